// The dashboard and the search page on the server of bench_workspace.cpp (100,000 customers and
// 100,000 documents), with 60 tiles of which 20 are SQL tiles over "belege":
// - Laden to the first paint: the Kacheln call, 60 tile controls built and placed, the frame
//   painted once (values still "..."). Target: under 100 ms. Then the value loader: each step of
//   the message loop must make exactly one server call (counted); the longest step is printed.
// - Wert of a count(*) over the 100,000 documents, through the service with its sandbox (a
//   read-only connection, the tenant view, the authorizer) against the sqlite3 library running
//   the same count on the server's file, restricted by hand to the tenant. Both must give the
//   same number. Target ratio: at most 3.
// - The search page showing 200 hits in 9 modules (Anzeigen, tiles built and arranged) against
//   the bare Volltext call it starts with. Target: under 50 ms.
// - The fill-in of 200 and of 800 hit tiles (fake hit lists over the real data sources, one
//   record fetch per tile): the time per tile must stay about the same (linear).
#include "kivBenchWorkspace.h"

#include "kivServer.Datenbank.h"

#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "core/uERPModules.h"
#include "mask/kivERP.Kachel.h"
#include "workspace/uERPDashboardFrame.h"
#include "workspace/uERPKacheln.h"
#include "workspace/uERPSucheFrame.h"

#include <QApplication>
#include <QElapsedTimer>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <memory>

namespace kivBenchWorkspace {
namespace {

const QString kDashSuchwort = QStringLiteral("Benchtreffer");

// Counts the calls of the real dashboard service.
class TDashZaehler : public IERPDashboardService {
public:
  explicit TDashZaehler(std::shared_ptr<IERPDashboardService> AEcht) : FEcht(std::move(AEcht)) {}
  QString Kacheln() override { return FEcht->Kacheln(); }
  QString Speichern(const QString &A) override { return FEcht->Speichern(A); }
  QString Loeschen(const QString &A) override { return FEcht->Loeschen(A); }
  QString Positionen(const QString &A) override { return FEcht->Positionen(A); }
  QString Wert(const QString &A) override
  {
    ++Werte;
    return FEcht->Wert(A);
  }
  QString Testen(const QString &A) override { return FEcht->Testen(A); }
  int Werte = 0;

private:
  std::shared_ptr<IERPDashboardService> FEcht;
};

// The modules of the search: "kunden", "belege" and seven more, each given rows with the word.
QStringList DashSuchModule()
{
  QStringList r{QStringLiteral("kunden"), QStringLiteral("belege")};
  for (const kivServer::TModulSchema &m : kivServer::ModulSchemas()) {
    TERPModulDef d;
    if (r.size() >= 9 || m.Id == QLatin1String("mandant") || r.contains(m.Id) || m.EigeneSpalten.isEmpty() || !ERPModulSuchen(m.Id, d))
      continue;
    r << m.Id;
  }
  return r;
}

bool GDashBereit = false;
QString GDashZaehlId;

bool DashBereit(benchmark::State &AState)
{
  if (!Bereit(AState))
    return false;
  static bool versucht = false;
  if (!versucht) {
    versucht = true;
    try {
      kivServer::TDatenbank db(ServerDatei());
      const QString mandant = *db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1"));
      const QString admin = *db.Wert(QStringLiteral("SELECT id FROM kiv_users LIMIT 1"));
      kivServer::InTransaktion(db, [&] {
        for (int i = 0; i < 60; ++i) {
          const bool sql = i % 3 == 0;
          const QString id = kivServer::NeueId();
          if (i == 0)
            GDashZaehlId = id;
          const QString abfrage = i == 0   ? QStringLiteral("SELECT count(*) FROM belege")
                                  : i % 2 ? QStringLiteral("SELECT document_number, gross FROM belege WHERE address_number = 'K%1'"
                                                           " ORDER BY document_number LIMIT 8")
                                                .arg(i, 6, 10, QLatin1Char('0'))
                                          : QStringLiteral("SELECT sum(CAST(gross AS REAL)) FROM belege WHERE address_number = 'K%1'")
                                                .arg(i, 6, 10, QLatin1Char('0'));
          db.Exec(QStringLiteral("INSERT INTO kiv_dashboard_kacheln (id, tenant_id, owner_user_id, titel, typ, \"sql\", format, farbe,"
                                 " zone, \"col\", \"row\", gross, refresh, sort, nur_ich) VALUES (?, ?, ?, ?, ?, ?, 'zahl', '#2F6FB3',"
                                 " ?, ?, ?, 0, 300, 0, 0)"),
                  {id, mandant, admin, QStringLiteral("Kachel %1").arg(i), sql ? (i % 2 ? QStringLiteral("liste") : QStringLiteral("sql")) : QStringLiteral("modul"),
                   sql ? abfrage : QString(), i < 10 ? QStringLiteral("tickets") : i < 20 ? QStringLiteral("links") : QStringLiteral("rechts"),
                   i < 20 ? i % 2 : i % 7, i < 20 ? (i % 10) / 2 : (i - 20) / 7});
        }
        // 25 hits each of customers and documents (the server's cap per module), 6 x 21 and 24 of
        // the other seven: 200 hits in 9 modules.
        int weitere = 0;
        for (const QString &m : DashSuchModule()) {
          if (m == QLatin1String("kunden") || m == QLatin1String("belege"))
            continue;
          const QString spalte = kivServer::ModulSchema(m)->EigeneSpalten.first();
          const int anzahl = ++weitere == 7 ? 24 : 21;
          for (int i = 0; i < anzahl; ++i)
            db.Exec(QStringLiteral("INSERT INTO %1 (id, tenant_id, %2) VALUES (?, ?, ?)").arg(kivServer::Quote(m), kivServer::Quote(spalte)),
                    {kivServer::NeueId(), mandant, kDashSuchwort + QString::number(i)});
        }
        db.Exec(QStringLiteral("UPDATE kunden SET name = ? || substr(name, 7) WHERE rowid % 1000 = 1"), {kDashSuchwort});
        db.Exec(QStringLiteral("UPDATE belege SET name = ? || substr(name, 7) WHERE rowid % 1000 = 1"), {kDashSuchwort});
      });
      GDashBereit = true;
    } catch (const std::exception &E) {
      fprintf(stderr, "dashboard set-up: %s\n", E.what());
    }
  }
  if (!GDashBereit)
    AState.SkipWithError("dashboard set-up failed");
  return GDashBereit;
}

void BM_Dashboard_Laden(benchmark::State &AState)
{
  if (!DashBereit(AState))
    return;
  auto zaehler = std::make_shared<TDashZaehler>(ERPDashboardService());
  ERPDashboardDienstHook = [zaehler] { return std::static_pointer_cast<IERPDashboardService>(zaehler); };
  double laengster = 0;
  for (auto _ : AState) {
    auto f = std::make_unique<TFrameERPDashboard>();
    f->resize(1600, 1000);
    f->show();
    QCoreApplication::processEvents();
    {
      TStoppuhr uhr("Dashboard Laden bis erstes Bild");
      f->Laden();
      f->repaint();
    }
    AState.PauseTiming();
    if (f->Kacheln().size() != 60) {
      AState.SkipWithError("not 60 tiles");
      break;
    }
    // The loader: one server call per step of the message loop.
    zaehler->Werte = 0;
    int schritte = 0;
    while (!f->LaderFertig()) {
      const int vorher = zaehler->Werte;
      QElapsedTimer t;
      t.start();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      laengster = std::max(laengster, double(t.nsecsElapsed()) / 1e6);
      if (zaehler->Werte - vorher > 1) {
        AState.SkipWithError("a loader step made more than one server call");
        break;
      }
      ++schritte;
      if (schritte > 1000)
        break;
    }
    if (zaehler->Werte != 20)
      AState.SkipWithError("not 20 values loaded");
    f.reset();
    QCoreApplication::processEvents();
    AState.ResumeTiming();
  }
  fprintf(stderr, "dashboard: longest loader step %.2f ms (one Wert call each)\n", laengster);
  ERPDashboardDienstHook = nullptr;
}

void BM_Dashboard_WertZaehlen(benchmark::State &AState)
{
  if (!DashBereit(AState))
    return;
  auto dienst = ERPDashboardService();
  for (auto _ : AState) {
    TStoppuhr uhr("Wert count(*) 100.000 (Dienst)");
    const auto a = nlohmann::json::parse(dienst->Wert(GDashZaehlId).toStdString());
    if (a.value("wert", std::string()) != std::to_string(kBelegZeilen)) {
      AState.SkipWithError("wrong count");
      break;
    }
  }
}

void BM_Peer_WertZaehlen(benchmark::State &AState)
{
  if (!DashBereit(AState))
    return;
  kivServer::TDatenbank db(ServerDatei());
  const QByteArray mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1"))->toUtf8();
  const QByteArray datei = ServerDatei().toUtf8();
  for (auto _ : AState) {
    TStoppuhr uhr("Wert count(*) 100.000 (sqlite3)");
    sqlite3 *h = nullptr;
    sqlite3_open_v2(datei.constData(), &h, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(h, "SELECT count(*) FROM belege WHERE tenant_id = ? AND is_deleted = 0", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, mandant.constData(), -1, SQLITE_TRANSIENT);
    const bool ok = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int(s, 0) == kBelegZeilen;
    sqlite3_finalize(s);
    sqlite3_close(h);
    if (!ok) {
      AState.SkipWithError("wrong count");
      break;
    }
  }
}

void BM_Suche_Anzeigen(benchmark::State &AState)
{
  if (!DashBereit(AState))
    return;
  for (auto _ : AState) {
    auto s = std::make_unique<TFrameERPSuche>();
    s->resize(1400, 900);
    s->show();
    QCoreApplication::processEvents();
    {
      TStoppuhr uhr("Suche 200 Treffer (Seite)");
      s->Anzeigen(kDashSuchwort);
    }
    AState.PauseTiming();
    int treffer = 0;
    for (TKivERPKachel *k : s->Kacheln())
      treffer += k ? 1 : 0;
    if (s->Gruppen().size() != 9 || treffer != 24 + 24 + 6 * 21 + 24) {
      fprintf(stderr, "search: %d groups, %d hits (%s)\n", int(s->Gruppen().size()), treffer, qPrintable(s->Kopf()));
      AState.SkipWithError("not 200 hits in 9 modules");
      break;
    }
    s.reset();
    QCoreApplication::processEvents();
    AState.ResumeTiming();
  }
}

void BM_Peer_Volltext(benchmark::State &AState)
{
  if (!DashBereit(AState))
    return;
  for (auto _ : AState) {
    TStoppuhr uhr("Suche 200 Treffer (Volltext)");
    const QString a = ERPSucheService()->Volltext(kDashSuchwort, QString(), 200);
    if (a.size() < 100) {
      AState.SkipWithError("no answer");
      break;
    }
  }
}

// A hit list of AAnzahl hits, 20 per module, over the real data sources of those modules.
class TDashFakeSuche : public IERPSucheService {
public:
  QString Text;
  QString Volltext(const QString &, const QString &, int32_t) override { return Text; }
  QString Status() override { return {}; }
};

void DashNachladen(benchmark::State &AState, int AAnzahl, const char *AName)
{
  if (!DashBereit(AState))
    return;
  kivServer::TDatenbank db(ServerDatei());
  QStringList ids;
  auto q = db.Abfrage(QStringLiteral("SELECT id FROM kunden LIMIT ?"), {AAnzahl});
  while (q->Next())
    ids << q->Text(0);
  q.reset();
  QStringList module;
  for (int i = 0; i < ERPModulAnzahl() && module.size() < AAnzahl / 20; ++i) {
    TERPModulDef d;
    ERPModulAn(i, d);
    if (d.Id != QLatin1String("kunden"))
      module << d.Id;
  }
  module[0] = QStringLiteral("kunden");
  nlohmann::json treffer = nlohmann::json::array();
  for (int i = 0; i < AAnzahl; ++i)
    treffer.push_back({{"modul", module[i / 20].toStdString()}, {"id", ids[i].toStdString()}, {"titel", "T"}});
  auto fake = std::make_shared<TDashFakeSuche>();
  fake->Text = QString::fromStdString(nlohmann::json{{"treffer", treffer}}.dump());
  ERPSucheDienstHook = [fake] { return std::static_pointer_cast<IERPSucheService>(fake); };
  for (auto _ : AState) {
    AState.PauseTiming();
    auto s = std::make_unique<TFrameERPSuche>();
    s->resize(1400, 900);
    s->show();
    s->Anzeigen(QStringLiteral("x"));
    if (s->Wartend() != AAnzahl) {
      AState.SkipWithError("not all hits waiting");
      break;
    }
    AState.ResumeTiming();
    {
      TStoppuhr uhr(AName);
      while (s->Wartend() > 0)
        s->NachladenTimer();
    }
    AState.PauseTiming();
    s.reset();
    QCoreApplication::processEvents();
    AState.ResumeTiming();
  }
  ERPSucheDienstHook = nullptr;
}

void BM_Suche_Nachladen200(benchmark::State &AState) { DashNachladen(AState, 200, "Nachladen 200 Kacheln"); }
void BM_Suche_Nachladen800(benchmark::State &AState) { DashNachladen(AState, 800, "Nachladen 800 Kacheln"); }

BENCHMARK(BM_Dashboard_Laden)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(2);
BENCHMARK(BM_Dashboard_WertZaehlen)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(2);
BENCHMARK(BM_Peer_WertZaehlen)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(2);
BENCHMARK(BM_Suche_Anzeigen)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(2);
BENCHMARK(BM_Peer_Volltext)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(2);
BENCHMARK(BM_Suche_Nachladen200)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(1);
BENCHMARK(BM_Suche_Nachladen800)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(1);

const bool GDashVergleiche = [] {
  Vergleiche().push_back({"Dashboard Laden bis erstes Bild", "", 100});
  Vergleiche().push_back({"Wert count(*) 100.000 (Dienst)", "Wert count(*) 100.000 (sqlite3)", 0});
  Vergleiche().push_back({"Suche 200 Treffer (Seite)", "Suche 200 Treffer (Volltext)", 50});
  Vergleiche().push_back({"Nachladen 800 Kacheln", "Nachladen 200 Kacheln", 0});
  return true;
}();

} // namespace
} // namespace kivBenchWorkspace
