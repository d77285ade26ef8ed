// The preview page view with a 300-page report, offscreen: the time from SetPages to the first
// painted page (rasterising excluded), then scrolling at zoom 1 and 2 in 40-pixel steps with the
// visible pages cached (target 16 ms per frame), and the cache's peak memory against the bitmaps
// of the visible pages plus one. Prints one line per measure; run by hand, never part of ctest.
#include "report/model/kivReport.Rendering.DisplayList.h"
#include "report/preview/kivReport.Preview.View.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace kivReport;

namespace {

std::unique_ptr<TkrRenderedReport> BpPages(int ACount) {
  auto pages = std::make_unique<TkrRenderedReport>(QStringLiteral("Bench"));
  for (int p = 1; p <= ACount; ++p) {
    TkrRenderedPage *page = pages->AddPage(210000, 297000);
    for (int line = 0; line < 40; ++line) {
      TkrDrawItem text;
      text.Kind = TkrDrawKind::kdkText;
      text.Text = QStringLiteral("Seite %1, Zeile %2: Consulting 4 x 120,00 = 480,00").arg(p).arg(line + 1);
      text.FontFamily = QStringLiteral("Roboto");
      text.FontSize = 10;
      text.Left = 20000;
      text.Top = 20000 + line * 6000;
      text.Width = 170000;
      text.Height = 5000;
      text.TextColor = 0xFF000000;
      page->Add(text);
    }
  }
  return pages;
}

// One frame: the visible part painted as the screen would get it (the offscreen platform
// exposes no window, so the paint goes to a pixmap of the viewport's size).
void BpFrame(TkrPreviewView &AView) { (void)AView.grab(AView.VisibleRect()); }

qint64 BpCacheBytes(const TkrPreviewView &AView) {
  qint64 bytes = 0;
  for (const QImage &i : AView.Cache())
    bytes += i.sizeInBytes();
  return bytes;
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QScrollArea area;
  area.setFrameShape(QFrame::NoFrame);
  auto *view = new TkrPreviewView;
  area.setWidget(view);
  area.resize(1000, 800);
  area.show();

  double renderMs = 0;
  int renders = 0;
  QElapsedTimer renderTimer;
  view->PageRenderer = [&](const TkrRenderedPage &APage, double AScale) {
    renderTimer.start();
    QImage image = KrRenderPageBitmap(APage, AScale * 25400);
    renderMs += double(renderTimer.nsecsElapsed()) / 1e6;
    ++renders;
    return image;
  };

  auto pages = BpPages(300);
  QElapsedTimer first;
  first.start();
  view->SetPages(pages.release(), true);
  BpFrame(*view);
  const double firstMs = double(first.nsecsElapsed()) / 1e6 - renderMs;
  std::printf("first page after SetPages: %.1f ms without %.1f ms of rasterising (%d pages), target 300 ms\n", firstMs,
              renderMs, renders);

  for (double zoom : {1.0, 2.0}) {
    view->SetZoom(zoom);
    view->GoToPage(100);
    BpFrame(*view);
    QScrollBar *bar = area.verticalScrollBar();
    const int start = bar->value();
    const int pageHeight = int(view->PageRect(1).top() - view->PageRect(0).top());
    // Warm: every page of the stretch rasterised once.
    for (int y = start; y <= start + 3 * pageHeight; y += 40) {
      bar->setValue(y);
      BpFrame(*view);
    }
    // Pages leave the cache when they leave the view, so a frame that brings a page back
    // rasterises it: those frames are counted apart.
    std::vector<double> frames;
    int uncached = 0;
    qint64 peak = 0;
    int visibleMax = 0;
    for (int round = 0; round < 3; ++round)
      for (int y = start; y <= start + 3 * pageHeight; y += 40) {
        const int before = renders;
        QElapsedTimer t;
        t.start();
        bar->setValue(y);
        BpFrame(*view);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (renders == before)
          frames.push_back(ms);
        else
          ++uncached;
        peak = std::max(peak, BpCacheBytes(*view));
        visibleMax = std::max(visibleMax, int(view->Cache().size()));
      }
    std::sort(frames.begin(), frames.end());
    const QImage one = view->Cache().isEmpty() ? QImage() : view->Cache().begin().value();
    const qint64 budget = qint64(visibleMax + 1) * one.sizeInBytes();
    std::printf("zoom %.0f: %zu cached frames, median %.2f ms, max %.2f ms (target 16 ms); %d frames rasterised a page; "
                "cache peak %.1f MB for at most %d visible pages, budget %.1f MB\n",
                zoom, frames.size(), frames[frames.size() / 2], frames.back(), uncached,
                double(peak) / 1048576.0, visibleMax, double(budget) / 1048576.0);
  }
  return 0;
}
