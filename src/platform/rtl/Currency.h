#pragma once
// Currency: a 64-bit integer scaled by 10,000 (four decimals), so amounts of money add up
// exactly. Arithmetic is exact; overflow raises EOverflow, division by zero EZeroDivide.
#include <QString>

#include <compare>
#include <concepts>
#include <cstdint>

struct TFormatSettings;

class TCurrency {
public:
  static constexpr int64_t Scale = 10000;

  constexpr TCurrency() = default;
  // From a double, rounded to four decimals with ties to even (as the platform stores it).
  explicit TCurrency(double AValue);
  template <std::integral T>
  explicit TCurrency(T AValue) : FValue(FromWhole(static_cast<int64_t>(AValue))) {}

  static constexpr TCurrency FromRaw(int64_t ARaw) { TCurrency c; c.FValue = ARaw; return c; }
  static TCurrency FromDouble(double AValue) { return TCurrency(AValue); }
  // Parses like StrToCurr (settings' decimal separator); raises EConvertError.
  static TCurrency FromString(const QString &AText);
  static TCurrency FromString(const QString &AText, const TFormatSettings &ASettings);
  static bool TryFromString(const QString &AText, TCurrency &AValue);
  static bool TryFromString(const QString &AText, TCurrency &AValue, const TFormatSettings &ASettings);
  static constexpr TCurrency MaxValue() { return FromRaw(INT64_MAX); }
  static constexpr TCurrency MinValue() { return FromRaw(INT64_MIN); }

  constexpr int64_t Raw() const { return FValue; }
  double ToDouble() const { return static_cast<double>(FValue) / Scale; }
  // Integer part, truncated towards zero.
  int64_t Trunc() const { return FValue / Scale; }
  // Rounded to ADecimals (0..4) decimals, ties to even.
  TCurrency RoundedTo(int ADecimals) const;
  // As CurrToStr: shortest text, up to four decimals, settings' decimal separator.
  QString ToString() const;
  QString ToString(const TFormatSettings &ASettings) const;

  TCurrency operator-() const;
  TCurrency &operator+=(TCurrency AOther);
  TCurrency &operator-=(TCurrency AOther);
  TCurrency &operator*=(TCurrency AOther);
  TCurrency &operator/=(TCurrency AOther);

  friend TCurrency operator+(TCurrency A, TCurrency B) { return A += B; }
  friend TCurrency operator-(TCurrency A, TCurrency B) { return A -= B; }
  // Product and quotient are rounded to four decimals, ties to even.
  friend TCurrency operator*(TCurrency A, TCurrency B) { return A *= B; }
  friend TCurrency operator/(TCurrency A, TCurrency B) { return A /= B; }
  template <std::integral T> friend TCurrency operator*(TCurrency A, T B) { return A.MulInt(static_cast<int64_t>(B)); }
  template <std::integral T> friend TCurrency operator*(T A, TCurrency B) { return B.MulInt(static_cast<int64_t>(A)); }
  template <std::integral T> friend TCurrency operator/(TCurrency A, T B) { return A.DivInt(static_cast<int64_t>(B)); }

  friend constexpr bool operator==(TCurrency A, TCurrency B) = default;
  friend constexpr auto operator<=>(TCurrency A, TCurrency B) = default;

private:
  static int64_t FromWhole(int64_t AValue);
  TCurrency MulInt(int64_t AValue) const;
  TCurrency DivInt(int64_t AValue) const;
  int64_t FValue = 0;
};
