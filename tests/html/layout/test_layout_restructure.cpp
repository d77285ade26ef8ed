// Table restructuring of mail templates: collected tables, plain tables, scope wrappers and the
// merge of aligned sibling tables, with the source tree left as it was.
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <stdexcept>

#include "html/layout/kivHtml.LayoutRestructure.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "layout_test_util.h"

using namespace kivHtml;
using kivLayoutTest::TViewDoc;

namespace {

// The td opening tags of the merged row, in order.
QStringList RestructureTestCells(const QString &AHtml)
{
  QStringList cells;
  // The pattern needs valign="top" as the first attribute. This picks out the cells of the merged
  // row and passes over the plain td tags of the source tables that sit inside those cells.
  static const QRegularExpression td(QStringLiteral("<td valign=\"top\"[^>]*>"));
  for (auto it = td.globalMatch(AHtml); it.hasNext();)
    cells << it.next().captured(0);
  return cells;
}

// Parses ABody inside a fresh host div, merges the tables there and returns the merged HTML, or an
// empty string when nothing was merged. ABefore and AAfter, when given, receive the whole tree
// serialized on either side of the call, so a caller can compare them for lasting changes.
QString RestructureTestMerge(const QString &ABody, QString *ABefore = nullptr, QString *AAfter = nullptr)
{
  TViewDoc d("<body><div id=host>" + ABody + "</div></body>");
  THtmlNode *host = d.Find("div");
  // Taken from the root, not the host, so that a change anywhere in the document would show. It
  // has to come before the merge.
  if (ABefore)
    *ABefore = SerializeHtmlWithSourceIds(d.Root.get());
  const QString out = MergeAlignedSiblingTables(host, d.StyleOf(host), d.Sheet.get());
  if (AAfter)
    *AAfter = SerializeHtmlWithSourceIds(d.Root.get());
  return out;
}

} // namespace

TEST(LayoutRestructure, CollectedTablesAndPlainTables)
{
  // Div a holds a styled table around a plain one; div b holds a plain one alone.
  TViewDoc d("<body><div id=a><table width=600 style='background:#eee'><tr><td><table><tr><td>data one</td></tr>"
             "</table></td></tr></table></div><div id=b><table><tr><td>just data</td></tr></table></div></body>");
  const QString a = CollectStyledTablesHtml(d.Find("div", 0), d.StyleOf(d.Find("body")), d.Sheet.get());
  EXPECT_TRUE(a.startsWith("<table")) << a.toStdString();
  EXPECT_TRUE(a.contains("data one"));
  // A container with only a plain table yields an empty string, although the table has text.
  EXPECT_EQ(CollectStyledTablesHtml(d.Find("div", 1), d.StyleOf(d.Find("body")), d.Sheet.get()), "");
  // The variant with source ids accepts a table node itself as well as a container, and it does
  // not leave out plain tables: the one in div b is returned here.
  const QString ids = CollectTablesHtmlWithSourceIds(d.Find("table", 0));
  EXPECT_TRUE(ids.startsWith("<table")) << ids.toStdString();
  EXPECT_TRUE(CollectTablesHtmlWithSourceIds(d.Find("div", 1)).contains("just data"));

  // The two predicates are independent. Two cells in a row are plain but not single-column, while
  // border=0 fails the plain test and passes the single-column one. The four-character minimum is
  // not applied per cell: the rows "a", "b" and "c d" pass together, but "abc" alone does not.
  struct TCase {
    QString Html;
    bool Plain, PlainSingle;
    const char *Why;
  } cases[] = {
      {"<table><tr><td>alpha</td></tr><tr><td bgcolor=#eee>beta</td></tr></table>", false, false, "bgcolor on a cell"},
      {"<table><tr><td>alpha</td></tr><tr><td>beta</td></tr></table>", true, true, "text in plain cells"},
      {"<table><tr><td><img src=a.png> alpha</td></tr></table>", false, false, "an image"},
      {"<table><tr><td>a</td></tr><tr><td>b</td></tr><tr><td>c d</td></tr></table>", true, true, "three rows"},
      {"<table><tr><td>a b</td><td>c d</td></tr></table>", true, false, "two cells in a row"},
      {"<table border=1><tr><td>alpha</td></tr></table>", false, false, "border 1"},
      {"<table border=0><tr><td>alpha</td></tr></table>", false, true, "border 0 is styling, not decoration"},
      {"<table><tr><td>abc</td></tr></table>", false, false, "text under four characters"},
  };
  for (const TCase &c : cases) {
    TViewDoc t(c.Html);
    EXPECT_EQ(IsPlainDataTable(t.Find("table")), c.Plain) << c.Why;
    EXPECT_EQ(IsPlainSingleColumnTable(t.Find("table")), c.PlainSingle) << c.Why;
  }
}

TEST(LayoutRestructure, ScopedWrapperKeepsAttributesButResetsTheBox)
{
  // The input scope value 0 must come out as 1, and the quote inside the title must come out
  // escaped. The second div has no children and serves the empty case below.
  TViewDoc d("<body><div class='hero' id=\"x\" title='a\"b' data-htmlviewer-scope=0 style='background:red;padding:9px'>"
             "<p>Inhalt</p></div><div class=empty></div></body>");
  const THtmlNode *div = d.Find("div");
  const QString out = WrapScopedChildren(div, d.StyleOf(div), d.Sheet.get());
  EXPECT_TRUE(out.startsWith("<div class=\"hero\" id=\"x\" title=\"a&quot;b\" data-htmlviewer-scope=\"1\" "
                             "style=\"display:block;margin:0;padding:0;border:0;border-radius:0;"))
      << out.toStdString();
  EXPECT_TRUE(out.contains("float:none;clear:none;\"><p"));
  EXPECT_TRUE(out.endsWith("</div>"));
  // The reset replaces the element's own style instead of being added to it.
  EXPECT_FALSE(out.contains("background:red"));
  EXPECT_EQ(WrapScopedChildren(d.Find("div", 1), d.StyleOf(d.Find("div", 1)), d.Sheet.get()), "");
}

TEST(LayoutRestructure, SmallReaders)
{
  // Starts at a value no successful parse returns, so the first check also proves that the result
  // was written.
  double v = -1;
  EXPECT_TRUE(TryParsePercentText(" 48% ", v));
  EXPECT_DOUBLE_EQ(v, 48);
  // A negative percentage is accepted and clamped to 0, whereas a pixel width of 0 is rejected
  // further down.
  EXPECT_TRUE(TryParsePercentText("-5%", v));
  EXPECT_DOUBLE_EQ(v, 0);
  EXPECT_FALSE(TryParsePercentText("48", v));
  EXPECT_TRUE(TryParsePxText(" 300PX ", v));
  EXPECT_DOUBLE_EQ(v, 300);
  EXPECT_FALSE(TryParsePxText("50%", v));
  EXPECT_FALSE(TryParsePxText("0", v));
  EXPECT_FALSE(TryParsePxText("wide", v));
  // The top byte is alpha and is dropped, so a fully transparent colour still reads as black.
  EXPECT_EQ(ColorToHexRgb(0xFF1A2B3C), "#1a2b3c");
  EXPECT_EQ(ColorToHexRgb(0x00000000), "#000000");
  TViewDoc d("<p>&nbsp;</p><p>x</p><br><span> </span>");
  // A null node counts as blank.
  EXPECT_TRUE(IsBlankSpacerNode(nullptr));
  EXPECT_TRUE(IsBlankSpacerNode(d.Find("p", 0)));
  EXPECT_FALSE(IsBlankSpacerNode(d.Find("p", 1)));
  EXPECT_TRUE(IsBlankSpacerNode(d.Find("br")));
  EXPECT_TRUE(IsBlankSpacerNode(d.Find("span")));
}

TEST(LayoutRestructure, AlignedSiblingTablesMergeIntoOneRow)
{
  // The blank paragraph between the tables counts as a spacer and does not stop the merge.
  const QString t48 = "<table align=left width='48%'><tr><td>links</td></tr></table><p>&nbsp;</p>"
                      "<table align=right width='48%'><tr><td>rechts</td></tr></table>";
  QString out = RestructureTestMerge(t48);
  EXPECT_TRUE(out.startsWith("<table data-htmlviewer-aligned-percent-pair=\"1\" width=\"100%\" role=\"presentation\""))
      << out.toStdString();
  // The middle cell takes what the two tables leave over: 100 - 48 - 48 = 4 percent.
  EXPECT_EQ(RestructureTestCells(out), (QStringList{"<td valign=\"top\" width=\"48%\" style=\"width:48%;\">",
                                                    "<td valign=\"top\" width=\"4%\" style=\"width:4%;\">",
                                                    "<td valign=\"top\" width=\"48%\" style=\"width:48%;\">"}));
  EXPECT_TRUE(out.contains("links") && out.contains("rechts"));
  EXPECT_TRUE(out.endsWith("</tr></tbody></table>"));

  // 50 + 50 fills the row, so there is no gap cell, and the pair marker is absent as well.
  out = RestructureTestMerge("<table align=left width='50%'><tr><td>a</td></tr></table>"
                             "<table align=right width='50%'><tr><td>b</td></tr></table>");
  EXPECT_FALSE(out.contains("aligned-percent-pair"));
  EXPECT_EQ(RestructureTestCells(out), (QStringList{"<td valign=\"top\" width=\"50%\" style=\"width:50%;\">",
                                                    "<td valign=\"top\" width=\"50%\" style=\"width:50%;\">"}));

  out = RestructureTestMerge("<table align=left width=300><tr><td>a</td></tr></table>"
                             "<table align=right width=250><tr><td>b</td></tr></table>");
  EXPECT_TRUE(out.contains("aligned-percent-pair"));
  // With pixel widths the gap cell gets no width of its own and takes the remaining space. The
  // marker is set here too, despite its name.
  EXPECT_EQ(RestructureTestCells(out), (QStringList{"<td valign=\"top\" width=\"300\" style=\"width:300px;\">",
                                                    "<td valign=\"top\">",
                                                    "<td valign=\"top\" width=\"250\" style=\"width:250px;\">"}));

  out = RestructureTestMerge("<table align=left><tr><td>a</td></tr></table><table align=left><tr><td>b</td></tr></table>"
                             "<table align=left><tr><td>c</td></tr></table>");
  EXPECT_EQ(RestructureTestCells(out).size(), 3);
  // Without widths the tables share the row equally: 100 / 3, cut to 33.
  EXPECT_TRUE(RestructureTestCells(out).first().contains("width=\"33%\""));

  // What prevents the merge: loose text, a full-width table, no alignment, one table.
  EXPECT_EQ(RestructureTestMerge("<table align=left width='48%'><tr><td>a</td></tr></table><p>Text</p>"
                                 "<table align=right width='48%'><tr><td>b</td></tr></table>"),
            "");
  // One full-width table is enough to refuse the merge, even though its sibling is narrow.
  EXPECT_EQ(RestructureTestMerge("<table align=left width='100%'><tr><td>a</td></tr></table>"
                                 "<table align=right width='48%'><tr><td>b</td></tr></table>"),
            "");
  EXPECT_EQ(RestructureTestMerge("<table><tr><td>a</td></tr></table><table><tr><td>b</td></tr></table>"), "");
  EXPECT_EQ(RestructureTestMerge("<table align=left><tr><td>a</td></tr></table>"), "");
}

TEST(LayoutRestructure, FullWidthSerializationRestoresTheTree)
{
  // The first table has a width in both its attribute and its style, the second has neither.
  // Restoring therefore covers putting old values back and removing added ones.
  QString before, after;
  const QString body = "<table align=left width='48%' style='width: 48%; color:red'><tr><td>a</td></tr></table>"
                       "<table align=right><tr><td width=200>b</td></tr></table>";
  const QString out = RestructureTestMerge(body, &before, &after);
  EXPECT_TRUE(out.contains("width:100%;")) << out.toStdString();
  EXPECT_EQ(before, after);

  // A serialization that raises midway leaves the attributes as they were, too.
  TViewDoc d("<body><div>" + body + "</div></body>");
  // The helper is not used here because its document is gone once it throws, and this tree must be
  // inspected afterwards.
  THtmlNode *host = d.Find("div");
  const QString original = SerializeHtmlWithSourceIds(d.Root.get());
  SetFullWidthSerializeHookForTest([] { throw std::runtime_error("hook"); });
  EXPECT_THROW(MergeAlignedSiblingTables(host, d.StyleOf(host), d.Sheet.get()), std::runtime_error);
  // The hook outlives the call, so it must be cleared or later merges would throw too.
  // EXPECT_THROW does not end the test on failure, so this line is still reached.
  SetFullWidthSerializeHookForTest(nullptr);
  EXPECT_EQ(SerializeHtmlWithSourceIds(d.Root.get()), original);
  // The attribute must be absent again, not merely empty.
  EXPECT_EQ(d.Find("table", 1)->Attributes.IndexOfName(u"width"), -1);
}
