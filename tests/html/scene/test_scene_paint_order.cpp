// Paint order of scene items, positioning moves and form-control items.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.ScenePaintOrder.h"

using namespace kivHtml;

namespace {

// Checks the rules that decide which paint item is drawn above another, and the steps that move
// items or add them to a scene. Single order keys come first, then the sort against a plain merge,
// then the row and cell orders of a table. The remaining tests cover offsets and placement, the
// boxes looked up in a layout kernel, and appending, where a container can become two items and
// form controls get items of their own.
THtmlPaintItem Item(THtmlPositionKind AKind, int32_t AZ, int32_t AOrder)
{
  THtmlPaintItem i;
  i.PositionKind = AKind;
  i.ZIndex = AZ;
  i.PaintOrder = AOrder;
  i.SourceNodeId = uint64_t(AOrder + 1);
  return i;
}

constexpr THtmlPositionKind S = THtmlPositionKind::mpStatic;
constexpr THtmlPositionKind Rel = THtmlPositionKind::mpRelative;
constexpr THtmlPositionKind Abs = THtmlPositionKind::mpAbsolute;

// The merge the order is defined by: top-down, the right item taken only when it strictly precedes.
void ReferenceMergeSort(THtmlPaintItems &AItems, qsizetype ALo, qsizetype AHi)
{
  if (AHi - ALo <= 1)
    return;
  const qsizetype mid = (ALo + AHi) / 2;
  ReferenceMergeSort(AItems, ALo, mid);
  ReferenceMergeSort(AItems, mid, AHi);
  THtmlPaintItems merged;
  qsizetype i = ALo, j = mid;
  while (i < mid || j < AHi) {
    // PaintItemPrecedes takes the left item first and answers whether the right one goes before
    // it. On equal keys it must say no, so that the left item is kept and the merge stays stable.
    if (j < AHi && (i >= mid || PaintItemPrecedes(AItems[i], AItems[j])))
      merged.append(AItems[j++]);
    else
      merged.append(AItems[i++]);
  }
  for (qsizetype k = 0; k < merged.size(); ++k)
    AItems[ALo + k] = merged[k];
}

} // namespace

TEST(ScenePaintOrder, BucketsAndEscapingZIndex)
{
  // A negative z-index puts even a static box in bucket 0, but a positive one lifts only
  // positioned boxes: relative with 5 lands in 3, static with 5 stays in 1.
  struct TCase {
    THtmlPositionKind Kind;
    int32_t Z, Bucket;
  } cases[] = {{S, -1, 0}, {S, 0, 1}, {Rel, 0, 2}, {Rel, 5, 3}, {S, 5, 1}, {Abs, -3, 0}, {Abs, 0, 2}};
  for (const TCase &c : cases)
    EXPECT_EQ(ZOrderBucket(c.Kind, c.Z), c.Bucket) << int(c.Kind) << " " << c.Z;
  THtmlPaintItem escaping = Item(S, 0, 0);
  escaping.HasEscapingPositiveZIndex = true;
  escaping.EscapingPositiveZIndex = 4;
  const THtmlPaintItemOrderKey k = PaintItemOrderKey(escaping);
  EXPECT_EQ(k.Bucket, 3);
  EXPECT_EQ(k.ZIndex, 4);
  // A box in flow that is a stacking context of its own keeps its place in the scene's order
  // (selection and copied text read it in document order); the nested drawing lifts it to the
  // positioned boxes of z-index 0 by the effect recognised here.
  struct TEffect {
    const char *What;
    std::function<void(THtmlPaintItem &)> Set;
    int32_t Bucket;
    bool Effect;
  } effects[] = {{"plain", [](THtmlPaintItem &) {}, 1, false},
                 {"opacity", [](THtmlPaintItem &i) { i.Opacity = 0.5f; }, 1, true},
                 {"translation", [](THtmlPaintItem &i) { i.HasTransform = true; i.TransformTranslateX = 10; }, 1, true},
                 {"grayscale", [](THtmlPaintItem &i) { i.HasFilter = true; i.FilterGrayscale = 1; }, 1, true},
                 {"isolation", [](THtmlPaintItem &i) { i.IsolationIsolate = true; }, 1, true},
                 {"identity transform", [](THtmlPaintItem &i) { i.HasTransform = true; }, 1, false},
                 {"negative z-index with opacity", [](THtmlPaintItem &i) { i.ZIndex = -1; i.Opacity = 0.5f; }, 0, true}};
  // The transform flag alone is no effect: the identity case sets it and still expects false.
  for (const TEffect &e : effects) {
    THtmlPaintItem i = Item(S, 0, 0);
    e.Set(i);
    EXPECT_EQ(PaintItemOrderKey(i).Bucket, e.Bucket) << e.What;
    EXPECT_EQ(PaintItemHasVisualEffect(i), e.Effect) << e.What;
  }
}

TEST(ScenePaintOrder, SortIsStableAndEqualsTheMerge)
{
  THtmlSceneCacheEntry e;
  e.Items = {Item(Rel, 5, 0), Item(S, 0, 1), Item(S, -1, 2), Item(Rel, 0, 3), Item(S, 5, 4)};
  SortSceneByPaintOrder(e);
  QList<uint64_t> nodes;
  for (const THtmlPaintItem &i : e.Items)
    nodes << i.SourceNodeId;
  // Node 3 has z-index -1 and goes first; the static nodes 2 and 5 share bucket 1, the second
  // despite its z-index 5; then come relative 4 with 0 and relative 1 with 5.
  EXPECT_EQ(nodes, (QList<uint64_t>{3, 2, 5, 4, 1}));
  EXPECT_EQ(e.Items[0].PaintOrder, 2);  // not renumbered

  // Equal keys keep their order; random lists equal the reference merge.
  std::mt19937 rng(129);
  for (int round = 0; round < 200; ++round) {
    THtmlPaintItems items;
    const int n = int(rng() % 40);
    for (int k = 0; k < n; ++k) {
      THtmlPaintItem i = Item(THtmlPositionKind(rng() % 3), int32_t(rng() % 5) - 2, int32_t(rng() % 6));
      // Unique per item, so that swapping two items with equal keys fails the comparison below.
      i.SourceNodeId = uint64_t(k);
      // Owned strings and lists: the sort moves items as bytes, which must keep every one once.
      i.Text = QStringLiteral("item %1").arg(k);
      i.CellRects = {TRectF{0, float(k), 10, float(k + 1)}};
      if (rng() % 7 == 0) {
        i.HasEscapingPositiveZIndex = true;
        i.EscapingPositiveZIndex = 3;
      }
      items.append(i);
    }
    THtmlPaintItems expected = items;
    ReferenceMergeSort(expected, 0, expected.size());
    SortPaintItemsByPaintOrder(items);
    ASSERT_EQ(items, expected) << "round " << round;
  }
}

TEST(ScenePaintOrder, TablePaintOrders)
{
  THtmlPaintItem table = Item(S, 0, 0);
  table.Kind = THtmlPaintItemKind::mpiTableGroup;
  THtmlLayoutCell a, b, c;
  b.PositionKind = Rel;
  b.ZIndex = -1;
  c.PositionKind = Rel;
  c.ZIndex = 2;
  // The order lists cell indexes, not cells: b at index 2 has z-index -1 and comes first, plain a
  // at 1 next, c at 0 with 2 last. The equal rows keep their order.
  table.CellItems = {c, a, b};
  table.TableRows.resize(2);
  BuildTablePaintOrders(table);
  EXPECT_EQ(table.CellPaintOrder, (THtmlIntegerList{2, 1, 0}));
  EXPECT_EQ(table.TableRowPaintOrder, (THtmlIntegerList{0, 1}));
  THtmlPaintItem text = Item(S, 0, 0);
  text.CellItems = {c, a};
  BuildTablePaintOrders(text);
  EXPECT_TRUE(text.CellPaintOrder.isEmpty());
}

TEST(ScenePaintOrder, OffsetsAndPlacement)
{
  THtmlPaintItem item;
  item.Rect = {10, 20, 60, 40};
  item.CellRects = {{10, 20, 30, 40}};
  item.TableRowRects = {{10, 20, 60, 30}};
  THtmlTextLayoutToken t;
  t.Rect = {12, 22, 20, 30};
  item.TextTokens = {t};
  item.LocalClipRect = {1, 2, 3, 4};
  const THtmlPaintItem before = item;
  OffsetPaintItem(item, 0, 0);
  EXPECT_EQ(item, before);
  OffsetPaintItem(item, 0, 10);
  EXPECT_EQ(item.Rect, (TRectF{10, 30, 60, 50}));
  EXPECT_EQ(item.CellRects[0], (TRectF{10, 30, 30, 50}));
  EXPECT_EQ(item.TableRowRects[0], (TRectF{10, 30, 60, 40}));
  EXPECT_EQ(item.TextTokens[0].Rect, (TRectF{12, 32, 20, 40}));
  EXPECT_EQ(item.LocalClipRect, before.LocalClipRect);

  THtmlLayoutBlock rel;
  rel.PositionKind = Rel;
  // Right 5 pulls the box left by 5, from 10 to 5, and top 3 pushes it down from 20 to 23; z-index
  // and position kind are taken over too.
  rel.HasPositionRight = true;
  rel.PositionRightPx = 5;
  rel.HasPositionTop = true;
  rel.PositionTopPx = 3;
  rel.ZIndex = 7;
  THtmlPaintItem moved = before;
  ApplyBlockPositionOffset(moved, rel);
  EXPECT_EQ(moved.Rect, (TRectF{5, 23, 55, 43}));
  EXPECT_EQ(moved.ZIndex, 7);
  EXPECT_EQ(moved.PositionKind, Rel);

  THtmlLayoutBlock abs;
  abs.PositionKind = Abs;
  abs.HasPositionRight = true;
  abs.PositionRightPx = 10;
  abs.PositionCenterY = true;
  THtmlPaintItem placed = before;  // 50 x 20
  // The old place no longer counts, only the size of 50 x 20: the right edge is 400 - 10 = 390 and
  // the left 340, the top (100 - 20) / 2 = 40.
  PlaceAbsolutePaintItem(placed, abs, 400, 100);
  EXPECT_EQ(placed.Rect, (TRectF{340, 40, 390, 60}));
  EXPECT_TRUE(IsAbsolutelyPositionedBlock(abs));

  THtmlScenePaintItemList list;
  THtmlPaintItem sole;
  sole.Rect = {0, 0, 100, 100};
  AppendScenePaintItem(sole, list);
  THtmlLayoutBlock centred;
  centred.PositionCenterX = true;
  centred.PositionCenterY = true;
  THtmlPaintItem small;
  small.Rect = {0, 0, 40, 20};
  // Centred in the list's one 100 x 100 item: left (100 - 40) / 2 = 30, top (100 - 20) / 2 = 40.
  // The item 60 wide is refused and must keep its rect.
  EXPECT_TRUE(CenterPaintItemInSoleItem(small, centred, list));
  EXPECT_EQ(small.Rect, (TRectF{30, 40, 70, 60}));
  THtmlPaintItem wide;
  wide.Rect = {0, 0, 60, 20};
  EXPECT_FALSE(CenterPaintItemInSoleItem(wide, centred, list));
  EXPECT_EQ(wide.Rect, (TRectF{0, 0, 60, 20}));
}

TEST(ScenePaintOrder, KernelFragmentBounds)
{
  THtmlLayoutKernel kernel;
  THtmlNgFragment f;
  f.Bounds = {0, 0, 100, 50};
  f.ContentBox = {-5, 5, 120, 45};
  kernel.Fragments = {f};
  // Block 0 maps to the one fragment; block 1 names fragment 3, which does not exist, block 2 has
  // -1, and blocks 3 and -1 lie outside the list.
  kernel.BlockToFragmentIndexes = {0, 3, -1};
  TRectF border, content;
  ASSERT_TRUE(TryGetKernelFragmentBounds(kernel, 0, border, content));
  EXPECT_EQ(border, f.Bounds);  // empty border box: the bounds
  // The content box is clipped to the bounds: -5 becomes 0 and 120 becomes 100.
  EXPECT_EQ(content, (TRectF{0, 5, 100, 45}));
  for (const int index : {1, 2, 3, -1}) {
    EXPECT_FALSE(TryGetKernelFragmentBounds(kernel, index, border, content)) << index;
    // In the first round both still hold the rects of the successful lookup, so this shows that a
    // failed one clears them.
    EXPECT_EQ(border, TRectF());
    EXPECT_EQ(content, TRectF());
  }
}

TEST(ScenePaintOrder, AppendSplitsEscapingContainersAndAddsFormControls)
{
  THtmlScenePaintItemList list;
  THtmlPaintItem container;
  container.Kind = THtmlPaintItemKind::mpiContainer;
  container.HasEscapingPositiveZIndex = true;
  container.EscapingPositiveZIndex = 2;
  container.NestedHtml = QStringLiteral("<p>x</p>");
  container.FillColor = 0xFF00FF00u;
  container.StrokeThickness = 2;
  THtmlTextLayoutToken control;
  control.Kind = THtmlLayoutRunKind::mlrFormControl;
  control.EditEmbed().FormControlKind = THtmlViewerFormControlKind::hfckText;
  control.SourceNodeId = 9;
  control.Rect = {0, 0, 100, 30};
  control.EditEmbed().FormControlMarginLeft = 5;
  control.EditEmbed().FormControlMarginTop = -3;  // negative margins do not grow the box
  control.EditEmbed().FormControlBorderWidth = 1;
  THtmlTextLayoutToken hidden = control;
  hidden.EditEmbed().FormControlKind = THtmlViewerFormControlKind::hfckHidden;
  THtmlTextLayoutToken noNode = control;
  noNode.SourceNodeId = 0;
  // Hidden controls and those without a source node get no item, so three tokens add one.
  container.TextTokens = {control, hidden, noNode};
  AppendPaintItemWithFormControls(container, list);
  ASSERT_EQ(list.Items.size(), 3);
  // The first part keeps the box and its fill at its own place in the order; the second carries
  // the escaping z-index and no fill or border, which would otherwise be drawn twice.
  EXPECT_TRUE(list.Items[0].NestedHtml.isEmpty());
  EXPECT_FALSE(list.Items[0].HasEscapingPositiveZIndex);
  EXPECT_EQ(list.Items[0].FillColor, 0xFF00FF00u);
  EXPECT_EQ(list.Items[1].FillColor, 0u);
  EXPECT_EQ(list.Items[1].StrokeThickness, 0);
  EXPECT_TRUE(list.Items[1].HasEscapingPositiveZIndex);
  EXPECT_EQ(list.Items[2].Kind, THtmlPaintItemKind::mpiText);
  // The left margin takes 5 off the token's rect; the top margin of -3 counts as 0.
  EXPECT_EQ(list.Items[2].Rect, (TRectF{5, 0, 100, 30}));
  EXPECT_EQ(list.Items[2].StrokeEdges, HtmlAllBorderEdges);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(list.Items[i].PaintOrder, i);

  THtmlLayoutCell cell;
  EXPECT_FALSE(CellHasFormControls(cell));
  cell.NestedHtml = QStringLiteral("<form><SELECT name=a></select></form>");
  EXPECT_TRUE(CellHasFormControls(cell));
  // Only tags count, in either letter case; the same words in running text do not.
  EXPECT_FALSE(HtmlHasFormControlTags(QStringLiteral("<p>input, select</p>")));
  EXPECT_TRUE(HtmlHasFormControlTags(QStringLiteral("<Button>")));
}
