// Painting the document: layer and band bitmaps, compositing, direct painting, the skeleton and
// the live paint counters.
//
// Layer bitmaps are rendered at the widget's device pixel ratio, so the size limits count
// physical pixels: on a 2x screen large layers paint directly sooner. A layer bitmap is moved out
// of its layer while it is being rendered, so nothing that runs during the rendering (nested
// documents, child layers, an eviction for the budget) can touch the image a painter is open on.
#include "html/scene/kivHtml.CanvasStateGuard.h"
#include "html/viewer/uHtmlViewer.h"

#include <QCoreApplication>
#include <QMultiHash>
#include <QPainter>
#include <QThread>
#include <QTimer>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.CellContentLayout.h"
#include "html/scene/kivHtml.CellRender.h"
#include "html/scene/kivHtml.SceneAdapters.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.SceneNestedDraw.h"
#include "html/scene/kivHtml.ScenePaintOrder.h"
#include "html/scene/kivHtml.ScenePlacement.h"
#include "html/scene/kivHtml.ScenePlaceholders.h"
#include "html/scene/kivHtml.SceneViewer.h"
#include "html/scene/kivHtml.SceneWarm.h"

namespace kivHtml {

namespace {

constexpr int KLayerBitmapMaxSide = 8192;
constexpr int64_t KLayerBitmapMaxPixels = 8388608;
constexpr float KLayerContainTolerance = 0.5f;
constexpr TAlphaColor KSkeletonBarColor = 0xFFE3E8EEu;
constexpr TAlphaColor KSkeletonBoxFill = 0xFFF1F4F7u;
constexpr TAlphaColor KSkeletonBoxStroke = 0xFFD8DEE6u;

bool RectsOverlap(const TRectF &A, const TRectF &B)
{
  return A.Left < B.Right && B.Left < A.Right && A.Top < B.Bottom && B.Top < A.Bottom;
}

bool LayerRectHasArea(const TRectF &ARect) { return ARect.Width() > 0 && ARect.Height() > 0; }

// Physical pixels of a side: the ceiling of the scaled extent, at least 1; -1 when not finite.
int64_t PixelExtent(float AExtent, qreal ARatio)
{
  const double v = std::ceil(double(AExtent) * ARatio);
  if (!std::isfinite(v))
    return -1;
  return std::max<int64_t>(1, int64_t(std::min(v, 1e12)));
}

// The device-pixel grid around a rectangle: a layer or band bitmap covers whole pixels from a
// pixel edge on, so it goes back onto the canvas one to one, and what is drawn into it keeps the
// sub-pixel place it has when painted directly. A bitmap of the rounded-up extent of a fractional
// rectangle stretched back into that rectangle resamples every row: at 137.6 units in 138 pixels
// one row is dropped, and where that was a line of text's baseline the text looked cut off.
TRectF PixelAlignedRect(const TRectF &ARect, qreal ARatio)
{
  const double r = ARatio > 0 ? double(ARatio) : 1.0;
  return {float(std::floor(double(ARect.Left) * r) / r), float(std::floor(double(ARect.Top) * r) / r),
          float(std::ceil(double(ARect.Right) * r) / r), float(std::ceil(double(ARect.Bottom) * r) / r)};
}

// Physical pixels of a side of a pixel-aligned rectangle (a whole number up to rounding), at
// least 1; -1 when not finite.
int64_t AlignedPixelExtent(float AExtent, qreal ARatio)
{
  const double v = std::round(double(AExtent) * ARatio);
  if (!std::isfinite(v))
    return -1;
  return std::max<int64_t>(1, int64_t(std::min(v, 1e12)));
}

bool PixelSizeAllowed(int64_t AWidth, int64_t AHeight)
{
  return AWidth > 0 && AHeight > 0 && AWidth <= KLayerBitmapMaxSide && AHeight <= KLayerBitmapMaxSide &&
         AWidth * AHeight <= KLayerBitmapMaxPixels;
}

int64_t BitmapBytes(const QImage &AImage) { return AImage.isNull() ? 0 : int64_t(AImage.sizeInBytes()); }

TRectF ScaleRect(const TRectF &ARect, qreal ARatio)
{
  const float r = float(ARatio);
  return {ARect.Left * r, ARect.Top * r, ARect.Right * r, ARect.Bottom * r};
}

void LogPaintFailure(const QString &AText)
{
  if (MailComponentLogEnabled())
    MailComponentLog(QStringLiteral("MAILHTML"), AText);
}

QString LayerFailureText(const char *AFormat, int ALayer, int AChunk, const Exception &AError)
{
  return QString::asprintf(AFormat, ALayer, AChunk, AError.ClassName().toUtf8().constData(),
                           AError.Message().toUtf8().constData());
}

// Runs the callable when the scope ends, also when an exception passes.
template <class F> class TScopeExit {
public:
  explicit TScopeExit(F AFunc) : FFunc(std::move(AFunc)) {}
  ~TScopeExit() { FFunc(); }
  TScopeExit(const TScopeExit &) = delete;
  TScopeExit &operator=(const TScopeExit &) = delete;

private:
  F FFunc;
};

// Nesting of layers being rendered or painted; a plan whose layers point back at an ancestor
// stops here instead of recursing without end.
constexpr int KLayerNestingLimit = 64;
thread_local int GLayerNesting = 0;

class TLayerNesting {
public:
  TLayerNesting() { ++GLayerNesting; }
  ~TLayerNesting() { --GLayerNesting; }
  TLayerNesting(const TLayerNesting &) = delete;
  TLayerNesting &operator=(const TLayerNesting &) = delete;
  bool Exceeded() const { return GLayerNesting > KLayerNestingLimit; }
};

// Pixels of layer bitmaps. A mail's viewport band is some 7 to 15 MB: fresh memory costs the
// first paint one page fault per page before anything is drawn (15 ms and more for such a band,
// against half a millisecond to clear pixels already there). So a large bitmap is drawn into a
// mapping of its own, and the mapping outlives the bitmap: when the last image over it goes, it
// joins a small pool of spare mappings, and the next bitmap that fits in its bytes (any shape)
// takes it instead of fresh memory. A viewer that gets its size asks a background thread to map
// one band's worth ahead (`PrepareLayerPixelsAhead`), so even the process's first large band
// finds its pages there. Layer bitmaps are made on the UI thread only (bitmaps of other threads
// take neither road); the pool is locked since the last image over a mapping may go anywhere.
constexpr size_t KSpareLayerImagesMax = 2;
constexpr int64_t KSpareLayerBytesMax = int64_t(32) << 20;
constexpr int64_t KMappedLayerImageMinBytes = int64_t(1) << 20;
std::atomic<int64_t> GLayerBitmapsReused{0};
std::atomic<int64_t> GLayerPixelsMappedAhead{0};

struct TLayerPixelMapping {
  void *Data;
  size_t Bytes;
};

struct TLayerPixelPool {
  std::mutex Lock;
  // Newest first.
  std::vector<TLayerPixelMapping> Spares;
  // Bytes of the mapping a background thread is making for the pool (0: none runs), and the
  // largest size asked for meanwhile.
  int64_t AheadBytes = 0;
  int64_t AheadWanted = 0;
};

TLayerPixelPool &LayerPixelPool()
{
  // Left to the end of the process: no destructor runs after the pixels' last user.
  static auto *pool = new TLayerPixelPool();
  return *pool;
}

bool OnLayerImageThread()
{
  const QCoreApplication *app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// Puts a mapping nobody draws into any more into the pool, newest first; what the pool's count
// and byte limits leave out is unmapped.
void ReturnLayerPixels(TLayerPixelMapping AMapping)
{
  std::vector<TLayerPixelMapping> out;
  {
    TLayerPixelPool &pool = LayerPixelPool();
    const std::lock_guard<std::mutex> lock(pool.Lock);
    pool.Spares.insert(pool.Spares.begin(), AMapping);
    int64_t bytes = 0;
    size_t keep = 0;
    for (; keep < pool.Spares.size() && keep < KSpareLayerImagesMax; ++keep) {
      bytes += int64_t(pool.Spares[keep].Bytes);
      if (bytes > KSpareLayerBytesMax)
        break;
    }
    out.assign(pool.Spares.begin() + std::ptrdiff_t(keep), pool.Spares.end());
    pool.Spares.resize(keep);
  }
  for (const TLayerPixelMapping &m : out)
    munmap(m.Data, m.Bytes);
}

void ReleaseLayerImagePixels(void *AInfo)
{
  auto *mapping = static_cast<TLayerPixelMapping *>(AInfo);
  ReturnLayerPixels(*mapping);
  delete mapping;
}

// The smallest spare mapping of at least ABytes, taken out of the pool.
std::optional<TLayerPixelMapping> TakeSpareLayerPixels(int64_t ABytes)
{
  TLayerPixelPool &pool = LayerPixelPool();
  const std::lock_guard<std::mutex> lock(pool.Lock);
  auto best = pool.Spares.end();
  for (auto it = pool.Spares.begin(); it != pool.Spares.end(); ++it)
    if (int64_t(it->Bytes) >= ABytes && (best == pool.Spares.end() || it->Bytes < best->Bytes))
      best = it;
  if (best == pool.Spares.end())
    return std::nullopt;
  const TLayerPixelMapping m = *best;
  pool.Spares.erase(best);
  return m;
}

std::optional<TLayerPixelMapping> MapLayerPixels(int64_t ABytes)
{
  void *data = mmap(nullptr, size_t(ABytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (data == MAP_FAILED)
    return std::nullopt;
  return TLayerPixelMapping{data, size_t(ABytes)};
}

// Maps ABytes of pixels on a thread of its own into the pool, unless a spare is as large already.
// One such thread at a time: a wish made while it runs (a window dragged larger) is taken up by
// it after its mapping, the largest wish only.
void MapLayerPixelsAhead(int64_t ABytes)
{
  if (ABytes < KMappedLayerImageMinBytes || ABytes > KSpareLayerBytesMax)
    return;
  TLayerPixelPool &pool = LayerPixelPool();
  {
    const std::lock_guard<std::mutex> lock(pool.Lock);
    for (const TLayerPixelMapping &m : pool.Spares)
      if (int64_t(m.Bytes) >= ABytes)
        return;
    if (pool.AheadBytes > 0) {
      pool.AheadWanted = std::max(pool.AheadWanted, ABytes);
      return;
    }
    pool.AheadBytes = ABytes;
  }
  std::thread([ABytes] {
    int64_t bytes = ABytes;
    for (;;) {
      if (const std::optional<TLayerPixelMapping> m = MapLayerPixels(bytes)) {
        // Populated pages still cost their first write dearly on a virtual machine (the host
        // backs them only then: 12 to 17 ms for a 7 MB band, without a single fault in the
        // guest), so this thread writes them once and the painter finds them ready.
        std::memset(m->Data, 0, m->Bytes);
        ReturnLayerPixels(*m);
        ++GLayerPixelsMappedAhead;
      }
      TLayerPixelPool &p = LayerPixelPool();
      const std::lock_guard<std::mutex> lock(p.Lock);
      const int64_t wanted = std::exchange(p.AheadWanted, 0);
      bool fits = wanted <= bytes;
      for (const TLayerPixelMapping &m : p.Spares)
        fits = fits || int64_t(m.Bytes) >= wanted;
      if (fits) {
        p.AheadBytes = 0;
        return;
      }
      bytes = wanted;
      p.AheadBytes = bytes;
    }
  }).detach();
}

// Drops AImage; its pixels go back to the pool once nothing else holds them (kept for the name
// of the places that hand a layer's bitmap back).
void KeepSpareLayerImage(QImage &AImage) { AImage = QImage(); }

// A premultiplied bitmap of the pixel size at the ratio (its pixels not cleared); null when it
// cannot be made.
QImage MakeLayerImage(int64_t AWidth, int64_t AHeight, qreal ARatio)
{
  if (AWidth <= 0 || AHeight <= 0 || AWidth > INT_MAX / 4 || AHeight > INT_MAX)
    return QImage();
  QImage image;
  const int64_t bytes = AWidth * AHeight * 4;
  if (OnLayerImageThread() && bytes >= KMappedLayerImageMinBytes) {
    std::optional<TLayerPixelMapping> pixels = TakeSpareLayerPixels(bytes);
    if (pixels)
      ++GLayerBitmapsReused;
    else
      pixels = MapLayerPixels(bytes);
    if (pixels) {
      auto *info = new TLayerPixelMapping(*pixels);
      image = QImage(static_cast<uchar *>(info->Data), int(AWidth), int(AHeight), qsizetype(AWidth) * 4,
                     QImage::Format_ARGB32_Premultiplied, &ReleaseLayerImagePixels, info);
      if (image.isNull())
        ReleaseLayerImagePixels(info);
    }
  }
  if (image.isNull())
    image = QImage(int(AWidth), int(AHeight), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull())
    return image;
  image.setDevicePixelRatio(ARatio);
  return image;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Paint context

class THtmlViewerViewport::TPaintStateScope {
public:
  explicit TPaintStateScope(THtmlViewerViewport &AViewport)
      : FViewport(AViewport), FPaintingLayerBitmap(AViewport.FPaintingLayerBitmap),
        FHasOverride(AViewport.FHasPaintVisibleRectOverride), FOverride(AViewport.FPaintVisibleRectOverride)
  {
    FScope.SetActiveViewer(&AViewport);
    FScope.SetEmbeddedStylesText(AViewport.FEmbeddedStylesText);
  }
  ~TPaintStateScope()
  {
    FViewport.FPaintingLayerBitmap = FPaintingLayerBitmap;
    FViewport.FHasPaintVisibleRectOverride = FHasOverride;
    FViewport.FPaintVisibleRectOverride = FOverride;
  }
  TPaintStateScope(const TPaintStateScope &) = delete;
  TPaintStateScope &operator=(const TPaintStateScope &) = delete;

private:
  THtmlViewerViewport &FViewport;
  THtmlSceneContextScope FScope;
  bool FPaintingLayerBitmap;
  bool FHasOverride;
  TRectF FOverride;
};

// ---------------------------------------------------------------------------------------------
// Repaint requests and counters

void THtmlViewerViewport::InvalidateCanvas()
{
  if (FSuspendLiveCanvasRepaint)
    return;
  // Form controls are drawn inside layer bitmaps, so any change of their state stales them.
  if (FFormState && FFormState->ControlCount() > 0)
    MarkAllLayersDirty();
  if (FCanvas)
    FCanvas->update();
}

void THtmlViewerViewport::RequestLiveCanvasRepaint()
{
  EnsureCanvas();
  if (FSuspendLiveCanvasRepaint)
    return;
  if (FCanvas)
    FCanvas->update();
  else
    update();
}

void THtmlViewerViewport::RepaintLiveViewers()
{
  // The copy is taken under the registry's lock; the repaints run outside it.
  for (THtmlViewerViewport *v : LiveViewports())
    if (IsLiveViewport(v) && !v->FDestroying && !v->FHtml.isEmpty() && v->IsViewportShowing())
      v->InvalidateCanvas();
}

void THtmlViewerViewport::RecordLivePaint(int64_t AElapsedTicks)
{
  using TClock = std::chrono::steady_clock;
  const double frequency = double(TClock::period::den) / double(TClock::period::num);
  const int64_t us = int64_t(std::llround(double(AElapsedTicks) * 1000000.0 / frequency));
  FLastLivePaintElapsedUs = us;
  FLivePaintTotalUs += us;
  ++FLivePaintCount;
  FLastLivePaintCompletedTicks = int64_t(TClock::now().time_since_epoch().count());
}

void THtmlViewerViewport::ResetLivePaintMetrics()
{
  FLastLivePaintElapsedUs = 0;
  FLivePaintCount = 0;
  FLivePaintTotalUs = 0;
  FLastLivePaintCompletedTicks = 0;
}

// ---------------------------------------------------------------------------------------------
// Layer geometry and the bitmap budget

qreal THtmlViewerViewport::LayerBitmapPixelRatio() const
{
  if (FLayerBitmapPixelRatio > 0)
    return FLayerBitmapPixelRatio;
  const qreal r = FCanvas ? FCanvas->devicePixelRatioF() : devicePixelRatioF();
  return r > 0 ? r : 1.0;
}

bool THtmlViewerViewport::IsTallLayer(const THtmlPaintLayer &ALayer) const
{
  return ALayer.Bounds.Height() > std::max(ViewportHeight() + 400.0f, 1024.0f);
}

bool THtmlViewerViewport::LayerCompositeClip(const THtmlPaintLayer &ALayer, TRectF &AClipRect) const
{
  if (!TryGetClipNodeRect(ALayer.ClipNodeIndex, AClipRect))
    return false;
  return !RectContainsRect(AClipRect, ALayer.Bounds, KLayerContainTolerance);
}

TRectF THtmlViewerViewport::LayerTestRect(const THtmlPaintLayer &ALayer) const
{
  return UnionRects(ALayer.Bounds, TransformedBounds(ALayer.Bounds, ALayer.Bounds, ALayer.RelativeTransformMatrix,
                                                     ALayer.LocalBlurPx));
}

TRectF THtmlViewerViewport::LayerReachRect(int ALayer) const
{
  const THtmlPaintLayer &layer = FPaintLayers[ALayer];
  const TRectF content = LayerContentBounds(ALayer);
  if (!IsFiniteRect(content) || !LayerRectHasArea(content))
    return LayerTestRect(layer);
  return UnionRects(LayerTestRect(layer),
                    TransformedBounds(content, content, layer.RelativeTransformMatrix, layer.LocalBlurPx));
}

namespace {

// Whether ink painted for a box would be culled by the nested drawing while the box is in view:
// the drawing skips a box that lies more than its margin outside the visible area.
bool InkLeavesCullMargin(const TRectF &AInk, const TRectF &ABox)
{
  if (!LayerRectHasArea(AInk))
    return false;
  const float m = KHtmlNestedDrawVisibleMargin;
  return AInk.Left < ABox.Left - m || AInk.Top < ABox.Top - m || AInk.Right > ABox.Right + m ||
         AInk.Bottom > ABox.Bottom + m;
}

bool IsTableKind(const THtmlPaintItem &AItem)
{
  return AItem.Kind == THtmlPaintItemKind::mpiTableGroup || AItem.Kind == THtmlPaintItemKind::mpiTableRow;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Where nested markup paints

class THtmlViewerViewport::TInkWalk {
public:
  // AViewer answers the scene builders and adapters; AStyles and ADeferred are what the viewer
  // paints with (its style text; placeholders standing for nested markup).
  TInkWalk(IHtmlSceneViewer *AViewer, QString AStyles, bool ADeferred, THtmlTableCellRenderContextRef ACellContext)
      : FViewer(AViewer), FStyles(std::move(AStyles)), FDeferred(ADeferred), FCells(std::move(ACellContext))
  {
  }

  // The ink of a container's nested markup or a table's cells (in the item's coordinates, its own
  // transform not applied); Unculled and Positioned as kept for the item.
  TRectF ItemInk(const THtmlPaintItem &AItem, bool ATable, bool &AUnculled, bool &APositioned)
  {
    FPositioned = false;
    FUnitDepth = 0;
    AUnculled = false;
    GLastPositioned = false;
    TScopeExit keep([this] { GLastPositioned = FPositioned; });
    const TRectF ink = ATable ? Cells(AItem, 0, AUnculled) : Nested(AItem, 0, AUnculled);
    APositioned = FPositioned;
    return ink;
  }
  // What the last walk of this thread found about positioned boxes, also when it raised.
  static bool LastPositioned() { return GLastPositioned; }

private:
  // Where markup laid out in ABox paints, in the coordinates ABox is in (the nested boxes'
  // transforms applied). ADepth counts the nesting levels, as the nested drawing does. AUnculled
  // is set when, at some level, markup paints more than the nested drawing's visible margin
  // beyond the box that the drawing culls it by.
  TRectF Markup(const QString &AHtml, const TRectF &ABox, int ADepth, bool &AUnculled);
  // The same for a container's nested markup; empty when it paints nothing outside a clip of the
  // container's own.
  TRectF Nested(const THtmlPaintItem &AItem, int ADepth, bool &AUnculled);
  // The same for the nested markup of a table's cells (cells that clip their overflow add nothing).
  TRectF Cells(const THtmlPaintItem &AItem, int ADepth, bool &AUnculled);

  IHtmlSceneViewer *FViewer;
  QString FStyles;
  bool FDeferred;
  THtmlTableCellRenderContextRef FCells;
  // Whether a positioned box was met outside boxes that paint as one unit, and how many such boxes
  // the walk is inside.
  bool FPositioned = false;
  int FUnitDepth = 0;
  static thread_local bool GLastPositioned;
};

thread_local bool THtmlViewerViewport::TInkWalk::GLastPositioned = false;

TRectF THtmlViewerViewport::TInkWalk::Markup(const QString &AHtml, const TRectF &ABox, int ADepth, bool &AUnculled)
{
  // Deeper levels are drawn as text or not at all, and placeholders fill the box.
  if (ADepth >= KHtmlNestedSceneDepthLimit || FDeferred)
    return ABox;
  // Laid out as the nested drawing lays it out, under the same context.
  float W = std::max(ABox.Width(), 24.0f);
  if (AHtml.size() > 2048 && W < 40)
    W = 40;
  THtmlSceneContextScope scope;
  scope.EnterNestedDraw();
  scope.SetEmbeddedStylesText(FStyles);
  scope.SetActiveViewer(FViewer);
  const THtmlSceneCacheEntryPtr entry = GetNestedSceneEntry(AHtml, FViewer, W);
  const THtmlPaintItems &items = entry->Items;
  const bool hasBounds = entry->ItemVisualBounds.size() == items.size();
  TRectF ink;
  for (qsizetype i = 0; i < items.size(); ++i) {
    const THtmlPaintItem &item = items[i];
    const TRectF bounds = hasBounds ? entry->ItemVisualBounds[i] : ComputePaintItemVisualBounds(item);
    ink = UnionRects(ink, bounds);
    // A positioned box paints whole in the positioned pass; one that paints as a unit takes the
    // positioned boxes inside it along into the flow pass.
    const bool positioned = PaintItemPaintsInPositionedPass(item);
    FPositioned = FPositioned || (positioned && FUnitDepth == 0);
    const int unitDepth = FUnitDepth;
    if (positioned || PaintItemPaintsAsOneUnit(item))
      ++FUnitDepth;
    TScopeExit unitDepthBack([&] { FUnitDepth = unitDepth; });
    TRectF inner;
    if (item.Kind == THtmlPaintItemKind::mpiContainer && !item.OverflowHidden && !item.NestedHtml.isEmpty())
      inner = Nested(item, ADepth + 1, AUnculled);
    else if (IsTableKind(item))
      inner = Cells(item, ADepth + 1, AUnculled);
    if (!LayerRectHasArea(inner))
      continue;
    // The nested drawing moves a box's markup with the box's transform, about the box.
    if (item.HasTransform)
      inner = TransformRectBounds(
          inner, BuildPaintItemTransform(item.Rect, item.TransformOriginXIsPercent, item.TransformOriginYIsPercent,
                                         item.TransformTranslateX, item.TransformTranslateY, item.TransformScaleX,
                                         item.TransformScaleY, item.TransformRotationDeg, item.TransformOriginX,
                                         item.TransformOriginY, item.TransformSkewXDeg, item.TransformSkewYDeg));
    // The drawing skips a nested box whose own bounds are far out of view.
    AUnculled = AUnculled || InkLeavesCullMargin(inner, bounds);
    ink = UnionRects(ink, inner);
  }
  if (!IsFiniteRect(ink) || !LayerRectHasArea(ink))
    return TRectF();
  return TranslateRect(ink, TPointF{ABox.Left, ABox.Top});
}

TRectF THtmlViewerViewport::TInkWalk::Nested(const THtmlPaintItem &AItem, int ADepth, bool &AUnculled)
{
  // A clipped container keeps its markup inside its own box.
  if (AItem.Kind != THtmlPaintItemKind::mpiContainer || AItem.OverflowHidden)
    return TRectF();
  TRectF content, box;
  if (!NestedMarkupRects(AItem, content, box))
    return TRectF();
  const TRectF ink = Markup(AItem.NestedHtml, box, ADepth, AUnculled);
  AUnculled = AUnculled || InkLeavesCullMargin(ink, box);
  return ink;
}

TRectF THtmlViewerViewport::TInkWalk::Cells(const THtmlPaintItem &AItem, int ADepth, bool &AUnculled)
{
  if (!IsTableKind(AItem) || ADepth >= KHtmlNestedSceneDepthLimit)
    return TRectF();
  IHtmlTableCellRenderContext &context = *FCells;
  TRectF ink;
  // The cells are resolved as the cell painter resolves them, so the markup lands where it paints.
  const qsizetype count = std::min(AItem.CellItems.size(), AItem.CellRects.size());
  for (qsizetype i = 0; i < count; ++i) {
    const THtmlLayoutCell &cell = AItem.CellItems.at(i);
    const TRectF cellRect = AItem.CellRects.at(i);
    if (cell.VisibilityHidden || cell.IsSpanContinuation || cell.OverflowHidden || !IsFiniteRect(cellRect) ||
        TrimAscii(QStringView(context.GetCellStructuredHtml(cell))).isEmpty())
      continue;
    const QString text = i < AItem.Cells.size() ? AItem.Cells.at(i) : cell.Text;
    THtmlLayoutCell c = cell;
    const THtmlPaintTableCellMeta meta = i < AItem.TableCells.size() ? AItem.TableCells.at(i) : THtmlPaintTableCellMeta();
    const THtmlCellRenderFrame frame = ResolveCellRenderFrame(context, cellRect, text, c, meta, int(i),
                                                              AItem.CellRects, AItem.TableCells, AItem.CellItems);
    if (frame.Chrome && context.HasMeaningfulWhitespaceNormalizedText(frame.Label))
      continue;
    const QImage bitmap = CellImageBitmap(context, c.ImageUrl);
    THtmlPreparedTableCellContent prepared;
    if (!PrepareTableCellContent(context, c, frame.Label, frame.PaintRect, bitmap, prepared))
      continue;
    for (const THtmlCellContentFragment &fragment : prepared.Fragments) {
      if (fragment.Kind != THtmlCellFragmentKind::mcfNestedHtml || !IsFiniteRect(fragment.Rect) ||
          fragment.Rect.Top > frame.PaintRect.Bottom || !(fragment.Rect.Width() > 0) ||
          TrimAscii(QStringView(fragment.Text)).isEmpty())
        continue;
      TRectF r = fragment.Rect;
      if (!(r.Height() > 0))
        r.Bottom = r.Top + 1;
      const TRectF inner = Markup(fragment.Text, r, ADepth, AUnculled);
      // The table culls its cells by their rectangles, the drawing the markup by its box.
      AUnculled = AUnculled || InkLeavesCullMargin(inner, r) || InkLeavesCullMargin(inner, cellRect);
      ink = UnionRects(ink, inner);
    }
  }
  if (!IsFiniteRect(ink) || !LayerRectHasArea(ink))
    return TRectF();
  return ink;
}

namespace {

// The box an item's nested ink is kept with (a container's markup box, a table's own rectangle);
// false when the item has no nested markup or cells to measure.
bool InkItemBox(const THtmlPaintItem &AItem, bool &ATable, TRectF &ABox,
                bool (*ANestedRects)(const THtmlPaintItem &, TRectF &, TRectF &))
{
  ATable = IsTableKind(AItem) && !AItem.CellItems.isEmpty();
  ABox = AItem.Rect;
  if (ATable)
    return true;
  if (AItem.Kind != THtmlPaintItemKind::mpiContainer || AItem.OverflowHidden || AItem.NestedHtml.isEmpty())
    return false;
  TRectF content;
  return ANestedRects(AItem, content, ABox);
}

// What a viewer answers the scene builders while it paints a shown scene, fixed for a scene build
// thread: the inks measured through it are the ones the viewer would measure.
class TInkStandInViewer final : public THtmlSceneBuildStandIn {
public:
  TInkStandInViewer(QString AHtml, QString AStyles, bool AAllowRemoteImages, float AWidth, int64_t AImageGeneration)
      : FHtml(std::move(AHtml)), FStyles(std::move(AStyles)), FAllowRemote(AAllowRemoteImages), FWidth(AWidth),
        FGeneration(AImageGeneration)
  {
  }
  QString Html() const override { return FHtml; }
  bool AllowRemoteImages() const override { return FAllowRemote; }
  bool FastLayoutPassActive() const override { return false; }
  bool BuildSceneBusy() const override { return false; }
  int64_t ActiveBuildImageGeneration() const override { return FGeneration; }
  int64_t LastBuiltImageGeneration() const override { return FGeneration; }
  bool SceneUsesDeferredContentPlaceholders() const override { return false; }
  QString EmbeddedStylesText() const override { return FStyles; }
  TAlphaColor DocumentBackgroundColor() const override { return 0xFFFFFFFFu; }
  int64_t LastBackgroundScanMs() const override { return 0; }
  TPointF ContentScrollPosition() const override { return TPointF{0, 0}; }
  float ViewportWidth() const override { return FWidth; }
  float ViewportHeight() const override { return 0; }
  float GetDocumentViewportWidth() const override { return FWidth; }

private:
  QString FHtml, FStyles;
  bool FAllowRemote;
  float FWidth;
  int64_t FGeneration;
};

} // namespace

struct THtmlViewerViewport::TSceneInkTable {
  QString Styles;
  int64_t ImageGeneration = 0;
  bool AllowRemoteImages = false;
  float Width = 0;
  // By the data of the item's markup (a container) or cells (a table); the entries hold that data.
  QMultiHash<const void *, TNestedInkEntry> Inks;
  // The last few measured tables, newest first; held so that it outlives every viewer.
  static std::vector<std::shared_ptr<const TSceneInkTable>> &List()
  {
    static auto *tables = new std::vector<std::shared_ptr<const TSceneInkTable>>();
    return *tables;
  }
  // Counts the tables published, so that a viewer that found none looks again after the next.
  static std::atomic<uint64_t> &Published()
  {
    static std::atomic<uint64_t> n{0};
    return n;
  }
};

namespace {

// The last few measured tables: a shown mail and the scene an image refresh warms for it.
constexpr int KSceneInkTablesKept = 3;
// Threads that measure one scene's inks (half the cores at most), each given at least this many
// items.
constexpr int KInkThreadsMax = 4;
constexpr qsizetype KInkItemsPerThread = 16;

std::mutex &SceneInkTablesLock()
{
  static std::mutex m;
  return m;
}

} // namespace

std::shared_ptr<const THtmlViewerViewport::TSceneInkTable>
THtmlViewerViewport::FindSceneInkTable(const QString &AStyles, int64_t AImageGeneration, bool AAllowRemoteImages,
                                       float AWidth)
{
  std::lock_guard<std::mutex> lock(SceneInkTablesLock());
  for (const auto &t : TSceneInkTable::List())
    if (t->ImageGeneration == AImageGeneration && t->AllowRemoteImages == AAllowRemoteImages && t->Width == AWidth &&
        t->Styles == AStyles)
      return t;
  return nullptr;
}

void THtmlViewerViewport::PublishSceneInkTable(std::shared_ptr<const TSceneInkTable> ATable)
{
  std::lock_guard<std::mutex> lock(SceneInkTablesLock());
  auto &tables = TSceneInkTable::List();
  tables.insert(tables.begin(), std::move(ATable));
  if (int(tables.size()) > KSceneInkTablesKept)
    tables.resize(KSceneInkTablesKept);
  ++TSceneInkTable::Published();
}

void THtmlViewerViewport::ForgetSceneInkTables()
{
  std::lock_guard<std::mutex> lock(SceneInkTablesLock());
  TSceneInkTable::List().clear();
  ++TSceneInkTable::Published();
}

bool PrecomputeSceneInks(const QString &AHtml, bool AAllowRemoteImages, float AViewportWidth,
                         const THtmlBrowserPreloadHints &AHints)
{
  using V = THtmlViewerViewport;
  THtmlDocumentSceneCache *cache = DocumentSceneCache();
  if (!cache || AHtml.isEmpty() || !(AViewportWidth > 1))
    return false;
  const int64_t generation = ImageCacheGeneration();
  THtmlImageNaturalSizeSnapshot snapshot;
  const int64_t revision = SnapshotImageNaturalSizes(AHints, AAllowRemoteImages, snapshot);
  const float width = WarmSceneWidth(AViewportWidth);
  const THtmlSceneCacheEntryPtr entry = cache->Find(MakeSceneCacheKey(AHtml, AAllowRemoteImages, false, width, revision));
  if (!entry)
    return false;
  auto table = std::make_shared<V::TSceneInkTable>();
  table->Styles = BuildEmbeddedStylesMarkup(AHtml);
  table->ImageGeneration = generation;
  table->AllowRemoteImages = AAllowRemoteImages;
  table->Width = width;
  // The items with markup or cells, measured by a few threads side by side, each through a
  // stand-in and cell context of its own; the shared layout and scene caches have their locks.
  std::vector<qsizetype> work;
  for (qsizetype i = 0; i < entry->Items.size(); ++i) {
    bool isTable = false;
    TRectF box;
    if (InkItemBox(entry->Items.at(i), isTable, box, &V::NestedMarkupRects))
      work.push_back(i);
  }
  const int threads = int(std::clamp<qsizetype>(qsizetype(work.size()) / KInkItemsPerThread, 1,
                                                std::clamp(QThread::idealThreadCount() / 2, 1, KInkThreadsMax)));
  std::atomic<size_t> next{0};
  std::vector<std::vector<std::pair<const void *, V::TNestedInkEntry>>> found(static_cast<size_t>(threads));
  // The nested scenes the scene's build kept for this pass (the caller's), shared by its threads.
  THtmlNestedSceneKeep *const keep = SceneThreadContext().NestedSceneKeep;
  const auto measure = [&](int APart) {
    TInkStandInViewer standIn(AHtml, table->Styles, AAllowRemoteImages, width, revision);
    THtmlSceneContextScope scope;
    scope.SetActiveViewer(&standIn);
    scope.SetNestedSceneKeep(keep);
    scope.SetEmbeddedStylesText(table->Styles);
    V::TInkWalk walk(&standIn, table->Styles, false, CreateTableCellRenderContext(&standIn));
    // From the last item up: the scene's build has just made the nested scenes of the document's
    // end, and a long mail needs more of them than the shared cache holds, so a walk from the top
    // would find its first half gone and, building it again, push out the second half before
    // reaching it.
    for (size_t n = next++; n < work.size(); n = next++) {
      const THtmlPaintItem &item = entry->Items.at(work[work.size() - 1 - n]);
      bool isTable = false;
      TRectF box;
      InkItemBox(item, isTable, box, &V::NestedMarkupRects);
      bool unculled = false, positioned = false;
      TRectF ink;
      try {
        ink = walk.ItemInk(item, isTable, unculled, positioned);
      } catch (const Exception &) {
        // Measured again on the viewer's thread, where a failure is logged with the item's index.
        continue;
      }
      const void *key = isTable ? static_cast<const void *>(item.CellItems.constData())
                                : static_cast<const void *>(item.NestedHtml.constData());
      found[size_t(APart)].emplace_back(
          key, V::TNestedInkEntry{isTable ? QString() : item.NestedHtml, isTable ? item.CellItems : THtmlLayoutCells(),
                                  isTable ? item.CellRects : THtmlRectFList(), box, table->Styles, generation, false,
                                  ink, unculled, positioned});
    }
  };
  std::vector<std::unique_ptr<QThread>> helpers;
  for (int part = 1; part < threads; ++part) {
    helpers.emplace_back(QThread::create([&measure, part] {
      try {
        measure(part);
      } catch (...) {
        // The items it left are measured by the viewer when it paints them.
      }
    }));
    helpers.back()->setStackSize(uint(KHtmlSceneThreadStackBytes));
    helpers.back()->start();
  }
  struct TJoin {
    std::vector<std::unique_ptr<QThread>> &Threads;
    ~TJoin()
    {
      for (auto &t : Threads)
        t->wait();
    }
  } join{helpers};
  measure(0);
  for (auto &t : helpers)
    t->wait();
  for (auto &part : found)
    for (auto &e : part)
      table->Inks.insert(e.first, std::move(e.second));
  // An image that arrived meanwhile may have changed what the cells and nested scenes measure.
  if (ImageCacheGeneration() != generation)
    return false;
  V::PublishSceneInkTable(std::move(table));
  return true;
}

bool THtmlViewerViewport::TakePrecomputedInk(int AIndex, const TRectF &ABox, bool ATable) const
{
  const int64_t generation = ImageCacheGeneration();
  const float width = GetDocumentViewportWidth();
  const uint64_t published = TSceneInkTable::Published().load();
  if (FSceneInksStyles != FEmbeddedStylesText.constData() || FSceneInksGeneration != generation ||
      FSceneInksWidth != width || FSceneInksRemote != FAllowRemoteImages || FSceneInksPublished != published) {
    FSceneInks = FindSceneInkTable(FEmbeddedStylesText, generation, FAllowRemoteImages, width);
    FSceneInksStyles = FEmbeddedStylesText.constData();
    FSceneInksGeneration = generation;
    FSceneInksWidth = width;
    FSceneInksRemote = FAllowRemoteImages;
    FSceneInksPublished = published;
  }
  if (!FSceneInks)
    return false;
  const THtmlPaintItem &item = FItems.at(AIndex);
  const void *key = ATable ? static_cast<const void *>(item.CellItems.constData())
                           : static_cast<const void *>(item.NestedHtml.constData());
  for (auto it = FSceneInks->Inks.constFind(key); it != FSceneInks->Inks.cend() && it.key() == key; ++it) {
    const TNestedInkEntry &e = it.value();
    const bool same = ATable ? e.Cells.size() == item.CellItems.size() &&
                                   e.CellRects.constData() == item.CellRects.constData() &&
                                   e.CellRects.size() == item.CellRects.size()
                             : e.Html.size() == item.NestedHtml.size();
    if (!same || !(e.Box == ABox))
      continue;
    TNestedInkEntry kept = e;
    // Kept under this viewer's style text, which the table's equals.
    kept.Styles = FEmbeddedStylesText;
    FNestedInkBounds.insert(AIndex, std::move(kept));
    ++FPrecomputedInksTaken;
    return true;
  }
  return false;
}

TRectF THtmlViewerViewport::CachedNestedMarkupInkBounds(int AIndex, bool *AUnculled, bool *APositioned) const
{
  if (AUnculled)
    *AUnculled = false;
  if (APositioned)
    *APositioned = false;
  if (AIndex < 0 || AIndex >= FItems.size())
    return TRectF();
  const THtmlPaintItem &item = FItems.at(AIndex);
  bool table = false;
  TRectF box;
  if (!InkItemBox(item, table, box, &NestedMarkupRects))
    return TRectF();
  // Entries are checked against the item at their index below, so a new item list (an edit moved
  // the items) keeps the inks of the items it shares with the old one; only entries beyond its
  // end go.
  if (FNestedInkItems != static_cast<const void *>(FItems.constData())) {
    for (auto e = FNestedInkBounds.begin(); e != FNestedInkBounds.end();)
      e = e.key() >= FItems.size() ? FNestedInkBounds.erase(e) : std::next(e);
    FNestedInkItems = FItems.constData();
  }
  const int64_t generation = ImageCacheGeneration();
  const bool deferred = SceneUsesDeferredContentPlaceholders() && !FCaptureSnapshotMode;
  const auto matches = [&](const TNestedInkEntry &AEntry) {
    const bool same =
        table ? AEntry.Cells.constData() == item.CellItems.constData() && AEntry.Cells.size() == item.CellItems.size() &&
                    AEntry.CellRects.constData() == item.CellRects.constData() &&
                    AEntry.CellRects.size() == item.CellRects.size()
              : AEntry.Html.constData() == item.NestedHtml.constData() && AEntry.Html.size() == item.NestedHtml.size();
    return same && AEntry.Box == box && AEntry.ImageGeneration == generation && AEntry.Deferred == deferred &&
           AEntry.Styles.constData() == FEmbeddedStylesText.constData();
  };
  auto it = FNestedInkBounds.constFind(AIndex);
  // A scene measured on its build thread: its inks are taken instead of measured here.
  if ((it == FNestedInkBounds.cend() || !matches(*it)) && !deferred && TakePrecomputedInk(AIndex, box, table))
    it = FNestedInkBounds.constFind(AIndex);
  if (it != FNestedInkBounds.cend() && matches(*it)) {
    if (AUnculled)
      *AUnculled = it->Unculled;
    if (APositioned)
      *APositioned = it->Positioned;
    return it->Ink;
  }
  TRectF ink;
  bool unculled = false, positioned = false;
  // A table of an approximate scene: its cells' markup paints as placeholder bars inside the
  // cells, so it reaches nothing beyond the table's own box and walks no nested level that could
  // hold a positioned box. Measuring it would lay out every cell of the document on this thread
  // (the whole first paint of a large mail's approximate scene) for a scene shown for moments.
  if (table && deferred) {
    FNestedInkBounds.insert(AIndex, TNestedInkEntry{QString(), item.CellItems, item.CellRects, box,
                                                    FEmbeddedStylesText, generation, deferred, ink, false, false});
    return ink;
  }
  try {
    auto *self = const_cast<THtmlViewerViewport *>(this);
    if (!self->FCellRenderContext)
      self->FCellRenderContext = CreateTableCellRenderContext(self);
    TInkWalk walk(self, FEmbeddedStylesText, deferred, self->FCellRenderContext);
    ink = walk.ItemInk(item, table, unculled, positioned);
  } catch (const Exception &e) {
    LogPaintFailure(QString::asprintf("nested ink bounds failed idx=%d err=%s: %s", AIndex,
                                      e.ClassName().toUtf8().constData(), e.Message().toUtf8().constData()));
    ink = TRectF();
    unculled = false;
    // The positioned boxes met before the failure still paint in the positioned pass.
    positioned = TInkWalk::LastPositioned();
  }
  FNestedInkBounds.insert(AIndex, TNestedInkEntry{table ? QString() : item.NestedHtml,
                                                  table ? item.CellItems : THtmlLayoutCells(),
                                                  table ? item.CellRects : THtmlRectFList(), box,
                                                  FEmbeddedStylesText, generation, deferred, ink, unculled,
                                                  positioned});
  if (AUnculled)
    *AUnculled = unculled;
  if (APositioned)
    *APositioned = positioned;
  return ink;
}

bool THtmlViewerViewport::ItemPaintsInPasses(int AIndex) const
{
  if (AIndex < 0 || AIndex >= FItems.size())
    return false;
  const THtmlPaintItem &item = FItems.at(AIndex);
  // A box positioned itself, or one that is a stacking context, paints its markup whole with it.
  if ((item.Kind != THtmlPaintItemKind::mpiContainer && !IsTableKind(item)) || PaintItemPaintsInPositionedPass(item) ||
      PaintItemPaintsAsOneUnit(item))
    return false;
  bool positioned = false;
  CachedNestedMarkupInkBounds(AIndex, nullptr, &positioned);
  return positioned;
}

bool THtmlViewerViewport::LayerPaintsRootFlow(int ALayer) const
{
  if (ALayer < 0 || ALayer >= FPaintLayers.size())
    return false;
  const THtmlPaintLayer &layer = FPaintLayers[ALayer];
  if (layer.ParentLayerIndex != -1 || layer.IsGroupLayer || layer.ChunkIndex < 0 ||
      layer.ChunkIndex >= FPaintChunks.size())
    return false;
  const THtmlPaintChunk &chunk = FPaintChunks[layer.ChunkIndex];
  return chunk.ContextIndex == 0 && !chunk.IsStackingContext &&
         StackingPhaseOf(chunk) < THtmlStackingContextPhase::mscpPositionedAuto;
}

THtmlNestedPaintPass THtmlViewerViewport::LayerItemPass(int ALayer, int AIndex) const
{
  return LayerPaintsRootFlow(ALayer) && ItemPaintsInPasses(AIndex) ? THtmlNestedPaintPass::Flow
                                                                    : THtmlNestedPaintPass::Whole;
}

void THtmlViewerViewport::PaintPositionedPass(int ALayer, int AIndex, IHtmlCanvas &ACanvas, TPointF AOffset)
{
  THtmlCanvasStateGuard state(ACanvas);
  TRectF clip;
  if (ALayer >= 0 && ALayer < FPaintLayers.size() && LayerCompositeClip(FPaintLayers[ALayer], clip)) {
    if (!LayerRectHasArea(clip))
      return;
    ACanvas.IntersectClipRect(TranslateRect(clip, AOffset));
  }
  // The box's own drawing is walked through a canvas that holds it back; only its positioned
  // boxes reach the canvas.
  THtmlPassCanvas pass(ACanvas);
  const THtmlNestedPaintPassScope scope(THtmlNestedPaintPass::Positioned, true);
  try {
    DrawDocumentItem(pass, AIndex, AOffset);
  } catch (const Exception &e) {
    LogPaintFailure(QString::asprintf("positioned pass failed idx=%d err=%s: %s", AIndex,
                                      e.ClassName().toUtf8().constData(), e.Message().toUtf8().constData()));
  }
}

TRectF THtmlViewerViewport::LayerContentBounds(int ALayer, int ADepth) const
{
  const THtmlPaintLayer &layer = FPaintLayers[ALayer];
  if (!layer.IsGroupLayer) {
    bool transformed = false;
    TRectF ink;
    for (const int index : layer.ItemIndexes) {
      if (index < 0 || index >= FItems.size())
        continue;
      transformed = transformed || FItems.at(index).HasTransform;
      const TRectF nested = CachedNestedMarkupInkBounds(index);
      if (LayerRectHasArea(nested))
        ink = UnionRects(ink, nested);
    }
    TRectF r;
    if (!transformed) {
      r = layer.Bounds;
    } else {
      for (const int index : layer.ItemIndexes) {
        if (index < 0 || index >= FItems.size())
          continue;
        if (!FItems.at(index).HasTransform) {
          r = UnionRects(r, ComputePaintItemVisualBounds(FItems.at(index)));
          continue;
        }
        THtmlPaintItem plain = FItems.at(index);
        plain.HasTransform = false;
        r = UnionRects(r, ComputePaintItemVisualBounds(plain));
      }
      if (!IsFiniteRect(r) || !LayerRectHasArea(r))
        r = layer.Bounds;
    }
    if (IsFiniteRect(ink) && LayerRectHasArea(ink))
      r = UnionRects(r, ink);
    return r;
  }
  if (ADepth > KLayerNestingLimit)
    return layer.Bounds;
  TRectF r;
  for (const int child : layer.ChildLayerIndexes) {
    if (child < 0 || child >= FPaintLayers.size() || child == ALayer)
      continue;
    const THtmlPaintLayer &c = FPaintLayers[child];
    const TRectF cb = LayerContentBounds(child, ADepth + 1);
    r = UnionRects(r, TransformedBounds(cb, cb, c.RelativeTransformMatrix, c.LocalBlurPx));
  }
  if (!IsFiniteRect(r) || !LayerRectHasArea(r))
    return layer.Bounds;
  if (layer.LocalBlurPx > 0.01f) {
    const float d = 2 * layer.LocalBlurPx;
    r = {r.Left - d, r.Top - d, r.Right + d, r.Bottom + d};
  }
  return r;
}

int64_t THtmlViewerViewport::LayerBitmapBytes() const
{
  int64_t total = FRenderingBitmapBytes;
  for (const THtmlPaintLayer &l : FPaintLayers)
    total += BitmapBytes(l.Bitmap) + BitmapBytes(l.ViewportBitmap);
  return total;
}

void THtmlViewerViewport::TouchLayerBitmap(int ALayer)
{
  if (FLayerBitmapStamps.size() != FPaintLayers.size())
    FLayerBitmapStamps.resize(FPaintLayers.size());
  if (ALayer >= 0 && ALayer < FLayerBitmapStamps.size())
    FLayerBitmapStamps[ALayer] = ++FLayerPaintSequence;
}

int64_t THtmlViewerViewport::LayerBitmapsReused() { return GLayerBitmapsReused.load(); }

int64_t THtmlViewerViewport::LayerPixelsMappedAhead() { return GLayerPixelsMappedAhead.load(); }

void THtmlViewerViewport::DropSpareLayerPixels()
{
  std::vector<TLayerPixelMapping> spares;
  {
    TLayerPixelPool &pool = LayerPixelPool();
    const std::lock_guard<std::mutex> lock(pool.Lock);
    spares.swap(pool.Spares);
  }
  for (const TLayerPixelMapping &m : spares)
    munmap(m.Data, m.Bytes);
}

void THtmlViewerViewport::PrepareLayerPixelsAhead()
{
  if (FEditable || FCaptureSnapshotMode || !isVisible())
    return;
  // The band a tall document's first paint draws (see PrepareLayerViewportBitmap) at the
  // viewport's width; a narrower document's band fits in it as well.
  const qreal ratio = LayerBitmapPixelRatio();
  const float H = std::max(ViewportHeight(), 256.0f);
  const int64_t w = PixelExtent(ViewportWidth(), ratio) + 2, h = PixelExtent(std::max(3 * H, 1536.0f), ratio) + 2;
  if (w > 0 && h > 0 && PixelSizeAllowed(w, h))
    MapLayerPixelsAhead(w * h * 4);
}

void THtmlViewerViewport::KeepLayerBitmapsAsSpares()
{
  for (THtmlPaintLayer &layer : FPaintLayers) {
    KeepSpareLayerImage(layer.Bitmap);
    KeepSpareLayerImage(layer.ViewportBitmap);
  }
}

bool THtmlViewerViewport::ReserveLayerBitmapBytes(int ALayer, int64_t ABytes)
{
  if (FLayerBitmapStamps.size() != FPaintLayers.size())
    FLayerBitmapStamps.resize(FPaintLayers.size());
  int64_t total = LayerBitmapBytes();
  while (total + ABytes > KLayerBitmapBudgetBytes) {
    int victim = -1;
    for (int i = 0; i < FPaintLayers.size(); ++i) {
      if (i == ALayer)
        continue;
      const THtmlPaintLayer &l = FPaintLayers[i];
      if (l.Bitmap.isNull() && l.ViewportBitmap.isNull())
        continue;
      if (victim < 0 || FLayerBitmapStamps[i] < FLayerBitmapStamps[victim])
        victim = i;
    }
    if (victim < 0)
      return false;
    THtmlPaintLayer &v = FPaintLayers[victim];
    total -= BitmapBytes(v.Bitmap) + BitmapBytes(v.ViewportBitmap);
    KeepSpareLayerImage(v.Bitmap);
    KeepSpareLayerImage(v.ViewportBitmap);
    v.ViewportBitmapBounds = TRectF();
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Layers

bool THtmlViewerViewport::LayerUsesBitmap(int ALayer) const
{
  if (ALayer < 0 || ALayer >= FPaintLayers.size())
    return false;
  if (FEditable && !FCaptureSnapshotMode)
    return false;
  const THtmlPaintLayer &layer = FPaintLayers[ALayer];
  const TRectF content = LayerContentBounds(ALayer);
  if (!IsFiniteRect(layer.Bounds) || !IsFiniteRect(content))
    return false;
  if (!FCaptureSnapshotMode && IsTallLayer(layer) && layer.ItemIndexes.size() == 1) {
    const int item = layer.ItemIndexes.first();
    // A tall nested document paints directly: only its visible part is drawn.
    if (item >= 0 && item < FItems.size() && FItems.at(item).Kind == THtmlPaintItemKind::mpiContainer &&
        !FItems.at(item).NestedHtml.isEmpty())
      return false;
  }
  const qreal ratio = LayerBitmapPixelRatio();
  const TRectF aligned = PixelAlignedRect(content, ratio);
  return PixelSizeAllowed(AlignedPixelExtent(aligned.Width(), ratio), AlignedPixelExtent(aligned.Height(), ratio));
}

void THtmlViewerViewport::RenderLayerBitmap(int ALayer)
{
  if (ALayer < 0 || ALayer >= FPaintLayers.size())
    return;
  const TLayerNesting nesting;
  if (nesting.Exceeded())
    return;
  if (!LayerUsesBitmap(ALayer)) {
    FPaintLayers[ALayer].Bitmap = QImage();
    return;
  }
  const qreal ratio = LayerBitmapPixelRatio();
  const TRectF bounds = PixelAlignedRect(LayerContentBounds(ALayer), ratio);
  {
    THtmlPaintLayer &layer = FPaintLayers[ALayer];
    layer.ViewportBitmap = QImage();
    layer.ViewportBitmapBounds = TRectF();
    const int64_t w = AlignedPixelExtent(bounds.Width(), ratio), h = AlignedPixelExtent(bounds.Height(), ratio);
    if (layer.Bitmap.isNull() || layer.Bitmap.width() != w || layer.Bitmap.height() != h ||
        layer.Bitmap.devicePixelRatio() != ratio) {
      KeepSpareLayerImage(layer.Bitmap);
      layer.Dirty = true;
      // Beyond the budget even after freeing every other bitmap: the layer paints directly.
      if (!ReserveLayerBitmapBytes(ALayer, w * h * 4))
        return;
      FPaintLayers[ALayer].Bitmap = MakeLayerImage(w, h, ratio);
      if (FPaintLayers[ALayer].Bitmap.isNull())
        return;
    }
  }
  if (FPaintLayers[ALayer].IsGroupLayer) {
    // Any change below a group stales the group's own bitmap.
    std::function<bool(int, int)> anyDirty = [&](int AIndex, int ADepth) {
      if (ADepth > 256)
        return false;
      for (const int c : FPaintLayers[AIndex].ChildLayerIndexes)
        if (c >= 0 && c < FPaintLayers.size() && c != AIndex &&
            (FPaintLayers[c].Dirty || anyDirty(c, ADepth + 1)))
          return true;
      return false;
    };
    if (anyDirty(ALayer, 0))
      FPaintLayers[ALayer].Dirty = true;
  }
  if (!FPaintLayers[ALayer].Dirty)
    return;

  QImage image = std::move(FPaintLayers[ALayer].Bitmap);
  FPaintLayers[ALayer].Bitmap = QImage();
  const int64_t bytes = BitmapBytes(image);
  FRenderingBitmapBytes += bytes;
  TScopeExit putBack([&] {
    FRenderingBitmapBytes -= bytes;
    if (ALayer < FPaintLayers.size())
      FPaintLayers[ALayer].Bitmap = std::move(image);
  });

  TPaintStateScope paintState(*this);
  FPaintingLayerBitmap = true;
  image.fill(Qt::transparent);
  const THtmlPaintLayer snapshot = FPaintLayers[ALayer];
  const TPointF origin{-bounds.Left, -bounds.Top};
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    THtmlQtCanvas canvas(painter);
    if (snapshot.IsGroupLayer) {
      for (const int child : snapshot.ChildLayerIndexes)
        if (child >= 0 && child < FPaintLayers.size() && child != ALayer)
          CompositeChildLayer(child, canvas, bounds);
    } else {
      for (const int index : snapshot.ItemIndexes)
        if (index >= 0 && index < FItems.size()) {
          const THtmlNestedPaintPassScope pass(LayerItemPass(ALayer, index), false);
          DrawPaintItem(canvas, TranslatePaintItem(FItems.at(index), origin));
        }
    }
  }
  if (snapshot.HasRoundedClip && snapshot.CornerRadius > 0.01f) {
    const TRectF clip = snapshot.HasClipRect ? TranslateRect(snapshot.ClipRect, origin) : TRectF();
    ClipBitmapToRoundedRect(image, ScaleRect(clip, ratio), snapshot.CornerRadius * float(ratio));
  }
  ApplyBitmapFilters(image, snapshot.LocalBlurPx * float(ratio), snapshot.LocalBrightness, snapshot.LocalGrayscale);
  FPaintLayers[ALayer].Dirty = false;
}

void THtmlViewerViewport::CompositeChildLayer(int AChild, IHtmlCanvas &ACanvas, const TRectF &AParentBounds)
{
  RenderLayerBitmap(AChild);
  const THtmlPaintLayer &child = FPaintLayers[AChild];
  const float opacity = std::clamp(child.CompositeOpacity, 0.0f, 1.0f);
  if (!(opacity > 0))
    return;
  const TPointF origin{-AParentBounds.Left, -AParentBounds.Top};
  const TRectF content = PixelAlignedRect(LayerContentBounds(AChild), LayerBitmapPixelRatio());
  const TRectF dest = TranslateRect(content, origin);
  TRectF clip;
  const bool clipped = LayerCompositeClip(child, clip);
  if (clipped) {
    clip = TranslateRect(clip, origin);
    if (!LayerRectHasArea(clip))
      return;
  } else if (!LayerRectHasArea(TransformRectBounds(dest, MatrixAroundRectOrigin(child.RelativeTransformMatrix, content,
                                                                        dest)))) {
    return;
  }
  const QImage bitmap = child.Bitmap;
  if (!bitmap.isNull()) {
    TouchLayerBitmap(AChild);
    DrawBitmapTransformed(&ACanvas, bitmap, content, dest, opacity, clipped, clip,
                          child.RelativeTransformMatrix);
    return;
  }
  // A child that gets no bitmap of its own (too large, or the budget is spent on the layers
  // being rendered) is still shown: painted straight into the group.
  PaintLayerDirect(AChild, ACanvas, origin, AParentBounds);
}

bool THtmlViewerViewport::PrepareLayerViewportBitmap(int ALayer, const TRectF &AVisibleRect)
{
  if (FEditable || FCaptureSnapshotMode || ALayer < 0 || ALayer >= FPaintLayers.size())
    return false;
  const qreal ratio = LayerBitmapPixelRatio();
  // The band spans what the layer paints across, nested markup beside its box included.
  const TRectF bounds = LayerContentBounds(ALayer);
  {
    const THtmlPaintLayer &layer = FPaintLayers[ALayer];
    if (!IsFiniteRect(bounds) || !LayerRectHasArea(bounds) || PixelExtent(bounds.Width(), ratio) > KLayerBitmapMaxSide ||
        !IsTallLayer(layer) || !IsIdentityMatrix(layer.RelativeTransformMatrix) || layer.LocalBlurPx > 0.01f ||
        std::abs(layer.LocalBrightness - 1) > 0.001f || layer.LocalGrayscale > 0.001f || layer.HasRoundedClip)
      return false;
  }
  const TRectF visible = ClipRectTo(AVisibleRect, bounds);
  if (!LayerRectHasArea(visible))
    return false;
  {
    const THtmlPaintLayer &layer = FPaintLayers[ALayer];
    if (!layer.ViewportBitmap.isNull() && !layer.Dirty &&
        RectContainsRect(layer.ViewportBitmapBounds, visible, KLayerContainTolerance))
      return true;
  }
  // A band spans three viewports and costs its first paint about three times the visible part:
  // a new plan's first paint shows the visible part straight and leaves the band to the next turn,
  // so no turn pays for both the plan's first paint and its bands.
  if (FFirstBandsOwed && FPaintLayers[ALayer].ViewportBitmap.isNull() && !FPaintingLayerBitmap && OnLayerImageThread()) {
    FFirstBandDeferred = true;
    return false;
  }
  const float H = std::max(ViewportHeight(), 256.0f);
  const float bandHeight = std::min(std::max(3 * H, 1536.0f), bounds.Height());
  const float top = std::max(std::min(bounds.Bottom - bandHeight, visible.Top - H), bounds.Top);
  const TRectF band = PixelAlignedRect(TRectF{bounds.Left, top, bounds.Right, top + bandHeight}, ratio);
  const int64_t w = AlignedPixelExtent(band.Width(), ratio), h = AlignedPixelExtent(band.Height(), ratio);
  if (!PixelSizeAllowed(w, h))
    return false;

  KeepSpareLayerImage(FPaintLayers[ALayer].ViewportBitmap);
  FPaintLayers[ALayer].ViewportBitmapBounds = TRectF();
  if (!ReserveLayerBitmapBytes(ALayer, w * h * 4))
    return false;
  QImage image = MakeLayerImage(w, h, ratio);
  if (image.isNull())
    return false;
  const int64_t bytes = BitmapBytes(image);
  FRenderingBitmapBytes += bytes;
  TScopeExit unpin([&] { FRenderingBitmapBytes -= bytes; });
  {
    TPaintStateScope paintState(*this);
    FHasPaintVisibleRectOverride = true;
    FPaintVisibleRectOverride = TRectF{0, 0, band.Width(), band.Height()};
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    THtmlQtCanvas canvas(painter);
    PaintLayerDirect(ALayer, canvas, TPointF{-band.Left, -band.Top}, band);
  }
  THtmlPaintLayer &layer = FPaintLayers[ALayer];
  layer.ViewportBitmap = std::move(image);
  layer.ViewportBitmapBounds = band;
  layer.Dirty = false;
  return true;
}

void THtmlViewerViewport::PaintLayerDirect(int ALayer, IHtmlCanvas &ACanvas, TPointF AOffset,
                                           const TRectF &AVisibleRect)
{
  if (ALayer < 0 || ALayer >= FPaintLayers.size())
    return;
  const TLayerNesting nesting;
  if (nesting.Exceeded())
    return;
  const THtmlPaintLayer layer = FPaintLayers[ALayer];
  if (!(layer.CompositeOpacity > 0))
    return;
  if (!RectsOverlap(LayerReachRect(ALayer), AVisibleRect))
    return;
  THtmlCanvasStateGuard state(ACanvas);
  TRectF clip;
  if (LayerCompositeClip(layer, clip)) {
    if (!LayerRectHasArea(clip))
      return;
    ACanvas.IntersectClipRect(TranslateRect(clip, AOffset));
  }
  const TMatrix m =
      MatrixAroundRectOrigin(layer.RelativeTransformMatrix, layer.Bounds, TranslateRect(layer.Bounds, AOffset));
  if (!IsIdentityMatrix(m))
    ACanvas.MultiplyMatrix(m);
  if (layer.IsGroupLayer) {
    for (const int child : layer.ChildLayerIndexes)
      if (child != ALayer)
        PaintLayerDirect(child, ACanvas, AOffset, AVisibleRect);
    return;
  }
  for (const int index : layer.ItemIndexes)
    if (DocumentItemReaches(index, AVisibleRect)) {
      const THtmlNestedPaintPassScope pass(LayerItemPass(ALayer, index), false);
      DrawDocumentItem(ACanvas, index, AOffset);
    }
}

bool THtmlViewerViewport::DocumentItemReaches(int AIndex, const TRectF &AVisibleRect) const
{
  if (AIndex < 0 || AIndex >= FItems.size())
    return false;
  const THtmlPaintItem &item = FItems.at(AIndex);
  if (RectsOverlap(ComputePaintItemVisualBounds(item), AVisibleRect))
    return true;
  if (item.Kind != THtmlPaintItemKind::mpiContainer && !IsTableKind(item))
    return false;
  // Nested markup can paint far beyond the item's own box (a moved or placed box inside it).
  const TRectF ink = CachedNestedMarkupInkBounds(AIndex);
  if (!LayerRectHasArea(ink))
    return false;
  if (RectsOverlap(ink, AVisibleRect))
    return true;
  return item.HasTransform &&
         RectsOverlap(TransformRectBounds(ink, BuildPaintItemTransform(
                                                   item.Rect, item.TransformOriginXIsPercent,
                                                   item.TransformOriginYIsPercent, item.TransformTranslateX,
                                                   item.TransformTranslateY, item.TransformScaleX,
                                                   item.TransformScaleY, item.TransformRotationDeg,
                                                   item.TransformOriginX, item.TransformOriginY,
                                                   item.TransformSkewXDeg, item.TransformSkewYDeg)),
                      AVisibleRect);
}

void THtmlViewerViewport::DrawDocumentItem(IHtmlCanvas &ACanvas, int AIndex, TPointF AOffset, bool AOwnEffects)
{
  if (AIndex < 0 || AIndex >= FItems.size())
    return;
  const auto draw = [&] {
    if (AOwnEffects)
      PaintSceneItemWithEffects(*this, ACanvas, FItems.at(AIndex), AOffset, FPaintingLayerBitmap,
                                GetViewerPaintVisibleRect(this, KHtmlNestedDrawVisibleMargin),
                                !FEditable || FCaptureSnapshotMode);
    else
      DrawPaintItem(ACanvas, TranslatePaintItem(FItems.at(AIndex), AOffset));
  };
  bool unculled = false;
  if (!FPaintingLayerBitmap)
    CachedNestedMarkupInkBounds(AIndex, &unculled);
  if (!unculled) {
    draw();
    return;
  }
  // The nested drawing culls each level by its own boxes; markup that paints far beyond them is
  // drawn whole instead, as for a layer bitmap.
  TPaintStateScope paintState(*this);
  FPaintingLayerBitmap = true;
  draw();
}

void THtmlViewerViewport::DrawPaintItem(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem)
{
  switch (AItem.Kind) {
  case THtmlPaintItemKind::mpiText: DrawTextItem(ACanvas, AItem); break;
  case THtmlPaintItemKind::mpiRule: DrawRuleItem(ACanvas, AItem); break;
  case THtmlPaintItemKind::mpiImage: DrawImageItem(ACanvas, AItem); break;
  case THtmlPaintItemKind::mpiTableRow: DrawTableCellItem(ACanvas, AItem); break;
  case THtmlPaintItemKind::mpiTableGroup: DrawTableItem(ACanvas, AItem); break;
  case THtmlPaintItemKind::mpiContainer: DrawContainerItem(ACanvas, AItem); break;
  }
}

// ---------------------------------------------------------------------------------------------
// The document

void THtmlViewerViewport::PaintFallbackItems(IHtmlCanvas &ACanvas, const TRectF &AVisibleRect, TPointF AOffset)
{
  // In the order the plan's layers paint in, each item with its own effects: a flow box with an
  // effect of its own goes above the later flow boxes. Boxes inside a box whose opacity, filter,
  // transform or clip applies to them as a group (a translucent flex box's children are items of
  // their own) paint through that box's effect with it, as the plan's group layer composites them.
  const std::vector<qsizetype> order = FlowEffectPaintOrder(FItems);
  const THtmlSceneEffectGroups groups =
      BuildSceneEffectGroups(SceneEffectGroupOwners(FItems, FLayoutKernel), FItems.size(), order,
                             [this](qsizetype AIndex) { return ComputePaintItemVisualBounds(FItems.at(AIndex)); });
  const auto failed = [this](qsizetype AIndex, const Exception &AError) {
    LogPaintFailure(QString::asprintf("paint fallback item failed idx=%d kind=%d err=%s: %s", int(AIndex),
                                      int(FItems.at(AIndex).Kind), AError.ClassName().toUtf8().constData(),
                                      AError.Message().toUtf8().constData()));
  };
  const bool effects = !FEditable || FCaptureSnapshotMode;
  std::function<void(IHtmlCanvas &, qsizetype, int)> paintGroup = [&](IHtmlCanvas &ATarget, qsizetype AIndex,
                                                                       int ADepth) {
    THtmlCanvasStateGuard state(ATarget);
    if (!groups.Grouped() || groups.Members[size_t(AIndex)].empty() || ADepth >= KHtmlNestedDrawDepthLimit) {
      // No layer composites the item's opacity, filters, clip and transform here: it takes them along.
      DrawDocumentItem(ATarget, int(AIndex), AOffset, true);
      return;
    }
    const std::function<void(IHtmlCanvas &)> paintMembers = [&](IHtmlCanvas &AInner) {
      for (const qsizetype m : groups.Members[size_t(AIndex)]) {
        try {
          paintGroup(AInner, m, ADepth + 1);
        } catch (const Exception &e) {
          failed(m, e);
        }
      }
    };
    // As DrawDocumentItem: markup painting far beyond the box is drawn whole.
    bool unculled = false;
    if (!FPaintingLayerBitmap)
      CachedNestedMarkupInkBounds(int(AIndex), &unculled);
    TPaintStateScope paintState(*this);
    FPaintingLayerBitmap = FPaintingLayerBitmap || unculled;
    PaintSceneItemWithEffects(*this, ATarget, FItems.at(AIndex), AOffset, FPaintingLayerBitmap,
                              GetViewerPaintVisibleRect(this, KHtmlNestedDrawVisibleMargin), effects, paintMembers,
                              groups.Bounds[size_t(AIndex)]);
  };
  // Boxes in flow whose markup holds positioned boxes paint those again in the positioned pass,
  // as the plan's layers do: in paint order before the first positioned box after them, before
  // any box of a positive z-index.
  std::vector<int> passes;
  size_t nextPass = 0;
  const auto paintPasses = [&](bool AAll, int32_t ABefore) {
    for (; nextPass < passes.size() && (AAll || FItems.at(passes[nextPass]).PaintOrder < ABefore); ++nextPass)
      PaintPositionedPass(-1, passes[nextPass], ACanvas, AOffset);
  };
  for (qsizetype n = 0; n < FItems.size(); ++n) {
    const qsizetype i = order.empty() ? n : order[size_t(n)];
    if (groups.OwnerOf(i) >= 0)
      continue;
    const THtmlPaintItem &item = FItems.at(i);
    const int32_t bucket = PaintItemOrderKey(item).Bucket;
    if (bucket >= 3)
      paintPasses(true, 0);
    else if (bucket == 2 || PaintItemPaintsAsOneUnit(item))
      paintPasses(false, item.PaintOrder);
    const bool groupReaches = groups.Grouped() && !groups.Members[size_t(i)].empty() &&
                              RectsOverlap(groups.Bounds[size_t(i)], AVisibleRect);
    if (!groupReaches && !DocumentItemReaches(int(i), AVisibleRect))
      continue;
    const bool inPasses = bucket <= 1 && !(groups.Grouped() && !groups.Members[size_t(i)].empty()) &&
                          ItemPaintsInPasses(int(i));
    const THtmlNestedPaintPassScope pass(inPasses ? THtmlNestedPaintPass::Flow : THtmlNestedPaintPass::Whole, false);
    try {
      paintGroup(ACanvas, i, 0);
    } catch (const Exception &e) {
      failed(i, e);
    }
    if (inPasses)
      passes.push_back(int(i));
  }
  paintPasses(true, 0);
}

void THtmlViewerViewport::PaintLayers(IHtmlCanvas &ACanvas, const TRectF &AVisibleRect, TPointF AOffset)
{
  // Items are drawn in canvas coordinates, so the visible area the item painters cull against
  // is moved there too (unless a band rendering already set its own).
  TPaintStateScope paintState(*this);
  if (!FHasPaintVisibleRectOverride) {
    FHasPaintVisibleRectOverride = true;
    FPaintVisibleRectOverride = TranslateRect(AVisibleRect, AOffset);
  }

  if (FPaintLayers.isEmpty()) {
    PaintFallbackItems(ACanvas, AVisibleRect, AOffset);
    return;
  }

  // Boxes of the root context's flow whose markup holds positioned boxes: those paint again in
  // the positioned pass, in paint order among the positioned layers (before the first that
  // follows the box, before any of a positive z-index), above every later box in flow. The root
  // layers come in paint order, the flow's before the positioned ones, so the boxes are gathered
  // as their layers come.
  struct TPositionedPass {
    int32_t PaintOrder;
    int Layer, Item;
  };
  std::vector<TPositionedPass> passes;
  size_t nextPass = 0;
  const auto paintPasses = [&](bool AAll, int32_t ABefore) {
    for (; nextPass < passes.size() && (AAll || passes[nextPass].PaintOrder < ABefore); ++nextPass)
      PaintPositionedPass(passes[nextPass].Layer, passes[nextPass].Item, ACanvas, AOffset);
  };

  for (int L = 0; L < FPaintLayers.size(); ++L) {
    if (FPaintLayers[L].ParentLayerIndex != -1)
      continue;
    if (nextPass < passes.size()) {
      const THtmlPaintLayer &root = FPaintLayers[L];
      THtmlStackingContextPhase phase = THtmlStackingContextPhase::mscpInFlow;
      int32_t order = 0;
      if (root.IsGroupLayer && root.OwnedContextIndex >= 0 && root.OwnedContextIndex < FStackingContexts.size()) {
        phase = FStackingContexts[root.OwnedContextIndex].Phase;
        order = FStackingContexts[root.OwnedContextIndex].PaintOrder;
      } else if (root.ChunkIndex >= 0 && root.ChunkIndex < FPaintChunks.size()) {
        phase = StackingPhaseOf(FPaintChunks[root.ChunkIndex]);
        order = FPaintChunks[root.ChunkIndex].PaintOrder;
      }
      if (phase == THtmlStackingContextPhase::mscpPositiveZ)
        paintPasses(true, 0);
      else if (phase == THtmlStackingContextPhase::mscpPositionedAuto)
        paintPasses(false, order);
    }
    if (!FPaintLayers[L].IsGroupLayer) {
      THtmlPaintLayer &layer = FPaintLayers[L];
      for (const int index : layer.ItemIndexes) {
        if (index < 0 || index >= FItems.size())
          continue;
        const TRectF vb = ComputePaintItemVisualBounds(FItems.at(index));
        if (IsFiniteRect(vb) && !RectContainsRect(layer.Bounds, vb, KLayerContainTolerance)) {
          layer.Bounds = UnionRects(layer.Bounds, vb);
          layer.Dirty = true;
        }
      }
    }
    if (!RectsOverlap(LayerReachRect(L), AVisibleRect))
      continue;
    if (LayerPaintsRootFlow(L))
      for (const int index : FPaintLayers[L].ItemIndexes)
        if (index >= 0 && index < FItems.size() &&
            (FItems.at(index).Kind == THtmlPaintItemKind::mpiContainer || IsTableKind(FItems.at(index))) &&
            DocumentItemReaches(index, AVisibleRect) && ItemPaintsInPasses(index)) {
          const TPositionedPass p{FItems.at(index).PaintOrder, L, index};
          passes.insert(std::upper_bound(passes.begin() + qsizetype(nextPass), passes.end(), p,
                                         [](const TPositionedPass &A, const TPositionedPass &B) {
                                           return A.PaintOrder < B.PaintOrder;
                                         }),
                        p);
        }
    const THtmlPaintLayer &layer = FPaintLayers[L];
    const int chunk = layer.ChunkIndex;

    if (LayerUsesBitmap(L)) {
      bool composited = false;
      try {
        RenderLayerBitmap(L);
        const THtmlPaintLayer &rendered = FPaintLayers[L];
        const QImage bitmap = rendered.Bitmap;
        if (!bitmap.isNull()) {
          composited = true;
          TouchLayerBitmap(L);
          TRectF clip;
          const bool clipped = LayerCompositeClip(rendered, clip);
          const TRectF content = PixelAlignedRect(LayerContentBounds(L), LayerBitmapPixelRatio());
          if (rendered.CompositeOpacity > 0 && !(clipped && !LayerRectHasArea(clip))) {
            if (!FCaptureSnapshotMode && IsIdentityMatrix(rendered.RelativeTransformMatrix) && IsTallLayer(rendered))
              DrawBitmapClipped(&ACanvas, bitmap, content, clip, clipped, rendered.CompositeOpacity, AOffset,
                                AVisibleRect);
            else
              DrawBitmapTransformed(&ACanvas, bitmap, content, TranslateRect(content, AOffset),
                                    rendered.CompositeOpacity, clipped, TranslateRect(clip, AOffset),
                                    rendered.RelativeTransformMatrix);
          }
        }
      } catch (const Exception &e) {
        LogPaintFailure(LayerFailureText("paint layer composite failed idx=%d chunk=%d err=%s: %s", L, chunk, e));
        continue;
      }
      if (composited)
        continue;
    }

    try {
      if (PrepareLayerViewportBitmap(L, AVisibleRect)) {
        const THtmlPaintLayer &banded = FPaintLayers[L];
        const QImage band = banded.ViewportBitmap;
        if (!band.isNull()) {
          TouchLayerBitmap(L);
          TRectF clip;
          const bool clipped = LayerCompositeClip(banded, clip);
          if (!(clipped && !LayerRectHasArea(clip)))
            DrawBitmapTransformed(&ACanvas, band, banded.ViewportBitmapBounds,
                                  TranslateRect(banded.ViewportBitmapBounds, AOffset), banded.CompositeOpacity, clipped,
                                  TranslateRect(clip, AOffset), TMatrix());
          continue;
        }
      }
      PaintLayerDirect(L, ACanvas, AOffset, AVisibleRect);
    } catch (const Exception &e) {
      LogPaintFailure(LayerFailureText("direct paint layer failed idx=%d chunk=%d err=%s: %s", L, chunk, e));
    }
  }
  paintPasses(true, 0);
  if (!FPaintingLayerBitmap && FFirstBandsOwed) {
    // Paints until the timer (a pending update painting in the same sweep) stay straight too.
    if (FFirstBandDeferred && !FFirstBandTimerDue) {
      FFirstBandTimerDue = true;
      // A frame later: a zero timer's repaint runs in the same sweep of the event loop as
      // this paint, before timers and input that are due, which would join the two again.
      QTimer::singleShot(16, this, [this] {
        FFirstBandTimerDue = false;
        FFirstBandsOwed = false;
        if (!FDestroying && FCanvas)
          FCanvas->update();
      });
    } else if (!FFirstBandTimerDue) {
      FFirstBandsOwed = false;
    }
  }
}

void THtmlViewerViewport::PaintSceneToCanvas(IHtmlCanvas &ACanvas, const TRectF &ADestRect)
{
  RequestImageLayoutRefresh();
  THtmlCanvasStateGuard state(ACanvas);
  ACanvas.SetFillSolid(FDocumentBackgroundColor);
  ACanvas.FillRect(ADestRect, 0, 0);
  if (!FLoadingText.isEmpty()) {
    ACanvas.SetFillSolid(KHtmlViewerLoadingTextColor);
    ACanvas.FillText(ADestRect, FLoadingText, THtmlCanvasTextAlign::hctaLeading, THtmlCanvasTextVAlign::hctvTop,
                     THtmlTextDirectionKind::mtdAuto);
    return;
  }
  ACanvas.IntersectClipRect(ADestRect);
  const float y = ContentScrollPosition().Y;
  PaintLayers(ACanvas, TRectF{-100000, y - 200, 100000, y + ADestRect.Height() + 200},
              TPointF{ADestRect.Left, ADestRect.Top - y});
}

// ---------------------------------------------------------------------------------------------
// The loading skeleton

void THtmlViewerViewport::DrawDocumentSkeleton(IHtmlCanvas &ACanvas)
{
  THtmlCanvasStateGuard state(ACanvas);
  const float viewWidth = ViewportWidth();
  const float W = std::min(std::max(viewWidth - 32, 220.0f), 600.0f);
  const float X = std::max((viewWidth - W) / 2, 16.0f);
  float Y = 22;
  auto bar = [&](float AHeight, float AFraction) {
    ACanvas.SetFillSolid(KSkeletonBarColor);
    const float r = 0.35f * AHeight;
    ACanvas.FillRect(TRectF{X, Y, X + AFraction * W, Y + AHeight}, r, r);
    Y += AHeight + 10;
  };
  auto box = [&](const TRectF &ARect, float AIcon) {
    ACanvas.SetFillSolid(KSkeletonBoxFill);
    ACanvas.FillRect(ARect, 3, 3);
    ACanvas.SetStroke(KSkeletonBoxStroke, 1, false);
    ACanvas.StrokeRect(ARect, 3, 3);
    const float cx = (ARect.Left + ARect.Right) / 2, cy = (ARect.Top + ARect.Bottom) / 2;
    DrawMissingImageIcon(ACanvas, TRectF{cx - AIcon / 2, cy - AIcon / 2, cx + AIcon / 2, cy + AIcon / 2});
  };

  bar(17, 0.58f);
  bar(10, 0.34f);
  Y += 8;
  const int n = std::clamp(int(FSkeletonImagePlaceholderCount), 0, 4);
  if (n > 0) {
    const TRectF r{X, Y, X + W, Y + std::min(std::max(0.29f * W, 110.0f), 190.0f)};
    box(r, 34);
    Y = r.Bottom + 18;
  }
  bar(12, 0.92f);
  bar(12, 0.78f);
  bar(12, 0.86f);
  if (n >= 2) {
    Y += 8;
    const float B = (W - 12) / 2;
    const float h = std::min(std::max(0.55f * B, 78.0f), 120.0f);
    box(TRectF{X, Y, X + B, Y + h}, 30);
    if (n >= 3)
      box(TRectF{X + B + 12, Y, X + 2 * B + 12, Y + h}, 30);
    Y += h + 16;
    bar(12, 0.64f);
  }
}

} // namespace kivHtml
