#include "dock/docking/kivDockManager.Windows.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "dock/docking/kivDockManager.Base.h"
#include "dock/docking/kivDockManager.Site.h"
#include "dock/docking/kivDockManager.Theme.h"

namespace kivDockManager {

// --- floating window -------------------------------------------------------------------------

TkivDockFloatingWindow::TkivDockFloatingWindow(TkivDockManagerBase *AManager, const QString &ASiteId)
    : QWidget(nullptr, Qt::Tool), FManager(AManager), FSiteId(ASiteId)
{
  FHost = new TkivDockSiteHost(this, AManager, ASiteId);
  ApplyTheme();
}

void TkivDockFloatingWindow::ApplyTheme()
{
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(FManager->GetTheme()->Background()));
  setPalette(pal);
  setAutoFillBackground(true);
  FHost->update();
}

void TkivDockFloatingWindow::SetScreenBounds(const QRectF &ARect)
{
  setGeometry(int(std::nearbyint(ARect.left())), int(std::nearbyint(ARect.top())),
              int(std::nearbyint(ARect.width())), int(std::nearbyint(ARect.height())));
}

QRectF TkivDockFloatingWindow::ScreenBounds() const
{
  return QRectF(geometry());
}

void TkivDockFloatingWindow::ForceClose()
{
  FAllowClose = true;
  hide();
}

void TkivDockFloatingWindow::closeEvent(QCloseEvent *AEvent)
{
  if (FAllowClose) {
    AEvent->accept();
    return;
  }
  // The manager closes the site's panels one by one; the window goes when its site is empty.
  AEvent->ignore();
  if (OnCloseRequest)
    OnCloseRequest(this);
}

void TkivDockFloatingWindow::changeEvent(QEvent *AEvent)
{
  QWidget::changeEvent(AEvent);
  if (AEvent->type() == QEvent::ActivationChange && isActiveWindow() && OnActivated)
    OnActivated(this);
}

void TkivDockFloatingWindow::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  FHost->setGeometry(rect());
}

// --- inner window ----------------------------------------------------------------------------

TkivDockInnerWindow::TkivDockInnerWindow(TkivDockManagerBase *AManager, const QString &ASiteId)
    : QWidget(nullptr), FManager(AManager), FSiteId(ASiteId)
{
  FHost = new TkivDockSiteHost(this, AManager, ASiteId);
  ApplyTheme();
}

double TkivDockInnerWindow::CaptionHeight() const
{
  return std::max(FManager->GetTheme()->TabHeight() - 2.0, 22.0) + 4;
}

QRectF TkivDockInnerWindow::CaptionRect() const
{
  return QRectF(QPointF(4, 4), QPointF(width() - 4, CaptionHeight()));
}

QRectF TkivDockInnerWindow::CloseButtonRect() const
{
  const QRectF c = CaptionRect();
  const double s = c.height() - 4;
  return QRectF(c.right() - 2 - (s + 2), c.top() + 2, s, s);
}

QRectF TkivDockInnerWindow::DockButtonRect() const
{
  const QRectF c = CaptionRect();
  const double s = c.height() - 4;
  return QRectF(c.right() - 2 - 2 * (s + 2), c.top() + 2, s, s);
}

QRectF TkivDockInnerWindow::ClampRect(const QRectF &ARect, const QRectF &AArea, double ACaptionHeight)
{
  double w = std::max(ARect.width(), 160.0), h = std::max(ARect.height(), 100.0);
  if (AArea.width() > 0)
    w = std::min(std::max(AArea.width(), 160.0), w);
  if (AArea.height() > 0)
    h = std::min(std::max(AArea.height(), 100.0), h);
  QRectF r(ARect.topLeft(), QSizeF(w, h));
  if (!(AArea.width() > 0) || !(AArea.height() > 0))
    return r;
  if (r.top() > AArea.bottom() - ACaptionHeight)
    r.moveTop(AArea.bottom() - ACaptionHeight);
  if (r.top() < AArea.top())
    r.moveTop(AArea.top());
  if (r.left() > AArea.right() - 80)
    r.moveLeft(AArea.right() - 80);
  if (r.right() < AArea.left() + 80)
    r.moveRight(AArea.left() + 80);
  return r;
}

QRectF TkivDockInnerWindow::FitRect(const QRectF &ARect, const QRectF &AArea)
{
  QRectF r = ClampRect(ARect, AArea, 0);
  if (AArea.isEmpty())
    return r;
  if (r.right() > AArea.right())
    r.moveRight(AArea.right());
  if (r.left() < AArea.left())
    r.moveLeft(AArea.left());
  if (r.bottom() > AArea.bottom())
    r.moveBottom(AArea.bottom());
  if (r.top() < AArea.top())
    r.moveTop(AArea.top());
  return r;
}

void TkivDockInnerWindow::ClampToParent()
{
  QWidget *parent = parentWidget();
  if (!parent || FDragging)
    return;
  const QRectF r = ClampRect(QRectF(geometry()), QRectF(parent->rect()), CaptionHeight());
  if (r.toRect() != geometry())
    setGeometry(r.toRect());
}

void TkivDockInnerWindow::ApplyTheme()
{
  setContentsMargins(4, int(CaptionHeight()), 4, 4);
  FHost->setGeometry(contentsRect());
  update();
  FHost->update();
}

void TkivDockInnerWindow::SetActive(bool AValue)
{
  if (FActive == AValue)
    return;
  FActive = AValue;
  update();
}

void TkivDockInnerWindow::SetCaption(const QString &AValue)
{
  if (FCaption == AValue)
    return;
  FCaption = AValue;
  update();
}

void TkivDockInnerWindow::paintEvent(QPaintEvent *)
{
  const TkivDockTheme *theme = FManager->GetTheme();
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgba(theme->HeaderBackground()));
  if (FActive)
    p.fillRect(CaptionRect(), QColor::fromRgba(theme->Accent()));
  p.setPen(QColor::fromRgba(FActive ? theme->Accent() : theme->Border()));
  p.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));
  p.setPen(QColor::fromRgba(FActive ? theme->AccentText() : theme->TabText()));
  const QRectF text = CaptionRect().adjusted(6, 0, -(CaptionRect().right() - DockButtonRect().left()) - 4, 0);
  p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
             p.fontMetrics().elidedText(FCaption, Qt::ElideRight, int(std::max(0.0, text.width()))));
  const QRectF close = CloseButtonRect().adjusted(7, 7, -7, -7);
  p.drawLine(close.topLeft(), close.bottomRight());
  p.drawLine(close.topRight(), close.bottomLeft());
  p.drawRect(DockButtonRect().adjusted(7, 7, -7, -7));
}

void TkivDockInnerWindow::mousePressEvent(QMouseEvent *AEvent)
{
  raise();
  if (OnActivated)
    OnActivated(this);
  FPressed = 0;
  if (AEvent->button() != Qt::LeftButton)
    return;
  if (CloseButtonRect().contains(AEvent->position()))
    FPressed = 1;
  else if (DockButtonRect().contains(AEvent->position()))
    FPressed = 2;
}

void TkivDockInnerWindow::mouseReleaseEvent(QMouseEvent *AEvent)
{
  const int pressed = FPressed;
  FPressed = 0;
  if (pressed == 1 && CloseButtonRect().contains(AEvent->position()) && OnCloseRequest)
    OnCloseRequest(this);
  else if (pressed == 2 && DockButtonRect().contains(AEvent->position()) && OnDockRequest)
    OnDockRequest(this);
}

void TkivDockInnerWindow::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
  const QPointF pos = AEvent->position();
  if (pos.y() < CaptionHeight() && !CloseButtonRect().contains(pos) && !DockButtonRect().contains(pos) &&
      OnDockRequest)
    OnDockRequest(this);
}

void TkivDockInnerWindow::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  FHost->setGeometry(contentsRect());
}

} // namespace kivDockManager
