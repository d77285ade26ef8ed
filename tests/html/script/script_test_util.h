#pragma once
// Helpers of the script runtime tests: evaluation against a small environment, the outcome as
// "kind:display text" or "fail".
#include <gtest/gtest.h>

#include "common/kivTestPrint.h"

#include <QString>
#include <QStringList>

#include "html/script/kivHtml.ScriptEval.h"
#include "html/script/kivHtml.ScriptValues.h"

namespace kivHtmlScriptTest {

using namespace kivHtml;

inline const char *KindName(TSimpleEventValueKind AKind)
{
  static const char *const names[] = {"undefined", "null", "boolean", "number", "string", "array",
                                      "object", "error", "set", "map", "iterator", "builtin"};
  return names[int(AKind)];
}

inline QString Outcome(bool AOk, const TSimpleEventValue &AValue)
{
  if (!AOk)
    return QStringLiteral("fail");
  return QString::fromLatin1(KindName(AValue.Kind)) + u':' + ScriptValueToText(AValue);
}

// Declares a binding of the kind with the value of the expression; the expression must evaluate.
inline void Declare(TSimpleEventEnvironment &AEnv, const QString &AName, const QString &AExpression,
                    TSimpleEventBindingKind AKind = TSimpleEventBindingKind::sebkConst)
{
  TSimpleEventValue v;
  ASSERT_TRUE(EvaluateScriptExpression(AExpression, {}, {}, v, &AEnv)) << AExpression.toStdString();
  if (AKind != TSimpleEventBindingKind::sebkVar) {
    ASSERT_TRUE(AEnv.PredeclareBinding(AName, AKind));
  }
  ASSERT_TRUE(AEnv.DeclareBinding(AName, v, AKind, true));
}

inline QString Eval(const QString &AExpression, TSimpleEventEnvironment *AEnv = nullptr,
                    const THtmlViewerDomEventResult &AEvent = {}, const QString &AEventName = {})
{
  TSimpleEventValue v;
  const bool ok = EvaluateScriptExpression(AExpression, AEventName, AEvent, v, AEnv);
  return Outcome(ok, v);
}

} // namespace kivHtmlScriptTest
