#include <gtest/gtest.h>

#include "content_test_util.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Log.h"
#include "html/pipeline/kivHtml.PrimaryContent.h"

#include <QMutex>

using namespace kivHtml;
using kivContentTest::TDoc;

namespace {

TContentStats Stats(int AText, int ALink, int AParas, int APunct, int AHeads, int AImages, int ALinks, int AElements)
{
  TContentStats s;
  s.TextChars = AText;
  s.LinkTextChars = ALink;
  s.Paragraphs = AParas;
  s.Punctuation = APunct;
  s.Headings = AHeads;
  s.Images = AImages;
  s.Links = ALinks;
  s.Elements = AElements;
  return s;
}

// The best element of a body, found as the mail road searches it.
const THtmlNode *Best(const TDoc &ADoc, THtmlCssStylesheet *ASheet, double *AScore = nullptr)
{
  TPrimaryContentSearch search;
  search.Stylesheet = ASheet;
  THtmlResolvedStyle base;
  InitDefaultResolvedStyle(base);
  TContentStats stats;
  FindPrimaryContentNode(ADoc.ByTag("body"), base, false, stats, search);
  if (AScore)
    *AScore = search.BestScore;
  return search.BestNode;
}

} // namespace

TEST(HtmlPrimaryContent, CandidateScores)
{
  TDoc d(R"(<body><div id="plain"></div><div id="nav" role="navigation"></div><table id="t"></table>
    <div id="words" class="main-content poster" aria-label="Nav_Footer"></div></body>)");
  const THtmlNode *plain = d.ById("plain");
  // 170 characters, 119 of them link text (density 0.7), one paragraph: 51 + 180 + div 450, and the
  // density costs 1800 x 0.7 = 1260.
  EXPECT_DOUBLE_EQ(ScorePrimaryContentCandidate(plain, "div", Stats(170, 119, 1, 0, 0, 0, 0, 0)), 51 + 180 + 450 - 1260);
  // Density 0.5: 900 x 0.5; 30 links: 18 x 30 - 360; capped punctuation, images and elements.
  EXPECT_DOUBLE_EQ(ScorePrimaryContentCandidate(plain, "div", Stats(1000, 500, 2, 99, 1, 99, 30, 99)),
                   500 + 360 + 28 * 24 + 95 + 18 * 10 + 6 * 40 + 450 - 450 - (18 * 30 - 360));
  // Thin (no paragraph, little text) and a link list.
  EXPECT_DOUBLE_EQ(ScorePrimaryContentCandidate(plain, "div", Stats(60, 0, 0, 0, 0, 0, 6, 0)), 60 + 450 - 850 - 950);
  // A table of many links.
  EXPECT_DOUBLE_EQ(ScorePrimaryContentCandidate(d.ById("t"), "table", Stats(2000, 0, 3, 0, 0, 0, 13, 0)),
                   2000 + 540 + 120 - 450);
  // The role navigation weighs 2200 less; its text also holds the boilerplate word "nav" (-260).
  EXPECT_EQ(PrimaryTagRoleWeight(u"div", u"") - PrimaryTagRoleWeight(u"div", u"navigation"), 2200);
  const TContentStats some = Stats(500, 0, 2, 3, 0, 0, 0, 4);
  EXPECT_DOUBLE_EQ(ScorePrimaryContentCandidate(plain, "div", some) - ScorePrimaryContentCandidate(d.ById("nav"), "div", some),
                   2200 + 260);

  struct TWeight {
    const char16_t *Tag, *Role;
    int Weight;
  } weights[] = {{u"MAIN", u"", 2200},    {u"article", u"Main", 3200}, {u"section", u"article", 1800},
                 {u"div", u"complementary", -950}, {u"blockquote", u"x", 300}, {u"pre", u"", 220},
                 {u"td", u"", 180},       {u"table", u"", 120},        {u"span", u"main", 1400}};
  for (const TWeight &w : weights)
    EXPECT_EQ(PrimaryTagRoleWeight(w.Tag, w.Role), w.Weight) << QString::fromUtf16(w.Tag).toStdString();
  // "main content poster nav footer": content, main, post +540; nav, footer -520.
  EXPECT_EQ(PrimaryContentWordScore(d.ById("words")), 540 - 520);
  EXPECT_EQ(PrimaryContentWordScore(nullptr), 0);
  EXPECT_TRUE(IsPrimaryCandidateTag(u"TD"));
  EXPECT_FALSE(IsPrimaryCandidateTag(u"p"));
}

TEST(HtmlPrimaryContent, SearchPicksTheBestElement)
{
  const QString para = QString(100, u'w') + ". ";
  {
    // Nothing with enough text, no main or article: no best element (body is never one).
    TDoc d("<body><div>short</div><p>" + para + "</p></body>");
    EXPECT_EQ(Best(d, nullptr), nullptr);
  }
  {
    // An article with little text is taken; a div with as little is not.
    TDoc d(R"(<body><div id="d">Tiny text here</div><article id="a">Tiny</article></body>)");
    EXPECT_EQ(Best(d, nullptr), d.ById("a"));
  }
  {
    // Equal scores: the first met in post-order stays.
    TDoc d("<body><div id='one'><p>" + para + para + "</p></div><div id='two'><p>" + para + para + "</p></div></body>");
    EXPECT_EQ(Best(d, nullptr), d.ById("one"));
  }
  {
    // The story beats the navigation and the footer around it, also inside a layout table.
    auto sheet = ParseHtmlStylesheet(".gone{display:none}", 800);
    TDoc d("<body><table><tr><td id='navcell'><div class='nav'><a href='#'>Home</a> <a href='#'>News</a> <a "
           "href='#'>Shop</a> <a href='#'>About</a> <a href='#'>Contact</a> <a href='#'>Help</a></div></td></tr>"
           "<tr><td id='cell'><div id='story' class='article-body'><h1>Title</h1><p>" + para + para + "</p><p>" +
           para + para + "</p></div></td></tr><tr><td><div class='footer gone'><p>" + para + para + para +
           "</p></div></td></tr></table></body>");
    double score = 0;
    EXPECT_EQ(Best(d, sheet.get(), &score), d.ById("story"));
    EXPECT_GT(score, 0);
  }
}

TEST(HtmlPrimaryContent, MergeSiblingRanges)
{
  struct TCase {
    bool Include;
    int First, Last, CandFirst, CandLast;
    bool Found;
    bool WantInclude;
    int WantFirst, WantLast;
  } cases[] = {
      {false, 0, 0, 3, 5, true, true, 3, 5},   // the first range is taken
      {true, 3, 5, 6, 8, true, true, 3, 8},    // touching
      {true, 3, 5, 1, 4, true, true, 1, 5},    // overlapping
      {true, 3, 5, 7, 9, true, true, 3, 5},    // apart: ignored
      {true, 3, 5, 0, 1, true, true, 3, 5},
      {true, 3, 5, 0, 9, false, true, 3, 5},   // not found
      {false, -1, -1, 0, 9, false, false, -1, -1},
  };
  for (const TCase &c : cases) {
    bool include = c.Include;
    int first = c.First, last = c.Last;
    MergeSiblingRange(include, first, last, c.CandFirst, c.CandLast, c.Found);
    EXPECT_EQ(include, c.WantInclude);
    EXPECT_EQ(first, c.WantFirst) << c.CandFirst << ".." << c.CandLast;
    EXPECT_EQ(last, c.WantLast) << c.CandFirst << ".." << c.CandLast;
  }
}

// Hostile bodies: a million elements deep, and fifty thousand siblings, are beyond the budget
// (one log line each); the search itself also finishes on the deep one.
TEST(HtmlPrimaryContent, BudgetForHostileBodies)
{
  QStringList lines;
  QMutex lock;
  SetMailComponentLogSink([&](const QString &AChannel, const QString &AText) {
    QMutexLocker l(&lock);
    lines << AChannel + ": " + AText;
  });
  TDoc deep("<body>" + QStringLiteral("<div>").repeated(1'000'000) + QString(200, u'x'));
  EXPECT_FALSE(PrimaryContentWithinBudget(deep.ByTag("body")));
  auto sheet = ParseHtmlStylesheet(QString(), 800);
  EXPECT_NE(Best(deep, sheet.get()), nullptr);
  TDoc wide("<body><div>" + QStringLiteral("<p>x</p>").repeated(50'000) + "</div></body>");
  EXPECT_FALSE(PrimaryContentWithinBudget(wide.ByTag("body")));
  TDoc fine("<body>" + QStringLiteral("<div><p>x</p><p>y</p></div>").repeated(600) + "</body>");
  EXPECT_TRUE(PrimaryContentWithinBudget(fine.ByTag("body")));
  TDoc many("<body>" + ("<section>" + QStringLiteral("<div><p>x</p><p>y</p></div>").repeated(100) + "</section>").repeated(70) +
            "</body>");
  EXPECT_FALSE(PrimaryContentWithinBudget(many.ByTag("body"))) << "21,070 elements, at most 100 children each";
  SetMailComponentLogSink({});
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[1].startsWith("MAILHTML: ")) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].contains("2000")) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].contains("20000")) << lines[2].toStdString();
}
