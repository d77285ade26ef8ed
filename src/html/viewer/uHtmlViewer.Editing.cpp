// Edit commands, copy, hover, links and fragment navigation, and link hit tests.
#include "html/viewer/uHtmlViewer.h"

namespace kivHtml {

void THtmlViewerViewport::ResetHoverState() { FHoveredLink.clear(); }

} // namespace kivHtml
