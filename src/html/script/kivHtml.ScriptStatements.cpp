#include "kivHtml.ScriptStatements.h"

#include <QHash>
#include <QSet>


#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "html/dom/kivHtml.RegEx.h"

namespace kivHtml {

namespace {

const QString KIncrementPattern =
    QStringLiteral("(?is)^\\s*(?:(\\+\\+|--)\\s*)?([A-Za-z_$][A-Za-z0-9_$]*)\\s*(?:(\\+\\+|--))?\\s*;?\\s*$");
const QString KDeclarationPattern =
    QStringLiteral("(?is)^\\s*(let|const|var)\\s+([A-Za-z_$][A-Za-z0-9_$]*)\\s*(?:=\\s*(.*?))?\\s*;?\\s*$");
const QString KAssignmentPattern =
    QStringLiteral("(?is)^\\s*([A-Za-z_$][A-Za-z0-9_$]*)\\s*(\\+=|-=|\\*=|/=|%=|=)\\s*(.*?)\\s*;?\\s*$");
const QString KReturnPattern = QStringLiteral("(?is)^\\s*return(?:\\s+(.*?))?\\s*;?\\s*$");
const QString KThrowPattern = QStringLiteral("(?is)^\\s*throw[ \\t]+(.+?)\\s*;?\\s*$");
const QString KBareThrowPattern = QStringLiteral("(?is)^\\s*throw\\b");
const QString KLoopTargetPattern = QStringLiteral("(?is)^\\s*(?:(let|const|var)\\s+)?([A-Za-z_$][A-Za-z0-9_$]*)\\s*$");
const QString KLoopLexicalInitPattern = QStringLiteral("(?is)^\\s*(let|const)\\s+([A-Za-z_$][A-Za-z0-9_$]*)\\b");
const QString KObjectKeysValuesPattern = QStringLiteral("(?is)^Object\\s*\\.\\s*(keys|values)\\s*\\(");
const QString KIdentifierPattern = QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*$");
const QString KBareIdentifierPattern = QStringLiteral("^\\s*([A-Za-z_$][A-Za-z0-9_$]*)\\s*$");

void AppendScriptInlinedText(const QString &AExpressionText, TSimpleEventEnvironment *AVariables,
                             qsizetype AMaxLength, QString &AOut);

bool IsScriptBlank(QChar C) { return C == u' ' || C == u'\t' || C == u'\r' || C == u'\n'; }

// Index (0-based) of the last non-blank character before the 0-based AIndex, -1 when none.
qsizetype PreviousScriptNonBlank(const QString &AText, qsizetype AIndex)
{
  qsizetype i = AIndex - 1;
  while (i >= 0 && IsScriptBlank(AText[i]))
    --i;
  return i;
}

// Skips a string that opens at the 0-based AIndex; returns the index of its closing quote, or
// the text's size when it does not close.
qsizetype SkipScriptString(const QString &AText, qsizetype AIndex)
{
  // Long string literals are common in mail scripts and are read again on every loop
  // iteration: the library's search finds the next quote, and only the run before it is
  // searched for a backslash, so every character is looked at a bounded number of times.
  const QChar quote = AText[AIndex];
  qsizetype i = AIndex + 1;
  qsizetype q = -1;  // the next quote at or after i, kept while it is ahead
  while (i < AText.size()) {
    if (q < i)
      q = AText.indexOf(quote, i);
    if (q < 0)
      return AText.size();
    const qsizetype b = QStringView(AText).mid(i, q - i).indexOf(u'\\');
    if (b < 0)
      return q;
    i += b + 2;  // the escaped character is skipped
  }
  return AText.size();
}

qsizetype ScriptIdentifierEnd(const QString &AText, qsizetype AStart)
{
  qsizetype i = AStart;
  while (i < AText.size() && IsScriptIdentifierPartChar(AText[i]))
    ++i;
  return i;
}

// The identifier that follows the 0-based AFrom after blanks, with its end; empty when none.
QString ScriptIdentifierAfterBlanks(const QString &AText, qsizetype AFrom, qsizetype &AEnd)
{
  qsizetype i = AFrom;
  while (i < AText.size() && IsScriptBlank(AText[i]))
    ++i;
  AEnd = i;
  if (i >= AText.size() || !IsScriptIdentifierStartChar(AText[i]))
    return {};
  AEnd = ScriptIdentifierEnd(AText, i);
  return AText.mid(i, AEnd - i);
}

// Whether the text, after blanks, begins with the word (ASCII case ignored): a necessary
// condition of the return, throw and declaration patterns, tested before them.
bool StartsWithScriptWord(const QString &AText, QStringView AWord)
{
  qsizetype i = 0;
  while (i < AText.size() && AText[i].unicode() <= 0x20)
    ++i;
  return QStringView(AText).mid(i, AWord.size()).compare(AWord, Qt::CaseInsensitive) == 0;
}

// Leaves the scope it entered on every way out.
class TScriptScopeGuard {
public:
  TScriptScopeGuard() = default;
  ~TScriptScopeGuard() { Leave(); }
  TScriptScopeGuard(const TScriptScopeGuard &) = delete;
  TScriptScopeGuard &operator=(const TScriptScopeGuard &) = delete;
  void Enter(TSimpleEventEnvironment *AEnvironment)
  {
    Leave();
    FEnvironment = AEnvironment;
    if (FEnvironment)
      FEnvironment->EnterBlock();
  }
  void Leave()
  {
    if (FEnvironment)
      FEnvironment->LeaveBlock();
    FEnvironment = nullptr;
  }

private:
  TSimpleEventEnvironment *FEnvironment = nullptr;
};

struct TScriptCompletion {
  bool Failed = false;
  bool Returned = false;
  bool BreakRequested = false;
  bool ContinueRequested = false;
  bool Threw = false;
  // Made only by a throw: a completion is made for every nested block run, and an unused
  // value record costs its texts' destructors.
  std::optional<TSimpleEventValue> ThrownValue;
  bool Any() const { return Failed || Returned || BreakRequested || ContinueRequested || Threw; }
  bool Stops() const { return Failed || Returned || Threw; }
};

// --- Statement plans ---------------------------------------------------------------------------
// A block's text is read into a list of statements once (where each one ends, which form it has
// and its pieces); the reading depends on nothing but the text and takes no budget steps, so a
// run over a plan takes the same steps, scopes, evaluations and residual text as reading the text
// statement by statement. Plans of listener bodies are kept per thread (a body runs at every
// dispatch of its event, a loop body at every iteration): the body's plan by its text, nested
// blocks' plans inside their statement, made at their first run. Bounded by the characters the
// kept plans hold; the cache starts over when it is full.

struct TScriptBlockPlan;

// A switch body read into its clauses once (the reading depends only on the body's text and
// takes no steps), with the let/const names of all its clauses and the selected bodies of the
// clause chosen last: a listener's switch picks the same clause run after run, and reading the
// body, scanning it for names and joining the clauses again each time showed.
struct TScriptSwitchReading {
  struct TClause {
    QString Label;
    QString Body;
    bool IsDefault = false;
  };
  bool Ok = false;
  QList<TClause> Clauses;
  QString AllBodies;
  bool LexicalsRead = false;
  bool LexicalsOk = false;
  std::vector<std::pair<QString, TSimpleEventBindingKind>> Lexicals;
  qsizetype LastSelected = -2;
  QString LastSelectedBodies;
  qsizetype Chars() const { return 2 * AllBodies.size(); }
};

// A text a statement runs as a nested block, with its plan once it has run (kept runs only).
struct TScriptNestedText {
  QString Text;
  std::shared_ptr<TScriptBlockPlan> Plan;
};

enum class TScriptStatementKind : uint8_t {
  skEnd,           // only white space is left
  skBlock,         // { ... }
  skResidualRest,  // the rest of the text goes into the residual text as it is
  skFail,          // a statement form that does not read: the block fails
  skTry,
  skDo,
  skSwitch,
  skForInOf,
  skFor,           // for (;;) and while
  skIf,
  skSimple,        // everything else, up to its ";" (Terminated) or the end of the text
};

struct TScriptStatementPlan {
  TScriptStatementKind Kind = TScriptStatementKind::skEnd;
  int Next = 0;  // 1-based position after the statement
  bool Terminated = false;  // skSimple
  bool FirstIsBlock = false, SecondIsBlock = false;  // bodies and branches written as blocks
  bool HasSecond = false, HasThird = false;  // try: catch, finally; if: else
  bool LexicalInit = false;  // for: "let"/"const" in the initialiser
  bool LexicalConst = false;
  QString Text;  // skResidualRest, skSimple: the text; skIf: the whole statement for the residual
  QString A, B, C;  // conditions, header pieces, names: see the execution
  TScriptNestedText First, Second, Third;
  // skSimple: what the statement does, read once; A holds the throw or
  // return expression. skFor: the initialiser and the update.
  enum TSimpleAction : uint8_t { saBreak, saContinue, saThrow, saFail, saReturn, saOther };
  TSimpleAction Action = saOther;
  std::unique_ptr<TScriptSimpleForm> Form, SecondForm;
  std::unique_ptr<TScriptSwitchReading> Switch;  // skSwitch: made at its first run
  // The parsed forms of A (if, do: the condition; throw, return: the value) and B (for: the
  // condition), once there are some.
  mutable TScriptPreparedExpression PreparedA, PreparedB;
  // skSimple: Text read for the residual text, from its second time there on.
  mutable std::unique_ptr<TScriptInlinePlan> Inline;
  mutable bool InlineSeen = false;
};

// Statements are read as the run reaches them, so a run that stops early (its budget, a return)
// reads no further than reading the text would have.
struct TScriptBlockPlan {
  qsizetype TextSize = 0;
  // Each statement in a place of its own: references stay valid while the list grows, and a
  // run reaches the next one by a plain index.
  std::vector<std::unique_ptr<TScriptStatementPlan>> Statements;
  int NextPos = 1;  // where the next statement to read starts
  bool Complete = false;
  bool Kept = false;  // held by the cache (or by a kept plan): its growth is counted
  // The let/const names the block declares at its top level, in order, and whether the scan of
  // the block ended well; made at the first run that needs them.
  bool LexicalsRead = false;
  bool LexicalsOk = false;
  std::vector<std::pair<QString, TSimpleEventBindingKind>> Lexicals;
};

class TScriptBlockRunner {
public:
  TScriptBlockRunner(const QString &AEventObjectName, const THtmlViewerDomEventResult &AEventResult,
               TSimpleEventEnvironment *AEnvironment, int &ALoopBudget)
      : FEventName(AEventObjectName), FEventResult(AEventResult), FEnv(AEnvironment), FLoopBudget(ALoopBudget)
  {
  }

  // ASlot: where the plan of a nested text is kept (none for a body, whose plan is kept by text).
  void Run(const QString &AText, int ADepth, bool ANewScope, TScriptCompletion &AResult, QString &AResidual,
           std::shared_ptr<TScriptBlockPlan> *ASlot = nullptr);

private:
  // Reads the statement at APos (1-based, not blank) into APlan; false when the block ends with it.
  bool PlanStatement(const QString &AText, int APos, TScriptStatementPlan &APlan);
  std::shared_ptr<TScriptBlockPlan> MakePlan(const QString &AText);
  // The plan of AText: a nested text's plan is held by its slot (in a plan the run holds), a
  // body's by AHolder.
  TScriptBlockPlan *PlanFor(const QString &AText, std::shared_ptr<TScriptBlockPlan> *ASlot,
                            std::shared_ptr<TScriptBlockPlan> &AHolder);
  // Reads the plan's next statement (one more entry, skEnd when only blanks are left).
  void ExtendPlan(const QString &AText, TScriptBlockPlan &APlan);
  bool PredeclarePlanLexicals(const QString &AText, TScriptBlockPlan &APlan);
  void PlanSimple(TScriptStatementPlan &APlan);
  bool RunPlannedSimple(const TScriptStatementPlan &APlan, TScriptCompletion &AResult, QString &AResidual);
  // Appends the text with known variables inlined; false (Failed) past the residual cap or the
  // step budget.
  bool Append(const QString &AText, QString &AResidual, TScriptCompletion &AResult)
  {
    AppendScriptInlinedText(AText, FEnv, KScriptMaxResidualLength - AResidual.size() + 1, AResidual);
    if (AResidual.size() > KScriptMaxResidualLength || IsScriptBudgetExhausted()) {
      AResult.Failed = true;
      return false;
    }
    return true;
  }
  // Append of a simple statement's text through its pieces, read once it goes there again.
  bool AppendPlanned(const TScriptStatementPlan &APlan, QString &AResidual, TScriptCompletion &AResult);
  bool IsKeywordAt(const QString &AText, int APos, QStringView AKeyword) const;
  bool Evaluate(const QString &AExpression, TSimpleEventValue &AValue)
  {
    return EvaluateScriptExpression(AExpression, FEventName, FEventResult, AValue, FEnv);
  }
  // A planned statement's expression (APrepared kept beside it).
  bool Evaluate(const QString &AExpression, TScriptPreparedExpression &APrepared, TSimpleEventValue &AValue)
  {
    return EvaluateScriptExpression(AExpression, APrepared, FEventName, FEventResult, AValue, FEnv);
  }
  bool Condition(const QString &AExpression, bool &AValue, TScriptPreparedExpression *APrepared = nullptr)
  {
    TSimpleEventConditionParser parser(AExpression, FEventName, FEventResult, FEnv, APrepared);
    return parser.Evaluate(AValue);
  }
  bool TakeLoopUnit()
  {
    if (FLoopBudget <= 0)
      return false;
    --FLoopBudget;
    return true;
  }
  // The extent of an if-statement starting at APos (1-based, at the keyword): the position
  // after its last branch. False when it is incomplete.
  bool IfStatementEnd(const QString &AText, int APos, int &AEnd, int ANesting = 0);
  bool ReadBranch(const QString &AText, int APos, QString &ABranch, bool &AIsBlock, int &ANext, int ANesting);
  bool CollectLoopValues(const QString &ASource, const QString &AKind, QList<TSimpleEventValue> &AValues);
  void ReadSwitchClauses(const QString &ABody, TScriptSwitchReading &AReading);
  bool SelectSwitchClauses(const QString &ADiscriminant, TScriptSwitchReading &AReading, QString &AAllBodies,
                           QString &ASelectedBodies);
  bool PredeclareSwitchLexicals(TScriptSwitchReading &AReading);
  bool ReadCaseLabel(const QString &ABody, int &APos, QString &AExpression, bool &AIsDefault);
  int FindNextCaseLabel(const QString &ABody, int AFrom);

  const QString &FEventName;
  const THtmlViewerDomEventResult &FEventResult;
  TSimpleEventEnvironment *FEnv;
  int &FLoopBudget;
};

bool TScriptBlockRunner::IsKeywordAt(const QString &AText, int APos, QStringView AKeyword) const
{
  if (!QStringView(AText).mid(APos - 1).startsWith(AKeyword))
    return false;
  const int after = APos - 1 + int(AKeyword.size());
  return after >= AText.size() || !IsScriptIdentifierPartChar(AText[after]);
}

bool TScriptBlockRunner::ReadBranch(const QString &AText, int APos, QString &ABranch, bool &AIsBlock, int &ANext,
                              int ANesting)
{
  int p = APos;
  SkipScriptWhitespace(AText, p);
  AIsBlock = p <= AText.size() && AText[p - 1] == u'{';
  // A branch that is itself an if-statement (else if) is taken whole, not up to its first ";".
  if (!AIsBlock && ANesting < KScriptMaxBlockDepth && IsKeywordAt(AText, p, u"if")) {
    int end = 0;
    if (!IfStatementEnd(AText, p, end, ANesting + 1))
      return false;
    ABranch = AText.mid(p - 1, end - p);
    ANext = end;
    return true;
  }
  return ReadNextScriptStatement(AText, p, ABranch, ANext);
}

bool TScriptBlockRunner::IfStatementEnd(const QString &AText, int APos, int &AEnd, int ANesting)
{
  int p = APos + 2;
  SkipScriptWhitespace(AText, p);
  int close = 0;
  if (p > AText.size() || AText[p - 1] != u'(' || !FindMatchingScriptBracket(AText, p, u'(', close, u')'))
    return false;
  QString branch;
  bool isBlock = false;
  int next = 0;
  if (!ReadBranch(AText, close + 1, branch, isBlock, next, ANesting))
    return false;
  AEnd = next;
  int q = next;
  SkipScriptWhitespace(AText, q);
  if (IsKeywordAt(AText, q, u"else")) {
    if (!ReadBranch(AText, q + 4, branch, isBlock, next, ANesting))
      return false;
    AEnd = next;
  }
  return true;
}

bool TScriptBlockRunner::CollectLoopValues(const QString &ASource, const QString &AKind, QList<TSimpleEventValue> &AValues)
{
  AValues.clear();
  const QString source = ASource.trimmed();
  const bool in = AKind == u"in";
  const TRegexMatch m = RegExMatch(source, KObjectKeysValuesPattern);
  if (m.Success()) {
    const int open = m.Offset() + m.Length();  // 1-based position of the "("
    int close = 0;
    if (!FindMatchingScriptBracket(source, open, u'(', close, u')') || close != source.size())
      return false;
    TSimpleEventValue object;
    if (!Evaluate(source.mid(open, close - open - 1).trimmed(), object) || object.Kind != TSimpleEventValueKind::sevObject)
      return false;
    QList<TSimpleEventValue> values;
    QStringList keys;
    if (!ParseScriptObjectLiteral(object.StringValue, FEventName, FEventResult, values, keys, FEnv))
      return false;
    const bool isKeys = m.Captured(1).toLower() == u"keys";
    for (qsizetype i = 0; i < keys.size(); ++i)
      AValues.append(in ? MakeScriptString(QString::number(i)) : isKeys ? MakeScriptString(keys[i]) : values[i]);
    return true;
  }
  TSimpleEventValue value;
  if (!Evaluate(source, value))
    return false;
  using K = TSimpleEventValueKind;
  switch (value.Kind) {
  case K::sevString:
    for (qsizetype i = 0; i < value.StringValue.size(); ++i)
      AValues.append(MakeScriptString(in ? QString::number(i) : QString(value.StringValue[i])));
    return true;
  case K::sevArray: {
    QList<bool> present;
    QList<TSimpleEventValue> elements;
    if (!ParseScriptArrayLiteral(value.StringValue, FEventName, FEventResult, present, elements, FEnv))
      return false;
    for (qsizetype i = 0; i < elements.size(); ++i) {
      if (in) {
        if (present[i])
          AValues.append(MakeScriptString(QString::number(i)));
      } else
        AValues.append(present[i] ? elements[i] : TSimpleEventValue());
    }
    return true;
  }
  case K::sevObject: {
    if (!in)
      return false;
    QList<TSimpleEventValue> values;
    QStringList keys;
    if (!ParseScriptObjectLiteral(value.StringValue, FEventName, FEventResult, values, keys, FEnv))
      return false;
    for (const QString &k : keys)
      AValues.append(MakeScriptString(k));
    return true;
  }
  case K::sevSet:
  case K::sevMap:
  case K::sevIterator: {
    if (in)
      return true;
    QList<bool> present;
    QList<TSimpleEventValue> items;
    if (!ReadScriptCollectionItems(value, FEventName, FEventResult, present, items, FEnv))
      return false;
    for (qsizetype i = 0; i < items.size(); ++i)
      AValues.append(present[i] ? items[i] : TSimpleEventValue());
    if (value.Kind == K::sevIterator) {
      const TRegexMatch bare = RegExMatch(source, KBareIdentifierPattern);
      if (bare.Success()) {
        value.NumberValue = std::trunc(value.NumberValue) + double(AValues.size());
        if (!FEnv || !FEnv->MutateValue(bare.Captured(1), value))
          return false;
      }
    }
    return true;
  }
  default: return false;
  }
}

bool TScriptBlockRunner::ReadCaseLabel(const QString &ABody, int &APos, QString &AExpression, bool &AIsDefault)
{
  AExpression.clear();
  AIsDefault = false;
  auto keywordAt = [&](QStringView AKeyword) {
    if (QStringView(ABody).mid(APos - 1, AKeyword.size()).compare(AKeyword, Qt::CaseInsensitive) != 0)
      return false;
    if (APos > 1 && IsScriptIdentifierPartChar(ABody[APos - 2]))
      return false;
    const int after = APos - 1 + int(AKeyword.size());
    return after >= ABody.size() || !IsScriptIdentifierPartChar(ABody[after]);
  };
  if (keywordAt(u"default")) {
    int p = APos + 7;
    SkipScriptWhitespace(ABody, p);
    if (p > ABody.size() || ABody[p - 1] != u':')
      return false;
    AIsDefault = true;
    APos = p + 1;
    return true;
  }
  if (!keywordAt(u"case"))
    return false;
  const qsizetype start = APos - 1 + 4;
  int paren = 0, bracket = 0, brace = 0, conditionals = 0;
  for (qsizetype i = start; i < ABody.size(); ++i) {
    const QChar c = ABody[i];
    if (IsScriptQuoteChar(c)) {
      i = SkipScriptString(ABody, i);
      if (i >= ABody.size())
        return false;
      continue;
    }
    switch (c.unicode()) {
    case u'(': ++paren; break;
    case u')': if (--paren < 0) return false; break;
    case u'[': ++bracket; break;
    case u']': if (--bracket < 0) return false; break;
    case u'{': ++brace; break;
    case u'}': if (--brace < 0) return false; break;
    default: break;
    }
    if (paren || bracket || brace)
      continue;
    if (c == u'?')
      ++conditionals;
    else if (c == u':') {
      if (conditionals > 0)
        --conditionals;
      else {
        AExpression = ABody.mid(start, i - start).trimmed();
        APos = int(i + 2);
        return !AExpression.isEmpty();
      }
    } else if (c == u';')
      return false;
  }
  return false;
}

int TScriptBlockRunner::FindNextCaseLabel(const QString &ABody, int AFrom)
{
  int paren = 0, bracket = 0, brace = 0;
  for (qsizetype i = AFrom - 1; i < ABody.size(); ++i) {
    const QChar c = ABody[i];
    if (IsScriptQuoteChar(c)) {
      i = SkipScriptString(ABody, i);
      continue;
    }
    switch (c.unicode()) {
    case u'(': ++paren; continue;
    case u')': if (--paren < 0) return 0; continue;
    case u'[': ++bracket; continue;
    case u']': if (--bracket < 0) return 0; continue;
    case u'{': ++brace; continue;
    case u'}': if (--brace < 0) return 0; continue;
    default: break;
    }
    if (paren || bracket || brace || (i > 0 && IsScriptIdentifierPartChar(ABody[i - 1])))
      continue;
    for (QStringView keyword : {QStringView(u"case"), QStringView(u"default")}) {
      if (QStringView(ABody).mid(i, keyword.size()).compare(keyword, Qt::CaseInsensitive) != 0)
        continue;
      const qsizetype after = i + keyword.size();
      if (after < ABody.size() && IsScriptIdentifierPartChar(ABody[after]))
        continue;
      const qsizetype prev = PreviousScriptNonBlank(ABody, i);
      if (prev < 0 || ABody[prev] == u':' || ABody[prev] == u';' || ABody[prev] == u'}')
        return int(i + 1);
    }
  }
  return 0;
}

void TScriptBlockRunner::ReadSwitchClauses(const QString &ABody, TScriptSwitchReading &AReading)
{
  AReading = TScriptSwitchReading();
  int pos = 1;
  SkipScriptWhitespace(ABody, pos);
  bool sawDefault = false;
  while (pos <= ABody.size()) {
    TScriptSwitchReading::TClause clause;
    if (!ReadCaseLabel(ABody, pos, clause.Label, clause.IsDefault))
      return;
    if (clause.IsDefault) {
      if (sawDefault)
        return;
      sawDefault = true;
    }
    const int next = FindNextCaseLabel(ABody, pos);
    clause.Body = next > 0 ? ABody.mid(pos - 1, next - pos) : ABody.mid(pos - 1);
    AReading.Clauses.append(clause);
    if (next <= 0)
      break;
    pos = next;
  }
  for (const TScriptSwitchReading::TClause &clause : std::as_const(AReading.Clauses))
    AReading.AllBodies += clause.Body + QStringLiteral("\r\n");
  AReading.Ok = true;
}

bool TScriptBlockRunner::SelectSwitchClauses(const QString &ADiscriminant, TScriptSwitchReading &AReading,
                                             QString &AAllBodies, QString &ASelectedBodies)
{
  AAllBodies.clear();
  ASelectedBodies.clear();
  TSimpleEventValue discriminant;
  if (!Evaluate(ADiscriminant, discriminant) || !AReading.Ok)
    return false;
  const QList<TScriptSwitchReading::TClause> &clauses = AReading.Clauses;
  qsizetype selected = -1;
  for (qsizetype i = 0; i < clauses.size(); ++i)
    if (selected < 0 && !clauses[i].IsDefault) {
      TSimpleEventValue label;
      if (!Evaluate(clauses[i].Label, label))
        return false;
      if (ScriptValuesStrictlyEqual(label, discriminant))
        selected = i;
    }
  if (selected < 0)
    for (qsizetype i = 0; i < clauses.size(); ++i)
      if (clauses[i].IsDefault)
        selected = i;
  AAllBodies = AReading.AllBodies;
  if (selected != AReading.LastSelected) {
    AReading.LastSelectedBodies.clear();
    for (qsizetype i = selected; i >= 0 && i < clauses.size(); ++i)
      AReading.LastSelectedBodies += clauses[i].Body + QStringLiteral("\r\n");
    AReading.LastSelected = selected;
  }
  ASelectedBodies = AReading.LastSelectedBodies;
  return true;
}

constexpr int KScriptPlanMaxEntries = KScriptStatementPlanMaxEntries;
constexpr qsizetype KScriptPlanMaxChars = KScriptStatementPlanMaxChars;
constexpr qsizetype KScriptPlanMaxTextLength = KScriptStatementPlanMaxTextLength;

struct TScriptPlanCacheData {
  QHash<QString, std::shared_ptr<TScriptBlockPlan>> Roots;
  qsizetype Chars = 0;  // characters held by every plan made while caching
  // The texts found last, recognised by their buffers (held here, so they cannot change or be
  // freed): a listener runs its body again and again, and hashing a long text every time shows.
  // A few of them, so the clauses a switch picks (kept by their text too) do not push the body
  // out at every run.
  static constexpr int KLastSlots = 4;
  QString LastText[KLastSlots];
  std::shared_ptr<TScriptBlockPlan> LastPlan[KLastSlots];
  int NextLast = 0;
  void Clear()
  {
    Roots.clear();
    Chars = 0;
    for (int i = 0; i < KLastSlots; ++i) {
      LastText[i].clear();
      LastPlan[i].reset();
    }
    NextLast = 0;
  }
};

thread_local TScriptPlanCacheData GScriptPlanCache;

// The characters a text's inline pieces are counted as in the plan cache.
constexpr qsizetype KScriptInlinePieceChars = 24;

bool TScriptBlockRunner::AppendPlanned(const TScriptStatementPlan &APlan, QString &AResidual, TScriptCompletion &AResult)
{
  if (!APlan.Inline) {
    // Read into pieces only when it comes here again in a kept plan (a statement of a plan
    // that is not kept runs once).
    if (!APlan.InlineSeen || !FEnv || !IsScriptExpressionCacheEnabled()) {
      APlan.InlineSeen = true;
      return Append(APlan.Text, AResidual, AResult);
    }
    APlan.Inline = std::make_unique<TScriptInlinePlan>(PlanScriptInlinedText(APlan.Text));
    TScriptPlanCacheData &cache = GScriptPlanCache;
    cache.Chars += KScriptInlinePieceChars * qsizetype(APlan.Inline->size());
    // Plans in use stay alive with their runs.
    if (cache.Chars > KScriptPlanMaxChars)
      cache.Clear();
  }
  AppendPlannedScriptInlinedText(APlan.Text, *APlan.Inline, FEnv, KScriptMaxResidualLength - AResidual.size() + 1,
                                 AResidual);
  if (AResidual.size() > KScriptMaxResidualLength || IsScriptBudgetExhausted()) {
    AResult.Failed = true;
    return false;
  }
  return true;
}

// What a statement holds, in characters (its record counts as 200).
qsizetype ScriptStatementChars(const TScriptStatementPlan &AStatement)
{
  const TScriptStatementPlan &s = AStatement;
  return 200 + s.Text.size() + s.A.size() + s.B.size() + s.C.size() + s.First.Text.size() + s.Second.Text.size() +
         s.Third.Text.size() + (s.Form ? 100 + s.Form->Value.size() : 0) + (s.SecondForm ? 100 + s.SecondForm->Value.size() : 0);
}

// Calls AOnBinding for each top-level let/const of a block in text order; false when the scan
// fails (an open string, a "}" without "{", braces left open) or AOnBinding does.
template <typename F>
bool ScanScriptBlockLexicals(const QString &ABlockText, F &&AOnBinding)
{
  int depth = 0;
  for (qsizetype i = 0; i < ABlockText.size(); ++i) {
    const QChar c = ABlockText[i];
    if (IsScriptQuoteChar(c)) {
      i = SkipScriptString(ABlockText, i);
      if (i >= ABlockText.size())
        return false;
      continue;
    }
    if (c == u'{') {
      ++depth;
      continue;
    }
    if (c == u'}') {
      if (--depth < 0)
        return false;
      continue;
    }
    if (!IsScriptIdentifierStartChar(c))
      continue;
    const qsizetype end = ScriptIdentifierEnd(ABlockText, i);
    const qsizetype start = i;
    i = end - 1;
    if (depth != 0)
      continue;
    const QString word = ABlockText.mid(start, end - start).toLower();
    if (word != u"let" && word != u"const")
      continue;
    const qsizetype prev = PreviousScriptNonBlank(ABlockText, start);
    if ((prev >= 0 && ABlockText[prev] == u'.') || IsInsideScriptForHeader(ABlockText, int(start + 1)))
      continue;
    qsizetype nameEnd = 0;
    const QString name = ScriptIdentifierAfterBlanks(ABlockText, end, nameEnd);
    if (name.isEmpty())
      continue;
    i = nameEnd - 1;
    if (!AOnBinding(name, word == u"const" ? TSimpleEventBindingKind::sebkConst : TSimpleEventBindingKind::sebkLet))
      return false;
  }
  return depth == 0;
}

bool TScriptBlockRunner::PlanStatement(const QString &AText, int APos, TScriptStatementPlan &APlan)
{
  using K = TScriptStatementKind;
  const int pos = APos;
  auto fail = [&] {
    APlan = TScriptStatementPlan();
    APlan.Kind = K::skFail;
    return false;
  };
  auto rest = [&] {
    APlan = TScriptStatementPlan();
    APlan.Kind = K::skResidualRest;
    APlan.Text = AText.mid(pos - 1);
    return false;
  };
  const QChar c = AText[pos - 1];

  if (c == u'{') {
    int close = 0;
    if (!FindMatchingScriptBracket(AText, pos, u'{', close, u'}'))
      return rest();
    APlan.Kind = K::skBlock;
    APlan.First.Text = AText.mid(pos, close - pos - 1);
    APlan.Next = close + 1;
    return true;
  }

  if (IsKeywordAt(AText, pos, u"try")) {
    int p = pos + 3;
    auto block = [&](QString &ABody) {
      SkipScriptWhitespace(AText, p);
      int close = 0;
      if (p > AText.size() || AText[p - 1] != u'{' || !FindMatchingScriptBracket(AText, p, u'{', close, u'}'))
        return false;
      ABody = AText.mid(p, close - p - 1);
      p = close + 1;
      return true;
    };
    APlan.Kind = K::skTry;
    if (!block(APlan.First.Text))
      return fail();
    SkipScriptWhitespace(AText, p);
    if (IsKeywordAt(AText, p, u"catch")) {
      p += 5;
      SkipScriptWhitespace(AText, p);
      if (p <= AText.size() && AText[p - 1] == u'(') {
        int close = 0;
        if (!FindMatchingScriptBracket(AText, p, u'(', close, u')'))
          return fail();
        APlan.A = AText.mid(p, close - p - 1).trimmed();  // the catch name
        if (!RegExIsMatch(APlan.A, KIdentifierPattern))
          return fail();
        p = close + 1;
      }
      if (!block(APlan.Second.Text))
        return fail();
      APlan.HasSecond = true;
      SkipScriptWhitespace(AText, p);
    }
    if (IsKeywordAt(AText, p, u"finally")) {
      p += 7;
      if (!block(APlan.Third.Text))
        return fail();
      APlan.HasThird = true;
    }
    if (!APlan.HasSecond && !APlan.HasThird)
      return fail();
    APlan.Next = p;
    return true;
  }

  if (IsKeywordAt(AText, pos, u"do")) {
    int p = pos + 2;
    SkipScriptWhitespace(AText, p);
    APlan.Kind = K::skDo;
    APlan.FirstIsBlock = p <= AText.size() && AText[p - 1] == u'{';
    int next = 0;
    if (!ReadNextScriptStatement(AText, p, APlan.First.Text, next))
      return fail();
    p = next;
    SkipScriptWhitespace(AText, p);
    if (!IsKeywordAt(AText, p, u"while"))
      return fail();
    p += 5;
    SkipScriptWhitespace(AText, p);
    int close = 0;
    if (p > AText.size() || AText[p - 1] != u'(' || !FindMatchingScriptBracket(AText, p, u'(', close, u')'))
      return fail();
    APlan.A = AText.mid(p, close - p - 1);  // the condition
    p = close + 1;
    int q = p;
    SkipScriptWhitespace(AText, q);
    if (q <= AText.size() && AText[q - 1] == u';')
      p = q + 1;
    APlan.Next = p;
    return true;
  }

  if (IsKeywordAt(AText, pos, u"switch")) {
    int p = pos + 6;
    SkipScriptWhitespace(AText, p);
    int close = 0;
    if (p > AText.size() || AText[p - 1] != u'(' || !FindMatchingScriptBracket(AText, p, u'(', close, u')'))
      return fail();
    APlan.Kind = K::skSwitch;
    APlan.A = AText.mid(p, close - p - 1);  // the discriminant
    p = close + 1;
    SkipScriptWhitespace(AText, p);
    if (p > AText.size() || AText[p - 1] != u'{' || !FindMatchingScriptBracket(AText, p, u'{', close, u'}'))
      return fail();
    APlan.B = AText.mid(p, close - p - 1);  // the clauses
    APlan.Next = close + 1;
    return true;
  }

  const bool isFor = IsKeywordAt(AText, pos, u"for");
  if (isFor || IsKeywordAt(AText, pos, u"while")) {
    int p = pos + (isFor ? 3 : 5);
    SkipScriptWhitespace(AText, p);
    int close = 0;
    if (p > AText.size() || AText[p - 1] != u'(' || !FindMatchingScriptBracket(AText, p, u'(', close, u')'))
      return fail();
    const QString header = AText.mid(p, close - p - 1);
    p = close + 1;
    SkipScriptWhitespace(AText, p);
    APlan.FirstIsBlock = p <= AText.size() && AText[p - 1] == u'{';
    int next = 0;
    if (!ReadNextScriptStatement(AText, p, APlan.First.Text, next))
      return fail();
    APlan.Next = next;
    QString left, keyword, right;
    if (isFor && SplitScriptForInOfHeader(header, left, keyword, right)) {
      const TRegexMatch target = RegExMatch(left, KLoopTargetPattern);
      if (!target.Success())
        return fail();
      APlan.Kind = K::skForInOf;
      APlan.A = target.Captured(1).toLower();  // let, const, var or nothing
      APlan.B = target.Captured(2);  // the name
      APlan.C = keyword;
      APlan.Text = right;  // the source
      return true;
    }
    APlan.Kind = K::skFor;
    if (!isFor)
      APlan.B = header;
    else if (!SplitScriptForHeader(header, APlan.A, APlan.B, APlan.C))
      return fail();
    if (!APlan.A.isEmpty())
      APlan.Form = std::make_unique<TScriptSimpleForm>(ReadScriptSimpleForm(APlan.A));
    if (!APlan.C.isEmpty())
      APlan.SecondForm = std::make_unique<TScriptSimpleForm>(ReadScriptSimpleForm(APlan.C));
    const TRegexMatch lexical = RegExMatch(APlan.A, KLoopLexicalInitPattern);
    if (lexical.Success()) {
      APlan.LexicalInit = true;
      APlan.LexicalConst = lexical.Captured(1).toLower() == u"const";
      APlan.Text = lexical.Captured(2);  // the name declared
    }
    return true;
  }

  if (IsKeywordAt(AText, pos, u"if")) {
    int p = pos + 2;
    SkipScriptWhitespace(AText, p);
    int close = 0;
    int end = 0;
    bool complete = p <= AText.size() && AText[p - 1] == u'(' && FindMatchingScriptBracket(AText, p, u'(', close, u')');
    APlan.Kind = K::skIf;
    APlan.A = complete ? AText.mid(p, close - p - 1) : QString();  // the condition
    if (complete)
      complete = ReadBranch(AText, close + 1, APlan.First.Text, APlan.FirstIsBlock, end, 0);
    if (complete) {
      int q = end;
      SkipScriptWhitespace(AText, q);
      if (IsKeywordAt(AText, q, u"else")) {
        APlan.HasSecond = true;
        complete = ReadBranch(AText, q + 4, APlan.Second.Text, APlan.SecondIsBlock, end, 0);
      }
    }
    if (!complete)
      return rest();
    APlan.Text = AText.mid(pos - 1, end - pos);
    APlan.Next = end;
    return true;
  }

  APlan.Kind = K::skSimple;
  int next = 0;
  if (ReadNextScriptStatement(AText, pos, APlan.Text, next)) {
    APlan.Terminated = true;
    APlan.Next = next;
    PlanSimple(APlan);
    return true;
  }
  APlan.Text = AText.mid(pos - 1);
  PlanSimple(APlan);
  return false;
}

void TScriptBlockRunner::PlanSimple(TScriptStatementPlan &APlan)
{
  using P = TScriptStatementPlan;
  const QString &statement = APlan.Text;
  QStringView key = QStringView(statement).trimmed();
  if (key.endsWith(u';'))
    key = key.chopped(1).trimmed();
  if (key.compare(u"break", Qt::CaseInsensitive) == 0) {
    APlan.Action = P::saBreak;
    return;
  }
  if (key.compare(u"continue", Qt::CaseInsensitive) == 0) {
    APlan.Action = P::saContinue;
    return;
  }
  // A final throw without ";" is a throw too (the throw pattern allows the missing ";").
  if (StartsWithScriptWord(statement, u"throw")) {
    const TRegexMatch m = RegExMatch(statement, KThrowPattern);
    if (m.Success()) {
      APlan.A = m.Captured(1).trimmed();
      APlan.Action = APlan.A.isEmpty() ? P::saFail : P::saThrow;
      return;
    }
    if (RegExIsMatch(statement, KBareThrowPattern)) {
      APlan.Action = P::saFail;
      return;
    }
  }
  if (StartsWithScriptWord(statement, u"return")) {
    const TRegexMatch m = RegExMatch(statement, KReturnPattern);
    if (m.Success()) {
      APlan.A = m.Captured(1).trimmed();
      APlan.Action = P::saReturn;
      return;
    }
  }
  APlan.Action = P::saOther;
  APlan.Form = std::make_unique<TScriptSimpleForm>(ReadScriptSimpleForm(statement));
}

// A statement read by PlanSimple; false when the block must stop.
bool TScriptBlockRunner::RunPlannedSimple(const TScriptStatementPlan &APlan, TScriptCompletion &AResult,
                                          QString &AResidual)
{
  using P = TScriptStatementPlan;
  switch (APlan.Action) {
  case P::saBreak:
    AResult.BreakRequested = true;
    return false;
  case P::saContinue:
    AResult.ContinueRequested = true;
    return false;
  case P::saFail:
    AResult.Failed = true;
    return false;
  case P::saThrow: {
    TSimpleEventValue value;
    if (!Evaluate(APlan.A, APlan.PreparedA, value)) {
      AResult.Failed = true;
      return false;
    }
    AResult.Threw = true;
    AResult.ThrownValue = value;
    return false;
  }
  case P::saReturn: {
    TSimpleEventValue value;
    if (!APlan.A.isEmpty() && !Evaluate(APlan.A, APlan.PreparedA, value)) {
      AResult.Failed = true;
      return false;
    }
    AResult.Returned = true;
    return false;
  }
  case P::saOther: break;
  }
  bool failed = false;
  if (ExecuteScriptSimpleForm(*APlan.Form, FEventName, FEventResult, failed, FEnv)) {
    if (failed) {
      AResult.Failed = true;
      return false;
    }
    return APlan.Terminated;
  }
  if (!AppendPlanned(APlan, AResidual, AResult))
    return false;
  if (FEnv && FEnv->HadUninitializedAccess()) {
    AResult.Failed = true;
    return false;
  }
  return APlan.Terminated;
}

std::shared_ptr<TScriptBlockPlan> TScriptBlockRunner::MakePlan(const QString &AText)
{
  auto plan = std::make_shared<TScriptBlockPlan>();
  plan->TextSize = AText.size();
  plan->Complete = AText.isEmpty();
  return plan;
}

void TScriptBlockRunner::ExtendPlan(const QString &AText, TScriptBlockPlan &APlan)
{
  int pos = APlan.NextPos;
  SkipScriptWhitespace(AText, pos);
  TScriptStatementPlan &s = *APlan.Statements.emplace_back(std::make_unique<TScriptStatementPlan>());
  if (pos > AText.size() || !PlanStatement(AText, pos, s))
    APlan.Complete = true;  // only blanks were left (skEnd), or the block ends with this one
  else {
    APlan.NextPos = s.Next;
    APlan.Complete = s.Next > AText.size();
  }
  if (APlan.Kept) {
    TScriptPlanCacheData &cache = GScriptPlanCache;
    cache.Chars += ScriptStatementChars(s);
    // Plans in use stay alive with their runs.
    if (cache.Chars > KScriptPlanMaxChars)
      cache.Clear();
  }
}

TScriptBlockPlan *TScriptBlockRunner::PlanFor(const QString &AText, std::shared_ptr<TScriptBlockPlan> *ASlot,
                                              std::shared_ptr<TScriptBlockPlan> &AHolder)
{
  if (!IsScriptExpressionCacheEnabled()) {
    if (!GScriptPlanCache.Roots.isEmpty())
      GScriptPlanCache.Clear();
    AHolder = MakePlan(AText);
    return AHolder.get();
  }
  // Held by the statement the slot belongs to, for as long as the run holds the plan above it
  // (no copy of the pointer: its count is changed by locked instructions, at every nested run).
  if (ASlot && *ASlot)
    return ASlot->get();
  const bool root = ASlot == nullptr;
  if (root) {
    if (AText.size() > KScriptPlanMaxTextLength) {
      AHolder = MakePlan(AText);
      return AHolder.get();
    }
    TScriptPlanCacheData &cache = GScriptPlanCache;
    for (int i = 0; i < TScriptPlanCacheData::KLastSlots; ++i)
      if (cache.LastPlan[i] && cache.LastText[i].size() == AText.size() && cache.LastText[i].constData() == AText.constData()) {
        AHolder = cache.LastPlan[i];
        return AHolder.get();
      }
    if (auto found = cache.Roots.value(AText)) {
      // Remembered by its buffer only when the text holds one of its own: a raw text's buffer
      // could be freed and reused for another text of the same length.
      if (const_cast<QString &>(AText).data_ptr().d_ptr() != nullptr) {
        const int slot = cache.NextLast;
        cache.NextLast = (slot + 1) % TScriptPlanCacheData::KLastSlots;
        cache.LastText[slot] = AText;
        cache.LastPlan[slot] = found;
      }
      AHolder = std::move(found);
      return AHolder.get();
    }
  }
  auto plan = MakePlan(AText);
  TScriptPlanCacheData &cache = GScriptPlanCache;
  plan->Kept = true;
  if (root) {
    if (cache.Chars + AText.size() > KScriptPlanMaxChars || cache.Roots.size() >= KScriptPlanMaxEntries)
      cache.Clear();
    cache.Chars += AText.size();
    cache.Roots.insert(AText, plan);
    AHolder = std::move(plan);
    return AHolder.get();
  }
  *ASlot = std::move(plan);
  return ASlot->get();
}

// PredeclareScriptBlockLexicals of the clauses' joined bodies, from the names read once.
bool TScriptBlockRunner::PredeclareSwitchLexicals(TScriptSwitchReading &AReading)
{
  if (!FEnv)
    return false;
  if (!AReading.LexicalsRead) {
    AReading.LexicalsOk =
        ScanScriptBlockLexicals(AReading.AllBodies, [&](const QString &AName, TSimpleEventBindingKind AKind) {
          AReading.Lexicals.emplace_back(AName, AKind);
          return true;
        });
    AReading.LexicalsRead = true;
  }
  for (const auto &[name, kind] : AReading.Lexicals)
    if (!FEnv->PredeclareBinding(name, kind))
      return false;
  return AReading.LexicalsOk;
}

bool TScriptBlockRunner::PredeclarePlanLexicals(const QString &AText, TScriptBlockPlan &APlan)
{
  if (!FEnv)
    return false;
  if (!APlan.LexicalsRead) {
    APlan.LexicalsOk = ScanScriptBlockLexicals(AText, [&](const QString &AName, TSimpleEventBindingKind AKind) {
      APlan.Lexicals.emplace_back(AName, AKind);
      return true;
    });
    APlan.LexicalsRead = true;
  }
  for (const auto &[name, kind] : APlan.Lexicals)
    if (!FEnv->PredeclareBinding(name, kind))
      return false;
  return APlan.LexicalsOk;
}

void TScriptBlockRunner::Run(const QString &AText, int ADepth, bool ANewScope, TScriptCompletion &AResult,
                             QString &AResidual, std::shared_ptr<TScriptBlockPlan> *ASlot)
{
  AResult = TScriptCompletion();
  if (AText.isEmpty() || ADepth >= KScriptMaxBlockDepth) {
    Append(AText, AResidual, AResult);
    return;
  }
  // Every iteration of a loop reads its body again.
  if (!TakeScriptSteps(AText.size() / KScriptCharsPerStep)) {
    AResult.Failed = true;
    return;
  }
  std::shared_ptr<TScriptBlockPlan> holder;
  TScriptBlockPlan *const plan = PlanFor(AText, ASlot, holder);
  TScriptScopeGuard blockScope;
  if (ANewScope) {
    blockScope.Enter(FEnv);
    if (!PredeclarePlanLexicals(AText, *plan)) {
      AResult.Failed = true;
      return;
    }
  }
  // A nested run: its residual is appended here.
  auto nested = [&](TScriptNestedText &AInner, bool ANewInnerScope, TScriptCompletion &AInnerResult) {
    Run(AInner.Text, ADepth + 1, ANewInnerScope, AInnerResult, AResidual, &AInner.Plan);
  };
  auto fail = [&] { AResult.Failed = true; };
  using K = TScriptStatementKind;

  for (size_t index = 0;; ++index) {
    if (index == plan->Statements.size() && plan->Complete)
      return;
    if (FEnv)
      FEnv->ClearAccessError();
    if (!TakeScriptSteps(KScriptStatementSteps)) {
      fail();
      return;
    }
    if (index == plan->Statements.size())
      ExtendPlan(AText, *plan);
    TScriptStatementPlan &s = *plan->Statements[index];
    switch (s.Kind) {
    case K::skEnd:
      return;
    case K::skFail:
      return fail();
    case K::skResidualRest:
      Append(s.Text, AResidual, AResult);
      return;

    case K::skBlock: {
      TScriptCompletion inner;
      nested(s.First, true, inner);
      if (inner.Any()) {
        AResult = inner;
        return;
      }
      break;
    }

    case K::skTry: {
      TScriptCompletion current;
      nested(s.First, true, current);
      if (current.Threw && s.HasSecond) {
        const TSimpleEventValue thrown = current.ThrownValue.value_or(TSimpleEventValue());
        const QString &catchName = s.A;
        if (!catchName.isEmpty()) {
          TScriptScopeGuard catchScope;
          catchScope.Enter(FEnv);
          if (FEnv && FEnv->PredeclareBinding(catchName, TSimpleEventBindingKind::sebkLet) &&
              FEnv->DeclareBinding(catchName, thrown, TSimpleEventBindingKind::sebkLet, true) &&
              PredeclareScriptBlockLexicals(s.Second.Text, FEnv))
            nested(s.Second, false, current);
          else {
            current = TScriptCompletion();
            current.Failed = true;
          }
        } else
          nested(s.Second, true, current);
      }
      if (s.HasThird) {
        TScriptCompletion fin;
        nested(s.Third, true, fin);
        if (fin.Any())
          current = fin;
      }
      if (current.Any()) {
        AResult = current;
        return;
      }
      break;
    }

    case K::skDo:
      for (;;) {
        if (!TakeLoopUnit())
          return fail();
        TScriptCompletion inner;
        nested(s.First, s.FirstIsBlock, inner);
        if (inner.Stops()) {
          AResult = inner;
          return;
        }
        if (inner.BreakRequested)
          break;
        bool again = false;
        if (!Condition(s.A, again, &s.PreparedA))
          return fail();
        if (!again)
          break;
      }
      break;

    case K::skSwitch: {
      if (!s.Switch) {
        s.Switch = std::make_unique<TScriptSwitchReading>();
        ReadSwitchClauses(s.B, *s.Switch);
        if (plan->Kept) {
          TScriptPlanCacheData &cache = GScriptPlanCache;
          cache.Chars += s.Switch->Chars();
          // Plans in use stay alive with their runs.
          if (cache.Chars > KScriptPlanMaxChars)
            cache.Clear();
        }
      }
      QString all, selected;
      if (!SelectSwitchClauses(s.A, *s.Switch, all, selected))
        return fail();
      TScriptCompletion inner;
      {
        TScriptScopeGuard switchScope;
        switchScope.Enter(FEnv);
        if (!PredeclareSwitchLexicals(*s.Switch))
          return fail();
        // The clauses chosen can differ between runs: their plan is kept by their text.
        Run(selected, ADepth + 1, false, inner, AResidual, nullptr);
      }
      if (inner.Stops() || inner.ContinueRequested) {
        AResult = inner;
        return;
      }
      break;
    }

    case K::skForInOf: {
      const QString &kind = s.A;
      const QString &name = s.B;
      QList<TSimpleEventValue> values;
      if (!CollectLoopValues(s.Text, s.C, values))
        return fail();
      bool broke = false;
      for (const TSimpleEventValue &value : values) {
        if (!TakeLoopUnit())
          return fail();
        TScriptScopeGuard iterationScope;
        bool bound = FEnv != nullptr;
        if (bound && (kind == u"let" || kind == u"const")) {
          const auto k = kind == u"let" ? TSimpleEventBindingKind::sebkLet : TSimpleEventBindingKind::sebkConst;
          iterationScope.Enter(FEnv);
          bound = FEnv->PredeclareBinding(name, k) && FEnv->DeclareBinding(name, value, k, true);
        } else if (bound && kind == u"var")
          bound = FEnv->DeclareBinding(name, value, TSimpleEventBindingKind::sebkVar, true);
        else if (bound)
          bound = FEnv->Assign(name, value, false);
        if (!bound)
          return fail();
        TScriptCompletion inner;
        nested(s.First, s.FirstIsBlock, inner);
        if (inner.Stops()) {
          AResult = inner;
          return;
        }
        if (inner.BreakRequested)
          broke = true;
        if (broke)
          break;
      }
      break;
    }

    case K::skFor: {
      const QString &init = s.A, &condition = s.B, &update = s.C;
      TScriptScopeGuard loopScope;
      if (s.LexicalInit) {
        loopScope.Enter(FEnv);
        const auto k = s.LexicalConst ? TSimpleEventBindingKind::sebkConst : TSimpleEventBindingKind::sebkLet;
        if (!FEnv || !FEnv->PredeclareBinding(s.Text, k))
          return fail();
      }
      bool failed = false;
      if (!init.isEmpty() && (!ExecuteScriptSimpleForm(*s.Form, FEventName, FEventResult, failed, FEnv) || failed))
        return fail();
      const bool hasCondition = !condition.trimmed().isEmpty();
      for (;;) {
        bool go = true;
        if (hasCondition && !Condition(condition, go, &s.PreparedB))
          return fail();
        if (!go)
          break;
        if (!TakeLoopUnit())
          return fail();
        TScriptCompletion inner;
        nested(s.First, s.FirstIsBlock, inner);
        if (inner.Stops()) {
          AResult = inner;
          return;
        }
        if (inner.BreakRequested)
          break;
        if (!update.isEmpty() &&
            (!ExecuteScriptSimpleForm(*s.SecondForm, FEventName, FEventResult, failed, FEnv) || failed))
          return fail();
      }
      break;
    }

    case K::skIf: {
      bool chosen = false;
      if (Condition(s.A, chosen, &s.PreparedA)) {
        TScriptCompletion inner;
        if (chosen)
          nested(s.First, s.FirstIsBlock, inner);
        else if (s.HasSecond)
          nested(s.Second, s.SecondIsBlock, inner);
        if (inner.Any()) {
          AResult = inner;
          return;
        }
      } else if (FEnv && FEnv->HadUninitializedAccess())
        return fail();
      else if (!Append(s.Text, AResidual, AResult))
        return;
      break;
    }

    case K::skSimple:
      if (!RunPlannedSimple(s, AResult, AResidual) || !s.Terminated)
        return;
      break;
    }
  }
}

} // namespace

void SkipScriptWhitespace(const QString &AText, int &APosition)
{
  while (APosition >= 1 && APosition <= AText.size() && IsScriptBlank(AText[APosition - 1]))
    ++APosition;
}

bool ReadNextScriptStatement(const QString &ABody, int AStart, QString &AStatement, int &ANext)
{
  AStatement.clear();
  ANext = AStart;
  int pos = AStart;
  SkipScriptWhitespace(ABody, pos);
  if (pos < 1 || pos > ABody.size())
    return false;
  if (ABody[pos - 1] == u'{') {
    int close = 0;
    if (!FindMatchingScriptBracket(ABody, pos, u'{', close, u'}'))
      return false;
    AStatement = ABody.mid(pos, close - pos - 1);
    ANext = close + 1;
    return true;
  }
  int depth = 0;
  for (qsizetype i = pos - 1; i < ABody.size(); ++i) {
    const QChar c = ABody[i];
    if (IsScriptQuoteChar(c)) {
      i = SkipScriptString(ABody, i);
      continue;
    }
    if (c == u'/' && i + 1 < ABody.size() && ABody[i + 1] == u'/') {
      while (i < ABody.size() && ABody[i] != u'\r' && ABody[i] != u'\n')
        ++i;
      continue;
    }
    if (c == u'/' && i + 1 < ABody.size() && ABody[i + 1] == u'*') {
      const qsizetype end = ABody.indexOf(QStringLiteral("*/"), i + 2);
      if (end < 0)
        return false;
      i = end + 1;
      continue;
    }
    if (c == u'(')
      ++depth;
    else if (c == u')')
      --depth;
    else if (c == u';' && depth == 0) {
      AStatement = ABody.mid(pos - 1, i - pos + 2);
      ANext = int(i + 2);
      return true;
    }
  }
  return false;
}

bool IsInsideScriptForHeader(const QString &AText, int APosition)
{
  const qsizetype open = PreviousScriptNonBlank(AText, APosition - 1);
  if (open < 0 || AText[open] != u'(')
    return false;
  const qsizetype wordEnd = PreviousScriptNonBlank(AText, open) + 1;
  qsizetype wordStart = wordEnd;
  while (wordStart > 0 && IsScriptIdentifierPartChar(AText[wordStart - 1]))
    --wordStart;
  return ScriptSameText(QStringView(AText).mid(wordStart, wordEnd - wordStart), u"for");
}

namespace {

// The body's top-level bindings in the order they are declared; false when the pre-scan rejects
// the body. Depends on nothing but the text.
struct TScriptBodyBindings {
  bool Ok = false;
  std::vector<std::pair<QString, TSimpleEventBindingKind>> Bindings;
};

bool ScanScriptBindings(const QString &ABody, TScriptBodyBindings &AOut)
{
  std::vector<QHash<QString, TSimpleEventBindingKind>> lexical(1);
  std::vector<QSet<QString>> vars(1);
  QStringList lexicalOrder;  // top-level names in text order
  for (qsizetype i = 0; i < ABody.size(); ++i) {
    const QChar c = ABody[i];
    if (IsScriptQuoteChar(c)) {
      i = SkipScriptString(ABody, i);
      if (i >= ABody.size())
        return false;
      continue;
    }
    if (c == u'{') {
      lexical.emplace_back();
      vars.emplace_back();
      continue;
    }
    if (c == u'}') {
      if (lexical.size() == 1)
        return false;
      lexical.pop_back();
      vars.pop_back();
      continue;
    }
    if (!IsScriptIdentifierStartChar(c))
      continue;
    const qsizetype end = ScriptIdentifierEnd(ABody, i);
    const QString word = ABody.mid(i, end - i).toLower();
    const qsizetype start = i;
    i = end - 1;
    const bool isLet = word == u"let", isConst = word == u"const", isVar = word == u"var";
    if (!isLet && !isConst && !isVar)
      continue;
    const qsizetype prev = PreviousScriptNonBlank(ABody, start);
    if (prev >= 0 && ABody[prev] == u'.')
      continue;
    if (!isVar && IsInsideScriptForHeader(ABody, int(start + 1)))
      continue;
    qsizetype nameEnd = 0;
    const QString name = ScriptIdentifierAfterBlanks(ABody, end, nameEnd);
    if (name.isEmpty())
      continue;
    i = nameEnd - 1;
    if (isVar) {
      for (size_t level = 0; level < lexical.size(); ++level) {
        if (lexical[level].contains(name))
          return false;
        vars[level].insert(name);
      }
      continue;
    }
    if (isConst) {
      qsizetype p = nameEnd;
      while (p < ABody.size() && IsScriptBlank(ABody[p]))
        ++p;
      if (p >= ABody.size() || ABody[p] != u'=')
        return false;
    }
    if (lexical.back().contains(name) || vars.back().contains(name))
      return false;
    lexical.back().insert(name, isConst ? TSimpleEventBindingKind::sebkConst : TSimpleEventBindingKind::sebkLet);
    if (lexical.size() == 1)
      lexicalOrder << name;
  }
  if (lexical.size() != 1)
    return false;
  for (const QString &name : lexicalOrder)
    AOut.Bindings.emplace_back(name, lexical[0].value(name));
  for (const QString &name : vars[0])
    AOut.Bindings.emplace_back(name, TSimpleEventBindingKind::sebkVar);
  AOut.Ok = true;
  return true;
}

// Pre-scans of listener bodies, kept per thread like the parsed expressions (a body runs at
// every dispatch of its event): bounded in entries and characters, starting over when full.
constexpr int KScriptBodyScanMaxEntries = 256;
constexpr qsizetype KScriptBodyScanMaxChars = 1 << 20;
constexpr qsizetype KScriptBodyScanMaxTextLength = 64 * 1024;

struct TScriptBodyScanCache {
  QHash<QString, std::shared_ptr<const TScriptBodyBindings>> Entries;
  qsizetype Chars = 0;
  // The body found last, recognised by its buffer (held here, so it can be neither changed nor
  // reused while it is): a listener dispatched again hands over the same text, and hashing a
  // body of some kilobytes at every run showed.
  QString LastText;
  std::shared_ptr<const TScriptBodyBindings> LastScan;
  void Clear()
  {
    Entries.clear();
    Chars = 0;
    LastText.clear();
    LastScan.reset();
  }
};

thread_local TScriptBodyScanCache GBodyScanCache;

} // namespace

bool PredeclareScriptBindings(const QString &ABody, TSimpleEventEnvironment *AVariables)
{
  if (!AVariables)
    return false;
  TScriptBodyScanCache &cache = GBodyScanCache;
  const bool keep = IsScriptExpressionCacheEnabled() && ABody.size() <= KScriptBodyScanMaxTextLength;
  if (!IsScriptExpressionCacheEnabled() && !cache.Entries.isEmpty())
    cache.Clear();
  // Only a text with a buffer of its own is remembered (raw data carries none to hold).
  const bool owned = const_cast<QString &>(ABody).data_ptr().d_ptr() != nullptr;
  std::shared_ptr<const TScriptBodyBindings> scan;
  if (keep && cache.LastScan && cache.LastText.size() == ABody.size() && cache.LastText.constData() == ABody.constData())
    scan = cache.LastScan;
  else if (keep && (scan = cache.Entries.value(ABody)) && owned) {
    cache.LastText = ABody;
    cache.LastScan = scan;
  }
  if (!scan) {
    auto fresh = std::make_shared<TScriptBodyBindings>();
    if (!ScanScriptBindings(ABody, *fresh))
      fresh->Bindings.clear();
    if (keep) {
      if (cache.Entries.size() >= KScriptBodyScanMaxEntries || cache.Chars + ABody.size() > KScriptBodyScanMaxChars)
        cache.Clear();
      cache.Entries.insert(ABody, fresh);
      cache.Chars += ABody.size();
      if (owned) {
        cache.LastText = ABody;
        cache.LastScan = fresh;
      }
    }
    scan = std::move(fresh);
  }
  if (!scan->Ok)
    return false;
  for (const auto &[name, kind] : scan->Bindings)
    if (!AVariables->PredeclareBinding(name, kind))
      return false;
  return true;
}


bool PredeclareScriptBlockLexicals(const QString &ABlockText, TSimpleEventEnvironment *AVariables)
{
  if (!AVariables)
    return false;
  return ScanScriptBlockLexicals(ABlockText, [&](const QString &AName, TSimpleEventBindingKind AKind) {
    return AVariables->PredeclareBinding(AName, AKind);
  });
}

namespace {

// \s of the patterns: space, tab, LF, VT, FF, CR.
bool IsPatternSpace(QChar AChar)
{
  const char16_t c = AChar.unicode();
  return c == u' ' || (c >= u'\t' && c <= u'\r');
}

qsizetype SkipPatternSpace(QStringView AText, qsizetype APos)
{
  while (APos < AText.size() && IsPatternSpace(AText[APos]))
    ++APos;
  return APos;
}

// The end of the name starting at APos, or -1 when none starts there.
qsizetype PatternNameEnd(QStringView AText, qsizetype APos)
{
  if (APos >= AText.size() || !IsScriptIdentifierStartChar(AText[APos]))
    return -1;
  qsizetype e = APos + 1;
  while (e < AText.size() && IsScriptIdentifierPartChar(AText[e]))
    ++e;
  return e;
}

// The start of the tail "\s*;?\s*$" of the text: everything from there on is that tail.
qsizetype PatternTailStart(QStringView AText)
{
  qsizetype e = AText.size();
  while (e > 0 && IsPatternSpace(AText[e - 1]))
    --e;
  if (e > 0 && AText[e - 1] == u';') {
    --e;
    while (e > 0 && IsPatternSpace(AText[e - 1]))
      --e;
  }
  return e;
}

// "(.*?)\s*;?\s*$" from APos: the lazy value stops where the longest possible tail starts.
QString PatternLazyValue(QStringView AText, qsizetype APos)
{
  const qsizetype tail = PatternTailStart(AText);
  return tail > APos ? AText.mid(APos, tail - APos).toString() : QString();
}

bool IsIncrementOperatorAt(QStringView AText, qsizetype APos)
{
  return APos + 1 < AText.size() && AText[APos] == AText[APos + 1] && (AText[APos] == u'+' || AText[APos] == u'-');
}

} // namespace

bool MatchScriptIncrement(QStringView AText, TScriptSimpleStatementParts &AParts)
{
  AParts = TScriptSimpleStatementParts();
  qsizetype p = SkipPatternSpace(AText, 0);
  if (IsIncrementOperatorAt(AText, p)) {
    AParts.Prefix = AText.mid(p, 2).toString();
    p = SkipPatternSpace(AText, p + 2);
  }
  const qsizetype nameEnd = PatternNameEnd(AText, p);
  if (nameEnd < 0)
    return false;
  AParts.Name = AText.mid(p, nameEnd - p).toString();
  p = SkipPatternSpace(AText, nameEnd);
  if (IsIncrementOperatorAt(AText, p)) {
    AParts.Operator = AText.mid(p, 2).toString();
    p += 2;
  }
  return p >= PatternTailStart(AText);
}

bool MatchScriptDeclaration(QStringView AText, TScriptSimpleStatementParts &AParts)
{
  AParts = TScriptSimpleStatementParts();
  qsizetype p = SkipPatternSpace(AText, 0);
  qsizetype keywordEnd = -1;
  for (QStringView keyword : {QStringView(u"let"), QStringView(u"const"), QStringView(u"var")})
    if (AText.mid(p).startsWith(keyword, Qt::CaseInsensitive)) {
      keywordEnd = p + keyword.size();
      break;
    }
  if (keywordEnd < 0 || keywordEnd >= AText.size() || !IsPatternSpace(AText[keywordEnd]))
    return false;
  AParts.Keyword = AText.mid(p, keywordEnd - p).toString();
  p = SkipPatternSpace(AText, keywordEnd);
  const qsizetype nameEnd = PatternNameEnd(AText, p);
  if (nameEnd < 0)
    return false;
  AParts.Name = AText.mid(p, nameEnd - p).toString();
  p = SkipPatternSpace(AText, nameEnd);
  if (p < AText.size() && AText[p] == u'=') {
    AParts.HasValue = true;
    AParts.Value = PatternLazyValue(AText, SkipPatternSpace(AText, p + 1));
    return true;
  }
  return p >= PatternTailStart(AText);
}

bool MatchScriptAssignment(QStringView AText, TScriptSimpleStatementParts &AParts)
{
  AParts = TScriptSimpleStatementParts();
  qsizetype p = SkipPatternSpace(AText, 0);
  const qsizetype nameEnd = PatternNameEnd(AText, p);
  if (nameEnd < 0)
    return false;
  AParts.Name = AText.mid(p, nameEnd - p).toString();
  p = SkipPatternSpace(AText, nameEnd);
  if (p >= AText.size())
    return false;
  const QChar c = AText[p];
  if (p + 1 < AText.size() && AText[p + 1] == u'=' &&
      (c == u'+' || c == u'-' || c == u'*' || c == u'/' || c == u'%')) {
    AParts.Operator = AText.mid(p, 2).toString();
    p += 2;
  } else if (c == u'=') {
    AParts.Operator = QStringLiteral("=");
    ++p;
  } else
    return false;
  AParts.HasValue = true;
  AParts.Value = PatternLazyValue(AText, SkipPatternSpace(AText, p));
  return true;
}

bool ExecuteSimpleScriptStatement(const QString &AStatement, const QString &AEventName,
                                  const THtmlViewerDomEventResult &AEventResult, bool &AFailed,
                                  TSimpleEventEnvironment *AVariables)
{
  AFailed = false;
  if (!AVariables)
    return false;
  return ExecuteScriptSimpleForm(ReadScriptSimpleForm(AStatement), AEventName, AEventResult, AFailed, AVariables);
}

TScriptSimpleForm ReadScriptSimpleForm(const QString &AStatement)
{
  TScriptSimpleForm form;
  // Necessary conditions of the three patterns, tested before them: an increment needs "++" or
  // "--", a declaration its keyword first, an assignment an "=". Everything else falls through.
  const bool mayIncrement = AStatement.contains(QStringLiteral("++")) || AStatement.contains(QStringLiteral("--"));
  const bool mayDeclare = StartsWithScriptWord(AStatement, u"let") || StartsWithScriptWord(AStatement, u"const") ||
                          StartsWithScriptWord(AStatement, u"var");
  const bool mayAssign = AStatement.contains(u'=');
  if (!mayIncrement && !mayDeclare && !mayAssign)
    return form;
  TScriptSimpleStatementParts &m = form.Parts;
  if (mayIncrement && MatchScriptIncrement(AStatement, m) && (!m.Prefix.isEmpty() || !m.Operator.isEmpty())) {
    form.Kind = !m.Prefix.isEmpty() && !m.Operator.isEmpty() ? TScriptSimpleForm::sfDoubleIncrement
                                                             : TScriptSimpleForm::sfIncrement;
    form.Increment = (m.Prefix.isEmpty() ? m.Operator : m.Prefix) == u"++";
    return form;
  }
  m = TScriptSimpleStatementParts();
  if (mayDeclare && MatchScriptDeclaration(AStatement, m)) {
    form.Kind = TScriptSimpleForm::sfDeclaration;
    form.Value = m.HasValue ? m.Value.trimmed() : QString();
    const QString keyword = m.Keyword.toLower();
    form.Binding = keyword == u"const" ? TSimpleEventBindingKind::sebkConst
                   : keyword == u"let" ? TSimpleEventBindingKind::sebkLet
                                       : TSimpleEventBindingKind::sebkVar;
    return form;
  }
  m = TScriptSimpleStatementParts();
  if (mayAssign && MatchScriptAssignment(AStatement, m)) {
    form.Kind = TScriptSimpleForm::sfAssignment;
    form.Value = m.Value.trimmed();
    form.PlainAssignment = m.Operator == u"=";
    return form;
  }
  form.Parts = TScriptSimpleStatementParts();
  return form;
}

bool ExecuteScriptSimpleForm(const TScriptSimpleForm &AForm, const QString &AEventName,
                             const THtmlViewerDomEventResult &AEventResult, bool &AFailed,
                             TSimpleEventEnvironment *AVariables)
{
  AFailed = false;
  if (!AVariables || AForm.Kind == TScriptSimpleForm::sfNone)
    return false;
  const TScriptSimpleStatementParts &m = AForm.Parts;
  switch (AForm.Kind) {
  case TScriptSimpleForm::sfDoubleIncrement:
    AFailed = true;
    return true;
  case TScriptSimpleForm::sfIncrement: {
    double number = 0;
    // The binding read in place when it holds a value (else TryGetValue reads it and sets the
    // flag of a touch in the temporal dead zone).
    const TSimpleEventValue *current = AVariables->PeekValue(m.Name, AForm.Slot);
    TSimpleEventValue value;
    if ((!current && !AVariables->TryGetValue(m.Name, value, AForm.Slot)) ||
        !TryScriptValueToNumber(current ? *current : value, number) ||
        !AVariables->Assign(m.Name, MakeScriptNumber(AForm.Increment ? number + 1 : number - 1), false, AForm.Slot))
      AFailed = true;
    return true;
  }
  case TScriptSimpleForm::sfDeclaration: {
    TSimpleEventValue value;
    if (m.HasValue) {
      if (AForm.Value.isEmpty() ||
          !EvaluateScriptExpression(AForm.Value, AForm.Prepared, AEventName, AEventResult, value, AVariables)) {
        AFailed = true;
        return true;
      }
    }
    if (!AVariables->DeclareBinding(m.Name, value, AForm.Binding, m.HasValue))
      AFailed = true;
    return true;
  }
  case TScriptSimpleForm::sfAssignment: {
    TSimpleEventValue value;
    if (!EvaluateScriptExpression(AForm.Value, AForm.Prepared, AEventName, AEventResult, value, AVariables)) {
      AFailed = true;
      return true;
    }
    if (AForm.PlainAssignment) {
      AFailed = !AVariables->Assign(m.Name, std::move(value), true, AForm.Slot);
      return true;
    }
    TSimpleEventValue currentRead, result;
    const TSimpleEventValue *current = AVariables->PeekValue(m.Name, AForm.Slot);
    AFailed = (!current && !AVariables->TryGetValue(m.Name, currentRead, AForm.Slot)) ||
              !ApplyScriptArithmetic(current ? *current : currentRead, value, QStringView(m.Operator).left(1), result) ||
              !AVariables->Assign(m.Name, std::move(result), false, AForm.Slot);
    return true;
  }
  default: return false;
  }
}

namespace {

// Shared walk of the for-header splitters: counters below 0 give -1, an open string 1.
template <typename F> int WalkScriptHeader(const QString &AHeader, F &&AAtDepthZero)
{
  int paren = 0, bracket = 0, brace = 0;
  for (qsizetype i = 0; i < AHeader.size(); ++i) {
    const QChar c = AHeader[i];
    if (IsScriptQuoteChar(c)) {
      i = SkipScriptString(AHeader, i);
      if (i >= AHeader.size())
        return 1;
      continue;
    }
    switch (c.unicode()) {
    case u'(': ++paren; continue;
    case u')': if (--paren < 0) return -1; continue;
    case u'[': ++bracket; continue;
    case u']': if (--bracket < 0) return -1; continue;
    case u'{': ++brace; continue;
    case u'}': if (--brace < 0) return -1; continue;
    default: break;
    }
    if (paren == 0 && bracket == 0 && brace == 0) {
      const qsizetype r = AAtDepthZero(i);
      if (r < 0)
        return -1;
      i = r;
    }
  }
  return (paren || bracket || brace) ? 1 : 0;
}

} // namespace

bool SplitScriptForHeader(const QString &AHeader, QString &AInit, QString &ACondition, QString &AUpdate)
{
  AInit.clear();
  ACondition.clear();
  AUpdate.clear();
  QList<qsizetype> semicolons;
  const int state = WalkScriptHeader(AHeader, [&](qsizetype i) -> qsizetype {
    if (AHeader[i] == u';') {
      if (semicolons.size() == 2)
        return -1;
      semicolons.append(i);
    }
    return i;
  });
  if (state != 0 || semicolons.size() != 2)
    return false;
  AInit = AHeader.left(semicolons[0]).trimmed();
  ACondition = AHeader.mid(semicolons[0] + 1, semicolons[1] - semicolons[0] - 1).trimmed();
  AUpdate = AHeader.mid(semicolons[1] + 1).trimmed();
  return true;
}

bool SplitScriptForInOfHeader(const QString &AHeader, QString &ALeft, QString &AKeyword, QString &ARight)
{
  ALeft.clear();
  AKeyword.clear();
  ARight.clear();
  qsizetype keywordStart = -1, keywordEnd = -1;
  const int state = WalkScriptHeader(AHeader, [&](qsizetype i) -> qsizetype {
    const QChar c = AHeader[i];
    if (c == u';')
      return -1;
    if (!IsScriptIdentifierStartChar(c) || (i > 0 && IsScriptIdentifierPartChar(AHeader[i - 1])))
      return i;
    const qsizetype end = ScriptIdentifierEnd(AHeader, i);
    const QString word = AHeader.mid(i, end - i).toLower();
    if (word == u"in" || word == u"of") {
      if (keywordStart >= 0)
        return -1;
      keywordStart = i;
      keywordEnd = end;
      AKeyword = word;
    }
    return end - 1;
  });
  if (state != 0 || keywordStart < 0)
    return false;
  ALeft = AHeader.left(keywordStart).trimmed();
  ARight = AHeader.mid(keywordEnd).trimmed();
  return !ALeft.isEmpty() && !ARight.isEmpty();
}

namespace {

// InlineScriptVariableValues writing onto the end of AOut (the residual text grows in place
// instead of through a copy per statement); AMaxLength counts what is added here. Runs of
// characters that need no lookup go over at once, cut where the character loop would stop.
void AppendScriptInlinedText(const QString &AExpressionText, TSimpleEventEnvironment *AVariables,
                             qsizetype AMaxLength, QString &AOut)
{
  if (AExpressionText.isEmpty() || !AVariables) {
    AOut += AExpressionText;
    return;
  }
  if (!TakeScriptSteps(1 + AExpressionText.size() / KScriptCharsPerStep))
    return;
  const qsizetype base = AOut.size();
  if (base == 0)  // a growing text keeps its own growth (an exact reserve at each call would copy it)
    AOut.reserve(AExpressionText.size());
  const QStringView text(AExpressionText);
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const qsizetype added = AOut.size() - base;
    if (AMaxLength >= 0 && added > AMaxLength)
      break;
    const QChar c = text[i];
    if (IsScriptQuoteChar(c)) {
      const qsizetype end = SkipScriptString(AExpressionText, i);
      AOut += text.mid(i, end - i + 1);
      i = end;
      continue;
    }
    if (!IsScriptIdentifierStartChar(c)) {
      qsizetype j = i + 1;
      while (j < n && !IsScriptQuoteChar(text[j]) && !IsScriptIdentifierStartChar(text[j]))
        ++j;
      qsizetype count = j - i;
      if (AMaxLength >= 0)
        count = std::min(count, AMaxLength + 1 - added);
      AOut += text.mid(i, count);
      i += count - 1;
      continue;
    }
    const qsizetype end = ScriptIdentifierEnd(AExpressionText, i);
    const QStringView name = text.mid(i, end - i);
    const qsizetype prev = PreviousScriptNonBlank(AExpressionText, i);
    TSimpleEventValue value;
    if ((prev < 0 || text[prev] != u'.') && AVariables->TryGetValue(name, value)) {
      const QString literal = ScriptValueToSourceLiteral(value);
      if (!TakeScriptSteps(literal.size() / KScriptCharsPerStep))
        break;
      AOut += literal;
    } else
      AOut += name;
    i = end - 1;
  }
}

} // namespace

TScriptInlinePlan PlanScriptInlinedText(const QString &AText)
{
  // The pieces AppendScriptInlinedText walks through, found the way it finds them.
  TScriptInlinePlan plan;
  const QStringView text(AText);
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    TScriptInlinePiece piece;
    piece.Start = i;
    const QChar c = text[i];
    if (IsScriptQuoteChar(c)) {
      const qsizetype end = SkipScriptString(AText, i);
      piece.Kind = TScriptInlinePiece::ipString;
      piece.Length = std::min(end - i + 1, n - i);
      i = end;
    } else if (!IsScriptIdentifierStartChar(c)) {
      qsizetype j = i + 1;
      while (j < n && !IsScriptQuoteChar(text[j]) && !IsScriptIdentifierStartChar(text[j]))
        ++j;
      piece.Kind = TScriptInlinePiece::ipRun;
      piece.Length = j - i;
      i = j - 1;
    } else {
      const qsizetype end = ScriptIdentifierEnd(AText, i);
      const qsizetype prev = PreviousScriptNonBlank(AText, i);
      piece.Kind = prev >= 0 && text[prev] == u'.' ? TScriptInlinePiece::ipMember : TScriptInlinePiece::ipName;
      piece.Length = end - i;
      i = end - 1;
    }
    plan.push_back(piece);
  }
  return plan;
}

void AppendPlannedScriptInlinedText(const QString &AText, const TScriptInlinePlan &APlan,
                                    TSimpleEventEnvironment *AVariables, qsizetype AMaxLength, QString &AOut)
{
  if (AText.isEmpty() || !AVariables) {
    AOut += AText;
    return;
  }
  if (!TakeScriptSteps(1 + AText.size() / KScriptCharsPerStep))
    return;
  const qsizetype base = AOut.size();
  if (base == 0)
    AOut.reserve(AText.size());
  const QStringView text(AText);
  for (const TScriptInlinePiece &piece : APlan) {
    const qsizetype added = AOut.size() - base;
    if (AMaxLength >= 0 && added > AMaxLength)
      break;
    const QStringView part = text.mid(piece.Start, piece.Length);
    switch (piece.Kind) {
    case TScriptInlinePiece::ipRun:
      AOut += AMaxLength >= 0 ? part.left(std::min(piece.Length, AMaxLength + 1 - added)) : part;
      break;
    case TScriptInlinePiece::ipName: {
      TSimpleEventValue value;
      if (AVariables->TryGetValue(part, value, piece.Slot)) {
        const QString literal = ScriptValueToSourceLiteral(value);
        if (!TakeScriptSteps(literal.size() / KScriptCharsPerStep))
          return;
        AOut += literal;
      } else
        AOut += part;
      break;
    }
    default: AOut += part;
    }
  }
}

QString InlineScriptVariableValues(const QString &AExpressionText, TSimpleEventEnvironment *AVariables,
                                   qsizetype AMaxLength)
{
  if (AExpressionText.isEmpty() || !AVariables)
    return AExpressionText;
  QString out;
  AppendScriptInlinedText(AExpressionText, AVariables, AMaxLength, out);
  return out;
}

QString StripScriptComments(const QString &AText)
{
  QString out;
  out.reserve(AText.size());
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const QChar c = AText[i];
    if (IsScriptQuoteChar(c)) {
      const qsizetype end = SkipScriptString(AText, i);
      out += QStringView(AText).mid(i, end - i + 1);
      i = end;
      continue;
    }
    if (c == u'/' && i + 1 < AText.size() && AText[i + 1] == u'/') {
      while (i + 1 < AText.size() && AText[i + 1] != u'\r' && AText[i + 1] != u'\n')
        ++i;
      continue;
    }
    if (c == u'/' && i + 1 < AText.size() && AText[i + 1] == u'*') {
      const qsizetype end = AText.indexOf(QStringLiteral("*/"), i + 2);
      i = end < 0 ? AText.size() : end + 1;
      continue;
    }
    out += c;
  }
  return out;
}

void ScriptStatementPlanUsage(qsizetype &AEntries, qsizetype &AChars)
{
  AEntries = GScriptPlanCache.Roots.size();
  AChars = GScriptPlanCache.Chars;
}

void ExecuteScriptBlock(const QString &AText, const QString &AEventObjectName, const THtmlViewerDomEventResult &AEventResult,
                        TSimpleEventEnvironment *AEnvironment, int ADepth, bool ANewScope, int &ALoopBudget,
                        bool &AFailed, bool &AReturned, bool &ABreakRequested, bool &AContinueRequested, bool &AThrew,
                        TSimpleEventValue &AThrownValue, QString &AResidualText)
{
  AResidualText.clear();
  // A listener run gets its own step budget unless its caller installed one.
  TScriptWorkBudget runBudget;
  runBudget.Remaining = KScriptListenerStepBudget;
  TScriptBudgetScope budgetScope(ADepth == 0 && !HasScriptBudget() ? &runBudget : nullptr);
  TScriptBlockRunner runner(AEventObjectName, AEventResult, AEnvironment, ALoopBudget);
  TScriptCompletion result;
  runner.Run(AText, ADepth, ANewScope, result, AResidualText);
  if (IsScriptBudgetExhausted())
    result.Failed = true;
  AFailed = result.Failed;
  AReturned = result.Returned;
  ABreakRequested = result.BreakRequested;
  AContinueRequested = result.ContinueRequested;
  AThrew = result.Threw;
  AThrownValue = result.ThrownValue.value_or(TSimpleEventValue());
}

} // namespace kivHtml
