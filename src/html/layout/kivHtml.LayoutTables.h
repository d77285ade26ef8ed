#pragma once
// Table fragments: runs of table-row blocks sharing a table key become a wrapper, sections, the
// row fragments and their cells, with column widths solved from the first row's hints and the
// cells' minimum widths.
#include "html/layout/kivHtml.LayoutKernel.h"

#include <vector>

namespace kivHtml {

// A column count or span within 1..96.
int32_t ClampHtmlTableSpan(int32_t AValue);
void ResetKernelTableState(THtmlKernelWork &AWork);
float EstimateTableCellMinWidth(const THtmlLayoutCell &ACell, float AAvailable);
// The width a cell's content takes on one line (its text measured, its image), with its padding
// and borders; 0 where nothing of it can be measured (a cell of markup).
float EstimateTableCellPreferredWidth(const THtmlLayoutCell &ACell);
// APreferred, when given, holds every column's widest one-line content over the table's rows:
// the room left after the minimums goes to the columns without a width of their own in its
// proportion, as browsers share an auto table's width.
void ComputeTableColumnWidths(const THtmlLayoutBlock &ABlock, float AAvailable, std::vector<double> &AWidths,
                              std::vector<double> &AOffsets, const std::vector<double> *APreferred = nullptr);
// The preferred widths per column of the table whose first row is AFirstRow: the widest
// EstimateTableCellPreferredWidth of the single-column cells in each column over the rows that
// share its key; -1 for a column with a cell of markup.
std::vector<double> TableColumnPreferredWidths(const THtmlLayoutBlocks &ABlocks, int32_t AFirstRow);
// The table-row step of the kernel: opens the wrapper and the section row g belongs to and
// makes the section the row's container (AContainer and AContentBox are replaced).
void KernelTableRowStep(THtmlKernelWork &AWork, int32_t g, const THtmlLayoutBlock &ARow, int32_t &AContainer,
                        TRectF &AContentBox);
// The table growth after row fragment ARowFragment advanced its section's cursor.
void KernelTableGrowth(THtmlKernelWork &AWork, const THtmlLayoutBlock &ARow, int32_t ARowFragment);
void AddTableCellFragments(THtmlKernelWork &AWork, int32_t g, int32_t F);
// Final pass: wrappers, sections and cells for rows the main loop did not treat as table rows.
void BuildKernelTableStructure(THtmlKernelWork &AWork);

} // namespace kivHtml
