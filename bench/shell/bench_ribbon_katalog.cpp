// The main window's creation with the whole command catalogue, offline, to its first paint:
// - FormCreate: creating TfrmMain (document area, backstage, the ribbon of 13 pages with 202
//   commands and 186 popup menu entries, styler, status bar, window frame), showing it at
//   1280 x 800 and painting the whole window once into an image. The glyph bitmap cache and the
//   text caches are emptied before every iteration, so each run pays for every glyph and caption.
//   Target: under 300 ms.
// - Peer: a QMainWindow of the same size whose QTabWidget (the menu widget, above an empty central
//   widget and a status bar) holds one QToolBar per catalogue page with the same 202 commands as
//   QToolButtons (the 45 menu buttons as split QToolButtons with a QMenu of the same 186 actions)
//   in the same order, separators between groups. Its icons come from the same glyph routine at
//   the pixel sizes the ribbon asks for, so both sides pay the same glyph cost.
// Before the ratio is printed, both sides are checked to hold the same command captions and the
// same menu entries.
//
// Release build (-DCMAKE_BUILD_TYPE=Release -DKIV_BENCH=ON), pinned to one core:
//   QT_QPA_PLATFORM=offscreen taskset -c 3 build-bench/bench/shell/kiv_bench_shell_ribbon
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QPainter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

#include <cstdio>
#include <memory>

#include "common/kivBenchGlyphen.h"
#include "common/kivBenchZeiten.h"
#include "core/uERPSprache.h"
#include "ribbon/kivRibbon.Button.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "ribbon/kivRibbon.Group.h"
#include "ribbon/kivRibbon.MenuButton.h"
#include "ribbon/kivRibbon.Page.h"
#include "ribbon/kivRibbon.PopupMenu.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "ribbon/kivRibbon.Types.h"
#include "shell/uERPRibbonKatalog.h"
#include "shell/uERPTheme.h"
#include "shell/uMain.h"

using namespace kivRibbon;
using kivBench::KaltAufbauen;

namespace {

constexpr int kBreite = 1280;
constexpr int kHoehe = 800;

// --- the main window ----------------------------------------------------------------------------

struct TFensterSzene {
  std::unique_ptr<TfrmMain> Fenster;
  QImage Bild;
  TFensterSzene()
  {
    Fenster = std::make_unique<TfrmMain>();
    Fenster->resize(kBreite, kHoehe);
    Fenster->show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    Bild = QImage(Fenster->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&Bild);
    Fenster->render(&painter);
  }
};

void FormCreate(benchmark::State &AState)
{
  KaltAufbauen(AState, [] { return std::make_unique<TFensterSzene>(); });
}
BENCHMARK(FormCreate)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// --- the peer -----------------------------------------------------------------------------------

QToolButton *PeerKnopf(const QString &ACaption, const QString &AGlyphe, bool AGross)
{
  auto *b = new QToolButton;
  b->setText(ACaption);
  if (!AGlyphe.isEmpty())
    b->setIcon(QIcon(new kivBench::TGlyphIconEngine(DuenneGlyphe(AGlyphe), AGross)));
  b->setToolButtonStyle(AGross ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
  b->setIconSize(AGross ? QSize(kivBench::kGrossKante, kivBench::kGrossKante)
                        : QSize(kivBench::kKleinKante, kivBench::kKleinKante));
  return b;
}

struct TPeerSzene {
  QMainWindow Fenster;
  QTabWidget *Tabs = nullptr;
  QImage Bild;
  TPeerSzene()
  {
    Fenster.resize(kBreite, kHoehe);
    Tabs = new QTabWidget;
    const auto text = [](const QString &C, bool U) { return U ? ERPText(C) : C; };
    for (const TERPKatalogSeite &s : ERPRibbonKatalog()) {
      auto *leiste = new QToolBar;
      bool erste = true;
      for (const TERPKatalogGruppe &g : s.Gruppen) {
        if (!erste)
          leiste->addSeparator();
        erste = false;
        for (const TERPKatalogEintrag &e : g.Eintraege) {
          if (e.Art == TERPKatalogEintrag::TArt::Trenner) {
            leiste->addSeparator();
          } else if (e.Art == TERPKatalogEintrag::TArt::Knopf) {
            leiste->addWidget(PeerKnopf(text(e.Knopf.Caption, e.Knopf.Uebersetzt), e.Knopf.Glyphe, e.Knopf.Gross));
          } else {
            QToolButton *b = PeerKnopf(text(e.Menue.Caption, e.Menue.Uebersetzt), e.Menue.Glyphe, !e.Menue.Klein);
            auto *menue = new QMenu(b);
            for (const QString &t : e.Menue.Eintraege)
              menue->addAction(ERPText(PopupEintragAufloesen(t).Caption));
            b->setMenu(menue);
            b->setPopupMode(QToolButton::MenuButtonPopup);
            leiste->addWidget(b);
          }
        }
      }
      Tabs->addTab(leiste, ERPText(s.Caption));
    }
    Fenster.setMenuWidget(Tabs);
    Fenster.setCentralWidget(new QWidget);
    Fenster.statusBar()->showMessage(QStringLiteral("kivERP Client"));
    Fenster.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    Bild = QImage(Fenster.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&Bild);
    Fenster.render(&painter);
  }
};

void Peer(benchmark::State &AState)
{
  KaltAufbauen(AState, [] { return std::make_unique<TPeerSzene>(); });
}
BENCHMARK(Peer)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Both sides hold the same commands and menu entries in the same order; false otherwise.
bool GleicheBefehle()
{
  QStringList befehleR, eintraegeR, befehleP, eintraegeP;
  {
    TFensterSzene r;
    TKivRibbon *ribbon = r.Fenster->Ribbon();
    for (int p = 0; p < ribbon->PageCount(); ++p)
      for (QObject *g : ribbon->PageByIndex(p)->children())
        if (dynamic_cast<TKivRibbonGroup *>(g))
          for (QObject *k : g->children())
            if (auto *b = dynamic_cast<TKivRibbonButton *>(k)) {
              befehleR << b->Caption();
              if (auto *m = dynamic_cast<TKivRibbonPopupMenu *>(b->DropDownControl()))
                for (QObject *e : m->children())
                  if (auto *eb = dynamic_cast<TKivRibbonButton *>(e))
                    eintraegeR << eb->Caption();
            }
  }
  {
    TPeerSzene p;
    for (int i = 0; i < p.Tabs->count(); ++i)
      for (QToolButton *b : p.Tabs->widget(i)->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
        if (!b->text().isEmpty() && b->objectName() != QStringLiteral("qt_toolbar_ext_button")) {
          befehleP << b->text();
          if (b->menu())
            for (QAction *a : b->menu()->actions())
              eintraegeP << a->text();
        }
  }
  const bool gleich = befehleR.size() == 202 && eintraegeR.size() == 186 && befehleR == befehleP &&
                      eintraegeR == eintraegeP;
  std::printf("commands: main window %lld, peer %lld; menu entries: main window %lld, peer %lld; %s\n",
              (long long)befehleR.size(), (long long)befehleP.size(), (long long)eintraegeR.size(),
              (long long)eintraegeP.size(), gleich ? "same" : "DIFFERENT");
  return gleich;
}

} // namespace

int main(int argc, char **argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The window reads and writes local settings: keep them out of the user's profile.
  QTemporaryDir profil;
  for (const char *v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
    qputenv(v, profil.path().toUtf8());
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  const bool gleich = GleicheBefehle();
  TZeitReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (gleich) {
    const double fenster = reporter.Zeiten.value(QStringLiteral("FormCreate"));
    const double peer = reporter.Zeiten.value(QStringLiteral("Peer"));
    if (fenster > 0 && peer > 0)
      std::printf("FormCreate to first paint: main window %.2f ms, QMainWindow with QToolButtons in a QTabWidget "
                  "%.2f ms, ratio %.2f; target: main window under 300 ms\n",
                  fenster, peer, fenster / peer);
  }
  benchmark::Shutdown();
  return gleich ? 0 : 1;
}
