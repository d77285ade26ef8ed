// The display-scale hull of a shell window (frameless, ribbon status bar, a 1,000-row grid with
// eight columns filling the content, 1280 x 800):
// - Repaint/100 and Repaint/150: the whole window painted into an image at 100 % (content
//   directly in the window) and at 150 % (content drawn through the scaling view). Target: 150 %
//   at most twice the time of 100 %.
// - Rescale: 100 -> 150 -> 125 -> 100 %, each step applied and painted once (the step a user
//   waits for). Target: every step under 50 ms.
// Before timing, the benchmark checks that the grid really is drawn scaled: at 150 % the window
// image shows the first row's text 1.5 times as high as at 100 %.
// Run pinned to one core with the offscreen platform:
//   taskset -c 3 build-bench/bench/shell/kiv_bench_shell
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTimer>
#include <QImage>
#include <QMap>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "controls/kivERP.Grid.h"
#include "platform/gui/EdgeAlign.h"
#include "ribbon/kivRibbon.StatusBar.h"
#include "shell/uERPFensterRahmen.h"

namespace {

struct TFenster {
  QWidget Form{nullptr, Qt::Window | Qt::FramelessWindowHint};
  kivRibbon::TKivRibbonStatusBar *Status = nullptr;
  TKivERPGrid *Grid = nullptr;
  TERPFensterRahmen *Rahmen = nullptr;

  TFenster()
  {
    Form.resize(1280, 800);
    Grid = new TKivERPGrid(&Form);
    SetAlign(Grid, TAlignLayout::Client);
    for (int s = 0; s < 8; ++s)
      Grid->SpalteHinzufuegen(QStringLiteral("Spalte %1").arg(s + 1));
    std::vector<QStringList> zeilen;
    zeilen.reserve(1000);
    for (int z = 0; z < 1000; ++z) {
      QStringList zeile;
      for (int s = 0; s < 8; ++s)
        zeile << QStringLiteral("Zeile %1 / %2 Text").arg(z + 1).arg(s + 1);
      zeilen.push_back(zeile);
    }
    Grid->SetZeilen(std::move(zeilen));
    Status = new kivRibbon::TKivRibbonStatusBar(&Form);
    Rahmen = new TERPFensterRahmen(&Form, Status, nullptr, QString(), QString());
    Rahmen->InhaltHuelleAufbauen();
    Rahmen->SkalaAufbauen();
    Form.show();
    QApplication::processEvents();
  }

  // Applies a scale at once (no 60 ms delay) and paints the window.
  void Skala(int AProzent)
  {
    Rahmen->SkalaSetzen(AProzent, false);
    Rahmen->SkalaTimer()->stop();
    Rahmen->SkalaAnwenden();
    QApplication::processEvents();
    QImage bild(Form.size(), QImage::Format_ARGB32_Premultiplied);
    Form.render(&bild);
  }
};

TFenster &Fenster()
{
  static TFenster *f = new TFenster;
  return *f;
}

// Height of the first line of text in the grid's first column: the run of image rows, from the
// first one below AOben that holds a dark pixel, that all hold one.
int TextHoehe(const QImage &ABild, int AOben)
{
  const auto dunkel = [&](int AY) {
    for (int x = 10; x < 150; ++x)
      if (qGray(ABild.pixel(x, AY)) < 110)
        return true;
    return false;
  };
  int y = AOben;
  while (y < ABild.height() && !dunkel(y))
    ++y;
  int hoehe = 0;
  while (y < ABild.height() && dunkel(y)) {
    ++hoehe;
    ++y;
  }
  return hoehe;
}

// Counts the paint events of the grid's cells, so a repaint that skipped the grid would show.
class TMaler : public QObject {
public:
  int Anzahl = 0;
  bool eventFilter(QObject *, QEvent *AEvent) override
  {
    if (AEvent->type() == QEvent::Paint)
      ++Anzahl;
    return false;
  }
};

void BM_Repaint(benchmark::State &AState)
{
  TFenster &f = Fenster();
  f.Skala(int(AState.range(0)));
  TMaler maler;
  f.Grid->viewport()->installEventFilter(&maler);
  // The whole window painted into an image: every widget's paint, without the platform's flush,
  // which the offscreen platform skips for windows it considers unexposed.
  QImage bild(f.Form.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : AState)
    f.Form.render(&bild);
  f.Grid->viewport()->removeEventFilter(&maler);
  AState.counters["grid_paints_per_repaint"] = double(maler.Anzahl) / double(AState.iterations());
}
BENCHMARK(BM_Repaint)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond)->MinTime(1.0);

class TBerichter : public benchmark::ConsoleReporter {
public:
  QMap<QString, double> Mittel;
  void ReportRuns(const std::vector<Run> &ALaeufe) override
  {
    for (const Run &r : ALaeufe)
      if (r.run_type == Run::RT_Iteration)
        Mittel[QString::fromStdString(r.benchmark_name())] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(ALaeufe);
  }
};

} // namespace

int main(int argc, char **argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  TFenster &f = Fenster();

  // The same grid, drawn scaled: the text of its rows is half as high again.
  f.Skala(100);
  const int oben = f.Grid->mapTo(&f.Form, QPoint(0, 0)).y() + f.Grid->horizontalHeader()->height() + 2;
  const QImage bild100 = f.Form.grab().toImage();
  const int hoehe100 = TextHoehe(bild100, oben);
  f.Skala(150);
  const int oben150 = int(f.Grid->horizontalHeader()->height() * 1.5) + 3;
  const QImage bild150 = f.Form.grab().toImage();
  const int hoehe150 = TextHoehe(bild150, oben150);
  if (!qEnvironmentVariableIsEmpty("KIV_BENCH_BILDER")) {
    bild100.save(qEnvironmentVariable("KIV_BENCH_BILDER") + QStringLiteral("/fenster-100.png"));
    bild150.save(qEnvironmentVariable("KIV_BENCH_BILDER") + QStringLiteral("/fenster-150.png"));
  }
  const bool skaliert = hoehe100 > 0 && hoehe150 >= hoehe100 * 1.3 && hoehe150 <= hoehe100 * 1.7;
  std::printf("text height of the first row: %d px at 100 %%, %d px at 150 %%%s\n", hoehe100, hoehe150,
              skaliert ? "" : "  <- NOT SCALED AS EXPECTED");

  // Rescale steps, each timed as the user waits for it: applied and painted. Per step the median
  // and the slowest of ten rounds (after one round that builds the view's caches).
  const int schritte[] = {100, 150, 125, 100};
  std::vector<double> zeiten[4];
  for (int runde = 0; runde < 11; ++runde)
    for (int i = 0; i < 4; ++i) {
      QElapsedTimer uhr;
      uhr.start();
      f.Skala(schritte[i]);
      if (runde > 0)
        zeiten[i].push_back(uhr.nsecsElapsed() / 1e6);
    }
  double langsamster = 0;
  for (int i = 0; i < 4; ++i) {
    std::sort(zeiten[i].begin(), zeiten[i].end());
    langsamster = std::max(langsamster, zeiten[i][zeiten[i].size() / 2]);
    std::printf("rescale to %d %%: median %.2f ms, slowest %.2f ms\n", schritte[i], zeiten[i][zeiten[i].size() / 2],
                zeiten[i].back());
  }

  TBerichter berichter;
  benchmark::RunSpecifiedBenchmarks(&berichter);
  const double hundert = berichter.Mittel.value(QStringLiteral("BM_Repaint/100/min_time:1.000"));
  const double hundertfuenfzig = berichter.Mittel.value(QStringLiteral("BM_Repaint/150/min_time:1.000"));
  if (hundert > 0 && hundertfuenfzig > 0)
    std::printf("repaint: %.2f ms at 100 %%, %.2f ms at 150 %%, ratio %.2f (target <= 2)\n", hundert,
                hundertfuenfzig, hundertfuenfzig / hundert);
  std::printf("rescale (applied and painted), slowest median step: %.2f ms (target < 50 ms)\n", langsamster);
  benchmark::Shutdown();
  return skaliert ? 0 : 1;
}
