// The module frame's list against a kivERPServer started here on 127.0.0.1 with 100,000
// customers and 100,000 documents written straight into its database (the shared bench helper),
// signed in as the administrator:
// - Init to the first page shown: a new frame, Init, shown, events processed, the page of 50 rows
//   in the list frame. Peer: the same data calls straight through the data source (a new
//   TERPTabelle, SetzeSuche, NaechsteSeite, Anzahl). Target: under 100 ms.
// - 20 more pages as the list frame asks for them (WeitereLaden), against 20 NaechsteSeite.
// main prints the mean per call of frame and peer and their ratio. Run pinned to one core:
//   taskset -c 3 build-bench/bench/workspace/kiv_bench_workspace
#include "kivBenchWorkspace.h"

#include "common/kivBenchServer.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPModules.h"
#include "workspace/uERPModulFrame.h"

#include <QApplication>

#include <cstdio>
#include <memory>

namespace kivBenchWorkspace {

namespace {
bool GBereit = false;
QString GServerDatei;
} // namespace

QString ServerDatei() { return GServerDatei; }

bool Bereit(benchmark::State &AState)
{
  if (!GBereit)
    AState.SkipWithError("server not started or not signed in (see stderr)");
  return GBereit;
}

std::map<std::string, TMessung> &Messungen()
{
  static std::map<std::string, TMessung> m;
  return m;
}

std::vector<TVergleich> &Vergleiche()
{
  static std::vector<TVergleich> v;
  return v;
}

namespace {

TERPModulDef Kunden()
{
  TERPModulDef def;
  ERPModulSuchen(kModul, def);
  return def;
}

void BM_Rahmen_InitErsteSeite(benchmark::State &AState)
{
  if (!Bereit(AState))
    return;
  const TERPModulDef def = Kunden();
  for (auto _ : AState) {
    auto f = std::make_unique<TFrameERPModul>();
    f->resize(1200, 800);
    {
      TStoppuhr uhr("Init bis erste Seite (Rahmen)");
      f->Init(def);
      f->show();
      QCoreApplication::processEvents();
    }
    AState.PauseTiming();
    if (f->Suche()->RowCount() != 50 || !f->VomServer()) {
      AState.SkipWithError("first page not shown");
      break;
    }
    f.reset();
    QCoreApplication::processEvents();
    AState.ResumeTiming();
  }
}

void BM_Peer_ErsteSeite(benchmark::State &AState)
{
  if (!Bereit(AState))
    return;
  const TERPModulDef def = Kunden();
  QStringList sichtbar;
  for (const TERPColumnDef &c : def.Columns)
    if (c.Visible)
      sichtbar << c.Key;
  for (auto _ : AState) {
    TStoppuhr uhr("Init bis erste Seite (TERPTabelle)");
    auto q = ERPDatenquelle(kModul);
    q->SetzeSuche(QString(), sichtbar);
    const TERPDatensaetze s = q->NaechsteSeite();
    const int32_t n = q->Anzahl();
    if (s.size() != 50 || n != kZeilen) {
      AState.SkipWithError("first page not read");
      break;
    }
  }
}

void BM_Rahmen_ZwanzigSeiten(benchmark::State &AState)
{
  if (!Bereit(AState))
    return;
  const TERPModulDef def = Kunden();
  for (auto _ : AState) {
    AState.PauseTiming();
    auto f = std::make_unique<TFrameERPModul>();
    f->resize(1200, 800);
    f->Init(def);
    f->show();
    QCoreApplication::processEvents();
    AState.ResumeTiming();
    {
      TStoppuhr uhr("20 Seiten (Rahmen)");
      for (int i = 0; i < 20; ++i)
        f->WeitereLaden();
      QCoreApplication::processEvents();
    }
    AState.PauseTiming();
    if (f->Suche()->RowCount() != 21 * 50 || f->Ids().size() != 21 * 50) {
      AState.SkipWithError("pages missing");
      break;
    }
    f.reset();
    QCoreApplication::processEvents();
    AState.ResumeTiming();
  }
}

void BM_Peer_ZwanzigSeiten(benchmark::State &AState)
{
  if (!Bereit(AState))
    return;
  for (auto _ : AState) {
    AState.PauseTiming();
    auto q = ERPDatenquelle(kModul);
    q->SetzeSuche(QString(), {});
    q->NaechsteSeite();
    AState.ResumeTiming();
    int zeilen = 0;
    {
      TStoppuhr uhr("20 Seiten (TERPTabelle)");
      for (int i = 0; i < 20; ++i)
        zeilen += q->NaechsteSeite().size();
    }
    if (zeilen != 20 * 50) {
      AState.SkipWithError("pages missing");
      break;
    }
  }
}

BENCHMARK(BM_Rahmen_InitErsteSeite)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3);
BENCHMARK(BM_Peer_ErsteSeite)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3);
BENCHMARK(BM_Rahmen_ZwanzigSeiten)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);
BENCHMARK(BM_Peer_ZwanzigSeiten)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

const bool GVergleicheAngemeldet = [] {
  Vergleiche().push_back({"Init bis erste Seite (Rahmen)", "Init bis erste Seite (TERPTabelle)", 100});
  Vergleiche().push_back({"20 Seiten (Rahmen)", "20 Seiten (TERPTabelle)", 0});
  return true;
}();

} // namespace
} // namespace kivBenchWorkspace

int main(int argc, char **argv)
{
  using namespace kivBenchWorkspace;
  kivBench::UmgebungVorbereiten();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  {
    kivBench::TBenchServer server;
    GServerDatei = server.DatenbankPfad();
    GBereit = server.Schreiben("kunden", kZeilen, kivBench::KundeSchreiben) &&
              server.Schreiben("belege", kBelegZeilen, BelegSchreiben) && server.Anmelden(true);
    if (GBereit) {
      // The server builds the index of the sort column on first use; not part of a page.
      auto q = ERPDatenquelle(kModul);
      GBereit = server.Pruefen(q->NaechsteSeite().size() == 50 && q->Anzahl() == kZeilen, "first page of the customers");
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printf("\n%-40s %12s %12s %8s %10s\n", "step", "frame ms", "peer ms", "ratio", "target ms");
    for (const TVergleich &v : Vergleiche()) {
      const double r = Messungen()[v.Rahmen].Mittel(), p = Messungen()[v.Peer].Mittel();
      char ziel[32] = "-";
      if (v.ZielMs > 0)
        snprintf(ziel, sizeof ziel, "< %.0f", v.ZielMs);
      printf("%-40s %12.2f %12.2f %8.2f %10s\n", v.Rahmen.c_str(), r, p, p > 0 ? r / p : 0.0, ziel);
    }
  }
  return GBereit ? 0 : 1;
}
