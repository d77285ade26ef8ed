// The designer frame's PDF exports against real peers: the plain PDF, the PDF/A-3 archive and
// the ZUGFeRD invoice with an embedded CII, each checked by qpdf; the invoice attachment by
// pdfdetach.
#include "MainFrameTestHelpers.h"

#include <QFile>
#include <QProcess>

using namespace kivReport;
using namespace kivMainFrameTest;

namespace {

// Exit stays -1 unless the peer ran to its end, so a tool that is not installed or hangs fails a
// check for exit code 0.
struct TMainFramePeerRun {
  int Exit = -1;
  QString Out;
};

// Blocks until the peer ends, at most 30 s for the start and 120 s for the run. On a timeout Out
// stays empty too; otherwise it holds standard output followed by standard error.
TMainFramePeerRun MainFrameRunPeer(const QString &AProgram, const QStringList &AArgs)
{
  QProcess proc;
  proc.start(AProgram, AArgs);
  TMainFramePeerRun run;
  if (!proc.waitForStarted(30000) || !proc.waitForFinished(120000))
    return run;
  run.Exit = proc.exitCode();
  run.Out = QString::fromUtf8(proc.readAllStandardOutput()) + QString::fromUtf8(proc.readAllStandardError());
  return run;
}

} // namespace

using DesignerExportPeer = DesignerFrameFixture;

TEST_F(DesignerExportPeer, PdfArchiveAndZugferdExportsPassQpdf)
{
  Frame->LoadFromFile(QString::fromUtf8(KIV_DESIGNER_INVOICE));
  const QString cii = QString::fromUtf8(KIV_DESIGNER_EINVOICE_SHARED) + QStringLiteral("/examples/CII_example1.xml");
  ASSERT_TRUE(QFile::exists(cii)) << cii.toStdString();
  // Captured by reference below: assigning target redirects the next export without setting the
  // hook again.
  QString target;
  Frame->ChoosePdfFile = [&target] { return target; };
  Frame->ChooseInvoiceXml = [cii] { return cii; };

  struct TCase {
    const char *File;
    std::function<void()> Run;
  };
  const TCase cases[] = {
      {"plain.pdf", [this] { Frame->miExportPdfClick(); }},
      {"archiv.pdf", [this] { Frame->miExportPdfAClick(); }},
      {"zugferd.pdf", [this] { Frame->miExportZugferdClick(); }},
  };
  for (const TCase &c : cases) {
    target = Dir.filePath(QLatin1String(c.File));
    c.Run();
    // Stops the test here, with the frame's log, before qpdf is run on a file that was never
    // written.
    ASSERT_TRUE(QFile::exists(target)) << c.File << "\n" << LogText().toStdString();
    const TMainFramePeerRun check = MainFrameRunPeer(QStringLiteral("qpdf"), {QStringLiteral("--check"), target});
    EXPECT_EQ(check.Exit, 0) << c.File << "\n" << check.Out.toStdString();
  }
  // The exit code is not checked; a pdfdetach that cannot start leaves Out empty and fails the
  // search for the name.
  const TMainFramePeerRun list = MainFrameRunPeer(QStringLiteral("pdfdetach"), {QStringLiteral("-list"), Dir.filePath(QStringLiteral("zugferd.pdf"))});
  EXPECT_TRUE(list.Out.contains(QStringLiteral("factur-x.xml"))) << list.Out.toStdString();
  // Has to come before the bogus invoice below, which puts this very word into the log.
  EXPECT_FALSE(LogText().contains(QStringLiteral("fehlgeschlagen")));

  // Cancelling the invoice choice does nothing; a file that is no invoice is logged.
  Frame->ChooseInvoiceXml = [] { return QString(); };
  // A name no earlier export used, so its absence shows that nothing was written.
  target = Dir.filePath(QStringLiteral("nie.pdf"));
  Frame->miExportZugferdClick();
  EXPECT_FALSE(QFile::exists(target));
  const QString bogus = Dir.filePath(QStringLiteral("bestellung.xml"));
  QFile file(bogus);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("<?xml version=\"1.0\"?><Bestellung/>");
  // Flushes the buffered text to disk before the export reads the file by its path.
  file.close();
  Frame->ChooseInvoiceXml = [bogus] { return bogus; };
  Frame->miExportZugferdClick();
  EXPECT_TRUE(LogText().contains(QStringLiteral("ZUGFeRD-Export fehlgeschlagen: ")));
}
