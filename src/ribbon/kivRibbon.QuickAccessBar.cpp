#include "kivRibbon.QuickAccessBar.h"

#include "kivRibbon.Button.h"
#include "kivRibbon.Ribbon.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kivRibbon {

namespace {

// Colours of a bar that stands outside a ribbon.
constexpr QRgb cFallbackQATColor = 0xFFF4F8FC;
constexpr QRgb cFallbackBorderColor = 0xFFB7C1CC;

constexpr int cButtonEdge = 24;
constexpr int cButtonPitch = 28;
constexpr int cFirstButtonLeft = 3;

QColor ToColorQuickAccessBar(QRgb AColor) { return QColor::fromRgba(AColor); }

} // namespace

TKivRibbonQuickAccessBar::TKivRibbonQuickAccessBar(QObject *AOwner) : QWidget(qobject_cast<QWidget *>(AOwner))
{
  SetComponentOwner(this, AOwner);
  resize(90, 28);
  // The parent's child notification came while this bar was still being built, too early for a
  // ribbon to recognise it as its quick access bar: announce it again now that it is complete.
  if (auto *ribbon = dynamic_cast<TKivRibbon *>(parentWidget())) {
    QChildEvent added(QEvent::ChildAdded, this);
    QCoreApplication::sendEvent(ribbon, &added);
  }
}

TKivRibbonQuickAccessBar::~TKivRibbonQuickAccessBar() { FDestroying = true; }

QObject *TKivRibbonQuickAccessBar::Owner() const { return ComponentOwner(this); }

float TKivRibbonQuickAccessBar::PreferredWidth() const
{
  int visible = 0;
  for (QObject *child : children()) {
    auto *control = qobject_cast<QWidget *>(child);
    if (control && !control->isWindow() && RibbonControlVisible(control))
      ++visible;
  }
  return std::max(42.f, 6.f + 28.f * float(visible));
}

bool TKivRibbonQuickAccessBar::InTitleBar() const
{
  const TKivRibbon *ribbon = FindRibbon(this);
  return ribbon && !ribbon->ShowQATBelow();
}

void TKivRibbonQuickAccessBar::UpdateLayout()
{
  // A button changed here asks the bar to lay out again; that request is already being served.
  if (FDestroying || FLayoutActive)
    return;
  FLayoutActive = true;
  resize(qRound(PreferredWidth()), height());
  const int top = InTitleBar() ? std::max(0, qRound((height() - cButtonEdge) / 2.0)) : 2;
  int x = cFirstButtonLeft;
  // A copy: a button's setters may add or remove nothing here, but the list must not shift under us.
  const QObjectList kids = children();
  for (QObject *child : kids) {
    auto *button = dynamic_cast<TKivRibbonButton *>(child);
    if (!button || !RibbonControlVisible(button))
      continue;
    if (!button->Images() && FImages)
      button->SetImages(FImages.data());
    button->SetLayout(TKivRibbonButtonLayout::blSmall);
    button->SetShowCaption(false);
    button->setGeometry(x, top, cButtonEdge, cButtonEdge);
    x += cButtonPitch;
  }
  FLayoutActive = false;
  update();
}

void TKivRibbonQuickAccessBar::SetImages(TKivRibbonImageList *AValue)
{
  if (FImages.data() == AValue)
    return;
  FImages = AValue;
  UpdateLayout();
}

void TKivRibbonQuickAccessBar::SetLargeImages(TKivRibbonImageList *AValue)
{
  if (FLargeImages.data() == AValue)
    return;
  FLargeImages = AValue;
  UpdateLayout();
}

void TKivRibbonQuickAccessBar::paintEvent(QPaintEvent *)
{
  QPainter canvas(this);
  const QRectF local(0, 0, width(), height());
  // The one-pixel outline lies on the inner half-pixel line, so it stays inside the bar.
  const QRectF outline = local.adjusted(0.5, 0.5, -0.5, -0.5);
  const TKivRibbon *ribbon = FindRibbon(this);
  if (ribbon && !ribbon->ShowQATBelow()) {
    canvas.fillRect(local, ToColorQuickAccessBar(ribbon->QATColor()));
    if (ribbon->QATColor() == ribbon->HeaderColor())
      return;
    canvas.setRenderHint(QPainter::Antialiasing, true);
    canvas.setPen(QPen(ToColorQuickAccessBar(ribbon->QATBorderColor()), 1));
    canvas.setBrush(Qt::NoBrush);
    canvas.drawRoundedRect(outline, 4, 4);
    return;
  }
  canvas.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath face;
  face.addRoundedRect(local, 4, 4);
  canvas.fillPath(face, ToColorQuickAccessBar(ribbon ? ribbon->QATColor() : cFallbackQATColor));
  canvas.setPen(QPen(ToColorQuickAccessBar(ribbon ? ribbon->QATBorderColor() : cFallbackBorderColor), 1));
  canvas.setBrush(Qt::NoBrush);
  canvas.drawRoundedRect(outline, 4, 4);
}

void TKivRibbonQuickAccessBar::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  UpdateLayout();
}

void TKivRibbonQuickAccessBar::childEvent(QChildEvent *AEvent)
{
  QWidget::childEvent(AEvent);
  if (FDestroying)
    return;
  // ChildAdded comes while a child built with the bar as parent is still being constructed, so
  // it counts in the width but is not yet known as a button; ChildPolished comes once it is
  // complete (before it is first shown) and lays it out as one. A child being freed is no longer
  // a widget when ChildRemoved comes, so that one is not asked what it is.
  switch (AEvent->type()) {
  case QEvent::ChildAdded:
  case QEvent::ChildPolished:
    if (AEvent->child()->isWidgetType())
      UpdateLayout();
    break;
  case QEvent::ChildRemoved:
    UpdateLayout();
    break;
  default:
    break;
  }
}

} // namespace kivRibbon
