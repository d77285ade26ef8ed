// The validation passes against outside readers: ghostscript's PDF/A output of everyday inputs
// taken as should-be-clean samples, pdffonts' emb and uni columns against the font rows, and
// pdfimages' bit depths against the image rows.
#include "PdfATestUtil.h"

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPair>
#include <QPdfWriter>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

using namespace kivPdf;
using namespace PdfATest;
using DocTest::HaveTool;
using DocTest::RunTool;
using DocTest::TempDir;
using DocTest::WriteTemp;

namespace {

// A report-like page from Qt's PDF writer: text in an embedded font, a filled box, a line, an image.
QByteArray PdfAPassPeerReport()
{
  const QString path = TempDir() + "/passes-report.pdf";
  {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter p(&writer);
    p.setFont(QFont("DejaVu Sans", 12));
    p.drawText(QRectF(60, 60, 480, 40), "Rechnung 4711 – Summe 1.234,56 EUR");
    p.fillRect(QRectF(60, 120, 200, 80), QColor(30, 90, 160));
    p.drawLine(60, 220, 540, 220);
    QImage img(32, 16, QImage::Format_RGB32);
    img.fill(QColor(200, 40, 40));
    p.drawImage(QRectF(60, 240, 64, 32), img);
  }
  return DocTest::ReadFile(path);
}

// The emb and uni columns of pdffonts' font lines, read at the header's column positions (the object
// column may be "[none]" or two numbers).
QList<QPair<QByteArray, QByteArray>> PdfAPassPeerFontColumns(const QByteArray &AOut)
{
  QList<QPair<QByteArray, QByteArray>> rows;
  const QList<QByteArray> lines = AOut.split('\n');
  if (lines.size() < 3) return rows;
  const qsizetype emb = lines[0].indexOf(" emb ") + 1, uni = lines[0].indexOf(" uni ") + 1;
  if (emb <= 0 || uni <= 0) return rows;
  for (int i = 2; i < lines.size(); ++i)
    if (lines[i].size() >= uni + 3) rows.append({lines[i].mid(emb, 3).trimmed(), lines[i].mid(uni, 3).trimmed()});
  return rows;
}

QStringList PdfAPassPeerFindings(const QString &AFile, int APart)
{
  auto doc = TpdfDocument::LoadFromFile(AFile);
  QStringList out;
  for (const TpdfAIssue &i : ValidatePdfA(doc.get(), APart)) out << i.Rule() + ": " + i.Message;
  return out;
}

} // namespace

TEST(PdfAPassesPeers, GhostscriptPdfAOutputIsClean)
{
  if (!HaveTool("gs")) GTEST_SKIP() << "ghostscript fehlt";
  const QString in = WriteTemp("passes-gs-in.pdf", PdfAPassPeerReport());
  for (int part = 1; part <= 3; ++part) {
    const QString out = TempDir() + QStringLiteral("/passes-gs-%1.pdf").arg(part);
    const auto r = RunTool("gs", {"-q", "-dBATCH", "-dNOPAUSE", QStringLiteral("-dPDFA=%1").arg(part), "-dPDFACompatibilityPolicy=1",
                                  "-sColorConversionStrategy=RGB", "-sDEVICE=pdfwrite", "-o", out, in});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // ghostscript's deviation: without a PDFA_def.ps naming an ICC profile it writes no output
    // intent, yet keeps the page colours in DeviceRGB; that is the one finding, and nothing else
    const QStringList findings = PdfAPassPeerFindings(out, part);
    EXPECT_EQ(findings, QStringList{PdfARuleCell(35, part) + ": DeviceRGB ohne passenden OutputIntent oder DefaultRGB."})
        << "part " << part << ":\n"
        << findings.join("\n").toStdString();
  }
}

TEST(PdfAPassesPeers, PdffontsAgreesOnEmbeddingAndUnicode)
{
  if (!HaveTool("pdffonts")) GTEST_SKIP() << "pdffonts fehlt";
  // a font shown but not embedded: pdffonts says emb no, we give row 75
  const QString fixture = (QString::fromUtf8(KIV_JPX_TEST_DATA) + QStringLiteral("/pdfa/passes/p075_p2.pdf"));
  const auto r = RunTool("pdffonts", {fixture});
  ASSERT_EQ(r.ExitCode, 0);
  const auto cols = PdfAPassPeerFontColumns(r.Out);
  ASSERT_EQ(cols.size(), 1) << r.Out.toStdString();
  EXPECT_EQ(cols[0].first, "no"); // emb
  auto doc = TpdfDocument::LoadFromFile(fixture);
  EXPECT_NE(FindRule(ValidatePdfA(doc.get(), 2), 75, 2), nullptr);

  // ghostscript's output embeds its fonts with ToUnicode: emb and uni yes, and no row 75, 84 or 85 at level U
  if (!HaveTool("gs")) return;
  const QString in = WriteTemp("passes-fonts-in.pdf", PdfAPassPeerReport());
  const QString out = TempDir() + "/passes-fonts-gs.pdf";
  ASSERT_EQ(RunTool("gs", {"-q", "-dBATCH", "-dNOPAUSE", "-dPDFA=2", "-dPDFACompatibilityPolicy=1", "-sColorConversionStrategy=RGB",
                           "-sDEVICE=pdfwrite", "-o", out, in})
                .ExitCode,
            0);
  const auto fonts = RunTool("pdffonts", {out});
  const auto gsCols = PdfAPassPeerFontColumns(fonts.Out);
  ASSERT_FALSE(gsCols.isEmpty()) << fonts.Out.toStdString();
  for (const auto &[emb, uni] : gsCols) {
    EXPECT_EQ(emb, "yes") << fonts.Out.toStdString();
    EXPECT_EQ(uni, "yes") << fonts.Out.toStdString();
  }
  auto gsDoc = TpdfDocument::LoadFromFile(out);
  const auto issues = ValidatePdfAFlavour(gsDoc.get(), TpdfAFlavour::Make(2, u'U'));
  for (int row : {75, 84, 85}) EXPECT_EQ(FindRule(issues, row, 2), nullptr) << row;
}

TEST(PdfAPassesPeers, PdfimagesAgreesOnBitDepth)
{
  if (!HaveTool("pdfimages")) GTEST_SKIP() << "pdfimages fehlt";
  // a 16-bit gray image: fine from part 2 on, row 47 for part 1
  const QByteArray pixels(2 * 2 * 2, '\x7f');
  auto objs = PdfATestPages(1);
  objs[4] = "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /I 10 0 R >> >> /Contents 5 0 R >>";
  objs[5] = "<< /Length 28 >>\nstream\nq 50 0 0 50 0 0 cm /I Do Q\nendstream";
  objs[10] = "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 16 /ColorSpace /DeviceGray /Length " +
             QByteArray::number(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream";
  DocTest::TBuildOptions opt;
  opt.TrailerExtra = "/ID [<00> <00>]";
  const QString file = WriteTemp("passes-16bit.pdf", DocTest::BuildPdf(objs, opt));
  const auto r = RunTool("pdfimages", {"-list", file});
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  const QList<QByteArray> lines = r.Out.split('\n');
  ASSERT_GE(lines.size(), 3);
  // page num type width height color comp bpc ...
  const QList<QByteArray> cols = lines[2].simplified().split(' ');
  ASSERT_GE(cols.size(), 8) << r.Out.toStdString();
  EXPECT_EQ(cols[5], "gray");
  EXPECT_EQ(cols[7], "16");
  auto doc = TpdfDocument::LoadFromFile(file);
  EXPECT_NE(FindRule(ValidatePdfA(doc.get(), 1), 47, 1), nullptr);
  EXPECT_EQ(FindRule(ValidatePdfA(doc.get(), 2), 47, 2), nullptr);
}
