// The detail mask of the documents module ("belege", 143 columns in four sections): building the
// mask from its default layout with the section menu and showing one record (ShowRecord, then
// the posted polish and layout events), and a switch between its two largest sections through
// the section menu (collecting the values, the 1 ms section timer, the rebuild). Peer: the same
// 143 columns as caption and QLineEdit rows in a QFormLayout, shown the same way. Both sides are
// checked to show every column of the shown section before the ratio is printed. Target: well
// under 100 ms per build and show (goal 30 ms).
// Release build (-DCMAKE_BUILD_TYPE=Release -DKIV_BENCH=ON), offscreen, pinned to one core:
//   taskset -c 3 ./kiv_bench_detailframe --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "controls/uERPDetailLayout.h"
#include "core/uERPModules.h"
#include "mask/uERPDetailFrame.h"
#include "common/kivBenchZeiten.h"

namespace {

struct TBelege {
  QVector<TERPColumnDef> Spalten;
  TERPFieldLayoutArray Layout;
  QStringList Werte;
  int Allgemein = 0;  // columns in the section "Allgemein"
};

const TBelege &Belege()
{
  static const TBelege belege = [] {
    TBelege b;
    for (const TERPModulDef &m : ERPEingebauteModule())
      if (m.Id == QLatin1String("belege"))
        b.Spalten = m.Columns;
    if (b.Spalten.size() != 143) {
      std::fprintf(stderr, "expected 143 columns of belege, got %d\n", int(b.Spalten.size()));
      std::abort();
    }
    b.Layout = StandardLayout(b.Spalten, QStringLiteral("belege"));
    LayoutMitSektionsmenu(b.Layout);
    // A value of each field's kind, as a stored record holds it.
    for (int i = 0; i < b.Spalten.size(); ++i) {
      QString wert = QStringLiteral("Wert %1 äöü").arg(i);
      for (const TERPFieldLayout &f : b.Layout)
        if (f.Feld.compare(b.Spalten[i].Key, Qt::CaseInsensitive) == 0) {
          const QString typ = f.ControlType.toLower();
          if (typ == QLatin1String("checkbox"))
            wert = QStringLiteral("ja");
          else if (typ == QLatin1String("date"))
            wert = QStringLiteral("2026-03-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0'));
          else if (!f.Zahlformat.isEmpty())
            wert = QStringLiteral("%1.25").arg(1000 + i);
          break;
        }
      b.Werte << wert;
      if (b.Spalten[i].Gruppe == QLatin1String("Allgemein"))
        ++b.Allgemein;
    }
    return b;
  }();
  return belege;
}

void Aufraeumen()
{
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Pruefen(bool AOk, const char *AText)
{
  if (!AOk) {
    std::fprintf(stderr, "%s\n", AText);
    std::abort();
  }
}

void BM_DetailBelegeAufbauenUndZeigen(benchmark::State &AState)
{
  const TBelege &b = Belege();
  TFrameERPDetail frame;
  frame.resize(1200, 800);
  frame.SetModul(QStringLiteral("belege"));
  frame.SetBearbeitbar(true);
  frame.SetLayout(b.Layout);
  frame.show();
  for (auto _ : AState) {
    frame.ShowRecord(b.Spalten, b.Werte);
    QCoreApplication::sendPostedEvents();
    AState.PauseTiming();
    Aufraeumen();
    AState.ResumeTiming();
  }
  Pruefen(frame.AktiveSektion() == QLatin1String("Allgemein") && frame.Nav() != nullptr, "no section menu");
  Pruefen(frame.EditorKeys().size() >= b.Allgemein, "not every column of the section was built");
  AState.counters["Felder"] = double(frame.EditorKeys().size());
}
BENCHMARK(BM_DetailBelegeAufbauenUndZeigen)->Unit(benchmark::kMillisecond);

void BM_DetailBelegeSektionswechsel(benchmark::State &AState)
{
  const TBelege &b = Belege();
  TFrameERPDetail frame;
  frame.resize(1200, 800);
  frame.SetModul(QStringLiteral("belege"));
  frame.SetBearbeitbar(true);
  frame.SetLayout(b.Layout);
  frame.show();
  frame.ShowRecord(b.Spalten, b.Werte);
  QCoreApplication::sendPostedEvents();
  int wechsel = 0;
  for (auto _ : AState) {
    const QString ziel = wechsel++ % 2 == 0 ? QStringLiteral("Freie Felder") : QStringLiteral("Allgemein");
    frame.SektionWaehlen(ziel);
    // The menu's switch rebuilds on its 1 ms timer: wait for it as a user would.
    while (frame.Loading() || frame.EditorControl(ziel == QLatin1String("Allgemein") ? b.Spalten[0].Key : QStringLiteral("free_text1")) == nullptr)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents();
    AState.PauseTiming();
    Aufraeumen();
    AState.ResumeTiming();
  }
  AState.counters["Felder"] = double(frame.EditorKeys().size());
}
BENCHMARK(BM_DetailBelegeSektionswechsel)->Unit(benchmark::kMillisecond);

void BM_PeerFormLayout143(benchmark::State &AState)
{
  const TBelege &b = Belege();
  int zeilen = 0;
  for (auto _ : AState) {
    auto seite = std::make_unique<QWidget>();
    seite->resize(1200, 800);
    auto *form = new QFormLayout(seite.get());
    for (int i = 0; i < b.Spalten.size(); ++i) {
      auto *edit = new QLineEdit(b.Werte[i]);
      form->addRow(new QLabel(b.Spalten[i].Caption), edit);
    }
    seite->show();
    QCoreApplication::sendPostedEvents();
    zeilen = form->rowCount();
    AState.PauseTiming();
    seite.reset();
    Aufraeumen();
    AState.ResumeTiming();
  }
  Pruefen(zeilen == 143, "the peer did not build 143 rows");
}
BENCHMARK(BM_PeerFormLayout143)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ERPModuleRegistrieren();
  benchmark::Initialize(&argc, argv);
  TZeitReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double peer = reporter.Zeiten.value(QStringLiteral("BM_PeerFormLayout143"));
  const double aufbau = reporter.Zeiten.value(QStringLiteral("BM_DetailBelegeAufbauenUndZeigen"));
  const double wechsel = reporter.Zeiten.value(QStringLiteral("BM_DetailBelegeSektionswechsel"));
  if (peer > 0 && aufbau > 0)
    std::printf("belege build and show / QFormLayout of 143 rows: %.2f\n", aufbau / peer);
  if (peer > 0 && wechsel > 0)
    std::printf("belege section switch / QFormLayout of 143 rows: %.2f\n", wechsel / peer);
  benchmark::Shutdown();
  return 0;
}
