// Drawing single scene items for the layer painter and the scene adapters, and the measuring
// services the adapters call.
#include "html/viewer/uHtmlViewer.h"

namespace kivHtml {

void THtmlViewerViewport::DrawTextItem(IHtmlCanvas &, const THtmlPaintItem &) {}
void THtmlViewerViewport::DrawRuleItem(IHtmlCanvas &, const THtmlPaintItem &) {}
void THtmlViewerViewport::DrawImageItem(IHtmlCanvas &, const THtmlPaintItem &) {}
void THtmlViewerViewport::DrawTableCellItem(IHtmlCanvas &, const THtmlPaintItem &) {}
void THtmlViewerViewport::DrawTableItem(IHtmlCanvas &, const THtmlPaintItem &) {}
void THtmlViewerViewport::DrawContainerItem(IHtmlCanvas &, const THtmlPaintItem &) {}

} // namespace kivHtml
