#include "html/scene/kivHtml.CanvasStateGuard.h"
#include "html/scene/kivHtml.SceneNestedDraw.h"

#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/pipeline/uHtmlViewerPrepareCore.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.ScenePaintOrder.h"
#include "html/scene/kivHtml.ScenePlacement.h"
#include "html/scene/kivHtml.TablePaintModel.h"
#include "platform/rtl/Exception.h"

#include <QPainter>

#include <algorithm>
#include <functional>
#include <cmath>
#include <numeric>
#include <optional>
#include <vector>

namespace kivHtml {

namespace {

void NestedDrawLog(const QString &AText) { MailComponentLog(QStringLiteral("MAILHTML"), AText); }

// Touching edges count as overlapping.
bool NestedDrawOverlaps(const TRectF &A, const TRectF &B)
{
  return A.Left <= B.Right && B.Left <= A.Right && A.Top <= B.Bottom && B.Top <= A.Bottom;
}

void PaintNestedItem(IHtmlSceneViewer &AViewer, IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem)
{
  switch (AItem.Kind) {
  case THtmlPaintItemKind::mpiText:
    AViewer.DrawTextItem(ACanvas, AItem);
    break;
  case THtmlPaintItemKind::mpiRule:
    AViewer.DrawRuleItem(ACanvas, AItem);
    break;
  case THtmlPaintItemKind::mpiImage:
    AViewer.DrawImageItem(ACanvas, AItem);
    break;
  case THtmlPaintItemKind::mpiTableRow:
    AViewer.DrawTableCellItem(ACanvas, AItem);
    break;
  case THtmlPaintItemKind::mpiTableGroup:
    AViewer.DrawTableItem(ACanvas, AItem);
    break;
  case THtmlPaintItemKind::mpiContainer:
    AViewer.DrawContainerItem(ACanvas, AItem);
    break;
  }
}

// Limits of one composite bitmap, in device pixels (as for the viewer's layer bitmaps), and of
// all composite bitmaps alive on a thread at once: composites nest with the fragments, and each
// level holds its bitmap while the levels inside it paint.
constexpr int KNestedCompositeMaxSide = 8192;
constexpr int64_t KNestedCompositeMaxPixels = 8388608;
constexpr int64_t KNestedCompositeBudgetBytes = 64LL * 1024 * 1024;
thread_local int64_t GNestedCompositeBytes = 0;

class TNestedCompositeBytes {
public:
  explicit TNestedCompositeBytes(int64_t ABytes) : FBytes(ABytes) { GNestedCompositeBytes += FBytes; }
  ~TNestedCompositeBytes() { GNestedCompositeBytes -= FBytes; }
  TNestedCompositeBytes(const TNestedCompositeBytes &) = delete;
  TNestedCompositeBytes &operator=(const TNestedCompositeBytes &) = delete;

private:
  int64_t FBytes;
};

bool NestedRectHasArea(const TRectF &ARect) { return ARect.Width() > 0 && ARect.Height() > 0; }

// The item's transform in the coordinates it is drawn in, its box as the reference for the origin.
TMatrix NestedItemTransform(const THtmlPaintItem &AItem)
{
  if (!AItem.HasTransform)
    return TMatrix();
  return BuildPaintItemTransform(AItem.Rect, AItem.TransformOriginXIsPercent, AItem.TransformOriginYIsPercent,
                                 AItem.TransformTranslateX, AItem.TransformTranslateY, AItem.TransformScaleX,
                                 AItem.TransformScaleY, AItem.TransformRotationDeg, AItem.TransformOriginX,
                                 AItem.TransformOriginY, AItem.TransformSkewXDeg, AItem.TransformSkewYDeg);
}

thread_local THtmlNestedPaintPass GNestedPaintPass = THtmlNestedPaintPass::Whole;
thread_local bool GNestedPaintMuted = false;

// Boxes that lay out markup of their own: the positioned pass looks inside them.
bool NestedDrawCarriesMarkup(const THtmlPaintItem &AItem)
{
  return AItem.Kind == THtmlPaintItemKind::mpiContainer || AItem.Kind == THtmlPaintItemKind::mpiTableRow ||
         AItem.Kind == THtmlPaintItemKind::mpiTableGroup;
}

} // namespace

THtmlNestedPaintPass NestedPaintPass() { return GNestedPaintPass; }
bool NestedPaintMuted() { return GNestedPaintMuted; }

THtmlNestedPaintPassScope::THtmlNestedPaintPassScope(THtmlNestedPaintPass APass, bool AMuted)
    : FPass(GNestedPaintPass), FMuted(GNestedPaintMuted)
{
  GNestedPaintPass = APass;
  GNestedPaintMuted = AMuted;
}

THtmlNestedPaintPassScope::~THtmlNestedPaintPassScope()
{
  GNestedPaintPass = FPass;
  GNestedPaintMuted = FMuted;
}

bool PaintItemPaintsInPositionedPass(const THtmlPaintItem &AItem) { return PaintItemOrderKey(AItem).Bucket >= 2; }

bool PaintItemPaintsAsOneUnit(const THtmlPaintItem &AItem)
{
  return PaintItemHasVisualEffect(AItem) || PaintItemGroupsItsDescendants(AItem);
}

void PaintSceneItemWithEffects(IHtmlSceneViewer &AViewer, IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem,
                               TPointF AOffset, bool ALayer, const TRectF &AVisible, bool AEffects,
                               const std::function<void(IHtmlCanvas &)> &APaintMembers, const TRectF &AMembersBounds)
{
  const THtmlPaintItem item = TranslatePaintItem(AItem, AOffset);
  const float opacity = std::isfinite(item.Opacity) ? std::clamp(item.Opacity, 0.0f, 1.0f) : 1.0f;
  if (AEffects && !(opacity > 0.001f))
    return;
  const float blur = item.HasFilter && std::isfinite(item.FilterBlurPx) ? std::clamp(item.FilterBlurPx, 0.0f, 1e4f) : 0;
  const float brightness =
      item.HasFilter && std::isfinite(item.FilterBrightness) ? std::clamp(item.FilterBrightness, 0.0f, 8.0f) : 1;
  const float grayscale =
      item.HasFilter && std::isfinite(item.FilterGrayscale) ? std::clamp(item.FilterGrayscale, 0.0f, 1.0f) : 0;
  const bool filtered = AEffects && (blur > 0.01f || std::abs(brightness - 1) > 0.001f || grayscale > 0.001f);
  const bool rounded = AEffects && item.OverflowHidden && item.CornerRadius > 0.01f;
  const bool translucent = AEffects && opacity < 0.999f;
  const TMatrix m = NestedItemTransform(item);
  const bool transformed = !IsIdentityMatrix(m);
  bool clipped = false;
  TRectF clip;
  if (item.HasLocalClipRect) {
    clip = TranslateRect(item.LocalClipRect, AOffset);
    if (!NestedRectHasArea(clip))
      return;
    clipped = true;
  }
  const auto paintClipped = [&](IHtmlCanvas &ATarget) {
    THtmlCanvasStateGuard state(ATarget);
    if (clipped)
      ATarget.IntersectClipRect(clip);
    PaintNestedItem(AViewer, ATarget, item);
    if (APaintMembers)
      APaintMembers(ATarget);
  };
  const auto paintDirect = [&] {
    THtmlCanvasStateGuard state(ACanvas);
    if (transformed)
      ACanvas.MultiplyMatrix(m);
    paintClipped(ACanvas);
  };
  if (!translucent && !filtered && !rounded) {
    paintDirect();
    return;
  }

  // The bitmap covers the item's untransformed visual bounds, inside its clip, and, when the
  // canvas culls, only what can reach the visible area (the blur reads twice its radius around).
  THtmlPaintItem plain = item;
  plain.HasTransform = false;
  TRectF area = ComputePaintItemVisualBounds(plain);
  if (APaintMembers && NestedRectHasArea(AMembersBounds))
    area = UnionRects(area, TranslateRect(AMembersBounds, AOffset));
  if (clipped)
    area = ClipRectTo(clip, area);
  if (!ALayer) {
    TRectF reach = transformed ? TransformRectBounds(AVisible, InvertAffineMatrix(m)) : AVisible;
    const float grow = 2 * blur;
    reach = {reach.Left - grow, reach.Top - grow, reach.Right + grow, reach.Bottom + grow};
    area = ClipRectTo(reach, area);
  }
  if (!IsFiniteRect(area) || !NestedRectHasArea(area))
    return;
  // Whole units, then whole device pixels: the bitmap goes back onto the canvas one to one. A
  // bitmap of the rounded-up pixel size of a fractional extent (an odd number of units at a ratio
  // of 1.5) drawn back into that extent is squeezed and drops a row or a column.
  const float ratio = std::clamp(ACanvas.DevicePixelRatio(), 1.0f, 8.0f);
  const double r = double(ratio);
  area = {float(std::floor(std::floor(double(area.Left)) * r) / r), float(std::floor(std::floor(double(area.Top)) * r) / r),
          float(std::ceil(std::ceil(double(area.Right)) * r) / r), float(std::ceil(std::ceil(double(area.Bottom)) * r) / r)};
  const double w = std::round(double(area.Width()) * r), h = std::round(double(area.Height()) * r);
  if (!(w >= 1 && h >= 1 && w <= KNestedCompositeMaxSide && h <= KNestedCompositeMaxSide &&
        w * h <= double(KNestedCompositeMaxPixels)) ||
      GNestedCompositeBytes + int64_t(w) * int64_t(h) * 4 > KNestedCompositeBudgetBytes) {
    paintDirect();
    return;
  }
  QImage image(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) {
    paintDirect();
    return;
  }
  const TNestedCompositeBytes pinned(int64_t(image.sizeInBytes()));
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The item keeps its coordinates, so the painters inside cull against the same visible area.
    painter.translate(-area.Left, -area.Top);
    THtmlQtCanvas canvas(painter);
    paintClipped(canvas);
  }
  if (rounded) {
    const TRectF box = TranslateRect(item.Rect, TPointF{-area.Left, -area.Top});
    ClipBitmapToRoundedRect(image, TRectF{box.Left * ratio, box.Top * ratio, box.Right * ratio, box.Bottom * ratio},
                            item.CornerRadius * ratio);
  }
  ApplyBitmapFilters(image, blur * ratio, brightness, grayscale);
  DrawBitmapTransformed(&ACanvas, image, area, area, opacity, false, TRectF(), m);
}

void DrawNestedHtml(IHtmlSceneViewer *AViewer, IHtmlCanvas &ACanvas, const TRectF &ARect, const QString &AHtml)
{
  if (AViewer == nullptr || TrimAscii(QStringView(AHtml)).isEmpty())
    return;
  if (AViewer->SceneUsesDeferredContentPlaceholders() && !AViewer->CaptureSnapshotMode()) {
    AViewer->DrawSkeletonPlaceholder(ACanvas, ARect);
    return;
  }
  QString html = AHtml;
  const int d = SceneThreadContext().NestedDrawDepth;
  const bool log = MailComponentLogEnabled();
  if (d >= KHtmlNestedDrawDepthLimit) {
    if (log)
      NestedDrawLog(QStringLiteral("nested-scene draw depth limit hit depth=%1 html=%2")
                  .arg(d)
                  .arg(MakeHtmlHashKey(AHtml).mid(5, 12)));
    return;
  }
  if (d == KHtmlNestedDrawFallbackDepth) {
    if (log)
      NestedDrawLog(QStringLiteral("nested-scene draw fallback depth=%1 html=%2")
                  .arg(d)
                  .arg(MakeHtmlHashKey(AHtml).mid(5, 12)));
    // The innermost level shows the fragment as text, which cannot nest further.
    html = TextToViewerHtml(AHtml);
  }
  // Depth, embedded styles and viewer return to their values at entry on every way out.
  THtmlSceneContextScope scope;
  scope.EnterNestedDraw();
  TRectF r = ARect;
  if (!(r.Width() > 0))
    return;
  if (!(r.Height() > 0))
    r.Bottom = r.Top + 1;
  float W = std::max(r.Width(), 24.0f);
  if (AHtml.size() > 2048 && W < 40)
    W = 40;
  const bool layer = AViewer->PaintingLayerBitmap();
  const TRectF visible = GetViewerPaintVisibleRect(AViewer, KHtmlNestedDrawVisibleMargin);
  if (!layer && !NestedDrawOverlaps(r, visible))
    return;
  scope.SetEmbeddedStylesText(AViewer->EmbeddedStylesText());
  scope.SetActiveViewer(AViewer);
  const THtmlSceneCacheEntryPtr entry = GetNestedSceneEntry(html, AViewer, W);
  const THtmlPaintItems &items = entry->Items;
  const bool hasBounds = entry->ItemVisualBounds.size() == items.size();
  const TPointF offset{r.Left, r.Top};
  const std::vector<qsizetype> order = FlowEffectPaintOrder(items);
  const auto boundsOf = [&](qsizetype AIndex) {
    return hasBounds ? entry->ItemVisualBounds[AIndex] : ComputePaintItemVisualBounds(items[AIndex]);
  };
  const auto paintFailed = [&](qsizetype AIndex, const Exception &AError) {
    if (log)
      NestedDrawLog(QStringLiteral("nested scene draw failed idx=%1 kind=%2 err=%3: %4")
                        .arg(AIndex)
                        .arg(int(items[AIndex].Kind))
                        .arg(AError.ClassName(), AError.Message()));
  };
  // Boxes inside a box whose opacity, filter, transform or clip applies to them as a group (a
  // translucent flex box's children are items of their own) paint with that box, through its
  // effect, in their paint order; the box is culled by the bounds of the whole group.
  const THtmlSceneEffectGroups groups = BuildSceneEffectGroups(entry->ItemGroupOwners, items.size(), order, boundsOf);
  const bool grouped = groups.Grouped();
  const std::vector<std::vector<qsizetype>> &members = groups.Members;
  const std::vector<TRectF> &groupBounds = groups.Bounds;
  const auto ownerOf = [&](qsizetype AIndex) { return groups.OwnerOf(AIndex); };
  std::function<void(IHtmlCanvas &, qsizetype, int)> paintGroup = [&](IHtmlCanvas &ATarget, qsizetype AIndex,
                                                                       int ADepth) {
    if (!grouped || members[size_t(AIndex)].empty() || ADepth >= KHtmlNestedDrawDepthLimit) {
      PaintSceneItemWithEffects(*AViewer, ATarget, items[AIndex], offset, layer, visible);
      return;
    }
    const std::function<void(IHtmlCanvas &)> paintMembers = [&](IHtmlCanvas &AInner) {
      for (const qsizetype m : members[size_t(AIndex)]) {
        try {
          paintGroup(AInner, m, ADepth + 1);
        } catch (const Exception &e) {
          paintFailed(m, e);
        }
      }
    };
    PaintSceneItemWithEffects(*AViewer, ATarget, items[AIndex], offset, layer, visible, true, paintMembers,
                              groupBounds[size_t(AIndex)]);
  };
  const THtmlNestedPaintPass pass = GNestedPaintPass;
  for (qsizetype n = 0; n < items.size(); ++n) {
    const qsizetype i = order.empty() ? n : order[size_t(n)];
    if (ownerOf(i) >= 0)
      continue;
    // Within a pass, each box of this markup paints whole, in that pass only, or goes on with
    // the pass into its own markup (a box in flow in the positioned pass paints nothing itself).
    std::optional<THtmlNestedPaintPassScope> passScope;
    if (pass != THtmlNestedPaintPass::Whole) {
      const THtmlPaintItem &item = items[i];
      const bool positioned = PaintItemPaintsInPositionedPass(item);
      const bool unit = PaintItemPaintsAsOneUnit(item) || (grouped && !members[size_t(i)].empty());
      if (pass == THtmlNestedPaintPass::Flow) {
        if (positioned)
          continue;
        if (unit)
          passScope.emplace(THtmlNestedPaintPass::Whole, false);
      } else if (positioned) {
        passScope.emplace(THtmlNestedPaintPass::Whole, false);
      } else if (unit || !NestedDrawCarriesMarkup(item)) {
        continue;
      }
    }
    if (!layer) {
      const TRectF bounds = TranslateRect(grouped ? groupBounds[size_t(i)] : boundsOf(i), offset);
      if (!NestedDrawOverlaps(bounds, visible))
        continue;
    }
    try {
      paintGroup(ACanvas, i, 0);
    } catch (const Exception &e) {
      paintFailed(i, e);
    }
  }
}

} // namespace kivHtml
