// Geometry, painting probes and the bitmap cache of the design surface.
#include "DesignerTestHelpers.h"

#include "platform/gui/ClassRegistry.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Lookup3.h"
#include "report/model/kivReport.Core.Storage.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cstring>

using namespace kivReport;
using namespace kivReportDesignerTest;

// Lengths are whole thousandths of a millimetre and the screen counts 96 pixels per inch, so 10000
// is 10 mm, or 10 / 25.4 x 96 = 37.795 px. Zoom and grid size have limits, and Snap depends on
// both the grid size and the snap switch.
TEST(DesignerSurfaceGeometry, ConversionsZoomGridAndSnapping)
{
  TDesignerReport r;
  TkrDesignSurface s;
  s.SetReport(r.Report.get());
  EXPECT_NEAR(s.LengthToPx(10000), 37.795, 0.001);
  EXPECT_EQ(s.PxToLength(37.795), 10000);
  const QRectF page = s.PageRect(r.Page);
  // 210 mm of paper at zoom 1: 210 / 25.4 x 96 = 793.7 px. The 48 added below are 24 px of free
  // space on either side of the page.
  EXPECT_NEAR(page.width(), 793.7, 0.05);
  EXPECT_GE(s.width(), page.width() + 48);

  // Values outside 0.25 to 4 are pulled to the nearer limit instead of being refused.
  s.SetZoom(0.1f);
  EXPECT_FLOAT_EQ(s.Zoom(), 0.25f);
  s.SetZoom(10);
  EXPECT_FLOAT_EQ(s.Zoom(), 4.0f);
  s.SetZoom(1);
  // A change this small is ignored: the zoom stays at exactly 1, which EXPECT_FLOAT_EQ would not
  // accept for 1.0005.
  s.SetZoom(1.0005f);
  EXPECT_FLOAT_EQ(s.Zoom(), 1.0f);

  // 99 lies just below the smallest grid size and leaves 2500 in force, while 100 is taken.
  s.SetGridSize(99);
  EXPECT_EQ(s.GridSize(), 2500);
  s.SetGridSize(100);
  EXPECT_EQ(s.GridSize(), 100);

  s.SetGridSize(2500);
  // With snapping off a length is still rounded, to the nearest 0.1 mm: 1234 / 100 = 12.34 gives
  // 1200.
  s.SetSnapToGrid(false);
  EXPECT_EQ(s.Snap(1234), 1200);
  EXPECT_EQ(s.Snap(1250), 1200);   // halves go to the even neighbour
  EXPECT_EQ(s.Snap(1350), 1400);
  s.SetSnapToGrid(true);
  // 3800 / 2500 = 1.52 rounds to 2 grid steps, which is 5000.
  EXPECT_EQ(s.Snap(3800), 5000);

  // 0.1 mm would be about 0.38 px wide; the rectangle is widened to one pixel so that the object
  // can still be seen.
  TkrTextObject *thin = r.Add<TkrTextObject>(r.Data1, 0, 0, 100, 5000);
  s.Rebuild();
  EXPECT_DOUBLE_EQ(s.ObjectRect(thin).width(), 1.0);
}

TEST(DesignerSurfaceGeometry, BarsGapsAndGrowingPages)
{
  TDesignerReport r;
  TkrDesignSurface s;
  s.SetReport(r.Report.get());
  for (float zoom : {0.5f, 1.0f, 2.0f}) {
    s.SetZoom(zoom);
    // Fetched again after each SetZoom, because the band rectangles belong to one zoom.
    const auto &bands = s.LayoutBands();
    ASSERT_EQ(bands.size(), 3u);
    for (const TkrSurfaceBand &b : bands)
      EXPECT_DOUBLE_EQ(b.Bar.height(), 15.0) << zoom;
    EXPECT_NEAR(bands[1].Bar.top() - bands[0].Body.bottom(), 2.0, 1e-4) << zoom;
    EXPECT_NEAR(bands[0].Bar.top(), 24 + s.LengthToPx(15000), 1e-3);
    EXPECT_NEAR(bands[0].Bar.left(), 24 + s.LengthToPx(15000), 1e-3);
  }
  s.SetZoom(1);
  // A band taller than the paper pushes the page's bottom edge past its paper height.
  r.Data2->SetHeight(400000);
  s.Rebuild();
  const QRectF page = s.PageRect(r.Page);
  EXPECT_GT(page.height(), s.LengthToPx(297000) + 10);
  // Below the last body come the 2 px gap and the lower page margin of 15 mm, so the page ends
  // there and not at 297 mm.
  EXPECT_NEAR(page.bottom(), s.LayoutBands()[2].Body.bottom() + 2 + s.LengthToPx(15000), 1e-3);
  EXPECT_GE(s.height(), int(page.bottom()));
  // Without a report: the minimum size.
  s.SetReport(nullptr);
  EXPECT_EQ(s.size(), QSize(400, 200));
  EXPECT_TRUE(s.ObjectRect(nullptr).isNull());
}

TEST(DesignerSurfacePainting, BarsCaptionsVeilOpacityTriangleAndLines)
{
  TDesignerReport r;
  r.Data1->Visible = false;
  r.Data2->StartNewPage = true;
  TkrDesignSurface s;
  // Grid dots could fall on a probed pixel and spoil the colour checks.
  s.SetShowGrid(false);
  auto *veiled = r.Add<TkrRectObject>(r.Data1, 0, 0, 20000, 10000);
  veiled->FillColor = 0xFF000000u;
  auto *faint = r.Add<TkrRectObject>(r.Data2, 0, 0, 20000, 10000);
  faint->FillColor = 0xFF000000u;
  faint->SetVisible(false);
  auto *inherited = r.Add<TkrTextObject>(r.Header, 50000, 2000, 30000, 10000);
  inherited->MarkInherited();
  auto *line = r.Add<TkrLineObject>(r.Data2, 100000, 10000, 20000, 5000);
  line->Thickness = 500;
  s.SetReport(r.Report.get());
  const QImage img = PaintSurface(s);
  QDir().mkpath(QString::fromUtf8(KIV_DESIGNER_ARTEFACTS_DIR));
  img.save((QString::fromUtf8(KIV_DESIGNER_ARTEFACTS_DIR) + QStringLiteral("/probes.png")));

  const auto &bands = s.LayoutBands();
  // Three pixels from the right end the bar shows its plain colour, clear of the caption text.
  EXPECT_EQ(PixelAt(img, QPointF(bands[0].Bar.right() - 3, bands[0].Bar.center().y())), QColor(0xDC, 0xE8, 0xF4).rgb());
  EXPECT_TRUE(TkrDesignSurface::BandCaption(r.Data1).endsWith(QStringLiteral("   (unsichtbar)")));
  EXPECT_TRUE(TkrDesignSurface::BandCaption(r.Data2).endsWith(QStringLiteral("   · neue Seite")));
  EXPECT_FALSE(TkrDesignSurface::BandCaption(r.Header).contains(QStringLiteral("unsichtbar")));

  // Black under the white 0x50 veil of an invisible band: about 0x50.
  const QRgb v = PixelAt(img, s.ObjectRect(veiled).center());
  EXPECT_NEAR(qRed(v), 0x50, 3);
  // An invisible object at 35 %: black over white gives about 0.65 x 255.
  const QRgb f = PixelAt(img, s.ObjectRect(faint).center());
  EXPECT_NEAR(qRed(f), 166, 3);
  // The inherited triangle in the accent colour at the top-left corner only.
  const QRectF ir = s.ObjectRect(inherited);
  // Just inside the corner blue must clearly outweigh red. The second probe, 6.5 px right and 5.5
  // px down, lies beyond the slanted edge and must be nearly grey.
  const QRgb t = PixelAt(img, ir.topLeft() + QPointF(1.2, 1.2));
  EXPECT_GT(qBlue(t), qRed(t) + 60);
  const QRgb outside = PixelAt(img, ir.topLeft() + QPointF(6.5, 5.5));
  EXPECT_LT(std::abs(qBlue(outside) - qRed(outside)), 30);
  // A line runs from its start point by its stored width and height (the model keeps heights at
  // or above 0, so a line never points upward there): dark on the diagonal, light beside it.
  const QRectF lr = s.ObjectRect(line);
  const QPointF mid(lr.left() + s.LengthToPx(10000), lr.top() + s.LengthToPx(2500));
  EXPECT_GT(DarkPixels(img, QRectF(mid - QPointF(2, 2), QSizeF(4, 4))), 0);
  // This box spans 12 to 8 px above the midpoint. The line's top edge is 9.4 px above it, so a
  // line drawn flat along the top of its rectangle would be caught here.
  EXPECT_EQ(DarkPixels(img, QRectF(QPointF(mid.x() - 2, lr.top() + s.LengthToPx(2500) - 12), QSizeF(4, 4))), 0);
}

namespace {


// Collects the pixel columns of a band body that hold at least one darker pixel and averages their
// distance. Dots sit on whole pixels, so single gaps vary: columns 100, 108 and 115 give 15 / 2 =
// 7.5. Each dot must darken one column only, as a second one would count as another dot. Fewer
// than two columns give 0.
double DesignerMeanDotSpacing(const QImage &AImage, const QRectF &ABody)
{
  QList<int> columns;
  for (int x = int(ABody.left()); x < int(ABody.right()); ++x)
    for (int y = int(ABody.top()); y < int(ABody.bottom()) - 2; ++y) {
      const QRgb p = AImage.pixel(x, y);
      if (qRed(p) < 240) {
        columns.append(x);
        // One dark pixel is enough; going on would add the same column once per dot row.
        break;
      }
    }
  if (columns.size() < 2)
    return 0;
  return double(columns.last() - columns.first()) / double(columns.size() - 1);
}

} // namespace

// A 1 mm grid would put dots 3.78 px apart, below six, so every second step is drawn: 7.56 px. A 5
// mm grid is 18.9 px and is drawn as it is.
TEST(DesignerSurfacePainting, GridDotsTakeTheSmallestStepOfSixPixels)
{
  TDesignerReport r;
  TkrDesignSurface s;
  s.SetReport(r.Report.get());
  s.SetGridSize(1000);
  EXPECT_NEAR(DesignerMeanDotSpacing(PaintSurface(s), s.LayoutBands()[1].Body), 7.56, 0.1);
  s.SetGridSize(5000);
  EXPECT_NEAR(DesignerMeanDotSpacing(PaintSurface(s), s.LayoutBands()[1].Body), 18.9, 0.1);
}

TEST(DesignerSurfacePainting, RulerLabelsEveryCentimetreAtZoomOneAndEveryFourAtAQuarter)
{
  TDesignerReport r;
  TkrDesignSurface s;
  s.SetReport(r.Report.get());
  // Counts dark pixels in a 7 x 6 px box that starts 2 px right of the given millimetre, where a
  // label's digits stand. The position uses the surface's current zoom, so the image must have
  // been painted at that same zoom.
  auto labelAt = [&s, &r](const QImage &AImage, int AMm) {
    const QRectF ruler = s.RulerTop(r.Page);
    const double x = ruler.left() + AMm * s.LengthToPx(1000);
    return DarkPixels(AImage, QRectF(QPointF(x + 2, ruler.top()), QPointF(x + 9, ruler.top() + 6)));
  };
  QImage img = PaintSurface(s);
  EXPECT_GT(labelAt(img, 10), 0);
  EXPECT_GT(labelAt(img, 20), 0);
  EXPECT_EQ(labelAt(img, 15), 0);
  // A centimetre is now only 9.4 px wide, too narrow for a label each; four centimetres give 37.8
  // px.
  s.SetZoom(0.25f);
  img = PaintSurface(s);
  EXPECT_GT(labelAt(img, 40), 0);
  EXPECT_EQ(labelAt(img, 10), 0);
  EXPECT_EQ(labelAt(img, 20), 0);
  s.SetShowRulers(false);
  img = PaintSurface(s);
  EXPECT_EQ(labelAt(img, 40), 0);
}

// CacheRenderCount grows with each bitmap drawn anew, CacheCount tells how many are held. Three
// objects cost three renders, a zoom change renders all three again, and a new text renders just
// its own object.
TEST(DesignerSurfaceCache, ZoomRendersOnceMoveReusesDeleteAndRebuildDrops)
{
  TDesignerReport r;
  TkrDesignSurface s;
  auto *a = r.Add<TkrTextObject>(r.Data1, 0, 0, 40000, 8000);
  a->Text = QStringLiteral("Rechnung [Nummer]");
  auto *b = r.Add<TkrTextObject>(r.Data1, 50000, 0, 40000, 8000);
  b->Text = QStringLiteral("Kunde");
  auto *c = r.Add<TkrTextObject>(r.Data2, 0, 0, 40000, 8000);
  c->Text = QStringLiteral("Summe");
  s.SetReport(r.Report.get());
  PaintSurface(s);
  EXPECT_EQ(s.CacheRenderCount(), 3);
  PaintSurface(s);
  EXPECT_EQ(s.CacheRenderCount(), 3);
  s.SetZoom(2);
  PaintSurface(s);
  EXPECT_EQ(s.CacheRenderCount(), 6);
  // Only the position changes, not the size or content, so the existing bitmap is painted at the
  // new place.
  a->SetBounds(10000, 5000, 40000, 8000);
  PaintSurface(s);
  EXPECT_EQ(s.CacheRenderCount(), 6);
  b->Text = QStringLiteral("Kundin");
  PaintSurface(s);
  EXPECT_EQ(s.CacheRenderCount(), 7);
  // The new picture of the changed text took the place of the old one instead of being kept beside
  // it.
  EXPECT_EQ(s.CacheCount(), 3);
  r.Data1->RemoveObject(b);
  s.Rebuild();
  EXPECT_EQ(s.CacheCount(), 2);
  EXPECT_FALSE(s.CacheHas(b));
}

TEST(DesignerSurfaceCache, LargeBitmapsArePaintedDirectlyAndTheCacheStaysBounded)
{
  TDesignerReport r;
  TkrDesignSurface s;
  auto *big = r.Add<TkrTextObject>(r.Data1, 0, 0, 180000, 30000);
  big->Text = QStringLiteral("Seitengroß");
  // The band is made 280 mm high first, so that the 270 mm high object fits into it.
  big->Band()->SetHeight(280000);
  big->SetBounds(0, 0, 180000, 270000);
  s.SetReport(r.Report.get());
  s.SetZoom(4);
  // 180 x 270 mm at zoom 4 is about 2721 x 4082 = 11 megapixels: cached.
  QImage img(10, 10, QImage::Format_ARGB32_Premultiplied);
  const QPointF corner = s.ObjectRect(big).topLeft();
  {
    // The painter lives in its own block: it must have finished before the image changes its
    // device ratio and before a second painter starts on the same image.
    QPainter p(&img);
    // Moves the object's corner to the origin of the tiny image. Ten pixels suffice, since the
    // cached bitmap takes its size from the object and not from the target.
    p.translate(-corner);
    s.PaintTo(p);
  }
  EXPECT_TRUE(s.CacheHas(big));
  // On a screen of device ratio 2 the same bitmap has 44 megapixels: painted directly.
  img.setDevicePixelRatio(2);
  {
    QPainter p(&img);
    p.translate(-corner);
    s.PaintTo(p);
  }
  // The bitmap cached by the first pass must be gone too, not just left unused.
  EXPECT_FALSE(s.CacheHas(big));
  EXPECT_LE(s.CacheBytes(), TkrDesignSurface::KrSurfaceCacheLimit);
}

TEST(DesignerSurfaceGeometry, RegisteredByClassNameAndRangeChecked)
{
  // Registers the designer's classes; the lookup by class name below relies on it.
  InitializeKivReportDesigner();
  QWidget parent;
  EXPECT_TRUE(qobject_cast<TkrDesignSurface *>(CreateControlByClassName(QStringLiteral("TkrDesignSurface"), &parent)));
  // Nothing is selected on a fresh surface, so even index 0 is out of range.
  TkrDesignSurface s;
  EXPECT_THROW(s.SelectionItems(0), EArgumentOutOfRangeException);
  EXPECT_THROW(s.Guide(-1), EArgumentOutOfRangeException);
}

TEST(DesignerSurfacePeer, Lookup3PublishedValues)
{
  // With length 0 no byte is mixed in, and the hash is the algorithm's start value plus length and
  // seed, both 0 here.
  EXPECT_EQ(hashlittle("", 0, 0), 0xdeadbeefu);
  const char *text = "Four score and seven years ago";
  EXPECT_EQ(hashlittle(text, std::strlen(text), 0), 0x17770551u);
  // The same text with seed 1 must give an entirely different value, which shows that the seed
  // enters the hash.
  EXPECT_EQ(hashlittle(text, std::strlen(text), 1), 0xcd628161u);
}
