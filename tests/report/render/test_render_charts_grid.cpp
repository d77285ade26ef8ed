// Charts and table grids: the scale, the series kinds, pies, legends and empty data; grid
// spans, padding and fills. Golden dumps for the chart examples, pictures for the lead.
#include "RenderTestHelpers.h"

#include "report/render/kivReport.Rendering.Barcodes.h"
#include "report/render/kivReport.Rendering.Charts.h"
#include "report/render/kivReport.Rendering.Grid.h"

#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kivReport;

namespace {

TkrChartData CgData(const std::vector<double> &AValues, const QString &AName = {})
{
  TkrChartData d;
  for (size_t i = 0; i < AValues.size(); ++i)
    d.Categories << QStringLiteral("K%1").arg(i + 1);
  TkrChartSeries s;
  s.Name = AName;
  s.Values = AValues;
  d.Series.push_back(s);
  return d;
}

std::vector<TkrDrawItem> CgDraw(const TkrChartData &AData, TkrChartType AType, TkrLength AW = 100000,
                                TkrLength AH = 60000, bool AValues = false)
{
  TkrChartStyle style;
  style.ChartType = AType;
  style.ShowValues = AValues;
  std::vector<TkrDrawItem> items;
  KrDrawChart(AData, style, QStringLiteral("Chart1"), 0, 0, AW, AH, items);
  return items;
}

QStringList CgTexts(const std::vector<TkrDrawItem> &AItems)
{
  QStringList t;
  for (const auto &i : AItems)
    if (i.Kind == TkrDrawKind::kdkText)
      t << i.Text;
  return t;
}

int CgCount(const std::vector<TkrDrawItem> &AItems, TkrDrawKind AKind)
{
  int n = 0;
  for (const auto &i : AItems)
    n += i.Kind == AKind ? 1 : 0;
  return n;
}

void CgPicture(const std::vector<TkrDrawItem> &AItems, const QString &AName, TkrLength AW, TkrLength AH)
{
  const double s = 1.0 / 200;  // 5 px per mm
  RtPaint(AItems, s, int(AW * s) + 20, int(AH * s) + 20, 10).save(RtArtefactsDir() + QStringLiteral("/chart-") + AName +
                                                                   QStringLiteral(".png"));
}

} // namespace

TEST(RenderCharts, ScaleTicksAndGoldenExamples)
{
  // 3, 7, 12: step 5, ticks 0 to 15.
  const auto cols = CgDraw(CgData({3, 7, 12}), TkrChartType::ctColumn, 100000, 60000, true);
  EXPECT_EQ(CgTexts(cols).mid(0, 4), (QStringList{"0", "5", "10", "15"}));
  RtExpectGolden(QStringLiteral("chart-columns-3-7-12"), RtDump(cols));
  CgPicture(cols, QStringLiteral("columns"), 100000, 60000);
  // u = 3810 at 8 pt; plot from 1905 down to 1905 + 52142; the 12 column reaches up to 12/15.
  const TkrLength plotTop = 1905, plotH = 60000 - 1905 - 5953;
  const TkrDrawItem *col12 = nullptr;
  for (const auto &i : cols)
    if (i.Kind == TkrDrawKind::kdkRect && i.FillColor == 0xFF1F6FB2u)
      col12 = &i;
  ASSERT_NE(col12, nullptr);
  EXPECT_EQ(col12->Top, plotTop + plotH - KrRoundEven(12.0 / 15 * plotH));
  EXPECT_EQ(col12->Top + col12->Height, plotTop + plotH);

  // All zero: step 0.2, ticks 0 to 1 with decimal commas.
  EXPECT_EQ(CgTexts(CgDraw(CgData({0, 0}), TkrChartType::ctLine)).mid(0, 6),
            (QStringList{"0", "0,2", "0,4", "0,6", "0,8", "1"}));

  // Negative values hang from the zero line, which sits at Y(0), not at the bottom.
  const auto neg = CgDraw(CgData({-5, 10}), TkrChartType::ctColumn);
  RtExpectGolden(QStringLiteral("chart-columns-negative"), RtDump(neg));
  CgPicture(neg, QStringLiteral("negative"), 100000, 60000);
  const TkrLength y0 = plotTop + plotH - KrRoundEven(5.0 / 15 * plotH);
  const TkrDrawItem *zero = nullptr, *down = nullptr;
  for (const auto &i : neg) {
    if (i.Kind == TkrDrawKind::kdkLine && i.StrokeColor == 0xFF808080u)
      zero = &i;
    if (i.Kind == TkrDrawKind::kdkRect && i.FillColor == 0xFF1F6FB2u && !down)
      down = &i;
  }
  ASSERT_TRUE(zero && down);
  EXPECT_EQ(zero->Top, y0);
  EXPECT_EQ(down->Top, y0);
  EXPECT_EQ(down->Top + down->Height, plotTop + plotH);
}

TEST(RenderCharts, PiesLegendsAndEmptyData)
{
  // A negative slice is 0: no polygon, no label; 25 % and 75 % get theirs.
  const auto pie = CgDraw(CgData({10, -5, 30}), TkrChartType::ctPie);
  EXPECT_EQ(CgCount(pie, TkrDrawKind::kdkPolygon), 2);
  EXPECT_TRUE(CgTexts(pie).contains("25 %"));
  EXPECT_TRUE(CgTexts(pie).contains("75 %"));
  RtExpectGolden(QStringLiteral("chart-pie-negative"), RtDump(pie));
  CgPicture(pie, QStringLiteral("pie"), 100000, 60000);
  // A 10 degree slice has no label.
  const auto thin = CgDraw(CgData({1, 35}), TkrChartType::ctDoughnut);
  EXPECT_EQ(CgCount(thin, TkrDrawKind::kdkPolygon), 2);
  EXPECT_FALSE(CgTexts(thin).contains("3 %"));
  EXPECT_EQ(CgCount(thin, TkrDrawKind::kdkEllipse), 1);
  // All zero: no slices, the legend stays.
  const auto empty = CgDraw(CgData({0, 0, 0}), TkrChartType::ctPie);
  EXPECT_EQ(CgCount(empty, TkrDrawKind::kdkPolygon), 0);
  EXPECT_EQ(CgTexts(empty), (QStringList{"K1", "K2", "K3"}));

  // Legend widths: 30 mm at 100 mm, 45 mm at 200 mm; the first swatch 2 mm inside.
  for (const auto &[w, legendW] : {std::pair<TkrLength, TkrLength>{100000, 30000}, {200000, 45000}}) {
    const auto items = CgDraw(CgData({1, 2}, QStringLiteral("Umsatz")), TkrChartType::ctBar, w, 60000);
    const TkrDrawItem *swatch = nullptr;
    for (const auto &i : items)
      if (i.Kind == TkrDrawKind::kdkRect && i.Width == KrRoundEven(3810 * 0.8) && i.Width == i.Height)
        swatch = &i;
    ASSERT_NE(swatch, nullptr);
    EXPECT_EQ(swatch->Left, w - legendW + 2000);
    RtExpectGolden(QStringLiteral("chart-legend-%1mm").arg(w / 1000), RtDump(items));
    if (w == 200000)
      CgPicture(items, QStringLiteral("bars-legend"), w, 60000);
  }
  // A single unnamed series has no legend.
  EXPECT_FALSE(CgTexts(CgDraw(CgData({1, 2}), TkrChartType::ctArea)).contains(QString()));
  EXPECT_EQ(CgCount(CgDraw(CgData({1, 2}), TkrChartType::ctColumn), TkrDrawKind::kdkRect), 2);

  // No categories: "Keine Daten" and nothing else, also with a legend asked for.
  TkrChartData none;
  none.Series.push_back(TkrChartSeries());
  const auto nd = CgDraw(none, TkrChartType::ctPie);
  ASSERT_EQ(nd.size(), 1u);
  EXPECT_EQ(nd[0].Text, "Keine Daten");
  RtExpectGolden(QStringLiteral("chart-no-data"), RtDump(nd));
}

TEST(RenderCharts, ValueTextsIgnoreTheProcessLocale)
{
  const TFormatSettings saved = FormatSettings();
  SetFormatSettings(InvariantFormatSettings());
  EXPECT_EQ(KrChartValueText(2.5), "2,5");
  EXPECT_EQ(KrChartValueText(1000), "1.000");
  EXPECT_EQ(KrChartValueText(-1234567.891), "-1.234.567,89");
  SetFormatSettings(saved);
}

TEST(RenderCharts, ValuesFromDataNeverBreakTheScale)
{
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const double cases[][3] = {{nan, 1, 2}, {inf, -inf, 3}, {1e300, 1e300, 1e300}, {-1e308, 1e308, 0}, {1e-300, 0, 0}};
  for (const auto &c : cases)
    for (TkrChartType t : {TkrChartType::ctColumn, TkrChartType::ctBar, TkrChartType::ctLine, TkrChartType::ctPie}) {
      const auto items = CgDraw(CgData({c[0], c[1], c[2]}), t);
      int texts = 0;
      for (const auto &i : items) {
        EXPECT_GE(i.Top, -100000);
        EXPECT_LE(i.Top, 200000);
        texts += i.Kind == TkrDrawKind::kdkText ? 1 : 0;
      }
      EXPECT_LE(texts, 1010);
    }
  // A span that is not finite, or a step that is 0, draws no ticks; only the category names
  // are texts.
  EXPECT_EQ(CgTexts(CgDraw(CgData({-1e308, 1e308}), TkrChartType::ctColumn)), (QStringList{"K1", "K2"}));
  EXPECT_EQ(CgTexts(CgDraw(CgData({-1e300, -1e300}), TkrChartType::ctColumn)).size(), 6 + 2);
  EXPECT_EQ(CgTexts(CgDraw(CgData({1e300, 0}), TkrChartType::ctColumn)).size(), 6 + 2);
}

TEST(RenderGrid, SpansPaddingAndFills)
{
  TkrGrid g;
  g.ColWidths = {10000, 20000, 30000, 40000};
  g.Style.FontFamily = QStringLiteral("Roboto");
  g.Style.BorderWidth = 200;
  g.Style.Padding = 1000;
  auto cell = [](const char *AText, int ASpan = 1, TkrColor AFill = 0x00FFFFFFu) {
    TkrGridCell c = TkrGridCell::Create(QString::fromLatin1(AText), TkrHAlign::haLeft, false, AFill);
    c.ColSpan = ASpan;
    return c;
  };
  g.AddRow({cell("a"), cell("b", 3), cell("x"), cell("y")}, 6000);
  g.AddRow({cell("c"), cell("d"), cell("e"), cell("f", 5, 0xFFFFFFFFu)}, 6000);
  g.AddRow({cell("g", 1, 0x00FFFFFFu), cell("h")}, 6000);
  EXPECT_EQ(g.CellWidth(0, 1), 90000);
  EXPECT_EQ(g.CellWidth(1, 3), 40000);
  EXPECT_EQ(g.Width(), 100000);
  EXPECT_EQ(g.Height(), 18000);
  std::vector<TkrDrawItem> items;
  KrEmitGrid(g, QStringLiteral("Tabelle1"), items, 5000, 2000);
  RtExpectGolden(QStringLiteral("grid-spans"), RtDump(items));
  const QStringList texts = CgTexts(items);
  EXPECT_EQ(texts, (QStringList{"a", "b", "c", "d", "e", "f", "g", "h"}));
  // The white fill with alpha 0 makes no rectangle; the opaque white one does.
  int fills = 0;
  for (const auto &i : items)
    fills += (i.Kind == TkrDrawKind::kdkRect && i.FillColor == 0xFFFFFFFFu) ? 1 : 0;
  EXPECT_EQ(fills, 1);
  for (const auto &i : items)
    if (i.Text == "b") {
      EXPECT_EQ(i.Left, 2000 + 10000 + 1000);
      EXPECT_EQ(i.Width, 88000);
      EXPECT_EQ(i.Top, 6000);
    }
  // Padding above half the row: the text item has no height.
  g.Style.Padding = 3500;
  TkrDrawItem t;
  KrGridCellItem(g, 0, 0, t);
  EXPECT_EQ(t.Height, 0);
  EXPECT_EQ(t.Width, 3000);
  EXPECT_TRUE(t.WordWrap);
  // A span far beyond the grid neither overflows nor draws more.
  g.Cells[2][1].ColSpan = std::numeric_limits<int>::max();
  EXPECT_EQ(g.CellWidth(2, 1), 90000);
  items.clear();
  KrEmitGrid(g, QStringLiteral("Tabelle1"), items, 0, 0);
  EXPECT_EQ(CgTexts(items).size(), 8);
  const double s = 1.0 / 200;
  RtPaint(items, s, 540, 120, 10).save(RtArtefactsDir() + QStringLiteral("/grid-spans.png"));
}
