/*
 * Turns a table's row blocks into a grid of slots in two passes. The first pass reads the cell
 * records to settle the column count, and the second adds the origin cells and paints the slots
 * they cover. The slot array is sized between the passes because its row stride is the final
 * column count. Lookups then go from a slot to a model cell, and from there to the record in the
 * row blocks the model holds.
 */
#include "html/text/kivHtml.TableModel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace kivHtml {

int32_t TableModelClampColumnIndex(int32_t AColumnIndex) {
  return std::clamp(AColumnIndex, 0, KHtmlTableMaxColumnIndex);
}

// A span of 0 or less becomes 1, so a cell covers at least its own column.
int32_t TableModelClampColSpan(int32_t AColSpan) { return std::clamp(AColSpan, 1, KHtmlTableMaxColumnSpan); }

int32_t TableModelClampRowSpan(int32_t ARowSpan) { return std::clamp(ARowSpan, 1, KHtmlTableMaxRowSpan); }

namespace {

// RowOffsets and Slots must be complete before this runs, since a spanning cell writes into rows
// below its own. It overwrites what is there: an earlier cell whose top-left slot is painted over
// stays in Cells but no longer has an origin slot.
void tableModelFillSlots(THtmlTableModel &AModel, const THtmlTableModelCell &ACell, int32_t AModelCellIndex) {
  // A span past the right edge is cut there: column 2 with span 5 in a 4-column model gives min(6,
  // 3) = 3, so columns 2 and 3 are filled.
  const int32_t lastColumn =
      std::min(ACell.ColumnIndex + TableModelClampColSpan(ACell.Cell.ColSpan) - 1, AModel.ColumnCount - 1);
  for (int32_t r = ACell.RowIndex; r <= ACell.LastRowIndex; ++r) {
    const qsizetype offset = AModel.RowOffsets.at(r);
    for (int32_t c = ACell.ColumnIndex; c <= lastColumn; ++c) {
      THtmlTableModelSlot &slot = AModel.Slots[offset + c];
      slot.Occupied = true;
      slot.IsOrigin = r == ACell.RowIndex && c == ACell.ColumnIndex;
      slot.RowIndex = r;
      slot.ColumnIndex = c;
      slot.CellIndex = ACell.CellIndex;
      slot.OriginCellIndex = ACell.CellIndex;
      slot.ModelCellIndex = AModelCellIndex;
    }
  }
}

// An origin cell of a row without grid slots, as the first pass read it: the second pass then
// needs no second look at the cell records.
struct TTableModelOrigin {
  // Position in CellItems with continuation cells counted, so it can index the block directly.
  int32_t CellIndex = 0;
  // Column and spans are held as the record states them; tableModelAddCell limits them later.
  int32_t ColumnIndex = 0;
  int32_t ColSpan = 0;
  int32_t RowSpan = 0;
};

// The record keeps the raw spans while the covered area uses clamped ones. In a 5-row table, a
// cell at row 3 with row span 10 ends at row 4, and one with row span 0 ends at row 3.
void tableModelAddCell(THtmlTableModel &AModel, int32_t ARowIndex, int32_t AColumnIndex, int32_t ACellIndex,
                       int32_t AColSpan, int32_t ARowSpan) {
  const int32_t rowCount = int32_t(AModel.Rows.size());
  THtmlTableModelCell cell;
  cell.RowIndex = ARowIndex;
  cell.ColumnIndex = TableModelClampColumnIndex(AColumnIndex);
  cell.CellIndex = ACellIndex;
  cell.Cell.ColSpan = AColSpan;
  cell.Cell.RowSpan = ARowSpan;
  // Computed in 64 bits: a row index near the top plus a large span must not wrap.
  cell.LastRowIndex =
      int32_t(std::min<int64_t>(int64_t(ARowIndex) + TableModelClampRowSpan(ARowSpan) - 1, rowCount - 1));
  // Taken before the append, so it is the new cell's own index.
  const int32_t modelIndex = int32_t(AModel.Cells.size());
  AModel.Cells.append(cell);
  // The cell may sit beyond the columns (a lone banner cell at a later index): nothing to fill.
  if (cell.ColumnIndex < AModel.ColumnCount) tableModelFillSlots(AModel, cell, modelIndex);
}

}  // namespace

void BuildHtmlTableModel(const THtmlLayoutBlocks &ARows, THtmlTableModel &AModel) {
  AModel = THtmlTableModel();
  if (ARows.isEmpty()) return;
  AModel.RowBlocks = ARows;
  // Table-wide values come from the first row block alone; differing values in later blocks are
  // ignored.
  const THtmlLayoutBlock &first = ARows.first();
  AModel.TableKey = first.TableKey;
  AModel.ColumnMinHints = first.TableColumnMinHints;
  AModel.ColumnMinPercentHints = first.TableColumnMinPercentHints;
  AModel.ColumnHints = first.TableColumnHints;
  AModel.ColumnPercentHints = first.TableColumnPercentHints;
  AModel.CellSpacing = first.TableCellSpacing;
  AModel.BorderCollapse = first.TableBorderCollapse;
  AModel.LayoutFixed = first.TableLayoutFixed;

  const int32_t rowCount = int32_t(ARows.size());
  AModel.Rows.reserve(rowCount);
  AModel.RowOffsets.reserve(rowCount);
  int32_t largestBlockCount = 0;
  qsizetype originTotal = 0;
  std::vector<TTableModelOrigin> listed;
  qsizetype itemTotal = 0;
  for (const THtmlLayoutBlock &block : ARows) itemTotal += block.CellItems.size();
  listed.reserve(size_t(itemTotal));
  // Row i owns the listed origins from entry i up to entry i + 1, hence one extra entry. Rows
  // listing 2, 0 and 3 origins give 0, 2, 2, 5.
  std::vector<qsizetype> listedStart(size_t(rowCount) + 1, 0);
  for (int32_t i = 0; i < rowCount; ++i) {
    const THtmlLayoutBlock &block = ARows.at(i);
    if (i + KHtmlTableRowPrefetchDistance < rowCount)
      for (const THtmlLayoutCell &next : ARows.at(i + KHtmlTableRowPrefetchDistance).CellItems)
        PrefetchTableCellGridFields(next, false);
    listedStart[size_t(i)] = qsizetype(listed.size());
    // Rows with grid slots are not listed, but their cells still count towards the column extent
    // below.
    const bool byList = block.TableGridSlots.isEmpty();
    THtmlTableModelRow row;
    row.SourceRowIndex = i;
    row.RowIndex = i;
    row.SectionKind = block.TableSectionKind;
    row.ColumnCount = block.TableColumnCount;
    AModel.Rows.append(row);
    // A block's own count is clamped like every other column count of a layout table.
    largestBlockCount = std::max(largestBlockCount, std::clamp(block.TableColumnCount, 0, KHtmlTableMaxColumnSpan));
    int32_t originCount = 0;
    const THtmlLayoutCell *lone = nullptr;
    int32_t extent = 0;
    for (int32_t k = 0; k < int32_t(block.CellItems.size()); ++k) {
      const THtmlLayoutCell &cell = block.CellItems.at(k);
      if (cell.IsSpanContinuation) continue;
      ++originCount;
      ++originTotal;
      lone = &cell;
      if (byList) listed.push_back(TTableModelOrigin{k, cell.ColumnIndex, cell.ColSpan, cell.RowSpan});
      extent = std::max(extent, TableModelClampColumnIndex(cell.ColumnIndex) + TableModelClampColSpan(cell.ColSpan));
    }
    // With a block count of 3, a lone cell at column 0 with span 3 or more is left out of the
    // extent. The originCount test comes first because lone is null in a row without origin cells.
    const bool loneFullWidth =
        originCount == 1 && TableModelClampColumnIndex(lone->ColumnIndex) == 0 && lone->ColSpan >= block.TableColumnCount;
    if (!loneFullWidth) AModel.ColumnCount = std::max(AModel.ColumnCount, extent);
  }
  listedStart[size_t(rowCount)] = qsizetype(listed.size());
  // Reached when no row gave an extent, for example when every row is a lone full-width cell:
  // block counts 3 and 5 then give 5 columns. The next line covers blocks that all state 0.
  if (AModel.ColumnCount < 1) AModel.ColumnCount = largestBlockCount;
  AModel.ColumnCount = std::max(AModel.ColumnCount, 1);
  for (int32_t i = 0; i < rowCount; ++i) AModel.RowOffsets.append(i * AModel.ColumnCount);
  AModel.Slots.resize(qsizetype(AModel.ColumnCount) * rowCount);
  // The cell-list path takes exactly the counted cells, the grid-slot path about as many.
  AModel.Cells.reserve(originTotal);

  // Rows run top to bottom, so a cell starting in a lower row takes over slots that a row span
  // from above had painted.
  for (int32_t i = 0; i < rowCount; ++i) {
    const THtmlLayoutBlock &block = ARows.at(i);
    if (block.TableGridSlots.isEmpty()) {
      for (qsizetype o = listedStart[size_t(i)]; o < listedStart[size_t(i) + 1]; ++o) {
        const TTableModelOrigin &origin = listed[size_t(o)];
        tableModelAddCell(AModel, i, origin.ColumnIndex, origin.CellIndex, origin.ColSpan, origin.RowSpan);
      }
    } else {
      for (const THtmlLayoutTableGridSlot &slot : block.TableGridSlots) {
        // A slot covered from another row or column is skipped, so a spanning cell is added once,
        // by the row it starts in.
        if (!slot.Occupied || !slot.IsOrigin || slot.OriginRowIndex != i) continue;
        if (slot.OriginCellIndex < 0 || slot.OriginCellIndex >= block.CellItems.size()) continue;
        const THtmlLayoutCell &cell = block.CellItems.at(slot.OriginCellIndex);
        // The column comes from the grid slot, the spans from the cell record.
        tableModelAddCell(AModel, i, slot.OriginColumnIndex, slot.OriginCellIndex, cell.ColSpan, cell.RowSpan);
      }
    }
  }

  // Only neighbouring rows of the same kind are merged: body, body, foot, body gives ranges 0-1,
  // 2-2 and 3-3.
  for (int32_t i = 0; i < rowCount; ++i) {
    const THtmlLayoutTableSectionKind kind = AModel.Rows.at(i).SectionKind;
    if (AModel.SectionRanges.isEmpty() || AModel.SectionRanges.last().SectionKind != kind)
      AModel.SectionRanges.append(THtmlTableModelSectionRange{kind, i, i});
    else
      AModel.SectionRanges.last().EndRowIndex = i;
  }
}

// The reference points into the model's RowBlocks, so it must not outlive the model.
const THtmlLayoutCell &TableModelCellItem(const THtmlTableModel &AModel, const THtmlTableModelCell &ACell) {
  return AModel.RowBlocks.at(ACell.RowIndex).CellItems.at(ACell.CellIndex);
}

// The shared static string lets the missing-text case return a reference that stays valid.
const QString &TableModelCellText(const THtmlTableModel &AModel, const THtmlTableModelCell &ACell) {
  static const QString empty;
  const QStringList &texts = AModel.RowBlocks.at(ACell.RowIndex).Cells;
  return ACell.CellIndex < texts.size() ? texts.at(ACell.CellIndex) : empty;
}

bool TryGetTableModelSlot(const THtmlTableModel &AModel, int32_t ARowIndex, int32_t AColumnIndex,
                          THtmlTableModelSlot &ASlot) {
  ASlot = THtmlTableModelSlot();
  if (ARowIndex < 0 || ARowIndex >= AModel.RowOffsets.size()) return false;
  if (AColumnIndex < 0 || AColumnIndex >= AModel.ColumnCount) return false;
  const qsizetype index = qsizetype(AModel.RowOffsets.at(ARowIndex)) + AColumnIndex;
  if (index < 0 || index >= AModel.Slots.size()) return false;
  ASlot = AModel.Slots.at(index);
  return ASlot.Occupied;
}

// Cells whose origin slot was painted over, or which start beyond the last column, are not listed
// although Cells holds them.
void GetTableModelRowOriginCells(const THtmlTableModel &AModel, int32_t ARowIndex, QList<int32_t> &AIndexes) {
  AIndexes.clear();
  if (ARowIndex < 0 || ARowIndex >= AModel.RowOffsets.size()) return;
  for (int32_t c = 0; c < AModel.ColumnCount; ++c) {
    const qsizetype index = qsizetype(AModel.RowOffsets.at(ARowIndex)) + c;
    if (index >= AModel.Slots.size()) break;
    const THtmlTableModelSlot &slot = AModel.Slots.at(index);
    if (slot.Occupied && slot.IsOrigin) AIndexes.append(slot.ModelCellIndex);
  }
}

}  // namespace kivHtml
