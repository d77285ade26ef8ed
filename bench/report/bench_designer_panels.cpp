// kiv_bench_report_designer_panels: the object inspector's ShowElement for a table object, built
// from scratch (another element) and refreshed (the same element again after a change), and the
// data panel's Fill with 50 sources of 200 fields each. Each figure is the median of 50 runs in
// milliseconds, taken offscreen after one warm-up run; before timing, the bench checks that the
// panels show what was asked (rows and tree items), so that it never times an empty panel.
// Targets: rebuild <= 15 ms, refresh <= 2 ms, Fill <= 50 ms. Run it by hand.
#include "report/designer/kivReport.Designer.DataFrame.h"
#include "report/designer/kivReport.Designer.InspectorFrame.h"
#include "report/model/kivReport.Core.DataObjects.h"
#include "report/model/kivReport.Core.Objects.h"

#include <QApplication>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace kivReport;

namespace {

double BenchPanelsMedianMs(const std::function<void()> &ARun)
{
  ARun();
  std::vector<double> times;
  for (int i = 0; i < 50; ++i) {
    const auto start = std::chrono::steady_clock::now();
    ARun();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  InitializeKivReportModel();

  TkrReport report;
  TkrBand *band = report.AddPage()->AddBand(TkrBandKind::bkMasterData, 30000);
  auto *table1 = band->AddObject<TkrTableObject>();
  auto *table2 = band->AddObject<TkrTableObject>();
  TkrInspectorFrame inspector;
  inspector.resize(320, 900);
  inspector.show();
  inspector.ShowElement(&report, table1);
  if (!inspector.EditorFor(QStringLiteral("cells"))) {
    std::fprintf(stderr, "inspector shows no table rows\n");
    return 1;
  }
  bool flip = false;
  const double rebuild = BenchPanelsMedianMs([&] {
    flip = !flip;
    inspector.ShowElement(&report, flip ? table2 : table1);
    QCoreApplication::processEvents();
  });
  const int builds = inspector.RebuildCount();
  int width = 20000;
  const double refresh = BenchPanelsMedianMs([&] {
    table1->SetWidth(++width);
    inspector.ShowElement(&report, table1);
  });
  if (inspector.RebuildCount() != builds + 1) {
    std::fprintf(stderr, "refresh rebuilt the rows\n");
    return 1;
  }

  for (int s = 0; s < 50; ++s) {
    auto source = std::make_shared<TkrMemoryDataSource>(QStringLiteral("Quelle%1").arg(s));
    for (int f = 0; f < 200; ++f)
      source->AddField(QStringLiteral("Feld %1").arg(f), TkrFieldType::kftText);
    report.RegisterDataSource(source);
  }
  TkrDataFrame data;
  data.resize(300, 600);
  data.show();
  const double fill = BenchPanelsMedianMs([&] { data.Fill(&report); });
  if (data.DataTree->topLevelItem(0)->childCount() != 50 || data.DataTree->topLevelItem(0)->child(49)->childCount() != 200) {
    std::fprintf(stderr, "data panel incomplete\n");
    return 1;
  }
  std::printf("ShowElement table object, rebuild: %.2f ms (target <= 15)\n", rebuild);
  std::printf("ShowElement table object, refresh: %.3f ms (target <= 2)\n", refresh);
  std::printf("TkrDataFrame::Fill 50 x 200 fields: %.2f ms (target <= 50)\n", fill);
  return 0;
}
