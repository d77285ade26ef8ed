// The viewer window on a real X server paints what the offscreen compositing tests check: a
// placed parent's markup that leaves the parent's box (moved up and left, placed above it, wider
// than it) is shown whole, so is a table cell's markup above the table and a child moved 700
// units below its placed box once the window is scrolled down to it (the box far out of view),
// and a box moved by a transform in the normal flow covers the later box it is moved onto. One
// picture per document is saved for review.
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
  std::vector<std::pair<QPoint, QRgb>> Points;  // in the window's view, scrolled by Scroll
  float Scroll = 0;
};

QString LayerFixtureBody(const char *AName)
{
  if (QString::fromLatin1(AName) == QStringLiteral("far-moved-child"))
    return QStringLiteral("<div style=\"position:absolute;left:20px;top:0;width:100px;height:40px;background:#e0e0e0\">"
                          "<div style=\"width:60px;height:30px;background:#ff0000;transform:translate(0,700px)\">"
                          "</div></div><div style=\"height:1400px\"></div>");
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
      {"cell-spill", {{{30, 25}, qRgb(255, 0, 0)}, {{110, 55}, qRgb(0, 0, 255)}, {{30, 100}, qRgb(224, 224, 224)}}},
      {"far-moved-child", {{{50, 75}, qRgb(255, 0, 0)}, {{200, 75}, qRgb(255, 255, 255)}}, 640},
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
    if (p.Scroll > 0) {
      viewer.Viewport()->ScrollTo(0, p.Scroll);
      ASSERT_NEAR(viewer.Viewport()->ContentScrollPosition().Y, p.Scroll, 0.5f);
    }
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
