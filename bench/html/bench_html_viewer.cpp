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
// - The paint plan: BuildPaintLayers on 10,000 and 40,000 items and the plan's memory above its
//   scene (bench_html_viewer_plan.cpp).
// - FindLinkAt over 10,000 scene items with nested scenes and table cells: the time of one hit
//   test at a random point (budget 1 ms on the average; the 99th percentile and the worst of
//   2,000 points are printed).
// - Peak resident growth (VmHWM, reset before each phase): the 1 MB open with layout (LoadHtml of
//   the prepared text, caches emptied first) at most 150 MB, what stays after the viewer is gone;
//   the same per MB at 5 MB; the 5 MB dump written to a file in blocks at most 16 MB.
// - Selection (run "selection"): the selectable tokens of the 5 MB document, a hit test per mouse
//   move over its tokens, select-all and copy, each with its budget and peak growth per MB.
// - Painting, at 1280 x 800: the first full paint of the 1 MB newsletter (layer bitmaps made and
//   rendered), one scroll step of 120 px with warm layer bitmaps (median and 95th percentile over
//   200 steps; budgets 8 and 16 ms), and the layer and band bitmaps held after scrolling to the
//   end (at most the viewport's 64 MiB budget). Painted as the canvas paints: the visible area
//   with 200 units above and below, into an image of the viewport's size.
// - Images: 1,000 distinct remote images (a 320 x 240 PNG each) from a cpp-httplib server on
//   loopback through the 16 shared workers into the decoded-bitmap cache (budget 3 s), with the
//   peak resident growth; FetchAndDecodeImage on a PNG, a JPEG and a WebP held in the loader's
//   memory cache against QImageReader alone on the same bytes (ratio at most 1.3).
// - On request ("shared layouts 1 MB"): the 1 MB newsletter's scene dump and selectable tokens
//   with layouts shared across source ids against every fragment laid out apiece, and the cold
//   open of both; KIV_BENCH_LAYOUT_SHARING=0 runs every case with the sharing off, and
//   KIV_BENCH_SCENE_SHARING=0 with the nested scenes built apiece (their sharing across source ids
//   off; the layouts stay shared unless switched off as well).
// Each LoadPreparedHtml case prints the work of its last round: the layout cache's hits and misses
// and how the nested scenes were answered.
// Wall time of the UI thread; best of KIV_BENCH_ROUNDS (3) runs. A first argument runs only the
// cases whose name contains it; run "memory open 1" and "memory open 5" each in a process of its
// own for the memory figures (a later case reuses the heap an earlier one freed). Run by hand;
// never in ctest.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QImage>
#include <QPainter>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <vector>
#include <atomic>
#include <thread>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>
#include <memory>
#include <vector>

#include <httplib.h>

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include "../common/kivBenchNewsletter.h"
#include "../common/kivBenchMass.h"
#include "../common/kivBenchStatus.h"
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutTableGrid.h"
#include "html/scene/kivHtml.Selection.h"
#include "html/pipeline/uHtmlViewerPipeline.h"
#include "html/pipeline/resources/uHtmlViewerBrowserResources.h"
#include "html/scene/kivHtml.SceneImageFetch.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.SceneNestedShare.h"
#include "html/scene/kivHtml.SceneViewer.h"
#include "html/scene/kivHtml.SceneWarm.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "html/viewer/uHtmlViewer.h"
#include "platform/gui/Clock.h"
#include "platform/rtl/Json.h"

using namespace kivHtml;

// The paint-plan cases (bench_html_viewer_plan.cpp).
bool RunPaintPlanBenches(const QString &AFilter, const QString &ANewsletterDir, int AViewportWidth);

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

constexpr int KPaintWidth = 1280;
constexpr int KPaintHeight = 800;

// One paint of the viewport's document at the scroll position, as the canvas paints it.
void PaintAt(THtmlViewerViewport &AViewport, QImage &AImage, float AScrollY)
{
  AImage.fill(Qt::white);
  QPainter painter(&AImage);
  THtmlQtCanvas canvas(painter);
  AViewport.PaintLayers(canvas, TRectF{0, AScrollY - 200, float(KPaintWidth), AScrollY + KPaintHeight + 200},
                        TPointF{0, -AScrollY});
}

double Percentile(std::vector<double> AValues, double AFraction)
{
  if (AValues.empty())
    return 0;
  std::sort(AValues.begin(), AValues.end());
  const size_t i = std::min(AValues.size() - 1, size_t(AFraction * double(AValues.size() - 1) + 0.5));
  return AValues[i];
}

// First full paint, warm scroll steps and the bitmaps held after scrolling to the end.
bool PaintCases()
{
  if (!Wanted("paint"))
    return true;
  const THtmlPreparedDocument doc = PrepareHtmlDocumentForWidth(Newsletter(1 << 20), KPaintWidth - 24);
  auto v = std::make_unique<THtmlViewerViewport>(nullptr);
  v->resize(KPaintWidth, KPaintHeight);
  v->show();
  QCoreApplication::processEvents();
  LoadToExactScene(*v, doc);
  if (!IsExact(*v) || v->PaintLayers().isEmpty()) {
    std::printf("%-34s NOT EXACT OR NO LAYERS\n", "paint 1 MB");
    return false;
  }
  QImage image(KPaintWidth, KPaintHeight, QImage::Format_ARGB32_Premultiplied);
  const double firstMs = BestMs([&] { v->BuildPaintLayers(); }, [&] { PaintAt(*v, image, 0); });
  std::printf("%-34s %8.2f ms  layers %lld  bitmaps %.1f MB  peak %.0f MB\n", "paint first screen 1 MB", firstMs,
              static_cast<long long>(v->PaintLayers().size()), double(v->LayerBitmapBytes()) / 1048576.0, PeakMb());

  constexpr int KSteps = 200;
  constexpr float KStep = 120;
  const float end = std::max(0.0f, v->GetDocumentHeight() - KPaintHeight);
  for (int i = 0; i <= KSteps; ++i)
    PaintAt(*v, image, std::min(end, i * KStep));  // warm the bitmaps along the way
  std::vector<double> steps;
  for (int i = 1; i <= KSteps; ++i) {
    QElapsedTimer t;
    t.start();
    PaintAt(*v, image, std::min(end, i * KStep));
    steps.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  const double median = Percentile(steps, 0.5), p95 = Percentile(steps, 0.95);
  const bool stepsOk = median <= 8 && p95 <= 16;
  std::printf("%-34s median %.2f ms, 95th %.2f ms (budget 8 / 16)  peak %.0f MB  %s\n", "scroll step 120 px warm",
              median, p95, PeakMb(), Verdict(stepsOk));

  int64_t most = 0;
  for (float y = 0; y <= end; y += KStep) {
    PaintAt(*v, image, y);
    most = std::max(most, v->LayerBitmapBytes());
  }
  PaintAt(*v, image, end);
  const double heldMb = double(v->LayerBitmapBytes()) / 1048576.0;
  const bool memOk = most <= THtmlViewerViewport::KLayerBitmapBudgetBytes;
  std::printf("%-34s %8.1f MB held at the end, %.1f MB most (budget 64)  height %.0f  peak %.0f MB  %s\n",
              "bitmaps after scrolling to the end", heldMb, double(most) / 1048576.0, double(end + KPaintHeight),
              PeakMb(), Verdict(memOk));
  return stepsOk && memOk;
}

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

// Selection on a 5 MB newsletter (separate from the cases above; "selection" runs only these):
// building the selectable tokens of the exact scene (budget 200 ms), a hit test per mouse move
// while dragging over a document of at least 50,000 tokens (budget 0.2 ms a move), select-all and
// copy through the control (HTML and text on the clipboard; budget 300 ms); peak resident growth
// per MB of mail: tokens at most 15 MB, select-all and copy at most 40 MB.
bool SelectionCases()
{
  bool ok = true;
  // KIV_BENCH_SELECTION_MB: another size (a profile of the walk on a smaller document).
  const int selectionMb = qEnvironmentVariableIntValue("KIV_BENCH_SELECTION_MB") > 0
                              ? qEnvironmentVariableIntValue("KIV_BENCH_SELECTION_MB")
                              : 5;
  const THtmlPreparedDocument doc =
      PrepareHtmlDocumentForWidth(Newsletter(qsizetype(selectionMb) << 20), KViewportWidth - 24);
  const double mb = double(doc.PreparedHtml.toUtf8().size()) / 1e6;
  ClearCaches();
  THtmlViewer viewer;
  viewer.resize(KViewportWidth, KViewportHeight);
  viewer.show();
  QCoreApplication::processEvents();
  THtmlViewerViewport &v = *viewer.Viewport();
  LoadToExactScene(v, doc);
  if (!IsExact(v)) {
    std::printf("selection: NOT EXACT\n");
    return false;
  }

  if (Wanted("selection tokens")) {
    malloc_trim(0);
    const double base = ProcStatusMb("VmRSS:");
    ResetProcPeak();
    v.InvalidateSelectionTokens();
    // Beside the wall time, the thread's own CPU time and the pages it touched afresh: on a loaded
    // machine the wall time also holds what other processes took.
    const auto threadCpuMs = [] {
      timespec t{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    const auto minorFaults = [] {
      rusage u{};
      getrusage(RUSAGE_THREAD, &u);
      return long(u.ru_minflt);
    };
    const double cpu0 = threadCpuMs();
    const long faults0 = minorFaults();
    QElapsedTimer first;
    first.start();
    v.EnsureSelectionTokens();
    const double firstMs = double(first.nsecsElapsed()) / 1e6;
    const double firstCpuMs = threadCpuMs() - cpu0;
    const long firstFaults = minorFaults() - faults0;
    const double growth = ProcPeakMb() - base;
    const THtmlSelectableTextTokens firstTokens = v.SelectionTokens();
    const double ms = BestMs([&] { v.InvalidateSelectionTokens(); }, [&] { v.EnsureSelectionTokens(); });
    // Later walks reuse what the first one built: they must give the very same list.
    const bool same = v.SelectionTokens() == firstTokens;
    ok &= same;
    std::printf("%-34s %8.1f ms (the first walk after the scene build; CPU %.1f ms, %ld pages touched afresh); "
                "later walks give the same tokens: %s\n",
                "selection tokens 5 MB first", firstMs, firstCpuMs, firstFaults, same ? "yes" : "NO");
    const double perMb = growth / mb;
    const bool inBudget = ms <= 200 && perMb <= 15;
    ok &= inBudget;
    std::printf("%-34s %8.1f ms (budget 200)  %lld tokens  peak +%.1f MB = %.1f MB per MB (budget 15)  %s\n",
                "selection tokens 5 MB", ms, static_cast<long long>(v.SelectionTokens().size()), growth, perMb,
                Verdict(inBudget));
    // What the viewer keeps of its document's nested scenes beside the shared cache, by the
    // cache's estimate (they stop at their limit).
    std::printf("%-34s %8.1f MB kept by the viewer (limit %.0f)  shared nested cache %.1f MB\n",
                "nested scenes pinned 5 MB", double(NestedScenePinsTotalCost()) / 1048576.0,
                double(KHtmlNestedScenePinCostLimit) / 1048576.0, double(NestedSceneCacheTotalCost()) / 1048576.0);
  }

  if (Wanted("selection hit test")) {
    v.EnsureSelectionTokens();
    const THtmlSelectableTextTokens &tokens = v.SelectionTokens();
    const qsizetype count = tokens.size();
    // A drag from the first token down through the document: every move hit-tests the list.
    const float height = v.GetDocumentHeight();
    const int moves = 2000;
    // Start on the first text token (a press on an image selects it without a drag).
    qsizetype first = 0;
    while (first < count && tokens.at(first).IsObject)
      ++first;
    const TRectF start = tokens.at(std::min(first, count - 1)).Rect;
    v.BeginSelectionAt(TPointF{start.Left + 1, (start.Top + start.Bottom) / 2}, false);
    const bool dragging = v.SelectingText();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < moves; ++i)
      v.ExtendSelectionTo(TPointF{float(37 * i % 600), height * float(i) / float(moves)});
    const double perMove = double(t.nsecsElapsed()) / 1e6 / moves;
    v.EndSelectionAt(TPointF{300, height - 1});
    const bool inBudget = dragging && perMove <= 0.2;
    ok &= inBudget;
    std::printf("%-34s %8.4f ms a move (budget 0.2)  over %lld tokens%s  %s\n", "selection hit test per move",
                perMove, static_cast<long long>(count), count >= 50000 ? "" : " (fewer than 50,000)",
                dragging ? Verdict(inBudget) : "NO DRAG");
  }

  if (Wanted("selection select-all and copy")) {
    v.EnsureSelectionTokens();
    malloc_trim(0);
    const double base = ProcStatusMb("VmRSS:");
    ResetProcPeak();
    viewer.SelectAll();
    v.CopySelectionToClipboard();
    const double growth = ProcPeakMb() - base;
    const double ms = BestMs([&] { QApplication::clipboard()->clear(); },
                             [&] {
                               viewer.SelectAll();
                               v.CopySelectionToClipboard();
                             });
    const QMimeData *data = QApplication::clipboard()->mimeData();
    const bool copied = data && data->hasHtml() && data->text().size() > 1000;
    const double perMb = growth / mb;
    const bool inBudget = copied && ms <= 300 && perMb <= 40;
    ok &= inBudget;
    std::printf("%-34s %8.1f ms (budget 300)  text %lld  html %lld  peak +%.1f MB = %.1f MB per MB (budget 40)  %s\n",
                "selection select-all and copy 5 MB", ms, static_cast<long long>(data ? data->text().size() : 0),
                static_cast<long long>(data ? data->html().size() : 0), growth, perMb,
                copied ? Verdict(inBudget) : "NOT COPIED");
  }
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

// One link hit test per pointer move over a long scene: 10,000 items of text with linked tokens,
// image links, table rows whose cells carry links or linked runs, and containers whose nested
// HTML holds the links, all over a background item that contains every point.
bool FindLinkAtManyItems()
{
  if (!Wanted("FindLinkAt"))
    return true;
  auto v = NewViewport();
  THtmlPaintItems items;
  constexpr int KItems = 10000;
  constexpr float KRow = 20;
  THtmlPaintItem background;
  background.Kind = THtmlPaintItemKind::mpiContainer;
  background.Rect = {0, 0, 600, KRow * KItems};
  items << background;
  for (int i = 1; i < KItems; ++i) {
    THtmlPaintItem item;
    item.SourceNodeId = uint64_t(i);
    item.Rect = {0, KRow * float(i), 600, KRow * float(i + 1)};
    switch (i % 5) {
    case 0: {
      item.Kind = THtmlPaintItemKind::mpiContainer;
      item.NestedHtml = QStringLiteral("<p style='margin:0'>Rubrik %1 <a href='https://n.example/%1'>mehr</a></p>").arg(i % 16);
      break;
    }
    case 1: {
      item.Kind = THtmlPaintItemKind::mpiTableRow;
      for (int c = 0; c < 3; ++c) {
        THtmlLayoutCell cell;
        THtmlLayoutRun run;
        run.SourceNodeId = uint64_t(i * 10 + c);
        run.Text = QStringLiteral("Zelle");
        if (c == 1)
          cell.LinkHref = run.LinkHref = QStringLiteral("https://zelle.example/%1").arg(i);
        cell.Runs << run;
        item.CellItems << cell;
        item.CellRects << TRectF{200.0f * float(c), item.Rect.Top, 200.0f * float(c + 1), item.Rect.Bottom};
      }
      item.CellPaintOrder = {0, 1, 2};
      break;
    }
    case 2:
      item.Kind = THtmlPaintItemKind::mpiImage;
      item.Rect.Right = 300;
      item.Url = QStringLiteral("https://bild.example/%1").arg(i);
      break;
    default: {
      item.Kind = THtmlPaintItemKind::mpiText;
      for (int t = 0; t < 8; ++t) {
        THtmlTextLayoutToken token;
        token.Rect = {75.0f * float(t), item.Rect.Top, 75.0f * float(t + 1), item.Rect.Bottom};
        token.Text = QStringLiteral("Wort");
        token.SourceNodeId = uint64_t(i * 10 + t);
        if (t % 3 == 1)
          token.EditStyle().LinkHref = QStringLiteral("https://text.example/%1/%2").arg(i).arg(t);
        item.TextTokens << token;
      }
      break;
    }
    }
    items << item;
  }
  // Points spread over the document (a fixed sequence), nested scenes warmed once.
  QList<TPointF> points;
  uint32_t seed = 12345;
  auto next = [&seed] { seed = seed * 1664525u + 1013904223u; return float(seed >> 8) / float(1u << 24); };
  for (int k = 0; k < 2000; ++k)
    points << TPointF{next() * 600, next() * KRow * KItems};
  int found = 0;
  for (const TPointF p : points) {
    uint64_t node = 0;
    QString url;
    found += v->FindLinkAt(p, items, node, url);
  }
  malloc_trim(0);
  const double base = ProcStatusMb("VmRSS:");
  ResetProcPeak();
  std::vector<double> times;
  double total = 0;
  for (int round = 0; round < Rounds(); ++round)
    for (const TPointF p : points) {
      uint64_t node = 0;
      QString url;
      QElapsedTimer t;
      t.start();
      v->FindLinkAt(p, items, node, url);
      const double ms = double(t.nsecsElapsed()) / 1e6;
      times.push_back(ms);
      total += ms;
    }
  std::sort(times.begin(), times.end());
  const double average = total / double(times.size());
  const double p99 = times[times.size() * 99 / 100];
  const bool ok = average <= 1 && found > 0;
  std::printf("%-34s %8.4f ms average, %.4f ms at the 99th percentile, %.4f ms worst (budget 1)  links at %d of %lld "
              "points  peak +%.1f MB  %s\n",
              "FindLinkAt 10,000 items", average, p99, times.back(), found, static_cast<long long>(points.size()),
              ProcPeakMb() - base, Verdict(ok));
  return ok;
}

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
  // KIV_BENCH_LAYOUT_SHARING=0: every fragment laid out apiece, as before layouts were shared
  // across source ids (the same binary measures both).
  if (qEnvironmentVariableIsSet("KIV_BENCH_LAYOUT_SHARING") && qEnvironmentVariableIntValue("KIV_BENCH_LAYOUT_SHARING") == 0)
    SetHtmlLayoutSourceIdSharing(false);
  if (qEnvironmentVariableIsSet("KIV_BENCH_SCENE_SHARING") && qEnvironmentVariableIntValue("KIV_BENCH_SCENE_SHARING") == 0)
    SetNestedSceneSourceIdSharing(false);
  bool ok = true;

  // Memory first, while the process is still small.
  ok &= MemoryOpen("memory open 1 MB", 1 << 20, 150, false);
  ok &= MemoryOpen("memory open 5 MB", 5 << 20, 150, true);
  ok &= RunPaintPlanBenches(GFilter, QString(KIV_VIEWER_NEWSLETTER_DIR), KViewportWidth);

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

  // Asked for by name only: the 1 MB newsletter's exact scene and selectable tokens with layouts
  // shared across source ids against every fragment laid out on its own, and the time of both.
  if (!GFilter.isEmpty() && QStringLiteral("shared layouts 1 MB").contains(GFilter) && GFilter.size() >= 6) {
    const THtmlPreparedDocument doc = PrepareHtmlDocumentForWidth(Newsletter(1 << 20), KViewportWidth - 24);
    const auto load = [&](bool AShare, QByteArray &ADump, THtmlSelectableTextTokens &ATokens) {
      const bool previous = SetHtmlLayoutSourceIdSharing(AShare);
      ClearCaches();
      HtmlLayoutCache().ResetCounters();
      auto v = NewViewport();
      QElapsedTimer t;
      t.start();
      LoadToExactScene(*v, doc);
      const double ms = double(t.nsecsElapsed()) / 1e6;
      v->WriteSceneDump([&ADump](const char *AData, size_t ACount) {
        ADump.append(AData, qsizetype(ACount));
        return true;
      });
      v->EnsureSelectionTokens();
      ATokens = v->SelectionTokens();
      std::printf("%-34s %8.1f ms cold  layouts made %lld  %s\n", AShare ? "shared layouts 1 MB" : "layouts apiece 1 MB",
                  ms, static_cast<long long>(HtmlLayoutCache().MissCount()), IsExact(*v) ? "exact" : "NOT EXACT");
      SetHtmlLayoutSourceIdSharing(previous);
    };
    QByteArray apieceDump, sharedDump;
    THtmlSelectableTextTokens apieceTokens, sharedTokens;
    load(false, apieceDump, apieceTokens);
    load(true, sharedDump, sharedTokens);
    // The tokens by what the layouts give them (node, text, place to a hundredth): the places of a
    // few tokens differ in the last bits between a process's first and later loads whatever the
    // layouts (two loads with the sharing off show it as well).
    const auto near = [](float A, float B) { return std::fabs(A - B) < 0.01f; };
    bool sameTokens = apieceTokens.size() == sharedTokens.size();
    for (qsizetype i = 0; sameTokens && i < apieceTokens.size(); ++i) {
      const THtmlSelectableTextToken &x = apieceTokens[i], &y = sharedTokens[i];
      sameTokens = x.SourceNodeId == y.SourceNodeId && x.SourceTextOffset == y.SourceTextOffset &&
                   x.SourceTextLength == y.SourceTextLength && x.Text == y.Text && near(x.Rect.Left, y.Rect.Left) &&
                   near(x.Rect.Top, y.Rect.Top) && near(x.Rect.Right, y.Rect.Right) &&
                   near(x.Rect.Bottom, y.Rect.Bottom);
    }
    const bool same = apieceDump == sharedDump && sameTokens;
    ok &= same;
    std::printf("%-34s dump %lld bytes, %lld tokens: %s\n", "  same scene and tokens",
                static_cast<long long>(sharedDump.size()), static_cast<long long>(sharedTokens.size()),
                same ? "identical" : "DIFFERENT");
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
          HtmlLayoutCache().ResetCounters();
          ResetNestedSceneCounters();
        },
        [&] { LoadToExactScene(*v, doc); });
    // The work of the last round: a cache walked in a cycle longer than it holds answers nothing.
    const THtmlNestedSceneCounters nested = NestedSceneCounters();
    std::printf("    last round: layout cache %lld hits, %lld misses (%d held, %.1f MB); nested scenes %lld built, "
                "%lld pinned, %lld by alias, %lld by entry, %lld from a shared scene; pins %.1f MB, shared nested cache %d scenes, %.1f MB\n",
                static_cast<long long>(HtmlLayoutCache().HitCount()),
                static_cast<long long>(HtmlLayoutCache().MissCount()), HtmlLayoutCache().Count(),
                double(HtmlLayoutCache().Bytes()) / 1048576.0, static_cast<long long>(nested.Builds),
                static_cast<long long>(nested.PinHits), static_cast<long long>(nested.AliasHits),
                static_cast<long long>(nested.EntryHits), static_cast<long long>(NestedSceneSharedRestores()),
                double(NestedScenePinsTotalCost()) / 1048576.0,
                NestedSceneCacheCount(), double(NestedSceneCacheTotalCost()) / 1048576.0);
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
  ok &= FindLinkAtManyItems();
  ok &= PaintCases();
  ok &= DumpToFile(5 << 20);
  if (GFilter.isEmpty() || GFilter.startsWith(QLatin1String("selection")))
    ok &= SelectionCases();
  ok &= ImagesThroughWorkers();
  ok &= FetchAgainstReader();
  std::printf("%s\n", ok ? "all within budget" : "SOME CASES OVER BUDGET");
  return ok ? 0 : 1;
}
