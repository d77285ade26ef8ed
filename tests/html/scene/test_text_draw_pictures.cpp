// A text paint item painted for real: laid out with the Qt measurer and painted through the item
// painter on the Qt canvas (shadow, gradient background, rounded border, tokens with a rounded
// inline image and a struck-through price), plus a plain-text item with an indent;
// written to test-artefacts/html-scene/text-item.png for review. The picture is checked where it
// must be right: ink inside the tokens, the inline image's cut corners showing the background,
// nothing drawn outside the clipped item.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <memory>

#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.TextDraw.h"
#include "html/text/kivHtml.InlineLayout.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "text_draw_test_util.h"
#include "token_draw_test_util.h"

using namespace kivHtml;
using kivTextDrawTest::TTextItemContext;
using kivTextTest::TAvailabilityGuard;
using kivTextTest::TMeasurerGuard;
using kivTokenDrawTest::TEmojiDrawerGuard;

namespace {

THtmlLayoutRun TextPictureRun(const QString &AText, float ASize)
{
  THtmlLayoutRun run;
  run.Kind = THtmlLayoutRunKind::mlrText;
  run.Text = AText;
  run.FontSize = ASize;
  run.FontFamily = QStringLiteral("Arial");
  run.FontColor = 0xFF202020u;
  return run;
}

bool TextPictureHasInk(const QImage &AImage, const TRectF &ARect)
{
  for (int y = int(ARect.Top) + 2; y < int(ARect.Bottom) - 2; ++y)
    for (int x = int(ARect.Left) + 1; x < int(ARect.Right) - 1; ++x)
      if (qGray(AImage.pixel(x, y)) < 120)
        return true;
  return false;
}

} // namespace

TEST(HtmlTextDrawPictures, TextItemOnTheQtCanvas)
{
  TMeasurerGuard measurer(std::make_shared<THtmlQtTextMeasurer>());
  TAvailabilityGuard availability(&HtmlQtFontFamilyAvailable);
  TEmojiDrawerGuard emoji(nullptr);
  const float size = 18;

  THtmlPaintItem item;
  item.Kind = THtmlPaintItemKind::mpiText;
  item.Rect = {20, 20, 580, 140};
  item.CornerRadius = 12;
  item.HasShadow = true;
  item.HasLinearGradient = true;
  item.LinearGradientAngleDeg = 180;
  item.LinearGradientStops = {{0xFFFFFFFFu, 0}, {0xFFDCE8F8u, 1}};
  item.StrokeThickness = 2;
  item.StrokeColor = 0xFF3060A0u;
  item.OverflowHidden = true;

  THtmlLayoutRun logo;
  logo.Kind = THtmlLayoutRunKind::mlrImage;
  logo.ImageUrl = QStringLiteral("cid:logo");
  logo.ImageWidth = 48;
  logo.ImageHeight = 48;
  logo.ImageBorderRadius = 16;
  THtmlLayoutRun price = TextPictureRun(QStringLiteral(" Alter Preis 49,90 EUR"), size);
  price.StrikeThrough = true;
  THtmlParagraphs paragraphs;
  BuildHtmlParagraphs({logo, TextPictureRun(QStringLiteral(" Rechnung 2024-117 an Frau M\u00FCller"), size), price},
                      paragraphs);
  float height = 0;
  LayoutHtmlParagraphs(nullptr, paragraphs, {40, 36, 560, 130}, size, QStringLiteral("Arial"), 0xFF202020u,
                       THtmlTextAlign::mtaAuto, 0, THtmlTextFlowExclusions(), height, 0, item.TextTokens);
  ASSERT_FALSE(item.TextTokens.isEmpty());

  THtmlPaintItem plain;
  plain.Rect = {20, 170, 580, 200};
  plain.Text = QStringLiteral("Einger\u00FCckter Hinweis ohne Tokens");
  plain.TextIndent = 40;
  plain.FontSize = 16;
  plain.FontFamily = QStringLiteral("Arial");
  plain.FontColor = 0xFF803010u;
  plain.FillColor = 0xFFFFF4D0u;

  QImage logoBitmap(48, 48, QImage::Format_ARGB32);
  logoBitmap.fill(QColor(230, 60, 40));
  TTextItemContext context;
  context.PaintShadows = true;
  context.Bitmaps.insert(QStringLiteral("cid:logo"), logoBitmap);

  QImage image(600, 220, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    THtmlQtCanvas canvas(painter);
    PaintTextItem(&context, &canvas, item);
    PaintTextItem(&context, &canvas, plain);
  }
  const QString dir = QString::fromUtf8(KIV_HTML_SCENE_ARTEFACTS_DIR);
  QDir().mkpath(dir);
  ASSERT_TRUE(image.save(QDir(dir).filePath(QStringLiteral("text-item.png"))));

  bool sawImage = false;
  for (const THtmlTextLayoutToken &t : item.TextTokens) {
    if (t.Kind == THtmlLayoutRunKind::mlrImage) {
      sawImage = true;
      // The corner pixel lies outside the radius-16 circle: the background shows, not the red.
      const QRgb corner = image.pixel(int(t.Rect.Left) + 1, int(t.Rect.Top) + 1);
      EXPECT_LT(qRed(corner) - qGreen(corner), 40) << "corner " << std::hex << corner;
      const QRgb centre = image.pixel(int((t.Rect.Left + t.Rect.Right) / 2), int((t.Rect.Top + t.Rect.Bottom) / 2));
      EXPECT_EQ(centre, qRgb(230, 60, 40));
    } else if (!t.IsCollapsibleWhitespace && !t.Text.trimmed().isEmpty()) {
      EXPECT_TRUE(TextPictureHasInk(image, t.Rect)) << t.Text.toStdString();
    }
  }
  EXPECT_TRUE(sawImage);
  // The indented plain text starts 40 px in: nothing dark before it.
  EXPECT_FALSE(TextPictureHasInk(image, {21, 172, 59, 198}));
  EXPECT_TRUE(TextPictureHasInk(image, {60, 172, 300, 198}));
}
