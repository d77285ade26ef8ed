#pragma once
// Per-table group metrics of a block list (how narrow a table can get, how wide it would like to
// be, its column widths and natural height) and the paragraph height of a cell. The metrics
// builder joins this unit with the table solving of the scene; until then no table has metrics
// (the callers then fall back to the widths of the blocks themselves) and a cell's paragraphs
// measure 0.
#include <QHash>
#include <QString>

#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/text/kivHtml.TableModel.h"
#include "html/text/kivHtml.TableSolver.h"

namespace kivHtml {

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
// Keyed by the table key lower-cased (keys compare ignoring case).
using THtmlTableGroupMetricsMap = QHash<QString, THtmlTableGroupMetrics>;

THtmlTableGroupMetricsMap BuildAutoTableMetrics(const THtmlLayoutBlocks &ABlocks, bool AIncludeSingleColumnStacks,
                                                float AWidth);
// Height of the cell's runs laid out as paragraphs at a width.
float MeasureCellParagraphHeight(const THtmlLayoutCell &ACell, float AWidth);

} // namespace kivHtml
