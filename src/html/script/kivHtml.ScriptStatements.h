#pragma once
// Statements of mail-script listener bodies: text-level scanning (the next statement, for
// headers, the hoisting pre-scans with their early errors), the simplest statements
// (declarations, assignments, ++/--), the inlining of variable values, comment stripping and
// the statement interpreter.
//
// The interpreter walks the text statement by statement without a syntax tree and runs a fixed
// set of forms (blocks, try/catch/finally, do, switch, for, for-in/of, while, if, break,
// continue, return, throw and the simple statements). Whatever it cannot run is no error: the
// statement, with the current values of known variables written into it, goes into the
// residual text, which the event runtime only scans for calls on the event object. Nothing is
// executed: no call reaches a host object, the network, files or timers.
//
// Bounded work per listener run: the loop budget (one unit per iteration, 1024 per run), block
// depth 32, the evaluator's step budget (installed per run at depth 0 when the caller has none)
// and a residual text of at most 1 MiB; either budget or the cap exhausted sets Failed.
// Positions are 1-based.
#include <QString>
#include <QStringList>

#include "html/script/kivHtml.ScriptEval.h"
#include "html/script/kivHtml.ScriptValues.h"

namespace kivHtml {

inline constexpr int KScriptMaxBlockDepth = 32;
inline constexpr int KScriptListenerLoopBudget = 1024;
inline constexpr int64_t KScriptListenerStepBudget = 1'000'000;
inline constexpr qsizetype KScriptMaxResidualLength = 1024 * 1024;

void SkipScriptWhitespace(const QString &AText, int &APosition);
bool ReadNextScriptStatement(const QString &ABody, int AStart, QString &AStatement, int &ANext);
bool PredeclareScriptBindings(const QString &ABody, TSimpleEventEnvironment *AVariables);
bool PredeclareScriptBlockLexicals(const QString &ABlockText, TSimpleEventEnvironment *AVariables);
bool IsInsideScriptForHeader(const QString &AText, int APosition);
// Returns Handled; AFailed tells a handled statement that went wrong.
bool ExecuteSimpleScriptStatement(const QString &AStatement, const QString &AEventName,
                                  const THtmlViewerDomEventResult &AEventResult, bool &AFailed,
                                  TSimpleEventEnvironment *AVariables);
bool SplitScriptForHeader(const QString &AHeader, QString &AInit, QString &ACondition, QString &AUpdate);
bool SplitScriptForInOfHeader(const QString &AHeader, QString &ALeft, QString &AKeyword, QString &ARight);
QString InlineScriptVariableValues(const QString &AExpressionText, TSimpleEventEnvironment *AVariables);
QString StripScriptComments(const QString &AText);

void ExecuteScriptBlock(const QString &AText, const QString &AEventObjectName, const THtmlViewerDomEventResult &AEventResult,
                        TSimpleEventEnvironment *AEnvironment, int ADepth, bool ANewScope, int &ALoopBudget,
                        bool &AFailed, bool &AReturned, bool &ABreakRequested, bool &AContinueRequested, bool &AThrew,
                        TSimpleEventValue &AThrownValue, QString &AResidualText);

} // namespace kivHtml
