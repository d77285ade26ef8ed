/*
 * Turns text into barcode patterns and report objects into draw items. KrBarcodePattern checks the
 * content for the chosen type and joins table patterns into a string with one character per
 * module, '1' for a bar. KrQrMatrix packs text into bits, adds error correction bytes and places
 * both in a square matrix, choosing the mask with the lowest penalty. Content that cannot be
 * encoded ends in BcRaise, so callers get an EkrBarcodeError instead of a partial code.
 * KrShapeItems and KrCheckBoxItems append TkrDrawItem entries whose lengths are rounded by
 * KrRoundEven.
 */
#include "report/render/kivReport.Rendering.Barcodes.h"

#include "report/render/kivReport.Rendering.BarcodeTables.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kivReport {

// In the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. NaN and
// infinities give 0.
int64_t KrRoundEven(double AValue)
{
  if (!std::isfinite(AValue))
    return 0;
  // The limits lie just inside the 64-bit range, as casting a double beyond it is undefined.
  if (AValue >= 9.2e18)
    return std::numeric_limits<int64_t>::max();
  if (AValue <= -9.2e18)
    return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::nearbyint(AValue));
}

namespace {

[[noreturn]] void BcRaise(const QString &AText) { throw EkrBarcodeError(AText); }

// Accepts ASCII digits only, because callers compute values by subtracting '0'. Empty text is
// false, so blank content is rejected as well.
bool BcAllDigits(const QString &AText)
{
  if (AText.isEmpty())
    return false;
  for (QChar c : AText)
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
      return false;
  return true;
}

// Weights 3 and 1 alternate from the right, so one routine serves every length. For 400638133393
// the sum is 89 and the check digit 1.
int BcCheckDigit(const QString &ADigits)
{
  int sum = 0, w = 3;
  for (qsizetype i = ADigits.size() - 1; i >= 0; --i) {
    sum += (ADigits[i].unicode() - '0') * w;
    w = (w == 3) ? 1 : 3;
  }
  // The outer remainder turns 10 into 0 when the sum is a multiple of ten.
  return (10 - sum % 10) % 10;
}

// The trimmed digits with the check digit, or the German message of the first fault.
QString BcValidateDigits(const QString &AContent, const QString &AName, int ALength)
{
  const QString t = AContent.trimmed();
  if (!BcAllDigits(t))
    BcRaise(QStringLiteral("%1: nur Ziffern erlaubt.").arg(AName));
  // One digit short means that the check digit is missing: 9638507 for EAN-8 becomes 96385074.
  if (t.size() == ALength - 1)
    return t + QString::number(BcCheckDigit(t));
  if (t.size() != ALength)
    BcRaise(QStringLiteral("%1: %2 oder %3 Ziffern erwartet.").arg(AName).arg(ALength - 1).arg(ALength));
  const int check = BcCheckDigit(t.left(ALength - 1));
  if (t[ALength - 1].unicode() - '0' != check)
    BcRaise(QString::fromUtf8("%1: Prüfziffer falsch (richtig wäre %2).").arg(AName).arg(check));
  return t;
}

// ---- Code 128

enum class TBcSet { A, B, C };

// False past the end, so looking ahead needs no bounds check of its own.
bool BcIsDigitAt(const QString &S, qsizetype I) { return I < S.size() && S[I] >= QLatin1Char('0') && S[I] <= QLatin1Char('9'); }

// Returns the start value, the data and the check value; BcCode128 adds the stop pattern. "1234"
// gives 105, 12, 34 and the check (105 + 1·12 + 2·34) mod 103 = 82.
std::vector<int> BcCode128Values(const QString &AText, bool AGs1)
{
  if (AText.isEmpty())
    BcRaise(QStringLiteral("Code 128: keine Daten."));
  for (QChar c : AText)
    if (c.unicode() > 127)
      BcRaise(QString::fromUtf8("Code 128: Zeichen \"%1\" ist nicht darstellbar (nur ASCII).").arg(QString(c)));
  const qsizetype n = AText.size();
  qsizetype d = 0;
  while (BcIsDigitAt(AText, d))
    ++d;
  TBcSet set;
  // Set C packs two digits into one symbol, so it starts the code with four leading digits, with a
  // text of just two or three digits, or with two digits after the GS1 mark.
  if (d >= 4 || (d == n && (n == 2 || n == 3)) || (AGs1 && d >= 2))
    set = TBcSet::C;
  else if (AText[0].unicode() < 32)
    set = TBcSet::A;
  else
    set = TBcSet::B;
  std::vector<int> v;
  v.push_back(set == TBcSet::A ? 103 : set == TBcSet::B ? 104 : 105);
  // Value 102 is FNC1; directly after the start symbol it marks the data as GS1.
  if (AGs1)
    v.push_back(102);
  // Sets A and B agree for 32 to 95: 'A' is 33 in both. Set A places control characters behind
  // them, so a tab (9) becomes 73.
  auto emitChar = [&](ushort c) {
    if (set == TBcSet::A)
      v.push_back(c < 32 ? c + 64 : c - 32);
    else
      v.push_back(c - 32);
  };
  qsizetype i = 0;
  while (i < n) {
    const ushort c = AText[i].unicode();
    // Character 1 stands for FNC1, as BcGs1128 inserts it between elements. The value is the same
    // in all three sets, so no switch is needed.
    if (c == 1) {
      v.push_back(102);
      ++i;
      continue;
    }
    if (set == TBcSet::C) {
      if (BcIsDigitAt(AText, i) && BcIsDigitAt(AText, i + 1)) {
        v.push_back((c - '0') * 10 + (AText[i + 1].unicode() - '0'));
        i += 2;
        continue;
      }
      // No digit pair is left, so the code leaves set C: 101 switches to A, 100 to B. "12345" ends
      // with 100 and then 21 for the single 5.
      if (c < 32) {
        v.push_back(101);
        set = TBcSet::A;
      } else {
        v.push_back(100);
        set = TBcSet::B;
      }
      emitChar(c);
      ++i;
      continue;
    }
    qsizetype r = 0;
    while (BcIsDigitAt(AText, i + r))
      ++r;
    // Switching costs a symbol, and often another to switch back, so a run inside the text needs
    // six digits while four are enough at its end.
    if (r >= 6 || (r >= 4 && r <= 5 && i + r == n)) {
      // An odd run gives its first digit to the current set, so that pairs remain: the digits of
      // "A12345" become 17, 99, 23, 45.
      if (r % 2 == 1) {
        emitChar(c);
        ++i;
      }
      v.push_back(99);
      set = TBcSet::C;
      continue;
    }
    // Set A lacks characters above 95 and set B those below 32; otherwise the current set stays.
    if (set == TBcSet::B && c < 32) {
      v.push_back(101);
      set = TBcSet::A;
    } else if (set == TBcSet::A && c > 95) {
      v.push_back(100);
      set = TBcSet::B;
    }
    emitChar(c);
    ++i;
  }
  // The start value counts once and each later value is weighted by its position, so swapped
  // symbols change the check value.
  int64_t sum = v[0];
  for (size_t k = 1; k < v.size(); ++k)
    sum += int64_t(k) * v[k];
  v.push_back(int(sum % 103));
  return v;
}

// The values index the pattern table directly; entry 106 is the stop pattern.
TkrBarcode1D BcCode128(const QString &AText, bool AGs1)
{
  const std::vector<int> values = BcCode128Values(AText, AGs1);
  TkrBarcode1D r;
  for (int x : values)
    r.Modules += QLatin1String(KrCode128Patterns[x]);
  r.Modules += QLatin1String(KrCode128Patterns[106]);
  r.Human = AText;
  return r;
}

// Gives the data length an application identifier demands: 14 for "01", 6 for "3102", 13 for
// "410". With 0 the length is free, and BcGs1128 separates the element from the next.
int BcGs1FixedLength(const QString &AAi)
{
  static const char *const two[] = {"00", "01", "02", "11", "12", "13", "15", "16", "17", "20"};
  static const int twoLen[] = {18, 14, 14, 6, 6, 6, 6, 6, 6, 2};
  if (AAi.size() == 2)
    for (int i = 0; i < 10; ++i)
      if (AAi == QLatin1String(two[i]))
        return twoLen[i];
  if (AAi.size() == 4) {
    const int p = AAi.left(2).toInt();
    if (p >= 31 && p <= 36)
      return 6;
  }
  if (AAi.size() == 3) {
    const int p = AAi.toInt();
    if (p >= 410 && p <= 419)
      return 13;
  }
  return 0;
}

TkrBarcode1D BcGs1128(const QString &AContent)
{
  QString s = AContent;
  // Spaces are dropped everywhere, in the data as well as between elements.
  s.remove(QLatin1Char(' '));
  struct TElem {
    QString Ai, Data;
    bool Variable;
  };
  std::vector<TElem> elems;
  qsizetype i = 0;
  while (i < s.size()) {
    if (s[i] != QLatin1Char('('))
      BcRaise(QString::fromUtf8("GS1-128: Anwendungsbezeichner in Klammern erwartet, z. B. \"(01)…\"."));
    const qsizetype close = s.indexOf(QLatin1Char(')'), i + 1);
    if (close < 0)
      BcRaise(QStringLiteral("GS1-128: \")\" fehlt."));
    const QString ai = s.mid(i + 1, close - i - 1);
    if (ai.size() < 2 || ai.size() > 4 || !BcAllDigits(ai))
      BcRaise(QString::fromUtf8("GS1-128: ungültiger Anwendungsbezeichner \"%1\".").arg(ai));
    // Data runs up to the next opening bracket, so it cannot contain one itself.
    qsizetype next = s.indexOf(QLatin1Char('('), close + 1);
    if (next < 0)
      next = s.size();
    const QString data = s.mid(close + 1, next - close - 1);
    const int fixed = BcGs1FixedLength(ai);
    if (fixed > 0 && data.size() != fixed)
      BcRaise(QStringLiteral("GS1-128: (%1) erwartet %2 Zeichen.").arg(ai).arg(fixed));
    elems.push_back({ai, data, fixed == 0});
    i = next;
  }
  if (elems.empty())
    BcRaise(QStringLiteral("GS1-128: keine Daten."));
  QString encoded, human;
  for (size_t k = 0; k < elems.size(); ++k) {
    encoded += elems[k].Ai + elems[k].Data;
    // A reader finds the end of variable data only by a separator; fixed lengths and the last
    // element need none. "(10)ABC(17)250101" gets one after ABC, "(01)09501101530003(10)ABC" gets
    // none.
    if (elems[k].Variable && k + 1 < elems.size())
      encoded += QChar(1);
    human += QLatin1Char('(') + elems[k].Ai + QLatin1Char(')') + elems[k].Data;
  }
  TkrBarcode1D r = BcCode128(encoded, true);
  // Replaces the encoded text, which has separators but no brackets.
  r.Human = human;
  return r;
}

// ---- Code 39, EAN/UPC, Interleaved 2 of 5

QString BcWideNarrow(const char *AElements, int ACount, bool AStartWithBar)
{
  // Bars and spaces alternate, '1' being three modules wide and anything else one: "010" beginning
  // with a bar gives 10001.
  QString m;
  bool bar = AStartWithBar;
  for (int k = 0; k < ACount; ++k) {
    const int w = AElements[k] == '1' ? 3 : 1;
    m += QString(w, bar ? QLatin1Char('1') : QLatin1Char('0'));
    bar = !bar;
  }
  return m;
}

TkrBarcode1D BcCode39(const QString &AContent)
{
  const QString up = AContent.toUpper();
  if (up.isEmpty())
    BcRaise(QStringLiteral("Code 39: keine Daten."));
  const QLatin1String chars(KrCode39Chars);
  TkrBarcode1D r;
  // The start character with its narrow gap. The literal after the loop is the same pattern
  // without the gap, as nothing follows it.
  r.Modules = QStringLiteral("1000101110111010");
  for (QChar c : up) {
    // The position in KrCode39Chars selects the row of KrCode39Elements, so the two tables must
    // keep the same order.
    const qsizetype idx = c.unicode() < 128 ? chars.indexOf(QLatin1Char(char(c.unicode()))) : -1;
    if (idx < 0)
      BcRaise(QString::fromUtf8("Code 39: Zeichen \"%1\" ist nicht darstellbar.").arg(QString(c)));
    // Nine elements end with a bar, hence the extra light module before the next character.
    r.Modules += BcWideNarrow(KrCode39Elements[idx], 9, true) + QLatin1Char('0');
  }
  r.Modules += QStringLiteral("100010111011101");
  r.Human = QLatin1Char('*') + up + QLatin1Char('*');
  return r;
}

// The ranges are 1-based and include both ends: {1, 3} marks the first three modules.
QString BcGuards(int ALength, std::initializer_list<std::pair<int, int>> ARanges)
{
  QString g(ALength, QLatin1Char('0'));
  for (const auto &[a, b] : ARanges)
    for (int k = a; k <= b; ++k)
      g[k - 1] = QLatin1Char('1');
  return g;
}

int BcDigit(const QString &S, int I) { return S[I].unicode() - '0'; }

// Expects 13 checked digits. The first has no bars of its own but selects the parity row, which
// picks set A or B for the next six. The total is 3 + 42 + 5 + 42 + 3 = 95 modules, matching the
// guard ranges. The caller fills in the readable text.
TkrBarcode1D BcEan13Digits(const QString &ADigits)
{
  TkrBarcode1D r;
  r.Modules = QStringLiteral("101");
  const char *parity = KrEanParity[BcDigit(ADigits, 0)];
  for (int k = 1; k <= 6; ++k)
    r.Modules += QLatin1String(parity[k - 1] == 'A' ? KrEanSetA[BcDigit(ADigits, k)] : KrEanSetB[BcDigit(ADigits, k)]);
  r.Modules += QStringLiteral("01010");
  for (int k = 7; k <= 12; ++k)
    r.Modules += QLatin1String(KrEanSetC[BcDigit(ADigits, k)]);
  r.Modules += QStringLiteral("101");
  r.Guards = BcGuards(95, {{1, 3}, {46, 50}, {93, 95}});
  return r;
}

// Needs an even number of digits, since the loop takes pairs only. The first digit of a pair sets
// the widths of five bars, the second those of the five spaces between them.
TkrBarcode1D BcItfDigits(const QString &ADigits)
{
  TkrBarcode1D r;
  r.Modules = QStringLiteral("1010");
  for (qsizetype k = 0; k + 1 < ADigits.size(); k += 2) {
    const char *a = KrItfDigits[BcDigit(ADigits, int(k))];
    const char *b = KrItfDigits[BcDigit(ADigits, int(k + 1))];
    for (int e = 0; e < 5; ++e) {
      r.Modules += a[e] == '1' ? QStringLiteral("111") : QStringLiteral("1");
      r.Modules += b[e] == '1' ? QStringLiteral("000") : QStringLiteral("0");
    }
  }
  r.Modules += QStringLiteral("11101");
  r.Human = ADigits;
  return r;
}

// ---- QR

struct TBcGf {
  // Holds the powers twice over, so the sum of two logarithms, at most 508, is a valid index
  // without a remainder operation.
  std::array<uint8_t, 512> Exp{};
  // Log[0] has no meaning, as zero is no power; BcGfMul handles zero factors before looking here.
  std::array<int, 256> Log{};
};

// Fills the tables on first use with the powers of 2. A value passing 255 is reduced by 0x11D, so
// 128 is followed by 256 ^ 0x11D = 29.
const TBcGf &BcGf()
{
  static const TBcGf gf = [] {
    TBcGf g;
    int x = 1;
    for (int i = 0; i < 255; ++i) {
      g.Exp[i] = uint8_t(x);
      g.Log[x] = i;
      x <<= 1;
      if (x & 0x100)
        x ^= 0x11D;
    }
    for (int i = 255; i < 512; ++i)
      g.Exp[i] = g.Exp[i - 255];
    return g;
  }();
  return gf;
}

// Multiplies by adding logarithms: 2 times 128 is Exp[1 + 7] = 29.
uint8_t BcGfMul(uint8_t A, uint8_t B)
{
  if (A == 0 || B == 0)
    return 0;
  const TBcGf &g = BcGf();
  return g.Exp[g.Log[A] + g.Log[B]];
}

// Divides the data polynomial by the generator and returns the ADegree bytes of the remainder,
// which are the error correction codewords of one block.
std::vector<uint8_t> BcRsRemainder(const std::vector<uint8_t> &AData, int ADegree)
{
  // Generator with roots alpha^0 .. alpha^(k-1), highest coefficient (1) left out.
  std::vector<uint8_t> gen(ADegree, 0);
  gen[ADegree - 1] = 1;
  uint8_t root = 1;
  // Each pass multiplies the generator by (x + root). For degree 2 the array goes from {0, 1} to
  // {1, 1} and then {3, 2}, which is x² + 3x + 2.
  for (int i = 0; i < ADegree; ++i) {
    for (int j = 0; j < ADegree; ++j) {
      gen[j] = BcGfMul(gen[j], root);
      if (j + 1 < ADegree)
        gen[j] ^= gen[j + 1];
    }
    root = BcGfMul(root, 2);
  }
  std::vector<uint8_t> rem(ADegree, 0);
  for (uint8_t b : AData) {
    // One step of long division: the leading coefficient decides the multiple of the generator
    // that is added after the shift.
    const uint8_t factor = b ^ rem[0];
    rem.erase(rem.begin());
    rem.push_back(0);
    for (int i = 0; i < ADegree; ++i)
      rem[i] ^= BcGfMul(gen[i], factor);
  }
  return rem;
}

// A character's position is its QR value, so the order must not change.
const char kBcAlnum[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

int BcAlnumValue(QChar c)
{
  if (c.unicode() >= 128)
    return -1;
  // strchr also finds the terminating zero, so a null character is excluded separately below.
  const char *p = std::strchr(kBcAlnum, char(c.unicode()));
  return (p && c.unicode() != 0) ? int(p - kBcAlnum) : -1;
}

// Holds one bit per element, highest bit first: Add(5, 4) appends 0, 1, 0, 1.
struct TBcBits {
  std::vector<uint8_t> Bits;
  void Add(uint32_t AValue, int ACount)
  {
    for (int i = ACount - 1; i >= 0; --i)
      Bits.push_back((AValue >> i) & 1);
  }
};

// The order of the rows in KrQrBlocks, which is not the code written into the symbol; KrQrMatrix
// has levelBits for that.
int BcLevelIndex(TkrQrLevel L)
{
  switch (L) {
  case TkrQrLevel::qlL: return 0;
  case TkrQrLevel::qlM: return 1;
  case TkrQrLevel::qlQ: return 2;
  case TkrQrLevel::qlH: return 3;
  }
  return 1;
}

// Counts data codewords only, without error correction. Version 7 at level index 2 reads row 6 · 4
// + 2 = 26.
int BcDataCodewords(int AVersion, int ALevel)
{
  const TkrQrBlockInfo &b = KrQrBlocks[(AVersion - 1) * 4 + ALevel];
  return b.Blocks1 * b.Data1 + b.Blocks2 * b.Data2;
}

// Holds one symbol under construction. The function patterns must be drawn first, since their
// marks in F keep PlaceCodewords and ApplyMask off those modules. It copies as a value, which
// KrQrMatrix uses to try masks.
class TBcQrBuilder {
public:
  // The side grows by four modules per version, from 21 for version 1 to 177 for version 40.
  explicit TBcQrBuilder(int AVersion) : N(4 * AVersion + 17), Version(AVersion)
  {
    M.assign(size_t(N) * N, 0);
    F.assign(size_t(N) * N, 0);
  }
  int N, Version;
  // Row-major modules (1 dark) and the function-module marks.
  std::vector<uint8_t> M, F;

  uint8_t At(int ARow, int ACol) const { return M[size_t(ARow) * N + ACol]; }
  // Also marks the module as taken; data bits are therefore written to M directly and not through
  // here.
  void Set(int ARow, int ACol, bool ADark)
  {
    M[size_t(ARow) * N + ACol] = ADark ? 1 : 0;
    F[size_t(ARow) * N + ACol] = 1;
  }

  void DrawFunctionPatterns()
  {
    // The timing lines run across the full width and height; the finder patterns drawn next
    // overwrite their ends.
    for (int i = 0; i < N; ++i) {
      Set(6, i, i % 2 == 0);
      Set(i, 6, i % 2 == 0);
    }
    DrawFinder(3, 3);
    DrawFinder(3, N - 4);
    DrawFinder(N - 4, 3);
    const unsigned char *al = KrQrAlignment[Version - 1];
    // The row of centre positions ends at the first zero or after eight entries.
    int count = 0;
    while (count < 8 && al[count] != 0)
      ++count;
    for (int i = 0; i < count; ++i)
      for (int j = 0; j < count; ++j) {
        // These three combinations would lie on the finder patterns.
        if ((i == 0 && j == 0) || (i == 0 && j == count - 1) || (i == count - 1 && j == 0))
          continue;
        DrawAlignment(al[i], al[j]);
      }
    DrawFormat(0);  // reserves the areas; written again per mask
    // From version 7 on the version number is stored too: six bits followed by a 12-bit remainder.
    // Version 7 gives 0xC94 and thus 0x07C94.
    if (Version >= 7) {
      int rem = Version;
      for (int i = 0; i < 12; ++i)
        rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
      const uint32_t bits = uint32_t(Version) << 12 | uint32_t(rem);
      for (int i = 0; i < 18; ++i) {
        const bool bit = (bits >> i) & 1;
        // The 18 bits fill a 3 × 6 block beside the upper right finder, and the second call
        // mirrors it to the lower left.
        const int a = N - 11 + i % 3, b = i / 3;
        Set(b, a, bit);
        Set(a, b, bit);
      }
    }
  }

  void DrawFinder(int ARow, int ACol)
  {
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -4; dx <= 4; ++dx) {
        // The larger of the two offsets numbers square rings around the centre: ring 2 is light,
        // and ring 4 is the light border towards the data. Border parts outside the symbol are
        // skipped.
        const int dist = std::max(std::abs(dx), std::abs(dy));
        const int r = ARow + dy, c = ACol + dx;
        if (r >= 0 && r < N && c >= 0 && c < N)
          Set(r, c, dist != 2 && dist != 4);
      }
  }

  // Has no bounds check, so a centre must lie at least two modules from each edge.
  void DrawAlignment(int ARow, int ACol)
  {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        Set(ARow + dy, ACol + dx, std::max(std::abs(dx), std::abs(dy)) != 1);
  }

  // AData: the format data (level bits << 3 | mask).
  void DrawFormat(int AData)
  {
    // Ten division steps leave the 10-bit remainder that protects the five data bits. The final
    // XOR keeps data 0 from becoming an all-light strip: it yields 0x5412.
    int rem = AData;
    for (int i = 0; i < 10; ++i)
      rem = (rem << 1) ^ ((rem >> 9) * 0x537);
    const int bits = ((AData << 10) | rem) ^ 0x5412;
    auto bit = [&](int i) { return ((bits >> i) & 1) != 0; };
    // (x, y) = (column, row)
    auto setXY = [&](int x, int y, bool v) { Set(y, x, v); };
    // First copy, around the upper left finder. Row 6 and column 6 are passed over because the
    // timing lines run there.
    for (int i = 0; i <= 5; ++i)
      setXY(8, i, bit(i));
    setXY(8, 7, bit(6));
    setXY(8, 8, bit(7));
    setXY(7, 8, bit(8));
    for (int i = 9; i < 15; ++i)
      setXY(14 - i, 8, bit(i));
    // Second copy, split between the upper right and lower left finders, so that one damaged
    // corner does not lose the format.
    for (int i = 0; i < 8; ++i)
      setXY(N - 1 - i, 8, bit(i));
    for (int i = 8; i < 15; ++i)
      setXY(8, N - 15 + i, bit(i));
    // This module is dark in every symbol and belongs to neither copy.
    setXY(8, N - 8, true);
  }

  // Fills strips two columns wide from right to left, alternately upwards and downwards, high bit
  // of each byte first. Free modules beyond the last bit stay light, but are masked like data.
  void PlaceCodewords(const std::vector<uint8_t> &AData)
  {
    size_t i = 0;
    const size_t total = AData.size() * 8;
    for (int right = N - 1; right >= 1; right -= 2) {
      // Column 6 is the vertical timing line; stepping over it keeps the remaining strips two
      // columns wide.
      if (right == 6)
        right = 5;
      for (int vert = 0; vert < N; ++vert)
        for (int j = 0; j < 2; ++j) {
          const int x = right - j;
          const bool upward = ((right + 1) & 2) == 0;
          const int y = upward ? N - 1 - vert : vert;
          const size_t k = size_t(y) * N + x;
          if (!F[k] && i < total) {
            M[k] = (AData[i >> 3] >> (7 - (i & 7))) & 1;
            ++i;
          }
        }
    }
  }

  // x is the column and y the row: mask 1 inverts the even rows, mask 2 every third column.
  static bool MaskBit(int AMask, int x, int y)
  {
    switch (AMask) {
    case 0: return (x + y) % 2 == 0;
    case 1: return y % 2 == 0;
    case 2: return x % 3 == 0;
    case 3: return (x + y) % 3 == 0;
    case 4: return (x / 3 + y / 2) % 2 == 0;
    case 5: return x * y % 2 + x * y % 3 == 0;
    case 6: return (x * y % 2 + x * y % 3) % 2 == 0;
    default: return ((x + y) % 2 + x * y % 3) % 2 == 0;
    }
  }

  // Works by XOR, so applying the same mask twice restores the data. Function modules are left
  // alone.
  void ApplyMask(int AMask)
  {
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        const size_t k = size_t(y) * N + x;
        if (!F[k] && MaskBit(AMask, x, y))
          M[k] ^= 1;
      }
  }

  // Rates how hard a masked symbol is to scan; KrQrMatrix keeps the mask with the lowest sum.
  int64_t Penalty() const
  {
    int64_t p = 0;
    // Runs of five or more and the finder-like pattern (dark-light-dark-dark-dark-light-dark
    // with four light modules after or before) in every row and column.
    for (int dir = 0; dir < 2; ++dir)
      for (int a = 0; a < N; ++a) {
        int run = 0;
        // No module has the value 2, so the first one always begins a new run.
        uint8_t prev = 2;
        uint32_t window = 0;
        for (int b = 0; b < N; ++b) {
          const uint8_t v = dir == 0 ? M[size_t(a) * N + b] : M[size_t(b) * N + a];
          if (v == prev) {
            ++run;
          } else {
            // A run of five costs 3 and each further module 1 more. The check is repeated after
            // the loop for a run that reaches the edge.
            if (run >= 5)
              p += run - 2;
            run = 1;
            prev = v;
          }
          // Keeps the last eleven modules as bits; the comparison waits until b is 10, when the
          // window is full.
          window = ((window << 1) | v) & 0x7FF;
          if (b >= 10 && (window == 0x5D0 || window == 0x05D))
            p += 40;
        }
        if (run >= 5)
          p += run - 2;
      }
    int64_t dark = 0;
    for (int y = 0; y < N; ++y) {
      const uint8_t *row = &M[size_t(y) * N];
      for (int x = 0; x < N; ++x)
        dark += row[x];
      if (y + 1 < N) {
        const uint8_t *next = row + N;
        for (int x = 0; x + 1 < N; ++x) {
          const uint8_t c = row[x];
          // Overlapping 2 × 2 blocks count separately, so a uniform 3 × 3 area costs 4 · 3 = 12.
          if (row[x + 1] == c && next[x] == c && next[x + 1] == c)
            p += 3;
        }
      }
    }
    const int64_t total = int64_t(N) * N;
    // Ten points for each full 5 percent that the dark share is away from half: 60 percent dark
    // gives 20, 56 percent gives 10.
    p += 10 * (std::llabs(20 * dark - 10 * total) / total);
    return p;
  }

  TkrQrMatrix Matrix() const
  {
    TkrQrMatrix m(N, std::vector<bool>(N, false));
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x)
        m[y][x] = M[size_t(y) * N + x] != 0;
    return m;
  }
};

} // namespace

// Mask -1 leaves the choice to the penalty, and version 0 starts the search at the smallest
// symbol.
TkrQrMatrix KrQrMatrix(const QString &AContent, TkrQrLevel ALevel) { return KrQrMatrix(AContent, ALevel, -1, 0); }

// A mask from 0 to 7 is used as given, any other value selects the best one. AVersion is a
// minimum: the symbol grows when the text does not fit.
TkrQrMatrix KrQrMatrix(const QString &AContent, TkrQrLevel ALevel, int AMask, int AVersion)
{
  if (AContent.isEmpty())
    BcRaise(QStringLiteral("QR-Code: keine Daten."));
  const int level = BcLevelIndex(ALevel);
  bool numeric = true, alnum = true;
  for (QChar c : AContent) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
      numeric = false;
    if (BcAlnumValue(c) < 0)
      alnum = false;
  }
  // One mode serves the whole text, so a single lower-case letter turns everything into UTF-8
  // bytes.
  const int mode = numeric ? 0 : (alnum ? 1 : 2);
  const QByteArray bytes = mode == 2 ? AContent.toUtf8() : QByteArray();
  const int64_t count = mode == 2 ? bytes.size() : AContent.size();
  int64_t dataBits;
  // Three digits take 10 bits, a remaining two 7 and one 4, so "12345" needs 17. In the next
  // branch a pair takes 11 bits and a single character 6.
  if (mode == 0)
    dataBits = count / 3 * 10 + (count % 3 == 1 ? 4 : count % 3 == 2 ? 7 : 0);
  else if (mode == 1)
    dataBits = count / 2 * 11 + (count % 2) * 6;
  else
    dataBits = count * 8;
  static const int countBits[3][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}};
  int version = 0;
  for (int v = std::max(1, AVersion); v <= 40; ++v) {
    // The length field widens at versions 10 and 27, so the space needed is worked out again for
    // each version.
    const int cb = countBits[mode][v <= 9 ? 0 : (v <= 26 ? 1 : 2)];
    if (count >= (int64_t(1) << cb))
      continue;
    if (int64_t(BcDataCodewords(v, level)) * 8 >= 4 + cb + dataBits) {
      version = v;
      break;
    }
  }
  if (version == 0)
    BcRaise(QString::fromUtf8("QR-Code: Text zu lang für die gewählte Fehlerkorrektur."));
  const int capacityBits = BcDataCodewords(version, level) * 8;
  TBcBits bits;
  bits.Add(mode == 0 ? 1 : mode == 1 ? 2 : 4, 4);
  bits.Add(uint32_t(count), countBits[mode][version <= 9 ? 0 : (version <= 26 ? 1 : 2)]);
  if (mode == 0) {
    for (qsizetype i = 0; i < AContent.size(); i += 3) {
      const QString g = AContent.mid(i, 3);
      // The group's size decides the width, so leading zeros survive: "007" is the value 7 in 10
      // bits.
      bits.Add(g.toUInt(), g.size() == 3 ? 10 : g.size() == 2 ? 7 : 4);
    }
  } else if (mode == 1) {
    qsizetype i = 0;
    // A pair is one number in base 45: "AB" gives 10 · 45 + 11 = 461.
    for (; i + 1 < AContent.size(); i += 2)
      bits.Add(uint32_t(BcAlnumValue(AContent[i]) * 45 + BcAlnumValue(AContent[i + 1])), 11);
    if (i < AContent.size())
      bits.Add(uint32_t(BcAlnumValue(AContent[i])), 6);
  } else {
    for (char b : bytes)
      bits.Add(uint8_t(b), 8);
  }
  // Up to four zero bits end the data, fewer if the symbol is nearly full. The version search
  // guarantees that this is not negative.
  const int term = std::min<int>(4, capacityBits - int(bits.Bits.size()));
  bits.Add(0, term);
  while (bits.Bits.size() % 8 != 0)
    bits.Bits.push_back(0);
  std::vector<uint8_t> data;
  for (size_t i = 0; i < bits.Bits.size(); i += 8) {
    uint8_t b = 0;
    for (int k = 0; k < 8; ++k)
      b = uint8_t(b << 1 | bits.Bits[i + k]);
    data.push_back(b);
  }
  // Unused capacity is filled with two alternating bytes, so the blocks below find exactly the
  // number of codewords they take.
  for (bool pad = true; int(data.size()) < capacityBits / 8; pad = !pad)
    data.push_back(pad ? 0xEC : 0x11);

  const TkrQrBlockInfo &info = KrQrBlocks[(version - 1) * 4 + level];
  std::vector<std::vector<uint8_t>> dataBlocks, ecBlocks;
  size_t pos = 0;
  for (int g = 0; g < 2; ++g) {
    const int nb = g == 0 ? info.Blocks1 : info.Blocks2;
    const int len = g == 0 ? info.Data1 : info.Data2;
    for (int b = 0; b < nb; ++b) {
      std::vector<uint8_t> block(data.begin() + pos, data.begin() + pos + len);
      pos += len;
      // Every block gets its own error correction and can be repaired independently of the others.
      ecBlocks.push_back(BcRsRemainder(block, info.EcPerBlock));
      dataBlocks.push_back(std::move(block));
    }
  }
  std::vector<uint8_t> all;
  size_t maxLen = 0;
  for (const auto &b : dataBlocks)
    maxLen = std::max(maxLen, b.size());
  // Interleaves the blocks so that local damage spreads over several: {1, 2} and {3, 4, 5} become
  // 1, 3, 2, 4, 5. Shorter blocks drop out at the end.
  for (size_t i = 0; i < maxLen; ++i)
    for (const auto &b : dataBlocks)
      if (i < b.size())
        all.push_back(b[i]);
  for (int i = 0; i < info.EcPerBlock; ++i)
    for (const auto &b : ecBlocks)
      all.push_back(b[i]);

  TBcQrBuilder base(version);
  base.DrawFunctionPatterns();
  base.PlaceCodewords(all);
  // The format codes for L, M, Q and H in the order of BcLevelIndex.
  static const int levelBits[4] = {1, 0, 3, 2};
  int bestMask = AMask;
  if (bestMask < 0 || bestMask > 7) {
    int64_t best = std::numeric_limits<int64_t>::max();
    for (int mask = 0; mask < 8; ++mask) {
      // Each mask is tried on a copy with its own format bits, because those modules count in the
      // penalty too.
      TBcQrBuilder t = base;
      t.ApplyMask(mask);
      t.DrawFormat(levelBits[level] << 3 | mask);
      const int64_t p = t.Penalty();
      // On a tie the lower mask number stays.
      if (p < best) {
        best = p;
        bestMask = mask;
      }
    }
  }
  base.ApplyMask(bestMask);
  base.DrawFormat(levelBits[level] << 3 | bestMask);
  return base.Matrix();
}

// Only linear codes are built here; btQr raises an error, as its matrix comes from KrQrMatrix.
TkrBarcode1D KrBarcodePattern(TkrBarcodeType AType, const QString &AContent)
{
  switch (AType) {
  case TkrBarcodeType::btCode128: return BcCode128(AContent, false);
  case TkrBarcodeType::btGs1_128: return BcGs1128(AContent);
  case TkrBarcodeType::btCode39: return BcCode39(AContent);
  case TkrBarcodeType::btEan13: {
    const QString d = BcValidateDigits(AContent, QStringLiteral("EAN-13"), 13);
    TkrBarcode1D r = BcEan13Digits(d);
    // The first digit is printed to the left of the bars, as it has no pattern of its own.
    r.Human = d.mid(1);
    r.HumanLeft = d.left(1);
    return r;
  }
  case TkrBarcodeType::btEan8: {
    const QString d = BcValidateDigits(AContent, QStringLiteral("EAN-8"), 8);
    // Four digits in set A and four in set C make 3 + 28 + 5 + 28 + 3 = 67 modules; without a
    // parity row no digit is implied.
    TkrBarcode1D r;
    r.Modules = QStringLiteral("101");
    for (int k = 0; k < 4; ++k)
      r.Modules += QLatin1String(KrEanSetA[BcDigit(d, k)]);
    r.Modules += QStringLiteral("01010");
    for (int k = 4; k < 8; ++k)
      r.Modules += QLatin1String(KrEanSetC[BcDigit(d, k)]);
    r.Modules += QStringLiteral("101");
    r.Guards = BcGuards(67, {{1, 3}, {32, 36}, {65, 67}});
    r.Human = d;
    return r;
  }
  case TkrBarcodeType::btUpcA: {
    const QString d = BcValidateDigits(AContent, QStringLiteral("UPC-A"), 12);
    // UPC-A is EAN-13 with a leading zero. The readable text is taken from the 12 digits, so that
    // zero is not shown; the first and last digits stand outside the bars.
    TkrBarcode1D r = BcEan13Digits(QLatin1Char('0') + d);
    r.Human = d.mid(1, 10);
    r.HumanLeft = d.left(1);
    r.HumanRight = d.right(1);
    return r;
  }
  case TkrBarcodeType::btItf: {
    QString t = AContent.trimmed();
    if (!BcAllDigits(t))
      BcRaise(QStringLiteral("Interleaved 2 of 5: nur Ziffern erlaubt."));
    // The digits are encoded in pairs, so "123" becomes "0123".
    if (t.size() % 2 == 1)
      t.prepend(QLatin1Char('0'));
    return BcItfDigits(t);
  }
  case TkrBarcodeType::btItf14: return BcItfDigits(BcValidateDigits(AContent, QStringLiteral("ITF-14"), 14));
  case TkrBarcodeType::btQr: BcRaise(QStringLiteral("Kein eindimensionaler Code."));
  }
  BcRaise(QStringLiteral("Kein eindimensionaler Code."));
}

// Each sample passes the checks of its own type, including the check digits of the EAN, UPC-A and
// ITF-14 texts.
QString KrBarcodeSampleText(TkrBarcodeType AType)
{
  switch (AType) {
  case TkrBarcodeType::btGs1_128: return QStringLiteral("(01)09501101530003(10)ABC");
  case TkrBarcodeType::btCode39: return QStringLiteral("CODE39");
  case TkrBarcodeType::btEan13: return QStringLiteral("4006381333931");
  case TkrBarcodeType::btEan8: return QStringLiteral("96385074");
  case TkrBarcodeType::btUpcA: return QStringLiteral("036000291452");
  case TkrBarcodeType::btItf: return QStringLiteral("12345678");
  case TkrBarcodeType::btItf14: return QStringLiteral("15400141288763");
  case TkrBarcodeType::btQr: return QStringLiteral("https://example.com");
  default: return QStringLiteral("Code 128");
  }
}

// A null object is allowed and leaves the source name empty.
TkrDrawItem KrObjectDrawItem(const TkrObject *AObject, TkrDrawKind AKind, TkrLength ALeft, TkrLength ATop,
                             TkrLength AWidth, TkrLength AHeight)
{
  TkrDrawItem item;
  item.Kind = AKind;
  item.Left = ALeft;
  item.Top = ATop;
  item.Width = AWidth;
  item.Height = AHeight;
  item.Source = AObject ? AObject->Name() : QString();
  return item;
}

// Top and height come from the caller, left and width from the object, so the shape stretches to
// the height given. An ellipse is described by its box alone; other shapes get corner points.
void KrShapeItems(const TkrShapeObject *AObject, std::vector<TkrDrawItem> &AItems, TkrLength ATop, TkrLength AHeight)
{
  const TkrLength w = AObject->Width();
  const bool ellipse = AObject->Kind == TkrShapeKind::skEllipse;
  TkrDrawItem item = KrObjectDrawItem(AObject, ellipse ? TkrDrawKind::kdkEllipse : TkrDrawKind::kdkPolygon,
                                      AObject->Left(), ATop, w, AHeight);
  item.FillColor = AObject->FillColor;
  item.StrokeColor = AObject->StrokeColor;
  item.StrokeWidth = AObject->StrokeWidth;
  item.LineStyle = AObject->StrokeStyle;
  if (!ellipse) {
    std::vector<std::pair<double, double>> f;
    auto regular = [&](int k, double offset) {
      for (int i = 0; i < k; ++i) {
        // The -90 degrees put the first corner at the top, as y grows downwards. The octagon's
        // extra 22.5 degrees give it a flat top edge.
        const double a = (i * 360.0 / k - 90.0 + offset) * M_PI / 180.0;
        f.emplace_back(0.5 + 0.5 * std::cos(a), 0.5 + 0.5 * std::sin(a));
      }
    };
    switch (AObject->Kind) {
    case TkrShapeKind::skTriangle: f = {{0.5, 0}, {1, 1}, {0, 1}}; break;
    case TkrShapeKind::skRightTriangle: f = {{0, 0}, {1, 1}, {0, 1}}; break;
    case TkrShapeKind::skDiamond: f = {{0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}}; break;
    case TkrShapeKind::skPentagon: regular(5, 0); break;
    case TkrShapeKind::skHexagon: regular(6, 0); break;
    case TkrShapeKind::skOctagon: regular(8, 180.0 / 8); break;
    case TkrShapeKind::skStar:
      for (int i = 0; i < 10; ++i) {
        const double a = (i * 36.0 - 90.0) * M_PI / 180.0;
        // Even corners are the tips on the outer radius, odd ones the notches between them, 36
        // degrees apart.
        const double r = i % 2 == 0 ? 0.5 : 0.191;
        f.emplace_back(0.5 + r * std::cos(a), 0.5 + r * std::sin(a));
      }
      break;
    case TkrShapeKind::skArrowRight: f = {{0, 0.3}, {0.6, 0.3}, {0.6, 0}, {1, 0.5}, {0.6, 1}, {0.6, 0.7}, {0, 0.7}}; break;
    case TkrShapeKind::skArrowLeft: f = {{1, 0.3}, {0.4, 0.3}, {0.4, 0}, {0, 0.5}, {0.4, 1}, {0.4, 0.7}, {1, 0.7}}; break;
    case TkrShapeKind::skArrowUp: f = {{0.3, 1}, {0.3, 0.4}, {0, 0.4}, {0.5, 0}, {1, 0.4}, {0.7, 0.4}, {0.7, 1}}; break;
    case TkrShapeKind::skArrowDown: f = {{0.3, 0}, {0.3, 0.6}, {0, 0.6}, {0.5, 1}, {1, 0.6}, {0.7, 0.6}, {0.7, 0}}; break;
    case TkrShapeKind::skEllipse: break;
    }
    // Corners are fractions of the box, measured from its upper left corner and not from the page.
    for (const auto &[fx, fy] : f)
      item.Points.push_back(TkrLengthPoint::Create(KrRoundEven(double(w) * fx), KrRoundEven(double(AHeight) * fy)));
    item.Closed = true;
  }
  AItems.push_back(item);
}

// The box always comes first and the mark after it; an unchecked object adds the box alone.
void KrCheckBoxItems(const TkrCheckBoxObject *AObject, bool AChecked, std::vector<TkrDrawItem> &AItems, TkrLength ATop,
                     TkrLength AHeight)
{
  const TkrLength l = AObject->Left(), w = AObject->Width(), h = AHeight;
  TkrDrawItem box = KrObjectDrawItem(AObject, TkrDrawKind::kdkRect, l, ATop, w, h);
  box.FillColor = AObject->FillColor;
  box.StrokeColor = AObject->BorderColor;
  box.StrokeWidth = AObject->BorderWidth;
  AItems.push_back(box);
  if (!AChecked)
    return;
  // The stroke is 12 percent of the shorter side but at least 200: a side of 4000 gives 480, one
  // of 1000 gives 200 instead of 120.
  const TkrLength mark = std::max<TkrLength>(200, KrRoundEven(0.12 * double(std::min(w, h))));
  auto rw = [&](double f) { return KrRoundEven(double(w) * f); };
  auto rh = [&](double f) { return KrRoundEven(double(h) * f); };
  switch (AObject->CheckStyle) {
  case TkrCheckStyle::cksCheck: {
    TkrDrawItem p = KrObjectDrawItem(AObject, TkrDrawKind::kdkPolygon, l, ATop, w, h);
    p.Points = {TkrLengthPoint::Create(rw(0.2), rh(0.55)), TkrLengthPoint::Create(rw(0.42), rh(0.76)),
                TkrLengthPoint::Create(rw(0.8), rh(0.26))};
    // Left open, so the tick is two strokes and not a triangle.
    p.Closed = false;
    p.StrokeColor = AObject->MarkColor;
    p.StrokeWidth = mark;
    AItems.push_back(p);
    break;
  }
  case TkrCheckStyle::cksCross: {
    TkrDrawItem a = KrObjectDrawItem(AObject, TkrDrawKind::kdkLine, l + rw(0.22), ATop + rh(0.22), rw(0.56), rh(0.56));
    a.StrokeColor = AObject->MarkColor;
    a.StrokeWidth = mark;
    AItems.push_back(a);
    // The negative width makes the second diagonal run from upper right to lower left.
    TkrDrawItem b = KrObjectDrawItem(AObject, TkrDrawKind::kdkLine, l + rw(0.78), ATop + rh(0.22), -rw(0.56), rh(0.56));
    b.StrokeColor = AObject->MarkColor;
    b.StrokeWidth = mark;
    AItems.push_back(b);
    break;
  }
  case TkrCheckStyle::cksFilled: {
    // A margin of 22 percent on each side and 56 percent in between centre the filled mark.
    TkrDrawItem f = KrObjectDrawItem(AObject, TkrDrawKind::kdkRect, l + rw(0.22), ATop + rh(0.22), rw(0.56), rh(0.56));
    f.FillColor = AObject->MarkColor;
    AItems.push_back(f);
    break;
  }
  }
}

} // namespace kivReport
