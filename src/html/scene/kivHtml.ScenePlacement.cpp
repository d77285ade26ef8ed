/*
 * Works out where a bitmap lands in a target box and draws repeated background tiles and a plain
 * offset shadow. The placement functions only calculate: FitObjectImageRect sends contain and
 * cover to FitBitmapRect and natural or requested sizes to PositionObjectRect, which solves each
 * axis with PlaceAlongAxis. Their results may reach outside the target, so clipping is left to the
 * drawing step. DrawBackgroundBitmapClipped takes one placed tile as its base rectangle and
 * repeats it across a clip, restoring the canvas state afterwards. GetViewerPaintVisibleRect gives
 * the area of the content worth painting.
 */
#include "html/scene/kivHtml.ScenePlacement.h"

#include <algorithm>
#include <cmath>

#include "html/scene/kivHtml.SceneViewer.h"

namespace kivHtml {

// Size is settled first, then position, since every centred, right, bottom or percentage position
// depends on the space left over. For example, cover with a 100 x 50 bitmap in a 200 x 200 target
// scales by max(200/50, 200/100) = 4 to 400 x 200; centred, it starts 100 left of the target.
TRectF FitBitmapRect(float ABitmapWidth, float ABitmapHeight, const TRectF &ATargetRect, THtmlBackgroundSizeKind ASize,
                     bool AHasSizeWPct, bool AHasSizeHPct, float ASizeWPct, float ASizeHPct, float ASizeWPx,
                     float ASizeHPx, THtmlBackgroundPositionKind APosX, THtmlBackgroundPositionKind APosY,
                     bool AHasPosXPct, bool AHasPosYPct, bool AHasPosXPx, bool AHasPosYPx, float APosXPct,
                     float APosYPct, float APosXPx, float APosYPx)
{
  using P = THtmlBackgroundPositionKind;
  // Written as a negated comparison so that NaN is turned away as well as zero and negative sizes;
  // both sizes are divisors below.
  if (!(ABitmapWidth > 0) || !(ABitmapHeight > 0))
    return ATargetRect;
  const float tw = ATargetRect.Width(), th = ATargetRect.Height();
  float scale = 1;
  if (ASize == THtmlBackgroundSizeKind::mbsCover)
    scale = std::max(th / ABitmapHeight, tw / ABitmapWidth);
  else if (ASize == THtmlBackgroundSizeKind::mbsContain)
    scale = std::min(th / ABitmapHeight, tw / ABitmapWidth);
  // An empty target gives a scale of 0 under cover or contain; the bitmap then keeps its own size.
  if (!(scale > 0))
    scale = 1;
  // For each side a percentage of the target wins over a pixel size; 0 means that no size has been
  // found yet.
  float w = AHasSizeWPct ? std::max(0.0f, tw * ASizeWPct / 100) : (ASizeWPx > 0 ? ASizeWPx : 0);
  float h = AHasSizeHPct ? std::max(0.0f, th * ASizeHPct / 100) : (ASizeHPx > 0 ? ASizeHPx : 0);
  // With one side known the other follows from the bitmap's ratio. The cover or contain scale is
  // used only when neither side is known, so explicit sizes override it.
  if (!(w > 0 && h > 0)) {
    if (w > 0)
      h = w * ABitmapHeight / ABitmapWidth;
    else if (h > 0)
      w = h * ABitmapWidth / ABitmapHeight;
    else {
      w = ABitmapWidth * scale;
      h = ABitmapHeight * scale;
    }
  }
  float x, y;
  // A percentage applies to the free space, not to the target's width: 100 puts the right edges
  // together. Free space is negative for an oversized image, which then moves the other way. A
  // percentage also overrides the keyword and the pixel offset.
  if (AHasPosXPct)
    x = ATargetRect.Left + (tw - w) * APosXPct / 100;
  else if (AHasPosXPx)
    x = APosX == P::mbpCenter ? (tw - w) / 2 + ATargetRect.Left + APosXPx
        : APosX == P::mbpRight ? ATargetRect.Right - w - APosXPx
                               : ATargetRect.Left + APosXPx;
  else
    x = APosX == P::mbpCenter ? (tw - w) / 2 + ATargetRect.Left
        : APosX == P::mbpRight ? ATargetRect.Right - w
                               : ATargetRect.Left;
  if (AHasPosYPct)
    y = ATargetRect.Top + (th - h) * APosYPct / 100;
  else if (AHasPosYPx)
    y = APosY == P::mbpCenter ? (th - h) / 2 + ATargetRect.Top + APosYPx
        : APosY == P::mbpBottom ? ATargetRect.Bottom - h - APosYPx
                                : ATargetRect.Top + APosYPx;
  else
    y = APosY == P::mbpCenter ? (th - h) / 2 + ATargetRect.Top
        : APosY == P::mbpBottom ? ATargetRect.Bottom - h
                                : ATargetRect.Top;
  return {x, y, x + w, y + h};
}

// Both axes share this function, so right and bottom both mean the far end. Pixel offsets from
// that end count inwards: start 10, extent 100, box 40 and offset 5 give 10 + 100 - 40 - 5 = 65.
float PlaceAlongAxis(THtmlBackgroundPositionKind AKind, bool AHasPercent, bool AHasPixels, float APixelOffset,
                     float APercent, float ABoxExtent, float ATargetExtent, float ATargetStart)
{
  using P = THtmlBackgroundPositionKind;
  if (AHasPercent)
    return ATargetStart + (ATargetExtent - ABoxExtent) * APercent / 100;
  const float px = AHasPixels ? APixelOffset : 0;
  switch (AKind) {
  case P::mbpCenter: return ATargetStart + (ATargetExtent - ABoxExtent) / 2 + px;
  case P::mbpRight:
  case P::mbpBottom: return ATargetStart + ATargetExtent - ABoxExtent - px;
  default: return ATargetStart + px;
  }
}

TRectF PositionObjectRect(const TRectF &ATargetRect, float ABoxWidth, float ABoxHeight,
                          THtmlBackgroundPositionKind APosX, THtmlBackgroundPositionKind APosY, bool AHasPosXPct,
                          bool AHasPosYPct, bool AHasPosXPx, bool AHasPosYPx, float APosXPct, float APosYPct,
                          float APosXPx, float APosYPx)
{
  const float x = PlaceAlongAxis(APosX, AHasPosXPct, AHasPosXPx, APosXPx, APosXPct, ABoxWidth, ATargetRect.Width(),
                                 ATargetRect.Left);
  const float y = PlaceAlongAxis(APosY, AHasPosYPct, AHasPosYPx, APosYPx, APosYPct, ABoxHeight, ATargetRect.Height(),
                                 ATargetRect.Top);
  return {x, y, x + ABoxWidth, y + ABoxHeight};
}

TRectF FitObjectImageRect(const TRectF &ATargetRect, THtmlObjectFitKind AFit, float ABitmapWidth, float ABitmapHeight,
                          float ARequestedWidth, float ARequestedHeight, THtmlBackgroundPositionKind APosX,
                          THtmlBackgroundPositionKind APosY, bool AHasPosXPct, bool AHasPosYPct, bool AHasPosXPx,
                          bool AHasPosYPx, float APosXPct, float APosYPct, float APosXPx, float APosYPx)
{
  if (!(ABitmapWidth > 0) || !(ABitmapHeight > 0))
    return ATargetRect;
  float bw = ABitmapWidth, bh = ABitmapHeight;
  // The requested size affects only the none and scale-down fits; contain and cover work from the
  // bitmap's own size. A single requested side keeps the bitmap's ratio.
  if (ARequestedWidth > 0 && ARequestedHeight > 0) {
    bw = ARequestedWidth;
    bh = ARequestedHeight;
  } else if (ARequestedWidth > 0) {
    bw = ARequestedWidth;
    bh = ABitmapHeight / ABitmapWidth * ARequestedWidth;
  } else if (ARequestedHeight > 0) {
    bh = ARequestedHeight;
    bw = ABitmapWidth / ABitmapHeight * ARequestedHeight;
  }
  auto fit = [&](THtmlBackgroundSizeKind AKind) {
    return FitBitmapRect(ABitmapWidth, ABitmapHeight, ATargetRect, AKind, false, false, 0, 0, 0, 0, APosX, APosY,
                         AHasPosXPct, AHasPosYPct, AHasPosXPx, AHasPosYPx, APosXPct, APosYPct, APosXPx, APosYPx);
  };
  auto none = [&]() {
    return PositionObjectRect(ATargetRect, bw, bh, APosX, APosY, AHasPosXPct, AHasPosYPct, AHasPosXPx, AHasPosYPx,
                              APosXPct, APosYPct, APosXPx, APosYPx);
  };
  switch (AFit) {
  case THtmlObjectFitKind::mofContain: return fit(THtmlBackgroundSizeKind::mbsContain);
  case THtmlObjectFitKind::mofCover: return fit(THtmlBackgroundSizeKind::mbsCover);
  case THtmlObjectFitKind::mofNone: return none();
  // The unscaled placement is kept if it fits, with 0.01 of slack for float rounding. Otherwise
  // contain shrinks it: 300 x 100 in a 150 x 150 target becomes 150 x 50.
  case THtmlObjectFitKind::mofScaleDown: {
    const TRectF n = none();
    if (n.Width() <= ATargetRect.Width() + 0.01f && n.Height() <= ATargetRect.Height() + 0.01f)
      return n;
    return fit(THtmlBackgroundSizeKind::mbsContain);
  }
  // Any other fit stretches the image over the whole target, ignoring the position.
  default: return ATargetRect;
  }
}

namespace {

// Tile starts along one axis: from the base start stepped back by whole tiles to at or before the
// clip start, then forward while left of the clip end. The step back is computed at once, so a base
// far from the clip costs nothing.
void TileRange(double ABase, double AStep, double AClipStart, double AClipEnd, double &AFirst, int64_t &ACount)
{
  // AStep must be positive. Base 100, step 30 and clip 0 to 95 step back ceil(100/30) = 4 tiles to
  // -20; ceil(115/30) = 4 tiles then reach 100, past the clip end.
  double first = ABase;
  if (first > AClipStart)
    first -= std::ceil((first - AClipStart) / AStep) * AStep;
  AFirst = first;
  ACount = AClipEnd > first ? int64_t(std::ceil((AClipEnd - first) / AStep)) : 0;
}

} // namespace

void DrawBackgroundBitmapClipped(IHtmlCanvas &ACanvas, const QImage &ABitmap, const TRectF &AClipRect,
                                 const TRectF &ABaseRect, THtmlBackgroundRepeatKind ARepeat)
{
  const float bw = ABaseRect.Width(), bh = ABaseRect.Height();
  // TileRange divides by the tile size and converts the quotient to an integer, so zero, NaN and
  // infinite values have to stop here.
  if (ABitmap.isNull() || !(bw > 0) || !(bh > 0) || !std::isfinite(bw) || !std::isfinite(bh) ||
      !IsFiniteRect(AClipRect) || !IsFiniteRect(ABaseRect))
    return;
  const TRectF src{0, 0, float(ABitmap.width()), float(ABitmap.height())};
  ACanvas.Save();
  // Drawing may throw; the catch block keeps Save and Restore paired so the clip doesn't leak into
  // later painting.
  try {
    ACanvas.IntersectClipRect(AClipRect);
    auto tile = [&](double AX, double AY) {
      ACanvas.DrawImage(ABitmap, src, TRectF{float(AX), float(AY), float(AX + bw), float(AY + bh)}, 1);
    };
    // An axis that does not repeat keeps these values: one tile at the base position. Doubles
    // limit rounding drift, and each tile is computed from its index rather than by repeated
    // addition.
    double x0 = ABaseRect.Left, y0 = ABaseRect.Top;
    int64_t nx = 1, ny = 1;
    const bool repeatX = ARepeat != THtmlBackgroundRepeatKind::mbrNoRepeat && ARepeat != THtmlBackgroundRepeatKind::mbrRepeatY;
    const bool repeatY = ARepeat != THtmlBackgroundRepeatKind::mbrNoRepeat && ARepeat != THtmlBackgroundRepeatKind::mbrRepeatX;
    if (repeatX)
      TileRange(ABaseRect.Left, bw, AClipRect.Left, AClipRect.Right, x0, nx);
    if (repeatY)
      TileRange(ABaseRect.Top, bh, AClipRect.Top, AClipRect.Bottom, y0, ny);
    for (int64_t j = 0; j < ny; ++j)
      for (int64_t i = 0; i < nx; ++i)
        tile(x0 + double(i) * bw, y0 + double(j) * bh);
  } catch (...) {
    ACanvas.Restore();
    throw;
  }
  ACanvas.Restore();
}

// The shadow has no blur: it is the same rectangle moved 1 right and 2 down, so an opaque box
// painted over it afterwards leaves just a thin edge showing. The canvas keeps the shadow's fill
// colour.
void DrawSoftShadow(IHtmlCanvas &ACanvas, const TRectF &ARect, float ACornerRadius)
{
  if (!IsPaintableRect(ARect))
    return;
  ACanvas.SetFillSolid(KHtmlSoftShadowColor);
  ACanvas.FillRect(TRectF{ARect.Left + 1, ARect.Top + 2, ARect.Right + 1, ARect.Bottom + 2}, ACornerRadius,
                   ACornerRadius);
}

// Without a viewer the result is a default rectangle. An override is returned as it is, without
// the margin. Otherwise the viewport is shifted by the scroll position and widened on all sides:
// scroll 500, height 800 and margin 100 cover 400 to 1400 vertically.
TRectF GetViewerPaintVisibleRect(const IHtmlSceneViewer *AViewer, float AMargin)
{
  if (!AViewer)
    return TRectF();
  if (AViewer->HasPaintVisibleRectOverride())
    return AViewer->PaintVisibleRectOverride();
  const TPointF p = AViewer->ContentScrollPosition();
  return {p.X - AMargin, p.Y - AMargin, p.X + AViewer->ViewportWidth() + AMargin,
          p.Y + AViewer->ViewportHeight() + AMargin};
}

} // namespace kivHtml
