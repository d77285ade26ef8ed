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

} // namespace kivHtml
