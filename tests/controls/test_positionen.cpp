// The line items control against an in-memory child table: the value model (numbers, money,
// kinds, roles, formats, tax rates), order and numbering, grid texts and sums, the entry area,
// and every write with the order of the hook calls and the questions it asks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "controls/kivERP.Beschriftung.h"
#include "controls/kivERP.ComboBox.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.Eingabepruefung.h"
#include "controls/kivERP.FlachKnopf.h"
#include "controls/kivERP.Grid.h"
#include "controls/kivERP.Positionen.h"
#include "controls/kivERP.Suchfeld.h"
#include "controls/kivERP.Textfeld.h"
#include "controls/uERPDialog.h"
#include "platform/rtl/FormatSprachen.h"
#include "platform/rtl/SysUtils.h"
#include "test_positionen_fixture.h"

using P = TKivERPPositionen;

namespace {

// Boxes through the dialog recorder: every question is answered yes, unless Nein is set.
struct Dialoge {
  // One entry per box in the form "art: text", for example "frage: Position wirklich löschen?".
  // The title is dropped, so tests compare only kind and wording.
  QStringList Protokoll;
  // Read when a question is asked, not when the hook is installed, so a test can switch between
  // yes and no halfway through.
  bool Nein = false;
  Dialoge()
  {
    ERPDialogProtokoll = [this](const QString &AArt, const QString &, const QString &AText) {
      Protokoll << AArt + QStringLiteral(": ") + AText;
    };
    ERPMeldungAnzeiger = MeldungAnzeigenHook;
    ERPFrageSteller = [this](const QString &ATitel, const QString &AText) {
      // The recording hook runs before Nein is looked at. A refused question therefore still lands
      // in Protokoll, and a test can check both that it was asked and that nothing followed.
      const bool ja = FrageStellenHook(ATitel, AText);
      return ja && !Nein;
    };
  }
  ~Dialoge()
  {
    // Two of the lambdas hold this, so the global hooks must be emptied before the object is gone;
    // a later box would otherwise write into a dead Protokoll.
    ERPDialogProtokoll = nullptr;
    ERPMeldungAnzeiger = nullptr;
    ERPFrageSteller = nullptr;
  }
};

// U19 and V19 share 19 % on purpose: the combo merges them into one entry, and the tests check
// that the exact code survives this. U19 comes first and is the code the tests expect in a new
// position.
TKivERPSteuersaetze Saetze()
{
  return {{"U19", "19 %", 19}, {"V19", "19 % (V)", 19}, {"U7", "7 %", 7}, {"U0", "frei", 0}};
}

// Member order matters. Fenster is declared after T and D and is therefore destroyed before them,
// taking its child C with it, so the control is gone before the table and the dialog hooks go
// away.
struct Positionen : ::testing::Test {
  TPositionenTabelle T;
  Dialoge D;
  P *C = nullptr;
  QWidget Fenster;
  // Counts OnGeaendert. The tests expect one step per completed write action, not per row written:
  // moving a block rewrites five rows and still counts once.
  int Geaendert = 0;

  void SetUp() override
  {
    // The in-memory table has to be installed before Binden, because binding already loads the
    // rows.
    T.Installieren();
    C = new P(&Fenster);
    C->SetSteuersaetze(Saetze());
    C->OnGeaendert = [this](QObject *) { ++Geaendert; };
  }
  // Add rows with T.Hinzu before calling this, or call Laden afterwards. The call log is emptied
  // at the end so that the load caused by binding does not show up in the sequences the tests
  // compare.
  void Binden()
  {
    C->Binden(QStringLiteral("positionen"), QStringLiteral("document_id"), QStringLiteral("B1"));
    T.Aufrufe.clear();
  }
  // Gives the row index in the current display order, so the result is stale after sorting, moving
  // or reloading. An unknown id gives -1.
  int Zeile(const QString &AId) const
  {
    for (int i = 0; i < C->Daten().Zeilen.size(); ++i)
      if (C->Daten().Zeilen[i].Id == AId)
        return i;
    return -1;
  }
  // Reads a grid cell by row id and column key. The grid has no column for document_id, so the
  // data index is converted by counting the other columns up to the key: description is data
  // column 6 and becomes grid column 5. An unknown key leaves the column at -1.
  QString GridText(const QString &AId, const QString &AKey) const
  {
    const int spalte = C->Daten().Spalten.indexOf(AKey);
    int sichtbar = -1, n = 0;
    for (int i = 0; i < C->Daten().Spalten.size(); ++i)
      if (C->Daten().Spalten[i] != QLatin1String("document_id")) {
        if (i == spalte)
          sichtbar = n;
        ++n;
      }
    return C->Grid()->Zelle(sichtbar, Zeile(AId));
  }
  // Flattens the footer into "caption = amount" strings so that wording, order and number of lines
  // are compared at once. Linie and Betont are lost here and need their own checks.
  QStringList FussTexte() const
  {
    QStringList r;
    for (const TKivERPFussZeile &z : C->FussZeilen())
      r << z.Caption + QStringLiteral(" = ") + z.Betrag;
    return r;
  }
};

// ---------------------------------------------------------------------------------------------
// Value model

TEST(PositionenWerte, ZahlenUndGeld)
{
  // Once a comma is present it is the decimal sign and dots count as grouping, so "1,234.5" gives
  // 1.2345; without a comma the dot is decimal, as in "12.5". Percent signs and outer blanks are
  // ignored, and text that is no finite number gives 0, "inf" included.
  struct {
    const char *Text;
    double Wert;
  } zahlen[] = {{"", 0}, {"abc", 0}, {"1.234,56", 1234.56}, {"12.5", 12.5}, {"19 %", 19}, {"1,234.5", 1.2345},
                {"2,5 %", 2.5}, {" -3 ", -3}, {"1E3", 1000}, {"inf", 0}};
  for (const auto &z : zahlen)
    EXPECT_DOUBLE_EQ(P::Zahl(QString::fromUtf8(z.Text)), z.Wert) << z.Text;

  // Ties to even on the decimal value; no double rounding in the text.
  struct {
    // The double nearest to 2.675 lies slightly below it, so rounding the binary value would give
    // 2.67. The decimal value is a tie between 2.67 and 2.68 and goes to the even digit 8; 2.665
    // goes down to 2.66 by the same rule.
    double Ein, Aus;
    const char *Text;
  } runden[] = {{2.675, 2.68, "2,68"}, {0.125, 0.12, "0,12"}, {1.005, 1.00, "1,00"}, {-0.125, -0.12, "-0,12"},
                {2.665, 2.66, "2,66"}, {0.135, 0.14, "0,14"}, {26.973, 26.97, "26,97"}, {0.004, 0, "0,00"},
                {1234567.895, 1234567.9, "1.234.567,90"}};
  for (const auto &r : runden) {
    EXPECT_DOUBLE_EQ(P::GeldRunden(r.Ein), r.Aus) << r.Ein;
    EXPECT_EQ(P::Geld(P::GeldRunden(r.Ein)), QString::fromUtf8(r.Text)) << r.Ein;
  }
  // Quantities show only the decimals they have: noise in the seventh place disappears, 2.5 keeps
  // one place and 1234.125 keeps three, with grouping.
  EXPECT_EQ(P::MengeText(3.0000001), QStringLiteral("3"));
  EXPECT_EQ(P::MengeText(2.5), QStringLiteral("2,5"));
  EXPECT_EQ(P::MengeText(1234.125), QStringLiteral("1.234,125"));
  // The arguments are value, format name and decimals, where -1 asks for the format's own default,
  // two places for percent. Integer ignores the decimals, the name is matched without regard to
  // case, and an unknown name such as x falls back to the plain quantity form, so its 0 decimals
  // have no effect.
  EXPECT_EQ(P::ZahlText(0.5, QStringLiteral("percent"), -1), QStringLiteral("0,50 %"));
  EXPECT_EQ(P::ZahlText(7, QStringLiteral("integer"), 3), QStringLiteral("7"));
  EXPECT_EQ(P::ZahlText(7, QStringLiteral("Float"), 3), QStringLiteral("7,000"));
  EXPECT_EQ(P::ZahlText(7.25, QStringLiteral("currency"), 0), QStringLiteral("7"));
  EXPECT_EQ(P::ZahlText(7.25, QStringLiteral("x"), 0), QStringLiteral("7,25"));
  // Stored: invariant, 15 significant digits, no trailing zeros.
  EXPECT_EQ(P::ZahlSpeichern(8), QStringLiteral("8"));
  EXPECT_EQ(P::ZahlSpeichern(26.97), QStringLiteral("26.97"));
  // The sum is 0.30000000000000004 when written with 17 digits. Limiting it to 15 removes the
  // binary remainder, so the stored text is what a person would have typed.
  EXPECT_EQ(P::ZahlSpeichern(0.1 + 0.2), QStringLiteral("0.3"));
  EXPECT_EQ(P::ZahlSpeichern(1234567.5), QStringLiteral("1234567.5"));
}

TEST(PositionenWerte, Arten)
{
  // An entry reads code=label:flags. Without flags all four properties stay false, and an entry
  // without an equals sign, as in x:ps, is dropped.
  auto a = P::ArtenAusText(QStringLiteral("a=Alpha"));
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].Bezeichnung, QStringLiteral("Alpha"));
  EXPECT_FALSE(a[0].MitPreis || a[0].InSumme || a[0].Unter || a[0].Zwischensumme);
  EXPECT_TRUE(P::ArtenAusText(QStringLiteral("x:ps")).empty());
  // Blanks are trimmed, flags may be upper case and the empty entry between the two bars is
  // skipped. Only the part after the last colon is taken as flags, so the label Ge:samt keeps its
  // own colon.
  a = P::ArtenAusText(QStringLiteral("b= Beta :PS||c=Ge:samt:uz"));
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].Bezeichnung, QStringLiteral("Beta"));
  EXPECT_TRUE(a[0].MitPreis && a[0].InSumme && !a[0].Unter);
  EXPECT_EQ(a[1].Bezeichnung, QStringLiteral("Ge:samt"));
  EXPECT_TRUE(a[1].Unter && a[1].Zwischensumme);

  EXPECT_EQ(P::StandardArten().size(), 9u);
  // Parsing and writing must be exact inverses for the standard list, otherwise reading and
  // storing the text again would change it.
  EXPECT_EQ(P::ArtenZuText(P::StandardArten()), P::StandardArtenText());
  P c;
  c.SetArtenText(QStringLiteral("h=Hauptartikel:ps|k=Kommentar"));
  EXPECT_EQ(c.Arten().size(), 2u);
  EXPECT_EQ(c.Art()->count(), 2);
  EXPECT_EQ(c.Art()->itemText(0), QStringLiteral("▣  Hauptartikel"));
  // Neither of the two kinds carries the sub-position flag, so there is no code to offer for
  // sub-positions and the result is empty.
  EXPECT_EQ(c.UnterArtCode(), QString());
  // Blank text does not mean "no kinds": it brings back the standard list, and with it komponente
  // as the sub-position code.
  c.SetArtenText(QStringLiteral("   "));
  EXPECT_EQ(c.ArtenText(), P::StandardArtenText());
  EXPECT_EQ(c.UnterArtCode(), QStringLiteral("komponente"));
  EXPECT_EQ(c.ArtVon(QStringLiteral("TEXT")).Code, QStringLiteral("text"));
  // An unknown code is treated as artikel, so a row with a foreign kind still has price and sum
  // behaviour.
  EXPECT_EQ(c.ArtVon(QStringLiteral("gibtsnicht")).Code, QStringLiteral("artikel"));
  // Even with an empty list ArtVon returns a usable kind with price and sum, so the lookup has an
  // answer for rows of an unconfigured control.
  c.SetArten({});
  EXPECT_TRUE(c.ArtVon(QString()).MitPreis && c.ArtVon(QString()).InSumme);

  // Code and label both take part in the choice. The true flag changes the artikel symbol from ▪
  // to ▣, the same sign that code h gets without the flag and that a label containing "haupt" in
  // any case gets too. The code W shows that codes match in upper case as well.
  struct {
    TKivERPPositionsArt Art;
    bool Unter;
    const char *Symbol;
  } symbole[] = {{{"z", "Summe", false, false, false, true}, false, "Σ"},
                 {{"komponente", "K", true, false, true, false}, false, "└"},
                 {{"unter", "U", true, true, true, false}, false, "↳"},
                 {{"artikel", "A", true, true, false, false}, false, "▪"},
                 {{"artikel", "A", true, true, false, false}, true, "▣"},
                 {{"h", "A", true, true, false, false}, false, "▣"},
                 {{"x", "Stücklisten-HAUPTposition", true, true, false, false}, false, "▣"},
                 {{"optional", "O", true, false, false, false}, false, "◇"},
                 {{"W", "Wechsel", false, false, false, false}, false, "⤓"},
                 {{"kopf", "K", false, false, false, false}, false, "¶"},
                 {{"s", "S", false, false, false, false}, false, "¶"},
                 {{"text", "T", false, false, false, false}, false, "≡"}};
  for (const auto &s : symbole)
    EXPECT_EQ(P::ArtSymbol(s.Art, s.Unter), QString::fromUtf8(s.Symbol)) << s.Art.Code.toStdString();
}

TEST(PositionenWerte, RollenFormateUndSteuern)
{
  P c;
  // Semicolon and bar both separate entries. The getter returns the cleaned form: blanks and empty
  // entries are gone, and so are unsinn, which has no equals sign, and foo, which is no known
  // role.
  c.SetSpaltenzuordnung(QStringLiteral(" pos_type = line_type ;|pos_label=pos_text;unsinn;foo=bar"));
  EXPECT_EQ(c.Spaltenzuordnung(), QStringLiteral("pos_type=line_type;pos_label=pos_text"));
  EXPECT_EQ(c.RolleSpalte(QStringLiteral("pos_type")), QStringLiteral("line_type"));
  EXPECT_EQ(c.SpalteRolle(QStringLiteral("LINE_TYPE")), QStringLiteral("pos_type"));
  // The entry foo=bar was dropped while parsing, so the reverse lookup from column to role finds
  // nothing for bar.
  EXPECT_EQ(c.SpalteRolle(QStringLiteral("bar")), QString());
  c.SetSpaltenzuordnung(QString());
  EXPECT_EQ(c.Spaltenzuordnung(), QString());

  // An entry is column=format,decimals,alignment, and an empty or unreadable part keeps the
  // default. For pos_level the format stays integer and the decimals x become -1, while links
  // still overrides the alignment.
  c.SetSpaltenformate(QStringLiteral("Beschreibung=text,,rechts;quantity=;net_total=float,3|pos_level=,x,links"));
  auto f = c.SpaltenFormat(QStringLiteral("quantity"));
  EXPECT_EQ(f.Format, QStringLiteral("auto"));
  EXPECT_TRUE(f.Rechts);
  EXPECT_EQ(c.ZelleFormatieren(QStringLiteral("quantity"), QStringLiteral("3.0")), QStringLiteral("3"));
  f = c.SpaltenFormat(QStringLiteral("beschreibung"));
  EXPECT_EQ(f.Format, QStringLiteral("text"));
  EXPECT_TRUE(f.Rechts);
  // The text format passes the cell through untouched; treated as a number, 1.5 would appear with
  // a decimal comma.
  EXPECT_EQ(c.ZelleFormatieren(QStringLiteral("Beschreibung"), QStringLiteral("1.5")), QStringLiteral("1.5"));
  f = c.SpaltenFormat(QStringLiteral("pos_level"));
  EXPECT_EQ(f.Format, QStringLiteral("integer"));
  EXPECT_EQ(f.Dezimal, -1);
  EXPECT_FALSE(f.Rechts);
  EXPECT_FALSE(c.SpaltenFormat(QStringLiteral("description")).Rechts);
  EXPECT_EQ(c.SpaltenFormat(QStringLiteral("unit_price")).Format, QStringLiteral("currency"));
  EXPECT_EQ(c.ZelleFormatieren(QStringLiteral("net_total"), QStringLiteral("1234.5")), QStringLiteral("1.234,500"));
  // A blank cell stays blank instead of turning into 0,00, so a missing price can be told apart
  // from a price of zero.
  EXPECT_EQ(c.ZelleFormatieren(QStringLiteral("unit_price"), QStringLiteral("  ")), QString());
  EXPECT_EQ(c.WertText(QStringLiteral("unit_price"), 9.99), QStringLiteral("9,99"));
  EXPECT_EQ(c.WertText(QStringLiteral("quantity"), 2.5), QStringLiteral("2,5"));
  EXPECT_EQ(c.Menge()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  // The entry field follows the alignment of its column as soon as the formats are set, without a
  // reload.
  c.SetSpaltenformate(QStringLiteral("quantity=auto,,links"));
  EXPECT_EQ(c.Menge()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);

  // One combo entry per distinct percentage; a code that shares its percentage is kept.
  c.SetSteuersaetze(Saetze());
  // The entries are built from the percentages, not from the names in the table: U0 is called
  // "frei" there but appears as "0 %". The leading dash stands for no tax code.
  QStringList items;
  for (int i = 0; i < c.Steuer()->count(); ++i)
    items << c.Steuer()->itemText(i);
  EXPECT_EQ(items, QStringList({"-", "19 %", "7 %", "0 %"}));
  // The entry "19 %" stands for two codes, so the chosen code is remembered next to the index and
  // returned exactly as given, here in lower case. Deriving it from the entry would turn V19 into
  // U19 when a row is opened and saved.
  c.SteuerWaehlen(QStringLiteral("v19"));
  EXPECT_EQ(c.Steuer()->currentIndex(), 1);
  EXPECT_EQ(c.GewaehlterSteuerCode(), QStringLiteral("v19"));
  c.SteuerWaehlen(QStringLiteral("U7"));
  EXPECT_EQ(c.GewaehlterSteuerCode(), QStringLiteral("U7"));
  // An unknown code selects the dash and is not kept, unlike a known code that merely shares its
  // percentage.
  c.SteuerWaehlen(QStringLiteral("XX"));
  EXPECT_EQ(c.Steuer()->currentIndex(), 0);
  EXPECT_EQ(c.GewaehlterSteuerCode(), QString());
  EXPECT_EQ(c.SteuerText(QStringLiteral("u7")), QStringLiteral("7 %"));
}

// ---------------------------------------------------------------------------------------------
// Order, numbering, grid and sums

TEST_F(Positionen, NummernUndEbenen)
{
  // The numbers are stored as text. Sorted as text, 10 would come before 2; the expected order
  // eins, zwei, zehn requires a numeric comparison. The labels are then counted afresh as 1, 2, 3
  // and do not repeat the stored numbers.
  T.Hinzu({{"pos_number", "10"}, {"pos_type", "artikel"}, {"description", "zehn"}});
  T.Hinzu({{"pos_number", "2"}, {"pos_type", "artikel"}, {"description", "zwei"}});
  T.Hinzu({{"pos_number", "1"}, {"pos_type", "artikel"}, {"description", "eins"}});
  Binden();
  QStringList d;
  for (const auto &z : C->Daten().Zeilen)
    d << z.Zellen[6];
  EXPECT_EQ(d, QStringList({"eins", "zwei", "zehn"}));
  EXPECT_EQ(C->Labels(), QStringList({"1", "2", "3"}));

  // Labels compare part by part as numbers; fewer parts first.
  T.Zeilen.clear();
  // These rows have no pos_number, so pos_label decides the order. 1.9 comes before 1.10 because 9
  // is less than 10, and 2 comes before 2.1 because it has fewer parts.
  const QString a = T.Hinzu({{"pos_label", "1.10"}, {"pos_type", "text"}});
  const QString b = T.Hinzu({{"pos_label", "1.9"}, {"pos_type", "text"}});
  const QString c = T.Hinzu({{"pos_label", "2.1"}, {"pos_type", "text"}});
  const QString e = T.Hinzu({{"pos_label", "2"}, {"pos_type", "text"}});
  C->Laden();
  QStringList ids;
  for (const auto &z : C->Daten().Zeilen)
    ids << z.Id;
  EXPECT_EQ(ids, QStringList({b, a, e, c}));

  // Levels 0, 0, 1, 1, 0 and a level 2 under position 1; text lines get no label.
  T.Zeilen.clear();
  // The columns are pos_number, pos_level and pos_type. Level 2 directly below level 0 fills the
  // skipped level with 1 and gives 1.1.1. Level 35 is cut to 20, while -3 and the unreadable x
  // both become 0. The text line gets no label and does not restart the count, so 2.1 follows it.
  const char *ebenen[][3] = {{"1", "0", "artikel"}, {"2", "2", "unter"}, {"3", "0", "artikel"}, {"4", "0", "text"},
                             {"5", "1", "unter"},   {"6", "1", "unter"}, {"7", "0", "artikel"}, {"8", "35", "unter"},
                             {"9", "-3", "unter"},  {"10", "x", "unter"}};
  for (const auto &z : ebenen)
    T.Hinzu({{"pos_number", z[0]}, {"pos_level", z[1]}, {"pos_type", z[2]}});
  C->Laden();
  EXPECT_EQ(C->Labels(), QStringList({"1", "1.1.1", "2", "", "2.1", "2.2", "3", "3" + QString(".1").repeated(20), "4", "5"}));
  EXPECT_EQ(C->Ebenen()[7], 20);
  EXPECT_EQ(C->Ebenen()[8], 0);
  EXPECT_EQ(C->Ebenen()[9], 0);
  // The parent is the nearest earlier row on a lower level, even if levels lie between: row 1 is
  // on level 2 and still finds row 0. Rows on level 0 have no parent and give -1.
  EXPECT_EQ(C->ElternZeile(1), 0);
  EXPECT_EQ(C->ElternZeile(5), 3);  // the text line before it is on level 0
  EXPECT_EQ(C->ElternZeile(2), -1);
}

TEST_F(Positionen, EbenenOhneEbenenSpalte)
{
  // Without a level column the level comes from the kind alone. Each sub-position goes one deeper
  // than the row before it, which gives 1.1 and then 1.1.1, and an article returns to level 0.
  T.Spalten.removeAll(QStringLiteral("pos_level"));
  T.Hinzu({{"pos_number", "1"}, {"pos_type", "artikel"}});
  T.Hinzu({{"pos_number", "2"}, {"pos_type", "unter"}});
  T.Hinzu({{"pos_number", "3"}, {"pos_type", "unter"}});
  T.Hinzu({{"pos_number", "4"}, {"pos_type", "artikel"}});
  Binden();
  EXPECT_EQ(C->Labels(), QStringList({"1", "1.1", "1.1.1", "2"}));
}

TEST_F(Positionen, SortierenInBloecken)
{
  // Two heads with sub-positions and a plain position.
  T.Hinzu({{"pos_number", "1"}, {"pos_level", "0"}, {"pos_type", "artikel"}, {"description", "Bert"}, {"unit_price", "5.5"}});
  T.Hinzu({{"pos_number", "2"}, {"pos_level", "1"}, {"pos_type", "unter"}, {"description", "zz"}, {"unit_price", "100"}});
  T.Hinzu({{"pos_number", "3"}, {"pos_level", "0"}, {"pos_type", "artikel"}, {"description", "anton"}, {"unit_price", "10.25"}});
  T.Hinzu({{"pos_number", "4"}, {"pos_level", "0"}, {"pos_type", "artikel"}, {"description", "Cäsar"}, {"unit_price", "9"}});
  T.Hinzu({{"pos_number", "5"}, {"pos_level", "1"}, {"pos_type", "unter"}, {"description", "aa"}, {"unit_price", "1"}});
  Binden();
  // Cell 1 holds the stored pos_number, which sorting does not change. It therefore works as a
  // name for the row, and the lists below show where each one ended up.
  auto nummern = [&] {
    QStringList r;
    for (const auto &z : C->Daten().Zeilen)
      r << z.Zellen[1];
    return r;
  };
  QString sortKey;
  bool sortAb = false;
  C->OnSortierungGeaendert = [&](QObject *, const QString &AKey, bool AAb) {
    sortKey = AKey;
    sortAb = AAb;
  };
  const int beschreibung = C->Daten().Spalten.indexOf(QStringLiteral("description")) - 1;  // parent column hidden
  // The first click on a column sorts ascending, a second click on the same one turns the
  // direction. Only the heads are compared, without regard to case: anton, Bert, Cäsar gives 3, 1,
  // 2, 4, 5, and the sub-positions zz and aa travel with their heads.
  C->KopfGeklickt(beschreibung);
  EXPECT_EQ(sortKey, QStringLiteral("description"));
  EXPECT_FALSE(sortAb);
  EXPECT_EQ(nummern(), QStringList({"3", "1", "2", "4", "5"}));
  EXPECT_EQ(C->Grid()->ERPSortSpalte(), beschreibung);
  C->KopfGeklickt(beschreibung);
  EXPECT_TRUE(sortAb);
  // Descending order turns the blocks around but not their content, so 5 still follows its head 4
  // and 2 still follows 1.
  EXPECT_EQ(nummern(), QStringList({"4", "5", "1", "2", "3"}));
  // Stored decimals sort as numbers: 5.5 < 9 < 10.25.
  C->SetzeSortierung(QStringLiteral("unit_price"), false);
  EXPECT_EQ(nummern(), QStringList({"1", "2", "4", "5", "3"}));
  // Position number descending reverses the top-level groups only.
  C->SetzeSortierung(QStringLiteral("POS_NUMBER"), true);
  EXPECT_EQ(nummern(), QStringList({"4", "5", "3", "1", "2"}));
  // An empty key switches sorting off and restores the order by position number.
  C->SetzeSortierung(QString(), false);
  EXPECT_EQ(nummern(), QStringList({"1", "2", "3", "4", "5"}));
}

TEST_F(Positionen, GridTexteZwischensummenUndFuss)
{
  T.Hinzu({{"pos_number", "1"}, {"pos_type", "artikel"}, {"description", "A"}, {"net_total", "100"}, {"tax_code", "U19"},
           {"quantity", "2"}, {"unit_price", "50"}, {"discount", "0"}, {"addition", "<p>Zeile 1</p><p>Zeile 2</p>"}});
  T.Hinzu({{"pos_number", "2"}, {"pos_type", "artikel"}, {"description", "B"}, {"net_total", "50"}, {"tax_code", "U7"}});
  // A subtotal covers the rows since the previous subtotal: here 100 + 50 = 150. The second one
  // starts from zero and gets only 20, because the heading's 99 and the alternative's 1000 do not
  // belong to the sum.
  const QString zs1 = T.Hinzu({{"pos_number", "3"}, {"pos_type", "zwischensumme"}, {"description", "Summe"}});
  const QString txt = T.Hinzu({{"pos_number", "4"}, {"pos_type", "kopf"}, {"description", "Titel"}, {"quantity", "5"},
                               {"unit", "Stk"}, {"unit_price", "3"}, {"article_number", "X"}, {"net_total", "99"}});
  const QString alt = T.Hinzu({{"pos_number", "5"}, {"pos_type", "alternativ"}, {"net_total", "1000"}, {"tax_code", "U19"}});
  // This row has no tax code on purpose, so its 7 % can only come from the tax_rate column, and
  // its 20 must join the 50 taxed under U7.
  T.Hinzu({{"pos_number", "6"}, {"pos_type", "artikel"}, {"net_total", "20"}, {"tax_rate", "7"}, {"discount", "12.5"}});
  const QString zs2 = T.Hinzu({{"pos_number", "7"}, {"pos_type", "zwischensumme"}});
  Binden();
  EXPECT_EQ(GridText(zs1, "net_total"), QStringLiteral("150,00"));
  EXPECT_EQ(GridText(zs2, "net_total"), QStringLiteral("20,00"));
  EXPECT_EQ(GridText(zs1, "pos_type"), QStringLiteral("Σ"));
  EXPECT_EQ(GridText(zs1, "pos_number"), QString());
  // The heading has values stored in these columns. They stay in the data, but a kind without a
  // price shows blanks in the grid.
  for (const char *k : {"quantity", "unit", "unit_price", "article_number", "net_total"})
    EXPECT_EQ(GridText(txt, k), QString()) << k;
  EXPECT_EQ(GridText(txt, "description"), QStringLiteral("Titel"));
  EXPECT_EQ(GridText(alt, "net_total"), QStringLiteral("1.000,00"));
  // The grid shows the computed label, not the stored number 5. The subtotal and the heading are
  // not counted, so the alternative is the third position.
  EXPECT_EQ(GridText(alt, "pos_number"), QStringLiteral("3"));
  const QString erste = C->Daten().Zeilen[0].Id;
  // The markup is reduced to plain text and the paragraphs are joined with two blanks, so that the
  // text fits on one grid line.
  EXPECT_EQ(GridText(erste, "addition"), QStringLiteral("Zeile 1  Zeile 2"));
  // A discount of zero is shown as blank, although 0 is what the table stores.
  EXPECT_EQ(GridText(erste, "discount"), QString());
  EXPECT_EQ(GridText(erste, "quantity"), QStringLiteral("2"));
  EXPECT_EQ(GridText(erste, "unit_price"), QStringLiteral("50,00"));

  // 100 at 19 % and 50 at 7 %, 20 at 7 % by its rate column: net 170, gross 170 + 19 + 4.90.
  EXPECT_EQ(FussTexte(), QStringList({"Netto = 170,00", "zzgl. 19 % MwSt auf 100,00 = 19,00",
                                      "zzgl. 7 % MwSt auf 70,00 = 4,90", "Brutto = 193,90"}));
  EXPECT_TRUE(C->FussZeilen().back().Linie && C->FussZeilen().back().Betont);
  // Four of the seven rows count as positions: the three articles and the alternative. The two
  // subtotals and the heading appear only in the row count.
  EXPECT_EQ(C->FussLinks()->text(), QStringLiteral("4 Positionen (7 Zeilen)"));
  // The footer grows with its lines: four of them at 26 pixels plus 23 make 127.
  EXPECT_EQ(C->Fuss()->height(), 4 * 26 + 23);

  T.Zeilen.clear();
  T.Hinzu({{"pos_number", "1"}, {"pos_type", "artikel"}, {"net_total", "100"}, {"tax_code", "U19"}});
  T.Hinzu({{"pos_number", "2"}, {"pos_type", "artikel"}, {"net_total", "50"}, {"tax_code", "U7"}});
  C->Laden();
  // 100 at 19 % gives 119.00 and 50 at 7 % gives 53.50, together 172.50.
  EXPECT_EQ(FussTexte().back(), QStringLiteral("Brutto = 172,50"));
  T.Zeilen.clear();
  T.Hinzu({{"pos_number", "1"}, {"pos_type", "artikel"}, {"net_total", "10"}, {"tax_code", "U19"}});
  C->Laden();
  // With a single tax rate the base would only repeat the net amount, so the tax line leaves out
  // the "auf" part.
  EXPECT_EQ(FussTexte(), QStringList({"Netto = 10,00", "zzgl. 19 % MwSt = 1,90", "Brutto = 11,90"}));
  // The singular is used for one position, and the row count is omitted when it equals the number
  // of positions.
  EXPECT_EQ(C->FussLinks()->text(), QStringLiteral("1 Position"));
  T.Zeilen.clear();
  T.Hinzu({{"pos_type", "text"}});
  T.Hinzu({{"pos_type", "kopf"}});
  C->Laden();
  EXPECT_EQ(C->FussLinks()->text(), QStringLiteral("0 Positionen (2 Zeilen)"));
}

TEST_F(Positionen, SpaltenFestfilterUndKnopf)
{
  T.Hinzu({{"pos_number", "1"}, {"pos_type", "artikel"}, {"unit", "Stk"}});
  T.Hinzu({{"pos_number", "2"}, {"pos_type", "artikel"}, {"unit", "kg"}});
  int vor = 0, nach = 0;
  C->OnSpaltenVorAufbau = [&](QObject *) { ++vor; };
  C->OnSpaltenNachAufbau = [&](QObject *) { ++nach; };
  // The list selects and orders the grid columns. Names match without regard to case, and the
  // unknown fehlt and the empty entry are dropped, which leaves three.
  C->SetGridSpalten(QStringLiteral("description| fehlt |UNIT_PRICE||net_total"));
  // The eighth comma-separated value is the column width; the empty ones in between keep their
  // defaults.
  C->SetSpaltenformate(QStringLiteral("net_total=currency,2,,,,,,150"));
  Binden();
  // The first build reports only its end, since no columns exist before it. The event ahead of the
  // build comes with the next Laden, as checked below.
  EXPECT_EQ(vor, 0);
  EXPECT_EQ(nach, 1);
  ASSERT_EQ(C->Grid()->SpaltenAnzahl(), 3);
  EXPECT_EQ(C->Grid()->Spalte(0)->Header, QStringLiteral("DESCRIPTION"));
  EXPECT_EQ(C->Grid()->columnWidth(0), 280);
  EXPECT_EQ(C->Grid()->columnWidth(1), 96);
  EXPECT_EQ(C->Grid()->columnWidth(2), 150);
  EXPECT_EQ(C->Grid()->Spalte(1)->Ausrichtung, Qt::AlignRight);
  EXPECT_EQ(C->Grid()->Spalte(0)->Ausrichtung, Qt::AlignLeft);
  C->Laden();
  EXPECT_EQ(vor, 1);

  C->SetFestfilter(QStringLiteral("UNIT = kg"));
  C->Laden();
  ASSERT_EQ(C->Daten().Zeilen.size(), 1);
  EXPECT_EQ(C->Daten().Zeilen[0].Zellen[9], QStringLiteral("kg"));
  // A filter on a column that does not exist yields no rows. Ignoring it would show the full list
  // although the caller asked for a restriction.
  C->SetFestfilter(QStringLiteral("gibtsnicht=1"));
  C->Laden();
  EXPECT_TRUE(C->Daten().Zeilen.isEmpty());

  Fenster.resize(1000, 700);
  // Widget positions are only final after the window has been shown and the pending layout events
  // have run.
  Fenster.show();
  QApplication::processEvents();
  const QRect g = C->Grid()->geometry();
  // QRect::right() is the last pixel inside, so right() + 1 is the outer edge. The button is 26
  // pixels wide and sits one pixel in from the top and right edges of the grid.
  EXPECT_EQ(C->Burger()->geometry().topLeft(), QPoint(g.right() + 1 - 26 - 1, g.y() + 1));
  int konfig = 0;
  C->OnSpaltenKonfigurieren = [&](QObject *) { ++konfig; };
  C->Burger()->click();
  EXPECT_EQ(konfig, 1);
}

// ---------------------------------------------------------------------------------------------
// Entry area

TEST_F(Positionen, EingabebereichRechnetUndArtWechselt)
{
  Binden();
  EXPECT_EQ(C->LblPos()->text(), QStringLiteral("Neue Position"));
  EXPECT_EQ(C->Menge()->text(), QStringLiteral("1"));
  EXPECT_EQ(C->GewaehlterSteuerCode(), QStringLiteral("U19"));
  // Three times 9.99 is 29.97, less 10 % gives 26.973, rounded to 26.97. Gross is computed from
  // the rounded net: 26.97 * 1.19 = 32.0943, shown as 32,09.
  C->Menge()->setText(QStringLiteral("3"));
  C->Preis()->setText(QStringLiteral("9,99"));
  C->Rabatt()->setText(QStringLiteral("10"));
  EXPECT_EQ(C->Netto()->text(), QStringLiteral("26,97"));
  EXPECT_EQ(C->Brutto()->text(), QStringLiteral("32,09"));

  // Typing a digit must not select the entry "7 %", so the code stays U19.
  QTest::keyClicks(C->Steuer(), QStringLiteral("7"));
  EXPECT_EQ(C->GewaehlterSteuerCode(), QStringLiteral("U19"));
  C->Art()->setCurrentIndex(C->ArtIndex(QStringLiteral("kopf")));
  EXPECT_TRUE(C->NettoBox()->isHidden());
  EXPECT_FALSE(C->Preis()->isEnabled() || C->Menge()->isEnabled() || C->Steuer()->isEnabled());
  EXPECT_FALSE(C->Artikelfeld()->Bearbeitbar());
  C->Art()->setCurrentIndex(C->ArtIndex(QStringLiteral("artikel")));
  EXPECT_FALSE(C->NettoBox()->isHidden());
  EXPECT_TRUE(C->Preis()->isEnabled());

  // Article data from the host; a not-found answer changes nothing.
  bool gefunden = false;
  // The handler fills all the values even when it reports "not found". That makes the first call
  // below prove that AGefunden decides, not whether the values are empty.
  C->OnArtikelDaten = [&](QObject *, const QString &ANr, QString &ABez, QString &AZus, QString &AEinh, QString &ASteuer,
                          double &APreis, bool &AGefunden) {
    ABez = QStringLiteral("Schraube ") + ANr;
    AZus = QStringLiteral("<p>verzinkt</p>");
    AEinh = QStringLiteral("Stk");
    ASteuer = QStringLiteral("U7");
    APreis = 0.5;
    AGefunden = gefunden;
  };
  C->Artikelfeld()->ZeileUebernehmen({QStringLiteral("a1"), QStringLiteral("Schraube"), QStringLiteral("S-1"), QString()});
  EXPECT_EQ(C->Bezeichnung()->text(), QString());
  gefunden = true;
  // The handler receives the third field of the row, the article number S-2, as the resulting text
  // "Schraube S-2" shows. The id a2 is not what the host is asked for.
  C->Artikelfeld()->ZeileUebernehmen({QStringLiteral("a2"), QStringLiteral("Schraube"), QStringLiteral("S-2"), QString()});
  EXPECT_EQ(C->Bezeichnung()->text(), QStringLiteral("Schraube S-2"));
  EXPECT_EQ(C->Preis()->text(), QStringLiteral("0,50"));
  EXPECT_EQ(C->Einheit()->currentText(), QStringLiteral("Stk"));
  EXPECT_EQ(C->GewaehlterSteuerCode(), QStringLiteral("U7"));
  EXPECT_EQ(C->Zusatzfeld()->Wert(), QStringLiteral("<p>verzinkt</p>"));
  // Quantity 3 and discount 10 remain from the steps above, only the price is replaced: 3 * 0.50 =
  // 1.50, less 10 % is 1.35.
  EXPECT_EQ(C->Netto()->text(), QStringLiteral("1,35"));

  // Escape in a new entry empties it.
  QTest::keyClick(C->Bezeichnung(), Qt::Key_Escape);
  EXPECT_EQ(C->Bezeichnung()->text(), QString());
  EXPECT_EQ(C->Artikelfeld()->Wert(), QString());

  C->SetBearbeitbar(false);
  EXPECT_FALSE(C->Bezeichnung()->isEnabled() || C->BtnNeu()->isEnabled() || C->BtnUebernehmen()->isEnabled() ||
               C->Art()->isEnabled() || C->BtnDetails()->isEnabled());
}

TEST_F(Positionen, ZeileBearbeitenUndVerwerfen)
{
  const QString id = T.Hinzu({{"pos_number", "1"}, {"pos_type", "artikel"}, {"description", "Alt"}, {"quantity", "2.5"},
                              {"unit_price", "1234.5"}, {"discount", "0"}, {"tax_code", "V19"}, {"article_number", "A-1"}});
  Binden();
  // Selecting a row in the grid is what loads it into the entry area; no further call is needed.
  C->Grid()->selectRow(0);
  EXPECT_EQ(C->AktuelleId(), id);
  EXPECT_EQ(C->LblPos()->text(), QStringLiteral("Position 1 bearbeiten"));
  EXPECT_EQ(C->Menge()->text(), QStringLiteral("2,5"));
  EXPECT_EQ(C->Preis()->text(), QStringLiteral("1.234,50"));
  EXPECT_EQ(C->Rabatt()->text(), QString());
  // V19 shares its combo entry with U19, so this guards against the row's code being replaced
  // merely by opening it.
  EXPECT_EQ(C->GewaehlterSteuerCode(), QStringLiteral("V19"));
  EXPECT_EQ(C->Artikelfeld()->Wert(), QStringLiteral("A-1"));
  EXPECT_TRUE(C->BtnLoeschen()->isEnabled());
  C->Bezeichnung()->setText(QStringLiteral("geändert"));
  // In an existing row Escape brings back the stored values and keeps the row selected, whereas in
  // a new entry it empties the fields.
  QTest::keyClick(C->Bezeichnung(), Qt::Key_Escape);
  EXPECT_EQ(C->Bezeichnung()->text(), QStringLiteral("Alt"));
  EXPECT_EQ(C->AktuelleId(), id);
}

// The entry area shows a position in the user's form and reads it back in that form: a German
// "1.234" is a thousand and more, an English "1,234.50" is not one and a quarter.
TEST_F(Positionen, EingabebereichLiestDieFormDesBenutzers)
{
  const QString id = T.Hinzu({{"pos_number", "1"}, {"pos_type", "artikel"}, {"description", "Tausend"}, {"quantity", "1234"},
                              {"unit_price", "1234.5"}, {"discount", "0"}, {"tax_code", "U0"}, {"article_number", "A-1"}});
  struct Sicht {
    // Menge and Preis are the texts expected on screen, NeuerPreis is what gets typed, and
    // Gespeichert and Netto are what must arrive in the table. Stored values use a decimal point
    // without grouping in both languages.
    TFormatSettings Einstellungen;
    const char *Menge, *Preis, *NeuerPreis, *Gespeichert, *Netto;
  };
  // The passes build on each other: the German one stores 1234.5, and the English one expects to
  // see it as 1,234.50. The net totals are 1234 * 1234.5 = 1523373 and 1234 * 2345.75 = 2894655.5.
  const Sicht sichten[] = {
      {GermanFormatSettings(), "1.234", "1.234,50", "1.234,5", "1234.5", "1523373"},
      {EnglishFormatSettings(), "1,234", "1,234.50", "2,345.75", "2345.75", "2894655.5"},
  };
  for (const Sicht &s : sichten) {
    // The settings must change before the row is selected, because the fields are filled in the
    // form valid at that moment.
    SetFormatSettings(s.Einstellungen);
    Binden();
    C->Grid()->selectRow(0);
    ASSERT_EQ(C->AktuelleId(), id);
    EXPECT_EQ(C->Menge()->text(), QLatin1String(s.Menge));
    EXPECT_EQ(C->Preis()->text(), QLatin1String(s.Preis));
    C->Preis()->setText(QLatin1String(s.NeuerPreis));
    EXPECT_TRUE(C->Uebernehmen());
    EXPECT_EQ(T.Wert(id, "quantity"), QStringLiteral("1234")) << s.Menge;
    EXPECT_EQ(T.Wert(id, "unit_price"), QLatin1String(s.Gespeichert)) << s.NeuerPreis;
    EXPECT_EQ(T.Wert(id, "net_total"), QLatin1String(s.Netto)) << s.NeuerPreis;
  }
  // The format settings are global, so the German form is put back for the tests that follow.
  SetFormatSettings(GermanFormatSettings());
}

// ---------------------------------------------------------------------------------------------
// Saving

TEST_F(Positionen, NeuePositionSpeichern)
{
  // The new row gets the highest existing number plus one, 8 after 7, and not the number of rows
  // plus one.
  T.Hinzu({{"pos_number", "7"}, {"pos_type", "artikel"}, {"description", "sieben"}});
  Binden();
  C->Bezeichnung()->setText(QStringLiteral("  Neu  "));
  C->Menge()->setText(QStringLiteral("2"));
  C->Preis()->setText(QStringLiteral("10"));
  C->Rabatt()->setText(QStringLiteral("5"));
  C->Einheit()->setEditText(QStringLiteral(" Stk "));
  // Return in the description field saves, just like the button. The text is trimmed on the way,
  // so "  Neu  " is stored as Neu.
  QTest::keyClick(C->Bezeichnung(), Qt::Key_Return);
  EXPECT_EQ(T.Aufrufe, QStringList({"einfuegen", "laden"}));
  EXPECT_EQ(Geaendert, 1);
  const QString id = T.Zeilen.back().Id;
  // Two at 10 less 5 % give a net of 19, and 19 * 1.19 = 22.61 gross. The tax rate is stored
  // beside the code, and the parent key comes from Binden.
  const std::pair<const char *, const char *> erwartet[] = {
      {"document_id", "B1"}, {"pos_number", "8"},  {"pos_level", "0"},   {"pos_type", "artikel"},  {"description", "Neu"},
      {"quantity", "2"},     {"unit", "Stk"},      {"unit_price", "10"}, {"discount", "5"},        {"tax_code", "U19"},
      {"tax_rate", "19"},    {"net_total", "19"},  {"gross_total", "22.61"}};
  for (const auto &[k, v] : erwartet)
    EXPECT_EQ(T.Wert(id, QLatin1String(k)), QLatin1String(v)) << k;
  // Back to an empty new position.
  EXPECT_EQ(C->AktuelleId(), QString());
  EXPECT_EQ(C->Bezeichnung()->text(), QString());

  // Nothing to save: a message, no write.
  T.Aufrufe.clear();
  // The quantity of 1 that a new entry starts with does not count as input; an article or a
  // description is required.
  EXPECT_FALSE(C->Uebernehmen());
  EXPECT_TRUE(T.Aufrufe.isEmpty());
  EXPECT_EQ(D.Protokoll.last(), QStringLiteral("info: Bitte einen Artikel wählen oder eine Bezeichnung eingeben."));

  // A heading is saved with zeros and empty article, unit and tax code.
  C->Art()->setCurrentIndex(C->ArtIndex(QStringLiteral("kopf")));
  // Setting text from code works on disabled fields too, so 4 and 3 really are in the fields. The
  // zeros expected below show that the kind decides what is stored, not the field contents.
  C->Menge()->setText(QStringLiteral("4"));
  C->Preis()->setText(QStringLiteral("3"));
  C->Artikelfeld()->Zuordnen(QStringLiteral("X"), QStringLiteral("X"));
  EXPECT_TRUE(C->Uebernehmen());
  const QString kopf = T.Zeilen.back().Id;
  EXPECT_EQ(T.Wert(kopf, "pos_number"), QStringLiteral("9"));
  for (const char *k : {"quantity", "unit_price", "discount", "tax_rate", "net_total", "gross_total"})
    EXPECT_EQ(T.Wert(kopf, QLatin1String(k)), QStringLiteral("0")) << k;
  for (const char *k : {"article_number", "unit", "tax_code"})
    EXPECT_EQ(T.Wert(kopf, QLatin1String(k)), QString()) << k;
}

// Text that is no number in quantity, price or discount, or an article text that names no article,
// refuses the position: nothing is written, the text stays marked with the reason and the first
// bad field takes the focus. A corrected entry is saved and loses its mark.
TEST_F(Positionen, FalscheEingabenWerdenMarkiertUndNichtGespeichert)
{
  Fenster.show();
  // Focus is only reported inside an active window, and hasFocus is checked further down.
  QApplication::setActiveWindow(&Fenster);
  const QString alt = T.Hinzu({{"pos_number", "1"}, {"pos_type", "artikel"}, {"description", "Alt"}, {"quantity", "3"},
                               {"unit_price", "2"}, {"discount", "0"}, {"tax_code", "U19"}});
  struct Fall { const char *Feld; const char16_t *Text; const char16_t *Grund; };
  const Fall faelle[] = {
      {"menge", u"abc", u"Keine gültige Zahl: abc"},
      {"preis", u"12,5x", u"Keine gültige Zahl: 12,5x"},
      {"rabatt", u"zehn", u"Keine gültige Zahl: zehn"},
  };
  // New and existing positions are saved by different hooks, insert and update, so both have to be
  // refused for each bad field.
  for (const bool neu : {true, false})
    for (const Fall &f : faelle) {
      SCOPED_TRACE(std::string(f.Feld) + (neu ? " neu" : " alt"));
      // Binding again empties the call log and returns to a new entry, so nothing from the
      // previous case carries over.
      Binden();
      if (neu) {
        C->Bezeichnung()->setText(QStringLiteral("Neu"));
        C->Menge()->setText(QStringLiteral("2"));
        C->Preis()->setText(QStringLiteral("10"));
      } else {
        C->Grid()->selectRow(0);
        ASSERT_EQ(C->AktuelleId(), alt);
      }
      TKivERPEdit *feld = f.Feld == std::string("menge") ? C->Menge() : f.Feld == std::string("preis") ? C->Preis() : C->Rabatt();
      feld->setFocus();
      feld->setText(QString::fromUtf16(f.Text));
      // setText does not emit editingFinished, so the signal is sent by hand to imitate the user
      // leaving the field.
      emit feld->editingFinished();
      EXPECT_EQ(ERPFeldFehler(feld), QString::fromUtf16(f.Grund)) << "marked when left";
      // The focus is moved away first; only then does hasFocus below prove that Uebernehmen
      // brought it back to the bad field.
      C->Bezeichnung()->setFocus();
      const int zeilen = T.Zeilen.size();
      // A copy of the stored cells, taken before the attempt, to compare with the row afterwards.
      const QStringList gespeichert = T.Suchen(alt)->Zellen;
      EXPECT_FALSE(C->Uebernehmen());
      EXPECT_EQ(T.Aufrufe, QStringList()) << "nothing written";
      EXPECT_EQ(T.Zeilen.size(), zeilen);
      EXPECT_EQ(T.Suchen(alt)->Zellen, gespeichert);
      EXPECT_EQ(D.Protokoll.last(), QStringLiteral("info: ") + QString::fromUtf16(f.Grund));
      EXPECT_EQ(feld->text(), QString::fromUtf16(f.Text));
      EXPECT_TRUE(feld->hasFocus());
      // 4 is valid as a quantity, a price and a discount, so one correction serves all three
      // cases.
      feld->setText(QStringLiteral("4"));
      EXPECT_TRUE(C->Uebernehmen());
      EXPECT_TRUE(ERPFeldFehler(feld).isEmpty());
    }

  // An article text that names no article refuses as well; its value stays empty.
  Binden();
  // The source offers only A-1 and A-2. The typed A-9 matches neither and is resolved when the
  // focus leaves the field, so the error is already there before Uebernehmen is called.
  C->Artikelfeld()->OnVorschlaege = [](QObject *, const QString &, int, TKivERPLookupZeilen &AZeilen, bool &) {
    AZeilen << TKivERPLookupZeile{QStringLiteral("a1"), QStringLiteral("Schraube"), QStringLiteral("A-1"), QString()}
            << TKivERPLookupZeile{QStringLiteral("a2"), QStringLiteral("Mutter"), QStringLiteral("A-2"), QString()};
  };
  C->Artikelfeld()->Edit()->setFocus();
  C->Artikelfeld()->Edit()->setText(QStringLiteral("A-9"));
  C->Bezeichnung()->setFocus();
  ASSERT_EQ(C->Artikelfeld()->Fehler(), QStringLiteral("Kein passender Eintrag: A-9"));
  C->Bezeichnung()->setText(QStringLiteral("Neu"));
  EXPECT_FALSE(C->Uebernehmen());
  EXPECT_EQ(D.Protokoll.last(), QStringLiteral("info: Kein passender Eintrag: A-9"));
  EXPECT_TRUE(T.Aufrufe.isEmpty());
}

TEST_F(Positionen, UnterpositionenUndEbenen)
{
  T.Hinzu({{"pos_number", "1"}, {"pos_level", "0"}, {"pos_type", "artikel"}, {"description", "Kopf"}});
  T.Hinzu({{"pos_number", "2"}, {"pos_level", "1"}, {"pos_type", "unter"}, {"description", "U"}});
  Binden();
  // A new sub-position with no row selected: one below the last row.
  C->Art()->setCurrentIndex(C->ArtIndex(QStringLiteral("komponente")));
  C->Bezeichnung()->setText(QStringLiteral("Teil"));
  ASSERT_TRUE(C->Uebernehmen());
  const QString teil = T.Zeilen.back().Id;
  EXPECT_EQ(T.Wert(teil, "pos_level"), QStringLiteral("2"));
  // The saved row is shown again (its head has no price to recompute).
  EXPECT_EQ(C->AktuelleId(), teil);

  // Changing a sub-position into an article position writes level 0; another sub kind keeps it.
  C->ZeileWaehlen(teil);
  C->Art()->setCurrentIndex(C->ArtIndex(QStringLiteral("unter")));
  T.Aufrufe.clear();
  ASSERT_TRUE(C->Uebernehmen());
  EXPECT_EQ(T.Aufrufe.first(), QStringLiteral("aktualisieren ") + teil);
  EXPECT_EQ(T.Wert(teil, "pos_level"), QStringLiteral("2"));
  C->ZeileWaehlen(teil);
  // A kind that is no sub-position cannot stay below a head, so the level goes from 2 to 0 in the
  // same update.
  C->Art()->setCurrentIndex(C->ArtIndex(QStringLiteral("artikel")));
  ASSERT_TRUE(C->Uebernehmen());
  EXPECT_EQ(T.Wert(teil, "pos_level"), QStringLiteral("0"));
}

TEST_F(Positionen, StuecklisteUndHauptpreis)
{
  T.Hinzu({{"pos_number", "5"}, {"pos_type", "text"}, {"description", "Vorweg"}});
  Binden();
  QStringList gefragt;
  C->OnStueckliste = [&](QObject *, const QString &ANr, TKivERPStuecklistenZeilen &AK) {
    gefragt << ANr;
    // An entry starts with level, number, name, unit, quantity per head, price and tax code.
    // Levels are relative to the head, and the list is already flat: Speiche is on level 2 below
    // Rad.
    AK = {{1, "K-1", "Rahmen", "Stk", 1, 10, "U19", 0}, {1, "K-2", "Rad", "Stk", 2, 2.5, "U7", 0},
          {2, "K-3", "Speiche", "Stk", 3, 0.5, "U19", 0}};
  };
  C->Artikelfeld()->Zuordnen(QStringLiteral("FAHRRAD"), QStringLiteral("Fahrrad"));
  C->Bezeichnung()->setText(QStringLiteral("Fahrrad"));
  C->Menge()->setText(QStringLiteral("2"));
  C->Preis()->setText(QStringLiteral("20"));
  ASSERT_TRUE(C->Uebernehmen());
  EXPECT_EQ(gefragt, QStringList({"FAHRRAD"}));
  // The order is fixed: the head is inserted and loaded, then the components are inserted and
  // loaded, and only then is the head's price updated. The price is the sum of the stored
  // components, so it cannot be worked out earlier.
  EXPECT_EQ(T.Aufrufe, QStringList({"einfuegen", "laden", "einfuegen", "einfuegen", "einfuegen", "laden",
                                    "aktualisieren " + T.Zeilen[1].Id, "laden"}));
  ASSERT_EQ(T.Zeilen.size(), 5);
  const QString kopf = T.Zeilen[1].Id;
  struct {
    const char *Nr, *Level, *Menge, *Netto, *Brutto;
  } komp[] = {{"7", "1", "2", "20", "23.8"}, {"8", "1", "4", "10", "10.7"}, {"9", "2", "6", "3", "3.57"}};
  for (int i = 0; i < 3; ++i) {
    const QString id = T.Zeilen[2 + i].Id;
    EXPECT_EQ(T.Wert(id, "pos_number"), QLatin1String(komp[i].Nr));
    EXPECT_EQ(T.Wert(id, "pos_level"), QLatin1String(komp[i].Level));
    EXPECT_EQ(T.Wert(id, "pos_type"), QStringLiteral("komponente"));
    EXPECT_EQ(T.Wert(id, "quantity"), QLatin1String(komp[i].Menge));
    EXPECT_EQ(T.Wert(id, "net_total"), QLatin1String(komp[i].Netto));
    EXPECT_EQ(T.Wert(id, "gross_total"), QLatin1String(komp[i].Brutto));
    EXPECT_EQ(T.Wert(id, "discount"), QStringLiteral("0"));
  }
  // Components of 33 net for two heads: 16.50 each instead of 20.
  EXPECT_EQ(T.Wert(kopf, "pos_number"), QStringLiteral("6"));
  EXPECT_EQ(T.Wert(kopf, "unit_price"), QStringLiteral("16.5"));
  EXPECT_EQ(T.Wert(kopf, "net_total"), QStringLiteral("33"));
  // The head applies its own tax code to the new net, 33 * 1.19 = 39.27. This differs from the sum
  // of the components' gross amounts, 38.07, because one of them is taxed at 7 %.
  EXPECT_EQ(T.Wert(kopf, "gross_total"), QStringLiteral("39.27"));
  ASSERT_EQ(D.Protokoll.size(), 2);
  EXPECT_EQ(D.Protokoll[0], QStringLiteral("frage: Der Artikel FAHRRAD hat eine Stückliste mit 3 Komponenten (alle Ebenen).\r\n"
                                           "Komponenten als Unterpositionen einfügen?"));
  // The question names the position by its label 1, although its stored number is 6: the text line
  // before it takes no label.
  EXPECT_EQ(D.Protokoll[1], QStringLiteral("frage: Die Komponenten ergeben netto 33,00.\r\n"
                                           "Preis der Hauptposition 1 neu berechnen (20,00 -> 16,50 je Einheit)?"));
  // One step each for the new head, the inserted components and the updated price.
  EXPECT_EQ(Geaendert, 3);
  EXPECT_EQ(C->AktuelleId(), QString());

  // A changed component offers the head's price again; No leaves the head as it is.
  D.Protokoll.clear();
  D.Nein = true;
  C->ZeileWaehlen(T.Zeilen[2].Id);
  C->Preis()->setText(QStringLiteral("11"));
  T.Aufrufe.clear();
  ASSERT_TRUE(C->Uebernehmen());
  EXPECT_EQ(T.Aufrufe, QStringList({"aktualisieren " + T.Zeilen[2].Id, "laden"}));
  ASSERT_EQ(D.Protokoll.size(), 1);
  // The component now costs 2 * 11 = 22, so the sum is 22 + 10 + 3 = 35, and 35 / 2 = 17.50 for
  // each head.
  EXPECT_TRUE(D.Protokoll[0].contains(QStringLiteral("(16,50 -> 17,50 je Einheit)")));
  EXPECT_EQ(T.Wert(kopf, "unit_price"), QStringLiteral("16.5"));
  EXPECT_EQ(C->AktuelleId(), T.Zeilen[2].Id);

  // Answering no to the bill of material inserts nothing.
  T.Aufrufe.clear();
  C->NeuePosition();
  C->Artikelfeld()->Zuordnen(QStringLiteral("FAHRRAD"), QStringLiteral("Fahrrad"));
  // Nein is still set, so the question is refused. Only the head is written, and saving still
  // counts as successful.
  ASSERT_TRUE(C->Uebernehmen());
  EXPECT_EQ(T.Aufrufe, QStringList({"einfuegen", "laden"}));
}

TEST_F(Positionen, LoeschenUndFehler)
{
  const QString kopf = T.Hinzu({{"pos_number", "1"}, {"pos_level", "0"}, {"pos_type", "artikel"}, {"description", "K"}});
  const QString u1 = T.Hinzu({{"pos_number", "2"}, {"pos_level", "1"}, {"pos_type", "unter"}, {"description", "U"}});
  Binden();
  C->ZeileWaehlen(kopf);
  // With a refused question not even a reload may happen, so the call log has to stay empty.
  D.Nein = true;
  C->LoeschenClick();
  EXPECT_TRUE(T.Aufrufe.isEmpty());
  D.Nein = false;
  C->BtnLoeschen()->click();
  EXPECT_EQ(T.Aufrufe, QStringList({"loeschen " + kopf, "laden"}));
  EXPECT_EQ(D.Protokoll.last(), QStringLiteral("frage: Position wirklich löschen?"));
  ASSERT_EQ(C->Daten().Zeilen.size(), 1);
  EXPECT_EQ(C->Daten().Zeilen[0].Id, u1);  // the sub-position stays
  EXPECT_EQ(Geaendert, 1);

  // A stale row version: reported, nothing counted as saved.
  C->ZeileWaehlen(u1);
  // The control still holds the version it loaded. Changing the stored one imitates another user
  // who saved in the meantime.
  T.Suchen(u1)->RowVersion = 9;
  C->Bezeichnung()->setText(QStringLiteral("neu"));
  T.Aufrufe.clear();
  EXPECT_FALSE(C->Uebernehmen());
  // No "laden" follows the failed update; a reload would refill the entry area and lose what the
  // user typed.
  EXPECT_EQ(T.Aufrufe, QStringList({"aktualisieren " + u1}));
  EXPECT_EQ(D.Protokoll.last(), QStringLiteral("info: Position konnte nicht gespeichert werden: "
                                               "Der Datensatz wurde zwischenzeitlich geändert."));
  EXPECT_EQ(Geaendert, 1);
  EXPECT_EQ(C->Bezeichnung()->text(), QStringLiteral("neu"));  // the input is kept
  C->LoeschenClick();
  EXPECT_EQ(D.Protokoll.last(), QStringLiteral("info: Löschen fehlgeschlagen: Der Datensatz wurde zwischenzeitlich geändert."));
  EXPECT_EQ(T.Zeilen.size(), 1);
  EXPECT_EQ(Geaendert, 1);

  // Other exceptions pass on.
  ERPDatensatzAktualisierer = [](const QString &, const QString &, int32_t, const QStringList &) {
    throw std::runtime_error("kaputt");
  };
  EXPECT_THROW(C->Uebernehmen(), std::runtime_error);
  // No hook, or an empty id from the insert hook: false without a message.
  ERPDatensatzEinfueger = [](const QString &, const QStringList &) { return QString(); };
  C->NeuePosition();
  C->Bezeichnung()->setText(QStringLiteral("x"));
  // The count is taken before the call because an empty id is expected to fail silently, unlike a
  // version conflict.
  const int meldungen = D.Protokoll.size();
  EXPECT_FALSE(C->Uebernehmen());
  EXPECT_EQ(D.Protokoll.size(), meldungen);
}

TEST_F(Positionen, VerschiebenInBloecken)
{
  // 1, 2 (with 2.1, 2.2), 3
  const QString a = T.Hinzu({{"pos_number", "1"}, {"pos_level", "0"}, {"pos_type", "artikel"}, {"pos_label", "1"}});
  const QString b = T.Hinzu({{"pos_number", "2"}, {"pos_level", "0"}, {"pos_type", "artikel"}, {"pos_label", "2"}});
  const QString b1 = T.Hinzu({{"pos_number", "3"}, {"pos_level", "1"}, {"pos_type", "unter"}, {"pos_label", "2.1"}});
  const QString b2 = T.Hinzu({{"pos_number", "4"}, {"pos_level", "1"}, {"pos_type", "unter"}, {"pos_label", "2.2"}});
  const QString c = T.Hinzu({{"pos_number", "5"}, {"pos_level", "0"}, {"pos_type", "artikel"}, {"pos_label", "3"}});
  Binden();
  // Shows a row as id=number/label from cells 1 and 4, so one comparison covers order, renumbering
  // and relabelling.
  auto reihenfolge = [&] {
    QStringList r;
    for (const auto &z : C->Daten().Zeilen)
      r << z.Id + QLatin1Char('=') + z.Zellen[1] + QLatin1Char('/') + z.Zellen[4];
    return r;
  };
  C->ZeileWaehlen(a);
  // The first row has nothing above it, so nothing is written and nothing is reloaded.
  C->Verschieben(-1);
  EXPECT_TRUE(T.Aufrufe.isEmpty());

  // Down past the block of 2: the whole block moves above.
  C->BtnRunter()->click();
  EXPECT_EQ(reihenfolge(), QStringList({b + "=1/1", b1 + "=2/1.1", b2 + "=3/1.2", a + "=4/2", c + "=5/3"}));
  // Rows are written in their new order, and the whole list is written: c is updated too, although
  // it keeps number 5 and label 3.
  EXPECT_EQ(T.Aufrufe, QStringList({"aktualisieren " + b, "aktualisieren " + b1, "aktualisieren " + b2,
                                    "aktualisieren " + a, "aktualisieren " + c, "laden"}));
  EXPECT_EQ(C->AktuelleId(), a);
  EXPECT_EQ(Geaendert, 1);

  // Up with the block: 2.x moves with its head above 1.
  C->ZeileWaehlen(c);
  // The neighbour above c is now a, a plain position, so they simply change places and the block
  // of b stays where it is.
  C->Verschieben(-1);
  EXPECT_EQ(reihenfolge(), QStringList({b + "=1/1", b1 + "=2/1.1", b2 + "=3/1.2", c + "=4/2", a + "=5/3"}));
  C->ZeileWaehlen(b);
  C->Verschieben(1);
  EXPECT_EQ(reihenfolge(), QStringList({c + "=1/1", b + "=2/2", b1 + "=3/2.1", b2 + "=4/2.2", a + "=5/3"}));
  // A sub-position moves among its siblings only.
  C->ZeileWaehlen(b2);
  C->Verschieben(-1);
  EXPECT_EQ(reihenfolge(), QStringList({c + "=1/1", b + "=2/2", b2 + "=3/2.1", b1 + "=4/2.2", a + "=5/3"}));
  T.Aufrufe.clear();
  // The row is already the first below its head. Moving it further would take it out of the block,
  // so nothing is written.
  C->Verschieben(-1);
  EXPECT_TRUE(T.Aufrufe.isEmpty());

  // A stale version stops the writing; the list shows what the server holds.
  T.Suchen(b)->RowVersion = 42;
  C->ZeileWaehlen(a);
  T.Aufrufe.clear();
  C->Verschieben(-1);
  EXPECT_EQ(T.Aufrufe, QStringList({"aktualisieren " + c, "aktualisieren " + a, "aktualisieren " + b, "laden"}));
  EXPECT_TRUE(D.Protokoll.last().startsWith(QStringLiteral("info: Verschieben fehlgeschlagen: ")));
  EXPECT_EQ(C->Daten().Zeilen.size(), 5);
}

TEST_F(Positionen, DetailsDialogUndRecht)
{
  const QString id = T.Hinzu({{"pos_number", "1"}, {"pos_type", "artikel"}, {"description", "Alt"}});
  Binden();
  EXPECT_FALSE(C->BtnDetails()->isEnabled());  // no record dialog hook
  QStringList geoeffnet;
  bool ok = false;
  ERPDatensatzDialogOeffner = [&](const QString &AModul, const QString &AFeld, const QString &AParent, const QString &AId) {
    geoeffnet << AModul + "|" + AFeld + "|" + AParent + "|" + AId;
    if (ok)
      T.Suchen(id)->Zellen[6] = QStringLiteral("im Dialog");
    return ok;
  };
  // Whether a record dialog exists is looked at when loading, so installing the hook alone does
  // not enable the button.
  C->Laden();
  EXPECT_TRUE(C->BtnDetails()->isEnabled());
  C->ZeileWaehlen(id);
  C->BtnDetails()->click();
  EXPECT_EQ(geoeffnet, QStringList({"positionen|document_id|B1|" + id}));
  // A cancelled dialog returns false and must not count as a change.
  EXPECT_EQ(Geaendert, 0);
  ok = true;
  T.Aufrufe.clear();
  C->DetailsOeffnen();
  EXPECT_EQ(T.Aufrufe, QStringList({"laden"}));
  EXPECT_EQ(Geaendert, 1);
  EXPECT_EQ(C->Bezeichnung()->text(), QStringLiteral("im Dialog"));
  // A new position opens the dialog with an empty id.
  C->NeuePosition();
  C->DetailsOeffnen();
  EXPECT_EQ(geoeffnet.last(), QStringLiteral("positionen|document_id|B1|"));
  ERPDatensatzDialogOeffner = nullptr;

  // A refused right: hidden (rmVerbergen) or read-only (rmDeaktivieren).
  ERPRechtPruefer = [](const QString &) { return false; };
  C->SetERPRecht(QStringLiteral("belege:bearbeiten"));
  C->SetERPRechteModus(TKivERPRechteModus::rmDeaktivieren);
  C->ERPAnwenden();
  EXPECT_FALSE(C->Bearbeitbar());
  EXPECT_FALSE(C->BtnUebernehmen()->isEnabled());
  // The right also stops the method itself, so a refused save does not depend on the button being
  // disabled.
  EXPECT_FALSE(C->Uebernehmen());
  Fenster.show();
  // No mode is set here, so hiding is the default of this control, while the label disables by
  // default. The object is destroyed at the end of the test, before Fenster, and leaves its
  // parent's child list by itself.
  P versteckt(&Fenster);
  // It is shown first, in a window that is already visible; otherwise isVisible would be false
  // even without the right being applied.
  versteckt.show();
  versteckt.SetERPRecht(QStringLiteral("belege:bearbeiten"));
  versteckt.ERPAnwenden();
  EXPECT_FALSE(versteckt.isVisible());
  ERPRechtPruefer = nullptr;
}

} // namespace
