// BM_Oeffnen300: DetailDesignOeffnen on a module with a 300-object mask, offline, until the window
// is shown (target under 500 ms). BM_Aufzeichnen300: one recorded change (AenderungFesthalten) at
// 300 objects (target under 5 ms). BM_Aufbauen300 / BM_Aufbauen1200: rebuilding the surface
// (target ratio near 4). main also records 1,000 changes at 300 objects and prints the growth of
// the heap in use (target under 50 MB). Run offscreen; pin with taskset -c N.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QRectF>

#include <malloc.h>

#include <cstdio>
#include <map>
#include <string>

#include "controls/uERPDetailLayout.h"
#include "core/uERPModules.h"
#include "designer/uDetailDesign.h"
#include "designer/uERPBeziehungen.h"
#include "designer/uFelderPalette.h"
#include "dock/designsurface/kivERP.DesignSurface.h"

namespace {

TERPFieldLayoutArray BenchDesignerMaske(int AAnzahl)
{
  TERPFieldLayoutArray l;
  for (int i = 0; i < AAnzahl; ++i) {
    TERPFieldLayout f;
    f.Key = NeueObjektId();
    f.ControlType = QStringLiteral("edit");
    f.Feld = QStringLiteral("feld%1").arg(i);
    f.Caption = QStringLiteral("Feld %1").arg(i);
    f.X = float(10 + (i % 6) * 160);
    f.Y = float(10 + (i / 6) * 30);
    f.W = 150;
    f.H = 24;
    l << f;
  }
  return l;
}

TERPModulDef BenchDesignerModul()
{
  ERPModuleRegistrieren();
  TERPModulDef def;
  ERPModulSuchen(QStringLiteral("kunden"), def);
  return def;
}

// Bytes in use on the heap (glibc), exact where the resident size would reuse freed pages.
double BenchDesignerHeapMb() { return double(mallinfo2().uordblks) / (1024.0 * 1024.0); }

void BM_Oeffnen300(benchmark::State &AState)
{
  const TERPModulDef def = BenchDesignerModul();
  const TERPFieldLayoutArray maske = BenchDesignerMaske(300);
  for (auto _ : AState) {
    DetailDesignOeffnen(def, maske, nullptr, QString());
    QApplication::processEvents();
    AState.PauseTiming();
    FinalizeDetailDesign();
    QApplication::processEvents();
    AState.ResumeTiming();
  }
}

void BM_Aufzeichnen300(benchmark::State &AState)
{
  DetailDesignOeffnen(BenchDesignerModul(), BenchDesignerMaske(300), nullptr, QString());
  TfrmDetailDesign *d = DetailDesignInstanz();
  QWidget *w = d->ControlVon(d->Design().first().Key);
  qreal x = 10;
  for (auto _ : AState) {
    x += 1;
    TKivERPDesignSurface::SetControlBounds(w, QRectF(x, 10, 150, 24));
    d->AenderungFesthalten();
  }
  FinalizeDetailDesign();
  QApplication::processEvents();
}

void BenchDesignerAufbauen(benchmark::State &AState, int AAnzahl)
{
  DetailDesignOeffnen(BenchDesignerModul(), BenchDesignerMaske(AAnzahl), nullptr, QString());
  TfrmDetailDesign *d = DetailDesignInstanz();
  // The events the new controls post are handled within each round, as the window's loop would
  // before the next rebuild; left queued they would make every later deletion search them.
  for (auto _ : AState) {
    d->FlaecheAufbauen();
    QApplication::processEvents();
  }
  FinalizeDetailDesign();
  QApplication::processEvents();
}

void BM_Aufbauen300(benchmark::State &AState) { BenchDesignerAufbauen(AState, 300); }
void BM_Aufbauen1200(benchmark::State &AState) { BenchDesignerAufbauen(AState, 1200); }

class TBenchDesignerReporter : public benchmark::ConsoleReporter {
public:
  std::map<std::string, double> Zeiten;
  void ReportRuns(const std::vector<Run> &AReports) override
  {
    for (const Run &r : AReports)
      if (r.aggregate_name == "median" || r.aggregate_name.empty())
        Zeiten[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(AReports);
  }
};

} // namespace

// ERPDetailsVon for every built-in module together (target under 200 ms).
void BM_DetailsAlle(benchmark::State &AState)
{
  ERPModuleRegistrieren();
  QStringList ids;
  for (int i = 0; i < ERPModulAnzahl(); ++i) {
    TERPModulDef d;
    ERPModulAn(i, d);
    ids << d.Id;
  }
  for (auto _ : AState)
    for (const QString &id : ids)
      benchmark::DoNotOptimize(ERPDetailsVon(id));
}

// The field palette's root for the module with the most columns (target under 10 ms), and one
// filter keystroke with the three groups loaded (target under 50 ms).
QString BenchDesignerGroesstesModul()
{
  ERPModuleRegistrieren();
  QString id;
  int n = -1;
  for (int i = 0; i < ERPModulAnzahl(); ++i) {
    TERPModulDef d;
    ERPModulAn(i, d);
    if (d.Columns.size() > n) {
      n = int(d.Columns.size());
      id = d.Id;
    }
  }
  return id;
}

void BM_FelderWurzel(benchmark::State &AState)
{
  const QString id = BenchDesignerGroesstesModul();
  TfrmFelderPalette p;
  for (auto _ : AState)
    p.SetzeModul(id);
}

void BM_FilterTaste(benchmark::State &AState)
{
  TfrmFelderPalette p;
  p.SetzeModul(QStringLiteral("kunden"));
  p.Filter()->setText(QStringLiteral("a"));
  bool wechsel = false;
  for (auto _ : AState) {
    p.Filter()->setText(wechsel ? QStringLiteral("na") : QStringLiteral("nam"));
    wechsel = !wechsel;
  }
}

BENCHMARK(BM_DetailsAlle)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_FelderWurzel)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_FilterTaste)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Oeffnen300)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Aufzeichnen300)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Aufbauen300)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Aufbauen1200)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  TBenchDesignerReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double a300 = reporter.Zeiten["BM_Aufbauen300"], a1200 = reporter.Zeiten["BM_Aufbauen1200"];
  if (reporter.Zeiten["BM_Oeffnen300"] > 0)
    std::printf("opening a 300-object mask: %.1f ms (target < 500 ms)\n", reporter.Zeiten["BM_Oeffnen300"]);
  if (reporter.Zeiten["BM_Aufzeichnen300"] > 0)
    std::printf("recording one change at 300 objects: %.3f ms (target < 5 ms)\n", reporter.Zeiten["BM_Aufzeichnen300"]);
  if (a300 > 0)
    std::printf("rebuilding 1200 / 300 objects: %.2f (target near 4)\n", a1200 / a300);

  // Memory of 1,000 recorded changes at 300 objects.
  DetailDesignOeffnen(BenchDesignerModul(), BenchDesignerMaske(300), nullptr, QString());
  TfrmDetailDesign *d = DetailDesignInstanz();
  QWidget *w = d->ControlVon(d->Design().first().Key);
  const double vorher = BenchDesignerHeapMb();
  for (int i = 0; i < 1000; ++i) {
    TKivERPDesignSurface::SetControlBounds(w, QRectF(10 + i, 10, 150, 24));
    d->AenderungFesthalten();
  }
  const double nachher = BenchDesignerHeapMb();
  std::printf("1000 recorded changes at 300 objects: %d undo snapshots, %.1f MB more heap in use (target < 50 MB)\n",
              d->UndoAnzahl(), nachher - vorher);
  FinalizeDetailDesign();
  benchmark::Shutdown();
  return 0;
}
