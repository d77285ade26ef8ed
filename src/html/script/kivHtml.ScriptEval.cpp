#include "kivHtml.ScriptEval.h"

#include <algorithm>
#include <array>

#include <QHash>
#include <QSet>

#include <cmath>
#include <deque>
#include <optional>
#include <limits>
#include <memory>
#include <vector>

namespace kivHtml {

namespace {

using K = TSimpleEventValueKind;

const char16_t *const KBuiltinGlobals[] = {u"Object", u"Array", u"Set", u"Map", u"Error", u"EvalError",
                                           u"RangeError", u"ReferenceError", u"SyntaxError", u"TypeError",
                                           u"URIError", u"AggregateError"};
const char16_t *const KErrorClasses[] = {u"Error", u"EvalError", u"RangeError", u"ReferenceError",
                                         u"SyntaxError", u"TypeError", u"URIError", u"AggregateError"};

// The event object's name when a caller gives none.
const QString &ScriptDefaultEventName()
{
  static const QString name = QStringLiteral("event");
  return name;
}

bool IsScriptBuiltinGlobalName(QStringView AName)
{
  for (const char16_t *name : KBuiltinGlobals)
    if (ScriptSameText(AName, QStringView(name)))
      return true;
  return false;
}

TSimpleEventValue MakeScriptComposite(K AKind, const QString &AText)
{
  TSimpleEventValue v;
  v.Kind = AKind;
  v.StringValue = AText;
  v.ReferenceId = NextScriptReferenceId();
  return v;
}

// An array value of the items (all present) with a fresh identity; fails over the text cap.
bool MakeScriptArrayOf(const QList<TSimpleEventValue> &AItems, TSimpleEventValue &AResult)
{
  QString text;
  BuildScriptArrayLiteral(AItems, {}, text);
  if (text.size() > KScriptLiteralMaxLength)
    return false;
  AResult = MakeScriptComposite(K::sevArray, text);
  return true;
}

// Holes become undefined.
QList<TSimpleEventValue> FillScriptHoles(const QList<TSimpleEventValue> &AItems, const QList<bool> &APresent)
{
  QList<TSimpleEventValue> out = AItems;
  for (qsizetype i = 0; i < out.size(); ++i)
    if (i < APresent.size() && !APresent[i])
      out[i] = TSimpleEventValue();
  return out;
}

bool IsScriptMemberName(const QString &AMember, QStringView AName) { return ScriptSameText(AMember, AName); }

// A text that two values share exactly when they are strictly equal; false for values equal to
// nothing (identity 0, NaN). Lets Set and Map construction drop duplicates in linear time.
bool ScriptStrictEqualityKey(const TSimpleEventValue &AValue, QString &AKey)
{
  const QChar tag(u'a' + int(AValue.Kind));
  switch (AValue.Kind) {
  case K::sevUndefined:
  case K::sevNull: AKey = tag; return true;
  case K::sevBoolean: AKey = QString(tag) + (AValue.BooleanValue ? u'1' : u'0'); return true;
  case K::sevNumber:
    if (std::isnan(AValue.NumberValue))
      return false;
    AKey = QString(tag) + (AValue.NumberValue == 0 ? QStringLiteral("0") : QString::number(AValue.NumberValue, 'g', 17));
    return true;
  case K::sevString: AKey = tag + AValue.StringValue; return true;
  case K::sevBuiltin: AKey = tag + AValue.TypeName.LowerText(); return true;
  default:
    if (AValue.ReferenceId == 0)
      return false;
    AKey = QString(tag) + QString::number(AValue.ReferenceId);
    return true;
  }
}

} // namespace

constinit thread_local TScriptWorkBudget *GScriptBudget = nullptr;
constinit thread_local int GScriptNestingDepth = 0;

// --- Work accounting ----------------------------------------------------------------------------

TScriptBudgetScope::TScriptBudgetScope(TScriptWorkBudget *ABudget)
    : FPrevious(GScriptBudget), FInstalled(ABudget != nullptr)
{
  if (FInstalled)
    GScriptBudget = ABudget;
}

TScriptBudgetScope::~TScriptBudgetScope()
{
  if (FInstalled)
    GScriptBudget = FPrevious;
}


bool HasScriptBudget() { return GScriptBudget != nullptr; }

bool IsScriptBudgetExhausted() { return GScriptBudget != nullptr && GScriptBudget->Exhausted; }

bool ScriptBudgetRemaining(int64_t &ARemaining)
{
  if (!GScriptBudget)
    return false;
  ARemaining = GScriptBudget->Remaining;
  return true;
}

bool IsScriptIdentifierStartChar(QChar AChar)
{
  const char16_t c = AChar.unicode();
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u'$';
}

bool IsScriptIdentifierPartChar(QChar AChar)
{
  return IsScriptIdentifierStartChar(AChar) || (AChar.unicode() >= u'0' && AChar.unicode() <= u'9');
}

// --- Evaluator ----------------------------------------------------------------------------------

TSimpleEventConditionParser::TSimpleEventConditionParser(const QString &AExpression, const QString &AEventName,
                                                         const THtmlViewerDomEventResult &AEventResult,
                                                         TSimpleEventEnvironment *AVariables,
                                                         TScriptPreparedExpression *APrepared)
    : FEventName(AEventName.isEmpty() ? ScriptDefaultEventName() : AEventName), FEventResult(AEventResult),
      FText(AExpression), FVariables(AVariables), FPrepared(APrepared)
{
}

bool TSimpleEventConditionParser::EvaluateInterpreted(TSimpleEventValue &AValue)
{
  FPosition = 1;
  AValue = TSimpleEventValue();
  if (!ParseConditional(AValue))
    return false;
  SkipWhitespace();
  return FPosition > FText.size();
}

bool TSimpleEventConditionParser::Evaluate(bool &AValue)
{
  TSimpleEventValue v;
  AValue = false;
  if (!EvaluateValue(v))
    return false;
  AValue = IsTruthy(v);
  return true;
}

void TSimpleEventConditionParser::SkipWhitespace()
{
  while (FPosition <= FText.size()) {
    const char16_t c = FText[FPosition - 1].unicode();
    if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
      break;
    ++FPosition;
  }
}

bool TSimpleEventConditionParser::MatchToken(QStringView AToken)
{
  SkipWhitespace();
  if (QStringView(FText).mid(FPosition - 1).startsWith(AToken)) {
    FPosition += int(AToken.size());
    return true;
  }
  return false;
}

bool TSimpleEventConditionParser::ReadIdentifier(QString &AIdentifier)
{
  AIdentifier.clear();
  SkipWhitespace();
  if (!IsScriptIdentifierStartChar(Peek()))
    return false;
  const int start = FPosition;
  while (FPosition <= FText.size() && IsScriptIdentifierPartChar(FText[FPosition - 1]))
    ++FPosition;
  AIdentifier = FText.mid(start - 1, FPosition - start);
  return true;
}

bool TSimpleEventConditionParser::ParseStringLiteral(TSimpleEventValue &AValue)
{
  SkipWhitespace();
  const QChar quote = Peek();
  if (!IsScriptQuoteChar(quote))
    return false;
  // Most strings have no escapes: one copy of the run up to the closing quote.
  const qsizetype start = FPosition;  // 0-based index of the first character inside
  // The next quote or backslash from AFrom on (the text's size when none): the library's
  // search for the quote, then for a backslash only in the run before it.
  qsizetype q = -1;  // the next quote, kept while it is ahead
  auto runEnd = [&](qsizetype AFrom) {
    if (q < AFrom) {
      q = FText.indexOf(quote, AFrom);
      if (q < 0)
        q = FText.size();
    }
    const qsizetype b = QStringView(FText).mid(AFrom, q - AFrom).indexOf(u'\\');
    return b < 0 ? q : AFrom + b;
  };
  qsizetype i = runEnd(start);
  if (i >= FText.size())
    return false;
  QString text = FText.mid(start, i - start);
  while (FText[i] != quote) {
    // A backslash: the next character, with n, r and t as line feed, return and tab.
    if (++i >= FText.size())
      return false;
    QChar c = FText[i];
    if (c == u'n')
      c = u'\n';
    else if (c == u'r')
      c = u'\r';
    else if (c == u't')
      c = u'\t';
    text += c;
    ++i;
    const qsizetype run = i;
    i = runEnd(i);
    if (i >= FText.size())
      return false;
    text += QStringView(FText).mid(run, i - run);
  }
  FPosition = int(i + 2);
  AValue = MakeScriptString(text);
  return true;
}

bool TSimpleEventConditionParser::ParseNumberLiteral(TSimpleEventValue &AValue)
{
  // The longest match of "(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?" at the cursor.
  SkipWhitespace();
  auto digit = [this](int APos) {
    return APos <= FText.size() && FText[APos - 1] >= u'0' && FText[APos - 1] <= u'9';
  };
  int p = FPosition;
  if (digit(p)) {
    while (digit(p))
      ++p;
    if (p <= FText.size() && FText[p - 1] == u'.') {
      ++p;
      while (digit(p))
        ++p;
    }
  } else if (p <= FText.size() && FText[p - 1] == u'.' && digit(p + 1)) {
    ++p;
    while (digit(p))
      ++p;
  } else
    return false;
  if (p <= FText.size() && (FText[p - 1] == u'e' || FText[p - 1] == u'E')) {
    int q = p + 1;
    if (q <= FText.size() && (FText[q - 1] == u'+' || FText[q - 1] == u'-'))
      ++q;
    if (digit(q)) {
      while (digit(q))
        ++q;
      p = q;
    }
  }
  const QString spelling = FText.mid(FPosition - 1, p - FPosition);
  double number = 0;
  if (!TryScriptDecimalToNumber(spelling, number))
    return false;
  FPosition = p;
  AValue = TSimpleEventValue();
  AValue.Kind = K::sevNumber;
  AValue.NumberValue = number;
  AValue.StringValue = spelling;
  return true;
}

bool TSimpleEventConditionParser::ReadEventProperty(TSimpleEventValue &AValue)
{
  QString property;
  if (!MatchToken(u".") || !ReadIdentifier(property))
    return false;
  return EventPropertyValue(property, AValue);
}

uint8_t TSimpleEventConditionParser::EventPropertyCode(QStringView AProperty)
{
  static const char16_t *const names[] = {u"type", u"bubbles", u"cancelable", u"composed", u"isTrusted", u"detail"};
  for (uint8_t i = 0; i < sizeof(names) / sizeof(names[0]); ++i)
    if (AProperty == QStringView(names[i]))
      return uint8_t(i + 1);
  return 0;
}

bool TSimpleEventConditionParser::EventPropertyValue(const QString &AProperty, TSimpleEventValue &AValue) const
{
  return EventPropertyValue(EventPropertyCode(AProperty), AValue);
}

bool TSimpleEventConditionParser::EventPropertyValue(uint8_t ACode, TSimpleEventValue &AValue) const
{
  switch (ACode) {
  case 1: AValue = MakeScriptString(FEventResult.EventType); return true;
  case 2: AValue = MakeScriptBoolean(FEventResult.Bubbles); return true;
  case 3: AValue = MakeScriptBoolean(FEventResult.Cancelable); return true;
  case 4: AValue = MakeScriptBoolean(FEventResult.Composed); return true;
  case 5: AValue = MakeScriptBoolean(FEventResult.IsTrusted); return true;
  case 6: break;
  default: return false;
  }
  AValue = TSimpleEventValue();
  switch (FEventResult.DetailKind) {
  case THtmlViewerDomEventDetailKind::hdedUndefined: return true;
  case THtmlViewerDomEventDetailKind::hdedNull: AValue.Kind = K::sevNull; return true;
  case THtmlViewerDomEventDetailKind::hdedBoolean:
    AValue = MakeScriptBoolean(ScriptSameText(FEventResult.DetailText, u"true"));
    return true;
  case THtmlViewerDomEventDetailKind::hdedNumber: {
    double number = 0;
    if (!TryScriptDecimalToNumber(FEventResult.DetailText, number))
      return false;
    AValue.Kind = K::sevNumber;
    AValue.NumberValue = number;
    AValue.StringValue = FEventResult.DetailText;
    return true;
  }
  case THtmlViewerDomEventDetailKind::hdedString: AValue = MakeScriptString(FEventResult.DetailText); return true;
  }
  return false;
}

bool TSimpleEventConditionParser::ParseArguments(QList<TSimpleEventValue> &AArguments)
{
  AArguments.clear();
  if (!MatchToken(u"("))
    return false;
  if (MatchToken(u")"))
    return true;
  for (;;) {
    TSimpleEventValue argument;
    if (!ParseConditional(argument))
      return false;
    AArguments.append(std::move(argument));
    if (AArguments.size() > KScriptMaxArguments)
      return false;
    if (MatchToken(u")"))
      return true;
    if (!MatchToken(u","))
      return false;
  }
}

bool TSimpleEventConditionParser::ParsePostfix(TSimpleEventValue &AValue, QString AVariableName)
{
  for (;;) {
    if (!TakeScriptStep())
      return false;
    SkipWhitespace();
    const QChar c = Peek();
    if (c == u'.') {
      ++FPosition;
      QString member;
      if (!ReadIdentifier(member))
        return false;
      SkipWhitespace();
      QList<TSimpleEventValue> arguments;
      const bool hasCall = Peek() == u'(';
      if (hasCall && !ParseArguments(arguments))
        return false;
      bool changed = false;
      TSimpleEventValue changedReceiver;
      TSimpleEventValue result;
      if (!InvokeScriptMember(AValue, member, FEventName, changed, changedReceiver, result, FVariables, FEventResult,
                              arguments, hasCall))
        return false;
      if (changed && !AVariableName.isEmpty() && (!FVariables || !FVariables->MutateValue(AVariableName, changedReceiver)))
        return false;
      // The variable stays attached only while the chain is still on the variable's own value
      // (s.add(1).add(2)); a member that hands out another value (m.get(k), it.next()) detaches
      // it, so a later change never overwrites the variable with that other value.
      if (!(result.ReferenceId != 0 && result.ReferenceId == AValue.ReferenceId && result.Kind == AValue.Kind))
        AVariableName.clear();
      AValue = std::move(result);
      continue;
    }
    if (c == u'[') {
      ++FPosition;
      TSimpleEventValue key;
      if (!ParseConditional(key) || !MatchToken(u"]"))
        return false;
      TSimpleEventValue element;
      if (!ReadScriptComputedMember(AValue, key, FEventName, FVariables, FEventResult, element))
        return false;
      AValue = std::move(element);
      AVariableName.clear();
      continue;
    }
    if (c == u'(') {
      QList<TSimpleEventValue> arguments;
      if (!ParseArguments(arguments))
        return false;
      bool changed = false;
      TSimpleEventValue changedReceiver;
      TSimpleEventValue result;
      if (!InvokeScriptMember(AValue, QString(), FEventName, changed, changedReceiver, result, FVariables, FEventResult,
                              arguments, true))
        return false;
      AValue = std::move(result);
      AVariableName.clear();
      continue;
    }
    return true;
  }
}

bool TSimpleEventConditionParser::ParsePrimary(TSimpleEventValue &AValue, QString &AVariableName)
{
  AVariableName.clear();
  SkipWhitespace();
  const QChar c = Peek();
  if (c == u'[' || c == u'{') {
    int close = 0;
    if (!FindMatchingScriptBracket(FText, FPosition, c, close, c == u'[' ? u']' : u'}'))
      return false;
    AValue = MakeScriptComposite(c == u'[' ? K::sevArray : K::sevObject, FText.mid(FPosition - 1, close - FPosition + 1));
    FPosition = close + 1;
    return true;
  }
  if (c == u'(') {
    ++FPosition;
    return ParseConditional(AValue) && MatchToken(u")");
  }
  if (IsScriptQuoteChar(c))
    return ParseStringLiteral(AValue);
  if (ParseNumberLiteral(AValue))
    return true;
  QString identifier;
  if (!ReadIdentifier(identifier))
    return false;
  if (ScriptSameText(identifier, u"new")) {
    QString className;
    QList<TSimpleEventValue> arguments;
    SkipWhitespace();
    if (!ReadIdentifier(className) || !ParseArguments(arguments))
      return false;
    return ConstructScriptBuiltin(className, FEventName, arguments, AValue, FVariables, FEventResult);
  }
  AValue = TSimpleEventValue();
  if (identifier == u"true" || identifier == u"false") {
    AValue = MakeScriptBoolean(identifier == u"true");
    return true;
  }
  if (identifier == u"null") {
    AValue.Kind = K::sevNull;
    return true;
  }
  if (identifier == u"undefined")
    return true;
  if (FVariables && FVariables->TryGetValue(identifier, AValue)) {
    AVariableName = identifier;
    return true;
  }
  if (IsScriptBuiltinGlobalName(identifier)) {
    AValue = TSimpleEventValue();
    AValue.Kind = K::sevBuiltin;
    AValue.TypeName = TScriptTypeName::FromText(identifier);
    return true;
  }
  if (identifier == FEventName || identifier == u"event")
    return ReadEventProperty(AValue);
  return false;
}

bool TSimpleEventConditionParser::ParseUnary(TSimpleEventValue &AValue)
{
  if (!TakeScriptStep())
    return false;
  SkipWhitespace();
  const QChar c = Peek();
  if (c == u'!' || c == u'+' || c == u'-') {
    TScriptNestingGuard guard;
    if (!guard.Ok())
      return false;
    ++FPosition;
    TSimpleEventValue operand;
    if (!ParseUnary(operand))
      return false;
    if (c == u'!') {
      AValue = MakeScriptBoolean(!IsTruthy(operand));
      return true;
    }
    double number = 0;
    if (!TryScriptValueToNumber(operand, number))
      return false;
    AValue = MakeScriptNumber(c == u'-' ? -number : number);
    return true;
  }
  QString variable;
  return ParsePrimary(AValue, variable) && ParsePostfix(AValue, variable);
}

bool TSimpleEventConditionParser::ParseMultiplicative(TSimpleEventValue &AValue)
{
  if (!ParseUnary(AValue))
    return false;
  for (;;) {
    SkipWhitespace();
    const QChar c = Peek();
    if (c != u'*' && c != u'/' && c != u'%')
      return true;
    ++FPosition;
    TSimpleEventValue right;
    TSimpleEventValue result;
    const char16_t op[2] = {c.unicode(), 0};
    if (!ParseUnary(right) || !ApplyScriptArithmetic(AValue, right, QStringView(op, 1), result))
      return false;
    AValue = std::move(result);
  }
}

bool TSimpleEventConditionParser::ParseAdditive(TSimpleEventValue &AValue)
{
  if (!ParseMultiplicative(AValue))
    return false;
  for (;;) {
    SkipWhitespace();
    const QChar c = Peek();
    if (c != u'+' && c != u'-')
      return true;
    ++FPosition;
    TSimpleEventValue right;
    TSimpleEventValue result;
    const char16_t op[2] = {c.unicode(), 0};
    if (!ParseMultiplicative(right) || !ApplyScriptArithmetic(AValue, right, QStringView(op, 1), result))
      return false;
    AValue = std::move(result);
  }
}

bool TSimpleEventConditionParser::ParseRelational(TSimpleEventValue &AValue)
{
  if (!ParseAdditive(AValue))
    return false;
  static const char16_t *const KOperators[] = {u"<=", u">=", u"<", u">", u"instanceof"};
  for (const char16_t *op : KOperators) {
    if (!MatchToken(QStringView(op)))
      continue;
    TSimpleEventValue right;
    if (!ParseAdditive(right))
      return false;
    const QStringView o(op);
    if (o == u"instanceof") {
      AValue = MakeScriptBoolean(AValue.Kind == K::sevError && right.Kind == K::sevBuiltin &&
                                 (right.TypeName.Is(u"Error") || right.TypeName.SameName(AValue.TypeName)));
      return true;
    }
    int order = 0;
    if (AValue.Kind == K::sevString && right.Kind == K::sevString)
      order = QStringView(AValue.StringValue).compare(QStringView(right.StringValue), Qt::CaseSensitive);
    else {
      double l = 0, r = 0;
      if (!TryScriptValueToNumber(AValue, l) || !TryScriptValueToNumber(right, r))
        return false;
      order = l < r ? -1 : (l > r ? 1 : 0);  // an unordered pair (NaN) counts as equal
    }
    bool result = false;
    if (o == u"<=")
      result = order <= 0;
    else if (o == u">=")
      result = order >= 0;
    else if (o == u"<")
      result = order < 0;
    else
      result = order > 0;
    AValue = MakeScriptBoolean(result);
    return true;
  }
  return true;
}

bool TSimpleEventConditionParser::ParseEquality(TSimpleEventValue &AValue)
{
  if (!ParseRelational(AValue))
    return false;
  static const char16_t *const KOperators[] = {u"===", u"!==", u"==", u"!="};
  for (const char16_t *op : KOperators) {
    if (!MatchToken(QStringView(op)))
      continue;
    TSimpleEventValue right;
    if (!ParseRelational(right))
      return false;
    const QStringView o(op);
    const bool strict = o.size() == 3;
    const bool equal = ValuesEqual(AValue, right, strict);
    AValue = MakeScriptBoolean(o.startsWith(u'!') ? !equal : equal);
    return true;
  }
  return true;
}

bool TSimpleEventConditionParser::ParseLogicalAnd(TSimpleEventValue &AValue)
{
  if (!ParseEquality(AValue))
    return false;
  while (MatchToken(u"&&")) {
    TSimpleEventValue right;
    if (!ParseEquality(right))
      return false;
    AValue = MakeScriptBoolean(IsTruthy(AValue) && IsTruthy(right));
  }
  return true;
}

bool TSimpleEventConditionParser::ParseLogicalOr(TSimpleEventValue &AValue)
{
  if (!ParseLogicalAnd(AValue))
    return false;
  while (MatchToken(u"||")) {
    TSimpleEventValue right;
    if (!ParseLogicalAnd(right))
      return false;
    AValue = MakeScriptBoolean(IsTruthy(AValue) || IsTruthy(right));
  }
  return true;
}

bool TSimpleEventConditionParser::ParseConditional(TSimpleEventValue &AValue)
{
  TScriptNestingGuard guard;
  if (!guard.Ok())
    return false;
  if (!ParseLogicalOr(AValue))
    return false;
  if (!MatchToken(u"?"))
    return true;
  TSimpleEventValue whenTrue;
  TSimpleEventValue whenFalse;
  if (!ParseConditional(whenTrue) || !MatchToken(u":") || !ParseConditional(whenFalse))
    return false;
  AValue = IsTruthy(AValue) ? whenTrue : whenFalse;
  return true;
}

// --- Parsed expressions kept between runs ---------------------------------------------------------
//
// The tree mirrors the interpreter's grammar level by level, so running it takes the same steps,
// nesting levels, identities and side effects in the same order as interpreting the text. Only
// texts that parse whole get a tree; any other text is interpreted as before (its side effects
// before the syntax error must stay as they were).

enum class TScriptExprKind : uint8_t {
  Conditional,  // A test, B/C branches (-1 without "?"); one nesting level
  Or,           // Items, at least two
  And,          // Items, at least two
  Equality,     // A, B; Op 'S' ===, 's' !==, 'E' ==, 'e' !=
  Relational,   // A, B; Op 'l' <=, 'g' >=, '<', '>', 'i' instanceof
  Arithmetic,   // Items with Ops[i - 1] between Items[i - 1] and Items[i]
  Prefix,       // Op, A the operand; one step, one nesting level
  Unary,        // A the primary, Items the postfix operations; one step
  Composite,    // Op '[' or '{', Name the literal text
  Literal,      // Value
  New,          // Name the class, Items the arguments
  Identifier,   // Name
  Member,       // Name, HasCall, Items the arguments
  Index,        // A the key
  Call,         // Items the arguments
};

struct TScriptExprNode {
  TScriptExprKind Kind = TScriptExprKind::Literal;
  char16_t Op = 0;
  bool HasCall = false;
  bool Builtin = false;  // Identifier: names a built-in global (decided once, not at every run)
  TScriptTypeName TypeName;  // the built-in's name as written, when Builtin
  bool EventWord = false;  // Identifier: the name "event" (the event object whatever its given name)
  uint8_t EventProperty = 0;  // Member: the event object's property it names (EventPropertyCode)
  bool Guarded = false;  // runs one nesting level deeper: the operand of a conditional without "?"
  bool PlainRead = false;  // Unary: a literal or a variable without postfix operations
  int A = -1;
  int B = -1;
  int C = -1;
  std::vector<int> Items;
  QString Ops;
  QString Name;
  TSimpleEventValue Value;
  // Identifier: where Name was last found (a kept tree runs in every run of its listener; the
  // cache is per thread, and so are the slots).
  mutable TScriptNameSlot Slot;
};

struct TScriptCompiledExpression {
  std::vector<TScriptExprNode> Nodes;
  int Root = -1;  // -1: the text does not parse whole; it is interpreted
};

class TScriptExpressionCompiler {
public:
  TScriptExpressionCompiler(TSimpleEventConditionParser &AParser, TScriptCompiledExpression &AOut)
      : P(AParser), E(AOut)
  {
  }

  bool Compile()
  {
    P.FPosition = 1;
    int root = -1;
    if (!Conditional(root))
      return false;
    P.SkipWhitespace();
    if (P.FPosition <= P.FText.size())
      return false;
    E.Root = root;
    return true;
  }

private:
  // Deeper texts fail at run time anyway (64 levels); this only keeps the compiler's stack small.
  static constexpr int KMaxDepth = KScriptMaxNestingDepth + 2;

  struct TDepth {
    int &Level;
    explicit TDepth(int &ALevel) : Level(++ALevel) {}
    ~TDepth() { --Level; }
    bool Ok() const { return Level <= KMaxDepth; }
  };

  int Add(TScriptExprNode &&ANode)
  {
    E.Nodes.push_back(std::move(ANode));
    return int(E.Nodes.size()) - 1;
  }

  bool Conditional(int &AOut)
  {
    TDepth depth(FDepth);
    if (!depth.Ok())
      return false;
    TScriptExprNode n;
    n.Kind = TScriptExprKind::Conditional;
    if (!Chain(TScriptExprKind::Or, n.A))
      return false;
    if (!P.MatchToken(u"?")) {
      // No "?": the level of nesting it stands for is taken by its operand (a node made by the
      // chain just read, so no node carries two), which saves a frame per operand.
      E.Nodes[size_t(n.A)].Guarded = true;
      AOut = n.A;
      return true;
    }
    if (!Conditional(n.B) || !P.MatchToken(u":") || !Conditional(n.C))
      return false;
    AOut = Add(std::move(n));
    return true;
  }

  // "||" over "&&" chains, "&&" over equalities.
  bool Chain(TScriptExprKind AKind, int &AOut)
  {
    const QStringView token = AKind == TScriptExprKind::Or ? QStringView(u"||") : QStringView(u"&&");
    auto operand = [&](int &AItem) {
      return AKind == TScriptExprKind::Or ? Chain(TScriptExprKind::And, AItem) : Equality(AItem);
    };
    int first = -1;
    if (!operand(first))
      return false;
    if (!P.MatchToken(token)) {
      AOut = first;
      return true;
    }
    TScriptExprNode n;
    n.Kind = AKind;
    n.Items.push_back(first);
    do {
      int next = -1;
      if (!operand(next))
        return false;
      n.Items.push_back(next);
    } while (P.MatchToken(token));
    AOut = Add(std::move(n));
    return true;
  }

  bool Equality(int &AOut)
  {
    if (!Relational(AOut))
      return false;
    static const struct { const char16_t *Text; char16_t Op; } KOperators[] = {
        {u"===", u'S'}, {u"!==", u's'}, {u"==", u'E'}, {u"!=", u'e'}};
    for (const auto &op : KOperators) {
      if (!P.MatchToken(QStringView(op.Text)))
        continue;
      TScriptExprNode n;
      n.Kind = TScriptExprKind::Equality;
      n.Op = op.Op;
      n.A = AOut;
      if (!Relational(n.B))
        return false;
      AOut = Add(std::move(n));
      return true;
    }
    return true;
  }

  bool Relational(int &AOut)
  {
    if (!Arithmetic(true, AOut))
      return false;
    static const struct { const char16_t *Text; char16_t Op; } KOperators[] = {
        {u"<=", u'l'}, {u">=", u'g'}, {u"<", u'<'}, {u">", u'>'}, {u"instanceof", u'i'}};
    for (const auto &op : KOperators) {
      if (!P.MatchToken(QStringView(op.Text)))
        continue;
      TScriptExprNode n;
      n.Kind = TScriptExprKind::Relational;
      n.Op = op.Op;
      n.A = AOut;
      if (!Arithmetic(true, n.B))
        return false;
      AOut = Add(std::move(n));
      return true;
    }
    return true;
  }

  // Additive chains over multiplicative ones over unary operands.
  bool Arithmetic(bool AAdditive, int &AOut)
  {
    auto operand = [&](int &AItem) { return AAdditive ? Arithmetic(false, AItem) : Unary(AItem); };
    int first = -1;
    if (!operand(first))
      return false;
    TScriptExprNode n;
    n.Kind = TScriptExprKind::Arithmetic;
    n.Items.push_back(first);
    for (;;) {
      P.SkipWhitespace();
      const QChar c = P.Peek();
      if (AAdditive ? (c != u'+' && c != u'-') : (c != u'*' && c != u'/' && c != u'%'))
        break;
      ++P.FPosition;
      int next = -1;
      if (!operand(next))
        return false;
      n.Ops += c;
      n.Items.push_back(next);
    }
    AOut = n.Items.size() == 1 ? first : Add(std::move(n));
    return true;
  }

  bool Unary(int &AOut)
  {
    P.SkipWhitespace();
    const QChar c = P.Peek();
    if (c == u'!' || c == u'+' || c == u'-') {
      TDepth depth(FDepth);
      if (!depth.Ok())
        return false;
      ++P.FPosition;
      TScriptExprNode n;
      n.Kind = TScriptExprKind::Prefix;
      n.Op = c.unicode();
      if (!Unary(n.A))
        return false;
      AOut = Add(std::move(n));
      return true;
    }
    TScriptExprNode n;
    n.Kind = TScriptExprKind::Unary;
    if (!Primary(n.A) || !Postfix(n.Items))
      return false;
    const TScriptExprKind primary = E.Nodes[size_t(n.A)].Kind;
    n.PlainRead = n.Items.empty() && (primary == TScriptExprKind::Literal || primary == TScriptExprKind::Identifier);
    AOut = Add(std::move(n));
    return true;
  }

  bool Primary(int &AOut)
  {
    P.SkipWhitespace();
    const QChar c = P.Peek();
    TScriptExprNode n;
    if (c == u'[' || c == u'{') {
      int close = 0;
      if (!FindMatchingScriptBracket(P.FText, P.FPosition, c, close, c == u'[' ? u']' : u'}'))
        return false;
      n.Kind = TScriptExprKind::Composite;
      n.Op = c.unicode();
      n.Name = P.FText.mid(P.FPosition - 1, close - P.FPosition + 1);
      P.FPosition = close + 1;
      AOut = Add(std::move(n));
      return true;
    }
    if (c == u'(') {
      ++P.FPosition;
      return Conditional(AOut) && P.MatchToken(u")");
    }
    n.Kind = TScriptExprKind::Literal;
    if (IsScriptQuoteChar(c)) {
      if (!P.ParseStringLiteral(n.Value))
        return false;
      AOut = Add(std::move(n));
      return true;
    }
    if (P.ParseNumberLiteral(n.Value)) {
      AOut = Add(std::move(n));
      return true;
    }
    QString identifier;
    if (!P.ReadIdentifier(identifier))
      return false;
    if (ScriptSameText(identifier, u"new")) {
      n.Kind = TScriptExprKind::New;
      P.SkipWhitespace();
      if (!P.ReadIdentifier(n.Name) || !Arguments(n.Items))
        return false;
    } else if (identifier == u"true" || identifier == u"false")
      n.Value = MakeScriptBoolean(identifier == u"true");
    else if (identifier == u"null")
      n.Value.Kind = K::sevNull;
    else if (identifier != u"undefined") {
      n.Kind = TScriptExprKind::Identifier;
      n.Name = identifier;
      n.Builtin = IsScriptBuiltinGlobalName(identifier);
      if (n.Builtin)
        n.TypeName = TScriptTypeName::FromText(identifier);
      n.EventWord = identifier == u"event";
    }
    AOut = Add(std::move(n));
    return true;
  }

  bool Postfix(std::vector<int> &AOperations)
  {
    for (;;) {
      P.SkipWhitespace();
      const QChar c = P.Peek();
      TScriptExprNode n;
      if (c == u'.') {
        ++P.FPosition;
        if (!P.ReadIdentifier(n.Name))
          return false;
        P.SkipWhitespace();
        n.Kind = TScriptExprKind::Member;
        n.EventProperty = TSimpleEventConditionParser::EventPropertyCode(n.Name);
        n.HasCall = P.Peek() == u'(';
        if (n.HasCall && !Arguments(n.Items))
          return false;
      } else if (c == u'[') {
        ++P.FPosition;
        n.Kind = TScriptExprKind::Index;
        if (!Conditional(n.A) || !P.MatchToken(u"]"))
          return false;
      } else if (c == u'(') {
        n.Kind = TScriptExprKind::Call;
        if (!Arguments(n.Items))
          return false;
      } else
        return true;
      AOperations.push_back(Add(std::move(n)));
    }
  }

  bool Arguments(std::vector<int> &AItems)
  {
    if (!P.MatchToken(u"("))
      return false;
    if (P.MatchToken(u")"))
      return true;
    for (;;) {
      int argument = -1;
      if (!Conditional(argument))
        return false;
      AItems.push_back(argument);
      // More arguments fail at run time after evaluating them: left to the interpreter.
      if (AItems.size() > size_t(KScriptMaxArguments))
        return false;
      if (P.MatchToken(u")"))
        return true;
      if (!P.MatchToken(u","))
        return false;
    }
  }

  TSimpleEventConditionParser &P;
  TScriptCompiledExpression &E;
  int FDepth = 0;
};

namespace {

// Argument lists of the calls a tree makes, reused per thread instead of allocated at every
// call; taken and given back in nesting order (a deque keeps the ones in use in place while it
// grows), so a call nested in an argument gets a list of its own.
thread_local std::deque<QList<TSimpleEventValue>> GScriptArgumentLists;
thread_local size_t GScriptArgumentListsUsed = 0;

struct TPooledScriptArguments {
  TPooledScriptArguments()
      : List(GScriptArgumentListsUsed < GScriptArgumentLists.size() ? GScriptArgumentLists[GScriptArgumentListsUsed]
                                                                    : GScriptArgumentLists.emplace_back())
  {
    ++GScriptArgumentListsUsed;
  }
  ~TPooledScriptArguments()
  {
    List.clear();
    --GScriptArgumentListsUsed;
  }
  TPooledScriptArguments(const TPooledScriptArguments &) = delete;
  TPooledScriptArguments &operator=(const TPooledScriptArguments &) = delete;
  QList<TSimpleEventValue> &List;
};

} // namespace

namespace {

// What assigning MakeScriptBoolean / MakeScriptNumber gives, written in place: the texts are
// cleared only when they hold something (a temporary record would cost their destructors).
[[gnu::always_inline]] inline void ClearScriptValue(TSimpleEventValue &AValue)
{
  AValue.Kind = K::sevUndefined;
  AValue.BooleanValue = false;
  AValue.NumberValue = 0;
  AValue.ReferenceId = 0;
  AValue.StringValue.clear();
  AValue.TypeName = TScriptTypeName();
}

[[gnu::always_inline]] inline void SetScriptBoolean(TSimpleEventValue &AValue, bool ABoolean)
{
  ClearScriptValue(AValue);
  AValue.Kind = K::sevBoolean;
  AValue.BooleanValue = ABoolean;
}

[[gnu::always_inline]] inline void SetScriptNumber(TSimpleEventValue &AValue, double ANumber)
{
  AValue.Kind = K::sevNumber;
  AValue.BooleanValue = false;
  AValue.NumberValue = ANumber;
  AValue.ReferenceId = 0;
  AValue.StringValue.clear();
  AValue.TypeName = TScriptTypeName();
}

} // namespace

class TScriptExpressionRunner {
public:
  TScriptExpressionRunner(TSimpleEventConditionParser &AParser, const TScriptCompiledExpression &AExpression)
      : P(AParser), E(AExpression)
  {
  }

  // A dispatch only: each kind runs in a function of its own, so the recursion through this
  // frame carries none of the temporaries of the others.
  bool Run(int ANode, TSimpleEventValue &AValue)
  {
    const TScriptExprNode &n = E.Nodes[size_t(ANode)];
    if (n.Guarded) {
      TScriptNestingGuard guard;
      return guard.Ok() && Dispatch(n, AValue);
    }
    return Dispatch(n, AValue);
  }

private:
  [[gnu::always_inline]] bool Dispatch(const TScriptExprNode &n, TSimpleEventValue &AValue)
  {
    switch (n.Kind) {
    case TScriptExprKind::Conditional: return RunConditional(n, AValue);
    case TScriptExprKind::Or:
    case TScriptExprKind::And: return RunLogical(n, AValue);
    case TScriptExprKind::Equality: return RunEquality(n, AValue);
    case TScriptExprKind::Relational: return RunRelational(n, AValue);
    case TScriptExprKind::Arithmetic: return RunArithmetic(n, AValue);
    case TScriptExprKind::Prefix: return RunPrefix(n, AValue);
    case TScriptExprKind::Unary: return RunUnary(n, AValue);
    default: return false;  // primaries and postfix operations run inside RunUnary
    }
  }

  // An operand that is a plain read (a literal, or a variable without member, index or call
  // after it) is read where it stands instead of copied: the same nesting check and steps as
  // running it. A plain read changes no binding, so a value read in place stays valid while
  // another plain read is made; anything else is run into a value of its own (AOwned).
  bool IsPlainRead(int ANode) const { return E.Nodes[size_t(ANode)].PlainRead; }

  // Returns the operand's value: in place for a plain read that finds a value, else run into
  // AOwned; null when the run fails.
  // AOwned is made only when needed: an unused value record still costs its texts' destructors.
  using TOwned = std::optional<TSimpleEventValue>;
  const TSimpleEventValue *Operand(int ANode, TOwned &AOwned)
  {
    const TScriptExprNode &n = E.Nodes[size_t(ANode)];
    if (n.PlainRead) {
      const TScriptExprNode &p = E.Nodes[size_t(n.A)];
      const TSimpleEventValue *found = p.Kind == TScriptExprKind::Literal ? &p.Value
                                       : P.FVariables                     ? P.FVariables->PeekValue(p.Name, p.Slot)
                                                                          : nullptr;
      if (found) {
        // What Run gives such a node: its nesting level, a step before and one after the read.
        if ((n.Guarded && TScriptNestingGuard::CurrentDepth() + 1 >= KScriptMaxNestingDepth) || !TakeScriptStep() ||
            !TakeScriptStep())
          return nullptr;
        return found;
      }
    }
    TSimpleEventValue &owned = AOwned.emplace();
    return Run(ANode, owned) ? &owned : nullptr;
  }

  [[gnu::noinline]] bool RunConditional(const TScriptExprNode &n, TSimpleEventValue &AValue)
  {
    TScriptNestingGuard guard;
    if (!guard.Ok() || !Run(n.A, AValue))
      return false;
    if (n.B < 0)
      return true;
    if (IsPlainRead(n.C)) {
      // Both branches run; only the chosen one is copied.
      TOwned trueOwned, falseOwned;
      const TSimpleEventValue *t = Operand(n.B, trueOwned);
      const TSimpleEventValue *f = t ? Operand(n.C, falseOwned) : nullptr;
      if (!f)
        return false;
      const bool first = IsScriptValueTruthy(AValue);
      TOwned &owned = first ? trueOwned : falseOwned;
      if (owned)
        AValue = std::move(*owned);
      else
        AValue = first ? *t : *f;
      return true;
    }
    TSimpleEventValue whenTrue;
    TSimpleEventValue whenFalse;
    if (!Run(n.B, whenTrue) || !Run(n.C, whenFalse))
      return false;
    AValue = IsScriptValueTruthy(AValue) ? std::move(whenTrue) : std::move(whenFalse);
    return true;
  }

  [[gnu::noinline]] bool RunLogical(const TScriptExprNode &n, TSimpleEventValue &AValue)
  {
    if (!Run(n.Items[0], AValue))
      return false;
    for (size_t i = 1; i < n.Items.size(); ++i) {
      TOwned owned;
      const TSimpleEventValue *right = Operand(n.Items[i], owned);
      if (!right)
        return false;
      SetScriptBoolean(AValue, n.Kind == TScriptExprKind::Or
                                     ? IsScriptValueTruthy(AValue) || IsScriptValueTruthy(*right)
                                     : IsScriptValueTruthy(AValue) && IsScriptValueTruthy(*right));
    }
    return true;
  }

  // Both operands of a binary operator: the left one in place too when the right one is a plain
  // read (nothing runs between the two reads that could change the left one's binding).
  bool BinaryOperands(const TScriptExprNode &n, TOwned &ALeftOwned, TOwned &ARightOwned,
                      const TSimpleEventValue *&ALeft, const TSimpleEventValue *&ARight)
  {
    if (IsPlainRead(n.B))
      ALeft = Operand(n.A, ALeftOwned);
    else
      ALeft = Run(n.A, ALeftOwned.emplace()) ? &*ALeftOwned : nullptr;
    ARight = ALeft ? Operand(n.B, ARightOwned) : nullptr;
    return ARight != nullptr;
  }

  [[gnu::noinline]] bool RunEquality(const TScriptExprNode &n, TSimpleEventValue &AValue)
  {
    TOwned leftOwned, rightOwned;
    const TSimpleEventValue *left = nullptr, *right = nullptr;
    if (!BinaryOperands(n, leftOwned, rightOwned, left, right))
      return false;
    const bool equal = ScriptValuesEqual(*left, *right, n.Op == u'S' || n.Op == u's');
    SetScriptBoolean(AValue, n.Op == u's' || n.Op == u'e' ? !equal : equal);
    return true;
  }

  [[gnu::noinline]] bool RunRelational(const TScriptExprNode &n, TSimpleEventValue &AValue)
  {
    TOwned leftOwned, rightOwned;
    const TSimpleEventValue *leftRead = nullptr, *rightRead = nullptr;
    if (!BinaryOperands(n, leftOwned, rightOwned, leftRead, rightRead))
      return false;
    const TSimpleEventValue &left = *leftRead, &right = *rightRead;
    if (n.Op == u'i') {
      SetScriptBoolean(AValue, left.Kind == K::sevError && right.Kind == K::sevBuiltin &&
                                 (right.TypeName.Is(u"Error") || right.TypeName.SameName(left.TypeName)));
      return true;
    }
    int order = 0;
    if (left.Kind == K::sevString && right.Kind == K::sevString)
      order = QStringView(left.StringValue).compare(QStringView(right.StringValue), Qt::CaseSensitive);
    else {
      double l = 0, r = 0;
      if (!TryScriptValueToNumber(left, l) || !TryScriptValueToNumber(right, r))
        return false;
      order = l < r ? -1 : (l > r ? 1 : 0);
    }
    SetScriptBoolean(AValue, n.Op == u'l'   ? order <= 0
                               : n.Op == u'g' ? order >= 0
                               : n.Op == u'<' ? order < 0
                                              : order > 0);
    return true;
  }

  [[gnu::noinline]] bool RunArithmetic(const TScriptExprNode &n, TSimpleEventValue &AValue)
  {
    if (!Run(n.Items[0], AValue))
      return false;
    for (size_t i = 1; i < n.Items.size(); ++i) {
      TOwned owned;
      const TSimpleEventValue *rightRead = Operand(n.Items[i], owned);
      if (!rightRead)
        return false;
      const TSimpleEventValue &right = *rightRead;
      const QChar op = n.Ops.at(qsizetype(i) - 1);
      if (op == u'+' && AValue.Kind == K::sevString) {
        // A string on the left: the text grows in place (what ApplyScriptArithmetic gives,
        // without a new text for every "+" of a chain).
        const QString converted = right.Kind == K::sevString ? QString() : ScriptValueToText(right);
        const QStringView rightText = right.Kind == K::sevString ? QStringView(right.StringValue) : QStringView(converted);
        QString &text = AValue.StringValue;
        const qsizetype needed = text.size() + rightText.size();
        if (!text.isDetached() || text.capacity() < needed) {
          // One buffer with room for the rest of a typical chain instead of a new one per "+".
          QString grown;
          grown.reserve(needed < 4096 ? std::max<qsizetype>(2 * needed, 64) : needed + needed / 4);
          grown += text;
          text.swap(grown);
        }
        text += rightText;
        AValue.BooleanValue = false;
        AValue.NumberValue = 0;
        AValue.ReferenceId = 0;
        AValue.TypeName = TScriptTypeName();
        continue;
      }
      if (AValue.Kind == K::sevNumber && right.Kind == K::sevNumber) {
        // Two numbers: what ApplyScriptArithmetic gives, written in place.
        const double l = AValue.NumberValue, r = right.NumberValue;
        double number = 0;
        switch (op.unicode()) {
        case u'+': number = l + r; break;
        case u'-': number = l - r; break;
        case u'*': number = l * r; break;
        case u'/':
          if (r == 0)
            return false;
          number = l / r;
          break;
        case u'%':
          if (r == 0)
            return false;
          number = std::fmod(l, r);
          break;
        default: return false;
        }
        SetScriptNumber(AValue, number);
        continue;
      }
      TSimpleEventValue result;
      if (!ApplyScriptArithmetic(AValue, right, QStringView(&op, 1), result))
        return false;
      AValue = std::move(result);
    }
    return true;
  }

  [[gnu::noinline]] bool RunPrefix(const TScriptExprNode &n, TSimpleEventValue &AValue)
  {
    if (!TakeScriptStep())
      return false;
    TScriptNestingGuard guard;
    TSimpleEventValue operand;
    if (!guard.Ok() || !Run(n.A, operand))
      return false;
    if (n.Op == u'!') {
      SetScriptBoolean(AValue, !IsScriptValueTruthy(operand));
      return true;
    }
    double number = 0;
    if (!TryScriptValueToNumber(operand, number))
      return false;
    SetScriptNumber(AValue, n.Op == u'-' ? -number : number);
    return true;
  }

  bool RunArguments(const std::vector<int> &AItems, QList<TSimpleEventValue> &AArguments)
  {
    AArguments.clear();
    AArguments.reserve(qsizetype(AItems.size()));
    for (int item : AItems) {
      TSimpleEventValue argument;
      if (!Run(item, argument))
        return false;
      AArguments.append(std::move(argument));
    }
    return true;
  }

  [[gnu::noinline]] bool RunUnary(const TScriptExprNode &AUnary, TSimpleEventValue &AValue)
  {
    if (!TakeScriptStep())
      return false;
    const TScriptExprNode &p = E.Nodes[size_t(AUnary.A)];
    // The variable the value was read from while it still is that variable's value (a member
    // call that changes it writes it back): the node's own name, not a copy of it.
    const QString *variable = nullptr;
    // The variable's value read in place as the receiver of the first member (see
    // MayBorrowReceiver); AValue is then first written by that member's result.
    const TSimpleEventValue *borrowed = nullptr;
    size_t first = 0;
    switch (p.Kind) {
    case TScriptExprKind::Composite:
      // A buffer of its own, as a read of the text gives: literal reads are kept per buffer
      // elsewhere, and sharing the kept one between runs would change which of them are kept.
      AValue = MakeScriptComposite(p.Op == u'[' ? K::sevArray : K::sevObject,
                                   QString(p.Name.constData(), p.Name.size()));
      break;
    case TScriptExprKind::Literal: AValue = p.Value; break;
    case TScriptExprKind::New: {
      QList<TSimpleEventValue> arguments;
      if (!RunArguments(p.Items, arguments) ||
          !ConstructScriptBuiltin(p.Name, P.FEventName, arguments, AValue, P.FVariables, P.FEventResult))
        return false;
      break;
    }
    case TScriptExprKind::Identifier:
      if (P.FVariables && MayBorrowReceiver(AUnary) &&
          (borrowed = P.FVariables->PeekValue(p.Name, p.Slot)) != nullptr && IsBorrowableKind(borrowed->Kind)) {
        variable = &p.Name;
        break;
      }
      borrowed = nullptr;
      // TryGetValue leaves undefined when it finds nothing.
      if (P.FVariables ? P.FVariables->TryGetValue(p.Name, AValue, p.Slot) : (AValue = TSimpleEventValue(), false)) {
        variable = &p.Name;
        break;
      }
      if (p.Builtin) {
        AValue = TSimpleEventValue();
        AValue.Kind = K::sevBuiltin;
        AValue.TypeName = p.TypeName;
        break;
      }
      if (!p.EventWord && p.Name != P.FEventName)
        return false;
      {
        // The event object: its property is read with the name, without a step of its own; a
        // call written after it is the next postfix operation.
        if (AUnary.Items.empty())
          return false;
        const TScriptExprNode &m = E.Nodes[size_t(AUnary.Items[0])];
        if (m.Kind != TScriptExprKind::Member || !P.EventPropertyValue(m.EventProperty, AValue))
          return false;
        first = 1;
        if (m.HasCall && (!TakeScriptStep() || !CallOn(m.Items, QString(), variable, AValue)))
          return false;
      }
      break;
    default:  // a parenthesised expression
      if (!Run(AUnary.A, AValue))
        return false;
    }
    for (size_t i = first; i < AUnary.Items.size(); ++i) {
      if (!TakeScriptStep())
        return false;
      const TScriptExprNode &op = E.Nodes[size_t(AUnary.Items[i])];
      if (op.Kind == TScriptExprKind::Member) {
        if (!CallOn(op.Items, op.Name, variable, AValue, op.HasCall, i == first ? borrowed : nullptr))
          return false;
      } else if (op.Kind == TScriptExprKind::Index) {
        TSimpleEventValue key;
        if (!Run(op.A, key))
          return false;
        TSimpleEventValue element;
        if (!ReadScriptComputedMember(AValue, key, P.FEventName, P.FVariables, P.FEventResult, element))
          return false;
        AValue = std::move(element);
        variable = nullptr;
      } else if (!CallOn(op.Items, QString(), variable, AValue))
        return false;
    }
    return TakeScriptStep();
  }

  // A variable's value is the receiver of its first member in place (no copy of its texts)
  // when nothing can run between the read and the member's use: a member read, or a call whose
  // arguments are plain reads. Only kinds whose own reading runs no call that could write the
  // binding back (MutateValue only ever writes Sets, Maps and iterators, whose texts hold
  // literals only; an iterator is changed by its own call, so it is copied as before).
  bool MayBorrowReceiver(const TScriptExprNode &AUnary) const
  {
    if (AUnary.Items.empty())
      return false;
    const TScriptExprNode &m = E.Nodes[size_t(AUnary.Items[0])];
    if (m.Kind != TScriptExprKind::Member)
      return false;
    for (int item : m.Items)
      if (!IsPlainRead(item))
        return false;
    return true;
  }
  static bool IsBorrowableKind(K AKind)
  {
    return AKind == K::sevString || AKind == K::sevArray || AKind == K::sevObject || AKind == K::sevSet ||
           AKind == K::sevMap;
  }

  // A member read or call (AMember empty: a call of the value itself) on AValue, or on
  // AReceiver when given (a variable's value in place; the result goes to AValue).
  bool CallOn(const std::vector<int> &AArgumentItems, const QString &AMember, const QString *&AVariable,
              TSimpleEventValue &AValue, bool AHasCall = true, const TSimpleEventValue *AReceiver = nullptr)
  {
    TPooledScriptArguments pooled;
    QList<TSimpleEventValue> &arguments = pooled.List;
    if (AHasCall && !RunArguments(AArgumentItems, arguments))
      return false;
    const TSimpleEventValue &receiver = AReceiver ? *AReceiver : AValue;
    bool changed = false;
    TSimpleEventValue changedReceiver;
    TSimpleEventValue result;
    if (!InvokeScriptMember(receiver, AMember, P.FEventName, changed, changedReceiver, result, P.FVariables,
                            P.FEventResult, arguments, AHasCall))
      return false;
    if (AMember.isEmpty()) {
      AValue = std::move(result);
      AVariable = nullptr;
      return true;
    }
    // Taken before the write-back, which replaces a receiver read in place.
    const bool sameComposite =
        result.ReferenceId != 0 && result.ReferenceId == receiver.ReferenceId && result.Kind == receiver.Kind;
    if (changed && AVariable && !AVariable->isEmpty() &&
        (!P.FVariables || !P.FVariables->MutateValue(*AVariable, changedReceiver)))
      return false;
    if (!sameComposite)
      AVariable = nullptr;
    AValue = std::move(result);
    return true;
  }

  TSimpleEventConditionParser &P;
  const TScriptCompiledExpression &E;
};

namespace {

struct TScriptExpressionCache {
  bool Enabled = true;
  QHash<QString, std::shared_ptr<const TScriptCompiledExpression>> Entries;
  qsizetype Chars = 0;
  qsizetype Nodes = 0;
  // Texts found lately, recognised by their buffer: a statement plan hands the same text to
  // every run of a listener, and hashing and comparing it at each evaluation showed. Each slot
  // holds its text, so the buffer can neither change (a shared text is copied before a write)
  // nor be freed and reused for another text while it is recognised here.
  struct TRecent {
    QString Text;
    std::shared_ptr<const TScriptCompiledExpression> Compiled;
  };
  static constexpr size_t KRecentSlots = 1024;
  std::array<TRecent, KRecentSlots> Recent;
  static size_t RecentSlot(const QString &AText)
  {
    const auto address = reinterpret_cast<uintptr_t>(AText.constData());
    return size_t((address >> 4) ^ (address >> 14)) & (KRecentSlots - 1);
  }
  // Only texts with a buffer of their own: literal and raw data carry none to hold.
  static bool CanRecognise(const QString &AText)
  {
    return const_cast<QString &>(AText).data_ptr().d_ptr() != nullptr;
  }
  // Hashes of texts evaluated once and not kept: a text is parsed into a tree at its second
  // evaluation, so one-off texts (a helper's probe, a start-up statement) are only interpreted.
  // A collision only parses a text early.
  QSet<size_t> SeenOnce;
  void Clear()
  {
    SeenOnce.clear();
    Entries.clear();
    Chars = 0;
    Nodes = 0;
    for (TRecent &r : Recent)
      r = TRecent();
  }
};

thread_local TScriptExpressionCache GExpressionCache;

} // namespace

void SetScriptExpressionCacheEnabled(bool AEnabled)
{
  GExpressionCache.Enabled = AEnabled;
  if (!AEnabled)
    GExpressionCache.Clear();
}

bool IsScriptExpressionCacheEnabled() { return GExpressionCache.Enabled; }

void ScriptExpressionCacheUsage(qsizetype &AEntries, qsizetype &AChars, qsizetype &ANodes)
{
  AEntries = GExpressionCache.Entries.size();
  AChars = GExpressionCache.Chars;
  ANodes = GExpressionCache.Nodes;
}

bool TSimpleEventConditionParser::EvaluateValue(TSimpleEventValue &AValue)
{
  TScriptExpressionCache &cache = GExpressionCache;
  if (!cache.Enabled || FText.size() > KScriptExpressionCacheMaxTextLength)
    return EvaluateInterpreted(AValue);
  if (FPrepared && FPrepared->Compiled) {
    // Held by the one who keeps the prepared form for the whole evaluation.
    const TScriptCompiledExpression &tree = *FPrepared->Compiled;
    if (tree.Root < 0)
      return EvaluateInterpreted(AValue);
    ClearScriptValue(AValue);
    TScriptExpressionRunner runner(*this, tree);
    return runner.Run(tree.Root, AValue);
  }
  TScriptExpressionCache::TRecent *recent = nullptr;
  std::shared_ptr<const TScriptCompiledExpression> compiled;
  if (TScriptExpressionCache::CanRecognise(FText)) {
    recent = &cache.Recent[TScriptExpressionCache::RecentSlot(FText)];
    if (recent->Compiled && recent->Text.constData() == FText.constData() && recent->Text.size() == FText.size())
      compiled = recent->Compiled;
  }
  if (!compiled) {
    compiled = cache.Entries.value(FText);
    if (compiled && recent) {
      recent->Text = FText;
      recent->Compiled = compiled;
    }
  }
  if (!compiled) {
    const size_t hash = qHash(FText);
    if (!cache.SeenOnce.contains(hash)) {
      if (cache.SeenOnce.size() >= KScriptExpressionCacheMaxEntries)
        cache.SeenOnce.clear();
      cache.SeenOnce.insert(hash);
      return EvaluateInterpreted(AValue);
    }
    cache.SeenOnce.remove(hash);
    auto fresh = std::make_shared<TScriptCompiledExpression>();
    TScriptExpressionCompiler compiler(*this, *fresh);
    if (!compiler.Compile()) {
      fresh->Nodes.clear();
      fresh->Root = -1;
    }
    const qsizetype nodes = qsizetype(fresh->Nodes.size());
    if (cache.Entries.size() >= KScriptExpressionCacheMaxEntries ||
        cache.Chars + FText.size() > KScriptExpressionCacheMaxChars ||
        cache.Nodes + nodes > KScriptExpressionCacheMaxNodes)
      cache.Clear();
    fresh->Nodes.shrink_to_fit();
    cache.Entries.insert(FText, fresh);
    cache.Chars += FText.size();
    cache.Nodes += nodes;
    compiled = std::move(fresh);
    if (recent) {
      recent->Text = FText;
      recent->Compiled = compiled;
    }
  }
  if (FPrepared)
    FPrepared->Compiled = compiled;
  if (compiled->Root < 0)
    return EvaluateInterpreted(AValue);
  // The tree is held here: evaluations it nests may start the cache over.
  ClearScriptValue(AValue);
  TScriptExpressionRunner runner(*this, *compiled);
  return runner.Run(compiled->Root, AValue);
}

bool EvaluateScriptExpression(const QString &AExpression, const QString &AEventName,
                              const THtmlViewerDomEventResult &AEventResult, TSimpleEventValue &AValue,
                              TSimpleEventEnvironment *AVariables, TScriptWorkBudget *ABudget)
{
  TScriptBudgetScope budget(ABudget);
  TScriptNestingGuard guard;
  ClearScriptValue(AValue);
  if (!guard.Ok() || !TakeScriptStep())
    return false;
  TSimpleEventConditionParser parser(AExpression, AEventName, AEventResult, AVariables);
  return parser.EvaluateValue(AValue);
}

bool EvaluateScriptExpression(const QString &AExpression, TScriptPreparedExpression &APrepared,
                              const QString &AEventName, const THtmlViewerDomEventResult &AEventResult,
                              TSimpleEventValue &AValue, TSimpleEventEnvironment *AVariables)
{
  TScriptNestingGuard guard;
  ClearScriptValue(AValue);
  if (!guard.Ok() || !TakeScriptStep())
    return false;
  TSimpleEventConditionParser parser(AExpression, AEventName, AEventResult, AVariables, &APrepared);
  return parser.EvaluateValue(AValue);
}

// --- Built-ins ----------------------------------------------------------------------------------

bool IsScriptErrorClassName(QStringView AName)
{
  for (const char16_t *name : KErrorClasses)
    if (ScriptSameText(AName, QStringView(name)))
      return true;
  return false;
}

void MakeScriptIterator(const QList<TSimpleEventValue> &AItems, const QString &ASourceKind, TSimpleEventValue &AValue)
{
  AValue = TSimpleEventValue();
  AValue.Kind = K::sevIterator;
  AValue.TypeName = TScriptTypeName::FromText(ASourceKind);
  AValue.NumberValue = 0;
  BuildScriptArrayLiteral(AItems, {}, AValue.StringValue);
  AValue.ReferenceId = NextScriptReferenceId();
}

void BuildScriptEntryArrays(const QList<TSimpleEventValue> &AKeys, const QList<TSimpleEventValue> &AValues,
                            QList<TSimpleEventValue> &AEntries)
{
  AEntries.clear();
  AEntries.reserve(AKeys.size());
  for (qsizetype i = 0; i < AKeys.size(); ++i)
    AEntries.append(MakeScriptComposite(K::sevArray, u'[' + ScriptValueToSourceLiteral(AKeys[i]) + u',' +
                                                  ScriptValueToSourceLiteral(i < AValues.size() ? AValues[i]
                                                                                                : TSimpleEventValue()) +
                                                  u']'));
}

namespace {

// Set and Map construction without the kept results (the Set and Map branches of
// ConstructScriptBuiltin).
bool BuildScriptCollection(const QString &AClassName, const QString &AEventName,
                           const QList<TSimpleEventValue> &AArguments, TSimpleEventValue &AValue,
                           TSimpleEventEnvironment *AVariables, const THtmlViewerDomEventResult &AEventResult)
{
  if (ScriptSameText(AClassName, u"Set")) {
    if (AArguments.size() > 1)
      return false;
    QList<TSimpleEventValue> members;
    if (AArguments.size() == 1) {
      QList<bool> present;
      QList<TSimpleEventValue> items;
      if (!ReadScriptCollectionItems(AArguments[0], AEventName, AEventResult, present, items, AVariables))
        return false;
      QSet<QString> seen;
      for (const TSimpleEventValue &item : FillScriptHoles(items, present)) {
        QString key;
        if (ScriptStrictEqualityKey(item, key)) {
          if (seen.contains(key))
            continue;
          seen.insert(key);
        }
        members.append(item);
      }
    }
    TSimpleEventValue set = MakeScriptComposite(K::sevSet, QString());
    BuildScriptArrayLiteral(members, {}, set.StringValue);
    if (set.StringValue.size() > KScriptLiteralMaxLength)
      return false;
    set.TypeName = TScriptTypeName::FromText(u"Set");
    AValue = set;
    return true;
  }
  if (ScriptSameText(AClassName, u"Map")) {
    if (AArguments.size() > 1)
      return false;
    QList<TSimpleEventValue> keys;
    QList<TSimpleEventValue> values;
    if (AArguments.size() == 1) {
      QList<bool> present;
      QList<TSimpleEventValue> items;
      if (!ReadScriptCollectionItems(AArguments[0], AEventName, AEventResult, present, items, AVariables))
        return false;
      QHash<QString, qsizetype> index;
      for (qsizetype i = 0; i < items.size(); ++i) {
        QList<bool> pairPresent;
        QList<TSimpleEventValue> pair;
        if (!present[i] || items[i].Kind != K::sevArray ||
            !ParseScriptArrayLiteral(items[i].StringValue, AEventName, AEventResult, pairPresent, pair, AVariables) ||
            pair.size() < 2)
          return false;
        const TSimpleEventValue key = pairPresent[0] ? pair[0] : TSimpleEventValue();
        const TSimpleEventValue value = pairPresent[1] ? pair[1] : TSimpleEventValue();
        QString hashKey;
        const bool hashable = ScriptStrictEqualityKey(key, hashKey);
        const qsizetype found = hashable ? index.value(hashKey, -1) : -1;
        if (found >= 0)
          values[found] = value;
        else {
          if (hashable)
            index.insert(hashKey, keys.size());
          keys.append(key);
          values.append(value);
        }
      }
    }
    TSimpleEventValue map = MakeScriptComposite(K::sevMap, QString());
    BuildScriptMapLiteral(keys, values, map.StringValue);
    if (map.StringValue.size() > KScriptLiteralMaxLength)
      return false;
    map.TypeName = TScriptTypeName::FromText(u"Map");
    AValue = map;
    return true;
  }
  return false;
}

// A listener builds the same Set or Map from the same array literal at every run. A
// construction whose elements were all plain literals (none went to the evaluator) depends on
// the argument's text alone, so its result text is kept per thread, keyed by that text, with
// what the construction cost: the budget steps and the identities its reading handed out
// (nested arrays). A hit takes the same steps, hands out the same number of identities and
// gives the same text, so nothing a caller can see differs; it is taken only where the
// construction itself would have finished (enough budget left, no deeper nesting). Every value
// made from an entry shares its text, so reads of that text are recognised by their buffer
// (ParseScriptArrayLiteral) from one run to the next. Bounded: at most
// KConstructionCacheMaxEntries argument texts of together KConstructionCacheMaxChars
// characters (keys and results); the cache starts over when either is reached.
struct TScriptKeptConstruction {
  QString Text;
  int64_t Steps = -1;  // -1: made without a budget, not known
  uint64_t Ids = 0;  // handed out before the collection's own identity
  int Depth = 0;
};

struct TScriptConstructionCache {
  QHash<QString, TScriptKeptConstruction> Entries[2];  // Set, Map
  qsizetype Chars = 0;
  void Clear()
  {
    Entries[0].clear();
    Entries[1].clear();
    Chars = 0;
  }
};

constexpr int KConstructionCacheMaxEntries = 256;
constexpr qsizetype KConstructionCacheMaxChars = 256 * 1024;
constexpr qsizetype KConstructionCacheMaxKeyLength = 4096;

thread_local TScriptConstructionCache GConstructionCache;

bool ConstructScriptCollection(bool AMap, const QString &AClassName, const QString &AEventName,
                               const QList<TSimpleEventValue> &AArguments, TSimpleEventValue &AValue,
                               TSimpleEventEnvironment *AVariables, const THtmlViewerDomEventResult &AEventResult)
{
  TScriptConstructionCache &cache = GConstructionCache;
  const bool keepable = IsScriptExpressionCacheEnabled() && AArguments.size() == 1 &&
                        AArguments.at(0).Kind == K::sevArray &&
                        AArguments.at(0).StringValue.size() <= KConstructionCacheMaxKeyLength;
  if (!IsScriptExpressionCacheEnabled() && cache.Chars > 0)
    cache.Clear();
  const int depth = TScriptNestingGuard::CurrentDepth();
  int64_t before = 0;
  const bool counted = ScriptBudgetRemaining(before);
  if (keepable) {
    const auto found = cache.Entries[AMap].constFind(AArguments.at(0).StringValue);
    if (found != cache.Entries[AMap].constEnd() && depth <= found->Depth &&
        (!counted || (found->Steps >= 0 && before >= found->Steps))) {
      if (counted && found->Steps > 0)
        TakeScriptSteps(found->Steps);
      for (uint64_t i = 0; i < found->Ids; ++i)
        NextScriptReferenceId();
      AValue = MakeScriptComposite(AMap ? K::sevMap : K::sevSet, found->Text);
      AValue.TypeName = TScriptTypeName::FromText(AMap ? u"Map" : u"Set");
      return true;
    }
  }
  const uint64_t evaluationsBefore = ScriptLiteralEvaluationCount();
  const uint64_t idsBefore = ScriptReferenceIdsIssued();
  if (!BuildScriptCollection(AClassName, AEventName, AArguments, AValue, AVariables, AEventResult))
    return false;
  if (keepable && ScriptLiteralEvaluationCount() == evaluationsBefore) {
    const QString &key = AArguments.at(0).StringValue;
    const qsizetype chars = key.size() + AValue.StringValue.size();
    if (cache.Entries[0].size() + cache.Entries[1].size() >= KConstructionCacheMaxEntries ||
        cache.Chars + chars > KConstructionCacheMaxChars)
      cache.Clear();
    TScriptKeptConstruction kept;
    kept.Text = AValue.StringValue;
    int64_t after = 0;
    kept.Steps = counted && ScriptBudgetRemaining(after) ? before - after : -1;
    const uint64_t issued = ScriptReferenceIdsIssued() - idsBefore;
    kept.Ids = issued > 0 ? issued - 1 : 0;
    kept.Depth = depth;
    cache.Entries[AMap].insert(key, kept);
    cache.Chars += chars;
  }
  return true;
}

} // namespace

bool ConstructScriptBuiltin(const QString &AClassName, const QString &AEventName,
                            const QList<TSimpleEventValue> &AArguments, TSimpleEventValue &AValue,
                            TSimpleEventEnvironment *AVariables, const THtmlViewerDomEventResult &AEventResult)
{
  AValue = TSimpleEventValue();
  if (IsScriptErrorClassName(AClassName)) {
    TSimpleEventValue error = MakeScriptComposite(K::sevError, QString());
    error.TypeName = TScriptTypeName::FromText(AClassName);
    if (ScriptSameText(AClassName, u"AggregateError")) {
      if (AArguments.size() >= 2)
        error.StringValue = ScriptValueToText(AArguments[1]);
    } else if (!AArguments.isEmpty() && AArguments[0].Kind != K::sevUndefined)
      error.StringValue = ScriptValueToText(AArguments[0]);
    AValue = error;
    return true;
  }
  if (ScriptSameText(AClassName, u"Set"))
    return ConstructScriptCollection(false, AClassName, AEventName, AArguments, AValue, AVariables, AEventResult);
  if (ScriptSameText(AClassName, u"Map"))
    return ConstructScriptCollection(true, AClassName, AEventName, AArguments, AValue, AVariables, AEventResult);
  return false;
}

bool InvokeScriptMember(const TSimpleEventValue &AReceiver, const QString &AMemberName, const QString &AEventName,
                        bool &AReceiverChanged, TSimpleEventValue &AChangedReceiver, TSimpleEventValue &AResult,
                        TSimpleEventEnvironment *AVariables, const THtmlViewerDomEventResult &AEventResult,
                        const QList<TSimpleEventValue> &AArguments, bool AHasCall)
{
  AResult = TSimpleEventValue();
  // AChangedReceiver is written only when the receiver changes (a copy at every call showed).
  AReceiverChanged = false;
  const qsizetype n = AArguments.size();
  const bool read = !AHasCall;
  auto call = [&](qsizetype ACount) { return AHasCall && n == ACount; };

  switch (AReceiver.Kind) {
  case K::sevBuiltin: {
    if (AReceiver.TypeName.Is(u"Object") && call(1) &&
        (IsScriptMemberName(AMemberName, u"keys") || IsScriptMemberName(AMemberName, u"values") || IsScriptMemberName(AMemberName, u"entries"))) {
      if (AArguments[0].Kind != K::sevObject)
        return false;
      QList<TSimpleEventValue> values;
      QStringList keys;
      if (!ParseScriptObjectLiteral(AArguments[0].StringValue, AEventName, AEventResult, values, keys, AVariables) ||
          keys.size() > KScriptCollectionMaxItems)
        return false;
      QList<TSimpleEventValue> items;
      if (IsScriptMemberName(AMemberName, u"keys"))
        for (const QString &k : keys)
          items.append(MakeScriptString(k));
      else if (IsScriptMemberName(AMemberName, u"values"))
        items = values;
      else {
        QList<TSimpleEventValue> keyValues;
        for (const QString &k : keys)
          keyValues.append(MakeScriptString(k));
        BuildScriptEntryArrays(keyValues, values, items);
      }
      return MakeScriptArrayOf(items, AResult);
    }
    if (AReceiver.TypeName.Is(u"Array") && IsScriptMemberName(AMemberName, u"from") && call(1)) {
      QList<bool> present;
      QList<TSimpleEventValue> items;
      if (!ReadScriptCollectionItems(AArguments[0], AEventName, AEventResult, present, items, AVariables))
        return false;
      return MakeScriptArrayOf(FillScriptHoles(items, present), AResult);
    }
    if (AMemberName.isEmpty() && AHasCall && IsScriptErrorClassName(AReceiver.TypeName.Text()))
      return ConstructScriptBuiltin(AReceiver.TypeName.Text(), AEventName, AArguments, AResult, AVariables, AEventResult);
    return false;
  }
  case K::sevError:
    if (read && IsScriptMemberName(AMemberName, u"name")) {
      AResult = MakeScriptString(AReceiver.TypeName.Text());
      return true;
    }
    if (read && IsScriptMemberName(AMemberName, u"message")) {
      AResult = MakeScriptString(AReceiver.StringValue);
      return true;
    }
    if (call(0) && IsScriptMemberName(AMemberName, u"toString")) {
      AResult = MakeScriptString(ScriptValueToText(AReceiver));
      return true;
    }
    return false;
  case K::sevString:
    if (read && IsScriptMemberName(AMemberName, u"length")) {
      AResult = MakeScriptNumber(double(AReceiver.StringValue.size()));
      return true;
    }
    return false;
  case K::sevArray: {
    const bool isLength = read && IsScriptMemberName(AMemberName, u"length");
    const bool isAt = call(1) && IsScriptMemberName(AMemberName, u"at");
    const bool isIter = call(0) && (IsScriptMemberName(AMemberName, u"keys") || IsScriptMemberName(AMemberName, u"values") ||
                                    IsScriptMemberName(AMemberName, u"entries"));
    if (!isLength && !isAt && !isIter)
      return false;
    QList<bool> present;
    QList<TSimpleEventValue> elements;
    if (!ParseScriptArrayLiteral(AReceiver.StringValue, AEventName, AEventResult, present, elements, AVariables))
      return false;
    if (isLength) {
      AResult = MakeScriptNumber(double(elements.size()));
      return true;
    }
    if (isAt) {
      double number = 0;
      if (!TryScriptValueToNumber(AArguments[0], number) || !std::isfinite(number) || number != std::trunc(number))
        return false;
      double index = number < 0 ? number + double(elements.size()) : number;
      if (index >= 0 && index < double(elements.size()) && present.at(qsizetype(index)))
        AResult = elements.at(qsizetype(index));
      return true;
    }
    if (elements.size() > KScriptCollectionMaxItems)
      return false;
    const QList<TSimpleEventValue> filled = FillScriptHoles(elements, present);
    QList<TSimpleEventValue> items;
    if (IsScriptMemberName(AMemberName, u"keys") || IsScriptMemberName(AMemberName, u"entries")) {
      QList<TSimpleEventValue> indexes;
      for (qsizetype i = 0; i < filled.size(); ++i)
        indexes.append(MakeScriptNumber(double(i)));
      if (IsScriptMemberName(AMemberName, u"keys"))
        items = indexes;
      else
        BuildScriptEntryArrays(indexes, filled, items);
    } else
      items = filled;
    MakeScriptIterator(items, QStringLiteral("Array"), AResult);
    return true;
  }
  case K::sevSet: {
    const bool isIter = call(0) && (IsScriptMemberName(AMemberName, u"keys") || IsScriptMemberName(AMemberName, u"values") ||
                                    IsScriptMemberName(AMemberName, u"entries"));
    const bool isSize = read && IsScriptMemberName(AMemberName, u"size");
    const bool isHas = call(1) && IsScriptMemberName(AMemberName, u"has");
    const bool isAdd = call(1) && IsScriptMemberName(AMemberName, u"add");
    if (!isIter && !isSize && !isHas && !isAdd)
      return false;
    QList<bool> present;
    QList<TSimpleEventValue> members;
    if (!ReadScriptCollectionItems(AReceiver, AEventName, AEventResult, present, members, AVariables))
      return false;
    members = FillScriptHoles(members, present);
    if (isSize) {
      AResult = MakeScriptNumber(double(members.size()));
      return true;
    }
    if (isIter) {
      QList<TSimpleEventValue> items = members;
      if (IsScriptMemberName(AMemberName, u"entries"))
        BuildScriptEntryArrays(members, members, items);
      MakeScriptIterator(items, QStringLiteral("Set"), AResult);
      return true;
    }
    bool found = false;
    for (const TSimpleEventValue &m : std::as_const(members))
      if (ScriptValuesStrictlyEqual(m, AArguments.at(0))) {
        found = true;
        break;
      }
    if (isHas) {
      AResult = MakeScriptBoolean(found);
      return true;
    }
    if (found) {
      AResult = AReceiver;
      return true;
    }
    if (members.size() >= KScriptCollectionMaxItems)
      return false;
    members.append(AArguments[0]);
    QString text;
    BuildScriptArrayLiteral(members, {}, text);
    if (text.size() > KScriptLiteralMaxLength)
      return false;
    AChangedReceiver = AReceiver;
    AChangedReceiver.StringValue = text;
    AReceiverChanged = true;
    AResult = AChangedReceiver;
    return true;
  }
  case K::sevMap: {
    const bool isIter = call(0) && (IsScriptMemberName(AMemberName, u"keys") || IsScriptMemberName(AMemberName, u"values") ||
                                    IsScriptMemberName(AMemberName, u"entries"));
    const bool isSize = read && IsScriptMemberName(AMemberName, u"size");
    const bool isGet = call(1) && IsScriptMemberName(AMemberName, u"get");
    const bool isHas = call(1) && IsScriptMemberName(AMemberName, u"has");
    const bool isSet = call(2) && IsScriptMemberName(AMemberName, u"set");
    if (!isIter && !isSize && !isGet && !isHas && !isSet)
      return false;
    QList<TSimpleEventValue> values;
    QList<TSimpleEventValue> keys;
    if (!ReadScriptMapEntries(AReceiver, AEventName, AEventResult, values, keys, AVariables))
      return false;
    if (isSize) {
      AResult = MakeScriptNumber(double(keys.size()));
      return true;
    }
    if (isIter) {
      QList<TSimpleEventValue> items;
      if (IsScriptMemberName(AMemberName, u"keys"))
        items = keys;
      else if (IsScriptMemberName(AMemberName, u"values"))
        items = values;
      else
        BuildScriptEntryArrays(keys, values, items);
      MakeScriptIterator(items, QStringLiteral("Map"), AResult);
      return true;
    }
    // Read through const access: the lists may share the kept read's storage, and indexing
    // them writable would copy them.
    qsizetype found = -1;
    for (qsizetype i = 0; i < keys.size(); ++i)
      if (ScriptValuesStrictlyEqual(keys.at(i), AArguments.at(0))) {
        found = i;
        break;
      }
    if (isHas) {
      AResult = MakeScriptBoolean(found >= 0);
      return true;
    }
    if (isGet) {
      if (found >= 0)
        AResult = values.at(found);
      return true;
    }
    if (found >= 0)
      values[found] = AArguments[1];
    else {
      if (keys.size() >= KScriptCollectionMaxItems)
        return false;
      keys.append(AArguments[0]);
      values.append(AArguments[1]);
    }
    QString text;
    BuildScriptMapLiteral(keys, values, text);
    if (text.size() > KScriptLiteralMaxLength)
      return false;
    AChangedReceiver = AReceiver;
    AChangedReceiver.StringValue = text;
    AReceiverChanged = true;
    AResult = AChangedReceiver;
    return true;
  }
  case K::sevIterator: {
    if (!call(0) || !IsScriptMemberName(AMemberName, u"next") || AReceiver.StringValue.size() > KScriptLiteralMaxLength)
      return false;
    QList<bool> present;
    QList<TSimpleEventValue> items;
    if (!ParseScriptArrayLiteral(AReceiver.StringValue, AEventName, AEventResult, present, items, AVariables))
      return false;
    const qsizetype position = qsizetype(std::clamp(std::trunc(AReceiver.NumberValue), 0.0, double(items.size())));
    if (position < items.size()) {
      const TSimpleEventValue item = present.at(position) ? items.at(position) : TSimpleEventValue();
      AResult = MakeScriptComposite(K::sevObject, QStringLiteral("{value:") + ScriptValueToSourceLiteral(item) + QStringLiteral(",done:false}"));
      AChangedReceiver = AReceiver;
      AChangedReceiver.NumberValue = double(position + 1);
      AReceiverChanged = true;
    } else
      AResult = MakeScriptComposite(K::sevObject, QStringLiteral("{value:undefined,done:true}"));
    return true;
  }
  case K::sevObject: {
    if (call(1) && IsScriptMemberName(AMemberName, u"hasOwnProperty")) {
      QList<TSimpleEventValue> values;
      QStringList keys;
      if (!ParseScriptObjectLiteral(AReceiver.StringValue, AEventName, AEventResult, values, keys, AVariables))
        return false;
      AResult = MakeScriptBoolean(keys.contains(ScriptValueToText(AArguments[0])));
      return true;
    }
    if (!read)
      return false;
    QList<TSimpleEventValue> values;
    QStringList keys;
    if (!ParseScriptObjectLiteral(AReceiver.StringValue, AEventName, AEventResult, values, keys, AVariables))
      return false;
    const qsizetype index = keys.indexOf(AMemberName);
    if (index >= 0)
      AResult = values.at(index);
    return true;
  }
  default: return false;
  }
}

bool ReadScriptComputedMember(const TSimpleEventValue &AObjectValue, const TSimpleEventValue &AKeyValue,
                              const QString &AEventObjectName, TSimpleEventEnvironment *AEnvironment,
                              const THtmlViewerDomEventResult &AEventResult, TSimpleEventValue &AValue)
{
  AValue = TSimpleEventValue();
  QString keyText;
  if (AKeyValue.Kind == K::sevString)
    keyText = AKeyValue.StringValue;
  else {
    double number = 0;
    if (!TryScriptValueToNumber(AKeyValue, number) || !std::isfinite(number) || number >= 9.2233720368547758e18 ||
        number < -9.2233720368547758e18)
      return false;
    const double integral = std::trunc(number);
    const double tolerance = std::max(std::min(std::fabs(number), std::fabs(integral)) * 1e-12, 1e-12);
    if (std::fabs(number - integral) > tolerance)
      return false;
    keyText = QString::number(int64_t(integral));
  }
  switch (AObjectValue.Kind) {
  case K::sevArray:
  case K::sevString: {
    bool ok = false;
    const int index = keyText.toInt(&ok);
    // Only plain decimal integers: toInt would also read blanks and a "+" sign.
    if (!ok || keyText.isEmpty() || keyText.trimmed() != keyText || keyText.startsWith(u'+'))
      return false;
    if (AObjectValue.Kind == K::sevString) {
      if (index >= 0 && index < AObjectValue.StringValue.size())
        AValue = MakeScriptString(QString(AObjectValue.StringValue[index]));
      return true;
    }
    QList<bool> present;
    QList<TSimpleEventValue> elements;
    if (!ParseScriptArrayLiteral(AObjectValue.StringValue, AEventObjectName, AEventResult, present, elements, AEnvironment))
      return false;
    if (index >= 0 && index < elements.size() && present.at(index))
      AValue = elements.at(index);
    return true;
  }
  case K::sevObject: {
    QList<TSimpleEventValue> values;
    QStringList keys;
    if (!ParseScriptObjectLiteral(AObjectValue.StringValue, AEventObjectName, AEventResult, values, keys, AEnvironment))
      return false;
    const qsizetype index = keys.indexOf(keyText);
    if (index >= 0)
      AValue = values.at(index);
    return true;
  }
  default: return false;
  }
}

} // namespace kivHtml
