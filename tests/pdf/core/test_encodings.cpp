// Glyph names, simple-font encodings and CMap programs.
#include "pdf/core/kivPdf.CMap.h"
#include "pdf/core/kivPdf.Encoding.h"
#include "pdf/core/kivPdf.GlyphList.h"
#include "pdf/core/kivPdf.Objects.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kivPdf;

namespace {

// Both tables must rise strictly in strcmp order, which also rules out duplicate names. An entry
// added out of byte order could be missed by a binary search.
TEST(PdfGlyphList, TablesHaveTheirPublishedSizeAndAreSortedForBinarySearch)
{
  const auto agl = PdfAdobeGlyphList();
  const auto zapf = PdfZapfDingbatsGlyphList();
  ASSERT_EQ(agl.size(), 4281u);
  ASSERT_EQ(zapf.size(), 201u);
  int multi = 0;
  for (size_t i = 0; i < agl.size(); ++i) {
    // Counts UTF-16 code units, so the total of 81 covers entries whose text is longer than one
    // unit.
    if (QString::fromUtf16(agl[i].Text).size() >= 2)
      ++multi;
    if (i > 0) {
      EXPECT_LT(std::strcmp(agl[i - 1].Name, agl[i].Name), 0) << agl[i].Name;
    }
  }
  EXPECT_EQ(multi, 81);
  for (size_t i = 0; i < zapf.size(); ++i) {
    EXPECT_EQ(QString::fromUtf16(zapf[i].Text).size(), 1);
    if (i > 0) {
      EXPECT_LT(std::strcmp(zapf[i - 1].Name, zapf[i].Name), 0);
    }
  }
}

// The rows pin down how a name is taken apart. Anything from the first dot on is dropped, so
// "A.swash" gives "A" and ".notdef" nothing. Underscores separate parts that are looked up singly,
// and unknown parts vanish: "A_nosuch_B" gives "AB". After "uni" the digits are read in groups of
// four, and a surrogate group is left out: 0041, D800, 0042 gives "AB". The "u" form refuses
// surrogates and values above 10FFFF.
TEST(PdfGlyphList, NamesMapToUnicode)
{
  const struct {
    const char *Name;
    QString Text;
  } cases[] = {
      {"A", "A"},
      {"A.swash", "A"},
      {".notdef", ""},
      {".sc", ""},
      {"", ""},
      {"f_f_i", "ffi"},
      {"Euro", QString(QChar(0x20AC))},
      {"uni00410042", "AB"},
      {"uni0041", "A"},
      {"uni004", ""},
      {"uniD800", ""},
      {"uni0041D8000042", "AB"},
      {"u1F600", QString::fromUcs4(U"\U0001F600", 1)},
      {"u0041", "A"},
      {"u110000", ""},
      {"uD800", ""},
      {"uXYZ1", ""},
      {"a12", QString(QChar(0x261E))},
      {"a1", QString(QChar(0x2701))},
      {"nosuchglyph", ""},
      {"A_nosuch_B", "AB"},
      {"dalethatafpatah", QString::fromUtf16(u"\x05D3\x05B2")},
  };
  for (const auto &c : cases)
    EXPECT_EQ(PdfGlyphNameToUnicode(QString::fromLatin1(c.Name)), c.Text) << c.Name;
  // the lookup is case-sensitive: "a" and "A" are different glyphs, "EURO" is none
  EXPECT_EQ(PdfGlyphNameToUnicode("a"), "a");
  EXPECT_EQ(PdfGlyphNameToUnicode("EURO"), "");
}

TEST(PdfEncoding, BaseEncodingNames)
{
  TpdfBaseEncoding b = TpdfBaseEncoding::beNone;
  EXPECT_TRUE(PdfBaseEncodingFromName("WinAnsiEncoding", b));
  EXPECT_EQ(b, TpdfBaseEncoding::beWinAnsi);
  EXPECT_TRUE(PdfBaseEncodingFromName("MacRomanEncoding", b));
  EXPECT_EQ(b, TpdfBaseEncoding::beMacRoman);
  // The expert encoding is accepted as a known name but falls back to the standard table.
  EXPECT_TRUE(PdfBaseEncodingFromName("MacExpertEncoding", b));
  EXPECT_EQ(b, TpdfBaseEncoding::beStandard);
  // Preset to a value none of the earlier calls returned, so the last check shows that a failed
  // lookup leaves the output argument untouched.
  b = TpdfBaseEncoding::beZapf;
  EXPECT_FALSE(PdfBaseEncodingFromName("winansiencoding", b));
  EXPECT_FALSE(PdfBaseEncodingFromName("Identity-H", b));
  EXPECT_EQ(b, TpdfBaseEncoding::beZapf);
}

// One object is initialised again and again, so the test also shows that Init replaces the whole
// table: code 128 goes from "Euro" to "Adieresis" to empty.
TEST(PdfEncoding, BuiltInTables)
{
  TpdfSimpleEncoding e;
  e.Init(TpdfBaseEncoding::beWinAnsi);
  EXPECT_EQ(e.Names[65], "A");
  EXPECT_EQ(e.Names[128], "Euro");
  EXPECT_EQ(e.Names[160], "space");
  EXPECT_EQ(e.Names[173], "hyphen");
  EXPECT_EQ(e.Names[178], "uni00B2");
  EXPECT_EQ(e.Names[179], "uni00B3");
  EXPECT_EQ(e.Names[185], "uni00B9");
  EXPECT_EQ(e.Names[39], "quotesingle");
  for (int free : {0, 31, 127, 129, 141, 143, 144, 157})
    EXPECT_EQ(e.Names[free], "") << free;
  // "space" stands at both 32 and 160 in this encoding; the reverse lookup returns the lower code.
  EXPECT_EQ(e.Code("space"), 32);
  EXPECT_EQ(e.Code("nosuch"), -1);

  e.Init(TpdfBaseEncoding::beMacRoman);
  EXPECT_EQ(e.Names[0], "NUL");
  EXPECT_EQ(e.Names[9], "HT");
  EXPECT_EQ(e.Names[21], "onehalf");
  EXPECT_EQ(e.Names[127], "DEL");
  EXPECT_EQ(e.Names[173], "notequal");
  EXPECT_EQ(e.Names[202], "nbspace");
  EXPECT_EQ(e.Names[215], "lozenge");
  EXPECT_EQ(e.Names[219], "currency");
  EXPECT_EQ(e.Names[240], "apple");
  EXPECT_EQ(e.Names[128], "Adieresis");

  e.Init(TpdfBaseEncoding::beStandard);
  EXPECT_EQ(e.Names[39], "quoteright");
  EXPECT_EQ(e.Names[96], "quoteleft");
  EXPECT_EQ(e.Names[225], "AE");
  EXPECT_EQ(e.Names[128], "");

  // These three have no built-in names here, so Init must leave each entry empty, including those
  // filled by the standard encoding just before.
  for (TpdfBaseEncoding b : {TpdfBaseEncoding::beSymbol, TpdfBaseEncoding::beZapf, TpdfBaseEncoding::beNone}) {
    e.Init(b);
    for (const QString &n : e.Names)
      EXPECT_TRUE(n.isEmpty());
  }
}

// A number sets the current code; each name is stored there and moves the code on by one. The
// reference in between is passed over without using up a code, so "B" lands on 34 right after "A"
// on 33. Names at codes outside the table are dropped, but the code still advances.
TEST(PdfEncoding, DifferencesWalkCodesAndDropOutOfRangeNames)
{
  TpdfSimpleEncoding e;
  e.Init(TpdfBaseEncoding::beStandard);
  TpdfArray d;
  d.AddInt(32);
  d.AddName("space");
  d.AddName("A");
  d.Add(std::make_unique<TpdfRef>(5, 0)); // skipped, not resolved
  d.AddName("B");
  d.AddInt(300);
  d.AddName("Cee");
  d.AddInt(-1);
  d.AddName("Dee");
  d.AddName("E");
  e.ApplyDifferences(&d);
  EXPECT_EQ(e.Names[32], "space");
  EXPECT_EQ(e.Names[33], "A");
  EXPECT_EQ(e.Names[34], "B");
  EXPECT_EQ(e.Names[0], "E"); // -1 is dropped, then the code moves on to 0
  // The reverse lookup searches the table by name, so -1 shows that the dropped name wasn't stored
  // at some other code either.
  EXPECT_EQ(e.Code("Cee"), -1);
  EXPECT_EQ(e.Code("Dee"), -1);
  // A null array is allowed and keeps the differences applied before.
  e.ApplyDifferences(nullptr);
  EXPECT_EQ(e.Names[33], "A");
}

QString Uni(const TpdfCMap &M, uint32_t ACode)
{
  // Starts non-empty so that a failed lookup is seen to clear the output, not merely to leave it
  // alone.
  QString t = "x";
  if (!M.CodeToUnicode(ACode, t)) {
    EXPECT_TRUE(t.isEmpty());
    return "<none>";
  }
  return t;
}

// Cuts the bytes into (code, length) pairs by calling ReadCode until the end. The loop relies on
// ReadCode reporting a length of at least 1 for each input; a length of 0 would never let it
// finish.
std::vector<std::pair<uint32_t, int>> Split(const TpdfCMap &M, const QByteArray &ABytes)
{
  std::vector<std::pair<uint32_t, int>> r;
  int pos = 0;
  while (pos < ABytes.size()) {
    int len = 0;
    const uint32_t c = M.ReadCode(ABytes, pos, len);
    r.emplace_back(c, len);
    pos += len;
  }
  return r;
}

using TSplit = std::vector<std::pair<uint32_t, int>>;

// Without a code space the length comes from the bfchar source codes: if they all have one byte,
// codes are one byte long, while a mix of one and two bytes gives two.
TEST(PdfCMap, ToUnicodeWithoutCodeSpaceChoosesItsCodeLength)
{
  // The escaped literal string stands for the bytes 00 62, so a destination may be written in
  // parentheses as well as in hex.
  auto single = TpdfCMap::Parse("2 beginbfchar <41> <0061> <42> (\\000b) endbfchar");
  EXPECT_EQ(Split(*single, "AB"), (TSplit{{0x41, 1}, {0x42, 1}}));
  EXPECT_EQ(Uni(*single, 0x41), "a");
  EXPECT_EQ(Uni(*single, 0x42), "b");
  EXPECT_TRUE(single->HasUnicode());

  auto wide = TpdfCMap::Parse("2 beginbfchar <41> <0061> <0100> <0062> endbfchar");
  // With two-byte codes, the entry written as <41> is reached through the bytes 00 41.
  EXPECT_EQ(Split(*wide, QByteArray("\x01\x00\x00\x41", 4)), (TSplit{{0x100, 2}, {0x41, 2}}));

  auto ranges = TpdfCMap::Parse("1 beginbfrange <20> <7E> <0020> endbfrange");
  // A one-byte bfrange alone doesn't switch to one-byte codes: "AB" is read as the single code
  // 0x4142.
  EXPECT_EQ(Split(*ranges, "AB"), (TSplit{{0x4142, 2}}));

  auto empty = TpdfCMap::Parse("");
  EXPECT_FALSE(empty->HasUnicode());
  // Even an empty program gets a default two-byte range, so ReadCode has a length to work with.
  EXPECT_EQ(empty->CodeRanges().size(), 1u);
  EXPECT_EQ(empty->CodeRanges()[0].Bytes, 2);
}

TEST(PdfCMap, MixedCodeSpaceSplitsByRanges)
{
  auto m = TpdfCMap::Parse("2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange");
  // 41 lies in the one-byte range, whereas 81 only fits as the first byte of a two-byte code and
  // so takes 40 along.
  EXPECT_EQ(Split(*m, QByteArray("\x41\x81\x40", 3)), (TSplit{{0x41, 1}, {0x8140, 2}}));
  // 81 as the last byte can't complete its two-byte code and falls back to a length of 1.
  EXPECT_EQ(Split(*m, QByteArray("\x41\x81", 2)), (TSplit{{0x41, 1}, {0x81, 1}}));
  // a byte in no range still moves on by the shortest code length
  EXPECT_EQ(Split(*m, QByteArray("\xF0\x41", 2)), (TSplit{{0xF0, 1}, {0x41, 1}}));
  int len = 0;
  auto two = TpdfCMap::Parse("1 begincodespacerange <0000> <FFFF> endcodespacerange");
  // The reported length can exceed the bytes left: one byte is available, yet the only range asks
  // for two. Callers must compare their position with the size by "less than", as Split does.
  EXPECT_EQ(two->ReadCode(QByteArray("\x12", 1), 0, len), 0x12u);
  EXPECT_EQ(len, 2);
}

// A bfrange with one destination counts up from it, so 0x12 gives 0x41 + 2, "C". With an array
// each code takes its own element, and the 5 at the second place leaves 0x21 unmapped without
// shifting the "C" for 0x22.
TEST(PdfCMap, BfRangesAndArrays)
{
  auto m = TpdfCMap::Parse("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                           "/CMapName /Test-UCS def\n"
                           "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                           "3 beginbfrange\n<0010> <0012> <0041>\n<0020> <0022> [<0041> 5 <0043>]\n"
                           "<0030> <002F> <0058>\nendbfrange\n"
                           "1 beginbfchar <0011> /Zed endbfchar\n"
                           "endcmap CMapName currentdict /CMap defineresource pop end end");
  EXPECT_EQ(m->Name(), "Test-UCS");
  EXPECT_EQ(Uni(*m, 0x10), "A");
  EXPECT_EQ(Uni(*m, 0x11), "Zed"); // a single mapping wins over a range
  EXPECT_EQ(Uni(*m, 0x12), "C");
  EXPECT_EQ(Uni(*m, 0x20), "A");
  EXPECT_EQ(Uni(*m, 0x21), "<none>");
  EXPECT_EQ(Uni(*m, 0x22), "C");
  EXPECT_EQ(Uni(*m, 0x30), "<none>"); // hi < lo is ignored
  EXPECT_EQ(Uni(*m, 0x13), "<none>");
  // the last code unit counts up, with a surrogate pair kept in front
  auto s = TpdfCMap::Parse("1 beginbfrange <01> <03> <D83DDE00> endbfrange");
  // Code 2 is one past the start, so DE00 becomes DE01 behind the unchanged D83D, which is
  // U+1F601.
  EXPECT_EQ(Uni(*s, 2), QString::fromUcs4(U"\U0001F601", 1));
}

TEST(PdfCMap, CidRangesUseCmapAndWMode)
{
  auto m = TpdfCMap::Parse("/CMapName /Test-V def /WMode 1 def\n"
                           "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                           "1 begincidrange <0100> <01FF> 1000 endcidrange\n"
                           "1 begincidchar <0150> 7 endcidchar\n"
                           "1 begincidrange <0150> 5 6 endcidrange\n");
  EXPECT_TRUE(m->Vertical());
  EXPECT_FALSE(m->IsIdentity());
  EXPECT_EQ(m->CodeToCid(0x100), 1000u);
  // 0x150 is 0x50 = 80 past the start of the first range, hence 1000 + 80. The later cidchar for
  // the same code loses, unlike bfchar, which beats a range.
  EXPECT_EQ(m->CodeToCid(0x150), 1080u); // first range in order wins
  EXPECT_EQ(m->CodeToCid(0x50), 0u);
  // The cidchar is kept as a range of its own, which makes two with the cidrange.
  EXPECT_EQ(m->CidRanges().size(), 2u); // the malformed triple is skipped
  EXPECT_FALSE(m->HasUnicode());

  // Taking over Identity-H through usecmap is enough to make a map an identity; another predefined
  // name isn't.
  auto ident = TpdfCMap::Parse("/Identity-H usecmap");
  EXPECT_TRUE(ident->IsIdentity());
  EXPECT_EQ(ident->CodeToCid(0x1234), 0x1234u);
  auto other = TpdfCMap::Parse("/UniJIS-UCS2-H usecmap");
  EXPECT_FALSE(other->IsIdentity());
  auto h = TpdfCMap::CreateIdentity(false);
  auto v = TpdfCMap::CreateIdentity(true);
  EXPECT_EQ(h->Name(), "Identity-H");
  EXPECT_EQ(v->Name(), "Identity-V");
  EXPECT_TRUE(v->Vertical());
  int len = 0;
  EXPECT_EQ(h->ReadCode(QByteArray("\x12\x34", 2), 0, len), 0x1234u);
  EXPECT_EQ(len, 2);
  auto noRanges = TpdfCMap::Parse("/WMode 2 def");
  // Of the modes tried here, 1 switches to vertical writing and 2 does not.
  EXPECT_FALSE(noRanges->Vertical());
  // Without any CID ranges the code itself is the CID; once ranges exist, a code outside them
  // gives 0, as for 0x50 above.
  EXPECT_EQ(noRanges->CodeToCid(77), 77u);
}

// Each program breaks off or goes wrong inside a section: an open array, a missing destination,
// half a range, a name without a value.
TEST(PdfCMap, TruncatedProgramsEndCleanly)
{
  for (const char *text : {"1 beginbfrange <00> <05> [<0041> <0042>", "1 beginbfchar <41>", "begincodespacerange <00>",
                           "/CMapName", "1 begincidrange <00> <10>", "beginbfrange <01> <02> [ ] <03>"}) {
    std::unique_ptr<TpdfCMap> m;
    try {
      m = TpdfCMap::Parse(text);
    } catch (const EpdfError &) {
      continue; // a lexer error may pass on; what matters is that nothing hangs or crashes
    }
    // Stops the test before the next line would dereference a null map.
    ASSERT_TRUE(m) << text;
    // A map that did come back must have at least one code range, even where its own code space
    // section was cut off.
    EXPECT_FALSE(m->CodeRanges().empty()) << text;
  }
}

} // namespace
