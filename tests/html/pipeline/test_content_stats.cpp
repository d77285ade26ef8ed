/*
 * Checks the figures the content heuristics rest on: text, link and element counts, the layout of
 * a container, width classes, block roles and the score of a block. TStyledDoc parses a page with
 * its style sheet and offers two ways in, the counts for an id and a style resolved down through
 * all ancestors. The early tests take both from real markup. The role and score tests mostly pass
 * in counts made by hand, so that one rule at a time decides. The last test runs the walk on an
 * extremely deep tree.
 */
#include <gtest/gtest.h>

#include "content_test_util.h"
#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/html_test_util.h"
#include "html/pipeline/kivHtml.ContentStats.h"

using namespace kivHtml;
using kivContentTest::TDoc;

namespace {

// A document with its own style sheet, as the heuristics see a mail body.
struct TStyledDoc : TDoc {
  // Owned here and only pointed to by Ctx, so the context is usable just as long as the document
  // lives.
  std::unique_ptr<THtmlCssStylesheet> Sheet;
  TPrimaryContentContext Ctx;

  explicit TStyledDoc(const QString &AHtml) : TDoc(AHtml), Sheet(ParseHtmlStylesheet(AHtml, 800))
  {
    Ctx.Stylesheet = Sheet.get();
  }
  TContentStats Stats(const QString &AId) const { return ComputeContentStats(ById(AId), Ctx); }
  // The element's style resolved down from the document's default style.
  THtmlResolvedStyle StyleOf(const THtmlNode *ANode) const
  {
    // The loop climbs from the node to the topmost element, so the chain is in the wrong order for
    // inheritance and is walked backwards below.
    std::vector<const THtmlNode *> chain;
    for (const THtmlNode *n = ANode; n && n->Kind == THtmlNodeKind::hnElement; n = n->Parent)
      chain.push_back(n);
    THtmlResolvedStyle style;
    InitDefaultResolvedStyle(style);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      // A separate result, because style is still being read as the parent while the child's
      // values are written.
      THtmlResolvedStyle next;
      ResolveHtmlNodeStyle(*it, style, Sheet.get(), next);
      style = next;
    }
    return style;
  }
};

} // namespace

TEST(HtmlContentStats, CountsOfTheWalk)
{
  // One character below and exactly at the length from which a paragraph counts: 69 gives none, 70
  // gives one.
  const QString p69(69, u'x'), p70(70, u'x');
  TStyledDoc d(QString(R"(<style>.gone{display:none}.ghost{visibility:hidden}</style><body>
    <div id="img"><a href="#"><img src="a.png"></a></div>
    <div id="p69"><p>%1</p></div><div id="p70"><p>%2</p></div>
    <div id="hidden"><p class="gone">visible?</p><p class="ghost">no</p><svg><text>svg</text></svg>
      <script>var x;</script><style>p{}</style><noscript>n</noscript><template>t</template>seen</div>
    <div id="mix">  Hello,   world!  <a href="#">More: here?</a><h2>Head</h2><h3> </h3>
      <section><article>Really.</article></section></div>
    </body>)").arg(p69, p70));
  TContentStats img = d.Stats("img");
  EXPECT_EQ(img.Images, 1);
  EXPECT_EQ(img.Links, 2) << "the link with an image and the image inside the link";
  // The a and the img. The element asked about isn't counted itself.
  EXPECT_EQ(img.Elements, 2);
  EXPECT_EQ(d.Stats("p69").Paragraphs, 0);
  EXPECT_EQ(d.Stats("p70").Paragraphs, 1);
  EXPECT_EQ(d.Stats("p70").TextChars, 70);
  const TContentStats hidden = d.Stats("hidden");
  // The five are two p, svg, noscript and template. A skipped element counts, but nothing inside
  // it does, so the text element in the svg is missing.
  EXPECT_EQ(hidden.TextChars, 4) << "only \"seen\"";
  // Skipped and hidden children are still children (script and style went to the head).
  EXPECT_EQ(hidden.Elements, 5) << kivHtmlTest::Dump(d.ById("hidden")).toStdString();
  const TContentStats mix = d.Stats("mix");
  // "Hello, world!" 13, "More: here?" 11, "Head" 4, "Really." 7.
  EXPECT_EQ(mix.TextChars, 35);
  EXPECT_EQ(mix.LinkTextChars, 11);
  // These are the "!" of the first text, ":" and "?" in the link and the "." at the end. The comma
  // in "Hello," doesn't count.
  EXPECT_EQ(mix.Punctuation, 4);
  EXPECT_EQ(mix.Headings, 1) << "an empty heading counts not";
  EXPECT_EQ(mix.Links, 1);
  EXPECT_EQ(mix.Elements, 5);
  // 35 characters less the 11 in the link.
  EXPECT_EQ(NonLinkChars(mix), 24);
  EXPECT_DOUBLE_EQ(LinkDensity(mix), 11.0 / 35.0);
  // A block without text has density 1 and not 0, so an empty block is treated like one made of
  // links only. It also avoids dividing by zero.
  EXPECT_DOUBLE_EQ(LinkDensity(TContentStats()), 1.0);
  EXPECT_EQ(ComputeContentStats(nullptr, d.Ctx), TContentStats());

  // White space is folded and trimmed, and a lone surrogate, which is half a character, becomes a
  // question mark.
  EXPECT_EQ(NormalizeStatsText(QString(" \t a \r\n b ") + QChar(0xD800)), "a b ?");
  // Full stop, colon, question mark and exclamation mark count; comma and semicolon don't.
  EXPECT_EQ(CountSentencePunctuation(u"a.b:c?d!e,f;"), 4);
}

TEST(HtmlContentStats, ContainerLayouts)
{
  // The containers differ in one trait at a time. single has one half where halves has two, and
  // hiddenpair is floats with one of the two not displayed. Both fall back to plain flow, since a
  // row needs at least two visible children side by side.
  TStyledDoc d(R"(<style>.half{width:50%} .third{width:30%} .flex{display:flex} .col{display:flex;flex-direction:column}
    .grid{display:grid} .fl{float:left} .centre{margin:0 auto;max-width:600px} .gone{display:none}</style><body>
    <table><tbody id="rows"><tr><td>a</td></tr><tr><td>b</td></tr><tr><td>c</td></tr><div>stray</div></tbody></table>
    <table><tbody id="one"><tr><td>a</td></tr></tbody></table>
    <div id="halves"><div class="half">a</div><div class="half">b</div></div>
    <div id="single"><div class="half">a</div></div>
    <div id="floats"><div class="fl">a</div><div class="fl">b</div></div>
    <div id="centred"><div class="centre">a</div><div class="third">b</div></div>
    <div id="hiddenpair"><div class="fl">a</div><div class="fl gone">b</div></div>
    <div id="flex" class="flex"></div><div id="col" class="col"></div><div id="grid" class="grid"></div>
    <table><tr id="tr"><td>x</td></tr></table><span id="span"><b>a</b><b>b</b></span></body>)");
  struct TCase {
    const char *Id;
    TContainerLayoutKind Kind;
  } cases[] = {
      {"rows", TContainerLayoutKind::TableSection},    // three rows, one stray block: 3 >= 4 - 1
      {"one", TContainerLayoutKind::TableSection},
      {"halves", TContainerLayoutKind::ImplicitRow},   // two of 50 %: sum 100, broad
      {"single", TContainerLayoutKind::Flow},
      {"floats", TContainerLayoutKind::ImplicitRow},
      {"centred", TContainerLayoutKind::ImplicitRow},  // centred beside a narrow one
      {"hiddenpair", TContainerLayoutKind::Flow},      // the hidden float does not count
      {"flex", TContainerLayoutKind::Row},
      {"col", TContainerLayoutKind::Column},
      {"grid", TContainerLayoutKind::Grid},
      {"tr", TContainerLayoutKind::TableRow},
      {"span", TContainerLayoutKind::Flow},
  };
  for (const TCase &c : cases) {
    const THtmlNode *n = d.ById(c.Id);
    ASSERT_NE(n, nullptr) << c.Id;
    // Compares names instead of enum values, so a failure can be read.
    EXPECT_EQ(LayoutKindName(ClassifyContainerLayout(n, d.StyleOf(n), d.Ctx)), LayoutKindName(c.Kind)) << c.Id;
  }
  // A row of cells: two cells of two children.
  TStyledDoc t(R"(<style>.t{display:table}.c{display:table-cell}</style><body>
    <div id="cells" class="t"><div class="c">a</div><div class="c">b</div></div>
    <div id="cells3" class="t"><div class="c">a</div><div>b</div><div>c</div><div>d</div><div>e</div><div>f</div></div>
    </body>)");
  // Two cells reach the needed number, max(2 div 2, 2) = 2, so the table counts as one row.
  const THtmlNode *cells = t.ById("cells");
  EXPECT_EQ(LayoutKindName(ClassifyContainerLayout(cells, t.StyleOf(cells), t.Ctx)), "tablerow");
  // Here 1 is less than 3, so the same display:table is taken as a section of stacked rows.
  const THtmlNode *cells3 = t.ById("cells3"); // one cell among six: below max(6 div 2, 2)
  EXPECT_EQ(LayoutKindName(ClassifyContainerLayout(cells3, t.StyleOf(cells3), t.Ctx)), "tablesection");
  // An implicit row counts as side by side just like a declared one.
  EXPECT_TRUE(IsSideBySideLayout(TContainerLayoutKind::ImplicitRow));
  EXPECT_TRUE(IsStackedLayout(TContainerLayoutKind::TableSection));
  EXPECT_FALSE(IsStackedLayout(TContainerLayoutKind::Grid));
}

TEST(HtmlContentStats, WidthClasses)
{
  // The fields are percent, maximum percent, maximum pixels and pixels, with 0 meaning not set.
  // The percentages show a gap: 32 is still narrow, 38 is already main, and 37 between them has no
  // class. For a plain pixel width 200 is narrow and 241 is not.
  struct TCase {
    float Percent, MaxPercent, MaxPx, Px;
    const char *Class;
  } cases[] = {
      {0, 0, 600, 0, "main"}, {0, 0, 700, 0, "wide"}, {0, 0, 0, 200, "narrow"}, {85, 0, 0, 0, "full"},
      {0, 90, 0, 0, "full"},  {59, 0, 0, 0, "main"},  {38, 0, 0, 0, "main"},    {37, 0, 0, 0, ""},
      {32, 0, 0, 0, "narrow"}, {0, 0, 280, 0, "narrow"}, {0, 0, 0, 241, ""},    {0, 0, 0, 0, ""},
  };
  for (const TCase &c : cases) {
    // Starting from zeros keeps the fields that a case doesn't name from choosing the class.
    THtmlResolvedStyle s = ZeroFilledResolvedStyle();
    s.WidthPercent = c.Percent;
    s.MaxWidthPercent = c.MaxPercent;
    s.MaxWidthPx = c.MaxPx;
    s.WidthPx = c.Px;
    EXPECT_EQ(WidthClass(s), c.Class) << c.Percent << " " << c.MaxPercent << " " << c.MaxPx << " " << c.Px;
  }
  EXPECT_EQ(ZeroFilledResolvedStyle().GridColumnSpan, 0);
  EXPECT_EQ(ZeroFilledResolvedStyle().FontSize, 0.0f);
}

TEST(HtmlContentStats, BlockRolesAndScores)
{
  // plain has no telling name, so in its cases only the counts decide. For elements such as more,
  // meta and hero the class name is what matters.
  TStyledDoc d(R"(<body><div id="more" class="readmore"><h3>Next part</h3></div>
    <div id="meta" class="share"></div><div id="hero" class="story-hero"></div><div id="plain"></div>
    <h2 id="h">x</h2><figure id="fig"></figure><p id="text">x</p>
    <main id="main" role="main" class="story"></main><div id="nav" role="navigation" class="menu"></div>
    <div id="centred" style="margin:0 auto;width:60%"></div></body>)");
  // The counts don't have to fit the markup, which lets a case set exactly the limit it is about.
  const auto stats = [](int AText, int ALink, int AParas, int AHeads, int AImages, int ALinks) {
    TContentStats s;
    s.TextChars = AText;
    s.LinkTextChars = ALink;
    s.Paragraphs = AParas;
    s.Headings = AHeads;
    s.Images = AImages;
    s.Links = ALinks;
    return s;
  };
  // The role depends on the order of the rules as well as on the counts. meta has 500 characters
  // and three paragraphs, enough for a body, but its class name wins. With only a heading, 90
  // characters make plain a lead and 20 just a heading.
  struct TCase {
    const char *Id;
    TContentStats Stats;
    TBlockRole Role;
  } cases[] = {
      {"more", stats(20, 0, 0, 1, 0, 1), TBlockRole::Lead},     // pagination before the meta rule
      {"meta", stats(500, 0, 3, 0, 0, 0), TBlockRole::Meta},
      {"plain", stats(100, 80, 0, 0, 0, 4), TBlockRole::Meta},  // density 0.8, 20 chars, 4 links
      {"hero", stats(0, 0, 0, 0, 0, 0), TBlockRole::Hero},
      {"plain", stats(300, 0, 0, 1, 1, 0), TBlockRole::Hero},
      {"plain", stats(300, 20, 2, 0, 0, 0), TBlockRole::Body},
      {"plain", stats(90, 0, 0, 1, 0, 0), TBlockRole::Lead},
      {"plain", stats(20, 0, 0, 1, 0, 0), TBlockRole::Heading},
      {"h", stats(0, 0, 0, 0, 0, 0), TBlockRole::Heading},
      {"fig", stats(0, 0, 0, 0, 0, 0), TBlockRole::Media},
      {"plain", stats(50, 0, 0, 0, 1, 0), TBlockRole::Media},
      {"text", stats(50, 0, 0, 0, 0, 0), TBlockRole::Unknown},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(BlockRoleName(ClassifyBlockRole(d.ById(c.Id), c.Stats)), BlockRoleName(c.Role)) << c.Id;
  // The document root isn't an element and gets no role.
  EXPECT_EQ(ClassifyBlockRole(d.Root.get(), TContentStats()), TBlockRole::Unknown);

  // No width, margin or float is set, so the first two sums hold no layout terms.
  const THtmlResolvedStyle zero = ZeroFilledResolvedStyle();
  // main 520, role main 380, story 280 (also "main" is no body-copy word? it is: +120), 2 headings
  // 220, 3 paragraphs 210, 400 chars +200, headed text +120.
  EXPECT_DOUBLE_EQ(ContentBlockScore(d.ById("main"), zero, stats(400, 0, 3, 2, 0, 0)),
                   520 + 380 + 280 + 120 + 220 + 210 + 200 + 120);
  // div 80, role navigation -420, chrome word -420, density 0.9 -260, 12 links and 10 chars -180.
  EXPECT_DOUBLE_EQ(ContentBlockScore(d.ById("nav"), zero, stats(100, 90, 0, 0, 0, 12)), 80 - 420 - 420 - 260 - 180);
  // div 80, 1000 chars capped at +260, centred at 60 % +80, density 0.5 -140.
  EXPECT_DOUBLE_EQ(ContentBlockScore(d.ById("centred"), d.StyleOf(d.ById("centred")), stats(2000, 1000, 0, 0, 0, 0)),
                   80 + 260 + 80 - 140);
  // The figure has no text, so its link density is 1 and it gets the same -260 as the link-heavy
  // nav above. The sum is 50.
  EXPECT_DOUBLE_EQ(ContentBlockScore(d.ById("fig"), zero, stats(0, 0, 0, 0, 2, 0)), 220 + 90 - 260);
}

// The walk keeps its own stack: a body nested a million elements deep does not overflow it.
TEST(HtmlContentStats, MillionDeepBody)
{
  // The divs are never closed, so each one nests in the one before. Building and freeing the tree
  // pass through the same depth, so the test also fails if either of them recurses once per level.
  TStyledDoc d("<body>" + QStringLiteral("<div>").repeated(1'000'000) + "deep text");
  const TContentStats s = ComputeContentStats(d.ByTag("body"), d.Ctx);
  EXPECT_EQ(s.TextChars, 9);
  // Exactly the number of divs, as body itself isn't counted.
  EXPECT_EQ(s.Elements, 1'000'000);
}
