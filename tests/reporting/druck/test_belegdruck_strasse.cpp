// The road of document printing against the stand-in and a real IPP printer: the administrator
// signs in, opens "belege" in the main window, opens the seeded English invoice and presses
// "Drucken"; the print window shows the rendered invoice (pictures at page width and 200 %),
// prints through the print dialog on "kiv-test" (ippeveprinter on loopback behind the CUPS
// backend, keeping what it receives), exports PDF, XLSX and RTF, and BelegAlsPdf writes the same
// document headless. The peers read every file; closing the window frees its report.
#include "kivServerFixture.h"
#include "kivServer.Berichte.h"
#include "kivServer.Datenbank.h"

#include "reporting/client/uERPBelegDruck.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "connection/uERPSatzsperre.h"
#include "controls/uERPDialog.h"
#include "dock/toolbar/kivToolBar.Button.h"
#include "core/uERPModules.h"
#include "report/model/kivReport.Core.Objects.h"
#include "report/output/kivReport.Printing.Cups.h"
#include "report/preview/kivReport.Preview.Frame.h"
#include "report/preview/kivReport.Preview.PrintDialog.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPTheme.h"
#include "shell/uMain.h"
#include "workspace/uERPModulFrame.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/kivProzessPeer.h"

using namespace kivReport;
using kivTest::TKivServer;

namespace {

// Exit stays -1 when the program could not be started or did not finish in time, so a check for
// exit code 0 fails in those cases too.
struct TStrassePeer {
  int Exit = -1;
  QString Out;
};

// Runs a peer program to its end and collects what it printed. It waits up to 30 s for the start
// and 120 s for the end; on either timeout the result is still Exit -1 with empty Out, so a
// "contains" check on it fails as well. Standard error is appended after standard output, which
// puts the peer's own complaint into the failure message.
TStrassePeer StrasseRun(const QString &AProgram, const QStringList &AArgs)
{
  QProcess P;
  P.start(AProgram, AArgs);
  TStrassePeer R;
  if (!P.waitForStarted(30000) || !P.waitForFinished(120000))
    return R;
  R.Exit = P.exitCode();
  R.Out = QString::fromUtf8(P.readAllStandardOutput()) + QString::fromUtf8(P.readAllStandardError());
  return R;
}


// Binds to port 0 on loopback, so the kernel picks an unused port, and getsockname reads the
// choice back. The socket is closed before returning because the printer has to bind that port
// itself. 0 means failure, which the caller rules out with ASSERT_GT.
int StrasseFreierPort()
{
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0;
  ::close(fd);
  return ok ? ntohs(addr.sin_port) : 0;
}

// Creates the directory on the way, since saving a picture does not create missing folders. The
// path has no trailing slash; callers add it with the file name.
QString StrasseArtefakte()
{
  QDir().mkpath(QString::fromUtf8(KIV_STRASSE_ARTEFACTS_DIR));
  return QString::fromUtf8(KIV_STRASSE_ARTEFACTS_DIR);
}

// One server and one signed-out client setup serve the whole suite, while the sign-in and the
// hooks belong to the single test.
class BelegDruckStrasse : public ::testing::Test {
protected:
  // A server that does not run ends this early with FRechnungId empty; SetUp then reports the
  // server's error for the test. The sample documents are put straight into the server's database
  // file for the first tenant found, and the id of the English invoice is kept for the tests.
  static void SetUpTestSuite()
  {
    ERPModuleRegistrieren();
    InitializeKivReportModel();
    FServer = new TKivServer();
    if (!FServer->Laeuft())
      return;
    FServer->ClientAnbinden();
    kivServer::TDatenbank Db(FServer->DatenbankPfad());
    const QString Mandant = Db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    FRechnungId = kivServer::BerichtBeispieleAnlegen(Db, Mandant).RechnungEnId;
  }
  // The client's parts are finalized and detached while the server still exists; the server is
  // deleted last.
  static void TearDownTestSuite()
  {
    FinalizeUERPConnectionEinstellungen();
    FinalizeUERPConnectionAnmeldung();
    FinalizeUERPConnection();
    TKivServer::ClientLoesen();
    delete FServer;
    FServer = nullptr;
  }
  // A failed assertion here skips the test body, but TearDown still runs and clears the hooks.
  // Both hooks are pinned to false, so their answers do not depend on the machine running the
  // test.
  void SetUp() override
  {
    ASSERT_TRUE(FServer->Laeuft()) << FServer->Fehler().toStdString();
    WindowsDunkelHook = [] { return false; };
    ERPStrgGehaltenHook = [] { return false; };
    QString Fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), Fehler)) << Fehler.toStdString();
  }
  // Locks are released before the lock service is finalized, because the release still needs it.
  void TearDown() override
  {
    ERPStrgGehaltenHook = nullptr;
    WindowsDunkelHook = nullptr;
    ERPAlleEntsperren();
    FinalizeUERPSatzsperre();
  }

  static inline TKivServer *FServer = nullptr;
  static inline QString FRechnungId;
};

// Answers the preview's save dialogs and puts the real one back.
struct TStrasseSpeichern {
  // Initialized before the constructor body runs, so it holds the former hook and not the lambda
  // installed there.
  TkrPreviewSaveDialog Vorher = KrPreviewSaveDialogHook;
  QString Antwort;
  TStrasseSpeichern()
  {
    // The lambda captures this and reads Antwort when it is called, so assigning a new path before
    // an export is enough to redirect it. The object must stay in place while the hook is set.
    KrPreviewSaveDialogHook = [this](QWidget *, const QString &, const QString &, const QString &) { return Antwort; };
  }
  ~TStrasseSpeichern() { KrPreviewSaveDialogHook = Vorher; }
};

// Remembers the print backend at construction, so it has to be created before KrSetPrintBackend is
// called; the former backend returns even when an assertion leaves the test early.
struct TStrasseBackend {
  std::shared_ptr<IkrPrintBackend> Vorher = KrPrintBackend();
  ~TStrasseBackend() { KrSetPrintBackend(Vorher); }
};

// Does the same for the global print hook and has to exist before InitializeBerichte fills it.
struct TStrasseHook {
  decltype(::BelegDrucken) Vorher = ::BelegDrucken;
  ~TStrasseHook() { ::BelegDrucken = Vorher; }
};

} // namespace

TEST_F(BelegDruckStrasse, TheInvoiceIsPrintedOnAnIppPrinterAndExportedFromTheMainWindow)
{
  // Checked before a process is started. The first missing tool skips the test, with a note on
  // standard error besides the skip message.
  for (const char *Tool : {"ippeveprinter", "dbus-daemon", "pdfinfo", "pdftotext", "unrtf"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(Tool)).isEmpty()) {
      std::fprintf(stderr, "BelegDruckStrasse übersprungen: %s fehlt (scripts/install-deps)\n", Tool);
      GTEST_SKIP() << "übersprungen: " << Tool << " fehlt (scripts/install-deps)";
    }
  // Declared before the processes, so it is destroyed after them and the spool and bus socket do
  // not vanish underneath them.
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());

  // The printer: ippeveprinter keeps every document in its spool; it needs a message bus of its own.
  const QString Spool = Dir.filePath(QStringLiteral("spool"));
  QDir().mkpath(Spool);
  QProcess Bus;
  TKivProzessStopp BusStopp{Bus};
  Bus.setProcessChannelMode(QProcess::MergedChannels);
  const QString BusAdresse = QStringLiteral("unix:path=") + Dir.filePath(QStringLiteral("bus"));
  // With --nofork the daemon stays the process that Bus controls. --print-address makes it print
  // its address, and waiting for "unix:" keeps the printer from starting before the bus is there.
  Bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                           QStringLiteral("--address=") + BusAdresse, QStringLiteral("--print-address")});
  QString BusLog;
  ASSERT_TRUE(KivProzessWarten(Bus, QStringLiteral("unix:"), BusLog)) << BusLog.toStdString();
  const int Port = StrasseFreierPort();
  ASSERT_GT(Port, 0);
  QProcess Drucker;
  TKivProzessStopp DruckerStopp{Drucker};
  Drucker.setProcessChannelMode(QProcess::MergedChannels);
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  // The private daemon takes the place of the system bus for the printer alone; Env is a copy and
  // the test's own environment stays as it is.
  Env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), BusAdresse);
  Drucker.setProcessEnvironment(Env);
  // -k together with -d keeps received jobs in Spool, where they are counted later. -r off leaves
  // out the network announcement, and /bin/true stands for the print command, so nothing reaches
  // paper.
  Drucker.start(QStringLiteral("ippeveprinter"),
                {QStringLiteral("-r"), QStringLiteral("off"), QStringLiteral("-k"), QStringLiteral("-d"), Spool,
                 QStringLiteral("-n"), QStringLiteral("localhost"), QStringLiteral("-p"), QString::number(Port),
                 QStringLiteral("-f"), QStringLiteral("application/pdf"), QStringLiteral("-c"), QStringLiteral("/bin/true"),
                 QStringLiteral("-vvv"), QStringLiteral("kivtest")});
  QString DruckerLog;
  ASSERT_TRUE(KivProzessWarten(Drucker, QStringLiteral("printer-uri-supported"), DruckerLog)) << DruckerLog.toStdString();
  TStrasseBackend BackendWache;
  auto Cups = std::make_shared<TkrCupsPrintBackend>();
  // The destination is named by hand because the printer is not announced; the dialog later finds
  // it under this name.
  Cups->SetDestinationUri(QStringLiteral("kiv-test"), QStringLiteral("ipp://localhost:%1/ipp/print").arg(Port));
  KrSetPrintBackend(Cups);

  // The program's start fills the print hook; the main window calls it.
  TStrasseHook HookWache;
  InitializeBerichte();
  auto W = std::make_unique<TfrmMain>();
  W->resize(1280, 800);
  W->show();
  // Spins the event loop for up to 20 s until the main window has finished its start; the module
  // is opened only after that.
  ASSERT_TRUE(QTest::qWaitFor([&] { return W->StartBeendet(); }, 20000));
  W->ModulOeffnen(QStringLiteral("belege"));
  QCoreApplication::processEvents();
  TFrameERPModul *Belege = W->AktivesModul();
  ASSERT_NE(Belege, nullptr);
  ASSERT_TRUE(Belege->OeffneDatensatz(FRechnungId));
  W->RibbonZustand();
  W->DruckenClick(nullptr);
  kivBerichte::TfrmBelegDruck *Gefunden = nullptr;
  // The window is looked up by type and visibility among the top-level widgets, as the click gives
  // the test no pointer to it.
  for (QWidget *X : QApplication::topLevelWidgets())
    if (auto *F = dynamic_cast<kivBerichte::TfrmBelegDruck *>(X); F && F->isVisible())
      Gefunden = F;
  ASSERT_NE(Gefunden, nullptr) << "\"Drucken\" opens the print window";
  // A QPointer turns null when its object is deleted, which is how the end of the test proves that
  // closing frees the window.
  QPointer<kivBerichte::TfrmBelegDruck> Fenster = Gefunden;
  EXPECT_EQ(Fenster->windowTitle(), QStringLiteral("Beleg drucken  -  RE-EN-0001"));
  TkrPreviewFrame *Vorschau = Fenster->Vorschau();
  ASSERT_GE(Vorschau->View()->GetPageCount(), 1);
  EXPECT_EQ(Fenster->Report()->Title(), QStringLiteral("Invoice"));
  EXPECT_TRUE(Fenster->grab().save(StrasseArtefakte() + QStringLiteral("/road-seitenbreite.png")));
  Vorschau->View()->SetZoom(2);
  // The zoom was set on the view directly, so the frame's buttons are refreshed before the caption
  // is read. Factor 2 shows as "200 %".
  Vorschau->UpdateButtons();
  EXPECT_EQ(Vorschau->btnZoomInfo->Caption(), QStringLiteral("200 %"));
  EXPECT_TRUE(Fenster->grab().save(StrasseArtefakte() + QStringLiteral("/road-200.png")));

  // "Drucken …" lists kiv-test; the job arrives with the rendered page.
  QPointer<TkrPrintDialogForm> Dialog = Vorschau->PrintWithDialog();
  ASSERT_TRUE(Dialog);
  // Matches the start only, so an entry may carry more text after the printer's name. findText
  // gives -1 when nothing fits.
  const int Index = Dialog->cbPrinter->findText(QStringLiteral("kiv-test"), Qt::MatchStartsWith);
  ASSERT_GE(Index, 0);
  Dialog->cbPrinter->setCurrentIndex(Index);
  Dialog->btnOk->click();
  EXPECT_EQ(Fenster->Meldung()->text(), QStringLiteral("Gedruckt auf kiv-test.")) << Fenster->Meldung()->toolTip().toStdString();
  const QStringList Jobs = QDir(Spool).entryList({QStringLiteral("*.pdf")}, QDir::Files);
  // Exactly one file proves that the click sent one job, neither none nor a duplicate.
  ASSERT_EQ(Jobs.size(), 1) << DruckerLog.toStdString();
  const QString Job = QDir(Spool).filePath(Jobs.first());
  EXPECT_TRUE(StrasseRun(QStringLiteral("pdftotext"), {Job, QStringLiteral("-")}).Out.contains(QStringLiteral("RE-EN-0001")));
  // The \b ends the number: for one page the pattern accepts "Pages: 1" but not "Pages: 12". The
  // expected count comes from the preview, so paper and screen must agree.
  EXPECT_TRUE(StrasseRun(QStringLiteral("pdfinfo"), {Job}).Out.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\b")
                                                                                             .arg(Vorschau->View()->GetPageCount()))));

  // Exports from the window: PDF by its button, XLSX and RTF by the export menu.
  TStrasseSpeichern Speichern;
  Speichern.Antwort = Dir.filePath(QStringLiteral("rechnung.pdf"));
  Vorschau->PdfClick();
  const TStrassePeer Info = StrasseRun(QStringLiteral("pdfinfo"), {Speichern.Antwort});
  EXPECT_EQ(Info.Exit, 0) << Info.Out.toStdString();
  // pdfinfo prints document data and no page text, so "Invoice" has to come from the file's
  // properties.
  EXPECT_TRUE(Info.Out.contains(QStringLiteral("Invoice"))) << Info.Out.toStdString();
  Speichern.Antwort = Dir.filePath(QStringLiteral("rechnung.xlsx"));
  Vorschau->ExportWithDialog(TkrExportFormat::efXlsx);
  // The script prints the filled cells of the active sheet, one per line. A workbook that cannot
  // be loaded ends it with a non-zero code and a traceback in Out.
  const TStrassePeer Xlsx = StrasseRun(
      QStringLiteral("/usr/bin/python3"),
      {QStringLiteral("-c"), QStringLiteral("import openpyxl,sys\nwb=openpyxl.load_workbook(sys.argv[1])\n"
                                            "print('\\n'.join(str(c.value) for r in wb.active.iter_rows() for c in r if c.value is not None))"),
       Speichern.Antwort});
  EXPECT_EQ(Xlsx.Exit, 0) << Xlsx.Out.toStdString();
  EXPECT_TRUE(Xlsx.Out.contains(QStringLiteral("Consulting"))) << Xlsx.Out.toStdString();
  EXPECT_TRUE(Xlsx.Out.contains(QStringLiteral("RE-EN-0001"))) << Xlsx.Out.toStdString();
  Speichern.Antwort = Dir.filePath(QStringLiteral("rechnung.rtf"));
  Vorschau->ExportWithDialog(TkrExportFormat::efRtf);
  EXPECT_TRUE(StrasseRun(QStringLiteral("unrtf"), {QStringLiteral("--text"), Speichern.Antwort}).Out.contains(QStringLiteral("Consulting")));
  // Antwort still holds the RTF path here, so this has to stay ahead of a further change to it.
  // For one page the text reads "RTF (Word) exportiert (1 Seiten): " and then the path.
  EXPECT_EQ(Fenster->Meldung()->text(), QStringLiteral("RTF (Word) exportiert (%1 Seiten): %2")
                                            .arg(Vorschau->View()->GetPageCount())
                                            .arg(Speichern.Antwort));

  // The same document headless.
  QString Meldung;
  const QString Headless = Dir.filePath(QStringLiteral("headless.pdf"));
  // Takes the document's id and kind without a window or preview; Meldung carries the reason if it
  // fails.
  ASSERT_TRUE(kivBerichte::BelegAlsPdf(FRechnungId, QStringLiteral("R"), Headless, Meldung)) << Meldung.toStdString();
  EXPECT_TRUE(StrasseRun(QStringLiteral("pdftotext"), {Headless, QStringLiteral("-")}).Out.contains(QStringLiteral("RE-EN-0001")));

  // Closing frees the window, its preview and its report.
  QPointer<TkrPreviewFrame> VorschauZeiger = Vorschau;
  Fenster->SchliessenKnopf()->click();
  // Deferred deletes wait in the event queue, and no event loop is running here to deliver them.
  // Without this call the pointers below could still be set.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(Fenster);
  EXPECT_FALSE(VorschauZeiger);
  W->close();
  // The main window goes before the guards above restore hook and backend; the second flush clears
  // what its closing left in the queue.
  W.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
