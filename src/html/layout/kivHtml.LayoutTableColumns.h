#pragma once
// Table columns and spacing of the mail layout: per-column width hints from a table's col and
// colgroup elements, the cell spacing and the fixed-layout flag that the walker copies into a
// table row block for the table solver.
#include <QString>

#include <cstdint>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutRecords.h"

namespace kivHtml {

class THtmlNode;

// The four hint arrays of a row block, one slot per column (0: no value).
struct THtmlColumnWidthHints {
  THtmlFloatArray MinHints;         // TableColumnMinHints
  THtmlFloatArray MinPercentHints;  // TableColumnMinPercentHints
  THtmlFloatArray Hints;            // TableColumnHints
  THtmlFloatArray PercentHints;     // TableColumnPercentHints
};
// The fill pass: the arrays, the column count and the next slot.
struct THtmlColumnHintFill {
  THtmlColumnWidthHints *Hints = nullptr;
  int32_t Count = 0;
  int32_t Slot = 0;
};

void CollectColumnWidthHints(const THtmlNode *ATable, const THtmlResolvedStyle &ATableStyle, THtmlColumnWidthHints &AHints,
                             THtmlLayoutBuildState &AState);
// Fills the block's four hint arrays.
void CollectColumnWidthHints(const THtmlNode *ATable, const THtmlResolvedStyle &ATableStyle, THtmlLayoutBlock &ABlock,
                             THtmlLayoutBuildState &AState);
bool HasColChildren(const THtmlNode *ANode);
int32_t ColumnSpanOf(const THtmlNode *ANode);
void AddColumnSpan(const THtmlNode *ANode, int32_t &ACount);
void ApplyColumnWidthHint(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, THtmlColumnHintFill &AFill,
                          THtmlLayoutBuildState &AState);
// The cellspacing attribute in pixels, read the same on every desktop ("." decimal separator).
float ParseCellSpacing(const QString &AText);
float TableCellSpacing(const THtmlNode *ATable, const THtmlResolvedStyle &ATableStyle);
bool IsTableLayoutFixed(const THtmlNode *ATable, const THtmlResolvedStyle &ATableStyle);

} // namespace kivHtml
