#pragma once
// Where images go and how backgrounds are tiled: the CSS background-size and background-position
// of a background image in its box, object-fit and object-position of an image in its box, the
// tiling of a background bitmap clipped to its box, the soft shadow under boxes and cards, and
// the rectangle of a viewer that counts as visible for painting. Free routines without state.
#include <QImage>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/scene/kivHtml.Canvas.h"

namespace kivHtml {

class IHtmlSceneViewer;

TRectF FitBitmapRect(float ABitmapWidth, float ABitmapHeight, const TRectF &ATargetRect, THtmlBackgroundSizeKind ASize,
                     bool AHasSizeWPct, bool AHasSizeHPct, float ASizeWPct, float ASizeHPct, float ASizeWPx,
                     float ASizeHPx, THtmlBackgroundPositionKind APosX, THtmlBackgroundPositionKind APosY,
                     bool AHasPosXPct, bool AHasPosYPct, bool AHasPosXPx, bool AHasPosYPx, float APosXPct,
                     float APosYPct, float APosXPx, float APosYPx);
float PlaceAlongAxis(THtmlBackgroundPositionKind AKind, bool AHasPercent, bool AHasPixels, float APixelOffset,
                     float APercent, float ABoxExtent, float ATargetExtent, float ATargetStart);
TRectF PositionObjectRect(const TRectF &ATargetRect, float ABoxWidth, float ABoxHeight,
                          THtmlBackgroundPositionKind APosX, THtmlBackgroundPositionKind APosY, bool AHasPosXPct,
                          bool AHasPosYPct, bool AHasPosXPx, bool AHasPosYPx, float APosXPct, float APosYPct,
                          float APosXPx, float APosYPx);
// ARequestedWidth/Height 0 or less: not given.
TRectF FitObjectImageRect(const TRectF &ATargetRect, THtmlObjectFitKind AFit, float ABitmapWidth, float ABitmapHeight,
                          float ARequestedWidth, float ARequestedHeight, THtmlBackgroundPositionKind APosX,
                          THtmlBackgroundPositionKind APosY, bool AHasPosXPct, bool AHasPosYPct, bool AHasPosXPx,
                          bool AHasPosYPx, float APosXPct, float APosYPct, float APosXPx, float APosYPx);
// Whole-bitmap tiles of ABaseRect's size from ABaseRect on, by the repeat kind, clipped to
// AClipRect, opaque, unsmoothed; the canvas state is restored.
void DrawBackgroundBitmapClipped(IHtmlCanvas &ACanvas, const QImage &ABitmap, const TRectF &AClipRect,
                                 const TRectF &ABaseRect, THtmlBackgroundRepeatKind ARepeat);
// Black at alpha 22 in the rectangle moved 1 right and 2 down, corners rounded.
constexpr TAlphaColor KHtmlSoftShadowColor = 0x16000000u;
void DrawSoftShadow(IHtmlCanvas &ACanvas, const TRectF &ARect, float ACornerRadius);
// The override rectangle when the viewer has one, else its visible area grown by the margin.
TRectF GetViewerPaintVisibleRect(const IHtmlSceneViewer *AViewer, float AMargin);

} // namespace kivHtml
