#pragma once
// Row heights of HTML tables: every cell is measured at the width of the columns it spans,
// single-row cells set the height of their row, and the rows under each row-spanning cell grow
// until the span is tall enough, by one of three distribution modes kept for the scene dump.
// The measuring itself is the viewer's (an adapter of IHtmlTableCellHeightMeasure).
#include <QList>
#include <QString>

#include <memory>

#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/text/kivHtml.TableSolver.h"

namespace kivHtml {

class IHtmlTableCellHeightMeasure {
public:
  virtual ~IHtmlTableCellHeightMeasure() = default;
  // The height the cell needs in a box of the given outer width (its columns and their spacing).
  virtual float MeasureCellHeight(const THtmlLayoutCell &ACell, float ASpanWidth) = 0;
};

struct THtmlPaintTableRowSpanAdjustment {
  int32_t StartRow = 0;
  int32_t SpanRows = 0;
  float DesiredHeight = 0.0f;      // the measured height of the spanning cell
  float CurrentSpanHeight = 0.0f;  // the spanned rows before the adjustment, spacing included
  float AddedHeight = 0.0f;        // DesiredHeight - CurrentSpanHeight
  QString DistributionMode;        // "originating-rows", "proportional-nonempty" or "last-row"
  bool operator==(const THtmlPaintTableRowSpanAdjustment &) const = default;
};
using THtmlPaintTableRowSpanAdjustments = QList<THtmlPaintTableRowSpanAdjustment>;

// The base height of a row block: its height, its vertical padding, capped by its max height.
float TableRowBaseHeight(const THtmlLayoutBlock &Row);

void SolveTableRowHeights(const std::shared_ptr<IHtmlTableCellHeightMeasure> &Measure, const THtmlLayoutBlocks &Rows,
                          const THtmlTableWidths &ColumnWidths, float CellSpacing, THtmlTableWidths &RowHeights,
                          THtmlPaintTableRowSpanAdjustments &RowSpanAdjustments);

// Sizes[StartIndex] .. the end of the span (cut at the end of the array) plus the spacing of the
// full span. Indexes outside the array count as 0; a span lying wholly outside sums to 0.
float SumTableRowHeights(const THtmlTableWidths &Sizes, int StartIndex, int Span, float Spacing);

// Stretches the rows so that rows plus spacing reach TargetHeight (tables with an explicit height).
void DistributeExtraTableHeight(THtmlTableWidths &Heights, float Spacing, float TargetHeight);

} // namespace kivHtml
