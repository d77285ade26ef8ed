// Cell predicates of the cell builder: button-only cells with their spacer line heights, builder
// template columns, spacer cells, uniform alignment, border edges, column spans and link
// backgrounds.
#include <gtest/gtest.h>

#include <QString>

#include "html/css/kivHtml.CssCascade.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/layout/kivHtml.LayoutButtonCells.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "layout_test_util.h"

using namespace kivHtml;

// Every row parses its own document and asks IsButtonOnlyCell about the element with id e. The
// rows mix two outcomes: the yes or no answer, and the line heights of blank lines standing before
// and after the link. The last check covers LinkFreeText on its own.
TEST(LayoutButtonCells, ButtonOnlyCells)
{
  struct TCase {
    const char *Name;
    const char *Html; // the cell has id e
    bool ButtonOnly;
    // Expected line heights of the blank content before and after the link. Both are 0 where there
    // is no such content and also where the cell is refused.
    float Before, After;
  };
  // A spacer without a declared line height gets 1.2 times the font size, so the br at 10px gives
  // 12. In the wrapper row the two addresses differ only in the case of the host and still count
  // as one. The last two rows each take away one condition, first the wrapper class and then the
  // full column span, and the answer turns to false.
  const TCase cases[] = {
      {"spacer lines around the link",
       "<table><tr><td id=e><p style=\"line-height:20px\">&nbsp;</p><a href=\"https://x.example\">Go</a>"
       "<p style=\"line-height:20px\">&#160;</p></td></tr></table>",
       true, 20, 20},
      {"line height from the font size", "<table><tr><td id=e style=\"font-size:10px\"><br><a href=\"https://x.example\">Go</a></td></tr></table>",
       true, 12, 0},
      {"extra word", "<table><tr><td id=e><a href=\"https://x.example\">Go</a> now</td></tr></table>", false, 0, 0},
      {"two addresses", "<table><tr><td id=e><a href=\"https://x.example\">A</a><a href=\"https://y.example\">B</a></td></tr></table>",
       false, 0, 0},
      {"image", "<table><tr><td id=e><a href=\"https://x.example\"><img src=a.png>Go</a></td></tr></table>", false, 0, 0},
      {"one nested button table",
       "<table><tr><td id=e><table><tr><td bgcolor=\"#f00\"><a href=\"https://x.example\">Go</a></td></tr></table></td></tr></table>",
       true, 0, 0},
      // Two links to one address in two tables: only with a percent-wide link, a button wrapper
      // within 12 levels and a cell spanning all columns.
      {"two tables, wrapper",
       "<div class=\"button-wrapper\"><table><tr><td id=e>"
       "<table><tr><td><a href=\"https://x.example\" style=\"width:100%\">Go</a></td></tr></table>"
       "<table><tr><td><a href=\"https://X.example\">Go</a></td></tr></table></td></tr></table></div>",
       true, 0, 0},
      {"two tables, no wrapper",
       "<div><table><tr><td id=e>"
       "<table><tr><td><a href=\"https://x.example\" style=\"width:100%\">Go</a></td></tr></table>"
       "<table><tr><td><a href=\"https://x.example\">Go</a></td></tr></table></td></tr></table></div>",
       false, 0, 0},
      {"two tables, narrow cell",
       "<div class=\"button-wrapper\"><table><tr><td id=e>"
       "<table><tr><td><a href=\"https://x.example\" style=\"width:100%\">Go</a></td></tr></table>"
       "<table><tr><td><a href=\"https://x.example\">Go</a></td></tr></table></td><td>side</td></tr></table></div>",
       false, 0, 0},
  };
  for (const TCase &c : cases) {
    kivLayoutTest::TStateDoc doc(QString::fromUtf8(c.Html));
    // A failed ASSERT leaves the whole test, so the rows after a document without an element e are
    // not run.
    ASSERT_NE(doc.E(), nullptr) << c.Name;
    // No row expects 99. The zeros expected below therefore prove that the function writes both
    // fields itself, even when it refuses the cell.
    THtmlSpacerLineHeights spacers{99, 99};
    EXPECT_EQ(IsButtonOnlyCell(doc.E(), doc.Style(), spacers, doc.State), c.ButtonOnly) << c.Name;
    EXPECT_FLOAT_EQ(spacers.Before, c.Before) << c.Name;
    EXPECT_FLOAT_EQ(spacers.After, c.After) << c.Name;
  }
  // Only text outside the link remains: "a" and "d" are kept, while "b" goes together with the "c"
  // nested deeper in the same link. The temporary document lives until the end of the full
  // expression, which covers the call.
  EXPECT_EQ(LinkFreeText(kivLayoutTest::TStateDoc(QStringLiteral("<p id=e>a<a href=x>b<b>c</b></a><i>d</i></p>")).E()),
            QStringLiteral("ad"));
}

TEST(LayoutButtonCells, TemplateColumnsAndContainers)
{
  struct TCase {
    const char *Html;
    bool Column;
  };
  // The names are searched as pieces of text in the class, a space and the id joined together. The
  // first row gives "u-row e", which contains "u-row ", while "u-rows e" does not. Likewise "u-col
  // e" lacks the leading space of " u-col" and "x u-col e" has it. Case is ignored, and the text
  // of an HTML comment does not count.
  const TCase cases[] = {
      {"<div id=e class=\"u-row\"></div>", true},            // the space before the id completes "u-row "
      {"<div id=e class=\"u-rows\"></div>", false},
      {"<div id=e class=\"u-col\"></div>", false},           // " u-col" needs a class before it
      {"<div id=e class=\"x u-col\"></div>", true},
      {"<div id=e><p><span class=\"mj-column-per-50\"></span></p></div>", true}, // below, at any depth
      {"<div id=e class=\"MJ-Outlook-Group-Fix\"></div>", true},
      {"<div id=e><!-- u-row-container --></div>", false},
  };
  for (const TCase &c : cases) {
    kivLayoutTest::TStateDoc doc(QString::fromUtf8(c.Html));
    EXPECT_EQ(IsBuilderTemplateColumn(doc.E(), &doc.State), c.Column) << c.Html;
    // The state argument is optional and must not change the answer, so every row is asked both
    // ways.
    EXPECT_EQ(IsBuilderTemplateColumn(doc.E()), c.Column) << c.Html;
  }
  // With an empty class the joined text is " u-col-1". The joining space alone supplies the one
  // that " u-col" needs, so an id can match without any class before it.
  kivLayoutTest::TStateDoc idCol(QStringLiteral("<div class=\"\" id=\"u-col-1\"><span id=x></span></div>"));
  EXPECT_TRUE(IsBuilderTemplateColumn(idCol.Doc.Find(QStringLiteral("div")), &idCol.State));

  // A container class counts over the node and 11 ancestors.
  QString html = QStringLiteral("<div class=\"cta-button-container\">");
  // Ten plain divs below the container make it the 11th ancestor of e, the last one still looked
  // at. The extra div around f makes it the 12th, one too far. Changing this count moves both
  // checks off the boundary.
  for (int i = 0; i < 10; ++i)
    html += QStringLiteral("<div>");
  html += QStringLiteral("<span id=e></span><div><b id=f></b></div>");
  kivLayoutTest::TStateDoc deep(html);
  EXPECT_TRUE(IsInButtonContainer(deep.E()));
  EXPECT_FALSE(IsInButtonContainer(deep.ById(QStringLiteral("f"))));
}

TEST(LayoutButtonCells, SpacerCells)
{
  struct TCase {
    const char *Cell;
    bool Spacer;
    float Height;
  };
  // The class must match as a whole word, in any case, so "rio-spacer-big" fails. A non-breaking
  // space is still blank, but a letter or an image ends the spacer. With 8px around 30px the
  // answer is 30, neither the outer height nor the sum of 38.
  const TCase cases[] = {
      {"<td id=e class=\"rio-spacer\"><div style=\"height:24px\">&nbsp;</div></td>", true, 24},
      {"<td id=e class=\" big  RIO-SPACER \"><div style=\"height:8px\"><p style=\"height:30px\"></p></div></td>", true, 30},
      {"<td id=e class=\"rio-spacer\"><div style=\"height:24px\">x</div></td>", false, 0},
      {"<td id=e class=\"rio-spacer-big\"><div style=\"height:24px\"></div></td>", false, 0},
      {"<td id=e class=\"rio-spacer\"><img src=a.png style=\"height:24px\"></td>", false, 0},
      {"<td id=e class=\"rio-spacer\" style=\"height:40px\"></td>", false, 0}, // the cell itself does not count
      {"<td id=e class=\"rio-spacer\"><div style=\"display:none;height:24px\"></div></td>", false, 0},
  };
  for (const TCase &c : cases) {
    kivLayoutTest::TStateDoc doc(QStringLiteral("<table><tr>") + QString::fromUtf8(c.Cell) + QStringLiteral("</tr></table>"));
    // The refused rows expect 0, so starting at -1 shows that the function resets the height
    // instead of leaving it alone.
    float height = -1;
    EXPECT_EQ(CellSpacerHeight(doc.E(), doc.Style(), height, doc.State), c.Spacer) << c.Cell;
    EXPECT_FLOAT_EQ(height, c.Height) << c.Cell;
  }
}

TEST(LayoutButtonCells, UniformAlignment)
{
  struct TCase {
    const char *Cell;
    bool Uniform;
    THtmlTextAlign Align;
  };
  // One differing paragraph is enough to refuse: two centred and one right-aligned give no
  // majority answer. Paragraphs inside a nested table have no say, and neither does a center
  // element whose only text is in a table, which is why the last row ends up left.
  const TCase cases[] = {
      {"<td id=e><p style=\"text-align:center\">a</p><p style=\"text-align:center\">b</p><p style=\"text-align:right\">c</p></td>",
       false, THtmlTextAlign::mtaAuto},
      {"<td id=e><p style=\"text-align:center\">a</p><table><tr><td><p style=\"text-align:right\">c</p></td></tr></table>"
       "<p style=\"text-align:center\">b</p></td>",
       true, THtmlTextAlign::mtaCenter},
      {"<td id=e><div style=\"text-align:right\"><p>a</p></div></td>", true, THtmlTextAlign::mtaRight}, // p inherits
      {"<td id=e><p>a</p></td>", false, THtmlTextAlign::mtaAuto},
      {"<td id=e><p style=\"text-align:center\"></p><p style=\"text-align:left\">a</p></td>", true,
       THtmlTextAlign::mtaLeft}, // an empty paragraph offers nothing
      {"<td id=e><center><table><tr><td>x</td></tr></table></center><p style=\"text-align:left\">a</p></td>", true,
       THtmlTextAlign::mtaLeft},
  };
  for (const TCase &c : cases) {
    kivLayoutTest::TStateDoc doc(QStringLiteral("<table><tr>") + QString::fromUtf8(c.Cell) + QStringLiteral("</tr></table>"));
    // No row expects justify, so an output that is left unwritten fails the comparison below.
    THtmlTextAlign align = THtmlTextAlign::mtaJustify;
    EXPECT_EQ(UniformBlockAlignment(doc.E(), doc.Style(), align, doc.State), c.Uniform) << c.Cell;
    EXPECT_EQ(int(align), int(c.Align)) << c.Cell;
  }
}

// Nested centers each ask for text outside tables: the answers of the whole chain come from one
// pass, and match the plain test.
TEST(LayoutButtonCells, UniformAlignmentOfNestedCenters)
{
  // The only text outside a table sits at the very bottom, so a separate search from every center
  // would go all the way down: about 20000 * 20000 / 2, or 200 million steps. Nothing here
  // measures time; such a loss would show only as a slow run.
  const int depth = 20000;
  QString html = QStringLiteral("<table><tr><td id=e>");
  for (int i = 0; i < depth; ++i)
    html += QLatin1String("<center>");
  // The word "deep" follows the inner table inside the innermost center. Without it no center
  // would have text outside a table and the cell would have no alignment to report.
  html += QLatin1String("<table><tr><td>in a table</td></tr></table>deep</td></tr></table>");
  kivLayoutTest::TStateDoc doc(html);
  THtmlTextAlign align = THtmlTextAlign::mtaAuto;
  EXPECT_TRUE(UniformBlockAlignment(doc.E(), doc.Style(), align, doc.State));
  EXPECT_EQ(int(align), int(THtmlTextAlign::mtaCenter));
  const THtmlNode *inner = doc.E();
  // Each center is the first child of its parent, so exactly depth steps lead from the cell to the
  // innermost one. Text placed before a center would break this walk.
  for (int i = 0; i < depth; ++i)
    inner = inner->Children[0];
  EXPECT_TRUE(HasTextOutsideTables(inner, doc.Doc.StyleOf(inner), doc.State));
  kivLayoutTest::TStateDoc onlyTable(QStringLiteral(
      "<table><tr><td id=e><center><center><table><tr><td>x</td></tr></table></center></center></td></tr></table>"));
  EXPECT_FALSE(UniformBlockAlignment(onlyTable.E(), onlyTable.Style(), align, onlyTable.State));
}

TEST(LayoutButtonCells, EdgesSpansAndLinkBackgrounds)
{
  THtmlResolvedStyle s;
  InitDefaultResolvedStyle(s);
  s.BorderWidth = 3;
  s.BorderEdges = HtmlBorderEdgeBit(THtmlBorderEdge::hbeTop) | HtmlBorderEdgeBit(THtmlBorderEdge::hbeLeft);
  // The top width comes first and the left one last. The right side reads as 0 although
  // BorderWidth is 3, because BorderEdges lacks it; the left side is an edge, so its -2 falls back
  // to that 3.
  s.BorderSideWidths = {5, 0, 0, -2};
  EXPECT_FLOAT_EQ(BorderSideWidth(s, THtmlBorderEdge::hbeTop), 5.0f);
  EXPECT_FLOAT_EQ(BorderSideWidth(s, THtmlBorderEdge::hbeRight), 0.0f);  // not an edge of the border
  EXPECT_FLOAT_EQ(BorderSideWidth(s, THtmlBorderEdge::hbeLeft), 3.0f);   // a negative side reads as none

  // Cell d fills its own table, but c around it has a neighbour, so the span test has to hold for
  // the enclosing tables too. In the div only the second link is painted, which lets the checks
  // below tell which link was chosen.
  kivLayoutTest::TStateDoc doc(QStringLiteral(
      "<table><tr><td id=a colspan=2>x</td></tr><tr><td>1</td><td id=b>2</td></tr></table>"
      "<table><tr><td id=c>"
      "<table><tr><td id=d>in</td></tr></table></td><td>side</td></tr></table>"
      "<div id=e><a href=\"https://x.example\">plain</a><a href=\"https://y.example\" style=\"background:#00f\">paint</a></div>"));
  EXPECT_TRUE(CellSpansAllColumns(doc.ById(QStringLiteral("a"))));
  EXPECT_FALSE(CellSpansAllColumns(doc.ById(QStringLiteral("b"))));
  EXPECT_FALSE(CellSpansAllColumns(doc.ById(QStringLiteral("d")))); // its outer cell is one of two
  EXPECT_FALSE(CellSpansAllColumns(doc.E()));                       // no cell
  EXPECT_FALSE(LinkHasBackground(doc.E(), QString(), doc.State));   // the first link decides
  // The address is compared without outer spaces and without regard to case, so it selects the
  // second link. An address that no link has gives false.
  EXPECT_TRUE(LinkHasBackground(doc.E(), QStringLiteral(" HTTPS://Y.example "), doc.State));
  EXPECT_FALSE(LinkHasBackground(doc.E(), QStringLiteral("https://z.example"), doc.State));

  // The pending row block gets the cell's text and the cell.
  THtmlLayoutBuildState state;
  THtmlLayoutCell cell;
  cell.Text = QStringLiteral("cell");
  cell.ColSpan = 2;
  AppendPendingRowCell(cell, state);
  ASSERT_EQ(state.CurrentBlock.Cells, QStringList{QStringLiteral("cell")});
  // The cell goes into two lists, its text into Cells and the record into CellItems. The size must
  // be asserted first, as the next line indexes the first item.
  ASSERT_EQ(state.CurrentBlock.CellItems.size(), 1);
  EXPECT_EQ(state.CurrentBlock.CellItems[0].ColSpan, 2);
}

TEST(LayoutButtonCells, InlineContentAndInlineBlockRows)
{
  // In e the only text is a space, so the input field is what counts as inline content. The text
  // of f lies in a block: no inline content, yet text outside tables. In g one text is in a table
  // and the other is hidden, so neither counts.
  kivLayoutTest::TStateDoc doc(QStringLiteral(
      "<div id=e><span><b> </b><i><input type=text></i></span></div>"
      "<div id=f><div>block text</div></div>"
      "<div id=g><table><tr><td>t</td></tr></table><span style=\"display:none\">h</span></div>"
      "<div id=h> <div style=\"display:inline-block;width:50%\">A</div><div style=\"display:inline-block;width:50%\">B</div> </div>"
      "<div id=r><div id=row><div style=\"display:inline-block;width:50%\">A</div><div style=\"display:inline-block;width:50%\">B</div></div>"
      "<style></style><p style=\"display:none\">x</p></div>"));
  const auto styleOf = [&](const char *AId) { return doc.Doc.StyleOf(doc.ById(QString::fromLatin1(AId))); };
  EXPECT_TRUE(HasInlineContent(doc.E(), styleOf("e"), doc.State));
  EXPECT_FALSE(HasInlineContent(doc.ById(QStringLiteral("f")), styleOf("f"), doc.State));
  EXPECT_TRUE(HasTextOutsideTables(doc.ById(QStringLiteral("f")), styleOf("f"), doc.State));
  EXPECT_FALSE(HasTextOutsideTables(doc.ById(QStringLiteral("g")), styleOf("g"), doc.State));
  QString markup;
  // Here h holds the two inline blocks directly, so it has two visible children instead of one and
  // is refused with the markup still empty.
  EXPECT_FALSE(SingleChildInlineBlockRowHtml(doc.ById(QStringLiteral("h")), styleOf("h"), markup, doc.State));
  EXPECT_TRUE(markup.isEmpty());
  doc.State.AvailableWidth = 600;
  // The single visible child (style elements and hidden ones skipped) is a row of inline blocks.
  EXPECT_TRUE(SingleChildInlineBlockRowHtml(doc.ById(QStringLiteral("r")), styleOf("r"), markup, doc.State));
  // Success turns the row into table markup. Only the presence of a table is checked, not its
  // column widths.
  EXPECT_TRUE(markup.contains(QLatin1String("<table")));
}
