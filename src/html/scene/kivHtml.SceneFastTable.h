#pragma once
// Plain vertical stacks (one column, one cell per row, each cell a spacer or a bare image, or any
// content in a sized table) are solved directly instead of through the column solver; the cell
// arrays of a solved table come from here for both solvers.
#include <QString>

#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.SceneTableMetrics.h"
#include "html/scene/kivHtml.SceneViewer.h"

namespace kivHtml {

bool SolveSingleColumnTableFast(const THtmlLayoutBlocks &ARows, IHtmlSceneViewer *AViewer,
                                const THtmlLayoutKernel &AKernel, int ABlockIndex, float AOuterWidth, float AOuterX,
                                float AAvailableWidth, float ATop, float AXOffset, THtmlSolvedTableLayout &ALayout);
bool IsSingleColumnStack(const THtmlLayoutBlock &AFirstRow, const THtmlTableModel &AModel);
float WidestUnsizedCellImage(const THtmlTableModel &AModel);
bool HasFullWidthCell(const THtmlTableModel &AModel);
void BuildSolvedTableCells(THtmlSolvedTableLayout &ALayout);
bool TryCellTextBreak(const THtmlLayoutCell &ACell, const QString &ACellText, const TRectF &ARect,
                      THtmlTextLayoutBreakToken &ABreakToken, bool &AHasBreak);
void ApplyCellRelativeOffset(const TRectF &ARect, const THtmlLayoutCell &ACell, TRectF &AResult);

} // namespace kivHtml
