#pragma once
// Shared by the box painting tests: rendering a drawing on the Qt canvas into an image on white
// and comparing images per channel.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "html/scene/kivHtml.Canvas.h"

namespace kivBoxPaintTest {

// The drawing on a white image of that size, painted through THtmlQtCanvas at device scale 1.
inline QImage BoxPaintRender(int AWidth, int AHeight, const std::function<void(kivHtml::IHtmlCanvas &)> &ADraw)
{
  QImage image(AWidth, AHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    kivHtml::THtmlQtCanvas canvas(painter);
    ADraw(canvas);
  }
  return image.convertToFormat(QImage::Format_ARGB32);
}

inline int BoxPaintChannelDiff(QRgb A, QRgb B)
{
  return std::max({std::abs(qRed(A) - qRed(B)), std::abs(qGreen(A) - qGreen(B)), std::abs(qBlue(A) - qBlue(B)),
                   std::abs(qAlpha(A) - qAlpha(B))});
}

// The test-artefacts folder of the scene tests, created when missing.
inline QDir BoxPaintArtefactsDir(const QString &ASub)
{
  QDir dir(QString::fromUtf8(KIV_HTML_SCENE_ARTEFACTS_DIR) + QStringLiteral("/") + ASub);
  QDir().mkpath(dir.path());
  return dir;
}

} // namespace kivBoxPaintTest
