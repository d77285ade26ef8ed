/*
 * Tracks the floats beside a block flow and answers where the next block fits and how its margins
 * combine. Changes to the two float lists follow one order: drop what the flow has passed, prune
 * what is covered, then recompute the vertical band. The searches leave the lists alone and step
 * downwards from one float edge to the next until enough width is free. Separate predicates sort
 * blocks by whether their margins collapse, whether they keep clear of floats and whether they are
 * empty. A container can also take over the leading margin of its nested scene.
 */
#include "html/scene/kivHtml.SceneFlow.h"

#include <algorithm>
#include <cmath>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.SceneNestedStyle.h"

namespace kivHtml {

namespace {

// Touching edges do not overlap: a float ending at 100 leaves a band that starts at 100 free.
bool FlowOverlapsBand(const TRectF &ARect, float AY, float AHeight) { return ARect.Bottom > AY && ARect.Top < AY + AHeight; }

// The top belongs to the float and the bottom does not, so a search that steps to a float's bottom
// has left it.
bool FlowContains(const TRectF &ARect, float AY) { return ARect.Top <= AY && AY < ARect.Bottom; }

bool FlowIsTextKind(THtmlLayoutBlockKind AKind)
{
  return AKind == THtmlLayoutBlockKind::mlbParagraph || AKind == THtmlLayoutBlockKind::mlbHeading ||
         AKind == THtmlLayoutBlockKind::mlbQuote || AKind == THtmlLayoutBlockKind::mlbPreformatted ||
         AKind == THtmlLayoutBlockKind::mlbListItem;
}

// Borders are not considered here; IsEmptyFlowBlock tests them itself.
bool FlowHasPaint(const THtmlLayoutBlock &ABlock)
{
  return ABlock.BackgroundColor != 0 || !TrimAscii(ABlock.BackgroundImageUrl).isEmpty() || ABlock.HasLinearGradient ||
         ABlock.HasShadow;
}

template <typename F> void FlowForEachFloat(const THtmlBlockFlowContext &AContext, F &&AVisit)
{
  for (const TRectF &r : AContext.LeftFloatRects)
    AVisit(r);
  for (const TRectF &r : AContext.RightFloatRects)
    AVisit(r);
}

} // namespace

void InitBlockFlowContext(THtmlBlockFlowContext &AContext) { AContext = THtmlBlockFlowContext(); }

// Works from TopPos, so it has to run after the flow position has moved for the band to be
// current.
void RefreshFloatBand(THtmlBlockFlowContext &AContext)
{
  DropFloatsAbove(AContext.LeftFloatRects, AContext.TopPos);
  DropFloatsAbove(AContext.RightFloatRects, AContext.TopPos);
  PruneFloats(AContext.LeftFloatRects, true);
  PruneFloats(AContext.RightFloatRects, false);
  FloatExtent(AContext.FloatBandTop, AContext.FloatBandBottom, AContext.LeftFloatRects, AContext.RightFloatRects);
}

// Takes the right list before the left, unlike FloatExtent. Both have the same type, so swapped
// arguments would still compile.
void ApplyClear(THtmlClearKind AClear, float &ATop, float &ABandTop, THtmlFloatRects &ARightFloats,
                THtmlFloatRects &ALeftFloats, float &ABandBottom)
{
  if (AClear == THtmlClearKind::mcNone)
    return;
  if (AClear == THtmlClearKind::mcLeft || AClear == THtmlClearKind::mcBoth) {
    // Leaves a gap of 2 under the float: a bottom of 100 moves a top of 40 to 102. A top already
    // further down stays.
    for (const TRectF &r : ALeftFloats)
      ATop = std::max(ATop, r.Bottom + 2);
    ALeftFloats.clear();
  }
  if (AClear == THtmlClearKind::mcRight || AClear == THtmlClearKind::mcBoth) {
    for (const TRectF &r : ARightFloats)
      ATop = std::max(ATop, r.Bottom + 2);
    ARightFloats.clear();
  }
  // Clearing one side may have moved the top past floats on the other side, so both lists are
  // trimmed again.
  DropFloatsAbove(ALeftFloats, ATop);
  DropFloatsAbove(ARightFloats, ATop);
  PruneFloats(ALeftFloats, true);
  PruneFloats(ARightFloats, false);
  FloatExtent(ABandTop, ABandBottom, ALeftFloats, ARightFloats);
}

// Treats the new float's top as the flow position: floats that end at or above it are dropped from
// both sides before it is added.
void AddFloat(THtmlFloatKind AFloat, const TRectF &ARect, float &ABandTop, THtmlFloatRects &ARightFloats,
              THtmlFloatRects &ALeftFloats, float &ABandBottom)
{
  DropFloatsAbove(ALeftFloats, ARect.Top);
  DropFloatsAbove(ARightFloats, ARect.Top);
  if (AFloat == THtmlFloatKind::mfLeft)
    ALeftFloats.append(ARect);
  else if (AFloat == THtmlFloatKind::mfRight)
    ARightFloats.append(ARect);
  PruneFloats(ALeftFloats, true);
  PruneFloats(ARightFloats, false);
  FloatExtent(ABandTop, ABandBottom, ALeftFloats, ARightFloats);
  // FloatExtent answers -1 for two empty lists, which happens here when AFloat names neither side.
  // The band then becomes that of ARect alone.
  if (ABandTop < 0)
    ABandTop = ARect.Top;
  ABandBottom = std::max(ABandBottom, ARect.Bottom);
}

// A float that ends exactly at AY is dropped as well.
void DropFloatsAbove(THtmlFloatRects &ARects, float AY)
{
  ARects.removeIf([AY](const TRectF &r) { return !(r.Bottom > AY); });
}

void SortRectsByTop(THtmlFloatRects &ARects)
{
  // An exchange sort, ascending by top, then by bottom. The lists are pruned and short; its
  // order of equal rectangles decides which of two equal-height floats pruning keeps.
  const auto before = [](const TRectF &a, const TRectF &b) {
    return a.Top < b.Top || (a.Top == b.Top && a.Bottom < b.Bottom);
  };
  for (qsizetype i = 0; i < ARects.size(); ++i)
    for (qsizetype j = i + 1; j < ARects.size(); ++j)
      if (before(ARects[j], ARects[i]))
        std::swap(ARects[i], ARects[j]);
}

// Removes floats that cannot narrow the flow any further. Of left floats spanning 0 to 100 with
// right edge 200 and 10 to 50 with right edge 150, the second goes; with right edge 250 it would
// stay.
void PruneFloats(THtmlFloatRects &ARects, bool ALeftSide)
{
  if (ARects.size() <= 1)
    return;
  // Covering is tested only against floats already kept, so a float that starts higher has to come
  // first.
  SortRectsByTop(ARects);
  THtmlFloatRects kept;
  kept.reserve(ARects.size());
  for (const TRectF &r : ARects) {
    bool covered = false;
    for (const TRectF &k : kept) {
      if (k.Top <= r.Top && k.Bottom >= r.Bottom && (ALeftSide ? k.Right >= r.Right : k.Left <= r.Left)) {
        covered = true;
        break;
      }
    }
    if (!covered)
      kept.append(r);
  }
  SortRectsByTop(kept);
  ARects = kept;
}

// Gives one span over both sides, gaps included: floats at 0 to 50 and 200 to 300 yield 0 to 300.
void FloatExtent(float &ATop, float &ABottom, const THtmlFloatRects &ALeftFloats, const THtmlFloatRects &ARightFloats)
{
  if (ALeftFloats.isEmpty() && ARightFloats.isEmpty()) {
    ATop = -1;
    ABottom = -1;
    return;
  }
  ATop = KHtmlFlowInfinity;
  ABottom = -KHtmlFlowInfinity;
  for (const THtmlFloatRects *list : {&ALeftFloats, &ARightFloats})
    for (const TRectF &r : *list) {
      ATop = std::min(ATop, r.Top);
      ABottom = std::max(ABottom, r.Bottom);
    }
}

void BuildTextFlowExclusions(const THtmlFloatRects &ALeftFloats, const THtmlFloatRects &ARightFloats,
                             THtmlTextFlowExclusions &AExclusions, float ABandTop)
{
  AExclusions = THtmlTextFlowExclusions();
  // A negative band top means no floats, and the exclusions then stay empty.
  if (ABandTop < 0)
    return;
  AExclusions.LeftRects = ALeftFloats;
  AExclusions.RightRects = ARightFloats;
}

// Both results are x positions measured from the flow's left edge, not amounts taken off. In a
// width of 600, a left float ending at 200 and a right float starting at 450 give 200 and 450.
void FloatInsetsForBand(const THtmlBlockFlowContext &AContext, float &ALeft, float &ARight, float AWidth,
                        float AHeight, float ATop)
{
  ALeft = 0;
  ARight = AWidth;
  for (const TRectF &r : AContext.LeftFloatRects)
    if (FlowOverlapsBand(r, ATop, AHeight))
      ALeft = std::max(ALeft, r.Right);
  for (const TRectF &r : AContext.RightFloatRects)
    if (FlowOverlapsBand(r, ATop, AHeight))
      ARight = std::min(ARight, r.Left);
  // Floats that meet or cross leave a width of 0, never a negative one.
  if (ARight < ALeft)
    ARight = ALeft;
}

// Finds the next height at which the set of floats beside the flow can change. For one float at 50
// to 150, a start of 0 gives 50 and a start of 50 gives 150. From 150 on AY itself comes back,
// which callers read as no further edge.
float NextFloatBoundary(const THtmlBlockFlowContext &AContext, float AY)
{
  float best = KHtmlFlowInfinity;
  bool any = false;
  FlowForEachFloat(AContext, [&](const TRectF &r) {
    if (FlowContains(r, AY)) {
      best = std::min(best, r.Bottom);
      any = true;
    } else if (r.Top > AY) {
      best = std::min(best, r.Top);
      any = true;
    }
  });
  return any ? best : AY;
}

// Narrows to the tightest left and right over the whole height, even if they occur at different
// heights. A left float to x 200 at 0 to 40 and a right float from x 300 at 60 to 90 leave 200 to
// 300 for a block 100 high.
void FloatInsetsOverSpan(const THtmlBlockFlowContext &AContext, float &ALeft, float &ARight, float &ANextBoundary,
                         float AWidth, float AHeight, float ATop)
{
  ALeft = 0;
  ARight = AWidth;
  ANextBoundary = NextFloatBoundary(AContext, ATop);
  // A band of height 0 would miss a float that starts exactly at ATop, so at least 1 is tested.
  if (AHeight <= 1) {
    FloatInsetsForBand(AContext, ALeft, ARight, AWidth, 1, ATop);
    return;
  }
  const float end = ATop + AHeight;
  float y = ATop;
  while (y < end) {
    const float boundary = NextFloatBoundary(AContext, y);
    // No edge below y means nothing changes any more, and the rest of the span is one segment.
    const float segmentEnd = boundary > y ? std::min(boundary, end) : end;
    const float segmentHeight = std::max(segmentEnd - y, 1.0f);
    float l = 0, r = AWidth;
    FloatInsetsForBand(AContext, l, r, AWidth, segmentHeight, y);
    ALeft = std::max(ALeft, l);
    ARight = std::min(ARight, r);
    // Stops when no width is left, and also when y cannot advance, which would otherwise loop
    // forever.
    if (ALeft >= ARight || !(segmentEnd > y))
      break;
    y = segmentEnd;
  }
}

// Gives the first bottom among the floats that touch the band, since width can only be regained
// there. Without such a float it falls back to the next edge.
float NextFloatClearance(const THtmlBlockFlowContext &AContext, float AHeight, float ATop)
{
  float best = KHtmlFlowInfinity;
  bool any = false;
  FlowForEachFloat(AContext, [&](const TRectF &r) {
    if (FlowOverlapsBand(r, ATop, AHeight)) {
      best = std::min(best, r.Bottom);
      any = true;
    }
  });
  return any ? best : NextFloatBoundary(AContext, ATop);
}

// Moves ATop down until AMinWidth fits over the whole block height. Width 600, a left float to x
// 400 at 0 to 100 and a minimum of 300: at 0 only 200 is free, so ATop becomes 102, where all 600
// are.
void FindFloatFreeBand(const THtmlBlockFlowContext &AContext, float &ATop, float &AWidth, float &ALeft,
                       float AMinWidth, float ABlockHeight, float AAvailableWidth)
{
  ALeft = 0;
  AWidth = AAvailableWidth;
  if (AContext.LeftFloatRects.isEmpty() && AContext.RightFloatRects.isEmpty())
    return;
  while (true) {
    float l = 0, r = AAvailableWidth, next = ATop;
    FloatInsetsOverSpan(AContext, l, r, next, AAvailableWidth, ABlockHeight, ATop);
    AWidth = std::max(r - l, 0.0f);
    if (AWidth >= AMinWidth) {
      ALeft = l;
      return;
    }
    // Each round must move strictly down or end. Past the last float neither search finds an edge,
    // so a minimum wider than the available width ends in the branch below.
    const float n = std::max(NextFloatClearance(AContext, ABlockHeight, ATop), next);
    if (!(n > ATop)) {
      // Nothing further down frees the band: the block overlaps the floats.
      ALeft = 0;
      AWidth = AAvailableWidth;
      return;
    }
    ATop = n + 2;
  }
}

// Margins of 20 and 12 give 20, -5 and -8 give -8, and 20 and -5 give 15.
float CollapseMargins(float AMarginA, float AMarginB)
{
  if (AMarginA >= 0 && AMarginB >= 0)
    return std::max(AMarginA, AMarginB);
  if (AMarginA <= 0 && AMarginB <= 0)
    return std::min(AMarginA, AMarginB);
  return AMarginA + AMarginB;
}

// Adjoining margins of siblings collapse whatever the boxes hold: a background, a border, paddings,
// a stated height or a clip stop only the margins of a box's content from meeting the box's own
// (and the margins of an empty box from meeting each other, IsEmptyFlowBlock). Treating a
// padded or painted box as never collapsing put the gap of both margins around every such box.
// Tables, rules and images shown as blocks collapse theirs too, as in browsers and as the layout
// kernel places them (both margins were added around them); an image or a button that stands in
// a line keeps its margins inside the line.
bool IsMarginCollapsibleBlock(const THtmlLayoutBlock &ABlock)
{
  using K = THtmlLayoutBlockKind;
  const bool blockBox = FlowIsTextKind(ABlock.Kind) || ABlock.Kind == K::mlbContainer || ABlock.Kind == K::mlbTableRow ||
                        ABlock.Kind == K::mlbRule || (ABlock.Kind == K::mlbImage && ABlock.ReplacedIsBlock);
  // A block with a clear setting is excluded whether or not there is a float for it to clear.
  return blockBox && ABlock.FloatKind == THtmlFloatKind::mfNone && ABlock.ClearKind == THtmlClearKind::mcNone;
}

bool BlockAvoidsFloats(const THtmlLayoutBlock &ABlock)
{
  if (ABlock.FloatKind != THtmlFloatKind::mfNone)
    return false;
  switch (ABlock.Kind) {
  case THtmlLayoutBlockKind::mlbTableRow:
  case THtmlLayoutBlockKind::mlbImage:
  case THtmlLayoutBlockKind::mlbRule:
  case THtmlLayoutBlockKind::mlbButton:
  case THtmlLayoutBlockKind::mlbContainer:
    return true;
  default:
    break;
  }
  // Text blocks get here. Without a width, an auto margin or hidden overflow they answer false, so
  // that their lines can run beside the floats instead of the whole box moving.
  return ABlock.OverflowHidden || ABlock.MarginLeftAuto || ABlock.MarginRightAuto || ABlock.WidthPx > 0 ||
         ABlock.WidthPercent > 0 || ABlock.MinWidthPx > 0 || ABlock.MinWidthPercent > 0 || ABlock.MaxWidthPx > 0 ||
         ABlock.MaxWidthPercent > 0;
}

bool IsEmptyFlowBlock(const THtmlLayoutBlock &ABlock)
{
  // Tables, rules and block images may collapse margins with their neighbours but are never empty.
  if (!(FlowIsTextKind(ABlock.Kind) || ABlock.Kind == THtmlLayoutBlockKind::mlbContainer))
    return false;
  if (!IsMarginCollapsibleBlock(ABlock) || ABlock.PositionKind != THtmlPositionKind::mpStatic)
    return false;
  // Its own top and bottom margins meet only through a box with nothing between them.
  if (ABlock.BorderWidth > 0 || ABlock.PaddingTop > 0 || ABlock.PaddingBottom > 0 || ABlock.OverflowHidden)
    return false;
  if (!ABlock.MetaText.isEmpty() || !ABlock.NestedHtml.isEmpty() || !ABlock.CellItems.isEmpty() ||
      !ABlock.Cells.isEmpty())
    return false;
  if (ABlock.HeightPx > 0 || ABlock.MinHeightPx > 0 || ABlock.PaddingLeft > 0 || ABlock.PaddingRight > 0 ||
      FlowHasPaint(ABlock))
    return false;
  // A block without runs passes this loop and counts as empty.
  for (const THtmlLayoutRun &run : ABlock.Runs) {
    if (run.Kind != THtmlLayoutRunKind::mlrText || run.IsStructuralBreak || run.IsTabStop || run.IsEditorPlaceholder)
      return false;
    // The space the layout walk puts into an empty box that carries margins (no source text of
    // its own) leaves the box empty: its margins collapse through it as in browsers (they were
    // added on both sides of it).
    if (run.PreserveWhitespace && !run.Text.isEmpty() &&
        (run.SourceTextLength > 0 || !TrimAscii(QStringView(run.Text)).isEmpty()))
      return false;
    if (!TrimAscii(QStringView(run.Text)).isEmpty())
      return false;
  }
  return true;
}

bool BlockHasBorderEdge(const THtmlLayoutBlock &ABlock, THtmlBorderEdge AEdge)
{
  return ABlock.BorderWidth > 0.01f && (ABlock.BorderEdges == 0 || (ABlock.BorderEdges & HtmlBorderEdgeBit(AEdge)) != 0);
}

float HtmlBorderEdgeWidth(float AWidth, THtmlBorderEdges AEdges, const THtmlBorderSideWidths &ASides,
                          THtmlBorderEdge AEdge)
{
  if (!(AWidth > 0) || (AEdges != 0 && (AEdges & HtmlBorderEdgeBit(AEdge)) == 0))
    return 0;
  // Sides of 0, 0, 0 and 3 give 3 on the last edge and 0 on the others. If all sides are 0, AWidth
  // applies to every edge the border stands on.
  const float side = ASides[size_t(AEdge)];
  if (side > 0 && std::isfinite(side))
    return side;
  for (const float s : ASides)
    if (s > 0)
      return 0;  // the sides were stated one by one and this one has none
  return AWidth;
}

void CollapseNestedLeadingMargin(THtmlLayoutBlock &ABlock, IHtmlSceneViewer *AViewer, float AAvailableWidth)
{
  // Top padding or a top border would stand between the two margins, so either one keeps them
  // apart.
  if (ABlock.Kind != THtmlLayoutBlockKind::mlbContainer || ABlock.TableIsPresentation || ABlock.IsFlexContainer ||
      ABlock.IsGridContainer || ABlock.FloatKind != THtmlFloatKind::mfNone ||
      ABlock.PositionKind == THtmlPositionKind::mpAbsolute || ABlock.OverflowHidden || ABlock.PaddingTop > 0.01f)
    return;
  if (BlockHasBorderEdge(ABlock, THtmlBorderEdge::hbeTop))
    return;
  const QString html = BuildBlockInheritedNestedHtml(ABlock);
  if (TrimAscii(QStringView(html)).isEmpty())
    return;
  // Available 600, margins 10 and 10, paddings 20 and 20 and a border of 1 make a chrome of 42 and
  // a width of 538 for the nested scene.
  const float chrome = ABlock.PaddingLeft + ABlock.PaddingRight + 2 * ABlock.BorderWidth;
  float w = std::max(AAvailableWidth - ABlock.MarginLeft - ABlock.MarginRight - chrome, 24.0f);
  if (ABlock.MaxWidthPx > 0)
    w = std::min(w, std::max(ABlock.MaxWidthPx - chrome, 24.0f));
  const THtmlSceneCacheEntryPtr entry = GetNestedSceneEntry(html, AViewer, w);
  const float m = entry->LeadingCollapsibleMargin;
  if (m != 0) {
    // Meant to run once per block: margins of opposite sign add up, so 20 with a nested -5 gives
    // 15, and a second call would give 10.
    ABlock.MarginTop = CollapseMargins(m, ABlock.MarginTop);
    ABlock.NestedLeadingMarginAdjustment = -m;
  }
}

} // namespace kivHtml
