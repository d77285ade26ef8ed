/*
 * Puts the design surface into a scroll area that never resizes it, so scroll bar values can be
 * compared directly with the element bounds the surface reports.
 */
#include "report/designer/kivReport.Designer.SurfaceFrame.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace kivReport {

TkrSurfaceFrame::TkrSurfaceFrame(QWidget *AOwner) : QWidget(AOwner)
{
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FScroll = new QScrollArea(this);
  FScroll->setObjectName(QStringLiteral("SurfaceScroll"));
  FScroll->setWidgetResizable(false);
  FScroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FSurface = new TkrDesignSurface();
  FSurface->setObjectName(QStringLiteral("Surface"));
  FScroll->setWidget(FSurface);
  layout->addWidget(FScroll);
}

void TkrSurfaceFrame::EnsureVisible(const TkrElement *AElement)
{
  const QRectF r = FSurface->ElementBounds(AElement);
  // An element without height ends the call, whereas one with zero width but some height is still
  // scrolled to.
  if (r.isEmpty() && r.height() <= 0)
    return;
  QScrollBar *hbar = FScroll->horizontalScrollBar();
  QScrollBar *vbar = FScroll->verticalScrollBar();
  const double vl = hbar->value(), vt = vbar->value();
  const double vr = vl + FScroll->viewport()->width(), vb = vt + FScroll->viewport()->height();
  const double viewHeight = vb - vt;
  if (r.top() >= vt && std::min(r.top() + viewHeight, r.bottom()) <= vb && vl <= r.left() && r.left() < vr)
    return;
  // Each axis keeps its position unless its own test fails. With a 400 pixel high view at 0, an
  // element from 500 to 560 gives 484, leaving 16 pixels above it.
  double newTop = vt, newLeft = vl;
  if (vt > r.top() || r.top() > vb - 20 || vb < r.bottom())
    newTop = std::max(0.0, r.top() - 16);
  if (vl > r.left() || r.left() > vr - 20)
    newLeft = std::max(0.0, r.left() - 16);
  vbar->setValue(int(newTop));
  hbar->setValue(int(newLeft));
}

} // namespace kivReport
