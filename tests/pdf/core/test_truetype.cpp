// sfnt parsing and subsetting: hand-made fonts for the edge cases, a real TrueType font checked
// against fontTools, and subsets judged by ots-sanitize and fontTools.
#include "pdf/core/FontTestUtil.h"
#include "pdf/core/kivPdf.TrueType.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace kivPdf;
using namespace FontTest;

namespace {

// Only the two PdfTrueTypePeers tests read this file, and both skip when it is absent. The other
// tests build their fonts in memory.
const QString kLiberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// Copies the 258 standard Macintosh glyph names in their fixed order. A format 2 post table refers
// to these by index and stores only other names as strings.
QStringList MacNames()
{
  QStringList r;
  for (int i = 0; i < 258; ++i)
    r << QString::fromLatin1(TpdfTrueType::MacGlyphNames()[i]);
  return r;
}

// A font of ANum glyphs whose glyph i has AGlyphs[i] as its glyf data (short loca).
TSfnt GlyphFont(const std::vector<QByteArray> &AGlyphs, int ALocFormat = 0)
{
  TSfnt f;
  const int n = static_cast<int>(AGlyphs.size());
  // With 1000 units per em, advances in font units equal advances in thousandths, which keeps the
  // expected numbers in the tests simple.
  f.Tables["head"] = Head(1000, ALocFormat);
  f.Tables["hhea"] = Hhea(800, -200, n);
  f.Tables["maxp"] = Maxp(n);
  std::vector<std::pair<int, int>> metrics;
  QByteArray glyf, loca;
  for (int i = 0; i < n; ++i) {
    // Glyph i gets advance 500 + i and left side bearing 10 + i, so a mix-up between neighbouring
    // glyphs changes the result.
    metrics.push_back({500 + i, 10 + i});
    // The offset is noted before the glyph's bytes are appended, so it marks the glyph's start.
    // The short format stores half the offset: a 19-byte SimpleGlyph is padded to 20, so glyph 1
    // gets the entry 10.
    ALocFormat ? U32(loca, static_cast<uint32_t>(glyf.size())) : U16(loca, static_cast<int>(glyf.size() / 2));
    glyf.append(AGlyphs[i]);
    // Padding keeps the offsets even, without which halving them for the short loca would lose a
    // byte. It also counts towards the glyph's length, since that is the difference of two loca
    // entries.
    while (glyf.size() % 4)
      glyf.append('\0');
  }
  // loca needs one entry more than there are glyphs, because glyph i ends where entry i + 1
  // points. An empty glyph shows as two equal entries.
  ALocFormat ? U32(loca, static_cast<uint32_t>(glyf.size())) : U16(loca, static_cast<int>(glyf.size() / 2));
  f.Tables["hmtx"] = Hmtx(metrics);
  f.Tables["glyf"] = glyf;
  f.Tables["loca"] = loca;
  // Version 3 is the post table without glyph names, and its header alone is 32 bytes. Tests that
  // look up names replace the table.
  QByteArray post(32, '\0');
  Set16(post, 0, 3);
  f.Tables["post"] = post;
  return f;
}

// Builds a 19-byte glyph with a single point. ATag goes into the bounding box and the coordinates,
// so glyphs with different tags differ in their bytes and a swapped glyph shows up in a
// comparison.
QByteArray SimpleGlyph(int ATag)
{
  QByteArray g;
  U16(g, 1);         // one contour
  for (int i = 0; i < 4; ++i)
    U16(g, ATag);    // bounding box
  U16(g, 0);         // end point of the contour
  U16(g, 0);         // no instructions
  g.append('\x01');  // on curve, short vectors neither
  // The flag byte has neither the short nor the repeat bits set, so x and y each take a full
  // 16-bit word.
  U16(g, ATag);
  U16(g, ATag);
  return g;
}

// Builds a glyph that only refers to other glyphs; the contour count of -1 marks it as composite.
// The component numbers are not checked, so a test can make a glyph refer to itself.
QByteArray CompositeGlyph(const std::vector<int> &AComponents)
{
  QByteArray g;
  U16(g, -1);
  for (int i = 0; i < 4; ++i)
    U16(g, 0);
  for (size_t i = 0; i < AComponents.size(); ++i) {
    // The flag 0x0020 says that another record follows, and a reader walks on until it is clear.
    // For {7, 9} the flags are 0x0029 and then 0x0009.
    const bool more = i + 1 < AComponents.size();
    U16(g, 0x0001 | 0x0008 | (more ? 0x0020 : 0)); // word arguments, one scale
    U16(g, AComponents[i]);
    U16(g, 10);
    U16(g, 20);
    // 0x4000 is 1.0 in 2.14 fixed point. Flag 0x0008 announces this word, which makes a record 10
    // bytes long; a reader that did not skip it would take the scale for the next record's flags.
    U16(g, 0x4000);
  }
  return g;
}

// Adds up the data as big-endian 32-bit words, wrapping at 2^32 as the sfnt checksum does.
uint32_t FileChecksum(const QByteArray &A)
{
  uint32_t sum = 0;
  for (qsizetype i = 0; i < A.size(); i += 4) {
    uint32_t w = 0;
    // Bytes beyond the end count as zero, so a tail of 01 02 is added as 0x01020000.
    for (int k = 0; k < 4; ++k)
      w = (w << 8) | (i + k < A.size() ? static_cast<uint8_t>(A[i + k]) : 0);
    sum += w;
  }
  return sum;
}

// Parses face 0 and returns the message of the font error, or an empty string when the font loads.
// An exception of another type passes through and fails the calling test.
QString ErrorOf(const QByteArray &AData)
{
  try {
    TpdfTrueType t(AData, 0);
  } catch (const EpdfFontError &e) {
    return e.Message();
  }
  return QString();
}

TEST(PdfTrueType, DamagedFilesRaiseTheirMessages)
{
  // The sfnt header takes 12 bytes, so 11 is the longest input that cannot hold one.
  EXPECT_EQ(ErrorOf(QByteArray(11, '\0')), "Schriftdatei ist zu kurz.");
  TSfnt f = GlyphFont({SimpleGlyph(1)});
  f.Tables.erase("maxp");
  EXPECT_EQ(ErrorOf(f.Build()), "Keine TrueType/OpenType-Schrift (head/hhea/maxp fehlen).");
  f = GlyphFont({SimpleGlyph(1)});
  // post would follow maxp in the file. Left in place, its bytes would be there for the read of
  // numGlyphs at offset 4, and nothing would run past the end.
  f.Tables.erase("post");
  f.Tables["maxp"] = f.Tables["maxp"].left(4); // the last table of the file, cut before numGlyphs
  EXPECT_EQ(ErrorOf(f.Build()), "Schriftdaten beschädigt (Lesen hinter dem Ende).");
  // a directory entry pointing past the end is skipped, so head is then missing
  f = GlyphFont({SimpleGlyph(1)});
  QByteArray data = f.Build();
  // The table directory comes before the table data, so the first match is the tag in the
  // directory record. Its checksum, offset and length follow at +4, +8 and +12.
  const int rec = static_cast<int>(data.indexOf("head"));
  // This overwrites the upper half of the length, which makes head claim about 2 GB.
  Set16(data, rec + 12, 0x7FFF);
  EXPECT_EQ(ErrorOf(data), "Keine TrueType/OpenType-Schrift (head/hhea/maxp fehlen).");
  // a huge table count simply runs into the end of the data
  data = f.Build();
  // Bytes 4 and 5 of the header hold the number of tables. 65535 records of 16 bytes would need
  // about 1 MB, far more than this font has.
  Set16(data, 4, 0xFFFF);
  EXPECT_EQ(ErrorOf(data), "Schriftdaten beschädigt (Lesen hinter dem Ende).");
}

TEST(PdfTrueType, CollectionFacesAndOutOfRangeIndex)
{
  // The two faces differ only in their names, so the family name tells which one was parsed.
  auto face = [](const QString &AFamily) {
    TSfnt f = GlyphFont({SimpleGlyph(1), SimpleGlyph(2)});
    f.Tables["name"] = Name({{1, AFamily}, {2, "Regular"}, {4, AFamily + " Regular"}, {6, AFamily + "-PS"}});
    return f.Build();
  };
  const QByteArray a = face("First");
  const QByteArray b = face("Second");
  // The collection header is the tag, the version, the face count and two offsets: 4 + 4 + 4 + 8 =
  // 20 bytes. The first face therefore starts at 20 and the second right after it.
  QByteArray ttc("ttcf");
  U32(ttc, 0x00010000);
  U32(ttc, 2);
  U32(ttc, 20);
  U32(ttc, 20 + static_cast<uint32_t>(a.size()));
  // the faces' table offsets count from the start of the collection
  auto shifted = [](QByteArray AFace, uint32_t ABase) {
    const int n = (static_cast<uint8_t>(AFace[4]) << 8) | static_cast<uint8_t>(AFace[5]);
    for (int i = 0; i < n; ++i) {
      // Records are 16 bytes long and start after the 12-byte header, with the table offset 8
      // bytes in. For the first record that is byte 20 of the face.
      const int at = 12 + 16 * i + 8;
      uint32_t off = 0;
      for (int k = 0; k < 4; ++k)
        off = (off << 8) | static_cast<uint8_t>(AFace[at + k]);
      off += ABase;
      for (int k = 0; k < 4; ++k)
        AFace[at + k] = static_cast<char>(off >> (24 - 8 * k));
    }
    return AFace;
  };
  ttc += shifted(a, 20) + shifted(b, 20 + static_cast<uint32_t>(a.size()));
  EXPECT_EQ(TpdfTrueType::CollectionCount(ttc), 2);
  // A plain font file counts as a collection of one.
  EXPECT_EQ(TpdfTrueType::CollectionCount(a), 1);
  EXPECT_EQ(TpdfTrueType(ttc, 1).Family(), "Second");
  // An index outside the collection, too high or negative, falls back to the first face instead of
  // raising an error.
  EXPECT_EQ(TpdfTrueType(ttc, 5).Family(), "First");
  EXPECT_EQ(TpdfTrueType(ttc, -1).Family(), "First");
  const TpdfTrueType second(ttc, 1);
  EXPECT_EQ(second.Subfamily(), "Regular");
  EXPECT_EQ(second.FullName(), "Second Regular");
  EXPECT_EQ(second.PostScriptName(), "Second-PS");
  EXPECT_EQ(second.NumGlyphs(), 2);
}

TEST(PdfTrueType, SymbolCmapAndPostNames)
{
  TSfnt f = GlyphFont({SimpleGlyph(1), SimpleGlyph(2), SimpleGlyph(3), SimpleGlyph(4)});
  // The delta sends 0xF041 to glyph 3 and 0xF042 to glyph 4, while the font has only glyphs 0 to
  // 3.
  f.Tables["cmap"] = Cmap({{3, 0, CmapFormat4({{0xF041, 0xF042, 3 - 0xF041}})}});
  f.Tables["post"] = PostFormat2({".notdef", "space", "Euro", "A"}, MacNames());
  Set16(f.Tables["post"], 0, 2);
  TpdfTrueType t(f.Build(), 0);
  EXPECT_TRUE(t.SymbolCmap());
  // A symbol map places its characters at 0xF000 plus the byte code, so the plain code 0x41 has to
  // reach the same glyph as 0xF041.
  EXPECT_EQ(t.GlyphIndex(0x41), 3);
  EXPECT_EQ(t.GlyphIndex(0xF041), 3);
  EXPECT_EQ(t.GlyphIndex(0x42), 4); // beyond numGlyphs, but a character map is taken as it stands
  EXPECT_EQ(t.GlyphByName("Euro"), 2);
  EXPECT_EQ(t.GlyphByName("A"), 3);
  // An unknown name gives 0, the number of .notdef, so callers have to read 0 as not found.
  EXPECT_EQ(t.GlyphByName("nosuch"), 0);
  const QHash<uint16_t, uint32_t> u = t.GlyphToUnicode();
  EXPECT_EQ(u.value(3), 0x41u); // from the post name, not 0xF041
  EXPECT_EQ(u.value(2), 0x20ACu);
  EXPECT_EQ(u.value(1), 0x20u);
  // Glyph 0 stands for missing characters and gets no Unicode value.
  EXPECT_FALSE(u.contains(0));
}

TEST(PdfTrueType, PreferredSubtableAndFormat4Limits)
{
  TSfnt f = GlyphFont({SimpleGlyph(1), SimpleGlyph(2), SimpleGlyph(3)});
  // Code 0x41 leads to glyph 1 in (1, 0) and (3, 1) but to glyph 2 in (3, 10), so the result tells
  // which subtable was used. The (1, 0) subtable is format 0: 6 header bytes and 256 glyph bytes
  // make the length 262.
  f.Tables["cmap"] = Cmap({
      {1, 0, [] { QByteArray s; U16(s, 0); U16(s, 262); U16(s, 0); s.append(QByteArray(256, '\x01')); return s; }()},
      {3, 1, CmapFormat4({{0x41, 0x41, 1 - 0x41}, {0xFFF0, 0xFFFF, 2 - 0xFFF0}})},
      {3, 10, CmapFormat12({{0x41, 0x41, 2}, {0x1F600, 0x1F601, 1}})},
  });
  TpdfTrueType t(f.Build(), 0);
  EXPECT_FALSE(t.SymbolCmap());
  EXPECT_EQ(t.GlyphIndex(0x41), 2);      // the (3, 10) subtable wins
  // The group starts with 0x1F600 at glyph 1, so the next code gets glyph 2. Codes above 0xFFFF
  // cannot be expressed in a format 4 subtable.
  EXPECT_EQ(t.GlyphIndex(0x1F601), 2);
  EXPECT_EQ(t.GlyphIndex(0x42), 0);
  // The start value 99 matches no expected glyph, so a lookup that leaves g alone is noticed.
  uint16_t g = 99;
  EXPECT_TRUE(t.CmapLookup(3, 1, 0x41, g));
  EXPECT_EQ(g, 1);
  EXPECT_TRUE(t.CmapLookup(3, 1, 0xFFF0, g));
  EXPECT_EQ(g, 2);
  EXPECT_TRUE(t.CmapLookup(3, 1, 0xFFFE, g));
  EXPECT_FALSE(t.CmapLookup(3, 1, 0xFFFF, g)); // the last code of a segment ending at 0xFFFF is never mapped
  // A failed lookup also resets the result to 0; the successful lookup before it had left another
  // glyph number in g.
  EXPECT_EQ(g, 0);
  EXPECT_TRUE(t.CmapLookup(1, 0, 0x20, g));
  EXPECT_EQ(g, 1);
  EXPECT_TRUE(t.HasCmap(3, 1));
  EXPECT_FALSE(t.HasCmap(3, 0));
  // Asking for a subtable the font lacks fails and does not fall back to another one, unlike
  // GlyphIndex, which picks the subtable itself.
  EXPECT_FALSE(t.CmapLookup(0, 3, 0x41, g));
}

TEST(PdfTrueType, MetricsAndStyle)
{
  TSfnt f = GlyphFont({SimpleGlyph(1), SimpleGlyph(2), SimpleGlyph(3)});
  // Only two full metrics are declared for three glyphs, which leaves glyph 2 without an advance
  // of its own.
  f.Tables["hhea"] = Hhea(801, -199, 2);
  f.Tables["hmtx"] = Hmtx({{600, 1}, {700, 2}});
  f.Tables["OS/2"] = Os2(700, 0x0004);
  f.Tables["post"] = QByteArray(32, '\0');
  Set16(f.Tables["post"], 0, 3);
  // The upper word holds -12 and the lower word 0x8000 adds 0.5, which gives -11.5. Negative 16.16
  // values need the whole part rounded down, not towards zero.
  Set16(f.Tables["post"], 4, -12); // italic angle -11.5 as 16.16
  Set16(f.Tables["post"], 6, 0x8000);
  // The fixed pitch field is 32 bits wide at offset 12, so a 1 in its lower word sets it.
  Set16(f.Tables["post"], 14, 1);
  TpdfTrueType t(f.Build(), 0);
  EXPECT_EQ(t.Advance(0), 600);
  EXPECT_EQ(t.Advance(1), 700);
  EXPECT_EQ(t.Advance(2), 700); // beyond numberOfHMetrics: the last advance
  EXPECT_DOUBLE_EQ(t.Advance1000(1), 700.0);
  EXPECT_EQ(t.Ascender(), 801);
  EXPECT_EQ(t.Descender(), -199);
  // 801 x 0.7 is 560.7, which rounds to 561. The x-height below is half the ascender.
  EXPECT_EQ(t.CapHeight(), 561);  // ascender x 0.7 when the table has none
  EXPECT_EQ(t.XHeight(), 400);    // 400.5 rounds to even
  EXPECT_EQ(t.Weight(), 700);
  EXPECT_TRUE(t.IsBold());
  EXPECT_DOUBLE_EQ(t.ItalicAngle(), -11.5);
  EXPECT_TRUE(t.IsItalic());
  EXPECT_TRUE(t.FixedPitch());
  EXPECT_EQ(t.XMin(), -50);
  EXPECT_EQ(t.YMax(), 900);

  // Without these tables the getters have to fall back to defaults instead of failing: weight 400,
  // upright, and a fixed advance.
  f.Tables.erase("hmtx");
  f.Tables.erase("OS/2");
  f.Tables.erase("post");
  TpdfTrueType noMetrics(f.Build(), 0);
  EXPECT_EQ(noMetrics.Advance(1), 500); // half the em
  EXPECT_EQ(noMetrics.Weight(), 400);
  EXPECT_FALSE(noMetrics.IsBold());
  EXPECT_FALSE(noMetrics.IsItalic());

  // The two rights are read from separate bits: 0x0002 bars embedding and 0x0100 bars subsetting.
  // 0x0302 contains both bits, so both answers are false.
  const struct {
    int FsType;
    bool Embed, Subset;
  } rights[] = {{0x0000, true, true}, {0x0002, false, true}, {0x0004, true, true},
                {0x0008, true, true}, {0x0100, true, false}, {0x0302, false, false}};
  for (const auto &r : rights) {
    TSfnt g = GlyphFont({SimpleGlyph(1)});
    g.Tables["OS/2"] = Os2(400, r.FsType);
    TpdfTrueType t2(g.Build(), 0);
    EXPECT_EQ(t2.CanEmbed(), r.Embed) << r.FsType;
    EXPECT_EQ(t2.CanSubset(), r.Subset) << r.FsType;
  }
}

TEST(PdfTrueType, SubsetKeepsComponentsAtTheirNumbers)
{
  // Each glyph carries its own number as tag, so the comparison at the end notices data stored
  // under the wrong number.
  std::vector<QByteArray> glyphs;
  for (int i = 0; i < 12; ++i)
    glyphs.push_back(SimpleGlyph(i));
  // Asking for glyph 5 pulls in 7 and 9, and 9 in turn pulls in 11. Components have to be followed
  // through several levels.
  glyphs[5] = CompositeGlyph({7, 9});
  glyphs[9] = CompositeGlyph({9, 11}); // refers to itself: must not loop
  glyphs[4] = QByteArray();            // an empty glyph
  TSfnt f = GlyphFont(glyphs);
  f.Tables["name"] = Name({{1, "Sub"}});
  TpdfTrueType t(f.Build(), 0);
  const QByteArray cmap = Cmap({{3, 1, CmapFormat4({{0x41, 0x41, 5 - 0x41}})}});
  // Glyph 300 does not exist in this font of 12 and must be ignored. The empty last argument
  // leaves the advances as they are.
  const QByteArray sub = t.Subset({5, 4, 300}, cmap, {});
  // The checksum adjustment in head is defined so that the whole file adds up to this constant. A
  // table changed after the adjustment was computed would break the sum.
  EXPECT_EQ(FileChecksum(sub), 0xB1B0AFBAu);
  TpdfTrueType s(sub, 0);
  EXPECT_EQ(s.NumGlyphs(), 12);
  EXPECT_EQ(s.GlyphIndex(0x41), 5);
  EXPECT_EQ(s.Family(), "Sub");
  // Glyphs keep their numbers and dropped ones become empty, which is why component references and
  // the character map need no renumbering. Glyph 0 is kept without being asked for; glyph 4 was
  // asked for but has no data to begin with.
  for (int g = 0; g < 12; ++g) {
    const bool kept = g == 0 || g == 5 || g == 7 || g == 9 || g == 11;
    EXPECT_EQ(s.GlyphData(static_cast<uint16_t>(g)), kept ? t.GlyphData(static_cast<uint16_t>(g)) : QByteArray()) << g;
  }
  // The subset carries a version 3 post table of 32 bytes, that is, without glyph names.
  const QByteArray post = s.TableData("post");
  ASSERT_EQ(post.size(), 32);
  EXPECT_EQ(post.left(4), QByteArray("\x00\x03\x00\x00", 4));
  EXPECT_EQ(s.TableData("hmtx"), t.TableData("hmtx"));
  EXPECT_FALSE(s.HasTable("cvt "));
  // An empty cmap argument is allowed and yields a font without a cmap table.
  EXPECT_TRUE(t.Subset({1}, QByteArray(), {}).size() > 0);
  EXPECT_FALSE(TpdfTrueType(t.Subset({1}, QByteArray(), {}), 0).HasTable("cmap"));
}

TEST(PdfTrueType, SubsetLocaFormatFollowsTheGlyfSize)
{
  // A short loca entry reaches at most 0xFFFF x 2 = 0x1FFFE, so 0x1FFFC is the largest multiple of
  // 4 that fits. 0x20000 would need the entry 0x10000 and forces the long format.
  for (const int size : {0x1FFFC, 0x20000}) {
    QByteArray big = SimpleGlyph(1);
    big.append(QByteArray(size - big.size(), '\0'));
    // The source font needs the long loca for both sizes, because the second glyph pushes the end
    // of its glyf table past the short limit.
    TSfnt f = GlyphFont({big, SimpleGlyph(2)}, 1);
    TpdfTrueType t(f.Build(), 0);
    // With no glyphs requested only glyph 0 remains, so the new glyf table has exactly the size
    // under test.
    const QByteArray sub = t.Subset({}, QByteArray(), {});
    TpdfTrueType s(sub, 0);
    const QByteArray head = s.TableData("head");
    const bool longLoca = size > 0x1FFFC;
    // Byte 51 is the lower half of the loca format field in head. Two glyphs need three loca
    // entries: 3 x 4 = 12 bytes in the long format, 3 x 2 = 6 in the short one.
    EXPECT_EQ(head[51], longLoca ? 1 : 0) << size;
    EXPECT_EQ(s.TableData("loca").size(), longLoca ? 12 : 6) << size;
    EXPECT_EQ(s.GlyphData(0).size(), size);
    EXPECT_TRUE(s.GlyphData(1).isEmpty());
  }
}

TEST(PdfTrueType, SubsetAdvancesAndCffFaces)
{
  TSfnt f = GlyphFont({SimpleGlyph(0), SimpleGlyph(1), SimpleGlyph(2), SimpleGlyph(3)});
  f.Tables["hhea"] = Hhea(800, -200, 2);
  f.Tables["hmtx"] = Hmtx({{600, 11}, {700, 12}});
  // Glyphs past the two full metrics store only a bearing, here 13 and 14, and share the last
  // advance.
  f.Tables["hmtx"].append(QByteArray("\x00\x0D\x00\x0E", 4)); // left side bearings of glyphs 2 and 3
  TpdfTrueType t(f.Build(), 0);
  // Advances are indexed by glyph number, not by position in the glyph list, so 900 belongs to
  // glyph 1.
  TpdfTrueType s(t.Subset({1, 2}, QByteArray(), {-1, 900, -1}), 0);
  EXPECT_EQ(s.Advance(0), 600);
  EXPECT_EQ(s.Advance(1), 900);
  EXPECT_EQ(s.Advance(2), 700);  // -1 keeps the font's advance
  EXPECT_EQ(s.Advance(3), 700);  // beyond the list as well
  const QByteArray hmtx = s.TableData("hmtx");
  // With changed advances the table is written out in full, 4 bytes for each of the 4 glyphs.
  // Otherwise glyphs 2 and 3 would share an entry with glyph 1 and take over its 900. The low byte
  // of glyph g's bearing is at 4 x g + 3.
  ASSERT_EQ(hmtx.size(), 16);
  EXPECT_EQ(hmtx[7], 12);
  EXPECT_EQ(hmtx[11], 13);
  EXPECT_EQ(hmtx[15], 14);
  // Byte 35 is the low byte of the metric count in hhea, which has to grow from 2 to 4 along with
  // hmtx.
  EXPECT_EQ(static_cast<uint8_t>(s.TableData("hhea")[35]), 4);

  // The CFF table decides the kind of font even though glyf and loca are still there, and
  // subsetting then refuses.
  f.Tables["CFF "] = QByteArray("\x01\x00\x04\x01", 4);
  TpdfTrueType cff(f.Build(), 0);
  EXPECT_TRUE(cff.IsCFF());
  try {
    cff.Subset({1}, QByteArray(), {});
    FAIL() << "no error";
  } catch (const EpdfFontError &e) {
    EXPECT_EQ(e.Message(), "Teilmengen werden nur für TrueType-Umrisse erzeugt.");
  }
}

TEST(PdfTrueType, OverlappingLocaCannotBlowUpASubset)
{
  // every glyph claims the whole glyf table: the subset stops instead of growing without bound
  const int n = 2000;
  QByteArray glyf = SimpleGlyph(1);
  glyf.append(QByteArray(40000 - glyf.size(), '\0'));
  TSfnt f;
  f.Tables["head"] = Head(1000, 1);
  f.Tables["hhea"] = Hhea(800, -200, 1);
  f.Tables["maxp"] = Maxp(n);
  f.Tables["hmtx"] = Hmtx({{500, 0}});
  f.Tables["glyf"] = glyf;
  QByteArray loca;
  // Entries alternate between 0 and 40000, so even glyphs span the whole table and odd ones would
  // end before they start.
  for (int i = 0; i <= n; ++i)
    U32(loca, i % 2 ? 40000 : 0);
  f.Tables["loca"] = loca;
  TpdfTrueType t(f.Build(), 0);
  std::vector<uint16_t> all;
  // Only the even glyphs are requested: 1000 glyphs of 40000 bytes would turn a 40 KB table into
  // 40 MB.
  for (int i = 0; i < n; i += 2)
    all.push_back(static_cast<uint16_t>(i));
  EXPECT_THROW(t.Subset(all, QByteArray(), {}), EpdfFontError);
}

// --- a real font and the outside judges ---

TEST(PdfTrueTypePeers, RealFontAgreesWithFontTools)
{
  if (!QFile::exists(kLiberation))
    GTEST_SKIP() << "fonts-liberation2 is not installed";
  const QString py = FontToolsPython();
  if (py.isEmpty())
    GTEST_SKIP() << "python3-fonttools is not installed";
  int rc = 0;
  // The script prints a single JSON object. Advances form a list by glyph number, while the
  // character map has its codes as strings because JSON keys have to be strings.
  const QByteArray out = RunPython(py, R"(
import json, sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
order = f.getGlyphOrder()
cm = f.getBestCmap()
json.dump({'upem': f['head'].unitsPerEm, 'n': len(order),
  'cmap': {str(k): order.index(v) for k, v in cm.items()},
  'adv': [f['hmtx'][g][0] for g in order],
  'names': {g: i for i, g in enumerate(order)},
  'family': f['name'].getDebugName(1), 'ps': f['name'].getDebugName(6),
  'weight': f['OS/2'].usWeightClass, 'cap': f['OS/2'].sCapHeight,
  'glyf': {str(i): len(f['glyf'][g].compile(f['glyf'])) if f['glyf'][g].numberOfContours else 0 for i, g in enumerate(order[:50])}}, sys.stdout)
)", {kLiberation}, rc);
  ASSERT_EQ(rc, 0);
  const QJsonObject j = QJsonDocument::fromJson(out).object();
  auto t = TpdfTrueType::LoadFromFile(kLiberation, 0);
  EXPECT_EQ(t->UnitsPerEm(), j["upem"].toInt());
  EXPECT_EQ(t->NumGlyphs(), j["n"].toInt());
  EXPECT_EQ(t->Family(), j["family"].toString());
  EXPECT_EQ(t->PostScriptName(), j["ps"].toString());
  EXPECT_EQ(t->Weight(), j["weight"].toInt());
  EXPECT_EQ(t->CapHeight(), j["cap"].toInt());
  const QJsonObject cmap = j["cmap"].toObject();
  // Counting the differences gives one failure instead of thousands. The counter is not reset
  // between the checks, so the first check that fails makes the later ones fail too.
  int mismatches = 0;
  for (auto it = cmap.begin(); it != cmap.end(); ++it)
    mismatches += t->GlyphIndex(it.key().toUInt()) != it.value().toInt();
  EXPECT_EQ(mismatches, 0);
  // Without this an empty map would pass, as the loop would have nothing to compare.
  EXPECT_GT(cmap.size(), 2000);
  const QJsonArray adv = j["adv"].toArray();
  for (int g = 0; g < adv.size(); ++g)
    mismatches += t->Advance(static_cast<uint16_t>(g)) != adv[g].toInt();
  EXPECT_EQ(mismatches, 0);
  const QJsonObject names = j["names"].toObject();
  // Names of glyph 0 are left out because GlyphByName also returns 0 for a name it does not know.
  for (auto it = names.begin(); it != names.end(); ++it)
    if (it.value().toInt() != 0)
      mismatches += t->GlyphByName(it.key()) != it.value().toInt();
  EXPECT_EQ(mismatches, 0);
  const QHash<uint16_t, uint32_t> uni = t->GlyphToUnicode();
  EXPECT_EQ(uni.value(t->GlyphIndex('A')), uint32_t('A'));
  EXPECT_EQ(uni.value(t->GlyphIndex(0x20AC)), 0x20ACu);
  EXPECT_THROW(TpdfTrueType::LoadFromFile("/nonexistent/font.ttf", 0), Exception);
}

TEST(PdfTrueTypePeers, SubsetPassesOtsAndFontTools)
{
  if (!QFile::exists(kLiberation))
    GTEST_SKIP() << "fonts-liberation2 is not installed";
  const QString ots = QStandardPaths::findExecutable("ots-sanitize");
  if (ots.isEmpty())
    GTEST_SKIP() << "opentype-sanitizer is not installed";
  const QString py = FontToolsPython();
  if (py.isEmpty())
    GTEST_SKIP() << "python3-fonttools is not installed";
  auto t = TpdfTrueType::LoadFromFile(kLiberation, 0);
  const QString text = QString::fromUtf8("Hallo Ärger Á!");
  std::vector<TSegment> segments;
  std::vector<uint16_t> glyphs;
  std::vector<uint32_t> codes;
  for (QChar c : text)
    codes.push_back(c.unicode());
  // Format 4 segments have to be in ascending order and must not overlap, so the codes are sorted
  // and repeats removed. The 14 characters of the text come down to 11 codes.
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  for (uint32_t c : codes) {
    const uint16_t g = t->GlyphIndex(c);
    glyphs.push_back(g);
    // Each code gets a segment of its own. Deltas work modulo 65536: code 72 with glyph 43 would
    // give -29, stored as 0xFFE3.
    segments.push_back({static_cast<int>(c), static_cast<int>(c), (g - static_cast<int>(c)) & 0xFFFF});
  }
  // The list covers all glyphs with -1, which keeps the font's own advance, and then only H is
  // changed.
  std::vector<int> advances(t->NumGlyphs(), -1);
  advances[t->GlyphIndex('H')] = 1400;
  const QByteArray sub = t->Subset(glyphs, Cmap({{3, 1, CmapFormat4(segments)}}), advances);
  EXPECT_LT(sub.size(), t->Data().size() / 4);
  QTemporaryDir dir;
  const QString in = dir.filePath("sub.ttf");
  ASSERT_TRUE(FontTest::WriteFile(in, sub));
  QProcess p;
  p.start(ots, {in, dir.filePath("clean.ttf")});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().constData() << p.readAllStandardError().constData();

  int rc = 0;
  QByteArray err;
  // checkChecksums=2 makes fontTools raise an error on a bad checksum. Glyphs are paired by number
  // because the subset has no glyph names, and equal coordinates show that outlines stayed at
  // their numbers.
  const QByteArray out = RunPython(py, R"(
import sys
from fontTools.ttLib import TTFont
sub = TTFont(sys.argv[1], checkChecksums=2)
orig = TTFont(sys.argv[2])
so, oo = sub.getGlyphOrder(), orig.getGlyphOrder()
kept = 0
for i, name in enumerate(oo):
    g = sub['glyf'][so[i]]
    if g.numberOfContours == 0:
        continue
    kept += 1
    a, b = g.getCoordinates(sub['glyf']), orig['glyf'][name].getCoordinates(orig['glyf'])
    assert list(a[0]) == list(b[0]), name
cm = sub.getBestCmap()
print(kept, len(cm), sub['hmtx'][so[orig.getGlyphID('H')]][0], sub['hmtx'][so[orig.getGlyphID('a')]][0])
)", {in, kLiberation}, rc, &err);
  ASSERT_EQ(rc, 0) << err.constData();
  const QStringList parts = QString::fromLatin1(out).simplified().split(' ');
  // The four numbers are the glyphs with outlines, the mapped codes, and the advances of H and a.
  ASSERT_EQ(parts.size(), 4);
  // the visible characters, and the components of the composed ones (Á, Ä), are kept
  EXPECT_GE(parts[0].toInt(), 9);
  EXPECT_EQ(parts[1].toInt(), static_cast<int>(codes.size()));
  EXPECT_EQ(parts[2].toInt(), 1400);
  // The advance of a had -1 in the list, so it must still be the original one.
  EXPECT_EQ(parts[3].toInt(), t->Advance(t->GlyphIndex('a')));
}

} // namespace
