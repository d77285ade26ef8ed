// Scene building of the viewport and the decisions the load path takes from the scene side:
// whether a document is heavy enough to show a loading text first, and whether its exact scene
// is already in the document scene cache all viewers share.
#include "html/viewer/uHtmlViewer.h"

#include <QElapsedTimer>

#include <utility>

#include "html/dom/kivHtml.Log.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/scene/kivHtml.SceneBlocks.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneExtent.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.ScenePaintOrder.h"
#include "html/scene/kivHtml.SceneViewer.h"
#include "html/scene/kivHtml.SceneWarm.h"
#include "platform/rtl/Exception.h"



namespace {

const QString KSceneBuildChannel = QStringLiteral("MAILHTML");
// Space kept below the lowest item of an exact scene.
constexpr float KSceneBuildBottomSpace = 8.0f;

bool SceneBuildHtmlBlank(const QString &AHtml)
{
  for (QChar c : AHtml)
    if (c.unicode() > 32)
      return false;
  return true;
}

bool SceneBuildTextBlank(const QString &AText) { return SceneBuildHtmlBlank(AText); }

// The first 18 characters of a key: enough to tell entries apart in the log.
QString SceneBuildShortKey(const QString &AKey) { return AKey.left(18); }

} // namespace

namespace kivHtml {

bool THtmlViewerViewport::ShouldDeferFirstPaint(const QString &AHtml, const THtmlLayoutBlocks &ABlocks) const
{
  if (FEditable || FCaptureSnapshotMode || FSuspendAsyncRefresh)
    return false;
  if (SceneBuildHtmlBlank(AHtml) || ABlocks.isEmpty())
    return false;
  if (FPreferDeferredFirstPaint)
    return true;
  int containers = 0;
  int rows = 0;
  int nested = 0;
  int rich = 0;
  for (const THtmlLayoutBlock &b : ABlocks) {
    if (b.Kind == THtmlLayoutBlockKind::mlbContainer)
      ++containers;
    if (b.Kind == THtmlLayoutBlockKind::mlbTableRow)
      ++rows;
    if (!SceneBuildTextBlank(b.NestedHtml))
      ++nested;
    if (b.CellItems.size() > 2)
      ++rich;
    if (!SceneBuildTextBlank(b.BackgroundImageUrl) || b.HasShadow || b.SectionKind == THtmlLayoutSectionKind::mlsHero ||
        b.SectionKind == THtmlLayoutSectionKind::mlsCta || b.SectionKind == THtmlLayoutSectionKind::mlsCard)
      ++rich;
    if (nested >= 2 || rows >= 8 || containers >= 4 || rich >= 6)
      break;
  }
  return AHtml.size() > 4095 || nested > 1 || rows > 7 || containers > 3 || rich > 5;
}

bool THtmlViewerViewport::IsExactSceneCached() const
{
  THtmlDocumentSceneCache *cache = DocumentSceneCache();
  if (!cache)
    return false;
  THtmlImageNaturalSizeSnapshot snapshot;
  const int64_t revision = SnapshotImageNaturalSizes(FDocumentPreloadHints, FAllowRemoteImages, snapshot);
  const QString key = MakeSceneCacheKey(FHtml, FAllowRemoteImages, false, GetDocumentViewportWidth(), revision);
  return cache->Find(key) != nullptr;
}

void THtmlViewerViewport::TrimSceneCache()
{
  // The shared container keeps itself within its 32 entries on every store, under its own lock;
  // nothing is left over for a separate trim.
}

int64_t THtmlViewerViewport::CurrentImageSizeRevision() const
{
  return FBuildSceneBusy ? FActiveBuildImageGeneration : FLastBuiltImageGeneration;
}

void THtmlViewerViewport::RebuildLayoutKernel()
{
  BuildHtmlLayoutKernel(FBlocks, FLayoutKernel, GetDocumentViewportWidth());
}

void THtmlViewerViewport::BuildScene(bool AAllowFastPass)
{
  if (FBuildSceneBusy) {
    FBuildScenePending = true;
    return;
  }
  if (!AAllowFastPass)
    FLoadingText.clear();
  FBuildSceneBusy = true;
  // The busy and fast flags are reset however the build ends, an escaping exception included.
  struct TBusyReset {
    THtmlViewerViewport *V;
    ~TBusyReset()
    {
      V->FFastLayoutPassActive = false;
      V->FBuildSceneBusy = false;
    }
  } busyReset{this};
  EnsureCanvas();

  do {
    FBuildScenePending = false;
    InvalidateSelectionTokens();
    const float w = GetDocumentViewportWidth();
    try {
      const bool fast = AAllowFastPass && ShouldDeferFirstPaint(FHtml, FBlocks);
      FFastLayoutPassActive = fast;
      THtmlImageNaturalSizeSnapshot snapshot;
      const int64_t revision = SnapshotImageNaturalSizes(FDocumentPreloadHints, FAllowRemoteImages, snapshot);
      // The builders of this thread read the snapshot, this viewer and its style text; the scope
      // puts back what the thread had before, also when the build raises.
      THtmlSceneContextScope scope;
      scope.SetNaturalSizeSnapshot(std::move(snapshot));
      FActiveBuildImageGeneration = revision;
      const QString key = MakeSceneCacheKey(FHtml, FAllowRemoteImages, fast, w, revision);
      FLastSceneKey = key;
      // Patched blocks are never read from nor stored under the key of a document text they may
      // have left behind: another viewer of that text would show this viewer's edits.
      THtmlDocumentSceneCache *cache = SceneCacheUsable() ? DocumentSceneCache() : nullptr;
      const THtmlSceneCacheEntryPtr hit = cache ? cache->FindAndTouch(key) : nullptr;
      THtmlSceneCacheEntryPtr entry = hit;
      // A large document's approximate scene built on its thread for exactly these inputs.
      if (!entry && fast && FPendingApproximateScene && FPendingApproximateScene->Entry &&
          FPendingApproximateScene->Key == key) {
        entry = FPendingApproximateScene->Entry;
        if (cache)
          cache->InsertIfAbsent(key, entry);
      }
      QElapsedTimer total;
      total.start();
      if (!entry) {
        ++FSceneBuildsOnThisThread;
        scope.SetActiveViewer(this);
        scope.SetNestedScenePins(&FNestedScenePins);
        scope.SetEmbeddedStylesText(FEmbeddedStylesText);
        scope.SetDocumentViewportWidth(w);
        MailComponentLog(KSceneBuildChannel, QStringLiteral("scene-build kernel start width=%1 blocks=%2 fast=%3")
                                               .arg(double(w), 0, 'f', 2)
                                               .arg(FBlocks.size())
                                               .arg(fast ? QStringLiteral("True") : QStringLiteral("False")));
        QElapsedTimer t;
        t.start();
        if (FBlocks.isEmpty())
          FLayoutKernel = THtmlLayoutKernel();
        else
          RebuildLayoutKernel();
        FLastSceneKernelMs = t.elapsed();
        MailComponentLog(KSceneBuildChannel,
                         QStringLiteral("scene-build kernel done fragments=%1").arg(FLayoutKernel.Fragments.size()));
        MailComponentLog(KSceneBuildChannel, QStringLiteral("scene-build items start"));
        t.restart();
        auto built = std::make_shared<THtmlSceneCacheEntry>();
        float height = BuildSceneBlock(FBlocks, true, this, built->Items, FLayoutKernel, w, nullptr, &built->FlowEnd);
        FLastSceneItemsMs = t.elapsed();
        MailComponentLog(KSceneBuildChannel, QStringLiteral("scene-build items done items=%1 height=%2")
                                               .arg(built->Items.size())
                                               .arg(double(height), 0, 'f', 2));
        if (!fast)
          height = MeasureSceneItemsHeight(built->Items, this, KSceneBuildBottomSpace, height);
        // Stored in paint order, so the pre-paint stage finds nothing to sort and a viewer that
        // takes the scene from the cache keeps sharing its arrays.
        SortSceneByPaintOrder(*built);
        built->Kernel = FLayoutKernel;
        built->Height = height;
        entry = std::move(built);
        // A scene another viewer or a warm-up stored meanwhile stays; this one is shown anyway.
        if (cache)
          cache->InsertIfAbsent(key, entry);
      }
      // The viewer shares the entry's arrays: taking a scene copies no item.
      FLayoutKernel = entry->Kernel;
      FItems = entry->Items;
      FSceneEntry = entry;
      FSceneFlowEnd = entry->FlowEnd;
      // An exact entry was stored with the measured height of these very items for the inputs its
      // key names (document, width, remote switch, image sizes, screen), so a hit takes it as is
      // rather than walking every item and nested scene again.
      const float height = entry->Height;
      SetCanvasWidth(w);
      SetCanvasHeight(FitCanvasHeight(height));
      FLastBuiltImageGeneration = revision;
      FPendingImageLayoutRefresh = false;
      FSceneUsesDeferredContentPlaceholders = fast;
      if (hit)
        MailComponentLog(KSceneBuildChannel,
                         QStringLiteral("scene-cache hit key=%1 items=%2").arg(SceneBuildShortKey(key)).arg(FItems.size()));
      else
        MailComponentLog(KSceneBuildChannel, QStringLiteral("scene-cache miss key=%1 items=%2 render_ms=%3")
                                               .arg(SceneBuildShortKey(key))
                                               .arg(FItems.size())
                                               .arg(total.elapsed()));
    } catch (const Exception &e) {
      ShowRenderFailure(QStringLiteral("BuildScene"), e);
    }
    FFastLayoutPassActive = false;
  } while (FBuildScenePending && !FDestroying);
}

void THtmlViewerViewport::ShowRenderFailure(const QString &AContext, const Exception &AError)
{
  MailComponentLog(KSceneBuildChannel,
                   QStringLiteral("%1 exception: %2: %3").arg(AContext, AError.ClassName(), AError.Message()));
  FLoadingText = QString::fromUtf16(KHtmlViewerRenderFailureText);
  InvalidateSelectionTokens();
  FItems.clear();
  FSceneEntry.reset();
  FSceneFlowEnd = 0;
  FNestedScenePins.Clear();
  FCellTokenMemo.reset();
  FLayoutKernel = THtmlLayoutKernel();
  ClearPaintPlan();
  FSceneUsesDeferredContentPlaceholders = false;
  FPendingImageLayoutRefresh = false;
  ResetDocumentLifecycle();
  FDocumentPreloadHints.clear();
  EnsureCanvas();
  SetCanvasWidth(GetDocumentViewportWidth());
  SetCanvasHeight(FitCanvasHeight(80));
  InvalidateCanvas();
}
} // namespace kivHtml
