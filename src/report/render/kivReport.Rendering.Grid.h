#pragma once
// Grids of table objects and cross-tabs: fixed column widths, one height per row, cells that
// may span columns, one text style for the whole grid; and their draw items.
#include "report/model/kivReport.Rendering.DisplayList.h"

#include <QString>

#include <vector>

namespace kivReport {

struct TkrGridCell {
  QString Text;
  TkrHAlign Align = TkrHAlign::haLeft;
  TkrVAlign VAlign = TkrVAlign::vaCenter;
  bool Bold = false;
  TkrColor FillColor = 0x00FFFFFFu;
  int ColSpan = 1;
  static TkrGridCell Create(const QString &AText, TkrHAlign AAlign, bool ABold, TkrColor AFill);
};

struct TkrGridStyle {
  QString FontFamily;
  double FontSize = 9;
  TkrColor TextColor = 0xFF000000u;
  TkrColor BorderColor = 0xFF808080u;
  TkrLength BorderWidth = 0;
  TkrLength Padding = 0;
};

struct TkrGrid {
  std::vector<TkrLength> ColWidths;
  std::vector<TkrLength> RowHeights;
  std::vector<std::vector<TkrGridCell>> Cells;
  TkrGridStyle Style;

  TkrLength Width() const;
  TkrLength Height() const;
  TkrLength CellWidth(int ARow, int ACol) const;
  void AddRow(const std::vector<TkrGridCell> &ACells, TkrLength AHeight);
};

void KrGridCellItem(const TkrGrid &AGrid, int ARow, int ACol, TkrDrawItem &AItem);
void KrEmitGrid(const TkrGrid &AGrid, const QString &ASource, std::vector<TkrDrawItem> &AItems, TkrLength ATop,
                TkrLength ALeft);

} // namespace kivReport
