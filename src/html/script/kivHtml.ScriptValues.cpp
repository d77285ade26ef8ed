/*
 * Converts, compares and calculates script values, keeps the scopes that hold them and reads
 * composite literals back into values. Arrays, objects, sets and maps have no tree: their content
 * is source text in StringValue, so the readers split that text at top-level commas, turn the
 * elements into values and return parallel lists, and the Build functions write such lists out as
 * text again. Scopes number their layout of names through a per-thread registry, so that a name
 * slot filled once can serve later lookups in the same layout. Reads of purely primitive literals
 * are cached per thread, and reference ids come from one process-wide counter.
 */
#include "kivHtml.ScriptValues.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "html/script/kivHtml.ScriptEval.h"
#include "platform/rtl/SysUtils.h"

namespace kivHtml {

namespace {

// Holds the last id given out. Ids start at 1, because a ReferenceId of 0 means that the value has
// no identity.
std::atomic<uint64_t> GScriptReferenceCounter{0};

bool IsScriptDigit(QChar AChar) { return AChar >= u'0' && AChar <= u'9'; }

// Trim of the interpreter: characters at or below the blank, not Unicode spaces.
QStringView ScriptTrim(QStringView AText)
{
  // The result is a view into the caller's buffer, so that buffer must outlive it. Text of blanks
  // alone ends with a == b and gives an empty view.
  qsizetype a = 0;
  qsizetype b = AText.size();
  while (a < b && AText[a].unicode() <= 0x20)
    ++a;
  while (b > a && AText[b - 1].unicode() <= 0x20)
    --b;
  return AText.mid(a, b - a);
}

// strtod of the C locale: Qt switches the process to the user's locale, whose decimal comma
// would make "0.5" read as 0.
locale_t ScriptCLocale()
{
  // Created at the first call and kept for the life of the process; the function-local static
  // makes that first call thread-safe.
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  return loc;
}

bool IsScriptIdentifierKey(QStringView AText)
{
  if (AText.isEmpty() || !IsScriptIdentifierStartChar(AText[0]))
    return false;
  for (QChar c : AText)
    if (!IsScriptIdentifierPartChar(c))
      return false;
  return true;
}

// "^(?:\d+(?:\.\d*)?|\.\d+)$"
bool IsScriptNumericKey(QStringView AText)
{
  // By example: "12", "12." and ".5" pass; "." fails because no digit follows the dot, and "-1"
  // and "1e3" fail because neither a sign nor an exponent is read.
  qsizetype i = 0;
  const qsizetype n = AText.size();
  qsizetype digits = 0;
  while (i < n && IsScriptDigit(AText[i]))
    ++i, ++digits;
  if (digits > 0) {
    if (i < n && AText[i] == u'.') {
      ++i;
      while (i < n && IsScriptDigit(AText[i]))
        ++i;
    }
    // With leading digits the whole text must be used up here, so "1.2.3" stops at the second dot
    // and is refused.
    return i == n;
  }
  if (i >= n || AText[i] != u'.')
    return false;
  ++i;
  const qsizetype start = i;
  while (i < n && IsScriptDigit(AText[i]))
    ++i;
  return i > start && i == n;
}

// Shared walk of the list splitter and the colon finder: calls AOnTopLevel(index) for every
// character outside strings with all three counters at 0 (the character itself not yet
// counted). Returns -1 when a counter drops below 0, 1 when the text ends inside a string or
// with a counter above 0, 0 when balanced. AOnTopLevel returning true stops the walk (result 2).
template <typename F> int WalkScriptTopLevel(QStringView AText, F &&AOnTopLevel)
{
  int paren = 0, bracket = 0, brace = 0;
  QChar quote;
  bool inString = false;
  const qsizetype n = AText.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = AText[i];
    if (inString) {
      // The character after a backslash is skipped unseen, so an escaped quote does not end the
      // string. A backslash at the very end leaves inString set, which gives result 1.
      if (c == u'\\')
        ++i;
      else if (c == quote)
        inString = false;
      continue;
    }
    if (IsScriptQuoteChar(c)) {
      inString = true;
      quote = c;
      continue;
    }
    // Runs before the switch, so the callback also sees a bracket that opens at top level. Quotes
    // and string contents do not get here.
    if (paren == 0 && bracket == 0 && brace == 0 && AOnTopLevel(i))
      return 2;
    switch (c.unicode()) {
    case u'(': ++paren; break;
    case u')': if (--paren < 0) return -1; break;
    case u'[': ++bracket; break;
    case u']': if (--bracket < 0) return -1; break;
    case u'{': ++brace; break;
    case u'}': if (--brace < 0) return -1; break;
    default: break;
    }
  }
  return (inString || paren > 0 || bracket > 0 || brace > 0) ? 1 : 0;
}

} // namespace

// Equality that ignores case for A to Z alone. Other letters must match exactly, so "É" and "é"
// differ, and no locale takes part.
bool ScriptSameText(QStringView A, QStringView B)
{
  if (A.size() != B.size())
    return false;
  for (qsizetype i = 0; i < A.size(); ++i) {
    char16_t a = A[i].unicode(), b = B[i].unicode();
    if (a >= u'A' && a <= u'Z')
      a = char16_t(a + 32);
    if (b >= u'A' && b <= u'Z')
      b = char16_t(b + 32);
    if (a != b)
      return false;
  }
  return true;
}

namespace {
// The count stays below 255 because a name is stored as its place plus one in a uint8_t, with 0
// kept for "not listed".
constexpr size_t KScriptTypeNameCount = sizeof(KScriptTypeNames) / sizeof(KScriptTypeNames[0]);
static_assert(KScriptTypeNameCount < 255, "a name's place must fit its byte");

// Checked at compile time, since CaseFlips has 16 bits and the letter at position i uses bit i.
constexpr bool TypeNamesFitTheirFlags()
{
  for (const char16_t *name : KScriptTypeNames) {
    size_t n = 0;
    while (name[n])
      ++n;
    if (n > 16)
      return false;
  }
  return true;
}
static_assert(TypeNamesFitTheirFlags(), "one case flag per letter of each name");

// Rebuilds the spelling from the listed name. With ALower the flips are ignored and capitals are
// lowered; otherwise just the letters whose bit is set change case. An Index of 0 or past the list
// gives a null string.
QString TypeNameText(const TScriptTypeName &AName, bool ALower)
{
  if (AName.Index == 0 || AName.Index > KScriptTypeNameCount)
    return QString();
  QString text = QString::fromUtf16(KScriptTypeNames[AName.Index - 1]);
  for (qsizetype i = 0; i < text.size(); ++i) {
    char16_t c = text[i].unicode();
    if (ALower || (AName.CaseFlips >> i & 1)) {
      if (c >= u'A' && c <= u'Z')
        c = char16_t(c + 32);
      else if (!ALower && c >= u'a' && c <= u'z')
        c = char16_t(c - 32);
      text[i] = QChar(c);
    }
  }
  return text;
}
} // namespace

// Packs a name into a list place and one bit per letter whose case differs. If the list held
// "Abc", the text "abC" would set bits 0 and 2, CaseFlips 5, and Text() would give "abC" back. A
// text that is not listed returns the name as constructed.
TScriptTypeName TScriptTypeName::FromText(QStringView AText)
{
  TScriptTypeName name;
  for (size_t k = 0; k < KScriptTypeNameCount; ++k) {
    const QStringView listed(KScriptTypeNames[k]);
    // Past this test both texts have the same length, so the loop below can index AText by the
    // listed name.
    if (!ScriptSameText(AText, listed))
      continue;
    name.Index = uint8_t(k + 1);
    for (qsizetype i = 0; i < listed.size(); ++i)
      if (AText[i] != listed[i])
        name.CaseFlips = uint16_t(name.CaseFlips | (1u << i));
    break;
  }
  return name;
}

// Compares the listed spelling without regard to case, so the stored flips do not matter here.
bool TScriptTypeName::Is(QStringView AListName) const
{
  return Index != 0 && Index <= KScriptTypeNameCount && ScriptSameText(QStringView(KScriptTypeNames[Index - 1]), AListName);
}

QString TScriptTypeName::Text() const { return TypeNameText(*this, false); }
QString TScriptTypeName::LowerText() const { return TypeNameText(*this, true); }

uint64_t ScriptReferenceIdsIssued() { return GScriptReferenceCounter.load(std::memory_order_relaxed); }

namespace {
// Counts, per thread, the element, value and key texts that the literal readers handed to the
// evaluator instead of reading them directly.
thread_local uint64_t GScriptLiteralEvaluations = 0;
}

uint64_t ScriptLiteralEvaluationCount() { return GScriptLiteralEvaluations; }

// Unique across threads: a failed exchange reloads current and tries again, and the winner owns
// current + 1. Relaxed order is enough, because nothing but the number itself is shared.
uint64_t NextScriptReferenceId()
{
  uint64_t current = GScriptReferenceCounter.load(std::memory_order_relaxed);
  while (!GScriptReferenceCounter.compare_exchange_weak(current, current + 1, std::memory_order_relaxed))
    ;
  return current + 1;
}

TSimpleEventValue MakeScriptString(const QString &AValue)
{
  TSimpleEventValue v;
  v.Kind = TSimpleEventValueKind::sevString;
  v.StringValue = AValue;
  return v;
}

// Whole numbers below 1e15 fit both int64_t and the exact range of a double, so the cast loses
// nothing: 42.0 gives "42". NaN fails the first comparison and infinity the size limit, so both go
// to the general formatter, as 0.5 does.
QString ScriptNumberToText(double AValue)
{
  if (AValue == 0)
    return QStringLiteral("0");  // -0 too
  if (AValue == std::trunc(AValue) && std::fabs(AValue) < 1e15)
    return QString::number(int64_t(AValue));  // the common case, without the general formatter
  return FloatToStr(AValue, InvariantFormatSettings());
}

// Writes a double-quoted literal with the backslash, the double quote, CR, LF and tab escaped;
// other characters pass unchanged. The text a"b becomes "a\"b".
QString ScriptQuoteString(const QString &AText)
{
  QString out;
  out.reserve(AText.size() + 2);
  out += u'"';
  for (QChar c : AText)
    switch (c.unicode()) {
    case u'\\': out += QStringLiteral("\\\\"); break;
    case u'"': out += u"\\\""; break;
    case u'\r': out += u"\\r"; break;
    case u'\n': out += u"\\n"; break;
    case u'\t': out += u"\\t"; break;
    default: out += c;
    }
  out += u'"';
  return out;
}

// The text used when a value is joined to a string. Arrays return their stored literal with its
// brackets, while an object gives a fixed label and not its content. For text that must be read as
// script again use ScriptValueToSourceLiteral.
QString ScriptValueToText(const TSimpleEventValue &AValue)
{
  switch (AValue.Kind) {
  case TSimpleEventValueKind::sevUndefined: return QStringLiteral("undefined");
  case TSimpleEventValueKind::sevNull: return QStringLiteral("null");
  case TSimpleEventValueKind::sevBoolean: return AValue.BooleanValue ? QStringLiteral("true") : QStringLiteral("false");
  case TSimpleEventValueKind::sevNumber: return ScriptNumberToText(AValue.NumberValue);
  case TSimpleEventValueKind::sevString:
  case TSimpleEventValueKind::sevArray: return AValue.StringValue;
  case TSimpleEventValueKind::sevObject: return QStringLiteral("[object Object]");
  case TSimpleEventValueKind::sevError:
    return AValue.StringValue.isEmpty() ? AValue.TypeName.Text() : AValue.TypeName.Text() + QStringLiteral(": ") + AValue.StringValue;
  case TSimpleEventValueKind::sevSet: return QStringLiteral("[object Set]");
  case TSimpleEventValueKind::sevMap: return QStringLiteral("[object Map]");
  case TSimpleEventValueKind::sevIterator: return QStringLiteral("[object ") + AValue.TypeName.Text() + QStringLiteral(" Iterator]");
  case TSimpleEventValueKind::sevBuiltin: return AValue.TypeName.Text();
  }
  return QStringLiteral("undefined");
}

// Writes a value as script source, the form in which elements are embedded in array and map
// literals. Strings get quotes here, so the string 5 becomes "5" and stays distinct from the
// number 5. Sets and maps wrap the array literal they keep in StringValue.
QString ScriptValueToSourceLiteral(const TSimpleEventValue &AValue)
{
  switch (AValue.Kind) {
  case TSimpleEventValueKind::sevString: return ScriptQuoteString(AValue.StringValue);
  case TSimpleEventValueKind::sevArray:
  case TSimpleEventValueKind::sevObject: return AValue.StringValue;
  case TSimpleEventValueKind::sevError: {
    QString message = AValue.StringValue;
    // Backslashes go first. In the other order the backslash just added before a quote would
    // itself be doubled, and the quote would end the string early.
    message.replace(QStringLiteral("\\"), QStringLiteral("\\\\")).replace(QStringLiteral("\""), QStringLiteral("\\\""));
    return QStringLiteral("new ") + AValue.TypeName.Text() + QStringLiteral("(\"") + message + QStringLiteral("\")");
  }
  case TSimpleEventValueKind::sevSet: return QStringLiteral("new Set(") + AValue.StringValue + QStringLiteral(")");
  case TSimpleEventValueKind::sevMap: return QStringLiteral("new Map(") + AValue.StringValue + QStringLiteral(")");
  case TSimpleEventValueKind::sevIterator: return AValue.StringValue + QStringLiteral(".values()");
  default: return ScriptValueToText(AValue);
  }
}

// Reads an optional sign, digits with an optional dot and an optional exponent, over the whole
// text. "1.", ".5" and "1e3" pass; "", ".", "1e" and text with blanks around it fail. There is no
// hexadecimal form and no "Infinity". ANumber is 0 whenever the result is false.
bool TryScriptDecimalToNumber(QStringView AText, double &ANumber)
{
  ANumber = 0;
  const qsizetype n = AText.size();
  qsizetype i = 0;
  if (i < n && (AText[i] == u'+' || AText[i] == u'-'))
    ++i;
  qsizetype mantissaDigits = 0;
  while (i < n && IsScriptDigit(AText[i]))
    ++i, ++mantissaDigits;
  if (i < n && AText[i] == u'.') {
    ++i;
    while (i < n && IsScriptDigit(AText[i]))
      ++i, ++mantissaDigits;
  }
  // Counted over both sides of the dot, so ".5" has one digit and passes while "+." has none.
  if (mantissaDigits == 0)
    return false;
  if (i < n && (AText[i] == u'e' || AText[i] == u'E')) {
    ++i;
    if (i < n && (AText[i] == u'+' || AText[i] == u'-'))
      ++i;
    const qsizetype start = i;
    while (i < n && IsScriptDigit(AText[i]))
      ++i;
    if (i == start)
      return false;
  }
  if (i != n)
    return false;
  // ASCII only by now; short texts convert from a stack buffer.
  char small[64];
  QByteArray large;
  char *ascii = small;
  // The terminator needs a place too: 63 characters still fit the stack buffer, 64 go to the heap.
  if (n >= qsizetype(sizeof small)) {
    large.resize(n + 1);
    ascii = large.data();
  }
  for (qsizetype k = 0; k < n; ++k)
    ascii[k] = char(AText[k].unicode());
  ascii[n] = 0;
  char *end = nullptr;
  const double value = strtod_l(ascii, &end, ScriptCLocale());
  // Refuses a value too large for a double, such as "1e999", instead of passing infinity on.
  if (end != ascii + n || std::isinf(value))
    return false;
  ANumber = value;  // an underflow reads as the nearest representable value or 0
  return true;
}

// Boolean gives 1 or 0, null and blank strings give 0, and other strings must be a full decimal
// after trimming. Undefined, composites, errors and builtins give false instead of NaN, so callers
// have to test the result.
bool TryScriptValueToNumber(const TSimpleEventValue &AValue, double &ANumber)
{
  ANumber = 0;
  switch (AValue.Kind) {
  case TSimpleEventValueKind::sevBoolean: ANumber = AValue.BooleanValue ? 1 : 0; return true;
  case TSimpleEventValueKind::sevNull: return true;
  case TSimpleEventValueKind::sevNumber: ANumber = AValue.NumberValue; return true;
  case TSimpleEventValueKind::sevString: {
    const QStringView t = ScriptTrim(AValue.StringValue);
    if (t.isEmpty())
      return true;
    return TryScriptDecimalToNumber(t, ANumber);
  }
  default: return false;
  }
}

// Joins or calculates, and returns false where an operand is not numeric, the operator is unknown
// or the divisor is 0. The strings "5" and "2" give "52" for + but 3 for -, as only + looks at the
// string kind. AResult is cleared before the operands are read, so it must not be one of them.
bool ApplyScriptArithmetic(const TSimpleEventValue &ALeft, const TSimpleEventValue &ARight, QStringView AOperator,
                           TSimpleEventValue &AResult)
{
  AResult = TSimpleEventValue();
  // One character, read directly (a library comparison per operator showed in listener runs).
  const char16_t op = AOperator.size() == 1 ? AOperator[0].unicode() : u'\0';
  if (op == u'+' &&
      (ALeft.Kind == TSimpleEventValueKind::sevString || ARight.Kind == TSimpleEventValueKind::sevString)) {
    AResult = MakeScriptString(ScriptValueToText(ALeft) + ScriptValueToText(ARight));
    return true;
  }
  double l = 0, r = 0;
  if (!TryScriptValueToNumber(ALeft, l) || !TryScriptValueToNumber(ARight, r))
    return false;
  double result = 0;
  switch (op) {
  case u'+': result = l + r; break;
  case u'-': result = l - r; break;
  case u'*': result = l * r; break;
  case u'/':
    // Also true for -0. The division is reported as failed, so no infinity or NaN arises from a
    // zero divisor.
    if (r == 0)
      return false;
    result = l / r;
    break;
  case u'%':
    if (r == 0)
      return false;
    result = std::fmod(l, r);  // l - r * trunc(l / r), sign of the dividend, exact
    break;
  default: return false;
  }
  AResult = MakeScriptNumber(result);
  return true;
}

// Values of one kind compare by content, or by identity where they are composite. Across kinds the
// strict form is false, while the loose one accepts null with undefined and a number with a string
// that reads as the same number, so 5 equals "5.0". Other mixed pairs are unequal.
bool ScriptValuesEqual(const TSimpleEventValue &A, const TSimpleEventValue &B, bool AStrict)
{
  using K = TSimpleEventValueKind;
  if (A.Kind == B.Kind) {
    switch (A.Kind) {
    case K::sevUndefined:
    case K::sevNull: return true;
    case K::sevBoolean: return A.BooleanValue == B.BooleanValue;
    case K::sevNumber:
      return !std::isnan(A.NumberValue) && !std::isnan(B.NumberValue) && A.NumberValue == B.NumberValue;
    case K::sevString: return QStringView(A.StringValue) == QStringView(B.StringValue);
    case K::sevBuiltin: return A.TypeName.SameName(B.TypeName);
    // Two arrays with the same text are equal only if they share a reference id. A value with id 0
    // equals nothing here, itself included.
    default: return A.ReferenceId != 0 && A.ReferenceId == B.ReferenceId;
    }
  }
  if (AStrict)
    return false;
  const bool aNullish = A.Kind == K::sevUndefined || A.Kind == K::sevNull;
  const bool bNullish = B.Kind == K::sevUndefined || B.Kind == K::sevNull;
  if (aNullish && bNullish)
    return true;
  const TSimpleEventValue *number = nullptr;
  const TSimpleEventValue *text = nullptr;
  if (A.Kind == K::sevNumber && B.Kind == K::sevString)
    number = &A, text = &B;
  else if (A.Kind == K::sevString && B.Kind == K::sevNumber)
    number = &B, text = &A;
  if (!number)
    return false;
  double converted = 0;
  if (!TryScriptDecimalToNumber(text->StringValue, converted))
    return false;
  return !std::isnan(number->NumberValue) && converted == number->NumberValue;
}

bool ScriptValuesStrictlyEqual(const TSimpleEventValue &A, const TSimpleEventValue &B)
{
  return ScriptValuesEqual(A, B, true);
}

// --- Scope environment ------------------------------------------------------------------------

namespace {

// One layout of an environment's names and the layouts one step on (indexes into the registry).
struct TScriptLayoutNode {
  // In both links 0 means that the step has not been taken yet. Node 0 is never the target of a
  // step, so the value is free for that.
  uint32_t AfterEntry = 0;
  uint32_t AfterExit = 0;
  // The scope is part of the step: the same name added to the function scope and to a block leads
  // to two different layouts, since lookups would find it in different places.
  struct TNewName {
    int Scope;
    QString Name;
    uint32_t Next;
  };
  std::vector<TNewName> AfterNewName;
};

// Shared by all threads so that no two registries, nor two runs of one registry, have the same
// epoch. A slot filled under one epoch therefore cannot be mistaken for a layout number of
// another.
std::atomic<uint64_t> GScriptLayoutEpochs{0};

// Node 0 stands for "not followed", node 1 for a new environment (one empty function scope).
struct TScriptLayoutRegistry {
  static constexpr size_t KMaxNameBranches = 16;
  uint64_t Epoch = 0;
  std::vector<TScriptLayoutNode> Nodes;
  void Restart()
  {
    // fetch_add returns the old value, so the first epoch is 1 and 0 is left to mean a registry
    // that has not started.
    Epoch = GScriptLayoutEpochs.fetch_add(1, std::memory_order_relaxed) + 1;
    Nodes.clear();
    Nodes.resize(2);
  }
  // The layout after AKind (1 entry, 2 exit, 3 new name) from AFrom; 0 once the registry is
  // full (it then starts over, and environments of the old epoch stop following).
  uint32_t Next(uint32_t AFrom, int AKind, int AScope, QStringView AName)
  {
    // Environments that take the same steps must arrive at the same number, which is what lets a
    // slot filled in one serve another. So existing links are followed first, and a node is made
    // just for a new step.
    TScriptLayoutNode &from = Nodes[AFrom];
    uint32_t *link = nullptr;
    if (AKind == 1)
      link = &from.AfterEntry;
    else if (AKind == 2)
      link = &from.AfterExit;
    else
      for (TScriptLayoutNode::TNewName &n : from.AfterNewName)
        if (n.Scope == AScope && n.Name == AName)
          return n.Next;
    if (link && *link != 0)
      return *link;
    // A layout that many different names follow (environments of unrelated bodies starting from
    // the empty one) keeps the search above short: past KMaxNameBranches the tree starts over
    // as when it is full (the cost of a restart is that of the nodes made since the last one).
    if (Nodes.size() >= KScriptMaxLayouts || (!link && from.AfterNewName.size() >= KMaxNameBranches)) {
      // Restart destroys the nodes, so from and link point nowhere after it. Returning at once is
      // required.
      Restart();
      return 0;
    }
    const uint32_t made = uint32_t(Nodes.size());
    if (link)
      *link = made;
    else
      from.AfterNewName.push_back({AScope, AName.toString(), made});
    // Made after the link was written, because growing the vector can invalidate both references
    // into it. The number taken from size() above is the index this node gets.
    Nodes.emplace_back();  // last: it may move the node "from" refers to
    return made;
  }
};

// One per thread, so it needs no lock. An environment used on another thread meets a different
// epoch at its next layout step and stops following.
thread_local TScriptLayoutRegistry GScriptLayouts;

} // namespace

// Scope 0 is the function scope and exists for the whole life of the environment. FDepth counts
// the scopes in use, while FScopes may hold more, emptied ones waiting for reuse. The registry is
// started here if this thread has none yet.
TSimpleEventEnvironment::TSimpleEventEnvironment()
{
  FScopes.push_back(std::make_unique<TScope>());
  FDepth = 1;
  TScriptLayoutRegistry &layouts = GScriptLayouts;
  if (layouts.Epoch == 0)
    layouts.Restart();
  FEpoch = layouts.Epoch;
  FShape = 1;
}

// Moves FShape on by one step. Once it is 0 it stays 0 for this environment: lookups still work,
// but no slot is filled from them any more.
void TSimpleEventEnvironment::FollowLayout(int AKind, int AScope, QStringView AName)
{
  if (FShape == 0)
    return;
  TScriptLayoutRegistry &layouts = GScriptLayouts;
  // The epoch is compared before the registry is indexed, since after a restart the old number may
  // lie past the end or name an unrelated layout.
  FShape = layouts.Epoch == FEpoch ? layouts.Next(FShape, AKind, AScope, AName) : 0;
}

// Scopes left are emptied and kept for the next block: a listener body enters and leaves a
// block scope at every if-branch and loop iteration.
void TSimpleEventEnvironment::EnterBlock()
{
  // A new scope is allocated only when no emptied one is left at this depth.
  if (size_t(FDepth) == FScopes.size())
    FScopes.push_back(std::make_unique<TScope>());
  if (FLayoutAtEntry.size() <= size_t(FDepth))
    FLayoutAtEntry.resize(size_t(FDepth) + 1);
  // Stored under the index of the scope about to be entered, which is FDepth before the increment.
  // LeaveBlock reads the same place after its decrement.
  FLayoutAtEntry[size_t(FDepth)] = FShape;
  ++FDepth;
  FollowLayout(1, 0, {});
}

// Returns to the layout noted at entry: entered at layout 5, moved to 6 by a new name, it is 5
// again afterwards. If an outer scope grew meanwhile the note is 0, and leaving counts as a step
// of its own. Each call must pair with an EnterBlock; the function scope is not left.
void TSimpleEventEnvironment::LeaveBlock()
{
  if (FDepth <= 1)
    return;
  FScopes[size_t(--FDepth)]->clear();
  // Back to the layout before the entry: the scope left is gone and nothing else changed.
  if (const uint32_t before = FLayoutAtEntry[size_t(FDepth)]; before != 0 && FShape != 0)
    FShape = before;
  else
    FollowLayout(2, 0, {});
}

// Replacing an existing binding keeps its position, so slots stay valid and the layout does not
// change. A new name moves the layout on. With three scopes in use, a name added to scope 0 clears
// the entry notes of scopes 1 and 2.
void TSimpleEventEnvironment::PutInScope(int AScope, const QString &AName, const TSimpleEventBinding &ABinding)
{
  if (!FScopes[size_t(AScope)]->Put(AName, ABinding))
    return;
  FollowLayout(3, AScope, AName);
  // An outer scope grew: leaving the inner ones no longer returns to their entry layouts.
  for (size_t d = size_t(AScope) + 1; d < size_t(FDepth) && d < FLayoutAtEntry.size(); ++d)
    FLayoutAtEntry[d] = 0;
}

// Gives the position of a name in this scope, or -1. Up to KDirectSearch names are compared one by
// one; beyond that the hash index answers, and Put must have kept it complete.
qsizetype TSimpleEventEnvironment::TScope::IndexOf(QStringView AName) const
{
  if (FNames.size() > KDirectSearch) {
    // Wraps the view as a QString without copying its characters; the temporary lives no longer
    // than this lookup.
    const auto it = FIndex.constFind(QString::fromRawData(AName.data(), AName.size()));
    return it == FIndex.constEnd() ? -1 : it.value();
  }
  // Names are short and a scope's names often have the same length: the shared buffer (the
  // same statement read again), then character by character, without a library call.
  const qsizetype n = AName.size();
  const QChar *wanted = AName.constData();
  for (size_t i = 0; i < FNames.size(); ++i) {
    const QString &name = FNames[i];
    if (name.size() != n)
      continue;
    const QChar *have = name.constData();
    // The lengths are already equal here, so the same buffer means the same text.
    if (have == wanted)
      return qsizetype(i);
    qsizetype k = 0;
    while (k < n && have[k] == wanted[k])
      ++k;
    if (k == n)
      return qsizetype(i);
  }
  return -1;
}

// Returns true just when the name is new, which is what PutInScope needs to know. New names go to
// the end, so the positions held by slots do not shift.
bool TSimpleEventEnvironment::TScope::Put(const QString &AName, const TSimpleEventBinding &ABinding)
{
  if (TSimpleEventBinding *existing = Find(AName)) {
    *existing = ABinding;
    return false;
  }
  FNames.push_back(AName);
  FBindings.push_back(ABinding);
  // Runs when the count first passes KDirectSearch and indexes all names so far, the new one
  // included. Later names are added singly in the branch below; skipping one would hide it from
  // IndexOf.
  if (FNames.size() == KDirectSearch + 1) {
    FIndex.reserve(qsizetype(FNames.size()) * 2);
    for (size_t i = 0; i < FNames.size(); ++i)
      FIndex.insert(FNames[i], qsizetype(i));
  } else if (FNames.size() > KDirectSearch + 1)
    FIndex.insert(AName, qsizetype(FNames.size()) - 1);
  return true;
}

// Searches from the innermost scope outwards, so an inner binding hides an outer one of the same
// name. A miss sets both AScope and AIndex to -1.
TSimpleEventBinding *TSimpleEventEnvironment::Find(QStringView AName, int &AScope, qsizetype &AIndex)
{
  for (int i = FDepth - 1; i >= 0; --i) {
    TScope &scope = *FScopes[size_t(i)];
    if (scope.isEmpty())
      continue;
    const qsizetype index = scope.IndexOf(AName);
    if (index >= 0) {
      AScope = i;
      AIndex = index;
      return scope.At(index);
    }
  }
  AScope = -1;
  AIndex = -1;
  return nullptr;
}

TSimpleEventBinding *TSimpleEventEnvironment::FindBySlotSearching(QStringView AName, TScriptNameSlot &ASlot)
{
  int scope = -1;
  qsizetype index = -1;
  TSimpleEventBinding *found = Find(AName, scope, index);
  // A miss is noted too, as scope -1: the layout fixes which names exist, so an absent name is
  // absent wherever that layout recurs. With shape 0 there is no layout to tie the result to, and
  // the slot is left as it was.
  if (FShape != 0) {
    ASlot.Epoch = FEpoch;
    ASlot.Shape = FShape;
    ASlot.Scope = scope;
    ASlot.Index = int32_t(index);
  }
  return found;
}

// Enters a name before the statements run. A var goes to the function scope and can be read at
// once; let and const go to the innermost scope and stay uninitialized until DeclareBinding. A
// name already in that scope is accepted only for var over var, otherwise the result is false.
bool TSimpleEventEnvironment::PredeclareBinding(const QString &AName, TSimpleEventBindingKind AKind)
{
  const int target = AKind == TSimpleEventBindingKind::sebkVar ? 0 : FDepth - 1;
  if (const TSimpleEventBinding *found = FScopes[size_t(target)]->Find(AName))
    return AKind == TSimpleEventBindingKind::sebkVar && found->Kind == TSimpleEventBindingKind::sebkVar;
  TSimpleEventBinding binding;
  binding.Kind = AKind;
  binding.Initialized = AKind == TSimpleEventBindingKind::sebkVar;
  PutInScope(target, AName, binding);
  return true;
}

// Runs the declaration itself. For let and const, PredeclareBinding must have entered the name in
// the innermost scope with the same kind; a second run without a fresh scope fails because the
// binding is already initialized. A var is created when missing.
bool TSimpleEventEnvironment::DeclareBinding(const QString &AName, const TSimpleEventValue &AValue,
                                             TSimpleEventBindingKind AKind, bool AHasInitializer)
{
  if (AKind == TSimpleEventBindingKind::sebkConst && !AHasInitializer)
    return false;
  if (AKind != TSimpleEventBindingKind::sebkVar) {
    TSimpleEventBinding *found = Innermost().Find(AName);
    if (!found || found->Kind != AKind || found->Initialized)
      return false;
    found->Value = AValue;
    found->Initialized = true;
    return true;
  }
  TScope &function = *FScopes.front();
  if (!function.Find(AName))
    PredeclareBinding(AName, TSimpleEventBindingKind::sebkVar);
  // Looked up again because the predeclaration may just have added the binding; it cannot be null
  // here.
  TSimpleEventBinding *found = function.Find(AName);
  if (found->Kind != TSimpleEventBindingKind::sebkVar)
    return false;
  // "var x;" without a value leaves what x already holds, so repeating the declaration does not
  // reset it.
  if (AHasInitializer)
    found->Value = AValue;
  found->Initialized = true;
  return true;
}

namespace {

// An uninitialized binding is tested before const, so writing to a const ahead of its declaration
// raises the flag, while writing to a declared one just fails. The value is forwarded last: after
// a refusal an rvalue has not been moved from.
template <typename V>
bool AssignFound(TSimpleEventBinding *ABinding, V &&AValue, bool &AUninitializedAccess)
{
  if (!ABinding->Initialized) {
    AUninitializedAccess = true;
    return false;
  }
  if (ABinding->Kind == TSimpleEventBindingKind::sebkConst)
    return false;
  ABinding->Value = std::forward<V>(AValue);
  return true;
}

} // namespace

bool TSimpleEventEnvironment::Assign(const QString &AName, const TSimpleEventValue &AValue, bool ACreateIfMissing)
{
  TScriptNameSlot slot;
  return Assign(AName, AValue, ACreateIfMissing, slot);
}

// Finds the innermost binding through the slot and writes it. If there is none and
// ACreateIfMissing is set, the name becomes an initialized var in the function scope, whatever
// block is current.
bool TSimpleEventEnvironment::Assign(const QString &AName, const TSimpleEventValue &AValue, bool ACreateIfMissing,
                                     TScriptNameSlot &ASlot)
{
  if (TSimpleEventBinding *b = FindBySlot(AName, ASlot))
    return AssignFound(b, AValue, FUninitializedAccess);
  if (!ACreateIfMissing)
    return false;
  TSimpleEventBinding binding;
  binding.Kind = TSimpleEventBindingKind::sebkVar;
  binding.Initialized = true;
  binding.Value = AValue;
  PutInScope(0, AName, binding);
  return true;
}

// The same as the copying form, but the value is moved into the binding. When the result is false
// the caller's value is still intact.
bool TSimpleEventEnvironment::Assign(const QString &AName, TSimpleEventValue &&AValue, bool ACreateIfMissing,
                                     TScriptNameSlot &ASlot)
{
  if (TSimpleEventBinding *b = FindBySlot(AName, ASlot))
    return AssignFound(b, std::move(AValue), FUninitializedAccess);
  if (!ACreateIfMissing)
    return false;
  TSimpleEventBinding binding;
  binding.Kind = TSimpleEventBindingKind::sebkVar;
  binding.Initialized = true;
  binding.Value = std::move(AValue);
  PutInScope(0, AName, binding);
  return true;
}

// Unlike Assign this does not test for const. Composites are kept as text, so changing the inside
// of an array held by a const means storing a new value under its name. A missing name is not
// created.
bool TSimpleEventEnvironment::MutateValue(const QString &AName, const TSimpleEventValue &AValue)
{
  TSimpleEventBinding *b = Find(AName);
  if (!b)
    return false;
  if (!b->Initialized) {
    FUninitializedAccess = true;
    return false;
  }
  b->Value = AValue;
  return true;
}

namespace {

// Separates two failures: a missing name just gives false, an uninitialized one also raises the
// flag. In both cases AValue is reset, so no earlier value shows through.
bool ReadFound(const TSimpleEventBinding *ABinding, TSimpleEventValue &AValue, bool &AUninitializedAccess)
{
  if (ABinding && ABinding->Initialized) {
    AValue = ABinding->Value;
    return true;
  }
  AValue = TSimpleEventValue();
  if (ABinding)
    AUninitializedAccess = true;
  return false;
}

} // namespace

bool TSimpleEventEnvironment::TryGetValue(QStringView AName, TSimpleEventValue &AValue)
{
  return ReadFound(Find(AName), AValue, FUninitializedAccess);
}

bool TSimpleEventEnvironment::TryGetValue(QStringView AName, TSimpleEventValue &AValue, TScriptNameSlot &ASlot)
{
  return ReadFound(FindBySlot(AName, ASlot), AValue, FUninitializedAccess);
}

// --- Scanners and composite literals --------------------------------------------------------

bool IsScriptQuoteChar(QChar AChar) { return AChar == u'"' || AChar == u'\'' || AChar == u'`'; }

// Counts one kind of bracket from the 1-based AStart and gives the 1-based closing position, or 0
// with false. For "[a[0]]" from 1 the depth rises to 2 at the inner bracket, falls to 1 at
// position 5, and position 6 is the answer. Brackets inside strings and comments do not count.
bool FindMatchingScriptBracket(const QString &AText, int AStart, QChar AOpen, int &AClosePos, QChar AClose)
{
  AClosePos = 0;
  const qsizetype n = AText.size();
  if (AStart < 1 || AStart > n || AText[AStart - 1] != AOpen)
    return false;
  int depth = 0;
  for (qsizetype i = AStart - 1; i < n; ++i) {
    const QChar c = AText[i];
    if (IsScriptQuoteChar(c)) {
      // Ends on the closing quote, which the outer loop then steps over. A string that does not
      // end makes the whole search fail.
      for (++i; i < n && AText[i] != c; ++i)
        if (AText[i] == u'\\')
          ++i;
      if (i >= n)
        return false;
      continue;
    }
    if (c == u'/' && i + 1 < n && AText[i + 1] == u'/') {
      while (i < n && AText[i] != u'\r' && AText[i] != u'\n')
        ++i;
      continue;
    }
    if (c == u'/' && i + 1 < n && AText[i + 1] == u'*') {
      const qsizetype end = AText.indexOf(u"*/", i + 2);
      if (end < 0)
        return false;
      // Stands on the closing slash; the increment of the loop moves past it.
      i = end + 1;
      continue;
    }
    if (c == AOpen)
      ++depth;
    else if (c == AClose) {
      if (depth == 1) {
        AClosePos = int(i + 1);
        return true;
      }
      --depth;
    }
  }
  return false;
}

// Items are trimmed and returned in order, and blank text is a valid empty list. "1,,2" gives
// three items with an empty one in the middle, which array readers take as a hole. On unbalanced
// text the items already collected are dropped.
bool SplitScriptTopLevelList(QStringView AText, QStringList &AItems)
{
  AItems.clear();
  if (ScriptTrim(AText).isEmpty())
    return true;
  qsizetype itemStart = 0;
  qsizetype lastComma = -1;
  const int state = WalkScriptTopLevel(AText, [&](qsizetype i) {
    if (AText[i] == u',') {
      AItems.append(ScriptTrim(AText.mid(itemStart, i - itemStart)).toString());
      itemStart = i + 1;
      lastComma = i;
    }
    return false;
  });
  if (state != 0) {
    AItems.clear();
    return false;
  }
  // A comma as the very last character closes the last item and adds none: "1,2," gives two items.
  if (lastComma < 0 || lastComma + 1 < AText.size())
    AItems.append(ScriptTrim(AText.mid(itemStart)).toString());
  return true;
}

// Returns the 1-based place of the first colon outside strings and brackets, or 0. In "a: b ? c :
// d" that is 2, the one after the key, because the walk stops there. A colon inside a quoted key
// is passed over.
int FindScriptTopLevelColon(QStringView AText)
{
  qsizetype colon = -1;
  const int state = WalkScriptTopLevel(AText, [&](qsizetype i) {
    if (AText[i] == u':') {
      colon = i;
      return true;
    }
    return false;
  });
  return state == 2 ? int(colon + 1) : 0;
}

// The value of an element text that is a plain literal, read without starting an evaluator:
// a number literal, a string without escapes, true/false/null/undefined, or a whole bracketed
// array or object literal. Exactly what the evaluator would give for these texts (a fresh
// identity for composites); false means "evaluate it".
static bool TryReadPlainScriptLiteral(const QString &AText, TSimpleEventValue &AValue)
{
  const qsizetype n = AText.size();
  if (n == 0)
    return false;
  const QChar first = AText[0];
  if (IsScriptQuoteChar(first)) {
    if (n < 2 || AText[n - 1] != first)
      return false;
    // An escape, or the same quote inside, means the text is more than one plain string, such as
    // 'a' + 'b', which starts and ends with a quote as well. Those go to the evaluator.
    for (qsizetype i = 1; i < n - 1; ++i)
      if (AText[i] == first || AText[i] == u'\\')
        return false;
    AValue = MakeScriptString(AText.mid(1, n - 2));
    return true;
  }
  // Only texts of digits with an optional fraction are taken here; "-1", ".5" and "1e3" are left
  // to the evaluator.
  if (IsScriptDigit(first)) {
    qsizetype i = 0;
    while (i < n && IsScriptDigit(AText[i]))
      ++i;
    if (i < n && AText[i] == u'.') {
      ++i;
      while (i < n && IsScriptDigit(AText[i]))
        ++i;
    }
    double number = 0;
    if (i != n || !TryScriptDecimalToNumber(AText, number))
      return false;
    AValue = TSimpleEventValue();
    AValue.Kind = TSimpleEventValueKind::sevNumber;
    AValue.NumberValue = number;
    AValue.StringValue = AText;
    return true;
  }
  if (first == u'[' || first == u'{') {
    int close = 0;
    // The bracket must close at the last character. In "[1][0]" it closes at 3 of 6, so this is an
    // expression and not a literal.
    if (!FindMatchingScriptBracket(AText, 1, first, close, first == u'[' ? u']' : u'}') || close != n)
      return false;
    AValue = TSimpleEventValue();
    AValue.Kind = first == u'[' ? TSimpleEventValueKind::sevArray : TSimpleEventValueKind::sevObject;
    AValue.StringValue = AText;
    // A new id at each read: the same text read twice gives two composites that do not compare
    // equal.
    AValue.ReferenceId = NextScriptReferenceId();
    return true;
  }
  AValue = TSimpleEventValue();
  if (AText == u"true" || AText == u"false") {
    AValue = MakeScriptBoolean(AText == u"true");
    return true;
  }
  if (AText == u"null") {
    AValue.Kind = TSimpleEventValueKind::sevNull;
    return true;
  }
  // The value was reset above, so for "undefined" there is nothing left to set.
  return AText == u"undefined";
}

// An element or value text: a plain literal directly (one step of the budget), anything else
// through the evaluator. APure stays true while every element read is a primitive literal, whose
// value depends on nothing but its text.
static bool EvaluateLiteralElement(const QString &AText, const QString &AEventName,
                                   const THtmlViewerDomEventResult &AEventResult, TSimpleEventValue &AValue,
                                   TSimpleEventEnvironment *AVariables, bool &APure)
{
  if (TryReadPlainScriptLiteral(AText, AValue)) {
    // A reference id marks an array or object. Its identity must be fresh at each read, so a list
    // that contains one may not be cached.
    if (AValue.ReferenceId != 0)
      APure = false;
    // False here means the budget has run out, although the value itself was read.
    return TakeScriptStep();
  }
  APure = false;
  ++GScriptLiteralEvaluations;
  return EvaluateScriptExpression(AText, AEventName, AEventResult, AValue, AVariables);
}

namespace {

// Reads of literal texts whose elements are all primitive literals (a Set of numbers, a Map of
// strings to numbers, as listeners keep them) give the same values every time, so the last few
// are kept per thread. A text is recognised by its shared buffer: the entry holds a reference to
// it, so the buffer can neither be freed nor changed in place while it is cached, and equal
// buffers mean equal texts. Composite elements (fresh identities at every read) and elements
// that name variables are never cached. A hit takes the steps the read took (counted on the
// budget installed then: a hole, an unquoted key or a repeated key takes none, a quoted key one);
// an entry stored while no budget was installed does not know them and is read again under one.
struct TPureLiteralRead {
  // The tag is part of the key because one buffer can be read in two ways: a map's text is also an
  // array literal of pairs, and the two reads give different lists.
  enum TTag : uint8_t { ptNone, ptArray, ptObject, ptMap };
  TTag Tag = ptNone;
  // -1 stands for a read made while no budget was installed, 0 for one that took no steps.
  int64_t Steps = -1;
  QString Text;
  QList<bool> Present;
  QList<TSimpleEventValue> Values;
  QStringList Keys;
  QList<TSimpleEventValue> MapKeys;
};

struct TPureLiteralCache {
  static constexpr int KSize = 16;
  TPureLiteralRead Entries[KSize];
  // The place written next. The entries are reused in turn, so a store overwrites the oldest one
  // whether or not it was hit lately.
  int Next = 0;

  const TPureLiteralRead *Find(TPureLiteralRead::TTag ATag, const QString &AText) const
  {
    const bool counted = HasScriptBudget();
    for (const TPureLiteralRead &e : Entries)
      if (e.Tag == ATag && e.Text.size() == AText.size() && e.Text.constData() == AText.constData() &&
          (e.Steps >= 0 || !counted))
        return &e;
    return nullptr;
  }
  // The caller has to fill the entry before anything else is stored. Resetting it first releases
  // the old text and lists, so nothing of the previous read remains.
  TPureLiteralRead &Store(TPureLiteralRead::TTag ATag, const QString &AText)
  {
    TPureLiteralRead &e = Entries[Next];
    Next = (Next + 1) % KSize;
    e = TPureLiteralRead();
    e.Tag = ATag;
    e.Text = AText;
    return e;
  }
};

thread_local TPureLiteralCache GPureLiteralCache;

// The budget steps a read of the cached entry took; a read of only holes takes none, and so
// succeeds even on a used-up budget.
bool TakeCachedReadSteps(const TPureLiteralRead &AHit)
{
  // Find returns an entry with -1 steps only when no budget is installed, so there is nothing to
  // take in that case either.
  return AHit.Steps <= 0 || TakeScriptSteps(AHit.Steps);
}

// Counts the steps a read takes on the budget installed at its start.
struct TReadStepCounter {
  // Must be declared before Known, whose initializer fills it. Members are initialized in this
  // order, so swapping them would set Before back to 0.
  int64_t Before = 0;
  bool Known = ScriptBudgetRemaining(Before);
  int64_t Taken() const
  {
    // The remaining budget falls as steps are taken: 100 before and 94 now mean 6 steps. Without a
    // budget the answer is -1.
    int64_t after = 0;
    return Known && ScriptBudgetRemaining(after) ? Before - after : -1;
  }
};

} // namespace

// APure (when given) tells whether every element was a primitive literal.
static bool ParseArrayLiteral(const QString &AText, const QString &AEventName, const THtmlViewerDomEventResult &AEventResult,
                              QList<bool> &APresent, QList<TSimpleEventValue> &AValues,
                              TSimpleEventEnvironment *AVariables, bool *APure);

bool ParseScriptArrayLiteral(const QString &AText, const QString &AEventName, const THtmlViewerDomEventResult &AEventResult,
                             QList<bool> &APresent, QList<TSimpleEventValue> &AValues,
                             TSimpleEventEnvironment *AVariables)
{
  return ParseArrayLiteral(AText, AEventName, AEventResult, APresent, AValues, AVariables, nullptr);
}

// Reads an array literal into two lists of equal length, the values and whether each place is
// filled. The text must begin and end with the brackets themselves, without blanks around them. A
// failure leaves both lists empty and APure false.
static bool ParseArrayLiteral(const QString &AText, const QString &AEventName, const THtmlViewerDomEventResult &AEventResult,
                              QList<bool> &APresent, QList<TSimpleEventValue> &AValues,
                              TSimpleEventEnvironment *AVariables, bool *APure)
{
  if (APure)
    *APure = false;
  APresent.clear();
  AValues.clear();
  if (AText.size() < 2 || AText.front() != u'[' || AText.back() != u']')
    return false;
  if (const TPureLiteralRead *hit = GPureLiteralCache.Find(TPureLiteralRead::ptArray, AText)) {
    if (!TakeCachedReadSteps(*hit))
      return false;
    APresent = hit->Present;
    AValues = hit->Values;
    if (APure)
      *APure = true;
    return true;
  }
  // Must start before the first element is read, or the cached step count would be too low and
  // later hits would cost less than the read did.
  const TReadStepCounter counter;
  bool pure = true;
  QStringList items;
  if (!SplitScriptTopLevelList(QStringView(AText).mid(1, AText.size() - 2), items))
    return false;
  APresent.reserve(items.size());
  AValues.reserve(items.size());
  for (const QString &item : items) {
    TSimpleEventValue value;
    // A hole keeps its place in both lists with an undefined value, so indexes still match the
    // source.
    if (item.isEmpty()) {
      APresent.append(false);
      AValues.append(value);
      continue;
    }
    if (item.startsWith(u"...") || !EvaluateLiteralElement(item, AEventName, AEventResult, value, AVariables, pure)) {
      APresent.clear();
      AValues.clear();
      return false;
    }
    APresent.append(true);
    AValues.append(value);
  }
  // Short literals are read again instead, so they do not push longer ones out of the few entries.
  // Holes count towards the four.
  if (pure && items.size() >= 4) {
    TPureLiteralRead &e = GPureLiteralCache.Store(TPureLiteralRead::ptArray, AText);
    e.Steps = counter.Taken();
    e.Present = APresent;
    e.Values = AValues;
  }
  if (APure)
    *APure = pure;
  return true;
}

// Reads an object literal into parallel lists of unique keys and their values, in order of first
// appearance. Unlike in an array, an empty entry is an error; spread entries and computed keys in
// brackets are refused as well. A failure clears both lists.
bool ParseScriptObjectLiteral(const QString &AText, const QString &AEventName, const THtmlViewerDomEventResult &AEventResult,
                              QList<TSimpleEventValue> &AValues, QStringList &AKeys, TSimpleEventEnvironment *AVariables)
{
  AValues.clear();
  AKeys.clear();
  if (AText.size() < 2 || AText.front() != u'{' || AText.back() != u'}')
    return false;
  if (const TPureLiteralRead *hit = GPureLiteralCache.Find(TPureLiteralRead::ptObject, AText)) {
    if (!TakeCachedReadSteps(*hit))
      return false;
    AKeys = hit->Keys;
    AValues = hit->Values;
    return true;
  }
  const TReadStepCounter counter;
  bool pure = true;
  QStringList entries;
  if (!SplitScriptTopLevelList(QStringView(AText).mid(1, AText.size() - 2), entries))
    return false;
  auto fail = [&] {
    AValues.clear();
    AKeys.clear();
    return false;
  };
  for (const QString &entry : entries) {
    if (entry.isEmpty() || entry.startsWith(u"..."))
      return fail();
    const int colon = FindScriptTopLevelColon(entry);
    // Without a colon key and value are both the whole entry, so {a} gives the key "a" with the
    // value of the variable a.
    QString keyText = entry;
    QString valueText = entry;
    if (colon > 0) {
      // The colon is 1-based: in "a: 1" it is 2, so left(1) is the key and mid(2) starts just
      // after the colon.
      keyText = ScriptTrim(QStringView(entry).left(colon - 1)).toString();
      valueText = ScriptTrim(QStringView(entry).mid(colon)).toString();
    }
    if (keyText.isEmpty() || valueText.isEmpty() || keyText.startsWith(u'['))
      return fail();
    QString key;
    TSimpleEventValue keyValue;
    if (IsScriptQuoteChar(keyText[0])) {
      if (!EvaluateLiteralElement(keyText, AEventName, AEventResult, keyValue, AVariables, pure) ||
          keyValue.Kind != TSimpleEventValueKind::sevString)
        return fail();
      key = keyValue.StringValue;
    } else if (IsScriptNumericKey(keyText)) {
      // The key goes through its number, so 1.0 and 1 name the same key "1". The text contains no
      // names and its value cannot change, so pure is left as it is.
      ++GScriptLiteralEvaluations;
      if (!EvaluateScriptExpression(keyText, AEventName, AEventResult, keyValue, AVariables) ||
          keyValue.Kind != TSimpleEventValueKind::sevNumber)
        return fail();
      key = ScriptValueToText(keyValue);
    } else if (IsScriptIdentifierKey(keyText))
      key = keyText;
    else
      return fail();
    TSimpleEventValue value;
    if (!EvaluateLiteralElement(valueText, AEventName, AEventResult, value, AVariables, pure))
      return fail();
    // A repeated key keeps its first place and takes the last value: {a:1,b:2,a:3} gives a as 3,
    // then b as 2.
    const qsizetype seen = AKeys.indexOf(key);
    if (seen >= 0)
      AValues[seen] = value;
    else {
      AKeys.append(key);
      AValues.append(value);
    }
  }
  if (pure && entries.size() >= 4) {
    TPureLiteralRead &e = GPureLiteralCache.Store(TPureLiteralRead::ptObject, AText);
    e.Steps = counter.Taken();
    e.Keys = AKeys;
    e.Values = AValues;
  }
  return true;
}

// Writes the lists as a literal. An empty APresent means that all places are filled; otherwise a
// place marked false, or past the end of that list, is written as nothing between its commas, as
// in [1,,"x"].
void BuildScriptArrayLiteral(const QList<TSimpleEventValue> &AValues, const QList<bool> &APresent, QString &AText)
{
  AText = QStringLiteral("[");
  for (qsizetype i = 0; i < AValues.size(); ++i) {
    if (i > 0)
      AText += u',';
    if (APresent.isEmpty() || (i < APresent.size() && APresent[i]))
      AText += ScriptValueToSourceLiteral(AValues[i]);
  }
  AText += u']';
}

// Gives the items that iterating over a value would visit. Strings are split into characters;
// arrays, sets, maps and iterators are all read from their array literal, so the items of a map
// are its [key,value] arrays. Other kinds give false, and the size limits apply before and after
// the read.
bool ReadScriptCollectionItems(const TSimpleEventValue &AValue, const QString &AEventName,
                               const THtmlViewerDomEventResult &AEventResult, QList<bool> &APresent,
                               QList<TSimpleEventValue> &AItems, TSimpleEventEnvironment *AVariables)
{
  APresent.clear();
  AItems.clear();
  using K = TSimpleEventValueKind;
  switch (AValue.Kind) {
  case K::sevString:
    if (AValue.StringValue.size() > KScriptCollectionMaxItems)
      return false;
    for (QChar c : AValue.StringValue) {
      APresent.append(true);
      AItems.append(MakeScriptString(QString(c)));
    }
    return true;
  case K::sevArray:
  case K::sevSet:
  case K::sevMap:
  case K::sevIterator: {
    if (AValue.StringValue.size() > KScriptLiteralMaxLength)
      return false;
    if (!ParseScriptArrayLiteral(AValue.StringValue, AEventName, AEventResult, APresent, AItems, AVariables))
      return false;
    if (AValue.Kind == K::sevIterator) {
      // An iterator keeps in NumberValue how many items it has passed: 2 of 5 leaves the last
      // three. The clamp keeps a position outside the list from removing more than there is.
      const qsizetype position =
          qsizetype(std::clamp(std::trunc(AValue.NumberValue), 0.0, double(AItems.size())));
      APresent.remove(0, position);
      AItems.remove(0, position);
    }
    // Checked after the passed items are removed, so for an iterator the limit applies to what is
    // left.
    if (AItems.size() > KScriptCollectionMaxItems) {
      APresent.clear();
      AItems.clear();
      return false;
    }
    return true;
  }
  default: return false;
  }
}

// Reads the map's text, an array of [key,value] arrays, in two stages: first the outer list, then
// each pair. The two resulting lists have the same length and order. One bad entry fails the whole
// read and empties both.
bool ReadScriptMapEntries(const TSimpleEventValue &AMapValue, const QString &AEventName,
                          const THtmlViewerDomEventResult &AEventResult, QList<TSimpleEventValue> &AValues,
                          QList<TSimpleEventValue> &AKeys, TSimpleEventEnvironment *AVariables)
{
  AValues.clear();
  AKeys.clear();
  if (AMapValue.Kind != TSimpleEventValueKind::sevMap || AMapValue.StringValue.size() > KScriptLiteralMaxLength)
    return false;
  if (const TPureLiteralRead *hit = GPureLiteralCache.Find(TPureLiteralRead::ptMap, AMapValue.StringValue)) {
    if (!TakeCachedReadSteps(*hit))
      return false;
    AKeys = hit->MapKeys;
    AValues = hit->Values;
    return true;
  }
  const TReadStepCounter counter;
  QList<bool> present;
  QList<TSimpleEventValue> entries;
  if (!ParseScriptArrayLiteral(AMapValue.StringValue, AEventName, AEventResult, present, entries, AVariables) ||
      entries.size() > KScriptCollectionMaxItems)
    return false;
  bool pure = entries.size() >= 4;
  for (qsizetype i = 0; i < entries.size(); ++i) {
    QList<bool> pairPresent;
    QList<TSimpleEventValue> pair;
    bool pairPure = false;
    // A hole, an entry that is no array or a pair with fewer than two places ends the read; places
    // after the second are ignored.
    if (!present[i] || entries[i].Kind != TSimpleEventValueKind::sevArray ||
        !ParseArrayLiteral(entries[i].StringValue, AEventName, AEventResult, pairPresent, pair, AVariables, &pairPure) ||
        pair.size() < 2) {
      AValues.clear();
      AKeys.clear();
      return false;
    }
    // A hole inside a pair counts as undefined.
    AKeys.append(pairPresent[0] ? pair[0] : TSimpleEventValue());
    AValues.append(pairPresent[1] ? pair[1] : TSimpleEventValue());
    pure = pure && pairPure;
  }
  if (pure) {
    TPureLiteralRead &e = GPureLiteralCache.Store(TPureLiteralRead::ptMap, AMapValue.StringValue);
    // Covers both stages, since the counter was started before the outer array was read.
    e.Steps = counter.Taken();
    e.MapKeys = AKeys;
    e.Values = AValues;
  }
  return true;
}

// The counterpart of ReadScriptMapEntries: the key "a" with the value 1 becomes [["a",1]]. The key
// list sets the length, and a key without a value is written with undefined.
void BuildScriptMapLiteral(const QList<TSimpleEventValue> &AKeys, const QList<TSimpleEventValue> &AValues, QString &AText)
{
  AText = QStringLiteral("[");
  for (qsizetype i = 0; i < AKeys.size(); ++i) {
    if (i > 0)
      AText += u',';
    AText += u'[' + ScriptValueToSourceLiteral(AKeys[i]) + u',' +
             ScriptValueToSourceLiteral(i < AValues.size() ? AValues[i] : TSimpleEventValue()) + u']';
  }
  AText += u']';
}

} // namespace kivHtml
