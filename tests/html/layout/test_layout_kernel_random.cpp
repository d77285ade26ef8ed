// The kernel on generated arrays: the invariants hold, the memoised container layout gives the
// per-item form's result exactly, deep nesting stops at its limit, and non-finite lengths never
// reach a fragment.
#include <gtest/gtest.h>

#include "html/layout/kivHtml.LayoutSizing.h"
#include "kernel_test_util.h"

using namespace kivHtml;
using namespace kivKernelTest;

using LayoutKernelRandom = TKernelTest;

TEST_F(LayoutKernelRandom, InvariantsAndTheMemoAgreeWithThePerItemForm)
{
  // The per-item form costs the square of the items per nesting level: keep the arrays small.
  for (quint32 seed = 1; seed <= 30; ++seed) {
    const THtmlLayoutBlocks blocks = RandomKernelBlocks(seed, 24 + int(seed % 4) * 8);
    THtmlLayoutKernel memo, literal;
    BuildHtmlLayoutKernel(blocks, memo, 600);
    BuildHtmlLayoutKernelPerItem(blocks, literal, 600);
    SCOPED_TRACE(seed);
    ExpectKernelInvariants(memo, blocks.size());
    EXPECT_TRUE(memo == literal) << "seed " << seed;
    if (!(memo == literal)) {
      EXPECT_EQ(DumpHtmlLayoutKernel(memo).toStdString(), DumpHtmlLayoutKernel(literal).toStdString());
    }
    // Pure: the same call gives the same tree.
    THtmlLayoutKernel again;
    BuildHtmlLayoutKernel(blocks, again, 600);
    EXPECT_TRUE(again == memo);
    if (seed == 7)
      KernelPicture(memo, "kernel-random-7.png");
  }
}

TEST_F(LayoutKernelRandom, DeepNestingStopsMeasuringAtItsLimit)
{
  // A hundred thousand nested flex boxes, each the only child of the one before.
  THtmlLayoutBlocks blocks;
  const int depth = 100000;
  blocks.reserve(depth + 1);
  for (int i = 0; i < depth; ++i) {
    THtmlLayoutBlock c = Box(QStringLiteral("n%1").arg(i), 0, 0);
    c.ParentNodePath = i ? QStringLiteral("n%1").arg(i - 1) : QString();
    c.IsFlexContainer = true;
    blocks << c;
  }
  THtmlLayoutBlock leaf = Paragraph("leaf", "Innen");
  leaf.ParentNodePath = QStringLiteral("n%1").arg(depth - 1);
  blocks << leaf;
  THtmlLayoutKernel k;
  BuildHtmlLayoutKernel(blocks, k, 800);
  ExpectKernelInvariants(k, blocks.size());

  // Below the limit a container is measured through its items; beyond it like any container.
  auto chain = [](int ADepth) {
    THtmlLayoutBlocks b;
    for (int i = 0; i < ADepth; ++i) {
      THtmlLayoutBlock c = Box(QStringLiteral("c%1").arg(i), 0, 0);
      c.ParentNodePath = i ? QStringLiteral("c%1").arg(i - 1) : QString();
      c.IsFlexContainer = true;
      b << c;
    }
    THtmlLayoutBlock p = Paragraph("p", "x");
    p.LineHeight = 100;
    p.ParentNodePath = QStringLiteral("c%1").arg(ADepth - 1);
    b << p;
    return b;
  };
  THtmlKernelWork shallow;
  PrepareKernelWork(shallow, chain(KHtmlKernelMaxContainerDepth));
  EXPECT_FLOAT_EQ(MeasureBlockHeight(&shallow, 0, shallow.Blocks[0], 400), 100);
  THtmlKernelWork deep;
  PrepareKernelWork(deep, chain(KHtmlKernelMaxContainerDepth + 1));
  EXPECT_FLOAT_EQ(MeasureBlockHeight(&deep, 0, deep.Blocks[0], 400), 28);  // max(24, 14 x 2)
}

TEST_F(LayoutKernelRandom, NonFiniteLengthsCountAsZero)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  THtmlLayoutBlocks blocks = RandomKernelBlocks(99, 60);
  for (qsizetype i = 0; i < blocks.size(); ++i) {
    THtmlLayoutBlock &b = blocks[i];
    switch (i % 6) {
    case 0: b.WidthPx = nan; b.MarginTop = inf; break;
    case 1: b.FontSize = inf; b.LineHeight = nan; b.FlexGrow = inf; break;
    case 2: b.PaddingLeft = -inf; b.PaddingTopPercent = nan; b.FlexBasisPx = nan; break;
    case 3: b.MetaWidth = 3e38f; b.MetaHeight = -3e38f; b.FlexGap = inf; b.TableColumnHints = {nan, inf, -inf}; break;
    case 4: b.PositionLeftPx = nan; b.HasPositionLeft = true; b.GridColumnGap = inf; b.TableCellSpacing = nan; break;
    default:
      b.WidthIntrinsicSize.Kind = THtmlIntrinsicSizeKind::misFitContent;
      b.WidthIntrinsicSize.LimitPx = inf;
      for (THtmlLayoutCell &c : b.CellItems)
        c.ImageWidth = nan;
      break;
    }
  }
  THtmlLayoutKernel k;
  BuildHtmlLayoutKernel(blocks, k, inf);
  ExpectKernelInvariants(k, blocks.size());
  BuildHtmlLayoutKernel(blocks, k, nan);
  ExpectKernelInvariants(k, blocks.size());
}
