/*
 * Checks how a split tree is turned into pixel rectangles and how dragging a splitter bar changes
 * the stored sizes. Each test builds a one-level split of single-panel tab groups and passes it to
 * an arranger configured with a bar thickness and an optional callback for minimum sizes.
 * Arranging and measuring take lengths that include the bars, while resizing writes fractions back
 * into the children, so later checks in that test depend on earlier calls.
 */
#include <gtest/gtest.h>

#include "dock/docking/kivDockManager.Layout.h"

using namespace kivDockManager;

namespace {

// Sizes act as relative weights, so {1, 1, 1} gives equal shares just as fractions would. Ids
// count from g1 in child order, which the minimum-size callback below relies on to pick out the
// first child.
std::unique_ptr<TkivDockSplitNode> Split(TkivDockOrientation AOrientation, std::initializer_list<double> ASizes)
{
  auto split = std::make_unique<TkivDockSplitNode>(AOrientation);
  int i = 0;
  for (double s : ASizes) {
    auto tab = std::make_unique<TkivDockTabNode>(QStringLiteral("g%1").arg(++i));
    tab->Insert(-1, "p");
    tab->SetSize(s);
    split->Add(std::move(tab));
  }
  return split;
}

TEST(DockArranger, WholePixelEdgesAndSplitterBars)
{
  auto split = Split(TkivDockOrientation::doHorizontal, {0.5, 0.5});
  TkivDockArranger arranger(5, nullptr);
  TkivDockArrangement result;
  // The 5 px bar comes off first: 405 - 5 leaves 400, so each half gets 200 and the second group
  // starts at 205.
  arranger.Arrange(split.get(), QRectF(0, 0, 405, 100), result);
  ASSERT_EQ(result.Groups().size(), 2);
  EXPECT_EQ(result.Groups()[0].Rect, QRectF(0, 0, 200, 100));
  EXPECT_EQ(result.Groups()[1].Rect, QRectF(205, 0, 200, 100));
  ASSERT_EQ(result.Splitters().size(), 1);
  EXPECT_EQ(result.Splitters()[0].Rect, QRectF(200, 0, 5, 100));
  QRectF r;
  EXPECT_TRUE(result.TryGetNodeRect(split.get(), r));
  EXPECT_EQ(r, QRectF(0, 0, 405, 100));

  // Three thirds of 302 px with 1 px bars: edges rounded half to even, the last child absorbs the rest.
  auto v = Split(TkivDockOrientation::doVertical, {1, 1, 1});
  TkivDockArranger thin(1, [](TkivDockTabNode *) { return QSizeF(10, 10); });
  thin.Arrange(v.get(), QRectF(0, 10, 50, 302), result);
  ASSERT_EQ(result.Groups().size(), 3);
  EXPECT_EQ(result.Groups()[0].Rect, QRectF(0, 10, 50, 100));
  EXPECT_EQ(result.Groups()[1].Rect, QRectF(0, 111, 50, 100));
  EXPECT_EQ(result.Groups()[2].Rect, QRectF(0, 212, 50, 100));

  // 2.5 rounds to 2 (half to even), not 3.
  auto halves = Split(TkivDockOrientation::doHorizontal, {1, 1});
  TkivDockArranger none(0, [](TkivDockTabNode *) { return QSizeF(0, 0); });
  none.Arrange(halves.get(), QRectF(0, 0, 5, 5), result);
  EXPECT_EQ(result.Groups()[0].Rect, QRectF(0, 0, 2, 5));
  EXPECT_EQ(result.Groups()[1].Rect, QRectF(2, 0, 3, 5));

  // The result object is reused, so a null root must clear the groups left by the previous call.
  arranger.Arrange(nullptr, QRectF(0, 0, 10, 10), result);
  EXPECT_TRUE(result.Groups().isEmpty());
  EXPECT_TRUE(result.Splitters().isEmpty());
}

TEST(DockArranger, MinimumsFixChildrenOrSqueezeProportionally)
{
  TkivDockArranger arranger(0, nullptr); // tab minimum 60 x 60
  auto split = Split(TkivDockOrientation::doHorizontal, {0.1, 0.9});
  // A 0.1 share of 400 is 40, below the minimum of 60, so that child is fixed at 60 and the other
  // takes 340.
  EXPECT_EQ(arranger.ChildLengths(split.get(), 400), QList<double>({60, 340}));
  EXPECT_EQ(arranger.ChildLengths(split.get(), 90), QList<double>({45, 45}));

  TkivDockArranger minFn(4, [](TkivDockTabNode *n) { return n->Id() == "g1" ? QSizeF(100, 20) : QSizeF(50, 30); });
  auto three = Split(TkivDockOrientation::doHorizontal, {1, 1, 1});
  // Along the split, minimums and bars add up: 100 + 50 + 50 + 2 * 4 = 208. Across it the largest
  // one counts, here 30.
  EXPECT_EQ(minFn.MinSize(three.get()), QSizeF(208, 30));
  // Without the two bars 100 px remain for minimums totalling 200, so each is halved.
  EXPECT_EQ(minFn.ChildLengths(three.get(), 108), QList<double>({50, 25, 25}));
  EXPECT_TRUE(minFn.ChildLengths(std::make_unique<TkivDockSplitNode>(TkivDockOrientation::doVertical).get(), 100)
                  .isEmpty());
}

TEST(DockArranger, ResizeSplitFromTheStartLengths)
{
  TkivDockArranger arranger(0, nullptr);
  auto split = Split(TkivDockOrientation::doHorizontal, {0.25, 0.25, 0.5});
  const QList<double> start{100, 100, 200};
  arranger.ResizeSplit(split.get(), 0, start, 30);
  EXPECT_DOUBLE_EQ(split->Children(0)->Size(), 130.0 / 400);
  EXPECT_DOUBLE_EQ(split->Children(1)->Size(), 70.0 / 400);
  EXPECT_DOUBLE_EQ(split->Children(2)->Size(), 0.5);
  arranger.ResizeSplit(split.get(), 0, start, 0); // back to the start point: exactly the old sizes
  EXPECT_DOUBLE_EQ(split->Children(0)->Size(), 0.25);
  // The second child can give up only 40 of its 100 px.
  arranger.ResizeSplit(split.get(), 0, start, 500); // stops at the neighbour's minimum
  EXPECT_DOUBLE_EQ(split->Children(1)->Size(), 60.0 / 400);
  arranger.ResizeSplit(split.get(), 0, start, -500);
  EXPECT_DOUBLE_EQ(split->Children(0)->Size(), 60.0 / 400);

  // Neighbours already below their minimums: the bar does not move.
  arranger.ResizeSplit(split.get(), 0, {50, 50, 300}, 10);
  EXPECT_DOUBLE_EQ(split->Children(0)->Size(), 50.0 / 400);
  // Wrong count or the last index: nothing changes.
  const double before = split->Children(0)->Size();
  arranger.ResizeSplit(split.get(), 0, {100, 300}, 10);
  arranger.ResizeSplit(split.get(), 2, start, 10);
  arranger.ResizeSplit(split.get(), -1, start, 10);
  EXPECT_DOUBLE_EQ(split->Children(0)->Size(), before);
}

} // namespace
