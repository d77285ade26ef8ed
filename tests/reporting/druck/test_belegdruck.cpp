// Document printing over an in-memory tenant holding the project's standard reports: the choice
// by language, the reason texts, an unknown document, a blank definition, the report store put
// back after every load, the document PDF, and the print window with its hook, its log bar and
// its report freed on close.
#include "../BerichteTestDaten.h"

#include "reporting/client/uERPBelegDruck.h"

#include "common/kivBoxen.h"
#include "controls/kivERP.Basis.h"
#include "core/uERPModules.h"
#include "report/model/kivReport.Core.Model.h"
#include "report/model/kivReport.Core.Objects.h"
#include "report/model/kivReport.Core.Storage.h"
#include "report/output/kivReport.Printing.h"
#include "report/output/kivReport.Rendering.Painting.h"
#include "report/preview/kivReport.Preview.Frame.h"
#include "report/preview/kivReport.Preview.View.h"
#include "report/render/kivReport.Rendering.Engine.h"
#include "shell/uERPNachbarDienste.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QFileInfo>
#include <QLabel>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kivReport;

namespace {

QString DruckKrp(const QString &AKey)
{
  QFile f((QString::fromUtf8(KIV_DRUCK_BERICHTE_DIR) + QStringLiteral("/")) + AKey + QStringLiteral(".krp"));
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Builds one row of the "berichte" table at version 1. The cells are positional, so their order
// has to match that table's columns: the key fills cells 0 and 1, module, type and language are
// cells 4 to 6, and the definition text is cell 10, the last one.
TERPBerichtZeile DruckBericht(const QString &AId, const QString &AKey, const QString &AModul, const QString &AArt,
                              const QString &ASprache, const QString &AInhalt)
{
  return {AId, 1, {AKey, AKey, QStringLiteral("bericht"), QString(), AModul, AArt, ASprache, QStringLiteral("1"),
                   QStringLiteral("A4 hoch"), QStringLiteral("freigegeben"), AInhalt}};
}

// A store that is not the ERP's: whatever a load does, it must be the model's store afterwards.
class TDruckFremdeAblage : public IkrReportStore {
public:
  // Nothing can be read from here, so a load that succeeds cannot have taken its definition
  // through this store.
  bool ReadReport(const QString &, QString &) override { return false; }
  void WriteReport(const QString &, const QString &) override {}
  QStringList ReportNames() override { return {}; }
};

// Gives each test a fresh in-memory tenant and swaps two globals for its duration: the model's
// report store and the provider from which the kivBerichte functions get their data. Tests either
// pass Daten to the load functions directly or reach the same object through that provider.
class BelegDruck : public ::testing::Test {
protected:
  // Runs once before the first test of the suite, not before each one.
  static void SetUpTestSuite() { ERPModuleRegistrieren(); }

  void SetUp() override
  {
    InitializeKivReportModel();
    Daten = std::make_shared<TBerichteTestDaten>();
    auto &B = Daten->Tabellen[QStringLiteral("berichte")];
    // The four rows span the choices a load can meet: type R in German and English, type A in
    // German only, and type X whose definition is nothing but blanks. Tests remove rows by these
    // ids, so the ids and the keys belong together.
    B << DruckBericht("1", "beleg_R_de", "belege", "R", "de", DruckKrp("beleg_R_de"));
    B << DruckBericht("2", "beleg_R_en", "belege", "R", "en", DruckKrp("beleg_R_en"));
    B << DruckBericht("3", "beleg_A_de", "belege", "A", "de", DruckKrp("beleg_A_de"));
    B << DruckBericht("4", "beleg_X_leer", "belege", "X", "de", QStringLiteral("  "));
    // Cell 10 holds the definition text. It is empty when DruckKrp could not open the file, and
    // stopping here gives a clearer message than a later wrong title would.
    ASSERT_FALSE(B[0].Zellen[10].isEmpty()) << "the standard reports are missing";
    // The invoice most tests print. Its language "en" is what makes the load prefer beleg_R_en,
    // and its amounts agree with the single position below: 100.00 net plus 19.00 tax is 119.00
    // gross.
    Daten->Tabellen[QStringLiteral("belege")] << TERPBerichtZeile{
        QStringLiteral("b-en"), 1,
        BerichteTestZeile(QStringLiteral("belege"),
                          {{"document_type", "R"}, {"document_number", "RE-EN-0001"}, {"language", "en"},
                           {"company", "Harbour Trading Ltd"}, {"currency", "EUR"}, {"net", "100.00"},
                           {"tax", "19.00"}, {"gross", "119.00"}})};
    // The position belongs to the invoice through document_id, which must equal the row id "b-en".
    Daten->Tabellen[QStringLiteral("belegpositionen")] << TERPBerichtZeile{
        QStringLiteral("p1"), 1,
        BerichteTestZeile(QStringLiteral("belegpositionen"),
                          {{"document_id", "b-en"}, {"pos_text", "1"}, {"pos_number", "10"}, {"line_type", "A"},
                           {"description", "Consulting"}, {"quantity", "1"}, {"unit_price", "100.00"},
                           {"tax_percent", "19"}, {"total_price", "100.00"}, {"net", "100.00"}})};
    // The current store has to be saved before it is replaced. Fremd is kept as a member so that
    // tests can compare KrReportStore with this very object after a load.
    Vorher = KrReportStore;
    Fremd = std::make_shared<TDruckFremdeAblage>();
    KrReportStore = Fremd;
    DatenVorher = kivBerichte::BelegDruckDaten;
    // The lambda captures the fixture and reads Daten at call time, so rows a test adds later are
    // seen too. It must not outlive the fixture, which is why TearDown puts the former provider
    // back.
    kivBerichte::BelegDruckDaten = [this] { return Daten; };
  }
  void TearDown() override
  {
    kivBerichte::BelegDruckDaten = DatenVorher;
    KrReportStore = Vorher;
  }

  // Removes each report row with this id from the tenant; an id that is not there leaves the table
  // as it was.
  void BerichtEntfernen(const QString &AId)
  {
    auto &B = Daten->Tabellen[QStringLiteral("berichte")];
    B.erase(std::remove_if(B.begin(), B.end(), [&](const TERPBerichtZeile &Z) { return Z.Id == AId; }), B.end());
  }

  std::shared_ptr<TBerichteTestDaten> Daten;
  IkrReportStorePtr Vorher, Fremd;
  std::function<IERPBerichtDatenPtr()> DatenVorher;
};

} // namespace

TEST_F(BelegDruck, TheInvoiceTakesItsLanguagesReportThenGermanThenAnyAndTheStoreComesBack)
{
  // The cases build on each other, because removed rows stay removed. First all rows exist and the
  // English invoice wins; without row 2 the German one is taken; without row 1 as well no R report
  // is left, and the load falls back to the offer "Angebot" of type A.
  const struct {
    const char *Entfernen; // report row removed before the case
    const char *Titel;
  } Faelle[] = {{"", "Invoice"}, {"2", "Rechnung"}, {"1", "Angebot"}};
  for (const auto &F : Faelle) {
    SCOPED_TRACE(F.Titel);
    // The first case has an empty id and removes nothing.
    if (*F.Entfernen)
      BerichtEntfernen(QString::fromLatin1(F.Entfernen));
    std::unique_ptr<TkrReport> Report;
    // Starts with a stale text to prove that a successful load clears the reason instead of
    // leaving it alone.
    QString Grund = QStringLiteral("alt");
    ASSERT_TRUE(BelegBerichtLaden(Daten, QStringLiteral("b-en"), QStringLiteral("R"), Report, Grund)) << Grund.toStdString();
    EXPECT_TRUE(Grund.isEmpty());
    EXPECT_EQ(Report->Title(), QString::fromUtf8(F.Titel));
    EXPECT_EQ(KrReportStore, Fremd) << "the store set before the load is back";
    // The load must also attach the document's data: header, positions and taxes are looked up by
    // the names the report definitions use.
    for (const char *Quelle : {"beleg", "positionen", "steuern"})
      EXPECT_TRUE(Report->FindDataSource(QString::fromLatin1(Quelle))) << Quelle;
  }
}

TEST_F(BelegDruck, ReasonTextsForNoReportAndAnUnreadableOne)
{
  // Starts with a real report so that the check after the first call proves a failed load resets
  // the pointer, rather than finding it null from the start.
  std::unique_ptr<TkrReport> Report = std::make_unique<TkrReport>();
  QString Grund;
  // With an empty type the reason names the module; the next call passes type "Q" and gets the
  // text that names the document type instead.
  EXPECT_FALSE(BerichtLaden(Daten, QStringLiteral("crm_auskunft"), QString(), QStringLiteral("de"), {}, Report, Grund));
  EXPECT_FALSE(Report);
  EXPECT_EQ(Grund, QStringLiteral("Für \"crm_auskunft\" ist kein Bericht hinterlegt. Unter Reporting > Berichte lässt sich "
                                  "einer anlegen und als Standard kennzeichnen."));
  EXPECT_FALSE(BerichtLaden(Daten, QStringLiteral("kunden"), QStringLiteral("Q"), QString(), {}, Report, Grund));
  EXPECT_EQ(Grund, QStringLiteral("Für die Belegart \"Q\" ist kein Bericht hinterlegt. Unter Reporting > Berichte lässt "
                                  "sich einer anlegen und als Standard kennzeichnen."));
  // Here a row is found, but its definition holds only blanks. The reason therefore names the
  // report as unreadable and does not claim that none is stored.
  EXPECT_FALSE(BerichtLaden(Daten, QStringLiteral("belege"), QStringLiteral("X"), QString(), {}, Report, Grund));
  EXPECT_EQ(Grund, QStringLiteral("Der Bericht \"beleg_X_leer\" ist nicht lesbar: Bericht \"beleg_X_leer\" ist nicht gespeichert."));
  EXPECT_EQ(KrReportStore, Fremd) << "also after a failed load";
  QString Meldung;
  // The PDF call goes through the same load, so its message must equal the reason left in Grund by
  // the call above, and no file may appear. The English invoice still ends up at the German X row,
  // since that is the only one of its type.
  EXPECT_FALSE(BelegAlsPdf(Daten, QStringLiteral("b-en"), QStringLiteral("X"), QStringLiteral("/tmp/nie.pdf"), Meldung));
  EXPECT_EQ(Meldung, Grund);
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/nie.pdf")));
  Daten->Tabellen[QStringLiteral("berichte")].clear();
  // With no report rows at all even the fallback to any report finds nothing. The type is empty as
  // in the first call of this test, yet the wording differs because this load is for a document.
  EXPECT_FALSE(BelegBerichtLaden(Daten, QStringLiteral("b-en"), QString(), Report, Grund));
  EXPECT_EQ(Grund, QStringLiteral("Für die Belegart \"\" ist kein Bericht hinterlegt. Unter Reporting > Berichte lässt "
                                  "sich einer anlegen und als Standard kennzeichnen."))
      << "a document always gets the document-type text";
}

TEST_F(BelegDruck, AnUnknownDocumentStillRendersWithEmptyLinesAndTaxes)
{
  // The id matches no row, so there is no language to go by and the German report is chosen. The
  // "beleg" source is missing, while "positionen" and "steuern" exist without rows, which lets the
  // report's bands run over them.
  std::unique_ptr<TkrReport> Report;
  QString Grund;
  ASSERT_TRUE(BelegBerichtLaden(Daten, QStringLiteral("gibt-es-nicht"), QStringLiteral("R"), Report, Grund));
  EXPECT_EQ(Report->Title(), QStringLiteral("Rechnung"));
  EXPECT_FALSE(Report->FindDataSource(QStringLiteral("beleg")));
  IkrDataSourcePtr Positionen = Report->FindDataSource(QStringLiteral("positionen"));
  IkrDataSourcePtr Steuern = Report->FindDataSource(QStringLiteral("steuern"));
  ASSERT_TRUE(Positionen && Steuern);
  // The cursor is moved to the start before Eof is asked; on an empty source it is at the end at
  // once.
  Positionen->First();
  Steuern->First();
  EXPECT_TRUE(Positionen->Eof());
  EXPECT_TRUE(Steuern->Eof());
  QTemporaryDir Dir;
  QString Meldung;
  // Rendering and writing must cope with the missing header source: the call succeeds and leaves a
  // file that is not empty.
  EXPECT_TRUE(BerichtPdfSchreiben(*Report, Dir.filePath(QStringLiteral("leer.pdf")), Meldung)) << Meldung.toStdString();
  EXPECT_GT(QFileInfo(Dir.filePath(QStringLiteral("leer.pdf"))).size(), 0);
}

TEST_F(BelegDruck, TheDocumentPdfCarriesTheInvoiceAndAFailedWriteKeepsTheOldFile)
{
  QTemporaryDir Dir;
  const QString Datei = Dir.filePath(QStringLiteral("RE-EN-0001.pdf"));
  // The stale text would fail the check below, being neither empty nor ended by CR LF, so the call
  // has to overwrite it even on success.
  QString Meldung = QStringLiteral("alt");
  // This overload takes no tenant; it gets its data from the provider that SetUp installed.
  ASSERT_TRUE(kivBerichte::BelegAlsPdf(QStringLiteral("b-en"), QStringLiteral("R"), Datei, Meldung)) << Meldung.toStdString();
  // Warnings come back one per line, each ended by CR LF.
  EXPECT_TRUE(Meldung.isEmpty() || Meldung.endsWith(QStringLiteral("\r\n"))) << Meldung.toStdString();
  EXPECT_EQ(KrReportStore, Fremd);
  // The content is checked only where pdftotext is installed; elsewhere the test still covers the
  // return value and the message. The "-" argument sends the extracted text to standard output.
  if (!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
    QProcess P;
    P.start(QStringLiteral("pdftotext"), {Datei, QStringLiteral("-")});
    ASSERT_TRUE(P.waitForFinished(60000));
    const QString Text = QString::fromUtf8(P.readAllStandardOutput());
    EXPECT_TRUE(Text.contains(QStringLiteral("RE-EN-0001"))) << Text.toStdString();
    EXPECT_TRUE(Text.contains(QStringLiteral("Consulting"))) << Text.toStdString();
  }
  // A file that cannot be replaced: false, the reason, and the old file untouched.
  QFile Alt(Datei);
  const qint64 Groesse = Alt.size();
  QString Fehler;
  // The folder "fehlt" was never created in the temporary directory, so the target cannot be
  // opened for writing.
  EXPECT_FALSE(kivBerichte::BelegAlsPdf(QStringLiteral("b-en"), QStringLiteral("R"), Dir.filePath(QStringLiteral("fehlt/x.pdf")), Fehler));
  EXPECT_TRUE(Fehler.contains(QStringLiteral("PDF fehlgeschlagen: "))) << Fehler.toStdString();
  EXPECT_EQ(QFileInfo(Datei).size(), Groesse);

  // The report of a table with the caller's sources.
  QString M2;
  EXPECT_TRUE(kivBerichte::BerichtAlsPdf(QStringLiteral("belege"), QStringLiteral("A"), QStringLiteral("de"),
                                         Dir.filePath(QStringLiteral("angebot.pdf")), {nullptr}, M2))
      << M2.toStdString();
}

TEST_F(BelegDruck, ThePrintWindowOpensThroughTheHookAndFreesItsReportOnClose)
{
  // InitializeBerichte sets the global print hook. The former one is saved here and put back right
  // after the call, so that other tests do not open windows through it.
  const auto HookVorher = ::BelegDrucken;
  InitializeBerichte();
  ASSERT_TRUE(bool(::BelegDrucken));
  ::BelegDrucken(QStringLiteral("b-en"), QStringLiteral("R"), QStringLiteral("RE-EN-0001"));
  ::BelegDrucken = HookVorher;
  // The call through the hook keeps no window pointer, so the window is searched among the
  // application's top-level widgets. Hidden ones are skipped, and exactly one may be left.
  QList<kivBerichte::TfrmBelegDruck *> Fenster;
  for (QWidget *W : QApplication::topLevelWidgets())
    if (auto *F = dynamic_cast<kivBerichte::TfrmBelegDruck *>(W); F && F->isVisible())
      Fenster << F;
  ASSERT_EQ(Fenster.size(), 1);
  // A QPointer becomes null when its object is destroyed, which is how the checks after closing
  // can tell that the window is really gone.
  QPointer<kivBerichte::TfrmBelegDruck> Eins = Fenster[0];
  EXPECT_EQ(Eins->windowTitle(), QStringLiteral("Beleg drucken  -  RE-EN-0001"));
  EXPECT_EQ(Eins->size(), QSize(1000, 760));
  EXPECT_EQ(Eins->Leiste()->height(), 38);
  EXPECT_EQ(Eins->SchliessenKnopf()->width(), 120);
  EXPECT_EQ(Eins->SchliessenKnopf()->text(), QStringLiteral("Schließen"));
  EXPECT_LT(Eins->SchliessenKnopf()->x(), Eins->Meldung()->x()) << "the button sits at the left";
  EXPECT_EQ(Eins->palette().color(QPalette::Window), QColor::fromRgba(ERPThemePalette().Sekundaer));
  EXPECT_GE(Eins->Vorschau()->View()->GetPageCount(), 1);
  EXPECT_EQ(Eins->Vorschau()->Report(), Eins->Report());

  // A second window for the same document holds a report of its own.
  QPointer<kivBerichte::TfrmBelegDruck> Zwei = kivBerichte::BelegDrucken(QStringLiteral("b-en"), QStringLiteral("R"), QStringLiteral("RE-EN-0001"));
  ASSERT_TRUE(Zwei);
  EXPECT_NE(Zwei->Report(), Eins->Report());

  // The preview's lines show in the bar: the last one as text, all in the tooltip.
  const auto BackendVorher = KrPrintBackend();
  // Without a print backend both ways of printing fail with the same line. Two calls therefore
  // leave one line as the bar's text and two, joined by a line break, in the tooltip. The backend
  // is global and is put back straight afterwards.
  KrSetPrintBackend(nullptr);
  Eins->Vorschau()->PrintWith(TkrPrintSettings());
  Eins->Vorschau()->PrintWithDialog();
  KrSetPrintBackend(BackendVorher);
  const QString Zeile = QStringLiteral("Drucken fehlgeschlagen: Drucken wird auf dieser Plattform nicht unterstützt.");
  EXPECT_EQ(Eins->Meldung()->text(), Zeile);
  EXPECT_EQ(Eins->Meldung()->toolTip(), Zeile + QLatin1Char('\n') + Zeile);
  QDir().mkpath(QString::fromUtf8(KIV_DRUCK_ARTEFACTS_DIR));
  EXPECT_TRUE(Eins->grab().save((QString::fromUtf8(KIV_DRUCK_ARTEFACTS_DIR) + QStringLiteral("/beleg-drucken.png"))));

  // Fetched before the click, because Eins is null once the window has been deleted and the frame
  // could no longer be reached through it.
  QPointer<TkrPreviewFrame> Vorschau = Eins->Vorschau();
  Eins->SchliessenKnopf()->click();
  // The window is deleted through a deferred delete event. No event loop runs in the test, so the
  // event has to be delivered by hand before the pointers are checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(Eins);
  EXPECT_FALSE(Vorschau);
  ASSERT_TRUE(Zwei);
  EXPECT_GE(Zwei->Vorschau()->View()->GetPageCount(), 1) << "the other window is untouched";
  // Closing the window directly must free it just as the button does.
  Zwei->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(Zwei);
}

TEST_F(BelegDruck, WithoutAReportTheBoxSaysWhyAndNoWindowOpens)
{
  // Collects the message boxes in order, so it has to exist before the first call that may show
  // one.
  kivTest::TBoxen Boxen;
  EXPECT_EQ(kivBerichte::BerichtDrucken(QStringLiteral("crm_auskunft"), QString(), QStringLiteral("de"),
                                        QStringLiteral("Auskunft"), {}),
            nullptr);
  // The document exists and a row of type X is found, but its definition is blank, so this second
  // box carries the unreadable text rather than the one about no report.
  EXPECT_EQ(kivBerichte::BelegDrucken(QStringLiteral("b-en"), QStringLiteral("X"), QStringLiteral("RE-1")), nullptr);
  ASSERT_EQ(Boxen.Liste.size(), 2u);
  EXPECT_EQ(Boxen.Liste[0].Titel, QStringLiteral("Drucken"));
  EXPECT_EQ(Boxen.Liste[0].Text, QStringLiteral("Für \"crm_auskunft\" ist kein Bericht hinterlegt. Unter Reporting > "
                                                "Berichte lässt sich einer anlegen und als Standard kennzeichnen."));
  EXPECT_TRUE(Boxen.Liste[1].Text.startsWith(QStringLiteral("Der Bericht \"beleg_X_leer\" ist nicht lesbar: ")));
  for (QWidget *W : QApplication::topLevelWidgets())
    EXPECT_FALSE(dynamic_cast<kivBerichte::TfrmBelegDruck *>(W) && W->isVisible());

  // With a report, BerichtDrucken shows the caller's title unchanged.
  QPointer<kivBerichte::TfrmBelegDruck> F =
      kivBerichte::BerichtDrucken(QStringLiteral("belege"), QStringLiteral("A"), QStringLiteral("de"), QStringLiteral("Mein Titel"), {});
  ASSERT_TRUE(F);
  EXPECT_EQ(F->windowTitle(), QStringLiteral("Mein Titel"));
  F->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(F);
}

// The standard German invoice of a private customer without salutation: the address lines start
// with their first word and hold no double blank, a position without discount leaves that column
// empty (one with discount shows it), and the first position follows the column heads' rule at
// once, not after an empty row kept for the carry-over.
TEST_F(BelegDruck, AddressLinesDiscountColumnAndFirstPositionOfTheGermanInvoice)
{
  // Salutation, first name and zip are empty on purpose: the lines joined from them must come out
  // as just "Lange" and "Bern", with no leading blank.
  Daten->Tabellen[QStringLiteral("belege")] << TERPBerichtZeile{
      QStringLiteral("b-de"), 1,
      BerichteTestZeile(QStringLiteral("belege"),
                        {{"document_type", "R"}, {"document_number", "RE-DE-0001"}, {"language", "de"},
                         {"salutation", ""}, {"first_name", ""}, {"name", "Lange"}, {"street", "Hauptstr. 1"},
                         {"zip", ""}, {"city", "Bern"}, {"currency", "EUR"}, {"net", "190.00"}, {"tax", "36.10"},
                         {"gross", "226.10"}})};
  // Covers the three kinds of discount: empty, zero and a real value. Zero counts as no discount,
  // so the column must read empty, empty, "12,5", the last with the German decimal comma.
  const struct {
    const char *Id, *Nummer, *Rabatt;
  } positionen[] = {{"d1", "10", ""}, {"d2", "20", "0"}, {"d3", "30", "12.5"}};
  for (const auto &p : positionen)
    Daten->Tabellen[QStringLiteral("belegpositionen")] << TERPBerichtZeile{
        QLatin1String(p.Id), 1,
        BerichteTestZeile(QStringLiteral("belegpositionen"),
                          {{"document_id", "b-de"}, {"pos_number", p.Nummer}, {"line_type", "A"}, {"description", "Beratung"},
                           {"quantity", "1"}, {"unit_price", "100.00"}, {"discount", p.Rabatt}, {"tax_percent", "19"},
                           {"total_price", "100.00"}})};
  std::unique_ptr<TkrReport> Report;
  QString Grund;
  ASSERT_TRUE(BelegBerichtLaden(Daten, QStringLiteral("b-de"), QStringLiteral("R"), Report, Grund)) << Grund.toStdString();
  // A fixed print time keeps the output independent of the day the test runs.
  const auto Gerendert = TkrRenderEngine::Render(Report.get(), EncodeDateTime(2026, 12, 1, 9, 0, 0, 0), KrSharedTextMeasurer());
  ASSERT_TRUE(Gerendert);
  ASSERT_GE(Gerendert->Count(), 1);
  // Texts are grouped by the name of the report object that drew them and keep drawing order, so
  // the three discount cells line up with the three positions.
  QMap<QString, QStringList> Texte;
  // -1 marks "not drawn", which the assertions below rule out before the distance is computed. For
  // "pos" only the first item counts, as each position draws one.
  TkrLength LinieUnten = -1, ErstePosition = -1;
  for (const TkrDrawItem &I : Gerendert->GetPage(0)->Items()) {
    if (I.Kind == TkrDrawKind::kdkText)
      Texte[I.Source] << I.Text;
    if (I.Source == QLatin1String("h_linie"))
      LinieUnten = I.Top;
    if (I.Source == QLatin1String("pos") && ErstePosition < 0)
      ErstePosition = I.Top;
  }
  // Comparing whole lists also demands that the line is drawn exactly once; a missing one would
  // give an empty list and fail.
  EXPECT_EQ(Texte.value(QStringLiteral("anschrift2")), QStringList{QStringLiteral("Lange")});
  EXPECT_EQ(Texte.value(QStringLiteral("anschrift4")), QStringList{QStringLiteral("Bern")});
  EXPECT_EQ(Texte.value(QStringLiteral("rabatt")), (QStringList{QString(), QString(), QStringLiteral("12,5")}));
  // Between the rule under the heads and the first position only the rest of the head band and
  // the group header's mark (2.5 mm); the empty carry-over row made it 7.5 mm.
  ASSERT_GE(LinieUnten, 0);
  ASSERT_GT(ErstePosition, LinieUnten);
  // The 3 mm limit separates the two layouts: 2.5 mm passes, 7.5 mm does not.
  EXPECT_LE(ErstePosition - LinieUnten, KrMmToLength(3));
}

// The information block of both invoices ends at the right margin, where the letterhead ends, and
// the demo tenant's long mail address fits its field whole: it had run past the margin and was cut
// at the page's edge.
TEST_F(BelegDruck, InformationBlockAndItsMailAddressStayInsideTheRightMargin)
{
  const QString mail = QStringLiteral("rechnung@profiltechnik-sommer.example.com");
  // The mail address comes from the tenant's own data, not from the document, so both invoices
  // print it.
  Daten->Mandant[QStringLiteral("email")] = mail;
  Daten->Mandant[QStringLiteral("name")] = QStringLiteral("Profiltechnik Sommer GmbH");
  Daten->Tabellen[QStringLiteral("belege")] << TERPBerichtZeile{
      QStringLiteral("b-de"), 1,
      BerichteTestZeile(QStringLiteral("belege"), {{"document_type", "R"}, {"document_number", "RE-DE-0002"}, {"language", "de"},
                                                   {"name", "Müller"}, {"currency", "EUR"}, {"net", "10.00"}, {"tax", "1.90"},
                                                   {"gross", "11.90"}})};
  // The German invoice is the one added above, the English one comes from SetUp; each is rendered
  // with its own report.
  for (const char *beleg : {"b-de", "b-en"}) {
    SCOPED_TRACE(beleg);
    std::unique_ptr<TkrReport> Report;
    QString Grund;
    ASSERT_TRUE(BelegBerichtLaden(Daten, QLatin1String(beleg), QStringLiteral("R"), Report, Grund)) << Grund.toStdString();
    const auto Gerendert = TkrRenderEngine::Render(Report.get(), EncodeDateTime(2026, 12, 1, 9, 0, 0, 0), KrSharedTextMeasurer());
    ASSERT_TRUE(Gerendert);
    TkrLength Rand = -1;
    const TkrDrawItem *Mail = nullptr;
    // These pointers refer to items inside the rendered page and stay valid only as long as
    // Gerendert lives, that is, within this pass of the loop.
    std::vector<const TkrDrawItem *> Info;
    for (const TkrDrawItem &I : Gerendert->GetPage(0)->Items()) {
      // The right edge of the letterhead serves as the margin, so the test follows the layout
      // instead of holding a fixed number.
      if (I.Source == QLatin1String("briefkopf"))
        Rand = I.Left + I.Width;
      if (I.Kind == TkrDrawKind::kdkText && I.Source.startsWith(QLatin1String("info")))
        Info.push_back(&I);
      // Only an item holding the full address matches; one split over several items would leave
      // Mail null.
      if (I.Kind == TkrDrawKind::kdkText && I.Text == mail)
        Mail = &I;
    }
    ASSERT_GT(Rand, 0);
    // Guards the loop below, which would pass without checking anything if no info field were
    // found.
    ASSERT_GE(Info.size(), 16u);
    for (const TkrDrawItem *I : Info)
      EXPECT_LE(I->Left + I->Width, Rand) << I->Source.toStdString() << " \"" << I->Text.toStdString() << "\"";
    ASSERT_NE(Mail, nullptr) << "the tenant's address stands in the block";
    // Measured in points on a 72 dpi device: the text's width against its field's.
    QFont Schrift(Mail->FontFamily);
    Schrift.setPointSizeF(Mail->FontSize);
    QImage Geraet(1, 1, QImage::Format_ARGB32);
    // 72 dots per inch are 72 / 0.0254, about 2835 dots per metre. One point is then one pixel,
    // and a width in pixels times 25.4 / 72 gives millimetres: 144 pixels are 50.8 mm.
    Geraet.setDotsPerMeterX(qRound(72 / 0.0254));
    Geraet.setDotsPerMeterY(qRound(72 / 0.0254));
    const double BreiteMm = QFontMetricsF(Schrift, &Geraet).horizontalAdvance(mail) * 25.4 / 72;
    EXPECT_LE(BreiteMm, KrLengthToMm(Mail->Width)) << Mail->Source.toStdString();
  }
}
