// Table fragments with the fake measurer: the column solver's edge list, cell rectangles, runs
// of rows forming one table, and rows that are flex items.
#include <gtest/gtest.h>

#include "html/layout/kivHtml.LayoutSizing.h"
#include "html/layout/kivHtml.LayoutTables.h"
#include "kernel_test_util.h"

using namespace kivHtml;
using namespace kivKernelTest;

namespace {

using LayoutTables = TKernelTest;

THtmlLayoutCell Cell(int AColumn, int AColSpan = 1, int ARowSpan = 1)
{
  THtmlLayoutCell c;
  c.ColumnIndex = AColumn;
  c.ColSpan = AColSpan;
  c.RowSpan = ARowSpan;
  return c;
}

THtmlLayoutBlock Row(const QString &APath, const QString &AKey, int AColumns)
{
  THtmlLayoutBlock r = Block(THtmlLayoutBlockKind::mlbTableRow, APath);
  r.TableKey = AKey;
  r.TableColumnCount = AColumns;
  for (int i = 0; i < AColumns; ++i)
    r.CellItems << Cell(i);
  r.HeightPx = 20;
  r.HasMaxHeightPx = true;
  r.MaxHeightPx = 20;
  return r;
}

std::vector<double> Widths(const THtmlLayoutBlock &B, float W, std::vector<double> *AOffsets = nullptr)
{
  std::vector<double> widths, offsets;
  ComputeTableColumnWidths(B, W, widths, offsets);
  if (AOffsets)
    *AOffsets = offsets;
  return widths;
}

QList<int32_t> ChildrenOfKind(const THtmlLayoutKernel &K, int32_t F, THtmlNgFragmentKind AKind)
{
  QList<int32_t> out;
  for (int32_t c : K.Fragments[F].ChildIndexes)
    if (K.Fragments[c].Kind == AKind)
      out << c;
  return out;
}

} // namespace

TEST_F(LayoutTables, ColumnWidths)
{
  THtmlLayoutBlock b = Block(THtmlLayoutBlockKind::mlbTableRow, "tr");
  b.TableColumnHints.fill(10, 120);
  EXPECT_EQ(Widths(b, 2000).size(), 96u);
  EXPECT_EQ(ClampHtmlTableSpan(200), 96);
  EXPECT_EQ(ClampHtmlTableSpan(-3), 1);

  // 100 and 50 % of an inner 400: 100 and 200, the rest shared: 150 and 250.
  b = Block(THtmlLayoutBlockKind::mlbTableRow, "tr");
  b.TableCellSpacing = 10;
  b.TableColumnHints = {100};
  b.TableColumnPercentHints = {0, 50};
  std::vector<double> offsets;
  EXPECT_EQ(Widths(b, 410, &offsets), (std::vector<double>{150, 250}));
  EXPECT_EQ(offsets, (std::vector<double>{0, 160}));
  // Collapsed borders: no spacing anywhere.
  b.TableBorderCollapse = true;
  Widths(b, 410, &offsets);
  EXPECT_DOUBLE_EQ(offsets[1], Widths(b, 410)[0]);

  // A column without hints or cells takes the remaining width, at least 24.
  b = Block(THtmlLayoutBlockKind::mlbTableRow, "tr");
  b.TableColumnCount = 3;
  b.TableColumnHints = {300, 0, 0};
  EXPECT_EQ(Widths(b, 400), (std::vector<double>{300, 50, 50}));
  // 300 + 24 + 24 exceed 320: all shrink in proportion.
  const std::vector<double> narrow = Widths(b, 320);
  EXPECT_NEAR(narrow[0], 300 * 320.0 / 348, 1e-6);
  EXPECT_NEAR(narrow[2], 24 * 320.0 / 348, 1e-6);

  // Fixed hints beyond the inner width shrink in proportion, never below their minimums; the
  // excess left is taken from the first columns with room.
  b = Block(THtmlLayoutBlockKind::mlbTableRow, "tr");
  b.TableColumnHints = {300, 300};
  b.TableColumnMinHints = {0, 250};
  const std::vector<double> w = Widths(b, 400);
  EXPECT_DOUBLE_EQ(w[1], 250);
  EXPECT_DOUBLE_EQ(w[0], 150);

  // A cell's text raises its column's minimum.
  b = Block(THtmlLayoutBlockKind::mlbTableRow, "tr");
  b.TableColumnCount = 2;
  THtmlLayoutCell wide = Cell(0);
  wide.Text = "Donaudampfschifffahrt";
  wide.FontSize = 10;
  b.CellItems = {wide, Cell(1)};
  EXPECT_NEAR(Widths(b, 100)[0], 21 * 5.4, 1e-4);
  // Nested table widths count, up to the available width.
  THtmlLayoutCell nested = Cell(0);
  nested.NestedHtml = "<table width=\"260\"><tr><td>x</td></tr></table><table style=\"a:b;width: 300px\">";
  nested.PaddingLeft = 5;
  EXPECT_FLOAT_EQ(EstimateTableCellMinWidth(nested, 1000), 305);
  EXPECT_FLOAT_EQ(EstimateTableCellMinWidth(nested, 280), 280);
  nested.NestedHtml = "<table width=\"50%\" style=\"border-collapse:collapse;mso-table-lspace:0pt\"><tr><td>Kurz</td></tr></table>"
                      "<!-- <td>Donaudampfschifffahrt</td> -->";
  // A percentage is no width, and neither attribute values nor comments are words of the text:
  // only "Kurz" counts.
  EXPECT_FLOAT_EQ(EstimateTableCellMinWidth(nested, 1000), 4 * 4 + 5);
  // The same for a row's min-content width: the words of its cells' markup, not the markup.
  THtmlLayoutBlock row = Block(THtmlLayoutBlockKind::mlbTableRow, "tr");
  THtmlLayoutCell markup = Cell(0);
  markup.FontSize = 10;
  markup.ContentHtml = "<div style=\"font-family:Arial,sans-serif;font-size:10px;line-height:1.5\">Ein Wort</div>";
  row.CellItems = {markup};
  EXPECT_FLOAT_EQ(EstimateBlockMinContentWidth(row, 600), 4 * 5.4f);
}

TEST_F(LayoutTables, WrapperSectionsRowsAndCells)
{
  THtmlLayoutBlock head = Row("table/thead/tr", "T1", 2);
  head.TableSectionKind = THtmlLayoutTableSectionKind::mtsHead;
  head.TableCellSpacing = 2;
  head.TableColumnHints = {100, 100};
  THtmlLayoutBlock body = Row("table/tbody/tr[0]", "t1", 2);
  body.CellItems[0].RowSpan = 3;
  THtmlLayoutBlock between = Paragraph("p", "Zwischen");
  between.LineHeight = 10;
  THtmlLayoutBlock later = Row("table/tbody/tr[1]", " T1 ", 2);
  THtmlLayoutKernel k;
  BuildHtmlLayoutKernel({head, body, between, later}, k, 300);
  ExpectKernelInvariants(k, 4);
  const THtmlNgFragment &r0 = k.Fragments[k.BlockToFragmentIndexes[0]];
  const THtmlNgFragment &section0 = k.Fragments[r0.ParentIndex];
  ASSERT_EQ(section0.Kind, THtmlNgFragmentKind::mnfTableSection);
  EXPECT_EQ(section0.SourceNodePath, "T1/thead");
  const THtmlNgFragment &wrapper = k.Fragments[section0.ParentIndex];
  ASSERT_EQ(wrapper.Kind, THtmlNgFragmentKind::mnfTableWrapper);
  EXPECT_EQ(wrapper.SourceNodePath, "T1");
  const THtmlNgFragment &r1 = k.Fragments[k.BlockToFragmentIndexes[1]];
  // A section takes the key as its own row writes it.
  EXPECT_EQ(k.Fragments[r1.ParentIndex].SourceNodePath, "t1/tbody");
  // The later run continues the same wrapper and section.
  const THtmlNgFragment &r3 = k.Fragments[k.BlockToFragmentIndexes[3]];
  EXPECT_EQ(r3.ParentIndex, r1.ParentIndex);
  EXPECT_EQ(ChildrenOfKind(k, section0.ParentIndex, THtmlNgFragmentKind::mnfTableSection).size(), 2);
  // Cells: 300 wide table, spacing 2: inner 298, hints 100 + 100, the rest shared.
  const QList<int32_t> cells = ChildrenOfKind(k, k.BlockToFragmentIndexes[1], THtmlNgFragmentKind::mnfTableCell);
  ASSERT_EQ(cells.size(), 2);
  EXPECT_EQ(k.Fragments[cells[0]].Bounds, (TRectF{0, 20, 149, 20 + 3 * 20 + 2 * 2}));  // row span 3: 64 high
  EXPECT_EQ(k.Fragments[cells[1]].Bounds, (TRectF{151, 20, 300, 40}));
  EXPECT_EQ(k.Fragments[cells[1]].SourceNodePath, "table/tbody/tr[0]/cell[1]");
  EXPECT_EQ(k.ConstraintSpaces[k.Fragments[cells[1]].ConstraintSpaceIndex].Kind,
            THtmlNgConstraintSpaceKind::mncsTableCellFormattingContext);
  // The paragraph sits below the first run; the later row continues the section after row 1.
  EXPECT_EQ(k.Fragments[k.BlockToFragmentIndexes[2]].Bounds.Top, 40);
  EXPECT_EQ(r3.Bounds.Top, 40);
  // The row-spanning cell reaches 84 and the extents grow every ancestor to it.
  EXPECT_EQ(wrapper.Bounds.Bottom, 84);
}

TEST_F(LayoutTables, RowsThatAreFlexItemsGetWrappedAtTheEnd)
{
  THtmlLayoutBlock flex = Box("div", 300, 0);
  flex.IsFlexContainer = true;
  THtmlLayoutBlock row = Row("div/tr", "K", 2);
  row.WidthPx = 200;
  THtmlLayoutKernel k;
  BuildHtmlLayoutKernel({flex, row}, k, 400);
  ExpectKernelInvariants(k, 2);
  const THtmlNgFragment &r = k.Fragments[k.BlockToFragmentIndexes[1]];
  const THtmlNgFragment &section = k.Fragments[r.ParentIndex];
  ASSERT_EQ(section.Kind, THtmlNgFragmentKind::mnfTableSection);
  const THtmlNgFragment &wrapper = k.Fragments[section.ParentIndex];
  ASSERT_EQ(wrapper.Kind, THtmlNgFragmentKind::mnfTableWrapper);
  // The wrapper sits where the row's flex item was, inside the flex item.
  EXPECT_EQ(k.Fragments[wrapper.ParentIndex].Kind, THtmlNgFragmentKind::mnfFlexItem);
  EXPECT_EQ(wrapper.Bounds.Left, r.Bounds.Left);
  EXPECT_EQ(ChildrenOfKind(k, k.BlockToFragmentIndexes[1], THtmlNgFragmentKind::mnfTableCell).size(), 2);
}

// A row stands as high as its highest cell: the cell's lines in its own line height, counted once
// though a cell carries its text both as Text and as runs, plus the cell's padding; the cell's
// height property is a floor; an empty cell is its padding.
TEST_F(LayoutTables, RowHeightIsItsHighestCell)
{
  const QString text = QStringLiteral("Unsere neue Kollektion ist da: leichte Stoffe.");  // 46 characters, one line at 600
  struct TCase {
    const char *Name;
    bool Text, Runs;
    float PaddingY, LineHeight, HeightPx;
    float Expected;
  };
  const TCase cases[] = {
      {"one line of 16 px text", true, false, 0, 0, 0, 18},
      {"padding counts", true, false, 10, 0, 0, 38},
      {"text and runs counted once", true, true, 0, 0, 0, 18},
      {"the cell's line height", true, false, 0, 24, 0, 24},
      {"height property as a floor", true, false, 0, 0, 40, 40},
      // The cell builder stores a stated height as the border box (220 of content + 2 x 40).
      {"height of the border box", false, false, 40, 0, 300, 300},
      {"height below the paddings", false, false, 40, 0, 50, 80},
      {"empty cell: its padding", false, false, 5, 0, 0, 10},
  };
  for (const TCase &c : cases) {
    THtmlLayoutBlock row = Block(THtmlLayoutBlockKind::mlbTableRow, "table/tbody/tr");
    row.TableKey = "T";
    row.TableColumnCount = 1;
    row.FontSize = 16;
    THtmlLayoutCell cell = Cell(0);
    cell.FontSize = 16;
    if (c.Text)
      cell.Text = text;
    if (c.Runs) {
      THtmlLayoutRun r;
      r.Kind = THtmlLayoutRunKind::mlrText;
      r.Text = text;
      r.FontSize = 16;
      cell.Runs << r;
    }
    cell.PaddingTop = cell.PaddingBottom = c.PaddingY;
    cell.LineHeight = c.LineHeight;
    cell.HeightPx = c.HeightPx;
    row.CellItems = {cell};
    EXPECT_FLOAT_EQ(MeasureBlockHeight(nullptr, 0, row, 600), c.Expected) << c.Name;
  }
  // A run in a larger size (a heading in the cell) makes its line as high as that size needs.
  {
    THtmlLayoutBlock row = Block(THtmlLayoutBlockKind::mlbTableRow, "table/tbody/tr");
    row.TableKey = "T";
    row.TableColumnCount = 1;
    row.FontSize = 16;
    THtmlLayoutCell cell = Cell(0);
    cell.FontSize = 16;
    THtmlLayoutRun heading;
    heading.Kind = THtmlLayoutRunKind::mlrText;
    heading.Text = QStringLiteral("Hybrid");
    heading.FontSize = 32;
    cell.Runs << heading;
    row.CellItems = {cell};
    EXPECT_FLOAT_EQ(MeasureBlockHeight(nullptr, 0, row, 600), 37);  // 1.15 x 32, rounded
    // An image cell is as high as its image and padding (mail sets its images as blocks).
    row.CellItems[0].Runs.clear();
    row.CellItems[0].ImageHeight = 200;
    row.CellItems[0].PaddingTop = 10;
    EXPECT_FLOAT_EQ(MeasureBlockHeight(nullptr, 0, row, 600), 210);
    // A button's link drawn as an inline box in the cell adds its padding to the line.
    row.CellItems[0].ImageHeight = 0;
    row.CellItems[0].Text = QStringLiteral("Jetzt entdecken");
    row.CellItems[0].HasInlineChrome = true;
    row.CellItems[0].InlineChromePaddingTop = row.CellItems[0].InlineChromePaddingBottom = 12;
    EXPECT_FLOAT_EQ(MeasureBlockHeight(nullptr, 0, row, 600), 10 + 12 + 18 + 12);
  }
  // Two columns: the same text wraps to more lines in the narrow one.
  THtmlLayoutBlock row = Block(THtmlLayoutBlockKind::mlbTableRow, "table/tbody/tr");
  row.TableKey = "T";
  row.TableColumnCount = 2;
  row.FontSize = 16;
  row.TableColumnHints = {100, 500};
  THtmlLayoutCell narrow = Cell(0), wide = Cell(1);
  narrow.FontSize = wide.FontSize = 16;
  wide.Text = text;
  row.CellItems = {narrow, wide};
  const float oneLine = MeasureBlockHeight(nullptr, 0, row, 600);
  row.CellItems = {wide, narrow};
  row.CellItems[0].ColumnIndex = 0;
  row.CellItems[1].ColumnIndex = 1;
  EXPECT_FLOAT_EQ(oneLine, 18);
  EXPECT_GE(MeasureBlockHeight(nullptr, 0, row, 600), 4 * 18);
}

// A table without a width of its own is as wide as its cells where every cell of every row has a
// fixed width (an image table of 120 px centred in its cell took the whole line); a cell sized by
// its content or a percentage, or a width of the table's own, keeps the old answer.
TEST_F(LayoutTables, AutoWidthTableOfFixedCellsShrinksToThem)
{
  struct TCase {
    const char *Name;
    float Second;       // the second cell's width (0: sized by its content)
    const char *Text;   // the second cell's text
    float Markup;       // the second cell's markup estimate (0: no markup)
    float TableWidth;   // the row's own width
    float Padding;      // each cell's horizontal padding
    float Left, Width;  // the wrapper's box on a 300 px line, centred by auto margins
  };
  // The fake measurer gives 0.5 x 16 px per character: "Preis" is 40 px.
  const TCase cases[] = {
      {"fixed cells", 80, "", 0, 0, 0, 50, 200},
      {"fixed cells with padding", 80, "", 0, 0, 5, 40, 220},
      {"an empty content-sized cell", 0, "", 0, 0, 0, 0, 300},
      {"a width of its own", 80, "", 0, 250, 0, 25, 250},
      {"a text cell", 0, "Preis", 0, 0, 0, 70, 160},
      {"a text cell with padding", 0, "Preis", 0, 0, 4, 62, 176},
      {"a markup cell of a known width", 0, "", 60, 0, 0, 60, 180},
      {"a markup cell of an unknown width", 0, "", -1, 0, 0, 0, 300},
      {"content wider than the line", 0, "Ein Text, der länger ist als die ganze Zeile", 0, 0, 0, 0, 300},
  };
  for (const TCase &c : cases) {
    THtmlLayoutBlock first = Row("table/tbody/tr[0]", "T", 2);
    first.MarginLeftAuto = first.MarginRightAuto = true;
    first.TableBorderCollapse = true;
    first.WidthPx = c.TableWidth;
    THtmlLayoutBlock second = first;
    second.SourceNodePath = "table/tbody/tr[1]";
    for (THtmlLayoutBlock *row : {&first, &second}) {
      row->CellItems[0].WidthPx = 120;
      row->CellItems[1].WidthPx = c.Second;
      row->CellItems[1].Text = QString::fromUtf8(c.Text);
      row->CellItems[1].FontSize = 16;
      if (c.Markup != 0) {
        row->CellItems[1].ContentHtml = "<table><tr><td>x</td></tr></table>";
        row->CellItems[1].ContentMaxWidthPx = std::max(c.Markup, 0.0f);
      }
      for (THtmlLayoutCell &cell : row->CellItems)
        cell.PaddingLeft = cell.PaddingRight = c.Padding;
    }
    THtmlLayoutKernel k;
    BuildHtmlLayoutKernel({first, second}, k, 300);
    const THtmlNgFragment &row = k.Fragments[k.BlockToFragmentIndexes[0]];
    const THtmlNgFragment &wrapper = k.Fragments[k.Fragments[row.ParentIndex].ParentIndex];
    ASSERT_EQ(wrapper.Kind, THtmlNgFragmentKind::mnfTableWrapper) << c.Name;
    EXPECT_FLOAT_EQ(wrapper.BorderBox.Left, c.Left) << c.Name;
    EXPECT_FLOAT_EQ(wrapper.BorderBox.Width(), c.Width) << c.Name;
  }
}

// Columns without widths of their own share an auto table's room in the proportion of their
// widest one-line text over all rows (a header of three short words over rows of prices), and a
// later row's longer text counts; a cell of markup leaves its table to the even share.
TEST_F(LayoutTables, AutoColumnsShareTheRoomByTheirText)
{
  auto row = [](const QString &APath, const QStringList &ATexts) {
    THtmlLayoutBlock r = Row(APath, "T", int(ATexts.size()));
    r.TableBorderCollapse = true;
    // The whole line: an auto table would shrink to its text.
    r.WidthPercent = 100;
    for (int i = 0; i < ATexts.size(); ++i) {
      r.CellItems[i].Text = ATexts[i];
      r.CellItems[i].FontSize = 13;
    }
    return r;
  };
  const THtmlLayoutBlocks blocks{row("table/tr[0]", {"Artikel", "Menge", "Preis"}),
                                 row("table/tr[1]", {"Hemd", "2", "1.234.567,90 EUR"})};
  const std::vector<double> preferred = TableColumnPreferredWidths(blocks, 0);
  ASSERT_EQ(preferred.size(), 3u);
  auto measured = [](const QString &AText) { return double(MeasureHtmlTextWidth(nullptr, AText, 0, 13, QString(), 0)); };
  EXPECT_DOUBLE_EQ(preferred[0], std::max(measured("Artikel"), measured("Hemd")));
  EXPECT_DOUBLE_EQ(preferred[2], measured("1.234.567,90 EUR"));
  std::vector<double> widths, offsets;
  ComputeTableColumnWidths(blocks[0], 550, widths, offsets, &preferred);
  ASSERT_EQ(widths.size(), 3u);
  EXPECT_NEAR(widths[0] + widths[1] + widths[2], 550, 1e-6);
  EXPECT_NEAR(widths[2] / widths[1], preferred[2] / preferred[1], 1e-6);
  EXPECT_GT(widths[2], widths[0]);
  // The kernel lays the cells out so.
  THtmlLayoutKernel k;
  BuildHtmlLayoutKernel(blocks, k, 550);
  const QList<int32_t> cells = ChildrenOfKind(k, k.BlockToFragmentIndexes[1], THtmlNgFragmentKind::mnfTableCell);
  ASSERT_EQ(cells.size(), 3);
  EXPECT_NEAR(k.Fragments[cells[2]].Bounds.Width(), widths[2], 0.01);
  // A column of markup: nothing to measure, the widths are those without content shares.
  THtmlLayoutBlocks withMarkup = blocks;
  withMarkup[1].CellItems[1].ContentHtml = "<div style=\"width:100%\">2</div>";
  const std::vector<double> unknown = TableColumnPreferredWidths(withMarkup, 0);
  EXPECT_EQ(unknown[1], -1);
  std::vector<double> even;
  ComputeTableColumnWidths(withMarkup[0], 550, widths, offsets, &unknown);
  ComputeTableColumnWidths(withMarkup[0], 550, even, offsets);
  EXPECT_EQ(widths, even);
  EXPECT_LT(widths[2], preferred[2] * 550 / (preferred[0] + preferred[1] + preferred[2]) - 1);
  // Markup whose one-line width the cell builder estimated counts with that width.
  withMarkup[1].CellItems[1].ContentMaxWidthPx = 90;
  EXPECT_DOUBLE_EQ(TableColumnPreferredWidths(withMarkup, 0)[1], 90);
  // Columns whose cells have widths of their own keep equal shares of the room, whatever their text.
  THtmlLayoutBlock sized = blocks[0];
  for (THtmlLayoutCell &c : sized.CellItems)
    c.WidthPx = 150;
  ComputeTableColumnWidths(sized, 550, widths, offsets, &preferred);
  ASSERT_EQ(widths.size(), 3u);
  EXPECT_NEAR(widths[0], widths[1], 1e-6);
  EXPECT_NEAR(widths[1], widths[2], 1e-6);
}
