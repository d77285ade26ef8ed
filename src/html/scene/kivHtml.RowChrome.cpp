/*
 * Paints a row's box from back to front: soft shadow, fill, background image, border.
 * TableRowBackgroundLayerRect looks across the whole row list to find the box an image is fitted
 * into; PaintTableRowChrome then handles one row and passes both that box and the row's own
 * rectangle on, so neighbouring rows continue one picture. Radii and border widths that are not
 * finite count as zero before they reach the canvas.
 */
#include "html/scene/kivHtml.RowChrome.h"

#include <algorithm>
#include <cmath>

#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.TextDraw.h"

namespace kivHtml {

namespace {

float RowChromeFiniteOrZero(float AValue) { return std::isfinite(AValue) ? AValue : 0.0f; }

bool RowChromeCardSection(THtmlLayoutSectionKind AKind)
{
  return AKind == THtmlLayoutSectionKind::mlsCta || AKind == THtmlLayoutSectionKind::mlsSpeaker ||
         AKind == THtmlLayoutSectionKind::mlsCard;
}

} // namespace

float PaintTableRowCornerRadius(const THtmlPaintTableRow &ARow)
{
  const float radius = std::max(RowChromeFiniteOrZero(ARow.BorderRadius), 0.0f);
  // A negative or non-finite radius has already become 0 here, so such a card row gets the default
  // rounding too.
  if (radius <= 0 && !ARow.TableIsPresentation && RowChromeCardSection(ARow.SectionKind))
    return 4;
  return radius;
}

bool PaintTableRowHasShadow(const THtmlPaintTableRow &ARow)
{
  if (ARow.HasShadow)
    return true;
  if (ARow.TableIsPresentation)
    return false;
  return RowChromeCardSection(ARow.SectionKind);
}

TRectF TableRowBackgroundLayerRect(const THtmlPaintTableRows &ARows, const THtmlRectFList &ARowRects, int ARowIndex)
{
  if (ARowIndex < 0 || ARowIndex >= ARows.size())
    return TRectF();
  const TRectF own = ARowIndex < ARowRects.size() ? ARowRects[ARowIndex] : TRectF();
  const THtmlPaintTableRow &row = ARows[ARowIndex];
  if (!row.BackgroundLayerSpansTable || IsBlankHtmlKey(row.BackgroundImageKey))
    return own;
  bool any = false;
  TRectF layer;
  // The two lists may differ in length; only indexes present in both have a rectangle to join.
  const qsizetype n = std::min(ARows.size(), ARowRects.size());
  for (qsizetype i = 0; i < n; ++i) {
    const THtmlPaintTableRow &other = ARows[i];
    const TRectF &r = ARowRects[i];
    if (!other.BackgroundLayerSpansTable || !IsFiniteRect(r) ||
        other.BackgroundImageKey.compare(row.BackgroundImageKey, Qt::CaseInsensitive) != 0)
      continue;
    // The first match seeds the union, so the default rectangle takes no part in min and max. Rows
    // at 10 to 30 and 30 to 70 give a layer from 10 to 70.
    if (!any) {
      layer = r;
      any = true;
    } else {
      layer.Left = std::min(layer.Left, r.Left);
      layer.Top = std::min(layer.Top, r.Top);
      layer.Right = std::max(layer.Right, r.Right);
      layer.Bottom = std::max(layer.Bottom, r.Bottom);
    }
  }
  // A row with a finite rectangle matches itself, so the fallback is reached only when its own
  // rectangle is missing or not finite.
  return any ? layer : own;
}

void PaintTableRowChrome(IHtmlTableRowPaintContext *AContext, IHtmlCanvas *ACanvas, const TRectF &ARowRect,
                         const THtmlPaintTableRow &ARow, const TRectF &ALayerRect)
{
  if (!AContext || !ACanvas || !IsFiniteRect(ARowRect))
    return;
  IHtmlTableRowPaintContext &context = *AContext;
  IHtmlCanvas &canvas = *ACanvas;
  const TRectF layer = IsPaintableRect(ALayerRect) ? ALayerRect : ARowRect;
  const float radius = HtmlBoxCornerRadius(ARowRect, PaintTableRowCornerRadius(ARow));
  const bool paintable = IsPaintableRect(ARowRect);
  if (PaintTableRowHasShadow(ARow) && paintable)
    context.DrawSoftShadow(canvas, ARowRect, radius);
  // Exactly 0 means no colour; any other value is filled, also one with alpha 0 and colour bits
  // (which shows nothing).
  if (ARow.BackgroundColor != 0 && paintable) {
    canvas.SetFillSolid(ARow.BackgroundColor);
    canvas.FillRect(ARowRect, radius, radius);
  }
  PaintHtmlBackgroundImage(context, canvas, ARow.BackgroundImageKey, layer, ARowRect, HtmlBackgroundImageLayerOf(ARow));
  const float border = RowChromeFiniteOrZero(ARow.BorderWidth);
  if (border > 0 && paintable) {
    canvas.SetStroke(ARow.BorderColor, border, false);
    canvas.StrokeRect(ARowRect, radius, radius);
  }
}

} // namespace kivHtml
