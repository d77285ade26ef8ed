#pragma once
// Table rows and cells as painted: paint rows copied from the table's row blocks, the shift of
// relatively positioned boxes, and the paint order of rows and cells. The order is ascending
// (phase, z-index, source index), the phase being negative z-index, not positioned, positioned
// with z-index 0, positioned with another z-index; equal keys keep their source order.
#include <QList>

#include <cstdint>

#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.SceneModel.h"

namespace kivHtml {

// One paint row per block, same index, fields copied from the block's fields of the same role.
void BuildPaintTableRows(const THtmlLayoutBlocks &Blocks, THtmlPaintTableRows &Rows);
THtmlPaintTableRow PaintTableRowFromBlock(const THtmlLayoutBlock &ABlock);

// ARect moved by the block's relative offsets (left over right, top over bottom); unchanged
// unless the block is relatively positioned. An offset that is not a finite number counts as 0.
TRectF OffsetRelativePaintRect(const TRectF &ARect, const THtmlLayoutBlock &ABlock);
// The same for a relatively positioned table cell (its position fields of the same names).
TRectF OffsetRelativePaintRect(const TRectF &ARect, const THtmlLayoutCell &ACell);

// 0 negative z-index (also for a box that is not positioned), 1 not positioned, 2 positioned
// with z-index 0, 3 positioned with any other z-index.
int32_t PaintTableRowStackingPhase(THtmlPositionKind APositionKind, int32_t AZIndex);

// True when B paints before A: lower phase, then lower z-index, then lower index.
bool PaintOrderPrecedes(int32_t APhaseA, int32_t AZIndexA, int32_t AIndexA, int32_t APhaseB, int32_t AZIndexB,
                        int32_t AIndexB);

// Sort Indexes (filled with 0 .. count - 1 by the caller) into paint order, stable. An entry that
// names no row or cell sorts as a static box with z-index 0, so a stale order array never reads
// out of range.
void SortPaintTableRowIndexes(const THtmlPaintTableRows &Rows, QList<int32_t> &Indexes);
void SortPaintTableCellIndexes(const THtmlLayoutCells &Cells, QList<int32_t> &Indexes);

// 0 .. ACount - 1 in paint order (the table painter's fallback when the stored order does not
// match the row or cell count).
QList<int32_t> PaintTableRowOrder(const THtmlPaintTableRows &Rows);
QList<int32_t> PaintTableCellOrder(const THtmlLayoutCells &Cells);

} // namespace kivHtml
