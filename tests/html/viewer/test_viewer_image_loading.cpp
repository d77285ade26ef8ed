// Image loading through the shared workers against a cpp-httplib image server on loopback that
// counts requests: the fetch path (content types, the 32 MiB ceiling, 404, slow, redirect to a
// file), trusted local files, no request at all while remote images are off, one fetch for two
// viewers, a cleared viewer's stale key, the 15 s back-off on a test clock, a full queue and the
// shut-down with one, the tracker of a requested load and local images of the editor, images the
// bitmap cache trimmed (asked again by their paint only) and the cache's own mappings; the impact
// of many arrived images at once against the same question asked image by image.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QUrl>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "html/dom/kivHtml.Log.h"
#include "html/resources/kivResourceTestServer.h"
#include "html/scene/kivHtml.SceneExtent.h"
#include "html/scene/kivHtml.SceneImageFetch.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/viewer/uHtmlViewer.h"
#include "html/viewer/uHtmlViewerPersistentImageCache.h"
#include "html/viewer/uHtmlViewerRemoteImageLoadTracker.h"
#include "viewer_paint_test_util.h"

using namespace kivHtml;
using kivResourceTest::TResourceServer;

namespace {

std::string PngBytes(int AW, int AH, QRgb AColor)
{
  QImage img(AW, AH, QImage::Format_ARGB32);
  img.fill(AColor);
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return out.toStdString();
}

const std::string KSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"12\">"
                         "<rect width=\"30\" height=\"12\" fill=\"#00f\"/></svg>";

using kivViewerPaintTest::TLogCapture;

class ImageLoading : public ::testing::Test {
protected:
  void SetUp() override
  {
    FOldSettings = SharedBrowserResourceLoader().Settings();
    THtmlBrowserLoaderSettings s = FOldSettings;
    s.AllowPrivateHosts = true;
    SharedBrowserResourceLoader().SetSettings(s);
    SharedBrowserResourceLoader().ClearCache();
    FLifetime = std::make_unique<THtmlViewerLifetime>();
    FServer.Static("/a.png", PngBytes(20, 10, qRgb(255, 0, 0)));
    FServer.Static("/b.png", PngBytes(20, 10, qRgb(0, 255, 0)));
    FServer.Static("/html.png", PngBytes(8, 4, qRgb(255, 0, 0)), {}, 200, "text/html");
    FServer.Static("/pic.svg", KSvg, {}, 200, "application/octet-stream");
    FServer.Static("/fixed.png", PngBytes(20, 10, qRgb(255, 0, 0)));
    FServer.On("/slow.png", [this](const httplib::Request &, httplib::Response &r) {
      FServer.Pause(1500);
      r.set_content(PngBytes(4, 4, qRgb(0, 0, 255)), "image/png");
    });
  }
  void TearDown() override
  {
    FLifetime.reset();
    SetHtmlSceneClock(nullptr);
    SharedBrowserResourceLoader().SetSettings(FOldSettings);
    SharedBrowserResourceLoader().ClearCache();
  }

  std::unique_ptr<THtmlViewerViewport> MakeViewport()
  {
    auto v = std::make_unique<THtmlViewerViewport>(nullptr);
    v->resize(640, 480);
    v->show();
    QCoreApplication::processEvents();
    return v;
  }
  static bool WaitFor(const std::function<bool()> &ADone, int AMs = 8000)
  {
    QElapsedTimer t;
    t.start();
    while (!ADone()) {
      if (t.elapsed() > AMs)
        return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(2);
    }
    return true;
  }
  static bool Cached(const QString &AUrl)
  {
    THtmlImageLock lock;
    QImage img;
    return TryGetDecodedBitmap(lock, NormalizeImageUrlKey(AUrl), img);
  }
  static bool Idle(const THtmlViewerViewport &AViewer) { return AViewer.GetPendingImageLoadCount() == 0; }
  // A newsletter-like document with remote images, a remote style sheet and a tracking pixel.
  QString RemoteDocument() const
  {
    return QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%1\"></head><body>"
                          "<p>Hallo</p><img src=\"%2\"><img src=\"%3\" width=\"30\" height=\"12\">"
                          "<img src=\"%4\" width=\"1\" height=\"1\"></body></html>")
        .arg(FServer.Url("/style.css"), FServer.Url("/a.png"), FServer.Url("/pic.svg"), FServer.Url("/pixel.gif"));
  }

  TResourceServer FServer;
  THtmlBrowserLoaderSettings FOldSettings;
  std::unique_ptr<THtmlViewerLifetime> FLifetime;
};

} // namespace

TEST_F(ImageLoading, FetchFollowsTheResponseNotTheLabel)
{
  std::string exact(size_t(32) << 20, '\0');
  const std::string png = PngBytes(6, 3, qRgb(255, 0, 0));
  exact.replace(0, png.size(), png);  // decoders stop at IEND; the rest is padding
  FServer.Static("/exact.png", exact);
  FServer.Static("/over.png", exact + "x");
  FServer.On("/to-file.png", [](const httplib::Request &, httplib::Response &r) {
    r.status = 302;
    r.set_header("Location", "file:///etc/hostname");
  });
  struct {
    const char *Path;
    QSize Size;
  } cases[] = {
      {"/a.png", QSize(20, 10)},    {"/html.png", QSize(8, 4)},   {"/pic.svg", QSize(30, 12)},
      {"/exact.png", QSize(6, 3)},  {"/over.png", QSize()},       {"/missing.png", QSize()},
      {"/to-file.png", QSize()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Path);
    QSizeF natural;
    bool durable = true;
    QImage img;
    EXPECT_NO_THROW(img = FetchAndDecodeImage(FServer.Url(c.Path), natural, durable, true, {}));
    EXPECT_FALSE(durable);  // no disk cache folder
    EXPECT_EQ(img.isNull(), !c.Size.isValid());
    if (c.Size.isValid()) {
      EXPECT_EQ(img.size(), c.Size);
      EXPECT_EQ(natural, QSizeF(c.Size));
    }
    EXPECT_EQ(FServer.Count(c.Path), 1);
  }
  // Without the remote permission nothing goes out; a cancelled slow fetch ends early.
  QSizeF natural;
  bool durable = false;
  EXPECT_TRUE(FetchAndDecodeImage(FServer.Url("/b.png"), natural, durable, false, {}).isNull());
  EXPECT_EQ(FServer.Count("/b.png"), 0);
  QElapsedTimer t;
  t.start();
  std::atomic<int> asked{0};
  EXPECT_TRUE(FetchAndDecodeImage(FServer.Url("/slow.png"), natural, durable, true, [&] { return ++asked > 3; }).isNull());
  EXPECT_LT(t.elapsed(), 1400);
}

TEST_F(ImageLoading, LocalFilesOnlyUnderTrustedRoots)
{
  QTemporaryDir trusted, other;
  const QByteArray png = QByteArray::fromStdString(PngBytes(5, 7, qRgb(1, 2, 3)));
  for (const QTemporaryDir *d : {&trusted, &other}) {
    QFile f(d->path() + "/x.png");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(png);
  }
  SharedBrowserResourceLoader().RegisterTrustedLocalRoot(trusted.path());
  const QString inside = QFileInfo(trusted.path() + "/x.png").canonicalFilePath();
  const QString outside = QFileInfo(other.path() + "/x.png").canonicalFilePath();
  struct {
    QString Url;
    bool Loaded;
  } cases[] = {
      {QUrl::fromLocalFile(inside).toString(), true},  {inside, true},
      {QUrl::fromLocalFile(outside).toString(), false}, {outside, false},
      {inside + QStringLiteral("/../x.png"), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Url.toStdString());
    QSizeF natural;
    bool durable = false;
    const QImage img = FetchAndDecodeImage(c.Url, natural, durable, false, {});
    EXPECT_EQ(!img.isNull(), c.Loaded);
    if (c.Loaded)
      EXPECT_EQ(natural, QSizeF(5, 7));
  }
}

TEST_F(ImageLoading, NothingRemoteIsRequestedWhileRemoteImagesAreOff)
{
  auto v = MakeViewport();
  THtmlBrowserPreloadHints hints;
  ExtractHtmlPreloadHints(RemoteDocument(), QString(), hints);
  ASSERT_GE(hints.size(), 3);
  v->SetDocumentPreloadHints(hints);
  v->LoadHtml(RemoteDocument());
  v->PreloadImagesFromHtml(RemoteDocument());
  v->QueueImageLoad(FServer.Url("/b.png"), false);
  v->ScrollTo(0, 50);
  (void)v->BuildSceneDumpJson();
  WaitFor([] { return false; }, 600);
  EXPECT_EQ(FServer.Total(), 0);
  EXPECT_EQ(v->GetPendingImageLoadCount(), 0);
  EXPECT_EQ(v->RemoteImageDemandKeyCount(), 0);
}

TEST_F(ImageLoading, RequestedLoadFetchesEachImageOnceAndReportsDurability)
{
  for (const bool withDiskCache : {false, true}) {
    SCOPED_TRACE(withDiskCache);
    QTemporaryDir cacheRoot;
    SharedBrowserResourceLoader().ClearCache();
    if (withDiskCache)
      SetHtmlPersistentImageCacheDirectory(cacheRoot.path() + "/images");
    auto v = MakeViewport();
    v->LoadHtml(RemoteDocument() + QString(withDiskCache ? " " : ""));
    const int before = FServer.Count("/a.png");
    QList<bool> reports;
    v->OnRemoteImagesLoadComplete = [&](QObject *, bool AOk) { reports << AOk; };
    v->LoadRemoteImages();
    ASSERT_TRUE(WaitFor([&] { return !reports.isEmpty(); })) << "no completion";
    WaitFor([&] { return Idle(*v); });
    EXPECT_EQ(reports, QList<bool>{withDiskCache});
    EXPECT_EQ(FServer.Count("/a.png") - before, 1);
    EXPECT_TRUE(Cached(FServer.Url("/a.png")));
    EXPECT_TRUE(Cached(FServer.Url("/pic.svg")));
    EXPECT_EQ(v->RemoteImageDemandKeyCount(), 0);
    v.reset();
    SetHtmlPersistentImageCacheDirectory(QString());
    // The next round starts without bitmaps.
    FLifetime.reset();
    FLifetime = std::make_unique<THtmlViewerLifetime>();
  }
}

TEST_F(ImageLoading, TwoViewersShareOneFetchAndCountOnceEach)
{
  auto v1 = MakeViewport();
  auto v2 = MakeViewport();
  v1->SetAllowRemoteImages(true);
  v2->SetAllowRemoteImages(true);
  const QString url = FServer.Url("/slow.png");
  for (int i = 0; i < 3; ++i) {
    v1->QueueImageLoad(url, false);
    v2->QueueImageLoad(url, false);
  }
  EXPECT_EQ(HtmlRemoteImageDemandCount(NormalizeImageUrlKey(url)), 2);
  EXPECT_EQ(v1->RemoteImageDemandKeyCount(), 1);
  ASSERT_TRUE(WaitFor([&] { return Cached(url) && Idle(*v1); }));
  EXPECT_EQ(FServer.Count("/slow.png"), 1);
  WaitFor([&] { return v1->RemoteImageDemandKeyCount() == 0 && v2->RemoteImageDemandKeyCount() == 0; }, 2000);
  EXPECT_EQ(HtmlRemoteImageDemandCount(NormalizeImageUrlKey(url)), 0);
  // Cached now: asking again fetches nothing.
  v1->QueueImageLoad(url, false);
  WaitFor([] { return false; }, 200);
  EXPECT_EQ(FServer.Count("/slow.png"), 1);
}

TEST_F(ImageLoading, AClearedViewersQueuedKeyIsDroppedBeforeTheFetch)
{
  TLogCapture log;
  auto v = MakeViewport();
  v->LoadHtml(QStringLiteral("<p>x</p>"));
  v->SetAllowRemoteImages(true);
  SetHtmlImageLoadWorkersPaused(true);
  v->QueueImageLoad(FServer.Url("/b.png"), false);
  EXPECT_EQ(v->GetPendingImageLoadCount(), 1);
  QList<bool> reports;
  v->OnRemoteImagesLoadComplete = [&](QObject *, bool AOk) { reports << AOk; };
  v->Clear();
  EXPECT_EQ(HtmlRemoteImageDemandCount(FServer.Url("/b.png")), 0);
  SetHtmlImageLoadWorkersPaused(false);
  ASSERT_TRUE(WaitFor([&] { return Idle(*v); }));
  WaitFor([] { return false; }, 200);
  EXPECT_EQ(FServer.Count("/b.png"), 0);
  EXPECT_EQ(log.CountStartingWith(QStringLiteral("discarded stale queued image before fetch: ")), 1);
  EXPECT_TRUE(reports.isEmpty());
  EXPECT_FALSE(Cached(FServer.Url("/b.png")));
}

TEST_F(ImageLoading, AFailedKeyWaitsFifteenSeconds)
{
  std::atomic<int64_t> now{1000000};
  SetHtmlSceneClock([&now] { return now.load(); });
  auto v = MakeViewport();
  v->SetAllowRemoteImages(true);
  const QString url = FServer.Url("/gone.png");
  v->QueueImageLoad(url, false);
  ASSERT_TRUE(WaitFor([&] { return Idle(*v) && FServer.Count("/gone.png") == 1; }));
  struct {
    int64_t Advance;
    int Requests;
  } steps[] = {{0, 1}, {14999, 1}, {1, 2}, {14999, 2}, {1, 3}};
  for (const auto &s : steps) {
    now += s.Advance;
    v->QueueImageLoad(url, false);
    WaitFor([&] { return Idle(*v) && FServer.Count("/gone.png") >= s.Requests; }, 3000);
    WaitFor([] { return false; }, 100);
    EXPECT_EQ(FServer.Count("/gone.png"), s.Requests) << "after +" << s.Advance;
  }
}

TEST_F(ImageLoading, AFullQueueDefersAndShutDownStillEnds)
{
  TLogCapture log;
  auto v = MakeViewport();
  v->SetAllowRemoteImages(true);
  SetHtmlImageLoadWorkersPaused(true);
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < 1100; ++i)
    v->QueueImageLoad(FServer.Url("/many/" + std::to_string(i) + ".png"), false);
  const qint64 elapsed = t.elapsed();
  EXPECT_EQ(HtmlImageLoadQueueLength(), KHtmlImageLoadQueueDepth);
  EXPECT_EQ(v->GetPendingImageLoadCount(), KHtmlImageLoadQueueDepth);
  EXPECT_EQ(log.CountStartingWith(QStringLiteral("image queue full, request deferred: ")), 1100 - 1024);
  // Each deferred push waited its 100 ms.
  EXPECT_GE(elapsed, (1100 - 1024) * 90);
  v.reset();
  t.restart();
  FLifetime.reset();
  EXPECT_LT(t.elapsed(), 3000);
  EXPECT_EQ(HtmlImageLoadWorkerCount(), 0);
  EXPECT_EQ(FServer.Total(), 0);
  FLifetime = std::make_unique<THtmlViewerLifetime>();
  EXPECT_EQ(HtmlImageLoadWorkerCount(), KHtmlImageLoadWorkerCount);
}

TEST_F(ImageLoading, ArrivingImagesRaiseTheGenerationOnlyWhenTheyChangeTheLayout)
{
  auto v = MakeViewport();
  v->SetAllowRemoteImages(true);
  v->LoadHtml(QStringLiteral("<p>a</p><img src=\"%1\" width=\"20\" height=\"10\"><p>b</p>").arg(FServer.Url("/fixed.png")));
  ASSERT_TRUE(WaitFor([&] { return Cached(FServer.Url("/fixed.png")) && Idle(*v); }));
  WaitFor([] { return false; }, 150);
  EXPECT_EQ(GetViewerImageLayoutImpact(v.get(), FServer.Url("/fixed.png")), 1);
  const int64_t generation = ImageCacheGeneration();
  v->LoadHtml(QStringLiteral("<p>a</p><img src=\"%1\"><p>b</p>").arg(FServer.Url("/b.png")));
  EXPECT_EQ(GetViewerImageLayoutImpact(v.get(), FServer.Url("/b.png")), 2);
  ASSERT_TRUE(WaitFor([&] { return Cached(FServer.Url("/b.png")) && ImageCacheGeneration() > generation; }));
  EXPECT_EQ(GetViewerImageLayoutImpact(v.get(), FServer.Url("/nowhere.png")), 0);
}

TEST_F(ImageLoading, RegisterLocalImageStoresThePickedFile)
{
  QTemporaryDir dir;
  const QString good = dir.path() + "/pick.png";
  QFile f(good);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray::fromStdString(PngBytes(9, 4, qRgb(0, 0, 0))));
  f.close();
  QFile bad(dir.path() + "/bad.png");
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not a picture");
  bad.close();
  auto v = MakeViewport();
  const int64_t generation = ImageCacheGeneration();
  EXPECT_TRUE(v->RegisterLocalImage(QStringLiteral("cid:pick"), good));
  EXPECT_TRUE(Cached(QStringLiteral("cid:pick")));
  QSizeF size;
  EXPECT_TRUE(TryGetImageNaturalSize(QStringLiteral("cid:pick"), size));
  EXPECT_EQ(size, QSizeF(9, 4));
  EXPECT_GT(ImageCacheGeneration(), generation);
  EXPECT_FALSE(v->RegisterLocalImage(QStringLiteral("cid:bad"), bad.fileName()));
  EXPECT_FALSE(v->RegisterLocalImage(QStringLiteral("cid:none"), dir.path() + "/missing.png"));
  EXPECT_FALSE(v->RegisterLocalImage(QStringLiteral("  "), good));
  EXPECT_FALSE(Cached(QStringLiteral("cid:bad")));
}

// Scripts of tracker calls; each result carries the number of the load it belongs to, and a key
// waits for the load it was queued with (results of earlier loads of that key do not count).
TEST(RemoteImageLoadTracker, OutcomesFollowTheLastExpectedKey)
{
  using O = THtmlRemoteImageLoadOutcome;
  struct TStep {
    char Op;  // b = BeginLoad(a, b), e = AddExpected(key, serial), r = result ok, f = result failed, c = Cancel
    const char *Key;
    uint64_t Serial;
    O Outcome;
    int Pending;
  };
  const std::vector<std::vector<TStep>> scripts = {
      {{'b', "", 0, O::hriloNone, 2}, {'r', "a", 1, O::hriloNone, 1}, {'f', "b", 2, O::hriloSucceeded, 0}},
      {{'b', "", 0, O::hriloNone, 2}, {'f', "a", 1, O::hriloNone, 1}, {'f', "b", 2, O::hriloFailed, 0}},
      // A key whose outcome arrived is not expected again within the same load; a new load
      // expects it afresh.
      {{'b', "", 0, O::hriloNone, 2}, {'r', "x", 1, O::hriloNone, 2}, {'r', "a", 1, O::hriloNone, 1},
       {'r', "a", 1, O::hriloNone, 1}, {'e', "a", 3, O::hriloNone, 1}, {'e', " ", 4, O::hriloNone, 1},
       {'e', "c", 4, O::hriloNone, 2}, {'b', "", 0, O::hriloNone, 2}},
      {{'b', "", 0, O::hriloNone, 2}, {'c', "", 0, O::hriloNone, 0}, {'r', "a", 1, O::hriloNone, 0},
       {'e', "z", 1, O::hriloNone, 0}},
      // An earlier load's result (5 < 7) neither counts nor ends the load; the awaited one does,
      // and a later number (a load queued again after a cancel) counts too. A pending key keeps the
      // larger of two numbers.
      {{'b', "", 0, O::hriloNone, 2}, {'e', "a", 7, O::hriloNone, 2}, {'e', "b", 9, O::hriloNone, 2},
       {'e', "b", 4, O::hriloNone, 2}, {'r', "a", 5, O::hriloNone, 2}, {'r', "b", 8, O::hriloNone, 2},
       {'f', "a", 7, O::hriloNone, 1}, {'r', "b", 12, O::hriloSucceeded, 0}},
  };
  for (size_t s = 0; s < scripts.size(); ++s) {
    THtmlRemoteImageLoadTracker t;
    for (const TStep &step : scripts[s]) {
      SCOPED_TRACE(testing::Message() << "script " << s << " op " << step.Op << " " << step.Key << " #" << step.Serial);
      O got = O::hriloNone;
      switch (step.Op) {
      case 'b':
        t.BeginLoad({"a", "b", "a", "  "});
        break;
      case 'e':
        t.AddExpected(QString::fromLatin1(step.Key), step.Serial);
        break;
      case 'r':
      case 'f':
        got = t.ApplyResult(QString::fromLatin1(step.Key), step.Op == 'r', step.Serial);
        break;
      case 'c':
        t.Cancel();
        break;
      }
      EXPECT_EQ(got, step.Outcome);
      EXPECT_EQ(t.PendingCount(), step.Pending);
    }
  }
}

TEST_F(ImageLoading, ARequestedLoadFetchesACachedRemoteImageAgainForItsOutcome)
{
  auto v = MakeViewport();
  v->SetAllowRemoteImages(true);
  v->LoadHtml(QStringLiteral("<p>x</p><img src=\"%1\" width=\"20\" height=\"10\">").arg(FServer.Url("/a.png")));
  ASSERT_TRUE(WaitFor([&] { return Cached(FServer.Url("/a.png")) && Idle(*v); }));
  EXPECT_EQ(FServer.Count("/a.png"), 1);
  WaitFor([&] { return v->DocumentPreloadsCompleted(); }, 2000);
  // The walk of the requested load needs the shown document's blocks, not a deferred first paint.
  ASSERT_TRUE(WaitFor([&] {
    return !v->DeferredRefineQueued() && !v->DeferredExactRefineQueued() && !v->ShowingDocumentSkeleton() &&
           !v->Blocks().isEmpty();
  }));
  // The first load's outcome may still be on its way to the viewer: it must not be taken for the
  // requested load's one (AnEarlierLoadsOutcomeDoesNotEndARequestedLoad holds that moment still).
  SharedBrowserResourceLoader().ClearCache();
  QList<bool> reports;
  v->OnRemoteImagesLoadComplete = [&](QObject *, bool AOk) { reports << AOk; };
  v->LoadRemoteImages();
  ASSERT_TRUE(WaitFor([&] { return !reports.isEmpty(); }));
  EXPECT_EQ(FServer.Count("/a.png"), 2);
  // Loaded, but not kept on disk (no cache folder): not a durable success.
  EXPECT_EQ(reports, QList<bool>{false});
}

// An earlier load's outcome still on its way to the UI thread when the user asks for the images
// belongs to that load: it must neither end the requested load nor take away the viewer's demand
// for the fetch that load queued (a worker would then drop that fetch as unwanted).
TEST_F(ImageLoading, AnEarlierLoadsOutcomeDoesNotEndARequestedLoad)
{
  auto v = MakeViewport();
  v->SetAllowRemoteImages(true);
  const QString url = FServer.Url("/slow.png");
  v->LoadHtml(QStringLiteral("<p>x</p><img src=\"%1\" width=\"4\" height=\"4\">").arg(url));
  ASSERT_TRUE(WaitFor([&] {
    return !v->DeferredRefineQueued() && !v->DeferredExactRefineQueued() && !v->ShowingDocumentSkeleton() &&
           !v->Blocks().isEmpty() && FServer.Count("/slow.png") == 1;
  }));
  // The slow fetch ends on its worker while this thread handles no events: its outcome waits in
  // the UI thread's queue.
  QElapsedTimer t;
  t.start();
  while (!Idle(*v) && t.elapsed() < 8000)
    QThread::msleep(5);
  ASSERT_TRUE(Idle(*v));
  ASSERT_TRUE(Cached(url));
  SetHtmlImageLoadWorkersPaused(true);
  QList<bool> reports;
  v->OnRemoteImagesLoadComplete = [&](QObject *, bool AOk) { reports << AOk; };
  v->LoadRemoteImages();
  ASSERT_EQ(v->GetPendingImageLoadCount(), 1);  // fetched again for the requested load's outcome
  WaitFor([] { return false; }, 300);           // delivers the earlier outcome
  EXPECT_TRUE(reports.isEmpty()) << "ended by the earlier load's outcome";
  EXPECT_EQ(v->RemoteImageDemandKeyCount(), 1);
  SetHtmlImageLoadWorkersPaused(false);
  ASSERT_TRUE(WaitFor([&] { return !reports.isEmpty(); }));
  EXPECT_EQ(FServer.Count("/slow.png"), 2);
  EXPECT_EQ(reports, QList<bool>{false});  // loaded, not kept on disk
  WaitFor([] { return false; }, 100);
  EXPECT_EQ(reports.size(), 1);
  EXPECT_EQ(v->RemoteImageDemandKeyCount(), 0);
}

TEST_F(ImageLoading, DiskCacheServesFetchAndWarmUpWithoutTheServer)
{
  QTemporaryDir root;
  SetHtmlPersistentImageCacheDirectory(root.path() + "/images");
  const QString url = FServer.Url("/a.png");
  const QString broken = FServer.Url("/broken.png");
  ASSERT_TRUE(StorePersistentImageFile(url, url, QStringLiteral("image/png"),
                                       QByteArray::fromStdString(PngBytes(20, 10, qRgb(255, 0, 0)))));
  ASSERT_TRUE(StorePersistentImageFile(broken, broken, QStringLiteral("image/png"), "no picture"));
  THtmlBrowserPreloadHints hints;
  for (const QString &u : {url, broken, FServer.Url("/b.png")}) {
    THtmlBrowserPreloadHint h;
    h.Url = u;
    h.Kind = THtmlBrowserPreloadKind::hbpkImage;
    hints << h;
  }
  WarmPersistentImagesForScene(hints, false);
  EXPECT_FALSE(Cached(url));
  WarmPersistentImagesForScene(hints, true);
  EXPECT_TRUE(Cached(url));
  EXPECT_FALSE(Cached(broken));
  QByteArray bytes;
  QString finalUrl, type;
  EXPECT_FALSE(TryLoadPersistentImageFile(broken, bytes, finalUrl, type));  // removed as undecodable
  QSizeF natural;
  bool durable = false;
  const QImage img = FetchAndDecodeImage(url, natural, durable, true, {});
  EXPECT_EQ(img.size(), QSize(20, 10));
  EXPECT_TRUE(durable);
  EXPECT_EQ(FServer.Total(), 0);
  SetHtmlPersistentImageCacheDirectory(QString());
}

// The user asks for the images while a scene warm-up reads one of them from the disk cache: the
// requested load waits for that read, so the read must end in an outcome the viewer hears of —
// the image from disk, or, when the disk had none, a fetch from the server.
TEST_F(ImageLoading, ARequestedLoadMeetingAWarmUpOfTheSameImageEnds)
{
  struct {
    const char *Name;
    bool OnDisk;
    int Fetches;
  } cases[] = {{"on disk", true, 0}, {"not on disk", false, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    QTemporaryDir root;
    SetHtmlPersistentImageCacheDirectory(root.path() + "/images");
    const QString url = FServer.Url(c.OnDisk ? "/a.png" : "/b.png");
    if (c.OnDisk) {
      ASSERT_TRUE(StorePersistentImageFile(url, url, QStringLiteral("image/png"),
                                           QByteArray::fromStdString(PngBytes(20, 10, qRgb(255, 0, 0)))));
    }
    // The disk cache asks its clock first: the warm-up's read is held there, its key in flight.
    static thread_local bool holdHere = false;
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, released = false;
    SetHtmlPersistentImageCacheClock([&]() {
      if (holdHere) {
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
      }
      return QDateTime::currentDateTimeUtc();
    });
    auto v = MakeViewport();
    v->LoadHtml(QStringLiteral("<p>x</p><img src=\"%1\" width=\"20\" height=\"10\">").arg(url));
    ASSERT_TRUE(WaitFor([&] {
      return !v->DeferredRefineQueued() && !v->DeferredExactRefineQueued() && !v->ShowingDocumentSkeleton() &&
             !v->Blocks().isEmpty();
    }));
    std::atomic<bool> warmed{false};
    std::thread warm([&] {
      holdHere = true;
      warmed.store(TryWarmPersistentImage(url));
    });
    {
      std::unique_lock<std::mutex> lock(m);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
    }
    QList<bool> reports;
    v->OnRemoteImagesLoadComplete = [&](QObject *, bool AOk) { reports << AOk; };
    v->LoadRemoteImages();
    {
      std::lock_guard<std::mutex> lock(m);
      released = true;
      cv.notify_all();
    }
    warm.join();
    EXPECT_EQ(warmed.load(), c.OnDisk);
    EXPECT_TRUE(WaitFor([&] { return !reports.isEmpty(); })) << "the requested load never ended";
    WaitFor([&] { return Idle(*v); });
    EXPECT_EQ(reports, QList<bool>{true});  // from disk, or fetched and kept there
    EXPECT_EQ(FServer.Count(c.OnDisk ? "/a.png" : "/b.png"), c.Fetches);
    EXPECT_TRUE(Cached(url));
    EXPECT_EQ(v->RemoteImageDemandKeyCount(), 0);
    v.reset();
    SetHtmlPersistentImageCacheClock(nullptr);
    SetHtmlPersistentImageCacheDirectory(QString());
  }
}

// The scene is walked again while a requested load still waits for a slow image (a refine, a
// relayout for the images that arrived): an image whose outcome the load already has is not
// fetched a second time.
TEST_F(ImageLoading, AWalkDuringARequestedLoadFetchesNoArrivedImageAgain)
{
  auto v = MakeViewport();
  v->LoadHtml(QStringLiteral("<p>x</p><img src=\"%1\" width=\"20\" height=\"10\"><img src=\"%2\" width=\"4\" height=\"4\">")
                  .arg(FServer.Url("/a.png"), FServer.Url("/slow.png")));
  ASSERT_TRUE(WaitFor([&] {
    return !v->DeferredRefineQueued() && !v->DeferredExactRefineQueued() && !v->ShowingDocumentSkeleton() &&
           !v->Blocks().isEmpty();
  }));
  QList<bool> reports;
  v->OnRemoteImagesLoadComplete = [&](QObject *, bool AOk) { reports << AOk; };
  v->LoadRemoteImages();
  // a.png has arrived and its outcome reached the viewer; slow.png is still on its way.
  ASSERT_TRUE(WaitFor([&] { return Cached(FServer.Url("/a.png")) && v->GetPendingImageLoadCount() == 1; }));
  WaitFor([] { return false; }, 150);
  ASSERT_TRUE(reports.isEmpty());
  v->QueueSceneImageLoads();
  ASSERT_TRUE(WaitFor([&] { return !reports.isEmpty(); }));
  WaitFor([&] { return Idle(*v); });
  EXPECT_EQ(FServer.Count("/a.png"), 1);
  EXPECT_EQ(FServer.Count("/slow.png"), 1);
  EXPECT_EQ(reports.size(), 1);
}

// The background image of a mail builder's hero section (a CSS background on a div and on the
// table inside it, and the table's background attribute) is painted once it arrived, like the
// pictures around it: when "Bilder laden" brought it, and in a viewer that shows remote images
// from the start. The newsletter is fixtures/newsletter_viewer.mjml as
// tests/html/layout/newsletter_builders.mjs compiles it, its images served here.
TEST_F(ImageLoading, AHeroBackgroundIsPaintedOnceItArrived)
{
  QFile file(QString::fromUtf8(KIV_HTML_VIEWER_DIR) + QStringLiteral("/fixtures/newsletter_viewer.html"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString compiled = QString::fromUtf8(file.readAll());
  FServer.Static("/bilder/hero.png", PngBytes(600, 260, qRgb(230, 20, 20)));
  for (const char *name : {"logo", "garten", "stauden", "kurs"})
    FServer.Static(std::string("/bilder/") + name + ".png", PngBytes(260, 120, qRgb(20, 20, 230)));
  const struct {
    const char *Name;
    bool Requested;
    bool HeroAlone;  // the only picture that arrives: no other one lays the page out again
    QString Host;    // each round with addresses of its own, so that no bitmap of an earlier one serves it
    QString Query;
  } rounds[] = {{"loaded on request", true, false, "127.0.0.1", ""},
                {"allowed from the start", false, false, "localhost", ""},
                {"the hero alone", false, true, "127.0.0.1", "?allein"}};
  for (const auto &r : rounds) {
    SCOPED_TRACE(r.Name);
    const bool requested = r.Requested;
    const QString base = FServer.Url("/bilder/").replace(QStringLiteral("127.0.0.1"), r.Host);
    QString html = compiled;
    if (r.HeroAlone)
      html.replace(QStringLiteral("https://bilder.example.test/hero.png"), base + QStringLiteral("hero.png") + r.Query)
          .replace(QStringLiteral("https://bilder.example.test/"), QStringLiteral("cid:"));
    else
      html.replace(QStringLiteral("https://bilder.example.test/"), base);
    const QString hero = base + QStringLiteral("hero.png") + r.Query;
    const int before = FServer.Count("/bilder/hero.png");
    auto v = MakeViewport();
    v->resize(624, 900);
    v->SetAllowRemoteImages(!requested);
    v->LoadHtml(html);
    // Red pixels in the painted page's left margin column: the hero's, nothing else is red.
    const auto redRows = [&] {
      QImage page(600, 900, QImage::Format_ARGB32_Premultiplied);
      page.fill(Qt::white);
      kivViewerPaintTest::PaintInto(*v, page);
      int rows = 0;
      for (int y = 0; y < page.height(); ++y) {
        const QRgb p = page.pixel(10, y);
        rows += qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
      }
      return rows;
    };
    if (requested) {
      WaitFor([&] { return Idle(*v); }, 300);
      EXPECT_EQ(redRows(), 0) << "blocked before the user asks";
      EXPECT_EQ(FServer.Count("/bilder/hero.png"), before);
      QList<bool> reports;
      v->OnRemoteImagesLoadComplete = [&](QObject *, bool AOk) { reports << AOk; };
      v->LoadRemoteImages();
      ASSERT_TRUE(WaitFor([&] { return !reports.isEmpty(); })) << "no completion";
    } else {
      redRows();  // the first paint asks for what it shows
    }
    ASSERT_TRUE(WaitFor([&] { return Cached(hero) && Idle(*v); }));
    WaitFor([] { return false; }, 300);  // the refresh that follows the arrivals
    EXPECT_EQ(FServer.Count("/bilder/hero.png"), before + 1);
    EXPECT_GE(redRows(), 150) << "the hero section is about 230 px high";
  }
}

// The walk of a requested load asks for one image several times (a table cell's image, the
// document's hints) and may run again before the outcomes reach the viewer. When the worker has
// fetched the image between two of those requests, the bitmap is cached while its outcome still
// waits in the UI thread's queue: the later request must wait for that outcome, not fetch again.
// The walk is held at its second request for the image (the log line that a suspended viewer
// writes for every request) until the worker has finished, so the moment is the same every run.
TEST_F(ImageLoading, AnImageFetchedForARequestedLoadIsNotFetchedAgainBeforeItsOutcomeArrives)
{
  struct {
    const char *Name;
    bool CachedBefore;  // a cached image is fetched once more for the requested load's outcome
    bool SecondWalk;    // held between two walks instead of between two requests of one walk
  } cases[] = {
      {"one walk", false, false},
      {"one walk, cached before", true, false},
      {"second walk", false, true},
  };
  const QString url = FServer.Url("/a.png");
  std::unique_ptr<THtmlViewerViewport> v;
  int before = 0;
  // Without a UI-thread event: the fetch ends, its outcome stays queued.
  const auto awaitWorker = [&] {
    QElapsedTimer t;
    t.start();
    while (!(Cached(url) && Idle(*v) && FServer.Count("/a.png") > before) && t.elapsed() < 8000)
      QThread::msleep(5);
  };
  std::atomic<bool> holdWalk{false};
  std::atomic<int> requests{0};
  // Installed once: the workers log through the same sink.
  SetMailComponentLogSink([&](const QString &AChannel, const QString &AText) {
    if (!holdWalk.load() || AChannel != QStringLiteral("MAILHTML") ||
        !AText.startsWith(QStringLiteral("image load queued during batch/capture: ")) ||
        !AText.contains(QStringLiteral("/a.png")))
      return;
    if (++requests == 2)
      awaitWorker();
  });
  // Also on a failed assertion: the sink is dropped only once no worker can call it any more.
  struct TSinkGuard {
    std::unique_ptr<THtmlViewerLifetime> &Lifetime;
    std::unique_ptr<THtmlViewerViewport> &Viewer;
    ~TSinkGuard()
    {
      Viewer.reset();
      Lifetime.reset();
      SetMailComponentLogSink(nullptr);
      Lifetime = std::make_unique<THtmlViewerLifetime>();
    }
  } guard{FLifetime, v};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    v = MakeViewport();
    const QString html =
        QStringLiteral("<p>x</p><table><tr><td><img src=\"%1\" width=\"20\" height=\"10\"></td></tr></table>").arg(url);
    if (c.CachedBefore) {
      v->SetAllowRemoteImages(true);
      v->LoadHtml(html);
      ASSERT_TRUE(WaitFor([&] { return Cached(url) && Idle(*v); }));
    } else {
      v->LoadHtml(html);
    }
    ASSERT_TRUE(WaitFor([&] {
      return !v->DeferredRefineQueued() && !v->DeferredExactRefineQueued() && !v->ShowingDocumentSkeleton() &&
             !v->Blocks().isEmpty();
    }));
    WaitFor([] { return false; }, 100);  // delivers what the first load posted
    SharedBrowserResourceLoader().ClearCache();  // a fetch goes to the server
    before = FServer.Count("/a.png");
    requests = 0;
    holdWalk = !c.SecondWalk;
    v->SetSuspendAsyncRefresh(true);
    QList<bool> reports;
    v->OnRemoteImagesLoadComplete = [&](QObject *, bool AOk) { reports << AOk; };
    v->LoadRemoteImages();
    if (c.SecondWalk) {
      awaitWorker();
      v->QueueSceneImageLoads();
    } else {
      EXPECT_GE(requests.load(), 2) << "the walk asked for the image only once";
    }
    holdWalk = false;
    v->SetSuspendAsyncRefresh(false);
    ASSERT_TRUE(WaitFor([&] { return !reports.isEmpty(); })) << "the requested load never ended";
    WaitFor([&] { return Idle(*v); });
    WaitFor([] { return false; }, 150);
    EXPECT_EQ(FServer.Count("/a.png") - before, 1);
    EXPECT_EQ(reports, QList<bool>{false});  // loaded, not kept on disk
    EXPECT_EQ(v->RemoteImageDemandKeyCount(), 0);
    v.reset();
    FLifetime.reset();  // the next case starts without bitmaps
    FLifetime = std::make_unique<THtmlViewerLifetime>();
  }
}

namespace {

// Pushes every image out of the decoded-bitmap cache, as a load of more images than it holds does.
void TrimEveryImageOut()
{
  QImage one(1, 1, QImage::Format_ARGB32_Premultiplied);
  one.fill(Qt::transparent);
  THtmlImageLock lock;
  for (int i = 0; i < KHtmlDecodedBitmapLimit; ++i)
    StoreDecodedBitmap(lock, QStringLiteral("data:image/png;base64,filler%1").arg(i), one, QSizeF());
  TrimDecodedBitmapCache(lock);
}

// Waits on the test thread alone: workers go on, nothing posted to the UI thread is delivered.
void SleepWithoutEvents(int AMs) { QThread::msleep(AMs); }

} // namespace

// After "Bilder laden" brought more images than the bitmap cache holds, the early ones are trimmed
// again. A later walk of the scene (a refine, a relayout) fetches none of them a second time; only
// a paint that shows one asks for it again.
TEST_F(ImageLoading, ATrimmedImageComesBackForItsPaintNotForAWalk)
{
  auto v = MakeViewport();
  v->LoadHtml(QStringLiteral("<p>x</p><table><tr><td><img src=\"%1\" width=\"20\" height=\"10\"></td>"
                             "<td><img src=\"%2\" width=\"20\" height=\"10\"></td></tr></table>")
                  .arg(FServer.Url("/a.png"), FServer.Url("/b.png")));
  ASSERT_TRUE(WaitFor([&] {
    return !v->DeferredRefineQueued() && !v->DeferredExactRefineQueued() && !v->ShowingDocumentSkeleton() &&
           !v->Blocks().isEmpty();
  }));
  QList<bool> reports;
  v->OnRemoteImagesLoadComplete = [&](QObject *, bool AOk) { reports << AOk; };
  v->LoadRemoteImages();
  ASSERT_TRUE(WaitFor([&] { return !reports.isEmpty(); })) << "no completion";
  WaitFor([&] { return Idle(*v); });
  WaitFor([] { return false; }, 150);
  ASSERT_EQ(FServer.Count("/a.png"), 1);
  ASSERT_EQ(FServer.Count("/b.png"), 1);
  EXPECT_EQ(v->ArrivedRemoteImageKeyCount(), 2);

  TrimEveryImageOut();
  ASSERT_FALSE(Cached(FServer.Url("/a.png")));
  SharedBrowserResourceLoader().ClearCache();  // a fetch would reach the server
  v->QueueSceneImageLoads();
  SleepWithoutEvents(400);
  EXPECT_EQ(FServer.Count("/a.png"), 1) << "the walk fetched an arrived image again";
  EXPECT_EQ(FServer.Count("/b.png"), 1) << "the walk fetched an arrived image again";
  EXPECT_EQ(v->GetPendingImageLoadCount(), 0);

  // Painted again (its layer drawn anew): the paint brings it back, once.
  v->InvalidateLayersForImages({NormalizeImageUrlKey(FServer.Url("/a.png")), NormalizeImageUrlKey(FServer.Url("/b.png"))});
  v->Canvas()->repaint();
  EXPECT_TRUE(WaitFor([&] { return Cached(FServer.Url("/a.png")) && Cached(FServer.Url("/b.png")) && Idle(*v); }));
  WaitFor([] { return false; }, 150);
  EXPECT_EQ(FServer.Count("/a.png"), 2);
  EXPECT_EQ(FServer.Count("/b.png"), 2);
  EXPECT_EQ(reports.size(), 1);
  EXPECT_EQ(v->RemoteImageDemandKeyCount(), 0);

  // A new requested load asks for every image again (its outcome needs a fetch of its own).
  const QList<bool> before = reports;
  v->LoadRemoteImages();
  EXPECT_EQ(v->ArrivedRemoteImageKeyCount(), 0);
  ASSERT_TRUE(WaitFor([&] { return reports.size() == before.size() + 1; }));
  WaitFor([&] { return Idle(*v); });
  EXPECT_EQ(FServer.Count("/a.png"), 3);
}

// A disk warm-up of the scene (a relayout for arrived images) meets an image that a requested load
// fetched and the cache trimmed again while its outcome still waits for the UI thread. The viewer's
// demand belongs to that earlier fetch: the warm-up's miss hands nothing to the workers. A viewer
// that joins the warm-up's own load still gets it fetched (ARequestedLoadMeetingAWarmUpOfTheSameImageEnds).
TEST_F(ImageLoading, AWarmUpMissFetchesNoImageWhoseOutcomeIsOnItsWay)
{
  QTemporaryDir root;
  SetHtmlPersistentImageCacheDirectory(root.path() + "/images");
  struct TDirectoryGuard {
    ~TDirectoryGuard() { SetHtmlPersistentImageCacheDirectory(QString()); }
  } directoryGuard;
  const QString url = FServer.Url("/a.png");
  auto v = MakeViewport();
  v->LoadHtml(QStringLiteral("<p>x</p><img src=\"%1\" width=\"20\" height=\"10\">").arg(url));
  ASSERT_TRUE(WaitFor([&] {
    return !v->DeferredRefineQueued() && !v->DeferredExactRefineQueued() && !v->ShowingDocumentSkeleton() &&
           !v->Blocks().isEmpty();
  }));
  QList<bool> reports;
  v->OnRemoteImagesLoadComplete = [&](QObject *, bool AOk) { reports << AOk; };
  v->LoadRemoteImages();
  // The fetch ends on a worker; its outcome stays queued to the UI thread.
  QElapsedTimer t;
  t.start();
  while (!(Cached(url) && Idle(*v)) && t.elapsed() < 8000)
    QThread::msleep(5);
  ASSERT_EQ(FServer.Count("/a.png"), 1);
  ASSERT_EQ(v->RemoteImageDemandKeyCount(), 1);
  TrimEveryImageOut();
  ASSERT_TRUE(RemovePersistentImageFile(url));  // the warm-up misses
  SharedBrowserResourceLoader().ClearCache();
  EXPECT_FALSE(TryWarmPersistentImage(url));
  SleepWithoutEvents(400);
  EXPECT_EQ(FServer.Count("/a.png"), 1) << "the warm-up's miss fetched the image again";
  EXPECT_EQ(v->GetPendingImageLoadCount(), 0);
  // (The refresh for the arrived image repaints it and, trimmed as it is, asks for it again.)
  EXPECT_TRUE(WaitFor([&] { return !reports.isEmpty(); })) << "the requested load never ended";
  EXPECT_EQ(reports, QList<bool>{true});  // fetched and kept on disk before the removal
}

namespace {

// Whether an address lies in a mapping of the process (its line in /proc/self/maps).
bool AddressMapped(const void *AAddress)
{
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly))
    return false;
  const quintptr at = quintptr(AAddress);
  for (const QByteArray &line : maps.readAll().split('\n')) {
    const QList<QByteArray> range = line.split(' ').value(0).split('-');
    if (range.size() == 2 && range[0].toULongLong(nullptr, 16) <= at && at < range[1].toULongLong(nullptr, 16))
      return true;
  }
  return false;
}

} // namespace

// A large bitmap the loaders hand to the cache lives in a mapping of its own with the same pixels,
// and that mapping is gone once the cache trimmed the bitmap and no painter holds a copy; a small
// one is kept as it came.
TEST_F(ImageLoading, ALargeBitmapGivesItsMappingBackWhenTheCacheLetsItGo)
{
  QImage decoded(320, 240, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < decoded.height(); ++y)
    for (int x = 0; x < decoded.width(); ++x)
      decoded.setPixel(x, y, qPremultiply(qRgba(x % 256, y % 256, (x * y) % 256, 128 + x % 128)));
  decoded.setDotsPerMeterX(3780);
  QImage own = BitmapInOwnMapping(decoded);
  ASSERT_FALSE(own.isNull());
  EXPECT_NE(own.constBits(), decoded.constBits());
  EXPECT_EQ(own, decoded);
  EXPECT_EQ(own.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(own.dotsPerMeterX(), 3780);
  const void *pixels = own.constBits();
  ASSERT_TRUE(AddressMapped(pixels));

  QImage small(16, 16, QImage::Format_ARGB32_Premultiplied);
  small.fill(Qt::red);
  EXPECT_EQ(BitmapInOwnMapping(small).constBits(), small.constBits());

  const QString key = QStringLiteral("https://example.test/own.png");
  {
    THtmlImageLock lock;
    StoreDecodedBitmap(lock, key, own, QSizeF());
  }
  QImage painted;
  {
    THtmlImageLock lock;
    ASSERT_TRUE(TryGetDecodedBitmap(lock, key, painted));
  }
  EXPECT_EQ(painted.constBits(), pixels);  // stored as handed over, not copied again
  TrimEveryImageOut();
  {
    THtmlImageLock lock;
    QImage gone;
    EXPECT_FALSE(TryGetDecodedBitmap(lock, key, gone));
  }
  own = QImage();
  EXPECT_TRUE(AddressMapped(pixels)) << "a painter's copy keeps the pixels";
  painted = QImage();
  EXPECT_FALSE(AddressMapped(pixels)) << "the trimmed bitmap's memory stayed mapped";
}

// A refresh asks about all arrived keys at once. Its answer for the markup, for every scene item
// and for the viewer, and so the layers it marks, must be the largest the single-key functions
// give: img tags sized or not, srcset and alt texts that merely name a URL, CSS and attribute
// backgrounds, character references, nested tables, clipped boxes, unclosed tags, case and slash
// variants of a URL, substrings of one, and blank or quote-only keys. (The layer loop asks each
// item once, so equal item answers mean equal layers.)
TEST_F(ImageLoading, ManyArrivedKeysAtOnceHaveTheImpactOfTheLargestSingleKey)
{
  const QString a = FServer.Url("/set/a.png"), b = FServer.Url("/set/b.png"), hi = FServer.Url("/set/hi.png"),
                bg = FServer.Url("/set/bg.png"), td = FServer.Url("/set/td.png"), q = FServer.Url("/set/q.png?x=1&y=2"),
                e = FServer.Url("/set/e.png"), n = FServer.Url("/set/n.png"), cb = FServer.Url("/set/cellbg.png"),
                c = FServer.Url("/set/c.png"), z = FServer.Url("/set/z.png"), row = FServer.Url("/set/row.png");
  QString qEnc = q;
  qEnc.replace(u'&', QStringLiteral("&amp;"));
  QString slashVariant = a;
  slashVariant.replace(QStringLiteral("http://"), QStringLiteral("http:/"));
  const QList<QString> markups = {
      QStringLiteral("<p>x</p><img src=\"%1\"><img src=\"%2\" width=\"20\" height=\"10\">").arg(a, b),
      QStringLiteral("<img src=\"%1\" srcset=\"%2 2x\" style=\"width:20px;height:10px\">").arg(b, hi),
      QStringLiteral("<div style=\"background-image:url('%1')\">x</div><table><tr background=\"%2\"><td background=\"%3\">y</td></tr></table>")
          .arg(bg, row, td),
      QStringLiteral("<img src=\"%1\"><div style=\"background:url(&quot;%2&quot;)\">e</div>").arg(qEnc, e),
      QStringLiteral("<table><tr><td><table><tr><td><img src=\"%1\"></td></tr></table></td>"
                     "<td style=\"background-image:url(%2)\">y<img alt=\"no source\"></td><td><img src=\"%3\" width=\"4\" height=\"4\"></td></tr></table>")
          .arg(n, cb, b),
      QStringLiteral("<div style=\"overflow:hidden;width:100px;height:50px\"><div><img src=\"%1\"><img src=\"\"></div></div><p>after</p>").arg(c),
      QStringLiteral("<IMG SRC=\"%1\"><img alt=\"see %2\" src=\"local.png\" width=\"3\" height=\"3\">").arg(a.toUpper(), hi),
      QStringLiteral("<img src=\"%1\"><td background=\"%2\">s</td>").arg(slashVariant, slashVariant),
      QStringLiteral("<p>text</p><img src=\"local.png\"><img src=\"%1\"").arg(z),
  };
  const QStringList pool = {a,  b,  hi, bg, td, q, e, n, cb, c, z, row, a.toUpper(), slashVariant, FServer.Url("/set/a"),
                            FServer.Url("/set/none.png"), QStringLiteral("local.png"), QStringLiteral("//") + a.mid(7),
                            QString(), QStringLiteral("  "), QStringLiteral("\"\""), QString(QChar(0xA0)), QStringLiteral("'local.png'")};
  std::mt19937 random(136);
  QList<QStringList> keySets = {pool};
  for (const QString &k : pool)
    keySets.append(QStringList{k});
  for (int i = 0; i < 120; ++i) {
    QStringList keys;
    const int count = 2 + int(random() % 5);
    for (int j = 0; j < count; ++j)
      keys.append(pool[int(random() % pool.size())]);
    keySets.append(keys);
  }
  // Items and cells made by hand reach what the small documents' scenes may not: an image key
  // without size hints, nested markup clipped or not, cell runs, row backgrounds.
  THtmlPaintItems handMade(6);
  handMade[0].ImageKey = a;
  handMade[1].ImageKey = b;
  handMade[1].ImageWidthHint = 20;
  handMade[1].ImageHeightHint = 10;
  handMade[1].BackgroundImageKey = bg;
  handMade[2].NestedHtml = QStringLiteral("<p>n</p><img src=\"\"><img src=\"%1\">").arg(n);
  handMade[2].OverflowHidden = true;
  handMade[3].NestedHtml = QStringLiteral("<div style=\"background-image:url(%1)\"><img src=\"%2\"></div>").arg(cb, c);
  {
    THtmlLayoutCell cell;
    cell.ImageUrl = td;
    cell.ImageWidth = 5;
    cell.ImageHeight = 5;
    cell.BackgroundImageUrl = row;
    cell.ContentHtml = QStringLiteral("<img alt=\"none\"><span style=\"background:url(%1)\">s</span>").arg(e);
    THtmlLayoutRun run;
    run.Kind = THtmlLayoutRunKind::mlrImage;
    run.ImageUrl = hi;
    cell.Runs.append(run);
    handMade[4].CellItems.append(cell);
    cell = THtmlLayoutCell();
    cell.NestedHtml = QStringLiteral("<img src=\"%1\">").arg(z);
    cell.OverflowHidden = true;
    handMade[4].CellItems.append(cell);
  }
  handMade[5].TableRows.resize(1);
  handMade[5].TableRows[0].BackgroundImageKey = q;
  for (const QStringList &keys : std::as_const(keySets)) {
    const THtmlImageUrlSet set(keys);
    for (const THtmlPaintItem &item : std::as_const(handMade)) {
      uint8_t single = 0;
      for (const QString &k : keys)
        single = std::max(single, GetSceneImageLayoutImpact(item, k));
      ASSERT_EQ(GetSceneImageLayoutImpact(item, set), single) << keys.join(u'|').toStdString();
    }
  }

  int layoutAnswers = 0, repaintAnswers = 0;
  for (const QString &markup : markups) {
    for (bool remote : {false, true}) {
      auto v = MakeViewport();
      v->SetAllowRemoteImages(remote);
      v->LoadHtml(QStringLiteral("<html><body>%1</body></html>").arg(markup));
      ASSERT_TRUE(WaitFor([&] { return !v->ShowingDocumentSkeleton() && !v->Items().isEmpty(); }));
      for (const QStringList &keys : std::as_const(keySets)) {
        const THtmlImageUrlSet set(keys);
        uint8_t html = 0, viewer = 0;
        for (const QString &k : keys) {
          html = std::max(html, GetHtmlImageLayoutImpact(markup, k));
          viewer = std::max(viewer, GetViewerImageLayoutImpact(v.get(), k));
        }
        ASSERT_EQ(GetHtmlImageLayoutImpact(markup, set), html) << markup.toStdString() << " " << keys.join(u'|').toStdString();
        ASSERT_EQ(GetViewerImageLayoutImpact(v.get(), keys), viewer)
            << markup.toStdString() << " " << keys.join(u'|').toStdString() << " remote " << remote;
        (viewer == 2 ? layoutAnswers : repaintAnswers) += viewer > 0;
        // Each item, and so the layers marked: a layer and its ancestors where any item uses a key.
        QSet<int> expectedLayers;
        for (int l = 0; l < v->PaintLayers().size(); ++l) {
          uint8_t level = 0;
          for (int32_t item : v->PaintLayers()[l].ItemIndexes) {
            for (const QString &k : keys)
              level = std::max(level, GetSceneImageLayoutImpact(v->Items()[item], k));
          }
          for (int p = l; level > 0 && p >= 0 && p < v->PaintLayers().size(); p = v->PaintLayers()[p].ParentLayerIndex) {
            if (expectedLayers.contains(p))
              break;
            expectedLayers.insert(p);
          }
        }
        for (const THtmlPaintItem &item : v->Items()) {
          uint8_t single = 0;
          for (const QString &k : keys)
            single = std::max(single, GetSceneImageLayoutImpact(item, k));
          ASSERT_EQ(GetSceneImageLayoutImpact(item, set), single) << keys.join(u'|').toStdString();
          for (const THtmlLayoutCell &cell : item.CellItems) {
            uint8_t cellSingle = 0;
            for (const QString &k : keys)
              cellSingle = std::max(cellSingle, GetCellImageLayoutImpact(cell, k));
            ASSERT_EQ(GetCellImageLayoutImpact(cell, set), cellSingle) << keys.join(u'|').toStdString();
          }
        }
        // Layers stay marked until painted, so only the marks the keys call for can be checked.
        v->InvalidateLayersForImages(keys);
        for (int l : std::as_const(expectedLayers))
          ASSERT_TRUE(v->PaintLayers()[l].Dirty) << markup.toStdString() << " " << keys.join(u'|').toStdString();
      }
    }
  }
  // The fixtures reach both answers, so the comparison is not of zeros.
  EXPECT_GT(layoutAnswers, 50);
  EXPECT_GT(repaintAnswers, 50);
}

// An image that only needs a repaint arrives while the relayout for an earlier one is pending: the
// refresh leaves the layout to that relayout (built off the UI thread) instead of building the
// scene there and then, and the relayout still lands.
TEST_F(ImageLoading, ARepaintWhileARelayoutIsPendingLeavesTheLayoutToIt)
{
  auto v = MakeViewport();
  v->SetAllowRemoteImages(true);
  const QString grows = FServer.Url("/a.png"), fixed = FServer.Url("/fixed.png");
  v->LoadHtml(QStringLiteral("<p>a</p><img src=\"%1\"><p>b</p><img src=\"%2\" width=\"20\" height=\"10\">").arg(grows, fixed));
  ASSERT_TRUE(WaitFor([&] {
    return Cached(grows) && Cached(fixed) && Idle(*v) && !v->PendingImageLayoutRefresh() && !v->Items().isEmpty();
  }));
  WaitFor([] { return false; }, 150);
  ASSERT_EQ(GetViewerImageLayoutImpact(v.get(), grows), 2);
  ASSERT_EQ(GetViewerImageLayoutImpact(v.get(), fixed), 1);

  THtmlViewerViewport::RefreshLiveViewersForLoadedImages({grows});
  ASSERT_TRUE(v->PendingImageLayoutRefresh());
  THtmlViewerViewport::RefreshLiveViewersForLoadedImages({fixed});
  EXPECT_TRUE(v->PendingImageLayoutRefresh()) << "the repaint built the pending layout on the UI thread";
  EXPECT_TRUE(WaitFor([&] { return !v->PendingImageLayoutRefresh(); })) << "the pending relayout never landed";
}
