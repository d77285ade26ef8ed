// Nesting on the design surface. Prints, each as the median of several rounds:
// - the drop-target search of one mouse move while dragging over 300 objects (target < 1 ms);
// - the after-modification sequence after moving a group box with 50 nested objects (< 10 ms);
// - pasting 200 objects (< 50 ms);
// - hostile shapes at n = 1,000 and 4n (a chain 1,000 deep, a loop of 1,000 objects, 1,000
//   objects naming missing containers): repair, descendants and stacking by depth, with the time
//   ratio 4n / n (target near 4) and the peak resident memory.
// Run offscreen; pin with taskset -c N.
#include <QApplication>
#include <QRectF>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "controls/uERPDetailLayout.h"
#include "controls/uERPDialog.h"
#include "core/uERPModules.h"
#include "designer/uDetailDesign.h"
#include "dock/designsurface/kivERP.DesignSurface.h"

namespace {

double BvMedianMs(int ARunden, const std::function<void()> &AArbeit, const std::function<void()> &AVorher = nullptr)
{
  std::vector<double> zeiten;
  for (int i = 0; i < ARunden; ++i) {
    if (AVorher)
      AVorher();
    const auto a = std::chrono::steady_clock::now();
    AArbeit();
    zeiten.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(zeiten.begin(), zeiten.end());
  return zeiten[zeiten.size() / 2];
}

TERPFieldLayout BvObjekt(const QString &AKey, const char *AArt, float X, float Y, float W, float H, const QString &AParent = {})
{
  TERPFieldLayout l;
  l.Key = AKey;
  l.ControlType = QString::fromLatin1(AArt);
  l.X = X;
  l.Y = Y;
  l.W = W;
  l.H = H;
  l.Parent = AParent;
  return l;
}

TfrmDetailDesign *BvOeffnen(const TERPFieldLayoutArray &ALayout)
{
  ERPModuleRegistrieren();
  TERPModulDef def;
  ERPModulSuchen(QStringLiteral("kunden"), def);
  DetailDesignOeffnen(def, ALayout, nullptr, QString());
  QApplication::processEvents();
  return DetailDesignInstanz();
}

long BvPeakKb()
{
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_maxrss;
}

// 60 group boxes in a grid, each with four labels.
TERPFieldLayoutArray BvRaster(int AKaesten)
{
  TERPFieldLayoutArray l;
  for (int k = 0; k < AKaesten; ++k) {
    const float x = float(10 + (k % 6) * 330), y = float(10 + (k / 6) * 210);
    const QString box = QStringLiteral("box%1").arg(k);
    l << BvObjekt(box, "groupbox", x, y, 320, 200);
    for (int i = 0; i < 4; ++i)
      l << BvObjekt(QStringLiteral("l%1_%2").arg(k).arg(i), "label", x + 10, y + 30 + i * 40, 120, 24, box);
  }
  return l;
}

void BvGestalten(const char *AName, int AN)
{
  TERPFieldLayoutArray l;
  for (int i = 0; i < AN; ++i) {
    QString parent;
    if (QLatin1String(AName) == QLatin1String("chain"))
      parent = i ? QStringLiteral("n%1").arg(i - 1) : QString();
    else if (QLatin1String(AName) == QLatin1String("loop"))
      parent = QStringLiteral("n%1").arg((i + 1) % AN);
    else
      parent = QStringLiteral("fehlt%1").arg(i);
    l << BvObjekt(QStringLiteral("n%1").arg(i), "groupbox", float((i % 40) * 30), float((i / 40) * 30), 28, 28, parent);
  }
  TfrmDetailDesign *d = BvOeffnen(l);
  // The loop is repaired while the surface is built; the layout is installed again before each
  // round so every round repairs the same shape.
  const double rep = BvMedianMs(3, [d] { d->HierarchieReparieren(); }, [d, &l] { d->DesignSetzen(l); });
  d->DesignSetzen(l);
  const double nach = BvMedianMs(3, [d] { d->Nachfahren(QStringLiteral("n0")); });
  const double tiefe = BvMedianMs(3, [d] { d->EbenenNachTiefe(); });
  // The worst case: every object sent to the back first, so the whole order is wrong.
  const double umgekehrt = BvMedianMs(3, [d] { d->EbenenNachTiefe(); }, [d] {
    const QObjectList kinder = d->Surface()->children();
    for (QObject *o : kinder)
      if (auto *w = qobject_cast<QWidget *>(o))
        w->lower();
  });
  std::printf("  %-8s n=%5d: repair %8.2f ms, descendants %8.2f ms, stacking %8.2f ms (all out of order %8.2f ms)\n", AName,
              AN, rep, nach, tiefe, umgekehrt);
  FinalizeDetailDesign();
  QApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // The designer stores its window layout when it closes: into a home of its own.
  QTemporaryDir heim;
  qputenv("HOME", heim.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (heim.path() + QStringLiteral("/config")).toUtf8());
  qputenv("XDG_DATA_HOME", (heim.path() + QStringLiteral("/data")).toUtf8());
  QApplication app(argc, argv);
  ERPDialogProtokoll = [](const QString &, const QString &, const QString &) {};
  // One part alone: drop, modify, paste or shapes as the first argument.
  const QString nur = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  const auto teil = [&nur](const char *AName) { return nur.isEmpty() || nur == QLatin1String(AName); };

  if (teil("drop")) {
    TfrmDetailDesign *d = BvOeffnen(BvRaster(60));
    QWidget *w = d->ControlVon(QStringLiteral("l0_0"));
    QString ziel;
    QRectF flaeche;
    qreal x = 0;
    const double ms = BvMedianMs(5, [&] {
      for (int i = 0; i < 1000; ++i) {
        x = std::fmod(x + 7, 1900);
        TKivERPDesignSurface::SetControlBounds(w, QRectF(x, 20 + std::fmod(x * 3, 1200), 120, 24));
        d->AblageZiel(w, ziel, flaeche);
      }
    }) / 1000;
    std::printf("drop target per mouse move over %d objects: %.4f ms (target < 1 ms)\n", d->ItemAnzahl(), ms);
    FinalizeDetailDesign();
    QApplication::processEvents();
  }
  if (teil("modify")) {
    TERPFieldLayoutArray l = BvRaster(50);
    l << BvObjekt(QStringLiteral("gross"), "groupbox", 2100, 10, 600, 2200);
    for (int i = 0; i < 50; ++i)
      l << BvObjekt(QStringLiteral("g%1").arg(i), "label", 2110, float(40 + i * 42), 200, 24, QStringLiteral("gross"));
    TfrmDetailDesign *d = BvOeffnen(l);
    QWidget *box = d->ControlVon(QStringLiteral("gross"));
    qreal dx = 0;
    const double ms = BvMedianMs(9, [&] { d->FlaecheGeaendert(); }, [&] {
      dx = dx > 0 ? -8 : 8;
      const QRectF r = TKivERPDesignSurface::ControlBounds(box);
      TKivERPDesignSurface::SetControlBounds(box, r.translated(dx, 0));
      for (QWidget *n : d->Nachfahren(QStringLiteral("gross")))
        TKivERPDesignSurface::SetControlBounds(n, TKivERPDesignSurface::ControlBounds(n).translated(dx, 0));
      d->Surface()->SetSelectedControl(box);
    });
    std::printf("after-modification sequence, box with 50 nested objects among %d: %.2f ms (target < 10 ms)\n", d->ItemAnzahl(), ms);
    FinalizeDetailDesign();
    QApplication::processEvents();
  }
  if (teil("paste")) {
    TERPFieldLayoutArray l;
    for (int i = 0; i < 200; ++i)
      l << BvObjekt(QStringLiteral("p%1").arg(i), "label", float((i % 10) * 130), float((i / 10) * 30), 120, 24);
    TfrmDetailDesign *d = BvOeffnen(l);
    d->AllesWaehlenClick();
    d->KopierenClick();
    const double ms = BvMedianMs(5, [d] { d->EinfuegenClick(); }, [d, &l] {
      d->DesignSetzen(l);
      QApplication::processEvents();
    });
    std::printf("pasting %d objects: %.2f ms (target < 50 ms)\n", int(d->Zwischenablage().size()), ms);
    FinalizeDetailDesign();
    QApplication::processEvents();
  }
  if (teil("shapes")) {
    std::printf("hostile shapes (ratio 4n / n near 4):\n");
    for (const char *g : {"chain", "loop", "missing"}) {
      BvGestalten(g, 1000);
      BvGestalten(g, 4000);
    }
  }
  std::printf("peak resident memory: %.1f MB\n", double(BvPeakKb()) / 1024.0);
  return 0;
}
