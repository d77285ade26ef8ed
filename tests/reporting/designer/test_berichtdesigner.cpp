// The ERP report designer window over an in-memory tenant: which row opens, the caption, rows
// without or with unreadable content, the palette handed to the designer, a document report's
// preview sources, the single window and what closing gives up (store and locks).
#include "../BerichteTestDaten.h"
#include "reporting/client/uERPBerichtDesigner.h"
#include "reporting/core/uERPBerichte.h"

#include "controls/kivERP.Basis.h"
#include "core/uERPModules.h"
#include "report/designer/kivReport.Designer.Component.h"
#include "report/designer/kivReport.Designer.MainFrame.h"
#include "report/designer/kivReport.Designer.MessagesFrame.h"
#include "report/model/kivReport.Core.Model.h"
#include "report/model/kivReport.Core.Storage.h"
#include "shell/uERPNachbarDienste.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QPointer>

#include <gtest/gtest.h>

using namespace kivReport;
using namespace kivBerichte;

namespace {

// Opens the real designer window on report rows held in memory and checks what it shows, stores
// and releases. DesignerKrp and DesignerZeile supply the rows, and the fixture installs them
// behind the global data hook before a test calls Oeffnen. The window reads and writes those rows
// through its store, so the tests look at the same table to see what was saved. The data hook, the
// global report store and the list of locked ids outlive a window, so each test closes its window
// and puts them back. A definition file that cannot be read gives empty text, which the designer
// treats as a row without content.
QString DesignerKrp(const QString &AKey)
{
  QFile f((QString::fromUtf8(KIV_DESIGNER_BERICHTE_DIR) + QStringLiteral("/")) + AKey + QStringLiteral(".krp"));
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Cells follow the column order of "berichte", with the key also used as the second cell and the
// definition last at index 10, where Inhalt() reads it. Each row starts at version 1, so version 2
// later means exactly one successful save.
TERPBerichtZeile DesignerZeile(const QString &AId, const QString &AKey, const QString &AModul, const QString &AArt,
                               const QString &AInhalt)
{
  return {AId, 1, {AKey, AKey, QStringLiteral("bericht"), QString(), AModul, AArt, QStringLiteral("de"), QStringLiteral("0"),
                   QStringLiteral("A4 hoch"), QStringLiteral("freigegeben"), AInhalt}};
}

// Holds the in-memory tenant of one test and the global values that were set before it.
class BerichtDesigner : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ERPModuleRegistrieren(); }
  void SetUp() override
  {
    InitializeKivReportModel();
    Daten = std::make_shared<TBerichteTestDaten>();
    // Indexing creates the table without rows, so Vorhanden answers true: the module exists but is
    // empty.
    Daten->Tabellen[QStringLiteral("berichte")];
    DatenVorher = BerichtDesignerDaten;
    // The hook captures this fixture, which is gone after the test, so TearDown has to replace it.
    BerichtDesignerDaten = [this] { return Daten; };
    StoreVorher = KrReportStore;
  }
  void TearDown() override
  {
    // The window goes first, while its data and store are still installed, because closing gives
    // back the store and the locks through them.
    if (TfrmBerichtDesigner *F = BerichtDesignerFenster())
      F->close();
    // A closed window is deleted by a posted event. Without a running event loop nothing delivers
    // it, so it is sent here by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    BerichtDesignerDaten = DatenVorher;
    KrReportStore = StoreVorher;
    // The list is global; an id left in it would be released again by the next test's window.
    BerichtGesperrteIds().clear();
  }

  TERPBerichtZeilen &Berichte() { return Daten->Tabellen[QStringLiteral("berichte")]; }
  QString Inhalt(int AIndex) { return Berichte()[AIndex].Zellen[10]; }

  TfrmBerichtDesigner *Oeffnen(const QString &AId = {})
  {
    kivBerichte::BerichtDesignerOeffnen(AId);
    return BerichtDesignerFenster();
  }

  // The text of the designer's message pane, or empty text while there is no frame or pane.
  static QString Meldungen(TfrmBerichtDesigner *AFenster)
  {
    TkrDesignerFrame *Frame = AFenster->Designer()->Frame();
    return Frame && Frame->MessagesFrame() ? Frame->MessagesFrame()->MessageMemo->toPlainText() : QString();
  }

  // Shared with the window's store, so a test sees saved rows here at once.
  std::shared_ptr<TBerichteTestDaten> Daten;
  std::function<IERPBerichtDatenPtr()> DatenVorher;
  IkrReportStorePtr StoreVorher;
};

} // namespace

TEST_F(BerichtDesigner, PaletteMapsTheErpThemeOntoTheDock)
{
  // Each colour gets its own low byte, so two swapped assignments show up as a wrong number.
  TKivERPThemePalette T;
  T.Akzent = 0xFF000001;
  T.Sekundaer = 0xFF000002;
  T.Inhalt = 0xFF000003;
  T.Navigation = 0xFF000004;
  T.Rahmen = 0xFF000005;
  T.Linie = 0xFF000006;
  T.Text = 0xFF000007;
  T.TextGedaempft = 0xFF000008;
  T.Auswahl = 0xFF000009;
  T.Hover = 0xFF00000A;
  // These two have no counterpart among the pairs below; either one turning up there would fail
  // the comparison.
  T.Kopf = 0xFF0000EE;
  T.Hinweis = 0xFF0000EF;
  const kivDockManager::TkivDockPalette P = BerichtDesignerPalette(T);
  const std::vector<std::pair<uint32_t, uint32_t>> Paare = {
    {P.Accent, 1}, {P.Header, 2}, {P.Content, 3}, {P.Surface, 4}, {P.Border, 5}, {P.Line, 6},
    {P.Text, 7},   {P.TextMuted, 8}, {P.Selection, 9}, {P.Hover, 10}};
  // The opaque alpha must survive as well: pair 3 expects 0xFF000003.
  for (const auto &[Ist, Soll] : Paare)
    EXPECT_EQ(Ist, 0xFF000000u | Soll);
  // None of the colours set above is white, so this value is not taken over from them.
  EXPECT_EQ(P.AccentText, 0xFFFFFFFFu);
}

TEST_F(BerichtDesigner, EmptyTableOpensANewUnsavedReportWithThePlainCaption)
{
  TfrmBerichtDesigner *F = Oeffnen();
  ASSERT_TRUE(F);
  EXPECT_EQ(F->windowTitle(), QStringLiteral("kivERP Berichtsdesigner"));
  EXPECT_EQ(F->size(), QSize(1280, 820));
  EXPECT_EQ(F->Designer()->LayoutProfile(), QStringLiteral("kiverp-berichte"));
  ASSERT_TRUE(F->Designer()->IsDesignerCreated());
  EXPECT_TRUE(F->Designer()->Report());
  EXPECT_FALSE(F->Designer()->Modified());
  EXPECT_EQ(KrReportStore, F->Ablage());
  // Opening alone must not insert a row; the new report exists only in the window.
  EXPECT_TRUE(Berichte().isEmpty());
  EXPECT_TRUE(F->Schluessel().isEmpty());
}

TEST_F(BerichtDesigner, TheChosenRowThenTheFirstWithContentThenTheFirstRow)
{
  // The first row has no content on purpose: a choice by position alone would take a1 instead of
  // a2.
  Berichte() << DesignerZeile("a1", "leer_1", "", "", "") << DesignerZeile("a2", "rechnung", "belege", "", DesignerKrp("beleg_R_de"))
             << DesignerZeile("a3", "angebot", "belege", "", DesignerKrp("beleg_A_de"));
  // Catches a definition file that could not be read. Its empty text would turn a2 into a row
  // without content and shift the expected choice.
  ASSERT_FALSE(Inhalt(1).isEmpty());
  struct TFall {
    const char *Id;
    const char *Schluessel;
    const char *Titel;
  };
  // "A3" finds the row "a3", so ids are compared without regard to case. An empty and an unknown
  // id both fall back to a2, the first row with content.
  for (const TFall &Fall : {TFall{"A3", "angebot", "Angebot"}, TFall{"", "rechnung", "Rechnung"},
                            TFall{"unbekannt", "rechnung", "Rechnung"}}) {
    SCOPED_TRACE(Fall.Id);
    TfrmBerichtDesigner *F = Oeffnen(QString::fromLatin1(Fall.Id));
    ASSERT_TRUE(F);
    EXPECT_EQ(F->Schluessel(), QString::fromLatin1(Fall.Schluessel));
    EXPECT_EQ(F->windowTitle(), QStringLiteral("kivERP Berichtsdesigner  -  ") + QString::fromLatin1(Fall.Schluessel));
    ASSERT_TRUE(F->Designer()->Report());
    EXPECT_EQ(F->Designer()->Report()->Title(), QString::fromUtf8(Fall.Titel));
    EXPECT_FALSE(F->Designer()->Modified());
    F->close();
    // The window must really be gone before the next case, since opening while one exists returns
    // the old window with its old report.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(BerichtDesignerFenster(), nullptr);
  }
}

TEST_F(BerichtDesigner, RowsWithoutContentGetADefinitionAtOnce)
{
  // A single blank counts as no content, so neither row has any and the first one is taken.
  Berichte() << DesignerZeile("b1", "zuerst", "", "", " ") << DesignerZeile("b2", "danach", "", "", "");
  TfrmBerichtDesigner *F = Oeffnen();
  ASSERT_TRUE(F);
  EXPECT_EQ(F->Schluessel(), QStringLiteral("zuerst"));
  EXPECT_EQ(F->windowTitle(), QStringLiteral("kivERP Berichtsdesigner  -  zuerst"));
  ASSERT_FALSE(Inhalt(0).trimmed().isEmpty()) << "the new default definition is stored under the key";
  // One save for the default definition and no more: the version goes from 1 to 2.
  EXPECT_EQ(Berichte()[0].RowVersion, 2);
  EXPECT_TRUE(Inhalt(1).isEmpty());
  QStringList Meldungen;
  // The stored text must be readable again, or the next opening would report it as broken.
  EXPECT_TRUE(TkrReportStorage::LoadFromText(Inhalt(0), &Meldungen));
  EXPECT_FALSE(F->Designer()->Modified());
}

TEST_F(BerichtDesigner, UnreadableContentStaysUntilTheUserSaves)
{
  // Well-formed JSON that still is no usable report, so the refusal has to come from loading the
  // definition and not only from parsing.
  const QString Kaputt = QStringLiteral("{\"format\": \"kivReport.Report\", \"version\": 99, \"pages\": 7}");
  Berichte() << DesignerZeile("c1", "kaputt", "", "", Kaputt);
  TfrmBerichtDesigner *F = Oeffnen(QStringLiteral("c1"));
  ASSERT_TRUE(F);
  EXPECT_EQ(F->windowTitle(), QStringLiteral("kivERP Berichtsdesigner  -  kaputt"));
  EXPECT_EQ(Inhalt(0), Kaputt) << "nothing was stored over the unreadable definition";
  EXPECT_EQ(Berichte()[0].RowVersion, 1);
  ASSERT_TRUE(F->Designer()->Report());
  // The designer still carries the row's key although it shows a new report, so a save goes to
  // this row.
  EXPECT_EQ(F->Designer()->Frame()->StoreName(), QStringLiteral("kaputt"));
  EXPECT_TRUE(Meldungen(F).contains(QStringLiteral("Der gespeicherte Bericht \"kaputt\" ist nicht lesbar: ")))
    << Meldungen(F).toStdString();
  EXPECT_TRUE(Meldungen(F).contains(QStringLiteral("er bleibt unverändert, bis Sie speichern.")));
  // Saving is the user's choice, and then the row takes the new definition.
  F->Designer()->SaveToStore(QStringLiteral("kaputt"));
  // Only this explicit save replaces the broken text, and it counts as one version step.
  EXPECT_NE(Inhalt(0), Kaputt);
  EXPECT_EQ(Berichte()[0].RowVersion, 2);
}

TEST_F(BerichtDesigner, ADocumentReportPreviewsTheNewestDocumentOfItsType)
{
  Berichte() << DesignerZeile("d1", "rechnung", "belege", "R", DesignerKrp("beleg_R_de"));
  auto &Belege = Daten->Tabellen[QStringLiteral("belege")];
  // Two German invoices that differ in number and date; the later one, RE-2, is the one expected.
  Belege << TERPBerichtZeile{QStringLiteral("alt"), 1,
                             BerichteTestZeile(QStringLiteral("belege"), {{"document_type", "R"},
                                                                          {"document_number", "RE-1"},
                                                                          {"document_date", "2026-01-05"}})};
  Belege << TERPBerichtZeile{QStringLiteral("neu"), 1,
                             BerichteTestZeile(QStringLiteral("belege"), {{"document_type", "R"},
                                                                          {"document_number", "RE-2"},
                                                                          {"document_date", "2026-03-01"}})};
  // Newer, but in English: the German layout previews a German document while there is one.
  Belege << TERPBerichtZeile{QStringLiteral("englisch"), 1,
                             BerichteTestZeile(QStringLiteral("belege"), {{"document_type", "R"},
                                                                          {"document_number", "RE-EN-7"},
                                                                          {"document_date", "2026-04-01"},
                                                                          {"language", "en"}})};
  // The latest date of all, but of type "A", so it must not be chosen for a report of type "R".
  Belege << TERPBerichtZeile{QStringLiteral("angebot"), 1,
                             BerichteTestZeile(QStringLiteral("belege"), {{"document_type", "A"},
                                                                          {"document_number", "AN-9"},
                                                                          {"document_date", "2026-12-01"}})};
  // A line of the expected invoice, tied to it by document_id, with 19 percent on 100.00.
  Daten->Tabellen[QStringLiteral("belegpositionen")] << TERPBerichtZeile{
    QStringLiteral("p1"), 1,
    BerichteTestZeile(QStringLiteral("belegpositionen"), {{"document_id", "neu"}, {"pos_number", "10"}, {"line_type", "A"},
                                                         {"description", "Beratung"}, {"quantity", "1"},
                                                         {"tax_percent", "19"}, {"net", "100.00"}})};
  TfrmBerichtDesigner *F = Oeffnen();
  ASSERT_TRUE(F);
  EXPECT_TRUE(Meldungen(F).contains(QStringLiteral("Vorschau mit Beleg RE-2"))) << Meldungen(F).toStdString();
  ASSERT_TRUE(F->Designer()->Report());
  // The sources must be known to the report, or its fields would find no data in the preview.
  for (const char *Quelle : {"beleg", "positionen", "steuern"})
    EXPECT_TRUE(F->Designer()->Report()->FindDataSource(QString::fromLatin1(Quelle))) << Quelle;
}

TEST_F(BerichtDesigner, OneWindowAndClosingGivesUpItsStoreAndTheLocks)
{
  Berichte() << DesignerZeile("e1", "eins", "", "", DesignerKrp("beleg_R_de"))
             << DesignerZeile("e2", "zwei", "", "", DesignerKrp("beleg_A_de"));
  // QPointer turns null when the window is deleted, which makes the deletion visible to the checks
  // below.
  QPointer<TfrmBerichtDesigner> F = Oeffnen();
  ASSERT_TRUE(F);
  EXPECT_TRUE(F->isVisible());
  EXPECT_EQ(Oeffnen(), F.data()) << "a second call brings the same window to the front";
  EXPECT_EQ(F->Schluessel(), QStringLiteral("eins"));
  // Reports locked while the window was open (at opening or saving) are released on close.
  BerichtGesperrteIds() << QStringLiteral("e1") << QStringLiteral("e2");
  F->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(F.isNull());
  EXPECT_EQ(BerichtDesignerFenster(), nullptr);
  EXPECT_EQ(KrReportStore, nullptr);
  // The order of release is not promised, so the ids are sorted. Comparing the whole list also
  // shows that each id was released once.
  Daten->Entsperrt.sort();
  EXPECT_EQ(Daten->Entsperrt, (QStringList{"e1", "e2"}));
  EXPECT_TRUE(BerichtGesperrteIds().isEmpty());

  // A store another part set meanwhile is not taken away.
  F = Oeffnen();
  // A second store over the same data: only its identity differs from the window's own.
  auto Fremd = BerichtAblage(Daten);
  KrReportStore = Fremd;
  F->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Closing clears the global store only if it is still the window's own.
  EXPECT_EQ(KrReportStore, Fremd);
}

TEST_F(BerichtDesigner, InitialisationFillsTheMainWindowHook)
{
  // The global hook and the function in kivBerichte share a name; the leading :: selects the hook.
  const auto Vorher = ::BerichtDesignerOeffnen;
  ::BerichtDesignerOeffnen = nullptr;
  InitializeBerichtDesigner();
  ASSERT_TRUE(bool(::BerichtDesignerOeffnen));
  ::BerichtDesignerOeffnen(QString());
  // A plain expectation, so the hook is put back even when no window appeared.
  EXPECT_TRUE(BerichtDesignerFenster());
  ::BerichtDesignerOeffnen = Vorher;
}

TEST_F(BerichtDesigner, ClosingWithUnsavedChangesAsksFirst)
{
  Berichte() << DesignerZeile("f1", "eins", "", "", DesignerKrp("beleg_R_de"));
  QPointer<TfrmBerichtDesigner> F = Oeffnen();
  ASSERT_TRUE(F);
  TkrDesignerFrame *Frame = F->Designer()->Frame();
  // Marks the report as changed without a real edit, which is enough to make closing ask.
  Frame->SetModified(true);
  BerichtGesperrteIds() << QStringLiteral("f1");
  // close() returns while the question is still open, so the box can be found by its object name
  // and answered here. The lookup gives null when nothing was asked.
  auto Frage = [&]() -> QMessageBox * { return Frame->findChild<QMessageBox *>(QStringLiteral("ConfirmDiscard")); };

  F->close();
  QMessageBox *Box = Frage();
  ASSERT_TRUE(Box);
  Box->button(QMessageBox::No)->click();
  // Delivers pending deletions, so a window wrongly closed after "No" would be gone by the next
  // check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(F.isNull()) << "\"No\" keeps the window, its report and its locks";
  EXPECT_TRUE(F->isVisible());
  EXPECT_TRUE(Daten->Entsperrt.isEmpty());
  EXPECT_EQ(KrReportStore, F->Ablage());

  F->close();
  // Looked up again, because the first box has been answered and its pointer may no longer be
  // valid.
  Box = Frage();
  ASSERT_TRUE(Box);
  Box->button(QMessageBox::Yes)->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(F.isNull());
  // Exactly one release: the refused close before it must not have given the lock away.
  EXPECT_EQ(Daten->Entsperrt, QStringList{QStringLiteral("f1")});
}
