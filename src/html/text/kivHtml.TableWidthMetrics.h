#pragma once
// Table width solving: how wide a table wants to be (its minimum, its preferred widths and the
// width it uses within the available width), and its column widths at a given table width. The
// column constraints come from a builder (normally the table's constraint builder over the grid
// model and the intrinsic cell widths); the guesses and the distribution are the column solver's.
#include <QList>

#include <functional>
#include <memory>

#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/text/kivHtml.TableConstraints.h"
#include "html/text/kivHtml.TableIntrinsicWidths.h"
#include "html/text/kivHtml.TableModel.h"
#include "html/text/kivHtml.TableSolver.h"

namespace kivHtml {

struct THtmlTableWidthMetrics {
  float GridMinWidth = 0.0f;             // minimum guesses plus spacing
  float MaxContentWidth = 0.0f;          // max-content guesses plus spacing
  float IntrinsicPreferredWidth = 0.0f;  // content guesses plus spacing, at most the table's available width
  float SoftPreferredWidth = 0.0f;       // specified guesses plus spacing, at most the table's available width
  float ContentPreferredWidth = 0.0f;    // soft guesses plus spacing, at most the table's available width
  float MinWidth = 0.0f;                 // the smallest width the table may take
  float UsedWidth = 0.0f;                // the width the table takes
  float ColumnSpace = 0.0f;              // UsedWidth without the spacing between columns, at least 80
  bool operator==(const THtmlTableWidthMetrics &) const = default;
};

// Builds the column constraints of a table for the given available width; the block carries the
// table's hints, flags and spacing.
using THtmlTableConstraintBuilder =
    std::function<void(const THtmlLayoutBlock &ATable, float AAvailable, THtmlTableColumnConstraints &AConstraints)>;

// The sum of the widths (each at least 0) plus max(Spacing, 0) per gap between two columns.
float SumWidthsWithSpacing(const THtmlTableWidths &Widths, float Spacing);
// The width the table's columns may take: at least 80 (presentation) or 120, within its max widths.
float TableAvailableWidth(const THtmlLayoutBlock &Table, float Available);
// A presentation table with a full-width content row (banner) among other content.
bool TableHasFullWidthContentRows(const THtmlTableModel &Model);

// The metrics from the constraints built at TableAvailableWidth (Table, Available).
void SolveTableWidthMetrics(const THtmlTableColumnConstraints &Constraints, const THtmlLayoutBlock &Table,
                            bool FullWidthContentRows, float Available, THtmlTableWidthMetrics &Metrics);
void SolveTableColumnWidths(const THtmlTableConstraintBuilder &Builder, const THtmlTableModel &Model,
                            const THtmlLayoutBlock &Table, THtmlTableWidthMetrics &Metrics, float Available);

// The fast path of the layout widths: when the first n hints are all above 0 and their sum lies
// within max(4 %, 4 px) of the content width, the hints scaled to the content width; else false.
bool TryTableHintColumnWidths(int ColumnCount, const THtmlTableWidths &ColumnHints, float CellSpacing,
                              float TableWidth, THtmlTableWidths &Widths);
// The column widths of a table that is TableWidth wide; the column count is the model's, at least
// MinColumnCount, raised to the number of hints (at most 96).
void SolveTableLayoutWidths(const THtmlTableConstraintBuilder &Builder, const THtmlTableModel &Model,
                            int MinColumnCount, THtmlTableWidths &Widths, bool Presentation, bool FixedLayout,
                            float CellSpacing, const THtmlTableWidths &ColumnHints, float TableWidth);

// The entry points of the scene builder: the constraints come from the table's column constraint
// builder, measuring cells at MaxWidth through the context (without a context there are none).
// A builder measures each cell once and keeps its widths in Measures (its own ones when none are
// given); a caller solving the metrics and then the widths of one table passes the same Measures
// to both, so the table's cells are measured once for both. Measures belong to one model and one
// context state: a new layout pass (images loaded, fonts changed) takes new ones.
THtmlTableConstraintBuilder TableConstraintBuilder(const std::shared_ptr<IHtmlTableIntrinsicContext> &Context,
                                                   const THtmlTableModel &Model, float MaxWidth,
                                                   std::shared_ptr<THtmlTableCellMeasures> Measures = nullptr);
void SolveTableColumnWidths(const std::shared_ptr<IHtmlTableIntrinsicContext> &Context, const THtmlTableModel &Model,
                            const THtmlLayoutBlock &Table, THtmlTableWidthMetrics &Metrics, float MaxWidth,
                            float Available, const std::shared_ptr<THtmlTableCellMeasures> &Measures = nullptr);
void SolveTableLayoutWidths(const std::shared_ptr<IHtmlTableIntrinsicContext> &Context, const THtmlTableModel &Model,
                            int MinColumnCount, THtmlTableWidths &Widths, float MaxWidth, bool Presentation,
                            bool FixedLayout, float CellSpacing, const THtmlTableWidths &ColumnHints,
                            float TableWidth, const std::shared_ptr<THtmlTableCellMeasures> &Measures = nullptr);

} // namespace kivHtml
