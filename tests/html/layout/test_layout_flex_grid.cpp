// Flex and grid layout with the fake measurer: the edge lists of both algorithms, the grid's
// bounds, and the flex-line fragments.
#include <gtest/gtest.h>

#include "html/layout/kivHtml.LayoutFlex.h"
#include "html/layout/kivHtml.LayoutGrid.h"
#include "html/layout/kivHtml.LayoutSizing.h"
#include "kernel_test_util.h"

using namespace kivHtml;
using namespace kivKernelTest;

namespace {

using LayoutFlex = TKernelTest;
using LayoutGrid = TKernelTest;

// Items here align to the start, so they keep their own heights unless a test switches the
// container to stretch. The container's height stays 0; the rectangle to fill comes from the run,
// not from this block.
THtmlLayoutBlock FlexContainer(float AWidth, THtmlFlexJustifyKind AJustify = THtmlFlexJustifyKind::mfjStart, float AGap = 0)
{
  THtmlLayoutBlock c = Box("c", AWidth, 0);
  c.IsFlexContainer = true;
  c.FlexJustify = AJustify;
  c.FlexGap = AGap;
  c.FlexAlignItems = THtmlFlexAlignItemsKind::mfaStart;
  return c;
}

// The container has no width of its own: Grid() passes the available width. The gap argument sets
// the column gap alone, so rows stay unspaced unless a test sets another gap field.
THtmlLayoutBlock GridContainer(const QString &AColumns, float AGap = 0)
{
  THtmlLayoutBlock c = Box("c", 0, 0);
  c.IsGridContainer = true;
  c.GridTemplateColumnsText = AColumns;
  c.GridColumnGap = AGap;
  return c;
}

THtmlLayoutBlock Item(int AIndex, float AWidth, float AHeight)
{
  return Box(QStringLiteral("c/i%1").arg(AIndex), AWidth, AHeight);
}

// Lays out the items of container block 0 in a rectangle of the given size at the origin.
struct TContainerRun {
  // Work keeps a pointer to the Kernel beside it, so a run must stay where it was built: a copy's
  // Work would still point at the first run's Kernel. After changing blocks, the tests build a new
  // run instead of reusing a prepared one.
  THtmlKernelWork Work;
  THtmlLayoutKernel Kernel;
  explicit TContainerRun(const THtmlLayoutBlocks &ABlocks)
  {
    PrepareKernelWork(Work, ABlocks);
    Work.Kernel = &Kernel;
  }
  // g is a block index, and since block 0 is the container, item i is block i + 1. The outputs
  // start at -1, so one that is left unset shows up as an odd rectangle in the caller's
  // comparison.
  TRectF Flex(int32_t g, float AWidth, float AHeight = 0, int32_t *ALine = nullptr)
  {
    TRectF line;
    int32_t lineNo = -1;
    float y = -1, x = -1, h = -1, w = -1;
    // The results come back as y, x, h, w, block axis first; swapping a pair would still compile,
    // as all four are floats. A failed call is reported here, but the run goes on and returns
    // whatever the outputs hold.
    EXPECT_TRUE(LayoutFlexItem(Work, 0, g, TRectF{0, 0, AWidth, AHeight}, line, lineNo, y, x, h, w));
    if (ALine)
      *ALine = lineNo;
    return TRectF{x, y, x + w, y + h};
  }
  TRectF Grid(int32_t g, float AWidth, float AHeight = 0)
  {
    float y = -1, x = -1, h = -1, w = -1;
    EXPECT_TRUE(LayoutGridItem(Work, 0, g, TRectF{0, 0, AWidth, AHeight}, y, x, h, w));
    return TRectF{x, y, x + w, y + h};
  }
};

} // namespace

TEST_F(LayoutFlex, JustificationAndGaps)
{
  struct TCase {
    THtmlFlexJustifyKind Justify;
    float Gap;
    int Items;
    std::vector<float> Lefts;
  };
  using J = THtmlFlexJustifyKind;
  // Two items of 100 with a gap of 10 leave 90 of the 300 free. Centring puts half of it in front:
  // 45, then 45 + 100 + 10 = 155. Space-between adds all 90 to the one gap, so the second starts
  // at 200. A single item has no gap to widen and stays at 0.
  const TCase cases[] = {
      {J::mfjSpaceAround, 10, 2, {27.5f, 182.5f}},  // free 90, spacing 55, leading 27.5
      {J::mfjSpaceBetween, 0, 1, {0}},
      {J::mfjSpaceBetween, 10, 2, {0, 200}},
      {J::mfjSpaceEvenly, 0, 2, {100.0f / 3, 100 + 2 * 100.0f / 3}},
      {J::mfjCenter, 10, 2, {45, 155}},
      {J::mfjEnd, 10, 2, {90, 200}},
      {J::mfjStart, 10, 2, {0, 110}},
  };
  for (const TCase &c : cases) {
    THtmlLayoutBlocks blocks{FlexContainer(300, c.Justify, c.Gap)};
    for (int i = 0; i < c.Items; ++i)
      blocks << Item(i, 100, 20);
    TContainerRun run(blocks);
    for (int i = 0; i < c.Items; ++i)
      EXPECT_NEAR(run.Flex(i + 1, 300).Left, c.Lefts[size_t(i)], 1e-3) << int(c.Justify) << " item " << i;
  }
}

TEST_F(LayoutFlex, GrowShrinkOrderAndWrap)
{
  {  // Shrinking in proportion to shrink x base, never below 12.
    THtmlLayoutBlocks blocks{FlexContainer(300), Item(0, 200, 20), Item(1, 200, 20)};
    blocks[1].FlexShrink = 1;
    blocks[2].FlexShrink = 3;
    TContainerRun run(blocks);
    // The bases add up to 400, which is 100 too many. The weights are 1 x 200 and 3 x 200, so the
    // first item gives up 25 and the second 75.
    EXPECT_FLOAT_EQ(run.Flex(1, 300).Width(), 175);
    EXPECT_FLOAT_EQ(run.Flex(2, 300).Width(), 125);
    blocks = {FlexContainer(300), Item(0, 20, 20), Item(1, 500, 20)};
    blocks[1].FlexShrink = blocks[2].FlexShrink = 1;
    TContainerRun small(blocks);
    // The overflow is 220 and the first item's share is 220 x 20 / 520, about 8.5. That would
    // leave about 11.5, so the minimum of 12 takes over.
    EXPECT_FLOAT_EQ(small.Flex(1, 300).Width(), 12);
    // With no shrink factor the line overflows: the second item keeps its 500 and runs from 20 to
    // 520 in a 300 wide container.
    blocks[1].FlexShrink = blocks[2].FlexShrink = 0;
    TContainerRun none(blocks);
    EXPECT_FLOAT_EQ(none.Flex(2, 300).Width(), 500);
    EXPECT_FLOAT_EQ(none.Flex(2, 300).Left, 20);
  }
  {  // Grow shares the free space by factors.
    THtmlLayoutBlocks blocks{FlexContainer(300), Item(0, 50, 20), Item(1, 50, 20)};
    blocks[1].FlexGrow = 1;
    blocks[2].FlexGrow = 3;
    TContainerRun run(blocks);
    // 200 is free and the factors add up to 4: the first item gets 50 on top of its 50, the second
    // 150.
    EXPECT_FLOAT_EQ(run.Flex(1, 300).Width(), 100);
    EXPECT_FLOAT_EQ(run.Flex(2, 300).Width(), 200);
  }
  {  // Equal orders keep document order; -1 comes first.
    THtmlLayoutBlocks blocks{FlexContainer(300), Item(0, 100, 20), Item(1, 100, 20), Item(2, 100, 20)};
    blocks[2].FlexOrder = -1;
    TContainerRun run(blocks);
    // Items are asked for by block index, not by visual position: block 2 comes first at 0, then
    // blocks 1 and 3 follow at 100 and 200.
    EXPECT_FLOAT_EQ(run.Flex(2, 300).Left, 0);
    EXPECT_FLOAT_EQ(run.Flex(1, 300).Left, 100);
    EXPECT_FLOAT_EQ(run.Flex(3, 300).Left, 200);
  }
  {  // Wrapping: the third item opens line 1 at cross offset 20 + gap.
    THtmlLayoutBlocks blocks{FlexContainer(250, THtmlFlexJustifyKind::mfjStart, 10), Item(0, 100, 20), Item(1, 100, 20),
                             Item(2, 100, 20)};
    blocks[0].FlexWrap = THtmlFlexWrapKind::mfwWrap;
    TContainerRun run(blocks);
    int32_t line = -1;
    // Two items and a gap take 210 of 250, and a third would need 320. It is requested before the
    // second item, so its place must not depend on earlier calls having laid out its neighbours.
    // The one FlexGap also separates the lines: 20 + 10 = 30.
    EXPECT_EQ(run.Flex(3, 250, 0, &line), (TRectF{0, 30, 100, 50}));
    EXPECT_EQ(line, 1);
    EXPECT_EQ(run.Flex(2, 250, 0, &line), (TRectF{110, 0, 210, 20}));
    EXPECT_EQ(line, 0);
  }
}

TEST_F(LayoutFlex, StretchColumnsAndLineFragments)
{
  // The line is as high as its tallest item, 50. The second item has height 0, which counts as no
  // height and lets it stretch; the third has 30 and must keep it even though it asks for stretch
  // itself.
  THtmlLayoutBlocks blocks{FlexContainer(300), Item(0, 50, 50), Item(1, 50, 0), Item(2, 50, 30)};
  blocks[0].FlexAlignItems = THtmlFlexAlignItemsKind::mfaStretch;
  blocks[3].HasFlexAlignSelf = true;
  blocks[3].FlexAlignSelf = THtmlFlexAlignItemsKind::mfaStretch;
  TContainerRun run(blocks);
  EXPECT_FLOAT_EQ(run.Flex(2, 300).Height(), 50);  // stretched to the line
  EXPECT_FLOAT_EQ(run.Flex(3, 300).Height(), 30);  // a height keeps its measured height
  // A column container measured by its height neither grows nor shrinks.
  THtmlLayoutBlocks column{FlexContainer(300), Item(0, 50, 40), Item(1, 50, 60)};
  column[0].FlexDirection = THtmlFlexDirectionKind::mfdColumn;
  column[1].FlexGrow = column[2].FlexGrow = 1;
  TContainerRun col(column);
  // Measuring just adds the items up, 40 + 60, although both have a grow factor: there is no given
  // height to fill.
  EXPECT_FLOAT_EQ(MeasureBlockHeight(&col.Work, 0, col.Work.Blocks[0], 300), 100);
  // A rectangle of height 0 behaves like the measurement, so the second item follows the first at
  // 40 and stays 60 high. A height of 300 leaves 200 free, and equal factors add 100 to each item:
  // 60 + 100 = 160.
  EXPECT_EQ(col.Flex(2, 300, 0), (TRectF{0, 40, 50, 100}));
  // In a 300 high rectangle they grow.
  EXPECT_FLOAT_EQ(col.Flex(2, 300, 300).Height(), 160);
  // The second request for a line returns the same fragment, grown.
  THtmlKernelWork &w = run.Work;
  THtmlNgConstraintSpace space;
  AddKernelConstraintSpace(run.Kernel, space);
  AddKernelFragment(w, -1, 0, true, 0, 300, TRectF{0, 0, 300, 0}, THtmlNgFragmentKind::mnfViewport, "viewport", "viewport", -1);
  // The work writes into run.Kernel, which is why the fragments are read from there below. The
  // second rectangle sticks out to the right and below, so the shared bounds become the union of
  // both, 0, 0 to 300, 40. The path is the container's own with the line number appended.
  const int32_t a = GetOrAddFlexLineFragment(w, 0, 0, TRectF{0, 0, 100, 20}, 0);
  const int32_t b = GetOrAddFlexLineFragment(w, 0, 0, TRectF{50, 10, 300, 40}, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(run.Kernel.Fragments[a].Bounds, (TRectF{0, 0, 300, 40}));
  EXPECT_EQ(run.Kernel.Fragments[a].SourceNodePath, "c/flex-line[0]");
  // A line number of -1 or an index beyond the container's blocks gives -1 instead of a new
  // fragment, so callers have to check before indexing with the result.
  EXPECT_EQ(GetOrAddFlexLineFragment(w, 0, 0, TRectF{}, -1), -1);
  EXPECT_EQ(GetOrAddFlexLineFragment(w, 7, 0, TRectF{}, 0), -1);
}

TEST_F(LayoutGrid, TrackLists)
{
  // Whitespace separates tokens only outside parentheses, so the blank inside minmax() survives.
  // Tabs count as blanks, and those at the ends make no empty tokens.
  EXPECT_EQ(SplitGridTrackTokens(" 100px  minmax(10px, 1fr)\tauto "), (QStringList{"100px", "minmax(10px, 1fr)", "auto"}));
  EXPECT_EQ(ExpandGridTrackList("repeat(3, 1fr)", 1, 0, 300), (QStringList{"1fr", "1fr", "1fr"}));
  // Nested repeats multiply: each of the two rounds gives 10px plus two times 5px, 2 x 3 = 6
  // tracks.
  EXPECT_EQ(ExpandGridTrackList("repeat(2, 10px repeat(2, 5px))", 1, 0, 300).size(), 6);
  // A repeat that can't be read still leaves one track instead of an empty list. Without a comma
  // the text itself is kept as that track.
  EXPECT_EQ(ExpandGridTrackList("repeat(x, 1fr)", 1, 0, 300).size(), 1);
  EXPECT_EQ(ExpandGridTrackList("repeat(1fr)", 1, 0, 300), QStringList{"repeat(1fr)"});
  // The last two arguments are the gap and the available size. Auto-fill counts by the minimum of
  // minmax() and one gap per track: (350 + 10) / (100 + 10) is 3.27, so 3 tracks fit.
  EXPECT_EQ(ExpandGridTrackList("repeat(auto-fill, minmax(100px, 1fr))", 1, 10, 350).size(), 3);
  EXPECT_EQ(ExpandGridTrackList("repeat(AUTO-FIT, 50px)", 1, 0, 200).size(), 4);
  // The count is capped, so a short text can't blow up into a huge list.
  EXPECT_EQ(ExpandGridTrackList("repeat(100000, 10px)", 1, 0, 300).size(), KHtmlGridMaxTracks);
  // Percentages are taken of the last argument: 40% of 200 is 80. The middle argument is the
  // fallback, which is what 2em returns below.
  EXPECT_DOUBLE_EQ(ResolveGridTrackLength("fit-content(40%)", 5, 200), 80);
  EXPECT_DOUBLE_EQ(ResolveGridTrackLength("12PT", 5, 200), 12);
  EXPECT_DOUBLE_EQ(ResolveGridTrackLength("2em", 5, 200), 5);
  // An auto minimum gives way to the maximum, 50. A flexible track claims no minimum at all, as
  // its size comes from the space left over.
  EXPECT_DOUBLE_EQ(EstimateGridTrackMinSize("minmax(auto, 50px)", 200), 50);
  EXPECT_DOUBLE_EQ(EstimateGridTrackMinSize("2fr", 200), 0);
  EXPECT_DOUBLE_EQ(EstimateGridTrackMinSize("bogus", 200), 24);  // the fallback; sizing makes it 1
  double offset = 0, spacing = 0;
  // 200 is free, 100 per track; with the gap of 10 that makes a spacing of 110, and half of it
  // goes in front.
  DistributeGridContent(THtmlFlexJustifyKind::mfjSpaceAround, 2, 100, 300, 10, offset, spacing);
  EXPECT_DOUBLE_EQ(spacing, 110);
  EXPECT_DOUBLE_EQ(offset, 55);
  // Both kinds of quotes open a row. The unclosed third string adds neither a row nor an area, and
  // the two neighbouring a cells merge into one area of span 2.
  const THtmlGridAreas areas = ParseGridTemplateAreas("\"a a\" 'b c' \"unclosed");
  ASSERT_EQ(areas.Areas.size(), 3);
  EXPECT_EQ(areas.RowCount, 2);
  EXPECT_EQ(areas.ColumnCount, 2);
  EXPECT_EQ(areas.Areas[0].ColumnSpan, 2);
}

TEST_F(LayoutGrid, PlacementAndSizing)
{
  struct TCase {
    const char *Name;
    QString Columns;
    float Gap, Width;
    int Items;
    std::vector<TRectF> Expected;  // x, y, right, bottom of each item (all 30 high, stretched)
  };
  const float third = (300 - 20) / 3.0f;
  // Flexible tracks share what the gaps leave: with two gaps of 10, 300 gives (300 - 20) / 3 each,
  // and 350 gives 110 each. Beside 100px, 1fr takes the remaining 300. With no template there is
  // one column, so the second item drops to the next row.
  const TCase cases[] = {
      {"repeat(3, 1fr)", "repeat(3, 1fr)", 0, 300, 3, {{0, 0, 100, 30}, {100, 0, 200, 30}, {200, 0, 300, 30}}},
      {"repeat(3, 1fr) gap 10", "repeat(3, 1fr)", 10, 300, 2, {{0, 0, third, 30}, {third + 10, 0, 2 * third + 10, 30}}},
      {"auto-fill minmax", "repeat(auto-fill, minmax(100px, 1fr))", 10, 350, 3,
       {{0, 0, 110, 30}, {120, 0, 230, 30}, {240, 0, 350, 30}}},
      {"100px 1fr", "100px 1fr", 0, 400, 2, {{0, 0, 100, 30}, {100, 0, 400, 30}}},
      // Auto tracks keep their min-content size (a container without content: 120).
      {"no template: one column", "", 0, 200, 2, {{0, 0, 120, 30}, {0, 30, 120, 60}}},
  };
  for (const TCase &c : cases) {
    THtmlLayoutBlocks blocks{GridContainer(c.Columns, c.Gap)};
    for (int i = 0; i < c.Items; ++i)
      blocks << Item(i, 0, 30);
    TContainerRun run(blocks);
    for (int i = 0; i < c.Items; ++i) {
      const TRectF r = run.Grid(i + 1, c.Width);
      const TRectF &e = c.Expected[size_t(i)];
      EXPECT_NEAR(r.Left, e.Left, 1e-3) << c.Name << " " << i;
      EXPECT_NEAR(r.Top, e.Top, 1e-3) << c.Name << " " << i;
      EXPECT_NEAR(r.Right, e.Right, 1e-3) << c.Name << " " << i;
      EXPECT_NEAR(r.Bottom, e.Bottom, 1e-3) << c.Name << " " << i;
    }
  }
}

TEST_F(LayoutGrid, AreasLinesDenseAndBounds)
{
  {  // Named areas, compared ignoring case.
    THtmlLayoutBlocks blocks{GridContainer("1fr 1fr"), Item(0, 0, 30), Item(1, 0, 30), Item(2, 0, 30)};
    blocks[0].GridTemplateAreasText = "\"a a\" \"b c\"";
    blocks[1].GridAreaName = "A";
    blocks[2].GridAreaName = "c";
    blocks[3].GridAreaName = "b";
    TContainerRun run(blocks);
    EXPECT_EQ(run.Grid(1, 200), (TRectF{0, 0, 200, 30}));
    // The area decides the cell, not the document order: block 2 lands in c at the right, and
    // block 3, which comes later, in b at its left.
    EXPECT_EQ(run.Grid(2, 200), (TRectF{100, 30, 200, 60}));
    EXPECT_EQ(run.Grid(3, 200), (TRectF{0, 30, 100, 60}));
  }
  {  // A start line of 3 without template makes three columns; FlexGap serves both gaps.
    THtmlLayoutBlocks blocks{GridContainer(""), Item(0, 0, 30), Item(1, 0, 30)};
    blocks[0].FlexGap = 10;
    // The block without a line takes the first column. All three columns and gaps need 284 of the
    // 320, and the rest stays unused instead of widening the auto columns.
    blocks[2].GridColumnStart = 3;
    TContainerRun run(blocks);
    // Auto columns of 120, 24 (no item) and 120.
    const TRectF third = run.Grid(2, 320);
    EXPECT_NEAR(third.Left, 120 + 10 + 24 + 10, 1e-3);
    EXPECT_NEAR(third.Width(), 120, 1e-3);
    EXPECT_NEAR(run.Grid(1, 320).Width(), 120, 1e-3);
  }
  {  // Dense packing fills the hole an earlier spanning item left.
    THtmlLayoutBlocks blocks{GridContainer("repeat(3, 100px)"), Item(0, 0, 30), Item(1, 0, 30), Item(2, 0, 30)};
    blocks[1].GridColumnStart = 2;
    blocks[1].GridColumnSpan = 2;
    blocks[2].GridColumnSpan = 2;
    TContainerRun sparse(blocks);
    // The first item fills columns 2 and 3 of the top row. The second needs two columns, can't use
    // the hole in column 1 and moves to row two; without dense packing the third follows it there
    // instead of going back.
    EXPECT_EQ(sparse.Grid(3, 300).Top, 30);
    blocks[0].GridAutoFlowDense = true;
    blocks[3] = Item(2, 0, 30);
    TContainerRun dense(blocks);
    EXPECT_EQ(dense.Grid(3, 300), (TRectF{0, 0, 100, 30}));
  }
  {  // An item wider than the grid goes below everything placed.
    THtmlLayoutBlocks blocks{GridContainer("100px 100px"), Item(0, 0, 30), Item(1, 0, 30), Item(2, 0, 30)};
    blocks[3].GridColumnSpan = 9;
    TContainerRun run(blocks);
    const TRectF wide = run.Grid(3, 200);
    EXPECT_EQ(wide.Left, 0);
    // The first two items fill the only row, so the item spanning 9 of 2 columns starts a new row
    // at the left edge.
    EXPECT_EQ(wide.Top, 30);
  }
  {  // Huge lines, spans and repeats stay bounded and finish.
    THtmlLayoutBlocks blocks{GridContainer("repeat(100000000, minmax(1px, 1fr))"), Item(0, 0, 30), Item(1, 0, 30)};
    // A line beyond the last track is pulled back to the last column. The second item mixes a
    // negative start with a far end line; for it the test asks only for finite numbers.
    blocks[1].GridColumnStart = 2000000000;
    blocks[1].GridRowSpan = 2000000000;
    blocks[2].GridRowStart = -5;
    blocks[2].GridColumnEnd = 99999;
    TContainerRun run(blocks);
    const TRectF a = run.Grid(1, 1000);
    const TRectF b = run.Grid(2, 1000);
    EXPECT_TRUE(FiniteRect(a) && FiniteRect(b));
    EXPECT_NEAR(a.Left, 999, 1e-3);  // line 1000 of 1000 one-pixel columns
  }
}

TEST_F(LayoutGrid, HostileSpansStayBounded)
{
  // Found by the kernel fuzzer: dozens of items spanning a thousand tracks each both ways used
  // to test and mark billions of cells. The placement now stops at its cell budget.
  THtmlLayoutBlocks blocks{GridContainer("repeat(1000, 1px)")};
  blocks[0].GridTemplateRowsText = "repeat(1000, 1px)";
  for (int i = 0; i < 64; ++i) {
    THtmlLayoutBlock item = Item(i, 0, 1);
    // Spans of 999, 998 and 997 are just short of the full width, so more than one start column is
    // possible, yet two items never fit side by side. Each item covers about a million cells.
    item.GridColumnSpan = 999 - i % 3;
    item.GridRowSpan = 1000;
    blocks << item;
  }
  THtmlLayoutKernel k;
  // This goes through the whole kernel build instead of TContainerRun, so the invariants are
  // checked on the finished fragments, container included.
  BuildHtmlLayoutKernel(blocks, k, 1200);
  ExpectKernelInvariants(k, blocks.size());
  // The first item still lands at the start.
  EXPECT_EQ(k.Fragments[k.BlockToFragmentIndexes[1]].Bounds.Left, 0);
  EXPECT_EQ(k.Fragments[k.BlockToFragmentIndexes[1]].Bounds.Top, 0);
}
