/*
 * Stacks a popup's child controls into a list, opens and closes the popup, and paints its panel.
 * OpenFromControl moves the menu onto the opener's window, closes menus outside its chain, hooks
 * mouse presses, then lays out and shows. A left press in the hooked window runs from eventFilter
 * through FormMouseDown to CloseMenu. The chain of menus is not stored: it is read from each
 * menu's opener and the menu that opener sits in. For that reason the opener must be set before
 * other menus are closed and remembered before Hidden clears it.
 */
#include "kivRibbon.PopupMenu.h"

#include "kivRibbon.Button.h"
#include "kivRibbon.Components.h"
#include "kivRibbon.MacTheme.h"
#include "kivRibbon.Ribbon.h"

#include <QApplication>
#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kivRibbon {

namespace {

constexpr QRgb cFallbackBorderPopupMenu = 0xFFB7C1CC;

// Weighted brightness from 0 for black to 255 for white; the weights add up to 1 and alpha is
// ignored.
float Luminance(QRgb AColor) { return 0.299f * qRed(AColor) + 0.587f * qGreen(AColor) + 0.114f * qBlue(AColor); }

} // namespace

TKivRibbonPopupMenu::TKivRibbonPopupMenu(QObject *AOwner) : QWidget(qobject_cast<QWidget *>(AOwner))
{
  SetComponentOwner(this, AOwner);
  // An explicit hide is needed because Qt shows a child that was never hidden along with its
  // parent.
  hide();
  resize(200, 120);
}

TKivRibbonPopupMenu::~TKivRibbonPopupMenu()
{
  FLayoutActive = true; // children leaving during destruction lay nothing out
  ReleaseFormHook();
}

QObject *TKivRibbonPopupMenu::Owner() const { return ComponentOwner(this); }

bool TKivRibbonPopupMenu::Contains(const QWidget *AControl) const
{
  for (const QWidget *w = AControl; w; w = w->parentWidget())
    if (w == this)
      return true;
  return false;
}

TKivRibbon *TKivRibbonPopupMenu::Ribbon() const
{
  if (FOpenerControl)
    if (TKivRibbon *r = FindRibbonAmongComponents(ComponentOwner(FOpenerControl)))
      return r;
  return FindRibbonAmongComponents(Owner());
}

void TKivRibbonPopupMenu::SetItemHeight(float AValue)
{
  FItemHeight = std::max(AValue, 22.0f);
  UpdateLayout();
}

void TKivRibbonPopupMenu::UpdateLayout()
{
  // The resize below raises resizeEvent, which calls back into this method; the flag ends that
  // loop.
  if (FLayoutActive)
    return;
  FLayoutActive = true;
  qreal y = 6;
  for (QObject *child : children()) {
    auto *control = qobject_cast<QWidget *>(child);
    // A skipped child takes no row, so hidden items leave no gap.
    if (!control || control->isWindow() || !RibbonControlVisible(control))
      continue;
    if (auto *button = dynamic_cast<TKivRibbonButton *>(control))
      button->SetLayout(TKivRibbonButtonLayout::blSmall);
    control->setGeometry(QRectF(6, y, width() - 12, FItemHeight).toRect());
    y += FItemHeight + 2;
  }
  // Two visible items of height 28 lie at 6 and 36 and leave y at 66, so the menu is 70 high. An
  // empty menu gets the minimum of 36.
  resize(width(), int(std::max<qreal>(y + 4, 36)));
  FLayoutActive = false;
  update();
}

QList<QPointer<TKivRibbonPopupMenu>> TKivRibbonPopupMenu::OwnerMenus() const
{
  // Guarded pointers, because closing one menu runs virtual and event code that could free another
  // before the caller's loop reaches it.
  QList<QPointer<TKivRibbonPopupMenu>> menus;
  for (QObject *c : OwnedComponents(Owner()))
    if (auto *menu = dynamic_cast<TKivRibbonPopupMenu *>(c); menu && menu != this)
      menus.append(menu);
  return menus;
}

void TKivRibbonPopupMenu::CloseChildMenus()
{
  // A child menu is one whose opener lies in this menu. Each closes its own children in turn, and
  // false keeps the call from coming back up to this menu.
  for (const QPointer<TKivRibbonPopupMenu> &menu : OwnerMenus())
    if (menu && RibbonControlVisible(menu) && Contains(menu->OpenerControl()))
      menu->CloseMenu(false);
}

void TKivRibbonPopupMenu::CloseOtherMenus()
{
  for (const QPointer<TKivRibbonPopupMenu> &menu : OwnerMenus()) {
    if (!menu || !RibbonControlVisible(menu))
      continue;
    // Spares the menu this one was opened from and any menu opened from this one.
    if (menu->Contains(FOpenerControl) || Contains(menu->OpenerControl()))
      continue;
    menu->CloseMenu(false);
  }
}

void TKivRibbonPopupMenu::OpenFromControl(QWidget *AOpener, float ALeft, float ATop)
{
  // Set before CloseOtherMenus, which needs it to recognise and spare the parent menu.
  FOpenerControl = AOpener;
  QWidget *form = AOpener ? AOpener->window() : nullptr;
  const bool onForm = form && form != AOpener;
  QWidget *parent = nullptr;
  if (onForm)
    parent = form;
  else if (AOpener) {
    // Qt clips every widget to its parent: the outermost ancestor is where the menu can show.
    parent = AOpener->parentWidget();
    while (parent && parent->parentWidget())
      parent = parent->parentWidget();
  }
  if (parent && parent != parentWidget()) {
    // Without the flag, the hide caused by setParent would run Hidden and clear the opener just
    // stored.
    FReparenting = true;
    setParent(parent); // Qt hides a re-parented widget; it is shown again below
    FReparenting = false;
  }
  CloseChildMenus();
  if (FAutoClose)
    CloseOtherMenus();
  ReleaseFormHook();
  if (onForm)
    HookForm(form);
  UpdateLayout();
  setGeometry(QRectF(ALeft, ATop, width(), height()).toRect());
  show();
  raise();
  if (AOpener)
    AOpener->update();
}

void TKivRibbonPopupMenu::OpenAt(float ALeft, float ATop)
{
  // With no opener, Contains finds no parent menu to spare, so CloseOtherMenus leaves none open on
  // that account.
  FOpenerControl = nullptr;
  CloseChildMenus();
  CloseOtherMenus();
  UpdateLayout();
  setGeometry(QRectF(ALeft, ATop, width(), height()).toRect());
  show();
  raise();
}

void TKivRibbonPopupMenu::CloseMenu(bool ACloseParentChain)
{
  // Kept here because Hidden clears FOpenerControl, and the way up the chain starts at the opener.
  const QPointer<QWidget> opener = FOpenerControl;
  CloseChildMenus();
  ReleaseFormHook();
  hide();
  // Called directly as well, since hide sends no hide event when the menu is not showing on
  // screen. After a hide event this second run finds the opener already cleared.
  Hidden();
  if (ACloseParentChain && opener)
    if (auto *parentMenu = dynamic_cast<TKivRibbonPopupMenu *>(opener->parentWidget()))
      parentMenu->CloseMenu(true);
}

void TKivRibbonPopupMenu::Hidden()
{
  ReleaseFormHook();
  CloseChildMenus();
  const QPointer<QWidget> former = FOpenerControl;
  FOpenerControl = nullptr;
  if (former)
    former->update();
}

void TKivRibbonPopupMenu::hideEvent(QHideEvent *AEvent)
{
  QWidget::hideEvent(AEvent);
  // Only a hide of the menu itself closes it; a hidden form or a re-parenting does not.
  if (!FReparenting && isHidden())
    Hidden();
}

void TKivRibbonPopupMenu::HookForm(QWidget *AForm)
{
  if (!AForm)
    return;
  FHookedForm = AForm;
  // The filter sits on the application because presses go to the child widget under the mouse, and
  // a filter on the form would miss those.
  qApp->installEventFilter(this);
}

void TKivRibbonPopupMenu::ReleaseFormHook()
{
  // The application object may already be gone when a menu is destroyed late.
  if (qApp)
    qApp->removeEventFilter(this);
  FHookedForm = nullptr;
}

bool TKivRibbonPopupMenu::eventFilter(QObject *AWatched, QEvent *AEvent)
{
  // The type test must come before the cast to QMouseEvent. Once the menu has closed, FHookedForm
  // is null, so the same press passed on to a parent widget ends here.
  if (AEvent->type() != QEvent::MouseButtonPress || FHookedForm.isNull())
    return false;
  auto *widget = qobject_cast<QWidget *>(AWatched);
  auto *mouse = static_cast<QMouseEvent *>(AEvent);
  if (!widget || mouse->button() != Qt::LeftButton || widget->window() != FHookedForm)
    return false;
  // A press on the opener belongs to the opener, whose release toggles the menu.
  for (const QWidget *w = widget; w; w = w->parentWidget())
    if (w == FOpenerControl)
      return false;
  FormMouseDown(widget->mapTo(FHookedForm.data(), mouse->position()));
  return false; // never eaten: the form's own handling runs as well
}

void TKivRibbonPopupMenu::FormMouseDown(const QPointF &AFormPoint)
{
  QWidget *form = FHookedForm;
  if (!form)
    return;
  // Looks at every popup menu placed directly on the form, whoever owns it, so a press in a
  // submenu does not close its parent.
  for (QObject *child : form->children()) {
    auto *menu = dynamic_cast<TKivRibbonPopupMenu *>(child);
    if (menu && menu->isVisible() && QRectF(menu->geometry()).contains(AFormPoint))
      return;
  }
  CloseMenu(true);
}

void TKivRibbonPopupMenu::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  UpdateLayout();
}

void TKivRibbonPopupMenu::childEvent(QChildEvent *AEvent)
{
  QWidget::childEvent(AEvent);
  // An added child is still under construction and not yet recognisable as a button; the layout
  // run on opening gives it the small layout.
  if (AEvent->type() == QEvent::ChildAdded || AEvent->type() == QEvent::ChildRemoved)
    UpdateLayout();
}

void TKivRibbonPopupMenu::paintEvent(QPaintEvent *)
{
  QPainter canvas(this);
  canvas.setRenderHint(QPainter::Antialiasing, true);
  const TKivRibbon *ribbon = Ribbon();
  QRgb fill = 0xFFFFFFFF;
  QRgb border = cFallbackBorderPopupMenu;
  if (ribbon && ribbon->EffectivePresentationMode() == TKivRibbonPresentationMode::rpmMacToolbar) {
    const TKivRibbonMacPalette pal = MacPalette(ribbon->MacTheme());
    fill = pal.Background;
    border = pal.Border;
  } else if (ribbon) {
    const QRgb face = ribbon->EffectiveFaceColor();
    // A dark face is used as it is, a light one gives way to white: 0xFF202020 has brightness 32
    // and stays, 0xFFF4F8FC has about 247 and becomes white.
    fill = Luminance(face) < 145 ? face : 0xFFFFFFFF;
    border = ribbon->BorderColor();
  }
  QPainterPath panel;
  panel.addRoundedRect(QRectF(0, 0, width(), height()), 6, 6);
  canvas.fillPath(panel, QColor::fromRgba(fill));
  canvas.setPen(QPen(QColor::fromRgba(border), 1));
  canvas.setBrush(Qt::NoBrush);
  // The half-pixel inset puts the one-pixel pen fully inside the widget.
  canvas.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 6, 6);
}

} // namespace kivRibbon
