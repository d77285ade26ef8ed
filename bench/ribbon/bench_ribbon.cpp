// The ribbon with 10 pages of 8 groups of 10 commands (4 large, 6 small, every one with its own
// glyph of the store, 800 in all) and a quick access bar of 3, on a form 1600 wide:
// - BuildAndFirstPaint: building the form, showing it and painting it once into an image, with the
//   glyph bitmap cache and the text caches emptied before every iteration, once built as the main
//   window builds (each button created in its group, then its caption, glyph and layout set: each
//   of these asks the page for a layout, which a page of a form not yet shown collects into one)
//   and once with every command and group configured before it joins its parent (Detached);
// - WarmRepaint: painting the shown ribbon again into an image;
// - PageSwitch: activating the next page and painting the ribbon.
// The peer does the same with the same 800 commands as QToolButtons (large ones with the text under
// the icon, small ones beside it, a separator between groups) in one QToolBar per page of a
// QTabWidget. Its icons are drawn by an icon engine that takes the bitmaps from the same glyph
// routine at the same pixel sizes, so both sides pay the same glyph cost and the ratios compare
// the controls. Before the ratios are printed, both sides are checked to hold the same commands.
//
// The compact row (it rebuilds its entries every 100 ms while shown): RefreshCommands of a row on a
// page of 10 groups x 10 commands with glyphs, text cache warm, against a QToolBar holding the same
// 100 QActions laid out again after a width change (the peer); and both with 40 groups (400
// commands) to show how the time scales. Target: the median of 100 commands under 0.5 ms, under
// 0.5 % of a core at one refresh per 100 ms.
//
// Release build (-DCMAKE_BUILD_TYPE=Release -DKIV_BENCH=ON), run pinned to one core:
//   QT_QPA_PLATFORM=offscreen taskset -c 3 bench/ribbon/kiv_bench_ribbon_controls
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QAction>
#include <QIcon>
#include <QPixmap>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include <cstdio>
#include <memory>

#include "ribbon/kivRibbon.Button.h"
#include "ribbon/kivRibbon.GlyphData.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "ribbon/kivRibbon.Group.h"
#include "ribbon/kivRibbon.MacToolbar.h"
#include "ribbon/kivRibbon.Page.h"
#include "ribbon/kivRibbon.QuickAccessBar.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "ribbon/kivRibbon.Types.h"
#include "common/kivBenchGlyphen.h"
#include "common/kivBenchZeiten.h"

using namespace kivRibbon;
using kivBench::KaltAufbauen;

namespace {

constexpr int kPages = 10;
constexpr int kGroups = 8;
constexpr int kCommands = 10;
constexpr int kLarge = 4;
constexpr int kFormWidth = 1600;

struct TCommand {
  QString Caption;
  QString Glyph;
  bool Large;
};

// 800 distinct glyph names spread over the whole catalogue, captions made from them.
const QList<TCommand> &Commands()
{
  static const QList<TCommand> commands = [] {
    QStringList names;
    ListGlyphNames(&names);
    QList<TCommand> r;
    for (int i = 0; r.size() < kPages * kGroups * kCommands; ++i) {
      const QString name = names.at((i * 3) % names.size());
      QString caption = name;
      caption.replace(QLatin1Char('_'), QLatin1Char(' '));
      if (caption.size() > 14)
        caption.truncate(14);
      caption[0] = caption[0].toUpper();
      r.append({caption.trimmed(), name, r.size() % kCommands < kLarge});
    }
    return r;
  }();
  return commands;
}

// --- the ribbon -------------------------------------------------------------------------------

struct TRibbonScene {
  QWidget Form;
  TKivRibbon *Ribbon;
  QImage Canvas;
  // ADetached: every command and group is configured before it joins its parent, so each joins
  // with one layout of its page instead of one for every property set.
  explicit TRibbonScene(bool ADetached = false)
  {
    Form.resize(kFormWidth, 300);
    Ribbon = new TKivRibbon(&Form);
    Ribbon->SetCaption(QStringLiteral("kivERP"));
    Ribbon->SetShowWindowButtons(true);
    auto *bar = new TKivRibbonQuickAccessBar(Ribbon);
    for (const char *glyph : {"save", "arrow_undo", "arrow_redo"}) {
      auto *b = new TKivRibbonButton(bar);
      b->SetGlyph(QString::fromLatin1(glyph));
    }
    const QList<TCommand> &commands = Commands();
    int c = 0;
    for (int p = 0; p < kPages; ++p) {
      auto *page = new TKivRibbonPage(Ribbon);
      page->SetCaption(QStringLiteral("Seite %1").arg(p + 1));
      for (int g = 0; g < kGroups; ++g) {
        auto *group = new TKivRibbonGroup(ADetached ? nullptr : page);
        group->SetCaption(QStringLiteral("Gruppe %1").arg(g + 1));
        for (int k = 0; k < kCommands; ++k, ++c) {
          auto *b = new TKivRibbonButton(ADetached ? nullptr : group);
          b->SetCaption(commands[c].Caption);
          b->SetGlyph(commands[c].Glyph);
          if (commands[c].Large)
            b->SetLayout(TKivRibbonButtonLayout::blLarge);
          if (ADetached)
            b->setParent(group);
        }
        if (ADetached)
          group->setParent(page);
      }
    }
    Form.show();
    QCoreApplication::sendPostedEvents();
    Canvas = QImage(Ribbon->size(), QImage::Format_ARGB32_Premultiplied);
  }
  void Paint()
  {
    QPainter painter(&Canvas);
    Ribbon->render(&painter);
  }
};

void RibbonBuildAndFirstPaint(benchmark::State &AState)
{
  KaltAufbauen(AState, [] {
    auto scene = std::make_unique<TRibbonScene>();
    scene->Paint();
    return scene;
  });
}
BENCHMARK(RibbonBuildAndFirstPaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void RibbonDetachedBuildAndFirstPaint(benchmark::State &AState)
{
  KaltAufbauen(AState, [] {
    auto scene = std::make_unique<TRibbonScene>(true);
    scene->Paint();
    return scene;
  });
}
BENCHMARK(RibbonDetachedBuildAndFirstPaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void RibbonWarmRepaint(benchmark::State &AState)
{
  TRibbonScene scene;
  scene.Paint();
  for (auto _ : AState)
    scene.Paint();
}
BENCHMARK(RibbonWarmRepaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void RibbonPageSwitch(benchmark::State &AState)
{
  TRibbonScene scene;
  for (int p = 0; p < kPages; ++p) { // every page laid out and painted once
    scene.Ribbon->SetActivePageIndex(p);
    scene.Paint();
  }
  int page = 0;
  for (auto _ : AState) {
    page = (page + 1) % kPages;
    scene.Ribbon->SetActivePageIndex(page);
    scene.Paint();
  }
}
BENCHMARK(RibbonPageSwitch)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// --- the peer -----------------------------------------------------------------------------------

struct TPeerScene {
  QWidget Form;
  QTabWidget *Tabs;
  QImage Canvas;
  TPeerScene()
  {
    Form.resize(kFormWidth, 300);
    Tabs = new QTabWidget(&Form);
    Tabs->setGeometry(0, 0, kFormWidth, 166);
    const QList<TCommand> &commands = Commands();
    int c = 0;
    for (int p = 0; p < kPages; ++p) {
      auto *bar = new QToolBar;
      for (int g = 0; g < kGroups; ++g) {
        if (g > 0)
          bar->addSeparator();
        for (int k = 0; k < kCommands; ++k, ++c) {
          auto *b = new QToolButton;
          b->setText(commands[c].Caption);
          b->setIcon(QIcon(new kivBench::TGlyphIconEngine(commands[c].Glyph, commands[c].Large)));
          b->setToolButtonStyle(commands[c].Large ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
          b->setIconSize(commands[c].Large ? QSize(kivBench::kGrossKante, kivBench::kGrossKante)
                                           : QSize(kivBench::kKleinKante, kivBench::kKleinKante));
          bar->addWidget(b);
        }
      }
      Tabs->addTab(bar, QStringLiteral("Seite %1").arg(p + 1));
    }
    Form.show();
    QCoreApplication::sendPostedEvents();
    Canvas = QImage(Tabs->size(), QImage::Format_ARGB32_Premultiplied);
  }
  void Paint()
  {
    QPainter painter(&Canvas);
    Tabs->render(&painter);
  }
};

void PeerBuildAndFirstPaint(benchmark::State &AState)
{
  KaltAufbauen(AState, [] {
    auto scene = std::make_unique<TPeerScene>();
    scene->Paint();
    return scene;
  });
}
BENCHMARK(PeerBuildAndFirstPaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void PeerWarmRepaint(benchmark::State &AState)
{
  TPeerScene scene;
  scene.Paint();
  for (auto _ : AState)
    scene.Paint();
}
BENCHMARK(PeerWarmRepaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void PeerPageSwitch(benchmark::State &AState)
{
  TPeerScene scene;
  for (int p = 0; p < kPages; ++p) {
    scene.Tabs->setCurrentIndex(p);
    scene.Paint();
  }
  int page = 0;
  for (auto _ : AState) {
    page = (page + 1) % kPages;
    scene.Tabs->setCurrentIndex(page);
    scene.Paint();
  }
}
BENCHMARK(PeerPageSwitch)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// --- the compact row against a QToolBar -------------------------------------------------------

// A page of AGroups groups of 10 commands with glyphs, and a compact row showing it on a shown
// form; the row's text widths are measured once before timing.
struct TCompactScene {
  QWidget Form;
  TKivRibbonPage *Page;
  TKivRibbonMacToolbar *Row;
  explicit TCompactScene(int AGroups)
  {
    Form.resize(1400, 200);
    Page = new TKivRibbonPage(&Form);
    Page->hide();
    const QList<TCommand> &commands = Commands();
    for (int g = 0, c = 0; g < AGroups; ++g) {
      auto *group = new TKivRibbonGroup(Page);
      for (int k = 0; k < kCommands; ++k, ++c) {
        auto *b = new TKivRibbonButton(group);
        b->SetCaption(commands[c % commands.size()].Caption);
        b->SetGlyph(commands[c % commands.size()].Glyph);
      }
    }
    Row = new TKivRibbonMacToolbar(&Form);
    Row->setGeometry(0, 0, 1400, 52);
    Form.show();
    Row->SetSourcePage(Page);
    Row->RefreshCommands();
  }
};

struct TToolBarScene {
  QWidget Form;
  QToolBar *Bar;
  explicit TToolBarScene(int ACommands)
  {
    Form.resize(1400, 200);
    Bar = new QToolBar(&Form);
    Bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const QList<TCommand> &commands = Commands();
    for (int c = 0; c < ACommands; ++c) {
      if (c > 0 && c % kCommands == 0)
        Bar->addSeparator();
      const TCommand &cmd = commands[c % commands.size()];
      QImage icon(18, 18, QImage::Format_ARGB32_Premultiplied);
      if (const QImage *g = GlyphBitmap(cmd.Glyph, {QStringLiteral("RibbonIconsColor")}, 18, 0, 0))
        icon = *g;
      Bar->addAction(QIcon(QPixmap::fromImage(icon)), cmd.Caption);
    }
    Bar->setGeometry(0, 0, 1400, 52);
    Form.show();
  }
};

void CompactRefresh(benchmark::State &AState, int AGroups)
{
  TCompactScene scene(AGroups);
  for (auto _ : AState)
    scene.Row->RefreshCommands();
  AState.counters["entries"] = double(scene.Row->Entries().size());
}
void CompactRefresh100(benchmark::State &AState) { CompactRefresh(AState, 10); }
void CompactRefresh400(benchmark::State &AState) { CompactRefresh(AState, 40); }
BENCHMARK(CompactRefresh100)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(CompactRefresh400)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void PeerToolBarRelayout(benchmark::State &AState, int ACommands)
{
  TToolBarScene scene(ACommands);
  int w = 1400;
  for (auto _ : AState) {
    w = w == 1400 ? 1399 : 1400;
    scene.Bar->resize(w, 52);
  }
  AState.counters["actions"] = double(scene.Bar->actions().size());
}
void PeerToolBarRelayout100(benchmark::State &AState) { PeerToolBarRelayout(AState, 100); }
void PeerToolBarRelayout400(benchmark::State &AState) { PeerToolBarRelayout(AState, 400); }
BENCHMARK(PeerToolBarRelayout100)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(PeerToolBarRelayout400)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The row holds 100 entries and the tool bar 100 commands (plus separators).
bool SameCompactCommands()
{
  TCompactScene row(10);
  TToolBarScene bar(100);
  int actions = 0;
  for (QAction *a : bar.Bar->actions())
    actions += a->isSeparator() ? 0 : 1;
  const bool same = row.Row->Entries().size() == 100 && actions == 100;
  std::printf("compact row: %lld entries (%d on the row), tool bar: %d commands, %s\n",
              (long long)row.Row->Entries().size(), row.Row->DirectCommandCount(), actions, same ? "same" : "DIFFERENT");
  return same;
}

// Both sides hold the same 800 commands (captions and glyphs) in the same order, and the first
// paint of each rendered glyphs; false (with a message) otherwise.
bool SameCommands()
{
  kivBench::CachesLeeren();
  TRibbonScene ribbon;
  ribbon.Paint();
  const int ribbonGlyphs = GlyphBitmapCacheCount();
  kivBench::CachesLeeren();
  TPeerScene peer;
  peer.Paint();
  const int peerGlyphs = GlyphBitmapCacheCount();
  QStringList a, b;
  for (int p = 0; p < ribbon.Ribbon->PageCount(); ++p)
    for (TKivRibbonGroup *g : ribbon.Ribbon->PageByIndex(p)->findChildren<TKivRibbonGroup *>())
      for (TKivRibbonButton *button : g->findChildren<TKivRibbonButton *>())
        a << button->Caption() + QLatin1Char('/') + button->Glyph();
  int c = 0;
  for (int p = 0; p < peer.Tabs->count(); ++p)
    for (QToolButton *button : peer.Tabs->widget(p)->findChildren<QToolButton *>())
      if (!button->text().isEmpty())
        b << button->text() + QLatin1Char('/') + Commands().at(c++).Glyph;
  const bool same = a.size() == kPages * kGroups * kCommands && a == b;
  std::printf("commands: ribbon %lld, peer %lld, %s; glyphs rendered by the first paint: ribbon %d, peer %d\n",
              (long long)a.size(), (long long)b.size(), same ? "same" : "DIFFERENT", ribbonGlyphs, peerGlyphs);
  return same && ribbonGlyphs > 0 && peerGlyphs > 0;
}

} // namespace

int main(int argc, char **argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  const bool same = SameCommands() && SameCompactCommands();
  TZeitReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (same) {
    for (const char *step : {"BuildAndFirstPaint", "WarmRepaint", "PageSwitch"}) {
      const double ribbon = reporter.Zeiten.value(QStringLiteral("Ribbon") + QLatin1String(step));
      const double peer = reporter.Zeiten.value(QStringLiteral("Peer") + QLatin1String(step));
      if (ribbon > 0 && peer > 0)
        std::printf("%s: ribbon %.2f ms, QToolBar pages in a QTabWidget %.2f ms, ratio %.2f\n", step, ribbon, peer,
                    ribbon / peer);
    }
    const double detached = reporter.Zeiten.value(QStringLiteral("RibbonDetachedBuildAndFirstPaint"));
    if (detached > 0)
      std::printf("BuildAndFirstPaint with commands configured before they join their group: ribbon %.2f ms, "
                  "ratio to the peer %.2f\n",
                  detached, detached / reporter.Zeiten.value(QStringLiteral("PeerBuildAndFirstPaint")));
    const double row100 = reporter.Zeiten.value(QStringLiteral("CompactRefresh100"));
    const double row400 = reporter.Zeiten.value(QStringLiteral("CompactRefresh400"));
    const double bar100 = reporter.Zeiten.value(QStringLiteral("PeerToolBarRelayout100"));
    const double bar400 = reporter.Zeiten.value(QStringLiteral("PeerToolBarRelayout400"));
    if (row100 > 0 && bar100 > 0)
      std::printf("compact row RefreshCommands, 100 commands: %.1f us, QToolBar relayout %.1f us, ratio %.2f; "
                  "share of a core at 10 refreshes a second %.3f %%\n",
                  row100, bar100, row100 / bar100, row100 / 1000.0);
    if (row100 > 0 && row400 > 0 && bar400 > 0)
      std::printf("400 commands: compact row %.1f us (x%.2f of 100), QToolBar %.1f us (x%.2f of 100)\n", row400,
                  row400 / row100, bar400, bar400 / bar100);
    std::printf("targets: build and first paint < 100 ms, warm repaint < 5 ms, not slower than the peer; "
                "compact row refresh of 100 commands < 500 us, about linear\n");
  }
  benchmark::Shutdown();
  return same ? 0 : 1;
}
