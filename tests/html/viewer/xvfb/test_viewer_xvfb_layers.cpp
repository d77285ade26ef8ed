// The viewer window on a real X server paints what the offscreen compositing tests check: a
// placed parent's markup that leaves the parent's box (moved up and left, placed above it, wider
// than it) is shown whole, and a box moved by a transform in the normal flow covers the later box
// it is moved onto. One picture per document is saved for review.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include "html/text/kivHtml.TextMeasureQt.h"
#include "html/viewer/uHtmlViewer.h"
#include "../viewer_paint_fixtures.h"

using namespace kivHtml;

namespace {

struct TLayerPicture {
  const char *Fixture;
  std::vector<std::pair<QPoint, QRgb>> Points;  // in document coordinates
};

QString LayerFixtureBody(const char *AName)
{
  for (const kivViewerPaintTest::TPaintFixture &f : kivViewerPaintTest::PaintFixtures())
    if (QString::fromLatin1(f.Name) == QString::fromLatin1(AName))
      return f.Body;
  return QString();
}

} // namespace

TEST(HtmlViewerXvfb, LayersShowNestedMarkupBeyondItsBoxAndStackTransformedFlowBoxes)
{
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  InstallHtmlQtTextMeasurer();
  THtmlViewerLifetime lifetime;
  const TLayerPicture pictures[] = {
      {"escaping-children",
       {{{60, 35}, qRgb(255, 0, 0)}, {{180, 25}, qRgb(0, 0, 255)}, {{210, 110}, qRgb(0, 160, 0)},
        {{110, 85}, qRgb(224, 224, 224)}}},
      {"nested-in-flow-stacking", {{{110, 50}, qRgb(255, 0, 0)}, {{160, 70}, qRgb(0, 0, 255)}}},
  };
  const QString dir = QString::fromUtf8(KIV_HTML_VIEWER_XVFB_ARTEFACTS_DIR);
  QDir().mkpath(dir);

  THtmlViewer viewer;
  viewer.setWindowTitle(QStringLiteral("kivERP HTML viewer"));
  viewer.resize(400, 300);
  viewer.Viewport()->SetPadding(THtmlViewerPadding{0, 0, 0, 0});
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  for (const TLayerPicture &p : pictures) {
    SCOPED_TRACE(p.Fixture);
    viewer.LoadHtml(kivViewerPaintTest::PaintFixturePage(LayerFixtureBody(p.Fixture)));
    for (int i = 0; i < 100 && !viewer.Viewport()->LoadingText().isEmpty(); ++i)
      QTest::qWait(50);
    ASSERT_TRUE(viewer.Viewport()->LoadingText().isEmpty());
    QTest::qWait(100);
    const QImage picture = viewer.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(picture.save(dir + QStringLiteral("/xvfb-layers-") + QString::fromLatin1(p.Fixture) +
                             QStringLiteral(".png")));
    const QPoint origin = viewer.Viewport()->mapTo(&viewer, QPoint(0, 0));
    for (const auto &[at, colour] : p.Points) {
      const QRgb px = picture.pixel(at + origin);
      EXPECT_LE(std::abs(qRed(px) - qRed(colour)) + std::abs(qGreen(px) - qGreen(colour)) +
                    std::abs(qBlue(px) - qBlue(colour)),
                6)
          << "at " << at.x() << "," << at.y() << ": " << qRed(px) << "," << qGreen(px) << "," << qBlue(px);
    }
  }
}
