// Responsive image sources and tracking pixels.
#include <gtest/gtest.h>

#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutImages.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "layout_test_util.h"

using namespace kivHtml;

// Each expectation fixes one rule of the choice. With width descriptors the narrowest candidate
// that reaches the target wins: for 600 that is 640w, and for 2000, which none reaches, the widest
// is taken. A target of 0 gives s.png, which is both first and narrowest.
TEST(LayoutImages, SrcsetCandidates)
{
  const QString widths = QStringLiteral("s.png 320w, m.png 640w, l.png 1280w");
  EXPECT_EQ(PickSrcsetCandidate(widths, 600), "m.png");
  EXPECT_EQ(PickSrcsetCandidate(widths, 2000), "l.png");
  EXPECT_EQ(PickSrcsetCandidate(widths, 0), "s.png");
  // With density descriptors the lowest one wins, 1x over 2x and 2x over 3x, although the target
  // is 900.
  EXPECT_EQ(PickSrcsetCandidate(QStringLiteral("a.png 1x, b.png 2x"), 900), "a.png");
  EXPECT_EQ(PickSrcsetCandidate(QStringLiteral("b.png 2x, c.png 3x"), 900), "b.png");
  // A candidate without a descriptor beats 1200w at a target of 600, but loses once the target is
  // exactly 1200.
  EXPECT_EQ(PickSrcsetCandidate(QStringLiteral("w.png 1200w, plain.png"), 600), "plain.png");
  EXPECT_EQ(PickSrcsetCandidate(QStringLiteral("w.png 1200w, plain.png"), 1200), "w.png");
  EXPECT_EQ(PickSrcsetCandidate(QStringLiteral("'q.png' 640w"), 600), "q.png");
  EXPECT_EQ(PickSrcsetCandidate(QStringLiteral("https://x.test/a\n/b.png 640w"), 600), "https://x.test/a/b.png");
  // Separators alone hold no candidate. QString() compares equal to an empty string, so this
  // checks for emptiness, not for null.
  EXPECT_EQ(PickSrcsetCandidate(QStringLiteral(" , "), 600), QString());
}

TEST(LayoutImages, SizesAndCleaning)
{
  // The condition before 100vw holds at 600, yet the answer comes from 50vw: 600 / 2 = 300. The
  // next line's condition fails at 600 and its 100vw still counts.
  EXPECT_FLOAT_EQ(SizesAttributeToPx(QStringLiteral("(max-width:600px) 100vw, 50vw"), 600), 300);
  EXPECT_FLOAT_EQ(SizesAttributeToPx(QStringLiteral("(min-width: 700px) 100vw"), 600), 600);
  EXPECT_FLOAT_EQ(SizesAttributeToPx(QStringLiteral("600px"), 600), 600);
  // An expression in calc gives 0, the same answer as an empty attribute.
  EXPECT_FLOAT_EQ(SizesAttributeToPx(QStringLiteral("calc(100vw - 20px)"), 600), 0);
  EXPECT_FLOAT_EQ(SizesAttributeToPx(QStringLiteral("50vw"), 100), 160);  // base at least 320
  EXPECT_FLOAT_EQ(SizesAttributeToPx(QString(), 600), 0);
  EXPECT_FLOAT_EQ(SizesAttributeToPx(QStringLiteral("..vw"), 600), 600);  // a run that does not parse: 100vw
  EXPECT_FLOAT_EQ(SizesAttributeToPx(QStringLiteral("vw"), 600), 0);      // no number at all
  EXPECT_EQ(PickSrcsetCandidate(QStringLiteral("a.png 3x, b.png ..x"), 0), "b.png");  // ".." counts as 1x
  EXPECT_EQ(CleanImageUrl(QStringLiteral("  \"a\tb.png\"  ")), "ab.png");
  // A quote is removed only as half of a matching pair, so a lone one stays, as do two of
  // different kinds.
  EXPECT_EQ(CleanImageUrl(QStringLiteral("'")), "'");
  EXPECT_EQ(CleanImageUrl(QStringLiteral("'a.png\"")), "'a.png\"");
}

TEST(LayoutImages, ResolveElements)
{
  // Find counts images through the whole document, so those inside the two pictures are numbers 2
  // and 3.
  kivLayoutTest::TViewDoc doc(QStringLiteral(
      "<img id=\"lazy\" data-lazy-src=\" lazy.png \">"
      "<img id=\"both\" srcset=\"set.png 640w\" src=\"src.png\">"
      "<picture><source media=\"(min-width:1px)\" type=\"image/webp\" data-foo=\"x\"><source data-srcset=\"two.png 640w\">"
      "<img src=\"fallback.png\" width=\"300\"></picture>"
      "<picture srcset=\"own.png 1x\"><source src=\"\"><img src=\"i.png\"></picture>"));
  EXPECT_EQ(ResolveResponsiveImageUrl(doc.Find("img", 0), 0), "lazy.png");
  EXPECT_EQ(ResolveResponsiveImageUrl(doc.Find("img", 1), 600), "set.png");
  // The first source has no address attribute and is passed over; the second supplies two.png,
  // which also wins over the src of the image inside.
  EXPECT_EQ(ResolveResponsiveImageUrl(doc.Find("picture", 0), 0), "two.png");
  EXPECT_EQ(ResolveResponsiveImageUrl(doc.Find("img", 2), 0), "two.png");
  EXPECT_EQ(ResolveResponsiveImageUrl(doc.Find("picture", 1), 0), "own.png");
  // The empty source gives nothing, so the image falls back to its own src and not to the srcset
  // of its picture.
  EXPECT_EQ(ResolveResponsiveImageUrl(doc.Find("img", 3), 0), "i.png");
  EXPECT_EQ(ResolveResponsiveImageUrl(nullptr, 0), QString());
}

TEST(LayoutImages, TrackingPixels)
{
  // Three things must come together: a telling address, a tiny size and no alternative text. A
  // blank text counts as none, while "Logo" on the same address turns the answer round.
  EXPECT_TRUE(IsTrackingPixelImage(QStringLiteral("https://x.test/open/1.gif"), QStringLiteral(" "), 1, 1));
  EXPECT_FALSE(IsTrackingPixelImage(QStringLiteral("https://x.test/open/1.gif"), QStringLiteral("Logo"), 1, 1));
  // The address is matched in any case, and one side of 1 is enough even at a height of 200.
  EXPECT_TRUE(IsTrackingPixelImage(QStringLiteral("https://x.test/TRACK?id=1"), QString(), 1, 200));
  EXPECT_TRUE(IsTrackingPixelImage(QStringLiteral("https://x.test/q/1"), QString(), 0, 0));
  EXPECT_FALSE(IsTrackingPixelImage(QStringLiteral("https://x.test/logo.png"), QString(), 1, 1));
  EXPECT_FALSE(IsTrackingPixelImage(QStringLiteral("https://x.test/open.png"), QString(), 2, 2));
  EXPECT_FALSE(IsTrackingPixelImage(QString(), QString(), 0, 0));
}

// An image without loaded data takes its proportions from its width and height attributes: a
// fluid image is as high as they say at the width it gets (Chromium: 300 x 100 here), a fixed one
// keeps its height, and percentages or an aspect-ratio of the style are left alone.
TEST(LayoutImages, AttributesGiveTheProportions)
{
  struct TCase {
    const char *Img;
    float Height;
  };
  // At a width of 300 the 600 x 200 attributes give 300 * 200 / 600 = 100. The max-width of 600
  // does not bind there, and the 2/1 ratio gives 300 / 2 = 150 instead.
  const TCase cases[] = {
      {R"(<img src="a.png" width="600" height="200" style="display:block;width:100%;height:auto">)", 100},
      {R"(<img src="a.png" width="600" height="200" style="display:block;width:100%;max-width:600px;height:auto">)", 100},
      {R"(<img src="a.png" width="120" height="60" style="display:block">)", 60},
      {R"(<img src="a.png" width="600" height="200" style="display:block;width:100%;height:auto;aspect-ratio:2/1">)", 150},
  };
  for (const TCase &c : cases) {
    const QString html = QStringLiteral("<!doctype html><html><body style=\"margin:0\">") + QString::fromUtf8(c.Img) +
                         QStringLiteral("</body></html>");
    const THtmlLayoutBlocks blocks = BuildHtmlLayout(html, QString(), 300, 300);
    ASSERT_EQ(blocks.size(), 1) << c.Img;
    THtmlLayoutKernel k;
    BuildHtmlLayoutKernel(blocks, k, 300);
    // Fragment 0 is the viewport, so a block's fragment has to be looked up through the index
    // table.
    const TRectF r = k.Fragments[k.BlockToFragmentIndexes[0]].BorderBox;
    EXPECT_NEAR(r.Height(), c.Height, 1.0f) << c.Img;
  }
}
