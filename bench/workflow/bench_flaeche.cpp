// The workflow canvas: one repaint of 500 nodes and 600 edges into an image, target 16 ms.
// Two views: a full-HD canvas at the smallest zoom (part of the graph is off screen and skipped),
// and a canvas large enough that every node and edge is in view (the painter's worst case).
// Each node has a title and a subtitle, a third of the edges carry an output label.
//
// Run pinned to one core, offscreen: taskset -c 2 ./kiv_bench_workflow_flaeche
// KIV_BENCH_BILD=/tmp/neu- also writes the pictures, to compare what two builds draw.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "workflow/kivERP.Workflow.h"

namespace {

constexpr int kWfBenchSpalten = 25;
constexpr int kWfBenchZeilen = 20;

void WfBenchGraph(TKivERPWorkflowFlaeche &AF)
{
  QVector<TKivERPWfKnoten> knoten;
  for (int i = 0; i < kWfBenchSpalten * kWfBenchZeilen; ++i) {
    TKivERPWfKnoten k;
    k.Id = QStringLiteral("k%1").arg(i);
    const bool bedingung = i % 5 == 2;
    k.Typ = bedingung ? QStringLiteral("bedingung") : QStringLiteral("notiz");
    k.Titel = bedingung ? QStringLiteral("Betrag prüfen %1").arg(i) : QStringLiteral("Protokoll %1").arg(i);
    k.Untertitel = bedingung ? QStringLiteral("betrag groesser 10000") : QStringLiteral("Protokoll");
    k.X = 60 + (i % kWfBenchSpalten) * 240;
    k.Y = 60 + (i / kWfBenchSpalten) * 88;
    k.Farbe = bedingung ? 0xFF1565C0 : 0xFF607D8B;
    k.Ausgaenge = bedingung ? QStringList{QStringLiteral("ja"), QStringLiteral("nein")} : QStringList{QString()};
    k.Fehler = i % 97 == 0;
    knoten << k;
  }
  QVector<TKivERPWfKante> kanten;
  // 480 edges along the rows, 120 down to the next row.
  for (int i = 0; i < knoten.size() && kanten.size() < 480; ++i)
    if (i % kWfBenchSpalten != kWfBenchSpalten - 1)
      kanten << TKivERPWfKante{knoten[i].Id, knoten[i + 1].Id, knoten[i].Ausgaenge.first()};
  for (int i = 0; kanten.size() < 600 && i + kWfBenchSpalten < knoten.size(); i += 3)
    kanten << TKivERPWfKante{knoten[i].Id, knoten[i + kWfBenchSpalten].Id,
                             knoten[i].Ausgaenge.size() > 1 ? QStringLiteral("nein") : QString()};
  AF.SetKnoten(knoten);
  AF.SetKanten(kanten);
}

void WfBenchMalen(benchmark::State &AState, const QSize &AGroesse)
{
  TKivERPWorkflowFlaeche f;
  f.resize(AGroesse);
  WfBenchGraph(f);
  f.AlleSichtbar();
  f.Auswaehlen(QStringLiteral("k7"));
  QImage bild(AGroesse, QImage::Format_ARGB32_Premultiplied);
  // The first repaint also loads the font database and lays out every text once; the loop
  // measures the repaints after it.
  f.render(&bild);
  for (auto _ : AState) {
    f.render(&bild);
    benchmark::DoNotOptimize(bild.constBits());
  }
  // KIV_BENCH_BILD=<prefix>: the last picture as <prefix><width>.png, to compare two builds.
  if (const QString ziel = qEnvironmentVariable("KIV_BENCH_BILD"); !ziel.isEmpty())
    bild.save(ziel + QString::number(AGroesse.width()) + QStringLiteral(".png"));
  AState.counters["Ziel_ms"] = 16;
  AState.counters["Zoom"] = f.Zoom();
}

void BM_WorkflowFlaecheMalenFullHd(benchmark::State &AState)
{
  WfBenchMalen(AState, QSize(1920, 1080));
}
BENCHMARK(BM_WorkflowFlaecheMalenFullHd)->Unit(benchmark::kMillisecond);

void BM_WorkflowFlaecheMalenAlleImBild(benchmark::State &AState)
{
  WfBenchMalen(AState, QSize(3100, 1000));
}
BENCHMARK(BM_WorkflowFlaecheMalenAlleImBild)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
