/*
 * Checks a message history drawn as chat bubbles, from layout arithmetic up to the finished
 * widgets. The first group calls the planning, text and colour functions directly, with entries
 * and a fixed-width measurer, and compares exact rectangles. The Chat fixture then builds the real
 * widget, which sorts entries newest first, places one bubble per planned frame and reports clicks
 * through a callback. The last test covers a dashboard that puts three tiles above such a chat.
 * Glyph loader and translator are global hooks, cleared after each test.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTest>

#include <memory>

#include "FesterMesser.h"
#include "mask/kivERP.Bild.h"
#include "mask/kivERP.Kachel.h"
#include "mask/kivERP.TicketDashboard.h"
#include "mask/kivERP.VerlaufChat.h"
#include "platform/rtl/DateUtils.h"

namespace {

// The Id is derived from the time, so entries with different whole-number times get different Ids,
// and building the same entry again gives the same Id.
TKivERPVerlaufEintrag Eintrag(bool AVonUns, TDateTime AZeit, const QString &AText = QString(),
                              const QString &ABetreff = QString())
{
  TKivERPVerlaufEintrag e;
  e.Id = QString::number(AZeit);
  e.Modul = QStringLiteral("tickets");
  e.Art = QStringLiteral("E-Mail");
  e.VonUns = AVonUns;
  e.Zeitpunkt = AZeit;
  e.Text = AText;
  e.Betreff = ABetreff;
  return e;
}

// Sets the width alone; the other planning values keep the defaults of the struct, and the
// expected numbers below rely on them.
TVerlaufPlanParameter Parameter(qreal ABreite)
{
  TVerlaufPlanParameter p;
  p.ScrollBreite = ABreite;
  return p;
}

class Verlauf : public ::testing::Test {
protected:
  // Some tests install a loader that captures local variables by reference, so it must not outlive
  // the test.
  void TearDown() override
  {
    ERPVerlaufGlyphLader = nullptr;
    ERPUebersetzer = nullptr;
  }
  TFesterMesser FMesser;
};

TEST_F(Verlauf, SameSideStacksTenApartOtherSideInterleavesByHalf)
{
  // Font 12: header row 18, no subject, no text: every bubble is 8 + 18 + 4 + 10 = 40 high.
  const QList<TKivERPVerlaufEintrag> e = {Eintrag(true, 5), Eintrag(true, 4), Eintrag(false, 3), Eintrag(true, 2),
                                          Eintrag(false, 1)};
  const TVerlaufPlan plan = ERPVerlaufPlanen(e, Parameter(1000), FMesser);
  ASSERT_EQ(plan.Blasen.size(), 5);
  // 18 of the 1000 are held back from the layout.
  EXPECT_EQ(plan.VerfuegbareBreite, 982);
  EXPECT_EQ(plan.BlasenBreite, 476);  // (982 - 30) / 2 is below half of 982
  EXPECT_EQ(plan.Blasen[0].Rahmen, QRectF(10, 10, 476, 40));
  EXPECT_EQ(plan.Blasen[1].Rahmen, QRectF(10, 60, 476, 40));
  // Other side: half-way down the bubble before it.
  EXPECT_EQ(plan.Blasen[2].Rahmen, QRectF(982 - 476 - 10, 80, 476, 40));
  // Back to our side: half-way would be 100, but our last bubble ends at 100, so 110.
  EXPECT_EQ(plan.Blasen[3].Rahmen.top(), 110);
  // Other side: half-way is 130, our last right bubble ended at 120 (+10 = 130).
  EXPECT_EQ(plan.Blasen[4].Rahmen.top(), 130);
  // The last bubble ends at 130 + 40 = 170, and 20 of space follows.
  EXPECT_EQ(plan.InhaltHoehe, 170 + 20);

  // The upper corner on the bubble's own side stays square: left for ours, right for the other
  // side.
  EXPECT_FALSE(plan.Blasen[0].Ecken.testFlag(TKivERPEcke::ObenLinks));
  EXPECT_TRUE(plan.Blasen[0].Ecken.testFlag(TKivERPEcke::ObenRechts));
  EXPECT_FALSE(plan.Blasen[2].Ecken.testFlag(TKivERPEcke::ObenRechts));
  EXPECT_TRUE(plan.Blasen[2].Ecken.testFlag(TKivERPEcke::ObenLinks));
}

TEST_F(Verlauf, NarrowBoxKeepsTheMinimumBubbleWidth)
{
  const TVerlaufPlan plan = ERPVerlaufPlanen({Eintrag(false, 1)}, Parameter(300), FMesser);
  // Half of the available 282 would leave (282 - 30) / 2 = 126, so the minimum of 220 wins and
  // bubbles of both sides may overlap horizontally.
  EXPECT_EQ(plan.BlasenBreite, 220);
  EXPECT_EQ(plan.Blasen[0].Rahmen.left(), 282 - 220 - 10);
  // Header and time share the bubble's first row.
  EXPECT_EQ(plan.Blasen[0].KopfRect, QRectF(12, 8, 220 - 24 - 110, 18));
  EXPECT_EQ(plan.Blasen[0].ZeitRect, QRectF(220 - 12 - 110, 8, 110, 18));
  // Narrower than the 120 floor of the available width.
  EXPECT_EQ(ERPVerlaufPlanen({Eintrag(false, 1)}, Parameter(50), FMesser).VerfuegbareBreite, 120);
}

TEST_F(Verlauf, BodyIsCutToMaxLinesAndKeepsAtLeastOneLine)
{
  // Text width 220 - 24 = 196: 32 characters of 6 per line; a line is 16 (+2 for the text) high,
  // "Xg" measures 18, so L = 18.
  const QString zehnZeilen(320, QLatin1Char('a'));
  QList<TKivERPVerlaufEintrag> e = {Eintrag(true, 3, zehnZeilen, QStringLiteral("Betreff")),
                                    Eintrag(true, 2, QStringLiteral("kurz")), Eintrag(true, 1, QStringLiteral("   "))};
  // 320 characters at 32 per line make ten lines, so the first body has to be cut; the second
  // fits, and the third is blank.
  TVerlaufPlan plan = ERPVerlaufPlanen(e, Parameter(300), FMesser);
  const TVerlaufBlasenPlan &lang = plan.Blasen[0];
  ASSERT_TRUE(lang.MitBetreff);
  // The subject starts below the header row at 8 + 18 + 4 = 30; the body follows at 30 + 20 + 2 =
  // 52.
  EXPECT_EQ(lang.BetreffRect, QRectF(12, 30, 196, 20));
  ASSERT_TRUE(lang.MitText);
  EXPECT_EQ(lang.TextRect, QRectF(12, 52, 196, 3 * 18 + 2));
  EXPECT_EQ(lang.TextZeilen, 3);
  EXPECT_EQ(lang.Rahmen.height(), 52 + 56 + 10);
  EXPECT_EQ(plan.Blasen[1].TextRect.height(), 18);
  // Zero means the text fits and needs no cutting; a cut text carries its number of lines.
  EXPECT_EQ(plan.Blasen[1].TextZeilen, 0);
  EXPECT_FALSE(plan.Blasen[2].MitText);
  // A body of spaces counts as no text, which leaves the bare height of 40.
  EXPECT_EQ(plan.Blasen[2].Rahmen.height(), 40);

  TVerlaufPlanParameter p = Parameter(300);
  p.MaxZeilen = 1;
  plan = ERPVerlaufPlanen(e, p, FMesser);
  // With one line allowed the height is one L plus 2, not zero.
  EXPECT_EQ(plan.Blasen[0].TextRect.height(), 18 + 2);
  EXPECT_EQ(plan.Blasen[0].TextZeilen, 1);
}

TEST_F(Verlauf, HeaderTimeAndColours)
{
  TKivERPVerlaufEintrag e = Eintrag(true, 0);
  e.Autor = QStringLiteral("Anna");
  e.Intern = true;
  e.Erledigt = true;
  EXPECT_EQ(ERPVerlaufKopfText(e), QStringLiteral("E-Mail  \u2022  Anna  (intern)  \u2713 erledigt"));
  EXPECT_EQ(ERPVerlaufZeitText(e), QString());
  // Both 0 and 1.0 count as "no time" and give an empty text.
  e.Zeitpunkt = 1.0;
  EXPECT_EQ(ERPVerlaufZeitText(e), QString());
  // The fraction is part of a day: 0.5 is noon and 5 / 1440 adds five minutes.
  e.Zeitpunkt = EncodeDate(2026, 3, 7) + 0.5 + 5.0 / 1440;
  EXPECT_EQ(ERPVerlaufZeitText(e), QStringLiteral("07.03.2026 12:05"));

  TKivERPThemePalette hell;
  QRgb fuellung = 0, rand = 0;
  ERPVerlaufFarben(e, hell, fuellung, rand);
  EXPECT_EQ(fuellung, ERPFarbeAufhellen(hell.Akzent, 0.78f));
  EXPECT_EQ(rand, ERPFarbeAufhellen(hell.Akzent, 0.45f));
  TKivERPThemePalette dunkel;
  // Inhalt is the one value changed here, so the background alone decides between lightening and
  // darkening the accent.
  dunkel.Inhalt = 0xFF202428;
  ERPVerlaufFarben(e, dunkel, fuellung, rand);
  EXPECT_EQ(fuellung, ERPFarbeAufhellen(dunkel.Akzent, -0.55f));
  EXPECT_EQ(rand, ERPFarbeAufhellen(dunkel.Akzent, -0.25f));
  e.VonUns = false;
  ERPVerlaufFarben(e, hell, fuellung, rand);
  EXPECT_EQ(fuellung, hell.Sekundaer);
  EXPECT_EQ(rand, hell.Rahmen);
  // A colour of the entry itself replaces the palette colours used just before.
  e.Farbe = 0xFFFF0000;
  ERPVerlaufFarben(e, hell, fuellung, rand);
  // Green and blue: 255 x 0.78 = 198.9, rounded to 199 = C7.
  EXPECT_EQ(fuellung, 0xFFFFC7C7u);  // white mixed 22 % towards red
  // The border is mixed 60 % towards red: 255 x 0.4 = 102 = 66 hex.
  EXPECT_EQ(rand, 0xFFFF6666u);
}

// Adds a visible chat widget to the base fixture and inherits its hook cleanup.
class Chat : public Verlauf {
protected:
  void SetUp() override
  {
    FChat = std::make_unique<TKivERPVerlaufChat>();
    FChat->SetTextMesser(std::make_shared<TFesterMesser>());
    FChat->resize(600, 400);
    FChat->show();
  }
  std::unique_ptr<TKivERPVerlaufChat> FChat;
};

TEST_F(Chat, EmptyStateAndNewestFirst)
{
  FChat->show();
  EXPECT_TRUE(FChat->Leer()->isVisible());
  EXPECT_EQ(FChat->Leer()->text(), QStringLiteral("Noch keine Einträge zu diesem Ticket."));
  // The entries are passed out of order on purpose: times 1, 3, 2 must appear as 3, 2, 1.
  FChat->SetEintraege({Eintrag(false, 1, QStringLiteral("alt")), Eintrag(true, 3, QStringLiteral("neu")),
                       Eintrag(false, 2, QStringLiteral("mitte"))});
  EXPECT_FALSE(FChat->Leer()->isVisible());
  ASSERT_EQ(FChat->Blasen().size(), 3);
  EXPECT_EQ(FChat->Blasen()[0]->Eintrag.Text, QStringLiteral("neu"));
  EXPECT_EQ(FChat->Blasen()[2]->Eintrag.Text, QStringLiteral("alt"));
  // Bubble and plan share the same index, so both must be in sorted order.
  EXPECT_EQ(FChat->Blasen()[0]->geometry(), FChat->Plan().Blasen[0].Rahmen.toRect());
  EXPECT_EQ(FChat->Inhalt()->height(), int(FChat->Plan().InhaltHoehe));
  // Parts without content get no widget, so callers must expect null for subject, text and glyph.
  EXPECT_EQ(FChat->Blasen()[0]->Betreff, nullptr);
  EXPECT_NE(FChat->Blasen()[0]->Text, nullptr);
  EXPECT_EQ(FChat->Blasen()[0]->Glyph, nullptr);
  FChat->Leeren();
  EXPECT_TRUE(FChat->Leer()->isVisible());
  EXPECT_TRUE(FChat->Blasen().isEmpty());
}

TEST_F(Chat, SettersKeepTheirLimits)
{
  FChat->SetSchriftgroesse(6);
  EXPECT_EQ(FChat->Schriftgroesse(), 8);
  FChat->SetMaxZeilen(0);
  EXPECT_EQ(FChat->MaxZeilen(), 1);
  FChat->SetLeerText(QStringLiteral("Leer"));
  EXPECT_EQ(FChat->Leer()->text(), QStringLiteral("Leer"));
}

TEST_F(Chat, LongBodyShowsMaxLinesWithAnEllipsis)
{
  QString text;
  for (int i = 0; i < 10; ++i)
    text += QStringLiteral("Zeile %1 mit etwas Text\n").arg(i);
  FChat->SetEintraege({Eintrag(true, 1, text)});
  const QString gezeigt = FChat->Blasen()[0]->Text->text();
  // Two line breaks mean three visible lines, the default limit.
  EXPECT_EQ(gezeigt.count(QLatin1Char('\n')), 2);
  EXPECT_TRUE(gezeigt.endsWith(QChar(0x2026))) << gezeigt.toStdString();
  EXPECT_TRUE(gezeigt.startsWith(QStringLiteral("Zeile 0")));
}

TEST_F(Chat, DarkThemeDrawsOurBubblesInDarkenedAccent)
{
  TKivERPThemePalette dunkel;
  dunkel.Inhalt = 0xFF1E1E1E;
  dunkel.Akzent = 0xFF4A90D9;
  // Set before the entries, so the bubbles are built with the dark palette from the start.
  FChat->ERPThemeAnwenden(dunkel);
  FChat->SetEintraege({Eintrag(true, 2), Eintrag(false, 1)});
  // Ours has the later time and therefore comes first.
  const QImage uns = FChat->Blasen()[0]->grab().toImage();
  const QImage andere = FChat->Blasen()[1]->grab().toImage();
  // Inside, away from the texts and the rounded corners.
  EXPECT_EQ(uns.pixel(uns.width() / 2, uns.height() - 4), ERPFarbeAufhellen(0xFF4A90D9, -0.55f));
  // The bottom pixel row is the border, which is darkened less than the fill.
  EXPECT_EQ(uns.pixel(uns.width() / 2, uns.height() - 1), ERPFarbeAufhellen(0xFF4A90D9, -0.25f));
  EXPECT_EQ(andere.pixel(andere.width() / 2, andere.height() - 4), dunkel.Sekundaer);
}

TEST_F(Chat, ClickReachesTheHandlerAlsoFromALabelAndMayRebuild)
{
  FChat->show();
  FChat->SetEintraege({Eintrag(true, 2, QStringLiteral("Text"), QStringLiteral("Betreff")), Eintrag(false, 1)});
  QList<TKivERPVerlaufEintrag> geklickt;
  FChat->OnEintragKlick = [&](QObject *ASender, const TKivERPVerlaufEintrag &AEintrag) {
    EXPECT_EQ(ASender, FChat.get());
    // The entry is copied before the rebuild below replaces the bubbles.
    geklickt.append(AEintrag);
    // The owner rebuilds the chat from inside the click.
    FChat->SetEintraege(FChat->Eintraege());
  };
  // Watches the clicked bubble through the rebuild without keeping it alive.
  QPointer<TVerlaufBlase> erste = FChat->Blasen()[0];
  // The click lands on the subject label, not on the bubble, and must still reach the handler.
  QTest::mouseClick(erste->Betreff, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_EQ(geklickt.size(), 1);
  EXPECT_EQ(geklickt[0].Text, QStringLiteral("Text"));
  // The old bubble is gone from view at once and freed later, not inside its own click.
  EXPECT_FALSE(erste.isNull());
  EXPECT_FALSE(erste->isVisible());
  // No event loop runs here, so the pending deletion has to be triggered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(erste.isNull());

  // This bubble comes from the rebuild, which shows that new bubbles are connected to the handler
  // as well.
  QTest::mouseClick(FChat->Blasen()[1], Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_EQ(geklickt.size(), 2);
  EXPECT_EQ(geklickt[1].Id, Eintrag(false, 1).Id);
}

TEST_F(Chat, RebuildsOnlyWhenTheWidthChanges)
{
  FChat->SetEintraege({Eintrag(true, 1)});
  // Counts are compared relative to this point, because earlier setup may already have caused
  // rebuilds.
  const int n = FChat->AufbauAnzahl();
  // A new height leaves the line breaks and bubble widths as they are, so no rebuild is due.
  FChat->resize(600, 300);
  EXPECT_EQ(FChat->AufbauAnzahl(), n);
  FChat->resize(601, 300);
  EXPECT_EQ(FChat->AufbauAnzahl(), n + 1);
  EXPECT_EQ(FChat->BauBreite(), 601);
  FChat->Leeren();
  const int m = FChat->AufbauAnzahl();
  FChat->resize(700, 300);  // nothing to lay out
  EXPECT_EQ(FChat->AufbauAnzahl(), m);
}

TEST_F(Chat, GlyphsComeFromTheHookAndAreCachedPerNameAndColour)
{
  QStringList anfragen;
  ERPVerlaufGlyphLader = [&](const QString &AName, int AGroesse, QRgb AFarbe) {
    // Records name, size and colour of each request, so repeated loads become visible.
    anfragen << QStringLiteral("%1/%2/%3").arg(AName).arg(AGroesse).arg(AFarbe, 8, 16, QLatin1Char('0'));
    if (AName == QStringLiteral("fehlt"))
      return QImage();
    QImage bild(AGroesse, AGroesse, QImage::Format_ARGB32);
    bild.fill(AFarbe);
    return bild;
  };
  TKivERPVerlaufEintrag a = Eintrag(true, 3), b = Eintrag(true, 2), c = Eintrag(true, 1);
  a.Glyph = b.Glyph = QStringLiteral("mail");
  c.Glyph = QStringLiteral("fehlt");
  FChat->SetEintraege({a, b, c});
  // number() does not pad while the loader pads to eight digits; both agree as long as the alpha
  // value fills two hex digits.
  const QString farbe = QString::number(FChat->Palette().TextGedaempft, 16);
  // Three entries lead to two requests: the second "mail" is served from the cache.
  EXPECT_EQ(anfragen, QStringList({"mail/18/" + farbe, "fehlt/18/" + farbe}));
  ASSERT_NE(FChat->Blasen()[0]->Glyph, nullptr);
  EXPECT_EQ(FChat->Blasen()[0]->Glyph->geometry(), QRect(12, 9, 18, 18));
  // The header moves right by 26, the 18 of the glyph plus a gap of 8; without an image it stays
  // at 12.
  EXPECT_EQ(FChat->Blasen()[0]->Kopf->x(), 12 + 26);
  EXPECT_EQ(FChat->Blasen()[2]->Glyph, nullptr);
  EXPECT_EQ(FChat->Blasen()[2]->Kopf->x(), 12);

  // A theme change empties the cache.
  anfragen.clear();
  // The palette is the same as before, yet applying it must still load both glyphs again.
  FChat->ERPThemeAnwenden(FChat->Palette());
  EXPECT_EQ(anfragen.size(), 2);
}

TEST_F(Verlauf, TicketDashboardTilesAndChat)
{
  TKivERPTicketDashboard dashboard;
  dashboard.resize(636, 500);
  dashboard.show();
  // (636 - 24) / 3 = 204 per tile.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(dashboard.Kachel(i)->geometry(), QRect(i * 216, 0, 204, 112)) << i;
  EXPECT_EQ(dashboard.Kachel(3), nullptr);
  EXPECT_EQ(dashboard.Kachel(-1), nullptr);
  EXPECT_EQ(dashboard.KachelZeile()->height(), 124);
  // The chat starts 4 below the tile row, 124 + 4 = 128, and takes the remaining 500 - 128 = 372.
  EXPECT_EQ(dashboard.Chat()->geometry(), QRect(0, 128, 636, 372));
  EXPECT_EQ(dashboard.Kachel(0)->WertSchriftgroesse(), 20);
  EXPECT_EQ(dashboard.Kachel(0)->TitelSchriftgroesse(), 12);
  // Mouse events pass through the tile to the widget beneath it.
  EXPECT_TRUE(dashboard.Kachel(0)->testAttribute(Qt::WA_TransparentForMouseEvents));

  dashboard.SetKachelHoehe(40);
  EXPECT_EQ(dashboard.KachelHoehe(), 60);
  EXPECT_EQ(dashboard.Kachel(2)->height(), 60);
  // The limited height counts, not the requested 40: 60 + 12 + 4 = 76.
  EXPECT_EQ(dashboard.Chat()->y(), 76);
  dashboard.resize(200, 500);
  // (200 - 24) / 3 is below 59, so the minimum width of 80 applies and the second tile starts at
  // 80 + 12 = 92, even though the row then exceeds the dashboard.
  EXPECT_EQ(dashboard.Kachel(1)->geometry(), QRect(92, 0, 80, 60));

  // Smaller than the 28 requested, so the later size check shows that the tile keeps the image
  // unscaled.
  QImage glyph(4, 4, QImage::Format_ARGB32);
  glyph.fill(0xFFFFFFFF);
  int aufrufe = 0;
  ERPVerlaufGlyphLader = [&](const QString &AName, int AGroesse, QRgb AFarbe) {
    ++aufrufe;
    EXPECT_EQ(AGroesse, 28);
    EXPECT_EQ(AFarbe, 0xFFFFFFFFu);
    return AName == QStringLiteral("ticket") ? glyph : QImage();
  };
  // Index 3 does not exist: the call must return before it asks for a glyph.
  dashboard.SetzeKachel(3, QStringLiteral("X"), QStringLiteral("1"), QString(), 0xFF112233, QStringLiteral("ticket"));
  EXPECT_EQ(aufrufe, 0);
  dashboard.SetzeKachel(0, QStringLiteral("Offen"), QStringLiteral("3"), QStringLiteral("Tage"), 0xFF112233,
                        QStringLiteral("ticket"));
  EXPECT_EQ(dashboard.Kachel(0)->Titel(), QStringLiteral("Offen"));
  EXPECT_EQ(dashboard.Kachel(0)->Wert(), QStringLiteral("3"));
  EXPECT_EQ(dashboard.Kachel(0)->Untertitel(), QStringLiteral("Tage"));
  EXPECT_EQ(dashboard.Kachel(0)->Farbe(), 0xFF112233u);
  EXPECT_EQ(dashboard.Kachel(0)->Glyph().size(), QSize(4, 4));
  // A glyph the hook cannot render keeps the previous one.
  dashboard.SetzeKachel(0, QStringLiteral("Offen"), QStringLiteral("3"), QString(), 0xFF112233, QStringLiteral("fehlt"));
  EXPECT_EQ(dashboard.Kachel(0)->Glyph().size(), QSize(4, 4));
}

} // namespace
