// Writer fonts: encoding, metrics and the written font objects checked on hand-made fonts, and
// real fonts (DejaVu, a URW OpenType font with CFF outlines, Noto Sans Math beyond U+FFFF and a
// collection built by fontTools) judged by pdffonts, pdftotext, qpdf and ots-sanitize.
#include "common/kivTestPrint.h"
#include "core/DocTestUtil.h"
#include "core/FontTestUtil.h"
#include "pdf/core/kivPdf.Content.h"
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Filters.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/core/kivPdf.TrueType.h"
#include "pdf/write/kivPdf.Writer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kivPdf;
using namespace FontTest;
using namespace DocTest;

namespace {

// The tests share two sets of inputs: these installed system fonts, which the peer tests need and
// skip without, and the fonts MakeFont builds in memory. With the built ones each glyph number,
// advance and licence bit is known, so exact bytes and widths can be expected.
const QString kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const QString kDejaVuSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const QString kNimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const QString kNotoMath = "/usr/share/fonts/truetype/noto/NotoSansMath-Regular.ttf";

// Builds one simple outline of 19 bytes: one contour with a single on-curve point at (ATag, ATag),
// a bounding box shrunk to that point, and no instructions. Flag 0x01 leaves the short-vector bits
// clear, so both coordinates take two bytes. The tag makes each glyph's bytes differ, and the
// outline is never empty, which lets a test tell a kept glyph from a dropped one.
QByteArray Glyph(int ATag)
{
  QByteArray g;
  U16(g, 1);
  for (int i = 0; i < 4; ++i)
    U16(g, ATag);
  U16(g, 0);
  U16(g, 0);
  g.append('\x01');
  U16(g, ATag);
  U16(g, ATag);
  return g;
}

// Describes what MakeFont builds. The default map leaves glyph 0 without a code point, gives space
// and no-break space the same glyph 3, and puts one character above U+FFFF, so sharing and
// surrogate pairs are covered without a special setup. Map entries are ranges: later code points
// in a range get consecutive glyphs.
struct TFontSpec {
  int Glyphs = 4;
  int UnitsPerEm = 2048;
  int FsType = 0;
  QString PostScriptName = "Test-Regular";
  QString FullName = "Test Regular";
  // (first code point, last code point, first glyph)
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> Map = {
      {0x20, 0x20, 3}, {0x41, 0x41, 1}, {0xA0, 0xA0, 3}, {0x1F600, 0x1F600, 2}};
};

// A complete TrueType font: glyph i advances 100 * (i + 1) units, format 12 and format 4 maps.
QByteArray MakeFont(const TFontSpec &ASpec)
{
  TSfnt f;
  const int n = ASpec.Glyphs;
  f.Tables["head"] = Head(ASpec.UnitsPerEm, 0);
  f.Tables["hhea"] = Hhea(1638, -410, n);
  f.Tables["maxp"] = Maxp(n);
  f.Tables["OS/2"] = Os2(400, ASpec.FsType);
  std::vector<std::pair<int, int>> metrics;
  QByteArray glyf, loca;
  // Fills metrics, outlines and offsets in step, so entry i of each table belongs to glyph i. The
  // short loca format stores half the byte offset, which needs even offsets; padding each 19-byte
  // glyph to 20 gives 0, 10, 20, 30. At ten per glyph the 16-bit entries last up to 6553 glyphs,
  // well above the 600 used here.
  for (int i = 0; i < n; ++i) {
    metrics.push_back({100 * (i + 1), 0});
    U16(loca, static_cast<int>(glyf.size() / 2));
    glyf.append(Glyph(i + 1));
    while (glyf.size() % 4)
      glyf.append('\0');
  }
  // One entry more than there are glyphs: a glyph's length is the difference to the next offset,
  // so the last glyph needs this end mark.
  U16(loca, static_cast<int>(glyf.size() / 2));
  f.Tables["hmtx"] = Hmtx(metrics);
  f.Tables["glyf"] = glyf;
  f.Tables["loca"] = loca;
  QByteArray post(32, '\0');
  // Major version 3 in the otherwise zero 32-byte header declares a post table without glyph
  // names, so no name list has to follow.
  Set16(post, 0, 3);
  f.Tables["post"] = post;
  // Name ids 1, 2, 4 and 6 are family, style, full name and PostScript name. The last two come
  // from the spec because the written BaseFont depends on them.
  f.Tables["name"] = Name({{1, "Test"}, {2, "Regular"}, {4, ASpec.FullName}, {6, ASpec.PostScriptName}});
  std::vector<TSegment> bmp;
  // Format 4 has 16-bit codes, so a range ending above U+FFFF goes only into the format 12 table.
  // Format 4 segments carry a delta instead of a first glyph: U+0041 to glyph 1 gives 1 - 65 =
  // -64, and adding the code restores the glyph.
  for (const auto &[a, b, g] : ASpec.Map)
    if (b <= 0xFFFF)
      bmp.push_back({int(a), int(b), int(g) - int(a)});
  f.Tables["cmap"] = Cmap({{3, 1, CmapFormat4(bmp)}, {3, 10, CmapFormat12(ASpec.Map)}});
  return f.Build();
}

// Code points above U+FFFF turn into two QChars, so the length of the result can exceed the number
// of arguments.
QString Utf16(std::initializer_list<uint32_t> ACodePoints)
{
  QString s;
  for (uint32_t cp : ACodePoints)
    s += PdfCodePointToText(cp);
  return s;
}

// Gives the message of a thrown Exception, or a null string if AFunc returns normally; a null
// string compares equal to "", which is how callers check for success. Exceptions of other types
// pass through and fail the test.
QString ErrorOf(const std::function<void()> &AFunc)
{
  try {
    AFunc();
  } catch (const Exception &e) {
    return e.Message();
  }
  return QString();
}

// The pieces of one written font. The pointers are borrowed from the document that was inspected,
// so that document has to outlive the struct; the numbers are kept beside them to check object
// order and to ask qpdf for a stream.
struct TWritten {
  TpdfDict *Type0 = nullptr, *CidFont = nullptr, *Descriptor = nullptr;
  TpdfStream *Program = nullptr, *CMap = nullptr;
  int32_t ProgramNum = 0, DescriptorNum = 0, CidFontNum = 0, CMapNum = 0;
};

// Walks from the Type0 dictionary through its one descendant to the descriptor and font program.
// If ANum holds no dictionary, as with a number that is only reserved, all members stay null or
// zero. Beyond that it expects a finished font whose descendant, descriptor, CMap and program are
// indirect references.
TWritten Inspect(TpdfDocument *ADoc, int32_t ANum)
{
  TWritten w;
  w.Type0 = PdfAs<TpdfDict>(ADoc->GetObject(ANum));
  if (!w.Type0)
    return w;
  auto *kids = ADoc->DictArray(w.Type0, "DescendantFonts");
  w.CidFontNum = PdfAs<TpdfRef>(kids->GetItem(0))->Num();
  w.CidFont = ADoc->ResolveDict(kids->GetItem(0));
  w.CMapNum = PdfAs<TpdfRef>(w.Type0->Get("ToUnicode"))->Num();
  w.CMap = ADoc->ResolveStream(w.Type0->Get("ToUnicode"));
  w.DescriptorNum = PdfAs<TpdfRef>(w.CidFont->Get("FontDescriptor"))->Num();
  w.Descriptor = ADoc->DictDict(w.CidFont, "FontDescriptor");
  // TrueType programs are stored under FontFile2, OpenType ones with CFF outlines under FontFile3.
  // Taking whichever is there lets one helper serve both kinds.
  TpdfObject *file = w.Descriptor->Has("FontFile2") ? w.Descriptor->Get("FontFile2") : w.Descriptor->Get("FontFile3");
  w.ProgramNum = PdfAs<TpdfRef>(file)->Num();
  w.Program = ADoc->ResolveStream(file);
  return w;
}

// Returns the keys in the dictionary's own order, so comparing with a list checks the order of
// writing as well as the set of keys.
QStringList Keys(const TpdfDict *ADict)
{
  QStringList k;
  for (int i = 0; i < ADict->Count(); ++i)
    k << ADict->GetKey(i);
  return k;
}

// A one-page document whose page shows each text in its font, one line each.
QByteArray PageWith(TpdfDocument &ADoc, TpdfWriterFonts &AFonts,
                    const std::vector<std::pair<TpdfWriterFont *, QString>> &ALines)
{
  TpdfPage *page = ADoc.InsertPage(0, TpdfRect{0, 0, 595, 842});
  TpdfContentBuilder b;
  auto fonts = std::make_unique<TpdfDict>();
  double y = 780;
  int i = 0;
  // Each font gets the names F1, F2 and so on, used both in the content stream and in the resource
  // dictionary; the two must agree or the text has no font. Baselines run down from 780 in steps
  // of 30: 780, 750, 720.
  for (const auto &[font, text] : ALines) {
    const QString name = QStringLiteral("F%1").arg(++i);
    b.BeginText();
    b.Font(name, 14);
    b.TextPos(40, y);
    // Encoding also records the glyphs used, so every line must be encoded before Finish decides
    // what goes into the subset.
    b.ShowBytes(font->Encode(text));
    b.EndText();
    y -= 30;
    // The object number is reserved here, ahead of the font's contents, so the page can already
    // refer to it.
    fonts->PutRef(name, font->ObjectNumber(&ADoc), 0);
  }
  page->ResourcesForWrite()->Put("Font", std::move(fonts));
  page->SetContentData(b.Bytes(), true);
  // Finish must come after the last Encode and before saving. Earlier it would miss glyphs;
  // without it the reserved numbers would still hold null objects in the saved file.
  AFonts.Finish();
  return ADoc.SaveToBytes();
}

// Holds the first six columns of a pdffonts row; the object id at the end of the line is not read.
struct TPdfFontsRow {
  QString Name, Type, Encoding;
  bool Emb = false, Sub = false, Uni = false;
};

// pdffonts' table: the columns are cut at the widths of its dashed header line.
std::vector<TPdfFontsRow> PdfFonts(const QByteArray &APdf)
{
  // Counting the calls gives each PDF its own file name, so a later call in the same process
  // doesn't reuse an earlier file.
  static int counter = 0;
  const QString in = WriteTemp(QStringLiteral("wf%1.pdf").arg(++counter), APdf);
  const TToolResult r = RunTool("pdffonts", {in});
  std::vector<TPdfFontsRow> rows;
  const QList<QByteArray> lines = r.Out.split('\n');
  if (lines.size() < 3)
    return rows;
  std::vector<std::pair<int, int>> cols;
  const QByteArray dashes = lines[1];
  // Collects start and length of each run of dashes: "---- --" gives (0, 4) and (5, 2). Setting i
  // to the end of the run keeps the scan moving forward.
  for (int i = 0; i < dashes.size();) {
    if (dashes[i] != '-') {
      ++i;
      continue;
    }
    int j = i;
    while (j < dashes.size() && dashes[j] == '-')
      ++j;
    cols.push_back({i, j - i});
    i = j;
  }
  for (int l = 2; l < lines.size(); ++l) {
    const QString line = QString::fromUtf8(lines[l]);
    if (line.trimmed().isEmpty() || cols.size() < 6)
      continue;
    // Cutting by position rather than splitting at spaces matters because values contain spaces
    // themselves, such as "CID Type 0C (OT)".
    auto col = [&](int c) { return line.mid(cols[c].first, cols[c].second).trimmed(); };
    rows.push_back({col(0), col(1), col(2), col(3) == "yes", col(4) == "yes", col(5) == "yes"});
  }
  return rows;
}

// The final "-" sends the text to standard output, so no result file is needed. The exit code is
// not looked at; a failed run shows up as text the caller can't find.
QString PdfToText(const QByteArray &APdf)
{
  static int counter = 0;
  const QString in = WriteTemp(QStringLiteral("wt%1.pdf").arg(++counter), APdf);
  return QString::fromUtf8(RunTool("pdftotext", {"-enc", "UTF-8", in, "-"}).Out);
}

// The decoded font program of an object, as qpdf extracts it.
QByteArray QpdfStream(const QByteArray &APdf, int32_t ANum)
{
  static int counter = 0;
  const QString in = WriteTemp(QStringLiteral("ws%1.pdf").arg(++counter), APdf);
  const TToolResult r = RunTool("qpdf", {QStringLiteral("--show-object=%1").arg(ANum), "--filtered-stream-data", in});
  // qpdf also exits nonzero when it only has warnings, so a stream that needed repair comes back
  // empty just like one it could not read.
  return r.ExitCode == 0 ? r.Out : QByteArray();
}

// The verdict is the exit code of ots-sanitize. Its messages go to AReport when one is given, so a
// failing test can print them; the rewritten font lands in the temporary directory and vanishes
// with it.
bool OtsAccepts(const QByteArray &AProgram, QByteArray *AReport)
{
  QTemporaryDir dir;
  const QString in = dir.filePath("in.ttf");
  WriteFile(in, AProgram);
  const TToolResult r = RunTool("ots-sanitize", {in, dir.filePath("out.ttf")});
  if (AReport)
    *AReport = r.Out + r.Err;
  return r.ExitCode == 0;
}

// The peer tests run with all tools and fonts or not at all. DejaVu Serif is left out here because
// only the collection test needs it, and that test checks for it itself.
bool HavePeers()
{
  return HaveTool("pdffonts") && HaveTool("pdftotext") && HaveTool("qpdf") && HaveTool("ots-sanitize") &&
         QFile::exists(kDejaVu) && QFile::exists(kNimbus) && QFile::exists(kNotoMath);
}

} // namespace

TEST(PdfWriterFonts, CodePointsAndBack)
{
  // Surrogates are joined only when a high one is directly followed by a low one; otherwise each
  // stands as its own code point and nothing is dropped. For U+1F600, the offset 0xF600 splits
  // into 0x3D and 0x200, giving D83D DE00.
  const struct {
    QString Text;
    std::vector<uint32_t> CodePoints;
  } cases[] = {
      {"", {}},
      {"Aä€", {0x41, 0xE4, 0x20AC}},
      {Utf16({0x41, 0x1F600}), {0x41, 0x1F600}},
      {Utf16({0x10000, 0x10FFFF}), {0x10000, 0x10FFFF}},
      {QString(QChar(0xD83D)), {0xD83D}},                               // high surrogate at the end
      {QString(QChar(0xDE00)) + "x", {0xDE00, 0x78}},                    // lone low surrogate
      {QString(QChar(0xD83D)) + QChar(0xD83D) + QChar(0xDE00), {0xD83D, 0x1F600}}, // high, then a pair
  };
  for (const auto &c : cases)
    EXPECT_EQ(PdfCodePoints(c.Text), c.CodePoints) << c.Text.toStdString();
  EXPECT_EQ(PdfCodePointToText(0x1F600), QString::fromUtf8("\xF0\x9F\x98\x80"));
  EXPECT_EQ(PdfCodePointToText(0x1F600).size(), 2);
  // U+FFFF is the last value that fits one UTF-16 unit, the other side of the boundary that
  // U+10000 opens above.
  EXPECT_EQ(PdfCodePointToText(0xFFFF), QString(QChar(0xFFFF)));
  EXPECT_EQ(PdfCodePointToText(0x10FFFF), QString::fromUtf8("\xF4\x8F\xBF\xBF"));
}

TEST(PdfWriterFonts, EncodeAndMetrics)
{
  TpdfWriterFonts fonts;
  TpdfWriterFont *f = fonts.FromData("test", MakeFont({}), 0);
  EXPECT_TRUE(f->Encode("").isEmpty());
  // Each code point becomes its glyph number in two bytes, high byte first. The surrogate pair
  // yields one glyph, not two, hence four bytes for three QChars.
  EXPECT_EQ(f->Encode(Utf16({0x41, 0x1F600})), QByteArray::fromHex("00010002"));
  EXPECT_EQ(f->Encode("Z"), QByteArray::fromHex("0000")); // no glyph: glyph 0, not recorded
  // U+00A0 and U+0020 share glyph 3: the first one encoded is kept.
  EXPECT_EQ(f->Encode(Utf16({0xA0, 0x20})), QByteArray::fromHex("00030003"));
  const std::map<uint16_t, QString> expected = {{1, "A"}, {2, Utf16({0x1F600})}, {3, Utf16({0xA0})}};
  EXPECT_EQ(f->Used(), expected);

  // Advances 200 (A), 300 (U+1F600), 400 (space), 100 (glyph 0) in 2,048 units per em.
  EXPECT_DOUBLE_EQ(f->TextWidth(Utf16({0x41, 0x1F600, 0x20}), 10), (200 + 300 + 400) * 1000.0 / 2048 * 10 / 1000);
  EXPECT_DOUBLE_EQ(f->TextWidth("Z\n", 1), 2 * 100 / 2048.0); // unmapped and control characters: glyph 0
  EXPECT_DOUBLE_EQ(f->Ascent(10), 1638 * 10 / 2048.0);
  EXPECT_DOUBLE_EQ(f->Descent(10), -410 * 10 / 2048.0);
  // The line height adds 90 units to ascent and descent: 2138 / 2048 * 10 is about 10.44. Descent
  // is negative by itself, so its size is added here.
  EXPECT_DOUBLE_EQ(f->LineHeight(10), (1638 + 410 + 90) * 10 / 2048.0);

  EXPECT_EQ(f->Missing("A\n\tA "), "");
  // The result keeps text order and duplicates, so Z shows up twice, and a character above U+FFFF
  // is returned as a whole pair. Line breaks and tabs are not reported although they have no
  // glyph.
  EXPECT_EQ(f->Missing(QString("AZbZ") + Utf16({0x1F601})), QString("ZbZ") + Utf16({0x1F601}));
  EXPECT_TRUE(f->Used().count(1) && !f->Used().count(0)); // Missing records nothing
}

TEST(PdfWriterFonts, FinishWritesType0CidFontDescriptorAndCMap)
{
  TpdfDocument doc;
  TpdfWriterFonts fonts;
  TpdfWriterFont *f = fonts.FromData("test", MakeFont({}), 0);
  f->Encode(Utf16({0x41, 0x1F600, 0xA0, 0x20}));
  const int32_t num = f->ObjectNumber(&doc);
  EXPECT_EQ(f->ObjectNumber(&doc), num);
  // Until Finish runs, the reserved number holds a null object. Asking again for the same document
  // returns the same number, so several pages can share one font object.
  ASSERT_TRUE(doc.GetObject(num)->IsNull());
  fonts.Finish();

  // The tag: MD5 over the sorted glyph ids (two bytes each) and the PostScript name.
  const QByteArray digest = QCryptographicHash::hash(QByteArray::fromHex("000100020003") + "Test-Regular",
                                                     QCryptographicHash::Md5);
  QString tag;
  // Each of the first six digest bytes picks a letter by its remainder: 91 % 26 = 13 gives N. The
  // cast matters because char may be signed, and a negative remainder would fall outside A to Z.
  for (int i = 0; i < 6; ++i)
    tag += QChar('A' + static_cast<uint8_t>(digest[i]) % 26);
  EXPECT_EQ(f->SubsetTag(), tag);

  const TWritten w = Inspect(&doc, num);
  ASSERT_NE(w.Type0, nullptr);
  EXPECT_EQ(Keys(w.Type0), QStringList({"Type", "Subtype", "BaseFont", "Encoding", "DescendantFonts", "ToUnicode"}));
  EXPECT_EQ(w.Type0->NameValue("BaseFont"), tag + "+Test-Regular");
  // Identity-H reads two-byte codes as CIDs and the Identity CIDToGIDMap takes CIDs as glyph
  // numbers. Together they make the bytes from Encode valid without a translation table.
  EXPECT_EQ(w.Type0->NameValue("Encoding"), "Identity-H");
  // New objects in the order program, descriptor, CIDFont, CMap, all behind the reserved number.
  EXPECT_LT(num, w.ProgramNum);
  EXPECT_LT(w.ProgramNum, w.DescriptorNum);
  EXPECT_LT(w.DescriptorNum, w.CidFontNum);
  EXPECT_LT(w.CidFontNum, w.CMapNum);

  EXPECT_EQ(Keys(w.CidFont), QStringList({"Type", "Subtype", "BaseFont", "CIDSystemInfo", "FontDescriptor", "DW", "W",
                                          "CIDToGIDMap"}));
  EXPECT_EQ(w.CidFont->NameValue("Subtype"), "CIDFontType2");
  EXPECT_EQ(w.CidFont->NameValue("CIDToGIDMap"), "Identity");
  EXPECT_EQ(w.CidFont->Get("CIDSystemInfo")->ToPdfString().toStdString(), "<</Registry (Adobe)/Ordering (Identity)/Supplement 0>>");
  // Widths in thousandths, halves to even: 200/2.048 = 97.65625, 146.48..., 195.3125.
  EXPECT_EQ(w.CidFont->Get("W")->ToPdfString().toStdString(), "[1 [98 146 195]]");

  EXPECT_EQ(Keys(w.Descriptor), QStringList({"Type", "FontName", "Flags", "FontBBox", "ItalicAngle", "Ascent", "Descent",
                                             "CapHeight", "StemV", "FontFile2"}));
  EXPECT_EQ(w.Descriptor->NameValue("FontName"), tag + "+Test-Regular");
  EXPECT_EQ(w.Descriptor->IntValue("Flags", 0), 32);
  // head box -50 -200 950 900 in 2,048 units: -24.41, -97.66, 463.87, 439.45.
  EXPECT_EQ(w.Descriptor->Get("FontBBox")->ToPdfString().toStdString(), "[-24 -98 464 439]");
  EXPECT_EQ(w.Descriptor->IntValue("Ascent", 0), 800);   // 1638 / 2.048 = 799.8
  EXPECT_EQ(w.Descriptor->IntValue("Descent", 0), -200); // -410 / 2.048 = -200.2
  EXPECT_EQ(w.Descriptor->IntValue("StemV", 0), 80);

  // The program is the subset: the used glyphs keep their outlines at their numbers.
  const QByteArray program = doc.StreamData(w.Program);
  // Length1 is the size of the program before stream compression, so it is compared with the
  // decoded bytes.
  EXPECT_EQ(w.Program->Dict()->IntValue("Length1", -1), program.size());
  TpdfTrueType sub(program, 0);
  // The count stays at four because the page content addresses glyphs by number; renumbering them
  // in the subset would make the text show other glyphs.
  EXPECT_EQ(sub.NumGlyphs(), 4);
  EXPECT_FALSE(sub.GlyphData(1).isEmpty());
  EXPECT_FALSE(sub.GlyphData(3).isEmpty());
  EXPECT_EQ(sub.GlyphIndex(0x1F600), 2);

  const QString cmap = QString::fromLatin1(doc.StreamData(w.CMap));
  // The left side is the glyph code from the page, the right side its text in UTF-16, so U+1F600
  // appears as the pair D83DDE00. Glyph 3 maps to 00A0 because that was encoded before the space.
  EXPECT_EQ(cmap, "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                  "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                  "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                  "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
                  "3 beginbfchar\n<0001> <0041>\n<0002> <D83DDE00>\n<0003> <00A0>\nendbfchar\n"
                  "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");

  // Finished once: a second Finish changes nothing.
  const int32_t max = doc.MaxObjectNumber();
  fonts.Finish();
  EXPECT_EQ(doc.MaxObjectNumber(), max);
}

TEST(PdfWriterFonts, EmptyFontAndCMapBlocksOfHundred)
{
  TFontSpec spec;
  spec.Glyphs = 600;
  // Maps 599 consecutive characters to glyphs 1 to 599, all of the font's glyphs except 0.
  spec.Map = {{0x4E00, 0x4E00 + 598, 1}};
  // A bfchar block may hold at most 100 entries, so the counts lie at and around that limit: 101
  // must give blocks of 100 and 1, and 0 must give no block at all.
  for (int used : {0, 1, 100, 101, 250}) {
    TpdfDocument doc;
    TpdfWriterFonts fonts;
    TpdfWriterFont *f = fonts.FromData("cjk", MakeFont(spec), 0);
    QString text;
    for (int i = 0; i < used; ++i)
      text += QChar(0x4E00 + 2 * i); // every other glyph: runs of one
    f->Encode(text);
    const int32_t num = f->ObjectNumber(&doc);
    f->Finish();
    const TWritten w = Inspect(&doc, num);
    ASSERT_NE(w.CMap, nullptr);
    const QString cmap = QString::fromLatin1(doc.StreamData(w.CMap));
    QStringList counts;
    for (const auto &m : QRegularExpression("(\\d+) beginbfchar").globalMatch(cmap))
      counts << m.captured(1);
    const QStringList expected = used == 0    ? QStringList()
                                 : used == 1   ? QStringList({"1"})
                                 : used == 100 ? QStringList({"100"})
                                 : used == 101 ? QStringList({"100", "1"})
                                               : QStringList({"100", "100", "50"});
    EXPECT_EQ(counts, expected) << used;
    EXPECT_EQ(cmap.count("endbfchar"), expected.size());
    auto *widths = doc.DictArray(w.CidFont, "W");
    ASSERT_NE(widths, nullptr);
    // Isolated glyphs can't share a width run, so each adds two items, its number and an array
    // with one width: glyphs 1, 3 and 5 give [1 [w] 3 [w] 5 [w]], six items.
    EXPECT_EQ(widths->Count(), 2 * used) << used;
    if (used == 0) {
      EXPECT_EQ(widths->ToPdfString().toStdString(), "[]");
    }
  }
}

TEST(PdfWriterFonts, LicenceRights)
{
  const struct {
    int FsType;
    // Bit 0x0002 forbids embedding and wins when combined with 0x0100, which alone only forbids
    // subsetting. 0x0008 allows editable embedding and restricts neither. Subset is not read for
    // refused fonts.
    bool Refused, Subset;
  } rights[] = {{0x0000, false, true}, {0x0002, true, false}, {0x0102, true, false}, {0x0100, false, false},
                {0x0008, false, true}};
  for (const auto &r : rights) {
    TFontSpec spec;
    spec.FsType = r.FsType;
    const QByteArray data = MakeFont(spec);
    TpdfWriterFonts fonts;
    const QString err = ErrorOf([&] { fonts.FromData("f", data, 0); });
    if (r.Refused) {
      EXPECT_EQ(err, "Die Schrift \"Test Regular\" darf laut Lizenz nicht eingebettet werden.") << r.FsType;
      // A refused font must not stay in the set, or a later lookup under the same key would return
      // it.
      EXPECT_EQ(fonts.Count(), 0);
      continue;
    }
    ASSERT_EQ(err, "") << r.FsType;
    TpdfWriterFont *f = fonts.Items(0);
    TpdfDocument doc;
    f->Encode("A");
    const int32_t num = f->ObjectNumber(&doc);
    fonts.Finish();
    const TWritten w = Inspect(&doc, num);
    // Whole or subset, a TrueType program always carries the tag.
    EXPECT_EQ(w.Type0->NameValue("BaseFont"), f->SubsetTag() + "+Test-Regular") << r.FsType;
    const QByteArray program = doc.StreamData(w.Program);
    if (r.Subset) {
      // Only A, glyph 1, was encoded, so glyph 2 must have lost its outline in a subset. Without
      // subsetting the program has to equal the input byte for byte.
      EXPECT_TRUE(TpdfTrueType(program, 0).GlyphData(2).isEmpty()) << r.FsType;
    } else {
      EXPECT_EQ(program, data) << r.FsType;
    }
    EXPECT_EQ(w.Program->Dict()->IntValue("Length1", -1), program.size());
  }
}

TEST(PdfWriterFonts, FontNameFallsBackToFullNameThenFont)
{
  const struct {
    // Spaces are removed before a name counts as empty: " " falls through to the full name, and
    // since that is empty too, the fixed "Font" is used.
    QString Ps, Full, Expected;
  } cases[] = {{"My Font-Bold", "x", "MyFont-Bold"}, {"", "Full Name", "FullName"}, {" ", "", "Font"}};
  for (const auto &c : cases) {
    TFontSpec spec;
    spec.PostScriptName = c.Ps;
    spec.FullName = c.Full;
    TpdfWriterFonts fonts;
    TpdfWriterFont *f = fonts.FromData("f", MakeFont(spec), 0);
    TpdfDocument doc;
    const int32_t num = f->ObjectNumber(&doc);
    // Nothing was encoded, yet the font is still written and tagged; an empty glyph set is valid
    // input for Finish.
    f->Finish();
    EXPECT_EQ(Inspect(&doc, num).Type0->NameValue("BaseFont"), f->SubsetTag() + "+" + c.Expected);
  }
}

TEST(PdfWriterFonts, SetKeysAndFiles)
{
  QTemporaryDir dir;
  const QByteArray data = MakeFont({});
  const QString lower = dir.filePath("font.ttf"), upper = dir.filePath("FONT.ttf");
  ASSERT_TRUE(WriteFile(lower, data));
  ASSERT_TRUE(WriteFile(upper, data));

  TpdfWriterFonts fonts;
  TpdfWriterFont *a = fonts.FromFile(lower, 0);
  EXPECT_EQ(fonts.FromFile(lower, 0), a);
  EXPECT_NE(fonts.FromFile(lower, 1), a); // another index is another key
  // Linux file names are case-sensitive: two names, two files, two fonts.
  EXPECT_NE(fonts.FromFile(upper, 0), a);
  // A known key does not touch the file again.
  ASSERT_TRUE(QFile::remove(lower));
  EXPECT_EQ(fonts.FromFile(lower, 0), a);
  // The empty data would fail to parse, so getting the known font back shows that the key is
  // looked up before the bytes are read.
  EXPECT_EQ(fonts.FromData(lower, QByteArray(), 0), a); // same key "path#0"
  EXPECT_EQ(fonts.Count(), 3);

  const QString missing = dir.filePath("none.ttf");
  EXPECT_EQ(ErrorOf([&] { fonts.FromFile(missing, 0); }), "Die Datei \"" + missing + "\" kann nicht geöffnet werden.");
  EXPECT_EQ(ErrorOf([&] { fonts.FromData("bad", "short", 0); }), "Schriftdatei ist zu kurz.");
  // Failed loads leave no entry behind. The three fonts are the lower-case path with index 0 and
  // with index 1, and the upper-case path.
  EXPECT_EQ(fonts.Count(), 3);

  if (QFile::exists(kDejaVu)) {
    TpdfWriterFont *sys = fonts.System("DejaVu Sans", false, false);
    EXPECT_EQ(sys->Font()->PostScriptName(), "DejaVuSans");
    // Family names are matched without regard to case, unlike the file paths above.
    EXPECT_EQ(fonts.System("dejavu sans", false, false), sys);
  }
}

// A font holds one reservation at a time. Asking for another document's number replaces it, so
// Finish writes only into the document asked last; the used glyphs remain and serve the next
// document too.
TEST(PdfWriterFonts, ReservationFollowsTheDocument)
{
  TpdfWriterFonts fonts;
  TpdfWriterFont *f = fonts.FromData("test", MakeFont({}), 0);
  f->Finish(); // fresh: nothing to do
  TpdfDocument first, second;
  f->Encode("A");
  const int32_t n1 = f->ObjectNumber(&first);
  EXPECT_EQ(f->ObjectNumber(&first), n1);
  const int32_t n2 = f->ObjectNumber(&second);
  EXPECT_EQ(second.GetObject(n2)->Kind(), TpdfObjectKind::okNull);
  f->Finish();
  EXPECT_TRUE(first.GetObject(n1)->IsNull()); // the first document keeps its placeholder
  EXPECT_TRUE(PdfAs<TpdfDict>(second.GetObject(n2))->IsType("Font"));
  // Reserved again for the first document: a new number there, written on the next Finish.
  const int32_t n3 = f->ObjectNumber(&first);
  EXPECT_NE(n3, n1);
  f->Finish();
  EXPECT_TRUE(PdfAs<TpdfDict>(first.GetObject(n3))->IsType("Font"));
}

TEST(PdfWriterFontsPeers, RealFontsAreEmbeddedSubsetAndExtractable)
{
  if (!HavePeers())
    GTEST_SKIP() << "poppler, qpdf, ots-sanitize or the test fonts are missing";
  TpdfDocument doc;
  TpdfWriterFonts fonts;
  TpdfWriterFont *dejavu = fonts.FromFile(kDejaVu, 0);
  TpdfWriterFont *nimbus = fonts.FromFile(kNimbus, 0);
  TpdfWriterFont *math = fonts.FromFile(kNotoMath, 0);
  const QString latin = QString::fromUtf8("Grüße aus Köln: 12,50 € – Ωμέγα");
  const QString otf = QString::fromUtf8("Nimbus zeigt Straße");
  const QString beyond = QString("A = ") + Utf16({0x1D400, 0x1D401, 0x1D6C0});
  // Checked before the page is built, so a Noto version lacking these letters fails here and not
  // as a puzzling text mismatch later.
  ASSERT_EQ(math->Missing(beyond), "");
  const QByteArray pdf = PageWith(doc, fonts, {{dejavu, latin}, {nimbus, otf}, {math, beyond}});
  QByteArray report;
  EXPECT_TRUE(QpdfCheck(pdf, &report)) << report.constData();

  const auto rows = PdfFonts(pdf);
  // The rows are expected in the order the fonts were put on the page, which is what the fixed
  // indexes below rely on.
  ASSERT_EQ(rows.size(), 3u);
  for (const auto &row : rows) {
    SCOPED_TRACE(row.Name.toStdString());
    EXPECT_TRUE(row.Emb);
    EXPECT_TRUE(row.Uni);
    EXPECT_EQ(row.Encoding, "Identity-H");
  }
  EXPECT_TRUE(QRegularExpression("^[A-Z]{6}\\+DejaVuSans$").match(rows[0].Name).hasMatch()) << rows[0].Name.toStdString();
  EXPECT_EQ(rows[0].Type, "CID TrueType");
  // pdffonts derives this column from the six-letter tag in the font name, so the untagged CFF
  // font below reports no subset.
  EXPECT_TRUE(rows[0].Sub);
  EXPECT_EQ(rows[1].Name, "NimbusSans-Regular"); // CFF outlines are embedded whole, untagged
  EXPECT_EQ(rows[1].Type, "CID Type 0C (OT)");
  EXPECT_FALSE(rows[1].Sub);
  EXPECT_TRUE(rows[2].Name.endsWith("+NotoSansMath-Regular"));
  EXPECT_TRUE(rows[2].Sub);

  const QString text = PdfToText(pdf);
  EXPECT_TRUE(text.contains(latin)) << text.toStdString();
  EXPECT_TRUE(text.contains(otf)) << text.toStdString();
  EXPECT_TRUE(text.contains(beyond)) << text.toStdString();

  // The subset programs pass ots-sanitize as qpdf extracts them.
  auto reloaded = TpdfDocument::LoadFromBytes(pdf);
  for (TpdfWriterFont *f : {dejavu, math}) {
    // After Finish the font still answers with the number it was written under in doc. Using it on
    // the reloaded file works because saving keeps object numbers.
    const TWritten w = Inspect(reloaded.get(), f->ObjectNumber(&doc));
    const QByteArray program = QpdfStream(pdf, w.ProgramNum);
    ASSERT_FALSE(program.isEmpty());
    // Few glyphs are used, so a program of half the original size or more would mean the outlines
    // were not really dropped.
    EXPECT_LT(program.size(), f->Font()->Data().size() / 2);
    EXPECT_TRUE(OtsAccepts(program, &report)) << report.constData();
  }
  const TWritten otfWritten = Inspect(reloaded.get(), nimbus->ObjectNumber(&doc));
  EXPECT_EQ(otfWritten.Program->Dict()->NameValue("Subtype"), "OpenType");
  EXPECT_EQ(QpdfStream(pdf, otfWritten.ProgramNum), nimbus->Font()->Data());
}

TEST(PdfWriterFontsPeers, CollectionFacesBecomeSingleFonts)
{
  const QString python = FontToolsPython();
  if (python.isEmpty() || !HavePeers() || !QFile::exists(kDejaVuSerif))
    GTEST_SKIP() << "fontTools, the peers or the DejaVu fonts are missing";
  // Face 0: DejaVu Sans that forbids subsetting; face 1: DejaVu Serif as it is.
  QTemporaryDir dir;
  const QString ttc = dir.filePath("pair.ttc");
  int rc = 0;
  QByteArray err;
  // Setting fsType to 0x0100 on the first face makes the writer embed it whole, while the second
  // face keeps its rights and is subset. One collection thus exercises both paths.
  RunPython(python, R"(
import sys
from fontTools.ttLib import TTFont
from fontTools.ttLib.ttCollection import TTCollection
a, b = TTFont(sys.argv[1]), TTFont(sys.argv[2])
a['OS/2'].fsType = 0x0100
c = TTCollection()
c.fonts = [a, b]
c.save(sys.argv[3])
)",
            {kDejaVu, kDejaVuSerif, ttc}, rc, &err);
  ASSERT_EQ(rc, 0) << err.constData();

  TpdfDocument doc;
  TpdfWriterFonts fonts;
  TpdfWriterFont *whole = fonts.FromFile(ttc, 0);
  TpdfWriterFont *serif = fonts.FromFile(ttc, 1);
  // Guards the setup: if the bit were lost, the first face would be subset and the checks for a
  // complete face would test the wrong path.
  ASSERT_FALSE(whole->Font()->CanSubset());
  EXPECT_EQ(serif->Font()->PostScriptName(), "DejaVuSerif");
  const QByteArray pdf = PageWith(doc, fonts, {{whole, "Ganz eingebettet"}, {serif, "Teilmenge"}});
  QByteArray report;
  EXPECT_TRUE(QpdfCheck(pdf, &report)) << report.constData();
  const auto rows = PdfFonts(pdf);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].Emb && rows[0].Uni && rows[1].Emb && rows[1].Sub);
  const QString text = PdfToText(pdf);
  EXPECT_TRUE(text.contains("Ganz eingebettet") && text.contains("Teilmenge")) << text.toStdString();

  auto reloaded = TpdfDocument::LoadFromBytes(pdf);
  const QByteArray program = QpdfStream(pdf, Inspect(reloaded.get(), whole->ObjectNumber(&doc)).ProgramNum);
  // The face is cut out of its collection: a single font with all its glyphs and tables.
  ASSERT_FALSE(program.startsWith("ttcf"));
  // Parsing the program with index 0 shows that it stands alone. Equal glyph and table counts show
  // that nothing of the face was left behind in the collection.
  TpdfTrueType cut(program, 0);
  EXPECT_EQ(cut.PostScriptName(), "DejaVuSans");
  EXPECT_EQ(cut.NumGlyphs(), whole->Font()->NumGlyphs());
  EXPECT_EQ(cut.Tables().size(), whole->Font()->Tables().size());
  EXPECT_TRUE(OtsAccepts(program, &report)) << report.constData();
  rc = 0;
  // With checkChecksums=2 fontTools raises an error on a wrong table checksum instead of warning,
  // so such a mismatch ends in a nonzero exit code.
  const QByteArray check = RunPython(python, R"(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1], checkChecksums=2)
print(f['OS/2'].fsType, len(f.getGlyphOrder()))
)",
                                     {WriteTemp("cut.ttf", program)}, rc, &err);
  EXPECT_EQ(rc, 0) << err.constData();
  // 256 is the 0x0100 set above: cutting out the face must carry its licence bits along unchanged.
  EXPECT_EQ(check.trimmed(), "256 " + QByteArray::number(whole->Font()->NumGlyphs()));
  const QByteArray subset = QpdfStream(pdf, Inspect(reloaded.get(), serif->ObjectNumber(&doc)).ProgramNum);
  EXPECT_TRUE(OtsAccepts(subset, &report)) << report.constData();
}
