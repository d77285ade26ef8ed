// Hostile depth: mail may nest elements hundreds of thousands deep, and no editing command or
// helper may recurse over them.
#include "edit_test_util.h"

#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorReplace.h"

using namespace kivHtml;
using namespace kivHtmlEditTest;

// Runs lookups, placeholder removal, formatting, alignment and a range replacement on one document
// with a text 300000 elements deep, then checks the tree that is left. The edits build on each
// other: bold cuts the texts into pieces, and the replacement starts and ends inside those pieces.
TEST(HtmlEditDeep, CommandsOnDeeplyNestedText)
{
  const int depth = 300000;
  QString html = "<div>";
  html.reserve(depth * 14 + 100);
  for (int i = 0; i < depth; ++i)
    html += "<span>";
  html += "deep";
  for (int i = 0; i < depth; ++i)
    html += "</span>";
  html += "</div><p>flat</p>";
  auto d = Doc(html);
  THtmlNode *deep = TextNode(*d, "deep");
  ASSERT_NE(deep, nullptr);
  EXPECT_TRUE(HasVisibleText(d->Root()));
  EXPECT_TRUE(HasListItemContent(d->Root()));
  EXPECT_EQ(FirstNonBlankTextNode(d->Root()), deep);
  EXPECT_EQ(LastNonBlankTextNode(Element(*d, "div")), deep);
  RemoveEmptyCaretPlaceholders(d->Root());
  RemoveCaretPlaceholders(d->Root());
  EXPECT_EQ(CollectTextNodes(d->Root()).size(), 2u);
  EXPECT_EQ(d->EnsureEditableTextNode(deep), deep);
  bool any = false, all = false;
  ASSERT_TRUE(d->QueryInlineFormatById(deep->NodeId, 0, TextId(*d, "flat"), 2, heifBold, any, all));
  THtmlNode *s = nullptr, *e = nullptr;
  int so = 0, eo = 0;
  // Bold cuts "deep" into "d" and "eep", and "flat" into "fl" and "at"; e is the node of "fl".
  ASSERT_TRUE(d->ApplyInlineFormatById(deep->NodeId, 1, TextId(*d, "flat"), 2, heifBold, true, s, so, e, eo));
  ASSERT_TRUE(d->ApplyParagraphAlignmentById(deep->NodeId, 0, e->NodeId, 1, hepaCenter));
  THtmlNode *caret = nullptr;
  int co = 0;
  // Removes "eep" and "f", from after "d" to after the first letter of "fl", which leaves "d", a
  // bold "l" and plain "at".
  ASSERT_TRUE(d->ReplaceEditorRangeById(TextId(*d, "d"), 1, e->NodeId, 1, "", caret, co));
  EXPECT_EQ(caret->Text, "d");
  ExpectIdsSound(*d);
  // The paragraph joined the deep block: its rest now follows the deep text's ancestors.
  EXPECT_EQ(Element(*d, "p"), nullptr);
  EXPECT_TRUE(d->ToHtml().endsWith("</span><span style=\"font-weight:bold\">l</span>at</div>"))
      << d->ToHtml().right(120).toStdString();
}
