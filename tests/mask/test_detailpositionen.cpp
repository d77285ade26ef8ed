// Line items and the bill of materials in the detail mask: the tax rates, units, column formats
// and article data the mask gives a line-items editor, the editor's stored sort, columns and
// widths, a saved line item dropping the cached child rows, and the bill-of-materials grid, on
// hooks that play the workspace; then, end to end against a real kivERPServer with the
// workspace's own hooks, a document mask whose line items are added and changed through the
// editor, saved and read back from the server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTableView>

#include <map>

#include "DetailTestHilfe.h"
#include "MaskeServerSuite.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "controls/kivERP.Basis.h"
#include "controls/kivERP.ComboBox.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.FlachKnopf.h"
#include "controls/kivERP.Grid.h"
#include "controls/kivERP.Positionen.h"
#include "controls/kivERP.Suchfeld.h"
#include "controls/uERPDetailLayout.h"
#include "core/uERPModules.h"
#include "core/uERPZahlen.h"
#include "mask/uERPDetailFrame.h"
#include "mask/uERPSuchfeldBindung.h"
#include "platform/rtl/Exception.h"
#include "common/kivSatzHooks.h"

using namespace kivTest;

namespace {

// Tables by module for ERPDetailTabellenLader; a module it does not hold answers false.
struct TTabelle {
  QStringList Spalten;
  QList<QStringList> Zeilen;
};
// Takes the tables by value and copies them into the loader, so a test can pass a temporary.
// AAufrufe is kept as a bare pointer: the list it points to has to live as long as the loader can
// still be asked. A second call replaces the loader with all its tables, it does not add to them.
void TabellenInstallieren(std::map<QString, TTabelle> ATabellen, QStringList *AAufrufe = nullptr)
{
  ERPDetailTabellenLader = [ATabellen, AAufrufe](const QString &AModul, const QString &AFeld, const QString &AWert,
                                                 int AMax, QStringList &ASpalten, QList<QStringList> &AZeilen) {
    // Logged before the module is looked up, so a question for an unknown module shows up in the
    // list too. AMax appears here and nowhere else: the loader does not cut its answer to that
    // number of rows.
    if (AAufrufe != nullptr)
      AAufrufe->append(QStringLiteral("%1|%2|%3|%4").arg(AModul, AFeld, AWert).arg(AMax));
    const auto it = ATabellen.find(AModul);
    if (it == ATabellen.end())
      return false;
    ASpalten = it->second.Spalten;
    AZeilen.clear();
    // The field name must match a heading in exact case. A field the table lacks gives -1 and so
    // no rows, while an empty field name gives the whole table. A row shorter than the heading
    // list counts as having an empty cell there, because value() does not fail outside the list.
    const int i = ASpalten.indexOf(AFeld);
    for (const QStringList &z : it->second.Zeilen)
      if (AFeld.isEmpty() || (i >= 0 && z.value(i) == AWert))
        AZeilen << z;
    // True means the table is known, even when no row matched. Callers can tell that apart from
    // the false of an unknown module, which leaves their output lists untouched.
    return true;
  };
}

// User settings and tenant defaults in memory.
struct TEinstellungen {
  std::map<QString, QString> Benutzer, Standard;
  // The hooks capture this, so the object must stay where it is and outlive whatever still reads
  // or writes settings through them. In the test it is declared before the mask and is therefore
  // destroyed after it.
  void Installieren()
  {
    ERPDetailEinstellungLesen = [this](const QString &AKey, bool AStandard, QString &AWert) {
      const auto &m = AStandard ? Standard : Benutzer;
      const auto it = m.find(AKey);
      // A key that was never written reads as an empty text, just like a key stored empty. A
      // caller can therefore take empty as "nothing set", but cannot learn from it whether the key
      // exists.
      AWert = it == m.end() ? QString() : it->second;
    };
    ERPDetailEinstellungSchreiben = [this](const QString &AKey, const QString &AWert, bool AStandard) {
      (AStandard ? Standard : Benutzer)[AKey] = AWert;
    };
  }
};

// AParent goes unparsed into GridParentFeld. The tests below use three forms of it: empty, a bare
// child column, and a child column set equal to a record column with further conditions after
// semicolons.
TERPFieldLayout PositionenObjekt(const QString &AKey, const QString &AModul, const QString &AParent)
{
  TERPFieldLayout f = Objekt(AKey, QStringLiteral("positionen"), 60);
  f.X = 10;
  f.W = 1100;
  f.H = 520;
  f.GridModul = AModul;
  f.GridParentFeld = AParent;
  return f;
}

// --- tax rates, units, column formats -----------------------------------------------------------

TEST(DetailPositionen, SteuersaetzeNachArtUndSatz)
{
  THookSicherung sicherung;
  TFrameERPDetail frame;
  EXPECT_TRUE(frame.Steuersaetze().empty());  // no hook, no rates
  TabellenInstallieren({{QStringLiteral("steuerschluessel"),
                         {{"flag", "description", "rate", "tax_type"},
                          {{"1", "Umsatzsteuer 7 %", "", "U"},
                           {"3", "Umsatzsteuer 19 %", "19,00", "U"},
                           {"V", "Vorsteuer 19 %", "19", "V"},
                           {"4", "EU-Lieferung", "0", ""},
                           {"8", "alt-16 %", "16", "U"},
                           {"9", "gesperrt", "", "U"},
                           {" ", "leer", "5", "U"},
                           {"5", "Umsatzsteuer 19 % neu", "19", "umsatzsteuer"},
                           {"6", "Reverse Charge 13b", "", "u"},
                           {"7", "steuerfrei drittland", "", ""},
                           {"10", "Ohne Zahl", "", ""},
                           {"11"},  // no description cell: the code stands in, rate from it: 0
                           {}}}}});
  QStringList r;
  for (const TKivERPSteuersatz &s : frame.Steuersaetze())
    r << QStringLiteral("%1:%2:%3").arg(s.Code, s.Bezeichnung).arg(s.Prozent);
  // Ordered by falling rate, then by code as text, which is why 10 and 11 stand before 4. The
  // comma in 19,00 is read as a decimal point and the 7 of code 1 comes from its description.
  // Missing are V with its input tax type, the blank code, the empty row, and codes 8 and 9,
  // although those two carry type U.
  EXPECT_EQ(r, QStringList({"3:Umsatzsteuer 19 %:19", "5:Umsatzsteuer 19 % neu:19", "1:Umsatzsteuer 7 %:7",
                            "10:Ohne Zahl:0", "11:11:0", "4:EU-Lieferung:0", "6:Reverse Charge 13b:0",
                            "7:steuerfrei drittland:0"}));

  // Without a flag column there are no rates; without a type column none is filtered out.
  TabellenInstallieren({{QStringLiteral("steuerschluessel"), {{"code", "description"}, {{"1", "19 %"}}}}});
  EXPECT_TRUE(frame.Steuersaetze().empty());
  // Headings in other capitals are still found. There is no rate column, so the 16 is taken from
  // the description, where no blank stands before the percent sign.
  TabellenInstallieren({{QStringLiteral("steuerschluessel"), {{"FLAG", "Description"}, {{"1", "Umsatzsteuer 16%"}}}}});
  ASSERT_EQ(frame.Steuersaetze().size(), 1u);
  EXPECT_EQ(frame.Steuersaetze()[0].Prozent, 16);
}

TEST(DetailPositionen, ProzentAusTextUndSondersteuer)
{
  // The number has to stand directly before a percent sign, with blanks allowed between them, and
  // the first such pair counts: "ab 5 % oder 7 %" gives 5. A percent sign without a number is
  // passed over, so "a% dann 7  %" still reaches 7. Comma and point both work as decimal sign, and
  // 0 stands for nothing found.
  const std::pair<const char *, double> faelle[] = {
      {"Umsatzsteuer 19 %", 19}, {"ermäßigt 7,5%", 7.5}, {"Satz1.5%", 1.5}, {"ab 5 % oder 7 %", 5},
      {"a% dann 7  %", 7},       {"% allein", 0},        {"kein Satz", 0},  {"", 0}};
  for (const auto &[text, wert] : faelle)
    EXPECT_DOUBLE_EQ(TFrameERPDetail::ProzentAusText(QString::fromUtf8(text)), wert) << text;
  // AUSLAND and drittland show that the country words match in any case. EU does not: "eu klein"
  // below is refused. A search for eu that ignored case would also hit the "neu" in a description
  // such as "Umsatzsteuer 19 % neu".
  for (const char *ja : {"EU-Lieferung", "§ 4 UStG", "Reverse 13b", "Nicht steuerbar", "AUSLAND", "drittland",
                         "Andere Leistung"})
    EXPECT_TRUE(TFrameERPDetail::IstSondersteuer(QString::fromUtf8(ja))) << ja;
  for (const char *nein : {"eu klein", "Umsatzsteuer 19 %", "13 B", ""})
    EXPECT_FALSE(TFrameERPDetail::IstSondersteuer(QString::fromUtf8(nein))) << nein;
}

TEST(DetailPositionen, EinheitenSortiertMitDoppelten)
{
  THookSicherung sicherung;
  TFrameERPDetail frame;
  // Two headings differ only in case, and the values come from the later one: the x of the first
  // column never appears in the result. Blanks around a unit are cut off, and an empty unit or a
  // row too short for the column is dropped.
  TabellenInstallieren({{QStringLiteral("einheiten"),
                         {{"abbreviation", "description", "Abbreviation"},
                          {{"x", "d", "Stk"}, {"", "d", "kg"}, {"", "d", " m "}, {"", "d", "stk"}, {"", "d", ""}, {"", "d"}}}}});
  // The order ignores case, otherwise the capital S would put Stk in front of kg. Stk and stk are
  // nevertheless kept as two units.
  EXPECT_EQ(frame.Einheiten(), QStringList({"kg", "m", "Stk", "stk"}));
  TabellenInstallieren({{QStringLiteral("einheiten"), {{"description"}, {{"Stk"}}}}});
  EXPECT_TRUE(frame.Einheiten().isEmpty());
  // With no tables installed the loader answers false, where the case before had a known table
  // without the needed column. Both must end in an empty list.
  TabellenInstallieren({});
  EXPECT_TRUE(frame.Einheiten().isEmpty());
}

TEST(DetailPositionen, SpaltenformateDerZahlenspalten)
{
  THookSicherung sicherung;
  TFrameERPDetail frame;
  const QString modul = QStringLiteral("test_positionen_formate");
  // No grid loader is installed yet, so the column names cannot be asked for and the result is
  // empty.
  EXPECT_EQ(frame.PositionenSpaltenformate(modul), QString());
  QStringList aufrufe;
  ERPGridDatenLader = [&](const QString &AModul, const QString &AFeld, const QString &AWert) {
    aufrufe << AModul + u'|' + AFeld + u'|' + AWert;
    TKivERPGridDaten d;
    d.Spalten = QStringList{"pos_number", "quantity", "unit_price", "net", "description", "discount"};
    return d;
  };
  // The four defaults cover the cases of the selection: currency and percent columns are reported,
  // the float column quantity is not. The -1 of net is passed on as it stands, and the left
  // alignment given for discount gives way to rechts.
  SetFeldVorgabe(modul, QStringLiteral("unit_price"), QStringLiteral("currency"), 2, QString());
  SetFeldVorgabe(modul, QStringLiteral("quantity"), QStringLiteral("float"), 3, QString());
  SetFeldVorgabe(modul, QStringLiteral("net"), QStringLiteral("currency"), -1, QString());
  SetFeldVorgabe(modul, QStringLiteral("discount"), QStringLiteral("percent"), 1, QStringLiteral("left"));
  EXPECT_EQ(frame.PositionenSpaltenformate(modul),
            QStringLiteral("unit_price=currency,2,rechts;net=currency,-1,rechts;discount=percent,1,rechts"));
  // Exactly one load, with empty parent field and value: the column names are wanted here, not the
  // rows of a document.
  EXPECT_EQ(aufrufe, QStringList{modul + QStringLiteral("||")});
  EXPECT_EQ(frame.PositionenSpaltenformate(QString()), QString());
  // The field defaults are set by module name outside the frame, so they are taken back by hand;
  // otherwise they would still be there for whatever runs later in the same process.
  for (const char *s : {"unit_price", "quantity", "net", "discount"})
    SetFeldVorgabe(modul, QString::fromLatin1(s), QString(), -1, QString());
}

// --- the editor in a built mask -------------------------------------------------------------------

// Child rows of one module, answered like the workspace's grid hook.
TKivERPGridDaten KindDaten(const QString &AParentFeld, const QString &AParentId)
{
  TKivERPGridDaten d;
  d.Spalten = QStringList{"document_id", "pos_number", "description", "quantity", "unit_price", "tax_code"};
  d.Captions = QStringList{"Beleg", "Pos", "Bezeichnung", "Menge", "Einzelpreis", "Steuer"};
  // Without a parent the answer still carries columns and captions. That is enough for a caller
  // that asks for the column names alone, and it keeps the headings of an empty grid.
  if (AParentFeld.isEmpty() || AParentId.isEmpty())
    return d;
  // The parent value asked for is written into the first cell, so the two rows belong to whichever
  // parent a test uses. The second member is the row version that a later save has to present.
  d.Zeilen << TKivERPGridZeile{"p1", 1, {AParentId, "1", "Bohrer", "2", "5.5", "3"}}
           << TKivERPGridZeile{"p2", 1, {AParentId, "2", "Anker", "10", "0.25", "3"}};
  return d;
}

// Holds the mask and a plain pointer to the editor inside it. ShowRecord builds the content anew,
// so after another call of it the pointer must be fetched again before use. The hooks a test needs
// have to be installed before Bauen, because building the mask already asks them for rates, units
// and rows.
struct TPositionenMaske {
  TFrameERPDetail Frame;
  TKivERPPositionen *Editor = nullptr;

  void Bauen(const TERPFieldLayout &AObjekt, const QString &AModul = QStringLiteral("belege"),
             const TERPFieldLayoutArray &AWeitere = {})
  {
    Frame.resize(1200, 700);
    Frame.SetModul(AModul);
    Frame.SetBearbeitbar(true);
    Frame.SetActiveRecordId(QStringLiteral("beleg-1"));
    // The record gets an id, beleg-1, and a different document number, RE-7. A test can therefore
    // see from the parent value whether the editor was linked through the id or through a column
    // of the record.
    Frame.SetLayout(TERPFieldLayoutArray{Objekt(QStringLiteral("document_number"), QStringLiteral("edit"), 20), AObjekt} +
                    AWeitere);
    Frame.ShowRecord(Spalten({"document_number", "document_type"}), {"RE-7", "RE"});
    Editor = Erstes<TKivERPPositionen>(Frame.Inhalt());
  }
};

TEST(DetailPositionen, AufbauGibtDemEditorDatenUndZeilen)
{
  THookSicherung sicherung;
  TabellenInstallieren({{QStringLiteral("steuerschluessel"),
                         {{"flag", "description", "rate"}, {{"3", "USt 19 %", "19"}, {"2", "USt 7 %", "7"}}}},
                        {QStringLiteral("einheiten"), {{"abbreviation"}, {{"Stk"}, {"kg"}}}}});
  QStringList aufrufe;
  ERPGridDatenLader = [&](const QString &AModul, const QString &AFeld, const QString &AWert) {
    aufrufe << AModul + u'|' + AFeld + u'|' + AWert;
    return KindDaten(AFeld, AWert);
  };
  // The first part links the child column document_id to the record's document_number, here RE-7.
  // The second compares with a constant and becomes the fixed filter, with its outer blanks
  // removed. The third has no equals sign and leaves no trace in parent or filter.
  TERPFieldLayout objekt = PositionenObjekt(QStringLiteral("pos"), QStringLiteral("belegpositionen"),
                                            QStringLiteral("document_id=document_number; pos_number = 2 ;ohne"));
  objekt.Optionen = QStringLiteral("quantity=float,1,rechts");
  objekt.LookupModul = QStringLiteral("ersatzteile");
  TPositionenMaske m;
  m.Bauen(objekt);
  ASSERT_NE(m.Editor, nullptr);
  TKivERPPositionen &e = *m.Editor;
  EXPECT_EQ(e.ERPFeld(), QStringLiteral("pos"));
  EXPECT_EQ(e.Grid()->ERPFeld(), QStringLiteral("pos"));
  ASSERT_EQ(e.Steuersaetze().size(), 2u);
  EXPECT_EQ(e.Steuersaetze()[0].Code, QStringLiteral("3"));
  EXPECT_EQ(e.Einheiten(), QStringList({"kg", "Stk"}));
  EXPECT_EQ(e.Spaltenformate(), e.Spaltenformate());
  EXPECT_EQ(e.SpaltenFormat(QStringLiteral("quantity")).Dezimal, 1);
  // Parent value from the record's column, the extra part as fixed filter.
  EXPECT_EQ(e.Modul(), QStringLiteral("belegpositionen"));
  EXPECT_EQ(e.ParentFeld(), QStringLiteral("document_id"));
  EXPECT_EQ(e.ParentId(), QStringLiteral("RE-7"));
  EXPECT_EQ(e.Festfilter(), QStringLiteral("pos_number = 2"));
  EXPECT_TRUE(aufrufe.contains(QStringLiteral("belegpositionen|document_id|RE-7")));
  // The loader is given no filter and answers with p1 and p2. The fixed filter pos_number = 2 is
  // applied to the loaded rows afterwards and leaves p2.
  ASSERT_EQ(e.Daten().Zeilen.size(), 1);
  EXPECT_EQ(e.Daten().Zeilen[0].Id, QStringLiteral("p2"));
  // The article lookup is bound to the object's lookup module.
  EXPECT_EQ(ERPTagText(e.Artikelfeld()), QStringLiteral("ersatzteile"));
  ASSERT_NE(TERPSuchfeldBindung::Von(e.Artikelfeld()), nullptr);
  EXPECT_EQ(TERPSuchfeldBindung::Von(e.Artikelfeld())->Modul(), QStringLiteral("ersatzteile"));
  // The object names just the lookup module; the value column article_number is not set anywhere
  // in this test.
  EXPECT_EQ(TERPSuchfeldBindung::Von(e.Artikelfeld())->WertSpalte(), QStringLiteral("article_number"));
  EXPECT_TRUE(e.Bearbeitbar());
  EXPECT_FALSE(e.Burger()->isEnabled());  // no column chooser installed

  // Read-only object, a mask without record id: not editable.
  objekt.NurLesen = true;
  TPositionenMaske nurLesen;
  nurLesen.Bauen(objekt);
  EXPECT_FALSE(nurLesen.Editor->Bearbeitbar());
}

// A line item saved in the editor drops the cached child rows of its module and parent: a grid of
// the mask on the same rows shows the change at its next fill. Before the editor's event the grid
// keeps the rows it has cached, even when the stored rows changed meanwhile.
TEST(DetailPositionen, GeaendertePositionVerwirftDieGecachtenKindzeilen)
{
  THookSicherung sicherung;
  // Plays the stored table: the loader copies from it and the update hook writes to it, while
  // geladen counts the loads. Comparing that count before and after a fill tells cached rows from
  // rows read anew.
  TKivERPGridDaten gespeichert = KindDaten(QStringLiteral("document_id"), QStringLiteral("beleg-1"));
  int geladen = 0;
  ERPGridDatenLader = [&](const QString &, const QString &AFeld, const QString &AWert) {
    ++geladen;
    TKivERPGridDaten d = gespeichert;
    if (AFeld != u"document_id" || AWert != u"beleg-1")
      d.Zeilen.clear();
    return d;
  };
  // Optimistic locking as a store would do it: a row is changed only if id and version both match,
  // and its version then goes up by one. After the first save p1 has version 2, so a second save
  // that still presents version 1 would end in the exception below.
  ERPDatensatzAktualisierer = [&](const QString &, const QString &AId, int32_t AVersion, const QStringList &AWerte) {
    for (TKivERPGridZeile &z : gespeichert.Zeilen)
      if (z.Id == AId && z.RowVersion == AVersion) {
        z.Zellen = AWerte;
        ++z.RowVersion;
        return;
      }
    throw Exception(QStringLiteral("veraltet"));
  };
  TERPFieldLayout liste = Objekt(QStringLiteral("liste"), QStringLiteral("grid"), 600);
  liste.GridModul = QStringLiteral("belegpositionen");
  // A bare column name without an equals sign links to the id of the shown record, beleg-1. This
  // grid and the editor thus have the same module, parent field and parent value, which is what
  // makes them share cached rows.
  liste.GridParentFeld = QStringLiteral("document_id");
  liste.GridSpalten = QStringLiteral("pos_number|description|quantity");
  TPositionenMaske m;
  m.Bauen(PositionenObjekt(QStringLiteral("pos"), QStringLiteral("belegpositionen"), QStringLiteral("document_id")),
          QStringLiteral("belege"), {liste});
  ASSERT_NE(m.Editor, nullptr);
  TKivERPGrid *grid = nullptr;
  // The editor contains a TKivERPGrid of its own under the field name pos, so the type alone does
  // not identify the wanted grid; the field name has to be compared as well.
  for (QTableView *t : m.Frame.Inhalt()->findChildren<QTableView *>())
    if (auto *g = dynamic_cast<TKivERPGrid *>(t); g != nullptr && g->ERPFeld() == u"liste")
      grid = g;
  ASSERT_NE(grid, nullptr);
  // Pending grid work of the mask is carried out here, before the load count is taken. A fill that
  // came later would otherwise raise the count and look like a broken cache.
  m.Frame.GridAuftraegeAbarbeiten();
  auto beschreibungen = [&] {
    m.Frame.GridFuellen(grid, liste.GridModul, liste.GridSpalten, liste.GridParentFeld);
    QStringList r;
    // Column 1 is the description, following the order given in liste.GridSpalten. The texts are
    // sorted afterwards so that the comparison does not depend on the order of the rows in the
    // grid.
    for (int z = 0; z < grid->ZeilenAnzahl(); ++z)
      r << grid->Zelle(1, z);
    r.sort();
    return r;
  };
  EXPECT_EQ(beschreibungen(), QStringList({"Anker", "Bohrer"}));
  const int vorher = geladen;

  // Changed behind the mask's back: the grid still shows its cached rows, without a load.
  gespeichert.Zeilen[1].Zellen[2] = QStringLiteral("Anker (fremd)");
  EXPECT_EQ(beschreibungen(), QStringList({"Anker", "Bohrer"}));
  EXPECT_EQ(geladen, vorher);

  // The user changes the first position in the editor and saves it: the editor reloads, raises
  // its event, and the grid's next fill reads the stored rows again.
  m.Editor->ZeileWaehlen(QStringLiteral("p1"));
  ASSERT_EQ(m.Editor->AktuelleId(), QStringLiteral("p1"));
  m.Editor->Bezeichnung()->setText(QStringLiteral("Bohrer 8 mm"));
  ASSERT_TRUE(m.Editor->Uebernehmen());
  EXPECT_EQ(gespeichert.Zeilen[0].Zellen[2], QStringLiteral("Bohrer 8 mm"));
  // The foreign change to Anker appears together with the user's own. The cached rows were
  // therefore dropped as a whole, not patched in the one line that was saved.
  EXPECT_EQ(beschreibungen(), QStringList({"Anker (fremd)", "Bohrer 8 mm"}));
  EXPECT_GT(geladen, vorher + 1) << "the editor's reload and the grid's";
}

TEST(DetailPositionen, ArtikeldatenAusDemArtikelmodul)
{
  THookSicherung sicherung;
  QStringList aufrufe;
  // The table holds the number "E-1 " with its trailing blank, and the loader compares exactly.
  // The lookup below succeeds only because the number is passed on uncut, as the logged call shows
  // as well.
  TabellenInstallieren({{QStringLiteral("ersatzteile"),
                         {{"article_number", "sales_price", "description", "unit", "tax_code", "addition"},
                          {{"E-1 ", "12,50", "Dichtung", "Stk", "3", "rot"}, {"E-2", "auf Anfrage", "Ventil", "", "", ""}}}}},
                       &aufrufe);
  TERPFieldLayout objekt = PositionenObjekt(QStringLiteral("pos"), QStringLiteral("belegpositionen"), QString());
  objekt.LookupModul = QStringLiteral("ersatzteile");
  TPositionenMaske m;
  m.Bauen(objekt);
  ASSERT_NE(m.Editor, nullptr);
  QString bez, zusatz, einheit, steuer;
  double preis = -1;
  bool gefunden = false;
  // Building the mask has already asked the loader for other tables; without clearing the list
  // those calls would stand in front of the one being checked.
  aufrufe.clear();
  m.Frame.ArtikelDatenHolen(m.Editor, QStringLiteral("E-1 "), bez, zusatz, einheit, steuer, preis, gefunden);
  EXPECT_EQ(aufrufe, QStringList{QStringLiteral("ersatzteile|article_number|E-1 |1")});
  EXPECT_TRUE(gefunden);
  EXPECT_EQ(QStringList({bez, zusatz, einheit, steuer}), QStringList({"Dichtung", "rot", "Stk", "3"}));
  EXPECT_DOUBLE_EQ(preis, 12.5);
  m.Frame.ArtikelDatenHolen(m.Editor, QStringLiteral("E-2"), bez, zusatz, einheit, steuer, preis, gefunden);
  EXPECT_TRUE(gefunden);
  // "auf Anfrage" is not a number, so the price becomes 0, yet the article counts as found. The
  // 12.5 left from the call before must not survive.
  EXPECT_DOUBLE_EQ(preis, 0);
  for (const char *nr : {"E-9", "   "}) {
    // Set to true before the call, so that the false checked below must have been written by it.
    // E-9 stands for an unknown number, the blanks for an empty one.
    gefunden = true;
    m.Frame.ArtikelDatenHolen(m.Editor, QString::fromLatin1(nr), bez, zusatz, einheit, steuer, preis, gefunden);
    EXPECT_FALSE(gefunden) << nr;
  }
  ERPDetailTabellenLader = nullptr;
  gefunden = true;
  m.Frame.ArtikelDatenHolen(m.Editor, QStringLiteral("E-1"), bez, zusatz, einheit, steuer, preis, gefunden);
  EXPECT_FALSE(gefunden);

  // The bill of materials of a head position comes from the shell's provider, for the
  // editor's article module.
  QString gefragt;
  ERPDetailStuecklisteLader = [&](const QString &AModul, const QString &ANr, int ATiefe,
                                  std::vector<TKivERPStuecklistenZeile> &AZeilen) {
    gefragt = QStringLiteral("%1|%2|%3").arg(AModul, ANr).arg(ATiefe);
    AZeilen.assign(2, TKivERPStuecklistenZeile());
  };
  std::vector<TKivERPStuecklistenZeile> zeilen(5);
  m.Frame.StuecklisteHolen(m.Editor, QStringLiteral("E-1"), zeilen);
  EXPECT_EQ(gefragt, QStringLiteral("ersatzteile|E-1|20"));
  EXPECT_EQ(zeilen.size(), 2u);
  // The list still holds the two rows of the previous call. It must come back empty, so a blank
  // number clears the caller's list instead of leaving old components in it.
  m.Frame.StuecklisteHolen(m.Editor, QStringLiteral(" "), zeilen);
  EXPECT_TRUE(zeilen.empty());
}

TEST(DetailPositionen, SortierungSpaltenUndBreitenAlsEinstellung)
{
  THookSicherung sicherung;
  TEinstellungen einstellungen;
  einstellungen.Installieren();
  ERPGridDatenLader = [](const QString &, const QString &AFeld, const QString &AWert) { return KindDaten(AFeld, AWert); };
  // Settings are keyed by the module of the mask and the key of the object, not by the module of
  // the line items. The parts .sort, .spalten and .breiten follow this base.
  const QString basis = QStringLiteral("grid.belege.pos");
  // The figure after the semicolon is the direction: 1 is descending, 0 ascending. The column list
  // is given just as the tenant default, so the editor has to fall back to it because the user has
  // none. In the widths, x names no column of the grid and has no value.
  einstellungen.Benutzer[basis + QStringLiteral(".sort")] = QStringLiteral("description;1");
  einstellungen.Standard[basis + QStringLiteral(".spalten")] = QStringLiteral("description|quantity|unit_price");
  einstellungen.Benutzer[basis + QStringLiteral(".breiten")] = QStringLiteral("description=300|quantity=12|x=");
  TPositionenMaske m;
  m.Bauen(PositionenObjekt(QStringLiteral("pos"), QStringLiteral("belegpositionen"), QStringLiteral("document_id")));
  ASSERT_NE(m.Editor, nullptr);
  TKivERPPositionen &e = *m.Editor;
  EXPECT_EQ(e.SortKey(), QStringLiteral("description"));
  EXPECT_TRUE(e.SortAbsteigend());
  EXPECT_EQ(e.GridSpalten(), QStringLiteral("description|quantity|unit_price"));
  ASSERT_EQ(e.SpaltenTags(), QStringList({"description", "quantity", "unit_price"}));
  EXPECT_EQ(e.Grid()->columnWidth(0), 300);
  EXPECT_NE(e.Grid()->columnWidth(1), 12);  // below 20: ignored
  ASSERT_EQ(e.Daten().Zeilen.size(), 2);

  // A header click stores the new sort; the rebuild of the columns stores the widths first.
  e.Grid()->setColumnWidth(2, 140);
  // Column 1 is quantity, which was not the sort column before, so it starts ascending. The
  // rebuild that follows would lose the 140 set above if the widths were not stored first and then
  // applied again.
  e.KopfGeklickt(1);
  EXPECT_EQ(einstellungen.Benutzer[basis + QStringLiteral(".sort")], QStringLiteral("quantity;0"));
  // The width of quantity was never set by a valid entry, so its default is read from the grid
  // instead of being written here as a number.
  EXPECT_EQ(einstellungen.Benutzer[basis + QStringLiteral(".breiten")],
            QStringLiteral("description=300|quantity=%1|unit_price=140").arg(e.Grid()->columnWidth(1)));
  EXPECT_EQ(e.Grid()->columnWidth(2), 140);
  // The grid carries its column keys like a child grid, so the mask's own rebuild stores its
  // widths as well.
  EXPECT_EQ(TFrameERPDetail::GridSpaltenTags(e.Grid()), e.SpaltenTags());
  // Changed in the grid alone, without a click that would store it. The ShowRecord below replaces
  // the editor and has to save the 333 before the old grid goes.
  e.Grid()->setColumnWidth(0, 333);
  m.Frame.ShowRecord(Spalten({"document_number", "document_type"}), {"RE-7", "RE"});
  EXPECT_TRUE(einstellungen.Benutzer[basis + QStringLiteral(".breiten")].startsWith(u"description=333|"))
      << einstellungen.Benutzer[basis + QStringLiteral(".breiten")].toStdString();
  QApplication::processEvents();
  m.Editor = Erstes<TKivERPPositionen>(m.Frame.Inhalt());
  ASSERT_NE(m.Editor, nullptr);
  // e refers to the editor of the former build. Its address is compared here and nothing more;
  // from this point on the test works through e2.
  ASSERT_NE(m.Editor, &e);
  TKivERPPositionen &e2 = *m.Editor;
  EXPECT_EQ(e2.Grid()->columnWidth(0), 333);
  EXPECT_EQ(e2.SortKey(), QStringLiteral("quantity"));

  // The column chooser: for this user, as the tenant default, reset; cancel changes nothing.
  QStringList angeboten;
  bool darfGefragt = false;
  TSpaltenAuswahlErgebnis antwort = TSpaltenAuswahlErgebnis::saUebernehmen;
  QStringList neueAuswahl{"pos_number", "description"};
  // The hook captures its answer and selection by reference, so the later cases change the two
  // variables and need not install it again. AAuswahl is noted before it is overwritten, because
  // on entry it carries the columns shown at present.
  ERPDetailSpaltenAuswahl = [&](const QString &AModul, const QStringList &ASpalten, const QStringList &,
                                QStringList &AAuswahl, bool ADarf) {
    angeboten = QStringList{AModul} + AAuswahl;
    darfGefragt = ADarf;
    AAuswahl = neueAuswahl;
    return antwort;
  };
  // The right to set a default is asked for the mask's module belege, while the chooser itself is
  // given the module of the line items, belegpositionen.
  ERPDetailDarfDesignen = [](const QString &AModul) { return AModul == u"belege"; };
  e2.OnSpaltenKonfigurieren(&e2);
  EXPECT_EQ(angeboten, QStringList({"belegpositionen", "description", "quantity", "unit_price"}));
  EXPECT_TRUE(darfGefragt);
  EXPECT_EQ(einstellungen.Benutzer[basis + QStringLiteral(".spalten")], QStringLiteral("pos_number|description"));
  EXPECT_EQ(e2.SpaltenTags(), QStringList({"pos_number", "description"}));
  EXPECT_EQ(e2.Grid()->SpaltenAnzahl(), 2);

  antwort = TSpaltenAuswahlErgebnis::saAlsStandard;
  neueAuswahl = QStringList{"description"};
  e2.OnSpaltenKonfigurieren(&e2);
  EXPECT_EQ(einstellungen.Standard[basis + QStringLiteral(".spalten")], QStringLiteral("description"));
  // Storing the tenant default empties the user's own choice. If "pos_number|description" stayed
  // there, it would take precedence and the user would not see the new default.
  EXPECT_EQ(einstellungen.Benutzer[basis + QStringLiteral(".spalten")], QString());
  EXPECT_EQ(e2.SpaltenTags(), QStringList({"description"}));

  antwort = TSpaltenAuswahlErgebnis::saAbbruch;
  // The hook still writes this selection into AAuswahl on cancel, so the unchanged columns show
  // that the result code decides and not the list.
  neueAuswahl = QStringList{"quantity"};
  e2.OnSpaltenKonfigurieren(&e2);
  EXPECT_EQ(e2.SpaltenTags(), QStringList({"description"}));

  // "*" as the user's own choice shows all columns despite the default.
  antwort = TSpaltenAuswahlErgebnis::saUebernehmen;
  // The tenant default is still "description" from the step above. An empty user value would fall
  // back to it, so showing every column needs a mark of its own.
  neueAuswahl = QStringList{"*"};
  e2.OnSpaltenKonfigurieren(&e2);
  EXPECT_EQ(e2.GridSpalten(), QString());
  EXPECT_EQ(e2.Grid()->SpaltenAnzahl(), 5);  // all but the parent column
}

// --- bill of materials grid -------------------------------------------------------------------------

TKivERPStuecklistenZeile Komponente(int AEbene, const char *ANr, double AMenge, double APreis, double ABestand)
{
  // Fills one row of an exploded bill of materials. The rows form a flat list in which AEbene
  // alone gives the nesting: a component belongs to the nearest row above it with a lower level.
  TKivERPStuecklistenZeile z;
  z.Ebene = AEbene;
  z.ArtikelNr = QString::fromLatin1(ANr);
  z.Bezeichnung = QStringLiteral("Teil ") + z.ArtikelNr;
  z.Einheit = QStringLiteral("Stk");
  z.Menge = AMenge;
  z.Preis = APreis;
  z.Bestand = ABestand;
  return z;
}

// Builds a mask with one bill-of-materials grid and records what the provider is asked. The hook
// captures this and stays installed after the object is gone, so the next Bauen has to replace it
// before another mask asks. Grid stays null if the mask holds no grid for bom.
struct TStuecklistenMaske {
  TFrameERPDetail Frame;
  TKivERPGrid *Grid = nullptr;
  QStringList Gefragt;

  void Bauen(const QString &AModul, const QString &AId, std::vector<TKivERPStuecklistenZeile> AZeilen)
  {
    // The rows are copied into the hook, so it can answer any number of times. Its own AModul
    // hides the parameter of Bauen: what gets logged is the module the mask passes on, which may
    // be spelled differently.
    ERPDetailStuecklisteLader = [this, AZeilen](const QString &AModul, const QString &ANr, int ATiefe,
                                                std::vector<TKivERPStuecklistenZeile> &AAus) {
      Gefragt << QStringLiteral("%1|%2|%3").arg(AModul, ANr).arg(ATiefe);
      AAus = AZeilen;
    };
    Frame.resize(1200, 600);
    Frame.SetModul(AModul);
    Frame.SetActiveRecordId(AId);
    TERPFieldLayout sl = Objekt(QStringLiteral("bom"), QStringLiteral("stueckliste"), 60);
    sl.X = 10;
    sl.W = 1100;
    sl.H = 400;
    Frame.SetLayout({Objekt(QStringLiteral("article_number"), QStringLiteral("edit"), 20), sl});
    // The record shows article number K-1, while its id is the AId passed in. The questions
    // recorded in Gefragt contain K-1, so the components are looked up by number and not by id.
    Frame.ShowRecord(Spalten({"article_number"}), {"K-1"});
    for (QTableView *t : Frame.Inhalt()->findChildren<QTableView *>())
      if (auto *g = dynamic_cast<TKivERPGrid *>(t); g != nullptr && g->ERPFeld() == u"bom")
        Grid = g;
  }
  QStringList Zeile(int AZeile) const
  {
    QStringList r;
    for (int s = 0; s < Grid->SpaltenAnzahl(); ++s)
      r << Grid->Zelle(s, AZeile);
    return r;
  }
};

TEST(DetailPositionen, StuecklistengridMitGliederungUndEngpass)
{
  THookSicherung sicherung;
  TStuecklistenMaske m;
  m.Bauen(QStringLiteral("artikel"), QStringLiteral("a-1"),
          {Komponente(1, "B", 2, 12.5, 9), Komponente(2, "C", 6, 0.75, 100), Komponente(2, "E", 3, 0.05, 1000),
           Komponente(1, "D", 0, 3, 5), Komponente(2, "C", 4, 0.75, 100)});
  ASSERT_NE(m.Grid, nullptr);
  EXPECT_EQ(m.Gefragt, QStringList{QStringLiteral("artikel|K-1|20")});
  ASSERT_EQ(m.Grid->SpaltenAnzahl(), 10);
  QStringList koepfe;
  for (int s = 0; s < 10; ++s)
    koepfe << m.Grid->Spalte(s)->Header;
  EXPECT_EQ(koepfe, QStringList({"Pos.", "Ebene", "Komponente", "Bezeichnung", "Menge je Stück", "Einheit", "Preis",
                                 "Wert je Stück", "Bestand", "Reicht für"}));
  EXPECT_EQ(m.Grid->columnWidth(3), 320);
  EXPECT_EQ(m.Grid->Spalte(4)->Ausrichtung, Qt::AlignRight);
  EXPECT_EQ(m.Grid->Spalte(5)->Ausrichtung, Qt::AlignLeft);
  // Five components and one closing summary row. The loops and cell checks below rely on this
  // count, hence the assertion that ends the test.
  ASSERT_EQ(m.Grid->ZeilenAnzahl(), 6);
  QStringList gliederung;
  for (int z = 0; z < 5; ++z)
    gliederung << m.Grid->Zelle(0, z);
  // Levels 1, 2, 2, 1, 2 turn into these numbers: a row counts up on its own level, and a new row
  // on level 1 lets the count below it start again, so the second C is 2.1 and not 2.3.
  EXPECT_EQ(gliederung, QStringList({"1", "1.1", "1.2", "2", "2.1"}));
  // B needs 2 per piece at 12.5, which makes a value of 25. A stock of 9 would last for 4.5 pieces
  // and is rounded down to 4.
  EXPECT_EQ(m.Zeile(0), QStringList({"1", "1", "B", "Teil B", TKivERPPositionen::MengeText(2), "Stk",
                                     TKivERPPositionen::Geld(12.5), TKivERPPositionen::Geld(25),
                                     TKivERPPositionen::MengeText(9), TKivERPPositionen::MengeText(4)}));
  // Four blanks of indentation for each level below the first; the level 3 row in the next test
  // has eight. C on this line needs 6 of a stock of 100, so 16.67 becomes 16 whole pieces.
  EXPECT_EQ(m.Grid->Zelle(3, 1), QStringLiteral("    Teil C"));
  EXPECT_EQ(m.Grid->Zelle(9, 1), TKivERPPositionen::MengeText(16));
  // A quantity of 0 allows 0 pieces and, on level 1, is the bottleneck.
  EXPECT_EQ(m.Grid->Zelle(9, 3), TKivERPPositionen::MengeText(0));
  // The summary takes the smallest reach among the level 1 rows: B lasts for 4 pieces, D for 0, so
  // D is named. Apart from the text and the last column its cells stay empty.
  EXPECT_EQ(m.Zeile(5), QStringList({"", "", "", "Verfügbar aus Komponenten (Engpass D)", "", "", "", "", "",
                                     TKivERPPositionen::MengeText(0)}));
}

TEST(DetailPositionen, StuecklistengridRandfaelle)
{
  THookSicherung sicherung;
  {  // a level-3 row right after a level-1 row; levels below 1 count as 1; no level-1 bottleneck
    TStuecklistenMaske m;
    m.Bauen(QStringLiteral("SLA_Artikel"), QStringLiteral("s-1"),
            {Komponente(0, "A", 2, 1, 7), Komponente(3, "X", 1, 1, 1), Komponente(2, "Y", 1, 1, 1)});
    ASSERT_NE(m.Grid, nullptr);
    // The module name reaches the provider in lower case, although the mask was given SLA_Artikel.
    EXPECT_EQ(m.Gefragt, QStringList{QStringLiteral("sla_artikel|K-1|20")});
    ASSERT_EQ(m.Grid->ZeilenAnzahl(), 4);
    EXPECT_EQ(m.Grid->Zelle(0, 0), QStringLiteral("1"));
    // The level column shows the delivered 0 even though the outline treats the row as level 1 and
    // numbers it 1.
    EXPECT_EQ(m.Grid->Zelle(1, 0), QStringLiteral("0"));
    // The skipped level 2 is filled in with a 1. It does not use up a number: Y, the real level 2
    // row that follows, is 1.1 and not 1.2.
    EXPECT_EQ(m.Grid->Zelle(0, 1), QStringLiteral("1.1.1"));
    EXPECT_EQ(m.Grid->Zelle(3, 1), QStringLiteral("        Teil X"));
    EXPECT_EQ(m.Grid->Zelle(0, 2), QStringLiteral("1.1"));
    // A was delivered with level 0 and is not considered for the bottleneck, although its stock of
    // 7 at 2 each would last for 3 pieces. With no candidate the name stays empty and the quantity
    // is 0.
    EXPECT_EQ(m.Grid->Zelle(3, 3), QStringLiteral("Verfügbar aus Komponenten (Engpass )"));
    EXPECT_EQ(m.Grid->Zelle(9, 3), TKivERPPositionen::MengeText(0));
  }
  {  // an article without components: headers only, no summary
    TStuecklistenMaske m;
    m.Bauen(QStringLiteral("artikel"), QStringLiteral("a-2"), {});
    ASSERT_NE(m.Grid, nullptr);
    EXPECT_EQ(m.Grid->SpaltenAnzahl(), 10);
    EXPECT_EQ(m.Grid->ZeilenAnzahl(), 0);
  }
  {  // a record without id does not ask
    TStuecklistenMaske m;
    // A component is on offer here, so the empty grid comes from the question not being asked and
    // not from an empty answer.
    m.Bauen(QStringLiteral("artikel"), QString(), {Komponente(1, "A", 1, 1, 1)});
    ASSERT_NE(m.Grid, nullptr);
    EXPECT_TRUE(m.Gefragt.isEmpty());
    EXPECT_EQ(m.Grid->ZeilenAnzahl(), 0);
  }
}

// --- end to end ---------------------------------------------------------------------------------

using DetailPositionenE2e = TMaskeServerSuite;

// The cells of the stored positions of a document, by position number.
QStringList GespeichertePositionen(const QString &ABeleg)
{
  TERPModulDef m;
  EXPECT_TRUE(ERPModulSuchen(QStringLiteral("belegpositionen"), m));
  // Finds a column by its key, so the test does not depend on the column order of the module. An
  // unknown key gives -1, and value() then returns an empty cell, which shows up as a gap in the
  // compared line.
  auto spalte = [&](const char *AKey) {
    for (int i = 0; i < m.Columns.size(); ++i)
      if (m.Columns[i].Key == QLatin1String(AKey))
        return i;
    return -1;
  };
  QStringList r;
  // Reads through the data source and not through a mask, so the result shows what was stored and
  // not what an editor happens to display. The rows are linked by document number, not by the id
  // of the document.
  for (const TERPDatensatz &s : ERPDatenquelle(m.Id)->Detailzeilen(QStringLiteral("document_number"), ABeleg)) {
    QStringList z;
    for (const char *k : {"pos_number", "document_type", "article_number", "description", "unit", "quantity",
                          "unit_price", "tax_code", "tax_percent", "total_price"})
      z << s.Zellen.value(spalte(k));
    r << z.join(u'|');
  }
  // Plain text order with the position number in front. That suits the few positions used here; as
  // text a 10 would come before a 2.
  std::sort(r.begin(), r.end());
  return r;
}

TEST_F(DetailPositionenE2e, BelegpositionenSpeichernUndNeuLaden)
{
  TSatzHooks hooks;
  Anlegen(QStringLiteral("steuerschluessel"), {{"flag", "3"}, {"description", "Umsatzsteuer 19 %"},
                                               {"tax_type", "U"}, {"rate", "19"}});
  // No rate is given, so the 7 the editor shows later has to come from the description.
  Anlegen(QStringLiteral("steuerschluessel"), {{"flag", "2"}, {"description", "Umsatzsteuer 7 %"}, {"tax_type", "U"}});
  Anlegen(QStringLiteral("steuerschluessel"), {{"flag", "EU"}, {"description", "EU-Lieferung"}, {"rate", "0"}});
  Anlegen(QStringLiteral("steuerschluessel"), {{"flag", "V9"}, {"description", "Vorsteuer 19 %"}, {"tax_type", "V"}});
  for (const char *e : {"Stk", "kg", "m"})
    Anlegen(QStringLiteral("einheiten"), {{"abbreviation", QString::fromLatin1(e)}, {"description", "x"}});
  Anlegen(QStringLiteral("artikel"), {{"article_number", "A-100"}, {"description", "Schraube M6"}, {"unit", "Stk"},
                                      {"tax_code", "3"}, {"sales_price", "0.35"}, {"addition", "verzinkt"}});
  Anlegen(QStringLiteral("artikel"), {{"article_number", "A-200"}, {"description", "Kabel NYM"}, {"unit", "m"},
                                      {"tax_code", "2"}, {"sales_price", "1.2"}});
  const QString belegId = Anlegen(QStringLiteral("belege"), {{"document_type", "RE"}, {"document_number", "RE-1001"},
                                                             {"name", "Muster GmbH"}});

  // The document mask's design goes through the design service and comes back from it.
  TERPModulDef beleg;
  ASSERT_TRUE(ERPModulSuchen(QStringLiteral("belege"), beleg));
  // The first condition takes the number from the record, RE-1001. The second holds the constant
  // RE, and the saved positions carry it as their document type although nobody enters it in the
  // editor.
  TERPFieldLayout pos = PositionenObjekt(QStringLiteral("positionen"), QStringLiteral("belegpositionen"),
                                         QStringLiteral("document_number=document_number;document_type=RE"));
  pos.Y = 90;
  pos.GridSpalten = QStringLiteral("pos_number|article_number|description|quantity|unit|unit_price|tax_percent|total_price");
  TERPFieldLayout name = Objekt(QStringLiteral("name"), QStringLiteral("edit"), 50);
  DesignSpeichern(beleg.Id, TERPDesign{{Objekt(QStringLiteral("document_number"), QStringLiteral("edit"), 16), name, pos},
                                       QString(), QString()});
  // Both masks below are built from the design as loaded and not from the local objects, so a
  // property lost while saving would show in the line items.
  const TERPDesign design = DesignLaden(beleg.Id);
  ASSERT_EQ(design.Felder.size(), 3);

  // Builds the mask the same way for both sessions, reading the record anew each time. The check
  // inside is an EXPECT because the fatal ASSERT macros of GoogleTest cannot be used in a function
  // that returns a value.
  auto maske = [&](TFrameERPDetail &AFrame) {
    TERPDatensatz satz;
    EXPECT_TRUE(ERPDatenquelle(beleg.Id)->Einzeln(belegId, satz));
    AFrame.resize(1200, 680);
    AFrame.SetModul(beleg.Id);
    AFrame.SetBearbeitbar(true);
    AFrame.SetActiveRecordId(belegId);
    AFrame.SetLayout(design.Felder);
    AFrame.ShowRecord(beleg.Columns, satz.Zellen);
    AFrame.show();
    return Erstes<TKivERPPositionen>(AFrame.Inhalt());
  };
  TFrameERPDetail frame;
  TKivERPPositionen *e = maske(frame);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->Bearbeitbar());
  EXPECT_TRUE(e->Daten().Zeilen.isEmpty());
  QStringList codes;
  for (const TKivERPSteuersatz &s : e->Steuersaetze())
    codes << s.Code + u'=' + QString::number(s.Prozent);
  // Falling rate again: 19, 7, 0. V9 is missing because its type V marks input tax.
  EXPECT_EQ(codes, QStringList({"3=19", "2=7", "EU=0"}));
  EXPECT_EQ(e->Einheiten(), QStringList({"kg", "m", "Stk"}));

  // The user picks an article from the lookup: its data fill the entry; the position is saved.
  auto waehlen = [&](const QString &ANr) {
    TERPSuchfeldBindung *b = TERPSuchfeldBindung::Von(e->Artikelfeld());
    ASSERT_NE(b, nullptr);
    for (const TKivERPLookupZeile &z : b->Zeilen())
      if (z.Wert == ANr) {
        e->Artikelfeld()->ZeileUebernehmen(z);
        return;
      }
    FAIL() << "kein Artikel " << ANr.toStdString();
  };
  e->NeuePosition();
  waehlen(QStringLiteral("A-100"));
  EXPECT_EQ(e->Bezeichnung()->text(), QStringLiteral("Schraube M6"));
  EXPECT_EQ(e->Einheit()->currentText(), QStringLiteral("Stk"));
  e->Menge()->setText(QStringLiteral("4"));
  ASSERT_TRUE(e->Uebernehmen());
  e->NeuePosition();
  waehlen(QStringLiteral("A-200"));
  // Entered with a decimal comma; the stored row below has 2.5 with a point.
  e->Menge()->setText(QStringLiteral("2,5"));
  ASSERT_TRUE(e->Uebernehmen());
  ASSERT_EQ(e->Daten().Zeilen.size(), 2);
  // Then the first position is changed.
  QString erste;
  // The ids are assigned when the positions are saved, so the first one is found by its article
  // number.
  for (const TKivERPGridZeile &z : e->Daten().Zeilen)
    if (z.Zellen.contains(QStringLiteral("A-100")))
      erste = z.Id;
  e->ZeileWaehlen(erste);
  ASSERT_EQ(e->AktuelleId(), erste);
  e->Menge()->setText(QStringLiteral("10"));
  e->Bezeichnung()->setText(QStringLiteral("Schraube M6 x 40"));
  ASSERT_TRUE(e->Uebernehmen());

  // The totals follow the last state: 10 x 0.35 = 3.5 after the change from 4 to 10, and 2.5 x 1.2
  // = 3. The percentages 19 and 7 belong to the tax codes 3 and 2 that came with the articles.
  const QStringList erwartet{"1|RE|A-100|Schraube M6 x 40|Stk|10|0.35|3|19|3.5",
                             "2|RE|A-200|Kabel NYM|m|2.5|1.2|2|7|3"};
  EXPECT_EQ(GespeichertePositionen(QStringLiteral("RE-1001")), erwartet);

  // A fresh mask in a second session reads exactly these rows back.
  NeuAnmelden();
  TFrameERPDetail frame2;
  TKivERPPositionen *e2 = maske(frame2);
  ASSERT_NE(e2, nullptr);
  EXPECT_EQ(GespeichertePositionen(QStringLiteral("RE-1001")), erwartet);
  ASSERT_EQ(e2->Daten().Zeilen.size(), 2);
  QStringList gezeigt;
  // The description column is found by its key and not by a fixed position, so a changed column
  // list in the design does not break this check.
  for (int z = 0; z < e2->Grid()->ZeilenAnzahl(); ++z)
    for (int s = 0; s < e2->Grid()->SpaltenAnzahl(); ++s)
      if (e2->SpaltenTags().value(s) == u"description")
        gezeigt << e2->Grid()->Zelle(s, z);
  gezeigt.sort();
  EXPECT_EQ(gezeigt, QStringList({"Kabel NYM", "Schraube M6 x 40"}));

  // Saving an image does not create missing folders, so the folder is made first. The events are
  // processed before the grab so that pending layout and paint work is done when the picture is
  // taken.
  QDir().mkpath(ArtefaktOrdner());
  QApplication::processEvents();
  EXPECT_TRUE(frame2.grab().save(ArtefaktOrdner() + QStringLiteral("/belegmaske-positionen.png")));
}

} // namespace
