// Box painting on the Qt canvas: PNG goldens of the non-text boxes (backgrounds, gradients,
// borders, triangles, clipped and image drawing) within 2 per channel, and the canvas's own
// promises: stops at one offset keep their order, operations that are not finite draw nothing,
// restore brings the clip back, and text is drawn with the advances the measurer reports.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "box_paint_test_util.h"
#include "html/scene/kivHtml.BoxPaint.h"
#include "html/scene/kivHtml.Canvas.h"
#include "html/text/kivHtml.TextMeasureQt.h"

using namespace kivHtml;
using namespace kivBoxPaintTest;

namespace {

// Renders boxes, images and text into real pictures and judges the pixels. Each golden pairs a
// picture size with a callback that draws on an IHtmlCanvas; the golden test renders it, keeps a
// copy among the artefacts, and then either rewrites the stored PNG or compares the two pixel by
// pixel. The other tests draw small scenes and probe chosen pixels, compare with a plain white
// picture, or search for the columns that hold ink. They count on BoxPaintRender starting from
// white, so anything darker was drawn by the callback.
struct TBoxGolden {
  const char *Name;
  int Width;
  int Height;
  std::function<void(IHtmlCanvas &)> Draw;
};

const THtmlBorderEdges KBoxGoldenTop = HtmlBorderEdgeBit(THtmlBorderEdge::hbeTop);
const THtmlBorderEdges KBoxGoldenBottom = HtmlBorderEdgeBit(THtmlBorderEdge::hbeBottom);

QImage BoxGoldenChecker()
{
  // A QImage of a given size starts with undefined pixels, so the loops must set all 16 of them.
  QImage image(4, 4, QImage::Format_ARGB32);
  // Even sums of x and y give yellow and odd ones blue. Neighbours contrast strongly, so smoothing
  // between them when the image is enlarged would show in the golden.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      image.setPixel(x, y, (x + y) % 2 ? qRgb(20, 20, 160) : qRgb(250, 200, 0));
  return image;
}

// The name of a row is also the file name of its PNG: renaming a row means renaming the stored
// picture, and a new row needs one before the comparison can pass.
std::vector<TBoxGolden> BoxGoldens()
{
  return {
      {"solid-rounded", 80, 50,
       [](IHtmlCanvas &C) { FillRoundedBackground(&C, TRectF{5, 5, 75, 45}, 0xFF3366CCu, 10, {}, 0, false); }},
      {"gradient-90-three-stops", 120, 60,
       [](IHtmlCanvas &C) {
         // The solid colour is 0, so a gradient that is not taken leaves the picture white and
         // cannot be mistaken for a fallback.
         FillRoundedBackground(&C, TRectF{0, 0, 120, 60}, 0, 0,
                               {{0xFFFF0000u, 0}, {0xFFFFFF00u, 0.5f}, {0xFF0000FFu, 1}}, 90, true);
       }},
      {"gradient-hard-stop-rounded", 120, 40,
       [](IHtmlCanvas &C) {
         // Two stops at 0.5 make a hard change from red to blue at x 60 of 120, with no blend
         // between them.
         FillRoundedBackground(&C, TRectF{0, 0, 120, 40}, 0, 12,
                               {{0xFFFF0000u, 0}, {0xFFFF0000u, 0.5f}, {0xFF0000FFu, 0.5f}, {0xFF0000FFu, 1}}, 90,
                               true);
       }},
      {"gradient-135-square", 60, 60,
       [](IHtmlCanvas &C) {
         // The last stop has alpha 0x80, so this picture also fixes how a half transparent
         // gradient mixes with the white below.
         FillRoundedBackground(&C, TRectF{0, 0, 60, 60}, 0, 0, {{0xFF00AA00u, 0}, {0x80000000u, 1}}, 135, true);
       }},
      {"border-rounded-dashed", 100, 60,
       [](IHtmlCanvas &C) { DrawUniformBorder(&C, TRectF{4, 4, 96, 56}, 0xFF202020u, 2, 12, 0, true); }},
      {"border-top-bottom-inset", 100, 50,
       [](IHtmlCanvas &C) {
         FillRoundedBackground(&C, TRectF{0, 0, 100, 50}, 0xFFEEEEEEu, 0, {}, 0, false);
         // Thickness 4 puts the lines at y 2 and 50 - 2 = 48. The radius 8 is passed on purpose
         // with a partial set of edges, where it has no effect.
         DrawUniformBorder(&C, TRectF{0, 0, 100, 50}, 0xFFCC0000u, 4, 8, THtmlBorderEdges(KBoxGoldenTop | KBoxGoldenBottom),
                           false);
       }},
      {"border-triangles", 200, 40,
       [](IHtmlCanvas &C) {
         const TAlphaColor red = 0xFFD00000u;
         // Each box is 40 x 30 and larger than its arrow, which here is 16 + 16 = 32 wide and 20
         // high. The golden thus also fixes where an arrow sits in a box with room to spare.
         DrawBoxBorder(&C, TRectF{4, 5, 44, 35}, 0, 0, 0, 0, {20, 16, 0, 16}, {red, 0, 0, 0}, false);
         DrawBoxBorder(&C, TRectF{54, 5, 94, 35}, 0, 0, 0, 0, {12, 20, 12, 0}, {0, red, 0, 0}, false);
         DrawBoxBorder(&C, TRectF{104, 5, 144, 35}, 0, 0, 0, 0, {0, 16, 20, 16}, {0, 0, red, 0}, false);
         DrawBoxBorder(&C, TRectF{154, 5, 194, 35}, 0, 0, 0, 0, {12, 0, 12, 20}, {0, 0, 0, red}, false);
       }},
      {"border-four-colours", 60, 40,
       [](IHtmlCanvas &C) {
         // The sides are drawn top, right, bottom, left, and this picture holds the resulting
         // overlap in the corners. Another order would change the corner colours.
         DrawBoxBorder(&C, TRectF{0, 0, 60, 40}, 0, 0, 0, 0, {2, 4, 6, 8},
                       {0xFFFF0000u, 0xFF00A000u, 0xFF0000FFu, 0xFFFFA500u}, false);
       }},
      {"clipped-background-and-border", 80, 60,
       [](IHtmlCanvas &C) {
         C.Save();
         // The clip cuts the large rounded background to 40 x 30. It has to be undone before the
         // border, which would otherwise be drawn under the same clip.
         C.IntersectClipRect(TRectF{10, 10, 50, 40});
         FillRoundedBackground(&C, TRectF{0, 0, 80, 60}, 0xFF008080u, 20, {}, 0, false);
         C.Restore();
         DrawUniformBorder(&C, TRectF{10, 10, 50, 40}, 0xFF000000u, 1, 0, 0, false);
       }},
      {"image-fast-sampling", 60, 60,
       [](IHtmlCanvas &C) { C.DrawImage(BoxGoldenChecker(), TRectF{0, 0, 4, 4}, TRectF{10, 10, 50, 50}, 1.0f); }},
  };
}

} // namespace

// The goldens were looked at once and found right; KIV_UPDATE_BOX_GOLDENS=1 rewrites them after
// an intended change of the painting.
TEST(BoxPaintQt, GoldensOfNonTextBoxes)
{
  const QDir fixtures(QString::fromUtf8(KIV_HTML_SCENE_FIXTURES) + QStringLiteral("/box"));
  const QDir artefacts = BoxPaintArtefactsDir(QStringLiteral("box"));
  // An unset variable or one that is not a number reads as 0, so goldens are rewritten only when
  // it is exactly 1.
  const bool update = qEnvironmentVariableIntValue("KIV_UPDATE_BOX_GOLDENS") == 1;
  for (const TBoxGolden &g : BoxGoldens()) {
    const QImage ours = BoxPaintRender(g.Width, g.Height, g.Draw);
    const QString file = QString::fromLatin1(g.Name) + QStringLiteral(".png");
    // The picture is saved before any comparison, so that it is there to look at when the
    // comparison fails.
    ASSERT_TRUE(ours.save(artefacts.filePath(file))) << g.Name;
    if (update) {
      QDir().mkpath(fixtures.path());
      ASSERT_TRUE(ours.save(fixtures.filePath(file))) << g.Name;
      // A run that updates compares nothing; it has to be followed by a normal run to check
      // anything.
      continue;
    }
    QImage golden(fixtures.filePath(file));
    ASSERT_FALSE(golden.isNull()) << "golden missing: " << fixtures.filePath(file).toStdString();
    // A PNG may load in another pixel format than it was saved from, so it is brought to 32 bits
    // with alpha first.
    golden = golden.convertToFormat(QImage::Format_ARGB32);
    // Sizes must agree before the loop, because it reads the golden at coordinates taken from the
    // new picture.
    ASSERT_EQ(golden.size(), ours.size()) << g.Name;
    int worst = 0;
    int badX = -1;
    int badY = -1;
    for (int y = 0; y < ours.height(); ++y)
      for (int x = 0; x < ours.width(); ++x) {
        const int d = BoxPaintChannelDiff(ours.pixel(x, y), golden.pixel(x, y));
        // The strict comparison keeps the first of several equally bad pixels. With identical
        // pictures the position stays at -1,-1.
        if (d > worst) {
          worst = d;
          badX = x;
          badY = y;
        }
      }
    EXPECT_LE(worst, 2) << g.Name << " differs by " << worst << " at " << badX << "," << badY
                        << " (ours in test-artefacts/html-scene/box)";
  }
}

TEST(BoxPaintQt, StopsAtOneOffsetKeepTheirOrder)
{
  // The box is 100 wide, so an offset of 0.5 is x 50, and the probes at 48 and 52 stay clear of
  // the edge itself. If the two middle stops changed places, x 25 would be a mix of red and blue
  // instead of pure red.
  const QImage image = BoxPaintRender(100, 10, [](IHtmlCanvas &C) {
    FillRoundedBackground(&C, TRectF{0, 0, 100, 10}, 0, 0,
                          {{0xFFFF0000u, 0}, {0xFFFF0000u, 0.5f}, {0xFF0000FFu, 0.5f}, {0xFF0000FFu, 1}}, 90, true);
  });
  for (int x : {2, 25, 48})
    EXPECT_LE(BoxPaintChannelDiff(image.pixel(x, 5), qRgb(255, 0, 0)), 2) << x;
  for (int x : {52, 75, 97})
    EXPECT_LE(BoxPaintChannelDiff(image.pixel(x, 5), qRgb(0, 0, 255)), 2) << x;
  // Falling offsets are held at the previous one, as in CSS: red up to 0.6, then blue at once.
  const QImage falling = BoxPaintRender(100, 10, [](IHtmlCanvas &C) {
    // The stops go straight to the canvas here. Its third offset, 0.2, is raised to 0.6. Sorting
    // the stops instead would put blue at 0.2 and red at 0.6, and x 40 would be a mix of both.
    C.SetFillLinearGradient({{0xFFFF0000u, 0}, {0xFFFF0000u, 0.6f}, {0xFF0000FFu, 0.2f}, {0xFF0000FFu, 1}},
                            QPointF(0, 0.5), QPointF(1, 0.5));
    C.FillRect(TRectF{0, 0, 100, 10}, 0, 0);
  });
  EXPECT_LE(BoxPaintChannelDiff(falling.pixel(40, 5), qRgb(255, 0, 0)), 2);
  EXPECT_LE(BoxPaintChannelDiff(falling.pixel(70, 5), qRgb(0, 0, 255)), 2);
}

TEST(BoxPaintQt, OperationsThatAreNotFiniteDrawNothing)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  QImage white(40, 40, QImage::Format_ARGB32);
  white.fill(Qt::white);
  // Every drawing uses opaque black or the coloured checker, so whatever reaches the white picture
  // is noticed.
  const std::function<void(IHtmlCanvas &)> draws[] = {
      [&](IHtmlCanvas &C) { C.SetFillSolid(0xFF000000u); C.FillRect(TRectF{nan, 0, 30, 30}, 0, 0); },
      [&](IHtmlCanvas &C) { C.SetFillSolid(0xFF000000u); C.FillRect(TRectF{0, 0, inf, 30}, 4, 4); },
      [&](IHtmlCanvas &C) { C.SetFillSolid(0xFF000000u); C.FillRect(TRectF{30, 0, 0, 30}, 0, 0); },
      [&](IHtmlCanvas &C) { C.SetStroke(0xFF000000u, 2, false); C.StrokeRect(TRectF{0, 0, 30, nan}, 0, 0); },
      [&](IHtmlCanvas &C) { C.SetStroke(0xFF000000u, nan, false); C.StrokeRect(TRectF{0, 0, 30, 30}, 0, 0); },
      [&](IHtmlCanvas &C) { C.SetStroke(0xFF000000u, 2, false); C.DrawLine(QPointF(0, 0), QPointF(inf, 20)); },
      [&](IHtmlCanvas &C) {
        // One bad point must drop the whole path. Skipping just that point would leave a different
        // shape, not an empty picture.
        C.SetFillSolid(0xFF000000u);
        THtmlCanvasPath path;
        path.MoveTo(QPointF(0, 0));
        path.LineTo(QPointF(30, nan));
        path.LineTo(QPointF(0, 30));
        path.Close();
        C.FillPath(path);
      },
      [&](IHtmlCanvas &C) {
        // The rectangle and both stops are fine; the start point of the gradient alone has to
        // suppress the fill.
        C.SetFillLinearGradient({{0xFF000000u, 0}, {0xFF000000u, 1}}, QPointF(nan, 0), QPointF(1, 1));
        C.FillRect(TRectF{0, 0, 30, 30}, 0, 0);
      },
      [&](IHtmlCanvas &C) { C.DrawImage(BoxGoldenChecker(), TRectF{0, 0, 4, 4}, TRectF{0, 0, nan, 30}, 1.0f); },
      [&](IHtmlCanvas &C) { C.DrawImage(BoxGoldenChecker(), TRectF{0, 0, 0, 4}, TRectF{0, 0, 30, 30}, 1.0f); },
      [&](IHtmlCanvas &C) {
        C.SetFillSolid(0xFF000000u);
        C.SetFontSize(14);
        C.FillText(TRectF{0, 0, inf, 30}, QStringLiteral("Wand"), THtmlCanvasTextAlign::hctaLeading,
                   THtmlCanvasTextVAlign::hctvTop, THtmlTextDirectionKind::mtdLtr);
        // The first text fails on its rectangle and this one on its font size, with a finite
        // rectangle, so both checks are covered by one drawing.
        C.SetFontSize(nan);
        C.FillText(TRectF{0, 0, 40, 30}, QStringLiteral("Wand"), THtmlCanvasTextAlign::hctaLeading,
                   THtmlCanvasTextVAlign::hctvTop, THtmlTextDirectionKind::mtdLtr);
      },
      // A clip that is not finite hides what follows.
      [&](IHtmlCanvas &C) {
        C.IntersectClipRect(TRectF{0, 0, nan, 40});
        C.SetFillSolid(0xFF000000u);
        C.FillRect(TRectF{0, 0, 40, 40}, 0, 0);
      },
  };
  int n = 0;
  for (const auto &draw : draws) {
    // The comparison covers the whole picture, so one changed pixel is enough to fail. The
    // drawings have no names; the number in the message is their position in the array, counted
    // from 0.
    EXPECT_EQ(BoxPaintRender(40, 40, draw), white) << "drawing " << n;
    ++n;
  }
}

TEST(BoxPaintQt, RestoreBringsBackClipAndFill)
{
  const QImage image = BoxPaintRender(40, 20, [](IHtmlCanvas &C) {
    C.SetFillSolid(0xFF0000FFu);
    C.Save();
    C.IntersectClipRect(TRectF{0, 0, 10, 20});
    C.SetFillSolid(0xFFFF0000u);
    C.FillRect(TRectF{0, 0, 40, 20}, 0, 0);
    C.Restore();
    // No colour is set again before this fill: blue can only come from the state saved before the
    // clip.
    C.FillRect(TRectF{20, 0, 40, 20}, 0, 0);
    C.Restore();  // unmatched: ignored
  });
  EXPECT_EQ(image.pixel(5, 10), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(15, 10), qRgb(255, 255, 255));  // the red fill stayed inside the clip
  EXPECT_EQ(image.pixel(30, 10), qRgb(0, 0, 255));      // the blue fill is back, unclipped
}

namespace {

// The left edge of the last stroke of ink in the row band (a bar at the end of the text).
int BoxPaintLastInkLeft(const QImage &AImage)
{
  // A column counts as ink once one of its pixels is darker than mid grey, which leaves out faint
  // smoothing at the edges of letters.
  auto inkColumn = [&](int AX) {
    for (int y = 0; y < AImage.height(); ++y)
      if (qGray(AImage.pixel(AX, y)) < 128)
        return true;
    return false;
  };
  // The first loop skips blank columns from the right, the second walks to the left end of the
  // stroke found. With ink in columns 40 to 44 and 50 to 51 it stops at 51 and then returns 50. A
  // blank picture gives -1.
  int x = AImage.width() - 1;
  while (x >= 0 && !inkColumn(x))
    --x;
  while (x > 0 && inkColumn(x - 1))
    --x;
  return x;
}

} // namespace

TEST(BoxPaintQt, TextIsDrawnWithTheMeasuredAdvancesAtFractionalSizes)
{
  THtmlQtTextMeasurer measurer;
  const QString family = QStringLiteral("Arial");
  for (const float size : {13.5f, 11.25f}) {
    // The spaces keep blank columns between the last W and the bar; without them the leftward walk
    // could run on into the letter.
    const QString shortText = QString(10, u'W') + QStringLiteral("  |");
    const QString longText = QString(20, u'W') + QStringLiteral("  |");
    auto draw = [&](const QString &AText) {
      return BoxPaintRender(600, 40, [&](IHtmlCanvas &C) {
        C.SetFillSolid(0xFF000000u);
        C.SetFontSize(size);
        C.SetFontFamily(family);
        C.FillText(TRectF{5, 5, 595, 35}, AText, THtmlCanvasTextAlign::hctaLeading, THtmlCanvasTextVAlign::hctvTop,
                   THtmlTextDirectionKind::mtdLtr);
      });
    };
    const int shortBar = BoxPaintLastInkLeft(draw(shortText));
    const int longBar = BoxPaintLastInkLeft(draw(longText));
    // Subtracting the short text from the long one, in the drawing and in the measurement, leaves
    // the width of ten letters. The start at x 5, the spaces and the bar's own offset cancel out.
    const float measured = measurer.RawTextWidth(QString(20, u'W'), 0, family, size) -
                           measurer.RawTextWidth(QString(10, u'W'), 0, family, size);
    // Without this a missing font with widths of 0 could agree with an equally empty drawing. It
    // also keeps the distance long enough to expose rounded font sizes: 14 instead of 13.5 is
    // about 3.7 percent wider, which is some 1.9 px on 50 and beyond the tolerance of 1.
    ASSERT_GT(measured, 50) << size;
    EXPECT_NEAR(float(longBar - shortBar), measured, 1.0f) << size;
  }
}

TEST(BoxPaintQt, TextAlignsToTheRectangleEdges)
{
  auto inkSpan = [](const QImage &AImage, int &ALeft, int &ARight) {
    // Starting with left at the width and right at -1 lets the first ink pixel set both. A picture
    // without ink keeps right at -1, which the caller tests before it uses either value.
    ALeft = AImage.width();
    ARight = -1;
    for (int y = 0; y < AImage.height(); ++y)
      for (int x = 0; x < AImage.width(); ++x)
        if (qGray(AImage.pixel(x, y)) < 160) {
          ALeft = std::min(ALeft, x);
          ARight = std::max(ARight, x);
        }
  };
  const TRectF rect{20, 5, 180, 35};
  struct TCase {
    THtmlCanvasTextAlign Align;
    THtmlTextDirectionKind Direction;
    QString Text;
  };
  // Leading means the left edge and trailing the right edge in both directions: right-to-left text
  // does not swap them. That is why both alignments appear with both directions.
  const TCase cases[] = {
      {THtmlCanvasTextAlign::hctaLeading, THtmlTextDirectionKind::mtdLtr, QStringLiteral("Haus")},
      {THtmlCanvasTextAlign::hctaTrailing, THtmlTextDirectionKind::mtdLtr, QStringLiteral("Haus")},
      {THtmlCanvasTextAlign::hctaTrailing, THtmlTextDirectionKind::mtdRtl, QStringLiteral("\u05E9\u05DC\u05D5\u05DD")},
      {THtmlCanvasTextAlign::hctaLeading, THtmlTextDirectionKind::mtdRtl, QStringLiteral("\u05E9\u05DC\u05D5\u05DD")},
      {THtmlCanvasTextAlign::hctaCenter, THtmlTextDirectionKind::mtdLtr, QStringLiteral("Haus")},
  };
  for (const TCase &c : cases) {
    const QImage image = BoxPaintRender(200, 40, [&](IHtmlCanvas &C) {
      C.SetFillSolid(0xFF000000u);
      C.SetFontSize(16);
      C.FillText(rect, c.Text, c.Align, THtmlCanvasTextVAlign::hctvCenter, c.Direction);
    });
    int left = 0, right = 0;
    inkSpan(image, left, right);
    ASSERT_GE(right, 0) << int(c.Align);
    switch (c.Align) {
    case THtmlCanvasTextAlign::hctaLeading: EXPECT_NEAR(left, rect.Left, 3) << int(c.Direction); break;
    // The last ink column is an index, so its right edge is one further. The 3 px allow for the
    // space a glyph leaves beside its ink.
    case THtmlCanvasTextAlign::hctaTrailing: EXPECT_NEAR(right + 1, rect.Right, 3) << int(c.Direction); break;
    // Ink in columns 83 to 116 has its centre at (83 + 116 + 1) / 2 = 100, the middle of 20 and
    // 180. Dividing by 2.0 keeps the half pixel.
    case THtmlCanvasTextAlign::hctaCenter: EXPECT_NEAR((left + right + 1) / 2.0, (rect.Left + rect.Right) / 2, 3); break;
    }
  }
}
