// Sections, object tree, code view and script help. Prints, each as the median of several rounds:
// - the object tree rebuilt for 1,000 objects (target < 50 ms) and the call on an unchanged
//   design, which only compares the signature (< 5 ms);
// - the routine list of the event rows on a 10,000-line script the first time (< 20 ms) and
//   again from the cache;
// - one keystroke in the script help's search box (< 5 ms);
// - a section path renamed across 1,000 objects (< 10 ms).
// Run offscreen; pin with taskset -c N.
#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "controls/uERPDetailLayout.h"
#include "controls/uERPDialog.h"
#include "core/uERPModules.h"
#include "designer/uDetailDesign.h"
#include "designer/uERPSkriptHilfe.h"

namespace {

double BsMedianMs(int ARunden, const std::function<void()> &AArbeit, const std::function<void()> &AVorher = nullptr)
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

TERPFieldLayout BsObjekt(int I, const QString &ASektion, const QString &AParent = {})
{
  TERPFieldLayout l;
  l.Key = QStringLiteral("o%1").arg(I);
  l.ControlType = AParent.isEmpty() && I % 20 == 0 ? QStringLiteral("groupbox") : QStringLiteral("edit");
  l.Caption = l.Key;
  l.X = float(10 + (I % 10) * 60);
  l.Y = float(10 + (I / 10) * 30);
  l.W = 50;
  l.H = 24;
  l.Sektion = ASektion;
  l.Parent = AParent;
  return l;
}

} // namespace

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir heim;
  qputenv("HOME", heim.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (heim.path() + QStringLiteral("/config")).toUtf8());
  QApplication app(argc, argv);
  ERPDialogProtokoll = [](const QString &, const QString &, const QString &) {};
  ERPModuleRegistrieren();
  TERPModulDef def;
  ERPModulSuchen(QStringLiteral("kunden"), def);

  TERPFieldLayoutArray l;
  for (int i = 0; i < 1000; ++i) {
    const QString sektion = i < 500 ? QStringLiteral("A") : i < 800 ? QStringLiteral("A/B") : QStringLiteral("C");
    l.push_back(BsObjekt(i, sektion, i % 20 == 0 ? QString() : QStringLiteral("o%1").arg(i - i % 20)));
  }
  DetailDesignOeffnen(def, l, nullptr, QString());
  QApplication::processEvents();
  TfrmDetailDesign *d = DetailDesignInstanz();
  if (!d)
    return 1;

  const double baum = BsMedianMs(5, [d] { d->BaumAufbauen(); }, [d] { d->BaumSigLeeren(); });
  const double gleich = BsMedianMs(5, [d] { d->BaumAufbauen(); });
  std::printf("object tree rebuilt for %d objects: %.2f ms (target < 50 ms); unchanged design: %.3f ms (target < 5 ms)\n",
              int(d->Design().size()), baum, gleich);

  QString skript;
  for (int i = 0; i < 2500; ++i)
    skript += QStringLiteral("procedure R%1(Sender: TObject);\r\nbegin\r\n  Form.Focus('name');\r\nend;\r\n").arg(i);
  int runde = 0;
  const double erst = BsMedianMs(5, [d] { d->EreignisOptionen(); }, [d, &skript, &runde] {
    d->SetSkript(skript + QStringLiteral("// %1\r\n").arg(++runde));
  });
  const double cache = BsMedianMs(5, [d] { d->EreignisOptionen(); });
  std::printf("routine list on a %d-line script: %.2f ms the first time (target < 20 ms), %.3f ms from the cache\n",
              int(skript.count(QLatin1Char('\n'))) + 1, erst, cache);

  SkriptHilfeZeigen(QString(), nullptr);
  TfrmSkriptHilfe *h = SkriptHilfeInstanz();
  int n = 0;
  const double taste = BsMedianMs(9, [h, &n] { h->Filtern((n++ % 2) ? QStringLiteral("se") : QStringLiteral("set")); });
  std::printf("script help, one search keystroke over %d entries: %.3f ms (target < 5 ms)\n", int(h->Eintraege().size()), taste);
  delete h;

  bool hin = true;
  const double pfad = BsMedianMs(9, [d, &hin] {
    if (hin)
      d->SektionPfadErsetzen(QStringLiteral("A"), QStringLiteral("Z"));
    else
      d->SektionPfadErsetzen(QStringLiteral("Z"), QStringLiteral("A"));
    hin = !hin;
  });
  std::printf("section path renamed across %d objects: %.3f ms (target < 10 ms)\n", int(d->Design().size()), pfad);
  FinalizeDetailDesign();
  QApplication::processEvents();
  return 0;
}
