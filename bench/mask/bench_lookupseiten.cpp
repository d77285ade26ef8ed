// The full read behind a lookup: 40,000 "kunden" rows through the client's data source against a
// kivERPServer started here on 127.0.0.1 with a fresh database (the shared customer rows written
// straight into it, bench/common/kivBenchServer.h).
// - BM_AlleSeitenweise: Alle(-1) in keyset pages of 1,000 rows, as lookups read.
// - BM_AlleEineAntwort: the same rows as one unbounded answer (the page size above the row count).
// Target: the paged read costs at most 1.2 times the single answer.
// Run pinned to one core: taskset -c 3 build-bench/bench/mask/kiv_bench_lookupseiten
#include <benchmark/benchmark.h>

#include "common/kivBenchServer.h"

#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "core/uERPModules.h"

#include <QApplication>

#include <cstdio>

namespace {

constexpr int kZeilen = 40000;
bool GBereit = false;

void Lesen(benchmark::State &AState, int32_t ASeite)
{
  if (!GBereit) {
    AState.SkipWithError("server not started or not signed in (see stderr)");
    return;
  }
  auto t = std::dynamic_pointer_cast<TERPTabelle>(ERPDatenquelle(QStringLiteral("kunden")));
  t->SetLeseSeitenGroesse(ASeite);
  t->SetBeschaeftigtNach(1000000); // the busy window is not part of the read
  for (auto _ : AState) {
    const TERPDatensaetze r = t->Alle(-1);
    if (r.size() != kZeilen) {
      AState.SkipWithError("wrong number of rows");
      return;
    }
  }
}

void BM_AlleSeitenweise(benchmark::State &AState) { Lesen(AState, TERPTabelle::kLeseSeite); }
void BM_AlleEineAntwort(benchmark::State &AState) { Lesen(AState, kZeilen * 2); }

BENCHMARK(BM_AlleEineAntwort)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);
BENCHMARK(BM_AlleSeitenweise)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

} // namespace

int main(int argc, char **argv)
{
  kivBench::UmgebungVorbereiten();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  kivBench::TBenchServer server;
  GBereit = server.Schreiben("kunden", kZeilen, kivBench::KundeSchreiben) && server.Anmelden(false);
  if (GBereit) // the server builds the sort column's index on its first use
    GBereit = server.Pruefen(ERPDatenquelle(QStringLiteral("kunden"))->NaechsteSeite().size() == 50, "first page");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return GBereit ? 0 : 1;
}
