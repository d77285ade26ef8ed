/*
 * Answers questions about one cell or node of the mail tree: whether a cell is nothing but a
 * button link, a spacer, a row of inline blocks or a run of equally aligned text. Most answers
 * come from a walk with an explicit stack that resolves each child's style from its parent's and
 * leaves out hidden subtrees. IsButtonOnlyCell ties several of them together: it counts tags,
 * collects the links, measures the spacer lines, looks for text outside links and, for one shape,
 * checks the container and the column span. AppendPendingRowCell is the routine here that writes
 * to the pending row block.
 */
#include "html/layout/kivHtml.LayoutButtonCells.h"

#include <QString>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "html/css/kivHtml.CssCascade.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutInlineBlock.h"
#include "html/layout/kivHtml.LayoutProbes.h"
#include "html/layout/kivHtml.LayoutRuns.h"
#include "html/layout/kivHtml.LayoutTableBoxes.h"
#include "html/layout/kivHtml.LayoutTableClass.h"

namespace kivHtml {

namespace {

bool ButtonCellsIsElement(const THtmlNode *ANode) { return ANode && ANode->Kind == THtmlNodeKind::hnElement; }

bool ButtonCellsTagIn(const THtmlNode *ANode, std::initializer_list<QStringView> ATags)
{
  return ButtonCellsIsElement(ANode) && FastMatchText(ANode->TagName, ATags);
}

bool ButtonCellsBlank(QStringView AText) { return TrimAscii(AText).isEmpty(); }

// Parent style for resolving a link by itself, so values the link would inherit from the markup
// around it are not seen. Built on first use and then shared by reference.
const THtmlResolvedStyle &ButtonCellsDefaultStyle()
{
  static const THtmlResolvedStyle style = [] {
    THtmlResolvedStyle s;
    InitDefaultResolvedStyle(s);
    return s;
  }();
  return style;
}

// A cell's colspan as the column tests read it: 1 when empty, no integer or below 1.
int ButtonCellsColSpan(const THtmlNode *ACell)
{
  // The reset after a failed parse matters as much as the start value: "abc" and "0" both end as
  // one column, while " 3 " is trimmed and counts as 3.
  int32_t span = 1;
  if (!TryParseHtmlInteger(TrimAscii(ACell->Attr(u"colspan")), span) || span < 1)
    span = 1;
  return span;
}

// The widest row of a table: the largest sum of the colspans of a row's cells, nested tables not
// entered.
int ButtonCellsTableColumns(const THtmlNode *ATable)
{
  int columns = 0;
  std::vector<const THtmlNode *> stack;
  for (int i = 0; i < ATable->Children.Count(); ++i)
    stack.push_back(ATable->Children[i]);
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (!ButtonCellsIsElement(n) || SameTextAscii(n->TagName, u"table"))
      continue;
    if (SameTextAscii(n->TagName, u"tr")) {
      // Summed in 64 bits because a single colspan may already be close to the int limit; the
      // clamp to 1 << 30 then keeps the conversion back to int in range. Rows with colspans 1+2
      // and 1+1 give 3 columns.
      int64_t sum = 0;
      for (int i = 0; i < n->Children.Count(); ++i)
        if (ButtonCellsTagIn(n->Children[i], {u"td", u"th"}))
          sum += ButtonCellsColSpan(n->Children[i]);
      columns = int(std::min<int64_t>(std::max<int64_t>(columns, sum), 1 << 30));
    }
    for (int i = 0; i < n->Children.Count(); ++i)
      stack.push_back(n->Children[i]);
  }
  return columns;
}

// The line height of a spacer line in a context style.
float ButtonCellsLineHeight(const THtmlResolvedStyle &S)
{
  // Without a line height, a font size of 10 gives 12. The floor of 1 keeps a spacer line from
  // measuring zero when the font size is zero.
  return S.LineHeight > 0 ? S.LineHeight : std::max(S.FontSize * 1.2f, 1.0f);
}

// A no-break space as a character or one of its reference spellings (the raw text of a viewing
// parse keeps references).
bool ButtonCellsHasNbsp(const QString &AText)
{
  if (AText.contains(QChar(0x00A0)))
    return true;
  // Text without an ampersand cannot hold a reference, so it skips the lower-cased copy. Folding
  // the case lets "&#XA0;" match as well.
  if (!AText.contains(u'&'))
    return false;
  const QString lower = AsciiLower(AText);
  return lower.contains(QLatin1String("&#160;")) || lower.contains(QLatin1String("&#xa0;")) ||
         lower.contains(QLatin1String("&nbsp;"));
}

} // namespace

void AppendPendingRowCell(const THtmlLayoutCell &ACell, THtmlLayoutBuildState &AState)
{
  // Both lists grow together, so the text at an index belongs to the cell item at the same index;
  // appending to one alone would shift every later pair.
  AState.CurrentBlock.Cells.append(ACell.Text);
  AState.CurrentBlock.CellItems.append(ACell);
}

// An edge missing from BorderEdges has width 0 whatever the widths say. For a present edge, a side
// width of 0 means that the common BorderWidth applies, and negatives are clamped first: with
// BorderWidth 2, a side of 3 gives 3 and a side of -1 gives 2.
float BorderSideWidth(const THtmlResolvedStyle &AStyle, THtmlBorderEdge AEdge)
{
  if (!(AStyle.BorderEdges & HtmlBorderEdgeBit(AEdge)))
    return 0;
  const float side = std::max(AStyle.BorderSideWidths[size_t(AEdge)], 0.0f);
  return side != 0 ? side : std::max(AStyle.BorderWidth, 0.0f);
}

// Reads the links in document order and stops at the first one whose address differs, so after
// false the count and the percent flag cover only the links read up to there. An anchor without an
// address is not counted, but its subtree is still searched.
bool CollectButtonLinks(const THtmlNode *ANode, int &ALinkCount, bool &AAnyPercentWide, THtmlLayoutBuildState &AState)
{
  ALinkCount = 0;
  AAnyPercentWide = false;
  QString first;
  std::vector<const THtmlNode *> stack;
  if (ANode)
    stack.push_back(ANode);
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (ButtonCellsTagIn(n, {u"a"})) {
      const QString href = TrimAscii(n->Attr(u"href"));
      if (!href.isEmpty()) {
        ++ALinkCount;
        THtmlResolvedStyle s;
        ResolveHtmlNodeStyle(n, ButtonCellsDefaultStyle(), AState.Stylesheet, s);
        if (s.WidthPercent > 0)
          AAnyPercentWide = true;
        if (first.isEmpty())
          first = href;
        else if (!SameTextAscii(first, href))
          return false;
      }
    }
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back(n->Children[i]);
  }
  return ALinkCount > 0;
}

// One walk fills both heights: ALinkSeen selects the side, and the first link met switches it from
// Before to After. The flag is not reset here, so the caller must pass it as false for a fresh
// cell. Nothing inside a link is measured.
void MeasureSpacerLineHeights(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, bool &ALinkSeen,
                              THtmlSpacerLineHeights &ASpacers, THtmlLayoutBuildState &AState)
{
  struct TItem {
    const THtmlNode *Node;
    THtmlSharedResolvedStyle Context;
  };
  const auto raise = [&](const THtmlResolvedStyle &C) {
    float &h = ALinkSeen ? ASpacers.After : ASpacers.Before;
    h = std::max(h, ButtonCellsLineHeight(C));
  };
  std::vector<TItem> stack;
  if (ANode)
    stack.push_back(TItem{ANode, std::make_shared<const THtmlResolvedStyle>(AContext)});
  while (!stack.empty()) {
    TItem item = std::move(stack.back());
    stack.pop_back();
    const THtmlNode *n = item.Node;
    if (n->Kind == THtmlNodeKind::hnText) {
      // Text has no style of its own, so the line is measured with the style of the element that
      // holds it.
      if (ButtonCellsHasNbsp(n->Text))
        raise(*item.Context);
      continue;
    }
    if (n->Kind != THtmlNodeKind::hnElement)
      continue;
    // Tested before the style is resolved, so a link switches the side even when it is hidden.
    if (SameTextAscii(n->TagName, u"a")) {
      ALinkSeen = true;
      continue;
    }
    THtmlSharedResolvedStyle own = ResolveHtmlNodeStyleShared(n, *item.Context, AState.Stylesheet);
    if (own->Display == THtmlDisplayKind::mdHidden)
      continue;
    // The line a break makes belongs to its parent, so it is measured there: a parent with font
    // size 20 and no line height raises the side to 24.
    if (SameTextAscii(n->TagName, u"br")) {
      raise(*item.Context);
      continue;
    }
    // Pushed last to first so that nodes are popped in document order, which the split into before
    // and after the link depends on. The children share one style object instead of copying it.
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back(TItem{n->Children[i], own});
  }
}

// Skips an anchor with its whole subtree, even one without an address. Text pieces are joined
// without a separator or any trimming, so a caller asking whether something is left must normalise
// the result first.
QString LinkFreeText(const THtmlNode *ANode)
{
  QString text;
  std::vector<const THtmlNode *> stack;
  if (ANode)
    stack.push_back(ANode);
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (n->Kind == THtmlNodeKind::hnText) {
      text += n->Text;
      continue;
    }
    if (ButtonCellsTagIn(n, {u"a"}))
      continue;
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back(n->Children[i]);
  }
  return text;
}

bool IsInButtonContainer(const THtmlNode *ANode)
{
  int steps = 0;
  // Looks at twelve nodes at most, the node itself and eleven ancestors; nodes that are no
  // elements use up a step too. The names match anywhere in the class and id text, so
  // "my-button-wrapper-2" counts.
  for (const THtmlNode *n = ANode; n && steps < 12; n = n->Parent, ++steps) {
    if (!ButtonCellsIsElement(n))
      continue;
    const QString key = HtmlClassIdText(n);
    if (key.contains(QLatin1String("cta-button-container")) || key.contains(QLatin1String("button-container")) ||
        key.contains(QLatin1String("button-wrapper")))
      return true;
  }
  return false;
}

// Climbs from the cell to its table and on to the cell around that table, and fails at the first
// level that is not fully spanned. A colspan of 2 in a three-column table fails; a colspan of 3
// passes and the next outer cell is tested. Tables of one column set no condition, and a cell
// outside tables passes.
bool CellSpansAllColumns(const THtmlNode *ACell)
{
  if (!ButtonCellsTagIn(ACell, {u"td", u"th"}))
    return false;
  const THtmlNode *current = ACell;
  // Each level scans a whole table, so the climb is cut at sixteen levels; deeper nesting is
  // answered with true.
  for (int step = 0; step < 16; ++step) {
    const THtmlNode *table = EnclosingTable(current);
    if (!table)
      return true;
    const int span = ButtonCellsColSpan(current);
    const int columns = ButtonCellsTableColumns(table);
    if (columns > 1 && span < columns)
      return false;
    current = nullptr;
    // Stops at the nearest cell around the table; a table that lies in no cell ends the climb with
    // true.
    for (const THtmlNode *p = table->Parent; p && !current; p = p->Parent)
      if (ButtonCellsTagIn(p, {u"td", u"th"}))
        current = p;
    if (!current)
      return true;
  }
  return true;
}

// Two shapes pass, both without images and with one shared link address. The first has at most one
// nested table and a single link. The second has exactly two nested tables and two links, at least
// one of them with a percent width, in a button container that spans all columns.
bool IsButtonOnlyCell(const THtmlNode *ACell, const THtmlResolvedStyle &ACellStyle, THtmlSpacerLineHeights &ASpacers,
                      THtmlLayoutBuildState &AState)
{
  ASpacers = THtmlSpacerLineHeights();
  if (!ButtonCellsIsElement(ACell))
    return false;
  const int tables = CountDescendantTag(ACell, u"table", 3, &AState);
  const int rows = CountDescendantTag(ACell, u"tr", 4, &AState);
  const int cells = CountDescendantTag(ACell, u"td", 4, &AState) + CountDescendantTag(ACell, u"th", 4, &AState);
  const int images = CountDescendantTag(ACell, u"img", 2, &AState);
  int links = 0;
  bool percentWide = false;
  const bool linksOk = CollectButtonLinks(ACell, links, percentWide, AState);
  bool linkSeen = false;
  // Has to stay ahead of the rejections below, since the heights are promised to the caller even
  // when the answer is false.
  MeasureSpacerLineHeights(ACell, ACellStyle, linkSeen, ASpacers, AState);
  // The texts are normalised only when the counts leave the answer open: most cells of a
  // newsletter have text of their own, and the free text is needed only for a short one.
  if (rows > 2 || cells > 2 || images > 0 || !linksOk)
    return false;
  // This length includes the link's own label, so a cell with 65 characters is rejected even when
  // all of them are inside the link.
  if (NormalizeInlineText(GetNodeText(ACell, &AState), ACellStyle).size() > 64)
    return false;
  if (!NormalizeInlineText(LinkFreeText(ACell), ACellStyle).isEmpty())
    return false;
  if (tables <= 1 && links == 1)
    return true;
  // The ancestor walk and the table scans come last, so they run only for cells that already have
  // the rare two-table shape.
  return tables == 2 && links == 2 && percentWide && IsInButtonContainer(ACell) && CellSpansAllColumns(ACell);
}

bool IsBuilderTemplateColumn(const THtmlNode *ANode, THtmlLayoutBuildState *AState)
{
  // The same test as the table classification's column builder class (kept per node with a state).
  return ButtonCellsIsElement(ANode) && HasColumnBuilderClass(ANode, AState);
}

// Blank text, style and script elements and hidden elements do not count as children. Visible text
// or a second visible element ends the search with empty markup. The remaining child is turned
// into a table by BuildInlineBlockFallbackTable, and blank markup from there also means false.
bool SingleChildInlineBlockRowHtml(const THtmlNode *ANode, const THtmlResolvedStyle &AStyle, QString &AMarkup,
                                   THtmlLayoutBuildState &AState)
{
  AMarkup.clear();
  if (!ButtonCellsIsElement(ANode))
    return false;
  const THtmlNode *child = nullptr;
  THtmlResolvedStyle childStyle;
  for (int i = 0; i < ANode->Children.Count(); ++i) {
    const THtmlNode *c = ANode->Children[i];
    if (c->Kind == THtmlNodeKind::hnText) {
      if (!ButtonCellsBlank(c->Text))
        return false;
      continue;
    }
    if (!ButtonCellsIsElement(c) || FastMatchText(c->TagName, {u"style", u"script"}))
      continue;
    THtmlResolvedStyle s;
    ResolveHtmlNodeStyle(c, AStyle, AState.Stylesheet, s);
    if (s.Display == THtmlDisplayKind::mdHidden)
      continue;
    if (child)
      return false;
    child = c;
    // The loop's style dies with its iteration, so the child's is kept here for building the
    // table.
    childStyle = s;
  }
  if (!child)
    return false;
  AMarkup = BuildInlineBlockFallbackTable(child, childStyle, AState.Stylesheet, AState.AvailableWidth,
                                          MailComponentLogEnabled());
  return !ButtonCellsBlank(AMarkup);
}

// Descends only into children displayed inline, so text in a nested block belongs to that block
// and not to this node: a div with text in an inline span answers true, a div whose text sits in
// an inner block div answers false. AStyle is the node's own style, from which its children
// inherit.
bool HasInlineContent(const THtmlNode *ANode, const THtmlResolvedStyle &AStyle, THtmlLayoutBuildState &AState)
{
  struct TItem {
    const THtmlNode *Node;
    THtmlSharedResolvedStyle Style;
  };
  std::vector<TItem> stack;
  if (ANode)
    stack.push_back(TItem{ANode, std::make_shared<const THtmlResolvedStyle>(AStyle)});
  while (!stack.empty()) {
    TItem item = std::move(stack.back());
    stack.pop_back();
    const THtmlNode *n = item.Node;
    for (int i = 0; i < n->Children.Count(); ++i) {
      const THtmlNode *c = n->Children[i];
      if (c->Kind == THtmlNodeKind::hnText) {
        if (!ButtonCellsBlank(c->Text))
          return true;
        continue;
      }
      if (!ButtonCellsIsElement(c))
        continue;
      THtmlSharedResolvedStyle s = ResolveHtmlNodeStyleShared(c, *item.Style, AState.Stylesheet);
      // Tested before the tag names, so a hidden image or input is no content.
      if (s->Display == THtmlDisplayKind::mdHidden)
        continue;
      if (FastMatchText(c->TagName, {u"br", u"img", u"button", u"input"}))
        return true;
      if (s->Display == THtmlDisplayKind::mdInline)
        stack.push_back(TItem{c, std::move(s)});
    }
  }
  return false;
}

// Unlike HasInlineContent this also goes through block children; only tables and hidden elements
// close off their subtrees.
bool HasTextOutsideTables(const THtmlNode *ANode, const THtmlResolvedStyle &AStyle, THtmlLayoutBuildState &AState)
{
  struct TItem {
    const THtmlNode *Node;
    THtmlSharedResolvedStyle Style;
  };
  std::vector<TItem> stack;
  if (ANode)
    stack.push_back(TItem{ANode, std::make_shared<const THtmlResolvedStyle>(AStyle)});
  while (!stack.empty()) {
    TItem item = std::move(stack.back());
    stack.pop_back();
    const THtmlNode *n = item.Node;
    for (int i = 0; i < n->Children.Count(); ++i) {
      const THtmlNode *c = n->Children[i];
      if (c->Kind == THtmlNodeKind::hnText) {
        if (!ButtonCellsBlank(c->Text))
          return true;
        continue;
      }
      if (!ButtonCellsIsElement(c) || SameTextAscii(c->TagName, u"table"))
        continue;
      THtmlSharedResolvedStyle s = ResolveHtmlNodeStyleShared(c, *item.Style, AState.Stylesheet);
      if (s->Display != THtmlDisplayKind::mdHidden)
        stack.push_back(TItem{c, std::move(s)});
    }
  }
  return false;
}

namespace {

// HasTextOutsideTables for a node and every visible non-table element below it, in one pass; the
// uniform-alignment walk asks it of each center element, and centers nest.
bool ButtonCellsTextOutsideTablesKept(const THtmlNode *ANode, const THtmlSharedResolvedStyle &AStyle,
                                      THtmlLayoutBuildState &AState,
                                      std::unordered_map<const THtmlNode *, bool> &AKept)
{
  if (auto it = AKept.find(ANode); it != AKept.end())
    return it->second;
  // One node in progress: Next is the child to resume at, and Text gathers what its text children
  // and finished child elements reported.
  struct TFrame {
    const THtmlNode *Node;
    THtmlSharedResolvedStyle Style;
    int Next = 0;
    bool Text = false;
  };
  std::vector<TFrame> stack{{ANode, AStyle}};
  bool answer = false;
  while (!stack.empty()) {
    TFrame &f = stack.back();
    if (f.Next < f.Node->Children.Count()) {
      const THtmlNode *c = f.Node->Children[f.Next++];
      if (c->Kind == THtmlNodeKind::hnText) {
        f.Text = f.Text || !ButtonCellsBlank(c->Text);
        continue;
      }
      if (!ButtonCellsIsElement(c) || SameTextAscii(c->TagName, u"table"))
        continue;
      // A subtree answered by an earlier question is not walked again, so a chain of nested center
      // elements costs one pass over the nodes instead of one per level.
      if (auto it = AKept.find(c); it != AKept.end()) {
        f.Text = f.Text || it->second;
        continue;
      }
      THtmlSharedResolvedStyle cs = ResolveHtmlNodeStyleShared(c, *f.Style, AState.Stylesheet);
      if (cs->Display == THtmlDisplayKind::mdHidden)
        continue;
      stack.push_back(TFrame{c, std::move(cs)}); // f is not used past this point
      continue;
    }
    const bool text = f.Text;
    // A node is stored only when all its children are done, and its answer is then passed up to
    // the parent frame. For that reason the walk does not stop at the first text found: every
    // element below needs a complete answer of its own.
    AKept[f.Node] = text;
    stack.pop_back();
    if (stack.empty())
      answer = text;
    else
      stack.back().Text = stack.back().Text || text;
  }
  return answer;
}

} // namespace

// Considers only the listed block tags that have content and an alignment other than auto. A
// centered heading and a centered paragraph give center; one more paragraph with left-aligned text
// gives false. AAlignment is auto whenever the answer is false.
bool UniformBlockAlignment(const THtmlNode *ANode, const THtmlResolvedStyle &AStyle, THtmlTextAlign &AAlignment,
                           THtmlLayoutBuildState &AState)
{
  AAlignment = THtmlTextAlign::mtaAuto;
  bool recorded = false, conflict = false;
  THtmlTextAlign align = THtmlTextAlign::mtaAuto;
  struct TItem {
    const THtmlNode *Node;
    THtmlSharedResolvedStyle Style; // the node's own style
  };
  std::vector<TItem> stack;
  // Lives for this call only, since the kept answers depend on the styles resolved during this
  // walk.
  std::unordered_map<const THtmlNode *, bool> textOutsideTables;
  if (ButtonCellsIsElement(ANode))
    stack.push_back(TItem{ANode, std::make_shared<const THtmlResolvedStyle>(AStyle)});
  while (!stack.empty() && !conflict) {
    TItem item = std::move(stack.back());
    stack.pop_back();
    const THtmlNode *n = item.Node;
    const THtmlResolvedStyle &S = *item.Style;
    if (S.Display == THtmlDisplayKind::mdHidden || SameTextAscii(n->TagName, u"table"))
      continue;
    if (FastMatchText(n->TagName, {u"p", u"div", u"center", u"li", u"blockquote", u"h1", u"h2", u"h3", u"h4", u"h5",
                                   u"h6"})) {
      // A center element also counts when its text lies deeper, inside block children, where
      // HasInlineContent does not look.
      const bool offers = HasInlineContent(n, S, AState) ||
                          (SameTextAscii(n->TagName, u"center") &&
                           ButtonCellsTextOutsideTablesKept(n, item.Style, AState, textOutsideTables));
      if (offers && S.TextAlign != THtmlTextAlign::mtaAuto) {
        if (!recorded) {
          recorded = true;
          align = S.TextAlign;
        } else if (align != S.TextAlign) {
          conflict = true;
          break;
        }
      }
    }
    for (int i = n->Children.Count() - 1; i >= 0; --i) {
      const THtmlNode *c = n->Children[i];
      if (ButtonCellsIsElement(c))
        stack.push_back(TItem{c, ResolveHtmlNodeStyleShared(c, S, AState.Stylesheet)});
    }
  }
  if (!recorded || conflict || align == THtmlTextAlign::mtaAuto)
    return false;
  AAlignment = align;
  return true;
}

// The first matching link in document order decides alone; a later link to the same address is not
// looked at. An empty address matches the first anchor of the subtree, with or without an address
// of its own.
bool LinkHasBackground(const THtmlNode *ANode, const QString &AHref, THtmlLayoutBuildState &AState)
{
  const QString href = TrimAscii(AHref);
  std::vector<const THtmlNode *> stack;
  if (ANode)
    stack.push_back(ANode);
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (ButtonCellsTagIn(n, {u"a"}) && (href.isEmpty() || SameTextAscii(TrimAscii(n->Attr(u"href")), href))) {
      THtmlResolvedStyle s;
      ResolveHtmlNodeStyle(n, ButtonCellsDefaultStyle(), AState.Stylesheet, s);
      return s.BackgroundColor != 0 || s.HasLinearGradient || !ButtonCellsBlank(s.BackgroundImageUrl);
    }
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back(n->Children[i]);
  }
  return false;
}

bool CellSpacerHeight(const THtmlNode *ACell, const THtmlResolvedStyle &AStyle, float &AHeight,
                      THtmlLayoutBuildState &AState)
{
  AHeight = 0;
  if (!ButtonCellsIsElement(ACell))
    return false;
  // The added spaces make the search match a whole class name: "a rio-spacer" is found,
  // "rio-spacer-small" is not.
  const QString framed = QLatin1Char(' ') + AsciiLower(TrimAscii(ACell->Attr(u"class"))) + QLatin1Char(' ');
  if (!framed.contains(QLatin1String(" rio-spacer ")))
    return false;
  if (CountDescendantTag(ACell, u"img", 1, &AState) > 0 || CountDescendantTag(ACell, u"picture", 1, &AState) > 0 ||
      CountDescendantTag(ACell, u"table", 1, &AState) > 0)
    return false;
  // The node text has its no-break spaces as spaces already; trimming collapses the rest.
  if (!ButtonCellsBlank(GetNodeText(ACell, &AState)))
    return false;
  struct TItem {
    const THtmlNode *Node;
    THtmlSharedResolvedStyle Parent;
  };
  // Starts at the children, so the cell's own height is not counted. The result is the largest
  // height of the visible descendants and not a sum: a box of 24 holding one of 10 gives 24. With
  // no positive height the answer is false.
  const auto cellStyle = std::make_shared<const THtmlResolvedStyle>(AStyle);
  std::vector<TItem> stack;
  for (int i = ACell->Children.Count() - 1; i >= 0; --i)
    stack.push_back(TItem{ACell->Children[i], cellStyle});
  while (!stack.empty()) {
    TItem item = std::move(stack.back());
    stack.pop_back();
    if (!ButtonCellsIsElement(item.Node))
      continue;
    THtmlSharedResolvedStyle own = ResolveHtmlNodeStyleShared(item.Node, *item.Parent, AState.Stylesheet);
    if (own->Display == THtmlDisplayKind::mdHidden)
      continue;
    AHeight = std::max(AHeight, own->HeightPx);
    for (int i = item.Node->Children.Count() - 1; i >= 0; --i)
      stack.push_back(TItem{item.Node->Children[i], own});
  }
  return AHeight > 0;
}

} // namespace kivHtml
