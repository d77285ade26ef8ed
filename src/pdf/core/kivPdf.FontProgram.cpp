/*
 * Turns embedded CFF and Type 1 font programs into glyph outlines and advance widths. The
 * constructors decode names, encodings, subroutines and charstring bytes once; GlyphPath and
 * Advance later run a glyph's charstring through a stack interpreter on demand and cache path and
 * width together. An accented glyph re-enters its program's Interpret for base and accent, handing
 * on the same operator counter, so the parts share one budget with the whole. Exceeding that
 * budget surfaces as a false result, and nothing is cached for the glyph. The caches are filled
 * without a lock, so a program object must not be used from two threads at once.
 */
#include "pdf/core/kivPdf.FontProgram.h"

#include "pdf/core/kivPdf.GlyphList.h"
#include "pdf/core/kivPdf.Objects.h"

#include <QMap>

#include <cmath>
#include <cstring>

namespace kivPdf {

namespace {

#include "../../../data/pdf/cffstandard.inc"

// Work limits of the charstring interpreters: subroutine nesting, nesting of composed (accented)
// glyphs, and the operators run for one glyph, so that subroutines calling each other many times
// cannot keep a hostile glyph running for hours.
constexpr int kMaxSubrDepth = 10;
// The requested glyph runs at depth 0 and Interpret refuses depths above this value, so glyphs
// made of glyphs stop after three levels even when they refer to themselves.
constexpr int kMaxComposeDepth = 3;
// Run counts before it decodes, so numbers pushed on the stack use up this budget as well as
// operators.
constexpr int64_t kMaxOpsPerGlyph = 1000000;
// A DICT operator never has more operands than this; more are dropped.
constexpr int kMaxDictOperands = 48;

// Thrown from inside nested Run calls to abandon the whole glyph at once. It does not derive from
// std::exception, hence its own catch clause in both Interpret methods.
class TOpBudgetExceeded {};

// ---------------------------------------------------------------------------------------------
// CFF reading

class TCffReader {
public:
  // Keeps a pointer into AData, not a copy: the array must outlive the reader and stay unmodified.
  explicit TCffReader(const QByteArray &AData)
    : FBuf(reinterpret_cast<const uint8_t *>(AData.constData())), FSize(AData.size()) {}
  // Positions outside the data read as 0, which lets the table parsers follow offsets from the
  // font without checking each one first.
  uint8_t Byte(int64_t AAt) const { return AAt >= 0 && AAt < FSize ? FBuf[AAt] : 0; }
  // Big-endian number of ASize bytes, at most 4: the bytes 01 F4 give 1 * 256 + 244 = 500.
  uint32_t Card(int64_t AAt, int ASize) const
  {
    uint32_t v = 0;
    for (int i = 0; i < ASize; ++i)
      v = (v << 8) | Byte(AAt + i);
    return v;
  }
  uint16_t U16(int64_t AAt) const { return static_cast<uint16_t>(Card(AAt, 2)); }
  int64_t Size() const { return FSize; }

  // Items as spans into the data; returns the position after the INDEX.
  int64_t ReadIndex(int64_t APos, std::vector<TpdfByteSpan> &AItems) const
  {
    AItems.clear();
    // An empty INDEX is nothing but its two-byte count, so the next structure follows directly.
    const int count = U16(APos);
    if (count == 0)
      return APos + 2;
    const int offSize = Byte(APos + 2);
    if (offSize < 1 || offSize > 4)
      return APos + 3;
    // Offsets count from the byte before the item data, so the first one is 1. With APos 100, two
    // items and one-byte offsets, the three offsets sit at 103..105, base is 105 and offset 1
    // leads to the data at 106.
    const int64_t base = APos + 2 + int64_t(offSize) * (count + 1);
    AItems.resize(static_cast<size_t>(count));
    uint32_t prev = Card(APos + 3, offSize);
    for (int i = 0; i < count; ++i) {
      const uint32_t next = Card(APos + 3 + int64_t(offSize) * (i + 1), offSize);
      // An item whose offsets run backwards or past the data keeps its default span instead of
      // being removed, because glyphs and subroutines are addressed by their position in the list.
      if (next >= prev && base + next <= FSize) {
        AItems[i].Start = base + prev;
        AItems[i].Length = int64_t(next) - prev;
      }
      prev = next;
    }
    // The last offset points just past the last item, which is where the structure after this
    // INDEX begins.
    return base + prev;
  }

  using TDict = QMap<int, std::vector<double>>;
  // Operands come before their operator, so numbers gather in ops until an operator byte claims
  // them. If an operator occurs twice, the later operands replace the earlier ones.
  TDict ReadDict(int64_t AStart, int64_t AEnd) const
  {
    TDict d;
    std::vector<double> ops;
    int64_t p = AStart;
    // FBuf is indexed directly below, without the range check of Byte, so the end must not lie
    // beyond the data.
    AEnd = std::min(AEnd, FSize);
    while (p < AEnd) {
      const uint8_t b = FBuf[p];
      double v = 0;
      bool isOperand = true;
      if (b <= 21) {
        int op = b;
        ++p;
        if (b == 12) {
          // Two-byte operators get keys from 1200 up, clear of the one-byte range 0..21: the bytes
          // 12 7 become 1207, the font matrix.
          op = 1200 + Byte(p);
          ++p;
        }
        d[op] = ops;
        ops.clear();
        isOperand = false;
      } else if (b == 28) {
        v = static_cast<int16_t>(U16(p + 1));
        p += 3;
      } else if (b == 29) {
        v = static_cast<int32_t>(Card(p + 1, 4));
        p += 5;
      } else if (b == 30) {
        // A real number is packed as two decimal symbols per byte, ended by the nibble f: the
        // bytes 0A 5F spell "0.5". The text is collected first and converted as a whole.
        QString s;
        ++p;
        bool done = false;
        while (p < AEnd && !done) {
          const uint8_t nib2 = FBuf[p++];
          for (int k = 0; k < 2 && !done; ++k) {
            const int nib = k == 0 ? nib2 >> 4 : nib2 & 15;
            if (nib <= 9) s += QChar('0' + nib);
            else if (nib == 0xa) s += '.';
            else if (nib == 0xb) s += 'E';
            else if (nib == 0xc) s += "E-";
            else if (nib == 0xe) s += '-';
            else if (nib == 0xf) done = true;
          }
        }
        bool ok = false;
        v = s.toDouble(&ok);
        // An unreadable number still counts as an operand with value 0, so the operands after it
        // keep their positions.
        if (!ok)
          v = 0;
      } else if (b >= 32 && b <= 246) {
        // One byte covers -107..107; the two-byte forms below continue from there, up to 1131 and
        // down to -1131. For example, 247 followed by 0 is 108, and 251 followed by 0 is -108.
        v = int(b) - 139;
        ++p;
      } else if (b >= 247 && b <= 250) {
        v = (int(b) - 247) * 256 + Byte(p + 1) + 108;
        p += 2;
      } else if (b >= 251 && b <= 254) {
        v = -(int(b) - 251) * 256 - Byte(p + 1) - 108;
        p += 2;
      } else {
        // The remaining byte values are neither operator nor number here and are skipped without
        // touching the operands gathered so far.
        ++p;
        isOperand = false;
      }
      if (isOperand && static_cast<int>(ops.size()) < kMaxDictOperands)
        ops.push_back(v);
    }
    return d;
  }

private:
  const uint8_t *FBuf;
  int64_t FSize;
};

// Gives 0 for a missing operator, a missing operand or an unusable value, so callers can't tell
// these from a stored 0. The constructor relies on this: an absent charset or encoding offset then
// selects the predefined table 0.
int DictInt(const TCffReader::TDict &D, int AOp, int AIndex = 0)
{
  const auto it = D.constFind(AOp);
  if (it == D.cend() || static_cast<int>(it->size()) <= AIndex)
    return 0;
  const double v = (*it)[AIndex];
  // Converting a double outside the int range is undefined behaviour, so such values are dropped
  // before the cast.
  if (!std::isfinite(v) || std::fabs(v) > 2e9)
    return 0;
  return static_cast<int>(std::nearbyint(v));
}

// The outline cache both program kinds keep: a glyph is interpreted once (AInterpret fills the
// path and the width, which starts at AStartWidth) and its advance is recorded with the outline.
template <typename F>
bool CachedGlyphPath(QHash<int, TpdfPath> &ACache, QHash<int, double> &AWidths, int AGid, TpdfPath &APath,
                     double AStartWidth, F &&AInterpret)
{
  const auto it = ACache.constFind(AGid);
  if (it != ACache.cend()) {
    APath = it.value();
    return true;
  }
  APath.Clear();
  double width = AStartWidth;
  int64_t ops = 0;
  // On failure neither cache gets an entry, so a later request interprets the glyph again. APath
  // may then hold the part drawn before the failure, and callers must look at the result before
  // using it.
  if (!AInterpret(APath, &width, ops))
    return false;
  ACache.insert(AGid, APath);
  AWidths.insert(AGid, width);
  return true;
}

// An advance not known yet comes from interpreting the glyph; -1 when that fails.
double CachedAdvance(TpdfFontProgram &AProgram, const QHash<int, double> &AWidths, int AGid)
{
  const auto it = AWidths.constFind(AGid);
  if (it != AWidths.cend())
    return it.value();
  // The path itself is thrown away here. GlyphPath records the width in the program's own table,
  // which is the one AWidths refers to, so the second lookup sees the new entry.
  TpdfPath p;
  AProgram.GlyphPath(AGid, p);
  return AWidths.value(AGid, -1);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TpdfCffProgram

TpdfCffProgram::TpdfCffProgram(const QByteArray &AData) : FData(AData)
{
  // -1 marks a code without a glyph, as distinct from glyph 0.
  FEncoding.fill(-1);
  if (FData.size() < 4)
    throw EpdfError(QStringLiteral("CFF-Daten zu kurz."));
  const TCffReader r(FData);
  std::vector<TpdfByteSpan> names, topDicts, strings;
  // Byte 2 of the header holds the header's length, which is where the first INDEX starts. The
  // four INDEXes follow one another without a directory, so each can be found only by reading the
  // one before it, in this order.
  int64_t pos = r.Byte(2);
  pos = r.ReadIndex(pos, names);
  pos = r.ReadIndex(pos, topDicts);
  pos = r.ReadIndex(pos, strings);
  r.ReadIndex(pos, FGSubrs);
  if (topDicts.empty())
    throw EpdfError(QStringLiteral("CFF ohne Top DICT."));
  // The font's own strings keep their file order, since SidString finds them by position.
  for (const TpdfByteSpan &s : strings)
    FStrings.push_back(QString::fromLatin1(FData.constData() + s.Start, static_cast<qsizetype>(s.Length)));
  // Only the first font of the set is read.
  const TCffReader::TDict top = r.ReadDict(topDicts[0].Start, topDicts[0].Start + topDicts[0].Length);
  const auto fm = top.constFind(1207);
  // Without exactly six operands the matrix keeps the default it was declared with.
  if (fm != top.cend() && fm->size() == 6)
    FMatrix = TpdfMatrix::Create((*fm)[0], (*fm)[1], (*fm)[2], (*fm)[3], (*fm)[4], (*fm)[5]);
  // The operator 12 30 marks a CID-keyed font. From here on the charset holds CIDs instead of
  // string ids, there is no built-in encoding, and private data is looked up per Font DICT.
  FCIDKeyed = top.contains(1230);
  // The number of charstrings is the glyph count that bounds the charset, encoding and FDSelect
  // loops, so this has to be read before them.
  if (top.contains(17))
    r.ReadIndex(DictInt(top, 17), FCharStrings);
  const int n = static_cast<int>(FCharStrings.size());

  // charset
  FCharset.assign(static_cast<size_t>(n), 0);
  const int charsetOffset = DictInt(top, 15);
  // Predefined charset 0 maps glyph i to string id i. A CID-keyed font without a charset operator
  // also lands here and gets CID equal to GID.
  if (charsetOffset == 0) {
    for (int i = 0; i < n; ++i)
      FCharset[i] = i;
  } else if (charsetOffset == 1) {
    // Glyphs beyond the predefined table get 0, the id of .notdef.
    for (int i = 0; i < n; ++i)
      FCharset[i] = i < 166 ? kCffExpertCharset[i] : 0;
  } else if (charsetOffset == 2) {
    for (int i = 0; i < n; ++i)
      FCharset[i] = i < 87 ? kCffExpertSubsetCharset[i] : 0;
  } else {
    int64_t p = charsetOffset;
    const int format = r.Byte(p++);
    if (format == 0) {
      // Glyph 0 is not stored in a charset table, so the first entry belongs to glyph 1.
      for (int i = 1; i < n; ++i, p += 2)
        FCharset[i] = r.U16(p);
    } else if (format == 1 || format == 2) {
      int g = 1;
      // A range names its first id and how many follow it: first 34 with left 2 gives 34, 35 and
      // 36 to the next three glyphs. Format 2 differs only in its two-byte count. The glyph bound
      // cuts off a range that is too long.
      while (g < n && p < r.Size()) {
        const int first = r.U16(p);
        const int left = format == 1 ? r.Byte(p + 2) : r.U16(p + 2);
        p += format == 1 ? 3 : 4;
        for (int k = 0; k <= left && g < n; ++k)
          FCharset[g++] = first + k;
      }
    }
  }
  if (n > 0)
    FCharset[0] = 0;
  // Builds the reverse lookup, from CID or from name to glyph. If two glyphs share a key, the
  // later one is found.
  for (int i = 0; i < n; ++i) {
    if (FCIDKeyed) {
      FCidToGid.insert(FCharset[i], i);
    } else {
      const QString name = SidString(FCharset[i]);
      if (!name.isEmpty())
        FNames.insert(name, i);
    }
  }

  // encoding
  if (!FCIDKeyed) {
    const int encOffset = DictInt(top, 16);
    // Offsets 0 and 1 stand for predefined encodings, not positions. For 0 the codes go through
    // glyph names, because the glyph order differs from font to font; for 1 the codes keep -1.
    if (encOffset == 0) {
      for (int code = 0; code < 256; ++code) {
        const int sid = kCffStandardEncoding[code];
        if (sid != 0)
          FEncoding[code] = FNames.value(QString::fromLatin1(kCffStandardStrings[sid]), -1);
      }
    } else if (encOffset != 1) {
      int64_t p = encOffset;
      const int format = r.Byte(p++);
      // The low seven bits choose the layout; the top bit announces a supplement after it, tested
      // further down.
      if ((format & 0x7f) == 0) {
        const int count = r.Byte(p++);
        // The i-th code belongs to glyph i + 1, as glyph 0 has no code. Codes for glyphs that
        // don't exist are still read, so that p ends up at the supplement.
        for (int i = 0; i < count; ++i) {
          const int code = r.Byte(p++);
          if (i + 1 < n)
            FEncoding[code] = i + 1;
        }
      } else if ((format & 0x7f) == 1) {
        const int ranges = r.Byte(p++);
        int g = 1;
        for (int i = 0; i < ranges; ++i) {
          const int first = r.Byte(p);
          const int left = r.Byte(p + 1);
          p += 2;
          // A range gives consecutive codes to consecutive glyphs: first 65 and left 25 cover
          // codes 65..90. The glyph counter moves on even where the code would pass 255, which
          // keeps the following ranges aligned.
          for (int k = 0; k <= left; ++k, ++g)
            if (first + k <= 255 && g < n)
              FEncoding[first + k] = g;
        }
      }
      // Supplements give a second code to a glyph that already has one, naming it by string id.
      // They come after the main table and so override it; a name the font lacks changes nothing.
      if (format & 0x80) {
        const int sups = r.Byte(p++);
        for (int i = 0; i < sups; ++i, p += 3) {
          const int code = r.Byte(p);
          const int g = FNames.value(SidString(r.U16(p + 1)), -1);
          if (g >= 0)
            FEncoding[code] = g;
        }
      }
    }
  }

  // private data per Font DICT
  std::vector<TCffReader::TDict> fontDicts;
  // A CID-keyed font has several Font DICTs, each with its own widths and local subroutines, and
  // FDSelect tells which one a glyph uses. Other fonts are handled as if the Top DICT were their
  // single Font DICT, number 0.
  if (FCIDKeyed) {
    std::vector<TpdfByteSpan> fdArray;
    if (top.contains(1236))
      r.ReadIndex(DictInt(top, 1236), fdArray);
    for (const TpdfByteSpan &s : fdArray)
      fontDicts.push_back(r.ReadDict(s.Start, s.Start + s.Length));
    FFDSelect.assign(static_cast<size_t>(n), 0);
    if (top.contains(1237)) {
      int64_t p = DictInt(top, 1237);
      const int format = r.Byte(p++);
      if (format == 0) {
        for (int i = 0; i < n; ++i)
          FFDSelect[i] = r.Byte(p + i);
      } else if (format == 3) {
        const int ranges = r.U16(p);
        p += 2;
        // A range stores only its first glyph; it ends where the next range or the closing
        // sentinel begins, which is why p + 3 is read. With firsts 0 and 100 and sentinel 150,
        // glyphs 0..99 use the first entry and 100..149 the second.
        for (int i = 0; i < ranges; ++i, p += 3) {
          const int first = r.U16(p);
          const int fd = r.Byte(p + 2);
          const int next = r.U16(p + 3);
          for (int g = first; g < next && g < n; ++g)
            FFDSelect[g] = static_cast<uint8_t>(fd);
        }
      }
    }
  } else {
    fontDicts.push_back(top);
  }
  // Default width, nominal width and subroutines get an entry for each Font DICT, even one without
  // private data, so that one index serves the three lists.
  for (const TCffReader::TDict &fd : fontDicts) {
    double defaultWidth = 0;
    double nominalWidth = 0;
    std::vector<TpdfByteSpan> subrs;
    const int size = DictInt(fd, 18, 0);
    const int offset = DictInt(fd, 18, 1);
    // The sum is formed in 64 bits because two large ints from the font could overflow it.
    if (size > 0 && offset > 0 && int64_t(offset) + size <= r.Size()) {
      const TCffReader::TDict priv = r.ReadDict(offset, int64_t(offset) + size);
      defaultWidth = DictInt(priv, 20);
      nominalWidth = DictInt(priv, 21);
      // The local subroutine offset counts from the start of the private data, not from the start
      // of the font.
      if (priv.contains(19))
        r.ReadIndex(int64_t(offset) + DictInt(priv, 19), subrs);
    }
    FDefaultWidth.push_back(defaultWidth);
    FNominalWidth.push_back(nominalWidth);
    FSubrs.push_back(std::move(subrs));
  }
}

// Ids below 391 are the predefined strings and the rest are the font's own, so id 391 is
// FStrings[0]. An unknown id gives an empty string, which the constructor leaves out of the name
// table.
QString TpdfCffProgram::SidString(int ASid) const
{
  if (ASid >= 0 && ASid < 391)
    return QString::fromLatin1(kCffStandardStrings[ASid]);
  if (ASid >= 391 && size_t(ASid - 391) < FStrings.size())
    return FStrings[ASid - 391];
  return QString();
}

// Glyphs of a CID-keyed font have no names, so the answer there is -1, the same as for an unknown
// name.
int TpdfCffProgram::GidByName(const QString &AName) const
{
  return FCIDKeyed ? -1 : FNames.value(AName, -1);
}

int TpdfCffProgram::GidByCode(int ACode) const
{
  return ACode >= 0 && ACode <= 255 ? FEncoding[ACode] : -1;
}

QString TpdfCffProgram::GlyphName(int AGid) const
{
  if (FCIDKeyed || AGid < 0 || AGid >= GlyphCount())
    return QString();
  if (AGid == 0)
    return QStringLiteral(".notdef");
  return SidString(FCharset[AGid]);
}

// In a font that is not CID-keyed the CID is used directly as the glyph index, with no range check
// here. Otherwise a CID the font lacks falls back to glyph 0.
int TpdfCffProgram::GidByCid(int ACid) const
{
  if (!FCIDKeyed)
    return ACid;
  return FCidToGid.value(ACid, 0);
}

double TpdfCffProgram::Advance(int AGid) { return CachedAdvance(*this, FWidths, AGid); }

// Starts at depth 0 without an offset. Parts of accented glyphs enter through Interpret instead,
// so they are neither looked up in the cache nor stored in it.
bool TpdfCffProgram::GlyphPath(int AGid, TpdfPath &APath)
{
  return CachedGlyphPath(FCache, FWidths, AGid, APath, -1, [this, AGid](TpdfPath &AOut, double *AWidth, int64_t &AOps) {
    return Interpret(AGid, AOut, 0, 0, 0, AWidth, AOps);
  });
}

// ---------------------------------------------------------------------------------------------
// Type 2 charstrings

class TCffInterpreter {
public:
  // One object runs one glyph, with subroutines sharing its stack and current point. A component
  // glyph gets a new object but the same AOps reference.
  TCffInterpreter(TpdfCffProgram &AProgram, TpdfPath &APath, int AFd, int ADepth, double AOffsetX, double AOffsetY,
                  int64_t &AOps)
    : P(AProgram), Path(APath), Fd(AFd), Depth(ADepth), OX(AOffsetX), OY(AOffsetY), Ops(AOps) {}

  TpdfCffProgram &P;
  TpdfPath &Path;
  int Fd;
  int Depth;
  double OX, OY;
  double Stack[96];
  int Sp = 0;
  double Transient[32] = {};
  // The current point is kept without OX and OY; the offset is added only when a point goes into
  // the path, so relative moves are unaffected by it.
  double X = 0, Y = 0;
  // Counts the stem hints declared so far. The hints are not applied, but their number decides how
  // many mask bytes follow a hintmask.
  int Stems = 0;
  bool WidthDone = false;
  double Width = 0;
  bool Open = false;
  bool Ended = false;
  int64_t &Ops;

  // Surplus operands are dropped, and reading or popping a missing one gives 0, so a malformed
  // charstring stays within the array.
  void Push(double V) { if (Sp < 96) Stack[Sp++] = V; }
  double Arg(int I) const { return I >= 0 && I < Sp ? Stack[I] : 0; }
  double Pop() { return Sp > 0 ? Stack[--Sp] : 0; }

  // A Type 2 charstring may put its width before the operands of the first operator that clears
  // the stack, so callers pass whether there is one operand too many. With nominal width 500 and
  // the stack 20 100 50 at rmoveto, the width is 520 and 100 50 remain. Without the extra operand
  // the default width applies.
  void TakeWidth(bool AExtra)
  {
    if (WidthDone)
      return;
    WidthDone = true;
    const double nominal = size_t(Fd) < P.FNominalWidth.size() ? P.FNominalWidth[Fd] : 0;
    const double def = size_t(Fd) < P.FDefaultWidth.size() ? P.FDefaultWidth[Fd] : 0;
    if (AExtra && Sp > 0) {
      Width = Stack[0] + nominal;
      // Operators read their operands from the bottom of the stack, so the rest must move down
      // over the width.
      std::memmove(Stack, Stack + 1, sizeof(double) * (Sp - 1));
      --Sp;
    } else {
      Width = def;
    }
  }
  void MoveTo(double DX, double DY)
  {
    // Type 2 charstrings have no operator to close a contour; the next move does it, and the end
    // of the glyph closes the last one.
    if (Open)
      Path.Close();
    X += DX;
    Y += DY;
    Path.MoveTo(X + OX, Y + OY);
    Open = true;
  }
  void LineTo(double DX, double DY)
  {
    X += DX;
    Y += DY;
    if (!Open) {
      // X and Y have already moved on, so the starting point is found by going back by the same
      // step.
      Path.MoveTo(X - DX + OX, Y - DY + OY);
      Open = true;
    }
    Path.LineTo(X + OX, Y + OY);
  }
  void CurveTo(double DX1, double DY1, double DX2, double DY2, double DX3, double DY3)
  {
    if (!Open) {
      Path.MoveTo(X + OX, Y + OY);
      Open = true;
    }
    // Each control point is relative to the one before it, not to the start of the curve.
    const double x1 = X + DX1, y1 = Y + DY1;
    const double x2 = x1 + DX2, y2 = y1 + DY2;
    X = x2 + DX3;
    Y = y2 + DY3;
    Path.CurveTo(x1 + OX, y1 + OY, x2 + OX, y2 + OY, X + OX, Y + OY);
  }
  void ClosePath()
  {
    if (Open)
      Path.Close();
    Open = false;
  }

  const std::vector<TpdfByteSpan> &LocalSubrs() const
  {
    static const std::vector<TpdfByteSpan> none;
    return size_t(Fd) < P.FSubrs.size() ? P.FSubrs[Fd] : none;
  }
  // Subroutine numbers are stored shifted, so that the short negative operands are used too. With
  // 200 subroutines the bias is 107, and the operand -107 calls subroutine 0.
  static int Bias(size_t ACount) { return ACount < 1240 ? 107 : ACount < 33900 ? 1131 : 32768; }

  // Runs one charstring or subroutine; false when the glyph is finished (endchar or stop).
  bool Run(const TpdfByteSpan &ACode, int ASubrDepth);
};

// Calls itself for subroutines on the same stack and current point, so a subroutine can leave
// operands for its caller. Reaching the end of the bytes counts as a return.
bool TCffInterpreter::Run(const TpdfByteSpan &ACode, int ASubrDepth)
{
  const auto *buf = reinterpret_cast<const uint8_t *>(P.FData.constData());
  const int64_t end = std::min<int64_t>(ACode.Start + ACode.Length, P.FData.size());
  int64_t p = ACode.Start;
  // Operand bytes cut off by the end of the charstring read as 0.
  auto byte = [&](int64_t at) -> int { return at < end ? buf[at] : 0; };
  while (p < end) {
    if (++Ops > kMaxOpsPerGlyph)
      throw TOpBudgetExceeded();
    const int b = buf[p++];
    if (b == 28) {
      Push(static_cast<int16_t>((byte(p) << 8) | byte(p + 1)));
      p += 2;
      continue;
    }
    if (b >= 32 && b <= 246) { Push(b - 139); continue; }
    if (b >= 247 && b <= 250) { Push((b - 247) * 256 + byte(p) + 108); ++p; continue; }
    if (b >= 251 && b <= 254) { Push(-(b - 251) * 256 - byte(p) - 108); ++p; continue; }
    // A 16.16 fixed-point number: the bytes 00 01 80 00 are 98304 / 65536 = 1.5.
    if (b == 255) {
      const int32_t v = static_cast<int32_t>((uint32_t(byte(p)) << 24) | (uint32_t(byte(p + 1)) << 16) |
                                             (uint32_t(byte(p + 2)) << 8) | uint32_t(byte(p + 3)));
      Push(v / 65536.0);
      p += 4;
      continue;
    }
    switch (b) {
    // Stem hints come in pairs, so an odd count means the width stands in front.
    case 1: case 3: case 18: case 23: // hstem, vstem, hstemhm, vstemhm
      TakeWidth(Sp % 2 == 1);
      Stems += Sp / 2;
      Sp = 0;
      break;
    // Operands still on the stack are a vertical stem list whose operator was left out, so they
    // must be counted first. The mask has one bit per stem, 2 bytes for 9 stems; unless exactly
    // these are skipped, mask bits would run as operators.
    case 19: case 20: { // hintmask, cntrmask
      TakeWidth(Sp % 2 == 1);
      Stems += Sp / 2;
      Sp = 0;
      p += (Stems + 7) / 8;
      break;
    }
    case 21: // rmoveto
      // This move needs two operands and the horizontal and vertical ones need one, so the limit
      // for a leading width differs between them.
      TakeWidth(Sp > 2);
      MoveTo(Arg(0), Arg(1));
      Sp = 0;
      break;
    case 22: // hmoveto
      TakeWidth(Sp > 1);
      MoveTo(Arg(0), 0);
      Sp = 0;
      break;
    case 4: // vmoveto
      TakeWidth(Sp > 1);
      MoveTo(0, Arg(0));
      Sp = 0;
      break;
    case 5: // rlineto
      for (int i = 0; i + 1 < Sp; i += 2)
        LineTo(Stack[i], Stack[i + 1]);
      Sp = 0;
      break;
    case 6: case 7: { // hlineto, vlineto
      bool horizontal = b == 6;
      // One operator draws a whole staircase: the direction flips after each operand.
      for (int i = 0; i < Sp; ++i, horizontal = !horizontal)
        horizontal ? LineTo(Stack[i], 0) : LineTo(0, Stack[i]);
      Sp = 0;
      break;
    }
    case 8: // rrcurveto
      for (int i = 0; i + 5 < Sp; i += 6)
        CurveTo(Stack[i], Stack[i + 1], Stack[i + 2], Stack[i + 3], Stack[i + 4], Stack[i + 5]);
      Sp = 0;
      break;
    case 24: { // rcurveline
      int i = 0;
      // Stops two operands early to save them for the closing line: 14 operands make two curves
      // and one line.
      for (; i + 5 < Sp - 2; i += 6)
        CurveTo(Stack[i], Stack[i + 1], Stack[i + 2], Stack[i + 3], Stack[i + 4], Stack[i + 5]);
      if (i + 1 < Sp)
        LineTo(Stack[i], Stack[i + 1]);
      Sp = 0;
      break;
    }
    case 25: { // rlinecurve
      int i = 0;
      // Here the last six operands are kept for the closing curve: 10 operands make two lines and
      // one curve.
      for (; i + 1 < Sp - 6; i += 2)
        LineTo(Stack[i], Stack[i + 1]);
      if (i + 5 < Sp)
        CurveTo(Stack[i], Stack[i + 1], Stack[i + 2], Stack[i + 3], Stack[i + 4], Stack[i + 5]);
      Sp = 0;
      break;
    }
    case 26: { // vvcurveto
      int i = 0;
      double dx1 = 0;
      // These curves start and end vertically, so four operands are enough. A fifth at the front
      // tilts the start of the first curve and is cleared after it.
      if (Sp % 2 == 1)
        dx1 = Stack[i++];
      for (; i + 3 < Sp; i += 4) {
        CurveTo(dx1, Stack[i], Stack[i + 1], Stack[i + 2], 0, Stack[i + 3]);
        dx1 = 0;
      }
      Sp = 0;
      break;
    }
    case 27: { // hhcurveto
      int i = 0;
      double dy1 = 0;
      // The horizontal counterpart: an odd operand at the front is the vertical part of the first
      // curve's start.
      if (Sp % 2 == 1)
        dy1 = Stack[i++];
      for (; i + 3 < Sp; i += 4) {
        CurveTo(Stack[i], dy1, Stack[i + 1], Stack[i + 2], Stack[i + 3], 0);
        dy1 = 0;
      }
      Sp = 0;
      break;
    }
    case 30: case 31: { // vhcurveto, hvcurveto
      bool horizontal = b == 31;
      int i = 0;
      while (i + 3 < Sp) {
        // The curves alternate between horizontal and vertical starts and normally end at a right
        // angle to that. A single operand left after the last group tilts the final end: with 9
        // operands the second curve starts at 4, five remain, and Stack[8] is the extra one.
        const bool last = i + 4 >= Sp - 1;
        const double extra = (last && Sp - i == 5) ? Stack[i + 4] : 0;
        if (horizontal)
          CurveTo(Stack[i], 0, Stack[i + 1], Stack[i + 2], extra, Stack[i + 3]);
        else
          CurveTo(0, Stack[i], Stack[i + 1], Stack[i + 2], Stack[i + 3], extra);
        horizontal = !horizontal;
        i += 4;
      }
      Sp = 0;
      break;
    }
    case 10: case 29: { // callsubr, callgsubr
      if (Sp == 0)
        return false;
      const std::vector<TpdfByteSpan> &subrs = b == 10 ? LocalSubrs() : P.FGSubrs;
      const int64_t index = static_cast<int64_t>(Pop()) + Bias(subrs.size());
      // A call to a missing subroutine, or one nested too deeply, is passed over and the glyph
      // goes on without it.
      if (index >= 0 && size_t(index) < subrs.size() && ASubrDepth < kMaxSubrDepth) {
        // False means endchar was reached inside the subroutine, which finishes the callers as
        // well.
        if (!Run(subrs[size_t(index)], ASubrDepth + 1))
          return false;
      }
      break;
    }
    case 11: // return
      return true;
    case 14: { // endchar
      TakeWidth(Sp % 2 == 1);
      // The older accented form of endchar: accent offset x and y, then the codes of base and
      // accent. The codes refer to StandardEncoding and are resolved by name, whatever encoding
      // the font itself uses.
      if (Sp >= 4) {
        const int bchar = static_cast<int>(Arg(Sp - 2));
        const int achar = static_cast<int>(Arg(Sp - 1));
        const double adx = Arg(Sp - 4);
        const double ady = Arg(Sp - 3);
        const char *const *std = PdfStandardEncodingNames();
        const int base = bchar >= 0 && bchar <= 255 ? P.GidByName(QString::fromLatin1(std[bchar])) : -1;
        const int accent = achar >= 0 && achar <= 255 ? P.GidByName(QString::fromLatin1(std[achar])) : -1;
        ClosePath();
        // The null width leaves this glyph's own width in force. A part that exists but can't be
        // drawn fails the whole glyph, since the exception passes up through the subroutine calls
        // to Interpret.
        if (base >= 0 && !P.Interpret(base, Path, Depth + 1, OX, OY, nullptr, Ops))
          throw TOpBudgetExceeded();
        if (accent >= 0 && !P.Interpret(accent, Path, Depth + 1, OX + adx, OY + ady, nullptr, Ops))
          throw TOpBudgetExceeded();
      }
      ClosePath();
      Sp = 0;
      Ended = true;
      return false;
    }
    case 12: {
      const int e = byte(p++);
      switch (e) {
      // The second operand lies on top of the stack and is popped first; this matters for
      // subtraction, division and the other operators that depend on order.
      case 3: { const double b2 = Pop(), a = Pop(); Push(a != 0 && b2 != 0 ? 1 : 0); break; }
      case 4: { const double b2 = Pop(), a = Pop(); Push(a != 0 || b2 != 0 ? 1 : 0); break; }
      case 5: Push(Pop() == 0 ? 1 : 0); break;
      case 9: Push(std::fabs(Pop())); break;
      case 10: { const double b2 = Pop(), a = Pop(); Push(a + b2); break; }
      case 11: { const double b2 = Pop(), a = Pop(); Push(a - b2); break; }
      case 12: { const double b2 = Pop(), a = Pop(); Push(b2 != 0 ? a / b2 : a); break; }
      case 14: Push(-Pop()); break;
      case 15: { const double b2 = Pop(), a = Pop(); Push(a == b2 ? 1 : 0); break; }
      case 18: Pop(); break;
      case 20: { const int i = static_cast<int>(Pop()); const double v = Pop(); if (i >= 0 && i < 32) Transient[i] = v; break; }
      case 21: { const int i = static_cast<int>(Pop()); Push(i >= 0 && i < 32 ? Transient[i] : 0); break; }
      // Keeps the first value when v1 <= v2 and the second otherwise.
      case 22: { const double v2 = Pop(), v1 = Pop(), s2 = Pop(), s1 = Pop(); Push(v1 <= v2 ? s1 : s2); break; }
      case 23: Push(0.5); break;
      case 24: { const double b2 = Pop(), a = Pop(); Push(a * b2); break; }
      case 26: Push(std::sqrt(std::fabs(Pop()))); break;
      case 27: { const double v = Pop(); Push(v); Push(v); break; }
      case 28: { const double b2 = Pop(), a = Pop(); Push(b2); Push(a); break; }
      case 29: {
        int i = static_cast<int>(Pop());
        // A negative index copies the top element, as 0 does. With 10 20 30 on the stack, index 1
        // pushes 20.
        if (i < 0) i = 0;
        Push(i < Sp ? Stack[Sp - 1 - i] : 0);
        break;
      }
      case 30: {
        const int j = static_cast<int>(Pop());
        const int nn = static_cast<int>(Pop());
        if (nn > 0 && nn <= Sp) {
          double tmp[96];
          const int base = Sp - nn;
          for (int i = 0; i < nn; ++i) {
            // Rolls upwards for positive j: a b c with n 3 and j 1 becomes c a b. In C++ the
            // remainder of a negative number is not positive, so n is added before the second
            // remainder.
            const int k = (((i - j) % nn) + nn) % nn;
            tmp[i] = Stack[base + k];
          }
          std::memcpy(Stack + base, tmp, sizeof(double) * nn);
        }
        break;
      }
      // The flex operators are drawn as two ordinary curves. This one has no operand for its final
      // height: the negated Arg(2) brings the second curve back to the starting y.
      case 34: // hflex
        CurveTo(Arg(0), 0, Arg(1), Arg(2), Arg(3), 0);
        CurveTo(Arg(4), 0, Arg(5), -Arg(2), Arg(6), 0);
        Sp = 0;
        break;
      // The thirteenth operand, the flex depth, concerns rasterizing and is not read.
      case 35: // flex
        CurveTo(Arg(0), Arg(1), Arg(2), Arg(3), Arg(4), Arg(5));
        CurveTo(Arg(6), Arg(7), Arg(8), Arg(9), Arg(10), Arg(11));
        Sp = 0;
        break;
      case 36: // hflex1
        CurveTo(Arg(0), Arg(1), Arg(2), Arg(3), Arg(4), 0);
        // The last vertical step undoes the sum of the earlier ones, so the end lies level with
        // the start.
        CurveTo(Arg(5), 0, Arg(6), Arg(7), Arg(8), -(Arg(1) + Arg(3) + Arg(7)));
        Sp = 0;
        break;
      // The last operand belongs to whichever axis the first five points moved along further; the
      // other axis returns to its start. After a movement of dx 100 and dy 4, the final step is d6
      // across and -4 up.
      case 37: { // flex1
        double dx = 0, dy = 0;
        for (int i = 0; i < 10; i += 2) {
          dx += Arg(i);
          dy += Arg(i + 1);
        }
        const double d6 = Arg(10);
        CurveTo(Arg(0), Arg(1), Arg(2), Arg(3), Arg(4), Arg(5));
        if (std::fabs(dx) > std::fabs(dy))
          CurveTo(Arg(6), Arg(7), Arg(8), Arg(9), d6, -dy);
        else
          CurveTo(Arg(6), Arg(7), Arg(8), Arg(9), -dx, d6);
        Sp = 0;
        break;
      }
      default:
        Sp = 0;
        break;
      }
      break;
    }
    default:
      Sp = 0;
      break;
    }
  }
  return true;
}

// Appends the glyph to APath shifted by the offset, without clearing it, so that base and accent
// gather in one path. AWidth may be null.
bool TpdfCffProgram::Interpret(int AGid, TpdfPath &APath, int ADepth, double AOffsetX, double AOffsetY,
                               double *AWidth, int64_t &AOps)
{
  if (AGid < 0 || AGid >= GlyphCount() || ADepth > kMaxComposeDepth)
    return false;
  // Falls back to Font DICT 0 for fonts without FDSelect and for a selected number that does not
  // exist.
  const int fd = size_t(AGid) < FFDSelect.size() && FFDSelect[AGid] < FSubrs.size() ? FFDSelect[AGid] : 0;
  TCffInterpreter in(*this, APath, fd, ADepth, AOffsetX, AOffsetY, AOps);
  try {
    in.Run(FCharStrings[AGid], 0);
  } catch (const TOpBudgetExceeded &) {
    return false;
  } catch (const std::exception &) {
    return false;
  }
  // Does nothing if an operator already settled the width; otherwise the glyph gets its default
  // width.
  in.TakeWidth(false);
  in.ClosePath();
  if (AWidth)
    *AWidth = in.Width;
  return true;
}


// ---------------------------------------------------------------------------------------------
// Type 1

namespace {

bool T1White(uint8_t C)
{
  return C == 0 || C == 9 || C == 10 || C == 12 || C == 13 || C == 32;
}

// Square brackets and braces are missing from this list because TT1Tokens::Next tests for them
// itself.
bool T1Delim(uint8_t C)
{
  return C == '%' || C == '(' || C == ')' || C == '/' || C == '<' || C == '>';
}

bool IsHexDigit(uint8_t C)
{
  return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'F') || (C >= 'a' && C <= 'f');
}

// Expects a hex digit. Setting bit 0x20 turns capitals into small letters, so B and b both give
// 11.
int HexValueFontProgram(uint8_t C)
{
  return C <= '9' ? C - '0' : (C | 0x20) - 'a' + 10;
}

// The key for each byte depends on the encrypted bytes before it, so decoding has to start at the
// first byte. The ASkip filler bytes can be dropped only afterwards; input no longer than the
// filler gives an empty result.
QByteArray Decrypt(const QByteArray &AData, uint16_t AKey, int ASkip)
{
  QByteArray r;
  r.reserve(AData.size());
  uint16_t key = AKey;
  for (char ch : AData) {
    const uint8_t c = static_cast<uint8_t>(ch);
    r.append(static_cast<char>(c ^ (key >> 8)));
    key = static_cast<uint16_t>((c + key) * 52845u + 22719u);
  }
  if (ASkip <= 0)
    return r;
  return ASkip >= r.size() ? QByteArray() : r.mid(ASkip);
}

// Splits PostScript text into tokens. It holds a reference, so the data must outlive it, and
// SetPos lets the caller step over binary charstrings that must not be read as text.
class TT1Tokens {
public:
  explicit TT1Tokens(const QByteArray &AData, int64_t APos = 0) : FData(AData), FPos(APos) {}
  int64_t Pos() const { return FPos; }
  void SetPos(int64_t A) { FPos = A; }
  bool Next(QByteArray &AToken)
  {
    const int64_t n = FData.size();
    const auto *b = reinterpret_cast<const uint8_t *>(FData.constData());
    while (FPos < n && T1White(b[FPos]))
      ++FPos;
    if (FPos >= n)
      return false;
    const int64_t start = FPos;
    const uint8_t c = b[FPos];
    if (c == '[' || c == ']' || c == '{' || c == '}') {
      ++FPos;
    } else if (c == '/') {
      ++FPos;
      // A name also ends at a bracket or brace, so "/FontBBox{0" yields "/FontBBox" first.
      while (FPos < n && !T1White(b[FPos]) && !T1Delim(b[FPos]) && b[FPos] != '[' && b[FPos] != ']' &&
             b[FPos] != '{' && b[FPos] != '}')
        ++FPos;
    } else {
      // The first byte is taken without a test: if it is a delimiter itself, such as an opening
      // parenthesis, the position must still advance.
      ++FPos;
      while (FPos < n && !T1White(b[FPos]) && !T1Delim(b[FPos]))
        ++FPos;
    }
    AToken = FData.mid(start, FPos - start);
    return true;
  }

private:
  const QByteArray &FData;
  int64_t FPos;
};

bool ToInt(const QByteArray &AToken, int64_t &AValue)
{
  bool ok = false;
  AValue = AToken.toLongLong(&ok);
  return ok;
}

} // namespace

// Reads the clear text for matrix and encoding, then decrypts the rest for subroutines and glyphs.
// ALength1 is the length of the clear part; if it is not usable, the end of the word eexec marks
// the border, and without that word there is no encrypted part.
TpdfType1Program::TpdfType1Program(const QByteArray &AData, int ALength1)
{
  int64_t clearEnd = AData.size();
  int64_t encStart = AData.size();
  if (ALength1 > 0 && ALength1 <= AData.size()) {
    clearEnd = ALength1;
    encStart = ALength1;
  } else {
    const qsizetype e = AData.indexOf("eexec");
    if (e >= 0) {
      clearEnd = e + 5;
      encStart = e + 5;
    }
  }
  // Whitespace after eexec is not part of the encrypted data; decrypting it would spoil the key
  // for the bytes that follow.
  while (encStart < AData.size() && T1White(static_cast<uint8_t>(AData[static_cast<qsizetype>(encStart)])))
    ++encStart;
  if (ALength1 <= 0 || ALength1 > AData.size())
    clearEnd = encStart;
  const QByteArray clear = AData.left(clearEnd);

  // clear text: font matrix and encoding
  const qsizetype fm = clear.indexOf("/FontMatrix");
  if (fm >= 0) {
    const qsizetype open = clear.indexOf('[', fm);
    const qsizetype close = open >= 0 ? clear.indexOf(']', open) : -1;
    if (open >= 0 && close > open) {
      const QList<QByteArray> parts = clear.mid(open + 1, close - open - 1).simplified().split(' ');
      if (parts.size() == 6) {
        double v[6];
        bool all = true;
        for (int i = 0; i < 6 && all; ++i)
          v[i] = parts[i].toDouble(&all);
        // The matrix is replaced only if the six numbers were read without error.
        if (all)
          FMatrix = TpdfMatrix::Create(v[0], v[1], v[2], v[3], v[4], v[5]);
      }
    }
  }
  if (clear.contains("/Encoding StandardEncoding")) {
    const char *const *std = PdfStandardEncodingNames();
    for (int i = 0; i < 256; ++i)
      FEncoding[i] = QString::fromLatin1(std[i]);
  } else {
    // Other encodings list entries such as "dup 65 /A put". A window of 64 bytes is split at each
    // "dup ", and anything that does not have this form is passed over.
    qsizetype at = clear.indexOf("dup ");
    while (at >= 0) {
      const QList<QByteArray> parts = clear.mid(at, 64).simplified().split(' ');
      if (parts.size() >= 4 && parts[0] == "dup" && parts[2].startsWith('/') && parts[3] == "put") {
        bool ok = false;
        const int code = parts[1].toInt(&ok);
        if (ok && code >= 0 && code <= 255)
          FEncoding[code] = QString::fromLatin1(parts[2].mid(1));
      }
      at = clear.indexOf("dup ", at + 4);
    }
  }

  // encrypted part
  QByteArray enc = AData.mid(encStart);
  // The encrypted part may be stored as hex text, recognized by its first four characters being
  // hex digits.
  if (enc.size() >= 4 && IsHexDigit(enc[0]) && IsHexDigit(enc[1]) && IsHexDigit(enc[2]) && IsHexDigit(enc[3])) {
    QByteArray bin;
    bin.reserve(enc.size() / 2);
    int hi = -1;
    for (char ch : enc) {
      const uint8_t c = static_cast<uint8_t>(ch);
      // Line breaks and other characters between the digits are ignored, and a lone last digit is
      // dropped.
      if (!IsHexDigit(c))
        continue;
      if (hi < 0) {
        hi = HexValueFontProgram(c);
      } else {
        bin.append(static_cast<char>(hi * 16 + HexValueFontProgram(c)));
        hi = -1;
      }
    }
    enc = bin;
  }
  const QByteArray priv = Decrypt(enc, 55665, 4);

  QByteArray tok;
  // lenIV is the number of filler bytes at the front of each charstring, so it has to be known
  // before the first one is decoded.
  const qsizetype li = priv.indexOf("/lenIV");
  if (li >= 0) {
    TT1Tokens t(priv, li + 6);
    int64_t v = 0;
    if (t.Next(tok) && ToInt(tok, v) && v >= -1 && v < 65536)
      FLenIV = static_cast<int>(v);
  }
  // Takes the token that introduces binary data, whatever its name, then exactly one separator
  // byte and ALen raw bytes. Afterwards the tokenizer stands behind the data; charstrings carry
  // their own encryption inside the decrypted section.
  auto readCharString = [&](TT1Tokens &t, int64_t ALen, QByteArray &AOut) -> bool {
    QByteArray rd;
    if (ALen < 0 || !t.Next(rd))
      return false;
    const int64_t start = t.Pos() + 1;
    if (start + ALen > priv.size())
      return false;
    AOut = Decrypt(priv.mid(start, ALen), 4330, FLenIV < 0 ? 0 : FLenIV);
    t.SetPos(start + ALen);
    return true;
  };
  int64_t after = 0;
  const qsizetype si = priv.indexOf("/Subrs");
  if (si >= 0) {
    TT1Tokens t(priv, si + 6);
    int64_t count = 0;
    // The count comes from the font, so it is limited before memory is reserved for it.
    if (t.Next(tok) && ToInt(tok, count) && count >= 0 && count < 100000) {
      FSubrs.resize(static_cast<size_t>(count));
      for (;;) {
        const int64_t before = t.Pos();
        if (!t.Next(tok))
          break;
        if (tok == "readonly" || tok == "def" || tok == "ND" || tok == "|-" || tok == "noaccess" || tok == "NP" ||
            tok == "|" || tok == "put" || tok == "array")
          continue;
        // The first token that is neither filler nor the start of an entry ends the list. It is
        // handed back, so that the search for the glyphs starts in front of it.
        if (tok != "dup") {
          t.SetPos(before);
          break;
        }
        int64_t index = 0, len = 0;
        QByteArray a, b;
        if (!t.Next(a) || !t.Next(b) || !ToInt(a, index) || !ToInt(b, len))
          break;
        QByteArray cs;
        if (!readCharString(t, len, cs))
          break;
        // An entry outside the announced count is dropped, but its bytes have been consumed, so
        // the next entry is still found.
        if (index >= 0 && index < count)
          FSubrs[size_t(index)] = cs;
      }
      after = t.Pos();
    }
  }
  const qsizetype ci = priv.indexOf("/CharStrings", after);
  if (ci >= 0) {
    TT1Tokens t(priv, ci + 12);
    // Skips the glyph count; the list is read until it ends.
    t.Next(tok);
    while (t.Next(tok)) {
      if (tok == "end" && !FGlyphs.empty())
        break;
      if (!tok.startsWith('/'))
        continue;
      QByteArray lenTok;
      int64_t len = 0;
      if (!t.Next(lenTok) || !ToInt(lenTok, len))
        break;
      QByteArray cs;
      if (!readCharString(t, len, cs))
        break;
      const QString name = QString::fromLatin1(tok.mid(1));
      // A glyph's index is its place in this list, so the name and the charstring must be appended
      // together. If a name appears twice, lookup finds the later glyph.
      FByName.insert(name, static_cast<int>(FGlyphs.size()));
      FGlyphNames.push_back(name);
      FGlyphs.push_back(cs);
    }
  }
}

// Goes from code to name to glyph, because a Type 1 encoding holds names, not indices.
int TpdfType1Program::GidByCode(int ACode) const
{
  if (ACode < 0 || ACode > 255)
    return -1;
  return GidByName(FEncoding[ACode]);
}

QString TpdfType1Program::GlyphName(int AGid) const
{
  return AGid >= 0 && size_t(AGid) < FGlyphNames.size() ? FGlyphNames[AGid] : QString();
}

double TpdfType1Program::Advance(int AGid) { return CachedAdvance(*this, FWidths, AGid); }

bool TpdfType1Program::GlyphPath(int AGid, TpdfPath &APath)
{
  return CachedGlyphPath(FCache, FWidths, AGid, APath, 0, [this, AGid](TpdfPath &AOut, double *AWidth, int64_t &AOps) {
    return Interpret(AGid, AOut, 0, 0, 0, AWidth, AOps);
  });
}

// Differs from the CFF interpreter in that the width comes from hsbw or sbw, contours have a
// closing operator, drawing operators take a fixed number of operands, and flex arrives through
// callothersubr.
class TType1Interpreter {
public:
  TType1Interpreter(TpdfType1Program &AProgram, TpdfPath &APath, int ADepth, double AOffsetX, double AOffsetY,
                    int64_t &AOps)
    : P(AProgram), Path(APath), Depth(ADepth), OX(AOffsetX), OY(AOffsetY), Ops(AOps) {}

  TpdfType1Program &P;
  TpdfPath &Path;
  int Depth;
  double OX, OY;
  double Stack[64];
  int Sp = 0;
  // Stands in for the PostScript stack: callothersubr leaves values here and the pop operator
  // brings them back, last one first.
  std::vector<double> Results;
  double X = 0, Y = 0;
  double Width = 0;
  bool Open = false;
  bool Flex = false;
  std::vector<TpdfPoint> FlexPoints;
  int64_t &Ops;

  void Push(double V) { if (Sp < 64) Stack[Sp++] = V; }
  double Arg(int I) const { return I >= 0 && I < Sp ? Stack[I] : 0; }
  double Pop() { return Sp > 0 ? Stack[--Sp] : 0; }
  void MoveTo(double DX, double DY)
  {
    X += DX;
    Y += DY;
    // During flex the moves describe curve points, so they are collected and do not start
    // contours.
    if (Flex) {
      FlexPoints.push_back(TpdfPoint{X, Y});
      return;
    }
    if (Open)
      Path.Close();
    Path.MoveTo(X + OX, Y + OY);
    Open = true;
  }
  void EnsureOpen(double AX, double AY)
  {
    // Closing a contour leaves the current point where it was, so drawing may go on without a
    // move; the new contour then starts at that point.
    if (!Open) {
      Path.MoveTo(AX + OX, AY + OY);
      Open = true;
    }
  }
  void LineTo(double DX, double DY)
  {
    EnsureOpen(X, Y);
    X += DX;
    Y += DY;
    Path.LineTo(X + OX, Y + OY);
  }
  void CurveTo(double DX1, double DY1, double DX2, double DY2, double DX3, double DY3)
  {
    EnsureOpen(X, Y);
    const double x1 = X + DX1, y1 = Y + DY1;
    const double x2 = x1 + DX2, y2 = y1 + DY2;
    X = x2 + DX3;
    Y = y2 + DY3;
    Path.CurveTo(x1 + OX, y1 + OY, x2 + OX, y2 + OY, X + OX, Y + OY);
  }
  void ClosePath()
  {
    if (Open)
      Path.Close();
    Open = false;
  }
  bool Run(const QByteArray &ACode, int ASubrDepth);
};

bool TType1Interpreter::Run(const QByteArray &ACode, int ASubrDepth)
{
  const auto *buf = reinterpret_cast<const uint8_t *>(ACode.constData());
  const int64_t end = ACode.size();
  int64_t p = 0;
  auto byte = [&](int64_t at) -> int { return at < end ? buf[at] : 0; };
  while (p < end) {
    if (++Ops > kMaxOpsPerGlyph)
      throw TOpBudgetExceeded();
    const int b = buf[p++];
    if (b >= 32 && b <= 246) { Push(b - 139); continue; }
    if (b >= 247 && b <= 250) { Push((b - 247) * 256 + byte(p) + 108); ++p; continue; }
    if (b >= 251 && b <= 254) { Push(-(b - 251) * 256 - byte(p) - 108); ++p; continue; }
    // A plain 32-bit integer here, unlike the 16.16 number of CFF; fractions are formed with the
    // div operator.
    if (b == 255) {
      Push(static_cast<int32_t>((uint32_t(byte(p)) << 24) | (uint32_t(byte(p + 1)) << 16) |
                                (uint32_t(byte(p + 2)) << 8) | uint32_t(byte(p + 3))));
      p += 4;
      continue;
    }
    switch (b) {
    case 1: case 3: Sp = 0; break; // hstem, vstem
    // The left side bearing is the starting x of the glyph, and later moves are relative to it.
    case 13: // hsbw
      X = Arg(0);
      Y = 0;
      Width = Arg(1);
      Sp = 0;
      break;
    case 21: MoveTo(Arg(0), Arg(1)); Sp = 0; break;
    case 22: MoveTo(Arg(0), 0); Sp = 0; break;
    case 4: MoveTo(0, Arg(0)); Sp = 0; break;
    case 5: LineTo(Arg(0), Arg(1)); Sp = 0; break;
    case 6: LineTo(Arg(0), 0); Sp = 0; break;
    case 7: LineTo(0, Arg(0)); Sp = 0; break;
    case 8: CurveTo(Arg(0), Arg(1), Arg(2), Arg(3), Arg(4), Arg(5)); Sp = 0; break;
    case 30: CurveTo(0, Arg(0), Arg(1), Arg(2), Arg(3), 0); Sp = 0; break; // vhcurveto
    case 31: CurveTo(Arg(0), 0, Arg(1), Arg(2), 0, Arg(3)); Sp = 0; break; // hvcurveto
    case 9: ClosePath(); Sp = 0; break;
    case 10: { // callsubr
      if (Sp == 0)
        return false;
      // Type 1 subroutine numbers are direct indices without a bias.
      const int64_t index = static_cast<int64_t>(Pop());
      if (index >= 0 && size_t(index) < P.FSubrs.size() && ASubrDepth < kMaxSubrDepth)
        if (!Run(P.FSubrs[size_t(index)], ASubrDepth + 1))
          return false;
      break;
    }
    case 11: return true;
    case 14: ClosePath(); Sp = 0; return false;
    case 12: {
      const int e = byte(p++);
      switch (e) {
      case 0: case 1: case 2: Sp = 0; break; // dotsection, vstem3, hstem3
      // Builds an accented glyph from two others named by StandardEncoding codes.
      case 6: { // seac
        const double asb = Arg(0), adx = Arg(1), ady = Arg(2);
        int bchar = static_cast<int>(Arg(3));
        int achar = static_cast<int>(Arg(4));
        bchar = std::clamp(bchar, 0, 255);
        achar = std::clamp(achar, 0, 255);
        const char *const *std = PdfStandardEncodingNames();
        const int base = P.GidByName(QString::fromLatin1(std[bchar]));
        const int accent = P.GidByName(QString::fromLatin1(std[achar]));
        ClosePath();
        if (base >= 0 && !P.Interpret(base, Path, Depth + 1, OX, OY, nullptr, Ops))
          throw TOpBudgetExceeded();
        // The accent's own hsbw moves it right by its side bearing, so asb is taken off first.
        // With asb 50 and adx 120 the shift is 70, and an accent with bearing 50 starts at 120.
        if (accent >= 0 && !P.Interpret(accent, Path, Depth + 1, OX + adx - asb, OY + ady, nullptr, Ops))
          throw TOpBudgetExceeded();
        Sp = 0;
        return false;
      }
      case 7: // sbw
        X = Arg(0);
        Y = Arg(1);
        Width = Arg(2);
        Sp = 0;
        break;
      case 12: { const double b2 = Pop(), a = Pop(); Push(b2 != 0 ? a / b2 : a); break; }
      case 16: { // callothersubr
        const int other = static_cast<int>(Pop());
        int count = static_cast<int>(Pop());
        // The count comes from the charstring, so it is held to what the stack contains.
        count = std::clamp(count, 0, Sp);
        Results.clear();
        for (int i = 0; i < count; ++i)
          Results.push_back(Pop());
        if (other == 1) {
          Flex = true;
          FlexPoints.clear();
        } else if (other == 0) {
          Flex = false;
          // Flex delivers seven points. The first is only a reference point for the moves after
          // it, so the two curves use points 1 to 6, and f[0] serves as a start if no contour is
          // open.
          if (FlexPoints.size() >= 7) {
            const TpdfPoint *f = FlexPoints.data();
            if (!Open) {
              Path.MoveTo(f[0].X + OX, f[0].Y + OY);
              Open = true;
            }
            Path.CurveTo(f[1].X + OX, f[1].Y + OY, f[2].X + OX, f[2].Y + OY, f[3].X + OX, f[3].Y + OY);
            Path.CurveTo(f[4].X + OX, f[4].Y + OY, f[5].X + OX, f[5].Y + OY, f[6].X + OX, f[6].Y + OY);
            X = f[6].X;
            Y = f[6].Y;
            // Y is stored first because pop takes from the back: the charstring gets x, then y, in
            // the order setcurrentpoint expects.
            Results = {Y, X};
          }
          FlexPoints.clear();
        } else if (other == 3) {
          // Hint replacement: the next pop yields 3 in place of the offered subroutine number, so
          // the call after it runs subroutine 3. The outline does not depend on it, as hints are
          // ignored.
          Results = {3};
        }
        break;
      }
      case 17: // pop
        if (Results.empty()) {
          Push(0);
        } else {
          Push(Results.back());
          Results.pop_back();
        }
        break;
      // Sets the point in absolute coordinates and draws nothing; after flex it repeats the end
      // point already reached.
      case 33: // setcurrentpoint
        X = Arg(0);
        Y = Arg(1);
        Sp = 0;
        break;
      default: Sp = 0; break;
      }
      break;
    }
    default: Sp = 0; break;
    }
  }
  return true;
}

// Works like its CFF counterpart: adds to APath at the given offset and returns false for an
// unknown glyph, too deep a nesting or an exceeded budget.
bool TpdfType1Program::Interpret(int AGid, TpdfPath &APath, int ADepth, double AOffsetX, double AOffsetY,
                                 double *AWidth, int64_t &AOps)
{
  if (AGid < 0 || size_t(AGid) >= FGlyphs.size() || ADepth > kMaxComposeDepth)
    return false;
  TType1Interpreter in(*this, APath, ADepth, AOffsetX, AOffsetY, AOps);
  try {
    in.Run(FGlyphs[AGid], 0);
  } catch (const TOpBudgetExceeded &) {
    return false;
  } catch (const std::exception &) {
    return false;
  }
  in.ClosePath();
  // Base and accent are run with a null AWidth, so an accented glyph reports the width from its
  // own hsbw.
  if (AWidth)
    *AWidth = in.Width;
  return true;
}

} // namespace kivPdf
