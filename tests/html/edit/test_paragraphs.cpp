// Paragraph formatting: the blocks a range touches, alignment, spacing, stepping, indents,
// lengths and the paragraph style.
#include "edit_test_util.h"

#include "html/dom/kivHtml.EditorParagraphs.h"

using namespace kivHtml;
using namespace kivHtmlEditTest;

// Runs the paragraph edits on small parsed documents and checks the resulting style attributes or
// the whole HTML. A range of node ids and offsets is first turned into the blocks it touches; the
// edits then write inline declarations on those blocks or change their tag. Lengths are read as
// CSS and written back in pixels. A call that is refused, or that would change nothing, returns
// False and must leave the document as the snapshot saw it.
TEST(HtmlEditParagraphs, CollectBlocks)
{
  auto d = Doc("<p>a</p><div>b<p>c</p></div><table><tr><td>d</td></tr></table><p>e<br>f</p>");
  QList<THtmlNode *> blocks;
  // The range starts behind the a and ends before the d, so no character of either is selected,
  // yet both blocks count. The div is listed for its own text b, beside the p nested in it, and
  // the order is that of the document.
  ASSERT_TRUE(d->CollectParagraphBlocksById(TextId(*d, "a"), 1, TextId(*d, "d"), 0, blocks));
  ASSERT_EQ(blocks.size(), 4);
  EXPECT_EQ(blocks[0], Element(*d, "p", 0));
  EXPECT_EQ(blocks[1], Element(*d, "div"));
  EXPECT_EQ(blocks[2], Element(*d, "p", 1));
  EXPECT_EQ(blocks[3], Element(*d, "td"));
  // Reversed ends give the same list; a selected object gives its block.
  ASSERT_TRUE(d->CollectParagraphBlocksById(TextId(*d, "c"), 0, TextId(*d, "b"), 0, blocks));
  EXPECT_EQ(blocks.size(), 2);
  // A br has no text of its own; offsets 0 and 1 stand before and after it, and its paragraph is
  // what gets collected.
  ASSERT_TRUE(d->CollectParagraphBlocksById(ElementId(*d, "br"), 0, ElementId(*d, "br"), 1, blocks));
  ASSERT_EQ(blocks.size(), 1);
  EXPECT_EQ(blocks[0], Element(*d, "p", 2));
  EXPECT_FALSE(d->CollectParagraphBlocksById(999999, 0, TextId(*d, "a"), 0, blocks));
}

TEST(HtmlEditParagraphs, CssLengthsAndPixels)
{
  // CSS fixes 96 pixels to the inch, so 9pt is 9 * 96 / 72 = 12 and 2.54cm is 96. A bare number is
  // taken as pixels. Units such as em and % depend on the surroundings and are refused, as are a
  // decimal comma and an exponent.
  const struct {
    const char *Text;
    bool Ok;
    double Px;
  } cases[] = {
      {"12", true, 12},      {" 12PX ", true, 12}, {"9pt", true, 12}, {"1pc", true, 16}, {"1in", true, 96},
      {"2.54cm", true, 96},  {"25.4 mm", true, 96}, {"-3px", true, -3}, {"2em", false, 0}, {"50%", false, 0},
      {"px", false, 0},      {"1,5px", false, 0},  {"1e3px", false, 0},
  };
  for (const auto &c : cases) {
    double px = -1;
    EXPECT_EQ(ParseCssLengthPx(c.Text, px), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_NEAR(px, c.Px, 1e-9) << c.Text;
    }
  }
  // Three decimals would turn 0.0009 into 0.001, but sizes this small count as zero, and zero is
  // written without a unit or a sign.
  EXPECT_EQ(Px0(0.0009), "0");
  EXPECT_EQ(Px0(-0.001), "0");
  EXPECT_EQ(Px0(12.34567), "12.346px");
  EXPECT_EQ(Px0(-4), "-4px");
}

TEST(HtmlEditParagraphs, AlignmentOverThreeParagraphs)
{
  auto d = Doc("<p>a</p><p style=\"color:red\">b</p><p>c</p>");
  // The declaration is appended behind what a style attribute already holds, so the red colour
  // survives.
  ASSERT_TRUE(d->ApplyParagraphAlignmentById(TextId(*d, "a"), 0, TextId(*d, "c"), 1, hepaCenter));
  EXPECT_EQ(d->ToHtml(), "<p style=\"text-align:center\">a</p><p style=\"color:red;text-align:center\">b</p>"
                         "<p style=\"text-align:center\">c</p>");
  TSnapshot snap(*d);
  EXPECT_FALSE(d->ApplyParagraphAlignmentById(TextId(*d, "a"), 0, TextId(*d, "c"), 1, hepaCenter));
  EXPECT_TRUE(snap.Unchanged());
}

TEST(HtmlEditParagraphs, LineHeightAndSpacing)
{
  auto d = Doc("<p style=\"margin-top:8px;margin-bottom:8px\">a<span style=\"line-height:3\">b</span></p>"
               "<table><tr style=\"height:40px\"><td>c</td></tr></table>");
  // Margins already present are set to 0 in place and the line height is added at the end. The
  // span's own line height of 3 has to be replaced too, or its text would ignore the paragraph's
  // new value.
  ASSERT_TRUE(d->ApplyParagraphLineHeightById(TextId(*d, "a"), 0, TextId(*d, "a"), 1, 1.5f));
  EXPECT_EQ(Element(*d, "p")->Attributes.Value(u"style"), "margin-top:0;margin-bottom:0;line-height:1.5");
  EXPECT_EQ(Element(*d, "span")->Attributes.Value(u"style"), "line-height:1.5");
  // Margins have no effect on table cells, so the space before and after goes into the cell's
  // padding. The row's fixed 40px is released as well, so that it does not dictate the height. A
  // caret is enough to select the cell.
  ASSERT_TRUE(d->ApplyParagraphSpacingById(TextId(*d, "c"), 0, TextId(*d, "c"), 0, 1.25f, 12, 6));
  EXPECT_EQ(Element(*d, "td")->Attributes.Value(u"style"), "line-height:1.25;padding-top:12px;padding-bottom:6px");
  EXPECT_EQ(Element(*d, "tr")->Attributes.Value(u"style"), "height:auto;min-height:0");
  const uint64_t a = TextId(*d, "a");
  // One value below the range, one above it, and NaN, which compares False with every bound and so
  // slips through a plain check for too small or too large.
  for (float lh : {0.4f, 4.5f, std::numeric_limits<float>::quiet_NaN()}) {
    TSnapshot snap(*d);
    EXPECT_FALSE(d->ApplyParagraphLineHeightById(a, 0, a, 1, lh));
    EXPECT_TRUE(snap.Unchanged());
  }
  TSnapshot snap(*d);
  EXPECT_FALSE(d->ApplyParagraphSpacingById(a, 0, a, 1, 1, -1, 0));
  EXPECT_FALSE(d->ApplyParagraphSpacingById(a, 0, a, 1, 1, 0, std::numeric_limits<float>::infinity()));
  EXPECT_TRUE(snap.Unchanged());
}

TEST(HtmlEditParagraphs, LayoutGoesOnWhenSpacingRefuses)
{
  auto d = Doc("<p>a</p>");
  const uint64_t a = TextId(*d, "a");
  // A line height of 9 is out of range, so the spacing part is refused, but the left, right and
  // first-line indents are still written and the call returns True.
  ASSERT_TRUE(d->ApplyParagraphLayoutById(a, 0, a, 1, 9, 0, 0, 20, 0, -10));
  EXPECT_EQ(Element(*d, "p")->Attributes.Value(u"style"), "margin-left:20px;margin-right:0;text-indent:-10px");
  TSnapshot snap(*d);
  // A left margin of 40000 is refused, and then the spacing part is not written either.
  EXPECT_FALSE(d->ApplyParagraphLayoutById(a, 0, a, 1, 1, 0, 0, 40000, 0, 0));
  EXPECT_TRUE(snap.Unchanged());
}

TEST(HtmlEditParagraphs, SteppingLineHeight)
{
  // The result is kept between 1.0 and 3.0 and rounded to one decimal: 2.9 + 0.5 gives 3.0, 1.1 -
  // 1 gives 1.0, and 1.3 + 0.05 gives 1.4. Without a plain number to start from, as with 20px or
  // no style, the step counts from 1.0, so adding 0.5 gives 1.5. The margins are set to 0 each
  // time.
  const struct {
    const char *Style;
    float Delta;
    const char *Expected;
  } cases[] = {
      {"", 0.25f, "line-height:1.2;margin-top:0;margin-bottom:0"},
      {"line-height:2.9", 0.5f, "line-height:3.0;margin-top:0;margin-bottom:0"},
      {"line-height:20px", 0.5f, "line-height:1.5;margin-top:0;margin-bottom:0"},
      {"line-height:1.1", -1, "line-height:1.0;margin-top:0;margin-bottom:0"},
      {"line-height:1.3", 0.05f, "line-height:1.4;margin-top:0;margin-bottom:0"},
  };
  for (const auto &c : cases) {
    auto d = Doc(QString("<p style=\"%1\">a</p>").arg(c.Style));
    const uint64_t a = TextId(*d, "a");
    ASSERT_TRUE(d->AdjustParagraphLineHeightById(a, 0, a, 1, c.Delta)) << c.Style;
    EXPECT_EQ(Element(*d, "p")->Attributes.Value(u"style"), c.Expected) << c.Style;
  }
  auto d = Doc("<p>a</p>");
  const uint64_t a = TextId(*d, "a");
  TSnapshot snap(*d);
  // The step is too small to count, so not even the margins are written.
  EXPECT_FALSE(d->AdjustParagraphLineHeightById(a, 0, a, 1, 0.0005f));
  EXPECT_TRUE(snap.Unchanged());
}

TEST(HtmlEditParagraphs, SteppingIndent)
{
  auto d = Doc("<p style=\"margin-left:1in\">a</p><p style=\"margin-left:2em\">b</p><p>c</p>");
  const uint64_t a = TextId(*d, "a"), b = TextId(*d, "b"), c = TextId(*d, "c");
  // The old margin is converted before the step is added: 1in is 96px, plus 40 makes 136px.
  ASSERT_TRUE(d->AdjustParagraphIndentById(a, 0, a, 1, 40));
  EXPECT_EQ(Element(*d, "p")->Attributes.Value(u"style"), "margin-left:136px");
  TSnapshot snap(*d);
  // All margins in the range are read before the first is written; otherwise a would have moved to
  // 176px by the time b fails.
  EXPECT_FALSE(d->AdjustParagraphIndentById(a, 0, b, 1, 40));  // 2em cannot be read: nothing is written
  // The indent cannot go below 0, and c is already there, so nothing changes.
  EXPECT_FALSE(d->AdjustParagraphIndentById(c, 0, c, 1, -40));
  EXPECT_FALSE(d->AdjustParagraphIndentById(c, 0, c, 1, 0));
  EXPECT_TRUE(snap.Unchanged());
  // The upper limit is 1920px; a larger step is cut to it instead of being refused.
  ASSERT_TRUE(d->AdjustParagraphIndentById(c, 0, c, 1, 5000));
  EXPECT_EQ(Element(*d, "p", 2)->Attributes.Value(u"style"), "margin-left:1920px");
}

TEST(HtmlEditParagraphs, ParagraphStyleQueryAndRetag)
{
  auto d = Doc("<h2>a</h2><p>b</p><ul><li>c</li></ul><div id=\"d\" class=\"k\">d</div><div>e<p>f</p></div>");
  THtmlEditorParagraphStyle s = hepsQuote;
  ASSERT_TRUE(d->QueryParagraphStyleById(TextId(*d, "a"), 0, TextId(*d, "b"), 1, s));
  EXPECT_EQ(s, hepsMixed);
  ASSERT_TRUE(d->QueryParagraphStyleById(TextId(*d, "a"), 0, TextId(*d, "a"), 1, s));
  EXPECT_EQ(s, hepsHeading2);
  // A list item has no paragraph style to report, so the query fails.
  EXPECT_FALSE(d->QueryParagraphStyleById(TextId(*d, "c"), 0, TextId(*d, "c"), 1, s));
  {
    TSnapshot snap(*d);
    // The div holds a p, which a heading may not contain. In the next call the range touches both
    // the div and the p inside it, so one block holds the other.
    EXPECT_FALSE(d->ApplyParagraphStyleById(TextId(*d, "e"), 0, TextId(*d, "e"), 1, hepsHeading1));
    EXPECT_FALSE(d->ApplyParagraphStyleById(TextId(*d, "e"), 0, TextId(*d, "f"), 1, hepsNormal));
    EXPECT_FALSE(d->ApplyParagraphStyleById(TextId(*d, "d"), 0, TextId(*d, "d"), 1, hepsMixed));
    EXPECT_TRUE(snap.Unchanged());
  }
  {
    // A table deeper inside keeps a div from becoming a heading; a quote may hold it.
    auto deep = Doc("<div>t<span><table><tr><td>c</td></tr></table></span></div>");
    TSnapshot snap(*deep);
    EXPECT_FALSE(deep->ApplyParagraphStyleById(TextId(*deep, "t"), 0, TextId(*deep, "t"), 1, hepsHeading1));
    EXPECT_FALSE(deep->ApplyParagraphStyleById(TextId(*deep, "t"), 0, TextId(*deep, "t"), 1, hepsNormal));
    EXPECT_TRUE(snap.Unchanged());
    EXPECT_TRUE(deep->ApplyParagraphStyleById(TextId(*deep, "t"), 0, TextId(*deep, "t"), 1, hepsQuote));
  }
  // Only the tag changes; the id, the class and the content go over to the heading.
  ASSERT_TRUE(d->ApplyParagraphStyleById(TextId(*d, "d"), 0, TextId(*d, "d"), 1, hepsHeading1));
  EXPECT_EQ(d->ToHtml(), "<h2>a</h2><p>b</p><ul><li>c</li></ul><h1 id=\"d\" class=\"k\">d</h1><div>e<p>f</p></div>");
  // The second block is a p already, so the h2 alone makes this a change; repeated below, the same
  // call has nothing left to do.
  ASSERT_TRUE(d->ApplyParagraphStyleById(TextId(*d, "a"), 0, TextId(*d, "b"), 1, hepsNormal));
  EXPECT_TRUE(d->ToHtml().startsWith("<p>a</p><p>b</p>"));
  EXPECT_FALSE(d->ApplyParagraphStyleById(TextId(*d, "a"), 0, TextId(*d, "b"), 1, hepsNormal));
}
