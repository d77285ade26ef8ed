/*
 * Supplies the geometry and pixel work behind visual effects: rectangles, affine matrices, the
 * bounds an item covers once shadow, blur and transform are counted, and the choice of its layer
 * and painting phase. Bitmaps are changed in place as premultiplied ARGB; blur is a row pass into
 * a buffer kept per thread, then a column pass back. The two drawing functions put a finished
 * layer onto a canvas. Matrices act on row vectors, so in a product the left factor applies first,
 * and a default TMatrix is taken as the identity throughout.
 */
#include "html/scene/kivHtml.SceneEffects.h"

#include "html/scene/kivHtml.SceneFlow.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kivHtml {

// ---------------------------------------------------------------------------------------------
// Rectangles

TRectF TranslateRect(const TRectF &ARect, TPointF AOffset)
{
  return {ARect.Left + AOffset.X, ARect.Top + AOffset.Y, ARect.Right + AOffset.X, ARect.Bottom + AOffset.Y};
}

// A rectangle is ignored only when it has neither width nor height, so a flat line still counts:
// (0,0,10,0) joined with (5,5,8,8) gives (0,0,10,8). This lets callers start from an empty
// rectangle without pulling the result towards it.
TRectF UnionRects(const TRectF &A, const TRectF &B)
{
  if (A.Width() <= 0 && A.Height() <= 0)
    return B;
  if (B.Width() <= 0 && B.Height() <= 0)
    return A;
  return {std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right), std::max(A.Bottom, B.Bottom)};
}

TRectF ClipRectTo(const TRectF &AClip, const TRectF &ARect)
{
  const TRectF r{std::max(AClip.Left, ARect.Left), std::max(AClip.Top, ARect.Top), std::min(AClip.Right, ARect.Right),
                 std::min(AClip.Bottom, ARect.Bottom)};
  // Rectangles that merely touch have no common area: 0..10 and 10..20 give Left = Right = 10 and
  // so the default rectangle. The negated comparisons also catch NaN edges, for which a plain >=
  // test would be false.
  if (!(r.Left < r.Right) || !(r.Top < r.Bottom))
    return TRectF();
  return r;
}

// The tolerance lets each inner edge stick out by that much, so rounding noise does not count as
// leaving the outer box: with 0.5, an inner left of -0.4 still fits an outer left of 0.
bool RectContainsRect(const TRectF &AOuter, const TRectF &AInner, float ATolerance)
{
  return AInner.Left >= AOuter.Left - ATolerance && AInner.Top >= AOuter.Top - ATolerance &&
         AInner.Right <= AOuter.Right + ATolerance && AInner.Bottom <= AOuter.Bottom + ATolerance;
}

TRectF PaintItemContentRect(const THtmlPaintItem &AItem)
{
  // Each edge is inset by its own border: a box bordered on one side keeps its content at the
  // other edges (as the scene sized the nested markup's width).
  const auto stroke = [&AItem](THtmlBorderEdge AEdge) {
    return HtmlBorderEdgeWidth(AItem.StrokeThickness, AItem.StrokeEdges, AItem.StrokeSideWidths, AEdge);
  };
  // Negative padding counts as 0, so content never starts outside the border. A left edge at 0
  // with a border of 2 and padding of 8 puts the content at 10.
  TRectF r{AItem.Rect.Left + stroke(THtmlBorderEdge::hbeLeft) + std::max(AItem.PaddingLeft, 0.0f),
           AItem.Rect.Top + stroke(THtmlBorderEdge::hbeTop) + std::max(AItem.PaddingTop, 0.0f),
           AItem.Rect.Right - stroke(THtmlBorderEdge::hbeRight) - std::max(AItem.PaddingRight, 0.0f),
           AItem.Rect.Bottom - stroke(THtmlBorderEdge::hbeBottom) - std::max(AItem.PaddingBottom, 0.0f)};
  // When borders and padding exceed the box, the content collapses to zero size at its left or top
  // edge. A box 10 wide with 8 taken on either side gives left 8 and right 2, which becomes 8.
  r.Right = std::max(r.Right, r.Left);
  r.Bottom = std::max(r.Bottom, r.Top);
  return r;
}

// Returns a moved copy and leaves AItem alone. The box, cells, table rows and text tokens share
// one coordinate system, so they have to move together or the text would part from its box.
THtmlPaintItem TranslatePaintItem(const THtmlPaintItem &AItem, TPointF AOffset)
{
  THtmlPaintItem r = AItem;
  // The shortcut needs both axes to be close to zero; a move along one axis still goes through all
  // the rectangles.
  if (std::abs(AOffset.X) <= 0.001f && std::abs(AOffset.Y) <= 0.001f)
    return r;
  r.Rect = TranslateRect(r.Rect, AOffset);
  for (TRectF &c : r.CellRects)
    c = TranslateRect(c, AOffset);
  for (TRectF &c : r.TableRowRects)
    c = TranslateRect(c, AOffset);
  for (THtmlTextLayoutToken &t : r.TextTokens)
    t.Rect = TranslateRect(t.Rect, AOffset);
  return r;
}

// ---------------------------------------------------------------------------------------------
// Matrices

TMatrix MatrixMultiply(const TMatrix &A, const TMatrix &B)
{
  // Applies A first and B second, because QTransform multiplies row vectors from the left.
  // Swapping the arguments changes the result unless the two matrices commute.
  return TMatrix::FromQTransform(A.ToQTransform() * B.ToQTransform());
}

// The offset sits in the third row, which is where row vectors take their translation from.
TMatrix MatrixTranslation(float AX, float AY)
{
  TMatrix m;
  m.m31 = AX;
  m.m32 = AY;
  return m;
}

TMatrix MatrixScaling(float AX, float AY)
{
  TMatrix m;
  m.m11 = AX;
  m.m22 = AY;
  return m;
}

TMatrix MatrixRotation(float ARadians)
{
  // Row vectors: x' = x cos - y sin, y' = x sin + y cos (clockwise on a y-down screen).
  TMatrix m;
  // Worked out in double and narrowed at the end. A quarter turn gives c = 0 and s = 1, so the
  // point (1,0) goes to (0,1), which lies below the origin on the screen.
  const double c = std::cos(double(ARadians)), s = std::sin(double(ARadians));
  m.m11 = float(c);
  m.m12 = float(s);
  m.m21 = float(-s);
  m.m22 = float(c);
  return m;
}

// Affine only: there is no division by a third coordinate, so the function suits just the matrices
// built here.
TPointF MatrixMapPoint(const TMatrix &M, TPointF P)
{
  return {P.X * M.m11 + P.Y * M.m21 + M.m31, P.X * M.m12 + P.Y * M.m22 + M.m32};
}

// Replaces a scale near 0 by 1 so that the matrix built from it stays invertible. Other values
// pass through, negative ones included, so mirroring with -1 works.
float NonZeroScale(float AScale) { return std::abs(AScale) <= 0.001f ? 1.0f : AScale; }

// The translation has a looser limit than the other entries because it is in pixels, while an
// error in the scale or skew entries grows with the coordinates it is multiplied by. Any NaN entry
// makes the result false.
bool IsIdentityMatrix(const TMatrix &M)
{
  return std::abs(M.m11 - 1) <= 0.001f && std::abs(M.m22 - 1) <= 0.001f && std::abs(M.m12) <= 0.001f &&
         std::abs(M.m21) <= 0.001f && std::abs(M.m31) <= 0.01f && std::abs(M.m32) <= 0.01f;
}

TMatrix InvertAffineMatrix(const TMatrix &M)
{
  const double det = double(M.m11) * M.m22 - double(M.m12) * M.m21;
  // Without a usable determinant the result is the default matrix, so callers get no error to test
  // for. The negated form sends NaN the same way.
  if (!(std::abs(det) > 1e-6))
    return TMatrix();
  TMatrix r;
  r.m11 = float(M.m22 / det);
  r.m12 = float(-M.m12 / det);
  r.m21 = float(-M.m21 / det);
  r.m22 = float(M.m11 / det);
  // The third row undoes the translation after the linear part is inverted. For a scale of 2 on
  // both axes and m31 = 10, det is 4 and this gives -20 / 4 = -5; a point at 1 maps to 12 and back
  // to 12 x 0.5 - 5 = 1.
  r.m31 = float((double(M.m21) * M.m32 - double(M.m31) * M.m22) / det);
  r.m32 = float((double(M.m31) * M.m12 - double(M.m11) * M.m32) / det);
  return r;
}

// Takes a matrix made for a layer lying at A and makes it fit the same layer drawn at B: shift B
// onto A, apply the matrix, shift back. Only the top left corners matter, not the sizes. With A at
// 100, B at 0 and a doubling around x = 100, the point 0 goes to 100, stays there and returns to
// 0.
TMatrix MatrixAroundRectOrigin(const TMatrix &AMatrix, const TRectF &A, const TRectF &B)
{
  const float dx = A.Left - B.Left, dy = A.Top - B.Top;
  return MatrixMultiply(MatrixMultiply(MatrixTranslation(dx, dy), AMatrix), MatrixTranslation(-dx, -dy));
}

TMatrix BuildPaintItemTransform(const TRectF &ARect, bool AOriginXIsPercent, bool AOriginYIsPercent, float ATranslateX,
                                float ATranslateY, float AScaleX, float AScaleY, float ARotationDeg, float AOriginX,
                                float AOriginY, float ASkewXDeg, float ASkewYDeg)
{
  // A percentage is taken of the box, a plain value is a distance from its left edge: left 20,
  // width 200 and 50 percent give x = 120.
  const float x = AOriginXIsPercent ? ARect.Left + ARect.Width() * AOriginX / 100 : ARect.Left + AOriginX;
  const float y = AOriginYIsPercent ? ARect.Top + ARect.Height() * AOriginY / 100 : ARect.Top + AOriginY;
  TMatrix m;
  if (std::abs(ATranslateX) > 0.01f || std::abs(ATranslateY) > 0.01f)
    m = MatrixTranslation(ATranslateX, ATranslateY);
  // With neither scale, rotation nor skew the origin has no effect, so the plain translation (or
  // the identity) is returned without the products below and their rounding.
  if (std::abs(AScaleX - 1) <= 0.001f && std::abs(AScaleY - 1) <= 0.001f && std::abs(ARotationDeg) <= 0.01f &&
      std::abs(ASkewXDeg) <= 0.01f && std::abs(ASkewYDeg) <= 0.01f)
    return m;
  constexpr double KDeg = std::numbers::pi / 180.0;
  // With row vectors m21 carries y into x, so a horizontal skew belongs there and a vertical one
  // in m12.
  TMatrix skew;
  if (std::abs(ASkewXDeg) > 0.01f)
    skew.m21 = float(std::tan(ASkewXDeg * KDeg));
  if (std::abs(ASkewYDeg) > 0.01f)
    skew.m12 = float(std::tan(ASkewYDeg * KDeg));
  // The factors act from left to right: translate, move the origin to zero, scale, skew, rotate,
  // move the origin back. The shifts by -x and x must enclose the three inner steps, or these
  // would turn around the page's corner and not around the item's origin.
  QTransform t = m.ToQTransform() * MatrixTranslation(-x, -y).ToQTransform() *
                 MatrixScaling(NonZeroScale(AScaleX), NonZeroScale(AScaleY)).ToQTransform() * skew.ToQTransform() *
                 MatrixRotation(float(ARotationDeg * KDeg)).ToQTransform() * MatrixTranslation(x, y).ToQTransform();
  return TMatrix::FromQTransform(t);
}

// Returns the upright box around the four mapped corners, so a rotated rectangle gets larger
// bounds: a 10 x 10 square turned by 45 degrees needs about 14.1 x 14.1. The identity returns the
// input exactly, with no rounding.
TRectF TransformRectBounds(const TRectF &ARect, const TMatrix &AMatrix)
{
  if (IsIdentityMatrix(AMatrix))
    return ARect;
  const TPointF p[4] = {MatrixMapPoint(AMatrix, {ARect.Left, ARect.Top}),
                        MatrixMapPoint(AMatrix, {ARect.Right, ARect.Top}),
                        MatrixMapPoint(AMatrix, {ARect.Left, ARect.Bottom}),
                        MatrixMapPoint(AMatrix, {ARect.Right, ARect.Bottom})};
  // Starts from a mapped corner and not from zeros; otherwise a rectangle far from the page's
  // corner would get bounds reaching back to it.
  TRectF r{p[0].X, p[0].Y, p[0].X, p[0].Y};
  for (const TPointF &q : p) {
    r.Left = std::min(r.Left, q.X);
    r.Top = std::min(r.Top, q.Y);
    r.Right = std::max(r.Right, q.X);
    r.Bottom = std::max(r.Bottom, q.Y);
  }
  return r;
}

TRectF TransformedBounds(const TRectF &A, const TRectF &ARect, const TMatrix &AMatrix, float ABlurPx)
{
  TRectF r = TransformRectBounds(ARect, MatrixAroundRectOrigin(AMatrix, A, ARect));
  if (ABlurPx > 0.01f) {
    // The margin is twice the blur and is added after the transform, so it is not scaled: a blur
    // of 3 widens each side by 6.
    const float d = 2 * ABlurPx;
    r = {r.Left - d, r.Top - d, r.Right + d, r.Bottom + d};
  }
  return r;
}

// ---------------------------------------------------------------------------------------------
// Visual bounds and layers

TRectF ComputePaintItemVisualBounds(const THtmlPaintItem &AItem)
{
  // Collects everything the item may paint: its box, then tokens, cells and rows that stick out,
  // then overflowing nested content, then the margin for effects, and last the transform. The
  // order matters, because each step works on the box grown by those before it.
  TRectF b = AItem.Rect;
  for (const THtmlTextLayoutToken &t : AItem.TextTokens)
    b = UnionRects(b, t.Rect);
  for (const TRectF &r : AItem.CellRects)
    b = UnionRects(b, r);
  for (const TRectF &r : AItem.TableRowRects)
    b = UnionRects(b, r);
  // Nested content taller than its container shows below it unless overflow is hidden. With the
  // top at 10, paddings of 5 and 5 and a nested height of 100 the bottom becomes at least 120.
  if (AItem.Kind == THtmlPaintItemKind::mpiContainer && !AItem.OverflowHidden &&
      AItem.Rect.Height() < AItem.NestedVisualHeight)
    b.Bottom = std::max(b.Bottom, AItem.Rect.Top + AItem.PaddingTop + AItem.PaddingBottom + AItem.NestedVisualHeight);
  // The margins overlap and do not add up, so the largest wins: a shadow (12), a border of 3 and a
  // blur of 4 (8) give 12. A border thinner than 1 still counts as 1.
  float outset = 0;
  if (AItem.HasShadow)
    outset = std::max(outset, 12.0f);
  if (AItem.StrokeThickness > 0)
    outset = std::max(outset, std::max(AItem.StrokeThickness, 1.0f));
  if (AItem.HasFilter && AItem.FilterBlurPx > 0)
    outset = std::max(outset, 2 * AItem.FilterBlurPx);
  if (outset > 0)
    b = {b.Left - outset, b.Top - outset, b.Right + outset, b.Bottom + outset};
  if (AItem.HasTransform)
    b = TransformRectBounds(
        b, BuildPaintItemTransform(b, AItem.TransformOriginXIsPercent, AItem.TransformOriginYIsPercent,
                                   AItem.TransformTranslateX, AItem.TransformTranslateY, AItem.TransformScaleX,
                                   AItem.TransformScaleY, AItem.TransformRotationDeg, AItem.TransformOriginX,
                                   AItem.TransformOriginY, AItem.TransformSkewXDeg, AItem.TransformSkewYDeg));
  return b;
}

// Rows and row groups share one layer kind, and every item kind not listed is treated as a block.
THtmlLayoutFragmentKind PaintItemLayerKind(const THtmlPaintItem &AItem)
{
  switch (AItem.Kind) {
  case THtmlPaintItemKind::mpiImage: return THtmlLayoutFragmentKind::mlfImage;
  case THtmlPaintItemKind::mpiTableRow:
  case THtmlPaintItemKind::mpiTableGroup: return THtmlLayoutFragmentKind::mlfTableRow;
  case THtmlPaintItemKind::mpiContainer: return THtmlLayoutFragmentKind::mlfContainer;
  default: return THtmlLayoutFragmentKind::mlfBlock;
  }
}

// True only for effects that can be seen. The flags HasFilter and HasTransform are not enough by
// themselves: a transform whose values are all neutral within the limits, say a scale of 1 and no
// offset, does not count.
bool PaintItemHasVisualEffect(const THtmlPaintItem &I)
{
  // A z-index counts only for a positioned item; on a static one it is passed over here.
  if (I.PositionKind != THtmlPositionKind::mpStatic && I.ZIndex != 0)
    return true;
  if (I.IsolationIsolate || I.HasLocalClipRect || std::abs(I.Opacity - 1) > 0.001f)
    return true;
  if (I.HasFilter && (I.FilterBlurPx > 0.01f || std::abs(I.FilterBrightness - 1) > 0.001f || I.FilterGrayscale > 0.001f))
    return true;
  return I.HasTransform &&
         (std::abs(I.TransformTranslateX) > 0.01f || std::abs(I.TransformTranslateY) > 0.01f ||
          std::abs(I.TransformScaleX - 1) > 0.001f || std::abs(I.TransformScaleY - 1) > 0.001f ||
          std::abs(I.TransformRotationDeg) > 0.01f || std::abs(I.TransformSkewXDeg) > 0.01f ||
          std::abs(I.TransformSkewYDeg) > 0.01f);
}

// Treats every character up to code 32 as blank, which covers spaces, tabs and line breaks, and
// calls an empty text blank too. A no-break space has code 160 and therefore counts as content.
static bool IsBlankText(const QString &AText)
{
  for (QChar c : AText)
    if (c.unicode() > 32)
      return false;
  return true;
}

// Adds two cases that are not visual effects: hidden overflow, and a container that has nested
// markup with more than blank characters.
bool PaintItemNeedsOwnLayer(const THtmlPaintItem &I)
{
  return PaintItemHasVisualEffect(I) || I.OverflowHidden || I.HasLocalClipRect ||
         (I.Kind == THtmlPaintItemKind::mpiContainer && !IsBlankText(I.NestedHtml));
}

// Wider than PaintItemNeedsOwnLayer: floats, table rows, row groups and containers are included
// even when they have no effect and no nested markup.
bool PaintItemCreatesStackingContext(const THtmlPaintItem &I)
{
  return PaintItemNeedsOwnLayer(I) || I.FloatKind != THtmlFloatKind::mfNone ||
         I.Kind == THtmlPaintItemKind::mpiTableRow || I.Kind == THtmlPaintItemKind::mpiTableGroup ||
         I.Kind == THtmlPaintItemKind::mpiContainer;
}

// The tests go by rank: an effect outranks a float and a float outranks a position. A relatively
// positioned float with z-index 0 and no effect is therefore classed as a float.
THtmlPaintChunkKind PaintItemLayerClass(const THtmlPaintItem &I)
{
  if (PaintItemHasVisualEffect(I))
    return THtmlPaintChunkKind::mpcStackingContext;
  if (I.FloatKind != THtmlFloatKind::mfNone)
    return THtmlPaintChunkKind::mpcFloat;
  if (I.PositionKind != THtmlPositionKind::mpStatic)
    return THtmlPaintChunkKind::mpcPositioned;
  return THtmlPaintChunkKind::mpcNormalFlow;
}

THtmlStackingContextPhase StackingPhaseOf(const THtmlPaintChunk &C)
{
  if (C.ZIndex < 0)
    return THtmlStackingContextPhase::mscpNegativeZ;
  // Tested before the positive z-index: PaintItemLayerClass gives mpcFloat only where no
  // positioned z-index applies, so a static float with z-index 3 stays in the float phase.
  if (C.Kind == THtmlPaintChunkKind::mpcFloat)
    return THtmlStackingContextPhase::mscpFloat;
  if (C.ZIndex > 0)
    return THtmlStackingContextPhase::mscpPositiveZ;
  // A box whose opacity, filter, transform, clip or isolation makes it a stacking context of its
  // own paints with the positioned boxes of z-index auto or 0, in tree order, as in CSS: above
  // every box in flow, also one that comes later and overlaps it.
  if (C.PositionKind != THtmlPositionKind::mpStatic || C.Kind == THtmlPaintChunkKind::mpcStackingContext)
    return THtmlStackingContextPhase::mscpPositionedAuto;
  return THtmlStackingContextPhase::mscpInFlow;
}

// ---------------------------------------------------------------------------------------------
// Bitmaps

namespace {

// Brings the caller's image into the one format the pixel loops understand, replacing it if
// needed. False means a null image or a failed conversion, and the callers then return without
// touching any pixel.
bool MapPremultiplied(QImage &ABitmap)
{
  if (ABitmap.isNull())
    return false;
  if (ABitmap.format() != QImage::Format_ARGB32_Premultiplied)
    ABitmap = ABitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // The non-const bits() also detaches an image that shares its data, so writing through scanLine
  // afterwards does not alter other copies.
  return !ABitmap.isNull() && ABitmap.bits() != nullptr;
}

// Division of a channel sum (at most 255 x 25) by a window count (1 to 25), rounded to the
// nearest integer with halves to even. The quotient comes from a multiplication by the rounded-up
// reciprocal, exact for these ranges.
struct TDivider {
  // Indexed by the window count. The largest window is 2 x 12 + 1 = 25 pixels, from the radius
  // limit in BlurBitmapRegion; raising that limit means enlarging this table.
  uint64_t Mul[26];
  TDivider()
  {
    Mul[0] = 0;
    for (uint64_t n = 1; n < 26; ++n)
      Mul[n] = ((uint64_t(1) << 32) + n - 1) / n;
  }
  inline uint32_t RoundEven(uint32_t ASum, uint32_t ACount) const
  {
    // With a count of 4, a sum of 10 gives q = 2 and twice = 4, a true half with q even, so 2
    // stays. A sum of 14 gives q = 3 and again twice = 4, but q is odd, so the result is 4.
    const uint32_t q = uint32_t((uint64_t(ASum) * Mul[ACount]) >> 32);
    const uint32_t twice = 2 * (ASum - q * ACount);
    return q + (twice > ACount || (twice == ACount && (q & 1u)) ? 1u : 0u);
  }
};

// Built on first use and shared from then on; the language makes the initialisation of a local
// static safe between threads, and the table is only read afterwards.
[[maybe_unused]] const TDivider &Divider()
{
  static const TDivider d;
  return d;
}

// Rounds by the current mode, which by default takes halves to even, and then limits the value to
// what a channel can hold.
inline int RoundEvenClamp(double AValue)
{
  const double r = std::nearbyint(AValue);
  return r < 0 ? 0 : (r > 255 ? 255 : int(r));
}

// Each average is at most 255, so the shifted bytes cannot run into each other. It is unused when
// the SSE2 path is compiled, hence the attribute.
[[maybe_unused]] inline uint32_t PackAverage(const uint32_t *ASum, uint32_t ACount, const TDivider &ADiv)
{
  return ADiv.RoundEven(ASum[0], ACount) | (ADiv.RoundEven(ASum[1], ACount) << 8) |
         (ADiv.RoundEven(ASum[2], ACount) << 16) | (ADiv.RoundEven(ASum[3], ACount) << 24);
}

[[maybe_unused]] inline void AddPixel(uint32_t *ASum, uint32_t APixel)
{
  ASum[0] += APixel & 0xFFu;
  ASum[1] += (APixel >> 8) & 0xFFu;
  ASum[2] += (APixel >> 16) & 0xFFu;
  ASum[3] += APixel >> 24;
}

// The sums are unsigned, so only a pixel that was added before may be taken out; the sliding loops
// keep to that.
[[maybe_unused]] inline void SubPixel(uint32_t *ASum, uint32_t APixel)
{
  ASum[0] -= APixel & 0xFFu;
  ASum[1] -= (APixel >> 8) & 0xFFu;
  ASum[2] -= (APixel >> 16) & 0xFFu;
  ASum[3] -= APixel >> 24;
}

// One row: each pixel the average of the row's pixels from x - r to x + r that exist.
[[maybe_unused]] void BoxRowScalar(const uint32_t *ASrc, uint32_t *ADst, int ACount, int ARadius, const TDivider &ADiv)
{
  uint32_t sum[4] = {0, 0, 0, 0};
  // Loads the window of the first pixel, which reaches only to the right, and stops at the row's
  // end when the row is shorter than the radius.
  for (int i = 0; i <= std::min(ARadius, ACount - 1); ++i)
    AddPixel(sum, ASrc[i]);
  for (int x = 0; x < ACount; ++x) {
    const int lo = std::max(0, x - ARadius), hi = std::min(ACount - 1, x + ARadius);
    // Dividing by the pixels that exist keeps the edges from darkening. In a row of 5 with radius
    // 2, x = 0 averages 3 pixels and x = 2 averages 5.
    ADst[x] = PackAverage(sum, uint32_t(hi - lo + 1), ADiv);
    // Moves the window on to x + 1. The pixel leaving is read from ASrc after ADst has been
    // written up to x, so the two rows must not be the same memory.
    if (x + ARadius + 1 < ACount)
      AddPixel(sum, ASrc[x + ARadius + 1]);
    if (x - ARadius >= 0)
      SubPixel(sum, ASrc[x - ARadius]);
  }
}

#if defined(__SSE2__)
// The four channels of a pixel sit in the four lanes of one register. A channel sum (at most
// 255 x 25) divided by the window count in single precision is the correctly rounded quotient; a
// true half (count even at the edges) is exact in float, and cvtps rounds it to even under the
// default rounding mode, so the result is the scalar one bit for bit. Any other quotient lies at
// least 1/50 away from a half, far more than the float's error there.
inline __m128i UnpackPixel(uint32_t APixel)
{
  // Two interleavings with zero widen each byte first to 16 and then to 32 bits, so that sums over
  // the window cannot overflow a lane.
  const __m128i zero = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(APixel)), zero), zero);
}

inline __m128i AverageLanes(__m128i ASum, __m128 ACount)
{
  return _mm_cvtps_epi32(_mm_div_ps(_mm_cvtepi32_ps(ASum), ACount));
}

// Narrows the four lanes back to bytes. Both packing steps saturate, but averages lie between 0
// and 255, so no value is changed.
inline uint32_t PackLanes(__m128i AValue)
{
  const __m128i words = _mm_packs_epi32(AValue, AValue);
  return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

void BoxRowSse(const uint32_t *ASrc, uint32_t *ADst, int ACount, int ARadius)
{
  __m128i sum = _mm_setzero_si128();
  for (int i = 0; i <= std::min(ARadius, ACount - 1); ++i)
    sum = _mm_add_epi32(sum, UnpackPixel(ASrc[i]));
  // Away from the edges every window is full, so its divisor is prepared once; only the shorter
  // windows near the ends build their own.
  const __m128 full = _mm_set1_ps(float(2 * ARadius + 1));
  for (int x = 0; x < ACount; ++x) {
    const int lo = std::max(0, x - ARadius), hi = std::min(ACount - 1, x + ARadius);
    const int count = hi - lo + 1;
    ADst[x] = PackLanes(AverageLanes(sum, count == 2 * ARadius + 1 ? full : _mm_set1_ps(float(count))));
    if (x + ARadius + 1 < ACount)
      sum = _mm_add_epi32(sum, UnpackPixel(ASrc[x + ARadius + 1]));
    if (x - ARadius >= 0)
      sum = _mm_sub_epi32(sum, UnpackPixel(ASrc[x - ARadius]));
  }
}
#endif

void BoxRow(const uint32_t *ASrc, uint32_t *ADst, int ACount, int ARadius, const TDivider &ADiv)
{
#if defined(__SSE2__)
  (void)ADiv;
  BoxRowSse(ASrc, ADst, ACount, ARadius);
#else
  BoxRowScalar(ASrc, ADst, ACount, ARadius, ADiv);
#endif
}

// The vertical pass: running sums of every column over the rows y - r .. y + r, moved down a row
// at a time, so memory is read row by row.
void BoxColumns(QImage &ABitmap, const uint32_t *AMid, int AWidth, int AHeight, int ARadius, const TDivider &ADiv)
{
#if defined(__SSE2__)
  (void)ADiv;
  // Four lanes per column; unaligned loads cost nothing measurable here.
  thread_local std::vector<uint32_t> sumLanes;
  // The buffer survives from the previous call on this thread, so it must be set to zero as well
  // as sized, or old sums would leak into this image.
  sumLanes.assign(size_t(AWidth) * 4, 0);
  auto lane = [&](int AX) { return reinterpret_cast<__m128i *>(sumLanes.data() + 4 * size_t(AX)); };
  auto load = [&](int AX) { return _mm_loadu_si128(lane(AX)); };
  auto addRow = [&](int AY, bool AAdd) {
    const uint32_t *row = AMid + size_t(AY) * AWidth;
    if (AAdd)
      for (int x = 0; x < AWidth; ++x)
        _mm_storeu_si128(lane(x), _mm_add_epi32(load(x), UnpackPixel(row[x])));
    else
      for (int x = 0; x < AWidth; ++x)
        _mm_storeu_si128(lane(x), _mm_sub_epi32(load(x), UnpackPixel(row[x])));
  };
  // Sums the rows of the first window, 0 to the radius, or fewer if the image is lower than that.
  for (int y = 0; y <= std::min(ARadius, AHeight - 1); ++y)
    addRow(y, true);
  for (int y = 0; y < AHeight; ++y) {
    // The rows the window really covers: for height 10 and radius 3 this is 4 at y = 0 and 7 at y
    // = 5.
    const int count = std::min(AHeight - 1, y + ARadius) - std::max(0, y - ARadius) + 1;
    const __m128 divisor = _mm_set1_ps(float(count));
    // The bitmap can be overwritten row by row because this pass reads its input from AMid alone.
    uint32_t *out = reinterpret_cast<uint32_t *>(ABitmap.scanLine(y));
    int x = 0;
    // Packs four pixels into one store; the loop after it does the rest one at a time. A width of
    // 10 takes two rounds of four and then two single pixels.
    for (; x + 4 <= AWidth; x += 4) {
      const __m128i lo = _mm_packs_epi32(AverageLanes(load(x), divisor), AverageLanes(load(x + 1), divisor));
      const __m128i hi = _mm_packs_epi32(AverageLanes(load(x + 2), divisor), AverageLanes(load(x + 3), divisor));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_packus_epi16(lo, hi));
    }
    for (; x < AWidth; ++x)
      out[x] = PackLanes(AverageLanes(load(x), divisor));
    if (y + ARadius + 1 < AHeight)
      addRow(y + ARadius + 1, true);
    if (y - ARadius >= 0)
      addRow(y - ARadius, false);
  }
#else
  thread_local std::vector<uint32_t> sums;
  sums.assign(size_t(AWidth) * 4, 0);
  auto addRow = [&](int AY, bool AAdd) {
    const uint32_t *row = AMid + size_t(AY) * AWidth;
    uint32_t *s = sums.data();
    if (AAdd)
      for (int x = 0; x < AWidth; ++x)
        AddPixel(s + 4 * x, row[x]);
    else
      for (int x = 0; x < AWidth; ++x)
        SubPixel(s + 4 * x, row[x]);
  };
  for (int y = 0; y <= std::min(ARadius, AHeight - 1); ++y)
    addRow(y, true);
  for (int y = 0; y < AHeight; ++y) {
    const uint32_t count = uint32_t(std::min(AHeight - 1, y + ARadius) - std::max(0, y - ARadius) + 1);
    uint32_t *out = reinterpret_cast<uint32_t *>(ABitmap.scanLine(y));
    const uint32_t *s = sums.data();
    for (int x = 0; x < AWidth; ++x)
      out[x] = PackAverage(s + 4 * x, count, ADiv);
    if (y + ARadius + 1 < AHeight)
      addRow(y + ARadius + 1, true);
    if (y - ARadius >= 0)
      addRow(y - ARadius, false);
  }
#endif
}

} // namespace

// Blurs in place with a box of whole-pixel radius, once along the rows and once along the columns,
// which equals averaging over the square but costs the same for any radius.
void BlurBitmapRegion(QImage &ABitmap, float ABlurPx)
{
  // The radius is rounded with halves to even, so 0.4 means no blur and 2.5 means 2. It ends at
  // 12, the most that the divider table covers, and an infinite or NaN value turns the blur off.
  const double rr = std::nearbyint(double(ABlurPx));
  const int r = std::isfinite(rr) ? int(std::clamp(rr, 0.0, 12.0)) : 0;
  // The radius is tested first, so a call without effect does not convert the image's format.
  if (r <= 0 || !MapPremultiplied(ABitmap))
    return;
  const int w = ABitmap.width(), h = ABitmap.height();
  const TDivider &div = Divider();
  // Horizontal pass from the bitmap into the second buffer (row by row, so the bitmap's rows are
  // read before anything is written back).
  // The second buffer is kept per thread: layers of similar size are blurred again and again, and
  // fresh pages for every call cost more than the blur itself.
  thread_local std::vector<uint32_t> mid;
  // Old contents need no clearing, since the row pass fills all w x h entries before the column
  // pass reads them.
  mid.resize(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    BoxRow(reinterpret_cast<const uint32_t *>(ABitmap.constScanLine(y)), mid.data() + size_t(y) * w, w, r, div);
  BoxColumns(ABitmap, mid.data(), w, h, r, div);
}

void ApplyBrightnessGrayscale(QImage &ABitmap, float ABrightness, float AGrayscale)
{
  if (std::abs(ABrightness - 1) <= 0.001f && AGrayscale <= 0.001f)
    return;
  if (!MapPremultiplied(ABitmap))
    return;
  // Values that are not finite become neutral: grayscale 0 and brightness 1. Finite ones are
  // limited to 0..1 and 0..8.
  const double g = std::isfinite(AGrayscale) ? std::clamp(double(AGrayscale), 0.0, 1.0) : 0.0;
  const double b = std::isfinite(ABrightness) ? std::clamp(double(ABrightness), 0.0, 8.0) : 1.0;
  for (int y = 0; y < ABitmap.height(); ++y) {
    uint32_t *line = reinterpret_cast<uint32_t *>(ABitmap.scanLine(y));
    for (int x = 0; x < ABitmap.width(); ++x) {
      const uint32_t p = line[x];
      const int a = int(p >> 24);
      // Handled apart because the step back to straight colours divides by alpha.
      if (a == 0) {
        line[x] = 0;
        continue;
      }
      // Straight colours from the premultiplied ones.
      double c[3];
      // The shift takes red, green and blue for k = 0, 1, 2. At alpha 128 a stored red of 64
      // becomes 64 x 255 / 128 = 127.5. The minimum guards against a channel larger than its
      // alpha.
      for (int k = 0; k < 3; ++k)
        c[k] = std::min(255.0, double((p >> (16 - 8 * k)) & 0xFFu) * 255.0 / a);
      const double luma = std::clamp(0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2], 0.0, 255.0);
      uint32_t out = uint32_t(a) << 24;
      for (int k = 0; k < 3; ++k) {
        // Mixes each channel with the brightness of the grey first and scales afterwards. With g =
        // 1 all three channels equal the luma and the pixel is grey.
        const int straight = RoundEvenClamp(b * (c[k] * (1 - g) + g * luma));
        // Back to premultiplied: never above alpha.
        const int pre = std::min(a, int(std::nearbyint(straight * a / 255.0)));
        out |= uint32_t(pre) << (16 - 8 * k);
      }
      line[x] = out;
    }
  }
}

// Blurs first and then adjusts colours. Each step is skipped when its values are neutral, so an
// image with no filter keeps its format and pixels.
void ApplyBitmapFilters(QImage &ABitmap, float ABlurPx, float ABrightness, float AGrayscale)
{
  if (ABlurPx > 0.01f)
    BlurBitmapRegion(ABitmap, ABlurPx);
  if (std::abs(ABrightness - 1) > 0.001f || AGrayscale > 0.001f)
    ApplyBrightnessGrayscale(ABitmap, ABrightness, AGrayscale);
}

bool PointInRoundedRect(TPointF P, const TRectF &R, float ARadius)
{
  if (P.X < R.Left || P.X > R.Right || P.Y < R.Top || P.Y > R.Bottom)
    return false;
  // The radius cannot exceed half the shorter side: a 100 x 20 box with radius 50 uses 10. A
  // negative radius means square corners.
  const float m = std::min(std::min(R.Height(), R.Width()) * 0.5f, std::max(ARadius, 0.0f));
  if (m <= 0.01f)
    return true;
  // Inside the middle band, in either direction, no corner can cut the point off. What is left
  // lies in one of the four corner squares, so the last else below can only be the bottom right
  // one.
  if ((R.Left + m <= P.X && P.X <= R.Right - m) || (R.Top + m <= P.Y && P.Y <= R.Bottom - m))
    return true;
  TPointF c;
  if (P.X < R.Left + m && P.Y < R.Top + m)
    c = {R.Left + m, R.Top + m};
  else if (P.X > R.Right - m && P.Y < R.Top + m)
    c = {R.Right - m, R.Top + m};
  else if (P.X < R.Left + m && P.Y > R.Bottom - m)
    c = {R.Left + m, R.Bottom - m};
  else
    c = {R.Right - m, R.Bottom - m};
  const float dx = P.X - c.X, dy = P.Y - c.Y;
  // Compares squares to spare the root; a point exactly on the arc is inside, as are points on the
  // straight edges.
  return dx * dx + dy * dy <= m * m;
}

void ClipBitmapToRoundedRect(QImage &ABitmap, const TRectF &ARect, float ARadius)
{
  if (!MapPremultiplied(ABitmap))
    return;
  // ARect is in the bitmap's own pixels. If it is empty, the whole bitmap is rounded instead of
  // being wiped out.
  const TRectF ref = ARect.Width() > 0 && ARect.Height() > 0
                         ? ARect
                         : TRectF{0, 0, float(ABitmap.width()), float(ABitmap.height())};
  for (int y = 0; y < ABitmap.height(); ++y) {
    uint32_t *line = reinterpret_cast<uint32_t *>(ABitmap.scanLine(y));
    // Tests the middle of each pixel, hence the 0.5, so a pixel is either kept whole or cleared;
    // the corners are not smoothed.
    for (int x = 0; x < ABitmap.width(); ++x)
      if (!PointInRoundedRect({x + 0.5f, y + 0.5f}, ref, ARadius))
        line[x] = 0;  // transparent: a colour under alpha 0 would not be a valid premultiplied pixel
  }
}

void DrawBitmapTransformed(IHtmlCanvas *ACanvas, const QImage &ABitmap, const TRectF &ALayerRect,
                           const TRectF &ADstRect, float AOpacity, bool AHasClip, const TRectF &AClipRect,
                           const TMatrix &AMatrix)
{
  if (!ACanvas || ABitmap.isNull() || !(ADstRect.Width() > 0) || !(ADstRect.Height() > 0))
    return;
  // Every path out must restore the canvas, also when drawing throws, or the clip and matrix set
  // here would stay on for whatever is painted next.
  ACanvas->Save();
  try {
    // The clip is set before the matrix, so it applies in the canvas's coordinates and is not
    // turned or scaled with the layer.
    if (AHasClip)
      ACanvas->IntersectClipRect(AClipRect);
    // The matrix was made for the layer at ALayerRect, so it is first moved to the place where the
    // bitmap is drawn.
    const TMatrix m = MatrixAroundRectOrigin(AMatrix, ALayerRect, ADstRect);
    if (!IsIdentityMatrix(m))
      ACanvas->MultiplyMatrix(m);
    ACanvas->DrawImage(ABitmap, TRectF{0, 0, float(ABitmap.width()), float(ABitmap.height())}, ADstRect, AOpacity);
  } catch (...) {
    ACanvas->Restore();
    throw;
  }
  ACanvas->Restore();
}

void DrawBitmapClipped(IHtmlCanvas *ACanvas, const QImage &ABitmap, const TRectF &ALayerRect, const TRectF &AClipRect,
                       bool AHasClip, float AOpacity, TPointF AOffset, const TRectF &AVisibleRect)
{
  if (!ACanvas || ABitmap.isNull() || !(ALayerRect.Width() > 0) || !(ALayerRect.Height() > 0))
    return;
  // Visible area, layer and clip are intersected in the layer's coordinates; AOffset comes in only
  // when drawing. If nothing remains, the canvas is not touched.
  TRectF v = ClipRectTo(AVisibleRect, ALayerRect);
  if (AHasClip)
    v = ClipRectTo(AClipRect, v);
  if (!(v.Width() > 0) || !(v.Height() > 0))
    return;
  // The bitmap may have more pixels than the layer has units. A layer 100 wide at 50 with a bitmap
  // of 200 gives sx = 2, so a visible left edge at 60 starts at pixel 20.
  const float sx = ABitmap.width() / ALayerRect.Width(), sy = ABitmap.height() / ALayerRect.Height();
  const TRectF src{(v.Left - ALayerRect.Left) * sx, (v.Top - ALayerRect.Top) * sy, (v.Right - ALayerRect.Left) * sx,
                   (v.Bottom - ALayerRect.Top) * sy};
  ACanvas->Save();
  try {
    // The clip must move by the same offset as the target, or it would cut the picture at its old
    // place.
    if (AHasClip)
      ACanvas->IntersectClipRect(TranslateRect(AClipRect, AOffset));
    ACanvas->DrawImage(ABitmap, src, TranslateRect(v, AOffset), AOpacity);
  } catch (...) {
    ACanvas->Restore();
    throw;
  }
  ACanvas->Restore();
}

} // namespace kivHtml
