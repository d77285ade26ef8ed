// The report designer road against the stand-in and a real IPP printer: in "Berichte" the English
// invoice report is chosen and "Berichtsdesigner" opens it under its edit lock (a second session
// is refused the lock); the invoice number moves, the total turns italic through the inspector,
// the preview shows the seeded invoice, "Drucken …" prints it on "kiv-test" with the change,
// "Speichern" writes the row (read back with sqlite3), the ZUGFeRD export embeds the invoice's
// CII from the output service (qpdf, pdfdetach, the EN 16931 rules), and closing frees the lock.
#include "kivE2eRohClient.h"
#include "kivServerFixture.h"
#include "kivServer.Datenbank.h"

#include "reporting/client/uERPBerichtDesigner.h"
#include "reporting/core/uERPBerichte.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "connection/uERPSatzsperre.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPModules.h"
#include "report/designer/kivReport.Designer.Component.h"
#include "report/designer/kivReport.Designer.MainFrame.h"
#include "report/designer/kivReport.Designer.MessagesFrame.h"
#include "report/model/kivReport.Core.Objects.h"
#include "report/output/kivReport.Printing.Cups.h"
#include "report/preview/kivReport.Preview.Frame.h"
#include "report/preview/kivReport.Preview.PrintDialog.h"
#include "report/preview/kivReport.Preview.View.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPTheme.h"
#include "shell/uMain.h"
#include "workspace/uERPModulFrame.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "common/kivProzessPeer.h"
#include "common/kivSaxon.h"

using namespace kivReport;
using kivTest::TKivServer;

namespace {

// Drives the designer from the ERP main window against a running server and a printer process, and
// checks each result with a tool from outside the application. DesignerRun starts those tools and
// returns exit code and text. Sql reads the server's database through it, and DesignerWortLinks
// measures positions in finished PDFs. One server serves the whole suite, while each test logs in
// anew and gives back windows, hooks and locks at its end. The first test is one chain: the
// unchanged PDF is exported before the edit, the edit before printing and saving, and the export
// and the release of the lock follow.
struct TDesignerPeer {
  int Exit = -1;
  QString Out;
};

// Blocks until the program ends. A program that does not start within 30 seconds or does not
// finish in time leaves Exit at -1 and Out empty, so callers can tell this from a normal exit
// code.
TDesignerPeer DesignerRun(const QString &AProgram, const QStringList &AArgs, int ATimeoutMs = 120000)
{
  QProcess P;
  P.start(AProgram, AArgs);
  TDesignerPeer R;
  if (!P.waitForStarted(30000) || !P.waitForFinished(ATimeoutMs))
    return R;
  R.Exit = P.exitCode();
  // Error output is appended to the normal output, so a failed check can print the tool's own
  // message.
  R.Out = QString::fromUtf8(P.readAllStandardOutput()) + QString::fromUtf8(P.readAllStandardError());
  return R;
}

// Returns a free local TCP port, or 0 on failure. The socket is closed again before returning,
// because the printer process has to bind the port itself.
int DesignerFreierPort()
{
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return 0;
  // The zeroed address leaves the port at 0, which makes the system choose a free one; getsockname
  // then tells which.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0;
  ::close(fd);
  return ok ? ntohs(addr.sin_port) : 0;
}

// Creates the folder on each call, so a caller can save into it at once.
QString DesignerArtefakte()
{
  QDir().mkpath(QString::fromUtf8(KIV_DESIGNER_STRASSE_ARTEFACTS_DIR));
  return QString::fromUtf8(KIV_DESIGNER_STRASSE_ARTEFACTS_DIR);
}

// The left edge (in points) of the first word AWort on page 1, from pdftotext's bounding boxes.
double DesignerWortLinks(const QString &APdf, const QString &AWort)
{
  // The trailing "-" sends the result to standard output, where DesignerRun collects it.
  const TDesignerPeer R = DesignerRun(QStringLiteral("pdftotext"),
                                      {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                       QStringLiteral("1"), APdf, QStringLiteral("-")});
  // The word is escaped because it goes into a pattern, and the closing tag behind it prevents a
  // match on a longer word.
  const QRegularExpression Wort(QStringLiteral("<word xMin=\"([0-9.]+)\"[^>]*>%1</word>").arg(QRegularExpression::escape(AWort)));
  // The last one on the page: the letter names the number in its information block first and
  // then in the subject line, the object the test moves.
  double Links = -1;
  for (auto It = Wort.globalMatch(R.Out); It.hasNext();)
    Links = It.next().captured(1).toDouble();
  // Stays at -1 when the word is not on the page; a real position is never negative here, as the
  // pattern admits no sign.
  return Links;
}

// Holds the shared server and the id of the sample invoice. Tests of this suite work on the same
// database, so rows changed by one stay changed for the next.
class BerichtDesignerStrasse : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    ERPModuleRegistrieren();
    InitializeKivReportModel();
    FServer = new TKivServer({}, 60000, {QStringLiteral("--beispieldaten")});
    // Nothing more is done without a server; SetUp then fails each test with the server's error
    // text.
    if (!FServer->Laeuft())
      return;
    FServer->ClientAnbinden();
    kivServer::TDatenbank Db(FServer->DatenbankPfad());
    // The sample data (--beispieldaten) hold the English invoice RE-EN-0001.
    FRechnungId = Db.Wert(QStringLiteral("SELECT id FROM belege WHERE document_number = 'RE-EN-0001' AND is_deleted = 0"))
                    .value_or(QString());
  }
  static void TearDownTestSuite()
  {
    // The client side is shut down while the server still exists; the server is deleted last.
    FinalizeUERPConnectionEinstellungen();
    FinalizeUERPConnectionAnmeldung();
    FinalizeUERPConnection();
    TKivServer::ClientLoesen();
    delete FServer;
    FServer = nullptr;
  }
  void SetUp() override
  {
    ASSERT_TRUE(FServer->Laeuft()) << FServer->Fehler().toStdString();
    ASSERT_FALSE(FRechnungId.isEmpty()) << "the sample data hold RE-EN-0001";
    // Fixed answers for both hooks keep the run independent of the state of the desktop and the
    // keyboard.
    WindowsDunkelHook = [] { return false; };
    ERPStrgGehaltenHook = [] { return false; };
    QString Fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), Fehler)) << Fehler.toStdString();
  }
  void TearDown() override
  {
    // Closing comes before the locks and the session state are torn down, since the window
    // releases its own locks when it closes.
    if (kivBerichte::TfrmBerichtDesigner *F = kivBerichte::BerichtDesignerFenster())
      F->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ERPStrgGehaltenHook = nullptr;
    WindowsDunkelHook = nullptr;
    // A test may install a dialog that refers to its local variables, and those no longer exist at
    // this point.
    ERPSperrDialog = nullptr;
    ERPAlleEntsperren();
    FinalizeUERPSatzsperre();
  }

  // Runs the statement in a process of its own, so it sees what the server has written to the file
  // and not a state held by the client. A non-zero exit is recorded as a failure, but the test
  // goes on with the text received. The output is trimmed because sqlite3 ends each row with a
  // line break.
  static QString Sql(const QString &ASql)
  {
    const TDesignerPeer R = DesignerRun(QStringLiteral("sqlite3"), {FServer->DatenbankPfad(), ASql});
    EXPECT_EQ(R.Exit, 0) << R.Out.toStdString();
    return R.Out.trimmed();
  }

  // Another session's request for the report's lock: true when the server grants it.
  static bool FremdSperren(kivTest::TRohClient &AC, const QString &AId)
  {
    // Asks without force, so a lock held by someone else stays where it is.
    const nlohmann::json j = nlohmann::json::parse(
      AC.Text(QStringLiteral("SperrService"), QStringLiteral("Anfordern"),
              {{QStringLiteral("AModul"), QStringLiteral("berichte")},
               {QStringLiteral("AId"), AId},
               {QStringLiteral("ARechner"), QStringLiteral("WS-B")},
               {QStringLiteral("ATitel"), QStringLiteral("Bericht")},
               {QStringLiteral("AErzwingen"), false}})
        .toStdString());
    // An answer without "ok" counts as refused.
    return j.value("ok", false);
  }

  static inline TKivServer *FServer = nullptr;
  static inline QString FRechnungId;
};

// Remembers the print backend when it is created and restores it on leaving the test, also when a
// failed assertion returns early. It must therefore be created before the backend is replaced.
struct TDesignerBackend {
  std::shared_ptr<IkrPrintBackend> Vorher = KrPrintBackend();
  ~TDesignerBackend() { KrSetPrintBackend(Vorher); }
};

// Does the same for the global hook that opens the designer.
struct TDesignerHook {
  decltype(::BerichtDesignerOeffnen) Vorher = ::BerichtDesignerOeffnen;
  ~TDesignerHook() { ::BerichtDesignerOeffnen = Vorher; }
};

} // namespace

TEST_F(BerichtDesignerStrasse, TheInvoiceLayoutIsChangedPrintedSavedAndExportedUnderItsLock)
{
  // A missing tool fails the test instead of skipping it, and it is noticed before any process is
  // started.
  for (const char *Tool : {"ippeveprinter", "dbus-daemon", "pdftotext", "pdffonts", "pdfinfo", "qpdf", "pdfdetach", "sqlite3"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(Tool)).isEmpty())
      GTEST_FAIL() << Tool << " is a test peer (scripts/install-deps)";
  ASSERT_TRUE(kivSaxon::Missing().isEmpty()) << kivSaxon::Missing().toStdString();
  // Declared before the processes that use it, so it is destroyed after them and they do not lose
  // their folder while running.
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());

  // The printer "kiv-test": ippeveprinter keeps every job in its spool, behind the CUPS backend.
  const QString Spool = Dir.filePath(QStringLiteral("spool"));
  QDir().mkpath(Spool);
  QProcess Bus;
  // Declared after its process and so destroyed first: the guard acts while the process object
  // still exists. The printer below is handled the same way.
  TKivProzessStopp BusStopp{Bus};
  // Both output channels are merged, so the wait below finds its text whichever channel carries
  // it.
  Bus.setProcessChannelMode(QProcess::MergedChannels);
  const QString BusAdresse = QStringLiteral("unix:path=") + Dir.filePath(QStringLiteral("bus"));
  // Without forking, the daemon stays the process that was started here and can be stopped through
  // it.
  Bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                           QStringLiteral("--address=") + BusAdresse, QStringLiteral("--print-address")});
  QString BusLog;
  // The printed address is the sign that the bus is ready; the printer started next is pointed at
  // it.
  ASSERT_TRUE(KivProzessWarten(Bus, QStringLiteral("unix:"), BusLog)) << BusLog.toStdString();
  const int Port = DesignerFreierPort();
  ASSERT_GT(Port, 0);
  QProcess Drucker;
  TKivProzessStopp DruckerStopp{Drucker};
  Drucker.setProcessChannelMode(QProcess::MergedChannels);
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  // Only the printer's environment is changed, so it talks to the private bus and not to that of
  // the machine.
  Env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), BusAdresse);
  Drucker.setProcessEnvironment(Env);
  // The received jobs are kept in the spool folder, where the test later picks up the PDF.
  // /bin/true takes the place of a real print command and ends at once.
  Drucker.start(QStringLiteral("ippeveprinter"),
                {QStringLiteral("-r"), QStringLiteral("off"), QStringLiteral("-k"), QStringLiteral("-d"), Spool,
                 QStringLiteral("-n"), QStringLiteral("localhost"), QStringLiteral("-p"), QString::number(Port),
                 QStringLiteral("-f"), QStringLiteral("application/pdf"), QStringLiteral("-c"), QStringLiteral("/bin/true"),
                 QStringLiteral("-vvv"), QStringLiteral("kivtest")});
  QString DruckerLog;
  ASSERT_TRUE(KivProzessWarten(Drucker, QStringLiteral("printer-uri-supported"), DruckerLog)) << DruckerLog.toStdString();
  TDesignerBackend BackendWache;
  auto Cups = std::make_shared<TkrCupsPrintBackend>();
  // "kiv-test" is the name looked for in the print dialog; it leads to the local port chosen
  // above.
  Cups->SetDestinationUri(QStringLiteral("kiv-test"), QStringLiteral("ipp://localhost:%1/ipp/print").arg(Port));
  KrSetPrintBackend(Cups);

  // "Reporting" → "Berichte": the English invoice report is the chosen row.
  const QString BerichtId = Sql(QStringLiteral("SELECT id FROM berichte WHERE module_id = 'belege' AND document_type = 'R' "
                                               "AND language = 'en' AND is_deleted = 0 LIMIT 1"));
  ASSERT_FALSE(BerichtId.isEmpty());
  // Kept to show later that saving raised the version.
  const int VersionVorher = Sql(QStringLiteral("SELECT row_version FROM berichte WHERE id = '%1'").arg(BerichtId)).toInt();
  // Created before the initialisation below fills the hook, so the earlier value can be put back.
  TDesignerHook HookWache;
  InitializeBerichtDesigner();
  auto W = std::make_unique<TfrmMain>();
  W->resize(1280, 800);
  W->show();
  // The main window finishes its start through events, so the module is opened only once it
  // reports the end.
  ASSERT_TRUE(QTest::qWaitFor([&] { return W->StartBeendet(); }, 20000));
  W->ModulOeffnen(QStringLiteral("berichte"));
  QCoreApplication::processEvents();
  TFrameERPModul *Berichte = W->AktivesModul();
  ASSERT_NE(Berichte, nullptr);
  int Index = Berichte->IndexVonId(BerichtId);
  // A negative index means the row is not in the list loaded so far; it is then fetched, and Index
  // receives its position.
  if (Index < 0)
    ASSERT_TRUE(Berichte->DatensatzNachladen(BerichtId, Index));
  Berichte->Suche()->DatensatzMarkieren(Index);
  // The button works on the current row, so the selection is confirmed before it is used.
  ASSERT_EQ(Berichte->AktuelleId(), BerichtId);

  // "Berichtsdesigner" opens it under its lock; another session is refused.
  W->BerichtsdesignerClick(nullptr);
  QPointer<kivBerichte::TfrmBerichtDesigner> Fenster = kivBerichte::BerichtDesignerFenster();
  ASSERT_TRUE(Fenster);
  EXPECT_TRUE(ERPGesperrt(QStringLiteral("berichte"), BerichtId));
  EXPECT_TRUE(BerichtGesperrteIds().contains(BerichtId));
  // Counted in the database as well, because the two checks above only show what this client
  // believes. The lock table holds ids in lower case, hence lower().
  EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM kiv_locks WHERE modul = 'berichte' AND record_id = lower('%1')").arg(BerichtId)),
            QStringLiteral("1"));
  // Logs in with the same account, so a refusal shows that the lock belongs to the session and not
  // to the user.
  kivTest::TRohClient Zweiter(*FServer);
  ASSERT_TRUE(Zweiter.Anmelden(FServer->AdminLogin(), FServer->AdminPasswort()));
  EXPECT_FALSE(FremdSperren(Zweiter, BerichtId)) << "the second client gets the lock dialog";
  TkrDesignerFrame *Frame = Fenster->Designer()->Frame();
  ASSERT_TRUE(Frame);
  ASSERT_TRUE(Frame->Report());
  const QString Schluessel = Fenster->Schluessel();
  EXPECT_EQ(Fenster->windowTitle(), QStringLiteral("kivERP Berichtsdesigner  -  ") + Schluessel);
  EXPECT_EQ(Frame->Report()->Title(), QStringLiteral("Invoice"));
  // The status line names the stored report, not "Unbenannt".
  EXPECT_TRUE(Frame->StatusLabel()->text().startsWith(Schluessel + QStringLiteral("  ·  Invoice")))
    << Frame->StatusLabel()->text().toStdString();
  const QString Meldungen = Frame->MessagesFrame()->MessageMemo->toPlainText();
  EXPECT_TRUE(Meldungen.contains(QStringLiteral("Vorschau mit Beleg RE-EN-0001"))) << Meldungen.toStdString();
  Fenster->resize(1280, 820);
  QCoreApplication::processEvents();

  // The seeded layout as the reference of the change.
  const QString Vorher = Dir.filePath(QStringLiteral("vorher.pdf"));
  // Has to be written before the first edit, as position and fonts of the printed job are compared
  // with it.
  Frame->ExportPdf(Vorher);
  const double LinksVorher = DesignerWortLinks(Vorher, QStringLiteral("RE-EN-0001"));
  // Rules out -1 for a missing number, which would make the later difference meaningless.
  ASSERT_GT(LinksVorher, 0);

  // The invoice number moves right on the surface; the total turns italic in the inspector.
  auto *Titel = qobject_cast<TkrTextObject *>(Frame->Report()->FindElement(QStringLiteral("titel")));
  auto *Summe = qobject_cast<TkrTextObject *>(Frame->Report()->FindElement(QStringLiteral("brutto")));
  ASSERT_TRUE(Titel && Summe);
  // The position before the move; the step size is derived from it.
  const TkrLength TitelLinks = Titel->Left();
  // The arrow keys move whatever is selected on the surface, so the object is selected first.
  Frame->SelectAndShow(Titel);
  TkrDesignSurface *Flaeche = Frame->Surface();
  ASSERT_TRUE(Flaeche);
  QTest::keyClick(Flaeche, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(Flaeche, Qt::Key_Right, Qt::ShiftModifier);
  // Two key presses, hence half the distance. Taking the step from the model keeps the test free
  // of a fixed step size.
  const TkrLength Schritt = (Titel->Left() - TitelLinks) / 2;
  EXPECT_GT(Schritt, 0);
  EXPECT_TRUE(Frame->Modified());
  Frame->SelectAndShow(Summe);
  // ApplyValue names only the property, so the inspector must already show the total or another
  // object would turn italic.
  ASSERT_EQ(Frame->InspectorFrame()->Element(), Summe);
  ASSERT_TRUE(Frame->InspectorFrame()->ApplyValue(QStringLiteral("italic"), QStringLiteral("true")));
  EXPECT_EQ(Summe->GetPropertyValue(QStringLiteral("italic")), QStringLiteral("true"));
  QCoreApplication::processEvents();
  EXPECT_TRUE(Fenster->grab().save(DesignerArtefakte() + QStringLiteral("/designer-hell.png")));

  // The preview shows the seeded invoice.
  Frame->ShowPreview();
  TkrPreviewFrame *Vorschau = Frame->PreviewFrame();
  // Pages are produced while events run, so the test waits for the first one instead of expecting
  // it at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Vorschau->View()->GetPageCount() >= 1; }, 30000));
  QCoreApplication::processEvents();
  EXPECT_TRUE(Fenster->grab().save(DesignerArtefakte() + QStringLiteral("/designer-vorschau.png")));

  // "Drucken …" on kiv-test: the job carries the moved number and the italic total.
  Frame->Print();
  QPointer<TkrPrintDialogForm> Dialog;
  // Print() leaves the dialog open and returns, so the dialog is searched among the visible
  // top-level windows until it appears.
  ASSERT_TRUE(QTest::qWaitFor(
    [&] {
      for (QWidget *X : QApplication::topLevelWidgets())
        if (auto *D = dynamic_cast<TkrPrintDialogForm *>(X); D && D->isVisible())
          Dialog = D;
      return !Dialog.isNull();
    },
    30000));
  // Compares only the beginning, so an entry with more text after the name is found too.
  const int Drucker1 = Dialog->cbPrinter->findText(QStringLiteral("kiv-test"), Qt::MatchStartsWith);
  ASSERT_GE(Drucker1, 0);
  Dialog->cbPrinter->setCurrentIndex(Drucker1);
  Dialog->btnOk->click();
  // The job travels to another process; its file in the spool is the sign that it arrived.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !QDir(Spool).entryList({QStringLiteral("*.pdf")}, QDir::Files).isEmpty(); }, 30000))
    << DruckerLog.toStdString();
  const QString Job = QDir(Spool).filePath(QDir(Spool).entryList({QStringLiteral("*.pdf")}, QDir::Files).first());
  const double LinksJob = DesignerWortLinks(Job, QStringLiteral("RE-EN-0001"));
  // Lengths in the model are thousandths of a millimetre: 25400 make an inch and 72 points do as
  // well. A step of 5000 would give 2 * 5000 / 25400 * 72 = 28.3 points. One point of tolerance
  // covers rounding in the PDF.
  EXPECT_NEAR(LinksJob - LinksVorher, 2.0 * Schritt / 25400.0 * 72.0, 1.0);
  const QString FontsVorher = DesignerRun(QStringLiteral("pdffonts"), {Vorher}).Out;
  const QString FontsJob = DesignerRun(QStringLiteral("pdffonts"), {Job}).Out;
  const QRegularExpression Kursiv(QStringLiteral("Italic|Oblique"));
  // The unchanged layout uses no italic font, so one found in the job can only come from the edit.
  EXPECT_FALSE(FontsVorher.contains(Kursiv)) << FontsVorher.toStdString();
  EXPECT_TRUE(FontsJob.contains(Kursiv)) << FontsJob.toStdString();

  // "Speichern" writes the row: new content, a higher row version.
  Frame->miSaveClick();
  EXPECT_FALSE(Frame->Modified()) << Frame->MessagesFrame()->MessageMemo->toPlainText().toStdString();
  EXPECT_TRUE(Frame->StatusLabel()->text().startsWith(Schluessel + QStringLiteral("  ·  ")))
    << Frame->StatusLabel()->text().toStdString();
  // Only a rise is demanded, not a certain number.
  EXPECT_GT(Sql(QStringLiteral("SELECT row_version FROM berichte WHERE id = '%1'").arg(BerichtId)).toInt(), VersionVorher);
  const nlohmann::json Gespeichert =
    nlohmann::json::parse(Sql(QStringLiteral("SELECT content FROM berichte WHERE id = '%1'").arg(BerichtId)).toStdString());
  int Treffer = 0;
  // Walks objects and arrays alike, so the elements are found at whatever depth the stored format
  // keeps them. It is a std::function because the search calls itself.
  std::function<void(const nlohmann::json &)> Suchen = [&](const nlohmann::json &J) {
    if (J.is_object()) {
      // The type is checked before the value is read, since reading a number from another type
      // would throw. The position is compared exactly with the one in the open report.
      if (J.value("name", "") == "titel" && J.contains("left") && J["left"].is_number() &&
          J["left"].get<int64_t>() == int64_t(Titel->Left()))
        ++Treffer;
      if (J.value("name", "") == "brutto" && J.value("italic", false))
        ++Treffer;
    }
    if (J.is_structured())
      for (const auto &K : J)
        Suchen(K);
  };
  Suchen(Gespeichert);
  // One hit for the moved number and one for the italic total; a higher count would mean an
  // element was stored twice.
  EXPECT_EQ(Treffer, 2) << "the stored definition holds both changes";

  // "Als ZUGFeRD-Rechnung exportieren …" with the invoice's CII from the output service; the tenant
  // carries its VAT id as a seller must.
  Sql(QStringLiteral("UPDATE mandant SET vat_id = 'DE123456789'"));
  // The answer is JSON: "ok" tells whether it worked, and "daten" carries the XML in base64.
  const nlohmann::json Erzeugt =
    nlohmann::json::parse(ERPBelegAusgabeService()->Erzeugen(FRechnungId, QStringLiteral("6")).toStdString());
  ASSERT_TRUE(Erzeugt.value("ok", false)) << Erzeugt.dump();
  const QString Xml = Dir.filePath(QStringLiteral("rechnung.xml"));
  {
    QFile F(Xml);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    // The block ends right after this, which closes the file, so the export reads it in full.
    F.write(QByteArray::fromBase64(QByteArray::fromStdString(Erzeugt["daten"].get<std::string>())));
  }
  const QString Hybrid = Dir.filePath(QStringLiteral("rechnung-zugferd.pdf"));
  // Both functions stand in for the file dialogs, so the export runs without anyone choosing
  // files.
  Frame->ChooseInvoiceXml = [&] { return Xml; };
  Frame->ChoosePdfFile = [&] { return Hybrid; };
  Frame->miExportZugferdClick();
  ASSERT_TRUE(QFileInfo::exists(Hybrid)) << Frame->MessagesFrame()->MessageMemo->toPlainText().toStdString();
  // QFile::copy does not overwrite, so the result of an earlier run has to be removed first.
  QFile::remove(DesignerArtefakte() + QStringLiteral("/designer-zugferd.pdf"));
  QFile::copy(Hybrid, DesignerArtefakte() + QStringLiteral("/designer-zugferd.pdf"));
  const TDesignerPeer Check = DesignerRun(QStringLiteral("qpdf"), {QStringLiteral("--check"), Hybrid});
  // qpdf ends with 3 when it has only warnings, which is accepted here; errors are not.
  EXPECT_TRUE(Check.Exit == 0 || Check.Exit == 3) << Check.Out.toStdString();
  // The output service writes XRechnung CII; a hybrid invoice of that profile carries it as
  // "xrechnung.xml" (the EN 16931 profile would be "factur-x.xml").
  const QString Anhaenge = DesignerRun(QStringLiteral("pdfdetach"), {QStringLiteral("-list"), Hybrid}).Out;
  // The name only decides where the attachment is saved; the expectation below still insists on
  // "xrechnung.xml".
  const QString Anhang = Anhaenge.contains(QStringLiteral("factur-x.xml")) ? QStringLiteral("factur-x.xml") : QStringLiteral("xrechnung.xml");
  EXPECT_TRUE(Anhaenge.contains(QStringLiteral("xrechnung.xml"))) << Anhaenge.toStdString();
  const QString Eingebettet = Dir.filePath(Anhang);
  // Takes the first attachment by its number.
  EXPECT_EQ(DesignerRun(QStringLiteral("pdfdetach"), {QStringLiteral("-save"), QStringLiteral("1"), QStringLiteral("-o"), Eingebettet, Hybrid}).Exit, 0);
  QFile EingebettetDatei(Eingebettet);
  ASSERT_TRUE(EingebettetDatei.open(QIODevice::ReadOnly));
  QFile XmlDatei(Xml);
  ASSERT_TRUE(XmlDatei.open(QIODevice::ReadOnly));
  EXPECT_EQ(EingebettetDatei.readAll(), XmlDatei.readAll()) << "the invoice is embedded unchanged";
  const QString Svrl = Dir.filePath(QStringLiteral("svrl.xml"));
  // The rules run on the file taken out of the PDF, so the check covers what a recipient would
  // extract.
  const kivSaxon::TResult Regeln =
    kivSaxon::Run(QString::fromUtf8(KIV_DESIGNER_EINVOICE_SHARED) + QStringLiteral("/en16931-cii/EN16931-CII-validation.xslt"), Eingebettet, Svrl);
  ASSERT_TRUE(Regeln.Ok()) << Regeln.Messages.toStdString();
  QFile SvrlDatei(Svrl);
  ASSERT_TRUE(SvrlDatei.open(QIODevice::ReadOnly));
  const QString Bericht = QString::fromUtf8(SvrlDatei.readAll());
  int Fatal = 0;
  // Looks for the fatal flag within 400 characters after each hit. A closing tag is a hit too, so
  // one fatal finding can be counted twice; that does no harm, as only zero passes.
  for (qsizetype I = Bericht.indexOf(QLatin1String("failed-assert")); I >= 0; I = Bericht.indexOf(QLatin1String("failed-assert"), I + 1))
    if (Bericht.mid(I, 400).contains(QLatin1String("flag=\"fatal\"")))
      ++Fatal;
  EXPECT_EQ(Fatal, 0) << Bericht.toStdString();
  // The export's lines: the kind and page count, then any PDF/A finding as a hint line.
  const QString Protokoll = Frame->MessagesFrame()->MessageMemo->toPlainText();
  EXPECT_TRUE(Protokoll.contains(QStringLiteral("ZUGFeRD-PDF exportiert (1 Seiten): ") + Hybrid)) << Protokoll.toStdString();
  // These lines are only recorded as a property of the test result. A finding here does not fail
  // the test.
  QStringList PdfA;
  for (const QString &Zeile : Protokoll.split(QLatin1Char('\n')))
    if (Zeile.contains(QStringLiteral("Hinweis:")) || Zeile.contains(QStringLiteral("PDF/A")))
      PdfA << Zeile;
  RecordProperty("pdfa_lines", PdfA.join(QStringLiteral(" | ")).toStdString());
  const QString Meta = DesignerRun(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), Hybrid}).Out;
  // The metadata must name PDF/A part 3, the part that allows attached files of any kind, and the
  // same file name as the attachment itself.
  EXPECT_TRUE(Meta.contains(QStringLiteral("<pdfaid:part>3</pdfaid:part>"))) << Meta.toStdString();
  EXPECT_TRUE(Meta.contains(QStringLiteral("<fx:DocumentFileName>xrechnung.xml</fx:DocumentFileName>"))) << Meta.toStdString();

  // The designer in the dark ERP theme and in the built-in dark palette, for a look: the content
  // panels follow the palette (none stays white) and keep readable text.
  for (const auto &[Palette, Bild] :
       {std::pair{kivBerichte::BerichtDesignerPalette(PaletteFuer(2)), QStringLiteral("/designer-dunkel-erp.png")},
        std::pair{kivDockManager::TkivDockPalette::Dark(), QStringLiteral("/designer-dunkel.png")}}) {
    // Applied to the open window, so the panels have to change their colours while they are in
    // use.
    Fenster->Designer()->ApplyPalette(Palette);
    for (QWidget *Panel : {static_cast<QWidget *>(Frame->TreeFrame()), static_cast<QWidget *>(Frame->InspectorFrame()),
                           static_cast<QWidget *>(Frame->DataFrame()), static_cast<QWidget *>(Frame->MessagesFrame())}) {
      EXPECT_EQ(Panel->palette().color(QPalette::Base).rgba(), Palette.Content);
      // A minimum distance in brightness instead of fixed colours: dark text on a dark panel
      // fails, whichever palette is used.
      EXPECT_GT(std::abs(KrColorLuminance(Panel->palette().color(QPalette::Text).rgba()) - KrColorLuminance(Palette.Content)), 100);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(Fenster->grab().save(DesignerArtefakte() + Bild));
  }

  // Closing releases the lock: the server holds none, the second session gets it.
  Fenster->close();
  // Delivers the deletion of the window, so the checks below see the state after it is gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Fenster.isNull());
  EXPECT_FALSE(ERPGesperrt(QStringLiteral("berichte"), BerichtId));
  EXPECT_TRUE(BerichtGesperrteIds().isEmpty());
  // Counts all report locks, not only this report's, so a lock on another row would show as well.
  EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM kiv_locks WHERE modul = 'berichte'")), QStringLiteral("0"));
  EXPECT_EQ(KrReportStore, nullptr);
  // The same request that was refused while the designer was open is now granted.
  EXPECT_TRUE(FremdSperren(Zweiter, BerichtId));
  // The main window is closed and deleted while the session still exists; TearDown then ends the
  // rest.
  W->close();
  W.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// "Schreibgeschützt öffnen" while another session edits the report: the window opens, a save is
// refused with the store's lock message and keeps the changes marked; a second call with another
// report's id takes that lock but leaves the window on its report; closing releases it.
TEST_F(BerichtDesignerStrasse, ReadOnlyOpeningRefusesTheSaveAndASecondIdOnlyTakesItsLock)
{
  // Restores the hook when the test ends, also after a failed assertion.
  TDesignerHook HookWache;
  InitializeBerichtDesigner();
  // Sorted by key, so the same two reports are chosen on each run over the same data. Rows without
  // content are left out, because opening one would store a default definition and so write to it.
  const QStringList Ids = Sql(QStringLiteral("SELECT id FROM berichte WHERE is_deleted = 0 AND trim(content) <> '' "
                                             "ORDER BY report_key LIMIT 2"))
                            .split(QLatin1Char('\n'));
  // Also catches an empty result, which split() turns into a list with one empty entry.
  ASSERT_EQ(Ids.size(), 2);
  kivTest::TRohClient Zweiter(*FServer);
  ASSERT_TRUE(Zweiter.Anmelden(FServer->AdminLogin(), FServer->AdminPasswort()));
  // The other session must hold the lock before the designer is opened, or no question would come
  // up.
  ASSERT_TRUE(FremdSperren(Zweiter, Ids[0]));
  QStringList Optionen;
  // Answers the lock question in place of the user and keeps the offered choices, so the test can
  // check what was asked.
  ERPSperrDialog = [&](const QString &, const QString &, const QStringList &AOptionen, int) {
    Optionen = AOptionen;
    return 1; // "Schreibgeschützt öffnen"
  };
  const QString InhaltVorher = Sql(QStringLiteral("SELECT content FROM berichte WHERE id = '%1'").arg(Ids[0]));
  ::BerichtDesignerOeffnen(Ids[0]);
  ASSERT_TRUE(Optionen.contains(QStringLiteral("Schreibgeschützt öffnen"))) << Optionen.join(QLatin1Char('|')).toStdString();
  QPointer<kivBerichte::TfrmBerichtDesigner> Fenster = kivBerichte::BerichtDesignerFenster();
  ASSERT_TRUE(Fenster);
  // A report opened read-only must not enter the list, since closing releases the ids found there.
  EXPECT_FALSE(BerichtGesperrteIds().contains(Ids[0]));
  TkrDesignerFrame *Frame = Fenster->Designer()->Frame();
  const QString Schluessel = Fenster->Schluessel();
  Frame->Report()->SetTitle(QStringLiteral("Geändert"));
  // Set by hand, because the title was changed directly in the report and not through the
  // designer.
  Frame->SetModified(true);
  Frame->miSaveClick();
  // Still marked as changed, so the user's work is not taken for saved.
  EXPECT_TRUE(Frame->Modified());
  const QString Meldungen = Frame->MessagesFrame()->MessageMemo->toPlainText();
  EXPECT_TRUE(Meldungen.contains(QStringLiteral("Speichern ist nicht möglich"))) << Meldungen.toStdString();
  // The message alone proves little; the stored text must be the same as before opening.
  EXPECT_EQ(Sql(QStringLiteral("SELECT content FROM berichte WHERE id = '%1'").arg(Ids[0])), InhaltVorher);
  // Exactly one lock remains, the one of the other session.
  EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM kiv_locks WHERE modul = 'berichte' AND record_id = lower('%1')").arg(Ids[0])),
            QStringLiteral("1"));

  // The second report's lock is taken; the window stays on its report.
  Optionen.clear();
  ::BerichtDesignerOeffnen(Ids[1]);
  // The list was cleared before this call, so any entry would mean that the question came up
  // again.
  EXPECT_TRUE(Optionen.isEmpty()) << "a free report needs no question";
  EXPECT_EQ(kivBerichte::BerichtDesignerFenster(), Fenster.data());
  EXPECT_EQ(Fenster->Schluessel(), Schluessel);
  // The lock is taken although the window does not switch, and it is entered in the list so that
  // closing can give it back.
  EXPECT_TRUE(ERPGesperrt(QStringLiteral("berichte"), Ids[1]));
  EXPECT_TRUE(BerichtGesperrteIds().contains(Ids[1]));

  // Closing (the changes discarded) releases the lock taken here, not the other session's.
  Frame->SetModified(false);
  // Closing a changed report would ask first and leave the window open, which is why the mark was
  // removed.
  Fenster->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Fenster.isNull());
  EXPECT_FALSE(ERPGesperrt(QStringLiteral("berichte"), Ids[1]));
  // The two counts belong together: the lock taken here is gone, while the one held by the other
  // session is untouched.
  EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM kiv_locks WHERE modul = 'berichte' AND record_id = lower('%1')").arg(Ids[1])),
            QStringLiteral("0"));
  EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM kiv_locks WHERE modul = 'berichte' AND record_id = lower('%1')").arg(Ids[0])),
            QStringLiteral("1"));
  // The other session gives its lock back itself, so the shared server holds none from this test
  // afterwards.
  Zweiter.Rufen(QStringLiteral("SperrService"), QStringLiteral("Freigeben"),
                {{QStringLiteral("AModul"), QStringLiteral("berichte")}, {QStringLiteral("AId"), Ids[0]}});
}
