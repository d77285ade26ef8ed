// Lines on the Qt canvas: a solid line along an axis whose sides lie on whole device pixels is
// filled as a rectangle over its whole pixels, with only its partly covered ends stroked; every
// other line is stroked. Either way the pixels are those of QPainter's own antialiased stroke
// with a flat cap, which is the reference here.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPointF>

#include <vector>

#include "box_paint_test_util.h"
#include "html/scene/kivHtml.Canvas.h"

using namespace kivHtml;

namespace {

struct TCanvasLineCase {
  QPointF From;
  QPointF To;
  float Thickness;
  TAlphaColor Color;
  bool Dashed;
  QPointF Shift; // the caller's painter translation
};

QImage CanvasLineRender(const TCanvasLineCase &ACase, bool AThroughCanvas)
{
  QImage image(80, 60, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.translate(ACase.Shift);
    if (AThroughCanvas) {
      THtmlQtCanvas canvas(painter);
      canvas.SetStroke(ACase.Color, ACase.Thickness, ACase.Dashed);
      canvas.DrawLine(ACase.From, ACase.To);
    } else {
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.setPen(QPen(QBrush(QColor::fromRgba(ACase.Color)), ACase.Thickness,
                          ACase.Dashed ? Qt::DashLine : Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
      painter.drawLine(ACase.From, ACase.To);
    }
  }
  return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST(HtmlCanvasLines, LinesDrawTheSamePixelsAsQtsStroke)
{
  const TAlphaColor blue = 0xFFB0C0E0u;
  const TAlphaColor translucent = 0x80B04020u;
  const std::vector<TCanvasLineCase> cases = {
      // On whole pixels: filled.
      {{0, 19.5}, {70, 19.5}, 1, blue, false, {}},
      {{70, 19.5}, {-10, 19.5}, 1, translucent, false, {}},
      {{30.5, 2}, {30.5, 55}, 1, blue, false, {}},
      {{12, 40}, {12, 8}, 2, translucent, false, {}},
      {{4, 30}, {76, 30}, 4, blue, false, {}},
      {{4, 29.5}, {76, 29.5}, 1, blue, false, {3, 2}},
      // Ends inside a pixel (a border inset by half its width): the ends are stroked.
      {{0.5, 19.5}, {69.5, 19.5}, 1, blue, false, {}},
      {{69.75, 19.5}, {0.25, 19.5}, 1, translucent, false, {}},
      {{30.5, 2.125}, {30.5, 54.875}, 1, translucent, false, {}},
      {{4.3f, 30}, {75.6f, 30}, 2, blue, false, {-2, 5}},
      {{10.2f, 30}, {10.8f, 30}, 2, blue, false, {}},
      {{10.2f, 30}, {11.8f, 30}, 2, translucent, false, {}},
      // Sides not on whole pixels, dashed, slanted or shifted by half a pixel: stroked.
      {{0, 20}, {70, 20}, 1, blue, false, {}},
      {{0, 19.5}, {70, 19.5}, 1.5f, translucent, false, {}},
      {{0, 19.5}, {70, 19.5}, 1, blue, true, {}},
      {{5, 5}, {70, 50}, 1, blue, false, {}},
      {{4, 29.5}, {76, 29.5}, 1, blue, false, {0.5, 0}},
      {{40, 29.5}, {40, 29.5}, 1, blue, false, {}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const QImage drawn = CanvasLineRender(cases[i], true);
    const QImage reference = CanvasLineRender(cases[i], false);
    int differing = 0;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x)
        differing += drawn.pixel(x, y) != reference.pixel(x, y);
    EXPECT_EQ(differing, 0) << "case " << i;
  }
  // The line is really there: the first case paints its row and nothing above or below it, and
  // an inset one leaves half of its end pixels.
  const QImage first = CanvasLineRender(cases[0], true);
  EXPECT_EQ(first.pixel(35, 19), 0xFFB0C0E0u);
  EXPECT_EQ(first.pixel(35, 18), 0xFFFFFFFFu);
  EXPECT_EQ(first.pixel(35, 20), 0xFFFFFFFFu);
  EXPECT_EQ(first.pixel(71, 19), 0xFFFFFFFFu);
  const QImage inset = CanvasLineRender(cases[6], true);
  EXPECT_EQ(inset.pixel(35, 19), 0xFFB0C0E0u);
  EXPECT_NE(inset.pixel(0, 19), 0xFFB0C0E0u);
  EXPECT_NE(inset.pixel(0, 19), 0xFFFFFFFFu);
  EXPECT_NE(inset.pixel(69, 19), 0xFFFFFFFFu);
  EXPECT_EQ(inset.pixel(70, 19), 0xFFFFFFFFu);
}
