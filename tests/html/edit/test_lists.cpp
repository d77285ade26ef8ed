// List editing: kinds, toggling on and off (with splits), styles and start numbers.
#include "edit_test_util.h"

#include "html/dom/kivHtml.EditorLists.h"

using namespace kivHtml;
using namespace kivHtmlEditTest;

namespace {

// Each test parses a small HTML string, picks nodes by their text, runs a list edit and compares
// the serialised document exactly. Toggle and Kind turn two texts into node ids and pass offset 0
// at both ends, so even a caret in front of an item's text selects that whole item. They look the
// ids up again on each call, while the style and start tests call the ById methods directly with
// their own offsets. Refusals are checked with a TSnapshot taken after parsing and before the
// call, which must still match afterwards.
bool Toggle(THtmlDomDocument &ADoc, const QString &AFrom, const QString &ATo, THtmlEditorListKind AKind)
{
  const uint64_t s = TextId(ADoc, AFrom), e = TextId(ADoc, ATo);
  return ADoc.ToggleListById(s, 0, e, 0, AKind);
}

// Folds a refused query into the return value. 99 is kept apart from helkNone and helkMixed, which
// are real answers, so a test can tell "no list here" from "cannot say".
THtmlEditorListKind Kind(THtmlDomDocument &ADoc, const QString &AFrom, const QString &ATo)
{
  THtmlEditorListKind k = helkMixed;
  const uint64_t s = TextId(ADoc, AFrom), e = TextId(ADoc, ATo);
  if (!ADoc.QueryListKindById(s, 0, e, 0, k))
    return THtmlEditorListKind(99);
  return k;
}

} // namespace

TEST(HtmlEditLists, StyleKeywordsAndLookupOrder)
{
  THtmlEditorListStyle s = helsMixed;
  // Keywords are trimmed and compared without regard to case, and the latin names give the same
  // values as the alpha ones.
  EXPECT_TRUE(TryParseListStyleKeyword(u" Lower-Latin ", s));
  EXPECT_EQ(s, helsLowerAlpha);
  EXPECT_TRUE(TryParseListStyleKeyword(u"UPPER-LATIN", s));
  EXPECT_EQ(s, helsUpperAlpha);
  EXPECT_FALSE(TryParseListStyleKeyword(u"hebrew", s));
  // The order these rows pin down: the item's style, then its type, then the list's style, then
  // its type. A value that is not understood is passed over, so hebrew on the item leaves the
  // list's circle in force. For an ol the case of the type letter matters (A against a), while
  // SQUARE on a ul matches in capitals. A type of the other list kind, such as disc on an ol,
  // counts for nothing.
  const struct {
    const char *Html;
    THtmlEditorListStyle Style;
  } cases[] = {
      {"<ol type=\"A\"><li>x</li></ol>", helsUpperAlpha},
      {"<ol type=\"a\"><li>x</li></ol>", helsLowerAlpha},
      {"<ol type=\"Iv\"><li>x</li></ol>", helsUpperRoman},
      {"<ol type=\"disc\"><li>x</li></ol>", helsAutomatic},
      {"<ul type=\"SQUARE\"><li>x</li></ul>", helsSquare},
      {"<ul type=\"1\"><li>x</li></ul>", helsAutomatic},
      {"<ul style=\"list-style-type:circle\"><li style=\"list-style-type:square\">x</li></ul>", helsSquare},
      {"<ul style=\"list-style-type:circle\"><li style=\"list-style-type:hebrew\">x</li></ul>", helsCircle},
      {"<ol type=\"i\"><li type=\"1\">x</li></ol>", helsDecimal},
      {"<ol style=\"list-style-type: Upper-Roman\" type=\"a\"><li>x</li></ol>", helsUpperRoman},
      {"<ol><li>x</li></ol>", helsAutomatic},
  };
  for (const auto &c : cases) {
    auto d = Doc(c.Html);
    // Starts at a value no row expects, so a query that returns True without writing its result
    // still fails.
    THtmlEditorListStyle got = helsMixed;
    EXPECT_TRUE(d->QueryListStyleById(TextId(*d, "x"), 0, TextId(*d, "x"), 1, got)) << c.Html;
    EXPECT_EQ(got, c.Style) << c.Html;
  }
}

TEST(HtmlEditLists, QueryKind)
{
  auto d = Doc("<p>a</p><ul><li>b</li></ul><ol><li>c</li><li>d</li></ol><span>loose</span>");
  EXPECT_EQ(Kind(*d, "a", "a"), helkNone);
  EXPECT_EQ(Kind(*d, "b", "b"), helkBullet);
  EXPECT_EQ(Kind(*d, "c", "d"), helkNumbered);
  // The ends are given in reverse document order. The range still runs from b to d and meets both
  // a ul and an ol.
  EXPECT_EQ(Kind(*d, "d", "b"), helkMixed);
  EXPECT_EQ(Kind(*d, "d", "loose"), THtmlEditorListKind(99));  // a text outside any block
  auto nested = Doc("<div>a<p>b</p></div>");
  EXPECT_EQ(Kind(*nested, "a", "b"), THtmlEditorListKind(99));  // one block holds the other
  // Line breaks between paragraphs inside a wrapper name no block.
  auto wrapped = Doc("<div>\n<p>a</p>\n<p>b</p>\n</div>");
  // Were the line breaks counted as text of the div, the div would hold both paragraphs and the
  // query would be refused like the nested case above.
  EXPECT_EQ(Kind(*wrapped, "a", "b"), helkNone);
  // The line break between the paragraphs moves into the ol with them, while the outer two stay in
  // the div.
  ASSERT_TRUE(Toggle(*wrapped, "a", "b", helkNumbered));
  EXPECT_EQ(wrapped->ToHtml(), "<div>\n<ol><li data-kiv-editor-list-source-tag=\"p\">a</li>\n"
                               "<li data-kiv-editor-list-source-tag=\"p\">b</li></ol>\n</div>");
}

TEST(HtmlEditLists, ParagraphsAcrossACommentBecomeOneListAndBack)
{
  const QString html = "<p>one</p><!-- c -->\n<p>two</p>";
  auto d = Doc(html);
  // Whatever stands between the two paragraphs has to move into the ul, or the items could not
  // share one list. The source-tag attribute keeps the name of the replaced element for the way
  // back.
  ASSERT_TRUE(Toggle(*d, "one", "two", helkBullet));
  EXPECT_EQ(d->ToHtml(), "<ul><li data-kiv-editor-list-source-tag=\"p\">one</li><!-- c -->\n"
                         "<li data-kiv-editor-list-source-tag=\"p\">two</li></ul>");
  ExpectIdsSound(*d);
  EXPECT_EQ(Kind(*d, "one", "two"), helkBullet);
  // Toggling the kind that is already set takes the list off. The recorded p is used up and its
  // attribute goes too, otherwise the HTML would not match the input.
  ASSERT_TRUE(Toggle(*d, "one", "two", helkBullet));
  EXPECT_EQ(d->ToHtml(), html);
  ExpectIdsSound(*d);
}

TEST(HtmlEditLists, RoundTripsRestoreTheExactHtml)
{
  const struct {
    const char *Html;
    const char *From, *To;
    THtmlEditorListKind Kind;
  } cases[] = {
      {"<p class=\"k\">para</p>", "para", "para", helkBullet},
      {"<h2 id=\"h\">head</h2>", "head", "head", helkNumbered},
      {"<div><div style=\"color:red\">inner</div></div>", "inner", "inner", helkBullet},
      {"<table><tbody><tr><td>cell <b>bold</b></td></tr></tbody></table>", "cell ", "bold", helkNumbered},
      {"<p>a</p>\n<h3>b</h3>\n<pre>c</pre>", "a", "c", helkNumbered},
  };
  for (const auto &c : cases) {
    auto d = Doc(c.Html);
    ASSERT_TRUE(Toggle(*d, c.From, c.To, c.Kind)) << c.Html;
    // Without this check a toggle that did nothing but return True would pass, since the last
    // comparison only asks for the original HTML.
    EXPECT_NE(d->ToHtml(), c.Html);
    EXPECT_EQ(Kind(*d, c.From, c.To), c.Kind) << c.Html << " -> " << d->ToHtml().toStdString();
    ASSERT_TRUE(Toggle(*d, c.From, c.To, c.Kind)) << d->ToHtml().toStdString();
    EXPECT_EQ(d->ToHtml(), c.Html);
    ExpectIdsSound(*d);
  }
}

TEST(HtmlEditLists, CellGetsOneListWithOneItem)
{
  auto d = Doc("<table><tr><td>a<i>b</i></td></tr></table>");
  // Both texts belong to the same block, the td, so they share one item. The cell itself has to
  // stay in its row, so the list goes inside it instead of replacing it. The tbody comes from
  // parsing.
  ASSERT_TRUE(Toggle(*d, "a", "b", helkBullet));
  EXPECT_EQ(d->ToHtml(), "<table><tbody><tr><td><ul><li data-kiv-editor-list-source-tag=\"td\">a<i>b</i></li></ul>"
                         "</td></tr></tbody></table>");
}

TEST(HtmlEditLists, SplitsIntoHeadMiddleAndTail)
{
  {
    auto d = Doc("<ul class=\"u\"><li>a</li><li>b</li><li>c</li></ul>");
    // Asking for the other kind converts only the selected item. The new ol and the tail ul each
    // take a copy of the list's attributes, here the class.
    ASSERT_TRUE(Toggle(*d, "b", "b", helkNumbered));
    EXPECT_EQ(d->ToHtml(), "<ul class=\"u\"><li>a</li></ul><ol class=\"u\"><li>b</li></ol><ul class=\"u\"><li>c</li></ul>");
    ExpectIdsSound(*d);
  }
  {  // removing the middle item of an ol with start 5
    auto d = Doc("<ol start=\"5\"><li>a</li> <li>b</li> <li>c</li></ol>");
    // The tail is a copy of the ol and so also says start 5, which would number c as 5. Counting
    // a=5, b=6, c=7, the item gets value 7 and keeps the number it had.
    ASSERT_TRUE(Toggle(*d, "b", "b", helkNumbered));
    EXPECT_EQ(d->ToHtml(), "<ol start=\"5\"><li>a</li> </ol><p>b</p><ol start=\"5\"> <li value=\"7\">c</li></ol>");
    int32_t start = 0;
    bool ex = false, rev = true;
    // The query reads the list's own start attribute; the value 7 on the item does not change the
    // answer.
    ASSERT_TRUE(d->QueryOrderedListStartById(TextId(*d, "c"), 0, TextId(*d, "c"), 0, start, ex, rev));
    EXPECT_EQ(start, 5);
    // Back into a list: a new ol of its own (adjacent lists are never merged).
    ASSERT_TRUE(Toggle(*d, "b", "b", helkNumbered));
    EXPECT_EQ(d->ToHtml(), "<ol start=\"5\"><li>a</li> </ol><ol><li data-kiv-editor-list-source-tag=\"p\">b</li></ol>"
                           "<ol start=\"5\"> <li value=\"7\">c</li></ol>");
  }
  {  // the first item leaves: no head, the list goes and the tail is a copy
    auto d = Doc("<ol reversed><li>a</li><li>b</li><li>c</li></ol>");
    // A reversed list of three counts 3, 2, 1, so b was number 2. Without the value the shorter
    // list would still start at 2, but the number is written out; c simply follows as 1.
    ASSERT_TRUE(Toggle(*d, "a", "a", helkNumbered));
    EXPECT_EQ(d->ToHtml(), "<p>a</p><ol reversed><li value=\"2\">b</li><li>c</li></ol>");
  }
  {  // last item leaves: head stays, no tail list
    auto d = Doc("<ul><li>a</li><li>b</li>\n</ul>");
    // The line break behind the last item leaves the list as well and ends up after the new
    // paragraph.
    ASSERT_TRUE(Toggle(*d, "b", "b", helkBullet));
    EXPECT_EQ(d->ToHtml(), "<ul><li>a</li></ul><p>b</p>\n");
  }
}

// Found by kiv_fuzz_html_edit: a whole list leaving at once was marked after it was freed.
TEST(HtmlEditLists, WholeListLeavesAtOnce)
{
  auto d = Doc("<ol start=\"5\"><li>a</li></ol><p>b</p>");
  // The only item is selected, so there is neither a head nor a tail and no ol may remain, nor its
  // start number.
  ASSERT_TRUE(Toggle(*d, "a", "a", helkNumbered));
  EXPECT_EQ(d->ToHtml(), "<p>a</p><p>b</p>");
  ExpectIdsSound(*d);
}

TEST(HtmlEditLists, ItemsBecomeTheRightParagraphs)
{
  auto d = Doc("<ul><li data-kiv-editor-list-source-tag=\" H2 \">a</li><li><div>b</div></li><li>c<b>d</b></li>"
               "<li data-kiv-editor-list-source-tag=\"span\">e</li></ul>");
  // How each tag is chosen: " H2 " is trimmed and lower-cased to h2; b has no recorded tag but
  // holds a block, which a p cannot, so it becomes a div; c holds only inline content and becomes
  // a p; span is not accepted as a source tag, so e falls back to p.
  ASSERT_TRUE(Toggle(*d, "a", "e", helkBullet));
  EXPECT_EQ(d->ToHtml(), "<h2>a</h2><div><div>b</div></div><p>c<b>d</b></p><p>e</p>");
}

TEST(HtmlEditLists, RefusalsChangeNothing)
{
  // helkNone and helkMixed are answers of the query, not kinds a list can be given, and 7 is no
  // enumerator at all.
  const struct {
    const char *Html;
    const char *From, *To;
    THtmlEditorListKind Kind;
  } cases[] = {
      {"<ul><li>a</li><li>b</li><li>c</li></ul>", "a", "c", helkNone},
      {"<ul><li>a</li><li>b</li><li>c</li></ul>", "a", "c", helkMixed},
      {"<ul><li>a</li><li>b</li><li>c</li></ul><p>x</p>", "x", "x", THtmlEditorListKind(7)},
      {"<div><li>a</li></div>", "a", "a", helkBullet},             // li outside a list
      {"<ul><p>a</p></ul>", "a", "a", helkBullet},                 // block directly in a list
      {"<span>a</span>", "a", "a", helkBullet},                    // no block
      {"<div>a<p>b</p></div>", "a", "b", helkBullet},              // nested blocks
      {"<p>a<span><li>b</li></span></p>", "a", "a", helkBullet},  // an item astray inside the block
  };
  for (const auto &c : cases) {
    auto d = Doc(c.Html);
    TSnapshot snap(*d);
    EXPECT_FALSE(Toggle(*d, c.From, c.To, c.Kind)) << c.Html;
    EXPECT_TRUE(snap.Unchanged()) << c.Html;
  }
  // The first and third items selected, the second not (its text lies in a nested list's item).
  auto d = Doc("<ul><li>a</li><li><ol><li>n</li></ol></li><li>c</li></ul>");
  TSnapshot snap(*d);
  EXPECT_FALSE(d->ToggleListById(TextId(*d, "a"), 0, TextId(*d, "c"), 1, helkNumbered));
  EXPECT_TRUE(snap.Unchanged());
}

TEST(HtmlEditLists, SetStyleConvertsAndWritesEveryItem)
{
  auto d = Doc("<ul><li>a</li><li style=\"color:red; List-Style-Type : disc\">b</li></ul>");
  const uint64_t a = TextId(*d, "a"), b = TextId(*d, "b");
  // A roman style needs a numbered list, so the ul is converted first. In b the existing
  // declaration is found despite its capitals and only its value is replaced; the name, the blank
  // before the colon and the colour stay as written. The ids of a and b remain valid through the
  // conversion.
  ASSERT_TRUE(d->SetListStyleById(a, 0, b, 1, helsUpperRoman));
  EXPECT_EQ(d->ToHtml(), "<ol><li style=\"list-style-type:upper-roman\">a</li>"
                         "<li style=\"color:red; List-Style-Type :upper-roman\">b</li></ol>");
  THtmlEditorListStyle s = helsAutomatic;
  ASSERT_TRUE(d->QueryListStyleById(a, 0, b, 1, s));
  EXPECT_EQ(s, helsUpperRoman);
  TSnapshot snap(*d);
  EXPECT_FALSE(d->SetListStyleById(a, 0, b, 1, helsUpperRoman));  // nothing to change
  EXPECT_FALSE(d->SetListStyleById(a, 0, b, 1, helsMixed));
  EXPECT_TRUE(snap.Unchanged());

  // Automatic removes the property and the items' type, never the list's.
  auto t = Doc("<ol type=\"A\"><li type=\"i\" style=\"list-style-type:square\">x</li><li>y</li></ol>");
  const uint64_t rev = t->Revision();
  // Two attributes leave the first item, yet the revision moves by one for the whole call. With
  // the items bare, the list's type A decides the style again.
  ASSERT_TRUE(t->SetListStyleById(TextId(*t, "x"), 0, TextId(*t, "y"), 1, helsAutomatic));
  EXPECT_EQ(t->ToHtml(), "<ol type=\"A\"><li>x</li><li>y</li></ol>");
  EXPECT_EQ(t->Revision(), rev + 1);
  ASSERT_TRUE(t->QueryListStyleById(TextId(*t, "x"), 0, TextId(*t, "y"), 1, s));
  EXPECT_EQ(s, helsUpperAlpha);

  // Only the toggle changed something: still True, counted through the revision.
  auto p = Doc("<p>q</p>");
  // A disc needs a bullet list, so the paragraph becomes an item before the style is written on
  // it.
  ASSERT_TRUE(p->SetListStyleById(TextId(*p, "q"), 0, TextId(*p, "q"), 1, helsDisc));
  EXPECT_EQ(p->ToHtml(), "<ul><li data-kiv-editor-list-source-tag=\"p\" style=\"list-style-type:disc\">q</li></ul>");
  auto none = Doc("<p>q</p>");
  TSnapshot snapNone(*none);
  EXPECT_FALSE(none->SetListStyleById(TextId(*none, "q"), 0, TextId(*none, "q"), 1, helsNone));  // no list to style
  EXPECT_TRUE(snapNone.Unchanged());

  // Mixed styles and a non-item make the query answer accordingly.
  auto m = Doc("<ul><li style=\"list-style-type:square\">a</li><li>b</li></ul><p>c</p>");
  ASSERT_TRUE(m->QueryListStyleById(TextId(*m, "a"), 0, TextId(*m, "b"), 1, s));
  EXPECT_EQ(s, helsMixed);
  EXPECT_TRUE(m->QueryListStyleById(TextId(*m, "a"), 0, TextId(*m, "c"), 1, s));  // mixed ends the scan
  auto n = Doc("<ul><li>a</li></ul><p>c</p>");
  // The first item is read before the scan meets the paragraph, so the out parameter is
  // overwritten even though the call fails. Callers must test the return value before using it.
  EXPECT_FALSE(n->QueryListStyleById(TextId(*n, "a"), 0, TextId(*n, "c"), 1, s));
  EXPECT_EQ(s, helsAutomatic);  // still the first item's style
  EXPECT_FALSE(m->QueryListStyleById(TextId(*m, "c"), 0, TextId(*m, "c"), 1, s));
}

TEST(HtmlEditLists, OrderedListStart)
{
  auto d = Doc("<ol reversed start=\" x \"><li>a</li><li>b</li><li>c</li></ol><ol><li>z</li></ol>");
  const uint64_t a = TextId(*d, "a"), c = TextId(*d, "c");
  int32_t start = 0;
  bool ex = true, rev = false;
  // " x " is not a number, so the start counts as not explicit and is derived: a reversed list of
  // three items begins at 3. Both flags are preset to the opposite of what is expected.
  ASSERT_TRUE(d->QueryOrderedListStartById(a, 0, c, 1, start, ex, rev));
  EXPECT_EQ(start, 3);
  EXPECT_FALSE(ex);
  EXPECT_TRUE(rev);
  EXPECT_FALSE(d->QueryOrderedListStartById(a, 0, TextId(*d, "z"), 1, start, ex, rev));  // two lists
  TSnapshot snap(*d);
  // Start numbers are limited to a million; 1000001 is refused, while -1000000 is accepted below.
  EXPECT_FALSE(d->SetOrderedListStartById(a, 0, c, 1, 1000001));
  EXPECT_FALSE(d->SetOrderedListStartById(a, 0, TextId(*d, "z"), 1, 4));
  EXPECT_TRUE(snap.Unchanged());
  ASSERT_TRUE(d->SetOrderedListStartById(a, 0, c, 1, -1000000));
  EXPECT_EQ(d->ToHtml(), "<ol reversed start=\"-1000000\"><li>a</li><li>b</li><li>c</li></ol><ol><li>z</li></ol>");
  TSnapshot snap2(*d);
  EXPECT_FALSE(d->SetOrderedListStartById(a, 0, c, 1, -1000000));
  EXPECT_TRUE(snap2.Unchanged());
  // 1 is what a plain ol starts at anyway, but the attribute is missing here, so setting it is a
  // real change and is written out.
  ASSERT_TRUE(d->SetOrderedListStartById(TextId(*d, "z"), 0, TextId(*d, "z"), 0, 1));
  EXPECT_EQ(Element(*d, "ol", 1)->Attributes.Value(u"start"), "1");
}
