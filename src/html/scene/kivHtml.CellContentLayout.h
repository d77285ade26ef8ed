#pragma once
// Cell content layout: before a table cell is painted (and for the viewer's hit tests), its
// rectangle becomes the rectangles its content occupies: the inner rectangle inside the
// paddings, the text rectangle aligned and indented inside it, and one positioned fragment per
// flow fragment, with the same flow context that measured the cell.
//
// Non-finite numbers of the cell and of the rectangles count as 0, and every rectangle produced
// has Left <= Right and Top <= Bottom (an inner rectangle that would turn over is kept empty).
#include <QString>

#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.CellFlow.h"

class QImage;

namespace kivHtml {

struct THtmlPreparedTableCellContent {
  TRectF InnerRect;
  TRectF TextRect;
  THtmlCellFlowFragments FlowFragments;
  THtmlCellContentFragments Fragments;
  bool operator==(const THtmlPreparedTableCellContent &) const = default;
};

// True when the cell has a usable text rectangle and APrepared is complete. When a cell with
// content is too low for its paddings, they shrink in proportion so one line keeps its room.
// False leaves the rectangles found so far (the inner rectangle only, or both).
bool PrepareTableCellContent(IHtmlTableCellFlowContext &AContext, const THtmlLayoutCell &ACell, const QString &AText,
                             const TRectF &ACellRect, const QImage &ABitmap, THtmlPreparedTableCellContent &APrepared);
// A box of the given size at the top of ARect, placed by the alignment (a right-aligned box
// wider than ARect starts left of it).
TRectF AlignCellContentRect(THtmlTextAlign AAlign, const TRectF &ARect, float AWidth, float AHeight);
// The text rectangle of a cell in its inner rectangle: the cell's content width, aligned, then
// indented (an indent stops 20 px before the inner right edge).
TRectF CellTextRect(const THtmlLayoutCell &ACell, const TRectF &AInner);

} // namespace kivHtml
