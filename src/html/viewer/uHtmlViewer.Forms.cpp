// Form controls in the viewer: interaction, the select popup and their painting.
#include "html/viewer/uHtmlViewer.h"

namespace kivHtml {

void THtmlViewerViewport::CloseSelectPopup(bool) {}

} // namespace kivHtml
