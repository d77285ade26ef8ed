// PDF/A conversion of fonts: ToUnicode CMaps in blocks, widths against the embedded program,
// symbolic TrueType encodings, character sets by part, composite fonts without a program.
#include "PdfATestUtil.h"

#include "pdf/core/kivPdf.Filters.h"
#include "pdf/core/kivPdf.Font.h"
#include "pdf/core/kivPdf.TrueType.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kivPdf;
using namespace PdfATest;

namespace {

// Builds small PDFs around a real font program from the system, converts them with
// PdfAConvertDocument and then reads the font objects back. PdfAFntDoc always puts the font under
// object 40, its descriptor under 41 and the program under 42, so the tests look up the results by
// those numbers. Each case varies just the dictionary entries or the text shown. The note strings
// that the conversion returns are compared with literal German texts, so rewording a note in the
// converter breaks these tests. Tests that need a font file skip themselves when it is not
// installed.
const char *const PdfAFntFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TpdfAConvertOptions PdfAFntOptions(int APart, char16_t ALevel)
{
  // Part 4 gets level 0 whatever the caller passes, so ALevel matters for parts 1 to 3 alone.
  return TpdfAConvertOptions::Create(TpdfAFlavour::Make(APart, APart == 4 ? 0 : ALevel));
}

// A page showing "AB" with font F1 (object 40, descriptor 41, DejaVu Sans as FontFile2 42).
std::unique_ptr<TpdfDocument> PdfAFntDoc(const QByteArray &AFontExtra, const QByteArray &ADescriptorExtra,
                                         const QByteArray &AContent = "BT /F1 12 Tf (AB) Tj ET")
{
  // The file is read without a check here, so a test has to make sure that the face exists before
  // it calls this.
  const QByteArray face = DocTest::ReadFile(PdfAFntFace);
  const QByteArray packed = PdfDeflate(face, 6);
  const QByteArray content = AContent;
  std::map<int, QByteArray> objs = PdfATestPages(1);
  // Objects 4 and 5 replace the page and content stream that PdfATestPages supplied; the rest of
  // its page tree stays in use.
  objs[4] = "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 40 0 R >> >> /Contents 5 0 R >>";
  objs[5] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
  // AFontExtra is the only source of /FirstChar, /LastChar, /Widths and /Encoding. A test that
  // leaves one out is testing the conversion of a font that lacks it.
  objs[40] = "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FontDescriptor 41 0 R " + AFontExtra + " >>";
  objs[41] = "<< /Type /FontDescriptor /FontName /DejaVuSans /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 900 "
             "/Descent -200 /CapHeight 700 /StemV 80 /FontFile2 42 0 R " + ADescriptorExtra + " >>";
  // /Length1 is the size of the unpacked program and /Length that of the deflated bytes in the
  // file; swapping them would describe a damaged font.
  objs[42] = "<< /Filter /FlateDecode /Length1 " + QByteArray::number(face.size()) + " /Length " +
             QByteArray::number(packed.size()) + " >>\nstream\n" + packed + "\nendstream";
  return Load(DocTest::BuildPdf(objs, {}));
}

} // namespace

TEST(PdfAConvertFonts, ToUnicodeInBlocksOfAHundred)
{
  auto doc = Load(PlainPdf());
  TConverter conv(doc.get(), PdfAFntOptions(2, u'U'));
  std::map<uint32_t, QString> map;
  // Codes 0 to 249 get the letters A to Z in turn. The two assignments below overwrite codes 228
  // (0xE4) and 1 instead of adding any, so the map keeps 250 entries.
  for (uint32_t c = 0; c < 250; ++c) map[c] = QString(QChar(char16_t(0x41 + (c % 26))));
  map[0xE4] = QString::fromUtf8("ä");
  // A character beyond U+FFFF has to come out as a surrogate pair: 0x1F600 - 0x10000 = 0xF600,
  // whose upper ten bits give D83D and whose lower ten give DE00.
  map[0x01] = QString::fromUcs4(U"\U0001F600");
  TpdfDict font;
  // The last argument is the number of bytes per code. It sets the width of the hex codes and the
  // codespace range: <00> <FF> for 1, <0000> <FFFF> for 2.
  conv.WriteToUnicode(&font, map, 1);
  TpdfStream *cmap = doc->ResolveStream(font.Get("ToUnicode"));
  ASSERT_TRUE(cmap);
  const QByteArray text = doc->StreamData(cmap);
  QList<QByteArray> blocks;
  for (const QByteArray &line : text.split('\n'))
    if (line.endsWith(" beginbfchar")) blocks << line;
  // A CMap may hold at most 100 entries in one bfchar block, so 250 entries split into 100, 100
  // and 50.
  EXPECT_EQ(blocks, (QList<QByteArray>{"100 beginbfchar", "100 beginbfchar", "50 beginbfchar"}));
  EXPECT_TRUE(text.contains("\n<E4> <00E4>\n"));
  EXPECT_TRUE(text.contains("\n<01> <D83DDE00>\n"));
  EXPECT_TRUE(text.contains("<00> <FF>\nendcodespacerange"));
  EXPECT_EQ(Utf16Hex(QString::fromUtf8("aä")), "006100E4");

  // two-byte codes and an empty map
  TpdfDict empty;
  conv.WriteToUnicode(&empty, {}, 2);
  const QByteArray none = doc->StreamData(doc->ResolveStream(empty.Get("ToUnicode")));
  EXPECT_TRUE(none.contains("<0000> <FFFF>"));
  // An empty map still yields a CMap with its codespace range, but no block, since a block of zero
  // entries would be pointless.
  EXPECT_FALSE(none.contains("beginbfchar"));
}

TEST(PdfAConvertFonts, WidthsFollowTheEmbeddedProgram)
{
  if (!QFile::exists(PdfAFntFace)) GTEST_SKIP() << "DejaVu Sans missing";
  TpdfTrueType face(DocTest::ReadFile(PdfAFntFace), 0);
  const double advA = face.Advance1000(face.GlyphIndex('A'));
  const double advB = face.Advance1000(face.GlyphIndex('B'));
  // Guards the cases below: with a zero or tiny advance, the widths derived from it by subtraction
  // would prove nothing.
  ASSERT_GT(advA, 100);
  {
    // within one unit stays; two units off is corrected
    auto doc = PdfAFntDoc("/FirstChar 65 /LastChar 66 /Widths [" + QByteArray::number(advA - 0.8) + " " +
                              QByteArray::number(advB - 2) + "] /Encoding /WinAnsiEncoding",
                          "/Flags 32");
    const QStringList notes = PdfAConvertDocument(doc.get(), PdfAFntOptions(2, u'B'));
    TpdfArray *w = doc->ResolveArray(doc->ResolveDict(doc->GetObject(40))->Get("Widths"));
    ASSERT_TRUE(w);
    ASSERT_EQ(w->Count(), 2);
    // QByteArray::number prints six significant digits, so a three-digit width is off by at most
    // 0.0005 after the round trip. The tolerance covers that and still shows that the entry was
    // not rounded to an integer.
    EXPECT_NEAR(w->NumberAt(0, 0), advA - 0.8, 1e-3);
    // The second entry was 2 units off, so it is replaced by the advance rounded to an integer.
    // Only entries outside the tolerance change; their neighbours keep their fractions.
    EXPECT_EQ(w->NumberAt(1, 0), std::nearbyint(advB));
    EXPECT_TRUE(notes.contains("Zeichenbreiten an die eingebetteten Schriftprogramme angepasst."));
  }
  {
    // an array one entry short is written anew in full
    auto doc = PdfAFntDoc("/FirstChar 65 /LastChar 66 /Widths [" + QByteArray::number(advA) + "] /Encoding /WinAnsiEncoding",
                          "/Flags 32");
    PdfAConvertDocument(doc.get(), PdfAFntOptions(2, u'B'));
    TpdfArray *w = doc->ResolveArray(doc->ResolveDict(doc->GetObject(40))->Get("Widths"));
    // Codes 65 to 66 need 66 - 65 + 1 = 2 entries, while the input had one.
    ASSERT_EQ(w->Count(), 2);
    EXPECT_NEAR(w->NumberAt(1, 0), advB, 1.0);
  }
  {
    // widths that agree: no change, no note
    auto doc = PdfAFntDoc("/FirstChar 65 /LastChar 66 /Widths [" + QByteArray::number(advA) + " " + QByteArray::number(advB) +
                              "] /Encoding /WinAnsiEncoding",
                          "/Flags 32");
    const QStringList notes = PdfAConvertDocument(doc.get(), PdfAFntOptions(2, u'B'));
    EXPECT_FALSE(notes.contains("Zeichenbreiten an die eingebetteten Schriftprogramme angepasst."));
  }
}

TEST(PdfAConvertFonts, EncodingsCharSetsAndNonEmbeddedFonts)
{
  if (!QFile::exists(PdfAFntFace)) GTEST_SKIP() << "DejaVu Sans missing";
  {
    // symbolic, WinAnsi and a (3,1) cmap: becomes nonsymbolic and keeps its encoding
    auto doc = PdfAFntDoc("/Encoding /WinAnsiEncoding", "/Flags 4 /CharSet (/A/B)");
    PdfAConvertDocument(doc.get(), PdfAFntOptions(2, u'B'));
    TpdfDict *font = doc->ResolveDict(doc->GetObject(40));
    TpdfDict *descriptor = doc->ResolveDict(doc->GetObject(41));
    EXPECT_EQ(font->NameValue("Encoding"), "WinAnsiEncoding");
    // Flag 4 means symbolic and 32 nonsymbolic. A font must carry exactly one of them, so the old
    // bit has to be cleared as well as the new one set.
    EXPECT_EQ(descriptor->IntValue("Flags", 0), 32);
    EXPECT_FALSE(descriptor->Has("CharSet")); // part 2 drops it
  }
  {
    // symbolic with an unknown encoding name loses /Encoding; non-symbolic without one gets WinAnsi
    auto sym = PdfAFntDoc("/Encoding /StandardEncoding", "/Flags 4");
    // The flags are those of the first case; the encoding name alone makes the font stay symbolic
    // here. A symbolic TrueType font must not have /Encoding in PDF/A.
    PdfAConvertDocument(sym.get(), PdfAFntOptions(2, u'B'));
    EXPECT_FALSE(sym->ResolveDict(sym->GetObject(40))->Has("Encoding"));
    auto plain = PdfAFntDoc("", "/Flags 32");
    PdfAConvertDocument(plain.get(), PdfAFntOptions(2, u'B'));
    EXPECT_EQ(plain->ResolveDict(plain->GetObject(40))->NameValue("Encoding"), "WinAnsiEncoding");
  }
  {
    // level U gets a ToUnicode for a code without text; level B does not
    for (char16_t level : {u'U', u'B'}) {
      // code 1 has no name in WinAnsi, so no text
      auto doc = PdfAFntDoc("/Encoding /WinAnsiEncoding", "/Flags 32", "BT /F1 12 Tf (A\\001) Tj ET");
      // The doubled backslash puts an octal escape into the PDF string, so the page shows code 65
      // and then code 1.
      const QStringList notes = PdfAConvertDocument(doc.get(), PdfAFntOptions(2, level));
      EXPECT_EQ(doc->ResolveDict(doc->GetObject(40))->Has("ToUnicode"), level == u'U');
      EXPECT_EQ(notes.contains("Unicode-Zuordnung (/ToUnicode) für Schriften ergänzt."), level == u'U');
    }
  }
  {
    // a Type0 font without a program: one note for CID fonts and nothing else changes
    std::map<int, QByteArray> objs = PdfATestPages(1);
    objs[4] = "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 40 0 R >> >> /Contents 5 0 R >>";
    // With Identity-H the hex string is one two-byte code, CID 0x41.
    const QByteArray content = "BT /F1 12 Tf <0041> Tj ET";
    objs[5] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    objs[40] = "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+MSGothic /Encoding /Identity-H /DescendantFonts [43 0 R] >>";
    // Neither this font nor its descriptor has a font file, and there is no /CIDToGIDMap, which a
    // conversion of an embedded CIDFontType2 might be expected to add.
    objs[43] = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /MSGothic /CIDSystemInfo << /Registry (Adobe) "
               "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 44 0 R >>";
    objs[44] = "<< /Type /FontDescriptor /FontName /MSGothic /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
               "/Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /CIDSet 45 0 R >>";
    objs[45] = "<< /Length 1 >>\nstream\n\xFF\nendstream";
    auto doc = Load(DocTest::BuildPdf(objs, {}));
    const QStringList notes = PdfAConvertDocument(doc.get(), PdfAFntOptions(3, u'B'));
    // The count must be exactly 1, although the font is made of two font dictionaries, 40 and 43.
    // The name in the note has no subset prefix, unlike /BaseFont of the Type0 font.
    EXPECT_EQ(notes.count("CID-Schrift \"MSGothic\" ist nicht eingebettet und kann nicht ersetzt werden."), 1);
    EXPECT_FALSE(doc->ResolveDict(doc->GetObject(43))->Has("CIDToGIDMap"));
    EXPECT_TRUE(doc->ResolveDict(doc->GetObject(44))->Has("CIDSet"));
  }
}

// A code without text gets the character its glyph in the embedded program stands for, not a
// private-use stand-in: here a Type 1 program's built-in encoding names the glyph of code 0xE1.
TEST(PdfAConvertFonts, ToUnicodeFromTheEmbeddedProgram)
{
  const char *const face = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
  if (!QFile::exists(face)) GTEST_SKIP() << "Nimbus Sans missing";
  const QByteArray program = DocTest::ReadFile(face);
  // /Length1 covers the clear text of a Type 1 program up to and including the word eexec and the
  // line end after it. The 5 added below is the length of that word.
  qsizetype length1 = program.indexOf("eexec");
  ASSERT_GT(length1, 0);
  length1 += 5;
  while (length1 < program.size() && (program[length1] == '\r' || program[length1] == '\n')) ++length1;
  // Octal 341 is 0xE1. Code 1 is shown too, so that both outcomes, a known glyph and none, occur
  // in one font.
  const QByteArray content = "BT /F1 12 Tf (A\\341\\001) Tj ET";
  std::map<int, QByteArray> objs = PdfATestPages(1);
  objs[4] = "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 40 0 R >> >> /Contents 5 0 R >>";
  objs[5] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
  // No /Encoding is given, so the meaning of the codes comes from the encoding built into the
  // program.
  objs[40] = "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FirstChar 0 /LastChar 255 /FontDescriptor 41 0 R >>";
  objs[41] = "<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
             "/Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile 42 0 R >>";
  // The program is stored without a filter, so /Length1 and /Length2 together make up /Length.
  // Everything after eexec counts as the second part, hence /Length3 0.
  objs[42] = "<< /Length1 " + QByteArray::number(length1) + " /Length2 " + QByteArray::number(program.size() - length1) +
             " /Length3 0 /Length " + QByteArray::number(program.size()) + " >>\nstream\n" + program + "\nendstream";
  auto doc = Load(DocTest::BuildPdf(objs, {}));
  PdfAConvertDocument(doc.get(), PdfAFntOptions(2, u'U'));
  // Made after the conversion, so that it reads the font dictionary with the new /ToUnicode.
  TpdfFont font(doc.get(), doc->ResolveDict(doc->GetObject(40)));
  ASSERT_TRUE(doc->ResolveDict(doc->GetObject(40))->Has("ToUnicode"));
  // Latin-1 would give U+00E1 for this code, so the expected U+00C6 shows that the encoding of the
  // program was used.
  EXPECT_EQ(font.UnicodeStrict(0xE1), QString(QChar(0xC6))); // AE
  // a code the program has no glyph for keeps the stand-in
  EXPECT_EQ(font.UnicodeStrict(0x01), QString(QChar(0xE001)));
}
