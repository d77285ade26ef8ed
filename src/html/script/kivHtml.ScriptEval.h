#pragma once
// The expression evaluator of the mail-script subset and its built-in library.
//
// A closed world: an expression reaches only its literals, the variables of its environment,
// the event object's properties and the listed built-ins (Object, Array, Set, Map and the error
// classes) with their listed members. window, document, Math, eval, Function, import(...) and
// calls by bare name are no expressions of the subset and fail.
//
// Deliberate differences from JavaScript: 1 == true and 0 == '' are false; && and || yield
// Booleans and always evaluate both operands; both branches of ?: are evaluated; division or
// remainder by zero fails (no Infinity); at most one equality and one relational operator per
// level; at most 16 arguments; "new" in any case; member names match without regard to ASCII
// case, object keys exactly.
//
// Bounded work: every evaluation on a thread shares one nesting counter (grammar nesting,
// prefix operators and the nested evaluations of literal readers); at depth 64 the evaluation
// fails instead of exhausting the stack. Steps are counted into the thread's current budget
// when a caller installed one (TScriptBudgetScope); without one the work is unlimited.
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

#include "html/script/kivHtml.ScriptValues.h"
#include "html/script/uHtmlViewerJavaScriptEngine.h"

namespace kivHtml {

inline constexpr int KScriptMaxNestingDepth = 64;
inline constexpr int KScriptMaxArguments = 16;

// Steps one listener run may take; shared by every evaluation on the thread while installed.
struct TScriptWorkBudget {
  int64_t Remaining = 1'000'000;
  bool Exhausted = false;
  bool Take(int64_t ASteps = 1)
  {
    if (Exhausted)
      return false;
    Remaining -= ASteps;
    if (Remaining < 0)
      Exhausted = true;
    return !Exhausted;
  }
};

// Installs ABudget as the calling thread's budget for its lifetime (null keeps the current
// one); the previous budget comes back on every way out.
class TScriptBudgetScope {
public:
  explicit TScriptBudgetScope(TScriptWorkBudget *ABudget);
  ~TScriptBudgetScope();
  TScriptBudgetScope(const TScriptBudgetScope &) = delete;
  TScriptBudgetScope &operator=(const TScriptBudgetScope &) = delete;

private:
  TScriptWorkBudget *FPrevious;
  bool FInstalled;
};

// The calling thread's installed budget (null: none); set only through TScriptBudgetScope.
// Declared here so that taking a step, done at every operation, is no function call.
extern constinit thread_local TScriptWorkBudget *GScriptBudget;
// The thread's nesting counter; changed only through TScriptNestingGuard.
extern constinit thread_local int GScriptNestingDepth;

// Takes one step of the thread's budget; false when it is exhausted (always true without one).
// Forced inline: the interpreter's large functions otherwise call it out of line, hundreds of
// times per listener run.
[[gnu::always_inline]] inline bool TakeScriptStep() { return GScriptBudget == nullptr || GScriptBudget->Take(); }
[[gnu::always_inline]] inline bool TakeScriptSteps(int64_t ASteps)
{
  return GScriptBudget == nullptr || GScriptBudget->Take(ASteps);
}

// One level of the thread's nesting counter; Ok() is false once the level reaches the limit.
// The level is given back on every way out.
class TScriptNestingGuard {
public:
  [[gnu::always_inline]] TScriptNestingGuard() : FOk(++GScriptNestingDepth < KScriptMaxNestingDepth) {}
  [[gnu::always_inline]] ~TScriptNestingGuard() { --GScriptNestingDepth; }
  TScriptNestingGuard(const TScriptNestingGuard &) = delete;
  TScriptNestingGuard &operator=(const TScriptNestingGuard &) = delete;
  bool Ok() const { return FOk; }
  static int CurrentDepth() { return GScriptNestingDepth; }

private:
  bool FOk;
};

// Whether the calling thread has a budget installed, and whether it is used up.
bool HasScriptBudget();
bool IsScriptBudgetExhausted();
// The steps left in the thread's budget; false without one.
bool ScriptBudgetRemaining(int64_t &ARemaining);

bool IsScriptIdentifierStartChar(QChar AChar);
// Parsed forms of expressions are kept per thread, keyed by their text, so a listener body run
// many times parses each expression once; a text is parsed at its second evaluation (the first
// is interpreted, and at most KScriptExpressionCacheMaxEntries hashes of such texts are
// remembered), so one-off texts cost no tree. Bounded: at most KScriptExpressionCacheMaxEntries
// texts of together at most KScriptExpressionCacheMaxChars characters and
// KScriptExpressionCacheMaxNodes tree nodes (about 130 bytes each); the cache starts over when
// one is reached, and a text over KScriptExpressionCacheMaxTextLength is never kept. The last
// 1024 texts found are also recognised by their buffer (each held until its slot is reused or
// the cache starts over), so a statement plan's text is not hashed at every run. Answers,
// steps, nesting and identities are the same with and without it.
inline constexpr int KScriptExpressionCacheMaxEntries = 4096;
inline constexpr qsizetype KScriptExpressionCacheMaxChars = 256 * 1024;
inline constexpr qsizetype KScriptExpressionCacheMaxNodes = 64 * 1024;
inline constexpr qsizetype KScriptExpressionCacheMaxTextLength = 4096;
// Turns the calling thread's cache on or off (on by default); off empties it.
void SetScriptExpressionCacheEnabled(bool AEnabled);
bool IsScriptExpressionCacheEnabled();
// Entries, characters and tree nodes the calling thread's cache holds.
void ScriptExpressionCacheUsage(qsizetype &AEntries, qsizetype &AChars, qsizetype &ANodes);

bool IsScriptIdentifierPartChar(QChar AChar);

struct TScriptCompiledExpression;
// The parsed form of one expression text, kept beside the text by whoever evaluates it again and
// again (a planned statement): once the cache has a tree for the text, later evaluations with it
// run that tree without looking the text up. Belongs to one text for its whole life; ignored
// while the cache is off. Answers, steps and nesting are those of the plain evaluation.
struct TScriptPreparedExpression {
  std::shared_ptr<const TScriptCompiledExpression> Compiled;
};

class TSimpleEventConditionParser {
public:
  TSimpleEventConditionParser(const QString &AExpression, const QString &AEventName,
                              const THtmlViewerDomEventResult &AEventResult, TSimpleEventEnvironment *AVariables,
                              TScriptPreparedExpression *APrepared = nullptr);

  // Evaluates the whole text (trailing blanks and line breaks allowed); AValue is meaningless
  // on failure.
  bool EvaluateValue(TSimpleEventValue &AValue);
  // Truthiness of the value; false on failure.
  bool Evaluate(bool &AValue);

private:
  friend class TScriptExpressionCompiler;
  friend class TScriptExpressionRunner;
  bool EvaluateInterpreted(TSimpleEventValue &AValue);
  bool EventPropertyValue(const QString &AProperty, TSimpleEventValue &AValue) const;
  // The event object's properties by number (0: none; see EventPropertyCode), so a kept tree
  // decides the name once.
  static uint8_t EventPropertyCode(QStringView AProperty);
  bool EventPropertyValue(uint8_t ACode, TSimpleEventValue &AValue) const;
  void SkipWhitespace();
  bool MatchToken(QStringView AToken);
  bool ReadIdentifier(QString &AIdentifier);
  bool ParseStringLiteral(TSimpleEventValue &AValue);
  bool ParseNumberLiteral(TSimpleEventValue &AValue);
  bool ReadEventProperty(TSimpleEventValue &AValue);
  bool ParseArguments(QList<TSimpleEventValue> &AArguments);
  bool ParsePostfix(TSimpleEventValue &AValue, QString AVariableName);
  bool ParsePrimary(TSimpleEventValue &AValue, QString &AVariableName);
  static bool IsTruthy(const TSimpleEventValue &AValue) { return IsScriptValueTruthy(AValue); }
  static bool ValuesEqual(const TSimpleEventValue &A, const TSimpleEventValue &B, bool AStrict)
  {
    return ScriptValuesEqual(A, B, AStrict);
  }
  bool ParseUnary(TSimpleEventValue &AValue);
  bool ParseMultiplicative(TSimpleEventValue &AValue);
  bool ParseAdditive(TSimpleEventValue &AValue);
  bool ParseRelational(TSimpleEventValue &AValue);
  bool ParseEquality(TSimpleEventValue &AValue);
  bool ParseLogicalAnd(TSimpleEventValue &AValue);
  bool ParseLogicalOr(TSimpleEventValue &AValue);
  bool ParseConditional(TSimpleEventValue &AValue);

  QChar Peek() const { return FPosition <= FText.size() ? FText[FPosition - 1] : QChar(); }

  const QString &FEventName;  // the caller's name, or a static "event" when it gives none
  // Held by reference: a parser lives only within the call that made it, and copying the
  // record (texts and lists) for every evaluation showed in listener runs.
  const THtmlViewerDomEventResult &FEventResult;
  int FPosition = 1;  // 1-based
  // The caller's text, held by reference like the event record (it outlives the parser).
  const QString &FText;
  TSimpleEventEnvironment *FVariables;
  TScriptPreparedExpression *FPrepared;  // the text's kept parsed form, or null
};

// One expression against the event and the variables; ABudget, when given, is installed for
// this evaluation (and the ones it nests).
bool EvaluateScriptExpression(const QString &AExpression, const QString &AEventName,
                              const THtmlViewerDomEventResult &AEventResult, TSimpleEventValue &AValue,
                              TSimpleEventEnvironment *AVariables, TScriptWorkBudget *ABudget = nullptr);
// The same with the text's kept parsed form (filled here once the cache has one).
bool EvaluateScriptExpression(const QString &AExpression, TScriptPreparedExpression &APrepared,
                              const QString &AEventName, const THtmlViewerDomEventResult &AEventResult,
                              TSimpleEventValue &AValue, TSimpleEventEnvironment *AVariables);

// --- Built-ins --------------------------------------------------------------------------------

// AChangedReceiver is set only when AReceiverChanged comes back true (a Set or Map member that
// changes it, an iterator's next()).
bool InvokeScriptMember(const TSimpleEventValue &AReceiver, const QString &AMemberName, const QString &AEventName,
                        bool &AReceiverChanged, TSimpleEventValue &AChangedReceiver, TSimpleEventValue &AResult,
                        TSimpleEventEnvironment *AVariables, const THtmlViewerDomEventResult &AEventResult,
                        const QList<TSimpleEventValue> &AArguments, bool AHasCall);
bool ConstructScriptBuiltin(const QString &AClassName, const QString &AEventName,
                            const QList<TSimpleEventValue> &AArguments, TSimpleEventValue &AValue,
                            TSimpleEventEnvironment *AVariables, const THtmlViewerDomEventResult &AEventResult);
void MakeScriptIterator(const QList<TSimpleEventValue> &AItems, const QString &ASourceKind, TSimpleEventValue &AValue);
void BuildScriptEntryArrays(const QList<TSimpleEventValue> &AKeys, const QList<TSimpleEventValue> &AValues,
                            QList<TSimpleEventValue> &AEntries);
bool IsScriptErrorClassName(QStringView AName);

// value[key]: string keys as written, numeric keys when integral; arrays and strings by index,
// plain objects by exact key. False for every other combination.
bool ReadScriptComputedMember(const TSimpleEventValue &AObjectValue, const TSimpleEventValue &AKeyValue,
                              const QString &AEventObjectName, TSimpleEventEnvironment *AEnvironment,
                              const THtmlViewerDomEventResult &AEventResult, TSimpleEventValue &AValue);

} // namespace kivHtml
