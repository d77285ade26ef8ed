// Text on the Qt canvas is laid out by the canvas itself and drawn without a clip when the line
// fits its rectangle; only a line that does not fit is left to QPainter::drawText, which clips.
// Qt's own drawText with the same font, option and rectangle is the reference: the pixels must
// be the same where the line fits, a line that does not fit is still cut at the rectangle, and
// a line that overshoots its rectangle by rounding or by a last glyph's overhang keeps its ink.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QString>
#include <QTextOption>

#include <algorithm>
#include <vector>

#include "box_paint_test_util.h"
#include "html/scene/kivHtml.Canvas.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "html/text/kivHtml.TextMetrics.h"

using namespace kivHtml;
using namespace kivBoxPaintTest;

namespace {

struct TCanvasFitCase {
  QString Text;
  float Size;
  uint8_t Styles;
  QString Family;
  TRectF Rect;
  THtmlCanvasTextAlign Align;
  THtmlCanvasTextVAlign VAlign;
  THtmlTextDirectionKind Direction;
};

QImage CanvasFitThroughCanvas(const TCanvasFitCase &ACase, int AWidth, int AHeight)
{
  return BoxPaintRender(AWidth, AHeight, [&](IHtmlCanvas &C) {
    C.SetFillSolid(0xFF102030u);
    C.SetFontSize(ACase.Size);
    C.SetFontStyles(ACase.Styles);
    if (!ACase.Family.isEmpty())
      C.SetFontFamily(ACase.Family);
    C.FillText(ACase.Rect, ACase.Text, ACase.Align, ACase.VAlign, ACase.Direction);
  });
}

// Qt's drawText into the rectangle (grown on the right and bottom by AGrow device pixels), with
// the font, scale and option the canvas promises to use.
QImage CanvasFitThroughDrawText(const TCanvasFitCase &ACase, int AWidth, int AHeight, double AGrow = 0)
{
  QImage image(AWidth, AHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const double scale = double(ACase.Size) / KHtmlQtTextFontReferencePx;
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    option.setTextDirection(ACase.Direction == THtmlTextDirectionKind::mtdRtl ? Qt::RightToLeft : Qt::LeftToRight);
    Qt::Alignment align = Qt::AlignAbsolute;
    switch (ACase.Align) {
    case THtmlCanvasTextAlign::hctaLeading: align |= Qt::AlignLeft; break;
    case THtmlCanvasTextAlign::hctaCenter: align |= Qt::AlignHCenter; break;
    case THtmlCanvasTextAlign::hctaTrailing: align |= Qt::AlignRight; break;
    }
    align |= ACase.VAlign == THtmlCanvasTextVAlign::hctvCenter ? Qt::AlignVCenter : Qt::AlignTop;
    option.setAlignment(align);
    painter.setFont(HtmlQtTextFont(ACase.Styles, ACase.Family));
    painter.setPen(QPen(QBrush(QColor::fromRgba(0xFF102030u)), 0));
    painter.translate(ACase.Rect.Left, ACase.Rect.Top);
    painter.scale(scale, scale);
    painter.drawText(QRectF(0, 0, (ACase.Rect.Width() + AGrow) / scale, (ACase.Rect.Height() + AGrow) / scale),
                     ACase.Text, option);
  }
  return image.convertToFormat(QImage::Format_ARGB32);
}

int CanvasFitDifferingPixels(const QImage &A, const QImage &B)
{
  int n = 0;
  for (int y = 0; y < A.height(); ++y)
    for (int x = 0; x < A.width(); ++x)
      n += A.pixel(x, y) != B.pixel(x, y);
  return n;
}

bool CanvasFitInkIn(const QImage &AImage, int ALeft, int ATop, int ARight, int ABottom)
{
  for (int y = std::max(ATop, 0); y < std::min(ABottom, AImage.height()); ++y)
    for (int x = std::max(ALeft, 0); x < std::min(ARight, AImage.width()); ++x)
      if (AImage.pixel(x, y) != 0xFFFFFFFFu)
        return true;
  return false;
}

} // namespace

TEST(HtmlCanvasTextFit, FittingLinesDrawTheSamePixelsAsQtDrawText)
{
  using A = THtmlCanvasTextAlign;
  using V = THtmlCanvasTextVAlign;
  using D = THtmlTextDirectionKind;
  const QString hebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD");
  const QString arabic = QStringLiteral("\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645");
  const QString mixed = QStringLiteral("Preis \u05DE\u05D7\u05D9\u05E8 42,50 \u20AC");
  const QString arial = QStringLiteral("Arial");
  const QString serif = QStringLiteral("serif");
  const std::vector<TCanvasFitCase> cases = {
      {QStringLiteral("Rechnung 2024"), 13, 0, arial, {10, 10, 290, 40}, A::hctaLeading, V::hctvTop, D::mtdLtr},
      {QStringLiteral("Rechnung 2024"), 13, 0, arial, {10.3f, 10.6f, 290.2f, 40.1f}, A::hctaCenter, V::hctvCenter,
       D::mtdLtr},
      {QStringLiteral("Rechnung 2024"), 13.5f, 1, arial, {10.7f, 5.25f, 290, 44}, A::hctaTrailing, V::hctvCenter,
       D::mtdLtr},
      {QStringLiteral("Kursiv und fett"), 15.25f, 3, serif, {4, 4, 296, 44}, A::hctaLeading, V::hctvCenter, D::mtdLtr},
      {QStringLiteral("unterstrichen"), 14, 4, arial, {4, 4, 296, 44}, A::hctaCenter, V::hctvTop, D::mtdLtr},
      {QStringLiteral("durchgestrichen"), 14, 8, arial, {4, 4, 296, 44}, A::hctaTrailing, V::hctvTop, D::mtdLtr},
      {QStringLiteral("  Leerzeichen  "), 12, 0, QString(), {3.5f, 2, 296, 40}, A::hctaTrailing, V::hctvTop, D::mtdLtr},
      {hebrew, 16, 0, QString(), {8, 6, 292, 42}, A::hctaTrailing, V::hctvTop, D::mtdRtl},
      {hebrew, 16, 0, QString(), {8, 6, 292, 42}, A::hctaLeading, V::hctvCenter, D::mtdRtl},
      {hebrew, 16, 0, QString(), {8, 6, 292, 42}, A::hctaCenter, V::hctvCenter, D::mtdRtl},
      {arabic, 18, 0, QString(), {8.4f, 2.2f, 291.3f, 44}, A::hctaTrailing, V::hctvCenter, D::mtdRtl},
      {mixed, 13, 0, arial, {6, 6, 294, 40}, A::hctaLeading, V::hctvTop, D::mtdLtr},
      {mixed, 13, 0, arial, {6, 6, 294, 40}, A::hctaTrailing, V::hctvTop, D::mtdRtl},
      {QStringLiteral("Gro\u00DFe Schrift"), 30.75f, 0, arial, {2, 1, 298, 47}, A::hctaCenter, V::hctvCenter,
       D::mtdLtr},
  };
  for (const TCanvasFitCase &c : cases) {
    const QImage drawn = CanvasFitThroughCanvas(c, 300, 48);
    const QImage reference = CanvasFitThroughDrawText(c, 300, 48);
    ASSERT_TRUE(CanvasFitInkIn(reference, 0, 0, 300, 48)) << c.Text.toStdString();
    EXPECT_EQ(CanvasFitDifferingPixels(drawn, reference), 0)
        << c.Text.toStdString() << " align " << int(c.Align) << " valign " << int(c.VAlign) << " dir "
        << int(c.Direction);
  }
}

TEST(HtmlCanvasTextFit, LinesThatDoNotFitAreStillCutAtTheRectangle)
{
  using A = THtmlCanvasTextAlign;
  using V = THtmlCanvasTextVAlign;
  using D = THtmlTextDirectionKind;
  const std::vector<TCanvasFitCase> cases = {
      // Too narrow by whole letters, on either side.
      {QStringLiteral("Hauptbahnhof"), 16, 0, QStringLiteral("Arial"), {20, 10, 70, 40}, A::hctaLeading, V::hctvTop,
       D::mtdLtr},
      {QStringLiteral("Hauptbahnhof"), 16, 0, QStringLiteral("Arial"), {20, 10, 70, 40}, A::hctaTrailing,
       V::hctvCenter, D::mtdLtr},
      {QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"), 16, 0, QString(), {20, 10, 60, 40},
       A::hctaTrailing, V::hctvTop, D::mtdRtl},
      // Too low: the line is cut at the bottom of a 6 px high rectangle.
      {QStringLiteral("Hauptbahnhof"), 16, 0, QStringLiteral("Arial"), {20, 10, 190, 16}, A::hctaLeading, V::hctvTop,
       D::mtdLtr},
  };
  for (const TCanvasFitCase &c : cases) {
    const QImage drawn = CanvasFitThroughCanvas(c, 200, 48);
    EXPECT_EQ(CanvasFitDifferingPixels(drawn, CanvasFitThroughDrawText(c, 200, 48)), 0) << c.Text.toStdString();
    // Nothing outside the rectangle (rounded out to whole pixels) and ink inside it.
    const int left = int(std::floor(c.Rect.Left));
    const int top = int(std::floor(c.Rect.Top));
    const int right = int(std::ceil(c.Rect.Right));
    const int bottom = int(std::ceil(c.Rect.Bottom));
    EXPECT_TRUE(CanvasFitInkIn(drawn, left, top, right, bottom)) << c.Text.toStdString();
    EXPECT_FALSE(CanvasFitInkIn(drawn, 0, 0, left, 48)) << c.Text.toStdString();
    EXPECT_FALSE(CanvasFitInkIn(drawn, right, 0, 200, 48)) << c.Text.toStdString();
    EXPECT_FALSE(CanvasFitInkIn(drawn, 0, bottom, 200, 48)) << c.Text.toStdString();
  }
}

TEST(HtmlCanvasTextFit, LineInARectangleOfItsMeasuredWidthKeepsItsInk)
{
  // The layout gives a token a rectangle exactly as wide as its measured advance; an "f" at the
  // end hangs past it. The line is drawn whole, as drawText draws it into a rectangle a pixel
  // wider, rather than having that ink cut away.
  THtmlQtTextMeasurer measurer;
  const QString family = QStringLiteral("Arial");
  for (const float size : {13.0f, 22.5f, 40.0f}) {
    for (const QString &text : {QStringLiteral("ef"), QStringLiteral("Kauf"), QStringLiteral("Wand")}) {
      const float w = measurer.RawTextWidth(text, 0, family, size);
      const float h = measurer.RawTextHeight(text, 0, family, size, 10000);
      ASSERT_GT(w, 0);
      const TCanvasFitCase c{text, size, 0, family, {10.25f, 7.5f, 10.25f + w, 7.5f + h}, THtmlCanvasTextAlign::hctaLeading,
                             THtmlCanvasTextVAlign::hctvTop, THtmlTextDirectionKind::mtdLtr};
      const QImage drawn = CanvasFitThroughCanvas(c, 120, 64);
      EXPECT_EQ(CanvasFitDifferingPixels(drawn, CanvasFitThroughDrawText(c, 120, 64, 1.0)), 0)
          << text.toStdString() << ' ' << size;
    }
  }
}

TEST(HtmlCanvasTextFit, ALineDrawnAgainIsPlacedByItsOwnRectangleFontAndDirection)
{
  // One canvas keeps the lines it laid out; every later draw of the same word (in other places,
  // alignments, styles and directions) must still land where drawText puts it.
  using A = THtmlCanvasTextAlign;
  using V = THtmlCanvasTextVAlign;
  using D = THtmlTextDirectionKind;
  const QString word = QStringLiteral("Betrag (netto)");
  const std::vector<TCanvasFitCase> cases = {
      {word, 13, 0, QStringLiteral("Arial"), {5, 2, 295, 22}, A::hctaLeading, V::hctvTop, D::mtdLtr},
      {word, 13, 0, QStringLiteral("Arial"), {5.5f, 26.25f, 295, 46}, A::hctaTrailing, V::hctvCenter, D::mtdLtr},
      {word, 13, 1, QStringLiteral("Arial"), {5, 50, 295, 70}, A::hctaCenter, V::hctvTop, D::mtdLtr},
      {word, 13, 0, QStringLiteral("Arial"), {5, 74, 295, 94}, A::hctaTrailing, V::hctvTop, D::mtdRtl},
      {word, 17.5f, 0, QStringLiteral("Arial"), {5, 98, 295, 122}, A::hctaLeading, V::hctvCenter, D::mtdLtr},
      {word, 13, 0, QStringLiteral("serif"), {5, 126, 295, 146}, A::hctaLeading, V::hctvTop, D::mtdLtr},
      {word, 13, 0, QStringLiteral("Arial"), {5, 150, 295, 170}, A::hctaLeading, V::hctvTop, D::mtdLtr},
  };
  const QImage drawn = BoxPaintRender(300, 176, [&](IHtmlCanvas &C) {
    C.SetFillSolid(0xFF102030u);
    for (const TCanvasFitCase &c : cases) {
      C.SetFontSize(c.Size);
      C.SetFontStyles(c.Styles);
      C.SetFontFamily(c.Family);
      C.FillText(c.Rect, c.Text, c.Align, c.VAlign, c.Direction);
    }
  });
  for (size_t i = 0; i < cases.size(); ++i) {
    const QImage reference = CanvasFitThroughDrawText(cases[i], 300, 176);
    const int top = int(cases[i].Rect.Top) - 1;
    EXPECT_EQ(CanvasFitDifferingPixels(drawn.copy(0, top, 300, 24), reference.copy(0, top, 300, 24)), 0) << i;
  }
}
