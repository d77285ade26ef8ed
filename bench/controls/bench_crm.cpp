// The self-drawn CRM controls at n and at 4n, with the time per run against its target and the
// ratio 4n / n printed at the end (a linear control gives about 4).
//
// Timeline: layout of 5,000 entries (SetEntries) <= 30 ms; one repaint into a QImage <= 8 ms.
// Kanban: 20 columns x 500 cards, one repaint while a card is dragged <= 16 ms.
// Week calendar: layout of 2,000 entries in one week (SetEntries) <= 10 ms.
//
// Run pinned to one core, offscreen: taskset -c 2 ./kiv_bench_crm
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMap>
#include <QMouseEvent>
#include <QPainter>

#include <cstdio>

#include "controls/kivERP.Kanban.h"
#include "controls/kivERP.Wochenkalender.h"
#include "controls/kivERP.Zeitstrahl.h"

namespace {

// Seven entries share each day going back from today, all at 0.3 of a day, which is 07:12. The
// integer division sets the day: entry 20 gives 20 / 7 = 2, so two days ago. Every third entry
// carries a link, the others an empty one.
TKivERPZeitstrahlEintraege BenchZeitstrahlEintraege(int AAnzahl)
{
  TKivERPZeitstrahlEintraege v;
  v.reserve(AAnzahl);
  const TDateTime heute = Date();
  for (int i = 0; i < AAnzahl; ++i) {
    TKivERPZeitstrahlEintrag e;
    e.Id = QString::number(i);
    e.Titel = QStringLiteral("Rückruf wegen Angebot %1").arg(i);
    e.ArtName = QStringLiteral("Anruf");
    e.Autor = QStringLiteral("mmeier");
    e.Zeitpunkt = heute - i / 7 + 0.3;
    e.Text = QStringLiteral("Kunde möchte die Staffelpreise für %1 Stück und einen Liefertermin vor Weihnachten, "
                            "bitte das Angebot überarbeiten und erneut senden.")
                 .arg(i * 10);
    e.Link = i % 3 == 0 ? QStringLiteral("Muster GmbH") : QString();
    v << e;
  }
  return v;
}

// The entries are built before the loop, so only SetEntries is timed. From the second iteration
// on, it replaces the same list on the same control.
void BM_ZeitstrahlAufbau(benchmark::State &AState)
{
  const auto v = BenchZeitstrahlEintraege(int(AState.range(0)));
  TKivERPZeitstrahl z;
  z.resize(560, 800);
  for (auto _ : AState)
    z.SetEntries(v, true);
  // The target grows with n: 30 ms for 5,000 entries, 120 ms for 20,000. The counter is only shown
  // beside the result and never fails a run.
  AState.counters["Ziel_ms"] = AState.range(0) == 5000 ? 30 : 120;
}
BENCHMARK(BM_ZeitstrahlAufbau)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ZeitstrahlMalen(benchmark::State &AState)
{
  TKivERPZeitstrahl z;
  z.resize(560, 800);
  z.SetEntries(BenchZeitstrahlEintraege(int(AState.range(0))), true);
  // Scrolled to the middle, so the repaint starts neither at the first nor at the last entry.
  z.SetScrollY(z.MaxScroll() / 2);
  QImage bild(z.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : AState) {
    z.render(&bild);
    benchmark::DoNotOptimize(bild.constBits());
  }
  // Unlike the layout target, this one is the same for both sizes: four times the entries may not
  // make a repaint dearer.
  AState.counters["Ziel_ms"] = 8;
}
BENCHMARK(BM_ZeitstrahlMalen)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Builds the board and starts a drag outside the timed loop. No release event is ever sent, so
// every render shows the board in mid-drag.
void BM_KanbanMalenBeimZiehen(benchmark::State &AState)
{
  const int proSpalte = int(AState.range(0));
  TKivERPKanban k;
  k.resize(1600, 900);
  QVector<TKivERPKanbanSpalte> spalten;
  for (int s = 0; s < 20; ++s)
    spalten << TKivERPKanbanSpalte{QStringLiteral("s%1").arg(s), QStringLiteral("Phase %1").arg(s), 0,
                                   QStringLiteral("%1 Chancen").arg(proSpalte), QStringLiteral("gewichtet 1.000 €")};
  k.SetSpalten(spalten);
  QVector<TKivERPKanbanKarte> karten;
  karten.reserve(20 * proSpalte);
  for (int s = 0; s < 20; ++s)
    for (int i = 0; i < proSpalte; ++i) {
      TKivERPKanbanKarte c;
      // Column and index together keep ids unique across the board, for example "3-17"; SpalteKey
      // ties the card to its column.
      c.Id = QStringLiteral("%1-%2").arg(s).arg(i);
      c.SpalteKey = spalten[s].Key;
      c.Titel = QStringLiteral("Chance %1").arg(i);
      c.Untertitel = QStringLiteral("Muster GmbH");
      c.BetragText = QStringLiteral("12.000 €");
      c.Sterne = i % 4;
      c.Initialen = QStringLiteral("MM");
      c.FaelligText = QStringLiteral("24.12.2026");
      karten << c;
    }
  k.SetKarten(karten);
  // The rectangles come from the control, so the columns and cards must be set before this point.
  const QPointF von = k.KarteRect(0, 0).center();
  QMouseEvent druck(QEvent::MouseButtonPress, von, von, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&k, &druck);
  const QPointF nach = k.KarteRect(1, 2).center();
  // A move event names no button of its own; the held left button goes in the buttons argument.
  QMouseEvent zug(QEvent::MouseMove, nach, nach, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&k, &zug);
  // After SkipWithError the loop below runs no iteration, and the reporter leaves the run out of
  // its times.
  if (!k.Ziehen())
    AState.SkipWithError("no drag");
  QImage bild(k.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : AState) {
    k.render(&bild);
    benchmark::DoNotOptimize(bild.constBits());
  }
  AState.counters["Ziel_ms"] = 16;
}
BENCHMARK(BM_KanbanMalenBeimZiehen)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_WochenkalenderAufbau(benchmark::State &AState)
{
  TKivERPWochenkalender k;
  // Taken from the control, so the entries fall in the week it shows.
  const TDateTime montag = k.WochenStart();
  TKivERPKalenderEintraege v;
  const int n = int(AState.range(0));
  v.reserve(n);
  for (int i = 0; i < n; ++i) {
    TKivERPKalenderEintrag e;
    e.Id = QString::number(i);
    e.Titel = QStringLiteral("Termin %1").arg(i);
    // Fractions of a day: 1/24 is an hour, 1/96 a quarter. Entry 5 starts on day 5 at 6 + 35 % 14
    // = 13 hours plus one quarter, 13:15, and lasts 1 + 5 % 3 = 3 hours, to 16:15. No entry
    // crosses midnight.
    e.Beginn = montag + i % 7 + (6 + (i * 7) % 14) / 24.0 + (i % 4) / 96.0;
    e.Ende = e.Beginn + (1 + i % 3) / 24.0;
    e.Ganztag = i % 50 == 0;
    v << e;
  }
  for (auto _ : AState)
    k.SetEntries(v);
  AState.counters["Ziel_ms"] = n == 2000 ? 10 : 40;
}
BENCHMARK(BM_WochenkalenderAufbau)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

// Collects the real time per run of each benchmark, to print the 4n / n ratios.
class TBenchCrmReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &AReports) override
  {
    // Aggregates such as mean or median are passed over; with repetitions, the last one's time
    // stays in the map. Times are in each benchmark's own unit, so all must be registered in
    // milliseconds for the "ms" printed by main to hold.
    for (const Run &r : AReports)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration)
        Zeiten[QString::fromStdString(r.benchmark_name())] = r.GetAdjustedRealTime();
    // The base class still prints the usual table.
    ConsoleReporter::ReportRuns(AReports);
  }
  QMap<QString, double> Zeiten;
};

} // namespace

int main(int argc, char **argv)
{
  // Must come before QApplication, which picks the platform plugin; a value already set wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  TBenchCrmReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Names and sizes must match the BENCHMARK registrations, since the lookup key is built as
  // "BM_ZeitstrahlAufbau/5000".
  const struct {
    const char *Name;
    const char *N;
    const char *N4;
  } paare[] = {{"BM_ZeitstrahlAufbau", "5000", "20000"},
               {"BM_ZeitstrahlMalen", "5000", "20000"},
               {"BM_KanbanMalenBeimZiehen", "500", "2000"},
               {"BM_WochenkalenderAufbau", "2000", "8000"}};
  for (const auto &p : paare) {
    const QString a = QStringLiteral("%1/%2").arg(QLatin1String(p.Name), QLatin1String(p.N));
    const QString b = QStringLiteral("%1/%2").arg(QLatin1String(p.Name), QLatin1String(p.N4));
    // A pair with a filtered-out or failed run prints no ratio; the last test prevents a division
    // by zero.
    if (reporter.Zeiten.contains(a) && reporter.Zeiten.contains(b) && reporter.Zeiten[a] > 0)
      std::printf("%s: n %.3f ms, 4n %.3f ms, ratio 4n/n %.2f\n", p.Name, reporter.Zeiten[a], reporter.Zeiten[b],
                  reporter.Zeiten[b] / reporter.Zeiten[a]);
  }
  benchmark::Shutdown();
  return 0;
}
