// Text token drawing as recorded canvas operations under the fake measurer (0.5 x size per
// character, lines 1.2 x size high): letter-spaced clusters, the strike line of an rtl token,
// emoji boxes and their text fallback, the visual run order, the draw rectangle, the token merge,
// inline images with remote ones held back, rounded bitmaps, tab leaders and the cell layout.
#include <gtest/gtest.h>

#include <QColor>
#include <QCryptographicHash>
#include <QImage>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.TokenDraw.h"
#include "html/text/kivHtml.TextMetrics.h"
#include "token_draw_test_util.h"

using namespace kivHtml;
using kivTextTest::TAvailabilityGuard;
using kivTextTest::TFontMachine;
using kivTextTest::TMeasurerGuard;
using kivTokenDrawTest::TEmojiDrawerGuard;
using kivTokenDrawTest::TokenDrawTextToken;
using kivTokenDrawTest::TTokenDrawContext;

namespace {

// The fake measurer and a machine with the Windows families, for every test of this file.
class HtmlTokenDraw : public ::testing::Test {
protected:
  TMeasurerGuard FMeasurer{std::make_shared<THtmlFakeTextMeasurer>()};
  TAvailabilityGuard FAvailability{TFontMachine(kivTextTest::WindowsFamilies()).Function()};
  TEmojiDrawerGuard FEmoji{nullptr};
};

QList<THtmlCanvasOp> TokenDrawOpsOf(const THtmlRecordingCanvas &ACanvas, THtmlCanvasOpKind AKind)
{
  QList<THtmlCanvasOp> ops;
  for (const THtmlCanvasOp &op : ACanvas.Ops())
    if (op.Kind == AKind)
      ops << op;
  return ops;
}

QString TokenDrawRectText(const TRectF &R)
{
  return QStringLiteral("%1 %2 %3 %4").arg(R.Left).arg(R.Top).arg(R.Right).arg(R.Bottom);
}

} // namespace

TEST_F(HtmlTokenDraw, LetterSpacingDrawsClusterByCluster)
{
  // Size 10: a character advances 5; a letter spacing of 1 adds 1 between clusters.
  THtmlTextLayoutToken token = TokenDrawTextToken("ab", {10, 0, 50, 12}, 10);
  THtmlRecordingCanvas plain;
  DrawTextToken(&plain, token);
  const auto plainTexts = TokenDrawOpsOf(plain, THtmlCanvasOpKind::hcoFillText);
  ASSERT_EQ(plainTexts.size(), 1);
  EXPECT_EQ(plainTexts[0].Text, "ab");
  EXPECT_EQ(TokenDrawRectText(plainTexts[0].Rect), "10 0 50 12");
  EXPECT_EQ(plainTexts[0].Align, THtmlCanvasTextAlign::hctaLeading);
  EXPECT_EQ(plainTexts[0].Fill.Color, 0xFF102030u);
  EXPECT_EQ(plainTexts[0].Font.Size, 10);

  token.EditStyle().LetterSpacing = 1;
  THtmlRecordingCanvas spaced;
  DrawTextToken(&spaced, token);
  const auto texts = TokenDrawOpsOf(spaced, THtmlCanvasOpKind::hcoFillText);
  ASSERT_EQ(texts.size(), 2);
  EXPECT_EQ(texts[0].Text, "a");
  EXPECT_EQ(texts[1].Text, "b");
  std::vector<float> advances;
  MeasureTextPrefixWidths(nullptr, "ab", 0, advances, 1, 1, "Arial", 10);
  ASSERT_EQ(advances.size(), 2u);
  // Each cluster's rectangle is 2 px wider than its advance and starts where the previous advance ended.
  EXPECT_EQ(TokenDrawRectText(texts[0].Rect), TokenDrawRectText({10, 0, 10 + advances[0] + 2, 12}));
  EXPECT_EQ(TokenDrawRectText(texts[1].Rect),
            TokenDrawRectText({10 + advances[0], 0, 10 + advances[1] + 2, 12}));
  EXPECT_FLOAT_EQ(advances[0], 5);
  EXPECT_FLOAT_EQ(advances[1], 11);

  // Right to left: the last cluster comes first, from the right edge.
  token.TextDirection = THtmlTextDirectionKind::mtdRtl;
  token.EditStyle().ShapingRunCount = 1;
  token.EditStyle().NeedsComplexShaping = false;
  THtmlRecordingCanvas rtl;
  DrawTextToken(&rtl, token);
  const auto rtlTexts = TokenDrawOpsOf(rtl, THtmlCanvasOpKind::hcoFillText);
  ASSERT_EQ(rtlTexts.size(), 2);
  EXPECT_EQ(rtlTexts[0].Text, "b");
  EXPECT_EQ(rtlTexts[0].Rect.Right, 50);
  EXPECT_EQ(rtlTexts[0].Align, THtmlCanvasTextAlign::hctaTrailing);
  EXPECT_EQ(rtlTexts[1].Text, "a");
  EXPECT_EQ(rtlTexts[1].Rect.Right, 50 - (advances[1] - advances[0]));
}

TEST_F(HtmlTokenDraw, ClusterCountDifferingFromTheAdvancesFillsTheRunWhole)
{
  // An ignorable mark is a cluster of the text but is not measured: the counts differ, and the
  // run is drawn as one string instead of being lost.
  const QString text = QString::fromUtf16(u"a\u200Eb");
  THtmlRecordingCanvas canvas;
  DrawTextRun(&canvas, {0, 0, 40, 12}, text, THtmlTextDirectionKind::mtdLtr, true, 0xFF000000u, 2, "Arial", 0, 10);
  const auto texts = TokenDrawOpsOf(canvas, THtmlCanvasOpKind::hcoFillText);
  ASSERT_EQ(texts.size(), 1);
  EXPECT_EQ(texts[0].Text, text);
  const auto lines = TokenDrawOpsOf(canvas, THtmlCanvasOpKind::hcoDrawLine);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0].From, QPointF(0, 12 * 0.55f));
  EXPECT_EQ(lines[0].To, QPointF(40, 12 * 0.55f));
}

TEST_F(HtmlTokenDraw, StrikeLineOfAnRtlTokenSpansItsRuns)
{
  // Latin then Hebrew in logical order in a right-to-left token: the Latin run comes first from
  // the right edge, the Hebrew run left of it (visually "<hebrew> abc" from the left).
  const QString text = QString::fromUtf16(u"abc\u05D0\u05D1");
  THtmlTextLayoutToken token = TokenDrawTextToken(text, {0, 0, 100, 12}, 10, THtmlTextDirectionKind::mtdRtl);
  token.EditStyle().StrikeThrough = true;
  ASSERT_EQ(token.Style().ShapingRunCount, 2);
  THtmlRecordingCanvas canvas;
  DrawTextToken(&canvas, token);
  const auto texts = TokenDrawOpsOf(canvas, THtmlCanvasOpKind::hcoFillText);
  ASSERT_EQ(texts.size(), 2);
  EXPECT_EQ(texts[0].Text, "abc");
  EXPECT_EQ(TokenDrawRectText(texts[0].Rect), "83 0 100 12"); // 3 x 5 wide plus 2 px of slack
  EXPECT_EQ(texts[0].Direction, THtmlTextDirectionKind::mtdLtr);
  EXPECT_EQ(texts[1].Text, QString::fromUtf16(u"\u05D0\u05D1"));
  EXPECT_EQ(TokenDrawRectText(texts[1].Rect), "71 0 83 12");
  EXPECT_EQ(texts[1].Direction, THtmlTextDirectionKind::mtdRtl);
  EXPECT_EQ(texts[1].Align, THtmlCanvasTextAlign::hctaTrailing);
  const auto lines = TokenDrawOpsOf(canvas, THtmlCanvasOpKind::hcoDrawLine);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_FLOAT_EQ(lines[0].From.x(), 71);
  EXPECT_FLOAT_EQ(lines[0].To.x(), 100);
  EXPECT_FLOAT_EQ(lines[0].From.y(), 12 * 0.55f);
  EXPECT_EQ(lines[0].Stroke.Thickness, 1);
  EXPECT_EQ(lines[0].Stroke.Color, 0xFF102030u);
}

TEST_F(HtmlTokenDraw, EmojiBoxAndItsTextFallback)
{
  const QString text = QString::fromUtf16(u"a\U0001F600b");
  QList<std::pair<QString, TRectF>> drawn;
  {
    TEmojiDrawerGuard emoji([&drawn](IHtmlCanvas &, const QString &AText, const TRectF &ARect, float AOpacity) {
      EXPECT_EQ(AOpacity, 1.0f);
      drawn.append({AText, ARect});
      return true;
    });
    THtmlRecordingCanvas canvas;
    DrawTextRun(&canvas, {0, 0, 100, 20}, text, THtmlTextDirectionKind::mtdLtr, false, 0xFF000000u, 0, "Arial", 0,
                16);
    ASSERT_EQ(drawn.size(), 1);
    EXPECT_EQ(drawn[0].first, QString::fromUtf16(u"\U0001F600"));
    EXPECT_EQ(TokenDrawRectText(drawn[0].second), "8 2 24 18"); // 16 x 16, 2 px below the top
    const auto texts = TokenDrawOpsOf(canvas, THtmlCanvasOpKind::hcoFillText);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0].Text, "a");
    EXPECT_EQ(TokenDrawRectText(texts[0].Rect), "0 0 8 20");
    EXPECT_EQ(texts[1].Text, "b");
    EXPECT_EQ(TokenDrawRectText(texts[1].Rect), "24 0 32 20");
  }
  // Without the renderer the emoji is filled with the font into its text rectangle.
  THtmlRecordingCanvas canvas;
  DrawTextRun(&canvas, {0, 0, 100, 20}, text, THtmlTextDirectionKind::mtdLtr, false, 0xFF000000u, 0, "Arial", 0, 16);
  const auto texts = TokenDrawOpsOf(canvas, THtmlCanvasOpKind::hcoFillText);
  ASSERT_EQ(texts.size(), 3);
  EXPECT_EQ(texts[1].Text, QString::fromUtf16(u"\U0001F600"));
  EXPECT_EQ(TokenDrawRectText(texts[1].Rect), "8 0 24 20");
  // A text without emoji is not the emoji painter's.
  THtmlRecordingCanvas none;
  EXPECT_FALSE(DrawEmojiAwareText(&none, {0, 0, 100, 20}, "abc", THtmlTextDirectionKind::mtdLtr, 0xFF000000u, 0,
                                  "Arial", 0, 16));
  EXPECT_TRUE(none.Ops().isEmpty());
  // Right to left the runs are placed from the right edge, the last first.
  THtmlRecordingCanvas rtl;
  EXPECT_TRUE(DrawEmojiAwareText(&rtl, {0, 0, 100, 20}, text, THtmlTextDirectionKind::mtdRtl, 0xFF000000u, 0, "Arial",
                                 0, 16));
  const auto rtlTexts = TokenDrawOpsOf(rtl, THtmlCanvasOpKind::hcoFillText);
  ASSERT_EQ(rtlTexts.size(), 3);
  EXPECT_EQ(rtlTexts[0].Text, "b");
  EXPECT_EQ(TokenDrawRectText(rtlTexts[0].Rect), "92 0 100 20");
  EXPECT_EQ(rtlTexts[0].Align, THtmlCanvasTextAlign::hctaTrailing);
  EXPECT_EQ(TokenDrawRectText(rtlTexts[2].Rect), "68 0 76 20");
}

TEST_F(HtmlTokenDraw, EmojiRunOfATokenDrawsItsImage)
{
  QList<TRectF> drawn;
  TEmojiDrawerGuard emoji([&drawn](IHtmlCanvas &ACanvas, const QString &, const TRectF &ARect, float) {
    drawn << ARect;
    ACanvas.DrawImage(QImage(4, 4, QImage::Format_ARGB32), {0, 0, 4, 4}, ARect, 1.0f);
    return true;
  });
  const QString text = QString::fromUtf16(u"ok \U0001F44D");
  THtmlTextLayoutToken token = TokenDrawTextToken(text, {0, 0, 60, 19.2f}, 16);
  ASSERT_GE(token.Style().ShapingRunCount, 2);
  THtmlRecordingCanvas canvas;
  DrawTextToken(&canvas, token);
  ASSERT_EQ(drawn.size(), 1);
  // "ok " is 24 wide; the emoji run starts there with its 16 px box.
  EXPECT_FLOAT_EQ(drawn[0].Left, 24);
  EXPECT_FLOAT_EQ(drawn[0].Width(), 16);
  EXPECT_EQ(TokenDrawOpsOf(canvas, THtmlCanvasOpKind::hcoDrawImage).size(), 1);
}

TEST_F(HtmlTokenDraw, ComplexRunsAreFilledWholeAndEmojiRunsKeepTheirText)
{
  // Latin then Arabic with letter spacing 2: the Latin run goes cluster by cluster, the Arabic
  // run is filled whole at the width measured without letter spacing, trailing in its rectangle.
  const QString arabic = QString::fromUtf16(u"\u0645\u0631\u062D\u0628\u0627");
  THtmlTextLayoutToken token = TokenDrawTextToken("ab" + arabic, {0, 0, 200, 12}, 10);
  token.EditStyle().LetterSpacing = 2;
  ASSERT_TRUE(token.Style().NeedsComplexShaping);
  THtmlRecordingCanvas canvas;
  DrawTextToken(&canvas, token);
  auto texts = TokenDrawOpsOf(canvas, THtmlCanvasOpKind::hcoFillText);
  ASSERT_EQ(texts.size(), 3);
  EXPECT_EQ(texts[0].Text, "a");
  EXPECT_EQ(texts[1].Text, "b");
  EXPECT_EQ(texts[2].Text, arabic);
  // "ab" measures 5 + 2 + 5 = 12 with its spacing; the Arabic run 5 x 5 = 25 without, plus 2 px.
  EXPECT_EQ(TokenDrawRectText(texts[2].Rect), "12 0 39 12");
  EXPECT_EQ(texts[2].Align, THtmlCanvasTextAlign::hctaTrailing);
  EXPECT_EQ(texts[2].Direction, THtmlTextDirectionKind::mtdRtl);

  // A check mark is an emoji run: without the renderer its text is still drawn, nothing is lost.
  const QString check = QString::fromUtf16(u"ok \u2713");
  token = TokenDrawTextToken(check, {0, 0, 200, 12}, 10);
  ASSERT_GE(token.Style().ShapingRunCount, 2);
  canvas.Clear();
  DrawTextToken(&canvas, token);
  texts = TokenDrawOpsOf(canvas, THtmlCanvasOpKind::hcoFillText);
  QString drawn;
  for (const THtmlCanvasOp &op : texts)
    drawn += op.Text;
  EXPECT_EQ(drawn, check);
}

TEST_F(HtmlTokenDraw, VisualRunOrderTable)
{
  auto run = [](int ADirection) {
    THtmlTextShapingRun r;
    r.Text = "x";
    r.TextDirection = ADirection;
    return r;
  };
  struct TCase {
    std::vector<int> Directions;
    THtmlTextDirectionKind Base;
    std::vector<int> Order;
  };
  const THtmlTextDirectionKind ltr = THtmlTextDirectionKind::mtdLtr;
  const THtmlTextDirectionKind rtl = THtmlTextDirectionKind::mtdRtl;
  const THtmlTextDirectionKind autoDir = THtmlTextDirectionKind::mtdAuto;
  const TCase cases[] = {
      {{}, ltr, {}},
      {{1, 1, 1}, ltr, {0, 1, 2}},
      {{1, 2, 2, 1}, ltr, {0, 2, 1, 3}},
      {{2, 2, 2}, rtl, {2, 1, 0}},
      {{2, 1, 1, 2}, rtl, {3, 1, 2, 0}},
      {{1, 2}, rtl, {1, 0}},
      {{2, 1}, autoDir, {1, 0}}, // auto takes the first run's direction: rtl
      {{1, 2, 1}, autoDir, {0, 1, 2}},
      {{0, 2}, rtl, {1, 0}}, // a run without direction takes the base
  };
  for (const TCase &c : cases) {
    std::vector<THtmlTextShapingRun> runs;
    for (int d : c.Directions)
      runs.push_back(run(d));
    std::vector<int> order{99};
    VisualRunOrder(runs, c.Base, order);
    EXPECT_EQ(order, c.Order) << "case with " << c.Directions.size() << " runs, base " << int(c.Base);
  }
  EXPECT_EQ(EffectiveRunDirection(run(0), autoDir), THtmlTextDirectionKind::mtdLtr);
  EXPECT_EQ(EffectiveRunDirection(run(0), rtl), THtmlTextDirectionKind::mtdRtl);
  EXPECT_EQ(EffectiveRunDirection(run(1), rtl), THtmlTextDirectionKind::mtdLtr);
}

TEST_F(HtmlTokenDraw, DrawRectHeightAndItalicWidening)
{
  // The fake height of one line is 1.2 x size: a 30 px token of size 10 shrinks to 12 about its centre.
  THtmlTextLayoutToken token = TokenDrawTextToken("abc", {0, 10, 30, 40}, 10);
  EXPECT_EQ(TokenDrawRectText(TextTokenDrawRect(token)), "0 19 30 31");
  token.Rect = {0, 10, 30, 22.04f}; // within 0.05 of the measured height: kept
  EXPECT_EQ(TextTokenDrawRect(token), token.Rect);
  token.EditStyle().FontStyles = KHtmlFontItalic;
  token.Rect = {0, 0, 30, 12};
  EXPECT_EQ(TokenDrawRectText(TextTokenDrawRect(token)), "0 0 32 12"); // max(10 x 0.18, 2)
  token.EditStyle().FontSize = 20;
  token.Rect = {0, 0, 30, 24};
  EXPECT_FLOAT_EQ(TextTokenDrawRect(token).Right, 33.6f);
  token.TextDirection = THtmlTextDirectionKind::mtdRtl;
  EXPECT_FLOAT_EQ(TextTokenDrawRect(token).Left, -3.6f);
  EXPECT_FLOAT_EQ(TextTokenDrawRect(token).Right, 30);
  // Images, empty texts, sizes of 0 and flat rectangles stay as they are.
  THtmlTextLayoutToken image;
  image.Kind = THtmlLayoutRunKind::mlrImage;
  image.Rect = {0, 0, 10, 50};
  EXPECT_EQ(TextTokenDrawRect(image), image.Rect);
  token.EditStyle().FontSize = 0;
  EXPECT_EQ(TextTokenDrawRect(token), token.Rect);
}

TEST_F(HtmlTokenDraw, MergeOfAdjacentTokens)
{
  auto token = [](const QString &AText, float ALeft, uint64_t ANode, int AOffset) {
    THtmlTextLayoutToken t;
    t.Kind = THtmlLayoutRunKind::mlrText;
    t.Text = AText;
    t.Rect = {ALeft, 0, ALeft + 10, 12};
    t.EditStyle().FontSize = 10;
    t.EditStyle().FontFamily = "Arial";
    t.SourceNodeId = ANode;
    t.SourceTextOffset = AOffset;
    t.SourceTextLength = int(AText.size());
    t.ClusterCount = int(AText.size());
    t.EditStyle().ShapingRunCount = 1;
    return t;
  };
  // Three equal tokens with empty signatures: the first two merge, and the merged signature no
  // longer matches the third.
  THtmlTextLayoutTokens merged;
  MergeAdjacentTextTokens({token("ab", 0, 7, 0), token("cd", 10, 7, 2), token("ef", 20, 7, 4)}, merged);
  ASSERT_EQ(merged.size(), 2);
  EXPECT_EQ(merged[0].Text, "abcd");
  EXPECT_EQ(merged[0].SourceTextLength, 4);
  EXPECT_EQ(merged[0].ClusterCount, 4);
  EXPECT_EQ(merged[0].Style().ShapingRunCount, 2);
  EXPECT_EQ(TokenDrawRectText(merged[0].Rect), "0 0 20 12");
  EXPECT_EQ(merged[0].ShapingRunSignature, "b99834bc19bbad24580b3adfa04fb947"); // MD5 of "|"
  EXPECT_EQ(merged[1].Text, "ef");
  // The chain: a token carrying exactly the new signature joins, and the signature moves on.
  THtmlTextLayoutToken third = token("ef", 20, 7, 4);
  third.ShapingRunSignature = "B99834BC19BBAD24580B3ADFA04FB947"; // compared ignoring case
  MergeAdjacentTextTokens({token("ab", 0, 7, 0), token("cd", 10, 7, 2), third}, merged);
  ASSERT_EQ(merged.size(), 1);
  const QString chained = QString::fromLatin1(
      QCryptographicHash::hash("b99834bc19bbad24580b3adfa04fb947|B99834BC19BBAD24580B3ADFA04FB947",
                               QCryptographicHash::Md5)
          .toHex());
  EXPECT_EQ(merged[0].ShapingRunSignature, chained);

  // A gap in the source offsets of one node keeps tokens apart; without node id it is not asked.
  MergeAdjacentTextTokens({token("ab", 0, 7, 0), token("cd", 10, 7, 3)}, merged);
  EXPECT_EQ(merged.size(), 2);
  MergeAdjacentTextTokens({token("ab", 0, 0, 0), token("cd", 10, 0, 9)}, merged);
  EXPECT_EQ(merged.size(), 1);

  // The conditions one by one.
  const THtmlTextLayoutToken p = token("ab", 0, 0, 0);
  struct TCase {
    const char *Name;
    std::function<void(THtmlTextLayoutToken &)> Change;
    bool Merges;
  };
  const TCase cases[] = {
      {"equal", [](THtmlTextLayoutToken &) {}, true},
      {"size within 0.05", [](THtmlTextLayoutToken &N) { N.EditStyle().FontSize = 10.04f; }, true},
      {"size beyond 0.05", [](THtmlTextLayoutToken &N) { N.EditStyle().FontSize = 10.1f; }, false},
      {"letter spacing", [](THtmlTextLayoutToken &N) { N.EditStyle().LetterSpacing = 1; }, false},
      {"bold", [](THtmlTextLayoutToken &N) { N.EditStyle().FontStyles = KHtmlFontBold; }, false},
      {"colour", [](THtmlTextLayoutToken &N) { N.EditStyle().FontColor = 1; }, false},
      {"family case", [](THtmlTextLayoutToken &N) { N.EditStyle().FontFamily = "ARIAL"; }, true},
      {"link", [](THtmlTextLayoutToken &N) { N.EditStyle().LinkHref = "https://a"; }, false},
      {"bidi level", [](THtmlTextLayoutToken &N) { N.BidiLevel = 1; }, false},
      {"direction", [](THtmlTextLayoutToken &N) { N.TextDirection = THtmlTextDirectionKind::mtdRtl; }, false},
      {"collapsible", [](THtmlTextLayoutToken &N) { N.IsCollapsibleWhitespace = true; }, false},
      {"tab stop", [](THtmlTextLayoutToken &N) { N.IsTabStop = true; }, false},
      {"empty", [](THtmlTextLayoutToken &N) { N.Text.clear(); }, false},
      {"image", [](THtmlTextLayoutToken &N) { N.Kind = THtmlLayoutRunKind::mlrImage; }, false},
      {"other node", [](THtmlTextLayoutToken &N) { N.SourceNodeId = 3; }, false},
      {"top 0.5 apart", [](THtmlTextLayoutToken &N) { N.Rect.Top = 0.5f; }, true},
      {"top 0.6 apart", [](THtmlTextLayoutToken &N) { N.Rect.Top = 0.6f; }, false},
      {"overlap 0.5", [](THtmlTextLayoutToken &N) { N.Rect.Left = 9.5f; }, true},
      {"overlap 0.6", [](THtmlTextLayoutToken &N) { N.Rect.Left = 9.4f; }, false},
      {"gap of 7.5", [](THtmlTextLayoutToken &N) { N.Rect.Left = 17.5f; }, true}, // max(10 x 0.75, 6)
      {"gap of 7.6", [](THtmlTextLayoutToken &N) { N.Rect.Left = 17.6f; }, false},
  };
  for (const TCase &c : cases) {
    THtmlTextLayoutToken n = token("cd", 10, 0, 2);
    c.Change(n);
    EXPECT_EQ(CanMergeTextTokens(p, n), c.Merges) << c.Name;
  }
  THtmlTextLayoutToken small = p;
  small.EditStyle().FontSize = 4;
  THtmlTextLayoutToken next = token("cd", 15.9f, 0, 2);
  next.EditStyle().FontSize = 4;
  EXPECT_TRUE(CanMergeTextTokens(small, next)); // the floor of 6 px
  next.Rect.Left = 16.1f;
  EXPECT_FALSE(CanMergeTextTokens(small, next));
}

TEST_F(HtmlTokenDraw, InlineImagesAndRemoteOnesWhileBlocked)
{
  QImage red(8, 8, QImage::Format_ARGB32);
  red.fill(QColor(255, 0, 0));
  THtmlTextLayoutToken remote;
  remote.Kind = THtmlLayoutRunKind::mlrImage;
  remote.EditEmbed().ImageKey = "https://tracker.example/p.gif";
  remote.Rect = {0, 0, 1, 1};
  THtmlTextLayoutToken local = remote;
  local.EditEmbed().ImageKey = "cid:logo";
  local.Rect = {10, 0, 50, 30};
  THtmlTextLayoutToken missing = local;
  missing.EditEmbed().ImageKey = "cid:later";

  TTokenDrawContext context;
  context.Bitmaps.insert(remote.Embed().ImageKey, red); // even a cached remote image stays hidden
  context.Bitmaps.insert(local.Embed().ImageKey, red);
  THtmlRecordingCanvas canvas;
  DrawTextTokens(&context, &canvas, {remote, local, missing});
  EXPECT_EQ(context.Asked, QStringList({"cid:logo", "cid:later"}));
  EXPECT_EQ(context.Queued, QStringList({"cid:later"}));
  auto images = TokenDrawOpsOf(canvas, THtmlCanvasOpKind::hcoDrawImage);
  ASSERT_EQ(images.size(), 1);
  EXPECT_EQ(TokenDrawRectText(images[0].Rect), "10 0 50 30");
  EXPECT_EQ(images[0].ImageSize, QSize(8, 8)); // no radius: the bitmap itself

  // Allowed: the remote image is drawn, or queued when not cached.
  context.Remote = true;
  context.Asked.clear();
  canvas.Clear();
  DrawTextTokens(&context, &canvas, {remote});
  EXPECT_EQ(context.Asked, QStringList({remote.Embed().ImageKey}));
  EXPECT_EQ(TokenDrawOpsOf(canvas, THtmlCanvasOpKind::hcoDrawImage).size(), 1);
  context.Bitmaps.clear();
  DrawTextTokens(&context, &canvas, {remote});
  EXPECT_EQ(context.Queued.last(), remote.Embed().ImageKey);

  // A rounded image goes through an offscreen bitmap of the target's size; no context, no image.
  context.Bitmaps.insert(local.Embed().ImageKey, red);
  local.EditEmbed().ImageBorderRadius = 6;
  canvas.Clear();
  DrawTextTokens(&context, &canvas, {local});
  images = TokenDrawOpsOf(canvas, THtmlCanvasOpKind::hcoDrawImage);
  ASSERT_EQ(images.size(), 1);
  EXPECT_EQ(images[0].ImageSize, QSize(40, 30));
  canvas.Clear();
  DrawTextTokens(nullptr, &canvas, {local});
  EXPECT_TRUE(canvas.Ops().isEmpty());
}

TEST_F(HtmlTokenDraw, TokenListSkipsAndBackgrounds)
{
  THtmlTextLayoutToken text = TokenDrawTextToken("ab", {0, 0, 10, 12}, 10);
  text.EditStyle().BackgroundColor = 0x80FFFF00u;
  THtmlTextLayoutToken hidden = TokenDrawTextToken("zz", {500, 0, 510, 12}, 10);
  THtmlTextLayoutToken placeholder = TokenDrawTextToken("pp", {0, 20, 10, 32}, 10);
  placeholder.IsEditorPlaceholder = true;
  THtmlTextLayoutToken control = placeholder;
  control.IsEditorPlaceholder = false;
  control.Kind = THtmlLayoutRunKind::mlrFormControl;
  THtmlTextLayoutToken space = TokenDrawTextToken(" ", {10, 0, 15, 12}, 10);
  space.IsCollapsibleWhitespace = true;
  space.EditStyle().BackgroundColor = 0x00FFFFFFu; // alpha 0: not filled
  TTokenDrawContext context;
  context.Visible = {0, 0, 100, 100};
  THtmlRecordingCanvas canvas;
  DrawTextTokens(&context, &canvas, {text, hidden, placeholder, control, space});
  const QStringList draws = canvas.Lines(true);
  ASSERT_EQ(draws.size(), 2) << draws.join('\n').toStdString();
  EXPECT_TRUE(draws[0].startsWith("fillRect 0 0 10 12 r=0,0 solid #80ffff00")) << draws[0].toStdString();
  EXPECT_TRUE(draws[1].startsWith("text \"ab\" 0 0 10 12")) << draws[1].toStdString();
}

TEST_F(HtmlTokenDraw, TabLeaders)
{
  // Size 6: the unit ". " measures 2 x 3 = 6; a tab 20 wide takes three units (18 <= 20.05).
  EXPECT_EQ(BuildTabLeaderText(hetlDots, 0, "Arial", 6, 20), ". . . ");
  EXPECT_EQ(BuildTabLeaderText(hetlDashes, 0, "Arial", 6, 20), "------"); // 3 each
  EXPECT_EQ(BuildTabLeaderText(hetlMiddleDot, 0, "Arial", 6, 11.9f), QString::fromUtf16(u"\u00B7 "));
  EXPECT_EQ(BuildTabLeaderText(hetlNone, 0, "Arial", 6, 20), "");
  EXPECT_EQ(BuildTabLeaderText(hetlDots, 0, "Arial", 6, 0.9f), "");
  EXPECT_EQ(BuildTabLeaderText(hetlDots, 0, "Arial", 0, 20), ""); // a unit of 0 px
  EXPECT_EQ(BuildTabLeaderText(hetlDots, 0, "Arial", 6, std::numeric_limits<float>::infinity()), "");
  // A hostile width gives a bounded leader.
  EXPECT_LE(BuildTabLeaderText(hetlUnderline, 0, "Arial", 6, 1e9f).size(), 2048);

  THtmlTextLayoutToken tab = TokenDrawTextToken("\t", {4, 0, 24, 12}, 6);
  tab.IsTabStop = true;
  tab.EditStyle().TabLeader = hetlDots;
  THtmlRecordingCanvas canvas;
  DrawTextTokens(nullptr, &canvas, {tab});
  const auto clips = TokenDrawOpsOf(canvas, THtmlCanvasOpKind::hcoIntersectClip);
  ASSERT_EQ(clips.size(), 1);
  EXPECT_EQ(clips[0].Rect, tab.Rect);
  const auto texts = TokenDrawOpsOf(canvas, THtmlCanvasOpKind::hcoFillText);
  ASSERT_EQ(texts.size(), 1);
  EXPECT_EQ(texts[0].Text, ". . . ");
  EXPECT_EQ(texts[0].Rect, tab.Rect);
  EXPECT_EQ(canvas.Ops().first().Kind, THtmlCanvasOpKind::hcoSave);
  EXPECT_EQ(canvas.Ops().last().Kind, THtmlCanvasOpKind::hcoRestore);
}

TEST_F(HtmlTokenDraw, RoundedBitmapCutsCornersKeepingColour)
{
  QImage source(20, 10, QImage::Format_ARGB32);
  source.fill(QColor(0, 128, 255));
  const QImage rounded = MakeRoundedBitmap(source, {0, 0, 20, 10}, 4);
  ASSERT_EQ(rounded.size(), QSize(20, 10));
  ASSERT_EQ(rounded.format(), QImage::Format_ARGB32);
  // Corner pixels outside the circle: alpha 0, colour bits kept; inside and along the edges opaque.
  for (const QPoint corner : {QPoint(0, 0), QPoint(19, 0), QPoint(0, 9), QPoint(19, 9), QPoint(1, 0), QPoint(0, 1)}) {
    EXPECT_EQ(rounded.pixel(corner), 0x000080FFu) << corner.x() << "," << corner.y();
  }
  for (const QPoint inside : {QPoint(4, 0), QPoint(0, 4), QPoint(2, 2), QPoint(17, 7), QPoint(10, 5), QPoint(15, 0)}) {
    EXPECT_EQ(rounded.pixel(inside), 0xFF0080FFu) << inside.x() << "," << inside.y();
  }
  // The radius is cut to half the smaller side: 50 becomes 5.
  const QImage pill = MakeRoundedBitmap(source, {0, 0, 20, 10}, 50);
  EXPECT_EQ(qAlpha(pill.pixel(1, 0)), 0);
  EXPECT_EQ(qAlpha(pill.pixel(1, 1)), 255); // its centre lies 4.95 from the corner's centre
  EXPECT_EQ(qAlpha(pill.pixel(5, 0)), 255);
  EXPECT_EQ(qAlpha(pill.pixel(2, 5)), 255);

  // Beyond the limits no offscreen bitmap is made; the image is drawn without rounding.
  EXPECT_TRUE(MakeRoundedBitmap(source, {0, 0, 30000, 30000}, 8).isNull());
  EXPECT_TRUE(MakeRoundedBitmap(source, {0, 0, 16000, 5000}, 8).isNull()); // 80 million pixels
  THtmlRecordingCanvas canvas;
  DrawRoundedBitmap(&canvas, source, {0, 0, 30000, 30000}, 8);
  ASSERT_EQ(canvas.Ops().size(), 1);
  EXPECT_EQ(canvas.Ops()[0].ImageSize, QSize(20, 10));
  canvas.Clear();
  DrawRoundedBitmap(&canvas, source, {0, 0, std::numeric_limits<float>::quiet_NaN(), 10}, 8);
  DrawRoundedBitmap(&canvas, QImage(), {0, 0, 10, 10}, 8);
  EXPECT_TRUE(canvas.Ops().isEmpty());
}

TEST_F(HtmlTokenDraw, NonFiniteAndEmptyRectanglesDrawNothing)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const TRectF &r : {TRectF{0, 0, nan, 12}, TRectF{-inf, 0, 10, 12}, TRectF{0, 0, 0, 12}, TRectF{5, 5, 4, 6}}) {
    THtmlRecordingCanvas canvas;
    THtmlTextLayoutToken token = TokenDrawTextToken("ab", r, 10);
    token.EditStyle().StrikeThrough = true;
    DrawTextToken(&canvas, token);
    DrawStrikeThroughLine(&canvas, r, 0xFF000000u, 10);
    DrawTextRun(&canvas, r, "xy", THtmlTextDirectionKind::mtdLtr, true, 0xFF000000u, 1, "Arial", 0, 10);
    EXPECT_TRUE(canvas.DrawOps().isEmpty()) << canvas.Lines(true).join('\n').toStdString();
    EXPECT_TRUE(canvas.AllFinite());
  }
  // A letter spacing that is not finite draws the text as one string.
  THtmlRecordingCanvas canvas;
  DrawTextRun(&canvas, {0, 0, 40, 12}, "xy", THtmlTextDirectionKind::mtdLtr, false, 0xFF000000u, nan, "Arial", 0, 10);
  EXPECT_EQ(TokenDrawOpsOf(canvas, THtmlCanvasOpKind::hcoFillText).size(), 1);
  EXPECT_TRUE(canvas.AllFinite());
}

TEST_F(HtmlTokenDraw, CellParagraphTokensAndClip)
{
  THtmlLayoutCell cell;
  THtmlTextLayoutTokens tokens{THtmlTextLayoutToken()};
  float height = -1;
  LayoutCellParagraphTokens(nullptr, cell, {0, 0, 100, 50}, tokens, height);
  EXPECT_TRUE(tokens.isEmpty());
  EXPECT_EQ(height, 0);

  THtmlLayoutRun run;
  run.Kind = THtmlLayoutRunKind::mlrText;
  run.Text = "eins zwei drei vier";
  run.FontSize = 10;
  cell.Runs << run;
  cell.FontSize = 0; // 13 then
  THtmlFakeTextLayoutMetrics metrics;
  LayoutCellParagraphTokens(&metrics, cell, {0, 0, 50, 100}, tokens, height);
  ASSERT_FALSE(tokens.isEmpty());
  EXPECT_GT(height, 12 * 2 - 0.01f); // two lines at least in 50 px
  const float fullHeight = height;
  // A cell that hides its overflow stops at the lines that fit its height.
  cell.OverflowHidden = true;
  THtmlTextLayoutTokens clipped;
  LayoutCellParagraphTokens(&metrics, cell, {0, 0, 50, 13}, clipped, height);
  EXPECT_LT(clipped.size(), tokens.size());
  EXPECT_LT(height, fullHeight);

  EXPECT_EQ(CellClipHeight(cell, 40), 40);
  EXPECT_EQ(CellClipHeight(cell, 0), 0);
  EXPECT_EQ(CellClipHeight(cell, -5), 0);
  cell.OverflowHidden = false;
  EXPECT_EQ(CellClipHeight(cell, 40), 0);
}
