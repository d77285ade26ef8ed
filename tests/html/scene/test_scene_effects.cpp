// Rectangles, matrices, visual bounds, layer tests, the bitmap filters (Pillow side by side) and
// the two layer blits as recorded.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.SceneEffects.h"
#include "scene_build_test_util.h"

using namespace kivHtml;
using namespace kivSceneBuildTest;

namespace {

// Pins down the geometry, layer classification, pixel filters and blits of the scene with small
// inputs whose results can be worked out by hand. Each test builds its own rectangles, paint items
// or bitmaps and shares nothing with the next; fixed seeds make the random bitmaps repeat from run
// to run. The blur is checked three ways: on edge cases, against a slow reference written out in
// the test, and against Pillow through PNG files. Blits are judged by the text lines a recording
// canvas keeps, so their order of save, clip, matrix, image and restore is part of the contract.
void EffectsExpectRect(const TRectF &A, const TRectF &B, float ATolerance = 1e-3f)
{
  EXPECT_NEAR(A.Left, B.Left, ATolerance);
  EXPECT_NEAR(A.Top, B.Top, ATolerance);
  EXPECT_NEAR(A.Right, B.Right, ATolerance);
  EXPECT_NEAR(A.Bottom, B.Bottom, ATolerance);
}

// Alpha is forced to 255, so whatever colour the generator yields is already a valid premultiplied
// pixel. The same size and seed give the same bitmap.
QImage EffectsRandomOpaque(int AWidth, int AHeight, quint32 ASeed)
{
  QRandomGenerator rng(ASeed);
  QImage img(AWidth, AHeight, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < AHeight; ++y)
    for (int x = 0; x < AWidth; ++x)
      img.setPixel(x, y, 0xFF000000u | (rng.generate() & 0xFFFFFFu));
  return img;
}

} // namespace

TEST(SceneEffects, Rectangles)
{
  EffectsExpectRect(UnionRects(TRectF(), TRectF{10, 10, 20, 20}), TRectF{10, 10, 20, 20});
  EffectsExpectRect(UnionRects(TRectF{0, 0, 5, 0}, TRectF{10, 10, 20, 20}), TRectF{0, 0, 20, 20});  // width alone is enough
  // A rectangle with neither width nor height is ignored wherever it lies; otherwise the point at
  // -5,-5 would pull the union out to it.
  EffectsExpectRect(UnionRects(TRectF{10, 10, 20, 20}, TRectF{-5, -5, -5, -5}), TRectF{10, 10, 20, 20});
  // Rectangles that only touch at x = 10 have no common area, and the answer is the zero
  // rectangle, not a strip of no width at 10.
  EffectsExpectRect(ClipRectTo(TRectF{0, 0, 10, 10}, TRectF{10, 0, 20, 10}), TRectF());
  EffectsExpectRect(ClipRectTo(TRectF{0, 0, 10, 10}, TRectF{5, 5, 20, 20}), TRectF{5, 5, 10, 10});
  // The first rectangle is the outer one and may be overrun by the tolerance on each side: 0.5 on
  // the left and right still passes, 0.6 does not.
  EXPECT_TRUE(RectContainsRect(TRectF{0, 0, 10, 10}, TRectF{-0.5f, 0, 10.5f, 10}, 0.5f));
  EXPECT_FALSE(RectContainsRect(TRectF{0, 0, 10, 10}, TRectF{-0.6f, 0, 10, 10}, 0.5f));
  THtmlPaintItem item;
  item.Rect = {0, 0, 100, 50};
  item.StrokeThickness = 2;
  item.PaddingLeft = 5;
  item.PaddingTop = -3;
  item.PaddingRight = 60;
  // Stroke and padding both shrink the content: left 0 + 2 + 5 = 7, right 100 - 2 - 60 = 38,
  // bottom 50 - 2 = 48. The top padding of -3 counts as 0, which leaves 0 + 2 = 2.
  EffectsExpectRect(PaintItemContentRect(item), TRectF{7, 2, 38, 48});
  item.PaddingRight = 200;
  // The right edge would land at 100 - 2 - 200 = -102, left of the left edge at 7; the width stops
  // at 0 and does not turn negative.
  EXPECT_EQ(PaintItemContentRect(item).Width(), 0);
  item.CellRects = {TRectF{1, 1, 2, 2}};
  item.TableRowRects = {TRectF{3, 3, 4, 4}};
  item.TextTokens.append(THtmlTextLayoutToken());
  item.TextTokens[0].Rect = {5, 5, 6, 6};
  item.HasLocalClipRect = true;
  item.LocalClipRect = {0, 0, 1, 1};
  const THtmlPaintItem moved = TranslatePaintItem(item, TPointF{10, 20});
  EffectsExpectRect(moved.Rect, TRectF{10, 20, 110, 70});
  EffectsExpectRect(moved.CellRects[0], TRectF{11, 21, 12, 22});
  EffectsExpectRect(moved.TableRowRects[0], TRectF{13, 23, 14, 24});
  EffectsExpectRect(moved.TextTokens[0].Rect, TRectF{15, 25, 16, 26});
  // The local clip stays put while the item, its cells, rows and tokens move by 10,20.
  EffectsExpectRect(moved.LocalClipRect, TRectF{0, 0, 1, 1});
  // The source item keeps its cell rectangles, so moving the result must not write through to
  // lists the two items may share.
  EffectsExpectRect(item.CellRects[0], TRectF{1, 1, 2, 2});
  // A shift of half a thousandth of a pixel is treated as none, and the result compares equal to
  // the source.
  EXPECT_TRUE(TranslatePaintItem(item, TPointF{0.0005f, -0.0005f}) == item);
}

TEST(SceneEffects, Matrices)
{
  // Only a translation: a pure translation whatever the origin.
  TMatrix t = BuildPaintItemTransform(TRectF{10, 10, 110, 60}, true, true, 5, 0, 1, 1, 0, 50, 50, 0, 0);
  EXPECT_TRUE(t == MatrixTranslation(5, 0));
  // Zero scale counts as 1.
  t = BuildPaintItemTransform(TRectF{0, 0, 100, 100}, false, false, 0, 0, 0, 1, 0, 0, 0, 0, 0);
  EXPECT_TRUE(IsIdentityMatrix(t));
  // A matrix that flattens x to 0 has no inverse; callers get the identity instead of infinities
  // from a division by zero.
  EXPECT_TRUE(InvertAffineMatrix(MatrixScaling(0, 1)) == TMatrix());
  const TMatrix m = BuildPaintItemTransform(TRectF{0, 0, 100, 50}, true, true, 10, 5, 2, 0.5f, 30, 50, 50, 10, 0);
  const TMatrix inv = InvertAffineMatrix(m);
  for (TPointF p : {TPointF{0, 0}, TPointF{100, 50}, TPointF{-30, 7}}) {
    // Mapping forward and back must return each point, including one outside the item, with
    // translation, scale, rotation and skew all in play.
    const TPointF back = MatrixMapPoint(inv, MatrixMapPoint(m, p));
    EXPECT_NEAR(back.X, p.X, 1e-3);
    EXPECT_NEAR(back.Y, p.Y, 1e-3);
  }
  // The translation is applied first: the origin point moves by it and then stays under rotation.
  const TMatrix r = BuildPaintItemTransform(TRectF{0, 0, 100, 100}, true, true, 10, 0, 1, 1, 90, 50, 50, 0, 0);
  // 40 + 10 = 50 puts the point on the origin, where a rotation cannot move it. Rotating first
  // would send it to 50,40 and then to 60,40.
  const TPointF p = MatrixMapPoint(r, TPointF{40, 50});
  EXPECT_NEAR(p.X, 50, 1e-3);
  EXPECT_NEAR(p.Y, 50, 1e-3);
  // Skews: x' = x + y tan(sx).
  const TMatrix s = BuildPaintItemTransform(TRectF{0, 0, 10, 10}, false, false, 0, 0, 1, 1, 0, 0, 0, 45, 0);
  EXPECT_NEAR(MatrixMapPoint(s, TPointF{0, 10}).X, 10, 1e-4);
  // Around another origin: the matrix moved into B's coordinates.
  const TMatrix around = MatrixAroundRectOrigin(MatrixScaling(2, 2), TRectF{10, 10, 20, 20}, TRectF{0, 0, 10, 10});
  // B's 0 lies at 10 in the coordinates the matrix was made for: 0 + 10 = 10, doubled 20, and back
  // by 10 gives 10.
  const TPointF q = MatrixMapPoint(around, TPointF{0, 0});
  EXPECT_NEAR(q.X, 10, 1e-4);
  // A quarter turn maps x,y to -y,x, so the corner 10,20 lands on -20,10 and the bounds lie left
  // of the y axis.
  EffectsExpectRect(TransformRectBounds(TRectF{0, 0, 10, 20}, MatrixRotation(float(M_PI / 2))), TRectF{-20, 0, 0, 10});
  // A blur widens the bounds by twice its radius on each side, 2 x 3 = 6. A radius of 0.01 in the
  // next check counts as no blur and adds nothing.
  EffectsExpectRect(TransformedBounds(TRectF{0, 0, 10, 10}, TRectF{0, 0, 10, 10}, TMatrix(), 3), TRectF{-6, -6, 16, 16});
  EffectsExpectRect(TransformedBounds(TRectF{0, 0, 10, 10}, TRectF{0, 0, 10, 10}, TMatrix(), 0.01f), TRectF{0, 0, 10, 10});
}

TEST(SceneEffects, VisualBoundsAndLayerTests)
{
  THtmlPaintItem item;
  item.Rect = {100, 100, 200, 150};
  item.HasShadow = true;
  item.StrokeThickness = 3;
  // The shadow reaches 12 px out on each side, 100 - 12 = 88; the 3 px stroke adds nothing to
  // that.
  EffectsExpectRect(ComputePaintItemVisualBounds(item), TRectF{88, 88, 212, 162});
  item.HasFilter = true;
  item.FilterBlurPx = 10;
  // The blur's 2 x 10 = 20 px replaces the shadow's 12 because it is larger. The two margins are
  // not summed, which would have given 68 on the left.
  EffectsExpectRect(ComputePaintItemVisualBounds(item), TRectF{80, 80, 220, 170});
  THtmlPaintItem c;
  c.Kind = THtmlPaintItemKind::mpiContainer;
  c.Rect = {0, 0, 50, 20};
  c.PaddingTop = 2;
  c.PaddingBottom = 3;
  c.NestedVisualHeight = 100;
  // Nested content taller than the box extends the bounds: 2 + 100 + 3 = 105 instead of 20. Hidden
  // overflow, set next, cuts them back to the box.
  EffectsExpectRect(ComputePaintItemVisualBounds(c), TRectF{0, 0, 50, 105});
  c.OverflowHidden = true;
  EffectsExpectRect(ComputePaintItemVisualBounds(c), TRectF{0, 0, 50, 20});
  THtmlPaintItem rot;
  rot.Rect = {0, 0, 100, 100};
  rot.HasTransform = true;
  rot.TransformRotationDeg = 45;
  rot.TransformOriginX = rot.TransformOriginY = 50;
  rot.TransformOriginXIsPercent = rot.TransformOriginYIsPercent = true;
  // Half the diagonal of the 100 px square. Turned by 45 degrees about its centre, the square
  // reaches from about -20.7 to 120.7 on both axes.
  const float d = 50 * std::sqrt(2.0f);
  EffectsExpectRect(ComputePaintItemVisualBounds(rot), TRectF{50 - d, 50 - d, 50 + d, 50 + d}, 1e-2f);

  THtmlPaintItem positioned;
  positioned.PositionKind = THtmlPositionKind::mpRelative;
  // Relative position alone is no visual effect but still gives the item its own paint class.
  // Setting a z-index further down turns the same item into a stacking context.
  EXPECT_FALSE(PaintItemHasVisualEffect(positioned));
  EXPECT_EQ(PaintItemLayerClass(positioned), THtmlPaintChunkKind::mpcPositioned);
  THtmlPaintChunk chunk;
  chunk.Kind = PaintItemLayerClass(positioned);
  chunk.PositionKind = positioned.PositionKind;
  EXPECT_EQ(StackingPhaseOf(chunk), THtmlStackingContextPhase::mscpPositionedAuto);
  positioned.ZIndex = 2;
  EXPECT_TRUE(PaintItemHasVisualEffect(positioned));
  EXPECT_EQ(PaintItemLayerClass(positioned), THtmlPaintChunkKind::mpcStackingContext);
  // The sign of the z-index and the kind compete for the phase: a negative z wins even for a
  // float, while a positive z leaves a float in the float phase but lifts a box in normal flow.
  struct TPhase {
    THtmlPaintChunkKind Kind;
    int Z;
    THtmlPositionKind Pos;
    THtmlStackingContextPhase Phase;
  } phases[] = {{THtmlPaintChunkKind::mpcFloat, -1, THtmlPositionKind::mpStatic, THtmlStackingContextPhase::mscpNegativeZ},
                {THtmlPaintChunkKind::mpcFloat, 3, THtmlPositionKind::mpStatic, THtmlStackingContextPhase::mscpFloat},
                {THtmlPaintChunkKind::mpcNormalFlow, 3, THtmlPositionKind::mpStatic, THtmlStackingContextPhase::mscpPositiveZ},
                {THtmlPaintChunkKind::mpcNormalFlow, 0, THtmlPositionKind::mpStatic, THtmlStackingContextPhase::mscpInFlow},
                // A box in the flow with an effect of its own paints with the positioned boxes.
                {THtmlPaintChunkKind::mpcStackingContext, 0, THtmlPositionKind::mpStatic,
                 THtmlStackingContextPhase::mscpPositionedAuto},
                {THtmlPaintChunkKind::mpcStackingContext, -2, THtmlPositionKind::mpStatic,
                 THtmlStackingContextPhase::mscpNegativeZ}};
  for (const TPhase &p : phases) {
    THtmlPaintChunk ch;
    ch.Kind = p.Kind;
    ch.ZIndex = p.Z;
    ch.PositionKind = p.Pos;
    EXPECT_EQ(StackingPhaseOf(ch), p.Phase);
  }
  THtmlPaintItem plain;
  EXPECT_FALSE(PaintItemNeedsOwnLayer(plain));
  EXPECT_FALSE(PaintItemCreatesStackingContext(plain));
  // Just below full opacity already counts, so the tolerance around 1 must stay narrower than
  // 0.0015.
  plain.Opacity = 0.9985f;
  EXPECT_TRUE(PaintItemHasVisualEffect(plain));
  THtmlPaintItem nested;
  nested.Kind = THtmlPaintItemKind::mpiContainer;
  // Creating a stacking context and needing a layer are separate answers: an empty container does
  // the first only, and nested HTML makes it need the second too.
  EXPECT_FALSE(PaintItemNeedsOwnLayer(nested));
  EXPECT_TRUE(PaintItemCreatesStackingContext(nested));
  nested.NestedHtml = QStringLiteral(" <b>x</b>");
  EXPECT_TRUE(PaintItemNeedsOwnLayer(nested));
  THtmlPaintItem floated;
  floated.FloatKind = THtmlFloatKind::mfLeft;
  EXPECT_TRUE(PaintItemCreatesStackingContext(floated));
  EXPECT_EQ(PaintItemLayerClass(floated), THtmlPaintChunkKind::mpcFloat);
  THtmlPaintItem tiny;
  tiny.HasTransform = true;
  tiny.TransformTranslateX = 0.005f;
  tiny.TransformScaleY = 1.0005f;
  // Moves of 0.005 px and a scale off by 0.0005 fall under the thresholds, so HasTransform being
  // set is not enough to count as an effect.
  EXPECT_FALSE(PaintItemHasVisualEffect(tiny));
  EXPECT_EQ(PaintItemLayerKind(tiny), THtmlLayoutFragmentKind::mlfBlock);
  // The layer kind follows the item kind: a table group is reported as a table row fragment, where
  // the default kind gives a block.
  tiny.Kind = THtmlPaintItemKind::mpiTableGroup;
  EXPECT_EQ(PaintItemLayerKind(tiny), THtmlLayoutFragmentKind::mlfTableRow);
}

TEST(SceneEffects, FilterEdgeCases)
{
  QImage img = EffectsRandomOpaque(9, 7, 1);
  const QImage original = img;
  // 0.4 rounds to a radius of 0, which must leave the bitmap exactly as it was.
  BlurBitmapRegion(img, 0.4f);
  EXPECT_EQ(img, original);
  // 30 px blurs with radius 12 (the limit): the same result as 12, not as 11; the middle pixel of
  // 25 averages all of them.
  const QImage wide = EffectsRandomOpaque(25, 3, 2);
  QImage b30 = wide, b12 = wide, b11 = wide;
  BlurBitmapRegion(b30, 30);
  BlurBitmapRegion(b12, 12);
  BlurBitmapRegion(b11, 11.4f);
  EXPECT_EQ(b30, b12);
  EXPECT_NE(b30, b11);
  // With a single row the column pass averages one pixel and changes nothing, so the middle pixel
  // is rounded only once and can be compared with the plain mean.
  QImage row = EffectsRandomOpaque(25, 1, 3);
  int sum = 0;
  for (int x = 0; x < 25; ++x)
    sum += qRed(row.pixel(x, 0));
  BlurBitmapRegion(row, 30);
  EXPECT_EQ(qRed(row.pixel(12, 0)), int(std::nearbyint(sum / 25.0)));
  // Grey 76 from pure red.
  QImage red(2, 1, QImage::Format_ARGB32_Premultiplied);
  red.fill(0xFFFF0000u);
  // 0.299 x 255 = 76.2, stored as 76, which is 0x4C in each colour channel.
  ApplyBitmapFilters(red, 0, 1, 1);
  EXPECT_EQ(red.pixel(0, 0), 0xFF4C4C4Cu);
  // Premultiplied pixels stay valid: no channel above alpha.
  QImage half(1, 1, QImage::Format_ARGB32_Premultiplied);
  reinterpret_cast<uint32_t *>(half.bits())[0] = 0x80804020u;
  // Tripling 0x80 and 0x40 would pass the alpha of 0x80, so red stops there and green may not
  // exceed it, while blue reaches 0x20 x 3 = 0x60. Alpha itself is not brightened.
  ApplyBrightnessGrayscale(half, 3, 0);
  // Read from the raw bits because pixel() would return the colour with the alpha divided out
  // again.
  const uint32_t p = reinterpret_cast<const uint32_t *>(half.constBits())[0];
  EXPECT_EQ(p >> 24, 0x80u);
  EXPECT_EQ((p >> 16) & 0xFF, 0x80u);
  EXPECT_LE((p >> 8) & 0xFF, 0x80u);
  EXPECT_NEAR(double(p & 0xFF), 0x60, 1);
  // Blur averages premultiplied channels: a transparent neighbour darkens nothing's colour ratio.
  QImage pair(2, 1, QImage::Format_ARGB32_Premultiplied);
  reinterpret_cast<uint32_t *>(pair.bits())[0] = 0xFFFF0000u;
  reinterpret_cast<uint32_t *>(pair.bits())[1] = 0x00000000u;
  BlurBitmapRegion(pair, 1);
  EXPECT_EQ(reinterpret_cast<const uint32_t *>(pair.constBits())[0], 0x80800000u);  // 127.5 -> 128 (even)
}

// Every pixel against the plain definition: the average of the pixels present in its
// (2r + 1) x (2r + 1) window, first along the row and then along the column, each rounded to the
// nearest with halves to even. Random premultiplied pixels, windows larger than the bitmap, one
// row, one column and widths that are no multiple of four.
TEST(SceneEffects, BlurMatchesTheWindowAverageEverywhere)
{
  // Rounds in whole numbers so that no floating point error can decide a tie: 255 / 2 leaves 127
  // and a half and goes up to the even 128, while 5 / 2 stays at the even 2.
  auto roundEven = [](uint32_t ASum, uint32_t ACount) {
    const uint32_t q = ASum / ACount, twice = 2 * (ASum % ACount);
    return q + (twice > ACount || (twice == ACount && (q & 1u)) ? 1u : 0u);
  };
  // Slow on purpose and independent of the tested code: it adds up each window afresh. The rounded
  // result of the row pass is kept in mid and feeds the column pass, so rounding happens twice, as
  // the definition above asks.
  auto reference = [&](const QImage &ASource, int AR) {
    const int w = ASource.width(), h = ASource.height();
    std::vector<uint32_t> mid(size_t(w) * h), out(size_t(w) * h);
    auto px = [&](int x, int y) { return reinterpret_cast<const uint32_t *>(ASource.constScanLine(y))[x]; };
    for (int pass = 0; pass < 2; ++pass)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint32_t sums[4] = {0, 0, 0, 0}, count = 0;
          for (int d = -AR; d <= AR; ++d) {
            const int xx = pass == 0 ? x + d : x, yy = pass == 0 ? y : y + d;
            // Places outside the bitmap add neither to the sums nor to the count. At the left end
            // of a long row with radius 1 the divisor is therefore 2, not 3.
            if (xx < 0 || yy < 0 || xx >= w || yy >= h)
              continue;
            const uint32_t p = pass == 0 ? px(xx, yy) : mid[size_t(yy) * w + xx];
            // The four bytes are averaged alike, alpha included, which is right only because the
            // pixels are premultiplied.
            for (int c = 0; c < 4; ++c)
              sums[c] += (p >> (8 * c)) & 0xFFu;
            ++count;
          }
          uint32_t v = 0;
          for (int c = 0; c < 4; ++c)
            v |= roundEven(sums[c], count) << (8 * c);
          (pass == 0 ? mid : out)[size_t(y) * w + x] = v;
        }
    return out;
  };
  QRandomGenerator rng(128);
  // The 5 x 3 bitmap lies wholly inside a radius of 12, and the fractional 6.6 must act as 7.
  struct TCase {
    int W, H;
    float Radius;
  } cases[] = {{1, 1, 3}, {1, 17, 5}, {17, 1, 5}, {5, 3, 12}, {13, 11, 1}, {37, 29, 12},
               {64, 9, 6.6f}, {3, 40, 2}, {31, 31, 12}, {8, 8, 4}};
  for (const TCase &c : cases) {
    QImage img(c.W, c.H, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x) {
        // Mostly opaque, some clear and some translucent pixels; a colour never above its alpha.
        const uint32_t roll = rng.bounded(4u);
        const uint32_t a = roll == 0 ? 0u : (roll == 1 ? rng.bounded(256u) : 255u);
        uint32_t p = a << 24;
        // Drawing from 0 up to and including the alpha keeps each colour at or below it; a clear
        // pixel gets 0 in all channels.
        for (int k = 0; k < 3; ++k)
          p |= (a == 0 ? 0u : rng.bounded(a + 1)) << (8 * k);
        reinterpret_cast<uint32_t *>(img.scanLine(y))[x] = p;
      }
    const std::vector<uint32_t> want = reference(img, int(std::nearbyint(c.Radius)));
    QImage ours = img;
    BlurBitmapRegion(ours, c.Radius);
    // Mismatches are counted and checked once for each case, so a broken blur gives one line with
    // size and radius instead of one for each pixel.
    int wrong = 0;
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x)
        wrong += reinterpret_cast<const uint32_t *>(ours.constScanLine(y))[x] != want[size_t(y) * c.W + x] ? 1 : 0;
    EXPECT_EQ(wrong, 0) << c.W << "x" << c.H << " radius " << c.Radius;
  }
}

TEST(SceneEffects, RoundedClipZeroesAllChannels)
{
  QImage img(20, 10, QImage::Format_ARGB32_Premultiplied);
  img.fill(0xFF102030u);
  QImage square = img;
  // Right and bottom edges are exclusive: pixel 17,7 is the last one kept by a clip that ends at
  // 18,8. Pixels outside become 0 in alpha as well as colour.
  ClipBitmapToRoundedRect(square, TRectF{2, 2, 18, 8}, 0);
  EXPECT_EQ(square.pixel(2, 2), 0xFF102030u);
  EXPECT_EQ(square.pixel(17, 7), 0xFF102030u);
  EXPECT_EQ(reinterpret_cast<const uint32_t *>(square.constScanLine(0))[0], 0u);
  QImage round = img;
  // An empty rectangle stands for the whole bitmap. With radius 5 on a height of 10 the corner
  // goes, but the middle of the top and left edges stays.
  ClipBitmapToRoundedRect(round, TRectF(), 5);
  EXPECT_EQ(reinterpret_cast<const uint32_t *>(round.constScanLine(0))[0], 0u);
  EXPECT_EQ(round.pixel(10, 0), 0xFF102030u);
  EXPECT_EQ(round.pixel(0, 5), 0xFF102030u);
  EXPECT_TRUE(PointInRoundedRect(TPointF{0, 0}, TRectF{0, 0, 10, 10}, 0));
  // A radius of 20 is cut to half the side, 5. The point near the corner is about 6.4 from the
  // centre and falls outside; the one at 5,0.5 is 4.5 away and stays inside.
  EXPECT_FALSE(PointInRoundedRect(TPointF{0.5f, 0.5f}, TRectF{0, 0, 10, 10}, 20));
  EXPECT_TRUE(PointInRoundedRect(TPointF{5, 0.5f}, TRectF{0, 0, 10, 10}, 20));
  EXPECT_FALSE(PointInRoundedRect(TPointF{10.01f, 5}, TRectF{0, 0, 10, 10}, 0));
}

TEST(SceneEffects, BlitsAsRecorded)
{
  QImage img(40, 20, QImage::Format_ARGB32_Premultiplied);
  img.fill(0xFF00FF00u);
  THtmlRecordingCanvas canvas;
  DrawBitmapTransformed(&canvas, img, TRectF{10, 10, 30, 20}, TRectF{0, 0, 20, 10}, 0.5f, true, TRectF{0, 0, 5, 5},
                        MatrixScaling(2, 1));
  // The clip comes before the matrix, so it is not scaled with the image. The matrix works from
  // the rectangle at 10,10 but draws at 0,0, hence the extra 10 in x: (x + 10) x 2 - 10 = 2x + 10.
  EXPECT_EQ(canvas.Lines(), QStringList({"save", "clip 0 0 5 5", "matrix 2 0 0 1 10 0",
                                         "image 40x20 0 0 40 20 -> 0 0 20 10 opacity=0.5", "restore"}));
  // The restore must also bring back the matrix, or later drawing would inherit the scale.
  EXPECT_TRUE(canvas.Matrix() == TMatrix());
  canvas.Clear();
  // The bounds cut 5 units off the left. The image has 40 pixels over 20 units, so the source
  // starts at 10, and the target 5 to 20 moves by the offset of 100 to 105 to 120.
  DrawBitmapClipped(&canvas, img, TRectF{0, 0, 20, 10}, TRectF(), false, 1, TPointF{100, 0}, TRectF{5, 0, 50, 50});
  EXPECT_EQ(canvas.Lines(), QStringList({"save", "image 40x20 10 0 40 20 -> 105 0 120 10", "restore"}));
  canvas.Clear();
  // A clip from 30 to 40 misses the target from 0 to 20, so nothing at all is recorded, not even a
  // save. The calls below add the null canvas and the null image, which must return just as
  // quietly.
  DrawBitmapClipped(&canvas, img, TRectF{0, 0, 20, 10}, TRectF{30, 0, 40, 10}, true, 1, TPointF(), TRectF{0, 0, 50, 50});
  DrawBitmapTransformed(nullptr, img, TRectF(), TRectF{0, 0, 1, 1}, 1, false, TRectF(), TMatrix());
  DrawBitmapTransformed(&canvas, QImage(), TRectF(), TRectF{0, 0, 1, 1}, 1, false, TRectF(), TMatrix());
  EXPECT_TRUE(canvas.Ops().isEmpty());
}

// Pillow side by side: convert("L") is grayscale 1 (the same 299/587/114 luma), BoxBlur(r) is the
// box blur on pixels whose window lies inside the image (Pillow extends the edges, the scene
// averages the pixels present).
TEST(SceneEffectsPeer, PillowGrayAndBoxBlur)
{
  if (!SceneTestHasPython("PIL"))
    GTEST_SKIP() << "python3-pil is not installed (scripts/install-deps installs it)";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QImage source = EffectsRandomOpaque(64, 48, 128);
  const QString in = dir.filePath(QStringLiteral("in.png"));
  ASSERT_TRUE(source.convertToFormat(QImage::Format_ARGB32).save(in));
  struct TCase {
    const char *Mode;
    int Radius;
  } cases[] = {{"gray", 0}, {"blur", 1}, {"blur", 3}, {"blur", 12}};
  for (const TCase &c : cases) {
    const QString out = dir.filePath(QStringLiteral("%1-%2.png").arg(QLatin1String(c.Mode)).arg(c.Radius));
    SceneTestRunPython(QStringLiteral("scene_pil_peer.py"),
                       {QLatin1String(c.Mode), QString::number(c.Radius), in, out});
    const QImage peer = QImage(out).convertToFormat(QImage::Format_ARGB32);
    // An output that is missing or unreadable loads as an empty image and stops the test here,
    // before pixels are compared.
    ASSERT_EQ(peer.size(), source.size()) << c.Mode;
    QImage ours = source;
    if (QLatin1String(c.Mode) == QLatin1String("gray"))
      ApplyBrightnessGrayscale(ours, 1, 1);
    else
      BlurBitmapRegion(ours, float(c.Radius));
    ours = ours.convertToFormat(QImage::Format_ARGB32);
    int worst = 0, compared = 0;
    // A border as wide as the radius is left out because the two blurs treat edges differently. At
    // radius 12 this leaves 40 x 24 = 960 of the 3072 pixels.
    for (int y = c.Radius; y < source.height() - c.Radius; ++y)
      for (int x = c.Radius; x < source.width() - c.Radius; ++x) {
        const QRgb a = ours.pixel(x, y), b = peer.pixel(x, y);
        worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        ++compared;
      }
    // Guards against a radius too large for the image, where the loops would compare nothing and
    // the worst difference would stay 0.
    EXPECT_GT(compared, 0);
    // One step of difference is allowed because the two programs may round differently.
    EXPECT_LE(worst, 1) << c.Mode << " radius " << c.Radius;
  }
}
