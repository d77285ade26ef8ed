// Round trip of EinstellungService.GetEinstellung through the real proxy, channel and codec on
// keep-alive, against a running kivERPServer. Run by hand:
//   KIVERP_SERVER_URL=https://127.0.0.1:8443/bin KIVERP_SERVER_PIN=sha256//... \
//   KIVERP_BENCH_USER=admin KIVERP_BENCH_PASSWORD=... \
//   build-bench/bench/connection/kiv_bench_getsetting --benchmark_repetitions=10
// and read the median line.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "connection/uERPConnection.h"
#include "connection/uERPServiceProxies.h"

namespace {

bool GAngemeldet = false;

void BM_GetEinstellung(benchmark::State &state) {
  if (!GAngemeldet) {
    state.SkipWithError("not signed in (KIVERP_SERVER_URL, KIVERP_SERVER_PIN, KIVERP_BENCH_USER, KIVERP_BENCH_PASSWORD)");
    return;
  }
  for (auto _ : state) {
    // A fresh proxy per call, as every caller does.
    TERPEinstellungServiceProxy proxy(ERPNachricht(), ERPKanal());
    benchmark::DoNotOptimize(proxy.GetEinstellung(QStringLiteral("ui.style")));
  }
}
BENCHMARK(BM_GetEinstellung)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  try {
    GAngemeldet = ERPLoginService()->Login(qEnvironmentVariable("KIVERP_BENCH_USER"),
                                           qEnvironmentVariable("KIVERP_BENCH_PASSWORD"));
  } catch (const std::exception &E) {
    fprintf(stderr, "login: %s\n", E.what());
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
