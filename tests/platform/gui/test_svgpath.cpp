#include <gtest/gtest.h>

#include <QPainterPath>

#include "platform/gui/SvgPath.h"

namespace {

struct PathCase {
  const char16_t *Data;
  bool Ok;
  QRectF Bounds; // expected bounding rectangle (within 0.01)
  int Elements;  // expected element count, -1 = not checked
};

TEST(SvgPath, CommandsRelativeFormsAndNumberSyntax)
{
  const PathCase cases[] = {
      {u"M9 3h6 M10 3v6l-3 4h10l-3-4V3 M12 13v8", true, QRectF(QPointF(7, 3), QPointF(17, 21)), 10},
      {u"M0,0L10,0 10,10z", true, QRectF(0, 0, 10, 10), -1},
      {u"m1 1 2 0 0 2", true, QRectF(1, 1, 2, 2), 3},                    // pairs after m are relative line-tos
      {u"M.5.5l1-1e0", true, QRectF(QPointF(0.5, -0.5), QPointF(1.5, 0.5)), 2}, // dots and signs separate
      {u"M0 0H5V5H0Z", true, QRectF(0, 0, 5, 5), -1},
      {u"M0 0C0 10 10 10 10 0S20 -10 20 0", true, QRectF(QPointF(0, -7.5), QPointF(20, 7.5)), -1},
      {u"M0 0Q5 10 10 0T20 0", true, QRectF(QPointF(0, -5), QPointF(20, 5)), -1},
      {u"M0 0L10 0 x", false, QRectF(0, 0, 10, 0), 2}, // garbage ends the path at the last command
      {u"M0 0L10", false, QRectF(0, 0, 0, 0), 1},
      {u"10 10", false, QRectF(), 0},
      {u"", true, QRectF(), 0},
  };
  for (const PathCase &c : cases) {
    bool ok = !c.Ok;
    const QPainterPath path = SvgPathToPainterPath(c.Data, &ok);
    const QString data = QString::fromUtf16(c.Data);
    EXPECT_EQ(ok, c.Ok) << data.toStdString();
    if (c.Elements >= 0)
      EXPECT_EQ(path.elementCount(), c.Elements) << data.toStdString();
    const QRectF b = path.boundingRect();
    EXPECT_NEAR(b.left(), c.Bounds.left(), 0.01) << data.toStdString();
    EXPECT_NEAR(b.top(), c.Bounds.top(), 0.01) << data.toStdString();
    EXPECT_NEAR(b.right(), c.Bounds.right(), 0.01) << data.toStdString();
    EXPECT_NEAR(b.bottom(), c.Bounds.bottom(), 0.01) << data.toStdString();
  }
}

TEST(SvgPath, ArcsBecomeCurvesThroughTheEllipse)
{
  // Half circle of radius 5 from (0,5) to (10,5) over the top, relative end point and flags
  // written without separators.
  bool ok = false;
  QPainterPath path = SvgPathToPainterPath(u"M0 5a5 5 0 0110 0", &ok);
  ASSERT_TRUE(ok);
  EXPECT_NEAR(path.pointAtPercent(0.5).x(), 5, 0.05);
  EXPECT_NEAR(path.pointAtPercent(0.5).y(), 0, 0.05);
  EXPECT_NEAR(path.currentPosition().x(), 10, 1e-9);
  // The other sweep goes under; a large arc with radii too small is scaled up to fit.
  path = SvgPathToPainterPath(u"M0 5A5 5 0 0 0 10 5", &ok);
  EXPECT_NEAR(path.pointAtPercent(0.5).y(), 10, 0.05);
  path = SvgPathToPainterPath(u"M0 0A1 1 0 1 1 10 0", &ok);
  EXPECT_TRUE(ok);
  EXPECT_NEAR(path.boundingRect().height(), 5, 0.05);
  // Zero radius is a straight line; every point of a full rotated ellipse stays on it.
  path = SvgPathToPainterPath(u"M0 0A0 5 0 0 1 10 0", &ok);
  EXPECT_EQ(path.elementCount(), 2);
  // Rotated by 90 degrees: the long axis runs along y, the arc bulges 2 along x.
  path = SvgPathToPainterPath(u"M0 0A5 2 90 0 1 0 10", &ok);
  EXPECT_TRUE(ok);
  EXPECT_NEAR(path.boundingRect().height(), 10, 0.01);
  EXPECT_NEAR(path.boundingRect().width(), 2, 0.02);
}

} // namespace
