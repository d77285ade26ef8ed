// The CRM window against a kivERPServer with its demo rows: opening the window with ten pages
// restored from the stored workspace (my week, calendar, pipeline, four module lists, three
// partner files) until every page has loaded (target 1.5 s), and building the window's ribbon
// alone (target 100 ms).
#include <benchmark/benchmark.h>

#include "common/kivBenchServer.h"

#include "connection/uERPConnection.Einstellungen.h"
#include "crm/uERPCrmFenster.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "shell/uERPDokumente.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <memory>

namespace {

const char *const kCrmBenchTags[] = {"meinewoche",
                                     "kalender",
                                     "pipeline",
                                     "modul:kunden",
                                     "modul:crm_chancen",
                                     "modul:crm_aktivitaeten|owner_login=@me|Meine Aktivitäten",
                                     "modul:crm_kampagnen",
                                     "partner:K:10001",
                                     "partner:K:10002",
                                     "partner:I:I00001"};

bool GCrmBenchBereit = false;

QString CrmBenchArbeitsbereich()
{
  QString docs;
  for (const char *t : kCrmBenchTags)
    docs += (docs.isEmpty() ? QString() : QStringLiteral(",")) + QStringLiteral("{\"tag\":\"%1\"}").arg(QString::fromUtf8(t));
  return QStringLiteral("{\"docs\":[%1],\"aktiv\":\"meinewoche\"}").arg(docs);
}

void BM_CrmFensterMitZehnSeiten(benchmark::State &AState)
{
  if (!GCrmBenchBereit) {
    AState.SkipWithError("no server");
    return;
  }
  int seiten = 0;
  for (auto _ : AState) {
    ERPEinstellungSetzen(QStringLiteral("crm.dokumente"), CrmBenchArbeitsbereich());
    ERPCrmFensterZeigenIntern();
    QCoreApplication::processEvents();
    seiten = ERPCrmFenster() ? ERPCrmFenster()->Reiter()->Anzahl() : 0;
    AState.PauseTiming();
    ERPCrmFensterSchliessenIntern();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    AState.ResumeTiming();
  }
  AState.counters["seiten"] = seiten;
  if (seiten != 10)
    AState.SkipWithError("not every page was restored");
}
BENCHMARK(BM_CrmFensterMitZehnSeiten)->Unit(benchmark::kMillisecond)->Iterations(5);

// The ribbon is built in the window's constructor, so the window without its pages is measured:
// its time bounds the ribbon's from above.
void BM_CrmFensterRibbon(benchmark::State &AState)
{
  for (auto _ : AState) {
    auto f = std::make_unique<TfrmCRM>(nullptr);
    benchmark::DoNotOptimize(f->Ribbon());
    AState.PauseTiming();
    f.reset();
    AState.ResumeTiming();
  }
}
BENCHMARK(BM_CrmFensterRibbon)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
  kivBench::UmgebungVorbereiten();
  QApplication app(argc, argv);
  ERPModuleRegistrieren();
  // The demo rows: the partner files and lists have something to show.
  auto server = std::make_unique<kivTest::TKivServer>(QStringList{}, 60000, QStringList{QStringLiteral("--beispieldaten")});
  if (server->Laeuft()) {
    server->ClientAnbinden();
    QString fehler;
    GCrmBenchBereit = ERPAnmelden(server->AdminLogin(), server->AdminPasswort(), fehler);
    if (!GCrmBenchBereit)
      fprintf(stderr, "sign-in: %s\n", qPrintable(fehler));
  } else {
    fprintf(stderr, "%s\n", qPrintable(server->Fehler()));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ERPCrmFensterSchliessenIntern();
  FinalizeUERPConnection();
  server->Stop();
  return 0;
}
