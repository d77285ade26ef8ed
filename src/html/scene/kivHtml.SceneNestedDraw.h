#pragma once
// Painting a nested fragment's scene inside its item. The scene comes from the nested-scene cache,
// so a repaint does not lay the fragment out again; items outside the visible area (grown by
// 200 px) are skipped unless a layer bitmap is painted; each item paints with its own opacity,
// filters, rounded overflow clip, transform and clip-path inset; a fragment nested 44 draws deep
// is shown as text and deeper ones not at all; an item whose painter raises costs only that item.
#include <QString>

#include <functional>

#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.SceneModel.h"
#include "html/scene/kivHtml.SceneViewer.h"

namespace kivHtml {

// The margin around the visible area within which nested items are painted.
constexpr float KHtmlNestedDrawVisibleMargin = 200.0f;
// The draw depth at which a fragment is shown as plain text.
constexpr int KHtmlNestedDrawFallbackDepth = 44;

// Paints the item moved by AOffset with its own effects, as the document's layers composite a
// box of their own: clip-path inset and transform on the canvas; opacity, filters and the rounded
// clip of an overflow-hidden box through a bitmap of the item. The clip moves with the transform,
// as the box's own clip-path does. Isolation alone changes no pixel without blend modes, so it
// needs no bitmap. Where a bitmap cannot be had (too large, or the thread's budget is spent) the
// item still paints, with its clip and transform only. ALayer: a layer bitmap is painted (nothing
// culled); AVisible: the visible area in canvas coordinates. Without AEffects (a viewport that
// paints directly) only the clip and the transform apply. APaintMembers paints the boxes the
// item's effect groups with it (in the item's coordinates, before AOffset), inside the same
// clip, transform and bitmap; AMembersBounds is where they paint.
void PaintSceneItemWithEffects(IHtmlSceneViewer &AViewer, IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem,
                               TPointF AOffset, bool ALayer, const TRectF &AVisible, bool AEffects = true,
                               const std::function<void(IHtmlCanvas &)> &APaintMembers = {},
                               const TRectF &AMembersBounds = TRectF());
// Paints the scene of AHtml into ARect through the viewer's painters; nothing without a viewer.
void DrawNestedHtml(IHtmlSceneViewer *AViewer, IHtmlCanvas &ACanvas, const TRectF &ARect, const QString &AHtml);

} // namespace kivHtml
