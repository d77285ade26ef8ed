/*
 * Decides whether a node matches a selector and how specific a selector is. The text is cut into
 * tokens at blanks and combinators, each compound is parsed into plain tests, and the steps are
 * walked from the last compound, which the node itself has to pass, back to the first. Arguments
 * of :is(), :where() and :not() stay text until the match, which then re-enters the compound
 * matcher. Two thread-local variables carry the nesting state across these calls, and the
 * outermost call turns a match into no match once the bound was hit.
 */
#include "html/css/kivHtml.CssSelectors.h"

#include "html/css/kivHtml.CssLengths.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"

namespace kivHtml {

namespace {

// Number of TNesting guards alive on this thread; 0 means that the next match is an outermost one.
// Specificity counting uses it too.
thread_local int GSelectorNesting = 0;
// Records that the bound cut something off. A plain false would not be enough, because an
// enclosing :not() would turn it into a match.
thread_local bool GNestingExceeded = false;

// Counts one level for as long as it lives. The counter goes up even when the level is refused, so
// the destructor can lower it unconditionally. A refused guard stops nothing by itself: the holder
// has to test Ok and return.
struct TNesting {
  bool Ok;
  TNesting() : Ok(++GSelectorNesting <= KCssMaxSelectorNesting)
  {
    if (!Ok)
      GNestingExceeded = true;
  }
  ~TNesting() { --GSelectorNesting; }
};

// Runs a top-level match; a selector that reached the nesting bound anywhere does not match,
// whatever negations surround the part that was cut off.
template <typename F> bool TopLevelMatch(F &&AMatch)
{
  // An inner call must leave the flag alone: clearing it here would hide a cut-off from the
  // outermost call, which is the one that judges it.
  if (GSelectorNesting > 0)
    return AMatch();
  GNestingExceeded = false;
  const bool r = AMatch();
  const bool exceeded = GNestingExceeded;
  GNestingExceeded = false;
  return r && !exceeded;
}

bool IsElement(const THtmlNode *N) { return N && N->Kind == THtmlNodeKind::hnElement; }

bool IsCombinatorToken(const QString &T) { return T == u">" || T == u"+" || T == u"~"; }

// Puts blanks around the combinators and splits at blanks, so "ul>li.x" gives "ul", ">" and
// "li.x". A '~' followed by '=' is the attribute operator and stays inside its token, as in
// "[rel~=x]".
QStringList TokenizeSelector(const QString &ASelector)
{
  QString spaced;
  spaced.reserve(ASelector.size() + 8);
  for (qsizetype i = 0; i < ASelector.size(); ++i) {
    const QChar c = ASelector[i];
    if (c == u'>' || c == u'+' || (c == u'~' && !(i + 1 < ASelector.size() && ASelector[i + 1] == u'='))) {
      spaced += u' ';
      spaced += c;
      spaced += u' ';
    } else
      spaced += c;
  }
  return NormalizeCssSelectorWhitespace(spaced).split(u' ', Qt::SkipEmptyParts);
}

bool HasCombinatorOrBlank(const QString &AText)
{
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const QChar c = AText[i];
    if (c == u' ' || c == u'>' || c == u'+')
      return true;
    if (c == u'~' && !(i + 1 < AText.size() && AText[i + 1] == u'='))
      return true;
  }
  return false;
}

bool IsPartStart(QChar c) { return c == u'#' || c == u'.' || c == u':' || c == u'['; }

// Index just after the ')' matching the '(' at AOpen; the text's size when unbalanced.
qsizetype SkipParens(QStringView s, qsizetype AOpen)
{
  int depth = 0;
  for (qsizetype i = AOpen; i < s.size(); ++i) {
    if (s[i] == u'(')
      ++depth;
    else if (s[i] == u')' && --depth == 0)
      return i + 1;
  }
  return s.size();
}

QString UnquoteCssAttributeValue(const QString &AValue)
{
  QString t = TrimAscii(AValue);
  if (t.size() >= 2 && (t[0] == u'\'' || t[0] == u'"') && t.back() == t[0])
    t = TrimAscii(t.mid(1, t.size() - 2));
  return t;
}

// Argument of a functional pseudo-class: between the '(' after APrefix and the final ')'.
bool FunctionalArgument(const QString &APseudo, int APrefixLength, QString &AArgument)
{
  if (!APseudo.endsWith(u')'))
    return false;
  // The prefix length includes the '(': for "nth-child(2)" it is 10 of 12 characters, so mid(10,
  // 1) yields "2".
  AArgument = TrimAscii(APseudo.mid(APrefixLength, APseudo.size() - 1 - APrefixLength));
  return !AArgument.isEmpty();
}

// APosition is 1-based and 0 stands for a node without a position. Zero is even, so the even case
// has to exclude it; an argument that is no integer leaves n at 0 and fits nothing.
bool NthFits(const QString &AArgument, int APosition)
{
  if (SameTextAscii(AArgument, u"odd"))
    return APosition % 2 == 1;
  if (SameTextAscii(AArgument, u"even"))
    return APosition > 0 && APosition % 2 == 0;
  int32_t n = 0;
  if (!TryParseCssInteger(AArgument, n))
    n = 0;
  return n > 0 && APosition == n;
}

// Expects the lower-case text without its colon, as CompileCompound stores it, since the
// comparisons are case-sensitive. The numbers handed to FunctionalArgument are the prefix lengths
// and must change with the prefixes.
bool MatchPseudo(const QString &APseudo, const THtmlNode *N)
{
  const QString &p = APseudo;
  QString arg;
  if (p == u"first-child")
    return IsFirstElementChild(N);
  if (p == u"last-child")
    return IsLastElementChild(N);
  if (p == u"only-child")
    return IsOnlyElementChild(N);
  if (p == u"first-of-type")
    return ElementSiblingIndexOfType(N) == 1;
  if (p == u"last-of-type")
    return N->Parent && ElementSiblingIndexOfType(N) == ElementSiblingCountOfType(N);
  if (p == u"only-of-type")
    return IsOnlyOfType(N);
  if (p == u"empty")
    return IsEmptyElement(N);
  if (p == u"root")
    return IsRootElement(N);
  if (p == u"link" || p == u"any-link")
    return IsLinkElement(N);
  if (p.startsWith(u"nth-child("))
    return FunctionalArgument(p, 10, arg) && MatchNthChild(arg, N);
  if (p.startsWith(u"nth-last-child("))
    return FunctionalArgument(p, 15, arg) && MatchNthLastChild(arg, N);
  if (p.startsWith(u"nth-of-type("))
    return FunctionalArgument(p, 12, arg) && MatchNthOfType(arg, N);
  if (p.startsWith(u"nth-last-of-type("))
    return FunctionalArgument(p, 17, arg) && MatchNthLastOfType(arg, N);
  if (p.startsWith(u"is("))
    return FunctionalArgument(p, 3, arg) && MatchCssIsWherePseudoClass(arg, N);
  if (p.startsWith(u"where("))
    return FunctionalArgument(p, 6, arg) && MatchCssIsWherePseudoClass(arg, N);
  if (p.startsWith(u"not("))
    return FunctionalArgument(p, 4, arg) && MatchCssNotPseudoClass(arg, N);
  return false;
}

void ScanCounts(QStringView s, int &a, int &b, int &c);

void AddSelectorSpecificity(const QString &ASelector, int &a, int &b, int &c)
{
  for (const QString &t : TokenizeSelector(ASelector))
    if (!IsCombinatorToken(t))
      ScanCounts(t, a, b, c);
}

// Adds one token to the three counters: a for ids, b for classes, attribute tests and ordinary
// pseudo-classes, c for type names. :not() adds what its argument holds, :is() its most specific
// item and :where() nothing. "a#x.y:not(.z)" gives a = 1, b = 2, c = 1.
void ScanCounts(QStringView s, int &a, int &b, int &c)
{
  TNesting guard;
  if (!guard.Ok)
    return;
  qsizetype i = 0;
  auto skipName = [&](qsizetype from) {
    qsizetype j = from;
    while (j < s.size() && !IsPartStart(s[j])) {
      if (s[j] == u'(') {
        j = SkipParens(s, j);
        continue;
      }
      ++j;
    }
    return j;
  };
  while (i < s.size()) {
    const QChar ch = s[i];
    if (ch == u'#') {
      ++a;
      i = skipName(i + 1);
    } else if (ch == u'.') {
      ++b;
      i = skipName(i + 1);
    } else if (ch == u'[') {
      ++b;
      const qsizetype close = s.indexOf(u']', i);
      i = close < 0 ? s.size() : close + 1;
    } else if (ch == u':') {
      const QStringView rest = s.mid(i + 1);
      auto starts = [&](QStringView w) { return rest.size() >= w.size() && SameTextAscii(rest.left(w.size()), w); };
      if (starts(u"not(") || starts(u"is(") || starts(u"where(")) {
        const qsizetype open = i + 1 + rest.indexOf(u'(');
        const qsizetype end = SkipParens(s, open);
        // For "p:not(.z)" i is 1, open is 5 and end is 9, so the argument is the 2 characters from
        // index 6, ".z". When the '(' is the last character the length would be -1, which mid
        // takes as everything up to the end; hence the lower limit of 0.
        const QString arg = TrimAscii(s.mid(open + 1, qMax<qsizetype>(0, end - open - 2)).toString());
        if (starts(u"not("))
          ScanCounts(arg, a, b, c);
        else if (starts(u"is(")) {
          int best = 0;
          for (const QString &item : SplitCssSelectorList(arg)) {
            TNesting inner;
            if (!inner.Ok)
              break;
            int ia = 0, ib = 0, ic = 0;
            AddSelectorSpecificity(item, ia, ib, ic);
            // Packs the three counts with the weights of ComputeCssSpecificity so that items
            // compare as single numbers; the lines after the loop unpack the winner again. For
            // ":is(.a,#b)" the items weigh 100 and 10000, which adds 1 to a.
            best = qMax(best, ia * 10000 + ib * 100 + ic);
          }
          a += best / 10000;
          b += (best % 10000) / 100;
          c += best % 100;
        }
        i = end;
      } else {
        ++b;
        i = skipName(i + 1);
      }
    } else if (ch == u'*') {
      i = skipName(i + 1);
    } else {
      ++c;
      i = skipName(i + 1);
    }
  }
}

// Finds the 1-based position of N among its element siblings, or their number when ACount is set,
// in one pass over the parent's children. Text nodes do not count, and with AOfType neither do
// elements of another tag name. Both answers are 0 without a parent.
int ElementIndexIn(const THtmlNode *N, bool AOfType, bool ACount)
{
  if (!N || !N->Parent)
    return 0;
  int index = 0, count = 0;
  for (const THtmlNode *s : N->Parent->Children) {
    if (!IsElement(s))
      continue;
    if (AOfType && !SameTextAscii(s->TagName, N->TagName))
      continue;
    ++count;
    if (s == N)
      index = count;
  }
  return ACount ? count : index;
}

} // namespace

QString NormalizeCssSelectorWhitespace(const QString &AText)
{
  QString t = AText;
  t.replace(u'\t', u' ').replace(u'\r', u' ');
  t = TrimAscii(t);
  t.replace(u'\n', u' ');
  QString out;
  out.reserve(t.size());
  for (QChar c : t) {
    if (c == u' ' && out.endsWith(u' '))
      continue;
    out += c;
  }
  return out;
}

QStringList SplitCssSelectorList(const QString &AText)
{
  QStringList out;
  int depth = 0;
  QString cur;
  for (QChar c : AText) {
    if (c == u'(')
      ++depth;
    else if (c == u')') {
      if (depth > 0)
        --depth;
    } else if (c == u',' && depth == 0) {
      const QString t = TrimAscii(cur);
      if (!t.isEmpty())
        out.append(t);
      cur.clear();
      continue;
    }
    cur += c;
  }
  const QString t = TrimAscii(cur);
  if (!t.isEmpty())
    out.append(t);
  return out;
}

bool CssClassListContains(const QString &AClassAttribute, const QString &AName)
{
  const QString name = TrimAscii(AName);
  if (name.isEmpty() || TrimAscii(QStringView(AClassAttribute)).isEmpty())
    return false;
  for (QStringView piece : QStringView(AClassAttribute).split(u' ', Qt::SkipEmptyParts))
    if (SameTextAscii(TrimAscii(piece), name))
      return true;
  return false;
}

const THtmlNode *PreviousElementSibling(const THtmlNode *ANode)
{
  if (!ANode || !ANode->Parent)
    return nullptr;
  const THtmlNode *prev = nullptr;
  for (const THtmlNode *s : ANode->Parent->Children) {
    if (s == ANode)
      return prev;
    if (IsElement(s))
      prev = s;
  }
  return nullptr;
}

bool IsFirstElementChild(const THtmlNode *ANode) { return ElementIndexIn(ANode, false, false) == 1; }
bool IsLastElementChild(const THtmlNode *ANode)
{
  // Index and count are both 0 for a node without a parent, which the equality alone would accept.
  return ANode && ANode->Parent && ElementIndexIn(ANode, false, false) == ElementIndexIn(ANode, false, true);
}
bool IsOnlyElementChild(const THtmlNode *ANode) { return ElementIndexIn(ANode, false, true) == 1; }
int ElementSiblingIndex(const THtmlNode *ANode) { return ElementIndexIn(ANode, false, false); }
int ElementSiblingCount(const THtmlNode *ANode) { return ElementIndexIn(ANode, false, true); }
int ElementSiblingIndexOfType(const THtmlNode *ANode) { return ElementIndexIn(ANode, true, false); }
int ElementSiblingCountOfType(const THtmlNode *ANode) { return ElementIndexIn(ANode, true, true); }
bool IsOnlyOfType(const THtmlNode *ANode) { return ElementSiblingCountOfType(ANode) == 1; }

bool IsEmptyElement(const THtmlNode *ANode)
{
  if (!ANode)
    return false;
  for (const THtmlNode *c : ANode->Children) {
    if (IsElement(c))
      return false;
    if (c->Kind == THtmlNodeKind::hnText && !TrimAscii(QStringView(c->Text)).isEmpty())
      return false;
  }
  return true;
}

bool IsRootElement(const THtmlNode *ANode) { return IsElement(ANode) && !IsElement(ANode->Parent); }
bool IsLinkElement(const THtmlNode *ANode) { return IsElement(ANode) && !ANode->Attr(u"href").isEmpty(); }

bool MatchNthChild(const QString &AArgument, const THtmlNode *ANode)
{
  return NthFits(AArgument, ElementSiblingIndex(ANode));
}
bool MatchNthLastChild(const QString &AArgument, const THtmlNode *ANode)
{
  const int i = ElementSiblingIndex(ANode);
  // The fourth of five siblings is number 5 - 4 + 1 = 2 from the end. Index 0 has to be refused
  // first, because count + 1 would otherwise pass for a real position.
  return i > 0 && NthFits(AArgument, ElementSiblingCount(ANode) - i + 1);
}
bool MatchNthOfType(const QString &AArgument, const THtmlNode *ANode)
{
  return NthFits(AArgument, ElementSiblingIndexOfType(ANode));
}
bool MatchNthLastOfType(const QString &AArgument, const THtmlNode *ANode)
{
  const int i = ElementSiblingIndexOfType(ANode);
  return i > 0 && NthFits(AArgument, ElementSiblingCountOfType(ANode) - i + 1);
}

bool MatchCssIsWherePseudoClass(const QString &AArgument, const THtmlNode *ANode)
{
  for (const QString &item : SplitCssSelectorList(AArgument))
    if (MatchCssCompoundSelector(item, ANode))
      return true;
  return false;
}

bool MatchCssNotPseudoClass(const QString &AArgument, const THtmlNode *ANode)
{
  // Such an argument would compile to an invalid compound, match nothing and be negated to true,
  // so it is turned down before the negation.
  if (HasCombinatorOrBlank(AArgument))
    return false;
  TNesting guard;
  if (!guard.Ok)
    return false;
  return !MatchCssCompoundSelector(AArgument, ANode);
}

namespace {

enum class TAttrOp : uint8_t { Presence, Equals, Word, DashPrefix, Prefix, Suffix, Contains };

struct TAttrTest {
  QString Name;
  TAttrOp Op = TAttrOp::Presence;
  QString Value;
};

// False when the bracket text is not a usable test (empty text or name).
bool CompileAttributeTest(const QString &AText, TAttrTest &ATest)
{
  const QString t = TrimAscii(AText);
  if (t.isEmpty())
    return false;
  static const struct {
    const char16_t *Text;
    TAttrOp Op;
  } KOps[] = {{u"~=", TAttrOp::Word},   {u"|=", TAttrOp::DashPrefix}, {u"^=", TAttrOp::Prefix},
              {u"$=", TAttrOp::Suffix}, {u"*=", TAttrOp::Contains},   {u"=", TAttrOp::Equals}};
  // The plain "=" comes last because it is also part of the other operators: tried first, "rel~=x"
  // would give the name "rel~". As it stands "~=" is found at 3, the name is "rel" and the value
  // "x".
  for (const auto &op : KOps) {
    const qsizetype p = t.indexOf(QStringView(op.Text));
    if (p < 0)
      continue;
    ATest.Name = AsciiLower(TrimAscii(t.left(p)));
    ATest.Op = op.Op;
    ATest.Value = UnquoteCssAttributeValue(t.mid(p + QStringView(op.Text).size()));
    return !ATest.Name.isEmpty();
  }
  ATest.Name = AsciiLower(t);
  ATest.Op = TAttrOp::Presence;
  return true;
}

bool MatchAttributeTest(const TAttrTest &A, const THtmlNode *N)
{
  const QString value = N->Attr(A.Name);
  const QString &v = A.Value;
  switch (A.Op) {
  case TAttrOp::Presence: return !value.isEmpty();
  case TAttrOp::Equals: return SameTextAscii(value, v);
  case TAttrOp::Prefix: return v.isEmpty() || FastStartsText(v, value);
  case TAttrOp::Suffix: return v.isEmpty() || FastEndsText(v, value);
  case TAttrOp::Contains: return !v.isEmpty() && IndexOfAscii(value, v) >= 0;
  case TAttrOp::Word:
    for (QStringView w : QStringView(value).split(u' ', Qt::SkipEmptyParts))
      if (SameTextAscii(w, v))
        return true;
    return false;
  case TAttrOp::DashPrefix:
    // "en" accepts "en" and "en-US" but not "english". The size test comes first so that the
    // character after the prefix exists when it is read.
    return SameTextAscii(value, v) || (value.size() > v.size() && FastStartsText(v, value) && value[v.size()] == u'-');
  }
  return false;
}

} // namespace

// The tests of one compound; MatchCompound requires all of them. Valid stays false until
// CompileCompound has read the whole text, so a compound given up halfway matches nothing,
// whatever fields are already filled.
struct THtmlCompiledCompound {
  bool Valid = false;
  bool Any = false;  // the text "*" alone
  QString Type;      // lower-case; empty or "*" = any element
  QString Id;
  QStringList Classes;
  std::vector<TAttrTest> Attrs;
  QStringList Pseudos;
};

namespace {

void CompileCompound(const QString &ACompound, THtmlCompiledCompound &C)
{
  C = THtmlCompiledCompound();
  const QString s = NormalizeCssSelectorWhitespace(ACompound);
  if (s.isEmpty() || HasCombinatorOrBlank(s))
    return;
  if (s == u"*") {
    C.Valid = C.Any = true;
    return;
  }
  // Parentheses nested past the bound: the compound never matches, decided once here instead of
  // at every node.
  int depth = 0, maxDepth = 0;
  for (QChar ch : s) {
    if (ch == u'(')
      maxDepth = qMax(maxDepth, ++depth);
    else if (ch == u')' && depth > 0)
      --depth;
  }
  // The flag matters when the compound is an argument compiled in the middle of a match: an
  // enclosing :not() cannot then turn the refusal into a match.
  if (maxDepth > KCssMaxSelectorNesting) {
    GNestingExceeded = true;
    return;
  }
  qsizetype i = 0;
  const qsizetype n = s.size();
  auto nameEnd = [&](qsizetype from) {
    qsizetype j = from;
    while (j < n && !IsPartStart(s[j]))
      ++j;
    return j;
  };
  while (i < n) {
    const QChar ch = s[i];
    if (ch == u'#' || ch == u'.') {
      const qsizetype e = nameEnd(i + 1);
      const QString name = AsciiLower(s.mid(i + 1, e - i - 1));
      if (name.isEmpty())
        return;
      if (ch == u'#')
        C.Id = name;
      else
        C.Classes.append(name);
      i = e;
    } else if (ch == u'[') {
      const qsizetype close = s.indexOf(u']', i);
      if (close < 0)
        return;
      TAttrTest test;
      if (!CompileAttributeTest(s.mid(i + 1, close - i - 1), test))
        return;
      C.Attrs.push_back(test);
      i = close + 1;
    } else if (ch == u':') {
      // nameEnd knows nothing of parentheses: in ":is(.a)" it stops at the '.', index 4. The '('
      // at 3 lies before that, so the end moves behind the matching ')' to 7 and the whole
      // "is(.a)" becomes one entry.
      qsizetype e = nameEnd(i + 1);
      const qsizetype paren = s.indexOf(u'(', i + 1);
      if (paren >= 0 && paren < e)
        e = SkipParens(s, paren);
      const QString name = AsciiLower(s.mid(i + 1, e - i - 1));
      if (name.isEmpty())
        return;
      C.Pseudos.append(name);
      i = e;
    } else {
      const qsizetype e = nameEnd(i);
      C.Type = AsciiLower(s.mid(i, e - i));
      if (C.Type.isEmpty())
        return;
      i = e;
    }
  }
  static const char16_t *const KKnown[] = {u"first-child", u"last-child", u"only-child", u"first-of-type",
                                          u"last-of-type", u"only-of-type", u"empty", u"root", u"link", u"any-link"};
  static const char16_t *const KFunctional[] = {u"nth-child(", u"nth-last-child(", u"nth-of-type(",
                                               u"nth-last-of-type(", u"is(", u"where(", u"not("};
  // An unknown pseudo-class invalidates the whole compound, so "a:hover" matches no link instead
  // of every link. Functional ones are recognised by their beginning only; their argument is read
  // at match time.
  for (const QString &p : C.Pseudos) {
    bool known = false;
    for (const char16_t *k : KKnown)
      known = known || p == QStringView(k);
    for (const char16_t *k : KFunctional)
      known = known || p.startsWith(QStringView(k));
    if (!known)
      return;
  }
  if (C.Type == u"*")
    C.Type.clear();
  C.Valid = true;
}

bool MatchCompound(const THtmlCompiledCompound &C, const THtmlNode *N)
{
  if (!C.Valid || !IsElement(N))
    return false;
  if (C.Any)
    return true;
  if (!C.Type.isEmpty() && !SameTextAscii(C.Type, N->TagName))
    return false;
  if (!C.Id.isEmpty() && !SameTextAscii(C.Id, N->Attr(u"id")))
    return false;
  if (!C.Classes.isEmpty()) {
    const QString cls = N->Attr(u"class");
    for (const QString &c : C.Classes)
      if (!CssClassListContains(cls, c))
        return false;
  }
  for (const TAttrTest &a : C.Attrs)
    if (!MatchAttributeTest(a, N))
      return false;
  if (!C.Pseudos.isEmpty()) {
    // Besides limiting the depth, this level tells the MatchCssCompoundSelector call inside a
    // functional pseudo-class that it is not the outermost match. One :not() holds three guards
    // (here, in MatchCssNotPseudoClass and in MatchCssCompoundSelector) and one :is() two, so the
    // bound is used up faster than the parentheses nest.
    TNesting guard;
    if (!guard.Ok)
      return false;
    for (const QString &p : C.Pseudos)
      if (!MatchPseudo(p, N))
        return false;
  }
  return true;
}

} // namespace

THtmlCompiledCssSelector::THtmlCompiledCssSelector() = default;
THtmlCompiledCssSelector::~THtmlCompiledCssSelector() = default;
// Copies share the parsed compounds, which are const, so copying a selector parses nothing.
THtmlCompiledCssSelector::THtmlCompiledCssSelector(const THtmlCompiledCssSelector &) = default;
THtmlCompiledCssSelector &THtmlCompiledCssSelector::operator=(const THtmlCompiledCssSelector &) = default;

// Steps stay in text order: "ul > li.x" becomes a compound, a '>' step and a compound. A compound
// that failed to compile keeps its step and makes the match fail there.
THtmlCompiledCssSelector::THtmlCompiledCssSelector(const QString &ASelector)
{
  for (const QString &t : TokenizeSelector(ASelector)) {
    TStep step;
    if (IsCombinatorToken(t))
      step.Combinator = char(t[0].unicode());
    else {
      auto c = std::make_shared<THtmlCompiledCompound>();
      CompileCompound(t, *c);
      step.Compound = std::move(c);
    }
    FSteps.push_back(std::move(step));
  }
}

bool THtmlCompiledCssSelector::Matches(const THtmlNode *ANode) const
{
  return TopLevelMatch([&] { return MatchSteps(ANode); });
}

// Walks the steps from right to left while cur holds the node matched last. For "ul > li a" the
// node must be the a, the nearest li ancestor is taken, '>' sets child, and ul then has to be the
// direct parent of that li.
bool THtmlCompiledCssSelector::MatchSteps(const THtmlNode *ANode) const
{
  if (!ANode || FSteps.empty())
    return false;
  qsizetype i = qsizetype(FSteps.size()) - 1;
  auto compoundAt = [&](qsizetype k, const THtmlNode *n) { return FSteps[size_t(k)].Compound && MatchCompound(*FSteps[size_t(k)].Compound, n); };
  if (!compoundAt(i, ANode))
    return false;
  const THtmlNode *cur = ANode;
  bool child = false;
  --i;
  while (i >= 0) {
    const char comb = FSteps[size_t(i)].Combinator;
    // '>' only leaves a mark for the compound to its left; '+' and '~' below test that compound at
    // once and therefore move i over two steps.
    if (comb == '>') {
      child = true;
      --i;
      continue;
    }
    if (comb == '+') {
      cur = PreviousElementSibling(cur);
      --i;
      if (i < 0 || !cur || !compoundAt(i, cur))
        return false;
      --i;
      child = false;
      continue;
    }
    if (comb == '~') {
      --i;
      if (i < 0)
        return false;
      const THtmlNode *s = PreviousElementSibling(cur);
      while (s && !compoundAt(i, s))
        s = PreviousElementSibling(s);
      if (!s)
        return false;
      cur = s;
      --i;
      child = false;
      continue;
    }
    if (child) {
      if (!compoundAt(i, cur->Parent))
        return false;
      cur = cur->Parent;
      child = false;
    } else {
      const THtmlNode *a = cur->Parent;
      while (a && !compoundAt(i, a))
        a = a->Parent;
      if (!a)
        return false;
      cur = a;
    }
    --i;
  }
  return true;
}

bool MatchCssAttributeSelector(const QString &AText, const THtmlNode *ANode)
{
  TAttrTest test;
  return ANode && CompileAttributeTest(AText, test) && MatchAttributeTest(test, ANode);
}

bool MatchCssCompoundSelector(const QString &ACompound, const THtmlNode *ANode)
{
  if (!IsElement(ANode))
    return false;
  return TopLevelMatch([&] {
    TNesting guard;
    if (!guard.Ok)
      return false;
    THtmlCompiledCompound c;
    CompileCompound(ACompound, c);
    return MatchCompound(c, ANode);
  });
}

bool MatchesCssSelector(const QString &ASelector, const THtmlNode *ANode)
{
  return ANode && THtmlCompiledCssSelector(ASelector).Matches(ANode);
}

int ComputeCssSpecificity(const QString &ASelector)
{
  int a = 0, b = 0, c = 0;
  AddSelectorSpecificity(ASelector, a, b, c);
  // "#nav a.x" gives 1 * 10000 + 1 * 100 + 1 = 10101. The counts are not capped, so 100 classes
  // weigh as much as one id.
  return a * 10000 + b * 100 + c;
}

// The last compound is the one the node itself has to pass, which makes it the key for the rule
// index. "ul > li.x" gives "li.x"; a text of combinators only gives the empty text.
QString GetRightmostCssCompound(const QString &ASelector)
{
  const QStringList tokens = TokenizeSelector(ASelector);
  for (qsizetype i = tokens.size() - 1; i >= 0; --i)
    if (!IsCombinatorToken(tokens[i]))
      return tokens[i];
  return QString();
}

} // namespace kivHtml
