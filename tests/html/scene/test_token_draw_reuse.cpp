// What the token painter keeps between tokens so painting does not measure again: the one-line
// height per text and font (dropped when another measurer is installed), the family a token's
// text resolves to (kept within one drawing only, so a changed font availability is seen by the
// next one), and the early answer of the emoji drawing for texts that cannot hold an emoji.
#include <gtest/gtest.h>

#include <memory>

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

namespace {

// Lines of AFactor x size, twice that for a text with a "g" (as a taller fallback font would be).
class TTokenReuseMeasurer final : public IHtmlRawTextMeasurer {
public:
  explicit TTokenReuseMeasurer(float AFactor) : FFactor(AFactor) {}
  float RawTextWidth(const QString &AText, uint8_t, const QString &, float ASizePx) override
  {
    return 0.5f * ASizePx * float(AText.size());
  }
  float RawTextHeight(const QString &AText, uint8_t, const QString &, float ASizePx, float) override
  {
    return FFactor * ASizePx * (AText.contains(u'g') ? 2.0f : 1.0f);
  }

private:
  float FFactor;
};

float TokenReuseHeight(const QString &AText, float ASize = 10)
{
  return TextTokenDrawRect(TokenDrawTextToken(AText, {0, 0, 40, 100}, ASize)).Height();
}

QStringList TokenReuseFamilies(const THtmlRecordingCanvas &ACanvas)
{
  QStringList families;
  for (const THtmlCanvasOp &op : ACanvas.DrawOps())
    if (op.Kind == THtmlCanvasOpKind::hcoFillText)
      families << op.Font.Family;
  return families;
}

} // namespace

TEST(HtmlTokenDrawReuse, KeptHeightsFollowTheTextTheSizeAndTheInstalledMeasurer)
{
  TAvailabilityGuard availability{TFontMachine(kivTextTest::WindowsFamilies()).Function()};
  {
    TMeasurerGuard measurer{std::make_shared<TTokenReuseMeasurer>(1.0f)};
    EXPECT_FLOAT_EQ(TokenReuseHeight(QStringLiteral("ab")), 10);
    EXPECT_FLOAT_EQ(TokenReuseHeight(QStringLiteral("ag")), 20);
    EXPECT_FLOAT_EQ(TokenReuseHeight(QStringLiteral("ab"), 12), 12);
    EXPECT_FLOAT_EQ(TokenReuseHeight(QStringLiteral("ab")), 10);
    THtmlTextLayoutToken bold = TokenDrawTextToken(QStringLiteral("ab"), {0, 0, 40, 100}, 10);
    bold.EditStyle().FontStyles = KHtmlFontBold;
    EXPECT_FLOAT_EQ(TextTokenDrawRect(bold).Height(), 10);
  }
  {
    // Another measurer answers for the same texts: nothing measured by the first one is used.
    TMeasurerGuard measurer{std::make_shared<TTokenReuseMeasurer>(3.0f)};
    EXPECT_FLOAT_EQ(TokenReuseHeight(QStringLiteral("ab")), 30);
    EXPECT_FLOAT_EQ(TokenReuseHeight(QStringLiteral("ag")), 60);
  }
  {
    TMeasurerGuard measurer{nullptr}; // the fake rule: lines of 1.2 x size
    EXPECT_FLOAT_EQ(TokenReuseHeight(QStringLiteral("ab")), 12);
  }
  {
    TMeasurerGuard measurer{std::make_shared<TTokenReuseMeasurer>(2.0f)};
    EXPECT_FLOAT_EQ(TokenReuseHeight(QStringLiteral("ab")), 20);
  }
}

TEST(HtmlTokenDrawReuse, FamilyIsResolvedAgainForEachDrawing)
{
  TMeasurerGuard measurer{std::make_shared<THtmlFakeTextMeasurer>()};
  TEmojiDrawerGuard emoji{nullptr};
  const THtmlTextLayoutTokens tokens = {
      TokenDrawTextToken(QStringLiteral("eins"), {0, 0, 40, 20}, 10, THtmlTextDirectionKind::mtdLtr,
                         QStringLiteral("Segoe UI, Tahoma")),
      TokenDrawTextToken(QStringLiteral("zwei"), {40, 0, 80, 20}, 10, THtmlTextDirectionKind::mtdLtr,
                         QStringLiteral("Tahoma")),
      TokenDrawTextToken(QStringLiteral("drei"), {80, 0, 120, 20}, 10, THtmlTextDirectionKind::mtdLtr,
                         QStringLiteral("Segoe UI, Tahoma")),
  };
  THtmlRecordingCanvas withSegoe;
  {
    TAvailabilityGuard availability{TFontMachine(QStringList{"Segoe UI", "Tahoma"}).Function()};
    DrawTextTokens(nullptr, &withSegoe, tokens);
  }
  THtmlRecordingCanvas withoutSegoe;
  {
    TAvailabilityGuard availability{TFontMachine(QStringList{"Tahoma"}).Function()};
    DrawTextTokens(nullptr, &withoutSegoe, tokens);
    // A single token drawn on its own also asks again.
    THtmlRecordingCanvas single;
    DrawTextToken(&single, tokens[0]);
    EXPECT_EQ(TokenReuseFamilies(single), QStringList({"Tahoma"}));
  }
  EXPECT_EQ(TokenReuseFamilies(withSegoe), QStringList({"Segoe UI", "Tahoma", "Segoe UI"}));
  EXPECT_EQ(TokenReuseFamilies(withoutSegoe), QStringList({"Tahoma", "Tahoma", "Tahoma"}));
}

TEST(HtmlTokenDrawReuse, EmojiDrawingAnswersForTextsThatCannotHoldAnEmoji)
{
  TMeasurerGuard measurer{std::make_shared<THtmlFakeTextMeasurer>()};
  TEmojiDrawerGuard emoji{nullptr};
  struct TCase {
    QString Text;
    bool Emoji;
  };
  const TCase cases[] = {
      {QStringLiteral("Rechnung 2024 #1 *"), false},
      {QStringLiteral("\u00A9 \u00AE \u2122 \u2190"), false}, // may be emoji, but not without the selector
      {QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627"), false},
      {QStringLiteral("\u00A9\uFE0F"), true},
      {QStringLiteral("1\uFE0F\u20E3"), true},
      {QStringLiteral("a\u231Ab"), true},
      {QStringLiteral("ok \U0001F600"), true},
  };
  for (const TCase &c : cases) {
    THtmlRecordingCanvas canvas;
    EXPECT_EQ(DrawEmojiAwareText(&canvas, {0, 0, 200, 20}, c.Text, THtmlTextDirectionKind::mtdLtr, 0xFF000000u, 0,
                                 QStringLiteral("Arial"), 0, 12),
              c.Emoji)
        << c.Text.toStdString();
    EXPECT_EQ(canvas.Ops().isEmpty(), !c.Emoji) << c.Text.toStdString();
  }
}
