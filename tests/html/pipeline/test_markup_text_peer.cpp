// A "<" that opens no markup is text: the parser (both modes), the markup repair and the tag
// scans of the text conversion read the same text and the same elements as headless Chromium.
// And what the serializer writes of such text reads back as the same text, for us and for
// Chromium, also where a mail ends in an unfinished tag.
#include <gtest/gtest.h>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/dom/kivHtml.TagStart.h"
#include "html/pipeline/uHtmlViewerPrepareCore.h"
#include "html/pipeline/uHtmlViewerRepair.h"
#include "html/pipeline/uHtmlViewerScan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "common/kivBrowserPeer.h"

using namespace kivHtml;

namespace {

QString PuppeteerNodeDir()
{
  return kivBrowserPeer::ToolsDir({QString::fromUtf8(KIV_NODE_DIR), QString::fromUtf8(KIV_NODE_DIR_FALLBACK)});
}

struct TDomFacts {
  QString Text;
  QStringList Elements;  // local names in document order
};

QList<TDomFacts> ChromiumFacts(const QString &ANodeDir, const QStringList &AFragments)
{
  QByteArray input;
  for (const QString &f : AFragments)
    input += QJsonDocument(QJsonArray{f}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + '\n';
  QList<TDomFacts> out;
  for (const QByteArray &line :
       kivBrowserPeer::Session(QString::fromUtf8(KIV_HTML_PIPELINE_DIR) + "/markup_text_dom.mjs", ANodeDir, input)) {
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

// Mails whose text holds markup characters, most of them ending in markup left unfinished (kept
// as text by the parser, since no ">" follows), beside neighbours whose source form must stay.
const QStringList RoundTripCases = {
    "<p>x <b",
    "<p>x </",
    "<p>x <!x",
    "<p>x <?pi",
    "<p>x </ p",
    "<div>a <b c</div",
    "x <b",
    "<ul><li>a<li>b <i",
    "<table><tr><td>x <b",
    "<p>Preis < 10 \u20AC</p><p>x <b",
    "<p>ok <!-- open",
    "<p>x <",
    "<p>a < b <3</p>",
    "<b>AT&T</b> <p>R&D",
    "<p>a &amp; b &lt;b&gt;<p>c",
};

// The three ways a document's tree is written: the export, the save of a changed document and the
// bare serialization of its root.
QStringList Serializations(const QString &AHtml)
{
  auto doc = THtmlDomDocument::Parse(AHtml);
  QStringList out{doc->ToHtmlForExport(), SerializeHtmlNode(doc->Root(), false)};
  ForEachNodePreorder(doc->Root(), [&](THtmlNode *n) {
    if (n->Kind == THtmlNodeKind::hnElement && !doc->Modified())
      doc->SetAttribute(n, QStringLiteral("title"), QStringLiteral("t"));
    return true;
  });
  if (!doc->Modified())
    doc->MarkModified();
  out << doc->ToHtml();
  return out;
}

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
  if (!kivBrowserPeer::Available(nodeDir))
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

// Written out and read again, a document keeps its text and its elements; written again, it comes
// out the same. Text that reads back as itself keeps its source form.
TEST(HtmlMarkupText, SerializedTextReadsBackAsTheSameText)
{
  for (const QString &html : RoundTripCases) {
    SCOPED_TRACE(html.toStdString());
    const TDomFacts first = OurFacts(BuildHtmlNodeTree(html, true).get());
    int k = 0;  // the export first
    for (const QString &written : Serializations(html)) {
      SCOPED_TRACE(written.toStdString());
      auto again = THtmlDomDocument::Parse(written);
      const TDomFacts second = OurFacts(again->Root());
      EXPECT_EQ(second.Text, first.Text);
      EXPECT_EQ(second.Elements, first.Elements);
      // Written again the same way, it stays as it is.
      EXPECT_EQ(k == 0 ? again->ToHtmlForExport() : SerializeHtmlNode(again->Root(), false), written);
      ++k;
    }
  }
  const struct {
    const char *Html;
    const char *Export;
  } exact[] = {
      {"<p>x <b", "<p>x &lt;b</p>"},
      {"<p>x </", "<p>x &lt;/</p>"},
      {"<div>a <b c</div", "<div>a &lt;b c&lt;/div</div>"},
      {"<p>ok <!-- open", "<p>ok <!-- open--></p>"},
      {"<p>x <!-- a --><p>y", "<p>x <!-- a --></p><p>y</p>"},
      // Source forms that read back as themselves stay as they were.
      {"<p>x <", "<p>x <</p>"},
      {"<p>a < b <3", "<p>a < b <3</p>"},
      {"<b>AT&T</b> <p>R&D", "<b>AT&T</b> <p>R&D</p>"},
      {"<p>a &amp; b &lt;b&gt;<p>c", "<p>a &amp; b &lt;b&gt;</p><p>c</p>"},
  };
  for (const auto &c : exact)
    EXPECT_EQ(THtmlDomDocument::Parse(QString::fromUtf8(c.Html))->ToHtmlForExport(), QString::fromUtf8(c.Export));
}

// Two texts meet without markup between them once an element between them is left out (an editor
// placeholder on export) or taken out by editing: the first one is escaped where the second would
// complete a tag or a character reference, and only there.
TEST(HtmlMarkupText, TextsThatMeetStayApart)
{
  const QString hole = QStringLiteral("<span data-kiv-editor-placeholder=\"1\">z</span>");
  const struct {
    QString Html;
    QString Export;
    QString Text;
  } cases[] = {
      {"<p>a <" + hole + "b</p>", "<p>a &lt;b</p>", "a <b"},
      {"<p>a <" + hole + "/i>b</p>", "<p>a &lt;/i>b</p>", "a </i>b"},
      {"<p>AT&am" + hole + "p;T</p>", "<p>AT&amp;amp;T</p>", "AT&amp;T"},
      {"<p>x &#6" + hole + "0;</p>", "<p>x &amp;#60;</p>", "x &#60;"},
      {"<p>a <" + hole + " b</p>", "<p>a < b</p>", "a < b"},
      {"<p>R&" + hole + " D</p>", "<p>R& D</p>", "R& D"},
      {"<p>a <" + hole + hole + "b</p>", "<p>a &lt;b</p>", "a <b"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Html.toStdString());
    const QString exported = THtmlDomDocument::Parse(c.Html)->ToHtmlForExport();
    EXPECT_EQ(exported, c.Export);
    EXPECT_EQ(OurFacts(THtmlDomDocument::Parse(exported)->Root()).Text, c.Text);
  }

  // Editing takes the bold word out; the save writes "a <" escaped, and the text spans of both
  // texts point at what was written for them.
  auto doc = THtmlDomDocument::Parse(QStringLiteral("<p>a <<b>bold</b>b &amp; c</p>"));
  THtmlNode *p = doc->Root()->Children[0];
  ASSERT_EQ(p->Children.Count(), 3);
  delete p->Children.ExtractAt(1);
  doc->MarkModified();
  EXPECT_EQ(doc->ToHtml(), "<p>a &lt;b &amp; c</p>");
  QString html;
  int start = 0, length = 0;
  ASSERT_TRUE(doc->TryGetSerializedTextNodeSpan(p->Children[0]->NodeId, html, start, length));
  EXPECT_EQ(html.mid(start - 1, length), "a &lt;");
  ASSERT_TRUE(doc->TryGetSerializedTextNodeSpan(p->Children[1]->NodeId, html, start, length));
  EXPECT_EQ(html.mid(start - 1, length), "b &amp; c");

  // An empty text between the two keeps its place at the end of the first.
  auto gap = THtmlDomDocument::Parse(QStringLiteral("<p>a <<b>bold</b>b</p>"));
  THtmlNode *q = gap->Root()->Children[0];
  auto *empty = new THtmlNode(THtmlNodeKind::hnText);
  empty->SyntaxModified = true;
  q->InsertChild(1, empty);
  delete q->Children.ExtractAt(2);
  gap->AssignMissingNodeIds(q);
  gap->MarkModified();
  ASSERT_NE(empty->NodeId, 0u);
  ASSERT_TRUE(gap->TryGetSerializedTextNodeSpan(empty->NodeId, html, start, length));
  EXPECT_EQ(html, "<p>a &lt;b</p>");
  EXPECT_EQ(start, 10);
  EXPECT_EQ(length, 0);
}

// What we write of such a mail means to a browser what the mail meant to us.
TEST(HtmlMarkupText, PeerChromiumReadsTheSerializedTextAsWeDo)
{
  const QString nodeDir = PuppeteerNodeDir();
  if (!kivBrowserPeer::Available(nodeDir))
    GTEST_SKIP() << "chromium-headless-shell or puppeteer-core missing (scripts/install-deps installs both)";
  QStringList written;
  QList<TDomFacts> ours;
  for (const QString &html : RoundTripCases) {
    const TDomFacts first = OurFacts(BuildHtmlNodeTree(html, true).get());
    for (const QString &w : Serializations(html)) {
      written << w;
      ours << first;
    }
  }
  const QList<TDomFacts> theirs = ChromiumFacts(nodeDir, written);
  ASSERT_EQ(theirs.size(), written.size());
  for (qsizetype i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(written[i].toStdString());
    EXPECT_EQ(theirs[i].Text, ours[i].Text);
    EXPECT_EQ(theirs[i].Elements, ours[i].Elements);
  }
}
