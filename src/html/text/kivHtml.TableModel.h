#pragma once
// The grid model of one table. The layout emits a table as a run of table-row blocks, each
// repeating the table-wide data and carrying its own cells; the model keeps the table-wide data
// once, one record per row, one record per origin cell, and a slot for every (row, column)
// position naming the cell that covers it. The column constraints and the scene builder work on
// this model; the row heights work on the row blocks themselves.
//
// Incoming column indexes are clamped to 0..95 and spans to the layout's limits (columns 1..96,
// rows 1..65534), so a malformed block array cannot make a row wider than 191 slots.
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "html/layout/kivHtml.LayoutRecords.h"

namespace kivHtml {

// Limits of a layout table's grid: column positions 0..95, column spans 1..96, row spans 1..65534.
inline constexpr int32_t KHtmlTableMaxColumnIndex = 95;
inline constexpr int32_t KHtmlTableMaxColumnSpan = 96;
inline constexpr int32_t KHtmlTableMaxRowSpan = 65534;

struct THtmlTableModelRow {
  int32_t SourceRowIndex = 0;
  int32_t RowIndex = 0;
  THtmlLayoutTableSectionKind SectionKind = THtmlLayoutTableSectionKind::mtsBody;
  int32_t ColumnCount = 0;  // the block's own column count, not the model's
  bool operator==(const THtmlTableModelRow &) const = default;
};

// The spans of an origin cell as its record states them (unclamped; the model reads them through
// TableModelClampColSpan and TableModelClampRowSpan).
struct THtmlTableModelCellSpans {
  int32_t ColSpan = 0;
  int32_t RowSpan = 0;
  bool operator==(const THtmlTableModelCellSpans &) const = default;
};

// An origin cell names its record in the row blocks instead of copying it: a large table's model
// would otherwise hold a second copy of every cell record. TableModelCellItem and
// TableModelCellText give the record and its text.
struct THtmlTableModelCell {
  int32_t RowIndex = 0;       // the row the cell starts in (also its row block's index)
  int32_t LastRowIndex = 0;   // the last row it covers (never past the last row)
  int32_t ColumnIndex = 0;    // its first column (0..95)
  int32_t CellIndex = 0;      // its index in the row block's CellItems
  THtmlTableModelCellSpans Cell;
  bool operator==(const THtmlTableModelCell &) const = default;
};

// An unoccupied slot is all zero.
struct THtmlTableModelSlot {
  bool Occupied = false;
  bool IsOrigin = false;       // the top-left slot of its cell
  int32_t RowIndex = 0;
  int32_t ColumnIndex = 0;
  int32_t CellIndex = 0;
  int32_t OriginCellIndex = 0;
  int32_t ModelCellIndex = 0;  // the covering cell's index in THtmlTableModel::Cells
  bool operator==(const THtmlTableModelSlot &) const = default;
};

struct THtmlTableModelSectionRange {
  THtmlLayoutTableSectionKind SectionKind = THtmlLayoutTableSectionKind::mtsBody;
  int32_t StartRowIndex = 0;  // inclusive
  int32_t EndRowIndex = 0;    // inclusive
  bool operator==(const THtmlTableModelSectionRange &) const = default;
};

using THtmlTableModelRows = QList<THtmlTableModelRow>;
using THtmlTableModelCells = QList<THtmlTableModelCell>;
using THtmlTableModelSlots = QList<THtmlTableModelSlot>;
using THtmlTableModelSectionRanges = QList<THtmlTableModelSectionRange>;

struct THtmlTableModel {
  QString TableKey;
  int32_t ColumnCount = 0;  // 1 or more once built from at least one row
  THtmlFloatArray ColumnMinHints;         // px
  THtmlFloatArray ColumnMinPercentHints;  // percent of the table width
  THtmlFloatArray ColumnHints;            // px
  THtmlFloatArray ColumnPercentHints;     // percent of the table width
  float CellSpacing = 0.0f;
  bool BorderCollapse = false;
  bool LayoutFixed = false;
  THtmlTableModelRows Rows;
  THtmlTableModelCells Cells;       // origin cells, row by row
  QList<int32_t> RowOffsets;        // RowOffsets[r] = r * ColumnCount
  THtmlTableModelSlots Slots;       // ColumnCount * row count, row-major
  THtmlTableModelSectionRanges SectionRanges;
  // The row blocks the model was built from. The list is implicitly shared with the caller's, so
  // holding it costs nothing, and the cells' records stay valid whatever the caller does with
  // its own list afterwards (a change there detaches the caller's copy, not this one).
  THtmlLayoutBlocks RowBlocks;
  bool operator==(const THtmlTableModel &) const = default;
};

// Builds the model of one table from its row blocks (kind mlbTableRow, in order). A lone cell at
// column 0 spanning the row's column count (a banner row) adds no columns; where cells overlap
// the later one owns the slots; rows keep their input order, so a foot row in the middle gives a
// section range in the middle.
void BuildHtmlTableModel(const THtmlLayoutBlocks &ARows, THtmlTableModel &AModel);

// The slot at (row, column): ASlot is zeroed first; false outside the grid, else the slot's
// Occupied flag.
bool TryGetTableModelSlot(const THtmlTableModel &AModel, int32_t ARowIndex, int32_t AColumnIndex,
                          THtmlTableModelSlot &ASlot);

// The model cell index of every occupied origin slot of the row, in column order; empty for a
// row outside the model.
void GetTableModelRowOriginCells(const THtmlTableModel &AModel, int32_t ARowIndex, QList<int32_t> &AIndexes);

// The record of a model cell in its row block, and the row block's Cells text at its index (empty
// when the block has fewer texts). The cell must be one of AModel's.
const THtmlLayoutCell &TableModelCellItem(const THtmlTableModel &AModel, const THtmlTableModelCell &ACell);
const QString &TableModelCellText(const THtmlTableModel &AModel, const THtmlTableModelCell &ACell);

// Asks the processor for a cell record ahead of its use. A record spans about a dozen cache lines
// and the table routines read fields all over it: on a large table, walking the cells would wait
// for memory several times per cell; asking a few cells ahead lets those loads overlap the work.
inline void PrefetchTableCellRecord(const THtmlLayoutCell &ACell) {
  const char *bytes = reinterpret_cast<const char *>(&ACell);
  for (size_t offset = 0; offset < sizeof(THtmlLayoutCell); offset += 64) __builtin_prefetch(bytes + offset);
}

// The same for the fields that place a cell in the grid (column, spans, continuation flag), when
// a loop reads no more of it; AWithText adds the text (a height measure reads it).
inline void PrefetchTableCellGridFields(const THtmlLayoutCell &ACell, bool AWithText) {
  if (AWithText) __builtin_prefetch(&ACell.Text);
  __builtin_prefetch(&ACell.ColumnIndex);
  __builtin_prefetch(&ACell.RowSpan);
  __builtin_prefetch(&ACell.IsSpanContinuation);
}

// How many rows ahead the loops over a table's rows ask for the grid fields of the cells (farther
// was not faster on 8-column rows).
inline constexpr int KHtmlTableRowPrefetchDistance = 1;

// Column index and spans as the model reads them (negative indexes count as 0).
int32_t TableModelClampColumnIndex(int32_t AColumnIndex);
int32_t TableModelClampColSpan(int32_t AColSpan);
int32_t TableModelClampRowSpan(int32_t ARowSpan);

}  // namespace kivHtml
