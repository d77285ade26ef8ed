// A few table cells painted for real through the cell painter on the Qt canvas, measured with the
// Qt measurer: a gradient header with a collapsed border, a button cell drawn as a chrome pill, a
// divider cell, a blocked remote image, a loading image with alt text, a cached image with rounded
// corners, a struck-through right-aligned price, a rounded cell whose border has its background
// colour, and a local image that is missing. Written to test-artefacts/html-scene/table-cells.png
// for review and checked where it must be right.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <memory>

#include "cell_render_test_util.h"
#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.CellRender.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "token_draw_test_util.h"

using namespace kivHtml;
using kivCellFlowTest::TCellFlowCacheScope;
using kivCellRenderTest::CellRenderTextCell;
using kivCellRenderTest::TCellRenderFakeContext;
using kivTextTest::TAvailabilityGuard;
using kivTextTest::TMeasurerGuard;
using kivTokenDrawTest::TEmojiDrawerGuard;

namespace {

bool CellPictureNear(QRgb APixel, QRgb AExpected, int ATolerance)
{
  return std::abs(qRed(APixel) - qRed(AExpected)) <= ATolerance &&
         std::abs(qGreen(APixel) - qGreen(AExpected)) <= ATolerance &&
         std::abs(qBlue(APixel) - qBlue(AExpected)) <= ATolerance;
}

bool CellPictureHasInk(const QImage &AImage, const QRect &ARect)
{
  for (int y = ARect.top(); y <= ARect.bottom(); ++y)
    for (int x = ARect.left(); x <= ARect.right(); ++x)
      if (qGray(AImage.pixel(x, y)) < 110)
        return true;
  return false;
}

} // namespace

TEST(HtmlCellRenderPictures, TableCellsOnTheQtCanvas)
{
  TMeasurerGuard measurer(std::make_shared<THtmlQtTextMeasurer>());
  TAvailabilityGuard availability(&HtmlQtFontFamilyAvailable);
  TEmojiDrawerGuard emoji(nullptr);
  TCellFlowCacheScope flowCache;

  TCellRenderFakeContext context;
  context.Flow.Salt = QStringLiteral("cell-pictures");
  context.Flow.ImageHeight = 80;
  context.DrawLooks = true;
  context.PaintShadows = true;
  context.CharWidth = 7.5f;
  QImage photo(120, 80, QImage::Format_ARGB32);
  photo.fill(QColor(200, 40, 40));
  context.Bitmaps.insert(QStringLiteral("cid:foto"), photo);

  THtmlLayoutCells cells;
  QList<TRectF> rects;
  QStringList texts;
  auto add = [&](THtmlLayoutCell ACell, const TRectF &ARect, const QString &AText) {
    ACell.FontSize = 13;
    cells << ACell;
    rects << ARect;
    texts << AText;
  };

  THtmlLayoutCell header = CellRenderTextCell();
  header.HasLinearGradient = true;
  header.LinearGradientAngleDeg = 180;
  header.LinearGradientStops = {{0xFF3A6EA5u, 0}, {0xFF1D3F66u, 1}};
  header.FontColor = 0xFFFFFFFFu;
  header.Bold = true;
  header.BorderWidth = 2;
  header.BorderColor = 0xFF0D1F33u;
  header.VerticalAlign = THtmlVerticalAlign::mvaMiddle;
  add(header, {20, 20, 220, 70}, QStringLiteral("Rechnung 2024-117"));

  THtmlLayoutCell button = CellRenderTextCell();
  button.HasInlineChrome = true;
  button.InlineChromeAlign = THtmlTextAlign::mtaCenter;
  button.InlineChromePaddingLeft = button.InlineChromePaddingRight = 18;
  button.InlineChromePaddingTop = button.InlineChromePaddingBottom = 9;
  button.BackgroundColor = 0xFF0066CCu;
  button.BorderRadius = 16;
  button.HasShadow = true;
  button.Align = THtmlTextAlign::mtaCenter;
  button.FontColor = 0xFFFFFFFFu;
  button.Bold = true;
  button.LinkHref = QStringLiteral("https://shop.example/kaufen");
  add(button, {220, 20, 420, 70}, QStringLiteral("Jetzt kaufen"));

  THtmlLayoutCell divider = CellRenderTextCell();
  divider.IsDivider = true;
  divider.BorderWidth = 4;
  divider.BorderColor = 0xFF808080u;
  divider.PaddingTop = 10;
  add(divider, {420, 20, 620, 70}, QStringLiteral("Unter der Trennlinie"));

  THtmlLayoutCell blocked = CellRenderTextCell();
  blocked.ImageUrl = QStringLiteral("https://track.example/banner.png");
  blocked.ImageHeight = 80;
  blocked.Align = THtmlTextAlign::mtaCenter;
  add(blocked, {20, 80, 220, 180}, QString());

  THtmlLayoutCell loading = CellRenderTextCell();
  loading.ImageUrl = QStringLiteral("cid:produkt");
  loading.ImageAlt = QStringLiteral("Produktfoto");
  loading.ImageHeight = 80;
  loading.Align = THtmlTextAlign::mtaCenter;
  add(loading, {220, 80, 420, 180}, QString());

  THtmlLayoutCell rounded = CellRenderTextCell();
  rounded.ImageUrl = QStringLiteral("cid:foto");
  rounded.ImageBorderRadius = 20;
  rounded.Align = THtmlTextAlign::mtaCenter;
  add(rounded, {420, 80, 620, 180}, QString());

  THtmlLayoutCell price = CellRenderTextCell();
  price.StrikeThrough = true;
  price.Align = THtmlTextAlign::mtaRight;
  price.FontColor = 0xFF902020u;
  price.BorderWidth = 1;
  price.BorderColor = 0xFFB0B0B0u;
  add(price, {20, 190, 220, 240}, QStringLiteral("49,90 EUR"));

  THtmlLayoutCell green = CellRenderTextCell();
  green.BackgroundColor = 0xFF2E8B57u;
  green.BorderColor = 0xFF2E8B57u;
  green.BorderWidth = 3;
  green.BorderRadius = 10;
  green.FontColor = 0xFFFFFFFFu;
  add(green, {220, 190, 420, 240}, QStringLiteral("Bezahlt"));

  THtmlLayoutCell missing = CellRenderTextCell();
  missing.ImageUrl = QStringLiteral("cid:fehlt");
  missing.ImageHeight = 40;
  add(missing, {420, 190, 620, 240}, QString());

  THtmlPaintTableCellMetas metas;
  for (int i = 0; i < cells.size(); ++i) {
    THtmlPaintTableCellMeta meta;
    meta.RowIndex = i / 3;
    meta.ColumnIndex = i % 3;
    meta.CellIndex = i;
    metas << meta;
  }

  QImage image(640, 260, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    THtmlQtCanvas canvas(painter);
    for (int i = 0; i < cells.size(); ++i)
      PaintTableCell(&context, &canvas, rects[i], texts[i], cells[i], true, metas[i], i, rects, metas, cells);
  }
  const QString dir = QString::fromUtf8(KIV_HTML_SCENE_ARTEFACTS_DIR);
  QDir().mkpath(dir);
  ASSERT_TRUE(image.save(QDir(dir).filePath(QStringLiteral("table-cells.png"))));

  // Header: gradient from top to bottom and white text on it.
  EXPECT_GT(qBlue(image.pixel(120, 25)), qBlue(image.pixel(120, 65)));
  // Button: the pill in its colour in the middle, the cell's own corners left white.
  TRectF pill;
  float l = 0, t = 0, r = 0, b = 0;
  ResolveCellInlineChromeRect(context.CellChromeContext(), rects[1], texts[1], button, pill, l, t, r, b);
  EXPECT_GT(pill.Left, 225);
  EXPECT_LT(pill.Right, 415);
  EXPECT_TRUE(CellPictureNear(image.pixel(int(pill.Left) + 20, int(pill.Bottom) - 3), qRgb(0, 0x66, 0xCC), 2));
  EXPECT_TRUE(CellPictureNear(image.pixel(223, 22), qRgb(255, 255, 255), 0));
  EXPECT_TRUE(CellPictureNear(image.pixel(417, 22), qRgb(255, 255, 255), 0));
  // Divider: one grey line 2 px wide (collapsed 4 px border) along the top, nothing at the bottom.
  EXPECT_TRUE(CellPictureNear(image.pixel(520, 21), qRgb(0x80, 0x80, 0x80), 2));
  EXPECT_TRUE(CellPictureNear(image.pixel(520, 24), qRgb(255, 255, 255), 0));
  EXPECT_TRUE(CellPictureNear(image.pixel(520, 69), qRgb(255, 255, 255), 0));
  EXPECT_TRUE(CellPictureHasInk(image, QRect(424, 32, 192, 20)));
  // Blocked image: the placeholder's fill, and its text; no image loaded for it.
  EXPECT_TRUE(CellPictureNear(image.pixel(62, 88), qRgb(0xF0, 0xE0, 0xE0), 2));
  EXPECT_FALSE(context.LogTexts().contains(QStringLiteral("queue https://track.example/banner.png")));
  EXPECT_TRUE(context.LogTexts().contains(QStringLiteral("queue cid:produkt")));
  // Rounded image: red in the middle, the cut corner shows the white cell.
  EXPECT_EQ(image.pixel(520, 124), qRgb(200, 40, 40));
  EXPECT_TRUE(CellPictureNear(image.pixel(461, 85), qRgb(255, 255, 255), 2));
  // Price: ink near the right edge, none at the left; the strike line crosses it.
  EXPECT_TRUE(CellPictureHasInk(image, QRect(150, 194, 66, 18)));
  EXPECT_FALSE(CellPictureHasInk(image, QRect(24, 194, 80, 40)));
  // Same-colour border: the green fill reaches the rounded edge without a darker stroke.
  EXPECT_TRUE(CellPictureNear(image.pixel(320, 191), qRgb(0x2E, 0x8B, 0x57), 3));
}
