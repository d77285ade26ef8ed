// A caret 200,000 inline elements deep: Enter, Shift+Enter, table insertion, typing, Backspace,
// Delete and the caret anchors must neither recurse nor slow down per level.
#include "edit_test_util.h"

#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorBreaks.h"
#include "html/dom/kivHtml.EditorDelete.h"
#include "html/dom/kivHtml.EditorTableInsert.h"

using namespace kivHtml;
using namespace kivHtmlEditTest;

TEST(HtmlEditBreaksDeep, CommandsAroundADeepCaret)
{
  const int depth = 200000;
  QString html = "<p>";
  html.reserve(depth * 14 + 100);
  for (int i = 0; i < depth; ++i)
    html += "<span>";
  html += "abcdefgh";
  for (int i = 0; i < depth; ++i)
    html += "</span>";
  html += "</p><p>x</p>";
  auto d = Doc(html);
  THtmlNode *caret = nullptr;
  int offset = 0;
  EXPECT_TRUE(HasCaretContent(d->Root()));
  EXPECT_FALSE(IsEmptyEditorBlock(Element(*d, "p")));
  EXPECT_TRUE(HasEditorContent(Element(*d, "p")));

  ASSERT_TRUE(d->InsertParagraphBreakById(TextId(*d, "abcdefgh"), 2, TextId(*d, "abcdefgh"), 2, caret, offset));
  EXPECT_EQ(caret->Text, "cdefgh");
  ASSERT_TRUE(d->InsertLineBreakById(caret->NodeId, 2, caret->NodeId, 2, caret, offset));
  EXPECT_EQ(caret->Text, "efgh");
  ASSERT_TRUE(d->InsertTableById(caret->NodeId, 2, 2, 2, caret, offset));
  EXPECT_EQ(caret->Text, "\u00a0");
  ASSERT_TRUE(d->ReplaceEditorRangeWithPlainTextById(TextId(*d, "gh"), 1, TextId(*d, "gh"), 1, "1\r\n2\u20283",
                                                     THtmlEditorCharacterStyle(), caret, offset));
  EXPECT_EQ(caret->Text, "3h");
  ASSERT_TRUE(d->DeleteAtById(caret->NodeId, 0, true, caret, offset));  // joins with the "2" paragraph
  ASSERT_TRUE(d->DeleteAtById(TextId(*d, "ab"), 2, false, caret, offset));  // joins "ab" and "cd"
  ASSERT_TRUE(d->DeleteAtById(caret->NodeId, offset, true, caret, offset));
  EXPECT_GE(d->EnsureEditorCaretAnchors(), 0);
  EXPECT_EQ(d->EnsureEditorCaretAnchors(), 0);
  // The deep chain was copied at each split, not flattened: the paragraph after the table still
  // holds its text 200,000 levels down.
  THtmlNode *gh = TextNode(*d, "g1");
  ASSERT_NE(gh, nullptr);
  int levels = 0;
  for (THtmlNode *n = gh->Parent; n && SameTextAscii(n->TagName, u"span"); n = n->Parent)
    ++levels;
  EXPECT_EQ(levels, depth);
  ExpectIdsSound(*d);
  EXPECT_GT(d->ToHtml().size(), depth * 13);
}
