#pragma once
// Charts as draw items: column, bar, line, area, pie and doughnut with title, value scale,
// grid, value labels and legend; and the designer's sample data.
#include "report/model/kivReport.Core.DataObjects.h"
#include "report/model/kivReport.Rendering.DisplayList.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kivReport {

struct TkrChartSeries {
  QString Name;
  TkrColor Color = 0xFF1F6FB2u;
  std::vector<double> Values;
};

struct TkrChartData {
  QStringList Categories;
  std::vector<TkrChartSeries> Series;
};

struct TkrChartStyle {
  TkrChartType ChartType = TkrChartType::ctColumn;
  QString Title;
  bool ShowLegend = true, ShowValues = false, ShowGrid = true;
  QString FontFamily = QStringLiteral("Roboto");
  double FontSize = 8;
};

extern const TkrColor KrChartPalette[8];

// German value text ("1.234", "2,5"), whatever the process locale says.
QString KrChartValueText(double AValue);
void KrDrawChart(const TkrChartData &AData, const TkrChartStyle &AStyle, const QString &ASource, TkrLength AL,
                 TkrLength AT, TkrLength AW, TkrLength AH, std::vector<TkrDrawItem> &AItems);
void KrChartSampleData(int ASeriesCount, const QStringList &ANames, const std::vector<TkrColor> &AColors,
                       TkrChartData &AData);

} // namespace kivReport
