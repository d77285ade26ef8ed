// Link hit tests over the scene and its nested scenes.
#include "html/viewer/uHtmlViewer.h"

namespace kivHtml {

bool THtmlViewerViewport::FindLinkAt(TPointF, const THtmlPaintItems &, uint64_t &ANodeId, QString &AUrl)
{
  ANodeId = 0;
  AUrl.clear();
  return false;
}
bool THtmlViewerViewport::FindLinkUrlAt(TPointF, const THtmlPaintItems &, QString &AUrl)
{
  AUrl.clear();
  return false;
}
bool THtmlViewerViewport::FindFirstLink(const THtmlPaintItems &, TPointF, TPointF &APoint, uint64_t &ANodeId,
                                        QString &AUrl)
{
  APoint = {};
  ANodeId = 0;
  AUrl.clear();
  return false;
}
bool THtmlViewerViewport::FindTopOfNodes(const QSet<uint64_t> &, const THtmlPaintItems &, TPointF, float &ATop)
{
  ATop = 0;
  return false;
}

} // namespace kivHtml
