#pragma once
// The process-wide table metrics cache (the same table in the same width is measured once), the
// key that names a table run exactly, and the record of a table solved for the scene.
#include <QString>

#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.SceneAutoTables.h"
#include "html/scene/kivHtml.SceneModel.h"
#include "html/text/kivHtml.TableModel.h"

namespace kivHtml {

struct THtmlSolvedTableLayout {
  TRectF Rect;
  THtmlLayoutBlocks TableRows;
  THtmlTableModel TableModel;
  THtmlRectFList TableRowRects;
  THtmlTableWidths TableColumnWidths;
  float TableCellSpacing = 0;
  bool TableBorderCollapse = false;
  QString TableKey;
  QStringList Cells;
  THtmlLayoutCells CellItems;
  THtmlRectFList CellRects;
  THtmlPaintTableCellMetas TableCells;
  THtmlPaintTableSolverTrace SolverTrace;
};

constexpr int KHtmlTableMetricsCacheLimit = 256;

// md5hex of the signature text that lists the table-wide data and every row and cell; empty for
// no rows.
QString MakeTableMetricsSignatureText(const THtmlLayoutBlocks &ARows);
QString MakeTableMetricsSignature(const THtmlLayoutBlocks &ARows);
QString MakeTableMetricsKey(const THtmlLayoutBlocks &ARows, float AWidth);
bool TryGetCachedTableMetrics(const QString &AKey, THtmlTableGroupMetrics &AMetrics);
// Adds when the key is absent (a store never replaces); the oldest keys go beyond 256.
void StoreTableMetrics(const QString &AKey, const THtmlTableGroupMetrics &AMetrics);
int TableMetricsCacheCount();
void ClearTableMetricsCache();

int ClampColumnCount(int AN);
int CellColumnExtent(const THtmlLayoutCells &ACells, int ACount);

} // namespace kivHtml
