// Enter and Shift+Enter: paragraph splits, inline-only cells, leaving a list, line breaks, and
// the caret anchors that let every empty block hold the caret.
#include "edit_test_util.h"

#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorBreaks.h"

using namespace kivHtml;
using namespace kivHtmlEditTest;

// Checks what Enter and Shift+Enter do to the tree, and how empty blocks get something to hold the
// caret. Commands take node ids and offsets for both ends of a range and hand back the new caret
// node and offset, which the tests compare along with the written HTML. Equal ends stand for a
// plain caret. The last two tests parse written HTML again, because the anchors and nested lists
// must come back unchanged.
TEST(HtmlEditBreaks, TagSetsHaveTheirSizes)
{
  // The sizes pin both tag sets, so a tag added or dropped by accident fails here.
  EXPECT_EQ(KivInlineOnlyCellBreakers.size(), 29u);
  EXPECT_EQ(KivCaretBlockTags.size(), 32u);
  // The upper-case DIV shows that tag case does not matter, and the hr that a block without
  // content still counts.
  auto d = Doc("<table><tr><td>a<span>b</span></td><td>c<DIV>d</DIV></td><td><hr></td></tr></table>"
               "<details><summary>s</summary></details>");
  EXPECT_TRUE(IsInlineOnlyCell(Element(*d, "td", 0)));
  EXPECT_FALSE(IsInlineOnlyCell(Element(*d, "td", 1)));
  EXPECT_FALSE(IsInlineOnlyCell(Element(*d, "td", 2)));
  // A span holds only inline content too, but it is no cell.
  EXPECT_FALSE(IsInlineOnlyCell(Element(*d, "span")));
  // A block anywhere inside, not only among the children, ends the paragraph a break would make.
  auto nested = Doc("<table><tr><td>a<font>b<div>c</div></font></td><td>a<b><li>x</li></b></td></tr></table>");
  EXPECT_FALSE(IsInlineOnlyCell(Element(*nested, "td", 0)));
  EXPECT_FALSE(IsInlineOnlyCell(Element(*nested, "td", 1)));
  EXPECT_TRUE(IsCaretBlockElement(Element(*d, "summary")));
  EXPECT_TRUE(IsCaretBlockElement(Element(*d, "td")));
  // A table cannot hold the caret itself; its cells can.
  EXPECT_FALSE(IsCaretBlockElement(Element(*d, "table")));
  EXPECT_EQ(FindEnclosingCell(TextNode(*d, "b")), Element(*d, "td"));
  EXPECT_EQ(FindEnclosingCell(TextNode(*d, "d")), nullptr);  // the div comes first
}

TEST(HtmlEditBreaks, ParagraphBreakTable)
{
  const struct {
    const char *Name;
    const char *Html;
    const char *Text;
    // Counts into Text, which also serves to find the node. In the leading-space case offset 2
    // leaves two spaces and c, and the new paragraph starts with a single no-break space in their
    // place, since a plain space there would collapse.
    int Offset;
    QString Expected;
    QString CaretText;
  } cases[] = {
      {"at offset 0", "<p>abc</p>", "abc", 0, "<p>" + PH + "</p><p>abc</p>", "abc"},
      {"at the end", "<p>abc</p>", "abc", 3, "<p>abc</p><p>" + PH + "</p>", "\u00a0"},
      {"in the middle", "<p class=\"x\">abcd</p>", "abcd", 2, "<p class=\"x\">ab</p><p class=\"x\">cd</p>", "cd"},
      {"leading spaces", "<p>ab  c</p>", "ab  c", 2, "<p>ab</p><p>\u00a0c</p>", "\u00a0c"},
      {"inside bold", "<p><b style=\"color:red\">abcd</b>e</p>", "abcd", 1,
       "<p><b style=\"color:red\">a</b></p><p><b style=\"color:red\">bcd</b>e</p>", "bcd"},
      {"inline-only cell", "<table><tr><td>abcd</td></tr></table>", "abcd", 2,
       "<table><tbody><tr><td><p>ab</p><p>cd</p></td></tr></tbody></table>", "cd"},
      {"list item with text", "<ul><li>one</li></ul>", "one", 1, "<ul><li>o</li><li>ne</li></ul>", "ne"},
      {"scaffold cleared", "<div data-kiv-editor-scaffold=\"1\"><p>ab</p></div>", "ab", 1,
       "<div><p>a</p><p>b</p></div>", "b"},
  };
  for (const auto &c : cases) {
    auto d = Doc(c.Html);
    THtmlNode *n = TextNode(*d, c.Text);
    ASSERT_NE(n, nullptr) << c.Name;
    THtmlNode *caret = nullptr;
    // Starts at -1 so that the 0 expected below proves the command wrote it.
    int offset = -1;
    // Both ends are the same position, so nothing is deleted and the block is only split. Inline
    // elements around the caret are copied with their attributes into the second half, and a half
    // left without text gets a placeholder.
    ASSERT_TRUE(d->InsertParagraphBreakById(n->NodeId, c.Offset, n->NodeId, c.Offset, caret, offset)) << c.Name;
    EXPECT_EQ(d->ToHtml(), c.Expected) << c.Name;
    ASSERT_NE(caret, nullptr) << c.Name;
    EXPECT_EQ(caret->Text, c.CaretText) << c.Name;
    EXPECT_EQ(offset, 0) << c.Name;
    // A caret pointing at a node already taken out of the tree would still have the right text, so
    // membership is checked separately.
    EXPECT_TRUE(d->ContainsNode(caret)) << c.Name;
    ExpectIdsSound(*d);
  }
  // The leading-space mark is set on the new caret text only.
  auto d = Doc("<p>ab  c</p>");
  THtmlNode *caret = nullptr;
  int offset = 0;
  ASSERT_TRUE(d->InsertParagraphBreakById(TextId(*d, "ab  c"), 2, TextId(*d, "ab  c"), 2, caret, offset));
  EXPECT_TRUE(caret->EditorLeadingSpace);
  EXPECT_FALSE(TextNode(*d, "ab")->EditorLeadingSpace);
}

TEST(HtmlEditBreaks, ParagraphBreakOverSelection)
{
  auto d = Doc("<p>abc</p><p>def</p>");
  THtmlNode *caret = nullptr;
  int offset = 0;
  // Deleting from offset 1 of abc to offset 2 of def leaves a and f in one paragraph, which is
  // then split after the a.
  ASSERT_TRUE(d->InsertParagraphBreakById(TextId(*d, "abc"), 1, TextId(*d, "def"), 2, caret, offset));
  // The empty rest of the first text gives way to a placeholder in front of the joined rest.
  EXPECT_EQ(d->ToHtml(), "<p>a</p><p>" + PH + "f</p>");
  EXPECT_EQ(caret->Text, "\u00a0");
  // Positions given on elements are normalised first.
  d = Doc("<p>abc</p>");
  // On an element the offset counts children: the p has one, so 1 means behind it, the same place
  // as offset 3 in the text.
  ASSERT_TRUE(d->InsertParagraphBreakById(ElementId(*d, "p"), 1, ElementId(*d, "p"), 1, caret, offset));
  EXPECT_EQ(d->ToHtml(), "<p>abc</p><p>" + PH + "</p>");
}

TEST(HtmlEditBreaks, EnterInEmptyListItemLeavesTheList)
{
  auto d = Doc("<ol start=\"3\"><li>a</li><li>b</li><li>" + PH + "</li><li>d</li><li>e</li></ol>");
  THtmlNode *caret = nullptr;
  int offset = -1;
  THtmlNode *ph = TextNode(*d, "\u00a0");
  // With start 3 the items are numbered 3, 4, 5, 6, 7. The empty one was 5, so the item after it
  // gets value 6 and keeps the number the reader saw.
  ASSERT_TRUE(d->InsertParagraphBreakById(ph->NodeId, 0, ph->NodeId, 0, caret, offset));
  EXPECT_EQ(d->ToHtml(), "<ol start=\"3\"><li>a</li><li>b</li></ol><p>" + PH +
                             "</p><ol start=\"3\"><li value=\"6\">d</li><li>e</li></ol>");
  // The placeholder node moves into the new paragraph instead of being made again, so pointers to
  // it stay good.
  EXPECT_EQ(caret, ph);
  EXPECT_EQ(offset, 0);
  ExpectIdsSound(*d);

  // The first item: the list's non-item nodes before it go in front of the paragraph.
  d = Doc("<div><ul><!--c--><li data-kiv-editor-scaffold=\"1\" class=\"k\">" + PH + "</li><li>b</li></ul></div>");
  ph = TextNode(*d, "\u00a0");
  ASSERT_TRUE(d->InsertParagraphBreakById(ph->NodeId, 0, ph->NodeId, 0, caret, offset));
  // The paragraph takes over the item's class but not its scaffold mark, and no empty list stays
  // in front of it.
  EXPECT_EQ(d->ToHtml(), "<div><!--c--><p class=\"k\">" + PH + "</p><ul><li>b</li></ul></div>");

  // The last item: nothing follows, no second list.
  d = Doc("<ul><li>a</li><li></li></ul><p>x</p>");
  THtmlNode *li = Element(*d, "li", 1);
  AppendCaretPlaceholder(li);
  // The placeholder added by hand has no id yet, and the command finds its nodes by id.
  d->AssignMissingNodeIds(li);
  ph = TextNode(*d, "\u00a0");
  ASSERT_TRUE(d->InsertParagraphBreakById(ph->NodeId, 0, ph->NodeId, 0, caret, offset));
  EXPECT_EQ(d->ToHtml(), "<ul><li>a</li></ul><p>" + PH + "</p><p>x</p>");

  // An item holding a block (here an empty section) becomes a div: a p cannot hold it.
  d = Doc("<ul><li>a</li><li><section></section>" + PH + "</li></ul>");
  ph = TextNode(*d, "\u00a0");
  ASSERT_TRUE(d->InsertParagraphBreakById(ph->NodeId, 0, ph->NodeId, 0, caret, offset));
  EXPECT_EQ(d->ToHtml(), "<ul><li>a</li></ul><div><section></section>" + PH + "</div>");

  // An empty item of a nested list moves out one level, as Shift+Tab does.
  d = Doc("<ul><li>a<ul><li>b</li><li>" + PH + "</li></ul></li></ul>");
  ph = TextNode(*d, "\u00a0");
  ASSERT_TRUE(d->InsertParagraphBreakById(ph->NodeId, 0, ph->NodeId, 0, caret, offset));
  // The item lands behind the outer item that held the nested list, and the caret keeps its node.
  EXPECT_EQ(d->ToHtml(), "<ul><li>a<ul><li>b</li></ul></li><li>" + PH + "</li></ul>");
  EXPECT_EQ(caret, ph);
}

TEST(HtmlEditBreaks, LineBreak)
{
  auto d = Doc("<p>abc</p>");
  THtmlNode *caret = nullptr;
  int offset = -1;
  ASSERT_TRUE(d->InsertLineBreakById(TextId(*d, "abc"), 3, TextId(*d, "abc"), 3, caret, offset));
  EXPECT_EQ(d->ToHtml(), "<p>abc<br>" + PH + "</p>");
  EXPECT_EQ(caret->Text, "\u00a0");
  // br, an empty text, then the placeholder.
  THtmlNode *p = Element(*d, "p");
  // An empty text writes nothing, so the HTML cannot show it and the children are counted: abc,
  // br, the empty text and the placeholder.
  ASSERT_EQ(p->Children.Count(), 4);
  EXPECT_EQ(p->Children[2]->Text, "");
  ExpectIdsSound(*d);

  d = Doc("<p data-kiv-editor-scaffold=\"1\">ab  cd</p>");
  ASSERT_TRUE(d->InsertLineBreakById(TextId(*d, "ab  cd"), 2, TextId(*d, "ab  cd"), 2, caret, offset));
  // No scaffold cleared, no leading space changed.
  EXPECT_EQ(d->ToHtml(), "<p data-kiv-editor-scaffold=\"1\">ab<br>  cd</p>");
  EXPECT_EQ(caret->Text, "  cd");
  EXPECT_EQ(offset, 0);

  // Over a selection.
  d = Doc("<p>abc</p><p>def</p>");
  // The rest of abc is empty after the deletion, so a placeholder stands between the br and the f.
  ASSERT_TRUE(d->InsertLineBreakById(TextId(*d, "abc"), 1, TextId(*d, "def"), 2, caret, offset));
  EXPECT_EQ(d->ToHtml(), "<p>a<br>" + PH + "f</p>");
}

TEST(HtmlEditBreaks, CaretAnchors)
{
  const struct {
    const char *Name;
    const char *Html;
    // Counts the anchors added, not the elements. The case with five has p, div and li filled in
    // place, plus a new li for the ul and a new dd for the dl.
    int Added;
    // The scaffold mark goes on the outermost element that was added, such as the tbody of an
    // empty table. A block that was already there only gets the placeholder. With nothing added,
    // the table markup comes back without the tbody that a changed table is written with.
    QString Expected;
  } cases[] = {
      {"empty table", "<body><table></table></body>", 1,
       "<body><table><tbody data-kiv-editor-scaffold=\"1\"><tr><td>" + PH + "</td></tr></tbody></table></body>"},
      {"thead", "<table><thead></thead><tbody><tr><td>a</td></tr></tbody></table>", 1,
       "<table><thead><tr data-kiv-editor-scaffold=\"1\"><th>" + PH +
           "</th></tr></thead><tbody><tr><td>a</td></tr></tbody></table>"},
      {"row covered by a rowspan", "<table><tr><td rowspan=\"2\">a</td></tr><tr></tr></table>", 0,
       "<table><tr><td rowspan=\"2\">a</td></tr><tr></tr></table>"},
      {"row not covered", "<table><tr><td>a</td></tr><tr></tr></table>", 1,
       "<table><tbody><tr><td>a</td></tr><tr><td data-kiv-editor-scaffold=\"1\">" + PH + "</td></tr></tbody></table>"},
      {"empty caret blocks", "<p></p><div> </div><ul><li></li></ul><ul></ul><dl></dl>", 5,
       "<p>" + PH + "</p><div> " + PH + "</div><ul><li>" + PH + "</li></ul><ul><li data-kiv-editor-scaffold=\"1\">" +
           PH + "</li></ul><dl><dd data-kiv-editor-scaffold=\"1\">" + PH + "</dd></dl>"},
      {"non-editable left alone", "<div contenteditable=\"false\"></div><template><p></p></template><p>x</p>", 0,
       "<div contenteditable=\"false\"></div><template><p></p></template><p>x</p>"},
      {"content everywhere", "<p>a<img src=\"i.png\"></p><p><br></p>", 0, "<p>a<img src=\"i.png\"></p><p><br></p>"},
      {"nested empties: the innermost block only", "<div><p></p></div>", 1, "<div><p>" + PH + "</p></div>"},
  };
  for (const auto &c : cases) {
    auto d = Doc(c.Html);
    const uint64_t rev = d->Revision();
    EXPECT_EQ(d->EnsureEditorCaretAnchors(), c.Added) << c.Name;
    EXPECT_EQ(d->ToHtml(), c.Expected) << c.Name;
    // The revision may move only when an anchor was added, otherwise a mere check would look like
    // an edit.
    EXPECT_EQ(d->Revision() != rev, c.Added > 0) << c.Name;
    // A second run must find the first run's anchors and add nothing.
    EXPECT_EQ(d->EnsureEditorCaretAnchors(), 0) << c.Name;
    ExpectIdsSound(*d);
  }
}

// The editor model serialises after the anchors and parses again: the anchors must survive.
TEST(HtmlEditBreaks, AnchorsSurviveReparse)
{
  // Mixes markup that needs anchors with markup that must stay alone, such as the row covered by a
  // rowspan, the template and the empty document.
  const char *fixtures[] = {
      "<body><table></table></body>",
      "<table><thead></thead></table>",
      "<table><tr><td rowspan=\"2\">a</td></tr><tr></tr></table>",
      "<html><head><title>t</title></head></html>",
      "<div contenteditable=\"false\"></div><p></p>",
      "<template><p></p></template>",
      "",
      "<ol><li></li></ol><dl></dl><table><tbody></tbody><tfoot></tfoot></table>",
  };
  for (const char *f : fixtures) {
    auto d = Doc(f);
    d->EnsureEditorCaretAnchors();
    auto again = Doc(d->ToHtml());
    // If parsing lost or moved an anchor, each round of writing and reading would add another.
    EXPECT_EQ(again->EnsureEditorCaretAnchors(), 0) << f << " -> " << d->ToHtml().toStdString();
    EXPECT_EQ(again->ToHtml(), d->ToHtml()) << f;
  }
}

// The editor model parses what it wrote: a nested list's end tag closes only its own items, so
// the outer list's next item stays in the outer list.
TEST(HtmlEditBreaks, NestedListsReadBack)
{
  // Each pair is the markup and its tree, written as tag(children) with text in quotes. In the
  // second, the end tag of the inner list also closes its open item, so c falls to the outer item.
  const char *const cases[][2] = {
      {"<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>", "ul(li('a',ul(li('b'))),li('c'))"},
      {"<ol><li>a<ul><li>b</ul>c</ol>", "ol(li('a',ul(li('b')),'c'))"},
      {"<dl><dd>a<dl><dd>x</dl></dd><dt>b</dl>", "dl(dd('a',dl(dd('x'))),dt('b'))"},
  };
  for (const auto &c : cases) {
    auto d = Doc(c[0]);
    QString dump;
    // Each entry holds a node and the index of its next child, so the walk needs no recursion.
    std::vector<std::pair<THtmlNode *, int>> stack{{d->Root(), 0}};
    while (!stack.empty()) {
      auto &[n, i] = stack.back();
      if (i >= n->Children.Count()) {
        // The root is pushed without an opening bracket, so it must not write a closing one.
        if (n->Kind == THtmlNodeKind::hnElement)
          dump += ')';
        stack.pop_back();
        continue;
      }
      // The index moves on before the child is pushed, because push_back may move the vector's
      // storage and leave n and i dangling. Nothing reads them after that in this round.
      THtmlNode *ch = n->Children[i++];
      if (!dump.isEmpty() && !dump.endsWith('('))
        dump += ',';
      if (ch->Kind == THtmlNodeKind::hnText) {
        dump += '\'' + ch->Text + '\'';
      } else {
        dump += ch->TagName + '(';
        stack.push_back({ch, 0});
      }
    }
    EXPECT_EQ(dump, c[1]) << c[0];
  }
}
