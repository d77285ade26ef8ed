// Tab elements and the structural Tab key in lists and tables.
#include "edit_test_util.h"

#include "html/dom/kivHtml.EditorBlocks.h"

using namespace kivHtml;
using namespace kivHtmlEditTest;

namespace {
// Ends each expected tab span. The comparisons are exact strings, so the serializer has to write
// the style after the data attributes and keep these declarations in this order.
const QString TabStyle = "style=\"white-space:pre;tab-size:4;-moz-tab-size:4;mso-tab-count:1\"";
} // namespace

// Offset 2 cuts "abcd" into "ab" and "cd" with the tab span between them. The caret lands at
// offset 0 of "cd", after the span and not inside it, so further typing goes behind the tab.
TEST(HtmlEditTabs, DefaultTabInTheMiddle)
{
  auto d = Doc("<p>abcd</p>");
  THtmlNode *caret = nullptr;
  int offset = -1;
  ASSERT_TRUE(d->InsertDefaultTabById(TextId(*d, "abcd"), 2, caret, offset));
  EXPECT_EQ(d->ToHtml(), "<p>ab<span data-kiv-editor-tab=\"1\" data-kiv-tab-interval-px=\"48\" " + TabStyle +
                             ">\t</span>cd</p>");
  EXPECT_EQ(caret->Text, "cd");
  EXPECT_EQ(offset, 0);
  ExpectIdsSound(*d);
}

// Offset 2 equals the length of "ab", so no text is left behind the tab to carry the caret. The
// insertion then adds a placeholder element and puts the caret into its text.
TEST(HtmlEditTabs, TabAtTheEndGetsAPlaceholder)
{
  auto d = Doc("<p>ab</p>");
  THtmlNode *caret = nullptr;
  int offset = -1;
  ASSERT_TRUE(d->InsertDefaultTabById(TextId(*d, "ab"), 2, caret, offset));
  THtmlNode *p = Element(*d, "p");
  // The split leaves its right half as an empty text node, so the paragraph holds "ab", the tab,
  // "" and the placeholder.
  ASSERT_EQ(p->Children.Count(), 4);
  EXPECT_EQ(p->Children[2]->Text, "");
  EXPECT_TRUE(IsCaretPlaceholder(caret->Parent));
  EXPECT_EQ(caret->Parent, p->Children[3]);
  // A tab typed into the placeholder replaces it, and a new placeholder follows.
  ASSERT_TRUE(d->InsertDefaultTabById(caret->NodeId, 0, caret, offset));
  // The count grows by one, not two: the second tab takes index 3, where the old placeholder
  // stood, and the new placeholder follows at index 4.
  ASSERT_EQ(p->Children.Count(), 5);
  EXPECT_TRUE(IsEditorTabElement(p->Children[3]));
  EXPECT_TRUE(IsCaretPlaceholder(p->Children[4]));
}

TEST(HtmlEditTabs, TabStopAttributes)
{
  // Positions are written with at most three decimals (12.3456 becomes 12.346) and capped at
  // 100000. 7.5 is dropped while 8 is kept, so there is a lower limit between them, and NaN loses
  // the position but keeps alignment and leader. Left alignment and no leader are left out of the
  // markup.
  const struct {
    float Position;
    THtmlEditorTabAlignment Alignment;
    THtmlEditorTabLeader Leader;
    const char *Attributes;
  } cases[] = {
      {12.3456f, hetaDecimal, hetlDots,
       " data-kiv-tab-position-px=\"12.346\" data-kiv-tab-alignment=\"decimal\" data-kiv-tab-leader=\"dots\""},
      {7.5f, hetaLeft, hetlNone, ""},
      {250000, hetaRight, hetlMiddleDot,
       " data-kiv-tab-position-px=\"100000\" data-kiv-tab-alignment=\"right\" data-kiv-tab-leader=\"middle-dot\""},
      {std::numeric_limits<float>::quiet_NaN(), hetaCenter, hetlUnderline,
       " data-kiv-tab-alignment=\"center\" data-kiv-tab-leader=\"underline\""},
      {8, hetaLeft, hetlDashes, " data-kiv-tab-position-px=\"8\" data-kiv-tab-leader=\"dashes\""},
  };
  for (const auto &c : cases) {
    auto d = Doc("<p>ab</p>");
    THtmlNode *caret = nullptr;
    int offset = 0;
    ASSERT_TRUE(d->InsertTabById(TextId(*d, "ab"), 1, c.Position, c.Alignment, c.Leader, caret, offset));
    // The attribute text is either empty or starts with a blank, so the pieces join with exactly
    // one space in both cases.
    EXPECT_EQ(d->ToHtml(), "<p>a<span data-kiv-editor-tab=\"1\" data-kiv-tab-interval-px=\"48\"" +
                               QString(c.Attributes) + " " + TabStyle + ">\t</span>b</p>")
        << c.Position;
  }
}

// In order: text in a table cell, text in a list item, an offset past the end (3 in a text of
// length 2), a negative offset, the id of an element instead of a text, and an id the document
// does not hold.
TEST(HtmlEditTabs, RefusedInsertions)
{
  auto d = Doc("<table><tr><td>cell</td></tr></table><ul><li>item</li></ul><p>ab</p>");
  TSnapshot snap(*d);
  THtmlNode *caret = nullptr;
  int offset = 0;
  EXPECT_FALSE(d->InsertDefaultTabById(TextId(*d, "cell"), 0, caret, offset));
  EXPECT_FALSE(d->InsertDefaultTabById(TextId(*d, "item"), 0, caret, offset));
  EXPECT_FALSE(d->InsertDefaultTabById(TextId(*d, "ab"), 3, caret, offset));
  EXPECT_FALSE(d->InsertDefaultTabById(TextId(*d, "ab"), -1, caret, offset));
  EXPECT_FALSE(d->InsertDefaultTabById(ElementId(*d, "p"), 0, caret, offset));
  EXPECT_FALSE(d->InsertDefaultTabById(987654321, 0, caret, offset));
  EXPECT_TRUE(snap.Unchanged());
  // The pointer started as null, so this shows that a refused call leaves the caret argument
  // alone.
  EXPECT_EQ(caret, nullptr);
}

TEST(HtmlEditTabs, ListIndentAndOutdent)
{
  auto d = Doc("<ul><li>a</li><li>b</li><li>c</li></ul>");
  THtmlNode *caret = nullptr;
  int offset = 0;
  // Starts as true so that the false expected below must have been written by the refused call.
  bool changed = true;
  {
    TSnapshot snap(*d);
    // The first item has no item before it to nest under, and a top-level item has no outer list
    // to move out to, so both directions are refused.
    EXPECT_FALSE(d->HandleStructuralTabById(TextId(*d, "a"), 0, false, caret, offset, changed));
    EXPECT_FALSE(changed);
    EXPECT_FALSE(d->HandleStructuralTabById(TextId(*d, "a"), 0, true, caret, offset, changed));
    EXPECT_TRUE(snap.Unchanged());
  }
  ASSERT_TRUE(d->HandleStructuralTabById(TextId(*d, "b"), 1, false, caret, offset, changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(caret->Text, "b");
  EXPECT_EQ(offset, 1);
  EXPECT_EQ(d->ToHtml(), "<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>");
  // The item before "c" is now "a", which already ends in a nested list, so "c" joins that list
  // instead of getting a second one.
  ASSERT_TRUE(d->HandleStructuralTabById(TextId(*d, "c"), 0, false, caret, offset, changed));
  EXPECT_EQ(d->ToHtml(), "<ul><li>a<ul><li>b</li><li>c</li></ul></li></ul>");
  ExpectIdsSound(*d);
  auto n = Doc("<ol><li>p<ol><li>x</li><li>y</li><li>z</li></ol></li></ol>");
  // "y" moves to just behind its parent item "p", while its later sibling "z" stays in the inner
  // list.
  ASSERT_TRUE(n->HandleStructuralTabById(TextId(*n, "y"), 0, true, caret, offset, changed));
  EXPECT_EQ(n->ToHtml(), "<ol><li>p<ol><li>x</li><li>z</li></ol></li><li>y</li></ol>");
  // Each item that leaves lands directly behind "p", so the last one out comes first: y, then x,
  // then z gives p, z, x, y. The emptied inner list disappears.
  ASSERT_TRUE(n->HandleStructuralTabById(TextId(*n, "x"), 0, true, caret, offset, changed));
  ASSERT_TRUE(n->HandleStructuralTabById(TextId(*n, "z"), 0, true, caret, offset, changed));
  EXPECT_EQ(n->ToHtml(), "<ol><li>p</li><li>z</li><li>x</li><li>y</li></ol>");
}

TEST(HtmlEditTabs, TableCells)
{
  auto d = Doc("<table><tr><td>a</td><td class=\"k\" id=\"i\"><b>b</b> </td></tr></table><p>x</p>");
  THtmlNode *caret = nullptr;
  int offset = 0;
  bool changed = true;
  // Between existing cells Tab just moves the caret: forward to the start of the next cell's text,
  // backward to the end of the previous one's. The call succeeds although nothing changed.
  ASSERT_TRUE(d->HandleStructuralTabById(TextId(*d, "a"), 0, false, caret, offset, changed));
  EXPECT_FALSE(changed);
  EXPECT_EQ(caret->Text, "b");
  EXPECT_EQ(offset, 0);
  ASSERT_TRUE(d->HandleStructuralTabById(TextId(*d, "b"), 1, true, caret, offset, changed));
  EXPECT_EQ(caret->Text, "a");
  EXPECT_EQ(offset, 1);
  {
    TSnapshot snap(*d);
    // There is no cell before the first one, and "x" is outside both table and list.
    EXPECT_FALSE(d->HandleStructuralTabById(TextId(*d, "a"), 0, true, caret, offset, changed));
    EXPECT_FALSE(d->HandleStructuralTabById(TextId(*d, "x"), 0, false, caret, offset, changed));
    EXPECT_TRUE(snap.Unchanged());
  }
  // Tab in the last cell appends a row. Its cells repeat the attributes of the cells above, here
  // class and id, but not their content; the first new cell gets the placeholder that holds the
  // caret.
  ASSERT_TRUE(d->HandleStructuralTabById(TextId(*d, "b"), 0, false, caret, offset, changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(d->ToHtml(), "<table><tbody><tr><td>a</td><td class=\"k\" id=\"i\"><b>b</b> </td></tr><tr><td>" + PH +
                             "</td><td class=\"k\" id=\"i\"></td></tr></tbody></table><p>x</p>");
  EXPECT_TRUE(IsCaretPlaceholder(caret->Parent));
  ExpectIdsSound(*d);
}
