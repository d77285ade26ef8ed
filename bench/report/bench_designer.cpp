// kiv_bench_report_designer: the design surface's repaint while a group of objects is dragged in
// a report of 2,000 objects (warm bitmap cache, zoom 1), and Rebuild of 50 pages x 20 bands x 50
// objects against four times as many pages. Prints milliseconds; run it by hand.
#include "report/designer/kivReport.Designer.Surface.h"
#include "report/model/kivReport.Core.Objects.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace kivReport;

namespace {

std::unique_ptr<TkrReport> BenchDesignerReport(int APages, int ABands, int AObjects)
{
  auto report = std::make_unique<TkrReport>();
  report->BeginUpdate();
  for (int p = 0; p < APages; ++p) {
    TkrPage *page = report->AddPage();
    for (int b = 0; b < ABands; ++b) {
      TkrBand *band = page->AddBand(TkrBandKind::bkMasterData, 12000);
      for (int o = 0; o < AObjects; ++o) {
        auto *text = band->AddObject<TkrTextObject>();
        text->Text = QStringLiteral("[Zeilen.Feld%1]").arg(o);
        text->SetBounds((o % 10) * 18000, (o / 10) * 2000, 17000, 1900);
      }
    }
  }
  report->ResetUpdateCount();
  return report;
}

double BenchDesignerMs(std::chrono::steady_clock::time_point AStart)
{
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - AStart).count();
}

} // namespace

int main(int argc, char **argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  InitializeKivReportModel();

  // Drag: 2,000 objects (4 pages x 10 bands x 50), a group of 20 moved between repaints.
  {
    auto report = BenchDesignerReport(4, 10, 50);
    TkrDesignSurface surface;
    surface.SetReport(report.get());
    QImage screen(1000, 1200, QImage::Format_ARGB32_Premultiplied);
    auto paint = [&] {
      QPainter p(&screen);
      surface.PaintTo(p);
    };
    paint();
    std::vector<TkrObject *> group;
    TkrBand *band = report->GetPage(0)->GetBand(1);
    for (int o = 0; o < 20; ++o)
      group.push_back(band->GetObject(o));
    surface.SelectObjects(group, nullptr);
    const int renders = surface.CacheRenderCount();
    const int frames = 60;
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) {
      for (TkrObject *o : group)
        o->SetBounds(o->Left() + ((f % 2) ? -100 : 100), o->Top(), o->Width(), o->Height());
      paint();
    }
    std::printf("drag repaint, 2000 objects, zoom 1: %.2f ms per repaint (target <= 16), new bitmaps during drag: %d\n",
                BenchDesignerMs(start) / frames, surface.CacheRenderCount() - renders);
  }

  // Rebuild at n and 4n pages.
  double times[2] = {0, 0};
  const int pages[2] = {50, 200};
  for (int i = 0; i < 2; ++i) {
    auto report = BenchDesignerReport(pages[i], 20, 50);
    TkrDesignSurface surface;
    surface.SetReport(report.get());
    const int runs = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < runs; ++r)
      surface.Rebuild();
    times[i] = BenchDesignerMs(start) / runs;
    std::printf("Rebuild, %d pages x 20 bands x 50 objects: %.2f ms%s\n", pages[i], times[i],
                i == 0 ? " (target <= 20)" : "");
  }
  std::printf("Rebuild ratio 4n/n: %.2f (about 4 expected)\n", times[1] / times[0]);
  return 0;
}
