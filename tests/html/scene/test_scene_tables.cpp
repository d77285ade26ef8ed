// Tables solved for the scene: cached, seeded and computed column widths, table placement and
// height, the single-column fast path and the cell arrays of a solved table.
#include <gtest/gtest.h>

#include "html/scene/kivHtml.SceneFastTable.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneTables.h"
#include "scene_blocks_test_util.h"
#include "scene_build_test_util.h"

using namespace kivHtml;
using namespace kivSceneBlocksTest;

namespace {

class SceneTables : public kivSceneBuildTest::TSceneStateTest {
protected:
  void SetUp() override { ClearTableMetricsCache(); }
  void TearDown() override { ClearTableMetricsCache(); }
  const THtmlLayoutKernel FKernel;

  THtmlSolvedTableLayout Solve(const THtmlLayoutBlocks &ARows, const THtmlTableGroupMetricsMap &AMetrics,
                               float AAvailable = 600, float AX = 0, float ATop = 0)
  {
    THtmlSolvedTableLayout solved;
    SolveTableBlockLayout(ARows, AMetrics, nullptr, solved, 0, FKernel, AAvailable, AAvailable, AAvailable, ATop, AX);
    return solved;
  }
};

float Sum(const THtmlTableWidths &AWidths)
{
  float s = 0;
  for (float w : AWidths)
    s += w;
  return s;
}

} // namespace

TEST_F(SceneTables, CachedColumnWidthsAreUsedSeededOrIgnored)
{
  // A 400 px presentation table of two columns: the inner width is 400.
  THtmlLayoutBlocks rows = Table(QStringLiteral("Cached"), 2, 2);
  for (THtmlLayoutBlock &r : rows)
    r.WidthPx = 400;
  struct TCase {
    THtmlTableWidths Cached;
    int Columns;
    const char *Source;
  };
  const TCase cases[] = {
      {{200, 201}, 2, "metrics-cached"},   // 401 against 400: within 2.5
      {{230, 230}, 2, "computed+seed"},    // 460: drift 0.15, seeds the solution
      {{150, 150}, 2, "computed+seed"},    // 300: drift 0.25 (presentation allows 0.3)
      {{100, 100}, 2, "computed"},         // 200: drift 0.5
      {{200, 201}, 3, "computed"},         // two cached widths for three columns
  };
  for (const TCase &c : cases) {
    THtmlLayoutBlocks table = rows;
    if (c.Columns == 3)
      for (int r = 0; r < table.size(); ++r) {
        table[r].CellItems << TextCell(QStringLiteral("third"), 2);
        table[r].Cells << QStringLiteral("third");
        table[r].TableColumnCount = 3;
      }
    THtmlTableGroupMetricsMap metrics;
    THtmlTableGroupMetrics m;
    m.ColumnWidths = c.Cached;
    m.PreferredWidth = 400;
    metrics.insert(QStringLiteral("cached"), m);
    const THtmlSolvedTableLayout solved = Solve(table, metrics);
    EXPECT_EQ(solved.SolverTrace.WidthSource, QLatin1StringView(c.Source)) << Sum(c.Cached);
    EXPECT_FLOAT_EQ(solved.SolverTrace.PreferredWidth, 400);
    ASSERT_EQ(solved.TableColumnWidths.size(), c.Columns);
    if (QLatin1StringView(c.Source) == QLatin1StringView("metrics-cached"))
      EXPECT_EQ(solved.TableColumnWidths, c.Cached);
    if (QLatin1StringView(c.Source) == QLatin1StringView("computed+seed")) {
      // 75 % solved, 25 % the cached widths scaled to 400 (200 each).
      THtmlTableWidths plain;
      SolveSceneTableLayoutWidths(solved.TableModel, 2, {}, plain, true, false, 0, 400);
      for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(solved.TableColumnWidths[i], 0.75f * plain[i] + 0.25f * 200, 0.01f);
    }
    EXPECT_FLOAT_EQ(solved.SolverTrace.UsedWidth, Sum(solved.TableColumnWidths));
  }
  // Without metrics the widths are the solver's and the trace says so.
  const THtmlSolvedTableLayout plain = Solve(rows, {});
  EXPECT_EQ(plain.SolverTrace.WidthSource, QStringLiteral("computed"));
  EXPECT_NEAR(Sum(plain.TableColumnWidths), 400, 0.5f);
  EXPECT_TRUE(plain.SolverTrace.UsedMeasuredHeights);
}

TEST_F(SceneTables, PlacementHeightAndRows)
{
  // A right-floated table of width 200 in 600 at x 0 with a right margin of 10 starts at 390,
  // through the general solver (two columns) and through the fast path (one sized column).
  for (int columns : {2, 1}) {
    THtmlLayoutBlocks rows = Table(QStringLiteral("F"), 1, columns, false);
    rows[0].FloatKind = THtmlFloatKind::mfRight;
    rows[0].WidthPx = 200;
    rows[0].MarginRight = 10;
    const THtmlSolvedTableLayout solved = Solve(rows, {});
    EXPECT_FLOAT_EQ(solved.Rect.Left, 390) << columns;
    EXPECT_FLOAT_EQ(solved.Rect.Width(), 200) << columns;
    EXPECT_EQ(solved.SolverTrace.WidthSource.startsWith(QStringLiteral("single-column")), columns == 1);
  }
  // Two rows of 20 and 30 px, spacing 4, no padding: 20 + 30 + 4 + 8 = 62.
  THtmlLayoutBlocks rows = Table(QStringLiteral("H"), 2, 2, false);
  for (THtmlLayoutBlock &r : rows) {
    r.TableCellSpacing = 4;
    for (THtmlLayoutCell &c : r.CellItems) {
      c.Runs.clear();
      c.Text.clear();
    }
    r.Cells = {QString(), QString()};
  }
  rows[0].HeightPx = 20;
  rows[1].HeightPx = 30;
  const THtmlSolvedTableLayout solved = Solve(rows, {}, 600, 10, 100);
  EXPECT_EQ(solved.SolverTrace.RowHeights, (THtmlFloatArray{20, 30}));
  EXPECT_FLOAT_EQ(solved.Rect.Height(), 62);
  EXPECT_FLOAT_EQ(solved.Rect.Top, 100);
  ASSERT_EQ(solved.TableRowRects.size(), 2);
  EXPECT_FLOAT_EQ(solved.TableRowRects[0].Top, 104);
  EXPECT_FLOAT_EQ(solved.TableRowRects[1].Top, 128);
  EXPECT_FLOAT_EQ(solved.TableRowRects[1].Bottom, 158);
  // Cells: one per model cell, between the row edges, separated by the spacing.
  ASSERT_EQ(solved.CellRects.size(), 4);
  EXPECT_FLOAT_EQ(solved.CellRects[1].Left, solved.CellRects[0].Right + 4);
  EXPECT_FLOAT_EQ(solved.CellRects[2].Top, 128);
  EXPECT_EQ(solved.TableCells[3].RowIndex, 1);
  EXPECT_EQ(solved.TableCells[3].ColumnIndex, 1);
  EXPECT_FALSE(solved.TableCells[3].ContentResumeSignature.isEmpty());
  // The paint item takes the solved layout.
  THtmlPaintItem item;
  ApplySolvedTableToPaintItem(item, solved);
  EXPECT_EQ(item.Rect, solved.Rect);
  EXPECT_EQ(item.TableRows.size(), 2);
  EXPECT_EQ(item.CellRects, solved.CellRects);
  EXPECT_EQ(item.TableSolverTrace, solved.SolverTrace);
  // An explicit height grows the rows.
  rows[0].TableHeightPx = 200;
  const THtmlSolvedTableLayout tall = Solve(rows, {});
  EXPECT_FLOAT_EQ(tall.Rect.Height(), 200);
  EXPECT_NEAR(Sum(tall.SolverTrace.RowHeights), 200 - 12, 0.01f);
}

TEST_F(SceneTables, FastPathOutcomes)
{
  // A sized three-row stack of one-line texts: the fast path; one column = width - paddings -
  // twice the spacing.
  THtmlLayoutBlocks rows = Table(QStringLiteral("S"), 3, 1);
  for (THtmlLayoutBlock &r : rows) {
    r.WidthPx = 300;
    r.TablePaddingLeft = 10;
    r.TablePaddingRight = 6;
    r.TableCellSpacing = 2;
  }
  THtmlSolvedTableLayout fast;
  ASSERT_TRUE(SolveSingleColumnTableFast(rows, nullptr, THtmlLayoutKernel(), 0, 600, 0, 600, 0, 0, fast));
  EXPECT_EQ(fast.SolverTrace.WidthSource, QStringLiteral("single-column-fast-path"));
  EXPECT_EQ(fast.TableColumnWidths, (THtmlTableWidths{300 - 16 - 4}));
  EXPECT_EQ(fast.CellRects.size(), 3);
  EXPECT_FLOAT_EQ(fast.CellRects[0].Left, 12);
  EXPECT_TRUE(fast.SolverTrace.RowSpanAdjustments.isEmpty());
  // The general solver takes the fast path's answer.
  EXPECT_EQ(Solve(rows, {}).SolverTrace.WidthSource, QStringLiteral("single-column-fast-path"));

  // Unsized stacks hold only spacers and bare images: a text cell, a nested table or a row span
  // of 2 is no stack.
  THtmlLayoutBlocks spacers{TableRow(QStringLiteral("U"), {SpacerCell(50)}, 0),
                            TableRow(QStringLiteral("U"), {SpacerCell(50)}, 1),
                            TableRow(QStringLiteral("U"), {SpacerCell(50)}, 2)};
  THtmlSolvedTableLayout layout;
  EXPECT_TRUE(SolveSingleColumnTableFast(spacers, nullptr, THtmlLayoutKernel(), 0, 600, 0, 600, 0, 0, layout));
  EXPECT_EQ(layout.SolverTrace.RowHeights, (THtmlFloatArray{50, 50, 50}));
  THtmlLayoutBlocks nested = spacers;
  nested[1].CellItems[0].NestedHtml = QStringLiteral("<table><tr><td>x</td></tr></table>");
  EXPECT_FALSE(SolveSingleColumnTableFast(nested, nullptr, THtmlLayoutKernel(), 0, 600, 0, 600, 0, 0, layout));
  EXPECT_TRUE(layout.TableRows.isEmpty());
  THtmlLayoutBlocks texts = Table(QStringLiteral("U"), 3, 1);
  EXPECT_FALSE(SolveSingleColumnTableFast(texts, nullptr, THtmlLayoutKernel(), 0, 600, 0, 600, 0, 0, layout));
  THtmlLayoutBlocks spanning = spacers;
  spanning[0].CellItems[0].RowSpan = 2;
  EXPECT_FALSE(SolveSingleColumnTableFast(spanning, nullptr, THtmlLayoutKernel(), 0, 600, 0, 600, 0, 0, layout));

  // A minimum height of 300 grows three rows of 50 to 100 each.
  for (THtmlLayoutBlock &r : spacers)
    r.TableMinHeightPx = 300;
  ASSERT_TRUE(SolveSingleColumnTableFast(spacers, nullptr, THtmlLayoutKernel(), 0, 600, 0, 600, 0, 0, layout));
  EXPECT_EQ(layout.SolverTrace.RowHeights, (THtmlFloatArray{100, 100, 100}));
  EXPECT_FLOAT_EQ(layout.Rect.Height(), 300);
}

TEST_F(SceneTables, FastPathWidensToABareImage)
{
  // A bare 600 x 200 image without width hints in a 400 px box: the table is 600 wide plus the
  // cell chrome and reports the intrinsic source.
  const QString url = QStringLiteral("https://example.com/banner.png");
  {
    THtmlImageLock lock;
    bool changed = false;
    StoreImageNaturalSize(lock, url, QSizeF(600, 200), changed);
  }
  THtmlLayoutBlocks rows{TableRow(QStringLiteral("I"), {ImageCell(url)}, 0)};
  rows[0].CellItems[0].PaddingLeft = 4;
  rows[0].CellItems[0].PaddingRight = 6;
  THtmlSolvedTableLayout layout;
  ASSERT_TRUE(SolveSingleColumnTableFast(rows, nullptr, THtmlLayoutKernel(), 0, 400, 0, 400, 0, 0, layout));
  EXPECT_FLOAT_EQ(layout.Rect.Width(), 610);
  EXPECT_FLOAT_EQ(layout.Rect.Left, 0);
  EXPECT_EQ(layout.SolverTrace.WidthSource, QStringLiteral("single-column-fast-path-intrinsic"));
  EXPECT_FLOAT_EQ(WidestUnsizedCellImage(layout.TableModel), 610);
  // A 16 x 16 natural size is the unknown default and does not count.
  {
    THtmlImageLock lock;
    bool changed = false;
    StoreImageNaturalSize(lock, url, QSizeF(16, 16), changed);
  }
  EXPECT_FLOAT_EQ(WidestUnsizedCellImage(layout.TableModel), 0);
}

TEST_F(SceneTables, CellTestsAndBreaks)
{
  THtmlTableModel model;
  THtmlLayoutBlocks rows{TableRow(QStringLiteral("W"), {TextCell(QStringLiteral("x"))})};
  rows[0].CellItems[0].ContentHtml = QStringLiteral("<table WIDTH = \"100%\"><tr><td>x</td></tr></table>");
  BuildHtmlTableModel(rows, model);
  EXPECT_TRUE(HasFullWidthCell(model));
  rows[0].CellItems[0].ContentHtml = QStringLiteral("<table width=\"50%\"><tr><td>x</td></tr></table>");
  BuildHtmlTableModel(rows, model);
  EXPECT_FALSE(HasFullWidthCell(model));
  // Relative cells move by left (else -right) and top (else -bottom).
  THtmlLayoutCell cell = TextCell(QStringLiteral("r"));
  cell.PositionKind = THtmlPositionKind::mpRelative;
  cell.HasPositionRight = true;
  cell.PositionRightPx = 7;
  cell.HasPositionTop = true;
  cell.PositionTopPx = 3;
  TRectF moved;
  ApplyCellRelativeOffset(TRectF{10, 10, 20, 20}, cell, moved);
  EXPECT_EQ(moved, (TRectF{3, 13, 13, 23}));
  // A cell of fixed height whose text needs more lines is cut with a break token.
  THtmlLayoutCell tall = TextCell(QStringLiteral("one two three four five six seven eight nine ten"));
  tall.HeightPx = 20;
  THtmlTextLayoutBreakToken token;
  bool cut = false;
  EXPECT_TRUE(TryCellTextBreak(tall, tall.Text, TRectF{0, 0, 60, 20}, token, cut));
  EXPECT_TRUE(cut);
  tall.HeightPx = 0;
  EXPECT_FALSE(TryCellTextBreak(tall, tall.Text, TRectF{0, 0, 60, 20}, token, cut));
  tall.HeightPx = 20;
  tall.ImageUrl = QStringLiteral("https://x/y.png");
  EXPECT_FALSE(TryCellTextBreak(tall, tall.Text, TRectF{0, 0, 60, 20}, token, cut));
}
