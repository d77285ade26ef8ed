#include "html/scene/kivHtml.SceneNestedScenes.h"

namespace kivHtml {

// Answers of a fragment that has no scene: the builder of nested scenes replaces these.
void GetNestedSceneEntry(const QString &AHtml, IHtmlSceneViewer *AViewer, THtmlSceneCacheEntry &AEntry, float AWidth)
{
  Q_UNUSED(AHtml);
  Q_UNUSED(AViewer);
  Q_UNUSED(AWidth);
  AEntry = THtmlSceneCacheEntry();
}

void DrawNestedHtml(IHtmlSceneViewer *AViewer, IHtmlCanvas &ACanvas, const TRectF &ARect, const QString &AHtml)
{
  Q_UNUSED(AViewer);
  Q_UNUSED(ACanvas);
  Q_UNUSED(ARect);
  Q_UNUSED(AHtml);
}

} // namespace kivHtml
