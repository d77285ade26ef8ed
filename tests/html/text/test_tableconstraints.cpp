// Column constraints from the grid model over a fake context: presentation floors and scaled
// percentages, spanning cells growing their columns in proportion, fixed layout from column
// hints and from the lead row only, phantom columns, the span distribution routines, one
// fragment build per cell, and invariants on generated tables (finite, non-negative, floors).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "html/text/kivHtml.TableConstraints.h"
#include "table_intrinsic_fake.h"

using namespace kivHtml;

namespace {

// Sets only what every test needs; widths, percentages, padding and the presentation flag keep
// their defaults until a test assigns them.
THtmlLayoutCell TableConstraintsTestCell(int32_t AColumn, const QString &AText, int32_t AColSpan = 1)
{
  THtmlLayoutCell c;
  c.ColumnIndex = AColumn;
  c.ColSpan = AColSpan;
  c.RowSpan = 1;
  c.Text = AText;
  c.FontSize = 13;
  return c;
}

// The column count is given apart from the cells, so a row can claim more columns than its cells
// cover.
THtmlLayoutBlock TableConstraintsTestRow(int32_t AColumnCount, QList<THtmlLayoutCell> ACells,
                                         THtmlLayoutTableSectionKind ASection = THtmlLayoutTableSectionKind::mtsBody)
{
  THtmlLayoutBlock b;
  b.Kind = THtmlLayoutBlockKind::mlbTableRow;
  b.TableColumnCount = AColumnCount;
  b.TableSectionKind = ASection;
  b.CellItems = ACells;
  return b;
}

// The unnamed arguments are empty lists for minimum, percentage and minimum percentage hints, and
// a maximum width of 2000. Only width hints can be passed, and no measures are kept between calls,
// so each call measures from scratch.
THtmlTableColumnConstraints TableConstraintsTestBuild(TTableFakeIntrinsicContext &AContext, const THtmlTableModel &AModel,
                                                      float AAvailable, bool APresentation, bool AFixed,
                                                      const THtmlFloatArray &AHints = {})
{
  THtmlTableColumnConstraints c;
  BuildTableColumnConstraints(AContext, AModel, {}, 2000, AAvailable, APresentation, AFixed, {}, AHints, {}, c);
  return c;
}

} // namespace

TEST(HtmlTableConstraints, LevelsSeedsAndSettings)
{
  // Each level reads as the largest of its own width and those of the levels below. Level 1 gives
  // 10 because the percentage's 5 is under the minimum, and level 3 gives 30 because the content's
  // 20 is under the specified width.
  THtmlTableColumnConstraint c;
  c.MinWidth = 10;
  c.IntrinsicPercentWidth = 5;
  c.SpecifiedWidth = 30;
  c.MaxContentWidth = 20;
  EXPECT_DOUBLE_EQ(ConstraintLevelWidth(c, 0), 10);
  EXPECT_DOUBLE_EQ(ConstraintLevelWidth(c, 1), 10);
  EXPECT_DOUBLE_EQ(ConstraintLevelWidth(c, 2), 30);
  EXPECT_DOUBLE_EQ(ConstraintLevelWidth(c, 3), 30);
  c.PercentWidth = 20; // specified before percentage in the seed level
  EXPECT_EQ(ConstraintSeedLevel(c), 2);
  // A fixed width outranks both the specified width and the percentage, so the seed level moves
  // from 2 to 3.
  c.HasFixedWidth = true;
  EXPECT_EQ(ConstraintSeedLevel(c), 3);
  RaiseConstraintLevelWidth(c, 1, 3);
  // The maximum was 20 and now matches the specified 30, though neither number in the call is 30:
  // raising a level leaves no higher level below a lower one.
  EXPECT_FLOAT_EQ(c.MaxContentWidth, 30);

  // P1 is the expected factor for percentages and P2 the one for pixel widths. Only automatic
  // presentation tables scale and get the floor of 1; with five columns 50 % becomes 45 % and 100
  // px become 92. A fixed presentation table behaves like an ordinary one: floor 24, factors 1.
  struct TCase {
    bool Presentation, Fixed;
    int Columns;
    double Floor, P1, P2;
  };
  const TCase cases[] = {{true, false, 1, 1, 0.96, 0.96}, {true, false, 2, 1, 0.94, 0.95}, {true, false, 5, 1, 0.9, 0.92},
                         {true, true, 3, 24, 1, 1},       {false, false, 3, 24, 1, 1}};
  for (const TCase &tc : cases) {
    const THtmlTableConstraintSettings s = TableConstraintSettings(tc.Presentation, tc.Fixed, tc.Columns);
    EXPECT_DOUBLE_EQ(s.Floor, tc.Floor);
    EXPECT_DOUBLE_EQ(ScalePresentationPercent(s, 50), 50 * tc.P1);
    EXPECT_DOUBLE_EQ(ScalePresentationWidthPx(s, 2, 100), 100 * tc.P2);
    // With 1 as the second argument the width stays as it is, whatever the table's factor. A
    // negative percentage likewise passes through unscaled.
    EXPECT_DOUBLE_EQ(ScalePresentationWidthPx(s, 1, 100), 100);
    EXPECT_DOUBLE_EQ(ScalePresentationPercent(s, -5), -5);
  }
}

TEST(HtmlTableConstraints, SpanToLevelGrowsInProportion)
{
  THtmlTableColumnConstraints c(3);
  c[0].MaxContentWidth = 50;
  c[1].MaxContentWidth = 100;
  c[2].MaxContentWidth = 150;
  // The columns hold 300 of the wanted 600. The missing 300 is shared 50 : 100 : 150, which
  // doubles every column.
  DistributeSpanToLevel(c, 0, 3, 3, 600);
  EXPECT_NEAR(c[0].MaxContentWidth, 100, 1e-3);
  EXPECT_NEAR(c[1].MaxContentWidth, 200, 1e-3);
  EXPECT_NEAR(c[2].MaxContentWidth, 300, 1e-3);
  // The whole array is compared, so a change to any other field or flag would show as well.
  const THtmlTableColumnConstraints before = c;
  DistributeSpanToLevel(c, 0, 3, 3, 500); // no deficit
  EXPECT_EQ(c, before);
  // A span past the last column and a start before the first are cut to the columns.
  DistributeSpanToLevel(c, -4, 99, 0, 90);
  // The 90 is shared evenly although the maximum widths stand at 1 : 2 : 3; the weights come from
  // the level being filled, not from a higher one.
  for (const THtmlTableColumnConstraint &col : c) EXPECT_NEAR(col.MinWidth, 30, 1e-3);
  // A specified column (seed level 2) waits for the later rounds at level 0: the auto columns
  // take the minimum first.
  THtmlTableColumnConstraints d(2);
  d[0].SpecifiedWidth = 100;
  // Set by hand because this test skips the builder, whose columns come out seeded.
  d[0].Seeded = true;
  DistributeSpanToLevel(d, 0, 2, 0, 160);
  EXPECT_FLOAT_EQ(d[0].MinWidth, 0);
  // The specified 100 still counts towards the span, so only 160 - 100 = 60 is handed out.
  EXPECT_NEAR(d[1].MinWidth, 60, 1e-3);
}

TEST(HtmlTableConstraints, SpanPercentAndMinMax)
{
  THtmlTableColumnConstraints c(2);
  c[0].MinWidth = 10;
  c[1].MinWidth = 30;
  // The 40 % is split by the minimum widths, 10 : 30, into 10 % and 30 %. The intrinsic width is
  // each share in pixels of the 400: 30 % gives 120.
  DistributeSpanPercent(c, 0, 2, 400, 40);
  EXPECT_NEAR(c[0].PercentWidth + c[1].PercentWidth, 40, 1e-3);
  EXPECT_NEAR(c[0].PercentWidth, 10, 1e-3); // weights 10 and 30
  EXPECT_NEAR(c[1].IntrinsicPercentWidth, 400 * 0.30, 1e-3);
  THtmlTableColumnConstraints m(2);
  m[0].MinWidth = 20;
  // Here the missing 100 - 20 = 80 is split evenly, 40 for each column, not in proportion to what
  // they already have.
  DistributeSpanMinMax(m, 0, 2, true, false, 100);
  EXPECT_FLOAT_EQ(m[0].MinWidth, 60);
  EXPECT_FLOAT_EQ(m[1].MinWidth, 40);
  EXPECT_FALSE(m[0].HasFixedWidth); // two columns: not a single fixed column
  EXPECT_TRUE(m[0].Seeded && m[1].Seeded);
  THtmlTableColumnConstraints one(1);
  // With a single column there is nothing to share: the full 80 becomes its maximum and its fixed
  // width.
  DistributeSpanMinMax(one, 0, 1, true, true, 80);
  EXPECT_FLOAT_EQ(one[0].MaxContentWidth, 80);
  EXPECT_TRUE(one[0].HasFixedWidth);
  EXPECT_FLOAT_EQ(one[0].FixedWidth, 80);
}

TEST(HtmlTableConstraints, OneColumnPresentationTable)
{
  TTableFakeIntrinsicContext ctx;
  THtmlLayoutCell cell = TableConstraintsTestCell(0, QStringLiteral("ab"));
  // The flag is set on the cell as well as passed to the builder below.
  cell.TableIsPresentation = true;
  cell.WidthPercent = 50;
  THtmlTableModel model;
  BuildHtmlTableModel({TableConstraintsTestRow(1, {cell})}, model);
  const THtmlTableColumnConstraints c = TableConstraintsTestBuild(ctx, model, 400, true, false);
  ASSERT_EQ(c.size(), 1);
  EXPECT_FLOAT_EQ(c[0].LayoutMinWidthFloor, 1);
  EXPECT_NEAR(c[0].PercentWidth, 48, 1e-3);              // 50 x 0.96
  // 50 % of the available 400. The scaled 48 % would give 192, so this tells the two percentages
  // apart.
  EXPECT_NEAR(c[0].IntrinsicPercentWidth, 200, 1e-3);    // the unscaled pass
  EXPECT_FALSE(c[0].IsPhantom);
}

TEST(HtmlTableConstraints, SpanningCellOverAutoColumns)
{
  TTableFakeIntrinsicContext ctx;
  const QString text = QStringLiteral("breit");
  // The spanning cell has to come to 600, the sum of the three maximums expected below; 16 of that
  // is added to the width of the text.
  ctx.TextWidths[text] = 600 - 16;
  ctx.LongestWidths[text] = 48;
  THtmlTableModel model;
  BuildHtmlTableModel({TableConstraintsTestRow(3, {TableConstraintsTestCell(0, text, 3)})}, model);
  ASSERT_EQ(model.ColumnCount, 3);
  // The hints give the columns the weights 50, 100 and 150, so the build must reach the same 100,
  // 200 and 300 as the direct call in SpanToLevelGrowsInProportion.
  const THtmlTableColumnConstraints c = TableConstraintsTestBuild(ctx, model, 1000, false, false, {50, 100, 150});
  ASSERT_EQ(c.size(), 3);
  EXPECT_NEAR(c[0].MaxContentWidth, 100, 1e-3);
  EXPECT_NEAR(c[1].MaxContentWidth, 200, 1e-3);
  EXPECT_NEAR(c[2].MaxContentWidth, 300, 1e-3);
  for (const THtmlTableColumnConstraint &col : c) EXPECT_FLOAT_EQ(col.MinWidth, 24); // 60 / 3, then the floor
}

TEST(HtmlTableConstraints, FixedLayoutFromHintsAndLeadRow)
{
  TTableFakeIntrinsicContext ctx;
  THtmlTableModel model;
  BuildHtmlTableModel({TableConstraintsTestRow(2, {TableConstraintsTestCell(0, QStringLiteral("a")),
                                                   TableConstraintsTestCell(1, QStringLiteral("b"))})},
                      model);
  // The hints add up to 1200 in an available 1000. They are kept in full, as fixed, specified and
  // minimum width alike: nothing is shrunk while constraints are built.
  const THtmlTableColumnConstraints hinted = TableConstraintsTestBuild(ctx, model, 1000, false, true, {600, 600});
  for (const THtmlTableColumnConstraint &col : hinted) {
    EXPECT_TRUE(col.HasFixedWidth);
    EXPECT_FLOAT_EQ(col.FixedWidth, 600);
    EXPECT_FLOAT_EQ(col.SpecifiedWidth, 600);
    EXPECT_FLOAT_EQ(col.MinWidth, 600);
  }
  // The head row is the lead row; the body row before it does not take part.
  THtmlLayoutCell wide = TableConstraintsTestCell(0, QStringLiteral("x"));
  wide.WidthPx = 300;
  THtmlLayoutCell narrow = TableConstraintsTestCell(0, QStringLiteral("y"));
  narrow.WidthPx = 100;
  // The body row stands first in the list, so taking simply the first row would yield 300 instead
  // of 100.
  BuildHtmlTableModel({TableConstraintsTestRow(1, {wide}), TableConstraintsTestRow(1, {narrow}, THtmlLayoutTableSectionKind::mtsHead)},
                      model);
  EXPECT_EQ(TableLeadRowIndex(model), 1);
  const THtmlTableColumnConstraints lead = TableConstraintsTestBuild(ctx, model, 1000, false, true);
  ASSERT_EQ(lead.size(), 1);
  EXPECT_TRUE(lead[0].HasFixedWidth);
  EXPECT_FLOAT_EQ(lead[0].FixedWidth, 100);
  // The context served both builds above, so the zero covers both. An absent key also reads as 0,
  // so the name must match the one the fake counts under.
  EXPECT_EQ(ctx.Calls.value("MeasureTextWidth"), 0); // fixed layout measures no cell
}

TEST(HtmlTableConstraints, UncoveredColumnBecomesPhantom)
{
  TTableFakeIntrinsicContext ctx;
  THtmlTableModel model;
  BuildHtmlTableModel({TableConstraintsTestRow(2, {TableConstraintsTestCell(0, QStringLiteral("nur links"))})}, model);
  model.ColumnCount = 2; // a second column no cell defines (a hint-less col element)
  const THtmlTableColumnConstraints c = TableConstraintsTestBuild(ctx, model, 500, false, false);
  ASSERT_EQ(c.size(), 2);
  EXPECT_FALSE(c[0].IsPhantom);
  EXPECT_GE(c[0].MinWidth, 24);
  EXPECT_TRUE(c[1].IsPhantom);
  // A phantom column has neither the floor of 24 nor a minimum, so it claims no room.
  EXPECT_FLOAT_EQ(c[1].LayoutMinWidthFloor, 0);
  EXPECT_FLOAT_EQ(c[1].MinWidth, 0);
}

TEST(HtmlTableConstraints, LeadRowIndex)
{
  THtmlTableModel model;
  // A table without rows has no lead row; callers must expect -1.
  EXPECT_EQ(TableLeadRowIndex(model), -1);
  using S = THtmlLayoutTableSectionKind;
  // The foot row comes first here and the body row still wins. Together with the head row test
  // above the order is head, body, foot, and a foot row leads only when there is nothing else.
  BuildHtmlTableModel({TableConstraintsTestRow(1, {}, S::mtsFoot), TableConstraintsTestRow(1, {}, S::mtsBody)}, model);
  EXPECT_EQ(TableLeadRowIndex(model), 1);
  BuildHtmlTableModel({TableConstraintsTestRow(1, {}, S::mtsFoot)}, model);
  EXPECT_EQ(TableLeadRowIndex(model), 0);
}

TEST(HtmlTableConstraints, OneFragmentBuildPerCell)
{
  TTableFakeIntrinsicContext ctx;
  const QString html = QStringLiteral("<table width=\"300\"><tr><td>x</td></tr></table>");
  // The text "s" is the key under which the fake finds the markup, and the markup in turn is the
  // key for its nested widths, 80 and 300. The strings must match exactly.
  ctx.StructuredByText[QStringLiteral("s")] = html;
  ctx.NestedWidths[html] = {80, 300};
  THtmlTableModel model;
  BuildHtmlTableModel({TableConstraintsTestRow(2, {TableConstraintsTestCell(0, QStringLiteral("s")),
                                                   TableConstraintsTestCell(1, QStringLiteral("a"))}),
                       TableConstraintsTestRow(2, {TableConstraintsTestCell(0, QStringLiteral("s"), 2)})},
                      model);
  const THtmlTableColumnConstraints c = TableConstraintsTestBuild(ctx, model, 1000, false, false);
  EXPECT_EQ(ctx.Calls.value("ExtractNestedHtmlIntrinsicWidths"), 2); // two structured cells, one build each
  // The nested table's larger width has to reach the column, which shows that the single build
  // supplied real widths and not just a low call count.
  EXPECT_GE(c[0].MaxContentWidth, 300);
}

TEST(HtmlTableConstraints, GeneratedTablesStayFiniteAndAboveFloors)
{
  // The fixed seed makes a failing round repeatable. One more or one fewer draw changes every
  // table after it.
  std::mt19937 rng(9626);
  auto pick = [&rng](int ALo, int AHi) { return std::uniform_int_distribution<int>(ALo, AHi)(rng); };
  // In wild mode one value in ten is infinite or NaN and the rest run from -50 to 900, so negative
  // widths occur too. Otherwise values stay within 0 to 900.
  auto value = [&](bool AWild) -> float {
    if (AWild && pick(0, 9) == 0) return pick(0, 1) ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    return float(pick(AWild ? -50 : 0, 900));
  };
  for (int round = 0; round < 300; ++round) {
    const bool wild = round % 3 == 0;
    TTableFakeIntrinsicContext ctx;
    // Bad input values come every third round and bad answers from the context every seventh, so
    // each is tested alone and, every 21 rounds, both together.
    ctx.AnswerNonFinite = round % 7 == 0;
    THtmlLayoutBlocks rows;
    const int rowCount = pick(1, 6);
    for (int r = 0; r < rowCount; ++r) {
      QList<THtmlLayoutCell> cells;
      for (int k = pick(0, 5); k > 0; --k) {
        // Cells may overlap, leave gaps, have a span of 0 or reach past the column count of their
        // row, which is drawn separately below.
        THtmlLayoutCell c = TableConstraintsTestCell(pick(0, 6), QStringLiteral("w%1 text").arg(pick(0, 99)), pick(0, 4));
        c.TableIsPresentation = pick(0, 1);
        if (pick(0, 2) == 0) c.WidthPx = value(wild);
        if (pick(0, 3) == 0) c.WidthPercent = float(pick(0, 120));
        if (pick(0, 4) == 0) c.MinWidthPx = value(wild);
        if (pick(0, 4) == 0) c.MinWidthPercent = float(pick(0, 80));
        if (pick(0, 4) == 0) c.PaddingLeft = value(wild);
        if (pick(0, 5) == 0) ctx.CompactCells.insert(c.Text);
        cells.append(c);
      }
      rows.append(TableConstraintsTestRow(pick(0, 7), cells, THtmlLayoutTableSectionKind(pick(0, 2))));
    }
    THtmlTableModel model;
    BuildHtmlTableModel(rows, model);
    THtmlFloatArray hints, percents, mins, minPercents;
    // The hint lists are 0 to 8 entries long whatever the table's column count, so they can be too
    // short as well as too long.
    for (int j = pick(0, 8); j > 0; --j) hints.append(value(wild));
    for (int j = pick(0, 8); j > 0; --j) percents.append(float(pick(0, 100)));
    for (int j = pick(0, 4); j > 0; --j) mins.append(value(wild));
    for (int j = pick(0, 4); j > 0; --j) minPercents.append(float(pick(0, 60)));
    const bool presentation = pick(0, 1), fixed = pick(0, 2) == 0;
    const float available = value(wild), maxWidth = value(wild);
    THtmlTableColumnConstraints c;
    BuildTableColumnConstraints(ctx, model, mins, maxWidth, available, presentation, fixed, percents, hints, minPercents, c);
    SCOPED_TRACE(round);
    // The result follows the clamped column count, not the raw one of the model.
    ASSERT_EQ(c.size(), ClampTableColumnCount(model.ColumnCount));
    // The same rule as in TableConstraintSettings: only automatic presentation tables go down to
    // 1.
    const double floor = presentation && !fixed ? 1 : 24;
    for (const THtmlTableColumnConstraint &col : c) {
      // Phantom columns are included here; they are left out only below, since their floor is 0.
      for (float v : {col.MinWidth, col.MaxContentWidth, col.FixedWidth, col.PercentWidth, col.SpecifiedWidth,
                      col.IntrinsicPercentWidth, col.LayoutMinWidthFloor}) {
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_GE(v, 0);
      }
      if (col.IsPhantom) continue;
      EXPECT_GE(col.MinWidth, floor);
      // Minimum, specified and maximum width must rise in this order, even when the input was
      // infinite, NaN or negative.
      EXPECT_GE(col.SpecifiedWidth, col.MinWidth);
      EXPECT_GE(col.MaxContentWidth, col.SpecifiedWidth);
    }
  }
}

TEST(HtmlTableConstraints, KeptMeasuresGiveTheSameConstraints)
{
  // A table's measures kept from one build to the next (the solve's second and third builds read
  // no cell record and ask the context nothing) give exactly the constraints of builds that read
  // and measure everything anew, at other available widths, in every layout and with column
  // hints; so do the constraints kept whole from a build that read no available width.
  std::mt19937 rng(4711);
  auto pick = [&rng](int ALo, int AHi) { return std::uniform_int_distribution<int>(ALo, AHi)(rng); };
  const QString longHtml = QStringLiteral("<p>%1</p>").arg(QString(300, QLatin1Char('x')));
  int keptWhole = 0;  // builds whose constraints were kept whole (they read no available width)
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    // Two contexts, so that the calls of the kept and the fresh builds are counted apart.
    TTableFakeIntrinsicContext kept, anew;
    THtmlLayoutBlocks rows;
    // A third of the tables set no widths on their cells (their constraints may be kept whole).
    const bool plain = pick(0, 2) == 0;
    for (int r = pick(1, 5); r > 0; --r) {
      QList<THtmlLayoutCell> cells;
      int column = 0;
      for (int k = pick(1, 5); k > 0; --k) {
        THtmlLayoutCell c = TableConstraintsTestCell(column, QStringLiteral("w%1 text %2").arg(pick(0, 99)).arg(k), pick(1, 3));
        // Cells stand side by side without overlap, and the row's column count is the sum of its
        // spans.
        column += c.ColSpan;
        c.TableIsPresentation = pick(0, 1);
        if (pick(0, 2) == 0 && !plain) c.WidthPx = float(pick(10, 400));
        if (pick(0, 3) == 0 && !plain) c.WidthPercent = float(pick(5, 80));
        if (pick(0, 4) == 0 && !plain) c.MinWidthPx = float(pick(10, 200));
        if (pick(0, 4) == 0 && !plain) c.MinWidthPercent = float(pick(5, 50));
        if (pick(0, 5) == 0) c.MaxWidthPx = float(pick(50, 300));
        if (pick(0, 3) == 0) c.PaddingLeft = float(pick(0, 12));
        if (pick(0, 3) == 0) c.BoxSizingKind = THtmlBoxSizingKind::mbxBorderBox;
        if (pick(0, 4) == 0) c.NoWrapText = true;
        if (pick(0, 4) == 0) c.ContentHtml = longHtml;
        if (pick(0, 3) == 0) c.ImageWidth = float(pick(20, 500));
        if (pick(0, 5) == 0) c.ImageWidthPercent = 50;
        if (pick(0, 4) == 0) {
          THtmlLayoutRun run;
          run.Kind = THtmlLayoutRunKind::mlrImage;
          run.ImageWidth = float(pick(20, 500));
          c.Runs.append(run);
        }
        if (pick(0, 4) == 0) {
          // Both contexts need the same entries, or the results would differ because of the fake
          // and not because of the kept measures.
          kept.CompactCells.insert(c.Text);
          anew.CompactCells.insert(c.Text);
        }
        cells.append(c);
      }
      rows.append(TableConstraintsTestRow(column, cells));
    }
    THtmlTableModel model;
    BuildHtmlTableModel(rows, model);
    const bool presentation = pick(0, 1), fixed = pick(0, 3) == 0;
    const float maxWidth = float(pick(300, 1500));
    // Column hints now and then (each kind alone or with others): some read the available width.
    THtmlFloatArray hints[4];
    // The lists follow the builder's parameters: minimums, percentages, widths, minimum
    // percentages. Each is filled in about one round in four, and about a third of its entries are
    // 0.
    for (THtmlFloatArray &h : hints)
      if (pick(0, 3) == 0)
        for (int j = pick(1, 4); j > 0; --j) h.append(pick(0, 2) == 0 ? 0.0f : float(pick(5, 300)));
    // Declared inside the round because the measures belong to one table; the three builds below
    // share them while only the available width changes.
    THtmlTableCellMeasures measures;
    int firstBuildCalls = 0;
    for (const float available : {float(pick(100, 1200)), float(pick(100, 1200)), float(pick(100, 1200))}) {
      THtmlTableColumnConstraints withKept, withAnew;
      // Cleared before each build, so the total below is that of a single fresh build. The calls
      // of the kept context add up over all three.
      anew.Calls.clear();
      BuildTableColumnConstraints(kept, model, hints[0], maxWidth, available, presentation, fixed, hints[1], hints[2],
                                  hints[3], withKept, &measures);
      BuildTableColumnConstraints(anew, model, hints[0], maxWidth, available, presentation, fixed, hints[1], hints[2],
                                  hints[3], withAnew);
      ASSERT_EQ(withKept, withAnew) << available;
      // The flag is read after each build and adds 1 when it is set.
      keptWhole += measures.Free.Valid;
      int calls = 0;
      for (int v : anew.Calls) calls += v;
      // Keeps the first total that is not 0 as the limit for the kept builds.
      firstBuildCalls = firstBuildCalls == 0 ? calls : firstBuildCalls;
    }
    // The kept builds asked the context no more than one fresh build does.
    int keptCalls = 0;
    for (int v : kept.Calls) keptCalls += v;
    EXPECT_LE(keptCalls, firstBuildCalls);
  }
  // Without a single such build the comparison would never have covered constraints kept whole,
  // and the test would prove less than it claims.
  EXPECT_GT(keptWhole, 0);
}

TEST(HtmlTableConstraints, ColumnHintsOfAutomaticPresentationTables)
{
  TTableFakeIntrinsicContext ctx;
  QList<THtmlLayoutCell> cells;
  for (int j = 0; j < 3; ++j) {
    cells.append(TableConstraintsTestCell(j, QStringLiteral("a")));
    cells.last().TableIsPresentation = true;
  }
  THtmlTableModel model;
  BuildHtmlTableModel({TableConstraintsTestRow(3, cells)}, model);
  THtmlTableColumnConstraints c;
  // The lists in order are minimums, percentages, widths and minimum percentages. Three of them
  // are shorter than the three columns; a missing entry counts as no hint, so the second column's
  // percentage stays 0.
  BuildTableColumnConstraints(ctx, model, {100}, 2000, 400, true, false, {50}, {200, 200, 200}, {0, 10}, c);
  ASSERT_EQ(c.size(), 3);
  for (const THtmlTableColumnConstraint &col : c) EXPECT_NEAR(col.MaxContentWidth, 180, 1e-3); // 200 x 0.9, not 200
  EXPECT_NEAR(c[0].MinWidth, 82, 1e-3);                                                          // 100 x 0.82
  // 10 % is scaled to 9 %, which is 36 of the available 400.
  EXPECT_NEAR(c[1].MinWidth, 400 * 9.0 / 100, 1e-3);                                             // 10 % x 0.9 of 400
  EXPECT_NEAR(c[0].PercentWidth, 45, 1e-3);                                                      // 50 x 0.9
  // 45 % of 400: for a column hint the pixel width follows the scaled percentage, unlike the cell
  // percentage in OneColumnPresentationTable, which gives the unscaled 200.
  EXPECT_NEAR(c[0].IntrinsicPercentWidth, 180, 1e-3);
  EXPECT_FLOAT_EQ(c[1].PercentWidth, 0);
  for (const THtmlTableColumnConstraint &col : c) EXPECT_TRUE(col.Seeded);
}
