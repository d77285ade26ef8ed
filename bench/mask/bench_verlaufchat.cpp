// Building the ticket history chat: SetEintraege with 500 entries (sort, layout with the real
// font measurer, one bubble with up to five child widgets per entry), offscreen. Target: under
// 100 ms per build. Run pinned to one core: taskset -c 2 ./kiv_bench_mask
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>

#include <cstdio>
#include <cstdlib>

#include "mask/kivERP.VerlaufChat.h"
#include "platform/rtl/DateUtils.h"

namespace {

QList<TKivERPVerlaufEintrag> Eintraege(int AAnzahl)
{
  QList<TKivERPVerlaufEintrag> liste;
  const QString text = QStringLiteral(
      "Guten Tag, der Drucker im zweiten Stock zeigt seit heute Morgen einen Papierstau an, obwohl kein Papier "
      "im Schacht steckt. Ein Neustart hat nicht geholfen. Bitte melden Sie sich, sobald ein Techniker kommen kann.");
  for (int i = 0; i < AAnzahl; ++i) {
    TKivERPVerlaufEintrag e;
    e.Id = QString::number(i);
    e.Modul = QStringLiteral("ticket_verlauf");
    e.Zeitpunkt = EncodeDate(2026, 1, 1) + (i * 7919 % AAnzahl) / 24.0;
    e.Art = i % 3 == 0 ? QStringLiteral("E-Mail") : QStringLiteral("Notiz");
    e.VonUns = i % 2 == 0;
    e.Autor = QStringLiteral("Bearbeiter %1").arg(i % 7);
    e.Betreff = i % 4 == 0 ? QString() : QStringLiteral("Re: Papierstau Nr. %1").arg(i);
    e.Text = text.left(40 + (i * 37) % text.size());
    e.Intern = i % 5 == 0;
    e.Erledigt = i % 11 == 0;
    liste.append(e);
  }
  return liste;
}

void BM_ChatAufbauen500(benchmark::State &AState)
{
  const QList<TKivERPVerlaufEintrag> eintraege = Eintraege(500);
  TKivERPVerlaufChat chat;
  chat.resize(900, 600);
  for (auto _ : AState) {
    chat.SetEintraege(eintraege);
    AState.PauseTiming();
    // The old bubbles are freed in the event loop, outside the measured build.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    AState.ResumeTiming();
  }
  // The same layout as asked for: every entry became a bubble.
  if (chat.Blasen().size() != 500) {
    std::fprintf(stderr, "expected 500 bubbles, got %d\n", int(chat.Blasen().size()));
    std::abort();
  }
  AState.counters["Blasen"] = double(chat.Blasen().size());
}
BENCHMARK(BM_ChatAufbauen500)->Unit(benchmark::kMillisecond);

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
