// PDF fonts: codes, Unicode, widths, CIDs and glyphs of simple and composite fonts read from
// real documents, the standard-font metrics, and hostile width arrays.
#include "DocTestUtil.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Font.h"
#include "pdf/core/kivPdf.FontData.h"
#include "pdf/core/kivPdf.Std14.h"
#include "pdf/core/kivPdf.TrueType.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <functional>

using namespace kivPdf;

namespace {

// Length counts the bytes of AData alone; the newline before endstream lies outside it. Data with
// zero bytes or a whole font file therefore passes through unchanged. AExtra lands inside the
// stream dictionary, for example as a Filter entry.
QByteArray StreamBodyPdffonts(const QByteArray &AData, const QByteArray &AExtra = {})
{
  return "<< /Length " + QByteArray::number(AData.size()) + " " + AExtra + " >>\nstream\n" + AData + "\nendstream";
}

// A document whose object 3 is the font dictionary under test; further objects from 4 on.
std::unique_ptr<TpdfDocument> FontDoc(const QByteArray &AFont, std::map<int, QByteArray> AExtra = {})
{
  // Objects 1 to 3 are set after AExtra has been taken over, so an entry passed under one of these
  // numbers is replaced. The page tree stays empty because the tests reach the font by its object
  // number, not through a page.
  AExtra[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  AExtra[2] = "<< /Type /Pages /Kids [] /Count 0 >>";
  AExtra[3] = AFont;
  return TpdfDocument::LoadFromBytes(DocTest::BuildPdf(AExtra));
}

// The pointer refers to an object of ADoc. In the tests the document is a local declared before
// the font, so it is destroyed after it.
TpdfDict *FontDict(TpdfDocument &ADoc) { return PdfAs<TpdfDict>(ADoc.GetObject(3)); }

QString U(char16_t AChar) { return QString(QChar(AChar)); }

} // namespace

TEST(PdfFontNames, SubsetTagsAndStandardIndex)
{
  // A tag is cut only when six capitals, a plus sign and a name follow each other. Lower-case
  // letters in the tag leave the name whole, and so does an empty rest, which would otherwise give
  // an empty font name.
  EXPECT_EQ(PdfStripSubsetTag("ABCDEF+Arial,BoldItalic"), "Arial,BoldItalic");
  EXPECT_EQ(PdfStripSubsetTag("ABCdef+Foo"), "ABCdef+Foo");
  EXPECT_EQ(PdfStripSubsetTag("ABCDEF+"), "ABCDEF+");
  // Each family takes four indices: Helvetica from 0, Times from 4, Courier from 8. Bold adds 1
  // and bold italic 3, so TimesNewRoman,Bold gives 4 + 1 = 5. Symbol and ZapfDingbats get 100 and
  // 101, outside the twelve width rows, and -1 means no match. Case does not matter.
  struct {
    const char *Name;
    int Index;
  } cases[] = {{"ABCDEF+Arial,BoldItalic", 3}, {"TimesNewRoman,Bold", 5}, {"CourierNew", 8},
               {"helvetica-boldoblique", 3},   {"Times-Roman", 4},        {"Symbol", 100},
               {"ZapfDingbats", 101},           {"Arial-Black", 1},        {"Verdana", -1}};
  for (const auto &c : cases) EXPECT_EQ(PdfStd14Index(c.Name), c.Index) << c.Name;
}

TEST(PdfFontData, StandardMetricsTables)
{
  // U+0020..U+017F and the WinAnsiEncoding characters beyond, the last being the trademark sign.
  const auto chars = PdfStd14Chars();
  // U+0020 to U+017F are 352 characters, and 20 more lie beyond them.
  ASSERT_EQ(chars.size(), 372u);
  // The search looks for a neighbour pair whose left side is greater or equal. Finding none proves
  // strictly ascending order without duplicates, which the binary searches below depend on.
  EXPECT_TRUE(std::adjacent_find(chars.begin(), chars.end(), std::greater_equal<char16_t>()) == chars.end());
  EXPECT_EQ(chars.front(), u' ');
  EXPECT_EQ(chars.back(), u'\u2122');
  for (char16_t c = 0x20; c <= 0x17F; ++c) EXPECT_TRUE(std::binary_search(chars.begin(), chars.end(), c)) << int(c);
  for (char16_t c : {u'\u0192', u'\u02C6', u'\u02DC', u'\u2013', u'\u201E', u'\u2030', u'\u203A', u'\u20AC'})
    EXPECT_TRUE(std::binary_search(chars.begin(), chars.end(), c)) << int(c);
  for (int f = 0; f < 12; ++f) {
    // A row runs parallel to the character table, so both must have the same length.
    ASSERT_EQ(PdfStd14WidthRow(f).size(), 372u) << f;
    // The controls from 0x7F to 0x9F have a place in the character table but no glyph. The result
    // -1 therefore covers both a character outside the table and one the face lacks.
    for (char16_t c = 0x7F; c <= 0x9F; ++c) EXPECT_EQ(PdfStd14Width(f, c), -1) << f << " " << int(c);
    for (char16_t c = 0x20; c <= 0x7E; ++c) EXPECT_GT(PdfStd14Width(f, c), 0) << f << " " << int(c);
    // The no-break space and the soft hyphen share the widths of the space and the hyphen.
    EXPECT_EQ(PdfStd14Width(f, u'\u00A0'), PdfStd14Width(f, u' ')) << f;
    EXPECT_EQ(PdfStd14Width(f, u'\u00AD'), PdfStd14Width(f, u'-')) << f;
    EXPECT_GT(PdfStd14Width(f, u'\u20AC'), 0) << f;
    EXPECT_GT(PdfStd14Width(f, u'\u0160'), 0) << f; // Scaron
    EXPECT_EQ(PdfStd14Width(f, u'\u0108'), -1) << f; // Ccircumflex: not in the faces
  }
  // Courier is monospaced: every character the faces have is 600 wide.
  for (int f = 8; f < 12; ++f)
    for (char16_t c : chars) {
      // Characters the face lacks give -1 and would fail the comparison with 600.
      if (PdfStd14Width(f, c) != -1) {
        EXPECT_EQ(PdfStd14Width(f, c), 600) << f << " " << int(c);
      }
    }
  struct {
    int Font;
    char16_t Char;
    int Width;
  } known[] = {{0, u'A', 667},       {4, u'A', 722},       {0, u'\u20AC', 556}, {4, u'\u20AC', 500},
               {1, u'\u0141', 611}, {5, u'\u2014', 1000}, {6, u'\u0153', 667}, {7, u'\u2122', 1000},
               {9, u'\u2122', 600}};
  for (const auto &k : known) EXPECT_EQ(PdfStd14Width(k.Font, k.Char), k.Width) << k.Font << " " << int(k.Char);
  // Two characters outside the table, then a font index one past the last row: each must give -1
  // instead of a read beyond the data.
  EXPECT_EQ(PdfStd14Width(0, u'\u0400'), -1);
  EXPECT_EQ(PdfStd14Width(0, u'\uFB01'), -1);
  EXPECT_EQ(PdfStd14Width(12, u'A'), -1);
  // These tables are indexed by the font's own code byte, not by Unicode: code 0x61 in Symbol is
  // alpha, 631 wide.
  EXPECT_EQ(PdfSymbolUnicode()[0x61], u'\u03B1');
  EXPECT_EQ(PdfSymbolWidths()[0x61], 631);
  EXPECT_EQ(PdfSymbolWidths()[0x01], 460);
  EXPECT_EQ(PdfZapfDingbatsUnicode()[0x21], u'\u2701');
  EXPECT_EQ(PdfZapfDingbatsWidths()[0x21], 974);
  EXPECT_EQ(PdfZapfDingbatsWidths()[0x80], 390);
  EXPECT_EQ(PdfZapfDingbatsWidths()[0xF0], 788);
}

TEST(PdfFont, SimpleType1WithoutEncodingOrWidths)
{
  auto doc = FontDoc("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  TpdfFont font(doc.get(), FontDict(*doc));
  EXPECT_EQ(font.Kind(), TpdfFontKind::fkType1);
  EXPECT_EQ(font.Unicode(65), "A");
  // Without an Encoding entry the code goes through the standard encoding, where 0x27 is the curly
  // quoteright and not the straight apostrophe.
  EXPECT_EQ(font.Unicode(0x27), U(u'\u2019'));
  EXPECT_EQ(font.GlyphName(0x27), "quoteright");
  EXPECT_EQ(font.Width(65), 667);
  // The metrics are looked up by the mapped character: 222 is the width of quoteright, not that of
  // the apostrophe.
  EXPECT_EQ(font.Width(0x27), 222);
  // A simple font has one-byte codes, so 300 cannot occur and has no text.
  EXPECT_EQ(font.Unicode(300), "");
  // Each byte is one code, and the space byte is marked so that word spacing can apply to it.
  const auto codes = font.ReadCodes("a b");
  ASSERT_EQ(codes.size(), 3u);
  EXPECT_TRUE(codes[1].IsWordSpace);
  EXPECT_FALSE(codes[0].IsWordSpace);

  auto other = FontDoc("<< /Type /Font /Subtype /Type1 /BaseFont /Frutiger >>");
  TpdfFont unknown(other.get(), FontDict(*other));
  // Neither Widths nor standard metrics exist for this name, so the width falls back to 500, while
  // the text is still found.
  EXPECT_EQ(unknown.Width(65), 500);
  EXPECT_EQ(unknown.Unicode(65), "A");
}

TEST(PdfFont, TrueTypeBaseEncodings)
{
  // Flags 32 marks a nonsymbolic font. With no Encoding entry its codes are read as WinAnsi, which
  // makes 0x80 the euro sign.
  auto plain = FontDoc("<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial /FontDescriptor 4 0 R >>",
                       {{4, "<< /Type /FontDescriptor /Flags 32 /Ascent 905 /Descent 212 >>"}});
  TpdfFont f1(plain.get(), FontDict(*plain));
  EXPECT_EQ(f1.BaseFont(), "Arial");
  EXPECT_EQ(f1.Unicode(0x80), U(u'\u20AC'));
  EXPECT_EQ(f1.Descent(), -212); // a positive descent is taken as below the baseline
  EXPECT_EQ(f1.Std14Index(), 0);

  // Flags 4 marks a symbolic font. Here 0x80 keeps its own value as the character instead of
  // becoming the euro sign.
  auto symbolic = FontDoc("<< /Type /Font /Subtype /TrueType /BaseFont /Wingish /FontDescriptor 4 0 R >>",
                          {{4, "<< /Type /FontDescriptor /Flags 4 >>"}});
  TpdfFont f2(symbolic.get(), FontDict(*symbolic));
  EXPECT_EQ(f2.Unicode(0x41), "A");
  EXPECT_EQ(f2.Unicode(0x80), U(u'\u0080'));
  EXPECT_TRUE(f2.IsSymbolic());
}

TEST(PdfFont, DifferencesSymbolFontsAndStyle)
{
  // Differences counts up from 65, so 65 is Omega and 66 is bullet. Widths counts up from
  // FirstChar in the same way, giving 65 the width 111 and 66 the width 222. Code 67 lies past the
  // end of Widths.
  auto doc = FontDoc("<< /Type /Font /Subtype /Type1 /BaseFont /Times-BoldItalic /Encoding << /BaseEncoding "
                     "/WinAnsiEncoding /Differences [65 /Omega /bullet] >> /FirstChar 65 /Widths [111 222] >>");
  TpdfFont f(doc.get(), FontDict(*doc));
  EXPECT_TRUE(f.HasEncoding());
  // The glyph name Omega stands for the ohm sign U+2126, not the Greek letter U+03A9.
  EXPECT_EQ(f.Unicode(65), U(u'\u2126'));
  // Codes that Differences does not mention keep the base encoding.
  EXPECT_EQ(f.Unicode(0x80), U(u'\u20AC'));
  EXPECT_EQ(f.Width(66), 222);
  EXPECT_EQ(f.Width(67), 667); // Times-BoldItalic C from the standard metrics
  EXPECT_EQ(f.Unicode(1), "");
  // There is no font descriptor, so the style has to be derived from the base font name.
  EXPECT_TRUE(f.IsBold());
  EXPECT_TRUE(f.IsItalic());
  EXPECT_TRUE(f.IsSerif());
  EXPECT_FALSE(f.IsFixedPitch());

  auto sym = FontDoc("<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>");
  TpdfFont s(sym.get(), FontDict(*sym));
  // PdfStd14Index gives 100 for this name, but the font reports -1. Its text and widths come from
  // the Symbol tables, not from the twelve rows.
  EXPECT_EQ(s.Std14Index(), -1);
  EXPECT_EQ(s.Unicode(0x61), U(u'\u03B1'));
  EXPECT_EQ(s.Width(0x61), 631);
  EXPECT_TRUE(s.IsSymbolic());
}

TEST(PdfFont, CompositeWidthsAndGlyphMap)
{
  // W mixes both forms: "1 [500 600]" lists widths for CIDs 1 and 2, and "10 20 400" covers 10 to
  // 20 with both ends included. Everything else takes DW, 777. The glyph map holds two big-endian
  // bytes per CID, so CID 0 is glyph 7 and CID 1 is glyph 9.
  auto doc = FontDoc("<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [4 0 R] >>",
                     {{4, "<< /Type /Font /Subtype /CIDFontType2 /DW 777 /W [1 [500 600] 10 20 400] "
                          "/CIDToGIDMap 5 0 R >>"},
                      {5, StreamBodyPdffonts(QByteArray("\x00\x07\x00\x09", 4))}});
  TpdfFont f(doc.get(), FontDict(*doc));
  EXPECT_EQ(f.Kind(), TpdfFontKind::fkType0);
  struct {
    uint32_t Cid;
    double Width;
  } widths[] = {{1, 500}, {2, 600}, {3, 777}, {10, 400}, {20, 400}, {21, 777}, {0, 777}};
  for (const auto &w : widths) EXPECT_EQ(f.Width(w.Cid), w.Width) << w.Cid;
  EXPECT_FALSE(f.CidToGidIdentity());
  EXPECT_EQ(f.Gid(0), 7u);
  EXPECT_EQ(f.Gid(1), 9u);
  // The map ends after CID 1; a CID beyond it gives glyph 0.
  EXPECT_EQ(f.Gid(2), 0u);
  // Two bytes form a code, and the single byte left over still yields an entry of its own. The
  // length is passed explicitly because the data starts with a zero byte.
  const auto codes = f.ReadCodes(QByteArray("\x00\x20\x01", 3));
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0].Code, 0x20u);
  EXPECT_EQ(codes[0].Length, 2);
  // Code 0x20 is no word space here because it is two bytes long.
  EXPECT_FALSE(codes[0].IsWordSpace);
  EXPECT_EQ(f.GlyphName(0x20), "");
}

TEST(PdfFont, PredefinedCMapNamesReadAsIdentity)
{
  auto doc = FontDoc("<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /UniGB-UCS2-H /DescendantFonts [4 0 R] >>",
                     {{4, "<< /Type /Font /Subtype /CIDFontType0 >>"}});
  TpdfFont f(doc.get(), FontDict(*doc));
  ASSERT_NE(f.CMap(), nullptr);
  EXPECT_EQ(f.CMap()->Name(), "Identity-H");
  // With the identity mapping the CID equals the code, but nothing tells which character it is, so
  // the text stays empty.
  EXPECT_EQ(f.Cid(0x4E2D), 0x4E2Du);
  EXPECT_EQ(f.Unicode(0x4E2D), "");
  EXPECT_EQ(f.UnicodeStrict(0x4E2D), "");

  // This CMap maps no characters and the font has no ToUnicode. With UCS2 in the CMap name, the
  // codes themselves are taken as Unicode, even in strict mode.
  const QByteArray cmap = "/CMapName /Test-UCS2-H def 1 begincodespacerange <0000> <FFFF> endcodespacerange";
  auto ucs = FontDoc("<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding 4 0 R /DescendantFonts [5 0 R] >>",
                     {{4, StreamBodyPdffonts(cmap)}, {5, "<< /Type /Font /Subtype /CIDFontType0 >>"}});
  TpdfFont u(ucs.get(), FontDict(*ucs));
  EXPECT_EQ(u.CMap()->Name(), "Test-UCS2-H");
  EXPECT_EQ(u.Unicode(0x4E2D), U(u'\u4E2D'));
  EXPECT_EQ(u.UnicodeStrict(0x00E4), U(u'\u00E4'));
}

TEST(PdfFont, CompositeUnicodeFromEmbeddedTrueType)
{
  QFile file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (!file.open(QIODevice::ReadOnly)) GTEST_SKIP() << "DejaVu Sans not installed";
  const QByteArray ttf = file.readAll();
  TpdfTrueType tt(ttf, 0);
  // With Identity-H and no glyph map, code, CID and glyph number are the same, so this glyph
  // number serves as the code below. Glyph 0 would mean that the font lacks the character.
  const uint16_t gA = tt.GlyphIndex(u'Ä');
  ASSERT_NE(gA, 0);
  auto doc = FontDoc("<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [4 0 R] >>",
                     {{4, "<< /Type /Font /Subtype /CIDFontType2 /FontDescriptor 5 0 R >>"},
                      {5, "<< /Type /FontDescriptor /FontFile2 6 0 R >>"},
                      {6, StreamBodyPdffonts(ttf)}});
  TpdfFont f(doc.get(), FontDict(*doc));
  EXPECT_EQ(f.FontFileKind(), TpdfFontFileKind::ffTrueType);
  // Only the embedded font's own character map links the glyph to a character. Strict mode does
  // not use it, whereas Unicode searches it backwards.
  EXPECT_EQ(f.UnicodeStrict(gA), "");
  EXPECT_EQ(f.Unicode(gA), U(u'Ä'));
  EXPECT_EQ(f.UnicodeStrict(gA), ""); // strict mode does not stick
}

TEST(PdfFont, ToUnicodeWinsAndDamagedStreamsAreDropped)
{
  const QByteArray tu = "1 beginbfchar <41> <00DF> endbfchar";
  auto doc = FontDoc("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 4 0 R >>", {{4, StreamBodyPdffonts(tu)}});
  TpdfFont f(doc.get(), FontDict(*doc));
  // ToUnicode overrides the encoding for 0x41 only; 0x42 is not listed and still comes from the
  // encoding.
  EXPECT_EQ(f.Unicode(0x41), U(u'ß'));
  EXPECT_EQ(f.Unicode(0x42), "B");

  // The Encoding stream claims compression it does not have, and the ToUnicode stream breaks off
  // inside a string. The font must still be built and read two-byte codes, so four bytes give two
  // codes.
  auto broken = FontDoc("<< /Type /Font /Subtype /Type0 /Encoding 4 0 R /ToUnicode 5 0 R /DescendantFonts [6 0 R] >>",
                        {{4, StreamBodyPdffonts("garbage", "/Filter /FlateDecode")},
                         {5, StreamBodyPdffonts("(unterminated", "")},
                         {6, "<< /Subtype /CIDFontType2 >>"}});
  TpdfFont b(broken.get(), FontDict(*broken));
  ASSERT_NE(b.CMap(), nullptr);
  EXPECT_EQ(b.ReadCodes("ABCD").size(), 2u);
}

TEST(PdfFont, Type3WidthsUseTheFontMatrix)
{
  auto doc = FontDoc("<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 7 /Widths [5] >>");
  TpdfFont f(doc.get(), FontDict(*doc));
  // Glyph space is scaled by the matrix and then to thousandths: 5 * 0.01 * 1000 = 50. Code 8 has
  // no entry and gets the unscaled fallback 500.
  EXPECT_DOUBLE_EQ(f.Width(7), 50);
  EXPECT_EQ(f.Width(8), 500);
}

TEST(PdfFont, HostileWidthArraysStayBounded)
{
  // 200 ranges of 100000 CIDs each cover 0 to 19999999 with width 300. Storing them one by one
  // would take 20 million entries from a few kilobytes of input. The tail adds an inverted range,
  // 5 to 4, and one that spans all positive 32-bit numbers.
  QByteArray w = "[";
  for (int i = 0; i < 200; ++i) w += QByteArray::number(i * 100000) + " " + QByteArray::number(i * 100000 + 99999) + " 300 ";
  w += "5 4 100 0 2147483647 1 ]";
  auto doc = FontDoc("<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [4 0 R] >>",
                     {{4, "<< /Subtype /CIDFontType2 /W " + w + " >>"}});
  TpdfFont f(doc.get(), FontDict(*doc));
  EXPECT_EQ(f.Width(5), 300);  // an inverted range changes nothing
  EXPECT_EQ(f.Width(99999), 300);
  // This CID lies one past the last 300 range, so only the final huge range, with width 1, would
  // cover it.
  EXPECT_EQ(f.Width(20000000), 1000); // beyond the stored budget: the default width
}

TEST(PdfFontCache, OneFontPerDictionary)
{
  // Objects 3 and 4 have the same content. Different results for them show that the cache goes by
  // the dictionary object, not by what it says.
  auto doc = FontDoc("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
                     {{4, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}});
  TpdfFontCache cache(doc.get());
  TpdfFont *a = cache.Get(FontDict(*doc));
  EXPECT_EQ(cache.Get(FontDict(*doc)), a);
  EXPECT_NE(cache.Get(PdfAs<TpdfDict>(doc->GetObject(4))), a);
  EXPECT_EQ(cache.Get(nullptr), nullptr);
  EXPECT_TRUE(a->IsFixedPitch());
  EXPECT_EQ(a->Width('x'), 600);
}
