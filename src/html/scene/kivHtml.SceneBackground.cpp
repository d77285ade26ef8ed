/*
 * Finds a document's background colour by reading its raw HTML text, without a parsed tree. The
 * finders return slices of the text, ForEachCssRule cuts style sheets into rules, and the TryGet
 * functions turn tags and declarations into colours. Those functions return false and leave the
 * output colour as it was when they find nothing, which lets the resolver chain them with || on
 * one variable. Results can be kept in a process-wide memo behind a mutex; a lookup that misses it
 * resolves the text again.
 */
#include "html/scene/kivHtml.SceneBackground.h"

#include <QList>

#include <mutex>

#include "html/css/kivHtml.CssColors.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.SceneImages.h"

namespace kivHtml {

namespace {

// Two values that differ, so that a parser handing back its fallback gives two different answers.
// A real colour equal to one of them still passes, since both calls then return that colour.
constexpr TAlphaColor KFallbackA = 0x01234567u;
constexpr TAlphaColor KFallbackB = 0x89ABCDEFu;

bool IsWordChar(QChar C)
{
  const char16_t c = C.unicode();
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// The next "<" + name (ASCII case ignored) at or after AFrom that ends at a word boundary; -1.
qsizetype FindTagOpen(const QString &AHtml, QStringView AName, qsizetype AFrom)
{
  qsizetype at = AFrom;
  while (true) {
    at = IndexOfAscii(AHtml, u"<", at);
    if (at < 0)
      return -1;
    const qsizetype end = at + 1 + AName.size();
    // The boundary test keeps "<bodyguard" from counting as "<body". A name that ends exactly at
    // the end of the text is accepted.
    if (end <= AHtml.size() && SameTextAscii(QStringView(AHtml).mid(at + 1, AName.size()), AName) &&
        (end == AHtml.size() || !IsWordChar(AHtml[end])))
      return at;
    ++at;
  }
}

// "<style\b[^>]*>(.*?)</style\s*>" in order, by a linear scan: the contents.
QList<QStringView> StyleBlockContents(const QString &AHtml)
{
  QList<QStringView> out;
  qsizetype from = 0;
  while (true) {
    const qsizetype open = FindTagOpen(AHtml, u"style", from);
    if (open < 0)
      break;
    const qsizetype gt = AHtml.indexOf(u'>', open);
    if (gt < 0)
      break;
    const qsizetype body = gt + 1;
    qsizetype search = body;
    qsizetype closeStart = -1, closeEnd = -1;
    while (true) {
      const qsizetype c = IndexOfAscii(AHtml, u"</style", search);
      if (c < 0)
        break;
      // Skips the 7 characters of "</style" and then any white space, so "</style >" closes the
      // block, while "</styles>" does not and the search moves on.
      qsizetype j = c + 7;
      while (j < AHtml.size() && (AHtml[j] == u' ' || AHtml[j] == u'\t' || AHtml[j] == u'\r' || AHtml[j] == u'\n' ||
                                  AHtml[j] == u'\f' || AHtml[j] == u'\v'))
        ++j;
      if (j < AHtml.size() && AHtml[j] == u'>') {
        closeStart = c;
        closeEnd = j + 1;
        break;
      }
      search = c + 1;
    }
    if (closeStart < 0)
      break;  // no later block can close either
    out.append(QStringView(AHtml).mid(body, closeStart - body));
    from = closeEnd;
  }
  return out;
}

// Every "/*...*/" removed (an unclosed comment stays).
QString RemoveCssComments(QStringView ACss)
{
  QString out;
  out.reserve(ACss.size());
  qsizetype i = 0;
  while (i < ACss.size()) {
    const qsizetype open = ACss.indexOf(u"/*", i);
    if (open < 0)
      break;
    const qsizetype close = ACss.indexOf(u"*/", open + 2);
    if (close < 0)
      break;
    out += ACss.mid(i, open - i);
    i = close + 2;
  }
  out += ACss.mid(i);
  return out;
}

// The brace-depth state machine of StyleBlockDepth, fed one code unit at a time.
struct TDepthScanner {
  // Neither counter drops below zero, so a stray closing character has no effect on what follows.
  int Brace = 0;
  int Paren = 0;
  QChar Quote;
  bool Escape = false;
  void Feed(QChar C)
  {
    // Inside a string nothing but its own closing quote counts, and a backslash takes the next
    // character with it, so an escaped quote does not end the string.
    if (!Quote.isNull()) {
      if (Escape)
        Escape = false;
      else if (C == u'\\')
        Escape = true;
      else if (C == Quote)
        Quote = QChar();
      return;
    }
    switch (C.unicode()) {
    case u'"':
    case u'\'': Quote = C; break;
    case u'(': ++Paren; break;
    case u')': if (Paren > 0) --Paren; break;
    // Braces inside parentheses, as in url({), do not change the depth.
    case u'{': if (Paren == 0) ++Brace; break;
    case u'}': if (Paren == 0 && Brace > 0) --Brace; break;
    default: break;
    }
  }
};

// Compares whole list entries, not parts of them: for "body", the list "td, body" matches while
// "html body" does not. After the last entry from becomes size + 1, which ends the loop.
bool SelectorListNames(QStringView ASelectors, const QString &AWanted)
{
  qsizetype from = 0;
  while (from <= ASelectors.size()) {
    qsizetype comma = ASelectors.indexOf(u',', from);
    if (comma < 0)
      comma = ASelectors.size();
    if (SameTextAscii(TrimAscii(ASelectors.mid(from, comma - from)), AWanted))
      return true;
    from = comma + 1;
  }
  return false;
}

// Calls ARule(index, depth, selectors, declarations) for every rule in order. A rule is a
// non-empty run without braces ended by "{", then a run without braces ended by "}": exactly what
// "([^{}]+)\{([^{}]*)\}" finds when applied repeatedly from the start. The depth comes from one
// forward pass of the StyleBlockDepth scanner, fed up to each rule's start.
template <class TVisit> void ForEachCssRule(QStringView ACss, TVisit &&AVisit)
{
  TDepthScanner depth;
  qsizetype fed = 0;
  qsizetype segStart = 0;
  const qsizetype n = ACss.size();
  while (segStart < n) {
    qsizetype open = segStart;
    while (open < n && ACss[open] != u'{' && ACss[open] != u'}')
      ++open;
    if (open >= n)
      break;
    // A "}", or a "{" with no text before it, cannot belong to a rule's start, so the search
    // resumes right behind it.
    if (ACss[open] == u'}' || open == segStart) {
      segStart = open + 1;
      continue;
    }
    // In "@media x{p{color:red}}" the run after the first "{" ends at another "{", so the outer
    // prelude is dropped and "p" is reported with depth 1.
    qsizetype close = open + 1;
    while (close < n && ACss[close] != u'{' && ACss[close] != u'}')
      ++close;
    if (close >= n)
      break;
    if (ACss[close] == u'{') {
      segStart = open + 1;  // the next candidate starts after this "{"
      continue;
    }
    // segStart never moves back, so each character is fed at most once. Feeding stops before the
    // selector, which keeps the rule's own "{" out of its depth.
    while (fed < segStart)
      depth.Feed(ACss[fed++]);
    // The slices point into ACss, so a visitor that keeps them has to copy the text.
    AVisit(segStart, depth.Brace, ACss.mid(segStart, open - segStart), ACss.mid(open + 1, close - open - 1));
    segStart = close + 1;
  }
}

} // namespace

// ACount is clamped to the text: a negative count gives 0, and one past the end gives the depth of
// the whole sheet. For "a{b}" a count of 2 gives 1 and a count of 4 gives 0.
int StyleBlockDepth(const QString &ACss, qsizetype ACount)
{
  const qsizetype n = std::clamp<qsizetype>(ACount, 0, ACss.size());
  TDepthScanner s;
  for (qsizetype i = 0; i < n; ++i)
    s.Feed(ACss[i]);
  return s.Brace;
}

// The returned rules hold copies of their text, so they may outlive ACss.
QList<THtmlSceneCssRule> ScanSceneCssRules(const QString &ACss)
{
  QList<THtmlSceneCssRule> rules;
  ForEachCssRule(ACss, [&](qsizetype AIndex, int ADepth, QStringView ASelectors, QStringView ADeclarations) {
    rules.append({AIndex, ADepth, ASelectors.toString(), ADeclarations.toString()});
  });
  return rules;
}

bool TryParseBackgroundColorValue(const QString &AValue, TAlphaColor &AColor)
{
  const TAlphaColor a = ParseCssBackgroundColor(AValue, KFallbackA);
  if (a != ParseCssBackgroundColor(AValue, KFallbackB))
    return false;
  AColor = a;
  return true;
}

bool TryResolveBackgroundLayerColor(const QString &AValue, TAlphaColor &AColor)
{
  const TAlphaColor a = ResolveCssBackgroundLayerColor(AValue, 0xFF000000u, KFallbackA);
  if (a != ResolveCssBackgroundLayerColor(AValue, 0xFF000000u, KFallbackB))
    return false;
  AColor = a;
  return true;
}

bool TryGetStyleBackgroundColor(const QString &AStyle, const QString &AProperty, TAlphaColor &AColor)
{
  for (QStringView part : QStringView(AStyle).split(u';')) {
    const qsizetype colon = part.indexOf(u':');
    if (colon < 0 || !SameTextAscii(TrimAscii(part.left(colon)), AProperty))
      continue;
    const QString value = TrimAscii(part.mid(colon + 1)).toString();
    // The first matching declaration decides even when its value gives no colour; a later one for
    // the same property is not tried.
    return SameTextAscii(AProperty, u"background") ? TryResolveBackgroundLayerColor(value, AColor)
                                                   : TryParseBackgroundColorValue(value, AColor);
  }
  return false;
}

bool TryGetTagBackground(const QString &ATag, TAlphaColor &AColor)
{
  const QString bg = SceneTagAttributeValue(ATag, QStringLiteral("bgcolor"));
  // A bgcolor that is missing or does not parse falls through to the style attribute.
  if (!bg.isEmpty() && TryParseBackgroundColorValue(bg, AColor))
    return true;
  const QString style = SceneTagAttributeValue(ATag, QStringLiteral("style"));
  return TryGetStyleBackgroundColor(style, QStringLiteral("background-color"), AColor) ||
         TryGetStyleBackgroundColor(style, QStringLiteral("background"), AColor);
}

bool TryGetBodyTagBackground(const QString &AHtml, TAlphaColor &AColor)
{
  const qsizetype open = FindTagOpen(AHtml, u"body", 0);
  if (open < 0)
    return false;
  const qsizetype gt = AHtml.indexOf(u'>', open);
  if (gt < 0)
    return false;
  return TryGetTagBackground(AHtml.mid(open, gt - open + 1), AColor);
}

bool TryGetElementIdBackground(const QString &AHtml, const QString &AId, TAlphaColor &AColor)
{
  const QString id = TrimAscii(AId);
  if (id.isEmpty())
    return false;
  // Cheap pre-check: without the id text anywhere no tag can carry it.
  if (IndexOfAscii(AHtml, id) < 0)
    return false;
  // The id is escaped so that characters such as "." match literally. The match covers the whole
  // start tag, which is then read like any other tag.
  const TRegexMatch m =
      RegExMatch(AHtml, QStringLiteral(R"re((?is)<\w+\b[^>]*\bid\s*=\s*["'])re") + EscapeForRegex(id) +
                            QStringLiteral(R"re(["'][^>]*>)re"));
  return m.Success() && TryGetTagBackground(m.Captured(0), AColor);
}

bool TryGetStyleRuleBackground(const QString &AHtml, const QString &ASelector, TAlphaColor &AColor)
{
  const QString wanted = TrimAscii(ASelector);
  if (wanted.isEmpty())
    return false;
  bool found = false;
  for (QStringView block : StyleBlockContents(AHtml)) {
    // css owns the cleaned text and must live through the scan, as the rule slices point into it.
    const QString css = RemoveCssComments(block);
    ForEachCssRule(css, [&](qsizetype, int ADepth, QStringView ASelectors, QStringView ADeclarations) {
      if (ADepth != 0 || !SelectorListNames(ASelectors, wanted))
        return;
      const QString declarations = ADeclarations.toString();
      TAlphaColor c = 0;
      if (TryGetStyleBackgroundColor(declarations, QStringLiteral("background-color"), c) ||
          TryGetStyleBackgroundColor(declarations, QStringLiteral("background"), c)) {
        // There is no early exit: a later match overwrites an earlier one, across rules and
        // blocks, while a later rule without a readable colour leaves the earlier colour in place.
        AColor = c;
        found = true;
      }
    });
  }
  return found;
}

// The chosen element is tested by what follows it: its end is found by counting tags, and any text
// or tag left between there and "</body" rejects it.
bool TryGetFirstWrapperBackground(const QString &AHtml, TAlphaColor &AColor)
{
  const qsizetype body = FindTagOpen(AHtml, u"body", 0);
  if (body < 0)
    return false;
  const qsizetype bodyGt = AHtml.indexOf(u'>', body);
  if (bodyGt < 0)
    return false;
  static const QStringView KTags[] = {u"div", u"table", u"center", u"section", u"article"};
  // The first wrapper start tag after the body tag.
  qsizetype start = -1, startGt = -1;
  QStringView tag;
  for (qsizetype at = AHtml.indexOf(u'<', bodyGt + 1); at >= 0; at = AHtml.indexOf(u'<', at + 1)) {
    for (QStringView t : KTags) {
      const qsizetype end = at + 1 + t.size();
      if (end < AHtml.size() && SameTextAscii(QStringView(AHtml).mid(at + 1, t.size()), t) && !IsWordChar(AHtml[end])) {
        tag = t;
        break;
      }
    }
    if (tag.isEmpty())
      continue;
    startGt = AHtml.indexOf(u'>', at);
    if (startGt < 0)
      return false;
    start = at;
    break;
  }
  if (start < 0)
    return false;
  // Its end: start and end tags of the same name counted from the start tag on.
  int count = 0;
  qsizetype wrapperEnd = -1;
  qsizetype at = start;
  // For "<div><div></div></div>" the count runs 1, 2, 1, 0, and the end lies just behind the last
  // tag. Tags of other names are passed over and do not disturb the count.
  while (at >= 0 && at < AHtml.size()) {
    at = AHtml.indexOf(u'<', at);
    if (at < 0)
      break;
    const bool closing = at + 1 < AHtml.size() && AHtml[at + 1] == u'/';
    const qsizetype name = at + (closing ? 2 : 1);
    const qsizetype end = name + tag.size();
    if (end < AHtml.size() && SameTextAscii(QStringView(AHtml).mid(name, tag.size()), tag) && !IsWordChar(AHtml[end])) {
      const qsizetype gt = AHtml.indexOf(u'>', end);
      if (gt < 0)
        break;
      count += closing ? -1 : 1;
      if (count == 0) {
        wrapperEnd = gt + 1;
        break;
      }
      at = gt + 1;
    } else {
      ++at;
    }
  }
  // The wrapper was not closed, so there is no tail to test.
  if (wrapperEnd < 0)
    return false;
  qsizetype tailEnd = IndexOfAscii(AHtml, u"</body", wrapperEnd);
  if (tailEnd < 0)
    tailEnd = AHtml.size();
  QString tail = AHtml.mid(wrapperEnd, tailEnd - wrapperEnd);
  // Comments out (an unclosed one stays), then every &nbsp;.
  QString clean;
  for (qsizetype i = 0;;) {
    const qsizetype open = tail.indexOf(u"<!--", i);
    const qsizetype close = open < 0 ? -1 : tail.indexOf(u"-->", open + 4);
    if (open < 0 || close < 0) {
      clean += QStringView(tail).mid(i);
      break;
    }
    clean += QStringView(tail).mid(i, open - i);
    i = close + 3;
  }
  // The search resumes at p itself, since the text behind the 6 removed characters has moved up to
  // that place.
  for (qsizetype p = IndexOfAscii(clean, u"&nbsp;"); p >= 0; p = IndexOfAscii(clean, u"&nbsp;", p))
    clean.remove(p, 6);
  if (!TrimAscii(clean).isEmpty())
    return false;
  return TryGetTagBackground(AHtml.mid(start, startGt - start + 1), AColor);
}

// A later source is not scanned once an earlier one has given a colour. Four of the eight steps
// cut out and scan the style blocks afresh, and a document without any colour runs through all
// eight.
TAlphaColor ResolveDocumentBodyBackgroundColor(const QString &AHtml)
{
  TAlphaColor c = 0;
  if (TryGetBodyTagBackground(AHtml, c) || TryGetStyleRuleBackground(AHtml, QStringLiteral("body"), c) ||
      TryGetElementIdBackground(AHtml, QStringLiteral("bodyCell"), c) ||
      TryGetElementIdBackground(AHtml, QStringLiteral("bodyTable"), c) ||
      TryGetStyleRuleBackground(AHtml, QStringLiteral("#bodyCell"), c) ||
      TryGetStyleRuleBackground(AHtml, QStringLiteral("#bodyTable"), c) ||
      TryGetStyleRuleBackground(AHtml, QStringLiteral("html"), c) || TryGetFirstWrapperBackground(AHtml, c))
    return c;
  return KHtmlNoBackgroundColor;
}

namespace {

// Lock guards Entries for reading as well as for changing.
struct TBodyBackgroundMemo {
  std::mutex Lock;
  // Most recent first.
  QList<std::pair<QString, TAlphaColor>> Entries;
};

TBodyBackgroundMemo &BodyBackgroundMemo()
{
  static TBodyBackgroundMemo m;
  return m;
}

// Only strings that own their data can be told by it: the memo's copy then keeps the block alive
// and unchanged, while a string over raw data may see other text at the same address later.
const void *SharedBlock(const QString &A) { return const_cast<QString &>(A).data_ptr().d_ptr(); }

// Two strings may share one block yet cover different parts of it, so start and length must agree
// too. A text without a block of its own matches nothing, not even itself.
bool SameSharedText(const QString &A, const QString &B)
{
  return SharedBlock(A) != nullptr && SharedBlock(A) == SharedBlock(B) && A.constData() == B.constData() && A.size() == B.size();
}

} // namespace

// The scan runs before the lock is taken, so lookups on other threads do not wait for it.
TAlphaColor RememberDocumentBodyBackgroundColor(const QString &AHtml)
{
  const TAlphaColor c = ResolveDocumentBodyBackgroundColor(AHtml);
  if (SharedBlock(AHtml) == nullptr)
    return c;
  TBodyBackgroundMemo &m = BodyBackgroundMemo();
  std::lock_guard<std::mutex> g(m.Lock);
  // An older entry for the same text is taken out first, so a text is held once and moves to the
  // front.
  for (qsizetype i = 0; i < m.Entries.size(); ++i)
    if (SameSharedText(m.Entries[i].first, AHtml)) {
      m.Entries.removeAt(i);
      break;
    }
  m.Entries.prepend({AHtml, c});
  // With the limit of 8, remembering a ninth text drops the one remembered longest ago.
  while (m.Entries.size() > KHtmlBodyBackgroundMemoEntries)
    m.Entries.removeLast();
  return c;
}

// A hit does not move its entry to the front: the order depends on when a text was remembered, not
// on when it was looked up.
TAlphaColor DocumentBodyBackgroundColor(const QString &AHtml)
{
  {
    TBodyBackgroundMemo &m = BodyBackgroundMemo();
    std::lock_guard<std::mutex> g(m.Lock);
    for (const auto &e : std::as_const(m.Entries))
      if (SameSharedText(e.first, AHtml))
        return e.second;
  }
  // The inner block has released the lock by now, so this scan does not hold up other threads.
  return ResolveDocumentBodyBackgroundColor(AHtml);
}

} // namespace kivHtml
