// Start-up cost of the definition data: the whole module catalogue must load well under 20 ms.
#include "core/uERPDefsDaten.h"
#include "core/uERPMandantFelder.h"
#include "core/uERPModules.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

// Times three ways into the definition data separately: the built-in module catalogue, the tenant
// settings resource and the search for one module by its id. The first two repeat the whole call
// in each iteration and pass the result to DoNotOptimize, so the compiler can't drop the work.
static void BM_EingebauteModuleLesen(benchmark::State &AState) {
  for (auto _ : AState) {
    QVector<TERPModulDef> M = ERPEingebauteModule();
    benchmark::DoNotOptimize(M.data());
  }
}
BENCHMARK(BM_EingebauteModuleLesen)->Unit(benchmark::kMillisecond);

static void BM_MandantFelderLesen(benchmark::State &AState) {
  for (auto _ : AState) {
    nlohmann::ordered_json Doc = ERPDefsDatenLesen(QStringLiteral(":/kiverp/tenant_settings.json"));
    benchmark::DoNotOptimize(&Doc);
  }
}
BENCHMARK(BM_MandantFelderLesen)->Unit(benchmark::kMillisecond);

static void BM_ModulSuchenLetztes(benchmark::State &AState) {
  // Stays outside the timed loop, so the figure covers the search and not the registration.
  InitializeERPModules();
  TERPModulDef D;
  for (auto _ : AState) benchmark::DoNotOptimize(ERPModulSuchen(QStringLiteral("USTVA_POSITIONEN"), D));
}
BENCHMARK(BM_ModulSuchenLetztes)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
  QCoreApplication App(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
