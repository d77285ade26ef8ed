// Selection, caret and image handles.
#include "html/viewer/uHtmlViewer.h"

namespace kivHtml {

// The selection model and the loader threads arrive with their units: no selection, no text of
// it, nothing loading.
void THtmlViewerViewport::ClearSelection() {}
void THtmlViewerViewport::SelectAll() {}
QString THtmlViewerViewport::GetSelectedText() const { return QString(); }

void THtmlViewerViewport::RebuildSelectionTokens() {}

} // namespace kivHtml
