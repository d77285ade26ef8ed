#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Parser.h"
#include "html_test_util.h"

using namespace kivHtml;
using kivHtmlTest::Dump;

namespace {

QString Edit(const QString &AHtml)
{
  return Dump(BuildHtmlNodeTree(AHtml, true).get());
}

QString View(const QString &AHtml)
{
  return Dump(ParseHtmlNodeTree(AHtml).get());
}

} // namespace

TEST(HtmlParser, IdsFollowSourcePositionsInBothModes)
{
  for (bool editing : {true, false}) {
    auto root = BuildHtmlNodeTree("a<b>c</b>", editing);
    ASSERT_EQ(root->Children.Count(), 2);
    EXPECT_EQ(root->NodeId, 0u);
    EXPECT_EQ(root->Children[0]->NodeId, 3u);
    EXPECT_EQ(root->Children[1]->NodeId, 10u);
    EXPECT_EQ(root->Children[1]->Children[0]->NodeId, 11u);
  }
  // No table outside a parse: ids are 0 there, and a finished parse leaves none behind.
  EXPECT_EQ(MakeHtmlNodeId(5, THtmlNodeKind::hnElement), 0u);
}

TEST(HtmlParser, TreeShapes)
{
  struct {
    const char *Html;
    const char *Editing;
  } cases[] = {
      {"", ""},
      // A "<" opens markup only before an ASCII letter, "/", "!" or "?"; otherwise it is text.
      {"x < y", "'x < y'"},
      {"x <y", "'x ','<y'"},  // a tag without ">" is text from its "<" on
      {"1 <2 <p>x", "'1 <2 ',p('x')"},
      {"x<=y<3", "'x<=y<3'"},
      {"<p>one<p>two", "p('one'),p('two')"},
      {"<p>a<div>b</div>", "p('a'),div('b')"},
      {"<ul><li>a<li>b</ul>", "ul(li('a'),li('b'))"},
      {"a</li>b", "'a','b'"},
      {"<div>x</span></div>", "div('x')"},
      {"<div><i><b>x</i>y</div>", "div(i(b('x')),'y')"},
      {"<table><td>x</td></table>", "table(tbody(tr(td('x'))))"},
      {"<table><tr>text<td>y", "'text',table(tbody(tr(td('y'))))"},
      {"<dl><dt>a<dd>b<dt>c</dl>", "dl(dt('a'),dd('b'),dt('c'))"},
      {"<select><option>a<option>b<optgroup><option>c</select>",
       "select(option('a'),option('b'),optgroup(option('c')))"},
      {"<table><tr><td>a<td>b<tr><td>c</table>", "table(tbody(tr(td('a'),td('b')),tr(td('c'))))"},
      {"<table><col><tr><td>x", "table(colgroup(col()),tbody(tr(td('x'))))"},
      // An end tag table inside a cell is ignored (the cell is a barrier); later end tags close
      // the inner table.
      {"<table><tr><td><table><td>in</table>out</td></tr></table>",
       "table(tbody(tr(td(table(tbody(tr(td('in','out'))))))))"},
      {"<table><tr><td>a<table>b", "table(tbody(tr(td('a','b',table()))))"},
      {"<table><div>x</div></table>", "div('x'),table()"},
      {"<BR><Img SRC=a><p>x</P>", "br(),img(),p('x')"},
      {"<p/>x", "p(),'x'"},
      {"< b>x</b >", "'< b>x'"},
      {"<>x</>", "'<>x',</>"},
      {"a</3>b</ p>c", "'a',</3>,'b',</ p>,'c'"},  // stray end tags are declarations, never elements
      {"<!DOCTYPE html><?xml x?>a", "<!DOCTYPE html>,<?xml x?>,'a'"},
      {"<!--c-->a<!--open", "<!--c-->,'a',<!--open-->"},
      {"<script>if (a<b) x='</p>';</script>z", "script(raw'if (a<b) x='</p>';'),'z'"},
      {"<style>p{}</STYLE>after", "style(raw'p{}'),'after'"},
      {"<script>never closed", "script(raw'never closed')"},
      {"<a title='x>y'>t</a>", "a('t')"},
      {"&amp;lt; &uuml;&nbsp;&NBSP; &uuml", "'&lt; \u00FC\u00A0\u00A0 &uuml'"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Edit(QString::fromUtf8(c.Html)), QString::fromUtf8(c.Editing)) << c.Html;
}

TEST(HtmlParser, ViewingModeDropsWhatLayoutNeverShows)
{
  struct {
    const char *Html;
    const char *Viewing;
  } cases[] = {
      {"<head><title>T</title></head><p>x</p>", "p('x')"},
      {"<style>p{color:red}</style><script>a<b</script><p>x", "p('x')"},
      {"<script src=a />x</script>y", "'y'"},
      {"<head>no end", ""},
      {"a<!--c-->b<!-- kivmail-layout-text-source-id=12 -->", "'a','b',<!-- kivmail-layout-text-source-id=12 -->"},
      {"a<!--open", "'a'"},
      {"<!DOCTYPE html>x", "'x'"},
      {"a < b</ p>c<3", "'a < b','c<3'"},
      {"<div> <span> </span> </div>", "div(' ',span(' '),' ')"},
      {" <b>x</b> ", "b('x'),' '"},
      {"<p>&amp;</p>", "p('&amp;')"},
      {"<p>.a{color:red} .b{x:y} Hello</p>", "p('Hello')"},
      {"<p>@media screen { a {b:c} }</p>", "p()"},
      {"<p>{ } { } a:b</p>", "p()"},
      {"<table> <tr> <td> x </td> </tr> </table>", "table(tbody(tr(td(' x '))))"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(View(QString::fromUtf8(c.Html)), QString::fromUtf8(c.Viewing)) << c.Html;
}

// A blank run between two inline elements is the only thing that keeps their words apart, also
// inside an inline container and in a fragment without body; between blocks, under table
// structure and before any inline content at the top level it is dropped.
TEST(HtmlParser, ViewingModeKeepsBlankRunsBetweenInlineContent)
{
  struct {
    const char *Html;
    const char *Viewing;
  } cases[] = {
      {"<p><span><b>a</b> <i>b</i></span></p>", "p(span(b('a'),' ',i('b')))"},
      {"<p><a href=x><b>Mehr</b> <em>lesen</em></a></p>", "p(a(b('Mehr'),' ',em('lesen')))"},
      {"<font><span>a</span>\n<span>b</span></font>", "font(span('a'),'\n',span('b'))"},
      {"<b>x</b> <i>y</i>", "b('x'),' ',i('y')"},
      {"<img src=a> <img src=b>", "img(),' ',img()"},
      {"<html> <b>x</b> <i>y</i></html>", "html(b('x'),' ',i('y'))"},
      {"<span><img src=a> <img src=b></span>", "span(img(),' ',img())"},
      {" <div>a</div> <div>b</div> ", "div('a'),div('b')"},
      {"<table> <tr> <td><b>a</b> <b>b</b></td> </tr> </table>", "table(tbody(tr(td(b('a'),' ',b('b')))))"},
      {"<select> <option>a</option> </select>", "select(option('a'))"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(View(QString::fromUtf8(c.Html)).toStdString(), c.Viewing) << c.Html;
}

// Blank runs stay in block and inline containers and in those marked as editor tabs. For long
// attribute lists the parser keeps the container's answer; the outcome must not change, also
// when containers alternate and when a later duplicate sets the marker.
TEST(HtmlParser, BlankRunsInContainersWithLongAttributeLists)
{
  for (int count : {3, 40}) {
    QString many;
    for (int i = 0; i < count; ++i)
      many += QStringLiteral(" a%1=v").arg(i);
    const struct {
      QString Html;
      const char *Viewing;
    } cases[] = {
        {"<span" + many + "> <b>x</b> <i>y</i> </span>", "span(' ',b('x'),' ',i('y'),' ')"},
        {"<table" + many + "> <tr> <td>x</td> </tr> </table>", "table(tbody(tr(td('x'))))"},
        {"<span" + many + " data-kiv-editor-tab=' 1 '> <b>x</b> </span>", "span(' ',b('x'),' ')"},
        {"<ruby" + many + " data-kiv-editor-tab=1> <em" + many + "> <b>x</b> </em> </ruby> <ruby" + many + "> </ruby>",
         "ruby(' ',em(' ',b('x'),' '),' '),ruby()"},
        {"<ruby" + many + " data-kiv-editor-tab=0 data-kiv-editor-tab=1> </ruby>", "ruby(' ')"},
    };
    for (const auto &c : cases)
      EXPECT_EQ(View(c.Html), QString::fromUtf8(c.Viewing)) << c.Html.toStdString();
  }
}

TEST(HtmlParser, TableRepairIds)
{
  const QString html = "<table><td>x</td></table>";
  auto view = ParseHtmlNodeTree(html);
  const THtmlNode *table = view->Children[0];
  EXPECT_EQ(table->NodeId, 10u);
  EXPECT_EQ(table->Children[0]->NodeId, 0u);               // tbody
  EXPECT_EQ(table->Children[0]->Children[0]->NodeId, 0u);  // tr
  EXPECT_EQ(table->Children[0]->Children[0]->Children[0]->NodeId, 18u);

  auto doc = THtmlDomDocument::Parse(html);
  const THtmlNode *etable = doc->Root()->Children[0];
  const uint64_t base = (uint64_t(html.size()) + 1) * 8 + 8;
  EXPECT_EQ(doc->Root()->NodeId, base);
  EXPECT_EQ(etable->Children[0]->NodeId, base + 1);
  EXPECT_EQ(etable->Children[0]->Children[0]->NodeId, base + 2);
  EXPECT_EQ(etable->Children[0]->Children[0]->Children[0]->NodeId, 18u);
}

TEST(HtmlParser, SourceTokensAndAttributes)
{
  auto root = BuildHtmlNodeTree("<A HREF=x title='t' title=\"u\" hidden Title=\"\">l</A ><img alt=\"\">", true);
  const THtmlNode *a = root->Children[0];
  EXPECT_EQ(a->TagName, "a");
  EXPECT_EQ(a->SourceText, "<A HREF=x title='t' title=\"u\" hidden Title=\"\">");
  EXPECT_EQ(a->SourceCloseToken, "</A >");
  ASSERT_EQ(a->Attributes.Count(), 3);
  EXPECT_EQ(a->Attributes.Name(0), "href");
  EXPECT_EQ(a->Attributes.ValueFromIndex(0), "x");
  EXPECT_EQ(a->Attributes.Name(1), "title");
  EXPECT_EQ(a->Attributes.ValueFromIndex(1), "u");
  EXPECT_EQ(a->Attributes.Name(2), "hidden");
  EXPECT_EQ(a->Attributes.ValueFromIndex(2), "");
  const THtmlNode *img = root->Children[1];
  ASSERT_EQ(img->Attributes.Count(), 1);
  EXPECT_EQ(img->Attributes.Name(0), "alt");

  auto refs = BuildHtmlNodeTree("<a title=\" &uuml;&amp;lt;&nbsp;&auml \" data-x='a&#x22;b'>", false);
  EXPECT_EQ(refs->Children[0]->Attr(u"TITLE"), QString::fromUtf8("ü&lt;\u00A0&auml"));
  EXPECT_EQ(refs->Children[0]->Attr(u"data-x"), "a\"b");
}

// Past 32 attributes duplicates are found through an index instead of a scan; the outcome must
// be the same: first position kept, a later non-empty value replaces, a later empty one does not.
TEST(HtmlParser, LongAttributeListsKeepDuplicateRules)
{
  QString html = "<p";
  std::vector<std::pair<QString, QString>> expected;
  for (int i = 0; i < 400; ++i) {
    // Names recur from before and after the index is built; some in upper case.
    const QString name = QStringLiteral("n%1").arg((i * 7) % 170);
    const QString value = i % 5 == 0 ? QString() : QStringLiteral("v%1").arg(i);
    html += " " + (i % 3 == 0 ? name.toUpper() : name) + (value.isEmpty() && i % 2 ? QString() : "=\"" + value + "\"");
    auto it = std::find_if(expected.begin(), expected.end(), [&](const auto &e) { return e.first == name; });
    if (it == expected.end())
      expected.emplace_back(name, value);
    else if (!value.isEmpty())
      it->second = value;
  }
  html += " =stop after=x>t</p><i" + QString(" k=1").repeated(1000) + " k=2>u</i>";
  for (bool editing : {true, false}) {
    auto root = BuildHtmlNodeTree(html, editing);
    const THtmlAttributeList &attrs = root->Children[0]->Attributes;
    ASSERT_EQ(attrs.Count(), int(expected.size()));
    for (int k = 0; k < attrs.Count(); ++k) {
      EXPECT_EQ(attrs.Name(k), expected[size_t(k)].first);
      EXPECT_EQ(attrs.ValueFromIndex(k), expected[size_t(k)].second);
    }
    const THtmlAttributeList &repeated = root->Children[1]->Attributes;
    ASSERT_EQ(repeated.Count(), 1);
    EXPECT_EQ(repeated.ValueFromIndex(0), "2");
  }
}

TEST(HtmlParser, InheritMarkerKeepsContentInPlace)
{
  const QString plain = "<table><tr><div>x</div></tr></table>";
  EXPECT_EQ(Edit(plain), "div('x'),table(tbody(tr()))");
  const QString marked = "<table data-htmlviewer-INHERIT=\"1\"><tr><div>x</div></tr></table>";
  EXPECT_EQ(Edit(marked), "table(tbody(tr(div('x'))))");
}

TEST(HtmlParser, HostileShapesStayIterative)
{
  const int n = 1'000'000;
  QString deep;
  deep.reserve(n * 11);
  for (int i = 0; i < n; ++i)
    deep += "<div>";
  deep += "x";
  for (bool editing : {true, false}) {
    auto root = BuildHtmlNodeTree(deep, editing);
    int depth = 0;
    for (const THtmlNode *c = root.get(); !c->Children.IsEmpty(); c = c->Children[0])
      ++depth;
    EXPECT_EQ(depth, n + 1);
    const QString html = SerializeHtmlNode(root.get(), false);
    EXPECT_TRUE(html.startsWith(deep));
    EXPECT_TRUE(html.endsWith(u"</div></div>"));
    EXPECT_EQ(html.size(), deep.size() + n * 6);
  }
  auto doc = THtmlDomDocument::Parse(deep);
  EXPECT_EQ(doc->ToHtml(), deep);
  EXPECT_NE(doc->FindNodeById(8u * n + 3), nullptr);  // the text, through the index rebuild
}
