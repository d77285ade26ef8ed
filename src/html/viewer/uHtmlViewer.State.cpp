// The viewport's construction and destruction, the live-viewport list, geometry (padding, the
// logical canvas and the one canvas-to-document conversion), the scene services the builders ask
// of a viewer, the scene dump and the unit's start-up with its trace.
#include "html/viewer/uHtmlViewer.h"

#include <nlohmann/json.hpp>

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "html/css/kivHtml.CssLengths.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/scene/kivHtml.CellRender.h"
#include "html/scene/kivHtml.SceneAdapters.h"
#include "html/scene/kivHtml.SceneDump.h"
#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneExtent.h"
#include "html/scene/kivHtml.BoxPaint.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.SceneTableMetrics.h"
#include "html/scene/kivHtml.TextDraw.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "platform/gui/ClassRegistry.h"

namespace kivHtml {

namespace {

// The live-viewport list and its lock. They exist for the whole process (a function-local
// static), so a viewport made before start-up or in a test without it still registers itself and
// queued work can always ask whether its viewport lives.
struct TLiveViewports {
  // Guards List. Each function that touches the list holds it only for that one list operation, so
  // no viewport code runs under it.
  std::mutex Lock;
  // Plain pointers that own nothing: the constructor appends the viewport and the destructor takes
  // it out.
  QList<THtmlViewerViewport *> List;
};
TLiveViewports &LiveViewportsState()
{
  static TLiveViewports state;
  return state;
}

// Both start-up and shutdown swap this with exchange, so of several calls in a row only the first
// does the work.
std::atomic<bool> GHtmlViewerInitialized{false};
// The Qt measurer the start-up installed because none was; taken back at the end.
THtmlQtTextMeasurerUse GViewerTextMeasurer;
// Receives the screen notifications; freed by FinalizeHtmlViewer.
QObject *GScreenWatcher = nullptr;

// With no screen present the CSS screen size keeps its last value. The size is in Qt's
// device-independent pixels.
void StorePrimaryScreenSize()
{
  const QScreen *screen = QGuiApplication::primaryScreen();
  if (!screen)
    return;
  const QSize size = screen->size();
  SetCssScreenSize(float(size.width()), float(size.height()));
}

void WatchScreen(QScreen *AScreen)
{
  if (!AScreen || !GScreenWatcher)
    return;
  // The watcher is the connection's context object, so deleting it cuts the connection. The
  // handler rereads the primary screen and does not use the screen that sent the signal.
  QObject::connect(AScreen, &QScreen::geometryChanged, GScreenWatcher, [] { StorePrimaryScreenSize(); });
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and destruction

THtmlViewerViewport::THtmlViewerViewport(QWidget *AOwner) : QAbstractScrollArea(AOwner)
{
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setAcceptDrops(true);
  // Padding 12 on all four sides, the stand-alone default (a THtmlViewer sets its own).
  ApplyViewportMargins();

  // The timer callbacks capture this, which is why the destructor stops the timers and resets them
  // itself.
  const std::shared_ptr<TKivClock> clock = KivClock();
  FResizeLayoutTimer = clock->CreateTimer(this, 32, [this] { HandleResizeLayoutTimer(); });
  FImageLayoutRefreshTimer = clock->CreateTimer(this, 48, [this] { HandleImageLayoutRefreshTimer(); });
  FDeferredExactRefineTimer = clock->CreateTimer(this, 75, [this] { HandleDeferredExactRefineTimer(); });

  FFormState = std::make_unique<THtmlViewerFormState>();
  FCaretBlinkTimer = clock->CreateTimer(this, 530, [this] { HandleCaretBlinkTimer(); });

  // The canvas comes before the live list, so a viewport found through the list already has its
  // canvas, timers and form state.
  EnsureCanvas();
  AddToLiveList();
  InitializeLifecycleState();
}

THtmlViewerViewport::~THtmlViewerViewport()
{
  // Set before any other teardown step, so code that those steps call can already see it.
  FDestroying = true;
  if (FCaretBlinkTimer)
    FCaretBlinkTimer->Stop();
  StopRemoteImageLoads();
  // Raised before the join, so a warm-up started under the earlier number no longer matches the
  // current one.
  ++FImageSceneWarmGeneration;
  // A running warm-up reads this viewport's document: wait for it before anything is freed.
  if (FImageSceneWarmThread) {
    // Joining a thread that is not joinable throws, and destroying one that still is ends the
    // process, hence the test, the join and only then the reset. The join blocks until the
    // thread's work returns.
    if (FImageSceneWarmThread->joinable())
      FImageSceneWarmThread->join();
    FImageSceneWarmThread.reset();
  }
  if (FApproximateSceneThread) {
    if (FApproximateSceneThread->joinable())
      FApproximateSceneThread->join();
    FApproximateSceneThread.reset();
  }
  FResizeLayoutPending = false;
  FResizeLayoutTimer->Stop();
  FDeferredExactRefineTimer->Stop();
  FImageLayoutRefreshTimer->Stop();
  // The popup closes while the form state still exists; FFormState is reset only further down.
  CloseSelectPopup(false);
  ClearPaintPlan();
  // From here on IsLiveViewport answers false for this address, so queued work that asks first
  // leaves the viewport alone.
  RemoveFromLiveList();
  FFormState.reset();
  // The timers go before the widget does, so no tick can reach a half-destroyed viewport.
  FResizeLayoutTimer.reset();
  FImageLayoutRefreshTimer.reset();
  FDeferredExactRefineTimer.reset();
  FCaretBlinkTimer.reset();
}

void THtmlViewerViewport::AddToLiveList()
{
  TLiveViewports &live = LiveViewportsState();
  std::lock_guard<std::mutex> lock(live.Lock);
  live.List.append(this);
}

void THtmlViewerViewport::RemoveFromLiveList()
{
  TLiveViewports &live = LiveViewportsState();
  std::lock_guard<std::mutex> lock(live.Lock);
  live.List.removeAll(this);
}

// Compares addresses and never dereferences AViewport, so a pointer to a destroyed viewport may be
// passed in. The lock is released on return, so the answer holds beyond that only if nothing can
// destroy the viewport meanwhile.
bool THtmlViewerViewport::IsLiveViewport(const THtmlViewerViewport *AViewport)
{
  if (!AViewport)
    return false;
  TLiveViewports &live = LiveViewportsState();
  std::lock_guard<std::mutex> lock(live.Lock);
  return live.List.contains(AViewport);
}

// Returns a copy taken under the lock, so a caller can loop over it while viewports come and go.
// The copy does not keep its viewports alive.
QList<THtmlViewerViewport *> THtmlViewerViewport::LiveViewports()
{
  TLiveViewports &live = LiveViewportsState();
  std::lock_guard<std::mutex> lock(live.Lock);
  return live.List;
}

// ---------------------------------------------------------------------------------------------
// Geometry

void THtmlViewerViewport::EnsureCanvas()
{
  if (FCanvas)
    return;
  FCanvas = new THtmlViewerCanvas(this);
  // The scroll area takes ownership of the canvas and deletes the viewport widget it had before,
  // so FCanvas is never deleted by hand here.
  setViewport(FCanvas);
  FCanvas->move(0, 0);
  FCanvasWidth = GetDocumentViewportWidth();
  // A starting height only. The call also sets the content height and the scroll range, so both
  // are defined before any layout has run.
  SetCanvasHeight(40);
}

// The owner's size counts only once the owner's FViewport points here. Until then, or under
// another parent, the viewport measures itself.
QSize THtmlViewerViewport::AlignedSize() const
{
  if (const auto *owner = dynamic_cast<const THtmlViewer *>(parentWidget()); owner && owner->FViewport == this)
    return owner->size();
  return size();
}

float THtmlViewerViewport::GetDocumentViewportWidth() const
{
  // With a width of 800 and padding of 12 on each side this gives 776. A width of 100 would give
  // 76 and is raised to 120, so layout never gets a zero or negative width.
  return std::max(float(AlignedSize().width()) - FPadding.Left - FPadding.Right, 120.0f);
}

float THtmlViewerViewport::FitCanvasHeight(float AHeight) const
{
  // NaN and infinity become 1 before the comparison, since std::max gives no dependable result
  // with NaN.
  float result = std::max(std::isfinite(AHeight) ? AHeight : 1.0f, 1.0f);
  // An editable document fills at least the visible area: at a height of 600 with padding of 12
  // above and below, content 50 high gets a canvas of 576.
  if (FEditable)
    result = std::max(result, std::max(float(AlignedSize().height()) - FPadding.Top - FPadding.Bottom, 1.0f));
  return result;
}

void THtmlViewerViewport::SetPadding(const THtmlViewerPadding &APadding)
{
  if (FPadding == APadding)
    return;
  FPadding = APadding;
  ApplyViewportMargins();
}

void THtmlViewerViewport::ApplyViewportMargins()
{
  // Qt margins are whole pixels. UpdateScrollRange rounds top and bottom the same way, so its
  // visible height agrees with these margins.
  setViewportMargins(int(std::lround(FPadding.Left)), int(std::lround(FPadding.Top)),
                     int(std::lround(FPadding.Right)), int(std::lround(FPadding.Bottom)));
  UpdateScrollRange();
}

void THtmlViewerViewport::SetCanvasWidth(float AWidth) { FCanvasWidth = std::isfinite(AWidth) ? AWidth : 0; }

void THtmlViewerViewport::SetCanvasHeight(float AHeight)
{
  FCanvasHeight = std::isfinite(AHeight) ? AHeight : 0;
  // Content height follows canvas height, and the range is derived from it, so a new height must
  // go through this setter to reach the scroll bar.
  FContentHeight = FCanvasHeight;
  UpdateScrollRange();
}

void THtmlViewerViewport::UpdateScrollRange()
{
  QScrollBar *bar = verticalScrollBar();
  if (!bar)
    return;
  const int visible =
      std::max(AlignedSize().height() - int(std::lround(FPadding.Top)) - int(std::lround(FPadding.Bottom)), 0);
  // Rounded up so the last partial pixel can be reached: content of 1000.5 with 576 visible gives
  // 424.5 and a range of 425. Content of 300 gives a negative value, which the clamp turns into 0.
  const double range = std::ceil(double(FContentHeight) - double(visible));
  bar->setPageStep(std::max(visible, 1));
  bar->setSingleStep(20);
  // The clamp is done in double, before the conversion, because an out-of-range double to int is
  // undefined. Half of the int maximum leaves room for adding a page step to the value.
  bar->setRange(0, int(std::clamp(range, 0.0, double(std::numeric_limits<int>::max() / 2))));
}

// The scroll bar's value is the only record of the scroll position. X is always 0, in keeping with
// the horizontal bar being switched off.
TPointF THtmlViewerViewport::ContentScrollPosition() const
{
  const QScrollBar *bar = verticalScrollBar();
  return TPointF{0, bar ? float(bar->value()) : 0.0f};
}

// With the bar at 400, a canvas point at Y 30 is document Y 430. DocumentToCanvas is the exact
// inverse.
TPointF THtmlViewerViewport::CanvasToDocument(TPointF APoint) const
{
  const TPointF scroll = ContentScrollPosition();
  return TPointF{APoint.X + scroll.X, APoint.Y + scroll.Y};
}

TPointF THtmlViewerViewport::DocumentToCanvas(TPointF APoint) const
{
  const TPointF scroll = ContentScrollPosition();
  return TPointF{APoint.X - scroll.X, APoint.Y - scroll.Y};
}

// The horizontal target is ignored. The bar limits the value to its current range, so after a
// content change the range must be updated before scrolling; a non-finite AY goes to the top.
void THtmlViewerViewport::ScrollTo(float, float AY)
{
  if (QScrollBar *bar = verticalScrollBar())
    bar->setValue(int(std::lround(std::isfinite(AY) ? AY : 0.0f)));
}

// The canvas widget itself stays where it is. A scroll only asks for a repaint, and the new offset
// is read from the bar.
void THtmlViewerViewport::scrollContentsBy(int, int)
{
  if (FCanvas)
    FCanvas->update();
}


// The full size including padding, unlike GetDocumentViewportWidth, which subtracts the padding
// and applies a minimum.
float THtmlViewerViewport::ViewportWidth() const { return float(AlignedSize().width()); }
float THtmlViewerViewport::ViewportHeight() const { return float(AlignedSize().height()); }

// Drops on the viewport reach a THtmlViewer owner as drops on the control as a whole.
void THtmlViewerViewport::dragMoveEvent(QDragMoveEvent *AEvent)
{
  QAbstractScrollArea::dragMoveEvent(AEvent);
  auto *owner = dynamic_cast<THtmlViewer *>(parentWidget());
  if (!owner)
    return;
  const QPoint at = owner->mapFromGlobal(mapToGlobal(AEvent->position().toPoint()));
  QDragMoveEvent forwarded(at, AEvent->possibleActions(), AEvent->mimeData(), AEvent->buttons(),
                           AEvent->modifiers());
  // The owner starts from the base class's answer, so an owner that leaves the event alone does
  // not change it.
  forwarded.setAccepted(AEvent->isAccepted());
  owner->dragMoveEvent(&forwarded);
  // Qt looks at the original event, not the local copy, so the owner's action and verdict have to
  // be written back.
  AEvent->setDropAction(forwarded.dropAction());
  AEvent->setAccepted(forwarded.isAccepted());
}

void THtmlViewerViewport::dropEvent(QDropEvent *AEvent)
{
  QAbstractScrollArea::dropEvent(AEvent);
  auto *owner = dynamic_cast<THtmlViewer *>(parentWidget());
  if (!owner)
    return;
  const QPointF at = owner->mapFromGlobal(mapToGlobal(AEvent->position()));
  // The position keeps its fraction here, while the drag-move event above is built from whole
  // pixels.
  QDropEvent forwarded(at, AEvent->possibleActions(), AEvent->mimeData(), AEvent->buttons(), AEvent->modifiers());
  forwarded.setAccepted(AEvent->isAccepted());
  owner->dropEvent(&forwarded);
  AEvent->setDropAction(forwarded.dropAction());
  AEvent->setAccepted(forwarded.isAccepted());
}

// ---------------------------------------------------------------------------------------------
// Scene services



void THtmlViewerViewport::CollectNestedSceneProbes(const THtmlPaintItems &AItems, TPointF AOrigin, int ADepth,
                                                   THtmlSceneProbes &AImageProbes, THtmlSceneProbes &ATextProbes)
{
  // The top call passes depth 0 and the test is "greater than", so items at the limit itself are
  // still collected and the level below it is not.
  if (ADepth > KHtmlNestedSceneDepthLimit)
    return;
  for (const THtmlPaintItem &source : AItems) {
    // Skipping a hidden item also skips everything nested in it.
    if (source.VisibilityHidden)
      continue;
    // Works on a shifted copy, so the source items stay untouched. Each level passes on an origin
    // that is already absolute, which keeps probes from all depths in the same coordinates.
    const THtmlPaintItem item = TranslatePaintItem(source, AOrigin);
    switch (item.Kind) {
    case THtmlPaintItemKind::mpiText:
      // The helpers for text and tables take the text list first, the reverse of this method's own
      // order. Both lists have the same type, so a swap would compile unnoticed.
      CollectPaintItemSceneProbes(item, ATextProbes, AImageProbes);
      break;
    case THtmlPaintItemKind::mpiImage:
      AppendImageSceneProbe(AImageProbes, item.ImageAlt, item.ImageCaption, item.ImageKey, item.Url, item.Rect);
      break;
    case THtmlPaintItemKind::mpiTableRow:
    case THtmlPaintItemKind::mpiTableGroup:
      CollectTableSceneProbes(item, ADepth, ATextProbes, AImageProbes);
      break;
    case THtmlPaintItemKind::mpiContainer: {
      if (TrimAscii(QStringView(item.NestedHtml)).isEmpty())
        break;
      const TRectF content = PaintItemContentRect(item);
      // Written as a negated comparison so that a NaN width is rejected along with zero and
      // negative ones.
      if (!(content.Width() > 0))
        break;
      TRectF box = AlignRectVertically(content, item.VerticalAlign, item.NestedVisualHeight);
      box.Top += item.NestedContentOffsetY;
      box.Bottom += item.NestedContentOffsetY;
      // The local shared pointer keeps the entry alive while the recursion walks its items by
      // reference, even though deeper levels request further entries.
      const THtmlSceneCacheEntryPtr entry = GetNestedSceneEntry(item.NestedHtml, this, content.Width());
      CollectNestedSceneProbes(entry->Items, TPointF{box.Left, box.Top}, ADepth + 1, AImageProbes, ATextProbes);
      break;
    }
    case THtmlPaintItemKind::mpiRule:
      break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Scene dump

namespace {

// Counts elements that carry at least one flag, not the flags: of three elements, one empty, one
// with one flag and one with two, the result is 2.
int CountDirtyMarks(const THtmlDocumentDirtyFlagsList &AFlags)
{
  return int(std::count_if(AFlags.cbegin(), AFlags.cend(), [](const THtmlDocumentDirtyFlags &F) { return !F.IsEmpty(); }));
}

const char *LifecyclePhaseDumpName(THtmlDocumentLifecyclePhase APhase)
{
  // Indexed by the enum's numeric value, so names and enum must stay in the same order. The nine
  // names cover 0 to 8; a value of 9, or a negative one turned into a large unsigned number, gives
  // "unknown".
  static const char *const KNames[] = {"idle",  "dom-ready", "preload-scan", "style",   "layout",
                                       "prepaint", "paint",  "composite",    "complete"};
  const unsigned i = unsigned(APhase);
  return i < std::size(KNames) ? KNames[i] : "unknown";
}

} // namespace

// Gathers everything the JSON, text and writer variants output. It is more than a read: it can
// start a relayout and request nested scene entries.
THtmlSceneDumpLists THtmlViewerViewport::SceneDumpLists()
{
  // An owed image relayout starts first, so the dump shows what the viewer is about to show.
  RequestImageLayoutRefresh();
  THtmlSceneDumpLists lists;
  lists.Items = FItems;
  lists.ConstraintSpaces = FLayoutKernel.ConstraintSpaces;
  lists.KernelFragments = FLayoutKernel.Fragments;
  lists.LayoutFragments = LayoutFragments();
  lists.LayoutObjects = FLayoutObjects;
  lists.FragmentTreeNodes = FFragmentTreeNodes;
  lists.PaintChunks = FPaintChunks;
  lists.ClipNodes = FClipNodes;
  lists.EffectNodes = FEffectNodes;
  lists.TransformNodes = FTransformNodes;
  lists.StackingContexts = FStackingContexts;
  // Starts at a zero origin and depth 0, so the probe rectangles come out in the coordinates of
  // FItems.
  CollectNestedSceneProbes(FItems, TPointF{}, 0, lists.ImageProbes, lists.TextProbes);

  THtmlSceneDumpViewer &v = lists.Viewer;
  v.Present = true;
  v.HtmlLength = int32_t(FHtml.size());
  v.BlockCount = int32_t(FBlocks.size());
  v.AvailableWidth = GetDocumentViewportWidth();
  v.ContentHeight = MeasureSceneItemsHeight(FItems, this, 8, FCanvas ? FCanvasHeight : FContentHeight);
  v.DocumentBackgroundColor = FDocumentBackgroundColor;
  v.AllowRemoteImages = FAllowRemoteImages;
  v.LifecyclePhase = LifecyclePhaseDumpName(FDocumentLifecyclePhase);
  v.DirtyFlags = FDocumentDirtyFlags;
  v.PreloadHintCount = int32_t(FDocumentPreloadHints.size());
  v.PreloadsQueued = FDocumentPreloadsQueued;
  v.PreloadsCompleted = FDocumentPreloadsCompleted;
  v.DirtyLayoutObjectCount = CountDirtyMarks(FDirtyLayoutObjectFlags);
  v.DirtyPaintChunkCount = CountDirtyMarks(FDirtyPaintChunkFlags);
  v.DirtyContextCount = CountDirtyMarks(FDirtyContextFlags);
  v.DirtyPaintLayerCount = CountDirtyMarks(FDirtyPaintLayerFlags);
  v.KernelBlockToFragment = FLayoutKernel.BlockToFragmentIndexes;
  v.KernelRootFragmentIndex = FLayoutKernel.RootFragmentIndex;
  v.KernelEstimatedContentHeight = FLayoutKernel.EstimatedContentHeight;
  v.PaintLayers = FPaintLayers;
  v.DirtyFragments = FDirtyFragmentFlags;
  return lists;
}

// Each dump call gathers its lists anew, so two calls in a row may show different states.
TJson THtmlViewerViewport::BuildSceneDumpJson() { return SceneDumpToJson(SceneDumpLists()); }

std::string THtmlViewerViewport::BuildSceneDumpText() { return SceneDumpToText(SceneDumpLists()); }

bool THtmlViewerViewport::WriteSceneDump(const TSceneDumpTextWriter &AWriter)
{
  return SceneDumpWriteText(SceneDumpLists(), AWriter);
}

// ---------------------------------------------------------------------------------------------
// Unit start-up

void WriteBootstrapTrace(const QString &AText) { WriteLayoutBootstrapTrace(AText, QStringLiteral("uHtmlViewer")); }

void InitializeHtmlViewer()
{
  // The flag is already true while the rest still runs, so a second caller returns at once and
  // IsHtmlViewerInitialized can answer true before the final trace line.
  if (GHtmlViewerInitialized.exchange(true))
    return;
  WriteBootstrapTrace(QStringLiteral("initialization-start"));
  RegisterControlClass<THtmlViewer>(QStringLiteral("THtmlViewer"));
  // The viewer draws with Qt's fonts, so it lays out with them too, also in a program that
  // installed no measurer of its own.
  GViewerTextMeasurer = EnsureHtmlQtTextMeasurer();
  // The shared state every viewport uses: image caches and their lock, the scene cache, the
  // measurement cache, the nested-scene cache and the table metrics.
  InitializeHtmlScene();
  (void)LiveViewportsState();
  // Started only after the shared scene state exists; FinalizeHtmlViewer goes the other way and
  // stops the workers before it drops that state.
  StartHtmlImageLoadWorkers();
  // The cast gives null when there is no application object or only a non-GUI one. The watcher
  // then stays null and the CSS screen size is not set here.
  if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
    // Must exist before WatchScreen is called, which returns without connecting when there is no
    // watcher.
    GScreenWatcher = new QObject();
    StorePrimaryScreenSize();
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, GScreenWatcher, [](QScreen *AScreen) {
      WatchScreen(AScreen);
      // A change of primary screen is not a geometry change of the new one, so its size is stored
      // right away.
      StorePrimaryScreenSize();
    });
    WatchScreen(QGuiApplication::primaryScreen());
  }
  WriteBootstrapTrace(QStringLiteral("initialization-done"));
}

// Does nothing without an earlier start-up. As the flag is cleared, a later InitializeHtmlViewer
// runs in full again.
void FinalizeHtmlViewer()
{
  if (!GHtmlViewerInitialized.exchange(false))
    return;
  // Deleting the watcher first ends the screen notifications; if none was created, deleting null
  // has no effect.
  delete GScreenWatcher;
  GScreenWatcher = nullptr;
  StopHtmlImageLoadWorkers();
  FinalizeHtmlScene();
  ReleaseHtmlQtTextMeasurer(GViewerTextMeasurer);
}

bool IsHtmlViewerInitialized() { return GHtmlViewerInitialized.load(); }

} // namespace kivHtml
