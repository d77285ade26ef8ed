// What a layer's bitmap must hold: the whole painted extent of its items, including the nested
// markup of a placed box that reaches beyond the box (a child moved by a transform, one placed
// above the box, one wider than the box, one pulled up by a negative margin), and no more than
// the bitmap limits allow. A document painted from layer bitmaps must look as the same document
// painted directly (as an editable viewport paints it); the same holds for the markup of a table's
// cell painted above the table. A box with a transform in the normal flow paints above later
// boxes of the flow, as a stacking context of its own, also when there is no plan to paint by.
#include "viewer_paint_fixtures.h"
#include "viewer_paint_test_util.h"

#include <QDir>

using namespace kivViewerPaintTest;
using kivViewerLifecycleTest::TViewerFixture;

namespace {

class ViewerLayerExtent : public TViewerFixture {};

constexpr int KExtentWidth = 240, KExtentHeight = 160;

std::unique_ptr<THtmlViewerViewport> LoadExtentPage(const QString &ABody, int AWidth = KExtentWidth, int AHeight = KExtentHeight)
{
  auto v = std::make_unique<THtmlViewerViewport>(nullptr);
  v->SetPadding(THtmlViewerPadding{0, 0, 0, 0});
  v->resize(AWidth, AHeight);
  v->show();
  v->SetCaptureSnapshotMode(true);
  v->LoadHtml(PaintFixturePage(ABody));
  for (int i = 0; i < 3; ++i)
    QCoreApplication::processEvents();
  TPaintAccess::SetCapture(*v, false);
  return v;
}

QImage PaintExtentPage(THtmlViewerViewport &AViewport, int AWidth = KExtentWidth, int AHeight = KExtentHeight)
{
  QImage image(AWidth, AHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  THtmlQtCanvas canvas(painter);
  AViewport.PaintSceneToCanvas(canvas, TRectF{0, 0, float(AWidth), float(AHeight)});
  return image;
}

QString ExtentFixtureBody(const char *AName)
{
  for (const TPaintFixture &f : PaintFixtures())
    if (QString::fromLatin1(f.Name) == QString::fromLatin1(AName))
      return f.Body;
  return QString();
}

// The pixels where the two images differ by more than ATolerance in a channel, and the first.
int DifferingExtentPixels(const QImage &A, const QImage &B, int ATolerance, QPoint &AFirst)
{
  int n = 0;
  for (int y = 0; y < A.height(); ++y)
    for (int x = 0; x < A.width(); ++x) {
      const QRgb a = A.pixel(x, y), b = B.pixel(x, y);
      if (std::abs(qRed(a) - qRed(b)) > ATolerance || std::abs(qGreen(a) - qGreen(b)) > ATolerance ||
          std::abs(qBlue(a) - qBlue(b)) > ATolerance) {
        if (n++ == 0)
          AFirst = QPoint(x, y);
      }
    }
  return n;
}

TEST_F(ViewerLayerExtent, NestedMarkupBeyondItsBoxPaintsTheSameFromBitmapsAndDirectly)
{
  struct TCase {
    const char *Fixture;
    std::vector<std::pair<QPoint, QRgb>> Points;  // colours both ways must show
  };
  const TCase cases[] = {
      {"escaping-children",
       {{{60, 35}, qRgb(255, 0, 0)}, {{180, 25}, qRgb(0, 0, 255)}, {{210, 110}, qRgb(0, 160, 0)},
        {{110, 85}, qRgb(224, 224, 224)}}},
      {"negative-margin-child", {{{80, 35}, qRgb(255, 0, 0)}, {{150, 100}, qRgb(224, 224, 224)}}},
      {"nested-effects", {{{120, 26}, qRgb(255, 0, 0)}}},
      {"cell-spill", {{{30, 25}, qRgb(255, 0, 0)}, {{110, 55}, qRgb(0, 0, 255)}, {{30, 100}, qRgb(224, 224, 224)}}},
  };
  const QString dir = QString(KIV_HTML_VIEWER_ARTEFACTS_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Fixture);
    auto v = LoadExtentPage(ExtentFixtureBody(c.Fixture));
    const QImage bitmaps = PaintExtentPage(*v);
    int withBitmap = 0;
    for (const THtmlPaintLayer &l : TPaintAccess::Layers(*v))
      withBitmap += !l.Bitmap.isNull();
    EXPECT_GT(withBitmap, 0) << "nothing was painted from a layer bitmap";
    TPaintAccess::SetEditable(*v, true);
    const QImage direct = PaintExtentPage(*v);
    const QString name = dir + QStringLiteral("/extent-") + QString::fromLatin1(c.Fixture);
    bitmaps.save(name + QStringLiteral("-bitmaps.png"));
    direct.save(name + QStringLiteral("-direct.png"));
    QPoint first;
    EXPECT_EQ(DifferingExtentPixels(bitmaps, direct, 2, first), 0)
        << "first at " << first.x() << "," << first.y() << ": bitmaps " << PixelText(bitmaps.pixel(first))
        << " direct " << PixelText(direct.pixel(first));
    for (const auto &[p, colour] : c.Points) {
      EXPECT_TRUE(NearColor(bitmaps.pixel(p), qRed(colour), qGreen(colour), qBlue(colour)))
          << "from bitmaps at " << p.x() << "," << p.y() << ": " << PixelText(bitmaps.pixel(p));
      EXPECT_TRUE(NearColor(direct.pixel(p), qRed(colour), qGreen(colour), qBlue(colour)))
          << "directly at " << p.x() << "," << p.y() << ": " << PixelText(direct.pixel(p));
    }
  }
}

TEST_F(ViewerLayerExtent, BeyondTheBitmapLimitsTheLayerPaintsDirectly)
{
  // The parent's markup moved 9000 units down would need a bitmap taller than the side limit.
  struct TCase {
    const char *Shift;
    bool Bitmap;
  };
  const TCase cases[] = {{"translate(0,30px)", true}, {"translate(0,9000px)", false}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Shift);
    auto v = LoadExtentPage(QStringLiteral("<div style=\"position:absolute;left:20px;top:20px;width:100px;height:60px;"
                                           "background:#e0e0e0\"><div style=\"width:40px;height:20px;"
                                           "background:#ff0000;transform:%1\"></div></div>")
                                .arg(QString::fromLatin1(c.Shift)));
    int container = -1;
    const THtmlPaintItems &items = TPaintAccess::Items(*v);
    for (int i = 0; i < items.size(); ++i)
      if (items[i].Kind == THtmlPaintItemKind::mpiContainer && !items[i].NestedHtml.isEmpty())
        container = i;
    ASSERT_GE(container, 0);
    int layer = -1;
    const THtmlPaintLayers &layers = TPaintAccess::Layers(*v);
    for (int l = 0; l < layers.size(); ++l)
      if (layers[l].ItemIndexes.contains(container))
        layer = l;
    ASSERT_GE(layer, 0);
    EXPECT_EQ(v->LayerUsesBitmap(layer), c.Bitmap);
    const QImage image = PaintExtentPage(*v);
    EXPECT_EQ(TPaintAccess::Layers(*v)[layer].Bitmap.isNull(), !c.Bitmap);
    EXPECT_TRUE(NearColor(image.pixel(100, 70), 224, 224, 224)) << PixelText(image.pixel(100, 70));
    if (c.Bitmap)
      EXPECT_TRUE(NearColor(image.pixel(30, 60), 255, 0, 0)) << PixelText(image.pixel(30, 60));
  }
}

TEST_F(ViewerLayerExtent, TheExtentFollowsTheContainersMarkup)
{
  // The moved child goes from above and left of its parent to below and left of it: the layer's
  // bitmap must follow the new markup (of the same length), not keep the extent of the old one.
  auto v = LoadExtentPage(ExtentFixtureBody("escaping-children"));
  // The item list is made the viewport's own first, so the change below happens in the same list.
  TPaintAccess::Items(*v).detach();
  EXPECT_TRUE(NearColor(PaintExtentPage(*v).pixel(60, 35), 255, 0, 0));
  bool changed = false;
  for (THtmlPaintItem &item : TPaintAccess::Items(*v))
    if (item.NestedHtml.contains(QStringLiteral("translate(-50px,-50px)"))) {
      item.NestedHtml.replace(QStringLiteral("translate(-50px,-50px)"), QStringLiteral("translate(-50px, 60px)"));
      changed = true;
    }
  ASSERT_TRUE(changed);
  v->MarkAllLayersDirty();
  const QImage image = PaintExtentPage(*v);
  EXPECT_TRUE(NearColor(image.pixel(60, 145), 255, 0, 0)) << PixelText(image.pixel(60, 145));
  EXPECT_TRUE(NearColor(image.pixel(60, 35), 255, 255, 255)) << PixelText(image.pixel(60, 35));
}

// A box with a transform in normal flow paints above the later box it is moved onto, at the top
// level (the document's layers) and inside a placed parent (the nested drawing), from bitmaps,
// directly and without a plan (the painter's fallback over the scene's items).
TEST_F(ViewerLayerExtent, TransformedFlowBoxesPaintAboveLaterFlowBoxes)
{
  struct TCase {
    const char *Fixture;
    QPoint Overlap, Later;
  };
  const TCase cases[] = {{"in-flow-stacking", {70, 50}, {120, 70}}, {"nested-in-flow-stacking", {110, 50}, {160, 70}}};
  for (const TCase &c : cases)
    for (const char *mode : {"from bitmaps", "directly", "without a plan"}) {
      SCOPED_TRACE(testing::Message() << c.Fixture << " " << mode);
      auto v = LoadExtentPage(ExtentFixtureBody(c.Fixture));
      TPaintAccess::SetEditable(*v, QLatin1String(mode) == QLatin1String("directly"));
      // Without layers the painter falls back to the scene's items, and orders them as the plan would.
      if (QLatin1String(mode) == QLatin1String("without a plan"))
        TPaintAccess::Layers(*v).clear();
      const QImage image = PaintExtentPage(*v);
      EXPECT_TRUE(NearColor(image.pixel(c.Overlap), 255, 0, 0)) << PixelText(image.pixel(c.Overlap));
      EXPECT_TRUE(NearColor(image.pixel(c.Later), 0, 0, 255)) << PixelText(image.pixel(c.Later));
    }
}

} // namespace
