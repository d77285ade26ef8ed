// Table boxes and alignment: box hints of nested tables with all seven outputs, the state's
// table width constraints, and the table navigation predicates.
#include <gtest/gtest.h>

#include <QString>

#include "html/dom/kivHtml.Dom.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutCellTests.h"
#include "html/layout/kivHtml.LayoutTableBoxes.h"
#include "layout_test_util.h"

using namespace kivHtml;
using kivLayoutTest::TStateDoc;

namespace {

// Puts each body fragment inside explicit html and body elements, because the tests look up "body"
// and pass its style as the context.
QString TableBoxesDoc(const QString &ABody) { return "<html><body>" + ABody + "</body></html>"; }

} // namespace

// Each case is asked twice: once from the table element through ResolveTableBoxHints, and once
// from its first row through the installed width constraints. Both routes must give the same seven
// values and the same found result, so a change to one of them must be matched in the other.
TEST(LayoutTableBoxes, BoxHintsOfNestedTables)
{
  using A = THtmlTextAlign;
  // A zero size means that no such hint was found, and mtaAuto that no alignment was. Found is
  // false just for the case where all seven values are empty.
  struct TCase {
    const char *Name;
    const char *Html;
    bool Found;
    float WidthPx, WidthPercent, MaxWidthPx, MaxWidthPercent;
    A Alignment;
    bool LeftAuto, RightAuto;
  };
  // The cases fix an order for the width. The table's own 600 wins and drops the wrapper's 640; a
  // table without a width takes its single cell's 200 even inside a 600 table; with neither, the
  // enclosing 600 is used. A percentage does not replace an outer pixel width: 100% inside 600
  // stays in WidthPercent, and 600 goes to MaxWidthPx. The source of an alignment matters too: the
  // align=right attribute leaves both auto margins off, while box-align right from the cell sets
  // the left one.
  const TCase cases[] = {
      {"own pixel width is explicit: wrappers add no maximum",
       "<div style='max-width:640px'><table width='100%'><tr><td><table id=e width=600><tr><td>x</td></tr></table>"
       "</td></tr></table></div>",
       true, 600, 0, 0, 0, A::mtaAuto, false, false},
      {"percent inside pixel table: the pixel width becomes the maximum",
       "<table width=600><tr><td><table id=e width='100%'><tr><td>x</td></tr></table></td></tr></table>", true, 0, 100,
       600, 0, A::mtaAuto, false, false},
      {"right inside centre: the inner table clears both auto margins",
       "<table align=center width=600><tr><td><table id=e align=right><tr><td>x</td></tr></table></td></tr></table>",
       true, 600, 0, 0, 0, A::mtaRight, false, false},
      {"box-align right from the cell",
       "<table><tr><td data-htmlviewer-box-align='right'><table id=e><tr><td>x</td></tr></table></td></tr></table>",
       true, 0, 0, 0, 0, A::mtaRight, true, false},
      {"centre ancestor and wrapper maximum",
       "<center><div style='max-width:500px'><table id=e width='80%'><tr><td>x</td></tr></table></div></center>", true,
       0, 80, 500, 0, A::mtaCenter, true, true},
      {"centred single cell gives the cell's pixel width",
       "<table id=e align=center><tr><td style='width:320px'>x</td></tr></table>", true, 320, 0, 0, 0, A::mtaCenter,
       true, true},
      {"wrapper just inside the table",
       "<table id=e><tbody><tr><td><div style='max-width:50%;margin:0 auto'>x</div></td></tr></tbody></table>", true, 0,
       0, 0, 50, A::mtaAuto, true, true},
      {"no hints", "<table id=e><tr><td>x</td><td>y</td></tr></table>", false, 0, 0, 0, 0, A::mtaAuto, false, false},
      {"a table without a width is its single pixel cell's width, not the enclosing table's percentage",
       "<table width='100%'><tr><td align=center><table id=e><tr><td style='width:200px'><img width=200 "
       "style='width:100%'></td></tr></table></td></tr></table>",
       true, 200, 0, 0, 0, A::mtaCenter, true, true},
      {"... nor the enclosing table's pixel width",
       "<table width=600><tr><td><table id=e><tr><td style='width:200px'>x</td></tr></table></td></tr></table>", true,
       200, 0, 0, 0, A::mtaAuto, false, false},
      {"cell text-align centre is a box-align source",
       "<table><tr><td style='text-align:center'><table id=e><tr><td>x</td></tr></table></td></tr></table>", true, 0, 0,
       0, 0, A::mtaCenter, true, true},
  };
  for (const TCase &c : cases) {
    // A new document and state for each case, since resolved hints are kept in the state's memo.
    TStateDoc d(TableBoxesDoc(QString::fromUtf8(c.Html)));
    ASSERT_NE(d.E(), nullptr) << c.Name;
    THtmlTableBoxHints h;
    // The context is the body's style and not that of the table's parent, so the alignment of a
    // centre element or a cell in between has to be found by climbing from the table.
    const THtmlResolvedStyle ctx = d.Doc.StyleOf(d.Doc.Find("body"));
    EXPECT_EQ(ResolveTableBoxHints(d.E(), ctx, h, d.State), c.Found) << c.Name;
    EXPECT_EQ(h.WidthPx, c.WidthPx) << c.Name;
    EXPECT_EQ(h.WidthPercent, c.WidthPercent) << c.Name;
    EXPECT_EQ(h.MaxWidthPx, c.MaxWidthPx) << c.Name;
    EXPECT_EQ(h.MaxWidthPercent, c.MaxWidthPercent) << c.Name;
    EXPECT_EQ(h.Alignment, c.Alignment) << c.Name;
    EXPECT_EQ(h.MarginLeftAuto, c.LeftAuto) << c.Name;
    EXPECT_EQ(h.MarginRightAuto, c.RightAuto) << c.Name;
    // The installed table width constraints answer the same, in their own order, from a row.
    InstallTableBoxHints(d.State);
    // The outputs start at values that differ from what a case without hints expects: -1, both
    // margins auto, and justify. The "no hints" case therefore also shows that the outputs are
    // written when the result is false.
    float w = -1, mwp = -1, mw = -1, wp = -1;
    bool r = true, l = true;
    THtmlTextAlign a = A::mtaJustify;
    // The argument order is a trap: right auto comes before left auto, the percent maximum before
    // the pixel maximum, and the percent width last. As neighbours share a type, a swapped pair
    // would still compile.
    const bool found = ResolveTableWidthConstraints(FindTableRow(d.E(), true), ctx, w, r, l, a, mwp, mw,
                                                    wp, d.State);
    EXPECT_EQ(found, c.Found) << c.Name;
    EXPECT_EQ(w, c.WidthPx) << c.Name;
    EXPECT_EQ(wp, c.WidthPercent) << c.Name;
    EXPECT_EQ(mw, c.MaxWidthPx) << c.Name;
    EXPECT_EQ(mwp, c.MaxWidthPercent) << c.Name;
    EXPECT_EQ(a, c.Alignment) << c.Name;
    EXPECT_EQ(l, c.LeftAuto) << c.Name;
    EXPECT_EQ(r, c.RightAuto) << c.Name;
  }
}

// The hint memo has two levels, first the table and then the context style, so the rows of one
// table share one answer for as long as their context is equal.
TEST(LayoutTableBoxes, RowsAskOncePerTableAndContext)
{
  TStateDoc d(TableBoxesDoc("<table id=e width=500><tr id=r1><td>a</td></tr><tr id=r2><td>b</td></tr></table>"));
  const THtmlResolvedStyle ctx = d.Doc.StyleOf(d.Doc.Find("body"));
  THtmlTableBoxHints a, b;
  ResolveTableBoxHints(d.ById("r1"), ctx, a, d.State);
  ResolveTableBoxHints(d.ById("r2"), ctx, b, d.State);
  // Both rows were asked by now, yet there is one table entry holding one context entry: the
  // second row was answered from the memo.
  EXPECT_EQ(CellTestMemo(d.State).TableBoxHints.size(), 1u);
  EXPECT_EQ(CellTestMemo(d.State).TableBoxHints.begin()->second.size(), 1u);
  // An answer from the memo must fill the caller's record just as a computed one does.
  EXPECT_EQ(b.WidthPx, 500);
  THtmlResolvedStyle other = ctx;
  // A different text alignment alone makes a new context. The inner map grows to two entries,
  // because the alignment can change the resulting hints.
  other.TextAlign = THtmlTextAlign::mtaRight;
  ResolveTableBoxHints(d.ById("r2"), other, b, d.State);
  EXPECT_EQ(CellTestMemo(d.State).TableBoxHints.begin()->second.size(), 2u);
  THtmlTableBoxHints u;
  // The uncached form starts from the row as well and must agree with the remembered answer.
  EXPECT_EQ(ResolveTableBoxHintsUncached(d.ById("r1"), ctx, u, d.State), true);
  EXPECT_EQ(u.WidthPx, a.WidthPx);
}

TEST(LayoutTableBoxes, NavigationPredicates)
{
  // Table e has three rows, the second holding a nested table; "one" has a single cell, and "two"
  // has two cells in one row.
  TStateDoc d(TableBoxesDoc("<table id=e align=left><tr id=first><td align=middle><span id=m>x</span></td></tr>"
                            "<tr><td><table id=inner><tr id=nested><td align=right>y</td></tr></table></td></tr>"
                            "<tr id=last><td style='text-align:right'><b id=s>z</b></td></tr></table>"
                            "<table id=one><tbody><tr><td id=only>1</td></tr></tbody></table>"
                            "<table id=two><tr><td id=a>1</td><td>2</td></tr></table>"));
  EXPECT_EQ(FindTableRow(d.E(), true), d.ById("first"));
  EXPECT_EQ(FindTableRow(d.E(), false), d.ById("last"));
  // The search climbs from the node to its nearest cell. The attribute value "middle" reads as
  // centre, and a text-align style counts like the attribute.
  EXPECT_EQ(ResolveCellAlignment(d.ById("m"), d.State), THtmlTextAlign::mtaCenter);
  EXPECT_EQ(ResolveCellAlignment(d.ById("s"), d.State), THtmlTextAlign::mtaRight);
  EXPECT_EQ(ResolveCellAlignment(d.ById("nested"), d.State), THtmlTextAlign::mtaAuto);  // a table before a cell
  EXPECT_EQ(EnclosingTable(d.ById("m")), d.E());
  // From the nested row the climb reaches its table without passing a cell. From m it meets a td
  // first and gives null, although EnclosingTable crosses that same cell and finds e.
  EXPECT_EQ(OwningTableOutsideCells(d.ById("nested")), d.ById("inner"));
  EXPECT_EQ(OwningTableOutsideCells(d.ById("m")), nullptr);
  EXPECT_TRUE(IsSingleCellTable(d.ById("one"), d.ById("only")));
  EXPECT_FALSE(IsSingleCellTable(d.ById("two"), d.ById("a")));
  EXPECT_EQ(SingleElementChild(d.ById("one")), d.ById("one")->Children.First());
  EXPECT_EQ(SingleElementChild(SingleElementChild(d.E())), nullptr);  // the section's three rows
  const THtmlResolvedStyle body = d.Doc.StyleOf(d.Doc.Find("body"));
  // The float comes from the align attribute of the table around the node, so a span deep in a
  // cell still answers left. A table without align, or a node outside tables, gives none.
  EXPECT_EQ(TableFloatSide(d.ById("m"), body, d.State), THtmlFloatKind::mfLeft);
  EXPECT_EQ(TableFloatSide(d.ById("one"), body, d.State), THtmlFloatKind::mfNone);
  EXPECT_EQ(TableFloatSide(d.Doc.Find("body"), body, d.State), THtmlFloatKind::mfNone);
}

// A width-limited wrapper just inside a table's single cell limits the cell's content box: the
// table is wider by the cell's padding (a section of 600 px with 20 px padding around a 560 px
// wrapper stays 600 px wide; the wrapper's limit used to narrow the whole table to 560 px and
// shift it right by the padding).
TEST(LayoutTableBoxesWrapper, InnerWrapperLimitAddsTheCellsPadding)
{
  const QString html = QStringLiteral(
      "<div data-htmlviewer-inherit=\"1\"><table align=\"center\" role=\"presentation\" style=\"background:#ddd;width:100%\">"
      "<tbody><tr><td style=\"padding:20px;text-align:center\"><div style=\"background:#fff;margin:0 auto;max-width:560px\">"
      "<table align=\"center\" role=\"presentation\" style=\"background:#fff;width:100%\"><tbody><tr><td style=\"padding:20px 0\">"
      "<p style=\"margin:0\">Im Wrapper</p></td></tr></tbody></table></div></td></tr></tbody></table></div>");
  // The first 600 matches the width given to the kernel below, so the outer table's 100% comes to
  // 600 px.
  const THtmlLayoutBlocks blocks = BuildHtmlLayout(html, QString(), 600, 600);
  ASSERT_FALSE(blocks.isEmpty());
  EXPECT_EQ(blocks[0].Kind, THtmlLayoutBlockKind::mlbTableRow);
  THtmlLayoutKernel k;
  BuildHtmlLayoutKernel(blocks, k, 600);
  // Block and fragment numbers differ, so the box is reached through the index map.
  const TRectF box = k.Fragments[k.BlockToFragmentIndexes[0]].BorderBox;
  // The wrapper's 560 plus 20 px of padding on each side gives 600. Left is checked as well, since
  // a centred 560 px table would start at 20.
  EXPECT_NEAR(box.Width(), 600, 0.5f);
  EXPECT_NEAR(box.Left, 0, 0.5f);
}
