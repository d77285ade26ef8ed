/*
 * Reduces paint items to one number: the lowest edge they reach, or how strongly an image URL
 * affects an item's layout. The height measurement starts the extent recursion at depth 0 with no
 * offset. Each level passes its content corner down as the next offset, so nested bottoms stay in
 * the outermost scene's coordinates. The impact check gathers the item's own images, nested
 * markup, text tokens, cells and table rows, and 2 outranks 1.
 */
#include "html/scene/kivHtml.SceneExtent.h"

#include <algorithm>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneNested.h"

namespace kivHtml {

float MeasureSceneItemsExtent(const THtmlPaintItems &AItems, IHtmlSceneViewer *AViewer, TPointF AOffset, int ADepth,
                              bool AInFlowOnly)
{
  if (ADepth > KHtmlNestedSceneDepthLimit)
    return 0;
  float extent = 0;
  for (const THtmlPaintItem &item : AItems) {
    // Skipping here also drops the item's nested content.
    if (item.VisibilityHidden || (AInFlowOnly && item.PositionKind == THtmlPositionKind::mpRelative))
      continue;
    // Only the moved rectangle is read, so the item is not copied.
    const TRectF rect = TranslateRect(item.Rect, AOffset);
    extent = std::max(extent, rect.Bottom);
    if (item.Kind != THtmlPaintItemKind::mpiContainer || item.OverflowHidden ||
        TrimAscii(QStringView(item.NestedHtml)).isEmpty())
      continue;
    // With top 100, paddings of 8 and a recorded height of 300, the reach is 416, and no nested
    // scene has to be fetched.
    if (item.NestedVisualHeight > 0) {
      extent = std::max(extent, rect.Top + std::max(item.PaddingTop, 0.0f) + item.NestedVisualHeight +
                                    std::max(item.PaddingBottom, 0.0f));
      continue;
    }
    const TRectF content = TranslateRect(PaintItemContentRect(item), AOffset);
    // The negated test also rejects a NaN width.
    if (!(content.Width() > 0))
      continue;
    const THtmlSceneCacheEntryPtr nested = GetNestedSceneEntry(item.NestedHtml, AViewer, content.Width());
    extent = std::max(extent,
                      MeasureSceneItemsExtent(nested->Items, AViewer, TPointF{content.Left, content.Top}, ADepth + 1,
                                              AInFlowOnly));
  }
  return extent;
}

float MeasureSceneItemsHeight(const THtmlPaintItems &AItems, IHtmlSceneViewer *AViewer, float ATop,
                              float AFlowHeight, bool AInFlowOnly)
{
  const float e = MeasureSceneItemsExtent(AItems, AViewer, TPointF{0, 0}, 0, AInFlowOnly);
  // ATop counts only when something was reached: top 20, extent 300 and flow height 310 give 320.
  if (e > 0)
    return std::max(std::max(ATop, 0.0f) + e, AFlowHeight);
  return AFlowHeight;
}

uint8_t GetSceneImageLayoutImpact(const THtmlPaintItem &AItem, const QString &AUrl)
{
  uint8_t impact = 0;
  if (!AItem.ImageKey.isEmpty() && ImageUrlsEqual(AItem.ImageKey, AUrl)) {
    // One missing size hint is enough to make the layout depend on the image.
    if (!(AItem.ImageWidthHint > 0 && AItem.ImageHeightHint > 0))
      return 2;
    impact = 1;
  }
  if (!AItem.BackgroundImageKey.isEmpty() && ImageUrlsEqual(AItem.BackgroundImageKey, AUrl))
    impact = MaxImageLayoutImpact(impact, 1);
  if (!AItem.NestedHtml.isEmpty()) {
    uint8_t a = GetHtmlImageLayoutImpact(AItem.NestedHtml, AUrl);
    if (a > 0) {
      // A clipped container cannot grow.
      if (a == 2 && AItem.OverflowHidden)
        a = 1;
      impact = MaxImageLayoutImpact(impact, a);
    }
  }
  // Inline images count as 2 without a look at any size.
  for (const THtmlTextLayoutToken &t : AItem.TextTokens)
    if (t.Kind == THtmlLayoutRunKind::mlrImage && !t.Embed().ImageKey.isEmpty() && ImageUrlsEqual(t.Embed().ImageKey, AUrl))
      return 2;
  for (const THtmlLayoutCell &c : AItem.CellItems) {
    if (impact >= 2)
      break;
    impact = MaxImageLayoutImpact(impact, GetCellImageLayoutImpact(c, AUrl));
  }
  for (const THtmlPaintTableRow &r : AItem.TableRows)
    if (!r.BackgroundImageKey.isEmpty() && ImageUrlsEqual(r.BackgroundImageKey, AUrl))
      impact = MaxImageLayoutImpact(impact, 1);
  return impact;
}

} // namespace kivHtml
