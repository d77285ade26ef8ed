#pragma once
// Nested HTML scenes: a fragment built as a scene of its own at a width, and its drawing. The
// nested-scene builder and its cache join this unit with the scene-block builder; until then a
// fragment gives an empty scene and draws nothing, which every caller already handles (a blank
// fragment gives the same answer).
#include <QString>

#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.SceneViewer.h"

namespace kivHtml {

// The scene of a fragment at a width for a viewer (or none): an empty or failed fragment gives an
// all-empty entry (no items, height 0).
void GetNestedSceneEntry(const QString &AHtml, IHtmlSceneViewer *AViewer, THtmlSceneCacheEntry &AEntry, float AWidth);
// Paints a fragment's scene into a rectangle.
void DrawNestedHtml(IHtmlSceneViewer *AViewer, IHtmlCanvas &ACanvas, const TRectF &ARect, const QString &AHtml);

} // namespace kivHtml
