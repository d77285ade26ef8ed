// Opening and saving a record in the module frame, on the server of bench_workspace.cpp
// (100,000 customers, loopback, signed in as the administrator):
// - opening: OeffneDatensatz of a loaded row from the list: the lock requested on the server and
//   held, the mask events, the mask of the module's 134 columns built and filled. Peer: the same
//   server call straight through the lock unit (ERPSperren, ERPGesperrt). Target: under 150 ms.
// - saving: one changed field, SpeichernAktuell (mandatory fields, events, collect, the data
//   source's read-compare-write on row_version, row store and list updated). Peer: the same
//   Speichern straight through a TERPTabelle. Target: under 50 ms.
// Each iteration opens another row (the previous one is given back untimed), and every save is
// checked to have raised the cached row version by one.
#include "kivBenchWorkspace.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "connection/uERPSatzsperre.h"
#include "core/uERPModules.h"
#include "mask/uERPDetailFrame.h"
#include "workspace/uERPModulFrame.h"

#include <QApplication>
#include <QLineEdit>

#include <memory>

namespace kivBenchWorkspace {
namespace {

TERPModulDef KundenDef()
{
  TERPModulDef def;
  ERPModulSuchen(kModul, def);
  return def;
}

// The lock unit reads the session state of a full sign-in.
bool SitzungVorbereiten(benchmark::State &AState)
{
  if (!Bereit(AState))
    return false;
  if (!ERPAngemeldet) {
    ERPAngemeldet = true;
    ERPRechte = ERPLoginService()->GetRechte();
  }
  if (!ERPSperrenAktiv()) {
    AState.SkipWithError("locks not active");
    return false;
  }
  return true;
}

std::unique_ptr<TFrameERPModul> RahmenMitListe()
{
  auto f = std::make_unique<TFrameERPModul>();
  f->resize(1200, 800);
  f->Init(KundenDef());
  f->show();
  QCoreApplication::processEvents();
  return f;
}

void BM_Rahmen_Oeffnen(benchmark::State &AState)
{
  if (!SitzungVorbereiten(AState))
    return;
  auto f = RahmenMitListe();
  int i = 0;
  for (auto _ : AState) {
    const QString id = f->Ids().value(i++ % f->Ids().size());
    {
      TStoppuhr uhr("Datensatz öffnen (Rahmen)");
      f->OeffneDatensatz(id);
      QCoreApplication::processEvents();
    }
    AState.PauseTiming();
    if (!f->ImDetail() || f->SperrId() != id || !ERPGesperrt(kModul, id)) {
      AState.SkipWithError("record not opened with its lock");
      break;
    }
    f->ZeigeListe();
    QCoreApplication::processEvents();
    AState.ResumeTiming();
  }
}

void BM_Peer_Oeffnen(benchmark::State &AState)
{
  if (!SitzungVorbereiten(AState))
    return;
  auto q = ERPDatenquelle(kModul);
  q->SetzeSuche(QString(), {});
  const TERPDatensaetze seite = q->NaechsteSeite();
  int i = 0;
  for (auto _ : AState) {
    const TERPDatensatz &s = seite[i++ % seite.size()];
    TERPSperrInhaber inhaber;
    {
      TStoppuhr uhr("Datensatz öffnen (ERPSperren)");
      if (ERPSperren(kModul, s.Id, QStringLiteral("Kunden: ") + s.Zellen.value(0), false, inhaber) != 0 || !ERPGesperrt(kModul, s.Id)) {
        AState.SkipWithError("lock not held");
        break;
      }
    }
    AState.PauseTiming();
    ERPEntsperren(kModul, s.Id);
    AState.ResumeTiming();
  }
}

void BM_Rahmen_Speichern(benchmark::State &AState)
{
  if (!SitzungVorbereiten(AState))
    return;
  auto f = RahmenMitListe();
  const QString id = f->Ids().value(7);
  if (!f->OeffneDatensatz(id) || !f->ImDetail()) {
    AState.SkipWithError("record not opened");
    return;
  }
  auto *ort = qobject_cast<QLineEdit *>(f->Detail()->EditorControl(QStringLiteral("city")));
  if (!ort) {
    AState.SkipWithError("no city field");
    return;
  }
  int n = 0;
  for (auto _ : AState) {
    AState.PauseTiming();
    ort->setText(QStringLiteral("Bank %1").arg(++n));
    const int32_t vorher = f->RowVersions()[f->CurrentIndex()];
    AState.ResumeTiming();
    {
      TStoppuhr uhr("Datensatz speichern (Rahmen)");
      f->SpeichernAktuell();
    }
    if (f->Dirty() || f->RowVersions()[f->CurrentIndex()] != vorher + 1) {
      AState.SkipWithError("not saved");
      break;
    }
  }
  f->ZeigeListe();
}

void BM_Peer_Speichern(benchmark::State &AState)
{
  if (!SitzungVorbereiten(AState))
    return;
  auto q = ERPDatenquelle(kModul);
  q->SetzeSuche(QString(), {});
  TERPDatensatz s = q->NaechsteSeite().value(9);
  const int ort = [] {
    const TERPModulDef def = KundenDef();
    for (int i = 0; i < def.Columns.size(); ++i)
      if (def.Columns[i].Key == QLatin1String("city"))
        return i;
    return -1;
  }();
  int n = 0;
  for (auto _ : AState) {
    s.Zellen[ort] = QStringLiteral("Peer %1").arg(++n);
    {
      TStoppuhr uhr("Datensatz speichern (TERPTabelle)");
      if (!q->Speichern(s.Id, s.RowVersion, s.Zellen)) {
        AState.SkipWithError("not saved");
        break;
      }
    }
    ++s.RowVersion;
  }
}

BENCHMARK(BM_Rahmen_Oeffnen)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3);
BENCHMARK(BM_Peer_Oeffnen)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3);
BENCHMARK(BM_Rahmen_Speichern)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3);
BENCHMARK(BM_Peer_Speichern)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3);

const bool GSatzVergleicheAngemeldet = [] {
  Vergleiche().push_back({"Datensatz öffnen (Rahmen)", "Datensatz öffnen (ERPSperren)", 150});
  Vergleiche().push_back({"Datensatz speichern (Rahmen)", "Datensatz speichern (TERPTabelle)", 50});
  return true;
}();

} // namespace
} // namespace kivBenchWorkspace
