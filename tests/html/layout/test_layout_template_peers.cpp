// Real builder markup for the template probes: small MJML and Inky (Foundation for Emails)
// sources compiled at test time, with a table of what each probe answers on named elements of the
// output (read off the rules once, reviewed); and headless Chromium laying out two aligned tables
// and the row MergeAlignedSiblingTables makes of them.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <functional>
#include <vector>

#include "html/dom/kivHtml.Log.h"
#include "html/layout/kivHtml.LayoutContainers.h"
#include "html/layout/kivHtml.LayoutEmit.h"
#include "html/layout/kivHtml.LayoutProbes.h"
#include "html/layout/kivHtml.LayoutRestructure.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "html/layout/kivHtml.LayoutTableClass.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

// Fixed path, without a search: both tests skip when nothing exists here, even if the Node
// packages are installed.
const char *const TemplatePeerBrowser = "/usr/bin/chromium-headless-shell";

// Candidates go in as a list with the environment variable first and the two build-time
// directories after it, together with the three packages the tests need. The tests read an empty
// result as "tools missing" and skip.
QString TemplatePeerNodeDir()
{
  return kivLayoutTest::LayoutPeerToolsDir({qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR), QString::fromUtf8(KIV_NODE_DIR_FALLBACK)}, {"mjml", "inky", "puppeteer-core"});
}

// Hands AInput to the builder script in the given mode along with the browser path. The Chromium
// test relies on getting one JSON answer back for each input line, in input order.
QList<QByteArray> TemplatePeerRun(const QString &ANodeDir, const char *AMode, const QByteArray &AInput)
{
  return kivLayoutTest::LayoutPeerRunNode((QString::fromUtf8(KIV_HTML_LAYOUT_DIR) + QStringLiteral("/template_builders.mjs")), ANodeDir,
                                          QLatin1String(TemplatePeerBrowser), AMode, AInput);
}

// Needs no browser path, as it only turns builder sources into HTML. Callers index the result by
// source position, so they first assert that it has as many entries as ASources.
QStringList TemplatePeerCompile(const QString &ANodeDir, const char *AMode, const QStringList &ASources)
{
  return kivLayoutTest::LayoutPeerCompileBuilders((QString::fromUtf8(KIV_HTML_LAYOUT_DIR) + QStringLiteral("/template_builders.mjs")), ANodeDir,
                                                  AMode, ASources);
}

// Every element of the document for which AMatch holds, in document order.
std::vector<THtmlNode *> TemplatePeerAll(const kivLayoutTest::TViewDoc &ADoc, const std::function<bool(THtmlNode *)> &AMatch)
{
  // The collected pointers are borrowed from ADoc, which owns the tree through Root. They are
  // valid only while that document lives, so callers keep the document in a local variable beside
  // the list.
  std::vector<THtmlNode *> out;
  ForEachNodePreorder(ADoc.Root.get(), [&](THtmlNode *n) {
    if (n->Kind == THtmlNodeKind::hnElement && AMatch(n))
      out.push_back(n);
    // True is returned for matches and non-matches alike, so a match does not end the walk and the
    // result can hold several elements.
    return true;
  });
  return out;
}

// Substring test on the whole class attribute, so one fragment covers a family of names:
// "mj-column-per-" matches "mj-column-per-100" as well as narrower columns. Use a split into
// tokens, as the Inky cases do, where only the exact class may match.
bool TemplatePeerClass(const THtmlNode *ANode, const char *AFragment)
{
  return ANode->Attr(u"class").contains(QLatin1String(AFragment));
}

// The container decision for a box and the "MAILHTML" line it wrote.
struct TTemplatePeerDecision {
  bool Added = false;
  // Stays empty when the decision logs nothing; when several lines are logged, the last one
  // remains.
  QString Line;
};

// Builds a fresh layout state for each call, so the decision for one box cannot depend on a box
// offered before. ABox must belong to ADoc, because its style and the stylesheet are taken from
// there.
TTemplatePeerDecision TemplatePeerOffer(const kivLayoutTest::TViewDoc &ADoc, const THtmlNode *ABox)
{
  THtmlLayoutBuildState state;
  state.Stylesheet = ADoc.Sheet.get();
  // The same 600 px the templates and the parsed documents use, so width-dependent rules see a box
  // at its intended size.
  state.AvailableWidth = 600;
  ResetLayoutBlock(state);
  TTemplatePeerDecision d;
  // The sink is set outside the local state and captures d by reference, so it has to be taken
  // away again before this function returns.
  SetMailComponentLogSink([&](const QString &, const QString &AText) { d.Line = AText; });
  const THtmlResolvedStyle style = ADoc.StyleOf(ABox);
  // The container decision takes the box's inner markup as text, so the children are serialized
  // first, with the same resolved style that is passed on below.
  const QString inner = SerializeChildrenWithAnchorRepair(ABox, style, ADoc.Sheet.get());
  d.Added = TryAppendContainerBlock(style, THtmlLayoutSectionKind::mlsNone, inner, false, ABox, state);
  // Without this reset, a later log line would be written through a reference to a variable that
  // no longer exists.
  SetMailComponentLogSink(nullptr);
  return d;
}

// Used as source 5 below. The css-class is what lets the test find the text cell in the compiled
// output, and the zero padding keeps that cell from counting as a padded box.
const QString TemplatePeerMjmlText = QStringLiteral(
    "<mjml><mj-body width=\"600px\"><mj-section><mj-column><mj-text css-class=\"banner-text\" padding=\"0px\">Liebe Kundin, lieber "
    "Kunde, unser Sommer beginnt."
    "</mj-text></mj-column></mj-section></mj-body></mjml>");

} // namespace

TEST(LayoutTemplatePeers, MjmlAndInkyMarkupAsTheProbesSeeIt)
{
  const QString nodeDir = TemplatePeerNodeDir();
  if (nodeDir.isEmpty() || !QFile::exists(TemplatePeerBrowser))
    GTEST_SKIP() << "mjml, inky, puppeteer-core or chromium-headless-shell missing (scripts/install-deps installs them)";
  // Each arg() call returns a new string and leaves this frame unchanged, so it can be filled once
  // per source.
  const QString body = QStringLiteral("<mjml><mj-body width=\"600px\">%1</mj-body></mjml>");
  // The order matters: the blocks further down pick mjml[5] and mjml[0] by position, and failure
  // messages give the index. Add new sources at the end.
  const QStringList mjmlSources{
      // 0 hero with a background image
      body.arg("<mj-hero mode=\"fixed-height\" height=\"300px\" background-width=\"600px\" background-height=\"300px\" "
               "background-url=\"https://example.test/hero.jpg\" background-color=\"#2a3448\" padding=\"40px 0\">"
               "<mj-text color=\"#ffffff\" font-size=\"28px\" align=\"center\">Sommerangebote</mj-text>"
               "<mj-button href=\"https://example.test/\">Jetzt ansehen</mj-button></mj-hero>"),
      // 1 two columns, 2 three columns
      body.arg("<mj-section><mj-column><mj-image src=\"https://example.test/a.png\"></mj-image><mj-text>Links</mj-text>"
               "</mj-column><mj-column><mj-image src=\"https://example.test/b.png\"></mj-image><mj-text>Rechts</mj-text>"
               "</mj-column></mj-section>"),
      body.arg("<mj-section><mj-column><mj-text>Eins</mj-text></mj-column><mj-column><mj-text>Zwei</mj-text></mj-column>"
               "<mj-column><mj-text>Drei</mj-text></mj-column></mj-section>"),
      // 3 button, 4 social icons, 5 text section
      body.arg("<mj-section><mj-column><mj-button href=\"https://example.test/\">Bestellen</mj-button></mj-column>"
               "</mj-section>"),
      body.arg("<mj-section><mj-column><mj-social><mj-social-element name=\"facebook\" href=\"https://example.test/f\">"
               "Facebook</mj-social-element><mj-social-element name=\"twitter\" href=\"https://example.test/t\">Twitter"
               "</mj-social-element></mj-social></mj-column></mj-section>"),
      TemplatePeerMjmlText,
      // 6 image with caption, 7 spacer, 8 footer
      body.arg("<mj-section><mj-column><mj-image src=\"https://example.test/c.png\" alt=\"Bild\"></mj-image>"
               "<mj-text font-size=\"11px\">Bildunterschrift</mj-text></mj-column></mj-section>"),
      body.arg("<mj-section><mj-column><mj-spacer height=\"30px\"></mj-spacer></mj-column></mj-section>"),
      body.arg("<mj-section background-color=\"#eeeeee\"><mj-column><mj-text font-size=\"10px\">Impressum, Abmelden"
               "</mj-text></mj-column></mj-section>"),
  };
  const QStringList mjml = TemplatePeerCompile(nodeDir, "mjml", mjmlSources);
  // Fatal on purpose, since the indexing below would run past the end of a shorter list.
  ASSERT_EQ(mjml.size(), mjmlSources.size());

  // Both counters guard the loops: if a query matched nothing, the expectations inside would not
  // run and the test would pass without checking anything.
  int presentation = 0, columns = 0;
  for (int i = 0; i < mjml.size(); ++i) {
    const kivLayoutTest::TViewDoc doc(mjml[i], 600);
    for (THtmlNode *t : TemplatePeerAll(doc, [](THtmlNode *n) {
           return SameTextAscii(n->TagName, u"table") && SameTextAscii(n->Attr(u"role"), u"presentation");
         })) {
      ++presentation;
      EXPECT_TRUE(IsLayoutTable(t)) << "mjml " << i;
      EXPECT_FALSE(IsPlainDataTable(t)) << "mjml " << i;
    }
    for (THtmlNode *c : TemplatePeerAll(doc, [](THtmlNode *n) { return TemplatePeerClass(n, "mj-column-per-"); })) {
      ++columns;
      EXPECT_TRUE(HasColumnBuilderClass(c)) << "mjml " << i;
      // The element around a column must be recognised too, not just the column itself.
      EXPECT_TRUE(HasColumnBuilderClass(c->Parent)) << "mjml " << i;
    }
  }
  // A lower bound only, so extra presentation tables in the builder's output do not fail the test.
  EXPECT_GE(presentation, 20);
  // Source 1 gives 2 columns, source 2 gives 3 and sources 3 to 8 give one each: 2 + 3 + 6 = 11.
  // The hero has none. Adding a source with columns changes this number.
  EXPECT_EQ(columns, 11);

  // The text section: its cell (without padding, which would make it a padded box) holds compact
  // text and is refused as flowing text; its builder class makes it a styled candidate, so the line
  // is written. The column around it, which holds the cell's table, is promoted.
  {
    const kivLayoutTest::TViewDoc doc(mjml[5], 600);
    const std::vector<THtmlNode *> cells =
        TemplatePeerAll(doc, [](THtmlNode *n) { return SameTextAscii(n->TagName, u"td") && TemplatePeerClass(n, "banner-text"); });
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_TRUE(IsCompactTextContent(cells[0]));
    const TTemplatePeerDecision text = TemplatePeerOffer(doc, cells[0]);
    EXPECT_FALSE(text.Added);
    EXPECT_EQ(text.Line, "container reject flow-text td class=banner-text");
    const std::vector<THtmlNode *> column =
        TemplatePeerAll(doc, [](THtmlNode *n) { return TemplatePeerClass(n, "mj-column-per-100"); });
    ASSERT_EQ(column.size(), 1u);
    const TTemplatePeerDecision d = TemplatePeerOffer(doc, column[0]);
    EXPECT_TRUE(d.Added);
    EXPECT_TRUE(d.Line.startsWith("container add ")) << d.Line.toStdString();
    // Only the start and the end of the line are compared, which leaves the part between them free
    // to change.
    EXPECT_TRUE(d.Line.endsWith(" tables=1 rows=1 div class=mj-column-per-100 mj-outlook-group-fix")) << d.Line.toStdString();
  }
  // The hero: its background cell is promoted.
  {
    const kivLayoutTest::TViewDoc doc(mjml[0], 600);
    // The hero cell is recognised by its background attribute, as it has no class of the test's
    // own to search for.
    const std::vector<THtmlNode *> hero = TemplatePeerAll(
        doc, [](THtmlNode *n) { return SameTextAscii(n->TagName, u"td") && !n->Attr(u"background").isEmpty(); });
    ASSERT_EQ(hero.size(), 1u);
    const TTemplatePeerDecision d = TemplatePeerOffer(doc, hero[0]);
    EXPECT_TRUE(d.Added) << d.Line.toStdString();
    EXPECT_TRUE(d.Line.startsWith("container add ")) << d.Line.toStdString();
  }

  const QStringList inkySources{
      "<container><row><columns small=\"12\" large=\"6\">Links</columns><columns small=\"12\" large=\"6\">Rechts"
      "</columns></row><spacer size=\"16\"></spacer><button href=\"https://example.test/\">Los</button></container>",
      "<container><callout class=\"primary\"><p>Ein Hinweis im Kasten.</p></callout><menu><item href=\"#a\">A</item>"
      "<item href=\"#b\">B</item></menu></container>",
  };
  const QStringList inky = TemplatePeerCompile(nodeDir, "inky", inkySources);
  ASSERT_EQ(inky.size(), inkySources.size());
  struct TInkyCase {
    int Source;
    const char *Class;
    // Two independent answers, not opposites: the row table below is neither a layout table nor a
    // plain data table.
    bool Layout, Plain;
    const char *Why;
  } inkyCases[] = {
      {0, "container", true, false, "builder block class"},
      {0, "row", false, false, "its columns are th cells (a header table), and two nested tables keep it from being plain"},
      {0, "spacer", true, false, "one row without hints; a height attribute is styling"},
      {0, "button", true, false, "holds a nested table and a link"},
      {1, "callout", false, true, "its cells are th: a header table, and unstyled"},
      {1, "menu", true, false, "links"},
  };
  for (const TInkyCase &c : inkyCases) {
    const kivLayoutTest::TViewDoc doc(inky[c.Source], 600);
    const std::vector<THtmlNode *> t = TemplatePeerAll(doc, [&](THtmlNode *n) {
      // Compares whole class tokens, because short names such as "row" or "menu" could also occur
      // inside longer class names.
      return SameTextAscii(n->TagName, u"table") && n->Attr(u"class").split(' ').contains(QLatin1String(c.Class));
    });
    ASSERT_FALSE(t.empty()) << c.Class;
    // Matches come in document order, so t[0] is the first table with the class; later ones are
    // not checked.
    EXPECT_EQ(IsLayoutTable(t[0]), c.Layout) << c.Class << ": " << c.Why;
    EXPECT_EQ(IsPlainDataTable(t[0]), c.Plain) << c.Class << ": " << c.Why;
    EXPECT_FALSE(HasColumnBuilderClass(t[0])) << c.Class;
  }
}

TEST(LayoutTemplatePeers, MergedAlignedTablesKeepTheirPlaceInChromium)
{
  const QString nodeDir = TemplatePeerNodeDir();
  if (nodeDir.isEmpty() || !QFile::exists(TemplatePeerBrowser))
    GTEST_SKIP() << "mjml, inky, puppeteer-core or chromium-headless-shell missing (scripts/install-deps installs them)";
  // One pair in percent and one in pixels. In a 600 px host, 48% is 288 px for each table, which
  // leaves 24 px between them; 300 and 250 px leave 50 px. The merged row has to reproduce that
  // gap.
  const QStringList pairs{
      "<table data-peer-table=1 align=left width='48%' cellpadding=0 cellspacing=0 border=0><tr><td>Links</td></tr></table>"
      "<table data-peer-table=1 align=right width='48%' cellpadding=0 cellspacing=0 border=0><tr><td>Rechts</td></tr></table>",
      "<table data-peer-table=1 align=left width=300 cellpadding=0 cellspacing=0 border=0><tr><td>Links</td></tr></table>"
      "<table data-peer-table=1 align=right width=250 cellpadding=0 cellspacing=0 border=0><tr><td>Rechts</td></tr></table>",
  };
  // One compact JSON object per line. Compact output contains no line breaks of its own, so the
  // newline can separate the pairs.
  QByteArray in;
  for (const QString &p : pairs) {
    const QString html = "<div id=host>" + p + "</div>";
    const kivLayoutTest::TViewDoc doc(html, 600);
    THtmlNode *host = doc.Find("div");
    const QString merged = MergeAlignedSiblingTables(host, doc.StyleOf(host), doc.Sheet.get());
    // An empty result means the tables were not merged, and there would be nothing to compare in
    // the browser.
    ASSERT_FALSE(merged.isEmpty()) << p.toStdString();
    in += QJsonDocument(QJsonObject{{"original", html}, {"merged", merged}, {"width", 600}}).toJson(QJsonDocument::Compact) +
          '\n';
  }
  const QList<QByteArray> boxes = TemplatePeerRun(nodeDir, "tables", in);
  ASSERT_EQ(boxes.size(), pairs.size());
  for (int i = 0; i < boxes.size(); ++i) {
    // An answer that is not valid JSON becomes an empty object, so both arrays are empty and the
    // size checks below report it with the raw text.
    const QJsonObject o = QJsonDocument::fromJson(boxes[i]).object();
    const QJsonArray a = o["original"].toArray(), b = o["merged"].toArray();
    ASSERT_EQ(a.size(), 2) << boxes[i].toStdString();
    ASSERT_EQ(b.size(), 2) << boxes[i].toStdString();
    for (int t = 0; t < 2; ++t) {
      // The first two numbers reported for each table are compared between the original and the
      // merged markup, with a tolerance of 2 for small layout differences.
      EXPECT_NEAR(b[t].toArray()[0].toDouble(), a[t].toArray()[0].toDouble(), 2.0) << "pair " << i << " table " << t;
      EXPECT_NEAR(b[t].toArray()[1].toDouble(), a[t].toArray()[1].toDouble(), 2.0) << "pair " << i << " table " << t;
    }
  }
}
