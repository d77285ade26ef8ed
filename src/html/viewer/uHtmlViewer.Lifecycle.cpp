// The viewport's document lifecycle: how a document enters (LoadPreparedHtml, LoadHtml) and
// leaves (ShowLoading, ShowDocumentSkeleton, Clear), the stages that turn dirty flags into layout,
// pre-paint, paint and composite, the deferred first paint of heavy documents, the refresh timers,
// resizing, the mode switches and the process-wide list of live viewports.
//
// Nothing here rebuilds directly: a change adds dirty flags and runs RunDocumentLifecycle. Work
// that runs later (the queued refine step, timers, the warm-up thread's answer) checks the live
// list, the destroying flag and the document generation it captured, so it never touches a freed
// viewport and never acts for a document that has been replaced meanwhile.
#include "html/viewer/uHtmlViewer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <utility>

#include "html/css/kivHtml.CssStylesheet.h"
#include "html/css/kivHtml.PreloadHints.h"
#include "html/dom/kivHtml.Log.h"
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/scene/kivHtml.SceneBackground.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.ScenePaintOrder.h"
#include "html/scene/kivHtml.SceneWarm.h"

namespace kivHtml {

namespace {

const QString KLifecycleChannel = QStringLiteral("MAILHTML");

constexpr int KResizeLayoutIntervalMs = 32;
constexpr int KImageLayoutRefreshIntervalMs = 48;
constexpr int KDeferredExactRefineIntervalMs = 75;
// From this size on (characters of the document) the exact refine builds on a scene build thread.
constexpr qsizetype KExactSceneThreadMinChars = qsizetype(256) * 1024;
// From about this size the preparation of raw HTML on the UI thread (LoadHtml of the control)
// takes longer than a frame or two, so the deferred text is painted before it starts.
constexpr qsizetype KPreparingTextMinChars = qsizetype(32) * 1024;
constexpr int KCaretBlinkIntervalMs = 530;

bool LifecycleHtmlBlank(const QString &AHtml)
{
  for (QChar c : AHtml)
    if (c.unicode() > 32)
      return false;
  return true;
}

// Whether the items are in paint order with their table paint orders built, read without
// touching the shared arrays (a scene taken from the cache stays shared).
bool LifecycleSceneInPaintOrder(const THtmlPaintItems &AItems)
{
  for (qsizetype i = 0; i < AItems.size(); ++i) {
    const THtmlPaintItem &item = AItems.at(i);
    if (i > 0 && PaintItemPrecedes(AItems.at(i - 1), item))
      return false;
    if ((item.Kind == THtmlPaintItemKind::mpiTableRow || item.Kind == THtmlPaintItemKind::mpiTableGroup) &&
        (item.TableRowPaintOrder.size() != item.TableRows.size() ||
         item.CellPaintOrder.size() != item.CellItems.size()))
      return false;
  }
  return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Class-level operations over every live viewport

void THtmlViewerViewport::RebuildLiveViewers()
{
  ClearSharedSceneCaches();
  for (THtmlViewerViewport *v : LiveViewports()) {
    // A viewport destroyed after the copy was taken has left the list.
    if (!IsLiveViewport(v) || v->FDestroying || v->FHtml.isEmpty())
      continue;
    v->MarkDocumentDirty(KHtmlDirtyLayoutPrePaintPaint);
    v->RunDocumentLifecycle(false);
  }
}

void THtmlViewerViewport::QueueForGeneration(int32_t AGeneration, std::function<void()> AWork)
{
  // The viewport is the context object, so Qt drops the call when it is destroyed first; the
  // live list and the generation are checked again when it runs, so a call for a replaced
  // document does nothing either.
  QMetaObject::invokeMethod(
      this,
      [this, AGeneration, work = std::move(AWork)]() {
        if (!IsLiveViewport(this) || FDestroying || FDocumentGeneration != AGeneration)
          return;
        work();
      },
      Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Canvas sizing

void THtmlViewerViewport::InitializeLifecycleState()
{
  // The field initialisers already give Create's state (no document, phase idle, no dirty flags,
  // preloads completed, every switch off); nothing further is owed.
}

void THtmlViewerViewport::SetEditable(bool AValue)
{
  if (FEditable == AValue)
    return;
  FEditable = AValue;
  if (AValue && FCanvas) {
    SetCanvasHeight(FitCanvasHeight(FCanvasHeight));
    InvalidateCanvas();
  }
}

float THtmlViewerViewport::GetDocumentHeight() const { return FCanvas ? FCanvasHeight : FContentHeight; }

bool THtmlViewerViewport::IsViewportShowing() const
{
  // Qt's visibility already requires every parent up to the window to be shown.
  return isVisible() && window() && window()->isVisible();
}

// ---------------------------------------------------------------------------------------------
// Loading and emptying

void THtmlViewerViewport::LoadHtml(const QString &AHtml)
{
  THtmlBrowserPreloadHints hints;
  ExtractHtmlPreloadHints(AHtml, QString(), hints);
  SetDocumentPreloadHints(hints);
  const float w = GetDocumentViewportWidth();
  const THtmlLayoutBlocks blocks = GetCachedHtmlLayout(AHtml, QString(), 0, w);
  LoadPreparedHtml(AHtml, blocks, QString());
}

void THtmlViewerViewport::LoadPreparedHtml(const QString &AHtml, const THtmlLayoutBlocks &ABlocks,
                                           const QString &AScriptSourceHtml)
{
  // 1. Everything owed for the previous document stops.
  StopRemoteImageLoads();
  FShowDocumentSkeleton = false;
  FSkeletonImagePlaceholderCount = 0;
  FResizeLayoutPending = false;
  FResizeLayoutTimer->Stop();
  FDeferredExactRefineTimer->Stop();
  FImageLayoutRefreshTimer->Stop();
  // 2.
  ResetHoverState();
  ResetSelectionState(true);
  // 3.
  QElapsedTimer watch;
  watch.start();
  ScrollTo(0, 0);
  const qint64 origin = watch.elapsed();
  // 4.
  FLoadingText.clear();
  FHtml = AHtml;
  FNestedScenePins.Clear();
  FCellTokenMemo.reset();
  FEditableSceneDetached = false;
  FEditableHtmlDeferred = false;
  FEditableLiveNodeIds = false;
  FEditableTextCachedNodeId = 0;
  FEditableTextCachedBlockIndex = -1;
  FEditableTextCachedCellIndex = -1;
  FEditableTextCachedRunIndex = -1;
  CloseSelectPopup(false);
  FActiveFormControlNodeId = 0;
  FReportedFormControlNodeId = 0;
  // 5.
  FFormState->LoadHtml(AHtml, AScriptSourceHtml);
  FBlocks = ABlocks;
  const qint64 assign = watch.elapsed();
  // 6.
  QElapsedTimer scan;
  scan.start();
  // A prepared mail brings its colour, worked out on the pool thread.
  FDocumentBackgroundColor = DocumentBodyBackgroundColor(AHtml);
  FLastBackgroundScanMs = scan.elapsed();
  scan.restart();
  FEmbeddedStylesText = BuildEmbeddedStylesMarkup(AHtml);
  FLastEmbeddedStyleScanMs = scan.elapsed();
  MailComponentLog(KLifecycleChannel, QStringLiteral("load-prepared preflight background=%1ms styles=%2ms html=%3 blocks=%4")
                                         .arg(FLastBackgroundScanMs)
                                         .arg(FLastEmbeddedStyleScanMs)
                                         .arg(AHtml.size())
                                         .arg(ABlocks.size()));
  // 7. Work queued for the previous document turns into no-ops.
  ++FDocumentGeneration;
  ++FImageSceneWarmGeneration;
  FDeferredRefineQueued = false;
  FDeferredExactRefineQueued = false;
  FPendingImageLayoutRefresh = false;
  FLastLayoutUsedPartialUpdate = false;
  FLayoutCarriedForward = false;
  // 8.
  ResetDocumentLifecycle();
  SetDocumentLifecyclePhase(THtmlDocumentLifecyclePhase::hdlpDomReady);
  MarkDocumentDirty(KHtmlDirtyEverything);
  // 9.
  const bool deferred = ShouldDeferFirstPaint(AHtml, ABlocks) && !IsExactSceneCached();
  const qint64 reset = watch.elapsed();
  if (deferred) {
    // 10. The loading text first; the scene one message-loop turn later.
    ClearPaintPlan();
    EnsureCanvas();
    const qint64 clear = watch.elapsed();
    FLoadingText = QString::fromUtf16(KHtmlViewerDeferredText);
    FItems.clear();
    FSceneEntry.reset();
    FLayoutKernel = THtmlLayoutKernel();
    FSceneUsesDeferredContentPlaceholders = true;
    const bool suppress = FSuppressResizeRebuild;
    FSuppressResizeRebuild = true;
    SetCanvasWidth(GetDocumentViewportWidth());
    SetCanvasHeight(FitCanvasHeight(80));
    FSuppressResizeRebuild = suppress;
    const qint64 size = watch.elapsed();
    InvalidateCanvas();
    const qint64 repaint = watch.elapsed();
    ScheduleDeferredRefine();
    const qint64 schedule = watch.elapsed();
    FLastLoadTrace = QStringLiteral("origin=%1 assign=%2 reset=%3 clear=%4 size=%5 repaint=%6 schedule=%7 deferred=True")
                         .arg(origin)
                         .arg(assign)
                         .arg(reset)
                         .arg(clear)
                         .arg(size)
                         .arg(repaint)
                         .arg(schedule);
    return;
  }
  // 11.
  FLastLoadTrace.clear();
  RunDocumentLifecycle(false);
  if (FAllowRemoteImages)
    QueueSceneImageLoads();
  const qint64 lifecycle = watch.elapsed();
  // The lifecycle appended its phase times; the load's own readings come first.
  FLastLoadTrace = QStringLiteral("origin=%1 assign=%2 reset=%3 lifecycle=%4 deferred=False")
                       .arg(origin)
                       .arg(assign)
                       .arg(reset)
                       .arg(lifecycle) +
                   FLastLoadTrace;
}

void THtmlViewerViewport::ShowLoading(const QString &AText) { EmptyViewport(0, AText, 0); }

bool THtmlViewerViewport::ShowPreparingText(qsizetype AChars)
{
  // Modes that never defer show nothing in between either.
  if (AChars < KPreparingTextMinChars || FEditable || FCaptureSnapshotMode || FSuspendAsyncRefresh ||
      FSuspendLiveCanvasRepaint)
    return false;
  ShowLoading(QString::fromUtf16(KHtmlViewerDeferredText));
  // Painted now: the message loop does not turn again until the document is prepared.
  if (FCanvas && FCanvas->isVisible() && !FCanvas->paintingActive())
    FCanvas->repaint();
  return true;
}

void THtmlViewerViewport::Clear() { EmptyViewport(1, QString(), 0); }

void THtmlViewerViewport::ShowDocumentSkeleton(int AImagePlaceholderCount) { EmptyViewport(2, QString(), AImagePlaceholderCount); }

void THtmlViewerViewport::EmptyViewport(int AKind, const QString &AText, int AImagePlaceholderCount)
{
  const bool skeleton = AKind == 2;
  StopRemoteImageLoads();
  FResizeLayoutTimer->Stop();
  FDeferredExactRefineTimer->Stop();
  FImageLayoutRefreshTimer->Stop();
  FResizeLayoutPending = false;
  ResetHoverState();
  ResetSelectionState(true);
  ++FDocumentGeneration;
  ++FImageSceneWarmGeneration;
  CloseSelectPopup(false);
  FActiveFormControlNodeId = 0;
  FReportedFormControlNodeId = 0;
  FFormState->Clear();
  ScrollTo(0, 0);
  FDocumentBackgroundColor = KHtmlNoBackgroundColor;
  FSceneUsesDeferredContentPlaceholders = false;
  FDeferredRefineQueued = false;
  FDeferredExactRefineQueued = false;
  FPendingImageLayoutRefresh = false;
  ResetDocumentLifecycle();
  FDocumentPreloadHints.clear();
  if (!skeleton) {
    FHtml.clear();
    // Let go rather than clear: clearing a list the scene cache still shares allocates an empty
    // block of the same room (7 MB of items at 1 MB of text), and the selection's list of the
    // document before would stay through the next document's layout and scene.
    FBlocks = THtmlLayoutBlocks();
    FItems = THtmlPaintItems();
    FSelectionTokens = THtmlSelectableTextTokens();
    FSelectionTokenIndex.Reset();
    FSceneEntry.reset();
    FNestedScenePins.Clear();
    FCellTokenMemo.reset();
    FLayoutKernel = THtmlLayoutKernel();
    FEmbeddedStylesText.clear();
    ClearPaintPlan();
  }
  FLoadingText = AKind == 0 ? AText : QString();
  FShowDocumentSkeleton = skeleton;
  FSkeletonImagePlaceholderCount = skeleton ? std::clamp(AImagePlaceholderCount, 0, 4) : 0;
  FDocumentPreloadsQueued = false;
  // Hints are gone, so nothing is left to preload until the next load sets them again.
  FDocumentPreloadsCompleted = true;
  EnsureCanvas();
  if (skeleton) {
    const bool suppress = FSuppressResizeRebuild;
    FSuppressResizeRebuild = true;
    SetCanvasWidth(GetDocumentViewportWidth());
    SetCanvasHeight(std::max(ViewportHeight(), 480.0f));
    FSuppressResizeRebuild = suppress;
  } else {
    SetCanvasHeight(FitCanvasHeight(AKind == 0 ? 80 : 40));
  }
  InvalidateCanvas();
}

// ---------------------------------------------------------------------------------------------
// Switches

void THtmlViewerViewport::SetDocumentPreloadHints(const THtmlBrowserPreloadHints &AHints)
{
  FDocumentPreloadHints = AHints;
  FDocumentPreloadsQueued = false;
  FDocumentPreloadsCompleted = AHints.isEmpty();
}

void THtmlViewerViewport::SetAllowRemoteImages(bool AValue)
{
  if (!AValue)
    StopRemoteImageLoads();
  if (FAllowRemoteImages == AValue)
    return;
  ++FImageSceneWarmGeneration;
  FAllowRemoteImages = AValue;
  if (FShowDocumentSkeleton || FHtml.isEmpty()) {
    InvalidateCanvas();
    return;
  }
  FDocumentPreloadsQueued = false;
  FDocumentPreloadsCompleted = FDocumentPreloadHints.isEmpty();
  MarkDocumentDirty(KHtmlDirtyLayoutPrePaintPaint);
  if (AValue) {
    FPendingImageLayoutRefresh = true;
    if (!FSceneUsesDeferredContentPlaceholders)
      QueueSceneImageLoads();
    FImageLayoutRefreshTimer->Start();
  } else {
    FPendingImageLayoutRefresh = false;
    RunDocumentLifecycle(false);
  }
}

void THtmlViewerViewport::LoadRemoteImages()
{
  StopRemoteImageLoads();
  if (LifecycleHtmlBlank(FHtml))
    return;
  FRemoteImageLoadTracker.BeginLoad({});
  if (FAllowRemoteImages)
    QueueSceneImageLoads();
  else
    SetAllowRemoteImages(true);
  if (FRemoteImageLoadTracker.Active() && FRemoteImageLoadTracker.PendingCount() == 0)
    NotifyRemoteImagesLoadComplete(true);
}

void THtmlViewerViewport::CancelRemoteImagesLoad() { StopRemoteImageLoads(); }

void THtmlViewerViewport::SetScriptEventsEnabled(bool AValue) { FFormState->SetScriptEventsEnabled(AValue); }

void THtmlViewerViewport::SetPreferDeferredFirstPaint(bool AValue) { FPreferDeferredFirstPaint = AValue; }

void THtmlViewerViewport::SetCaptureSnapshotMode(bool AValue)
{
  if (FCaptureSnapshotMode == AValue)
    return;
  FCaptureSnapshotMode = AValue;
  if (!AValue || FHtml.isEmpty())
    return;
  if (!FSceneUsesDeferredContentPlaceholders && !FPendingImageLayoutRefresh && FDocumentDirtyFlags.IsEmpty())
    return;
  FDeferredExactRefineTimer->Stop();
  FImageLayoutRefreshTimer->Stop();
  FDeferredRefineQueued = false;
  FDeferredExactRefineQueued = false;
  if (FSceneUsesDeferredContentPlaceholders || FPendingImageLayoutRefresh)
    MarkDocumentDirty(KHtmlDirtyLayoutPrePaintPaint);
  RunDocumentLifecycle(false);
}

void THtmlViewerViewport::SetSuspendAsyncRefresh(bool AValue)
{
  if (FSuspendAsyncRefresh == AValue)
    return;
  FSuspendAsyncRefresh = AValue;
  if (AValue || FHtml.isEmpty())
    return;
  if (FPendingImageLayoutRefresh) {
    MarkDocumentDirty(KHtmlDirtyLayoutPrePaintPaint);
    RunDocumentLifecycle(false);
  } else if (!FDocumentDirtyFlags.IsEmpty()) {
    RunDocumentLifecycle(false);
  }
}

void THtmlViewerViewport::SetSuspendLiveCanvasRepaint(bool AValue) { FSuspendLiveCanvasRepaint = AValue; }

// ---------------------------------------------------------------------------------------------
// The document lifecycle

void THtmlViewerViewport::MarkDocumentDirty(THtmlDocumentDirtyFlags AFlags)
{
  FDocumentDirtyFlags.Bits = uint8_t(FDocumentDirtyFlags.Bits | AFlags.Bits);
}

void THtmlViewerViewport::SetDocumentLifecyclePhase(THtmlDocumentLifecyclePhase APhase)
{
  FDocumentLifecyclePhase = APhase;
  if (OnLifecyclePhase)
    OnLifecyclePhase(APhase, FDocumentDirtyFlags);
}

void THtmlViewerViewport::ResetDocumentLifecycle()
{
  FDocumentLifecyclePhase = THtmlDocumentLifecyclePhase::hdlpIdle;
  if (OnLifecyclePhase)
    OnLifecyclePhase(FDocumentLifecyclePhase, THtmlDocumentDirtyFlags());
  FDocumentDirtyFlags = THtmlDocumentDirtyFlags();
  FDocumentPreloadsQueued = false;
  FDocumentPreloadsCompleted = FDocumentPreloadHints.isEmpty();
  ClearFragmentDirtyFlags();
  ClearStructureDirtyFlags();
  MarkAllLayersDirty();
}

void THtmlViewerViewport::RunDocumentLifecycle(bool AAllowFastPass)
{
  using P = THtmlDocumentLifecyclePhase;
  using F = THtmlDocumentDirtyFlag;
  if (FDestroying || FHtml.isEmpty())
    return;
  qint64 layoutMs = 0, prePaintMs = 0, paintMs = 0, compositeMs = 0;
  QElapsedTimer t;
  bool layoutKeptSelectionTokens = false;

  if ((FDocumentLifecyclePhase == P::hdlpIdle || FDocumentLifecyclePhase == P::hdlpDomReady) &&
      !FDocumentPreloadsCompleted) {
    SetDocumentLifecyclePhase(P::hdlpPreloadScan);
    QueueDocumentPreloads();
  }

  if (FDocumentDirtyFlags.Contains(F::hddfStyle)) {
    // Styles are resolved inside layout; the stage only advances the phase.
    SetDocumentLifecyclePhase(P::hdlpStyle);
    FDocumentDirtyFlags.Exclude(F::hddfStyle);
  }

  if (FDocumentDirtyFlags.Contains(F::hddfLayout)) {
    t.start();
    SetDocumentLifecyclePhase(P::hdlpLayout);
    {
      THtmlSceneContextScope scope;
      scope.SetActiveViewer(this);
      scope.SetEmbeddedStylesText(FEmbeddedStylesText);
      FLastLayoutUsedPartialUpdate = TryPartialLayoutUpdate(AAllowFastPass);
      layoutKeptSelectionTokens = FLastLayoutUsedPartialUpdate && FSelectionTokensValid;
      if (FLastLayoutUsedPartialUpdate)
        FLayoutCarriedForward = true;
      else {
        BuildScene(AAllowFastPass);
        FLayoutCarriedForward = false;
      }
    }
    // A failed build reset the lifecycle: nothing further is owed for this document.
    if (FDocumentLifecyclePhase != P::hdlpIdle) {
      FDocumentDirtyFlags.Exclude(F::hddfLayout);
      MarkDocumentDirty({F::hddfPrePaint, F::hddfPaint, F::hddfComposite});
    }
    layoutMs = t.elapsed();
  }

  if (FDocumentDirtyFlags.Contains(F::hddfPrePaint)) {
    t.start();
    SetDocumentLifecyclePhase(P::hdlpPrePaint);
    if (CanUpdatePaintIncrementally()) {
      PropagateFragmentDirtyFlags();
    } else {
      QElapsedTimer s;
      s.start();
      if (!LifecycleSceneInPaintOrder(FItems)) {
        THtmlSceneCacheEntry sorted;
        sorted.Items = std::move(FItems);
        SortSceneByPaintOrder(sorted);
        FItems = std::move(sorted.Items);
      }
      FLastPrepareItemsMs = s.elapsed();
      s.restart();
      BuildPaintLayers();
      FLastBuildPaintLayersMs = s.elapsed();
    }
    if (FSelectionAnchorToken >= 0) {
      // A partial relayout that spliced the token list left it equal to a fresh collection, so only
      // the selection is clamped to it; collecting the whole document's tokens again per key would
      // make typing with a caret linear in the document.
      if (layoutKeptSelectionTokens && FSelectionTokensValid && !FSelectionTokens.isEmpty()) {
        const int count = int(FSelectionTokens.size());
        auto clamp = [this, count](int32_t &AToken, int32_t &AOffset) {
          AToken = std::clamp(AToken, 0, count - 1);
          AOffset = std::clamp(AOffset, 0, int(FSelectionTokens.at(AToken).Text.size()));
        };
        clamp(FSelectionAnchorToken, FSelectionAnchorOffset);
        if (FSelectionActiveToken >= 0)
          clamp(FSelectionActiveToken, FSelectionActiveOffset);
      } else
        RebuildSelectionTokens();
    }
    FDocumentDirtyFlags.Exclude(F::hddfPrePaint);
    MarkDocumentDirty({F::hddfPaint, F::hddfComposite});
    prePaintMs = t.elapsed();
    FLastPrePaintMs = prePaintMs;
  }

  if (FDocumentDirtyFlags.Contains(F::hddfPaint)) {
    t.start();
    SetDocumentLifecyclePhase(P::hdlpPaint);
    if (CanUpdatePaintIncrementally()) {
      PropagateFragmentDirtyFlags();
      RerenderDirtyLayers();
    }
    FDocumentDirtyFlags.Exclude(F::hddfPaint);
    MarkDocumentDirty({F::hddfComposite});
    paintMs = t.elapsed();
  }

  if (FDocumentDirtyFlags.Contains(F::hddfComposite)) {
    t.start();
    SetDocumentLifecyclePhase(P::hdlpComposite);
    if (!FSuspendLiveCanvasRepaint) {
      if (FFormState && FFormState->ControlCount() > 0)
        MarkAllLayersDirty();
      InvalidateCanvas();
    }
    FDocumentDirtyFlags.Exclude(F::hddfComposite);
    ClearFragmentDirtyFlags();
    ClearStructureDirtyFlags();
    SetDocumentLifecyclePhase(P::hdlpComplete);
    compositeMs = t.elapsed();
  } else if (FDocumentLifecyclePhase != P::hdlpIdle && FDocumentLifecyclePhase != P::hdlpComplete) {
    ClearFragmentDirtyFlags();
    ClearStructureDirtyFlags();
    SetDocumentLifecyclePhase(P::hdlpComplete);
  }

  FLastLoadTrace += QStringLiteral(" phases(layout=%1ms prepaint=%2ms paint=%3ms composite=%4ms)")
                        .arg(layoutMs)
                        .arg(prePaintMs)
                        .arg(paintMs)
                        .arg(compositeMs);
}

// ---------------------------------------------------------------------------------------------
// Deferred first paint

void THtmlViewerViewport::ScheduleDeferredRefine()
{
  if (FDeferredRefineQueued || !FSceneUsesDeferredContentPlaceholders)
    return;
  FDeferredRefineQueued = true;
  const bool exactSceneCached = IsExactSceneCached();
  QueueForGeneration(FDocumentGeneration, [this, exactSceneCached]() {
    FDeferredRefineQueued = false;
    MarkDocumentDirty(KHtmlDirtyLayoutPrePaintPaint);
    if (exactSceneCached) {
      FLoadingText.clear();
      RunDocumentLifecycle(false);
      if (FAllowRemoteImages)
        QueueSceneImageLoads();
      return;
    }
    // A large document's exact scene goes to its build thread now, rather than after the
    // approximate scene: its completion shows it, and no refine step is owed. The approximate
    // scene goes to a thread of its own beside it, so that this thread keeps answering; the
    // loading text stays until one of them arrives.
    const bool exactStarted = FHtml.size() >= KExactSceneThreadMinChars && StartExactSceneBuild();
    if (exactStarted && StartApproximateSceneBuild())
      return;
    FLoadingText.clear();
    RunDocumentLifecycle(true);
    if (FAllowRemoteImages)
      QueueSceneImageLoads();
    if (!FDeferredExactRefineQueued && !exactStarted) {
      FDeferredExactRefineQueued = true;
      FDeferredExactRefineGeneration = FDocumentGeneration;
      FDeferredExactRefineTimer->Start();
    }
  });
}

void THtmlViewerViewport::HandleDeferredExactRefineTimer()
{
  FDeferredExactRefineTimer->Stop();
  if (FDeferredExactRefineQueued)
    FDeferredExactRefineQueued = false;
  else
    return;
  if (FDestroying || FDeferredExactRefineGeneration != FDocumentGeneration)
    return;
  // Marked dirty only once the scene is there to take: a lifecycle run meanwhile (a resize, an
  // image refresh) would build it once more on this thread.
  if (StartExactSceneBuild())
    return;
  MarkDocumentDirty(KHtmlDirtyLayoutPrePaintPaint);
  RunDocumentLifecycle(false);
  if (FAllowRemoteImages)
    QueueSceneImageLoads();
}

bool THtmlViewerViewport::StartExactSceneBuild()
{
  // A smaller document's exact scene takes less than a frame or two: built where it is shown.
  if (FHtml.size() < KExactSceneThreadMinChars || FCaptureSnapshotMode || FEditable || FSuspendAsyncRefresh ||
      FBuildSceneBusy || FImageSceneWarmThread || FBlocks.isEmpty() || !SceneCacheUsable() || !DocumentSceneCache() ||
      IsExactSceneCached())
    return false;
  THtmlWarmSceneRequest request = WarmSceneRequest();
  const int32_t documentGeneration = FDocumentGeneration;
  FExactSceneBuildRunning = true;
  FImageSceneWarmThread = std::make_unique<std::thread>([this, request = std::move(request), documentGeneration]() {
    // The nested scenes the build meets, kept for the ink pass after it: a long mail has more of
    // them than the shared cache holds, and the pass would build the evicted ones again. Let go
    // once the viewer has been told (the scenes it still needs stay in the shared caches).
    auto keep = std::make_unique<THtmlNestedSceneKeep>();
    try {
      THtmlSceneContextScope scope;
      scope.SetNestedSceneKeep(keep.get());
      const int64_t images = ImageCacheGeneration(), sizes = ImageNaturalSizeRevision();
      if (BuildWarmScene(request.Html, request.Blocks, request.Hints, request.AllowRemoteImages, request.ViewportWidth)) {
        // What the build kept answers the pass only for the images it was built with.
        THtmlSceneContextScope inks;
        if (ImageCacheGeneration() != images || ImageNaturalSizeRevision() != sizes)
          inks.SetNestedSceneKeep(nullptr);
        PrecomputeSceneInks(request.Html, request.AllowRemoteImages, request.ViewportWidth, request.Hints);
      }
    } catch (...) {
      // The lifecycle below builds the scene itself.
    }
    const std::thread::id id = std::this_thread::get_id();
    // Posting to the viewport is safe: its destructor joins this thread before it is gone.
    QMetaObject::invokeMethod(
        this,
        [this, id, documentGeneration]() {
          if (!IsLiveViewport(this) || FDestroying)
            return;
          if (FImageSceneWarmThread && FImageSceneWarmThread->get_id() == id) {
            if (FImageSceneWarmThread->joinable())
              FImageSceneWarmThread->join();
            FImageSceneWarmThread.reset();
            FExactSceneBuildRunning = false;
          }
          // Another document (or an empty state) came meanwhile; a refresh it asked for starts now.
          if (documentGeneration != FDocumentGeneration) {
            if (FPendingImageLayoutRefresh)
              StartImageSceneWarm();
            return;
          }
          MarkDocumentDirty(KHtmlDirtyLayoutPrePaintPaint);
          RunDocumentLifecycle(false);
          if (FAllowRemoteImages)
            QueueSceneImageLoads();
        },
        Qt::QueuedConnection);
    keep.reset();
  });
  return true;
}

bool THtmlViewerViewport::StartApproximateSceneBuild()
{
  if (FApproximateSceneThread || FBuildSceneBusy || FBlocks.isEmpty() || !ShouldDeferFirstPaint(FHtml, FBlocks))
    return false;
  THtmlApproximateSceneRequest request;
  request.Html = FHtml;
  request.Blocks = FBlocks;
  request.Hints = FDocumentPreloadHints;
  request.AllowRemoteImages = FAllowRemoteImages;
  request.DocumentWidth = GetDocumentViewportWidth();
  request.EmbeddedStyles = FEmbeddedStylesText;
  request.BackgroundColor = FDocumentBackgroundColor;
  request.LastBackgroundScanMs = FLastBackgroundScanMs;
  request.ScrollPosition = ContentScrollPosition();
  request.ViewportWidth = ViewportWidth();
  request.ViewportHeight = ViewportHeight();
  const float width = request.DocumentWidth;
  const int32_t documentGeneration = FDocumentGeneration;
  FApproximateSceneThread = std::make_unique<std::thread>([this, request = std::move(request), width,
                                                           documentGeneration]() {
    auto scene = std::make_shared<THtmlApproximateScene>();
    try {
      *scene = BuildApproximateScene(request);
    } catch (...) {
      // No entry: the lifecycle below builds the scene itself.
    }
    const std::thread::id id = std::this_thread::get_id();
    // Posting to the viewport is safe: its destructor joins this thread before it is gone.
    QMetaObject::invokeMethod(
        this,
        [this, id, scene, width, documentGeneration]() {
          if (!IsLiveViewport(this) || FDestroying)
            return;
          if (FApproximateSceneThread && FApproximateSceneThread->get_id() == id) {
            if (FApproximateSceneThread->joinable())
              FApproximateSceneThread->join();
            FApproximateSceneThread.reset();
          }
          // Stale: another document came, the exact scene is shown already, or the width changed
          // meanwhile (the exact scene, being built, is shown at the new width when it comes).
          if (documentGeneration != FDocumentGeneration || !FSceneUsesDeferredContentPlaceholders ||
              !FItems.isEmpty() || GetDocumentViewportWidth() != width)
            return;
          if (!scene->Entry && FExactSceneBuildRunning)
            return;
          FLoadingText.clear();
          FPendingApproximateScene = scene;
          MarkDocumentDirty(KHtmlDirtyLayoutPrePaintPaint);
          RunDocumentLifecycle(true);
          FPendingApproximateScene.reset();
          if (FAllowRemoteImages)
            QueueSceneImageLoads();
        },
        Qt::QueuedConnection);
  });
  return true;
}

// ---------------------------------------------------------------------------------------------
// Resizing

void THtmlViewerViewport::resizeEvent(QResizeEvent *AEvent)
{
  QAbstractScrollArea::resizeEvent(AEvent);
  UpdateScrollRange();
  CloseSelectPopup(false);
  PrepareLayerPixelsAhead();
  if (FSuppressResizeRebuild)
    return;
  if (FEditable && FCanvas) {
    const float fitted = FitCanvasHeight(FCanvasHeight);
    if (fitted > FCanvasHeight)
      SetCanvasHeight(fitted);
  }
  if (FShowDocumentSkeleton) {
    FSuppressResizeRebuild = true;
    SetCanvasWidth(GetDocumentViewportWidth());
    SetCanvasHeight(std::max(ViewportHeight(), 480.0f));
    FSuppressResizeRebuild = false;
    InvalidateCanvas();
    return;
  }
  if (FBlocks.isEmpty())
    return;
  MarkDocumentDirty(KHtmlDirtyLayoutPrePaintPaint);
  if (FCaptureSnapshotMode) {
    RunDocumentLifecycle(false);
    return;
  }
  FResizeLayoutPending = true;
  if (!FResizeLayoutTimer->IsActive())
    FResizeLayoutTimer->Start();
  InvalidateCanvas();
}

void THtmlViewerViewport::HandleResizeLayoutTimer()
{
  FResizeLayoutTimer->Stop();
  if (!FResizeLayoutPending || FDestroying)
    return;
  if (FSuppressResizeRebuild) {
    FResizeLayoutTimer->Start();
    return;
  }
  // The exact scene being built on its thread is taken (or built anew at the new width) when it
  // is done; building it here as well would stall this thread for nothing. The same while the
  // exact refine of an approximate scene is still due: it builds at the width of its time, and a
  // resize (the scroll bar that the approximate scene's height brings) must not build the exact
  // scene on this thread just before it.
  if (FExactSceneBuildRunning || (FDeferredExactRefineQueued && FHtml.size() >= KExactSceneThreadMinChars)) {
    FResizeLayoutTimer->Start();
    return;
  }
  FResizeLayoutPending = false;
  if (!FBlocks.isEmpty())
    RunDocumentLifecycle(false);
}

// ---------------------------------------------------------------------------------------------
// Image layout refresh

void THtmlViewerViewport::RequestImageLayoutRefresh()
{
  if (FShowDocumentSkeleton || FHtml.isEmpty() || FBuildSceneBusy || !FPendingImageLayoutRefresh)
    return;
  MarkDocumentDirty(KHtmlDirtyLayoutPrePaintPaint);
  if (FCaptureSnapshotMode)
    RunDocumentLifecycle(false);
  else
    StartImageSceneWarm();
}

void THtmlViewerViewport::HandleImageLayoutRefreshTimer()
{
  FImageLayoutRefreshTimer->Stop();
  if (FDestroying || !FPendingImageLayoutRefresh)
    return;
  if (FBuildSceneBusy) {
    FImageLayoutRefreshTimer->Start();
    return;
  }
  StartImageSceneWarm();
}

void THtmlViewerViewport::FinishImageSceneWarm(std::thread::id AThread, int32_t AWarmGeneration, bool AWarmHit,
                                               int32_t ADocumentGeneration)
{
  if (FDestroying)
    return;
  if (FImageSceneWarmThread && FImageSceneWarmThread->get_id() == AThread) {
    if (FImageSceneWarmThread->joinable())
      FImageSceneWarmThread->join();
    FImageSceneWarmThread.reset();
  }
  if (AWarmGeneration != FImageSceneWarmGeneration || ADocumentGeneration != FDocumentGeneration) {
    if (FPendingImageLayoutRefresh)
      StartImageSceneWarm();
    return;
  }
  if (!AWarmHit)
    MailComponentLog(KLifecycleChannel, QStringLiteral("image scene warmup missed; using lifecycle fallback"));
  if (FPendingImageLayoutRefresh)
    MarkDocumentDirty(KHtmlDirtyLayoutPrePaintPaint);
  RunDocumentLifecycle(false);
}

void THtmlViewerViewport::HandleCaretBlinkTimer()
{
  if (FDestroying)
    return;
  // A form field's caret blinks in any viewer, the document caret only in an editable one.
  if (HasFocusedEditableFormField() || CanDrawCaret()) {
    FCaretVisible = !FCaretVisible;
    InvalidateCanvas();
  } else {
    HideCaret();
  }
}

// ---------------------------------------------------------------------------------------------
// Skeleton placeholder bars

void THtmlViewerViewport::DrawSkeletonPlaceholder(IHtmlCanvas &ACanvas, const TRectF &ARect)
{
  const float w = ARect.Width();
  const float h = ARect.Height();
  if (!(w > 0) || !(h > 0))
    return;
  const float c = std::min(std::max(0.06f * w, 6.0f), 18.0f);
  const float t = std::min(std::max(0.12f * h, 6.0f), 18.0f);
  const float b = std::min(std::max(0.08f * h, 6.0f), 14.0f);
  const float g = std::max(0.8f * b, 4.0f);
  const float u = std::max(w - 2 * c, 24.0f);
  const float r = 0.35f * b;
  ACanvas.Save();
  auto bar = [&](TAlphaColor AColor, float ATop, float AWidthFactor) {
    ACanvas.SetFillSolid(AColor);
    TRectF rect;
    rect.Left = ARect.Left + c;
    rect.Top = ATop;
    rect.Right = rect.Left + AWidthFactor * u;
    rect.Bottom = ATop + b;
    ACanvas.FillRect(rect, r, r);
  };
  const float top1 = ARect.Top + t;
  bar(0x1E000000u, top1, 0.88f);
  if (h >= t + 2 * b + g + 8)
    bar(0x16000000u, top1 + b + g, 0.72f);
  if (h >= t + 3 * b + 2 * g + 10)
    bar(0x12000000u, top1 + 2 * (b + g), 0.58f);
  ACanvas.Restore();
}


void THtmlViewerViewport::InvalidateSelectionTokens() { FSelectionTokensValid = false; }

void THtmlViewerViewport::ResetSelectionState(bool ARaiseChange)
{
  FSelectionAnchorToken = -1;
  FSelectionAnchorOffset = 0;
  FSelectionActiveToken = -1;
  FSelectionActiveOffset = 0;
  FSelectionActive = false;
  FImageResizeActive = false;
  FImageMoveActive = false;
  FNavigationGoalXValid = false;
  InvalidateSelectionTokens();
  if (ARaiseChange && OnSelectionChanged)
    OnSelectionChanged(this);
}

} // namespace kivHtml
