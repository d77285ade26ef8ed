#pragma once
// Report parameters: declarations with their JSON text, and the check that turns a typed-in
// value into the normalised text that expressions read.
#include <QString>
#include <QStringList>

#include <vector>

namespace kivReport {

enum class TkrParameterType { ptText, ptInteger, ptNumber, ptDate, ptBoolean };

struct TkrReportParameter {
  QString Name;
  QString Caption;
  TkrParameterType ParamType = TkrParameterType::ptText;
  QString DefaultValue;
  QStringList Options;
  bool Required = false;
};
using TkrReportParameters = std::vector<TkrReportParameter>;

QString KrParameterTypeKey(TkrParameterType AType);
bool KrTryParameterTypeFromKey(const QString &AKey, TkrParameterType &AType);
QString KrParametersToJson(const TkrReportParameters &AParameters);
// All or nothing: the first bad declaration raises EkrError and AParameters is left empty.
void KrParametersFromJson(const QString &AText, TkrReportParameters &AParameters);
QString KrCheckParameterValue(const TkrReportParameter &AParameter, const QString &AText);

} // namespace kivReport
