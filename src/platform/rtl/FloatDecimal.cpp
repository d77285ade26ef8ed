/*
 * Turns numbers into text by way of decimal digits held as characters, so rounding and layout do
 * not go back to binary arithmetic. FloatToDecimal and CurrToDecimal build a TFloatDecimal,
 * RoundDecimal shortens a copy of it, and DecimalToText or DecimalToTextFmt lays out the result
 * with the separators of the given settings. The first works from a format kind and digit counts;
 * the second splits a pattern into sections, analyses the chosen one and walks it again to write
 * the text. Both answer NaN and infinity before any digit is read.
 */
#include "platform/rtl/FloatDecimal.h"

#include "platform/rtl/SysUtils.h"

#include <QStringList>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

// Restores the normal form after digits were cut. Exponent counts from the front, so dropping a
// trailing zero leaves it alone: 0.120 and 0.12 share it. When nothing remains the sign goes too,
// so a rounded-off negative does not show as -0.
void StripTrailingZeros(TFloatDecimal &ADec)
{
  while (!ADec.Digits.empty() && ADec.Digits.back() == '0')
    ADec.Digits.pop_back();
  if (ADec.Digits.empty()) {
    ADec.Exponent = 0;
    ADec.Negative = false;
  }
}

// Keeps ACount leading digits, rounding half away from zero on the next digit.
void RoundAt(TFloatDecimal &ADec, int ACount)
{
  if (ACount >= static_cast<int>(ADec.Digits.size()))
    return;
  if (ACount < 0) {
    // The cut lies before the place ahead of the first digit, so the value is too small to round
    // up: 0.004 has Exponent -2, and one decimal asks for -1 digits.
    ADec.Digits.clear();
  } else {
    // Only the first dropped digit decides, so 12345 kept to four digits becomes 1235. With ACount
    // 0 no digit stays, yet a 5 or more still carries into a new one.
    const bool up = ADec.Digits[ACount] >= '5';
    ADec.Digits.resize(ACount);
    if (up) {
      int i = ACount - 1;
      // The carry runs left through nines: 1996 kept to three digits is 199, turns into 200 and is
      // stripped to 2 with the same Exponent.
      while (i >= 0 && ADec.Digits[i] == '9') {
        ADec.Digits[i] = '0';
        --i;
      }
      if (i >= 0) {
        ++ADec.Digits[i];
      } else {
        // No kept digit could take the carry, so the number grows by one place: 0.996 kept to two
        // digits goes from 99 to 00 to 100, and Exponent 1 makes that 1.
        ADec.Digits.insert(ADec.Digits.begin(), '1');
        ++ADec.Exponent;
      }
    }
  }
  StripTrailingZeros(ADec);
}

QString Group(const QString &AInt, QChar ASeparator)
{
  // A null separator switches grouping off, which is how the fixed format uses this function.
  if (ASeparator.isNull() || AInt.size() <= 3)
    return AInt;
  QString r;
  r.reserve(AInt.size() + AInt.size() / 3);
  const int n = AInt.size();
  for (int i = 0; i < n; ++i) {
    r += AInt.at(i);
    // Digits still to come decide the place of a separator: in 1234567 six remain after the 1 and
    // three after the 4, giving 1,234,567.
    const int rest = n - 1 - i;
    if (rest > 0 && rest % 3 == 0)
      r += ASeparator;
  }
  return r;
}

// Integer and fraction digits of a rounded decimal in fixed notation.
void SplitFixed(const TFloatDecimal &ADec, QString &AInt, QString &AFrac)
{
  const int n = static_cast<int>(ADec.Digits.size());
  AInt.clear();
  AFrac.clear();
  if (ADec.Exponent > 0) {
    // Trailing zeros are not stored and have to be supplied here: digits 12 with Exponent 4 are
    // 1200. Digits 12345 with Exponent 3 split into 123 and 45.
    for (int i = 0; i < ADec.Exponent; ++i)
      AInt += QLatin1Char(i < n ? ADec.Digits[i] : '0');
    for (int i = ADec.Exponent; i < n; ++i)
      AFrac += QLatin1Char(ADec.Digits[i]);
  } else {
    // Digits 5 with Exponent -2 stand for 0.005, so two zeros go before the 5. AInt stays empty,
    // and the caller decides whether a 0 is shown.
    AFrac = QString(-ADec.Exponent, QLatin1Char('0'));
    for (int i = 0; i < n; ++i)
      AFrac += QLatin1Char(ADec.Digits[i]);
  }
}

QString SpecialText(const TFloatDecimal &ADec)
{
  if (ADec.IsNan)
    return QStringLiteral("NAN");
  return ADec.Negative ? QStringLiteral("-INF") : QStringLiteral("INF");
}

QString ExponentText(int AExp, bool AForceSign, int AMinDigits)
{
  QString r;
  if (AExp < 0) {
    r += QLatin1Char('-');
    AExp = -AExp;
  } else if (AForceSign) {
    r += QLatin1Char('+');
  }
  // The minimum width counts digits without the sign: 5 with a forced sign and three digits gives
  // +005.
  return r + QString::number(AExp).rightJustified(AMinDigits, QLatin1Char('0'));
}

QString FormatGeneral(const TFloatDecimal &ASource, int APrecision, int ADigits, const TFormatSettings &ASettings)
{
  const TFloatDecimal d = RoundDecimal(ASource, APrecision, UnlimitedDecimals);
  if (d.IsZero())
    return QStringLiteral("0");
  QString r = d.Negative ? QStringLiteral("-") : QString();
  const int n = static_cast<int>(d.Digits.size());
  // Plain notation reaches down to 0.0001, which has Exponent -3, and up to APrecision integer
  // digits. With precision 15, 0.00001 becomes 1E-5 and 1E15, having Exponent 16, stays
  // scientific.
  if (d.Exponent > APrecision || d.Exponent < -3) {
    r += QLatin1Char(d.Digits[0]);
    if (n > 1) {
      r += ASettings.DecimalSeparator;
      for (int i = 1; i < n; ++i)
        r += QLatin1Char(d.Digits[i]);
    }
    // The stored form puts the point before the first digit, the text after it, so the exponent
    // shown is one lower.
    r += QLatin1Char('E') + ExponentText(d.Exponent - 1, false, qBound(0, ADigits, 4));
    return r;
  }
  QString i, f;
  SplitFixed(d, i, f);
  r += i.isEmpty() ? QStringLiteral("0") : i;
  if (!f.isEmpty())
    r += ASettings.DecimalSeparator + f;
  return r;
}

QString FormatExponent(const TFloatDecimal &ASource, int APrecision, int ADigits, const TFormatSettings &ASettings)
{
  const TFloatDecimal d = RoundDecimal(ASource, APrecision, UnlimitedDecimals);
  QString r = d.Negative ? QStringLiteral("-") : QString();
  std::string digits = d.Digits;
  // Brings back the zeros that the normal form dropped: 1500 at precision 4 has digits 15 and
  // shows as 1.500 with exponent 3.
  digits.resize(APrecision, '0');
  if (d.IsZero())
    digits.assign(APrecision, '0');
  r += QLatin1Char(digits[0]);
  if (APrecision > 1) {
    r += ASettings.DecimalSeparator;
    for (int i = 1; i < APrecision; ++i)
      r += QLatin1Char(digits[i]);
  }
  // Zero is stored with Exponent 0, which the usual subtraction would show as -1.
  r += QLatin1Char('E') + ExponentText(d.IsZero() ? 0 : d.Exponent - 1, true, qBound(0, ADigits, 4));
  return r;
}

// Fixed, number and currency formats share the digits: ADigits decimals, optional grouping.
QString FixedDigits(const TFloatDecimal &ADec, int ADigits, QChar AGroup, const TFormatSettings &ASettings)
{
  // The sign is left to the caller, because the currency layouts put it in different places.
  QString i, f;
  SplitFixed(ADec, i, f);
  if (i.isEmpty())
    i = QStringLiteral("0");
  f = f.leftJustified(ADigits, QLatin1Char('0'), true);
  QString r = Group(i, AGroup);
  if (ADigits > 0)
    r += ASettings.DecimalSeparator + f;
  return r;
}

// ANumber comes without a sign, so the negative layouts add the minus or the parentheses
// themselves. With "$" and 1.10, NegCurrFormat 0 gives ($1.10), 5 gives -1.10$ and 9 gives -$
// 1.10. A setting without a case of its own takes the default layout.
QString CurrencyText(const QString &ANumber, bool ANegative, const TFormatSettings &ASettings)
{
  const QString &c = ASettings.CurrencyString;
  const QString &n = ANumber;
  if (!ANegative) {
    switch (ASettings.CurrencyFormat) {
    case 0: return c + n;
    case 1: return n + c;
    case 2: return c + QLatin1Char(' ') + n;
    default: return n + QLatin1Char(' ') + c;
    }
  }
  switch (ASettings.NegCurrFormat) {
  case 0: return QLatin1Char('(') + c + n + QLatin1Char(')');
  case 1: return QLatin1Char('-') + c + n;
  case 2: return c + QLatin1Char('-') + n;
  case 3: return c + n + QLatin1Char('-');
  case 4: return QLatin1Char('(') + n + c + QLatin1Char(')');
  case 5: return QLatin1Char('-') + n + c;
  case 6: return n + QLatin1Char('-') + c;
  case 7: return n + c + QLatin1Char('-');
  case 8: return QLatin1Char('-') + n + QLatin1Char(' ') + c;
  case 9: return QLatin1Char('-') + c + QLatin1Char(' ') + n;
  case 10: return n + QLatin1Char(' ') + c + QLatin1Char('-');
  case 11: return c + QLatin1Char(' ') + n + QLatin1Char('-');
  case 12: return c + QLatin1Char(' ') + QLatin1Char('-') + n;
  case 13: return n + QLatin1Char('-') + QLatin1Char(' ') + c;
  case 14: return QLatin1Char('(') + c + QLatin1Char(' ') + n + QLatin1Char(')');
  default: return QLatin1Char('(') + n + QLatin1Char(' ') + c + QLatin1Char(')');
  }
}

} // namespace

TFloatDecimal FloatToDecimal(double AValue)
{
  TFloatDecimal d;
  if (std::isnan(AValue)) {
    d.IsNan = true;
    return d;
  }
  // Taken before the infinity test so that -INF keeps its sign.
  d.Negative = std::signbit(AValue);
  if (std::isinf(AValue)) {
    d.IsInf = true;
    return d;
  }
  if (AValue == 0) {
    // Negative zero has its sign bit set and would otherwise be written with a minus.
    d.Negative = false;
    return d;
  }
  // Eighteen significant digits, correctly rounded and independent of the C locale:
  // "d.ddddddddddddddddde+XX".
  char buf[40];
  // to_chars writes no terminator, so one byte of the buffer is held back for it. The scanning
  // below and atoi both rely on that zero byte.
  const auto res = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(AValue), std::chars_format::scientific, 17);
  *res.ptr = '\0';
  d.Digits.reserve(18);
  d.Digits += buf[0];
  const char *p = buf + 2;
  while (*p >= '0' && *p <= '9')
    d.Digits += *p++;
  // p stands on the "e" here. 125 is written as 1.25e+02 but stored as 0.125 * 10^3, hence the
  // added one.
  d.Exponent = std::atoi(p + 1) + 1;
  // Every later rounding works on the fifteen digits a double stands for.
  RoundAt(d, DoublePrecision);
  StripTrailingZeros(d);
  return d;
}

TFloatDecimal CurrToDecimal(TCurrency AValue)
{
  TFloatDecimal d;
  const int64_t raw = AValue.Raw();
  if (raw == 0)
    return d;
  d.Negative = raw < 0;
  // The lowest int64_t has no positive counterpart, so the magnitude is formed in unsigned
  // arithmetic, where the subtraction wraps to the right value.
  const uint64_t mag = raw < 0 ? uint64_t(0) - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  d.Digits = std::to_string(mag);
  // Raw counts ten-thousandths: 125000 has six digits, so Exponent is 2 and the value 0.125 *
  // 10^2, or 12.5. A raw 5 gets Exponent -3, which is 0.0005.
  d.Exponent = static_cast<int>(d.Digits.size()) - 4;
  StripTrailingZeros(d);
  return d;
}

TFloatDecimal RoundDecimal(const TFloatDecimal &ASource, int APrecision, int ADecimals)
{
  TFloatDecimal d = ASource;
  if (d.IsNan || d.IsInf || d.Digits.empty())
    return d;
  RoundAt(d, APrecision);
  // The position of the point turns decimals into a digit count: 123.456 has Exponent 3, so two
  // decimals keep five digits. Exponent is read after the first rounding because a carry may have
  // raised it.
  if (!d.Digits.empty() && ADecimals < UnlimitedDecimals)
    RoundAt(d, d.Exponent + ADecimals);
  return d;
}

QString DecimalToText(const TFloatDecimal &ASource, int AMaxPrecision, TFloatFormat AFormat, int APrecision,
                      int ADigits, const TFormatSettings &ASettings)
{
  if (ASource.IsNan || ASource.IsInf)
    return SpecialText(ASource);
  // A precision out of range is moved to the nearest limit, so 0 works as 1. FormatExponent reads
  // its first digit without a test and depends on at least one.
  const int precision = qBound(1, APrecision, AMaxPrecision);
  switch (AFormat) {
  case TFloatFormat::ffGeneral:
    return FormatGeneral(ASource, precision, ADigits, ASettings);
  case TFloatFormat::ffExponent:
    return FormatExponent(ASource, precision, ADigits, ASettings);
  case TFloatFormat::ffFixed:
  case TFloatFormat::ffNumber:
  case TFloatFormat::ffCurrency: {
    const int digits = qBound(0, ADigits, 18);
    const TFloatDecimal d = RoundDecimal(ASource, precision, digits);
    // More integer digits than the precision covers would be filled up with zeros, so the general
    // form is used: at precision 15, 1E20 is shown as such.
    if (d.Exponent > precision)
      return FormatGeneral(ASource, precision, 0, ASettings);
    const QChar group = AFormat == TFloatFormat::ffFixed ? QChar() : ASettings.ThousandSeparator;
    const QString number = FixedDigits(d, digits, group, ASettings);
    if (AFormat == TFloatFormat::ffCurrency)
      return CurrencyText(number, d.Negative, ASettings);
    // The sign comes from the rounded value, so -0.001 with two decimals is 0.00 without a minus.
    return d.Negative ? QLatin1Char('-') + number : number;
  }
  }
  return QString();
}

namespace {

// One section of a FormatFloat pattern, analysed.
struct TSection {
  QString Text;
  int IntCount = 0;     // placeholders before the point
  int MinInt = 0;       // from the first '0' before the point
  int MaxDec = 0;       // placeholders after the point
  int MinDec = 0;       // up to the last '0' after the point
  bool Grouping = false;
  bool Scientific = false;
  bool HasPlaceholders = false;
};

// A semicolon inside quotes does not split. The quotes stay in the text, because both later passes
// need them to tell literals from placeholders. An empty format still gives one empty section.
QStringList SplitSections(const QString &AFormat)
{
  QStringList r;
  QString cur;
  QChar quote;
  for (QChar c : AFormat) {
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
    } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      quote = c;
    } else if (c == QLatin1Char(';')) {
      r << cur;
      cur.clear();
      continue;
    }
    cur += c;
  }
  r << cur;
  return r;
}

// The letter starts an exponent only when a sign follows, so the E in "0 EUR" stays plain text.
bool IsExpStart(const QString &AText, int AIndex)
{
  const QChar c = AText.at(AIndex);
  if (c != QLatin1Char('E') && c != QLatin1Char('e'))
    return false;
  if (AIndex + 1 >= AText.size())
    return false;
  const QChar s = AText.at(AIndex + 1);
  return s == QLatin1Char('+') || s == QLatin1Char('-');
}

// Counts without writing anything: "#,##0.0#" gives IntCount 4, MinInt 1, MaxDec 2, MinDec 1 and
// Grouping. The scan ends at an exponent, so the zeros behind it are not taken for digits of the
// number.
TSection Analyse(const QString &AText)
{
  TSection s;
  s.Text = AText;
  bool afterPoint = false;
  int firstZero = -1;
  QChar quote;
  for (int i = 0; i < AText.size(); ++i) {
    const QChar c = AText.at(i);
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
      continue;
    }
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      quote = c;
    } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
      s.HasPlaceholders = true;
      if (afterPoint) {
        ++s.MaxDec;
        if (c == QLatin1Char('0'))
          s.MinDec = s.MaxDec;
      } else {
        if (c == QLatin1Char('0') && firstZero < 0)
          firstZero = s.IntCount;
        ++s.IntCount;
      }
    } else if (c == QLatin1Char('.')) {
      afterPoint = true;
    } else if (c == QLatin1Char(',')) {
      s.Grouping = true;
    } else if (IsExpStart(AText, i)) {
      s.Scientific = true;
      break;
    }
  }
  // Every integer placeholder from the first 0 on is mandatory, a later # included: "0###" shows 7
  // as 0007.
  if (firstZero >= 0)
    s.MinInt = s.IntCount - firstZero;
  return s;
}

} // namespace

QString DecimalToTextFmt(const TFloatDecimal &ASource, int AMaxPrecision, const QString &AFormat,
                         const TFormatSettings &ASettings)
{
  if (ASource.IsNan || ASource.IsInf)
    return SpecialText(ASource);
  const QStringList sections = SplitSections(AFormat);
  // An empty section counts as absent and the first one steps in: with "0;;-" negatives use the
  // first section and zero the third.
  auto present = [&](int AIndex) { return AIndex < sections.size() && !sections.at(AIndex).isEmpty(); };

  int index = 0;
  if (ASource.IsZero())
    index = present(2) ? 2 : 0;
  else if (ASource.Negative)
    index = present(1) ? 1 : 0;

  TSection sec = Analyse(sections.value(index));
  auto compute = [&](const TSection &ASec) {
    // A scientific pattern sets the number of significant digits, three for "0.00E+00"; other
    // patterns set the decimals.
    if (ASec.Scientific)
      return RoundDecimal(ASource, qBound(1, ASec.IntCount + ASec.MaxDec, AMaxPrecision), UnlimitedDecimals);
    return RoundDecimal(ASource, AMaxPrecision, ASec.MaxDec);
  };
  TFloatDecimal d = compute(sec);
  if (d.IsZero() && index != 2 && !ASource.IsZero()) {
    // Rounded away to nothing: shown as zero, never as "-0".
    index = present(2) ? 2 : 0;
    // The new section may ask for other decimals, so the source is rounded again. Under
    // "0.00;(0.00)", -0.001 first picks the second section and ends in the first as 0.00.
    sec = Analyse(sections.value(index));
    d = compute(sec);
  }
  if (!sec.Scientific && d.Exponent > 18)
    return FormatGeneral(ASource, AMaxPrecision, 0, ASettings);

  QString intDigits, fracDigits;
  int exponent = 0;
  if (sec.Scientific) {
    const int n = static_cast<int>(d.Digits.size());
    if (d.IsZero()) {
      intDigits = sec.IntCount > 0 ? QStringLiteral("0") : QString();
    } else {
      // The integer placeholders take the leading digits and the exponent makes up for it. 1234.5
      // under "0.00E+00" rounds to digits 123 with Exponent 4, which become 1 and 23 with exponent
      // 3.
      for (int i = 0; i < sec.IntCount; ++i)
        intDigits += QLatin1Char(i < n ? d.Digits[i] : '0');
      for (int i = sec.IntCount; i < n; ++i)
        fracDigits += QLatin1Char(d.Digits[i]);
      exponent = d.Exponent - sec.IntCount;
    }
  } else {
    SplitFixed(d, intDigits, fracDigits);
    if (intDigits.size() < sec.MinInt)
      intDigits = intDigits.rightJustified(sec.MinInt, QLatin1Char('0'));
  }
  if (fracDigits.size() < sec.MinDec)
    fracDigits = fracDigits.leftJustified(sec.MinDec, QLatin1Char('0'));

  QString r;
  // A section of its own for negatives brings its own marks, such as parentheses, so the minus is
  // added only in the first section.
  if (index == 0 && d.Negative)
    r += QLatin1Char('-');
  const QString &t = sec.Text;
  const int intLen = intDigits.size();
  const QChar group = sec.Grouping && !sec.Scientific ? ASettings.ThousandSeparator : QChar();
  auto emitInt = [&](int AIndex) {
    r += intDigits.at(AIndex);
    const int rest = intLen - 1 - AIndex;
    if (!group.isNull() && rest > 0 && rest % 3 == 0)
      r += group;
  };
  int intPos = 0, fracPos = 0;
  // Integer placeholders write the digits themselves. A pattern such as ".00" has none, so intDone
  // starts false and the whole integer part is written at the point.
  bool afterPoint = false, intDone = sec.IntCount > 0, expDone = false;
  auto emitAllInt = [&]() {
    for (int i = 0; i < intLen; ++i)
      emitInt(i);
  };
  for (int i = 0; i < t.size(); ++i) {
    const QChar c = t.at(i);
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      int j = i + 1;
      // An unclosed quote runs to the end of the section.
      while (j < t.size() && t.at(j) != c)
        r += t.at(j++);
      i = j;
      continue;
    }
    if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
      // The number's placeholders all stand before the exponent; those after it show nothing.
      if (expDone)
        continue;
      if (!afterPoint) {
        const int k = intPos++;
        // Placeholders and digits are matched from the right. 12345 under "#,##0" has one digit
        // more than placeholders, so idx starts at 1, the first placeholder writes both 1 and 2,
        // and the result is 12,345. For 7, idx starts at -3 and only the last placeholder writes.
        const int idx = intLen - sec.IntCount + k;
        if (k == 0) {
          for (int m = 0; m <= idx && m < intLen; ++m)
            emitInt(m);
        } else if (idx >= 0 && idx < intLen) {
          emitInt(idx);
        }
      } else {
        if (fracPos < fracDigits.size())
          r += fracDigits.at(fracPos);
        ++fracPos;
      }
      continue;
    }
    if (c == QLatin1Char('.')) {
      if (!afterPoint) {
        if (!intDone && sec.HasPlaceholders) {
          emitAllInt();
          intDone = true;
        }
        afterPoint = true;
        // The separator goes away with an empty fraction: 2 under "0.##" is just 2.
        if (!fracDigits.isEmpty())
          r += ASettings.DecimalSeparator;
      }
      continue;
    }
    // The comma has done its work in Analyse; where it stands in the pattern makes no difference.
    if (c == QLatin1Char(','))
      continue;
    if (sec.Scientific && IsExpStart(t, i)) {
      if (!intDone && sec.HasPlaceholders && !afterPoint) {
        emitAllInt();
        intDone = true;
      }
      r += c;
      // "E+" shows a plus sign, "E-" only a minus. The zeros that follow set the minimum digits,
      // at most four, so exponent 3 under "E+00" becomes E+03.
      const bool force = t.at(i + 1) == QLatin1Char('+');
      int j = i + 2;
      int digits = 0;
      while (j < t.size() && t.at(j) == QLatin1Char('0')) {
        ++digits;
        ++j;
      }
      r += ExponentText(exponent, force, qMin(digits, 4));
      expDone = true;
      i = j - 1;
      continue;
    }
    r += c;
  }
  if (!intDone && sec.HasPlaceholders && !afterPoint)
    emitAllInt();
  return r;
}
