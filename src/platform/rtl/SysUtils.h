#pragma once
// Number, date and text routines with fixed, documented semantics: Format,
// FormatFloat, FormatDateTime, the StrTo... parsers and the string helpers the units use.
// Every text a user sees is formatted through here.
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Exception.h"

#include <QChar>
#include <QFlags>
#include <QString>

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <vector>

// ---------------------------------------------------------------------------------------
// Format settings

struct TFormatSettings {
  QChar DecimalSeparator = QLatin1Char('.');
  QChar ThousandSeparator = QLatin1Char(',');
  QChar DateSeparator = QLatin1Char('/');
  QChar TimeSeparator = QLatin1Char(':');
  QString ShortDateFormat;
  QString LongDateFormat;
  QString ShortTimeFormat;
  QString LongTimeFormat;
  // Index 0 = January.
  std::array<QString, 12> ShortMonthNames;
  std::array<QString, 12> LongMonthNames;
  // Index 0 = Sunday (as DayOfWeek - 1).
  std::array<QString, 7> ShortDayNames;
  std::array<QString, 7> LongDayNames;
  QString CurrencyString;
  // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
  uint8_t CurrencyFormat = 0;
  // 0..15 as the platform: 0 "($1)", 1 "-$1", ..., 8 "-1 $", ...
  uint8_t NegCurrFormat = 0;
  uint8_t CurrencyDecimals = 2;
  QString TimeAMString;
  QString TimePMString;
  int TwoDigitYearCenturyWindow = 50;
};

// German (the user interface's language): "1.234,56", "dd.mm.yyyy", "hh:nn:ss", "1.234,56 €".
const TFormatSettings &GermanFormatSettings();
// Locale-independent: "1,234.56", "MM/dd/yyyy", "HH:mm:ss", English names, currency "¤".
const TFormatSettings &InvariantFormatSettings();
// The process default used by the overloads without settings; German unless changed.
// Change it only at start-up or in tests: readers on other threads are not synchronised.
const TFormatSettings &FormatSettings();
void SetFormatSettings(const TFormatSettings &ASettings);

// ---------------------------------------------------------------------------------------
// Format: the argument of "array of const"

class TVarRec {
public:
  enum class TKind { vtInteger, vtInt64, vtExtended, vtCurrency, vtString, vtChar, vtBoolean, vtPointer };

  TVarRec(bool AValue) : FKind(TKind::vtBoolean), FInt(AValue ? 1 : 0) {}
  TVarRec(char AValue) : FKind(TKind::vtChar), FChar(QLatin1Char(AValue)) {}
  TVarRec(char16_t AValue) : FKind(TKind::vtChar), FChar(AValue) {}
  TVarRec(QChar AValue) : FKind(TKind::vtChar), FChar(AValue) {}
  // Signed integers up to 32 bits are Integer, wider or unsigned ones Int64.
  template <std::integral T>
    requires(!std::is_same_v<T, bool> && !std::is_same_v<T, char> && !std::is_same_v<T, char16_t> &&
             !std::is_same_v<T, char8_t>)
  TVarRec(T AValue)
      : FKind(Classify<T>()), FInt(static_cast<int64_t>(AValue)),
        FUnsigned(std::is_unsigned_v<T> && sizeof(T) == 8 && static_cast<uint64_t>(AValue) > uint64_t(INT64_MAX))
  {
  }
  template <typename E>
    requires std::is_enum_v<E>
  TVarRec(E AValue) : FKind(TKind::vtInteger), FInt(static_cast<int64_t>(AValue)) {}
  TVarRec(float AValue) : FKind(TKind::vtExtended), FDouble(AValue) {}
  TVarRec(double AValue) : FKind(TKind::vtExtended), FDouble(AValue) {}
  TVarRec(long double AValue) : FKind(TKind::vtExtended), FDouble(static_cast<double>(AValue)) {}
  TVarRec(TCurrency AValue) : FKind(TKind::vtCurrency), FCurrency(AValue) {}
  TVarRec(const QString &AValue) : FKind(TKind::vtString), FString(AValue) {}
  TVarRec(QStringView AValue) : FKind(TKind::vtString), FString(AValue.toString()) {}
  TVarRec(QLatin1String AValue) : FKind(TKind::vtString), FString(AValue) {}
  // Narrow literals are UTF-8.
  TVarRec(const char *AValue) : FKind(TKind::vtString), FString(QString::fromUtf8(AValue)) {}
  TVarRec(const char16_t *AValue) : FKind(TKind::vtString), FString(QString::fromUtf16(AValue)) {}
  TVarRec(const char8_t *AValue)
      : FKind(TKind::vtString), FString(QString::fromUtf8(reinterpret_cast<const char *>(AValue))) {}
  TVarRec(std::nullptr_t) : FKind(TKind::vtPointer), FPointer(nullptr) {}
  template <typename T>
    requires(!std::is_same_v<std::remove_cv_t<T>, char> && !std::is_same_v<std::remove_cv_t<T>, char16_t> &&
             !std::is_same_v<std::remove_cv_t<T>, char8_t>)
  TVarRec(T *AValue) : FKind(TKind::vtPointer), FPointer(static_cast<const void *>(AValue)) {}

  TKind Kind() const { return FKind; }
  int64_t AsInt64() const { return FInt; }
  // An unsigned 64-bit value above the Int64 range (AsInt64 then holds its bits).
  bool IsLargeUnsigned() const { return FUnsigned; }
  double AsExtended() const { return FDouble; }
  TCurrency AsCurrency() const { return FCurrency; }
  const QString &AsString() const { return FString; }
  QChar AsChar() const { return FChar; }
  bool AsBoolean() const { return FInt != 0; }
  const void *AsPointer() const { return FPointer; }

private:
  template <typename T> static constexpr TKind Classify()
  {
    return (std::is_signed_v<T> && sizeof(T) <= 4) ? TKind::vtInteger : TKind::vtInt64;
  }
  TKind FKind;
  int64_t FInt = 0;
  bool FUnsigned = false;
  double FDouble = 0;
  TCurrency FCurrency;
  QString FString;
  QChar FChar;
  const void *FPointer = nullptr;
};

// Specifiers: %[index:][-][width][.precision]type with type d u x e f g n m p s, and %%.
// "*" for width or precision takes the next argument. A missing or unsuitable argument
// raises EConvertError "Format '<format>' invalid or incompatible with argument".
QString Format(const QString &AFormat, std::initializer_list<TVarRec> AArgs);
QString Format(const QString &AFormat, std::initializer_list<TVarRec> AArgs, const TFormatSettings &ASettings);
QString Format(const QString &AFormat, const std::vector<TVarRec> &AArgs);
QString Format(const QString &AFormat, const std::vector<TVarRec> &AArgs, const TFormatSettings &ASettings);
QString Format(const QString &AFormat, const TVarRec *AArgs, std::size_t ACount, const TFormatSettings &ASettings);

// ---------------------------------------------------------------------------------------
// Numbers to text

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// Sections "positive;negative;zero"; # 0 . , E+ E- e+ e- and "..." / '...' literals.
// Rounds half away from zero on the decimal digits (15 significant digits).
QString FormatFloat(const QString &AFormat, double AValue);
QString FormatFloat(const QString &AFormat, double AValue, const TFormatSettings &ASettings);
QString FormatCurr(const QString &AFormat, TCurrency AValue);
QString FormatCurr(const QString &AFormat, TCurrency AValue, const TFormatSettings &ASettings);

// ffGeneral with 15 significant digits.
QString FloatToStr(double AValue);
QString FloatToStr(double AValue, const TFormatSettings &ASettings);
QString FloatToStrF(double AValue, TFloatFormat AFormat, int APrecision, int ADigits);
QString FloatToStrF(double AValue, TFloatFormat AFormat, int APrecision, int ADigits, const TFormatSettings &ASettings);
QString CurrToStr(TCurrency AValue);
QString CurrToStr(TCurrency AValue, const TFormatSettings &ASettings);
QString CurrToStrF(TCurrency AValue, TFloatFormat AFormat, int ADigits);
QString CurrToStrF(TCurrency AValue, TFloatFormat AFormat, int ADigits, const TFormatSettings &ASettings);

QString IntToStrSigned(int64_t AValue);
QString IntToStrUnsigned(uint64_t AValue);
template <std::integral T> QString IntToStr(T AValue)
{
  if constexpr (std::is_signed_v<T>)
    return IntToStrSigned(static_cast<int64_t>(AValue));
  else
    return IntToStrUnsigned(static_cast<uint64_t>(AValue));
}
QString UIntToStr(uint64_t AValue);

// Upper-case hex of the value's two's complement in its own width, padded with zeros to
// ADigits (IntToHex(-1, 4) = "FFFFFFFF", IntToHex(255, 4) = "00FF").
QString IntToHexBits(uint64_t ABits, int AByteSize, int ADigits);
template <std::integral T> QString IntToHex(T AValue, int ADigits)
{
  return IntToHexBits(static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(AValue)), int(sizeof(T)), ADigits);
}
template <std::integral T> QString IntToHex(T AValue)
{
  return IntToHex(AValue, int(sizeof(T) * 2));
}

// "True"/"False" when AUseBoolStrs, else "-1"/"0".
QString BoolToStr(bool AValue, bool AUseBoolStrs = false);
// "True"/"False" (any case), "-1"/"1"/"0" or any integer; raises EConvertError "'%s' is not a valid boolean value".
bool StrToBool(const QString &AText);
bool TryStrToBool(const QString &AText, bool &AValue);

// ---------------------------------------------------------------------------------------
// Text to numbers

// Leading blanks, sign, decimal digits or hex ("$1F", "0x1F", "x1F"); no trailing blanks.
// Raise EConvertError "'%s' is not a valid integer value" (also on overflow).
int32_t StrToInt(const QString &AText);
int32_t StrToIntDef(const QString &AText, int32_t ADefault);
bool TryStrToInt(const QString &AText, int32_t &AValue);
int64_t StrToInt64(const QString &AText);
int64_t StrToInt64Def(const QString &AText, int64_t ADefault);
bool TryStrToInt64(const QString &AText, int64_t &AValue);
uint64_t StrToUInt64(const QString &AText);
bool TryStrToUInt64(const QString &AText, uint64_t &AValue);

// Leading/trailing blanks, sign, digits with the settings' decimal separator, exponent.
// No thousand separators. Raise EConvertError "'%s' is not a valid floating point value".
double StrToFloat(const QString &AText);
double StrToFloat(const QString &AText, const TFormatSettings &ASettings);
double StrToFloatDef(const QString &AText, double ADefault);
double StrToFloatDef(const QString &AText, double ADefault, const TFormatSettings &ASettings);
bool TryStrToFloat(const QString &AText, double &AValue);
bool TryStrToFloat(const QString &AText, double &AValue, const TFormatSettings &ASettings);

// As StrToFloat, exact to four decimals (ties to even); out of range is an error.
TCurrency StrToCurr(const QString &AText);
TCurrency StrToCurr(const QString &AText, const TFormatSettings &ASettings);
TCurrency StrToCurrDef(const QString &AText, TCurrency ADefault);
TCurrency StrToCurrDef(const QString &AText, TCurrency ADefault, const TFormatSettings &ASettings);
bool TryStrToCurr(const QString &AText, TCurrency &AValue);
bool TryStrToCurr(const QString &AText, TCurrency &AValue, const TFormatSettings &ASettings);

// ---------------------------------------------------------------------------------------
// Dates and times to text and back

// d dd ddd dddd ddddd dddddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz t tt c
// am/pm a/p ampm / : "..." '...'; m right after h or hh means minutes.
QString FormatDateTime(const QString &AFormat, TDateTime AValue);
QString FormatDateTime(const QString &AFormat, TDateTime AValue, const TFormatSettings &ASettings);
QString DateToStr(TDateTime AValue);
QString DateToStr(TDateTime AValue, const TFormatSettings &ASettings);
QString TimeToStr(TDateTime AValue);
QString TimeToStr(TDateTime AValue, const TFormatSettings &ASettings);
// Date and long time; the time is left out at midnight.
QString DateTimeToStr(TDateTime AValue);
QString DateTimeToStr(TDateTime AValue, const TFormatSettings &ASettings);

// Dates follow the order of ShortDateFormat with its DateSeparator; a missing year is the
// current year; two-digit years use TwoDigitYearCenturyWindow. Times "h[:n[:s[.z]]]" with
// optional AM/PM. Raise EConvertError "'%s' is not a valid date" / "... time" / "... date and time".
TDateTime StrToDate(const QString &AText);
TDateTime StrToDate(const QString &AText, const TFormatSettings &ASettings);
TDateTime StrToDateDef(const QString &AText, TDateTime ADefault);
TDateTime StrToDateDef(const QString &AText, TDateTime ADefault, const TFormatSettings &ASettings);
bool TryStrToDate(const QString &AText, TDateTime &AValue);
bool TryStrToDate(const QString &AText, TDateTime &AValue, const TFormatSettings &ASettings);
TDateTime StrToTime(const QString &AText);
TDateTime StrToTime(const QString &AText, const TFormatSettings &ASettings);
bool TryStrToTime(const QString &AText, TDateTime &AValue);
bool TryStrToTime(const QString &AText, TDateTime &AValue, const TFormatSettings &ASettings);
TDateTime StrToDateTime(const QString &AText);
TDateTime StrToDateTime(const QString &AText, const TFormatSettings &ASettings);
TDateTime StrToDateTimeDef(const QString &AText, TDateTime ADefault);
TDateTime StrToDateTimeDef(const QString &AText, TDateTime ADefault, const TFormatSettings &ASettings);
bool TryStrToDateTime(const QString &AText, TDateTime &AValue);
bool TryStrToDateTime(const QString &AText, TDateTime &AValue, const TFormatSettings &ASettings);

// ---------------------------------------------------------------------------------------
// Strings

// Remove characters <= ' ' (controls and blank) at the ends.
QString Trim(const QString &AText);
QString TrimLeft(const QString &AText);
QString TrimRight(const QString &AText);
// ASCII letters only.
QString UpperCase(const QString &AText);
QString LowerCase(const QString &AText);
// All letters.
QString AnsiUpperCase(const QString &AText);
QString AnsiLowerCase(const QString &AText);
// Ordinal comparisons; the ...Text forms fold ASCII letters only. Results < 0, 0, > 0.
int CompareStr(const QString &A, const QString &B);
int CompareText(const QString &A, const QString &B);
bool SameStr(const QString &A, const QString &B);
bool SameText(const QString &A, const QString &B);
// Linguistic comparisons (all letters, current locale).
int AnsiCompareStr(const QString &A, const QString &B);
int AnsiCompareText(const QString &A, const QString &B);
bool AnsiSameText(const QString &A, const QString &B);

// 'text' with embedded quotes doubled.
QString QuotedStr(const QString &AText);
QString AnsiQuotedStr(const QString &AText, QChar AQuote);
// Inverse of AnsiQuotedStr; returns the text unchanged when it does not start with AQuote.
QString AnsiDequotedStr(const QString &AText, QChar AQuote);

enum class TReplaceFlag { rfReplaceAll = 1, rfIgnoreCase = 2 };
Q_DECLARE_FLAGS(TReplaceFlags, TReplaceFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TReplaceFlags)
QString StringReplace(const QString &AText, const QString &AOldPattern, const QString &ANewPattern,
                      TReplaceFlags AFlags);

// 1-based position of ASubStr in AText from AOffset on; 0 when absent.
int Pos(const QString &ASubStr, const QString &AText, int AOffset = 1);
// 1-based copy as the platform's Copy: out-of-range start/count are clipped.
QString Copy(const QString &AText, int AIndex, int ACount);
