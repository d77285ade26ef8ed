/*
 * Checks the word lists used to judge page nodes and the helpers that turn a node's tag, class,
 * id, role and similar attributes into plain words. Small HTML strings are parsed by TDoc and
 * nodes fetched by id; their descriptor text is split into tokens, matched against lists or
 * signatures, and compared between nodes. The last test holds a per-node count against the count
 * from the two descriptor texts, with the memo on and off. That switch is shared state, so the
 * test turns it back on.
 */
#include <gtest/gtest.h>

#include "content_test_util.h"
#include "html/pipeline/kivHtml.ContentMemo.h"
#include "html/pipeline/kivHtml.ContentWords.h"

using namespace kivHtml;
using kivContentTest::TDoc;

TEST(HtmlContentWords, ListsKeepTheirCountsAndOrder)
{
  // A row pins the size and both ends of a list, so adding a word means raising Count here, and
  // changing First or Last when it goes at an end.
  struct TCase {
    TContentWords List;
    int Count;
    const char *First, *Last;
  } cases[] = {
      {TContentWords::StopToken, 32, "nav", "block"},          {TContentWords::CoreContent, 8, "article", "primary"},
      {TContentWords::Story, 14, "article", "primary"},        {TContentWords::ContentSignature, 14, "article", "main"},
      {TContentWords::BodyCopy, 8, "text", "byline"},          {TContentWords::Chrome, 12, "nav", "breadcrumb"},
      {TContentWords::SectionContent, 9, "article", "primary"}, {TContentWords::SectionChrome, 9, "nav", "comment"},
      {TContentWords::Hero, 10, "hero", "summary"},            {TContentWords::Lead, 9, "lead", "teaser"},
      {TContentWords::Pagination, 12, "next", "prev"},         {TContentWords::Body, 8, "content", "post"},
      {TContentWords::Meta, 13, "nav", "breadcrumb"},          {TContentWords::RoleContent, 9, "article", "primary"},
      {TContentWords::ContentKeep, 11, "content", "primary"},  {TContentWords::Boilerplate, 19, "nav", "subscribe"},
      {TContentWords::Headline, 10, "headline", "kicker"},     {TContentWords::Card, 11, "card", "stream"},
      {TContentWords::StoryMain, 12, "article", "feature"},    {TContentWords::StoryFlow, 12, "related", "pagination"},
      {TContentWords::Bridge, 14, "headline", "meta"},         {TContentWords::PrimaryScore, 14, "content", "report"},
  };
  ASSERT_EQ(std::size(cases), size_t(ContentWordListCount));
  for (const TCase &c : cases) {
    const QStringList &l = ContentWordList(c.List);
    EXPECT_EQ(l.size(), c.Count) << c.First;
    EXPECT_EQ(l.first(), c.First);
    EXPECT_EQ(l.last(), c.Last);
    for (const QString &w : l)
      EXPECT_EQ(w, w.toLower());
  }
  // Substring matching: a word inside a longer name counts.
  EXPECT_TRUE(ContainsAnyWord("main navbar", TContentWords::Chrome));
  EXPECT_TRUE(ContainsAnyWord("subheadline", TContentWords::Headline));
  EXPECT_FALSE(ContainsAnyWord("gallery photo", TContentWords::Chrome));
  EXPECT_FALSE(ContainsAnyWord("NAV", TContentWords::Chrome)) << "texts are lower-case; the test is exact";
}

TEST(HtmlContentWords, DescriptorsAndTokens)
{
  TDoc d(R"(<body><div id="a" class="storyBody main_col"></div><div id="a1"></div>
    <div id="b" class=" hero-Image " role="Main" aria-label="Top  story" itemprop="articleBody"
         itemtype="https://schema.org/NewsArticle http://x.test/t#Frag?q=1 bare"></div></body>)");
  EXPECT_EQ(NodeDescriptorText(d.ById("a")), "story body main col a");
  EXPECT_EQ(ExtractDescriptorTokens("story body main col"), QStringList({"story", "body", "main"}));
  EXPECT_EQ(NodeDescriptorText(d.ById("b")), "hero image b main top story article body news article frag bare");
  // Tag and role are put before the full descriptor, which holds the role itself, so main appears
  // twice.
  EXPECT_EQ(NodeTagRoleDescriptor(d.ById("b")), "div main hero image b main top story article body news article frag bare");
  EXPECT_EQ(NodeTagRoleDescriptor(d.Root.get()), "") << "not an element";
  EXPECT_EQ(NodeDescriptorText(nullptr), "");
  // Per entry the part after the last slash, hash or colon remains, without the query: t#Frag?q=1
  // gives Frag. A lone slash leaves nothing and adds no blank. Case is kept here;
  // NodeDescriptorText lowers it and splits NewsArticle in two.
  EXPECT_EQ(ItemTypeWords(" https://schema.org/NewsArticle  http://x.test/t#Frag?q=1 urn:a:b / "),
            "NewsArticle Frag b");

  // Tokens come in order of appearance and without repeats. In the fourth row story2col yields
  // itself and, without the digit, storycol; the second story2col and the literal storycol are
  // then known already, so two tokens remain.
  struct TCase {
    QString Text;
    QStringList Tokens;
  } cases[] = {
      {"a1", {}},                                    // fewer than three characters
      {"section2021", {"section2021", "section"}},   // digits removed as a second token
      {"2021", {}},                                  // digits alone
      {"story2col story2col storycol", {"story2col", "storycol"}},
      {"nav navbar wrapper x1y", {"navbar", "x1y"}}, // stop words exactly, not by substring
      {"nav2 ab12", {"nav2", "ab12"}},               // stripped forms too short or stop words
      {"Story BODY", {"tory"}},                      // the runs are lower-case letters and digits
  };
  for (const TCase &c : cases)
    EXPECT_EQ(ExtractDescriptorTokens(c.Text), c.Tokens) << c.Text.toStdString();
  EXPECT_TRUE(IsAllDigits(u"0123"));
  EXPECT_FALSE(IsAllDigits(u""));
  EXPECT_FALSE(IsAllDigits(u"12a"));
  EXPECT_TRUE(IsStopToken(u"Grid"));
  EXPECT_FALSE(IsStopToken(u"story"));
}

TEST(HtmlContentWords, SignaturesOfThePrimaryNode)
{
  // The card lies on the path from p up to main, while deep has the same class but sits in a side
  // branch. The eight nested teasers are one more than the collector visits.
  TDoc d(R"(<body><main class="story" id="m"><div class="story-card" id="card"><p id="p">x</p></div>
    <div id="other"><span class="story-card" id="deep"></span></div></main>
    <div class="teaser"><div class="teaser"><div class="teaser"><div class="teaser"><div class="teaser">
    <div class="teaser"><div class="teaser" id="t7"><div class="teaser" id="t8"></div></div></div></div></div></div></div></div>
    </body>)");
  // p, the card (story, card) and main (story, the tag main) are visited: story twice, main once.
  EXPECT_EQ(CollectPrimarySignatureTokens(d.ById("p")), QStringList({"story", "main"}));
  EXPECT_TRUE(CollectPrimarySignatureTokens(nullptr).isEmpty());
  // Seven nodes at most (all teasers; "t8" is too short to be a token).
  EXPECT_EQ(CollectPrimarySignatureTokens(d.ById("t8")), QStringList({"teaser"}));

  // Depth 1 reads m and its children, but not p or deep one level further down. The blanks at both
  // ends let a whole word be found as blank, word, blank even at the edges.
  EXPECT_EQ(SubtreeDescriptor(d.ById("m"), 1), " main story m div story card card div other ");
  EXPECT_EQ(SubtreeDescriptor(d.ById("m"), 0), " main story m ");
  EXPECT_EQ(SubtreeDescriptor(d.Root.get(), 3), "");

  // The context is filled by hand to keep the match counts independent of the collector; card is
  // in the signature although the collector does not return it for p.
  TPrimaryContentContext ctx;
  ctx.Primary = d.ById("p");
  ctx.PathNodes = {d.ById("p"), d.ById("card"), d.ById("m")};
  ctx.SignatureTokens = {"story", "main", "card"};
  // The card's own descriptor holds story and card as whole words; its parent main is on the
  // path, so "main story m" is read too.
  EXPECT_EQ(CountSignatureTokenMatches(d.ById("card"), ctx), 3);
  // The span's parent is not on the path: only its own descriptor (story, card).
  EXPECT_EQ(CountSignatureTokenMatches(d.ById("deep"), ctx), 2);
  // Both descriptors read for the card contain story, so a substring search like that of
  // ContainsAnyWord would find stor.
  ctx.SignatureTokens = {"stor"};
  EXPECT_EQ(CountSignatureTokenMatches(d.ById("card"), ctx), 0) << "whole words only";
  ctx.SignatureTokens.clear();
  EXPECT_EQ(CountSignatureTokenMatches(d.ById("card"), ctx), 0);

  // These values equal 110 per match plus 140 once there are two: 2 * 110 + 140 = 360 and 3 * 110
  // + 140 = 470. Zero and negative counts earn nothing.
  const std::pair<int, double> bonus[] = {{-1, 0}, {0, 0}, {1, 110}, {2, 360}, {3, 470}};
  for (const auto &[n, b] : bonus)
    EXPECT_EQ(SignatureMatchBonus(n), b) << n;
}

TEST(HtmlContentWords, SharedWordsTagsAndSections)
{
  EXPECT_EQ(CountSharedStoryWords("hero story card", "story hero lead"), 2);
  EXPECT_EQ(CountSharedTokens("alpha beta gamma delta epsilon", "epsilon delta gamma beta alpha"), 4) << "at most four";
  EXPECT_EQ(CountSharedTokens("alpha", "nav"), 0);
  EXPECT_EQ(CountSharedTokens("alpha beta", "beta"), 1);

  EXPECT_TRUE(IsStructuralTag(u"BLOCKQUOTE"));
  EXPECT_FALSE(IsStructuralTag(u"div"));
  EXPECT_TRUE(IsLandmarkRole(u" contentinfo "));
  EXPECT_FALSE(IsLandmarkRole(u"presentation"));

  TDoc d(R"(<body><div class="article-body" id="sec"><section class="share-bar" id="share">
    <form id="f"><p id="p">x</p></form><div role="navigation" id="nav"></div></section></div>
    <div id="plain"><span id="s">y</span></div></body>)");
  // The form has no class or role, so its tag decides. The paragraph inside it is not
  // navigation-like: ancestors do not count.
  EXPECT_TRUE(IsNavigationLike(d.ById("f")));
  EXPECT_TRUE(IsNavigationLike(d.ById("nav")));
  EXPECT_FALSE(IsNavigationLike(d.ById("p")));
  // The section holding "share" is passed over; the article body above it is the section.
  EXPECT_EQ(FindSectionAncestor(d.ById("p")), d.ById("sec"));
  EXPECT_EQ(FindSectionAncestor(d.ById("sec")), d.ById("sec"));
  EXPECT_EQ(FindSectionAncestor(d.ById("s")), d.ByTag("body")) << "body is a structural tag";
  EXPECT_EQ(FindSectionAncestor(nullptr), nullptr);

  // The answer is the direct child of the first node on the way down to the second, here two
  // levels above p.
  EXPECT_EQ(ChildContaining(d.ById("sec"), d.ById("p")), d.ById("share"));
  EXPECT_EQ(ChildContaining(d.ById("sec"), d.ById("sec")), nullptr);
  EXPECT_EQ(ChildContaining(d.ById("plain"), d.ById("p")), nullptr);
  EXPECT_EQ(ChildContaining(nullptr, d.ById("p")), nullptr);
}

TEST(HtmlContentWords, SequenceComparisons)
{
  // Greedy walks both lists at once and, on a mismatch, steps on in the longer one. For x y a
  // against a, it skips x and y and finds 1; stepping in the shorter list first would run out at
  // once with 0.
  struct TCase {
    QStringList A, B;
    int Prefix, Suffix, Greedy;
  } cases[] = {
      {{"a", "x", "b"}, {"a", "b"}, 1, 1, 2},
      {{"DIV|x", "p"}, {"div|X", "p"}, 2, 2, 2},   // ASCII case ignored
      {{}, {"a"}, 0, 0, 0},
      {{"a", "b", "c"}, {"c", "b", "a"}, 0, 0, 1},
      {{"x", "y", "a"}, {"a"}, 0, 1, 1},           // the longer side advances first
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(CommonPrefixLength(c.A, c.B), c.Prefix) << c.A.join(',').toStdString();
    EXPECT_EQ(CommonSuffixLength(c.A, c.B), c.Suffix) << c.A.join(',').toStdString();
    EXPECT_EQ(GreedyMatchCount(c.A, c.B), c.Greedy) << c.A.join(',').toStdString();
    EXPECT_EQ(GreedyMatchCount(c.B, c.A), c.Greedy) << c.A.join(',').toStdString();
  }
}

// The per-node story-word sets count what searching both descriptors counts, memo on and off.
TEST(HtmlContentWords, NodeStoryWordSetsCountAsTheDescriptors)
{
  TDoc d("<body><div class='storyBody leadHero'><article id='a' class='article-content main'><p class='intro deck'>x</p>"
         "<p itemprop='articleBody' class='kicker eyebrow'>y</p></article><aside class='summary primary-nav'>z</aside>"
         "<div role='main' aria-label='Top story headline'>w</div><span class='standfirst bodyCopy'>v</span>"
         "<div class='nothing here'>u</div><div>t</div></div></body>");
  std::vector<const THtmlNode *> nodes;
  // Collects the elements with an explicit stack. Their order does not matter, because each is
  // paired with each.
  std::vector<const THtmlNode *> stack{d.Root.get()};
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (n->Kind == THtmlNodeKind::hnElement)
      nodes.push_back(n);
    for (const THtmlNode *c : n->Children)
      stack.push_back(c);
  }
  // The fixture spells out ten elements; without this check an empty list would let the loops
  // below pass untested.
  ASSERT_GE(nodes.size(), 10u);
  int sharing = 0;
  for (bool memo : {true, false}) {
    // The switch is set before the scope opens, and the scope of one pass closes before the next
    // pass changes the switch.
    SetContentMemoEnabled(memo);
    TContentMemoScope scope;
    for (const THtmlNode *a : nodes)
      for (const THtmlNode *b : nodes) {
        const int expected = CountSharedStoryWords(NodeDescriptorText(a), NodeDescriptorText(b));
        EXPECT_EQ(CountNodeSharedStoryWords(a, b), expected) << a->Attr(u"class").toStdString() << " / "
                                                             << b->Attr(u"class").toStdString();
        sharing += expected > 1;
      }
  }
  // Failed comparisons above do not leave the test, so the memo is on again for the tests that
  // follow.
  SetContentMemoEnabled(true);
  EXPECT_GT(sharing, 0) << "the fixture has pairs sharing several story words";
}
