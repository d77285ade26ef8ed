// The CUPS print backend against a real IPP printer: ippeveprinter on loopback (two trays, colour,
// duplex, every document kept), reached by its URI. The received PDFs are read with poppler-utils.
#include "report/output/kivReport.Printing.Cups.h"

#include "OutputTestHelpers.h"

#include <gtest/gtest.h>

#include "common/kivProzessPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace kivReport;

namespace {

// Runs a tool to its end and returns what it wrote to standard output. A failed start, a run of
// more than 60 seconds or a non-zero exit code records a test failure but doesn't stop the test:
// the caller still gets whatever was printed and goes on with it.
QString CpRun(const QString &AProgram, const QStringList &AArgs) {
  QProcess proc;
  proc.start(AProgram, AArgs);
  if (!proc.waitForFinished(60000) || proc.exitCode() != 0)
    ADD_FAILURE() << AProgram.toStdString() << " failed: " << proc.readAllStandardError().toStdString();
  return QString::fromUtf8(proc.readAllStandardOutput());
}

// Takes the count from pdfinfo's "Pages:" line and returns -1 when that line is absent. Sizes are
// appended to ASizes, which is not cleared first. The range 1 to 999 makes pdfinfo print one size
// line per page instead of a single one for the document.
int CpPdfPages(const QString &AFile, QStringList *ASizes = nullptr) {
  const QString info = CpRun(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                         QStringLiteral("999"), AFile});
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
  if (ASizes) {
    auto it = QRegularExpression(QStringLiteral("Page +\\d+ size: +([\\d.]+) x ([\\d.]+)")).globalMatch(info);
    while (it.hasNext()) {
      // PDF sizes are in points with a fraction, so they are rounded to compare as text: A4 is 210
      // / 25.4 * 72 = 595.28 by 841.89 points and becomes "595x842".
      const auto s = it.next();
      ASizes->append(QString::number(qRound(s.captured(1).toDouble())) + QLatin1Char('x') +
                     QString::number(qRound(s.captured(2).toDouble())));
    }
  }
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The text of every page, trimmed; blank pages give "".
QStringList CpPageTexts(const QString &AFile) {
  QStringList texts;
  const int pages = CpPdfPages(AFile);
  // One pdftotext run per page keeps blank pages in their place in the list; trimming also removes
  // the form feed that ends a page. A count of -1 skips the loop and gives an empty list.
  for (int p = 1; p <= pages; ++p)
    texts << CpRun(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(p), QStringLiteral("-l"),
                                                 QString::number(p), AFile, QStringLiteral("-")})
                 .trimmed();
  return texts;
}

// Each page holds nothing but its own number as text, so the text read back from a PDF tells which
// page landed on which face. Lengths are thousandths of a millimetre: 210000 by 297000 is A4
// upright.
std::unique_ptr<TkrRenderedReport> CpFivePages() {
  auto report = std::make_unique<TkrRenderedReport>(QStringLiteral("Rechnungslauf"));
  for (int p = 1; p <= 5; ++p) {
    // Page 4 is landscape: every face keeps its own size.
    TkrRenderedPage *page = p == 4 ? report->AddPage(297000, 210000) : report->AddPage(210000, 297000);
    TkrDrawItem item = OtTextItem(QStringLiteral("Seite%1").arg(p), 14, 80000, 10000);
    item.Left = 20000;
    item.Top = 20000;
    page->Add(item);
  }
  return report;
}


} // namespace

// The order matters: the bus must run before the printer, and the printer before the backend asks
// for its trays. The received PDFs are checked while the printer still runs, its log only after it
// has ended.
TEST(ReportCupsPeer, JobsSplitByTrayRunArriveInPlanOrderAndTheFileHoldsThePlannedFaces) {
  // Looked up before anything is started, so a machine without these tools skips the test instead
  // of failing it.
  for (const char *tool : {"ippeveprinter", "dbus-daemon", "pdfinfo", "pdftotext"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
      GTEST_SKIP() << tool << " is missing (scripts/install-deps)";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString spool = dir.filePath(QStringLiteral("spool"));
  QDir().mkpath(spool);
  const QString attrs = dir.filePath(QStringLiteral("printer.conf"));
  {
    // The block closes the file, and so flushes it, before the printer is told to read it.
    QFile f(attrs);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The tray order given here, manual before main although main is the default, is the order
    // expected from PrinterInfo below.
    f.write("ATTR keyword media-source-supported manual,main\n"
            "ATTR keyword media-source-default main\n"
            "ATTR keyword print-color-mode-supported monochrome,color\n"
            "ATTR keyword print-color-mode-default color\n"
            "ATTR keyword sides-supported one-sided,two-sided-long-edge,two-sided-short-edge\n"
            "ATTR keyword sides-default one-sided\n"
            "ATTR mimeMediaType document-format-supported application/pdf,application/octet-stream\n");
  }
  // ippeveprinter insists on a DNS-SD client even with "-r off"; a private message bus in place of the
  // system bus lets it start without announcing anything.
  QProcess bus;
  // Declared after the process it refers to and therefore destroyed before it. The printer's pair
  // below comes later still, so it is gone before the bus's pair.
  TKivProzessStopp busStop{bus};
  bus.setProcessChannelMode(QProcess::MergedChannels);
  const QString busAddress = QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("bus"));
  // With --nofork the daemon stays the direct child of this QProcess. The printed address starts
  // with "unix:", which is the text the wait below looks for.
  bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                           QStringLiteral("--address=") + busAddress, QStringLiteral("--print-address")});
  QString busLog;
  ASSERT_TRUE(KivProzessWarten(bus, QStringLiteral("unix:"), busLog)) << busLog.toStdString();

  int port = 0;
  {
    // A free loopback port: bound to port 0, read back, released for the printer.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Zeroed, so sin_port is 0 and the kernel picks the port; getsockname then writes the chosen
    // one back into addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0;
    ::close(fd);
    // Checked only after the close, because a failing ASSERT leaves the test at once and would
    // leave the socket open.
    ASSERT_TRUE(bound);
    port = ntohs(addr.sin_port);
  }
  QProcess printer;
  TKivProzessStopp printerStop{printer};
  printer.setProcessChannelMode(QProcess::MergedChannels);
  // Starts from the full environment so that the search path and the rest stay valid; only the
  // system bus address is replaced.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress);
  printer.setProcessEnvironment(env);
  // The checks below depend on several options: -k keeps the received documents in the spool
  // folder after their jobs are done, -vvv logs the request attributes that are parsed later, and
  // -a loads the trays and modes written above.
  printer.start(QStringLiteral("ippeveprinter"),
                {QStringLiteral("-r"), QStringLiteral("off"), QStringLiteral("-k"), QStringLiteral("-d"), spool,
                 QStringLiteral("-vvv"), QStringLiteral("-n"), QStringLiteral("localhost"), QStringLiteral("-p"),
                 QString::number(port), QStringLiteral("-a"), attrs, QStringLiteral("-c"), QStringLiteral("/bin/true"),
                 QStringLiteral("kivtest")});
  QString log;
  ASSERT_TRUE(KivProzessWarten(printer, QStringLiteral("printer-uri-supported"), log)) << log.toStdString();

  TkrCupsPrintBackend backend;
  // The name given here is only a key for the URI; PrinterInfo and PrinterName below must use the
  // same one.
  backend.SetDestinationUri(QStringLiteral("Testdrucker"), QStringLiteral("ipp://localhost:%1/ipp/print").arg(port));
  const TkrPrinterInfo info = backend.PrinterInfo(QStringLiteral("Testdrucker"));
  ASSERT_EQ(info.Sources.size(), 2u);
  EXPECT_EQ(info.Sources[0].Id, QStringLiteral("manual"));
  EXPECT_EQ(info.Sources[1].Id, QStringLiteral("main"));
  EXPECT_FALSE(info.Sources[0].Name.isEmpty());
  EXPECT_TRUE(info.SupportsDuplex);
  EXPECT_TRUE(info.SupportsColor);

  const auto report = CpFivePages();
  // The settings combine everything that shapes the plan: two collated copies, both sides printed,
  // and one tray for the first sheet with another for the rest. The tray changes twice within the
  // two copies and once between them, which makes four runs.
  TkrPrintSettings s = TkrPrintSettings::Default();
  s.PrinterName = QStringLiteral("Testdrucker");
  s.Copies = 2;
  s.Collate = true;
  s.Duplex = TkrDuplex::dxLongEdge;
  s.SourceFirst = QStringLiteral("MANUAL"); // trays match in any case
  s.SourceOther = QStringLiteral("main");
  s.Monochrome = true;
  // The spool folder is listed right after this call, so the test relies on the documents having
  // arrived when Print returns.
  backend.Print(*report, s);

  // The plan: 1 2 | 3 4 | 5 blank | 1 2 | 3 4 | 5 -> runs manual, main, manual, main.
  QStringList files = QDir(spool).entryList({QStringLiteral("*.pdf")}, QDir::Files);
  // The names begin with the job number and a hyphen. Comparing that part as a number keeps job 10
  // behind job 9, where comparing text would put it behind job 1.
  std::sort(files.begin(), files.end(), [](const QString &a, const QString &b) {
    return a.section(QLatin1Char('-'), 0, 0).toInt() < b.section(QLatin1Char('-'), 0, 0).toInt();
  });
  // Must stop the test here, since the loop below reads files[0] to files[3].
  ASSERT_EQ(files.size(), 4) << files.join(QLatin1Char(',')).toStdString() << "\n" << log.toStdString();
  // Page 5 ends the first copy on a front side, so a blank back follows it and the second copy
  // begins on a new sheet. The last copy needs no such filler: 2 + 4 + 2 + 3 makes eleven faces.
  const QStringList expected[] = {{QStringLiteral("Seite1"), QStringLiteral("Seite2")},
                                  {QStringLiteral("Seite3"), QStringLiteral("Seite4"), QStringLiteral("Seite5"), QString()},
                                  {QStringLiteral("Seite1"), QStringLiteral("Seite2")},
                                  {QStringLiteral("Seite3"), QStringLiteral("Seite4"), QStringLiteral("Seite5")}};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(CpPageTexts(QDir(spool).filePath(files[i])), expected[i]) << "job " << i + 1;
  QStringList sizes;
  CpPdfPages(QDir(spool).filePath(files[1]), &sizes);
  // The second job holds pages 3, 4, 5 and the blank face. Only page 4 is landscape; the blank
  // face is upright like page 5 before it.
  EXPECT_EQ(sizes, (QStringList{QStringLiteral("595x842"), QStringLiteral("842x595"), QStringLiteral("595x842"),
                                QStringLiteral("595x842")}));

  // Ended before the rest of the log is read, so that readAll gets the output up to the printer's
  // last line.
  printer.terminate();
  printer.waitForFinished(10000);
  log += QString::fromUtf8(printer.readAll());
  // The accepted Create-Job requests in order, with their job attributes (busy answers are skipped).
  // The printer's job thread logs "[Job N] ..." lines while the next request is dumped; they are
  // not part of any request and would split its dump.
  QStringList logLines = log.split(QLatin1Char('\n'));
  logLines.removeIf([](const QString &ALine) { return ALine.startsWith(QLatin1String("[Job ")); });
  const QString requestLog = logLines.join(QLatin1Char('\n'));
  QStringList jobs;
  // The first group is the job name, the second the run of lines indented by four spaces under
  // job-attributes-tag. The match must end in "successful-ok", so a request that got another
  // answer drops out.
  auto it = QRegularExpression(QStringLiteral("job-name \\(nameWithoutLanguage\\) ([^\\n]+)\\n  job-attributes-tag\\n((?:    [^\\n]+\\n)+)"
                                              "localhost Continue\\nlocalhost Create-Job successful-ok"))
                .globalMatch(requestLog);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    QStringList job{m.captured(1)};
    // Removes the value type from a line: "copies (integer) 1" becomes "copies 1". The parts are
    // then joined with semicolons for one comparison per job.
    for (const QString &line : m.captured(2).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      job << line.trimmed().remove(QRegularExpression(QStringLiteral(" \\([a-z]+\\)")));
    jobs << job.join(QLatin1Char(';'));
  }
  // The jobs ask for one copy although the settings say two, because the plan already repeats the
  // pages. Asking the printer for two as well would double the output.
  const QString attrsOf = QStringLiteral(";copies 1;media-source %1;print-color-mode monochrome;sides two-sided-long-edge");
  EXPECT_EQ(jobs, (QStringList{QStringLiteral("Rechnungslauf (1/4)") + attrsOf.arg(QStringLiteral("manual")),
                               QStringLiteral("Rechnungslauf (2/4)") + attrsOf.arg(QStringLiteral("main")),
                               QStringLiteral("Rechnungslauf (3/4)") + attrsOf.arg(QStringLiteral("manual")),
                               QStringLiteral("Rechnungslauf (4/4)") + attrsOf.arg(QStringLiteral("main"))}))
      << log.toStdString();

  // The same job to a file: one PDF with all eleven planned faces, blank ones empty.
  s.OutputFile = dir.filePath(QStringLiteral("druck.pdf"));
  // Setting OutputFile is all that changes; the tray runs that made four jobs now end up in one
  // document.
  backend.Print(*report, s);
  const QStringList faces = CpPageTexts(s.OutputFile);
  // A picture of the printed file's fourth face (the landscape page) for the artefacts.
  CpRun(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-f"), QStringLiteral("4"),
                                     QStringLiteral("-singlefile"), QStringLiteral("-png"), s.OutputFile,
                                     OtArtefactsDir() + QStringLiteral("/print-to-file-face4")});
  // An image that is missing or can't be loaded has no pixels and gives a null box too, so this
  // also covers a failed conversion.
  EXPECT_FALSE(OtInkBox(QImage(OtArtefactsDir() + QStringLiteral("/print-to-file-face4.png"))).isNull());
  EXPECT_EQ(faces.join(QLatin1Char('|')), QStringLiteral("Seite1|Seite2|Seite3|Seite4|Seite5||Seite1|Seite2|Seite3|Seite4|Seite5"));
}

// No destination URI is set here. Printing to a file must work without one, and the same report
// without an OutputFile must then fail.
TEST(ReportCupsPeer, WithoutAPrinterPrintingFailsButTheFileRoadWorks) {
  TkrCupsPrintBackend backend;
  EXPECT_EQ(backend.Name(), QStringLiteral("CUPS"));
  const auto report = CpFivePages();
  TkrPrintSettings s = TkrPrintSettings::Default();
  // The range is one-based and includes both ends, so 2 to 3 gives two faces and leaves out the
  // landscape page 4.
  s.FromPage = 2;
  s.ToPage = 3;
  s.Dpi = 1200; // raster, limited to 600
  QTemporaryDir dir;
  s.OutputFile = dir.filePath(QStringLiteral("raster.pdf"));
  backend.Print(*report, s);
  QStringList sizes;
  EXPECT_EQ(CpPdfPages(s.OutputFile, &sizes), 2);
  EXPECT_EQ(sizes, (QStringList{QStringLiteral("595x842"), QStringLiteral("595x842")}));
  EXPECT_TRUE(CpPageTexts(s.OutputFile).join(QString()).isEmpty()); // raster pages hold no text
  // ... but their ink: the page image drawn at 600 dpi is there.
  const QString png = dir.filePath(QStringLiteral("raster"));
  // With -singlefile the page number is left out of the name, so the picture is found as
  // raster.png.
  CpRun(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-f"), QStringLiteral("1"),
                                     QStringLiteral("-singlefile"), QStringLiteral("-png"), s.OutputFile, png});
  EXPECT_FALSE(OtInkBox(QImage(png + QStringLiteral(".png"))).isNull());
  const QString images = CpRun(QStringLiteral("pdfimages"), {QStringLiteral("-list"), s.OutputFile});
  // Shows the limit at work: at 600 dpi A4 is 210 / 25.4 * 600 = 4961 by 7016 pixels, at 1200 dpi
  // it would be about twice that each way. The two spaces come from the column padding of
  // pdfimages.
  EXPECT_TRUE(images.contains(QStringLiteral("4961  7016"))) << images.toStdString();
  // What follows expects an error for want of a printer, so it can't be tested where one is
  // installed.
  if (!backend.Printers().empty())
    GTEST_SKIP() << "a CUPS scheduler with printers runs here";
  // Without a file name the same settings take the road to a printer again.
  s.OutputFile.clear();
  try {
    backend.Print(*report, s);
    ADD_FAILURE() << "printed without a printer";
  } catch (const EkrPrintError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Kein Drucker installiert."));
  }
  EXPECT_THROW(backend.PrinterInfo(QString()), EkrPrintError);
}
