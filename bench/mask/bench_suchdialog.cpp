// The lookup search over 100,000 rows, offscreen, German locale.
// - BM_SuchdialogFiltern: one keystroke in the search dialog (the edit's change runs Filtern:
//   two-group scan, cap at 2,000, grid refill, info line), over a typed sequence of texts.
//   Targets: under 20 ms a keystroke, and no slower than the same keystrokes through a
//   QSortFilterProxyModel with a case-insensitive contains filter (BM_ProxyContainsFilter).
// - BM_BindungVorschlaege: the suggestions of a bound lookup field for the same texts (12 rows).
// Run pinned to one core: taskset -c 3 build-bench/bench/mask/kiv_bench_suchdialog
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLocale>
#include <QSortFilterProxyModel>
#include <QStringListModel>

#include <memory>

#include "controls/kivERP.Edit.h"
#include "controls/kivERP.Grid.h"
#include "controls/kivERP.Suchfeld.h"
#include "mask/uERPSuchDialog.h"
#include "mask/uERPSuchfeldBindung.h"

namespace {

constexpr int kZeilen = 100000;

TKivERPLookupZeilen Zeilen()
{
  static const QStringList woerter{QStringLiteral("Schraube"), QStringLiteral("Mutter"),  QStringLiteral("Dübel"),
                                   QStringLiteral("Flansch"),  QStringLiteral("Größe"),   QStringLiteral("Scheibe"),
                                   QStringLiteral("Winkel"),   QStringLiteral("Öse"),     QStringLiteral("Bolzen"),
                                   QStringLiteral("Straße"),   QStringLiteral("Kabel"),   QStringLiteral("Stecker")};
  TKivERPLookupZeilen r;
  r.reserve(kZeilen);
  for (int i = 0; i < kZeilen; ++i) {
    const QString wert = QStringLiteral("A%1").arg(i, 6, 10, QLatin1Char('0'));
    const QString anzeige = woerter[i % woerter.size()] + QLatin1Char(' ') + woerter[(i / 12) % woerter.size()].toLower() +
                            QStringLiteral(" M%1 x %2").arg(i % 24).arg(10 + i % 190);
    r << TKivERPLookupZeile{QString::number(i), wert + QStringLiteral("  ") + anzeige, wert, QString()};
  }
  return r;
}

// A user typing a search word and correcting it: many hits at first, then few.
const QStringList &Tasten()
{
  static const QStringList t{QStringLiteral("s"),      QStringLiteral("sc"),      QStringLiteral("sch"),
                             QStringLiteral("schr"),   QStringLiteral("schra"),   QStringLiteral("schrau"),
                             QStringLiteral("schraub"), QStringLiteral("schraube d"), QStringLiteral("schraube dü"),
                             QStringLiteral("schraube dübel m1"), QStringLiteral("schraube dübel m12 x 1"),
                             QStringLiteral("a0123")};
  return t;
}

void BM_SuchdialogFiltern(benchmark::State &AState)
{
  const TKivERPLookupZeilen zeilen = Zeilen();
  TERPSuchDialog d(QStringLiteral("Artikel"), QString(), zeilen, nullptr, nullptr);
  d.show();
  QCoreApplication::processEvents();
  int i = 0;
  int64_t treffer = 0;
  for (auto _ : AState) {
    d.Edit()->setText(Tasten()[i++ % Tasten().size()]); // the change signal runs Filtern
    treffer += d.TrefferGesamt();
  }
  AState.counters["Treffer/Taste"] = benchmark::Counter(double(treffer) / double(AState.iterations()));
}
BENCHMARK(BM_SuchdialogFiltern)->Unit(benchmark::kMillisecond)->Iterations(120)->Repetitions(3);

void BM_ProxyContainsFilter(benchmark::State &AState)
{
  const TKivERPLookupZeilen zeilen = Zeilen();
  QStringList texte;
  texte.reserve(zeilen.size());
  for (const TKivERPLookupZeile &z : zeilen)
    texte << z.Anzeige;
  QStringListModel modell(texte);
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&modell);
  proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
  int i = 0;
  int64_t treffer = 0;
  for (auto _ : AState) {
    proxy.setFilterFixedString(Tasten()[i++ % Tasten().size()]);
    treffer += proxy.rowCount();
  }
  AState.counters["Treffer/Taste"] = benchmark::Counter(double(treffer) / double(AState.iterations()));
}
BENCHMARK(BM_ProxyContainsFilter)->Unit(benchmark::kMillisecond)->Iterations(120)->Repetitions(3);

void BM_BindungVorschlaege(benchmark::State &AState)
{
  const TKivERPLookupZeilen zeilen = Zeilen();
  ERPLookupLader = [&zeilen](const QString &, const QString &, const QString &) { return zeilen; };
  TKivERPSuchfeld feld;
  TERPSuchfeldBindung *b = TERPSuchfeldBindung::Anbinden(&feld, QStringLiteral("artikel"), {}, {}, {});
  b->Zeilen(); // the load and the folding are not part of a keystroke
  int i = 0;
  for (auto _ : AState) {
    TKivERPLookupZeilen r;
    bool mehr = false;
    feld.OnVorschlaege(&feld, Tasten()[i++ % Tasten().size()], 12, r, mehr);
    benchmark::DoNotOptimize(r);
  }
  ERPLookupLader = nullptr;
}
BENCHMARK(BM_BindungVorschlaege)->Unit(benchmark::kMillisecond)->Iterations(120)->Repetitions(3);

} // namespace

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}
