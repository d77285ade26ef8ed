// Painting the document: layer and band bitmaps, compositing, direct painting, the skeleton and
// the live paint counters.
#include "html/viewer/uHtmlViewer.h"

namespace kivHtml {

void THtmlViewerViewport::InvalidateCanvas()
{
  if (FSuspendLiveCanvasRepaint || !FCanvas)
    return;
  FCanvas->update();
}

// Provisional until the layer painter joins: nothing drawn.
void THtmlViewerViewport::PaintLayers(IHtmlCanvas &, const TRectF &, TPointF) {}
void THtmlViewerViewport::DrawDocumentSkeleton(IHtmlCanvas &) {}
void THtmlViewerViewport::RecordLivePaint(int64_t) {}
void THtmlViewerViewport::ResetLivePaintMetrics() {}

} // namespace kivHtml
