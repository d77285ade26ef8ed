// Text, rule and container paint items as recorded canvas operations and draw-context calls
// under the fake measurer (0.5 x size per character): hidden items, the paint order of shadow,
// background, background image, border, clip and text, the radius cut, blocked remote
// backgrounds, the text indent, tokens through the token painter, and the scene probes.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <limits>
#include <memory>

#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.TextDraw.h"
#include "html/scene/kivHtml.TokenDraw.h"
#include "html/text/kivHtml.TextMeasure.h"
#include "text_draw_test_util.h"
#include "token_draw_test_util.h"

using namespace kivHtml;
using kivTextDrawTest::TextDrawRectText;
using kivTextDrawTest::TTextItemContext;
using kivTextTest::TAvailabilityGuard;
using kivTextTest::TFontMachine;
using kivTextTest::TMeasurerGuard;
using kivTokenDrawTest::TEmojiDrawerGuard;
using kivTokenDrawTest::TokenDrawTextToken;

namespace {

// Each test gets a new fixture object, so canvas, log and bitmaps start out fresh for it. Inside a
// test they are shared, which is why the table loops clear them before each case.
class HtmlTextDraw : public ::testing::Test {
protected:
  TMeasurerGuard FMeasurer{std::make_shared<THtmlFakeTextMeasurer>()};
  TAvailabilityGuard FAvailability{TFontMachine(kivTextTest::WindowsFamilies()).Function()};
  TEmojiDrawerGuard FEmoji{nullptr};
  THtmlRecordingCanvas FCanvas;
  TTextItemContext FContext;
  // The context has to know the canvas before the first paint, because Sequence() returns canvas
  // operations and context calls as one interleaved list.
  void SetUp() override { FContext.Recording = &FCanvas; }
};

// The tests recognise a bitmap by its size in the log ("40x20"), not by its colour.
QImage TextDrawSolid(int AWidth, int AHeight, QColor AColor)
{
  QImage image(AWidth, AHeight, QImage::Format_ARGB32);
  image.fill(AColor);
  return image;
}

// A plain-text item with everything a box can have.
THtmlPaintItem TextDrawFullItem()
{
  THtmlPaintItem item;
  item.Kind = THtmlPaintItemKind::mpiText;
  item.Rect = {10, 10, 110, 50};
  item.CornerRadius = 30;
  item.HasShadow = true;
  item.FillColor = 0xFFFFEEDDu;
  item.BackgroundImageKey = QStringLiteral("cid:bg");
  item.StrokeThickness = 2;
  item.StrokeColor = 0xFF0000FFu;
  // Adds a clip of its own ahead of the text, apart from the one that surrounds the background
  // image.
  item.OverflowHidden = true;
  item.Text = QStringLiteral("Hallo");
  item.FontSize = 10;
  item.FontFamily = QStringLiteral("Arial");
  item.FontColor = 0xFF102030u;
  item.StrikeThrough = true;
  return item;
}

// Matches only at the start of a line and keeps the order, while QStringList::filter would also
// find the word inside a drawn text or a key.
QStringList TextDrawLinesStarting(const QStringList &ALines, const QString &APrefix)
{
  QStringList found;
  for (const QString &line : ALines)
    if (line.startsWith(APrefix))
      found << line;
  return found;
}

} // namespace

TEST_F(HtmlTextDraw, ItemPaintsShadowBackgroundImageBorderClipAndTextInOrder)
{
  FContext.Bitmaps.insert(QStringLiteral("cid:bg"), TextDrawSolid(40, 20, Qt::green));
  PaintTextItem(&FContext, &FCanvas, TextDrawFullItem());
  // The numbers follow from the 100 x 40 box at 10,10. The 40 x 20 bitmap in its own size gives
  // the base 10 10 50 30, and the strike line lies at 10 + 0.55 * 40 = 32. The overflow clip must
  // come after the border: a stroke 2 wide centred on the outline reaches 1 outside the box, and
  // an earlier clip would cut that half off.
  const QStringList seq = FContext.Sequence();
  // Radius 30 in a box 40 high is cut to 20; the text is filled into the whole box and struck
  // through at 55 % of its height.
  const QStringList expected = {
      "shadow 10 10 110 50 r=20",
      "fillRect 10 10 110 50 r=20,20 solid #ffffeedd",
      "cached? cid:bg",
      "fit 40x20 in 10 10 110 50 size=0 00 0,0 0,0 pos=0,0 0000 0,0 0,0",
      "background 40x20 clip 10 10 110 50 base 10 10 50 30 repeat=0",
      "clip 10 10 110 50",
      "image 40x20 0 0 40 20 -> 10 10 50 30",
      "strokeRect 10 10 110 50 r=20,20 #ff0000ff w=2 solid", // centred on the outline
      "clip 10 10 110 50",
      "text \"Hallo\" 10 10 110 50 leading top auto solid #ff102030 10px styles=0 family=\"Arial\"",
      "line 10,32 110,32 #ff102030 w=1 solid",
  };
  // Compared as one joined string, so a failure shows the whole sequence and a moved step stands
  // out.
  EXPECT_EQ(seq.join('\n').toStdString(), expected.join('\n').toStdString());
  // Everything the item changed on the canvas is taken back.
  EXPECT_EQ(FCanvas.Ops().first().Kind, THtmlCanvasOpKind::hcoSave);
  EXPECT_EQ(FCanvas.Ops().last().Kind, THtmlCanvasOpKind::hcoRestore);
  EXPECT_TRUE(FCanvas.AllFinite());
}

TEST_F(HtmlTextDraw, NothingWithoutContextForHiddenItemsOrRectanglesThatAreNotFinite)
{
  // NaN makes every ordered comparison false, so a plain test such as right <= left lets it
  // through, and an infinite edge passes as a very wide box. Both therefore get a case.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct TCase {
    const char *Name;
    bool WithContext;
    bool Hidden;
    TRectF Rect;
  } cases[] = {
      {"no context", false, false, {10, 10, 110, 50}},
      {"hidden", true, true, {10, 10, 110, 50}},
      {"NaN rectangle", true, false, {nan, 10, 110, 50}},
      {"infinite rectangle", true, false, {10, 10, inf, 50}},
  };
  // With the bitmap present, an item that slipped past the early exit would go all the way to a
  // drawn background and show up in the log.
  FContext.Bitmaps.insert(QStringLiteral("cid:bg"), TextDrawSolid(40, 20, Qt::green));
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    THtmlPaintItem item = TextDrawFullItem();
    item.VisibilityHidden = c.Hidden;
    item.Rect = c.Rect;
    // With a token list added, the item has both kinds of text, and neither may be drawn. The
    // rectangle fits the fake measurer: 5 characters x 0.5 x 10 = 25, from 10 to 35.
    item.TextTokens = {TokenDrawTextToken("Hallo", {10, 10, 35, 22}, 10)};
    FCanvas.Clear();
    FContext.Log.clear();
    PaintTextItem(c.WithContext ? &FContext : nullptr, &FCanvas, item);
    EXPECT_TRUE(FCanvas.Ops().isEmpty());
    EXPECT_TRUE(FContext.Log.empty()); // no shadow, no bitmap asked, nothing queued
  }
  // A missing canvas must also stop the item before the context is called. The log is the only
  // witness here, since no canvas takes part.
  PaintTextItem(&FContext, nullptr, TextDrawFullItem());
  EXPECT_TRUE(FContext.Log.empty());
}

// The limit is min(width, height) / 2: 20 for 100 x 40 and 5 for 10 x 40. A radius of 5 in the
// larger box is below it and stays. Negative and non-finite radii give 0, so infinity means square
// corners and not the limit of 20.
TEST_F(HtmlTextDraw, CornerRadiusIsCutToHalfTheSmallerSide)
{
  struct TCase {
    TRectF Rect;
    float Radius;
    float Expected;
  } cases[] = {
      {{0, 0, 100, 40}, 30, 20},
      {{0, 0, 100, 40}, 5, 5},
      {{0, 0, 10, 40}, 30, 5},
      {{0, 0, 100, 40}, -3, 0},
      {{0, 0, 100, 40}, std::numeric_limits<float>::quiet_NaN(), 0},
      {{0, 0, 100, 40}, std::numeric_limits<float>::infinity(), 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Radius);
    EXPECT_FLOAT_EQ(HtmlBoxCornerRadius(c.Rect, c.Radius), c.Expected);
    THtmlPaintItem item;
    item.Rect = c.Rect;
    item.CornerRadius = c.Radius;
    // An opaque fill makes the painter record a fillRect, the operation from which the radius is
    // read back.
    item.FillColor = 0xFF808080u;
    FCanvas.Clear();
    PaintTextItem(&FContext, &FCanvas, item);
    const auto fills = TextDrawLinesStarting(FCanvas.Lines(true), "fillRect");
    ASSERT_EQ(fills.size(), 1);
    // The function's result and the painted radius are checked separately, as the painter has to
    // apply the cut itself. The spaces around the pattern keep a short number from matching the
    // start of a longer one.
    EXPECT_TRUE(fills[0].contains(QStringLiteral(" r=%1,%1 ").arg(c.Expected))) << fills[0].toStdString();
  }
}

// The log shows how far a background got. A cache hit leads to the fit and then the tiling, three
// entries in all; a miss only queues the key, two entries; a blocked or blank key leaves no trace.
TEST_F(HtmlTextDraw, BackgroundImagesAndRemoteOnesWhileBlocked)
{
  const QString remote = QStringLiteral("https://tracker.example/bg.png");
  const QString local = QStringLiteral("cid:bg");
  struct TCase {
    const char *Name;
    QString Key;
    bool Cached;
    bool AllowRemote;
    QStringList Log;
  } cases[] = {
      {"local, cached", local, true, false,
       {"cached? cid:bg", "fit 40x20 in 0 0 100 40 size=0 00 0,0 0,0 pos=0,0 0000 0,0 0,0",
        "background 40x20 clip 0 0 100 40 base 0 0 40 20 repeat=0"}},
      {"local, not cached", local, false, false, {"cached? cid:bg", "queue cid:bg"}},
      // A tracking pixel as background stays unloaded: not even taken from the cache.
      {"remote, blocked, cached", remote, true, false, {}},
      {"remote, blocked, not cached", remote, false, false, {}},
      {"remote, allowed, not cached", remote, false, true, {"cached? " + remote, "queue " + remote}},
      {"blank key", QStringLiteral(" \t "), true, true, {}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // Bitmaps of the previous case would turn a "not cached" case into a hit.
    FContext.Bitmaps.clear();
    if (c.Cached)
      FContext.Bitmaps.insert(c.Key, TextDrawSolid(40, 20, Qt::green));
    FContext.Remote = c.AllowRemote;
    FContext.Log.clear();
    FCanvas.Clear();
    THtmlPaintItem item;
    item.Rect = {0, 0, 100, 40};
    item.BackgroundImageKey = c.Key;
    PaintTextItem(&FContext, &FCanvas, item);
    EXPECT_EQ(FContext.LogTexts(), c.Log);
    // Only the full chain of three log entries ends in a drawn image; a queued one draws nothing
    // in this pass.
    EXPECT_EQ(TextDrawLinesStarting(FCanvas.Lines(true), "image").size(), c.Log.size() == 3 ? 1 : 0);
  }

  // The size, position and repeat of the item reach the fit and the tiling in their order.
  FContext.Bitmaps.insert(local, TextDrawSolid(40, 20, Qt::green));
  FContext.Log.clear();
  THtmlPaintItem item;
  item.Rect = {0, 0, 100, 40};
  item.BackgroundImageKey = local;
  // The values differ within each pair, so swapped axes or a percentage taken for pixels would
  // change the logged text. Only some flags are set, yet values without a flag are handed on too,
  // such as the width of 10 percent.
  item.BackgroundSize = THtmlBackgroundSizeKind::mbsContain;
  item.HasBackgroundHeightPercent = true;
  item.BackgroundWidthPercent = 10;
  item.BackgroundHeightPercent = 50;
  item.BackgroundWidthPx = 7;
  item.BackgroundHeightPx = 8;
  item.BackgroundPositionX = THtmlBackgroundPositionKind::mbpRight;
  item.BackgroundPositionY = THtmlBackgroundPositionKind::mbpBottom;
  item.HasBackgroundPositionXPercent = true;
  item.HasBackgroundPositionYPx = true;
  item.BackgroundPositionXPercent = 25;
  item.BackgroundPositionYPercent = 75;
  item.BackgroundPositionXPx = 3;
  item.BackgroundPositionYPx = 4;
  item.BackgroundRepeat = THtmlBackgroundRepeatKind::mbrRepeatY;
  PaintTextItem(&FContext, &FCanvas, item);
  // The entries are read by index below, so a shorter log has to end the test here.
  ASSERT_EQ(FContext.Log.size(), 3u);
  // The groups are size kind, percent flags, percentages and pixels, then the same for the
  // position. "01" is the height flag alone; "1001" has the x percent flag first and the y pixel
  // flag last.
  EXPECT_EQ(FContext.Log[1].Text, "fit 40x20 in 0 0 100 40 size=2 01 10,50 7,8 pos=3,5 1001 25,75 3,4");
  EXPECT_TRUE(FContext.Log[2].Text.endsWith("repeat=3"));
}

// The left edge is Left + Indent, but at most Right - 12: an indent of 30 in a box 20 wide gives
// min(30, 8) = 8. A negative indent may leave the box on the left, 10 - 4 = 6, and NaN counts as
// no indent.
TEST_F(HtmlTextDraw, TextIndentKeepsTwelvePixelsBeforeTheRightEdge)
{
  struct TCase {
    TRectF Rect;
    float Indent;
    float Left;
  } cases[] = {
      {{0, 0, 20, 12}, 30, 8}, // the indent would pass the right edge
      {{0, 0, 100, 12}, 5, 5},
      {{10, 0, 100, 12}, -4, 6},
      {{10, 0, 100, 12}, 0, 10},
      {{10, 0, 100, 12}, std::numeric_limits<float>::quiet_NaN(), 10},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Indent);
    THtmlPaintItem item;
    item.Rect = c.Rect;
    item.TextIndent = c.Indent;
    item.Text = QStringLiteral("Hallo");
    item.FontSize = 10;
    item.StrikeThrough = true;
    EXPECT_FLOAT_EQ(TextItemPlainTextRect(item).Left, c.Left);
    FCanvas.Clear();
    PaintTextItem(&FContext, &FCanvas, item);
    const auto texts = FCanvas.Lines(true).filter("text ");
    ASSERT_EQ(texts.size(), 1);
    // The pattern begins at the quote that closes the text, so the four numbers compared are the
    // text rectangle. Only its left edge moves with the indent.
    EXPECT_TRUE(texts[0].contains(QStringLiteral("\" %1 %2 %3 %4 ").arg(c.Left).arg(c.Rect.Top).arg(c.Rect.Right)
                                      .arg(c.Rect.Bottom)))
        << texts[0].toStdString();
    // The strike line runs over the indented text rectangle.
    const auto lines = TextDrawLinesStarting(FCanvas.Lines(true), "line ");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("line %1,").arg(c.Left))) << lines[0].toStdString();
  }
}

TEST_F(HtmlTextDraw, ItemWithTokensDrawsThemInsteadOfItsText)
{
  THtmlPaintItem item;
  item.Rect = {0, 0, 200, 40};
  item.Text = QStringLiteral("nicht gezeichnet");
  // Set on the item and not on a token: a recorded line would mean that the plain-text path had
  // run.
  item.StrikeThrough = true;
  THtmlTextLayoutToken hallo = TokenDrawTextToken("Hallo", {0, 0, 25, 12}, 10);
  // Starts at 500, far below the visible area that ends at 40.
  THtmlTextLayoutToken hidden = TokenDrawTextToken("weg", {0, 500, 15, 512}, 10);
  THtmlTextLayoutToken pixel;
  pixel.Kind = THtmlLayoutRunKind::mlrImage;
  pixel.EditEmbed().ImageKey = QStringLiteral("https://tracker.example/p.gif");
  pixel.Rect = {30, 0, 31, 1};
  // The copy then gets its own key. The edit must not reach the first token, whose remote key is
  // still needed for the bitmap below.
  THtmlTextLayoutToken logo = pixel;
  logo.EditEmbed().ImageKey = QStringLiteral("cid:logo");
  logo.Rect = {40, 0, 60, 20};
  item.TextTokens = {hallo, hidden, pixel, logo};
  FContext.Visible = {0, 0, 200, 40};
  // The blocked picture is put in the cache on purpose. Its absence from the canvas then comes
  // from the block and not from a cache miss.
  FContext.Bitmaps.insert(pixel.Embed().ImageKey, TextDrawSolid(1, 1, Qt::red));
  PaintTextItem(&FContext, &FCanvas, item);
  const QStringList draws = FCanvas.Lines(true);
  EXPECT_EQ(draws.filter("\"Hallo\"").size(), 1);
  EXPECT_TRUE(draws.filter("weg").isEmpty());           // outside the visible area
  EXPECT_TRUE(draws.filter("nicht gezeichnet").isEmpty()); // the plain text is not drawn
  EXPECT_TRUE(TextDrawLinesStarting(draws, "line ").isEmpty());
  EXPECT_TRUE(TextDrawLinesStarting(draws, "image").isEmpty());
  // The blocked remote pixel is neither taken from the cache nor queued; the logo is queued.
  EXPECT_EQ(FContext.LogTexts(), QStringList({"cached? cid:logo", "queue cid:logo"}));
}

TEST_F(HtmlTextDraw, ProbeTextVisibility)
{
  // Spaces, no-break spaces, line breaks, tabs and control characters do not count as visible, but
  // a single other character among them is enough.
  struct TCase {
    QString Text;
    bool Visible;
  } cases[] = {
      {"", false},
      {"   ", false},
      {QString::fromUtf16(u"\u00A0\u00A0"), false},
      {"\r\n\t\r", false},
      {QString::fromUtf16(u"\u00A0x\u00A0"), true},
      {"a", true},
      {"\x01\x02", false},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(HasVisibleProbeText(c.Text), c.Visible) << c.Text.toStdString();
}

TEST_F(HtmlTextDraw, TextAndImageProbes)
{
  THtmlSceneProbes probes;
  const QString nbsp = QString::fromUtf16(u"\u00A0\u00A0\u00A0");
  // The link does not help: text without a visible character gives no probe.
  AppendTextSceneProbe(probes, nbsp, "https://a.example", {0, 0, 50, 12});
  AppendTextSceneProbe(probes, "x", "", {0, 0, 0.2f, 0.2f}); // area 0.04
  AppendTextSceneProbe(probes, "x", "", {0, 0, 50, std::numeric_limits<float>::quiet_NaN()});
  // The sides are -50 and -12, whose product of 600 would pass a test of the area alone.
  AppendTextSceneProbe(probes, "x", "", {50, 12, 0, 0}); // both sides negative
  EXPECT_TRUE(probes.isEmpty());
  const QString text = QString::fromUtf16(u" Preis\u00A0 ");
  AppendTextSceneProbe(probes, text, "https://a.example", {0, 0, 0.5f, 0.2f}); // area 0.1
  ASSERT_EQ(probes.size(), 1);
  // Blanks matter only for the decision whether there is a probe; the stored text keeps its
  // leading space and its no-break space.
  EXPECT_EQ(probes[0].Text, text); // unchanged
  EXPECT_EQ(probes[0].Url, "https://a.example");
  EXPECT_EQ(TextDrawRectText(probes[0].Rect), "0 0 0.5 0.2");
  EXPECT_TRUE(probes[0].ImageKey.isEmpty());

  THtmlSceneProbes images;
  // The strings are alt text, caption, image key and link, in that order. When all four are empty
  // or blank there is no probe, however large the rectangle.
  AppendImageSceneProbe(images, "", "", "", "", {0, 0, 50, 50});
  AppendImageSceneProbe(images, " ", "\t", "", " ", {0, 0, 50, 50});
  // Has an alt text and a key, but the area of 0.01 is too small.
  AppendImageSceneProbe(images, "Logo", "", "cid:logo", "", {0, 0, 0.1f, 0.1f});
  EXPECT_TRUE(images.isEmpty());
  // The image key alone is enough for a probe.
  AppendImageSceneProbe(images, "", "", "cid:logo", "", {0, 0, 50, 50});
  AppendImageSceneProbe(images, "Logo", "Bild 1", "cid:logo", "https://a.example", {1, 2, 3, 4});
  ASSERT_EQ(images.size(), 2);
  EXPECT_EQ(images[0].ImageKey, "cid:logo");
  EXPECT_TRUE(images[0].Text.isEmpty());
  EXPECT_EQ(images[1].ImageAlt, "Logo");
  EXPECT_EQ(images[1].ImageCaption, "Bild 1");
  EXPECT_EQ(images[1].Url, "https://a.example");
  EXPECT_EQ(TextDrawRectText(images[1].Rect), "1 2 3 4");
}

TEST_F(HtmlTextDraw, ItemProbesFromPlainTextOrMergedTokens)
{
  THtmlPaintItem plain;
  plain.Rect = {0, 0, 100, 20};
  plain.Text = QStringLiteral("Hallo Welt");
  plain.Url = QStringLiteral("https://a.example");
  THtmlSceneProbes texts, images;
  CollectPaintItemSceneProbes(plain, texts, images);
  ASSERT_EQ(texts.size(), 1);
  EXPECT_EQ(texts[0].Text, "Hallo Welt");
  EXPECT_EQ(texts[0].Url, "https://a.example");
  EXPECT_TRUE(images.isEmpty());

  // Two neighbouring tokens of one text node merge into one probe; the image gives an image probe
  // with its alt text and link, but no caption; a token of spaces gives none.
  THtmlPaintItem item = plain;
  // The widths follow the fake measurer at 5 per character: "Hallo " takes 0 to 30 and "Welt" 30
  // to 50, so the two rectangles touch.
  THtmlTextLayoutToken a = TokenDrawTextToken("Hallo ", {0, 0, 30, 12}, 10);
  THtmlTextLayoutToken b = TokenDrawTextToken("Welt", {30, 0, 50, 12}, 10);
  // Both tokens share node, link and shaping signature, and the second starts at source offset 6,
  // where the 6 characters of the first end. Together this presents them as one continuous piece
  // of text.
  for (THtmlTextLayoutToken *t : {&a, &b}) {
    t->SourceNodeId = 7;
    t->EditStyle().LinkHref = QStringLiteral("https://b.example");
    t->ShapingRunSignature = QStringLiteral("sig");
  }
  a.SourceTextLength = 6;
  b.SourceTextOffset = 6;
  b.SourceTextLength = 4;
  THtmlTextLayoutToken image;
  image.Kind = THtmlLayoutRunKind::mlrImage;
  image.EditEmbed().ImageKey = QStringLiteral("cid:logo");
  image.EditEmbed().ImageAlt = QStringLiteral("Logo");
  image.EditStyle().LinkHref = QStringLiteral("https://c.example");
  image.Rect = {60, 0, 80, 20};
  THtmlTextLayoutToken spaces = TokenDrawTextToken(QString::fromUtf16(u"\u00A0 "), {80, 0, 90, 12}, 10);
  item.TextTokens = {a, b, image, spaces};
  // The list still holds the probe of the plain item, which would spoil the count.
  texts.clear();
  CollectPaintItemSceneProbes(item, texts, images);
  ASSERT_EQ(texts.size(), 1);
  EXPECT_EQ(texts[0].Text, "Hallo Welt");
  // The link of the tokens wins over the item's own, which was copied from the plain item.
  EXPECT_EQ(texts[0].Url, "https://b.example");
  // The merged probe covers both tokens: 0 to 30 and 30 to 50 become 0 to 50.
  EXPECT_EQ(TextDrawRectText(texts[0].Rect), "0 0 50 12");
  ASSERT_EQ(images.size(), 1);
  EXPECT_EQ(images[0].ImageAlt, "Logo");
  EXPECT_TRUE(images[0].ImageCaption.isEmpty());
  EXPECT_EQ(images[0].ImageKey, "cid:logo");
  EXPECT_EQ(images[0].Url, "https://c.example");
}
