// The embedded font programs as the PDF/A converter opens them: which glyph a code draws in a
// symbolic or plain TrueType program, a Type 1 program with and without /Encoding, .notdef, and
// damaged font data that must not raise.
#include "PdfATestUtil.h"

#include "pdf/core/kivPdf.Filters.h"
#include "pdf/core/kivPdf.Font.h"
#include "pdf/core/kivPdf.FontProgram.h"
#include "pdf/core/kivPdf.TrueType.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kivPdf;
using namespace PdfATest;

namespace {

const char *const PdfAProgFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The Type 1 cipher: each byte is combined with the high byte of the key, and the encrypted byte
// then feeds the next key. With key 55665 (0xD971) the first plain byte 0x11 becomes 0x11 ^ 0xD9 =
// 0xC8.
QByteArray PdfAProgEncrypt(const QByteArray &APlain, uint16_t AKey)
{
  QByteArray out;
  uint32_t key = AKey;
  for (char ch : APlain) {
    const uint8_t c = uint8_t(uint8_t(ch) ^ (key >> 8));
    out += char(c);
    // The product can exceed a signed 32-bit integer but fits an unsigned one, hence the uint32_t
    // key and the u suffixes; the mask brings it back to 16 bits.
    key = ((c + key) * 52845u + 22719u) & 0xFFFF;
  }
  return out;
}

// A Type 1 program with .notdef and A (500 units); its built-in encoding puts A under code 66 only.
QByteArray PdfAProgType1(int &ALength1)
{
  // Builds a glyph without an outline: four filler bytes, the number 0, the width as a 32-bit
  // number with the high byte first, then hsbw and endchar. A width of 500 is stored as 00 00 01
  // F4.
  auto charString = [](int AWidth) {
    QByteArray plain(4, '\x2a');
    plain += char(139);
    plain += char(255);
    for (int s : {24, 16, 8, 0}) plain += char((AWidth >> s) & 0xFF);
    plain += "\x0d\x0e";
    return PdfAProgEncrypt(plain, 4330);
  };
  // The first four bytes are filler that a reader skips after decrypting. The literal is split
  // after \\x44 because the d of dup is a hex digit and would be read as part of the escape.
  // /lenIV 4 has to agree with the filler in charString.
  QByteArray priv = "\x11\x22\x33\x44" "dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
                    "/lenIV 4 def\n/Subrs 0 array\nND\n2 index /CharStrings 2 dict dup begin\n";
  for (const auto &[name, width] : {std::pair<QByteArray, int>{".notdef", 250}, {"A", 500}}) {
    // Encryption keeps the length, so each entry announces 4 + 1 + 1 + 4 + 2 = 12 bytes; RD reads
    // exactly that many, whatever bytes they are.
    const QByteArray cs = charString(width);
    priv += "/" + name + " " + QByteArray::number(cs.size()) + " RD " + cs + " ND\n";
  }
  priv += "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n";
  const QByteArray clear = "%!PS-AdobeFont-1.0: Kiv 001.000\n11 dict begin\n/FontName /Kiv def\n"
                           "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
                           "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 66 /A put\nreadonly def\n"
                           "currentdict end\ncurrentfile eexec\n";
  // The length of the clear text tells a reader where the encrypted part begins; the caller has to
  // pass it on for /Length1.
  ALength1 = int(clear.size());
  return clear + PdfAProgEncrypt(priv, 55665) + QByteArray(64, '0') + "\ncleartomark\n";
}

// A document with the simple font AFont (object 40; its descriptor 41 names /FontFile<AKind> 42).
std::unique_ptr<TpdfDocument> PdfAProgDoc(const QByteArray &AFont, const QByteArray &AProgram, const QByteArray &AKind,
                                          int ALength1 = 0, int AFlags = 32)
{
  const QByteArray packed = PdfDeflate(AProgram, 6);
  std::map<int, QByteArray> objs = PdfATestPages(1);
  objs[4] = "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 40 0 R >> >> /Contents 5 0 R >>";
  // Cuts off the closing >> to add the descriptor, so AFont must end in exactly these two
  // characters, with no space after them.
  objs[40] = AFont.left(AFont.size() - 2) + " /FontDescriptor 41 0 R >>";
  objs[41] = "<< /Type /FontDescriptor /FontName /Kiv /Flags " + QByteArray::number(AFlags) +
             " /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile" + AKind +
             " 42 0 R >>";
  // An ALength1 of 0 stands for the size of the whole unpacked program, which suits TrueType;
  // /Length counts the packed bytes.
  objs[42] = "<< /Filter /FlateDecode /Length1 " + QByteArray::number(ALength1 ? ALength1 : AProgram.size()) + " /Length " +
             QByteArray::number(packed.size()) + " >>\nstream\n" + packed + "\nendstream";
  return Load(DocTest::BuildPdf(objs, {}));
}

// The defaults of -1 mean no glyph and no width, which keeps them apart from glyph 0.
struct TPdfAProgAnswer {
  bool TrueType = false, Program = false;
  int Glyph = -1;
  double Width = -1;
};

// Opens the font and its program afresh for each question, so answers do not influence one
// another. Either pointer may stay null after loading, and EmbeddedGlyph is asked all the same.
TPdfAProgAnswer PdfAProgAsk(TpdfDocument *ADoc, uint32_t ACode)
{
  TpdfFont font(ADoc, ADoc->ResolveDict(ADoc->GetObject(40)));
  std::unique_ptr<TpdfTrueType> tt;
  std::unique_ptr<TpdfFontProgram> program;
  LoadEmbeddedFontProgram(ADoc, &font, tt, program);
  TPdfAProgAnswer a;
  a.TrueType = tt != nullptr;
  a.Program = program != nullptr;
  a.Glyph = EmbeddedGlyph(&font, tt.get(), program.get(), a.Width, ACode);
  return a;
}

} // namespace

TEST(PdfAConvertFontPrograms, TrueTypeCodesThroughTheirCmaps)
{
  if (!QFile::exists(PdfAProgFace)) GTEST_SKIP() << "DejaVu Sans missing";
  TpdfTrueType face(DocTest::ReadFile(PdfAProgFace), 0);
  const uint16_t gA = face.GlyphIndex('A'), gEuro = face.GlyphIndex(0x20AC), gAdieresis = face.GlyphIndex(0xC4);
  // Glyph 0 is .notdef; if the face lacked one of these characters, the comparisons below would
  // prove nothing.
  ASSERT_TRUE(gA && gEuro && gAdieresis);
  {
    // a symbolic program whose (3,0) subtable maps U+F041: code 0x41 finds it
    std::array<uint16_t, 256> glyphs{};
    glyphs[0x41] = gA;
    auto doc = PdfAProgDoc("<< /Type /Font /Subtype /TrueType /BaseFont /Kiv >>",
                           face.Subset({gA}, BuildSymbolCmap(glyphs), {}), "2", 0, 4);
    const TPdfAProgAnswer a = PdfAProgAsk(doc.get(), 0x41);
    EXPECT_TRUE(a.TrueType);
    EXPECT_EQ(a.Glyph, gA);
    EXPECT_DOUBLE_EQ(a.Width, face.Advance1000(gA));
    // Code 0x42 has no entry in the symbol table, and the answer is -1, not glyph 0.
    EXPECT_EQ(PdfAProgAsk(doc.get(), 0x42).Glyph, -1);
  }
  const QByteArray program = DocTest::ReadFile(PdfAProgFace);
  {
    // no (3,0): the glyph name uni20AC finds the euro through (3,1)
    auto doc = PdfAProgDoc("<< /Type /Font /Subtype /TrueType /BaseFont /Kiv /Encoding << /Differences [128 /uni20AC] >> >>",
                           program, "2");
    const TPdfAProgAnswer a = PdfAProgAsk(doc.get(), 0x80);
    EXPECT_EQ(a.Glyph, gEuro);
    EXPECT_DOUBLE_EQ(a.Width, face.Advance1000(gEuro));
  }
  {
    // a symbolic font without /Encoding has no glyph names, and a name without a character is no
    // help either: code 0x80 is looked up in (1,0), Mac Roman's A-dieresis
    for (const QByteArray &font : {QByteArray("<< /Type /Font /Subtype /TrueType /BaseFont /Kiv >>"),
                                   QByteArray("<< /Type /Font /Subtype /TrueType /BaseFont /Kiv /Encoding << /Differences "
                                              "[128 /kivNoSuchName] >> >>")}) {
      // The flags follow the font dictionary: 32 for the one with /Differences, 4 (symbolic) for
      // the one without /Encoding.
      auto doc = PdfAProgDoc(font, program, "2", 0, font.contains("Differences") ? 32 : 4);
      EXPECT_EQ(PdfAProgAsk(doc.get(), 0x80).Glyph, gAdieresis) << font.constData();
    }
  }
}

TEST(PdfAConvertFontPrograms, TypeOneNamesBuiltInEncodingAndNotdef)
{
  int length1 = 0;
  const QByteArray t1 = PdfAProgType1(length1);
  struct Case {
    const char *Name;
    QByteArray Font;
    uint32_t Code;
    bool Found;
  } cases[] = {
      {"named glyph", "<< /Type /Font /Subtype /Type1 /BaseFont /Kiv /Encoding << /Differences [65 /A] >> >>", 65, true},
      // the name B is not in the program; with /Encoding that is the end
      {"missing name with /Encoding", "<< /Type /Font /Subtype /Type1 /BaseFont /Kiv /Encoding << /Differences [66 /Bogus] >> >>",
       66, false},
      // without /Encoding the program's own encoding (A under 66) is tried
      {"built-in encoding", "<< /Type /Font /Subtype /Type1 /BaseFont /Kiv >>", 66, true},
      {".notdef", "<< /Type /Font /Subtype /Type1 /BaseFont /Kiv /Encoding << /Differences [65 /.notdef] >> >>", 65, false},
  };
  for (const Case &c : cases) {
    auto doc = PdfAProgDoc(c.Font, t1, "", length1);
    const TPdfAProgAnswer a = PdfAProgAsk(doc.get(), c.Code);
    // The program must open in every case, so a glyph that is not found is due to the name or the
    // encoding and not to loading.
    EXPECT_TRUE(a.Program) << c.Name;
    EXPECT_FALSE(a.TrueType) << c.Name;
    EXPECT_EQ(a.Glyph > 0, c.Found) << c.Name << " " << a.Glyph;
    // The font dictionary has no /Widths, so 500 can only come from the glyph's own program. For
    // .notdef the width stays -1, although the program gives that glyph 250.
    if (c.Found) EXPECT_NEAR(a.Width, 500, 1e-6) << c.Name;
    else EXPECT_EQ(a.Width, -1) << c.Name;
  }
}

TEST(PdfAConvertFontPrograms, DamagedProgramsGiveNothingAndNoException)
{
  for (const auto &[kind, data] : {std::pair<QByteArray, QByteArray>{"2", "true\0\0\0\x0cgarbage"}, {"2", QByteArray()},
                                   {"", "%!PS-AdobeFont-1.0 eexec"}, {"3", QByteArray(40, '\x01')}}) {
    const QByteArray font = kind == "3" ? "<< /Type /Font /Subtype /Type1 /BaseFont /Kiv >>"
                                        : "<< /Type /Font /Subtype /TrueType /BaseFont /Kiv >>";
    auto doc = PdfAProgDoc(font, data, kind);
    // PdfAProgDoc writes no /Subtype for the font file, so it is added to the loaded document
    // before the program is opened.
    if (kind == "3") doc->ResolveStream(doc->ResolveDict(doc->GetObject(41))->Get("FontFile3"))->Dict()->PutName("Subtype", "Type1C");
    TPdfAProgAnswer a;
    EXPECT_NO_THROW(a = PdfAProgAsk(doc.get(), 0x41)) << kind.constData();
    EXPECT_FALSE(a.TrueType);
    // A program object may exist for damaged data, as long as it yields no glyph.
    EXPECT_FALSE(a.Program && a.Glyph > 0);
    EXPECT_EQ(a.Glyph, -1);
    // the converter notes an unreadable TrueType program and goes on
    const QStringList notes = PdfAConvertDocument(doc.get(), TpdfAConvertOptions::Create(TpdfAFlavour::Make(2, u'B')));
    if (kind == "2") EXPECT_TRUE(notes.contains("Eingebettete Schrift \"Kiv\" nicht lesbar.")) << notes.join(" | ").toStdString();
  }
}
