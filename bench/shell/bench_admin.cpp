// The administration dialogs on loopback, against a kivERPServer started on 127.0.0.1:
// - Sperrliste: opening the lock overview with 1,000 locks of another session (the dialog built,
//   the list fetched and its grid filled). Target: under 200 ms.
// - Vorgabewerte: opening the default values dialog with every module of the catalogue, half of
//   them with stored defaults (the module list with its marks and the first module's grid).
//   Target: under 300 ms.
// Each is timed against its peer: the same server calls straight through the service proxies and
// the settings cache, without a window (the lock list fetched and parsed; one tenant default read
// for each module). Each round runs the dialog and right after it the peer, so both meet the same
// machine load; the counters hold the peer's time and the ratio dialog / peer.
//
// Release build (-DCMAKE_BUILD_TYPE=Release -DKIV_BENCH=ON), pinned to one core:
//   taskset -c 3 build-bench/bench/shell/kiv_bench_shell_admin
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>

#include <chrono>
#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>

#include "common/kivBenchServer.h"

#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "controls/kivERP.Grid.h"
#include "core/uERPModules.h"
#include "shell/uERPStart.h"
#include "shell/uERPVorgabewerteDialog.h"
#include "workspace/uERPSperrListe.h"

namespace {

using TUhr = std::chrono::steady_clock;

double AdminMs(TUhr::duration ADauer) { return std::chrono::duration<double, std::milli>(ADauer).count(); }

double SperrPeer()
{
  const auto t0 = TUhr::now();
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(ERPSperrService()->Liste().toStdString());
  benchmark::DoNotOptimize(j.size());
  return AdminMs(TUhr::now() - t0);
}

void Sperrliste(benchmark::State &AState)
{
  double peer = 0, dialog = 0;
  for (auto _ : AState) {
    const auto t0 = TUhr::now();
    auto d = std::make_unique<TERPSperrListe>();
    if (d->Grid()->ZeilenAnzahl() != 1000)
      AState.SkipWithError("the overview does not show the 1,000 locks");
    const double ms = AdminMs(TUhr::now() - t0);
    AState.SetIterationTime(ms / 1000);
    dialog += ms;
    peer += SperrPeer();
  }
  AState.counters["peer_ms"] = peer / double(AState.iterations());
  AState.counters["verhaeltnis"] = peer > 0 ? dialog / peer : 0;
}
BENCHMARK(Sperrliste)->UseManualTime()->Iterations(5)->Repetitions(5)->Unit(benchmark::kMillisecond);

double VorgabenPeer()
{
  const auto t0 = TUhr::now();
  int n = 0;
  for (int i = 0; i < ERPModulAnzahl(); ++i) {
    TERPModulDef def;
    ERPModulAn(i, def);
    n += ERPStandardEinstellung(QStringLiteral("vorgabe.") + def.Id).isEmpty() ? 0 : 1;
  }
  benchmark::DoNotOptimize(n);
  return AdminMs(TUhr::now() - t0);
}

void Vorgabewerte(benchmark::State &AState)
{
  double peer = 0, dialog = 0;
  for (auto _ : AState) {
    const auto t0 = TUhr::now();
    auto d = std::make_unique<TERPVorgabewerteDialog>();
    if (d->ModulIds().size() < 150)
      AState.SkipWithError("the dialog does not list the catalogue");
    const double ms = AdminMs(TUhr::now() - t0);
    AState.SetIterationTime(ms / 1000);
    dialog += ms;
    peer += VorgabenPeer();
  }
  AState.counters["peer_ms"] = peer / double(AState.iterations());
  AState.counters["verhaeltnis"] = peer > 0 ? dialog / peer : 0;
}
BENCHMARK(Vorgabewerte)->UseManualTime()->Iterations(5)->Repetitions(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
  kivBench::UmgebungVorbereiten();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  ERPStartVerdrahten();
  kivBench::TBenchServer server;
  // 1,000 locks of another session that stay alive for the whole run.
  const qint64 weit = QDateTime::currentMSecsSinceEpoch() + 24LL * 3600 * 1000;
  server.Schreiben("locks", 1000, [weit](kivServer::TDatenbank &ADb, const QString &AMandant, int AIndex) {
    const QString user = ADb.Wert(QStringLiteral("SELECT id FROM kiv_users LIMIT 1")).value_or(QString());
    ADb.Exec(QStringLiteral("INSERT INTO kiv_locks (tenant_id, modul, record_id, client_id, user_id, rechner, titel, seit_utc,"
                            " heartbeat_ms) VALUES (?, 'kunden', ?, 'bench-andere', ?, 'WS-B', ?, ?, ?)"),
             {AMandant, QStringLiteral("k%1").arg(AIndex), user, QStringLiteral("Kunde %1").arg(AIndex),
              QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), QVariant::fromValue<qlonglong>(weit)});
  });
  server.Schreiben("tenant defaults", ERPModulAnzahl() / 2, [](kivServer::TDatenbank &ADb, const QString &AMandant, int AIndex) {
    TERPModulDef def;
    ERPModulAn(AIndex * 2, def);
    ADb.Exec(QStringLiteral("INSERT OR REPLACE INTO kiv_tenant_defaults (tenant_id, schluessel, wert) VALUES (?, ?, ?)"),
             {AMandant, QStringLiteral("vorgabe.") + def.Id, QStringLiteral("{\"name\":\"{benutzer}\"}")});
  });
  int rc = 1;
  if (server.Anmelden(true)) {
    // Warm-up: the connection opened, the settings cache filled.
    SperrPeer();
    VorgabenPeer();
    benchmark::RunSpecifiedBenchmarks();
    rc = 0;
  }
  benchmark::Shutdown();
  return rc;
}
