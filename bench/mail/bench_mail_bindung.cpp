// The mail binding on loopback against a kivERPServer of its own, driving a real mail view
// (offscreen): a 200 KB newsletter with 10 inline pictures from selection to painted message,
// uncached and cached; a page of 50 to painted rows; a 1 MB newsletter's peak resident growth;
// a folder of 10,000 mails loaded into the list page by page. A 5 ms timer on the UI thread
// records the longest gap meanwhile. Prints time, the longest gap and peak memory.
//
// Targets: uncached 400 ms, cached 100 ms, page 100 ms, gaps at most 20 ms, 1 MB newsletter at
// most 200 MB growth, 10,000 mails at most 100 MB growth.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <sys/resource.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "controls/kivERP.MailView.h"
#include "core/uERPModules.h"
#include "html/dom/kivHtml.Log.h"
#include "html/pipeline/uHtmlViewerPipeline.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/viewer/uHtmlViewer.h"
#include "kivServer.Datenbank.h"
#include "kivServer.Mail.h"
#include "kivServerFixture.h"
#include "mail/uERPMailBindung.h"
#include "shell/uERPHintergrund.h"
#include "../common/kivBenchStatus.h"

using namespace kivMail;

namespace {

// Whether the viewer paints the message itself: not the loading text a heavy document shows
// first while its scene is built one message-loop turn later.
bool InhaltDa(kivHtml::THtmlViewerViewport *AV)
{
  return AV->LoadingText().isEmpty() && !AV->Items().isEmpty() && !AV->DeferredRefineQueued();
}

// Whether the viewer has nothing left to do for the message: the exact scene (not the quick first
// pass) is shown and no refinement or image relayout is pending.
bool SzeneFertig(kivHtml::THtmlViewerViewport *AV)
{
  return InhaltDa(AV) && !AV->SceneUsesDeferredContentPlaceholders() && !AV->DeferredExactRefineQueued() &&
         !AV->PendingImageLayoutRefresh() && AV->DocumentLifecyclePhase() == kivHtml::THtmlDocumentLifecyclePhase::hdlpComplete;
}

// The real view behind the binding, with the moment each message and page was painted.
class TMessAnsicht : public IERPMailAnsicht {
public:
  explicit TMessAnsicht(TKivERPMailView *AView) : FView(AView), FInnen(ERPMailAnsichtFuer(AView))
  {
    FInnen->OnSelect = [this](const QString &A) {
      if (OnSelect)
        OnSelect(A);
    };
    FInnen->OnLoadMore = [this] {
      if (OnLoadMore)
        OnLoadMore();
    };
  }
  QElapsedTimer Uhr;
  qint64 NachrichtGemalt = -1, SeiteGemalt = -1;
  // The page's answer in the view, its rows set, its rows painted (ns since the start).
  qint64 SeiteDa = -1, SeiteGesetzt = -1, SeiteGemaltNs = -1;
  int Nachrichten = 0, Seiten = 0;
  // The UI thread's share of the last message: showing it and painting the view.
  qint64 NachrichtZeigenNs = 0;
  // The same in processor time of the UI thread (page faults included), which a loaded machine
  // does not stretch.
  qint64 NachrichtZeigenCpuNs = 0;
  // Of it: the view's ShowMessage alone (the rest is the synchronous paint), and the page faults
  // the UI thread took for both (fresh pixel and scene memory shows up here first).
  qint64 NachrichtGesetztNs = 0;
  // Whether the showing's paint drew the message itself, and its exact scene.
  bool InhaltBeimZeigen = false, FertigBeimZeigen = false;
  // Start and end of the showing on the gap meter's clock, to place it in the longest gap.
  const QElapsedTimer *Tickuhr = nullptr;
  qint64 NachrichtVonNs = 0, NachrichtBisNs = 0;
  long NachrichtFaults = 0;
  static long ThreadFaults()
  {
    rusage r{};
    getrusage(RUSAGE_THREAD, &r);
    return r.ru_minflt + r.ru_majflt;
  }
  static qint64 ThreadCpuNs()
  {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }

  QWidget *MenuEltern() override { return FInnen->MenuEltern(); }
  void Clear() override { FInnen->Clear(); }
  void SetItems(const std::vector<TERPMailZeile> &A, bool M) override
  {
    SeiteDa = Uhr.nsecsElapsed();
    FInnen->SetItems(A, M);
    SeiteGesetzt = Uhr.nsecsElapsed();
    FView->repaint();
    SeiteGemalt = Uhr.elapsed();
    SeiteGemaltNs = Uhr.nsecsElapsed();
    ++Seiten;
  }
  void AppendItems(const std::vector<TERPMailZeile> &A, bool M) override
  {
    FInnen->AppendItems(A, M);
    ++Seiten;
  }
  void LoadMoreDone(bool M) override { FInnen->LoadMoreDone(M); }
  bool SelectId(const QString &A) override { return FInnen->SelectId(A); }
  bool SelectFirst() override { return FInnen->SelectFirst(); }
  void ListeAuswahlLoeschen() override { FInnen->ListeAuswahlLoeschen(); }
  void SetUnread(const QString &A, bool U) override { FInnen->SetUnread(A, U); }
  bool UngelesenVon(const QString &A) override { return FInnen->UngelesenVon(A); }
  void UpdateVorschau(const QString &A, const QString &V) override { FInnen->UpdateVorschau(A, V); }
  QString VorschauVon(const QString &A) override { return FInnen->VorschauVon(A); }
  bool RemoveId(const QString &A) override { return FInnen->RemoveId(A); }
  void SetInfo(const QString &A) override { FInnen->SetInfo(A); }
  bool PartnerVon(const QString &A, QString &T, QString &N, QString &Na) override { return FInnen->PartnerVon(A, T, N, Na); }
  void UpdatePartner(const QString &A, const QString &T, const QString &N, const QString &Na, const QString &Ar) override
  {
    FInnen->UpdatePartner(A, T, N, Na, Ar);
  }
  TERPMailKopf KopfDaten() override { return FInnen->KopfDaten(); }
  int Count() override { return FInnen->Count(); }
  std::vector<TERPMailZeile> Items() override { return FInnen->Items(); }
  QString SelectedId() override { return FInnen->SelectedId(); }
  qreal ListeScrollPos() override { return FInnen->ListeScrollPos(); }
  void SetListeScrollPos(qreal P) override { FInnen->SetListeScrollPos(P); }
  void ShowLoading(const QString &A) override { FInnen->ShowLoading(A); }
  void ShowEmpty(const QString &A) override { FInnen->ShowEmpty(A); }
  void ShowMessage(const TERPMailKopf &K, const std::vector<TERPMailAnhang> &A, const kivHtml::THtmlPreparedDocument &D,
                   bool E) override
  {
    const qint64 vorher = Uhr.nsecsElapsed();
    const qint64 cpuVorher = ThreadCpuNs();
    if (Tickuhr)
      NachrichtVonNs = Tickuhr->nsecsElapsed();
    const long fehlVorher = ThreadFaults();
    FInnen->ShowMessage(K, A, D, E);
    NachrichtGesetztNs = Uhr.nsecsElapsed() - vorher;
    // The widgets the showing made visible have their paint requests queued; the program's event
    // loop paints them with the view once, so the forced paint here takes them along instead of
    // leaving a second paint of the same widgets to the next turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    FView->repaint();
    InhaltBeimZeigen = InhaltDa(FView->Viewer()->Viewport());
    FertigBeimZeigen = SzeneFertig(FView->Viewer()->Viewport());
    NachrichtFaults = ThreadFaults() - fehlVorher;
    NachrichtGemalt = Uhr.elapsed();
    NachrichtZeigenNs = Uhr.nsecsElapsed() - vorher;
    NachrichtZeigenCpuNs = ThreadCpuNs() - cpuVorher;
    if (Tickuhr)
      NachrichtBisNs = Tickuhr->nsecsElapsed();
    ++Nachrichten;
  }
  void SetImagesLoading(bool A) override { FInnen->SetImagesLoading(A); }
  float ViewerBreite() override { return FInnen->ViewerBreite(); }
  float SzenenBreite() override { return FInnen->SzenenBreite(); }

private:
  TKivERPMailView *FView;
  std::unique_ptr<IERPMailAnsicht> FInnen;
};

// Longest gap between two 5 ms ticks on the UI thread.
struct TLueckenMesser {
  QTimer Timer;
  QElapsedTimer Uhr;
  // Nanoseconds on Uhr: the last tick, the longest gap and where it began.
  qint64 Letzte = 0, MaxNs = 0, MaxVonNs = 0;
  TLueckenMesser()
  {
    Timer.setInterval(5);
    Timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&Timer, &QTimer::timeout, [this] { Tick(); });
  }
  // The UI thread's processor time between two ticks: on a loaded machine the wall gap also
  // holds the time other processes had the core, this only the thread's own work.
  qint64 LetzteCpu = 0, MaxCpuNs = 0, MaxCpuVonNs = 0;
  // Gaps with more than 8 ms of the thread's own work: start, wall span, processor time (ns).
  struct TLange {
    qint64 Von, Wand, Cpu;
  };
  std::vector<TLange> Lange;
  QString LangeText() const
  {
    QStringList l;
    for (const TLange &g : Lange)
      l << QStringLiteral("%1+%2/%3").arg(g.Von / 1e6, 0, 'f', 1).arg(g.Wand / 1e6, 0, 'f', 1).arg(g.Cpu / 1e6, 0, 'f', 1);
    return l.join(QLatin1Char(' '));
  }
  static qint64 CpuNs()
  {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }
  void Tick()
  {
    const qint64 t = Uhr.nsecsElapsed(), c = CpuNs();
    if (t - Letzte > MaxNs) {
      MaxNs = t - Letzte;
      MaxVonNs = Letzte;
    }
    if (c - LetzteCpu > MaxCpuNs) {
      MaxCpuNs = c - LetzteCpu;
      MaxCpuVonNs = Letzte;
    }
    if (c - LetzteCpu > 8000000 && Lange.size() < 64)
      Lange.push_back({Letzte, t - Letzte, c - LetzteCpu});
    Letzte = t;
    LetzteCpu = c;
  }
  void Start()
  {
    Uhr.start();
    Letzte = 0;
    MaxNs = 0;
    MaxVonNs = 0;
    LetzteCpu = CpuNs();
    MaxCpuNs = 0;
    MaxCpuVonNs = 0;
    Lange.clear();
    Timer.start();
  }
  // The span since the last tick counts too: the work that ends a measurement (showing and
  // painting the message) runs after the last tick and would otherwise never be seen.
  qint64 Stopp()
  {
    Timer.stop();
    Tick();
    return (MaxNs + 500000) / 1000000;
  }
};

bool Warten(const std::function<bool()> &ABis, int AMs = 120000)
{
  QElapsedTimer t;
  t.start();
  while (!ABis()) {
    if (t.elapsed() > AMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Lets every job finish (the mail shown first after a page load, a preparation still running),
// so that each figure is measured alone.
void Ruhe()
{
  Warten([] { return !HintergrundLaeuft(); });
  QCoreApplication::processEvents();
}

// The newsletter as on its first selection: not in the compact cache, its inline parts not on
// disk, its preparation not kept.
void Ungecacht(const QString &AId)
{
  Ruhe();
  MailKompaktCacheLeeren();
  kivHtml::ClearPreparedDocumentCache();
  const QString ordner = MailBilderOrdner(AId);
  if (!ordner.isEmpty())
    QDir(ordner).removeRecursively();
}

// KIV_BENCH_PERF_CTL=fifo (perf record -D -1 --control=fifo:fifo): the uncached showing alone
// is recorded.
void PerfSteuern(bool AAn, const char *ABefehl)
{
  const QByteArray pfad = qgetenv("KIV_BENCH_PERF_CTL");
  if (!AAn || pfad.isEmpty())
    return;
  QFile f(QString::fromLocal8Bit(pfad));
  if (f.open(QIODevice::WriteOnly)) {
    f.write(QByteArray(ABefehl) + '\n');
    f.close();
  }
}

} // namespace

int main(int argc, char **argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The bulk folder's size (10,000 unless given; a smaller one for quick runs of the message part).
  const int masse = argc > 1 ? std::max(50, std::atoi(argv[1])) : 10000;
  InitializeUERPHintergrund();
  kivHtml::InitializeHtmlViewer();
  // KIV_BENCH_MAIL_LOG=1: the viewer's own log lines with the time since start and the thread, to
  // see which thread does what while a message is shown.
  QElapsedTimer logUhr;
  logUhr.start();
  if (qEnvironmentVariableIntValue("KIV_BENCH_MAIL_LOG") == 1)
    kivHtml::SetMailComponentLogSink([&logUhr](const QString &AChannel, const QString &AText) {
      std::fprintf(stderr, "%9.3f %s %s %s\n", logUhr.nsecsElapsed() / 1e6,
                   QThread::currentThread() == qApp->thread() ? "ui" : "bg", qPrintable(AChannel), qPrintable(AText.left(300)));
    });
  ERPModuleRegistrieren();
  kivTest::TKivServer server;
  if (!server.Laeuft()) {
    std::fprintf(stderr, "server: %s\n", qPrintable(server.Fehler()));
    return 1;
  }
  QHash<QString, QString> ids;
  {
    QTemporaryDir dir;
    QProcess py;
    py.start(QStringLiteral("python3"), {QString::fromUtf8(KIV_MAIL_BINDUNG_FIXTURES), dir.path(), QStringLiteral("http://127.0.0.1:9"),
                                         QString::number(masse), QStringLiteral("bench")});
    if (!py.waitForFinished(600000) || py.exitCode() != 0)
      return 2;
    kivServer::TDatenbank db(server.DatenbankPfad());
    kivServer::MailSchemaAnlegen(db);
    const QString mandant = db.Wert(QStringLiteral("SELECT default_tenant_id FROM kiv_users WHERE login = 'admin'")).value_or(QString());
    for (const char *konto : {"team", "masse"})
      db.Exec(QStringLiteral("INSERT INTO postfaecher (id, tenant_id, row_version, is_deleted, name, owner_login, visibility, group_code, enabled)"
                             " VALUES (?, ?, 1, 0, ?, 'admin', 'team', '', '1')"),
              {QString::fromLatin1(konto), mandant, QString::fromLatin1(konto)});
    QElapsedTimer t;
    t.start();
    kivServer::InTransaktion(db, [&] {
      for (const QFileInfo &f : QDir(dir.path()).entryInfoList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
        QFile d(f.filePath());
        d.open(QIODevice::ReadOnly);
        const QString konto = f.baseName().startsWith(QLatin1String("bulk")) ? QStringLiteral("masse") : QStringLiteral("team");
        ids[f.baseName()] = kivServer::MailImportieren(db, mandant, konto, d.readAll(), 1765000000000, QStringLiteral("bench")).Id;
      }
      return 0;
    });
    std::printf("import of %d mails: %lld ms\n", int(ids.size()), t.elapsed());
    // The import wrote its pages into the write-ahead log; they go into the database file here,
    // so the first measured page does not pay for the bulk import before it.
    QElapsedTimer c;
    c.start();
    db.Exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    std::printf("checkpoint after the import: %lld ms\n", c.elapsed());
  }
  server.ClientAnbinden();
  QString fehler;
  if (!ERPAnmelden(server.AdminLogin(), server.AdminPasswort(), fehler))
    return 3;
  LesenNachSekundenSetzen(0);

  TKivERPMailView view;
  view.resize(1400, 900);
  view.show();
  TMessAnsicht mess(&view);
  kivHtml::THtmlViewerViewport *viewport = view.Viewer()->Viewport();
  TERPMailBindung bindung(nullptr, &mess);
  TLueckenMesser luecken;
  mess.Tickuhr = &luecken.Uhr;
  bool ok = true;

  // A page of 50 to painted rows.
  bindung.SetKontoId(QStringLiteral("team"));
  bindung.Laden();
  Warten([&] { return !bindung.Laedt(); });
  Ruhe();
  bindung.SetKontoId(QStringLiteral("masse"));
  luecken.Start();
  mess.Uhr.start();
  bindung.Laden();
  Warten([&] { return mess.SeiteGemalt >= 0 && !bindung.Laedt(); });
  const qint64 seite = mess.SeiteGemalt;
  std::printf("page of 50 to painted rows: %lld ms (target 100), longest UI gap %lld ms\n", seite, luecken.Stopp());
  std::printf("  of it: answer in the view after %.1f ms, rows set in %.1f ms, painted in %.1f ms\n", mess.SeiteDa / 1e6,
              (mess.SeiteGesetzt - mess.SeiteDa) / 1e6, (mess.SeiteGemaltNs - mess.SeiteGesetzt) / 1e6);
  ok = ok && seite <= 100;
  // The same page again (the server's and the channel's caches warm), to tell the first request's
  // share from the page's own.
  for (int runde = 0; runde < 3; ++runde) {
    Ruhe();
    mess.SeiteGemalt = -1;
    mess.Uhr.start();
    bindung.Laden();
    Warten([&] { return mess.SeiteGemalt >= 0 && !bindung.Laedt(); });
    std::printf("  again: %lld ms (answer in the view after %.1f ms)\n", mess.SeiteGemalt, mess.SeiteDa / 1e6);
  }

  // The 200 KB newsletter with 10 inline pictures, uncached, then cached.
  for (int runde = 0; runde < 2; ++runde) {
    bindung.NachrichtZeigen(QString());
    if (runde == 0)
      Ungecacht(ids.value(QStringLiteral("gross-200k")));
    Ruhe();
    const int n = mess.Nachrichten;
    luecken.Start();
    mess.Uhr.start();
    if (qEnvironmentVariableIntValue("KIV_BENCH_MAIL_LOG") == 1)
      std::fprintf(stderr, "%9.3f -- %s 200 KB newsletter selected\n", logUhr.nsecsElapsed() / 1e6, runde == 0 ? "uncached" : "cached");
    PerfSteuern(runde == 0, "enable");
    bindung.NachrichtZeigen(ids.value(QStringLiteral("gross-200k")));
    // Painted is the message itself: a heavy document may show a loading text first and build
    // its scene on a later turn of the message loop, which the gaps must see as well.
    bool fertigGeworden = Warten([&] { return mess.Nachrichten > n; });
    const qint64 gezeigt = mess.NachrichtGemalt;
    // A state the showing's own paint drew already is not painted again: a second paint in the
    // same turn is the bench's, not the viewer's, and would stretch the measured gap.
    fertigGeworden = fertigGeworden && Warten([&] { return InhaltDa(viewport); });
    if (!mess.InhaltBeimZeigen)
      view.repaint();
    const qint64 inhalt = mess.Uhr.elapsed();
    fertigGeworden = fertigGeworden && Warten([&] { return SzeneFertig(viewport); });
    if (!fertigGeworden)
      std::printf("  (not painted within the bench's 120 s wait: the figures below are the wait's end)\n");
    ok = ok && fertigGeworden;
    if (!mess.FertigBeimZeigen)
      view.repaint();
    const qint64 fertig = mess.Uhr.elapsed();
    // The gaps are watched a while longer: work the first paint leaves to later turns (the
    // viewport bands, pictures arriving) must not stall the thread either.
    {
      QElapsedTimer nach;
      nach.start();
      Warten([&] { return nach.elapsed() > 300; });
    }
    const qint64 lueke = luecken.Stopp();
    PerfSteuern(runde == 0, "disable");
    // KIV_BENCH_MAIL_PNG=folder: the view as painted, to compare two builds pixel by pixel.
    // Taken after a second of events, so pictures still arriving are in it.
    if (const QString png = qEnvironmentVariable("KIV_BENCH_MAIL_PNG"); !png.isEmpty()) {
      QElapsedTimer w;
      w.start();
      Warten([&] { return w.elapsed() > 1000; });
      view.grab().save(png + (runde == 0 ? QStringLiteral("/uncached.png") : QStringLiteral("/cached.png")));
    }
    std::printf("%s 200 KB newsletter, selection to painted message: %lld ms (target %d), longest UI gap %lld ms (target 20)\n",
                runde == 0 ? "uncached" : "cached", inhalt, runde == 0 ? 400 : 100, lueke);
    std::printf("  of it on the UI thread: showing and painting the message %.1f ms (processor time %.1f ms); message handed"
                " to the view after %lld ms, exact scene painted after %lld ms\n",
                mess.NachrichtZeigenNs / 1e6, mess.NachrichtZeigenCpuNs / 1e6, gezeigt, fertig);
    std::printf("  of the showing: the view's ShowMessage %.1f ms, the paint %.1f ms; %ld page faults on the UI thread\n",
                mess.NachrichtGesetztNs / 1e6, (mess.NachrichtZeigenNs - mess.NachrichtGesetztNs) / 1e6, mess.NachrichtFaults);
    std::printf("  longest gap from %.1f to %.1f ms; the showing from %.1f to %.1f ms; most processor time between two"
                " ticks %.1f ms (from %.1f ms)\n",
                luecken.MaxVonNs / 1e6, (luecken.MaxVonNs + luecken.MaxNs) / 1e6, mess.NachrichtVonNs / 1e6,
                mess.NachrichtBisNs / 1e6, luecken.MaxCpuNs / 1e6, luecken.MaxCpuVonNs / 1e6);
    if (!luecken.Lange.empty())
      std::printf("  gaps with over 8 ms of processor time (start+wall/processor, ms): %s\n", qPrintable(luecken.LangeText()));
    ok = ok && inhalt <= (runde == 0 ? 400 : 100) && lueke <= 20;
  }

  // With KIV_BENCH_MAIL_PNG: the same mail once more after every shared scene and layout cache
  // was emptied (its pictures decoded by now), the picture a fresh build gives.
  if (const QString png = qEnvironmentVariable("KIV_BENCH_MAIL_PNG"); !png.isEmpty()) {
    bindung.NachrichtZeigen(QString());
    Ruhe();
    kivHtml::ClearSharedSceneCaches();
    kivHtml::ClearPreparedDocumentCache();
    const int n = mess.Nachrichten;
    bindung.NachrichtZeigen(ids.value(QStringLiteral("gross-200k")));
    Warten([&] { return mess.Nachrichten > n; });
    Warten([&] { return SzeneFertig(viewport); });
    QElapsedTimer w;
    w.start();
    Warten([&] { return w.elapsed() > 1000; });
    view.repaint();
    view.grab().save(png + QStringLiteral("/frisch.png"));
  }

  // KIV_BENCH_MAIL_NUR_200K=1 ends here (profiles of the message's UI-thread share).
  if (qEnvironmentVariableIntValue("KIV_BENCH_MAIL_NUR_200K") == 1) {
    Warten([] { return !HintergrundLaeuft(); });
    FinalizeUERPConnectionAnmeldung();
    FinalizeUERPConnection();
    kivTest::TKivServer::ClientLoesen();
    return ok ? 0 : 4;
  }

  // The 1 MB newsletter: peak resident growth.
  bindung.NachrichtZeigen(QString());
  Ungecacht(ids.value(QStringLiteral("gross-1m")));
  const double rss0 = ProcStatusMb("VmRSS:");
  ResetProcPeak();
  {
    const int n = mess.Nachrichten;
    mess.Uhr.start();
    bindung.NachrichtZeigen(ids.value(QStringLiteral("gross-1m")));
    const bool fertigGeworden = Warten([&] { return mess.Nachrichten > n; }) && Warten([&] { return SzeneFertig(viewport); });
    if (!fertigGeworden)
      std::printf("  (1 MB newsletter not painted within the bench's 120 s wait: the figures below are the wait's end)\n");
    ok = ok && fertigGeworden;
    view.repaint();
    const qint64 fertig = mess.Uhr.elapsed();
    const double wachstum = ProcStatusMb("VmHWM:") - rss0;
    std::printf("1 MB newsletter shown: %lld ms (handed to the view after %lld ms), peak resident growth %.1f MB (target 200)\n",
                fertig, mess.NachrichtGemalt, wachstum);
    ok = ok && wachstum <= 200;
  }

  // 10,000 mails into the list, page by page.
  bindung.NachrichtZeigen(QString());
  Ruhe();
  const double rss1 = ProcStatusMb("VmRSS:");
  ResetProcPeak();
  QElapsedTimer t;
  t.start();
  luecken.Start();
  bindung.SetKontoId(QStringLiteral("masse"));
  bindung.Laden();
  Warten([&] { return !bindung.Laedt(); });
  while (bindung.MehrVorhanden()) {
    bindung.WeitereLaden();
    Warten([&] { return !bindung.Laedt(); });
  }
  const qint64 lueke = luecken.Stopp();
  const double wachstum = ProcStatusMb("VmHWM:") - rss1;
  std::printf("%d-mail folder: %d rows in %lld ms, peak resident growth %.1f MB (target 100), longest UI gap %lld ms\n",
              masse, mess.Count(), t.elapsed(), wachstum, lueke);
  ok = ok && wachstum <= 100 && mess.Count() >= masse;
  std::printf("peak resident of the process: %.1f MB\n", ProcStatusMb("VmHWM:"));

  Warten([] { return !HintergrundLaeuft(); });
  FinalizeUERPConnectionAnmeldung();
  FinalizeUERPConnection();
  kivTest::TKivServer::ClientLoesen();
  return ok ? 0 : 4;
}
