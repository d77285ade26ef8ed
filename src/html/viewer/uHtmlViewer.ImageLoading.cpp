// Image loading for the viewer: the shared workers, the queue, impacts and refreshes, the warm-up
// and document preloads.
//
// Every viewer shares one pipeline: a key asked for by paint code or the scene walk goes onto one
// bounded queue that 16 workers drain; a worker fetches and decodes, stores the bitmap in the
// shared decoded-bitmap cache and hands the outcome to the UI thread, where the viewers that show
// the image repaint or lay out again. Remote keys carry demand counts (how many viewers want them
// now), so a worker drops or cancels a load nobody wants any more, and nothing remote is asked for
// by a viewer that does not show remote images.
//
// Two locks: the image lock (the scene's, for every image table) and the refresh lock (the loaded
// keys and the queued-refresh flag); the live-viewport list has its own. Code never holds the
// image lock while it takes another; a debug check enforces it.
#include "html/viewer/uHtmlViewer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "html/css/kivHtml.PreloadHints.h"
#include "html/dom/kivHtml.Log.h"
#include "html/pipeline/resources/uHtmlViewerBrowserResources.h"
#include "html/scene/kivHtml.SceneCells.h"
#include "html/scene/kivHtml.SceneExtent.h"
#include "html/scene/kivHtml.SceneImageFetch.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneWarm.h"
#include "html/viewer/uHtmlViewerPersistentImageCache.h"

namespace kivHtml {

namespace {

const QString KImageLoadChannel = QStringLiteral("MAILHTML");
constexpr int KSceneImageWalkDepthLimit = 6;
constexpr int KWarmWorkerLimit = 4;

void LoadLog(const QString &AText)
{
  if (MailComponentLogEnabled())
    MailComponentLog(KImageLoadChannel, AText);
}

QString Cut180(const QString &AText) { return AText.left(180); }

bool IsBlank(const QString &AText)
{
  for (QChar c : AText)
    if (c.unicode() > 32)
      return false;
  return true;
}

// --- The image lock with the debug check that no other lock is taken while it is held.
thread_local int GImageLockDepth = 0;

class TImageLockGuard {
public:
  TImageLockGuard() : FLock() { ++GImageLockDepth; }
  ~TImageLockGuard() { --GImageLockDepth; }
  const THtmlImageLock &Lock() const { return FLock; }

private:
  THtmlImageLock FLock;
};

// A freshly decoded bitmap becomes its key's: stored, the key's retry wait cleared (and its
// expired entry dropped), marked as used and the cache held within its bound.
void StoreFreshBitmapLocked(const THtmlImageLock &ALock, const QString &AKey, const QImage &ABitmap, QSizeF ANatural)
{
  StoreDecodedBitmap(ALock, AKey, ABitmap, ANatural);
  SetImageLoadBackoff(ALock, AKey, 0);
  IsImageLoadBackoffActive(ALock, AKey);
  TouchDecodedBitmap(ALock, AKey);
  TrimDecodedBitmapCache(ALock);
}

// A decoded bitmap as the cache keeps it, made before the image lock is taken: premultiplied, and a
// large one in a mapping of its own, so its memory goes back to the system when the cache trims it.
QImage CacheReadyBitmap(QImage ABitmap)
{
  if (!ABitmap.isNull() && ABitmap.format() != QImage::Format_ARGB32_Premultiplied)
    ABitmap.convertTo(QImage::Format_ARGB32_Premultiplied);
  return BitmapInOwnMapping(ABitmap);
}

// Relayouts after arriving images whose scene build is running; idle workers trim meanwhile.
std::atomic<int> GImageRelayoutBuilds{0};

// Gives the pages the allocator keeps free back to the system, at most once in two seconds. The
// relayout after arriving images builds the document's scene anew beside the one shown; what the
// image phase and the earlier builds freed sits in other threads' heaps, which that build cannot
// reuse, so without this the process kept both.
void ReturnFreedHeapPages()
{
#ifdef __GLIBC__
  static std::atomic<int64_t> last{std::numeric_limits<int64_t>::min() / 2};
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  int64_t seen = last.load();
  if (now - seen < 2000 || !last.compare_exchange_strong(seen, now))
    return;
  QElapsedTimer clock;
  clock.start();
  malloc_trim(0);
  LoadLog(QStringLiteral("freed heap pages returned in %1 ms").arg(double(clock.nsecsElapsed()) / 1e6, 0, 'f', 1));
#endif
}

void AssertImageLockNotHeld() { Q_ASSERT_X(GImageLockDepth == 0, "image loading", "image lock held"); }

QList<THtmlViewerViewport *> LiveViewportsSnapshot()
{
  AssertImageLockNotHeld();
  return THtmlViewerViewport::LiveViewports();
}

// --- The work queue: bounded, with time-outs on both ends.
class TImageLoadQueue {
public:
  bool Push(const QString &AKey, int ATimeoutMs)
  {
    std::unique_lock<std::mutex> lock(FLock);
    if (!FNotFull.wait_for(lock, std::chrono::milliseconds(ATimeoutMs),
                           [this] { return FItems.size() < size_t(KHtmlImageLoadQueueDepth); }))
      return false;
    FItems.push_back(AKey);
    FNotEmpty.notify_one();
    return true;
  }
  // Shut-down wake-ups go in even when the queue is full.
  void PushWake()
  {
    std::lock_guard<std::mutex> lock(FLock);
    FItems.push_front(QString());
    FNotEmpty.notify_one();
  }
  bool Pop(QString &AKey, int ATimeoutMs)
  {
    std::unique_lock<std::mutex> lock(FLock);
    if (!FNotEmpty.wait_for(lock, std::chrono::milliseconds(ATimeoutMs),
                            [this] { return !FPaused && !FItems.empty(); }))
      return false;
    AKey = FItems.front();
    FItems.pop_front();
    FNotFull.notify_one();
    return true;
  }
  int Length()
  {
    std::lock_guard<std::mutex> lock(FLock);
    return int(FItems.size());
  }
  // While paused nothing is popped (tests fill the queue this way).
  void SetPaused(bool APaused)
  {
    std::lock_guard<std::mutex> lock(FLock);
    FPaused = APaused;
    FNotEmpty.notify_all();
  }

private:
  std::mutex FLock;
  std::condition_variable FNotFull, FNotEmpty;
  std::deque<QString> FItems;
  bool FPaused = false;
};

// --- Process-wide loader state. The tables are guarded by the image lock.
struct TImageLoadState {
  // Key -> the number of the load in flight for it. Numbers grow with every load queued, so a
  // viewer tells the outcome of the load it waits for from an earlier one of the same key.
  QHash<QString, uint64_t> InFlight;
  QHash<QString, int> Demand;
  // Keys a disk warm-up has marked in flight -> whether a viewer joined that load since; only a
  // joined viewer waits for its outcome, so only then does a miss go on to the workers.
  QHash<QString, bool> WarmMarks;
};

std::atomic<uint64_t> GLoadSerial{0};

uint64_t NextImageLoadSerial() { return GLoadSerial.fetch_add(1, std::memory_order_relaxed) + 1; }

TImageLoadState *GLoad = nullptr;  // under the image lock
// Owned from StartHtmlImageLoadWorkers to StopHtmlImageLoadWorkers and never destroyed by the
// exit handlers: a program that ends through exit() without the shut-down step still has workers
// waiting on its condition variables, and destroying those would block the exit for ever.
TImageLoadQueue *GQueue = nullptr;
std::vector<QThread *> GWorkers;
std::atomic<bool> GTerminated{false};
// Workers still inside their loop; the last thing a worker does is to count itself out, so the
// shut-down sees everything the workers did before it frees what they used.
std::atomic<int> GLiveWorkers{0};
QObject *GResultReceiver = nullptr;  // lives on the UI thread; queued results target it

// Loaded keys since the last refresh and the queued-refresh flag.
std::mutex GRefreshLock;
QSet<QString> GLoadedKeys;
bool GRefreshQueued = false;

// Document preload threads in flight; the shut-down waits for them.
std::mutex GPreloadLock;
std::condition_variable GPreloadDone;
int GPreloadThreads = 0;

int DemandLocked(const QString &AKey)
{
  return GLoad ? GLoad->Demand.value(AKey, 0) : 0;
}

void PostToUiThread(std::function<void()> AWork)
{
  QObject *receiver = GResultReceiver;
  if (!receiver)
    return;
  QMetaObject::invokeMethod(receiver, std::move(AWork), Qt::QueuedConnection);
}

void RunRefreshStep()
{
  QStringList keys;
  {
    AssertImageLockNotHeld();
    std::lock_guard<std::mutex> lock(GRefreshLock);
    keys = QStringList(GLoadedKeys.begin(), GLoadedKeys.end());
    GLoadedKeys.clear();
    GRefreshQueued = false;
  }
  THtmlViewerViewport::RefreshLiveViewersForLoadedImages(keys);
}

void NoteLoadedKey(const QString &AKey, bool ALoaded)
{
  AssertImageLockNotHeld();
  bool post = false;
  {
    std::lock_guard<std::mutex> lock(GRefreshLock);
    if (ALoaded)
      GLoadedKeys.insert(AKey);
    if (!GLoadedKeys.isEmpty() && !GRefreshQueued) {
      GRefreshQueued = true;
      post = true;
    }
  }
  if (post)
    PostToUiThread(&RunRefreshStep);
}

void WorkerLoop()
{
  while (!GTerminated.load()) {
    QString key;
    const bool popped = GQueue->Pop(key, KHtmlImageLoadQueueTimeoutMs);
    if (GTerminated.load())
      break;
    if (!popped || key.isEmpty()) {
      if (GImageRelayoutBuilds.load(std::memory_order_relaxed) > 0)
        ReturnFreedHeapPages();
      continue;
    }
    ProcessQueuedHtmlImageLoad(key);
  }
  GLiveWorkers.fetch_sub(1, std::memory_order_release);
}

// The persistent cache's hooks for the scene's image fetch and warm-up.
void InstallPersistentCacheHooks()
{
  THtmlPersistentImageHooks hooks;
  hooks.TryLoad = &TryLoadPersistentImageFile;
  hooks.Store = &StorePersistentImageFile;
  hooks.Remove = &RemovePersistentImageFile;
  hooks.WarmScene = &WarmPersistentImagesForScene;
  InstallHtmlPersistentImageHooks(hooks);
}

// Decodes bytes from the disk cache as their type says.
QImage DecodeCachedBytes(const QByteArray &ABytes, const QString &AFinalUrl, const QString &AContentType,
                         QSizeF &ANatural)
{
  const QString type = AContentType.trimmed();
  const QString bare = type.left(type.indexOf(u';') < 0 ? type.size() : type.indexOf(u';')).trimmed();
  if (bare.compare(u"image/svg+xml", Qt::CaseInsensitive) == 0 ||
      AFinalUrl.trimmed().endsWith(u".svg", Qt::CaseInsensitive)) {
    QImage svg = RasterizeSvgBytes(ABytes);
    ANatural = svg.isNull() ? QSizeF() : QSizeF(svg.size());
    return svg;
  }
  return DecodeImageBytes(ABytes, &ANatural);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Starting and stopping the workers

void StartHtmlImageLoadWorkers()
{
  if (GQueue)
    return;
  {
    TImageLockGuard lock;
    GLoad = new TImageLoadState();
  }
  GTerminated.store(false);
  GResultReceiver = new QObject();
  GQueue = new TImageLoadQueue();
  InstallPersistentCacheHooks();
  GLiveWorkers.store(KHtmlImageLoadWorkerCount);
  for (int i = 0; i < KHtmlImageLoadWorkerCount; ++i) {
    QThread *worker = QThread::create(&WorkerLoop);
    worker->setObjectName(QStringLiteral("HtmlImageLoader%1").arg(i));
    // Decoding and SVG rendering recurse; the scene threads' stack serves them too.
    worker->setStackSize(uint(KHtmlSceneThreadStackBytes));
    GWorkers.push_back(worker);
    worker->start();
  }
}

void StopHtmlImageLoadWorkers()
{
  if (!GQueue)
    return;
  GTerminated.store(true);
  GQueue->SetPaused(false);
  for (size_t i = 0; i < GWorkers.size(); ++i)
    GQueue->PushWake();
  while (GLiveWorkers.load(std::memory_order_acquire) > 0)
    QThread::msleep(1);
  for (QThread *worker : GWorkers) {
    worker->wait();
    delete worker;
  }
  GWorkers.clear();
  {
    std::unique_lock<std::mutex> lock(GPreloadLock);
    GPreloadDone.wait(lock, [] { return GPreloadThreads == 0; });
  }
  InstallHtmlPersistentImageHooks(THtmlPersistentImageHooks());
  FinalizeHtmlPersistentImageCache();
  delete GQueue;
  GQueue = nullptr;
  delete GResultReceiver;  // drops results still queued to the UI thread
  GResultReceiver = nullptr;
  {
    std::lock_guard<std::mutex> lock(GRefreshLock);
    GLoadedKeys.clear();
    GRefreshQueued = false;
  }
  TImageLockGuard lock;
  delete GLoad;
  GLoad = nullptr;
}

int HtmlImageLoadWorkerCount() { return int(GWorkers.size()); }

int HtmlImageLoadQueueLength() { return GQueue ? GQueue->Length() : 0; }

int HtmlRemoteImageDemandCount(const QString &AKey)
{
  TImageLockGuard lock;
  return DemandLocked(AKey);
}

void SetHtmlImageLoadWorkersPaused(bool APaused)
{
  if (GQueue)
    GQueue->SetPaused(APaused);
}

// ---------------------------------------------------------------------------------------------
// The worker job

void ProcessQueuedHtmlImageLoad(const QString &AKey)
{
  const bool remote = IsRemoteUrl(AKey);
  uint64_t serial = 0;  // the load's number, carried with its outcome
  {
    TImageLockGuard lock;
    if (GLoad)
      serial = GLoad->InFlight.value(AKey, 0);
    if (remote && DemandLocked(AKey) <= 0) {
      if (GLoad)
        GLoad->InFlight.remove(AKey);
      LoadLog(QStringLiteral("discarded stale queued image before fetch: ") + Cut180(AKey));
      return;
    }
  }
  std::atomic<bool> cancelled{false};
  const THtmlBrowserCancelQuery cancelQuery = [&cancelled, &AKey, remote]() {
    if (!remote)
      return false;
    if (GTerminated.load()) {
      cancelled.store(true);
      return true;
    }
    TImageLockGuard lock;
    if (DemandLocked(AKey) > 0)
      return false;
    cancelled.store(true);
    return true;
  };
  QImage bitmap;
  try {
    QSizeF natural;
    bool durable = false;
    try {
      // A remote key is only queued for a viewer that shows remote images, and its demand count
      // says one still wants it; the cancel query stops the fetch when none does.
      bitmap = FetchAndDecodeImage(AKey, natural, durable, remote, cancelQuery);
    } catch (const Exception &e) {
      LoadLog(QStringLiteral("image queue load exception: %1: %2 url=%3").arg(e.ClassName(), e.Message(), Cut180(AKey)));
      bitmap = QImage();
    } catch (const std::exception &e) {
      LoadLog(QStringLiteral("image queue load exception: std::exception: %1 url=%2")
                  .arg(QString::fromUtf8(e.what()), Cut180(AKey)));
      bitmap = QImage();
    }
    if (!cancelled.load() || !bitmap.isNull()) {
      bitmap = CacheReadyBitmap(std::move(bitmap));
      bool loaded = false;
      {
        TImageLockGuard lock;
        if (GLoad)
          GLoad->InFlight.remove(AKey);
        if (!bitmap.isNull() && natural.width() > 0 && natural.height() > 0) {
          bool changed = false;
          StoreImageNaturalSize(lock.Lock(), AKey, natural, changed);
        }
        QImage existing;
        if (!bitmap.isNull() && !TryGetDecodedBitmap(lock.Lock(), AKey, existing)) {
          StoreFreshBitmapLocked(lock.Lock(), AKey, bitmap, natural.width() > 0 && natural.height() > 0 ? natural : QSizeF());
          loaded = TryGetDecodedBitmap(lock.Lock(), AKey, existing);
          LoadLog(QStringLiteral("image cached: ") + Cut180(AKey));
        } else if (bitmap.isNull() && !cancelled.load()) {
          SetImageLoadBackoff(lock.Lock(), AKey, HtmlSceneNowMs() + KHtmlImageLoadRetryDelayMs);
          LoadLog(QStringLiteral("image load returned nil: ") + Cut180(AKey));
        } else if (!bitmap.isNull()) {
          loaded = true;
        }
      }
      bitmap = QImage();
      const bool succeeded = loaded && (durable || !remote);
      NoteLoadedKey(AKey, loaded);
      THtmlViewerViewport::QueueRemoteImageLoadResult(AKey, succeeded, serial, loaded);
      return;
    }
    // Cancelled without a bitmap: queued again when a viewer wants the key meanwhile.
    bool again = false;
    {
      TImageLockGuard lock;
      if (GLoad) {
        GLoad->InFlight.remove(AKey);
        if (DemandLocked(AKey) > 0 && !GTerminated.load()) {
          serial = NextImageLoadSerial();
          GLoad->InFlight.insert(AKey, serial);
          again = true;
        }
      }
    }
    if (again && !(GQueue && GQueue->Push(AKey, KHtmlImageLoadQueueTimeoutMs))) {
      {
        TImageLockGuard lock;
        if (GLoad)
          GLoad->InFlight.remove(AKey);
      }
      THtmlViewerViewport::QueueRemoteImageLoadResult(AKey, false, serial);
    }
  } catch (...) {
    bitmap = QImage();
    QString what = QStringLiteral("unknown: ");
    try {
      throw;
    } catch (const Exception &e) {
      what = e.ClassName() + QStringLiteral(": ") + e.Message();
    } catch (const std::exception &e) {
      what = QStringLiteral("std::exception: ") + QString::fromUtf8(e.what());
    } catch (...) {
    }
    LoadLog(QStringLiteral("image queue outer exception: %1 url=%2").arg(what, Cut180(AKey)));
    {
      TImageLockGuard lock;
      if (GLoad)
        GLoad->InFlight.remove(AKey);
      SetImageLoadBackoff(lock.Lock(), AKey, HtmlSceneNowMs() + KHtmlImageLoadRetryDelayMs);
    }
    THtmlViewerViewport::QueueRemoteImageLoadResult(AKey, false, serial);
  }
}

// ---------------------------------------------------------------------------------------------
// Queueing

void THtmlViewerViewport::QueueImageLoad(const QString &AUrl, bool AForce)
{
  const bool tracked = AForce;
  if (FCaptureSnapshotMode)
    return;
  const QString key = NormalizeImageUrlKey(AUrl);
  if (key.isEmpty())
    return;
  const bool remote = IsRemoteUrl(key);
  // Nothing remote for a viewer that does not show remote images: a request would tell the
  // sender that the mail was opened.
  if (remote && !FAllowRemoteImages)
    return;
  if (FSuspendAsyncRefresh)
    LoadLog(QStringLiteral("image load queued during batch/capture: ") + Cut180(AUrl));
  if (!GQueue)
    return;
  // The scene walk asks for one key several times (a cell's image, nested HTML, the document's
  // hints) and may run again while a requested load waits. Once that load has a fetch for the key,
  // its outcome is coming, and the viewer's demand stays counted until it arrives: the worker may
  // have cached the bitmap while the outcome still waits in the UI thread's queue, and a tracked
  // request that found the bitmap would fetch the image a second time.
  if (tracked && remote && FRemoteImageLoadTracker.AwaitsLoad(key))
    return;
  if (remote)
    AddRemoteImageDemand(key);
  bool cached = false, inFlight = false, blocked = false;
  uint64_t serial = 0;  // the load whose outcome this request waits for
  {
    TImageLockGuard lock;
    QImage existing;
    cached = TryGetDecodedBitmap(lock.Lock(), key, existing) && !(tracked && remote);
    inFlight = GLoad && GLoad->InFlight.contains(key);
    blocked = !cached && !inFlight && IsImageLoadBackoffActive(lock.Lock(), key);
    if (inFlight) {
      serial = GLoad->InFlight.value(key);
      const auto warm = GLoad->WarmMarks.find(key);
      if (warm != GLoad->WarmMarks.end())
        warm.value() = true;
    } else if (!cached && GLoad) {
      serial = NextImageLoadSerial();
      if (!blocked)
        GLoad->InFlight.insert(key, serial);
    }
  }
  if (cached) {
    if (remote)
      ReleaseRemoteImageDemand(key);
    return;
  }
  WaitForImageLoadOutcome(key, serial, tracked && remote);
  if (inFlight)
    return;
  if (blocked) {
    if (remote)
      ReleaseRemoteImageDemand(key);
    if (tracked)
      QueueRemoteImageLoadResult(key, false, serial);
    return;
  }
  if (!GQueue->Push(key, KHtmlImageLoadQueueTimeoutMs)) {
    {
      TImageLockGuard lock;
      if (GLoad)
        GLoad->InFlight.remove(key);
    }
    LoadLog(QStringLiteral("image queue full, request deferred: ") + Cut180(key));
    if (remote)
      ReleaseRemoteImageDemand(key);
    if (tracked)
      QueueRemoteImageLoadResult(key, false, serial);
    return;
  }
  if (!FQueuedImageKeys.contains(key))
    FQueuedImageKeys.append(key);
}

void THtmlViewerViewport::WaitForImageLoadOutcome(const QString &AKey, uint64_t ALoadSerial, bool ATracked)
{
  auto demand = FRemoteImageDemandKeys.find(AKey);
  if (demand != FRemoteImageDemandKeys.end())
    demand.value() = std::max(demand.value(), ALoadSerial);
  if (ATracked)
    FRemoteImageLoadTracker.AddExpected(AKey, ALoadSerial);
}

void THtmlViewerViewport::AddRemoteImageDemand(const QString &AKey)
{
  if (AKey.isEmpty() || !IsRemoteUrl(AKey) || FRemoteImageDemandKeys.contains(AKey))
    return;
  TImageLockGuard lock;
  FRemoteImageDemandKeys.insert(AKey, 0);
  if (GLoad)
    GLoad->Demand[AKey] = GLoad->Demand.value(AKey, 0) + 1;
}

void THtmlViewerViewport::ReleaseRemoteImageDemand(const QString &AKey)
{
  if (!FRemoteImageDemandKeys.contains(AKey))
    return;
  TImageLockGuard lock;
  FRemoteImageDemandKeys.remove(AKey);
  if (!GLoad)
    return;
  const int count = GLoad->Demand.value(AKey, 0);
  if (count <= 1)
    GLoad->Demand.remove(AKey);
  else
    GLoad->Demand[AKey] = count - 1;
}

void THtmlViewerViewport::ReleaseAllRemoteImageDemands()
{
  if (FRemoteImageDemandKeys.isEmpty())
    return;
  TImageLockGuard lock;
  if (GLoad)
    for (auto it = FRemoteImageDemandKeys.cbegin(); it != FRemoteImageDemandKeys.cend(); ++it) {
      const int count = GLoad->Demand.value(it.key(), 0);
      if (count <= 1)
        GLoad->Demand.remove(it.key());
      else
        GLoad->Demand[it.key()] = count - 1;
    }
  FRemoteImageDemandKeys.clear();
}

void THtmlViewerViewport::StopRemoteImageLoads()
{
  ReleaseAllRemoteImageDemands();
  FArrivedRemoteImageKeys.clear();
  FRemoteImageLoadTracker.Cancel();
}

int THtmlViewerViewport::GetPendingImageLoadCount() const
{
  TImageLockGuard lock;
  return GLoad ? int(GLoad->InFlight.size()) : 0;
}

// ---------------------------------------------------------------------------------------------
// The scene walk and preloads

void THtmlViewerViewport::QueueSceneImageUrl(const QString &AUrl)
{
  const QString url = AUrl.trimmed();
  if (url.isEmpty())
    return;
  const QString key = NormalizeImageUrlKey(url);
  const bool remote = IsRemoteUrl(key);
  if (remote && !FAllowRemoteImages)
    return;
  // An image that arrived for this viewer is not fetched again by a walk: with more images than the
  // bitmap cache holds, the arrived ones are trimmed while later ones come, and each walk (a refine,
  // a relayout) would fetch them all once more. One the user sees again is asked for by its paint.
  if (remote && FArrivedRemoteImageKeys.contains(key))
    return;
  // A key whose outcome the requested load already has is an ordinary request now (no second fetch).
  const bool tracked = remote && FRemoteImageLoadTracker.Active() && !FRemoteImageLoadTracker.IsSettled(key);
  if (tracked)
    FRemoteImageLoadTracker.AddExpected(key);
  QueueImageLoad(url, tracked);
}

void THtmlViewerViewport::QueueSceneImageNestedHtml(const QString &AHtml, int ADepth, QSet<QString> &AVisited)
{
  if (ADepth > KSceneImageWalkDepthLimit || IsBlank(AHtml))
    return;
  const QString digest =
      QString::fromLatin1(QCryptographicHash::hash(AHtml.toUtf8(), QCryptographicHash::Md5).toHex());
  if (AVisited.contains(digest))
    return;
  AVisited.insert(digest);
  THtmlBrowserPreloadHints hints;
  ExtractHtmlPreloadHints(AHtml, QString(), hints);
  for (const THtmlBrowserPreloadHint &hint : hints)
    if (hint.Kind == THtmlBrowserPreloadKind::hbpkImage)
      QueueSceneImageUrl(hint.Url);
}

void THtmlViewerViewport::QueueSceneImageCell(const THtmlLayoutCell &ACell, int ADepth, QSet<QString> &AVisited)
{
  QueueSceneImageUrl(ACell.ImageUrl);
  QueueSceneImageUrl(ACell.BackgroundImageUrl);
  for (const THtmlLayoutRun &run : ACell.Runs)
    if (run.Kind == THtmlLayoutRunKind::mlrImage && !run.ImageUrl.isEmpty())
      QueueSceneImageUrl(run.ImageUrl);
  const QString structured = GetCellStructuredHtml(ACell);
  if (!structured.isEmpty())
    QueueSceneImageNestedHtml(structured, ADepth + 1, AVisited);
}

void THtmlViewerViewport::QueueSceneImageBlocks(const THtmlLayoutBlocks &ABlocks, int ADepth, QSet<QString> &AVisited)
{
  if (ADepth > KSceneImageWalkDepthLimit)
    return;
  for (const THtmlLayoutBlock &block : ABlocks) {
    QueueSceneImageUrl(block.MetaUrl);
    QueueSceneImageUrl(block.BackgroundImageUrl);
    for (const THtmlLayoutRun &run : block.Runs)
      if (run.Kind == THtmlLayoutRunKind::mlrImage && !run.ImageUrl.isEmpty())
        QueueSceneImageUrl(run.ImageUrl);
    if (!IsBlank(block.NestedHtml))
      QueueSceneImageNestedHtml(block.NestedHtml, ADepth + 1, AVisited);
    for (const THtmlLayoutCell &cell : block.CellItems)
      QueueSceneImageCell(cell, ADepth + 1, AVisited);
  }
}

void THtmlViewerViewport::QueueSceneImageLoads()
{
  QSet<QString> visited;
  QueueSceneImageBlocks(FBlocks, 0, visited);
  for (const THtmlBrowserPreloadHint &hint : FDocumentPreloadHints)
    if (hint.Kind == THtmlBrowserPreloadKind::hbpkImage)
      QueueSceneImageUrl(hint.Url);
}

void THtmlViewerViewport::PreloadImagesFromHtml(const QString &AHtml)
{
  if (IsBlank(AHtml))
    return;
  THtmlBrowserPreloadHints hints;
  ExtractHtmlPreloadHints(AHtml, QString(), hints);
  QSet<QString> seen;
  for (const THtmlBrowserPreloadHint &hint : hints) {
    if (hint.Kind != THtmlBrowserPreloadKind::hbpkImage)
      continue;
    const QString key = NormalizeImageUrlKey(hint.Url);
    if (key.isEmpty() || seen.contains(key))
      continue;
    seen.insert(key);
    // QueueImageLoad drops remote keys while this viewer blocks remote images.
    QueueImageLoad(hint.Url, false);
  }
}

void THtmlViewerViewport::QueueDocumentPreloads()
{
  if (FDocumentPreloadsQueued || FDocumentPreloadsCompleted)
    return;
  if (FDocumentPreloadHints.isEmpty() || FCaptureSnapshotMode || FSuspendAsyncRefresh || !GQueue) {
    FDocumentPreloadsQueued = false;
    FDocumentPreloadsCompleted = FDocumentPreloadHints.isEmpty();
    return;
  }
  const THtmlBrowserPreloadHints hints = FDocumentPreloadHints;
  FDocumentPreloadsQueued = true;
  const int32_t generation = FDocumentGeneration;
  const bool allowRemote = FAllowRemoteImages;
  {
    std::lock_guard<std::mutex> lock(GPreloadLock);
    ++GPreloadThreads;
  }
  QPointer<THtmlViewerViewport> self(this);
  QThread *thread = QThread::create([hints, allowRemote, generation, self]() {
    THtmlBrowserResourceLoader &loader = SharedBrowserResourceLoader();
    const THtmlBrowserFetchPolicy policy(allowRemote);
    const THtmlBrowserCancelQuery cancel = [] { return GTerminated.load(); };
    for (const THtmlBrowserPreloadHint &hint : hints) {
      const QString url = hint.Url.trimmed();
      if (url.isEmpty() || GTerminated.load())
        continue;
      // Remote content of every kind waits for the user's consent: a style sheet, font or
      // script fetched on opening would tell the sender the mail was read.
      if (!allowRemote && IsRemoteUrl(url))
        continue;
      try {
        QByteArray bytes;
        QString finalUrl, mime, text;
        switch (hint.Kind) {
        case THtmlBrowserPreloadKind::hbpkStylesheet:
          loader.FetchText(url, text, THtmlBrowserResourceKind::hbrkStylesheet, policy, cancel);
          break;
        case THtmlBrowserPreloadKind::hbpkImage:
          // The scene walk queues every image hint for the workers; fetching it here as well
          // raced them and sent the sender a second request for the same image.
          break;
        default:
          loader.FetchBytes(url, bytes, finalUrl, mime, THtmlBrowserResourceKind::hbrkBinary, QString(), policy, cancel);
          break;
        }
      } catch (const Exception &e) {
        LoadLog(QStringLiteral("preload warmup failed kind=%1 url=%2 err=%3: %4")
                    .arg(int(hint.Kind))
                    .arg(Cut180(url), e.ClassName(), e.Message()));
      } catch (const std::exception &e) {
        LoadLog(QStringLiteral("preload warmup failed kind=%1 url=%2 err=std::exception: %3")
                    .arg(int(hint.Kind))
                    .arg(Cut180(url), QString::fromUtf8(e.what())));
      }
    }
    PostToUiThread([self, generation]() {
      THtmlViewerViewport *v = self.data();
      if (!v || !IsLiveViewport(v) || v->FDestroying || v->FDocumentGeneration != generation)
        return;
      v->FDocumentPreloadsQueued = false;
      v->FDocumentPreloadsCompleted = true;
    });
    std::lock_guard<std::mutex> lock(GPreloadLock);
    --GPreloadThreads;
    GPreloadDone.notify_all();
  });
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
}

// ---------------------------------------------------------------------------------------------
// Results on the UI thread

uint8_t GetViewerImageLayoutImpact(const THtmlViewerViewport *AViewer, const QString &AKey)
{
  if (!AViewer || AViewer->ShowingDocumentSkeleton() || AViewer->Html().isEmpty() || AKey.trimmed().isEmpty())
    return 0;
  uint8_t impact = 0;
  for (const THtmlPaintItem &item : AViewer->Items()) {
    impact = MaxImageLayoutImpact(impact, GetSceneImageLayoutImpact(item, AKey));
    if (impact >= 2)
      return 2;
  }
  if (!IsRemoteUrl(AKey) || AViewer->AllowRemoteImages())
    impact = MaxImageLayoutImpact(impact, GetHtmlImageLayoutImpact(AViewer->Html(), AKey));
  return impact;
}

namespace {

// The keys of one refresh as the viewers ask about them: blank keys have no effect on a viewer,
// and remote ones none on the markup of a viewer that does not show remote images. Each set is
// made once per refresh and remembers the markup it has read.
struct TViewerImageKeySets {
  explicit TViewerImageKeySets(const QStringList &AKeys)
  {
    for (const QString &k : AKeys)
      if (!k.trimmed().isEmpty())
        Keys.append(k);
    Viewer = std::make_unique<THtmlImageUrlSet>(Keys);
  }
  const THtmlImageUrlSet &LocalForMarkup()
  {
    if (!Local) {
      QStringList local;
      for (const QString &k : std::as_const(Keys))
        if (!IsRemoteUrl(k))
          local.append(k);
      Local = std::make_unique<THtmlImageUrlSet>(local);
    }
    return *Local;
  }
  QStringList Keys;
  std::unique_ptr<THtmlImageUrlSet> Viewer, Local;
};

uint8_t ViewerImageLayoutImpact(const THtmlViewerViewport *AViewer, TViewerImageKeySets &ASets)
{
  if (!AViewer || AViewer->ShowingDocumentSkeleton() || AViewer->Html().isEmpty() || ASets.Keys.isEmpty())
    return 0;
  uint8_t impact = 0;
  for (const THtmlPaintItem &item : AViewer->Items()) {
    impact = MaxImageLayoutImpact(impact, GetSceneImageLayoutImpact(item, *ASets.Viewer));
    if (impact >= 2)
      return 2;
  }
  return MaxImageLayoutImpact(impact, GetHtmlImageLayoutImpact(AViewer->Html(), AViewer->AllowRemoteImages()
                                                                                    ? *ASets.Viewer
                                                                                    : ASets.LocalForMarkup()));
}

} // namespace

uint8_t GetViewerImageLayoutImpact(const THtmlViewerViewport *AViewer, const QStringList &AKeys)
{
  TViewerImageKeySets sets(AKeys);
  return ViewerImageLayoutImpact(AViewer, sets);
}

void THtmlViewerViewport::RefreshLiveViewersForLoadedImages(const QStringList &AUrls)
{
  if (AUrls.isEmpty())
    return;
  QList<THtmlViewerViewport *> repaint, relayout;
  bool anyLayout = false;
  TViewerImageKeySets sets(AUrls);
  // The layers are marked for every key, blank ones too.
  std::unique_ptr<THtmlImageUrlSet> allKeys;
  const auto layerKeys = [&]() -> const THtmlImageUrlSet & {
    if (sets.Keys.size() == AUrls.size())
      return *sets.Viewer;
    if (!allKeys)
      allKeys = std::make_unique<THtmlImageUrlSet>(AUrls);
    return *allKeys;
  };
  for (THtmlViewerViewport *v : LiveViewportsSnapshot()) {
    if (!IsLiveViewport(v) || v->FDestroying || v->FHtml.isEmpty())
      continue;
    const uint8_t impact = ViewerImageLayoutImpact(v, sets);
    if (impact == 0)
      continue;
    if (impact == 2) {
      ++v->FImageSceneWarmGeneration;
      v->FPendingImageLayoutRefresh = true;
      v->InvalidateLayersForImages(layerKeys());
      v->AddDocumentDirtyFlags(KHtmlDirtyLayoutPrePaintPaint);
      anyLayout = true;
    } else {
      v->InvalidateLayersForImages(layerKeys());
      v->AddDocumentDirtyFlags(THtmlDocumentDirtyFlags{THtmlDocumentDirtyFlag::hddfPaint,
                                                       THtmlDocumentDirtyFlag::hddfComposite});
    }
    if (v->FSuspendAsyncRefresh || !v->IsViewportShowing())
      continue;
    (impact == 2 ? relayout : repaint).append(v);
  }
  if (anyLayout)
    RaiseImageCacheGeneration();  // takes the image lock itself
  for (THtmlViewerViewport *v : relayout) {
    if (!IsLiveViewport(v) || v->FDestroying)
      continue;
    if (!v->FImageLayoutRefreshTimer)
      v->RunDocumentLifecycle(false);
    else if (!v->FImageLayoutRefreshTimer->IsActive())
      v->FImageLayoutRefreshTimer->Start();
  }
  for (THtmlViewerViewport *v : repaint) {
    if (!IsLiveViewport(v) || v->FDestroying)
      continue;
    // A relayout for earlier images is on its way, built off the UI thread, and paints these as
    // well; a lifecycle now would find the layout dirty and build it here, freezing the UI.
    if (v->FPendingImageLayoutRefresh && v->FImageLayoutRefreshTimer) {
      if (!v->FImageSceneWarmThread && !v->FImageLayoutRefreshTimer->IsActive())
        v->FImageLayoutRefreshTimer->Start();
      continue;
    }
    v->RunDocumentLifecycle(false);
  }
}

void THtmlViewerViewport::QueueRemoteImageLoadResult(const QString &ACacheKey, bool ASucceeded, uint64_t ALoadSerial,
                                                      bool ALoaded)
{
  PostToUiThread([ACacheKey, ASucceeded, ALoadSerial, ALoaded]() {
    for (THtmlViewerViewport *v : LiveViewportsSnapshot())
      if (IsLiveViewport(v) && !v->FDestroying)
        v->HandleRemoteImageLoadResult(ACacheKey, ASucceeded, ALoadSerial, ALoaded);
  });
}

void THtmlViewerViewport::HandleRemoteImageLoadResult(const QString &AKey, bool ASucceeded, uint64_t ALoadSerial,
                                                      bool ALoaded)
{
  // The outcome of a load that ended before this viewer queued the one it waits for: results are
  // posted in order, so the awaited one is still to come.
  const auto demand = FRemoteImageDemandKeys.constFind(AKey);
  if (demand != FRemoteImageDemandKeys.cend() && ALoadSerial < demand.value())
    return;
  if (ALoaded && demand != FRemoteImageDemandKeys.cend())
    FArrivedRemoteImageKeys.insert(AKey);
  ReleaseRemoteImageDemand(AKey);
  switch (FRemoteImageLoadTracker.ApplyResult(AKey, ASucceeded, ALoadSerial)) {
  case THtmlRemoteImageLoadOutcome::hriloSucceeded:
    NotifyRemoteImagesLoadComplete(true);
    break;
  case THtmlRemoteImageLoadOutcome::hriloFailed:
    NotifyRemoteImagesLoadComplete(false);
    break;
  case THtmlRemoteImageLoadOutcome::hriloNone:
    break;
  }
}

void THtmlViewerViewport::NotifyRemoteImagesLoadComplete(bool ASucceeded)
{
  FRemoteImageLoadTracker.Cancel();
  if (OnRemoteImagesLoadComplete)
    OnRemoteImagesLoadComplete(this, ASucceeded);
}

// ---------------------------------------------------------------------------------------------
// Warm-up and local images

THtmlWarmSceneRequest THtmlViewerViewport::WarmSceneRequest() const
{
  THtmlWarmSceneRequest request;
  request.Html = FHtml;
  request.Blocks = FBlocks;
  request.Hints = FDocumentPreloadHints;
  request.AllowRemoteImages = FAllowRemoteImages;
  request.ViewportWidth = GetDocumentViewportWidth();
  return request;
}

void THtmlViewerViewport::StartImageSceneWarm()
{
  if (FDestroying || FBuildSceneBusy || FShowDocumentSkeleton || FSuspendAsyncRefresh || FImageSceneWarmThread ||
      !FPendingImageLayoutRefresh || IsBlank(FHtml) || FBlocks.isEmpty())
    return;
  if (FCaptureSnapshotMode) {
    MarkDocumentDirty(KHtmlDirtyLayoutPrePaintPaint);
    RunDocumentLifecycle(false);
    return;
  }
  THtmlWarmSceneRequest request = WarmSceneRequest();
  const int32_t warmGeneration = FImageSceneWarmGeneration;
  const int32_t documentGeneration = FDocumentGeneration;
  FImageSceneWarmThread = std::make_unique<std::thread>(
      [this, request = std::move(request), warmGeneration, documentGeneration]() {
        bool hit = false;
        // The build frees what the caches held for the old image generation while it allocates
        // the new: idle image workers give those pages back while it runs.
        ++GImageRelayoutBuilds;
        ReturnFreedHeapPages();
        struct TBuildEnd {
          ~TBuildEnd() { --GImageRelayoutBuilds; }
        } buildEnd;
        try {
          hit = BuildWarmScene(request.Html, request.Blocks, request.Hints, request.AllowRemoteImages,
                               request.ViewportWidth);
          // The repaint that takes the warmed scene reads its inks instead of measuring them.
          if (hit)
            PrecomputeSceneInks(request.Html, request.AllowRemoteImages, request.ViewportWidth, request.Hints);
        } catch (...) {
          hit = false;
        }
        const std::thread::id id = std::this_thread::get_id();
        // Posting to the viewport is safe: its destructor joins this thread before it is gone.
        QMetaObject::invokeMethod(
            this,
            [this, id, warmGeneration, hit, documentGeneration]() {
              if (IsLiveViewport(this) && !FDestroying)
                FinishImageSceneWarm(id, warmGeneration, hit, documentGeneration);
            },
            Qt::QueuedConnection);
      });
}

bool TryWarmPersistentImage(const QString &AUrl)
{
  const QString key = NormalizeImageUrlKey(AUrl);
  if (!IsRemoteUrl(key))
    return false;
  uint64_t serial = 0;
  {
    TImageLockGuard lock;
    QImage existing;
    if (TryGetDecodedBitmap(lock.Lock(), key, existing))
      return true;
    if (!GLoad || GLoad->InFlight.contains(key))
      return false;
    serial = NextImageLoadSerial();
    GLoad->InFlight.insert(key, serial);
    GLoad->WarmMarks.insert(key, false);
  }
  // While the key is marked, a viewer asking for it waits for this load's outcome instead of
  // queueing its own: a miss hands the key to the workers when a viewer joined meanwhile, and a
  // hit is reported to those that asked. A viewer that still waits for an earlier fetch of the key
  // (fetched, trimmed again, its outcome not yet delivered) wants nothing from this load: handing
  // the key on for its demand alone would fetch the image a second time.
  const auto miss = [&key, serial]() {
    bool queue = false;
    {
      TImageLockGuard lock;
      if (!GLoad)
        return;
      const bool joined = GLoad->WarmMarks.take(key);
      queue = joined && DemandLocked(key) > 0 && !GTerminated.load() && GQueue;
      if (!queue)
        GLoad->InFlight.remove(key);
    }
    if (queue && !GQueue->Push(key, KHtmlImageLoadQueueTimeoutMs)) {
      {
        TImageLockGuard lock;
        if (GLoad)
          GLoad->InFlight.remove(key);
      }
      THtmlViewerViewport::QueueRemoteImageLoadResult(key, false, serial);
    }
  };
  QByteArray bytes;
  QString finalUrl, contentType;
  if (!TryLoadPersistentImageFile(key, bytes, finalUrl, contentType)) {
    miss();
    return false;
  }
  QImage bitmap;
  QSizeF natural;
  try {
    bitmap = DecodeCachedBytes(bytes, finalUrl, contentType, natural);
  } catch (...) {
    RemovePersistentImageFile(key);
    miss();
    return false;
  }
  if (bitmap.isNull() || bitmap.width() <= 0 || bitmap.height() <= 0) {
    miss();
    return false;
  }
  if (!(natural.width() > 0 && natural.height() > 0))
    natural = QSizeF(bitmap.size());
  DownscaleLargeBitmap(bitmap);
  bitmap = CacheReadyBitmap(std::move(bitmap));
  bool waited = false;
  {
    TImageLockGuard lock;
    if (GLoad) {
      GLoad->InFlight.remove(key);
      GLoad->WarmMarks.remove(key);
    }
    waited = DemandLocked(key) > 0;
    QImage existing;
    if (!TryGetDecodedBitmap(lock.Lock(), key, existing)) {
      StoreDecodedBitmap(lock.Lock(), key, bitmap, natural);
      bool changed = false;
      StoreImageNaturalSize(lock.Lock(), key, natural, changed);
      SetImageLoadBackoff(lock.Lock(), key, 0);
      IsImageLoadBackoffActive(lock.Lock(), key);
      TouchDecodedBitmap(lock.Lock(), key);
      TrimDecodedBitmapCache(lock.Lock());
    }
  }
  if (waited) {
    // Kept on disk already, so as durable as a fetched image stored there.
    NoteLoadedKey(key, true);
    THtmlViewerViewport::QueueRemoteImageLoadResult(key, true, serial, true);
  }
  return true;
}

void WarmPersistentImagesForScene(const THtmlBrowserPreloadHints &AHints, bool AAllowRemoteImages)
{
  // Without a cache folder every lookup misses: no threads, and no key marked in flight for a
  // moment while viewers ask for it.
  if (!AAllowRemoteImages || HtmlPersistentImageCacheDirectory().isEmpty())
    return;
  QStringList distinct;
  QSet<QString> seen;
  for (const THtmlBrowserPreloadHint &hint : AHints) {
    if (hint.Kind != THtmlBrowserPreloadKind::hbpkImage)
      continue;
    const QString key = NormalizeImageUrlKey(hint.Url);
    if (!IsRemoteUrl(key) || seen.contains(key))
      continue;
    seen.insert(key);
    distinct << key;
  }
  QStringList listed;
  std::atomic<int> warmed{0};
  {
    TImageLockGuard lock;
    for (const QString &key : distinct) {
      QImage existing;
      if (TryGetDecodedBitmap(lock.Lock(), key, existing))
        ++warmed;
      else
        listed << key;
    }
  }
  const int workers = std::min<int>(int(listed.size()), KWarmWorkerLimit);
  std::atomic<int> next{-1};
  std::atomic<int> running{workers};
  std::vector<QThread *> threads;
  for (int i = 0; i < workers; ++i) {
    QThread *t = QThread::create([&]() {
      for (;;) {
        const int index = ++next;
        if (index >= listed.size())
          break;
        try {
          if (TryWarmPersistentImage(listed.at(index)))
            ++warmed;
        } catch (...) {
        }
      }
      running.fetch_sub(1, std::memory_order_release);
    });
    t->setStackSize(uint(KHtmlSceneThreadStackBytes));
    threads.push_back(t);
    t->start();
  }
  while (running.load(std::memory_order_acquire) > 0)
    QThread::msleep(1);
  for (QThread *t : threads) {
    t->wait();
    delete t;
  }
  if (warmed.load() > 0)
    LoadLog(QStringLiteral("persistent image scene warmup: %1/%2 cached images ready")
                .arg(warmed.load())
                .arg(distinct.size()));
}

int WarmLocalImagesForScene(const THtmlBrowserPreloadHints &AHints)
{
  int ready = 0;
  bool decoded = false;
  QSet<QString> seen;
  for (const THtmlBrowserPreloadHint &hint : AHints) {
    if (hint.Kind != THtmlBrowserPreloadKind::hbpkImage || GTerminated.load())
      continue;
    const QString key = NormalizeImageUrlKey(hint.Url);
    if (key.isEmpty() || IsRemoteUrl(key) || seen.contains(key))
      continue;
    seen.insert(key);
    uint64_t serial = 0;
    {
      TImageLockGuard lock;
      QImage existing;
      if (TryGetDecodedBitmap(lock.Lock(), key, existing)) {
        ++ready;
        continue;
      }
      // A loader thread has it, or it failed a moment ago: that load's outcome stands.
      if (!GLoad || GLoad->InFlight.contains(key) || IsImageLoadBackoffActive(lock.Lock(), key))
        continue;
      serial = NextImageLoadSerial();
      GLoad->InFlight.insert(key, serial);
    }
    // Marked in flight, so a viewer asking meanwhile waits for this outcome instead of queueing a
    // second load; the outcome is reported as a loader thread reports it.
    QImage bitmap;
    QSizeF natural;
    try {
      bool durable = false;
      bitmap = FetchAndDecodeImage(key, natural, durable, false, [] { return GTerminated.load(); });
    } catch (...) {
      bitmap = QImage();
    }
    bitmap = CacheReadyBitmap(std::move(bitmap));
    bool loaded = false;
    {
      TImageLockGuard lock;
      if (GLoad)
        GLoad->InFlight.remove(key);
      if (!bitmap.isNull()) {
        if (natural.width() > 0 && natural.height() > 0) {
          bool changed = false;
          StoreImageNaturalSize(lock.Lock(), key, natural, changed);
        }
        QImage existing;
        if (!TryGetDecodedBitmap(lock.Lock(), key, existing)) {
          StoreFreshBitmapLocked(lock.Lock(), key, bitmap, natural.width() > 0 && natural.height() > 0 ? natural : QSizeF());
        }
        loaded = TryGetDecodedBitmap(lock.Lock(), key, existing);
      } else {
        SetImageLoadBackoff(lock.Lock(), key, HtmlSceneNowMs() + KHtmlImageLoadRetryDelayMs);
      }
    }
    if (loaded)
      ++ready;
    decoded = decoded || loaded;
    NoteLoadedKey(key, loaded);
    THtmlViewerViewport::QueueRemoteImageLoadResult(key, loaded, serial, loaded);
  }
  // Nested scenes and cell layouts measured before the pictures were known are kept under the
  // image generation; a new one makes the scene built next measure them with the pictures.
  if (decoded)
    RaiseImageCacheGeneration();  // takes the image lock itself
  return ready;
}

bool THtmlViewerViewport::RegisterLocalImage(const QString &AUrl, const QString &AFileName)
{
  const QString key = NormalizeImageUrlKey(AUrl);
  if (key.isEmpty() || !QFileInfo(AFileName).isFile())
    return false;
  QImage bitmap;
  QSizeF natural;
  try {
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly) ||
        file.size() > ResourceKindByteCap(THtmlBrowserResourceKind::hbrkImage))
      return false;
    const QByteArray bytes = file.readAll();
    if (AFileName.endsWith(u".svg", Qt::CaseInsensitive)) {
      bitmap = RasterizeSvgBytes(bytes);
      natural = QSizeF(bitmap.size());
    } else {
      bitmap = DecodeImageBytes(bytes, &natural);
    }
  } catch (...) {
    return false;
  }
  if (bitmap.isNull() || bitmap.width() <= 0 || bitmap.height() <= 0)
    return false;
  if (!(natural.width() > 0 && natural.height() > 0))
    natural = QSizeF(bitmap.size());
  DownscaleLargeBitmap(bitmap);
  bitmap = CacheReadyBitmap(std::move(bitmap));
  bool stored = false;
  {
    TImageLockGuard lock;
    StoreDecodedBitmap(lock.Lock(), key, bitmap, natural);
    bool changed = false;
    StoreImageNaturalSize(lock.Lock(), key, natural, changed);
    if (GLoad)
      GLoad->InFlight.remove(key);
    SetImageLoadBackoff(lock.Lock(), key, 0);
    IsImageLoadBackoffActive(lock.Lock(), key);
    TouchDecodedBitmap(lock.Lock(), key);
    TrimDecodedBitmapCache(lock.Lock());
    QImage existing;
    stored = TryGetDecodedBitmap(lock.Lock(), key, existing);
  }
  if (stored) {
    RaiseImageCacheGeneration();  // takes the image lock itself
    RefreshLiveViewersForLoadedImages({key});
  }
  return stored;
}

} // namespace kivHtml
