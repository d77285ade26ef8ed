// The list frame driven by a fake owner the way the module workspace drives it: pages of 50 with a
// total, groups with counts and sums loaded group by group, owner exceptions; and offline, with
// the frame searching, sorting and grouping on its own. German format settings and locale.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include <memory>

#include "common/kivTestPrint.h"
#include "controls/kivERP.Filterleiste.h"
#include "controls/kivERP.Grid.h"
#include "controls/kivERP.GruppenLeiste.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPZahlen.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSprachen.h"
#include "platform/rtl/SysUtils.h"

namespace {

using enum TKivERPGruppenZeilenArt;

// Runs three rounds because work handled in one round can queue more for the next, such as a
// column rebuild or a page load. Tests that must see the effect of exactly one round call
// processEvents themselves instead.
void Abarbeiten()
{
  for (int i = 0; i < 3; ++i)
    QCoreApplication::processEvents();
}

// The order here is also the order of the cells in each data row: "preis" is cell 2 and "datum" is
// cell 3, which the fake owner and many expected values rely on. "notiz" is the one column not
// shown by default, so tests use it for hidden-column cases.
QVector<TERPColumnDef> ArtikelSpalten()
{
  return {ERPColumnDef(QStringLiteral("nummer"), QStringLiteral("Nummer"), 90, true, QString()),
          ERPColumnDef(QStringLiteral("name"), QStringLiteral("Name"), 140, true, QString()),
          ERPColumnDef(QStringLiteral("preis"), QStringLiteral("Preis"), 80, true, QString()),
          ERPColumnDef(QStringLiteral("datum"), QStringLiteral("Datum"), 90, true, QString()),
          ERPColumnDef(QStringLiteral("notiz"), QStringLiteral("Notiz"), 120, false, QString())};
}

// Gives each test a shown frame of module "artikel" with the five columns and no rows. Format
// settings, default locale and field presets are global and some tests change them, so SetUp sets
// them anew each time rather than trusting what the previous test left.
class Suchliste : public ::testing::Test {
protected:
  void SetUp() override
  {
    SetFormatSettings(GermanFormatSettings());
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Presets are found by module and field name. This one makes "preis" a number with two
    // decimals, so "1.5" is shown as "1,50", and it also makes the column one that groups sum up.
    SetFeldVorgabe(QStringLiteral("artikel"), QStringLiteral("preis"), QStringLiteral("float"), 2, QString());
    F = std::make_unique<TFrameERPSearch>();
    F->SetModulId(QStringLiteral("artikel"));
    F->SetColumns(ArtikelSpalten());
    // The height comes to 560 pixels. Which rows are in view decides when pages and placeholders
    // load, so another height would shift the scroll positions and load counts that the paging and
    // grouping tests expect.
    F->resize(700, 22 * 20 + 38 + 30 + 22 + 30);
    F->show();
    Abarbeiten();
  }
  void TearDown() override
  {
    // The frame goes before the hook is cleared. The dot colour hook is a global that the ticket
    // test fills with a lambda over its own local variables, so it must not stay set for the next
    // test.
    F.reset();
    ERPListenPunktFarbe = nullptr;
  }
  // Takes the row first and the position among the shown data columns second, the reverse of the
  // grid's own Zelle. Adding Versatz skips the group column, so the same position works for a flat
  // and a grouped list.
  QString Zelle(int AZeile, int APos) const { return F->grid->Zelle(APos + F->Versatz(), AZeile); }
  std::unique_ptr<TFrameERPSearch> F;
};

// A data set as the server would hold it, answered page by page.
std::vector<QStringList> Datenbestand(int AAnzahl)
{
  // Row i is fully predictable: row 8 is "A00008", "Artikel 8", "1.5", "2024-03-09" and an empty
  // note. Prices repeat every 7 rows and dates every 28, so group sizes follow from the row count;
  // 840 rows give seven price groups of 120 each.
  std::vector<QStringList> zeilen;
  for (int i = 0; i < AAnzahl; ++i)
    zeilen.push_back({QStringLiteral("A%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("Artikel %1").arg(i),
                      QStringLiteral("%1.5").arg(i % 7), QStringLiteral("2024-03-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')),
                      QString()});
  return zeilen;
}

// The owner of the list: pages of 50 from a data set, a total, and groups with counts and sums
// by the first level's field (the data set is grouped by exact cell value); failures on demand.
class TFakeOwner {
public:
  // Creating the owner is enough to change how the frame behaves: with the search and sort events
  // taken, the frame stops filtering and sorting its rows itself and only reports. Grouping stays
  // local until GruppenAnbieten is called.
  TFakeOwner(TFrameERPSearch *AFrame, std::vector<QStringList> AAlle) : FFrame(AFrame), FAlle(std::move(AAlle))
  {
    FFrame->OnSucheGeaendert = [this](QObject *) { ++SucheEvents; };
    FFrame->OnSortierungGeaendert = [this](QObject *) { ++SortEvents; };
    FFrame->OnNachladen = [this](QObject *) {
      ++Nachladen;
      // Once everything has been handed out a request is still counted but appends nothing, so a
      // test can scroll to the end as often as it likes.
      if (FGeliefert < FAlle.size())
        FFrame->AppendRows(Seite());
    };
  }
  // Hands out up to 50 rows and moves FGeliefert past them. Laden, the reload handler and tests
  // that call this directly share that position, so each call continues where the last one
  // stopped; the final page may be shorter, such as 10 rows out of 260.
  std::vector<QStringList> Seite()
  {
    std::vector<QStringList> s;
    while (s.size() < 50 && FGeliefert < FAlle.size())
      s.push_back(FAlle[FGeliefert++]);
    return s;
  }
  // Starts again from the first page. The total is given after the rows and covers the whole data
  // set, which is how the footer can say that 50 of 260 are loaded.
  void Laden()
  {
    FGeliefert = 0;
    FFrame->SetRows(Seite());
    FFrame->SetzeGesamt(static_cast<int>(FAlle.size()));
  }
  // Taking OnGruppeLaden hands grouping to the owner: the frame then asks for each node's content
  // instead of grouping the rows it holds. The second handler serves changes made by the user;
  // SetzeGruppierung called from code does not reload, so the tests call GruppenNeuLaden after it.
  void GruppenAnbieten()
  {
    FFrame->OnGruppeLaden = [this](QObject *, TKivERPGruppenKnoten *AKnoten) { GruppeLaden(AKnoten); };
    FFrame->OnGruppierungGeaendert = [this](QObject *) { FFrame->GruppenNeuLaden(); };
  }
  // Answers one node in one of two ways. A node above the lowest level gets child groups, made
  // from the distinct values of the next level's field; a lowest-level node gets its next page of
  // rows. The root has no parent and matches every row, so loading it yields the first level.
  void GruppeLaden(TKivERPGruppenKnoten *AKnoten)
  {
    // Noted before the possible throw, so failed attempts are counted too; the retry test depends
    // on that.
    GeladeneKnoten.append(AKnoten->Pfad());
    if (!Fehler.isEmpty() && AKnoten->Pfad() == FehlerPfad)
      throw Exception(Fehler);
    const int spalte = SpalteVon(FFrame->GruppenFeld(AKnoten->Ebene() + 1));
    if (!FFrame->IstUntersteEbene(AKnoten)) {
      // Children: distinct values in order, with counts and the sum of "preis".
      QStringList werte;
      // Counts and sums are kept by exact cell text, while werte remembers the order of first
      // appearance. With this data the price groups therefore come as 0.5, 1.5, 2.5 and so on up
      // to 6.5.
      QHash<QString, int> anzahl;
      QHash<QString, double> summe;
      for (const QStringList &z : FAlle) {
        if (!ImPfad(AKnoten, z))
          continue;
        const QString w = z.value(spalte);
        // Must come before the count is raised, because anzahl[w] inserts the key and the value
        // would then look as if it had been seen already.
        if (!anzahl.contains(w))
          werte.append(w);
        ++anzahl[w];
        summe[w] += z.value(2).toDouble();
      }
      // Only the first level is cut, and the frame is told so that its footer can say that groups
      // are missing. A Kappen of 0 means no limit.
      if (AKnoten->Eltern() == nullptr && Kappen > 0 && werte.size() > Kappen) {
        werte = werte.mid(0, Kappen);
        FFrame->SetzeGruppenGekappt(true);
      }
      // The sum is passed as plain text with a decimal point, the way a server would send it; 120
      // rows of 0.5 give "60.00", which the frame turns into "60,00" for display.
      for (const QString &w : werte)
        FFrame->GruppeAnlegen(AKnoten, w, w.isEmpty(), anzahl[w], {QStringLiteral("preis")},
                              {QString::number(summe[w], 'f', 2)});
      return;
    }
    // Rows of a lowest-level group, 50 per load.
    std::vector<QStringList> zeilen;
    // The rows the node already holds decide where the next page starts, so no position has to be
    // kept per group. With 50 held, the first 50 matching rows are passed over and the 51st is the
    // first one taken.
    int uebersprungen = 0;
    const int schon = static_cast<int>(AKnoten->Zeilen().size());
    bool mehr = false;
    for (const QStringList &z : FAlle) {
      if (!ImPfad(AKnoten, z))
        continue;
      if (uebersprungen++ < schon)
        continue;
      // Tested before a row is added, so mehr becomes true only when a 51st matching row really
      // exists. A group with exactly 50 rows left is thus reported as complete and gets no
      // placeholder.
      if (zeilen.size() == 50) {
        mehr = true;
        break;
      }
      zeilen.push_back(z);
    }
    FFrame->GruppenZeilenAnhaengen(AKnoten, zeilen, !mehr);
  }
  // The key must match exactly, including case. An unknown key gives -1, for which
  // QStringList::value returns an empty text instead of failing.
  int SpalteVon(const QString &AKey) const
  {
    for (int i = 0; i < FFrame->Columns().size(); ++i)
      if (FFrame->Columns()[i].Key == AKey)
        return i;
    return -1;
  }
  // Climbs from the node to the root and compares the row with the raw value at each level, so a
  // row belongs to a nested group only if it fits all the groups above as well. The root itself is
  // not compared, which makes every row belong to it.
  bool ImPfad(const TKivERPGruppenKnoten *AKnoten, const QStringList &AZeile) const
  {
    for (const TKivERPGruppenKnoten *k = AKnoten; k && k->Eltern(); k = k->Eltern())
      if (AZeile.value(SpalteVon(FFrame->GruppenFeld(k->Ebene()))) != k->Wert)
        return false;
    return true;
  }

  // Tests read the counters and set Kappen, Fehler and FehlerPfad to steer the next loads. A
  // failure needs both a text and the path of the node that shall fail; other nodes go on loading
  // normally.
  int SucheEvents = 0, SortEvents = 0, Nachladen = 0, Kappen = 0;
  QString Fehler, FehlerPfad;
  QStringList GeladeneKnoten;

private:
  TFrameERPSearch *FFrame;
  std::vector<QStringList> FAlle;
  size_t FGeliefert = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Columns, widths, cells

TEST_F(Suchliste, SpaltenauswahlMitVeraltetenSchluesselnUndGrossschreibung)
{
  // Without a selection the columns marked as visible appear in catalogue order, which leaves out
  // "notiz".
  EXPECT_EQ(F->SpaltenAuswahl(), (QStringList{"nummer", "name", "preis", "datum"}));
  F->SetSpaltenAuswahl({QStringLiteral("gibtsnicht"), QStringLiteral("weg")});
  EXPECT_EQ(F->SpaltenAuswahl(), (QStringList{"nummer", "name", "preis", "datum"})) << "stale keys: default display";
  F->SetSpaltenAuswahl({QStringLiteral("NOTIZ"), QStringLiteral("gibtsnicht"), QStringLiteral("Name"), QStringLiteral("name")});
  EXPECT_EQ(F->SpaltenAuswahl(), (QStringList{"notiz", "name"})) << "case-insensitive, hidden columns allowed, no doubles";
  ASSERT_EQ(F->grid->SpaltenAnzahl(), 2);
  EXPECT_EQ(F->grid->Spalte(0)->Header, QStringLiteral("Notiz"));

  // A caption of the catalogue that reads as a raw name is shown as words.
  QVector<TERPColumnDef> roh = ArtikelSpalten();
  roh[4].Caption = QStringLiteral("WIRProzent");
  F->SetColumns(roh);
  F->SetSpaltenAuswahl({QStringLiteral("notiz")});
  ASSERT_EQ(F->grid->SpaltenAnzahl(), 1);
  EXPECT_EQ(F->grid->Spalte(0)->Header, QStringLiteral("WIR Prozent"));
}

TEST_F(Suchliste, TicketArtKommtZuerstUndZeigtDenPunktDesHakens)
{
  F->SetModulId(QStringLiteral("ticket"));
  F->SetColumns({ERPColumnDef(QStringLiteral("subject"), QStringLiteral("Betreff"), 200, true, QString()),
                 ERPColumnDef(QStringLiteral("ticket_kind"), QStringLiteral("Art"), 30, true, QString()),
                 ERPColumnDef(QStringLiteral("status"), QStringLiteral("Status"), 80, true, QString())});
  EXPECT_EQ(F->SpaltenAuswahl(), (QStringList{"ticket_kind", "subject", "status"}));
  F->SetSpaltenAuswahl({QStringLiteral("status"), QStringLiteral("subject")});
  EXPECT_EQ(F->SpaltenAuswahl(), (QStringList{"ticket_kind", "status", "subject"})) << "put first when omitted";
  F->SetSpaltenAuswahl({QStringLiteral("status"), QStringLiteral("ticket_kind")});
  EXPECT_EQ(F->SpaltenAuswahl(), (QStringList{"status", "ticket_kind"})) << "a stored position is kept";

  // The hook is asked while the rows are filled in, so gesehen ends up holding the call for the
  // last row. Keys and values arrive in catalogue order and not in display order: the kind is
  // value 1 although its column is shown first.
  QStringList gesehen;
  ERPListenPunktFarbe = [&](const QString &AModul, const QString &ASpalte, const QStringList &ASchluessel,
                            const QStringList &AWerte, QRgb &AFarbe) {
    gesehen = {AModul, ASpalte, ASchluessel.join(','), AWerte.join(',')};
    if (AWerte.value(1) != QLatin1String("bug"))
      return false;
    AFarbe = 0xFFDC143C;
    return true;
  };
  // An empty selection returns to the default display, again with the kind column put in front.
  F->SetSpaltenAuswahl({});
  F->SetRows({{QStringLiteral("Absturz"), QStringLiteral("bug"), QStringLiteral("offen")},
              {QStringLiteral("Frage"), QStringLiteral("frage"), QStringLiteral("offen")}});
  EXPECT_EQ(gesehen, (QStringList{"ticket", "ticket_kind", "subject,ticket_kind,status", "Frage,frage,offen"}));
  EXPECT_EQ(F->grid->Spalte(0)->Art, TKivERPSpaltenArt::saPunkt);
  bool ok = false;
  // A dot cell holds the number of an image as text, and the grid hands out the picture for that
  // number. The pixel is compared without its alpha byte.
  const int bild = Zelle(0, 0).toInt(&ok);
  ASSERT_TRUE(ok) << Zelle(0, 0).toStdString();
  const QImage punkt = F->grid->ERPPunktBild(bild, 1).toImage();
  ASSERT_FALSE(punkt.isNull());
  EXPECT_EQ(QColor(punkt.pixel(8, 8)).rgb() & 0xFFFFFF, 0xDC143Cu);
  EXPECT_TRUE(Zelle(1, 0).isEmpty()) << "the hook gave no colour: no dot";
  EXPECT_EQ(Zelle(0, 1), QStringLiteral("Absturz"));
  // The ticket-kind column can never become a grouping level.
  EXPECT_FALSE(F->Gruppierbar(QStringLiteral("ticket_kind")));
}

TEST_F(Suchliste, BreitentextRundreiseUndUnbrauchbareTeile)
{
  // One text with many kinds of part: keys match in any case and 200.6 is rounded to 201, while
  // parts without a key, without a value or with no readable number are skipped. The width for the
  // hidden "notiz" is not lost; it applies once that column is shown.
  F->SetzeSpaltenBreiten(QStringLiteral("NAME=200.6|preis=19|=50|datum|nummer=abc|datum=x=1|notiz=300"));
  EXPECT_EQ(F->grid->columnWidth(1), 201);
  EXPECT_EQ(F->grid->columnWidth(2), 80) << "below 20: ignored";
  EXPECT_EQ(F->grid->columnWidth(0), 90);
  F->grid->setColumnWidth(3, 140);
  const QString text = F->SpaltenBreiten();
  // Only shown columns are written, in display order, so the 300 remembered for "notiz" is absent
  // here.
  EXPECT_EQ(text, QStringLiteral("nummer=90|name=201|preis=80|datum=140"));
  // A hidden column remembers its width while hidden.
  F->SetSpaltenAuswahl({QStringLiteral("notiz"), QStringLiteral("name")});
  EXPECT_EQ(F->grid->columnWidth(0), 300);
  F->SetSpaltenAuswahl({});
  F->SetzeSpaltenBreiten(text);
  EXPECT_EQ(F->SpaltenBreiten(), text);
}

TEST_F(Suchliste, ZellenZahlenKennzeichenUndKurzeZeilen)
{
  F->SetRows({{QStringLiteral("1"), QStringLiteral("ja"), QStringLiteral("1234.5"), QStringLiteral("nein")},
              {QStringLiteral("2")},
              {QStringLiteral("3"), QStringLiteral("b"), QStringLiteral("x"), QStringLiteral("d"), QStringLiteral("e"),
               QStringLiteral("zu viel")}});
  EXPECT_EQ(Zelle(0, 1), QStringLiteral("\u2713"));
  // A "float" preset fixes the decimals but adds no thousands separator; a "currency" preset would
  // show 1.234,50, as the test of the user's formats expects.
  EXPECT_EQ(Zelle(0, 2), QStringLiteral("1234,50"));
  EXPECT_EQ(Zelle(0, 3), QString());
  EXPECT_EQ(Zelle(1, 1), QString()) << "a short row leaves the cells empty";
  EXPECT_EQ(Zelle(2, 2), QStringLiteral("x")) << "no number: the text as it stands";
  EXPECT_EQ(F->SelectedDataIndex(), 0) << "first row selected";
  // Refills show changed rows and changed presets, not remembered texts.
  F->ZeileAktualisieren(0, {QStringLiteral("1"), QStringLiteral("nein"), QStringLiteral("7")});
  EXPECT_EQ(Zelle(0, 1), QString());
  EXPECT_EQ(Zelle(0, 2), QStringLiteral("7,00"));
  SetFeldVorgabe(QStringLiteral("artikel"), QStringLiteral("preis"), QStringLiteral("float"), 3, QString());
  // A blank filters nothing out, since the search text is trimmed, but the changed text makes the
  // frame fill the grid again, and this is what brings the new preset into the cells.
  F->edSearch->setText(QStringLiteral(" "));
  EXPECT_EQ(Zelle(0, 2), QStringLiteral("7,000"));
  SetFeldVorgabe(QStringLiteral("artikel"), QStringLiteral("preis"), QStringLiteral("float"), 2, QString());
}

TEST_F(Suchliste, AusrichtungNachStichprobe)
{
  F->SetColumns({ERPColumnDef(QStringLiteral("plz"), QStringLiteral("PLZ"), 60, true, QString()),
                 ERPColumnDef(QStringLiteral("tel"), QStringLiteral("Telefon"), 60, true, QString()),
                 ERPColumnDef(QStringLiteral("menge"), QStringLiteral("Menge"), 60, true, QString()),
                 ERPColumnDef(QStringLiteral("leer"), QStringLiteral("Leer"), 60, true, QString()),
                 ERPColumnDef(QStringLiteral("preis"), QStringLiteral("Preis"), 60, true, QString())});
  F->SetRows({{"01234", "1234567890", "9,5", "", "abc"}, {"80331", "0891234567", "12", " ", ""}, {"", "", "", "", ""}});
  // "plz" and "tel" consist of digits but each holds a value with a leading zero, and they stay
  // left like texts. "menge" is aligned right because of its values, the blank column stays left,
  // and "preis" is right because of its preset even though its sample is "abc".
  const Qt::Alignment erwartet[] = {Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight, Qt::AlignLeft, Qt::AlignRight};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(F->grid->Spalte(i)->Ausrichtung, erwartet[i]) << i;
}

// Cells as a user of each language reads them: amounts with the preset's grouping, numbers of
// columns without a preset with the user's decimal separator only, ids and codes untouched,
// dates and UTC time stamps in the user's date form and local time, blank and missing cells blank.
TEST_F(Suchliste, ZellenInDerFormDesBenutzers)
{
  const QString modul = QStringLiteral("zahlenliste");
  SetFeldVorgabe(modul, QStringLiteral("sales_price"), QStringLiteral("currency"), 2, QString());
  SetFeldVorgabe(modul, QStringLiteral("pieces"), QStringLiteral("integer"), -1, QString());
  F->SetModulId(modul);
  F->SetColumns({ERPColumnDef(QStringLiteral("article_number"), QStringLiteral("Nr"), 60, true, QString()),
                 ERPColumnDef(QStringLiteral("sales_price"), QStringLiteral("Preis"), 80, true, QString()),
                 ERPColumnDef(QStringLiteral("weight"), QStringLiteral("Gewicht"), 60, true, QString()),
                 ERPColumnDef(QStringLiteral("pieces"), QStringLiteral("Stück"), 60, true, QString()),
                 ERPColumnDef(QStringLiteral("valid_from"), QStringLiteral("Ab"), 80, true, QString()),
                 ERPColumnDef(QStringLiteral("updated_at_utc"), QStringLiteral("Geändert"), 120, true, QString()),
                 ERPColumnDef(QStringLiteral("code"), QStringLiteral("Code"), 60, true, QString())});
  const std::vector<QStringList> zeilen = {
      {"10042", "3.95", "0.25", "12", "2026-12-14", "2026-12-14T09:30:00.000Z", "1.2.3"},
      {"10043", "1234.56", "12", "-3", "", "", "A-7"},
      {"10044", "-1234.5", "-1.5", "1234567", "2026-02-30", "2026-07-01T22:15:07.000Z", ""},
      {"10045", "", " "},
  };
  struct Sicht {
    TFormatSettings Einstellungen;
    QList<QStringList> Erwartet;
  };
  // The expected times assume a machine in Central European time. 09:30 UTC in December becomes
  // 10:30, with zero seconds left out; 22:15:07 UTC on 1 July becomes 00:15:07 on 2 July because
  // of summer time. 30 February is no date and stays as the server sent it.
  const Sicht sichten[] = {
      {GermanFormatSettings(),
       {{"10042", "3,95", "0,25", "12", "14.12.2026", "14.12.2026 10:30", "1.2.3"},
        {"10043", "1.234,56", "12", "-3", "", "", "A-7"},
        {"10044", "-1.234,50", "-1,5", "1234567", "2026-02-30", "02.07.2026 00:15:07", ""},
        {"10045", "", " ", "", "", "", ""}}},
      {EnglishFormatSettings(),
       {{"10042", "3.95", "0.25", "12", "12/14/2026", "12/14/2026 10:30", "1.2.3"},
        {"10043", "1,234.56", "12", "-3", "", "", "A-7"},
        {"10044", "-1,234.50", "-1.5", "1234567", "2026-02-30", "07/02/2026 00:15:07", ""},
        {"10045", "", " ", "", "", "", ""}}},
  };
  for (const Sicht &sicht : sichten) {
    // The rows are set again after each switch, so that every cell is formatted with the settings
    // now in force.
    SetFormatSettings(sicht.Einstellungen);
    F->SetRows(zeilen);
    ASSERT_EQ(F->grid->ZeilenAnzahl(), 4);
    for (int z = 0; z < 4; ++z)
      for (int c = 0; c < 7; ++c)
        EXPECT_EQ(Zelle(z, c), sicht.Erwartet[z][c]) << "row " << z << " column " << c;
    // Numbers right, texts and dates left.
    const Qt::Alignment ausrichtung[] = {Qt::AlignRight, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight,
                                         Qt::AlignLeft,  Qt::AlignLeft,  Qt::AlignLeft};
    for (int c = 0; c < 7; ++c)
      EXPECT_EQ(F->grid->Spalte(c)->Ausrichtung, ausrichtung[c]) << c;
  }
  // The rows keep the server's texts: the display changed, the data did not.
  EXPECT_EQ(F->Row(0).at(1), QStringLiteral("3.95"));
  EXPECT_EQ(F->Row(0).at(5), QStringLiteral("2026-12-14T09:30:00.000Z"));
  SetFormatSettings(GermanFormatSettings());
  // Presets live longer than the frame, so the ones for this module are blanked again, just as the
  // German settings are put back.
  SetFeldVorgabe(modul, QStringLiteral("sales_price"), QString(), -1, QString());
  SetFeldVorgabe(modul, QStringLiteral("pieces"), QString(), -1, QString());
}

TEST_F(Suchliste, SpaltenmenueVerbirgtNieDieLetzteSpalte)
{
  int geaendert = 0;
  F->OnColumnsChanged = [&](QObject *) { ++geaendert; };
  F->SetSpaltenAuswahl({QStringLiteral("name"), QStringLiteral("preis")});
  F->btnColumnsClick();
  QList<QAction *> eintraege = F->pmColumns->actions();
  ASSERT_EQ(eintraege.size(), 5) << "one item per column, no extra items without handlers";
  EXPECT_TRUE(eintraege[1]->isChecked());
  eintraege[2]->trigger();  // hide "preis"
  EXPECT_EQ(F->SpaltenAuswahl(), QStringList{"name"});
  // The actions are read anew after each trigger, because the menu may have been rebuilt and
  // earlier pointers must not be relied on.
  eintraege = F->pmColumns->actions();
  eintraege[1]->trigger();  // "name" is the only one left
  EXPECT_EQ(F->SpaltenAuswahl(), QStringList{"name"});
  EXPECT_TRUE(F->pmColumns->actions()[1]->isChecked());
  F->pmColumns->actions()[4]->trigger();  // show "notiz" at the end
  EXPECT_EQ(F->SpaltenAuswahl(), (QStringList{"name", "notiz"}));
  // Hiding "preis" and showing "notiz" count. The refused attempt to hide the last column raises
  // no event, and neither does SetSpaltenAuswahl, which ran with the handler already in place.
  EXPECT_EQ(geaendert, 2);
  F->pmColumns->hide();

  int angefordert = 0;
  // With this handler set, the button leaves the choice of columns to the owner and the frame's
  // own menu stays closed.
  F->OnColumnsRequested = [&](QObject *) { ++angefordert; };
  F->btnColumnsClick();
  EXPECT_EQ(angefordert, 1);
  EXPECT_FALSE(F->pmColumns->isVisible());
}

TEST_F(Suchliste, SpaltenkopfVerschiebenAendertDieReihenfolge)
{
  int geaendert = 0;
  F->OnColumnsChanged = [&](QObject *) { ++geaendert; };
  F->SetRows(Datenbestand(5));
  F->grid->horizontalHeader()->moveSection(0, 2);  // "nummer" behind "preis"
  Abarbeiten();
  EXPECT_EQ(F->SpaltenAuswahl(), (QStringList{"name", "preis", "nummer", "datum"}));
  EXPECT_EQ(geaendert, 1);
  // The drag is not kept as a moved header section. The frame takes the new order into its
  // selection and builds the columns again, so a column's number and its visible position agree
  // afterwards, which the cell lookups by position rely on.
  EXPECT_EQ(F->grid->horizontalHeader()->visualIndex(0), 0) << "columns rebuilt in the new order";
  EXPECT_EQ(Zelle(0, 2), QStringLiteral("A00000"));
  // Grouped: moving the group column is undone.
  F->SetzeGruppierung({QStringLiteral("datum")});
  F->grid->horizontalHeader()->moveSection(0, 3);
  Abarbeiten();
  EXPECT_EQ(F->SpaltenAuswahl(), (QStringList{"name", "preis", "nummer", "datum"}));
  EXPECT_EQ(F->grid->horizontalHeader()->visualIndex(0), 0);
  EXPECT_EQ(geaendert, 1);
}

// ---------------------------------------------------------------------------------------------
// Rows, paging, footer, markers, colours

TEST_F(Suchliste, FusszeileZaehltMitTausenderpunkt)
{
  F->SetRows(Datenbestand(1234));
  EXPECT_EQ(F->lblFuss->text(), QStringLiteral("1.234 Datensätze geladen"));
  F->SetzeGesamt(12345);
  EXPECT_EQ(F->lblFuss->text(), QStringLiteral("1.234 von 12.345 Datensätzen geladen"));
  // The counts follow the user's format settings.
  SetFormatSettings(EnglishFormatSettings());
  F->SetzeGesamt(12346);
  EXPECT_EQ(F->lblFuss->text(), QStringLiteral("1,234 von 12,346 Datensätzen geladen"));
  SetFormatSettings(GermanFormatSettings());
  F->SetZeilenInfos({QStringLiteral("angelegt heute")});
  EXPECT_EQ(F->lblFussLinks->text(), QStringLiteral("angelegt heute"));
  // Two rows are marked but only one name is given. Row 3 therefore counts as marked and has an
  // empty name, while the selected row 0 shows its name ahead of the row information in the left
  // footer.
  F->SetzeMarkierungen({0, 3}, {QStringLiteral("mia")});
  EXPECT_EQ(F->lblFussLinks->text(), QStringLiteral("In Bearbeitung von mia   ·   angelegt heute"));
  EXPECT_EQ(F->Markierung(3), QString());
  EXPECT_TRUE(F->grid->OnERPZeileMarkiert(F->grid, 3));
  EXPECT_FALSE(F->grid->OnERPZeileMarkiert(F->grid, 2));
}

TEST_F(Suchliste, UnveraenderteMarkierungenZeichnenNichtNeu)
{
  F->SetRows(Datenbestand(10));
  struct Zaehler : QObject {
    int Malen = 0;
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
      if (AEvent->type() == QEvent::Paint)
        ++Malen;
      return false;
    }
  } zaehler;
  // The first marking is set and painted before the filter is installed, so the repaint it causes
  // is not counted. The second call passes the same rows and names and must paint nothing; a
  // changed name alone is enough to paint again.
  F->SetzeMarkierungen({1}, {QStringLiteral("max")});
  Abarbeiten();
  F->grid->viewport()->installEventFilter(&zaehler);
  F->SetzeMarkierungen({1}, {QStringLiteral("max")});
  Abarbeiten();
  EXPECT_EQ(zaehler.Malen, 0);
  F->SetzeMarkierungen({1}, {QStringLiteral("eva")});
  Abarbeiten();
  EXPECT_GT(zaehler.Malen, 0);
  F->grid->viewport()->removeEventFilter(&zaehler);
}

TEST_F(Suchliste, NachladenEinmalJeWarteschlangenrundeBisAllesDaIst)
{
  TFakeOwner owner(F.get(), Datenbestand(260));
  owner.Laden();
  EXPECT_EQ(F->RowCount(), 50);
  EXPECT_EQ(owner.Nachladen, 0);
  // Near the start: nothing asked.
  F->grid->verticalScrollBar()->setValue(1);
  Abarbeiten();
  EXPECT_EQ(owner.Nachladen, 0);
  // A scroll burst near the end: one request.
  for (int v : {30, 31, 32, 33, 40})
    F->grid->verticalScrollBar()->setValue(v);
  Abarbeiten();
  // Five scroll steps came before the event queue ran, and they are answered by a single request,
  // so one page of 50 is added to the first.
  EXPECT_EQ(owner.Nachladen, 1);
  EXPECT_EQ(F->RowCount(), 100);
  EXPECT_EQ(F->lblFuss->text(), QStringLiteral("100 von 260 Datensätzen geladen"));
  // Scrolling to the end again and again loads every page, each id once.
  for (int runde = 0; runde < 20; ++runde) {
    F->grid->scrollToBottom();
    Abarbeiten();
  }
  EXPECT_EQ(F->RowCount(), 260);
  // Four more pages complete the 260 rows, and the remaining rounds must add nothing. Counting
  // distinct ids shows that no page was appended twice in place of another.
  QSet<QString> ids;
  for (int d = 0; d < F->RowCount(); ++d)
    ids.insert(F->Row(d).value(0));
  EXPECT_EQ(ids.size(), 260);
  EXPECT_EQ(F->grid->ZeilenAnzahl(), 260);
  EXPECT_EQ(Zelle(259, 0), QStringLiteral("A00259"));
}

TEST_F(Suchliste, AnhaengenBehaeltAuswahlUndLageUndSchreibtNurNeueZeilen)
{
  TFakeOwner owner(F.get(), Datenbestand(200));
  owner.Laden();
  F->grid->selectRow(12);
  F->grid->verticalScrollBar()->setValue(8);
  // Read back instead of reusing the 8, since the scroll bar may limit the value it is given.
  const int wert = F->grid->verticalScrollBar()->value();
  int gewaehlt = 0;
  F->OnRecordSelected = [&](QObject *, const QStringList &) { ++gewaehlt; };
  // Texts of rows already shown are the grid's; appending must not rewrite them.
  F->grid->SetZelle(1, 3, QStringLiteral("Markierung"));
  F->AppendRows(owner.Seite());
  EXPECT_EQ(F->SelectedDataIndex(), 12);
  EXPECT_EQ(F->grid->verticalScrollBar()->value(), wert);
  EXPECT_EQ(F->grid->Zelle(1, 3), QStringLiteral("Markierung"));
  EXPECT_EQ(Zelle(60, 1), QStringLiteral("Artikel 60"));
  EXPECT_EQ(gewaehlt, 0);
  // SetRows keeps the row number when it is still valid, else the first row.
  F->SetRows(Datenbestand(20));
  // Row 12 exists among 20 rows and stays selected; among 5 rows it does not, so the selection
  // falls back to row 0.
  EXPECT_EQ(F->SelectedDataIndex(), 12);
  F->SetRows(Datenbestand(5));
  EXPECT_EQ(F->SelectedDataIndex(), 0);
}

TEST_F(Suchliste, ZeilenfarbenWerdenJeDatenindexGemerkt)
{
  int gefragt = 0;
  F->OnZeilenFarbe = [&](QObject *, int ADatenIndex, QRgb &AFarbe) {
    ++gefragt;
    if (ADatenIndex % 2)
      return false;
    AFarbe = 0xFF0000FF;
    return true;
  };
  F->SetRows(Datenbestand(4));
  QRgb farbe = 0;
  EXPECT_TRUE(F->grid->ERPZeilenFarbe(0, farbe));
  EXPECT_EQ(farbe, 0xFF0000FFu);
  EXPECT_FALSE(F->grid->ERPZeilenFarbe(1, farbe));
  // Later checks compare with this count and not with a fixed number, because painting may ask for
  // colours as well. Both answers are remembered, also the "no colour" of row 1; updating a row
  // discards what was remembered for it.
  const int nachErstem = gefragt;
  F->grid->ERPZeilenFarbe(0, farbe);
  F->grid->ERPZeilenFarbe(1, farbe);
  EXPECT_EQ(gefragt, nachErstem) << "answered from the cache";
  F->ZeileAktualisieren(0, Datenbestand(1)[0]);
  F->grid->ERPZeilenFarbe(0, farbe);
  EXPECT_EQ(gefragt, nachErstem + 1);
  F->ZeileAktualisieren(99, {});  // stale index: ignored
  EXPECT_EQ(F->RowCount(), 4);
}

// The hidden row gets the next data index, 30, without a grid row of its own. Data index and grid
// row are therefore different things, and rows are marked by data index; an index that does not
// exist leaves the selection alone.
TEST_F(Suchliste, VerborgeneZeileUndMarkierenPerDatenindex)
{
  F->SetRows(Datenbestand(30));
  const int d = F->ZeileVerborgenAnhaengen({QStringLiteral("X"), QStringLiteral("neu")});
  EXPECT_EQ(d, 30);
  EXPECT_EQ(F->grid->ZeilenAnzahl(), 30);
  F->DatensatzMarkieren(25);
  EXPECT_EQ(F->SelectedDataIndex(), 25);
  F->DatensatzMarkieren(500);
  EXPECT_EQ(F->SelectedDataIndex(), 25);
}

TEST_F(Suchliste, StatusleisteEntstehtUndVerschwindet)
{
  int wechsel = 0;
  F->OnStatusFilterWechsel = [&](QObject *) { ++wechsel; };
  EXPECT_EQ(F->StatusLeiste(), nullptr);
  // Without entries there is nothing to choose from, so the filter stays empty and is not kept for
  // later.
  F->SetStatusFilter(QStringLiteral("offen"));
  EXPECT_EQ(F->StatusFilter(), QString());
  F->SetStatusFilterEintraege(QStringLiteral("alle=Alle|offen=Offen|zu=Erledigt"));
  ASSERT_NE(F->StatusLeiste(), nullptr);
  // The strip runs down the frame's whole left edge; search row, group bar, grid and footer all
  // start right of it and its margin.
  F->SetRows(Datenbestand(30));
  Abarbeiten();
  EXPECT_EQ(F->StatusLeiste()->geometry(), QRect(0, 0, 32, F->height()));
  for (QWidget *w : {F->layTop, static_cast<QWidget *>(F->Leiste()), static_cast<QWidget *>(F->grid), F->layFuss}) {
    EXPECT_EQ(w->x(), 36) << w->metaObject()->className();
    EXPECT_EQ(w->geometry().right(), F->width() - 1) << w->metaObject()->className();
  }
  EXPECT_EQ(F->layTop->y(), 0);
  EXPECT_EQ(F->layFuss->geometry().bottom(), F->height() - 1);
  QDir().mkpath(QString::fromUtf8(KIV_CONTROLS_ARTEFACTS_DIR));
  F->grab().save((QString::fromUtf8(KIV_CONTROLS_ARTEFACTS_DIR) + QStringLiteral("/suchliste_statusleiste.png")));
  F->resize(640, 300);
  Abarbeiten();
  EXPECT_EQ(F->StatusLeiste()->geometry(), QRect(0, 0, 32, 300));
  EXPECT_EQ(F->layFuss->geometry(), QRect(36, 300 - 22, 640 - 36, 22));
  F->SetStatusFilter(QStringLiteral("offen"));
  EXPECT_EQ(F->StatusFilter(), QStringLiteral("offen"));
  // The third entry is chosen as a user would choose it and raises the event. The count of 1 also
  // shows that SetStatusFilter from code, called just before, raised none.
  F->StatusLeiste()->Waehlen(2);
  EXPECT_EQ(wechsel, 1);
  // Entries made of blanks only count as none: the strip is removed and the other parts move back
  // to the left edge.
  F->SetStatusFilterEintraege(QStringLiteral("  "));
  EXPECT_EQ(F->StatusLeiste(), nullptr);
  EXPECT_EQ(F->StatusFilterEintraege(), QString());
  EXPECT_EQ(F->grid->x(), 0);
  EXPECT_EQ(F->layTop->x(), 0);
}

// ---------------------------------------------------------------------------------------------
// Search, sort, menu, keys

TEST_F(Suchliste, LokaleSucheMitUmlautenNurInSichtbarenSpalten)
{
  F->SetRows({{"1", "Äpfel grün", "", "", "geheim"}, {"2", "Birnen", "", "", "äpfel"}, {"3", "ÖL", "", "", ""}});
  // The text is trimmed and compared without regard to case. Row 2 has the word too, but only in
  // the hidden "notiz", so just row 1 remains, and it becomes the selected row.
  F->edSearch->setText(QStringLiteral("  ÄPFEL "));
  ASSERT_EQ(F->grid->ZeilenAnzahl(), 1);
  EXPECT_EQ(F->SelectedValues().value(0), QStringLiteral("1")) << "not found in the hidden column";
  F->edSearch->setText(QStringLiteral("öl"));
  EXPECT_EQ(F->grid->ZeilenAnzahl(), 1);
  F->edSearch->clear();
  EXPECT_EQ(F->grid->ZeilenAnzahl(), 3);
}

TEST_F(Suchliste, LokaleSucheFindetWasDasKleinschreibenDerSpracheFindet)
{
  // The search compares most cells letter by letter in place; it must find exactly what
  // lower-casing cell and text with the locale finds.
  const QStringList zellen{"Straße", "STRASSE", "ÄPFEL", "İstanbul", "ΟΔΟΣ", "οδος", "Σ", "\U00010400x", "Kelvin \u212A",
                           "ǅemal", "ÆØÅ", "MÜLLER-Lüdenscheidt", ""};
  const QStringList texte{"straße", "SS", "äpf", "i", "İ", "οδος", "ς", "σ", "\U00010428", "k", "ǆ", "æø", "Ü", "müller-l"};
  std::vector<QStringList> zeilen;
  for (const QString &z : zellen)
    zeilen.push_back({QString(), z});
  F->SetRows(zeilen);
  for (const QLocale &locale : {QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Turkish, QLocale::Turkey)}) {
    // Must be set before the text changes, since the search runs on that change and uses the
    // default locale of the moment. SetUp puts the German one back for the next test.
    QLocale::setDefault(locale);
    for (const QString &t : texte) {
      F->edSearch->setText(t);
      QStringList erwartet, gefunden;
      for (const QString &z : zellen)
        if (locale.toLower(z).contains(locale.toLower(t)))
          erwartet << z;
      for (int r = 0; r < F->grid->ZeilenAnzahl(); ++r)
        gefunden << F->grid->Zelle(1, r);
      EXPECT_EQ(gefunden, erwartet) << locale.name().toStdString() << " " << t.toStdString();
    }
  }
}

TEST_F(Suchliste, ServersucheVersteckNichtsUndMeldetEinmalNachDerPause)
{
  TFakeOwner owner(F.get(), Datenbestand(80));
  owner.Laden();
  for (const char *t : {"A", "Ar", "Art", "Arti"})
    F->edSearch->setText(QLatin1String(t));
  EXPECT_EQ(F->grid->ZeilenAnzahl(), 50) << "no local filtering";
  // Shorter than the typing pause, so no event may have come yet. The wait of 450 ms after the
  // first event gives a wrongly queued second one time to appear.
  QTest::qWait(150);
  EXPECT_EQ(owner.SucheEvents, 0);
  // After the pause, however late a loaded machine runs the timer: once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return owner.SucheEvents > 0; }, 10000));
  QTest::qWait(450);
  EXPECT_EQ(owner.SucheEvents, 1);
  EXPECT_EQ(F->Suchtext(), QStringLiteral("Arti"));
}

TEST_F(Suchliste, KopfklickSortiertNumerischUndOhneGrossKlein)
{
  F->SetSpaltenAuswahl({QStringLiteral("name"), QStringLiteral("notiz")});
  F->SetRows({{"", "b", "", "", "10"}, {"", "A", "", "", "9,5"}, {"", "c", "", "", "2"}, {"", "B", "", "", "x"}});
  auto notizen = [&] {
    QStringList l;
    for (int r = 0; r < F->grid->ZeilenAnzahl(); ++r)
      l << Zelle(r, 1);
    return l;
  };
  F->grid->OnKopfKlick(F->grid, 1);
  EXPECT_EQ(F->SortKey(), QStringLiteral("notiz"));
  EXPECT_FALSE(F->SortAbsteigend());
  EXPECT_EQ(F->grid->ERPSortSpalte(), 1);
  // Values that read as numbers come first, by size, with the comma as decimal sign; texts follow.
  // Sorted as text, "10" would stand before "2".
  EXPECT_EQ(notizen(), (QStringList{"2", "9,5", "10", "x"}));
  F->grid->OnKopfKlick(F->grid, 1);
  EXPECT_TRUE(F->SortAbsteigend());
  EXPECT_TRUE(F->grid->ERPSortAbsteigend());
  EXPECT_EQ(notizen(), (QStringList{"x", "10", "9,5", "2"}));
  F->grid->OnKopfKlick(F->grid, 0);
  EXPECT_EQ(F->SortKey(), QStringLiteral("name"));
  EXPECT_FALSE(F->SortAbsteigend());
  QStringList namen;
  for (int r = 0; r < 4; ++r)
    namen << Zelle(r, 0);
  // Only the ends are checked: "b" and "B" are equal without regard to case, so the test leaves
  // their order open.
  EXPECT_EQ(namen.mid(0, 1), QStringList{"A"});
  EXPECT_EQ(namen.mid(3), QStringList{"c"});
  // Unknown sort key: order unchanged; with the owner's event nothing is sorted locally.
  F->SetzeSortierung(QStringLiteral("gibtsnicht"), false);
  EXPECT_EQ(F->grid->ERPSortSpalte(), -1);
  // From here on the owner's sort event is taken, so the next header click raises it once and
  // leaves the rows in place.
  TFakeOwner owner(F.get(), {});
  F->grid->OnKopfKlick(F->grid, 1);
  EXPECT_EQ(owner.SortEvents, 1);
  EXPECT_EQ(namen[0], Zelle(0, 0));
}

TEST_F(Suchliste, KontextmenueTastenUndZwischenablage)
{
  QStringList aktionen;
  QStringList geoeffnet;
  F->OnAktion = [&](QObject *, const QString &AAktion) { aktionen << AAktion; };
  F->OnRecordActivated = [&](QObject *, const QStringList &AWerte) { geoeffnet << AWerte.value(0); };
  F->SetSpaltenAuswahl({QStringLiteral("nummer"), QStringLiteral("name"), QStringLiteral("preis")});
  F->SetRows(Datenbestand(5));

  const QRect zelle = F->grid->visualRect(F->grid->model()->index(2, 1));
  // Opening the menu at a point first selects the row below it and remembers the column. The copy
  // commands further down still use both after the menu has been hidden.
  F->KontextmenueOeffnen(zelle.center());
  EXPECT_EQ(F->SelectedDataIndex(), 2);
  EXPECT_EQ(F->KontextSpalte(), 1);
  EXPECT_TRUE(F->KontextEintrag(QStringLiteral("loeschen"))->isEnabled());
  EXPECT_TRUE(F->KontextEintrag(QStringLiteral("gruppieren"))->isVisible());
  EXPECT_EQ(F->KontextEintrag(QStringLiteral("gruppieren"))->text(), QStringLiteral("Nach „Name“ gruppieren"));
  EXPECT_FALSE(F->KontextEintrag(QStringLiteral("gruppe-aus"))->isVisible());
  EXPECT_FALSE(F->KontextEintrag(QStringLiteral("oeffnen"))->icon().isNull() &&
               F->KontextEintrag(QStringLiteral("zelle"))->icon().isNull())
      << "menu items carry glyphs";
  F->Kontextmenue()->hide();
  F->KontextEintrag(QStringLiteral("zelle"))->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Artikel 2"));
  F->KontextEintrag(QStringLiteral("zeile"))->trigger();
  // A copied row holds the shown columns separated by tabs, with the data's own text: "2.5" and
  // not the displayed "2,50".
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("A00002\tArtikel 2\t2.5"));
  EXPECT_EQ(QGuiApplication::clipboard()->text().count(QLatin1Char('\t')), 2);

  // Keys: Enter opens, F5 refreshes; Insert and Delete follow the owner's permission.
  bool neuErlaubt = false;
  F->OnAktionErlaubt = [&](QObject *, const QString &AAktion) { return AAktion != QLatin1String("neu") || neuErlaubt; };
  F->grid->setFocus();
  QTest::keyClick(F->grid, Qt::Key_Return);
  QTest::keyClick(F->grid, Qt::Key_F5);
  QTest::keyClick(F->grid, Qt::Key_Insert);
  QTest::keyClick(F->grid, Qt::Key_Delete);
  EXPECT_EQ(geoeffnet, QStringList{"A00002"});
  // Enter is missing because it goes to OnRecordActivated, and Insert because the owner does not
  // allow "neu" yet. The permission is asked at each key press, so changing the flag is enough for
  // the next Insert to pass.
  EXPECT_EQ(aktionen, (QStringList{"aktualisieren", "loeschen"}));
  neuErlaubt = true;
  QTest::keyClick(F->grid, Qt::Key_Insert);
  EXPECT_EQ(aktionen.last(), QStringLiteral("neu"));
  // Without a selected data row Delete does nothing.
  F->SetRows({});
  aktionen.clear();
  QTest::keyClick(F->grid, Qt::Key_Delete);
  EXPECT_TRUE(aktionen.isEmpty());
  F->KontextmenueOeffnen(QPoint(5, 5));
  EXPECT_FALSE(F->KontextEintrag(QStringLiteral("oeffnen"))->isEnabled());
  EXPECT_FALSE(F->KontextEintrag(QStringLiteral("loeschen"))->isEnabled());
  // A new record needs no selected row, so this entry stays usable in an empty list.
  EXPECT_TRUE(F->KontextEintrag(QStringLiteral("neu"))->isEnabled());
  F->Kontextmenue()->hide();
}

TEST_F(Suchliste, DoppelklickOeffnetDatenzeile)
{
  QStringList geoeffnet;
  F->OnRecordActivated = [&](QObject *, const QStringList &AWerte) { geoeffnet << AWerte.value(0); };
  F->SetRows(Datenbestand(3));
  const QRect r = F->grid->visualRect(F->grid->model()->index(1, 1));
  // The single click only selects; the list of opened records must hold exactly one entry after
  // the double click.
  QTest::mouseClick(F->grid->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
  QTest::mouseDClick(F->grid->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
  EXPECT_EQ(geoeffnet, QStringList{"A00001"});
}

// ---------------------------------------------------------------------------------------------
// Local grouping

TEST_F(Suchliste, LokalNachDatumGruppiertTagMonatJahr)
{
  F->SetRows({{"1", "a", "1,5", "2024-03-05", ""}, {"2", "b", "2", "2024-03-05", ""}, {"3", "c", "x", "2024-03-20", ""},
              {"4", "d", "4", "2023-12-31", ""}, {"5", "e", "1", "", ""}});
  F->SetzeGruppierung({QStringLiteral("datum")});
  EXPECT_EQ(F->GruppenTyp(QStringLiteral("DATUM")), QStringLiteral("datum"));
  EXPECT_EQ(F->GruppenIntervall(0), QStringLiteral("tag"));
  auto texte = [&] {
    QStringList l;
    for (const auto &k : F->Baum()->Wurzel()->Kinder())
      l << k->Text + QLatin1Char('=') + QString::number(k->Anzahl);
    return l;
  };
  // The groups are ordered by date and not by their text, so 31.12.2023 comes before 05.03.2024.
  // Rows without a date form a group of their own at the end, and it stays there when the order is
  // reversed.
  EXPECT_EQ(texte(), (QStringList{"31.12.2023=1", "05.03.2024=2", "20.03.2024=1", "(leer)=1"}));
  EXPECT_EQ(F->Leiste()->Eintraege(), QStringList{"Datum"});
  EXPECT_EQ(F->lblFuss->text(), QStringLiteral("4 Gruppen · 5 Datensätze"));
  // Sums over the number column; "x" is no number.
  const TKivERPGruppenKnoten *maerz5 = F->Baum()->Wurzel()->Kinder()[1].get();
  EXPECT_EQ(maerz5->SummenFelder, QStringList{"preis"});
  // The sum 1.5 + 2 is kept in the data's form with a point and is formatted only when the grid
  // shows it. In the grid the price is column 3, since the group column takes column 0.
  EXPECT_EQ(maerz5->SummenWerte, QStringList{"3.5"});
  EXPECT_EQ(F->grid->Zelle(3, 1), QStringLiteral("Σ 3,50"));

  // The chip's menu switches to month: "datum@monat", caption with suffix, German month name.
  F->Leiste()->OnEintragKlick(F->Leiste(), 0, QPointF(10, 10));
  QList<QAction *> menue = F->GruppenMenue()->actions();
  ASSERT_GE(menue.size(), 4);
  EXPECT_EQ(menue[0]->text(), QStringLiteral("Nach Tag"));
  EXPECT_TRUE(menue[0]->isChecked());
  int geaendert = 0;
  F->OnGruppierungGeaendert = [&](QObject *) { ++geaendert; };
  menue[1]->trigger();
  Abarbeiten();
  F->GruppenMenue()->hide();
  EXPECT_EQ(F->Gruppierung(), QStringList{"datum@monat"});
  EXPECT_EQ(geaendert, 1);
  EXPECT_EQ(F->Leiste()->Eintraege(), QStringList{"Datum (Monat)"});
  EXPECT_EQ(texte(), (QStringList{"Dezember 2023=1", "März 2024=3", "(leer)=1"}));
  F->SetzeGruppierung({QStringLiteral("datum@jahr")});
  EXPECT_EQ(texte(), (QStringList{"2023=1", "2024=3", "(leer)=1"}));
  // Sorting the list descending by the grouped column reverses the groups.
  F->SetzeSortierung(QStringLiteral("datum"), true);
  // The grouping is set once more so that the groups are built with the new sort direction.
  F->SetzeGruppierung({QStringLiteral("datum@jahr")});
  EXPECT_EQ(texte(), (QStringList{"2024=3", "2023=1", "(leer)=1"}));
}

TEST_F(Suchliste, TyperkennungLiestHoechstensFuenfzigWerte)
{
  std::vector<QStringList> zeilen;
  for (int i = 0; i < 50; ++i)
    zeilen.push_back({"", "", "", QStringLiteral("2024-01-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')), ""});
  zeilen.push_back({"", "", "", "kein Datum", ""});
  F->SetRows(zeilen);
  F->SetzeGruppierung({QStringLiteral("datum")});
  EXPECT_EQ(F->GruppenTyp(QStringLiteral("datum")), QStringLiteral("datum"));

  // The first 50 values were all dates, so the bad 51st was not looked at. Placed at position 10
  // it falls within the sample, and a single such value makes the whole column text.
  zeilen.insert(zeilen.begin() + 10, {"", "", "", "bald", ""});
  F->SetColumns(ArtikelSpalten());  // forget nothing but the display
  // A new frame has to decide from its own rows alone, without anything F has already found out
  // about the column.
  TFrameERPSearch frisch;
  frisch.SetModulId(QStringLiteral("artikel"));
  frisch.SetColumns(ArtikelSpalten());
  frisch.SetRows(zeilen);
  frisch.SetzeGruppierung({QStringLiteral("datum")});
  EXPECT_EQ(frisch.GruppenTyp(QStringLiteral("datum")), QStringLiteral("text"));
  EXPECT_EQ(frisch.GruppenIntervall(0), QString());
  frisch.Leiste()->OnEintragKlick(frisch.Leiste(), 0, QPointF());
  for (QAction *a : frisch.GruppenMenue()->actions())
    EXPECT_NE(a->text(), QStringLiteral("Nach Monat")) << "no interval menu for a text column";
  frisch.GruppenMenue()->hide();
}

TEST_F(Suchliste, KennzeichenGruppenUndGruppentexte)
{
  F->SetColumns({ERPColumnDef(QStringLiteral("active"), QStringLiteral("Aktiv"), 60, true, QString()),
                 ERPColumnDef(QStringLiteral("preis"), QStringLiteral("Preis"), 60, true, QString()),
                 ERPColumnDef(QStringLiteral("datum"), QStringLiteral("Datum"), 60, true, QString())});
  F->SetRows({{"1"}, {"nein"}, {"true"}, {""}, {"0"}});
  F->SetzeGruppierung({QStringLiteral("active")});
  QStringList texte;
  for (const auto &k : F->Baum()->Wurzel()->Kinder())
    texte << k->Text;
  // "0" < "1" numerically, then the texts: "nein" < "true".
  EXPECT_EQ(texte, (QStringList{"Nein", "Ja", "Nein", "Ja", "(leer)"}));
  struct Fall {
    QString Ebene, Wert, Text;
  };
  for (const Fall &f : {Fall{"datum@monat", "2024-03", "März 2024"}, Fall{"datum@tag", "2024-02-29", "29.02.2024"},
                        Fall{"datum@tag", "2024-02-30", "2024-02-30"}, Fall{"datum@monat", "2024-13", "2024-13"},
                        Fall{"datum@jahr", "2024", "2024"}, Fall{"preis", "1234.5", "1234,50"},
                        Fall{"unbekannt", "roh", "roh"}, Fall{"datum@tag", "", "(leer)"}}) {
    // The level is set first because the text depends on its field and interval. "2024-03" becomes
    // a month name, 29 February of the leap year 2024 is a valid day, and 30 February and month 13
    // are shown as they stand.
    F->SetzeGruppierung({f.Ebene});
    EXPECT_EQ(F->GruppenText(0, f.Wert, false), f.Text) << f.Ebene.toStdString() << " " << f.Wert.toStdString();
  }
  EXPECT_EQ(F->EbenenTitel(0), QStringLiteral("Datum")) << "day adds nothing";
  F->SetzeGruppierung({QStringLiteral("unbekannt")});
  EXPECT_EQ(F->EbenenTitel(0), QStringLiteral("unbekannt"));
  EXPECT_EQ(F->GruppenFeld(5), QString());
  EXPECT_EQ(F->GruppenIntervall(-1), QString());
}

TEST_F(Suchliste, GruppenleisteMenuesBefehleUndAblegen)
{
  F->SetRows(Datenbestand(10));
  F->SetzeGruppierung({QStringLiteral("name")});
  // Add menu: shown columns first, then the rest, without grouped or secret columns.
  QVector<TERPColumnDef> spalten = ArtikelSpalten();
  spalten.append(ERPColumnDef(QStringLiteral("kennwort"), QStringLiteral("Kennwort"), 60, false, QString()));
  spalten.last().Geheim = true;
  F->SetColumns(spalten);
  F->SetzeGruppierung({QStringLiteral("name")});
  F->Leiste()->OnHinzufuegen(F->Leiste(), QPointF(5, 5));
  QStringList angebot;
  for (QAction *a : F->GruppenMenue()->actions())
    angebot << (a->isSeparator() ? QStringLiteral("-") : a->data().toString());
  F->GruppenMenue()->hide();
  EXPECT_EQ(angebot, (QStringList{"neu:nummer", "neu:preis", "neu:datum", "-", "neu:notiz"}));
  // Dropping a header: a shown groupable column is accepted, a grouped one refused.
  QMimeData mime;
  bool erlaubt = false;
  // The dragged value is the grid's column number, which includes the group column in front: 1 + 0
  // is "nummer" and 1 + 1 is "name".
  mime.setData(QLatin1String(ERPGridSpaltenMime), QByteArray::number(1 + 1));  // "name"
  F->Leiste()->OnAblegenPruefen(F->Leiste(), &mime, erlaubt);
  EXPECT_FALSE(erlaubt);
  mime.setData(QLatin1String(ERPGridSpaltenMime), QByteArray::number(1 + 0));  // "nummer"
  F->Leiste()->OnAblegenPruefen(F->Leiste(), &mime, erlaubt);
  EXPECT_TRUE(erlaubt);
  F->Leiste()->OnAblegen(F->Leiste(), &mime);
  EXPECT_EQ(F->Gruppierung(), (QStringList{"name", "nummer"}));
  // All levels share one group column, which grows by 18 pixels for each level; two levels give
  // 42.
  EXPECT_EQ(F->grid->columnWidth(0), 18 * 2 + 6);
  // Level commands; invalid level numbers change nothing.
  struct Fall {
    QString Befehl;
    QStringList Danach;
  };
  F->Leiste()->OnEintragKlick(F->Leiste(), 1, QPointF());
  QStringList befehle;
  for (QAction *a : F->GruppenMenue()->actions())
    befehle << a->data().toString();
  // The second of two levels can move forward or be removed. It is already the last one, so no
  // command to move it back is offered.
  EXPECT_EQ(befehle, (QStringList{"vor:1", "weg:1"}));
  F->GruppenMenue()->actions()[0]->trigger();
  Abarbeiten();
  F->GruppenMenue()->hide();
  EXPECT_EQ(F->Gruppierung(), (QStringList{"nummer", "name"}));
  F->Leiste()->OnEntfernen(F->Leiste(), 7, QPointF());
  EXPECT_EQ(F->Gruppierung(), (QStringList{"nummer", "name"}));
  F->Leiste()->OnEntfernen(F->Leiste(), 0, QPointF());
  EXPECT_EQ(F->Gruppierung(), QStringList{"name"});
  // Context menu of the rows: ungroup.
  F->KontextEintrag(QStringLiteral("gruppe-aus"))->trigger();
  EXPECT_FALSE(F->Gruppiert());
  EXPECT_EQ(F->grid->SpaltenAnzahl(), 4);
  EXPECT_EQ(F->Versatz(), 0);
}

TEST_F(Suchliste, AlleAufklappenUndNeuGruppiertStartetZu)
{
  F->SetRows(Datenbestand(30));
  F->SetzeGruppierung({QStringLiteral("preis")});
  EXPECT_EQ(F->grid->ZeilenAnzahl(), 7);
  F->AlleGruppenOeffnen(true);
  // Seven group rows plus the 30 data rows. Setting the grouping again, even to the same level,
  // starts with all groups closed.
  EXPECT_EQ(F->grid->ZeilenAnzahl(), 37);
  F->SetzeGruppierung({QStringLiteral("preis")});
  EXPECT_EQ(F->grid->ZeilenAnzahl(), 7);
  // Toggle a group through the grid; search keeps it open (local regrouping keeps open paths).
  F->grid->OnERPGruppeUmschalten(F->grid, F->Baum()->Wurzel()->Kinder()[0].get());
  // The first group holds price 0.5, which are rows 0, 7, 14, 21 and 28, hence five more lines.
  // The search below keeps this group alive through "Artikel 14".
  EXPECT_EQ(F->grid->ZeilenAnzahl(), 7 + 5);
  F->edSearch->setText(QStringLiteral("Artikel 1"));
  EXPECT_TRUE(F->Baum()->Wurzel()->Kinder()[0]->Offen);
  // Marking a record in a closed group opens it.
  F->edSearch->clear();
  F->AlleGruppenOeffnen(false);
  F->DatensatzMarkieren(13);
  EXPECT_EQ(F->SelectedDataIndex(), 13);
}

// ---------------------------------------------------------------------------------------------
// Owner-loaded grouping

TEST_F(Suchliste, BesitzerLaedtGruppenSeitenweiseMitPlatzhaltern)
{
  // 120 rows in group "1.5" (i % 7 == 1 for 840 rows), pages of 50.
  TFakeOwner owner(F.get(), Datenbestand(840));
  owner.GruppenAnbieten();
  owner.Laden();
  F->SetzeGruppierung({QStringLiteral("preis")});
  EXPECT_EQ(F->grid->ZeilenAnzahl(), 0) << "waits for the owner's reload";
  F->GruppenNeuLaden();
  EXPECT_EQ(F->RowCount(), 0) << "rows discarded, root loaded";
  EXPECT_EQ(F->Baum()->Wurzel()->Kinder().size(), 7u);
  EXPECT_EQ(F->lblFuss->text(), QStringLiteral("7 Gruppen · 840 Datensätze"));
  EXPECT_EQ(F->grid->Zelle(1 + 2, 0), QStringLiteral("Σ 60,00")) << "the owner's sum in the price column, formatted";
  TKivERPGruppenKnoten *gruppe = F->Baum()->Wurzel()->Kinder()[1].get();
  EXPECT_EQ(gruppe->Text, QStringLiteral("1,50"));
  EXPECT_EQ(gruppe->Anzahl, 120);
  // Opening a group loads its first page within the call itself, so no event round is needed
  // before the rows are checked.
  F->grid->OnERPGruppeUmschalten(F->grid, gruppe);
  EXPECT_EQ(gruppe->Zeilen().size(), 50u);
  EXPECT_FALSE(gruppe->Vollstaendig);
  // The grid line is counted from 0: the closed first group, the opened second group and its 50
  // loaded rows come before it, which puts the placeholder at 52.
  const int platzhalter = 1 + 1 + 50;
  ASSERT_EQ(F->Baum()->Zeile(platzhalter).Art, gzPlatzhalter);
  EXPECT_EQ(F->grid->ERPPlatzhalterText(gruppe), QStringLiteral("70 weitere Datensätze laden ..."));
  // Scrolled into view, the placeholder loads itself, one page per pass; out of view it waits.
  F->grid->scrollTo(F->grid->model()->index(platzhalter, 1));
  Abarbeiten();
  EXPECT_EQ(gruppe->Zeilen().size(), 100u);
  for (int i = 0; i < 5; ++i)
    Abarbeiten();
  EXPECT_EQ(gruppe->Zeilen().size(), 100u) << "the next placeholder is below the lookahead";
  F->grid->scrollToBottom();
  Abarbeiten();
  EXPECT_EQ(gruppe->Zeilen().size(), 120u);
  EXPECT_TRUE(gruppe->Vollstaendig);
  // Only rows that were really loaded count here; the other six groups contribute nothing although
  // their counts are known.
  EXPECT_EQ(F->RowCount(), 120);
  QSet<QString> ids;
  for (int d : gruppe->Zeilen())
    ids.insert(F->Row(d).value(0));
  EXPECT_EQ(ids.size(), 120);
}

TEST_F(Suchliste, HoechstensVierPlatzhalterJeDurchgang)
{
  TFakeOwner owner(F.get(), Datenbestand(840));
  owner.GruppenAnbieten();
  F->SetzeGruppierung({QStringLiteral("preis"), QStringLiteral("datum")});
  F->GruppenNeuLaden();
  // Drops the path of the root load, so that only the loads caused by opening the groups are
  // counted.
  owner.GeladeneKnoten.clear();
  F->AlleGruppenOeffnen(true);  // seven open groups, each a placeholder for its children
  // A single round on purpose: it runs one placeholder check, which loads four of the seven open
  // groups and leaves the rest to later rounds. Abarbeiten would run three and hide the limit.
  QCoreApplication::processEvents();
  EXPECT_EQ(owner.GeladeneKnoten.size(), 4) << owner.GeladeneKnoten.join(' ').toStdString();
  for (int i = 0; i < 40; ++i)
    QCoreApplication::processEvents();
  EXPECT_GT(owner.GeladeneKnoten.size(), 7) << "the next passes go on while the rows are in view";
}

TEST_F(Suchliste, BesitzerfehlerWirdZurWiederholzeile)
{
  TFakeOwner owner(F.get(), Datenbestand(70));
  owner.GruppenAnbieten();
  F->SetzeGruppierung({QStringLiteral("preis")});
  F->GruppenNeuLaden();
  TKivERPGruppenKnoten *gruppe = F->Baum()->Wurzel()->Kinder()[0].get();
  owner.Fehler = QStringLiteral("Verbindung verloren");
  owner.FehlerPfad = gruppe->Pfad();
  F->grid->OnERPGruppeUmschalten(F->grid, gruppe);
  // The owner's Exception ends inside the frame, which keeps its message on the node and ends the
  // loading state. The group's placeholder line then becomes the line for trying again.
  EXPECT_EQ(gruppe->Fehler, QStringLiteral("Laden fehlgeschlagen: Verbindung verloren"));
  EXPECT_FALSE(gruppe->Laedt);
  EXPECT_EQ(F->grid->ERPPlatzhalterText(gruppe),
            QStringLiteral("Laden fehlgeschlagen: Verbindung verloren  (erneut versuchen)"));
  Abarbeiten();
  const size_t versuche = owner.GeladeneKnoten.size();
  Abarbeiten();
  EXPECT_EQ(owner.GeladeneKnoten.size(), versuche) << "a failed node is not retried by itself";
  owner.Fehler.clear();
  // The retry line stands directly below the closed-up group row, as no data row was loaded.
  // Triggering it asks the owner again, and the ten rows of this group, 70 divided by 7, arrive at
  // once.
  const int zeile = F->Baum()->ZeileVonKnoten(gruppe) + 1;
  F->grid->ERPGruppeAusloesen(zeile);
  EXPECT_TRUE(gruppe->Fehler.isEmpty());
  EXPECT_EQ(gruppe->Zeilen().size(), 10u);
  // Other exceptions are not the frame's to swallow.
  F->OnGruppeLaden = [](QObject *, TKivERPGruppenKnoten *) { throw std::runtime_error("kaputt"); };
  TKivERPGruppenKnoten *zweite = F->Baum()->Wurzel()->Kinder()[1].get();
  // An exception of another type passes through to the caller, but the node must still leave its
  // loading state, or it would look busy for good.
  EXPECT_THROW(F->grid->OnERPGruppeUmschalten(F->grid, zweite), std::runtime_error);
  EXPECT_FALSE(zweite->Laedt);
}

TEST_F(Suchliste, GekappteGruppenlisteUndAuswahlUeberNeuaufbau)
{
  TFakeOwner owner(F.get(), Datenbestand(840));
  owner.GruppenAnbieten();
  owner.Kappen = 3;
  F->SetzeGruppierung({QStringLiteral("preis")});
  F->GruppenNeuLaden();
  // The record count covers the groups on display only, 3 times 120, and the note tells the user
  // that the list was cut.
  EXPECT_EQ(F->lblFuss->text(), QStringLiteral("3 Gruppen · 360 Datensätze (nicht alle Gruppen angezeigt)"));
  TKivERPGruppenKnoten *gruppe = F->Baum()->Wurzel()->Kinder()[2].get();
  F->grid->OnERPGruppeUmschalten(F->grid, gruppe);
  const int zeile = F->Baum()->ZeileVonKnoten(gruppe) + 5;
  F->grid->selectRow(zeile);
  const int d = F->SelectedDataIndex();
  ASSERT_GE(d, 0);
  const QString id = F->Row(d).value(0);
  // Another group opens above: the same record stays selected.
  F->grid->OnERPGruppeUmschalten(F->grid, F->Baum()->Wurzel()->Kinder()[0].get());
  EXPECT_EQ(F->SelectedDataIndex(), d);
  // A reload from the owner keeps the open group and finds the group row again by its path.
  F->grid->selectRow(F->Baum()->ZeileVonKnoten(gruppe));
  F->GruppenNeuLaden();
  ASSERT_EQ(F->Baum()->Wurzel()->Kinder().size(), 3u);
  // The node is looked up again, since the reload creates the children anew and the earlier
  // pointer must not be used after it. Group rows have no data index, so the selection is found
  // again by the group's path.
  TKivERPGruppenKnoten *neu = F->Baum()->Wurzel()->Kinder()[2].get();
  EXPECT_TRUE(neu->Offen);
  EXPECT_EQ(F->grid->ERPAktuelleZeile(), F->Baum()->ZeileVonKnoten(neu));
  for (int i = 0; i < 5; ++i)
    Abarbeiten();
  EXPECT_FALSE(neu->Zeilen().empty()) << "open group filled by the placeholder check";
  EXPECT_EQ(F->Row(neu->Zeilen()[0]).value(2), QStringLiteral("2.5"));
  (void)id;
}

TEST_F(Suchliste, IntervallDesBesitzersUndTagFuerDatum)
{
  TFakeOwner owner(F.get(), {});
  owner.GruppenAnbieten();
  F->SetzeGruppierung({QStringLiteral("datum"), QStringLiteral("name")});
  // The owner has not yet said what type "datum" has, so there is no interval. Once it is declared
  // a date, a level without a suffix counts as day, while the "name" level stays without one.
  EXPECT_EQ(F->GruppenIntervall(0), QString());
  F->SetzeGruppenTyp(QStringLiteral("Datum"), QStringLiteral("datum"));
  EXPECT_EQ(F->GruppenIntervall(0), QStringLiteral("tag"));
  EXPECT_EQ(F->GruppenIntervall(1), QString());
  F->SetzeGruppierung({QStringLiteral("datum@JAHR")});
  // The suffix is read in any case and returned in lower case; GruppenFeld gives the field without
  // it.
  EXPECT_EQ(F->GruppenIntervall(0), QStringLiteral("jahr"));
  EXPECT_EQ(F->GruppenFeld(0), QStringLiteral("datum"));
  F->SetzeSortierung(QStringLiteral("DATUM"), true);
  // A group level takes over the list's descending order when its field is the sort key, again
  // regardless of case.
  EXPECT_TRUE(F->GruppenAbsteigend(0));
  EXPECT_EQ(F->SummenSpalten(), QStringList{"preis"});
}
