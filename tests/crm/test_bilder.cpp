// Offscreen pictures of the four CRM controls in the light and the dark palette, for a person to
// look at under test-artefacts/crm/. Each picture is also checked for what it must show.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include "CrmTestHilfe.h"
#include "controls/kivERP.Kanban.h"
#include "controls/kivERP.Wochenkalender.h"
#include "controls/kivERP.Zeitstrahl.h"
#include "crm/uERPCrmDaten.h"
#include "crm/uERPCrmReiter.h"
#include "mask/uERPDetailFrame.h"

using namespace kivCrmTest;

namespace {

// Colours are written as AARRGGBB with full opacity. A palette field not set here keeps the value
// of the default palette.
TKivERPThemePalette BilderDunkel()
{
  TKivERPThemePalette p;
  p.Akzent = 0xFF4C9BE8;
  p.Kopf = 0xFF1F2A36;
  p.Inhalt = 0xFF1E1F22;
  p.Navigation = 0xFF25272B;
  p.Sekundaer = 0xFF2B2D31;
  p.Rahmen = 0xFF4A4E55;
  p.Linie = 0xFF3A3D42;
  p.Text = 0xFFE6E6E6;
  p.TextGedaempft = 0xFFA0A6AE;
  p.Auswahl = 0xFF2F4A66;
  p.Hover = 0xFF2E3238;
  p.Hinweis = 0xFF4A4226;
  return p;
}

// Name goes into the file name and into the failure message, so it must differ between palettes or
// one picture overwrites the other.
struct TBildPaletten {
  const char *Name;
  TKivERPThemePalette Palette;
};

// The light entry is simply the default-constructed palette.
QVector<TBildPaletten> BilderPaletten()
{
  return {{"hell", TKivERPThemePalette()}, {"dunkel", BilderDunkel()}};
}

// How many pixels of the picture are close to a colour.
int BilderAnzahl(const QImage &ABild, QRgb AFarbe)
{
  const QImage b = ABild.convertToFormat(QImage::Format_ARGB32);
  int n = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      const QRgb c = b.pixel(x, y);
      // Each channel may differ by at most 11, and alpha is ignored; the comparison adds 0 or 1.
      // For 0xFF2E7D32 (46, 125, 50) a pixel of (57, 125, 50) counts and (58, 125, 50) doesn't.
      // The tolerance takes in slight blending at edges, which is why the checks ask for a minimum
      // count and not an exact one.
      n += std::abs(qRed(c) - qRed(AFarbe)) < 12 && std::abs(qGreen(c) - qGreen(AFarbe)) < 12 &&
           std::abs(qBlue(c) - qBlue(AFarbe)) < 12;
    }
  return n;
}

} // namespace

TEST(CrmBilder, Zeitstrahl)
{
  // Kept before InitializeERPDetailFrame runs and put back at the end, so the glyph hook is the
  // same for tests that follow.
  const auto hook = ERPGlyphBitmapHook;
  InitializeERPDetailFrame();
  const TDateTime heute = EncodeDate(2026, 12, 14);
  // Freezes the timeline's clock at 14:24 (0.6 of a day), so the pictures don't depend on the day
  // of the run. The lambda holds the date by value.
  KivERPZeitstrahlUhr = [heute] { return heute + 0.6; };
  for (const auto &pal : BilderPaletten()) {
    TKivERPZeitstrahl z;
    z.ERPThemeAnwenden(pal.Palette);
    z.resize(560, 640);
    TKivERPZeitstrahlEintraege v;
    // Builds an entry whose code, name, glyph and colour all come from the kind. The flags and the
    // text are set afterwards through v.last(), so those lines must directly follow the append
    // they belong to.
    const auto e = [&](const char *ATitel, TDateTime AZeit, const char *AArt) {
      const TERPCrmArt art = ERPCrmArt(QString::fromLatin1(AArt));
      TKivERPZeitstrahlEintrag x;
      x.Titel = QString::fromUtf8(ATitel);
      x.Zeitpunkt = AZeit;
      x.Art = art.Code;
      x.ArtName = art.Name;
      x.Glyph = art.Glyph;
      x.Farbe = art.Farbe;
      x.Autor = QStringLiteral("mmeier");
      return x;
    };
    // Fractions are parts of a day: 0.45 is 10:48 today, and heute - 1 + 0.4 is 09:36 yesterday.
    v << e("Rückruf wegen Angebot 4711", heute + 0.45, "anruf");
    v.last().Text = QStringLiteral("Kunde möchte die Staffelpreise für 500 Stück und einen Liefertermin vor "
                                   "Weihnachten. Bitte das Angebot bis morgen überarbeiten und erneut senden.");
    v.last().Link = QStringLiteral("Muster GmbH");
    v << e("Angebot nachfassen", heute - 1 + 0.4, "aufgabe");
    v.last().IstAufgabe = true;
    v.last().Ueberfaellig = true;
    // Done and overdue at the same time, next to the entry above that is only overdue, so both
    // states can be compared in one picture.
    v << e("Muster prüfen", heute - 1 + 0.35, "aufgabe");
    v.last().IstAufgabe = true;
    v.last().Erledigt = true;
    v.last().Ueberfaellig = true;
    v << e("Besuch vor Ort", heute - 3 + 0.6, "besuch");
    v.last().Text = QStringLiteral("Werksbesichtigung mit dem Einkauf.");
    // A time of 0 stands for no date.
    v << e("Notiz ohne Datum", 0, "notiz");
    z.SetEntries(v, true);
    const QImage bild = z.grab().toImage();
    EXPECT_TRUE(bild.save(BildOrdner() + QStringLiteral("/zeitstrahl_%1.png").arg(QLatin1String(pal.Name))));
    EXPECT_GT(BilderAnzahl(bild, TKivERPZeitstrahl::kRot), 30) << pal.Name;
    EXPECT_GT(BilderAnzahl(bild, 0xFF2E7D32), 30) << pal.Name;
    // At least a third of the picture must carry the content colour: 560 x 640 / 3 is 119466
    // pixels at a scale of 1. This would fail if the palette had not been applied.
    EXPECT_GT(BilderAnzahl(bild, pal.Palette.Inhalt), bild.width() * bild.height() / 3) << pal.Name;
  }
  // Events still queued are handled while the fixed clock and the glyph hook are in place; after
  // that both are reset.
  QCoreApplication::processEvents();
  KivERPZeitstrahlUhr = nullptr;
  ERPGlyphBitmapHook = hook;
}

// Takes the picture in the middle of a drag: the button goes down on a card of the first column,
// the mouse moves to the second column, and the release comes only after the checks.
TEST(CrmBilder, KanbanBeimZiehen)
{
  for (const auto &pal : BilderPaletten()) {
    TKivERPKanban k;
    k.ERPThemeAnwenden(pal.Palette);
    k.resize(960, 520);
    k.OnNewCard = [](QObject *, const QString &) {};
    // The keys here must match SpalteKey of the cards below. The header texts are fixed strings
    // and not sums: the three cards of "neu" add up to 37.500 €, the header says 24.500 €.
    // "gewonnen" gets no cards and no texts, which shows an empty column.
    k.SetSpalten({{"neu", "Neu", 0xFF1565C0, "3 Chancen  24.500 €", "gewichtet 4.900 €"},
                  {"angebot", "Angebot", 0xFFEF6C00, "2 Chancen  61.000 €", "gewichtet 30.500 €"},
                  {"verhandlung", "Verhandlung", 0xFF6A1B9A, "1 Chance  12.000 €", "gewichtet 9.600 €"},
                  {"gewonnen", "Gewonnen", 0xFF2E7D32, "", ""}});
    QVector<TKivERPKanbanKarte> karten;
    const char *spalten[] = {"neu", "neu", "neu", "angebot", "angebot", "verhandlung"};
    const char *namen[] = {"Muster GmbH", "Neu AG", "Holz & Co", "Beispiel KG", "Nordlicht", "Südwind"};
    // The index spreads the variants: amounts from 8000 to 30500, stars 0, 1, 2, 3, 0, 1, due
    // dates from 10 to 15 December, and only card 1 overdue. Owners alternate between a login and
    // a mail address, so initials are formed from both.
    for (int i = 0; i < 6; ++i) {
      TKivERPKanbanKarte c;
      c.Id = QString::number(i);
      c.SpalteKey = QString::fromLatin1(spalten[i]);
      c.Titel = QStringLiteral("Ausstattung Halle %1").arg(i + 1);
      c.Untertitel = QString::fromUtf8(namen[i]);
      c.BetragText = ERPCrmBetrag(8000 + i * 4500, false);
      c.Sterne = i % 4;
      c.Initialen = ERPCrmInitialen(i % 2 ? QStringLiteral("max.mustermann@beispiel.de") : QStringLiteral("jdoe"));
      c.FaelligText = QStringLiteral("%1.12.2026").arg(10 + i);
      c.Ueberfaellig = i == 1;
      karten << c;
    }
    k.SetKarten(karten);
    k.show();
    const QPointF von = k.KarteRect(0, 0).center();
    // Aims 20 pixels above the centre of the second card in "angebot", so the gap opens before
    // that card and ZielStelle is 1.
    const QPointF nach = k.KarteRect(1, 1).center() + QPointF(20, -20);
    QTest::mousePress(&k, Qt::LeftButton, {}, von.toPoint());
    // A short first move comes before the jump to the target, so the control sees a drag in steps,
    // as from a real mouse.
    QTest::mouseMove(&k, (von + QPointF(10, 10)).toPoint());
    QTest::mouseMove(&k, nach.toPoint());
    // Without a running drag the target column, the position and the placeholder have no meaning,
    // so the test stops here.
    ASSERT_TRUE(k.Ziehen());
    EXPECT_EQ(k.ZielSpalte(), 1);
    EXPECT_EQ(k.ZielStelle(), 1);
    const QImage bild = k.grab().toImage();
    EXPECT_TRUE(bild.save(BildOrdner() + QStringLiteral("/kanban_%1.png").arg(QLatin1String(pal.Name))));
    // The placeholder in the gap of the target column.
    const QRgb basis = TKivERPKanban::Mischen(pal.Palette.Sekundaer, pal.Palette.Inhalt, 0.15);
    EXPECT_GT(BilderAnzahl(bild, TKivERPKanban::Mischen(basis, 0xFFEF6C00, 0.18)), 5000) << pal.Name;
    // Ends the drag and handles its events before the board is hidden and destroyed at the end of
    // the loop.
    QTest::mouseRelease(&k, Qt::LeftButton, {}, nach.toPoint());
    QCoreApplication::processEvents();
    k.hide();
  }
}

TEST(CrmBilder, Wochenkalender)
{
  const TDateTime montag = EncodeDate(2026, 12, 14);
  // The clock stands at Wednesday 10:45, inside the "Workshop" entry from 8 to 12.
  KivERPWochenkalenderUhr = [montag] { return montag + 2 + 10.75 / 24; };
  for (const auto &pal : BilderPaletten()) {
    TKivERPWochenkalender k;
    k.ERPThemeAnwenden(pal.Palette);
    k.resize(980, 620);
    // ATag counts from Monday as 0 and the hours are decimal: day 2 from 11 to 12.5 is Wednesday
    // 11:00 to 12:30.
    const auto e = [&](const char *ATitel, int ATag, double AVon, double ABis, QRgb AFarbe) {
      TKivERPKalenderEintrag x;
      x.Titel = QString::fromUtf8(ATitel);
      x.Untertitel = QStringLiteral("Muster GmbH");
      x.Beginn = montag + ATag + AVon / 24;
      x.Ende = montag + ATag + ABis / 24;
      x.Farbe = AFarbe;
      return x;
    };
    // Chosen for overlaps. On Monday 9:30 to 11:00 crosses both 9:00 to 10:00 and 10:00 to 10:15,
    // while those two only touch. On Wednesday 8 to 12 and 11 to 12:30 overlap. Two entries pass 0
    // in place of a colour.
    TKivERPKalenderEintraege v{e("Jour fixe", 0, 9, 10, 0), e("Kundentermin", 0, 9.5, 11, 0xFF6A1B9A),
                               e("Rückruf", 0, 10, 10.25, 0xFF2E7D32), e("Messe", 1, 0, 0, 0xFFEF6C00),
                               e("Workshop", 2, 8, 12, 0xFF1565C0), e("Angebot", 2, 11, 12.5, 0xFFAD1457),
                               e("Urlaub", 4, 0, 0, 0xFF00838F), e("Abschluss", 3, 14, 15, 0)};
    // The indexes follow the list above: 3 is "Messe", 6 is "Urlaub", 7 is "Abschluss". A new
    // entry put in between would move the flags to other entries.
    v[3].Ganztag = true;
    v[6].Ueberfaellig = true;
    v[7].Erledigt = true;
    k.SetEntries(v);
    const QImage bild = k.grab().toImage();
    EXPECT_TRUE(bild.save(BildOrdner() + QStringLiteral("/wochenkalender_%1.png").arg(QLatin1String(pal.Name))));
    EXPECT_GT(BilderAnzahl(bild, TKivERPWochenkalender::kRot), 100) << pal.Name;
  }
  // The clock is global, so it is cleared for the tests that follow.
  KivERPWochenkalenderUhr = nullptr;
}

TEST(CrmBilder, Reiterleiste)
{
  for (const auto &pal : BilderPaletten()) {
    TERPCrmReiter r(nullptr);
    r.ERPThemeAnwenden(pal.Palette);
    r.resize(640, 120);
    for (const char *t : {"Übersicht", "Zeitstrahl", "Chancen", "Tickets", "Belege", "Kontakte", "Einwilligungen"})
      r.Hinzufuegen(QString::fromUtf8(t), QString::fromUtf8(t), true);
    r.Aktivieren(1);
    const QImage bild = r.grab().toImage();
    EXPECT_TRUE(bild.save(BildOrdner() + QStringLiteral("/reiter_%1.png").arg(QLatin1String(pal.Name))));
    // Counts the accent colour in the top 32 pixel rows only, so accent painted further down can't
    // make the check pass.
    EXPECT_GT(BilderAnzahl(bild.copy(0, 0, 640, 32), pal.Palette.Akzent), 60) << pal.Name;
  }
}
