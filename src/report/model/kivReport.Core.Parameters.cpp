/*
 * Converts report parameter declarations to and from a JSON array and checks a value entered for a
 * parameter. Reading builds the list aside and hands it over when every entry has passed, with
 * names that are identifiers and unique regardless of case. KrCheckParameterValue then brings an
 * entered text into one fixed form per type, so that "31.12.2024" becomes "2024-12-31". Bad input
 * raises EkrError with a German message for the user.
 */
#include "report/model/kivReport.Core.Parameters.h"

#include "report/model/kivReport.Core.Elements.h"
#include "report/model/kivReport.Core.Json.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"

#include <array>

namespace kivReport {

namespace {
// Indexed by TkrParameterType, so the order has to follow the enumeration. The keys are stored in
// the JSON text.
constexpr std::array<const char *, 5> TypeKeys{"text", "integer", "number", "date", "boolean"};
[[noreturn]] void RaiseParameters(const QString &AMessage) { throw EkrError(AMessage); }
} // namespace

QString KrParameterTypeKey(TkrParameterType AType) { return QString::fromLatin1(TypeKeys[size_t(AType)]); }

// Ignores case. On an unknown key AType keeps its previous value, so the result has to be tested.
bool KrTryParameterTypeFromKey(const QString &AKey, TkrParameterType &AType)
{
  for (size_t i = 0; i < TypeKeys.size(); ++i)
    if (SameText(AKey, QLatin1String(TypeKeys[i]))) {
      AType = TkrParameterType(i);
      return true;
    }
  return false;
}

// No parameters give an empty text instead of "[]", which KrParametersFromJson reads back as no
// parameters. Options and the required flag are written only when they carry something, since
// reading supplies the same defaults.
QString KrParametersToJson(const TkrReportParameters &AParameters)
{
  if (AParameters.empty())
    return {};
  TJson arr = TJson::array();
  for (const TkrReportParameter &p : AParameters) {
    TJson o = TJson::object();
    o["name"] = KrJsonText(p.Name);
    o["caption"] = KrJsonText(p.Caption);
    o["type"] = KrJsonText(KrParameterTypeKey(p.ParamType));
    o["default"] = KrJsonText(p.DefaultValue);
    if (!p.Options.isEmpty()) {
      TJson opts = TJson::array();
      for (const QString &s : p.Options)
        opts.push_back(KrJsonText(s));
      o["options"] = std::move(opts);
    }
    if (p.Required)
      o["required"] = true;
    arr.push_back(std::move(o));
  }
  return QString::fromStdString(JsonToAscii(arr));
}

void KrParametersFromJson(const QString &AText, TkrReportParameters &AParameters)
{
  AParameters.clear();
  const QString text = Trim(AText);
  if (text.isEmpty())
    return;
  const TJson arr = KrParseJsonArray(text, QStringLiteral("Parameter"));
  // Collected aside, because a raise further down must not leave half a list in AParameters, which
  // was already cleared above.
  TkrReportParameters result;
  for (const TJson &e : arr) {
    if (!e.is_object())
      continue;
    TkrReportParameter p;
    p.Name = Trim(KrJsonString(e, "name"));
    if (!KrIsIdent(p.Name))
      RaiseParameters(QStringLiteral("Parameter: \"%1\" ist kein gültiger Name (Buchstaben, Ziffern, _).").arg(p.Name));
    // Names that differ only in case count as duplicates: after "Kunde", a second "KUNDE" raises.
    for (const TkrReportParameter &q : result)
      if (q.Name.compare(p.Name, Qt::CaseInsensitive) == 0)
        RaiseParameters(QStringLiteral("Parameter: \"%1\" ist doppelt.").arg(p.Name));
    p.Caption = KrJsonString(e, "caption");
    const QString type = KrJsonString(e, "type", QStringLiteral("text"));
    if (!KrTryParameterTypeFromKey(type, p.ParamType))
      RaiseParameters(QStringLiteral("Parameter %1: unbekannter Typ \"%2\".").arg(p.Name, type));
    p.DefaultValue = KrJsonString(e, "default");
    // Options that are not strings are taken as their JSON text. A member that is not an array is
    // ignored.
    if (const TJson *opts = KrJsonMember(e, "options"); opts && opts->is_array())
      for (const TJson &o : *opts)
        p.Options << JsonValueText(o);
    p.Required = KrJsonBool(e, "required", false);
    result.push_back(std::move(p));
  }
  AParameters = std::move(result);
}

// A blank text gives an empty result for every type, or raises if the parameter is required;
// DefaultValue is not consulted, so the caller has to fill it in beforehand. The label in messages
// is the caption, or the name if there is none.
QString KrCheckParameterValue(const TkrReportParameter &AParameter, const QString &AText)
{
  const QString v = Trim(AText);
  const QString label = AParameter.Caption.isEmpty() ? AParameter.Name : AParameter.Caption;
  if (v.isEmpty()) {
    if (AParameter.Required)
      RaiseParameters(QStringLiteral("%1: bitte einen Wert angeben.").arg(label));
    return {};
  }
  QString result;
  switch (AParameter.ParamType) {
  case TkrParameterType::ptInteger: {
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (!ok)
      RaiseParameters(QStringLiteral("%1: \"%2\" ist keine Ganzzahl.").arg(label, v));
    // Writing the parsed number back drops leading zeros: "007" becomes "7". A number outside 64
    // bits fails the parse and raises.
    result = QString::number(n);
    break;
  }
  case TkrParameterType::ptNumber: {
    QString t = v;
    // Accepts a decimal comma, so "12,5" is read as 12.5. Thousands separators are not supported:
    // "1.234,5" turns into a text with two points and is refused.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    double d = 0;
    if (!TryStrToFloat(t, d, InvariantFormatSettings()) || !std::isfinite(d))
      RaiseParameters(QStringLiteral("%1: \"%2\" ist keine Zahl.").arg(label, v));
    result = KrFloatToText(d);
    break;
  }
  case TkrParameterType::ptDate: {
    TDateTime d = 0;
    // ISO 8601 is tried first, then day.month.year with exactly three whole numbers. TryEncodeDate
    // also refuses days that do not exist, such as 31.02.2024.
    bool ok = TryISO8601ToDate(v, d, true);
    if (!ok) {
      const QStringList parts = v.split(QLatin1Char('.'));
      bool a = false, b = false, c = false;
      if (parts.size() == 3) {
        const int day = parts[0].toInt(&a), month = parts[1].toInt(&b), year = parts[2].toInt(&c);
        ok = a && b && c && TryEncodeDate(year, month, day, d);
      }
    }
    if (!ok)
      RaiseParameters(QStringLiteral("%1: \"%2\" ist kein Datum (TT.MM.JJJJ).").arg(label, v));
    // A time given with an ISO date is dropped here.
    result = FormatDateTime(QStringLiteral("yyyy-mm-dd"), d, InvariantFormatSettings());
    break;
  }
  case TkrParameterType::ptBoolean:
    // Unlike KrTextToBool, a word outside these two groups raises instead of counting as false.
    if (SameText(v, QStringLiteral("true")) || SameText(v, QStringLiteral("ja")) || v == QLatin1String("1"))
      result = QStringLiteral("true");
    else if (SameText(v, QStringLiteral("false")) || SameText(v, QStringLiteral("nein")) || v == QLatin1String("0"))
      result = QStringLiteral("false");
    else
      RaiseParameters(QStringLiteral("%1: \"%2\" ist kein Ja/Nein-Wert.").arg(label, v));
    break;
  case TkrParameterType::ptText:
    // Text keeps its outer spaces; the trimmed form served only for the test for blank input.
    result = AText;
    break;
  }
  // The list of options binds text parameters only. The comparison is exact, so "rot" or "Rot "
  // does not match the option "Rot".
  if (AParameter.ParamType == TkrParameterType::ptText && !AParameter.Options.isEmpty() &&
      !AParameter.Options.contains(result))
    RaiseParameters(QStringLiteral("%1: \"%2\" steht nicht in der Auswahlliste.").arg(label, result));
  return result;
}

} // namespace kivReport
