// Loading a document of 2,000 positions into the line items control: Laden from an in-memory
// record hook (1,000 heads with one sub-position each, a subtotal every 50 lines), which runs
// the numbering, the position sort, the column rebuild, GridFuellen and SummenBerechnen,
// offscreen. Target: under 100 ms per load. Run pinned to one core:
// taskset -c 2 ./kiv_bench_positionen
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "controls/kivERP.Grid.h"
#include "controls/kivERP.Positionen.h"
#include "../../tests/controls/test_positionen_fixture.h"

namespace {

void Fuellen(TPositionenTabelle &ATabelle, int AAnzahl)
{
  // Stored in reverse, so the position sort has work to do.
  for (int i = AAnzahl; i >= 1; --i) {
    const bool unter = i % 2 == 0;
    const bool zwischen = i % 50 == 0;
    const double netto = (i % 97) * 1.25;
    ATabelle.Hinzu({{"pos_number", QString::number(i)},
                    {"pos_level", unter && !zwischen ? QStringLiteral("1") : QStringLiteral("0")},
                    {"pos_type", zwischen ? QStringLiteral("zwischensumme") : (unter ? QStringLiteral("unter") : QStringLiteral("artikel"))},
                    {"article_number", QStringLiteral("A-%1").arg(i % 300)},
                    {"description", QStringLiteral("Position %1 mit etwas Beschreibungstext").arg(i)},
                    {"addition", i % 7 == 0 ? QStringLiteral("<p>Zusatz <b>fett</b></p><p>zweite Zeile</p>") : QString()},
                    {"quantity", QString::number(1 + i % 5)},
                    {"unit", QStringLiteral("Stk")},
                    {"unit_price", QString::number(netto / (1 + i % 5), 'g', 15)},
                    {"discount", i % 3 == 0 ? QStringLiteral("5") : QStringLiteral("0")},
                    {"tax_code", i % 4 == 0 ? QStringLiteral("U7") : QStringLiteral("U19")},
                    {"net_total", QString::number(netto, 'g', 15)}});
  }
}

void BM_PositionenLaden(benchmark::State &AState)
{
  TPositionenTabelle tabelle;
  Fuellen(tabelle, 2000);
  tabelle.Installieren();
  TKivERPPositionen c;
  c.SetSteuersaetze({{"U19", "19 %", 19}, {"U7", "7 %", 7}});
  c.Binden(QStringLiteral("positionen"), QStringLiteral("document_id"), QStringLiteral("B1"));
  if (c.Daten().Zeilen.size() != 2000 || c.Labels().at(1) != QLatin1String("1.1")) {
    std::fprintf(stderr, "unexpected load: %d rows\n", int(c.Daten().Zeilen.size()));
    std::abort();
  }
  for (auto _ : AState) {
    c.Laden();
    benchmark::DoNotOptimize(c.FussZeilen().size());
  }
  AState.counters["rows"] = double(c.Grid()->model()->rowCount());
}
BENCHMARK(BM_PositionenLaden)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
