// Run with QT_QPA_PLATFORM=offscreen, pinned to one core.
// BM_SurfaceDrag500 / BM_SurfaceDrag2000: one drag of 200 mouse-move events (press, 200 moves,
// release) of 50 selected controls among 500 or 2,000 hosted controls on a 1920 x 1200 surface,
// smart snap and grid on; the events go straight to the surface (sendEvent), the repaint they
// schedule is measured by BM_SurfacePaint: one full paint of the 1920 x 1200 surface with grid and
// the handles of 50 selected controls into an image. BM_SceneDrag500: the same drag against a
// QGraphicsScene of 500 movable, selectable rectangles with 50 selected, its events sent to the
// view. main prints the time per move event, the scaling from 500 to 2,000 controls and the ratio
// to the scene, after checking that both sides moved their selection (the surface snaps to the
// grid and its neighbours, the scene follows the pointer exactly).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <cstdio>
#include <memory>

#include "common/kivBenchZeiten.h"
#include "dock/designsurface/kivERP.DesignSurface.h"

namespace {

constexpr int BdsMoves = 200;
constexpr int BdsSelected = 50;

QRect BdsSlot(int AIndex) { return QRect(8 + (AIndex % 47) * 40, 8 + (AIndex / 47) * 24, 30, 16); }

QPointF BdsPath(int AStep) { return QPointF(AStep * 1.7, AStep * 0.9); }

void BdsSend(QWidget *ATarget, QEvent::Type AType, const QPointF &APos, Qt::MouseButtons AButtons)
{
  const Qt::MouseButton button = AType == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(AType, APos, ATarget->mapToGlobal(APos), button, AButtons, Qt::NoModifier);
  QApplication::sendEvent(ATarget, &e);
}

struct TBdsSurface {
  QWidget Form;
  TKivERPDesignSurface *Surface;
  QList<QWidget *> Controls;
  QList<QWidget *> Selected;
  explicit TBdsSurface(int ACount)
  {
    Form.resize(1920, 1200);
    Surface = new TKivERPDesignSurface(&Form);
    Surface->resize(1920, 1200);
    for (int i = 0; i < ACount; ++i) {
      auto *w = new QWidget(Surface);
      w->setGeometry(BdsSlot(i));
      Controls.append(w);
    }
    const int step = ACount / BdsSelected;
    for (int i = 0; i < BdsSelected; ++i)
      Selected.append(Controls[i * step]);
    Form.show();
  }
  // One whole drag; returns how far the primary moved.
  QPointF Drag()
  {
    Surface->SelectControls(Selected);
    QWidget *primary = Selected.last();
    const QPointF start = TKivERPDesignSurface::ControlBounds(primary).center();
    const QPointF before = TKivERPDesignSurface::ControlBounds(primary).topLeft();
    BdsSend(Surface, QEvent::MouseButtonPress, start, Qt::LeftButton);
    for (int s = 1; s <= BdsMoves; ++s)
      BdsSend(Surface, QEvent::MouseMove, start + BdsPath(s), Qt::LeftButton);
    BdsSend(Surface, QEvent::MouseButtonRelease, start + BdsPath(BdsMoves), Qt::NoButton);
    return TKivERPDesignSurface::ControlBounds(primary).topLeft() - before;
  }
  void PutBack()
  {
    for (int i = 0; i < Controls.size(); ++i)
      TKivERPDesignSurface::SetControlBounds(Controls[i], QRectF(BdsSlot(i)));
  }
};

QPointF GBdsSurfaceMoved, GBdsSceneMoved;

void BdsSurfaceDrag(benchmark::State &AState, int ACount)
{
  TBdsSurface scene(ACount);
  for (auto _ : AState) {
    GBdsSurfaceMoved = scene.Drag();
    AState.PauseTiming();
    scene.PutBack();
    QCoreApplication::processEvents();
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * BdsMoves);
}

void BM_SurfaceDrag500(benchmark::State &AState) { BdsSurfaceDrag(AState, 500); }
void BM_SurfaceDrag2000(benchmark::State &AState) { BdsSurfaceDrag(AState, 2000); }

void BM_SurfacePaint(benchmark::State &AState)
{
  TBdsSurface scene(500);
  scene.Surface->SelectControls(scene.Selected);
  QImage image(1920, 1200, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : AState) {
    scene.Surface->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    benchmark::DoNotOptimize(image.constBits());
  }
}

void BM_SceneDrag500(benchmark::State &AState)
{
  QGraphicsScene scene(0, 0, 1920, 1200);
  QList<QGraphicsRectItem *> items;
  for (int i = 0; i < 500; ++i) {
    auto *item = scene.addRect(QRectF(BdsSlot(i)));
    item->setFlag(QGraphicsItem::ItemIsMovable);
    item->setFlag(QGraphicsItem::ItemIsSelectable);
    items.append(item);
  }
  QGraphicsView view(&scene);
  view.setFrameShape(QFrame::NoFrame);
  view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  view.resize(1920, 1200);
  view.show();
  QWidget *vp = view.viewport();
  const int step = 500 / BdsSelected;
  for (auto _ : AState) {
    AState.PauseTiming();
    for (int i = 0; i < items.size(); ++i) {
      items[i]->setPos(0, 0);
      items[i]->setSelected(i % step == 0 && i / step < BdsSelected);
    }
    QCoreApplication::processEvents();
    AState.ResumeTiming();
    QGraphicsRectItem *primary = items[(BdsSelected - 1) * step];
    const QPointF start = primary->sceneBoundingRect().center();
    BdsSend(vp, QEvent::MouseButtonPress, start, Qt::LeftButton);
    for (int s = 1; s <= BdsMoves; ++s)
      BdsSend(vp, QEvent::MouseMove, start + BdsPath(s), Qt::LeftButton);
    BdsSend(vp, QEvent::MouseButtonRelease, start + BdsPath(BdsMoves), Qt::NoButton);
    GBdsSceneMoved = primary->pos();
  }
  AState.SetItemsProcessed(AState.iterations() * BdsMoves);
}

} // namespace

BENCHMARK(BM_SurfaceDrag500)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SurfaceDrag2000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SurfacePaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SceneDrag500)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  TZeitReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double s500 = reporter.Zeiten.value("BM_SurfaceDrag500"), s2000 = reporter.Zeiten.value("BM_SurfaceDrag2000");
  const double paint = reporter.Zeiten.value("BM_SurfacePaint"), peer = reporter.Zeiten.value("BM_SceneDrag500");
  // The times are in milliseconds per whole drag of BdsMoves events.
  if (s500 > 0)
    std::printf("design surface, 500 controls: %.3f ms per move event (target < 2 ms)\n", s500 / BdsMoves);
  if (s2000 > 0)
    std::printf("design surface, 2000 controls: %.3f ms per move event; 2000 / 500 = %.2f (target about 4 or less)\n",
                s2000 / BdsMoves, s500 > 0 ? s2000 / s500 : 0.0);
  if (paint > 0)
    std::printf("full paint 1920 x 1200 with grid and 50 selected: %.3f ms (target < 8 ms)\n", paint);
  if (s500 > 0 && peer > 0) {
    std::printf("moved: surface (%.0f, %.0f), scene (%.0f, %.0f)\n", GBdsSurfaceMoved.x(), GBdsSurfaceMoved.y(),
                GBdsSceneMoved.x(), GBdsSceneMoved.y());
    if (GBdsSceneMoved.manhattanLength() > 0 && GBdsSurfaceMoved.manhattanLength() > 0)
      std::printf("design surface / QGraphicsScene per move event (500 controls, 50 moving): %.2f\n", s500 / peer);
    else
      std::printf("one side did not move its selection: no ratio\n");
  }
  benchmark::Shutdown();
  return 0;
}
