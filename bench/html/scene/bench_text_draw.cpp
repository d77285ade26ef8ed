// Section of the text item painter: 1,000 text items of 50 tokens each (a filled, bordered line
// of short words, one item every 20 px) painted with PaintTextItem through the Qt canvas into a
// 1000 x 20,000 image (budget 200 ms). The run checks that every sampled item shows ink in its
// tokens and its fill between them before the time counts.
#include "bench_scene.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.TextDraw.h"
#include "html/text/kivHtml.TextMeasure.h"

using namespace kivHtml;

namespace {

// Items times line height gives the image height: 1000 * 20 = 20,000 px.
constexpr int KTextBenchItems = 1000;
constexpr int KTextBenchTokens = 50;
constexpr float KTextBenchLine = 20;

// Fixed answers keep a run independent of clipping and image loading: every rectangle counts as
// visible, and no bitmap is ever cached, fetched or drawn.
class TTextBenchContext final : public IHtmlTextPaintItemDrawContext {
public:
  bool IsRectVisible(const TRectF &) override { return true; }
  bool TryGetCachedBitmap(const QString &, QImage &) override { return false; }
  void QueueImageLoad(const QString &) override {}
  bool AllowRemoteImages() override { return false; }
  bool IsRemoteUrl(const QString &) override { return false; }
  TRectF FitBitmapRect(float, float, const TRectF &ATargetRect, THtmlBackgroundSizeKind, bool, bool, float, float,
                       float, float, THtmlBackgroundPositionKind, THtmlBackgroundPositionKind, bool, bool, bool, bool,
                       float, float, float, float) override
  {
    return ATargetRect;
  }
  void DrawBackgroundBitmapClipped(IHtmlCanvas &, const QImage &, const TRectF &, const TRectF &,
                                   THtmlBackgroundRepeatKind) override
  {
  }
  void DrawSoftShadow(IHtmlCanvas &, const TRectF &, float) override {}
};

// Items tile the image without gaps, item i covering y = 20 * i to 20 * i + 20. TextBenchCheck
// relies on this geometry and on the colors set here.
std::vector<THtmlPaintItem> TextBenchItems()
{
  static const char *const words[] = {"ab", "cd", "ef", "gh", "ij", "kl", "mn", "op", "qr", "st"};
  std::vector<THtmlPaintItem> items;
  items.reserve(KTextBenchItems);
  for (int i = 0; i < KTextBenchItems; ++i) {
    THtmlPaintItem item;
    const float top = float(i) * KTextBenchLine;
    item.Rect = {0, top, 1000, top + KTextBenchLine};
    item.FillColor = 0xFFF4F8FFu;
    item.StrokeThickness = 1;
    item.StrokeColor = 0xFFB0C0E0u;
    item.StrokeEdges = HtmlBorderEdgeBit(THtmlBorderEdge::hbeBottom);
    float x = 0;
    for (int k = 0; k < KTextBenchTokens; ++k) {
      THtmlTextLayoutToken t;
      t.Kind = THtmlLayoutRunKind::mlrText;
      t.Text = QString::fromLatin1(words[(i + k) % 10]);
      t.EditStyle().FontSize = 13;
      t.EditStyle().FontFamily = QStringLiteral("Arial");
      t.EditStyle().FontColor = 0xFF000000u;
      t.TextDirection = THtmlTextDirectionKind::mtdLtr;
      // Must match the two letters of each entry in words.
      t.ClusterCount = 2;
      t.EditStyle().ShapingRunCount = 1;
      // Measures with the font just set in the style, so the style has to be filled in first.
      const float w = MeasureHtmlTextWidth(nullptr, t.Text, 0, t.Style().FontSize, t.Style().FontFamily, 0);
      t.Rect = {x, top + 2, x + w, top + KTextBenchLine - 2};
      // The 4 px gap leaves bare fill between tokens for the check to sample.
      x += w + 4;
      item.TextTokens.append(t);
    }
    items.push_back(std::move(item));
  }
  return items;
}

bool TextBenchCheck(const QImage &AImage, const std::vector<THtmlPaintItem> &AItems)
{
  // Samples 11 items, 0 to 970. As 97 % 10 is 7, their middle tokens cover all ten words.
  for (int i = 0; i < KTextBenchItems; i += 97) {
    const THtmlTextLayoutToken &t = AItems[size_t(i)].TextTokens[KTextBenchTokens / 2];
    bool ink = false;
    for (int y = int(t.Rect.Top); y < int(t.Rect.Bottom) && !ink; ++y)
      for (int x = int(t.Rect.Left); x < int(t.Rect.Right) && !ink; ++x)
        ink = qGray(AImage.pixel(x, y)) < 100;
    // Probes at most 2 px into the 4 px gap, 3 px below the item's top and so clear of the bottom
    // border. For item 97 that is y = 1943.
    if (!ink || AImage.pixel(int(t.Rect.Right) + 2, int(t.Rect.Top) + 1) != 0xFFF4F8FFu)
      return false;
  }
  return true;
}

bool TextBenchPaintItems()
{
  // Built outside the lambda, so measuring 50,000 words stays out of the painting time.
  const std::vector<THtmlPaintItem> items = TextBenchItems();
  QImage target(1000, int(KTextBenchItems * KTextBenchLine), QImage::Format_ARGB32_Premultiplied);
  TTextBenchContext context;
  const double ms = kivSceneBench::SceneBenchBestMs([&] {
    // Wipes earlier ink; otherwise a repeated run could pass the check on old pixels.
    target.fill(Qt::white);
    QPainter painter(&target);
    {
      // The inner block ends the canvas's life while its painter is still active.
      THtmlQtCanvas canvas(painter);
      for (const THtmlPaintItem &item : items)
        PaintTextItem(&context, &canvas, item);
    }
    // Painting must be finished before the check reads pixels from the image.
    painter.end();
    return TextBenchCheck(target, items);
  });
  return kivSceneBench::SceneBenchReport("PaintTextItem 1,000 items of 50 tokens (1000 x 20,000)", ms, 200);
}

const kivSceneBench::TSceneBenchSection KTextBenchPaintSection("text-item-paint", TextBenchPaintItems);

} // namespace
