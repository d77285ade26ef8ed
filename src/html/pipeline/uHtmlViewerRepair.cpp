#include "html/pipeline/uHtmlViewerRepair.h"

#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TagStart.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/pipeline/uHtmlViewerScan.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace kivHtml {

namespace {

// --- Element sets -----------------------------------------------------------------------------

enum TRepairSet : uint8_t {
  rsVoid = 1 << 0,
  rsInline = 1 << 1,      // inline formatting
  rsReopenable = 1 << 2,
  rsBlock = 1 << 3,       // closes an open p
  rsTable = 1 << 4,       // table structure
  rsBoundary = 1 << 5,    // suspends open formatting
};

constexpr std::u16string_view VoidNames[] = {u"area", u"base", u"br", u"col", u"embed", u"hr", u"img",
                                                           u"input", u"link", u"meta", u"param", u"source", u"track",
                                                           u"wbr"};
constexpr std::u16string_view InlineFormattingNames[] = {
    u"a", u"b", u"big", u"code", u"em", u"font", u"i", u"label", u"nobr", u"s", u"small", u"span", u"strike",
    u"strong", u"sub", u"sup", u"tt", u"u"};
constexpr std::u16string_view ReopenableBlockNames[] = {
    u"blockquote", u"center", u"div", u"section", u"article", u"p", u"li", u"dd", u"dt", u"ul", u"ol",
    u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"};
constexpr std::u16string_view BlockNames[] = {
    u"address", u"article", u"aside", u"blockquote", u"center", u"details", u"div", u"dl", u"fieldset",
    u"figcaption", u"figure", u"footer", u"form", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"header", u"hr",
    u"main", u"menu", u"nav", u"ol", u"p", u"pre", u"section", u"table", u"tbody", u"thead", u"tfoot", u"tr",
    u"td", u"th", u"ul", u"caption", u"colgroup", u"li", u"dd", u"dt"};
constexpr std::u16string_view TableStructureNames[] = {u"table", u"tbody", u"thead", u"tfoot",
                                                                    u"tr", u"td", u"th"};
constexpr std::u16string_view BoundaryNames[] = {
    u"table", u"caption", u"colgroup", u"tbody", u"thead", u"tfoot", u"tr", u"td", u"th", u"ul", u"ol",
    u"li", u"dl", u"dd", u"dt", u"select", u"datalist", u"optgroup", u"option"};

// Tag names of one pass as small numbers, so that a token's name is looked up without making a
// string and the stack keeps its per-name indexes in plain arrays. The first numbers are fixed.
enum TKnownName : int { knA, knTd, knTh, knTr, knTable, knTbody, knThead, knTfoot, knP, knColgroup };
constexpr std::u16string_view KnownNames[] = {u"a",     u"td",    u"th",    u"tr", u"table",
                                              u"tbody", u"thead", u"tfoot", u"p",  u"colgroup"};

class TRepairNames {
public:
  // The known names and the element sets; each pass copies this (the tables are shared until a
  // pass meets a name of its own).
  static const TRepairNames &Base()
  {
    static const TRepairNames base = [] {
      TRepairNames n;
      for (const std::u16string_view k : KnownNames)
        n.Intern(QStringView(k.data(), qsizetype(k.size())));
      const auto add = [&n](const auto &ANames, uint8_t AFlag) {
        for (const std::u16string_view k : ANames)
          n.FSets[size_t(n.Intern(QStringView(k.data(), qsizetype(k.size()))))] |= AFlag;
      };
      add(VoidNames, rsVoid);
      add(InlineFormattingNames, rsInline | rsReopenable);
      add(ReopenableBlockNames, rsReopenable);
      add(BlockNames, rsBlock);
      add(TableStructureNames, rsTable);
      add(BoundaryNames, rsBoundary);
      return n;
    }();
    return base;
  }

  // The number of a tag token's name (lower-cased), -1 for a token without one.
  int OfToken(QStringView AToken)
  {
    // Text (see IsTagToken), and a stray end tag such as "</3>" or "</ p>": no element's end, so
    // it is copied as it is and the parser drops it.
    const THtmlTagStart start = HtmlTagStartAt(AToken, 0);
    if (start == THtmlTagStart::tsText || !AToken.endsWith(u'>') ||
        (start == THtmlTagStart::tsDeclaration && AToken[1] == u'/'))
      return -1;
    QStringView t = TrimAscii(AToken);
    if (t.startsWith(u'<'))
      t = t.mid(1);
    if (t.endsWith(u'>'))
      t.chop(1);
    t = TrimAscii(t);
    if (t.startsWith(u'/'))
      t = TrimAscii(t.mid(1));
    // The name ends at any control character as well as at a blank or "/": the closing tag
    // written for it must read back as the same name, and reading trims control characters at
    // the ends.
    qsizetype n = 0;
    bool upper = false;
    while (n < t.size() && t[n].unicode() > 0x20 && t[n] != u'/') {
      upper = upper || (t[n] >= u'A' && t[n] <= u'Z');
      ++n;
    }
    if (n == 0)
      return -1;
    const QStringView raw = t.left(n);
    if (!upper)
      return Find(raw);
    char16_t buffer[32];
    if (n <= qsizetype(std::size(buffer))) {
      for (qsizetype i = 0; i < n; ++i)
        buffer[i] = AsciiLowerChar(raw[i].unicode());
      return Find(QStringView(buffer, n));
    }
    return Find(AsciiLower(raw.toString()));
  }

  const QString &Name(int AId) const { return FNames[size_t(AId)]; }
  uint8_t Sets(int AId) const { return FSets[size_t(AId)]; }
  int Count() const { return int(FNames.size()); }
  // Comments, declarations and processing instructions are never pushed: nothing closes them.
  bool IsDeclaration(int AId) const { return FNames[size_t(AId)].startsWith(u'!') || FNames[size_t(AId)].startsWith(u'?'); }

private:
  int Find(QStringView ALower)
  {
    const auto it = FIds.constFind(ALower);
    return it != FIds.cend() ? *it : Intern(ALower);
  }
  int Intern(QStringView ALower)
  {
    if (const auto it = FIds.constFind(ALower); it != FIds.cend())
      return *it;
    const int id = int(FNames.size());
    FNames.push_back(ALower.toString());
    FSets.push_back(0);
    FIds.insert(QStringView(FNames.back()), id);
    return id;
  }

  // The keys view the names' shared text buffers, which stay where they are when the vector
  // grows or the table is copied.
  std::vector<QString> FNames;
  std::vector<uint8_t> FSets;
  QHash<QStringView, int> FIds;
};

// --- Tokens -----------------------------------------------------------------------------------

// A token of the tokenizer below opens markup and ends at its ">"; a text token may begin with a
// "<" that is text, or with one that opens markup but finds no ">" (then it runs to the end).
bool IsTagToken(QStringView AToken)
{
  return StartsHtmlTag(AToken, 0) && AToken.endsWith(u'>');
}

bool IsClosingToken(QStringView AToken)
{
  return TrimAscii(AToken).startsWith(u"</");
}

bool IsSelfClosingToken(QStringView AToken)
{
  return TrimAscii(AToken).endsWith(u"/>");
}

bool OpensElement(const TRepairNames &ANames, QStringView AToken, int AName)
{
  return !IsSelfClosingToken(AToken) && !(ANames.Sets(AName) & rsVoid) && !ANames.IsDeclaration(AName);
}

// The split into tag tokens, each from a "<" that opens markup to the next ">", and text tokens
// between them, one token at a time; a copy goes on from where it was. A "<" that opens no markup
// ("a < b", "<3") is text, and so is one that opens markup without a ">" after it: the parser
// reads both as text, and a repair pass that dropped them or took them for tags would lose text
// or close elements the parser keeps open.
class TRepairTokenizer {
public:
  explicit TRepairTokenizer(QStringView AText) : FText(AText) {}

  bool Next(QStringView &AToken)
  {
    const qsizetype n = FText.size();
    if (FPos >= n)
      return false;
    qsizetype end = n;
    if (StartsHtmlTag(FText, FPos)) {
      if (GtAfter(FPos) >= 0)
        end = FNextGt + 1;
    } else {
      // Up to the next "<" that opens a tag with a ">" after it.
      const qsizetype q = FNextGt == -1 ? -1 : IndexOfHtmlTagStart(FText, FPos + 1);
      if (q >= 0 && GtAfter(q) >= 0)
        end = q;
    }
    AToken = FText.mid(FPos, end - FPos);
    FPos = end;
    return true;
  }

private:
  // The first ">" after AAt; kept, as the positions asked for only grow.
  qsizetype GtAfter(qsizetype AAt)
  {
    if (FNextGt != -1 && FNextGt <= AAt)
      FNextGt = FText.indexOf(u'>', AAt + 1);
    return FNextGt;
  }

  QStringView FText;
  qsizetype FPos = 0;
  qsizetype FNextGt = -2; // -2: not looked up yet; -1: none left
};

// --- Stack of open elements with per-name and per-set indexes ---------------------------------

// An open element: its name's number, its start tag (written again when it is reopened; a view
// into the pass's input or a literal) and, for content put into synthetic cells, the number of
// wrappers ("</td>" for one, "</td></tr>" for two) closed with it.
struct TRepairEntry {
  int Name = -1;
  QStringView Start;
  int Wrappers = 0;
};

class TRepairStack {
public:
  explicit TRepairStack(const TRepairNames &ANames) : FNames(ANames) {}

  int Size() const { return int(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  const TRepairEntry &At(int AIndex) const { return FItems[size_t(AIndex)]; }
  const TRepairEntry &Top() const { return FItems.back(); }

  void Push(TRepairEntry AEntry)
  {
    const int at = Size();
    const int name = AEntry.Name;
    const uint8_t sets = FNames.Sets(name);
    if (size_t(name) >= FByName.size())
      FByName.resize(size_t(FNames.Count()));
    FByName[size_t(name)].push_back(at);
    if (sets & rsTable)
      FTable.push_back(at);
    if (!(sets & rsInline))
      FNotInline.push_back(at);
    if (sets & rsBoundary)
      FBoundary.push_back(at);
    if (name == knTd || name == knTh)
      FCells.push_back(at);
    if (sets & rsTable && name != knTd && name != knTh)
      FTableGroups.push_back(at);
    FItems.push_back(AEntry);
  }

  TRepairEntry Pop()
  {
    const TRepairEntry entry = FItems.back();
    FItems.pop_back();
    const int at = Size();
    FByName[size_t(entry.Name)].pop_back();
    for (std::vector<int> *v : {&FTable, &FNotInline, &FBoundary, &FCells, &FTableGroups})
      if (!v->empty() && v->back() == at)
        v->pop_back();
    return entry;
  }

  int TopmostOf(int AName) const
  {
    return size_t(AName) < FByName.size() ? Last(FByName[size_t(AName)]) : -1;
  }
  static int Last(const std::vector<int> &AV) { return AV.empty() ? -1 : AV.back(); }
  static int First(const std::vector<int> &AV) { return AV.empty() ? -1 : AV.front(); }
  int TopmostTableStructure() const { return Last(FTable); }
  int TopmostNotInline() const { return Last(FNotInline); }
  int TopmostBoundary() const { return Last(FBoundary); }
  int LowestCell() const { return First(FCells); }
  int LowestTableGroup() const { return First(FTableGroups); }

private:
  const TRepairNames &FNames;
  std::vector<TRepairEntry> FItems;
  std::vector<std::vector<int>> FByName;
  std::vector<int> FTable, FNotInline, FBoundary, FCells, FTableGroups;
};

// --- Patterns ---------------------------------------------------------------------------------

const QString QuotedTagNamePattern = QStringLiteral("(?is)<(/?)([a-z][a-z0-9:-]*)[\"']+(?=[\\s/>])");
const QString StyleSpillTypeIdPattern = QStringLiteral(
    "(?is)(<style\\b[^>]*>)\\s*type\\s*=\\s*[\"'][^\"']*[\"']\\s+id\\s*=\\s*[\"'][^\"']*[\"']\\s*>");
const QString StyleSpillTypePattern = QStringLiteral("(?is)(<style\\b[^>]*>)\\s*type\\s*=\\s*[\"'][^\"']*[\"']\\s*>");
const QString EmptyTemplateWrapperPattern = QStringLiteral(
    "(?is)<div\\b[^>]*class\\s*=\\s*[\"'](?:header|body|footer)-container-wrapper[\"'][^>]*>\\s*</div>");
const QString ZeroLineHeightPattern =
    QStringLiteral("(?is)(<p\\b[^>]*style\\s*=\\s*[\"'][^\"']*?)line-height\\s*:\\s*0(?:px|pt|em|%)?\\s*;?");
const QString OrphanCellClosingPattern = QStringLiteral("(?is)<tr\\b([^>]*)>\\s*</td>\\s*</tr>");
const QString WhiteSpaceRunPattern = QStringLiteral("(?is)\\s{2,}");

const QString OfficeElementPattern =
    QStringLiteral("(?is)<(?:o|v|w|m|st1):([a-z0-9_-]+)\\b[^>]*>.*?</(?:o|v|w|m|st1):\\1>");
const QString OfficeTagPattern = QStringLiteral("(?is)</?(?:o|v|w|m|st1):[a-z0-9_-]+\\b[^>]*>");
const QString OfficeNamespacePattern = QStringLiteral("(?is)\\s+xmlns:(?:o|v|w|m|st1)\\s*=\\s*[\"'][^\"']*[\"']");

const QString DoctypePattern = QStringLiteral("(?is)<!DOCTYPE\\b[^>]*>");
const QString HtmlBodyTagPattern = QStringLiteral("(?is)</?(?:html|body)\\b[^>]*>");
const QString MetaTagPattern = QStringLiteral("(?is)<meta\\b[^>]*>");
const QString LinkTagPattern = QStringLiteral("(?is)<link\\b[^>]*>");
const QString BaseTagPattern = QStringLiteral("(?is)<base\\b[^>]*>");
const QString FontFaceStylePattern = QStringLiteral("(?is)<style\\b[^>]*>\\s*@font-face\\b.*?</style>");
const QString TableOnlySpanPattern =
    QStringLiteral("(?is)<span\\b([^>]*)>\\s*((?:<table\\b[\\s\\S]*?</table>\\s*){1,})</span>");

const QString TrackingImagePattern = QStringLiteral(
    "(?is)<img\\b(?=[^>]*\\bsrc\\s*=\\s*[\"'](?:https?:)?//[^\"']*(?:track|/q/|open\\.aspx|pixel|beacon)[^\"']*[\"'])"
    "(?=[^>]*\\bwidth\\s*=\\s*[\"']?(?:0|1)(?:px)?(?:[\"']|\\s|/|>))"
    "(?=[^>]*\\bheight\\s*=\\s*[\"']?(?:0|1)(?:px)?(?:[\"']|\\s|/|>))[^>]*>");
const QString HiddenImagePattern = QStringLiteral(
    "(?is)<img\\b[^>]*style\\s*=\\s*[\"'][^\"']*(?:visibility\\s*:\\s*hidden|opacity\\s*:\\s*0|display\\s*:\\s*none)"
    "[^\"']*[\"'][^>]*>");

const QString AnchorBeforeBlockPattern =
    QStringLiteral("(?is)(<(?:div|table|center|section|article)\\b[^>]*>)\\s*</a>(\\s*<a\\b)");
const QString AnchorAfterBlockPattern =
    QStringLiteral("(?is)(</(?:table|div|center|section|article)>\\s*)</a>(\\s*(?:<span\\b|</body>|$))");
const QString UnsubscribeAnchorPattern = QStringLiteral("(?is)(Unsub)\\s*</a>\\s*<a\\b");

const QString UseMapPattern = QStringLiteral("(?is)\\susemap\\s*=\\s*[\"']#[^\"']*[\"']");
const QString AreaTagPattern = QStringLiteral("(?is)<area\\b[^>]*>");

// --- Scans with the meaning of further removal patterns ---------------------------------------

bool WordBoundaryAfter(const QString &AText, qsizetype AAt)
{
  return AAt >= AText.size() || !IsRegExWordChar(AText[AAt]);
}

// "(?is)OPEN\b.*?CLOSE" with literal OPEN (ending in a word character) and CLOSE.
QString ReplaceOpenToClose(const QString &AText, QStringView AOpen, QStringView AClose, QStringView AReplacement)
{
  THtmlTextReplacer out(AText);
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = IndexOfAscii(AText, AOpen, from);
    if (at < 0)
      break;
    if (!WordBoundaryAfter(AText, at + AOpen.size())) {
      from = at + 1;
      continue;
    }
    const qsizetype end = IndexOfAscii(AText, AClose, at + AOpen.size());
    if (end < 0)
      break;
    out.Replace(at, end + AClose.size(), AReplacement);
    from = end + AClose.size();
  }
  return out.Result();
}

bool IsPatternSpace(QChar c)
{
  const char16_t u = c.unicode();
  return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\f' || u == u'\v';
}

// "(?is)<!\[if\s+!vml\]>(.*?)<!\[endif\]>" by the group.
QString KeepNonVmlBlocks(const QString &AText)
{
  THtmlTextReplacer out(AText);
  qsizetype from = 0;
  const QStringView close = u"<![endif]>";
  for (;;) {
    const qsizetype at = IndexOfAscii(AText, u"<![if", from);
    if (at < 0)
      break;
    qsizetype p = at + 5;
    const qsizetype spaces = p;
    while (p < AText.size() && IsPatternSpace(AText[p]))
      ++p;
    if (p == spaces || !SameTextAscii(QStringView(AText).mid(p, 6), u"!vml]>")) {
      from = at + 1;
      continue;
    }
    const qsizetype content = p + 6;
    const qsizetype end = IndexOfAscii(AText, close, content);
    if (end < 0)
      break;
    out.Replace(at, end + close.size(), QStringView(AText).mid(content, end - content));
    from = end + close.size();
  }
  return out.Result();
}

// "(?is)<!--(?!\[if).*?-->".
QString RemoveNonConditionalComments(const QString &AText)
{
  THtmlTextReplacer out(AText);
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = IndexOfExact(AText, u"<!--", from);
    if (at < 0)
      break;
    if (SameTextAscii(QStringView(AText).mid(at + 4, 3), u"[if")) {
      from = at + 1;
      continue;
    }
    const qsizetype end = IndexOfExact(AText, u"-->", at + 4);
    if (end < 0)
      break;
    out.Replace(at, end + 3, u" ");
    from = end + 3;
  }
  return out.Result();
}

// "(?is)<(?:N1|N2|...)\b[^>]*>" (names tried in order), or with AClosing "(?is)</(?:N1|...)>".
QString RemoveTags(const QString &AText, std::initializer_list<QStringView> ANames, bool AClosing)
{
  THtmlTextReplacer out(AText);
  qsizetype from = 0;
  qsizetype nextGt = -2;
  const qsizetype prefix = AClosing ? 2 : 1;
  for (;;) {
    const qsizetype at = IndexOfExact(AText, AClosing ? QStringView(u"</") : QStringView(u"<"), from);
    if (at < 0)
      break;
    qsizetype end = -1;
    for (const QStringView name : ANames) {
      const qsizetype after = at + prefix + name.size();
      if (!SameTextAscii(QStringView(AText).mid(at + prefix, name.size()), name))
        continue;
      if (AClosing) {
        if (after < AText.size() && AText[after] == u'>')
          end = after + 1;
      } else if (WordBoundaryAfter(AText, after)) {
        if (nextGt != -1 && nextGt < after)
          nextGt = AText.indexOf(u'>', after);
        if (nextGt >= 0)
          end = nextGt + 1;
      }
      if (end >= 0)
        break;
    }
    if (end < 0) {
      if (!AClosing && nextGt == -1)
        break; // no ">" left: no later start tag can end
      from = at + 1;
      continue;
    }
    out.Replace(at, end, u" ");
    from = end;
  }
  return out.Result();
}

// "(?is)<o:p\b[^>]*>(.*?)</o:p>" by the group.
QString UnwrapOfficeParagraphs(const QString &AText)
{
  THtmlTextReplacer out(AText);
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = IndexOfAscii(AText, u"<o:p", from);
    if (at < 0)
      break;
    if (!WordBoundaryAfter(AText, at + 4)) {
      from = at + 1;
      continue;
    }
    const qsizetype gt = AText.indexOf(u'>', at + 4);
    if (gt < 0)
      break;
    const qsizetype end = IndexOfAscii(AText, u"</o:p>", gt + 1);
    if (end < 0)
      break;
    out.Replace(at, end + 6, QStringView(AText).mid(gt + 1, end - gt - 1));
    from = end + 6;
  }
  return out.Result();
}

} // namespace

// --- Tokens and helpers -------------------------------------------------------------------------

std::vector<QStringView> SplitRepairTokens(QStringView AText)
{
  std::vector<QStringView> tokens;
  TRepairTokenizer tokenizer(AText);
  QStringView token;
  while (tokenizer.Next(token))
    tokens.push_back(token);
  return tokens;
}

bool ParseTagToken(QStringView AToken, TParsedTagToken &ATag)
{
  ATag = TParsedTagToken();
  const QStringView t = TrimAscii(AToken);
  if (HtmlTagStartAt(t, 0) != THtmlTagStart::tsStartTag)
    return false;
  const auto space = [](QChar c) { return c.unicode() <= 0x20; };
  const qsizetype n = t.size();
  qsizetype p = 1;
  qsizetype s = p;
  while (p < n && !space(t[p]) && t[p] != u'/' && t[p] != u'>')
    ++p;
  ATag.Name = AsciiLower(t.mid(s, p - s).toString());
  if (ATag.Name.isEmpty())
    return false;
  for (;;) {
    while (p < n && (space(t[p]) || t[p] == u'/'))
      ++p;
    if (p >= n || t[p] == u'>')
      break;
    s = p;
    while (p < n && !space(t[p]) && t[p] != u'/' && t[p] != u'=' && t[p] != u'>')
      ++p;
    const QString name = AsciiLower(TrimAscii(t.mid(s, p - s)).toString());
    if (name.isEmpty())
      break;
    while (p < n && space(t[p]))
      ++p;
    QString value;
    if (p < n && t[p] == u'=') {
      ++p;
      while (p < n && space(t[p]))
        ++p;
      if (p < n && (t[p] == u'"' || t[p] == u'\'')) {
        const QChar quote = t[p++];
        s = p;
        while (p < n && t[p] != quote)
          ++p;
        value = t.mid(s, p - s).toString();
        if (p < n)
          ++p;
      } else {
        s = p;
        while (p < n && !space(t[p]) && t[p] != u'>')
          ++p;
        value = t.mid(s, p - s).toString();
      }
    }
    if (!value.isEmpty())
      ATag.Attributes.insert(name, value);
  }
  ATag.SelfClosing = t.endsWith(u"/>");
  return true;
}

bool IsAllowedInTableContext(QStringView AContext, QStringView AName)
{
  if (FastSameText(AContext, u"table"))
    return FastMatchText(AName, {u"caption", u"colgroup", u"tbody", u"thead", u"tfoot", u"tr"});
  if (FastSameText(AContext, u"colgroup"))
    return FastSameText(AName, u"col");
  if (FastMatchText(AContext, {u"tbody", u"thead", u"tfoot"}))
    return FastSameText(AName, u"tr");
  if (FastSameText(AContext, u"tr"))
    return FastMatchText(AName, {u"td", u"th"});
  return FastMatchText(AContext, {u"td", u"th"});
}

QString WrapTableContextText(const QString &AText, QStringView AContext)
{
  if (FastSameText(AContext, u"tr"))
    return "<td>" + AText + "</td>";
  if (FastMatchText(AContext, {u"tbody", u"thead", u"tfoot"}))
    return "<tr><td>" + AText + "</td></tr>";
  return AText;
}

// --- The chain ----------------------------------------------------------------------------------

QString RepairMailHtmlMarkup(const QString &AHtml)
{
  QString t = ReplaceOpenToClose(AHtml, u"<?xml", u"?>", u" ");
  t = ReplaceOpenToClose(t, u"<?xml:namespace", u"?>", u" ");
  t = ReplaceElementBlocks(t, u"xml", u" ");
  t = ReplaceElementBlocks(t, u"script", u" ");
  t = ReplaceElementBlocks(t, u"noscript", u" ");
  t = KeepNonVmlBlocks(t);
  t = ReplaceOpenToClose(t, u"<![if", u"<![endif]>", u" ");
  t = ReplaceOpenToClose(t, u"<!--[if", u"<![endif]-->", u" ");
  t = RemoveNonConditionalComments(t);
  t = UnwrapOfficeParagraphs(t);
  if (t.contains(u':')) {
    t = RegExReplace(t, OfficeElementPattern, QStringLiteral(" "));
    t = RegExReplace(t, OfficeTagPattern, QStringLiteral(" "));
    t = RegExReplace(t, OfficeNamespacePattern, QString());
  }
  return t;
}

QString StripDocumentScaffolding(const QString &AHtml, bool AFormsKept)
{
  const QString blank = QStringLiteral(" ");
  QString t = RegExReplace(AHtml, DoctypePattern, blank);
  t = RegExReplace(t, HtmlBodyTagPattern, blank);
  t = ReplaceElementBlocks(t, u"head", blank);
  t = ReplaceElementBlocks(t, u"title", blank);
  t = RegExReplace(t, MetaTagPattern, blank);
  t = RegExReplace(t, LinkTagPattern, blank);
  t = RegExReplace(t, BaseTagPattern, blank);
  if (!AFormsKept) {
    t = RemoveTags(t, {u"form"}, false);
    t = RemoveTags(t, {u"form"}, true);
    t = RemoveTags(t, {u"input", u"button", u"textarea", u"select", u"optgroup", u"option"}, false);
    t = RemoveTags(t, {u"button", u"textarea", u"select", u"optgroup", u"option"}, true);
  }
  t = RegExReplace(t, FontFaceStylePattern, blank);
  t = RegExReplace(t, TableOnlySpanPattern, QStringLiteral("$2"));
  return t;
}

QString RemoveTrackingImages(const QString &AHtml)
{
  if (!FastContainsText(AHtml, u"<img"))
    return AHtml;
  const QString t = RegExReplace(AHtml, TrackingImagePattern, QStringLiteral(" "));
  return RegExReplace(t, HiddenImagePattern, QStringLiteral(" "));
}

QString RepairAnchorClosings(const QString &AHtml)
{
  if (!FastContainsText(AHtml, u"</a>"))
    return AHtml;
  QString t = RegExReplace(AHtml, AnchorBeforeBlockPattern, QStringLiteral("$1$2"));
  t = RegExReplace(t, AnchorAfterBlockPattern, QStringLiteral("$1$2"));
  return RegExReplace(t, UnsubscribeAnchorPattern, QStringLiteral("$1 <a"));
}

QString RemoveImageMaps(const QString &AHtml)
{
  QString t = RegExReplace(AHtml, UseMapPattern, QString());
  t = ReplaceElementBlocks(t, u"map", u" ");
  return RegExReplace(t, AreaTagPattern, QStringLiteral(" "));
}

QString CenterTemplateElements(const QString &AHtml, const QString &ATagName, const QStringList &AIds)
{
  const QString open = u'<' + ATagName;
  THtmlTextReplacer out(AHtml);
  qsizetype from = 0;
  // "(?is)<NAME\b[^>]*>" found by a scan; the matches' parse decides.
  for (;;) {
    const qsizetype at = IndexOfAscii(AHtml, open, from);
    if (at < 0)
      break;
    if (!WordBoundaryAfter(AHtml, at + open.size())) {
      from = at + 1;
      continue;
    }
    const qsizetype gt = AHtml.indexOf(u'>', at + open.size());
    if (gt < 0)
      break;
    from = gt + 1;
    const QStringView token = QStringView(AHtml).mid(at, gt + 1 - at);
    TParsedTagToken tag;
    if (!ParseTagToken(token, tag) || !FastSameText(tag.Name, ATagName) || tag.Attributes.contains("align"))
      continue;
    const QString id = tag.Attributes.value("id");
    bool known = false;
    for (const QString &candidate : AIds)
      known = known || FastSameText(id, candidate);
    if (!known)
      continue;
    qsizetype insertAt = token.size() - 1;
    if (token.endsWith(u"/>")) {
      insertAt = token.size() - 2;
      while (insertAt > 0 && token[insertAt - 1].unicode() <= 0x20)
        --insertAt;
    }
    out.Replace(at, gt + 1, token.left(insertAt).toString() + " align=\"center\"" + token.mid(insertAt).toString());
  }
  return out.Result();
}

const QString StrayTableBodyPattern = QStringLiteral(
    "(?is)(<tbody\\b[^>]*>\\s*(?:<tr\\b[\\s\\S]*?</tr>\\s*)*)(<(?:a|img|div|center|section|article|map)\\b[\\s\\S]*?)"
    "(?=\\s*</tbody>)");

QString WrapStrayTableBodyContentByPattern(const QString &AHtml)
{
  QString t = AHtml;
  for (int round = 0; round < 64; ++round) {
    const QString next = RegExReplace(t, StrayTableBodyPattern, QStringLiteral("$1<tr><td>$2</td></tr>"));
    if (SameTextAscii(next, t))
      return next;
    t = next;
  }
  return t;
}

// The repeated replacement of the stray-content pattern reaches its fixed point in one pass. A
// match starts at a tbody whose rows ("<tr ... </tr>", where a row may stretch to any later
// "</tr>") are followed by content starting with a stray tag; the content runs to the white space
// before the next "</tbody>" and is wrapped into a row and a cell. Repeating wraps, one by one,
// every stray tag that stands right after a tbody's start tag, or right after a "</tr>" and white
// space once a tbody with rows (or with a wrapped stray tag) came before, each up to its next
// "</tbody>". So these places are collected in one scan and all wrapped at once.
QString WrapStrayTableBodyContent(const QString &AHtml)
{
  if (!FastContainsText(AHtml, u"<tbody"))
    return AHtml;
  const QStringView text(AHtml);
  const qsizetype n = text.size();
  const auto skipSpace = [&](qsizetype p) {
    while (p < n && IsPatternSpace(text[p]))
      ++p;
    return p;
  };
  // Length of "<name" for a stray start tag at p (name followed by a word boundary), else 0.
  const auto strayAt = [&](qsizetype p) -> qsizetype {
    if (p >= n || text[p] != u'<')
      return 0;
    for (const QStringView name : {u"a", u"img", u"div", u"center", u"section", u"article", u"map"})
      if (SameTextAscii(text.mid(p + 1, name.size()), name) && WordBoundaryAfter(AHtml, p + 1 + name.size()))
        return 1 + name.size();
    return 0;
  };
  std::vector<std::pair<qsizetype, qsizetype>> starts; // stray start, length of "<name"
  qsizetype rowsFrom = -1; // "</tr>" at or after this position may end rows
  // Pass 1: tbody start tags.
  for (qsizetype from = 0;;) {
    const qsizetype at = IndexOfAscii(text, u"<tbody", from);
    if (at < 0)
      break;
    from = at + 1;
    if (!WordBoundaryAfter(AHtml, at + 6))
      continue;
    const qsizetype gt = AHtml.indexOf(u'>', at + 6);
    if (gt < 0)
      break;
    // A start tag without its own ">" that runs into a "</tbody>" can end at a cell closing the
    // wrap inserts, which changes what follows it; such broken markup takes the repeated
    // replacement, a bounded number of rounds.
    if (gt >= at + 13 && SameTextAscii(text.mid(gt - 7, 8), u"</tbody>"))
      return WrapStrayTableBodyContentByPattern(AHtml);
    const qsizetype h = skipSpace(gt + 1);
    if (const qsizetype len = strayAt(h)) {
      starts.emplace_back(h, len);
      if (rowsFrom < 0)
        rowsFrom = h;
    } else if (SameTextAscii(text.mid(h, 3), u"<tr") && WordBoundaryAfter(AHtml, h + 3) && rowsFrom < 0) {
      rowsFrom = h + 3;
    }
  }
  // Pass 2: stray tags after row ends.
  if (rowsFrom >= 0) {
    for (qsizetype from = rowsFrom;;) {
      const qsizetype at = IndexOfAscii(text, u"</tr>", from);
      if (at < 0)
        break;
      from = at + 5;
      const qsizetype p = skipSpace(at + 5);
      if (const qsizetype len = strayAt(p))
        starts.emplace_back(p, len);
    }
  }
  if (starts.empty())
    return AHtml;
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  // Each wrapped block ends at the white space before the next "</tbody>" (not before its tag
  // name); without one it is no match.
  std::vector<std::pair<qsizetype, int>> edits; // position, 0 = "<tr><td>", 1 = "</td></tr>"
  qsizetype close = -2;
  for (const auto &[s, len] : starts) {
    if (close != -1 && close < s + len)
      close = IndexOfAscii(text, u"</tbody>", s + len);
    if (close < 0)
      break;
    qsizetype e = close;
    while (e > s + len && IsPatternSpace(text[e - 1]))
      --e;
    edits.emplace_back(s, 0);
    edits.emplace_back(e, 1);
  }
  if (edits.empty())
    return AHtml;
  std::stable_sort(edits.begin(), edits.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  QString out;
  out.reserve(n + qsizetype(edits.size()) * 10);
  qsizetype copied = 0;
  for (const auto &[pos, kind] : edits) {
    out.append(text.mid(copied, pos - copied));
    out.append(kind == 0 ? u"<tr><td>" : u"</td></tr>");
    copied = pos;
  }
  out.append(text.mid(copied));
  return out;
}

QString RepairAnchorsAcrossTables(const QString &AHtml)
{
  if (!FastContainsText(AHtml, u"</a") || !FastContainsText(AHtml, u"<table"))
    return AHtml;
  TRepairNames names = TRepairNames::Base();
  TRepairTokenizer tokens(AHtml);
  TRepairStack stack(names);
  QString out;
  out.reserve(AHtml.size());
  bool suspended = false;
  int tables = 0;
  const auto isTablePart = [](int AName) {
    return AName == knTd || AName == knTh || AName == knTr || AName == knTbody || AName == knThead ||
           AName == knTfoot || AName == knTable;
  };
  const auto lookAhead = [&](TRepairTokenizer AFrom) {
    bool noted = false;
    QStringView tok;
    while (AFrom.Next(tok)) {
      if (!IsTagToken(tok)) {
        if (!TrimAscii(tok).isEmpty())
          return false;
        continue;
      }
      const int name = names.OfToken(tok);
      if (name < 0)
        continue;
      if (IsClosingToken(tok)) {
        if (!isTablePart(name))
          return false;
        noted = true;
        continue;
      }
      return noted && name == knTable;
    }
    return false;
  };
  QStringView tok;
  while (tokens.Next(tok)) {
    const int name = names.OfToken(tok);
    if (name < 0) {
      out += tok;
      continue;
    }
    if (!IsClosingToken(tok)) {
      out += tok;
      if (OpensElement(names, tok, name))
        stack.Push({name, tok});
      if (suspended && name == knTable)
        ++tables;
      continue;
    }
    if (name == knA && !suspended) {
      const int a = stack.TopmostOf(name);
      const int cell = stack.LowestCell();
      const int group = stack.LowestTableGroup();
      if (a >= 0 && cell >= 0 && cell < a && group >= 0 && group < a && lookAhead(tokens)) {
        suspended = true;
        continue;
      }
    }
    out += tok;
    const int k = stack.TopmostOf(name);
    if (k >= 0) {
      std::vector<TRepairEntry> kept;
      const bool keepAnchors = suspended && isTablePart(name);
      while (stack.Size() > k + 1) {
        const TRepairEntry top = stack.Pop();
        if (keepAnchors && top.Name == knA)
          kept.push_back(top);
      }
      stack.Pop();
      for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        stack.Push(*it);
    }
    if (suspended && name == knTable && tables > 0 && --tables == 0) {
      out += u"</a>";
      const int a = stack.TopmostOf(knA);
      if (a >= 0)
        while (stack.Size() > a)
          stack.Pop();
      suspended = false;
    }
  }
  if (suspended && stack.TopmostOf(knA) >= 0)
    out += u"</a>";
  return out;
}

QString RepairTableStructure(const QString &AHtml)
{
  if (!FastContainsText(AHtml, u"<t"))
    return AHtml;
  TRepairNames names = TRepairNames::Base();
  TRepairTokenizer tokens(AHtml);
  TRepairStack stack(names);
  QString out;
  out.reserve(AHtml.size());
  QStringView tok;
  while (tokens.Next(tok)) {
    const int ctx = stack.TopmostTableStructure();
    const int context = ctx >= 0 ? stack.At(ctx).Name : -1;
    const bool onlyInlineAbove = ctx >= 0 && stack.TopmostNotInline() <= ctx;
    if (!IsTagToken(tok)) {
      const int top = stack.Empty() ? -1 : stack.Top().Name;
      if (ctx >= 0 && onlyInlineAbove && top != knTd && top != knTh && !TrimAscii(tok).isEmpty())
        out += WrapTableContextText(tok.toString(), names.Name(context));
      else
        out += tok;
      continue;
    }
    const int name = names.OfToken(tok);
    if (name < 0) {
      out += tok;
      continue;
    }
    if (IsClosingToken(tok)) {
      const int k = stack.TopmostOf(name);
      if (k < 0)
        continue;
      out += tok;
      while (stack.Size() > k + 1)
        stack.Pop();
      const TRepairEntry closed = stack.Pop();
      if (closed.Wrappers > 0) {
        out += closed.Wrappers == 1 ? u"</td>" : u"</td></tr>";
        for (int w = 0; w < closed.Wrappers && !stack.Empty(); ++w)
          stack.Pop();
      }
      continue;
    }
    const bool opens = OpensElement(names, tok, name);
    if (ctx >= 0 && onlyInlineAbove && !IsAllowedInTableContext(names.Name(context), names.Name(name))) {
      if (context == knColgroup) {
        out += u"</colgroup>";
        while (stack.Size() > ctx)
          stack.Pop();
        out += tok;
        if (opens)
          stack.Push({name, tok});
      } else if (context == knTable) {
        out += tok;
        if (opens)
          stack.Push({name, tok});
      } else if (!opens) {
        out += WrapTableContextText(tok.toString(), names.Name(context));
      } else if (context == knTr) {
        out += u"<td>";
        out += tok;
        stack.Push({knTd, u"<td>"});
        stack.Push({name, tok, 1});
      } else { // tbody, thead, tfoot
        out += u"<tr><td>";
        out += tok;
        stack.Push({knTr, u"<tr>"});
        stack.Push({knTd, u"<td>"});
        stack.Push({name, tok, 2});
      }
      continue;
    }
    out += tok;
    if (opens)
      stack.Push({name, tok});
  }
  return out;
}

QString RepairFormattingNesting(const QString &AHtml)
{
  TRepairNames names = TRepairNames::Base();
  TRepairTokenizer tokens(AHtml);
  TRepairStack stack(names);
  // Formatting closed at a boundary start tag, reopened at its end tag; outermost first.
  struct TSuspended {
    int Boundary;
    std::vector<TRepairEntry> Tags;
  };
  std::vector<TSuspended> boundaries;
  QString out;
  out.reserve(AHtml.size() + AHtml.size() / 8);
  const auto closeTag = [&](int AName) {
    out += u"</";
    out += names.Name(AName);
    out += u'>';
  };
  std::vector<TRepairEntry> above;
  // Closes the entries from the top down to AK and reopens those above AK that pass the rule.
  const auto closeAndReopen = [&](int AK, bool AReopenAll) {
    above.clear();
    while (stack.Size() > AK + 1) {
      const TRepairEntry t = stack.Pop();
      closeTag(t.Name);
      above.push_back(t);
    }
    closeTag(stack.Pop().Name);
    for (auto it = above.rbegin(); it != above.rend(); ++it)
      if (AReopenAll || (names.Sets(it->Name) & rsReopenable)) {
        out += it->Start;
        stack.Push(*it);
      }
  };
  QStringView tok;
  while (tokens.Next(tok)) {
    const int name = names.OfToken(tok);
    if (name < 0) {
      out += tok;
      continue;
    }
    const uint8_t sets = names.Sets(name);
    if (IsClosingToken(tok)) {
      const int k = stack.TopmostOf(name);
      if (k < 0)
        continue;
      if (sets & rsInline) {
        closeAndReopen(k, false);
      } else {
        while (stack.Size() > k)
          closeTag(stack.Pop().Name);
      }
      if ((sets & rsBoundary) && !boundaries.empty() && boundaries.back().Boundary == name) {
        const TSuspended b = std::move(boundaries.back());
        boundaries.pop_back();
        for (const TRepairEntry &t : b.Tags) {
          out += t.Start;
          stack.Push(t);
        }
      }
      continue;
    }
    if (sets & rsBlock) {
      const int p = stack.TopmostOf(knP);
      if (p >= 0)
        closeAndReopen(p, false);
    }
    if (name == knA) {
      const int a = stack.TopmostOf(name);
      if (a >= 0 && stack.TopmostBoundary() < a)
        closeAndReopen(a, true);
    }
    if (sets & rsBoundary) {
      std::vector<TRepairEntry> run;
      while (!stack.Empty() && (names.Sets(stack.Top().Name) & rsInline) && stack.Top().Name != knA) {
        const TRepairEntry t = stack.Pop();
        closeTag(t.Name);
        run.push_back(t);
      }
      if (!run.empty())
        boundaries.push_back({name, std::vector<TRepairEntry>(run.rbegin(), run.rend())});
    }
    out += tok;
    if (OpensElement(names, tok, name))
      stack.Push({name, tok});
  }
  while (!stack.Empty())
    closeTag(stack.Pop().Name);
  return out;
}

QString RepairHtmlMarkup(const QString &AHtml, bool AFormsKept)
{
  QString t = TrimAscii(AHtml);
  if (t.isEmpty())
    return QString();
  t = RegExReplace(t, QuotedTagNamePattern, QStringLiteral("<$1span"));
  if (FastContainsText(t, u"<style")) {
    t = RegExReplace(t, StyleSpillTypeIdPattern, QStringLiteral("$1"));
    t = RegExReplace(t, StyleSpillTypePattern, QStringLiteral("$1"));
  }
  t = RepairMailHtmlMarkup(t);
  t = StripDocumentScaffolding(t, AFormsKept);
  if (FastContainsText(t, u"-container-wrapper"))
    t = RegExReplace(t, EmptyTemplateWrapperPattern, QStringLiteral(" "));
  t = RemoveTrackingImages(t);
  t = RepairAnchorClosings(t);
  t = RepairAnchorsAcrossTables(t);
  if (FastContainsText(t, u"line-height"))
    t = RegExReplace(t, ZeroLineHeightPattern, QStringLiteral("$1line-height:1.25em;"));
  t = RemoveImageMaps(t);
  t = CenterTemplateElements(t, QStringLiteral("table"),
                             {QStringLiteral("templateTable"), QStringLiteral("contentTableInner"),
                              QStringLiteral("contentTableOuter")});
  t = CenterTemplateElements(t, QStringLiteral("td"), {QStringLiteral("contentCell")});
  if (FastContainsText(t, u"</td>"))
    t = RegExReplace(t, OrphanCellClosingPattern, QStringLiteral("<tr$1></tr>"));
  t = WrapStrayTableBodyContent(t);
  t = RepairTableStructure(t);
  t = RepairFormattingNesting(t);
  return RegExReplace(t, WhiteSpaceRunPattern, QStringLiteral(" "));
}

} // namespace kivHtml
