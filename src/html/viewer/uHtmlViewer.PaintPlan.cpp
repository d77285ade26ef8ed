// The paint plan: layout fragments, layout objects and the fragment tree, paint chunks, stacking
// contexts, the clip, effect and transform property trees and the paint layers built from them.
#include "html/viewer/uHtmlViewer.h"

namespace kivHtml {

void THtmlViewerViewport::ClearPaintPlan() {}
void THtmlViewerViewport::BuildPaintLayers() {}

void THtmlViewerViewport::MarkAllLayersDirty() {}
void THtmlViewerViewport::ClearFragmentDirtyFlags() {}
void THtmlViewerViewport::ClearStructureDirtyFlags() {}

} // namespace kivHtml
