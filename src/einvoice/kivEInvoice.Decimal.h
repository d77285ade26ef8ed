#pragma once
// Exact decimal amounts of the invoice model: a signed 64-bit mantissa, a scale of 0..18
// places and a presence flag. No binary floating point touches an amount except FromDouble
// and ToDouble. Every integer step is overflow-checked and raises EeiDecimalError instead of
// wrapping, so a hostile amount in an invoice can never turn into a different number.
#include "platform/rtl/Exception.h"

#include <QString>

#include <cstdint>

namespace kivEInvoice {

KIV_DECLARE_EXCEPTION(EeiDecimalError, Exception)

class TeiDecimal {
public:
  // The absent value.
  constexpr TeiDecimal() = default;
  // Implicit conversion from a 32-bit integer (FromInt of the sign-extended value).
  TeiDecimal(int32_t AValue) : FMantissa(AValue), FScale(0), FHasValue(true) {}

  static TeiDecimal Create(int64_t AMantissa, int AScale);
  static TeiDecimal FromInt(int64_t AValue);
  static TeiDecimal Empty() { return TeiDecimal(); }
  static TeiDecimal Zero() { return Create(0, 0); }
  static bool TryParse(const QString &AText, TeiDecimal &AValue);
  static TeiDecimal Parse(const QString &AText);
  static TeiDecimal FromDouble(double AValue, int ADecimals);

  bool HasValue() const { return FHasValue; }
  bool IsEmpty() const { return !FHasValue; }
  bool IsZero() const { return FMantissa == 0; }
  int Sign() const { return FMantissa > 0 ? 1 : (FMantissa < 0 ? -1 : 0); }
  int Decimals() const;
  int64_t Mantissa() const { return FMantissa; }
  int Scale() const { return FScale; }

  TeiDecimal OrZero() const { return FHasValue ? *this : Zero(); }
  TeiDecimal Normalized() const;
  TeiDecimal Abs() const;
  TeiDecimal Negate() const;
  TeiDecimal operator-() const { return Negate(); }
  TeiDecimal Round(int ADecimals) const;
  TeiDecimal WithScale(int ADecimals) const;
  TeiDecimal Divide(const TeiDecimal &B, int ADecimals) const;
  QString ToString() const { return ToString(0); }
  QString ToString(int AMinDecimals) const;
  double ToDouble() const;
  int Compare(const TeiDecimal &B) const;

  friend TeiDecimal operator+(const TeiDecimal &A, const TeiDecimal &B);
  friend TeiDecimal operator-(const TeiDecimal &A, const TeiDecimal &B);
  friend TeiDecimal operator*(const TeiDecimal &A, const TeiDecimal &B);
  friend bool operator==(const TeiDecimal &A, const TeiDecimal &B) {
    return A.FHasValue == B.FHasValue && A.Compare(B) == 0;
  }
  friend bool operator!=(const TeiDecimal &A, const TeiDecimal &B) { return !(A == B); }
  friend bool operator<(const TeiDecimal &A, const TeiDecimal &B) { return A.Compare(B) < 0; }
  friend bool operator<=(const TeiDecimal &A, const TeiDecimal &B) { return A.Compare(B) < 1; }
  friend bool operator>(const TeiDecimal &A, const TeiDecimal &B) { return A.Compare(B) > 0; }
  friend bool operator>=(const TeiDecimal &A, const TeiDecimal &B) { return A.Compare(B) >= 0; }

private:
  int64_t FMantissa = 0;
  uint8_t FScale = 0;
  bool FHasValue = false;
};

// 10^AExponent for 0..18; raises "Dezimalzahl: Stellenzahl außerhalb des Bereichs" otherwise.
int64_t DecimalPow10(int AExponent);

} // namespace kivEInvoice
