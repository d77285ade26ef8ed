// The viewport's document lifecycle and refresh pipeline.
#include "html/viewer/uHtmlViewer.h"

namespace kivHtml {

// PLACEHOLDER BODIES (i132b replaces this file): they keep the unit linking until the lifecycle
// lands. Only what the control's own tests need stores its value; nothing here is the finished
// behaviour.
void THtmlViewerViewport::RepaintLiveViewers() {}
void THtmlViewerViewport::RebuildLiveViewers() {}
void THtmlViewerViewport::RefreshLiveViewersForLoadedImages(const QStringList &) {}
void THtmlViewerViewport::QueueRemoteImageLoadResult(const QString &, bool) {}
void THtmlViewerViewport::LoadHtml(const QString &AHtml) { LoadPreparedHtml(AHtml, {}, QString()); }
void THtmlViewerViewport::LoadPreparedHtml(const QString &AHtml, const THtmlLayoutBlocks &ABlocks,
                                           const QString &AScriptSourceHtml)
{
  FHtml = AHtml;
  FBlocks = ABlocks;
  FFormState->LoadHtml(AHtml, AScriptSourceHtml);
  ++FDocumentGeneration;
}
bool THtmlViewerViewport::TryApplyEditableTextReplacement(const THtmlTextSourceRange &, const QString &,
                                                          const QString &, bool)
{
  return false;
}
bool THtmlViewerViewport::TryApplyEditableStructuralUpdate(const THtmlTextSourceRange &, const THtmlTextSourceRange &,
                                                           const QString &)
{
  return false;
}
bool THtmlViewerViewport::TryApplyEditableStructuralFragment(const THtmlTextSourceRange &,
                                                             const THtmlTextSourceRange &, const QString &,
                                                             const QString &)
{
  return false;
}
void THtmlViewerViewport::ShowLoading(const QString &AText) { FLoadingText = AText; }
void THtmlViewerViewport::ShowDocumentSkeleton(int) {}
void THtmlViewerViewport::Clear() { FHtml.clear(); }
void THtmlViewerViewport::ClearSelection() {}
void THtmlViewerViewport::SelectAll() {}
QString THtmlViewerViewport::GetSelectedText() const { return QString(); }
QString THtmlViewerViewport::GetDocumentText() const { return QString(); }
void THtmlViewerViewport::SetAllowRemoteImages(bool AValue) { FAllowRemoteImages = AValue; }
void THtmlViewerViewport::LoadRemoteImages() {}
void THtmlViewerViewport::CancelRemoteImagesLoad() {}
void THtmlViewerViewport::SetScriptEventsEnabled(bool AValue) { FFormState->SetScriptEventsEnabled(AValue); }
void THtmlViewerViewport::SetCaptureSnapshotMode(bool AValue) { FCaptureSnapshotMode = AValue; }
void THtmlViewerViewport::SetPreferDeferredFirstPaint(bool AValue) { FPreferDeferredFirstPaint = AValue; }
void THtmlViewerViewport::SetDocumentPreloadHints(const THtmlBrowserPreloadHints &AHints)
{
  FDocumentPreloadHints = AHints;
}
void THtmlViewerViewport::SetSuspendAsyncRefresh(bool AValue) { FSuspendAsyncRefresh = AValue; }
void THtmlViewerViewport::SetSuspendLiveCanvasRepaint(bool AValue) { FSuspendLiveCanvasRepaint = AValue; }
void THtmlViewerViewport::SetEditable(bool AValue) { FEditable = AValue; }
float THtmlViewerViewport::GetDocumentHeight() const { return FCanvas ? FCanvasHeight : FContentHeight; }
int THtmlViewerViewport::GetPendingImageLoadCount() const { return 0; }
void THtmlViewerViewport::ResetDocumentLifecycle() {}
void THtmlViewerViewport::SetDocumentLifecyclePhase(THtmlDocumentLifecyclePhase APhase)
{
  FDocumentLifecyclePhase = APhase;
}
void THtmlViewerViewport::MarkDocumentDirty(THtmlDocumentDirtyFlags AFlags)
{
  FDocumentDirtyFlags.Bits = uint8_t(FDocumentDirtyFlags.Bits | AFlags.Bits);
}
void THtmlViewerViewport::RunDocumentLifecycle(bool) {}
void THtmlViewerViewport::ScheduleDeferredRefine() {}
bool THtmlViewerViewport::IsViewportShowing() const { return isVisible(); }
void THtmlViewerViewport::RequestImageLayoutRefresh() {}
void THtmlViewerViewport::FinishImageSceneWarm(std::thread::id, int32_t, bool, int32_t) {}
void THtmlViewerViewport::HandleResizeLayoutTimer() {}
void THtmlViewerViewport::HandleImageLayoutRefreshTimer() {}
void THtmlViewerViewport::HandleDeferredExactRefineTimer() {}
void THtmlViewerViewport::HandleCaretBlinkTimer() {}
void THtmlViewerViewport::QueueForGeneration(int32_t, std::function<void()>) {}
bool THtmlViewerViewport::TryPartialLayoutUpdate(bool) { return false; }
void THtmlViewerViewport::ClearPaintPlan() {}
void THtmlViewerViewport::BuildPaintLayers() {}
bool THtmlViewerViewport::CanUpdatePaintIncrementally() const { return false; }
void THtmlViewerViewport::PropagateFragmentDirtyFlags() {}
void THtmlViewerViewport::RerenderDirtyLayers() {}
void THtmlViewerViewport::MarkAllLayersDirty() {}
void THtmlViewerViewport::ClearFragmentDirtyFlags() {}
void THtmlViewerViewport::ClearStructureDirtyFlags() {}
void THtmlViewerViewport::InvalidateSelectionTokens() {}
void THtmlViewerViewport::ResetSelectionState(bool) {}
void THtmlViewerViewport::ResetHoverState() {}
void THtmlViewerViewport::CloseSelectPopup(bool) {}
void THtmlViewerViewport::StopRemoteImageLoads() {}
void THtmlViewerViewport::QueueSceneImageLoads() {}
void THtmlViewerViewport::QueueDocumentPreloads() {}
void THtmlViewerViewport::StartImageSceneWarm() {}
void THtmlViewerViewport::NotifyRemoteImagesLoadComplete(bool) {}
void THtmlViewerViewport::InvalidateCanvas()
{
  if (FCanvas && !FSuspendLiveCanvasRepaint)
    FCanvas->update();
}
void THtmlViewerViewport::DrawSkeletonPlaceholder(IHtmlCanvas &, const TRectF &) {}
void THtmlViewerViewport::resizeEvent(QResizeEvent *AEvent)
{
  QAbstractScrollArea::resizeEvent(AEvent);
  UpdateScrollRange();
}

} // namespace kivHtml
