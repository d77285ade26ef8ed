// A "<" that opens no markup is text: the parser (both modes), the markup repair and the tag
// scans of the text conversion read the same text and the same elements as headless Chromium.
#include <gtest/gtest.h>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/dom/kivHtml.TagStart.h"
#include "html/pipeline/uHtmlViewerPrepareCore.h"
#include "html/pipeline/uHtmlViewerRepair.h"
#include "html/pipeline/uHtmlViewerScan.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

using namespace kivHtml;

namespace {

const char *const MarkupTextBrowser = "/usr/bin/chromium-headless-shell";

QString PuppeteerNodeDir()
{
  for (const QString &dir : {qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR),
                             QString::fromUtf8(KIV_NODE_DIR_FALLBACK)})
    if (!dir.isEmpty() && QFile::exists(dir + "/tools/node_modules/puppeteer-core/package.json"))
      return dir + "/tools";
  return {};
}

struct TDomFacts {
  QString Text;
  QStringList Elements;  // local names in document order
};

QList<TDomFacts> ChromiumFacts(const QString &ANodeDir, const QStringList &AFragments)
{
  QProcess node;
  node.start("node", {QString::fromUtf8(KIV_HTML_PIPELINE_DIR) + "/markup_text_dom.mjs", ANodeDir,
                      QString::fromUtf8(MarkupTextBrowser)});
  if (!node.waitForStarted())
    return {};
  for (const QString &f : AFragments)
    node.write(QJsonDocument(QJsonArray{f}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + '\n');
  node.closeWriteChannel();
  node.waitForFinished(120000);
  EXPECT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
  QList<TDomFacts> out;
  for (const QByteArray &line : node.readAllStandardOutput().split('\n')) {
    if (line.trimmed().isEmpty())
      continue;
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    TDomFacts f;
    f.Text = o.value("text").toString();
    for (const QJsonValue &v : o.value("elements").toArray())
      f.Elements << v.toString();
    out << f;
  }
  return out;
}

TDomFacts OurFacts(const THtmlNode *ARoot)
{
  TDomFacts f;
  ForEachNodePreorder(const_cast<THtmlNode *>(ARoot), [&](THtmlNode *n) {
    if (n->Kind == THtmlNodeKind::hnText)
      f.Text += n->Text;
    else if (n->Kind == THtmlNodeKind::hnElement)
      f.Elements << n->TagName;
    return true;
  });
  return f;
}

QString Collapsed(const QString &AText)
{
  return AText.simplified();
}

QString WithoutSpace(QString AText)
{
  AText.remove(QRegularExpression(QStringLiteral("\\s")));
  return AText;
}

// Mail text with "<" written as itself, markup around it, and the borders of the rule.
const QStringList MarkupTextCases = {
    "a < b",
    "1 <2",
    "x<=y",
    "<3",
    "< p>",
    "<p>ok</p>",
    "a <b>b</b>",
    "<!-- c -->",
    "<?x?>",
    "</ p>",
    "a</3>b",
    "<>x</>",
    "Preis < 10 \u20AC <b>fett</b>",
    "<p>1 <2 und 3> 2</p>",
    "x < y <p>z</p>",
    "a <- b -> c",
    "a<\u00E4>b",
    "<div>a <\tb</div>",
    "<p>if (i<j && j>k) x</p>",
    "<ul><li>a<3<li>b</ul>",
    "<table><tr><td>x < y</td><td>1 <2</td></tr></table>",
    "a <",
    "a </",
};

} // namespace

TEST(HtmlMarkupText, TagStartsFollowTheBrowsersTokenizer)
{
  const struct {
    const char16_t *Text;
    qsizetype At;
    THtmlTagStart Start;
  } cases[] = {
      {u"<p>", 0, THtmlTagStart::tsStartTag},   {u"<Z", 0, THtmlTagStart::tsStartTag},
      {u"</p>", 0, THtmlTagStart::tsEndTag},    {u"<!x", 0, THtmlTagStart::tsDeclaration},
      {u"<?x", 0, THtmlTagStart::tsDeclaration}, {u"</3>", 0, THtmlTagStart::tsDeclaration},
      {u"</ p>", 0, THtmlTagStart::tsDeclaration}, {u"</>", 0, THtmlTagStart::tsDeclaration},
      {u"< p>", 0, THtmlTagStart::tsText},       {u"<3", 0, THtmlTagStart::tsText},
      {u"<=", 0, THtmlTagStart::tsText},         {u"<>", 0, THtmlTagStart::tsText},
      {u"<\u00E4>", 0, THtmlTagStart::tsText},   {u"a<", 1, THtmlTagStart::tsText},
      {u"a</", 1, THtmlTagStart::tsText},        {u"ab", 0, THtmlTagStart::tsText},
      {u"<p>", 3, THtmlTagStart::tsText},        {u"<p>", -1, THtmlTagStart::tsText},
  };
  for (const auto &c : cases)
    EXPECT_EQ(HtmlTagStartAt(QStringView(c.Text), c.At), c.Start) << QString::fromUtf16(c.Text).toStdString();
  EXPECT_EQ(IndexOfHtmlTagStart(u"a < b <3 <= <b>", 0), 12);
  EXPECT_EQ(IndexOfHtmlTagStart(u"a < b </ p>", 0), 6);
  EXPECT_EQ(IndexOfHtmlTagStart(u"a < b <3", 0), -1);
}

// Ids still count every "<" of the source, also those that are text, so both modes and the
// editor's arithmetic stay in step.
TEST(HtmlMarkupText, TextLessThanKeepsIdsAndSourceText)
{
  for (bool editing : {true, false}) {
    auto root = BuildHtmlNodeTree(QStringLiteral("a < b<i>c</i>"), editing);
    ASSERT_EQ(root->Children.Count(), 2);
    EXPECT_EQ(root->Children[0]->Text, QStringLiteral("a < b"));
    EXPECT_EQ(root->Children[0]->NodeId, 3u);
    EXPECT_EQ(root->Children[1]->TagName, QStringLiteral("i"));
    EXPECT_EQ(root->Children[1]->NodeId, 18u);  // the second "<"
  }
  auto root = BuildHtmlNodeTree(QStringLiteral("x</ p>y<?pi?>"), true);
  ASSERT_EQ(root->Children.Count(), 4);
  EXPECT_EQ(root->Children[1]->Kind, THtmlNodeKind::hnDoctype);
  EXPECT_EQ(root->Children[1]->SourceText, QStringLiteral("</ p>"));
  EXPECT_EQ(root->Children[1]->Text, QStringLiteral("/ p"));
  EXPECT_EQ(root->Children[2]->Text, QStringLiteral("y"));
}

TEST(HtmlMarkupText, PeerChromiumReadsTheSameTextAndElements)
{
  const QString nodeDir = PuppeteerNodeDir();
  if (nodeDir.isEmpty() || !QFile::exists(QString::fromUtf8(MarkupTextBrowser)))
    GTEST_SKIP() << "chromium-headless-shell or puppeteer-core missing (scripts/install-deps installs both)";
  const QList<TDomFacts> theirs = ChromiumFacts(nodeDir, MarkupTextCases);
  ASSERT_EQ(theirs.size(), MarkupTextCases.size());
  for (qsizetype i = 0; i < MarkupTextCases.size(); ++i) {
    const QString &html = MarkupTextCases[i];
    SCOPED_TRACE(html.toStdString());
    const TDomFacts &browser = theirs[i];

    // Editing mode keeps every character of the text as the browser does.
    const TDomFacts editing = OurFacts(BuildHtmlNodeTree(html, true).get());
    EXPECT_EQ(editing.Text, browser.Text);
    EXPECT_EQ(editing.Elements, browser.Elements);

    // Viewing mode drops blank runs between blocks; the words and elements are the same.
    const TDomFacts viewing = OurFacts(ParseHtmlNodeTree(html).get());
    EXPECT_EQ(Collapsed(viewing.Text), Collapsed(browser.Text));
    EXPECT_EQ(viewing.Elements, browser.Elements);

    // The markup repair keeps the text and makes no element of it (it writes the tbody a table
    // implies, as the browser's tree has it).
    const TDomFacts repaired = OurFacts(ParseHtmlNodeTree(RepairHtmlMarkup(html, true)).get());
    EXPECT_EQ(Collapsed(repaired.Text), Collapsed(browser.Text));
    EXPECT_EQ(repaired.Elements, browser.Elements);

    // Removing the tags for the plain-text view leaves the browser's characters (tags become
    // blanks, so only the blanks may differ).
    EXPECT_EQ(WithoutSpace(ReplaceMarkupTags(html, u" ")), WithoutSpace(browser.Text));
  }
}

TEST(HtmlMarkupText, TextViewKeepsTheLessThan)
{
  const QString html = TextToViewerHtml(QStringLiteral("<div>Preis < 10 \u20AC</div><p>1 <2 und <3</p>"));
  EXPECT_TRUE(html.contains(QStringLiteral("Preis &lt; 10 \u20AC"))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("1 &lt;2 und &lt;3"))) << html.toStdString();
}
