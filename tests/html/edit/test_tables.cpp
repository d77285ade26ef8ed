// The logical table grid and the table commands over it.
#include "edit_test_util.h"

#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorTables.h"

using namespace kivHtml;
using namespace kivHtmlEditTest;

namespace {

// Origins of every cell as "row,col" joined by spaces; "invalid" when the grid does not build.
QString GridOrigins(THtmlDomDocument &ADoc)
{
  // A cell is listed once, at its top left slot, so a slot covered by a span shows up as a gap in
  // the origins. The suffix gives rows by columns: a plain table of four cells reads "0,0 0,1 1,0
  // 1,1 /2x2".
  TTableLogicalGrid grid;
  if (!BuildTableLogicalGrid(Element(ADoc, "table"), grid))
    return "invalid";
  QStringList out;
  for (const TTableLogicalCell &c : grid.Cells)
    out << QString("%1,%2").arg(c.OriginRow).arg(c.OriginColumn);
  return out.join(' ') + QString(" /%1x%2").arg(grid.Rows.size()).arg(grid.ColumnCount);
}


} // namespace

TEST(HtmlEditTables, GridBuilding)
{
  // In the second case the rowspan fills slot 1,0, so c starts at 1,1. A rowspan of 0 reaches to
  // the end of its row group, here row 1 of the thead, and the tbody starts again at column 0.
  // Spaces around a span number are accepted, trailing letters and a minus sign are not. In the
  // case with both spans c takes columns 1 and 2, which leaves slot 0,2 empty. Cells of a nested
  // table do not count.
  const struct {
    const char *Html;
    const char *Origins;
  } cases[] = {
      {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>", "0,0 0,1 1,0 1,1 /2x2"},
      {"<table><tr><td rowspan=2>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "0,0 0,1 1,1 /2x2"},
      {"<table><tr><td colspan=\" 2 \">a</td></tr><tr><td>b</td><td>c</td></tr></table>", "0,0 1,0 1,1 /2x2"},
      {"<table><thead><tr><th rowspan=0>h</th><th>i</th></tr><tr><th>j</th></tr></thead>"
       "<tbody><tr><td>a</td><td>b</td></tr></tbody></table>",
       "0,0 0,1 1,1 2,0 2,1 /3x2"},
      {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "invalid"},             // hole
      {"<table><tr><td rowspan=3>a</td></tr><tr></tr></table>", "invalid"},                      // past the end
      {"<table><thead><tr><td rowspan=2>a</td></tr></thead><tr><td>b</td></tr></table>", "invalid"},  // group
      {"<table><tr><td colspan=1001>a</td></tr></table>", "invalid"},
      {"<table><tr><td colspan=2x>a</td></tr></table>", "invalid"},
      {"<table><tr><td rowspan=-1>a</td></tr></table>", "invalid"},
      {"<table><tr><td rowspan=2>a</td><td>b</td></tr><tr><td colspan=2>c</td></tr></table>", "invalid"},
      {"<table><tr><td>a<table><tr><td>x</td><td>y</td></tr></table></td></tr></table>", "0,0 /1x1"},
      {"<table></table>", "invalid"},
  };
  for (const auto &c : cases) {
    auto d = Doc(c.Html);
    EXPECT_EQ(GridOrigins(*d), c.Origins) << c.Html;
  }
}

TEST(HtmlEditTables, HostileGridSizeIsRefused)
{
  // 4,001 rows with a 1000-column first row ask for more than four million slots.
  QString html = "<table><tr><td colspan=1000>a</td></tr>";
  for (int i = 0; i < 4000; ++i)
    html += "<tr><td colspan=1000>b</td></tr>";
  html += "</table>";
  auto d = Doc(html);
  EXPECT_EQ(GridOrigins(*d), "invalid");
  EXPECT_FALSE(d->CanInsertTableRowById(TextId(*d, "a"), false));
  // The counter-check: the same colspan of 1000 builds with two rows, so it is the total size that
  // is refused above and not the span.
  auto ok = Doc("<table><tr><td colspan=1000>a</td></tr><tr><td colspan=1000>b</td></tr></table>");
  EXPECT_NE(GridOrigins(*ok), "invalid");
}

TEST(HtmlEditTables, RowCoveredBySpans)
{
  // Row 1 has no cells, but a and b reach down into both of its slots. Rows 0 and 2 hold cells of
  // their own and so do not count as covered.
  auto d = Doc("<table><tr><td rowspan=2>a</td><td rowspan=2>b</td></tr><tr></tr><tr><td>c</td><td>d</td></tr>"
               "</table>");
  EXPECT_TRUE(IsTableRowCoveredBySpans(Element(*d, "tr", 1)));
  EXPECT_FALSE(IsTableRowCoveredBySpans(Element(*d, "tr", 0)));
  EXPECT_FALSE(IsTableRowCoveredBySpans(Element(*d, "tr", 2)));
}

TEST(HtmlEditTables, RefusedEverywhereOnAHole)
{
  // Row 1 has no cell in column 1, so the grid does not build and each table command must refuse,
  // even from cells far from the hole. The text x lies outside the table and must be refused as
  // well.
  auto d = Doc("<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table><p>x</p>");
  // Taken before the loop and compared once after it, so a change made by any of the refused calls
  // is noticed.
  TSnapshot snap(*d);
  THtmlNode *n = nullptr;
  int o = 0;
  for (const uint64_t id : {TextId(*d, "a"), TextId(*d, "c"), TextId(*d, "x")}) {
    EXPECT_FALSE(d->CanInsertTableRowById(id, true));
    EXPECT_FALSE(d->InsertTableRowById(id, false, n, o));
    EXPECT_FALSE(d->DeleteTableRowById(id, n, o));
    EXPECT_FALSE(d->InsertTableColumnById(id, true, n, o));
    EXPECT_FALSE(d->DeleteTableColumnById(id, n, o));
    EXPECT_FALSE(d->MergeTableCellsById(id, TextId(*d, "b"), n, o));
    EXPECT_FALSE(d->SplitTableCellById(id, n, o));
    EXPECT_FALSE(d->SetTableColumnWidthById(id, 100));
    EXPECT_FALSE(d->CanSetTableColumnWidthById(id));
  }
  EXPECT_TRUE(snap.Unchanged());
}

TEST(HtmlEditTables, InsertRowBelowRowspanCell)
{
  // The cells stand in columns 0 to 3. Cell a covers rows 0 and 1, so "below a" means a new row at
  // index 2, not 1. Cells a and c end there and get new cells under them; b reaches past that
  // point and grows from 3 to 4; z with rowspan 0 covers the new row without any change.
  auto d = Doc("<table><tr><td rowspan=2>a</td><td rowspan=3>b</td><td rowspan=2>c</td><td rowspan=0>z</td></tr>"
               "<tr></tr><tr><td>d</td><td>e</td></tr></table>");
  THtmlNode *n = nullptr;
  int o = -1;
  ASSERT_TRUE(d->CanInsertTableRowById(TextId(*d, "a"), false));
  ASSERT_TRUE(d->InsertTableRowById(TextId(*d, "a"), false, n, o));
  // Attributes that were not touched keep their unquoted form, so the quotes show which ones a
  // command has written.
  EXPECT_EQ(d->ToHtml(), "<table><tbody><tr><td rowspan=2>a</td><td rowspan=\"4\">b</td><td rowspan=2>c</td>"
                         "<td rowspan=0>z</td></tr><tr></tr><tr><td>" + PH + "</td><td>" + PH +
                             "</td></tr><tr><td>d</td><td>e</td></tr></tbody></table>");
  ASSERT_NE(n, nullptr);
  // The caret is in the text of a placeholder inside the cell, hence two parents up. Cells 0 to 3
  // are a, b, c and z, so cell 4 is the first new one.
  EXPECT_EQ(n->Parent->Parent, Element(*d, "td", 4));
  EXPECT_EQ(o, 0);
  ExpectIdsSound(*d);
  EXPECT_EQ(GridOrigins(*d), "0,0 0,1 0,2 0,3 2,0 2,2 3,0 3,2 /4x4");
}

TEST(HtmlEditTables, InsertRowAboveCopiesAndKeepsColspan)
{
  // The new cell takes over the colspan, which keeps the row two columns wide, and the class. The
  // id is left out, as it must be unique in a document.
  auto d = Doc("<table><tr><td colspan=2 id=\"k\" class=\"c\">a</td></tr><tr><td>b</td><td>c</td></tr></table>");
  THtmlNode *n = nullptr;
  int o = 0;
  ASSERT_TRUE(d->InsertTableRowById(TextId(*d, "a"), true, n, o));
  EXPECT_EQ(d->ToHtml(), "<table><tbody><tr><td colspan=\"2\" class=\"c\">" + PH +
                             "</td></tr><tr><td colspan=2 id=\"k\" class=\"c\">a</td></tr><tr><td>b</td><td>c</td>"
                             "</tr></tbody></table>");
}

TEST(HtmlEditTables, DeleteRowMovesSpanningCellDown)
{
  // Cell b starts in the deleted row but also covers the next one, so it has to move down. Its
  // column is 1, which puts it between d and e, and its span of 1 is no longer written.
  auto d = Doc("<table><tr><td>a</td><td rowspan=2>b</td><td>c</td></tr><tr><td>d</td><td>e</td></tr></table>");
  THtmlNode *n = nullptr;
  int o = 0;
  ASSERT_TRUE(d->CanDeleteTableRowById(TextId(*d, "a")));
  ASSERT_TRUE(d->DeleteTableRowById(TextId(*d, "a"), n, o));
  EXPECT_EQ(d->ToHtml(), "<table><tbody><tr><td>d</td><td>b</td><td>e</td></tr></tbody></table>");
  EXPECT_EQ(n->Text, "d");
  ExpectIdsSound(*d);
  // A single row cannot go.
  TSnapshot snap(*d);
  // Deleting the last row would leave a table without rows; the query and the command must agree
  // on the refusal.
  EXPECT_FALSE(d->CanDeleteTableRowById(TextId(*d, "d")));
  EXPECT_FALSE(d->DeleteTableRowById(TextId(*d, "d"), n, o));
  EXPECT_TRUE(snap.Unchanged());
}

TEST(HtmlEditTables, DeleteLastRowShrinksSpansAndPutsCaretAbove)
{
  // Cell a loses a row, from 2 to 1, and its attribute goes. There is no row below for the caret,
  // so it moves up within column 1, to b and not to a.
  auto d = Doc("<table><tr><td rowspan=2>a</td><td>b</td></tr><tr><td>c</td></tr></table>");
  THtmlNode *n = nullptr;
  int o = 0;
  ASSERT_TRUE(d->DeleteTableRowById(TextId(*d, "c"), n, o));
  EXPECT_EQ(d->ToHtml(), "<table><tbody><tr><td>a</td><td>b</td></tr></tbody></table>");
  EXPECT_EQ(n->Text, "b");
}

TEST(HtmlEditTables, InsertColumnWidensDefinitions)
{
  // Cell a is two columns wide, so the new column comes after its right edge. In the first table
  // that is index 2, inside the col with span 3, which grows to 4. In the second it is index 3,
  // past the last col, so a copy of that col is added with its class but without its id.
  const struct {
    const char *Html;
    const char *Expected;
  } cases[] = {
      {"<table><col span=3><tr><td colspan=2>a</td><td>b</td></tr></table>",
       "<table><colgroup><col span=\"4\"></colgroup><tbody><tr><td colspan=2>a</td><td>#</td><td>b</td></tr></tbody>"
       "</table>"},
      {"<table><col><col><col class=k id=i><tr><td>x</td><td colspan=2>a</td></tr></table>",
       "<table><colgroup><col><col><col class=k id=i><col class=\"k\"></colgroup><tbody><tr><td>x</td><td colspan=2>a"
       "</td><td>#</td></tr></tbody></table>"},
  };
  for (const auto &c : cases) {
    auto d = Doc(c.Html);
    THtmlNode *n = nullptr;
    int o = 0;
    ASSERT_TRUE(d->InsertTableColumnById(TextId(*d, "a"), false, n, o)) << c.Html;
    EXPECT_EQ(d->ToHtml(), QString(c.Expected).replace("#", PH)) << c.Html;
    // The caret must be in the placeholder of the new cell.
    EXPECT_TRUE(IsCaretPlaceholder(n->Parent));
  }
}

TEST(HtmlEditTables, InsertColumnBeforeGrowsStraddlingCells)
{
  // The new column goes in at index 1, between a and b. Cell w spans that edge, so it grows from 2
  // to 3 and its row gets no new cell. The new cell in the second row copies the rowspan of 0 from
  // b.
  auto d = Doc("<table><tr><td colspan=2>w</td></tr><tr><td>a</td><td rowspan=0>b</td></tr></table>");
  THtmlNode *n = nullptr;
  int o = 0;
  ASSERT_TRUE(d->InsertTableColumnById(TextId(*d, "b"), true, n, o));
  EXPECT_EQ(d->ToHtml(), "<table><tbody><tr><td colspan=\"3\">w</td></tr><tr><td>a</td><td rowspan=\"0\">" + PH +
                             "</td><td rowspan=0>b</td></tr></tbody></table>");
  EXPECT_EQ(GridOrigins(*d), "0,0 1,0 1,1 1,2 /2x3");
}

TEST(HtmlEditTables, DeleteColumn)
{
  // The third column is the only one in the second colgroup, so that group disappears along with c
  // and x.
  auto d = Doc("<table><colgroup><col span=2></colgroup><colgroup><col></colgroup>"
               "<tr><td colspan=2>w</td><td>x</td></tr><tr><td>a</td><td>b</td><td>c</td></tr></table>");
  THtmlNode *n = nullptr;
  int o = 0;
  ASSERT_TRUE(d->DeleteTableColumnById(TextId(*d, "c"), n, o));  // the last column: caret to the left
  EXPECT_EQ(n->Text, "b");
  EXPECT_EQ(d->ToHtml(), "<table><colgroup><col span=2></colgroup><tbody><tr><td colspan=2>w</td></tr><tr><td>a</td>"
                         "<td>b</td></tr></tbody></table>");
  // Now the span of w and the col's span both shrink from 2 to 1 and are written as "1". Deleting
  // a row, by contrast, drops a rowspan that has come down to 1.
  ASSERT_TRUE(d->DeleteTableColumnById(TextId(*d, "a"), n, o));
  EXPECT_EQ(d->ToHtml(), "<table><colgroup><col span=\"1\"></colgroup><tbody><tr><td colspan=\"1\">w</td></tr><tr>"
                         "<td>b</td></tr></tbody></table>");
  TSnapshot snap(*d);
  // One column is left, and it cannot be deleted.
  EXPECT_FALSE(d->DeleteTableColumnById(TextId(*d, "b"), n, o));
  // The col elements describe five columns and the rows have two, so it is unclear which
  // definition to change; both queries refuse.
  auto bad = Doc("<table><col span=5><tr><td>a</td><td>b</td></tr></table>");  // definitions overrun
  EXPECT_FALSE(bad->CanDeleteTableColumnById(TextId(*bad, "a")));
  EXPECT_FALSE(bad->CanInsertTableColumnById(TextId(*bad, "a"), true));
  EXPECT_TRUE(snap.Unchanged());
}

TEST(HtmlEditTables, MergeCells)
{
  // Contents are joined in document order, whichever cell the merge starts from. A br separates
  // inline contents; after a paragraph none is needed, as the block already ends its line. In the
  // 2 by 2 case the second row stays as an empty tr, because the rowspan of 2 still counts it.
  const struct {
    const char *Html;
    const char *From;
    const char *To;
    const char *Expected;
  } cases[] = {
      {"<table><tr><td>A</td><td>B</td></tr></table>", "A", "B",
       "<table><tbody><tr><td colspan=\"2\">A<br>B</td></tr></tbody></table>"},
      {"<table><tr><td><p>A</p></td><td>B</td></tr></table>", "B", "A",
       "<table><tbody><tr><td colspan=\"2\"><p>A</p>B</td></tr></tbody></table>"},
      {"<table><tr><td>A</td><td>B</td></tr><tr><td>C</td><td>D</td></tr></table>", "A", "D",
       "<table><tbody><tr><td rowspan=\"2\" colspan=\"2\">A<br>B<br>C<br>D</td></tr><tr></tr></tbody></table>"},
  };
  for (const auto &c : cases) {
    auto d = Doc(c.Html);
    THtmlNode *n = nullptr;
    int o = 0;
    ASSERT_TRUE(d->CanMergeTableCellsById(TextId(*d, c.From), TextId(*d, c.To))) << c.Html;
    ASSERT_TRUE(d->MergeTableCellsById(TextId(*d, c.From), TextId(*d, c.To), n, o)) << c.Html;
    EXPECT_EQ(d->ToHtml(), c.Expected) << c.Html;
    // The caret goes to the first cell's content, also when the merge was asked for from B to A.
    EXPECT_EQ(n->Text, "A");
    ExpectIdsSound(*d);
  }
}

TEST(HtmlEditTables, MergeRefusals)
{
  // The refused ones are a range across two row groups, a single cell given as both ends (twice)
  // and cells of two different tables.
  const struct {
    const char *Html;
    const char *From;
    const char *To;
  } cases[] = {
      {"<table><thead><tr><th>A</th></tr></thead><tbody><tr><td>B</td></tr></tbody></table>", "A", "B"},
      {"<table><tr><td>A</td><td rowspan=2>B</td></tr><tr><td>C</td></tr></table>", "A", "A"},
      {"<table><tr><td>A</td><td>B</td></tr><tr><td colspan=2>C</td></tr></table>", "A", "A"},
      {"<table><tr><td colspan=2>A</td></tr><tr><td>B</td><td>C</td></tr></table>", "A", "B"},  // cuts A? no: ok
      {"<table><tr><td>A</td></tr></table><table><tr><td>B</td></tr></table>", "A", "B"},
  };
  // The fourth rectangle covers A fully (rows 0-1, columns 0-1) and is valid; it must merge.
  for (int i = 0; i < 5; ++i) {
    auto d = Doc(cases[i].Html);
    const bool expected = i == 3;
    EXPECT_EQ(d->CanMergeTableCellsById(TextId(*d, cases[i].From), TextId(*d, cases[i].To)), expected)
        << cases[i].Html;
  }
  // Cell C is at 1,0 and E at 2,1, so the rectangle covers rows 1 and 2. B starts in row 0 and
  // would be cut.
  auto d = Doc("<table><tr><td>A</td><td rowspan=2>B</td></tr><tr><td>C</td></tr><tr><td>D</td><td>E</td></tr>"
               "</table>");
  TSnapshot snap(*d);
  THtmlNode *n = nullptr;
  int o = 0;
  EXPECT_FALSE(d->MergeTableCellsById(TextId(*d, "C"), TextId(*d, "E"), n, o));  // cuts through B
  EXPECT_TRUE(snap.Unchanged());
}

TEST(HtmlEditTables, MergeThenSplit)
{
  auto d = Doc("<table><tr><td>A</td><td>B</td></tr><tr><td>C</td><td>D</td></tr></table>");
  THtmlNode *n = nullptr;
  int o = 0;
  ASSERT_TRUE(d->MergeTableCellsById(TextId(*d, "A"), TextId(*d, "D"), n, o));
  // The id of the text at the caret is enough; the command finds the cell around it.
  ASSERT_TRUE(d->CanSplitTableCellById(n->NodeId));
  ASSERT_TRUE(d->SplitTableCellById(n->NodeId, n, o));
  // The merged content stays in the first cell, since nothing records which part came from where.
  // The other three slots get placeholders, and the tr that the merge had emptied is filled again.
  EXPECT_EQ(d->ToHtml(), "<table><tbody><tr><td>A<br>B<br>C<br>D</td><td>" + PH + "</td></tr><tr><td>" + PH +
                             "</td><td>" + PH + "</td></tr></tbody></table>");
  EXPECT_EQ(GridOrigins(*d), "0,0 0,1 1,0 1,1 /2x2");
  TSnapshot snap(*d);
  // After the split each cell covers one slot, so there is nothing left to split.
  EXPECT_FALSE(d->CanSplitTableCellById(n->NodeId));
  EXPECT_FALSE(d->SplitTableCellById(n->NodeId, n, o));
  EXPECT_TRUE(snap.Unchanged());
}

TEST(HtmlEditTables, ColumnWidth)
{
  auto d = Doc("<table><tbody><tr><td>a</td><td>b</td><td>c</td></tr></tbody></table>");
  const uint64_t b = TextId(*d, "b");
  TSnapshot snap(*d);
  // The accepted widths run from 24 to 4096; both limits are tried here from either side.
  EXPECT_FALSE(d->SetTableColumnWidthById(b, 23));
  EXPECT_FALSE(d->SetTableColumnWidthById(b, 4097));
  EXPECT_TRUE(snap.Unchanged());
  ASSERT_TRUE(d->CanSetTableColumnWidthById(b));
  ASSERT_TRUE(d->SetTableColumnWidthById(b, 24));
  // The table had no col elements. They are added up to the column that needs one, so c has none
  // yet.
  EXPECT_EQ(d->ToHtml(), "<table><colgroup><col><col style=\"width:24px\"></colgroup><tbody><tr><td>a</td><td>b</td>"
                         "<td>c</td></tr></tbody></table>");
  TSnapshot same(*d);
  // Setting the width a column already has counts as no change and returns false.
  EXPECT_FALSE(d->SetTableColumnWidthById(b, 24));
  EXPECT_TRUE(same.Unchanged());
  ASSERT_TRUE(d->SetTableColumnWidthById(TextId(*d, "c"), 4096));
  EXPECT_EQ(d->ToHtml(), "<table><colgroup><col><col style=\"width:24px\"></colgroup><colgroup><col "
                         "style=\"width:4096px\"></colgroup><tbody><tr><td>a</td><td>b</td><td>c</td></tr></tbody>"
                         "</table>");
  // The single col stands for three columns, so it is split into three to give just the middle one
  // a width. Each part keeps the class.
  auto spans = Doc("<table><col span=3 class=k><tr><td>a</td><td>b</td><td>c</td></tr></table>");
  ASSERT_TRUE(spans->SetTableColumnWidthById(TextId(*spans, "b"), 50));
  EXPECT_EQ(spans->ToHtml(), "<table><colgroup><col class=\"k\"><col class=\"k\" style=\"width:50px\"><col "
                             "class=\"k\"></colgroup><tbody><tr><td>a</td><td>b</td><td>c</td></tr></tbody></table>");
  // A colgroup with a span and no col elements is turned into one with two of them; the span
  // attribute has to go, as the col elements now do the counting.
  auto group = Doc("<table><colgroup span=2></colgroup><tr><td>a</td><td>b</td></tr></table>");
  ASSERT_TRUE(group->SetTableColumnWidthById(TextId(*group, "a"), 30));
  EXPECT_EQ(group->ToHtml(), "<table><colgroup><col style=\"width:30px\"><col></colgroup><tbody><tr><td>a</td>"
                             "<td>b</td></tr></tbody></table>");
}
