/*
 * Checks the short text signatures that describe an element by tag, role, names, content or
 * layout, and the similarity scores built on them. TSignedDoc supplies a parsed page and a context
 * that holds only the style sheet, since no primary element is needed here. The tests start with
 * signatures of single elements, go on to paths from a section root down to a node, and end with
 * the signatures of neighbouring blocks in a group. The paths and neighbourhoods are lists of the
 * single signatures, so a change to the first test's formats shows up in the later tests as well.
 */
#include <gtest/gtest.h>

#include "content_test_util.h"
#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/pipeline/kivHtml.ContentSignatures.h"
#include "html/pipeline/kivHtml.ContentStats.h"

using namespace kivHtml;
using kivContentTest::Para;
using kivContentTest::TDoc;

namespace {

// Ctx.Stylesheet points at the sheet owned here, so the context must not outlive the object.
struct TSignedDoc : TDoc {
  std::unique_ptr<THtmlCssStylesheet> Sheet;
  TPrimaryContentContext Ctx;

  explicit TSignedDoc(const QString &AHtml) : TDoc(AHtml), Sheet(ParseHtmlStylesheet(AHtml, 800))
  {
    Ctx.Stylesheet = Sheet.get();
  }
  QString Layout(const QString &AId) const
  {
    // Resolves against a zero-filled parent style and not the real ancestors, so the signature
    // shows only what the element's own rules set.
    THtmlResolvedStyle s;
    ResolveHtmlNodeStyle(ById(AId), ZeroFilledResolvedStyle(), Sheet.get(), s);
    return LayoutSignature(ById(AId), s, Ctx);
  }
};


} // namespace

TEST(HtmlContentSignatures, Signatures)
{
  TSignedDoc d(R"(<style>.narrow{width:200px}.half{width:50%;margin:0 auto}.fl{float:right}</style><body>
    <div id="hl" class="headline lead"></div><div id="x" class="x"></div><section id="sec" role="Region"></section>
    <div id="ms" class="main-story"></div><div id="rich">)" + Para + Para + Para + R"(</div>
    <div id="t1" class="teaser"><h2>Title</h2></div><div id="pic"><img src="a.png"></div>
    <table><tr><td id="td" class="narrow">x</td></tr></table><div id="half" class="half fl"></div></body>)");
  // The parts are tag, role and words. An empty role still keeps its bar, hence
  // "div||headline,lead", while missing words drop theirs, as in "div|" for x.
  EXPECT_EQ(StructuralSignature(d.ById("hl")), "div||headline,lead");
  EXPECT_EQ(StructuralSignature(d.ById("x")), "div|");
  EXPECT_EQ(StructuralSignature(nullptr), "");
  EXPECT_EQ(ContentSignature(d.ById("x")), "") << "no structural tag, landmark role or content word";
  // The role is written "Region" in the markup and comes out in lower case.
  EXPECT_EQ(ContentSignature(d.ById("sec")), "section|region");
  // The class is "main-story" but the signature says "story,main", so the words don't follow the
  // order of the attribute.
  EXPECT_EQ(ContentSignature(d.ById("ms")), "div||story,main");

  // The parts are role, tag and shape. A block whose role is unknown, like x, gives an empty
  // string instead of a signature with gaps.
  EXPECT_EQ(BlockRoleSignature(d.ById("rich"), d.Ctx), "body|div|rich");
  EXPECT_EQ(BlockRoleSignature(d.ById("x"), d.Ctx), "");
  EXPECT_EQ(BlockRoleSignature(d.ById("t1"), d.Ctx), "lead|div") << "a heading alone gives no shape word";
  EXPECT_EQ(BlockRoleSignature(d.ById("pic"), d.Ctx), "media|div|visual");
  EXPECT_EQ(BlockRoleSignature(d.ById("ms"), d.Ctx), "body|div") << "the descriptor names a body word";

  EXPECT_EQ(d.Layout("x"), "") << "a plain div: flow and nothing else";
  // The narrow class comes from the width of 200px, and "cell" from the element being a table
  // cell.
  EXPECT_EQ(d.Layout("td"), "td|flow|narrow|cell");
  // Two rules meet here: half gives the 50 % width and the auto margins, fl the float. The parts
  // come in a fixed order: tag, layout, width class, centring, float.
  EXPECT_EQ(d.Layout("half"), "div|flow|main|center|float-right");
}

TEST(HtmlContentSignatures, PathsAndSimilarities)
{
  // a and b sit in identical branches, while c shares only the section with them. The class x
  // isn't a known word, so it doesn't appear in the path.
  TSignedDoc d("<body><section id='s'><div class='x'><p id='a'>one</p></div><div class='x'><p id='b'>two</p></div>"
               "<div class='kicker'><span id='c'>three</span></div></section></body>");
  // The path runs from the section root down to and including the node itself.
  EXPECT_EQ(StructuralSignaturePath(d.ById("a")), QStringList({"section|", "div|", "p|"}));
  // Three equal items: 75 x 3 + 45 x 3 + 90.
  EXPECT_DOUBLE_EQ(StructuralPathSimilarity(d.ById("a"), d.ById("b")), 450);
  // Prefix 1 (the section), no suffix: 75 - 40.
  EXPECT_DOUBLE_EQ(StructuralPathSimilarity(d.ById("a"), d.ById("c")), 75 - 40);
  // Elements without a content signature are left out instead of adding an empty item. The span is
  // missing here, and for a both the div and the p are.
  EXPECT_EQ(ContentSignaturePath(d.ById("c")), QStringList({"section|", "div||kicker"}));
  EXPECT_EQ(ContentSignaturePath(d.ById("a")), QStringList({"section|"}));
  // Content paths (section) and (section, div||kicker): p 1, s 0, g 1.
  EXPECT_DOUBLE_EQ(ContentPathSimilarity(d.ById("a"), d.ById("c")), 90);

  // Without a section root (a chrome word on body) every path is empty and every score 0.
  TSignedDoc none("<body class='nav'><div><p id='a'>one</p></div><div><p id='b'>two</p></div></body>");
  // Two empty paths are equal, yet they must score 0 and not count as a perfect match. Otherwise
  // blocks without a section would look closely related.
  EXPECT_TRUE(StructuralSignaturePath(none.ById("a")).isEmpty());
  EXPECT_DOUBLE_EQ(StructuralPathSimilarity(none.ById("a"), none.ById("b")), 0);
  EXPECT_DOUBLE_EQ(ContentPathSimilarity(none.ById("a"), none.ById("b")), 0);
  EXPECT_DOUBLE_EQ(LayoutSimilarity(none.ById("a"), none.ById("b"), none.Ctx), 0);
  EXPECT_EQ(FindBlockGroupContainer(none.ById("a"), none.Ctx), nullptr);
  EXPECT_TRUE(BlockRoleNeighbourhood(none.ById("a"), none.Ctx).isEmpty());
}

TEST(HtmlContentSignatures, GroupContainersAndNeighbourhoods)
{
  const QString heading = "<h3>Headline of a teaser</h3>";
  // The six children have known roles in a known order: body, hero, media, heading, body, media.
  // The expected neighbourhoods below can be read off from that.
  TSignedDoc d("<body><section id='sec'><div id='group'>"
               "<div id='c0'>" + Para + Para + Para + "</div>"
               "<div id='c1'>" + heading + "<img src='a.png'></div>"
               "<div id='c2'><img src='b.png'></div>"
               "<div id='c3'>" + heading + "</div>"
               "<div id='c4'>" + Para + Para + Para + "</div>"
               "<div id='c5'><img src='c.png'></div>"
               "</div></section></body>");
  // Starts one level below c0 to show that the group is found from inside a block. The
  // neighbourhood is then taken around c0, the child of the group that holds the node, at position
  // 0. With nothing before it, the window of two on each side shrinks to c0, c1 and c2.
  const THtmlNode *inner = d.ById("c0")->Children[0];
  EXPECT_EQ(FindBlockGroupContainer(inner, d.Ctx), d.ById("group"));
  // The branch at position 0: at most the first three signatures.
  EXPECT_EQ(BlockRoleNeighbourhood(inner, d.Ctx), QStringList({"body|div|rich", "hero|div|hero", "media|div|visual"}));
  // In the middle: two on each side.
  EXPECT_EQ(BlockRoleNeighbourhood(d.ById("c3"), d.Ctx),
            QStringList({"hero|div|hero", "media|div|visual", "heading|div", "body|div|rich", "media|div|visual"}));
  // Layout signatures of plain divs are empty: no layout neighbourhood.
  EXPECT_TRUE(LayoutNeighbourhood(d.ById("c3"), d.Ctx).isEmpty());
  // Role paths (section, group, block) agree up to the block's own signature.
  const double same = RolePathSimilarity(d.ById("c0"), d.ById("c4"), d.Ctx);
  // c4 has the signature "body|div|rich" like c0, while c2 is "media|div|visual". All three share
  // the section and the group, so only the last step of the path separates the two scores.
  const double other = RolePathSimilarity(d.ById("c0"), d.ById("c2"), d.Ctx);
  EXPECT_GT(same, other);
}
