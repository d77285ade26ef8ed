// Placeholders narrower than their text: a blocked image's box keeps its text readable (whole
// lines as the box holds them, the last one shortened with an ellipsis) instead of a second
// wrapped line cut in half, and a loading fallback's single line ends in an ellipsis instead of
// at the box's edge. With the fake measurer (6 px a character at 12 px, lines 14.4 px high) on
// the recording canvas, and with Qt's measurer on the Qt canvas for the pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <memory>

#include "box_paint_test_util.h"
#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.CellRender.h"
#include "html/scene/kivHtml.ScenePlaceholders.h"
#include "html/text/kivHtml.TextMeasure.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "html/text/kivHtml.TextMetrics.h"

using namespace kivHtml;

namespace {

const QString KBlocked = QString::fromUtf16(KHtmlCellBlockedImageText);
const QString KLoading = QString::fromUtf16(KHtmlCellLoadingImageText);
const QString KEllipsis = QStringLiteral("\u2026");

QList<THtmlCanvasOp> TextOps(const THtmlRecordingCanvas &ACanvas)
{
  QList<THtmlCanvasOp> ops;
  for (const THtmlCanvasOp &op : ACanvas.DrawOps())
    if (op.Kind == THtmlCanvasOpKind::hcoFillText)
      ops << op;
  return ops;
}

// Installs a measurer for the test's lifetime and puts the previous one back.
class TMeasurerScope {
public:
  explicit TMeasurerScope(std::shared_ptr<IHtmlRawTextMeasurer> AMeasurer)
      : FPrevious(SetHtmlRawTextMeasurer(std::move(AMeasurer)))
  {
  }
  ~TMeasurerScope() { SetHtmlRawTextMeasurer(FPrevious); }

private:
  std::shared_ptr<IHtmlRawTextMeasurer> FPrevious;
};

} // namespace

TEST(ScenePlaceholderFit, BlockedTextIsFittedToTheLinesTheBoxHolds)
{
  TMeasurerScope fake(nullptr);
  const struct {
    const char *Name;
    float Width, Height;
    QStringList Lines;  // drawn line by line; empty: the whole text word-wrapped as before
  } cases[] = {
      {"wide: wrapped as before", 600, 34, {}},
      // Text box 80 x 22: one line.
      {"column picture, one line", 120, 34, {"[Externes Bi" + KEllipsis}},
      // Text box 80 x 32: two lines, the second shortened.
      {"two lines", 120, 44, {"[Externes", "Bild blockie" + KEllipsis}},
      // Text box 80 x 48: the three wrapped lines fit.
      {"tall enough to wrap", 120, 60, {}},
      // A word wider than the line is broken between its letters where another line follows.
      // Text box 40 x 48: three lines.
      {"a word wider than the line", 80, 60, {"[Exter", "nes", "Bild" + KEllipsis}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    THtmlRecordingCanvas canvas;
    DrawImagePlaceholder(canvas, TRectF{0, 0, c.Width, c.Height}, KBlocked);
    const QList<THtmlCanvasOp> ops = TextOps(canvas);
    if (c.Lines.isEmpty()) {
      ASSERT_EQ(ops.size(), 1);
      EXPECT_TRUE(ops[0].WordWrap);
      EXPECT_EQ(ops[0].Text, KBlocked);
      continue;
    }
    QStringList drawn;
    for (const THtmlCanvasOp &op : ops) {
      EXPECT_FALSE(op.WordWrap);
      drawn << op.Text;
    }
    EXPECT_EQ(drawn, c.Lines);
    // Line under line from the text box's top, 34 px right of the box (glyph 22 + 6 + inset 6).
    for (qsizetype i = 0; i < ops.size(); ++i) {
      EXPECT_FLOAT_EQ(ops[i].Rect.Left, 34);
      EXPECT_NEAR(ops[i].Rect.Top, 6 + 14.4 * double(i), 0.01);
    }
  }
}

// Over a range of sizes: every line drawn fits its rectangle, the rectangles stay inside the
// text box, and what is shown is the text's start in order.
TEST(ScenePlaceholderFit, EveryDrawnLineFitsAndKeepsTheTextsOrder)
{
  TMeasurerScope fake(nullptr);
  for (const QString &text : {KBlocked, KLoading, QStringLiteral("Logo der Gärtnerei Lindenhof")}) {
    for (float h : {34.0f, 50.0f, 80.0f}) {
      for (float w = 50; w <= 260; w += 7) {
        SCOPED_TRACE(text.toStdString() + " " + std::to_string(w) + "x" + std::to_string(h));
        THtmlRecordingCanvas canvas;
        DrawImagePlaceholder(canvas, TRectF{0, 0, w, h}, text);
        const QList<THtmlCanvasOp> ops = TextOps(canvas);
        ASSERT_FALSE(ops.isEmpty());
        QString shown;
        for (const THtmlCanvasOp &op : ops) {
          EXPECT_GE(op.Rect.Left, 6);
          EXPECT_LE(op.Rect.Right, w - 6 + 0.01f);
          EXPECT_LE(op.Rect.Bottom, h - 6 + 0.01f);
          if (op.WordWrap) {
            // Drawn whole only where its greedy wrap fits the box's height.
            EXPECT_EQ(op.Text, text);
            EXPECT_LE(MeasureRawTextHeight(text, 0, QString(), 12, op.Rect.Width()), op.Rect.Height() + 0.5f);
          } else {
            EXPECT_LE(MeasureRawTextWidth(op.Text, 0, QString(), 12), op.Rect.Width() + 0.01f) << op.Text.toStdString();
          }
          shown += op.Text;
        }
        shown.remove(KEllipsis);
        shown.remove(u' ');
        QString whole = text;
        whole.remove(u' ');
        EXPECT_TRUE(whole.startsWith(shown)) << shown.toStdString();
      }
    }
  }
}

TEST(ScenePlaceholderFit, LoadingFallbackEndsInAnEllipsisInsteadOfAtTheEdge)
{
  TMeasurerScope fake(nullptr);
  const struct {
    float Width;
    QString Shown;
  } cases[] = {
      // Text from 18 px right of the box at 16 px (8 px a character).
      {400, KLoading},
      {18 + 152, KLoading},                           // its 19 characters just fit
      {18 + 150, "[Bild wird gelade" + KEllipsis},
      {18 + 100, "[Bild wird" + KEllipsis},           // no blank before the ellipsis
      {18 + 4, QString()},                            // not even the ellipsis fits: no text
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Width);
    THtmlRecordingCanvas canvas;
    DrawBrowserImageFallback(canvas, TRectF{0, 0, c.Width, 40}, KLoading, 0xFF000000u, 16, QString());
    const QList<THtmlCanvasOp> ops = TextOps(canvas);
    if (c.Shown.isEmpty()) {
      EXPECT_TRUE(ops.isEmpty());
      continue;
    }
    ASSERT_EQ(ops.size(), 1);
    EXPECT_EQ(ops[0].Text, c.Shown);
    EXPECT_LE(MeasureRawTextWidth(ops[0].Text, 0, QString(), 16), ops[0].Rect.Width() + 0.01f);
  }
}

// Qt's measurer and canvas, as the viewer paints: a blocked placeholder of a 120 px column
// picture, 34 px high, shows one band of text that ends above the inner box's bottom (before, a
// second wrapped line was cut at it) and stays inside the box. The pictures are kept under the
// build tree's test-artefacts/html-scene/placeholders/ for reading.
TEST(ScenePlaceholderFit, NarrowBlockedPlaceholderPaintsOneWholeLine)
{
  TMeasurerScope qt(std::make_shared<THtmlQtTextMeasurer>());
  for (const float width : {120.0f, 160.0f, 600.0f}) {
    SCOPED_TRACE(width);
    const TRectF box{0, 0, width, 34};
    const QImage image = kivBoxPaintTest::BoxPaintRender(int(width) + 20, 50, [&](IHtmlCanvas &C) {
      DrawImagePlaceholder(C, box, KBlocked);
    });
    image.save(kivBoxPaintTest::BoxPaintArtefactsDir(QStringLiteral("placeholders"))
                   .filePath(QStringLiteral("blocked_%1x34.png").arg(int(width))));
    // Text ink: clearly darker than the glyph's outline, right of the glyph.
    const auto ink = [&](int x, int y) {
      const QRgb p = image.pixel(x, y);
      return qRed(p) < 160 && qGreen(p) < 160 && qBlue(p) < 160;
    };
    int bands = 0, firstRow = -1, lastRow = -1, rightmost = -1;
    bool previous = false;
    for (int y = 0; y < image.height(); ++y) {
      bool row = false;
      for (int x = 34; x < image.width(); ++x)
        if (ink(x, y)) {
          row = true;
          rightmost = std::max(rightmost, x);
        }
      if (row) {
        lastRow = y;
        if (firstRow < 0)
          firstRow = y;
      }
      bands += row && !previous;
      previous = row;
    }
    EXPECT_EQ(bands, 1);
    EXPECT_GE(firstRow, 6);
    EXPECT_LT(lastRow, 34 - 6 - 1) << "a line reaches the inner box's bottom, where it is cut";
    EXPECT_LT(rightmost, int(width) - 6);
  }
}
