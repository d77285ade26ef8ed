// The primary-content search and render beside Mozilla's Readability (npm @mozilla/readability on
// jsdom) on article pages with page furniture: both keep the same marked article text (A<n>) and
// drop the same furniture (F<n>), except for the listed differences, each with its reason and
// checked to be real.
#include <gtest/gtest.h>

#include "common/kivTestPrint.h"
#include "content_test_util.h"
#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/pipeline/kivHtml.PrimaryContent.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>

using namespace kivHtml;
using kivContentTest::TDoc;

namespace {

// Takes the first directory that holds both packages, the environment variable before the two
// built-in paths. One package alone is not enough, as the script is run with both. An empty result
// makes the test skip, not fail.
QString ReadabilityToolsDir()
{
  for (const QString &dir :
       {qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR), QString::fromUtf8(KIV_NODE_DIR_FALLBACK)})
    if (!dir.isEmpty() && QFile::exists(dir + "/tools/node_modules/@mozilla/readability/package.json") &&
        QFile::exists(dir + "/tools/node_modules/jsdom/package.json"))
      return dir + "/tools";
  return {};
}

// Runs one node process for all pages: they go in as one JSON array on standard input, and an
// array of mark strings comes back, matched to the pages by position. If node does not start, the
// list is empty and the caller's size check fails.
QStringList RunReadability(const QString &AToolsDir, const QStringList &ADocuments)
{
  QProcess p;
  p.start("node", {QString::fromUtf8(KIV_HTML_PIPELINE_DIR) + "/readability_tokens.mjs", AToolsDir});
  if (!p.waitForStarted())
    return {};
  p.write(QJsonDocument(QJsonArray::fromStringList(ADocuments)).toJson(QJsonDocument::Compact));
  // Ends the input; a reader that waits for the end of its standard input would otherwise hang
  // until the timeout.
  p.closeWriteChannel();
  // The result is not looked at: output cut short by the timeout is no valid JSON, parses to an
  // empty array and so fails the caller's size check.
  p.waitForFinished(120000);
  const QByteArray err = p.readAllStandardError();
  // Anything on standard error fails the test, even if the results arrive complete.
  if (!err.isEmpty())
    ADD_FAILURE() << err.toStdString();
  QStringList out;
  for (const QJsonValue &v : QJsonDocument::fromJson(p.readAllStandardOutput()).array())
    out << v.toString();
  return out;
}

// Sentences of news prose with commas, as articles have them; each paragraph starts with its mark.
QString Prose(const QString &AMark, int ASentences = 4)
{
  static const char *const sentences[] = {
      "The council met on Tuesday evening, after weeks of delay, to discuss the new plan for the harbour district.",
      "Residents, shop owners and two local schools had asked for more time, citing noise, traffic and cost.",
      "According to the minutes, the vote was close, and several members asked for an independent review.",
      "The mayor said the city would publish the full report, including its budget, before the end of the month.",
      "Critics argued that the figures were optimistic, that the timeline was short, and that nobody had asked them.",
      "Supporters, on the other hand, pointed to new jobs, better transport links and a cleaner waterfront.",
  };
  // The number in the mark also picks the first sentence, so neighbouring paragraphs differ: "A5"
  // with two sentences takes index 5 and then, by the modulo, index 0. The mark must therefore be
  // one letter followed by digits.
  QString s = AMark + u' ';
  for (int i = 0; i < ASentences; ++i)
    s += QString::fromLatin1(sentences[(i + AMark.mid(1).toInt()) % 6]) + u' ';
  return s.trimmed();
}

// Marks run on from AFirst: Paras(2, 6) gives A2 to A7, so a heading marked A1 can stand before
// it.
QString Paras(int AFirst, int ACount)
{
  QString s;
  for (int i = 0; i < ACount; ++i)
    s += "<p>" + Prose(QStringLiteral("A%1").arg(AFirst + i)) + "</p>\n";
  return s;
}

// Furniture made of link text alone. arg() fills both places of %1, so Links(11, 6) marks its
// items F11 to F16 and links them to /p11 to /p16.
QString Links(int AFirst, int ACount)
{
  QString s = "<ul>";
  for (int i = 0; i < ACount; ++i)
    s += QStringLiteral("<li><a href='/p%1'>F%1 Related page</a></li>").arg(AFirst + i);
  return s + "</ul>";
}

// Every page gets the same title. It matters to the comparison: several entries of KDifferences
// rest on a headline that repeats it.
QString Page(const QString &ABody)
{
  return "<!DOCTYPE html><html><head><meta charset=utf-8><title>Harbour plan</title></head><body>\n" + ABody +
         "\n</body></html>";
}

// The position in this list is the page number used by KDifferences and in the failure messages,
// so a page put in between shifts the entries after it. Within a page each mark may occur only
// once: OurTokens drops repeats, and a second use would hide that one of the two places was lost
// or kept.
QStringList ArticlePages()
{
  QStringList pages;
  // 0: a blog page: header navigation, article, sidebar, footer.
  pages << Page("<header><nav>" + Links(1, 5) + "</nav></header>\n<main><article><h1>A1 Harbour plan</h1>\n" +
                Paras(2, 6) + "</article></main>\n<aside class=sidebar><h3>F10 Popular</h3>" + Links(11, 6) +
                "</aside>\n<footer><p>F20 Copyright 2026, all rights reserved.</p></footer>");
  // 1: a news page of divs with classes, a byline and comments.
  pages << Page("<div id=page><div class=masthead>F1 The Daily Harbour</div><div class=menu>" + Links(2, 6) +
                "</div>\n<div class=story><h1>A1 Council votes on harbour plan</h1><p class=byline>F9 By a reporter</p>\n" +
                Paras(2, 7) + "</div>\n<div class=comments><h3>F10 Comments</h3><div class=comment><p>F11 Great news, "
                "finally something happens here.</p></div><div class=comment><p>F12 I do not agree with this at all, "
                "the cost is far too high.</p></div></div>\n<div class=footer>F20 Contact, imprint, privacy</div></div>");
  // 2: a table layout with a navigation column.
  pages << Page("<table width=100%><tr><td class=nav width=200>" + Links(1, 8) + "</td><td class=content>"
                "<h1>A1 The harbour plan</h1>\n" + Paras(2, 6) + "</td></tr></table>\n<p class=footer>F20 Footer text</p>");
  // 3: an article in sections with headings, and a related-links box.
  pages << Page("<nav>" + Links(1, 4) + "</nav><article><h1>A1 What the plan means</h1>"
                "<section><h2>A2 Traffic</h2>" + Paras(3, 3) + "</section><section><h2>A6 Costs</h2>" + Paras(7, 3) +
                "</section></article><div class=related><h3>F10 Related</h3>" + Links(11, 5) + "</div>");
  // 4: an article with a figure and share buttons.
  pages << Page("<div class=share><a href='/s1'>F1 Share</a> <a href='/s2'>F2 Tweet</a> <a href='/s3'>F3 Mail</a></div>"
                "<article><h1>A1 Pictures of the harbour</h1><figure><img src=h.jpg alt=''><figcaption>A2 The harbour "
                "at dawn, seen from the old pier.</figcaption></figure>\n" + Paras(3, 6) + "</article>"
                "<div class=share><a href='/s4'>F4 Share</a></div>");
  // 5: plain nested divs: breadcrumbs, the text, a newsletter box.
  pages << Page("<div><div class=breadcrumb><a href='/'>F1 Home</a> &gt; <a href='/city'>F2 City</a></div>"
                "<div><div><h1>A1 Harbour</h1>" + Paras(2, 6) + "</div></div><div class=newsletter><p>F10 Sign up for "
                "our newsletter, it is free.</p><form><input name=mail><button>F11 Subscribe</button></form></div></div>");
  // 6: an article with a quote and a list inside its text.
  pages << Page("<header><a href='/'>F1 Logo</a></header><article><h1>A1 Voices</h1>" + Paras(2, 3) +
                "<blockquote><p>" + Prose("A5", 2) + "</p></blockquote><ul><li>" + Prose("A6", 1) + "</li><li>" +
                Prose("A7", 1) + "</li></ul>" + Paras(8, 2) + "</article><footer>F20 Footer</footer>");
  // 7: a cookie notice first and a grid of teasers after the article.
  pages << Page("<div class=cookie-banner><p>F1 We use cookies to improve the site.</p><button>F2 Accept</button></div>"
                "<div class=main><h1>A1 The vote</h1>" + Paras(2, 6) + "</div><div class=teasers>"
                "<div class=teaser><h3><a href='/t1'>F10 Other story</a></h3><p>F11 A short teaser.</p></div>"
                "<div class=teaser><h3><a href='/t2'>F12 More news</a></h3><p>F13 Another teaser.</p></div></div>");
  return pages;
}

// Takes one page through search and rendering and returns the marks that survive, as one sorted
// string. Words between the marks are not compared, nor is the order in which the marks appear.
QString OurTokens(const QString &AHtml)
{
  TDoc d(AHtml);
  auto sheet = ParseHtmlStylesheet(AHtml, 800);
  const THtmlNode *body = d.ByTag("body");
  THtmlResolvedStyle base, bodyStyle;
  InitDefaultResolvedStyle(base);
  TPrimaryContentSearch search;
  search.Stylesheet = sheet.get();
  TContentStats stats;
  // The search starts at the body with the default style as the inherited one. The answer is in
  // search.BestNode; stats has to be passed but is not used afterwards.
  FindPrimaryContentNode(body, base, false, stats, search);
  // A word instead of an empty string, so that finding nothing cannot be taken for a page whose
  // marks were all dropped.
  if (!search.BestNode)
    return QStringLiteral("none");
  // The search was given the style above the body; the rendering is given the body's own, so it
  // has to be resolved first.
  ResolveHtmlNodeStyle(body, base, sheet.get(), bodyStyle);
  const QString fragment = RenderPrimaryContent(body, search.BestNode, bodyStyle, sheet.get());
  // A mark may follow the text before it directly ("TrafficA3" in a text without markup).
  static const QRegularExpression token(QStringLiteral("(?<![0-9])[AF][0-9]+"));
  // Each mark is kept once, however often the rendered fragment repeats it.
  QStringList tokens;
  for (auto it = token.globalMatch(fragment); it.hasNext();) {
    const QString t = it.next().captured();
    if (!tokens.contains(t))
      tokens << t;
  }
  // Sorts by letter, then by number: A2 comes before A10, which a plain string sort would turn
  // round, and all A marks come before the F marks. The expected strings in KDifferences are
  // written in this order.
  std::sort(tokens.begin(), tokens.end(), [](const QString &A, const QString &B) {
    return A[0] != B[0] ? A[0] < B[0] : A.mid(1).toInt() < B.mid(1).toInt();
  });
  return tokens.join(u' ');
}

// A page on which the two are known to disagree. Ours is the exact string OurTokens must return,
// with single blanks between the marks; Reason appears in the failure message.
struct TDifference {
  int Page;
  const char *Ours;
  const char *Reason;
};

// Pages without an entry must agree fully. An entry does not excuse a page from checking: it fixes
// our result to one exact string, for page 5 with F10 but without F11, the mark of the button.
const TDifference KDifferences[] = {
    {0, "A1 A2 A3 A4 A5 A6 A7", "Readability takes out a headline that repeats the page title (it reports it as the title)"},
    {1, "A1 A2 A3 A4 A5 A6 A7 A8 F9",
     "the headline repeats the title, and Readability takes the byline out as metadata; the content here keeps both"},
    {4, "A1 A2 A3 A4 A5 A6 A7 A8", "the headline repeats the title"},
    {5, "A1 A2 A3 A4 A5 A6 A7 F10",
     "the headline repeats the title; the newsletter box's sentence shares the text's parent and joins its range here "
     "(its button does not), Readability drops the box by its class name"},
};

} // namespace

TEST(HtmlPrimaryReadabilityPeer, SameArticleTextAsReadability)
{
  const QString tools = ReadabilityToolsDir();
  if (tools.isEmpty())
    GTEST_SKIP() << "@mozilla/readability and jsdom are not installed (scripts/install-deps)";
  const QStringList pages = ArticlePages();
  const QStringList theirs = RunReadability(tools, pages);
  // Stops here on a failed or incomplete run, since theirs is indexed by page below.
  ASSERT_EQ(theirs.size(), pages.size());
  for (int i = 0; i < pages.size(); ++i) {
    const QString ours = OurTokens(pages[i]);
    const TDifference *diff = nullptr;
    // Bound by reference on purpose: diff must point into the array, as the address of a loop copy
    // would be invalid after its pass.
    for (const auto &d : KDifferences)
      if (d.Page == i)
        diff = &d;
    if (diff) {
      EXPECT_EQ(ours.toStdString(), diff->Ours) << "page " << i << " (" << diff->Reason << ")";
      // Keeps the list honest: once Readability returns the same marks, the entry fails and has to
      // be removed.
      EXPECT_NE(ours, theirs[i]) << "page " << i << ": listed as a difference but Readability agrees";
      continue;
    }
    EXPECT_EQ(ours.toStdString(), theirs[i].toStdString()) << "page " << i;
  }
}
