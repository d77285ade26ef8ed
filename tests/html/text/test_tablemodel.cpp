// Row blocks become the grid model of one table: column counting (a lone banner cell adds no
// columns), spans cut at the last row and column, grid-slot and cell-list paths, last writer
// wins, section ranges in input order, slot look-ups, and the slot invariants on generated
// (also malformed) row blocks.
#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include <memory>
#include <random>

#include "html/text/kivHtml.TableModel.h"

using namespace kivHtml;

namespace {

using TSec = THtmlLayoutTableSectionKind;

// The values go into the record unchecked, so tests can hand over negative or huge indexes and
// spans. A record marked as a continuation yields no model cell.
THtmlLayoutCell TableModelTestCell(int32_t AColumn, int32_t AColSpan = 1, int32_t ARowSpan = 1, bool AContinuation = false)
{
  THtmlLayoutCell c;
  c.ColumnIndex = AColumn;
  c.ColSpan = AColSpan;
  c.RowSpan = ARowSpan;
  c.IsSpanContinuation = AContinuation;
  return c;
}

// AColumnCount is what the block claims, independent of its cells. The texts c0, c1 and so on are
// numbered along ACells, continuations included, so a text tells which record a model cell was
// read from.
THtmlLayoutBlock TableModelTestRow(int32_t AColumnCount, QList<THtmlLayoutCell> ACells, TSec ASection = TSec::mtsBody)
{
  THtmlLayoutBlock b;
  b.Kind = THtmlLayoutBlockKind::mlbTableRow;
  b.TableKey = QStringLiteral("t1");
  b.TableColumnCount = AColumnCount;
  b.TableSectionKind = ASection;
  b.CellItems = ACells;
  for (qsizetype i = 0; i < ACells.size(); ++i) b.Cells.append(QStringLiteral("c%1").arg(i));
  return b;
}

// "r,c:m" for every occupied slot (m the model cell index, "*" marks an origin), "." for a free one.
QString TableModelTestGrid(const THtmlTableModel &AModel)
{
  QStringList rows;
  for (int32_t r = 0; r < AModel.RowOffsets.size(); ++r) {
    QStringList cols;
    for (int32_t c = 0; c < AModel.ColumnCount; ++c) {
      THtmlTableModelSlot s;
      if (!TryGetTableModelSlot(AModel, r, c, s)) { cols.append(QStringLiteral(".")); continue; }
      cols.append(QString::number(s.ModelCellIndex) + (s.IsOrigin ? QStringLiteral("*") : QString()));
    }
    rows.append(cols.join(QLatin1Char(' ')));
  }
  return rows.join(QStringLiteral(" | "));
}

// The ASSERT checks guard the reads that follow them, but a failing one ends just this function
// and not the calling test. Slots are checked against their cells and not the other way round,
// because cells may overlap: a cell can lose slots, even its origin, to a later one.
void TableModelTestCheckInvariants(const THtmlTableModel &AModel, const THtmlLayoutBlocks &ARows)
{
  const int32_t rowCount = int32_t(ARows.size());
  ASSERT_EQ(AModel.Rows.size(), rowCount);
  if (rowCount == 0) {
    EXPECT_EQ(AModel.ColumnCount, 0);
    EXPECT_TRUE(AModel.Slots.isEmpty());
    return;
  }
  ASSERT_GE(AModel.ColumnCount, 1);
  // The widest grid has a cell at the last allowed index with the largest span, which makes index
  // limit + span limit columns. The bound uses the span limit alone, so it relies on
  // KHtmlTableMaxColumnIndex being at most KHtmlTableMaxColumnSpan - 1.
  ASSERT_LE(AModel.ColumnCount, 2 * KHtmlTableMaxColumnSpan - 1);
  // Free slots are stored too, row after row: with 2 columns, row 1 column 1 is slot 2 + 1 = 3.
  // The cast comes before the product so that it is worked out in qsizetype.
  ASSERT_EQ(AModel.Slots.size(), qsizetype(AModel.ColumnCount) * rowCount);
  for (int32_t r = 0; r < rowCount; ++r) ASSERT_EQ(AModel.RowOffsets.at(r), r * AModel.ColumnCount);
  for (const THtmlTableModelCell &cell : AModel.Cells) {
    EXPECT_GE(cell.ColumnIndex, 0);
    EXPECT_LE(cell.ColumnIndex, KHtmlTableMaxColumnIndex);
    EXPECT_GE(cell.LastRowIndex, cell.RowIndex);
    EXPECT_LT(cell.LastRowIndex, rowCount);
    // The cell names its own record, never a continuation, and its spans are the record's.
    ASSERT_LT(cell.CellIndex, ARows.at(cell.RowIndex).CellItems.size());
    const THtmlLayoutCell &item = ARows.at(cell.RowIndex).CellItems.at(cell.CellIndex);
    EXPECT_EQ(TableModelCellItem(AModel, cell), item);
    // The spans stay as the record has them even where the grid cuts them: a colspan of 5 in a
    // grid of 2 columns is still 5 here. Code that derives the covered columns must clamp first,
    // as the check further down does.
    EXPECT_EQ(cell.Cell, (THtmlTableModelCellSpans{item.ColSpan, item.RowSpan}));
  }
  for (int32_t r = 0; r < rowCount; ++r)
    for (int32_t c = 0; c < AModel.ColumnCount; ++c) {
      const THtmlTableModelSlot &s = AModel.Slots.at(AModel.RowOffsets.at(r) + c);
      if (!s.Occupied) {
        // A free slot must equal a default one, so that no leftover index can be mistaken for a
        // cell.
        EXPECT_EQ(s, THtmlTableModelSlot());
        continue;
      }
      EXPECT_EQ(s.RowIndex, r);
      EXPECT_EQ(s.ColumnIndex, c);
      ASSERT_GE(s.ModelCellIndex, 0);
      ASSERT_LT(s.ModelCellIndex, AModel.Cells.size());
      const THtmlTableModelCell &cell = AModel.Cells.at(s.ModelCellIndex);
      EXPECT_EQ(s.CellIndex, cell.CellIndex);
      EXPECT_GE(r, cell.RowIndex);
      EXPECT_LE(r, cell.LastRowIndex);
      EXPECT_GE(c, cell.ColumnIndex);
      EXPECT_LE(c, cell.ColumnIndex + TableModelClampColSpan(cell.Cell.ColSpan) - 1);
      EXPECT_EQ(s.IsOrigin, r == cell.RowIndex && c == cell.ColumnIndex);
    }
  // Section ranges cover all rows in order without gaps, neighbours of different kinds.
  ASSERT_FALSE(AModel.SectionRanges.isEmpty());
  // The first row not covered yet. A gap or an overlap makes the next range start elsewhere, and a
  // missing tail shows in the final comparison with rowCount.
  int32_t next = 0;
  for (qsizetype k = 0; k < AModel.SectionRanges.size(); ++k) {
    const THtmlTableModelSectionRange &range = AModel.SectionRanges.at(k);
    EXPECT_EQ(range.StartRowIndex, next);
    EXPECT_LE(range.StartRowIndex, range.EndRowIndex);
    if (k > 0) {
      EXPECT_NE(range.SectionKind, AModel.SectionRanges.at(k - 1).SectionKind);
    }
    for (int32_t r = range.StartRowIndex; r <= range.EndRowIndex; ++r)
      EXPECT_EQ(AModel.Rows.at(r).SectionKind, range.SectionKind);
    next = range.EndRowIndex + 1;
  }
  EXPECT_EQ(next, rowCount);
}

} // namespace

TEST(HtmlTableModel, GridCases)
{
  struct TCase {
    const char *Name;
    THtmlLayoutBlocks Rows;
    int32_t ColumnCount;
    QString Grid;
  };
  // A lone cell with colspan 5 leaves the grid at 2 columns, while a second cell at column 5 makes
  // it 5 + 1 = 6. If the banner is all there is, the block's count of 3 is used, and a table with
  // rows has at least one column. A rowspan of 3 starting in row 1 of three rows covers rows 1 and
  // 2. In the overlap case the cell at column 1 takes that slot out of the colspan of 3.
  const QList<TCase> cases = {
    {"no rows", {}, 0, QString()},
    {"only span continuations, no column count",
     {TableModelTestRow(0, {TableModelTestCell(0, 1, 1, true)}), TableModelTestRow(0, {})}, 1, QStringLiteral(". | .")},
    {"banner colspan 5 adds no columns",
     {TableModelTestRow(2, {TableModelTestCell(0, 5)}), TableModelTestRow(2, {TableModelTestCell(0), TableModelTestCell(1)})},
     2, QStringLiteral("0* 0 | 1* 2*")},
    {"banner alone sets the count from the block",
     {TableModelTestRow(3, {TableModelTestCell(0, 5)})}, 3, QStringLiteral("0* 0 0")},
    {"rowspan 3 in the last but one row stops at the last row",
     {TableModelTestRow(2, {TableModelTestCell(0), TableModelTestCell(1)}),
      TableModelTestRow(2, {TableModelTestCell(0, 1, 3), TableModelTestCell(1)}),
      TableModelTestRow(2, {TableModelTestCell(0, 1, 1, true), TableModelTestCell(1)})},
     2, QStringLiteral("0* 1* | 2* 3* | 2 4*")},
    {"a second cell widens the banner row",
     {TableModelTestRow(2, {TableModelTestCell(0, 5), TableModelTestCell(5)})}, 6, QStringLiteral("0* 0 0 0 0 1*")},
    {"last writer wins where cells overlap",
     {TableModelTestRow(3, {TableModelTestCell(0, 3), TableModelTestCell(1)})}, 3, QStringLiteral("0* 1* 0")},
    {"negative column index counts as 0",
     {TableModelTestRow(2, {TableModelTestCell(-4, 2)}), TableModelTestRow(2, {TableModelTestCell(-1), TableModelTestCell(1)})},
     2, QStringLiteral("0* 0 | 1* 2*")},
    {"a huge index and span are clamped to the grid limits",
     {TableModelTestRow(2, {TableModelTestCell(0), TableModelTestCell(1000000, 1000000, 1000000)})},
     KHtmlTableMaxColumnIndex + KHtmlTableMaxColumnSpan, QString()},
  };
  for (const TCase &tc : cases) {
    SCOPED_TRACE(tc.Name);
    THtmlTableModel m;
    m.ColumnCount = 99; // the build resets the model
    BuildHtmlTableModel(tc.Rows, m);
    EXPECT_EQ(m.ColumnCount, tc.ColumnCount);
    // A null Grid skips the comparison, as in the clamped case, whose grid would be too wide to
    // write out. The invariants are checked either way.
    if (!tc.Grid.isNull()) {
      EXPECT_EQ(TableModelTestGrid(m), tc.Grid);
    }
    TableModelTestCheckInvariants(m, tc.Rows);
  }
}

// Table-wide data comes from the first block: the second one's key and its spacing of 9 do not
// show up. The hint lists keep their own lengths of 2, 1, 1 and 1 and are not filled up to the
// column count.
TEST(HtmlTableModel, TableDataCellsAndTexts)
{
  THtmlLayoutBlock first = TableModelTestRow(2, {TableModelTestCell(0), TableModelTestCell(1, 1, 2)}, TSec::mtsHead);
  first.TableColumnHints = {120.0f, 80.0f};
  first.TableColumnPercentHints = {40.0f};
  first.TableColumnMinHints = {10.0f};
  first.TableColumnMinPercentHints = {5.0f};
  first.TableCellSpacing = 2.0f;
  first.TableBorderCollapse = true;
  first.TableLayoutFixed = true;
  first.Cells = {QStringLiteral("Kopf")}; // shorter than the cells: the second cell has no text
  // This block claims 5 columns while the cells reach no further than column 1, so the grid has 2
  // and the 5 survives in the row entry. Its second record continues the rowspan from above and
  // adds no model cell, which makes 2 + 1 = 3 cells.
  THtmlLayoutBlock second = TableModelTestRow(5, {TableModelTestCell(0), TableModelTestCell(1, 1, 1, true)});
  second.TableKey = QStringLiteral("other");
  second.TableCellSpacing = 9.0f;
  THtmlTableModel m;
  BuildHtmlTableModel({first, second}, m);
  EXPECT_EQ(m.TableKey, QStringLiteral("t1"));
  EXPECT_EQ(m.ColumnHints, (THtmlFloatArray{120.0f, 80.0f}));
  EXPECT_EQ(m.ColumnPercentHints, THtmlFloatArray{40.0f});
  EXPECT_EQ(m.ColumnMinHints, THtmlFloatArray{10.0f});
  EXPECT_EQ(m.ColumnMinPercentHints, THtmlFloatArray{5.0f});
  EXPECT_FLOAT_EQ(m.CellSpacing, 2.0f);
  EXPECT_TRUE(m.BorderCollapse);
  EXPECT_TRUE(m.LayoutFixed);
  EXPECT_EQ(m.ColumnCount, 2);
  ASSERT_EQ(m.Rows.size(), 2);
  EXPECT_EQ(m.Rows.at(1).ColumnCount, 5); // the block's own count
  EXPECT_EQ(m.Rows.at(1).SourceRowIndex, 1);
  EXPECT_EQ(m.Rows.at(0).SectionKind, TSec::mtsHead);
  ASSERT_EQ(m.Cells.size(), 3);
  EXPECT_EQ(TableModelCellText(m, m.Cells.at(0)), QStringLiteral("Kopf"));
  EXPECT_TRUE(TableModelCellText(m, m.Cells.at(1)).isEmpty());
  EXPECT_EQ(m.Cells.at(1).LastRowIndex, 1);
  EXPECT_EQ(TableModelCellItem(m, m.Cells.at(1)), first.CellItems.at(1));
  EXPECT_EQ(m.Cells.at(1).Cell, (THtmlTableModelCellSpans{1, 2}));
  // Two numberings meet here: model cell 2 is record 0 of its own row.
  EXPECT_EQ(m.Cells.at(2).CellIndex, 0);
  EXPECT_EQ(TableModelCellText(m, m.Cells.at(2)), QStringLiteral("c0"));
  // The same list goes into each call, so the function must replace its content: {0, 1} is
  // followed by {2} and not by {0, 1, 2}, and a row outside the model empties it.
  QList<int32_t> origins;
  GetTableModelRowOriginCells(m, 0, origins);
  EXPECT_EQ(origins, (QList<int32_t>{0, 1}));
  GetTableModelRowOriginCells(m, 1, origins);
  EXPECT_EQ(origins, QList<int32_t>{2});
  GetTableModelRowOriginCells(m, 2, origins);
  EXPECT_TRUE(origins.isEmpty());
  GetTableModelRowOriginCells(m, -1, origins);
  EXPECT_TRUE(origins.isEmpty());
}

TEST(HtmlTableModel, CellsReadTheirRecordsFromTheSharedRowBlocks)
{
  // The model shares the caller's row blocks instead of copying each origin cell's record; what
  // the caller does with its list afterwards (change it, drop it) leaves the model's cells intact.
  THtmlLayoutCell wide = TableModelTestCell(0, 2, 2);
  wide.Text = QStringLiteral("Rechnung");
  THtmlLayoutBlocks rows{TableModelTestRow(3, {wide, TableModelTestCell(2)}),
                         TableModelTestRow(3, {TableModelTestCell(0, 2, 1, true), TableModelTestCell(2)})};
  auto model = std::make_unique<THtmlTableModel>();
  BuildHtmlTableModel(rows, *model);
  EXPECT_TRUE(model->RowBlocks.isSharedWith(rows));
  // Writing through the non-const index detaches the caller's list first, so the change lands in a
  // separate copy and the model keeps the old text.
  rows[0].CellItems[0].Text = QStringLiteral("geändert");
  rows[1].Cells.clear();
  EXPECT_FALSE(model->RowBlocks.isSharedWith(rows));
  rows.clear();
  ASSERT_EQ(model->Cells.size(), 3);
  EXPECT_EQ(TableModelCellItem(*model, model->Cells.at(0)).Text, QStringLiteral("Rechnung"));
  // Record 0 of the second row is a continuation, so this model cell reads record 1.
  EXPECT_EQ(TableModelCellText(*model, model->Cells.at(2)), QStringLiteral("c1"));
  // A copy of the model outlives the original and still reads the records.
  const THtmlTableModel copy = *model;
  model.reset();
  EXPECT_EQ(TableModelCellItem(copy, copy.Cells.at(0)).ColSpan, 2);
  EXPECT_EQ(TableModelTestGrid(copy), QStringLiteral("0* 0 1* | 0 0 2*"));
}

TEST(HtmlTableModel, GridSlotsPathTakesOriginsOfTheRow)
{
  // The layout's grid metadata names the origin column and cell; cells are taken in slot order,
  // slots of other rows, continuations and cell indexes outside the list are skipped.
  THtmlLayoutBlock row = TableModelTestRow(3, {TableModelTestCell(1), TableModelTestCell(2)});
  auto slot = [](bool AOccupied, bool AOrigin, int32_t ARow, int32_t ACol, int32_t ACell) {
    THtmlLayoutTableGridSlot s;
    s.Occupied = AOccupied;
    s.IsOrigin = AOrigin;
    s.OriginRowIndex = ARow;
    s.OriginColumnIndex = ACol;
    s.OriginCellIndex = ACell;
    return s;
  };
  // Two of the six slots qualify. The second is no origin, the third names cell 7 in a list of 2,
  // the fourth belongs to row 1 and the fifth is not occupied. The first and the last remain in
  // that order, so model cell 0 sits in column 2 and model cell 1 in column 1, while column 0
  // stays free.
  row.TableGridSlots = {slot(true, true, 0, 2, 1), slot(true, false, 0, 2, 1), slot(true, true, 0, 0, 7),
                        slot(true, true, 1, 1, 0), slot(false, true, 0, 1, 0), slot(true, true, 0, 1, 0)};
  THtmlTableModel m;
  BuildHtmlTableModel({row}, m);
  ASSERT_EQ(m.Cells.size(), 2);
  EXPECT_EQ(m.Cells.at(0).ColumnIndex, 2);
  EXPECT_EQ(m.Cells.at(0).CellIndex, 1);
  EXPECT_EQ(m.Cells.at(1).ColumnIndex, 1);
  EXPECT_EQ(m.Cells.at(1).CellIndex, 0);
  EXPECT_EQ(TableModelTestGrid(m), QStringLiteral(". 1* 0*"));
}

TEST(HtmlTableModel, SectionRangesKeepInputOrder)
{
  THtmlTableModel m;
  BuildHtmlTableModel({TableModelTestRow(1, {TableModelTestCell(0)}, TSec::mtsBody),
                       TableModelTestRow(1, {TableModelTestCell(0)}, TSec::mtsHead),
                       TableModelTestRow(1, {TableModelTestCell(0)}, TSec::mtsBody),
                       TableModelTestRow(1, {TableModelTestCell(0)}, TSec::mtsFoot),
                       TableModelTestRow(1, {TableModelTestCell(0)}, TSec::mtsFoot)},
                      m);
  // EndRowIndex is inclusive, so the two foot rows form the range 3 to 4. The body rows 0 and 2
  // are not joined, because a head row lies between them.
  const THtmlTableModelSectionRanges expected = {{TSec::mtsBody, 0, 0}, {TSec::mtsHead, 1, 1}, {TSec::mtsBody, 2, 2},
                                                 {TSec::mtsFoot, 3, 4}};
  EXPECT_EQ(m.SectionRanges, expected);
}

TEST(HtmlTableModel, SlotLookupZeroesAndBounds)
{
  THtmlTableModel m;
  BuildHtmlTableModel({TableModelTestRow(2, {TableModelTestCell(0), TableModelTestCell(1)}),
                       TableModelTestRow(2, {TableModelTestCell(0)})},
                      m);
  THtmlTableModelSlot s;
  ASSERT_TRUE(TryGetTableModelSlot(m, 1, 0, s));
  EXPECT_TRUE(s.IsOrigin);
  // A free slot inside the grid: false and zeroed (the earlier answer does not leak through).
  EXPECT_FALSE(TryGetTableModelSlot(m, 1, 1, s));
  EXPECT_EQ(s, THtmlTableModelSlot());
  for (auto [r, c] : {std::pair{-1, 0}, std::pair{2, 0}, std::pair{0, -1}, std::pair{0, 2}}) {
    // Fills s with an occupied slot again in each pass; otherwise the zeroing could not be told
    // from what the pass before left behind.
    ASSERT_TRUE(TryGetTableModelSlot(m, 0, 0, s));
    EXPECT_FALSE(TryGetTableModelSlot(m, r, c, s)) << r << "," << c;
    EXPECT_EQ(s, THtmlTableModelSlot());
  }
  // A model whose slot array is shorter than its offsets claim (built by hand) answers false.
  THtmlTableModel broken = m;
  // The grid has 2 * 2 = 4 slots and row 1 begins at offset 2, which is just past the end once 2
  // slots are left. Both look-ups must compare with the array's size and not rely on RowOffsets.
  broken.Slots.resize(2);
  EXPECT_FALSE(TryGetTableModelSlot(broken, 1, 0, s));
  QList<int32_t> origins;
  GetTableModelRowOriginCells(broken, 1, origins);
  EXPECT_TRUE(origins.isEmpty());
}

TEST(HtmlTableModel, GeneratedRowBlocksKeepTheInvariants)
{
  // The fixed seed repeats the same rows on each run of a given build. How the distribution maps
  // the numbers is left to the standard library, so another library may draw other rows.
  std::mt19937 rng(9601);
  auto pick = [&rng](int ALo, int AHi) { return std::uniform_int_distribution<int>(ALo, AHi)(rng); };
  for (int round = 0; round < 400; ++round) {
    THtmlLayoutBlocks rows;
    const int rowCount = pick(0, 12);
    // In one round of four the values go far outside the grid, such as column -50 or a rowspan of
    // 100000. The other rounds stay small, where cells overlap more often.
    const bool wild = round % 4 == 0; // malformed indexes and spans
    for (int r = 0; r < rowCount; ++r) {
      QList<THtmlLayoutCell> cells;
      const int cellCount = pick(0, 6);
      for (int k = 0; k < cellCount; ++k)
        cells.append(wild ? TableModelTestCell(pick(-50, 500), pick(-5, 300), pick(-5, 100000), pick(0, 5) == 0)
                          : TableModelTestCell(pick(0, 8), pick(0, 4), pick(0, 5), pick(0, 5) == 0));
      THtmlLayoutBlock b = TableModelTestRow(wild ? pick(-3, 1000) : pick(0, 8), cells,
                                             TSec(pick(0, 2)));
      if (!b.Cells.isEmpty() && pick(0, 3) == 0) b.Cells.removeLast();
      if (pick(0, 4) == 0)
        for (int k = 0; k < 4; ++k) {
          THtmlLayoutTableGridSlot s;
          s.Occupied = pick(0, 4) > 0;
          s.IsOrigin = pick(0, 2) > 0;
          // Two draws in three name the row itself. The rest range from -1 to rowCount and so
          // include a row before the first and one after the last; the cell index below can miss
          // its list at both ends in the same way.
          s.OriginRowIndex = pick(0, 2) > 0 ? r : pick(-1, rowCount);
          s.OriginColumnIndex = wild ? pick(-50, 500) : pick(0, 8);
          s.OriginCellIndex = pick(-1, cellCount);
          b.TableGridSlots.append(s);
        }
      rows.append(b);
    }
    SCOPED_TRACE(round);
    THtmlTableModel m;
    BuildHtmlTableModel(rows, m);
    TableModelTestCheckInvariants(m, rows);
    // Stops at the first failing round, whose number the trace prints, instead of reporting
    // failures for up to 400 rounds.
    if (HasFatalFailure() || HasFailure()) return;
  }
}
