// PDF/A conversion of a font-heavy page judged by other programs: poppler and MuPDF render it
// before and after alike, pdftotext reads the same text, pdffonts finds every font embedded (with
// Unicode where the level asks for it), ots-sanitize accepts the substitute programs and qpdf the
// saved files. Files written by ghostscript's pdfwrite convert without the findings these steps
// address.
#include "PdfAFontFolder.h"
#include "PdfATestUtil.h"

#include "pdf/core/kivPdf.SystemFonts.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kivPdf;
using namespace PdfATest;
using DocTest::HaveTool;
using DocTest::RunTool;

namespace {

// Helvetica and Times not embedded, a Type 3 font with two drawn glyphs, all on one page.
QByteArray PdfAPeerFontPage()
{
  const QByteArray content =
      "BT /F1 24 Tf 40 740 Td (Rechnung Nr. 4711) Tj 0 -36 Td /F2 18 Tf (Gr\\374\\337e aus M\\374nchen) Tj "
      "0 -30 Td /F1 14 Tf [(Summe:) -500 (1.234,56 \\200)] TJ ET "
      "BT /F3 20 Tf 40 600 Td (ab) Tj ET";
  const QByteArray procA = "500 0 0 0 400 600 d1 0 0 400 600 re f";
  const QByteArray procB = "500 0 0 0 400 600 d1 0 0 m 400 600 l 0 600 l f";
  std::map<int, QByteArray> objs = PdfATestPages(1);
  objs[4] = "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 40 0 R /F2 41 0 R /F3 42 0 R >> >> /Contents 5 0 R >>";
  objs[5] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
  objs[40] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  objs[41] = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>";
  objs[42] = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 600] /FontMatrix [0.001 0 0 0.001 0 0] "
             "/CharProcs << /a 43 0 R /b 44 0 R >> /Encoding << /Type /Encoding /Differences [97 /a /b] >> "
             "/FirstChar 97 /LastChar 98 /Widths [500 500] /Resources << >> >>";
  objs[43] = "<< /Length " + QByteArray::number(procA.size()) + " >>\nstream\n" + procA + "\nendstream";
  objs[44] = "<< /Length " + QByteArray::number(procB.size()) + " >>\nstream\n" + procB + "\nendstream";
  return DocTest::BuildPdf(objs, {});
}

QImage PdfAPeerRender(const QString &ATool, const QByteArray &APdf, const QString &AName)
{
  const QString in = DocTest::WriteTemp(AName + ".pdf", APdf);
  const QString out = DocTest::TempDir() + "/" + AName;
  DocTest::TToolResult r;
  if (ATool == QLatin1String("pdftoppm")) r = RunTool("pdftoppm", {"-r", "72", "-png", "-singlefile", in, out});
  else r = RunTool("mutool", {"draw", "-q", "-r", "72", "-o", out + ".png", in, "1"});
  if (r.ExitCode != 0) return QImage();
  return QImage(out + ".png").convertToFormat(QImage::Format_RGB32);
}

// The page in blocks of 6 x 6 pixels, each the mean grey of its block: the substitute's glyphs
// differ from the renderer's own choice at their edges, not in where the ink lies.
std::vector<int> PdfAPeerBlocks(const QImage &A)
{
  std::vector<int> blocks;
  for (int by = 0; by + 6 <= A.height(); by += 6)
    for (int bx = 0; bx + 6 <= A.width(); bx += 6) {
      int sum = 0;
      for (int y = by; y < by + 6; ++y)
        for (int x = bx; x < bx + 6; ++x) sum += qGray(A.pixel(x, y));
      blocks.push_back(sum / 36);
    }
  return blocks;
}

// Of the blocks with ink in either picture, the share whose mean grey differs by more than ATolerance.
double PdfAPeerDiffShare(const QImage &A, const QImage &B, int ATolerance)
{
  const std::vector<int> a = PdfAPeerBlocks(A), b = PdfAPeerBlocks(B);
  int64_t inked = 0, off = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] > 250 && b[i] > 250) continue;
    ++inked;
    if (std::abs(a[i] - b[i]) > ATolerance) ++off;
  }
  return inked ? double(off) / double(inked) : 0.0;
}

QString PdfAPeerText(const QByteArray &APdf, const QString &AName)
{
  const QString in = DocTest::WriteTemp(AName + ".pdf", APdf);
  const auto r = RunTool("pdftotext", {"-enc", "UTF-8", in, "-"});
  return QString::fromUtf8(r.Out).simplified();
}

} // namespace

TEST(PdfAConvertPeers, FontPageConvertedToEveryPartAsThePeersSeeIt)
{
  for (const char *tool : {"pdftoppm", "mutool", "pdftotext", "pdffonts", "qpdf", "ots-sanitize"})
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  TPdfASubFolder &folder = TPdfASubFolder::Get();
  if (!folder.Ok()) GTEST_SKIP() << folder.Error().toStdString();
  TpdfSystemFonts fonts(folder.Folders());
  const QByteArray original = PdfAPeerFontPage();
  const QString textBefore = PdfAPeerText(original, "peer-fonts-before");
  ASSERT_TRUE(textBefore.contains(QString::fromUtf8("Grüße aus München"))) << textBefore.toStdString();
  const QImage popplerBefore = PdfAPeerRender("pdftoppm", original, "peer-fonts-before-poppler");
  const QImage mupdfBefore = PdfAPeerRender("mutool", original, "peer-fonts-before-mupdf");
  ASSERT_FALSE(popplerBefore.isNull());
  ASSERT_FALSE(mupdfBefore.isNull());

  for (const auto &[part, level] : {std::pair<int, char16_t>{1, u'B'}, {2, u'U'}, {3, u'A'}, {4, 0}}) {
    const std::string where = "part " + std::to_string(part);
    auto doc = Load(original);
    TpdfAConvertOptions o = TpdfAConvertOptions::Create(TpdfAFlavour::Make(part, level));
    o.SystemFonts = &fonts;
    PdfAConvertDocument(doc.get(), o);
    QByteArray converted;
    auto back = SaveAndReload(doc.get(), &converted);
    QByteArray report;
    EXPECT_TRUE(DocTest::QpdfCheck(converted, &report)) << where << report.toStdString();

    // our validator finds none of the font rows
    const QList<TpdfAIssue> issues = ValidatePdfAFlavour(back.get(), TpdfAFlavour::Make(part, level));
    for (int row = 65; row <= 86; ++row)
      if (const TpdfAIssue *i = FindRule(issues, row, part)) ADD_FAILURE() << where << " row " << row << ": " << i->Message.toStdString();

    // the same text
    EXPECT_EQ(PdfAPeerText(converted, QStringLiteral("peer-fonts-p%1").arg(part)), textBefore) << where;

    // every font embedded; Unicode for levels U and A and for part 4
    const auto fontsOut = RunTool("pdffonts", {DocTest::WriteTemp(QStringLiteral("peer-fonts-p%1.pdf").arg(part), converted)});
    ASSERT_EQ(fontsOut.ExitCode, 0);
    const QList<QByteArray> lines = fontsOut.Out.split('\n');
    int rows = 0;
    for (int i = 2; i < lines.size(); ++i) {
      const QList<QByteArray> cols = lines[i].simplified().split(' ');
      if (cols.size() < 6) continue;
      ++rows;
      // name type [encoding] emb sub uni object id: emb, sub and uni are the fifth to third from the end
      EXPECT_EQ(cols[cols.size() - 5], "yes") << where << " " << lines[i].constData();
      // the substitutes always carry a ToUnicode CMap; the Type 3 font gets one for levels U and A,
      // in part 4 its glyph names give the text already
      const bool type3 = lines[i].contains("Type 3");
      if ((part == 4 && !type3) || level == u'U' || level == u'A')
        EXPECT_EQ(cols[cols.size() - 3], "yes") << where << " " << lines[i].constData();
    }
    EXPECT_EQ(rows, 3) << fontsOut.Out.toStdString();

    // the substitute programs pass the OpenType sanitizer
    TpdfDict *fontRes = back->ResolveDict(back->GetPage(0)->Resources()->Get("Font"));
    ASSERT_TRUE(fontRes);
    for (const char *num : {"F1", "F2"}) {
      TpdfDict *font = back->ResolveDict(fontRes->Get(num));
      ASSERT_TRUE(font) << where;
      TpdfDict *descriptor = back->ResolveDict(font->Get("FontDescriptor"));
      ASSERT_TRUE(descriptor) << where << " " << num;
      TpdfStream *file = back->ResolveStream(descriptor->Get("FontFile2"));
      ASSERT_TRUE(file) << where << " " << num;
      const QString path = DocTest::WriteTemp(QStringLiteral("peer-sub-%1-%2.ttf").arg(part).arg(QLatin1String(num)), back->StreamData(file));
      const auto ots = RunTool("ots-sanitize", {path});
      EXPECT_EQ(ots.ExitCode, 0) << where << " " << num << ": " << ots.Err.toStdString() << ots.Out.toStdString();
    }

    // both renderers draw the page as before: the substitutes are the faces the renderers chose
    // themselves for the missing fonts, so only the glyphs' edges may differ
    for (const auto &[tool, before] : {std::pair<QString, QImage>{"pdftoppm", popplerBefore}, {"mutool", mupdfBefore}}) {
      const QImage after = PdfAPeerRender(tool, converted, QStringLiteral("peer-fonts-after-%1-p%2").arg(tool).arg(part));
      ASSERT_FALSE(after.isNull()) << where << " " << tool.toStdString();
      ASSERT_EQ(after.size(), before.size());
      // measured against the inked part of the page: a lost word would be a large share of it
      const double share = PdfAPeerDiffShare(before, after, 40);
      EXPECT_LT(share, 0.08) << where << " " << tool.toStdString();
      if (part == 2) {
        QDir().mkpath(QString::fromUtf8(KIV_PDF_ARTEFACTS_DIR));
        after.save((QString::fromUtf8(KIV_PDF_ARTEFACTS_DIR) + QStringLiteral("/pdfa-fonts-after-%1.png")).arg(tool));
      }
    }
  }
}

TEST(PdfAConvertPeers, GhostscriptWrittenFilesConvertWithoutTheAddressedFindings)
{
  if (!HaveTool("gs") || !HaveTool("qpdf")) GTEST_SKIP() << "gs or qpdf missing";
  TPdfASubFolder &folder = TPdfASubFolder::Get();
  if (!folder.Ok()) GTEST_SKIP() << folder.Error().toStdString();
  TpdfSystemFonts fonts(folder.Folders());
  // an everyday file as ghostscript's pdfwrite (not its PDF/A mode) writes it: embedded font
  // subsets in its own form, a soft-masked picture, a transparency group
  std::map<int, QByteArray> objs = PdfATestPages(1);
  const QByteArray content = "BT /F1 18 Tf 40 760 Td (Lieferschein 2026-0815) Tj 0 -24 Td /F2 12 Tf "
                             "(Stra\337e, K\366ln; Preis 12,50 \200) Tj ET "
                             "q /G gs 0.9 0.2 0.1 rg 40 500 200 120 re f Q q 200 0 0 100 300 500 cm /Im Do Q";
  objs[4] = "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 40 0 R /F2 41 0 R >> /ExtGState << /G 44 0 R >> "
            "/XObject << /Im 42 0 R >> >> /Contents 5 0 R >>";
  objs[5] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
  objs[40] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>";
  objs[41] = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>";
  QByteArray rgb, alpha;
  for (int i = 0; i < 64; ++i) {
    rgb += char(i * 4) + QByteArray(1, char(255 - i * 4)) + QByteArray(1, char(128));
    alpha += char(i % 8 < 4 ? 255 : 60);
  }
  objs[42] = "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 43 0 R "
             "/Length 192 >>\nstream\n" + rgb + "\nendstream";
  objs[43] = "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 64 >>"
             "\nstream\n" + alpha + "\nendstream";
  objs[44] = "<< /Type /ExtGState /ca 0.5 /CA 0.5 >>";
  const QString in = DocTest::WriteTemp("peer-gs-in.pdf", DocTest::BuildPdf(objs, {}));
  // the rows of what these steps convert: filters, page boxes, colour, images, graphics states,
  // content and fonts
  std::vector<int> rows{8, 9, 22};
  for (int row = 26; row <= 86; ++row) rows.push_back(row);
  // by default ghostscript leaves the standard fonts out; the prepress setting embeds subsets of them
  for (const QString &setting : {QStringLiteral("/default"), QStringLiteral("/prepress")}) {
    const QString written = DocTest::TempDir() + "/peer-gs-written.pdf";
    const auto gs = RunTool("gs", {"-q", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-dCompatibilityLevel=1.7",
                                   "-dPDFSETTINGS=" + setting, "-o", written, in});
    ASSERT_EQ(gs.ExitCode, 0) << gs.Err.toStdString();
    const QByteArray source = DocTest::ReadFile(written);
    const QString textBefore = PdfAPeerText(source, "peer-gs-before");
    const auto fontsBefore = RunTool("pdffonts", {written});
    EXPECT_EQ(fontsBefore.Out.contains("Type 1C           WinAnsi          yes"), setting == QLatin1String("/prepress"))
        << fontsBefore.Out.toStdString();
    for (const auto &[part, level] : {std::pair<int, char16_t>{1, u'B'}, {2, u'U'}, {3, u'B'}, {4, 0}}) {
      const std::string where = setting.toStdString() + " part " + std::to_string(part);
      auto doc = Load(source);
      TpdfAConvertOptions o = TpdfAConvertOptions::Create(TpdfAFlavour::Make(part, level));
      o.SystemFonts = &fonts;
      const QStringList notes = PdfAConvertDocument(doc.get(), o);
      QByteArray converted;
      auto back = SaveAndReload(doc.get(), &converted);
      QByteArray report;
      EXPECT_TRUE(DocTest::QpdfCheck(converted, &report)) << where << report.toStdString();
      const QList<TpdfAIssue> issues = ValidatePdfAFlavour(back.get(), TpdfAFlavour::Make(part, level));
      for (int row : rows)
        if (const TpdfAIssue *i = FindRule(issues, row, part))
          ADD_FAILURE() << where << " row " << row << ": " << i->Message.toStdString() << "\nnotes: " << notes.join(" | ").toStdString();
      EXPECT_EQ(PdfAPeerText(converted, QStringLiteral("peer-gs-p%1").arg(part)), textBefore) << where;
    }
  }
}
