// Filling a grid of child rows in the detail mask (GridFuellen): 5,000 child rows of 13 columns,
// two of them id columns shown by the display texts of their related records, two with number
// presets, the rest text and flags; the rows come from the frame's child-row cache (the server
// fetch is not part of the fill) and the display texts from an in-memory lookup hook. Each
// iteration replaces columns and rows of a shown grid and handles the posted layout and paint
// events. Peer: a QStandardItemModel with exactly the texts the grid shows, set on a shown
// QTableView; the peer frees its previous model outside the timing, the grid frees its previous
// rows inside it. Both sides are checked to show the same 5,000 x 13 texts before the ratio is
// printed. Targets: under 100 ms per fill, at most 2x the peer.
// Release build (-DCMAKE_BUILD_TYPE=Release -DKIV_BENCH=ON), offscreen, pinned to one core:
//   taskset -c 3 ./kiv_bench_gridfuellen --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMap>
#include <QStandardItemModel>
#include <QTableView>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "controls/kivERP.Basis.h"
#include "controls/kivERP.Grid.h"
#include "controls/uERPDetailLayout.h"
#include "core/uERPModules.h"
#include "core/uERPZahlen.h"
#include "mask/uERPDetailFrame.h"
#include "common/kivBenchZeiten.h"

namespace {

constexpr int kZeilen = 5000;
const QString kModul = QStringLiteral("bench_kinder");

void Pruefen(bool AOk, const char *AText)
{
  if (!AOk) {
    std::fprintf(stderr, "%s\n", AText);
    std::abort();
  }
}

// The child rows and the lookup rows of the two related modules.
struct TDaten {
  TKivERPGridDaten Kinder;
  TKivERPLookupZeilen Zahlungsarten, Zahlungsbedingungen;
};

const TDaten &Daten()
{
  static const TDaten d = [] {
    TDaten r;
    r.Kinder.Spalten = QStringList{QStringLiteral("position"),       QStringLiteral("article_number"),
                                   QStringLiteral("description"),    QStringLiteral("qty"),
                                   QStringLiteral("price"),          QStringLiteral("currency"),
                                   QStringLiteral("payment_method_id"), QStringLiteral("payment_term_id"),
                                   QStringLiteral("is_active"),      QStringLiteral("remark"),
                                   QStringLiteral("valid_from"),     QStringLiteral("unit"),
                                   QStringLiteral("parent_id")};
    for (const QString &s : r.Kinder.Spalten)
      r.Kinder.Captions << QStringLiteral("Spalte ") + s;
    for (int i = 0; i < 40; ++i) {
      r.Zahlungsarten << TKivERPLookupZeile{QStringLiteral("za-%1").arg(i), QStringLiteral("Zahlungsart %1 äöü").arg(i),
                                            QString(), QString()};
      r.Zahlungsbedingungen << TKivERPLookupZeile{QStringLiteral("zb-%1").arg(i),
                                                  QStringLiteral("%1 Tage netto").arg(10 + i), QString(), QString()};
    }
    for (int i = 0; i < kZeilen; ++i) {
      TKivERPGridZeile z;
      z.Id = QStringLiteral("id-%1").arg(i);
      z.RowVersion = 1 + i % 7;
      z.Zellen = QStringList{QString::number(i + 1),
                             QStringLiteral("A-%1").arg(100000 + i),
                             QStringLiteral("Artikel %1 mit längerer Bezeichnung").arg(i),
                             QStringLiteral("%1.5").arg(i % 100),
                             QStringLiteral("%1.25").arg(1000 + i),
                             QStringLiteral("EUR"),
                             QStringLiteral("za-%1").arg(i % 40),
                             QStringLiteral("ZB-%1").arg(i % 40),
                             i % 3 == 0 ? QStringLiteral("ja") : QStringLiteral("nein"),
                             QStringLiteral("Bemerkung %1").arg(i),
                             QStringLiteral("2026-01-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')),
                             QStringLiteral("Stk"),
                             QStringLiteral("P1")};
      r.Kinder.Zeilen << z;
    }
    return r;
  }();
  return d;
}

void HooksSetzen()
{
  ERPGridDatenLader = [](const QString &, const QString &, const QString &) { return Daten().Kinder; };
  ERPLookupLader = [](const QString &AModul, const QString &, const QString &) {
    return AModul == QLatin1String("zahlungsarten") ? Daten().Zahlungsarten : Daten().Zahlungsbedingungen;
  };
  SetFeldVorgabe(kModul, QStringLiteral("qty"), QStringLiteral("float"), 3, QString());
  SetFeldVorgabe(kModul, QStringLiteral("price"), QStringLiteral("currency"), 2, QString());
}

TERPFieldLayout GridObjekt()
{
  TERPFieldLayout f;
  f.Key = QStringLiteral("kinder");
  f.ControlType = QStringLiteral("grid");
  f.Feld = QStringLiteral("kinder");
  f.GridModul = kModul;
  f.GridParentFeld = QStringLiteral("parent_id");
  f.X = 10;
  f.Y = 10;
  f.W = 1100;
  f.H = 600;
  f.Dezimalstellen = -1;
  return f;
}

// The texts the grid shows after one fill, row by row: the peer shows the same.
std::vector<QStringList> &GridTexte()
{
  static std::vector<QStringList> t;
  return t;
}

void BM_GridFuellen(benchmark::State &AState)
{
  HooksSetzen();
  TFrameERPDetail frame;
  frame.resize(1200, 800);
  frame.SetModul(QStringLiteral("artikel"));
  frame.SetActiveRecordId(QStringLiteral("P1"));
  frame.SetLayout({GridObjekt()});
  frame.show();
  frame.ShowRecord({}, {});
  frame.GridAuftraegeAbarbeiten();
  QCoreApplication::sendPostedEvents();
  TKivERPGrid *grid = frame.Inhalt()->findChild<TKivERPGrid *>();
  Pruefen(grid != nullptr, "no grid");
  for (auto _ : AState) {
    frame.GridFuellen(grid, kModul, QString(), QStringLiteral("parent_id"));
    QCoreApplication::sendPostedEvents();
  }
  Pruefen(grid->ZeilenAnzahl() == kZeilen && grid->SpaltenAnzahl() == 13, "the grid does not show 5,000 x 13");
  Pruefen(grid->Zelle(6, 1) == QStringLiteral("Zahlungsart 1 äöü") && grid->Zelle(7, 1) == QLatin1String("11 Tage netto"),
          "the id column shows no display text");
  Pruefen(grid->Zelle(4, 0) == QLatin1String("1.000,25"), "the price is not formatted");
  GridTexte().clear();
  for (int z = 0; z < grid->ZeilenAnzahl(); ++z) {
    QStringList zeile;
    for (int s = 0; s < grid->SpaltenAnzahl(); ++s)
      zeile << grid->Zelle(s, z);
    GridTexte().push_back(zeile);
  }
  AState.counters["Zellen"] = double(grid->ZeilenAnzahl() * grid->SpaltenAnzahl());
}
BENCHMARK(BM_GridFuellen)->Unit(benchmark::kMillisecond);

void BM_PeerStandardItemModel(benchmark::State &AState)
{
  const std::vector<QStringList> &texte = GridTexte();
  Pruefen(texte.size() == size_t(kZeilen), "run BM_GridFuellen first: the peer shows its texts");
  const QStringList &captions = Daten().Kinder.Captions;
  QTableView view;
  view.resize(1110, 600);
  view.show();
  std::unique_ptr<QStandardItemModel> modell;
  for (auto _ : AState) {
    auto neu = std::make_unique<QStandardItemModel>(int(texte.size()), int(captions.size()));
    neu->setHorizontalHeaderLabels(captions);
    for (int z = 0; z < int(texte.size()); ++z)
      for (int s = 0; s < texte[size_t(z)].size(); ++s)
        neu->setItem(z, s, new QStandardItem(texte[size_t(z)][s]));
    view.setModel(neu.get());
    QCoreApplication::sendPostedEvents();
    AState.PauseTiming();
    modell = std::move(neu);
    AState.ResumeTiming();
  }
  bool gleich = modell->rowCount() == kZeilen && modell->columnCount() == 13;
  for (int z = 0; gleich && z < kZeilen; ++z)
    for (int s = 0; gleich && s < 13; ++s)
      gleich = modell->item(z, s)->text() == texte[size_t(z)][s];
  Pruefen(gleich, "the peer does not show the grid's texts");
}
BENCHMARK(BM_PeerStandardItemModel)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ERPModuleRegistrieren();
  benchmark::Initialize(&argc, argv);
  TZeitReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double fuellen = reporter.Zeiten.value(QStringLiteral("BM_GridFuellen"));
  const double peer = reporter.Zeiten.value(QStringLiteral("BM_PeerStandardItemModel"));
  if (fuellen > 0)
    std::printf("GridFuellen 5,000 x 13: %.2f ms (target under 100 ms)\n", fuellen);
  if (fuellen > 0 && peer > 0)
    std::printf("GridFuellen / QStandardItemModel in a QTableView: %.2f (target at most 2)\n", fuellen / peer);
  benchmark::Shutdown();
  return 0;
}
