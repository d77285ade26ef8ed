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

#include <vector>

#include "html/script/kivHtml.ScriptEval.h"
#include "html/script/kivHtml.ScriptValues.h"

namespace kivHtml {

inline constexpr int KScriptMaxBlockDepth = 32;
inline constexpr int KScriptListenerLoopBudget = 1024;
inline constexpr int64_t KScriptListenerStepBudget = 100'000;
inline constexpr qsizetype KScriptMaxResidualLength = 1024 * 1024;
// Text that a run reads or writes again (a nested block's text on every loop iteration, the
// inlined values of the residual text) costs one step of the run's budget per this many
// characters, so a loop over a long body stops within its budget instead of running for seconds.
inline constexpr qsizetype KScriptCharsPerStep = 2;
// Steps each statement takes before it runs (reading, the statement forms, scopes): a body of
// thousands of short statements in a loop is bounded like one of long ones.
inline constexpr int KScriptStatementSteps = 8;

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
// Writes the values of known variables into the text. Takes steps of the thread's budget by the
// length read and written; stops early (the text is then incomplete) when the budget runs out or
// the result grows past AMaxLength (when not negative).
QString InlineScriptVariableValues(const QString &AExpressionText, TSimpleEventEnvironment *AVariables,
                                   qsizetype AMaxLength = -1);
QString StripScriptComments(const QString &AText);

// A text read once for InlineScriptVariableValues: its pieces in order (strings and other runs
// copied as they are, names after a "." copied, other names looked up, each with the slot of its
// last lookup). AppendPlannedScriptInlinedText appends what InlineScriptVariableValues gives for
// the text (with the same steps, cap and reads) without reading the text again.
struct TScriptInlinePiece {
  enum TKind : uint8_t { ipString, ipRun, ipMember, ipName };
  TKind Kind = ipRun;
  qsizetype Start = 0;
  qsizetype Length = 0;
  mutable TScriptNameSlot Slot;
};
using TScriptInlinePlan = std::vector<TScriptInlinePiece>;
TScriptInlinePlan PlanScriptInlinedText(const QString &AText);
void AppendPlannedScriptInlinedText(const QString &AText, const TScriptInlinePlan &APlan,
                                    TSimpleEventEnvironment *AVariables, qsizetype AMaxLength, QString &AOut);

// The three simple-statement forms, read by hand with exactly the answers (and captures) of
// their patterns:
//   increment    ^\s*(?:(\+\+|--)\s*)?(NAME)\s*(?:(\+\+|--))?\s*;?\s*$
//   declaration  (?i)^\s*(let|const|var)\s+(NAME)\s*(?:=\s*(.*?))?\s*;?\s*$
//   assignment   ^\s*(NAME)\s*(\+=|-=|\*=|/=|%=|=)\s*(.*?)\s*;?\s*$
// (NAME = [A-Za-z_$][A-Za-z0-9_$]*, "." matching line breaks, \s the ASCII white space). A
// statement is read once instead of by a backtracking match per form.
struct TScriptSimpleStatementParts {
  QString Prefix;  // increment: the operator before the name
  QString Keyword;  // declaration: the keyword as written
  QString Name;
  QString Operator;  // increment: the operator after the name; assignment: the operator
  bool HasValue = false;  // declaration: "=" given
  QString Value;  // declaration and assignment: the value text
};
bool MatchScriptIncrement(QStringView AText, TScriptSimpleStatementParts &AParts);
bool MatchScriptDeclaration(QStringView AText, TScriptSimpleStatementParts &AParts);
bool MatchScriptAssignment(QStringView AText, TScriptSimpleStatementParts &AParts);

// Statement plans of listener bodies are kept per thread (switched with the expression cache):
// at most KScriptStatementPlanMaxEntries bodies, none longer than
// KScriptStatementPlanMaxTextLength, and together about KScriptStatementPlanMaxChars characters
// (the cache starts over when a plan would pass it). The usage for tests and benches:
inline constexpr int KScriptStatementPlanMaxEntries = 256;
inline constexpr qsizetype KScriptStatementPlanMaxChars = 4 << 20;
inline constexpr qsizetype KScriptStatementPlanMaxTextLength = 32 * 1024;
void ScriptStatementPlanUsage(qsizetype &AEntries, qsizetype &AChars);

// A simple statement read once (the three forms above, their parts and the value text) and run
// as often as needed; ExecuteSimpleScriptStatement is the two in one.
struct TScriptSimpleForm {
  enum TKind : uint8_t { sfNone, sfDoubleIncrement, sfIncrement, sfDeclaration, sfAssignment };
  TKind Kind = sfNone;
  TScriptSimpleStatementParts Parts;
  bool Increment = false;  // sfIncrement: "++" (else "--")
  TSimpleEventBindingKind Binding = TSimpleEventBindingKind::sebkVar;  // sfDeclaration
  QString Value;  // the value text, trimmed
  bool PlainAssignment = false;  // sfAssignment: "=" (no compound operator)
  // Where Parts.Name was last found (a planned form runs in every run of its body).
  mutable TScriptNameSlot Slot;
  // The parsed form of Value (declaration and assignment), once there is one.
  mutable TScriptPreparedExpression Prepared;
};
TScriptSimpleForm ReadScriptSimpleForm(const QString &AStatement);
// Returns Handled (false for sfNone or without variables); AFailed tells a handled form that
// went wrong.
bool ExecuteScriptSimpleForm(const TScriptSimpleForm &AForm, const QString &AEventName,
                             const THtmlViewerDomEventResult &AEventResult, bool &AFailed,
                             TSimpleEventEnvironment *AVariables);

void ExecuteScriptBlock(const QString &AText, const QString &AEventObjectName, const THtmlViewerDomEventResult &AEventResult,
                        TSimpleEventEnvironment *AEnvironment, int ADepth, bool ANewScope, int &ALoopBudget,
                        bool &AFailed, bool &AReturned, bool &ABreakRequested, bool &AContinueRequested, bool &AThrew,
                        TSimpleEventValue &AThrownValue, QString &AResidualText);

} // namespace kivHtml
