// One 50-row page of a 100,000-row module through the client's paged data source (TERPTabelle
// over the real proxy, channel and codec with keep-alive) against a kivERPServer started here on
// 127.0.0.1 with a fresh database (bench/common/kivBenchServer.h). The rows are written straight
// into the server's database before the first read. Run:
//   build-bench6/bench/connection/kiv_bench_datenseite
// and read the median lines (10 repetitions each).
#include <benchmark/benchmark.h>

#include "common/kivBenchServer.h"

#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "core/uERPModules.h"

#include <QApplication>

#include <cstdio>

namespace {

constexpr int kZeilen = 100000;
const QString kModul = QStringLiteral("artikel");
bool GBereit = false;

// Artikel with numbers, descriptions, a few search words and an EAN that is null for every
// seventh row and repeats, so sorted pages meet nulls and duplicates as in real data.
void ArtikelSchreiben(kivServer::TDatenbank &ADb, const QString &AMandant, int i)
{
  const QVariant ean = i % 7 == 0 ? QVariant() : QVariant(QStringLiteral("40%1").arg((i * 7919) % 50000, 11, 10, QLatin1Char('0')));
  ADb.Exec(QStringLiteral("INSERT INTO artikel (id, tenant_id, article_number, matchcode, description, ean, created_at_utc, created_by)"
                          " VALUES (?, ?, ?, ?, ?, ?, '2025-01-01T08:00:00.000Z', 'bench')"),
           {kivServer::NeueId(), AMandant, QStringLiteral("A%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("MC%1").arg(i % 100),
            QStringLiteral("Artikel %1 %2").arg(i).arg(i % 3 == 0 ? "Schraube" : "Mutter"), ean});
}

// Skips the benchmark unless the server runs with the rows and the client is signed in.
bool Bereit(benchmark::State &state)
{
  if (!GBereit)
    state.SkipWithError("server not started or not signed in (see stderr)");
  return GBereit;
}

// The first page in the module's own order, as a list opens.
void BM_ErsteSeite(benchmark::State &state)
{
  if (!Bereit(state))
    return;
  auto q = ERPDatenquelle(kModul);
  int64_t zeilen = 0;
  for (auto _ : state) {
    q->Zuruecksetzen();
    const TERPDatensaetze s = q->NaechsteSeite();
    zeilen += s.size();
    if (s.size() != 50) {
      state.SkipWithError("page without 50 rows");
      return;
    }
  }
  state.counters["zeilen/seite"] = benchmark::Counter(static_cast<double>(zeilen) / static_cast<double>(state.iterations()));
}

// Following pages behind the keyset cursor, scrolling on through the whole module; sorted by a
// column with nulls and repeats, in both directions.
void BM_FolgeSeite(benchmark::State &state)
{
  if (!Bereit(state))
    return;
  auto q = ERPDatenquelle(kModul);
  q->SetzeSortierung(QStringLiteral("ean"), state.range(0) != 0);
  q->NaechsteSeite();
  for (auto _ : state) {
    if (q->AlleGeladen()) {
      state.PauseTiming();
      q->Zuruecksetzen();
      q->NaechsteSeite();
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(q->NaechsteSeite());
  }
}

// The first page under a search text (a substring in two columns), which no index serves:
// "schraube" fills the page from a third of the rows, "artikel 99999" matches one row only, so
// the server reads through the whole table.
void BM_ErsteSeiteMitSuche(benchmark::State &state)
{
  if (!Bereit(state))
    return;
  auto q = ERPDatenquelle(kModul);
  q->SetzeSuche(state.range(0) == 0 ? QStringLiteral("schraube") : QStringLiteral("artikel 99999"),
                {QStringLiteral("description"), QStringLiteral("matchcode")});
  int64_t zeilen = 0;
  for (auto _ : state) {
    q->Zuruecksetzen();
    zeilen += q->NaechsteSeite().size();
  }
  state.counters["zeilen/seite"] = benchmark::Counter(static_cast<double>(zeilen) / static_cast<double>(state.iterations()));
}

BENCHMARK(BM_ErsteSeite)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(10);
BENCHMARK(BM_FolgeSeite)->Arg(0)->Arg(1)->ArgName("absteigend")->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(10);
BENCHMARK(BM_ErsteSeiteMitSuche)->Arg(0)->Arg(1)->ArgName("selten")->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(10);

} // namespace

int main(int argc, char **argv)
{
  kivBench::UmgebungVorbereiten();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  kivBench::TBenchServer server;
  GBereit = server.Schreiben("artikel", kZeilen, ArtikelSchreiben) && server.Anmelden(false);
  try {
    // The server builds the index of a sort column on its first use; not part of a page.
    for (const char *sp : {"article_number", "ean"}) {
      if (!GBereit)
        break;
      auto q = ERPDatenquelle(kModul);
      q->SetzeSortierung(QString::fromLatin1(sp), false);
      const int n = static_cast<int>(q->NaechsteSeite().size());
      const int32_t gesamt = q->Anzahl();
      fprintf(stderr, "warm-up by %s: %d rows on the first page, %d in all\n", sp, n, gesamt);
      GBereit = server.Pruefen(n == 50 && gesamt >= kZeilen, "warm-up page");
    }
  } catch (const std::exception &E) {
    fprintf(stderr, "warm-up: %s\n", E.what());
    GBereit = false;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return GBereit ? 0 : 1;
}
