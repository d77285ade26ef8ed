// Block flow: floats, bands beside them and margin collapsing.
#include <gtest/gtest.h>

#include "html/scene/kivHtml.SceneFlow.h"

using namespace kivHtml;

namespace {

TRectF R(float l, float t, float r, float b) { return TRectF{l, t, r, b}; }

} // namespace

TEST(SceneFlowMargins, CollapseTable)
{
  struct TCase {
    float A, B, Expected;
  } cases[] = {{20, 10, 20}, {-5, -15, -15}, {20, -5, 15}, {-5, 20, 15}, {0, -3, -3}, {0, 0, 0}};
  for (const TCase &c : cases)
    EXPECT_FLOAT_EQ(CollapseMargins(c.A, c.B), c.Expected) << c.A << " " << c.B;
}

TEST(SceneFlowFloats, ClearAddPruneAndExtent)
{
  float top = 10, bandTop = -1, bandBottom = -1;
  THtmlFloatRects left, right;
  FloatExtent(bandTop, bandBottom, left, right);
  EXPECT_EQ(bandTop, -1);
  EXPECT_EQ(bandBottom, -1);

  AddFloat(THtmlFloatKind::mfLeft, R(0, 0, 100, 100), bandTop, right, left, bandBottom);
  AddFloat(THtmlFloatKind::mfRight, R(400, 0, 500, 140), bandTop, right, left, bandBottom);
  EXPECT_EQ(bandTop, 0);
  EXPECT_EQ(bandBottom, 140);
  ApplyClear(THtmlClearKind::mcBoth, top, bandTop, right, left, bandBottom);
  EXPECT_FLOAT_EQ(top, 142);
  EXPECT_TRUE(left.isEmpty() && right.isEmpty());
  EXPECT_EQ(bandTop, -1);

  // Clearing one side leaves the other side's floats that still reach below the new top.
  left = {R(0, 0, 100, 50)};
  right = {R(400, 0, 500, 200)};
  top = 0;
  ApplyClear(THtmlClearKind::mcLeft, top, bandTop, right, left, bandBottom);
  EXPECT_FLOAT_EQ(top, 52);
  EXPECT_EQ(right.size(), 1);
  EXPECT_EQ(bandTop, 0);
  EXPECT_EQ(bandBottom, 200);

  // A left float covered by an earlier, wider and taller one goes; one reaching further stays.
  THtmlFloatRects l = {R(0, 0, 200, 300), R(0, 10, 150, 100), R(0, 20, 250, 60)};
  PruneFloats(l, true);
  ASSERT_EQ(l.size(), 2);
  EXPECT_EQ(l[0], R(0, 0, 200, 300));
  EXPECT_EQ(l[1], R(0, 20, 250, 60));
  THtmlFloatRects r = {R(300, 0, 500, 300), R(350, 10, 500, 100), R(250, 20, 500, 60)};
  PruneFloats(r, false);
  ASSERT_EQ(r.size(), 2);
  EXPECT_EQ(r[1], R(250, 20, 500, 60));

  // Adding below drops the floats the new one starts under.
  left = {R(0, 0, 100, 50)};
  right.clear();
  AddFloat(THtmlFloatKind::mfLeft, R(0, 50, 80, 90), bandTop, right, left, bandBottom);
  ASSERT_EQ(left.size(), 1);
  EXPECT_EQ(left[0].Top, 50);
  EXPECT_EQ(bandTop, 50);

  THtmlFloatRects sorted = {R(0, 5, 1, 9), R(0, 5, 1, 7), R(0, 1, 1, 2)};
  SortRectsByTop(sorted);
  EXPECT_EQ(sorted[0].Top, 1);
  EXPECT_EQ(sorted[1].Bottom, 7);

  THtmlTextFlowExclusions ex;
  BuildTextFlowExclusions({R(0, 0, 10, 10)}, {}, ex, -1);
  EXPECT_TRUE(ex.LeftRects.isEmpty());
  BuildTextFlowExclusions({R(0, 0, 10, 10)}, {R(90, 0, 100, 5)}, ex, 0);
  EXPECT_EQ(ex.LeftRects.size(), 1);
  EXPECT_EQ(ex.RightRects.size(), 1);
}

TEST(SceneFlowFloats, BandsBesideFloats)
{
  THtmlBlockFlowContext ctx;
  InitBlockFlowContext(ctx);
  EXPECT_FLOAT_EQ(NextFloatBoundary(ctx, 37), 37);
  float top = 5, width = 0, left = 0;
  FindFloatFreeBand(ctx, top, width, left, 300, 20, 500);
  EXPECT_FLOAT_EQ(top, 5);
  EXPECT_FLOAT_EQ(width, 500);

  // A 300 px block beside a 250 px left float in a 500 px column moves below it.
  ctx.LeftFloatRects = {R(0, 0, 250, 100)};
  top = 0;
  FindFloatFreeBand(ctx, top, width, left, 300, 20, 500);
  EXPECT_FLOAT_EQ(top, 102);
  EXPECT_FLOAT_EQ(width, 500);
  EXPECT_FLOAT_EQ(left, 0);
  // A narrow one fits beside it.
  top = 0;
  FindFloatFreeBand(ctx, top, width, left, 200, 20, 500);
  EXPECT_FLOAT_EQ(top, 0);
  EXPECT_FLOAT_EQ(left, 250);
  EXPECT_FLOAT_EQ(width, 250);

  // Over a span the insets narrow to every float met; the boundary is the first float edge.
  ctx.LeftFloatRects = {R(0, 0, 100, 50)};
  ctx.RightFloatRects = {R(300, 40, 500, 80)};
  float l = 0, r = 0, next = 0;
  FloatInsetsOverSpan(ctx, l, r, next, 500, 100, 0);
  EXPECT_FLOAT_EQ(l, 100);
  EXPECT_FLOAT_EQ(r, 300);
  EXPECT_FLOAT_EQ(next, 40);
  FloatInsetsForBand(ctx, l, r, 500, 10, 60);
  EXPECT_FLOAT_EQ(l, 0);
  EXPECT_FLOAT_EQ(r, 300);
  EXPECT_FLOAT_EQ(NextFloatClearance(ctx, 10, 45), 50);
  EXPECT_FLOAT_EQ(NextFloatClearance(ctx, 5, 85), 85);  // nothing there: the boundary, here itself
  // Crossing floats: the right edge never falls below the left one.
  ctx.LeftFloatRects = {R(0, 0, 400, 10)};
  ctx.RightFloatRects = {R(200, 0, 500, 10)};
  FloatInsetsForBand(ctx, l, r, 500, 10, 0);
  EXPECT_FLOAT_EQ(r, l);

  // Refresh drops the floats the flow has passed.
  ctx.TopPos = 10;
  RefreshFloatBand(ctx);
  EXPECT_TRUE(ctx.LeftFloatRects.isEmpty());
  EXPECT_EQ(ctx.FloatBandTop, -1);
}

TEST(SceneFlowBlocks, CollapsibleAvoidingAndEmptyBlocks)
{
  THtmlLayoutBlock p;
  p.Kind = THtmlLayoutBlockKind::mlbParagraph;
  EXPECT_TRUE(IsMarginCollapsibleBlock(p));
  EXPECT_TRUE(IsEmptyFlowBlock(p));  // an empty paragraph lets margins collapse through it
  THtmlLayoutRun blank;
  blank.Text = QStringLiteral("  ");
  p.Runs = {blank};
  EXPECT_TRUE(IsEmptyFlowBlock(p));
  // Preserved white space of the source is content; the space the layout walk puts into an
  // empty box that carries margins (no source text) is not.
  p.Runs[0].PreserveWhitespace = true;
  EXPECT_TRUE(IsEmptyFlowBlock(p));
  p.Runs[0].SourceTextLength = 2;
  EXPECT_FALSE(IsEmptyFlowBlock(p));
  p.Runs[0].SourceTextLength = 0;
  p.Runs[0].PreserveWhitespace = false;
  p.Runs[0].IsStructuralBreak = true;
  EXPECT_FALSE(IsEmptyFlowBlock(p));
  p.Runs.clear();
  // A padding keeps the paragraph's own margins apart, not its margins from its neighbours'.
  p.PaddingTop = 1;
  EXPECT_TRUE(IsMarginCollapsibleBlock(p));
  EXPECT_FALSE(IsEmptyFlowBlock(p));
  p.PaddingTop = 0;
  p.BorderWidth = 1;
  EXPECT_TRUE(IsMarginCollapsibleBlock(p));
  EXPECT_FALSE(IsEmptyFlowBlock(p));
  p.BorderWidth = 0;
  p.OverflowHidden = true;
  EXPECT_TRUE(IsMarginCollapsibleBlock(p));
  EXPECT_FALSE(IsEmptyFlowBlock(p));
  p.OverflowHidden = false;
  p.ClearKind = THtmlClearKind::mcLeft;
  EXPECT_FALSE(IsMarginCollapsibleBlock(p));

  THtmlLayoutBlock box;
  box.Kind = THtmlLayoutBlockKind::mlbContainer;
  EXPECT_TRUE(IsMarginCollapsibleBlock(box));
  box.BackgroundColor = 0xFFFFFFFFu;
  EXPECT_TRUE(IsMarginCollapsibleBlock(box));
  EXPECT_FALSE(IsEmptyFlowBlock(box));
  box.HeightPx = 20;
  EXPECT_TRUE(IsMarginCollapsibleBlock(box));
  EXPECT_FALSE(IsEmptyFlowBlock(box));
  EXPECT_TRUE(BlockAvoidsFloats(box));
  box.FloatKind = THtmlFloatKind::mfLeft;
  EXPECT_FALSE(BlockAvoidsFloats(box));

  THtmlLayoutBlock text;
  text.Kind = THtmlLayoutBlockKind::mlbHeading;
  EXPECT_FALSE(BlockAvoidsFloats(text));
  text.MaxWidthPercent = 50;
  EXPECT_TRUE(BlockAvoidsFloats(text));
  THtmlLayoutBlock rule;
  rule.Kind = THtmlLayoutBlockKind::mlbRule;
  EXPECT_TRUE(BlockAvoidsFloats(rule));
  // A rule, a table and an image shown as a block collapse their margins with their neighbours'
  // as in browsers; an image or a button in a line keeps them.
  EXPECT_TRUE(IsMarginCollapsibleBlock(rule));
  THtmlLayoutBlock row;
  row.Kind = THtmlLayoutBlockKind::mlbTableRow;
  EXPECT_TRUE(IsMarginCollapsibleBlock(row));
  THtmlLayoutBlock image;
  image.Kind = THtmlLayoutBlockKind::mlbImage;
  EXPECT_FALSE(IsMarginCollapsibleBlock(image));
  image.ReplacedIsBlock = true;
  EXPECT_TRUE(IsMarginCollapsibleBlock(image));
  image.FloatKind = THtmlFloatKind::mfLeft;
  EXPECT_FALSE(IsMarginCollapsibleBlock(image));
  THtmlLayoutBlock button;
  button.Kind = THtmlLayoutBlockKind::mlbButton;
  EXPECT_FALSE(IsMarginCollapsibleBlock(button));
}
