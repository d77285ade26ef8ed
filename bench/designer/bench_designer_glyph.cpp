// The glyph picker on the store's 3,074 names. BM_GlyphOeffnen: building the dialog in single
// mode, filling the first 600 tiles and showing it with its first paint (target under 300 ms).
// BM_GlyphTaste: one keystroke in the search box, tiles refilled and painted (target under 50 ms).
// Run offscreen; pin with taskset -c N.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "designer/uGlyphAuswahl.h"
#include "ribbon/kivRibbon.Glyphs.h"

namespace {

void BM_GlyphOeffnen(benchmark::State &AState)
{
  for (auto _ : AState) {
    auto d = std::make_unique<TfrmGlyphAuswahl>(QStringList());
    d->Fuellen();
    d->VorschauZeigen();
    d->show();
    d->Kacheln()->viewport()->repaint();
    QApplication::processEvents();
    benchmark::DoNotOptimize(d->KachelNamen().size());
    AState.PauseTiming();
    d.reset();
    QApplication::processEvents();
    AState.ResumeTiming();
  }
}

void BM_GlyphTaste(benchmark::State &AState)
{
  TfrmGlyphAuswahl d{QStringList()};
  d.Fuellen();
  d.show();
  QApplication::processEvents();
  // Typing "calendar" letter by letter and deleting it again: each step is one keystroke.
  const QString wort = QStringLiteral("calendar");
  QStringList schritte;
  for (int i = 1; i <= wort.size(); ++i)
    schritte << wort.left(i);
  for (int i = wort.size() - 1; i >= 0; --i)
    schritte << wort.left(i);
  int n = 0;
  for (auto _ : AState) {
    d.Filter()->setText(schritte.at(n++ % schritte.size()));
    d.Kacheln()->viewport()->repaint();
    QApplication::processEvents();
  }
}

class TBenchGlyphReporter : public benchmark::ConsoleReporter {
public:
  std::map<std::string, double> Zeiten;
  void ReportRuns(const std::vector<Run> &ARuns) override
  {
    for (const Run &r : ARuns)
      if (r.aggregate_name == "median" || r.aggregate_name.empty())
        Zeiten[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(ARuns);
  }
};

}  // namespace

BENCHMARK(BM_GlyphOeffnen)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_GlyphTaste)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  std::printf("glyph names in the store: %lld\n", static_cast<long long>(kivRibbon::AvailableGlyphNames().size()));
  // The first opening in a process groups the names and renders every glyph in view afresh.
  {
    QElapsedTimer uhr;
    uhr.start();
    auto d = std::make_unique<TfrmGlyphAuswahl>(QStringList());
    d->Fuellen();
    d->VorschauZeigen();
    d->show();
    d->Kacheln()->viewport()->repaint();
    QApplication::processEvents();
    std::printf("first opening in the process (cold caches): %.1f ms (target < 300 ms)\n", uhr.nsecsElapsed() / 1e6);
  }
  TBenchGlyphReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.Zeiten["BM_GlyphOeffnen"] > 0)
    std::printf("opening the glyph picker: %.1f ms (target < 300 ms)\n", reporter.Zeiten["BM_GlyphOeffnen"]);
  if (reporter.Zeiten["BM_GlyphTaste"] > 0)
    std::printf("one search keystroke: %.2f ms (target < 50 ms)\n", reporter.Zeiten["BM_GlyphTaste"]);
  benchmark::Shutdown();
  return 0;
}
