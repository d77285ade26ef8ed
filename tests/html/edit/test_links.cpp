// Links over a caret or a selection: reading, permission, setting and removing.
#include "edit_test_util.h"

#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorLinks.h"

using namespace kivHtml;
using namespace kivHtmlEditTest;

namespace {

// Sets, changes, reads and removes links over a range given by two text nodes and offsets, where
// equal ends mean a caret. Changes split text nodes or add and remove link elements, so each call
// returns the range to use next, which this struct collects. The ends may be given in reverse
// order. Later steps work with the returned nodes or look the text up again, because earlier nodes
// may have been split.
struct TLinkOut {
  THtmlNode *S = nullptr, *E = nullptr;
  int So = -1, Eo = -1;
};

// Without the last two arguments no title is set, and a link that is updated this way loses the
// title it had.
bool SetLink(THtmlDomDocument &ADoc, uint64_t AS, int ASo, uint64_t AE, int AEo, const QString &AHref, TLinkOut &AOut,
             const QString &ATitle = QString(), bool AUseTitle = false)
{
  return ADoc.SetLinkById(AS, ASo, AE, AEo, AHref, ATitle, AUseTitle, AOut.S, AOut.So, AOut.E, AOut.Eo);
}

} // namespace

TEST(HtmlEditLinks, QueryAndPermission)
{
  auto d = Doc("<p>plain <a href=\" http://a/ \" title=\"T\">one</a><a href=\"http://a/\" title=\"T\">two</a>"
               "<a href=\"http://a/\">three</a><a>bare</a><a href=\"http://b/\" title=\"T\">four</a></p>");
  QString href, title;
  bool explicitTitle = true;
  // The links "one" and "two" agree in target and title, "three" lacks the title, "bare" has no
  // target and "four" points elsewhere.
  const uint64_t one = TextId(*d, "one"), two = TextId(*d, "two"), three = TextId(*d, "three"),
                 bare = TextId(*d, "bare"), plain = TextId(*d, "plain "), four = TextId(*d, "four");
  ASSERT_TRUE(d->QueryLinkById(one, 1, one, 1, href, title, explicitTitle));
  EXPECT_EQ(href, "http://a/");
  EXPECT_EQ(title, "T");
  EXPECT_TRUE(explicitTitle);
  EXPECT_TRUE(d->QueryLinkById(two, 2, one, 1, href, title, explicitTitle));  // reversed ends agree
  EXPECT_FALSE(d->QueryLinkById(one, 0, three, 2, href, title, explicitTitle));  // title on one only
  EXPECT_FALSE(d->QueryLinkById(two, 0, four, 2, href, title, explicitTitle)) << "other target";
  EXPECT_FALSE(d->QueryLinkById(bare, 1, bare, 1, href, title, explicitTitle));
  // href was filled by the first query and must come back empty after a failed one.
  EXPECT_TRUE(href.isEmpty());
  // Offset 6 is the end of "plain " and 0 the start of "one", so the range covers no character.
  EXPECT_FALSE(d->QueryLinkById(plain, 6, one, 0, href, title, explicitTitle));  // no counted segment
  EXPECT_FALSE(d->QueryLinkById(ElementId(*d, "p"), 0, one, 1, href, title, explicitTitle));  // no text node

  // A caret in a link without target is allowed, while the range over the same text below is
  // refused.
  EXPECT_TRUE(d->CanSetLinkById(bare, 1, bare, 1));
  EXPECT_TRUE(d->CanSetLinkById(plain, 0, plain, 3));
  EXPECT_TRUE(d->CanSetLinkById(one, 0, two, 3));
  EXPECT_FALSE(d->CanSetLinkById(plain, 0, one, 2)) << "plain and linked";
  EXPECT_FALSE(d->CanSetLinkById(bare, 0, bare, 2)) << "first link without target";
  EXPECT_FALSE(d->CanSetLinkById(plain, 6, one, 0)) << "no counted segment";
}

TEST(HtmlEditLinks, NewLinkAtCaretShowsItsAddress)
{
  auto d = Doc("<p>ab<a>cd</a></p>");
  TLinkOut o;
  TSnapshot snap(*d);
  // Three refusals: a script address, an address with a blank inside, and an offset of 3 in a text
  // of two characters.
  EXPECT_FALSE(SetLink(*d, TextId(*d, "ab"), 1, TextId(*d, "ab"), 1, "javascript:alert(1)", o));
  EXPECT_FALSE(SetLink(*d, TextId(*d, "ab"), 1, TextId(*d, "ab"), 1, "http://a/b c", o));
  EXPECT_FALSE(SetLink(*d, TextId(*d, "ab"), 3, TextId(*d, "ab"), 3, "http://a/", o));
  EXPECT_TRUE(snap.Unchanged());
  ASSERT_TRUE(SetLink(*d, TextId(*d, "ab"), 1, TextId(*d, "ab"), 1, "  http://x/  ", o, "T", true));
  EXPECT_EQ(d->ToHtml(), "<p>a<a href=\"http://x/\" title=\"T\">http://x/</a>b<a>cd</a></p>");
  // Both ends collapse to a caret behind the inserted address, whose nine characters give offset
  // 9.
  EXPECT_EQ(o.S, o.E);
  EXPECT_EQ(o.S->Text, "http://x/");
  EXPECT_EQ(o.So, 9);
  EXPECT_EQ(o.Eo, 9);
  // Inside a link without target: a new link at the caret.
  ASSERT_TRUE(SetLink(*d, TextId(*d, "cd"), 2, TextId(*d, "cd"), 2, "mailto:a@b", o));
  EXPECT_EQ(d->ToHtml(), "<p>a<a href=\"http://x/\" title=\"T\">http://x/</a>b<a>cd<a href=\"mailto:a@b\">mailto:a@b</a></a></p>");
  ExpectIdsSound(*d);
}

TEST(HtmlEditLinks, NewLinkInAPlaceholder)
{
  auto d = Doc("<p>" + PH + "</p>");
  TLinkOut o;
  // The address takes the place of the placeholder, so no no-break space is left beside the link.
  ASSERT_TRUE(SetLink(*d, TextId(*d, "\u00a0"), 0, TextId(*d, "\u00a0"), 0, "tel:123", o));
  EXPECT_EQ(d->ToHtml(), "<p><a href=\"tel:123\">tel:123</a></p>");
}

TEST(HtmlEditLinks, SelectionGetsOneLinkPerTextNode)
{
  auto d = Doc("<p>abc<b>de</b>f</p><p>ghij</p>");
  TLinkOut o;
  // Both text nodes are split at the selection's ends. The link is placed inside the b element,
  // not around it, so the existing nesting stays intact.
  ASSERT_TRUE(SetLink(*d, TextId(*d, "abc"), 1, TextId(*d, "de"), 1, "http://x/", o));
  EXPECT_EQ(d->ToHtml(), "<p>a<a href=\"http://x/\">bc</a><b><a href=\"http://x/\">d</a>e</b>f</p><p>ghij</p>");
  EXPECT_EQ(o.S->Text, "bc");
  // Offsets count within the new nodes: the selection starts at 0 of "bc" and ends at 1 of "d".
  EXPECT_EQ(o.So, 0);
  EXPECT_EQ(o.E->Text, "d");
  EXPECT_EQ(o.Eo, 1);
  ExpectIdsSound(*d);
}

TEST(HtmlEditLinks, UpdateInPlaceAndRemove)
{
  auto d = Doc("<p>x<a href=\"http://a/\" title=\"old\">link text</a>y</p>");
  const uint64_t t = TextId(*d, "link text");
  TLinkOut o;
  TSnapshot snap(*d);
  EXPECT_FALSE(SetLink(*d, t, 1, t, 4, "http://a/", o, "old", true));  // nothing to change
  EXPECT_TRUE(snap.Unchanged());
  // The ends are reversed and cover only part of the text, yet the whole link is changed and its
  // title dropped. The range comes back in document order, 1 to 4.
  ASSERT_TRUE(SetLink(*d, t, 4, t, 1, "http://b/", o));
  EXPECT_EQ(d->ToHtml(), "<p>x<a href=\"http://b/\">link text</a>y</p>");
  EXPECT_EQ(o.S, TextNode(*d, "link text"));
  EXPECT_EQ(o.So, 1);
  EXPECT_EQ(o.Eo, 4);

  THtmlNode *s = nullptr, *e = nullptr;
  int so = -1, eo = -1;
  TSnapshot snap2(*d);
  // The text "x" lies outside the link, so there is nothing to remove.
  EXPECT_FALSE(d->RemoveLinkById(TextId(*d, "x"), 0, TextId(*d, "x"), 1, s, so, e, eo));
  EXPECT_TRUE(snap2.Unchanged());
  // A caret is enough to remove the whole link. The id from the start of the test still works,
  // because the text node moves out of the link without being replaced.
  ASSERT_TRUE(d->RemoveLinkById(t, 3, t, 3, s, so, e, eo));
  EXPECT_EQ(d->ToHtml(), "<p>x" "link text" "y</p>");
  EXPECT_EQ(s, TextNode(*d, "link text"));
  EXPECT_EQ(so, 3);
  EXPECT_EQ(e, s);
  ExpectIdsSound(*d);
}

TEST(HtmlEditLinks, UpdateElement)
{
  auto d = Doc("<a href=\"h\" title=\"\">x</a>");
  THtmlNode *a = Element(*d, "a");
  // The result tells whether the element changed. An existing empty title equals the requested
  // one, so nothing is written.
  EXPECT_FALSE(UpdateLinkElement(a, "h", true, ""));  // an empty title entry holds exactly ""
  // With the title switched off the attribute is deleted and the text passed along plays no part.
  EXPECT_TRUE(UpdateLinkElement(a, "h", false, "ignored"));
  EXPECT_LT(a->Attributes.IndexOfName(u"title"), 0);
  EXPECT_TRUE(a->SyntaxModified);
  EXPECT_TRUE(UpdateLinkElement(a, "h2", true, "t"));
  EXPECT_EQ(a->Attributes.Value(u"href"), "h2");
  EXPECT_EQ(a->Attributes.Value(u"title"), "t");
}

TEST(HtmlEditLinks, EditingScriptOverTwoParagraphs)
{
  auto d = Doc("<p>first para</p><p>second para</p>");
  TLinkOut o;
  // Offset 6 lies just behind "first " and 3 just behind "sec", so each paragraph gets its own
  // link.
  ASSERT_TRUE(SetLink(*d, TextId(*d, "first para"), 6, TextId(*d, "second para"), 3, "https://example.org/a", o));
  EXPECT_EQ(d->ToHtml(), "<p>first <a href=\"https://example.org/a\">para</a></p>"
                         "<p><a href=\"https://example.org/a\">sec</a>ond para</p>");
  EXPECT_EQ(o.S->Text, "para");
  EXPECT_EQ(o.So, 0);
  EXPECT_EQ(o.E->Text, "sec");
  EXPECT_EQ(o.Eo, 3);
  // The returned nodes serve as the next range, their ids being passed by value before the call
  // overwrites o. The address is the same and only the title is new, so both links are updated in
  // place instead of being nested.
  ASSERT_TRUE(SetLink(*d, o.S->NodeId, 0, o.E->NodeId, 3, "https://example.org/a", o, "A title", true));
  EXPECT_EQ(d->ToHtml(), "<p>first <a href=\"https://example.org/a\" title=\"A title\">para</a></p>"
                         "<p><a href=\"https://example.org/a\" title=\"A title\">sec</a>ond para</p>");
  THtmlNode *s = nullptr, *e = nullptr;
  int so, eo;
  // The range covers only parts of "para" and "sec", but both links are removed entirely.
  ASSERT_TRUE(d->RemoveLinkById(TextId(*d, "para"), 2, TextId(*d, "sec"), 1, s, so, e, eo));
  EXPECT_EQ(d->ToHtml(), "<p>first para</p><p>second para</p>");
  ExpectIdsSound(*d);
}
