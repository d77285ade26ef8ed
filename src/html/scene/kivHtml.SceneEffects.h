#pragma once
// The effects paint items carry (opacity, 2D transforms with an origin, skews, blur, brightness
// and grayscale filters, clip insets, rounded corners, isolation and z-index) turned into
// geometry and pixels: rectangle helpers, an item's transform and its inverse, an item's visual
// bounds, the filters on a layer bitmap, the rounded-corner mask, the two blits that composite a
// layer, and the tests that decide whether an item needs a layer of its own and in which stacking
// phase it paints.
//
// Matrices are row-vector TMatrix values (a point times the matrix), so in A x B the transform A
// is applied first. Layer bitmaps are QImages in Format_ARGB32_Premultiplied; the filters keep
// them valid premultiplied pixels (no colour channel above alpha).
#include <QImage>

#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.SceneModel.h"

namespace kivHtml {

// Rectangles.
TRectF TranslateRect(const TRectF &ARect, TPointF AOffset);
// An operand with neither a positive width nor a positive height counts as empty.
TRectF UnionRects(const TRectF &A, const TRectF &B);
// The intersection; all zero when it has no area.
TRectF ClipRectTo(const TRectF &AClip, const TRectF &ARect);
bool RectContainsRect(const TRectF &AOuter, const TRectF &AInner, float ATolerance);
// The item's rectangle less stroke and padding on each side; never a negative size.
TRectF PaintItemContentRect(const THtmlPaintItem &AItem);
// A copy moved by the offset (cell, row and token rectangles too); a plain copy for an offset
// within 0.001 of 0. The local clip rectangle is not moved.
THtmlPaintItem TranslatePaintItem(const THtmlPaintItem &AItem, TPointF AOffset);

// Matrices.
TMatrix MatrixMultiply(const TMatrix &A, const TMatrix &B);
TMatrix MatrixTranslation(float AX, float AY);
TMatrix MatrixScaling(float AX, float AY);
TMatrix MatrixRotation(float ARadians);
TPointF MatrixMapPoint(const TMatrix &AMatrix, TPointF APoint);
float NonZeroScale(float AScale);
bool IsIdentityMatrix(const TMatrix &AMatrix);
// The identity when |det| <= 1e-6.
TMatrix InvertAffineMatrix(const TMatrix &AMatrix);
// AMatrix (built in A's coordinates) re-expressed for a surface whose origin sits at B.
TMatrix MatrixAroundRectOrigin(const TMatrix &AMatrix, const TRectF &A, const TRectF &B);
// The translation first, then origin shift, scale, skew, rotation and shift back.
TMatrix BuildPaintItemTransform(const TRectF &ARect, bool AOriginXIsPercent, bool AOriginYIsPercent, float ATranslateX,
                                float ATranslateY, float AScaleX, float AScaleY, float ARotationDeg, float AOriginX,
                                float AOriginY, float ASkewXDeg, float ASkewYDeg);
TRectF TransformRectBounds(const TRectF &ARect, const TMatrix &AMatrix);
TRectF TransformedBounds(const TRectF &A, const TRectF &ARect, const TMatrix &AMatrix, float ABlurPx);

// Visual bounds and layers.
TRectF ComputePaintItemVisualBounds(const THtmlPaintItem &AItem);
THtmlLayoutFragmentKind PaintItemLayerKind(const THtmlPaintItem &AItem);
bool PaintItemHasVisualEffect(const THtmlPaintItem &AItem);
bool PaintItemNeedsOwnLayer(const THtmlPaintItem &AItem);
bool PaintItemCreatesStackingContext(const THtmlPaintItem &AItem);
THtmlPaintChunkKind PaintItemLayerClass(const THtmlPaintItem &AItem);
THtmlStackingContextPhase StackingPhaseOf(const THtmlPaintChunk &AChunk);

// Bitmap filters (in place; other formats are converted to premultiplied ARGB first).
void ApplyBitmapFilters(QImage &ABitmap, float ABlurPx, float ABrightness, float AGrayscale);
// A box blur of radius round(ABlurPx) (0..12), one pass per direction, averaging the premultiplied
// channels of the pixels present (edges are not extended).
void BlurBitmapRegion(QImage &ABitmap, float ABlurPx);
// Brightness 0..8 and grayscale 0..1 on the straight colours (luma 0.299/0.587/0.114), alpha kept.
void ApplyBrightnessGrayscale(QImage &ABitmap, float ABrightness, float AGrayscale);
// Pixels whose centre lies outside the rounded rectangle (the whole bitmap for an empty one)
// become fully transparent (all four channels 0).
void ClipBitmapToRoundedRect(QImage &ABitmap, const TRectF &ARect, float ARadius);
bool PointInRoundedRect(TPointF APoint, const TRectF &ARect, float ARadius);

// The whole bitmap into ADstRect through AMatrix (re-expressed for ADstRect's origin), with the
// opacity, unsmoothed; the canvas state is restored.
void DrawBitmapTransformed(IHtmlCanvas *ACanvas, const QImage &ABitmap, const TRectF &ALayerRect,
                           const TRectF &ADstRect, float AOpacity, bool AHasClip, const TRectF &AClipRect,
                           const TMatrix &AMatrix);
// Only the part of a layer bitmap covering ALayerRect that is visible (and inside the clip),
// moved by AOffset.
void DrawBitmapClipped(IHtmlCanvas *ACanvas, const QImage &ABitmap, const TRectF &ALayerRect, const TRectF &AClipRect,
                       bool AHasClip, float AOpacity, TPointF AOffset, const TRectF &AVisibleRect);

} // namespace kivHtml
