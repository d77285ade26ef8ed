/*
 * Gives page scripts a read-only view of the node tree and works out a few of their values by
 * matching patterns on the script text. Subtree selector queries first try a small
 * tag-and-attribute form; what that form refuses goes to the compiled CSS matcher, and both run
 * over the same pre-order walk. String constants, arguments and boolean conditions are resolved by
 * searching the script for a declaration of a known shape. Nodes handed out are borrowed from the
 * tree and live no longer than it does. Several functions return whether the request was
 * understood and pass the result separately, so true can come with a null node.
 */
#include "kivHtml.ScriptDom.h"

#include <vector>

#include "html/css/kivHtml.CssSelectors.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/script/kivHtml.ScriptValues.h"
#include "html/script/uHtmlViewerJavaScriptEngine.h"

namespace kivHtml {

namespace {

// Groups: 1 tag, 2 attribute name, 3 attribute value. input[type="radio"] yields input, type and
// radio; classes, ids and lists do not match and so fall to the CSS matcher.
const QString KSimpleSelectorPattern = QStringLiteral(
    "(?i)^(?:([a-z][a-z0-9:-]*)\\s*)?(?:\\[\\s*([a-z0-9:_-]+)(?:\\s*=\\s*['\"]?([^'\"\\]]+)['\"]?)?\\s*\\])?$");
// The inline flags lead the joined pattern and so cover the name and the tail too. Its group is
// non-capturing, which keeps \1 and the capture numbers in the tails below counting from the tail
// itself.
const QString KDeclarationPrefix = QStringLiteral("(?is)\\b(?:const|let|var)\\s+");
const QString KQuotedConstantTail = QStringLiteral("\\s*=\\s*(['\"])(.*?)\\1\\s*;");
// The script expression yields nine digits, 100000000 to 999999999; the fixed digits that replace
// it have the same length.
const QString KRandomSuffixTail = QStringLiteral(
    "\\s*=\\s*(['\"])(.*?)\\1\\s*\\+\\s*Math\\.floor\\s*\\(\\s*100000000\\s*\\+\\s*Math\\.random\\(\\)\\s*\\*\\s*900000000\\s*\\)\\s*;");
const QString KLocaleDateTail =
    QStringLiteral("\\s*=\\s*today\\.toLocaleDateString\\s*\\(\\s*['\"]en-US['\"]\\s*,\\s*options\\s*\\)\\s*;");
const QString KTodayDeclarationPattern =
    QStringLiteral("(?is)\\b(?:const|let|var)\\s+today\\s*=\\s*new\\s+Date\\s*\\(\\s*\\)\\s*;");
const QString KQuotedArgumentPattern = QStringLiteral("^(['\"])(.*?)\\1$");
const QString KMatchMediaPattern = QStringLiteral("(?is)^window\\.matchMedia\\(\\s*(['\"])(.*?)\\1\\s*\\)\\.matches$");
const QString KMatchMediaDeclarationTail =
    QStringLiteral("\\s*=\\s*window\\.matchMedia\\(\\s*(['\"])(.*?)\\1\\s*\\)\\.matches\\s*;");
const QString KBooleanDeclarationTail = QStringLiteral("\\s*=\\s*(true|false)\\s*;");
// The random suffix of "... + Math.floor(100000000 + Math.random() * 900000000)": fixed, so a
// prepared document is the same at every run.
const QString KFixedRandomDigits = QStringLiteral("123456789");

const char *const KEnglishMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};

bool IsScriptDomElement(const THtmlNode *ANode) { return ANode && ANode->Kind == THtmlNodeKind::hnElement; }

// Pre-order walk of the subtree with an explicit stack; AVisit returns true to stop.
template <typename F> void WalkScriptSubtree(const THtmlNode *ANode, F &&AVisit)
{
  if (!ANode)
    return;
  std::vector<const THtmlNode *> stack{ANode};
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (AVisit(n))
      return;
    // Pushed last to first, so the leftmost child is popped next and its whole subtree is visited
    // before its siblings. This gives document order, on which the "first match" searches rely;
    // the heap-held stack keeps deep nesting off the call stack.
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back(n->Children[i]);
  }
}

// The name comes from script text, so it is escaped: a "$" in it must match literally and not act
// as an anchor.
QString ScriptDeclarationPattern(const QString &AName) { return KDeclarationPrefix + EscapeForRegex(AName); }

} // namespace

// False means "not simple", not "invalid": the caller then has to use the CSS matcher with the
// original text.
bool ParseSimpleScriptSelector(const QString &AText, TSimpleScriptSelector &ASelector)
{
  ASelector = TSimpleScriptSelector();
  const QString text = AText.trimmed();
  if (text.isEmpty())
    return false;
  const TRegexMatch m = RegExMatch(text, KSimpleSelectorPattern);
  if (!m.Success())
    return false;
  ASelector.TagName = m.Captured(1).trimmed().toLower();
  // The tag pattern admits a colon for prefixed tags (o:p, v:shape); "li:first-child" is a tag
  // with a pseudo-class, which only the CSS matcher can answer.
  if (const qsizetype colon = ASelector.TagName.indexOf(u':'); colon >= 0) {
    static const char16_t *const KPseudoClasses[] = {u"first-child", u"last-child", u"only-child", u"first-of-type",
                                                     u"last-of-type", u"only-of-type", u"empty", u"root", u"link",
                                                     u"any-link"};
    // TagName is already lower case, so a plain comparison is enough. "li:first-child" leaves
    // "first-child" and is refused; "o:p" leaves "p", is not in the list and stays a tag.
    const QStringView rest = QStringView(ASelector.TagName).mid(colon + 1);
    for (const char16_t *p : KPseudoClasses)
      if (rest == QStringView(p)) {
        // TagName was filled above; it is cleared again so that a refused selector leaves nothing
        // behind.
        ASelector = TSimpleScriptSelector();
        return false;
      }
  }
  ASelector.AttrName = m.Captured(2).trimmed().toLower();
  ASelector.AttrValue = m.Captured(3);
  ASelector.HasAttributeFilter = !ASelector.AttrName.isEmpty();
  // Separates [type=radio], which compares the value, from [type], which has no value to compare.
  ASelector.HasExplicitValue = !ASelector.AttrValue.isEmpty();
  return !ASelector.TagName.isEmpty() || ASelector.HasAttributeFilter;
}

bool MatchesSimpleScriptSelector(const THtmlNode *ANode, const TSimpleScriptSelector &ASelector)
{
  if (!IsScriptDomElement(ANode))
    return false;
  if (!ASelector.TagName.isEmpty() && !ScriptSameText(ANode->TagName, ASelector.TagName))
    return false;
  if (ASelector.HasAttributeFilter) {
    const QString value = ANode->Attr(ASelector.AttrName).trimmed();
    if (value.isEmpty())
      return false;
    if (ASelector.HasExplicitValue && !ScriptSameText(value, ASelector.AttrValue))
      return false;
  }
  return true;
}

// Appends without clearing, and tests ANode itself as well as its descendants. With AUseSimple
// only ASelector is read, otherwise only ASelectorText.
void CollectScriptSelectorMatches(const THtmlNode *ANode, const QString &ASelectorText,
                                  const TSimpleScriptSelector &ASelector, QList<const THtmlNode *> &AMatches,
                                  bool AUseSimple)
{
  // Compiled once for the walk, not once per element.
  const THtmlCompiledCssSelector compiled = AUseSimple ? THtmlCompiledCssSelector() : THtmlCompiledCssSelector(ASelectorText);
  WalkScriptSubtree(ANode, [&](const THtmlNode *n) {
    if (AUseSimple ? MatchesSimpleScriptSelector(n, ASelector) : (IsScriptDomElement(n) && compiled.Matches(n)))
      AMatches.append(n);
    return false;
  });
}

// ARoot itself can be among the results, whereas QueryScriptSelectorFirst starts at the children.
void QueryScriptSelectorAll(const THtmlNode *ARoot, const QString &ASelectorText, QList<const THtmlNode *> &ANodes)
{
  ANodes.clear();
  TSimpleScriptSelector selector;
  const bool simple = ParseSimpleScriptSelector(ASelectorText, selector);
  CollectScriptSelectorMatches(ARoot, ASelectorText, selector, ANodes, simple);
}

const THtmlNode *QueryScriptSelectorFirst(const THtmlNode *ANode, const QString &ASelectorText)
{
  if (!ANode || ASelectorText.trimmed().isEmpty())
    return nullptr;
  // The first match in document order among the descendants: the walk stops at it instead of
  // collecting each child's matches first (same node).
  TSimpleScriptSelector selector;
  const bool simple = ParseSimpleScriptSelector(ASelectorText, selector);
  const THtmlNode *found = nullptr;
  const THtmlCompiledCssSelector compiled = simple ? THtmlCompiledCssSelector() : THtmlCompiledCssSelector(ASelectorText);
  for (const THtmlNode *child : ANode->Children) {
    WalkScriptSubtree(child, [&](const THtmlNode *n) {
      if (simple ? MatchesSimpleScriptSelector(n, selector) : (IsScriptDomElement(n) && compiled.Matches(n)))
        found = n;
      return found != nullptr;
    });
    if (found)
      return found;
  }
  return nullptr;
}

// Starts at ANode itself and climbs through the parents. The step limit bounds the climb, ANode
// counting as the first step.
const THtmlNode *FindScriptClosest(const THtmlNode *ANode, const QString &ASelectorText)
{
  const THtmlNode *n = ANode;
  for (int step = 0; n && step < KScriptClosestMaxSteps; ++step, n = n->Parent)
    if (IsScriptDomElement(n) && MatchesCssSelector(ASelectorText, n))
      return n;
  return nullptr;
}

const THtmlNode *FindScriptElementById(const THtmlNode *ANode, const QString &AId)
{
  // Without this, an element whose id reads as empty would match an empty AId.
  if (AId.isEmpty())
    return nullptr;
  const THtmlNode *found = nullptr;
  WalkScriptSubtree(ANode, [&](const THtmlNode *n) {
    if (IsScriptDomElement(n) && ScriptSameText(n->Attr(u"id"), AId))
      found = n;
    return found != nullptr;
  });
  return found;
}

// Nodes of every kind are compared, text included, unlike the id search above, which accepts
// elements only.
const THtmlNode *FindScriptNodeByNodeId(const THtmlNode *ANode, uint64_t ANodeId)
{
  const THtmlNode *found = nullptr;
  WalkScriptSubtree(ANode, [&](const THtmlNode *n) {
    if (n->NodeId == ANodeId)
      found = n;
    return found != nullptr;
  });
  return found;
}

// False means a null node or a name that is not a navigation property. True with a null ATarget
// means the property is known but there is no such node, as with firstChild of a childless node.
bool NavigateScriptNode(const THtmlNode *ANode, const QString &APropertyName, const THtmlNode *&ATarget)
{
  ATarget = nullptr;
  static const char16_t *const KProperties[] = {u"parentNode",       u"parentElement",     u"firstChild",
                                                u"lastChild",        u"firstElementChild", u"lastElementChild",
                                                u"previousSibling",  u"nextSibling",       u"previousElementSibling",
                                                u"nextElementSibling"};
  bool known = false;
  for (const char16_t *p : KProperties)
    known = known || ScriptSameText(APropertyName, QStringView(p));
  if (!ANode || !known)
    return false;
  const QString name = APropertyName.toLower();
  if (name == u"parentnode") {
    ATarget = ANode->Parent;
    return true;
  }
  if (name == u"parentelement") {
    ATarget = IsScriptDomElement(ANode->Parent) ? ANode->Parent : nullptr;
    return true;
  }
  // parentElement has returned by now, so "element" in the name marks the variants that skip text
  // and other non-element nodes.
  const bool elementOnly = name.contains(u"element");
  auto accept = [&](const THtmlNode *n) { return !elementOnly || IsScriptDomElement(n); };
  if (name.startsWith(u"first") || name.startsWith(u"last")) {
    const bool first = name.startsWith(u"first");
    const int count = ANode->Children.Count();
    for (int k = 0; k < count; ++k) {
      // With three children, "last" tries indexes 2, 1, 0 and "first" 0, 1, 2.
      const THtmlNode *c = ANode->Children[first ? k : count - 1 - k];
      if (accept(c)) {
        ATarget = c;
        break;
      }
    }
    return true;
  }
  if (!ANode->Parent)
    return true;
  const THtmlNodeList &siblings = ANode->Parent->Children;
  const int own = siblings.IndexOf(ANode);
  const int step = name.startsWith(u"previous") ? -1 : 1;
  // The own >= 0 test matters for the next sibling: an index of -1 would start the loop at 0 and
  // answer with the first child of the parent.
  for (int k = own + step; own >= 0 && k >= 0 && k < siblings.Count(); k += step)
    if (accept(siblings[k])) {
      ATarget = siblings[k];
      break;
    }
  return true;
}

// AIndex counts only the nodes the property exposes: among text, p, text, p, index 1 is the second
// p for children but the first p for childNodes. An index past the end returns true with a null
// AChild.
bool GetScriptChildAt(const THtmlNode *ANode, const QString &APropertyName, int AIndex, const THtmlNode *&AChild)
{
  AChild = nullptr;
  const bool all = ScriptSameText(APropertyName, u"childNodes");
  if (!ANode || AIndex < 0 || (!all && !ScriptSameText(APropertyName, u"children")))
    return false;
  int seen = 0;
  for (const THtmlNode *c : ANode->Children) {
    if (!all && !IsScriptDomElement(c))
      continue;
    if (seen++ == AIndex) {
      AChild = c;
      break;
    }
  }
  return true;
}

// The shapes are tried in turn: quoted literal, literal plus random suffix, formatted date.
// Literals come back as written, with escape sequences left undecoded. An empty result stands both
// for "not found" and for a constant that is empty.
QString ResolveScriptStringConstant(const QString &AScriptText, const QString &AName, const QDate *AToday)
{
  const QString declaration = ScriptDeclarationPattern(AName);
  TRegexMatch m = RegExMatch(AScriptText, declaration + KQuotedConstantTail);
  if (m.Success())
    return m.Captured(2);
  m = RegExMatch(AScriptText, declaration + KRandomSuffixTail);
  if (m.Success())
    return m.Captured(2) + KFixedRandomDigits;
  if (RegExIsMatch(AScriptText, declaration + KLocaleDateTail)) {
    // The formatted date counts only if the script itself sets today to the current date;
    // otherwise the value is unknown.
    if (!RegExIsMatch(AScriptText, KTodayDeclarationPattern))
      return {};
    // A date passed in replaces the clock, which makes the result repeatable. It must be valid,
    // since month() - 1 indexes the month table.
    const QDate today = AToday ? *AToday : QDate::currentDate();
    // Month 3, day 5 of year 987 gives "March 5, 0987": the day is not padded, the year is filled
    // to four digits.
    return QStringLiteral("%1 %2, %3")
        .arg(QString::fromLatin1(KEnglishMonths[today.month() - 1]))
        .arg(today.day())
        .arg(today.year(), 4, 10, QChar(u'0'));
  }
  return {};
}

// A quoted argument succeeds even when it is empty; a name that resolves to an empty string fails,
// because it cannot be told from an unknown one.
bool ResolveScriptStringArgument(const QString &AScriptText, const QString &AArgumentText, QString &AValue,
                                 const QDate *AToday)
{
  AValue.clear();
  const QString argument = AArgumentText.trimmed();
  if (argument.isEmpty())
    return false;
  const TRegexMatch m = RegExMatch(argument, KQuotedArgumentPattern);
  if (m.Success()) {
    AValue = m.Captured(2);
    return true;
  }
  AValue = ResolveScriptStringConstant(AScriptText, argument, AToday);
  return !AValue.isEmpty();
}

// The return value says whether the condition was understood, and AValue is false when it was not,
// so callers must check the return before using it.
bool EvaluateScriptBooleanCondition(const QString &AScriptText, const QString &AConditionText, bool &AValue,
                                    float AViewportWidth)
{
  AValue = false;
  QString condition = AConditionText.trimmed();
  // Leading "!" are counted instead of recursing: "!!!!…" from a mail cannot exhaust the stack.
  bool invert = false;
  // Trimming inside the loop also accepts "! !x". Three signs leave invert true, two leave it
  // false.
  while (condition.startsWith(u'!')) {
    invert = !invert;
    condition = condition.mid(1).trimmed();
  }
  bool value = false;
  bool recognised = true;
  // Literals go first, then a direct matchMedia call, then the condition taken as a variable name,
  // declared by matchMedia or as true or false. A compound such as "a && b" is looked up as one
  // name and normally stays unrecognised.
  if (condition.isEmpty())
    recognised = false;
  else if (ScriptSameText(condition, u"true") || ScriptSameText(condition, u"false"))
    value = ScriptSameText(condition, u"true");
  else if (const TRegexMatch m = RegExMatch(condition, KMatchMediaPattern); m.Success())
    value = EvaluateScriptMediaQuery(m.Captured(2), AViewportWidth);
  else if (const TRegexMatch d = RegExMatch(AScriptText, ScriptDeclarationPattern(condition) + KMatchMediaDeclarationTail);
           d.Success())
    value = EvaluateScriptMediaQuery(d.Captured(2), AViewportWidth);
  else if (const TRegexMatch b = RegExMatch(AScriptText, ScriptDeclarationPattern(condition) + KBooleanDeclarationTail);
           b.Success())
    value = ScriptSameText(b.Captured(1), u"true");
  else
    recognised = false;
  if (!recognised)
    return false;
  // For "!wide" with "const wide = true;" value is true and invert is true, so AValue becomes
  // false.
  AValue = invert ? !value : value;
  return true;
}

} // namespace kivHtml
