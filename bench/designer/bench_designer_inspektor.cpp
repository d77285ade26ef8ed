// The object inspector. BM_SeiteAufbauen150: a 150-row page (a grid with 10 detail columns, every
// group open) rebuilt (target under 40 ms). BM_WerteAktualisieren150: the same page with new
// values only (target under 3 ms). BM_Wert50Objekte: one value applied to 50 selected objects in
// the designer, one undo step (target under 100 ms). Run offscreen; pin with taskset -c N.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QStringList>

#include "controls/uERPDetailLayout.h"
#include "core/uERPModules.h"
#include "designer/uDetailDesign.h"
#include "designer/uObjektInspektor.h"
#include "dock/designsurface/kivERP.DesignSurface.h"

namespace {

struct TBenchInspZeilen {
  QStringList N, W, O, K;
};

// 40 object rows and 11 rows for each of 10 detail columns.
TBenchInspZeilen BenchInspSeite(int AVariante)
{
  TBenchInspZeilen z;
  const auto zeile = [&](const QString &AN, const QString &AW, const QString &AO, const QString &AK) {
    z.N << AN;
    z.W << AW;
    z.O << AO;
    z.K << AK;
  };
  for (int i = 0; i < 40; ++i)
    zeile(QStringLiteral("Prop%1").arg(i), QStringLiteral("%1").arg(i + AVariante),
          i % 3 == 0 ? QStringLiteral("True|False") : i % 7 == 0 ? QStringLiteral("@color") : QString(),
          i < 10 ? QStringLiteral("Data") : i < 25 ? QStringLiteral("Layout") : QStringLiteral("Behavior"));
  for (int c = 0; c < 10; ++c) {
    const QString p = QStringLiteral("Columns.col%1").arg(c);
    for (const char *e : {"Visible", "Alignment", "NumberFormat", "Decimals", "Width"})
      zeile(p + QLatin1Char('.') + QLatin1String(e), AVariante % 2 ? QStringLiteral("True") : QStringLiteral("False"),
            QLatin1String(e) == QLatin1String("Visible") ? QStringLiteral("True|False") : QString(), p);
    for (const char *e : {"Name", "Size", "Bold", "Italic", "Underline", "Color"})
      zeile(p + QStringLiteral(".Font.") + QLatin1String(e), QString(),
            QLatin1String(e) == QLatin1String("Color") ? QStringLiteral("@color") : QString(), p + QStringLiteral(".Font"));
  }
  return z;
}

void BM_SeiteAufbauen150(benchmark::State &AState)
{
  TfrmObjektInspektor f;
  f.resize(360, 800);
  f.show();
  TBenchInspZeilen z = BenchInspSeite(0);
  f.ZeigeObjekt(QStringLiteral("grid"), z.N, z.W, z.O, z.K);
  f.AlleAufklappen(true);
  f.RenderTimerTick();
  int n = 0;
  for (auto _ : AState) {
    // Another option in the last row changes the signature: the page is built anew.
    z.O.last() = (++n % 2) ? QStringLiteral("@ro") : QStringLiteral("@color");
    f.ZeigeObjekt(QStringLiteral("grid"), z.N, z.W, z.O, z.K);
    f.RenderTimerTick();
    // What the message loop does next belongs to the rebuild: polishing and laying out the new
    // rows, deleting the replaced ones.
    QCoreApplication::sendPostedEvents();
  }
  AState.counters["zeilen"] = double(z.N.size());
  AState.counters["aufbauten"] = double(f.AufbauZaehler());
}

void BM_WerteAktualisieren150(benchmark::State &AState)
{
  TfrmObjektInspektor f;
  f.resize(360, 800);
  f.show();
  const TBenchInspZeilen a = BenchInspSeite(0), b = BenchInspSeite(1);
  f.ZeigeObjekt(QStringLiteral("grid"), a.N, a.W, a.O, a.K);
  f.AlleAufklappen(true);
  f.RenderTimerTick();
  QCoreApplication::sendPostedEvents();
  const int aufbauten = f.AufbauZaehler();
  int n = 0;
  for (auto _ : AState) {
    const TBenchInspZeilen &z = (++n % 2) ? b : a;
    f.ZeigeObjekt(QStringLiteral("grid"), z.N, z.W, z.O, z.K);
    f.RenderTimerTick();
    QCoreApplication::sendPostedEvents();
  }
  if (f.AufbauZaehler() != aufbauten)
    AState.SkipWithError("a value-only refresh rebuilt the page");
}

void BM_Wert50Objekte(benchmark::State &AState)
{
  ERPModuleRegistrieren();
  TERPModulDef def;
  ERPModulSuchen(QStringLiteral("kunden"), def);
  TERPFieldLayoutArray l;
  for (int i = 0; i < 50; ++i) {
    TERPFieldLayout f;
    f.Key = NeueObjektId();
    f.ControlType = QStringLiteral("edit");
    f.Feld = QStringLiteral("name");
    f.X = float(10 + (i % 5) * 160);
    f.Y = float(10 + (i / 5) * 30);
    f.W = 150;
    f.H = 24;
    l << f;
  }
  DetailDesignOeffnen(def, l, nullptr, QString());
  TfrmDetailDesign *d = DetailDesignInstanz();
  QList<QWidget *> alle;
  for (const TERPFieldLayout &f : l)
    alle << d->ControlVon(f.Key);
  d->Surface()->SelectControls(alle);
  d->AuswahlGeaendert();
  int n = 0;
  const int undo = d->UndoAnzahl();
  for (auto _ : AState) {
    d->InspektorWert(QStringLiteral("Required"), (++n % 2) ? QStringLiteral("True") : QStringLiteral("False"));
    QCoreApplication::sendPostedEvents();
  }
  if (d->UndoAnzahl() - undo != n)
    AState.SkipWithError("not one undo step per value");
  FinalizeDetailDesign();
}

} // namespace

BENCHMARK(BM_SeiteAufbauen150)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_WerteAktualisieren150)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Wert50Objekte)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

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
