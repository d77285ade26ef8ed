// Glyph outlines: the path type, hand-made CFF programs for the edge cases, and the CFF and
// Type 1 programs of the URW base-35 fonts compared glyph by glyph with fontTools.
#include "pdf/core/FontTestUtil.h"
#include "pdf/core/kivPdf.FontProgram.h"
#include "pdf/core/kivPdf.TrueType.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>
#include <map>

using namespace kivPdf;
using namespace FontTest;

namespace {

// --- the path type ---

TEST(PdfPath, BuildingAndMeasuring)
{
  TpdfPath p;
  EXPECT_TRUE(p.IsEmpty());
  // Closing an empty path adds no verb.
  p.Close();
  EXPECT_TRUE(p.IsEmpty());
  EXPECT_EQ(p.CurrentPoint(), (TpdfPoint{0, 0}));
  EXPECT_EQ(p.Bounds(), (TpdfRect{0, 0, 0, 0}));
  // A line without a current point turns into a move, so a path never begins with a line.
  p.LineTo(10, 20);
  ASSERT_EQ(p.VerbCount, 1);
  EXPECT_EQ(p.Verbs[0], TpdfPathVerb::pvMove);
  p.CurveTo(0, 100, 50, -30, 40, 40);
  EXPECT_EQ(p.CurrentPoint(), (TpdfPoint{40, 40}));
  p.Close();
  // After closing, the current point is the start of the subpath, not the end of the curve.
  EXPECT_EQ(p.CurrentPoint(), (TpdfPoint{10, 20}));
  // control points count for the bounds
  EXPECT_EQ(p.Bounds(), (TpdfRect{0, -30, 50, 100}));

  TpdfPath c;
  // A curve on an empty path first moves to its own first control point, hence two verbs.
  c.CurveTo(1, 2, 3, 4, 5, 6);
  ASSERT_EQ(c.VerbCount, 2);
  EXPECT_EQ(c.Verbs[0], TpdfPathVerb::pvMove);
  EXPECT_EQ(c.Points[0], (TpdfPoint{1, 2}));

  TpdfPath q;
  q.MoveTo(0, 0);
  // The quadratic curve is stored as a cubic one. Its control points lie two thirds of the way to
  // the quadratic one: (0,0) + 2/3 * (30,60) = (20,40), and from the other end (40,40).
  q.QuadTo(30, 60, 60, 0);
  ASSERT_EQ(q.PointCount, 4);
  EXPECT_EQ(q.Points[1], (TpdfPoint{20, 40}));
  EXPECT_EQ(q.Points[2], (TpdfPoint{40, 40}));
  EXPECT_EQ(q.Points[3], (TpdfPoint{60, 0}));

  TpdfPath r;
  // The arguments are a corner, a width and a height, so the far corner is (1 + 3, 2 + 4). The
  // five verbs are a move, three lines and a close.
  r.Rect(1, 2, 3, 4);
  EXPECT_EQ(r.VerbCount, 5);
  EXPECT_EQ(r.Bounds(), (TpdfRect{1, 2, 4, 6}));
  TpdfPath a = q;
  a.Append(r);
  EXPECT_EQ(a.VerbCount, q.VerbCount + r.VerbCount);
  EXPECT_EQ(a.Points[a.PointCount - 1], (TpdfPoint{1, 6}));
  // Doubling and then moving by 10 in x takes (1,2) to (12,4) and (4,6) to (18,12). The result is
  // a new path; r itself must stay as it was.
  const TpdfPath t = r.Transformed(TpdfMatrix::Create(2, 0, 0, 2, 10, 0));
  EXPECT_EQ(t.Bounds(), (TpdfRect{12, 4, 18, 12}));
  EXPECT_EQ(r.Bounds(), (TpdfRect{1, 2, 4, 6}));

  TpdfPath big;
  for (int i = 0; i < 1000; ++i)
    big.LineTo(i, i);
  EXPECT_EQ(big.VerbCount, 1000);
  // The arrays may be longer than the path, so loops over a path must use VerbCount and
  // PointCount, not size().
  EXPECT_GE(big.Verbs.size(), 1000u);
  big.Clear();
  EXPECT_TRUE(big.IsEmpty());
  // Clear keeps the memory, so one path object can take many glyphs without allocating again.
  EXPECT_GE(big.Points.capacity(), 1000u);
}

// --- hand-made CFF programs ---

QByteArray Index(const std::vector<QByteArray> &AItems)
{
  // Lays out a CFF INDEX: count, offset size, count + 1 offsets, then the items. The offsets start
  // at 1, so items of 3 and 5 bytes get 1, 4 and 9.
  QByteArray r;
  U16(r, static_cast<int>(AItems.size()));
  // An empty INDEX is the two count bytes alone, without offset size or offsets.
  if (AItems.empty())
    return r;
  // Offsets always take four bytes, so the length of an INDEX depends only on the sizes of its
  // items. BuildCff relies on that.
  r.append('\x04');
  uint32_t off = 1;
  U32(r, off);
  for (const QByteArray &i : AItems)
    U32(r, off += static_cast<uint32_t>(i.size()));
  for (const QByteArray &i : AItems)
    r.append(i);
  return r;
}

// Integers as 5-byte DICT operands, so that offsets can be filled in without moving anything.
QByteArray DictEntry(std::initializer_list<int> AOperands, int AOp)
{
  QByteArray r;
  for (int v : AOperands) {
    r.append('\x1d');
    U32(r, static_cast<uint32_t>(v));
  }
  // Two-byte operators are passed as 1200 plus their second byte: 1236 is written as 12 36.
  if (AOp >= 1200) {
    r.append('\x0c');
    r.append(static_cast<char>(AOp - 1200));
  } else {
    r.append(static_cast<char>(AOp));
  }
  return r;
}

// Type 2 charstring text: numbers and operator names (escaped ones as "12 x").
QByteArray CharString(const QString &AText)
{
  static const std::map<QString, QByteArray> ops = {
      {"hstem", "\x01"}, {"vstem", "\x03"}, {"vmoveto", "\x04"}, {"rlineto", "\x05"}, {"hlineto", "\x06"},
      {"vlineto", "\x07"}, {"rrcurveto", "\x08"}, {"callsubr", "\x0a"}, {"return", "\x0b"},
      {"endchar", "\x0e"}, {"rmoveto", "\x15"}, {"hmoveto", "\x16"}, {"callgsubr", "\x1d"},
      {"hintmask", "\x13"}, {"hstemhm", "\x12"}, {"random", QByteArray("\x0c\x17", 2)},
      {"mul", QByteArray("\x0c\x18", 2)}, {"div", QByteArray("\x0c\x0c", 2)}, {"put", QByteArray("\x0c\x14", 2)},
      {"get", QByteArray("\x0c\x15", 2)}, {"ifelse", QByteArray("\x0c\x16", 2)},
      {"hflex", QByteArray("\x0c\x22", 2)}};
  QByteArray r;
  for (const QString &tok : AText.split(' ', Qt::SkipEmptyParts)) {
    const auto it = ops.find(tok);
    if (it != ops.end()) {
      r.append(it->second);
      continue;
    }
    // Raw bytes are for data that follows an operator, such as the mask of hintmask.
    if (tok.startsWith("0x")) { // raw byte
      r.append(static_cast<char>(tok.mid(2).toInt(nullptr, 16)));
      continue;
    }
    // Operators must be listed in the table above; any other word would end up here as the number
    // 0.
    const int v = tok.toInt();
    // Numbers always use the three-byte form, which holds -32768 to 32767.
    r.append('\x1c');
    U16(r, v);
  }
  return r;
}

// Describes a small CFF font for BuildCff. Glyph 0 is .notdef, and with an explicit charset or a
// CID font CharsetIds needs one entry for each further glyph.
struct TCffSpec {
  std::vector<QByteArray> Glyphs;
  int Charset = 0;             // 0, 1, 2, or -1 for an explicit format 0 list
  std::vector<int> CharsetIds; // SIDs or CIDs of glyphs 1..
  int Encoding = 0;            // 0 standard, 1 expert
  bool CID = false;
  // DefaultWidth applies to glyphs whose charstring gives no width; otherwise the charstring holds
  // the difference from NominalWidth.
  int DefaultWidth = 0;
  int NominalWidth = 0;
  std::vector<QByteArray> LocalSubrs;
  std::vector<QByteArray> GlobalSubrs;
  std::vector<QByteArray> Strings;
  std::vector<double> FontMatrix;
};

// Assembles the font in two passes, since the Top DICT holds offsets that depend on its own size.
// The first pass uses zeros to measure it. The second fills in real offsets without moving
// anything, because integer operands always take five bytes.
QByteArray BuildCff(const TCffSpec &S)
{
  auto top = [&](int ACharset, int ACharStrings, int APrivSize, int APrivOffset, int AFDArray, int AFDSelect) {
    QByteArray d;
    if (S.CID)
      d += DictEntry({391, 392, 0}, 1230);
    // Without a matrix the operator is left out, and a reader falls back to the default of 0.001.
    if (!S.FontMatrix.empty()) {
      // reals: written as 30-nibble strings
      for (double v : S.FontMatrix) {
        d.append('\x1e');
        // For example 0.001 becomes the text 0.001000, then the nibbles 0a001000f and a second f
        // to fill the last byte, five bytes in all.
        QByteArray txt = QByteArray::number(v, 'f', 6);
        QByteArray nib;
        for (char c : txt)
          nib.append(c == '.' ? 'a' : c == '-' ? 'e' : c);
        nib.append('f');
        if (nib.size() % 2)
          nib.append('f');
        d.append(QByteArray::fromHex(nib));
      }
      d.append('\x0c');
      d.append('\x07');
    }
    d += DictEntry({ACharset}, 15);
    d += DictEntry({S.Encoding}, 16);
    d += DictEntry({ACharStrings}, 17);
    // In a CID font the Private DICT is reached through the Font DICT in the FDArray, so the Top
    // DICT names the two FD tables instead.
    if (S.CID) {
      d += DictEntry({AFDArray}, 1236);
      d += DictEntry({AFDSelect}, 1237);
    } else {
      d += DictEntry({APrivSize, APrivOffset}, 18);
    }
    return d;
  };
  std::vector<QByteArray> strings = S.Strings;
  // Ids 0 to 390 are standard strings, so these two get 391 and 392, the numbers used in the Top
  // DICT above. That holds only if a CID font brings no strings of its own.
  if (S.CID) {
    strings.push_back("Adobe");
    strings.push_back("Identity");
  }
  const QByteArray header("\x01\x00\x04\x04", 4);
  const QByteArray names = Index({"Test"});
  const QByteArray stringsIndex = Index(strings);
  const QByteArray gsubrs = Index(S.GlobalSubrs);
  QByteArray charset;
  // Charset format 0: a zero byte, then one two-byte id for each glyph from 1 on. Glyph 0 has no
  // entry.
  if (S.Charset == -1 || S.CID) {
    charset.append('\x00');
    for (int v : S.CharsetIds)
      U16(charset, v);
  }
  const QByteArray charStrings = Index(S.Glyphs);
  QByteArray subrs = S.LocalSubrs.empty() ? QByteArray() : Index(S.LocalSubrs);
  // The Subrs entry is written only when there are local subroutines; its offset counts from the
  // start of the Private DICT, not of the file.
  auto priv = [&](int ASubrsOffset) {
    QByteArray d = DictEntry({S.DefaultWidth}, 20) + DictEntry({S.NominalWidth}, 21);
    if (!subrs.isEmpty())
      d += DictEntry({ASubrsOffset}, 19);
    return d;
  };
  const int privSize = static_cast<int>(priv(0).size());
  // Measured with the INDEX wrapped around it, since that is what the file contains.
  const int topSize = static_cast<int>(Index({top(0, 0, 0, 0, 0, 0)}).size());
  // The offsets from here on follow the order in which the parts are joined at the end. Moving a
  // part there means changing the sums here.
  const int charsetOffset = header.size() + names.size() + topSize + stringsIndex.size() + gsubrs.size();
  const int charStringsOffset = charsetOffset + static_cast<int>(charset.size());
  const int privOffset = charStringsOffset + static_cast<int>(charStrings.size());
  const int subrsOffset = privOffset + privSize;
  // The subroutines follow directly behind the Private DICT, so their relative offset equals its
  // size.
  const QByteArray privData = priv(privSize);
  QByteArray fdArray;
  QByteArray fdSelect;
  int fdArrayOffset = 0, fdSelectOffset = 0;
  if (S.CID) {
    fdArrayOffset = subrsOffset + static_cast<int>(subrs.size());
    fdArray = Index({DictEntry({privSize, privOffset}, 18)});
    fdSelectOffset = fdArrayOffset + static_cast<int>(fdArray.size());
    // FDSelect format 3 with one range: from glyph 0 on, Font DICT 0 applies, and the closing
    // entry is the number of glyphs.
    fdSelect.append('\x03');
    U16(fdSelect, 1);
    U16(fdSelect, 0);
    fdSelect.append('\x00');
    U16(fdSelect, static_cast<int>(S.Glyphs.size()));
  }
  // The predefined charsets are named by their number in the same operand that otherwise holds an
  // offset.
  const int cs = S.Charset == -1 || S.CID ? charsetOffset : S.Charset;
  QByteArray out = header + names + Index({top(cs, charStringsOffset, privSize, privOffset, fdArrayOffset, fdSelectOffset)}) +
                   stringsIndex + gsubrs + charset + charStrings + privData + subrs + fdArray + fdSelect;
  return out;
}

// Splits a path into pairs of verb and points, so that gtest can compare and print whole outlines.
// A curve owns three points, a close none, a move or line one.
std::vector<std::pair<TpdfPathVerb, std::vector<TpdfPoint>>> Segments(const TpdfPath &P)
{
  std::vector<std::pair<TpdfPathVerb, std::vector<TpdfPoint>>> r;
  int pt = 0;
  for (int i = 0; i < P.VerbCount; ++i) {
    const int n = P.Verbs[i] == TpdfPathVerb::pvCurve ? 3 : P.Verbs[i] == TpdfPathVerb::pvClose ? 0 : 1;
    r.push_back({P.Verbs[i], std::vector<TpdfPoint>(P.Points.begin() + pt, P.Points.begin() + pt + n)});
    pt += n;
  }
  return r;
}

TEST(PdfCffProgram, PlainFontNamesCodesAndWidth)
{
  // The default charset gives glyph n the standard string n: space, exclam and quotedbl for glyphs
  // 1 to 3.
  TCffSpec s;
  s.NominalWidth = 100;
  s.DefaultWidth = 333;
  s.Glyphs = {CharString("endchar"), CharString("10 20 30 rmoveto 40 0 rlineto endchar"),
              CharString("0 0 rmoveto 5 5 rlineto"), CharString("7 hmoveto endchar")};
  TpdfCffProgram p(BuildCff(s));
  EXPECT_FALSE(p.CIDKeyed());
  EXPECT_EQ(p.GlyphCount(), 4);
  EXPECT_EQ(p.GlyphName(0), ".notdef");
  EXPECT_EQ(p.GlyphName(3), "quotedbl");
  EXPECT_EQ(p.GlyphName(4), "");
  EXPECT_EQ(p.GidByName("quotedbl"), 3);
  EXPECT_EQ(p.GidByName("exclam"), 2);
  EXPECT_EQ(p.GidByName("A"), -1);
  // The code leads to a name through the standard encoding, 34 to quotedbl, and the name to glyph
  // 3.
  EXPECT_EQ(p.GidByCode(34), 3);
  EXPECT_EQ(p.GidByCode(33), 2);
  // The encoding knows 65 as A, but this font of four glyphs has no such glyph.
  EXPECT_EQ(p.GidByCode(65), -1);
  EXPECT_EQ(p.GidByCode(256), -1);
  // Outside CID fonts the CID is returned as the glyph number unchecked, here 17 with only four
  // glyphs.
  EXPECT_EQ(p.GidByCid(17), 17);
  EXPECT_EQ(p.FontMatrix(), TpdfMatrix::Create(0.001, 0, 0, 0.001, 0, 0));

  TpdfPath path;
  ASSERT_TRUE(p.GlyphPath(1, path));
  using TSeg = std::vector<std::pair<TpdfPathVerb, std::vector<TpdfPoint>>>;
  // The moves are relative: the line of 40 starts at (20,30) and ends at (60,30), and endchar
  // closes the subpath.
  EXPECT_EQ(Segments(path), (TSeg{{TpdfPathVerb::pvMove, {{20, 30}}},
                                  {TpdfPathVerb::pvLine, {{60, 30}}},
                                  {TpdfPathVerb::pvClose, {}}}));
  EXPECT_EQ(p.Advance(1), 110);  // first operand + nominalWidthX
  EXPECT_EQ(p.Advance(2), 333);  // no extra operand: defaultWidthX
  EXPECT_EQ(p.Advance(3), 333);
  ASSERT_TRUE(p.GlyphPath(2, path)); // no endchar: the open subpath is closed at the end
  EXPECT_EQ(path.Verbs[path.VerbCount - 1], TpdfPathVerb::pvClose);
  EXPECT_FALSE(p.GlyphPath(4, path));
  EXPECT_FALSE(p.GlyphPath(-1, path));
  // For a glyph number out of range -1 marks the missing width, which 0 could not do.
  EXPECT_EQ(p.Advance(9), -1);
}

TEST(PdfCffProgram, EncodingsCharsetsAndCidKeyedFonts)
{
  // With the expert encoding no code finds a glyph, not even one for glyph 1, which is named
  // space.
  TCffSpec expert;
  expert.Glyphs = {CharString("endchar"), CharString("endchar")};
  expert.Encoding = 1;
  TpdfCffProgram e(BuildCff(expert));
  for (int code = 0; code < 256; ++code)
    ASSERT_EQ(e.GidByCode(code), -1) << code;

  TCffSpec named;
  named.Glyphs = {CharString("endchar"), CharString("endchar"), CharString("endchar")};
  named.Charset = -1;
  named.CharsetIds = {34, 391}; // "A" and the font's own string
  named.Strings = {"my.glyph"};
  TpdfCffProgram n(BuildCff(named));
  EXPECT_EQ(n.GlyphName(1), "A");
  EXPECT_EQ(n.GlyphName(2), "my.glyph");
  EXPECT_EQ(n.GidByName("my.glyph"), 2);
  // Glyph 1 is found under 65 because its charset entry says A; the position in the font plays no
  // part.
  EXPECT_EQ(n.GidByCode(65), 1);

  TCffSpec expertCharset;
  expertCharset.Glyphs = {CharString("endchar"), CharString("endchar")};
  expertCharset.Charset = 1;
  // Glyph 1 is named although the font brings no strings, so the name comes from the built-in
  // expert charset.
  EXPECT_EQ(TpdfCffProgram(BuildCff(expertCharset)).GlyphName(1), "space");

  TCffSpec cid;
  cid.CID = true;
  cid.Glyphs = {CharString("endchar"), CharString("5 5 rmoveto 10 hlineto endchar"), CharString("endchar")};
  cid.CharsetIds = {100, 200};
  cid.NominalWidth = 50;
  TpdfCffProgram c(BuildCff(cid));
  EXPECT_TRUE(c.CIDKeyed());
  // Glyphs of a CID font have numbers instead of names, so looking up .notdef by name fails as
  // well.
  EXPECT_EQ(c.GlyphName(1), "");
  EXPECT_EQ(c.GidByName(".notdef"), -1);
  EXPECT_EQ(c.GidByCid(200), 2);
  EXPECT_EQ(c.GidByCid(100), 1);
  // An unknown CID falls back to glyph 0, whereas unknown names and codes give -1.
  EXPECT_EQ(c.GidByCid(5), 0);
  TpdfPath path;
  ASSERT_TRUE(c.GlyphPath(1, path));
  EXPECT_EQ(path.Bounds(), (TpdfRect{5, 5, 15, 5}));
}

TEST(PdfCffProgram, OperatorsSubroutinesAndLimits)
{
  TCffSpec s;
  // Subroutine numbers are stored less a bias of 107, which applies to fonts with fewer than 1240
  // subroutines: -107 calls number 0.
  s.Glyphs = {
      CharString("endchar"),
      CharString("random 100 mul 0 rmoveto endchar"),                       // random is always 0.5
      CharString("-107 callsubr 3 4 rlineto endchar"),                      // local subroutine 0 (bias 107)
      CharString("-107 callgsubr endchar"),                                  // global subroutine 0
      CharString("-106 callsubr endchar"),                                   // recursion ends at the depth limit
      CharString("-105 callsubr endchar"),                                   // exponential calls run out of budget
      CharString("10 0 div 0 rmoveto 6 0 put 0 get 0 rlineto endchar"),      // division by 0 leaves the dividend
      CharString("1 2 3 4 ifelse 0 rmoveto 1 1 rlineto endchar"),
      CharString("500 callsubr 1 1 rmoveto"),                                // out of range: ignored
      CharString("callsubr 1 1 rmoveto"),                                    // empty stack: ends the glyph
      CharString("0 0 rmoveto 10 20 5 30 40 50 0 hflex endchar")};
  s.GlobalSubrs.push_back(CharString("7 8 rmoveto return"));
  s.LocalSubrs.push_back(CharString("1 2 rmoveto return"));
  // Subroutine 1 calls itself before it draws, so its lines appear only while the nested calls
  // return.
  s.LocalSubrs.push_back(CharString("-106 callsubr 1 1 rlineto return"));
  // subroutine 2 calls subroutine 3 forty times, 3 calls 4 forty times, ...: 40^8 operators
  for (int level = 2; level < 10; ++level) {
    QString body;
    for (int i = 0; i < 40; ++i)
      body += QString::number(level + 1 - 107) + " callsubr ";
    s.LocalSubrs.push_back(CharString(body + "return"));
  }
  s.LocalSubrs.push_back(CharString("1 0 rlineto return"));
  TpdfCffProgram p(BuildCff(s));
  TpdfPath path;
  ASSERT_TRUE(p.GlyphPath(1, path));
  // 0.5 * 100 = 50.
  EXPECT_EQ(path.Points[0], (TpdfPoint{50, 0}));
  ASSERT_TRUE(p.GlyphPath(2, path));
  EXPECT_EQ(path.Points[0], (TpdfPoint{1, 2}));
  EXPECT_EQ(path.Points[1], (TpdfPoint{4, 6}));
  ASSERT_TRUE(p.GlyphPath(3, path));
  EXPECT_EQ(path.Points[0], (TpdfPoint{7, 8}));
  ASSERT_TRUE(p.GlyphPath(4, path));
  EXPECT_EQ(path.VerbCount, 12); // ten nested levels draw ten lines (after a move), then the close
  // Running out of budget discards the glyph and its width, while reaching the nesting limit
  // merely ignores the call.
  EXPECT_FALSE(p.GlyphPath(5, path));
  EXPECT_EQ(p.Advance(5), -1);
  ASSERT_TRUE(p.GlyphPath(6, path));
  EXPECT_EQ(path.Points[0], (TpdfPoint{10, 0}));
  // The value 6 stored by put comes back through get, so the line leads from 10 to 16.
  EXPECT_EQ(path.Points[1], (TpdfPoint{16, 0}));
  ASSERT_TRUE(p.GlyphPath(7, path));
  // The operator leaves 1 because 3 <= 4; otherwise it would leave 2.
  EXPECT_EQ(path.Points[0], (TpdfPoint{1, 0}));
  ASSERT_TRUE(p.GlyphPath(8, path));
  EXPECT_EQ(path.Points[0], (TpdfPoint{1, 1}));
  ASSERT_TRUE(p.GlyphPath(9, path));
  // The glyph still counts as read, with an empty outline, so a true result does not promise any
  // points.
  EXPECT_TRUE(path.IsEmpty());
  ASSERT_TRUE(p.GlyphPath(10, path));
  ASSERT_EQ(path.VerbCount, 4);
  // The first curve ends at x = 10 + 20 + 30 = 60, raised by 5. The second returns to the starting
  // height at 60 + 40 + 50 + 0 = 150.
  EXPECT_EQ(path.Points[3], (TpdfPoint{60, 5}));
  EXPECT_EQ(path.Points[6], (TpdfPoint{150, 0}));
}

TEST(PdfCffProgram, AccentedCharactersThroughEndchar)
{
  TCffSpec s;
  s.Charset = -1;
  // The standard strings 34 and 125 are A and acute; 391 is the first string of the font itself.
  s.CharsetIds = {34, 125, 391};
  s.Strings = {"Aacute"};
  // Four operands in front of endchar compose a glyph: the accent's shift in x and y, then the
  // codes of base and accent in the standard encoding, 65 and 194. A fifth in front of them is the
  // width.
  s.Glyphs = {CharString("endchar"),
              CharString("600 0 0 rmoveto 100 0 rlineto endchar"),         // A
              CharString("0 500 rmoveto 50 50 rlineto endchar"),            // acute
              CharString("600 200 100 65 194 endchar")};                    // A, and acute moved by (200, 100)
  TpdfCffProgram p(BuildCff(s));
  TpdfPath path;
  ASSERT_TRUE(p.GlyphPath(p.GidByName("Aacute"), path));
  using TSeg = std::vector<std::pair<TpdfPathVerb, std::vector<TpdfPoint>>>;
  // The base comes first, unmoved. The accent starts at (0,500) and lands at (200,600).
  EXPECT_EQ(Segments(path), (TSeg{{TpdfPathVerb::pvMove, {{0, 0}}},
                                  {TpdfPathVerb::pvLine, {{100, 0}}},
                                  {TpdfPathVerb::pvClose, {}},
                                  {TpdfPathVerb::pvMove, {{200, 600}}},
                                  {TpdfPathVerb::pvLine, {{250, 650}}},
                                  {TpdfPathVerb::pvClose, {}}}));
  EXPECT_EQ(p.Advance(p.GidByName("Aacute")), 600);

  // A uses B, B uses C, C uses D, D uses E: E would be a fourth nested glyph
  TCffSpec deep;
  deep.Charset = -1;
  // The ids 34 to 38 are the letters A to E. Each of A to D is composed of the next letter and the
  // acute, id 125.
  deep.CharsetIds = {34, 35, 36, 37, 38, 125};
  deep.Glyphs = {CharString("endchar"),         CharString("0 0 66 194 endchar"), CharString("0 0 67 194 endchar"),
                 CharString("0 0 68 194 endchar"), CharString("0 0 69 194 endchar"),
                 CharString("0 0 rmoveto 1 0 rlineto endchar"), CharString("0 9 rmoveto 1 0 rlineto endchar")};
  TpdfCffProgram d(BuildCff(deep));
  // Too deep nesting makes the whole glyph fail rather than drawing it in part.
  EXPECT_FALSE(d.GlyphPath(d.GidByName("A"), path));
  ASSERT_TRUE(d.GlyphPath(d.GidByName("B"), path));
  // Four pieces of three verbs each: a move, a line and a close.
  EXPECT_EQ(path.VerbCount, 12); // E and three accents
}

TEST(PdfCffProgram, DamagedData)
{
  // Returns the text of the error, or an empty string when the data loads.
  auto message = [](const QByteArray &AData) {
    try {
      TpdfCffProgram p(AData);
    } catch (const EpdfError &e) {
      return e.Message();
    }
    return QString();
  };
  // Three bytes are fewer than the four of the header.
  EXPECT_EQ(message(QByteArray("\x01\x00\x04", 3)), "CFF-Daten zu kurz.");
  // Behind the header stand two empty INDEX structures, so there is neither a font name nor a Top
  // DICT.
  EXPECT_EQ(message(QByteArray("\x01\x00\x04\x04\x00\x00\x00\x00", 8)), "CFF ohne Top DICT.");
  // every prefix of a valid program either raises one of the two messages or loads
  TCffSpec s;
  s.Glyphs = {CharString("endchar"), CharString("10 20 30 rmoveto 40 0 rlineto endchar")};
  s.LocalSubrs.push_back(CharString("1 2 rmoveto return"));
  const QByteArray full = BuildCff(s);
  for (int n = 4; n < full.size(); ++n) {
    try {
      TpdfCffProgram p(full.left(n));
      TpdfPath path;
      // Drawing every glyph makes the reader follow the charstrings too, since a cut may leave the
      // tables intact and damage only these.
      for (int g = 0; g < p.GlyphCount(); ++g)
        p.GlyphPath(g, path);
    } catch (const EpdfError &) {
    }
  }
}

// --- a hand-made Type 1 program ---

QByteArray Encrypt(const QByteArray &APlain, uint16_t AKey)
{
  // Type 1 encryption: each byte is combined with the high half of the key, and the encrypted byte
  // feeds the next key. The starting key is 55665 for the eexec part and 4330 for charstrings.
  QByteArray r;
  uint16_t key = AKey;
  for (char ch : APlain) {
    const uint8_t c = static_cast<uint8_t>(static_cast<uint8_t>(ch) ^ (key >> 8));
    r.append(static_cast<char>(c));
    // The unsigned constants keep the product out of signed arithmetic, where up to 65790 * 52845
    // would overflow. The cast then keeps the low 16 bits.
    key = static_cast<uint16_t>((c + key) * 52845u + 22719u);
  }
  return r;
}

// Type 1 charstring text: numbers and operator names.
QByteArray T1CharString(const QString &AText)
{
  static const std::map<QString, QByteArray> ops = {
      {"hstem", "\x01"}, {"vstem", "\x03"}, {"vmoveto", "\x04"}, {"rlineto", "\x05"}, {"hlineto", "\x06"},
      {"vlineto", "\x07"}, {"rrcurveto", "\x08"}, {"closepath", "\x09"}, {"callsubr", "\x0a"}, {"return", "\x0b"},
      {"hsbw", "\x0d"}, {"endchar", "\x0e"}, {"rmoveto", "\x15"}, {"hmoveto", "\x16"}, {"vhcurveto", "\x1e"},
      {"hvcurveto", "\x1f"}, {"seac", QByteArray("\x0c\x06", 2)}, {"sbw", QByteArray("\x0c\x07", 2)},
      {"div", QByteArray("\x0c\x0c", 2)}, {"callothersubr", QByteArray("\x0c\x10", 2)},
      {"pop", QByteArray("\x0c\x11", 2)}, {"setcurrentpoint", QByteArray("\x0c\x21", 2)}};
  QByteArray r;
  for (const QString &tok : AText.split(' ', Qt::SkipEmptyParts)) {
    const auto it = ops.find(tok);
    if (it != ops.end()) {
      r.append(it->second);
      continue;
    }
    const int v = tok.toInt();
    // Small numbers take one byte, so 0 is written as 139. Others take a marker byte and 32 bits,
    // as 500 does.
    if (v >= -107 && v <= 107) {
      r.append(static_cast<char>(v + 139));
    } else {
      r.append('\xff');
      U32(r, static_cast<uint32_t>(v));
    }
  }
  return r;
}

// Builds a complete Type 1 font: readable header, encrypted private part, closing zeros. Glyph
// numbers follow the order of AGlyphs, and the header encodes A, B and Aacute as 65 to 67.
QByteArray T1Program(const std::vector<std::pair<QString, QString>> &AGlyphs, const QStringList &ASubrs,
                     int ALenIV = 4)
{
  auto encoded = [&](const QString &AText) {
    // The filler bytes are what a reader drops after decryption. With lenIV -1 there are none, but
    // the charstring is still encrypted.
    QByteArray plain = QByteArray(ALenIV > 0 ? ALenIV : 0, '\x2a') + T1CharString(AText);
    return Encrypt(plain, 4330);
  };
  // The first four bytes are the lead-in that a reader drops after eexec decryption. The literal
  // is split behind them because the d of "dup" would otherwise be read as part of the last
  // hexadecimal escape.
  QByteArray priv = "\x11\x22\x33\x44" "dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n";
  priv += "/lenIV " + QByteArray::number(ALenIV) + " def\n";
  priv += "/Subrs " + QByteArray::number(ASubrs.size()) + " array\n";
  for (int i = 0; i < ASubrs.size(); ++i) {
    // The size written in front of RD must be that of the encrypted bytes, filler included, since
    // a reader takes exactly that many after one space.
    const QByteArray cs = encoded(ASubrs[i]);
    priv += "dup " + QByteArray::number(i) + " " + QByteArray::number(cs.size()) + " RD " + cs + " NP\n";
  }
  priv += "ND\n2 index /CharStrings " + QByteArray::number(static_cast<int>(AGlyphs.size())) + " dict dup begin\n";
  for (const auto &[name, text] : AGlyphs) {
    const QByteArray cs = encoded(text);
    priv += "/" + name.toLatin1() + " " + QByteArray::number(cs.size()) + " RD " + cs + " ND\n";
  }
  priv += "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n";
  QByteArray clear = "%!PS-AdobeFont-1.0: Test 001.000\n11 dict begin\n/FontMatrix [0.002 0 0 0.002 0 0] readonly def\n"
                     "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 65 /A put\ndup 66 /B put\n"
                     "dup 67 /Aacute put\nreadonly def\ncurrentdict end\ncurrentfile eexec\n";
  return clear + Encrypt(priv, 55665) + QByteArray(64, '0') + "\ncleartomark\n";
}

TEST(PdfType1Program, FlexSeacAndOtherOperators)
{
  // Subroutines 0 to 2 end, begin and continue a flex, 3 does nothing, and 4 is the usual entry
  // for changing hints.
  const QStringList subrs = {"3 0 callothersubr pop pop setcurrentpoint return", "0 1 callothersubr return",
                             "0 2 callothersubr return", "return", "1 3 callothersubr pop callsubr return"};
  const std::vector<std::pair<QString, QString>> glyphs = {
      {".notdef", "0 250 hsbw endchar"},
      {"A", "0 500 hsbw 0 0 rmoveto 100 0 rlineto 1 callsubr 50 0 rmoveto 2 callsubr 10 20 rmoveto 2 callsubr "
            "20 0 rmoveto 2 callsubr 20 -20 rmoveto 2 callsubr 20 20 rmoveto 2 callsubr 20 0 rmoveto 2 callsubr "
            "10 -20 rmoveto 2 callsubr 50 250 0 0 callsubr 0 100 rlineto closepath endchar"},
      {"acute", "0 0 hsbw 0 100 rmoveto 5 5 rlineto closepath endchar"},
      {"Aacute", "0 600 hsbw 10 20 30 65 194 seac"},
      {"sbw", "10 20 700 0 sbw 0 0 rmoveto 5 0 rlineto endchar"},
      {"div", "0 1000 hsbw 30 2 div 7 0 div rmoveto 3 hlineto 4 vlineto endchar"},
      {"hint", "0 300 hsbw 2 4 callsubr 0 0 rmoveto 1 1 rlineto endchar"},
      {"none", "0 0 rmoveto 1 1 rlineto 9 callsubr 1 1 rlineto"}};
  // Length 0 leaves it to the reader to find the end of the clear text at eexec.
  TpdfType1Program p(T1Program(glyphs, subrs), 0);
  ASSERT_EQ(p.GlyphCount(), 8);
  EXPECT_EQ(p.FontMatrix(), TpdfMatrix::Create(0.002, 0, 0, 0.002, 0, 0));
  EXPECT_EQ(p.GidByCode(65), p.GidByName("A"));
  EXPECT_EQ(p.GidByCode(66), -1); // named in the encoding, but no such glyph
  EXPECT_EQ(p.GidByCode(67), p.GidByName("Aacute"));
  EXPECT_EQ(p.GidByCode(68), -1);
  // Glyphs are numbered in the order of the CharStrings entries.
  EXPECT_EQ(p.GlyphName(1), "A");
  using TSeg = std::vector<std::pair<TpdfPathVerb, std::vector<TpdfPoint>>>;
  TpdfPath path;
  ASSERT_TRUE(p.GlyphPath(p.GidByName("A"), path));
  // The flex starts at (100,0). Its first move only sets a reference point at (150,0); the other
  // six give the points of two curves: (160,20), (180,20), (200,0), (220,20), (240,20) and
  // (250,0).
  EXPECT_EQ(Segments(path), (TSeg{{TpdfPathVerb::pvMove, {{0, 0}}},
                                  {TpdfPathVerb::pvLine, {{100, 0}}},
                                  {TpdfPathVerb::pvCurve, {{160, 20}, {180, 20}, {200, 0}}},
                                  {TpdfPathVerb::pvCurve, {{220, 20}, {240, 20}, {250, 0}}},
                                  {TpdfPathVerb::pvLine, {{250, 100}}},
                                  {TpdfPathVerb::pvClose, {}}}));
  EXPECT_EQ(p.Advance(p.GidByName("A")), 500);
  ASSERT_TRUE(p.GlyphPath(p.GidByName("Aacute"), path));
  // Six verbs of A and three of the accent.
  EXPECT_EQ(path.VerbCount, 9);
  // In numbers: x = 20 - 10, y = 30 + 100.
  EXPECT_EQ(path.Points[path.PointCount - 2], (TpdfPoint{10, 130})); // accent at (adx - asb, ady)
  EXPECT_EQ(p.Advance(p.GidByName("Aacute")), 600);
  ASSERT_TRUE(p.GlyphPath(p.GidByName("sbw"), path));
  // The side bearing point given to sbw is where drawing starts, here moved by (0,0).
  EXPECT_EQ(path.Points[0], (TpdfPoint{10, 20}));
  EXPECT_EQ(p.Advance(p.GidByName("sbw")), 700);
  ASSERT_TRUE(p.GlyphPath(p.GidByName("div"), path));
  // 30 / 2 = 15, and a division by 0 leaves the 7 as it is.
  EXPECT_EQ(path.Points[0], (TpdfPoint{15, 7}));
  EXPECT_EQ(path.Points[2], (TpdfPoint{18, 11}));
  ASSERT_TRUE(p.GlyphPath(p.GidByName("hint"), path));
  // The detour through subroutine 4 must leave neither operands nor a shifted current point
  // behind.
  EXPECT_EQ(path.Points[1], (TpdfPoint{1, 1}));
  ASSERT_TRUE(p.GlyphPath(p.GidByName("none"), path)); // no hsbw, an unknown subroutine, no endchar
  // The call of subroutine 9 is skipped, and the second line goes on from (1,1).
  EXPECT_EQ(path.Points[2], (TpdfPoint{2, 2}));
  EXPECT_EQ(path.Verbs[path.VerbCount - 1], TpdfPathVerb::pvClose);
  // A glyph that exists but sets no width has 0; only an invalid glyph number gives -1.
  EXPECT_EQ(p.Advance(p.GidByName("none")), 0);
  EXPECT_FALSE(p.GlyphPath(99, path));
  EXPECT_EQ(p.Advance(99), -1);

  // lenIV -1: charstrings without leading random bytes
  TpdfType1Program plain(T1Program(glyphs, subrs, -1), 0);
  EXPECT_EQ(plain.LenIV(), -1);
  ASSERT_TRUE(plain.GlyphPath(plain.GidByName("sbw"), path));
  EXPECT_EQ(path.Points[0], (TpdfPoint{10, 20}));
}

// --- the URW fonts against fontTools ---

const char *const kDumpScript = R"(
import json, sys
from fontTools.pens.recordingPen import RecordingPen
kind, path = sys.argv[1], sys.argv[2]
out = {}
if kind == 'cff':
    from fontTools.ttLib import TTFont
    f = TTFont(path)
    cff = f['CFF '].cff
    cs = cff[cff.fontNames[0]].CharStrings
    for name in cs.keys():
        c = cs[name]; p = RecordingPen(); c.draw(p)
        out[name] = [c.width, p.value]
else:
    from fontTools.t1Lib import T1Font
    gs = T1Font(path).getGlyphSet()
    for name in gs.keys():
        g = gs[name]; p = RecordingPen(); g.draw(p)
        out[name] = [g.width, p.value]
json.dump(out, sys.stdout)
)";

// Subpaths that draw nothing are left out on both sides, as is an explicit close.
QList<QList<double>> Normalized(const TpdfPath &P)
{
  // Turns a path into plain number lists, each starting with 0 for a move, 1 for a line or 2 for a
  // curve, so that it can be compared with the fontTools recording.
  QList<QList<double>> r;
  QList<QList<double>> sub;
  // A subpath is kept only if something follows its move, so a lone move disappears.
  auto flush = [&]() {
    if (sub.size() > 1)
      r += sub;
    sub.clear();
  };
  int pt = 0;
  for (int i = 0; i < P.VerbCount; ++i) {
    switch (P.Verbs[i]) {
    case TpdfPathVerb::pvMove:
      flush();
      sub.append({0, P.Points[pt].X, P.Points[pt].Y});
      pt += 1;
      break;
    case TpdfPathVerb::pvLine:
      sub.append({1, P.Points[pt].X, P.Points[pt].Y});
      pt += 1;
      break;
    case TpdfPathVerb::pvCurve:
      sub.append({2, P.Points[pt].X, P.Points[pt].Y, P.Points[pt + 1].X, P.Points[pt + 1].Y, P.Points[pt + 2].X,
                  P.Points[pt + 2].Y});
      pt += 3;
      break;
    case TpdfPathVerb::pvClose:
      flush();
      break;
    }
  }
  // The last subpath may have no close and has to be collected here.
  flush();
  return r;
}

QList<QList<double>> Normalized(const QJsonArray &AOps)
{
  // Does the same for the recorded pen calls, each a name and a list of points. Both versions must
  // use the same numbers and drop the same subpaths, or Same will report differences that are not
  // there.
  QList<QList<double>> r;
  QList<QList<double>> sub;
  auto flush = [&]() {
    if (sub.size() > 1)
      r += sub;
    sub.clear();
  };
  for (const QJsonValue &v : AOps) {
    const QJsonArray op = v.toArray();
    const QString name = op[0].toString();
    const QJsonArray pts = op[1].toArray();
    QList<double> seg;
    if (name == "moveTo") {
      flush();
      seg << 0;
    } else if (name == "lineTo") {
      seg << 1;
    } else if (name == "curveTo") {
      seg << 2;
    } else {
      // Any other pen call, such as closePath or endPath, ends the subpath and leaves no segment.
      flush();
      continue;
    }
    for (const QJsonValue &p : pts)
      seg << p.toArray()[0].toDouble() << p.toArray()[1].toDouble();
    sub.append(seg);
  }
  flush();
  return r;
}

// Coordinates may differ by 0.01. The leading kind numbers are whole, so a line never passes for a
// curve. The sizes are checked first, which keeps the indexes in range.
bool Same(const QList<QList<double>> &A, const QList<QList<double>> &B)
{
  if (A.size() != B.size())
    return false;
  for (qsizetype i = 0; i < A.size(); ++i) {
    if (A[i].size() != B[i].size())
      return false;
    for (qsizetype k = 0; k < A[i].size(); ++k)
      if (std::fabs(A[i][k] - B[i][k]) > 0.01)
        return false;
  }
  return true;
}

// Compares every glyph of the program with fontTools; returns the glyphs that differ.
QStringList CompareWithFontTools(TpdfFontProgram &AProgram, const QString &AKind, const QString &AFile, int &ACount)
{
  const QString py = FontToolsPython();
  int rc = 0;
  QByteArray err;
  const QByteArray out = RunPython(py, kDumpScript, {AKind, AFile}, rc, &err);
  EXPECT_EQ(rc, 0) << err.constData();
  // After a failed script the object is empty and no glyph is reported as different. That is why
  // the callers also check ACount.
  const QJsonObject glyphs = QJsonDocument::fromJson(out).object();
  QStringList bad;
  ACount = 0;
  for (auto it = glyphs.begin(); it != glyphs.end(); ++it) {
    const int gid = AProgram.GidByName(it.key());
    TpdfPath path;
    // The glyph is looked up by name because the two sides need not number glyphs alike.
    if (gid < 0 || !AProgram.GlyphPath(gid, path)) {
      bad << it.key() + " (missing)";
      continue;
    }
    ++ACount;
    const QJsonArray theirs = it.value().toArray();
    // The width is compared only when the outlines agree, so each glyph is listed at most once.
    if (!Same(Normalized(path), Normalized(theirs[1].toArray())))
      bad << it.key();
    else if (std::fabs(AProgram.Advance(gid) - theirs[0].toDouble()) > 0.01)
      bad << it.key() + " (width)";
  }
  return bad;
}

// Skips its tests when the fonts or fontTools are missing. A skip in SetUp keeps the test body
// from running at all.
class PdfFontProgramPeers : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (!QFile::exists("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"))
      GTEST_SKIP() << "fonts-urw-base35 is not installed";
    if (FontToolsPython().isEmpty())
      GTEST_SKIP() << "python3-fonttools is not installed";
  }
};

TEST_F(PdfFontProgramPeers, CffOutlinesAgreeWithFontTools)
{
  for (const char *name : {"NimbusSans-Regular", "C059-BdIta", "D050000L"}) {
    const QString file = QString("/usr/share/fonts/opentype/urw-base35/%1.otf").arg(name);
    auto tt = TpdfTrueType::LoadFromFile(file, 0);
    ASSERT_TRUE(tt->IsCFF());
    // Table tags have four characters, so the space belongs to the name.
    TpdfCffProgram p(tt->TableData("CFF "));
    int count = 0;
    const QStringList bad = CompareWithFontTools(p, "cff", file, count);
    // At most ten names are printed to keep a large failure readable.
    EXPECT_TRUE(bad.isEmpty()) << name << ": " << bad.mid(0, 10).join(", ").toStdString();
    // Equal numbers show that the program has no glyphs beyond those compared with fontTools.
    EXPECT_EQ(count, p.GlyphCount()) << name;
    EXPECT_GT(count, 150) << name;
  }
}

TEST_F(PdfFontProgramPeers, Type1OutlinesAgreeWithFontTools)
{
  for (const char *name : {"NimbusSans-Regular", "NimbusMonoPS-BoldItalic", "StandardSymbolsPS"}) {
    const QString file = QString("/usr/share/fonts/type1/urw-base35/%1.t1").arg(name);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    // The file is passed whole, with 0 for the length of the clear text.
    TpdfType1Program p(data, 0);
    int count = 0;
    const QStringList bad = CompareWithFontTools(p, "t1", file, count);
    EXPECT_TRUE(bad.isEmpty()) << name << ": " << bad.mid(0, 10).join(", ").toStdString();
    EXPECT_EQ(count, p.GlyphCount()) << name;
    EXPECT_GT(count, 150) << name;
  }
}

TEST_F(PdfFontProgramPeers, Type1ClearTextSplitAndHexadecimalForm)
{
  QFile f("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray data = f.readAll();
  // Relies on the file ending the eexec line with a single byte; with two, the second would count
  // as encrypted data.
  const qsizetype eexec = data.indexOf("eexec") + 6; // "eexec" and one line end
  TpdfType1Program binary(data, 0);
  TpdfType1Program withLength(data, static_cast<int>(eexec));
  TpdfType1Program tooLong(data, static_cast<int>(data.size() + 1)); // out of range: split at eexec
  // the encrypted part as hexadecimal text, with line breaks, as some producers write it
  QByteArray hex = data.left(eexec);
  // Each encrypted byte becomes two digits; they are then cut into lines of 64.
  const QByteArray enc = data.mid(eexec).toHex().toUpper();
  for (qsizetype i = 0; i < enc.size(); i += 64)
    hex += enc.mid(i, 64) + "\r\n";
  TpdfType1Program hexed(hex, 0);
  // This number belongs to the installed font, so a release with other glyphs would need a new one
  // here.
  EXPECT_EQ(binary.GlyphCount(), 855);
  EXPECT_EQ(binary.LenIV(), 4);
  // The three variants differ only in how the encrypted part is found or written, so they must
  // give the same glyphs as the plain binary reading.
  for (TpdfType1Program *p : {&withLength, &tooLong, &hexed}) {
    EXPECT_EQ(p->GlyphCount(), binary.GlyphCount());
    for (const char *glyph : {"A", "Aacute", "g", "ampersand"}) {
      TpdfPath a, b;
      ASSERT_TRUE(binary.GlyphPath(binary.GidByName(glyph), a));
      ASSERT_TRUE(p->GlyphPath(p->GidByName(glyph), b));
      EXPECT_EQ(Segments(a), Segments(b)) << glyph;
    }
  }
  EXPECT_EQ(binary.GidByCode('A'), binary.GidByName("A"));
  // Code 0xE1 is AE in the standard encoding, whereas Latin-1 has aacute there.
  EXPECT_EQ(binary.GidByCode(0xE1), binary.GidByName("AE")); // StandardEncoding
  EXPECT_EQ(binary.GidByCode(300), -1);
  EXPECT_EQ(binary.GlyphName(binary.GidByName("A")), "A");
  EXPECT_EQ(binary.GlyphName(100000), "");
  // The matrix is parsed from decimal text, hence the small tolerance.
  EXPECT_NEAR(binary.FontMatrix().A, 0.001, 1e-12);
  // composed glyphs (seac) draw base and accent
  TpdfPath aacute, a;
  ASSERT_TRUE(binary.GlyphPath(binary.GidByName("Aacute"), aacute));
  ASSERT_TRUE(binary.GlyphPath(binary.GidByName("A"), a));
  EXPECT_GT(aacute.VerbCount, a.VerbCount);
  EXPECT_EQ(binary.Advance(binary.GidByName("A")), 667);

  // a cut program reads what is there and never fails
  for (qsizetype n : {eexec + 10, eexec + 5000, data.size() / 2, data.size() - 600}) {
    // There is no try block on purpose: this constructor is expected not to throw on cut data,
    // unlike that of TpdfCffProgram.
    TpdfType1Program cut(data.left(n), 0);
    TpdfPath path;
    for (int g = 0; g < cut.GlyphCount(); ++g)
      cut.GlyphPath(g, path);
    EXPECT_LE(cut.GlyphCount(), binary.GlyphCount());
  }
}

} // namespace

namespace {

// Damaged copies of real font programs: every reader must either refuse them with its own error
// or read them, and every outline must come back or fail cleanly, within bounded time.
TEST(PdfFontRobustness, MutatedFontProgramsNeverCrash)
{
  const QString otf = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  const QString t1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
  const QString ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  if (!QFile::exists(otf) || !QFile::exists(t1) || !QFile::exists(ttf))
    GTEST_SKIP() << "fonts-urw-base35 or fonts-dejavu-core is not installed";
  // Gives an empty array if the file cannot be opened.
  auto read = [](const QString &AName) {
    QFile f(AName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  const QByteArray cff = TpdfTrueType::LoadFromFile(otf, 0)->TableData("CFF ");
  const QByteArray type1 = read(t1);
  const QByteArray truetype = read(ttf);
  uint32_t seed = 12345;
  // A simple generator with a fixed start, so each run makes the same mutations. The lowest bits
  // of such a generator repeat quickly and are shifted out. AMax must not be 0.
  auto rnd = [&seed](uint32_t AMax) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % AMax;
  };
  // Works on its own copy, so the originals stay intact for the next round. AHeader must not
  // exceed the size of the data, since positions below it are written without a check.
  auto mutate = [&](QByteArray AData, int AHeader) {
    const int n = 1 + static_cast<int>(rnd(8));
    for (int i = 0; i < n; ++i) {
      // most damage goes into the structures at the front, where offsets and counts live
      const uint32_t at = rnd(4) == 0 ? rnd(static_cast<uint32_t>(AData.size())) : rnd(static_cast<uint32_t>(AHeader));
      // One replacement in four is 0xFF, which turns counts and offsets into very large values.
      AData[at] = static_cast<char>(rnd(4) == 0 ? 0xFF : rnd(256));
    }
    // One copy in ten is also cut at a random length, which may be 0.
    if (rnd(10) == 0)
      AData.truncate(static_cast<qsizetype>(rnd(static_cast<uint32_t>(AData.size()))));
    return AData;
  };
  // Counts CFF and TrueType programs that were read without an error, at most 120 in 60 rounds.
  int loaded = 0;
  for (int round = 0; round < 60; ++round) {
    try {
      TpdfCffProgram p(mutate(cff, 2000));
      TpdfPath path;
      // Every seventh glyph is enough to reach all parts of the font and keeps the run short.
      for (int g = 0; g < p.GlyphCount(); g += 7)
        p.GlyphPath(g, path);
      ++loaded;
    } catch (const EpdfError &) {
    }
    // Stands outside any try block: the Type 1 reader must take every damaged copy without
    // throwing.
    TpdfType1Program t(mutate(type1, 4000), 0);
    TpdfPath path;
    for (int g = 0; g < t.GlyphCount(); g += 7)
      t.GlyphPath(g, path);
    try {
      // Here only EpdfFontError counts as a proper refusal; an exception it does not cover would
      // fail the test.
      TpdfTrueType tt(mutate(truetype, 20000), 0);
      tt.GlyphToUnicode();
      tt.GlyphByName("A");
      std::vector<uint16_t> glyphs;
      // Takes glyphs 0, 13 and so on up to 767, spread widely so that subsetting touches distant
      // parts of the glyph data.
      for (int g = 0; g < 60; ++g)
        glyphs.push_back(static_cast<uint16_t>(g * 13));
      tt.Subset(glyphs, QByteArray("cmap", 4), {500, -1});
      ++loaded;
    } catch (const EpdfFontError &) {
    }
  }
  EXPECT_GT(loaded, 20); // the mutations also reach the parts behind the headers
}

} // namespace
