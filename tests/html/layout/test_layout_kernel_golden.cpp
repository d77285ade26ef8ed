// Golden fragment dumps of hand-made block arrays. Each dump was checked line by line against
// the placement steps when it was written; a missing golden is written once and the test fails
// until someone has read it. Never regenerate them to make a change pass.
#include <gtest/gtest.h>

#include <QFile>

#include "kernel_test_util.h"

using namespace kivHtml;
using namespace kivKernelTest;

namespace {

using LayoutKernelGolden = TKernelTest;

// Sets the line height after Paragraph has built the block, so the goldens rest on a height
// visible here: 20 unless the caller passes another.
THtmlLayoutBlock Text(const QString &APath, const QString &AText, float ALineHeight = 20)
{
  THtmlLayoutBlock p = Paragraph(APath, AText, 10);
  p.LineHeight = ALineHeight;
  return p;
}

// Three siblings in a body padded by 8 at the left and top. The bottom margin stays at 16 while
// the top margins grow, so the dump covers neighbours where either side is the larger one.
THtmlLayoutBlocks GoldenMargins()
{
  THtmlLayoutBlock body = Box("body", 0, 0);
  body.PaddingLeft = body.PaddingTop = 8;
  THtmlLayoutBlocks b{body};
  for (int i = 0; i < 3; ++i) {
    THtmlLayoutBlock p = Text(QStringLiteral("body/p[%1]").arg(i), "Ein Absatz mit etwas Text darin", 20);
    p.AllowAdjacentParagraphMarginCollapse = true;
    // Gives 10, 15 and 20. The 16 below the first paragraph beats the 15 that follows it, and the
    // 16 below the second loses to 20, so a collapse that always took the same side would show.
    p.MarginTop = 10 + 5 * i;
    p.MarginBottom = 16;
    b << p;
  }
  return b;
}

// The div is 500 wide but is laid out at 600, so a right float placed against the page instead of
// its container would be off by 100. The left float takes 120 + 10 = 130 of the line, leaving 370
// for text beside it.
THtmlLayoutBlocks GoldenFloats()
{
  THtmlLayoutBlock left = Box("div/img", 120, 80);
  left.FloatKind = THtmlFloatKind::mfLeft;
  left.MarginRight = 10;
  THtmlLayoutBlock right = Box("div/aside", 100, 40);
  right.FloatKind = THtmlFloatKind::mfRight;
  right.MarginTop = 6;
  // Array order matters: the right float comes after the paragraph, so it is met when the text has
  // already been placed.
  return {Box("div", 500, 0), left, Text("div/p", "Text neben dem Bild, der umbricht, weil er lang genug ist"), right};
}

// Covers both ways of placing an absolute box, by offsets and by centring, next to a paragraph in
// normal flow.
THtmlLayoutBlocks GoldenAbsolute()
{
  THtmlLayoutBlock frame = Box("section", 600, 400);
  frame.BorderWidth = 2;
  frame.PaddingLeft = frame.PaddingTop = 10;
  THtmlLayoutBlock badge = Box("section/span", 50, 20);
  badge.PositionKind = THtmlPositionKind::mpAbsolute;
  badge.HasPositionLeft = badge.HasPositionTop = true;
  badge.PositionLeftPx = 500;
  // A negative offset puts the badge partly above its frame; clamping it to zero would change the
  // dump.
  badge.PositionTopPx = -10;
  THtmlLayoutBlock dialog = Box("section/div", 200, 100);
  dialog.PositionKind = THtmlPositionKind::mpAbsolute;
  dialog.PositionCenterX = dialog.PositionCenterY = true;
  // The last paragraph belongs to the dialog by its path, so it has to move with the centred box
  // rather than follow "Davor" in the section.
  return {frame, Text("section/p", "Davor"), badge, dialog, Text("section/div/p", "Im Dialog")};
}

// Each item needs 90 + 2 = 92. Three of them with two gaps take 292 of the 320, and a fourth would
// need 392, so the lines hold three and two items. The second line uses 192, which leaves 128 to
// go between its two items.
THtmlLayoutBlocks GoldenFlexWrap()
{
  THtmlLayoutBlock c = Box("nav", 320, 0);
  c.IsFlexContainer = true;
  c.FlexWrap = THtmlFlexWrapKind::mfwWrap;
  c.FlexGap = 8;
  c.FlexJustify = THtmlFlexJustifyKind::mfjSpaceBetween;
  c.FlexAlignItems = THtmlFlexAlignItemsKind::mfaCenter;
  THtmlLayoutBlocks b{c};
  for (int i = 0; i < 5; ++i) {
    // Heights alternate between 20 and 30, so both lines mix sizes and centring has something to
    // do on each.
    THtmlLayoutBlock item = Box(QStringLiteral("nav/a[%1]").arg(i), 90, 20 + 10 * (i % 2));
    item.MarginLeft = 2;
    b << item;
  }
  return b;
}

// The fixed column and the gap take 110 of the 400, which leaves 290 for the 1fr column.
THtmlLayoutBlocks GoldenGridAreas()
{
  THtmlLayoutBlock g = Box("main", 400, 0);
  g.IsGridContainer = true;
  g.GridTemplateColumnsText = "100px 1fr";
  // Three rows: head and foot each name both columns and so span the full width, while side and
  // body share the middle row.
  g.GridTemplateAreasText = "\"head head\" \"side body\" \"foot foot\"";
  g.GridColumnGap = 10;
  g.GridRowGap = 4;
  THtmlLayoutBlocks b{g};
  const char *names[] = {"head", "side", "body", "foot"};
  for (int i = 0; i < 4; ++i) {
    THtmlLayoutBlock item = Text(QStringLiteral("main/div[%1]").arg(i), QStringLiteral("Bereich %1").arg(names[i]));
    item.GridAreaName = names[i];
    b << item;
  }
  return b;
}

// No block stands for the table itself; the rows are tied together by the same TableKey.
THtmlLayoutBlocks GoldenTableSpans()
{
  auto row = [](const QString &APath, THtmlLayoutTableSectionKind AKind, int ACells) {
    THtmlLayoutBlock r = Block(THtmlLayoutBlockKind::mlbTableRow, APath);
    r.TableKey = "tbl";
    r.TableSectionKind = AKind;
    r.FontSize = 10;
    for (int i = 0; i < ACells; ++i) {
      THtmlLayoutCell c;
      c.ColumnIndex = i;
      c.ColSpan = 1;
      c.Text = QStringLiteral("Zelle %1").arg(i);
      c.FontSize = 10;
      c.PaddingLeft = c.PaddingRight = 4;
      r.CellItems << c;
    }
    return r;
  };
  // Values for the whole table are set on its first row only. The hint list has one entry for
  // three columns, so the other two are sized without one.
  THtmlLayoutBlock head = row("div/table/thead/tr", THtmlLayoutTableSectionKind::mtsHead, 3);
  head.TableColumnCount = 3;
  head.TableCellSpacing = 4;
  head.TableColumnHints = {120};
  head.PaddingLeft = head.PaddingTop = 3;
  THtmlLayoutBlock body = row("div/table/tbody/tr[0]", THtmlLayoutTableSectionKind::mtsBody, 2);
  // The first cell covers columns 0 and 1, so the second must be moved from column 1 to column 2,
  // or two cells would claim the same column.
  body.CellItems[0].ColSpan = 2;
  body.CellItems[1].ColumnIndex = 2;
  body.CellItems[1].RowSpan = 2;
  THtmlLayoutBlock body2 = row("div/table/tbody/tr[1]", THtmlLayoutTableSectionKind::mtsBody, 2);
  body2.CellItems[1].IsSpanContinuation = true;
  return {Box("div", 0, 0), head, body, body2, Text("div/p", "Nach der Tabelle")};
}

// A body row and a foot row under one key, to show that a change of section does not start a new
// table.
THtmlLayoutBlocks GoldenTableCollapsed()
{
  auto row = [](const QString &APath, THtmlLayoutTableSectionKind AKind) {
    THtmlLayoutBlock r = Block(THtmlLayoutBlockKind::mlbTableRow, APath);
    r.TableKey = "sum";
    r.TableSectionKind = AKind;
    for (int i = 0; i < 2; ++i) {
      THtmlLayoutCell c;
      c.ColumnIndex = i;
      c.ColSpan = 1;
      c.Text = i ? "1.234,00 EUR" : "Summe";
      c.FontSize = 12;
      c.BorderWidth = 1;
      c.PaddingLeftPercent = 2;
      r.CellItems << c;
    }
    return r;
  };
  THtmlLayoutBlock first = row("table/tbody/tr", THtmlLayoutTableSectionKind::mtsBody);
  first.TableBorderCollapse = true;
  first.TableCellSpacing = 6;
  // Of a 360 wide table, 70 and 30 percent come to 252 and 108.
  first.TableColumnPercentHints = {70, 30};
  first.WidthPx = 360;
  // At the layout width of 500 the table leaves 140 over, 70 on each side when the auto margins
  // share it.
  first.MarginLeftAuto = first.MarginRightAuto = true;
  return {first, row("table/tfoot/tr", THtmlLayoutTableSectionKind::mtsFoot)};
}

// A column flex box inside a grid cell. The two tracks get (500 - 20) / 2 = 240 each, and the
// paragraphs must wrap at that width, not at the grid's.
THtmlLayoutBlocks GoldenNested()
{
  THtmlLayoutBlock grid = Box("body/div", 500, 0);
  grid.IsGridContainer = true;
  grid.GridTemplateColumnsText = "repeat(2, 1fr)";
  grid.GridColumnGap = 20;
  THtmlLayoutBlock flex = Box("body/div/section", 0, 0);
  flex.IsFlexContainer = true;
  flex.FlexDirection = THtmlFlexDirectionKind::mfdColumn;
  flex.FlexGap = 6;
  return {grid, flex, Text("body/div/section/p[0]", "Oben"), Text("body/div/section/p[1]", "Unten mit mehr Text"),
          Text("body/div/p", "Rechte Spalte mit einem Absatz, der umbricht")};
}

// One block of each of five kinds, stacked without a container block although the paths begin with
// body. The rule separates the two inline blocks, so they cannot share a line.
THtmlLayoutBlocks GoldenMixedKinds()
{
  THtmlLayoutBlock h = Paragraph("body/h1", "Überschrift", 24);
  h.Kind = THtmlLayoutBlockKind::mlbHeading;
  h.MarginBottom = 12;
  THtmlLayoutBlock li = Text("body/ul/li[0]", "Erster Punkt der Liste");
  li.Kind = THtmlLayoutBlockKind::mlbListItem;
  li.TextIndent = 24;
  THtmlLayoutBlock image = Block(THtmlLayoutBlockKind::mlbImage, "body/img");
  image.MetaWidth = 200;
  image.MetaHeight = 100;
  image.IsInlineBlock = true;
  image.MarginLeftAuto = image.MarginRightAuto = true;
  THtmlLayoutBlock rule = Block(THtmlLayoutBlockKind::mlbRule, "body/hr");
  rule.BorderWidth = 1;
  rule.MarginTop = rule.MarginBottom = 8;
  THtmlLayoutBlock button = Block(THtmlLayoutBlockKind::mlbButton, "body/a");
  button.MetaText = "Jetzt ansehen";
  button.FontSize = 14;
  button.PaddingLeft = button.PaddingRight = 16;
  button.PaddingTop = button.PaddingBottom = 8;
  button.IsInlineBlock = true;
  return {h, li, image, rule, button};
}

// In a column the alignment works across the width of 300: the centred box starts at 100, the one
// aligned to the end at 180, and the stretched paragraph gets 300 - 20 = 280 between its margins.
THtmlLayoutBlocks GoldenColumnFlex()
{
  THtmlLayoutBlock c = Box("aside", 300, 0);
  c.IsFlexContainer = true;
  c.FlexDirection = THtmlFlexDirectionKind::mfdColumn;
  c.FlexAlignItems = THtmlFlexAlignItemsKind::mfaCenter;
  THtmlLayoutBlock a = Box("aside/div[0]", 100, 30);
  THtmlLayoutBlock b = Box("aside/div[1]", 120, 40);
  b.HasFlexAlignSelf = true;
  b.FlexAlignSelf = THtmlFlexAlignItemsKind::mfaEnd;
  THtmlLayoutBlock s = Text("aside/p", "Gestreckt");
  s.HasFlexAlignSelf = true;
  s.FlexAlignSelf = THtmlFlexAlignItemsKind::mfaStretch;
  s.MarginLeft = s.MarginRight = 10;
  return {c, a, b, s};
}

// The invariants and the picture come before the file is touched, so a new or failing golden still
// gets both. Returns void because ASSERT_TRUE and FAIL leave by a plain return.
void CheckGolden(const char *AName, const THtmlLayoutBlocks &ABlocks, float AWidth)
{
  THtmlLayoutKernel k;
  BuildHtmlLayoutKernel(ABlocks, k, AWidth);
  ExpectKernelInvariants(k, ABlocks.size());
  KernelPicture(k, QStringLiteral("kernel-%1.png").arg(AName));
  const QString dump = DumpHtmlLayoutKernel(k);
  const QString path = (QString::fromUtf8(KIV_HTML_LAYOUT_DIR) + QStringLiteral("/fixtures/kernel/%1.txt")).arg(AName);
  QFile f(path);
  // FAIL leaves only this function, so one run writes all the missing goldens and reports each of
  // them.
  if (!f.exists()) {
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(dump.toUtf8());
    FAIL() << "golden " << path.toStdString() << " written: check it by hand against the placement steps";
  }
  // Opened without text mode, so line endings count as part of the golden.
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(dump.toStdString(), QString::fromUtf8(f.readAll()).toStdString()) << AName;
}

} // namespace

// The first argument names both the golden file and the picture, so it must stay unique and
// renaming one orphans its fixture.
TEST_F(LayoutKernelGolden, HandMadeArrays)
{
  CheckGolden("margins", GoldenMargins(), 400);
  CheckGolden("floats", GoldenFloats(), 600);
  CheckGolden("absolute", GoldenAbsolute(), 700);
  CheckGolden("flex-wrap", GoldenFlexWrap(), 400);
  CheckGolden("grid-areas", GoldenGridAreas(), 500);
  CheckGolden("table-spans", GoldenTableSpans(), 500);
  CheckGolden("table-collapsed", GoldenTableCollapsed(), 500);
  CheckGolden("nested", GoldenNested(), 600);
  CheckGolden("mixed-kinds", GoldenMixedKinds(), 480);
  CheckGolden("column-flex", GoldenColumnFlex(), 400);
}
