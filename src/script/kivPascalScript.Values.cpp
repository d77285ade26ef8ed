/*
 * Implements the script value: it builds tagged values, converts them to and from text and
 * numbers, calculates, compares and copies them, and stores the contents of arrays and records. A
 * value's Kind decides which field carries its content; array and record data hang on a shared
 * reference, so a plain copy shares them and KpsCopyValue is needed to separate a record. The text
 * parsers report failure by returning false, and the As... conversions turn that into a runtime
 * error. Array and record destructors pass their contents to a drain, and long arrays reuse
 * storage from a cache; both exist once per thread.
 */
#include "script/kivPascalScript.Values.h"

#include <bit>
#include <span>

#include <QMetaObject>
#include <QObject>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace kivPascalScript {

namespace {

// Currency is held as an integer count of ten-thousandths, so 1.25 is stored as 12500.
constexpr int64_t KCurrScaleValues = 10000;

// Being noreturn, it can end a branch of a function that must return a value, as the conversions
// below do.
[[noreturn]] void RaiseRuntimeValues(const QString &AMessage) { throw EkpsRuntimeError(AMessage); }

QString Fmt(const char *ATemplate) { return QString::fromUtf8(ATemplate); }

// Every code unit up to the space counts as blank, so tabs, line breaks and NUL are trimmed too.
bool IsBlank(QChar AChar) { return AChar.unicode() <= 0x20; }

QString TrimBlanks(const QString &AText)
{
  int b = 0;
  int e = AText.size();
  while (b < e && IsBlank(AText[b]))
    ++b;
  while (e > b && IsBlank(AText[e - 1]))
    --e;
  return AText.mid(b, e - b);
}

// Returns -1 for a character that is no hex digit, which callers must test before shifting the
// result in.
int HexDigit(QChar AChar)
{
  const char16_t c = AChar.unicode();
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

bool IsDigit(QChar AChar) { return AChar.unicode() >= '0' && AChar.unicode() <= '9'; }

// Rounds the 128-bit quotient ANum / ADen to nearest, ties to even.
__int128 DivRoundEven(__int128 ANum, __int128 ADen)
{
  // Integer division cuts towards zero and leaves a remainder with the sign of ANum, so the
  // correction below always moves away from zero. 25 / 10 gives q = 2 and r = 5, a tie on an even
  // q, and stays 2; 35 / 10 gives 3 and r = 5, and becomes 4.
  __int128 q = ANum / ADen;
  __int128 r = ANum % ADen;
  if (r == 0)
    return q;
  const __int128 absR2 = (r < 0 ? -r : r) * 2;
  const __int128 absD = ADen < 0 ? -ADen : ADen;
  // The sign must come from the operands, because q may be 0 and has none then: -6 / 10 gives q =
  // 0, r = -6 and must become -1.
  const bool negative = (ANum < 0) != (ADen < 0);
  if (absR2 > absD || (absR2 == absD && (q % 2 != 0)))
    q += negative ? -1 : 1;
  return q;
}

bool FitsInt64(__int128 AValue)
{
  return AValue >= std::numeric_limits<int64_t>::min() && AValue <= std::numeric_limits<int64_t>::max();
}

[[noreturn]] void RaiseCurrOverflow() { RaiseRuntimeValues(Fmt("Currency-Überlauf.")); }

// Frees the contents of array and record data without recursion, so that a chain of
// nested arrays built by a script cannot exhaust the stack when its last reference goes.
struct TDrain {
  // True while the outermost release on this thread is working through Pending; releases nested
  // inside it then only add to the list.
  bool Active = false;
  std::vector<IkpsDataRef> Pending;
};

// One drain per thread, so no lock is needed even when different threads end arrays at the same
// time.
TDrain &Drain()
{
  thread_local TDrain d;
  return d;
}

template <class TContainer>
void ReleaseContents(TContainer &AItems)
{
  // The references are moved out of the items into Pending, which leaves the items without shared
  // data. When dropping one of them ends another array or record, its destructor comes back here,
  // finds Active set, appends its own references and returns. Depth of nesting thus becomes length
  // of the list instead of depth of the call stack.
  TDrain &d = Drain();
  for (TkpsValue &v : AItems) {
    if (v.Ref)
      d.Pending.push_back(std::move(v.Ref));
  }
  if (d.Active)
    return;
  d.Active = true;
  while (!d.Pending.empty()) {
    // The reference must leave the list before it is dropped: reset can run a destructor that
    // pushes to Pending and may reallocate it.
    IkpsDataRef ref = std::move(d.Pending.back());
    d.Pending.pop_back();
    ref.reset();
  }
  d.Active = false;
}

}  // namespace

// ---- names ----------------------------------------------------------------------------------

QString KpsLowerAscii(const QString &AText)
{
  // Only A to Z are folded, so the result does not depend on a locale and keeps its length;
  // umlauts stay as they are.
  QString result = AText;
  for (qsizetype i = 0; i < result.size(); ++i) {
    const char16_t c = result[i].unicode();
    if (c >= 'A' && c <= 'Z')
      result[i] = QChar(char16_t(c + 32));
  }
  return result;
}

// Compares without regard to ASCII case and without building lowered copies. Folding never changes
// the length, so different sizes settle the matter at once; Ä and ä count as different.
bool KpsSameText(const QString &A, const QString &B)
{
  if (A.size() != B.size())
    return false;
  for (qsizetype i = 0; i < A.size(); ++i) {
    char16_t a = A[i].unicode();
    char16_t b = B[i].unicode();
    if (a >= 'A' && a <= 'Z')
      a += 32;
    if (b >= 'A' && b <= 'Z')
      b += 32;
    if (a != b)
      return false;
  }
  return true;
}

QString KpsKindName(TkpsKind AKind)
{
  switch (AKind) {
  case TkpsKind::nkNull: return QStringLiteral("nil");
  case TkpsKind::nkBool: return QStringLiteral("Boolean");
  case TkpsKind::nkInt: return QStringLiteral("Integer");
  case TkpsKind::nkFloat: return QStringLiteral("Double");
  case TkpsKind::nkCurr: return QStringLiteral("Currency");
  case TkpsKind::nkString: return QStringLiteral("String");
  case TkpsKind::nkArray: return QStringLiteral("Array");
  case TkpsKind::nkRecord: return QStringLiteral("Record");
  case TkpsKind::nkObject: return QStringLiteral("Objekt");
  case TkpsKind::nkRoutine: return QStringLiteral("Routine");
  }
  // Reached only by a number that is none of the enumerators.
  return QStringLiteral("?");
}

// ---- text forms -----------------------------------------------------------------------------

QString KpsIntToText(int64_t AValue) { return QString::number(static_cast<qlonglong>(AValue)); }

QString KpsFloatToText(double AValue)
{
  if (std::isnan(AValue))
    return QStringLiteral("NAN");
  if (std::isinf(AValue))
    return AValue < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
  // Catches negative zero as well, which therefore reads "0" and not "-0".
  if (AValue == 0)
    return QStringLiteral("0");
  // 15 significant digits, then decide between fixed and scientific notation.
  char buf[64];
  // One digit before the separator and 14 after it make 15 significant digits, which hides binary
  // noise: 0.1 + 0.2 reads 0.3. The sign is left out here and put back below.
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(AValue));
  std::string digits;
  const char *p = buf;
  for (; *p && *p != 'e'; ++p) {
    // Taking digits only skips the decimal separator, whichever character the C locale uses for
    // it.
    if (*p >= '0' && *p <= '9')
      digits.push_back(*p);
  }
  // The loop stopped on the 'e', so the exponent starts one character later. 1234.5 has digits
  // "12345" and exponent 3 once the trailing zeros are gone.
  const int exponent = std::atoi(p + 1);
  while (digits.size() > 1 && digits.back() == '0')
    digits.pop_back();

  std::string out;
  if (AValue < 0)
    out.push_back('-');
  // Fixed notation covers exponents -4 to 14. 1234.5 puts the point after 3 + 1 digits; 0.00012
  // has exponent -4 and gets three zeros after "0."; 1E15 is the first power of ten written in
  // scientific form.
  if (exponent >= -4 && exponent <= 14) {
    if (exponent >= 0) {
      const size_t intLen = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= intLen) {
        out += digits;
        out.append(intLen - digits.size(), '0');
      } else {
        out += digits.substr(0, intLen);
        out.push_back('.');
        out += digits.substr(intLen);
      }
    } else {
      out += "0.";
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    }
  } else {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('E');
    out += std::to_string(exponent);
  }
  return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

QString KpsCurrToText(int64_t AValue)
{
  const bool negative = AValue < 0;
  // Negating in unsigned arithmetic also gives the right magnitude for the lowest int64, which has
  // no positive counterpart.
  const uint64_t magnitude = negative ? uint64_t(0) - static_cast<uint64_t>(AValue) : static_cast<uint64_t>(AValue);
  QString result = QString::number(static_cast<qulonglong>(magnitude / KCurrScaleValues));
  uint64_t frac = magnitude % KCurrScaleValues;
  if (frac != 0) {
    // The fraction needs its leading zeros before the trailing ones are cut: 10050 has frac 50,
    // which becomes "0050" and then 1.005, not 1.5.
    QString f = QString::number(static_cast<qulonglong>(frac)).rightJustified(4, QLatin1Char('0'));
    while (f.endsWith(QLatin1Char('0')))
      f.chop(1);
    result += QLatin1Char('.') + f;
  }
  return negative ? QLatin1Char('-') + result : result;
}

// Accepts blanks around the text, one sign, and decimal digits or hex digits after $, 0x or x.
// AValue is written only on success.
bool KpsTryTextToInt(const QString &AText, int64_t &AValue)
{
  const QString t = TrimBlanks(AText);
  qsizetype i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
    negative = t[i] == QLatin1Char('-');
    ++i;
  }
  bool hex = false;
  if (i < t.size() && t[i] == QLatin1Char('$')) {
    hex = true;
    ++i;
  } else if (i + 1 < t.size() && t[i] == QLatin1Char('0') && (t[i + 1] == QLatin1Char('x') || t[i + 1] == QLatin1Char('X'))) {
    hex = true;
    i += 2;
  } else if (i < t.size() && (t[i] == QLatin1Char('x') || t[i] == QLatin1Char('X'))) {
    hex = true;
    ++i;
  }
  // Refuses an empty text as well as a sign or hex prefix with nothing after it.
  if (i >= t.size())
    return false;
  uint64_t value = 0;
  if (hex) {
    int significant = 0;
    for (; i < t.size(); ++i) {
      const int d = HexDigit(t[i]);
      if (d < 0)
        return false;
      // Leading zeros do not count towards the 16 digits that fill 64 bits, so a long zero-padded
      // number is still accepted.
      if (value != 0 || d != 0)
        ++significant;
      if (significant > 16)
        return false;
      value = (value << 4) | static_cast<uint64_t>(d);
    }
    // Hex digits are read as a bit pattern, not a magnitude: $FFFFFFFFFFFFFFFF is -1.
    const int64_t pattern = static_cast<int64_t>(value);
    AValue = negative ? KpsIntNeg(pattern) : pattern;
    return true;
  }
  // The negative range reaches one further than the positive one, so the lowest int64 can be read
  // from its own text.
  const uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
  for (; i < t.size(); ++i) {
    if (!IsDigit(t[i]))
      return false;
    const uint64_t d = t[i].unicode() - '0';
    // Tests before multiplying, so value cannot wrap. With 922337203685477580 read so far, a
    // positive number may go on with 7, where the bound is exactly that value, but not with 8,
    // where the bound is one less.
    if (value > (limit - d) / 10)
      return false;
    value = value * 10 + d;
  }
  AValue = negative ? static_cast<int64_t>(uint64_t(0) - value) : static_cast<int64_t>(value);
  return true;
}

namespace {

// Invariant decimal number: [sign] digits [. digits] [E [sign] digits], at least one digit in
// the mantissa. Splits it into sign, mantissa digits (no point) and a decimal exponent that
// applies to those digits.
struct TDecimal {
  bool Negative = false;
  std::string Digits;
  int64_t Exponent = 0;
};

// "-12.50e1" yields Negative, Digits "1250" and Exponent 1 - 2 = -1, that is -(1250 * 10^-1) =
// -125. Digits may be missing on one side of the point, so "12." and ".5" are both valid. AOut
// must come in fresh, since digits are appended, and may be partly filled on failure.
bool SplitDecimal(const QString &AText, TDecimal &AOut)
{
  const QString t = TrimBlanks(AText);
  qsizetype i = 0;
  if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
    AOut.Negative = t[i] == QLatin1Char('-');
    ++i;
  }
  int fracDigits = 0;
  bool any = false;
  for (; i < t.size() && IsDigit(t[i]); ++i) {
    AOut.Digits.push_back(char(t[i].unicode()));
    any = true;
  }
  if (i < t.size() && t[i] == QLatin1Char('.')) {
    ++i;
    for (; i < t.size() && IsDigit(t[i]); ++i) {
      AOut.Digits.push_back(char(t[i].unicode()));
      ++fracDigits;
      any = true;
    }
  }
  if (!any)
    return false;
  int64_t exp = 0;
  if (i < t.size() && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
    ++i;
    bool expNeg = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
      expNeg = t[i] == QLatin1Char('-');
      ++i;
    }
    if (i >= t.size() || !IsDigit(t[i]))
      return false;
    for (; i < t.size() && IsDigit(t[i]); ++i) {
      // Further exponent digits are read but no longer counted, which keeps exp below 10^9 however
      // long the text is.
      if (exp < 100000000)
        exp = exp * 10 + (t[i].unicode() - '0');
    }
    if (expNeg)
      exp = -exp;
  }
  // Whatever is left over, such as a second point, a comma or a unit, makes the whole text
  // invalid.
  if (i != t.size())
    return false;
  AOut.Exponent = exp - fracDigits;
  // Leading zeros carry no value.
  const size_t nz = AOut.Digits.find_first_not_of('0');
  // A zero of any spelling ends up with no digits at all, which both callers must treat as the
  // value zero and not as a failure.
  AOut.Digits = nz == std::string::npos ? std::string() : AOut.Digits.substr(nz);
  return true;
}

}  // namespace

bool KpsTryTextToFloat(const QString &AText, double &AValue)
{
  TDecimal d;
  if (!SplitDecimal(AText, d))
    return false;
  if (d.Digits.empty()) {
    // The sign of a zero survives, so "-0" becomes negative zero.
    AValue = d.Negative ? -0.0 : 0.0;
    return true;
  }
  // The number is put together again in plain form for from_chars, which ignores the locale and so
  // always takes the invariant notation.
  const std::string text = d.Digits + "e" + std::to_string(d.Exponent);
  double value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec == std::errc::result_out_of_range) {
    // Too small to represent is zero; too large is no number.
    const int64_t magnitude = static_cast<int64_t>(d.Digits.size()) + d.Exponent;
    if (magnitude > 0)
      return false;
    value = 0;
  } else if (res.ec != std::errc()) {
    return false;
  }
  if (!std::isfinite(value))
    return false;
  AValue = d.Negative ? -value : value;
  return true;
}

// Works on the decimal digits without passing through double, so the text is rounded exactly once.
// "1.23455" has shift -1 and splits into "12345" and "5"; the tie goes to the even 12346, while
// "1.23465" stays at 12346.
bool KpsTryTextToCurr(const QString &AText, int64_t &AValue)
{
  TDecimal d;
  if (!SplitDecimal(AText, d))
    return false;
  // The value in ten-thousandths is Digits * 10^(Exponent + 4), rounded to nearest, ties to even.
  const int64_t shift = d.Exponent + 4;
  std::string intDigits;
  std::string dropped;
  if (shift >= 0) {
    // Refuses huge exponents before any zeros are appended, since the string would otherwise grow
    // with the exponent. A value of zero passes with any exponent.
    if (d.Digits.size() + static_cast<size_t>(std::min<int64_t>(shift, 64)) > 40 && !d.Digits.empty())
      return false;
    intDigits = d.Digits.empty() ? std::string() : d.Digits + std::string(static_cast<size_t>(shift), '0');
  } else {
    const int64_t drop = -shift;
    if (drop >= static_cast<int64_t>(d.Digits.size())) {
      // Here no digit reaches the ten-thousandths. The zeros in front matter only in that the
      // first dropped digit becomes 0 and nothing rounds up, so two are enough however small the
      // number is.
      dropped = std::string(static_cast<size_t>(std::min<int64_t>(drop - static_cast<int64_t>(d.Digits.size()), 2)), '0') + d.Digits;
    } else {
      intDigits = d.Digits.substr(0, d.Digits.size() - static_cast<size_t>(drop));
      dropped = d.Digits.substr(d.Digits.size() - static_cast<size_t>(drop));
    }
  }
  // Up to 20 digits cannot overflow the 128-bit sum below; the exact int64 range is tested after
  // rounding.
  if (intDigits.size() > 20)
    return false;
  __int128 value = 0;
  for (char c : intDigits)
    value = value * 10 + (c - '0');
  if (!dropped.empty()) {
    const char first = dropped[0];
    // Separates a true tie from one with something behind it: "50" is a tie, "501" is above it and
    // rounds up.
    const bool restZero = dropped.find_first_not_of('0', 1) == std::string::npos;
    if (first > '5' || (first == '5' && (!restZero || (value % 2 != 0))))
      value += 1;
  }
  // The sign is applied after rounding the magnitude, so positive and negative texts round
  // symmetrically.
  if (d.Negative)
    value = -value;
  if (!FitsInt64(value))
    return false;
  AValue = static_cast<int64_t>(value);
  return true;
}

bool KpsTryFloatToCurr(double AValue, int64_t &AResult)
{
  if (!std::isfinite(AValue))
    return false;
  // Ties go to even under the default floating-point rounding mode.
  const long double scaled = std::nearbyint(static_cast<long double>(AValue) * KCurrScaleValues);
  // The upper bound is excluded because 2^63 itself does not fit; casting a value outside the
  // range would be undefined.
  if (!(scaled >= -9223372036854775808.0L && scaled < 9223372036854775808.0L))
    return false;
  AResult = static_cast<int64_t>(scaled);
  return true;
}

// ---- arithmetic -----------------------------------------------------------------------------

int64_t KpsIntAdd(int64_t A, int64_t B) { return static_cast<int64_t>(static_cast<uint64_t>(A) + static_cast<uint64_t>(B)); }
// Integer arithmetic of scripts wraps modulo 2^64. The detour through unsigned is essential, since
// signed overflow is undefined in C++.
int64_t KpsIntSub(int64_t A, int64_t B) { return static_cast<int64_t>(static_cast<uint64_t>(A) - static_cast<uint64_t>(B)); }
int64_t KpsIntMul(int64_t A, int64_t B) { return static_cast<int64_t>(static_cast<uint64_t>(A) * static_cast<uint64_t>(B)); }
// The lowest int64 negates to itself here, without an error.
int64_t KpsIntNeg(int64_t A) { return static_cast<int64_t>(uint64_t(0) - static_cast<uint64_t>(A)); }

int64_t KpsIntDiv(int64_t A, int64_t B)
{
  if (B == 0)
    RaiseRuntimeValues(Fmt("Division durch null."));
  // Dividing the lowest int64 by -1 overflows and can trap the processor, so this divisor goes
  // through the wrapping negation.
  if (B == -1)
    return KpsIntNeg(A);
  return A / B;
}

int64_t KpsIntMod(int64_t A, int64_t B)
{
  if (B == 0)
    RaiseRuntimeValues(Fmt("Division durch null."));
  // Any number leaves no remainder for -1, and the operator itself would be undefined for the
  // lowest int64.
  if (B == -1)
    return 0;
  // The result takes the sign of the dividend: -7 mod 3 is -1.
  return A % B;
}

// Only the low six bits of the count are used, because shifting by 64 or more is undefined: a
// count of 64 shifts by 0, a count of -1 by 63.
int64_t KpsIntShl(int64_t A, int64_t ACount) { return static_cast<int64_t>(static_cast<uint64_t>(A) << (ACount & 63)); }
// A logical shift: zeros come in from the left, so a negative number turns positive for any
// effective count above 0.
int64_t KpsIntShr(int64_t A, int64_t ACount) { return static_cast<int64_t>(static_cast<uint64_t>(A) >> (ACount & 63)); }

// Unlike integers, currency never wraps; a sum outside the range raises an error.
int64_t KpsCurrAdd(int64_t A, int64_t B)
{
  int64_t r;
  if (__builtin_add_overflow(A, B, &r))
    RaiseCurrOverflow();
  return r;
}

int64_t KpsCurrSub(int64_t A, int64_t B)
{
  int64_t r;
  if (__builtin_sub_overflow(A, B, &r))
    RaiseCurrOverflow();
  return r;
}

// Going through the subtraction makes the lowest value raise an overflow instead of negating to
// itself.
int64_t KpsCurrNeg(int64_t A) { return KpsCurrSub(0, A); }

int64_t KpsCurrMul(int64_t A, int64_t B)
{
  // The product carries the scale twice and is divided by it once: 1.5 * 2.25 is 15000 * 22500 =
  // 337500000, which gives 33750, or 3.375. The 128-bit type holds every such product.
  const __int128 r = DivRoundEven(static_cast<__int128>(A) * B, KCurrScaleValues);
  if (!FitsInt64(r))
    RaiseCurrOverflow();
  return static_cast<int64_t>(r);
}

int64_t KpsCurrDiv(int64_t A, int64_t B)
{
  if (B == 0)
    RaiseRuntimeValues(Fmt("Division durch null."));
  // The dividend is scaled up first because the two scales cancel in the quotient: 10 / 3 is
  // 100000 * 10000 / 30000, rounded to 33333, or 3.3333.
  const __int128 r = DivRoundEven(static_cast<__int128>(A) * KCurrScaleValues, B);
  if (!FitsInt64(r))
    RaiseCurrOverflow();
  return static_cast<int64_t>(r);
}

// ---- TkpsValue ------------------------------------------------------------------------------

TkpsValue TkpsValue::FromBool(bool AValue)
{
  TkpsValue v;
  v.Kind = TkpsKind::nkBool;
  // Stored as exactly 1 or 0, because KpsValuesEqual compares two Booleans by this number.
  v.I = AValue ? 1 : 0;
  return v;
}

TkpsValue TkpsValue::FromInt(int64_t AValue)
{
  TkpsValue v;
  v.Kind = TkpsKind::nkInt;
  v.I = AValue;
  return v;
}

TkpsValue TkpsValue::FromFloat(double AValue)
{
  TkpsValue v;
  v.Kind = TkpsKind::nkFloat;
  v.F = AValue;
  return v;
}

TkpsValue TkpsValue::FromCurr(int64_t AValue)
{
  TkpsValue v;
  v.Kind = TkpsKind::nkCurr;
  v.C = AValue;
  return v;
}

namespace {
// String limit of the current thread in UTF-16 units; zero or less means no limit. TkpsStringLimit
// sets it for the time of its own life.
thread_local int64_t tKpsMaxString = 0;
}

int64_t KpsMaxStringLength() { return tKpsMaxString; }

void KpsCheckStringLength(int64_t ALength)
{
  if (tKpsMaxString > 0 && ALength > tKpsMaxString)
    throw EkpsRuntimeError(QStringLiteral("Zeichenkette zu lang (höchstens %1 Zeichen).").arg(tKpsMaxString));
}

TkpsStringLimit::TkpsStringLimit(int64_t AMax) : FOld(tKpsMaxString)
{
  // A nested run keeps the tighter of both limits.
  if (AMax > 0 && (tKpsMaxString <= 0 || AMax < tKpsMaxString))
    tKpsMaxString = AMax;
}

// Restores what the constructor saved, so nested limits must end in the reverse order of their
// creation, as local variables do.
TkpsStringLimit::~TkpsStringLimit() { tKpsMaxString = FOld; }

TkpsValue TkpsValue::FromString(const QString &AValue)
{
  // Checked before the value is built, so a string over the limit raises here. A default empty
  // string always passes.
  KpsCheckStringLength(AValue.size());
  TkpsValue v;
  v.Kind = TkpsKind::nkString;
  v.S = AValue;
  return v;
}

TkpsValue TkpsValue::FromObject(QObject *AValue)
{
  TkpsValue v;
  // A null pointer gives the null value and not an object value that points nowhere.
  if (AValue) {
    v.Kind = TkpsKind::nkObject;
    v.Obj = AValue;
  }
  return v;
}

TkpsValue TkpsValue::NewArray(int64_t ACount)
{
  // Starts at index 0 and has no element type, so the elements begin as null values.
  return FromArray(std::make_shared<TkpsArrayData>(ACount, 0, nullptr));
}

TkpsValue TkpsValue::FromArray(std::shared_ptr<IkpsArray> AData)
{
  TkpsValue v;
  v.Kind = TkpsKind::nkArray;
  v.Ref = std::move(AData);
  return v;
}

TkpsValue TkpsValue::FromRecord(std::shared_ptr<IkpsRecord> AData)
{
  TkpsValue v;
  v.Kind = TkpsKind::nkRecord;
  v.Ref = std::move(AData);
  return v;
}

TkpsValue TkpsValue::FromRoutine(int64_t AIndex, IkpsDataRef AData)
{
  TkpsValue v;
  v.Kind = TkpsKind::nkRoutine;
  // The index and the data together identify the routine; KpsValuesEqual compares both.
  v.I = AIndex;
  v.Ref = std::move(AData);
  return v;
}

IkpsArray *TkpsValue::ArrayData() const
{
  // The cast relies on nkArray being paired with array data, as FromArray does. The pointer is
  // borrowed and lasts only while some value still holds the data.
  return Kind == TkpsKind::nkArray ? static_cast<IkpsArray *>(Ref.get()) : nullptr;
}

IkpsRecord *TkpsValue::RecordData() const
{
  return Kind == TkpsKind::nkRecord ? static_cast<IkpsRecord *>(Ref.get()) : nullptr;
}

QString TkpsValue::KindName() const { return KpsKindName(Kind); }

bool TkpsValue::AsBool() const
{
  switch (Kind) {
  case TkpsKind::nkNull: return false;
  case TkpsKind::nkBool:
  case TkpsKind::nkInt: return I != 0;
  case TkpsKind::nkFloat: return F != 0;
  case TkpsKind::nkCurr: return C != 0;
  case TkpsKind::nkString:
    // Among strings only the empty one, "false" and "true" have a truth value, in any ASCII case;
    // "0" and "1" raise an error.
    if (S.isEmpty() || KpsSameText(S, QStringLiteral("false")))
      return false;
    if (KpsSameText(S, QStringLiteral("true")))
      return true;
    RaiseRuntimeValues(Fmt("\"%1\" ist kein Wahrheitswert.").arg(S));
  case TkpsKind::nkObject: return Obj != nullptr;
  default: RaiseRuntimeValues(Fmt("%1 ist kein Wahrheitswert.").arg(KindName()));
  }
}

int64_t TkpsValue::AsInt() const
{
  switch (Kind) {
  case TkpsKind::nkNull: return 0;
  case TkpsKind::nkBool:
  case TkpsKind::nkInt: return I;
  case TkpsKind::nkFloat:
    // Must precede the cast, which is undefined outside the range. The upper bound is exclusive,
    // as 2^63 is a valid double but no int64.
    if (!std::isfinite(F) || !(F >= -9223372036854775808.0 && F < 9223372036854775808.0))
      RaiseRuntimeValues(Fmt("%1 lässt sich nicht in eine Ganzzahl umwandeln.").arg(KpsFloatToText(F)));
    // A fraction is refused rather than dropped: 2.0 gives 2, 2.5 raises. Currency follows the
    // same rule below, where 20000 gives 2 and 25000 raises.
    if (std::trunc(F) != F)
      RaiseRuntimeValues(Fmt("%1 ist keine Ganzzahl (Round/Trunc verwenden).").arg(KpsFloatToText(F)));
    return static_cast<int64_t>(F);
  case TkpsKind::nkCurr:
    if (C % KCurrScaleValues != 0)
      RaiseRuntimeValues(Fmt("%1 ist keine Ganzzahl (Round/Trunc verwenden).").arg(KpsCurrToText(C)));
    return C / KCurrScaleValues;
  case TkpsKind::nkString: {
    int64_t v = 0;
    if (!KpsTryTextToInt(S, v))
      RaiseRuntimeValues(Fmt("\"%1\" ist keine Ganzzahl.").arg(S));
    return v;
  }
  default: RaiseRuntimeValues(Fmt("%1 ist keine Zahl.").arg(KindName()));
  }
}

double TkpsValue::AsFloat() const
{
  switch (Kind) {
  case TkpsKind::nkNull: return 0;
  case TkpsKind::nkBool:
  case TkpsKind::nkInt: return static_cast<double>(I);
  case TkpsKind::nkFloat: return F;
  // Divides in long double, so rounding to double comes last; C itself may have more digits than a
  // double can hold.
  case TkpsKind::nkCurr: return static_cast<double>(static_cast<long double>(C) / KCurrScaleValues);
  case TkpsKind::nkString: {
    double v = 0;
    if (!KpsTryTextToFloat(S, v))
      RaiseRuntimeValues(Fmt("\"%1\" ist keine Zahl.").arg(S));
    return v;
  }
  default: RaiseRuntimeValues(Fmt("%1 ist keine Zahl.").arg(KindName()));
  }
}

int64_t TkpsValue::AsCurr() const
{
  switch (Kind) {
  case TkpsKind::nkNull: return 0;
  case TkpsKind::nkBool:
  case TkpsKind::nkInt: {
    int64_t r;
    // A Boolean counts as 0 or 1 here, and integers beyond about 922 trillion do not fit into
    // currency.
    if (__builtin_mul_overflow(I, KCurrScaleValues, &r))
      RaiseRuntimeValues(Fmt("%1 lässt sich nicht in Currency umwandeln.").arg(KpsIntToText(I)));
    return r;
  }
  case TkpsKind::nkFloat: {
    int64_t r = 0;
    if (!KpsTryFloatToCurr(F, r))
      RaiseRuntimeValues(Fmt("%1 lässt sich nicht in Currency umwandeln.").arg(KpsFloatToText(F)));
    return r;
  }
  case TkpsKind::nkCurr: return C;
  case TkpsKind::nkString: {
    int64_t v = 0;
    if (!KpsTryTextToCurr(S, v))
      RaiseRuntimeValues(Fmt("\"%1\" ist keine Zahl.").arg(S));
    return v;
  }
  default: RaiseRuntimeValues(Fmt("%1 ist keine Zahl.").arg(KindName()));
  }
}

QString TkpsValue::AsString() const
{
  switch (Kind) {
  case TkpsKind::nkNull: return QString();
  case TkpsKind::nkBool: return I != 0 ? QStringLiteral("True") : QStringLiteral("False");
  case TkpsKind::nkInt: return KpsIntToText(I);
  case TkpsKind::nkFloat: return KpsFloatToText(F);
  case TkpsKind::nkCurr: return KpsCurrToText(C);
  case TkpsKind::nkString: return S;
  // Arrays, records and routines have only a descriptive text, which cannot be converted back.
  case TkpsKind::nkArray: {
    const IkpsArray *a = ArrayData();
    return Fmt("(Array, %1 Elemente)").arg(a ? a->GetCount() : 0);
  }
  case TkpsKind::nkRecord: return QStringLiteral("(Record)");
  case TkpsKind::nkObject:
    return Obj ? QString::fromLatin1(Obj->metaObject()->className()) : QStringLiteral("nil");
  case TkpsKind::nkRoutine: return QStringLiteral("(Routine)");
  }
  return QString();
}

QObject *TkpsValue::AsObject() const
{
  if (Kind == TkpsKind::nkNull)
    return nullptr;
  if (Kind == TkpsKind::nkObject)
    return Obj;
  RaiseRuntimeValues(Fmt("%1 ist kein Objekt.").arg(KindName()));
}

QString TkpsValue::Describe() const
{
  // Quotes set a string apart from a number in messages: '12' against 12. Quotes inside the string
  // are not doubled.
  if (Kind == TkpsKind::nkString)
    return QLatin1Char('\'') + S + QLatin1Char('\'');
  return AsString();
}

// ---- TkpsType -------------------------------------------------------------------------------

int TkpsType::FieldIndex(const QString &AName) const
{
  // The first match wins, without regard to ASCII case. The position found is also the position of
  // the value in a record's FValues.
  for (size_t i = 0; i < Fields.size(); ++i) {
    if (KpsSameText(Fields[i].Name, AName))
      return static_cast<int>(i);
  }
  return -1;
}

// ---- array and record data ------------------------------------------------------------------

TkpsArrayData::TkpsArrayData(int64_t ACount, int64_t ALow, TkpsType *AElemType)
    : FLow(ALow), FElemType(AElemType)
{
  // Growing from zero fills the elements with defaults of FElemType, which the initialisers above
  // have already set.
  SetCount(ACount);
}

namespace {

// Large element chunks of ended arrays, kept per thread (all slots null) for the next arrays.
// A fresh chunk of that size comes straight from the system: every run of a script that builds
// long arrays would otherwise pay for mapping and clearing new pages, which costs more than
// the script's own work on them. Bounded, so at most a few long arrays' worth stays reserved.
struct TChunkCache {
  static constexpr size_t KMinSize = 4096;            // elements; smaller chunks come from malloc's bins
  static constexpr size_t KMaxBytes = size_t(32) << 20;
  // Each entry pairs a chunk's element count with its storage. Bytes below has to stay the sum of
  // their sizes, since the limit is tested against it alone.
  std::vector<std::pair<size_t, std::unique_ptr<TkpsValue[]>>> Chunks;
  size_t Bytes = 0;
  ~TChunkCache() { Gone = true; }
  // set once the thread's cache is destroyed: arrays that outlive it (held by statics) free
  // their chunks directly
  static thread_local bool Gone;
};

// A plain bool needs no destructor, so it can still be read after the cache of the thread has been
// destroyed.
thread_local bool TChunkCache::Gone = false;

TChunkCache *ChunkCache()
{
  if (TChunkCache::Gone)
    return nullptr;
  thread_local TChunkCache cache;
  return &cache;
}

std::unique_ptr<TkpsValue[]> NewChunk(size_t ASize)
{
  TChunkCache *cache = ASize >= TChunkCache::KMinSize ? ChunkCache() : nullptr;
  // Only a chunk of exactly the requested size is reused; chunk sizes double from a common start,
  // so arrays of similar length ask for the same ones.
  if (cache)
    for (auto it = cache->Chunks.begin(); it != cache->Chunks.end(); ++it)
      if (it->first == ASize) {
        std::unique_ptr<TkpsValue[]> chunk = std::move(it->second);
        cache->Chunks.erase(it);
        cache->Bytes -= ASize * sizeof(TkpsValue);
        return chunk;
      }
  return std::make_unique<TkpsValue[]>(ASize);
}

// AChunk holds only null values.
void KeepChunk(size_t ASize, std::unique_ptr<TkpsValue[]> AChunk)
{
  if (ASize < TChunkCache::KMinSize)
    return;  // freed here
  TChunkCache *cache = ChunkCache();
  const size_t bytes = ASize * sizeof(TkpsValue);
  // A chunk that would exceed the limit is freed on return, when AChunk goes out of scope.
  if (!cache || cache->Bytes + bytes > TChunkCache::KMaxBytes)
    return;
  cache->Chunks.emplace_back(ASize, std::move(AChunk));
  cache->Bytes += bytes;
}

}  // namespace

TkpsArrayData::~TkpsArrayData()
{
  size_t left = FCount;
  for (size_t c = 0; c < FChunks.size(); ++c) {
    const size_t size = KFirstChunk << c;
    // Chunk c holds KFirstChunk << c elements, and left counts those still to be released. Chunks
    // beyond the length get n = 0: their slots are null already and need no work.
    const size_t n = std::min(left, size);
    if (n > 0) {
      std::span<TkpsValue> items(FChunks[c].get(), n);
      ReleaseContents(items);
      left -= n;
    }
    if (size >= TChunkCache::KMinSize && !TChunkCache::Gone) {
      // back to all-null slots (the shared data went to the drain above) and into the cache
      TkpsValue *items = FChunks[c].get();
      for (size_t k = 0; k < n; ++k)
        items[k] = TkpsValue();
      KeepChunk(size, std::move(FChunks[c]));
    }
  }
}

inline TkpsValue &TkpsArrayData::At(size_t AIndex) const
{
  // KFirstChunk must be a power of two. Adding it makes the top bit of j name the chunk and the
  // lower bits the slot. If it were 16, index 20 would give j = 36, bit widths 6 and 5, so chunk 1
  // and slot 36 - 32 = 4. The index is not checked here.
  const size_t j = AIndex + KFirstChunk;
  const int chunk = std::bit_width(j) - std::bit_width(KFirstChunk);
  return FChunks[static_cast<size_t>(chunk)][j - (KFirstChunk << chunk)];
}

// Growing adds chunks and never moves existing elements, so pointers from ItemPtr stay on their
// slots. Shrinking keeps the chunks for later growth. Slots past FCount must always be null
// values, because the fast path below writes only part of each slot.
void TkpsArrayData::SetCount(int64_t AValue)
{
  if (AValue < 0)
    RaiseRuntimeValues(Fmt("Negative Arraylänge."));
  const size_t target = static_cast<size_t>(AValue);
  if (target < FCount) {
    std::vector<TkpsValue> removed;
    // Reserving first means that a failed allocation happens before any element has been moved.
    removed.reserve(FCount - target);
    for (size_t i = target; i < FCount; ++i) {
      removed.push_back(std::move(At(i)));
      // Moving out does not reset the kind and the numbers, so the slot is set back to null
      // explicitly.
      At(i) = TkpsValue();
    }
    // The length is lowered before the contents are released, so the array is already consistent
    // while other destructors run.
    FCount = target;
    ReleaseContents(removed);
    return;
  }
  // The sum of the doubling chunk sizes: with n chunks it is KFirstChunk * (2^n - 1). If adding a
  // chunk fails, the length is unchanged and the chunks already added remain as spare room.
  size_t capacity = KFirstChunk * ((size_t(1) << FChunks.size()) - 1);
  while (capacity < target) {
    const size_t size = KFirstChunk << FChunks.size();
    FChunks.push_back(NewChunk(size));
    capacity += size;
  }
  // Build the new elements in place; a failure puts the slots back and leaves the old length.
  // Scalar defaults are built once and copied, arrays and records need one instance each.
  const bool shared = !FElemType || (FElemType->Kind != TkpsTypeKind::ntArray && FElemType->Kind != TkpsTypeKind::ntRecord);
  const TkpsValue proto = shared && FElemType ? KpsDefaultValue(FElemType) : TkpsValue();
  // An untyped array and a default empty string pass this test too, as their string part is null.
  // Assigning four plain fields avoids the reference handling of a full copy.
  if (shared && proto.S.isNull() && !proto.Ref && !proto.Obj) {
    // A scalar default: the slots past the old length are null values already, so only the
    // kind and the number fields differ from the copy. Filled chunk by chunk, which cannot fail.
    // SetLength on a long array spends most of its time here.
    size_t i = FCount;
    while (i < target) {
      // The same mapping as in At, done once per run: n is what is left to fill or what is left of
      // this chunk, whichever is smaller.
      const size_t j = i + KFirstChunk;
      const int chunk = std::bit_width(j) - std::bit_width(KFirstChunk);
      const size_t start = j - (KFirstChunk << chunk);
      const size_t n = std::min(target - i, (KFirstChunk << chunk) - start);
      TkpsValue *items = FChunks[static_cast<size_t>(chunk)].get() + start;
      for (size_t k = 0; k < n; ++k) {
        items[k].Kind = proto.Kind;
        items[k].I = proto.I;
        items[k].F = proto.F;
        items[k].C = proto.C;
      }
      i += n;
    }
    FCount = target;
    return;
  }
  size_t i = FCount;
  try {
    for (; i < target; ++i)
      At(i) = shared ? proto : KpsDefaultValue(FElemType);
  } catch (...) {
    // The slots already filled go back to null, as growth relies on that. FCount has not been
    // raised yet, so the old elements are untouched.
    for (size_t k = FCount; k < i; ++k)
      At(k) = TkpsValue();
    throw;
  }
  FCount = target;
}

// AIndex counts from zero whatever the declared lower bound; only the message adds FLow. For an
// array 1..10, AIndex 10 is reported as 11 outside 1..10.
TkpsValue *TkpsArrayData::ItemPtr(int64_t AIndex)
{
  const int64_t count = GetCount();
  if (AIndex < 0 || AIndex >= count) {
    RaiseRuntimeValues(Fmt("Arrayindex %1 außerhalb des Bereichs %2..%3.")
                     .arg(KpsIntAdd(AIndex, FLow))
                     .arg(FLow)
                     .arg(KpsIntSub(KpsIntAdd(FLow, count), 1)));
  }
  return &At(static_cast<size_t>(AIndex));
}

TkpsRecordData::TkpsRecordData(TkpsType *AType) : FType(AType)
{
  if (FType) {
    FValues.reserve(FType->Fields.size());
    // Values are built in the order of the type's fields, so a field index addresses both lists. A
    // record without a type has no values.
    for (const TkpsField &f : FType->Fields)
      FValues.push_back(KpsDefaultValue(f.FieldType));
  }
}

// Leaves FValues empty for Clone, which appends the copies itself; defaults built here would only
// shift them to wrong positions.
TkpsRecordData::TkpsRecordData(TkpsType *AType, TNoFill) : FType(AType) {}

TkpsRecordData::~TkpsRecordData() { ReleaseContents(FValues); }

std::shared_ptr<IkpsRecord> TkpsRecordData::Clone() const
{
  std::shared_ptr<TkpsRecordData> copy(new TkpsRecordData(FType, TNoFill{}));
  copy->FValues.reserve(FValues.size());
  for (const TkpsValue &v : FValues)
    copy->FValues.push_back(KpsCopyValue(v));
  return copy;
}

// ---- value routines -------------------------------------------------------------------------

TkpsValue KpsDefaultValue(TkpsType *AType)
{
  if (!AType)
    return TkpsValue();
  switch (AType->Kind) {
  case TkpsTypeKind::ntVariant:
  case TkpsTypeKind::ntObject: return TkpsValue();
  case TkpsTypeKind::ntBool: return TkpsValue::FromBool(false);
  case TkpsTypeKind::ntInt: return TkpsValue::FromInt(0);
  case TkpsTypeKind::ntFloat:
  case TkpsTypeKind::ntDateTime: return TkpsValue::FromFloat(0);
  case TkpsTypeKind::ntCurr: return TkpsValue::FromCurr(0);
  case TkpsTypeKind::ntString:
  case TkpsTypeKind::ntChar: return TkpsValue::FromString(QString());
  case TkpsTypeKind::ntArray:
    if (AType->IsStatic) {
      // Calculated in 128 bits because the difference of two int64 bounds can overflow. 1..12
      // gives 12, 0..-1 gives an empty array, and a still lower upper bound raises the error.
      const __int128 count = static_cast<__int128>(AType->StaticHigh) - AType->StaticLow + 1;
      if (count < 0 || count > std::numeric_limits<int64_t>::max())
        RaiseRuntimeValues(Fmt("Statisches Array zu groß."));
      return TkpsValue::FromArray(
          std::make_shared<TkpsArrayData>(static_cast<int64_t>(count), AType->StaticLow, AType->ElemType));
    }
    return TkpsValue::FromArray(std::make_shared<TkpsArrayData>(0, 0, AType->ElemType));
  // The constructor calls back here for every field, so nested records and static arrays are built
  // complete.
  case TkpsTypeKind::ntRecord: return TkpsValue::FromRecord(std::make_shared<TkpsRecordData>(AType));
  }
  return TkpsValue();
}

// Records behave as values and are cloned; arrays behave as references, so a change through one
// copy shows in the other.
TkpsValue KpsCopyValue(const TkpsValue &AValue)
{
  if (AValue.Kind == TkpsKind::nkRecord && AValue.Ref) {
    TkpsValue v = AValue;
    v.Ref = AValue.RecordData()->Clone();
    return v;
  }
  return AValue;
}

TkpsValue KpsCoerceValue(const TkpsValue &AValue, TkpsType *AType)
{
  // Without a type the value is treated as a variant and keeps its kind.
  const TkpsTypeKind kind = AType ? AType->Kind : TkpsTypeKind::ntVariant;
  switch (kind) {
  case TkpsTypeKind::ntVariant: return KpsCopyValue(AValue);
  case TkpsTypeKind::ntBool: return TkpsValue::FromBool(AValue.AsBool());
  case TkpsTypeKind::ntInt: return TkpsValue::FromInt(AValue.AsInt());
  case TkpsTypeKind::ntFloat:
  case TkpsTypeKind::ntDateTime: return TkpsValue::FromFloat(AValue.AsFloat());
  case TkpsTypeKind::ntCurr: return TkpsValue::FromCurr(AValue.AsCurr());
  case TkpsTypeKind::ntString: return TkpsValue::FromString(AValue.AsString());
  case TkpsTypeKind::ntChar: {
    const QString s = AValue.AsString();
    // Counts UTF-16 units: an empty string passes, but a character that needs a surrogate pair is
    // refused.
    if (s.size() >= 2)
      RaiseRuntimeValues(Fmt("%1 ist kein einzelnes Zeichen.").arg(AValue.Describe()));
    return TkpsValue::FromString(s);
  }
  case TkpsTypeKind::ntArray:
    // The array is passed on shared, and its elements are not converted to the element type. Null
    // becomes a new default array instead.
    if (AValue.Kind == TkpsKind::nkArray)
      return AValue;
    if (AValue.Kind == TkpsKind::nkNull)
      return KpsDefaultValue(AType);
    RaiseRuntimeValues(Fmt("%1 ist kein Array.").arg(AValue.KindName()));
  case TkpsTypeKind::ntRecord:
    // The type must be the very same type object; equal names or fields are not enough. Null is
    // refused here, unlike for arrays and objects.
    if (AValue.Kind == TkpsKind::nkRecord && AValue.RecordData() && AValue.RecordData()->RecordType() == AType)
      return KpsCopyValue(AValue);
    RaiseRuntimeValues(Fmt("%1 passt nicht zum Record %2.").arg(AValue.KindName(), AType->Name));
  case TkpsTypeKind::ntObject:
    if (AValue.Kind == TkpsKind::nkNull || AValue.Kind == TkpsKind::nkObject)
      return AValue;
    RaiseRuntimeValues(Fmt("%1 ist kein Objekt.").arg(AValue.KindName()));
  }
  return KpsCopyValue(AValue);
}

namespace {

bool IsOrdinalKind(TkpsKind AKind)
{
  return AKind == TkpsKind::nkBool || AKind == TkpsKind::nkInt || AKind == TkpsKind::nkCurr;
}

// The exact decimal value of a Boolean, integer or currency value in extended precision.
long double ExactDecimal(const TkpsValue &AValue)
{
  if (AValue.Kind == TkpsKind::nkCurr)
    return static_cast<long double>(AValue.C) / KCurrScaleValues;
  return static_cast<long double>(AValue.I);
}

template <class T>
int CompareWithTolerance(T A, T B, T ATolerance)
{
  // The tolerance grows with the smaller magnitude but never falls below ATolerance. With 1E-12,
  // values near a million are equal up to about 1E-6 apart, and 1E-13 equals 0. NaN fails the test
  // and so never counts as equal.
  const T mn = std::min(std::fabs(A), std::fabs(B));
  const T tol = std::max(mn * ATolerance, ATolerance);
  if (std::fabs(A - B) <= tol)
    return 0;
  return A < B ? -1 : 1;
}

}  // namespace

int KpsCompareValues(const TkpsValue &A, const TkpsValue &B)
{
  // One string is enough to compare both sides as text, case-sensitively: 10 against '9' gives -1,
  // because "1" sorts before "9".
  if (A.Kind == TkpsKind::nkString || B.Kind == TkpsKind::nkString) {
    const int c = QString::compare(A.AsString(), B.AsString(), Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // Two integers are compared directly, so even neighbours of the largest size stay distinct.
  if (A.Kind == TkpsKind::nkInt && B.Kind == TkpsKind::nkInt)
    return A.I < B.I ? -1 : (A.I > B.I ? 1 : 0);
  if (IsOrdinalKind(A.Kind) && IsOrdinalKind(B.Kind))
    return CompareWithTolerance<long double>(ExactDecimal(A), ExactDecimal(B), 1E-16L);
  // Relies on the enum listing null and the number kinds up to nkCurr. Null counts as 0 here,
  // since AsFloat returns that.
  if (A.Kind <= TkpsKind::nkCurr && B.Kind <= TkpsKind::nkCurr)
    return CompareWithTolerance<double>(A.AsFloat(), B.AsFloat(), 1E-12);
  RaiseRuntimeValues(Fmt("%1 und %2 lassen sich nicht vergleichen.").arg(A.KindName(), B.KindName()));
}

bool KpsValuesEqual(const TkpsValue &A, const TkpsValue &B)
{
  const auto nilObject = [](const TkpsValue &V) { return V.Kind == TkpsKind::nkObject && V.Obj == nullptr; };
  // Null equals only null or an object value without an object. It is not equal to 0 or to an
  // empty string, although KpsCompareValues returns 0 for both pairs.
  if (A.Kind == TkpsKind::nkNull || B.Kind == TkpsKind::nkNull)
    return (A.Kind == TkpsKind::nkNull && B.Kind == TkpsKind::nkNull) || nilObject(A) || nilObject(B);
  if (A.Kind == TkpsKind::nkObject || B.Kind == TkpsKind::nkObject)
    return A.Kind == TkpsKind::nkObject && B.Kind == TkpsKind::nkObject && A.Obj == B.Obj;
  const auto shared = [](TkpsKind K) {
    return K == TkpsKind::nkArray || K == TkpsKind::nkRecord || K == TkpsKind::nkRoutine;
  };
  // These kinds are compared by identity: two arrays with the same contents are unequal unless
  // they share their data. The index tells apart routines with the same data.
  if (shared(A.Kind) || shared(B.Kind))
    return A.Kind == B.Kind && A.Ref == B.Ref && A.I == B.I;
  if (A.Kind == TkpsKind::nkBool && B.Kind == TkpsKind::nkBool)
    return A.I == B.I;
  // Equality does not convert between text and numbers: '1' and 1 are unequal here, while
  // KpsCompareValues would treat them as the same.
  if ((A.Kind == TkpsKind::nkString) != (B.Kind == TkpsKind::nkString))
    return false;
  return KpsCompareValues(A, B) == 0;
}

// ---- exceptions -----------------------------------------------------------------------------

EkpsError::EkpsError(const QString &AMessage, int ALine, int ACol)
    : Exception(ALine <= 0 ? AMessage : QStringLiteral("Zeile %1, Spalte %2: %3").arg(ALine).arg(ACol).arg(AMessage)),
      FLine(ALine), FCol(ACol), FRawMessage(AMessage)
{
}

}  // namespace kivPascalScript
