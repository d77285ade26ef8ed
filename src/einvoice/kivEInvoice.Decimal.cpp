/*
 * Parses, rounds, prints and calculates with decimal numbers stored as a mantissa and a count of
 * places, so 12.34 is mantissa 1234 at scale 2. Sums and comparisons first bring both operands to
 * the larger scale through Rescale and its checked multiplication. Text and doubles enter through
 * TryParse, and ToString is the way back. Sums and products take an absent operand as zero and
 * return a present value, whereas Round, Normalized and Negate keep the presence flag of their
 * input.
 */
#include "einvoice/kivEInvoice.Decimal.h"

#include "platform/rtl/SysUtils.h"

#include <array>
#include <limits>

namespace kivEInvoice {

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Indexed by exponent. 10^18 is the largest power of ten an int64_t can hold, which is why scales
// stop at 18.
constexpr std::array<int64_t, 19> kPow10 = {
    1LL, 10LL, 100LL, 1000LL, 10000LL, 100000LL, 1000000LL, 10000000LL, 100000000LL,
    1000000000LL, 10000000000LL, 100000000000LL, 1000000000000LL, 10000000000000LL,
    100000000000000LL, 1000000000000000LL, 10000000000000000LL, 100000000000000000LL,
    1000000000000000000LL};

[[noreturn]] void RaiseScale() {
  throw EeiDecimalError(QStringLiteral("Dezimalzahl: Stellenzahl außerhalb des Bereichs"));
}
[[noreturn]] void RaiseOverflow() { throw EeiDecimalError(QStringLiteral("Dezimalzahl: Überlauf")); }

// The unsigned subtraction also covers the most negative int64_t: it yields 2^63, where -A would
// overflow.
uint64_t AbsU(int64_t A) { return A < 0 ? 0 - static_cast<uint64_t>(A) : static_cast<uint64_t>(A); }

// Refuses |a| > (2^63 - 1) div |b|, as the type promises: the product always has a negation.
int64_t CheckedMul(int64_t A, int64_t B) {
  // Also keeps the division below from meeting a zero divisor.
  if (A == 0 || B == 0) return 0;
  if (AbsU(A) > static_cast<uint64_t>(kMax) / AbsU(B)) RaiseOverflow();
  return A * B;
}

int64_t CheckedAdd(int64_t A, int64_t B) {
  int64_t R;
  if (__builtin_add_overflow(A, B, &R)) RaiseOverflow();
  return R;
}

// Scales up only: an ATo below AFrom gives a negative exponent, which DecimalPow10 rejects.
int64_t Rescale(int64_t AMantissa, int AFrom, int ATo) { return CheckedMul(AMantissa, DecimalPow10(ATo - AFrom)); }

} // namespace

int64_t DecimalPow10(int AExponent) {
  if (AExponent < 0 || AExponent > 18) RaiseScale();
  return kPow10[static_cast<size_t>(AExponent)];
}

TeiDecimal TeiDecimal::Create(int64_t AMantissa, int AScale) {
  if (AScale < 0 || AScale > 18) RaiseScale();
  TeiDecimal R;
  R.FMantissa = AMantissa;
  R.FScale = static_cast<uint8_t>(AScale);
  R.FHasValue = true;
  return R;
}

TeiDecimal TeiDecimal::FromInt(int64_t AValue) { return Create(AValue, 0); }

// Takes an optional sign, digits and at most one point, with blanks and control characters around
// them ignored. ".5" and "5." pass; a lone "-" or ".", an exponent or a comma fails. After a
// failure AValue is absent.
bool TeiDecimal::TryParse(const QString &AText, TeiDecimal &AValue) {
  AValue = Empty();
  qsizetype B = 0, E = AText.size();
  while (B < E && AText.at(B).unicode() < 33) ++B;
  while (E > B && AText.at(E - 1).unicode() < 33) --E;
  if (B == E) return false;
  bool Negative = false;
  if (AText.at(B) == QLatin1Char('-')) {
    Negative = true;
    ++B;
  } else if (AText.at(B) == QLatin1Char('+')) {
    ++B;
  }
  int64_t M = 0;
  int S = 0, Z = 0;
  bool Point = false, Digit = false;
  for (qsizetype I = B; I < E; ++I) {
    const char16_t C = AText.at(I).unicode();
    if (C == u'.') {
      if (Point) return false;
      Point = true;
      continue;
    }
    if (C < u'0' || C > u'9') return false;
    const int D = C - u'0';
    Digit = true;
    if (Point) {
      // Fraction zeros wait in Z until a non-zero digit follows, so trailing ones use up no
      // places. In 1.050 the 5 first multiplies M by 10 twice, to 100, then makes it 105 at scale
      // 2; the last 0 is dropped.
      if (D == 0) {
        ++Z;
        continue;
      }
      if (S + Z + 1 > 18) return false;
      for (int K = 0; K <= Z; ++K) {
        if (M > kMax / 10) return false;
        M *= 10;
      }
      S += Z + 1;
      Z = 0;
    } else {
      // Rearranged from M * 10 + D > kMax so that the test itself cannot overflow.
      if (M > (kMax - D) / 10) return false;
      M *= 10;
    }
    if (M > kMax - D) return false;
    M += D;
  }
  if (!Digit) return false;
  AValue = Create(Negative ? -M : M, S);
  return true;
}

TeiDecimal TeiDecimal::Parse(const QString &AText) {
  TeiDecimal R;
  if (!TryParse(AText, R))
    throw EeiDecimalError(QStringLiteral("Keine gültige Dezimalzahl: \"%1\"").arg(AText));
  return R;
}

TeiDecimal TeiDecimal::FromDouble(double AValue, int ADecimals) {
  QString Fmt = QStringLiteral("0.");
  if (ADecimals > 0) Fmt += QString(ADecimals, QLatin1Char('#'));
  return Parse(FormatFloat(Fmt, AValue, InvariantFormatSettings()));
}

// 1.500 goes from 1500 at scale 3 to 15 at scale 1; a zero ends at scale 0.
TeiDecimal TeiDecimal::Normalized() const {
  TeiDecimal R = *this;
  while (R.FScale > 0 && R.FMantissa % 10 == 0) {
    R.FMantissa /= 10;
    --R.FScale;
  }
  return R;
}

int TeiDecimal::Decimals() const { return Normalized().FScale; }

TeiDecimal TeiDecimal::Abs() const { return FMantissa < 0 ? Negate() : *this; }

TeiDecimal TeiDecimal::Negate() const {
  // The most negative mantissa has no negation; wrapping would silently flip the sign.
  if (FMantissa == std::numeric_limits<int64_t>::min()) RaiseOverflow();
  TeiDecimal R = *this;
  R.FMantissa = -FMantissa;
  return R;
}

// Rounds half away from zero: -2.5 to 0 places gives Q = -2 and R = -5, and since 2 * 5 >= 10, Q
// becomes -3. A value with fewer places comes back unpadded; WithScale is the one that pads.
TeiDecimal TeiDecimal::Round(int ADecimals) const {
  if (ADecimals < 0) ADecimals = 0;
  if (ADecimals >= FScale) return *this;
  const int64_t D = DecimalPow10(FScale - ADecimals);
  int64_t Q = FMantissa / D;
  const int64_t R = FMantissa % D;
  if (2 * AbsU(R) >= static_cast<uint64_t>(D)) Q += FMantissa >= 0 ? 1 : -1;
  TeiDecimal V;
  V.FMantissa = Q;
  V.FScale = static_cast<uint8_t>(ADecimals);
  V.FHasValue = FHasValue;
  return V;
}

TeiDecimal TeiDecimal::WithScale(int ADecimals) const {
  if (ADecimals < FScale) return Round(ADecimals);
  if (ADecimals > 18) RaiseScale();
  TeiDecimal V = *this;
  V.FMantissa = Rescale(FMantissa, FScale, ADecimals);
  V.FScale = static_cast<uint8_t>(ADecimals);
  return V;
}

// Works out one digit more than asked for and lets Round settle it: 2 / 3 to 2 places has N = 3,
// so 2000 / 3 = 666 at scale 3, which rounds to 0.67. That extra digit limits ADecimals to 17. An
// absent divisor has mantissa 0 and raises like a zero.
TeiDecimal TeiDecimal::Divide(const TeiDecimal &B, int ADecimals) const {
  if (B.FMantissa == 0) throw EeiDecimalError(QStringLiteral("Dezimalzahl: Division durch null"));
  uint64_t A = AbsU(FMantissa);
  uint64_t Bm = AbsU(B.FMantissa);
  int N = B.FScale + ADecimals - FScale + 1;
  if (N < 0) {
    const uint64_t P = static_cast<uint64_t>(DecimalPow10(-N));
    if (Bm > static_cast<uint64_t>(kMax) / P) RaiseOverflow();
    Bm *= P;
  } else {
    while (N > 0 && A <= static_cast<uint64_t>(kMax) / 10) {
      A *= 10;
      --N;
    }
    while (N > 0) {
      Bm /= 10;
      --N;
      if (Bm == 0) throw EeiDecimalError(QStringLiteral("Dezimalzahl: Überlauf bei Division"));
    }
  }
  const uint64_t Q = A / Bm;
  if (Q > static_cast<uint64_t>(kMax)) RaiseOverflow();
  int64_t Qs = static_cast<int64_t>(Q);
  if ((FMantissa < 0) != (B.FMantissa < 0)) Qs = -Qs;
  return Create(Qs, ADecimals + 1).Round(ADecimals);
}

QString TeiDecimal::ToString(int AMinDecimals) const {
  if (!FHasValue) return QString();
  TeiDecimal V = Normalized();
  if (V.FScale < AMinDecimals) V = V.WithScale(AMinDecimals);
  QString S = QString::number(AbsU(V.FMantissa));
  if (V.FScale > 0) {
    // Leaves a digit before the point: 5 at scale 2 becomes "005", then "0.05".
    if (S.size() <= V.FScale) S.prepend(QString(V.FScale - S.size() + 1, QLatin1Char('0')));
    S.insert(S.size() - V.FScale, QLatin1Char('.'));
  }
  if (V.FMantissa < 0) S.prepend(QLatin1Char('-'));
  return S;
}

// An absent value gives 0.0.
double TeiDecimal::ToDouble() const {
  return static_cast<double>(FMantissa) / static_cast<double>(kPow10[FScale]);
}

// Raises if the coarser operand does not fit at the finer scale, so the comparison operators can
// throw too.
int TeiDecimal::Compare(const TeiDecimal &B) const {
  const int S = FScale > B.FScale ? FScale : B.FScale;
  const int64_t A1 = Rescale(FMantissa, FScale, S);
  const int64_t B1 = Rescale(B.FMantissa, B.FScale, S);
  return A1 < B1 ? -1 : (A1 > B1 ? 1 : 0);
}

TeiDecimal operator+(const TeiDecimal &A, const TeiDecimal &B) {
  const TeiDecimal X = A.OrZero(), Y = B.OrZero();
  const int S = X.FScale > Y.FScale ? X.FScale : Y.FScale;
  return TeiDecimal::Create(CheckedAdd(Rescale(X.FMantissa, X.FScale, S), Rescale(Y.FMantissa, Y.FScale, S)), S);
}

TeiDecimal operator-(const TeiDecimal &A, const TeiDecimal &B) { return A + B.OrZero().Negate(); }

TeiDecimal operator*(const TeiDecimal &A, const TeiDecimal &B) {
  TeiDecimal X = A.OrZero().Normalized(), Y = B.OrZero().Normalized();
  // The scales add up in a product. If they pass 18, the factor with more places is rounded first:
  // with scales 12 and 10, the first drops to 8.
  if (X.FScale + Y.FScale > 18) {
    if (Y.FScale < X.FScale)
      X = X.Round(18 - Y.FScale);
    else
      Y = Y.Round(18 - X.FScale);
  }
  return TeiDecimal::Create(CheckedMul(X.FMantissa, Y.FMantissa), X.FScale + Y.FScale);
}

} // namespace kivEInvoice
