// Drawing single scene items for the layer painter and the scene adapters: every item arrives
// already moved into the coordinates of the canvas it is drawn on.
#include "html/scene/kivHtml.CanvasStateGuard.h"
#include "html/viewer/uHtmlViewer.h"

#include <QCryptographicHash>

#include <algorithm>
#include <numeric>

#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.BoxPaint.h"
#include "html/scene/kivHtml.SceneAdapters.h"
#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.SceneNestedDraw.h"
#include "html/scene/kivHtml.ScenePaintOrder.h"
#include "html/scene/kivHtml.ScenePlaceholders.h"
#include "html/scene/kivHtml.ScenePlacement.h"
#include "html/text/kivHtml.TextMetrics.h"

namespace kivHtml {

namespace {

// Paints one scene item onto a canvas: text or a form control, a rule, an image, a container or a
// table. Pictures come from the viewer's bitmap cache; on a miss the draw call queues a load and
// shows a fallback, or for a background just the fill, so painting does not wait for the picture.
// The contexts for text, table rows and table cells are created on first use and kept in the
// viewport. Containers draw their own box first and then the nested markup, in the rectangles
// NestedMarkupRects works out; tables draw rows first and then cells.
constexpr float KImageFrameRadius = 6;
constexpr float KImageFrameInset = 8;
constexpr TAlphaColor KImageCaptionColor = 0xFF39424Eu;
constexpr float KImageCaptionFontSize = 12;

// Makes an alt text, caption or background key of nothing but blanks count as missing in the
// isEmpty tests below.
QString TrimmedText(const QString &AText) { return TrimAscii(QStringView(AText)).toString(); }

// The comparisons are strict, so rectangles that merely share an edge do not overlap: a row from 0
// to 20 is skipped when the visible area starts at 20.
bool ItemRectsOverlap(const TRectF &A, const TRectF &B)
{
  return A.Left < B.Right && B.Left < A.Right && A.Top < B.Bottom && B.Top < A.Bottom;
}

// The frame of a framed image (and of a blocked one): the rounded background and its outline.
void DrawImageFrame(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem)
{
  FillRoundedBackground(&ACanvas, AItem.Rect, AItem.FillColor, KImageFrameRadius, AItem.LinearGradientStops,
                        AItem.LinearGradientAngleDeg, AItem.HasLinearGradient);
  // At least one unit wide, because an image framed only for its caption or fill may have a stroke
  // thickness of 0. The stroke set here stays on the canvas; the caller's state guard has to
  // contain it.
  ACanvas.SetStroke(AItem.StrokeColor, std::max(AItem.StrokeThickness, 1.0f), false);
  ACanvas.StrokeRect(AItem.Rect, KImageFrameRadius, KImageFrameRadius);
}

} // namespace

void THtmlViewerViewport::DrawTextItem(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem)
{
  // Form controls travel as text items and are told apart by this field alone, so the test must
  // come before the text path.
  if (AItem.FormControlKind != THtmlViewerFormControlKind::hfckNone) {
    PaintFormControl(ACanvas, AItem);
    return;
  }
  if (!FTextDrawContext)
    FTextDrawContext = CreateTextPaintItemDrawContext(this);
  PaintTextItem(FTextDrawContext.get(), &ACanvas, AItem);
}

void THtmlViewerViewport::DrawRuleItem(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem)
{
  THtmlCanvasStateGuard state(ACanvas);
  ACanvas.SetStroke(AItem.StrokeColor, std::max(AItem.StrokeThickness, 1.0f), false);
  // The rule follows the top edge of the rectangle; the item's height plays no part.
  ACanvas.DrawLine(QPointF(AItem.Rect.Left, AItem.Rect.Top), QPointF(AItem.Rect.Right, AItem.Rect.Top));
}

// Takes one of three roads: the cached bitmap, the blocked placeholder, or a queued load with a
// fallback. The caption is drawn after whichever was taken.
void THtmlViewerViewport::DrawImageItem(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem)
{
  THtmlCanvasStateGuard state(ACanvas);
  const TRectF r = AItem.Rect;
  const bool remote = IsRemoteUrl(AItem.ImageKey);
  const QString alt = TrimmedText(AItem.ImageAlt);
  const QString caption = TrimmedText(AItem.ImageCaption);
  const bool framed =
      !caption.isEmpty() || AItem.FillColor != 0 || AItem.HasLinearGradient || AItem.StrokeThickness > 0;

  QImage bitmap;
  // A hit that yields a null bitmap is treated as a miss. The cache is asked before the remote
  // switch, so a remote picture already held is shown even while remote images are off.
  if (TryGetViewerCachedBitmap(this, AItem.ImageKey, bitmap) && !bitmap.isNull()) {
    TRectF imageRect = r;
    if (framed) {
      DrawImageFrame(ACanvas, AItem);
      imageRect = {r.Left + KImageFrameInset, r.Top + KImageFrameInset, r.Right - KImageFrameInset,
                   r.Bottom - KImageFrameInset};
      // Leaves room for the caption but keeps the picture at least 16 high. In a rectangle from 0
      // to 100 the picture spans 8 to 66 and the caption 72 to 94.
      if (!caption.isEmpty())
        imageRect.Bottom = std::max(r.Bottom - 34, imageRect.Top + 16);
    }
    const TRectF dest = FitObjectImageRect(
        imageRect, AItem.ObjectFit, float(bitmap.width()), float(bitmap.height()), 0, 0, AItem.ObjectPositionX,
        AItem.ObjectPositionY, AItem.HasObjectPositionXPercent, AItem.HasObjectPositionYPercent,
        AItem.HasObjectPositionXPx, AItem.HasObjectPositionYPx, AItem.ObjectPositionXPercent,
        AItem.ObjectPositionYPercent, AItem.ObjectPositionXPx, AItem.ObjectPositionYPx);
    // The fitted picture can be larger than its box, hence the clip. It has a guard of its own so
    // that it ends with this block; the caption lies below imageRect and would otherwise be cut
    // away.
    THtmlCanvasStateGuard clip(ACanvas);
    ACanvas.IntersectClipRect(imageRect);
    ACanvas.DrawImage(bitmap, TRectF{0, 0, float(bitmap.width()), float(bitmap.height())}, dest, 1);
  } else if (remote && !FAllowRemoteImages) {
    // Blocked remote content is never queued: asking for it would reveal the reader to the sender.
    DrawImageFrame(ACanvas, AItem);
    DrawImagePlaceholder(ACanvas, r, alt.isEmpty() ? QString::fromUtf16(KHtmlCellBlockedImageText) : alt);
  } else {
    // Reached for local keys, and for remote ones when they are allowed. Each repaint asks again
    // while the bitmap is still missing.
    QueueImageLoad(AItem.ImageKey, false);
    if (!remote && alt.isEmpty())
      DrawMissingImageIcon(ACanvas, r);
    else
      DrawBrowserImageFallback(ACanvas, r, alt.isEmpty() ? QString::fromUtf16(KHtmlCellLoadingImageText) : alt,
                               AItem.FontColor, AItem.FontSize, AItem.FontFamily);
  }

  if (!caption.isEmpty()) {
    ACanvas.SetFillSolid(KImageCaptionColor);
    ACanvas.SetFontStyles(0);
    ACanvas.SetFontSize(NormalizeFontSizePx(KImageCaptionFontSize));
    ACanvas.FillText(TRectF{r.Left + 10, r.Bottom - 28, r.Right - 10, r.Bottom - 6}, caption,
                     THtmlCanvasTextAlign::hctaLeading, THtmlCanvasTextVAlign::hctvTop,
                     THtmlTextDirectionKind::mtdAuto);
  }
}

// Gives the content area and, within it, the box where the nested markup is drawn. Both outputs
// are meaningful only when the result is true: a refusal can leave AContent written and ABox
// untouched.
bool THtmlViewerViewport::NestedMarkupRects(const THtmlPaintItem &AItem, TRectF &AContent, TRectF &ABox)
{
  if (TrimAscii(QStringView(AItem.NestedHtml)).isEmpty())
    return false;
  AContent = PaintItemContentRect(AItem);
  // Written as a negation so that a NaN width is refused along with zero and negative ones.
  if (!(AContent.Width() > 0))
    return false;
  ABox = AlignRectVertically(AContent, AItem.VerticalAlign, AItem.NestedVisualHeight);
  // Both edges move by the same offset, so the box keeps its height.
  ABox.Top += AItem.NestedContentOffsetY;
  ABox.Bottom += AItem.NestedContentOffsetY;
  return ABox.Height() > 0;
}

void THtmlViewerViewport::DrawContainerItem(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem)
{
  THtmlCanvasStateGuard state(ACanvas);
  const TRectF r = AItem.Rect;
  // One radius serves shadow, fill and border, which keeps their corners aligned.
  const float radius = HtmlBoxCornerRadius(r, AItem.CornerRadius);
  if (AItem.HasShadow)
    DrawSoftShadow(ACanvas, r, radius);
  FillRoundedBackground(&ACanvas, r, AItem.FillColor, radius, AItem.LinearGradientStops, AItem.LinearGradientAngleDeg,
                        AItem.HasLinearGradient);

  const QString backgroundKey = TrimmedText(AItem.BackgroundImageKey);
  // Here the remote switch is tested before the cache, unlike for image items: a blocked
  // background leaves just the fill, with no placeholder and no load.
  if (!backgroundKey.isEmpty() && (!IsRemoteUrl(backgroundKey) || FAllowRemoteImages)) {
    QImage bitmap;
    if (TryGetViewerCachedBitmap(this, backgroundKey, bitmap) && !bitmap.isNull()) {
      const TRectF dest = FitBitmapRect(
          float(bitmap.width()), float(bitmap.height()), r, AItem.BackgroundSize, AItem.HasBackgroundWidthPercent,
          AItem.HasBackgroundHeightPercent, AItem.BackgroundWidthPercent, AItem.BackgroundHeightPercent,
          AItem.BackgroundWidthPx, AItem.BackgroundHeightPx, AItem.BackgroundPositionX, AItem.BackgroundPositionY,
          AItem.HasBackgroundPositionXPercent, AItem.HasBackgroundPositionYPercent, AItem.HasBackgroundPositionXPx,
          AItem.HasBackgroundPositionYPx, AItem.BackgroundPositionXPercent, AItem.BackgroundPositionYPercent,
          AItem.BackgroundPositionXPx, AItem.BackgroundPositionYPx);
      if (IsPaintableRect(dest))
        DrawBackgroundBitmapClipped(ACanvas, bitmap, r, dest, AItem.BackgroundRepeat);
    } else {
      QueueImageLoad(backgroundKey, false);
    }
  }

  // Drawn after the background picture, which would otherwise cover the border.
  if (AItem.StrokeThickness > 0)
    DrawBoxBorder(&ACanvas, r, AItem.StrokeColor, AItem.StrokeThickness, radius, AItem.StrokeEdges,
                  AItem.StrokeSideWidths, AItem.StrokeSideColors, AItem.StrokeDashed);

  TRectF content, box;
  if (!NestedMarkupRects(AItem, content, box))
    return;
  // A failure inside the nested markup ends here, so the box already painted stays and the caller
  // can go on to its next item. Only Exception and types derived from it are caught.
  try {
    // Without hidden overflow the markup may paint beyond the content area; with it, a content
    // area of no height shows nothing.
    if (!AItem.OverflowHidden) {
      DrawNestedHtml(this, ACanvas, box, AItem.NestedHtml);
    } else if (content.Height() > 0) {
      THtmlCanvasStateGuard clip(ACanvas);
      ACanvas.IntersectClipRect(content);
      DrawNestedHtml(this, ACanvas, box, AItem.NestedHtml);
    }
  } catch (const Exception &e) {
    if (MailComponentLogEnabled()) {
      // Twelve hex digits of the hash stand for the markup in this log field: equal markup gives
      // equal digits, and the mail's text is not written out.
      const QByteArray digest =
          QCryptographicHash::hash(AItem.NestedHtml.toUtf8(), QCryptographicHash::Md5).toHex().left(12);
      MailComponentLog(QStringLiteral("MAILHTML"),
                       QString::asprintf("draw-container nested-html failed rect=%.0fx%.0f html=%s err=%s: %s",
                                         double(box.Width()), double(box.Height()), digest.constData(),
                                         e.ClassName().toUtf8().constData(), e.Message().toUtf8().constData()));
    }
  }
}

void THtmlViewerViewport::DrawTableCellItem(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem)
{
  DrawTableItem(ACanvas, AItem);
}

void THtmlViewerViewport::DrawTableItem(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem)
{
  THtmlCanvasStateGuard state(ACanvas);
  const TRectF visible = GetViewerPaintVisibleRect(this, KHtmlPaintVisibleMargin);
  // Nothing is skipped while a layer bitmap is painted, so the bitmap also receives the rows and
  // cells outside the visible rectangle.
  const bool cull = !FPaintingLayerBitmap;
  if (AItem.FillColor != 0)
    FillRoundedBackground(&ACanvas, AItem.Rect, AItem.FillColor, HtmlBoxCornerRadius(AItem.Rect, AItem.CornerRadius),
                          THtmlLinearGradientStops(), 0, false);

  // The prepared order is used only when it has one entry per row. Otherwise a local one is made:
  // three rows give 0, 1, 2, which is then sorted by z-order. The item is not changed, so this
  // repeats at each paint.
  THtmlIntegerList rowOrder = AItem.TableRowPaintOrder;
  if (rowOrder.size() != AItem.TableRows.size()) {
    rowOrder.resize(AItem.TableRows.size());
    std::iota(rowOrder.begin(), rowOrder.end(), 0);
    SortTableRowsByZOrder(AItem.TableRows, rowOrder);
  }
  if (!rowOrder.isEmpty()) {
    if (!FRowPaintContext)
      FRowPaintContext = CreateTableRowPaintContext(this);
    for (const int32_t row : rowOrder) {
      // The order, rows and rectangles are separate lists that may differ in length; an index
      // outside either of the latter two is passed over.
      if (row < 0 || row >= AItem.TableRows.size() || row >= AItem.TableRowRects.size())
        continue;
      const TRectF rowRect = AItem.TableRowRects[row];
      if (cull && !ItemRectsOverlap(rowRect, visible))
        continue;
      const TRectF paintRect = TableRowBackgroundLayerRect(AItem.TableRows, AItem.TableRowRects, row);
      THtmlCanvasStateGuard rowState(ACanvas);
      PaintTableRowChrome(FRowPaintContext.get(), &ACanvas, rowRect, AItem.TableRows[row], paintRect);
    }
  }

  // Cells come after all rows, so no row background can cover a cell. Their order falls back as
  // the row order does.
  THtmlIntegerList cellOrder = AItem.CellPaintOrder;
  if (cellOrder.size() != AItem.CellItems.size()) {
    cellOrder.resize(AItem.CellItems.size());
    std::iota(cellOrder.begin(), cellOrder.end(), 0);
    SortTableCellsByZOrder(AItem.CellItems, cellOrder);
  }
  if (cellOrder.isEmpty())
    return;
  if (!FCellRenderContext)
    FCellRenderContext = CreateTableCellRenderContext(this);
  // Stands in for cells beyond the end of TableCells; it lives outside the loop so that one object
  // serves them all.
  const THtmlPaintTableCellMeta defaultMeta;
  for (const int32_t cell : cellOrder) {
    if (cell < 0 || cell >= AItem.CellItems.size() || cell >= AItem.CellRects.size())
      continue;
    const TRectF cellRect = AItem.CellRects[cell];
    if (cull && !ItemRectsOverlap(cellRect, visible))
      continue;
    PaintTableCell(FCellRenderContext.get(), &ACanvas, cellRect, cell < AItem.Cells.size() ? AItem.Cells[cell] : QString(),
                   AItem.CellItems[cell], AItem.TableBorderCollapse,
                   cell < AItem.TableCells.size() ? AItem.TableCells[cell] : defaultMeta, cell, AItem.CellRects,
                   AItem.TableCells, AItem.CellItems);
  }
}

// Uses the same cell context as painting and creates it if needed, so probes can be collected
// before the first paint.
void THtmlViewerViewport::CollectTableSceneProbes(const THtmlPaintItem &AItem, int ADepth,
                                                  THtmlSceneProbes &ATextProbes, THtmlSceneProbes &AImageProbes)
{
  if (!FCellRenderContext)
    FCellRenderContext = CreateTableCellRenderContext(this);
  CollectTableCellSceneProbes(FCellRenderContext.get(), AItem, ATextProbes, ADepth, AImageProbes);
}

} // namespace kivHtml
