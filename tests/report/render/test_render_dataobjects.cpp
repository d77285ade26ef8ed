// Tables, cross-tabs, charts and subreports in a band, laid out from their data with the fixed
// measurer: rows, sums, sizes, key orders and the nesting of subreports.
#include "RenderTestHelpers.h"

#include "report/model/kivReport.Core.Data.h"
#include "report/model/kivReport.Core.DataObjects.h"
#include "report/model/kivReport.Core.Objects.h"
#include "report/render/kivReport.Rendering.DataObjects.h"
#include "report/render/kivReport.Rendering.Engine.h"

#include <QRandomGenerator>

#include <algorithm>
#include <limits>

#include <gtest/gtest.h>

using namespace kivReport;

namespace {

// A fixed time stamp, so that dumps do not depend on when the test runs; .4375 of a day is 10:30.
const TDateTime kDoNow = 46370.4375;

// Each test block builds its own instance, so sources, elements and warnings of one case cannot
// reach the next. The report is owned here, while Page is a plain pointer taken from AddPage and
// is only used while Report lives.
struct TDoReport {
  std::unique_ptr<TkrReport> Report = std::make_unique<TkrReport>();
  TkrPage *Page = nullptr;
  TDoReport()
  {
    InitializeKivReportModel();
    Report->SetTitle(QStringLiteral("Objekte"));
    Page = Report->AddPage(QStringLiteral("seite1"));
  }
  // Fills the source L with six rows, z1 to z6, whose values v are 1 to 6. The expected sums
  // follow from this: all rows give 21, the rows with v > 2 give 3 + 4 + 5 + 6 = 18. Most callers
  // need only the registration and drop the returned pointer.
  std::shared_ptr<TkrMemoryDataSource> Lines()
  {
    auto s = std::make_shared<TkrMemoryDataSource>(QStringLiteral("L"));
    s->AddField(QStringLiteral("n"), TkrFieldType::kftText).AddField(QStringLiteral("v"), TkrFieldType::kftInteger);
    for (int i = 1; i <= 6; ++i)
      s->AddRow({QStringLiteral("z%1").arg(i), i});
    Report->RegisterDataSource(s);
    return s;
  }
  // The measurer lives only for this call, which is enough because the layout is done when Render
  // returns. Its fixed text sizes make the expected positions independent of installed fonts.
  std::unique_ptr<TkrRenderedReport> Render()
  {
    TRtFakeMeasurer m;
    return TkrRenderEngine::Render(Report.get(), kDoNow, &m);
  }
};

TkrTextObject *DoText(TkrBand *ABand, const QString &AName, TkrLength ATop, const QString &AText)
{
  auto *t = ABand->AddObject<TkrTextObject>(AName);
  t->SetBounds(0, ATop, 60000, 5000);
  t->Text = AText;
  return t;
}

// Pos / one data row / Summe over a 6-row source.
TkrTableObject *DoTable(TkrBand *ABand, const QString &AFilter)
{
  auto *t = ABand->AddObject<TkrTableObject>(QStringLiteral("tab"));
  // Lengths are thousandths of a millimetre: the 15 mm height is the sum of the three designed
  // rows of 5 mm, before the data row is repeated.
  t->SetBounds(0, 0, 100000, 15000);
  t->SetColCount(2);
  t->SetRowCount(3);
  // Sizes of 0 count as equal shares, so both columns get 50 mm of the 100 mm width.
  t->ColWidths = {0, 0};
  t->RowHeights = {5000, 5000, 5000};
  t->SetCell(0, 0, KrNewTableCell(QStringLiteral("Pos")));
  t->SetCell(0, 1, KrNewTableCell(QString()));
  // [Line] numbers the rows the table prints, after filter and sort: with "L.v > 2" the first data
  // row reads "1 z6", not "6 z6".
  t->SetCell(1, 0, KrNewTableCell(QStringLiteral("[Line] [L.n]")));
  t->SetCell(1, 1, KrNewTableCell(QStringLiteral("[L.v]")));
  t->SetCell(2, 0, KrNewTableCell(QStringLiteral("Summe")));
  t->SetCell(2, 1, KrNewTableCell(QStringLiteral("[SUM(L.v)]")));
  t->DataSource = QStringLiteral("L");
  // DataRow counts from 1, unlike SetCell: the value 2 repeats the cells that were set with row
  // index 1. The row before it is printed once as the head and the row after it once as the sum.
  t->DataRow = 2;
  t->Filter = AFilter;
  t->Sort = QStringLiteral("L.v desc");
  // Keeps the rows at their designed 5 mm, so that the tests can compute the table height as rows
  // times 5 mm; the CanGrow case switches it on for itself.
  t->CanGrow = false;
  return t;
}

// Collects the texts page by page in drawing order, so the expected lists check the order as well
// as the content. An empty source name takes the texts of all objects; rectangles and lines are
// left out.
QStringList DoTexts(const TkrRenderedReport &AReport, const QString &ASource)
{
  QStringList out;
  for (int p = 0; p < AReport.Count(); ++p)
    for (const TkrDrawItem &i : AReport.GetPage(p)->Items())
      if (i.Kind == TkrDrawKind::kdkText && (ASource.isEmpty() || i.Source == ASource))
        out << i.Text;
  return out;
}

} // namespace

TEST(RenderDataObjects, FitSizes)
{
  struct TCase {
    std::vector<TkrLength> Sizes;
    TkrLength Total;
    std::vector<TkrLength> Expected;
  };
  // Each size but the last gets its rounded share of the total, and the last takes what is left,
  // so the results add up to the total. For {0, 0, 0} on 100000 the sizes count as 1 each: 33333,
  // 33333, and 100000 - 66666 = 33334.
  const TCase cases[] = {
      {{0, 0, 0}, 100000, {33333, 33333, 33334}},
      {{1, 1}, 3, {2, 1}},                   // 1.5 rounds to the even 2
      {{1, 1, 1, 1}, 2, {0, 0, 0, 2}},       // 0.5 rounds to the even 0
      {{-5, 10, 10}, 21, {1, 10, 10}},       // a negative size counts as 1
      {{10, 20}, 0, {0, 0}},
      {{}, 100, {}},
  };
  for (const TCase &c : cases) {
    std::vector<TkrLength> out;
    KrFitSizes(c.Sizes, out, c.Total);
    EXPECT_EQ(out, c.Expected) << c.Total;
  }
}

TEST(RenderDataObjects, TableObjectRowsSumsAndTheMasterRow)
{
  {  // 1 + 4 + 1 rows, the sum over the 4 passing rows, sorted descending.
    TDoReport R;
    R.Lines();
    // The designed band is full: 15 mm of table and 5 mm of text below it. Any growth of the table
    // must therefore show in the position of the text.
    TkrBand *b = R.Page->AddBand(TkrBandKind::bkReportTitle, 20000, QStringLiteral("titel"));
    DoTable(b, QStringLiteral("L.v > 2"));
    DoText(b, QStringLiteral("danach"), 15000, QStringLiteral("danach"));
    auto result = R.Render();
    RtExpectGolden(QStringLiteral("dataobjects-table"), result->Dump());
    // The rows with v 6, 5, 4 and 3 pass the filter. The head's second cell is an empty text and
    // yields no item, so "Pos" is followed directly by the first data row.
    EXPECT_EQ(DoTexts(*result, QStringLiteral("tab")),
              (QStringList{"Pos", "1 z6", "6", "2 z5", "5", "3 z4", "4", "4 z3", "3", "Summe", "18"}));
    EXPECT_TRUE(result->Warnings().isEmpty()) << result->Warnings().join('\n').toStdString();
    // The table grew from 15 to 30 mm and pushed the text below it down by 15 mm.
    const auto &items = result->GetPage(0)->Items();
    // Relies on the text being added to the band after the table, which makes it the last item
    // drawn.
    EXPECT_EQ(items.back().Text, "danach");
    // 15 mm is the page margin; 30 mm is the grown table, six rows of 5 mm.
    EXPECT_EQ(items.back().Top, 15000 + 30000);
  }
  {  // No row passes: 1 + 0 + 1 rows and the sum is 0.
    TDoReport R;
    R.Lines();
    TkrBand *b = R.Page->AddBand(TkrBandKind::bkReportTitle, 20000, QStringLiteral("titel"));
    DoTable(b, QStringLiteral("L.v > 99"));
    auto result = R.Render();
    EXPECT_EQ(DoTexts(*result, QStringLiteral("tab")), (QStringList{"Pos", "Summe", "0"}));
  }
  {  // On the band's own master source: the band's texts keep the master's row and line.
    TDoReport R;
    R.Lines();
    // The band prints for z1 and z2 while the table inside it walks the same source for z5 and z6.
    // The text is added after the table, so a table that left its own row or line number behind
    // would change what the text shows.
    TkrBand *b = R.Page->AddBand(TkrBandKind::bkMasterData, 20000, QStringLiteral("m"));
    b->DataSource = QStringLiteral("L");
    b->Filter = QStringLiteral("L.v <= 2");
    DoTable(b, QStringLiteral("L.v > 4"));
    DoText(b, QStringLiteral("zeile"), 15000, QStringLiteral("[Line]:[L.n]"));
    auto result = R.Render();
    EXPECT_EQ(DoTexts(*result, QStringLiteral("zeile")), (QStringList{"1:z1", "2:z2"}));
  }
  {  // CanGrow: a long cell text makes its row taller than designed, and the band with it.
    TDoReport R;
    R.Lines();
    TkrBand *b = R.Page->AddBand(TkrBandKind::bkReportTitle, 20000, QStringLiteral("titel"));
    TkrTableObject *t = DoTable(b, QString());
    t->CanGrow = true;
    // The padding counts on both sides: the 50 mm column leaves 49 mm for text. At 2 mm per
    // character a line takes 24, so 60 characters break into 24 + 24 + 12.
    t->Padding = 500;
    t->SetCell(0, 1, KrNewTableCell(QString(60, QLatin1Char('x'))));  // 120 mm on 49 mm: 3 lines
    auto result = R.Render();
    // -1 stands for "not found yet", so that only the first rectangle of the table, the one of the
    // head row, is taken.
    TkrLength headTop = -1, headHeight = 0;
    for (const TkrDrawItem &i : result->GetPage(0)->Items())
      if (i.Source == "tab" && i.Kind == TkrDrawKind::kdkRect && headTop < 0) {
        headTop = i.Top;
        headHeight = i.Height;
      }
    // Three lines of 5 mm plus 0.5 mm of padding above and below make 16 mm.
    EXPECT_EQ(headHeight, 3 * 5000 + 2 * 500);
  }
}

TEST(RenderDataObjects, CrossTabKeysTotalsAndCounting)
{
  TDoReport R;
  auto s = std::make_shared<TkrMemoryDataSource>(QStringLiteral("X"));
  s->AddField(QStringLiteral("r"), TkrFieldType::kftInteger)
      .AddField(QStringLiteral("c"), TkrFieldType::kftText)
      .AddField(QStringLiteral("v"), TkrFieldType::kftFloat);
  // The pair 10/b occurs twice, here and with 16.0 below, and adds up to 17.5; the keys are
  // entered unsorted so that the order in the result comes from the cross-tab.
  s->AddRow({10, "b", 1.5});
  s->AddRow({9, "a", 2.0});
  s->AddRow({100, "b", 4.0});
  s->AddRow({10, "a", 8.0});
  s->AddRow({10, "b", 16.0});
  // The null adds nothing to the sum of 9/b but counts as one row, which is where the two
  // cross-tabs differ.
  s->AddRow({9, "b", nullptr});
  R.Report->RegisterDataSource(s);
  TkrBand *b = R.Page->AddBand(TkrBandKind::bkReportTitle, 20000, QStringLiteral("titel"));
  // Both cross-tabs read the same source in the same band, the counting one 40 mm down. The
  // different names let DoTexts tell their texts apart.
  for (bool counting : {false, true}) {
    auto *x = b->AddObject<TkrCrossTabObject>(counting ? QStringLiteral("anzahl") : QStringLiteral("summe"));
    x->SetBounds(0, counting ? 40000 : 0, 100000, 30000);
    x->DataSource = QStringLiteral("X");
    x->RowExpr = QStringLiteral("X.r");
    x->ColumnExpr = QStringLiteral("X.c");
    x->ValueExpr = counting ? QString() : QStringLiteral("X.v");
    x->Aggregate = counting ? TkrAggregateKind::akCount : TkrAggregateKind::akSum;
    x->Corner = QStringLiteral("r/c");
  }
  auto result = R.Render();
  RtExpectGolden(QStringLiteral("dataobjects-crosstab"), result->Dump());
  EXPECT_TRUE(result->Warnings().isEmpty()) << result->Warnings().join('\n').toStdString();
  // Rows by value (9, 10, 100, not as texts); the null value row is skipped when summing, and
  // cells where no value fell stay empty (no text item).
  EXPECT_EQ(DoTexts(*result, QStringLiteral("summe")),
            (QStringList{"r/c", "a", "b", "Summe", "9", "2", "2", "10", "8", "17,5", "25,5", "100", "4", "4",
                         "Summe", "10", "21,5", "31,5"}));
  // Counting compiles no value expression and counts every row.
  EXPECT_EQ(DoTexts(*result, QStringLiteral("anzahl")),
            (QStringList{"r/c", "a", "b", "Summe", "9", "1", "1", "2", "10", "1", "2", "3", "100", "1", "1", "Summe",
                         "2", "4", "6"}));
}

// The ordered map of distinct keys gives what a list scan (first occurrence kept) and a stable
// sort give, on keys of mixed kinds and many repeats.
TEST(RenderDataObjects, CrossTabKeysMatchANaiveReference)
{
  // The constant seed gives the same 400 rows on each run, so a failure can be repeated.
  QRandomGenerator rng(115);
  TDoReport R;
  auto s = std::make_shared<TkrMemoryDataSource>(QStringLiteral("X"));
  s->AddField(QStringLiteral("r"), TkrFieldType::kftText).AddField(QStringLiteral("c"), TkrFieldType::kftInteger);
  std::vector<TkrValue> keys;
  for (int i = 0; i < 400; ++i) {
    const int k = int(rng.bounded(60));
    // Numbers from 0 to 59 give at most 60 distinct keys over 400 rows. Multiples of 3 become
    // words, such as 6 to "t6", the others stay digits, such as 7 to "7".
    const QString text = k % 3 == 0 ? QStringLiteral("t%1").arg(k) : QString::number(k);
    s->AddRow({text, k % 4});
    keys.push_back(TkrValue::FromString(text));
  }
  R.Report->RegisterDataSource(s);
  TkrBand *b = R.Page->AddBand(TkrBandKind::bkReportTitle, 20000, QStringLiteral("titel"));
  auto *x = b->AddObject<TkrCrossTabObject>(QStringLiteral("kreuz"));
  x->SetBounds(0, 0, 100000, 30000);
  x->DataSource = QStringLiteral("X");
  x->RowExpr = QStringLiteral("X.r");
  x->ColumnExpr = QStringLiteral("X.c");
  x->Aggregate = TkrAggregateKind::akCount;
  // The label of a total row would stand in the same column as the row keys and be collected with
  // them below.
  x->ColumnTotals = false;
  auto result = R.Render();
  // The reference: a linear scan keeps a key only if no earlier one compares equal, then the keys
  // are sorted with the same comparison.
  std::vector<TkrValue> distinct;
  for (const TkrValue &k : keys)
    if (std::none_of(distinct.begin(), distinct.end(), [&](const TkrValue &d) { return KrCompareValues(d, k) == 0; }))
      distinct.push_back(k);
  std::stable_sort(distinct.begin(), distinct.end(),
                   [](const TkrValue &A, const TkrValue &B) { return KrCompareValues(A, B) < 0; });
  QStringList expected;
  for (const TkrValue &d : distinct)
    expected << d.AsText();
  QStringList got;
  // The keys may run over several pages, so all are read. A row key is recognised by its place: 15
  // mm margin plus 1 mm padding from the left, and below the head row, whose texts start at 16 mm.
  for (int p = 0; p < result->Count(); ++p)
    for (const TkrDrawItem &i : result->GetPage(p)->Items())
      if (i.Source == "kreuz" && i.Kind == TkrDrawKind::kdkText && i.Left == 15000 + 1000 && i.Top > 15000 + 1000)
        got << i.Text;
  EXPECT_EQ(got, expected);
}

TEST(RenderDataObjects, ChartCategoriesKeepTheirFirstAppearance)
{
  TDoReport R;
  auto s = std::make_shared<TkrMemoryDataSource>(QStringLiteral("C"));
  s->AddField(QStringLiteral("k"), TkrFieldType::kftText).AddField(QStringLiteral("v"), TkrFieldType::kftFloat);
  s->AddRow({"C", 1.0});
  s->AddRow({"A", 2.0});
  s->AddRow({"C", 3.0});
  // An infinite value is left out with a warning, but its category B still appears on the axis.
  s->AddRow({"B", std::numeric_limits<double>::infinity()});
  R.Report->RegisterDataSource(s);
  TkrBand *b = R.Page->AddBand(TkrBandKind::bkReportTitle, 60000, QStringLiteral("titel"));
  auto *c = b->AddObject<TkrChartObject>(QStringLiteral("diagramm"));
  c->SetBounds(0, 0, 120000, 60000);
  c->DataSource = QStringLiteral("C");
  c->CategoryExpr = QStringLiteral("C.k");
  c->SetSeriesExpr(0, QStringLiteral("C.v"));
  c->SetSeriesName(0, QStringLiteral("Umsatz"));
  c->ShowValues = true;
  c->ShowLegend = false;
  c->Title = QString();
  auto result = R.Render();
  RtExpectGolden(QStringLiteral("dataobjects-chart"), result->Dump());
  QStringList labels;
  // The chart's texts also hold ticks and values, so only the three category names are picked out;
  // C, A, B is the order of the rows, not the alphabet.
  for (const QString &t : DoTexts(*result, QStringLiteral("diagramm")))
    if (t == "A" || t == "B" || t == "C")
      labels << t;
  EXPECT_EQ(labels, (QStringList{"C", "A", "B"}));
  const QStringList texts = DoTexts(*result, QStringLiteral("diagramm"));
  EXPECT_TRUE(texts.contains("4")) << texts.join('|').toStdString();  // C: 1 + 3
  EXPECT_EQ(result->Warnings(), QStringList{"titel: diagramm: Wert ist keine endliche Zahl."});
}

TEST(RenderDataObjects, SubreportsNestFiveLevelsAndKeepThePage)
{
  {  // A page that embeds itself: five levels, then the warning and no space.
    TDoReport R;
    TkrPage *sub = R.Report->AddPage(QStringLiteral("anhang"));
    sub->Subreport = true;
    TkrBand *sb = sub->AddBand(TkrBandKind::bkReportTitle, 10000, QStringLiteral("anhangband"));
    DoText(sb, QStringLiteral("ebene"), 0, QStringLiteral("S[Page]"));
    auto *self = sb->AddObject<TkrSubreportObject>(QStringLiteral("selbst"));
    // Placed 5 mm in from the left and 5 mm down, so that each nested level can be told by its
    // position.
    self->SetBounds(5000, 5000, 100000, 5000);
    self->PageName = QStringLiteral("anhang");
    TkrBand *b = R.Page->AddBand(TkrBandKind::bkReportTitle, 10000, QStringLiteral("titel"));
    auto *u = b->AddObject<TkrSubreportObject>(QStringLiteral("unter"));
    u->SetBounds(0, 0, 150000, 10000);
    u->PageName = QStringLiteral("anhang");
    DoText(b, QStringLiteral("danach"), 10000, QStringLiteral("danach"));
    auto result = R.Render();
    RtExpectGolden(QStringLiteral("dataobjects-subreport-nesting"), result->Dump());
    EXPECT_EQ(result->Count(), 1);
    // The subreport in the title band is the first level and "selbst" opens the next four. The
    // sixth is refused, which gives the one warning below.
    EXPECT_EQ(DoTexts(*result, QStringLiteral("ebene")), QStringList(5, QStringLiteral("S1")));
    EXPECT_EQ(result->Warnings(),
              QStringList{"anhangband: selbst: Unterberichte zu tief verschachtelt (Ringbezug?)."});
    // Each level is offset 5 mm to the right of the one around it.
    std::vector<TkrLength> lefts;
    for (const TkrDrawItem &i : result->GetPage(0)->Items())
      if (i.Source == "ebene")
        lefts.push_back(i.Left);
    EXPECT_EQ(lefts, (std::vector<TkrLength>{15000, 20000, 25000, 30000, 35000}));
  }
  {  // Page inside a subreport is 1; the band around it sees its own page again.
    TDoReport R;
    R.Lines();
    TkrPage *sub = R.Report->AddPage(QStringLiteral("anhang"));
    sub->Subreport = true;
    TkrBand *sb = sub->AddBand(TkrBandKind::bkReportTitle, 5000, QStringLiteral("anhangband"));
    DoText(sb, QStringLiteral("innen"), 0, QStringLiteral("innen [Page]"));
    // Six bands of 50 mm do not fit on a page of 297 mm, so z6 and the summary band land on page
    // 2. That makes the outer page number differ from the inner one.
    TkrBand *m = R.Page->AddBand(TkrBandKind::bkMasterData, 50000, QStringLiteral("m"));
    m->DataSource = QStringLiteral("L");
    DoText(m, QStringLiteral("zeile"), 0, QStringLiteral("[L.n]"));
    TkrBand *sum = R.Page->AddBand(TkrBandKind::bkReportSummary, 20000, QStringLiteral("summe"));
    auto *u = sum->AddObject<TkrSubreportObject>(QStringLiteral("unter"));
    u->SetBounds(0, 0, 100000, 5000);
    u->PageName = QStringLiteral("anhang");
    DoText(sum, QStringLiteral("aussen"), 10000, QStringLiteral("aussen [Page] [L.n]"));
    auto result = R.Render();
    ASSERT_EQ(result->Count(), 2);
    EXPECT_EQ(DoTexts(*result, QStringLiteral("innen")), QStringList{"innen 1"});
    // After the master band has run, its source still stands on the last row, z6, and printing the
    // subreport changes neither this nor the page number.
    EXPECT_EQ(DoTexts(*result, QStringLiteral("aussen")), QStringList{"aussen 2 z6"});
    EXPECT_TRUE(result->Warnings().isEmpty()) << result->Warnings().join('\n').toStdString();
  }
}
