// Numbers to text: FloatToStr, FloatToStrF, CurrToStr, FormatFloat, FormatCurr.
#include "platform/rtl/FloatDecimal.h"
#include "platform/rtl/SysUtils.h"

QString FormatFloat(const QString &AFormat, double AValue) { return FormatFloat(AFormat, AValue, FormatSettings()); }

QString FormatFloat(const QString &AFormat, double AValue, const TFormatSettings &ASettings)
{
  // An empty pattern selects the general notation of FloatToStr, with the same settings passed on
  // so that the caller's separators still apply.
  if (AFormat.isEmpty())
    return FloatToStr(AValue, ASettings);
  return DecimalToTextFmt(FloatToDecimal(AValue), DoublePrecision, AFormat, ASettings);
}

QString FormatCurr(const QString &AFormat, TCurrency AValue) { return FormatCurr(AFormat, AValue, FormatSettings()); }

QString FormatCurr(const QString &AFormat, TCurrency AValue, const TFormatSettings &ASettings)
{
  if (AFormat.isEmpty())
    return CurrToStr(AValue, ASettings);
  // Follows the same path as FormatFloat, but starts from CurrToDecimal and the currency
  // precision, so the amount isn't handed over as a double.
  return DecimalToTextFmt(CurrToDecimal(AValue), CurrencyPrecision, AFormat, ASettings);
}

QString FloatToStr(double AValue) { return FloatToStr(AValue, FormatSettings()); }

QString FloatToStr(double AValue, const TFormatSettings &ASettings)
{
  // DoublePrecision appears twice: first as the precision of the source value, then as the number
  // of digits requested. FloatToStrF lets the caller choose the second one.
  return DecimalToText(FloatToDecimal(AValue), DoublePrecision, TFloatFormat::ffGeneral, DoublePrecision, 0, ASettings);
}

QString FloatToStrF(double AValue, TFloatFormat AFormat, int APrecision, int ADigits)
{
  return FloatToStrF(AValue, AFormat, APrecision, ADigits, FormatSettings());
}

QString FloatToStrF(double AValue, TFloatFormat AFormat, int APrecision, int ADigits, const TFormatSettings &ASettings)
{
  return DecimalToText(FloatToDecimal(AValue), DoublePrecision, AFormat, APrecision, ADigits, ASettings);
}

QString CurrToStr(TCurrency AValue) { return CurrToStr(AValue, FormatSettings()); }

QString CurrToStr(TCurrency AValue, const TFormatSettings &ASettings)
{
  return DecimalToText(CurrToDecimal(AValue), CurrencyPrecision, TFloatFormat::ffGeneral, CurrencyPrecision, 0,
                       ASettings);
}

QString CurrToStrF(TCurrency AValue, TFloatFormat AFormat, int ADigits)
{
  return CurrToStrF(AValue, AFormat, ADigits, FormatSettings());
}

QString CurrToStrF(TCurrency AValue, TFloatFormat AFormat, int ADigits, const TFormatSettings &ASettings)
{
  // There is no precision parameter as in FloatToStrF: both precision arguments are fixed to
  // CurrencyPrecision, and callers choose only the format and ADigits.
  return DecimalToText(CurrToDecimal(AValue), CurrencyPrecision, AFormat, CurrencyPrecision, ADigits, ASettings);
}
