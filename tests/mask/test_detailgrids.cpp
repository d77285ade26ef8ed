// Grids of child records in the detail mask: the fill queue, the parent-field syntax, each user's
// column list, widths and sort order, the column button, "+" and double click through the
// record-dialog hook, refused writes, display texts of id columns, and an article mask whose
// price grid shows, extends and protects the rows of a real kivERPServer.
#include "mask/uERPDetailFrame.h"

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "DetailTestHilfe.h"
#include "MaskeServerSuite.h"
#include "common/kivSatzHooks.h"
#include "kivServerTestHilfen.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "controls/kivERP.Grid.h"
#include "controls/kivERP.SpaltenStil.h"
#include "controls/uERPDialog.h"
#include "core/uERPZahlen.h"
#include "mask/kivERP.VerlaufChat.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSprachen.h"
#include "ribbon/kivRibbon.Glyphs.h"

using namespace kivTest;

namespace {

// The key comes from AFeld alone, so grids in one layout need different field names. An empty
// AParent means the default child column, article_id in the article mask, and an empty ASpalten
// names no columns. Grids are 200 high, which is why the tests stack them 210 apart.
TERPFieldLayout GridObjekt(const QString &AFeld, const QString &AModul, const QString &AParent,
                           const QString &ASpalten = QString(), float AY = 0)
{
  TERPFieldLayout f;
  f.Key = ObjektIdAusSchluessel(QStringLiteral("grid") + AFeld);
  f.ControlType = QStringLiteral("grid");
  f.Feld = AFeld;
  f.GridModul = AModul;
  f.GridParentFeld = AParent;
  f.GridSpalten = ASpalten;
  f.X = 10;
  f.Y = AY;
  f.W = 600;
  f.H = 200;
  f.Dezimalstellen = -1;
  return f;
}

// One column of a grid, top to bottom.
QStringList Spalte(const TKivERPGrid *AGrid, const QString &ATag)
{
  // The position is looked up among the columns shown, not among those of the data, so ATag must
  // be visible in the grid. If a column is shown twice, the first one is read.
  const int s = int(TFrameERPDetail::GridSpaltenTags(AGrid).indexOf(ATag));
  QStringList r;
  for (int z = 0; z < AGrid->ZeilenAnzahl(); ++z)
    r << AGrid->Zelle(s, z);
  return r;
}

// The child rows of an article in memory, the hooks of the workspace over them, and the user's
// and the tenant's settings. Every hook is put back afterwards.
class DetailGrids : public ::testing::Test {
protected:
  // Three of the four rows belong to A1 and p4 to B2, so a grid of article A1 that ignores its
  // parent value is noticed at once. The spelling "vk" in p3 serves the filter test. The hooks
  // installed here capture the fixture and must not be called after it is gone.
  void SetUp() override
  {
    Daten.Spalten = QStringList{QStringLiteral("price_type"), QStringLiteral("price"), QStringLiteral("qty"),
                                QStringLiteral("currency"), QStringLiteral("article_id")};
    Daten.Captions = QStringList{QStringLiteral("Preis Typ"), QStringLiteral("Preis"), QStringLiteral("Menge"),
                                 QStringLiteral("Währung"), QStringLiteral("Artikel")};
    Zeile(QStringLiteral("p1"), {QStringLiteral("VK"), QStringLiteral("10"), QStringLiteral("1"), QStringLiteral("EUR"), QStringLiteral("A1")});
    Zeile(QStringLiteral("p2"), {QStringLiteral("EK"), QStringLiteral("9,5"), QStringLiteral("5"), QStringLiteral("EUR"), QStringLiteral("A1")});
    Zeile(QStringLiteral("p3"), {QStringLiteral("vk"), QStringLiteral("100"), QStringLiteral("10"), QStringLiteral("CHF"), QStringLiteral("A1")});
    Zeile(QStringLiteral("p4"), {QStringLiteral("VK"), QStringLiteral("7"), QStringLiteral("1"), QStringLiteral("EUR"), QStringLiteral("B2")});
    // Stands in for the data service and notes each call as module|field|value, which lets tests
    // count loads. An empty field is a question for the columns alone and returns no rows.
    ERPGridDatenLader = [this](const QString &AModul, const QString &AFeld, const QString &AWert) {
      Ladungen << AModul + u'|' + AFeld + u'|' + AWert;
      TKivERPGridDaten d;
      d.Spalten = Daten.Spalten;
      d.Captions = Daten.Captions;
      if (AFeld.isEmpty())
        return d;
      // An unknown field gives index -1 and therefore no rows. The comparison is exact; the looser
      // comparison seen in the filter test is the frame's work.
      const int idx = int(Daten.Spalten.indexOf(AFeld));
      for (const TKivERPGridZeile &z : Daten.Zeilen)
        if (idx >= 0 && z.Zellen.value(idx) == AWert)
          d.Zeilen << z;
      return d;
    };
    // A key that was never stored yields an empty text, so the frame cannot tell a missing setting
    // from an empty one.
    ERPDetailEinstellungLesen = [this](const QString &AKey, bool AStandard, QString &AWert) {
      AWert = (AStandard ? Mandant : Benutzer).value(AKey);
    };
    // Writing an empty value removes the key, which is how a reset makes the next level of
    // settings apply again. Tenant writes are noted with the suffix " (Standard)", so the log
    // separates the two stores.
    ERPDetailEinstellungSchreiben = [this](const QString &AKey, const QString &AWert, bool AStandard) {
      Schreibvorgaenge << AKey + (AStandard ? QStringLiteral(" (Standard)") : QString());
      if (AWert.isEmpty())
        (AStandard ? Mandant : Benutzer).remove(AKey);
      else
        (AStandard ? Mandant : Benutzer).insert(AKey, AWert);
    };
    // Messages are collected as kind:title:text, so tests can compare the title and the reason
    // separately.
    ERPDialogProtokoll = [this](const QString &AArt, const QString &ATitel, const QString &AText) {
      Meldungen << AArt + u':' + ATitel + u':' + AText;
    };
  }

  // The cells must follow the order of Daten.Spalten. A row may have fewer cells than there are
  // columns; the loader above reads a missing one as empty text.
  void Zeile(const QString &AId, const QStringList &AZellen, int32_t AVersion = 1)
  {
    Daten.Zeilen << TKivERPGridZeile{AId, AVersion, AZellen};
  }

  // Module, edit state and record id are set before the layout and the record, because the fill
  // requests depend on them. Working off the queue at the end means the grids are filled on
  // return, without turning the message loop. The record's article_number is "A1" like its id, so
  // a parent taken from that field finds the same rows.
  std::unique_ptr<TFrameERPDetail> Maske(const TERPFieldLayoutArray &ALayout, bool ABearbeitbar = true,
                                         const QString &AId = QStringLiteral("A1"))
  {
    auto f = std::make_unique<TFrameERPDetail>();
    f->resize(800, 600);
    f->SetModul(QStringLiteral("artikel"));
    f->SetBearbeitbar(ABearbeitbar);
    f->SetActiveRecordId(AId);
    f->SetLayout(ALayout);
    f->ShowRecord(Spalten({QStringLiteral("article_number"), QStringLiteral("description")}),
                  {QStringLiteral("A1"), QStringLiteral("Schraube")});
    f->GridAuftraegeAbarbeiten();
    return f;
  }

  // As a member it exists before SetUp installs the hooks, so it can keep the state from before
  // the test.
  THookSicherung FSicherung;

  TKivERPGridDaten Daten;
  QStringList Ladungen;
  QHash<QString, QString> Benutzer, Mandant;
  QStringList Schreibvorgaenge;
  QStringList Meldungen;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Fill queue

TEST_F(DetailGrids, WarteschlangeVerwirftFreigegebeneUndLoseGrids)
{
  // Built by hand because Maske() works off the fill queue itself, and this test needs the
  // requests to be still pending.
  auto f = std::make_unique<TFrameERPDetail>();
  f->SetModul(QStringLiteral("artikel"));
  f->SetActiveRecordId(QStringLiteral("A1"));
  f->SetLayout({GridObjekt(QStringLiteral("a"), QStringLiteral("m1"), QString(), QString(), 0),
                GridObjekt(QStringLiteral("b"), QStringLiteral("m2"), QString(), QString(), 210),
                GridObjekt(QStringLiteral("c"), QStringLiteral("m3"), QString(), QString(), 420)});
  f->ShowRecord({}, {});
  EXPECT_TRUE(Ladungen.isEmpty()) << "filled from the message loop, not during the build";
  // The request for this grid is still queued, so the queue must notice that its target no longer
  // exists.
  delete GridVon(f.get(), QStringLiteral("b"));
  // The third grid stays alive but leaves the frame. It has to be detached from its parent,
  // otherwise both the frame and this pointer would delete it.
  std::unique_ptr<TKivERPGrid> lose(GridVon(f.get(), QStringLiteral("c")));
  lose->setParent(nullptr);
  ASSERT_TRUE(Warten([&] { return !Ladungen.isEmpty(); }));
  // Waits a little longer after the first load, so that a wrong load for one of the other two
  // grids would have time to show up in the list.
  QTest::qWait(20);
  EXPECT_EQ(Ladungen, QStringList{QStringLiteral("m1|article_id|A1")});
  EXPECT_EQ(lose->SpaltenAnzahl(), 0);

  // A frame that goes before its timer fires fills nothing.
  Ladungen.clear();
  // The rebuild queues new fills, and the frame is destroyed before the loop turns again.
  f->MaskeAufbauen();
  f.reset();
  QTest::qWait(20);
  EXPECT_TRUE(Ladungen.isEmpty());
}

TEST_F(DetailGrids, FehlerDesDatendienstsWirdGezeigtUndDieAnderenGridsFuellenSich)
{
  // The fixture's loader is kept and called for every module but the failing one, so the second
  // grid gets its ordinary rows.
  auto alt = ERPGridDatenLader;
  ERPGridDatenLader = [&](const QString &AModul, const QString &AFeld, const QString &AWert) {
    if (AModul == u"kaputt")
      throw Exception(QStringLiteral("Verbindung unterbrochen"));
    return alt(AModul, AFeld, AWert);
  };
  // Both grids are filled in one pass over the queue, the failing one first. If the exception left
  // that pass, the second grid would stay empty.
  auto f = Maske({GridObjekt(QStringLiteral("a"), QStringLiteral("kaputt"), QString()),
                  GridObjekt(QStringLiteral("b"), QStringLiteral("artikel_preise"), QString(), QString(), 210)});
  ASSERT_EQ(Meldungen.size(), 1);
  EXPECT_TRUE(Meldungen[0].startsWith(QStringLiteral("fehler:Die Tabelle konnte nicht geladen werden.:")));
  EXPECT_TRUE(Meldungen[0].endsWith(QStringLiteral("Verbindung unterbrochen")));
  EXPECT_EQ(GridVon(f.get(), QStringLiteral("b"))->ZeilenAnzahl(), 3);
}

// ---------------------------------------------------------------------------------------------
// Parent field, filters, visible columns

TEST_F(DetailGrids, ParentFeldSyntax)
{
  // No layout is needed: the parent text is resolved against the record id and the record's cells
  // alone. supplier_number exists but is empty, which must give the same result as a field the
  // record does not have.
  auto f = std::make_unique<TFrameERPDetail>();
  f->SetActiveRecordId(QStringLiteral("A1"));
  f->ShowRecord(Spalten({QStringLiteral("article_number"), QStringLiteral("supplier_number")}),
                {QStringLiteral("4711"), QString()});
  struct Fall {
    QString Text, Kind, Filter, Eltern;
  };
  // The first part names the child column, optionally with "=" and the record field that supplies
  // the parent value; without one the record id is used. Further parts are filters. In the last
  // case "ohne" has no "=" and is dropped, the other two are trimmed at their ends and joined with
  // "|", and the blanks around the inner "=" stay.
  const Fall faelle[] = {
      {QString(), QStringLiteral("article_id"), QString(), QStringLiteral("A1")},
      {QStringLiteral("   "), QStringLiteral("article_id"), QString(), QStringLiteral("A1")},
      {QStringLiteral(" part_id "), QStringLiteral("part_id"), QString(), QStringLiteral("A1")},
      {QStringLiteral("number = ARTICLE_NUMBER"), QStringLiteral("number"), QString(), QStringLiteral("4711")},
      {QStringLiteral("number=supplier_number"), QStringLiteral("number"), QString(), QString()},
      {QStringLiteral("number=gibt_es_nicht"), QStringLiteral("number"), QString(), QString()},
      {QStringLiteral("article_id; price_type = VK ;ohne;currency=EUR"), QStringLiteral("article_id"),
       QStringLiteral("price_type = VK|currency=EUR"), QStringLiteral("A1")},
  };
  for (const Fall &fall : faelle) {
    QString kind, filter, eltern;
    f->GridParentAufloesen(fall.Text, kind, filter, eltern);
    EXPECT_EQ(kind, fall.Kind) << fall.Text.toStdString();
    EXPECT_EQ(filter, fall.Filter) << fall.Text.toStdString();
    EXPECT_EQ(eltern, fall.Eltern) << fall.Text.toStdString();
  }
}

TEST_F(DetailGrids, FilterUndElternwertBestimmenDieZeilen)
{
  // All four grids ask for the same rows of A1, one of them by way of article_number. The filters
  // are applied after loading, so they do not cause loads of their own.
  auto f = Maske({GridObjekt(QStringLiteral("alle"), QStringLiteral("artikel_preise"), QString()),
                  GridObjekt(QStringLiteral("vk"), QStringLiteral("artikel_preise"), QStringLiteral("article_id;price_type=vk"), QString(), 210),
                  GridObjekt(QStringLiteral("fremd"), QStringLiteral("artikel_preise"), QStringLiteral("article_id;gibt_es_nicht=1"), QString(), 420),
                  GridObjekt(QStringLiteral("nummer"), QStringLiteral("artikel_preise"), QStringLiteral("article_id=article_number"), QString(), 630)});
  EXPECT_EQ(f->GridZeilenIds(GridVon(f.get(), QStringLiteral("alle"))),
            (QStringList{QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")}));
  EXPECT_EQ(f->GridZeilenIds(GridVon(f.get(), QStringLiteral("vk"))), (QStringList{QStringLiteral("p1"), QStringLiteral("p3")}))
      << "filter values compare trimmed and ignoring case";
  EXPECT_TRUE(f->GridZeilenIds(GridVon(f.get(), QStringLiteral("fremd"))).isEmpty())
      << "a filter on a column the child module lacks removes every row";
  EXPECT_EQ(f->GridZeilenIds(GridVon(f.get(), QStringLiteral("nummer"))).size(), 3) << "the record's article_number is A1";
  EXPECT_EQ(f->GridZeilenVersionen(GridVon(f.get(), QStringLiteral("alle"))), (QList<int32_t>{1, 1, 1}));
  EXPECT_EQ(Ladungen.size(), 1) << "the grids of one sub-module and parent share the cache entry";

  // A record not saved yet shows a grid without columns.
  auto neu = Maske({GridObjekt(QStringLiteral("alle"), QStringLiteral("artikel_preise"), QString())}, true, QString());
  EXPECT_EQ(GridVon(neu.get(), QStringLiteral("alle"))->SpaltenAnzahl(), 0);
}

TEST_F(DetailGrids, SichtbareSpaltenAusEinstellungenUndDesigner)
{
  // The blanks around "price" are deliberate: names in the designer's list are trimmed.
  auto f = Maske({GridObjekt(QStringLiteral("preise"), QStringLiteral("artikel_preise"), QString(),
                             QStringLiteral("price_type| price "))});
  TKivERPGrid *g = GridVon(f.get(), QStringLiteral("preise"));
  EXPECT_EQ(f->GridSpaltenSchluessel(g), QStringLiteral("grid.artikel.preise.spalten"));
  EXPECT_EQ(f->GridBreitenSchluessel(g), QStringLiteral("grid.artikel.preise.breiten"));
  EXPECT_EQ(f->GridSortSchluessel(g), QStringLiteral("grid.artikel.preise.sort"));
  // A widget without a field name leaves the middle part of the key empty.
  QWidget anderes;
  EXPECT_EQ(f->GridSortSchluessel(&anderes), QStringLiteral("grid.artikel..sort"));

  const QString key = f->GridSpaltenSchluessel(g);
  // Refills the grid under the settings as they stand and returns the columns then shown. Settings
  // are read at each fill, so changing the two stores between calls is enough. The steps below
  // show the precedence: the user's list, then the tenant's, then the designer's.
  auto gezeigt = [&] {
    f->GridFuellen(g, QStringLiteral("artikel_preise"), ERPTagText(g), QString());
    return TFrameERPDetail::GridSpaltenTags(g);
  };
  EXPECT_EQ(gezeigt(), (QStringList{QStringLiteral("price_type"), QStringLiteral("price")}));
  EXPECT_EQ(g->Spalte(1)->Header, QStringLiteral("Preis")) << "the data's caption";
  Mandant.insert(key, QStringLiteral(" currency|PRICE "));
  EXPECT_EQ(gezeigt(), (QStringList{QStringLiteral("currency"), QStringLiteral("price")}));
  Benutzer.insert(key, QStringLiteral("*"));
  EXPECT_EQ(gezeigt().size(), 5) << "\"*\" of the user overrides the tenant's list";
  Benutzer.insert(key, QStringLiteral("gibt|es|nicht"));
  EXPECT_EQ(gezeigt().size(), 5) << "a list without a known column shows all";
  // Unknown names are dropped one by one and repeated names are kept, so "qty|x|qty" leaves two
  // qty columns. All columns come back only if no name is left.
  Benutzer.insert(key, QStringLiteral("qty|x|qty"));
  EXPECT_EQ(gezeigt(), (QStringList{QStringLiteral("qty"), QStringLiteral("qty")}));
}

TEST_F(DetailGrids, SpaltenknopfSpeichertDieWahl)
{
  int darfAufrufe = 0;
  // Grants the right for the mask's module only. Because the dialog later receives true, the right
  // must have been asked for "artikel" and not for the grid's own module.
  ERPDetailDarfDesignen = [&](const QString &AModul) {
    ++darfAufrufe;
    return AModul == u"artikel";
  };
  // The hook below captures this by reference, so each click gets the answer assigned just before
  // it.
  TSpaltenAuswahlErgebnis antwort = TSpaltenAuswahlErgebnis::saUebernehmen;
  QStringList erhalten;
  bool darfErhalten = false;
  // Plays the user in the column dialog. AAuswahl goes in as the choice in force and comes out as
  // the new one; it is overwritten whatever the answer, so for a reset or a cancel the frame has
  // to ignore it.
  ERPDetailSpaltenAuswahl = [&](const QString &AModul, const QStringList &ASpalten, const QStringList &ACaptions,
                                QStringList &AAuswahl, bool ADarfStandard) {
    EXPECT_EQ(AModul, QStringLiteral("artikel_preise"));
    EXPECT_EQ(ASpalten, Daten.Spalten);
    EXPECT_EQ(ACaptions, Daten.Captions);
    erhalten = AAuswahl;
    darfErhalten = ADarfStandard;
    AAuswahl = QStringList{QStringLiteral("qty"), QStringLiteral("price")};
    return antwort;
  };
  TERPFieldLayout obj = GridObjekt(QStringLiteral("preise"), QStringLiteral("artikel_preise"), QString(),
                                   QStringLiteral("price_type|price"));
  obj.NurLesen = true;  // the column button works on read-only grids too
  auto f = Maske({obj});
  TKivERPGrid *g = GridVon(f.get(), QStringLiteral("preise"));
  QPushButton *knopf = KnopfVon(g, QStringLiteral("☰"));
  ASSERT_NE(knopf, nullptr);
  EXPECT_TRUE(knopf->isEnabled());
  EXPECT_EQ(f->GridSpaltenKnopf(g), knopf);
  const QString key = f->GridSpaltenSchluessel(g);

  // The load of the first fill is dropped, so the first entry now belongs to the click.
  Ladungen.clear();
  knopf->click();
  EXPECT_EQ(erhalten, (QStringList{QStringLiteral("price_type"), QStringLiteral("price")})) << "the choice in force";
  EXPECT_TRUE(darfErhalten);
  EXPECT_EQ(Ladungen.first(), QStringLiteral("artikel_preise||")) << "columns asked without a parent value";
  EXPECT_EQ(Benutzer.value(key), QStringLiteral("qty|price"));
  EXPECT_EQ(TFrameERPDetail::GridSpaltenTags(g), (QStringList{QStringLiteral("qty"), QStringLiteral("price")}));

  // Saving as default writes the tenant's list and removes the user's own. If the user's list
  // stayed, it would go on hiding the new default.
  antwort = TSpaltenAuswahlErgebnis::saAlsStandard;
  knopf->click();
  EXPECT_EQ(Mandant.value(key), QStringLiteral("qty|price"));
  EXPECT_FALSE(Benutzer.contains(key)) << "the user sees the new default at once";

  // The user gets a list of their own again, so that the reset has something to remove. The grid
  // then falls back to the tenant's "qty|price" from the step before.
  Benutzer.insert(key, QStringLiteral("currency"));
  antwort = TSpaltenAuswahlErgebnis::saZuruecksetzen;
  knopf->click();
  EXPECT_FALSE(Benutzer.contains(key));
  EXPECT_EQ(TFrameERPDetail::GridSpaltenTags(g), (QStringList{QStringLiteral("qty"), QStringLiteral("price")}));

  // The dialog still returns a changed choice here, so an equal log proves that a cancel writes
  // nothing.
  const QStringList vorher = Schreibvorgaenge;
  antwort = TSpaltenAuswahlErgebnis::saAbbruch;
  Ladungen.clear();
  knopf->click();
  EXPECT_EQ(Schreibvorgaenge, vorher);
  EXPECT_EQ(Ladungen.size(), 1) << "only the column query, no refill";
  EXPECT_GT(darfAufrufe, 0);
}

// ---------------------------------------------------------------------------------------------
// Widths and sort

TEST_F(DetailGrids, BreitenWerdenGelesenUndNurBeiAenderungGeschrieben)
{
  TKivERPSpaltenStil stil;
  stil.Breite = 55;
  TERPFieldLayout obj = GridObjekt(QStringLiteral("preise"), QStringLiteral("artikel_preise"), QString(),
                                   QStringLiteral("price_type|price|qty|currency"));
  obj.Optionen = QStringLiteral("qty=") + SpaltenStilText(stil);
  // Each entry is a case of its own: a normal width, one below the minimum of 20, one without a
  // name, one that is no number, and one in capitals with a fraction. The last is matched ignoring
  // case and rounded from 80.4 to 80. The invalid "abc" leaves currency at 120.
  Mandant.insert(QStringLiteral("grid.artikel.preise.breiten"),
                 QStringLiteral("price=200|qty=12|=50|currency=abc|PRICE_TYPE=80.4"));
  auto f = Maske({obj});
  TKivERPGrid *g = GridVon(f.get(), QStringLiteral("preise"));
  EXPECT_EQ(g->columnWidth(0), 80);
  EXPECT_EQ(g->columnWidth(1), 200);
  EXPECT_EQ(g->columnWidth(2), 55) << "a stored width under 20 is ignored; the style's width stays";
  EXPECT_EQ(g->columnWidth(3), 120);
  EXPECT_TRUE(Schreibvorgaenge.isEmpty()) << "the first fill had no columns to store";

  // Changing the width in the grid stands for the user dragging the header.
  g->setColumnWidth(1, 250);
  // A refill stores the widths of the present columns before it builds them anew, so the changed
  // 250 survives. The text lists every shown column, including those whose width came from the
  // tenant, the style or the default.
  f->GridFuellen(g, QStringLiteral("artikel_preise"), ERPTagText(g), QString());
  EXPECT_EQ(Benutzer.value(f->GridBreitenSchluessel(g)), QStringLiteral("price_type=80|price=250|qty=55|currency=120"));
  EXPECT_EQ(g->columnWidth(1), 250);
  // The count is taken after the first write. The next refill finds the same widths as stored and
  // must add nothing.
  const int geschrieben = int(Schreibvorgaenge.size());
  f->GridFuellen(g, QStringLiteral("artikel_preise"), ERPTagText(g), QString());
  EXPECT_EQ(Schreibvorgaenge.size(), geschrieben) << "unchanged widths are not written again";

  // A rebuild of the mask stores the widths of its grids first.
  g->setColumnWidth(0, 99);
  f->MaskeAufbauen();
  EXPECT_TRUE(Benutzer.value(f->GridBreitenSchluessel(g)).startsWith(QStringLiteral("price_type=99|")));
}

TEST_F(DetailGrids, KopfklickSortiertZahlenNachDenFormateinstellungen)
{
  Daten.Zeilen.clear();
  // Both decimal signs occur on purpose. Sorted as text, "10" and "100" would stand before "9.25"
  // and "9,5"; the expected order holds only if all five are read as numbers.
  const QStringList preise{QStringLiteral("10"), QStringLiteral("9,5"), QStringLiteral("100"), QStringLiteral("9.25"),
                           QStringLiteral("-1")};
  const QStringList typen{QStringLiteral("beta"), QStringLiteral("Alpha"), QStringLiteral("gamma"), QStringLiteral("beta"),
                          QStringLiteral("delta")};
  // The ids r0 to r4 record the order in which the rows arrive, which the checks on row ids and on
  // equal rows rely on.
  for (int i = 0; i < preise.size(); ++i)
    Zeile(QStringLiteral("r%1").arg(i), {typen[i], preise[i], QString(), QString(), QStringLiteral("A1")});
  auto f = Maske({GridObjekt(QStringLiteral("preise"), QStringLiteral("artikel_preise"), QString(),
                             QStringLiteral("price_type|price"))});
  // The header must be laid out before a mouse click can hit one of its sections.
  f->show();
  TKivERPGrid *g = GridVon(f.get(), QStringLiteral("preise"));
  const QString key = f->GridSortSchluessel(g);
  QHeaderView *kopf = g->horizontalHeader();
  // Clicks a header and reports whether the stored sort changed and the marker reached that
  // column. The check right after the click requires that nothing is stored yet, since a refill
  // replaces the very columns whose header is still handling the event.
  auto klick = [&](int ASpalte) {
    const QString vorher = Benutzer.value(key);
    // Ten pixels into the section keeps the click away from the border, where a press would resize
    // the column instead.
    QTest::mouseClick(kopf->viewport(), Qt::LeftButton, {}, QPoint(kopf->sectionViewportPosition(ASpalte) + 10, 5));
    EXPECT_EQ(Benutzer.value(key), vorher) << "the refill runs after the header's own signal";
    return Warten([&] { return Benutzer.value(key) != vorher; }) && Warten([&] { return g->ERPSortSpalte() == ASpalte; });
  };

  ASSERT_TRUE(klick(1));
  // The setting has the form column;direction, with 0 for ascending and 1 for descending.
  EXPECT_EQ(Benutzer.value(key), QStringLiteral("price;0"));
  EXPECT_EQ(Spalte(g, QStringLiteral("price")),
            (QStringList{QStringLiteral("-1"), QStringLiteral("9.25"), QStringLiteral("9,5"), QStringLiteral("10"),
                         QStringLiteral("100")}));
  EXPECT_FALSE(g->ERPSortAbsteigend());
  EXPECT_EQ(f->GridZeilenIds(g).first(), QStringLiteral("r4")) << "row ids follow the sorted order";

  // The second click on the column toggles the direction.
  QTest::mouseClick(kopf->viewport(), Qt::LeftButton, {}, QPoint(kopf->sectionViewportPosition(1) + 10, 5));
  ASSERT_TRUE(Warten([&] { return Benutzer.value(key) == u"price;1"; }));
  EXPECT_EQ(Spalte(g, QStringLiteral("price")).first(), QStringLiteral("100"));
  EXPECT_TRUE(g->ERPSortAbsteigend());

  // Texts compare ignoring case; equal rows keep the order the server sent.
  ASSERT_TRUE(klick(0));
  EXPECT_EQ(Spalte(g, QStringLiteral("price_type")),
            (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("beta"), QStringLiteral("delta"),
                         QStringLiteral("gamma")}));
  // r0 and r3 both hold "beta" and follow the single "Alpha". They must stay in the order in which
  // they arrived.
  EXPECT_EQ(f->GridZeilenIds(g).mid(1, 2), (QStringList{QStringLiteral("r0"), QStringLiteral("r3")}));

  // A stored sort column that is not shown still orders the rows, without a marker.
  Benutzer.insert(key, QStringLiteral("PRICE;1"));
  Benutzer.insert(f->GridSpaltenSchluessel(g), QStringLiteral("price_type"));
  f->GridFuellen(g, QStringLiteral("artikel_preise"), ERPTagText(g), QString());
  EXPECT_EQ(f->GridZeilenIds(g).first(), QStringLiteral("r2"));
  EXPECT_EQ(g->ERPSortSpalte(), -1);
}

// ---------------------------------------------------------------------------------------------
// "+", double click and the record dialog

TEST_F(DetailGrids, PlusLegtUeberDenDialogHookAnUndDasGridZeigtDieZeile)
{
  QStringList dialoge;
  QList<bool> schreibgeschuetzt;
  // Replaces the record dialog. An empty id means a new row, which is added to the data under the
  // given parent; true then reports a saved record. For an existing row it answers false, as after
  // a dialog closed without saving.
  ERPDatensatzDialogOeffner = [&](const QString &AModul, const QString &AFeld, const QString &AParent,
                                  const QString &AId) {
    dialoge << AModul + u'|' + AFeld + u'|' + AParent + u'|' + AId;
    // The flag is read inside the call, because it is set for the duration of the dialog and is
    // false again afterwards.
    schreibgeschuetzt << ERPDetailElternSchreibgeschuetzt;
    if (!AId.isEmpty())
      return false;
    // The user enters a price and saves.
    Zeile(QStringLiteral("neu"), {QStringLiteral("SP"), QStringLiteral("12,5"), QStringLiteral("3"),
                                  QStringLiteral("EUR"), AParent});
    return true;
  };
  auto f = Maske({GridObjekt(QStringLiteral("preise"), QStringLiteral("artikel_preise"), QString(),
                             QStringLiteral("price_type|price"))});
  f->show();
  TKivERPGrid *g = GridVon(f.get(), QStringLiteral("preise"));
  QPushButton *plus = KnopfVon(g, QStringLiteral("+"));
  ASSERT_NE(plus, nullptr);
  ASSERT_TRUE(plus->isEnabled());
  // The column button in the top right corner of the grid, "+" directly left of it.
  const QRect rechts = g->geometry();
  // Buttons and grid are compared in the same coordinates, with a button width of 26. For a grid
  // at x 10 and 600 wide the column button sits at 610 - 26 - 1 = 583 and "+" at 610 - 52 = 558.
  EXPECT_EQ(KnopfVon(g, QStringLiteral("☰"))->pos(), QPoint(rechts.x() + rechts.width() - 26 - 1, rechts.y() + 1));
  EXPECT_EQ(plus->pos(), QPoint(rechts.x() + rechts.width() - 2 * 26, rechts.y() + 1));

  plus->click();
  // The parent column and value reach the dialog already resolved, and the empty last part marks a
  // new row.
  EXPECT_EQ(dialoge, QStringList{QStringLiteral("artikel_preise|article_id|A1|")});
  EXPECT_EQ(schreibgeschuetzt, QList<bool>{false});
  // Only the two visible columns appear in the row text. That the row is there at all shows the
  // refill, because the hook changed just the data and not the grid.
  EXPECT_EQ(Zeilen(g).last(), QStringLiteral("SP|12,5"));
  EXPECT_EQ(f->GridZeilenIds(g).last(), QStringLiteral("neu"));

  // A double click opens the row under the mouse, after the grid's own signal.
  const QRect zelle = g->visualRect(g->model()->index(1, 0));
  // A real double click begins with an ordinary press and release, so the single click is sent
  // first.
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, zelle.center());
  QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, zelle.center());
  EXPECT_EQ(dialoge.size(), 1) << "opened after the grid's own signal";
  ASSERT_TRUE(Warten([&] { return dialoge.size() == 2; }));
  // Row 1 is p2, so the id must come from the row that was hit and not from the last one added.
  EXPECT_EQ(dialoge[1], QStringLiteral("artikel_preise|article_id|A1|p2"));
  EXPECT_FALSE(ERPDetailElternSchreibgeschuetzt);
}

TEST_F(DetailGrids, NurLesbareMaskeOeffnetVorhandeneZeilenSchreibgeschuetzt)
{
  QStringList dialoge;
  QList<bool> schreibgeschuetzt;
  ERPDatensatzDialogOeffner = [&](const QString &, const QString &, const QString &, const QString &AId) {
    dialoge << AId;
    schreibgeschuetzt << ERPDetailElternSchreibgeschuetzt;
    return false;
  };
  // Two kinds of protection are covered: grid a is an ordinary grid in a mask that is not
  // editable, grid b is read-only by its own definition.
  TERPFieldLayout nurLesen = GridObjekt(QStringLiteral("b"), QStringLiteral("artikel_preise"), QString(), QString(), 210);
  nurLesen.NurLesen = true;
  auto f = Maske({GridObjekt(QStringLiteral("a"), QStringLiteral("artikel_preise"), QString()), nurLesen}, false);
  f->show();
  TKivERPGrid *a = GridVon(f.get(), QStringLiteral("a"));
  QPushButton *plus = KnopfVon(a, QStringLiteral("+"));
  EXPECT_FALSE(plus->isEnabled());
  // A disabled button ignores clicks, so the handler is called directly to show that it checks the
  // edit state itself.
  f->GridNeuKlick(plus);
  EXPECT_TRUE(dialoge.isEmpty()) << "new child rows need an editable mask";
  // The handler opens the current row, so the row is selected first; index 2 is p3.
  a->setCurrentIndex(a->model()->index(2, 0));
  f->GridDoppelklick(a);
  EXPECT_EQ(dialoge, QStringList{QStringLiteral("p3")});
  // The dialog learns through this global flag that the parent is write-protected. It has to fall
  // back to false afterwards, otherwise the next dialog from an editable mask would open protected
  // as well.
  EXPECT_EQ(schreibgeschuetzt, QList<bool>{true});
  EXPECT_FALSE(ERPDetailElternSchreibgeschuetzt);

  TKivERPGrid *b = GridVon(f.get(), QStringLiteral("b"));
  // isVisibleTo asks whether the button itself is hidden within the frame, whatever the state of
  // the window.
  EXPECT_FALSE(KnopfVon(b, QStringLiteral("+"))->isVisibleTo(f.get()));
  const QPoint zelle = b->visualRect(b->model()->index(0, 0)).center();
  QTest::mouseClick(b->viewport(), Qt::LeftButton, {}, zelle);
  QTest::mouseDClick(b->viewport(), Qt::LeftButton, {}, zelle);
  // An ordinary grid opens the dialog only after its own signal, so an immediate check would pass
  // even if an opening were queued.
  QTest::qWait(20);
  EXPECT_EQ(dialoge.size(), 1) << "no double-click handling on a read-only grid";
}

TEST_F(DetailGrids, AbgelehntesSchreibenZeigtDenGrund)
{
  // Throws in the place where a refused save would, so the error leaves the dialog hook and has to
  // be caught by the frame.
  ERPDatensatzDialogOeffner = [&](const QString &, const QString &, const QString &, const QString &) -> bool {
    EXPECT_FALSE(ERPDetailElternSchreibgeschuetzt);
    throw Exception(QStringLiteral("Keine Berechtigung: artikel_preise:neu"));
  };
  auto f = Maske({GridObjekt(QStringLiteral("preise"), QStringLiteral("artikel_preise"), QString())});
  TKivERPGrid *g = GridVon(f.get(), QStringLiteral("preise"));
  // Dropped so that the list afterwards holds only the load caused by the failed attempt.
  Ladungen.clear();
  KnopfVon(g, QStringLiteral("+"))->click();
  ASSERT_EQ(Meldungen.size(), 1);
  EXPECT_TRUE(Meldungen[0].startsWith(QStringLiteral("fehler:Der Datensatz konnte nicht gespeichert werden.:")));
  EXPECT_TRUE(Meldungen[0].endsWith(QStringLiteral("Keine Berechtigung: artikel_preise:neu")));
  // The flag must be put back on the error path too, not only after a normal return.
  EXPECT_FALSE(ERPDetailElternSchreibgeschuetzt);
  EXPECT_EQ(Ladungen, QStringList{QStringLiteral("artikel_preise|article_id|A1")}) << "the grid shows what the server holds";
  EXPECT_EQ(g->ZeilenAnzahl(), 3);
}

// ---------------------------------------------------------------------------------------------
// Cell texts

TEST_F(DetailGrids, ZellenMitAnzeigetextenZahlformatenUndKennzeichen)
{
  Daten.Spalten = QStringList{QStringLiteral("payment_method_id"), QStringLiteral("payment_term_id"), QStringLiteral("price"),
                              QStringLiteral("qty"), QStringLiteral("is_active"), QStringLiteral("parent"), QStringLiteral("rest")};
  // Only the first column gets a caption. For the others the header has to fall back to the column
  // key.
  Daten.Captions = QStringList{QStringLiteral("Zahlungsart")};
  Daten.Zeilen.clear();
  // The blanks and capitals in " ZA-1 " have to be ignored to find the lookup row "za-1". "za-9"
  // in the second row finds none and stays as it is. The second row also lacks the cell for
  // "rest", which must show as empty.
  Zeile(QStringLiteral("1"), {QStringLiteral(" ZA-1 "), QStringLiteral("T1"), QStringLiteral("1234.5"), QStringLiteral("2.5"),
                              QStringLiteral("ja"), QStringLiteral("P"), QStringLiteral("r")});
  Zeile(QStringLiteral("2"), {QStringLiteral("za-9"), QStringLiteral("T2"), QStringLiteral("x"), QStringLiteral("3"),
                              QStringLiteral("nein"), QStringLiteral("P")});
  QStringList lookups;
  // Returns one payment method and fails for the payment terms. The failure must not stop the
  // fill: that column keeps its ids T1 and T2. Two rows with two lookup columns cause two calls in
  // all, one per lookup module and not one per cell.
  ERPLookupLader = [&](const QString &AModul, const QString &AAnzeige, const QString &AWert) -> TKivERPLookupZeilen {
    lookups << AModul + u'|' + AAnzeige + u'|' + AWert;
    if (AModul == u"zahlungsbedingungen")
      throw Exception(QStringLiteral("nicht erreichbar"));
    return {TKivERPLookupZeile{QStringLiteral("za-1"), QStringLiteral("Überweisung"), QString(), QString()}};
  };
  // The presets below are global and stored per module, so a module name of its own keeps them
  // away from the grids of other tests.
  const QString modul = QStringLiteral("kinder_test");
  // With two decimals "1234.5" becomes "1.234,50", while "x" is no number and stays. The preset
  // for qty asks for three decimals but loses against the column's "text" style, so "2.5" is shown
  // as it came.
  SetFeldVorgabe(modul, QStringLiteral("price"), QStringLiteral("currency"), 2, QString());
  SetFeldVorgabe(modul, QStringLiteral("qty"), QStringLiteral("float"), 3, QString());
  TKivERPSpaltenStil text;
  text.Format = QStringLiteral("text");
  TERPFieldLayout obj = GridObjekt(QStringLiteral("k"), modul, QStringLiteral("parent=article_number"));
  obj.Optionen = QStringLiteral("qty=") + SpaltenStilText(text);
  // The grid takes its parent from article_number, which is "A1". With the "P" from above the
  // loader would return neither row.
  Daten.Zeilen[0].Zellen[5] = QStringLiteral("A1");
  Daten.Zeilen[1].Zellen[5] = QStringLiteral("A1");
  auto f = Maske({obj});
  TKivERPGrid *g = GridVon(f.get(), QStringLiteral("k"));
  // The flag column shows a check mark for "ja" and nothing for "nein".
  EXPECT_EQ(Zeilen(g), (QStringList{QStringLiteral("Überweisung|T1|1.234,50|2.5|✓|A1|r"),
                                    QStringLiteral("za-9|T2|x|3||A1|")}));
  EXPECT_EQ(lookups.size(), 2);
  EXPECT_EQ(lookups[0], QStringLiteral("zahlungsarten|name|"));
  EXPECT_EQ(g->Spalte(0)->Header, QStringLiteral("Zahlungsart"));
  EXPECT_EQ(g->Spalte(1)->Header, QStringLiteral("payment_term_id")) << "the key when the data has no caption";
  EXPECT_EQ(g->Spalte(2)->Ausrichtung, Qt::AlignRight) << "number presets align right";
  EXPECT_EQ(g->Spalte(6)->Ausrichtung, Qt::AlignLeft);
  // Takes the presets back, since they would outlast the test.
  SetFeldVorgabe(modul, QStringLiteral("price"), QString(), -1, QString());
  SetFeldVorgabe(modul, QStringLiteral("qty"), QString(), -1, QString());
}

// Amounts, dates and UTC time stamps of child rows as a German and an English user read them; a
// date column's text that is no ISO date stays as it came, a column styled "text" is not touched.
TEST_F(DetailGrids, ZahlenUndDatenInDerFormDesBenutzers)
{
  Daten.Spalten = QStringList{QStringLiteral("price"), QStringLiteral("valid_from"), QStringLiteral("changed_at_utc"),
                              QStringLiteral("due_date"), QStringLiteral("parent")};
  Daten.Zeilen.clear();
  // The same date stands in valid_from and due_date; only the latter is styled "text" and so keeps
  // the ISO form. The time stamp is in UTC, and 09:30 is expected as 10:30, one hour ahead as in a
  // UTC+1 zone.
  Zeile(QStringLiteral("1"), {QStringLiteral("-1234.5"), QStringLiteral("2026-12-14"), QStringLiteral("2026-12-14T09:30:00.000Z"),
                              QStringLiteral("2026-12-14"), QStringLiteral("A1")});
  // Empty cells must stay empty and not turn into a zero or a default date.
  Zeile(QStringLiteral("2"), {QString(), QStringLiteral("offen"), QString(), QString(), QStringLiteral("A1")});
  const QString modul = QStringLiteral("kinder_formen");
  SetFeldVorgabe(modul, QStringLiteral("price"), QStringLiteral("currency"), 2, QString());
  TKivERPSpaltenStil text;
  text.Format = QStringLiteral("text");
  TERPFieldLayout obj = GridObjekt(QStringLiteral("k"), modul, QStringLiteral("parent=article_number"));
  obj.Optionen = QStringLiteral("due_date=") + SpaltenStilText(text);
  const std::pair<TFormatSettings, QStringList> sichten[] = {
      {GermanFormatSettings(),
       {QStringLiteral("-1.234,50|14.12.2026|14.12.2026 10:30|2026-12-14|A1"), QStringLiteral("|offen|||A1")}},
      {EnglishFormatSettings(),
       {QStringLiteral("-1,234.50|12/14/2026|12/14/2026 10:30|2026-12-14|A1"), QStringLiteral("|offen|||A1")}},
  };
  for (const auto &[einstellungen, erwartet] : sichten) {
    // The format has to be set before the mask is built, because the cell texts are formed when
    // the grid is filled. A fresh mask for each format makes sure no text from the pass before is
    // reused.
    SetFormatSettings(einstellungen);
    auto f = Maske({obj});
    EXPECT_EQ(Zeilen(GridVon(f.get(), QStringLiteral("k"))), erwartet);
  }
  // The format settings are global; the other tests here expect the German form.
  SetFormatSettings(GermanFormatSettings());
  SetFeldVorgabe(modul, QStringLiteral("price"), QString(), -1, QString());
}

// ---------------------------------------------------------------------------------------------
// Grid options and the chat's glyphs

TEST_F(DetailGrids, AuswahlBleibtOhneFokusSichtbar)
{
  auto f = Maske({GridObjekt(QStringLiteral("preise"), QStringLiteral("artikel_preise"), QString())});
  f->show();
  QApplication::setActiveWindow(f.get());
  TKivERPGrid *g = GridVon(f.get(), QStringLiteral("preise"));
  EXPECT_EQ(g->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(g->selectionBehavior(), QAbstractItemView::SelectRows);
  g->selectRow(1);
  g->clearFocus();
  ASSERT_FALSE(g->hasFocus());
  // The widget is painted into an image because the selection model would report the row as
  // selected even if the style drew it in another colour.
  const QImage bild = g->viewport()->grab().toImage();
  // The colour of the active group is expected, although an unfocused view could otherwise use a
  // different highlight.
  const QColor markiert = g->palette().color(QPalette::Active, QPalette::Highlight);
  const int y = g->visualRect(g->model()->index(1, 0)).center().y();
  int treffer = 0;
  for (int s = 0; s < g->SpaltenAnzahl(); ++s) {
    const QRect r = g->visualRect(g->model()->index(1, s));
    // Sampled two pixels inside the right edge, clear of left-aligned text and of the grid line. A
    // pixel hit by text would miss the colour and lower the count.
    if (r.isValid() && bild.pixelColor(r.right() - 2, y) == markiert)
      ++treffer;
  }
  EXPECT_EQ(treffer, g->SpaltenAnzahl()) << "the whole row is painted selected without the focus";
  // A row that is not selected must look different, otherwise a background in the highlight colour
  // would pass too.
  EXPECT_NE(bild.pixelColor(g->visualRect(g->model()->index(0, 0)).right() - 2,
                            g->visualRect(g->model()->index(0, 0)).center().y()),
            markiert);
}

TEST(DetailGridsGlyphen, ChatGlyphBitmapAusDemGlyphenspeicher)
{
  // Takes the first glyph that really has a drawing in this set, so the test does not depend on a
  // fixed glyph name.
  QString name;
  for (const QString &n : kivRibbon::AvailableGlyphNames())
    if (!kivRibbon::TryGetGlyphSvg(kivRibbon::MakeGlyphKey(QStringLiteral("RibbonIconsColor"), n)).isEmpty()) {
      name = n;
      break;
    }
  ASSERT_FALSE(name.isEmpty());
  const QImage bild = ChatGlyphBitmap(name, 24, 0xFF336699);
  ASSERT_FALSE(bild.isNull());
  EXPECT_EQ(bild.size(), QSize(24, 24));
  // Compared with the glyph store's own bitmap, with the same colour passed for both colour
  // arguments.
  EXPECT_EQ(bild, *kivRibbon::GlyphBitmap(name, {QStringLiteral("RibbonIconsColor")}, 24, 0xFF336699, 0xFF336699));
  EXPECT_TRUE(ChatGlyphBitmap(QStringLiteral("gibt_es_nicht_xyz"), 24, 0xFF336699).isNull());

  // This test has no fixture, so it keeps and restores the hooks itself before clearing the
  // provider.
  THookSicherung sicherung;
  ERPVerlaufGlyphLader = nullptr;
  InitializeERPDetailFrame();
  ASSERT_TRUE(bool(ERPVerlaufGlyphLader));
  EXPECT_EQ(ERPVerlaufGlyphLader(name, 24, 0xFF336699), bild);
}

// ---------------------------------------------------------------------------------------------
// Against kivERPServer: an article mask whose price grid shows the server's rows, adds one
// through the record dialog and shows the server's refusal for a user without the right.

namespace {

// The record dialog stands in for the workspace's: the user enters a price and saves, through
// the child module's data source; a refusal raises with the server's reason.
bool PreisEingeben(const QString &AModul, const QString &AFeld, const QString &AParent, const QString &AId)
{
  // An existing row is not edited here; false reports that nothing was saved.
  if (!AId.isEmpty())
    return false;
  auto q = ERPDatenquelle(AModul);
  QStringList zellen;
  // The cells must follow the order of the source's columns. The parent column is tested first, so
  // it receives the parent value, and columns without a rule stay empty.
  for (const QString &s : q->Spalten())
    zellen << (s == AFeld                 ? AParent
               : s == u"price"            ? QStringLiteral("12.5")
               : s == u"price_type"       ? QStringLiteral("SP")
               : s == u"currency"         ? QStringLiteral("EUR")
                                          : QString());
  QString id;
  // A false result is turned into an exception, so that a price that was not created cannot be
  // taken for a save.
  if (!q->Anlegen(zellen, id))
    throw Exception(QStringLiteral("Der Preis wurde nicht angelegt."));
  return true;
}

// The workspace's own hooks over the real data source; the record dialog a stand-in that writes
// the price as a user would and raises the server's refusal.
class DetailGridsServer : public TMaskeServerSuite {
protected:
  void SetUp() override
  {
    // The base set-up runs first, so whatever it installs cannot replace the dialog and message
    // hooks assigned after it.
    TMaskeServerSuite::SetUp();
    ERPDatensatzDialogOeffner = PreisEingeben;
    ERPDialogProtokoll = [this](const QString &AArt, const QString &ATitel, const QString &AText) {
      Meldungen << AArt + u':' + ATitel + u':' + AText;
    };
  }

  // Reads the record from the server and builds an editable mask for it under the user now signed
  // in. EXPECT is used throughout because fatal assertions need a function returning void, so
  // after a failed check the function carries on.
  std::unique_ptr<TFrameERPDetail> Artikelmaske(const QString &AId)
  {
    TERPModulDef m;
    EXPECT_TRUE(ERPModulSuchen(QStringLiteral("artikel"), m));
    TERPDatensatz satz;
    EXPECT_TRUE(ERPDatenquelle(m.Id)->Einzeln(AId, satz));
    TERPFieldLayoutArray layout{Objekt(QStringLiteral("article_number"), QStringLiteral("edit"), 10),
                                Objekt(QStringLiteral("description"), QStringLiteral("edit"), 40)};
    layout << GridObjekt(QStringLiteral("preise"), QStringLiteral("artikel_preise"), QStringLiteral("article_id"),
                         QStringLiteral("price_type|price|currency"), 80);
    auto f = std::make_unique<TFrameERPDetail>();
    f->resize(900, 600);
    f->SetModul(m.Id);
    f->SetBearbeitbar(true);
    f->SetActiveRecordId(AId);
    f->SetLayout(layout);
    f->ShowRecord(m.Columns, satz.Zellen);
    f->show();
    // Here the queue runs from the message loop, so the rows arrive later. The wait ends only when
    // the grid has at least one row, so the article needs a price that this user may see.
    EXPECT_TRUE(Warten([&] { return !f->GridZeilenIds(GridVon(f.get(), QStringLiteral("preise"))).isEmpty(); }));
    return f;
  }

  TSatzHooks FHooks;
  QStringList Meldungen;
};

}  // namespace

TEST_F(DetailGridsServer, PreisgridZeigtErgaenztUndSchuetztDieZeilenDesServers)
{
  const QString artikel = Anlegen(QStringLiteral("artikel"), {{QStringLiteral("article_number"), QStringLiteral("A-100")},
                                                              {QStringLiteral("description"), QStringLiteral("Schraube")}});
  // The second article's price must appear in none of the grids or counts below.
  const QString anderer = Anlegen(QStringLiteral("artikel"), {{QStringLiteral("article_number"), QStringLiteral("A-200")}});
  // As text, 10 and 100.25 would stand before 9.5, so these three prices tell numeric order from
  // text order.
  for (const auto &[typ, preis, id] : {std::tuple{"VK", "10", artikel}, {"EK", "9.5", artikel}, {"VK", "100.25", artikel},
                                       {"VK", "1", anderer}})
    Anlegen(QStringLiteral("artikel_preise"), {{QStringLiteral("price_type"), QString::fromUtf8(typ)},
                                               {QStringLiteral("price"), QString::fromUtf8(preis)},
                                               {QStringLiteral("currency"), QStringLiteral("EUR")},
                                               {QStringLiteral("article_id"), id}});
  // The user's sort order, stored through the settings service: numbers in the server's form
  // still sort as numbers.
  ERPEinstellungSetzen(QStringLiteral("grid.artikel.preise.sort"), QStringLiteral("price;0"));

  auto f = Artikelmaske(artikel);
  TKivERPGrid *g = GridVon(f.get(), QStringLiteral("preise"));
  // The database supplies the expected order itself: the inner query sorts by the numeric price
  // and the outer one joins the ids. Deleted rows are left out, as they are in the grid.
  const QString sql = QStringLiteral("SELECT group_concat(id, '|') FROM (SELECT id FROM artikel_preise WHERE article_id = ? "
                                     "AND is_deleted = 0 ORDER BY CAST(price AS REAL))");
  EXPECT_EQ(f->GridZeilenIds(g).join(u'|'), DbWert(sql, {artikel}));
  EXPECT_EQ(TFrameERPDetail::GridSpaltenTags(g),
            (QStringList{QStringLiteral("price_type"), QStringLiteral("price"), QStringLiteral("currency")}));
  EXPECT_EQ(g->Spalte(1)->Header, QStringLiteral("Preis"));
  // EK comes first because its 9.5 is the lowest price of the article.
  EXPECT_EQ(Spalte(g, QStringLiteral("price_type")), (QStringList{QStringLiteral("EK"), QStringLiteral("VK"), QStringLiteral("VK")}));

  // "+": the record dialog writes the row, the grid shows it after its refill.
  KnopfVon(g, QStringLiteral("+"))->click();
  EXPECT_TRUE(Meldungen.isEmpty()) << Meldungen.join(u'\n').toStdString();
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM artikel_preise WHERE article_id = ? AND is_deleted = 0"), {artikel}),
            QStringLiteral("4"));
  // The new 12.5 belongs between 10 and 100.25, so this also shows that the refill applies the
  // stored sort again and does not just append the row.
  EXPECT_EQ(f->GridZeilenIds(g).join(u'|'), DbWert(sql, {artikel}));
  EXPECT_EQ(g->ZeilenAnzahl(), 4);

  // A user who may see prices but not add them: the server refuses, the mask says why.
  kivServer::TDatenbank db(FServer->DatenbankPfad());
  const QString mandant = DbWert(QStringLiteral("SELECT default_tenant_id FROM kiv_users WHERE login = 'admin'"));
  // The user may do everything with articles but only view prices. The mask is therefore editable
  // and its "+" usable, and the refusal has to come from the server.
  kivServerTest::BenutzerAnlegen(db, QStringLiteral("leser"), QStringLiteral("pw-leser"), mandant,
                                 {QStringLiteral("artikel:*"), QStringLiteral("artikel_preise:ansehen")});
  // The mask is released before the login changes, so nothing built for the first user is used
  // under the second. g is invalid from here on.
  f.reset();
  Wechseln(QStringLiteral("leser"), QStringLiteral("pw-leser"));
  auto l = Artikelmaske(artikel);
  TKivERPGrid *lg = GridVon(l.get(), QStringLiteral("preise"));
  EXPECT_EQ(lg->ZeilenAnzahl(), 4);
  KnopfVon(lg, QStringLiteral("+"))->click();
  ASSERT_EQ(Meldungen.size(), 1);
  EXPECT_TRUE(Meldungen[0].startsWith(QStringLiteral("fehler:Der Datensatz konnte nicht gespeichert werden.:")))
      << Meldungen[0].toStdString();
  EXPECT_TRUE(Meldungen[0].contains(QStringLiteral("artikel_preise:neu"))) << Meldungen[0].toStdString();
  // The count is read from the database to show that the refused row was not stored, whatever the
  // grid displays.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM artikel_preise WHERE article_id = ? AND is_deleted = 0"), {artikel}),
            QStringLiteral("4"));
  EXPECT_EQ(lg->ZeilenAnzahl(), 4);
  l.reset();
  // Signs the administrator in again, so that tests sharing this server do not go on with the
  // restricted user.
  Wechseln(FServer->AdminLogin(), FServer->AdminPasswort());
}
