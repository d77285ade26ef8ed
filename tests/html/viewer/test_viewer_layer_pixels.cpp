// Layer bitmaps on the pixel grid: a layer whose box starts and ends between pixels (a section
// below images of fractional height) is composited from its bitmap exactly as its items paint
// directly. Rows one unit apart show it: a bitmap stretched back into a fractional box drops or
// doubles a row, which on a line of text took away its baseline.
#include "viewer_paint_test_util.h"

using namespace kivViewerPaintTest;
using kivViewerLifecycleTest::TViewerFixture;

namespace {

class ViewerLayerPixels : public TViewerFixture {};

// Dark one-unit rows every other unit from AFrom to ATo, at whole document units.
THtmlPaintItems StripeItems(float AFrom, float ATo, float ALeft, float ARight)
{
  THtmlPaintItems items;
  for (float y = AFrom; y + 1 <= ATo; y += 2)
    items << BoxItem(Rect(ALeft, y, ARight, y + 1), 0xFF202020u);
  return items;
}

THtmlIntegerList Indexes(int AFrom, int ATo)
{
  THtmlIntegerList r;
  for (int i = AFrom; i < ATo; ++i)
    r << i;
  return r;
}

// Pixels of the two images (same size) that differ by more than ATolerance in any channel.
int DifferingPixels(const QImage &A, const QImage &B, int ATolerance = 2)
{
  int n = 0;
  for (int y = 0; y < A.height(); ++y)
    for (int x = 0; x < A.width(); ++x) {
      const QRgb a = A.pixel(x, y), b = B.pixel(x, y);
      n += std::abs(qRed(a) - qRed(b)) > ATolerance || std::abs(qGreen(a) - qGreen(b)) > ATolerance ||
           std::abs(qBlue(a) - qBlue(b)) > ATolerance;
    }
  return n;
}

TEST_F(ViewerLayerPixels, AFractionalLayerCompositesAsItsItemsPaintDirectly)
{
  struct TCase {
    const char *Name;
    qreal Ratio;
    float Top, Bottom; // the layer's box (the stripes lie within it at whole units)
    bool Group;        // the stripes in a child layer of a group layer
    float Scroll;
  };
  const TCase cases[] = {
      {"137.6 units from 10.63", 1, 10.63f, 148.23f, false, 0},
      {"scrolled by a whole unit", 1, 10.63f, 148.23f, false, 7},
      {"fraction at the top only", 1, 10.4f, 148.0f, false, 0},
      {"device pixel ratio 2", 2, 10.63f, 148.23f, false, 0},
      {"device pixel ratio 1.5", 1.5, 10.63f, 148.23f, false, 0},
      {"inside a group layer", 1, 10.63f, 148.23f, true, 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    QImage shown[2];
    for (int direct = 0; direct < 2; ++direct) {
      auto v = MakeViewport(300, 200);
      v->SetLayerBitmapPixelRatio(c.Ratio);
      // An editable viewport paints every layer straight onto the canvas: the reference.
      TPaintAccess::SetEditable(*v, direct == 1);
      THtmlPaintItems items{BoxItem(Rect(0, c.Top, 160, c.Bottom), 0xFFFFFFFFu)};
      items << StripeItems(std::ceil(c.Top) + 1, std::floor(c.Bottom) - 1, 10, 150);
      TPaintAccess::Items(*v) = items;
      if (c.Group) {
        THtmlPaintLayer group = ChunkLayer(Rect(0, c.Top - 0.3f, 160, c.Bottom + 0.2f), {});
        group.IsGroupLayer = true;
        group.ChunkIndex = -1;
        group.ChildLayerIndexes = {1};
        THtmlPaintLayer child = ChunkLayer(Rect(0, c.Top, 160, c.Bottom), Indexes(0, int(items.size())));
        child.ParentLayerIndex = 0;
        TPaintAccess::Layers(*v) = {group, child};
      } else {
        TPaintAccess::Layers(*v) = {ChunkLayer(Rect(0, c.Top, 160, c.Bottom), Indexes(0, int(items.size())))};
      }
      QImage image(int(200 * c.Ratio), int(200 * c.Ratio), QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(c.Ratio);
      image.fill(Qt::white);
      PaintInto(*v, image, c.Scroll);
      EXPECT_EQ(TPaintAccess::Layers(*v)[0].Bitmap.isNull(), direct == 1);
      shown[direct] = image;
    }
    EXPECT_EQ(DifferingPixels(shown[0], shown[1]), 0);
  }
}

TEST_F(ViewerLayerPixels, ABandOfATallLayerStartsOnAPixelAndShowsItsRowsUnchanged)
{
  // Taller than the side limit: painted from a band around the visible part, whose top follows
  // the layer's fractional top.
  auto make = [&](bool ADirect) {
    auto v = MakeViewport(300, 400);
    TPaintAccess::SetEditable(*v, ADirect);
    THtmlPaintItems items{BoxItem(Rect(0, 0.37f, 120, 9000.41f), 0xFFFFFFFFu)};
    items << StripeItems(2, 8998, 10, 110);
    TPaintAccess::Items(*v) = items;
    TPaintAccess::Layers(*v) = {ChunkLayer(Rect(0, 0.37f, 120, 9000.41f), Indexes(0, int(items.size())))};
    return v;
  };
  for (const float scroll : {0.0f, 8600.0f}) {
    SCOPED_TRACE(scroll);
    auto banded = make(false);
    auto direct = make(true);
    QImage a = WhiteImage(130, 400), b = WhiteImage(130, 400);
    PaintInto(*banded, a, scroll);
    PaintInto(*direct, b, scroll);
    const THtmlPaintLayer &layer = TPaintAccess::Layers(*banded)[0];
    ASSERT_FALSE(layer.ViewportBitmap.isNull());
    EXPECT_EQ(layer.ViewportBitmapBounds.Top, std::floor(layer.ViewportBitmapBounds.Top));
    EXPECT_EQ(layer.ViewportBitmap.height(), int(layer.ViewportBitmapBounds.Height()));
    EXPECT_EQ(DifferingPixels(a, b), 0);
  }
}

// Paints the new plan's first frame (its tall layers straight, their bands owed), lets the owed
// repaint's timer run and paints again, which makes the bands. The viewport is hidden, so the
// timer's own repaint of the canvas (at scroll 0) makes no band of its own.
void PaintFirstFramesOfPlan(THtmlViewerViewport &AViewport, QImage &AFirst, QImage &ASecond, float AScroll)
{
  PaintInto(AViewport, AFirst, AScroll);
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 100)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  PaintInto(AViewport, ASecond, AScroll);
}

TEST_F(ViewerLayerPixels, ANewPlansFirstPaintLeavesItsBandsToTheNextFrameWithTheSamePixels)
{
  const TRectF box = Rect(0, 0.37f, 290, 9000.41f);
  for (const float scroll : {0.0f, 6000.0f}) {
    SCOPED_TRACE(scroll);
    auto banded = MakeViewport(300, 400);
    banded->hide();
    banded->ClearPaintPlan();
    THtmlPaintItems items = StripeItems(2, 8998, 10, 280);
    TPaintAccess::Items(*banded) = items;
    TPaintAccess::Layers(*banded) = {ChunkLayer(box, Indexes(0, int(items.size())))};
    QImage first = WhiteImage(300, 400);
    PaintInto(*banded, first, scroll);
    EXPECT_TRUE(TPaintAccess::Layers(*banded)[0].ViewportBitmap.isNull());
    // A second paint before the owed repaint (a pending update in the same turn) stays straight.
    QImage again = WhiteImage(300, 400);
    PaintInto(*banded, again, scroll);
    EXPECT_TRUE(TPaintAccess::Layers(*banded)[0].ViewportBitmap.isNull());
    QImage later = WhiteImage(300, 400);
    PaintFirstFramesOfPlan(*banded, again, later, scroll);
    EXPECT_FALSE(TPaintAccess::Layers(*banded)[0].ViewportBitmap.isNull());

    auto direct = MakeViewport(300, 400);
    TPaintAccess::SetEditable(*direct, true);
    TPaintAccess::Items(*direct) = items;
    TPaintAccess::Layers(*direct) = {ChunkLayer(box, Indexes(0, int(items.size())))};
    QImage b = WhiteImage(300, 400);
    PaintInto(*direct, b, scroll);
    EXPECT_EQ(DifferingPixels(first, b), 0);
    EXPECT_EQ(DifferingPixels(later, b), 0);
  }
}

TEST_F(ViewerLayerPixels, ABandMadeFromTheLastPlansPixelsShowsOnlyItsOwnDocument)
{
  // The first plan's band is dark all over; the next plan's band takes its pixels, of the same
  // shape or narrower (fewer bytes), and must show nothing of them where its own stripes leave
  // the layer clear.
  struct TCase {
    const char *Name;
    float Right;
  };
  const TCase cases[] = {{"same shape", 290}, {"narrower", 250}};
  const TRectF darkBox = Rect(0, 0.37f, 290, 9000.41f);
  for (const TCase &c : cases)
    for (const float scroll : {0.0f, 6000.0f}) {
      SCOPED_TRACE(c.Name);
      SCOPED_TRACE(scroll);
      const TRectF box = Rect(0, 0.37f, c.Right, 9000.41f);
      auto stripes = [&](THtmlViewerViewport &V) {
        THtmlPaintItems items = StripeItems(2, 8998, 10, c.Right - 10);
        TPaintAccess::Items(V) = items;
        TPaintAccess::Layers(V) = {ChunkLayer(box, Indexes(0, int(items.size())))};
      };
      auto reused = MakeViewport(300, 400);
      reused->hide();
      TPaintAccess::Items(*reused) = THtmlPaintItems{BoxItem(darkBox, 0xFF202020u)};
      TPaintAccess::Layers(*reused) = {ChunkLayer(darkBox, Indexes(0, 1))};
      QImage dark = WhiteImage(300, 400);
      PaintInto(*reused, dark, scroll);
      ASSERT_FALSE(TPaintAccess::Layers(*reused)[0].ViewportBitmap.isNull());
      reused->ClearPaintPlan();
      stripes(*reused);
      const int64_t before = THtmlViewerViewport::LayerBitmapsReused();
      QImage first = WhiteImage(300, 400), a = WhiteImage(300, 400);
      PaintFirstFramesOfPlan(*reused, first, a, scroll);
      ASSERT_FALSE(TPaintAccess::Layers(*reused)[0].ViewportBitmap.isNull());
      EXPECT_EQ(THtmlViewerViewport::LayerBitmapsReused(), before + 1);

      // Beside it the same document painted directly, without any bitmap.
      auto direct = MakeViewport(300, 400);
      TPaintAccess::SetEditable(*direct, true);
      stripes(*direct);
      QImage b = WhiteImage(300, 400);
      PaintInto(*direct, b, scroll);
      EXPECT_EQ(DifferingPixels(a, b), 0);
      EXPECT_GT(DifferingPixels(a, dark), 0);
    }
}

TEST_F(ViewerLayerPixels, AShownViewportsFirstBandFindsPixelsMappedAhead)
{
  // A viewport shown at its size has its band's pixels mapped ahead on a thread of its own; its
  // first band takes them. Without them (dropped) it maps fresh memory.
  const TRectF box = Rect(0, 0.37f, 590, 9000.41f);
  for (const bool ahead : {true, false}) {
    SCOPED_TRACE(ahead);
    THtmlViewerViewport::DropSpareLayerPixels();
    const int64_t mapped = THtmlViewerViewport::LayerPixelsMappedAhead();
    auto v = MakeViewport(600, 500);
    ASSERT_TRUE(WaitFor([&] { return THtmlViewerViewport::LayerPixelsMappedAhead() > mapped; }));
    if (!ahead)
      THtmlViewerViewport::DropSpareLayerPixels();
    THtmlPaintItems items = StripeItems(2, 8998, 10, 580);
    TPaintAccess::Items(*v) = items;
    TPaintAccess::Layers(*v) = {ChunkLayer(box, Indexes(0, int(items.size())))};
    const int64_t before = THtmlViewerViewport::LayerBitmapsReused();
    QImage a = WhiteImage(600, 500);
    PaintInto(*v, a, 0);
    ASSERT_FALSE(TPaintAccess::Layers(*v)[0].ViewportBitmap.isNull());
    EXPECT_EQ(THtmlViewerViewport::LayerBitmapsReused(), before + (ahead ? 1 : 0));
  }
}

TEST_F(ViewerLayerPixels, AViewportResizedLargerWhileItsPixelsAreMappedEndsWithPixelsForItsLastSize)
{
  // One mapping thread at a time takes up the largest size asked for while it ran.
  THtmlViewerViewport::DropSpareLayerPixels();
  const int64_t mapped = THtmlViewerViewport::LayerPixelsMappedAhead();
  auto v = MakeViewport(300, 400);
  for (const int w : {400, 500, 600, 700})
    v->resize(w, 400);
  ASSERT_TRUE(WaitFor([&] { return THtmlViewerViewport::LayerPixelsMappedAhead() >= mapped + 2; }));
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 300)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  const TRectF box = Rect(0, 0.37f, 690, 9000.41f);
  THtmlPaintItems items = StripeItems(2, 8998, 10, 680);
  TPaintAccess::Items(*v) = items;
  TPaintAccess::Layers(*v) = {ChunkLayer(box, Indexes(0, int(items.size())))};
  const int64_t before = THtmlViewerViewport::LayerBitmapsReused();
  QImage a = WhiteImage(700, 400);
  PaintInto(*v, a, 0);
  ASSERT_FALSE(TPaintAccess::Layers(*v)[0].ViewportBitmap.isNull());
  EXPECT_EQ(THtmlViewerViewport::LayerBitmapsReused(), before + 1);
}

} // namespace
