// Run with QT_QPA_PLATFORM=offscreen, pinned to one core. BM_DragMove: one pointer move during a
// panel drag (drop target, feedback, the overlay painted into an image) over a main site of 12
// groups and 3 floating windows. BM_DockLoadLayout30 against BM_QMainWindowRestore30: the ratio
// of the two is printed at the end.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>

#include <QMap>

#include <cstdio>
#include <memory>

#include "dock/docking/kivDockManager.Indicators.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "dock/docking/kivDockManager.Panel.h"
#include "dock/docking/kivDockManager.Site.h"
#include "dock/docking/kivDockManager.TabGroup.h"
#include "dock/docking/kivDockManager.Windows.h"
#include "common/kivBenchZeiten.h"

using namespace kivDockManager;

namespace {

// Each benchmark builds its scene before its timed loop, so window setup never counts. The library
// may call a benchmark function several times to settle the iteration count, and each call then
// starts from a fresh scene.
constexpr auto L = TkivDockPosition::dkLeft;
constexpr auto T = TkivDockPosition::dkTop;
constexpr auto R = TkivDockPosition::dkRight;
constexpr auto B = TkivDockPosition::dkBottom;
constexpr auto C = TkivDockPosition::dkCenter;

struct TDragScene {
  QWidget Form;
  TkivDockManager *Manager;
  QList<QPointF> Points;
  // The order matters: the panels are added, some are floated, the form is shown, and only then
  // are the pointer positions taken, because mapToGlobal and the group sizes need the final
  // geometry. The result is 55 points: 12 groups with 4 each, 3 windows with 2 each, and one
  // outside.
  TDragScene()
  {
    Form.setGeometry(0, 0, 1600, 1000);
    Manager = new TkivDockManager(&Form);
    Manager->setGeometry(Form.rect());
    Manager->BeginUpdate();
    // 4 columns of 3 groups, two panels each, in the main site.
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 3; ++row) {
        const QString id = QStringLiteral("p%1_%2").arg(col).arg(row);
        // The top panel of a column has no target panel: p0_0 goes to the centre and p1_0, p2_0
        // and p3_0 go to the right. The lower rows name the panel above them, so p2_1 is docked
        // below p2_0, which must already exist.
        if (row == 0)
          Manager->AddPanel(id, new QLabel(id), id, col == 0 ? C : R);
        else
          Manager->AddPanel(id, new QLabel(id), id, B, QStringLiteral("p%1_%2").arg(col).arg(row - 1));
        // Docking at the centre of the first panel puts the second one into the same group, so
        // each group has two tabs.
        Manager->AddPanel(id + "b", new QLabel(id), id + "b", C, id);
      }
    for (int w = 0; w < 3; ++w) {
      const QString id = QStringLiteral("f%1").arg(w);
      Manager->AddPanel(id, new QLabel(id), id);
      Manager->AddPanel(id + "b", new QLabel(id), id + "b", C, id);
    }
    Manager->EndUpdate();
    for (int w = 0; w < 3; ++w) {
      const QString id = QStringLiteral("f%1").arg(w);
      // The windows start at x = 1700, 2050 and 2400 with a width of 320, so they overlap neither
      // the 1600 wide form nor each other. A point over a window therefore has no main site group
      // beneath it.
      Manager->FloatPanel(id, QRectF(1700 + w * 350, 100 + w * 200, 320, 240));
      // FloatPanel names only the first panel of the pair, so the second is docked to it
      // afterwards to give the window a group of two.
      Manager->Dock(id + "b", C, id);
    }
    Form.show();
    for (int i = 0; i < Manager->PanelCount(); ++i)
      Manager->Panels(i)->SetOwnsContent(true);
    // Pointer positions over every group (its cross and its content) and every window.
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 3; ++row) {
        QWidget *g = Manager->FindGroupControl(QStringLiteral("p%1_%2").arg(col).arg(row));
        // Four points per group: the centre, 39 pixels left of it, and two near the top left
        // corner. The lookup by panel id relies on the ids built in the first loop.
        Points << g->mapToGlobal(QPointF(g->width() / 2.0, g->height() / 2.0))
               << g->mapToGlobal(QPointF(g->width() / 2.0 - 39, g->height() / 2.0))
               << g->mapToGlobal(QPointF(20, 60)) << g->mapToGlobal(QPointF(40, 10));
      }
    for (int w = 0; w < Manager->FloatingWindowCount(); ++w) {
      TkivDockFloatingWindow *win = Manager->FloatingWindow(w);
      Points << win->mapToGlobal(QPointF(160, 120)) << win->mapToGlobal(QPointF(30, 100));
    }
    Points << QPointF(3000, 2000); // outside: the ghost
  }
};

void BM_DragMove(benchmark::State &AState)
{
  TDragScene scene;
  QImage image(1600, 1000, QImage::Format_ARGB32_Premultiplied);
  // The drag begins once, outside the timing, and stays open for the whole loop, so an iteration
  // measures a move and not the start of a drag.
  scene.Manager->HandleDragBegin(QStringLiteral("p1_1"), scene.Points.first());
  int i = 0;
  for (auto _ : AState) {
    // The index wraps around the list, so the reported time is a mean over cheap and costly
    // positions. Adding or removing points changes that mix and makes results incomparable with
    // earlier runs.
    const QPointF p = scene.Points[i++ % scene.Points.size()];
    scene.Manager->HandleDragMove(p);
    const TkivDockDropTarget t = scene.Manager->DragTarget();
    // Without a site under the pointer there is no overlay to fetch, and the iteration consists of
    // the move alone.
    if (TkivDockIndicatorOverlay *o = t.SiteId.isEmpty() ? nullptr : scene.Manager->SiteOverlay(t.SiteId)) {
      // The painter lives only in this block, so it has released the image before the next
      // iteration opens another one on it.
      QPainter painter(&image);
      o->PaintTo(painter);
    }
    benchmark::DoNotOptimize(t.Valid);
  }
  scene.Manager->HandleDragEnd(scene.Points.first(), true);
}

// 30 panels in two arrangements that differ in every group; each iteration loads the other one.
struct TLayoutScene {
  QWidget Form;
  TkivDockManager *Manager;
  QString Texts[2];
  TLayoutScene()
  {
    Form.setGeometry(0, 0, 1600, 1000);
    Manager = new TkivDockManager(&Form);
    Manager->setGeometry(Form.rect());
    Manager->BeginUpdate();
    for (int i = 0; i < 30; ++i) {
      const QString id = QStringLiteral("panel%1").arg(i);
      // Every sixth panel opens a group and the next five join it as tabs: panel0, panel12 and
      // panel24 go to the bottom, panel6 and panel18 to the right. For i = 8 the target is panel6,
      // since 8 - 8 % 6 = 6.
      Manager->AddPanel(id, new QLabel(id), id, i % 6 == 0 ? (i % 12 ? R : B) : C,
                        i % 6 == 0 || i == 0 ? QString() : QStringLiteral("panel%1").arg(i - i % 6));
    }
    Manager->EndUpdate();
    Form.show();
    for (int i = 0; i < Manager->PanelCount(); ++i)
      Manager->Panels(i)->SetOwnsContent(true);
    Texts[0] = Manager->SaveLayoutToString();
    // Moves ten panels, two from each group of six: panel6 goes to the top and panel9 to the left,
    // for example. The first text must be saved before this loop, or both would describe the same
    // arrangement.
    for (int i = 0; i < 30; i += 3)
      Manager->Dock(QStringLiteral("panel%1").arg(i), i % 2 ? L : T);
    Texts[1] = Manager->SaveLayoutToString();
  }
};

void BM_DockLoadLayout30(benchmark::State &AState)
{
  TLayoutScene scene;
  int i = 0;
  for (auto _ : AState) {
    // The scene ends its setup in the second arrangement, so starting with text 0 and alternating
    // means that no iteration loads the layout already in place.
    scene.Manager->LoadLayoutFromString(scene.Texts[i++ % 2]);
    QCoreApplication::sendPostedEvents(); // buried controls are freed too
  }
  // Read after the loop, so it describes whichever of the two texts was loaded last.
  AState.counters["groups"] = scene.Manager->GroupCount();
}

// The Qt counterpart of TLayoutScene: 30 docks in tabbed groups of six, with the same ten moved
// between the two saved states. Keep both scenes alike when changing one, since the printed ratio
// compares them.
struct TMainWindowScene {
  QMainWindow Window;
  QByteArray States[2];
  TMainWindowScene()
  {
    Window.setGeometry(0, 0, 1600, 1000);
    Window.setCentralWidget(new QLabel("centre"));
    Window.setDockNestingEnabled(true);
    QList<QDockWidget *> docks;
    for (int i = 0; i < 30; ++i) {
      auto *dock = new QDockWidget(QStringLiteral("panel%1").arg(i), &Window);
      // saveState and restoreState identify docks by object name, so each needs a unique one.
      dock->setObjectName(QStringLiteral("panel%1").arg(i));
      dock->setWidget(new QLabel(dock->objectName()));
      const Qt::DockWidgetArea areas[] = {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea, Qt::BottomDockWidgetArea};
      // Dividing by 6 gives the group and the remainder by 3 its area: docks 0 to 5 go left, 6 to
      // 11 right, 12 to 17 bottom, 18 to 23 left again and 24 to 29 right.
      Window.addDockWidget(areas[(i / 6) % 3], dock);
      if (i % 6)
        Window.tabifyDockWidget(docks[i - i % 6], dock);
      docks << dock;
    }
    Window.show();
    States[0] = Window.saveState();
    for (int i = 0; i < 30; i += 3)
      Window.addDockWidget(i % 2 ? Qt::LeftDockWidgetArea : Qt::TopDockWidgetArea, docks[i]);
    States[1] = Window.saveState();
  }
};

void BM_QMainWindowRestore30(benchmark::State &AState)
{
  TMainWindowScene scene;
  int i = 0;
  for (auto _ : AState) {
    scene.Window.restoreState(scene.States[i++ % 2]);
    // Delivers pending layout requests for every receiver, so layout work that the restore only
    // posted is counted in its time.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }
}

} // namespace

// Each benchmark runs five times and reports only aggregates such as mean and median, not the
// single runs.
BENCHMARK(BM_DragMove)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DockLoadLayout30)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_QMainWindowRestore30)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
  // The application object must exist before the benchmarks create widgets. It also takes Qt's own
  // options out of argc and argv before the benchmark library parses the rest.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  TZeitReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double dock = reporter.Zeiten.value("BM_DockLoadLayout30"), qt = reporter.Zeiten.value("BM_QMainWindowRestore30");
  // Requiring both times to be positive avoids a division by zero and prints no ratio unless both
  // benchmarks left a time. 3 ms against 2 ms prints 1.50, so values above 1 mean that the dock
  // manager is slower.
  if (dock > 0 && qt > 0)
    std::printf("LoadLayoutFromString + Synchronize (30 panels) / QMainWindow::restoreState (30 docks): %.2f\n", dock / qt);
  benchmark::Shutdown();
  return 0;
}
