// kiv_bench_html_viewer_road: the viewer's road on a real X server (run it through
// bench/html/viewer_road_bench.sh, which starts Xvfb at 1280 x 800): a window of the screen's size
// holding a THtmlViewer opens a generated newsletter (the mail fixtures' bodies repeated to the
// size asked for) with its images blocked, as a user opens a mail.
// - open to the loading text: from LoadHtml until the canvas has painted the loading text
//   (budget 100 ms; "none" when the document came without one);
// - open to the exact scene painted: until the approximate scene, the exact refine and a paint of
//   the exact scene are done (budget 2.5 s, and at most twice Chromium's time);
// - the scroll frame: one wheel step (a QWheelEvent of 120 units to the scroll area) and the
//   synchronous repaint of the canvas, 200 steps down the mail (median 8 ms, 95th percentile
//   16 ms);
// - peak resident growth of the open (VmHWM reset before it) per MB of mail (budget 150 MB);
// - with "bilder": "Bilder laden" (LoadRemoteImages) until the requested load reports, every
//   image of the mail made distinct and served by a cpp-httplib server on loopback as a 320 x 240
//   PNG; the peak growth of that phase (budget: the bitmap cache's 192 MiB) and the requests: per
//   path (paths asked more than once are named) and the references never asked for, the resident
//   size sampled every 20 ms with the time of its peak, and the UI thread's stalls over 20 ms.
//   KIV_BENCH_TRIM_MS=n (an experiment) has the sampler hand free heap pages back every n ms.
// Chromium beside it (viewer_road_chromium.mjs, puppeteer-core and chromium-headless-shell):
// navigation to the first screenshot of the same file, images blocked, minus an empty page's time;
// the ratio is printed.
// With "host" the mail is opened as the mail view opens one: the loading text shown at once
// (ShowLoading), the document prepared off the UI thread (PrepareHtmlDocumentForWidth) while the
// event loop runs, then LoadPreparedHtml with the prepared document on the UI thread. THtmlViewer's
// own LoadHtml prepares on the calling thread; it paints the loading text before it starts.
// Arguments: the size in MB (for example 1.25 or 5), then optionally "bilder" and "host". One size
// per process, so the memory figures start from a fresh heap. KIV_BENCH_OPEN_ONLY=1 stops after the
// open (for profiling it), KIV_BENCH_OPEN_LIMIT_S=n waits n s for the exact scene instead of 120
// (under valgrind). Run by hand; never in ctest.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <httplib.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../common/kivBenchNewsletter.h"
#include "../common/kivBenchStatus.h"
#include "html/dom/kivHtml.Log.h"
#include "html/pipeline/resources/uHtmlViewerBrowserResources.h"
#include "html/pipeline/uHtmlViewerPipeline.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "html/viewer/uHtmlViewer.h"

using namespace kivHtml;

namespace {

const char *Verdict(bool AOk) { return AOk ? "ok" : "OVER BUDGET"; }

void Pump(int AMs)
{
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < AMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The images the fixtures name on their two hosts, moved to the loopback server; the n-th image
// reference of the mail gets "?n=<n>", so every one is a fetch and a bitmap of its own.
QString ImagesOnLoopback(const QString &AHtml, const QString &ABase, int &ACount)
{
  // src="…", background="…" and url('…') in a style.
  static const QRegularExpression src(QStringLiteral(
      "(src=\"|background=\"|url\\(')https://(img\\.example\\.test|www\\.mailjet\\.com)([^\"'?]*)(\"|')"));
  QString out;
  out.reserve(AHtml.size() + AHtml.size() / 8);
  qsizetype at = 0;
  ACount = 0;
  for (auto it = src.globalMatch(AHtml); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += QStringView(AHtml).mid(at, m.capturedStart() - at);
    out += m.captured(1) + ABase + QLatin1Char('/') + m.captured(2) + m.captured(3) + QStringLiteral("?n=") +
           QString::number(ACount++) + m.captured(4);
    at = m.capturedEnd();
  }
  out += QStringView(AHtml).mid(at);
  return out;
}

std::string PngBytes()
{
  QImage img(320, 240, QImage::Format_RGB32);
  img.fill(qRgb(90, 140, 200));
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return out.toStdString();
}

QString NodeToolsDir()
{
  for (const QString &dir : {qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR),
                             QString::fromUtf8(KIV_NODE_DIR_FALLBACK)})
    if (!dir.isEmpty() && QFile::exists(dir + QStringLiteral("/tools/node_modules/puppeteer-core/package.json")))
      return dir + QStringLiteral("/tools");
  return QString();
}

QString Browser()
{
  for (const char *b : {"/usr/bin/chromium-headless-shell", "/usr/bin/chromium"})
    if (QFile::exists(QLatin1String(b)))
      return QLatin1String(b);
  return QString();
}

// Chromium's net time for the file (ms), -1 when the peer is missing or fails.
double ChromiumMs(const QString &AFile, const QString &AEmpty)
{
  const QString tools = NodeToolsDir(), browser = Browser();
  if (tools.isEmpty() || browser.isEmpty()) {
    std::printf("(Chromium peer skipped: puppeteer-core or the browser missing)\n");
    return -1;
  }
  QProcess node;
  node.start(QStringLiteral("node"), {QString::fromUtf8(KIV_BENCH_HTML_DIR) + QStringLiteral("/viewer_road_chromium.mjs"), tools, browser, AFile,
                                      AEmpty, QStringLiteral("3")});
  node.waitForFinished(600000);
  const QJsonObject o = QJsonDocument::fromJson(node.readAllStandardOutput().trimmed()).object();
  if (node.exitCode() != 0 || o.isEmpty()) {
    std::printf("(Chromium peer failed: %s)\n", node.readAllStandardError().constData());
    return -1;
  }
  std::printf("%-34s %8.1f ms  (file %.1f ms, empty page %.1f ms)\n", "chromium open to screenshot", o["net"].toDouble(),
              o["mail"].toDouble(), o["empty"].toDouble());
  return o["net"].toDouble();
}

// Times the end of the first paint of the canvas that shows the loading text.
class TLoadingPaintClock : public QObject {
public:
  TLoadingPaintClock(THtmlViewerViewport *AViewport, const QElapsedTimer &AClock) : FViewport(AViewport), FClock(AClock) {}
  double Ms = -1;

protected:
  bool eventFilter(QObject *AObject, QEvent *AEvent) override
  {
    if (AEvent->type() != QEvent::Paint || Ms >= 0 || FViewport->LoadingText().isEmpty() || FInside)
      return false;
    // The canvas paints now, inside this filter, so the time read after it is the paint's end.
    FInside = true;
    AObject->event(AEvent);
    FInside = false;
    Ms = double(FClock.nsecsElapsed()) / 1e6;
    return true;
  }

private:
  THtmlViewerViewport *FViewport;
  const QElapsedTimer &FClock;
  bool FInside = false;
};

} // namespace

int main(int argc, char **argv)
{
  QApplication app(argc, argv);
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    std::fprintf(stderr, "needs an X server: run bench/html/viewer_road_bench.sh\n");
    return 2;
  }
  const double mb = argc > 1 ? std::atof(argv[1]) : 5.0;
  bool images = false, host = false;
  for (int i = 2; i < argc; ++i) {
    images = images || QByteArray(argv[i]) == "bilder";
    host = host || QByteArray(argv[i]) == "host";
  }
  InstallHtmlQtTextMeasurer();
  THtmlViewerLifetime lifetime;

  // The image server: every path answers the same PNG; the requests are counted.
  httplib::Server server;
  const std::string png = PngBytes();
  std::atomic<int> requests{0};
  // Requests per path, so a second fetch of the same image shows by its name.
  std::mutex requestLock;
  std::map<std::string, int> requestsByPath;
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.Get(".*", [&](const httplib::Request &ARequest, httplib::Response &r) {
    ++requests;
    {
      std::lock_guard<std::mutex> g(requestLock);
      ++requestsByPath[ARequest.target];
    }
    r.set_content(png, "image/png");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serverThread([&] { server.listen_after_bind(); });
  THtmlBrowserLoaderSettings settings = SharedBrowserResourceLoader().Settings();
  settings.AllowPrivateHosts = true; // the loopback server stands in for the senders' servers
  SharedBrowserResourceLoader().SetSettings(settings);

  int imageCount = 0;
  const QString html = ImagesOnLoopback(KivBenchNewsletter(QString::fromUtf8(KIV_VIEWER_NEWSLETTER_DIR), qsizetype(mb * 1048576)),
                                        QStringLiteral("http://127.0.0.1:%1").arg(port), imageCount);
  const double mailMb = double(html.toUtf8().size()) / 1048576.0;
  QTemporaryDir dir;
  const QString mailFile = dir.filePath(QStringLiteral("mail.html")), emptyFile = dir.filePath(QStringLiteral("empty.html"));
  {
    QFile f(mailFile);
    f.open(QIODevice::WriteOnly);
    f.write(html.toUtf8());
    QFile e(emptyFile);
    e.open(QIODevice::WriteOnly);
    e.write("<!doctype html><html><body></body></html>");
  }
  std::printf("newsletter %.2f MB (UTF-8), %d images, Xvfb %dx%d\n", mailMb, imageCount,
              QGuiApplication::primaryScreen()->size().width(), QGuiApplication::primaryScreen()->size().height());

  QWidget window;
  auto *layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *viewer = new THtmlViewer(&window);
  layout->addWidget(viewer);
  window.resize(QGuiApplication::primaryScreen()->size());
  window.show();
  if (!QTest::qWaitForWindowExposed(&window))
    return 2;
  Pump(300);
  THtmlViewerViewport *v = viewer->Viewport();
  QList<bool> reports;
  viewer->OnRemoteImagesLoadComplete = [&](QObject *, bool AOk) { reports << AOk; };

  // The host road's worker. With KIV_BENCH_WARM_WORKER set it has prepared a small mail before, as
  // a pool thread of the mail view has after its first mail.
  QThreadPool hostPool;
  hostPool.setMaxThreadCount(1);
  hostPool.setExpiryTimeout(-1);
  if (host && qEnvironmentVariableIsSet("KIV_BENCH_WARM_WORKER")) {
    const QString small = KivBenchNewsletter(QString::fromUtf8(KIV_VIEWER_NEWSLETTER_DIR), 64 * 1024);
    hostPool.start([&] { PrepareHtmlDocumentForWidth(small, 600); });
    hostPool.waitForDone();
  }

  // KIV_BENCH_TRACE=1: the viewer's log lines with the time since the open and the thread, and
  // every stall of the UI thread over 20 ms (a 5 ms timer), to see what holds it.
  QElapsedTimer traceClock;
  QTimer gapTimer;
  qint64 lastTick = 0;
  const bool trace = qEnvironmentVariableIsSet("KIV_BENCH_TRACE");
  if (trace) {
    SetMailComponentLogSink([&traceClock](const QString &AChannel, const QString &AText) {
      std::fprintf(stderr, "%9.3f %s %s %s\n", traceClock.nsecsElapsed() / 1e6,
                   QThread::currentThread() == qApp->thread() ? "ui" : "bg", qPrintable(AChannel),
                   qPrintable(AText.left(300)));
    });
    gapTimer.setInterval(5);
    gapTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&gapTimer, &QTimer::timeout, [&] {
      const qint64 now = traceClock.elapsed();
      if (now - lastTick > 20)
        std::fprintf(stderr, "%9.3f ui stalled %lld ms (since %lld)\n", now * 1.0, now - lastTick, lastTick);
      lastTick = now;
    });
  }

  // Open.
  traceClock.start();
  if (trace)
    gapTimer.start();
  const double base = ProcStatusMb("VmRSS:");
  ResetProcPeak();
  QElapsedTimer t;
  t.start();
  double returnedMs = 0, loadingMs = -1, preparedMs = 0;
  if (host) {
    viewer->ShowLoading(QStringLiteral("Nachricht wird geladen ..."));
    v->Canvas()->repaint();
    loadingMs = double(t.nsecsElapsed()) / 1e6;
    const float width = std::max(v->GetDocumentViewportWidth(), 320.0f);
    THtmlPreparedDocument prepared;
    std::atomic<bool> ready{false};
    hostPool.start([&] {
      prepared = PrepareHtmlDocumentForWidth(html, width);
      ready = true;
    });
    QTimer wake;
    wake.start(1);
    while (!ready)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    hostPool.waitForDone();
    preparedMs = double(t.nsecsElapsed()) / 1e6;
    viewer->LoadPreparedHtml(prepared.PreparedHtml, prepared.Blocks, prepared.PreloadHints, prepared.SourceHtml);
    returnedMs = double(t.nsecsElapsed()) / 1e6;
  } else {
    // The loading text may be painted inside LoadHtml, before the preparation: the first paint of
    // the canvas showing it is timed where it ends.
    TLoadingPaintClock clock(v, t);
    v->Canvas()->installEventFilter(&clock);
    viewer->LoadHtml(html);
    returnedMs = double(t.nsecsElapsed()) / 1e6;
    if (clock.Ms < 0 && !v->LoadingText().isEmpty())
      v->Canvas()->repaint();
    v->Canvas()->removeEventFilter(&clock);
    loadingMs = clock.Ms;
  }
  // KIV_BENCH_OPEN_LIMIT_S=n waits n seconds for the exact scene instead of 120 (under valgrind).
  const int openLimitS = qEnvironmentVariableIsSet("KIV_BENCH_OPEN_LIMIT_S") ? qEnvironmentVariableIntValue("KIV_BENCH_OPEN_LIMIT_S") : 120;
  // Sleeps until the next event (the timer wakes it for the deadline): a loop of short
  // processEvents calls would take a whole processor from the scene threads it waits for.
  QTimer wake;
  wake.start(20);
  while (!(v->LoadingText().isEmpty() && !v->DeferredRefineQueued() && !v->DeferredExactRefineQueued() &&
           !v->Items().isEmpty() && v->LastSceneKey().endsWith(QLatin1String("|fast=0")))) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (t.elapsed() > openLimitS * 1000) {
      std::printf("the exact scene did not come within %d s\n", openLimitS);
      break;
    }
  }
  v->Canvas()->repaint();
  const double exactMs = double(t.nsecsElapsed()) / 1e6;
  gapTimer.stop();
  if (trace)
    std::printf("load trace: %s\nscene kernel %lld ms, items %lld ms\n", qPrintable(v->LastLoadTrace()),
                (long long)v->LastSceneKernelMs(), (long long)v->LastSceneItemsMs());
  const double growth = ProcPeakMb() - base;
  if (host)
    std::printf("%-34s %8.1f ms  (budget 100; prepared off the UI thread after %.1f ms, LoadPreparedHtml returned "
                "after %.1f ms)  %s\n",
                "open to loading text (host road)", loadingMs, preparedMs, returnedMs, Verdict(loadingMs <= 100));
  else if (loadingMs >= 0)
    std::printf("%-34s %8.1f ms  (budget 100; LoadHtml returned after %.1f ms)  %s\n", "open to loading text", loadingMs,
                returnedMs, Verdict(loadingMs <= 100));
  else
    std::printf("%-34s     none  (the document was shown at once)\n", "open to loading text");
  std::printf("%-34s %8.1f ms  (budget 2500)  %s\n", "open to exact scene painted", exactMs, Verdict(exactMs <= 2500));
  std::printf("%-34s %8.1f MB  %.1f MB per MB of mail (budget 150)  %s\n", "peak resident growth of the open", growth,
              growth / mailMb, Verdict(growth / mailMb <= 150));

  // KIV_BENCH_OPEN_ONLY=1: the open alone (for profiling the open; no scroll, no Chromium).
  if (qEnvironmentVariableIsSet("KIV_BENCH_OPEN_ONLY")) {
    server.stop();
    serverThread.join();
    return 0;
  }

  // Scroll: 200 wheel steps down, each with its synchronous repaint.
  Pump(200);
  std::vector<double> frames;
  QWidget *area = v->viewport();
  const QPointF at(area->width() / 2.0, area->height() / 2.0);
  for (int i = 0; i < 200; ++i) {
    QElapsedTimer f;
    f.start();
    QWheelEvent wheel(at, area->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(area, &wheel);
    v->Canvas()->repaint();
    frames.push_back(double(f.nsecsElapsed()) / 1e6);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  std::vector<double> sorted = frames;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2], p95 = sorted[sorted.size() * 95 / 100];
  std::printf("%-34s median %.2f ms, 95th %.2f ms, worst %.2f ms (budget 8 / 16), at %d of %d  %s\n",
              "scroll frame (200 wheel steps)", median, p95, sorted.back(), v->verticalScrollBar()->value(),
              v->verticalScrollBar()->maximum(), Verdict(median <= 8 && p95 <= 16));

  const double chromium = ChromiumMs(mailFile, emptyFile);
  if (chromium > 0)
    std::printf("%-34s %8.2f  (budget 2)  %s\n", "ratio viewer / chromium", exactMs / chromium,
                Verdict(exactMs / chromium <= 2));

  if (images) {
    const double base2 = ProcStatusMb("VmRSS:");
    ResetProcPeak();
    QElapsedTimer li;
    li.start();
    // Resident size every 20 ms: when the phase peaks says what holds the memory then (the images
    // arriving, or the layout that their sizes bring).
    std::atomic<bool> sampling{true};
    std::vector<std::pair<qint64, double>> samples;
    const int trimMs = qEnvironmentVariableIntValue("KIV_BENCH_TRIM_MS");
    qint64 trimNs = 0;
    int trims = 0;
    std::thread sampler([&] {
      qint64 lastTrim = 0;
      while (sampling.load()) {
        if (trimMs > 0 && li.elapsed() - lastTrim >= trimMs) {
          QElapsedTimer tt;
          tt.start();
          malloc_trim(0);
          trimNs += tt.nsecsElapsed();
          ++trims;
          lastTrim = li.elapsed();
        }
        samples.emplace_back(li.elapsed(), ProcStatusMb("VmRSS:") - base2);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    // The UI thread's stalls during the load: gaps of a 5 ms timer over 20 ms.
    QTimer stallTimer;
    qint64 lastStallTick = 0, longestStall = 0;
    int stalls = 0;
    stallTimer.setInterval(5);
    stallTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&stallTimer, &QTimer::timeout, [&] {
      const qint64 now = li.elapsed();
      if (now - lastStallTick > 20) {
        ++stalls;
        longestStall = std::max(longestStall, now - lastStallTick);
      }
      lastStallTick = now;
    });
    stallTimer.start();
    viewer->LoadRemoteImages();
    while (reports.isEmpty() && li.elapsed() < 300000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 reportMs = li.elapsed();
    while (v->GetPendingImageLoadCount() > 0 && li.elapsed() < 300000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    Pump(500);
    v->Canvas()->repaint();
    sampling = false;
    sampler.join();
    stallTimer.stop();
    std::printf("%-34s %d over 20 ms, longest %lld ms\n", "UI thread stalls during the load", stalls,
                (long long)longestStall);
    if (trims > 0)
      std::printf("%-34s %d calls, %.2f ms each\n", "malloc_trim (experiment)", trims, trimNs / 1e6 / trims);
    const double growth2 = ProcPeakMb() - base2;
    std::printf("%-34s %8.1f ms  %d requests for %d images, report %s  peak +%.1f MB (budget 192 MiB = 201 MB)  %s\n",
                "Bilder laden", double(li.nsecsElapsed()) / 1e6, requests.load(), imageCount,
                reports.isEmpty() ? "none" : (reports.first() ? "true" : "false"), growth2, Verdict(growth2 <= 201.3));
    {
      std::pair<qint64, double> top{0, 0};
      for (const auto &sm : samples)
        if (sm.second > top.second)
          top = sm;
      std::string line;
      for (size_t i = 0; i < samples.size(); i += 25)
        line += " " + std::to_string(samples[i].first) + ":" + std::to_string(int(samples[i].second));
      std::printf("%-34s report after %lld ms; sampled peak +%.1f MB at %lld ms; ms:MB%s\n", "resident during the load",
                  (long long)reportMs, top.second, (long long)top.first, line.c_str());
    }
    // Which paths came more than once, and how many image references were never asked for.
    std::lock_guard<std::mutex> g(requestLock);
    int repeated = 0, extra = 0;
    std::string names;
    for (const auto &[path, count] : requestsByPath)
      if (count > 1) {
        ++repeated;
        extra += count - 1;
        if (repeated <= 8)
          names += " " + path + " x" + std::to_string(count);
      }
    std::printf("%-34s %zu distinct paths, %d asked more than once (%d extra requests)%s\n", "requests by path",
                requestsByPath.size(), repeated, extra, names.c_str());
    std::vector<bool> asked(size_t(std::max(imageCount, 0)), false);
    for (const auto &[path, count] : requestsByPath) {
      const size_t at = path.rfind("?n=");
      if (at != std::string::npos) {
        const int n = std::atoi(path.c_str() + at + 3);
        if (n >= 0 && n < imageCount)
          asked[size_t(n)] = true;
      }
    }
    std::string missing;
    int missingCount = 0;
    for (int n = 0; n < imageCount; ++n)
      if (!asked[size_t(n)] && ++missingCount <= 12)
        missing += " " + std::to_string(n);
    std::printf("%-34s %d of %d never asked for%s\n", "image references", missingCount, imageCount, missing.c_str());
  } else if (requests.load() != 0) {
    std::printf("FAULT: %d requests while the images were blocked\n", requests.load());
  }
  std::printf("%-34s %8.1f MB\n", "process peak resident", ProcStatusMb("VmHWM:"));

  window.hide();
  delete viewer;
  server.stop();
  serverThread.join();
  return 0;
}
