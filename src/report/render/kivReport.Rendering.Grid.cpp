/*
 * Measures grids and turns them into draw items. KrEmitGrid walks the rows downwards and the cells
 * from left to right, and gets each cell's text item from KrGridCellItem and its width, spans
 * included, from CellWidth. Within a cell the fill comes first, then the text, then the border, so
 * later items lie on top.
 */
#include "report/render/kivReport.Rendering.Grid.h"

#include <algorithm>

namespace kivReport {

TkrGridCell TkrGridCell::Create(const QString &AText, TkrHAlign AAlign, bool ABold, TkrColor AFill)
{
  TkrGridCell c;
  c.Text = AText;
  c.Align = AAlign;
  c.Bold = ABold;
  c.FillColor = AFill;
  return c;
}

TkrLength TkrGrid::Width() const
{
  TkrLength w = 0;
  for (TkrLength c : ColWidths)
    w += c;
  return w;
}

TkrLength TkrGrid::Height() const
{
  TkrLength h = 0;
  for (TkrLength r : RowHeights)
    h += r;
  return h;
}

// A span is cut at the last column: with widths 10, 20 and 30, column 1 with a span of 5 gives 50.
// A column the row has no cell for counts with a span of 1.
TkrLength TkrGrid::CellWidth(int ARow, int ACol) const
{
  if (ARow < 0 || ARow >= int(Cells.size()) || ACol < 0 || ACol >= int(ColWidths.size()))
    return 0;
  int span = ACol < int(Cells[ARow].size()) ? Cells[ARow][ACol].ColSpan : 1;
  span = std::max(1, span);
  // Computed in 64 bits, because a very large span would overflow an int before the cut.
  const int last = int(std::min<int64_t>(int64_t(ACol) + span - 1, int64_t(ColWidths.size()) - 1));
  TkrLength w = 0;
  for (int c = ACol; c <= last; ++c)
    w += ColWidths[c];
  return w;
}

// Cells and RowHeights share the row index, so both grow together.
void TkrGrid::AddRow(const std::vector<TkrGridCell> &ACells, TkrLength AHeight)
{
  Cells.push_back(ACells);
  RowHeights.push_back(AHeight);
}

// Both indices must name an existing cell. Left and Top keep their defaults; the caller places the
// item.
void KrGridCellItem(const TkrGrid &AGrid, int ARow, int ACol, TkrDrawItem &AItem)
{
  const TkrGridCell &cell = AGrid.Cells[ARow][ACol];
  AItem = TkrDrawItem();
  AItem.Kind = TkrDrawKind::kdkText;
  AItem.Text = cell.Text;
  AItem.Bold = cell.Bold;
  AItem.Align = cell.Align;
  AItem.VAlign = cell.VAlign;
  AItem.FontFamily = AGrid.Style.FontFamily;
  AItem.FontSize = AGrid.Style.FontSize;
  AItem.TextColor = AGrid.Style.TextColor;
  AItem.WordWrap = true;
  const TkrLength pad2 = 2 * AGrid.Style.Padding;
  // Padding wider than the cell gives 0 and no negative size.
  AItem.Width = std::max<TkrLength>(0, AGrid.CellWidth(ARow, ACol) - pad2);
  const TkrLength rowH = ARow < int(AGrid.RowHeights.size()) ? AGrid.RowHeights[ARow] : 0;
  AItem.Height = std::max<TkrLength>(0, rowH - pad2);
}

void KrEmitGrid(const TkrGrid &AGrid, const QString &ASource, std::vector<TkrDrawItem> &AItems, TkrLength ATop,
                TkrLength ALeft)
{
  TkrLength y = ATop;
  const int cols = int(AGrid.ColWidths.size());
  for (int r = 0; r < int(AGrid.Cells.size()); ++r) {
    const auto &row = AGrid.Cells[r];
    const TkrLength h = r < int(AGrid.RowHeights.size()) ? AGrid.RowHeights[r] : 0;
    TkrLength x = ALeft;
    int j = 0;
    while (j < cols) {
      // A row with fewer cells than columns ends here; the remaining columns get no fill and no
      // border.
      if (j >= int(row.size()))
        break;
      const TkrGridCell &cell = row[j];
      const TkrLength w = AGrid.CellWidth(r, j);
      // True only when the top byte is set, so the default fill 0x00FFFFFF draws nothing.
      if (cell.FillColor > 0x00FFFFFFu) {
        TkrDrawItem f;
        f.Kind = TkrDrawKind::kdkRect;
        f.Left = x;
        f.Top = y;
        f.Width = w;
        f.Height = h;
        f.FillColor = cell.FillColor;
        f.Source = ASource;
        AItems.push_back(f);
      }
      if (!cell.Text.isEmpty()) {
        TkrDrawItem t;
        KrGridCellItem(AGrid, r, j, t);
        t.Left = x + AGrid.Style.Padding;
        t.Top = y + AGrid.Style.Padding;
        t.Source = ASource;
        AItems.push_back(t);
      }
      if (AGrid.Style.BorderWidth > 0) {
        TkrDrawItem b;
        b.Kind = TkrDrawKind::kdkRect;
        b.Left = x;
        b.Top = y;
        b.Width = w;
        b.Height = h;
        b.StrokeColor = AGrid.Style.BorderColor;
        b.StrokeWidth = AGrid.Style.BorderWidth;
        b.Source = ASource;
        AItems.push_back(b);
      }
      x += w;
      if (cell.ColSpan >= cols - j)  // the span covers the rest of the row (no int overflow)
        break;
      // Columns under a span keep their entries in the row but are stepped over: a span of 2 at
      // column 0 continues at column 2. The minimum of 1 keeps the loop moving for spans of 0 or
      // less.
      j += std::max(1, cell.ColSpan);
    }
    y += h;
  }
}

} // namespace kivReport
