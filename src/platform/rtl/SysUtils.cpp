// Format settings, integer and float parsing, string helpers.
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/FormatSprachen.h"

#include <QCollator>
#include <QLocale>

#include <charconv>
#include <cmath>
#include <mutex>
#include <string>
#include <system_error>

// ---------------------------------------------------------------------------------------
// Settings

namespace {

// Day names start with Sunday at index 0. MakeRomanisch builds on this set, so a change to the
// time formats, currency or AM/PM texts here also reaches Spanish and French.
TFormatSettings MakeGerman()
{
  TFormatSettings s;
  s.DecimalSeparator = QLatin1Char(',');
  s.ThousandSeparator = QLatin1Char('.');
  s.DateSeparator = QLatin1Char('.');
  s.TimeSeparator = QLatin1Char(':');
  s.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
  s.LongDateFormat = QStringLiteral("dddd, d. mmmm yyyy");
  s.ShortTimeFormat = QStringLiteral("hh:nn");
  s.LongTimeFormat = QStringLiteral("hh:nn:ss");
  s.ShortMonthNames = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mrz"), QStringLiteral("Apr"),
                       QStringLiteral("Mai"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
                       QStringLiteral("Sep"), QStringLiteral("Okt"), QStringLiteral("Nov"), QStringLiteral("Dez")};
  s.LongMonthNames = {QStringLiteral("Januar"),   QStringLiteral("Februar"),  QStringLiteral("März"),
                      QStringLiteral("April"),    QStringLiteral("Mai"),      QStringLiteral("Juni"),
                      QStringLiteral("Juli"),     QStringLiteral("August"),   QStringLiteral("September"),
                      QStringLiteral("Oktober"),  QStringLiteral("November"), QStringLiteral("Dezember")};
  s.ShortDayNames = {QStringLiteral("So"), QStringLiteral("Mo"), QStringLiteral("Di"), QStringLiteral("Mi"),
                     QStringLiteral("Do"), QStringLiteral("Fr"), QStringLiteral("Sa")};
  s.LongDayNames = {QStringLiteral("Sonntag"),    QStringLiteral("Montag"),  QStringLiteral("Dienstag"),
                    QStringLiteral("Mittwoch"),   QStringLiteral("Donnerstag"), QStringLiteral("Freitag"),
                    QStringLiteral("Samstag")};
  s.CurrencyString = QStringLiteral("€");
  s.CurrencyFormat = 3;
  s.NegCurrFormat = 8;
  s.CurrencyDecimals = 2;
  s.TimeAMString = QStringLiteral("AM");
  s.TimePMString = QStringLiteral("PM");
  s.TwoDigitYearCenturyWindow = 50;
  return s;
}

// MakeEnglish builds on this set: names, number separators and AM/PM texts pass through to
// English, while the date and time formats and the currency string are replaced there.
TFormatSettings MakeInvariant()
{
  TFormatSettings s;
  s.DecimalSeparator = QLatin1Char('.');
  s.ThousandSeparator = QLatin1Char(',');
  s.DateSeparator = QLatin1Char('/');
  s.TimeSeparator = QLatin1Char(':');
  s.ShortDateFormat = QStringLiteral("MM/dd/yyyy");
  s.LongDateFormat = QStringLiteral("dddd, dd MMMMM yyyy");
  s.ShortTimeFormat = QStringLiteral("HH:mm");
  s.LongTimeFormat = QStringLiteral("HH:mm:ss");
  s.ShortMonthNames = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"),
                       QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
                       QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
  s.LongMonthNames = {QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
                      QStringLiteral("April"),   QStringLiteral("May"),      QStringLiteral("June"),
                      QStringLiteral("July"),    QStringLiteral("August"),   QStringLiteral("September"),
                      QStringLiteral("October"), QStringLiteral("November"), QStringLiteral("December")};
  s.ShortDayNames = {QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
                     QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat")};
  s.LongDayNames = {QStringLiteral("Sunday"),   QStringLiteral("Monday"), QStringLiteral("Tuesday"),
                    QStringLiteral("Wednesday"), QStringLiteral("Thursday"), QStringLiteral("Friday"),
                    QStringLiteral("Saturday")};
  s.CurrencyString = QString(QChar(0x00A4));
  s.CurrencyFormat = 0;
  s.NegCurrFormat = 0;
  s.CurrencyDecimals = 2;
  s.TimeAMString = QStringLiteral("AM");
  s.TimePMString = QStringLiteral("PM");
  s.TwoDigitYearCenturyWindow = 50;
  return s;
}

// English as the English interface shows it: "1,234.56", the month first ("12/14/2026"), a
// 24-hour clock like every other language of the program.
TFormatSettings MakeEnglish()
{
  TFormatSettings s = MakeInvariant();
  s.DateSeparator = QLatin1Char('/');
  s.ShortDateFormat = QStringLiteral("mm/dd/yyyy");
  s.LongDateFormat = QStringLiteral("dddd, mmmm d, yyyy");
  s.ShortTimeFormat = QStringLiteral("hh:nn");
  s.LongTimeFormat = QStringLiteral("hh:nn:ss");
  s.CurrencyString = QStringLiteral("€");
  s.CurrencyFormat = 0;
  s.NegCurrFormat = 1;
  return s;
}

// Spanish and French: decimal comma, the day first with "/" ("14/12/2026"); French groups
// thousands with a no-break space, Spanish with a point. Names come from the locale data.
TFormatSettings MakeRomanisch(const QString &ACode)
{
  // The comparison with "fr" below is exact, so ACode must arrive trimmed and in lower case;
  // FormatSettingsFuerSprache sees to that.
  const QLocale l(ACode);
  TFormatSettings s = MakeGerman();
  s.ThousandSeparator = ACode == QLatin1String("fr") ? QChar(0x00A0) : QLatin1Char('.');
  s.DateSeparator = QLatin1Char('/');
  s.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
  s.LongDateFormat = QStringLiteral("dddd d mmmm yyyy");
  for (int m = 0; m < 12; ++m) {
    s.ShortMonthNames[static_cast<size_t>(m)] = l.monthName(m + 1, QLocale::ShortFormat);
    s.LongMonthNames[static_cast<size_t>(m)] = l.monthName(m + 1, QLocale::LongFormat);
  }
  for (int d = 0; d < 7; ++d) {
    const int qt = d == 0 ? 7 : d; // index 0 is Sunday, Qt counts Monday as 1
    s.ShortDayNames[static_cast<size_t>(d)] = l.dayName(qt, QLocale::ShortFormat);
    s.LongDayNames[static_cast<size_t>(d)] = l.dayName(qt, QLocale::LongFormat);
  }
  return s;
}

// The one changeable set, read by the overloads that take no settings. It begins as a copy of the
// German set, so SetFormatSettings never alters what GermanFormatSettings returns.
TFormatSettings &DefaultSettings()
{
  static TFormatSettings s = GermanFormatSettings();
  return s;
}

QString QuotedErr(const char *AMessage, const QString &AText) { return QString::fromUtf8(AMessage).arg(AText); }

} // namespace

// Built at the first call and then kept, so other static initialisers can already use it. The
// invariant and English sets work the same way.
const TFormatSettings &GermanFormatSettings()
{
  static const TFormatSettings s = MakeGerman();
  return s;
}

const TFormatSettings &InvariantFormatSettings()
{
  static const TFormatSettings s = MakeInvariant();
  return s;
}

const TFormatSettings &EnglishFormatSettings()
{
  static const TFormatSettings s = MakeEnglish();
  return s;
}

// Only the bare codes match: " EN " gives English, but "en-US" and the empty text fall through to
// German. Spanish and French are built anew at each call.
TFormatSettings FormatSettingsFuerSprache(const QString &ACode)
{
  const QString code = ACode.trimmed().toLower();
  if (code == QLatin1String("en"))
    return EnglishFormatSettings();
  if (code == QLatin1String("es") || code == QLatin1String("fr"))
    return MakeRomanisch(code);
  return GermanFormatSettings();
}

// Hands out the shared set itself, so a reference held by a caller shows later changes by
// SetFormatSettings; copy it to keep one state.
const TFormatSettings &FormatSettings() { return DefaultSettings(); }
void SetFormatSettings(const TFormatSettings &ASettings) { DefaultSettings() = ASettings; }

// ---------------------------------------------------------------------------------------
// Integers to text

QString IntToStrSigned(int64_t AValue) { return QString::number(AValue); }
QString IntToStrUnsigned(uint64_t AValue) { return QString::number(AValue); }
QString UIntToStr(uint64_t AValue) { return QString::number(AValue); }

QString IntToHexBits(uint64_t ABits, int AByteSize, int ADigits)
{
  // Cuts a sign-extended value back to its own width: -1 as a 4-byte value gives FFFFFFFF, not
  // sixteen F's. Eight bytes skip the mask, because shifting a 64-bit value by 64 is undefined.
  if (AByteSize < 8)
    ABits &= (uint64_t(1) << (AByteSize * 8)) - 1;
  return QString::number(ABits, 16).toUpper().rightJustified(ADigits, QLatin1Char('0'));
}

// TryStrToBool reads both forms back, since it takes any number other than zero as true.
QString BoolToStr(bool AValue, bool AUseBoolStrs)
{
  if (AUseBoolStrs)
    return AValue ? QStringLiteral("True") : QStringLiteral("False");
  return AValue ? QStringLiteral("-1") : QStringLiteral("0");
}

// Tries the words first, then an integer (so "$1" is true), then a float in the current format
// settings. AValue is written only on success.
bool TryStrToBool(const QString &AText, bool &AValue)
{
  const QString t = Trim(AText);
  if (SameText(t, QStringLiteral("True"))) {
    AValue = true;
    return true;
  }
  if (SameText(t, QStringLiteral("False"))) {
    AValue = false;
    return true;
  }
  int64_t i;
  if (TryStrToInt64(AText, i)) {
    AValue = i != 0;
    return true;
  }
  // Also catches numbers with trailing blanks, which the integer scan refuses: "1 " fails above
  // and gives true here. With a decimal comma set, "0,5" is true as well.
  double d;
  if (TryStrToFloat(AText, d)) {
    AValue = d != 0;
    return true;
  }
  return false;
}

bool StrToBool(const QString &AText)
{
  bool r;
  if (!TryStrToBool(AText, r))
    throw EConvertError(QuotedErr("'%1' is not a valid boolean value", AText));
  return r;
}

// ---------------------------------------------------------------------------------------
// Text to integers

namespace {

// The platform's integer scan: blanks, sign, "$"/"0x"/"x" for hex, digits, nothing after.
// AMaxMagnitude bounds decimal values (the negative limit is one more); hex values may use
// every bit of AHexBits and wrap to negative.
bool ScanInteger(const QString &AText, bool AAllowSign, uint64_t APositiveMax, int AHexBits, uint64_t &AMagnitude,
                 bool &ANegative, bool &AHex)
{
  const int n = AText.size();
  int i = 0;
  // Only spaces in front are skipped; a trailing one reaches the digit loops as a bad character,
  // so "12 " fails.
  while (i < n && AText.at(i) == QLatin1Char(' '))
    ++i;
  ANegative = false;
  if (i < n && (AText.at(i) == QLatin1Char('+') || AText.at(i) == QLatin1Char('-'))) {
    if (!AAllowSign && AText.at(i) == QLatin1Char('-'))
      return false;
    ANegative = AText.at(i) == QLatin1Char('-');
    ++i;
  }
  AHex = false;
  // The prefix comes after the sign: "-$10" gives -16. The i + 1 < n test below keeps a lone "0"
  // as a decimal digit.
  if (i < n && AText.at(i) == QLatin1Char('$')) {
    AHex = true;
    ++i;
  } else if (i < n && (AText.at(i) == QLatin1Char('x') || AText.at(i) == QLatin1Char('X'))) {
    AHex = true;
    ++i;
  } else if (i + 1 < n && AText.at(i) == QLatin1Char('0') &&
             (AText.at(i + 1) == QLatin1Char('x') || AText.at(i + 1) == QLatin1Char('X'))) {
    AHex = true;
    i += 2;
  }
  // Refuses empty or blank text, a sign alone and a prefix without digits such as "0x".
  if (i >= n)
    return false;
  uint64_t v = 0;
  if (AHex) {
    const uint64_t limit = AHexBits >= 64 ? ~uint64_t(0) : (uint64_t(1) << AHexBits) - 1;
    for (; i < n; ++i) {
      const char16_t c = AText.at(i).unicode();
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      // Four more bits must still fit. For 32 bits the bound is 0x0FFFFFFF, so an eighth
      // significant digit passes and a ninth fails; leading zeros cost nothing.
      if (v > (limit >> 4))
        return false;
      v = (v << 4) | static_cast<uint64_t>(d);
    }
  } else {
    // The negative range reaches one further. With the unsigned maximum the + 1 would wrap to 0,
    // but there AAllowSign is false and a minus has already been refused.
    const uint64_t limit = ANegative ? APositiveMax + 1 : APositiveMax;
    for (; i < n; ++i) {
      const char16_t c = AText.at(i).unicode();
      if (c < '0' || c > '9')
        return false;
      const uint64_t d = c - '0';
      // Tests v * 10 + d > limit without overflowing. With limit 2147483647 and v 214748364, digit
      // 7 passes and digit 8 fails, as (limit - 8) / 10 is 214748363.
      if (v > (limit - d) / 10)
        return false;
      v = v * 10 + d;
    }
  }
  AMagnitude = v;
  return true;
}

} // namespace

bool TryStrToInt64(const QString &AText, int64_t &AValue)
{
  uint64_t mag;
  bool neg, hex;
  if (!ScanInteger(AText, true, uint64_t(INT64_MAX), 64, mag, neg, hex))
    return false;
  const int64_t v = static_cast<int64_t>(mag); // hex wraps through the sign bit
  // Negating in unsigned arithmetic keeps the lowest value legal: the magnitude 2^63 has no
  // positive int64 form, and 0 - 2^63 wraps to the bits of INT64_MIN.
  AValue = neg ? static_cast<int64_t>(uint64_t(0) - mag) : v;
  return true;
}

bool TryStrToInt(const QString &AText, int32_t &AValue)
{
  uint64_t mag;
  bool neg, hex;
  if (!ScanInteger(AText, true, uint64_t(INT32_MAX), 32, mag, neg, hex))
    return false;
  // ScanInteger has kept the magnitude within 32 bits, so the cast loses nothing; "$FFFFFFFF"
  // becomes -1.
  const uint32_t bits = static_cast<uint32_t>(mag);
  AValue = static_cast<int32_t>(neg ? uint32_t(0) - bits : bits);
  return true;
}

bool TryStrToUInt64(const QString &AText, uint64_t &AValue)
{
  uint64_t mag;
  bool neg, hex;
  if (!ScanInteger(AText, false, ~uint64_t(0), 64, mag, neg, hex))
    return false;
  AValue = mag;
  return true;
}

// Throws for malformed text and for values out of range alike; StrToIntDef gives its default in
// the same cases.
int32_t StrToInt(const QString &AText)
{
  int32_t v;
  if (!TryStrToInt(AText, v))
    throw EConvertError(QuotedErr("'%1' is not a valid integer value", AText));
  return v;
}

int32_t StrToIntDef(const QString &AText, int32_t ADefault)
{
  int32_t v;
  return TryStrToInt(AText, v) ? v : ADefault;
}

int64_t StrToInt64(const QString &AText)
{
  int64_t v;
  if (!TryStrToInt64(AText, v))
    throw EConvertError(QuotedErr("'%1' is not a valid integer value", AText));
  return v;
}

int64_t StrToInt64Def(const QString &AText, int64_t ADefault)
{
  int64_t v;
  return TryStrToInt64(AText, v) ? v : ADefault;
}

uint64_t StrToUInt64(const QString &AText)
{
  uint64_t v;
  if (!TryStrToUInt64(AText, v))
    throw EConvertError(QuotedErr("'%1' is not a valid integer value", AText));
  return v;
}

// ---------------------------------------------------------------------------------------
// Text to floating point and currency

namespace {

// Blanks, sign, digits with the decimal separator, optional exponent, blanks. Gives the
// significant digits (leading zeros dropped) and the power of ten of the last one.
struct TScannedNumber {
  bool Negative = false;
  // Empty when the value is zero.
  std::string Digits;
  int64_t Exponent = 0; // value = Digits * 10^Exponent
};

// Thousand separators are not accepted: "1.234,5" fails with German settings. ANumber must be
// fresh, because digits are appended and Negative is set only when a sign is present.
bool ScanDecimal(const QString &AText, QChar ADecimalSeparator, TScannedNumber &ANumber)
{
  const int n = AText.size();
  int i = 0;
  while (i < n && AText.at(i) == QLatin1Char(' '))
    ++i;
  int end = n;
  while (end > i && AText.at(end - 1) == QLatin1Char(' '))
    --end;
  if (i < end && (AText.at(i) == QLatin1Char('+') || AText.at(i) == QLatin1Char('-'))) {
    ANumber.Negative = AText.at(i) == QLatin1Char('-');
    ++i;
  }
  bool anyDigit = false, point = false;
  int64_t fracDigits = 0;
  for (; i < end; ++i) {
    const QChar c = AText.at(i);
    if (c.unicode() >= '0' && c.unicode() <= '9') {
      anyDigit = true;
      // Dropped leading zeros still count as places after the separator: "0,050" gives the digits
      // 50 with exponent -3.
      if (!(ANumber.Digits.empty() && c == QLatin1Char('0')))
        ANumber.Digits += static_cast<char>(c.unicode());
      if (point)
        ++fracDigits;
    } else if (c == ADecimalSeparator && !point) {
      point = true;
    } else {
      break;
    }
  }
  // Refuses empty text, a lone sign and a lone separator; ",5" and "5," pass.
  if (!anyDigit)
    return false;
  int64_t exp = 0;
  if (i < end && (AText.at(i) == QLatin1Char('e') || AText.at(i) == QLatin1Char('E'))) {
    ++i;
    bool negExp = false;
    if (i < end && (AText.at(i) == QLatin1Char('+') || AText.at(i) == QLatin1Char('-'))) {
      negExp = AText.at(i) == QLatin1Char('-');
      ++i;
    }
    if (i >= end)
      return false;
    for (; i < end; ++i) {
      const char16_t c = AText.at(i).unicode();
      if (c < '0' || c > '9')
        return false;
      // Later digits are checked but no longer added, so exp stays below 1000000 and a very long
      // exponent cannot overflow.
      if (exp < 100000)
        exp = exp * 10 + (c - '0');
    }
    if (negExp)
      exp = -exp;
  }
  if (i != end)
    return false;
  ANumber.Exponent = exp - fracDigits;
  return true;
}

} // namespace

bool TryStrToFloat(const QString &AText, double &AValue) { return TryStrToFloat(AText, AValue, FormatSettings()); }

bool TryStrToFloat(const QString &AText, double &AValue, const TFormatSettings &ASettings)
{
  TScannedNumber num;
  if (!ScanDecimal(AText, ASettings.DecimalSeparator, num))
    return false;
  // Needs its own path: without digits the text below would start with "e" and from_chars would
  // refuse it.
  if (num.Digits.empty()) {
    AValue = num.Negative ? -0.0 : 0.0;
    return true;
  }
  // This text has neither separator nor sign, so the separator in ASettings does not matter to
  // from_chars, which ignores locales. "12,5" becomes "125e-1".
  std::string text = num.Digits + 'e' + std::to_string(num.Exponent);
  double v = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Too small to represent is zero; too large is an error.
    const int64_t magnitude = num.Exponent + static_cast<int64_t>(num.Digits.size());
    // The magnitude tells the two directions apart: "1e400" gives 1 + 400 = 401 and fails,
    // "1e-400" gives -399 and becomes zero.
    if (magnitude > 0)
      return false;
    v = 0;
  } else if (res.ec != std::errc() || std::isinf(v)) {
    return false;
  }
  AValue = num.Negative ? -v : v;
  return true;
}

double StrToFloat(const QString &AText) { return StrToFloat(AText, FormatSettings()); }

double StrToFloat(const QString &AText, const TFormatSettings &ASettings)
{
  double v;
  if (!TryStrToFloat(AText, v, ASettings))
    throw EConvertError(QuotedErr("'%1' is not a valid floating point value", AText));
  return v;
}

double StrToFloatDef(const QString &AText, double ADefault) { return StrToFloatDef(AText, ADefault, FormatSettings()); }

double StrToFloatDef(const QString &AText, double ADefault, const TFormatSettings &ASettings)
{
  double v;
  return TryStrToFloat(AText, v, ASettings) ? v : ADefault;
}

bool TryStrToCurr(const QString &AText, TCurrency &AValue) { return TryStrToCurr(AText, AValue, FormatSettings()); }

// Works on decimal digits and never passes through double, so no binary rounding creeps in. The
// raw value counts ten-thousandths: "12,34" has digits 1234 and exponent -2, so shift is 2 and raw
// is 123400.
bool TryStrToCurr(const QString &AText, TCurrency &AValue, const TFormatSettings &ASettings)
{
  TScannedNumber num;
  if (!ScanDecimal(AText, ASettings.DecimalSeparator, num))
    return false;
  // Scale to ten-thousandths exactly, then round the dropped digits half to even.
  const int64_t shift = num.Exponent + 4;
  std::string kept = num.Digits, dropped;
  if (shift >= 0) {
    // An int64 has at most 19 decimal digits, so longer numbers cannot fit; the test also bounds
    // the zeros appended for a huge exponent. "0e99" has no digits and is still zero.
    if (static_cast<int64_t>(kept.size()) + shift > 19)
      return kept.empty() ? (AValue = TCurrency(), true) : false;
    kept.append(static_cast<size_t>(shift), '0');
  } else {
    // cut is how many leading digits stay. At zero or below none do, and zeros fill the places
    // between: "0,000005" has shift -2 and cut -1, so dropped is "05". Without that zero the 5
    // would pass for a half.
    const int64_t cut = static_cast<int64_t>(kept.size()) + shift;
    if (cut <= 0) {
      dropped = std::string(static_cast<size_t>(-cut), '0') + kept;
      kept.clear();
    } else {
      dropped = kept.substr(static_cast<size_t>(cut));
      kept.resize(static_cast<size_t>(cut));
    }
  }
  if (kept.size() > 19)
    return false;
  // In 128 bits, 19 digits and the rounding step can go past the int64 limit without wrapping; the
  // limit is tested after rounding.
  unsigned __int128 mag = 0;
  for (char c : kept)
    mag = mag * 10 + static_cast<unsigned>(c - '0');
  if (!dropped.empty()) {
    const char first = dropped[0];
    const bool restNonZero = dropped.find_first_not_of('0', 1) != std::string::npos;
    // A lone 5 is an exact half and goes to the even neighbour: "0,00015" and "0,00025" both give
    // raw 2, while "0,000251" gives 3.
    if (first > '5' || (first == '5' && (restNonZero || (mag % 2) == 1)))
      ++mag;
  }
  const unsigned __int128 limit = num.Negative ? (static_cast<unsigned __int128>(INT64_MAX) + 1) : INT64_MAX;
  if (mag > limit)
    return false;
  // Negated in 128 bits, since the magnitude of the lowest value has no positive int64 form.
  const int64_t raw = num.Negative ? static_cast<int64_t>(-static_cast<__int128>(mag)) : static_cast<int64_t>(mag);
  AValue = TCurrency::FromRaw(raw);
  return true;
}

TCurrency StrToCurr(const QString &AText) { return StrToCurr(AText, FormatSettings()); }

TCurrency StrToCurr(const QString &AText, const TFormatSettings &ASettings)
{
  TCurrency v;
  if (!TryStrToCurr(AText, v, ASettings))
    throw EConvertError(QuotedErr("'%1' is not a valid floating point value", AText));
  return v;
}

TCurrency StrToCurrDef(const QString &AText, TCurrency ADefault)
{
  return StrToCurrDef(AText, ADefault, FormatSettings());
}

TCurrency StrToCurrDef(const QString &AText, TCurrency ADefault, const TFormatSettings &ASettings)
{
  TCurrency v;
  return TryStrToCurr(AText, v, ASettings) ? v : ADefault;
}

// ---------------------------------------------------------------------------------------
// Strings

QString Trim(const QString &AText)
{
  // Cuts every character up to and including the space, thus also tabs and line breaks, but not
  // the no-break space U+00A0. TrimLeft and TrimRight use the same rule.
  int b = 0, e = AText.size();
  while (b < e && AText.at(b).unicode() <= ' ')
    ++b;
  while (e > b && AText.at(e - 1).unicode() <= ' ')
    --e;
  return (b == 0 && e == AText.size()) ? AText : AText.mid(b, e - b);
}

QString TrimLeft(const QString &AText)
{
  int b = 0;
  while (b < AText.size() && AText.at(b).unicode() <= ' ')
    ++b;
  return b == 0 ? AText : AText.mid(b);
}

QString TrimRight(const QString &AText)
{
  int e = AText.size();
  while (e > 0 && AText.at(e - 1).unicode() <= ' ')
    --e;
  return e == AText.size() ? AText : AText.left(e);
}

// Changes only a to z; umlauts and other letters stay. AnsiUpperCase covers Unicode and may change
// the length, as "ß" becomes "SS".
QString UpperCase(const QString &AText)
{
  QString r = AText;
  for (QChar &c : r)
    if (c.unicode() >= 'a' && c.unicode() <= 'z')
      c = QChar(c.unicode() - 32);
  return r;
}

QString LowerCase(const QString &AText)
{
  QString r = AText;
  for (QChar &c : r)
    if (c.unicode() >= 'A' && c.unicode() <= 'Z')
      c = QChar(c.unicode() + 32);
  return r;
}

QString AnsiUpperCase(const QString &AText) { return AText.toUpper(); }
QString AnsiLowerCase(const QString &AText) { return AText.toLower(); }

int CompareStr(const QString &A, const QString &B) { return QString::compare(A, B, Qt::CaseSensitive); }

// Folds only ASCII letters, and to upper case, which decides where signs between the two cases
// sort: "_" (95) comes after "b", taken as 66. When one text begins the other, the shorter comes
// first.
int CompareText(const QString &A, const QString &B)
{
  const int n = qMin(A.size(), B.size());
  for (int i = 0; i < n; ++i) {
    char16_t a = A.at(i).unicode(), b = B.at(i).unicode();
    if (a >= 'a' && a <= 'z') a -= 32;
    if (b >= 'a' && b <= 'z') b -= 32;
    if (a != b)
      return int(a) - int(b);
  }
  return A.size() - B.size();
}

bool SameStr(const QString &A, const QString &B) { return A == B; }
// Folding keeps the length, so unequal lengths settle the answer at once.
bool SameText(const QString &A, const QString &B) { return A.size() == B.size() && CompareText(A, B) == 0; }

namespace {

// Each thread has its own pair, so no collator is shared between threads. Both are built at a
// thread's first call, whichever is asked for.
QCollator &Collator(bool ACaseSensitive)
{
  thread_local QCollator sensitive = [] {
    QCollator c{QLocale::system()};
    c.setCaseSensitivity(Qt::CaseSensitive);
    return c;
  }();
  thread_local QCollator insensitive = [] {
    QCollator c{QLocale::system()};
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  return ACaseSensitive ? sensitive : insensitive;
}

int Sign(int AValue) { return AValue < 0 ? -1 : (AValue > 0 ? 1 : 0); }

} // namespace

int AnsiCompareStr(const QString &A, const QString &B)
{
  const int r = Collator(true).compare(A, B);
  // Texts the collator ranks as equal are ordered by their code units, so 0 comes back only for
  // identical texts and sorting gives a fixed order.
  return r != 0 ? Sign(r) : Sign(QString::compare(A, B));
}

// No tie-break here: 0 means the collator ranks both as equal. AnsiSameText compares with Unicode
// case folding instead, so the two need not agree.
int AnsiCompareText(const QString &A, const QString &B) { return Sign(Collator(false).compare(A, B)); }
bool AnsiSameText(const QString &A, const QString &B) { return QString::compare(A, B, Qt::CaseInsensitive) == 0; }

QString QuotedStr(const QString &AText) { return AnsiQuotedStr(AText, QLatin1Char('\'')); }

// Doubles each quote inside the text, which AnsiDequotedStr undoes: it's becomes 'it''s'. Empty
// text becomes two quotes.
QString AnsiQuotedStr(const QString &AText, QChar AQuote)
{
  QString r;
  r.reserve(AText.size() + 2);
  r += AQuote;
  for (QChar c : AText) {
    r += c;
    if (c == AQuote)
      r += c;
  }
  r += AQuote;
  return r;
}

QString AnsiDequotedStr(const QString &AText, QChar AQuote)
{
  if (AText.isEmpty() || AText.at(0) != AQuote)
    return AText;
  QString r;
  int i = 1;
  while (i < AText.size()) {
    const QChar c = AText.at(i);
    if (c == AQuote) {
      // A doubled quote stands for one. Both are consumed, or the second would be taken as the
      // closing quote.
      if (i + 1 < AText.size() && AText.at(i + 1) == AQuote) {
        r += c;
        i += 2;
        continue;
      }
      return r; // closing quote; anything after it is dropped
    }
    r += c;
    ++i;
  }
  // No closing quote: the platform hands the text back unchanged.
  return AText;
}

QString StringReplace(const QString &AText, const QString &AOldPattern, const QString &ANewPattern,
                      TReplaceFlags AFlags)
{
  // An empty pattern would match at every position and insert the new text there.
  if (AOldPattern.isEmpty())
    return AText;
  const Qt::CaseSensitivity cs = AFlags.testFlag(TReplaceFlag::rfIgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
  if (AFlags.testFlag(TReplaceFlag::rfReplaceAll)) {
    QString r = AText;
    return r.replace(AOldPattern, ANewPattern, cs);
  }
  // Without rfReplaceAll only the first match from the left changes.
  const int p = AText.indexOf(AOldPattern, 0, cs);
  if (p < 0)
    return AText;
  QString r = AText;
  return r.replace(p, AOldPattern.size(), ANewPattern);
}

// Positions count from 1, and indexOf's -1 turns into 0 for "not found". The result counts from
// the start of the text, not from AOffset: "b" in "abcb" from 3 gives 4.
int Pos(const QString &ASubStr, const QString &AText, int AOffset)
{
  if (ASubStr.isEmpty() || AOffset < 1 || AOffset > AText.size())
    return 0;
  return AText.indexOf(ASubStr, AOffset - 1) + 1;
}

QString Copy(const QString &AText, int AIndex, int ACount)
{
  // Raising the index does not shorten the count: index 0 and count 2 of "abcd" give "ab". A count
  // past the end gives the rest.
  if (AIndex < 1) AIndex = 1;
  if (ACount <= 0 || AIndex > AText.size())
    return QString();
  return AText.mid(AIndex - 1, ACount);
}
