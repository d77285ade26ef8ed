#pragma once
// The HTML viewer control. THtmlViewer is the thin public shell a form holds; it owns exactly one
// THtmlViewerViewport, the scrolling part that keeps the document (HTML and layout blocks), the
// scene built from it, the paint plan, the selection, the form state and the image state. The
// viewport's visible widget is the canvas (THtmlViewerCanvas): the canvas never grows to the
// document's height (a long newsletter passes Qt's widget size limit); the document's height is
// the scroll range, and a document point is a canvas point plus the scroll offset, always through
// CanvasToDocument / DocumentToCanvas.
//
// Everything runs on the UI thread. Work queued to the UI thread (refine steps, timers, results of
// other threads) checks the locked live-viewport list and the document generation it captured
// before it touches a viewport, so late work for a destroyed or reloaded viewport does nothing.
//
// The viewer never opens, fetches or submits on its own: links, forms and files only raise host
// events, and remote images start switched off.
#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "html/css/kivHtml.PreloadHints.h"
#include "html/dom/kivHtml.EditorFormat.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.CellRender.h"
#include "html/scene/kivHtml.RowChrome.h"
#include "html/scene/kivHtml.SceneClipboard.h"
#include "html/scene/kivHtml.SceneDump.h"
#include "html/scene/kivHtml.SceneModel.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.SceneNestedDraw.h"
#include "html/scene/kivHtml.SceneViewer.h"
#include "html/scene/kivHtml.Selection.h"
#include "html/scene/kivHtml.SelectionFormat.h"
#include "html/scene/kivHtml.TextDraw.h"
#include "html/viewer/uHtmlViewerRemoteImageLoadTracker.h"
#include "html/script/uHtmlViewerFormState.h"
#include "html/script/uHtmlViewerJavaScriptEngine.h"
#include "platform/gui/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Json.h"

class QPainter;
class QFocusEvent;
class QInputMethodEvent;
class QKeyEvent;
class QMouseEvent;
class QScreen;

namespace kivHtml {

class THtmlImageUrlSet;

struct THtmlWarmSceneRequest;
struct THtmlApproximateScene;
class THtmlViewer;
class THtmlViewerViewport;
class THtmlViewerCanvas;
class THtmlViewerSelectPopup;
class THtmlViewerSelectPopupSurface;

// ---------------------------------------------------------------------------------------------
// Enumerations and event types

// The edit actions the viewer hands to its owner in editable mode, in this order.
enum class THtmlViewerEditAction : uint8_t {
  heaReplaceText,
  heaInsertParagraph,
  heaInsertLineBreak,
  heaDeleteBackward,
  heaDeleteForward,
  heaUndo,
  heaRedo,
  heaTabForward,
  heaTabBackward,
  heaToggleBold,
  heaToggleItalic,
  heaToggleUnderline,
  heaToggleStrikeThrough,
  heaDeleteSelectionFallback,
};

// Events: Sender first; fired only when set.
using TNotifyEvent = std::function<void(QObject *Sender)>;
using THtmlViewerLinkClickEvent = std::function<void(QObject *Sender, const QString &AHref)>;
using THtmlViewerLinkActivateEvent = std::function<void(QObject *Sender, THtmlViewerLinkActivation &ALink)>;
using THtmlViewerFormSubmitEvent = std::function<void(QObject *Sender, const THtmlViewerFormSubmission &ASubmission)>;
using THtmlViewerFormFileRequestEvent =
    std::function<void(QObject *Sender, const THtmlViewerFormControlSnapshot &AControl)>;
using THtmlViewerFormInvalidEvent =
    std::function<void(QObject *Sender, const THtmlViewerFormControlSnapshot &AControl, bool &APreventDefault)>;
using THtmlViewerEditCommandEvent =
    std::function<void(QObject *Sender, THtmlViewerEditAction AAction, const THtmlTextSourceRange &ARange,
                       const QString &AReplacement, bool &AAccepted)>;
using THtmlViewerTextEditEvent = std::function<void(QObject *Sender, const THtmlTextSourceRange &ARange,
                                                    const QString &AReplacement, bool &AAccepted)>;
using THtmlViewerRemoteImagesLoadCompleteEvent = std::function<void(QObject *Sender, bool ASucceeded)>;
using THtmlViewerImageResizeEvent =
    std::function<void(QObject *Sender, uint64_t ANodeId, int32_t AWidthPx, int32_t AHeightPx)>;
using THtmlViewerImageMoveEvent =
    std::function<void(QObject *Sender, uint64_t ANodeId, const THtmlTextSourceRange &ATargetRange, float ADeltaX,
                       float ADeltaY, bool ATargetValid)>;

// The three bit sets of the document lifecycle the viewport works with.
inline constexpr THtmlDocumentDirtyFlags KHtmlDirtyLayoutPrePaintPaint{
    THtmlDocumentDirtyFlag::hddfLayout, THtmlDocumentDirtyFlag::hddfPrePaint, THtmlDocumentDirtyFlag::hddfPaint};
inline constexpr THtmlDocumentDirtyFlags KHtmlDirtyEverything{
    THtmlDocumentDirtyFlag::hddfStyle, THtmlDocumentDirtyFlag::hddfLayout, THtmlDocumentDirtyFlag::hddfPrePaint,
    THtmlDocumentDirtyFlag::hddfPaint};

// Texts shown in place of a document.
inline constexpr const char16_t *KHtmlViewerDeferredText = u"Nachricht wird dargestellt ...";
inline constexpr const char16_t *KHtmlViewerRenderFailureText = u"HTML konnte nicht dargestellt werden.";
// The colour of the loading text, on the canvas and in PaintSceneToCanvas.
inline constexpr TAlphaColor KHtmlViewerLoadingTextColor = 0xFF5C6670u;

// The four paddings of the viewport's content.
struct THtmlViewerPadding {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const THtmlViewerPadding &) const = default;
};

// ---------------------------------------------------------------------------------------------
// The canvas: the viewport's visible widget (the scroll area's viewport). It paints the visible
// part of the document with the selection, the caret, the input-method composition and the form
// overlays, and turns mouse, key, focus and input-method events into viewport operations. Event
// positions are canvas points; the viewport works in document points (CanvasToDocument).
class THtmlViewerCanvas : public QWidget {
public:
  explicit THtmlViewerCanvas(THtmlViewerViewport *AViewport);
  ~THtmlViewerCanvas() override;
  THtmlViewerViewport *Viewport() const { return FViewport; }
  // Paints what the canvas shows (the scroll area hands the canvas's paint events to the
  // viewport, which calls this).
  void PaintContent(QPainter &APainter);

  // The key handling of the canvas (also reached through the viewport's DispatchTextInput):
  // true when the key was consumed. AKeyChar is one UTF-16 code unit (0: none).
  bool HandleKeyDown(int AKey, char16_t AKeyChar, Qt::KeyboardModifiers AShift);

  // The text the input method sees: every selectable token's text in order, and the mapping of
  // selection points to offsets in it and back.
  int SelectionPointToTextOffset(const THtmlTextSelectionPoint &APoint) const;
  THtmlTextSelectionPoint TextOffsetToSelectionPoint(int AOffset, bool APreferNext) const;
  // Selects ALength code units from AStart of that text (the input method's selection request).
  void SelectTextRange(int AStart, int ALength);
  // The caret rectangle, else the union of the highlight rectangles, in document points.
  TRectF GetSelectionRect() const;

  // Composition state (tests, diagnostics).
  bool CompositionActive() const { return FCompositionActive; }
  QString CompositionText() const { return FCompositionText; }
  bool CompositionAwaitingPostEndText() const { return FCompositionAwaitingPostEndText; }
  bool CompositionFlushQueued() const { return FCompositionFlushQueued; }
  char16_t PendingHighSurrogate() const { return FPendingHighSurrogate; }
  bool SelectionMoved() const { return FSelectionMoved; }
  QString MouseDownLink() const { return FMouseDownLink; }

  QVariant inputMethodQuery(Qt::InputMethodQuery AQuery) const override;

  // The scroll area is the canvas's focus proxy: it takes the focus, key and input-method events
  // and hands them here.
  bool HandleKeyEvent(QKeyEvent *AEvent);
  bool HandleTabKey(QKeyEvent *AEvent);
  void HandleFocusIn();
  void HandleFocusOut();
  void HandleInputMethodEvent(QInputMethodEvent *AEvent);

protected:
  bool event(QEvent *AEvent) override;
  void paintEvent(QPaintEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;
  void keyPressEvent(QKeyEvent *AEvent) override;
  void inputMethodEvent(QInputMethodEvent *AEvent) override;

private:
  void HandleMouseDown(Qt::MouseButton AButton, Qt::KeyboardModifiers AShift, bool ADouble, TPointF ADocPoint);
  void HandleTypedCodeUnit(char16_t ACodeUnit, bool &AHandled);
  bool SendTextInput(const QString &AText);
  void StartComposition();
  void EndComposition();
  void FlushComposition();
  void QueueCompositionFlush();
  void PaintCompositionText(IHtmlCanvas &ACanvas);
  void SelectWordAt(TPointF ADocPoint);

  THtmlViewerViewport *FViewport;
  QString FMouseDownLink;
  uint64_t FMouseDownFormControlNodeId = 0;
  TPointF FMouseDownPoint;
  bool FSelectionMoved = false;
  bool FCompositionActive = false;
  QString FCompositionText;
  QString FCompositionCommitText;
  bool FCompositionAwaitingPostEndText = false;
  bool FCompositionFlushQueued = false;
  // Bumped whenever a queued flush is withdrawn: a queued call carrying an older number does
  // nothing (Qt cannot take a posted call back out of the queue).
  uint64_t FCompositionFlushTicket = 0;
  char16_t FPendingHighSurrogate = 0;
};

// ---------------------------------------------------------------------------------------------
// The option list of an open drop-down select, inside the viewport's popup window: keys go to
// the viewport's form key handling, a left press to its popup click handling, painting to its
// popup painter.
class THtmlViewerSelectPopupSurface : public QWidget {
public:
  THtmlViewerSelectPopupSurface(QWidget *AParent, THtmlViewerViewport *AViewport);
  THtmlViewerViewport *Viewport() const { return FViewport; }

protected:
  void keyPressEvent(QKeyEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void paintEvent(QPaintEvent *AEvent) override;

private:
  THtmlViewerViewport *FViewport;
};

// The token walk's record of the table cells it collected (uHtmlViewer.Selection.cpp).
struct THtmlCellTokenMemo;

// One layout token as a selectable token moved by (AOx, AOy); false for tokens the selection never
// holds. The token walk and the splice of a partial relayout both read it, so a spliced list
// equals a walked one.
bool MakeSelectableToken(const THtmlTextLayoutToken &AToken, float AOx, float AOy, bool AStartsTextBlock,
                         THtmlSelectableTextToken &ASelectable);

// Where the marks of a long mark array stand: the indexes written since the last clear, or, once
// more were written than are kept (or a writer did not say where), anywhere. A listed entry may
// have been cleared since; an entry not listed is empty unless the marks stand anywhere.
struct THtmlMarkList {
  static constexpr size_t KMaxListed = 4096;
  bool Anywhere = true;
  void Note(int32_t AIndex)
  {
    if (Anywhere || (!FIndexes.empty() && FIndexes.back() == AIndex))
      return;
    if (FIndexes.size() >= KMaxListed) {
      SetAnywhere();
      return;
    }
    FSorted = FSorted && (FIndexes.empty() || FIndexes.back() < AIndex);
    FIndexes.push_back(AIndex);
  }
  void SetAnywhere()
  {
    Anywhere = true;
    FIndexes.clear();
    FSorted = true;
  }
  void SetEmpty()
  {
    Anywhere = false;
    FIndexes.clear();
    FSorted = true;
  }
  // The listed indexes, ascending, each once.
  const std::vector<int32_t> &Indexes() const
  {
    if (!FSorted) {
      std::sort(FIndexes.begin(), FIndexes.end());
      FIndexes.erase(std::unique(FIndexes.begin(), FIndexes.end()), FIndexes.end());
      FSorted = true;
    }
    return FIndexes;
  }

private:
  mutable std::vector<int32_t> FIndexes;
  mutable bool FSorted = true;
};

// ---------------------------------------------------------------------------------------------
// The viewport.
class THtmlViewerViewport : public QAbstractScrollArea, public IHtmlSceneViewer {
public:
  explicit THtmlViewerViewport(QWidget *AOwner = nullptr);
  ~THtmlViewerViewport() override;

  // --- class-level operations over every live viewport
  static void RepaintLiveViewers();
  static void RebuildLiveViewers();
  static void RefreshLiveViewersForLoadedImages(const QStringList &AUrls);
  // ALoadSerial: the number of the load the outcome belongs to (see the remote-image load tracker);
  // ALoaded: the load brought a bitmap (whether or not it is kept on disk).
  static void QueueRemoteImageLoadResult(const QString &ACacheKey, bool ASucceeded, uint64_t ALoadSerial,
                                         bool ALoaded = false);
  // False for null, before InitializeHtmlViewer and after FinalizeHtmlViewer; else whether the
  // viewport is in the live list (under its lock).
  static bool IsLiveViewport(const THtmlViewerViewport *AViewport);
  // A copy of the live list taken under its lock.
  static QList<THtmlViewerViewport *> LiveViewports();

  // --- documents
  void LoadHtml(const QString &AHtml);
  void LoadPreparedHtml(const QString &AHtml, const THtmlLayoutBlocks &ABlocks, const QString &AScriptSourceHtml);
  // Incremental editable updates: true when the viewport now shows the edited document; false
  // when the caller must load the editing HTML in full.
  bool TryApplyEditableTextReplacement(const THtmlTextSourceRange &ARange, const QString &AReplacement,
                                       const QString &AUpdatedHtml, bool ANormalizeLeadingSplitSpace);
  bool TryApplyEditableStructuralUpdate(const THtmlTextSourceRange &ARange, const THtmlTextSourceRange &ACaretRange,
                                        const QString &AUpdatedHtml);
  bool TryApplyEditableStructuralFragment(const THtmlTextSourceRange &ARange, const THtmlTextSourceRange &ACaretRange,
                                          const QString &AUpdatedHtml, const QString &AFragmentHtml);
  void ShowLoading(const QString &AText);
  void ShowDocumentSkeleton(int AImagePlaceholderCount);
  void Clear();
  // Before a document of AChars characters is prepared on this thread: the deferred text on
  // screen at once when the preparation is long enough to be seen (true when it was shown).
  bool ShowPreparingText(qsizetype AChars);

  // --- selection (the selection model lands with its unit; until then there is none)
  void ClearSelection();
  virtual void SelectAll();
  QString GetSelectedText() const;
  QString GetDocumentText() const;

  // --- switches
  void SetAllowRemoteImages(bool AValue);
  void LoadRemoteImages();
  void CancelRemoteImagesLoad();
  void SetScriptEventsEnabled(bool AValue);
  void SetCaptureSnapshotMode(bool AValue);
  void SetPreferDeferredFirstPaint(bool AValue);
  void SetDocumentPreloadHints(const THtmlBrowserPreloadHints &AHints);
  void SetSuspendAsyncRefresh(bool AValue);
  void SetSuspendLiveCanvasRepaint(bool AValue);
  void SetEditable(bool AValue);

  float GetDocumentHeight() const;
  int GetPendingImageLoadCount() const;

  // The scene dump (caller owns the value). An owed image relayout is started first.
  TJson BuildSceneDumpJson();
  // The same document as compact ASCII text, written without building the values, and the same
  // text handed to AWriter block by block (false when the writer refused a block).
  std::string BuildSceneDumpText();
  bool WriteSceneDump(const TSceneDumpTextWriter &AWriter);
  // What the three above write.
  THtmlSceneDumpLists SceneDumpLists();

  // --- properties
  QString Html() const override { return FHtml; }
  bool ShowingDocumentSkeleton() const { return FShowDocumentSkeleton; }
  QString DocumentText() const { return GetDocumentText(); }
  float DocumentHeight() const { return GetDocumentHeight(); }
  bool AllowRemoteImages() const override { return FAllowRemoteImages; }
  int PendingImageLoadCount() const { return GetPendingImageLoadCount(); }
  QString SelectedText() const { return GetSelectedText(); }
  bool PreferDeferredFirstPaint() const { return FPreferDeferredFirstPaint; }
  bool Editable() const { return FEditable; }
  int64_t LastBackgroundScanMs() const override { return FLastBackgroundScanMs; }
  int64_t LastEmbeddedStyleScanMs() const { return FLastEmbeddedStyleScanMs; }
  QString LastLoadTrace() const { return FLastLoadTrace; }
  int64_t LastLivePaintElapsedUs() const { return FLastLivePaintElapsedUs; }
  int64_t LastLivePaintCompletedTicks() const { return FLastLivePaintCompletedTicks; }
  int64_t LastSceneKernelMs() const { return FLastSceneKernelMs; }
  int64_t LastSceneItemsMs() const { return FLastSceneItemsMs; }
  int64_t LastPrePaintMs() const { return FLastPrePaintMs; }
  int64_t LastPrepareItemsMs() const { return FLastPrepareItemsMs; }
  int64_t LastBuildPaintLayersMs() const { return FLastBuildPaintLayersMs; }
  QString LastPaintLayersTrace() const { return FLastPaintLayersTrace; }
  int32_t LivePaintCount() const { return FLivePaintCount; }
  int64_t LivePaintTotalUs() const { return FLivePaintTotalUs; }
  uint64_t SelectionTokenBuildCount() const { return FSelectionTokenBuildCount; }
  bool LastLayoutUsedPartialUpdate() const { return FLastLayoutUsedPartialUpdate; }
  QString LastPartialLayoutRejectReason() const { return FLastPartialLayoutRejectReason; }

  // Read-only views for the control, tests and diagnostics.
  const THtmlLayoutBlocks &Blocks() const { return FBlocks; }
  const THtmlPaintItems &Items() const { return FItems; }
  const THtmlLayoutKernel &LayoutKernel() const { return FLayoutKernel; }
  QString LoadingText() const { return FLoadingText; }
  QString LastSceneKey() const { return FLastSceneKey; }
  int32_t DocumentGeneration() const { return FDocumentGeneration; }
  int32_t ImageSceneWarmGeneration() const { return FImageSceneWarmGeneration; }
  THtmlDocumentLifecyclePhase DocumentLifecyclePhase() const { return FDocumentLifecyclePhase; }
  THtmlDocumentDirtyFlags DocumentDirtyFlags() const { return FDocumentDirtyFlags; }
  const THtmlBrowserPreloadHints &DocumentPreloadHints() const { return FDocumentPreloadHints; }
  bool DocumentPreloadsQueued() const { return FDocumentPreloadsQueued; }
  bool DocumentPreloadsCompleted() const { return FDocumentPreloadsCompleted; }
  int SkeletonImagePlaceholderCount() const { return FSkeletonImagePlaceholderCount; }
  bool DeferredRefineQueued() const { return FDeferredRefineQueued; }
  bool DeferredExactRefineQueued() const { return FDeferredExactRefineQueued; }
  // Whether a large document's approximate scene is being built on its thread.
  bool ApproximateSceneBuildRunning() const { return FApproximateSceneThread != nullptr; }
  // Scenes this viewport built on its own thread (not taken from a cache or a build thread).
  int SceneBuildsOnThisThread() const { return FSceneBuildsOnThisThread; }
  bool PendingImageLayoutRefresh() const { return FPendingImageLayoutRefresh; }
  bool ResizeLayoutPending() const { return FResizeLayoutPending; }
  bool SuppressResizeRebuild() const { return FSuppressResizeRebuild; }
  bool SuspendAsyncRefresh() const { return FSuspendAsyncRefresh; }
  bool SuspendLiveCanvasRepaint() const { return FSuspendLiveCanvasRepaint; }
  THtmlViewerFormState *FormState() const { return FFormState.get(); }
  const THtmlRemoteImageLoadTracker &RemoteImageLoadTracker() const { return FRemoteImageLoadTracker; }
  bool IsDestroying() const { return FDestroying; }
  THtmlViewerCanvas *Canvas() const { return FCanvas; }

  // --- padding and geometry
  THtmlViewerPadding Padding() const { return FPadding; }
  void SetPadding(const THtmlViewerPadding &APadding);
  // The logical canvas size: the width the scene was built for and the document height (the
  // scroll range follows the height).
  float CanvasWidth() const { return FCanvasWidth; }
  float CanvasHeight() const { return FCanvasHeight; }
  void SetCanvasWidth(float AWidth);
  void SetCanvasHeight(float AHeight);
  // The content height of the scroll area (the canvas height once a canvas exists).
  float ContentHeight() const { return FContentHeight; }
  // The one conversion between canvas and document coordinates.
  TPointF CanvasToDocument(TPointF APoint) const;
  TPointF DocumentToCanvas(TPointF APoint) const;
  void ScrollTo(float AX, float AY);

  // --- events (host handlers; the viewport raises them with itself as Sender)
  THtmlViewerLinkClickEvent OnLinkClick;
  THtmlViewerLinkActivateEvent OnLinkActivate;
  THtmlViewerFormSubmitEvent OnFormSubmit;
  THtmlViewerFormFileRequestEvent OnFormFileRequest;
  THtmlViewerFormInvalidEvent OnFormInvalid;
  THtmlViewerLinkClickEvent OnLinkHover;
  THtmlViewerEditCommandEvent OnEditCommand;
  TNotifyEvent OnSelectionChanged;
  THtmlViewerTextEditEvent OnTextEdit;
  THtmlViewerImageResizeEvent OnImageResize;
  THtmlViewerImageMoveEvent OnImageMove;
  THtmlViewerRemoteImagesLoadCompleteEvent OnRemoteImagesLoadComplete;
  // Test and diagnostics seam: the phase just entered and the dirty flags at that moment.
  std::function<void(THtmlDocumentLifecyclePhase, THtmlDocumentDirtyFlags)> OnLifecyclePhase;

  // --- IHtmlSceneViewer
  bool PaintingLayerBitmap() const override { return FPaintingLayerBitmap; }
  bool FastLayoutPassActive() const override { return FFastLayoutPassActive; }
  bool BuildSceneBusy() const override { return FBuildSceneBusy; }
  int64_t ActiveBuildImageGeneration() const override { return FActiveBuildImageGeneration; }
  int64_t LastBuiltImageGeneration() const override { return FLastBuiltImageGeneration; }
  bool SceneUsesDeferredContentPlaceholders() const override { return FSceneUsesDeferredContentPlaceholders; }
  bool CaptureSnapshotMode() const override { return FCaptureSnapshotMode; }
  QString EmbeddedStylesText() const override { return FEmbeddedStylesText; }
  bool HasPaintVisibleRectOverride() const override { return FHasPaintVisibleRectOverride; }
  TRectF PaintVisibleRectOverride() const override { return FPaintVisibleRectOverride; }
  TAlphaColor DocumentBackgroundColor() const override { return FDocumentBackgroundColor; }
  TPointF ContentScrollPosition() const override;
  // The size of the visible area (the control's client area inside a THtmlViewer).
  float ViewportWidth() const override;
  float ViewportHeight() const override;
  float GetDocumentViewportWidth() const override;
  // Records the image's key for the loader threads (they join with the image unit).
  void QueueImageLoad(const QString &AUrl, bool AForce) override;
  void DrawSkeletonPlaceholder(IHtmlCanvas &ACanvas, const TRectF &ARect) override;
  // Scene item drawing joins with the painting unit; until then these draw nothing.
  void DrawTextItem(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem) override;
  void DrawRuleItem(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem) override;
  void DrawImageItem(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem) override;
  void DrawTableCellItem(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem) override;
  void DrawTableItem(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem) override;
  void DrawContainerItem(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem) override;
  void CollectNestedSceneProbes(const THtmlPaintItems &AItems, TPointF AOrigin, int ADepth,
                                THtmlSceneProbes &AImageProbes, THtmlSceneProbes &ATextProbes) override;

  // The keys recorded by QueueImageLoad since the last load (tests, diagnostics).
  QStringList QueuedImageKeys() const { return FQueuedImageKeys; }

  // ---------------------------------------------------------------------------------------------
  // Lifecycle and scene building. Public so that tests and the control reach them; hosts use the
  // operations above.

  void EnsureCanvas();
  float FitCanvasHeight(float AHeight) const;
  void ResetDocumentLifecycle();
  void SetDocumentLifecyclePhase(THtmlDocumentLifecyclePhase APhase);
  void MarkDocumentDirty(THtmlDocumentDirtyFlags AFlags);
  void RunDocumentLifecycle(bool AAllowFastPass);
  void ScheduleDeferredRefine();
  bool IsViewportShowing() const;
  void RequestImageLayoutRefresh();
  void FinishImageSceneWarm(std::thread::id AThread, int32_t AWarmGeneration, bool AWarmHit,
                            int32_t ADocumentGeneration);
  void HandleResizeLayoutTimer();
  void HandleImageLayoutRefreshTimer();
  void HandleDeferredExactRefineTimer();
  // The exact refine of a large document: its scene and inks built on a scene build thread while
  // the approximate scene stays shown, then the lifecycle takes them from the shared caches. False
  // (nothing started) where the refine runs on the UI thread as before.
  bool StartExactSceneBuild();
  // Set while that build runs (on the warm-up's thread slot).
  bool FExactSceneBuildRunning = false;
  // Beside it, the approximate scene of that document on a thread of its own; the loading text
  // stays until it is taken. False (nothing started) where the UI thread builds it as before.
  bool StartApproximateSceneBuild();
  std::unique_ptr<std::thread> FApproximateSceneThread;
  // The finished approximate scene while the lifecycle takes it (BuildScene, by its key).
  std::shared_ptr<const THtmlApproximateScene> FPendingApproximateScene;
  int FSceneBuildsOnThisThread = 0;
  void HandleCaretBlinkTimer();
  // Queues AWork to the UI thread's message loop: it always runs later, never inside the current
  // call, and only while the viewport is live, not being destroyed and still at AGeneration.
  void QueueForGeneration(int32_t AGeneration, std::function<void()> AWork);

  // Scene building and the shared scene cache.
  void BuildScene(bool AAllowFastPass);
  bool ShouldDeferFirstPaint(const QString &AHtml, const THtmlLayoutBlocks &ABlocks) const;
  bool IsExactSceneCached() const;
  // Trims the shared scene cache to its capacity (the container trims itself on every store).
  static void TrimSceneCache();
  void ShowRenderFailure(const QString &AContext, const Exception &AError);
  // The image-size revision the builders see: the active one while a build runs, else the last.
  int64_t CurrentImageSizeRevision() const;

  // Lifecycle stages: partial relayout (may decline; the caller then builds in full), the paint
  // plan and its upkeep, dirty layers redrawn.
  bool TryPartialLayoutUpdate(bool AAllowFastPass);
  void ClearPaintPlan();
  void BuildPaintLayers(bool ALightweight = false);
  bool CanUpdatePaintIncrementally() const;
  void PropagateFragmentDirtyFlags();
  void RerenderDirtyLayers();
  void MarkAllLayersDirty();
  void ClearFragmentDirtyFlags();
  void ClearStructureDirtyFlags();
  // A fragment's dirty entry is written: its index joins those the scans and clears read.
  void NoteFragmentDirtyMark(int32_t AFragment) { FDirtyFragmentMarks.Note(AFragment); }
  // Marks written anywhere (a writer that does not say where): scans and the next clear read all.
  void NoteFragmentDirtyMarksAnywhere() { FDirtyFragmentMarks.SetAnywhere(); }
  void InvalidateSelectionTokens();
  void RebuildSelectionTokens();
  void ResetSelectionState(bool ARaiseChange);
  void ResetHoverState();
  void CloseSelectPopup(bool ARefocusCanvas);
  void StopRemoteImageLoads();
  void QueueSceneImageLoads();
  void QueueDocumentPreloads();
  void StartImageSceneWarm();
  // The document, its blocks, hints, remote switch and width as a scene build thread needs them.
  THtmlWarmSceneRequest WarmSceneRequest() const;
  void NotifyRemoteImagesLoadComplete(bool ASucceeded);
  // Repaint request of the lifecycle (skipped while live canvas repaint is suspended).
  void InvalidateCanvas();

  // --- Paint plan: fragments, layout objects, fragment tree, chunks, contexts, property trees,
  // layers.
  // A fresh kernel for AWidth from the blocks, or an empty kernel when there are none.
  void RebuildLayoutKernel(float AWidth);
  // Stage one (fragments of the kernel, the items and their tokens, rows and cells) and stage two
  // (layout objects, their parents and the fragment tree).
  void BuildLayoutFragments(bool ALightweight);
  void BuildLayoutObjectsAndFragmentTree();
  // Stage three (consecutive compatible items share a chunk) and stage four (contexts, their
  // phases and property nodes).
  void BuildPaintChunks();
  void BuildStackingContexts();
  // Stage five: the layer tree below context AContext (the root starts with 0, -1, 0, 0).
  void BuildContextLayers(int32_t AContext, int32_t AParentLayer, int32_t AEffectRef, int32_t ATransformRef);
  // Bounds-checked lookups; -1 for an index outside the fragments.
  int32_t FragmentTreeNodeOf(int32_t AFragment) const;
  int32_t LayoutObjectOfFragment(int32_t AFragment) const;
  void AddDocumentDirtyFlags(THtmlDocumentDirtyFlags AFlags);
  void SyncFragmentDirtyFlags();
  // The five dirty arrays beside the fragments' follow their collections' lengths (new entries
  // empty, old ones kept).
  void SyncStructureDirtyFlags();
  void MarkLayerAndAncestorsDirty(int32_t ALayer);
  // Marks the layers whose items use one of the URLs, and the items' fragments, for repaint or
  // relayout by what the image changes.
  void InvalidateLayersForImages(const QStringList &AUrls);
  void InvalidateLayersForImages(const THtmlImageUrlSet &AUrls);

  // Property trees: interning by parent, fragment and values (node 0 is each tree's root).
  void EnsureRootPropertyNodes();
  int32_t ClipNodeForFragment(int32_t AFragment);
  int32_t EffectNodeForFragment(int32_t AFragment);
  int32_t TransformNodeForFragment(int32_t AFragment);
  // The clip rectangles of the fragment and its ancestors intersected, innermost contributor
  // first; false (and no fragments) when none clips or the intersection is empty.
  bool CollectClipAncestors(int32_t AFragment, TRectF &ARect, THtmlIntegerList &AFragments) const;
  // The clip and the property nodes of a stacking context from its owner fragment (the interning
  // may append property nodes, so the context is written only afterwards).
  void WriteStackingContextClipAndNodes(int32_t AContext);
  TRectF FragmentClipRect(int32_t AFragment) const;
  int32_t ChunkOwnerFragment(int32_t AChunk) const;
  TMatrix CombinedTransformOf(int32_t ANode) const;
  bool TryGetClipNodeRect(int32_t ANode, TRectF &ARect) const;
  float EffectCombinedOpacity(int32_t ANode) const;
  float EffectLocalOpacity(int32_t ANode) const;
  float EffectLocalBlur(int32_t ANode) const;
  float EffectLocalBrightness(int32_t ANode) const;
  float EffectLocalGrayscale(int32_t ANode) const;
  // Values of node A relative to the node of the layer it is composited into.
  float RelativeOpacity(int32_t A, int32_t ARef) const;
  float RelativeBlur(int32_t A, int32_t ARef) const;
  float RelativeBrightness(int32_t A, int32_t ARef) const;
  float RelativeGrayscale(int32_t A, int32_t ARef) const;
  TMatrix RelativeTransform(int32_t A, int32_t ARef) const;
  TPointF RelativeTranslation(int32_t A, int32_t ARef) const;
  TPointF RelativeScale(int32_t A, int32_t ARef) const;
  float RelativeRotation(int32_t A, int32_t ARef) const;

  // Read-only views of the plan (painting, the scene dump, tests).
  const THtmlIntegerList &ItemRootFragmentIndexes() const { return FItemRootFragmentIndexes; }
  // The fragments with every resume signature written (see SignPlanFragments).
  const THtmlLayoutFragments &LayoutFragments() const
  {
    if (FOwedSignatureCount > 0)
      SignPlanFragments();
    return FLayoutFragments;
  }
  const THtmlLayoutObjects &LayoutObjects() const { return FLayoutObjects; }
  const THtmlFragmentTreeNodes &FragmentTreeNodes() const { return FFragmentTreeNodes; }
  const THtmlIntegerList &FragmentToLayoutObjectIndexes() const { return FFragmentToLayoutObjectIndexes; }
  const THtmlIntegerList &FragmentToTreeNodeIndexes() const { return FFragmentToTreeNodeIndexes; }
  const THtmlPaintChunks &PaintChunks() const { return FPaintChunks; }
  const THtmlStackingContexts &StackingContexts() const { return FStackingContexts; }
  const THtmlClipPropertyNodes &ClipNodes() const { return FClipNodes; }
  const THtmlEffectPropertyNodes &EffectNodes() const { return FEffectNodes; }
  const THtmlTransformPropertyNodes &TransformNodes() const { return FTransformNodes; }
  const THtmlPaintLayers &PaintLayers() const { return FPaintLayers; }
  const THtmlDocumentDirtyFlagsList &DirtyFragmentFlags() const { return FDirtyFragmentFlags; }
  const THtmlDocumentDirtyFlagsList &DirtyLayoutObjectFlags() const { return FDirtyLayoutObjectFlags; }
  const THtmlDocumentDirtyFlagsList &DirtyFragmentTreeNodeFlags() const { return FDirtyFragmentTreeNodeFlags; }
  const THtmlDocumentDirtyFlagsList &DirtyPaintChunkFlags() const { return FDirtyPaintChunkFlags; }
  const THtmlDocumentDirtyFlagsList &DirtyContextFlags() const { return FDirtyContextFlags; }
  const THtmlDocumentDirtyFlagsList &DirtyPaintLayerFlags() const { return FDirtyPaintLayerFlags; }
  // The time of each of the five stages of the last build, in milliseconds.
  int64_t LastLayoutFragmentsMs() const { return FLastLayoutFragmentsMs; }
  int64_t LastLayoutObjectsMs() const { return FLastLayoutObjectsMs; }
  int64_t LastPaintChunksMs() const { return FLastPaintChunksMs; }
  int64_t LastStackingContextsMs() const { return FLastStackingContextsMs; }
  int64_t LastPaintLayerTreeMs() const { return FLastPaintLayerTreeMs; }

  // --- Painting: layer and band bitmaps, compositing, the skeleton, the live paint counters.
  // Paints the document; AVisibleRect in document coordinates, AOffset added to reach the canvas.
  void PaintLayers(IHtmlCanvas &ACanvas, const TRectF &AVisibleRect, TPointF AOffset);
  void DrawDocumentSkeleton(IHtmlCanvas &ACanvas);
  // Called at the end of every canvas paint with the stopwatch ticks it took (ticks of
  // std::chrono::steady_clock).
  void RecordLivePaint(int64_t AElapsedTicks);
  void ResetLivePaintMetrics();
  // Paints the current scene into any canvas: the background, then the loading text or the
  // document from the current scroll position, clipped to ADestRect.
  void PaintSceneToCanvas(IHtmlCanvas &ACanvas, const TRectF &ADestRect);
  // Makes sure the canvas exists and repaints it (skipped while live repaint is suspended).
  void RequestLiveCanvasRepaint();
  // Draws one item (already in canvas coordinates) by its kind.
  void DrawPaintItem(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem);
  // The three ways a layer reaches the canvas; also used to re-render dirty root layers.
  bool LayerUsesBitmap(int ALayer) const;
  void RenderLayerBitmap(int ALayer);
  bool PrepareLayerViewportBitmap(int ALayer, const TRectF &AVisibleRect);
  void PaintLayerDirect(int ALayer, IHtmlCanvas &ACanvas, TPointF AOffset, const TRectF &AVisibleRect);
  // Layer and band bitmaps of one viewport together stay within this many bytes; beyond it the
  // least recently painted are freed (and rendered again when they come back into view).
  static constexpr int64_t KLayerBitmapBudgetBytes = int64_t(64) << 20;
  // The bytes the layer and band bitmaps hold now.
  int64_t LayerBitmapBytes() const;
  // Layer and band bitmaps made from the pixels of one let go of before (all viewers, this
  // process); the pixels of a dropped plan's bitmaps are kept for the next bitmap they fit.
  static int64_t LayerBitmapsReused();
  void KeepLayerBitmapsAsSpares();
  // Has a background thread map the pixels of a band at the viewport's size, so the first tall
  // document's first paint does not wait for fresh memory (shown viewers that use bands only).
  void PrepareLayerPixelsAhead();
  // Mappings made ahead so far (this process), and emptying the spare pixels (tests).
  static int64_t LayerPixelsMappedAhead();
  static void DropSpareLayerPixels();
  // Physical pixels per unit of layer and band bitmaps; 0 (the default) follows the widget's
  // device pixel ratio.
  void SetLayerBitmapPixelRatio(qreal ARatio) { FLayerBitmapPixelRatio = ARatio; }
  qreal LayerBitmapPixelRatio() const;

  // --- Item drawing and the measuring services for the scene adapters.
  // The probes of a table item's cells (nested HTML in cells one level deeper than ADepth).
  void CollectTableSceneProbes(const THtmlPaintItem &AItem, int ADepth, THtmlSceneProbes &ATextProbes,
                               THtmlSceneProbes &AImageProbes);

  // --- Selection, caret and image handles.
  // Points are document points. The selectable tokens are built lazily once per scene.
  THtmlTextSelection Selection() const;
  const THtmlSelectableTextTokens &SelectionTokens() const { return FSelectionTokens; }
  bool SelectionTokensValid() const { return FSelectionTokensValid; }
  // A mouse drag is extending the selection.
  bool SelectingText() const { return FSelectionActive; }
  void EndTextDrag() { FSelectionActive = false; }
  void InvalidateNavigationGoal() { FNavigationGoalXValid = false; }
  bool SetSelectionSourceRange(const THtmlTextSourceRange &ARange);
  bool TryGetSelectionSourceRange(THtmlTextSourceRange &ARange) const;
  bool TryGetCaretBounds(TRectF &ABounds);
  bool TryGetCaretLinePosition(float &APosition);
  bool TryGetSelectedTableColumnLayout(int32_t &AColumnIndex, THtmlFloatArray &AColumnWidths);
  bool TryGetSelectedImage(uint64_t &ANodeId, TRectF &ABounds) const;
  bool TryGetSelectionInlineFormatState(THtmlEditorInlineFormat AFormat, bool &AAnyFormatted, bool &AAllFormatted);
  bool TryGetSelectionFontFamilyState(QString &AFontFamily, bool &AMixed);
  bool TryGetSelectionFontSizeState(float &AFontSize, bool &AMixed);
  bool TryGetSelectionFontColorState(TAlphaColor &AFontColor, bool &AMixed);
  bool TryGetSelectionBackgroundColorState(TAlphaColor &ABackgroundColor, bool &AMixed);
  void EnsureSelectionTokens();
  // The cell token memo lets go of the list of the last whole walk, which it shares with the token
  // list: a splice into the token list then moves tokens in place instead of copying them all.
  void ReleaseTokenMemoSource();
  void NotifySelectionChanged();
  void BeginSelectionAt(TPointF APoint, bool AExtend);
  void ExtendSelectionTo(TPointF APoint);
  void EndSelectionAt(TPointF APoint);
  bool IsWholeDocumentSelected();
  // Stores a selection made elsewhere (the input method's range request); no notification.
  void StoreSelection(const THtmlTextSelection &ASelection);
  bool MoveCaret(uint8_t AMoveKind, bool AExtend);
  void ScrollCaretIntoView();
  void ResetCaretBlink();
  void HideCaret();
  // Editable, the canvas focused, and a valid collapsed selection.
  bool CanDrawCaret() const;
  bool CaretVisible() const { return FCaretVisible; }
  bool CaretBlinkTimerActive() const { return FCaretBlinkTimer && FCaretBlinkTimer->IsActive(); }
  bool NavigationGoalXValid() const { return FNavigationGoalXValid; }
  float NavigationGoalX() const { return FNavigationGoalX; }
  // Draws the highlight, the caret and the image handles; ACanvas draws in document points.
  void PaintSelection(IHtmlCanvas &ACanvas);
  bool TryBeginImageResize(TPointF APoint);
  void UpdateImageResize(TPointF APoint);
  void EndImageResize(TPointF APoint);
  void CancelImageResize();
  bool TryBeginImageMove(TPointF APoint);
  void UpdateImageMove(TPointF APoint);
  void EndImageMove(TPointF APoint);
  void CancelImageMove();
  bool ImageResizeActive() const { return FImageResizeActive; }
  bool ImageMoveActive() const { return FImageMoveActive; }
  THtmlImageResizeHandle ImageResizeHandle() const { return FImageResizeHandle; }
  TRectF ImageResizePreviewBounds() const { return FImageResizePreviewBounds; }

  // --- Edit commands, copy, hover, links and fragment navigation.
  bool ActivateTextInput();
  // The canvas's key handling in editable mode; true (AKey and AKeyChar 0) when consumed.
  bool DispatchTextInput(int &AKey, char16_t &AKeyChar, Qt::KeyboardModifiers AShift);
  void CopySelectionToClipboard();
  bool TryGetSelectedImageClipboardData(QString &ADataUrl, QByteArray &APngData);
  bool TryGetLinkActivationAt(TPointF APoint, THtmlViewerLinkActivation &ALink);
  bool TryGetFirstLinkActivation(THtmlViewerLinkActivation &ALink, TPointF &APoint);
  bool ScrollToHtmlFragment(const QString &AFragment);
  bool InsertText(const QString &AText);
  bool RequestTextReplacement(const THtmlTextSourceRange &ARange, const QString &AText);
  bool DispatchEditCommand(THtmlViewerEditAction AAction, const THtmlTextSourceRange &ARange,
                           const QString &AReplacement);
  bool InsertBreak(bool ALineBreak);
  bool RequestUndoRedo(THtmlViewerEditAction AAction);
  bool ToggleInlineFormat(THtmlViewerEditAction AAction);
  bool InsertTab(bool ABackward);
  bool DeleteAtCaret(bool ABackward);
  bool DeleteWordAtCaret(bool ABackward);
  bool PasteFromClipboard();
  bool PastePlainText();
  void ActivateLinkAt(TPointF APoint);
  void UpdateHoverCursor(TPointF APoint);
  QString HoveredLink() const { return FHoveredLink; }

  // --- Form controls, the select popup and their painting; link hit tests.
  // Points are document coordinates (CanvasToDocument of a canvas point) unless said otherwise.
  // Key arguments are Qt key codes and the typed character (0 when none); AShift carries the
  // modifiers (Ctrl stands for Ctrl or Command). Handled keys come back as 0.
  // Without a form state every query answers false, 0 or an empty snapshot.
  bool TryGetFormControlAt(TPointF APoint, THtmlViewerFormControlSnapshot &AControl) const;
  // The first visible, enabled control of one of the kinds (empty: any) in paint-item order and
  // the centre of its rectangle.
  bool TryGetFirstFormControl(THtmlViewerFormControlKinds AKinds, THtmlViewerFormControlSnapshot &AControl,
                              TPointF &APoint) const;
  bool SetFormControlValue(uint64_t ANodeId, const QString &AValue);
  bool SetFormControlCustomValidity(uint64_t ANodeId, const QString &AMessage);
  bool SelectFormControlOption(uint64_t ANodeId, int AOptionIndex, bool AToggle, bool AExtend, bool AAdditive);
  bool SetFormControlFiles(uint64_t ANodeId, const QList<THtmlViewerFormFile> &AFiles);
  bool SetFormControlFile(uint64_t ANodeId, const QString &AFileName, const QString &AContentType,
                          const QByteArray &AData);
  // Pointer activation without modifiers.
  bool ActivateFormControlAt(TPointF APoint);
  int ScriptStartupDispatchCount() const;
  bool TryGetScriptStartupDispatch(int AIndex, THtmlViewerDomEventResult &AResult) const;
  // The control whose validation message shows and the bubble's rectangle.
  bool TryGetFormValidationMessage(THtmlViewerFormControlSnapshot &AControl, TRectF &ABounds) const;
  bool DispatchFormControlKeyInput(int &AKey, QChar &AKeyChar, Qt::KeyboardModifiers AShift);
  // A popup is open and ANodeId is 0 or its select.
  bool IsFormSelectPopupOpen(uint64_t ANodeId = 0) const;
  bool ActivateOpenFormSelectOption(int AOptionIndex);

  // Entry points of the canvas (mouse, keys, focus), the popup surface, hover, text input and
  // the caret blink.
  bool FindFormControlAt(TPointF APoint, uint64_t &ANodeId) const;
  bool FindFormControlItem(uint64_t ANodeId, THtmlPaintItem &AItem) const;
  // Leaving a control commits its pending change; 0 clears the active control.
  void SetActiveFormControl(uint64_t ANodeId);
  uint64_t ActiveFormControlNodeId() const { return FActiveFormControlNodeId; }
  // Mouse down on the active control at document x AX (ADoubleClick: the second press of a
  // double click), mouse moves while the button is held, and the release.
  void FieldMouseDown(float AX, Qt::KeyboardModifiers AShift, bool ADoubleClick);
  void FieldMouseMove(float AX);
  void EndFieldDrag() { FFieldDragging = false; }
  bool FieldDragging() const { return FFieldDragging; }
  // Mouse up over the control that was pressed.
  bool ActivateFormControlAtPoint(TPointF APoint, Qt::KeyboardModifiers AShift);
  bool HandleFormControlKey(int &AKey, QChar &AKeyChar, Qt::KeyboardModifiers AShift);
  // A press on the popup surface, APoint in the surface's coordinates.
  bool HandleSelectPopupClick(TPointF APoint);
  // CloseSelectPopup (declared with the lifecycle's stage hooks) closes an open popup.
  // Text input into the active single-line field (plain: line breaks become spaces, MaxLength
  // holds).
  bool ReplaceFieldSelection(const QString &AText);
  bool HasFocusedEditableFormField() const;
  // The edit state of the single-line field, the reported control and the popup (tests).
  uint64_t FieldNodeId() const { return FFieldNodeId; }
  int32_t FieldCaret() const { return FFieldCaret; }
  int32_t FieldAnchor() const { return FFieldAnchor; }
  float FieldScroll() const { return FFieldScroll; }
  uint64_t ReportedFormControlNodeId() const { return FReportedFormControlNodeId; }
  uint64_t OpenSelectNodeId() const { return FOpenSelectNodeId; }
  int32_t OpenSelectTopOptionIndex() const { return FOpenSelectTopOptionIndex; }
  int32_t OpenSelectVisibleOptionCount() const { return FOpenSelectVisibleOptionCount; }
  QWidget *SelectPopup() const;
  THtmlViewerSelectPopupSurface *SelectPopupSurface() const { return FSelectPopupSurface; }

  // Painting. PaintFormControl draws a form control's item (a text item whose form control kind
  // is not none) where the item lies; the caret and the bubble are drawn at document coordinates
  // plus AOffset (the canvas passes minus the scroll position); the popup painter fills a
  // surface of AWidth x AHeight.
  void PaintFormControl(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem);
  void PaintFormFieldCaret(IHtmlCanvas &ACanvas, TPointF AOffset);
  void PaintFormValidationBubble(IHtmlCanvas &ACanvas, TPointF AOffset);
  void PaintSelectPopup(IHtmlCanvas &ACanvas, float AWidth, float AHeight);
  bool GetValidationBubbleRect(const QString &AMessage, uint64_t ANodeId, TRectF &ARect) const;

  // Link hit tests over a scene's items and their nested scenes; later items win.
  bool FindLinkAt(TPointF APoint, const THtmlPaintItems &AItems, uint64_t &ANodeId, QString &AUrl);
  bool FindLinkUrlAt(TPointF APoint, const THtmlPaintItems &AItems, QString &AUrl);
  // The first link in item order and the centre of its box, shifted by AOrigin.
  bool FindFirstLink(const THtmlPaintItems &AItems, TPointF AOrigin, TPointF &APoint, uint64_t &ANodeId,
                     QString &AUrl);
  // The smallest top of any box of the nodes, shifted by AOrigin's y.
  bool FindTopOfNodes(const QSet<uint64_t> &ANodes, const THtmlPaintItems &AItems, TPointF AOrigin, float &ATop);

  // --- Canvas input routing.
  // Mouse events of the canvas go to the canvas itself (the scroll area keeps wheel, paint and
  // drag events).
  bool viewportEvent(QEvent *AEvent) override;
  // Focus, keys and the input method arrive at the scroll area (the canvas's focus proxy).
  bool event(QEvent *AEvent) override;
  void keyPressEvent(QKeyEvent *AEvent) override;
  void focusInEvent(QFocusEvent *AEvent) override;
  void focusOutEvent(QFocusEvent *AEvent) override;
  void inputMethodEvent(QInputMethodEvent *AEvent) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery AQuery) const override;

  // --- Paint plan upkeep after partial updates.
  // The plan stays when only some items change and is patched in place: six dirty arrays (one
  // flag set per fragment, layout object, tree node, chunk, context and layer) and the walks that
  // spread a fragment's flags to everything containing it. Invalid indexes are skipped silently;
  // nothing here changes the length of a plan array. (SyncStructureDirtyFlags,
  // ClearStructureDirtyFlags, CanUpdatePaintIncrementally, PropagateFragmentDirtyFlags and
  // RerenderDirtyLayers are declared with the lifecycle's stage hooks above.)
  // True when AFlags is not empty and some fragment shares a flag with it.
  bool AnyFragmentDirty(THtmlDocumentDirtyFlags AFlags) const;
  // ORs AFlags into the fragment and every fragment of its tree subtree (the fragment alone when
  // it has no tree node).
  void MarkFragmentSubtreeDirty(int32_t AFragment, THtmlDocumentDirtyFlags AFlags);
  // OR AFlags into the element and each of its ancestors; an empty set changes nothing (and does
  // not resize the arrays). A layer marked for pre-paint, paint or composite is also Dirty.
  void MarkTreeNodeDirty(int32_t ANode, THtmlDocumentDirtyFlags AFlags);
  void MarkLayoutObjectDirty(int32_t AObject, THtmlDocumentDirtyFlags AFlags);
  void MarkPaintLayerDirty(int32_t ALayer, THtmlDocumentDirtyFlags AFlags);
  // The chunk, its chain of stacking contexts and the layers that paint the chunk.
  void MarkPaintChunkDirty(int32_t AChunk, THtmlDocumentDirtyFlags AFlags);
  // The first chunk holding the object's root fragment; -1 when there is none.
  int32_t ChunkOfLayoutObject(int32_t AObject) const;
  // Rewrites the root fragment of each listed item from the item, and its token, row and cell
  // fragments where their counts still match the item.
  void SyncItemFragments(const THtmlIntegerList &AItems);
  // Moves every fragment of each listed item by its offset (the lists run in parallel; nothing
  // happens when their lengths differ).
  // With ANodesMoved, the tree nodes whose whole subtree moved by one offset are moved with it
  // (their bounds are then current) and marked there, one entry per tree node.
  // With AMovedAlready (one entry per fragment: the moving item whose offset the fragment took, or
  // -1; left empty when ANodesMoved is not given), the caller has moved the fragments in a pass of
  // its own; only the rest is done here. With
  // ARenumberObjectsFrom >= 0 as well, the tree nodes below ARenumberNodeCount that name a layout
  // object from that index on are made to name the next one, in the same pass over the nodes.
  void ShiftItemFragments(const THtmlIntegerList &AItems, const QList<TPointF> &AOffsets,
                          std::vector<uint8_t> *ANodesMoved = nullptr, std::vector<int32_t> *AMovedAlready = nullptr,
                          int32_t ARenumberObjectsFrom = -1, int32_t ARenumberNodeCount = 0);
  // Bounds (and, for contexts and layers, clip, effect and transform data) of everything above the
  // listed items, bottom-up; a change covering more than 127 items and at least half of all items
  // recomputes the whole plan instead. Items whose root tree node is marked in ANodesCurrent
  // (ShiftItemFragments' marks) keep their subtree's bounds and do not count toward that share.
  // Items marked in AMovedAlike moved by AAlikeOffset and changed in nothing else: a chunk of such
  // items alone moves by that offset instead of being measured again over all its items' tokens.
  void RefreshPlanGeometry(const THtmlIntegerList &AItems, const std::vector<uint8_t> *ANodesCurrent = nullptr,
                           const std::vector<uint8_t> *AMovedAlike = nullptr, TPointF AAlikeOffset = {0, 0});
  // After a paragraph split (Enter) installed items AEdited .. AEdited + ADelta in place of the one
  // edited item (AOldEdited) and moved every later item down by ABelowDy: the new items' fragments,
  // layout objects and tree nodes are added, the later items' indexes in the plan move on by
  // ADelta and their fragments down by ABelowDy, and the bounds above them are recomputed. False,
  // with the plan left for a whole rebuild, when the split changed anything that groups the plan
  // (an item with effects, its own chunk, another chunk class).
  bool TryPatchPlanAfterSplit(int32_t AEdited, int32_t ADelta, float ABelowDy, const THtmlPaintItem &AOldEdited,
                              int32_t AOldItemCount);

  // --- Partial relayout.
  // TryPartialLayoutUpdate (declared with the stage hooks) relays out only the items whose
  // fragments are layout-dirty and patches the plan; every refusal leaves a short reason in
  // LastPartialLayoutRejectReason and the caller rebuilds the whole scene.
  // The eligibility test: true when at least one candidate was found and no rule refused.
  bool CollectPartialLayoutCandidates(THtmlIntegerList &AItems);
  // The editable update in progress: set by the editable updates only around the refresh they
  // start (they relax the shape checks and enable the fast paths here).
  bool EditableAuthoritativeBlockUpdateActive() const { return FEditableAuthoritativeBlockUpdateActive; }
  THtmlTextSourceRange EditableTextRange() const { return FEditableTextRange; }
  QString EditableTextReplacement() const { return FEditableTextReplacement; }

  // --- Editable incremental updates and table-cell structure updates.
  // Enter inside a table cell: the rows of the table are laid out from AFragmentHtml (the table
  // after the edit), take the node ids of the current rows and replace them; the table item is then
  // relaid out by the refresh pipeline. False when declined (reason "table-structure-..." in
  // LastPartialLayoutRejectReason) or when the caret could not be placed after the swap.
  bool TryApplyEditableTableStructure(const THtmlTextSourceRange &ARange, const THtmlTextSourceRange &ACaretRange,
                                      const QString &AUpdatedHtml, const QString &AFragmentHtml);
  static bool LayoutCellsEqual(const THtmlLayoutCell &A, const THtmlLayoutCell &B);
  static bool LayoutRunsEqual(const THtmlLayoutRun &A, const THtmlLayoutRun &B);
  bool EditableSceneDetached() const { return FEditableSceneDetached; }
  // The differential check of an incremental update: the item, kernel and paint-plan arrays (and
  // the content height) of two scene dumps compared field by field, numbers within ATolerance,
  // timing and trace members left out. Each difference as "path: incremental != full"; at most
  // AMaxDifferences are listed. AIgnoreNodeIds leaves out the DOM node ids, node paths and the
  // resume signatures made from them (a
  // fragment update keeps the ids of the editor's live document, which a fresh parse numbers anew,
  // and names the new block's path after the caret's node).
  // ALayoutCarried leaves out the layout kernel, the fragment, layout-object and tree-node lists and
  // the fragment indexes of chunks and layers: after a partial relayout or a structural update they
  // are carried forward, not rebuilt, and are not painted (items, chunks, layers, clip, effect and
  // transform nodes, stacking contexts, probes and the content height stay compared).
  static QStringList CompareIncrementalSceneDumps(const TJson &AIncremental, const TJson &AFull,
                                                  double ATolerance = 0.01, bool AIgnoreNodeIds = false,
                                                  int AMaxDifferences = 20, bool ALayoutCarried = false);
  // This viewport's dump against that of a fresh hidden viewport of the same size and switches
  // that loaded AHtml in full; the differences as above.
  QStringList VerifyIncrementalAgainstFullLoad(const QString &AHtml, bool AIgnoreNodeIds = false);
  // Whether KIV_HTML_VERIFY_INCREMENTAL=1 is set (read once): every accepted update is then
  // checked against a full load and each difference logged on "MAILHTML".
  static bool IncrementalVerificationEnabled();
  // Counts of checks run and of checks that found a difference under that switch.
  static int64_t IncrementalVerificationCount();
  static int64_t IncrementalVerificationFailureCount();
  // Counts one more check under that switch, and a failure when AFailed.
  static void CountIncrementalVerification(bool AFailed);

  // --- Image loading
  // Queues the images an HTML text names (image hints, each key once per call); remote ones only
  // while this viewer shows remote images.
  void PreloadImagesFromHtml(const QString &AHtml);
  // Loads a file the user picked (editor) and stores its bitmap under the URL's key; false for a
  // blank key or a missing or undecodable file.
  bool RegisterLocalImage(const QString &AUrl, const QString &AFileName);
  // The remote keys this viewer counts in the shared demand counts (tests, diagnostics).
  int RemoteImageDemandKeyCount() const { return int(FRemoteImageDemandKeys.size()); }
  int ArrivedRemoteImageKeyCount() const { return int(FArrivedRemoteImageKeys.size()); }

protected:
  void resizeEvent(QResizeEvent *AEvent) override;
  void scrollContentsBy(int ADx, int ADy) override;
  void paintEvent(QPaintEvent *AEvent) override;
  void dragMoveEvent(QDragMoveEvent *AEvent) override;
  void dropEvent(QDropEvent *AEvent) override;
  // The kernel step of a scene build (a test subclass makes a build raise through it).
  virtual void RebuildLayoutKernel();

private:
  friend class THtmlViewer;
  friend class THtmlViewerCanvas;
  // Lifecycle state made at construction beyond the fields' defaults; called last by the
  // constructor.
  void InitializeLifecycleState();
  void UpdateScrollRange();
  // The viewport's size: inside a THtmlViewer it is aligned to the control's client area, also
  // while the control is hidden (Qt moves a hidden widget's children only when it is shown).
  QSize AlignedSize() const;
  void ApplyViewportMargins();
  void AddToLiveList();
  void RemoveFromLiveList();
  // The shared body of ShowLoading (0), Clear (1) and ShowDocumentSkeleton (2).
  void EmptyViewport(int AKind, const QString &AText, int AImagePlaceholderCount);

  // --- Paint plan (private).
  // Tests reach the scene inputs and the plan through this class (defined by the test).
  friend struct THtmlViewerPaintPlanTestAccess;
  // Appends a fragment with the default values for parent and item; grows the array by doubling.
  int32_t AppendLayoutFragment(int32_t &ACount, int32_t AParent, int32_t AItem);
  void ApplyBlockToFragment(THtmlLayoutFragment &AFragment, int32_t ABlock) const;
  void ApplyItemToFragment(THtmlLayoutFragment &AFragment, int32_t AItem, const QString &AResumeSignature) const;
  // Resume signatures are written into the fragments when first read, not by the build: painting
  // never reads them, and making them (two digests per text token) took a new scene's first plan
  // four times as long as the rest of it. They are made from the items the plan was built from
  // (kept shared, so unchanged items cost no copy), so a late read sees what the build would
  // have written, even after the items changed. The upkeep that writes an item's fragments anew
  // settles what that item owed.
  void SignPlanFragments() const;
  void SignPlanItemFragments(int32_t AItem) const;
  // AParts: 1 the item's root fragment, 2 its text token fragments.
  void SettleOwedSignatures(int32_t AItem, uint8_t AParts);
  void ForgetOwedSignatures();
  // A chunk layer for AChunk in AContext under AParentLayer; its index.
  int32_t AddChunkLayer(int32_t AChunk, int32_t AContext, int32_t AParentLayer, int32_t AEffectRef,
                        int32_t ATransformRef);
  void AttachLayer(int32_t ALayer, int32_t AParentLayer);
  // The layer's opacity, transform and filter values relative to the effect and transform nodes
  // of the layer it composites into; reads the layer's own effect and transform nodes.
  void SetLayerRelativeValues(THtmlPaintLayer &ALayer, int32_t AEffectRef, int32_t ATransformRef) const;

  THtmlIntegerList FFragmentToLayoutObjectIndexes;
  THtmlIntegerList FFragmentToTreeNodeIndexes;
  int64_t FLastLayoutFragmentsMs = 0;
  int64_t FLastLayoutObjectsMs = 0;
  int64_t FLastPaintChunksMs = 0;
  int64_t FLastStackingContextsMs = 0;
  int64_t FLastPaintLayerTreeMs = 0;
  // Interning lookups of the three property trees: (parent, fragment) to node indexes, and how
  // many nodes of each tree they cover; emptied with the trees.
  QMultiHash<quint64, int32_t> FClipNodeLookup;
  QMultiHash<quint64, int32_t> FEffectNodeLookup;
  QMultiHash<quint64, int32_t> FTransformNodeLookup;
  int32_t FClipNodeLookupCount = 0;
  int32_t FEffectNodeLookupCount = 0;
  int32_t FTransformNodeLookupCount = 0;
  void ResetPropertyNodeLookups();

  // --- Painting (private).
  // Saves the thread's paint context and the painting flags, sets the context to this viewport,
  // and restores all of them when it ends (also when an exception passes).
  class TPaintStateScope;
  friend struct THtmlViewerPaintTestAccess;
  bool IsTallLayer(const THtmlPaintLayer &ALayer) const;
  // The layer's combined clip when it cuts into the layer's bounds (more than half a unit).
  bool LayerCompositeClip(const THtmlPaintLayer &ALayer, TRectF &AClipRect) const;
  TRectF LayerTestRect(const THtmlPaintLayer &ALayer) const;
  // Where a layer can paint on the canvas: its test rectangle and its content bounds (nested
  // markup beyond its items' boxes included) under its composite transform. Layers are culled by it.
  TRectF LayerReachRect(int ALayer) const;
  // The extent of what a layer's bitmap holds: items are drawn untransformed (the layer's matrix
  // moves them when it is composited), so a layer whose items carry transforms covers their
  // untransformed bounds, and a group the composited extents of its children. The nested markup
  // of a container and of a table's cells counts where it paints, also outside their boxes.
  TRectF LayerContentBounds(int ALayer, int ADepth = 0) const;
  // Where nested markup paints: the walk over a container's markup or a table's cells, level by
  // level as the nested drawing goes (uHtmlViewer.Paint.cpp). It reads the viewer only through
  // the scene-viewer interface, so a scene build thread runs it with a stand-in that answers as
  // the viewer will when it paints.
  class TInkWalk;
  // The inks of one scene's items measured on a scene build thread (PrecomputeSceneInks), found
  // by the items' markup or cells and taken when the viewer's inputs match the measured ones.
  struct TSceneInkTable;
  static std::shared_ptr<const TSceneInkTable> FindSceneInkTable(const QString &AStyles, int64_t AImageGeneration,
                                                                 bool AAllowRemoteImages, float AWidth);
  static void PublishSceneInkTable(std::shared_ptr<const TSceneInkTable> ATable);
  static void ForgetSceneInkTables();
  friend bool PrecomputeSceneInks(const QString &AHtml, bool AAllowRemoteImages, float AViewportWidth,
                                  const THtmlBrowserPreloadHints &AHints);
  bool TakePrecomputedInk(int AIndex, const TRectF &ABox, bool ATable) const;
  mutable std::shared_ptr<const TSceneInkTable> FSceneInks;
  mutable const void *FSceneInksStyles = nullptr;
  mutable int64_t FSceneInksGeneration = -1;
  mutable float FSceneInksWidth = -1;
  mutable bool FSceneInksRemote = false;
  mutable uint64_t FSceneInksPublished = 0;
  // Items whose ink came from a table (a work counter for tests).
  mutable int64_t FPrecomputedInksTaken = 0;
  // The ink for the document's item AIndex, kept while its markup (or its cells), its box and
  // the image generation stay the same. AUnculled (optional) tells whether the item must be drawn
  // without culling for all of it to show.
  // APositioned (optional) tells whether the markup holds positioned boxes that paint in its
  // positioned pass (none inside a box of it that paints as one unit).
  TRectF CachedNestedMarkupInkBounds(int AIndex, bool *AUnculled = nullptr, bool *APositioned = nullptr) const;
  // Whether the document's item AIndex paints its markup in two passes: a box in flow whose markup
  // holds positioned boxes.
  bool ItemPaintsInPasses(int AIndex) const;
  // Whether the root layer paints boxes of the root context's flow (before its positioned boxes).
  bool LayerPaintsRootFlow(int ALayer) const;
  // The pass the layer's item AIndex paints in when the layer is drawn.
  THtmlNestedPaintPass LayerItemPass(int ALayer, int AIndex) const;
  // The positioned pass of the item AIndex of the root flow layer ALayer.
  void PaintPositionedPass(int ALayer, int AIndex, IHtmlCanvas &ACanvas, TPointF AOffset);
  // The content rectangle of a container and the box its nested markup is laid out in (the
  // vertical alignment and the content offset applied); false when it has no markup to paint.
  static bool NestedMarkupRects(const THtmlPaintItem &AItem, TRectF &AContent, TRectF &ABox);
  struct TNestedInkEntry {
    QString Html;  // held, so that the identity of its data stands for its text
    THtmlLayoutCells Cells;  // a table's cells and their rectangles, held for the same reason
    THtmlRectFList CellRects;
    TRectF Box;
    QString Styles;
    int64_t ImageGeneration = 0;
    bool Deferred = false;  // made while placeholders stood for nested markup
    TRectF Ink;
    bool Unculled = false;
    bool Positioned = false;
  };
  mutable QHash<int, TNestedInkEntry> FNestedInkBounds;
  // The item list the entries were last checked against: a new list lets go of the entries beyond its end.
  mutable const void *FNestedInkItems = nullptr;
  // Draws the document's item AIndex moved by AOffset, with its own opacity, filters, clip and
  // transform when AOwnEffects (no layer composites them); markup that paints far beyond the boxes
  // the nested drawing culls by is drawn without culling.
  void DrawDocumentItem(IHtmlCanvas &ACanvas, int AIndex, TPointF AOffset, bool AOwnEffects = false);
  // Whether the document's item AIndex can paint into AVisibleRect (its nested ink included).
  bool DocumentItemReaches(int AIndex, const TRectF &AVisibleRect) const;
  // Frees the least recently painted bitmaps of other layers until ABytes more fit the budget;
  // false when they cannot.
  bool ReserveLayerBitmapBytes(int ALayer, int64_t ABytes);
  void TouchLayerBitmap(int ALayer);
  void PaintFallbackItems(IHtmlCanvas &ACanvas, const TRectF &AVisibleRect, TPointF AOffset);
  void CompositeChildLayer(int AChild, IHtmlCanvas &ACanvas, const TRectF &AParentBounds);
  qreal FLayerBitmapPixelRatio = 0;
  // Per layer index: the paint sequence number when its bitmap was last drawn (eviction order).
  QList<uint64_t> FLayerBitmapStamps;
  uint64_t FLayerPaintSequence = 0;
  // Bytes of bitmaps taken out of their layers while they are being rendered.
  int64_t FRenderingBitmapBytes = 0;

  // --- Item drawing (private).
  // The scene adapters bound to this viewport, made on first use.
  THtmlTextPaintItemDrawContextPtr FTextDrawContext;
  THtmlTableRowPaintContextPtr FRowPaintContext;
  THtmlTableCellRenderContextRef FCellRenderContext;

  // --- Selection, caret and image handles (private).
  void CollectSelectionTokens(THtmlSelectableTextTokens &ATokens);
  // The tokens of some items alone, as the walk over the whole scene collects them.
  void CollectSelectionTokensOf(const THtmlPaintItems &AItems, THtmlSelectableTextTokens &ATokens);
  bool SelectionIsExactlyOneImage(uint64_t &ANodeId, TRectF &ARect) const;
  // A source range as a selection on the token list, through the list's index.
  bool PlaceSourceRange(const THtmlTextSourceRange &ARange, THtmlTextSelection &ASelection);
  THtmlSelectableTextTokens FSelectionTokens;
  // Where each node's tokens stand in FSelectionTokens: every change of the list's order goes
  // through SpliceSelectableTokens with it, and a list made anew resets it.
  THtmlSelectableTokenIndex FSelectionTokenIndex;
  THtmlImageResizeHandle FImageResizeHandle = THtmlImageResizeHandle::hirhNone;
  uint64_t FImageResizeNodeId = 0;
  TRectF FImageResizeStartBounds;
  TRectF FImageResizePreviewBounds;
  bool FImageMoveMoved = false;
  uint64_t FImageMoveNodeId = 0;
  TPointF FImageMoveStartPoint;
  TRectF FImageMoveStartBounds;
  TRectF FImageMovePreviewBounds;
  THtmlTextSourceRange FImageMoveTargetRange;
  bool FImageMoveTargetValid = false;

  // --- Edit commands, copy, hover and links (private).
  void SetHoverCursor(Qt::CursorShape ACursor, const QString &AHint);

  // --- Form controls and link hit tests (private).
  friend class THtmlViewerSelectPopup;
  TRectF GetFieldInnerRect(const THtmlPaintItem &AItem) const;
  float MeasureFieldText(const THtmlPaintItem &AItem, const QString &AText) const;
  void ScrollFieldToCaret(const THtmlPaintItem &AItem, const QString &AText);
  void PaintFieldText(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem, float AOpacity, const TRectF &AInner,
                      const THtmlViewerFormControlSnapshot &AControl);
  // Follows the active control with the field edit state; false when it is no writable field.
  bool SyncFieldState(THtmlViewerFormControlSnapshot &AControl);
  int FieldCaretIndexAt(float AX);
  bool FieldKeyDown(int AKey, QChar AKeyChar, Qt::KeyboardModifiers AShift, THtmlViewerFormControlSnapshot &AControl);
  void SetFieldValueReplacingSelection(const THtmlViewerFormControlSnapshot &AControl, const QString &AText);
  bool HandleSelectTypeAhead(const THtmlViewerFormControlSnapshot &AControl, QChar AKeyChar);
  bool OpenSelectPopup(uint64_t ANodeId);
  void ClampSelectPopupScroll(const THtmlViewerFormControlSnapshot &AControl);
  void LayoutSelectPopup(const THtmlViewerFormControlSnapshot &AControl);
  void SelectPopupHidden();
  void ResetSelectPopupState();
  bool MoveToAdjacentFormControl(uint64_t ANodeId, bool ABackwards);
  void SubmitForm(uint64_t ASubmitter, int AX, int AY);
  void SubmitFormImplicitly(uint64_t AControl);
  void FinishSubmission(uint64_t ASubmitter, bool ABuilt, const THtmlViewerFormSubmission &ASubmission);
  void ReportFormValidity(uint64_t ASubmitter);
  void RequestFormFile(uint64_t ANodeId);
  bool FindLinkAtIn(TPointF APoint, const THtmlPaintItems &AItems, uint64_t &ANodeId, QString &AUrl,
                    THtmlTableCellRenderContextRef &AContext, int ADepth);
  bool FindFirstLinkIn(const THtmlPaintItems &AItems, TPointF AOrigin, TPointF &APoint, uint64_t &ANodeId,
                       QString &AUrl, THtmlTableCellRenderContextRef &AContext, int ADepth);
  void CollectTopsOfNodes(const QSet<uint64_t> &ANodes, const THtmlPaintItems &AItems, TPointF AOrigin, bool &AFound,
                          float &ATop, int ADepth);

  // --- Canvas input routing (private).

  // --- Paint plan upkeep (private).
  friend struct THtmlViewerPlanUpkeepTestAccess;
  // Refresh rules of RefreshPlanGeometry; the recursive ones refresh children first and return
  // the new bounds (ADepth guards a plan patched into a loop).
  TRectF RefreshTreeNodeBounds(int32_t ANode, int ADepth);
  void RefreshLayoutObjectBounds(int32_t AObject);
  void RefreshPaintChunkBounds(int32_t AChunk);
  void RefreshStackingContext(int32_t AContext);
  void RefreshStackingContextTree(int32_t AContext, int ADepth);
  void RefreshPaintLayer(int32_t ALayer);
  void RefreshPaintLayerTree(int32_t ALayer, int ADepth);

  // --- Partial relayout (private).
  friend struct THtmlViewerPartialRelayoutTestAccess;
  bool ItemHasFragmentBreak(int32_t AItem) const;
  bool TryRelayoutLastLine(const THtmlLayoutBlock &ABlock, const THtmlPaintItem &AOld, const TRectF &ABorderBox,
                           THtmlPaintItem &ANew) const;
  bool ItemsHaveSameShape(const THtmlPaintItem &AOld, const THtmlPaintItem &ANew) const;
  bool FragmentsMatchItem(int32_t AItem, const THtmlPaintItem &AOld, QString &AReason) const;
  // All or nothing: on success the moved items are in AShiftedItems with their offsets, the
  // selection copy is moved along (or marked no longer valid) and the kernel is replaced.
  bool TryReflowKernelAndShiftItems(int32_t AItem, int32_t ABlockIndex, const THtmlPaintItem &AOld,
                                    const THtmlPaintItem &ANew, THtmlIntegerList &AShiftedItems,
                                    QList<TPointF> &AShiftOffsets, THtmlSelectableTextTokens &ASelectionCopy,
                                    bool &ASelectionCopyValid);
  bool TryGrowKernelByPartialLine(THtmlLayoutKernel &AKernel, int32_t ABlockIndex, const THtmlPaintItem &AOld,
                                  const THtmlPaintItem &ANew) const;
  // Moves an item kept from an earlier layout, with every rectangle it carries in document points.
  static void ShiftRetainedItem(THtmlPaintItem &AItem, float ADx, float ADy);
  // A container laid out from nested markup: whether the markup kept its collapsible margins at
  // both ends, and then moves everything after it in the flow by what it grew (all or nothing).
  bool NestedMarginsKept(const THtmlLayoutBlock &ABlock, int32_t ABlockIndex, float AAvailableWidth, float AX,
                         const THtmlPaintItem &AOld, const THtmlPaintItem &ANew);
  bool TryShiftItemsBelowContainer(int32_t AItem, int32_t ABlockIndex, const THtmlPaintItem &AOld,
                                   const THtmlPaintItem &ANew, THtmlIntegerList &AShiftedItems,
                                   QList<TPointF> &AShiftOffsets, THtmlSelectableTextTokens &ASelectionCopy,
                                   bool &ASelectionCopyValid);
  bool KeepsFixedBox(const THtmlLayoutBlock &ABlock, const THtmlPaintItem &AOld, const THtmlPaintItem &ANew) const;
  bool ItemGeometryUnchanged(const THtmlPaintItem &AOld, const THtmlPaintItem &ANew) const;
  static void CopyTableGeometry(THtmlPaintItem &ANew, const THtmlPaintItem &AOld);
  // AIndex is the list's token index, kept in step (a list without one: the overload without it).
  static bool SpliceSelectionTokens(THtmlSelectableTextTokens &ATokens, THtmlSelectableTokenIndex &AIndex,
                                    const THtmlPaintItem &AOld, const THtmlPaintItem &ANew);
  static bool SpliceSelectionTokens(THtmlSelectableTextTokens &ATokens, const THtmlPaintItem &AOld,
                                    const THtmlPaintItem &ANew);
  bool SpliceNestedSelectionTokens(THtmlSelectableTextTokens &ATokens, THtmlSelectableTokenIndex &AIndex,
                                   const THtmlPaintItem &AOld, const THtmlPaintItem &ANew);
  static bool SpliceSelectionTokenRange(THtmlSelectableTextTokens &ATokens, THtmlSelectableTokenIndex &AIndex,
                                        const THtmlSelectableTextTokens &AOldTokens,
                                        const THtmlSelectableTextTokens &ANewTokens);
  bool FEditableAuthoritativeBlockUpdateActive = false;
  THtmlTextSourceRange FEditableTextRange;
  QString FEditableTextReplacement;

  // --- Editable incremental updates (private).
  bool ApplyEditableStructuralChange(const THtmlTextSourceRange &ARange, const THtmlTextSourceRange &ACaretRange,
                                     const QString &AUpdatedHtml, const QString &ALayoutHtml, bool AFragmentMode);
  // Copies the item and kernel arrays away from the scene cache entry they share (once per document).
  void DetachEditableScene();
  // Lets go of what still holds the items of the scene before the first edit (see the .cpp).
  void ReleasePreEditScene();
  // A text replacement inside the nested markup of one container block (ABlock: the cached block,
  // -1 to search all blocks), and the refresh every text replacement ends with.
  bool TryApplyEditableNestedTextReplacement(const THtmlTextSourceRange &ARange, const QString &AReplacement,
                                             const QString &AUpdatedHtml, bool ANormalizeLeadingSplitSpace,
                                             int ABlock, QElapsedTimer &ALap);
  bool FinishEditableTextReplacement(int AItemIndex, bool AAuthoritative, const THtmlTextSourceRange &ARange,
                                     const QString &AReplacement, const QString &AUpdatedHtml, qint64 AScanMs,
                                     QElapsedTimer &ALap);
  bool RebindItemToBlock(const THtmlLayoutBlock &AOldBlock, const THtmlLayoutBlock &ANewBlock, int ANewIndex,
                         THtmlPaintItem &AItem) const;
  void AdoptFragmentBlockPaths(THtmlLayoutBlocks &ANewBlocks, int ABlockIndex,
                               const THtmlTextSourceRange &ACaretRange) const;
  bool SpliceSelectionAfterSplit(int ABlockIndex, const THtmlTextSourceRange &ARange,
                                 const THtmlTextSourceRange &ACaretRange, const THtmlLayoutKernel &AOldKernel,
                                 const std::function<bool(int, TRectF &)> &ANewBox, const THtmlPaintItems &ANewItems,
                                 float ASceneShiftY);
  // A break's fragment with a stand-in block before and/or after its blocks (empty when its shape
  // is not the editor's), and its layout at the document width with the stand-ins taken out again:
  // laid out alone, its first and last blocks would take the body's edge margins.
  static QString FragmentWithStandIns(const QString &AFragment, bool ABefore, bool AAfter);
  THtmlLayoutBlocks LayoutFragmentInPlace(const QString &AFragment, bool ABefore, bool AAfter, bool &AOk) const;
  bool RebindCellRuns(const THtmlLayoutCell &AOldCell, THtmlLayoutCell &ANewCell, bool AEdited, int AEditedRun,
                      const THtmlTextSourceRange &ARange, const THtmlTextSourceRange &ACaretRange,
                      QString &ADetail) const;
  // Under KIV_HTML_VERIFY_INCREMENTAL=1: the check after an accepted update, logged.
  void VerifyAcceptedIncrementalUpdate(const QString &AWhat, bool AIgnoreNodeIds);
  // Whether the shown scene may be looked up in or stored into the shared scene cache: not once
  // the blocks were patched in place (they may be ahead of FHtml, whose key would then name
  // another document).
  bool SceneCacheUsable() const { return !FEditableSceneDetached; }

  // FHtml lags behind the blocks: a typing update was applied before the editor serialised its
  // document (cleared by every load and by an update that brings the HTML).
  bool FEditableHtmlDeferred = false;
  // The blocks carry the editor's live node ids (after a break offered as a fragment) rather than the
  // ids a fresh parse of FHtml gives; the check against a full load then leaves ids out.
  bool FEditableLiveNodeIds = false;

  // --- Image loading (private)
  void AddRemoteImageDemand(const QString &AKey);
  void ReleaseRemoteImageDemand(const QString &AKey);
  void ReleaseAllRemoteImageDemands();
  void HandleRemoteImageLoadResult(const QString &AKey, bool ASucceeded, uint64_t ALoadSerial, bool ALoaded);
  // Notes the load a request of this viewer waits for (its demand and, when tracked, the tracker).
  void WaitForImageLoadOutcome(const QString &AKey, uint64_t ALoadSerial, bool ATracked);
  // One URL of the scene walk: blank and blocked remote URLs and remote images that already arrived
  // for this viewer are skipped, remote keys of an active tracked load become expected.
  void QueueSceneImageUrl(const QString &AUrl);
  void QueueSceneImageBlocks(const THtmlLayoutBlocks &ABlocks, int ADepth, QSet<QString> &AVisited);
  void QueueSceneImageCell(const THtmlLayoutCell &ACell, int ADepth, QSet<QString> &AVisited);
  void QueueSceneImageNestedHtml(const QString &AHtml, int ADepth, QSet<QString> &AVisited);

  // Fields in the order of the viewport's record.
  QString FHtml;
  THtmlLayoutBlocks FBlocks;
  THtmlLayoutKernel FLayoutKernel;
  THtmlPaintItems FItems;
  // The shared scene FItems was taken from. While FItems still shares the entry's array, what is
  // kept with the entry (the plan signatures) holds for FItems too.
  THtmlSceneCacheEntryPtr FSceneEntry;
  // Where the scene's block flow ends; the incremental updates move it with the items below their
  // edit, so the canvas ends where a full build's would (the last block's content may reach below
  // its item, as a quote's last paragraph's margin does).
  float FSceneFlowEnd = 0;
  // The nested scenes of the shown document, filled by its scene builds and token walks and read
  // by the token walk; emptied when another document is loaded or the viewer is cleared.
  THtmlNestedScenePins FNestedScenePins;
  // The tokens of each table cell the token walk collected, reused while the cell, its text,
  // rectangle, origin, depth and image are the same; emptied with the pins.
  std::shared_ptr<THtmlCellTokenMemo> FCellTokenMemo;
  THtmlViewerCanvas *FCanvas = nullptr;
  bool FEditable = false;
  QString FHoveredLink;
  // Selection: anchor and active point as token index and offset (-1: none).
  int32_t FSelectionAnchorToken = -1;
  int32_t FSelectionAnchorOffset = 0;
  int32_t FSelectionActiveToken = -1;
  int32_t FSelectionActiveOffset = 0;
  bool FSelectionActive = false;
  bool FSelectionTokensValid = false;
  uint64_t FSelectionTokenBuildCount = 0;
  bool FImageResizeActive = false;
  bool FImageMoveActive = false;
  bool FEditableTextUpdateActive = false;
  bool FEditableSceneDetached = false;
  uint64_t FEditableTextCachedNodeId = 0;
  int32_t FEditableTextCachedBlockIndex = -1;
  int32_t FEditableTextCachedCellIndex = -1;
  int32_t FEditableTextCachedRunIndex = -1;
  // The colour text typed into an editor placeholder takes (its parent's), by the placeholder's
  // node id: known for the placeholders of a break's fragment only, whose markup is at hand; the
  // run itself is transparent. Emptied whenever the scene is detached anew (after a document load).
  QHash<uint64_t, TAlphaColor> FEditablePlaceholderColors;
  bool FLastLayoutUsedPartialUpdate = false;
  // The kernel and fragment lists shown were carried forward by a partial relayout or a structural
  // update since the last whole build (the differential check then leaves them out).
  bool FLayoutCarriedForward = false;
  QString FLastPartialLayoutRejectReason;
  float FNavigationGoalX = 0;
  bool FNavigationGoalXValid = false;
  QString FLastSceneKey;
  QString FLoadingText;
  TAlphaColor FDocumentBackgroundColor = 0xFFFFFFFFu;
  QString FEmbeddedStylesText;
  int64_t FLastBackgroundScanMs = 0;
  int64_t FLastEmbeddedStyleScanMs = 0;
  QString FLastLoadTrace;
  bool FAllowRemoteImages = false;
  THtmlRemoteImageLoadTracker FRemoteImageLoadTracker;
  QHash<QString, uint64_t> FRemoteImageDemandKeys;  // key -> the load this viewer waits for
  // Remote keys whose load this viewer waited for and that brought a bitmap, since its remote loads
  // were last stopped: a later scene walk does not fetch them again (one the cache has trimmed
  // since comes back when it is painted).
  QSet<QString> FArrivedRemoteImageKeys;
  bool FCaptureSnapshotMode = false;
  bool FSuspendAsyncRefresh = false;
  bool FSuspendLiveCanvasRepaint = false;
  int64_t FLastBuiltImageGeneration = 0;
  int64_t FActiveBuildImageGeneration = 0;
  bool FPendingImageLayoutRefresh = false;
  bool FBuildSceneBusy = false;
  bool FBuildScenePending = false;
  bool FSuppressResizeRebuild = false;
  bool FResizeLayoutPending = false;
  std::unique_ptr<TKivClockTimer> FResizeLayoutTimer;
  std::unique_ptr<TKivClockTimer> FImageLayoutRefreshTimer;
  std::unique_ptr<std::thread> FImageSceneWarmThread;
  int32_t FImageSceneWarmGeneration = 0;
  bool FPreferDeferredFirstPaint = false;
  int32_t FDeferredExactRefineGeneration = 0;
  std::unique_ptr<TKivClockTimer> FDeferredExactRefineTimer;
  bool FFastLayoutPassActive = false;
  bool FPaintingLayerBitmap = false;
  // A new plan's first paint draws its tall layers straight and owes their bands to a repaint a
  // frame later (FFirstBandsOwed: bands wait; FFirstBandDeferred: this paint left one;
  // FFirstBandTimerDue: the repaint is scheduled, paints before it stay straight too).
  bool FFirstBandsOwed = false;
  bool FFirstBandDeferred = false;
  bool FFirstBandTimerDue = false;
  bool FHasPaintVisibleRectOverride = false;
  TRectF FPaintVisibleRectOverride;
  bool FSceneUsesDeferredContentPlaceholders = false;
  bool FShowDocumentSkeleton = false;
  int32_t FSkeletonImagePlaceholderCount = 0;
  bool FDeferredRefineQueued = false;
  bool FDeferredExactRefineQueued = false;
  int32_t FDocumentGeneration = 0;
  THtmlDocumentLifecyclePhase FDocumentLifecyclePhase = THtmlDocumentLifecyclePhase::hdlpIdle;
  THtmlDocumentDirtyFlags FDocumentDirtyFlags;
  THtmlBrowserPreloadHints FDocumentPreloadHints;
  bool FDocumentPreloadsQueued = false;
  bool FDocumentPreloadsCompleted = true;
  // The paint plan (flat, index-linked; -1 means none).
  THtmlIntegerList FItemRootFragmentIndexes;
  THtmlLayoutFragments FLayoutFragments;
  // Signatures still owed to the fragments: the items the plan was built from, per item the parts
  // owed (1 root, 2 tokens) and its first token fragment, and the number of items owing any.
  THtmlPaintItems FOwedSignatureItems;
  std::vector<uint8_t> FOwedSignatureParts;
  std::vector<int32_t> FOwedSignatureTokenStarts;
  qsizetype FOwedSignatureCount = 0;
  THtmlLayoutObjects FLayoutObjects;
  THtmlFragmentTreeNodes FFragmentTreeNodes;
  THtmlPaintChunks FPaintChunks;
  THtmlStackingContexts FStackingContexts;
  THtmlClipPropertyNodes FClipNodes;
  THtmlEffectPropertyNodes FEffectNodes;
  THtmlTransformPropertyNodes FTransformNodes;
  THtmlPaintLayers FPaintLayers;
  THtmlDocumentDirtyFlagsList FDirtyFragmentFlags;
  THtmlDocumentDirtyFlagsList FDirtyLayoutObjectFlags;
  THtmlDocumentDirtyFlagsList FDirtyFragmentTreeNodeFlags;
  THtmlDocumentDirtyFlagsList FDirtyPaintChunkFlags;
  THtmlDocumentDirtyFlagsList FDirtyContextFlags;
  THtmlDocumentDirtyFlagsList FDirtyPaintLayerFlags;
  // Where the marks of the two arrays as long as the plan (fragments, tree nodes) stand: each
  // writer names its entry, a clear empties only those, and the scans for marks read only those,
  // so a key in a long mail touches the entries of its item and their ancestors instead of every
  // fragment of the document several times.
  THtmlMarkList FDirtyFragmentMarks;
  THtmlMarkList FDirtyTreeNodeMarks;
  int64_t FLastLivePaintElapsedUs = 0;
  int64_t FLastLivePaintCompletedTicks = 0;
  int64_t FLastSceneKernelMs = 0;
  int64_t FLastSceneItemsMs = 0;
  int64_t FLastPrePaintMs = 0;
  int64_t FLastPrepareItemsMs = 0;
  int64_t FLastBuildPaintLayersMs = 0;
  QString FLastPaintLayersTrace;
  int32_t FLivePaintCount = 0;
  int64_t FLivePaintTotalUs = 0;
  std::unique_ptr<THtmlViewerFormState> FFormState;
  uint64_t FActiveFormControlNodeId = 0;
  uint64_t FReportedFormControlNodeId = 0;
  uint64_t FFieldNodeId = 0;
  int32_t FFieldCaret = 0;
  int32_t FFieldAnchor = 0;
  float FFieldScroll = 0;
  bool FFieldDragging = false;
  THtmlViewerSelectPopup *FSelectPopup = nullptr;
  THtmlViewerSelectPopupSurface *FSelectPopupSurface = nullptr;
  uint64_t FOpenSelectNodeId = 0;
  int32_t FOpenSelectTopOptionIndex = 0;
  int32_t FOpenSelectVisibleOptionCount = 0;
  uint64_t FSelectTypeAheadNodeId = 0;
  QString FSelectTypeAheadText;
  int64_t FSelectTypeAheadTicks = 0;
  std::unique_ptr<TKivClockTimer> FCaretBlinkTimer;
  bool FCaretVisible = false;

  // Beyond the record: the logical canvas, padding and the destroying flag.
  THtmlViewerPadding FPadding{12, 12, 12, 12};
  float FCanvasWidth = 0;
  float FCanvasHeight = 0;
  float FContentHeight = 0;
  bool FDestroying = false;
  QStringList FQueuedImageKeys;
};

// ---------------------------------------------------------------------------------------------
// The control.
class THtmlViewer : public QWidget {
public:
  explicit THtmlViewer(QWidget *AOwner = nullptr);
  ~THtmlViewer() override;

  void LoadHtml(const QString &AHtml);
  void LoadPreparedHtml(const QString &AHtml, const THtmlLayoutBlocks &ABlocks);
  void LoadPreparedHtml(const QString &AHtml, const THtmlLayoutBlocks &ABlocks,
                        const THtmlBrowserPreloadHints &APreloadHints, const QString &AScriptSourceHtml);
  bool TryApplyEditableTextReplacement(const THtmlTextSourceRange &ARange, const QString &AReplacement,
                                       const QString &AUpdatedHtml, bool ANormalizeLeadingSplitSpace);
  bool TryApplyEditableStructuralUpdate(const THtmlTextSourceRange &ARange, const THtmlTextSourceRange &ACaretRange,
                                        const QString &AUpdatedHtml);
  bool TryApplyEditableStructuralFragment(const THtmlTextSourceRange &ARange, const THtmlTextSourceRange &ACaretRange,
                                          const QString &AUpdatedHtml, const QString &AFragmentHtml);
  void ExchangeViewportWith(THtmlViewer *AOther);
  void SetDocumentPreloadHints(const THtmlBrowserPreloadHints &AHints);
  void ShowLoading(const QString &AText);
  void ShowDocumentSkeleton(int AImagePlaceholderCount);
  void Clear();
  void ClearSelection();
  void SetAllowRemoteImages(bool AValue);
  void LoadRemoteImages();
  void CancelRemoteImagesLoad();
  int GetPendingImageLoadCount() const;
  QString GetDocumentText() const;
  TJson BuildSceneDumpJson();

  // Virtual operations (slots 1 to 8) through which a descendant takes over copying, editing,
  // pasting, image resizing and moving, and select-all.
  virtual void DoCopySelectionHtml(const THtmlTextSourceRange &ARange, const QString &ASelectedText, bool &AHandled);
  virtual void DoEditCommand(THtmlViewerEditAction AAction, const THtmlTextSourceRange &ARange,
                             const QString &AReplacement, bool &AAccepted);
  virtual void DoPaste(bool &AHandled);
  virtual void DoTextEdit(const THtmlTextSourceRange &ARange, const QString &AReplacement, bool &AAccepted);
  virtual void DoImageResize(QObject *Sender, uint64_t ANodeId, int32_t AWidthPx, int32_t AHeightPx);
  virtual void DoImageMove(QObject *Sender, uint64_t ANodeId, const THtmlTextSourceRange &ATargetRange,
                           float ADeltaX, float ADeltaY, bool ATargetValid);
  virtual void DoRemoteImagesLoadComplete(QObject *Sender, bool ASucceeded);
  virtual void SelectAll();

  // --- properties
  QString Html() const;
  QString SelectedText() const;
  QString DocumentText() const { return GetDocumentText(); }
  bool AllowRemoteImages() const;
  bool EnableJavaScriptEngine() const { return FEnableJavaScriptEngine; }
  void SetEnableJavaScriptEngine(bool AValue) { FEnableJavaScriptEngine = AValue; }
  bool Editable() const;
  void SetEditable(bool AValue);
  THtmlViewerJavaScriptEngine JavaScriptEngine() const { return FJavaScriptEngine; }
  void SetJavaScriptEngine(THtmlViewerJavaScriptEngine AValue) { FJavaScriptEngine = AValue; }
  int32_t JavaScriptDelayMs() const { return FJavaScriptDelayMs; }
  void SetJavaScriptDelayMs(int32_t AValue) { FJavaScriptDelayMs = AValue; }
  QString JavaScriptBaseUrl() const { return FJavaScriptBaseUrl; }
  void SetJavaScriptBaseUrl(const QString &AValue) { FJavaScriptBaseUrl = AValue; }
  int PendingImageLoadCount() const { return GetPendingImageLoadCount(); }
  bool PreferDeferredFirstPaint() const;
  void SetPreferDeferredFirstPaint(bool AValue);
  float ContentPadding() const { return FContentPadding; }
  void SetContentPadding(float AValue);
  THtmlViewerViewport *Viewport() const { return FViewport; }
  // Whether the form state's script events are switched on for the next load (not editable,
  // engine on, internal engine).
  bool ScriptEventsWanted() const;

  // The handlers stored in the viewport.
  THtmlViewerLinkClickEvent &OnLinkClick() { return FViewport->OnLinkClick; }
  THtmlViewerLinkActivateEvent &OnLinkActivate() { return FViewport->OnLinkActivate; }
  THtmlViewerFormSubmitEvent &OnFormSubmit() { return FViewport->OnFormSubmit; }
  THtmlViewerFormFileRequestEvent &OnFormFileRequest() { return FViewport->OnFormFileRequest; }
  THtmlViewerFormInvalidEvent &OnFormInvalid() { return FViewport->OnFormInvalid; }
  THtmlViewerLinkClickEvent &OnLinkHover() { return FViewport->OnLinkHover; }
  THtmlViewerEditCommandEvent &OnEditCommand() { return FViewport->OnEditCommand; }
  TNotifyEvent &OnSelectionChanged() { return FViewport->OnSelectionChanged; }
  THtmlViewerTextEditEvent &OnTextEdit() { return FViewport->OnTextEdit; }
  // The one event stored in the control itself.
  THtmlViewerRemoteImagesLoadCompleteEvent OnRemoteImagesLoadComplete;

protected:
  void dragMoveEvent(QDragMoveEvent *AEvent) override;
  void dropEvent(QDropEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;
  void showEvent(QShowEvent *AEvent) override;

private:
  friend class THtmlViewerViewport;
  void ApplyScriptEventsSwitch();
  void ApplyContentPadding();
  void BindViewportSlots(THtmlViewerViewport *AViewport);
  void PlaceViewport();

  float FContentPadding = 0;
  THtmlViewerViewport *FViewport = nullptr;
  bool FEnableJavaScriptEngine = false;
  QString FJavaScriptBaseUrl;
  int32_t FJavaScriptDelayMs = 1200;
  THtmlViewerJavaScriptEngine FJavaScriptEngine = THtmlViewerJavaScriptEngine::hjseInternal;
};

// ---------------------------------------------------------------------------------------------
// Unit start-up and shut-down, called from the program start where the application object
// exists: traces "initialization-start", registers THtmlViewer with the class registry, creates
// the shared scene state and the live-viewport list, stores the primary screen size (again on
// every screen change) and traces "initialization-done". A second call does nothing.
void InitializeHtmlViewer();
// Releases the shared state; call it after the last viewport is gone.
void FinalizeHtmlViewer();
bool IsHtmlViewerInitialized();
// One line of the start-up trace under this unit's name (the layout's trace writer).
void WriteBootstrapTrace(const QString &AText);

// The shared image loader every viewer uses: 16 worker threads on one bounded queue of image
// keys (depth 1024, 100 ms to push or pop). InitializeHtmlViewer starts it and installs the disk
// image cache; FinalizeHtmlViewer stops it (every worker ends after its current job) before the
// shared scene state goes.
constexpr int KHtmlImageLoadWorkerCount = 16;
constexpr int KHtmlImageLoadQueueDepth = 1024;
constexpr int KHtmlImageLoadQueueTimeoutMs = 100;
constexpr int64_t KHtmlImageLoadRetryDelayMs = 15000;
void StartHtmlImageLoadWorkers();
void StopHtmlImageLoadWorkers();
int HtmlImageLoadWorkerCount();
int HtmlImageLoadQueueLength();
// The demand count of a remote key: how many viewers currently want it (0: nobody).
int HtmlRemoteImageDemandCount(const QString &AKey);
// Holds the workers before they take their next key, so that a test can fill the queue.
void SetHtmlImageLoadWorkersPaused(bool APaused);
// One worker job (runs on a worker thread).
void ProcessQueuedHtmlImageLoad(const QString &AKey);
// 0 no effect, 1 repaint, 2 relayout: what an arriving image means for a viewer.
uint8_t GetViewerImageLayoutImpact(const THtmlViewerViewport *AViewer, const QString &AKey);
// The largest of those for any of the keys, in one pass over the viewer's scene and markup.
uint8_t GetViewerImageLayoutImpact(const THtmlViewerViewport *AViewer, const QStringList &AKeys);
// One remote image from the disk cache into the decoded-bitmap cache.
bool TryWarmPersistentImage(const QString &AUrl);
// The remote image hints' bitmaps from the disk cache, with up to 4 threads (the warm-up's hook).
void WarmPersistentImagesForScene(const THtmlBrowserPreloadHints &AHints, bool AAllowRemoteImages);
// The local (non-remote) image hints' bitmaps into the decoded-bitmap cache on the calling thread,
// each fetched and decoded as a loader thread would (the same loader and its trusted folders), so
// a scene built next knows their natural sizes and the viewer that shows it has nothing to queue.
// Keys already cached, in flight or backing off are left alone. Answers how many are cached.
int WarmLocalImagesForScene(const THtmlBrowserPreloadHints &AHints);

// Measures, on the calling thread, where the nested markup of the document's cached exact scene
// paints (the scene BuildWarmScene stores for these inputs), and keeps it for the viewer that shows
// that scene, so its first paint reads the inks instead of walking every cell and nested document
// on the UI thread. False when the scene is not cached, or images arrived meanwhile (nothing kept).
bool PrecomputeSceneInks(const QString &AHtml, bool AAllowRemoteImages, float AViewportWidth,
                         const THtmlBrowserPreloadHints &AHints);

// Initialises for its lifetime (tests, tools).
class THtmlViewerLifetime {
public:
  THtmlViewerLifetime() { InitializeHtmlViewer(); }
  ~THtmlViewerLifetime() { FinalizeHtmlViewer(); }
  THtmlViewerLifetime(const THtmlViewerLifetime &) = delete;
  THtmlViewerLifetime &operator=(const THtmlViewerLifetime &) = delete;
};

} // namespace kivHtml
