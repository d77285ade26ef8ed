// Intrinsic widths of nested HTML and blocks, image dimensions and the re-entrancy guard.
#include <gtest/gtest.h>

#include <stdexcept>

#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneIntrinsic.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/text/kivHtml.TextMeasure.h"
#include "scene_build_test_util.h"

using namespace kivHtml;
using namespace kivSceneBuildTest;

namespace {

// Pins the minimum and preferred widths computed for images, single layout blocks and whole HTML
// fragments. The tests call the width functions directly and compare them with figures worked out
// by hand, where each character counts as half the font size. Image cases first store a natural
// size, because the width functions look it up by URL. The fragment tests also watch state that
// outlives a call: the text measure cache, the thread's scene context with its guard against
// recursion, and the installed measurer. A test that replaces the measurer has to put the old one
// back.
class SceneIntrinsic : public TSceneStateTest {};

// The lock is passed into the store call and held until return. Whether the stored size changed
// doesn't matter here, so that flag is dropped.
void StoreNatural(const QString &AUrl, float AW, float AH)
{
  THtmlImageLock lock;
  bool changed = false;
  StoreImageNaturalSize(lock, AUrl, QSizeF(AW, AH), changed);
}

// Sets only the kind, font size and one run, leaving padding, border and width limits at their
// defaults, so the expected widths follow from the text alone.
THtmlLayoutBlock Paragraph(const QString &AText, float ASize)
{
  THtmlLayoutBlock b;
  b.Kind = THtmlLayoutBlockKind::mlbParagraph;
  b.FontSize = ASize;
  THtmlLayoutRun r;
  r.Text = AText;
  b.Runs = {r};
  return b;
}

// Throws for one word; every other text measures by the fake rule.
class TThrowingMeasurer final : public IHtmlRawTextMeasurer {
public:
  float RawTextWidth(const QString &AText, uint8_t AStyles, const QString &AFamily, float ASize) override
  {
    // Tests for containment, so it throws even when the word arrives inside a longer string.
    if (AText.contains(QStringLiteral("BOOM")))
      throw std::runtime_error("measure failed");
    return FFake.RawTextWidth(AText, AStyles, AFamily, ASize);
  }

private:
  THtmlFakeTextMeasurer FFake;
};

} // namespace

TEST_F(SceneIntrinsic, ImageDimensions)
{
  StoreNatural(QStringLiteral("https://x/n.png"), 600, 200);
  // A zero W or H means that side isn't stated. With one side given, the other follows the natural
  // ratio: 300 wide on 600 x 200 gives 300 * 200 / 600 = 100. Without a natural size the missing
  // side copies the given one, and results stay within 1 to 32768.
  struct TCase {
    const char *Key;
    float W, H, ExpectW, ExpectH;
  } cases[] = {
      {"https://x/n.png", 300, 0, 300, 100}, {"https://x/n.png", 0, 100, 300, 100}, {"https://x/n.png", 0, 0, 600, 200},
      {"https://x/n.png", 50, 60, 50, 60},   {"https://x/unknown.png", 0, 0, 16, 16}, {"", 40, 0, 40, 40},
      {"", 0, 1e9f, 32768, 32768},           {"", 0.25f, 0, 1, 1},
  };
  for (const TCase &c : cases) {
    float w = 0, h = 0;
    ResolveInlineImageDimensions(QString::fromUtf8(c.Key), c.W, c.H, w, h);
    EXPECT_FLOAT_EQ(w, c.ExpectW) << c.Key << " " << c.W << " " << c.H;
    EXPECT_FLOAT_EQ(h, c.ExpectH) << c.Key << " " << c.W << " " << c.H;
  }
}

TEST_F(SceneIntrinsic, ImagesRaiseTheMinimum)
{
  float p = 0;
  // Unknown natural size: the 16 x 16 placeholder contributes nothing.
  EXPECT_EQ(NestedImageMinWidth(QStringLiteral("<img src=\"https://x/u.png\">"), p), 0);
  // Stored with a bare ampersand while the markup below writes the entity, so the lookup succeeds
  // only if the attribute is decoded first.
  StoreNatural(QStringLiteral("https://x/a.png?x=1&y=2"), 600, 200);
  EXPECT_EQ(NestedImageMinWidth(QStringLiteral("<IMG SRC='https://x/a.png?x=1&amp;y=2'>"), p), 600);
  // The height limit scales the width too: 600 * 100 / 200 = 300.
  EXPECT_EQ(NestedImageMinWidth(QStringLiteral("<img src=https://x/a.png?x=1&amp;y=2 style=\"max-height:100px\">"), p),
            300);
  EXPECT_EQ(NestedImageMinWidth(QStringLiteral("<img width=\"50\" src=\"https://x/a.png?x=1&amp;y=2\">"), p), 0);
  EXPECT_EQ(p, 0);
  // A percentage width adds nothing to the returned minimum; its pixel bound comes back through
  // the second argument instead, here from max-width and below from the width attribute.
  EXPECT_EQ(NestedImageMinWidth(QStringLiteral("<img style=\"width:50%;max-width:600px\" src=\"z\">"), p), 0);
  EXPECT_EQ(p, 600);
  EXPECT_EQ(NestedImageMinWidth(QStringLiteral("<img style=\"width:50%\" width=\"900\" src=\"z\">"), p), 0);
  EXPECT_EQ(p, 900);

  float mn = 0, pr = 0;
  // The complete measurement has to carry that pixel bound into both widths, though the image's
  // natural size is unknown.
  ExtractNestedHtmlIntrinsicWidths(QStringLiteral("<img style=\"width:50%;max-width:600px\" src=\"z\">"), mn, pr);
  EXPECT_GE(mn, 600);
  EXPECT_GE(pr, 600);
}

TEST_F(SceneIntrinsic, BlockWidthsAndClamps)
{
  // One 30 px word in 200 px of text (10 px font: 5 px per character).
  const THtmlLayoutBlock p = Paragraph(QStringLiteral("abcdef abcdef abcdef abcdef abcdef abcde"), 10);
  float mn = 0, pr = 0;
  BlockIntrinsicWidths(p, mn, pr);
  EXPECT_FLOAT_EQ(mn, 48);   // 30 + 12 clamped up
  EXPECT_FLOAT_EQ(pr, 216);  // 200 + 16
  THtmlLayoutBlock wide = Paragraph(QStringLiteral("abcdefghijkl"), 20);  // 120 px word
  BlockIntrinsicWidths(wide, mn, pr);
  EXPECT_FLOAT_EQ(mn, 132);
  EXPECT_FLOAT_EQ(pr, 136);
  // Chrome is 10 + 2 * 2 = 14, which would give 132 + 14 = 146 and 136 + 14 = 150; the maximum
  // width then caps both at 140.
  wide.PaddingLeft = 10;
  wide.BorderWidth = 2;
  wide.MaxWidthPx = 140;
  BlockIntrinsicWidths(wide, mn, pr);
  EXPECT_FLOAT_EQ(mn, 140);
  EXPECT_FLOAT_EQ(pr, 140);
  EXPECT_FLOAT_EQ(BlockHorizontalChrome(wide), 14);

  THtmlLayoutBlock button;
  button.Kind = THtmlLayoutBlockKind::mlbButton;
  button.FontSize = 10;
  button.MetaText = QStringLiteral("Go now");  // 30 px, longest word 15 px
  BlockIntrinsicWidths(button, mn, pr);
  EXPECT_FLOAT_EQ(mn, 48);  // 15 + 20, clamped
  EXPECT_FLOAT_EQ(pr, 80);  // 30 + 24, clamped
  // A stated button width replaces both text-based widths.
  button.MetaWidth = 300;
  BlockIntrinsicWidths(button, mn, pr);
  EXPECT_FLOAT_EQ(mn, 300);
  EXPECT_FLOAT_EQ(pr, 300);

  THtmlLayoutBlock rule;
  rule.Kind = THtmlLayoutBlockKind::mlbRule;
  // Both variables still hold 300 from the button, so the zeros show that the outputs are written
  // even for a block without text.
  BlockIntrinsicWidths(rule, mn, pr);
  EXPECT_EQ(mn, 0);
  EXPECT_EQ(pr, 0);

  EXPECT_FLOAT_EQ(ShrinkToFitBlockWidth(p, 500), 216);
  EXPECT_FLOAT_EQ(ShrinkToFitBlockWidth(p, 100), 100);
  THtmlLayoutBlock sized = p;
  // An explicit width switches shrinking off: the result is the full 500 available, neither the
  // preferred 216 nor half of 500.
  sized.WidthPercent = 50;
  EXPECT_TRUE(HasExplicitBlockWidth(sized));
  EXPECT_FLOAT_EQ(ShrinkToFitBlockWidth(sized, 500), 500);
  EXPECT_FLOAT_EQ(ShrinkToFitBlockWidth(rule, 500), 500);
  EXPECT_FLOAT_EQ(OuterWidthForBoxSizing(THtmlBoxSizingKind::mbxContentBox, 10, 100), 110);
  EXPECT_FLOAT_EQ(OuterWidthForBoxSizing(THtmlBoxSizingKind::mbxBorderBox, 10, 100), 100);
  // Negative chrome counts as zero and can't narrow the box.
  EXPECT_FLOAT_EQ(OuterWidthForBoxSizing(THtmlBoxSizingKind::mbxContentBox, -5, 100), 100);
  EXPECT_EQ(BlockRunsPlainText({}), QString());
}

// Nested markup of tables with a stated pixel width is as wide as they are (a mail builder's
// 24 px social icon table beside its label); other markup keeps the 48 / 80 px floors.
TEST_F(SceneIntrinsic, TablesOfAStatedWidthKeepItUnderTheFloors)
{
  StoreNatural(QStringLiteral("https://x/i.png"), 24, 24);
  const QString icon = QStringLiteral("<td style='width:24px;height:24px'><a href='https://s.example/'>"
                                      "<img width=24 height=24 style='display:block' src='https://x/i.png'></a></td>");
  const struct {
    const char *Name;
    QString Html;
    // Stacked tables give the widest one, 30, and not the sum of 54. A stated width counts only in
    // pixels and only when nothing but such tables is present; even a tiny 4 px letter beside one
    // brings the floors back.
    float Width;  // 0: the floors hold
  } cases[] = {
      {"24 px icon table", "<table style='width:24px'><tr>" + icon + "</tr></table>", 24},
      {"two icon tables", "<table width=30><tr>" + icon + "</tr></table><table width=24><tr>" + icon + "</tr></table>",
       30},
      {"a wide stated table", "<table width=400><tr><td>Wort</td></tr></table>", 400},
      {"a percentage table keeps the floors", "<table width='10%'><tr>" + icon + "</tr></table>", 0},
      {"a paragraph beside the table keeps the floors",
       "<table width=24><tr>" + icon + "</tr></table><p style='font-size:4px'>a</p>", 0},
  };
  for (const auto &c : cases) {
    float mn = 0, pr = 0;
    ExtractNestedHtmlIntrinsicWidths(c.Html, mn, pr);
    if (c.Width > 0) {
      EXPECT_FLOAT_EQ(mn, c.Width) << c.Name;
      EXPECT_FLOAT_EQ(pr, c.Width) << c.Name;
    } else {
      EXPECT_GE(mn, 48) << c.Name;
      EXPECT_GE(pr, 80) << c.Name;
    }
  }
}

TEST_F(SceneIntrinsic, FragmentsAreCachedUnderTheirKey)
{
  // Starting at -1 shows that a blank fragment writes zeros, while adding no cache entry.
  float mn = -1, pr = -1;
  const int before = TextMeasureCacheCount();
  ExtractNestedHtmlIntrinsicWidths(QStringLiteral("  \n "), mn, pr);
  EXPECT_EQ(mn, 0);
  EXPECT_EQ(pr, 0);
  EXPECT_EQ(TextMeasureCacheCount(), before);

  const QString html = QStringLiteral("<p style=\"font-size:10px\">abcdef abcdef abcdef abcdef abcdef abcde</p>");
  ExtractNestedHtmlIntrinsicWidths(html, mn, pr);
  EXPECT_GE(mn, 48);
  EXPECT_GE(pr, 216);
  const QString key = MakeNestedIntrinsicFragmentKey(html);
  EXPECT_TRUE(key.contains(QStringLiteral("|css=12000|img=")));
  float cached = 0;
  // The cached value under this prefix is the preferred width. The lookup must come before the
  // viewport changes, since the key depends on the probe width.
  ASSERT_TRUE(TryGetTextMeasureValue(QStringLiteral("nested-intrinsic-width|") + key, cached));
  EXPECT_EQ(cached, pr);
  // Another probe width is another key.
  THtmlSceneContextScope scope;
  scope.SetDocumentViewportWidth(600);
  EXPECT_NE(MakeNestedIntrinsicFragmentKey(html), key);
  EXPECT_FLOAT_EQ(NestedIntrinsicProbeWidth(), 600);
}

TEST_F(SceneIntrinsic, RecursiveRequestGets48And80AndCachesNothing)
{
  const QString html = QStringLiteral("<p>self</p>");
  const int before = TextMeasureCacheCount();
  {
    THtmlSceneContextScope scope;
    // Entering the fragment's own key by hand imitates a fragment met again while it is being
    // measured. The fallback widths mustn't be cached, or later requests would get them instead of
    // measured ones.
    scope.EnterNestedIntrinsic(MakeNestedIntrinsicFragmentKey(html));
    float mn = 0, pr = 0;
    ExtractNestedHtmlIntrinsicWidths(html, mn, pr);
    EXPECT_EQ(mn, 48);
    EXPECT_EQ(pr, 80);
    EXPECT_EQ(TextMeasureCacheCount(), before);
  }
  EXPECT_TRUE(SceneThreadContext().NestedIntrinsicGuard.isEmpty());
  // Outside the guard the fragment is measured and cached.
  float mn = 0, pr = 0;
  ExtractNestedHtmlIntrinsicWidths(html, mn, pr);
  EXPECT_GT(TextMeasureCacheCount(), before);
}

TEST_F(SceneIntrinsic, GuardIsRemovedWhenMeasuringThrows)
{
  const auto previous = SetHtmlRawTextMeasurer(std::make_shared<TThrowingMeasurer>());
  // A copy by value, so the comparison after the throw covers the whole context and not just the
  // guard.
  const THtmlSceneThreadContext contextBefore = SceneThreadContext();
  float mn = 0, pr = 0;
  bool thrown = false;
  try {
    ExtractNestedHtmlIntrinsicWidths(QStringLiteral("<p>BOOM</p>"), mn, pr);
  } catch (const std::runtime_error &) {
    thrown = true;
  }
  // Restored ahead of the checks, so the throwing measurer doesn't reach later code.
  SetHtmlRawTextMeasurer(previous);
  EXPECT_TRUE(thrown);
  EXPECT_EQ(SceneThreadContext(), contextBefore);
  float cached = 0;
  EXPECT_FALSE(TryGetTextMeasureValue(
      QStringLiteral("nested-intrinsic-width|") + MakeNestedIntrinsicFragmentKey(QStringLiteral("<p>BOOM</p>")), cached));
}
