#pragma once
// Compilation of small helper functions of a mail script into one expression: the parsers of
// argument lists, parameter lists and callbacks, the body compiler (local declarations,
// assignments and if/else folded away, ending in a return) and the argument destructuring and
// probing the helper inliner uses before it binds a call.
//
// Nothing here executes script: the output is text that only the closed evaluator runs, and
// ProbeScriptExpression runs that evaluator under its step budget and nesting guard. Nested
// patterns go at most as deep as listed below; deeper input is refused, not recursed into.
#include <QString>
#include <QStringList>

#include "html/script/kivHtml.ScriptFolding.h"

namespace kivHtml {

// Top-level pieces split at commas outside strings and brackets, trimmed. An empty text is one
// empty piece and a trailing comma a final empty piece (unlike SplitScriptTopLevelList). False
// for unbalanced brackets or an open string.
bool SplitScriptArgumentList(const QString &AText, QStringList &APieces);
bool ParseScriptParameterList(const QString &AText, QStringList &ANames, QStringList &ADefaults, int &ARestIndex);
// The text after a helper call's event argument: empty, or "," followed by the arguments.
bool ParseTrailingArguments(const QString &AText, QStringList &AArguments);
// x => body, (x, i) => body, function (x, i) { return body; }
bool ParseScriptCallback(const QString &AText, QString &AValueName, QString &AIndexName, QString &ABody);
// (a, x[, i]) => body, function (a, x[, i]) { return body; }
bool ParseScriptReducerCallback(const QString &AText, QString &AAccumulatorName, QString &AValueName,
                                QString &AIndexName, QString &ABody);

void CopyLocalTable(const TScriptScalarTable &ASource, TScriptScalarTable &ATarget);
void CopyLocalTable(const TScriptCollectionTable &ASource, TScriptCollectionTable &ATarget);
void CopyLocalTable(const TScriptMutabilityTable &ASource, TScriptMutabilityTable &ATarget);

// One expression for the whole body, or false with AExpression empty. AParameterName is the
// helper's event parameter, which no declaration may redeclare.
bool CompileHelperBodyExpression(const QString &ABody, const QString &AParameterName, QString &AExpression);
// The statements of one branch on the working copies; AAssigned gets the names assigned that
// the pre-branch scalars hold.
bool FoldBranchBlock(const QString &ABlockText, const TScriptScalarTable &APreBranchScalars,
                     TScriptFoldedLocals &ALocals, QStringList &AAssigned, const QString &AParameterName);

// Array patterns of the parameters (after the event parameter) flattened together with the
// array literals passed for them. Outputs start as copies of the inputs.
bool FlattenDestructuredParameters(const QString &AParameterText, const QString &AArgumentTail,
                                   QString &ANewParameterText, QString &ANewArgumentTail);
// Whether the evaluator can run the expression with the event parameter bound to a probe event
// and every other free identifier to the number 2.
bool ProbeScriptExpression(const QString &AExpression, const QString &AEventParameterName);
// The free identifiers ProbeScriptExpression binds (none: the expression names no variable).
QStringList ScriptExpressionFreeIdentifiers(const QString &AExpression, const QString &AEventParameterName);

} // namespace kivHtml
