/*
 * Builds small pages whose elements are found by id and checks how closely the heuristics tie a
 * block to the primary content or to another block. TAffinityDoc parses the page and its style
 * sheet, then fills the context these functions share: the primary element, its ancestors below
 * body and its signature tokens. The tests go from dropping boilerplate, through scores for pairs
 * of blocks and columns, to picking a descendant and ranking the children of a section. Many exact
 * scores are written as sums of the rules that apply, so a changed weight can be traced to one
 * term.
 */
#include <gtest/gtest.h>

#include "content_test_util.h"
#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/pipeline/kivHtml.ContentAffinity.h"
#include "html/pipeline/kivHtml.ContentSignatures.h"
#include "html/pipeline/kivHtml.ContentWords.h"

using namespace kivHtml;
using kivContentTest::Para;
using kivContentTest::TDoc;

namespace {


// The context holds plain pointers into the tree of the base class and into Sheet, so it is valid
// only as long as this object. The base and Sheet are built before the constructor body, which
// then fills the context.
struct TAffinityDoc : TDoc {
  std::unique_ptr<THtmlCssStylesheet> Sheet;
  TPrimaryContentContext Ctx;

  TAffinityDoc(const QString &AHtml, const QString &APrimaryId) : TDoc(AHtml), Sheet(ParseHtmlStylesheet(AHtml, 800))
  {
    Ctx.Stylesheet = Sheet.get();
    Ctx.Primary = ById(APrimaryId);
    // Collects the primary element first and then its ancestors, stopping before body. For the
    // first test that gives the primary div and the story-main div. An unknown id leaves the path
    // empty.
    for (const THtmlNode *n = Ctx.Primary; n && n->TagName != u"body"; n = n->Parent)
      Ctx.PathNodes.push_back(n);
    // Needs Ctx.Primary, so it comes after the lookup.
    Ctx.SignatureTokens = CollectPrimarySignatureTokens(Ctx.Primary);
  }
  // Passes a zero-filled style, so the verdict rests on the tag, names and content and not on
  // inherited style.
  bool Boilerplate(const QString &AId) const { return IsBoilerplateBlock(ById(AId), ZeroFilledResolvedStyle(), Ctx); }
};

} // namespace

TEST(HtmlContentAffinity, BoilerplateBlocks)
{
  const QString links = R"(<a href="#">Home one</a><a href="#">News two</a><a href="#">Shop 333</a><a href="#">Help 44</a>)"
                        R"(<a href="#">About 55</a>)";
  TAffinityDoc d(R"(<body><div class="story-main"><div class="story-body" id="primary">)" + Para + Para + Para +
                     R"(</div><footer id="f500">)" + QString(500, u'x') + R"(</footer><footer id="f1000">)" +
                     QString(1000, u'x') + R"(</footer><div id="shared"><span class="story-main">)" + QString(80, u'y') +
                     R"(</span></div><div id="links">)" + links + R"(</div><div id="promo" class="promo">)" + links +
                     R"( and some words</div></div></body>)",
                 "primary");
  // Class and id names are split at the hyphen. "story" occurs in both divs but is listed once,
  // and the words of the outer div come first.
  ASSERT_EQ(d.Ctx.SignatureTokens, QStringList({"story", "main", "body", "primary"}));
  EXPECT_TRUE(d.Boilerplate("f500")) << "a footer with 500 characters";
  // With the same tag and filler as f500, only the length differs, so this pair brackets the limit
  // for footers.
  EXPECT_FALSE(d.Boilerplate("f1000")) << "1000 characters: no later rule drops it";
  EXPECT_FALSE(d.Boilerplate("shared")) << "shares signature tokens, 80 characters of plain text";
  EXPECT_TRUE(d.Boilerplate("links")) << "five links, 40 characters, five elements";
  EXPECT_TRUE(d.Boilerplate("promo"));
  EXPECT_FALSE(d.Boilerplate("primary")) << "on the primary path";
  // The document root is not a block that can be dropped.
  EXPECT_FALSE(IsBoilerplateBlock(d.Root.get(), ZeroFilledResolvedStyle(), d.Ctx));
}

TEST(HtmlContentAffinity, PairScores)
{
  // a and b are twins in one section. m is a share box in the same section, and c has similar text
  // but sits under an aside. Each comparison below thus varies either the kind of block or the
  // section root.
  TAffinityDoc d("<body><section id='s'><div id='a' class='card'>" + Para + Para + Para + "</div><div id='b' class='card'>" +
                     Para + Para + Para + "</div><div id='m' class='share'><a href='#'>x</a></div></section>"
                     "<aside id='side'><div id='c'>" + Para + "</div></aside></body>",
                 "a");
  const THtmlNode *a = d.ById("a"), *b = d.ById("b");
  // Two body blocks of equal shape: same role 240, body beside body 95, text and paragraph ratios 90
  // and 85, equal link density 60.
  EXPECT_DOUBLE_EQ(BlockSimilarity(a, b, d.Ctx), 240 + 95 + 90 + 85 + 60);
  // The order of the two blocks must not matter.
  EXPECT_DOUBLE_EQ(BlockSimilarity(a, b, d.Ctx), BlockSimilarity(b, a, d.Ctx));
  EXPECT_LT(BlockSimilarity(a, d.ById("m"), d.Ctx), 0) << "one meta block";
  EXPECT_DOUBLE_EQ(BlockSimilarity(a, nullptr, d.Ctx), 0);

  // One section root: +280 and +320 on top of the word and path parts.
  const int w = CountSharedStoryWords(NodeDescriptorText(a), NodeDescriptorText(b));
  const int k = CountSharedTokens(NodeTagRoleDescriptor(a), NodeTagRoleDescriptor(b));
  const double parts = 0.6 * StructuralPathSimilarity(a, b) + ContentPathSimilarity(a, b) +
                       0.85 * BlockSimilarity(a, b, d.Ctx) + 0.7 * RolePathSimilarity(a, b, d.Ctx);
  EXPECT_DOUBLE_EQ(SiblingAffinity(a, b, d.Ctx), 55 * w + (k > 0 ? 75 * k : -45) + parts + 280);
  EXPECT_GT(SiblingAffinity(a, b, d.Ctx), SiblingAffinity(a, d.ById("c"), d.Ctx));
  // a and b share a section root, a and c don't. The lead must be more than 319, which is the
  // bonus of 320 less 1 of leeway.
  EXPECT_GT(StrongSiblingAffinity(a, b, d.Ctx), StrongSiblingAffinity(a, d.ById("c"), d.Ctx) + 320 - 1);
  EXPECT_GT(BlockRelatedness(a, b, d.Ctx), BlockRelatedness(a, d.ById("m"), d.Ctx));
  EXPECT_GT(RelatednessToPrimary(b, d.Ctx), RelatednessToPrimary(d.ById("m"), d.Ctx));
  EXPECT_DOUBLE_EQ(RelatednessToPrimary(a, d.Ctx), 0) << "the primary element itself";
}

TEST(HtmlContentAffinity, ColumnPairs)
{
  TDoc d("<body><div id='a'></div><aside id='side' class='sidebar'></aside><td id='td'></td></body>");
  // A width of 0 stands for no width given. Centred means that both side margins are auto.
  const auto style = [](float APercent, bool ACentred, THtmlFloatKind AFloat = THtmlFloatKind::mfNone) {
    THtmlResolvedStyle s = ZeroFilledResolvedStyle();
    s.WidthPercent = APercent;
    s.MarginLeftAuto = s.MarginRightAuto = ACentred;
    s.FloatKind = AFloat;
    return s;
  };
  // The anchor node is this plain div in each case, so the differences come from the styles, the
  // layout and the candidate.
  const THtmlNode *a = d.ById("a");
  struct TCase {
    THtmlResolvedStyle Anchor, Candidate;
    const THtmlNode *Node;
    TContainerLayoutKind Layout;
    double Score;
  } cases[] = {
      // main/main width +240, both within 14 % +140.
      {style(50, false), style(45, false), a, TContainerLayoutKind::Row, 240 + 140},
      // full against narrow -320, 70 % apart -120, broad against narrow -260.
      {style(90, false), style(20, false), a, TContainerLayoutKind::ImplicitRow, -320 - 120 - 260},
      // Stacked: the side-by-side rules do not apply; one centred -120, one empty width class -90.
      {style(90, true), style(0, false), a, TContainerLayoutKind::Flow, -90 - 120},
      // An aside named sidebar beside: -580 and -260; same float +110.
      {style(0, false, THtmlFloatKind::mfLeft), style(0, false, THtmlFloatKind::mfLeft), d.ById("side"),
       TContainerLayoutKind::Row, 110 - 580 - 260},
  };
  // The call takes the node and layout before the candidate's style, unlike the field order of
  // TCase. The expected score is printed on failure and, being different in each case, names the
  // case.
  for (const TCase &c : cases)
    EXPECT_DOUBLE_EQ(ColumnPairSimilarity(a, c.Anchor, c.Node, c.Layout, c.Candidate), c.Score) << c.Score;
}

TEST(HtmlContentAffinity, BestMatchingDescendantAndChildScores)
{
  // The same wrapped story goes into box and nav, so a difference between those two comes from the
  // outer element.
  const QString inner = "<div class='wrap'><div class='story-body' id='%1'>" + Para + Para + Para + "</div></div>";
  TAffinityDoc d("<body><section><div class='story-body' id='primary'>" + Para + Para + Para + "</div>"
                 "<div id='box'>" + inner.arg("boxed") + "</div><nav id='nav'>" + inner.arg("navved") +
                 "</nav></section></body>",
                 "primary");
  const THtmlResolvedStyle zero = ZeroFilledResolvedStyle();
  // The match lies two levels down, so the search has to pass through the wrapper instead of
  // settling for box.
  EXPECT_EQ(FindBestMatchingDescendant(d.ById("box"), zero, d.Ctx.Primary, d.Ctx), d.ById("boxed"));
  EXPECT_EQ(FindBestMatchingDescendant(d.ById("nav"), zero, d.Ctx.Primary, d.Ctx), d.ById("nav"))
      << "a nav is scored but never looked into";
  EXPECT_EQ(FindBestMatchingDescendant(nullptr, zero, d.Ctx.Primary, d.Ctx), nullptr);

  const THtmlNode *section = d.ById("primary")->Parent;
  THtmlResolvedStyle sectionStyle;
  // The children are scored with styles that inherit from the section, so its style is resolved
  // first and handed to each child.
  ResolveHtmlNodeStyle(section, zero, d.Sheet.get(), sectionStyle);
  const auto score = [&](const THtmlNode *AChild) {
    THtmlResolvedStyle s;
    ResolveHtmlNodeStyle(AChild, sectionStyle, d.Sheet.get(), s);
    return ScoreChildCandidate(AChild, sectionStyle, s, TContainerLayoutKind::Flow, d.Ctx);
  };
  EXPECT_GT(score(d.ById("primary")), score(d.ById("box")));
  // Both hold the same paragraphs, so the gap of more than 2000 is due to the nav itself.
  EXPECT_LT(score(d.ById("nav")), score(d.ById("box")) - 2000) << "the nav is furniture";
  // The markup has no blank after the section tag, so its first child is the primary div and null
  // is what gets passed. A candidate that isn't an element gets -1000000, which keeps it from
  // winning against a real one.
  EXPECT_DOUBLE_EQ(ScoreChildCandidate(section->Children[0]->Kind == THtmlNodeKind::hnText ? section->Children[0] : nullptr,
                                       zero, zero, TContainerLayoutKind::Flow, d.Ctx),
                   -1000000);
}
