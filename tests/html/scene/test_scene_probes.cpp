// Nested-HTML probes, block paragraphs and the inline text probe (fake measurer: 0.5 x size per
// character, 0.55 x size bold).
#include <gtest/gtest.h>

#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneProbes.h"
#include "html/text/kivHtml.TextMeasure.h"
#include "scene_build_test_util.h"
#include "scene_nested_test_util.h"

using namespace kivHtml;
using namespace kivSceneBuildTest;

namespace {

class SceneProbes : public TSceneStateTest {};

struct TInline {
  QString Text;
  float Min = 0, Preferred = 0;
};

TInline Probe(const QString &AHtml)
{
  TInline r;
  ExtractIntrinsicInlineHtmlMetrics(AHtml, r.Text, r.Min, r.Preferred);
  return r;
}

THtmlLayoutRun TextRun(const QString &AText, uint64_t ANode = 0, int32_t AOffset = 0)
{
  THtmlLayoutRun r;
  r.Text = AText;
  r.FontSize = 12;
  r.SourceNodeId = ANode;
  r.SourceTextOffset = AOffset;
  r.SourceTextLength = int32_t(AText.size());
  return r;
}

} // namespace

TEST_F(SceneProbes, MeaningfulContentAndItsCache)
{
  struct TCase {
    const char *Html;
    bool Expected;
  } cases[] = {
      {"<!-- c --><style>p{}</style>&nbsp;&amp;nbsp;&#160;", false},
      {"<hr>", true},
      {"<head><title>t</title></head>", false},
      {"<p><span> </span><img src=x></p>", true},
      {"<script>x</script>  ", false},
      {"<div><b>a</b></div>", true},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(HtmlHasMeaningfulContent(QString::fromUtf8(c.Html)), c.Expected) << c.Html;
  EXPECT_FALSE(HtmlHasMeaningfulContent(QStringLiteral(" \n")));
  // The answer is stored under the digest; a stored answer is returned as it is.
  float v = -1;
  ASSERT_TRUE(TryGetTextMeasureValue(QStringLiteral("meaningful-html|") + HtmlMd5Hex(QStringLiteral("<hr>")), v));
  EXPECT_EQ(v, 1);
  StoreTextMeasureValue(QStringLiteral("meaningful-html|") + HtmlMd5Hex(QStringLiteral("<b>x</b>")), 0);
  EXPECT_FALSE(HtmlHasMeaningfulContent(QStringLiteral("<b>x</b>")));
}

TEST_F(SceneProbes, MillionNestedElementsDoNotExhaustTheStack)
{
  QString html;
  html.reserve(8 * 1000000 + 10);
  for (int i = 0; i < 1000000; ++i)
    html += QStringLiteral("<b>");
  html += QStringLiteral("deep");
  EXPECT_TRUE(HtmlHasMeaningfulContent(html));
  const TInline r = Probe(html);
  EXPECT_EQ(r.Text, QStringLiteral("deep"));
}

TEST_F(SceneProbes, ExplicitHeight)
{
  struct TCase {
    const char *Html;
    bool Expected;
  } cases[] = {
      {"<p style=\"line-height:20px\">x</p>", false}, {"<td height=\"0\">", false}, {"<td height=0>", false},
      {"<div style=\"height:0.5px\">", true},         {"<td HEIGHT='12'>", true},    {"<div style=\"height: 40px\">", true},
      {"<div style=\"height:0px\">", false},          {"<div style=\"height:.25em\">", true},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(HtmlHasExplicitHeight(QString::fromUtf8(c.Html)), c.Expected) << c.Html;
}

TEST_F(SceneProbes, HeightEstimateWithoutParsing)
{
  THtmlFakeSceneViewer viewer;
  EXPECT_EQ(EstimateNestedHtmlHeight(&viewer, QStringLiteral(" "), 500), 0);
  EXPECT_EQ(EstimateNestedHtmlHeight(&viewer, QStringLiteral("plain text"), 500), 48);
  QString table = QStringLiteral("<table>");
  for (int i = 0; i < 10; ++i)
    table += QStringLiteral("<tr><td>x</td></tr>");
  table += QStringLiteral("</table>");
  EXPECT_EQ(EstimateNestedHtmlHeight(&viewer, table, 100), 260);
  EXPECT_EQ(EstimateNestedHtmlHeight(&viewer, table, 10), 96);
  // Images add up to three, an explicit height lifts to 120.
  EXPECT_EQ(EstimateNestedHtmlHeight(&viewer, QStringLiteral("<img><img><img><img>"), 500), 88 + 3 * 54);
  EXPECT_EQ(EstimateNestedHtmlHeight(&viewer, QStringLiteral("<div style=\"height:300px\">x</div>"), 500), 120);
  // The fast layout pass answers with the estimate.
  viewer.FFastLayoutPassActive = true;
  EXPECT_EQ(MeasureNestedHtmlLayoutHeight(&viewer, table, 100), 260);
  EXPECT_EQ(MeasureBlockNestedHeight(table, &viewer, 100), 260);
}

TEST(SceneBlockParagraphs, MergingSplittingAndEmptyBlocks)
{
  THtmlLayoutBlock block;
  block.Kind = THtmlLayoutBlockKind::mlbParagraph;
  block.Runs = {TextRun(QStringLiteral("Hello "), 5, 0), TextRun(QStringLiteral("World"), 5, 6)};
  THtmlParagraphs ps;
  BuildBlockParagraphs(block, ps);
  ASSERT_EQ(ps.size(), 1);
  ASSERT_EQ(ps[0].Fragments.size(), 1);
  EXPECT_EQ(ps[0].Fragments[0].Text, QStringLiteral("Hello World"));
  EXPECT_EQ(ps[0].Fragments[0].SourceTextLength, 11);
  EXPECT_EQ(ps[0].Fragments[0].FontColor, 0xFF000000u);  // the block's colour for a transparent run

  // A gap in the source offsets keeps two fragments; so does another style.
  block.Runs = {TextRun(QStringLiteral("a"), 5, 0), TextRun(QStringLiteral("b"), 5, 3)};
  BuildBlockParagraphs(block, ps);
  EXPECT_EQ(ps[0].Fragments.size(), 2);
  block.Runs = {TextRun(QStringLiteral("a")), TextRun(QStringLiteral("b"))};
  block.Runs[1].Bold = true;
  BuildBlockParagraphs(block, ps);
  EXPECT_EQ(ps[0].Fragments.size(), 2);

  // CR LF splits the paragraph (offset base advances past it), a lone LF does not.
  block.Runs = {TextRun(QStringLiteral("one\r\ntwo\nthree"), 7, 10)};
  block.Runs[0].IsStructuralBreak = true;
  BuildBlockParagraphs(block, ps);
  ASSERT_EQ(ps.size(), 2);
  EXPECT_EQ(ps[0].BreakKind, THtmlParagraphBreakKind::mpbLineBreak);
  EXPECT_EQ(ps[0].BreakSourceNodeId, 7u);
  EXPECT_EQ(ps[0].BreakStyle.FontColor, 0xFF000000u);
  EXPECT_EQ(ps[1].BreakKind, THtmlParagraphBreakKind::mpbParagraph);
  EXPECT_EQ(ps[1].Fragments[0].Text, QStringLiteral("two\nthree"));
  EXPECT_EQ(ps[1].Fragments[0].SourceTextOffset, 15);

  // Headings are at least 16 px, preformatted text gets a fixed family.
  block.Kind = THtmlLayoutBlockKind::mlbHeading;
  block.Runs = {TextRun(QStringLiteral("H"))};
  BuildBlockParagraphs(block, ps);
  EXPECT_EQ(ps[0].Fragments[0].FontSize, 16);
  block.Kind = THtmlLayoutBlockKind::mlbPreformatted;
  BuildBlockParagraphs(block, ps);
  EXPECT_EQ(ps[0].Fragments[0].FontFamily, QStringLiteral("Consolas"));

  // Only an image: one paragraph with one image fragment. No runs: no paragraph.
  THtmlLayoutRun image;
  image.Kind = THtmlLayoutRunKind::mlrImage;
  image.ImageUrl = QStringLiteral("a.png");
  image.SourceNodeId = 3;
  block.Runs = {image};
  BuildBlockParagraphs(block, ps);
  ASSERT_EQ(ps.size(), 1);
  ASSERT_EQ(ps[0].Fragments.size(), 1);
  EXPECT_EQ(ps[0].Fragments[0].Kind, THtmlLayoutRunKind::mlrImage);
  EXPECT_EQ(ps[0].Fragments[0].ImageKey, QStringLiteral("a.png"));
  EXPECT_EQ(ps[0].Fragments[0].SourceTextLength, 1);
  block.Runs.clear();
  BuildBlockParagraphs(block, ps);
  EXPECT_TRUE(ps.isEmpty());
  // A blank image address or a hidden control still counts as seen: one empty paragraph.
  THtmlLayoutRun hidden;
  hidden.Kind = THtmlLayoutRunKind::mlrFormControl;
  hidden.FormControlKind = THtmlViewerFormControlKind::hfckHidden;
  block.Runs = {hidden};
  BuildBlockParagraphs(block, ps);
  ASSERT_EQ(ps.size(), 1);
  EXPECT_TRUE(ps[0].Fragments.isEmpty());
}

TEST_F(SceneProbes, InlineTextAndWidths)
{
  struct TCase {
    const char *Html;
    const char *Text;
    float Min, Preferred;
  } cases[] = {
      // 16 px default: 8 px per character.
      {"<p>Hello</p><p>World</p>", "HelloWorld", 80, 80},
      {"Hello<br>World", "Hello World", 40, 88},
      {"  Hello \n\t World  ", "Hello World", 40, 88},
      {"Hello&nbsp;World", "Hello\u00A0World", 88, 88},
      {"Hello&amp;nbsp;World", "Hello\u00A0World", 88, 88},  // decoded twice
      {"a<span style=\"display:none\">hidden</span>b", "ab", 16, 16},
      {"a<span style=\"visibility:hidden\">hidden</span>b", "ab", 16, 16},
      {"<style>p{}</style><script>s</script><meta><link>x", "x", 8, 8},
      // The cascade keeps font sizes at 1 px or more, so font-size:0 text stays, 1 px wide.
      {"a<span style=\"font-size:0\">zero</span>b", "azerob", 18, 18},
      {"<span style=\"text-transform:uppercase\">ab</span>", "AB", 16, 16},
      {"<b>bold</b> x", "bold x", 35.2f, 51.2f},
      // Widths are kept per word and font: the same words in another size or weight measure anew.
      {"<span style=\"font-size:20px\">Hello World</span>", "Hello World", 50, 110},
      {"<b>Hello World</b>", "Hello World", 44, 96.8f},
      {"Hello World", "Hello World", 40, 88},
      {"   ", "", 0, 0},
      {"", "", 0, 0},
  };
  for (const TCase &c : cases) {
    const TInline r = Probe(QString::fromUtf8(c.Html));
    EXPECT_EQ(r.Text, QString::fromUtf8(c.Text)) << c.Html;
    EXPECT_NEAR(r.Min, c.Min, 0.01) << c.Html;
    EXPECT_NEAR(r.Preferred, c.Preferred, 0.01) << c.Html;
  }
}

// Probe results are kept per fragment: a fragment probed under other embedded styles is probed
// anew, and a new measurement cache (a new scene lifetime) starts without the kept results.
TEST(SceneInlineProbe, KeptResultsFollowStylesAndTheMeasurementCache)
{
  const QString html = QStringLiteral("<span>Hello World</span>");
  int measured = 0;
  kivSceneNestedTest::THookMeasurerScope hook([&measured](const QString &) { ++measured; });
  {
    THtmlSceneLifetime lifetime;
    const TInline plain = Probe(html);
    EXPECT_NEAR(plain.Min, 40, 0.01);
    EXPECT_NEAR(plain.Preferred, 88, 0.01);
    {
      THtmlSceneContextScope scope;
      scope.SetEmbeddedStylesText(QStringLiteral("<style>span { font-size: 20px }</style>"));
      const TInline styled = Probe(html);
      EXPECT_EQ(styled.Text, QStringLiteral("Hello World"));
      EXPECT_NEAR(styled.Min, 50, 0.01);
      EXPECT_NEAR(styled.Preferred, 110, 0.01);
    }
    const TInline again = Probe(html);
    EXPECT_NEAR(again.Min, 40, 0.01);
    EXPECT_NEAR(again.Preferred, 88, 0.01);
  }
  ASSERT_GT(measured, 0);
  const int before = measured;
  THtmlSceneLifetime lifetime;
  const TInline fresh = Probe(html);
  EXPECT_NEAR(fresh.Preferred, 88, 0.01);
  EXPECT_GT(measured, before) << "a result kept from the last measurement cache was handed out";
}

TEST(SceneInlineProbe, TransformsAndSegments)
{
  EXPECT_EQ(ApplyTextTransform(QStringLiteral("hello wORLD-x (y) [z] o'neil 3d \u00E9t\u00E9"),
                               THtmlTextTransformKind::mttCapitalize),
            QStringLiteral("Hello World-X (Y) [Z] O'neil 3d \u00E9t\u00E9"));
  EXPECT_EQ(ApplyTextTransform(QStringLiteral("a.b"), THtmlTextTransformKind::mttCapitalize), QStringLiteral("A.b"));
  EXPECT_EQ(ApplyTextTransform(QStringLiteral("aB"), THtmlTextTransformKind::mttLowercase), QStringLiteral("ab"));
  EXPECT_EQ(ApplyTextTransform(QStringLiteral("aB"), THtmlTextTransformKind::mttNone), QStringLiteral("aB"));

  THtmlResolvedStyle s;
  InitDefaultResolvedStyle(s);
  THtmlInlineIntrinsicTextSegments segs;
  AppendInlineTextSegment(segs, QStringLiteral("ab"), s);
  s.FontFamily = s.FontFamily.toUpper();
  s.FontSize += 0.04f;
  AppendInlineTextSegment(segs, QStringLiteral("cd"), s);
  ASSERT_EQ(segs.size(), 1);
  EXPECT_EQ(segs[0].Text, QStringLiteral("abcd"));
  s.FontSize = 0.2f;
  AppendInlineTextSegment(segs, QStringLiteral("e"), s);
  ASSERT_EQ(segs.size(), 2);
  EXPECT_EQ(segs[1].FontSize, 1);

  // A word running on into the next segment is one word, measured in parts.
  THtmlInlineIntrinsicTextSegments two = {{QStringLiteral("ab cd"), 10, 0, QStringLiteral("x"), 0},
                                          {QStringLiteral("ef gh"), 20, 0, QStringLiteral("x"), 0}};
  float mn = 0, pr = 0;
  MeasureInlineSegments(two, mn, pr);
  EXPECT_FLOAT_EQ(mn, 10 + 20);       // "cd" at 10 px + "ef" at 20 px
  EXPECT_FLOAT_EQ(pr, 25 + 50);
}
