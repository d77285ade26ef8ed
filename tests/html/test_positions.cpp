/*
 * Checks how editor positions, given as a node id and an offset, resolve onto places a caret can
 * stand, how text between two positions is replaced, and which URLs links and images accept. Each
 * document test parses its own small HTML, so node ids and offsets follow from the markup string
 * beside it. Nth fetches nodes by tag and Resolve turns one position into its normalized form.
 */
#include <gtest/gtest.h>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html_test_util.h"

using namespace kivHtml;

namespace {

THtmlNode *Nth(THtmlNode *ARoot, const QString &ATag, int AIndex = 0)
{
  THtmlNode *found = nullptr;
  int seen = 0;
  ForEachNodePreorder(ARoot, [&](THtmlNode *n) {
    // The counter comes last in the condition, so it moves only on elements with the wanted tag:
    // for the second picture, the first match compares 0 with 1 and goes on, the second compares 1
    // with 1.
    if (!found && n->Kind == THtmlNodeKind::hnElement && n->TagName == ATag && seen++ == AIndex)
      found = n;
    return !found;
  });
  return found;
}

struct TResolved {
  bool Ok;
  uint64_t Id;
  int Offset;
};

// Passes one position as both ends of a range, so the two normalized ends must coincide. Starting
// both at zero lets these checks hold even when the call refuses and leaves its outputs alone.
TResolved Resolve(THtmlDomDocument &ADoc, uint64_t AId, int AOffset)
{
  uint64_t s = 0, e = 0;
  int so = 0, eo = 0;
  const bool ok = ADoc.NormalizeEditorRangeById(AId, AOffset, AId, AOffset, s, so, e, eo);
  EXPECT_EQ(s, e);
  EXPECT_EQ(so, eo);
  return {ok, s, so};
}

} // namespace

TEST(HtmlPositions, ResolveOntoLeaves)
{
  auto doc = THtmlDomDocument::Parse("<p>abc</p><p><span></span></p><p>next</p>"
                                     "<div><script>x</script><span contenteditable=FALSE>hidden</span></div>"
                                     "<br><picture><img src=a></picture><picture><source><img src=b></picture>");
  THtmlNode *p1 = Nth(doc->Root(), "p", 0);
  const uint64_t abc = p1->Children[0]->NodeId;
  TResolved r = Resolve(*doc, p1->NodeId, 0);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Id, abc);
  EXPECT_EQ(r.Offset, 0);
  // On an element the offset counts children. This p has one child, so 1 means after it and
  // becomes the end of "abc", offset 3, while 2 is out of range.
  r = Resolve(*doc, p1->NodeId, 1);
  EXPECT_EQ(r.Id, abc);
  EXPECT_EQ(r.Offset, 3);
  EXPECT_FALSE(Resolve(*doc, p1->NodeId, 2).Ok);
  EXPECT_FALSE(Resolve(*doc, abc, 4).Ok);
  EXPECT_FALSE(Resolve(*doc, abc, -1).Ok);

  // End of a p holding only an empty span: the next paragraph's text.
  THtmlNode *p2 = Nth(doc->Root(), "p", 1);
  r = Resolve(*doc, p2->NodeId, 1);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Id, Nth(doc->Root(), "p", 2)->Children[0]->NodeId);
  EXPECT_EQ(r.Offset, 0);

  // Script content and contenteditable=false are never entered: the div resolves past them.
  THtmlNode *div = Nth(doc->Root(), "div");
  r = Resolve(*doc, div->NodeId, 0);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Id, Nth(doc->Root(), "br")->NodeId);
  EXPECT_EQ(r.Offset, 0);

  // A br takes exactly two offsets, 0 before it and 1 behind it.
  const uint64_t br = Nth(doc->Root(), "br")->NodeId;
  r = Resolve(*doc, br, 1);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Id, br);
  EXPECT_EQ(r.Offset, 1);
  EXPECT_FALSE(Resolve(*doc, br, 2).Ok);

  THtmlNode *pic1 = Nth(doc->Root(), "picture", 0);
  THtmlNode *pic2 = Nth(doc->Root(), "picture", 1);
  // An img inside a picture is no caret place of its own. Its position moves to the picture, with
  // the img's child index as offset.
  EXPECT_FALSE(IsEditorAtomicNode(Nth(doc->Root(), "img", 0)));
  r = Resolve(*doc, Nth(doc->Root(), "img", 0)->NodeId, 0);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Id, pic1->NodeId);
  EXPECT_EQ(r.Offset, 0);
  // Here the source is child 0 and the img child 1, hence offset 1.
  r = Resolve(*doc, Nth(doc->Root(), "img", 1)->NodeId, 0);
  EXPECT_EQ(r.Id, pic2->NodeId);
  EXPECT_EQ(r.Offset, 1);
}

TEST(HtmlPositions, ReplaceTextRangeAcrossParagraphs)
{
  auto doc = THtmlDomDocument::Parse("<p>first</p><p>mid<img src=a>dle</p><p>last</p>");
  const auto texts = doc->EditableTextNodes();
  // The img splits "middle" into two text nodes, which makes four; the indexes 0 and 3 below
  // depend on it.
  ASSERT_EQ(texts.size(), 4);
  const uint64_t rev = doc->Revision();
  // Ends given in reverse order are swapped.
  ASSERT_TRUE(doc->ReplaceTextRangeById(texts[3]->NodeId, 2, texts[0]->NodeId, 3, "X"));
  // "fir" is kept before the start and "st" after the end, and the new text joins the start node.
  // The img goes, but the middle paragraph and its two emptied text nodes stay, and the paragraphs
  // are not merged.
  EXPECT_EQ(kivHtmlTest::Dump(doc->Root()), "p('firX'),p('',''),p('st')");
  EXPECT_GT(doc->Revision(), rev);
  EXPECT_EQ(doc->ToHtml(), "<p>firX</p><p></p><p>st</p>");

  auto same = THtmlDomDocument::Parse("<p>hello</p>");
  THtmlNode *t = same->EditableTextNodes()[0];
  // Replacing nothing with nothing reports false and must not mark the document as modified.
  EXPECT_FALSE(same->ReplaceTextRange(t, 1, t, 1, ""));
  EXPECT_FALSE(same->Modified());
  // Offsets 4 and 1 are swapped, so "ell" gives way to "EY" between "h" and "o".
  EXPECT_TRUE(same->ReplaceTextRange(t, 4, t, 1, "EY"));
  EXPECT_EQ(t->Text, "hEYo");
  // Offset 9 lies past the four characters of "hEYo", and a node outside this document is refused
  // too.
  EXPECT_FALSE(same->ReplaceTextRange(t, 0, t, 9, "x"));
  THtmlNode outside(THtmlNodeKind::hnText);
  EXPECT_FALSE(same->ReplaceTextRange(&outside, 0, t, 0, "x"));

  THtmlNode *s = t, *e = t;
  int so = 3, eo = 1;
  // Both ends are the same node, so only the offsets can show the swap.
  EXPECT_TRUE(same->OrderTextRange(s, so, eo, e));
  EXPECT_EQ(so, 1);
  EXPECT_EQ(eo, 3);
}

TEST(HtmlPositions, UrlChecks)
{
  // Links and images accept different schemes: mailto and tel only as links, cid, file and PNG
  // data only as images. A colon after "#" does not make a scheme, so a relative page passes both.
  struct {
    const char *Url;
    bool Link, Image;
  } cases[] = {
      {"mailto:a@b.de", true, false},
      {"javascript:alert(1)", false, false},
      {"page.html#a:b", true, true},
      {"  http://example.org/x  ", true, true},
      {"a b:c", false, false},
      {"", false, false},
      {":x", false, false},
      {"HTTPS://x", true, true},
      {"tel:123", true, false},
      {"cid:part1", false, true},
      {"file:///home/u/bild.png", false, true},
      {"data:image/PNG;base64,AAAA", false, true},
      {"data:image/svg+xml;base64,AAAA", false, false},
      {"data:text/html,<b>", false, false},
      {"vbscript:x", false, false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(IsAllowedLinkHref(QString::fromUtf8(c.Url)), c.Link) << c.Url;
    EXPECT_EQ(IsAllowedEditorImageSource(QString::fromUtf8(c.Url)), c.Image) << c.Url;
  }
  QString scheme;
  EXPECT_TRUE(ExtractUrlScheme("HTTP://x", scheme));
  EXPECT_EQ(scheme, "http");
  // True with an empty scheme means a relative URL, false means a malformed one. Reusing the
  // variable also shows that the earlier "http" is cleared.
  EXPECT_TRUE(ExtractUrlScheme("/a:b", scheme));
  EXPECT_EQ(scheme, "");
  EXPECT_FALSE(ExtractUrlScheme("a\tb:c", scheme));
}

TEST(HtmlPositions, CaretLeaves)
{
  auto doc = THtmlDomDocument::Parse("<div><!--c--><style>s</style><b></b><span>x</span><br>y<template>t</template></div>");
  THtmlNode *div = Nth(doc->Root(), "div");
  // The comment, style, empty b and template are passed over from either end, leaving "x" first
  // and "y" last.
  EXPECT_EQ(FirstCaretLeaf(div)->Text, "x");
  EXPECT_EQ(LastCaretLeaf(div)->Text, "y");
  // A subtree without a caret place gives null, as does a null node, so callers must check the
  // result.
  EXPECT_EQ(FirstCaretLeaf(Nth(doc->Root(), "b")), nullptr);
  EXPECT_EQ(FirstCaretLeaf(Nth(doc->Root(), "style")), nullptr);
  EXPECT_EQ(FirstCaretLeaf(nullptr), nullptr);
}
