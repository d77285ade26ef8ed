// The document list grouped on the server by customer and month, on the server of
// bench_workspace.cpp (100,000 documents of 250 customers over six months):
// - root groups: ListeNeuLaden of a frame grouped by "address_number|document_date@monat" down to
//   the 250 customer nodes in the tree (the data service's grouping call, the answer parsed, the
//   nodes made, the tree shown). Peer: the same GROUP BY with the same sums straight on the
//   server's SQLite file, through the index the server made on first use. Target: under 100 ms.
// - a group's first page: opening one month of an open customer through the grid, down to its
//   first 50 rows in the list (the group's own data source made, one page read, rows stored and
//   shown). Peer: the same page's SELECT (both group filters, the list's order) on the server's
//   file. Target: under 30 ms.
// Each iteration reloads the list untimed first; another customer is opened each time.
#include "kivBenchWorkspace.h"

#include "kivServer.Datenbank.h"

#include "controls/kivERP.Grid.h"
#include "controls/kivERP.GruppenBaum.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPModules.h"
#include "workspace/uERPModulFrame.h"

#include <QApplication>

#include <memory>

namespace kivBenchWorkspace {
namespace {

const QString kBelege = QStringLiteral("belege");

std::unique_ptr<TFrameERPModul> GruppierterRahmen()
{
  TERPModulDef def;
  ERPModulSuchen(kBelege, def);
  auto f = std::make_unique<TFrameERPModul>();
  f->resize(1200, 800);
  f->Init(def);
  f->show();
  f->Suche()->SetzeGruppierung({QStringLiteral("address_number"), QStringLiteral("document_date@monat")});
  f->Suche()->OnGruppierungGeaendert(f->Suche());
  QCoreApplication::processEvents();
  return f;
}

bool WurzelVollstaendig(TFrameERPModul &AFrame)
{
  const TKivERPGruppenKnoten *w = AFrame.Suche()->Baum()->Wurzel();
  return w->Fehler.isEmpty() && static_cast<int>(w->Kinder().size()) == kBelegKunden;
}

void BM_Rahmen_GruppenWurzel(benchmark::State &AState)
{
  if (!Bereit(AState))
    return;
  auto f = GruppierterRahmen();
  if (!f->ServerGruppiert() || !WurzelVollstaendig(*f)) {
    AState.SkipWithError("not grouped on the server");
    return;
  }
  for (auto _ : AState) {
    {
      TStoppuhr uhr("Gruppen der Wurzel (Rahmen)");
      f->ListeNeuLaden();
    }
    if (!WurzelVollstaendig(*f)) {
      AState.SkipWithError("root groups missing");
      break;
    }
  }
}

// The statement the server runs for the root: the customers with count and the sums of the
// list's number columns in the order of the column's index; all groups came, so the totals are
// added up from them and cost no statement of their own.
void BM_Peer_GruppenWurzel(benchmark::State &AState)
{
  if (!Bereit(AState))
    return;
  auto f = GruppierterRahmen();
  QString summen;
  for (const QString &s : f->Suche()->SummenSpalten())
    summen += QStringLiteral(", sum(CAST(\"%1\" AS REAL))").arg(s);
  f.reset();
  kivServer::TDatenbank db(ServerDatei());
  const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
  const QString gruppen = QStringLiteral("SELECT \"address_number\" AS g, count(*)%1 FROM \"belege\" WHERE tenant_id = ?"
                                         " AND is_deleted = 0 GROUP BY \"address_number\" ORDER BY \"address_number\" ASC LIMIT ?")
                              .arg(summen);
  for (auto _ : AState) {
    int n = 0;
    {
      TStoppuhr uhr("Gruppen der Wurzel (SQLite)");
      auto g = db.Abfrage(gruppen, {mandant, 2002});
      while (g->Next())
        ++n;
    }
    if (n != kBelegKunden) {
      AState.SkipWithError("wrong number of groups");
      break;
    }
  }
}

void BM_Rahmen_ErsteSeiteEinerGruppe(benchmark::State &AState)
{
  if (!Bereit(AState))
    return;
  auto f = GruppierterRahmen();
  TFrameERPSearch *s = f->Suche();
  int kunde = 0;
  for (auto _ : AState) {
    AState.PauseTiming();
    f->ListeNeuLaden();
    TKivERPGruppenKnoten *k = WurzelVollstaendig(*f) ? s->Baum()->Wurzel()->Kinder()[static_cast<size_t>(kunde++ % kBelegKunden)].get() : nullptr;
    if (k)
      s->grid->ERPGruppeAusloesen(s->Baum()->ZeileVonKnoten(k));
    TKivERPGruppenKnoten *monat = k && !k->Kinder().empty() ? k->Kinder().front().get() : nullptr;
    if (!monat) {
      AState.SkipWithError("no month group");
      break;
    }
    const int zeile = s->Baum()->ZeileVonKnoten(monat);
    AState.ResumeTiming();
    {
      TStoppuhr uhr("Erste Seite einer Gruppe (Rahmen)");
      s->grid->ERPGruppeAusloesen(zeile);
    }
    if (monat->Zeilen().size() != 50 || f->Ids().size() != 50) {
      AState.SkipWithError("first page of the group not loaded");
      break;
    }
  }
}

// The page the server reads for a month of a customer: both group filters, the list's order
// (the catalogue's first column in its direction, then the id), one page.
void BM_Peer_ErsteSeiteEinerGruppe(benchmark::State &AState)
{
  if (!Bereit(AState))
    return;
  TERPModulDef def;
  ERPModulSuchen(kBelege, def);
  const QString richtung = def.Sortierung.compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0 ? QStringLiteral("DESC")
                                                                                                   : QStringLiteral("ASC");
  kivServer::TDatenbank db(ServerDatei());
  const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
  const QString sql = QStringLiteral("SELECT * FROM \"belege\" WHERE tenant_id = ? AND is_deleted = 0 AND \"address_number\" = ?"
                                     " AND (\"document_date\" >= ? AND \"document_date\" < ?) ORDER BY \"%1\" %2, \"id\" %2 LIMIT ?")
                          .arg(def.Columns.first().Key, richtung);
  int kunde = 0;
  for (auto _ : AState) {
    const QString k = QStringLiteral("K%1").arg(kunde++ % kBelegKunden, 6, 10, QLatin1Char('0'));
    int n = 0;
    {
      TStoppuhr uhr("Erste Seite einer Gruppe (SQLite)");
      auto q = db.Abfrage(sql, {mandant, k, QStringLiteral("2025-01-01"), QStringLiteral("2025-02-01"), 50});
      while (q->Next())
        ++n;
    }
    if (n != 50) {
      AState.SkipWithError("page not read");
      break;
    }
  }
}

BENCHMARK(BM_Rahmen_GruppenWurzel)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);
BENCHMARK(BM_Peer_GruppenWurzel)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);
BENCHMARK(BM_Rahmen_ErsteSeiteEinerGruppe)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3);
BENCHMARK(BM_Peer_ErsteSeiteEinerGruppe)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3);

const bool GGruppenVergleicheAngemeldet = [] {
  Vergleiche().push_back({"Gruppen der Wurzel (Rahmen)", "Gruppen der Wurzel (SQLite)", 100});
  Vergleiche().push_back({"Erste Seite einer Gruppe (Rahmen)", "Erste Seite einer Gruppe (SQLite)", 30});
  return true;
}();

} // namespace
} // namespace kivBenchWorkspace
