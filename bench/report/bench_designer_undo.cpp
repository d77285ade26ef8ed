// kiv_bench_report_designer_undo: one undo step (the whole report as stored text, compared with
// the last one) on a report of 200 text objects, the memory the snapshot stacks hold after 100
// steps, and the designer frame from construction to its first painted picture with the seeded
// invoice. Prints milliseconds and bytes; run it by hand.
#include "dock/docking/kivDockManager.Manager.h"
#include "report/designer/kivReport.Designer.MainFrame.h"
#include "report/model/kivReport.Core.Objects.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace kivReport;

namespace {

// Times undo recording on a synthetic report and, when a report path is given, the start of a
// whole designer frame. The report builder hands its result to the frame, which owns it from then
// on; the loop then changes one object between timed steps. Both measurements share one temporary
// profile folder, which outlives either frame.
double BenchUndoMs(std::chrono::steady_clock::time_point AStart)
{
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - AStart).count();
}

std::unique_ptr<TkrReport> BenchUndoReport()
{
  auto report = std::make_unique<TkrReport>();
  TkrPage *page = report->AddPage();
  for (int b = 0; b < 4; ++b) {
    TkrBand *band = page->AddBand(TkrBandKind::bkMasterData, 40000);
    for (int o = 0; o < 50; ++o) {
      auto *text = band->AddObject<TkrTextObject>();
      text->SetText(QStringLiteral("[Posten.Feld%1] Text %2").arg(o).arg(b));
      // Five columns by ten rows stay inside the band: o = 49 gives left 144000 and top 34200, so
      // the bottom edge is 37800 of 40000.
      text->SetBounds((o % 5) * 36000, (o / 5) * 3800, 35000, 3600);
    }
  }
  return report;
}

} // namespace

int main(int argc, char **argv)
{
  // Qt picks its platform plugin in the application constructor, so this must come first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  InitializeKivReportModel();
  QTemporaryDir profiles;

  {
    TkrDesignerFrame frame;
    frame.DockManager()->SetProfileDirectory(profiles.path());
    frame.InitializeDesigner();
    frame.AdoptReport(BenchUndoReport());
    TkrObject *moved = frame.Report()->GetPage(0)->GetBand(0)->GetObject(0);
    std::vector<double> times;
    for (int i = 1; i <= 100; ++i) {
      // The move stays outside the timer and gives a new position each round, 10, 20 and so on, so
      // no step compares equal to the one before.
      moved->SetLeft(i * 10);
      const auto start = std::chrono::steady_clock::now();
      frame.RecordUndoStep();
      times.push_back(BenchUndoMs(start));
    }
    std::sort(times.begin(), times.end());
    // With 100 sorted times, index 50 is the upper of the two middle values.
    std::printf("RecordUndoStep, 200 objects: median %.2f ms, worst %.2f ms (target <= 10)\n", times[times.size() / 2],
                times.back());
    // Dividing by the count plus one keeps the divisor above zero even with no undo step held.
    std::printf("100 undo steps: %d snapshots, %.1f KiB held (%.1f KiB per snapshot)\n", frame.UndoCount(),
                double(frame.UndoMemoryBytes()) / 1024.0, double(frame.UndoMemoryBytes()) / 1024.0 / (frame.UndoCount() + 1));
  }

  if (argc > 1) {
    // Started before the frame exists, so construction, loading and painting all count.
    const auto start = std::chrono::steady_clock::now();
    TkrDesignerFrame frame;
    frame.DockManager()->SetProfileDirectory(profiles.path());
    frame.resize(1280, 820);
    frame.InitializeDesigner();
    frame.LoadFromFile(QString::fromLocal8Bit(argv[1]));
    frame.show();
    // grab() paints the widget synchronously, so no event loop has to run before the time is read.
    const QImage picture = frame.grab().toImage();
    std::printf("designer frame to first paint with %s: %.1f ms (target <= 800), %dx%d\n", argv[1], BenchUndoMs(start),
                picture.width(), picture.height());
  } else {
    std::printf("first paint: pass the seeded invoice report (.krp) as argument\n");
  }
  return 0;
}
