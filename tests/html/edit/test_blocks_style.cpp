// The editor's shared vocabulary (placeholders, blocks, list numbering, the editable text node),
// the style declaration editor and the integer attribute reader.
#include "edit_test_util.h"

#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorStyle.h"

using namespace kivHtml;
using namespace kivHtmlEditTest;

// Checks the shared editing helpers on small parsed documents: caret placeholders, scaffold marks,
// list content and numbers, the editable text node, style declarations and integer attributes. The
// node tests parse markup, find nodes by tag or text, call a helper, then compare the tree, the
// written HTML or the revision. The style and integer tests need no document and run tables of
// strings. No state passes from one test to another.
TEST(HtmlEditBlocks, CaretPlaceholderIsExactlyTheEditorsSpan)
{
  auto d = Doc("<p>x</p>");
  THtmlNode *p = Element(*d, "p");
  THtmlNode *t = InsertCaretPlaceholder(p, 99);  // clamped to the end
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Text, QString(QChar(0xA0)));
  EXPECT_TRUE(t->SyntaxModified);
  EXPECT_TRUE(IsCaretPlaceholder(t->Parent));
  EXPECT_EQ(FindCaretPlaceholder(t), t->Parent);
  EXPECT_EQ(p->Children.Last(), t->Parent);
  // The insert helper was handed only a node, so the test itself gives the new nodes ids and marks
  // the document as modified before reading the HTML.
  d->AssignMissingNodeIds(p);
  d->MarkModified();
  EXPECT_EQ(d->ToHtml(), "<p>x<span data-kiv-editor-placeholder=\"1\" style=\"color:transparent\">\u00a0</span></p>");
  // A placeholder whose text became blank goes; one with visible text (a fresh no-break space
  // included) stays.
  t->Text = "typed";
  // Each insert goes to index 0, so the children now run: blank, empty, no-break space, x, typed.
  // The removal drops the first two and leaves the three checked below.
  InsertCaretPlaceholder(p, 0);
  InsertCaretPlaceholder(p, 0)->Text.clear();
  InsertCaretPlaceholder(p, 0)->Text = " \t";
  RemoveEmptyCaretPlaceholders(p);
  ASSERT_EQ(p->Children.Count(), 3);
  EXPECT_TRUE(IsCaretPlaceholder(p->Children[0]));
  EXPECT_EQ(p->Children[0]->Children[0]->Text, QString(QChar(0xA0)));
  EXPECT_EQ(p->Children[1]->Text, "x");
  EXPECT_EQ(p->Children[2]->Children[0]->Text, "typed");
}

TEST(HtmlEditBlocks, ScaffoldAndAncestorHelpers)
{
  auto d = Doc("<div data-kiv-editor-scaffold=\"1\"><blockquote><span>t</span></blockquote></div>");
  THtmlNode *t = TextNode(*d, "t");
  // The search climbs from the text through span and blockquote to the div. Only the element that
  // carried the mark is flagged as modified.
  ClearEditorScaffold(t);
  THtmlNode *div = Element(*d, "div");
  EXPECT_EQ(div->Attributes.IndexOfName(u"data-kiv-editor-scaffold"), -1);
  EXPECT_TRUE(div->SyntaxModified);
  EXPECT_FALSE(Element(*d, "blockquote")->SyntaxModified);
  EXPECT_EQ(FindEditorBlock(t), Element(*d, "blockquote"));
  EXPECT_EQ(FindAncestorElement(t, {u"DIV"}), div);
  EXPECT_EQ(FindChildOnPath(div, t), Element(*d, "blockquote"));
  // The div lies above the span, not below it, so no child leads there.
  EXPECT_EQ(FindChildOnPath(Element(*d, "span"), div), nullptr);
  THtmlNode *clone = CloneElementShallow(div);
  EXPECT_EQ(clone->TagName, "div");
  EXPECT_EQ(clone->NodeId, 0u);
  EXPECT_TRUE(clone->Children.IsEmpty());
  // The copy never joined a tree, so the caller has to delete it. Its id of 0 keeps it from
  // sharing one with the original.
  delete clone;
}

TEST(HtmlEditBlocks, ListItemContent)
{
  // No-break spaces, placeholders and comments leave an item empty. An image, visible text at any
  // depth or a nested list, even one without items, counts as content.
  const struct {
    const char *Html;
    bool Content;
  } cases[] = {
      {"<ul><li><span data-kiv-editor-placeholder=\"1\">\u00a0</span></li></ul>", false},
      {"<ul><li>\u00a0</li></ul>", false},
      {"<ul><li><img src=\"a.png\"></li></ul>", true},
      {"<ul><li><span> <b>x</b></span></li></ul>", true},
      {"<ul><li><ol></ol></li></ul>", true},
      {"<ul><li><!--c--> </li></ul>", false},
  };
  for (const auto &c : cases) {
    auto d = Doc(c.Html);
    EXPECT_EQ(HasListItemContent(Element(*d, "li")), c.Content) << c.Html;
  }
}

TEST(HtmlEditBlocks, OrderedListNumbers)
{
  const struct {
    const char *Html;
    // Zero-based index of the li. With start 3, item 2 is numbered 3 + 2 = 5; four reversed items
    // begin at 4; an item after value 10 gets 11; an unreadable start falls back to 1.
    int Item;
    int Number;
  } cases[] = {
      {"<ol start=\"3\"><li>a</li><li>b</li><li>c</li></ol>", 2, 5},
      {"<ol reversed><li>a</li><li>b</li><li>c</li><li>d</li></ol>", 0, 4},
      {"<ol><li>a</li><li value=\"10\">b</li><li>c</li></ol>", 2, 11},
      {"<ol start=\"x\"><li>a</li><li>b</li></ol>", 1, 2},
      {"<ol start=\" -2 \"><li>a</li></ol>", 0, -2},
  };
  for (const auto &c : cases) {
    auto d = Doc(c.Html);
    int32_t n = 0;
    EXPECT_TRUE(OrderedListItemNumber(Element(*d, "ol"), Element(*d, "li", c.Item), n)) << c.Html;
    EXPECT_EQ(n, c.Number) << c.Html;
  }
  auto d = Doc("<ul><li>a</li></ul><ol><li>b</li></ol>");
  int32_t n = 0;
  EXPECT_FALSE(OrderedListItemNumber(Element(*d, "ul"), Element(*d, "li"), n));
  EXPECT_FALSE(OrderedListItemNumber(Element(*d, "ol"), Element(*d, "li"), n));  // not its item
}

TEST(HtmlEditBlocks, SetListItemValueTouchesOnlyOnChange)
{
  auto d = Doc("<ol><li value=\"7\">a</li></ol>");
  THtmlNode *li = Element(*d, "li");
  // The equal value has to be tried first, because the modified mark set by the real change stays
  // on.
  SetListItemValue(li, 7);
  EXPECT_FALSE(li->SyntaxModified);
  SetListItemValue(li, 8);
  EXPECT_TRUE(li->SyntaxModified);
  EXPECT_EQ(li->Attributes.Value(u"value"), "8");
}

TEST(HtmlEditBlocks, EnsureEditableTextNode)
{
  auto d = Doc("<p> <span></span></p><div>x</div>");
  THtmlNode *p = Element(*d, "p");
  auto *empty = new THtmlNode(THtmlNodeKind::hnText);
  Element(*d, "span")->AppendChild(empty);
  // Ids are given before the revision is read, so the increase checked below comes from
  // EnsureEditableTextNode alone.
  d->AssignMissingNodeIds(p);
  const uint64_t before = d->Revision();
  THtmlNode *t = d->EnsureEditableTextNode(empty);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(IsCaretPlaceholder(t->Parent));
  // The placeholder goes straight into the p, not into the empty span that held the text.
  EXPECT_EQ(t->Parent->Parent, p);
  EXPECT_GT(d->Revision(), before);
  EXPECT_NE(t->NodeId, 0u);
  // A second call finds the placeholder instead of adding one more.
  EXPECT_EQ(d->EnsureEditableTextNode(p), t);
  THtmlNode *x = TextNode(*d, "x");
  EXPECT_EQ(d->EnsureEditableTextNode(x), x);
  THtmlNode foreign(THtmlNodeKind::hnText);
  foreign.Text = "f";
  EXPECT_EQ(d->EnsureEditableTextNode(&foreign), nullptr);
}

TEST(HtmlEditStyle, SetStyleDeclaration)
{
  // An empty value removes the declaration. Otherwise each match is rewritten, whatever its case,
  // and its name keeps its spelling. Semicolons inside quotes or url() do not split, and an
  // escaped quote does not end a string.
  const struct {
    const char *Style, *Property, *Value, *Expected;
  } cases[] = {
      {"", "float", "left", "float:left"},
      {"width:10px", "float", "left", "width:10px;float:left"},
      {"width:1px;height:2px", "height", "", "width:1px;"},
      {"width:1px;height:2px", "width", "", "height:2px"},
      {"Width : 1px;color:red", "width", "5px", "Width :5px;color:red"},
      {"background:url(a;b.png);x:1", "background", "none", "background:none;x:1"},
      {"font-family:\"a;b\";x:1", "x", "2", "font-family:\"a;b\";x:2"},
      {"font-family:'a\\';b';x:1", "x", "2", "font-family:'a\\';b';x:2"},
      {"a:1;;b:2", "c", "3", "a:1;;b:2;c:3"},
      {"a:1; ", "c", "3", "a:1; ;c:3"},
      {"a:1;A:2;b:3", "a", "9", "a:9;A:9;b:3"},
      {"a:1;A:2;b:3", "a", "", "b:3"},
      {"garbage;a:1", "b", "2", "garbage;a:1;b:2"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SetStyleDeclaration(c.Style, c.Property, c.Value), c.Expected) << c.Style << " " << c.Property;
}

TEST(HtmlEditStyle, GetStyleDeclaration)
{
  QString v;
  // The later duplicate wins, trimmed at both ends and with its priority kept.
  EXPECT_TRUE(GetStyleDeclaration(" width : 1px ; WIDTH: 2px !important ", u"width", v));
  EXPECT_EQ(v, "2px !important");
  EXPECT_TRUE(GetStyleDeclaration("background:url(a;b:c)", u"background", v));
  EXPECT_EQ(v, "url(a;b:c)");
  EXPECT_FALSE(GetStyleDeclaration("color:red", u"width", v));
  // The previous call left a value in v, so being empty shows that a miss clears it.
  EXPECT_TRUE(v.isEmpty());
  EXPECT_FALSE(GetStyleDeclaration("(width:1px)", u"width", v));
}

TEST(HtmlEditTextUtils, IntegerAttributeTexts)
{
  const struct {
    const char *Text;
    bool Ok;
    int32_t Value;
  } cases[] = {
      {"12", true, 12},     {" +7 ", true, 7},         {"-0", true, 0},          {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},                 {"2147483648", false, 0}, {"99999999999999999999", false, 0},
      {"", false, 0},       {"+", false, 0},           {"1.5", false, 0},        {"3px", false, 0},
      {"0x10", false, 0},   {"\u00a012", false, 0},    {"1 2", false, 0},        {"\u0663", false, 0},
  };
  for (const auto &c : cases) {
    // Starts at -1, so the expected 0 shows that a failed parse writes the result too. Only ASCII
    // blanks are trimmed, and 2147483648 is refused for being one above the maximum.
    int32_t v = -1;
    EXPECT_EQ(TryParseHtmlInteger(QString::fromUtf8(c.Text), v), c.Ok) << c.Text;
    EXPECT_EQ(v, c.Value) << c.Text;
  }
}
