// Section kinds and content shapes of mail-template blocks: the word tests of the section kind
// in their order, the tag-count probes and the markup probes.
#include <gtest/gtest.h>

#include <functional>

#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/layout/kivHtml.LayoutSections.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

using TSectionsDoc = kivLayoutTest::TStateDoc;

// Builds ACount linked images with no text between them, so a strip made from them holds nothing
// but icons. The number replaces both %1 markers, so links and files differ: ACount 3 gives
// i0.png, i1.png and i2.png. A count of 0 gives an empty string.
QString SectionsIcons(int ACount)
{
  QString out;
  for (int i = 0; i < ACount; ++i)
    out += QStringLiteral("<a href='https://example.org/%1'><img src='i%1.png' width='24'></a>").arg(i);
  return out;
}

} // namespace

// Table test for ClassifySectionKind. Each row marks the node to classify with id 'e', which may
// be a div, a link, a cell or a whole table, and names the one kind expected. Since the first
// matching test decides, a row for a later kind must avoid the words of the earlier ones, or it
// would stop short of the test it is meant for.
TEST(LayoutSections, SectionKindTestsInTheirOrder)
{
  struct TCase {
    const char *Html;
    THtmlLayoutSectionKind Kind;
  };
  // Several rows are pairs that differ in one detail, and both halves are needed to pin the rule.
  // The card-wrapper table is a card with an 8px border radius and nothing without it; the
  // templateTable is a hero at 600px and nothing at 599px. Keep the pairs together when a
  // threshold or a key word changes.
  const TCase cases[] = {
      {"<table><tr><td id='e' class='footer-links'>Impressum</td></tr></table>", THtmlLayoutSectionKind::mlsFooter},
      // The footer words come first: a speaker and a registration in the same text do not count.
      {"<div id='e'>Our speaker says: register now and follow us on Twitter</div>", THtmlLayoutSectionKind::mlsFooter},
      {"<div id='e' class='team-grid'>Halvor und Orla</div>", THtmlLayoutSectionKind::mlsSpeaker},
      {"<div id='e'>Meet Orla Vesting</div>", THtmlLayoutSectionKind::mlsSpeaker},
      {"<div id='e' class='button'>Register now</div>", THtmlLayoutSectionKind::mlsCta},
      {"<a id='e' href='https://example.org/r'>Register now</a>", THtmlLayoutSectionKind::mlsCta},
      // A registration text without link or button key goes on to the later tests.
      {"<div id='e'>Register now</div>", THtmlLayoutSectionKind::mlsNone},
      {"<div id='e' style='background-image:url(hero.jpg)'>Register now</div>", THtmlLayoutSectionKind::mlsHero},
      {"<div id='e' class='hs-image-widget'>Bild</div>", THtmlLayoutSectionKind::mlsHero},
      {"<div id='e' data-widget-type='linked_image'>Bild</div>", THtmlLayoutSectionKind::mlsHero},
      {"<table id='e' class='card-wrapper' style='border-radius:8px'><tr><td>Inhalt</td></tr></table>",
       THtmlLayoutSectionKind::mlsCard},
      {"<table id='e' class='card-wrapper'><tr><td>Inhalt</td></tr></table>", THtmlLayoutSectionKind::mlsNone},
      {"<div id='e' class='panel' style='box-shadow:0 1px 4px #888'>Inhalt</div>", THtmlLayoutSectionKind::mlsCard},
      {"<table id='e' class='templateTable' style='width:600px'><tr><td>Inhalt</td></tr></table>",
       THtmlLayoutSectionKind::mlsHero},
      {"<table id='e' class='templateTable' style='width:599px'><tr><td>Inhalt</td></tr></table>",
       THtmlLayoutSectionKind::mlsNone},
  };
  for (const TCase &c : cases) {
    // A new document and build state for each row, so nothing one row leaves in the state can
    // answer for the next.
    TSectionsDoc d(QString::fromUtf8(c.Html));
    // ASSERT ends the whole test here, because the calls below need a node; a wrong kind is only
    // an EXPECT, so the remaining rows still run.
    ASSERT_NE(d.E(), nullptr) << c.Html;
    EXPECT_EQ(ClassifySectionKind(d.E(), d.Doc.StyleOf(d.E()), &d.State), c.Kind) << c.Html;
    // The build state is an optional argument. Leaving it out must give the same kind as passing
    // it, so both calls are held to one expected value.
    EXPECT_EQ(ClassifySectionKind(d.E(), d.Doc.StyleOf(d.E())), c.Kind) << c.Html << " (without state)";
  }
}

// Both halves use the same markup and differ in the length of the filler paragraph alone, so the
// position of the footer word is what decides.
TEST(LayoutSections, SectionKindSamplesOnlyTheFirstCharacters)
{
  // The word lies beyond the 256-character sample and in no attribute.
  TSectionsDoc far("<div id='e'><p>" + QString(300, QChar(u'x')) + "</p><p>unsubscribe</p></div>");
  // The 300 filler characters already use up the 256-character sample, so "unsubscribe" is not
  // seen and no other test applies.
  EXPECT_EQ(ClassifySectionKind(far.E(), far.Doc.StyleOf(far.E()), &far.State), THtmlLayoutSectionKind::mlsNone);
  // With 200 filler characters the 11 letters of "unsubscribe" end at about 211, well inside the
  // sample of 256, and the footer test finds the word.
  TSectionsDoc near("<div id='e'><p>" + QString(200, QChar(u'x')) + "</p><p>unsubscribe</p></div>");
  EXPECT_EQ(ClassifySectionKind(near.E(), near.Doc.StyleOf(near.E()), &near.State), THtmlLayoutSectionKind::mlsFooter);
}

// One table drives eleven shape probes. Each row names its probe, gives markup with the probed
// node under id 'e' and states the answer; most shapes have a matching row and a near miss that
// differs in one trait.
TEST(LayoutSections, ContentShapes)
{
  using TProbe = std::function<bool(const THtmlNode *, THtmlLayoutBuildState *)>;
  // The lambdas give all probes one signature with the state spelled out, so a single table column
  // can hold them and the loop can pass either a state or nullptr.
  const TProbe strip = [](const THtmlNode *n, THtmlLayoutBuildState *s) { return IsIconLinkStrip(n, s); };
  const TProbe text = [](const THtmlNode *n, THtmlLayoutBuildState *s) { return HasTextStructure(n, s); };
  const TProbe linkGroup = [](const THtmlNode *n, THtmlLayoutBuildState *s) { return HasBlockLinkGroup(n, s); };
  const TProbe plain = [](const THtmlNode *n, THtmlLayoutBuildState *s) { return IsPlainParagraphGroup(n, s); };
  const TProbe caption = [](const THtmlNode *n, THtmlLayoutBuildState *s) { return IsImageWithCaption(n, s); };
  const TProbe article = [](const THtmlNode *n, THtmlLayoutBuildState *s) { return IsImageArticle(n, s); };
  const TProbe builder = [](const THtmlNode *n, THtmlLayoutBuildState *s) { return IsBuilderContentBlock(n, s); };
  const TProbe imageCell = [](const THtmlNode *n, THtmlLayoutBuildState *s) { return IsSingleImageCellTable(n, s); };
  const TProbe nested = [](const THtmlNode *n, THtmlLayoutBuildState *s) { return AreNestedTablesImageCells(n, s); };
  const TProbe single = [](const THtmlNode *n, THtmlLayoutBuildState *s) { return IsSingleImageBlock(n, s); };
  const TProbe button = [](const THtmlNode *n, THtmlLayoutBuildState *s) { return IsCenteredButtonTable(n, s); };
  // A table that passes as an image cell: one cell, one link, one image and the 8-character
  // caption "Bildtext". The nested-table and single-image rows reuse it.
  const QString imageCellTable = "<table><tr><td><a href='x'><img src='a.png'></a>Bildtext</td></tr></table>";
  // The counterpart: two text cells and no image, which is enough to make the nested-table and
  // single-image probes answer false.
  const QString dataTable = "<table><tr><td>Menge</td><td>Preis</td></tr></table>";
  // These strings hold opening tags only. The row that uses them must add the closing tags, plus
  // one for the outer 'e' div: seven after sixDivs, six after fiveDivs. Inside fiveDivs the link
  // group sits six levels below 'e' and is still found; inside sixDivs it sits at the seventh and
  // is not.
  const QString sixDivs = "<div><div><div><div><div><div>";
  const QString fiveDivs = "<div><div><div><div><div>";
  // A link displayed as a block with two block children. The odd spelling "display: BLOCK" is
  // deliberate input: the style must be recognised despite the space and the capitals. The "inline
  // link" row has the same children without the style and must fail.
  const QString group = "<a style='display: BLOCK' href='#'><div>Eins</div><p>Zwei</p></a>";
  // Html is a QString here, not a plain C string, because the rows are put together from the
  // helper strings and from filler text of an exact length.
  struct TCase {
    const char *Name;
    TProbe Probe;
    QString Html;
    bool Expected;
  };
  // Filler lengths and attributes carry the rules. A div of 24 characters beside an image counts
  // as a caption, while a span of 25 is too long for a single image block. An article is accepted
  // with 30 characters and refused with the 4 of "kurz". Two builder columns of 20 characters
  // pass, one column of 30 does not. The align value " Center " must match despite its spaces and
  // capital. An inline-block table stops being a button once it has a width attribute.
  const TCase cases[] = {
      {"three linked icons", strip, "<div id='e'>" + SectionsIcons(3) + "</div>", true},
      {"icons with a caption", strip, "<div id='e'>" + SectionsIcons(3) + "<span>Folgen Sie uns</span></div>", false},
      {"one icon", strip, "<div id='e'>" + SectionsIcons(1) + "</div>", false},
      {"icons in a table", strip, "<div id='e'><table><tr><td>" + SectionsIcons(3) + "</td></tr></table></div>", false},
      {"icons in a follow table", strip,
       "<div id='e' class='mcnFollowBlock'><table><tr><td>" + SectionsIcons(3) + "</td></tr></table></div>", true},
      {"a heading", text, "<div id='e'><h2>Titel</h2></div>", true},
      {"one paragraph", text, "<div id='e'><p>Ein Absatz</p></div>", false},
      {"two paragraphs", text, "<div id='e'><p>Eins</p><p>Zwei</p></div>", true},
      {"a block link group", text, "<div id='e'>" + group + "</div>", true},
      {"group at the sixth level", linkGroup, "<div id='e'>" + fiveDivs + group + "</div></div></div></div></div></div>",
       true},
      {"group below the sixth level", linkGroup,
       "<div id='e'>" + sixDivs + group + "</div></div></div></div></div></div></div>", false},
      {"group inside a table", linkGroup, "<div id='e'><table><tr><td>" + group + "</td></tr></table></div>", false},
      {"inline link", linkGroup, "<div id='e'><a href='#'><div>Eins</div><p>Zwei</p></a></div>", false},
      {"paragraphs only", plain, "<div id='e'><p>Eins</p><p>Zwei</p></div>", true},
      {"paragraphs and an image", plain, "<div id='e'><p>Eins</p><img src='a.png'></div>", false},
      {"paragraphs in a div", plain, "<div id='e'><div><p>Eins</p></div></div>", false},
      {"image and paragraph", caption, "<div id='e'><img src='a.png'><p>Bildunterschrift</p></div>", true},
      {"image alone", caption, "<div id='e'><img src='a.png'></div>", false},
      {"image and long text in a div", caption, "<div id='e'><img src='a.png'><div>" + QString(24, QChar(u'x')) + "</div></div>",
       true},
      {"image with an article", article, "<div id='e'><img src='a.png'><p>" + QString(30, QChar(u'x')) + "</p></div>", true},
      {"two images with an article", article,
       "<div id='e'><img src='a.png'><img src='b.png'><p>" + QString(30, QChar(u'x')) + "</p></div>", false},
      {"image with a short text", article, "<div id='e'><img src='a.png'><p>kurz</p></div>", false},
      {"button block", builder, "<div id='e'><table class='buttonblock'><tr><td>Los</td></tr></table></div>", true},
      {"social wrapper with text", builder,
       "<div id='e'><div class='socialshare-wrapper'><p>Teilen Sie diesen Artikel</p></div></div>", true},
      {"two builder columns with text", builder,
       "<div id='e'><div class='mj-column-per-50'>" + QString(20, QChar(u'x')) + "</div><div class='mj-column-per-50'>" +
           QString(20, QChar(u'y')) + "</div></div>",
       true},
      {"one builder column", builder, "<div id='e'><div class='mj-column-per-100'>" + QString(30, QChar(u'x')) + "</div></div>",
       false},
      {"one image, one link, 8-character caption", imageCell,
       "<table id='e'><tr><td><a href='x'><img src='a.png'></a>Bildtext</td></tr></table>", true},
      {"two images in one cell", imageCell, "<table id='e'><tr><td><img src='a.png'><img src='b.png'></td></tr></table>",
       false},
      {"two cells", imageCell, "<table id='e'><tr><td><img src='a.png'></td><td>x</td></tr></table>", false},
      {"image cells at every depth", nested, "<div id='e'><div>" + imageCellTable + "</div>" + imageCellTable + "</div>",
       true},
      {"a data table deep inside", nested, "<div id='e'><div><div>" + dataTable + "</div></div></div>", false},
      {"single image in an image cell", single, "<div id='e'>" + imageCellTable + "</div>", true},
      {"single image beside a data table", single, "<div id='e'><img src='a.png'>" + dataTable + "</div>", false},
      {"single image with a long caption", single, "<div id='e'><img src='a.png'><span>" + QString(25, QChar(u'x')) +
                                                       "</span></div>",
       false},
      {"social inner table", button, "<table id='e' class='socialshare-innertable'><tr><td>x</td></tr></table>", true},
      {"inline-block table", button, "<table id='e' style='display:inline-block'><tr><td>x</td></tr></table>", true},
      {"inline-block table with a width", button,
       "<table id='e' style='display:inline-block' width='200'><tr><td>x</td></tr></table>", false},
      {"centred one-link button", button,
       "<table id='e' role='presentation' align=' Center '><tr><td><a href='x'>Jetzt anmelden</a></td></tr></table>", true},
      {"button with two links", button,
       "<table id='e' role='presentation' align='center'><tr><td><a href='x'>Ja</a> <a href='y'>Nein</a></td></tr></table>",
       false},
      {"button without centre", button,
       "<table id='e' role='presentation'><tr><td><a href='x'>Jetzt anmelden</a></td></tr></table>", false},
  };
  for (const TCase &c : cases) {
    // Markup is parsed anew for each row, so the state passed to the probe belongs to this
    // document alone.
    TSectionsDoc d(c.Html);
    ASSERT_NE(d.E(), nullptr) << c.Name;
    EXPECT_EQ(c.Probe(d.E(), &d.State), c.Expected) << c.Name;
    // With nullptr the probe has to work without a build state, and its answer must not change.
    EXPECT_EQ(c.Probe(d.E(), nullptr), c.Expected) << c.Name << " (without state)";
  }
}

// Pins which direct children count as text blocks, and what the helpers answer for a missing node.
TEST(LayoutSections, TextBlockChildrenCountOnlyBlocksWithText)
{
  // The three counted children are the first paragraph, the heading and the table with "z". The
  // second paragraph holds only spaces and a non-breaking space, the list only a blank item, and
  // the span has text but is not a block.
  TSectionsDoc d("<div id='e'><p>Eins</p><p> &nbsp; </p><span>x</span><h3>Titel</h3><table><tr><td>z</td></tr></table>"
                 "<ul><li> </li></ul></div>");
  EXPECT_EQ(CountTextBlockChildren(d.E(), &d.State), 3);
  EXPECT_EQ(CountTextBlockChildren(nullptr), 0);
  // A missing node answers true here, unlike the count of 0 above: there is no nested table that
  // could break the condition. A caller that needs an actual table must check for one itself.
  EXPECT_TRUE(AreNestedTablesImageCells(nullptr));
}

// These two probes read the raw markup string, not a parsed tree, so fragments that are not valid
// HTML are legal input as well.
TEST(LayoutSections, MarkupProbes)
{
  struct TCase {
    const char *Markup;
    bool PlainBlocks;
    bool Formatting;
  };
  // The two answers are independent, and all four combinations occur. One paragraph is a plain
  // block but no formatting; a second one, or a line break, makes it formatting too. The shorthand
  // "padding" rules out plain blocks while "padding-top" does not. In "<p<p" the first hit is at
  // 0, the next search starts at 2 and hits there at once, so two paragraphs are counted without
  // any closing bracket.
  const TCase cases[] = {
      {"", false, false},
      {"  \n ", false, false},
      {"<p>Eins</p><p>Zwei</p>", true, true},
      {"<P>Eins</P>", true, false},
      {"<p>Eins</p><br>", true, true},
      {"<p style='PADDING: 4px'>Eins</p>", false, false},
      {"<p style='padding-top:4px'>Eins</p>", true, false},
      {"<ul bgcolor=red><li>x</li></ul>", false, false},
      {"<ul><li>x</li></ul>", true, false},
      {"<blockquote style='margin:0'>x</blockquote>", false, false},
      {"<div style='font-family:Arial'>x</div>", false, true},
      {"<div style='Direction: rtl'>x</div>", false, true},
      {"<div style='direct:rtl'>x</div>", false, false},
      // The second search starts two characters after the first hit, so the hits may touch.
      {"<p<p", true, true},
      {"<pre>x</pre>", true, false},
  };
  // Both probes run on the same text, so a row also shows that a match for one does not leak into
  // the other.
  for (const TCase &c : cases) {
    EXPECT_EQ(MarkupHasPlainTextBlocks(QString::fromUtf8(c.Markup)), c.PlainBlocks) << c.Markup;
    EXPECT_EQ(MarkupHasTextFormatting(QString::fromUtf8(c.Markup)), c.Formatting) << c.Markup;
  }
}
