// The scene-block walker: margins, floats, grouping of table runs, absolute and relative blocks,
// golden dumps of small block arrays, lengths from mail that are not finite or huge, and
// invariants over random block arrays.
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <cmath>

#include "html/scene/kivHtml.SceneBlocks.h"
#include "scene_blocks_test_util.h"
#include "scene_build_test_util.h"

using namespace kivHtml;
using namespace kivSceneBlocksTest;

namespace {

class SceneBlocks : public kivSceneBuildTest::TSceneStateTest {
protected:
  void SetUp() override { ClearTableMetricsCache(); }
  void TearDown() override { ClearTableMetricsCache(); }
};

QString N(float AValue) { return QString::number(double(AValue), 'f', 2); }

// index kind rect order source count [width source]
QString Dump(const THtmlPaintItems &AItems, float AHeight)
{
  QStringList lines;
  for (qsizetype i = 0; i < AItems.size(); ++i) {
    const THtmlPaintItem &it = AItems[i];
    QString line = QStringLiteral("%1 %2 %3,%4,%5,%6 o%7 b%8 n%9")
                       .arg(i)
                       .arg(SceneEnumName(it.Kind), N(it.Rect.Left), N(it.Rect.Top), N(it.Rect.Right),
                            N(it.Rect.Bottom))
                       .arg(it.PaintOrder)
                       .arg(it.SourceBlockIndex)
                       .arg(it.SourceBlockCount);
    if (!it.TableSolverTrace.WidthSource.isEmpty())
      line += QLatin1Char(' ') + it.TableSolverTrace.WidthSource;
    lines << line;
  }
  lines << QStringLiteral("height ") + N(AHeight);
  return lines.join(QLatin1Char('\n'));
}

QString Scene(const THtmlLayoutBlocks &ABlocks, float AWidth, bool ATopLevel = true,
              const THtmlLayoutKernel &AKernel = THtmlLayoutKernel())
{
  THtmlPaintItems items;
  const float height = BuildSceneBlock(ABlocks, ATopLevel, nullptr, items, AKernel, AWidth);
  return Dump(items, height);
}

THtmlLayoutBlock Empty(float ATop, float ABottom)
{
  THtmlLayoutBlock b = Paragraph(QString(), ATop, ABottom);
  b.Runs.clear();
  return b;
}

} // namespace

TEST_F(SceneBlocks, MarginsCollapseAcrossEmptyBlocks)
{
  THtmlPaintItems items;
  const THtmlLayoutBlocks two{Paragraph(QStringLiteral("Hello"), 0, 20), Paragraph(QStringLiteral("World"), 10, 0)};
  BuildSceneBlock(two, true, nullptr, items, THtmlLayoutKernel(), 300);
  ASSERT_EQ(items.size(), 2);
  EXPECT_FLOAT_EQ(items[1].Rect.Top - items[0].Rect.Bottom, 20);
  const THtmlLayoutBlocks three{Paragraph(QStringLiteral("Hello"), 0, 20), Empty(5, 30),
                                Paragraph(QStringLiteral("World"), 10, 0)};
  BuildSceneBlock(three, true, nullptr, items, THtmlLayoutKernel(), 300);
  ASSERT_EQ(items.size(), 2);
  EXPECT_FLOAT_EQ(items[1].Rect.Top - items[0].Rect.Bottom, 30);
  EXPECT_EQ(items[1].SourceBlockIndex, 2);
  // The trailing margin counts in the height.
  const float h = BuildSceneBlock({Paragraph(QStringLiteral("Hello"), 0, 25)}, true, nullptr, items,
                                  THtmlLayoutKernel(), 300);
  EXPECT_FLOAT_EQ(h, items[0].Rect.Bottom + 25);
  // No blocks: no items and 0.
  EXPECT_EQ(BuildSceneBlock({}, true, nullptr, items, THtmlLayoutKernel(), 300), 0);
  EXPECT_TRUE(items.isEmpty());
}

TEST_F(SceneBlocks, TableRunsGroupByKeyIgnoringCase)
{
  THtmlLayoutBlocks blocks = Table(QStringLiteral("T1"), 3, 2);
  blocks[1].TableKey = QStringLiteral("t1");
  blocks << Paragraph(QStringLiteral("between"));
  blocks << Table(QStringLiteral("Single"), 1, 2);
  blocks << Table(QStringLiteral(" "), 2, 2);
  THtmlPaintItems items;
  BuildSceneBlock(blocks, true, nullptr, items, THtmlLayoutKernel(), 600);
  ASSERT_EQ(items.size(), 5);
  EXPECT_EQ(items[0].Kind, THtmlPaintItemKind::mpiTableGroup);
  EXPECT_EQ(items[0].SourceBlockIndex, 0);
  EXPECT_EQ(items[0].SourceBlockCount, 3);
  EXPECT_EQ(items[0].TableRows.size(), 3);
  EXPECT_EQ(items[1].Kind, THtmlPaintItemKind::mpiText);
  EXPECT_EQ(items[2].Kind, THtmlPaintItemKind::mpiTableRow);
  EXPECT_EQ(items[2].SourceBlockIndex, 4);
  EXPECT_EQ(items[3].Kind, THtmlPaintItemKind::mpiTableRow);  // blank keys never group
  EXPECT_EQ(items[4].Kind, THtmlPaintItemKind::mpiTableRow);
  EXPECT_EQ(items[4].SourceBlockIndex, 6);
  for (qsizetype i = 0; i < items.size(); ++i)
    EXPECT_EQ(items[i].PaintOrder, i);
  for (qsizetype i = 1; i < items.size(); ++i)
    EXPECT_GE(items[i].Rect.Top, items[i - 1].Rect.Bottom);
}

TEST_F(SceneBlocks, FloatsAbsoluteAndRelativeBlocks)
{
  const QString longText = QStringLiteral("many words to fill more than one line of text in a float").repeated(4);
  for (const auto &[width, limit] : {std::pair{300.0f, 180.0f}, std::pair{500.0f, 240.0f}}) {
    THtmlLayoutBlock left = Paragraph(longText);
    left.FloatKind = THtmlFloatKind::mfLeft;
    THtmlLayoutBlock right = left;
    right.FloatKind = THtmlFloatKind::mfRight;
    right.MarginRight = 5;
    THtmlPaintItems items;
    BuildSceneBlock({left}, true, nullptr, items, THtmlLayoutKernel(), width);
    ASSERT_EQ(items.size(), 1);
    EXPECT_FLOAT_EQ(items[0].Rect.Width(), limit) << width;
    EXPECT_FLOAT_EQ(items[0].Rect.Left, 0);
    BuildSceneBlock({right}, true, nullptr, items, THtmlLayoutKernel(), width);
    EXPECT_FLOAT_EQ(items[0].Rect.Right, width - 5);
  }
  // Text beside a float flows around it: its first tokens start right of the float.
  THtmlLayoutBlock floated = Paragraph(longText);
  floated.FloatKind = THtmlFloatKind::mfLeft;
  THtmlPaintItems items;
  BuildSceneBlock({floated, Paragraph(QStringLiteral("beside the float"))}, true, nullptr, items,
                  THtmlLayoutKernel(), 500);
  ASSERT_EQ(items.size(), 2);
  ASSERT_FALSE(items[1].TextTokens.isEmpty());
  EXPECT_GE(items[1].TextTokens.first().Rect.Left, items[0].Rect.Right);
  EXPECT_FLOAT_EQ(items[1].Rect.Top, items[0].Rect.Top);

  // An absolute block without a fragment or left/right values at width 60 gets 80.
  THtmlLayoutBlock absolute = KindBlock(THtmlLayoutBlockKind::mlbRule);
  absolute.PositionKind = THtmlPositionKind::mpAbsolute;
  absolute.WidthPercent = 100;
  const float height = BuildSceneBlock({Paragraph(QStringLiteral("flow")), absolute}, true, nullptr, items,
                                       THtmlLayoutKernel(), 60);
  ASSERT_EQ(items.size(), 2);
  EXPECT_FLOAT_EQ(items[1].Rect.Width(), 80);
  EXPECT_EQ(items[1].SourceBlockIndex, 1);
  EXPECT_EQ(items[1].PaintOrder, 1);
  EXPECT_GE(height, items[1].Rect.Bottom);
  // A relative block with left 10 and right 30 moves 10 to the right.
  THtmlLayoutBlock relative = Paragraph(QStringLiteral("moved"));
  relative.PositionKind = THtmlPositionKind::mpRelative;
  relative.HasPositionLeft = relative.HasPositionRight = true;
  relative.PositionLeftPx = 10;
  relative.PositionRightPx = 30;
  BuildSceneBlock({relative}, true, nullptr, items, THtmlLayoutKernel(), 300);
  EXPECT_FLOAT_EQ(items[0].Rect.Left, 10);
  // A tall absolute block below the flow raises the height.
  THtmlLayoutBlock low = ImageBlock(QStringLiteral("https://x/low.png"), 100, 400);
  low.PositionKind = THtmlPositionKind::mpAbsolute;
  low.HasPositionTop = true;
  low.PositionTopPx = 500;
  const float tall = BuildSceneBlock({Paragraph(QStringLiteral("flow")), low}, true, nullptr, items,
                                     THtmlLayoutKernel(), 300);
  EXPECT_FLOAT_EQ(items[1].Rect.Top, 500);
  EXPECT_FLOAT_EQ(tall, items[1].Rect.Bottom);
}

TEST_F(SceneBlocks, InputBlocksStayUntouched)
{
  THtmlLayoutBlocks blocks{Paragraph(QStringLiteral("p"), 0, 10), ImageBlock(QStringLiteral("https://x/a.png"))};
  blocks[0].PaddingLeftPercent = 10;
  blocks[1].Opacity = std::nanf("");
  const THtmlLayoutBlocks before = blocks;
  THtmlPaintItems items;
  BuildSceneBlock(blocks, true, nullptr, items, THtmlLayoutKernel(), 400);
  EXPECT_FLOAT_EQ(blocks[0].PaddingLeftPercent, 10);
  EXPECT_TRUE(std::isnan(blocks[1].Opacity));
  EXPECT_EQ(blocks.size(), before.size());
  EXPECT_EQ(DumpLayoutBlock(blocks[0]), DumpLayoutBlock(before[0]));
  // The percent padding was resolved on the copy: 10 % of 400.
  ASSERT_FALSE(items[0].TextTokens.isEmpty());
  EXPECT_GE(items[0].TextTokens.first().Rect.Left, 40);
}

namespace {

struct TGolden {
  const char *Name;
  THtmlLayoutBlocks Blocks;
  float Width;
  bool TopLevel;
  THtmlLayoutKernel Kernel;
  const char *Expected;
};

QList<TGolden> GoldenCases()
{
  QList<TGolden> cases;
// Each expectation was worked out from the walker's steps: a 16 px line is 19.2 high and 8 px per
// character wide (the fake measurer); the outer table of case 7 takes its width and row heights
// from the table solver, everything else is arithmetic on the constants of the builders.
  // 1. Two paragraphs, margins 20 below and 10 above: 20 apart; the 25 below the last ends the flow
  //    (58.4 + 25).
  cases.append({"margins", {Paragraph(QStringLiteral("Hello"), 0, 20), Paragraph(QStringLiteral("World"), 10, 25)},
                300, true, {}, "0 mpiText 0.00,0.00,300.00,19.20 o0 b0 n1\n1 mpiText 0.00,39.20,300.00,58.40 o1 b1 n1\nheight 83.40"});
  // 2. An empty block (5 / 30) between them: pending max(20, 5, 30) = 30 apart.
  cases.append({"empty block",
                {Paragraph(QStringLiteral("Hello"), 0, 20), Empty(5, 30), Paragraph(QStringLiteral("World"), 10, 0)},
                300, true, {}, "0 mpiText 0.00,0.00,300.00,19.20 o0 b0 n1\n1 mpiText 0.00,49.20,300.00,68.40 o1 b2 n1\nheight 68.40"});
  // 3. Rule (line at 8, flow to 14), image without any size (28 wide from the display-size rule at
  //    8 % of 400, 80 high), presentation button (100 + 24 wide, centred, 24 + 1 high) and empty
  //    container (its paddings, 12) at top level.
  THtmlLayoutBlock button = ButtonBlock(QStringLiteral("ABCDEFGHIJ"));
  button.TableIsPresentation = true;
  THtmlLayoutBlock container = KindBlock(THtmlLayoutBlockKind::mlbContainer);
  container.PaddingTop = 5;
  container.PaddingBottom = 7;
  const THtmlLayoutBlocks builders{KindBlock(THtmlLayoutBlockKind::mlbRule),
                                   ImageBlock(QStringLiteral("https://x/none.png")), button, container};
  cases.append({"builders top level", builders, 400, true, {}, "0 mpiRule 0.00,8.00,400.00,8.00 o0 b0 n1\n1 mpiImage 0.00,14.00,28.00,94.00 o1 b1 n1\n2 mpiText 138.00,94.00,262.00,119.00 o2 b2 n1\n3 mpiContainer 0.00,119.00,400.00,131.00 o3 b3 n1\nheight 131.00"});
  // 4. The same nested: rule at 4 and 10, image 72 high.
  cases.append({"builders nested", builders, 400, false, {}, "0 mpiRule 0.00,4.00,400.00,4.00 o0 b0 n1\n1 mpiImage 0.00,10.00,28.00,82.00 o1 b1 n1\n2 mpiText 138.00,82.00,262.00,107.00 o2 b2 n1\n3 mpiContainer 0.00,107.00,400.00,119.00 o3 b3 n1\nheight 119.00"});
  // 5. A left float (at most 0.48 x 500 = 240 wide: two 120 px words a line, six lines) beside
  //    text, then a paragraph cleared 2 px below the float.
  THtmlLayoutBlock floated = Paragraph(QStringLiteral("floating words ").repeated(12));
  floated.FloatKind = THtmlFloatKind::mfLeft;
  THtmlLayoutBlock cleared = Paragraph(QStringLiteral("below"));
  cleared.ClearKind = THtmlClearKind::mcBoth;
  cases.append({"float beside text", {floated, Paragraph(QStringLiteral("beside")), cleared}, 500, true, {}, "0 mpiText 0.00,0.00,240.00,115.20 o0 b0 n1\n1 mpiText 0.00,0.00,500.00,19.20 o1 b1 n1\n2 mpiText 0.00,117.20,500.00,136.40 o2 b2 n1\nheight 136.40"});
  // 6. Table runs T1 / t1 / T1 (one group of three rows), a single row and two blank-key rows;
  //    tables of short texts take the 80 px floor.
  THtmlLayoutBlocks tables = Table(QStringLiteral("T1"), 3, 2);
  tables[1].TableKey = QStringLiteral("t1");
  tables << Table(QStringLiteral("one"), 1, 2) << Table(QString(), 2, 2);
  cases.append({"table runs", tables, 600, true, {}, "0 mpiTableGroup 0.00,0.00,80.00,57.60 o0 b0 n3 computed\n1 mpiTableRow 0.00,57.60,80.00,76.80 o1 b3 n1 computed\n2 mpiTableRow 0.00,76.80,80.00,96.00 o2 b4 n1 computed\n3 mpiTableRow 0.00,96.00,80.00,115.20 o3 b5 n1 computed\nheight 115.20"});
  // 7. A two-level table: the outer cell holds its text and a nested table (its nested scene, 25.2
  //    high: "inner" once, 19.2, plus the inner table's spacing and padding, makes the first row
  //    19.2 + 1 + 25.2 = 45.4 high); then a 300 px stack with automatic margins, centred by the fast
  //    path at (600 - 300) / 2.
  THtmlLayoutBlocks twoLevel = Table(QStringLiteral("outer"), 2, 2);
  twoLevel[0].CellItems[1].NestedHtml = QStringLiteral("<table><tr><td>inner</td></tr></table>");
  THtmlLayoutBlocks stack = Table(QStringLiteral("stack"), 2, 1);
  for (THtmlLayoutBlock &r : stack) {
    r.WidthPx = 300;
    r.MarginLeftAuto = r.MarginRightAuto = true;
  }
  twoLevel << stack;
  cases.append({"two-level table and stack", twoLevel, 600, true, {}, "0 mpiTableGroup 0.00,0.00,118.72,64.60 o0 b0 n2 computed\n1 mpiTableGroup 150.00,64.60,450.00,103.00 o1 b2 n2 single-column-fast-path\nheight 103.00"});
  // 8. Absolute and relative blocks: the relative paragraph moves by (10, 5) after the flow
  //    advanced; the absolute rule (100 % of 300) comes last, its line moved to top 40.
  THtmlLayoutBlock absolute = KindBlock(THtmlLayoutBlockKind::mlbRule);
  absolute.PositionKind = THtmlPositionKind::mpAbsolute;
  absolute.WidthPercent = 100;
  absolute.HasPositionTop = true;
  absolute.PositionTopPx = 40;
  THtmlLayoutBlock relative = Paragraph(QStringLiteral("moved"));
  relative.PositionKind = THtmlPositionKind::mpRelative;
  relative.HasPositionLeft = true;
  relative.PositionLeftPx = 10;
  relative.HasPositionTop = true;
  relative.PositionTopPx = 5;
  cases.append({"absolute and relative", {Paragraph(QStringLiteral("flow")), absolute, relative}, 300, true, {}, "0 mpiText 0.00,0.00,300.00,19.20 o0 b0 n1\n1 mpiText 10.00,24.20,310.00,43.40 o1 b2 n1\n2 mpiRule 0.00,40.00,300.00,40.00 o2 b1 n1\nheight 43.40"});
  // 9. A kernel box: the image keeps the fragment (50..250), the paragraph follows at 100.
  THtmlLayoutBlock kernelImage = ImageBlock(QStringLiteral("https://x/k.png"), 200, 100);
  cases.append({"kernel image", {kernelImage, Paragraph(QStringLiteral("after"))}, 600, true,
                KernelWith(0, TRectF{50, 0, 250, 100}, TRectF{50, 0, 250, 100}), "0 mpiImage 50.00,0.00,250.00,100.00 o0 b0 n1\n1 mpiText 0.00,100.00,600.00,119.20 o1 b1 n1\nheight 119.20"});
  // 10. A right-floated image (150 x 90) at the right edge and one line of text beside it.
  THtmlLayoutBlock rightImage = ImageBlock(QStringLiteral("https://x/r.png"), 150, 90);
  rightImage.FloatKind = THtmlFloatKind::mfRight;
  cases.append({"right image float", {rightImage, Paragraph(QStringLiteral("text left of the image"))}, 400, true, {},
                "0 mpiImage 250.00,0.00,400.00,90.00 o0 b0 n1\n1 mpiText 0.00,0.00,400.00,19.20 o1 b1 n1\nheight 90.00"});
  // 11. A spacer stack (10 + 30) between paragraphs: margins 8 and 12 do not collapse with a table.
  THtmlLayoutBlocks spacers{TableRow(QStringLiteral("sp"), {SpacerCell(10)}, 0),
                            TableRow(QStringLiteral("sp"), {SpacerCell(30)}, 1)};
  cases.append({"spacer stack", {Paragraph(QStringLiteral("top"), 0, 8), spacers[0], spacers[1],
                                 Paragraph(QStringLiteral("end"), 12, 0)},
                400, true, {}, "0 mpiText 0.00,0.00,400.00,19.20 o0 b0 n1\n1 mpiTableGroup 0.00,27.20,400.00,67.20 o1 b1 n2 single-column-fast-path\n2 mpiText 0.00,79.20,400.00,98.40 o2 b3 n1\nheight 98.40"});
  // 12. A heading (24 px: 28.8 high, margin 12) and a list item of level 2 (indented 14).
  THtmlLayoutBlock item = Paragraph(QStringLiteral("item"));
  item.Kind = THtmlLayoutBlockKind::mlbListItem;
  item.Level = 2;
  THtmlLayoutBlock heading = Paragraph(QStringLiteral("Heading"), 12, 12);
  heading.Kind = THtmlLayoutBlockKind::mlbHeading;
  heading.FontSize = 24;
  heading.Runs = {TextRun(QStringLiteral("Heading"), 24)};
  cases.append({"list and heading", {heading, item}, 300, true, {}, "0 mpiText 0.00,12.00,300.00,40.80 o0 b0 n1\n1 mpiText 14.00,52.80,300.00,72.00 o1 b1 n1\nheight 72.00"});
  return cases;
}

} // namespace

TEST_F(SceneBlocks, GoldenDumps)
{
  for (const TGolden &c : GoldenCases()) {
    ClearTableMetricsCache();
    EXPECT_EQ(Scene(c.Blocks, c.Width, c.TopLevel, c.Kernel), QString::fromUtf8(c.Expected)) << c.Name;
  }
}

namespace {

bool Finite(const TRectF &ARect)
{
  for (float v : {ARect.Left, ARect.Top, ARect.Right, ARect.Bottom})
    if (!std::isfinite(v) || std::fabs(v) > KHtmlSceneCoordinateLimit)
      return false;
  return true;
}

// Every rectangle of the items is finite and within the coordinate limit.
void ExpectSaneItems(const THtmlPaintItems &AItems, float AHeight, const char *AWhat)
{
  EXPECT_TRUE(std::isfinite(AHeight)) << AWhat;
  for (qsizetype i = 0; i < AItems.size(); ++i) {
    const THtmlPaintItem &it = AItems[i];
    EXPECT_EQ(it.PaintOrder, i) << AWhat;
    EXPECT_TRUE(Finite(it.Rect)) << AWhat << " item " << i;
    EXPECT_GE(AHeight, it.Rect.Bottom) << AWhat << " item " << i;
    for (const TRectF &r : it.CellRects)
      EXPECT_TRUE(Finite(r)) << AWhat;
    for (const TRectF &r : it.TableRowRects)
      EXPECT_TRUE(Finite(r)) << AWhat;
    for (const THtmlTextLayoutToken &t : it.TextTokens)
      EXPECT_TRUE(Finite(t.Rect)) << AWhat;
  }
}

THtmlLayoutBlocks HostileBlocks(float AValue)
{
  THtmlLayoutBlocks blocks;
  THtmlLayoutBlock p = Paragraph(QStringLiteral("text with a few words"), AValue, AValue);
  p.WidthPx = AValue;
  p.PaddingLeft = AValue;
  p.HeightPx = AValue;
  p.LineHeight = AValue;
  blocks << p;
  THtmlLayoutBlock image = ImageBlock(QStringLiteral("https://x/i.png"), AValue, AValue);
  image.MarginLeft = AValue;
  image.MaxHeightPx = AValue;
  image.HasMaxHeightPx = true;
  blocks << image;
  THtmlLayoutBlock button = ButtonBlock(QStringLiteral("Go"), AValue);
  button.PaddingTop = AValue;
  button.MinWidthPx = AValue;
  blocks << button;
  THtmlLayoutBlocks table = Table(QStringLiteral("hostile"), 2, 2);
  table[0].TableCellSpacing = AValue;
  table[0].TableHeightPx = AValue;
  table[0].CellItems[0].WidthPx = AValue;
  table[0].CellItems[1].HeightPx = AValue;
  table[1].CellItems[0].PaddingLeft = AValue;
  table[1].TablePaddingTop = AValue;
  blocks << table;
  THtmlLayoutBlock floated = Paragraph(QStringLiteral("float"));
  floated.FloatKind = THtmlFloatKind::mfRight;
  floated.MarginRight = AValue;
  blocks << floated;
  THtmlLayoutBlock absolute = KindBlock(THtmlLayoutBlockKind::mlbRule);
  absolute.PositionKind = THtmlPositionKind::mpAbsolute;
  absolute.HasPositionLeft = absolute.HasPositionTop = true;
  absolute.PositionLeftPx = AValue;
  absolute.PositionTopPx = AValue;
  blocks << absolute;
  THtmlLayoutBlock relative = Paragraph(QStringLiteral("relative"));
  relative.PositionKind = THtmlPositionKind::mpRelative;
  relative.HasPositionTop = true;
  relative.PositionTopPx = AValue;
  blocks << relative;
  return blocks;
}

} // namespace

TEST_F(SceneBlocks, HugeAndNotFiniteLengthsNeverReachTheItems)
{
  for (const float value : {1e30f, -1e30f, std::nanf(""), INFINITY, -INFINITY}) {
    for (const bool top : {true, false}) {
      for (const float width : {600.0f, value}) {
        THtmlPaintItems items;
        const float height = BuildSceneBlock(HostileBlocks(value), top, nullptr, items, THtmlLayoutKernel(), width);
        ExpectSaneItems(items, height, qPrintable(QString::number(double(value))));
        EXPECT_FALSE(items.isEmpty());
      }
    }
  }
  // A NaN length counts as 0: the paragraph lies where a margin of 0 puts it.
  THtmlLayoutBlocks blocks{Paragraph(QStringLiteral("a")), Paragraph(QStringLiteral("b"), std::nanf(""), 0)};
  THtmlPaintItems items;
  BuildSceneBlock(blocks, true, nullptr, items, THtmlLayoutKernel(), 300);
  ASSERT_EQ(items.size(), 2);
  EXPECT_FLOAT_EQ(items[1].Rect.Top, items[0].Rect.Bottom);
  // Sanitising copies only what it changes.
  const THtmlLayoutBlocks clean{Paragraph(QStringLiteral("a"))};
  EXPECT_EQ(SanitizeSceneBlocks(clean).constData(), clean.constData());
}

// A list long enough that the walk reserves room for its items up front (4 MiB of items) builds
// the items a short list gives for the same blocks and keeps no reserved tail: three table rows
// share an item, so the items are fewer than the blocks reserved for.
TEST_F(SceneBlocks, LongListsGiveTheShortListsItemsAndNoReservedTail)
{
  const int groups = int((size_t(4) << 20) / sizeof(THtmlPaintItem) / 4) + 100;
  THtmlLayoutBlocks blocks;
  for (int g = 0; g < groups; ++g) {
    blocks << Paragraph(QStringLiteral("Absatz %1").arg(g), 4, 4);
    blocks << Table(QStringLiteral("t%1").arg(g), 3, 2);
  }
  THtmlPaintItems items;
  const float height = BuildSceneBlock(blocks, true, nullptr, items, THtmlLayoutKernel(), 500);
  ASSERT_EQ(items.size(), 2 * groups);
  EXPECT_EQ(items.capacity(), items.size());
  ExpectSaneItems(items, height, "long list");
  const int head = 40;
  THtmlPaintItems shortItems;
  const float shortHeight =
      BuildSceneBlock(blocks.first(4 * head), true, nullptr, shortItems, THtmlLayoutKernel(), 500);
  EXPECT_EQ(Dump(items.first(2 * head), 0), Dump(shortItems, 0));
  EXPECT_FLOAT_EQ(items[2 * head - 1].Rect.Bottom, shortItems.last().Rect.Bottom);
  EXPECT_GT(height, shortHeight);
}

TEST_F(SceneBlocks, RandomBlockArraysKeepTheInvariants)
{
  QRandomGenerator rng(130);
  const QString keys[] = {QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("B"), QString()};
  for (int round = 0; round < 60; ++round) {
    THtmlLayoutBlocks blocks;
    const int n = 1 + int(rng.bounded(25));
    for (int i = 0; i < n; ++i) {
      THtmlLayoutBlock b;
      switch (rng.bounded(7)) {
      case 0:
      case 1:
        b = Paragraph(QStringLiteral("word ").repeated(1 + int(rng.bounded(30))), float(rng.bounded(30)),
                      float(rng.bounded(30)));
        break;
      case 2: {
        const int cols = 1 + int(rng.bounded(3));
        THtmlLayoutCells cells;
        for (int c = 0; c < cols; ++c)
          cells << TextCell(QStringLiteral("cell ").repeated(1 + int(rng.bounded(4))), c);
        if (rng.bounded(4) == 0)
          cells[0] = SpacerCell(float(rng.bounded(40)));
        b = TableRow(keys[rng.bounded(4)], cells, int(rng.bounded(3)), rng.bounded(2) == 0);
        if (rng.bounded(3) == 0)
          b.WidthPx = float(100 + rng.bounded(500));
        break;
      }
      case 3:
        b = ImageBlock(QStringLiteral("https://x/%1.png").arg(i), float(rng.bounded(400)), float(rng.bounded(300)));
        break;
      case 4:
        b = KindBlock(THtmlLayoutBlockKind::mlbRule);
        break;
      case 5:
        b = ButtonBlock(QStringLiteral("Button %1").arg(i));
        break;
      default:
        b = Empty(float(rng.bounded(20)), float(rng.bounded(20)));
        break;
      }
      if (rng.bounded(6) == 0)
        b.FloatKind = rng.bounded(2) == 0 ? THtmlFloatKind::mfLeft : THtmlFloatKind::mfRight;
      if (rng.bounded(8) == 0)
        b.ClearKind = THtmlClearKind::mcBoth;
      if (rng.bounded(10) == 0) {
        b.PositionKind = THtmlPositionKind::mpAbsolute;
        b.HasPositionTop = true;
        b.PositionTopPx = float(rng.bounded(500));
      } else if (rng.bounded(10) == 0) {
        b.PositionKind = THtmlPositionKind::mpRelative;
        b.HasPositionLeft = true;
        b.PositionLeftPx = float(rng.bounded(40)) - 20;
      }
      blocks << b;
    }
    const float width = float(40 + rng.bounded(700));
    for (const bool top : {true, false}) {
      THtmlPaintItems items;
      const float height = BuildSceneBlock(blocks, top, nullptr, items, THtmlLayoutKernel(), width);
      ExpectSaneItems(items, height, "random");
      // Table items consume exactly their run: table rows of one non-blank key (ignoring case).
      for (const THtmlPaintItem &it : items) {
        if (it.Kind != THtmlPaintItemKind::mpiTableGroup && it.Kind != THtmlPaintItemKind::mpiTableRow)
          continue;
        const int s = it.SourceBlockIndex, c = it.SourceBlockCount;
        ASSERT_GE(c, 1);
        EXPECT_EQ(it.Kind == THtmlPaintItemKind::mpiTableGroup, c >= 2);
        for (int k = s; k < s + c; ++k) {
          EXPECT_EQ(blocks[k].Kind, THtmlLayoutBlockKind::mlbTableRow);
          EXPECT_TRUE(blocks[k].TableKey.compare(blocks[s].TableKey, Qt::CaseInsensitive) == 0);
        }
        if (c >= 2)
          EXPECT_FALSE(blocks[s].TableKey.trimmed().isEmpty());
        const int next = s + c;
        if (next < blocks.size() && !blocks[s].TableKey.trimmed().isEmpty())
          EXPECT_FALSE(blocks[next].Kind == THtmlLayoutBlockKind::mlbTableRow &&
                       blocks[next].TableKey.compare(blocks[s].TableKey, Qt::CaseInsensitive) == 0);
      }
    }
  }
}
