// The full read behind a lookup: 40,000 "kunden" rows through the client's data source against a
// kivERPServer started here on 127.0.0.1 with a fresh database (rows written straight into it).
// - BM_AlleSeitenweise: Alle(-1) in keyset pages of 1,000 rows, as lookups read.
// - BM_AlleEineAntwort: the same rows as one unbounded answer (the page size above the row count).
// Target: the paged read costs at most 1.2 times the single answer.
// Run pinned to one core: taskset -c 3 build-bench/bench/mask/kiv_bench_lookupseiten
#include <benchmark/benchmark.h>

#include "kivServerFixture.h"

#include "kivServer.Datenbank.h"

#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "core/uERPModules.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

constexpr int kZeilen = 40000;
kivTest::TKivServer *GServer = nullptr;
bool GBereit = false;

void ZeilenSchreiben()
{
  kivServer::TDatenbank db(GServer->DatenbankPfad());
  const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
  kivServer::InTransaktion(db, [&] {
    for (int i = 0; i < kZeilen; ++i)
      db.Exec(QStringLiteral("INSERT INTO kunden (id, tenant_id, customer_number, company, name, first_name, street, zip, city, "
                             "country, email, phone) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'DE', ?, ?)"),
              {kivServer::NeueId(), mandant, QStringLiteral("K%1").arg(10000 + i),
               i % 4 == 0 ? QString() : QStringLiteral("Firma %1 GmbH").arg(i), QStringLiteral("Müller %1").arg(i % 977),
               QStringLiteral("Anna"), QStringLiteral("Hauptstraße %1").arg(i % 300), QStringLiteral("%1").arg(10000 + i % 89999),
               QStringLiteral("Stadt %1").arg(i % 500), QStringLiteral("kunde%1@example.org").arg(i),
               QStringLiteral("+49 30 %1").arg(1000000 + i)});
  });
}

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
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  ERPModuleRegistrieren();
  kivTest::TKivServer server;
  GServer = &server;
  if (!server.Laeuft()) {
    fprintf(stderr, "%s\n", qPrintable(server.Fehler()));
  } else {
    try {
      QElapsedTimer uhr;
      uhr.start();
      ZeilenSchreiben();
      fprintf(stderr, "%d rows written in %lld ms\n", kZeilen, static_cast<long long>(uhr.elapsed()));
      server.ClientAnbinden();
      GBereit = ERPLoginService()->Login(server.AdminLogin(), server.AdminPasswort());
      if (GBereit) // the server builds the sort column's index on its first use
        ERPDatenquelle(QStringLiteral("kunden"))->NaechsteSeite();
    } catch (const std::exception &E) {
      fprintf(stderr, "set-up: %s\n", E.what());
      GBereit = false;
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  FinalizeUERPConnection();
  server.Stop();
  return GBereit ? 0 : 1;
}
