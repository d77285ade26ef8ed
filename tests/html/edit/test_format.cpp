// Character formatting: the format state from ancestors, the query, the toggle and the
// character style written as spans.
#include "edit_test_util.h"

#include "html/dom/kivHtml.EditorFormat.h"

using namespace kivHtml;
using namespace kivHtmlEditTest;

// Checks how character formats are read from and written to the tree. A format counts as active by
// the nearest say: a style on an element overrides its tag, and an inner element overrides an
// outer one, so bold inside a normal-weight span is on and the reverse is off. Numeric weights of
// 600 and 700 are bold, 500 is not. The later tests apply formats as spans and compare the markup,
// the returned range and the node ids.
TEST(HtmlEditFormat, StateFromAncestors)
{
  const struct {
    const char *Html;
    THtmlEditorInlineFormat Format;
    bool Active;
  } cases[] = {
      {"<b>t</b>", heifBold, true},
      {"<h2>t</h2>", heifBold, true},
      {"<span style=\"font-weight:700\">t</span>", heifBold, true},
      {"<span style=\"font-weight:500\">t</span>", heifBold, false},
      {"<span style=\"font-weight:normal\">t</span>", heifBold, false},
      {"<span style=\"font-weight:BOLDER\">t</span>", heifBold, true},
      {"<span style=\"font-weight: 600 !important\">t</span>", heifBold, true},
      {"<b style=\"font-weight:normal\">t</b>", heifBold, false},
      {"<span style=\"font-weight:normal\"><b>t</b></span>", heifBold, true},
      {"<b><span style=\"font-weight:normal\">t</span></b>", heifBold, false},
      {"<em>t</em>", heifItalic, true},
      {"<i style=\"font-style:normal\">t</i>", heifItalic, false},
      {"<span style=\"font-style:oblique\">t</span>", heifItalic, true},
      {"<a href=\"x\">t</a>", heifUnderline, true},
      {"<span style=\"text-decoration-line:underline\">t</span>", heifUnderline, true},
      {"<u style=\"text-decoration:none\">t</u>", heifUnderline, false},
      {"<del>t</del>", heifStrikeThrough, true},
      {"<span style=\"text-decoration:underline line-through\">t</span>", heifStrikeThrough, true},
      {"<p>t</p>", heifStrikeThrough, false},
  };
  for (const auto &c : cases) {
    auto d = Doc(c.Html);
    EXPECT_EQ(IsInlineFormatActiveByAncestors(TextNode(*d, "t"), c.Format), c.Active) << c.Html;
  }
}

// The last of several declarations wins, and its value loses the important flag in either letter
// case along with the blanks around it. Asking for text-decoration also accepts
// text-decoration-line, while a declaration without a name or without a colon is ignored.
TEST(HtmlEditFormat, StyleDeclarationValueTakesTheLastAndDropsImportant)
{
  QString v;
  EXPECT_TRUE(GetStyleDeclarationValue("font-weight:bold;font-weight: 400 !IMPORTANT ", u"font-weight", v));
  EXPECT_EQ(v, "400");
  EXPECT_TRUE(GetStyleDeclarationValue("text-decoration-line:underline", u"text-decoration", v));
  EXPECT_EQ(v, "underline");
  EXPECT_FALSE(GetStyleDeclarationValue(":bold;x", u"font-weight", v));
}

TEST(HtmlEditFormat, QueryAndToggle)
{
  auto d = Doc("<p><b>whole</b></p>");
  const uint64_t id = TextId(*d, "whole");
  bool any = false, all = false;
  ASSERT_TRUE(d->QueryInlineFormatById(id, 0, id, 5, heifBold, any, all));
  EXPECT_TRUE(any);
  EXPECT_TRUE(all);
  THtmlNode *s = nullptr, *e = nullptr;
  int so = -1, eo = -1;
  {
    TSnapshot snap(*d);
    // The whole range is bold already, so the command refuses, changes nothing and leaves s null.
    EXPECT_FALSE(d->ApplyInlineFormatById(id, 0, id, 5, heifBold, true, s, so, e, eo));
    EXPECT_TRUE(snap.Unchanged());
    EXPECT_EQ(s, nullptr);
  }
  // The extra true makes the command write the span although the text is bold through its parent.
  ASSERT_TRUE(d->ApplyInlineFormatById(id, 0, id, 5, heifBold, true, true, s, so, e, eo));
  EXPECT_EQ(d->ToHtml(), "<p><b><span style=\"font-weight:bold\">whole</span></b></p>");
  EXPECT_EQ(s->NodeId, id);  // the cut node keeps its id
  ExpectIdsSound(*d);
}

TEST(HtmlEditFormat, BoldOffInsideHeadingWritesNormal)
{
  auto d = Doc("<h2>title</h2>");
  const uint64_t id = TextId(*d, "title");
  THtmlNode *s = nullptr, *e = nullptr;
  int so = 0, eo = 0;
  // The weight comes from the heading tag, which has to stay, so switching bold off writes an
  // opposing value inside it.
  ASSERT_TRUE(d->ApplyInlineFormatById(id, 0, id, 5, heifBold, false, s, so, e, eo));
  EXPECT_EQ(d->ToHtml(), "<h2><span style=\"font-weight:normal\">title</span></h2>");
  // Both flags start as true so that the query has to clear them.
  bool any = true, all = true;
  ASSERT_TRUE(d->QueryInlineFormatById(s->NodeId, 0, e->NodeId, eo, heifBold, any, all));
  EXPECT_FALSE(any);
  EXPECT_FALSE(all);
}

TEST(HtmlEditFormat, UnderlineKeepsStrikeThrough)
{
  auto d = Doc("<s>gone</s>");
  const uint64_t id = TextId(*d, "gone");
  THtmlNode *s = nullptr, *e = nullptr;
  int so = 0, eo = 0;
  ASSERT_TRUE(d->ApplyInlineFormatById(id, 0, id, 4, heifUnderline, true, s, so, e, eo));
  // The new value names line-through again although the s element already gives it, so a request
  // for underline alone has to carry the inherited decoration along.
  EXPECT_EQ(d->ToHtml(), "<s><span style=\"text-decoration-line:underline line-through\">gone</span></s>");
}

TEST(HtmlEditFormat, MiddleOfOneTextNode)
{
  auto d = Doc("<p>abcdefg</p>");
  const uint64_t id = TextId(*d, "abcdefg");
  THtmlNode *s = nullptr, *e = nullptr;
  int so = -1, eo = -1;
  // Offsets 5 and 2 are put in order and cut the text into "ab", "cde" and "fg". The middle piece
  // keeps the id, and the returned offsets 0 and 3 count within it.
  ASSERT_TRUE(d->ApplyInlineFormatById(id, 5, id, 2, heifItalic, true, s, so, e, eo));  // reversed ends
  EXPECT_EQ(d->ToHtml(), "<p>ab<span style=\"font-style:italic\">cde</span>fg</p>");
  EXPECT_EQ(s, e);
  EXPECT_EQ(s->NodeId, id);
  EXPECT_EQ(so, 0);
  EXPECT_EQ(eo, 3);
  ExpectIdsSound(*d);
}

TEST(HtmlEditFormat, CharacterStyleOrderAndBlankValues)
{
  auto d = Doc("<p>abc</p>");
  const uint64_t id = TextId(*d, "abc");
  THtmlEditorCharacterStyle style;
  style.FontSizeDefined = true;
  // A defined but blank size gives no declaration, yet the span is still created, without a style
  // attribute.
  style.FontSizeCss = "  ";
  THtmlNode *s = nullptr, *e = nullptr;
  int so = 0, eo = 0;
  ASSERT_TRUE(d->ApplyCharacterStyleById(id, 0, id, 1, style, s, so, e, eo));
  EXPECT_EQ(d->ToHtml(), "<p><span>a</span>bc</p>");
  THtmlEditorCharacterStyle all;
  all.DefinedFormats = 0x0F;
  // Formats that are defined but not enabled are written as off: italic becomes font-style:normal,
  // and underline is left out of the decoration line.
  all.EnabledFormats = InlineFormatBit(heifBold) | InlineFormatBit(heifStrikeThrough);
  all.BackgroundColorDefined = all.FontColorDefined = all.FontFamilyDefined = all.FontSizeDefined = true;
  all.FontFamilyCss = "Arial";
  all.FontSizeCss = "12pt";
  all.FontColorCss = "#ff0000";
  all.BackgroundColorCss = "yellow";
  // The first call split the text, so the rest is looked up again by its own content.
  const uint64_t bc = TextId(*d, "bc");
  ASSERT_TRUE(d->ApplyCharacterStyleById(bc, 0, bc, 2, all, s, so, e, eo));
  EXPECT_EQ(d->ToHtml(), "<p><span>a</span><span style=\"font-weight:bold;font-style:normal;text-decoration-line:"
                         "line-through;font-family:Arial;font-size:12pt;color:#ff0000;background-color:yellow\">bc"
                         "</span></p>");
}

TEST(HtmlEditFormat, AcrossNodesSkipsEmptyPieces)
{
  auto d = Doc("<p>ab</p><p>cd</p>");
  THtmlNode *s = nullptr, *e = nullptr;
  int so = 0, eo = 0;
  // From the end of "ab" to the start of "cd": nothing to format.
  TSnapshot snap(*d);
  EXPECT_FALSE(d->ApplyInlineFormatById(TextId(*d, "ab"), 2, TextId(*d, "cd"), 0, heifBold, true, true, s, so, e, eo));
  EXPECT_TRUE(snap.Unchanged());
  // Each paragraph gets its own span, since one span cannot reach across both; the range returned
  // runs from "b" to the end of "c".
  ASSERT_TRUE(d->ApplyInlineFormatById(TextId(*d, "ab"), 1, TextId(*d, "cd"), 1, heifBold, true, s, so, e, eo));
  EXPECT_EQ(d->ToHtml(),
            "<p>a<span style=\"font-weight:bold\">b</span></p><p><span style=\"font-weight:bold\">c</span>d</p>");
  EXPECT_EQ(s->Text, "b");
  EXPECT_EQ(e->Text, "c");
  EXPECT_EQ(eo, 1);
}
