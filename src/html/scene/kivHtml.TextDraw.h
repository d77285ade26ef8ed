#pragma once
// Painting of a text, rule or container paint item: soft shadow, background (colour, gradient,
// image), border, clip, then the item's laid-out tokens or its plain text. The token list itself
// is drawn by the token painter (kivHtml.TokenDraw), which the table cell painter shares. The unit
// also collects the scene probes (which text and which image is shown where) that the scene dump
// writes, and holds the background-image step that items, table cells and table rows share.
//
// What only the viewer knows (bitmap cache, image loading, the remote-image policy, fitting and
// tiling of background images, the look of soft shadows) is asked of a draw context. A remote
// background image while remote images are blocked is neither drawn from the cache nor queued.
#include <QImage>
#include <QString>

#include <memory>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.SceneModel.h"
#include "html/scene/kivHtml.TokenDraw.h"

namespace kivHtml {

// The paint item painter's context: the token painter's operations, then fitting and drawing of
// background bitmaps and the soft shadow.
class IHtmlTextPaintItemDrawContext : public IHtmlTextTokenDrawContext {
public:
  // Where a background image of ABitmapWidth x ABitmapHeight lands in ATargetRect for the CSS
  // background size and position.
  virtual TRectF FitBitmapRect(float ABitmapWidth, float ABitmapHeight, const TRectF &ATargetRect,
                               THtmlBackgroundSizeKind ASize, bool AHasSizeWPct, bool AHasSizeHPct, float ASizeWPct,
                               float ASizeHPct, float ASizeWPx, float ASizeHPx, THtmlBackgroundPositionKind APosX,
                               THtmlBackgroundPositionKind APosY, bool AHasPosXPct, bool AHasPosYPct, bool AHasPosXPx,
                               bool AHasPosYPx, float APosXPct, float APosYPct, float APosXPx, float APosYPx) = 0;
  // The bitmap at ABaseRect, tiled by ARepeat, clipped to AClipRect.
  virtual void DrawBackgroundBitmapClipped(IHtmlCanvas &ACanvas, const QImage &ABitmap, const TRectF &AClipRect,
                                           const TRectF &ABaseRect, THtmlBackgroundRepeatKind ARepeat) = 0;
  virtual void DrawSoftShadow(IHtmlCanvas &ACanvas, const TRectF &ARect, float ACornerRadius) = 0;
};
using THtmlTextPaintItemDrawContextPtr = std::shared_ptr<IHtmlTextPaintItemDrawContext>;

// The CSS background size, position and tiling of one background image, taken from a paint item,
// a table row or a table cell, in the order FitBitmapRect asks for them.
struct THtmlBackgroundImageLayer {
  THtmlBackgroundSizeKind Size = THtmlBackgroundSizeKind();
  bool HasWidthPercent = false;
  bool HasHeightPercent = false;
  float WidthPercent = 0;
  float HeightPercent = 0;
  float WidthPx = 0;
  float HeightPx = 0;
  THtmlBackgroundPositionKind PositionX = THtmlBackgroundPositionKind();
  THtmlBackgroundPositionKind PositionY = THtmlBackgroundPositionKind();
  bool HasPositionXPercent = false;
  bool HasPositionYPercent = false;
  bool HasPositionXPx = false;
  bool HasPositionYPx = false;
  float PositionXPercent = 0;
  float PositionYPercent = 0;
  float PositionXPx = 0;
  float PositionYPx = 0;
  THtmlBackgroundRepeatKind Repeat = THtmlBackgroundRepeatKind();
};

template <class TRecord> THtmlBackgroundImageLayer HtmlBackgroundImageLayerOf(const TRecord &ARecord)
{
  THtmlBackgroundImageLayer l;
  l.Size = ARecord.BackgroundSize;
  l.HasWidthPercent = ARecord.HasBackgroundWidthPercent;
  l.HasHeightPercent = ARecord.HasBackgroundHeightPercent;
  l.WidthPercent = ARecord.BackgroundWidthPercent;
  l.HeightPercent = ARecord.BackgroundHeightPercent;
  l.WidthPx = ARecord.BackgroundWidthPx;
  l.HeightPx = ARecord.BackgroundHeightPx;
  l.PositionX = ARecord.BackgroundPositionX;
  l.PositionY = ARecord.BackgroundPositionY;
  l.HasPositionXPercent = ARecord.HasBackgroundPositionXPercent;
  l.HasPositionYPercent = ARecord.HasBackgroundPositionYPercent;
  l.HasPositionXPx = ARecord.HasBackgroundPositionXPx;
  l.HasPositionYPx = ARecord.HasBackgroundPositionYPx;
  l.PositionXPercent = ARecord.BackgroundPositionXPercent;
  l.PositionYPercent = ARecord.BackgroundPositionYPercent;
  l.PositionXPx = ARecord.BackgroundPositionXPx;
  l.PositionYPx = ARecord.BackgroundPositionYPx;
  l.Repeat = ARecord.BackgroundRepeat;
  return l;
}

// Characters up to U+0020 only (or nothing).
bool IsBlankHtmlKey(const QString &AKey);

// The background image step of items, cells and rows, for any context with the operations of
// IHtmlTextPaintItemDrawContext's background part: with a non-blank key that is not remote (or
// while remote images are allowed) the cached bitmap is fitted into AFitRect and drawn clipped
// to AClipRect; without a cached bitmap the image is queued. A remote key while remote images
// are blocked draws and queues nothing. A fitted rectangle that is not finite or is empty draws
// nothing.
template <class TContext>
void PaintHtmlBackgroundImage(TContext &AContext, IHtmlCanvas &ACanvas, const QString &AKey, const TRectF &AFitRect,
                              const TRectF &AClipRect, const THtmlBackgroundImageLayer &ALayer)
{
  if (IsBlankHtmlKey(AKey))
    return;
  if (AContext.IsRemoteUrl(AKey) && !AContext.AllowRemoteImages())
    return;
  QImage bitmap;
  if (!AContext.TryGetCachedBitmap(AKey, bitmap) || bitmap.isNull()) {
    AContext.QueueImageLoad(AKey);
    return;
  }
  const TRectF dest = AContext.FitBitmapRect(
      float(bitmap.width()), float(bitmap.height()), AFitRect, ALayer.Size, ALayer.HasWidthPercent,
      ALayer.HasHeightPercent, ALayer.WidthPercent, ALayer.HeightPercent, ALayer.WidthPx, ALayer.HeightPx,
      ALayer.PositionX, ALayer.PositionY, ALayer.HasPositionXPercent, ALayer.HasPositionYPercent,
      ALayer.HasPositionXPx, ALayer.HasPositionYPx, ALayer.PositionXPercent, ALayer.PositionYPercent,
      ALayer.PositionXPx, ALayer.PositionYPx);
  if (!IsPaintableRect(dest))
    return;
  AContext.DrawBackgroundBitmapClipped(ACanvas, bitmap, AClipRect, dest, ALayer.Repeat);
}

// min(max(min(width, height) x 0.5, 0), max(ARadius, 0)); a radius that is not finite counts as 0.
float HtmlBoxCornerRadius(const TRectF &ARect, float ARadius);

// Paints a text, rule or container item: nothing without a context or canvas, for a hidden item
// or for an item whose rectangle is not finite. The canvas state is restored afterwards.
void PaintTextItem(IHtmlTextPaintItemDrawContext *AContext, IHtmlCanvas *ACanvas, const THtmlPaintItem &AItem);

// The left edge of an item's plain text: moved by the text indent but kept 12 px before the right
// edge.
TRectF TextItemPlainTextRect(const THtmlPaintItem &AItem);

// No-break spaces, line breaks and tabs count as spaces; visible when something else is left.
bool HasVisibleProbeText(const QString &AText);
// Appends a text probe when the text is visible and the rectangle is finite with an area above
// 0.05 (both sides positive); the text is kept as it is.
void AppendTextSceneProbe(THtmlSceneProbes &AProbes, const QString &AText, const QString &AUrl, const TRectF &ARect);
// Appends an image probe when alt, caption, key and url are not all blank and the rectangle is
// finite with an area above 0.05 (both sides positive).
void AppendImageSceneProbe(THtmlSceneProbes &AProbes, const QString &AAlt, const QString &ACaption,
                           const QString &AKey, const QString &AUrl, const TRectF &ARect);
// An item without tokens gives a text probe of its plain text; otherwise each merged token gives
// an image probe (image tokens) or a text probe.
void CollectPaintItemSceneProbes(const THtmlPaintItem &AItem, THtmlSceneProbes &ATextProbes,
                                 THtmlSceneProbes &AImageProbes);

} // namespace kivHtml
