#pragma once
// The dock manager: the widget a window places over its client area to host dockable panels. It
// owns the panel registry, the layout model, the theme and the controls built from the model.
// Every docking operation changes the model first and then rebuilds the controls with
// Synchronize; controls report user actions back through TkivDockManagerBase.
//
// Lifetime: work queued to the event loop (freeing buried controls, the dock request of an inner
// window, the drop at the end of a drag) is queued with the manager as context object, so
// destroying the manager drops it; the graveyard holds QPointers, so a control that its parent
// already freed is skipped. Timers (auto-hide 40 ms, auto-save 900 ms) come from the clock seam
// (platform/gui/Clock.h) and die with the manager.
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <array>

#include <functional>
#include <memory>
#include <vector>

#include "dock/docking/kivDockManager.Base.h"
#include "dock/docking/kivDockManager.Layout.h"
#include "dock/docking/kivDockManager.Types.h"

class TKivClockTimer;

namespace kivDockManager {

class TkivDockTheme;
class TkivDockPanel;
class TkivDockSiteHost;
class TkivDockSplitter;
class TkivDockTabGroup;
class TkivDockFloatingWindow;
class TkivDockInnerWindow;
class TkivDockGhostWindow;
class TkivDockIndicatorOverlay;
class TkivDockAutoHideStrip;
class TkivDockFlyout;

// Where a dragged panel would land.
struct TkivDockDropTarget {
  bool Valid = false;
  bool Float = false;
  QString SiteId;  // site of the view under the pointer, empty when none
  QString GroupId; // target group; empty for a site-edge drop
  TkivDockPosition Position = TkivDockPosition::dkCenter;
  int Index = -1; // tab insertion index, -1 when the drop is no tab insertion
  QPointF ScreenPos;
};

// The controls of one dock site.
class TkivDockSiteView {
public:
  explicit TkivDockSiteView(const QString &ASiteId) : FSiteId(ASiteId) {}
  QString FSiteId;
  QPointer<TkivDockSiteHost> FHost;
  QPointer<TkivDockFloatingWindow> FWindow;
  QPointer<TkivDockInnerWindow> FInner;
  QHash<QString, QPointer<TkivDockTabGroup>> FGroups; // by group id, exact
  QList<QPointer<TkivDockSplitter>> FSplitters;       // reused from the start
  TkivDockArrangement FArrangement;
  QPointer<TkivDockIndicatorOverlay> FOverlay; // drop indicators, made on first use
};

class TkivDockManager : public TkivDockManagerBase {
public:
  explicit TkivDockManager(QWidget *AParent = nullptr);
  ~TkivDockManager() override;

  // Update locking: Synchronize waits until the outermost EndUpdate.
  void BeginUpdate();
  void EndUpdate();

  // --- registry ---
  TkivDockPanel *AddPanel(const QString &AId, QWidget *AContent, const QString &ACaption = QString(),
                          TkivDockPosition APosition = TkivDockPosition::dkCenter, const QString &ATargetId = QString());
  TkivDockPanel *AddFrame(const QString &AId, QWidget *AFrame, const QString &ACaption = QString());
  TkivDockPanel *AddForm(const QString &AId, QWidget *AForm, const QString &ACaption = QString(),
                         TkivDockPosition APosition = TkivDockPosition::dkCenter, const QString &ATargetId = QString());
  void RemovePanel(const QString &AId);
  void Clear();
  TkivDockPanel *Panels(int AIndex) const;
  int PanelCount() const { return int(FPanels.size()); }

  // --- docking operations ---
  void Dock(const QString &AId, TkivDockPosition APosition, const QString &ATargetId = QString(), double AFraction = 0);
  void FloatPanel(const QString &AId);
  void FloatPanel(const QString &AId, const QRectF &AScreenRect);
  void FloatPanelInside(const QString &AId);
  void FloatPanelInside(const QString &AId, const QRectF &ALocalRect);
  void DockBackSite(const QString &ASiteId);
  bool ClosePanel(const QString &AId);
  void ShowPanel(const QString &AId);
  void ActivatePanel(const QString &AId);
  bool SetDockedPanelWidth(const QString &AId, double AWidth);

  // --- queries ---
  bool IsPanelVisible(const QString &AId) const;
  bool IsPanelFloating(const QString &AId) const;
  bool IsPanelInner(const QString &AId) const;
  bool IsPanelAutoHidden(const QString &AId) const;
  TkivDockPanel *ActivePanel() const;
  TkivDockTabGroup *FindGroupControl(const QString &APanelId) const;
  int GroupCount() const;
  int SplitterCount() const;
  int FloatingWindowCount() const;
  TkivDockFloatingWindow *FloatingWindow(int AIndex) const;
  int InnerWindowCount() const;
  TkivDockInnerWindow *InnerWindow(int AIndex) const;
  TkivDockSiteHost *MainSiteHost();
  QList<TkivDockSplitter *> SplitterControls() const;

  // --- drag and drop ---
  TkivDockDropTarget DropTargetAt(const QPointF &AScreenPos);
  TkivDockDropTarget DragTarget() const { return FDragTarget; }
  QString DragPanelId() const { return FDragPanelId; }
  bool DropQueued() const { return FDropQueued; }
  TkivDockGhostWindow *Ghost() const;
  // The drop indicator overlay of a site (null before the site's first drag).
  TkivDockIndicatorOverlay *SiteOverlay(const QString &ASiteId) const;

  // --- layout text, files and profiles ---
  QString SaveLayoutToString();
  void LoadLayoutFromString(const QString &AText);
  void SaveLayout(const QString &AFileName);
  void LoadLayout(const QString &AFileName);
  QString ProfileDirectoryPath() const;
  void SaveProfile(const QString &AName);
  void LoadProfile(const QString &AName);
  bool ProfileExists(const QString &AName);
  void DeleteProfile(const QString &AName);
  QStringList ProfileNames();
  bool LoadAutoLayout();
  void SaveAutoLayout();
  bool AutoSavePending() const;
  // Stored texts larger than this are refused before they are parsed.
  static constexpr qint64 MaxLayoutBytes = 16 * 1024 * 1024;

  // --- auto-hide ---
  void AutoHidePanel(const QString &AId);
  void PinPanel(const QString &AId);
  void ShowAutoHidePanel(const QString &AId);
  void HideAutoHidePanel();
  QString FlyoutPanelId() const { return FFlyoutPanel; }
  TkivDockAutoHideStrip *AutoHideStrip(TkivDockPosition ASide) const;
  TkivDockFlyout *FlyoutControl() const;
  TkivDockTabGroup *FlyoutGroup() const;
  double FlyoutSize() const { return FFlyoutSize; }
  double FlyoutShown() const { return FFlyoutShown; }
  bool AutoHideTimerActive() const;

  // Rebuilds the controls from the model.
  void Synchronize();
  // How often Synchronize ran to its end (for hosts and tests that check batching).
  int SynchronizeCount() const { return FSyncCount; }

  // --- properties ---
  TkivDockLayout *Layout() const { return FLayout.get(); }
  void SetTheme(const TkivDockTheme &AValue);
  bool RestoreMainWindow() const { return FRestoreMainWindow; }
  void SetRestoreMainWindow(bool AValue) { FRestoreMainWindow = AValue; }
  bool InnerFloating() const { return FInnerFloating; }
  void SetInnerFloating(bool AValue) { FInnerFloating = AValue; }
  QString ProfileDirectory() const { return FProfileDirectory; }
  void SetProfileDirectory(const QString &AValue) { FProfileDirectory = AValue; }
  QString AutoSaveName() const { return FAutoSaveName; }
  void SetAutoSaveName(const QString &AValue) { FAutoSaveName = AValue.trimmed(); }
  std::shared_ptr<IkivDockLayoutStore> LayoutStore;

  // --- events ---
  std::function<void(QObject *Sender, TkivDockPanel *APanel)> OnPanelActivated;
  std::function<void(QObject *Sender, TkivDockPanel *APanel, bool &ACanClose)> OnPanelClose;
  std::function<void(QObject *Sender, TkivDockPanel *APanel)> OnPanelClosed;
  std::function<void(QObject *Sender)> OnLayoutChanged;

  // --- TkivDockManagerBase ---
  TkivDockTheme *GetTheme() override;
  TkivDockPanel *FindPanel(const QString &AId) override;
  bool IsActiveGroup(const QString &AGroupId) override;
  bool IsDragging() override { return FDragging; }
  void HandleGroupActivate(const QString &AGroupId) override;
  void HandleTabActivate(const QString &APanelId) override;
  void HandleTabClose(const QString &APanelId) override;
  void HandleTabDoubleClick(const QString &APanelId) override;
  void HandleTabReorder(const QString &APanelId, int ANewIndex) override;
  void HandleDragBegin(const QString &APanelId, const QPointF &AScreenPos) override;
  void HandleDragMove(const QPointF &AScreenPos) override;
  void HandleDragEnd(const QPointF &AScreenPos, bool ACancel) override;
  QList<double> HandleSplitterBegin(TkivDockSplitNode *ASplit) override;
  void HandleSplitterMove(TkivDockSplitNode *ASplit, int AIndex, const QList<double> &AStartLengths,
                          double ADelta) override;
  void HandleSplitterEnd(TkivDockSplitNode *ASplit) override;
  void HandleSplitterReset(TkivDockSplitNode *ASplit, int AIndex) override;
  void HandleSiteResized(const QString &ASiteId) override;
  void HandlePinClick(const QString &AGroupId, const QString &APanelId) override;
  void HandleAutoHideHover(const QString &APanelId) override;
  void HandleAutoHideClick(const QString &APanelId) override;
  void HandleFlyoutResize(double ASize) override;

protected:
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  TkivDockPanel *PanelById(const QString &AId) const;
  TkivDockPanel *RegisterPanel(std::unique_ptr<TkivDockPanel> APanel);
  void PanelChanged(TkivDockPanel *APanel);
  QSizeF GroupMinSize(TkivDockTabNode *ANode) const;
  void RememberPlace(TkivDockPanel *APanel);
  TkivDockPosition SideOfRect(TkivDockSiteView *AView, const QRectF &ARect) const;
  void RedockPanel(const QString &AId);
  void DoLayoutChanged();
  void ScheduleAutoSave();
  void ThemeChanged();
  void HideFlyout();
  bool CanAutoHideGroup(TkivDockTabNode *ANode) const;

  // drag and drop
  TkivDockSiteView *ViewAtScreenPoint(const QPointF &APoint) const;
  bool IsDraggedSoleSite(TkivDockSiteView *AView) const;
  TkivDockIndicatorOverlay *EnsureOverlay(TkivDockSiteView *AView);
  void ShowDragFeedback(const TkivDockDropTarget &ATarget);
  void HideDragFeedback();
  QRectF DragFloatRect(const QPointF &APoint) const;
  void ExecutePendingDrop();

  // persistence
  void AutoSaveTimerTick();
  void ValidateFixedPanels(TkivDockLayout *ATrial);
  QString ProfileFileName(const QString &AName) const;

  // auto-hide
  TkivDockPosition NearestEdge(const QRectF &ARect, double &ASize) const;
  void BuildAutoHideStrips();
  void PositionStrips();
  void ShowFlyout(const QString &APanelId, bool ASlide);
  void PositionFlyout();
  void AutoHideTimerTick();
  bool FlyoutContains(QWidget *AWidget) const;

  // views
  void EnsureMainView();
  TkivDockSiteView *ViewBySiteId(const QString &ASiteId) const;
  QList<TkivDockSiteView *> AllViews() const;
  TkivDockTabGroup *GroupById(const QString &AGroupId) const;
  void SyncGroups(TkivDockSiteView *AView, TkivDockSite *ASite, QStringList &AIds);
  void RemoveStaleGroups(TkivDockSiteView *AView, const QStringList &AIds);
  void TearDownView(TkivDockSiteView *AView);
  TkivDockSiteView *CreateFloatingView(TkivDockSite *ASite);
  TkivDockSiteView *CreateInnerView(TkivDockSite *ASite);
  void ArrangeView(TkivDockSiteView *AView);
  QRectF MainContentRect() const;
  QRectF MainHostRect() const;
  void BuryControl(QWidget *AControl);
  void QueueGraveyardFlush();
  void FlushGraveyard();
  void SetActiveGroup(const QString &AGroupId);
  void NotifyActivePanel();
  void RepaintGroups();
  void UpdateWindowCaptions();
  void UpdateInnerActive();
  void ClampInnerWindows();
  void MoveViewToEnd(TkivDockSiteView *AView);
  TkivDockSiteView *ViewOfWindow(const QWidget *AWindow) const;
  void WindowCloseRequest(const QString &ASiteId);
  void FloatingWindowActivated(TkivDockFloatingWindow *AWindow);
  void InnerWindowActivated(TkivDockInnerWindow *AInner);
  void InnerWindowDockRequest(TkivDockInnerWindow *AInner);
  void InnerWindowBoundsChanged(TkivDockInnerWindow *AInner);
  void StoreFloatingBounds();
  QWidget *OwnerForm() const;
  QRectF ControlScreenBounds(const QWidget *AControl) const;
  void HookForm();
  void UnhookForm();
  void FocusChanged(QWidget *ANow);

  std::unique_ptr<TkivDockLayout> FLayout;
  std::vector<std::unique_ptr<TkivDockPanel>> FPanels;
  std::unique_ptr<TkivDockTheme> FTheme;
  std::unique_ptr<TkivDockArranger> FArranger;
  std::unique_ptr<TkivDockSiteView> FMainView;
  std::vector<std::unique_ptr<TkivDockSiteView>> FFloatViews;
  QList<QPointer<QWidget>> FGraveyard;
  bool FGraveyardQueued = false;
  int FUpdateCount = 0;
  bool FSyncPending = false;
  bool FInSync = false;
  int FSyncCount = 0;
  bool FDestroying = false;
  bool FDragging = false;
  QString FDragPanelId;
  QSizeF FDragFloatSize;
  TkivDockDropTarget FDragTarget;
  TkivDockDropTarget FPendingDrop;
  QString FPendingDropPanel;
  bool FDropQueued = false;
  QPointer<TkivDockGhostWindow> FGhost;
  std::array<QPointer<TkivDockAutoHideStrip>, 4> FStrips; // left, top, right, bottom
  QPointer<TkivDockFlyout> FFlyout;
  QPointer<TkivDockTabGroup> FFlyoutGroup;
  std::unique_ptr<TkivDockTabNode> FFlyoutNode;
  TkivDockPosition FFlyoutSide = TkivDockPosition::dkLeft;
  double FFlyoutSize = 240;
  double FFlyoutShown = 0;
  std::unique_ptr<TKivClockTimer> FAutoHideTimer;
  QString FHoverPanel;
  qint64 FHoverSince = 0;
  qint64 FLeaveSince = 0;
  std::unique_ptr<TKivClockTimer> FAutoSaveTimer;
  bool FLoadingLayout = false;
  TkivDockSiteView *FSplitView = nullptr;
  QString FFlyoutPanel;
  QPointer<QWidget> FHookedForm;
  QMetaObject::Connection FFocusConnection;
  bool FRestoreMainWindow = false;
  bool FInnerFloating = false;
  QString FProfileDirectory;
  QString FAutoSaveName;
  QString FLastActivePanel;
};

} // namespace kivDockManager
