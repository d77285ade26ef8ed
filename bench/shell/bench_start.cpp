// The signed-in start on loopback, against a kivERPServer started on 127.0.0.1 that holds 187 mask
// designs: one for every built-in module, each the standard layout of the module's own columns
// (what the designer stores when a user saves the default mask), stored through the design
// service as the designer stores it.
// - Start: the program's own start road in process. The main window is created with the
//   program's start-up switched on and no switches; its queued start-up step shows the sign-in
//   dialog, which the benchmark fills with the administrator's name and password and accepts as a
//   user would. The clock runs from the dialog's acceptance (ERPAnmelden succeeded) until the
//   start-up step has ended (splash, settings, designs and field presets, documents or dashboard,
//   what's-new, timers) and the event loop is about to wait with no posted event left: the window
//   is usable. Target: under 1 s. Glyph and text caches, the settings and design caches and the
//   sign-in state are emptied before every round, as in a new process; the profile folder stays,
//   as for a user who has run the program before.
//   Counters: "fenster_bis_dialog_ms", from creating the window to the sign-in dialog showing
//   (what the program does before the user types); "server_aufrufe", the round trips on the
//   shared channel after the acceptance.
// - Peer: the same server calls in the same order straight through the connection layer's
//   service proxies, without a window, answers read but not kept. Each round runs one start and
//   right after it one peer round, so both meet the same machine load; the counters hold the
//   peer's time and the ratio start / peer of the round.
// The round trips of both are counted in every round; main prints the medians and the ratio only
// when they made the same number each time. One untimed round of each runs first as a warm-up.
// The server is a child process, so taskset pins it to the same core as the client.
//
// Release build (-DCMAKE_BUILD_TYPE=Release -DKIV_BENCH=ON), pinned to one core:
//   taskset -c 3 build-bench/bench/shell/kiv_bench_shell_start
#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/kivBenchGlyphen.h"
#include "common/kivBenchServer.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "controls/uERPDetailLayout.h"
#include "controls/uERPLadeForm.h"
#include "core/uERPModules.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "platform/remoting/kivRemoting.Channel.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPStackTrace.h"
#include "shell/uERPStart.h"
#include "shell/uLoginForm.h"
#include "shell/uMain.h"

namespace {

using TUhr = std::chrono::steady_clock;

kivBench::TBenchServer *GServer = nullptr;

// Round trips on the shared channel since the last reset.
int GAufrufe = 0;

// A machine outside any domain, whatever Kerberos set-up this one has: the road goes to the
// sign-in dialog.
class TOhneDomaene final : public IERPSsoTokenQuelle {
public:
  QByteArray ErstesToken(const QString &) override { return {}; }
  bool DomaenenMitglied() override { return false; }
};

// Counts every request the shared channel sends, after whatever the connection layer does there.
void AufrufeZaehlen()
{
  auto kanal = ERPKanal();
  auto davor = kanal->OnSenden;
  kanal->OnSenden = [davor] {
    ++GAufrufe;
    if (davor)
      davor();
  };
}

// Back to the state of a new process: offline, no caches; the profile folder stays.
void WieNeuerProzess()
{
  FinalizeUERPConnectionAnmeldung();
  FinalizeUERPConnectionEinstellungen();
  ERPSsoTokenQuelleSetzen(std::make_shared<TOhneDomaene>());
  kivBench::CachesLeeren();
}

double Ms(TUhr::duration ADauer) { return std::chrono::duration<double, std::milli>(ADauer).count(); }

// Signs in through the dialog once it shows, as a user would, and notes when.
class TDialogFueller : public QObject {
public:
  TUhr::time_point Gezeigt{}, Akzeptiert{};
  bool eventFilter(QObject *AObjekt, QEvent *AEvent) override
  {
    if (AEvent->type() != QEvent::Show)
      return false;
    auto *dialog = dynamic_cast<TfrmLogin *>(AObjekt);
    if (!dialog || Gezeigt != TUhr::time_point{})
      return false;
    Gezeigt = TUhr::now();
    QObject::connect(dialog, &QDialog::accepted, this, [this] {
      Akzeptiert = TUhr::now();
      GAufrufe = 0;
    });
    QPointer<TfrmLogin> d(dialog);
    QMetaObject::invokeMethod(
        this,
        [d] {
          if (!d)
            return;
          d->edBenutzer()->setText(GServer->Server().AdminLogin());
          d->edPasswort()->setText(GServer->Server().AdminPasswort());
          d->btnAnmeldenClick();
        },
        Qt::QueuedConnection);
    return false;
  }
};

struct TStartLauf {
  bool Ok = false;
  QString Fehler;
  double FensterBisDialogMs = 0;
  double AbAnmeldungMs = 0;
  int Aufrufe = 0;
};

// What a usable window shows after the start: the splash gone, a document page (the dashboard
// for a user without stored documents), the design stamp, and every design answered from the
// cache without a further server call. Empty when all holds, else what is missing.
QString NichtBereit(const TfrmMain &AFenster)
{
  if (!AFenster.isVisible())
    return QStringLiteral("window hidden");
  if (LadeFormFenster())
    return QStringLiteral("splash still open");
  if (!AFenster.Dokumente() || AFenster.Dokumente()->Anzahl() == 0)
    return QStringLiteral("no document page");
  if (AFenster.DesignStand().isEmpty())
    return QStringLiteral("no design stamp");
  const int vorher = GAufrufe;
  for (const TERPModulDef &m : ERPEingebauteModule())
    if (ERPDesign(m.Id).isEmpty())
      return QStringLiteral("no design for ") + m.Id;
  if (GAufrufe != vorher)
    return QStringLiteral("designs fetched again after the start");
  return {};
}

// One start of the main window on the program's road; the window is freed afterwards.
TStartLauf EinStart()
{
  WieNeuerProzess();
  TStartLauf lauf;
  TDialogFueller fueller;
  qApp->installEventFilter(&fueller);
  QEventLoop schleife;
  const TUhr::time_point anfang = TUhr::now();
  TUhr::time_point ende{};
  auto *fenster = new TfrmMain();
  fenster->ProgrammStartSetzen(true);
  fenster->ArgumenteSetzen({});
  int exitCode = -1;
  fenster->ProzessBeenden = [&](int ACode) {
    exitCode = ACode;
    schleife.quit();
  };
  fenster->NeustartHook = [] {};
  fenster->ErzwingenHook = [](int) {};
  // Usable: the start-up step has ended and nothing is left in the queue. The dispatcher says
  // so right before it would wait for new events.
  const auto verbindung = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                                           &schleife, [&] {
                                             if (ende == TUhr::time_point{} && fenster->StartBeendet()) {
                                               ende = TUhr::now();
                                               schleife.quit();
                                             }
                                           });
  bool abgelaufen = false;
  QTimer wache;
  wache.setSingleShot(true);
  QObject::connect(&wache, &QTimer::timeout, &schleife, [&] {
    // A message box of a failed start-up would hold the loop: close it.
    abgelaufen = true;
    if (QWidget *modal = QApplication::activeModalWidget())
      modal->close();
    schleife.quit();
  });
  wache.start(60000);
  fenster->show();
  schleife.exec();
  QObject::disconnect(verbindung);
  qApp->removeEventFilter(&fueller);
  lauf.Aufrufe = GAufrufe;
  if (abgelaufen)
    lauf.Fehler = QStringLiteral("the start did not end within 60 s");
  else if (exitCode >= 0)
    lauf.Fehler = QStringLiteral("the start ended the process with %1").arg(exitCode);
  else if (fueller.Akzeptiert == TUhr::time_point{})
    lauf.Fehler = QStringLiteral("the sign-in dialog was not accepted");
  else if (!ERPAngemeldet)
    lauf.Fehler = QStringLiteral("not signed in after the start");
  else if (const QString mangel = NichtBereit(*fenster); !mangel.isEmpty())
    lauf.Fehler = QStringLiteral("the window is not usable after the start: ") + mangel;
  else {
    lauf.Ok = true;
    lauf.FensterBisDialogMs = Ms(fueller.Gezeigt - anfang);
    lauf.AbAnmeldungMs = Ms(ende - fueller.Akzeptiert);
  }
  delete fenster;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return lauf;
}

// The server calls the start makes after the sign-in, in its order, straight through the proxies:
// user settings and tenant defaults, every design in one answer, the design stamp, the field
// presets. The stored documents come with the settings; the dashboard asks the server nothing yet.
void PeerAufrufe()
{
  auto einstellungen = ERPEinstellungService();
  benchmark::DoNotOptimize(einstellungen->GetAlleEinstellungen());
  benchmark::DoNotOptimize(einstellungen->GetAlleStandardEinstellungen());
  auto designs = ERPDesignService();
  benchmark::DoNotOptimize(designs->GetAlleDesigns());
  benchmark::DoNotOptimize(designs->DesignStand());
  benchmark::DoNotOptimize(ERPTabellenService()->FeldVorgaben());
}

// The figures of every round, for the medians main prints.
struct TRunde {
  double StartMs, PeerMs, FensterBisDialogMs;
  int StartAufrufe, PeerAufrufe;
};
std::vector<TRunde> GRunden;

// Times the server calls of PeerAufrufe; ARufe receives their round trips.
double PeerMessen(int &ARufe)
{
  GAufrufe = 0;
  const TUhr::time_point anfang = TUhr::now();
  PeerAufrufe();
  const double ms = Ms(TUhr::now() - anfang);
  ARufe = GAufrufe;
  return ms;
}

// Each round one start and, right after it under the same machine load, one peer round; the
// benchmark's time is the start's.
void Start(benchmark::State &AState)
{
  for (auto _ : AState) {
    const TStartLauf lauf = EinStart();
    if (!lauf.Ok) {
      AState.SkipWithError(qPrintable(lauf.Fehler));
      break;
    }
    int peerAufrufe = 0;
    const double peer = PeerMessen(peerAufrufe);
    AState.SetIterationTime(lauf.AbAnmeldungMs / 1000.0);
    AState.counters["fenster_bis_dialog_ms"] = lauf.FensterBisDialogMs;
    AState.counters["peer_ms"] = peer;
    AState.counters["start_durch_peer"] = lauf.AbAnmeldungMs / peer;
    AState.counters["server_aufrufe"] = lauf.Aufrufe;
    AState.counters["peer_aufrufe"] = peerAufrufe;
    GRunden.push_back({lauf.AbAnmeldungMs, peer, lauf.FensterBisDialogMs, lauf.Aufrufe, peerAufrufe});
  }
}
BENCHMARK(Start)->UseManualTime()->Iterations(1)->Repetitions(15)->Unit(benchmark::kMillisecond);

double Median(std::vector<double> AWerte)
{
  if (AWerte.empty())
    return 0;
  std::sort(AWerte.begin(), AWerte.end());
  const size_t n = AWerte.size();
  return n % 2 ? AWerte[n / 2] : (AWerte[n / 2 - 1] + AWerte[n / 2]) / 2;
}

// One design for every built-in module through the design service; false when the server does
// not answer all of them afterwards.
bool DesignsSpeichern()
{
  QElapsedTimer uhr;
  uhr.start();
  auto dienst = ERPDesignService();
  const QVector<TERPModulDef> module = ERPEingebauteModule();
  qint64 bytes = 0;
  for (const TERPModulDef &m : module) {
    TERPDesign design;
    design.Felder = StandardLayout(m.Columns, m.Id);
    const QString json = DesignZuJson(design);
    bytes += json.toUtf8().size();
    if (!dienst->SetDesign(m.Id, json))
      return false;
  }
  const auto alle = dienst->GetAlleDesigns();
  const int anzahl = alle ? alle->Count() : 0;
  std::fprintf(stderr, "%d designs stored through the design service in %lld ms (%lld KB of JSON, %lld bytes on average); "
                       "the server answers %d\n",
               int(module.size()), static_cast<long long>(uhr.elapsed()), static_cast<long long>(bytes / 1024),
               static_cast<long long>(module.isEmpty() ? 0 : bytes / module.size()), anzahl);
  return module.size() == 187 && anzahl == 187;
}

} // namespace

int main(int argc, char **argv)
{
  kivBench::UmgebungVorbereiten();
  TERPAnwendung app(argc, argv);
  benchmark::Initialize(&argc, argv);
  ERPStartVerdrahten();
  // The program's own road, but a window in this process never restarts or ends it.
  TfrmMain::ProgrammStartVorgabe = true;
  ERPStrgGehaltenHook = [] { return false; };

  // Stopped before the application object goes.
  kivBench::TBenchServer server;
  GServer = &server;
  const bool bereit = server.Anmelden(true) && server.Pruefen(DesignsSpeichern(), "187 designs on the server");
  int rc = 1;
  if (bereit) {
    AufrufeZaehlen();
    // Warm-up: the first start stores the program version, the peer opens its connection.
    const TStartLauf probe = EinStart();
    int peerAufrufe = 0;
    PeerMessen(peerAufrufe);
    if (!probe.Ok)
      std::fprintf(stderr, "warm-up start failed: %s\n", qPrintable(probe.Fehler));
    benchmark::RunSpecifiedBenchmarks();
    bool gleich = probe.Ok && !GRunden.empty();
    std::vector<double> start, peer, verhaeltnis, fenster, gesamt;
    for (const TRunde &r : GRunden) {
      gleich = gleich && r.StartAufrufe == r.PeerAufrufe;
      start.push_back(r.StartMs);
      peer.push_back(r.PeerMs);
      verhaeltnis.push_back(r.StartMs / r.PeerMs);
      fenster.push_back(r.FensterBisDialogMs);
      gesamt.push_back(r.FensterBisDialogMs + r.StartMs);
    }
    std::printf("server round trips after the sign-in: start %d, peer %d in the first round; %s in every round\n",
                GRunden.empty() ? probe.Aufrufe : GRunden.front().StartAufrufe,
                GRunden.empty() ? peerAufrufe : GRunden.front().PeerAufrufe, gleich ? "the same" : "NOT the same");
    if (gleich) {
      std::printf("medians of %d rounds: accepted sign-in to usable window %.2f ms (target under 1000 ms); the same "
                  "server calls straight through the proxies %.2f ms; ratio start/peer %.2f (median of the rounds' "
                  "ratios)\n",
                  int(GRunden.size()), Median(start), Median(peer), Median(verhaeltnis));
      std::printf("window created to sign-in dialog shown %.2f ms; with it, creation and loading without the sign-in "
                  "itself %.2f ms\n",
                  Median(fenster), Median(gesamt));
      rc = 0;
    }
  }
  benchmark::Shutdown();
  return rc;
}
