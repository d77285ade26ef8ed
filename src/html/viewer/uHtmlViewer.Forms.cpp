// Form controls in the viewer: interaction, the select popup and their painting.
#include "html/viewer/uHtmlViewer.h"

namespace kivHtml {

void THtmlViewerViewport::CloseSelectPopup(bool) {}

// Provisional until the form-control painter joins: nothing drawn.
void THtmlViewerViewport::PaintFormControl(IHtmlCanvas &, const THtmlPaintItem &) {}

} // namespace kivHtml
