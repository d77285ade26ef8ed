#pragma once
// The menu bar of the compact presentation: mirrors the ribbon into the menu bar of the form
// that hosts it (an application menu and a file menu built from the backstage, one menu per
// visible page with its groups and buttons, and a help menu). It rebuilds only when the mirrored
// structure changed (a structure signature) and otherwise only copies enabled, checked and
// visible states.
//
// Binding to a native menu bar is a platform service. This platform has none: the attach hook
// is empty, the attach step reports false, and nothing is ever built (Attached false, both counts
// 0). A hook that binds a QMenuBar makes everything below run: items are QActions, submenus
// QMenus, shortcuts QKeySequences.
#include "kivRibbon.Types.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace kivRibbon {

class TKivRibbonBackstage;
class TKivRibbonBackstageAction;
class TKivRibbonBackstageSection;
class TKivRibbonButton;
class TKivRibbonMacMenu;

// The platform steps: attach (find the host form and a menu bar, hand them over with SetHost,
// answer true when attached) and apply (hand the built items to the platform, answer whether it
// took them). Both empty here.
extern std::function<bool(TKivRibbonMacMenu &AMenu)> RibbonMacMenuAttach;
extern std::function<bool(TKivRibbonMacMenu &AMenu)> RibbonMacMenuApply;

// The Command modifier plus the comma key: the settings item's shortcut.
constexpr int cRibbonMacSettingsShortCut = 4284;

class TKivRibbonMacMenu : public QObject {
public:
  using TKivRibbonMacSectionClickEvent =
      std::function<void(QObject *Sender, TKivRibbonBackstageSection *ASection, bool &AHandled)>;

  explicit TKivRibbonMacMenu(QObject *AOwner = nullptr);
  ~TKivRibbonMacMenu() override;

  bool Attached() const { return FHostForm && FHostMenu; }
  void Detach();
  void Refresh();
  int TopLevelItemCount() const { return int(FGeneratedTopItems.size()); }
  int CommandItemCount() const { return int(FCommandItems.size() + FCompactItems.size()); }
  QString BuildStructureSignature() const;
  QString StructureSignature() const { return FStructureSignature; }
  QList<QMenu *> GeneratedTopItems() const;
  bool NativeMenuSet() const { return FNativeMenuSet; }

  // For the attach hook: the host form and the menu bar that receives the items; AOwnedMenu when
  // the bar was created for the attachment (freed by Detach).
  void SetHost(QWidget *AForm, QMenuBar *AMenu, QMenuBar *AOwnedMenu = nullptr);
  QWidget *HostForm() const { return FHostForm.data(); }
  QMenuBar *HostMenu() const;

  bool Active() const { return FActive; }
  void SetActive(bool AValue);
  QString AppButtonCaption() const { return FAppButtonCaption; }
  void SetAppButtonCaption(const QString &AValue) { FAppButtonCaption = AValue; }
  bool AppButtonVisible() const { return FAppButtonVisible; }
  void SetAppButtonVisible(bool AValue) { FAppButtonVisible = AValue; }
  TKivRibbonBackstage *Backstage() const;
  void SetBackstage(TKivRibbonBackstage *AValue);
  bool HelpButtonVisible() const { return FHelpButtonVisible; }
  void SetHelpButtonVisible(bool AValue) { FHelpButtonVisible = AValue; }
  QWidget *SourceRoot() const { return FSourceRoot.data(); }
  void SetSourceRoot(QWidget *AValue);
  TKivRibbonMacTheme Theme() const { return FTheme; }
  void SetTheme(TKivRibbonMacTheme AValue);
  bool RefreshTimerActive() const { return false; }

  std::function<void(QObject *Sender)> OnAboutClick;
  std::function<void(QObject *Sender)> OnAppButtonClick;
  std::function<void(QObject *Sender)> OnHelpButtonClick;
  TKivRibbonMacSectionClickEvent OnSectionClick;

  // Text rules, public for the tests.
  static QString MenuText(const QString &ACaption);
  static bool IsGermanFileCaption(const QString &ACaption);
  static bool IsAboutSection(const TKivRibbonBackstageSection *ASection);
  static int SettingsShortCut(const QString &ACaption);
  // The shortcut value the menu gives a button's item: 0, since ribbon buttons carry no action
  // object to take one from.
  static int ActionShortCut(const TKivRibbonButton *AButton);

private:
  void BuildMenu();
  void ClearGeneratedItems();
  void ApplyNativeMenu();
  void SyncItemStates();
  bool AttachToHost();
  QMenu *RegisterTopItem(const QString &ATitle);
  void AddCommandItem(QMenu *AParent, TKivRibbonButton *AButton, int ADepth);
  void AssignCommandBitmap(QAction *AItem, const TKivRibbonButton *AButton) const;
  void AssignGlyphBitmap(QAction *AItem, const QString &AName) const;
  void WatchItem(QAction *AItem);
  void ItemGone(QObject *AItem);
  void HostGone();
  QString AppTitle() const;
  void SectionItemClick(QAction *AItem);
  void AboutItemClick(QAction *AItem);
  void ActionItemClick(QAction *AItem);
  void CommandItemClick(QAction *AItem);
  void CompactItemClick(QAction *AItem);

  bool FActive = false;
  QString FAppButtonCaption;
  bool FAppButtonVisible = true;
  QPointer<QWidget> FBackstage;
  QMetaObject::Connection FBackstageGone;
  QHash<QAction *, int> FBackstageItems;
  QHash<QAction *, QPointer<TKivRibbonBackstageAction>> FActionItems;
  QHash<QAction *, QPointer<TKivRibbonButton>> FCommandItems;
  QHash<QAction *, QPointer<QWidget>> FCompactItems;
  QList<QPointer<QMenu>> FGeneratedTopItems;
  bool FHelpButtonVisible = true;
  QPointer<QWidget> FHostForm;
  QPointer<QWidget> FHostMenu;
  QPointer<QWidget> FOwnedMenu;
  QList<QMetaObject::Connection> FHostConnections;
  bool FNativeMenuSet = false;
  QPointer<QWidget> FSourceRoot;
  QMetaObject::Connection FSourceRootGone;
  QString FStructureSignature;
  TKivRibbonMacTheme FTheme = TKivRibbonMacTheme::rmtSystem;
  bool FClearing = false;
  bool FGerman = false;
};

} // namespace kivRibbon
