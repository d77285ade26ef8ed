#pragma once
// Per-table group metrics of a block list (how narrow a table can get, how wide it would like to
// be, its column widths at the width it is likely to get and its natural height), the width
// heuristics the table solver, the block estimates and the single-column fast path share, and
// the paragraph height of a cell.
#include <QHash>
#include <QString>

#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/text/kivHtml.TableModel.h"
#include "html/text/kivHtml.TableSolver.h"
#include "html/text/kivHtml.TableWidthMetrics.h"

namespace kivHtml {

// Widths of the column grid and the preferred widths never exceed this, so that wide mail
// layouts do not drive the solver.
constexpr float KHtmlTableWidthLimit = 1200.0f;

struct THtmlTableGroupMetrics {
  float GridMinWidth = 0;
  float IntrinsicPreferredWidth = 0;
  float SoftPreferredWidth = 0;
  float ContentPreferredWidth = 0;
  float PreferredWidth = 0;
  float PreferredHeight = 0;
  int ColumnCount = 0;
  THtmlTableWidths ColumnWidths;
  THtmlTableModel Model;
};
// Keyed by the table key lower-cased in A-Z (keys compare ignoring case).
using THtmlTableGroupMetricsMap = QHash<QString, THtmlTableGroupMetrics>;
QString TableGroupMetricsMapKey(const QString &ATableKey);

THtmlTableGroupMetricsMap BuildAutoTableMetrics(const THtmlLayoutBlocks &ABlocks, bool AIncludeSingleColumnStacks,
                                                float AWidth);
void ComputeTableGroupMetrics(THtmlTableGroupMetrics &AMetrics, const THtmlLayoutBlocks &ARows,
                              const THtmlTableModel &AModel, float AWidth, const THtmlLayoutBlock &AFirstRow);
float ComputePreferredTableWidth(const THtmlLayoutBlock &ABlock, const THtmlTableWidthMetrics &AWidthMetrics,
                                 const THtmlTableGroupMetrics &AGroupMetrics, float AAvailableWidth, bool AUseGroup);
float PreferredWidthFromMetrics(const THtmlTableWidthMetrics &AWidthMetrics,
                                const THtmlTableGroupMetrics &AGroupMetrics, bool AUseGroup);
float TableColumnPercentShare(const THtmlLayoutBlock &ABlock);
bool IsSoftPresentationTable(const THtmlLayoutBlock &ABlock, float APercentShare);
float ClampFloatTableWidth(const THtmlLayoutBlock &ABlock, float APreferred, float AMinimum, float AAvailable);
bool IsPaddedMultiColumnPresentationTable(const THtmlLayoutBlock &ABlock, const THtmlTableModel &AModel,
                                          const THtmlTableWidthMetrics &AWidthMetrics, float AAvailable);
int TableBlockColumnCount(const THtmlLayoutBlock &ABlock);
bool TableGroupMetricsHaveWidths(const THtmlTableGroupMetrics &AMetrics);
bool IsFitContentTable(const THtmlLayoutBlock &ABlock);
bool IsFloatedBlock(const THtmlLayoutBlock &ABlock);

void MaxSingleArrays(THtmlTableWidths &ATarget, const THtmlTableWidths &ASource);
void ScaleColumnWidthsToTotal(const THtmlTableWidths &AWidths, THtmlTableWidths &AScaled, float ATotal);
void BlendColumnWidths(const THtmlTableWidths &AA, const THtmlTableWidths &AB, THtmlTableWidths &AResult, float AT);
QString FormatSingleList(const THtmlTableWidths &AValues);
QString CellTextSnippet(const THtmlLayoutCell &ACell);

// Height of the cell's runs laid out as paragraphs at a width (cached by key).
float MeasureCellParagraphHeight(const THtmlLayoutCell &ACell, float AWidth);

// The column-width solver of the scene (shared intrinsic context, widths limited to 1200).
// Solving one model several times, pass the same measures: its cells are measured once.
void SolveSceneTableColumnWidths(const THtmlTableModel &AModel, const THtmlLayoutBlock &AFirstRow,
                                 THtmlTableWidthMetrics &ASolution, float AAvailableWidth,
                                 const std::shared_ptr<THtmlTableCellMeasures> &AMeasures = nullptr);
void SolveSceneTableLayoutWidths(const THtmlTableModel &AModel, int AColumnCount, const THtmlTableWidths &AColumnHints,
                                 THtmlTableWidths &AWidths, bool APresentation, bool AFixed, float ASpacing,
                                 float AInnerWidth, const std::shared_ptr<THtmlTableCellMeasures> &AMeasures = nullptr);
float SceneCellIntrinsicMinWidth(const THtmlLayoutCell &ACell);
float SceneCellIntrinsicPreferredWidth(const THtmlLayoutCell &ACell);

} // namespace kivHtml
