/*
 * Finds the first button in an element's subtree and gathers its label, address, box style and
 * whether it shrinks to its label. ExtractButton drives the work: ButtonsGate turns candidates
 * away, then an element displayed as a button or a link accepted by IsAnchorButton is built into
 * the result. One button is often spread over a table, a cell and a link, so their boxes are
 * merged with the inner value winning and the outer one filling gaps. Widths are not part of that
 * merge and follow their own rules afterwards, and the text style is taken last from the elements
 * that hold the text.
 */
#include "html/layout/kivHtml.LayoutButtons.h"

#include <QString>

#include <algorithm>
#include <vector>

#include "html/css/kivHtml.CssCascade.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutProbes.h"
#include "html/layout/kivHtml.LayoutRuns.h"
#include "html/layout/kivHtml.LayoutSections.h"
#include "html/layout/kivHtml.LayoutStyleProbes.h"
#include "html/layout/kivHtml.LayoutTableBoxes.h"
#include "html/layout/kivHtml.LayoutTableClass.h"
#include "html/layout/kivHtml.LayoutText.h"

namespace kivHtml {

namespace {

bool ButtonsIsElement(const THtmlNode *ANode) { return ANode && ANode->Kind == THtmlNodeKind::hnElement; }

bool ButtonsTagIn(const THtmlNode *ANode, std::initializer_list<QStringView> ATags)
{
  return ButtonsIsElement(ANode) && FastMatchText(ANode->TagName, ATags);
}

bool ButtonsBlank(QStringView AText) { return TrimAscii(AText).isEmpty(); }

// Parent style for tables and links resolved out of their context, so nothing inherited from their
// real ancestors shows up in them.
const THtmlResolvedStyle &ButtonsDefaultStyle()
{
  static const THtmlResolvedStyle style = [] {
    THtmlResolvedStyle s;
    InitDefaultResolvedStyle(s);
    return s;
  }();
  return style;
}

THtmlResolvedStyle ButtonsResolve(const THtmlNode *ANode, const THtmlResolvedStyle &AParent, THtmlLayoutBuildState &AState)
{
  THtmlResolvedStyle s;
  ResolveHtmlNodeStyle(ANode, AParent, AState.Stylesheet, s);
  return s;
}

QString ButtonsLowerAttr(const THtmlNode *ANode, QStringView AName) { return AsciiLower(TrimAscii(ANode->Attr(AName))); }

// The last width declaration of the element's style attribute (trimmed, empty when none).
QString ButtonsWidthDeclaration(const THtmlNode *ANode)
{
  // Reads the declaration itself because the callers must tell "auto" from no declaration at all,
  // which a resolved width of 0 does not show.
  QString value;
  MatchStyleDeclaration(ANode->Attr(u"style"), QStringLiteral("width"), value);
  return TrimAscii(value);
}

// An empty label fails just like one of 65 characters.
bool ButtonsShortLabel(const QString &ALabel) { return ALabel.size() >= 1 && ALabel.size() <= 64; }

// Narrower than HasButtonSurface: a background colour or image alone does not count here.
bool ButtonsEdgeChrome(const THtmlResolvedStyle &S) { return HasFullBorder(S) || S.BorderRadius > 0 || S.HasShadow; }

bool ButtonsNoIntrinsicWidth(const THtmlResolvedStyle &S)
{
  return S.WidthPx <= 0 && S.WidthPercent <= 0 && S.WidthIntrinsicSize.Kind == THtmlIntrinsicSizeKind::misNone;
}

void ButtonsLog(const QString &AText)
{
  if (MailComponentLogEnabled())
    MailComponentLog(QStringLiteral("MAILHTML"), AText);
}

} // namespace

// The content's values win and the wrapper W only fills what the content leaves unset. Padding,
// borders, sizes and text values are not carried over, so callers that need a wrapper's width or
// height must copy it themselves.
THtmlResolvedStyle MergeWrapperBoxIntoStyle(const THtmlResolvedStyle &W, const THtmlResolvedStyle &AContent)
{
  THtmlResolvedStyle M = AContent;
  if (M.FloatKind == THtmlFloatKind::mfNone)
    M.FloatKind = W.FloatKind;
  if (M.ClearKind == THtmlClearKind::mcNone)
    M.ClearKind = W.ClearKind;
  // The kind and all four offsets move as one group, since an offset from one box would be wrong
  // under the position kind of another.
  if (M.PositionKind == THtmlPositionKind::mpStatic && W.PositionKind != THtmlPositionKind::mpStatic) {
    M.PositionKind = W.PositionKind;
    M.PositionLeftPx = W.PositionLeftPx;
    M.PositionTopPx = W.PositionTopPx;
    M.PositionRightPx = W.PositionRightPx;
    M.PositionBottomPx = W.PositionBottomPx;
    M.HasPositionLeft = W.HasPositionLeft;
    M.HasPositionTop = W.HasPositionTop;
    M.HasPositionRight = W.HasPositionRight;
    M.HasPositionBottom = W.HasPositionBottom;
  }
  // Colour 0 stands for no background. A red cell inside a blue table stays red; without a colour
  // of its own it becomes blue.
  if (M.BackgroundColor == 0)
    M.BackgroundColor = W.BackgroundColor;
  if (!M.HasLinearGradient && W.HasLinearGradient) {
    M.HasLinearGradient = true;
    M.LinearGradientAngleDeg = W.LinearGradientAngleDeg;
    M.LinearGradientStops = W.LinearGradientStops;
  }
  // Size, repeat and position describe the image they came with, so they are taken only together
  // with the wrapper's image.
  if (M.BackgroundImageUrl.isEmpty() && !W.BackgroundImageUrl.isEmpty()) {
    M.BackgroundImageUrl = W.BackgroundImageUrl;
    M.BackgroundSize = W.BackgroundSize;
    M.BackgroundRepeat = W.BackgroundRepeat;
    M.HasBackgroundWidthPercent = W.HasBackgroundWidthPercent;
    M.HasBackgroundHeightPercent = W.HasBackgroundHeightPercent;
    M.BackgroundWidthPercent = W.BackgroundWidthPercent;
    M.BackgroundHeightPercent = W.BackgroundHeightPercent;
    M.BackgroundWidthPx = W.BackgroundWidthPx;
    M.BackgroundHeightPx = W.BackgroundHeightPx;
    M.BackgroundPositionX = W.BackgroundPositionX;
    M.BackgroundPositionY = W.BackgroundPositionY;
    M.HasBackgroundPositionXPercent = W.HasBackgroundPositionXPercent;
    M.HasBackgroundPositionYPercent = W.HasBackgroundPositionYPercent;
    M.HasBackgroundPositionXPx = W.HasBackgroundPositionXPx;
    M.HasBackgroundPositionYPx = W.HasBackgroundPositionYPx;
    M.BackgroundPositionXPercent = W.BackgroundPositionXPercent;
    M.BackgroundPositionYPercent = W.BackgroundPositionYPercent;
    M.BackgroundPositionXPx = W.BackgroundPositionXPx;
    M.BackgroundPositionYPx = W.BackgroundPositionYPx;
  }
  return M;
}

// All four edges must be present: a box with only a bottom line has no full border and is
// therefore no button surface by its border.
bool HasFullBorder(const THtmlResolvedStyle &S)
{
  return S.BorderWidth > 0 && (S.BorderEdges & HtmlAllBorderEdges) == HtmlAllBorderEdges;
}

bool HasButtonSurface(const THtmlResolvedStyle &S)
{
  return S.BackgroundColor != 0 || !ButtonsBlank(S.BackgroundImageUrl) || HasFullBorder(S) || S.BorderRadius > 0 ||
         S.HasShadow;
}

QString ButtonLabelOf(const THtmlNode *ANode, const THtmlResolvedStyle &AStyle, THtmlLayoutBuildState &AState)
{
  return NormalizeInlineText(GetNodeText(ANode, &AState), AStyle);
}

bool IsPresentationTable(const THtmlNode *ATable)
{
  return ButtonsTagIn(ATable, {u"table"}) && FastMatchText(ButtonsLowerAttr(ATable, u"role"), {u"presentation", u"none"});
}

// A table with another table inside never passes. One marked as presentation skips the content
// test; any other needs exactly one link, no image and at most 64 characters. Both then need at
// most one row and fewer than three cells, so a single row of two cells still passes.
bool IsSmallButtonTable(const THtmlNode *ATable, THtmlLayoutBuildState &AState)
{
  if (!ButtonsTagIn(ATable, {u"table"}) || CountDescendantTag(ATable, u"table", 1, &AState) > 0)
    return false;
  if (!IsPresentationTable(ATable)) {
    if (CountDescendantTag(ATable, u"a", 5, &AState) != 1 || CountDescendantTag(ATable, u"img", 5, &AState) != 0 ||
        NodeTextLength(ATable, &AState) > 64)
      return false;
  }
  return CountDescendantTag(ATable, u"tr", 3, &AState) <= 1 &&
         CountDescendantTag(ATable, u"td", 3, &AState) + CountDescendantTag(ATable, u"th", 3, &AState) < 3;
}

// Reads the markup only, not resolved styles. Any class or id is enough, which makes this a weak
// sign; FindButtonTableCell therefore asks for a resolved surface as well.
bool HasVisualChrome(const THtmlNode *E)
{
  if (!ButtonsIsElement(E))
    return false;
  if (!ButtonsBlank(E->Attr(u"bgcolor")) || !ButtonsBlank(E->Attr(u"background")))
    return true;
  const QString style = ButtonsLowerAttr(E, u"style");
  if (style.contains(QLatin1String("background")) || style.contains(QLatin1String("border")) ||
      style.contains(QLatin1String("box-shadow")))
    return true;
  return !ButtonsBlank(E->Attr(u"class")) || !ButtonsBlank(E->Attr(u"id"));
}

// Goes outward table by table and returns the first one that, together with its cell, looks like a
// button. Both results are null and both styles are the default whenever the answer is false, so
// callers may read them without a further test.
bool FindButtonTableCell(const THtmlNode *ANode, const THtmlNode *&ATable, const THtmlNode *&ACell,
                         THtmlResolvedStyle &ATableStyle, THtmlResolvedStyle &ACellStyle, THtmlLayoutBuildState &AState)
{
  ATable = ACell = nullptr;
  ATableStyle = ButtonsDefaultStyle();
  ACellStyle = ButtonsDefaultStyle();
  if (!ANode)
    return false;
  // The outermost cell between the node's parent and a table only grows as the tables go
  // outward, so one upward walk serves every table.
  const THtmlNode *outermost = nullptr;
  // For a link in cell c1 of table t1, itself in cell c2 of table t2, the first round pairs t1
  // with c1. The walk then resumes above t1, meets c2 and pairs t2 with c2.
  const THtmlNode *walk = ANode->Parent;
  for (const THtmlNode *table = EnclosingTable(ANode); table; table = EnclosingTable(table->Parent)) {
    if (table == ANode)
      continue; // a table asked about itself: no cell lies between its parent and it
    for (; walk && walk != table; walk = walk->Parent)
      if (ButtonsTagIn(walk, {u"td", u"th"}))
        outermost = walk;
    if (walk == table)
      walk = table->Parent;
    const THtmlNode *cell = outermost;
    if (!cell)
      continue;
    THtmlResolvedStyle ts = ButtonsResolve(table, ButtonsDefaultStyle(), AState);
    THtmlResolvedStyle cs = ButtonsResolve(cell, ts, AState);
    // A height given only as an attribute is taken over when the styles set none, so the returned
    // cell style carries it too.
    if (cs.HeightPx <= 0 && !ButtonsBlank(cell->Attr(u"height")))
      cs.HeightPx = ParseHtmlPxLength(cell->Attr(u"height"), 0);
    // All of these must hold: a painted table or cell, a sign of it in the markup, exactly one
    // link, no image and a label of 1 to 64 characters. A miss only moves on to the next outer
    // table.
    if (!(HasButtonSurface(ts) || HasButtonSurface(cs)) || !(HasVisualChrome(table) || HasVisualChrome(cell)) ||
        CountDescendantTag(cell, u"a", 8, &AState) != 1 || CountDescendantTag(cell, u"img", 8, &AState) != 0 ||
        !ButtonsShortLabel(ButtonLabelOf(cell, cs, AState)))
      continue;
    // A border on all sides, rounded corners or a shadow settle it. With only a background, the
    // table must also be small and either center its cell's text or carry a telling class name.
    bool button = ButtonsEdgeChrome(ts) || ButtonsEdgeChrome(cs);
    if (!button && IsSmallButtonTable(table, AState)) {
      const QString cls = ButtonsLowerAttr(table, u"class");
      button = cs.TextAlign == THtmlTextAlign::mtaCenter || cls.contains(QLatin1String("button")) ||
               cls.contains(QLatin1String("cta"));
    }
    if (button) {
      ATable = table;
      ACell = cell;
      ATableStyle = ts;
      ACellStyle = cs;
      return true;
    }
  }
  return false;
}

namespace {

// The button table of ButtonHasNoExplicitWidth and ButtonTableHasExplicitWidth with its style.
const THtmlNode *ButtonsWidthTable(const THtmlNode *ANode, THtmlResolvedStyle &ATableStyle, THtmlLayoutBuildState &AState)
{
  const THtmlNode *table = nullptr, *cell = nullptr;
  THtmlResolvedStyle cs;
  // The button table is preferred. Otherwise the nearest table serves if it is small, even without
  // any surface, and its style has to be resolved here because the failed search left the default
  // one.
  if (FindButtonTableCell(ANode, table, cell, ATableStyle, cs, AState))
    return table;
  table = EnclosingTable(ANode);
  if (table && IsSmallButtonTable(table, AState)) {
    ATableStyle = ButtonsResolve(table, ButtonsDefaultStyle(), AState);
    return table;
  }
  return nullptr;
}

} // namespace

// Not the opposite of ButtonTableHasExplicitWidth: without a table both answer false. A declared
// "auto" counts here as a width that was written down, so this one answers false for it.
bool ButtonHasNoExplicitWidth(const THtmlNode *ANode, THtmlLayoutBuildState &AState)
{
  THtmlResolvedStyle ts;
  const THtmlNode *table = ButtonsWidthTable(ANode, ts, AState);
  return table && ButtonsBlank(table->Attr(u"width")) && ButtonsWidthDeclaration(table).isEmpty();
}

bool ButtonTableHasExplicitWidth(const THtmlNode *ANode, THtmlLayoutBuildState &AState)
{
  THtmlResolvedStyle ts;
  const THtmlNode *table = ButtonsWidthTable(ANode, ts, AState);
  if (!table)
    return false;
  if (ts.WidthPx > 0 || ts.WidthPercent > 0 || !ButtonsBlank(table->Attr(u"width")))
    return true;
  const QString decl = ButtonsWidthDeclaration(table);
  // With no resolved width and no attribute left, any declaration other than "auto" still counts
  // as explicit, including one that the resolved style does not hold as pixels or percent.
  return !decl.isEmpty() && AsciiLower(decl) != QLatin1String("auto");
}

// S is the link's own style and C that of its surroundings. A link without an address, with an
// image or without a label is never a button. After that one sign is enough, tried from the cheap
// ones to the search through the enclosing tables.
bool IsAnchorButton(const THtmlNode *A, const THtmlResolvedStyle &S, const THtmlResolvedStyle &C, THtmlLayoutBuildState &AState)
{
  if (!ButtonsTagIn(A, {u"a"}) || ButtonsBlank(A->Attr(u"href")) || CountDescendantTag(A, u"img", 1, &AState) > 0 ||
      ButtonLabelOf(A, S, AState).isEmpty())
    return false;
  // Padding on a single side is already enough; a plain text link has neither padding nor surface
  // and goes on to the next tests.
  if (HasButtonSurface(S) || S.PaddingLeft > 0 || S.PaddingTop > 0 || S.PaddingRight > 0 || S.PaddingBottom > 0)
    return true;
  // The surroundings can be the button: a bordered box around the link, or a box with a height
  // that centers its text.
  if (ButtonsEdgeChrome(C) || (C.HeightPx > 0 && C.TextAlign == THtmlTextAlign::mtaCenter))
    return true;
  const THtmlNode *table = nullptr, *cell = nullptr;
  THtmlResolvedStyle ts, cs;
  if (FindButtonTableCell(A, table, cell, ts, cs, AState))
    return true;
  const QString cls = ButtonsLowerAttr(A, u"class");
  return cls.contains(QLatin1String("button")) || cls.contains(QLatin1String("cta"));
}

// Takes the text values from visible elements with text directly in them. Such an element is not
// searched further, so in a link with the text "Buy" followed by a bold "now" the link's own style
// is used. When several separate children hold text, the later one overwrites the earlier.
void AdoptButtonTextStyle(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlResolvedStyle &B,
                          THtmlLayoutBuildState &AState)
{
  struct TItem {
    const THtmlNode *Node;
    THtmlSharedResolvedStyle Context;
  };
  std::vector<TItem> stack{{ANode, std::make_shared<const THtmlResolvedStyle>(AContext)}};
  while (!stack.empty()) {
    TItem item = std::move(stack.back());
    stack.pop_back();
    const THtmlNode *N = item.Node;
    if (!ButtonsIsElement(N))
      continue;
    THtmlSharedResolvedStyle own = ResolveHtmlNodeStyleShared(N, *item.Context, AState.Stylesheet);
    const THtmlResolvedStyle &E = *own;
    if (E.Display == THtmlDisplayKind::mdHidden)
      continue;
    bool text = false;
    for (int i = 0; i < N->Children.Count() && !text; ++i) {
      const THtmlNode *c = N->Children[i];
      // The raw test is cheap and drops white space first; the label test then drops text of which
      // normalising leaves nothing.
      text = c->Kind == THtmlNodeKind::hnText && !ButtonsBlank(c->Text) && !ButtonLabelOf(c, E, AState).isEmpty();
    }
    if (text) {
      B.FontColor = E.FontColor;
      B.FontFamily = E.FontFamily;
      B.FontSize = E.FontSize;
      B.LineHeight = E.LineHeight;
      B.LetterSpacing = E.LetterSpacing;
      B.Bold = E.Bold;
      B.Italic = E.Italic;
      B.Underline = E.Underline;
      B.StrikeThrough = E.StrikeThrough;
      B.TextTransform = E.TextTransform;
      B.TextDirection = E.TextDirection;
      B.UnicodeBidiKind = E.UnicodeBidiKind;
      // Padding on an inline element directly inside the link widens the visible button, so it
      // fills a side on which the button has no padding of its own.
      if (ButtonsTagIn(N->Parent, {u"a"}) && E.Display == THtmlDisplayKind::mdInline) {
        if (B.PaddingLeft <= 0)
          B.PaddingLeft = E.PaddingLeft;
        if (B.PaddingRight <= 0)
          B.PaddingRight = E.PaddingRight;
      }
      continue;
    }
    // Children in document order: pushed last to first.
    for (int i = N->Children.Count() - 1; i >= 0; --i)
      if (ButtonsIsElement(N->Children[i]))
        stack.push_back(TItem{N->Children[i], own});
  }
}

// Anchors without an address are ignored, and a subtree with no addressed link answers false, so
// true means that at least one link was compared. The comparison trims both addresses and folds
// A-Z.
bool AllLinksShareHref(const THtmlNode *ANode, const QString &AHref)
{
  const QString href = TrimAscii(AHref);
  if (href.isEmpty() || !ANode)
    return false;
  bool links = false;
  std::vector<const THtmlNode *> stack{ANode};
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (ButtonsTagIn(n, {u"a"})) {
      const QString h = TrimAscii(n->Attr(u"href"));
      if (!h.isEmpty()) {
        links = true;
        if (!SameTextAscii(h, href))
          return false;
      }
    }
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back(n->Children[i]);
  }
  return links;
}

// Handles the reverse nesting, a table inside the link. The link needs an address and a percent
// width, and exactly one table below it may qualify; with none or two the answer is false and both
// results stay null.
bool FindLinkWrappedButtonTable(const THtmlNode *A, const THtmlNode *&ATable, const THtmlNode *&ACell,
                                THtmlLayoutBuildState &AState)
{
  ATable = ACell = nullptr;
  const QString href = ButtonsIsElement(A) ? TrimAscii(A->Attr(u"href")) : QString();
  if (href.isEmpty() || ButtonsResolve(A, ButtonsDefaultStyle(), AState).WidthPercent <= 0)
    return false;
  int counted = 0;
  const THtmlNode *firstTable = nullptr, *firstCell = nullptr;
  struct TItem {
    const THtmlNode *Node;
    int Depth;
  };
  std::vector<TItem> stack;
  for (int i = A->Children.Count() - 1; i >= 0; --i)
    stack.push_back(TItem{A->Children[i], 1});
  // A second candidate already makes the answer false, so the walk ends there.
  while (!stack.empty() && counted < 2) {
    const TItem item = stack.back();
    stack.pop_back();
    const THtmlNode *n = item.Node;
    if (!ButtonsIsElement(n))
      continue;
    if (SameTextAscii(n->TagName, u"table")) {
      const THtmlNode *cell = nullptr;
      // The links inside the cell must lead to the same address as the outer link; a cell without
      // an addressed link of its own does not qualify.
      if (IsSmallButtonTable(n, AState) && CountDescendantTag(n, u"img", 1, &AState) == 0 &&
          FindSingleTableCell(n, cell) && cell && AllLinksShareHref(cell, href)) {
        const THtmlResolvedStyle ts = ButtonsResolve(n, ButtonsDefaultStyle(), AState);
        const THtmlResolvedStyle cs = ButtonsResolve(cell, ts, AState);
        if (ButtonsShortLabel(ButtonLabelOf(cell, cs, AState))) {
          if (HasButtonSurface(ts) || HasButtonSurface(cs)) {
            if (++counted == 1) {
              firstTable = n;
              firstCell = cell;
            }
            continue; // a counted candidate is not searched inside
          }
        }
      }
    }
    // The link's children are at depth 1, so tables down to depth 6 are examined and nothing below
    // them. A table that failed the tests is still searched inside.
    if (item.Depth < 6)
      for (int i = n->Children.Count() - 1; i >= 0; --i)
        stack.push_back(TItem{n->Children[i], item.Depth + 1});
  }
  if (counted != 1)
    return false;
  ATable = firstTable;
  ACell = firstCell;
  return true;
}

// The table's percent width comes first, then its pixel width, then the cell's. With none of them
// M keeps its width. The result is a border-box width, in which padding and border are included.
void ApplyButtonTableWidth(const THtmlResolvedStyle &T, const THtmlResolvedStyle &C, THtmlResolvedStyle &M)
{
  if (T.WidthPercent > 0) {
    M.WidthPx = 0;
    M.WidthPercent = T.WidthPercent;
    M.BoxSizingKind = THtmlBoxSizingKind::mbxBorderBox;
    return;
  }
  float width = T.WidthPx;
  if (width <= 0) {
    width = C.WidthPx;
    if (width <= 0)
      return;
    // A content-box width leaves out padding and border. They are added here because the result is
    // marked as border-box, and the button would otherwise come out too narrow.
    if (C.BoxSizingKind == THtmlBoxSizingKind::mbxContentBox)
      width += HorizontalBoxChrome(C.PaddingLeft, C.PaddingRight, C.BorderWidth);
  }
  M.WidthPx = width;
  M.WidthPercent = 0;
  M.BoxSizingKind = THtmlBoxSizingKind::mbxBorderBox;
}

// Completes the style B of the link A with the box of the table around or inside it. Without such
// a table B stays as it is. The steps depend on their order, since each works on the widths the
// one before has left.
void MergeButtonTableIntoStyle(const THtmlNode *A, THtmlResolvedStyle &B, THtmlLayoutBuildState &AState)
{
  if (!ButtonsIsElement(A))
    return;
  // 1. The link's button table and cell.
  const THtmlNode *table = EnclosingTable(A);
  const THtmlNode *cell = nullptr;
  // Takes the nearest cell above the link, and only when the enclosing table is small. A link
  // without one may instead wrap its button table.
  if (table && IsSmallButtonTable(table, AState))
    for (const THtmlNode *p = A->Parent; p && p != table && !cell; p = p->Parent)
      if (ButtonsTagIn(p, {u"td", u"th"}))
        cell = p;
  if (!cell && (!FindLinkWrappedButtonTable(A, table, cell, AState) || !cell))
    return;
  // 2. The cell completed with its table's box, sized by the table.
  const THtmlResolvedStyle ts = ButtonsResolve(table, ButtonsDefaultStyle(), AState);
  const THtmlResolvedStyle cs = ButtonsResolve(cell, ts, AState);
  const THtmlResolvedStyle own = ButtonsResolve(A, ButtonsDefaultStyle(), AState);
  THtmlResolvedStyle merged = MergeWrapperBoxIntoStyle(ts, cs);
  ApplyButtonTableWidth(ts, cs, merged);
  // 3. A different, outer button table takes over.
  const THtmlNode *outer = nullptr, *outerCell = nullptr;
  THtmlResolvedStyle ots, ocs;
  if (FindButtonTableCell(A, outer, outerCell, ots, ocs, AState) && outer != table) {
    // The outer cell comes first, then its table, and the inner box fills what both leave open.
    // The width now comes from the outer cell.
    merged = MergeWrapperBoxIntoStyle(merged, MergeWrapperBoxIntoStyle(ots, ocs));
    // An outer table without a width means that nothing around the button sizes it, so the
    // gathered width is dropped, and the link's too unless it sets one.
    if (ButtonsBlank(outer->Attr(u"width")) && ots.WidthPx <= 0 && ots.WidthPercent <= 0) {
      merged.WidthPx = merged.WidthPercent = 0;
      if (ButtonsNoIntrinsicWidth(own))
        B.WidthPx = B.WidthPercent = 0;
    }
  }
  // 4.-6. The link's own width rules.
  const bool ownWidth = own.WidthPx > 0 || own.WidthPercent > 0;
  // An inline-block link that is painted itself and has no width shrinks to its label; a width
  // taken over from the table would stretch it. Here a border on a single side is enough.
  const bool clearWidth = own.IsInlineBlock && !ownWidth &&
                          (own.BackgroundColor != 0 || !ButtonsBlank(own.BackgroundImageUrl) || own.BorderWidth > 0 ||
                           own.BorderRadius > 0 || own.HasShadow);
  // From here on B is the content: its own values win, and the merged table box fills the gaps. As
  // the merge leaves sizes alone, heights and widths follow separately.
  B = MergeWrapperBoxIntoStyle(merged, B);
  if (own.WidthPercent > 0) {
    B.WidthPx = 0;
    B.WidthPercent = own.WidthPercent;
    B.BoxSizingKind = THtmlBoxSizingKind::mbxBorderBox;
  }
  if (B.HeightPx <= 0)
    B.HeightPx = merged.HeightPx;
  if (B.MinHeightPx <= 0)
    B.MinHeightPx = merged.MinHeightPx;
  if (clearWidth) {
    B.WidthPx = B.WidthPercent = 0;
  } else if (!ownWidth && (merged.WidthPx > 0 || merged.WidthPercent > 0)) {
    // Reached only when the link sets no width of its own; one from the table or cell then becomes
    // the button's.
    B.WidthPx = merged.WidthPx;
    B.WidthPercent = merged.WidthPercent;
    B.BoxSizingKind = THtmlBoxSizingKind::mbxBorderBox;
  }
}

namespace {

// Steps 1 and 2: whether the element may be a button at all; a table that is none ends its try.
bool ButtonsGate(const THtmlNode *N, const THtmlResolvedStyle &S, THtmlLayoutBuildState &AState)
{
  // A link that is not inline-block and holds two or more text blocks is linked content and not a
  // label, so it is turned away.
  if (SameTextAscii(N->TagName, u"a") && !S.IsInlineBlock && CountTextBlockChildren(N, &AState) >= 2)
    return false;
  if (!SameTextAscii(N->TagName, u"table"))
    return true;
  if (S.Display == THtmlDisplayKind::mdButton || ButtonsLowerAttr(N, u"class").contains(QLatin1String("button")) ||
      IsSmallButtonTable(N, AState))
    return true;
  // A larger table gets a last chance: one link, no image, a single cell with a short label, and a
  // border, rounding or shadow on the table or the cell.
  const THtmlNode *cell = nullptr;
  if (CountDescendantTag(N, u"a", 8, &AState) != 1 || CountDescendantTag(N, u"img", 8, &AState) != 0 ||
      !FindSingleTableCell(N, cell) || !cell)
    return false;
  const THtmlResolvedStyle cs = ButtonsResolve(cell, S, AState);
  return ButtonsShortLabel(ButtonLabelOf(cell, cs, AState)) && (ButtonsEdgeChrome(S) || ButtonsEdgeChrome(cs));
}

// The width rule of a declared width: 1 auto, 0 another width, -1 none.
int ButtonsDeclaredAuto(const THtmlNode *N)
{
  const QString decl = ButtonsWidthDeclaration(N);
  if (decl.isEmpty())
    return -1;
  return AsciiLower(decl) == QLatin1String("auto") ? 1 : 0;
}

// Also looks at the raw style attribute, because the resolved display may hold another kind, such
// as button, while the markup still asks for inline-block.
bool ButtonsStyleSaysInlineBlock(const THtmlNode *N, const THtmlResolvedStyle &S)
{
  return S.IsInlineBlock || ButtonsLowerAttr(N, u"style").contains(QLatin1String("inline-block"));
}

// Step 3: an element displayed as a button.
void ButtonsFromDisplayButton(const THtmlNode *N, const THtmlResolvedStyle &S, const THtmlResolvedStyle &C,
                              THtmlButtonInfo &AOut, THtmlLayoutBuildState &AState)
{
  AOut.Label = ButtonLabelOf(N, S, AState);
  AOut.Href = TrimAscii(N->Attr(u"href"));
  AOut.Style = S;
  MergeButtonTableIntoStyle(N, AOut.Style, AState);
  const int declared = ButtonsDeclaredAuto(N);
  // A declared width decides alone: "auto" shrinks and anything else does not. Only without a
  // declaration do inline-block or a button table without a width make it shrink.
  AOut.AutoWidth = declared >= 0 ? declared == 1
                                 : (ButtonsStyleSaysInlineBlock(N, S) || ButtonHasNoExplicitWidth(N, AState));
  AdoptButtonTextStyle(N, C, AOut.Style, AState);
}

// Step 4: a link that is an anchor button.
void ButtonsFromAnchor(const THtmlNode *N, const THtmlResolvedStyle &S, const THtmlResolvedStyle &C, THtmlButtonInfo &AOut,
                       THtmlLayoutBuildState &AState)
{
  AOut.Label = ButtonLabelOf(N, S, AState);
  AOut.Href = TrimAscii(N->Attr(u"href"));
  const bool hasSurface = HasButtonSurface(S);
  // Marks a link that paints its own box, is inline-block and has no width: such a button may
  // shrink even inside a sized table.
  const bool shrinkable = hasSurface && S.IsInlineBlock && ButtonsNoIntrinsicWidth(S);
  AOut.Style = MergeWrapperBoxIntoStyle(C, S);
  MergeButtonTableIntoStyle(N, AOut.Style, AState);
  // A link with its own surface is the whole button, so its style replaces the merged one; the
  // boxes of context and table serve only a link without a surface.
  if (hasSurface)
    AOut.Style = S;
  const bool noWidth = ButtonHasNoExplicitWidth(N, AState);
  // 4.1 The declared width, else inline-block or no width on the button table.
  const int declared = ButtonsDeclaredAuto(N);
  bool autoWidth = declared >= 0 ? declared == 1 : (ButtonsStyleSaysInlineBlock(N, S) || noWidth);
  // 4.2 Nothing sizes the button: it sizes to its label.
  if (noWidth && ButtonsNoIntrinsicWidth(S)) {
    // The merged style may still hold a width from the context or the table, which would
    // contradict sizing to the label.
    AOut.Style.WidthPx = AOut.Style.WidthPercent = 0;
    autoWidth = true;
  }
  // 4.3 A sized button table keeps a link that cannot shrink at its width.
  if (autoWidth && !shrinkable && !noWidth && ButtonTableHasExplicitWidth(N, AState))
    autoWidth = false;
  // 4.4 A sized, painted context box is the button.
  if (autoWidth && !noWidth && (C.WidthPx > 0 || C.WidthPercent > 0) &&
      (C.BackgroundColor != 0 || !ButtonsBlank(C.BackgroundImageUrl) || C.BorderWidth > 0 || C.BorderRadius > 0 ||
       C.HasShadow))
    autoWidth = false;
  AOut.AutoWidth = autoWidth;
  // The box hints of the link's table.
  THtmlTableBoxHints hints;
  // Hints only fill what is still open. The width is skipped for a button that sizes to its label,
  // while the maximum widths and automatic margins apply to both kinds; a hint can add an
  // automatic margin but not remove one.
  if (ResolveTableBoxHints(N, C, hints, AState)) {
    THtmlResolvedStyle &B = AOut.Style;
    if (!autoWidth && B.WidthPx <= 0 && B.WidthPercent <= 0) {
      if (hints.WidthPx > 0)
        B.WidthPx = hints.WidthPx;
      else if (hints.WidthPercent > 0)
        B.WidthPercent = hints.WidthPercent;
    }
    if (B.MaxWidthPx <= 0 && hints.MaxWidthPx > 0)
      B.MaxWidthPx = hints.MaxWidthPx;
    if (B.MaxWidthPercent <= 0 && hints.MaxWidthPercent > 0)
      B.MaxWidthPercent = hints.MaxWidthPercent;
    B.MarginLeftAuto = B.MarginLeftAuto || hints.MarginLeftAuto;
    B.MarginRightAuto = B.MarginRightAuto || hints.MarginRightAuto;
  }
  // Comes after the boxes are settled, because it overwrites the text values and adds padding only
  // where none has been found.
  AdoptButtonTextStyle(N, C, AOut.Style, AState);
}

} // namespace

// AContext is the style of the node's parent, not of the node itself. On false the result is back
// at its defaults, with empty label and address.
bool ExtractButton(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlButtonInfo &AButton,
                   THtmlLayoutBuildState &AState)
{
  const auto reset = [&] {
    AButton.Label.clear();
    AButton.Href.clear();
    AButton.Style = ButtonsDefaultStyle();
    AButton.AutoWidth = false;
  };
  reset();
  if (!ANode)
    return false;
  // Each try is one element with the style of its parent; a try that is neither a button nor
  // rejected tries its children in order. Depth first with an explicit stack: every node of the
  // subtree is tried at most once, and the first button in document order wins.
  struct TTry {
    const THtmlNode *Node;
    THtmlSharedResolvedStyle Context;
    // True only for the node the caller asked about, which is exempt from the stricter test for
    // tables met on the way down.
    bool Top;
  };
  std::vector<TTry> stack{{ANode, std::make_shared<const THtmlResolvedStyle>(AContext), true}};
  while (!stack.empty()) {
    TTry t = std::move(stack.back());
    stack.pop_back();
    const THtmlNode *N = t.Node;
    if (!ButtonsIsElement(N))
      continue;
    THtmlSharedResolvedStyle own = ResolveHtmlNodeStyleShared(N, *t.Context, AState.Stylesheet);
    const THtmlResolvedStyle &S = *own;
    if (S.Display == THtmlDisplayKind::mdHidden)
      continue;
    // A child table is tried only when its class says button or it is a small button table.
    if (!t.Top && SameTextAscii(N->TagName, u"table") &&
        !ButtonsLowerAttr(N, u"class").contains(QLatin1String("button")) && !IsSmallButtonTable(N, AState))
      continue;
    // Ends this branch completely: the children of a turned-away element are not tried, while its
    // siblings still on the stack are.
    if (!ButtonsGate(N, S, AState))
      continue;
    reset();
    if (S.Display == THtmlDisplayKind::mdButton) {
      ButtonsFromDisplayButton(N, S, *t.Context, AButton, AState);
      return true;
    }
    if (IsAnchorButton(N, S, *t.Context, AState)) {
      ButtonsFromAnchor(N, S, *t.Context, AButton, AState);
      if (MailComponentLogEnabled())
        ButtonsLog(QStringLiteral("button: link %1 label \"%2\" auto width %3")
                       .arg(N->NodeId)
                       .arg(AButton.Label)
                       .arg(AButton.AutoWidth ? 1 : 0));
      return true;
    }
    // The children inherit from this element's resolved style, and the reverse order lets the
    // first child be tried next.
    for (int i = N->Children.Count() - 1; i >= 0; --i)
      if (ButtonsIsElement(N->Children[i]))
        stack.push_back(TTry{N->Children[i], own, false});
  }
  reset();
  return false;
}

} // namespace kivHtml
