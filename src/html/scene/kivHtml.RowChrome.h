#pragma once
// Painting of a table row's own box before its cells: soft shadow, background colour, background
// image and border. Rows of card-like sections of mail templates (call to action, speaker, card)
// get a small rounding and a shadow even when the markup gives none, unless their table only
// arranges the layout (a presentation table). A table-wide background image is fitted once over
// all rows that share it, and each row shows its own slice.
#include <QImage>
#include <QString>

#include <memory>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/scene/kivHtml.SceneModel.h"

namespace kivHtml {

class IHtmlCanvas;

// What the row painter needs of the viewer; each operation answers as for a paint item.
class IHtmlTableRowPaintContext {
public:
  virtual ~IHtmlTableRowPaintContext() = default;
  virtual bool AllowRemoteImages() = 0;
  virtual bool IsRemoteUrl(const QString &AUrl) = 0;
  virtual bool TryGetCachedBitmap(const QString &AUrl, QImage &ABitmap) = 0;
  virtual void QueueImageLoad(const QString &AUrl) = 0;
  virtual TRectF FitBitmapRect(float ABitmapWidth, float ABitmapHeight, const TRectF &ATargetRect,
                               THtmlBackgroundSizeKind ASize, bool AHasSizeWPct, bool AHasSizeHPct, float ASizeWPct,
                               float ASizeHPct, float ASizeWPx, float ASizeHPx, THtmlBackgroundPositionKind APosX,
                               THtmlBackgroundPositionKind APosY, bool AHasPosXPct, bool AHasPosYPct, bool AHasPosXPx,
                               bool AHasPosYPx, float APosXPct, float APosYPct, float APosXPx, float APosYPx) = 0;
  virtual void DrawBackgroundBitmapClipped(IHtmlCanvas &ACanvas, const QImage &ABitmap, const TRectF &AClipRect,
                                           const TRectF &ABaseRect, THtmlBackgroundRepeatKind ARepeat) = 0;
  virtual void DrawSoftShadow(IHtmlCanvas &ACanvas, const TRectF &ARect, float ACornerRadius) = 0;
};
using THtmlTableRowPaintContextPtr = std::shared_ptr<IHtmlTableRowPaintContext>;

// The row's border radius; 4 for a card-like section row of a table that is not presentational
// when the row has none.
float PaintTableRowCornerRadius(const THtmlPaintTableRow &ARow);
// The row's shadow flag; else a shadow for card-like section rows of tables that are not
// presentational.
bool PaintTableRowHasShadow(const THtmlPaintTableRow &ARow);

// The box a row's background image is fitted into: the union of the rectangles of all rows whose
// layer spans the table and whose key is the same (ignoring case) when this row's layer spans
// the table and its key is not blank, else the row's own rectangle. Rows without a rectangle
// (an index beyond ARowRects) and rectangles that are not finite take no part; an index outside
// the rows gives an empty rectangle.
TRectF TableRowBackgroundLayerRect(const THtmlPaintTableRows &ARows, const THtmlRectFList &ARowRects, int ARowIndex);

// Paints the row box. The caller saves and restores the canvas state around the call and skips
// rows outside the visible area. An empty or non-finite ALayerRect stands for ARowRect; nothing
// is painted without a context or canvas or for a row rectangle that is not finite.
void PaintTableRowChrome(IHtmlTableRowPaintContext *AContext, IHtmlCanvas *ACanvas, const TRectF &ARowRect,
                         const THtmlPaintTableRow &ARow, const TRectF &ALayerRect);

} // namespace kivHtml
