#pragma once
// Painting a nested fragment's scene inside its item. The scene comes from the nested-scene cache,
// so a repaint does not lay the fragment out again; items outside the visible area (grown by
// 200 px) are skipped unless a layer bitmap is painted; each item paints with its own opacity,
// filters, rounded overflow clip, transform and clip-path inset; a fragment nested 44 draws deep
// is shown as text and deeper ones not at all; an item whose painter raises costs only that item.
#include <QString>

#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.SceneViewer.h"

namespace kivHtml {

// The margin around the visible area within which nested items are painted.
constexpr float KHtmlNestedDrawVisibleMargin = 200.0f;
// The draw depth at which a fragment is shown as plain text.
constexpr int KHtmlNestedDrawFallbackDepth = 44;

// Paints the scene of AHtml into ARect through the viewer's painters; nothing without a viewer.
void DrawNestedHtml(IHtmlSceneViewer *AViewer, IHtmlCanvas &ACanvas, const TRectF &ARect, const QString &AHtml);

} // namespace kivHtml
