// Table row chrome as recorded canvas operations and draw-context calls: the radius and shadow
// of card-like rows, colour 0 against an alpha-0 colour, the order of shadow, fill, image and
// border, blocked remote backgrounds, and a table-spanning background image fitted once over its
// rows, each row showing its own slice (also painted on the Qt canvas and written as a picture).
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <limits>

#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.RowChrome.h"
#include "text_draw_test_util.h"

using namespace kivHtml;
using kivTextDrawTest::TextDrawRectText;
using kivTextDrawTest::TRowPaintContext;

namespace {

class HtmlRowChrome : public ::testing::Test {
protected:
  THtmlRecordingCanvas FCanvas;
  TRowPaintContext FContext;
  void SetUp() override { FContext.Recording = &FCanvas; }
  QStringList Paint(const TRectF &ARowRect, const THtmlPaintTableRow &ARow, const TRectF &ALayerRect = TRectF())
  {
    FCanvas.Clear();
    FContext.Log.clear();
    PaintTableRowChrome(&FContext, &FCanvas, ARowRect, ARow, ALayerRect);
    return FContext.Sequence();
  }
};

THtmlPaintTableRow RowChromeRow(THtmlLayoutSectionKind ASection, bool APresentation = false)
{
  THtmlPaintTableRow row;
  row.SectionKind = ASection;
  row.TableIsPresentation = APresentation;
  return row;
}

// A vertical ramp: red grows with y, so a pixel tells the row it came from.
QImage RowChromeRamp(int AWidth, int AHeight)
{
  QImage image(AWidth, AHeight, QImage::Format_ARGB32);
  for (int y = 0; y < AHeight; ++y)
    for (int x = 0; x < AWidth; ++x)
      image.setPixel(x, y, qRgb(y * 255 / std::max(AHeight - 1, 1), 40, 200 - x % 50));
  return image;
}

} // namespace

TEST_F(HtmlRowChrome, CardLikeRowsGetRadiusFourAndAShadow)
{
  using S = THtmlLayoutSectionKind;
  struct TCase {
    const char *Name;
    THtmlPaintTableRow Row;
    float Radius;
    bool Shadow;
  } cases[] = {
      {"card", RowChromeRow(S::mlsCard), 4, true},
      {"call to action", RowChromeRow(S::mlsCta), 4, true},
      {"speaker", RowChromeRow(S::mlsSpeaker), 4, true},
      {"card in a presentation table", RowChromeRow(S::mlsCard, true), 0, false},
      {"hero", RowChromeRow(S::mlsHero), 0, false},
      {"none", RowChromeRow(S::mlsNone), 0, false},
  };
  for (TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_FLOAT_EQ(PaintTableRowCornerRadius(c.Row), c.Radius);
    EXPECT_EQ(PaintTableRowHasShadow(c.Row), c.Shadow);
    // No radius, shadow flag or colour of its own: a card row gets only the shadow, no fill.
    const QStringList seq = Paint({0, 0, 200, 40}, c.Row);
    EXPECT_EQ(seq, c.Shadow ? QStringList({"shadow 0 0 200 40 r=4"}) : QStringList());
    // A radius or shadow of its own is kept, also in a presentation table.
    c.Row.BorderRadius = 7;
    c.Row.HasShadow = true;
    c.Row.TableIsPresentation = true;
    EXPECT_FLOAT_EQ(PaintTableRowCornerRadius(c.Row), 7);
    EXPECT_TRUE(PaintTableRowHasShadow(c.Row));
  }
}

TEST_F(HtmlRowChrome, RadiusIsCutToHalfTheRowHeight)
{
  THtmlPaintTableRow row;
  row.BorderRadius = 10;
  row.BackgroundColor = 0xFFEEEEEEu;
  row.BorderWidth = 1;
  row.BorderColor = 0xFF333333u;
  const QStringList seq = Paint({0, 0, 200, 6}, row);
  EXPECT_EQ(seq, QStringList({"fillRect 0 0 200 6 r=3,3 solid #ffeeeeee", "strokeRect 0 0 200 6 r=3,3 #ff333333 w=1 solid"}));
}

TEST_F(HtmlRowChrome, ColourZeroIsNotFilledButAlphaZeroWithColourBitsIs)
{
  THtmlPaintTableRow row;
  EXPECT_TRUE(Paint({0, 0, 100, 20}, row).isEmpty());
  row.BackgroundColor = 0x00FF0000u;
  EXPECT_EQ(Paint({0, 0, 100, 20}, row), QStringList({"fillRect 0 0 100 20 r=0,0 solid #00ff0000"}));
}

TEST_F(HtmlRowChrome, ShadowFillImageAndBorderInOrder)
{
  THtmlPaintTableRow row = RowChromeRow(THtmlLayoutSectionKind::mlsCard);
  row.BackgroundColor = 0xFFFFFFFFu;
  row.BackgroundImageKey = QStringLiteral("cid:band");
  row.BackgroundRepeat = THtmlBackgroundRepeatKind::mbrRepeatX;
  row.BackgroundSize = THtmlBackgroundSizeKind::mbsCover;
  row.BorderWidth = 2;
  row.BorderColor = 0xFF0000FFu;
  FContext.Bitmaps.insert(row.BackgroundImageKey, RowChromeRamp(30, 10));
  const QStringList seq = Paint({0, 0, 200, 40}, row);
  const QStringList expected = {
      "shadow 0 0 200 40 r=4",
      "fillRect 0 0 200 40 r=4,4 solid #ffffffff",
      "cached? cid:band",
      "fit 30x10 in 0 0 200 40 size=1 00 0,0 0,0 pos=0,0 0000 0,0 0,0",
      "background 30x10 clip 0 0 200 40 base 0 0 30 10 repeat=2",
      "clip 0 0 200 40",
      "image 30x10 0 0 30 10 -> 0 0 30 10",
      "strokeRect 0 0 200 40 r=4,4 #ff0000ff w=2 solid",
  };
  EXPECT_EQ(seq.join('\n').toStdString(), expected.join('\n').toStdString());
}

TEST_F(HtmlRowChrome, RemoteBackgroundsWhileBlockedAndImagesStillLoading)
{
  THtmlPaintTableRow row;
  row.BackgroundImageKey = QStringLiteral("http://tracker.example/row.gif");
  FContext.Bitmaps.insert(row.BackgroundImageKey, RowChromeRamp(10, 10));
  EXPECT_TRUE(Paint({0, 0, 100, 20}, row).isEmpty()); // not asked, not drawn, not queued
  FContext.Remote = true;
  EXPECT_EQ(Paint({0, 0, 100, 20}, row).size(), 5);
  FContext.Bitmaps.clear();
  EXPECT_EQ(Paint({0, 0, 100, 20}, row),
            QStringList({"cached? http://tracker.example/row.gif", "queue http://tracker.example/row.gif"}));
}

TEST_F(HtmlRowChrome, NothingWithoutContextOrForRowRectanglesThatAreNotFinite)
{
  THtmlPaintTableRow row = RowChromeRow(THtmlLayoutSectionKind::mlsCard);
  row.BackgroundColor = 0xFF00FF00u;
  row.BorderWidth = 1;
  PaintTableRowChrome(nullptr, &FCanvas, {0, 0, 100, 20}, row, {});
  PaintTableRowChrome(&FContext, nullptr, {0, 0, 100, 20}, row, {});
  EXPECT_TRUE(FCanvas.Ops().isEmpty());
  EXPECT_TRUE(FContext.Log.empty());
  EXPECT_TRUE(Paint({0, std::numeric_limits<float>::quiet_NaN(), 100, 20}, row).isEmpty());
  EXPECT_TRUE(Paint({0, 0, std::numeric_limits<float>::infinity(), 20}, row).isEmpty());
  // A border width that is not finite draws no border.
  row.BorderWidth = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(Paint({0, 0, 100, 20}, row).filter("strokeRect").isEmpty());
}

TEST_F(HtmlRowChrome, TableSpanningBackgroundIsFittedOnceAndEachRowShowsItsSlice)
{
  THtmlPaintTableRows rows(4);
  const THtmlRectFList rects = {{0, 0, 200, 40}, {0, 40, 200, 80}, {0, 80, 200, 120}, {0, 120, 200, 160}};
  for (int i = 0; i < 3; ++i) {
    rows[i].BackgroundLayerSpansTable = true;
    rows[i].BackgroundImageKey = i == 1 ? QStringLiteral("CID:Ramp") : QStringLiteral("cid:ramp");
  }
  rows[3].BackgroundImageKey = QStringLiteral("cid:ramp"); // same key, its own layer
  EXPECT_EQ(TextDrawRectText(TableRowBackgroundLayerRect(rows, rects, 0)), "0 0 200 120");
  EXPECT_EQ(TextDrawRectText(TableRowBackgroundLayerRect(rows, rects, 1)), "0 0 200 120"); // case ignored
  EXPECT_EQ(TextDrawRectText(TableRowBackgroundLayerRect(rows, rects, 3)), "0 120 200 160");
  EXPECT_EQ(TextDrawRectText(TableRowBackgroundLayerRect(rows, rects, 4)), "0 0 0 0");
  // A row without a key, or with a blank one, keeps its own rectangle.
  THtmlPaintTableRows blank = rows;
  blank[0].BackgroundImageKey = QStringLiteral("  ");
  EXPECT_EQ(TextDrawRectText(TableRowBackgroundLayerRect(blank, rects, 0)), "0 0 200 40");

  // Each row fits the image over the union and clips to itself.
  FContext.Bitmaps.insert(QStringLiteral("cid:ramp"), RowChromeRamp(200, 120));
  FContext.Bitmaps.insert(QStringLiteral("CID:Ramp"), RowChromeRamp(200, 120));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const QStringList seq = Paint(rects[i], rows[i], TableRowBackgroundLayerRect(rows, rects, i));
    ASSERT_EQ(seq.size(), 5);
    EXPECT_TRUE(seq[1].startsWith("fit 200x120 in 0 0 200 120 ")) << seq[1].toStdString();
    EXPECT_EQ(seq[2], QStringLiteral("background 200x120 clip %1 base 0 0 200 120 repeat=0").arg(TextDrawRectText(rects[i])));
  }
  // An empty layer stands for the row itself.
  EXPECT_TRUE(Paint(rects[1], rows[1], {0, 0, 0, 0})[1].startsWith("fit 200x120 in 0 40 200 80 "));

  // On the Qt canvas the three rows together show the ramp once, unbroken.
  const QImage ramp = RowChromeRamp(200, 120);
  QImage image(220, 140, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.translate(10, 10);
    THtmlQtCanvas canvas(painter);
    TRowPaintContext context;
    context.Bitmaps.insert(QStringLiteral("cid:ramp"), ramp);
    context.Bitmaps.insert(QStringLiteral("CID:Ramp"), ramp);
    for (int i = 0; i < 3; ++i) {
      canvas.Save();
      PaintTableRowChrome(&context, &canvas, rects[i], rows[i], TableRowBackgroundLayerRect(rows, rects, i));
      canvas.Restore();
    }
  }
  const QString dir = QString::fromUtf8(KIV_HTML_SCENE_ARTEFACTS_DIR);
  QDir().mkpath(dir);
  EXPECT_TRUE(image.save(QDir(dir).filePath(QStringLiteral("row-chrome-spanning-background.png"))));
  for (const int y : {5, 35, 45, 60, 79, 81, 115})
    for (const int x : {3, 100, 197}) {
      const QRgb got = image.pixel(10 + x, 10 + y);
      const QRgb want = ramp.pixel(x, y);
      EXPECT_LE(std::abs(qRed(got) - qRed(want)) + std::abs(qGreen(got) - qGreen(want)) +
                    std::abs(qBlue(got) - qBlue(want)),
                3)
          << "at " << x << "," << y;
    }
}
