// The list grid's two hot paths against a peer each.
//
// Scrolling: 100,000 rows x 12 columns, 1,000 page-down steps, each viewport painted into a
// QImage; the grid flat and grouped (two levels, all open) against a plain QTableView with a
// trivial model and the default delegate on the same texts. Target: at most 1.5x the peer.
//
// Grouping: 100,000 rows grouped by one level (1,000 keys) and by two (1,000 x 10), LokalAufbauen
// with every group open and the visible rows built, against SQLite in memory running
// GROUP BY ... ORDER BY on the same rows. Target: at most 1x the peer and under 150 ms.
//
// Run pinned to one core, offscreen: taskset -c 2 ./kiv_bench_controls
#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QTableView>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "controls/kivERP.Grid.h"
#include "controls/kivERP.GruppenBaum.h"

namespace {

constexpr int kZeilen = 100000;
constexpr int kSpalten = 12;
constexpr int kSchritte = 1000;
constexpr int kBreite = 1600, kHoehe = 900;

void Pruefen(bool AOk, const char *AText)
{
  if (!AOk) {
    std::fprintf(stderr, "benchmark check failed: %s\n", AText);
    std::abort();
  }
}

// Cell texts as a list would show them: numbers, names, dates, amounts.
std::vector<QStringList> Texte(int AAnzahl)
{
  std::vector<QStringList> zeilen;
  zeilen.reserve(static_cast<size_t>(AAnzahl));
  for (int i = 0; i < AAnzahl; ++i) {
    QStringList z;
    z.reserve(kSpalten);
    z << QString::number(100000 + i) << QStringLiteral("Kunde %1 GmbH").arg(i % 997)
      << QStringLiteral("%1.%2.2026").arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(1 + i % 12, 2, 10, QLatin1Char('0'))
      << QStringLiteral("%1,%2").arg(i % 10000).arg(i % 100, 2, 10, QLatin1Char('0'))
      << QStringLiteral("Musterstra\u00DFe %1").arg(i % 300) << QStringLiteral("Stadt %1").arg(i % 50)
      << QString::number(i % 7) << QStringLiteral("offen") << QStringLiteral("Bearbeiter %1").arg(i % 13)
      << QStringLiteral("DE%1").arg(123456789 + i % 1000) << QStringLiteral("Notiz zu Vorgang %1").arg(i)
      << QStringLiteral("EUR");
    zeilen.push_back(std::move(z));
  }
  return zeilen;
}

class TrivialModel : public QAbstractTableModel {
public:
  explicit TrivialModel(const std::vector<QStringList> *AZeilen) : FZeilen(AZeilen) {}
  int rowCount(const QModelIndex &AParent) const override
  {
    return AParent.isValid() ? 0 : static_cast<int>(FZeilen->size());
  }
  int columnCount(const QModelIndex &AParent) const override { return AParent.isValid() ? 0 : kSpalten; }
  QVariant data(const QModelIndex &AIndex, int ARole) const override
  {
    if (ARole != Qt::DisplayRole)
      return {};
    return (*FZeilen)[static_cast<size_t>(AIndex.row())][AIndex.column()];
  }

private:
  const std::vector<QStringList> *FZeilen;
};

// 1,000 page-down steps, each followed by painting the whole view into an image.
void Blaettern(benchmark::State &AState, QTableView &AView)
{
  AView.resize(kBreite, kHoehe);
  AView.show();
  QApplication::processEvents();
  QImage bild(AView.size(), QImage::Format_ARGB32_Premultiplied);
  QScrollBar *bar = AView.verticalScrollBar();
  Pruefen(bar->maximum() > 0, "the view scrolls");
  for (auto _ : AState) {
    bar->setValue(0);
    for (int i = 0; i < kSchritte; ++i) {
      bar->setValue(bar->value() + bar->pageStep());
      QApplication::processEvents();
      AView.render(&bild);
    }
  }
  Pruefen(bar->value() > 0, "the view moved");
  AState.counters["ms/Schritt"] = benchmark::Counter(double(kSchritte), benchmark::Counter::kIsIterationInvariantRate |
                                                                           benchmark::Counter::kInvert);
}

void BM_PeerQTableView(benchmark::State &AState)
{
  const std::vector<QStringList> zeilen = Texte(kZeilen);
  TrivialModel modell(&zeilen);
  QTableView view;
  view.setModel(&modell);
  view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view.verticalHeader()->setDefaultSectionSize(22);
  Blaettern(AState, view);
}
BENCHMARK(BM_PeerQTableView)->Unit(benchmark::kMillisecond)->Iterations(3);

void GridFuellen(TKivERPGrid &AGrid)
{
  for (int s = 0; s < kSpalten; ++s)
    AGrid.SpalteHinzufuegen(QStringLiteral("Spalte %1").arg(s));
  AGrid.SetERPSortSpalte(2);
}

void BM_GridFlach(benchmark::State &AState)
{
  TKivERPGrid grid;
  GridFuellen(grid);
  grid.SetZeilen(Texte(kZeilen));
  Blaettern(AState, grid);
}
BENCHMARK(BM_GridFlach)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GridGruppiert(benchmark::State &AState)
{
  // Two levels (100 x 10 keys), all open: group rows fall among the data rows on every page.
  const std::vector<QStringList> daten = Texte(kZeilen);
  std::vector<int32_t> indizes(kZeilen);
  for (int i = 0; i < kZeilen; ++i)
    indizes[static_cast<size_t>(i)] = i;
  TKivERPGruppenBaum baum;
  baum.Leeren(2);
  baum.LokalAufbauen(
      indizes,
      [](int32_t i, int32_t AEbene) { return QString::number(AEbene == 0 ? i % 100 : (i / 100) % 10); },
      [](int32_t, const QString &A, const QString &B) { return QString::compare(A, B); });
  for (TKivERPGruppenKnoten *k : baum.AlleKnoten()) {
    k->Text = k->Wert;
    k->Titel = QStringLiteral("Gruppe");
    k->Anzahl = static_cast<int32_t>(k->AlleDatenIndizes().size());
  }
  baum.AlleOeffnen(true);
  baum.Aufbauen();
  Pruefen(baum.Anzahl() == kZeilen + 100 + 1000, "every group and row visible");
  // The owner's texts by visible row: data rows carry their record, group rows stay empty.
  std::vector<QStringList> zeilen(static_cast<size_t>(baum.Anzahl()));
  for (int32_t r = 0; r < baum.Anzahl(); ++r) {
    const TKivERPGruppenZeile z = baum.Zeile(r);
    if (z.Art == TKivERPGruppenZeilenArt::gzDaten)
      zeilen[static_cast<size_t>(r)] = daten[static_cast<size_t>(z.DatenIndex)];
  }
  TKivERPGrid grid;
  GridFuellen(grid);
  grid.SetERPGruppen(&baum);
  grid.SetZeilen(std::move(zeilen));
  Blaettern(AState, grid);
}
BENCHMARK(BM_GridGruppiert)->Unit(benchmark::kMillisecond)->Iterations(3);

// Grouping keys (levels count from 0): the first has 1,000 distinct values, the second ten per first key.
struct Schluessel {
  std::vector<QString> Ebene1, Ebene2;
};

const Schluessel &GruppenSchluessel()
{
  static const Schluessel s = [] {
    Schluessel r;
    for (int i = 0; i < kZeilen; ++i) {
      r.Ebene1.push_back(QStringLiteral("Kunde %1").arg((i * 7919) % 1000, 4, 10, QLatin1Char('0')));
      r.Ebene2.push_back(QStringLiteral("Status %1").arg((i / 1000) % 10));
    }
    return r;
  }();
  return s;
}

void BM_Gruppieren(benchmark::State &AState)
{
  const int ebenen = static_cast<int>(AState.range(0));
  const Schluessel &s = GruppenSchluessel();
  std::vector<int32_t> indizes(kZeilen);
  for (int i = 0; i < kZeilen; ++i)
    indizes[static_cast<size_t>(i)] = i;
  const TKivERPGruppenWertFunc wert = [&s](int32_t i, int32_t AEbene) {
    return AEbene == 0 ? s.Ebene1[static_cast<size_t>(i)] : s.Ebene2[static_cast<size_t>(i)];
  };
  const TKivERPGruppenVergleich vergleich = [](int32_t, const QString &A, const QString &B) {
    return QString::compare(A, B);
  };
  TKivERPGruppenBaum baum;
  for (auto _ : AState) {
    baum.Leeren(ebenen);
    baum.LokalAufbauen(indizes, wert, vergleich);
    baum.AlleOeffnen(true);
    baum.Aufbauen();
    benchmark::DoNotOptimize(baum.Anzahl());
  }
  Pruefen(baum.Wurzel()->Kinder().size() == 1000, "1,000 top-level groups");
  Pruefen(baum.Anzahl() == kZeilen + 1000 + (ebenen == 2 ? 10000 : 0), "every row visible once");
}
BENCHMARK(BM_Gruppieren)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void Sql(sqlite3 *ADb, const char *ASql)
{
  char *fehler = nullptr;
  if (sqlite3_exec(ADb, ASql, nullptr, nullptr, &fehler) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", fehler ? fehler : "?");
    std::abort();
  }
}

void BM_PeerSqliteGroupBy(benchmark::State &AState)
{
  const int ebenen = static_cast<int>(AState.range(0));
  const Schluessel &s = GruppenSchluessel();
  sqlite3 *db = nullptr;
  Pruefen(sqlite3_open(":memory:", &db) == SQLITE_OK, "sqlite opens");
  Sql(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, k1 TEXT, k2 TEXT)");
  Sql(db, "BEGIN");
  sqlite3_stmt *ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?)", -1, &ins, nullptr);
  for (int i = 0; i < kZeilen; ++i) {
    const QByteArray a = s.Ebene1[static_cast<size_t>(i)].toUtf8(), b = s.Ebene2[static_cast<size_t>(i)].toUtf8();
    sqlite3_bind_int(ins, 1, i);
    sqlite3_bind_text(ins, 2, a.constData(), a.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 3, b.constData(), b.size(), SQLITE_TRANSIENT);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  Sql(db, "COMMIT");
  const char *abfrage = ebenen == 1 ? "SELECT k1, count(*) FROM t GROUP BY k1 ORDER BY k1"
                                    : "SELECT k1, k2, count(*) FROM t GROUP BY k1, k2 ORDER BY k1, k2";
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(db, abfrage, -1, &st, nullptr);
  int gruppen = 0;
  for (auto _ : AState) {
    gruppen = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
      ++gruppen;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  Pruefen(gruppen == (ebenen == 1 ? 1000 : 10000), "the peer finds every group");
}
BENCHMARK(BM_PeerSqliteGroupBy)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
