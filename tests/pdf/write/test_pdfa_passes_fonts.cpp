// PDF/A validation of fonts: dictionaries as content selects them, embedding by visibility, the
// font saved by q and restored by Q, Unicode by level, widths against an embedded DejaVu Sans, and
// Type 3 glyph widths.
#include "PdfATestUtil.h"

#include "core/FontTestUtil.h"
#include "pdf/core/kivPdf.TrueType.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace kivPdf;
using namespace PdfATest;

namespace {

const char *const PdfAFontsDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

QByteArray PdfAFontsStream(const QByteArray &ADict, const QByteArray &AData)
{
  return "<< " + ADict + " /Length " + QByteArray::number(AData.size()) + " >>\nstream\n" + AData + "\nendstream";
}

// One page showing AContent with the fonts of AFonts ("/F1 10 0 R ..."); objects from 10 on.
QList<TpdfAIssue> PdfAFontsRun(const QByteArray &AContent, const QByteArray &AFonts, const std::map<int, QByteArray> &AObjects,
                               int APart, char16_t ALevel)
{
  std::map<int, QByteArray> o = AObjects;
  // a gray output intent so that the text's implicit gray is no finding here
  o[1] = "<< /Type /Catalog /Pages 2 0 R /OutputIntents [5 0 R] >>";
  o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << " + AFonts + " >> >> /Contents 4 0 R >>";
  o[4] = PdfAFontsStream("", AContent);
  o[5] = "<< /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile 6 0 R >>";
  o[6] = PdfAFontsStream("/N 1", GrayIccProfile());
  DocTest::TBuildOptions opt;
  opt.Version = APart == 4 ? "2.0" : "1.7";
  opt.TrailerExtra = "/ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]";
  auto doc = Load(DocTest::BuildPdf(o, opt));
  return ValidatePdfAFlavour(doc.get(), TpdfAFlavour::Make(APart, ALevel));
}

std::vector<int> PdfAFontsRows(const QList<TpdfAIssue> &AIssues, int APart)
{
  std::vector<int> rows;
  for (const TpdfAIssue &i : AIssues)
    for (int row = 65; row <= 86; ++row)
      if (PdfARuleCell(row, APart) == i.Rule()) {
        rows.push_back(row);
        break;
      }
  return rows;
}

QByteArray PdfAFontsDejaVuData()
{
  QFile f(QString::fromLatin1(PdfAFontsDejaVu));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Widths 65..67 (A, B, C) of DejaVu Sans as the program gives them, rounded to whole units.
QList<int> PdfAFontsDejaVuWidths(const QByteArray &AData)
{
  TpdfTrueType tt(AData, 0);
  QList<int> w;
  for (uint32_t c = 'A'; c <= 'C'; ++c) w << qRound(tt.Advance1000(tt.GlyphIndex(c)));
  return w;
}

// A simple TrueType font with the whole DejaVu Sans embedded; AWidths for codes 65..67.
std::map<int, QByteArray> PdfAFontsSimpleTrueType(const QByteArray &AData, const QList<int> &AWidths, const QByteArray &AExtra = {})
{
  std::map<int, QByteArray> o;
  QByteArray widths;
  for (int w : AWidths) widths += QByteArray::number(w) + " ";
  o[10] = "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 65 /LastChar 67 /Widths [" + widths +
          "] /Encoding /WinAnsiEncoding /FontDescriptor 11 0 R " + AExtra + " >>";
  o[11] = "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 900 "
          "/Descent -200 /CapHeight 700 /StemV 80 /FontFile2 12 0 R >>";
  o[12] = PdfAFontsStream("/Length1 " + QByteArray::number(AData.size()), AData);
  return o;
}

} // namespace

TEST(PdfAPassesFonts, DictionaryRows)
{
  struct Case {
    QByteArray Font;
    int Part;
    std::vector<int> Rows;
  };
  const Case cases[] = {
      {"<< /Subtype /Type1 /BaseFont /Helvetica >>", 2, {65}},
      {"<< /Type /Font /Subtype /Type7 /BaseFont /X >>", 2, {66}},
      {"<< /Type /Font /Subtype /Type1 >>", 2, {67, 68, 69, 70}},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Frutiger /FirstChar 32 /LastChar 33 /Widths [500] >>", 2, {70}},
      // a standard-14 font without a font file needs no metrics, also behind a subset tag
      {"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica-Bold >>", 2, {}},
      {"<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 32 /LastChar 32 /Widths [250] "
       "/FontDescriptor << /Flags 32 >> >>",
       2, {80}},
      {"<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 32 /LastChar 32 /Widths [250] "
       "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [32 /space] >> /FontDescriptor << /Flags 32 >> >>",
       1, {80}},
      {"<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 32 /LastChar 32 /Widths [250] "
       "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [32 /space] >> /FontDescriptor << /Flags 32 >> >>",
       2, {}},
      {"<< /Type /Font /Subtype /TrueType /BaseFont /Sym /FirstChar 32 /LastChar 32 /Widths [250] "
       "/Encoding /WinAnsiEncoding /FontDescriptor << /Flags 4 >> >>",
       3, {81}},
      {"<< /Type /Font /Subtype /Type0 /BaseFont /Ming /Encoding /UniCNS-UCS2-H /DescendantFonts [<< /Type /Font "
       "/Subtype /CIDFontType2 /BaseFont /Ming /CIDSystemInfo << /Registry (Adobe) /Ordering (CNS1) /Supplement 0 >> "
       "/FontDescriptor << /Flags 4 /FontFile3 11 0 R >> >>] >>",
       1, {74, 71, 73}},
      {"<< /Type /Font /Subtype /Type0 /BaseFont /Ming /Encoding /UniCNS-UCS2-H /DescendantFonts [<< /Type /Font "
       "/Subtype /CIDFontType2 /BaseFont /Ming /CIDSystemInfo << /Registry (Adobe) /Ordering (CNS1) /Supplement 0 >> "
       "/FontDescriptor << /Flags 4 /FontFile3 11 0 R >> >>] >>",
       2, {}},
  };
  for (const Case &c : cases) {
    // the font is set but shows nothing: only the dictionary checks run
    const auto issues =
        PdfAFontsRun("BT /F1 12 Tf ET", "/F1 10 0 R", {{10, c.Font}, {11, PdfAFontsStream("/Subtype /OpenType", "x")}}, c.Part, u'B');
    EXPECT_EQ(PdfAFontsRows(issues, c.Part), c.Rows) << c.Font.constData() << " part " << c.Part;
  }
}

TEST(PdfAPassesFonts, EmbeddingCountsVisibleTextOnly)
{
  const std::map<int, QByteArray> fonts = {{10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                                           {11, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"}};
  EXPECT_TRUE(PdfAFontsRows(PdfAFontsRun("BT /F1 9 Tf 3 Tr (ab) Tj ET", "/F1 10 0 R", fonts, 2, u'B'), 2).empty());
  auto issues = PdfAFontsRun("BT /F1 9 Tf 3 Tr (ab) Tj 0 Tr (c) Tj ET", "/F1 10 0 R", fonts, 2, u'U');
  // not embedded: no Unicode or glyph finding follows for it
  EXPECT_EQ(PdfAFontsRows(issues, 2), std::vector<int>{75});
  EXPECT_EQ(FindRule(issues, 75, 2)->Message, QStringLiteral("Schrift \"Helvetica\" ist nicht eingebettet."));

  // text after Q is charged to the font in force before q: both fonts are reported, in first-use order
  issues = PdfAFontsRun("BT /F1 9 Tf q /F2 9 Tf (a) Tj Q (b) Tj ET", "/F1 10 0 R /F2 11 0 R", fonts, 2, u'B');
  ASSERT_NE(FindRule(issues, 75, 2), nullptr);
  EXPECT_EQ(FindRule(issues, 75, 2)->Count, 2);
  EXPECT_EQ(FindRule(issues, 75, 2)->Message, QStringLiteral("Schrift \"Times-Roman\" ist nicht eingebettet."));
  // Tj before any Tf shows nothing
  EXPECT_TRUE(PdfAFontsRows(PdfAFontsRun("BT (a) Tj ET", "/F1 10 0 R", fonts, 2, u'B'), 2).empty());
}

TEST(PdfAPassesFonts, EmbeddedTrueTypeWidthsAndUnicode)
{
  const QByteArray data = PdfAFontsDejaVuData();
  if (data.isEmpty()) GTEST_SKIP() << "DejaVu Sans is not installed";
  const QList<int> w = PdfAFontsDejaVuWidths(data);
  auto issues = PdfAFontsRun("BT /F1 9 Tf (ABC) Tj ET", "/F1 10 0 R", PdfAFontsSimpleTrueType(data, w), 2, u'B');
  EXPECT_TRUE(PdfAFontsRows(issues, 2).empty()) << RuleIds(issues).join(' ').toStdString();

  // two codes with other widths: one finding counted twice, with the first code's message
  issues = PdfAFontsRun("BT /F1 9 Tf (ABC) Tj ET", "/F1 10 0 R", PdfAFontsSimpleTrueType(data, {w[0] + 50, w[1], w[2] - 20}), 2, u'B');
  ASSERT_EQ(PdfAFontsRows(issues, 2), std::vector<int>{79});
  EXPECT_EQ(FindRule(issues, 79, 2)->Count, 2);
  EXPECT_EQ(FindRule(issues, 79, 2)->Message,
            QStringLiteral("Schrift \"DejaVuSans\": Breite %1 im Verzeichnis, %2 im Schriftprogramm.")
                .arg(w[0] + 50)
                .arg(PdfAFormatG(TpdfTrueType(data, 0).Advance1000(TpdfTrueType(data, 0).GlyphIndex('A')))));
  // a width shown only invisibly is not compared
  issues = PdfAFontsRun("BT /F1 9 Tf 3 Tr (A) Tj ET", "/F1 10 0 R", PdfAFontsSimpleTrueType(data, {w[0] + 50, w[1], w[2]}), 2, u'B');
  EXPECT_TRUE(PdfAFontsRows(issues, 2).empty());

  // a ToUnicode map that leaves out code 1, which WinAnsi does not name either: U+0000 for a
  // simple font (row 85, not 84) at level U and in part 4, nothing at level B
  const QByteArray cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def "
                          "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <41> <0041> endbfchar "
                          "endcmap CMapName currentdict /CMap defineresource pop end end";
  auto objs = PdfAFontsSimpleTrueType(data, w, "/ToUnicode 13 0 R");
  objs[13] = PdfAFontsStream("", cmap);
  EXPECT_EQ(PdfAFontsRows(PdfAFontsRun("BT /F1 9 Tf 3 Tr (A\\001) Tj ET", "/F1 10 0 R", objs, 2, u'U'), 2), std::vector<int>{85});
  EXPECT_TRUE(PdfAFontsRows(PdfAFontsRun("BT /F1 9 Tf 3 Tr (A\\001) Tj ET", "/F1 10 0 R", objs, 2, u'B'), 2).empty());
  EXPECT_EQ(PdfAFontsRows(PdfAFontsRun("BT /F1 9 Tf 3 Tr (A\\001) Tj ET", "/F1 10 0 R", objs, 4, 0), 4), std::vector<int>{85});
  // shown visibly, the code also has no glyph: missing glyph, .notdef, and its width against .notdef's
  EXPECT_EQ(PdfAFontsRows(PdfAFontsRun("BT /F1 9 Tf (A\\001) Tj ET", "/F1 10 0 R", objs, 2, u'U'), 2),
            (std::vector<int>{85, 76, 86, 79}));

  // the same program as a composite font without ToUnicode: no mapping at all is row 84
  std::map<int, QByteArray> type0 = {
      {10, "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [11 0 R] >>"},
      {11, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
           "/Supplement 0 >> /CIDToGIDMap /Identity /DW 1000 /FontDescriptor 12 0 R >>"},
      {12, "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 900 "
           "/Descent -200 /CapHeight 700 /StemV 80 /FontFile2 13 0 R >>"},
      {13, PdfAFontsStream("", data)}};
  const QByteArray gidA = QByteArray::number(TpdfTrueType(data, 0).GlyphIndex('A'), 16).rightJustified(4, '0');
  const QByteArray widthA = QByteArray::number(w[0]);
  type0[11].replace("/DW 1000", "/DW 1000 /W [" + QByteArray::number(TpdfTrueType(data, 0).GlyphIndex('A')) + " [" + widthA + "]]");
  issues = PdfAFontsRun("BT /F1 9 Tf <" + gidA + "> Tj ET", "/F1 10 0 R", type0, 2, u'U');
  EXPECT_EQ(PdfAFontsRows(issues, 2), std::vector<int>{84}) << RuleIds(issues).join(' ').toStdString();
  // a CID beyond the program's glyphs: missing glyph, a reference to .notdef, and the default width
  // 1000 against .notdef's advance
  issues = PdfAFontsRun("BT /F1 9 Tf <FFF0> Tj ET", "/F1 10 0 R", type0, 2, u'B');
  EXPECT_EQ(PdfAFontsRows(issues, 2), (std::vector<int>{76, 86, 79})) << RuleIds(issues).join(' ').toStdString();
  EXPECT_EQ(FindRule(issues, 79, 2)->Message.section(',', 0, 0), QStringLiteral("Schrift \"DejaVuSans\": Breite 1000 im Verzeichnis"));
  // a subset tag without CIDSet: row 78 in part 1 only
  type0[10].replace("/BaseFont /DejaVuSans", "/BaseFont /ABCDEF+DejaVuSans");
  EXPECT_EQ(PdfAFontsRows(PdfAFontsRun("BT /F1 9 Tf <" + gidA + "> Tj ET", "/F1 10 0 R", type0, 1, u'B'), 1), std::vector<int>{78});
  EXPECT_TRUE(PdfAFontsRows(PdfAFontsRun("BT /F1 9 Tf <" + gidA + "> Tj ET", "/F1 10 0 R", type0, 2, u'B'), 2).empty());
}

TEST(PdfAPassesFonts, TypeThreeWidths)
{
  const std::map<int, QByteArray> objs = {
      {10, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 97 "
           "/LastChar 98 /Widths [500 600] /Encoding << /Differences [97 /a /b] >> /CharProcs << /a 11 0 R /b 12 0 R >> >>"},
      {11, PdfAFontsStream("", "0 0 d0 0 0 m")},
      {12, PdfAFontsStream("", "600 0 0 0 10 10 d1")}};
  auto issues = PdfAFontsRun("BT /F1 9 Tf (ab) Tj ET", "/F1 10 0 R", objs, 2, u'B');
  ASSERT_EQ(PdfAFontsRows(issues, 2), std::vector<int>{79});
  EXPECT_EQ(FindRule(issues, 79, 2)->Count, 1);
  EXPECT_EQ(FindRule(issues, 79, 2)->Message, QStringLiteral("Type3-Schrift: Breite 500 im Verzeichnis, 0 in der Glyphenprozedur."));
  // part 1, level A without ToUnicode
  issues = PdfAFontsRun("BT /F1 9 Tf (b) Tj ET", "/F1 10 0 R", objs, 1, u'A');
  EXPECT_EQ(PdfAFontsRows(issues, 1), std::vector<int>{84});

  auto doc = Load(PlainPdf({}, objs));
  TpdfDict *font = doc->ResolveDict(doc->GetObject(10));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(Type3ProcWidth(doc.get(), font, "a"), 0);
  EXPECT_EQ(Type3ProcWidth(doc.get(), font, "b"), 600);
  EXPECT_EQ(Type3ProcWidth(doc.get(), font, "c"), -1);
  EXPECT_EQ(Type3DictWidth(doc.get(), font, 98), 600);
  EXPECT_EQ(Type3DictWidth(doc.get(), font, 99), -1);
  EXPECT_EQ(Type3DictWidth(doc.get(), font, 96), -1);
}

TEST(PdfAPassesFonts, CmapEncodingsOfARealFont)
{
  const QByteArray data = PdfAFontsDejaVuData();
  if (data.isEmpty()) GTEST_SKIP() << "DejaVu Sans is not installed";
  TpdfTrueType tt(data, 0);
  const QList<uint32_t> pairs = CmapEncodings(tt);
  ASSERT_FALSE(pairs.isEmpty());
  for (uint32_t p : pairs) EXPECT_EQ(tt.HasCmap(uint16_t(p >> 16), uint16_t(p & 0xFFFF)), true) << p;
  EXPECT_TRUE(pairs.contains(3u << 16 | 1));
}

TEST(PdfAPassesFonts, SymbolicCmapTablesByPart)
{
  // a small symbolic TrueType font: four empty glyphs of 500 units, code 0x41 on glyph 1
  auto makeFont = [](const std::vector<std::pair<int, int>> &APairs) {
    FontTest::TSfnt f;
    f.Tables["head"] = FontTest::Head(1000, 0);
    f.Tables["hhea"] = FontTest::Hhea(800, -200, 4);
    f.Tables["maxp"] = FontTest::Maxp(4);
    f.Tables["OS/2"] = FontTest::Os2(400, 0);
    f.Tables["hmtx"] = FontTest::Hmtx({{500, 0}, {500, 0}, {500, 0}, {500, 0}});
    f.Tables["glyf"] = QByteArray();
    QByteArray loca;
    for (int i = 0; i < 5; ++i) FontTest::U16(loca, 0);
    f.Tables["loca"] = loca;
    QByteArray post(32, '\0');
    FontTest::Set16(post, 0, 3);
    f.Tables["post"] = post;
    f.Tables["name"] = FontTest::Name({{1, "Sym"}, {2, "Regular"}, {4, "Sym"}, {6, "Sym"}});
    std::vector<std::tuple<int, int, QByteArray>> subtables;
    for (const auto &[platform, encoding] : APairs) subtables.emplace_back(platform, encoding, FontTest::CmapFormat4({{0x41, 0x41, 1 - 0x41}}));
    f.Tables["cmap"] = FontTest::Cmap(subtables);
    return f.Build();
  };
  auto rows = [](const QByteArray &AFont, int APart) {
    const std::map<int, QByteArray> objs = {
        {10, "<< /Type /Font /Subtype /TrueType /BaseFont /Sym /FirstChar 65 /LastChar 65 /Widths [500] /FontDescriptor 11 0 R >>"},
        {11, "<< /Type /FontDescriptor /FontName /Sym /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 800 /Descent -200 "
             "/CapHeight 700 /StemV 80 /FontFile2 12 0 R >>"},
        {12, PdfAFontsStream("", AFont)}};
    return PdfAFontsRows(PdfAFontsRun("BT /F1 9 Tf (A) Tj ET", "/F1 10 0 R", objs, APart, APart == 4 ? 0 : u'B'), APart);
  };
  const QByteArray mac = makeFont({{1, 0}});
  ASSERT_EQ(CmapEncodings(TpdfTrueType(mac, 0)), QList<uint32_t>{1u << 16});
  for (int part = 1; part <= 4; ++part) EXPECT_TRUE(rows(mac, part).empty()) << part;
  const QByteArray two = makeFont({{1, 0}, {3, 1}});
  for (int part = 1; part <= 3; ++part) EXPECT_EQ(rows(two, part), std::vector<int>{82}) << part;
  EXPECT_TRUE(rows(two, 4).empty());
}
