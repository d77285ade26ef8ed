// What the viewer's X11 picture tests share: a fixture page shown in a 400 × 300 window without
// padding until its exact scene is painted, the window's picture saved for review, and colours
// sampled at points in document coordinates.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include <cstdlib>
#include <tuple>
#include <vector>

#include "html/viewer/uHtmlViewer.h"
#include "../viewer_paint_fixtures.h"

namespace kivViewerXvfbTest {

struct TViewerPicture {
  QImage Image;      // the whole window, RGB32
  QPoint Origin;     // the viewport's top left in the picture
  int ViewportWidth = 0;
};

using TColourPoints = std::vector<std::tuple<QPoint, QRgb, const char *>>;

inline int ColourDistance(QRgb A, QRgb B)
{
  return std::abs(qRed(A) - qRed(B)) + std::abs(qGreen(A) - qGreen(B)) + std::abs(qBlue(A) - qBlue(B));
}

// Call through ASSERT_NO_FATAL_FAILURE: the window must show and finish loading.
inline void ShowFixtureAndSavePicture(const QString &ABody, const QString &AFileName, TViewerPicture &AOut)
{
  const QString dir = QString::fromUtf8(KIV_HTML_VIEWER_XVFB_ARTEFACTS_DIR);
  QDir().mkpath(dir);
  kivHtml::THtmlViewer viewer;
  viewer.setWindowTitle(QStringLiteral("kivERP HTML viewer"));
  viewer.resize(400, 300);
  viewer.Viewport()->SetPadding(kivHtml::THtmlViewerPadding{0, 0, 0, 0});
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  viewer.LoadHtml(kivViewerPaintTest::PaintFixturePage(ABody));
  for (int i = 0; i < 100 && !viewer.Viewport()->LoadingText().isEmpty(); ++i)
    QTest::qWait(50);
  ASSERT_TRUE(viewer.Viewport()->LoadingText().isEmpty());
  QTest::qWait(100);
  AOut.Image = viewer.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_TRUE(AOut.Image.save(dir + QLatin1Char('/') + AFileName));
  AOut.Origin = viewer.Viewport()->mapTo(&viewer, QPoint(0, 0));
  AOut.ViewportWidth = viewer.Viewport()->width();
}

inline void ExpectColoursAt(const TViewerPicture &APicture, const TColourPoints &APoints)
{
  for (const auto &[at, colour, what] : APoints) {
    const QRgb px = APicture.Image.pixel(at + APicture.Origin);
    EXPECT_LE(ColourDistance(px, colour), 6)
        << what << " at " << at.x() << "," << at.y() << ": " << qRed(px) << "," << qGreen(px) << "," << qBlue(px);
  }
}

} // namespace kivViewerXvfbTest
