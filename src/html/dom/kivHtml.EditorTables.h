#pragma once
// The logical grid of a table: rowspan and colspan resolved so that every row-and-column slot
// belongs to exactly one cell. A table that does not resolve completely (a hole, overlapping
// spans, a span leaving its row group, a grid beyond the size limit) is never edited.
#include <cstdint>
#include <vector>

namespace kivHtml {

class THtmlNode;

struct TTableLogicalCell {
  THtmlNode *Node = nullptr;
  int32_t OriginRow = 0;
  int32_t OriginColumn = 0;
  int32_t RowSpan = 1;
  bool RowSpanToEnd = false;
  int32_t ColumnSpan = 1;
};

struct TTableLogicalGrid {
  std::vector<THtmlNode *> Rows;
  std::vector<TTableLogicalCell> Cells;
  std::vector<std::vector<int32_t>> Slots;  // 1 + index into Cells; 0 uncovered
  int32_t ColumnCount = 0;
};

// Rows times columns above this make the grid invalid: a hostile table could otherwise ask for
// hundreds of millions of slots.
inline constexpr int64_t KivTableGridSlotLimit = 4000000;

// False when the table does not resolve into a complete grid.
bool BuildTableLogicalGrid(THtmlNode *ATable, TTableLogicalGrid &AGrid);
// A tr without cells whose slots are all covered by cells spanning down from rows above.
bool IsTableRowCoveredBySpans(THtmlNode *ARow);

} // namespace kivHtml
