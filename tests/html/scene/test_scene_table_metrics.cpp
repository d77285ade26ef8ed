// Table metrics keys and their cache, the width heuristics and the group metrics of a block list.
#include <gtest/gtest.h>

#include <cmath>

#include "html/scene/kivHtml.SceneAutoTables.h"
#include "html/scene/kivHtml.SceneFastTable.h"
#include "html/scene/kivHtml.SceneTableMetrics.h"
#include "scene_blocks_test_util.h"
#include "scene_build_test_util.h"

using namespace kivHtml;
using namespace kivSceneBlocksTest;

namespace {

// Checks how table metrics are keyed, cached and computed, from single array helpers up to whole
// block lists. BuildAutoTableMetrics splits a block list into table runs, stores the metrics of
// each run in a cache under a key made from content and width, and joins runs with the same table
// key into one entry. The cache outlives a single test, so it is cleared before and after each
// one; the exact counts below depend on that. Tests that compare two builds also clear it in
// between, so that the second one is measured afresh.
class SceneTableMetrics : public kivSceneBuildTest::TSceneStateTest {
protected:
  void SetUp() override { ClearTableMetricsCache(); }
  void TearDown() override { ClearTableMetricsCache(); }
};

// Only the preferred width is set. It serves as a mark that tells which stored entry a lookup
// returned.
THtmlTableGroupMetrics MetricsWithWidth(float APreferred)
{
  THtmlTableGroupMetrics m;
  m.PreferredWidth = APreferred;
  return m;
}

} // namespace

TEST_F(SceneTableMetrics, KeysNameTheRunExactlyAndRoundTheWidth)
{
  const THtmlLayoutBlocks a = Table(QStringLiteral("T"), 2, 2);
  THtmlLayoutBlocks b = a;
  // A row holds the text twice, in CellItems and in Cells, and both are changed to keep them in
  // step.
  b[1].CellItems[1].Text = QStringLiteral("changed");
  b[1].Cells[1] = QStringLiteral("changed");
  EXPECT_NE(MakeTableMetricsKey(a, 600), MakeTableMetricsKey(b, 600));
  // The width enters the key in hundredths: 600.004 rounds to 60000 like 600, while 600.01 gives
  // 60001.
  EXPECT_EQ(MakeTableMetricsKey(a, 600), MakeTableMetricsKey(a, 600.004f));
  EXPECT_NE(MakeTableMetricsKey(a, 600), MakeTableMetricsKey(a, 600.01f));
  EXPECT_TRUE(MakeTableMetricsKey(a, 600).startsWith(QStringLiteral("table-metrics|")));
  EXPECT_TRUE(MakeTableMetricsKey(a, 600).endsWith(QStringLiteral("|w=60000")));
  // Ties go to the even neighbour (0.125 and 0.375 are exact in binary).
  EXPECT_TRUE(MakeTableMetricsKey(a, 0.125f).endsWith(QStringLiteral("|w=12")));
  // 37.5 goes up to 38, whereas 12.5 above goes down to 12.
  EXPECT_TRUE(MakeTableMetricsKey(a, 0.375f).endsWith(QStringLiteral("|w=38")));
  EXPECT_TRUE(MakeTableMetricsSignature({}).isEmpty());
  // The signature text lists the table-wide data and then every row and cell.
  const QString text = MakeTableMetricsSignatureText(a);
  EXPECT_TRUE(text.startsWith(QStringLiteral("key=T|rows=2|spacing=0|tablepad=0/0/0/0|height=0|minheight=0|fixed=0|"
                                             "present=1|collapse=0|mins=|minpct=|hints=|hintpct=|r0:2:0:0|c")))
      << qPrintable(text);
  // Counting starts at the first row because the table-wide part contains "|collapse", which would
  // match as well. Two rows of two cells give 4.
  EXPECT_EQ(text.mid(text.indexOf(QStringLiteral("|r0:"))).count(QStringLiteral("|c")), 4);
  // Media add the image generation.
  THtmlLayoutBlocks media = a;
  // One cell with an image is enough. Metrics measured under an older image generation are then
  // not found again once the generation changes.
  media[0].CellItems[0].ImageUrl = QStringLiteral("https://example.com/a.png");
  EXPECT_TRUE(MakeTableMetricsKey(media, 600).contains(QStringLiteral("|img=")));
  EXPECT_FALSE(MakeTableMetricsKey(a, 600).contains(QStringLiteral("|img=")));
}

TEST_F(SceneTableMetrics, CacheKeeps256NeverReplacesAndDropsTheOldest)
{
  // Fills the cache exactly to its limit. Entry k5 gets the width 6, which the check below relies
  // on.
  for (int i = 0; i < 256; ++i)
    StoreTableMetrics(QStringLiteral("k%1").arg(i), MetricsWithWidth(float(i + 1)));
  EXPECT_EQ(TableMetricsCacheCount(), 256);
  // The key exists already, so the new value 999 is ignored and the size stays the same.
  StoreTableMetrics(QStringLiteral("k5"), MetricsWithWidth(999));
  THtmlTableGroupMetrics m;
  ASSERT_TRUE(TryGetCachedTableMetrics(QStringLiteral("k5"), m));
  EXPECT_EQ(m.PreferredWidth, 6.0f);
  // Reading k0 does not make it younger. It is still the one dropped when k256 arrives, so age
  // counts from the first store and not from the last use.
  ASSERT_TRUE(TryGetCachedTableMetrics(QStringLiteral("k0"), m));
  StoreTableMetrics(QStringLiteral("k256"), MetricsWithWidth(257));
  EXPECT_EQ(TableMetricsCacheCount(), 256);
  EXPECT_FALSE(TryGetCachedTableMetrics(QStringLiteral("k0"), m));
  EXPECT_TRUE(TryGetCachedTableMetrics(QStringLiteral("k1"), m));
  EXPECT_TRUE(TryGetCachedTableMetrics(QStringLiteral("k256"), m));
  EXPECT_EQ(m.PreferredWidth, 257.0f);
}

TEST_F(SceneTableMetrics, ArrayRoutines)
{
  // One scaling case: the input widths, the wanted total and the expected widths.
  struct TScaleCase {
    THtmlTableWidths In;
    float Total;
    THtmlTableWidths Out;
  };
  // 100 and 300 keep their ratio at a total of 200. A zero sum or a zero total leaves the widths
  // alone. In the last case the factor 10 / 1001 would shrink the first column to about 0.01, so
  // it is raised to 1 and the sum ends slightly above 10.
  const TScaleCase scales[] = {
      {{100, 300}, 200, {50, 150}},
      {{0, 0}, 200, {0, 0}},
      {{100, 300}, 0, {100, 300}},
      {{}, 200, {}},
      {{1, 1000}, 10, {1, 10.0f / 1001 * 1000}},  // every width at least 1
  };
  for (const TScaleCase &c : scales) {
    THtmlTableWidths out;
    ScaleColumnWidthsToTotal(c.In, out, c.Total);
    // The loop reads both lists by index, so a length mismatch has to stop the test first.
    ASSERT_EQ(out.size(), c.Out.size());
    for (qsizetype i = 0; i < out.size(); ++i)
      EXPECT_FLOAT_EQ(out[i], c.Out[i]);
  }
  THtmlTableWidths blended;
  // A quarter of the way to the second list: 100 + 25 = 125 and 200 - 50 = 150.
  BlendColumnWidths({100, 200}, {200, 0}, blended, 0.25f);
  EXPECT_EQ(blended, (THtmlTableWidths{125, 150}));
  // Lists of different length are not blended; the first one comes back as it is.
  BlendColumnWidths({100, 200}, {200}, blended, 0.25f);
  EXPECT_EQ(blended, (THtmlTableWidths{100, 200}));
  // Moving fully to the second list would give zeros, but no column may end below 1.
  BlendColumnWidths({0, 4}, {0, 0}, blended, 7);
  EXPECT_EQ(blended, (THtmlTableWidths{1, 1}));
  THtmlTableWidths target{5, 1};
  // Takes the larger value per position. The longer source also extends the target, which gains
  // the 2.
  MaxSingleArrays(target, {3, 4, 2});
  EXPECT_EQ(target, (THtmlTableWidths{5, 4, 2}));
  EXPECT_EQ(FormatSingleList({1, 2.5f}), QStringLiteral("1.00,2.50"));
  // Column extents: index plus span, capped at 96, never below the given count.
  THtmlLayoutCells cells{TextCell(QStringLiteral("a"), 2), TextCell(QStringLiteral("b"), 0)};
  // This cell reaches 0 + 5 = 5 and the other 2 + 1 = 3, so the extent is 5. A given count of 7 is
  // larger and wins.
  cells[1].ColSpan = 5;
  EXPECT_EQ(CellColumnExtent(cells, 1), 5);
  EXPECT_EQ(CellColumnExtent(cells, 7), 7);
  cells[0].ColumnIndex = 200;
  EXPECT_EQ(CellColumnExtent(cells, 1), 96);
  EXPECT_EQ(ClampColumnCount(0), 1);
  EXPECT_EQ(ClampColumnCount(500), 96);
}

TEST_F(SceneTableMetrics, PreferredWidthRules)
{
  // One row block is reused and changed step by step, so each group of checks depends on the
  // fields set before it.
  THtmlLayoutBlock b = TableRow(QStringLiteral("t"), {TextCell(QStringLiteral("x"))});
  THtmlTableWidthMetrics w;
  // Fit-content: maximum content 500 at 600 prefers 530 (500 + 6 %).
  b.TableIsPresentation = false;
  b.WidthIntrinsicSize.Kind = THtmlIntrinsicSizeKind::misFitContent;
  w.MaxContentWidth = 500;
  w.GridMinWidth = 100;
  w.UsedWidth = 480;
  EXPECT_FLOAT_EQ(ComputePreferredTableWidth(b, w, {}, 600, false), 530);
  // The preferred 530 does not fit into 510 and is cut to the available width.
  EXPECT_FLOAT_EQ(ComputePreferredTableWidth(b, w, {}, 510, false), 510);
  // The 0.95 rule: percent hints summing to 100 give at least min(preferred table width, X).
  b.TableIsPresentation = true;
  b.WidthIntrinsicSize.Kind = THtmlIntrinsicSizeKind::misNone;
  b.TableColumnPercentHints = {50, 50};
  // Drops the fit-content numbers so that they cannot leak into the next rule.
  w = THtmlTableWidthMetrics();
  w.IntrinsicPreferredWidth = 200;
  w.ContentPreferredWidth = 250;
  w.UsedWidth = 560;
  // The used width 560 fits into 600 and is kept; with only 500 available the result is 500.
  EXPECT_FLOAT_EQ(ComputePreferredTableWidth(b, w, {}, 600, false), 560);
  EXPECT_FLOAT_EQ(ComputePreferredTableWidth(b, w, {}, 500, false), 500);
  // Without the hints the same table stays near its content.
  b.TableColumnPercentHints.clear();
  const float soft = ComputePreferredTableWidth(b, w, {}, 600, false);
  EXPECT_LT(soft, 560);
  EXPECT_GE(soft, 250);
  // Floated tables without widths are clamped between their minimum and the available width.
  b.FloatKind = THtmlFloatKind::mfLeft;
  w.MinWidth = 90;
  // The content width 250 lies between the minimum 90 and the available 600. With 120 available
  // the upper limit takes over.
  EXPECT_FLOAT_EQ(ComputePreferredTableWidth(b, w, {}, 600, false), 250);
  EXPECT_FLOAT_EQ(ComputePreferredTableWidth(b, w, {}, 120, false), 120);
  // A presentation table has a floor of 24, and an available width of 0 sets no upper limit. The
  // same width of 10 in a data table is raised to 80.
  EXPECT_FLOAT_EQ(ClampFloatTableWidth(b, 10, 0, 0), 24);
  b.TableIsPresentation = false;
  EXPECT_FLOAT_EQ(ClampFloatTableWidth(b, 10, 0, 600), 80);
  EXPECT_FLOAT_EQ(ClampFloatTableWidth(b, 700, 0, 600), 600);
  // Explicit widths take the available width.
  b.FloatKind = THtmlFloatKind::mfNone;
  b.WidthPx = 300;
  // The result is the available 450 and not the 300 from WidthPx.
  EXPECT_FLOAT_EQ(ComputePreferredTableWidth(b, w, {}, 450, false), 450);
  // Percent share and the soft test.
  THtmlLayoutBlock s = TableRow(QStringLiteral("s"), {TextCell(QStringLiteral("x"))});
  s.TableColumnPercentHints = {30, 40};
  s.TableColumnMinPercentHints = {90};
  // The normal hints sum to 70 and the minimum hints to 90; the larger sum counts. Sums above 100,
  // such as 160, are capped at a share of 1.
  EXPECT_FLOAT_EQ(TableColumnPercentShare(s), 0.9f);
  s.TableColumnPercentHints = {80, 80};
  EXPECT_FLOAT_EQ(TableColumnPercentShare(s), 1.0f);
  s.TableColumnPercentHints = {20};
  s.TableColumnMinPercentHints.clear();
  // A share of 0.2 still counts as soft, 0.4 no longer does.
  EXPECT_TRUE(IsSoftPresentationTable(s, TableColumnPercentShare(s)));
  s.TableColumnPercentHints = {40};
  EXPECT_FALSE(IsSoftPresentationTable(s, TableColumnPercentShare(s)));
}

TEST_F(SceneTableMetrics, GroupMetricsShareOneEntryPerKeyIgnoringCase)
{
  // Two separate runs promo and PROMO, a paragraph between them.
  THtmlLayoutBlocks blocks = Table(QStringLiteral("promo"), 1, 2);
  // The paragraph ends the first run, so the two tables are measured separately and joined
  // afterwards.
  blocks << Paragraph(QStringLiteral("between"));
  THtmlLayoutBlocks second = Table(QStringLiteral("PROMO"), 1, 3);
  second[0].CellItems[2] = TextCell(QStringLiteral("a much longer text in the third column"), 2);
  second[0].Cells[2] = second[0].CellItems[2].Text;
  blocks << second;
  const THtmlTableGroupMetricsMap all = BuildAutoTableMetrics(blocks, false, 600);
  ASSERT_EQ(all.size(), 1);
  ASSERT_TRUE(all.contains(QStringLiteral("promo")));
  const THtmlTableGroupMetrics joined = all.value(QStringLiteral("promo"));
  // Makes the two single builds below measure again, and leaves just their two entries for the
  // count at the end.
  ClearTableMetricsCache();
  const THtmlTableGroupMetrics first =
      BuildAutoTableMetrics(blocks.mid(0, 1), false, 600).value(QStringLiteral("promo"));
  const THtmlTableGroupMetrics later = BuildAutoTableMetrics(second, false, 600).value(QStringLiteral("promo"));
  EXPECT_EQ(joined.ColumnCount, 3);
  EXPECT_FLOAT_EQ(joined.GridMinWidth, std::max(first.GridMinWidth, later.GridMinWidth));
  EXPECT_FLOAT_EQ(joined.PreferredWidth, std::max(first.PreferredWidth, later.PreferredWidth));
  ASSERT_EQ(joined.ColumnWidths.size(), 3);
  // The first run has only two columns, so a third index would read past its widths.
  for (int c = 0; c < 2; ++c)
    EXPECT_FLOAT_EQ(joined.ColumnWidths[c], std::max(first.ColumnWidths[c], later.ColumnWidths[c]));
  EXPECT_GT(later.ColumnWidths[2], later.ColumnWidths[0]);
  // The runs were stored in the cache: two entries, found again under their keys.
  EXPECT_EQ(TableMetricsCacheCount(), 2);
  THtmlTableGroupMetrics cached;
  // The key built here has to match the one used inside BuildAutoTableMetrics, with the same
  // blocks and the same width.
  EXPECT_TRUE(TryGetCachedTableMetrics(MakeTableMetricsKey(second, 600), cached));
}

TEST_F(SceneTableMetrics, FixedLayoutKeepsTheFirstRowAndStacksGetNoEntry)
{
  // A fixed-layout table: the second row (a run of its own under the same key) changes nothing.
  THtmlLayoutBlocks fixedRows = Table(QStringLiteral("fx"), 1, 2);
  fixedRows[0].TableLayoutFixed = true;
  THtmlLayoutBlocks secondRow = Table(QStringLiteral("fx"), 1, 2);
  secondRow[0].TableRowIndex = 1;
  secondRow[0].TableLayoutFixed = true;
  // In automatic layout this long text would widen the first column, so equal widths show that the
  // row was left out.
  secondRow[0].CellItems[0] = TextCell(QStringLiteral("a long long long long long long text"), 0);
  const THtmlTableGroupMetrics one = BuildAutoTableMetrics(fixedRows, false, 600).value(QStringLiteral("fx"));
  ClearTableMetricsCache();
  THtmlLayoutBlocks both = fixedRows;
  both << Paragraph(QStringLiteral("p")) << secondRow;
  const THtmlTableGroupMetrics two = BuildAutoTableMetrics(both, false, 600).value(QStringLiteral("fx"));
  EXPECT_FLOAT_EQ(one.PreferredWidth, two.PreferredWidth);
  EXPECT_EQ(one.ColumnWidths, two.ColumnWidths);
  EXPECT_FLOAT_EQ(one.GridMinWidth, two.GridMinWidth);

  // Single-column stacks of spacers and bare images get no entry unless asked for.
  THtmlLayoutBlocks stack{TableRow(QStringLiteral("st"), {SpacerCell(20)}, 0),
                          TableRow(QStringLiteral("st"), {ImageCell(QStringLiteral("https://x/a.png"))}, 1)};
  EXPECT_TRUE(BuildAutoTableMetrics(stack, false, 600).isEmpty());
  // The second argument asks for such stacks too, and both rows share one entry.
  EXPECT_EQ(BuildAutoTableMetrics(stack, true, 600).size(), 1);
  // Blank keys are never measured.
  THtmlLayoutBlocks blank = Table(QStringLiteral("  "), 2, 2);
  // A key of spaces counts as blank, even with the flag that admits stacks.
  EXPECT_TRUE(BuildAutoTableMetrics(blank, true, 600).isEmpty());
}

TEST_F(SceneTableMetrics, HeightsFromRowsCellsAndImages)
{
  THtmlLayoutBlocks rows = Table(QStringLiteral("h"), 3, 2);
  // Each row gets its height from another source: 30 from the row, 50 from a cell, and 40 + 5 + 5
  // = 50 from an image with padding. Two gaps of 2 between the three rows bring the total to 134.
  rows[0].HeightPx = 30;
  rows[1].CellItems[1].HeightPx = 50;
  rows[2].CellItems[0].ImageHeight = 40;
  rows[2].CellItems[0].PaddingTop = 5;
  rows[2].CellItems[0].PaddingBottom = 5;
  for (THtmlLayoutBlock &r : rows)
    r.TableCellSpacing = 2;
  THtmlTableGroupMetrics m;
  THtmlTableModel model;
  // The model has to be built from these rows before the metrics are computed, and it serves both
  // computations.
  BuildHtmlTableModel(rows, model);
  ComputeTableGroupMetrics(m, rows, model, 600, rows.first());
  EXPECT_FLOAT_EQ(m.PreferredHeight, 30 + 50 + 50 + 2 * 2);
  // The table minimum of 300 exceeds the 134 from the rows and replaces it.
  rows[0].TableMinHeightPx = 300;
  THtmlTableGroupMetrics tall;
  ComputeTableGroupMetrics(tall, rows, model, 600, rows.first());
  EXPECT_FLOAT_EQ(tall.PreferredHeight, 300);
  EXPECT_EQ(tall.ColumnCount, 2);
  // The minimum grid width may exceed the available width, here up to twice 600, while the
  // preferred width stays within it.
  EXPECT_LE(tall.GridMinWidth, 1200);
  EXPECT_LE(tall.PreferredWidth, 600);
}
