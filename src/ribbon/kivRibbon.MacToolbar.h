#pragma once
// The compact presentation of one ribbon page: a single row 52 high that shows the commands of
// the page's groups as flat toolbar buttons (glyph, caption, optional badge and drop-down arrow),
// divides groups by thin lines and moves whole groups, then single commands, into a "More
// commands" overflow menu when the row is too narrow. The empty parts of the row are the window's
// title bar: a press there moves the form, a double click maximizes or restores it.
//
// The row copies no command: each entry refers to a live button of the page, or to a group that
// offers one compact command (the quick steps group), through guarded pointers. A 100 ms timer
// rebuilds the entries while the row is visible, so changes of the page show without
// notifications; a button or group that goes away empties the entries at once and the next tick
// rebuilds them. While the overflow menu is open the tick only refreshes the menu's texts and
// states, so that its buttons stay valid while the user works in it.
#include "kivRibbon.Button.h"
#include "kivRibbon.Group.h"
#include "kivRibbon.Page.h"
#include "kivRibbon.PopupMenu.h"
#include "kivRibbon.Types.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

class QTimer;

namespace kivRibbon {

struct TKivRibbonMacCommandEntry {
  QPointer<TKivRibbonButton> Command;    // null for a compact command
  QPointer<TKivRibbonGroup> Group;       // the group the entry comes from (the compact command's)
  QRectF CommandRect;                    // toolbar coordinates; empty while in the overflow menu
  int GroupOrder = 0;                    // 1-based among the page's counted groups
  int Priority = 0;                      // the group's EffectivePriority for GroupOrder
  bool Overflow = false;
  // The group's compact command when Command is null; null once the group is gone.
  IKivRibbonCompactCommand *CompactCommand() const;
};

// A caption on one line: "|", CR LF, CR and LF each become one blank, ends trimmed.
QString MacCommandText(const QString &ACaption);

class TKivRibbonMacToolbar : public QWidget {
public:
  explicit TKivRibbonMacToolbar(QWidget *AOwner = nullptr);
  ~TKivRibbonMacToolbar() override;

  void RefreshCommands();
  void RefreshTick();
  int DirectCommandCount() const;
  int OverflowCommandCount() const;
  bool HasOverflow() const { return OverflowCommandCount() > 0; }
  QRectF OverflowRect() const { return FOverflowRect; }
  const QList<TKivRibbonMacCommandEntry> &Entries() const { return FEntries; }
  QString EntryCaption(const TKivRibbonMacCommandEntry &AEntry) const;
  float MeasureEntry(const TKivRibbonMacCommandEntry &AEntry) const;
  // -2 the overflow button, the index of a direct entry under the point, else -1.
  int EntryIndexAt(const QPointF &APoint) const;

  TKivRibbonPage *SourcePage() const { return FSourcePage.data(); }
  void SetSourcePage(TKivRibbonPage *AValue);
  TKivRibbonMacTheme Theme() const { return FTheme; }
  void SetTheme(TKivRibbonMacTheme AValue);

  void ToggleOverflowMenu();
  void CloseOverflowMenu();
  void SyncOverflowMenu();
  TKivRibbonPopupMenu *OverflowPopup() const { return FOverflowPopup.data(); }
  QWidget *HostForm() const;

  int HotIndex() const { return FHotIndex; }
  int KeyboardIndex() const { return FKeyboardIndex; }
  void SetKeyboardIndex(int AValue) { FKeyboardIndex = AValue; update(); }
  int MouseDownIndex() const { return FMouseDownIndex; }
  bool RefreshTimerActive() const;

protected:
  bool event(QEvent *AEvent) override;
  void paintEvent(QPaintEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void keyPressEvent(QKeyEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;

private:
  void ReleaseObserved();
  void Observe(QObject *AObject);
  void ObservedGone();
  void PressAt(const QPointF &APoint);
  void RunEntry(int AIndex, bool AShowDropDown);
  void StepKeyboard(int ADelta);
  float OverflowItemWidth(TKivRibbonButton *APopupButton, const QString &ACompactCaption) const;

  QList<TKivRibbonMacCommandEntry> FEntries;
  QList<QMetaObject::Connection> FObserved;
  QPointer<TKivRibbonPopupMenu> FOverflowPopup;
  QRectF FOverflowRect;
  QHash<TKivRibbonButton *, QPointer<TKivRibbonButton>> FPopupCommands;
  QHash<TKivRibbonButton *, QPointer<TKivRibbonGroup>> FPopupCompactCommands;
  QTimer *FRefreshTimer = nullptr;
  QPointer<TKivRibbonPage> FSourcePage;
  QMetaObject::Connection FSourcePageGone;
  TKivRibbonMacTheme FTheme = TKivRibbonMacTheme::rmtSystem;
  int FHotIndex = -1;
  int FKeyboardIndex = -1;
  int FMouseDownIndex = -1;
  QPointF FBackgroundMouseDownPoint;
  // Qt delivers the second press of a double click as the double click itself; when that was
  // taken on the background, the release after it is swallowed as well.
  bool FBackgroundDoubleClickHandled = false;
  bool FDestroying = false;
};

} // namespace kivRibbon
