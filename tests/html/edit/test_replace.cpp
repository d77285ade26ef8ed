// Range replacement: one node, sibling and cousin blocks, cells, whole tables, atomic objects,
// and the caret clean-up.
#include "edit_test_util.h"

#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorReplace.h"

using namespace kivHtml;
using namespace kivHtmlEditTest;

namespace {


struct TReplaceCase {
  const char *Html;
  const char *StartText;
  int StartOffset;
  const char *EndText;
  int EndOffset;
  const char *Replacement;
  const char *Expected;     // ToHtml afterwards, "#" for a caret placeholder; null: refused
  const char *CaretText;    // the caret's text afterwards ("#" for a placeholder)
  int CaretOffset;
};

} // namespace

TEST(HtmlEditReplace, Ranges)
{
  const TReplaceCase cases[] = {
      {"<p>abcd</p>", "abcd", 1, "abcd", 3, "X", "<p>aXd</p>", "aXd", 2},
      {"<p>abcd</p>", "abcd", 3, "abcd", 1, "", "<p>ad</p>", "ad", 1},
      {"<p>abcd</p>", "abcd", 2, "abcd", 2, "", nullptr, nullptr, 0},
      {"<p>one</p><p>two</p>", "one", 1, "two", 2, "X", "<p>oXo</p>", "oX", 2},
      {"<p>o<b>ne</b></p><p><i>tw</i>o</p>", "ne", 1, "tw", 1, "", "<p>o<b>n</b><i>w</i>o</p>", "n", 1},
      {"<body><div><p>one</p></div><div><p>two</p></div></body>", "one", 2, "two", 1, "",
       "<body><div><p>onwo</p></div></body>", "on", 2},
      {"<div><p>one</p><p>mid</p></div><div><p>two</p><p>keep</p></div>", "one", 3, "two", 0, "",
       "<div><p>onetwo</p></div><div><p>keep</p></div>", "one", 3},
      {"<p>only</p>", "only", 0, "only", 4, "", "<p>#</p>", "#", 0},
      {"<p>x</p><table><tr><td>a</td><td>b</td></tr></table>", "x", 0, "a", 1, "", nullptr, nullptr, 0},
      {"<table><tr><td>ab</td><td>mid</td><td>cd</td></tr></table>", "ab", 1, "cd", 1, "",
       "<table><tbody><tr><td>a</td><td></td><td>d</td></tr></tbody></table>", "a", 1},
      {"<table><tr><td>a</td></tr></table><table><tr><td>b</td></tr></table>", "a", 0, "b", 1, "", nullptr, nullptr,
       0},
      {"<p>be</p><table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table><p>af</p>", "a", 0, "c", 1, "",
       "<p>be</p><p>af</p>", "be", 2},
      {"<table><tr><td>a</td></tr></table><p>af</p>", "a", 0, "a", 1, "", "<table><tbody><tr><td>#</td></tr>"
       "</tbody></table><p>af</p>", "#", 0},
      {"<span><em>a</em></span><p>b</p>", "a", 0, "b", 1, "x", "<span><em>x</em></span><p></p>", "x", 1},
      {"<ul><li>one</li></ul><p>two</p>", "one", 1, "two", 1, "", "<ul><li>owo</li></ul>", "o", 1},
      {"<font><p>one</p></font><p>two</p>", "one", 1, "two", 1, "", nullptr, nullptr, 0},
      // A paragraph takes only the inline start of what follows: a list stays in its own block.
      {"<p>ab</p><div>cd<b>e</b><ul><li>x</li></ul>f</div>", "ab", 1, "cd", 1, "",
       "<p>ad<b>e</b></p><div><ul><li>x</li></ul>f</div>", "a", 1},
      {"<div><p>ab</p></div><section><blockquote>cd<table><tr><td>t</td></tr></table></blockquote></section>", "ab",
       2, "cd", 0, "", "<div><p>abcd</p></div><section><blockquote><table><tbody><tr><td>t</td></tr></tbody>"
       "</table></blockquote></section>", "ab", 2},
  };
  for (const auto &c : cases) {
    auto d = Doc(c.Html);
    TSnapshot snap(*d);
    THtmlNode *caret = nullptr;
    int offset = -1;
    const bool ok = d->ReplaceEditorRangeById(TextId(*d, c.StartText), c.StartOffset, TextId(*d, c.EndText),
                                              c.EndOffset, c.Replacement, caret, offset);
    if (!c.Expected) {
      EXPECT_FALSE(ok) << c.Html;
      EXPECT_TRUE(snap.Unchanged()) << c.Html;
      EXPECT_EQ(caret, nullptr);
      continue;
    }
    ASSERT_TRUE(ok) << c.Html;
    EXPECT_EQ(d->ToHtml(), QString(c.Expected).replace("#", PH)) << c.Html;
    ASSERT_NE(caret, nullptr) << c.Html;
    EXPECT_EQ(caret->Text, QString(c.CaretText).replace("#", QChar(0xA0))) << c.Html;
    EXPECT_EQ(offset, c.CaretOffset) << c.Html;
    EXPECT_TRUE(d->ContainsNode(caret));
    ExpectIdsSound(*d);
  }
}

TEST(HtmlEditReplace, ObjectRanges)
{
  const struct {
    const char *Html;
    int Start, End;
    const char *Replacement;
    const char *Expected;
    const char *CaretText;
    int CaretOffset;
  } cases[] = {
      {"<p><img src=\"a.png\">yz</p>", 1, 1, "x", "<p><img src=\"a.png\">xyz</p>", "xyz", 1},
      {"<p>ab<img src=\"a.png\"></p>", 0, 0, "x", "<p>abx<img src=\"a.png\"></p>", "abx", 3},
      {"<p>ab<img src=\"a.png\">cd</p>", 1, 0, "", "<p>abcd</p>", "ab", 2},
      {"<p><img src=\"a.png\">cd</p>", 0, 1, "Q", "<p>Qcd</p>", "Q", 1},
      {"<p><img src=\"a.png\"></p>", 0, 1, "", "<p>#</p>", "#", 0},
      {"<p><img src=\"a.png\"></p>", 1, 1, "", nullptr, nullptr, 0},
      {"<p><img src=\"a.png\"></p>", 0, 2, "x", nullptr, nullptr, 0},
      // No caret place at all: the object stays and nothing changes.
      {"<span><img src=\"a.png\"></span>", 0, 1, "", nullptr, nullptr, 0},
  };
  for (const auto &c : cases) {
    auto d = Doc(c.Html);
    TSnapshot snap(*d);
    THtmlNode *caret = nullptr;
    int offset = -1;
    const bool ok = d->ReplaceObjectRangeById(ElementId(*d, "img"), c.Start, c.End, c.Replacement, caret, offset);
    if (!c.Expected) {
      EXPECT_FALSE(ok) << c.Html;
      EXPECT_TRUE(snap.Unchanged()) << c.Html;
      continue;
    }
    ASSERT_TRUE(ok) << c.Html;
    EXPECT_EQ(d->ToHtml(), QString(c.Expected).replace("#", PH)) << c.Html;
    EXPECT_EQ(caret->Text, QString(c.CaretText).replace("#", QChar(0xA0))) << c.Html;
    EXPECT_EQ(offset, c.CaretOffset) << c.Html;
    ExpectIdsSound(*d);
  }
}

TEST(HtmlEditReplace, RangeEndingAtAnObject)
{
  auto d = Doc("<p>ab<br>cd</p><p>ef</p>");
  THtmlNode *caret = nullptr;
  int offset = 0;
  ASSERT_TRUE(d->ReplaceEditorRangeById(TextId(*d, "ab"), 1, ElementId(*d, "br"), 1, "", caret, offset));
  EXPECT_EQ(d->ToHtml(), "<p>acd</p><p>ef</p>");
  EXPECT_EQ(offset, 1);
}

TEST(HtmlEditReplace, SharedHelpers)
{
  auto d = Doc("<div> <span data-kiv-editor-placeholder=\"1\">p</span><b> x </b><i>y</i>\n</div>");
  THtmlNode *div = Element(*d, "div");
  EXPECT_EQ(FirstNonBlankTextNode(div)->Text, " x ");
  EXPECT_EQ(LastNonBlankTextNode(div)->Text, "y");
  EXPECT_EQ(FirstNonBlankTextNode(Element(*d, "span")), nullptr);
  RemoveCaretPlaceholders(div);
  EXPECT_EQ(Element(*d, "span"), nullptr);
  EXPECT_EQ(div->Children.Count(), 4);
}
