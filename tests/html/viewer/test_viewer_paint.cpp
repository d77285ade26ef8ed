// Painting the document: the fallback without layers, layer bitmaps with opacity, clip,
// rounded corners and filters, direct painting of editable viewports, bands of tall layers, the
// bitmap budget, failure handling, the foreign canvas, the skeleton and the live counters.
#include "viewer_paint_test_util.h"

#include <chrono>

#include "html/scene/kivHtml.SceneContext.h"

using namespace kivViewerPaintTest;
using kivViewerLifecycleTest::TViewerFixture;

namespace {

// Items, layers and clip nodes are set by hand through TPaintAccess rather than loaded from
// markup, so an expected pixel follows from the numbers in the test itself.
class ViewerPaint : public TViewerFixture {};

// Layers stay empty, so the items are painted one by one. Three of the four reach the probe, the
// raising one among them, because it is noted before it raises; the rule at y 900 lies far below
// the 200 px image.
TEST_F(ViewerPaint, FallbackWithoutLayersPaintsEveryVisibleItemAndSurvivesARaisingOne)
{
  auto v = MakeViewport<TProbeViewport>(300, 200);
  TLogCapture log;
  TPaintAccess::Items(*v) = {RuleItem(Rect(10, 20, 200, 20), 0xFFFF0000u, 4),
                        RuleItem(Rect(10, 50, 200, 50), v->RaiseOnColor, 4),
                        RuleItem(Rect(10, 80, 200, 80), 0xFF0000FFu, 4),
                        RuleItem(Rect(10, 900, 200, 900), 0xFF00FF00u, 4)};
  QImage image = WhiteImage(300, 200);
  PaintInto(*v, image);
  EXPECT_TRUE(NearColor(image.pixel(100, 20), 255, 0, 0)) << PixelText(image.pixel(100, 20));
  EXPECT_TRUE(NearColor(image.pixel(100, 80), 0, 0, 255)) << PixelText(image.pixel(100, 80));
  // The item far below the visible rectangle is culled; the raising one is logged and skipped.
  EXPECT_EQ(v->Seen.size(), 3);
  // An assertion, since the next line reads the first entry. One entry also means that neither the
  // culled item nor the painted ones log anything; idx=1 is the raising item's place in the list.
  ASSERT_EQ(log.Lines.size(), 1);
  EXPECT_EQ(log.Lines[0], QStringLiteral("paint fallback item failed idx=1 kind=1 err=EAbort: boom"));
}

// An editable viewport paints its layers directly and leaves the layer's opacity out, so the box
// comes out in full red. Capture mode brings the bitmap, and with it the opacity, back.
TEST_F(ViewerPaint, OpacityIsCompositedFromTheLayerBitmapButNotInAnEditableViewport)
{
  struct TCase {
    bool Editable, Capture;
    // Half of white shows through: 255 * 0.5 gives about 128. Painted directly at full strength,
    // the red box leaves 0.
    int ExpectGreen;  // green channel of a red box at opacity 0.5 over white
    bool Bitmap;
  };
  const TCase cases[] = {{false, false, 128, true}, {true, false, 0, false}, {true, true, 128, true}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "editable=" << c.Editable << " capture=" << c.Capture);
    auto v = MakeViewport(300, 200);
    TPaintAccess::SetEditable(*v, c.Editable);
    TPaintAccess::SetCapture(*v, c.Capture);
    TPaintAccess::Items(*v) = {BoxItem(Rect(20, 20, 120, 120), 0xFFFF0000u)};
    TPaintAccess::Layers(*v) = {ChunkLayer(Rect(20, 20, 120, 120), {0}, 0.5f)};
    QImage image = WhiteImage(300, 200);
    PaintInto(*v, image);
    EXPECT_TRUE(NearColor(image.pixel(70, 70), 255, c.ExpectGreen, c.ExpectGreen)) << PixelText(image.pixel(70, 70));
    EXPECT_TRUE(NearColor(image.pixel(150, 70), 255, 255, 255));
    // The bitmap left behind by the paint and the predicate's answer have to agree in each case.
    EXPECT_EQ(!TPaintAccess::Layers(*v)[0].Bitmap.isNull(), c.Bitmap);
    EXPECT_EQ(v->LayerUsesBitmap(0), c.Bitmap);
  }
}

TEST_F(ViewerPaint, AClipThatContainsTheLayerWithinHalfAUnitDoesNotCut)
{
  struct TCase {
    float Inset;      // clip rectangle inset on every side
    bool EdgeClipped; // whether the box's outermost pixel column is cut away
  };
  const TCase cases[] = {{0.4f, false}, {10, true}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Inset);
    auto v = MakeViewport(300, 200);
    TPaintAccess::Items(*v) = {BoxItem(Rect(20, 20, 120, 120), 0xFF0000FFu)};
    THtmlPaintLayer layer = ChunkLayer(Rect(20, 20, 120, 120), {0}, 1);
    // An index into the clip node list that is filled below; the layer itself holds no clip
    // rectangle here.
    layer.ClipNodeIndex = 0;
    TPaintAccess::Layers(*v) = {layer};
    THtmlClipPropertyNode node;
    node.HasCombinedClipRect = true;
    node.CombinedClipRect = Rect(20 + c.Inset, 20 + c.Inset, 120 - c.Inset, 120 - c.Inset);
    TPaintAccess::ClipNodes(*v) = {node};
    QImage image = WhiteImage(300, 200);
    PaintInto(*v, image);
    EXPECT_TRUE(NearColor(image.pixel(70, 70), 0, 0, 255));
    // Compares two truth values, so one line serves both cases. With an inset of 10 the clip runs
    // from 30 to 110 and column 21 stays white; with 0.4 the clip still counts as containing the
    // layer and the column is blue.
    EXPECT_EQ(NearColor(image.pixel(21, 70), 255, 255, 255), c.EdgeClipped) << PixelText(image.pixel(21, 70));
  }
}

TEST_F(ViewerPaint, RoundedClipGrayscaleAndBrightnessApplyToTheLayerBitmap)
{
  auto v = MakeViewport(300, 200);
  TPaintAccess::Items(*v) = {BoxItem(Rect(20, 20, 120, 120), 0xFFFF0000u), BoxItem(Rect(150, 20, 250, 120), 0xFF00C000u)};
  THtmlPaintLayer rounded = ChunkLayer(Rect(20, 20, 120, 120), {0});
  rounded.HasRoundedClip = true;
  // The corner's circle has its centre at (50,50). The pixel (22,22) is about 40 away from it and
  // so cut off, while (70,22) lies on the straight part of the edge between x 50 and 90.
  rounded.CornerRadius = 30;
  THtmlPaintLayer filtered = ChunkLayer(Rect(150, 20, 250, 120), {1});
  filtered.LocalGrayscale = 1;
  filtered.LocalBrightness = 0.5f;
  TPaintAccess::Layers(*v) = {rounded, filtered};
  QImage image = WhiteImage(300, 200);
  PaintInto(*v, image);
  EXPECT_TRUE(NearColor(image.pixel(22, 22), 255, 255, 255)) << "outside the rounded corner";
  EXPECT_TRUE(NearColor(image.pixel(70, 22), 255, 0, 0)) << "top edge between the corners";
  // Luma of (0, 192, 0) is 113, halved 56.
  const QRgb g = image.pixel(200, 70);
  // Full grayscale makes the three channels the same and brightness scales them alike, so they are
  // compared exactly; only the level itself has a tolerance.
  EXPECT_EQ(qRed(g), qGreen(g));
  EXPECT_EQ(qGreen(g), qBlue(g));
  EXPECT_NEAR(qGreen(g), 56, 3) << PixelText(g);
}

TEST_F(ViewerPaint, GroupLayerCompositesItsChildrenOnceAndRerendersWhenAChildIsDirty)
{
  auto v = MakeViewport(300, 200);
  TPaintAccess::Items(*v) = {BoxItem(Rect(20, 20, 80, 80), 0xFFFF0000u), BoxItem(Rect(60, 60, 120, 120), 0xFF0000FFu)};
  // The group has no items of its own and gets its picture from its children. The links run both
  // ways by position: ChildLayerIndexes and ParentLayerIndex must match the order in which the
  // three layers are stored below.
  THtmlPaintLayer group = ChunkLayer(Rect(20, 20, 120, 120), {}, 0.5f);
  group.IsGroupLayer = true;
  group.ChunkIndex = -1;
  group.ChildLayerIndexes = {1, 2};
  THtmlPaintLayer a = ChunkLayer(Rect(20, 20, 80, 80), {0});
  a.ParentLayerIndex = 0;
  THtmlPaintLayer b = ChunkLayer(Rect(60, 60, 120, 120), {1});
  b.ParentLayerIndex = 0;
  TPaintAccess::Layers(*v) = {group, a, b};
  QImage image = WhiteImage(300, 200);
  PaintInto(*v, image);
  // Group opacity: the overlap shows the blue child at half strength over white, not a mix of
  // both children (which per-child opacity would give).
  EXPECT_TRUE(NearColor(image.pixel(70, 70), 128, 128, 255)) << PixelText(image.pixel(70, 70));
  // Only the red child covers this pixel. At the overlap, opacity applied per child would have
  // given about (128,64,192) instead of (128,128,255).
  EXPECT_TRUE(NearColor(image.pixel(30, 30), 255, 128, 128)) << PixelText(image.pixel(30, 30));
  EXPECT_FALSE(TPaintAccess::Layers(*v)[0].Dirty);

  TPaintAccess::Items(*v)[1].FillColor = 0xFF00FF00u;
  // Only the child is marked; the group's own flag was cleared by the first paint. The group must
  // notice the dirty child, or its old bitmap would still show blue at the overlap.
  TPaintAccess::Layers(*v)[2].Dirty = true;
  image = WhiteImage(300, 200);
  PaintInto(*v, image);
  EXPECT_TRUE(NearColor(image.pixel(70, 70), 128, 255, 128)) << PixelText(image.pixel(70, 70));
}

TEST_F(ViewerPaint, ChunkLayerBoundsGrowToTheirItemsAndTheLayerIsRedrawn)
{
  auto v = MakeViewport(300, 200);
  TPaintAccess::Items(*v) = {BoxItem(Rect(20, 20, 140, 60), 0xFFFF0000u)};
  // Bounds too small by far more than half a unit: the item would be cut at x = 100.
  TPaintAccess::Layers(*v) = {ChunkLayer(Rect(20, 20, 100, 60), {0})};
  // With the flag cleared, Dirty gives no reason to render; the red at x 130, past the old right
  // edge, has to come from the corrected bounds.
  TPaintAccess::Layers(*v)[0].Dirty = false;
  QImage image = WhiteImage(300, 200);
  PaintInto(*v, image);
  // The grown bounds are written back into the layer, not just used for this one paint.
  EXPECT_EQ(TPaintAccess::Layers(*v)[0].Bounds, Rect(20, 20, 140, 60));
  EXPECT_TRUE(NearColor(image.pixel(130, 40), 255, 0, 0)) << PixelText(image.pixel(130, 40));
}

TEST_F(ViewerPaint, TallLayerBeyondTheSideLimitPaintsAsABandThatIsReusedAndMoved)
{
  auto v = MakeViewport(300, 400);
  // The band is measured from the viewport's height, taken as at least 256. Both the band's height
  // and its distance above the visible top are derived from this value below.
  const float H = std::max(v->ViewportHeight(), 256.0f);
  THtmlPaintItems items;
  // Rules stand 100 apart from y 50 to 8950, even ones red and odd ones blue, so the colour at a
  // sampled row tells whether the right part of the document was drawn.
  for (int i = 0; i < 90; ++i)
    items << RuleItem(Rect(10, i * 100.0f + 50, 90, i * 100.0f + 50), i % 2 ? 0xFF0000FFu : 0xFFFF0000u, 6);
  TPaintAccess::Items(*v) = items;
  THtmlIntegerList all;
  for (int i = 0; i < 90; ++i)
    all << i;
  TPaintAccess::Layers(*v) = {ChunkLayer(Rect(0, 0, 100, 9000), all)};
  ASSERT_FALSE(v->LayerUsesBitmap(0)) << "9000 units exceed the 8192 side";

  QImage image = WhiteImage(100, 400);
  PaintInto(*v, image, 0);
  const THtmlPaintLayer &layer = TPaintAccess::Layers(*v)[0];
  ASSERT_FALSE(layer.ViewportBitmap.isNull());
  EXPECT_TRUE(layer.Bitmap.isNull());
  // The minimum of 1536 holds until the viewport is taller than 512: a height of 400 gives 1200
  // and is raised to 1536.
  const float bandHeight = std::max(3 * H, 1536.0f);
  // The band would start one H above the visible top, but at scroll 0 that is before the layer's
  // start, so it begins at 0.
  EXPECT_EQ(layer.ViewportBitmapBounds, Rect(0, 0, 100, bandHeight));
  EXPECT_TRUE(NearColor(image.pixel(50, 50), 255, 0, 0)) << PixelText(image.pixel(50, 50));
  EXPECT_TRUE(NearColor(image.pixel(50, 150), 0, 0, 255)) << PixelText(image.pixel(50, 150));

  // Inside the band: the same image is drawn again.
  const qint64 firstKey = layer.ViewportBitmap.cacheKey();
  image = WhiteImage(100, 400);
  PaintInto(*v, image, 600);
  // The cache key changes when an image is rendered anew, so an equal key shows reuse. The visible
  // rows 600 to 1000 lie inside the first band, which is at least 1536 high.
  EXPECT_EQ(TPaintAccess::Layers(*v)[0].ViewportBitmap.cacheKey(), firstKey);
  EXPECT_TRUE(NearColor(image.pixel(50, 50), 255, 0, 0)) << "y 650 is an even rule";
  EXPECT_TRUE(NearColor(image.pixel(50, 150), 0, 0, 255)) << "y 750 is an odd rule";

  // Past it: a new band around the new visible top.
  image = WhiteImage(100, 400);
  PaintInto(*v, image, 5000);
  const TRectF moved = TPaintAccess::Layers(*v)[0].ViewportBitmapBounds;
  // One H is kept above the visible top so that scrolling back a little still hits the band. With
  // H at 400 it covers 4600 to 6136.
  EXPECT_FLOAT_EQ(moved.Top, 5000 - H);
  EXPECT_FLOAT_EQ(moved.Height(), bandHeight);
  EXPECT_TRUE(NearColor(image.pixel(50, 50), 255, 0, 0)) << "y 5050 is an even rule";

  // Not simple (a transform): painted directly, still correct.
  TPaintAccess::Layers(*v)[0].RelativeTransformMatrix.m31 = 5;
  EXPECT_FALSE(v->PrepareLayerViewportBitmap(0, Rect(0, 5000, 100, 5400)));
  TPaintAccess::SetEditable(*v, true);
  EXPECT_FALSE(v->PrepareLayerViewportBitmap(0, Rect(0, 5000, 100, 5400)));
  image = WhiteImage(100, 400);
  PaintInto(*v, image, 5000);
  // The transform is still set, but a shift of 5 leaves x 50 inside the rule. Row 150 is y 5150,
  // which is rule 51 and therefore blue.
  EXPECT_TRUE(NearColor(image.pixel(50, 150), 0, 0, 255)) << PixelText(image.pixel(50, 150));
}

TEST_F(ViewerPaint, LayerLimitsCountPhysicalPixels)
{
  auto v = MakeViewport(300, 200);
  TPaintAccess::Items(*v) = {BoxItem(Rect(0, 0, 3000, 2000), 0xFFFF0000u)};
  TPaintAccess::Layers(*v) = {ChunkLayer(Rect(0, 0, 3000, 2000), {0})};
  v->SetLayerBitmapPixelRatio(1);
  EXPECT_TRUE(v->LayerUsesBitmap(0)) << "6,000,000 pixels";
  v->SetLayerBitmapPixelRatio(2);
  // Both sides, 6000 and 4000, are below the side limit of 8192, so it is the number of pixels
  // that rules the bitmap out.
  EXPECT_FALSE(v->LayerUsesBitmap(0)) << "24,000,000 physical pixels";
  TPaintAccess::Items(*v)[0].Rect = Rect(0, 0, 200, 150);
  // The item and the bounds shrink together, because a chunk layer's bounds grow to its items and
  // a large item would undo the smaller bounds.
  TPaintAccess::Layers(*v)[0].Bounds = Rect(0, 0, 200, 150);
  v->RenderLayerBitmap(0);
  EXPECT_EQ(TPaintAccess::Layers(*v)[0].Bitmap.size(), QSize(400, 300));
  // Drawn at 2x, the layer lands in the logical rectangle.
  QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::white);
  PaintInto(*v, image);
  // Pixels are read in physical coordinates: (390,290) is (195,145) in logical units, inside the
  // 200 x 150 box, and (410,310) is (205,155), just outside it.
  EXPECT_TRUE(NearColor(image.pixel(390, 290), 255, 0, 0)) << PixelText(image.pixel(390, 290));
  EXPECT_TRUE(NearColor(image.pixel(410, 310), 255, 255, 255)) << PixelText(image.pixel(410, 310));
}

TEST_F(ViewerPaint, FiveHundredTranslucentBoxesStayWithinTheBitmapBudget)
{
  auto v = MakeViewport(1000, 800);
  THtmlPaintItems items;
  THtmlPaintLayers layers;
  for (int i = 0; i < 500; ++i) {
    items << BoxItem(Rect(0, i * 1000.0f, 1000, i * 1000.0f + 1000), i % 2 ? 0xFF0000FFu : 0xFFFF0000u);
    layers << ChunkLayer(Rect(0, i * 1000.0f, 1000, i * 1000.0f + 1000), {i}, 0.5f);
  }
  TPaintAccess::Items(*v) = items;
  TPaintAccess::Layers(*v) = layers;
  QImage image = WhiteImage(1000, 800);
  int64_t peak = 0;
  // Each step is three times the image's height, so the paint keeps reaching layers not shown
  // before and the bitmaps pile up unless old ones are freed. The size is taken after each paint.
  for (float y = 0; y < 500000; y += 2400) {
    PaintInto(*v, image, y);
    peak = std::max(peak, v->LayerBitmapBytes());
  }
  EXPECT_LE(peak, THtmlViewerViewport::KLayerBitmapBudgetBytes);
  // At four bytes per pixel a layer takes 4,000,000 bytes, so this floor of 41,943,040 asks for at
  // least eleven bitmaps held at once. Freeing everything after each paint would stay within the
  // budget but fail here.
  EXPECT_GE(peak, 40 << 20) << "bitmaps are kept up to the budget";
  EXPECT_TRUE(TPaintAccess::Layers(*v)[0].Bitmap.isNull()) << "the first box was painted longest ago";
  // Back at the top the freed layer is rendered again.
  image = WhiteImage(1000, 800);
  PaintInto(*v, image, 0);
  EXPECT_FALSE(TPaintAccess::Layers(*v)[0].Bitmap.isNull());
  EXPECT_TRUE(NearColor(image.pixel(500, 500), 255, 128, 128)) << PixelText(image.pixel(500, 500));
  EXPECT_LE(v->LayerBitmapBytes(), THtmlViewerViewport::KLayerBitmapBudgetBytes);
}

TEST_F(ViewerPaint, AFailingLayerIsLoggedAndTheNextOnePainted)
{
  struct TCase {
    // Selects the path under test: compositing from a bitmap, or direct painting, each with a log
    // text of its own.
    bool Editable;
    const char *Log;
  };
  const TCase cases[] = {{false, "paint layer composite failed idx=0 chunk=7 err=EAbort: boom"},
                         {true, "direct paint layer failed idx=0 chunk=7 err=EAbort: boom"}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Editable);
    auto v = MakeViewport<TProbeViewport>(300, 200);
    TLogCapture log;
    TPaintAccess::SetEditable(*v, c.Editable);
    TPaintAccess::Items(*v) = {RuleItem(Rect(10, 20, 200, 20), v->RaiseOnColor, 4),
                          RuleItem(Rect(10, 80, 200, 80), 0xFF0000FFu, 4)};
    TPaintAccess::Layers(*v) = {ChunkLayer(Rect(10, 10, 200, 30), {0}), ChunkLayer(Rect(10, 70, 200, 90), {1})};
    // A chunk number unlike the layer's index lets the message show that both are reported and not
    // mixed up.
    TPaintAccess::Layers(*v)[0].ChunkIndex = 7;
    QImage image = WhiteImage(300, 200);
    PaintInto(*v, image);
    EXPECT_TRUE(NearColor(image.pixel(100, 80), 0, 0, 255));
    EXPECT_EQ(log.Lines, QStringList{QString::fromLatin1(c.Log)});
    // The painting state is back where it was, also after the failure.
    EXPECT_FALSE(TPaintAccess::PaintingLayerBitmap(*v));
    EXPECT_FALSE(TPaintAccess::HasOverride(*v));
    EXPECT_EQ(SceneThreadContext().ActiveViewer, nullptr);
  }
}

TEST_F(ViewerPaint, ItemsSeeThePaintContextOfTheirRendering)
{
  auto v = MakeViewport<TProbeViewport>(300, 400);
  TPaintAccess::Items(*v) = {RuleItem(Rect(10, 20, 200, 20), 0xFFFF0000u, 4)};
  TPaintAccess::Layers(*v) = {ChunkLayer(Rect(10, 10, 200, 30), {0})};
  QImage image = WhiteImage(300, 200);
  PaintInto(*v, image, 0);
  ASSERT_EQ(v->Seen.size(), 1);
  // The cast gives the interface pointer that the context holds, so both sides of the comparison
  // have the same type.
  EXPECT_EQ(v->Seen[0].ActiveViewer, static_cast<IHtmlSceneViewer *>(v.get()));
  EXPECT_TRUE(v->Seen[0].PaintingLayerBitmap);

  // Direct painting with a scroll offset: the visible rectangle the item painters cull against
  // is in the canvas's coordinates, like the items.
  v->Seen.clear();
  TPaintAccess::SetEditable(*v, true);
  PaintInto(*v, image, 5);
  ASSERT_EQ(v->Seen.size(), 1);
  EXPECT_FALSE(v->Seen[0].PaintingLayerBitmap);
  EXPECT_TRUE(v->Seen[0].HasOverride);
  // The size is that of the 300 x 200 image, not of the 300 x 400 viewport, and the top is 0
  // although the document is scrolled by 5.
  EXPECT_EQ(v->Seen[0].Override, Rect(0, 0, 300, 200));
}

TEST_F(ViewerPaint, PaintSceneToCanvasWithLoadingTextDrawsOnlyBackgroundAndText)
{
  auto v = MakeViewport(300, 200);
  TPaintAccess::Items(*v) = {BoxItem(Rect(20, 20, 120, 120), 0xFFFF0000u)};
  TPaintAccess::SetBackground(*v, 0xFFEEEEEEu);
  TPaintAccess::SetLoadingText(*v, QStringLiteral("Nachricht wird geladen"));
  // Records the drawing calls instead of painting, so the test can show that the box, still among
  // the items, was not drawn at all.
  THtmlRecordingCanvas canvas;
  v->PaintSceneToCanvas(canvas, Rect(5, 5, 205, 105));
  ASSERT_EQ(canvas.DrawOps().size(), 2) << canvas.Lines(true).join(u'\n').toStdString();
  EXPECT_EQ(canvas.DrawOps()[0].Kind, THtmlCanvasOpKind::hcoFillRect);
  EXPECT_EQ(canvas.DrawOps()[0].Rect, Rect(5, 5, 205, 105));
  EXPECT_EQ(canvas.DrawOps()[0].Fill.Color, 0xFFEEEEEEu);
  EXPECT_EQ(canvas.DrawOps()[1].Kind, THtmlCanvasOpKind::hcoFillText);
  EXPECT_EQ(canvas.DrawOps()[1].Text, QStringLiteral("Nachricht wird geladen"));
  EXPECT_EQ(canvas.DrawOps()[1].Fill.Color, 0xFF5C6670u);

  // Without it the document is painted from the scroll position into the destination.
  TPaintAccess::SetLoadingText(*v, QString());
  QImage image = WhiteImage(300, 200);
  {
    QPainter painter(&image);
    THtmlQtCanvas qt(painter);
    // The destination's corner is the document's origin here, so the box covers (120,70) to
    // (220,170). Pixels left of or above the destination keep the white of the image.
    v->PaintSceneToCanvas(qt, Rect(100, 50, 300, 200));
  }
  EXPECT_TRUE(NearColor(image.pixel(50, 30), 255, 255, 255)) << "outside the destination";
  EXPECT_TRUE(NearColor(image.pixel(150, 100), 255, 0, 0)) << "box at (20,20)+(100,50)";
  EXPECT_TRUE(NearColor(image.pixel(250, 180), 0xEE, 0xEE, 0xEE)) << "background";
}

TEST_F(ViewerPaint, SkeletonBarsAndImageBoxesFollowThePlaceholderCount)
{
  struct TCase {
    int Count;
    int Boxes;
  };
  const TCase cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {9, 3}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Count);
    auto v = MakeViewport(640, 400);
    TPaintAccess::SetSkeletonCount(*v, c.Count);
    THtmlRecordingCanvas canvas;
    v->DrawDocumentSkeleton(canvas);
    // The content's width and left edge: 640 less 20 on either side.
    const float W = 600, X = 20;
    int bars = 0, boxes = 0;
    for (const THtmlCanvasOp &op : canvas.DrawOps()) {
      if (op.Kind == THtmlCanvasOpKind::hcoFillRect && op.Fill.Color == 0xFFE3E8EEu)
        ++bars;
      if (op.Kind == THtmlCanvasOpKind::hcoStrokeRect && op.Stroke.Color == 0xFFD8DEE6u)
        ++boxes;
    }
    // A second placeholder adds one more bar; further ones add none.
    EXPECT_EQ(bars, c.Count >= 2 ? 6 : 5);
    // The boxes stop at three, so a count of 9 draws as many as a count of 3.
    EXPECT_EQ(boxes, c.Boxes);
    // Reading with value() gives an empty operation if nothing was drawn, so the checks below fail
    // instead of reading past the end. The bar expected is 348 wide and 17 high.
    const THtmlCanvasOp first = canvas.DrawOps().value(0);
    EXPECT_EQ(first.Rect, Rect(X, 22, X + 0.58f * W, 39));
    EXPECT_FLOAT_EQ(first.RadiusX, 0.35f * 17);
  }
}

TEST_F(ViewerPaint, LivePaintCountersAddMicroseconds)
{
  auto v = MakeViewport(300, 200);
  // Showing the viewport may already have painted the canvas once.
  v->ResetLivePaintMetrics();
  using TClock = std::chrono::steady_clock;
  const auto ticks = [](int64_t AUs) {
    // Durations go in as clock ticks but are read back in microseconds; converting here keeps the
    // test independent of the clock's tick length.
    return int64_t(std::chrono::duration_cast<TClock::duration>(std::chrono::microseconds(AUs)).count());
  };
  const int64_t before = int64_t(TClock::now().time_since_epoch().count());
  v->RecordLivePaint(ticks(1500));
  v->RecordLivePaint(ticks(250));
  EXPECT_EQ(v->LastLivePaintElapsedUs(), 250);
  EXPECT_EQ(v->LivePaintTotalUs(), 1750);
  EXPECT_EQ(v->LivePaintCount(), 2);
  // Completion is stamped in ticks of the same steady clock, so it cannot be earlier than the
  // value read before the first record.
  EXPECT_GE(v->LastLivePaintCompletedTicks(), before);
  v->ResetLivePaintMetrics();
  EXPECT_EQ(v->LivePaintCount(), 0);
  EXPECT_EQ(v->LivePaintTotalUs(), 0);
  EXPECT_EQ(v->LastLivePaintElapsedUs(), 0);
  EXPECT_EQ(v->LastLivePaintCompletedTicks(), 0);
}

} // namespace
