#pragma once
// Decimal digits of a number as the formatting routines need them (internal to the
// run-time library): Value = 0.Digits * 10^Exponent, Digits without trailing zeros,
// empty for zero.
#include "platform/rtl/Currency.h"

#include <QString>

#include <string>

struct TFormatSettings;
enum class TFloatFormat;

struct TFloatDecimal {
  int Exponent = 0;
  bool Negative = false;
  bool IsNan = false;
  bool IsInf = false;
  std::string Digits;
  bool IsZero() const { return Digits.empty() && !IsNan && !IsInf; }
};

// Significant digits a double carries reliably; more are never shown.
constexpr int DoublePrecision = 15;
// Digits of the largest Currency value.
constexpr int CurrencyPrecision = 19;
constexpr int UnlimitedDecimals = 9999;

// The digits to format: the 15 significant digits of a double (rounded half away from zero
// from its 18-digit decimal form), all digits of a Currency.
TFloatDecimal FloatToDecimal(double AValue);
TFloatDecimal CurrToDecimal(TCurrency AValue);
// At most APrecision significant digits, then at most ADecimals digits after the point,
// each step rounding half away from zero on the decimal digits. A result of zero is never
// negative.
TFloatDecimal RoundDecimal(const TFloatDecimal &ASource, int APrecision, int ADecimals);

// The FloatToStrF engine; AMaxPrecision is 15 for doubles and 19 for Currency.
QString DecimalToText(const TFloatDecimal &ASource, int AMaxPrecision, TFloatFormat AFormat, int APrecision,
                      int ADigits, const TFormatSettings &ASettings);
// Digits as FormatFloat's pattern wants them.
QString DecimalToTextFmt(const TFloatDecimal &ASource, int AMaxPrecision, const QString &AFormat,
                         const TFormatSettings &ASettings);
