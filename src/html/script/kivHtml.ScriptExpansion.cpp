/*
 * Rewrites script text so that uses of one known array or object give way to plain expressions
 * built from its element texts. ExpandLocalCollectionReferences scans the text outside strings and
 * comments, and at a use it asks ExpTryMatchers first and ExpandDirectUse second. They share one
 * ExpTExpansion and append to its Out only once a whole construct is translated, so a matcher that
 * declines leaves nothing behind for the next one. Chains with map or filter go through
 * ExpTPipeline, which keeps an element text and a condition text per source element. Generated
 * texts are held to a size cap, and passing it means declining, not cutting.
 */
#include "html/script/kivHtml.ScriptExpansion.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "html/dom/kivHtml.RegEx.h"
#include "html/script/kivHtml.ScriptEval.h"
#include "html/script/kivHtml.ScriptFolding.h"
#include "html/script/kivHtml.ScriptHelperCompile.h"
#include "html/script/kivHtml.ScriptValues.h"

namespace kivHtml {

namespace {

// Counted in UTF-16 units, as QString sizes are. Loops test it while they write and once more at
// the end, so a text overshoots by little more than one element's piece before it is refused.
constexpr qsizetype ExKCap = KScriptFoldedTextMaxLength;
// The element and condition texts of one pipeline together; past it the chain declines (the
// position texts repeat the conditions, so this bounds them too).
constexpr qsizetype ExpKPipelineWorkingMax = 4 * KScriptFoldedTextMaxLength;
// Tested before a literal search writes anything, because that search nests one conditional per
// element and ends in as many closing parentheses.
constexpr int ExpKLiteralSearchMaxElements = 65536;

// Array is the bare name, Keys is Object.keys(name) and Values is Object.values(name).
// ExpTryMatchers uses the values 0 to 2 as array indexes, so they must stay contiguous and start
// at 0.
enum class ExpTSource { Array, Keys, Values };

// The state of one expansion, shared by the matchers. Text, Name and Elements are references, so
// the caller's strings must outlive it.
struct ExpTExpansion {
  const QString &Text;
  const QString &Name;
  // For an array these are the element texts. In object form index 0 is the rest marker and the
  // key and value texts alternate behind it, which makes the size odd.
  const QStringList &Elements;
  bool ObjectForm = false;
  bool AllowObject = true;
  // The output so far. A matcher builds its text in a local string and appends it here as its last
  // act before returning true; this is what allows several matchers to be tried at one position.
  QString Out;
};

// Generated text is appended piece by piece: a chain of "+" would build a string for every
// step, and the expansions write thousands of pieces per helper.
inline void ExPut(QString &AOut, QStringView APart) { AOut += APart; }
inline void ExPut(QString &AOut, QChar APart) { AOut += APart; }
// A number as QString::number writes it, without a string of its own.
struct ExTNumber {
  int64_t Value;
};
// The digits of a number in a buffer of its own, as a view.
class ExTNumberText {
public:
  explicit ExTNumberText(int64_t AValue)
  {
    // The magnitude is taken in unsigned arithmetic because the smallest int64_t has no positive
    // counterpart; negating it as a signed value would overflow.
    uint64_t v = AValue < 0 ? uint64_t(0) - uint64_t(AValue) : uint64_t(AValue);
    // The digits come out lowest first and are written from the buffer's end towards its front.
    // The test stands at the bottom so that 0 still writes one digit.
    do {
      FBuffer[--FStart] = char16_t(u'0' + v % 10);
      v /= 10;
    } while (v);
    if (AValue < 0)
      FBuffer[--FStart] = u'-';
  }
  // Points into this object, so the view is valid only as long as the object lives. A temporary is
  // fine as an argument, since it lasts until the end of the full expression.
  QStringView View() const { return QStringView(FBuffer + FStart, 24 - FStart); }

private:
  // The longest int64_t takes 20 characters, 19 digits and a minus sign. The 24 here, the start
  // value of FStart and the 24 in View must change together.
  char16_t FBuffer[24];
  int FStart = 24;
};
inline void ExPut(QString &AOut, ExTNumber ANumber) { AOut += ExTNumberText(ANumber.Value).View(); }
// The fold over the comma operator appends the parts from left to right, whatever mix of views,
// characters and numbers they are.
template <typename... T>
void ExAppend(QString &AOut, const T &...AParts)
{
  (ExPut(AOut, AParts), ...);
}

bool ExIsBlank(QChar C) { return C == u' ' || C == u'\t' || C == u'\r' || C == u'\n'; }

// Returns the text's size when only blanks are left, so callers test the position before reading a
// character. Script comments are not blanks: a comment between the name and its dot keeps the
// construct from matching.
int ExSkipWs(const QString &AText, int APos)
{
  while (APos < AText.size() && ExIsBlank(AText[APos]))
    ++APos;
  return APos;
}

bool ExBoundaryBefore(const QString &AText, int APos) { return APos == 0 || !IsScriptIdentifierChar(AText[APos - 1]); }
bool ExBoundaryAfter(const QString &AText, int AEnd) { return AEnd >= AText.size() || !IsScriptIdentifierChar(AText[AEnd]); }

// Checks the boundary behind the word only; where an identifier character could stand in front,
// the caller adds ExBoundaryBefore. Near the end of the text mid gives a shorter view, which
// compares unequal.
bool ExWordAt(const QString &AText, int APos, QStringView AWord)
{
  return QStringView(AText).mid(APos, AWord.size()) == AWord && ExBoundaryAfter(AText, APos + int(AWord.size()));
}

// Cuts every code unit up to 32 at both ends, control characters included, so it takes more than
// ExIsBlank does. A no-break space stays, unlike with QString::trimmed.
QString ExTrim(const QString &AText)
{
  qsizetype b = 0, e = AText.size();
  while (b < e && AText[b].unicode() <= 32)
    ++b;
  while (e > b && AText[e - 1].unicode() <= 32)
    --e;
  return AText.mid(b, e - b);
}

bool ExReadInt64(const QString &AText, int64_t &AValue)
{
  // ^[+-]?\d+$ read by hand (it is asked at every slice and at() of a scan).
  qsizetype i = !AText.isEmpty() && (AText[0] == u'+' || AText[0] == u'-') ? 1 : 0;
  if (i >= AText.size())
    return false;
  for (qsizetype k = i; k < AText.size(); ++k)
    if (AText[k] < u'0' || AText[k] > u'9')
      return false;
  // A number outside the 64-bit range makes the function return false, so the callers decline the
  // construct instead of working with a wrong value.
  bool ok = false;
  AValue = AText.toLongLong(&ok);
  return ok;
}

// Digits only (no sign), as a 64-bit value; AFits false when they do not fit.
bool ExReadDigits(const QString &AText, int &APos, int64_t &AValue, bool &AFits)
{
  // A run of digits that does not fit is still consumed and answered with true; only AFits tells.
  // Callers must look at AFits before AValue, which is 0 after a failed conversion.
  // ExpandDirectUse turns such an index into undefined, the other callers decline.
  const int start = APos;
  while (APos < AText.size() && AText[APos] >= u'0' && AText[APos] <= u'9')
    ++APos;
  if (APos == start)
    return false;
  bool ok = false;
  AValue = AText.mid(start, APos - start).toLongLong(&ok);
  AFits = ok;
  return true;
}

// ws "." ws identifier (greedy); AAfter is the position after the identifier.
bool ExReadMemberName(const QString &AText, int APos, QString &AMember, int &AAfter)
{
  int p = ExSkipWs(AText, APos);
  if (p >= AText.size() || AText[p] != u'.')
    return false;
  p = ExSkipWs(AText, p + 1);
  const int start = p;
  while (p < AText.size() && IsScriptIdentifierChar(AText[p]))
    ++p;
  // A dot without a name behind it is no member. The name may begin with a digit here, so
  // ExpandDirectUse tests the first character itself.
  if (p == start)
    return false;
  AMember = AText.mid(start, p - start);
  AAfter = p;
  return true;
}

// ws "(" ... ")"; AArgs is the text between, AEnd the position after ")".
bool ExReadCallArgs(const QString &AText, int APos, QString &AArgs, int &AEnd)
{
  // The bracket search counts positions from 1, hence p + 1 going in and close - 1 coming out. For
  // "(ab)" at p = 0, close is 4: the arguments are the 2 characters from index 1, and 4 is also
  // the 0-based position after the bracket.
  const int p = ExSkipWs(AText, APos);
  int close = 0;
  if (p >= AText.size() || AText[p] != u'(' || !FindMatchingScriptBracket(AText, p + 1, u'(', close, u')'))
    return false;
  AArgs = AText.mid(p + 1, close - 1 - (p + 1));
  AEnd = close;
  return true;
}

bool ExSplitExactly(const QString &AArgs, int ACount, QStringList &APieces)
{
  return SplitScriptArgumentList(AArgs, APieces) && APieces.size() == ACount;
}

bool ExIsQuotedSeparator(const QString &AText)
{
  // Only the two ends are compared. The minimum length of 2 keeps a lone quote character from
  // counting as its own closing quote.
  return AText.size() >= 2 && (AText[0] == u'"' || AText[0] == u'\'') && AText.back() == AText[0];
}

// join's argument: empty (the "," separator) or one quoted string.
bool ExReadJoinSeparator(const QString &AArgs, QString &ASeparator)
{
  const QString t = ExTrim(AArgs);
  if (t.isEmpty()) {
    // The separator is kept as script source with its quotes, because it is pasted into generated
    // expressions and not joined here.
    ASeparator = QStringLiteral("\",\"");
    return true;
  }
  QStringList pieces;
  if (!ExSplitExactly(t, 1, pieces) || !ExIsQuotedSeparator(pieces[0]))
    return false;
  ASeparator = pieces[0];
  return true;
}

// ("k") or ('k') with an identifier k.
bool ReadQuotedIdentifierArgument(const QString &AArgs, QString &AKey)
{
  // The back reference demands the same quote at both ends. Escapes and keys that are not
  // identifiers do not match, so the captured text can be compared with the key texts as it
  // stands.
  const TRegexMatch m = RegExMatch(AArgs, QStringLiteral("^[ \\t\\r\\n]*([\"'])([A-Za-z_$][A-Za-z0-9_$]*)\\1[ \\t\\r\\n]*$"),
                                   TRegExOption::roNone);
  if (!m.Success())
    return false;
  AKey = m.Captured(2);
  return true;
}

bool ReadSimpleLiteralArgument(const QString &AArgs, QString &ALiteral)
{
  QStringList pieces;
  if (!ExSplitExactly(AArgs, 1, pieces))
    return false;
  ALiteral = ExTrim(pieces[0]);
  // The literal is written into the result once per element. Restricting it to a literal means
  // that evaluating it repeatedly gives the same value and has no side effects; a variable or a
  // call as the argument declines.
  return !ALiteral.isEmpty() && IsScriptSimpleLiteral(ALiteral);
}

// --- Sources ------------------------------------------------------------------------------------

int ExpSourceCount(const ExpTExpansion &X, ExpTSource AKind)
{
  return AKind == ExpTSource::Array ? int(X.Elements.size()) : int((X.Elements.size() - 1) / 2);
}
// Skips the marker and then steps by pairs. With Elements holding the marker, a, 1, b, 2 the count
// is (5 - 1) / 2 = 2, the key at index 1 is Elements[3] and the value at index 1 is Elements[4].
const QString &ExpKeyAt(const ExpTExpansion &X, int AIndex) { return X.Elements[1 + 2 * AIndex]; }
const QString &ExpValueAt(const ExpTExpansion &X, int AIndex) { return X.Elements[2 + 2 * AIndex]; }

QString ExpSourceElement(const ExpTExpansion &X, ExpTSource AKind, int AIndex)
{
  const QString &item = AKind == ExpTSource::Array ? X.Elements[AIndex] : AKind == ExpTSource::Keys ? ExpKeyAt(X, AIndex) : ExpValueAt(X, AIndex);
  // Array elements and values get parentheses so that a text such as a+b stays one operand
  // wherever it is pasted. Keys are quoted without any escaping, so a key text must not contain a
  // quote or a backslash.
  const QChar open = AKind == ExpTSource::Keys ? u'"' : u'(', close = AKind == ExpTSource::Keys ? u'"' : u')';
  QString out;
  out.reserve(item.size() + 2);
  ExAppend(out, open, item, close);
  return out;
}

// Recognises the source in front of a method or index and sets AEnd just behind it. The array form
// and the two object forms exclude each other through ObjectForm, so Object.keys of an array is
// not matched, and the bare name inside it later makes the expansion decline.
bool ExpMatchSource(const ExpTExpansion &X, int APos, ExpTSource AKind, int &AEnd)
{
  const QString &t = X.Text;
  if (AKind == ExpTSource::Array) {
    if (X.ObjectForm || !ExBoundaryBefore(t, APos) || !ExWordAt(t, APos, X.Name))
      return false;
    AEnd = APos + int(X.Name.size());
    return true;
  }
  if (!X.ObjectForm || !X.AllowObject || !ExBoundaryBefore(t, APos) || !ExWordAt(t, APos, u"Object"))
    return false;
  // 6 is the length of "Object". Blanks are accepted between the tokens from here on, so "Object .
  // keys ( name )" matches as well.
  int p = ExSkipWs(t, APos + 6);
  if (p >= t.size() || t[p] != u'.')
    return false;
  p = ExSkipWs(t, p + 1);
  const QStringView method = AKind == ExpTSource::Keys ? u"keys" : u"values";
  if (!ExWordAt(t, p, method))
    return false;
  p = ExSkipWs(t, p + int(method.size()));
  if (p >= t.size() || t[p] != u'(')
    return false;
  p = ExSkipWs(t, p + 1);
  if (!ExWordAt(t, p, X.Name))
    return false;
  p = ExSkipWs(t, p + int(X.Name.size()));
  if (p >= t.size() || t[p] != u')')
    return false;
  AEnd = p + 1;
  return true;
}

// --- Pipelines ----------------------------------------------------------------------------------

bool ParseTransformStep(const QString &AText, int APos, TStaticPipelineStep &AStep, int &AEnd)
{
  // On false, AStep and AEnd may already hold values from the part that did parse.
  // CompileCollectionPipeline therefore reads into a separate variable and moves its own position
  // only after a success.
  QString member, args;
  int after = 0;
  if (!ExReadMemberName(AText, APos, member, after) || (member != u"map" && member != u"filter"))
    return false;
  QStringList pieces;
  if (!ExReadCallArgs(AText, after, args, AEnd) || !ExSplitExactly(args, 1, pieces))
    return false;
  AStep = TStaticPipelineStep();
  AStep.Kind = TStaticPipelineStepKind::spsTransform;
  AStep.TransformName = member;
  return ParseScriptCallback(pieces[0], AStep.ValueName, AStep.IndexName, AStep.CallbackExpression);
}

bool ParseSliceStep(const QString &AText, int APos, TStaticPipelineStep &AStep, int &AEnd)
{
  QString member, args;
  int after = 0;
  if (!ExReadMemberName(AText, APos, member, after) || member != u"slice" || !ExReadCallArgs(AText, after, args, AEnd))
    return false;
  AStep = TStaticPipelineStep();
  AStep.Kind = TStaticPipelineStepKind::spsSlice;
  const QString t = ExTrim(args);
  // A slice without arguments copies the whole list, so the step stays as it was constructed.
  if (t.isEmpty())
    return true;
  QStringList pieces;
  // Only integer literals with an optional sign are taken: slice(1,-1) parses, while slice(k)
  // declines because its bounds are not known while the text is built.
  if (!SplitScriptArgumentList(t, pieces) || pieces.isEmpty() || pieces.size() > 2 ||
      !ExReadInt64(ExTrim(pieces[0]), AStep.SliceStart))
    return false;
  if (pieces.size() == 2) {
    AStep.SliceHasEnd = true;
    return ExReadInt64(ExTrim(pieces[1]), AStep.SliceEnd);
  }
  return true;
}

struct ExpTReducer {
  bool Right = false;
  QString Accumulator, Value, Index, Body, Initial;
};

// Takes exactly two arguments. Without an initial value, script starts from the first element and
// throws on an empty list, and the generated expression does not model that. A non-empty AOnly
// limits the match to that one method.
bool ExpParseReduceCall(const QString &AText, int APos, ExpTReducer &AReducer, int &AEnd, QStringView AOnly = {})
{
  QString member, args;
  int after = 0;
  if (!ExReadMemberName(AText, APos, member, after) || (member != u"reduce" && member != u"reduceRight") ||
      (!AOnly.isEmpty() && member != AOnly))
    return false;
  QStringList pieces;
  if (!ExReadCallArgs(AText, after, args, AEnd) || !ExSplitExactly(args, 2, pieces))
    return false;
  AReducer.Right = member == u"reduceRight";
  AReducer.Initial = ExTrim(pieces[1]);
  return !AReducer.Initial.isEmpty() &&
         ParseScriptReducerCallback(pieces[0], AReducer.Accumulator, AReducer.Value, AReducer.Index, AReducer.Body);
}

// The order matters: ExpEmitTerminal sends everything from Some onwards to EmitCallbackTerminal,
// so terminals with a callback must stay behind the others.
enum class ExpTTerm { Length, Index, At, Join, Includes, IndexOf, LastIndexOf, Some, Every, Find, FindIndex };

// Which fields count depends on Kind: Number belongs to Index and At, Argument to Join and the
// three literal searches, and the callback names with Body to the last four kinds. Length uses
// none of them.
struct ExpTTerminal {
  ExpTTerm Kind = ExpTTerm::Length;
  int64_t Number = 0;
  QString Argument;  // separator or literal
  QString Value, Index, Body;  // callback terminals
};

bool ExpParseTerminal(const QString &AText, int APos, ExpTTerminal &ATerm, int &AEnd)
{
  int p = ExSkipWs(AText, APos);
  if (p < AText.size() && AText[p] == u'[') {
    p = ExSkipWs(AText, p + 1);
    bool fits = false;
    // Only plain digits are accepted between the brackets. A sign, a computed index or a number
    // too large for 64 bits declines the chain.
    if (!ExReadDigits(AText, p, ATerm.Number, fits) || !fits)
      return false;
    p = ExSkipWs(AText, p);
    if (p >= AText.size() || AText[p] != u']')
      return false;
    ATerm.Kind = ExpTTerm::Index;
    AEnd = p + 1;
    return true;
  }
  QString member, args;
  int after = 0;
  if (!ExReadMemberName(AText, APos, member, after))
    return false;
  if (member == u"length") {
    ATerm.Kind = ExpTTerm::Length;
    AEnd = after;
    return true;
  }
  if (!ExReadCallArgs(AText, after, args, AEnd))
    return false;
  QStringList pieces;
  if (member == u"at") {
    ATerm.Kind = ExpTTerm::At;
    return ExReadInt64(ExTrim(args), ATerm.Number);
  }
  if (member == u"join") {
    ATerm.Kind = ExpTTerm::Join;
    return ExReadJoinSeparator(args, ATerm.Argument);
  }
  if (member == u"includes" || member == u"indexOf" || member == u"lastIndexOf") {
    ATerm.Kind = member == u"includes" ? ExpTTerm::Includes : member == u"indexOf" ? ExpTTerm::IndexOf : ExpTTerm::LastIndexOf;
    return ReadSimpleLiteralArgument(args, ATerm.Argument);
  }
  if (member == u"some" || member == u"every" || member == u"find" || member == u"findIndex") {
    ATerm.Kind = member == u"some"    ? ExpTTerm::Some
                 : member == u"every" ? ExpTTerm::Every
                 : member == u"find"  ? ExpTTerm::Find
                                      : ExpTTerm::FindIndex;
    return ExSplitExactly(args, 1, pieces) && ParseScriptCallback(pieces[0], ATerm.Value, ATerm.Index, ATerm.Body);
  }
  return false;
}

// Element texts E and condition texts C of one pipeline, with the position texts built from C.
class ExpTPipeline {
public:
  // The two lists run in parallel, one entry per source element. A filter or slice never removes
  // an element but records in C when it is present; an empty C[i] means always. C must be changed
  // through SetConditions, because the position texts are cached from it.
  QStringList E, C;
  bool Active() const { return FActive; }
  // Filter and slice fill the conditions of all elements or of none, so a single filled text is
  // enough to make the pipeline active. Clearing the offset lists marks the cached position texts
  // as not built.
  void SetConditions(const QStringList &AConditions)
  {
    C = AConditions;
    FActive = false;
    for (const QString &c : std::as_const(C))
      FActive = FActive || !c.isEmpty();
    FPrefix.clear();
    FAny.clear();
    FOffsets.clear();
    FAnyOffsets.clear();
  }
  int Count() const { return int(E.size()); }
  qsizetype WorkingSize() const
  {
    qsizetype s = 0;
    for (const QString &e : E)
      s += e.size();
    for (const QString &c : C)
      s += c.size();
    return s;
  }
  // F_i for i in 0..n.
  QString F(int AIndex)
  {
    BuildPrefixes();
    return FPrefix.left(FOffsets[AIndex]) + u')';
  }
  QString A(int AIndex)
  {
    BuildAny();
    return FAny.left(FAnyOffsets[AIndex]) + u')';
  }
  // The place of the element in the list as it stands after the steps so far: a plain number while
  // nothing is conditional, otherwise an expression counting the earlier elements that are
  // present.
  QString Pos(int AIndex) { return FActive ? F(AIndex) : QString::number(AIndex); }
  // F_i and A_i appended to AOut without a copy of their own.
  void AppendF(QString &AOut, int AIndex)
  {
    BuildPrefixes();
    AOut += QStringView(FPrefix).left(FOffsets[AIndex]);
    AOut += u')';
  }
  void AppendA(QString &AOut, int AIndex)
  {
    BuildAny();
    AOut += QStringView(FAny).left(FAnyOffsets[AIndex]);
    AOut += u')';
  }
  // Pos(AIndex) appended to AOut without a copy of its own.
  void AppendPos(QString &AOut, int AIndex)
  {
    if (!FActive) {
      AOut += QString::number(AIndex);
      return;
    }
    BuildPrefixes();
    AOut += QStringView(FPrefix).left(FOffsets[AIndex]);
    AOut += u')';
  }
  // Length of Pos(AIndex) without building it.
  qsizetype PosSize(int AIndex)
  {
    // While no condition is active this is an upper bound and not the exact length; an int needs
    // at most 11 characters. The callers only compare the result with the cap.
    if (!FActive)
      return 20;
    BuildPrefixes();
    return FOffsets[AIndex] + 1;
  }
  QString Total() { return FActive ? F(Count()) : QString::number(Count()); }

private:
  // The position texts are all prefixes of one string, so only the cut points are stored. With
  // conditions p and q the string is "(0+((p)?1:0)+((q)?1:0)" and the cuts are 2, 12 and 22; F(1)
  // is the first 12 characters plus ")", that is "(0+((p)?1:0))".
  void BuildPrefixes()
  {
    if (!FOffsets.isEmpty())
      return;
    FPrefix = QStringLiteral("(0");
    for (int i = 0; i < C.size(); ++i) {
      FOffsets.append(FPrefix.size());
      FPrefix += u"+((";
      FPrefix += C[i];
      FPrefix += u")?1:0)";
    }
    // The extra cut behind the last condition serves F(n), the number of elements present. It also
    // leaves the list non-empty with no elements, so the test at the top recognises the text as
    // built.
    FOffsets.append(FPrefix.size());
  }
  // A_i is asked by the join terminal only: built on its first use.
  void BuildAny()
  {
    if (!FAnyOffsets.isEmpty())
      return;
    // A_i is true when an element before i is present, for example "(false||(p))" for i = 1. The
    // join needs it to decide whether a separator goes in front of element i.
    FAny = QStringLiteral("(false");
    for (int i = 0; i < C.size(); ++i) {
      FAnyOffsets.append(FAny.size());
      FAny += u"||(";
      FAny += C[i];
      FAny += u')';
    }
    FAnyOffsets.append(FAny.size());
  }
  bool FActive = false;
  QString FPrefix, FAny;
  QList<qsizetype> FOffsets, FAnyOffsets;
};

// b_i: the index name, then the value name replaced; false past the cap.
bool ExpSubstituteCallback(const QString &ABody, const QString &AIndexName, const QString &AIndexText,
                        const QString &AValueName, const QString &AValueText, QString &AResult)
{
  // The index is replaced before the value on purpose. With body v+i and an element text
  // containing a variable i of its own, the reverse order would also replace the i that came in
  // with the element.
  bool overflow = false;
  AResult = ABody;
  if (!AIndexName.isEmpty()) {
    AResult = ReplaceScriptIdentifierCapped(AResult, AIndexName, AIndexText, ExKCap, overflow);
    if (overflow)
      return false;
  }
  AResult = ReplaceScriptIdentifierCapped(AResult, AValueName, AValueText, ExKCap, overflow);
  return !overflow;
}

// A callback body cut at its uses of the index and the value name (whole words outside string
// literals, as ReplaceScriptIdentifier finds them), so the text of each element is appended in
// one go instead of being built by two replacements with their copies. Filling both cuts gives
// what replacing the index first and the value in that result gives, as long as the index text
// holds no quote (which would move what lies inside a string literal) and no use of the value
// name; for other index texts the element is built by the replacements as before.
class ExpTCallbackTemplate {
public:
  ExpTCallbackTemplate(const QString &ABody, const QString &AIndexName, const QString &AValueName)
      : FBody(ABody), FIndexName(AIndexName), FValueName(AValueName)
  {
    // Over the cap a body would be checked even without a use: the replacements decide then.
    FCut = ABody.size() <= ExKCap;
    if (!FCut)
      return;
    const qsizetype n = ABody.size();
    // The scan tells which characters belong to string literals, so a name inside quotes is left
    // alone. Outside them whole identifier words are compared, so a value name v does not match
    // within "div".
    TScriptQuoteScan quotes;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < n;) {
      const QChar c = ABody[i];
      if (quotes.Step(c)) {
        ++i;
        continue;
      }
      if (!IsScriptIdentifierChar(c)) {
        ++i;
        continue;
      }
      qsizetype e = i + 1;
      while (e < n && IsScriptIdentifierChar(ABody[e]))
        ++e;
      const QStringView word = QStringView(ABody).mid(i, e - i);
      const int slot = !FIndexName.isEmpty() && word == FIndexName ? KIndex : !FValueName.isEmpty() && word == FValueName ? KValue : -1;
      if (slot >= 0) {
        // Stores the literal text since the last use together with the name that follows it. Body
        // v+i*2 with value v and index i gives the pieces "" then value, "+" then index, and "*2"
        // with slot -1.
        FPieces.push_back({copied, i - copied, slot});
        (slot == KIndex ? FIndexUses : FValueUses) += 1;
        copied = e;
      }
      i = e;
    }
    FPieces.push_back({copied, n - copied, -1});
  }

  // Whether the cuts may be filled with this index text.
  bool Fits(QStringView AIndexText) const
  {
    if (!FCut)
      return false;
    // A body that does not use the index comes out the same for any index text, so the text need
    // not be examined.
    if (FIndexUses == 0)
      return true;
    if (AIndexText == FIndexName)
      return false;
    for (QChar c : AIndexText)
      if (c == u'"' || c == u'\'' || c == u'`')
        return false;
    // This is a plain substring search, stricter than a whole-word one: a value name e is found in
    // "true" as well. A needless refusal only sends the element through the slower replacements,
    // with the same result.
    return !AIndexText.contains(FValueName);
  }

  // Appends b_i (Fits answered true); false when a replacement would pass the cap.
  bool AppendTo(QString &AOut, QStringView AIndexText, std::initializer_list<QStringView> AValueParts) const
  {
    qsizetype valueSize = 0;
    for (QStringView part : AValueParts)
      valueSize += part.size();
    // Both sizes are checked because the replacements would pass through both. For body v+i*2,
    // index "0" and value "(10)" the sizes are 5 + 1*(1-1) = 5 and then 5 + 1*(4-1) = 8, the
    // length of "(10)+0*2".
    const qsizetype afterIndex = FBody.size() + FIndexUses * (AIndexText.size() - FIndexName.size());
    const qsizetype afterValue = afterIndex + FValueUses * (valueSize - FValueName.size());
    if (afterIndex > ExKCap || afterValue > ExKCap)
      return false;
    // The size is known: one resize, then the pieces copied into place.
    const qsizetype at = AOut.size();
    // The write pointer is taken after the resize, which may move the buffer. For the same reason
    // no part passed in may be a view of AOut itself. The refusals above happen before this, so a
    // false result leaves AOut unchanged.
    AOut.resize(at + afterValue);
    QChar *d = AOut.data() + at;
    const auto put = [&d](QStringView APart) {
      std::copy(APart.begin(), APart.end(), d);
      d += APart.size();
    };
    for (const TPiece &piece : FPieces) {
      put(QStringView(FBody).mid(piece.Start, piece.Length));
      if (piece.Slot == KIndex)
        put(AIndexText);
      else if (piece.Slot == KValue)
        for (QStringView part : AValueParts)
          put(part);
    }
    Q_ASSERT(d == AOut.data() + AOut.size());
    return true;
  }

  // b_i appended, through the cuts where they fit, otherwise through the replacements.
  bool Append(QString &AOut, QStringView AIndexText, std::initializer_list<QStringView> AValueParts) const
  {
    // Callers need not know which way was taken: both give the same text, and AOut is touched only
    // on success.
    if (Fits(AIndexText))
      return AppendTo(AOut, AIndexText, AValueParts);
    QString value, b;
    for (QStringView part : AValueParts)
      value += part;
    if (!ExpSubstituteCallback(FBody, FIndexName, AIndexText.toString(), FValueName, value, b))
      return false;
    AOut += b;
    return true;
  }

private:
  static constexpr int KIndex = 0, KValue = 1;
  struct TPiece {
    qsizetype Start, Length;
    int Slot;  // the name that follows the literal piece, -1 after the last
  };
  // References to the caller's strings, not copies: the body and both names must outlive the
  // template, so temporaries must not be passed.
  const QString &FBody;
  const QString &FIndexName;
  const QString &FValueName;
  bool FCut = false;
  qsizetype FIndexUses = 0, FValueUses = 0;
  std::vector<TPiece> FPieces;
};

// A map replaces the element texts and keeps the conditions; a filter keeps the elements and
// narrows the conditions. ABareIndex writes the index as a plain number, which is right only while
// no earlier step has made elements conditional.
bool ExpApplyTransform(ExpTPipeline &APipe, const TStaticPipelineStep &AStep, bool ABareIndex)
{
  // The new texts go into copies because the index passed to a callback is the position in the
  // list before this step. The pipeline must show its old conditions until the loop ends, and it
  // stays unchanged if the step declines.
  QStringList e = APipe.E, c = APipe.C;
  const bool active = APipe.Active();
  qsizetype working = 0;
  // Whether the body names the index (only then is a position text built).
  const bool usesIndex = !AStep.IndexName.isEmpty() &&
                         ReplaceScriptIdentifier(AStep.CallbackExpression, AStep.IndexName, QString()) != AStep.CallbackExpression;
  const ExpTCallbackTemplate callback(AStep.CallbackExpression, AStep.IndexName, AStep.ValueName);
  const bool map = AStep.TransformName == u"map";
  for (int i = 0; i < APipe.Count(); ++i) {
    // A position text over the cap would make the substituted body pass it too.
    if (usesIndex && !ABareIndex && APipe.PosSize(i) > ExKCap)
      return false;
    // An index the body does not name leaves it as it is, whatever its text.
    QString index;
    if (usesIndex) {
      if (ABareIndex) {
        index = QString::number(i);
      } else {
        index = u'(';
        APipe.AppendPos(index, i);
        index += u')';
      }
    }
    // b_i written straight into the new element or condition.
    QString b;
    // A second filter becomes ((old)&&(new)). The old condition comes first so that, as in script,
    // the callback does not run for an element an earlier step removed.
    if (!map && active) {
      b = QStringLiteral("((");
      b += APipe.C[i];
      b += u")&&(";
    }
    if (!callback.Append(b, index, {u"(", APipe.E[i], u")"}))
      return false;
    if (!map && active)
      b += u"))";
    (map ? e[i] : c[i]) = std::move(b);
    // Every terminal under active conditions writes each condition into its text, so one
    // condition over the cap already decides the match.
    if (c[i].size() > ExKCap)
      return false;
    // Declines as soon as the new texts pass the working limit, not after building all of them.
    working += e[i].size() + c[i].size();
    if (working > ExpKPipelineWorkingMax)
      return false;
  }
  // Elements and conditions are replaced together after the loop; SetConditions also drops the
  // position texts built from the old conditions.
  APipe.E = e;
  APipe.SetConditions(c);
  return APipe.WorkingSize() <= ExpKPipelineWorkingMax;
}

void AppendSliceCondition(QString &ACondition, const QString &APart)
{
  // The first part gives (a), a second one ((a)&&(b)). The result is always enclosed in
  // parentheses and can be combined further.
  ACondition = ACondition.isEmpty() ? u'(' + APart + u')' : u'(' + ACondition + QStringLiteral("&&(") + APart + QStringLiteral("))");
}

// Turns the slice bounds into conditions on the position of each element. Filters can only shorten
// the list, so n is an upper bound of its real length, and bounds beyond it are settled here; the
// others are compared with position and total in the generated text.
bool ExpApplySlice(ExpTPipeline &APipe, const TStaticPipelineStep &AStep)
{
  const int64_t n = APipe.Count();
  const bool active = APipe.Active();
  const QString total = APipe.Total();
  QStringList c = APipe.C;
  qsizetype working = 0;
  for (const QString &e : std::as_const(APipe.E))
    working += e.size();
  if (APipe.Active() && APipe.PosSize(int(n)) > ExKCap)
    return false;
  for (int i = 0; i < n; ++i) {
    if (APipe.PosSize(i) > ExKCap)
      return false;
    const QString pos = APipe.Pos(i);
    QString s;
    const int64_t start = AStep.SliceStart;
    // A start at or past n selects nothing. A start of 0 or of -n and below selects from the
    // beginning and adds no condition.
    if (start >= n)
      AppendSliceCondition(s, QStringLiteral("false"));
    else if (start > 0)
      AppendSliceCondition(s, u'(' + pos + QStringLiteral(")>=") + QString::number(start));
    else if (start < 0 && start > -n) {
      // A negative start counts from the real end. For four elements and slice(-2) the test for
      // position 1 is 1+2>=4, false, and for position 2 it is 2+2>=4, true. The range check above
      // also keeps the negation from overflowing.
      const QString N = QString::number(-start);
      AppendSliceCondition(s, QStringLiteral("(((") + total + QStringLiteral(")<=") + N + QStringLiteral(")||((") + pos +
                                  QStringLiteral(")+") + N + QStringLiteral(">=(") + total + QStringLiteral(")))"));
    }
    // An end of n or more sets no limit, and 0 or anything down to -n and below selects nothing.
    // For three elements and an end of -1, position 2 gives 2+1<3, false, so the last element is
    // left out.
    if (AStep.SliceHasEnd) {
      const int64_t end = AStep.SliceEnd;
      if (end == 0 || end <= -n)
        AppendSliceCondition(s, QStringLiteral("false"));
      else if (end > 0 && end < n)
        AppendSliceCondition(s, u'(' + pos + QStringLiteral(")<") + QString::number(end));
      else if (end < 0)
        AppendSliceCondition(s, QStringLiteral("((") + pos + QStringLiteral(")+") + QString::number(-end) +
                                    QStringLiteral("<(") + total + QStringLiteral("))"));
    }
    // Whether a condition arises depends only on the bounds, not on the element, so this applies
    // to the whole list or to none of it.
    if (s.isEmpty())
      continue;
    c[i] = active ? QStringLiteral("((") + APipe.C[i] + QStringLiteral(")&&(") + s + QStringLiteral("))") : s;
    if (c[i].size() > ExKCap)
      return false;
    working += c[i].size();
    if (working > ExpKPipelineWorkingMax)
      return false;
  }
  APipe.SetConditions(c);
  return APipe.WorkingSize() <= ExpKPipelineWorkingMax;
}

// Follows the script's join, in which null and undefined become empty text. The element text is
// written three times, so long elements reach the cap sooner here than with other terminals.
void ExAppendJoinElement(QString &AOut, QStringView AText)
{
  ExAppend(AOut, u"(((", AText, u")===null||(", AText, u")===undefined)?\"\":(", AText, u"))");
}

QString ExJoinElement(const QString &AText)
{
  QString out;
  ExAppendJoinElement(out, AText);
  return out;
}

// Some and every become flat chains behind false and true, which are also the answers for an empty
// list. Find and findIndex become nested conditionals, each level opening one parenthesis that is
// closed after the loop.
bool EmitCallbackTerminal(ExpTPipeline &APipe, const ExpTTerminal &ATerm, QString &AOut)
{
  const int n = APipe.Count();
  const bool active = APipe.Active();
  AOut = ATerm.Kind == ExpTTerm::Some ? QStringLiteral("(false") : ATerm.Kind == ExpTTerm::Every ? QStringLiteral("(true") : QString();
  const ExpTCallbackTemplate callback(ATerm.Body, ATerm.Index, ATerm.Value);
  for (int i = 0; i < n; ++i) {
    const QString pos = APipe.Pos(i);
    QString b;
    if (!callback.Append(b, u'(' + pos + u')', {u"(", APipe.E[i], u")"}))
      return false;
    // g_i: the body under the element's condition.
    const auto appendGuarded = [&] {
      if (active)
        ExAppend(AOut, u"((", APipe.C[i], u")&&(", b, u"))");
      else
        ExAppend(AOut, u'(', b, u')');
    };
    switch (ATerm.Kind) {
    case ExpTTerm::Find:
      AOut += u"((";
      appendGuarded();
      ExAppend(AOut, u")?(", APipe.E[i], u"):");
      break;
    case ExpTTerm::FindIndex:
      AOut += u"((";
      appendGuarded();
      // Writes the position in the filtered list and not the source index. It is an expression
      // whenever an earlier filter or slice is active.
      ExAppend(AOut, u")?", pos, u':');
      break;
    case ExpTTerm::Some:
      AOut += u"||";
      appendGuarded();
      break;
    default:
      AOut += u"&&";
      // An element that is not present must not fail the test, so its absence counts as passed.
      // Guarding with "&&" as the other kinds do would turn every into false as soon as one
      // element was filtered out.
      if (active)
        ExAppend(AOut, u"((!(", APipe.C[i], u"))||(", b, u"))");
      else
        ExAppend(AOut, u'(', b, u')');
      break;
    }
    if (AOut.size() > ExKCap)
      return false;
  }
  // One closing parenthesis per element for the conditionals opened above. With two elements find
  // reads ((g0)?(e0):((g1)?(e1):undefined)); with none it is just undefined.
  if (ATerm.Kind == ExpTTerm::Find || ATerm.Kind == ExpTTerm::FindIndex)
    AOut += (ATerm.Kind == ExpTTerm::Find ? QStringLiteral("undefined") : QStringLiteral("-1")) + QString(n, u')');
  else
    AOut += u')';
  return AOut.size() <= ExKCap;
}

bool ExpEmitTerminal(ExpTPipeline &APipe, const ExpTTerminal &ATerm, QString &AOut)
{
  const int n = APipe.Count();
  if (ATerm.Kind >= ExpTTerm::Some)
    return EmitCallbackTerminal(APipe, ATerm, AOut);
  const QString &x = ATerm.Argument;
  AOut.clear();
  // Without conditions the list is fully known, so length, index and at are settled right here and
  // indexOf can write plain element numbers.
  if (!APipe.Active()) {
    switch (ATerm.Kind) {
    case ExpTTerm::Length:
      AOut = QString::number(n);
      break;
    case ExpTTerm::Index:
    case ExpTTerm::At: {
      int64_t m = ATerm.Number;
      // A negative at counts from the end: at(-1) on three elements reads index 2. A result still
      // outside the list becomes undefined, as in script.
      if (ATerm.Kind == ExpTTerm::At && m < 0)
        m += n;
      AOut = m >= 0 && m < n ? u'(' + APipe.E[int(m)] + u')' : QStringLiteral("undefined");
      break;
    }
    case ExpTTerm::Join:
      AOut = QStringLiteral("(\"\"");
      // The loop stops once the cap is passed. The unfinished text is never used, because the size
      // test behind the switch refuses it.
      for (int i = 0; i < n && AOut.size() <= ExKCap; ++i) {
        if (i > 0)
          ExAppend(AOut, u"+(", x, u')');
        AOut += u'+';
        ExAppendJoinElement(AOut, APipe.E[i]);
      }
      AOut += u')';
      break;
    case ExpTTerm::Includes:
      AOut = QStringLiteral("(false");
      for (int i = 0; i < n && AOut.size() <= ExKCap; ++i)
        ExAppend(AOut, u"||((", APipe.E[i], u")===(", x, u"))");
      AOut += u')';
      break;
    default: {
      const bool last = ATerm.Kind == ExpTTerm::LastIndexOf;
      // The first match in the nested conditional wins, so lastIndexOf simply writes the elements
      // from the back. Two elements give (((e0)===(x))?0:(((e1)===(x))?1:-1)).
      for (int k = 0; k < n && AOut.size() <= ExKCap; ++k) {
        const int i = last ? n - 1 - k : k;
        ExAppend(AOut, u"(((", APipe.E[i], u")===(", x, u"))?", ExTNumber{i}, u':');
      }
      AOut += u"-1";
      AOut += QString(n, u')');
      break;
    }
    }
    return AOut.size() <= ExKCap;
  }
  switch (ATerm.Kind) {
  case ExpTTerm::Length:
    // The length is the number of conditions that hold. Elements 1 and 2 filtered by v>1 give
    // (0+((((1))>1)?1:0)+((((2))>1)?1:0)), which evaluates to 1.
    AOut = APipe.F(n);
    break;
  case ExpTTerm::Index:
  case ExpTTerm::At: {
    // The real length is only known when the expression runs, so a negative at adds its number to
    // the counted total. A position that no present element has falls through to undefined.
    const QString target = ATerm.Kind == ExpTTerm::At && ATerm.Number < 0
                               ? u'(' + APipe.F(n) + QStringLiteral("+(") + QString::number(ATerm.Number) + QStringLiteral("))")
                               : QString::number(ATerm.Number);
    for (int i = 0; i < n && AOut.size() <= ExKCap; ++i) {
      ExAppend(AOut, u"(((", APipe.C[i], u")&&(");
      APipe.AppendF(AOut, i);
      ExAppend(AOut, u"===(", target, u")))?", APipe.E[i], u':');
    }
    AOut += u"undefined";
    AOut += QString(n, u')');
    break;
  }
  case ExpTTerm::Join:
    AOut = QStringLiteral("(\"\"");
    for (int i = 0; i < n && AOut.size() <= ExKCap; ++i) {
      ExAppend(AOut, u"+((", APipe.C[i], u")?(");
      // The separator depends on whether any earlier element is present, not on the element's
      // number. If a filter drops element 0, element 1 therefore starts the text without a leading
      // separator.
      if (i > 0) {
        AOut += u'(';
        APipe.AppendA(AOut, i);
        ExAppend(AOut, u'?', x, u":\"\")+");
      }
      ExAppendJoinElement(AOut, APipe.E[i]);
      AOut += u"):\"\")";
    }
    AOut += u')';
    break;
  case ExpTTerm::Includes:
    AOut = QStringLiteral("(false");
    for (int i = 0; i < n && AOut.size() <= ExKCap; ++i)
      ExAppend(AOut, u"||((", APipe.C[i], u")&&((", APipe.E[i], u")===(", x, u")))");
    AOut += u')';
    break;
  default: {
    const bool last = ATerm.Kind == ExpTTerm::LastIndexOf;
    // As in the unconditional case, but an element must also be present to match, and the answer
    // is its position among the present elements.
    for (int k = 0; k < n && AOut.size() <= ExKCap; ++k) {
      const int i = last ? n - 1 - k : k;
      ExAppend(AOut, u"(((", APipe.C[i], u")&&((", APipe.E[i], u")===(", x, u")))?");
      APipe.AppendF(AOut, i);
      AOut += u':';
    }
    AOut += u"-1";
    AOut += QString(n, u')');
    break;
  }
  }
  return AOut.size() <= ExKCap;
}

bool ExpEmitReduce(ExpTPipeline &APipe, const ExpTReducer &AReducer, QString &AOut)
{
  const int n = APipe.Count();
  QString acc = u'(' + AReducer.Initial + u')';
  const ExpTCallbackTemplate callback(AReducer.Body, AReducer.Index, AReducer.Value);
  for (int k = 0; k < n; ++k) {
    const int i = AReducer.Right ? n - 1 - k : k;
    QString s;
    bool overflow = false;
    if (!callback.Append(s, u'(' + APipe.Pos(i) + u')', {u"(", APipe.E[i], u")"}))
      return false;
    // The accumulator is replaced last, in the text that already holds index and value. Its text
    // is the whole expression built so far, which therefore grows inwards with each step.
    s = ReplaceScriptIdentifierCapped(s, AReducer.Accumulator, u'(' + acc + u')', ExKCap, overflow);
    if (overflow)
      return false;
    // An element that is not present passes the accumulator on unchanged. The old accumulator thus
    // appears in both branches when the body uses it, so the text can double with each element;
    // the cap check below ends that.
    acc = APipe.Active() ? QStringLiteral("(((") + APipe.C[i] + QStringLiteral(")?(") + s + QStringLiteral("):(") + acc +
                               QStringLiteral(")))")
                         : u'(' + s + u')';
    if (acc.size() > ExKCap)
      return false;
  }
  AOut = acc;
  return true;
}

ExpTPipeline ExpStartPipeline(const ExpTExpansion &X, ExpTSource AKind)
{
  ExpTPipeline pipe;
  const int n = ExpSourceCount(X, AKind);
  for (int i = 0; i < n; ++i)
    pipe.E.append(ExpSourceElement(X, AKind, i));
  // Empty conditions for all elements: the pipeline starts inactive, with plain numbers as
  // positions.
  pipe.SetConditions(QStringList(n, QString()));
  return pipe;
}

bool CompileCollectionPipeline(ExpTExpansion &X, int APos, ExpTSource AKind, int &AEnd)
{
  int end = 0;
  if (!ExpMatchSource(X, APos, AKind, end))
    return false;
  QList<TStaticPipelineStep> steps;
  int transforms = 0, slices = 0;
  // Takes up to four steps, at most two transforms and two slices. A longer chain fails either
  // here or at the terminal, which does not know these methods.
  while (steps.size() < 4) {
    TStaticPipelineStep step;
    int next = 0;
    if (ParseTransformStep(X.Text, end, step, next)) {
      if (++transforms > 2)
        return false;
    } else if (ParseSliceStep(X.Text, end, step, next)) {
      if (++slices > 2)
        return false;
    } else {
      break;
    }
    steps.append(step);
    end = next;
  }
  // Slices alone are not handled, here or in any later matcher, so such a use makes the whole
  // expansion decline.
  if (transforms == 0)
    return false;
  ExpTReducer reducer;
  ExpTTerminal term;
  int next = 0;
  // Reduce is parsed apart from the other terminals because it carries its own callback form. The
  // chain is read to its end before any text is built, so an unsupported ending costs no work on
  // the elements.
  const bool reduce = ExpParseReduceCall(X.Text, end, reducer, next);
  if (!reduce && !ExpParseTerminal(X.Text, end, term, next))
    return false;
  ExpTPipeline pipe = ExpStartPipeline(X, AKind);
  for (const TStaticPipelineStep &step : std::as_const(steps))
    if (!(step.Kind == TStaticPipelineStepKind::spsTransform ? ExpApplyTransform(pipe, step, false) : ExpApplySlice(pipe, step)))
      return false;
  QString out;
  if (!(reduce ? ExpEmitReduce(pipe, reducer, out) : ExpEmitTerminal(pipe, term, out)))
    return false;
  X.Out += out;
  AEnd = next;
  return true;
}

// Tried only after CompileCollectionPipeline has declined the same construct. With a single
// transform no condition precedes the callback, so the bare element number is its index; the
// shorter text may fit the cap where the parenthesised one did not.
bool CompileSingleTransformPipeline(ExpTExpansion &X, int APos, ExpTSource AKind, QStringView AMethod, int &AEnd)
{
  int end = 0;
  if (!ExpMatchSource(X, APos, AKind, end))
    return false;
  TStaticPipelineStep step;
  int next = 0;
  if (!ParseTransformStep(X.Text, end, step, next) || step.TransformName != AMethod)
    return false;
  ExpTTerminal term;
  // The start position is passed by value, so next can serve as input and output of the same call.
  if (!ExpParseTerminal(X.Text, next, term, next))
    return false;
  ExpTPipeline pipe = ExpStartPipeline(X, AKind);
  QString out;
  if (!ExpApplyTransform(pipe, step, true) || !ExpEmitTerminal(pipe, term, out))
    return false;
  X.Out += out;
  AEnd = next;
  return true;
}

// --- Callback and literal methods ---------------------------------------------------------------

QString ExpCallbackValueText(const ExpTExpansion &X, ExpTSource AKind, int AIndex, bool AReduce)
{
  // The parentheses around each form keep the element one operand inside the body; keys are quoted
  // as well, since the key texts are stored without quotes.
  switch (AKind) {
  case ExpTSource::Array:
    return AReduce ? QStringLiteral("((") + X.Elements[AIndex] + QStringLiteral("))") : u'(' + X.Elements[AIndex] + u')';
  case ExpTSource::Keys:
    return QStringLiteral("(\"") + ExpKeyAt(X, AIndex) + QStringLiteral("\")");
  default:
    return QStringLiteral("((") + ExpValueAt(X, AIndex) + QStringLiteral("))");
  }
}

bool CompileCallbackMethod(ExpTExpansion &X, int APos, ExpTSource AKind, QStringView AMethod, int &AEnd)
{
  int end = 0, after = 0, next = 0;
  QString member, args, value, index, body;
  QStringList pieces;
  if (!ExpMatchSource(X, APos, AKind, end) || !ExReadMemberName(X.Text, end, member, after) || member != AMethod ||
      !ExReadCallArgs(X.Text, after, args, next) || !ExSplitExactly(args, 1, pieces) ||
      !ParseScriptCallback(pieces[0], value, index, body))
    return false;
  const int n = ExpSourceCount(X, AKind);
  const ExpTCallbackTemplate callback(body, index, value);
  // The value text of element i in its parts, as ExpCallbackValueText writes it.
  const auto appendValue = [&](QString &AOut, QStringView AIndex, int i) {
    switch (AKind) {
    case ExpTSource::Array:
      return callback.Append(AOut, AIndex, {u"(", X.Elements[i], u")"});
    case ExpTSource::Keys:
      return callback.Append(AOut, AIndex, {u"(\"", ExpKeyAt(X, i), u"\")"});
    default:
      return callback.Append(AOut, AIndex, {u"((", ExpValueAt(X, i), u"))"});
    }
  };
  QString out;
  if (AMethod == u"some" || AMethod == u"every") {
    const bool some = AMethod == u"some";
    // An empty list answers some with false and every with true, as in script; the chain below
    // needs at least one operand.
    if (n == 0)
      out = some ? QStringLiteral("(false)") : QStringLiteral("(true)");
    else {
      out = u'(';
      for (int i = 0; i < n; ++i) {
        if (i > 0)
          out += some ? QStringView(u"||") : QStringView(u"&&");
        out += u'(';
        // The number is a temporary that lives until the call returns, which is long enough
        // because the text is copied into out during the call.
        if (!appendValue(out, ExTNumberText(i).View(), i))
          return false;
        out += u')';
        if (out.size() > ExKCap)
          return false;
      }
      out += u')';
    }
  } else {
    const bool find = AMethod == u"find";
    for (int i = 0; i < n; ++i) {
      const ExTNumberText digits(i);
      const QStringView number = digits.View();
      // Opens one level of the nested conditional. For elements 5 and 8 and the body v>6, find
      // gives (((5)>6)?(5):(((8)>6)?(8):undefined)).
      out += u"((";
      if (!appendValue(out, number, i))
        return false;
      out += u")?";
      if (!find) {
        out += number;
      } else if (AKind == ExpTSource::Keys) {
        out += u'"';
        out += ExpKeyAt(X, i);
        out += u'"';
      } else {
        out += u'(';
        out += AKind == ExpTSource::Array ? X.Elements[i] : ExpValueAt(X, i);
        out += u')';
      }
      out += u':';
      if (out.size() > ExKCap)
        return false;
    }
    out += find ? QStringView(u"undefined") : QStringView(u"-1");
    out += QString(n, u')');
  }
  if (out.size() > ExKCap)
    return false;
  X.Out += out;
  AEnd = next;
  return true;
}

bool CompileReduceMethod(ExpTExpansion &X, int APos, ExpTSource AKind, QStringView AMethod, int &AEnd)
{
  int end = 0, next = 0;
  ExpTReducer reducer;
  if (!ExpMatchSource(X, APos, AKind, end) || !ExpParseReduceCall(X.Text, end, reducer, next, AMethod))
    return false;
  const int n = ExpSourceCount(X, AKind);
  // The initial value is the whole result for an empty list. With initial 0 and body a+v, where a
  // accumulates, element 1 makes it (((0))+((1))).
  QString acc = u'(' + reducer.Initial + u')';
  for (int k = 0; k < n; ++k) {
    // reduceRight visits the elements from the back but still passes their original index to the
    // callback.
    const int i = reducer.Right ? n - 1 - k : k;
    QString b;
    bool overflow = false;
    if (!ExpSubstituteCallback(reducer.Body, reducer.Index, QString::number(i), reducer.Value,
                            ExpCallbackValueText(X, AKind, i, true), b))
      return false;
    b = ReplaceScriptIdentifierCapped(b, reducer.Accumulator, u'(' + acc + u')', ExKCap, overflow);
    if (overflow)
      return false;
    acc = u'(' + b + u')';
    if (acc.size() > ExKCap)
      return false;
  }
  X.Out += acc;
  AEnd = next;
  return true;
}

bool CompileLiteralSearchMethod(ExpTExpansion &X, int APos, QStringView AMethod, int &AEnd)
{
  int end = 0, after = 0, next = 0;
  QString member, args, x;
  if (!ExpMatchSource(X, APos, ExpTSource::Array, end) || !ExReadMemberName(X.Text, end, member, after) || member != AMethod ||
      !ExReadCallArgs(X.Text, after, args, next) || !ReadSimpleLiteralArgument(args, x))
    return false;
  const int n = int(X.Elements.size());
  // Declines by count before any text is written. The size checks in the loops alone would come
  // later, and the closing parentheses are added after them.
  if (n > ExpKLiteralSearchMaxElements)
    return false;
  QString out;
  if (AMethod == u"includes") {
    out = QStringLiteral("(false");
    for (int i = 0; i < n && out.size() <= ExKCap; ++i)
      ExAppend(out, u"||(((", X.Elements[i], u"))===(", x, u"))");
    out += u')';
  } else {
    const bool last = AMethod == u"lastIndexOf";
    for (int k = 0; k < n && out.size() <= ExKCap; ++k) {
      const int i = last ? n - 1 - k : k;
      ExAppend(out, u"((((", X.Elements[i], u"))===(", x, u"))?", ExTNumber{i}, u':');
    }
    out += u"-1";
    out += QString(n, u')');
  }
  if (out.size() > ExKCap)
    return false;
  X.Out += out;
  AEnd = next;
  return true;
}

// --- Direct forms -------------------------------------------------------------------------------

// ("" + item + (sep) + item ...): AKind 0 array elements in parentheses, 1 quoted keys, 2 values
// guarded against null and undefined.
QString ExJoinTexts(const QStringList &AItems, const QString &ASeparator, int AKind)
{
  // Starting from an empty string makes each "+" join text: elements 1 and 2 with a comma give
  // (""+(1)+(",")+(2)), which is "1,2" and not a sum.
  QString out = QStringLiteral("(\"\"");
  for (int i = 0; i < AItems.size() && out.size() <= ExKCap; ++i) {
    if (i > 0)
      ExAppend(out, u"+(", ASeparator, u')');
    out += u'+';
    if (AKind == 0)
      ExAppend(out, u'(', AItems[i], u')');
    else if (AKind == 1)
      ExAppend(out, u'"', AItems[i], u'"');
    else
      ExAppendJoinElement(out, AItems[i]);
  }
  return out + u')';
}

bool ExReadAtArgument(const QString &AArgs, int64_t &AValue)
{
  // Blanks (tab, line feed, carriage return, space) around an optionally signed number.
  int b = ExSkipWs(AArgs, 0), e = int(AArgs.size());
  while (e > b && ExIsBlank(AArgs[e - 1]))
    --e;
  return ExReadInt64(AArgs.mid(b, e - b), AValue);
}

// Handles an index or a simple member directly behind Object.keys(name) or Object.values(name).
// Questions about keys are answered while building, as the key texts are known; values are
// expressions and have to be compared in the generated text.
bool CompileObjectBuiltinDirect(ExpTExpansion &X, int APos, ExpTSource AKind, int &AEnd)
{
  int end = 0;
  if (!ExpMatchSource(X, APos, AKind, end))
    return false;
  const int n = ExpSourceCount(X, AKind);
  const bool keys = AKind == ExpTSource::Keys;
  QStringList items;
  for (int i = 0; i < n; ++i)
    items.append(keys ? ExpKeyAt(X, i) : ExpValueAt(X, i));
  const auto itemText = [&](int64_t i) {
    // The range is tested on the 64-bit number before it is narrowed to int, so a huge or still
    // negative index gives undefined and never reaches the list.
    return i >= 0 && i < n ? (keys ? u'"' + items[int(i)] + u'"' : u'(' + items[int(i)] + u')') : QStringLiteral("undefined");
  };
  QString out;
  int p = ExSkipWs(X.Text, end);
  if (p < X.Text.size() && X.Text[p] == u'[') {
    p = ExSkipWs(X.Text, p + 1);
    int64_t index = 0;
    bool fits = false;
    if (!ExReadDigits(X.Text, p, index, fits) || !fits || index > 2147483647)
      return false;
    p = ExSkipWs(X.Text, p);
    if (p >= X.Text.size() || X.Text[p] != u']')
      return false;
    X.Out += itemText(index);
    AEnd = p + 1;
    return true;
  }
  QString member, args;
  int after = 0, next = 0;
  if (!ExReadMemberName(X.Text, end, member, after))
    return false;
  if (member == u"length") {
    X.Out += QString::number(n);
    AEnd = after;
    return true;
  }
  if (!ExReadCallArgs(X.Text, after, args, next))
    return false;
  if (member == u"at") {
    int64_t m = 0;
    if (!ExReadAtArgument(args, m))
      return false;
    if (m < 0)
      m += n;
    out = itemText(m);
  } else if (member == u"join") {
    QString sep;
    if (!ExReadJoinSeparator(args, sep))
      return false;
    out = ExJoinTexts(items, sep, keys ? 1 : 2);
  } else if (keys && (member == u"includes" || member == u"indexOf" || member == u"lastIndexOf")) {
    QString key;
    if (!ReadQuotedIdentifierArgument(args, key))
      return false;
    // One lookup serves both indexOf and lastIndexOf, which relies on each key standing only once
    // in Elements. A missing key gives -1, the script's own answer.
    const qsizetype at = items.indexOf(key);
    out = member == u"includes" ? (at >= 0 ? QStringLiteral("true") : QStringLiteral("false")) : QString::number(at);
  } else if (!keys && (member == u"includes" || member == u"indexOf" || member == u"lastIndexOf")) {
    QString x;
    if (!ReadSimpleLiteralArgument(args, x))
      return false;
    if (member == u"includes") {
      out = u'(';
      if (n == 0)
        out += QStringLiteral("false");
      for (int j = 0; j < n && out.size() <= ExKCap; ++j)
        out += (j > 0 ? QStringLiteral("||") : QString()) + QStringLiteral("((") + items[j] + QStringLiteral(")===(") + x +
               QStringLiteral("))");
      out += u')';
    } else {
      const bool last = member == u"lastIndexOf";
      for (int k = 0; k < n && out.size() <= ExKCap; ++k) {
        const int j = last ? n - 1 - k : k;
        out += QStringLiteral("((") + items[j] + QStringLiteral(")===(") + x + QStringLiteral(")?") + QString::number(j) + u':';
      }
      out += QStringLiteral("-1") + QString(n, u')');
    }
  } else {
    return false;
  }
  if (out.size() > ExKCap)
    return false;
  X.Out += out;
  AEnd = next;
  return true;
}

// A use of the name itself at APos (boundaries checked by the caller).
bool ExpandDirectUse(ExpTExpansion &X, int APos, int &AEnd)
{
  const QString &t = X.Text;
  const int nameEnd = APos + int(X.Name.size());
  int p = ExSkipWs(t, nameEnd);
  QString out;
  if (!X.ObjectForm) {
    const int n = int(X.Elements.size());
    if (p < t.size() && t[p] == u'[') {
      p = ExSkipWs(t, p + 1);
      int64_t index = 0;
      bool fits = false;
      if (!ExReadDigits(t, p, index, fits))
        return false;
      p = ExSkipWs(t, p);
      if (p >= t.size() || t[p] != u']')
        return false;
      // An index that did not fit 64 bits is certainly past the end, so it gives undefined just
      // like any other index out of range.
      const bool inRange = fits && index <= 2147483647 && index < n;
      X.Out += inRange ? u'(' + X.Elements[int(index)] + u')' : QStringLiteral("undefined");
      AEnd = p + 1;
      return true;
    }
    QString member, args;
    int after = 0, next = 0;
    // A use without a known member, such as passing the collection to a function or assigning it,
    // cannot be expressed through the element texts and makes the whole expansion fail.
    if (!ExReadMemberName(t, nameEnd, member, after))
      return false;
    if (member == u"length") {
      X.Out += QString::number(n);
      AEnd = after;
      return true;
    }
    if (!ExReadCallArgs(t, after, args, next))
      return false;
    if (member == u"join") {
      QString sep;
      if (!ExReadJoinSeparator(args, sep))
        return false;
      out = ExJoinTexts(X.Elements, sep, 0);
    } else if (member == u"at") {
      int64_t m = 0;
      if (!ExReadAtArgument(args, m))
        return false;
      if (m < 0)
        m += n;
      out = m >= 0 && m < n ? u'(' + X.Elements[int(m)] + u')' : QStringLiteral("undefined");
    } else {
      return false;
    }
    if (out.size() > ExKCap)
      return false;
    X.Out += out;
    AEnd = next;
    return true;
  }
  // Object form.
  const int count = int((X.Elements.size() - 1) / 2);
  const auto valueOf = [&](const QString &AKey) {
    // Searches the keys in order, so the first entry with the key answers. A key that is not
    // present reads as undefined.
    for (int j = 0; j < count; ++j)
      if (ExpKeyAt(X, j) == AKey)
        return u'(' + ExpValueAt(X, j) + u')';
    return QStringLiteral("undefined");
  };
  if (p < t.size() && t[p] == u'[') {
    // Only a quoted identifier is accepted as key. The expression is matched on the text from p
    // on, which is why the end is p plus the match length.
    const TRegexMatch m = RegExMatch(t.mid(p), QStringLiteral("^\\[[ \\t\\r\\n]*([\"'])([A-Za-z_$][A-Za-z0-9_$]*)\\1[ \\t\\r\\n]*\\]"),
                                     TRegExOption::roNone);
    if (!m.Success())
      return false;
    X.Out += valueOf(m.Captured(2));
    AEnd = p + m.Length();
    return true;
  }
  QString member, args;
  int after = 0, next = 0;
  if (!ExReadMemberName(t, nameEnd, member, after) || !IsScriptIdentifierStartChar(member[0]))
    return false;
  if (member != u"hasOwnProperty") {
    X.Out += valueOf(member);
    AEnd = after;
    return true;
  }
  QString key;
  if (!ExReadCallArgs(t, after, args, next) || !ReadQuotedIdentifierArgument(args, key))
    return false;
  bool found = false;
  for (int j = 0; j < count; ++j) {
    // If the object has a hasOwnProperty entry of its own, the call would reach that value instead
    // of the built-in method, so the use declines. The loop runs over all keys even after a hit
    // because this entry may come later.
    if (ExpKeyAt(X, j) == u"hasOwnProperty")
      return false;
    found = found || ExpKeyAt(X, j) == key;
  }
  X.Out += found ? QStringLiteral("true") : QStringLiteral("false");
  AEnd = next;
  return true;
}

// The matchers in their order; true when one took the construct at APos. The member after each
// source form is read once: a matcher written for another method would decline at its own
// reading of the member, so only those for the member found are asked.
bool ExpTryMatchers(ExpTExpansion &X, int APos, int &AEnd)
{
  static const ExpTSource KAll[] = {ExpTSource::Array, ExpTSource::Keys, ExpTSource::Values};
  static const ExpTSource KObject[] = {ExpTSource::Keys, ExpTSource::Values};
  QString members[3];
  bool sources[3] = {false, false, false};
  for (ExpTSource s : KAll) {
    int end = 0, after = 0;
    // At most one source matches at a position: Array excludes the object form, and keys and
    // values differ in their method name.
    sources[int(s)] = ExpMatchSource(X, APos, s, end);
    // A source followed by an index has no member name. It still counts as matched, which lets
    // CompileObjectBuiltinDirect, the only one asked without a member name, take
    // Object.keys(name)[0].
    if (sources[int(s)] && !ExReadMemberName(X.Text, end, members[int(s)], after))
      members[int(s)].clear();
  }
  const auto member = [&](ExpTSource s, QStringView m) { return sources[int(s)] && members[int(s)] == m; };
  for (ExpTSource s : KAll)
    if ((member(s, u"map") || member(s, u"filter") || member(s, u"slice")) && CompileCollectionPipeline(X, APos, s, AEnd))
      return true;
  for (ExpTSource s : KAll)
    for (QStringView m : {QStringView(u"map"), QStringView(u"filter")})
      if (member(s, m) && CompileSingleTransformPipeline(X, APos, s, m, AEnd))
        return true;
  for (QStringView m : {QStringView(u"includes"), QStringView(u"indexOf"), QStringView(u"lastIndexOf")})
    if (member(ExpTSource::Array, m) && CompileLiteralSearchMethod(X, APos, m, AEnd))
      return true;
  static const QStringView KCallbackMethods[] = {u"some", u"every", u"findIndex", u"find"};
  for (QStringView m : KCallbackMethods)
    if (member(ExpTSource::Array, m) && CompileCallbackMethod(X, APos, ExpTSource::Array, m, AEnd))
      return true;
  for (ExpTSource s : KAll)
    for (QStringView m : {QStringView(u"reduce"), QStringView(u"reduceRight")})
      if (member(s, m) && CompileReduceMethod(X, APos, s, m, AEnd))
        return true;
  for (ExpTSource s : KObject)
    for (QStringView m : KCallbackMethods)
      if (member(s, m) && CompileCallbackMethod(X, APos, s, m, AEnd))
        return true;
  for (ExpTSource s : KObject)
    if (sources[int(s)] && CompileObjectBuiltinDirect(X, APos, s, AEnd))
      return true;
  return false;
}

} // namespace

bool ExpandLocalCollectionReferences(const QString &AText, const QString &AName, const QStringList &AElements,
                                     bool AAllowObjectBuiltins, QString &AResult)
{
  // The result is emptied first and filled only on success, so a caller that gets false finds no
  // half-expanded text. AResult must therefore not be the same string as AText.
  AResult.clear();
  if (AName.isEmpty())
    return false;
  ExpTExpansion X{AText, AName, AElements, false, true, QString()};
  X.ObjectForm = !AElements.isEmpty() && AElements.first() == KScriptObjectRestMarker;
  X.AllowObject = AAllowObjectBuiltins;
  X.Out.reserve(AText.size());
  if (!AText.contains(AName) && !(X.ObjectForm && AText.contains(u"Object"))) {
    AResult = AText;
    return true;
  }
  // Generated text may grow the input up to the cap (a longer input may keep its length).
  const qsizetype cap = std::max<qsizetype>(ExKCap, AText.size());
  bool lineComment = false, blockComment = false, escape = false;
  QChar quote;
  const int n = int(AText.size());
  int copied = 0;  // AText before this position is in the output
  // Untouched text is copied in runs, not character by character; copied marks how much of the
  // input has been dealt with.
  const auto flush = [&](int AUpTo) {
    X.Out += QStringView(AText).mid(copied, AUpTo - copied);
    copied = AUpTo;
  };
  for (int p = 0; p < n;) {
    const QChar c = AText[p];
    if (lineComment) {
      if (c == u'\n' || c == u'\r')
        lineComment = false;
      ++p;
      continue;
    }
    if (blockComment) {
      if (c == u'*' && p + 1 < n && AText[p + 1] == u'/') {
        blockComment = false;
        p += 2;
        continue;
      }
      ++p;
      continue;
    }
    // Strings are left as they are: a backslash skips the next character, and only the quote that
    // opened the string closes it.
    if (!quote.isNull()) {
      if (escape)
        escape = false;
      else if (c == u'\\')
        escape = true;
      else if (c == quote)
        quote = QChar();
      ++p;
      continue;
    }
    if (c == u'/' && p + 1 < n && (AText[p + 1] == u'/' || AText[p + 1] == u'*')) {
      (AText[p + 1] == u'/' ? lineComment : blockComment) = true;
      p += 2;
      continue;
    }
    if (c == u'"' || c == u'\'' || c == u'`') {
      quote = c;
      ++p;
      continue;
    }
    // Comparing the first character comes first because it rules out most positions before the
    // boundary and word tests.
    const bool atName = c == AName[0] && ExBoundaryBefore(AText, p) && ExWordAt(AText, p, AName);
    const bool atObject = X.ObjectForm && c == u'O' && ExBoundaryBefore(AText, p) && ExWordAt(AText, p, u"Object");
    if (atName || atObject) {
      // Pending text must go out before the matchers run, since they append straight to the
      // output. If none takes an "Object", nothing is lost: the text from p on is copied by a
      // later flush.
      flush(p);
      int end = 0;
      if (ExpTryMatchers(X, p, end) || (atName && ExpandDirectUse(X, p, end))) {
        // Both positions move behind the construct, so its source text is dropped and the
        // generated text is not scanned again.
        p = copied = end;
        if (X.Out.size() > cap)
          return false;
        continue;
      }
      // A use of the name that cannot be replaced fails the whole expansion, since the rest would
      // still need the collection. An "Object" that did not match is ordinary text and the scan
      // goes on.
      if (atName)
        return false;
    }
    ++p;
  }
  flush(n);
  if (X.Out.size() > cap)
    return false;
  AResult = X.Out;
  return true;
}

bool IsScriptSimpleLiteral(const QString &AText)
{
  // Accepts quoted strings with escapes, signed decimal numbers with fraction and exponent, and
  // the four words. So -5, .5 and 1e3 pass, while 0x10, template strings and names do not.
  static const QString KPattern = QStringLiteral(
      "^(?:\"(?:\\\\[\\s\\S]|[^\"\\\\])*\"|'(?:\\\\[\\s\\S]|[^'\\\\])*'|[+-]?(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:[eE][+-]?\\d+)?"
      "|true|false|null|undefined)$");
  const QString t = AText.trimmed();
  return !t.isEmpty() && RegExIsMatch(t, KPattern, TRegExOption::roNone);
}

// Writes the same text as the pipeline's F_i but for a given list of conditions: p and q with
// index 2 give (0+((p)?1:0)+((q)?1:0)). An index past the end counts all conditions; an empty
// condition text would leave an empty pair of parentheses, so the entries must be filled.
QString FilteredPositionExpression(const QStringList &AConditions, int AIndex)
{
  QString out = QStringLiteral("(0");
  for (int j = 0; j < AIndex && j < AConditions.size(); ++j)
    out += QStringLiteral("+((") + AConditions[j] + QStringLiteral(")?1:0)");
  return out + u')';
}

// The counterpart for "is any earlier element present": p and q with index 2 give
// (false||(p)||(q)), and index 0 gives (false).
QString AnyConditionExpression(const QStringList &AConditions, int AIndex)
{
  QString out = QStringLiteral("(false");
  for (int j = 0; j < AIndex && j < AConditions.size(); ++j)
    out += QStringLiteral("||(") + AConditions[j] + u')';
  return out + u')';
}

QString JoinElementExpression(const QString &AText) { return ExJoinElement(AText); }

} // namespace kivHtml
