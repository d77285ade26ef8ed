#include <gtest/gtest.h>

#include "content_test_util.h"
#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "html/pipeline/kivHtml.ContentMemo.h"
#include "html/pipeline/kivHtml.ContentRanges.h"
#include "html/pipeline/kivHtml.PrimaryContent.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <set>

using namespace kivHtml;
using kivContentTest::Para;
using kivContentTest::TDoc;

namespace {

struct TRendered {
  const THtmlNode *Primary = nullptr;
  QString Fragment;
};

// Search and render as the mail road does them.
TRendered Render(const TDoc &ADoc, THtmlCssStylesheet *ASheet)
{
  TRendered r;
  const THtmlNode *body = ADoc.ByTag("body");
  THtmlResolvedStyle base, bodyStyle;
  InitDefaultResolvedStyle(base);
  TPrimaryContentSearch search;
  search.Stylesheet = ASheet;
  TContentStats stats;
  FindPrimaryContentNode(body, base, false, stats, search);
  r.Primary = search.BestNode;
  ResolveHtmlNodeStyle(body, base, ASheet, bodyStyle);
  r.Fragment = RenderPrimaryContent(body, r.Primary, bodyStyle, ASheet);
  return r;
}

// Every start tag of the fragment is the unchanged start tag of an element of the source.
void ExpectNothingAdded(const TDoc &ADoc, const QString &AFragment)
{
  QSet<QString> tags;
  std::vector<const THtmlNode *> stack{ADoc.Root.get()};
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (n->Kind == THtmlNodeKind::hnElement)
      tags.insert(HtmlOpenTagMarkup(n));
    for (const THtmlNode *c : n->Children)
      stack.push_back(c);
  }
  static const QRegularExpression start(QStringLiteral("<[a-zA-Z][^>]*>"));
  for (auto it = start.globalMatch(AFragment); it.hasNext();) {
    const QString tag = it.next().captured();
    EXPECT_TRUE(tags.contains(tag)) << tag.toStdString();
  }
}

} // namespace

TEST(HtmlPrimaryRender, ArticleWithoutPageFurniture)
{
  const QString links = "<a href='/a'>Home</a> <a href='/b'>News</a> <a href='/c'>Sport</a> <a href='/d'>Weather</a>"
                        " <a href='/e'>Shop</a> <a href='/f'>Help</a>";
  TDoc d("<body><div id='page'><nav class='menu'>" + links + "</nav>"
         "<div id='main' class='article-main'><h1 class='headline'>Rates stay put</h1>"
         "<p class='byline'>By A. Writer</p><div class='share'>" + links + "</div>"
         "<div class='story-body'>" + Para + Para + Para + "<div class='related'>" + links + "</div>" + Para +
         "<div class='empty'><script>x()</script></div></div></div>"
         "<aside class='sidebar'><h3>Most read</h3>" + links + "</aside>"
         "<footer><p>Imprint and contact</p>" + links + "</footer></div></body>");
  auto sheet = ParseHtmlStylesheet(QString(), 800);
  const TRendered r = Render(d, sheet.get());
  ASSERT_EQ(r.Primary, d.ById("main")) << "the article holds the most, with its content words";
  // The chain page > main. Inside main the stacked content run is the story body alone (the share
  // row between it and the headline has a low score, so neither the headline nor the byline is
  // its direct neighbour); inside the story body the three leading paragraphs form the run and the
  // related box after them ends it, so the fourth paragraph and the div after it stay out.
  // Navigation, sidebar and footer are off the path.
  EXPECT_EQ(r.Fragment.toStdString(),
            QString("<div id=\"page\"><div id=\"main\" class=\"article-main\"><div class=\"story-body\">" + Para +
                    Para + Para + "</div></div></div>")
                .toStdString());
  ExpectNothingAdded(d, r.Fragment);
}

TEST(HtmlPrimaryRender, EmptiedElementsInsideTheContentStay)
{
  TDoc d("<body><div><nav><a href='/'>Home</a></nav><article id='a'><p class='lead'>Short news.</p>"
         "<div class='x'><script>track()</script></div></article></div></body>");
  auto sheet = ParseHtmlStylesheet(QString(), 800);
  const TRendered r = Render(d, sheet.get());
  ASSERT_EQ(r.Primary, d.ById("a")) << "an article is taken below 160 characters";
  EXPECT_EQ(r.Fragment, "<div><article id=\"a\"><p class=\"lead\">Short news.</p><div class=\"x\"></div></article></div>");
}

TEST(HtmlPrimaryRender, NewsletterFixturesRenderCleanly)
{
  const QDir dir(QString::fromUtf8(KIV_HTML_LAYOUT_FIXTURES) + "/newsletters");
  int rendered = 0;
  for (const QString &name : dir.entryList({"*.html"}, QDir::Files, QDir::Name)) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    TDoc d(html);
    auto sheet = ParseHtmlStylesheet(html, 800);
    const TRendered r = Render(d, sheet.get());
    if (!r.Primary)
      continue;
    ++rendered;
    EXPECT_FALSE(r.Fragment.isEmpty()) << name.toStdString();
    ExpectNothingAdded(d, r.Fragment);
    // The fragment parses back, its first element first.
    static const QRegularExpression firstTag(QStringLiteral("^<([a-zA-Z][a-zA-Z0-9]*)"));
    const QString tag = firstTag.match(r.Fragment).captured(1);
    ASSERT_FALSE(tag.isEmpty()) << name.toStdString();
    TDoc again(r.Fragment);
    EXPECT_NE(again.ByTag(tag), nullptr) << name.toStdString();
  }
  EXPECT_GT(rendered, 0);
}

// The memo changes nothing but the time: every fixture renders to the same bytes without it.
TEST(HtmlPrimaryRender, MemoGivesTheSameBytes)
{
  const QDir dir(QString::fromUtf8(KIV_HTML_LAYOUT_FIXTURES) + "/newsletters");
  QStringList sources;
  for (const QString &name : dir.entryList({"*.html"}, QDir::Files, QDir::Name)) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    sources << QString::fromUtf8(f.readAll());
  }
  sources << "<body><div><nav><a href='/'>Home</a> <a href='/x'>X</a></nav><div class='story-main'><h1>Title</h1>" + Para +
                 Para + "<div class='teaser'><h3>More</h3>" + Para + "</div><p class='byline'>By me</p><div class='teaser'>"
                 "<h3>Other</h3>" + Para + "</div></div><footer>" + Para + "</footer></div></body>";
  // Story cards whose links all differ: their styles differ only by the link, and the memo
  // shares styles and pair scores across the cards.
  QString cards = "<style>.col{width:50%;float:left}</style><body><div class='nav'><a href='/'>Home</a></div><div>";
  for (int i = 0; i < 8; ++i) // without the memo, time grows steeply with the cards
    cards += QStringLiteral("<div class='row'><div class='col story-card'><h3>Story %1</h3><p>The story number %1 tells "
                            "what happened this week, and why it matters.</p><a href='/s/%1'><b>Read</b> more</a></div>"
                            "<div class='col story-card'><h3>Story %1b</h3><p>A second story beside it.</p></div></div>")
                 .arg(i);
  sources << cards + "</div><div class='footer'><a href='/u'>Unsubscribe</a></div></body>";
  for (const QString &html : sources) {
    auto sheet = ParseHtmlStylesheet(html, 800);
    TDoc d(html);
    SetContentMemoEnabled(true);
    const TRendered on = Render(d, sheet.get());
    SetContentMemoEnabled(false);
    const TRendered off = Render(d, sheet.get());
    SetContentMemoEnabled(true);
    EXPECT_EQ(on.Primary, off.Primary);
    EXPECT_EQ(on.Fragment.toStdString(), off.Fragment.toStdString());
  }
  EXPECT_EQ(ActiveContentMemo(), nullptr) << "the render call's memo is gone after it";
}

// Links differ only in their targets, which the heuristics never read: under a memo the links
// and the elements inside them share one kept style each, with no target, where every link kept
// two style records of its own before. Without a memo the cascade's styles come as they are.
TEST(HtmlPrimaryRender, MemoSharesTheStylesOfLinks)
{
  QString html = "<body><div id='list'>";
  for (int i = 0; i < 40; ++i)
    html += QStringLiteral("<a href='/s/%1'><b>Read</b> %1</a>").arg(i);
  html += "</div></body>";
  auto sheet = ParseHtmlStylesheet(html, 800);
  TDoc d(html);
  const THtmlNode *list = d.ById("list");
  ASSERT_NE(list, nullptr);
  THtmlResolvedStyle base;
  InitDefaultResolvedStyle(base);
  {
    const TContentMemoScope scope;
    ASSERT_NE(ActiveContentMemo(), nullptr);
    const THtmlSharedResolvedStyle listStyle = ResolveContentStyle(list, base, sheet.get());
    std::set<const THtmlResolvedStyle *> links, bolds;
    for (const THtmlNode *a : list->Children) {
      const THtmlSharedResolvedStyle linkStyle = ResolveContentStyle(a, *listStyle, sheet.get());
      const THtmlSharedResolvedStyle boldStyle = ResolveContentStyle(a->Children[0], *linkStyle, sheet.get());
      EXPECT_TRUE(linkStyle->LinkHref.isEmpty());
      EXPECT_TRUE(boldStyle->LinkHref.isEmpty());
      links.insert(linkStyle.get());
      bolds.insert(boldStyle.get());
      THtmlResolvedStyle cascade;
      ResolveHtmlNodeStyle(a, *listStyle, sheet.get(), cascade);
      cascade.LinkHref.clear();
      EXPECT_TRUE(cascade == *linkStyle) << "the kept style is the cascade's but for the link";
    }
    EXPECT_EQ(links.size(), 1u);
    EXPECT_EQ(bolds.size(), 1u);
    EXPECT_EQ(ActiveContentMemo()->KeptStyles.size(), 3u); // the list, the links, the bold words
  }
  ASSERT_EQ(ActiveContentMemo(), nullptr);
  EXPECT_EQ(ResolveContentStyle(list->Children[7], base, sheet.get())->LinkHref, "/s/7");
}

TEST(HtmlPrimaryRender, RangeSelectorsEdgeCases)
{
  EXPECT_TRUE(AreWidthClassesCompatible("full", "wide"));
  EXPECT_TRUE(AreWidthClassesCompatible("", "narrow"));
  EXPECT_FALSE(AreWidthClassesCompatible("narrow", "wide"));
  EXPECT_FALSE(AreWidthClassesCompatible("main", "full"));
  // A wide column (60 %) beside a full anchor (90 %) in a row: compatible classes, but 30 > 28
  // points apart; it joins through its column score alone.
  const auto style = [](float APercent) {
    THtmlResolvedStyle s = ZeroFilledResolvedStyle();
    s.WidthPercent = APercent;
    return s;
  };
  int low = 0, high = 0;
  EXPECT_FALSE(ExpandColumnGroup({style(90), style(60)}, {500, 400}, {0, 100}, 0, TContainerLayoutKind::Row, low, high));
  EXPECT_TRUE(ExpandColumnGroup({style(90), style(60)}, {500, 400}, {300, 130}, 0, TContainerLayoutKind::Row, low, high));
  EXPECT_EQ(high, 1);
  EXPECT_FALSE(ExpandColumnGroup({style(90), style(60)}, {500, -300}, {300, 130}, 0, TContainerLayoutKind::Row, low, high))
      << "a column score reaching the threshold still needs a child score above -280";
  EXPECT_FALSE(ExpandColumnGroup({style(90)}, {500, 1}, {0}, 0, TContainerLayoutKind::Row, low, high)) << "lengths differ";

  EXPECT_TRUE(AreStoryLabelsCompatible("story-card", "story-flow"));
  EXPECT_TRUE(AreStoryLabelsCompatible("meta", "META"));
  EXPECT_FALSE(AreStoryLabelsCompatible("meta", "story-card"));
  EXPECT_FALSE(AreStoryLabelsCompatible("", ""));

  TDoc d("<body><div class='teaser' id='t'>x</div><div class='teaser readmore' id='flow'><h3>Next</h3></div>"
         "<ul><li id='li'><h3>Title</h3>" + QString(40, u'y') + "</li></ul><div id='h'><h4>Small</h4></div>"
         "<div class='footer' id='meta'>" + Para + "</div></body>");
  TPrimaryContentContext ctx;
  const auto label = [&](const char *AId) { return ClassifyStoryBlock(d.ById(AId), d.ById(AId), ctx).toStdString(); };
  EXPECT_EQ(label("t"), "story-card");
  EXPECT_EQ(label("flow"), "story-flow") << "a pagination word comes first";
  EXPECT_EQ(label("li"), "story-card") << "an li with a heading and 40 characters";
  EXPECT_EQ(label("h"), "") << "heading only, short, no story word";
  EXPECT_EQ(label("meta"), "meta");

  // Two visible children never make a content run.
  TDoc two("<body><div id='c'><div>" + Para + Para + Para + "</div><div>" + Para + "</div></div></body>");
  int first = 0, last = 0;
  THtmlResolvedStyle base;
  InitDefaultResolvedStyle(base);
  EXPECT_FALSE(SelectContentRange(two.ById("c"), base, ctx, first, last));
  EXPECT_EQ(first, -1);
}

// The twelve newsletters as their builders compile them (fixtures/newsletters/compile.py): the
// rendered primary content of each equals its golden "<name>.primary.html", with the memo and
// without it. Eleven of them hold less text than a candidate needs and have none. The goldens
// were reviewed by eye as the article range of each mail; a difference is printed and written to
// "<name>.primary.actual" in the test's temporary folder, to be reviewed, never copied blindly.
TEST(HtmlPrimaryRender, NewsletterGoldens)
{
  const QDir dir(QString::fromUtf8(KIV_HTML_PIPELINE_DIR) + "/fixtures/newsletters");
  QStringList names = dir.entryList({"*.html"}, QDir::Files, QDir::Name);
  names.removeIf([](const QString &AName) { return AName.endsWith(".primary.html"); });
  ASSERT_EQ(names.size(), 12);
  const QString artefacts = QDir::temp().filePath("kiv-primary-goldens");
  QDir().mkpath(artefacts);
  for (const QString &name : names) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    TDoc d(html);
    auto sheet = ParseHtmlStylesheet(html, 800);
    const TRendered r = Render(d, sheet.get());
    const QString base = name.chopped(5);
    QFile g(dir.filePath(base + ".primary.html"));
    const QString golden = g.open(QIODevice::ReadOnly) ? QString::fromUtf8(g.readAll()) : QString();
    // Mails whose text stays under the candidate minimum (160 characters, two paragraphs) have no
    // primary content; the caller then takes its main/article fallback.
    const QString actual = r.Primary ? r.Fragment + u'\n' : QStringLiteral("(no primary content)\n");
    if (actual != golden) {
      QFile out(artefacts + u'/' + base + ".primary.actual");
      if (out.open(QIODevice::WriteOnly))
        out.write(actual.toUtf8());
      ADD_FAILURE() << name.toStdString() << " differs from its golden; the fragment is in "
                    << out.fileName().toStdString() << "\n" << actual.toStdString();
    }
    ExpectNothingAdded(d, r.Fragment);
    SetContentMemoEnabled(false);
    const TRendered off = Render(d, sheet.get());
    SetContentMemoEnabled(true);
    EXPECT_EQ(off.Fragment.toStdString(), r.Fragment.toStdString()) << name.toStdString();
  }
}
