/*
 * Paints the site background and the splitter bars, and turns resizes and bar drags into calls to
 * the manager. A splitter must be given its split by Assign before it reacts: the press fetches
 * the children's starting lengths, each move sends those lengths with the total distance, and the
 * release ends the drag. The split is a plain pointer into the layout model, so it has to be
 * reassigned when the model's nodes are replaced.
 */
#include "dock/docking/kivDockManager.Splitter.h"

#include <QMouseEvent>
#include <QPainter>

#include "dock/docking/kivDockManager.Base.h"
#include "dock/docking/kivDockManager.Layout.h"
#include "dock/docking/kivDockManager.Site.h"
#include "dock/docking/kivDockManager.Theme.h"

namespace kivDockManager {

// --- site host -------------------------------------------------------------------------------

TkivDockSiteHost::TkivDockSiteHost(QWidget *AParent, TkivDockManagerBase *AManager, const QString &ASiteId)
    : QWidget(AParent), FManager(AManager), FSiteId(ASiteId)
{
}

void TkivDockSiteHost::paintEvent(QPaintEvent *)
{
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgba(FManager->GetTheme()->Background()));
}

void TkivDockSiteHost::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  FManager->HandleSiteResized(FSiteId);
}

// --- splitter --------------------------------------------------------------------------------

TkivDockSplitter::TkivDockSplitter(QWidget *AParent, TkivDockManagerBase *AManager)
    : QWidget(AParent), FManager(AManager)
{
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
}

bool TkivDockSplitter::Vertical() const
{
  return FSplit && FSplit->Orientation() == TkivDockOrientation::doVertical;
}

void TkivDockSplitter::Assign(TkivDockSplitNode *ASplit, int AIndex)
{
  FSplit = ASplit;
  FIndex = AIndex;
  // Vertical reads FSplit, so the cursor is chosen after the assignment.
  setCursor(Vertical() ? Qt::SplitVCursor : Qt::SplitHCursor);
}

void TkivDockSplitter::paintEvent(QPaintEvent *)
{
  QPainter p(this);
  const TkivDockTheme *theme = FManager->GetTheme();
  const bool hot = FHover || FDragging;
  p.fillRect(rect(), QColor::fromRgba(hot ? theme->SplitterHover() : theme->Splitter()));
  if (!hot || width() <= 2 || height() <= 2)
    return;
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(theme->AccentText()));
  const QPointF c(width() / 2.0, height() / 2.0);
  for (int i = -1; i <= 1; ++i) {
    const QPointF d = Vertical() ? QPointF(5.0 * i, 0) : QPointF(0, 5.0 * i);
    p.drawEllipse(QRectF(c + d - QPointF(1, 1), QSizeF(2, 2)));
  }
}

void TkivDockSplitter::mousePressEvent(QMouseEvent *AEvent)
{
  if (AEvent->button() != Qt::LeftButton || !FSplit)
    return;
  FStartAbsolute = AEvent->globalPosition();
  FStartLengths = FManager->HandleSplitterBegin(FSplit);
  // A drag starts only if the manager returned one length for each child; otherwise later moves
  // are ignored.
  FDragging = FStartLengths.size() == FSplit->Count();
  update();
}

void TkivDockSplitter::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
  if (AEvent->button() != Qt::LeftButton || !FSplit)
    return;
  // Cleared so that the release following the double click returns early and ends no drag.
  FDragging = false;
  FManager->HandleSplitterReset(FSplit, FIndex);
}

void TkivDockSplitter::mouseMoveEvent(QMouseEvent *AEvent)
{
  if (!FDragging || !FSplit)
    return;
  const QPointF p = AEvent->globalPosition();
  // Measured from the press, not from the last move, so rounding cannot add up: pressed at 400, a
  // pointer at 430 gives 30 and at 390 gives -10. Screen coordinates are needed because the bar
  // itself moves during the drag.
  const double delta = Vertical() ? p.y() - FStartAbsolute.y() : p.x() - FStartAbsolute.x();
  FManager->HandleSplitterMove(FSplit, FIndex, FStartLengths, delta);
}

void TkivDockSplitter::mouseReleaseEvent(QMouseEvent *)
{
  if (!FDragging)
    return;
  FDragging = false;
  if (FSplit)
    FManager->HandleSplitterEnd(FSplit);
  update();
}

void TkivDockSplitter::enterEvent(QEnterEvent *)
{
  FHover = true;
  update();
}

void TkivDockSplitter::leaveEvent(QEvent *)
{
  FHover = false;
  update();
}

} // namespace kivDockManager
