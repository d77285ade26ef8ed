// The list frame with many rows, offscreen, German settings.
// - AppendRows in server-search mode: one page of 50 appended to a list of 1,000 and of 100,000
//   rows (a fresh list per iteration, built outside the timing). Target: the page at 100,000 rows
//   costs at most twice the page at 1,000 rows (only the new rows are written).
// - Local search over 100,000 rows of 10 columns: one search text typed into the box, filtering and
//   refilling the grid. Target: under 100 ms. Both a rare word (about 1 % of the rows) and a word in
//   every row (the whole list is refilled) are measured.
// Run pinned to one core: taskset -c 2 ./kiv_bench_suchliste
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "controls/kivERP.Grid.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPZahlen.h"
#include "platform/rtl/SysUtils.h"

namespace {

QVector<TERPColumnDef> Spalten()
{
  QVector<TERPColumnDef> s;
  for (int c = 0; c < 10; ++c)
    s.append(ERPColumnDef(QStringLiteral("spalte%1").arg(c), QStringLiteral("Spalte %1").arg(c), 90, true, QString()));
  return s;
}

std::vector<QStringList> Zeilen(int AVon, int AAnzahl)
{
  std::vector<QStringList> zeilen;
  zeilen.reserve(static_cast<size_t>(AAnzahl));
  for (int i = AVon; i < AVon + AAnzahl; ++i) {
    QStringList z;
    z << QStringLiteral("K%1").arg(i, 6, 10, QLatin1Char('0'))
      << (i % 100 == 42 ? QStringLiteral("Müller Sondermaschinen %1").arg(i) : QStringLiteral("Kunde Nummer %1").arg(i))
      << QStringLiteral("Hauptstraße %1").arg(i % 300) << QStringLiteral("%1").arg(10000 + i % 89999)
      << QStringLiteral("Stadt %1").arg(i % 500) << QStringLiteral("%1.%2").arg(i % 1000).arg(i % 100)
      << QStringLiteral("2024-%1-%2").arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(1 + i % 28, 2, 10, QLatin1Char('0'))
      << QStringLiteral("ja") << QStringLiteral("Bemerkung %1").arg(i % 77) << QStringLiteral("DE");
    zeilen.push_back(z);
  }
  return zeilen;
}

std::unique_ptr<TFrameERPSearch> Liste(const std::vector<QStringList> &AZeilen, bool AServersuche)
{
  auto f = std::make_unique<TFrameERPSearch>();
  f->SetModulId(QStringLiteral("kunde"));
  f->SetColumns(Spalten());
  if (AServersuche)
    f->OnSucheGeaendert = [](QObject *) {};
  f->resize(1200, 800);
  f->show();
  f->SetRows(AZeilen);
  QCoreApplication::processEvents();
  return f;
}

void BM_SeiteAnhaengen(benchmark::State &AState)
{
  const int n = static_cast<int>(AState.range(0));
  const std::vector<QStringList> basis = Zeilen(0, n);
  const std::vector<QStringList> seite = Zeilen(n, 50);
  for (auto _ : AState) {
    AState.PauseTiming();
    auto f = Liste(basis, true);
    AState.ResumeTiming();
    f->AppendRows(seite);
    AState.PauseTiming();
    if (f->grid->ZeilenAnzahl() != n + 50 || f->grid->Zelle(0, n + 49) != seite.back().value(0)) {
      AState.SkipWithError("page not shown");
      break;
    }
    f.reset();
    AState.ResumeTiming();
  }
}
BENCHMARK(BM_SeiteAnhaengen)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->Iterations(15)->Repetitions(3);

void BM_LokaleSuche(benchmark::State &AState)
{
  const bool ueberall = AState.range(0) != 0;
  auto f = Liste(Zeilen(0, 100000), false);
  const QString treffer = ueberall ? QStringLiteral("STADT") : QStringLiteral("MÜLLER");
  const QString treffer2 = ueberall ? QStringLiteral("stadt ") : QStringLiteral("müller s");
  const int erwartet = ueberall ? 100000 : 1000;
  bool wechsel = false;
  for (auto _ : AState) {
    // Two texts with the same hits, so every iteration filters and refills anew.
    f->edSearch->setText(wechsel ? treffer : treffer2);
    wechsel = !wechsel;
    if (!ueberall && f->grid->ZeilenAnzahl() != erwartet) {
      AState.SkipWithError("wrong number of hits");
      break;
    }
  }
  AState.counters["Treffer"] = f->grid->ZeilenAnzahl();
}
BENCHMARK(BM_LokaleSuche)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

}  // namespace

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  SetFormatSettings(GermanFormatSettings());
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}
