#pragma once
// Block flow of a scene build: the current top, the floats still beside the flow, a pending
// bottom margin and whether the previous block lets margins collapse through it. Floats are
// cleared, added and pruned here; a band beside them where a block fits is searched, and the
// text exclusions for the inline layout are taken from them. Geometry is in float throughout.
//
// Each list keeps only floats still beside the flow (dropped once the flow passed their bottom)
// and drops a float fully covered by an earlier one that reaches at least as far into the flow,
// so a search stays near linear in the number of floats.
#include <QList>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/text/kivHtml.InlineLayout.h"

namespace kivHtml {

using THtmlFloatRects = QList<TRectF>;

struct THtmlBlockFlowContext {
  float TopPos = 0;
  float FloatBandTop = -1;     // -1: no floats
  float FloatBandBottom = -1;  // -1: no floats
  THtmlFloatRects LeftFloatRects;
  THtmlFloatRects RightFloatRects;
  float PendingBottomMargin = 0;
  bool PreviousCollapsible = false;
};

// The largest float, where a search starts from infinity.
constexpr float KHtmlFlowInfinity = 3.4028235e38f;

void InitBlockFlowContext(THtmlBlockFlowContext &AContext);
void RefreshFloatBand(THtmlBlockFlowContext &AContext);
void ApplyClear(THtmlClearKind AClear, float &ATop, float &ABandTop, THtmlFloatRects &ARightFloats,
                THtmlFloatRects &ALeftFloats, float &ABandBottom);
void AddFloat(THtmlFloatKind AFloat, const TRectF &ARect, float &ABandTop, THtmlFloatRects &ARightFloats,
              THtmlFloatRects &ALeftFloats, float &ABandBottom);
void DropFloatsAbove(THtmlFloatRects &ARects, float AY);
void PruneFloats(THtmlFloatRects &ARects, bool ALeftSide);
void SortRectsByTop(THtmlFloatRects &ARects);
void FloatExtent(float &ATop, float &ABottom, const THtmlFloatRects &ALeftFloats, const THtmlFloatRects &ARightFloats);
void BuildTextFlowExclusions(const THtmlFloatRects &ALeftFloats, const THtmlFloatRects &ARightFloats,
                             THtmlTextFlowExclusions &AExclusions, float ABandTop);
void FloatInsetsForBand(const THtmlBlockFlowContext &AContext, float &ALeft, float &ARight, float AWidth,
                        float AHeight, float ATop);
float NextFloatBoundary(const THtmlBlockFlowContext &AContext, float AY);
void FloatInsetsOverSpan(const THtmlBlockFlowContext &AContext, float &ALeft, float &ARight, float &ANextBoundary,
                         float AWidth, float AHeight, float ATop);
float NextFloatClearance(const THtmlBlockFlowContext &AContext, float AHeight, float ATop);
void FindFloatFreeBand(const THtmlBlockFlowContext &AContext, float &ATop, float &AWidth, float &ALeft,
                       float AMinWidth, float ABlockHeight, float AAvailableWidth);
float CollapseMargins(float AMarginA, float AMarginB);
bool IsMarginCollapsibleBlock(const THtmlLayoutBlock &ABlock);
bool BlockAvoidsFloats(const THtmlLayoutBlock &ABlock);
bool IsEmptyFlowBlock(const THtmlLayoutBlock &ABlock);
// Whether the block's border stands on that edge (a border without named edges stands on all).
bool BlockHasBorderEdge(const THtmlLayoutBlock &ABlock, THtmlBorderEdge AEdge);
// The border's width on one edge: the side's own width where the sides were stated one by one
// (a border on the left alone insets nothing at the top), else the uniform width on every edge
// the border stands on.
float HtmlBorderEdgeWidth(float AWidth, THtmlBorderEdges AEdges, const THtmlBorderSideWidths &ASides,
                          THtmlBorderEdge AEdge);
class IHtmlSceneViewer;
// A container whose nested scene starts with a collapsible margin takes it over as its own top margin.
void CollapseNestedLeadingMargin(THtmlLayoutBlock &ABlock, IHtmlSceneViewer *AViewer, float AAvailableWidth);

} // namespace kivHtml
