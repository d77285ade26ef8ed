// The canvas: painting the visible part of the document with its overlays, and routing mouse,
// keyboard, focus, drag-and-drop and input-method events to the viewport.
#include "html/viewer/uHtmlViewer.h"

#include <QPainter>

#include <algorithm>

namespace kivHtml {

void THtmlViewerViewport::paintEvent(QPaintEvent *)
{
  // The scroll area delivers the canvas's paint events here.
  if (!FCanvas)
    return;
  QPainter painter(FCanvas);
  FCanvas->PaintContent(painter);
}

THtmlViewerCanvas::THtmlViewerCanvas(THtmlViewerViewport *AViewport) : QWidget(AViewport), FViewport(AViewport)
{
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
}

void THtmlViewerCanvas::paintEvent(QPaintEvent *)
{
  QPainter p(this);
  PaintContent(p);
}

void THtmlViewerCanvas::PaintContent(QPainter &p)
{
  // The document itself is painted by the painting unit; until it joins, the canvas shows the
  // document background and the text that stands in for the document.
  p.fillRect(rect(), QColor::fromRgba(FViewport->DocumentBackgroundColor()));
  const QString text = FViewport->LoadingText();
  if (!text.isEmpty()) {
    p.setPen(QColor(0x60, 0x60, 0x60));
    const int height = std::max(1, std::min(this->height(), 80));
    p.drawText(QRect(0, 0, width(), height), Qt::AlignCenter | Qt::TextWordWrap, text);
  }
}

} // namespace kivHtml
