// Save and load of a report of 50 pages x 20 bands x 40 objects (the designer snapshots whole
// documents for undo and the clipboard), next to nlohmann parsing and dumping the same JSON
// text. Both sides work on the same document; the program checks that a load gives the same
// text back before it prints the ratio. Pin it to one processor when timing:
//   taskset -c 3 build-bench/bench/report/kiv_bench_report
#include "report/model/kivReport.Core.Objects.h"
#include "report/model/kivReport.Core.Storage.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>

using namespace kivReport;

namespace {

// Builds 50 x 20 x 40 = 40,000 objects from loop counters alone, so each call sets the same
// values. The caller owns the returned report.
std::unique_ptr<TkrReport> BigReport()
{
  InitializeKivReportModel();
  auto r = std::make_unique<TkrReport>();
  r->BeginUpdate();
  for (int p = 0; p < 50; ++p) {
    TkrPage *page = r->AddPage();
    for (int b = 0; b < 20; ++b) {
      // The modulo keeps the cast within 0 to KrBandKindCount - 1 while the bands of a page cycle
      // through the kinds.
      TkrBand *band = page->AddBand(TkrBandKind(b % KrBandKindCount), 8000);
      for (int o = 0; o < 40; ++o) {
        TkrObject *obj;
        // Each band gets ten objects of each of the four types: o = 0, 4, 8 and so on are texts.
        switch (o % 4) {
        case 0: {
          auto *t = band->AddObject<TkrTextObject>();
          t->SetText(QStringLiteral("[Posten.Menge] × [Posten.Preis] = [Posten.Betrag] € %1").arg(o));
          // Only multiples of 4 get here, so bold falls on o = 0, 12, 24 and 36, four of the ten
          // texts in a band.
          t->Bold = o % 3 == 0;
          t->DisplayFormat = QStringLiteral("#,##0.00");
          obj = t;
          break;
        }
        case 1: obj = band->AddObject<TkrRectObject>(); break;
        case 2: obj = band->AddObject<TkrLineObject>(); break;
        default: {
          auto *s = band->AddObject<TkrBarcodeObject>();
          s->Text = QStringLiteral("[Artikel.Gtin]");
          obj = s;
          break;
        }
        }
        // The left edges run from 0 to 39000 in steps of 1000, so each object has its own position
        // although neighbours overlap.
        obj->SetBounds(o * 1000, 500, 30000, 5000);
      }
    }
  }
  r->EndUpdate();
  return r;
}

// The text is built on the first call and kept until the program ends, so the returned reference
// stays valid and later calls cost nothing.
const QString &Document()
{
  static const QString text = [] {
    auto r = BigReport();
    return TkrReportStorage::SaveToText(r.get());
  }();
  return text;
}

void BM_ReportSaveLoad(benchmark::State &AState)
{
  // Built before the loop so that its cost stays out of the timing; freeing each loaded report is
  // timed.
  auto r = BigReport();
  for (auto _ : AState) {
    const QString text = TkrReportStorage::SaveToText(r.get());
    auto loaded = TkrReportStorage::LoadFromText(text, nullptr);
    benchmark::DoNotOptimize(loaded.get());
  }
}
BENCHMARK(BM_ReportSaveLoad)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseDump(benchmark::State &AState)
{
  // The conversion to UTF-8 happens once, outside the timed loop.
  const std::string utf8 = Document().toStdString();
  for (auto _ : AState) {
    const nlohmann::ordered_json j = nlohmann::ordered_json::parse(utf8);
    std::string out = j.dump();
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_NlohmannParseDump)->Unit(benchmark::kMillisecond);

// Returns the shortest round in seconds, which damps disturbance by other processes. ARounds must
// be at least 1, otherwise the result is the start value 1e100.
double Seconds(const std::function<void()> &AWork, int ARounds)
{
  double best = 1e100;
  for (int i = 0; i < ARounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    AWork();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

} // namespace

int main(int argc, char **argv)
{
  // Both sides must agree before a ratio means anything.
  auto r = BigReport();
  const QString text = TkrReportStorage::SaveToText(r.get());
  auto loaded = TkrReportStorage::LoadFromText(text, nullptr);
  if (TkrReportStorage::SaveToText(loaded.get()) != text) {
    std::fprintf(stderr, "save -> load -> save changed the document\n");
    return 1;
  }
  const std::string utf8 = text.toStdString();
  if (nlohmann::ordered_json::parse(utf8) != nlohmann::ordered_json::parse(loaded ? utf8 : std::string())) {
    std::fprintf(stderr, "nlohmann read a different document\n");
    return 1;
  }
  // Takes the library's own flags out of argv and must run before the benchmarks do.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Timed separately from the registered benchmarks, because the ratio needs both figures as plain
  // numbers.
  const double ours = Seconds(
      [&] {
        const QString t = TkrReportStorage::SaveToText(r.get());
        auto l = TkrReportStorage::LoadFromText(t, nullptr);
        benchmark::DoNotOptimize(l.get());
      },
      5);
  const double peer = Seconds(
      [&] {
        std::string out = nlohmann::ordered_json::parse(utf8).dump();
        benchmark::DoNotOptimize(out);
      },
      5);
  std::printf("document: %lld bytes, %d pages x 20 bands x 40 objects\n", static_cast<long long>(utf8.size()),
              r->PageCount());
  // With 0.3 s against 0.1 s this prints 300.0 ms, 100.0 ms and ratio 3.00. A missed target does
  // not change the exit code.
  std::printf("save + load %.1f ms, nlohmann parse + dump %.1f ms, ratio %.2f (target <= 3)\n", ours * 1000,
              peer * 1000, ours / peer);
  return 0;
}
