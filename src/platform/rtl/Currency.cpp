/*
 * Implements money amounts as fixed-point arithmetic on one 64-bit integer that counts
 * ten-thousandths. The operators widen to 128 bits, round through DivRoundHalfEven where they have
 * to divide, and narrow again through Checked, which raises EOverflow instead of letting the value
 * wrap. Text conversion is left to StrToCurr and CurrToStr, and a double is turned into decimal
 * text and parsed as well.
 */
#include "platform/rtl/Currency.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/FloatDecimal.h"
#include "platform/rtl/SysUtils.h"

#include <cmath>

namespace {

[[noreturn]] void RaiseOverflow() { throw EOverflow(QStringLiteral("Floating point overflow")); }

int64_t Checked(__int128 AValue)
{
  if (AValue > static_cast<__int128>(INT64_MAX) || AValue < static_cast<__int128>(INT64_MIN))
    RaiseOverflow();
  return static_cast<int64_t>(AValue);
}

// ANum / ADen rounded to the nearest integer, ties to even.
__int128 DivRoundHalfEven(__int128 ANum, __int128 ADen)
{
  if (ADen == 0)
    throw EZeroDivide(QStringLiteral("Floating point division by zero"));
  if (ADen < 0) {
    // Makes the divisor positive, so that the remainder's sign is the quotient's sign even when q
    // is 0, and the tie test compares positive numbers.
    ANum = -ANum;
    ADen = -ADen;
  }
  __int128 q = ANum / ADen;
  __int128 r = ANum % ADen;
  const bool negative = r < 0;
  if (negative) r = -r;
  const __int128 twice = r * 2;
  // 25/10 gives q = 2 and r = 5, a tie on an even q, so 2 stays; 35/10 goes to 4 and -35/10 to -4.
  if (twice > ADen || (twice == ADen && (q % 2 != 0)))
    q += negative ? -1 : 1;
  return q;
}

} // namespace

TCurrency::TCurrency(double AValue)
{
  if (std::isnan(AValue) || std::isinf(AValue))
    throw EInvalidOp(QStringLiteral("Invalid floating point operation"));
  // Rounded on the fifteen significant digits the double stands for, so that decimal ties
  // such as 0.00015 stay ties and go to the even digit.
  const TFloatDecimal d = RoundDecimal(FloatToDecimal(AValue), DoublePrecision, UnlimitedDecimals);
  if (d.IsZero()) {
    FValue = 0;
    return;
  }
  // The value is 0.digits times ten to the Exponent; the largest amount, 922337203685477.5807, has
  // fifteen digits before the point.
  if (d.Exponent > 15)
    RaiseOverflow();
  const QString text = (d.Negative ? QStringLiteral("-0.") : QStringLiteral("0.")) + QString::fromLatin1(d.Digits.c_str()) +
                       QLatin1Char('E') + QString::number(d.Exponent);
  TCurrency c;
  if (!TryStrToCurr(text, c, InvariantFormatSettings()))
    RaiseOverflow();
  FValue = c.FValue;
}

int64_t TCurrency::FromWhole(int64_t AValue) { return Checked(static_cast<__int128>(AValue) * Scale); }

TCurrency TCurrency::FromString(const QString &AText) { return StrToCurr(AText); }
TCurrency TCurrency::FromString(const QString &AText, const TFormatSettings &ASettings)
{
  return StrToCurr(AText, ASettings);
}
bool TCurrency::TryFromString(const QString &AText, TCurrency &AValue) { return TryStrToCurr(AText, AValue); }
bool TCurrency::TryFromString(const QString &AText, TCurrency &AValue, const TFormatSettings &ASettings)
{
  return TryStrToCurr(AText, AValue, ASettings);
}

TCurrency TCurrency::RoundedTo(int ADecimals) const
{
  if (ADecimals >= 4)
    return *this;
  if (ADecimals < 0)
    ADecimals = 0;
  int64_t unit = 1;
  for (int i = ADecimals; i < 4; ++i)
    unit *= 10;
  // 1.2350 to two decimals: unit is 100, 12350/100 ties at 123.5 and goes to 124, giving raw
  // 12400, or 1.24.
  return FromRaw(Checked(DivRoundHalfEven(FValue, unit) * unit));
}

QString TCurrency::ToString() const { return CurrToStr(*this); }
QString TCurrency::ToString(const TFormatSettings &ASettings) const { return CurrToStr(*this, ASettings); }

// Widened before negating, because the negative of INT64_MIN does not fit in 64 bits.
TCurrency TCurrency::operator-() const { return FromRaw(Checked(-static_cast<__int128>(FValue))); }

TCurrency &TCurrency::operator+=(TCurrency AOther)
{
  FValue = Checked(static_cast<__int128>(FValue) + AOther.FValue);
  return *this;
}

TCurrency &TCurrency::operator-=(TCurrency AOther)
{
  FValue = Checked(static_cast<__int128>(FValue) - AOther.FValue);
  return *this;
}

TCurrency &TCurrency::operator*=(TCurrency AOther)
{
  // The raw product carries Scale twice, so one is divided out: 1.5 * 2.5 is 15000 * 25000 / 10000
  // = 37500, or 3.75.
  FValue = Checked(DivRoundHalfEven(static_cast<__int128>(FValue) * AOther.FValue, Scale));
  return *this;
}

TCurrency &TCurrency::operator/=(TCurrency AOther)
{
  // Scaling the dividend first keeps four decimals: 1 / 3 is 100000000 / 30000, rounded to 3333.
  FValue = Checked(DivRoundHalfEven(static_cast<__int128>(FValue) * Scale, AOther.FValue));
  return *this;
}

TCurrency TCurrency::MulInt(int64_t AValue) const
{
  return FromRaw(Checked(static_cast<__int128>(FValue) * AValue));
}

TCurrency TCurrency::DivInt(int64_t AValue) const { return FromRaw(Checked(DivRoundHalfEven(FValue, AValue))); }
