// Table columns and spacing: column hints from col and colgroup, spans and the 96-column cap,
// the cell spacing (read the same on every desktop) and the fixed-layout flag.
#include <gtest/gtest.h>

#include <QLocale>
#include <QString>

#include "html/dom/kivHtml.Dom.h"
#include "html/layout/kivHtml.LayoutTableColumns.h"
#include "layout_test_util.h"

using namespace kivHtml;
using kivLayoutTest::TStateDoc;

namespace {

QString TableColumnsDoc(const QString &ABody) { return "<html><body>" + ABody + "</body></html>"; }

// Joining the values compares count, order and numbers in one step: {200, 0} becomes "200,0", and
// an empty array becomes the empty text expected for "no columns".
QString TableColumnsJoin(const THtmlFloatArray &A)
{
  QStringList s;
  for (float v : A)
    s << QString::number(v);
  return s.join(u',');
}

} // namespace

// The four hint arrays run in parallel with one entry per column, and 0 stands where a column has
// no hint of that kind.
TEST(LayoutTableColumns, ColumnHints)
{
  struct TCase {
    const char *Name;
    const char *Columns;
    const char *Min, *MinPercent, *Px, *Percent;
  };
  // A colgroup counts by its own span and width just when it has no col children: with two cols
  // inside, its span of 5 and its 99px are ignored. Where max-width stands in for a missing width,
  // the later declaration wins, so 70px followed by 25% gives 0 px and 25 percent.
  const TCase cases[] = {
      {"pixel and percent col", "<col style='width:200px'><col style='width:50%'>", "0,0", "0,0", "200,0", "0,50"},
      {"spanning col repeats", "<col span=3 width=100>", "0,0,0", "0,0,0", "100,100,100", "0,0,0"},
      {"colgroup without cols", "<colgroup span=4 style='width:30px;min-width:10px'></colgroup>", "10,10,10,10",
       "0,0,0,0", "30,30,30,30", "0,0,0,0"},
      {"colgroup with cols uses the cols", "<colgroup span=5 style='width:99px'><col width=40><col></colgroup>", "0,0",
       "0,0", "40,0", "0,0"},
      {"max-width stands in", "<col style='max-width:70px;max-width:25%'><col style='max-width:70px'>", "0,0", "0,0",
       "0,70", "25,0"},
      {"bad span counts one", "<col span='x' width=5><col span='-3' width=6><col span='0' width=7>", "0,0,0", "0,0,0",
       "5,6,7", "0,0,0"},
      {"no columns", "", "", "", "", ""},
  };
  for (const TCase &c : cases) {
    TStateDoc d(TableColumnsDoc(QStringLiteral("<table id=e>%1<tr><td>x</td></tr></table>").arg(QString::fromUtf8(c.Columns))));
    THtmlLayoutBlock block;
    CollectColumnWidthHints(d.E(), d.Style(), block, d.State);
    EXPECT_EQ(TableColumnsJoin(block.TableColumnMinHints), QString::fromUtf8(c.Min)) << c.Name;
    EXPECT_EQ(TableColumnsJoin(block.TableColumnMinPercentHints), QString::fromUtf8(c.MinPercent)) << c.Name;
    EXPECT_EQ(TableColumnsJoin(block.TableColumnHints), QString::fromUtf8(c.Px)) << c.Name;
    EXPECT_EQ(TableColumnsJoin(block.TableColumnPercentHints), QString::fromUtf8(c.Percent)) << c.Name;
  }
}

TEST(LayoutTableColumns, SpansStopAtNinetySixColumns)
{
  // The first col fills columns 0 to 89, the second gets the six left of its 500 (90 to 95), and
  // the third gets none.
  TStateDoc d(TableColumnsDoc("<table id=e><col span=90 width=10><col span=500 width=20><col width=30><tr><td>x</td></tr></table>"));
  THtmlColumnWidthHints h;
  CollectColumnWidthHints(d.E(), d.Style(), h, d.State);
  ASSERT_EQ(h.Hints.size(), 96);
  EXPECT_EQ(h.Hints[89], 10);
  EXPECT_EQ(h.Hints[90], 20);
  EXPECT_EQ(h.Hints[95], 20);
  // The span itself is also limited to 96, whatever columns come before it.
  EXPECT_EQ(ColumnSpanOf(d.Doc.Find("col", 1)), 96);
  // Starting at 95, a span of 90 would reach 185 but stops at 96, and adding to a full count
  // leaves it there.
  int32_t count = 95;
  AddColumnSpan(d.Doc.Find("col", 0), count);
  EXPECT_EQ(count, 96);
  AddColumnSpan(d.Doc.Find("col", 0), count);
  EXPECT_EQ(count, 96);
}

TEST(LayoutTableColumns, CellSpacingAndFixedLayout)
{
  struct TCase {
    const char *Text;
    float Value;
  };
  // Plain numbers and px values count, in either letter case and with spaces around them.
  // Percentages, negative numbers, a decimal comma, other text and empty text all read as 0.
  const TCase spacing[] = {{"0", 0},     {"10%", 0},  {"4px", 4},    {"4PX", 4},   {" 6 ", 6},
                           {"1.5", 1.5}, {"1,5", 0},  {"-3", 0},     {"abc", 0},   {"", 0}};
  // The reading is the same on a desktop whose number format writes "1,5".
  const QLocale saved;
  // The default locale belongs to the whole process, so it is put back after the loop. The checks
  // inside use EXPECT, which carries on after a failure and so still reaches the restoring line.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  for (const TCase &c : spacing)
    EXPECT_EQ(ParseCellSpacing(QString::fromUtf8(c.Text)), c.Value) << c.Text;
  QLocale::setDefault(saved);

  struct TTable {
    const char *Html;
    float Spacing;
    bool Fixed;
  };
  // Without the attribute the spacing is 2. Collapsed borders make it 0 in spite of cellspacing=9,
  // and a border-spacing style wins over the attribute.
  const TTable tables[] = {
      {"<table id=e><tr><td>x</td></tr></table>", 2, false},
      {"<table id=e cellspacing=0><tr><td>x</td></tr></table>", 0, false},
      {"<table id=e cellspacing='4px' style='TABLE-LAYOUT:FIXED'><tr><td>x</td></tr></table>", 4, true},
      {"<table id=e cellspacing=9 style='border-collapse:collapse'><tr><td>x</td></tr></table>", 0, false},
      {"<table id=e cellspacing=9 style='border-spacing:3px'><tr><td>x</td></tr></table>", 3, false},
  };
  for (const TTable &t : tables) {
    TStateDoc d(TableColumnsDoc(QString::fromUtf8(t.Html)));
    EXPECT_EQ(TableCellSpacing(d.E(), d.Style()), t.Spacing) << t.Html;
    EXPECT_EQ(IsTableLayoutFixed(d.E(), d.Style()), t.Fixed) << t.Html;
  }
  // Without the resolved flag, the attribute text decides: one space after the colon, not two.
  TStateDoc one(TableColumnsDoc("<table id=e style='Table-Layout: Fixed'></table>"));
  TStateDoc two(TableColumnsDoc("<table id=e style='table-layout:  fixed'></table>"));
  // A default style carries no fixed flag, which leaves the element's style text as the one
  // source.
  EXPECT_TRUE(IsTableLayoutFixed(one.E(), THtmlResolvedStyle()));
  EXPECT_FALSE(IsTableLayoutFixed(two.E(), THtmlResolvedStyle()));
  // A null table has a spacing of 0, not the 2 of a table without the attribute.
  EXPECT_EQ(TableCellSpacing(nullptr, THtmlResolvedStyle()), 0);
  EXPECT_FALSE(IsTableLayoutFixed(nullptr, THtmlResolvedStyle()));
}
