// kiv_bench_html_viewer: the viewer's road from a prepared document to its exact scene, offscreen
// on one core, on generated newsletters of 1, 4 and 5 MB (the mail fixtures' bodies repeated).
// - LoadPreparedHtml to the exact scene, preparation excluded: the loading text, the queued
//   approximate scene and the exact refine (the 75 ms wait is skipped on a manual clock).
//   Budgets 300 ms at 1 MB and 1.5 s at 5 MB; the 4 MB / 1 MB ratio is printed (budget 5).
// - The same document again in a second viewer: a scene-cache hit, the whole load (form state,
//   background and style scans, two digests of the text) and the scene step alone (budget 5 ms
//   at 5 MB).
// - On request ("without viewer"): the scene of the 1 and 4 MB documents built without a
//   viewer, as the warm-up builds it.
// - BuildSceneDumpJson of the 1 MB document.
// - Peak resident growth (VmHWM, reset before each phase): the 1 MB open with layout (LoadHtml of
//   the prepared text, caches emptied first) at most 150 MB, what stays after the viewer is gone;
//   the same per MB at 5 MB; the 5 MB dump written to a file in blocks at most 16 MB.
// - Images: 1,000 distinct remote images (a 320 x 240 PNG each) from a cpp-httplib server on
//   loopback through the 16 shared workers into the decoded-bitmap cache (budget 3 s), with the
//   peak resident growth; FetchAndDecodeImage on a PNG, a JPEG and a WebP held in the loader's
//   memory cache against QImageReader alone on the same bytes (ratio at most 1.3).
// Wall time of the UI thread; best of KIV_BENCH_ROUNDS (3) runs. A first argument runs only the
// cases whose name contains it; run "memory open 1" and "memory open 5" each in a process of its
// own for the memory figures (a later case reuses the heap an earlier one freed). Run by hand;
// never in ctest.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <memory>

#include <httplib.h>

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include "../common/kivBenchNewsletter.h"
#include "../common/kivBenchMass.h"
#include "../common/kivBenchStatus.h"
#include "html/layout/kivHtml.LayoutTableGrid.h"
#include "html/pipeline/uHtmlViewerPipeline.h"
#include "html/pipeline/resources/uHtmlViewerBrowserResources.h"
#include "html/scene/kivHtml.SceneImageFetch.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneViewer.h"
#include "html/scene/kivHtml.SceneWarm.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "html/viewer/uHtmlViewer.h"
#include "platform/gui/Clock.h"
#include "platform/rtl/Json.h"

using namespace kivHtml;

namespace {

QString GFilter;
std::shared_ptr<TKivManualClock> GClock;
constexpr int KViewportWidth = 624; // document width 600, the mail view's usual width
constexpr int KViewportHeight = 800;

bool Wanted(const char *AName) { return GFilter.isEmpty() || QString::fromLatin1(AName).contains(GFilter); }

// A newsletter of about AUnits code units: the head of the first mail fixture, then the bodies
// of all of them in turn.
QString Newsletter(qsizetype AUnits)
{
  return KivBenchNewsletter(QString(KIV_VIEWER_NEWSLETTER_DIR), AUnits);
}

std::unique_ptr<THtmlViewerViewport> NewViewport()
{
  auto v = std::make_unique<THtmlViewerViewport>(nullptr);
  v->resize(KViewportWidth, KViewportHeight);
  v->show();
  QCoreApplication::processEvents();
  return v;
}

// Load, the queued approximate scene, the exact refine.
void LoadToExactScene(THtmlViewerViewport &AViewport, const THtmlPreparedDocument &ADocument)
{
  AViewport.LoadPreparedHtml(ADocument.PreparedHtml, ADocument.Blocks, QString());
  if (AViewport.DeferredRefineQueued())
    QCoreApplication::sendPostedEvents();
  if (AViewport.DeferredExactRefineQueued())
    GClock->Advance(75);
}

bool IsExact(const THtmlViewerViewport &AViewport)
{
  return AViewport.LastSceneKey().endsWith(QLatin1String("|fast=0")) && !AViewport.Items().isEmpty() &&
         AViewport.LoadingText().isEmpty();
}

void ClearCaches()
{
  ClearSharedSceneCaches();
  HtmlLayoutCache().Clear();
  ClearPreparedDocumentCache();
}

double BestMs(const std::function<void()> &ASetUp, const std::function<void()> &AWork)
{
  double best = 1e300;
  for (int i = 0; i < Rounds(); ++i) {
    if (ASetUp)
      ASetUp();
    QElapsedTimer t;
    t.start();
    AWork();
    best = std::min(best, double(t.nsecsElapsed()) / 1e6);
  }
  return best;
}

const char *Verdict(bool AOk) { return AOk ? "ok" : "OVER BUDGET"; }

// Peak growth of opening the prepared text with layout (LoadHtml), and what stays once the viewer
// and the caches are gone.
bool MemoryOpen(const char *AName, qsizetype AUnits, double ABudgetMb, bool APerMb)
{
  if (!Wanted(AName))
    return true;
  const QString prepared = PrepareHtmlDocumentForWidth(Newsletter(AUnits), KViewportWidth - 24).PreparedHtml;
  const double mb = double(prepared.toUtf8().size()) / 1e6;
  ClearCaches();
  auto v = NewViewport();
  v->SetCaptureSnapshotMode(true); // the exact scene at once
  // What preparation freed goes back to the system first, so the open cannot hide in it.
  malloc_trim(0);
  const double base = ProcStatusMb("VmRSS:");
  if (!ResetProcPeak())
    std::printf("(peak reset not possible; growth is since the process start)\n");
  v->LoadHtml(prepared);
  const double growth = ProcPeakMb() - base;
  const bool exact = IsExact(*v);
  v.reset();
  ClearCaches();
  malloc_trim(0);
  const double stays = ProcStatusMb("VmRSS:") - base;
  const double shown = APerMb ? growth / mb : growth;
  const bool ok = exact && shown <= ABudgetMb;
  std::printf("%-34s %5.2f MB  peak +%7.1f MB%s (budget %.0f%s)  stays %+6.1f MB  %s\n", AName, mb, growth,
              APerMb ? qPrintable(QStringLiteral(" = %1 MB per MB").arg(shown, 0, 'f', 1)) : "", ABudgetMb,
              APerMb ? " per MB" : "", stays, exact ? Verdict(ok) : "NOT EXACT");
  return ok;
}

bool DumpToFile(qsizetype AUnits)
{
  const char *name = "dump 5 MB to file";
  if (!Wanted(name))
    return true;
  const THtmlPreparedDocument doc = PrepareHtmlDocumentForWidth(Newsletter(AUnits), KViewportWidth - 24);
  ClearCaches();
  auto v = NewViewport();
  LoadToExactScene(*v, doc);
  QTemporaryDir dir;
  QFile f(dir.filePath(QStringLiteral("scene.json")));
  if (!f.open(QIODevice::WriteOnly))
    return false;
  malloc_trim(0);
  const double base = ProcStatusMb("VmRSS:");
  ResetProcPeak();
  QElapsedTimer t;
  t.start();
  // The viewer hands the text over in blocks as it writes it; the whole document is never held.
  qint64 written = 0;
  const bool complete = v->WriteSceneDump([&](const char *AData, size_t ACount) {
    const qint64 n = f.write(AData, qint64(ACount));
    written += std::max<qint64>(n, 0);
    return n == qint64(ACount);
  });
  f.close();
  const double ms = double(t.nsecsElapsed()) / 1e6;
  const double growth = ProcPeakMb() - base;
  const bool ok = complete && growth <= 16;
  std::printf("%-34s %8.1f ms  %6.1f MB written  peak +%.1f MB (budget 16)  %s\n", name, ms,
              double(written) / 1e6, growth, complete ? Verdict(ok) : "WRITE FAILED");
  return ok;
}


// A picture with some structure (gradients and shapes), so the encoders do real work.
QByteArray EncodedPicture(int AW, int AH, const char *AFormat)
{
  QImage img(AW, AH, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, AW, AH);
  g.setColorAt(0, QColor(20, 90, 200));
  g.setColorAt(1, QColor(250, 200, 40));
  p.fillRect(img.rect(), g);
  for (int i = 0; i < 40; ++i) {
    p.setBrush(QColor::fromHsv((i * 37) % 360, 180, 220));
    p.drawEllipse(QPointF((i * 53) % AW, (i * 29) % AH), AW / 12.0, AH / 12.0);
  }
  p.end();
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, AFormat, 85);
  return out;
}

// A plain HTTP server on 127.0.0.1 serving one body under every path, counting requests.
struct TImageServer {
  httplib::Server Server;
  std::thread Thread;
  int Port = 0;
  std::atomic<int> Requests{0};
  TImageServer(const QByteArray &ABody, const char *AType)
  {
    const std::string body = ABody.toStdString();
    const std::string type = AType;
    Server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    Server.Get(".*", [this, body, type](const httplib::Request &, httplib::Response &r) {
      ++Requests;
      // Fresh for an hour: a repeated fetch is answered from the loader's memory cache.
      r.set_header("Cache-Control", "max-age=3600");
      r.set_content(body, type);
    });
    Port = Server.bind_to_any_port("127.0.0.1");
    Thread = std::thread([this] { Server.listen_after_bind(); });
    while (!Server.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TImageServer()
  {
    Server.stop();
    Thread.join();
  }
  QString Url(const QString &APath) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(Port).arg(APath); }
};

void AllowLoopbackImages()
{
  THtmlBrowserLoaderSettings s = SharedBrowserResourceLoader().Settings();
  s.AllowPrivateHosts = true;
  SharedBrowserResourceLoader().SetSettings(s);
}

bool ImagesThroughWorkers()
{
  if (!Wanted("images through workers"))
    return true;
  AllowLoopbackImages();
  TImageServer server(EncodedPicture(320, 240, "PNG"), "image/png");
  double best = 1e300, peakGrowth = 0;
  bool all = true;
  for (int round = 0; round < Rounds(); ++round) {
    SharedBrowserResourceLoader().ClearCache();
    ClearCaches();
    auto v = NewViewport();
    v->SetAllowRemoteImages(true);
    const int before = server.Requests.load();
    malloc_trim(0);
    const double base = ProcStatusMb("VmRSS:");
    ResetProcPeak();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 1000; ++i)
      v->QueueImageLoad(server.Url(QStringLiteral("/r%1/img%2.png").arg(round).arg(i)), false);
    while ((server.Requests.load() - before < 1000 || v->GetPendingImageLoadCount() > 0) && t.elapsed() < 60000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    all &= server.Requests.load() - before == 1000 && v->GetPendingImageLoadCount() == 0;
    best = std::min(best, ms);
    peakGrowth = std::max(peakGrowth, ProcPeakMb() - base);
    v.reset();
    QCoreApplication::processEvents();
  }
  const bool ok = all && best <= 3000;
  std::printf("%-34s %8.1f ms (budget 3000)  %d workers  peak +%.1f MB  %s\n", "images through workers 1000", best,
              HtmlImageLoadWorkerCount(), peakGrowth, all ? Verdict(ok) : "NOT ALL LOADED");
  return ok;
}

bool FetchAgainstReader()
{
  if (!Wanted("fetch and decode"))
    return true;
  AllowLoopbackImages();
  struct {
    const char *Name;
    QByteArray Bytes;
    const char *Type;
  } cases[] = {{"PNG 800x600", EncodedPicture(800, 600, "PNG"), "image/png"},
               {"JPEG 1600x1200", EncodedPicture(1600, 1200, "JPEG"), "image/jpeg"},
               {"WebP 800x600", EncodedPicture(800, 600, "WEBP"), "image/webp"}};
  bool ok = true;
  for (const auto &c : cases) {
    if (c.Bytes.isEmpty()) {
      std::printf("%-34s no encoder for the picture\n", c.Name);
      ok = false;
      continue;
    }
    TImageServer server(c.Bytes, c.Type);
    const QString url = server.Url(QStringLiteral("/picture"));
    QSizeF natural;
    bool durable = false;
    // Into the loader's memory cache first: the comparison is the decode path, not the network.
    (void)FetchAndDecodeImage(url, natural, durable, true, {});
    const int n = 20;
    const double fetchMs = BestMs(nullptr, [&] {
                             for (int i = 0; i < n; ++i)
                               (void)FetchAndDecodeImage(url, natural, durable, true, {});
                           }) / n;
    const double readerMs = BestMs(nullptr, [&] {
                              for (int i = 0; i < n; ++i) {
                                QBuffer buf;
                                buf.setData(c.Bytes);
                                buf.open(QIODevice::ReadOnly);
                                QImageReader reader(&buf);
                                QImage img = reader.read();
                                img.convertTo(QImage::Format_ARGB32_Premultiplied);
                              }
                            }) / n;
    const double ratio = fetchMs / readerMs;
    const bool caseOk = ratio <= 1.3 && server.Requests.load() == 1;
    ok &= caseOk;
    std::printf("%-34s %8.3f ms  reader %.3f ms  ratio %.2f (budget 1.3)  peak %.0f MB  %s\n",
                qPrintable(QStringLiteral("fetch and decode %1").arg(QString::fromLatin1(c.Name))), fetchMs, readerMs,
                ratio, PeakMb(), Verdict(caseOk));
  }
  return ok;
}

} // namespace

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc > 1)
    GFilter = QString::fromLocal8Bit(argv[1]);
  QThreadPool::globalInstance()->setMaxThreadCount(1);
  // Text is measured as the program measures it.
  InstallHtmlQtTextMeasurer();
  THtmlViewerLifetime lifetime;
  GClock = std::make_shared<TKivManualClock>();
  KivClock() = GClock;
  bool ok = true;

  // Memory first, while the process is still small.
  ok &= MemoryOpen("memory open 1 MB", 1 << 20, 150, false);
  ok &= MemoryOpen("memory open 5 MB", 5 << 20, 150, true);

  // The same scene built without a viewer (the warm-up's build): tells the viewer's share apart
  // from the scene builders'.
  for (const int mb : {1, 4}) {
    const QString name = QStringLiteral("scene build without viewer %1 MB").arg(mb);
    // Slow when the measurement cache is cold: only when asked for by name.
    if (GFilter.isEmpty() || !name.contains(GFilter) || GFilter.size() < 8)
      continue;
    const THtmlPreparedDocument doc = PrepareHtmlDocumentForWidth(Newsletter(qsizetype(mb) << 20), KViewportWidth - 24);
    bool built = false;
    const double ms = BestMs([] { ClearSharedSceneCaches(); },
                             [&] { built = BuildWarmScene(doc.PreparedHtml, doc.Blocks, doc.PreloadHints, false, 600); });
    std::printf("%-34s %8.1f ms  %s\n", qPrintable(name), ms, built ? "stored" : "NOT BUILT");
  }

  // Time: prepared documents of 1, 4 and 5 MB to the exact scene, then a cache hit.
  double at1 = 0, at4 = 0;
  std::unique_ptr<THtmlViewerViewport> shown1;
  for (const int mb : {1, 4, 5}) {
    const QString name = QStringLiteral("LoadPreparedHtml %1 MB").arg(mb);
    if (!Wanted(qPrintable(name)) && !(mb == 1 && Wanted("BuildSceneDumpJson")))
      continue;
    const THtmlPreparedDocument doc = PrepareHtmlDocumentForWidth(Newsletter(qsizetype(mb) << 20), KViewportWidth - 24);
    std::unique_ptr<THtmlViewerViewport> v;
    const double ms = BestMs(
        [&] {
          ClearSharedSceneCaches();
          v.reset();
          v = NewViewport();
        },
        [&] { LoadToExactScene(*v, doc); });
    const bool exact = IsExact(*v);
    const double budget = mb == 1 ? 300 : mb == 5 ? 1500 : 0;
    const bool inBudget = budget == 0 || ms <= budget;
    ok &= exact && inBudget;
    std::printf("%-34s %8.1f ms%s  items %lld  height %.0f  peak %.0f MB  %s\n", qPrintable(name), ms,
                budget > 0 ? qPrintable(QStringLiteral(" (budget %1)").arg(budget)) : "",
                static_cast<long long>(v->Items().size()), double(v->GetDocumentHeight()), PeakMb(),
                exact ? Verdict(inBudget) : "NOT EXACT");
    std::printf("    last build: kernel %lld ms, items %lld ms, pre-paint %lld ms; %s\n",
                static_cast<long long>(v->LastSceneKernelMs()), static_cast<long long>(v->LastSceneItemsMs()),
                static_cast<long long>(v->LastPrePaintMs()), qPrintable(v->LastLoadTrace()));
    if (mb == 1)
      at1 = ms;
    if (mb == 4)
      at4 = ms;

    // The same document in a second viewer: taken from the scene cache.
    auto again = NewViewport();
    const double hitMs = BestMs(nullptr, [&] { again->LoadPreparedHtml(doc.PreparedHtml, doc.Blocks, QString()); });
    const bool shared = again->Items().constData() == v->Items().constData();
    // The scene step alone: key, lookup, sharing the arrays, sizing the canvas.
    const double sceneMs = BestMs(nullptr, [&] { again->BuildScene(false); });
    // Of that, the key alone (a digest of the whole text).
    const double keyMs = BestMs(nullptr, [&] { (void)MakeSceneCacheKey(doc.PreparedHtml, false, false, 600, 0); });
    std::printf("    scene key alone %.3f ms\n", keyMs);
    const bool hitOk = IsExact(*again) && shared && (mb != 5 || sceneMs <= 5);
    ok &= hitOk;
    std::printf("%-34s %8.3f ms whole load, %.3f ms scene step%s  items shared %s  %s\n",
                qPrintable(QStringLiteral("  cache hit %1 MB").arg(mb)), hitMs, sceneMs,
                mb == 5 ? " (budget 5)" : "", shared ? "yes" : "NO", Verdict(hitOk));
    if (mb == 1)
      shown1 = std::move(v);
  }
  if (at1 > 0 && at4 > 0) {
    const double ratio = at4 / at1;
    ok &= ratio <= 5;
    std::printf("%-34s %8.2f (budget 5)  %s\n", "4n/n (4 MB / 1 MB)", ratio, Verdict(ratio <= 5));
  }
  if (shown1 && Wanted("BuildSceneDumpJson")) {
    qsizetype members = 0;
    const double ms = BestMs(nullptr, [&] { members = shown1->BuildSceneDumpJson().size(); });
    std::printf("%-34s %8.1f ms  members %lld  peak %.0f MB\n", "BuildSceneDumpJson 1 MB", ms,
                static_cast<long long>(members), PeakMb());
  }
  shown1.reset();
  ok &= DumpToFile(5 << 20);
  ok &= ImagesThroughWorkers();
  ok &= FetchAgainstReader();
  std::printf("%s\n", ok ? "all within budget" : "SOME CASES OVER BUDGET");
  return ok ? 0 : 1;
}
