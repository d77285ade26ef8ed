// Scene building and the scene cache of the viewport.
#include "html/viewer/uHtmlViewer.h"

namespace kivHtml {

// PLACEHOLDER BODIES (i132b replaces this file): they keep the unit linking until the scene build
// lands and do no work.
void THtmlViewerViewport::BuildScene(bool) {}
bool THtmlViewerViewport::ShouldDeferFirstPaint(const QString &, const THtmlLayoutBlocks &) const { return false; }
bool THtmlViewerViewport::IsExactSceneCached() const { return false; }
void THtmlViewerViewport::ShowRenderFailure(const QString &, const Exception &) {}
int64_t THtmlViewerViewport::CurrentImageSizeRevision() const
{
  return FBuildSceneBusy ? FActiveBuildImageGeneration : FLastBuiltImageGeneration;
}

} // namespace kivHtml
