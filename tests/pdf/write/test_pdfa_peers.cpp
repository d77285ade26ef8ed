// PDF/A round trips judged by outside readers: plain files (Qt's PDF writer and our own core)
// converted to every part, saved, reloaded and validated; qpdf, pikepdf, xmllint and pdfinfo read
// the results; ghostscript's PDF/A output goes through our document-level passes. Page pictures go
// to test-artefacts/pdf/ for a look.
#include "PdfATestUtil.h"

#include "common/kivTestPrint.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

using namespace kivPdf;
using namespace PdfATest;
using DocTest::HaveTool;
using DocTest::RunTool;
using DocTest::TempDir;
using DocTest::WriteTemp;

namespace {

// Both pikepdf helpers run this exact path, so the availability probe and the status reader use
// the same interpreter.
const char *const PdfAPeerPython = "/usr/bin/python3";

// Each call rewrites the same temp file and returns its bytes, so callers work on the returned
// data and not on the path.
QByteArray PdfAPeerQtPdf()
{
  const QString path = TempDir() + "/qt-plain.pdf";
  {
    // The inner block matters: the painter is destroyed first, then the writer, which finishes the
    // PDF. Only after that is the file complete enough to read back.
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dots per inch one painter unit is one point, so the rectangles below are in points.
    writer.setResolution(72);
    writer.setTitle("Rechnung 4711");
    writer.setCreator("kivERP test");
    QPainter p(&writer);
    p.setFont(QFont("DejaVu Sans", 18));
    p.drawText(QRectF(60, 60, 480, 40), "Rechnung 4711 – PDF/A");
    p.fillRect(QRectF(60, 120, 200, 80), QColor(30, 90, 160));
    p.drawLine(60, 220, 540, 220);
    writer.newPage();
    p.drawText(QRectF(60, 60, 480, 40), "Seite 2");
  }
  return DocTest::ReadFile(path);
}

// Builds two pages directly through the document classes. The font dictionary has neither
// descriptor nor font file, so the text is not embedded; the round trip below compares only what
// DocumentLevelIds returns.
QByteArray PdfAPeerCorePdf()
{
  TpdfDocument doc;
  for (int i = 0; i < 2; ++i) {
    TpdfPage *page = doc.InsertPage(-1, TpdfRect{0, 0, 595, 842});
    auto font = std::make_unique<TpdfDict>();
    font->PutName("Type", "Font");
    font->PutName("Subtype", "Type1");
    font->PutName("BaseFont", "Helvetica");
    auto fonts = std::make_unique<TpdfDict>();
    // AddObject takes over the dictionary and returns the object number, which goes straight into
    // the page's font resources as an indirect reference under the name the content stream
    // selects.
    fonts->PutRef("F1", doc.AddObject(std::move(font)), 0);
    page->ResourcesForWrite()->Put("Font", std::move(fonts));
    // The baseline at 740 lies 102 points below the top edge of the 842-point page.
    page->SetContentData("BT /F1 24 Tf 72 740 Td (Kern-PDF Seite " + QByteArray::number(i + 1) + ") Tj ET", true);
  }
  return doc.SaveToBytes();
}

// Returns three lines in fixed order (status, part, key count), which callers pick by line index.
// Trimming cannot shift them, because the first line begins with "status=" even when the status is
// empty. If the script fails, the error text is returned instead, so the caller's comparison fails
// and shows the reason.
QString PdfAPeerPikeStatus(const QString &AFile)
{
  const auto r = RunTool(PdfAPeerPython, {"-c",
                                          "import sys, pikepdf\n"
                                          "with pikepdf.open(sys.argv[1]) as p:\n"
                                          "    m = p.open_metadata()\n"
                                          "    print('status=' + m.pdfa_status)\n"
                                          "    print('part=' + str(m.get('pdfaid:part')))\n"
                                          "    print('keys=' + str(len(list(m.keys()))))\n",
                                          AFile});
  return r.ExitCode == 0 ? QString::fromUtf8(r.Out).trimmed() : "FEHLER: " + QString::fromUtf8(r.Err);
}

bool PdfAPeerHavePike()
{
  // The existence check comes first, so no process is started where the interpreter is missing;
  // the import then proves that the module loads.
  return QFile::exists(PdfAPeerPython) &&
         RunTool(PdfAPeerPython, {"-c", "import pikepdf"}).ExitCode == 0;
}

void PdfAPeerPicture(const QString &AFile, const QString &AName)
{
  if (!HaveTool("pdftoppm")) return;
  QDir().mkpath(QString::fromUtf8(KIV_PDF_ARTEFACTS_DIR));
  const QString base = (QString::fromUtf8(KIV_PDF_ARTEFACTS_DIR) + QStringLiteral("/")) + AName;
  // With -singlefile pdftoppm adds only ".png" to the base name and no page number, which is why
  // the image can be loaded from that name below.
  const auto r = RunTool("pdftoppm", {"-r", "60", "-png", "-singlefile", "-f", "1", "-l", "1", AFile, base});
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_FALSE(QImage(base + ".png").isNull());
}

} // namespace

// Runs two sources through four parts, eight round trips in all. Missing outside tools switch off
// only their own checks; our validator always runs.
TEST(PdfAPeers, PlainFilesConvertCleanlyToEveryPart)
{
  // These three form one switch: if one is missing, the whole block that uses them is left out.
  const bool peers = HaveTool("qpdf") && HaveTool("xmllint") && HaveTool("pdfinfo");
  const bool pike = PdfAPeerHavePike();
  const struct {
    const char *Name;
    QByteArray Data;
  } sources[] = {{"qt", PdfAPeerQtPdf()}, {"core", PdfAPeerCorePdf()}};
  for (const auto &src : sources) {
    ASSERT_FALSE(src.Data.isEmpty()) << src.Name;
    for (int part : {1, 2, 3, 4}) {
      SCOPED_TRACE(std::string(src.Name) + " part " + std::to_string(part));
      // Loaded anew for each part because the conversion changes the document; otherwise part 2
      // would start from the result of part 1.
      auto doc = Load(src.Data);
      ConvertToPdfAPart(doc.get(), part);
      QByteArray saved;
      // Validation reads the reloaded document, so losses during saving show up too. The same
      // saved bytes go to the outside tools.
      auto again = SaveAndReload(doc.get(), &saved);
      const auto issues = ValidatePdfA(again.get(), part);
      EXPECT_TRUE(DocumentLevelIds(issues, part).isEmpty()) << DocumentLevelIds(issues, part).join("\n").toStdString();
      EXPECT_EQ(again->PageCount(), 2);
      // PDF/A-1: no object streams, no cross-reference streams
      if (part == 1) EXPECT_FALSE(saved.contains("/XRef") || saved.contains("/ObjStm"));
      const QString file = WriteTemp(QStringLiteral("pdfa-%1-%2.pdf").arg(src.Name).arg(part), saved);

      if (peers) {
        QByteArray report;
        EXPECT_TRUE(DocTest::QpdfCheck(saved, &report)) << report.toStdString();
        const auto meta = RunTool("pdfinfo", {"-meta", file});
        EXPECT_EQ(meta.ExitCode, 0);
        EXPECT_TRUE(meta.Out.contains("<pdfaid:part>" + QByteArray::number(part) + "</pdfaid:part>"));
        // the packet as a stream, through an XML parser
        const int num = PdfAs<TpdfRef>(again->Catalog()->Get("Metadata"))->Num();
        // The object number comes from the document reloaded from these bytes, so it is valid in
        // the file. The filter option makes qpdf emit the decoded stream, which xmllint can parse.
        const auto packet = RunTool("qpdf", {QStringLiteral("--show-object=%1").arg(num), "--filtered-stream-data", file});
        ASSERT_EQ(packet.ExitCode, 0);
        const QString xmlFile = WriteTemp(QStringLiteral("xmp-%1-%2.xml").arg(src.Name).arg(part), packet.Out);
        const auto lint = RunTool("xmllint", {"--noout", xmlFile});
        EXPECT_EQ(lint.ExitCode, 0) << lint.Err.toStdString();
      }
      if (pike) {
        // pikepdf's status joins part and level, so part 4 without level shows as the part alone
        const QString status = PdfAPeerPikeStatus(file);
        // Part 2 must give "status=2B", while part 4 must give "status=" with nothing after it;
        // there the number is checked only by the second line.
        const QString expected = part == 4 ? "" : QString::number(part) + "B";
        EXPECT_EQ(status.section('\n', 0, 0), "status=" + expected) << status.toStdString();
        EXPECT_EQ(status.section('\n', 1, 1), "part=" + QString::number(part)) << status.toStdString();
        // its XMP reader parsed the whole packet
        EXPECT_GT(status.section('\n', 2, 2).mid(5).toInt(), 3) << status.toStdString();
      }
      // Three pictures result: both sources for part 3, and the core file for part 1.
      if (part == 3 || (part == 1 && QByteArray(src.Name) == "core"))
        PdfAPeerPicture(file, QStringLiteral("pdfa_%1_part%2").arg(src.Name).arg(part));
    }
  }
}

TEST(PdfAPeers, GhostscriptOutputPassesOurDocumentLevelChecks)
{
  if (!HaveTool("gs")) GTEST_SKIP() << "ghostscript fehlt";
  const QString in = WriteTemp("gs-in.pdf", PdfAPeerQtPdf());
  const QString out = TempDir() + "/gs-out.pdf";
  const auto r = RunTool("gs", {"-q", "-dBATCH", "-dNOPAUSE", "-dPDFA=3", "-dPDFACompatibilityPolicy=1",
                                "-sColorConversionStrategy=RGB", "-sDEVICE=pdfwrite", "-o", out, in});
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  auto doc = TpdfDocument::LoadFromFile(out);
  const auto issues = ValidatePdfA(doc.get(), 3);
  // ghostscript's own PDF/A-3B (its XMP writes the identification as attributes in single quotes)
  // gives no document-level finding
  EXPECT_TRUE(DocumentLevelIds(issues, 3).isEmpty()) << DocumentLevelIds(issues, 3).join("\n").toStdString();
  // its identification is read as 3B by us and by pikepdf
  TpdfAFlavour declared;
  EXPECT_TRUE(PdfADeclaredFlavour(doc.get(), declared));
  // Our code gives the level in lower case, pikepdf in upper case, hence "3b" here and "3B" below.
  EXPECT_EQ(declared.Code(), "3b");
  if (PdfAPeerHavePike()) EXPECT_EQ(PdfAPeerPikeStatus(out).section('\n', 0, 0), "status=3B");
}

// The findings are drawn for viewing and not compared with expected values; the test fails only on
// unreadable fixtures, an unsaved picture or too few lines.
TEST(PdfAPeers, FindingsOfTheFixturesAsAPicture)
{
  // one line per fixture: file, part, what the validator says
  const QString dir = (QString::fromUtf8(KIV_JPX_TEST_DATA) + QStringLiteral("/pdfa"));
  QFile manifest(dir + "/manifest.txt");
  ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
  QStringList lines;
  for (const QByteArray &line : manifest.readAll().split('\n')) {
    if (line.isEmpty() || line.startsWith('#')) continue;
    // The first field is the file name relative to the fixture directory, the second the part to
    // validate against.
    const QList<QByteArray> f = line.split(' ');
    const int part = f[1].toInt();
    QFile file(dir + "/" + QString::fromLatin1(f[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    auto doc = Load(file.readAll());
    const QStringList found = DocumentLevelIds(ValidatePdfA(doc.get(), part), part);
    // Padding names to 18 characters lines up the findings in the monospaced font; longer names
    // are kept whole.
    lines << QString::fromLatin1(f[0]).leftJustified(18) + " " + (found.isEmpty() ? "—" : found.join("; "));
  }
  // The height follows the line count: 35 lines give 740 pixels, and the last baseline is at 44 +
  // 20 * 34 = 724, still inside the image.
  QImage img(1400, 20 * lines.size() + 40, QImage::Format_RGB32);
  img.fill(Qt::white);
  {
    // The block ends the painter before the image is saved.
    QPainter p(&img);
    p.setFont(QFont("DejaVu Sans Mono", 10));
    p.drawText(10, 20, "PDF/A – Befunde der Prüfdateien (Datei, Regel: Meldung)");
    for (int i = 0; i < lines.size(); ++i) p.drawText(10, 44 + 20 * i, lines[i]);
  }
  QDir().mkpath(QString::fromUtf8(KIV_PDF_ARTEFACTS_DIR));
  EXPECT_TRUE(img.save((QString::fromUtf8(KIV_PDF_ARTEFACTS_DIR) + QStringLiteral("/pdfa_fixture_findings.png"))));
  EXPECT_GE(lines.size(), 35);
}
