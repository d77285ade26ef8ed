// Pasting clipboard HTML: the sanitiser rule by rule, inline and block paste, list context and
// fresh ids for everything pasted.
#include "edit_test_util.h"

#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorPaste.h"

using namespace kivHtml;
using namespace kivHtmlEditTest;

namespace {

// Pastes AFragment at offset AOffset of the text node AText; the caret comes back in ACaret.
bool PasteAt(THtmlDomDocument &ADoc, const QString &AText, int AOffset, const QString &AFragment,
             THtmlNode *&ACaret, int &ACaretOffset)
{
  const uint64_t id = TextId(ADoc, AText);
  return ADoc.ReplaceEditorRangeWithHtmlFragmentById(id, AOffset, id, AOffset, AFragment, ACaret, ACaretOffset);
}

// What the sanitiser leaves of a fragment pasted into an empty paragraph (the p stripped).
QString Sanitized(const QString &AFragment)
{
  auto d = Doc("<p>" + PH + "</p>");
  THtmlNode *caret = nullptr;
  int offset = 0;
  if (!PasteAt(*d, "\u00a0", 0, AFragment, caret, offset))
    return "<refused>";
  QString html = d->ToHtml();
  html.replace(PH, "");
  return html;
}

} // namespace

TEST(HtmlEditPaste, StyleDecoderForInspection)
{
  const struct {
    const char *In;
    const char *Out;
  } cases[] = {
      {"color: Red", "color:red"},
      {"background:u\\72l(x)", "background:url(x)"},         // one hex digit
      {"background:\\000075 rl(x)", "background:url(x)"},    // six digits, one blank eaten
      {"background:\\75  rl(x)", "background:url(x)"},        // the second blank dropped as any blank
      {"a:\\1F600x", "a:x"},                                  // above U+FFFF: dropped
      {"a:\\0 x", "a:x"},                                    // code point 0: dropped
      {"x:exp/* c */ression(", "x:expression("},
      {"x:exp/* to the end", "x:exp"},
      {"x:java\\\nscript:", "x:javascript:"},                // backslash-newline goes
      {"x:\\j\\q", "x:jq"},                                  // any other escaped character stands for itself
      {"x:\ta\x01" "b", "x:ab"},                                // characters up to U+0020 dropped
      {"x:IMAGE-SET(", "x:image-set("},
      {"x:\\", "x:"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(DecodeStyleForInspection(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
}

TEST(HtmlEditPaste, SanitiserAttributeRules)
{
  const struct {
    const char *Fragment;
    const char *Expected;
    bool Block = false;  // a block fragment replaces the empty paragraph
  } cases[] = {
      {"<b onclick=\"x()\" ONMOUSEOVER=\"y()\" On=\"1\" title=\"t\">b</b>", "<b title=\"t\">b</b>"},
      {"<form action=\"http://x/\"><i formaction=\"a\" formmethod=\"get\">x</i></form>", "<form><i>x</i></form>", true},
      {"<div background=\"a.png\" contenteditable=\"true\" poster=\"p\" srcdoc=\"s\" srcset=\"a 1x\">x</div>",
       "<div>x</div>", true},
      {"<span data-kiv-editor-placeholder=\"1\" data-kiv-editor-scaffold=\"1\" data-kiv-editor-list-source-tag=\"p\" "
       "data-other=\"k\">x</span>",
       "<span data-other=\"k\">x</span>"},
      {"<a href=\"javascript:alert(1)\">a</a><a href=\"\">b</a><a href=\"https://x/\">c</a><a href=\"#top\">d</a>",
       "<a>a</a><a>b</a><a href=\"https://x/\">c</a><a href=\"#top\">d</a>"},
      {"<a href=\" VBScript:x\">a</a><a href=\"data:text/html,x\">b</a><a href=\"mailto:a@b\">c</a>",
       "<a>a</a><a>b</a><a href=\"mailto:a@b\">c</a>"},
      {"<img src=\"data:image/svg+xml;base64,PHN2Zz4=\"><img src=\"data:image/png;base64,iVBO\">"
       "<img src=\"file:///etc/passwd\"><img src=\"cid:a\">",
       "<img><img src=\"data:image/png;base64,iVBO\"><img><img src=\"cid:a\">"},
      {"<svg><a xlink:href=\"javascript:x\">s</a></svg>", "<svg><a>s</a></svg>"},
      {"<span style=\"color:red\">a</span><span style=\"background:u\\72l(x)\">b</span>"
       "<span style=\"width:expr/**/ession(1)\">c</span><span style=\"x:-MOZ-BINDING:y\">d</span>"
       "<span style=\"behavior: url(a.htc)\">e</span><span style=\"content:'\\6a avascript:'\">f</span>",
       "<span style=\"color:red\">a</span><span>b</span><span>c</span><span>d</span><span>e</span><span>f</span>"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Sanitized(c.Fragment), c.Block ? QString(c.Expected) : QString("<p>") + c.Expected + "</p>") << c.Fragment;
}

TEST(HtmlEditPaste, SanitiserTrimsAndFoldsAttributeNames)
{
  // Names as a parser never writes them but a caller's tree may hold: blanks, capitals, empty.
  auto d = Doc("<div><span>x</span></div>");
  THtmlNode *span = Element(*d, "span");
  span->Attributes.Append(" OnClick ", "x()");
  span->Attributes.Append("", "empty name");
  span->Attributes.Append(" HREF", "javascript:x");
  span->Attributes.Append("Title ", "kept");
  span->Attributes.Append("SRC", "file:///etc/passwd");
  span->Attributes.Append("Style", "color:red");
  SanitizePastedHtml(Element(*d, "div"));
  ASSERT_EQ(span->Attributes.Count(), 2);
  EXPECT_EQ(span->Attributes.Name(0), "Title ");
  EXPECT_EQ(span->Attributes.Name(1), "Style");
  EXPECT_TRUE(span->SyntaxModified);
  EXPECT_TRUE(span->Children[0]->SyntaxModified);
}

TEST(HtmlEditPaste, SanitiserElementRules)
{
  const char *const deleted[] = {"applet", "button", "frame", "frameset", "iframe", "noscript",
                                 "object", "script", "select", "style", "template", "textarea", "title"};
  for (const char *tag : deleted)
    EXPECT_EQ(Sanitized(QString("a<%1>x<b>y</b></%1>b").arg(tag)), "<p>ab</p>") << tag;
  // Void and head elements that take no content.
  EXPECT_EQ(Sanitized("a<embed src=\"a.swf\"><base href=\"http://x/\"><link rel=stylesheet href=\"a.css\"><meta http-equiv=refresh "
                      "content=\"0;url=http://x/\"><input value=1>b"),
            "<p>ab</p>");
  // SVG animations could aim an href at a script URL.
  EXPECT_EQ(Sanitized("<svg><a><animate attributeName=\"href\" values=\"javascript:alert(1)\"/>"
                      "<set attributeName=\"href\" to=\"javascript:x\"/><animateMotion/><animateTransform/>"
                      "<text>t</text></a></svg>"),
            "<p><svg><a><text>t</text></a></svg></p>");
  // foreignObject would switch a real parser back to HTML inside the SVG.
  EXPECT_EQ(Sanitized("<svg><foreignObject><p>x</p></foreignObject><circle r=\"1\"></circle></svg>"),
            "<p><svg><circle r=\"1\"></circle></svg></p>");
  EXPECT_EQ(Sanitized("a<!-- c --><!--[if gte mso 9]><xml>x</xml><![endif]-->b<o:p>c</o:p><v:shape>d</v:shape>"),
            "<p>ab<span>c</span><span>d</span></p>");
}

TEST(HtmlEditPaste, InlinePaste)
{
  {
    auto d = Doc("<p>ab</p>");
    THtmlNode *caret = nullptr;
    int offset = -1;
    ASSERT_TRUE(PasteAt(*d, "ab", 1, "<b>bold</b>", caret, offset));
    EXPECT_EQ(d->ToHtml(), "<p>a<b>bold</b>b</p>");
    EXPECT_EQ(caret->Text, "b");
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(caret->Parent, Element(*d, "p"));
    ExpectIdsSound(*d);
  }
  {  // at the end of the text: the caret at the end of the last pasted text
    auto d = Doc("<p>ab</p>");
    THtmlNode *caret = nullptr;
    int offset = -1;
    ASSERT_TRUE(PasteAt(*d, "ab", 2, "  <i>x</i> tail \n", caret, offset));
    EXPECT_EQ(d->ToHtml(), "<p>ab<i>x</i> tail \n</p>");  // a non-blank last text keeps its blanks
    EXPECT_EQ(caret->Text, " tail \n");
    EXPECT_EQ(offset, 7);
  }
  {  // into a placeholder, nothing with text pasted: a new placeholder after it
    auto d = Doc("<p>" + PH + "</p>");
    THtmlNode *caret = nullptr;
    int offset = -1;
    ASSERT_TRUE(PasteAt(*d, "\u00a0", 0, "<img src=\"a.png\">", caret, offset));
    EXPECT_EQ(d->ToHtml(), "<p><img src=\"a.png\">" + PH + "</p>");
    EXPECT_NE(FindCaretPlaceholder(caret), nullptr);
  }
  {  // over a selection
    auto d = Doc("<p>abcd</p>");
    THtmlNode *caret = nullptr;
    int offset = -1;
    const uint64_t id = TextId(*d, "abcd");
    ASSERT_TRUE(d->ReplaceEditorRangeWithHtmlFragmentById(id, 1, id, 3, "<u>X</u>", caret, offset));
    EXPECT_EQ(d->ToHtml(), "<p>a<u>X</u>d</p>");
  }
  {  // at an image: a placeholder after it takes the paste
    auto d = Doc("<p>a<img src=\"i.png\"></p>");
    THtmlNode *caret = nullptr;
    int offset = -1;
    const uint64_t id = ElementId(*d, "img");
    ASSERT_TRUE(d->ReplaceEditorRangeWithHtmlFragmentById(id, 1, id, 1, "<b>z</b>", caret, offset));
    EXPECT_EQ(d->ToHtml(), "<p>a<img src=\"i.png\"><b>z</b></p>");
    EXPECT_EQ(caret->Text, "z");
  }
}

TEST(HtmlEditPaste, BlockPaste)
{
  {
    auto d = Doc("<p>abcd</p>");
    THtmlNode *caret = nullptr;
    int offset = -1;
    ASSERT_TRUE(PasteAt(*d, "abcd", 2, "<p>x</p><p>y</p>", caret, offset));
    EXPECT_EQ(d->ToHtml(), "<p>ab</p><p>x</p><p>y</p><p>cd</p>");
    EXPECT_EQ(caret->Text, "cd");
    EXPECT_EQ(offset, 0);
    ExpectIdsSound(*d);
  }
  {  // at the end: no empty paragraph stays behind
    auto d = Doc("<p>abcd</p>");
    THtmlNode *caret = nullptr;
    int offset = -1;
    ASSERT_TRUE(PasteAt(*d, "abcd", 4, "<p>x</p><p>y</p>", caret, offset));
    EXPECT_EQ(d->ToHtml(), "<p>abcd</p><p>x</p><p>y</p>");
    EXPECT_EQ(caret->Text, "y");
    EXPECT_EQ(offset, 1);
  }
  {  // inline runs around blocks are gathered into new paragraphs
    auto d = Doc("<div>ab</div>");
    THtmlNode *caret = nullptr;
    int offset = -1;
    ASSERT_TRUE(PasteAt(*d, "ab", 1, "one <b>two</b><h2>three</h2> <i>four</i>", caret, offset));
    EXPECT_EQ(d->ToHtml(), "<div>a</div><p>one <b>two</b></p><h2>three</h2><p><i>four</i></p><div>b</div>");
  }
  {  // into a list: p becomes li, other blocks are wrapped
    auto d = Doc("<ul><li>ab</li></ul>");
    THtmlNode *caret = nullptr;
    int offset = -1;
    ASSERT_TRUE(PasteAt(*d, "ab", 1, "<p class=\"k\">x</p><table><tr><td>t</td></tr></table><li>z</li>", caret, offset));
    EXPECT_EQ(d->ToHtml(), "<ul><li>a</li><li class=\"k\">x</li><li><table><tbody><tr><td>t</td></tr></tbody></table></li>"
                           "<li>z</li><li>b</li></ul>");
    ExpectIdsSound(*d);
  }
  {  // list items and definitions outside their lists come in as paragraphs (a parse would close them)
    auto d = Doc("<ul><li>a<span><p>ab</p></span></li></ul>");
    THtmlNode *caret = nullptr;
    int offset = -1;
    ASSERT_TRUE(PasteAt(*d, "ab", 1, "<li class=\"k\">i</li><dt>t</dt><dd>d</dd>", caret, offset));
    EXPECT_EQ(d->ToHtml(), "<ul><li>a<span><p>a</p><p class=\"k\">i</p><p>t</p><p>d</p><p>b</p></span></li></ul>");
    EXPECT_EQ(HtmlEditSessionDump(THtmlDomDocument::Parse(d->ToHtml())->Root()), HtmlEditSessionDump(d->Root()));
  }
  {  // nothing with text pasted at the end of a paragraph: a placeholder paragraph takes the caret
    auto d = Doc("<p>ab</p>");
    THtmlNode *caret = nullptr;
    int offset = -1;
    ASSERT_TRUE(PasteAt(*d, "ab", 2, "<hr>", caret, offset));
    EXPECT_EQ(d->ToHtml(), "<p>ab</p><hr><p>" + PH + "</p>");
    EXPECT_NE(FindCaretPlaceholder(caret), nullptr);
  }
}

TEST(HtmlEditPaste, RefusalsAndWhatStays)
{
  auto d = Doc("<p>ab</p><span>loose</span>");
  TSnapshot snap(*d);
  THtmlNode *caret = reinterpret_cast<THtmlNode *>(1);
  int offset = -1;
  EXPECT_FALSE(PasteAt(*d, "ab", 1, " \n\t ", caret, offset));
  EXPECT_EQ(caret, nullptr);
  EXPECT_FALSE(PasteAt(*d, "ab", 1, "<!-- only a comment --><script>x()</script>", caret, offset));
  EXPECT_FALSE(PasteAt(*d, "ab", 3, "<b>x</b>", caret, offset));                   // offset past the text
  EXPECT_FALSE(PasteAt(*d, "loose", 1, "<p>x</p>", caret, offset));                // block paste without a block
  EXPECT_TRUE(snap.Unchanged());

  // A selection deleted before a later refusal stays: the caller sees it through Revision.
  const uint64_t rev = d->Revision();
  const uint64_t loose = TextId(*d, "loose");
  EXPECT_FALSE(d->ReplaceEditorRangeWithHtmlFragmentById(loose, 1, loose, 3, "<p>x</p>", caret, offset));
  EXPECT_EQ(d->ToHtml(), "<p>ab</p><span>lse</span>");
  EXPECT_GT(d->Revision(), rev);
}

TEST(HtmlEditPaste, PastedTwiceAllIdsFresh)
{
  auto d = Doc("<p>abcdefgh</p><p>tail</p>");
  const QString fragment = "<p>one <b>two</b></p><p>three</p><div><span>four</span></div>";
  THtmlNode *caret = nullptr;
  int offset = -1;
  ASSERT_TRUE(PasteAt(*d, "abcdefgh", 4, fragment, caret, offset));
  ExpectIdsSound(*d);
  ASSERT_TRUE(PasteAt(*d, "tail", 2, fragment, caret, offset));
  ExpectIdsSound(*d);
  EXPECT_EQ(d->ToHtml(), "<p>abcd</p><p>one <b>two</b></p><p>three</p><div><span>four</span></div><p>efgh</p>"
                         "<p>ta</p><p>one <b>two</b></p><p>three</p><div><span>four</span></div><p>il</p>");
  // Every node is found by its id, also the second copy's.
  EXPECT_EQ(d->FindNodeById(TextNode(*d, "four", 1)->NodeId), TextNode(*d, "four", 1));
}

TEST(HtmlEditPaste, TwoParagraphsInsideAListItem)
{
  auto d = Doc("<ul><li>first</li><li>second item</li></ul>");
  THtmlNode *caret = nullptr;
  int offset = -1;
  ASSERT_TRUE(PasteAt(*d, "second item", 6, "<p>pasted one</p>\n<p style=\"color:red\" onclick=\"x()\">pasted two</p>",
                      caret, offset));
  EXPECT_EQ(d->ToHtml(), "<ul><li>first</li><li>second</li><li>pasted one</li><li style=\"color:red\">pasted two</li>"
                         "<li>\u00a0item</li></ul>");
  EXPECT_EQ(caret->Text, "\u00a0item");
  ExpectIdsSound(*d);
}

TEST(HtmlEditPaste, DeepFragmentIsHandledWithoutRecursion)
{
  QString fragment;
  const int depth = 200000;
  for (int i = 0; i < depth; ++i)
    fragment += "<span onclick=\"x\">";
  fragment += "deep";
  auto d = Doc("<p>ab</p>");
  THtmlNode *caret = nullptr;
  int offset = -1;
  ASSERT_TRUE(PasteAt(*d, "ab", 1, fragment, caret, offset));
  EXPECT_EQ(caret->Text, "b");
  EXPECT_FALSE(d->ToHtml().contains("onclick"));
}
