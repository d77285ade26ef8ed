/*
 * Turns parts of a DOM tree back into HTML strings for layout: collected tables, an element's
 * children inside a neutral box, or two or three aligned sibling tables joined as cells of one
 * row. Table tests decide by tag counts, text length and styling attributes whether a table is
 * plain enough to be treated as simple data or a single column. The merge skips spacer nodes,
 * measures each table and then serializes it at full width, which changes the table's attributes
 * for the duration of that call and puts them back afterwards. Blank tests can share joined texts
 * kept in the build state, so repeated questions about one subtree are answered from there.
 */
#include "html/layout/kivHtml.LayoutRestructure.h"

#include <cmath>
#include <vector>

#include "html/css/kivHtml.CssCascade.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Entities.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutInlineBlock.h"
#include "html/layout/kivHtml.LayoutProbes.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "html/layout/kivHtml.LayoutTableClass.h"
#include "platform/rtl/SysUtils.h"

namespace kivHtml {

namespace {

// Held as a function static, so it exists from first use on, and returned by reference so that the
// setter and SerializeAtFullWidth work on the same object.
std::function<void()> &RestructureTestHook()
{
  static std::function<void()> hook;
  return hook;
}

bool RestructureIsElement(const THtmlNode *ANode) { return ANode && ANode->Kind == THtmlNodeKind::hnElement; }

// False for null and for text nodes, since TagName is read only after the element check.
bool RestructureTagIn(const THtmlNode *ANode, std::initializer_list<QStringView> ATags)
{
  return RestructureIsElement(ANode) && FastMatchText(ANode->TagName, ATags);
}

int RestructureTextLength(const THtmlNode *ANode) { return int(TrimAscii(ConcatenatedText(ANode)).size()); }

// Up to three decimals with no trailing zeros, so 33.33333 gives "33.333" and 50 gives "50". The
// invariant settings keep a point as the separator whatever the user's locale, as CSS needs.
QString RestructureNumber(double AValue) { return FormatFloat(QStringLiteral("0.###"), AValue, InvariantFormatSettings()); }

// nearbyint follows the current rounding mode; under the default one, halves go to the even
// neighbour, so 2.5 gives "2" and 3.5 gives "4".
QString RestructureRounded(double AValue) { return QString::number(static_cast<long long>(std::nearbyint(AValue))); }

// The first element of the table parts within the first 160 elements of ATable's preorder that
// APart says is marked; false when the budget runs out first.
template <typename F> bool RestructurePartMarkedWithin160(const THtmlNode *ATable, F &&APart)
{
  // ATable itself uses one unit and text nodes use none. Running out means "not marked", but both
  // callers also refuse tables of more than 120 elements, so a table too large to finish here is
  // still turned down by them.
  int budget = 160;
  std::vector<const THtmlNode *> stack{ATable};
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (RestructureIsElement(n)) {
      if (budget-- <= 0)
        return false;
      if (RestructureTagIn(n, {u"table", u"tr", u"td", u"th"}) && APart(n))
        return true;
    }
    // Pushed last to first so that the first child is popped next, which keeps the walk in
    // document order.
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back(n->Children[i]);
  }
  return false;
}

// The broad test: alignment, spacing and sizes count as well as colours and borders. The style
// text is searched for fragments, so "width" is also found inside a longer property name, and any
// attribute that isn't empty counts, even border="0".
bool RestructureHasStyling(const THtmlNode *AElement)
{
  static const QStringList words{QStringLiteral("background"), QStringLiteral("padding"),   QStringLiteral("margin"),
                                 QStringLiteral("border"),     QStringLiteral("width"),     QStringLiteral("height"),
                                 QStringLiteral("text-align"), QStringLiteral("align"),     QStringLiteral("valign"),
                                 QStringLiteral("max-width"),  QStringLiteral("min-width"), QStringLiteral("border-radius")};
  if (ContainsAnyFragment(AsciiLower(TrimAscii(AElement->Attr(u"style"))), words))
    return true;
  for (QStringView a : {u"bgcolor", u"background", u"align", u"valign", u"width", u"height", u"cellpadding",
                        u"cellspacing", u"border"})
    if (!AElement->Attr(a).isEmpty())
      return true;
  return false;
}

// The narrower test: widths, padding and alignment are let through, and what counts is painting,
// positioning, clipping or hiding. Unlike in RestructureHasStyling, a border attribute has to
// parse to a number above zero, so border="0" is no decoration, whereas a border property in the
// style text counts with any value.
bool RestructureHasDecoration(const THtmlNode *AElement)
{
  static const QStringList words{QStringLiteral("background"), QStringLiteral("border"),        QStringLiteral("box-shadow"),
                                 QStringLiteral("position"),   QStringLiteral("float"),         QStringLiteral("clear"),
                                 QStringLiteral("display:none"), QStringLiteral("display: none"), QStringLiteral("overflow"),
                                 QStringLiteral("transform"),  QStringLiteral("opacity")};
  if (ContainsAnyFragment(AsciiLower(TrimAscii(AElement->Attr(u"style"))), words))
    return true;
  if (!AElement->Attr(u"bgcolor").isEmpty() || !AElement->Attr(u"background").isEmpty())
    return true;
  int32_t border = 0;
  return TryParseHtmlInteger(AElement->Attr(u"border"), border) && border > 0;
}

// The outermost tables: with styles (hidden elements dropped, plain data tables left out) or,
// without styles, every first table on a path from ANode itself.
QString RestructureCollectTables(const THtmlNode *ANode, const THtmlResolvedStyle *AStyle, THtmlCssStylesheet *AStylesheet,
                                 bool AIncludeSelf)
{
  struct TItem {
    const THtmlNode *Node;
    // Also tells the two modes apart: the loop below resolves styles exactly when this is set.
    THtmlSharedResolvedStyle Parent; // null without styles
  };
  QString out;
  std::vector<TItem> stack;
  auto pushChildren = [&](const THtmlNode *AParent, const THtmlSharedResolvedStyle &AParentStyle) {
    for (int i = AParent->Children.Count() - 1; i >= 0; --i)
      if (RestructureIsElement(AParent->Children[i]))
        stack.push_back({AParent->Children[i], AParentStyle});
  };
  // One shared copy of the caller's style, so the stack items can point to it without copying it
  // again.
  const THtmlSharedResolvedStyle root = AStyle ? std::make_shared<const THtmlResolvedStyle>(*AStyle) : nullptr;
  if (AIncludeSelf) {
    if (RestructureIsElement(ANode))
      stack.push_back({ANode, root});
  } else if (ANode) {
    pushChildren(ANode, root);
  }
  while (!stack.empty()) {
    const TItem item = stack.back();
    stack.pop_back();
    const THtmlNode *e = item.Node;
    THtmlSharedResolvedStyle own;
    if (item.Parent) {
      // Resolved on the way down, since each element's style depends on its parent's. A hidden
      // element is dropped with its whole subtree, because its children are not pushed.
      own = ResolveHtmlNodeStyleShared(e, *item.Parent, AStylesheet);
      if (own->Display == THtmlDisplayKind::mdHidden)
        continue;
    }
    // A table ends its path whether or not it was written out: nested tables are already part of
    // the outer one's markup, and looking further would output them twice.
    if (SameTextAscii(e->TagName, u"table")) {
      if (!item.Parent)
        out += SerializeHtmlWithSourceIds(e);
      else if (!IsPlainDataTable(e))
        out += SerializeHtmlWithComputedStyles(e, *item.Parent, AStylesheet, 0);
      continue;
    }
    // Without styles own is null here, which carries the unstyled mode on to the children.
    pushChildren(e, own);
  }
  return TrimAscii(out);
}

// The table's attribute list as it was; put back on every path out of the serialization.
class TRestructureAttributeRestore {
public:
  explicit TRestructureAttributeRestore(THtmlNode *ANode) : FNode(ANode), FSaved(ANode->Attributes) {}
  ~TRestructureAttributeRestore() { FNode->Attributes = FSaved; }
  TRestructureAttributeRestore(const TRestructureAttributeRestore &) = delete;
  TRestructureAttributeRestore &operator=(const TRestructureAttributeRestore &) = delete;

private:
  // Not owned; the node has to outlive this object, whose destructor writes to it.
  THtmlNode *FNode;
  THtmlAttributeList FSaved;
};

} // namespace

// AStyle is the style of ANode itself, the parent style for its children. The search starts at
// those children, so ANode is not collected even when it is a table.
QString CollectStyledTablesHtml(const THtmlNode *ANode, const THtmlResolvedStyle &AStyle, THtmlCssStylesheet *AStylesheet)
{
  return RestructureCollectTables(ANode, &AStyle, AStylesheet, false);
}

// Starts at ANode itself, so a table passed in is returned whole. No styles are resolved, so
// hidden tables and plain data tables are included too.
QString CollectTablesHtmlWithSourceIds(const THtmlNode *ANode)
{
  return RestructureCollectTables(ANode, nullptr, nullptr, true);
}

// Accepts a table without images or any styling on its table, row and cell elements, with at least
// one row and one cell, no more than 120 elements and at least 4 characters of trimmed text.
// RestructureCollectTables leaves such tables out of the styled result.
bool IsPlainDataTable(const THtmlNode *T)
{
  if (!RestructureTagIn(T, {u"table"}))
    return false;
  if (CountDescendantTag(T, u"table", 2) > 1 || CountDescendantTag(T, u"img", 4) > 0 ||
      CountDescendantTag(T, u"picture", 4) > 0)
    return false;
  if (RestructurePartMarkedWithin160(T, RestructureHasStyling))
    return false;
  return CountDescendantTag(T, u"tr", 4) >= 1 &&
         (CountDescendantTag(T, u"td", 5) >= 1 || CountDescendantTag(T, u"th", 5) >= 1) &&
         CountDescendantElements(T, 200) <= 120 && RestructureTextLength(T) >= 4;
}

// Looser than IsPlainDataTable about styling, since widths, padding and alignment are allowed, but
// stricter about shape: 1 to 6 rows, 1 to 10 cells and no row with two cells side by side.
bool IsPlainSingleColumnTable(const THtmlNode *T)
{
  if (!RestructureTagIn(T, {u"table"}))
    return false;
  if (CountDescendantTag(T, u"table", 2) > 1 || CountDescendantTag(T, u"img", 2) > 0 ||
      CountDescendantTag(T, u"picture", 2) > 0)
    return false;
  if (RestructurePartMarkedWithin160(T, RestructureHasDecoration))
    return false;
  const int rows = CountDescendantTag(T, u"tr", 8);
  const int cells = CountDescendantTag(T, u"td", 12) + CountDescendantTag(T, u"th", 12);
  if (rows < 1 || rows > 6 || cells < 1 || cells > 10 || CountDescendantElements(T, 160) > 120 ||
      RestructureTextLength(T) < 4)
    return false;
  // No row of T itself with two cells; rows of tables nested inside are not examined.
  std::vector<const THtmlNode *> stack;
  // Starts from the children because the loop skips every table element, and T is one itself.
  for (int i = T->Children.Count() - 1; i >= 0; --i)
    stack.push_back(T->Children[i]);
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (!RestructureIsElement(n) || SameTextAscii(n->TagName, u"table"))
      continue;
    if (SameTextAscii(n->TagName, u"tr")) {
      int own = 0;
      for (const THtmlNode *c : n->Children)
        if (RestructureTagIn(c, {u"td", u"th"}))
          ++own;
      if (own > 1)
        return false;
    }
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back(n->Children[i]);
  }
  return true;
}

// Returns the serialized children inside a copy of the element's own tag. The tag and its other
// attributes stay, so selectors that name this element as an ancestor can still match, while the
// fixed inline style clears its margins, border, background, size and position so that the wrapper
// adds no box of its own. Without an element or without content, the inner text comes back
// unwrapped.
QString WrapScopedChildren(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle, THtmlCssStylesheet *AStylesheet)
{
  const QString inner = SerializeChildrenWithAnchorRepair(AElement, AStyle, AStylesheet);
  if (!RestructureIsElement(AElement) || inner.isEmpty())
    return inner;
  QString out = QStringLiteral("<") + AElement->TagName;
  for (const THtmlAttribute &a : AElement->Attributes) {
    // These are left out because the wrapper writes its own style and scope, and an attribute
    // given twice in one tag would keep its first value under HTML parsing rules.
    if (FastMatchText(a.Name, {u"style", u"data-htmlviewer-inherit", u"data-htmlviewer-scope"}))
      continue;
    QString value = a.Value;
    // A raw double quote would end the attribute value early.
    value.replace(QChar(u'"'), QStringLiteral("&quot;"));
    out += QChar(u' ') + a.Name + QStringLiteral("=\"") + value + QChar(u'"');
  }
  out += QStringLiteral(" data-htmlviewer-scope=\"1\" style=\"display:block;margin:0;padding:0;border:0;border-radius:0;"
                        "box-shadow:none;background:none;background-image:none;width:auto;min-width:0;max-width:none;"
                        "height:auto;min-height:0;max-height:none;overflow:visible;position:static;left:auto;top:auto;"
                        "right:auto;bottom:auto;float:none;clear:none;\">");
  return out + inner + QStringLiteral("</") + AElement->TagName + QChar(u'>');
}

QString ColorToHexRgb(TAlphaColor AColor)
{
  // The mask drops everything above the low 24 bits, and the zero padding keeps six digits:
  // 0xFF00A0FF becomes "#00a0ff".
  return QStringLiteral("#%1").arg(AColor & 0xFFFFFFu, 6, 16, QChar(u'0')).toLower();
}

// Needs a trailing percent sign. Negative values succeed as 0 and there is no upper limit, so
// "-5%" gives 0 and "150%" gives 150; on failure AValue is 0.
bool TryParsePercentText(const QString &AText, double &AValue)
{
  AValue = 0;
  QString t = TrimAscii(AText);
  if (!t.endsWith(QChar(u'%')))
    return false;
  t.remove(QChar(u'%'));
  bool ok = false;
  const double v = t.toDouble(&ok); // always "." as the decimal point
  if (!ok || !std::isfinite(v))
    return false;
  AValue = std::max(v, 0.0);
  return true;
}

// Takes a bare number or one with "px" in any letter case: "600", "600px" and "600 PX" all give
// 600. Percentages, other units, zero and negative values fail and leave AValue at 0, so a true
// result means a width above zero.
bool TryParsePxText(const QString &AText, double &AValue)
{
  AValue = 0;
  QString t = AsciiLower(TrimAscii(AText));
  if (t.endsWith(QChar(u'%')))
    return false;
  if (t.endsWith(QLatin1String("px")))
    t.chop(2);
  bool ok = false;
  const double v = TrimAscii(t).toDouble(&ok);
  if (!ok || !std::isfinite(v) || v <= 0)
    return false;
  AValue = v;
  return true;
}

namespace {

// ConcatenatedText through the state's kept texts: one pass over the subtree's numbers listed in
// preorder (a subtree already answered stands as one entry), taken from the last to the first,
// so a node's children are the finished texts on top of a small stack, first child on top; a
// deep chain keeps one text there instead of a frame per open node.
QString RestructureJoinedText(const THtmlNode *ANode, THtmlLayoutBuildState &AState)
{
  THtmlLayoutNodeMemo &memo = AState.ProbeNodes;
  const int32_t at = memo.Number(ANode);
  QString &kept = memo.Slot(AState.JoinedTexts, at);
  if (memo.Known(THtmlProbeFlag::JoinedText, at))
    return kept;
  const THtmlLayoutNodeIndex &index = memo.Index;
  std::vector<QString> &texts = AState.JoinedTexts;
  const std::vector<int32_t> order = memo.PendingSubtree(THtmlProbeFlag::JoinedText, at);
  struct TPart {
    // Number of the node that will take this text in; the fold below stops at the first entry with
    // a different parent.
    int32_t Parent;
    QString Text;
  };
  std::vector<TPart> done;
  QString answer;
  // For a paragraph holding "a", a bold "b" and "c", the reverse order finishes "c", the inner
  // "b", the bold element and "a". The paragraph comes last and pops "a", "b" and "c" in that
  // order, giving "abc".
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const int32_t j = *it;
    QString text;
    if (j != at && memo.Known(THtmlProbeFlag::JoinedText, j)) {
      text = texts[size_t(j)];
    } else {
      const THtmlNode *N = index.Node(j);
      text = N->Kind == THtmlNodeKind::hnText ? N->Text : QString();
      int parts = 0;
      while (!done.empty() && done.back().Parent == j) {
        // When nothing has been gathered yet, the first child's string is taken over as it is, so
        // a chain of single children shares one text instead of building a new one at each level.
        text = parts++ == 0 && text.isEmpty() ? done.back().Text : text + done.back().Text;
        done.pop_back();
      }
      texts[size_t(j)] = text;
      // Set for empty texts too, so that an empty answer counts as known and is not worked out
      // again.
      memo.Set(THtmlProbeFlag::JoinedText, j, true);
    }
    if (j == at)
      answer = std::move(text);
    else
      done.push_back(TPart{index.Parent(j), std::move(text)});
  }
  return answer;
}

} // namespace

// Null and line breaks count as blank; text nodes, p, div and span are judged by their decoded
// text, and any other element is not blank. Passing AState reuses the joined texts kept there,
// which pays off when nested nodes are asked about in turn.
bool IsBlankSpacerNode(const THtmlNode *ANode, THtmlLayoutBuildState *AState)
{
  // References are decoded for the test: a template's spacer paragraph holds "&nbsp;" as written.
  auto blank = [](const QString &AText) {
    QString t = DecodeHtmlCharacterReferences(AText);
    // No-break spaces lie outside ASCII, so the trim would leave them standing.
    t.replace(QChar(0xA0), QChar(u' '));
    return TrimAscii(QStringView(t)).isEmpty();
  };
  if (!ANode)
    return true;
  if (ANode->Kind == THtmlNodeKind::hnText)
    return blank(ANode->Text);
  if (RestructureTagIn(ANode, {u"br"}))
    return true;
  if (RestructureTagIn(ANode, {u"p", u"div", u"span"}))
    return blank(AState ? RestructureJoinedText(ANode, *AState) : ConcatenatedText(ANode));
  return false;
}

// The hook runs inside SerializeAtFullWidth after the table's attributes were replaced and before
// it is serialized, the moment at which a test can look at or interrupt the temporary state. An
// empty function turns it off.
void SetFullWidthSerializeHookForTest(std::function<void()> AHook) { RestructureTestHook() = std::move(AHook); }

// Writes the table as if it were 100% wide, so that it fills the cell it is put into. The node is
// edited in place because the serializer works from the node; ATable must not be null.
QString SerializeAtFullWidth(THtmlNode *ATable, const THtmlResolvedStyle &AParentStyle, THtmlCssStylesheet *AStylesheet)
{
  const TRestructureAttributeRestore restore(ATable);
  // The property name has to follow the start or a semicolon, so max-width stays. The closing
  // semicolon is not consumed and can open the next match: "width:1px;width:2px" loses both. With
  // "color:red;width:300px" the result is "color:red;", to which the new width is added.
  QString style = TrimAscii(RegExReplace(ATable->Attributes.Value(u"style"),
                                         QStringLiteral("(?i)(^|;)\\s*width\\s*:[^;]*(?=;|$)"), QStringLiteral("$1")));
  if (!style.isEmpty() && !style.endsWith(QChar(u';')))
    style += QChar(u';');
  style += QStringLiteral("width:100%;");
  ATable->Attributes.SetValue(QStringLiteral("width"), QStringLiteral("100%"));
  ATable->Attributes.SetValue(QStringLiteral("style"), style);
  if (RestructureTestHook())
    RestructureTestHook()();
  return SerializeHtmlWithComputedStyles(ATable, AParentStyle, AStylesheet, 0);
}

// Replaces sibling tables placed beside each other by align attributes with one table that has a
// cell for each. An empty result means the children don't fit the pattern and nothing was merged:
// it takes two or three visible tables, at least one of them aligned, none about full width, and
// no other text between them.
QString MergeAlignedSiblingTables(THtmlNode *ANode, const THtmlResolvedStyle &P, THtmlCssStylesheet *AStylesheet)
{
  if (!ANode)
    return {};
  std::vector<THtmlNode *> tables;
  std::vector<THtmlSharedResolvedStyle> styles;
  bool aligned = false, fullWidth = false;
  QString loose;
  for (THtmlNode *c : ANode->Children) {
    if (c->Kind == THtmlNodeKind::hnText && TrimAscii(QStringView(c->Text)).isEmpty())
      continue;
    if (IsBlankSpacerNode(c))
      continue;
    if (RestructureTagIn(c, {u"table"})) {
      THtmlSharedResolvedStyle s = ResolveHtmlNodeStyleShared(c, P, AStylesheet);
      if (s->Display == THtmlDisplayKind::mdHidden)
        continue;
      if (FastMatchText(TrimAscii(c->Attr(u"align")), {u"left", u"right", u"center"}))
        aligned = true;
      double pct = 0;
      // Either the attribute or the resolved style can make a table full width; 99.5 instead of
      // 100 allows for rounded percentages. One such table fills the line alone, so the merge is
      // given up.
      if ((TryParsePercentText(c->Attr(u"width"), pct) && pct >= 99.5) || s->WidthPercent >= 99.5f)
        fullWidth = true;
      tables.push_back(c);
      styles.push_back(std::move(s));
      continue;
    }
    loose = TrimAscii(loose + QChar(u' ') + ConcatenatedText(c));
  }
  const int n = int(tables.size());
  if (n < 2 || n > 3 || !aligned || fullWidth || !loose.isEmpty())
    return {};

  // The new outer table repeats the parent's background colour; a colour value of 0 is taken as
  // none set.
  const QString background =
      P.BackgroundColor != 0 ? QStringLiteral("background-color:") + ColorToHexRgb(P.BackgroundColor) + QChar(u';') : QString();
  // Tries the table's resolved pixel width, then its width attribute, then a cell inside it, and
  // returns 0 when none of them states one.
  auto tableWidthPx = [&](int AIndex) -> double {
    const THtmlNode *t = tables[size_t(AIndex)];
    if (styles[size_t(AIndex)]->WidthPx > 0)
      return styles[size_t(AIndex)]->WidthPx;
    double v = 0;
    if (TryParsePxText(t->Attr(u"width"), v))
      return v;
    // The first cell within six levels below the table that states a width.
    std::vector<std::pair<const THtmlNode *, int>> stack;
    for (int i = t->Children.Count() - 1; i >= 0; --i)
      stack.emplace_back(t->Children[i], 1);
    while (!stack.empty()) {
      const auto [e, level] = stack.back();
      stack.pop_back();
      if (!RestructureIsElement(e))
        continue;
      if (RestructureTagIn(e, {u"td", u"th"})) {
        THtmlResolvedStyle cs;
        ResolveHtmlNodeStyle(e, P, AStylesheet, cs);
        if (cs.WidthPx > 0)
          return cs.WidthPx;
        if (TryParsePxText(e->Attr(u"width"), v))
          return v;
      }
      if (level < 6)
        for (int i = e->Children.Count() - 1; i >= 0; --i)
          stack.emplace_back(e->Children[i], level + 1);
    }
    return 0;
  };
  double leftPct = 0, rightPct = 0, leftPx = 0, rightPx = 0;
  int leftIndex = -1, rightIndex = -1;
  // Percent and pixel widths are both gathered, since the choice between them needs both sides.
  // Centred tables set neither index, and two tables on the same side leave the other index at -1,
  // so such sets go to the general branch at the end.
  for (int i = 0; i < n; ++i) {
    const QString align = AsciiLower(TrimAscii(tables[size_t(i)]->Attr(u"align")));
    double pct = 0;
    if (TryParsePercentText(tables[size_t(i)]->Attr(u"width"), pct)) {
      if (align == QLatin1String("left")) {
        leftPct = pct;
        leftIndex = i;
      } else if (align == QLatin1String("right")) {
        rightIndex = i;
        rightPct = pct;
      }
    }
    if (align == QLatin1String("left")) {
      leftPx = tableWidthPx(i);
      leftIndex = i;
    } else if (align == QLatin1String("right")) {
      rightIndex = i;
      rightPx = tableWidthPx(i);
    }
  }

  QString out = QStringLiteral("<table width=\"100%\" role=\"presentation\" style=\"width:100%;border-collapse:collapse;") +
                background + QStringLiteral("\"><tbody><tr>");
  const bool pair = n == 2 && leftIndex >= 0 && rightIndex >= 0 && leftIndex != rightIndex;
  // Has to run while out still begins with "<table ", the 7 characters it replaces. The marker is
  // set for pixel pairs as well as for percent pairs.
  auto markPair = [&] {
    out.replace(0, 7, QStringLiteral("<table data-htmlviewer-aligned-percent-pair=\"1\" "));
  };
  // Room must be left between the two: 60% and 30% give cells of 60%, 10% and 30%, the middle one
  // empty. At 50% and 50% nothing is left over, so the pixel widths are tried next. The left table
  // is written first even if it comes second in the document.
  if (pair && leftPct > 0 && rightPct > 0 && leftPct + rightPct < 99.5) {
    markPair();
    const double gap = std::max(100 - leftPct - rightPct, 0.0);
    auto cell = [&](double APct) {
      const QString w = RestructureNumber(APct);
      return QStringLiteral("<td valign=\"top\" width=\"") + w + QStringLiteral("%\" style=\"width:") + w +
             QStringLiteral("%;\">");
    };
    out += cell(leftPct) + SerializeAtFullWidth(tables[size_t(leftIndex)], P, AStylesheet) + QStringLiteral("</td>");
    out += cell(gap) + QStringLiteral("</td>");
    out += cell(rightPct) + SerializeAtFullWidth(tables[size_t(rightIndex)], P, AStylesheet) + QStringLiteral("</td>");
  } else if (pair && leftPx > 0 && rightPx > 0) {
    markPair();
    auto cell = [&](double APx) {
      const QString w = RestructureRounded(APx);
      return QStringLiteral("<td valign=\"top\" width=\"") + w + QStringLiteral("\" style=\"width:") + w +
             QStringLiteral("px;\">");
    };
    out += cell(leftPx) + SerializeAtFullWidth(tables[size_t(leftIndex)], P, AStylesheet) + QStringLiteral("</td>");
    // Has no width, so it takes up what the two fixed cells leave of the full row.
    out += QStringLiteral("<td valign=\"top\"></td>");
    out += cell(rightPx) + SerializeAtFullWidth(tables[size_t(rightIndex)], P, AStylesheet) + QStringLiteral("</td>");
  } else {
    // One cell per table in document order, with no gap cells. The width attribute is used as
    // written, then the style's percentage, then its pixels; without any of these the row is
    // shared evenly, 50% each for two tables and 33% each for three.
    for (int i = 0; i < n; ++i) {
      QString w = TrimAscii(tables[size_t(i)]->Attr(u"width"));
      if (w.isEmpty()) {
        const THtmlResolvedStyle &s = *styles[size_t(i)];
        if (s.WidthPercent > 0)
          w = RestructureNumber(s.WidthPercent) + QChar(u'%');
        else if (s.WidthPx > 0)
          w = RestructureRounded(s.WidthPx);
        else
          w = RestructureRounded(100.0 / n) + QChar(u'%');
      }
      out += QStringLiteral("<td valign=\"top\" width=\"") + w + QStringLiteral("\" style=\"width:") + w +
             QStringLiteral(";\">") + SerializeAtFullWidth(tables[size_t(i)], P, AStylesheet) + QStringLiteral("</td>");
    }
  }
  return out + QStringLiteral("</tr></tbody></table>");
}

} // namespace kivHtml
