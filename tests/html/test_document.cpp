/*
 * Checks the document tree from node ids and attribute edits to the HTML it gives back. The tests
 * mostly parse a short source, find nodes with the two lookup helpers, change them through the
 * document and compare the result with exact text. An unchanged document returns its source as
 * written; after a change, touched nodes are rebuilt from the tree while the others keep their
 * source spelling. Expected strings therefore mix original and normalised markup on purpose.
 */
#include <gtest/gtest.h>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.Parser.h"
#include "html_test_util.h"

using namespace kivHtml;

namespace {

// Returns the first match in document order, or null. The callback's false result asks the walk to
// stop. The comparison is exact, and parsed tag names are lower case, so "span" finds <Span>.
THtmlNode *FirstElement(THtmlNode *ARoot, const QString &ATag)
{
  THtmlNode *found = nullptr;
  ForEachNodePreorder(ARoot, [&](THtmlNode *n) {
    if (!found && n->Kind == THtmlNodeKind::hnElement && n->TagName == ATag)
      found = n;
    return !found;
  });
  return found;
}

// Compares with the decoded text, so a source of a&lt;b is found as "a<b".
THtmlNode *TextNode(THtmlNode *ARoot, const QString &AText)
{
  THtmlNode *found = nullptr;
  ForEachNodePreorder(ARoot, [&](THtmlNode *n) {
    if (!found && n->Kind == THtmlNodeKind::hnText && n->Text == AText)
      found = n;
    return !found;
  });
  return found;
}

} // namespace

TEST(HtmlDocument, IdAllocation)
{
  // With no source text the first id is (0 + 1) * 8 + 8 = 16. NextNodeId() equals the root's id
  // after that was given out, not one more.
  THtmlDomDocument empty(QString(), std::make_unique<THtmlNode>(THtmlNodeKind::hnDocument));
  EXPECT_EQ(empty.Root()->NodeId, 16u);
  EXPECT_EQ(empty.NextNodeId(), 16u);

  auto root = std::make_unique<THtmlNode>(THtmlNodeKind::hnDocument);
  auto *high = new THtmlNode(THtmlNodeKind::hnElement);
  high->TagName = "p";
  high->NodeId = 1000;
  root->AppendChild(high);
  auto *fresh = new THtmlNode(THtmlNodeKind::hnText);
  root->AppendChild(fresh);
  THtmlDomDocument doc("ab", std::move(root));
  EXPECT_EQ(doc.Root()->NodeId, 32u);  // (2 + 1) * 8 + 8
  EXPECT_EQ(fresh->NodeId, 1001u);      // after the larger id met first
  EXPECT_EQ(doc.FindNodeById(0), nullptr);
  EXPECT_EQ(doc.FindNodeById(1000), high);
  EXPECT_EQ(doc.FindNodeById(77), nullptr);

  // Two nodes with one id: the later one in preorder wins.
  fresh->NodeId = 1000;
  // Writing NodeId directly bypasses the document, so it has to be told of the change before the
  // next lookup by id.
  doc.MarkModified();
  EXPECT_EQ(doc.FindNodeById(1000), fresh);
}

TEST(HtmlDocument, AttributeAndTextChangesCountRevisions)
{
  auto doc = THtmlDomDocument::Parse("<p style=\" a \">x</p><p></p>");
  THtmlNode *p = FirstElement(doc->Root(), "p");
  EXPECT_EQ(p->Attr(u"STYLE"), "a");
  EXPECT_EQ(p->Attr(u""), "");

  doc->SetAttribute(p, " Style ", "a");  // same value as stored (the parser trimmed it)
  EXPECT_EQ(doc->Revision(), 0u);
  EXPECT_FALSE(doc->Modified());
  doc->SetAttribute(p, "title", "");  // empty value on an absent attribute still touches
  EXPECT_EQ(doc->Revision(), 1u);
  EXPECT_TRUE(doc->Modified());
  // The name is trimmed and put in lower case before it is stored, so this changes the existing
  // attribute instead of adding a second one.
  doc->SetAttribute(p, " Style ", "b");
  EXPECT_EQ(p->Attributes.Name(0), "style");
  EXPECT_EQ(p->Attr(u"STYLE"), "b");
  EXPECT_EQ(doc->Revision(), 2u);
  doc->RemoveAttribute(p, "nothing");
  EXPECT_EQ(doc->Revision(), 2u);
  doc->RemoveAttribute(p, "STYLE");
  // Zero also shows that the empty title above counted a revision without being stored.
  EXPECT_EQ(p->Attributes.Count(), 0);
  EXPECT_EQ(doc->Revision(), 3u);

  doc->SetNodeText(p, "ignored");  // elements carry no text
  THtmlNode *x = TextNode(doc->Root(), "x");
  doc->SetNodeText(x, "x");
  // Still 3: neither the call on the element nor setting the text it already had counts as a
  // change.
  EXPECT_EQ(doc->Revision(), 3u);
  doc->SetNodeText(x, "y");
  EXPECT_EQ(doc->Revision(), 4u);
  EXPECT_TRUE(x->SyntaxModified);
}

TEST(HtmlDocument, EditableTextNodes)
{
  auto doc = THtmlDomDocument::Parse("<p>a</p><p></p><b>b</b><!--c--><script>s</script>d");
  auto *empty = new THtmlNode(THtmlNodeKind::hnText);
  THtmlNode *secondP = doc->Root()->Children[1];
  secondP->AppendChild(empty);
  // A node made by hand has no id yet, and the index queries below go by id.
  doc->AssignMissingNodeIds(empty);
  const auto texts = doc->EditableTextNodes();
  // The four are a, the empty node, b and d; comment and script contents are left out. The logical
  // index skips the empty node, which gets -1, so b is 1 and d is 2.
  ASSERT_EQ(texts.size(), 4);
  EXPECT_EQ(texts[1], empty);
  EXPECT_EQ(doc->EditableTextNodeLogicalIndex(texts[0]->NodeId), 0);
  EXPECT_EQ(doc->EditableTextNodeLogicalIndex(empty->NodeId), -1);
  EXPECT_EQ(doc->EditableTextNodeLogicalIndex(texts[2]->NodeId), 1);
  EXPECT_EQ(doc->EditableTextNodeLogicalIndex(texts[3]->NodeId), 2);
  EXPECT_EQ(doc->EditableTextNodeLogicalIndex(0), -1);
}

TEST(HtmlSerializer, UntouchedDocumentComesBackUnchanged)
{
  const QString html = "<!DOCTYPE html><P Class=x>a<p>b &amp; c<!--k--><script>if(a<b)</script><TD>z";
  auto doc = THtmlDomDocument::Parse(html);
  EXPECT_EQ(doc->ToHtml(), html);
  // Written from the tree instead, the same document gains the end tags the source left out and
  // the table, tbody and tr that a lone TD implies. Start tags keep their spelling, and script
  // text is not escaped.
  EXPECT_EQ(SerializeHtmlNode(doc->Root(), false),
            "<!DOCTYPE html><P Class=x>a</p><p>b &amp; c<!--k--><script>if(a<b)</script></p>"
            "<table><tbody><tr><TD>z</td></tr></tbody></table>");
}

TEST(HtmlSerializer, OnlyTouchedNodesAreRebuilt)
{
  auto doc = THtmlDomDocument::Parse("<DIV ID=a>x &uuml; y</DIV><Span  class='k'>t</SPAN><p>a<p>b");
  THtmlNode *span = FirstElement(doc->Root(), "span");
  doc->SetAttribute(span, "title", "say \"hi\" & <go>");
  // Only the span's tags are normalised. The paragraphs were not touched but still get their
  // missing end tags, because the output now comes from the tree.
  EXPECT_EQ(doc->ToHtml(), "<DIV ID=a>x &uuml; y</DIV><span class=\"k\" title=\"say &quot;hi&quot; &amp; &lt;go&gt;\">t"
                           "</span><p>a</p><p>b</p>");
  THtmlNode *text = TextNode(doc->Root(), QString::fromUtf8("x ü y"));
  ASSERT_NE(text, nullptr);
  // The rebuilt text writes ü as a character instead of its entity. In text only <, > and & are
  // escaped; quotes are escaped in attribute values alone.
  doc->SetNodeText(text, QString::fromUtf8("x ü \u00A0\"q\" <&>"));
  EXPECT_TRUE(doc->ToHtml().startsWith(QString::fromUtf8("<DIV ID=a>x ü \u00A0\"q\" &lt;&amp;&gt;</DIV>")));

  auto bare = THtmlDomDocument::Parse("<img alt=\"\" src=a>");
  THtmlNode *img = FirstElement(bare->Root(), "img");
  bare->SetAttribute(img, "src", "b");
  // Rebuilding the tag writes an attribute with an empty value as its bare name.
  EXPECT_EQ(bare->ToHtml(), "<img alt src=\"b\">");
}

// Equal tags and short texts of one parse share their strings; a change to one node (text,
// attribute, typing) must reach that node alone, and the untouched twins keep their source form.
TEST(HtmlSerializer, RepeatedTagsAndTextsChangeOneAtATime)
{
  const QString html = "<P class=k>Details</P>\n<P class=k>Details</P>\n<P class=k>Details<b>x</b></P>";
  auto doc = THtmlDomDocument::Parse(html);
  EXPECT_EQ(doc->ToHtml(), html);
  QList<THtmlNode *> texts;
  ForEachNodePreorder(doc->Root(), [&](THtmlNode *n) {
    if (n->Kind == THtmlNodeKind::hnText && n->Text == u"Details")
      texts.append(n);
    return true;
  });
  ASSERT_EQ(texts.size(), 3);
  // Replaces characters 2 up to but not including 4, the "ta" of "Details", which leaves "De" +
  // "X" + "ils".
  ASSERT_TRUE(doc->ReplaceTextRange(texts[1], 2, texts[1], 4, "X"));
  doc->SetAttribute(texts[2]->Parent, "class", "m");
  EXPECT_EQ(texts[0]->Text, "Details");
  EXPECT_EQ(texts[1]->Text, "DeXils");
  EXPECT_EQ(texts[2]->Text, "Details");
  EXPECT_EQ(doc->ToHtml(), "<P class=k>Details</P>\n<P class=k>DeXils</P>\n<p class=\"m\">Details<b>x</b></p>");
}

TEST(HtmlSerializer, ExportDropsEditorBookkeeping)
{
  const QString html = "<ul><li data-kiv-editor-list-source-tag=\"ol\" data-kiv-object-id=\"7\" class=a>x"
                       "<li>y<span data-kiv-editor-placeholder=\"1\">p</span><b data-kiv-editor-scaffold=1>s</b></ul>";
  auto doc = THtmlDomDocument::Parse(html);
  // Export drops the editor's attributes, and the placeholder and scaffold elements together with
  // their contents. It works on the output alone: the next check still gets the source back.
  EXPECT_EQ(doc->ToHtmlForExport(), "<ul><li class=\"a\">x</li><li>y</li></ul>");
  EXPECT_EQ(doc->ToHtml(), html);
  // Void elements never get children or an end tag.
  THtmlNode *br = new THtmlNode(THtmlNodeKind::hnElement);
  br->TagName = "br";
  br->AppendChild(new THtmlNode(THtmlNodeKind::hnText));
  br->Children[0]->Text = "lost";
  THtmlNode root(THtmlNodeKind::hnDocument);
  root.AppendChild(br);
  EXPECT_EQ(SerializeHtmlNode(&root, true), "<br>");
}

TEST(HtmlSerializer, TextSpan)
{
  auto doc = THtmlDomDocument::Parse("<p>a&lt;b</p><p>x</p>");
  THtmlNode *t = TextNode(doc->Root(), "a<b");
  QString html;
  int start = 0, length = 0;
  ASSERT_TRUE(doc->TryGetSerializedTextNodeSpan(t->NodeId, html, start, length));
  // The start counts from 1: "<p>" fills places 1 to 3. The length is that of the serialized form
  // a&lt;b, 6 characters rather than the 3 of the text.
  EXPECT_EQ(start, 4);
  EXPECT_EQ(length, 6);
  doc->SetNodeText(t, "a<b");
  // Setting the same text changes nothing, so the flag is set by hand to have the span measured in
  // a rebuilt text.
  t->SyntaxModified = true;
  ASSERT_TRUE(doc->TryGetSerializedTextNodeSpan(t->NodeId, html, start, length));
  EXPECT_EQ(html.mid(start - 1, length), "a&lt;b");
  // An element has no text span; the failed call also clears the results of the earlier one.
  EXPECT_FALSE(doc->TryGetSerializedTextNodeSpan(FirstElement(doc->Root(), "p")->NodeId, html, start, length));
  EXPECT_TRUE(html.isEmpty());
  EXPECT_EQ(start, 0);
}

TEST(HtmlSerializer, RangeFragments)
{
  auto doc = THtmlDomDocument::Parse("<p>one <b>bold</b> two</p><p>three</p><p></p><p>four</p>");
  THtmlNode *bold = TextNode(doc->Root(), "bold");
  QString fragment;
  ASSERT_TRUE(doc->SerializeEditorRangeFragmentById(bold->NodeId, 1, bold->NodeId, 3, fragment, false));
  // The end offset is exclusive: 1 to 3 of "bold" is "ol". The inline element around the text is
  // kept, but a range within one paragraph does not bring the paragraph along.
  EXPECT_EQ(fragment, "<b>ol</b>");
  ASSERT_TRUE(doc->SerializeEditorRangeFragmentById(bold->NodeId, 1, bold->NodeId, 3, fragment, true));
  EXPECT_EQ(fragment, "<b>ol</b>");

  THtmlNode *two = TextNode(doc->Root(), " two");
  THtmlNode *three = TextNode(doc->Root(), "three");
  ASSERT_TRUE(doc->SerializeEditorRangeFragmentById(two->NodeId, 2, three->NodeId, 2, fragment, false));
  // Once the range crosses paragraphs, each part is wrapped in its own p: " two" from 2 is "wo",
  // and "three" up to 2 is "th".
  EXPECT_EQ(fragment, "<p>wo</p><p>th</p>");

  // An empty paragraph strictly inside the selection survives; text outside does not.
  THtmlNode *four = TextNode(doc->Root(), "four");
  // Offset 5 is the end of "three", so that paragraph contributes nothing, not even an empty p.
  ASSERT_TRUE(doc->SerializeEditorRangeFragmentById(three->NodeId, 5, four->NodeId, 2, fragment, false));
  EXPECT_EQ(fragment, "<p></p><p>fo</p>");

  THtmlNode *one = TextNode(doc->Root(), "one ");
  ASSERT_TRUE(doc->SerializeEditorRangeFragmentById(one->NodeId, 0, one->NodeId, 3, fragment, false));
  EXPECT_EQ(fragment, "one");
  // An empty range, a range whose end comes before its start and an unknown id all fail, and the
  // fragment does not keep its earlier "one".
  EXPECT_FALSE(doc->SerializeEditorRangeFragmentById(one->NodeId, 2, one->NodeId, 2, fragment, false));
  EXPECT_FALSE(doc->SerializeEditorRangeFragmentById(three->NodeId, 1, one->NodeId, 1, fragment, false));
  EXPECT_FALSE(doc->SerializeEditorRangeFragmentById(one->NodeId, 0, 999999, 0, fragment, false));
  EXPECT_TRUE(fragment.isEmpty());
}
