#pragma once
// The table cell builder of the mail layout: one td or th of a row becomes a THtmlLayoutCell on
// the pending row block. Its main choice is the cell's content form (inline runs with their
// plain text, a markup text laid out as a nested document, or an image); the rest copies box,
// background, text style and alignment from the cell's style and, where the cell has none, from
// its row and its table, turns a button-only cell into an inline chrome and records row spans.
#include <QList>

#include <cstdint>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutRecords.h"

namespace kivHtml {

class THtmlNode;

// TPendingRowSpan and TPendingRowSpans: kivHtml.LayoutRecords.h (the build state keeps them).

// Cells at or beyond this column are built but not placed.
inline constexpr int32_t KLayoutCellMaxColumns = 96;

// Builds the cell ACell (td or th) at column AColumnIndex with its resolved style ACellStyle
// (resolved with the row's style as parent); appends it to AState.CurrentBlock when the column
// is below 96 and, for a row span above 1, a continuation to APendingSpans (the spans of the
// cell's table section). Returns the built cell (also when it was not placed).
THtmlLayoutCell BuildLayoutCell(const THtmlNode *ACell, const THtmlResolvedStyle &ACellStyle, int32_t AColumnIndex,
                                TPendingRowSpans &APendingSpans, THtmlLayoutBuildState &AState);

} // namespace kivHtml
