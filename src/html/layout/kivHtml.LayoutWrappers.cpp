/*
 * Recognises the wrapper elements of an HTML mail from tag, class and id names, the resolved style
 * and counts of descendants, and works out the style of a table collapsed into its cell. The
 * predicates answer for an element whose resolved style the caller supplies; the two matchers also
 * return the table's one cell and a style for it. MatchCollapsibleSingleCellTable relies on
 * GetInheritedContainerBackground to tell a coloured band from a wrapper, and on MergeWrapperStyle
 * for its result. IsBoxedContentContainer falls back on HasStructuredContent when an element has
 * no decoration. The build state supplies the stylesheet, is passed on to the probes and keeps the
 * inherited backgrounds already found.
 */
#include "html/layout/kivHtml.LayoutWrappers.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "html/css/kivHtml.CssCascade.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutContainers.h"
#include "html/layout/kivHtml.LayoutInlineBlock.h"
#include "html/layout/kivHtml.LayoutProbes.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/layout/kivHtml.LayoutStyleProbes.h"
#include "html/layout/kivHtml.LayoutTableClass.h"
#include "html/layout/kivHtml.LayoutTemplateWords.h"

namespace kivHtml {

namespace {

// Null counts as no element, so a condition that starts with this test may dereference the node
// after it.
bool WrappersIsElement(const THtmlNode *ANode) { return ANode && ANode->Kind == THtmlNodeKind::hnElement; }
THtmlCssStylesheet *WrappersSheet(THtmlLayoutBuildState *AState) { return AState ? AState->Stylesheet : nullptr; }
// Spaces are kept, so a caller has to search for "width:100%" and "width: 100%" separately.
QString WrappersStyleText(const THtmlNode *AElement) { return AsciiLower(AElement->Attr(u"style")); }
bool WrappersCentreValue(const THtmlNode *AElement) { return AElement && SameTextAscii(AElement->Attr(u"align"), u"center"); }
// Dereferences its argument untested; callers place it after WrappersIsElement in the same
// condition.
bool WrappersInheritMarked(const THtmlNode *AElement) { return SameTextAscii(AElement->Attr(u"data-htmlviewer-inherit"), u"1"); }
// Any non-empty value counts, whether or not it names a usable image or colour.
bool WrappersBackgroundAttr(const THtmlNode *AElement)
{
  return !AElement->Attr(u"background").isEmpty() || !AElement->Attr(u"bgcolor").isEmpty();
}

bool WrappersAnyPadding(const THtmlResolvedStyle &S)
{
  return S.PaddingLeft > 0 || S.PaddingTop > 0 || S.PaddingRight > 0 || S.PaddingBottom > 0;
}

// A background colour of 0 stands for no colour throughout these tests.
bool WrappersDecoratedByStyle(const THtmlResolvedStyle &S)
{
  return S.BackgroundColor != 0 || !TrimAscii(S.BackgroundImageUrl).isEmpty() || S.BorderWidth > 0 || S.BorderRadius > 0 ||
         S.HasShadow || WrappersAnyPadding(S);
}

// Decorated without counting a background colour.
bool WrappersBoxDecorated(const THtmlResolvedStyle &S)
{
  // The collapse test needs this form because it judges background colours by rules of its own.
  return S.BorderWidth > 0 || S.BorderRadius > 0 || S.HasShadow || WrappersAnyPadding(S) ||
         !TrimAscii(S.BackgroundImageUrl).isEmpty();
}

// The limit caps the count, so a caller's threshold has to stay below or at it as the test
// requires: `links <= 4` works with a limit of 6 but would hold for any element with a limit of 4.
int WrappersTag(const THtmlNode *E, QStringView ATag, int ALimit, THtmlLayoutBuildState *S)
{
  return CountDescendantTag(E, ATag, ALimit, S);
}

} // namespace

// There are two ways to yes: relative positioning with at least one child, or a section-like class
// or id backed by decoration, positioning, centring or a table.
bool IsMailSectionContainer(const THtmlNode *E, const THtmlResolvedStyle &S, THtmlLayoutBuildState *AState)
{
  if (!WrappersIsElement(E) || WrappersInheritMarked(E))
    return false;
  const QString cls = AsciiLower(E->Attr(u"class"));
  const bool named = ContainsAnyFragment(cls, MailSectionClassFragments()) || AsciiLower(E->Attr(u"id")).contains(u"section_");
  // Relative positioning is left out here because it is handled on its own below, without asking
  // for a name.
  const bool positioned = S.OverflowHidden || S.ZIndex != 0 || S.PositionKind == THtmlPositionKind::mpAbsolute ||
                          S.HasMaxHeightPx;
  // Has to stand before the test of `named`, or relatively positioned elements without a known
  // class or id would be turned away. A text node is enough as a child.
  if (S.PositionKind == THtmlPositionKind::mpRelative && E->Children.Count() > 0)
    return true;
  if (E->Children.Count() == 0 || !named)
    return false;
  if (WrappersDecoratedByStyle(S) || positioned)
    return true;
  // The attribute as written: " center" is no centre value here.
  if (SameTextAscii(E->Attributes.Value(u"align"), u"center"))
    return true;
  // The last chance for a named element with no visual sign: it is a table or holds one.
  return SameTextAscii(E->TagName, u"table") || ContainsTable(E, AState);
}

// Looks for strong signs first (a heading, list, table or button block), then for builder classes,
// and last for combinations of paragraphs, divisions, images and text length.
bool HasStructuredContent(const THtmlNode *E, THtmlLayoutBuildState *S)
{
  if (!WrappersIsElement(E))
    return false;
  // Without an element below every count is 0, and so is the answer. The counts are asked in
  // the order of the tests, each only when the answer is still open.
  bool below = false;
  for (int i = 0; i < E->Children.Count() && !below; ++i)
    below = E->Children[i]->Kind == THtmlNodeKind::hnElement;
  if (!below)
    return false;
  for (QStringView tag : {u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"})
    if (WrappersTag(E, tag, 4, S) > 0)
      return true;
  if (WrappersTag(E, u"ul", 4, S) > 0 || WrappersTag(E, u"ol", 4, S) > 0 || WrappersTag(E, u"li", 16, S) > 0 ||
      WrappersTag(E, u"table", 8, S) > 0 || CountClassIdContaining(E, QStringLiteral("buttonblock"), 8, S) > 0)
    return true;
  const int images = WrappersTag(E, u"img", 8, S);
  // The caps belong to the fragments by index, so the two lists must be kept in the same order.
  // The bound of 10 in the loop keeps a longer fragment list from reading past this array.
  static const int builderCaps[] = {24, 24, 16, 8, 12, 24, 24, 8, 12, 16};
  const QStringList &builderFragments = StructuredBuilderClassFragments();
  int builders = 0;
  for (int i = 0; i < builderFragments.size() && i < 10; ++i) {
    // The sum runs over all fragments tried so far, so one hit for each of two fragments gives 2
    // and settles it. With an image below, a single hit is enough.
    builders += CountClassIdContaining(E, builderFragments[i], builderCaps[i], S);
    if (builders >= 2 || (builders == 1 && images > 0))
      return true;
  }
  const int paragraphs = WrappersTag(E, u"p", 8, S) + WrappersTag(E, u"blockquote", 4, S);
  const int divisions = WrappersTag(E, u"div", 16, S) + WrappersTag(E, u"center", 8, S) + WrappersTag(E, u"section", 8, S) +
                        WrappersTag(E, u"article", 8, S);
  if (paragraphs >= 1 && divisions >= 1)
    return true;
  // The text is measured only once the tag and class tests have left the answer open.
  const int length = NodeTextLength(E, S);
  // Two divisions with 24 characters pass; with 23 they need an image as well, which the last test
  // covers.
  if (divisions > 1 && length > 23)
    return true;
  // An image needs company: a paragraph, a division, at least 24 characters or two line breaks.
  // The breaks are counted only if the rest fails.
  return images > 0 && (paragraphs > 0 || divisions > 0 || length > 23 || WrappersTag(E, u"br", 24, S) > 1);
}

// Collects decoration, sizing and descendant counts, then runs through a series of rejections in
// which the first match ends the test. What survives is judged by its direct text, media and
// alignment.
bool IsBoxedContentContainer(const THtmlNode *E, const THtmlResolvedStyle &S, THtmlLayoutBuildState *AState)
{
  if (!WrappersIsElement(E) || WrappersInheritMarked(E) ||
      !FastMatchText(E->TagName, {u"div", u"center", u"section", u"article"}))
    return false;
  // Only the style attribute is searched for inline-block, in both spellings; the display kind in
  // S is not consulted.
  const QString text = WrappersStyleText(E);
  if (text.contains(u"display:inline-block") || text.contains(u"display: inline-block"))
    return false;
  THtmlCssStylesheet *sheet = WrappersSheet(AState);
  // Wider than WrappersDecoratedByStyle: the bgcolor and background attributes count too, and so
  // does the mere word "border" or "padding" in the style attribute, whatever its value.
  const bool decorated = WrappersDecoratedByStyle(S) || WrappersBackgroundAttr(E) ||
                         DeclaresVisibleStyleValue(E, QStringLiteral("background-image")) ||
                         DeclaresVisibleStyleValue(E, QStringLiteral("background-color")) ||
                         DeclaresVisibleStyleValue(E, QStringLiteral("background")) || text.contains(u"border") ||
                         text.contains(u"padding");
  // Sizing alone makes no box; it only holds off some of the rejections below.
  const bool sized = S.WidthPx > 0 || S.WidthPercent > 0 || S.MinWidthPx > 0 || S.MinWidthPercent > 0 || S.MaxWidthPx > 0 ||
                     S.MaxWidthPercent > 0 || S.MarginLeftAuto || S.MarginRightAuto || text.contains(u"max-width") ||
                     text.contains(u"min-width") || text.contains(u"width") || text.contains(u"margin-left:auto") ||
                     text.contains(u"margin-right:auto");
  const bool singleTableChild = HasSingleVisibleTableChild(E, S, sheet);
  // At least one side margin must be positive and both must lie in 0 to 160. Margins of 20 and 0
  // pass; 20 and 161 do not, nor do 20 and -5.
  const bool inset = singleTableChild && (S.MarginLeft > 0 || S.MarginRight > 0) && S.MarginLeft >= 0 &&
                     S.MarginLeft <= 160 && S.MarginRight >= 0 && S.MarginRight <= 160;
  // Stricter than `sized`: a plain width is not enough. This flag lets a box keep a multi-column
  // or dense table inside it.
  const bool centredBox = S.MaxWidthPx > 0 || S.MaxWidthPercent > 0 || S.MarginLeftAuto || S.MarginRightAuto || inset ||
                          text.contains(u"max-width") || text.contains(u"margin-left:auto") ||
                          text.contains(u"margin-right:auto");
  // A decorated element skips the structure probe, which can walk the subtree many times.
  if (!decorated && !HasStructuredContent(E, AState))
    return false;
  const int elements = CountDescendantElements(E, 96, AState);
  const int divisions = WrappersTag(E, u"div", 24, AState) + WrappersTag(E, u"center", 12, AState) +
                        WrappersTag(E, u"section", 12, AState) + WrappersTag(E, u"article", 12, AState);
  const int tables = WrappersTag(E, u"table", 6, AState);
  const int rows = WrappersTag(E, u"tr", 32, AState);
  const int images = WrappersTag(E, u"img", 16, AState);
  const int links = WrappersTag(E, u"a", 8, AState);
  const int paragraphs = WrappersTag(E, u"p", 16, AState);
  const int classed = CountWithClassOrId(E, 8, AState);
  // Decoration around an image or table. It lifts several rejections below and also settles the
  // final test in favour of a box.
  const bool media = decorated && (images > 0 || tables > 0);
  const bool textChild = HasNonBlankTextChild(E);
  const int visibleElements = CountVisibleElementChildren(E, S, sheet);
  // Without a table, decoration or sizing, 32 elements or 10 divisions are too much content for
  // one box.
  if (tables == 0 && (elements >= 32 || divisions >= 10) && !decorated && !sized)
    return false;
  if (tables == 0 && classed >= 3 && divisions >= 2 && !decorated && !sized)
    return false;
  // Sizing does not help here: a plain element without tables needs two classed descendants, two
  // images or three links to go on.
  if (tables == 0 && !decorated && classed <= 1 && images <= 1 && links <= 2)
    return false;
  if (!decorated && !sized && tables <= 1 && paragraphs >= 3)
    return false;
  // An element around nothing but one table is no box of its own unless it is decorated or sets
  // the table in by its margins.
  if (singleTableChild && visibleElements == 1 && !textChild && !media && !inset)
    return false;
  if (HasCompactMultiColumnTable(E, AState) && !media && !centredBox)
    return false;
  // Dense table content, for instance 2 tables with 8 rows or 3 tables with 2 images, is not boxed
  // as a whole unless the element is decorated or a centred box.
  if (((tables >= 2 && rows >= 8) || (rows >= 10 && images >= 4) || (tables >= 3 && images >= 2)) && !media && !centredBox)
    return false;
  // Plain text without visible element children is refused even when decorated.
  if (visibleElements == 0 && textChild && tables == 0 && images == 0 && links <= 1 && !ContainsTable(E, AState))
    return false;
  // Covers more than alignment: a background colour or image also lets an element with loose text
  // through.
  const bool aligned = WrappersCentreValue(E) || S.TextAlign == THtmlTextAlign::mtaCenter ||
                       S.TextAlign == THtmlTextAlign::mtaJustify || !TrimAscii(S.BackgroundImageUrl).isEmpty() ||
                       S.BackgroundColor != 0 || S.MarginLeftAuto || S.MarginRightAuto ||
                       text.contains(u"text-align:center") || text.contains(u"text-align:justify") ||
                       text.contains(u"margin-left:auto") || text.contains(u"margin-right:auto");
  // Loose text directly in the element is the deciding point: without it the box is accepted, with
  // it media, alignment or a table is required.
  if (!textChild || media || aligned)
    return true;
  return ContainsTable(E, AState);
}

// Finds a table whose one cell can stand for it. On success ACellStyle is the cell's own style
// resolved against S; nothing of the table's box is merged in, unlike
// MatchCollapsibleSingleCellTable.
bool MatchSingleCellWrapperTable(const THtmlNode *E, const THtmlResolvedStyle &S, const THtmlNode *&ACell,
                                 THtmlResolvedStyle &ACellStyle, THtmlLayoutBuildState *AState)
{
  // Both results are reset before the first return, so a failed match leaves a null cell and the
  // default style.
  ACellStyle = DefaultResolvedStyle();
  ACell = nullptr;
  const THtmlNode *C = nullptr;
  // The display kind is tested, not the tag, so another element displayed as a table may match.
  // The order matters: FindSingleTableCell fills C, which the last probe reads.
  if (!WrappersIsElement(E) || S.Display != THtmlDisplayKind::mdTable || !FindSingleTableCell(E, C) ||
      HasCompactMultiColumnTable(E, AState) || HasCompactMultiColumnTable(C, AState))
    return false;
  const QString tableClass = AsciiLower(E->Attr(u"class"));
  if (tableClass.contains(u"button"))
    return false;
  // The shared pointer has to outlive `cs`, which refers to the object it holds.
  const THtmlSharedResolvedStyle csp = ResolveHtmlNodeStyleShared(C, S, WrappersSheet(AState));
  const THtmlResolvedStyle &cs = *csp;
  if (cs.Display == THtmlDisplayKind::mdHidden)
    return false;
  const QString cellClass = AsciiLower(C->Attr(u"class"));
  // One sign is enough: a table inside the cell, a known wrapper class on the table or cell, or a
  // table recognised as layout.
  const bool match = ContainsTable(C, AState) || tableClass.contains(u"stylingblock-content-wrapper") ||
                     cellClass.contains(u"stylingblock-content-wrapper") || cellClass.contains(u"responsive-td") ||
                     cellClass.contains(u"camarker-inner") || tableClass.contains(u"mj-column-per-") ||
                     tableClass.contains(u"mj-outlook-group-fix") || cellClass.contains(u"mj-column-per-") ||
                     cellClass.contains(u"mj-outlook-group-fix") || tableClass.contains(u"socialshare-wrapper") ||
                     IsLayoutTable(E, AState);
  if (!match)
    return false;
  ACell = C;
  ACellStyle = cs;
  return true;
}

// Matches a layout table that can be replaced by its one cell, with AMerged as the style of both.
// The tests go from structure through content and width to decoration, and the results are set
// only after the last of them.
bool MatchCollapsibleSingleCellTable(const THtmlNode *T, const THtmlResolvedStyle &S, const THtmlNode *&ACell,
                                     THtmlResolvedStyle &AMerged, THtmlLayoutBuildState *AState)
{
  AMerged = DefaultResolvedStyle();
  ACell = nullptr;
  const THtmlNode *C = nullptr;
  if (!WrappersIsElement(T) || !SameTextAscii(T->TagName, u"table") || !FindSingleTableCell(T, C) || !IsLayoutTable(T, AState))
    return false;
  const bool sole = IsSoleContentChain(T);
  const bool layoutish = HasCompactMultiColumnTable(T, AState) || HasCompactMultiColumnTable(C, AState);
  const bool builder = HasColumnBuilderClass(T, AState) || HasColumnBuilderClass(C, AState);
  // Refuses only a table that has siblings in its content chain, holds compact columns and carries
  // no column builder class; any one of these missing lets it go on.
  if (!(sole || !layoutish || builder))
    return false;
  if (AsciiLower(TrimAscii(T->Attr(u"class"))).contains(u"button"))
    return false;
  const THtmlSharedResolvedStyle csp = ResolveHtmlNodeStyleShared(C, S, WrappersSheet(AState));
  const THtmlResolvedStyle &cs = *csp;
  if (cs.Display == THtmlDisplayKind::mdHidden)
    return false;
  // Counted below the cell, so T itself is not among the tables.
  const int tables = WrappersTag(C, u"table", 8, AState);
  const int elements = CountDescendantElements(C, 260, AState);
  const int length = NodeTextLength(C, AState);
  const int images = WrappersTag(C, u"img", 4, AState) + WrappersTag(C, u"picture", 2, AState);
  const int links = WrappersTag(C, u"a", 6, AState);
  // An image cell with little else. An image inside a picture element may count twice, which does
  // no harm as only zero or not zero matters.
  const bool media = images >= 1 && tables == 0 && links <= 4 && length <= 64;
  // A row of links: 3 links, one nested table and 60 characters without an image qualify; 90
  // characters do not.
  const bool nav = images == 0 && links >= 1 && links <= 4 && tables >= 1 && tables <= 2 && length <= 80;
  const bool singleTable = sole && HasSingleVisibleTableContent(C, cs, WrappersSheet(AState));
  // Content with neither pattern can still pass by bulk: a nested table with 30 elements and 150
  // characters does, with 100 characters it does not.
  if (!((tables >= 1 || media) && (media || nav || singleTable || (elements >= 24 && length >= 120))))
    return false;
  const QString tableText = WrappersStyleText(T);
  const QString cellText = WrappersStyleText(C);
  // A height of 100% counts as full as well, given as an attribute or in the style.
  const bool full = S.WidthPercent >= 95 || T->Attr(u"width") == u"100%" || T->Attr(u"height") == u"100%" ||
                    tableText.contains(u"width:100%") || tableText.contains(u"width: 100%") ||
                    tableText.contains(u"height:100%") || tableText.contains(u"height: 100%");
  const bool sized = S.WidthPx > 0 || S.MaxWidthPx > 0 || cs.WidthPx > 0 || cs.MaxWidthPx > 0;
  const bool centred = WrappersCentreValue(T) || WrappersCentreValue(C) || S.MarginLeftAuto || S.MarginRightAuto ||
                       cs.MarginLeftAuto || cs.MarginRightAuto || cellText.contains(u"text-align:center") ||
                       cellText.contains(u"text-align: center");
  // A full table must also be centred. Image and link cells may have a pixel width instead of the
  // full one, but need the centring too.
  if (!((full && centred) || ((media || nav) && sized && centred)))
    return false;
  // A full-width coloured table on a page of another colour is a band, not a wrapper.
  if (sole && full && S.BackgroundColor != 0) {
    // Any colour but opaque white refuses the match. White passes if the surroundings are white or
    // have no colour (0); on a grey container it is refused.
    const TAlphaColor inherited = GetInheritedContainerBackground(T, AState);
    if (S.BackgroundColor != 0xFFFFFFFFu || (inherited != 0 && inherited != 0xFFFFFFFFu))
      return false;
  }
  // A visible box on either level would be lost or moved by merging the two. A coloured cell is
  // accepted only when the table is the sole content.
  if (WrappersBoxDecorated(S) || WrappersBoxDecorated(cs) || (cs.BackgroundColor != 0 && !sole))
    return false;
  MergeWrapperStyle(S, cs, AMerged);
  // Must follow the merge, which would replace an automatic alignment with the table's again.
  if (sole && !media)
    AMerged.TextAlign = THtmlTextAlign::mtaAuto;
  ACell = C;
  return true;
}

// Folds wrapper W and its child into one style, starting from a copy of the child. Each group of
// fields has its own rule: fill in, larger value, or, product or sum. AMerged is written at the
// very end, so it may be the same object as W or AChild.
void MergeWrapperStyle(const THtmlResolvedStyle &W, const THtmlResolvedStyle &AChild, THtmlResolvedStyle &AMerged)
{
  THtmlResolvedStyle M = AChild;
  // Taken from the wrapper where the child has none.
  if (M.FloatKind == THtmlFloatKind::mfNone)
    M.FloatKind = W.FloatKind;
  if (M.ClearKind == THtmlClearKind::mcNone)
    M.ClearKind = W.ClearKind;
  // Offsets and stacking level mean something only with their position kind, so they move
  // together. The child's own ZIndex is replaced in that case.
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
    M.ZIndex = W.ZIndex;
  }
  if (M.BackgroundColor == 0)
    M.BackgroundColor = W.BackgroundColor;
  if (!M.HasLinearGradient && W.HasLinearGradient) {
    M.HasLinearGradient = true;
    M.LinearGradientAngleDeg = W.LinearGradientAngleDeg;
    M.LinearGradientStops = W.LinearGradientStops;
  }
  // Size, repeat and position describe this one image; copying the address alone would draw the
  // wrapper's image with the child's geometry.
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
  // Colour, dashes and the values per side go with the width, so a border is never mixed from both
  // styles.
  if (M.BorderWidth <= 0 && W.BorderWidth > 0) {
    M.BorderWidth = W.BorderWidth;
    M.BorderColor = W.BorderColor;
    M.BorderDashed = W.BorderDashed;
    M.BorderEdges = W.BorderEdges;
    M.BorderSideWidths = W.BorderSideWidths;
    M.BorderSideColors = W.BorderSideColors;
  }
  if (M.TextAlign == THtmlTextAlign::mtaAuto)
    M.TextAlign = W.TextAlign;
  if (TrimAscii(M.FontFamily).isEmpty())
    M.FontFamily = W.FontFamily;
  if (M.FontSize <= 0)
    M.FontSize = W.FontSize;
  // Each field is decided alone, and 0 or less counts as unset. Paddings are not added: a child's
  // 10 over a wrapper's 5 stays 10, and a child's 0 becomes 5.
  for (auto field : {&THtmlResolvedStyle::MinWidthPx, &THtmlResolvedStyle::MinWidthPercent, &THtmlResolvedStyle::MaxWidthPx,
                     &THtmlResolvedStyle::MaxWidthPercent, &THtmlResolvedStyle::PaddingLeft, &THtmlResolvedStyle::PaddingTop,
                     &THtmlResolvedStyle::PaddingRight, &THtmlResolvedStyle::PaddingBottom})
    if (M.*field <= 0)
      M.*field = W.*field;
  // A width the child takes from its wrapper already holds the wrapper's padding and border.
  for (auto field : {&THtmlResolvedStyle::WidthPx, &THtmlResolvedStyle::WidthPercent})
    if (M.*field <= 0) {
      // The sizing kind changes only if the wrapper really had a width; otherwise the child keeps
      // its own.
      M.*field = W.*field;
      if (M.*field > 0)
        M.BoxSizingKind = THtmlBoxSizingKind::mbxBorderBox;
    }
  M.BorderRadius = std::max(M.BorderRadius, W.BorderRadius);
  // Or-ed.
  M.HasShadow = M.HasShadow || W.HasShadow;
  M.MarginLeftAuto = M.MarginLeftAuto || W.MarginLeftAuto;
  M.MarginRightAuto = M.MarginRightAuto || W.MarginRightAuto;
  M.OverflowHidden = M.OverflowHidden || W.OverflowHidden;
  M.VisibilityHidden = M.VisibilityHidden || W.VisibilityHidden;
  M.HasTransform = M.HasTransform || W.HasTransform;
  M.HasFilter = M.HasFilter || W.HasFilter;
  M.IsolationIsolate = M.IsolationIsolate || W.IsolationIsolate;
  // Here the wrapper wins: its clip replaces one the child may have, with units and values taken
  // as a whole.
  if (W.HasClipPathInset) {
    M.HasClipPathInset = true;
    M.ClipPathInsetTop = W.ClipPathInsetTop;
    M.ClipPathInsetRight = W.ClipPathInsetRight;
    M.ClipPathInsetBottom = W.ClipPathInsetBottom;
    M.ClipPathInsetLeft = W.ClipPathInsetLeft;
    M.ClipPathInsetTopIsPercent = W.ClipPathInsetTopIsPercent;
    M.ClipPathInsetRightIsPercent = W.ClipPathInsetRightIsPercent;
    M.ClipPathInsetBottomIsPercent = W.ClipPathInsetBottomIsPercent;
    M.ClipPathInsetLeftIsPercent = W.ClipPathInsetLeftIsPercent;
  }
  // Multiplied.
  M.Opacity *= W.Opacity;
  // Nested scales compound: 0.5 around 0.8 gives 0.4.
  M.TransformScaleX *= W.TransformScaleX;
  M.TransformScaleY *= W.TransformScaleY;
  M.FilterBrightness *= W.FilterBrightness;
  // Added.
  M.TransformTranslateX += W.TransformTranslateX;
  M.TransformTranslateY += W.TransformTranslateY;
  M.TransformRotationDeg += W.TransformRotationDeg;
  M.TransformSkewXDeg += W.TransformSkewXDeg;
  M.TransformSkewYDeg += W.TransformSkewYDeg;
  M.FilterBlurPx += W.FilterBlurPx;
  // Margins of both levels add up, so 10 around 20 becomes 30, and a negative margin takes away
  // from the other.
  M.MarginTop += W.MarginTop;
  M.MarginBottom += W.MarginBottom;
  M.MarginLeft += W.MarginLeft;
  M.MarginRight += W.MarginRight;
  // The sum is held within 0 to 1: 0.7 and 0.6 give 1.
  M.FilterGrayscale = std::clamp(M.FilterGrayscale + W.FilterGrayscale, 0.0f, 1.0f);
  // The wrapper's origin: the merged box is the wrapper's.
  M.TransformOriginX = W.TransformOriginX;
  M.TransformOriginY = W.TransformOriginY;
  M.TransformOriginXIsPercent = W.TransformOriginXIsPercent;
  M.TransformOriginYIsPercent = W.TransformOriginYIsPercent;
  AMerged = std::move(M);
}

// Returns the background colour that ANode's ancestors leave behind it, or 0 for none; ANode's own
// colour is not looked at. It climbs to the nearest ancestor with a stored result, then resolves
// styles back down, as each needs its parent's.
TAlphaColor GetInheritedContainerBackground(const THtmlNode *ANode, THtmlLayoutBuildState *AState)
{
  if (!ANode)
    return 0;
  using TEntry = THtmlLayoutBuildState::TContainerBackground;
  THtmlLayoutNodeMemo *memo = AState ? &AState->ProbeNodes : nullptr;
  // The element ancestors up to the first one already resolved in this run (with their numbers).
  std::vector<std::pair<const THtmlNode *, int32_t>> chain;
  TEntry known;
  for (const THtmlNode *a = ANode->Parent; a; a = a->Parent) {
    if (!WrappersIsElement(a))
      continue;
    // Without a build state the number is -1; it is never used as an index then, because the slots
    // are touched only with a memo.
    const int32_t i = memo ? memo->Number(a) : -1;
    // A stored entry already includes that ancestor's own background, so it is the starting point
    // for its children and not part of the chain.
    if (memo && memo->Known(THtmlProbeFlag::ContainerBackground, i)) {
      known = memo->Slot(AState->ContainerBackgrounds, i);
      break;
    }
    chain.emplace_back(a, i);
  }
  std::shared_ptr<const THtmlResolvedStyle> parentStyle = known.Style;
  TAlphaColor inherited = known.Inherited;
  // The chain was gathered from the inside out; walking it backwards resolves each parent before
  // its child.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const THtmlNode *a = it->first;
    // The shared form: equal styles down a long chain of wrappers are one object in the memo.
    std::shared_ptr<const THtmlResolvedStyle> style =
        ResolveHtmlNodeStyleShared(a, parentStyle ? *parentStyle : DefaultResolvedStyle(), WrappersSheet(AState));
    // Other tags, such as span, leave the inherited colour unchanged. A coloured container with
    // rounded corners sets it to 0: inside a grey div of radius 8 on a white body the result is 0
    // until a deeper container sets a colour.
    if (style->BackgroundColor != 0 &&
        FastMatchText(AsciiLower(a->TagName), {u"body", u"center", u"section", u"article", u"div", u"table", u"tbody",
                                               u"thead", u"tfoot", u"tr", u"td", u"th"}))
      inherited = style->BorderRadius > 0 ? 0 : style->BackgroundColor;
    parentStyle = style;
    if (memo) {
      // Every ancestor on the way is stored, so a later query from a sibling or a deeper node
      // stops at the first of them. The slot is filled before the flag that declares it valid.
      memo->Slot(AState->ContainerBackgrounds, it->second) = TEntry{parentStyle, inherited};
      memo->Set(THtmlProbeFlag::ContainerBackground, it->second, true);
    }
  }
  return inherited;
}

// Tells whether an element around a table contributes nothing visible or measurable itself. Loose
// text or a missing table rules it out at once.
bool IsTransparentTableWrapper(const THtmlNode *E, const THtmlResolvedStyle &S, THtmlLayoutBuildState *AState)
{
  if (!WrappersIsElement(E) || !FastMatchText(E->TagName, {u"center", u"div", u"section", u"article"}))
    return false;
  if (HasNonBlankTextChild(E) || !ContainsTable(E, AState))
    return false;
  // An exception to the style test below: a div displayed as a table or cell, with at most one
  // element child and a grid class, is transparent even with a background, padding or width of its
  // own.
  if (SameTextAscii(E->TagName, u"div") &&
      (S.Display == THtmlDisplayKind::mdTable || S.Display == THtmlDisplayKind::mdTableCell) && CountElementChildren(E) <= 1) {
    const QString cls = AsciiLower(E->Attributes.Value(u"class"));
    if (cls.contains(u"u-row") || cls.contains(u"u-col") || cls.contains(u"column") || cls.contains(u"container"))
      return true;
  }
  // One positive size, margin or padding, or one decoration, is enough to say no. Negative margins
  // do not count against the element.
  return S.BackgroundColor == 0 && TrimAscii(S.BackgroundImageUrl).isEmpty() && S.BorderWidth <= 0 && S.BorderRadius <= 0 &&
         !S.HasShadow && !S.OverflowHidden && S.ZIndex == 0 && !WrappersAnyPadding(S) && S.MarginTop <= 0 &&
         S.MarginBottom <= 0 && S.MarginLeft <= 0 && S.MarginRight <= 0 && S.WidthPx <= 0 && S.WidthPercent <= 0 &&
         S.MinWidthPx <= 0 && S.MinWidthPercent <= 0 && S.MaxWidthPx <= 0 && S.MaxWidthPercent <= 0 && !S.HasMaxHeightPx;
}

} // namespace kivHtml
