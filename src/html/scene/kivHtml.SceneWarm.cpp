#include "html/scene/kivHtml.SceneWarm.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <bit>
#include <memory>
#include <mutex>
#include <utility>

#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/scene/kivHtml.SceneBlocks.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneExtent.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.ScenePaintOrder.h"
#include "html/scene/kivHtml.SceneViewer.h"
#include "platform/rtl/Exception.h"

namespace kivHtml {

QString LifecyclePhaseName(THtmlDocumentLifecyclePhase APhase)
{
  static const char *const KNames[] = {"idle",    "dom-ready", "preload-scan", "style",   "layout",
                                       "prepaint", "paint",     "composite",    "complete"};
  const int i = int(APhase);
  return i >= 0 && i < int(std::size(KNames)) ? QString::fromLatin1(KNames[i]) : QStringLiteral("unknown");
}

QString DirtyFlagsText(const THtmlDocumentDirtyFlags &AFlags)
{
  static const char *const KNames[] = {"style", "layout", "prepaint", "paint", "composite"};
  QString r;
  for (int i = 0; i < int(std::size(KNames)); ++i) {
    if (!AFlags.Contains(THtmlDocumentDirtyFlag(i)))
      continue;
    if (!r.isEmpty())
      r += QLatin1Char(',');
    r += QLatin1String(KNames[i]);
  }
  return r.isEmpty() ? QStringLiteral("none") : r;
}

float WarmSceneWidth(float AViewportWidth) { return std::max(AViewportWidth, KHtmlWarmSceneMinWidth); }

namespace {

bool WarmHtmlIsBlank(const QString &AHtml)
{
  for (QChar c : AHtml)
    if (c.unicode() > 32)
      return false;
  return true;
}

// Exactly equal: QSizeF's own comparison is fuzzy, and a scene laid out with one size is not the
// scene of a slightly different one.
bool SameNaturalSizes(const THtmlImageNaturalSizeMap &A, const THtmlImageNaturalSizeMap &B)
{
  if (A.size() != B.size())
    return false;
  for (auto it = A.constBegin(); it != A.constEnd(); ++it) {
    const auto other = B.constFind(it.key());
    if (other == B.constEnd() || other->Revision != it->Revision ||
        std::bit_cast<uint64_t>(other->Size.width()) != std::bit_cast<uint64_t>(it->Size.width()) ||
        std::bit_cast<uint64_t>(other->Size.height()) != std::bit_cast<uint64_t>(it->Size.height()))
      return false;
  }
  return true;
}

// Every warm-up takes a snapshot of its own, and what a build keeps for later builds of the same
// blocks (the solved table runs) is found again only under an equal context, which compares the
// snapshot by its address: a snapshot equal to the last one still alive is replaced by it.
THtmlImageNaturalSizeSnapshot ShareEqualNaturalSizeSnapshot(THtmlImageNaturalSizeSnapshot ASnapshot)
{
  struct TLast {
    std::mutex Lock;
    std::weak_ptr<const THtmlImageNaturalSizeMap> Snapshot;
  };
  // Never destroyed: a warm-up thread may still run while the process ends.
  static TLast *const last = new TLast;
  if (!ASnapshot)
    return ASnapshot;
  std::lock_guard<std::mutex> guard(last->Lock);
  if (THtmlImageNaturalSizeSnapshot previous = last->Snapshot.lock();
      previous && SameNaturalSizes(*previous, *ASnapshot))
    return previous;
  last->Snapshot = ASnapshot;
  return ASnapshot;
}

} // namespace

bool BuildWarmScene(const QString &AHtml, const THtmlLayoutBlocks &ABlocks, const THtmlBrowserPreloadHints &AHints,
                    bool AAllowRemoteImages, float AViewportWidth)
{
  // A NaN width fails this test as well.
  if (WarmHtmlIsBlank(AHtml) || ABlocks.isEmpty() || !(AViewportWidth > 1))
    return false;
  THtmlDocumentSceneCache *cache = DocumentSceneCache();
  if (!cache)
    return false;

  WarmPersistentHtmlImagesForScene(AHints, AAllowRemoteImages);
  THtmlImageNaturalSizeSnapshot snapshot;
  const int64_t g1 = SnapshotImageNaturalSizes(AHints, AAllowRemoteImages, snapshot);
  const float width = WarmSceneWidth(AViewportWidth);
  const QString key = MakeSceneCacheKey(AHtml, AAllowRemoteImages, false, width, g1);
  if (cache->Find(key))
    return true;

  auto entry = std::make_shared<THtmlSceneCacheEntry>();
  bool built = false;
  {
    THtmlSceneContextScope scope;
    scope.SetEmbeddedStylesText(BuildEmbeddedStylesMarkup(AHtml));
    scope.SetActiveViewer(nullptr);
    scope.SetDocumentViewportWidth(width);
    scope.SetNaturalSizeSnapshot(ShareEqualNaturalSizeSnapshot(std::move(snapshot)));
    scope.SetWarmBuild(true, g1);
    try {
      BuildHtmlLayoutKernel(ABlocks, entry->Kernel, width);
      const float flowHeight =
          BuildSceneBlock(ABlocks, true, nullptr, entry->Items, entry->Kernel, width, nullptr, &entry->FlowEnd);
      entry->Height = MeasureSceneItemsHeight(entry->Items, nullptr, KHtmlWarmSceneBottomSpace, flowHeight);
      entry->ItemVisualBounds.reserve(entry->Items.size());
      for (const THtmlPaintItem &item : entry->Items)
        entry->ItemVisualBounds.append(ComputePaintItemVisualBounds(item));
      built = true;
    } catch (const Exception &e) {
      MailComponentLog(QStringLiteral("MAILHTML"),
                       QStringLiteral("background scene warmup failed: %1: %2").arg(e.ClassName(), e.Message()));
    }
  }
  if (!built)
    return false;

  // Images that arrived during the build changed natural sizes the scene was laid out with.
  THtmlImageNaturalSizeSnapshot second;
  const int64_t g2 = SnapshotImageNaturalSizes(AHints, AAllowRemoteImages, second);
  if (g2 != g1)
    return false;
  // A scene too large for the shared budget is handed to the viewer that asked for it rather than
  // thrown away, or the viewer would build it again on its next paint, on its own thread.
  return cache->InsertOrHandOff(key, std::move(entry));
}

namespace {

// What a viewer answers the scene builders while its fast first pass runs, fixed when the build
// starts: the scene built through it is the one that pass would build on the UI thread.
class TApproximateStandInViewer final : public THtmlSceneBuildStandIn {
public:
  TApproximateStandInViewer(const THtmlApproximateSceneRequest &ARequest, int64_t AImageGeneration)
      : FRequest(ARequest), FGeneration(AImageGeneration)
  {
  }
  QString Html() const override { return FRequest.Html; }
  bool AllowRemoteImages() const override { return FRequest.AllowRemoteImages; }
  bool FastLayoutPassActive() const override { return true; }
  bool BuildSceneBusy() const override { return true; }
  int64_t ActiveBuildImageGeneration() const override { return FGeneration; }
  int64_t LastBuiltImageGeneration() const override { return FGeneration; }
  bool SceneUsesDeferredContentPlaceholders() const override { return true; }
  QString EmbeddedStylesText() const override { return FRequest.EmbeddedStyles; }
  TAlphaColor DocumentBackgroundColor() const override { return FRequest.BackgroundColor; }
  int64_t LastBackgroundScanMs() const override { return FRequest.LastBackgroundScanMs; }
  TPointF ContentScrollPosition() const override { return FRequest.ScrollPosition; }
  float ViewportWidth() const override { return FRequest.ViewportWidth; }
  float ViewportHeight() const override { return FRequest.ViewportHeight; }
  float GetDocumentViewportWidth() const override { return FRequest.DocumentWidth; }

private:
  const THtmlApproximateSceneRequest &FRequest;
  int64_t FGeneration;
};

} // namespace

THtmlApproximateScene BuildApproximateScene(const THtmlApproximateSceneRequest &ARequest)
{
  THtmlApproximateScene result;
  const float width = ARequest.DocumentWidth;
  THtmlImageNaturalSizeSnapshot snapshot;
  const int64_t revision = SnapshotImageNaturalSizes(ARequest.Hints, ARequest.AllowRemoteImages, snapshot);
  result.Key = MakeSceneCacheKey(ARequest.Html, ARequest.AllowRemoteImages, true, width, revision);
  if (WarmHtmlIsBlank(ARequest.Html) || ARequest.Blocks.isEmpty())
    return result;
  TApproximateStandInViewer viewer(ARequest, revision);
  // The same scope the viewer's own pass sets up; nested scenes of a fast pass use no pins.
  THtmlSceneContextScope scope;
  scope.SetNaturalSizeSnapshot(std::move(snapshot));
  scope.SetActiveViewer(&viewer);
  scope.SetNestedScenePins(nullptr);
  scope.SetEmbeddedStylesText(ARequest.EmbeddedStyles);
  scope.SetDocumentViewportWidth(width);
  try {
    auto built = std::make_shared<THtmlSceneCacheEntry>();
    THtmlLayoutKernel kernel;
    BuildHtmlLayoutKernel(ARequest.Blocks, kernel, width);
    const float height = BuildSceneBlock(ARequest.Blocks, true, &viewer, built->Items, kernel, width, nullptr,
                                         &built->FlowEnd);
    SortSceneByPaintOrder(*built);
    built->Kernel = std::move(kernel);
    built->Height = height;
    result.Entry = std::move(built);
  } catch (const Exception &e) {
    MailComponentLog(QStringLiteral("MAILHTML"),
                     QStringLiteral("approximate scene build failed: %1: %2").arg(e.ClassName(), e.Message()));
  }
  return result;
}

namespace {

// Not started yet, so that the caller can connect to it first.
QThread *CreateSceneBuildThread(std::function<void()> AWork)
{
  QThread *thread = QThread::create([work = std::move(AWork)]() {
    try {
      if (work)
        work();
    } catch (...) {
    }
  });
  thread->setStackSize(uint(KHtmlSceneThreadStackBytes));
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  return thread;
}

} // namespace

QThread *StartSceneBuildThread(std::function<void()> AWork)
{
  QThread *thread = CreateSceneBuildThread(std::move(AWork));
  thread->start();
  return thread;
}

QThread *StartWarmSceneBuild(THtmlWarmSceneRequest ARequest, QObject *AReceiver, std::function<void(bool)> ADone)
{
  auto result = std::make_shared<bool>(false);
  QThread *thread = CreateSceneBuildThread([request = std::move(ARequest), result]() {
    try {
      *result = BuildWarmScene(request.Html, request.Blocks, request.Hints, request.AllowRemoteImages,
                               request.ViewportWidth);
    } catch (...) {
      *result = false;
    }
  });
  // The thread's finished signal reaches the receiver's thread queued; Qt drops the connection
  // when the receiver is destroyed, so a viewer closed meanwhile is never called.
  if (AReceiver && ADone)
    QObject::connect(thread, &QThread::finished, AReceiver, [result, done = std::move(ADone)]() { done(*result); },
                     Qt::QueuedConnection);
  thread->start();
  return thread;
}

} // namespace kivHtml
