// The picture of the text metrics: mixed-script lines drawn run by run in the faces the fallback
// picks, a caret mark at every prefix width and a box of the measured width and wrapped height,
// so that one look shows whether measuring and drawing agree. The check: every run drawn at the
// width measured before it, no ink right of the measured width, and the last caret at that width.
#include <gtest/gtest.h>

#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QTextLine>

#include <vector>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "html/text/kivHtml.TextMetrics.h"
#include "html/text/kivHtml.TextScripts.h"
#include "platform/fonts/FontAliases.h"
#include "text_fallback_util.h"
#include "text_test_util.h"

using namespace kivHtml;

namespace {

// Draws the text the way the measurer lays it out: one layout per run at the run's offset.
void PictureDrawRuns(QPainter &APainter, const std::vector<THtmlTextShapingRun> &ARuns, float ASize, double AX,
                     double ABaseline)
{
  double x = AX;
  for (const THtmlTextShapingRun &run : ARuns) {
    QFont font(ResolveHtmlMeasureFamily(run.FontFamily));
    font.setPixelSize(int(ASize));
    font.setHintingPreference(QFont::PreferNoHinting);
    QTextLayout layout(run.Text, font);
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(run.TextDirection == 2 ? Qt::RightToLeft : Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1.0e6);
    layout.endLayout();
    const double width = MeasureHtmlTextWidth(nullptr, run.Text, 0, ASize, run.FontFamily, 0);
    // A right-to-left line is aligned to the right edge of its layout; move it back by what is
    // left of the layout's width.
    const double shift = run.TextDirection == 2 ? -(line.x() + line.naturalTextWidth() - line.horizontalAdvance()) : 0;
    layout.draw(&APainter, QPointF(x + shift - line.x(), ABaseline - line.ascent()));
    x += width;
  }
}

} // namespace

TEST(HtmlTextMeasureQt, PictureOfCaretsAndBoxes)
{
  kivTextTest::TMeasurerGuard measurer(std::make_shared<THtmlQtTextMeasurer>());
  kivTextTest::TAvailabilityGuard availability(&HtmlQtFontFamilyAvailable);
  const QString lines[] = {
      "Rechnung 2024-117 an Frau M\u00FCller",
      QString::fromUtf16(u"Total \u0645\u0631\u062D\u0628\u0627 \u05E9\u05DC\u05D5\u05DD 42"),
      QString::fromUtf16(u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35 \u0928\u092E\u0938\u094D\u0924\u0947 \U0001F600 ok"),
  };
  const float size = 28;
  QImage image(900, 330, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, false);
  double baseline = 60;
  std::vector<QRectF> boxes;
  for (const QString &text : lines) {
    std::vector<THtmlTextShapingRun> runs;
    BuildTextShapingRuns(text, "Arial, sans-serif", 0, runs);
    ASSERT_FALSE(runs.empty());
    const float width = MeasureShapedTextWidth(nullptr, text, 0, 0, 0, "Arial, sans-serif", size);
    const float height = MeasureHtmlTextHeight(nullptr, text, 0, 2000, size, "Arial, sans-serif");
    std::vector<float> carets;
    MeasureTextPrefixWidths(nullptr, text, 0, carets, 0, 0, "Arial, sans-serif", size);
    ASSERT_EQ(carets.size(), size_t(GraphemeClusterCount(text)));
    EXPECT_NEAR(carets.back(), width, 0.5);
    painter.setPen(QColor(200, 200, 255));
    painter.drawRect(QRectF(20, baseline - size, width, height));
    painter.setPen(Qt::black);
    PictureDrawRuns(painter, runs, size, 20, baseline);
    boxes.push_back(QRectF(20, baseline - size, width, height));
    painter.setPen(QColor(230, 60, 60));
    for (float c : carets)
      painter.drawLine(QPointF(20 + c, baseline + 6), QPointF(20 + c, baseline + 14));
    baseline += 100;
  }
  painter.end();
  const QDir dir(QString::fromUtf8(KIV_HTML_TEXT_ARTEFACTS_DIR));
  ASSERT_TRUE(QDir().mkpath(dir.path()));
  ASSERT_TRUE(image.save(dir.filePath("text-carets.png")));
  // No ink right of a measured box: the widths hold what is drawn (two pixels for antialiasing).
  for (const QRectF &box : boxes) {
    int ink = 0;
    for (int y = int(box.top()); y < int(box.bottom()); ++y)
      for (int x = int(box.right()) + 3; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) < 128)
          ++ink;
    EXPECT_EQ(ink, 0) << box.top();
  }
}
