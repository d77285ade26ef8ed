#pragma once
// The drop-down panel of the ribbon: a plain control, hidden until opened, that stacks its child
// controls (as a rule ribbon buttons) in a vertical list, paints a rounded panel behind them in
// its ribbon's colours, and closes when the user presses the mouse anywhere outside every open
// popup menu of its form. An item may open a further popup menu, which forms a chain.
//
// The popup menus that close each other are those among the components of one owner; the owner
// is kept apart from the Qt parent, since opening moves a menu onto its opener's form.
//
// The outside press is seen by an event filter while a menu opened from a control is visible: it
// looks at every left press on the opener's form (the top-level window) or any of its children,
// in form coordinates, and never eats it, so the form's and the child's own handling still runs
// after the menu's check. A press on the menu's own opener does not count as outside: the
// opener's release toggles the menu instead.
#include <QPointer>
#include <QWidget>


namespace kivRibbon {

class TKivRibbon;

class TKivRibbonPopupMenu : public QWidget {
public:
  // Hidden, 200 x 120, item height 28, AutoClose and CloseOnExecute set. AOwner is the owning
  // component and, when it is a widget, the first visual parent.
  explicit TKivRibbonPopupMenu(QObject *AOwner = nullptr);
  ~TKivRibbonPopupMenu() override;

  QObject *Owner() const;

  // Opens at a position in the current parent's coordinates, without an opener; closes every
  // other open menu of the owner.
  void OpenAt(float ALeft, float ATop);
  // Opens for an opener at a position in the coordinates of the opener's form.
  void OpenFromControl(QWidget *AOpener, float ALeft, float ATop);
  // Closes the menu and its child menus and, when asked, the menus it was opened from.
  virtual void CloseMenu(bool ACloseParentChain);
  // Places the visible children as a list and sets the height.
  void UpdateLayout();

  bool AutoClose() const { return FAutoClose; }
  void SetAutoClose(bool AValue) { FAutoClose = AValue; }
  bool CloseOnExecute() const { return FCloseOnExecute; }
  void SetCloseOnExecute(bool AValue) { FCloseOnExecute = AValue; }
  float ItemHeight() const { return FItemHeight; }
  void SetItemHeight(float AValue); // at least 22

  QWidget *OpenerControl() const { return FOpenerControl.data(); }
  QWidget *HookedForm() const { return FHookedForm.data(); }
  // The ribbon whose colours the menu uses: the first among the components of the opener's
  // owner, else among the menu's own owner's components.
  TKivRibbon *Ribbon() const;
  // Whether AControl is this menu or lies inside it.
  bool Contains(const QWidget *AControl) const;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;
  void childEvent(QChildEvent *AEvent) override;
  void hideEvent(QHideEvent *AEvent) override;
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  QList<QPointer<TKivRibbonPopupMenu>> OwnerMenus() const;
  void CloseChildMenus();
  void CloseOtherMenus();
  void HookForm(QWidget *AForm);
  void ReleaseFormHook();
  void FormMouseDown(const QPointF &AFormPoint);
  void Hidden();

  bool FAutoClose = true;
  bool FCloseOnExecute = true;
  QPointer<QWidget> FHookedForm;
  float FItemHeight = 28;
  QPointer<QWidget> FOpenerControl;
  bool FLayoutActive = false;
  bool FReparenting = false;
};

} // namespace kivRibbon
