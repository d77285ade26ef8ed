// Typing and plain-text paste (line breaks, placeholders, the leading-space mark, the character
// style) and inserting a table at the caret.
#include "edit_test_util.h"

#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorTableInsert.h"
#include "html/dom/kivHtml.EditorTyping.h"

using namespace kivHtml;
using namespace kivHtmlEditTest;

namespace {

// Spells out the full markup expected for an inserted table, with a placeholder in each cell and
// the rows in one tbody, so the tests can compare whole documents.
QString HtmlEditTypingTable(int AColumns, int ARows)
{
  QString rows;
  for (int r = 0; r < ARows; ++r) {
    rows += "<tr>";
    for (int c = 0; c < AColumns; ++c)
      rows += "<td style=\"border:1px solid #b7b7b7;padding:4px\">" + PH + "</td>";
    rows += "</tr>";
  }
  return "<table style=\"border-collapse:collapse;width:100%\"><tbody>" + rows + "</tbody></table>";
}

// Bold has to be set in both masks: one names the formats the style speaks about, the other those
// it turns on.
THtmlEditorCharacterStyle HtmlEditTypingBold()
{
  THtmlEditorCharacterStyle s;
  s.DefinedFormats = s.EnabledFormats = InlineFormatBit(heifBold);
  return s;
}

} // namespace

// CR LF counts as one break, while a lone CR, a lone LF, U+2028 and U+2029 are one each. A break
// at the end yields a last empty line, so "\r\n\r" has two breaks and three empty lines.
TEST(HtmlEditTyping, LineBreaksUnified)
{
  EXPECT_EQ(SplitPlainTextLines("a\r\nb\rc\nd\u2028e\u2029f"), QStringList({"a", "b", "c", "d", "e", "f"}));
  EXPECT_EQ(SplitPlainTextLines("a\n"), QStringList({"a", ""}));
  EXPECT_EQ(SplitPlainTextLines("\r\n\r"), QStringList({"", "", ""}));
}

TEST(HtmlEditTyping, Table)
{
  // From equal to To is a plain caret; otherwise that part of the text is replaced. In the first
  // case "y" is cut from "xyz", the first line joins "x" and the last line goes in front of "z",
  // giving "xa" and "bz" with the caret at 1, behind the typed "b". A new paragraph without text
  // gets a placeholder. Typing into a placeholder removes its blank and its marking, and a
  // scaffold mark on the list goes too.
  const struct {
    const char *Name;
    QString Html;
    QString Text;
    int From, To;
    QString Typed;
    QString Expected;
    QString CaretText;
    int CaretOffset;
  } cases[] = {
      {"CR LF over a selection", "<p>xyz</p>", "xyz", 1, 2, "a\r\nb", "<p>xa</p><p>bz</p>", "bz", 1},
      {"trailing LF", "<p>ab</p>", "ab", 2, 2, "c\n", "<p>abc</p><p>" + PH + "</p>", "\u00a0", 0},
      {"into a placeholder", "<p>" + PH + "</p>", "\u00a0", 0, 0, "x", "<p>x</p>", "x", 1},
      {"two lines into a placeholder", "<p>" + PH + "</p>", "\u00a0", 0, 0, "a\u2028b", "<p>a</p><p>b</p>", "b", 1},
      {"lone CR", "<p>ab</p>", "ab", 1, 1, "\r", "<p>a</p><p>b</p>", "b", 0},
      {"paragraph separator", "<p>ab</p>", "ab", 1, 1, "1\u20292", "<p>a1</p><p>2b</p>", "2b", 1},
      {"a placeholder with more inside keeps its element", "<p><span data-kiv-editor-placeholder=\"1\" "
       "style=\"color:transparent\">\u00a0<b>q</b></span></p>", "\u00a0", 0, 0, "x", "<p><span>x<b>q</b></span></p>",
       "x", 1},
      {"scaffold cleared by typing", "<ul data-kiv-editor-scaffold=\"1\"><li>" + PH + "</li></ul>", "\u00a0", 0, 0, "x",
       "<ul><li>x</li></ul>", "x", 1},
      {"empty text at a caret", "<p>ab</p>", "ab", 1, 1, "", "<p>ab</p>", "ab", 1},
  };
  for (const auto &c : cases) {
    auto d = Doc(c.Html);
    THtmlNode *n = TextNode(*d, c.Text);
    ASSERT_NE(n, nullptr) << c.Name;
    THtmlNode *caret = nullptr;
    int offset = -1;
    // Both ends of the range lie in the same text node. The call has to succeed for the empty text
    // too, where the document stays as it was and the caret keeps its place.
    ASSERT_TRUE(d->ReplaceEditorRangeWithPlainTextById(n->NodeId, c.From, n->NodeId, c.To, c.Typed,
                                                       THtmlEditorCharacterStyle(), caret, offset))
        << c.Name;
    EXPECT_EQ(d->ToHtml(), c.Expected) << c.Name;
    ASSERT_NE(caret, nullptr) << c.Name;
    EXPECT_EQ(caret->Text, c.CaretText) << c.Name;
    EXPECT_EQ(offset, c.CaretOffset) << c.Name;
    ExpectIdsSound(*d);
  }
}

// The break at offset 2 leaves a second paragraph whose text begins with a blank, and the node is
// marked for that. Text typed in front means the blank no longer leads, so the mark must go and
// the paragraph reads "x c".
TEST(HtmlEditTyping, LeadingSpaceTurnsBack)
{
  auto d = Doc("<p>ab  c</p>");
  THtmlNode *caret = nullptr;
  int offset = 0;
  ASSERT_TRUE(d->InsertParagraphBreakById(TextId(*d, "ab  c"), 2, TextId(*d, "ab  c"), 2, caret, offset));
  // Checked first because the test proves nothing about clearing the mark unless the break has set
  // it.
  ASSERT_TRUE(caret->EditorLeadingSpace);
  ASSERT_TRUE(d->ReplaceEditorRangeWithPlainTextById(caret->NodeId, 0, caret->NodeId, 0, "x",
                                                     THtmlEditorCharacterStyle(), caret, offset));
  EXPECT_EQ(d->ToHtml(), "<p>ab</p><p>x c</p>");
  EXPECT_FALSE(caret->EditorLeadingSpace);
}

TEST(HtmlEditTyping, CharacterStyleOncePerCommand)
{
  auto d = Doc("<p>ab</p>");
  THtmlNode *caret = nullptr;
  int offset = 0;
  // The range is an empty one at the end of "ab", so the style applies to the typed text alone and
  // "ab" stays outside the bold span.
  ASSERT_TRUE(d->ReplaceEditorRangeWithPlainTextById(TextId(*d, "ab"), 2, TextId(*d, "ab"), 2, "cd\nef",
                                                     HtmlEditTypingBold(), caret, offset));
  // The first line is formatted; the second inherits the formatting at the caret.
  EXPECT_EQ(d->ToHtml(), "<p>ab<span style=\"font-weight:bold\">cd</span></p>"
                         "<p><span style=\"font-weight:bold\">ef</span></p>");
  EXPECT_EQ(caret->Text, "ef");
  EXPECT_EQ(offset, 2);
  ExpectIdsSound(*d);
}

TEST(HtmlEditTableInsert, Sizes)
{
  auto d = Doc("<p>abcd</p><span><p>inner</p></span>");
  const uint64_t id = TextId(*d, "abcd");
  // Up to 63 columns or rows are accepted and at least one of each is needed. The number of cells
  // is limited as well: 31 x 32 = 992 passes and 63 x 16 = 1008 does not, although both its sides
  // are in range.
  const struct {
    int Columns, Rows;
    bool Ok;
  } sizes[] = {{63, 15, true}, {63, 16, false}, {64, 1, false}, {1, 0, false}, {0, 1, false},
               {1, 63, true},  {1, 64, false},  {31, 32, true}, {-1, -1, false}};
  for (const auto &s : sizes)
    EXPECT_EQ(d->CanInsertTableById(id, 1, s.Columns, s.Rows), s.Ok) << s.Columns << "x" << s.Rows;
  // Offset 5 is past the end of "abcd", and the next call passes an element's id where a text
  // node's is needed.
  EXPECT_FALSE(d->CanInsertTableById(id, 5, 2, 2));
  EXPECT_FALSE(d->CanInsertTableById(ElementId(*d, "p"), 0, 2, 2));
  // A paragraph inside a span: the span may not take a table.
  EXPECT_FALSE(d->CanInsertTableById(TextId(*d, "inner"), 0, 2, 2));
  // A list item kept inside a p: the table would end the paragraph when read again.
  auto inP = Doc("<p>a<li>item</li></p>");
  EXPECT_FALSE(inP->CanInsertTableById(TextId(*inP, "item"), 1, 2, 2));
}

TEST(HtmlEditTableInsert, Table)
{
  // A paragraph is split and the table becomes its sibling, whereas in a cell or list item the
  // table goes straight inside and just the inline elements are split, as with the bold run that
  // keeps its class on both halves. When nothing would follow the table, a placeholder paragraph
  // is added behind it. No empty text or element is left in front.
  const struct {
    const char *Name;
    QString Html;
    QString Text;
    int Offset;
    int Columns, Rows;
    QString Expected;
  } cases[] = {
      {"middle of a paragraph", "<p>abcd</p>", "abcd", 2, 2, 1,
       "<p>ab</p>" + HtmlEditTypingTable(2, 1) + "<p>cd</p>"},
      {"paragraph holding only a placeholder", "<div><p>" + PH + "</p></div>", "\u00a0", 0, 1, 1,
       "<div>" + HtmlEditTypingTable(1, 1) + "<p>" + PH + "</p></div>"},
      {"end of a cell's text", "<table><tr><td>ab</td></tr></table>", "ab", 2, 1, 2,
       "<table><tbody><tr><td>ab" + HtmlEditTypingTable(1, 2) + "<p>" + PH + "</p></td></tr></tbody></table>"},
      {"middle of a bold run in a list item", "<ul><li><b class=\"k\">abcd</b></li></ul>", "abcd", 2, 1, 1,
       "<ul><li><b class=\"k\">ab</b>" + HtmlEditTypingTable(1, 1) + "<b class=\"k\">cd</b></li></ul>"},
      {"start of a list item's text", "<ul><li>ab</li></ul>", "ab", 0, 1, 1,
       "<ul><li>" + HtmlEditTypingTable(1, 1) + "ab</li></ul>"},
      {"placeholder in a scaffold item", "<ul><li data-kiv-editor-scaffold=\"1\">" + PH + "</li></ul>", "\u00a0", 0, 1,
       1, "<ul><li>" + HtmlEditTypingTable(1, 1) + "<p>" + PH + "</p></li></ul>"},
  };
  for (const auto &c : cases) {
    auto d = Doc(c.Html);
    THtmlNode *n = TextNode(*d, c.Text);
    ASSERT_NE(n, nullptr) << c.Name;
    THtmlNode *caret = nullptr;
    int offset = -1;
    ASSERT_TRUE(d->InsertTableById(n->NodeId, c.Offset, c.Columns, c.Rows, caret, offset)) << c.Name;
    EXPECT_EQ(d->ToHtml(), c.Expected) << c.Name;
    ASSERT_NE(caret, nullptr) << c.Name;
    // The caret ends up in the placeholder of the new table's first cell, whatever the place of
    // insertion.
    EXPECT_EQ(caret->Text, "\u00a0") << c.Name;
    EXPECT_EQ(offset, 0) << c.Name;
    // Elements are counted in document order. In the nested case the outer cell is td 0, so the
    // new table's first cell is td 1; elsewhere it is td 0.
    EXPECT_EQ(FindAncestorElement(caret, {u"td"}), Element(*d, "td", c.Name == QString("end of a cell's text") ? 1 : 0))
        << c.Name;
    ExpectIdsSound(*d);
  }
}

TEST(HtmlEditTableInsert, HelpersAndFlowContainers)
{
  // A tag added to or taken from the set makes this fail, so the number has to change along with
  // it.
  EXPECT_EQ(KivFlowContainerTags.size(), 21u);
  auto d = Doc("<p><i>ab<b>cd</b>ef</i></p><p>" + PH + "</p><p> </p>");
  EXPECT_TRUE(HasEditorContent(Element(*d, "p", 2)));  // blanks count
  EXPECT_FALSE(HasEditorContent(Element(*d, "p", 1)));
  // The blank inside a placeholder does not count as content, even when the text node is asked
  // about directly.
  EXPECT_FALSE(HasEditorContent(TextNode(*d, "\u00a0")));
  // The search climbs from the text through b and i, which are inline, to the paragraph.
  EXPECT_EQ(FindBlockOrCell(TextNode(*d, "cd")), Element(*d, "p"));
  // The original keeps what precedes the caret; the returned copy repeats the i and b elements
  // around "d" and takes over "ef", which follows them.
  THtmlNode *rest = SplitInlineAtCaret(Element(*d, "i"), TextNode(*d, "cd"), 1);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(SerializeHtmlNode(rest, false), "<i><b>d</b>ef</i>");
  EXPECT_EQ(SerializeHtmlNode(Element(*d, "i"), false), "<i>ab<b>c</b></i>");
  // The copy was not put into the document, so the tree will not free it and the test has to.
  delete rest;
  // Nothing after the caret: no copy.
  EXPECT_EQ(SplitInlineAtCaret(Element(*d, "i"), TextNode(*d, "c"), 1), nullptr);
}
