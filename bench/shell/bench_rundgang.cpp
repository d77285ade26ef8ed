// Tour pictures of the main window at 1500 x 900 with three documents open:
// - RundgangBild: the tour's own picture (paint into a bitmap, save as PNG), the 80 a run allows.
//   Target: under 60 ms each.
// - Render: QWidget::render of the same window into a QImage saved as PNG, the peer.
// Before timing, the benchmark checks that both write the same picture: same size, same pixels.
// Run pinned to one core with the offscreen platform:
//   taskset -c 3 build-bench/bench/shell/kiv_bench_shell_rundgang
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include "shell/uMain.h"

namespace {

std::unique_ptr<TfrmMain> BenchRundgangFenster;
QString BenchRundgangOrdner;

void BenchRundgangBild(benchmark::State &AState)
{
  int n = 0;
  for (auto _ : AState) {
    // A new window every 80 pictures: a run takes no more.
    if (BenchRundgangFenster->RundgangBilder() >= TfrmMain::RundgangBilderHoechstens) {
      AState.PauseTiming();
      auto neu = std::make_unique<TfrmMain>();
      neu->setGeometry(40, 40, 1500, 900);
      neu->show();
      for (const char *d : {"Testdokument A", "Testdokument B", "Testdokument C"})
        neu->PlatzhalterOeffnen(QLatin1String(d));
      QApplication::processEvents();
      neu->SetzeRundgangOrdner(BenchRundgangOrdner);
      BenchRundgangFenster = std::move(neu);
      AState.ResumeTiming();
    }
    BenchRundgangFenster->RundgangBild(QStringLiteral("bench-%1").arg(n++ % 8));
  }
}

QImage BenchRundgangRender()
{
  QImage bild(BenchRundgangFenster->size() * BenchRundgangFenster->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
  bild.setDevicePixelRatio(BenchRundgangFenster->devicePixelRatioF());
  bild.fill(Qt::transparent);
  BenchRundgangFenster->render(&bild);
  return bild;
}

void BenchRundgangGrab(benchmark::State &AState)
{
  int n = 0;
  for (auto _ : AState)
    BenchRundgangRender().save(BenchRundgangOrdner + QStringLiteral("render-%1.png").arg(n++ % 8), "PNG");
}

BENCHMARK(BenchRundgangBild)->Name("RundgangBild")->Unit(benchmark::kMillisecond);
BENCHMARK(BenchRundgangGrab)->Name("Render")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir profil;
  for (const char *v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
    qputenv(v, profil.path().toUtf8());
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  QTemporaryDir ordner;
  BenchRundgangOrdner = ordner.path() + QLatin1Char('/');
  BenchRundgangFenster = std::make_unique<TfrmMain>();
  BenchRundgangFenster->setGeometry(40, 40, 1500, 900);
  BenchRundgangFenster->show();
  for (const char *d : {"Testdokument A", "Testdokument B", "Testdokument C"})
    BenchRundgangFenster->PlatzhalterOeffnen(QLatin1String(d));
  QApplication::processEvents();
  BenchRundgangFenster->SetzeRundgangOrdner(BenchRundgangOrdner);

  // Both sides must write the same picture before their times mean anything.
  BenchRundgangFenster->RundgangBild(QStringLiteral("pruefung"));
  BenchRundgangRender().save(BenchRundgangOrdner + QStringLiteral("pruefung.png"), "PNG");
  const QImage a = QImage(BenchRundgangOrdner + QStringLiteral("rundgang-pruefung.png")).convertToFormat(QImage::Format_ARGB32);
  const QImage b = QImage(BenchRundgangOrdner + QStringLiteral("pruefung.png")).convertToFormat(QImage::Format_ARGB32);
  const bool gleich = !a.isNull() && a.size() == QSize(1500, 900) && a == b;
  std::printf("picture check: %s (%dx%d)\n", gleich ? "same picture" : "DIFFERENT", a.width(), a.height());
  if (gleich)
    benchmark::RunSpecifiedBenchmarks();
  std::printf("target: RundgangBild of a 1500 x 900 window under 60 ms\n");
  BenchRundgangFenster.reset();
  benchmark::Shutdown();
  return gleich ? 0 : 1;
}
