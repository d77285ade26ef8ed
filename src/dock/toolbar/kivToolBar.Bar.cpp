/*
 * Lays out tool buttons and other widgets in a row and lets the user drag the bar by its grip.
 * Changes to children, size, theme or options end in Realign, which places the visible children
 * from left to right; in band style the bar then takes the width of its content and tells its
 * host. The host and a shared theme are looked up through the parent widget, and without them the
 * bar uses its own theme and cannot be dragged. A drag goes from a press on the grip, past a small
 * distance, to begin, move and end calls on the host.
 */
#include "dock/toolbar/kivToolBar.Bar.h"

#include <QCoreApplication>
#include <QChildEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace kivToolBar {

TkivToolBar::TkivToolBar(QWidget *AOwner) : QWidget(AOwner), FTheme(std::make_unique<TkivToolBarTheme>())
{
  // Sizes as well as colours come from the theme, so a change needs a new layout besides the
  // repaint.
  FTheme->OnChange = [this](TkivToolBarTheme *) {
    Realign();
    update();
  };
  setFocusPolicy(Qt::ClickFocus);
  setMouseTracking(true);
  resize(120, 28);
}

TkivToolBar::~TkivToolBar()
{
  // The flag stops layouts during teardown, and the callback is cut because it captures this.
  FDestroying = true;
  FTheme->OnChange = nullptr;
}

TkivToolBarTheme *TkivToolBar::GetToolBarTheme()
{
  if (auto *source = dynamic_cast<IKivToolBarThemeSource *>(parentWidget()))
    return source->GetToolBarTheme();
  return FTheme.get();
}

// Looked up anew at each call, so a change of parent needs no bookkeeping. The result is null
// without a parent or if the parent is no host.
IKivToolBarHost *TkivToolBar::Host() const { return dynamic_cast<IKivToolBarHost *>(parentWidget()); }

bool TkivToolBar::GripVisible() const
{
  if (!FShowGrip || FBarStyle != TkivToolBarStyle::tbbBand)
    return false;
  IKivToolBarHost *host = Host();
  return !host || !host->IsLocked();
}

QRectF TkivToolBar::GripRect() const
{
  auto *self = const_cast<TkivToolBar *>(this);
  return GripVisible() ? QRectF(0, 0, self->GetToolBarTheme()->GripWidth(), height()) : QRectF();
}

float TkivToolBar::ContentStart() const
{
  auto *self = const_cast<TkivToolBar *>(this);
  // The grip takes its width plus 1; without it the content starts at 3.
  return GripVisible() ? self->GetToolBarTheme()->GripWidth() + 1 : 3;
}

QList<QWidget *> TkivToolBar::Items() const
{
  QList<QWidget *> items;
  for (QObject *child : children())
    if (auto *w = qobject_cast<QWidget *>(child); w && !w->isWindow() && w->isVisibleTo(this))
      items << w;
  return items;
}

float TkivToolBar::ItemWidth(QWidget *AChild) const
{
  if (auto *button = dynamic_cast<TkivToolButton *>(AChild))
    return button->PreferredWidth();
  return AChild->width();
}

float TkivToolBar::ContentWidth()
{
  float sum = ContentStart();
  for (QWidget *w : Items())
    sum += ItemWidth(w) + 1;
  // Two items of 24 without a grip: 3 + 25 + 25 + 3 = 56.
  return std::ceil(sum + 3);
}

void TkivToolBar::ArrangeContent()
{
  // The resize() below sends a resize event that leads back here; the flag ends that loop, and the
  // guard clears it on leaving.
  if (FArranging)
    return;
  FArranging = true;
  struct TGuard {
    bool &Flag;
    ~TGuard() { Flag = false; }
  } guard{FArranging};
  const TkivToolBarTheme *theme = GetToolBarTheme();
  // Leaves 1 pixel above and below: a bar 28 high with a button size of 24 gives 24, one of 20
  // gives 18.
  const float bh = std::min<float>(height() - 2, theme->ButtonSize());
  float x = ContentStart();
  for (QWidget *child : Items()) {
    const float w = ItemWidth(child);
    const float h = dynamic_cast<TkivToolButton *>(child) ? bh : std::min<float>(height() - 2, child->height());
    child->setGeometry(static_cast<int>(std::nearbyint(x)), static_cast<int>(std::nearbyint((height() - h) / 2)),
                       static_cast<int>(std::nearbyint(w)), static_cast<int>(std::nearbyint(h)));
    x += w + 1;
  }
  if (FBarStyle == TkivToolBarStyle::tbbBand) {
    const float content = ContentWidth();
    // The tolerance keeps a bar that already fits from resizing and calling the host again.
    if (std::abs(width() - content) > 0.5f) {
      resize(static_cast<int>(content), height());
      if (IKivToolBarHost *host = Host())
        host->BandChanged(this);
    }
  }
}

void TkivToolBar::Realign()
{
  if (!FDestroying)
    ArrangeContent();
}

TkivToolButton *TkivToolBar::AddButton(const QString &AGlyphPath, const QString &AHint,
                                       std::function<void(QObject *)> AOnClick, TkivToolButtonStyle AStyle,
                                       const QString &ACaption)
{
  auto *button = new TkivToolButton(this);
  button->SetStyle(AStyle);
  button->SetGlyphPath(AGlyphPath);
  button->setToolTip(AHint);
  button->SetCaption(ACaption);
  button->SetShowCaption(FShowCaptions);
  button->OnClick = std::move(AOnClick);
  // Must come before Realign, because Items() skips hidden children.
  button->show();
  Realign();
  return button;
}

TkivToolButton *TkivToolBar::AddSeparator()
{
  auto *button = new TkivToolButton(this);
  button->SetStyle(TkivToolButtonStyle::tbsSeparator);
  button->show();
  Realign();
  return button;
}

void TkivToolBar::AddControl(QWidget *AControl, float AWidth)
{
  AControl->resize(static_cast<int>(std::nearbyint(AWidth)), AControl->height());
  AControl->setParent(this);
  // setParent() hides a widget, so it has to be shown again before the layout. From here on the
  // bar owns the control as its parent.
  AControl->show();
  Realign();
}

void TkivToolBar::SetShowGrip(bool AValue)
{
  if (AValue == FShowGrip)
    return;
  FShowGrip = AValue;
  Realign();
  update();
}

void TkivToolBar::SetShowCaptions(bool AValue)
{
  if (AValue == FShowCaptions)
    return;
  FShowCaptions = AValue;
  // Goes through children() and not Items(), so hidden buttons get the setting too.
  for (QObject *child : children())
    if (auto *button = dynamic_cast<TkivToolButton *>(child))
      button->SetShowCaption(AValue);
  Realign();
}

void TkivToolBar::SetBarStyle(TkivToolBarStyle AValue)
{
  if (AValue == FBarStyle)
    return;
  FBarStyle = AValue;
  Realign();
  update();
}

void TkivToolBar::CancelDrag()
{
  FDragPending = false;
  if (!FDragging)
    return;
  // Cleared before the host is called, so a nested call finds no drag left to end. The true passed
  // below marks a cancelled drag, where a normal release passes false.
  FDragging = false;
  releaseMouse();
  if (IKivToolBarHost *host = Host())
    host->BandDragEnd(this, true);
}

bool TkivToolBar::event(QEvent *AEvent)
{
  const bool result = QWidget::event(AEvent);
  switch (AEvent->type()) {
  case QEvent::LayoutRequest:
  case QEvent::Resize:
    Realign();
    break;
  case QEvent::ChildAdded:
  case QEvent::ChildRemoved:
    // Children announce themselves while being built; lay out once control is back.
    if (static_cast<QChildEvent *>(AEvent)->child()->isWidgetType() && !FDestroying)
      QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    break;
  case QEvent::ShowToParent:
  case QEvent::HideToParent:
    // Showing or hiding the bar changes the room it needs, so the host is told.
    if (IKivToolBarHost *host = Host())
      host->BandChanged(this);
    break;
  default:
    break;
  }
  return result;
}

QPointF TkivToolBar::ToHost(const QPointF &APoint) const
{
  if (QWidget *host = parentWidget(); host && Host())
    return host->mapFromGlobal(mapToGlobal(APoint));
  return APoint;
}

void TkivToolBar::mousePressEvent(QMouseEvent *AEvent)
{
  QWidget::mousePressEvent(AEvent);
  IKivToolBarHost *host = Host();
  if (!host)
    return;
  if (AEvent->button() == Qt::LeftButton && GripRect().contains(AEvent->position())) {
    // A press merely arms the drag; mouseMoveEvent starts it after 4 pixels, so a simple click
    // moves nothing.
    FDragPending = true;
    FDownPoint = AEvent->position();
  } else if (AEvent->button() == Qt::RightButton) {
    host->ShowBandMenu(mapToGlobal(AEvent->position()));
  }
}

void TkivToolBar::mouseMoveEvent(QMouseEvent *AEvent)
{
  const QPointF pos = AEvent->position();
  setCursor(GripRect().contains(pos) || FDragging ? Qt::SizeAllCursor : Qt::ArrowCursor);
  IKivToolBarHost *host = Host();
  if (!host)
    return;
  // An offset of (3, 2) is about 3.6 and still waits, (3, 3) is about 4.2 and starts the drag.
  if (FDragPending && std::hypot(pos.x() - FDownPoint.x(), pos.y() - FDownPoint.y()) >= 4) {
    FDragPending = false;
    FDragging = true;
    // Focus is needed for Escape to reach keyPressEvent and cancel the drag.
    setFocus(Qt::MouseFocusReason);
    // The host gets the original press point first and the current one right after, so the
    // distance covered while waiting is not lost.
    host->BandDragBegin(this, ToHost(FDownPoint));
  }
  if (FDragging)
    host->BandDragMove(this, ToHost(pos));
}

void TkivToolBar::mouseReleaseEvent(QMouseEvent *AEvent)
{
  QWidget::mouseReleaseEvent(AEvent);
  FDragPending = false;
  if (!FDragging)
    return;
  FDragging = false;
  if (IKivToolBarHost *host = Host())
    host->BandDragEnd(this, false);
}

void TkivToolBar::keyPressEvent(QKeyEvent *AEvent)
{
  if (AEvent->key() == Qt::Key_Escape && FDragging) {
    AEvent->accept();
    CancelDrag();
    return;
  }
  QWidget::keyPressEvent(AEvent);
}

void TkivToolBar::paintEvent(QPaintEvent *)
{
  const TkivToolBarTheme *theme = GetToolBarTheme();
  const TkivToolBarPalette &pal = theme->Palette();
  QPainter p(this);
  const qreal w = width(), h = height();
  // A menu bar is a flat strip with a line along the bottom edge and has no grip.
  if (FBarStyle == TkivToolBarStyle::tbbMenuBar) {
    p.fillRect(QRectF(0, 0, w, h), QColor::fromRgba(pal.Header));
    p.setPen(QPen(QColor::fromRgba(pal.Border), 1));
    p.drawLine(QPointF(0, h - 0.5), QPointF(w, h - 0.5));
    return;
  }
  p.setRenderHint(QPainter::Antialiasing, true);
  const qreal radius = theme->CornerRadius();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(pal.Header));
  p.drawRoundedRect(QRectF(0, 0, w, h), radius, radius);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor::fromRgba(pal.Border), 1));
  p.drawRoundedRect(QRectF(QPointF(0.5, 0.5), QPointF(w - 0.5, h - 0.5)), radius, radius);
  if (GripVisible()) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(pal.TextMuted));
    // For a height of 28 this gives 4, so five rows at y 5, 9, 13, 17 and 21. Below a height of 11
    // the first row already exceeds h - 6 and nothing is drawn.
    const int n = static_cast<int>(std::trunc((h - 10) / 4));
    const qreal m = theme->GripWidth() / 2 - 2;
    for (int k = 0; k <= n; ++k) {
      const qreal y = 5 + 4 * k;
      if (y > h - 6)
        break;
      p.drawRect(QRectF(m, y, 1.5, 1.5));
      // The second dot sits 3 to the right and 2 lower, which staggers the two columns.
      p.drawRect(QRectF(m + 3, y + 2, 1.5, 1.5));
    }
  }
}

} // namespace kivToolBar
