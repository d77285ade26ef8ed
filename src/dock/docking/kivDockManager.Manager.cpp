/*
 * Keeps a layout model and the widgets that show it in step. An operation changes the model first,
 * then calls Synchronize, which creates, refills, arranges and retires views, and then
 * DoLayoutChanged, which schedules a save and tells the owner. Tab activation, tab reordering and
 * splitter drags skip the full pass and touch just the affected controls. Widgets report back
 * through the Handle and window callbacks, mostly with ids that are looked up again on arrival.
 * Retired controls are hidden and deleted later from a queued call, so one may ask for its own
 * removal.
 */
#include "dock/docking/kivDockManager.Manager.h"

#include <QApplication>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

#include "dock/docking/kivDockManager.AutoHide.h"
#include "dock/docking/kivDockManager.Indicators.h"
#include "dock/docking/kivDockManager.Panel.h"
#include "dock/docking/kivDockManager.Platform.h"
#include "dock/docking/kivDockManager.Site.h"
#include "dock/docking/kivDockManager.Splitter.h"
#include "dock/docking/kivDockManager.TabGroup.h"
#include "dock/docking/kivDockManager.Theme.h"
#include "dock/docking/kivDockManager.Windows.h"
#include "platform/gui/Clock.h"
#include "platform/gui/Forms.h"

namespace kivDockManager {

namespace {
// The layout has to know its main site under this id too, because ArrangeView and SyncGroups look
// up the main view's site by it.
const QString kMain = QStringLiteral("main");
// The flyout's node carries this id; IsActiveGroup answers true for it without asking the layout.
const QString kAutoHideGroup = QStringLiteral("autohide");

// The top left corner stays and just the size is limited. With limits 240 to 900 and 180 to 700, a
// 1200 x 100 rectangle becomes 900 x 180. Each minimum must not exceed its maximum, or std::clamp
// is undefined.
QRectF LimitSize(const QRectF &ARect, double AMinW, double AMaxW, double AMinH, double AMaxH)
{
  return QRectF(ARect.topLeft(),
                QSizeF(std::clamp(ARect.width(), AMinW, AMaxW), std::clamp(ARect.height(), AMinH, AMaxH)));
}
} // namespace

// --- construction ----------------------------------------------------------------------------

TkivDockManager::TkivDockManager(QWidget *AParent)
    : TkivDockManagerBase(AParent), FLayout(std::make_unique<TkivDockLayout>()),
      FTheme(std::make_unique<TkivDockTheme>()), FFlyoutNode(std::make_unique<TkivDockTabNode>(kAutoHideGroup))
{
  resize(400, 300);
  FAutoHideTimer = KivClock()->CreateTimer(this, 40, [this] { AutoHideTimerTick(); });
  FAutoSaveTimer = KivClock()->CreateTimer(this, 900, [this] { AutoSaveTimerTick(); });
  FTheme->OnChange = [this](TkivDockTheme *) { ThemeChanged(); };
  // The theme has to exist by now, as it supplies the splitter size. Minimum sizes are asked for
  // through the callback, so they follow the panels currently in a group.
  FArranger = std::make_unique<TkivDockArranger>(FTheme->SplitterSize(),
                                                 [this](TkivDockTabNode *ANode) { return GroupMinSize(ANode); });
  EnsureMainView();
}

// The order matters. The flag goes up first so that Synchronize, focus changes and resize reports
// return early, then the timers and the focus hook go, then panels are detached before the windows
// and hosts that may hold their content are deleted.
TkivDockManager::~TkivDockManager()
{
  FDestroying = true;
  // Queued calls (drop, graveyard, dock request) have this manager as context object: Qt drops
  // them with it. A save still due is dropped too; owners save when their window closes.
  if (FAutoSaveTimer)
    FAutoSaveTimer->Stop();
  FAutoSaveTimer.reset();
  FAutoHideTimer.reset();
  UnhookForm();
  for (auto &panel : FPanels)
    panel->Detach();
  // Handlers are cleared before the deletes so that a dying window cannot start a close or
  // activation here. Inner windows are not deleted in this loop: they are children of the main
  // host and go with it below.
  for (auto &view : FFloatViews) {
    if (view->FInner) {
      view->FInner->OnCloseRequest = nullptr;
      view->FInner->OnDockRequest = nullptr;
      view->FInner->OnActivated = nullptr;
      view->FInner->OnBoundsChanged = nullptr;
    }
    if (view->FWindow) {
      view->FWindow->OnCloseRequest = nullptr;
      view->FWindow->OnActivated = nullptr;
      delete view->FWindow.data();
    }
  }
  delete FGhost.data();
  FPanels.clear();
  // Called directly, because the queued flush is dropped with the manager and controls taken in by
  // BuryControl have no parent left to delete them.
  FlushGraveyard();
  FFloatViews.clear();
  // The controls call back into the manager while they go; free them while it is whole.
  if (FMainView)
    delete FMainView->FHost.data();
  FMainView.reset();
  FTheme->OnChange = nullptr;
}

// Calls nest, and each needs its EndUpdate. While the count is above zero Synchronize just notes
// that it is due; model changes and layout notifications still happen at once.
void TkivDockManager::BeginUpdate()
{
  ++FUpdateCount;
}

// A surplus call is ignored. With two nested updates the first EndUpdate lowers the count to 1 and
// does nothing more; the second reaches 0 and synchronizes, but only if something asked for it
// meanwhile.
void TkivDockManager::EndUpdate()
{
  if (FUpdateCount <= 0)
    return;
  if (--FUpdateCount == 0 && FSyncPending)
    Synchronize();
}

void TkivDockManager::resizeEvent(QResizeEvent *AEvent)
{
  TkivDockManagerBase::resizeEvent(AEvent);
  if (FMainView && FMainView->FHost)
    FMainView->FHost->setGeometry(rect());
}

TkivDockTheme *TkivDockManager::GetTheme()
{
  return FTheme.get();
}

// The values go into the existing theme object, so pointers handed out by GetTheme and the
// OnChange hook stay valid.
void TkivDockManager::SetTheme(const TkivDockTheme &AValue)
{
  FTheme->Assign(AValue);
}

// --- registry --------------------------------------------------------------------------------

TkivDockPanel *TkivDockManager::FindPanel(const QString &AId)
{
  // Ids are compared by SameDockId, not by plain equality. That is why callers go on with
  // panel->Id() instead of the id they were given.
  for (const auto &panel : FPanels)
    if (SameDockId(panel->Id(), AId))
      return panel.get();
  return nullptr;
}

// For callers that must name an existing panel: an unknown id throws, where FindPanel returns
// null. Event handlers test with FindPanel first.
TkivDockPanel *TkivDockManager::PanelById(const QString &AId) const
{
  TkivDockPanel *panel = const_cast<TkivDockManager *>(this)->FindPanel(AId);
  if (!panel)
    throw EkivDockError(QStringLiteral("Kein Panel mit der Id \"%1\" vorhanden.").arg(AId));
  return panel;
}

// Indexes follow the order of registration, and removing a panel moves the later ones down by one.
TkivDockPanel *TkivDockManager::Panels(int AIndex) const
{
  if (AIndex < 0 || AIndex >= PanelCount())
    throw EArgumentOutOfRangeException(QStringLiteral("Index außerhalb des gültigen Bereichs."));
  return FPanels[size_t(AIndex)].get();
}

// Takes ownership. The returned pointer stays valid until RemovePanel or Clear, since growth of
// the list moves the owning pointers and not the panels. Duplicate ids are not checked here; the
// callers do that first.
TkivDockPanel *TkivDockManager::RegisterPanel(std::unique_ptr<TkivDockPanel> APanel)
{
  TkivDockPanel *panel = APanel.get();
  panel->OnChange = [this](TkivDockPanel *ASender) { PanelChanged(ASender); };
  FPanels.push_back(std::move(APanel));
  return panel;
}

// The id is checked before anything is created, so a malformed or duplicate id throws and leaves
// the manager as it was.
TkivDockPanel *TkivDockManager::AddPanel(const QString &AId, QWidget *AContent, const QString &ACaption,
                                         TkivDockPosition APosition, const QString &ATargetId)
{
  CheckDockId(AId);
  if (FindPanel(AId))
    throw EkivDockError(QStringLiteral("Die Panel-Id \"%1\" ist bereits vergeben.").arg(AId));
  TkivDockPanel *panel = RegisterPanel(std::make_unique<TkivDockPanel>(AId, AContent, ACaption));
  Dock(AId, APosition, ATargetId, 0); // when this raises the panel stays registered, closed
  return panel;
}

TkivDockPanel *TkivDockManager::AddFrame(const QString &AId, QWidget *AFrame, const QString &ACaption)
{
  return AddPanel(AId, AFrame, ACaption, TkivDockPosition::dkCenter, QString());
}

// Follows the same steps as AddPanel, with the panel built from a form. If Dock throws, the panel
// likewise stays registered without a place.
TkivDockPanel *TkivDockManager::AddForm(const QString &AId, QWidget *AForm, const QString &ACaption,
                                        TkivDockPosition APosition, const QString &ATargetId)
{
  CheckDockId(AId);
  if (FindPanel(AId))
    throw EkivDockError(QStringLiteral("Die Panel-Id \"%1\" ist bereits vergeben.").arg(AId));
  TkivDockPanel *panel = RegisterPanel(TkivDockPanel::CreateForForm(AId, AForm, ACaption));
  Dock(AId, APosition, ATargetId, 0);
  return panel;
}

// The group control takes up the change through its ThemeChanged. A closed or auto-hidden panel
// has no group control, so the step is skipped. Floating windows borrow their caption from a panel
// and are refreshed too.
void TkivDockManager::PanelChanged(TkivDockPanel *APanel)
{
  if (TkivDockTabGroup *group = FindGroupControl(APanel->Id()))
    group->ThemeChanged();
  UpdateWindowCaptions();
}

// Removes without asking: neither CanClose nor the close events are consulted, unlike ClosePanel.
// The panel object is destroyed, so pointers to it end here.
void TkivDockManager::RemovePanel(const QString &AId)
{
  TkivDockPanel *panel = PanelById(AId);
  if (SameDockId(FFlyoutPanel, panel->Id()))
    HideFlyout();
  // The layout lets go first, then the content is detached, and the panel is freed last.
  // Synchronize then finds no node that still names it.
  FLayout->RemovePanel(panel->Id());
  panel->Detach();
  FPanels.erase(std::find_if(FPanels.begin(), FPanels.end(), [&](const auto &p) { return p.get() == panel; }));
  Synchronize();
  DoLayoutChanged();
}

// Drops the panels and the layout without close events. The flyout is hidden first, while the
// panel it shows still exists.
void TkivDockManager::Clear()
{
  HideFlyout();
  FLayout->Clear();
  while (!FPanels.empty()) {
    FPanels.back()->Detach();
    FPanels.pop_back();
  }
  Synchronize();
  DoLayoutChanged();
}

// The largest minimum of the group's registered panels, plus the tab bar. Panels on hidden tabs
// count too, so switching tabs does not change the result. With TabMinWidth 100, TabHeight 28 and
// one panel of 200 x 150, the width is max(124, 80, 200) = 200 and the height 150 + 28 + 3 = 181.
QSizeF TkivDockManager::GroupMinSize(TkivDockTabNode *ANode) const
{
  double w = std::max(double(FTheme->TabMinWidth()) + 24, 80.0), h = 40;
  for (const QString &id : ANode->PanelsArray())
    if (TkivDockPanel *panel = const_cast<TkivDockManager *>(this)->FindPanel(id)) {
      w = std::max(w, panel->MinWidth());
      h = std::max(h, panel->MinHeight());
    }
  return QSizeF(w, h + FTheme->TabHeight() + 3);
}

// --- docking operations ----------------------------------------------------------------------

void TkivDockManager::Dock(const QString &AId, TkivDockPosition APosition, const QString &ATargetId, double AFraction)
{
  TkivDockPanel *panel = PanelById(AId);
  // Floating needs neither target nor fraction, and FloatPanel synchronizes and notifies by
  // itself, hence the early return.
  if (APosition == TkivDockPosition::dkFloat) {
    FloatPanel(panel->Id());
    return;
  }
  // Stays null without a target id, and also when the target panel is registered but sits in no
  // tab group. An unknown target id throws before the layout is touched.
  TkivDockTabNode *target = nullptr;
  if (!ATargetId.isEmpty())
    target = FLayout->FindTabNode(PanelById(ATargetId)->Id());
  FLayout->DockPanel(panel->Id(), APosition, target, nullptr, -1, AFraction);
  Synchronize();
  DoLayoutChanged();
}

// Has to run before the layout moves or removes the panel, because it reads the old node and the
// live geometry. A panel without a place keeps what was remembered earlier.
void TkivDockManager::RememberPlace(TkivDockPanel *APanel)
{
  TkivDockTabNode *node = FLayout->FindTabNode(APanel->Id());
  if (node) {
    TkivDockSite *site = FLayout->SiteOf(node);
    TkivDockSiteView *view = site ? ViewBySiteId(site->Id()) : nullptr;
    // The live window wins over the bounds stored in the site, which can lag behind. Real windows
    // give screen coordinates and inner windows give main host coordinates; LastFloatInner records
    // which kind was saved. The last group id is left alone, so a floating panel can still find
    // the group it came from.
    if (site && site->Floating()) {
      APanel->SetLastFloatInner(site->Inner());
      if (view && view->FWindow)
        APanel->SetLastFloatBounds(view->FWindow->ScreenBounds());
      else if (view && view->FInner)
        APanel->SetLastFloatBounds(QRectF(view->FInner->geometry()));
      else
        APanel->SetLastFloatBounds(site->Bounds());
    } else {
      // The side is kept beside the group id as a fallback for the time when that group no longer
      // exists.
      APanel->SetLastGroupId(node->Id());
      TkivDockTabGroup *group = view ? view->FGroups.value(node->Id()) : nullptr;
      APanel->SetLastPosition(view && group ? SideOfRect(view, QRectF(group->geometry()))
                                            : TkivDockPosition::dkCenter);
    }
    return;
  }
  TkivDockPosition side;
  if (FLayout->IsAutoHidden(APanel->Id(), side)) {
    // An auto-hidden panel belongs to no group, so an older group id is cleared and the side alone
    // decides where it returns.
    APanel->SetLastGroupId(QString());
    APanel->SetLastPosition(side);
  }
}

// Picks the side by how far the rectangle's centre lies from the host's centre, as a share of the
// host's size. In a 1000 x 600 host, a group 250 wide along the left edge has its centre at x 125,
// so dx is (125 - 500) / 1000 = -0.375 and dy is 0, which gives left.
TkivDockPosition TkivDockManager::SideOfRect(TkivDockSiteView *AView, const QRectF &ARect) const
{
  if (!AView || !AView->FHost)
    return TkivDockPosition::dkCenter;
  const QRectF h(AView->FHost->rect());
  // An empty host would make the divisions below meaningless.
  if (!(h.width() > 0) || !(h.height() > 0))
    return TkivDockPosition::dkCenter;
  const double dx = (ARect.center().x() - h.center().x()) / h.width();
  const double dy = (ARect.center().y() - h.center().y()) / h.height();
  if (std::fabs(dx) < 0.15 && std::fabs(dy) < 0.15)
    return TkivDockPosition::dkCenter;
  // The larger offset decides and a tie goes to the horizontal side: dx -0.3 with dy 0.3 gives
  // left.
  if (std::fabs(dx) >= std::fabs(dy))
    return dx < 0 ? TkivDockPosition::dkLeft : TkivDockPosition::dkRight;
  return dy < 0 ? TkivDockPosition::dkTop : TkivDockPosition::dkBottom;
}

// Changes the model only. The caller synchronizes and notifies, which lets DockBackSite move
// several panels with one rebuild.
void TkivDockManager::RedockPanel(const QString &AId)
{
  TkivDockPanel *panel = PanelById(AId);
  TkivDockTabNode *last = FLayout->FindTabNodeById(panel->LastGroupId());
  // The old group counts only while it sits in the main site. If it has moved to a floating site,
  // joining it would leave the panel floating.
  if (last && FLayout->SiteOf(last) == FLayout->Main()) {
    FLayout->DockPanel(panel->Id(), TkivDockPosition::dkCenter, last, nullptr, -1, 0);
    return;
  }
  // dkFloat is stored when a floating panel is closed and names no side to dock at, so the centre
  // takes its place.
  TkivDockPosition p = panel->LastPosition();
  if (p == TkivDockPosition::dkFloat)
    p = TkivDockPosition::dkCenter;
  FLayout->DockPanel(panel->Id(), p, nullptr, nullptr, -1, 0);
}

void TkivDockManager::FloatPanel(const QString &AId)
{
  // In this mode floating means a window inside the main host, with its own choice of rectangle in
  // host coordinates.
  if (FInnerFloating) {
    FloatPanelInside(AId);
    return;
  }
  TkivDockPanel *panel = PanelById(AId);
  QRectF rect;
  if (TkivDockTabGroup *group = FindGroupControl(panel->Id())) {
    // The shift by 24 keeps the old group from being covered exactly. A 1200 x 150 group at (100,
    // 100) gives a 900 x 180 window at (124, 124).
    rect = LimitSize(ControlScreenBounds(group).translated(24, 24), 240, 900, 180, 700);
  } else if (panel->LastFloatBounds().isEmpty()) {
    // With no group and no earlier bounds, a 420 x 320 window is placed relative to the owner
    // form, or at a fixed spot when there is no form.
    if (QWidget *form = OwnerForm()) {
      const QPoint tl = form->geometry().topLeft();
      rect = QRectF(QPointF(tl.x() + 80, tl.y() + 80), QPointF(tl.x() + 500, tl.y() + 400));
    } else {
      rect = QRectF(QPointF(100, 100), QPointF(520, 420));
    }
  } else {
    rect = panel->LastFloatBounds();
  }
  FloatPanel(panel->Id(), rect);
}

// Expects screen coordinates. A panel that may not float is left where it is, with no layout
// notification.
void TkivDockManager::FloatPanel(const QString &AId, const QRectF &AScreenRect)
{
  TkivDockPanel *panel = PanelById(AId);
  if (!panel->CanFloat())
    return;
  // Must come before the layout call below, which takes the panel out of the node that is read
  // here.
  RememberPlace(panel);
  if (SameDockId(FFlyoutPanel, panel->Id()))
    HideFlyout();
  FLayout->FloatPanel(panel->Id(), DockPlatformClass()->ClampToDisplays(AScreenRect), false);
  Synchronize();
  DoLayoutChanged();
}

// Chooses a rectangle in main host coordinates and passes it to the overload that does the work.
void TkivDockManager::FloatPanelInside(const QString &AId)
{
  TkivDockPanel *panel = PanelById(AId);
  EnsureMainView();
  QRectF rect;
  TkivDockTabGroup *group = FindGroupControl(panel->Id());
  // Remembered bounds are used only if they came from an inner window; those of a real window are
  // screen coordinates and would be misplaced here.
  if (panel->LastFloatInner() && !panel->LastFloatBounds().isEmpty()) {
    rect = panel->LastFloatBounds();
  } else if (group && group->parentWidget() && FMainView->FHost) {
    // The group may sit in a different window, so its corner goes through global coordinates to
    // reach those of the main host.
    const QPointF tl = FMainView->FHost->mapFromGlobal(group->mapToGlobal(QPointF(0, 0)));
    rect = QRectF(tl, QSizeF(std::clamp(double(group->width()), 240.0, 700.0),
                             std::clamp(double(group->height()), 180.0, 520.0)))
               .translated(24, 24);
  } else {
    rect = QRectF(QPointF(40, 40), QPointF(460, 360));
  }
  FloatPanelInside(panel->Id(), rect);
}

void TkivDockManager::FloatPanelInside(const QString &AId, const QRectF &ALocalRect)
{
  TkivDockPanel *panel = PanelById(AId);
  if (!panel->CanFloat())
    return;
  RememberPlace(panel);
  if (SameDockId(FFlyoutPanel, panel->Id()))
    HideFlyout();
  // FitRect works against the current host size; the last argument marks the new site as inner,
  // which CreateFloatingView reads later.
  FLayout->FloatPanel(panel->Id(), TkivDockInnerWindow::FitRect(ALocalRect, MainHostRect()), true);
  Synchronize();
  DoLayoutChanged();
}

void TkivDockManager::DockBackSite(const QString &ASiteId)
{
  TkivDockSite *site = FLayout->FindSite(ASiteId);
  if (!site || !site->Floating())
    return;
  // Ids without a registered panel are skipped, since RedockPanel would throw for them. One
  // synchronization after the loop covers the whole site.
  for (const QString &id : site->PanelIds())
    if (FindPanel(id))
      RedockPanel(id);
  Synchronize();
  DoLayoutChanged();
}

// Returns true when the panel was not open to begin with or has been closed now, and false only
// when closing was refused. The panel stays registered, so ShowPanel can bring it back.
bool TkivDockManager::ClosePanel(const QString &AId)
{
  TkivDockPanel *panel = PanelById(AId);
  const QString id = panel->Id();
  TkivDockTabNode *node = FLayout->FindTabNode(id);
  if (!node && !FLayout->IsAutoHidden(id))
    return true;
  bool canClose = panel->CanClose();
  // The handler is asked even when the panel itself has already refused.
  if (OnPanelClose)
    OnPanelClose(this, panel, canClose);
  if (!canClose)
    return false;
  RememberPlace(panel);
  node = FLayout->FindTabNode(id); // the event handler may have changed the layout
  if (node) {
    // RememberPlace saves a floating panel's bounds but not that it floated. Setting dkFloat here
    // is what makes ShowPanel open it as a window again.
    TkivDockSite *site = FLayout->SiteOf(node);
    if (site && site->Floating())
      panel->SetLastPosition(TkivDockPosition::dkFloat);
  }
  if (SameDockId(FFlyoutPanel, id))
    HideFlyout();
  FLayout->RemovePanel(id);
  panel->Detach();
  Synchronize();
  // Outside an update block the controls already show the layout without this panel. Inside one
  // the rebuild is still pending when the handler runs.
  if (OnPanelClosed)
    OnPanelClosed(this, panel);
  DoLayoutChanged();
  return true;
}

// A panel that already has a place, auto-hidden ones included, is just activated. Otherwise its
// last place is restored from what RememberPlace and ClosePanel stored.
void TkivDockManager::ShowPanel(const QString &AId)
{
  TkivDockPanel *panel = PanelById(AId);
  const QString id = panel->Id();
  if (FLayout->ContainsPanel(id) || FLayout->IsAutoHidden(id)) {
    ActivatePanel(id);
    return;
  }
  TkivDockTabNode *target = FLayout->FindTabNodeById(panel->LastGroupId());
  // Floating needs both the dkFloat mark and usable bounds. A panel closed in a window at 420 x
  // 320 has both and floats again; one marked dkFloat with empty bounds is docked.
  if (panel->LastPosition() != TkivDockPosition::dkFloat || panel->LastFloatBounds().isEmpty()) {
    // Unlike RedockPanel, this accepts the remembered group in any site, so a panel can rejoin a
    // group that is now floating.
    if (target) {
      FLayout->DockPanel(id, TkivDockPosition::dkCenter, target, nullptr, -1, 0);
    } else {
      TkivDockPosition p = panel->LastPosition();
      if (p == TkivDockPosition::dkFloat)
        p = TkivDockPosition::dkCenter;
      FLayout->DockPanel(id, p, nullptr, nullptr, -1, 0);
    }
  } else if (panel->LastFloatInner()) {
    EnsureMainView();
    FLayout->FloatPanel(id, TkivDockInnerWindow::FitRect(panel->LastFloatBounds(), MainHostRect()), true);
  } else {
    FLayout->FloatPanel(id, DockPlatformClass()->ClampToDisplays(panel->LastFloatBounds()), false);
  }
  Synchronize();
  DoLayoutChanged();
}

// Works without a full Synchronize, because no panel changes its place: the group is refilled and
// then just highlights and captions are refreshed.
void TkivDockManager::ActivatePanel(const QString &AId)
{
  TkivDockPanel *panel = PanelById(AId);
  const QString id = panel->Id();
  if (TkivDockTabNode *node = FLayout->FindTabNode(id)) {
    FLayout->ActivatePanel(id);
    if (TkivDockTabGroup *group = GroupById(node->Id()))
      group->Sync(node);
    TkivDockSite *site = FLayout->SiteOf(node);
    if (TkivDockSiteView *view = site ? ViewBySiteId(site->Id()) : nullptr) {
      // A window that is not visible yet is not raised; Synchronize shows new windows itself once
      // they are arranged.
      if (view->FWindow && view->FWindow->isVisible()) {
        view->FWindow->raise();
        view->FWindow->activateWindow();
      }
      if (view->FInner)
        InnerWindowActivated(view->FInner);
    }
    UpdateInnerActive();
    RepaintGroups();
    UpdateWindowCaptions();
    // Activating the inner window above may already have reported the change. NotifyActivePanel
    // compares with the last reported id, so the owner is not told twice.
    NotifyActivePanel();
  } else if (FLayout->IsAutoHidden(id)) {
    // An auto-hidden panel has no tab node, so activating it means opening the flyout.
    ShowFlyout(id, false);
  }
}

// Plays a splitter drag in code: begin, one move, end. It works only if the panel's group is a
// direct child of a horizontal split. True means the move was made or not needed; the resulting
// width is not compared with the request.
bool TkivDockManager::SetDockedPanelWidth(const QString &AId, double AWidth)
{
  TkivDockPanel *panel = PanelById(AId);
  if (AWidth <= 0 || IsPanelFloating(panel->Id()) || IsPanelAutoHidden(panel->Id()))
    return false;
  TkivDockTabNode *node = FLayout->FindTabNode(panel->Id());
  TkivDockSplitNode *parent = node ? node->Parent() : nullptr;
  if (!parent || parent->Orientation() != TkivDockOrientation::doHorizontal)
    return false;
  const int i = parent->IndexOf(node);
  if (i < 0)
    return false;
  const QList<double> lengths = HandleSplitterBegin(parent);
  // HandleSplitterBegin returns an empty list when no view has arranged this split yet, for
  // example before the first layout pass.
  if (lengths.size() != parent->Count())
    return false;
  const double cur = lengths[i];
  // Less than half a unit off counts as done. The drag state is cleared by hand, because
  // HandleSplitterEnd would report a layout change that did not happen.
  if (std::fabs(cur - AWidth) < 0.5) {
    FSplitView = nullptr;
    return true;
  }
  // A child other than the last moves the splitter after it: lengths 200 and 600 with a wanted 300
  // give a delta of +100. The last child has just the splitter before it, so the sign turns: 600
  // and 200 with a wanted 300 give 200 - 300 = -100.
  if (i < parent->Count() - 1) {
    HandleSplitterMove(parent, i, lengths, AWidth - cur);
  } else {
    // An only child has no splitter to move.
    if (i < 1) {
      FSplitView = nullptr;
      return false;
    }
    HandleSplitterMove(parent, i - 1, lengths, cur - AWidth);
  }
  HandleSplitterEnd(parent);
  return true;
}

// Called after changes to the model. BeginUpdate does not hold it back, so during an update block
// a handler can see controls that do not match the layout yet.
void TkivDockManager::DoLayoutChanged()
{
  ScheduleAutoSave();
  if (OnLayoutChanged)
    OnLayoutChanged(this);
}


// One panel that refuses is enough to keep the whole group from hiding. Ids without a registered
// panel do not count against it, and an empty group cannot hide.
bool TkivDockManager::CanAutoHideGroup(TkivDockTabNode *ANode) const
{
  for (const QString &id : ANode->PanelsArray())
    if (TkivDockPanel *panel = const_cast<TkivDockManager *>(this)->FindPanel(id); panel && !panel->CanAutoHide())
      return false;
  return ANode->Count() > 0;
}

// The model stays as it is, but tab height and splitter size enter the arrangement, so each view
// is laid out again after its controls have been told.
void TkivDockManager::ThemeChanged()
{
  FArranger->SetSplitterSize(FTheme->SplitterSize());
  if (!FMainView) {
    update();
    return;
  }
  for (TkivDockSiteView *view : AllViews()) {
    for (const auto &group : std::as_const(view->FGroups))
      if (group)
        group->ThemeChanged();
    for (const auto &splitter : std::as_const(view->FSplitters))
      if (splitter)
        splitter->update();
    if (view->FWindow)
      view->FWindow->ApplyTheme();
    if (view->FInner)
      view->FInner->ApplyTheme();
    if (view->FHost)
      view->FHost->update();
    ArrangeView(view);
  }
}

// --- queries ---------------------------------------------------------------------------------

bool TkivDockManager::IsPanelVisible(const QString &AId) const
{
  // Means not closed: a panel behind another tab or collapsed at an edge counts as visible too.
  return FLayout->ContainsPanel(AId) || FLayout->IsAutoHidden(AId);
}

bool TkivDockManager::IsPanelFloating(const QString &AId) const
{
  TkivDockTabNode *node = FLayout->FindTabNode(AId);
  TkivDockSite *site = node ? FLayout->SiteOf(node) : nullptr;
  return site && site->Floating();
}

bool TkivDockManager::IsPanelInner(const QString &AId) const
{
  TkivDockTabNode *node = FLayout->FindTabNode(AId);
  TkivDockSite *site = node ? FLayout->SiteOf(node) : nullptr;
  return site && site->Floating() && site->Inner();
}

bool TkivDockManager::IsPanelAutoHidden(const QString &AId) const
{
  return FLayout->IsAutoHidden(AId);
}

// Null when no group is active, when the active group has no active tab, or when that tab's panel
// is not registered.
TkivDockPanel *TkivDockManager::ActivePanel() const
{
  TkivDockTabNode *node = FLayout->FindTabNodeById(FLayout->ActiveGroupId());
  if (!node)
    return nullptr;
  const QString id = node->ActivePanel();
  return id.isEmpty() ? nullptr : const_cast<TkivDockManager *>(this)->FindPanel(id);
}

// Null for closed and auto-hidden panels, and also for a group the layout already has but
// Synchronize has not yet given a control.
TkivDockTabGroup *TkivDockManager::FindGroupControl(const QString &APanelId) const
{
  TkivDockTabNode *node = FLayout->FindTabNode(APanelId);
  return node ? GroupById(node->Id()) : nullptr;
}

int TkivDockManager::GroupCount() const
{
  int n = 0;
  for (TkivDockSiteView *view : AllViews())
    n += int(view->FGroups.size());
  return n;
}

// ArrangeView keeps surplus splitters hidden for reuse, and these are left out. Testing visibility
// relative to the parent still counts the splitters of a window that is itself not shown.
int TkivDockManager::SplitterCount() const
{
  int n = 0;
  for (TkivDockSiteView *view : AllViews())
    for (const auto &s : view->FSplitters)
      if (s && s->isVisibleTo(s->parentWidget()))
        ++n;
  return n;
}

QList<TkivDockSplitter *> TkivDockManager::SplitterControls() const
{
  QList<TkivDockSplitter *> list;
  for (TkivDockSiteView *view : AllViews())
    for (const auto &s : view->FSplitters)
      if (s && s->isVisibleTo(s->parentWidget()))
        list.append(s.data());
  return list;
}

int TkivDockManager::FloatingWindowCount() const
{
  return int(std::count_if(FFloatViews.begin(), FFloatViews.end(), [](const auto &v) { return !v->FInner; }));
}

TkivDockFloatingWindow *TkivDockManager::FloatingWindow(int AIndex) const
{
  int i = 0;
  // The counter moves only on real windows, so inner ones take up no index. Activating a window
  // moves its view to the end of the list, so an index should not be kept for long.
  for (const auto &view : FFloatViews)
    if (!view->FInner && i++ == AIndex)
      return view->FWindow.data();
  throw EArgumentOutOfRangeException(QStringLiteral("Kein schwebendes Fenster mit diesem Index."));
}

int TkivDockManager::InnerWindowCount() const
{
  return int(std::count_if(FFloatViews.begin(), FFloatViews.end(), [](const auto &v) { return bool(v->FInner); }));
}

TkivDockInnerWindow *TkivDockManager::InnerWindow(int AIndex) const
{
  int i = 0;
  for (const auto &view : FFloatViews)
    if (view->FInner && i++ == AIndex)
      return view->FInner.data();
  throw EArgumentOutOfRangeException(QStringLiteral("Kein inneres Fenster mit diesem Index."));
}

// Returns null during destruction, so that no new host is created while the old one is being taken
// down.
TkivDockSiteHost *TkivDockManager::MainSiteHost()
{
  if (FDestroying)
    return nullptr;
  EnsureMainView();
  return FMainView->FHost.data();
}

// --- views -----------------------------------------------------------------------------------

void TkivDockManager::EnsureMainView()
{
  if (FMainView)
    return;
  FMainView = std::make_unique<TkivDockSiteView>(kMain);
  FMainView->FHost = new TkivDockSiteHost(this, this, kMain);
  FMainView->FHost->setGeometry(rect());
  FMainView->FHost->show();
}

TkivDockSiteView *TkivDockManager::ViewBySiteId(const QString &ASiteId) const
{
  if (FMainView && SameDockId(FMainView->FSiteId, ASiteId))
    return FMainView.get();
  for (const auto &view : FFloatViews)
    if (SameDockId(view->FSiteId, ASiteId))
      return view.get();
  return nullptr;
}

// The main view comes first, followed by the floating ones with the latest activated last. Without
// a main view the list is empty.
QList<TkivDockSiteView *> TkivDockManager::AllViews() const
{
  QList<TkivDockSiteView *> list;
  if (!FMainView)
    return list;
  list.append(FMainView.get());
  for (const auto &view : FFloatViews)
    list.append(view.get());
  return list;
}

TkivDockTabGroup *TkivDockManager::GroupById(const QString &AGroupId) const
{
  for (TkivDockSiteView *view : AllViews()) {
    const auto it = view->FGroups.constFind(AGroupId);
    if (it != view->FGroups.constEnd())
      return it.value().data();
  }
  return nullptr;
}

// Brings the widgets in line with the model: create views for new sites, fill the groups, remove
// stale groups, detach panels without a place, tear down views without a site, arrange, and show
// new windows last. Controls are reused by id, so a repeated call with an unchanged layout creates
// no new groups.
void TkivDockManager::Synchronize()
{
  if (FDestroying)
    return;
  if (FUpdateCount > 0) {
    FSyncPending = true;
    return;
  }
  // Creating and resizing controls below can call back into the manager. A nested call returns at
  // once and leaves no request behind.
  if (FInSync)
    return;
  FInSync = true;
  FSyncPending = false;
  // Clears the flag even when something below throws; otherwise later calls would return early for
  // good.
  struct TSyncGuard {
    bool &Flag;
    ~TSyncGuard() { Flag = false; }
  };
  {
    TSyncGuard guard{FInSync};
    QStringList liveIds;
    QList<TkivDockSiteView *> obsolete, created;
    EnsureMainView();
    HookForm();
    for (int i = 0; i < FLayout->FloatingCount(); ++i) {
      TkivDockSite *site = FLayout->FloatingSites(i);
      if (!ViewBySiteId(site->Id()))
        created.append(CreateFloatingView(site));
    }
    for (const auto &view : FFloatViews)
      if (!FLayout->FindSite(view->FSiteId))
        obsolete.append(view.get());
    // Live views are filled first, so content that moves can reach its new group before the old
    // one is emptied. Views about to go add no ids.
    for (TkivDockSiteView *view : AllViews())
      if (!obsolete.contains(view))
        SyncGroups(view, FLayout->FindSite(view->FSiteId), liveIds);
    // Runs once the id list is complete, since a group missing from it is removed.
    for (TkivDockSiteView *view : AllViews())
      RemoveStaleGroups(view, liveIds);
    const QStringList placed = FLayout->PanelIds();
    for (const auto &panel : FPanels) {
      // The panel in the flyout is left alone, because its content is on show there and not in a
      // tab group.
      if (placed.contains(panel->Id()) || SameDockId(panel->Id(), FFlyoutPanel))
        continue;
      QWidget *content = panel->DockControl();
      if (content && dynamic_cast<TkivDockContentHost *>(content->parentWidget()))
        panel->Detach();
    }
    // By now the groups of these views have released their panel contents, so the windows can go
    // without taking any along.
    for (TkivDockSiteView *view : obsolete) {
      TearDownView(view);
      FFloatViews.erase(std::find_if(FFloatViews.begin(), FFloatViews.end(),
                                     [&](const auto &v) { return v.get() == view; }));
    }
    // Comes before arranging, because ArrangeView positions the strips of the main view.
    BuildAutoHideStrips();
    for (TkivDockSiteView *view : AllViews())
      ArrangeView(view);
    // New windows are shown only after their groups have been laid out, so they do not appear
    // empty first.
    for (TkivDockSiteView *view : created) {
      TkivDockSite *site = FLayout->FindSite(view->FSiteId);
      if (!site)
        continue;
      if (view->FInner) {
        view->FInner->setGeometry(
            TkivDockInnerWindow::ClampRect(site->Bounds(), MainHostRect(), view->FInner->CaptionHeight()).toRect());
        view->FInner->show();
        view->FInner->raise();
      } else if (view->FWindow) {
        view->FWindow->SetScreenBounds(site->Bounds());
        view->FWindow->show();
      }
    }
    UpdateWindowCaptions();
    UpdateInnerActive();
    RepaintGroups();
    ++FSyncCount;
  }
  // Runs after the guard has ended, so a handler that docks or closes something gets a real
  // synchronization and not the early return.
  NotifyActivePanel();
}

// Reuses the group control stored under a node's id or creates one, and adds each id to the list
// that RemoveStaleGroups checks. A missing site adds nothing.
void TkivDockManager::SyncGroups(TkivDockSiteView *AView, TkivDockSite *ASite, QStringList &AIds)
{
  QList<TkivDockTabNode *> nodes;
  if (ASite)
    ASite->CollectTabNodes(nodes);
  for (TkivDockTabNode *node : nodes) {
    TkivDockTabGroup *group = AView->FGroups.value(node->Id()).data();
    if (!group) {
      group = new TkivDockTabGroup(AView->FHost, this);
      group->show();
      AView->FGroups.insert(node->Id(), group);
    }
    group->Sync(node);
    // The pin is offered in the main view only, and only if each registered panel of the group
    // allows auto-hiding.
    group->SetShowPin(AView == FMainView.get() && CanAutoHideGroup(node));
    group->SetPinIsFlyout(false);
    AIds.append(node->Id());
  }
}

void TkivDockManager::RemoveStaleGroups(TkivDockSiteView *AView, const QStringList &AIds)
{
  const QStringList keys = AView->FGroups.keys();
  for (const QString &key : keys) {
    if (AIds.contains(key))
      continue;
    QPointer<TkivDockTabGroup> group = AView->FGroups.take(key);
    if (!group)
      continue;
    // The panel contents survive their group.
    const QObjectList children = group->ContentHost()->children();
    // The list is a copy, because setParent takes each widget out of the host's own list. Widgets
    // are hidden as well, since one without a parent is a window of its own.
    for (auto it = children.crbegin(); it != children.crend(); ++it)
      if (auto *w = qobject_cast<QWidget *>(*it)) {
        w->hide();
        w->setParent(nullptr);
      }
    BuryControl(group);
  }
}

// Expects the groups to be gone already. The view object itself is erased by the caller.
void TkivDockManager::TearDownView(TkivDockSiteView *AView)
{
  for (const auto &splitter : std::as_const(AView->FSplitters))
    if (splitter)
      BuryControl(splitter);
  AView->FSplitters.clear();
  if (AView->FOverlay)
    BuryControl(AView->FOverlay);
  AView->FOverlay = nullptr;
  if (AView->FWindow) {
    // With the handlers gone, the forced close below is not mistaken for the user's close request,
    // which would close the panels of the site.
    AView->FWindow->OnCloseRequest = nullptr;
    AView->FWindow->OnActivated = nullptr;
    AView->FWindow->ForceClose();
    FGraveyard.append(AView->FWindow.data());
    QueueGraveyardFlush();
    AView->FWindow = nullptr;
  }
  if (AView->FInner) {
    AView->FInner->OnCloseRequest = nullptr;
    AView->FInner->OnDockRequest = nullptr;
    AView->FInner->OnActivated = nullptr;
    AView->FInner->OnBoundsChanged = nullptr;
    BuryControl(AView->FInner);
    AView->FInner = nullptr;
  }
  AView->FHost = nullptr;
  // Ends a splitter drag in this view, whose object the caller is about to free.
  if (FSplitView == AView)
    FSplitView = nullptr;
}

// Builds the window but does not show it; Synchronize does that after arranging. The callbacks
// look things up by site id or window, so a late call for a site that is gone finds nothing.
TkivDockSiteView *TkivDockManager::CreateFloatingView(TkivDockSite *ASite)
{
  if (ASite->Inner())
    return CreateInnerView(ASite);
  FFloatViews.push_back(std::make_unique<TkivDockSiteView>(ASite->Id()));
  TkivDockSiteView *view = FFloatViews.back().get();
  auto *window = new TkivDockFloatingWindow(this, ASite->Id());
  DockPlatformClass()->AttachFloatingWindow(window, OwnerForm());
  window->OnCloseRequest = [this](TkivDockFloatingWindow *AWindow) { WindowCloseRequest(AWindow->SiteId()); };
  window->OnActivated = [this](TkivDockFloatingWindow *AWindow) { FloatingWindowActivated(AWindow); };
  // The bounds are set before showing, because ArrangeView lays out the groups by the size of the
  // host.
  window->SetScreenBounds(ASite->Bounds());
  view->FWindow = window;
  view->FHost = window->Host();
  return view;
}

TkivDockSiteView *TkivDockManager::CreateInnerView(TkivDockSite *ASite)
{
  EnsureMainView();
  FFloatViews.push_back(std::make_unique<TkivDockSiteView>(ASite->Id()));
  TkivDockSiteView *view = FFloatViews.back().get();
  auto *inner = new TkivDockInnerWindow(this, ASite->Id());
  inner->hide();
  // As a child of the main host the window lives in host coordinates and is deleted along with the
  // host.
  inner->setParent(FMainView->FHost);
  // Placed before OnBoundsChanged is assigned, so this first placement is not reported as a layout
  // change.
  inner->setGeometry(ASite->Bounds().toRect());
  inner->OnCloseRequest = [this](TkivDockInnerWindow *AInner) { WindowCloseRequest(AInner->SiteId()); };
  inner->OnDockRequest = [this](TkivDockInnerWindow *AInner) { InnerWindowDockRequest(AInner); };
  inner->OnActivated = [this](TkivDockInnerWindow *AInner) { InnerWindowActivated(AInner); };
  inner->OnBoundsChanged = [this](TkivDockInnerWindow *AInner) { InnerWindowBoundsChanged(AInner); };
  view->FInner = inner;
  view->FHost = inner->Host();
  return view;
}

QRectF TkivDockManager::MainHostRect() const
{
  return FMainView && FMainView->FHost ? QRectF(FMainView->FHost->rect()) : QRectF();
}

// Each side with auto-hidden panels gives up 30. With panels hidden left and bottom, an 800 x 600
// host leaves 770 x 570 starting at (30, 0).
QRectF TkivDockManager::MainContentRect() const
{
  QRectF r = MainHostRect();
  if (FLayout->AutoHideCount(TkivDockPosition::dkLeft) > 0)
    r.setLeft(r.left() + 30);
  if (FLayout->AutoHideCount(TkivDockPosition::dkTop) > 0)
    r.setTop(r.top() + 30);
  if (FLayout->AutoHideCount(TkivDockPosition::dkRight) > 0)
    r.setRight(r.right() - 30);
  if (FLayout->AutoHideCount(TkivDockPosition::dkBottom) > 0)
    r.setBottom(r.bottom() - 30);
  return r;
}

// Has the arranger compute rectangles for the site and applies them to existing groups and
// splitters. It creates no groups, so SyncGroups must have run for new nodes to show.
void TkivDockManager::ArrangeView(TkivDockSiteView *AView)
{
  if (!AView || !AView->FHost)
    return;
  TkivDockSite *site = FLayout->FindSite(AView->FSiteId);
  if (!site)
    return;
  FArranger->SetSplitterSize(FTheme->SplitterSize());
  const QRectF area = AView == FMainView.get() ? MainContentRect() : QRectF(AView->FHost->rect());
  FArranger->Arrange(site->Root(), area, AView->FArrangement);
  for (const TkivDockArrangedGroup &g : AView->FArrangement.Groups())
    if (TkivDockTabGroup *group = AView->FGroups.value(g.Node->Id()).data())
      group->setGeometry(g.Rect.toRect());
  const auto &bars = AView->FArrangement.Splitters();
  for (int i = 0; i < bars.size(); ++i) {
    // Splitters are matched by position in the list, not by split. A missing one, or one deleted
    // elsewhere, is created; the others are reassigned on each pass.
    if (i >= AView->FSplitters.size() || !AView->FSplitters.at(i)) {
      auto *splitter = new TkivDockSplitter(AView->FHost, this);
      if (i >= AView->FSplitters.size())
        AView->FSplitters.append(splitter);
      else
        AView->FSplitters[i] = splitter;
    }
    TkivDockSplitter *splitter = AView->FSplitters.at(i);
    splitter->Assign(bars.at(i).Split, bars.at(i).Index);
    splitter->setGeometry(bars.at(i).Rect.toRect());
    splitter->show();
  }
  // Surplus splitters stay for reuse but lose their split, which may no longer exist. With three
  // controls and one bar, the last two are hidden.
  for (qsizetype i = bars.size(); i < AView->FSplitters.size(); ++i)
    if (TkivDockSplitter *splitter = AView->FSplitters.at(i)) {
      splitter->hide();
      splitter->Assign(nullptr, -1);
    }
  if (AView == FMainView.get()) {
    PositionStrips();
    PositionFlyout();
  }
  // Splitters created above would otherwise lie over the overlay.
  if (AView->FOverlay && AView->FOverlay->isVisible()) {
    AView->FOverlay->setGeometry(AView->FHost->rect());
    AView->FOverlay->raise();
  }
}

// Takes a control off the screen now and deletes it later. The request may come from the control's
// own event handler, where an immediate delete would pull the object away under the running code.
void TkivDockManager::BuryControl(QWidget *AControl)
{
  if (!AControl)
    return;
  AControl->hide();
  AControl->setParent(nullptr);
  FGraveyard.append(AControl);
  QueueGraveyardFlush();
}

void TkivDockManager::QueueGraveyardFlush()
{
  if (FGraveyardQueued)
    return;
  FGraveyardQueued = true;
  // The manager is the context object: destroying it drops the call.
  QMetaObject::invokeMethod(this, [this] { FlushGraveyard(); }, Qt::QueuedConnection);
}

void TkivDockManager::FlushGraveyard()
{
  FGraveyardQueued = false;
  // The list is copied and cleared before the deletes, so a control buried while another one dies
  // goes into the fresh list and queues its own flush.
  const QList<QPointer<QWidget>> dead = FGraveyard;
  FGraveyard.clear();
  for (const QPointer<QWidget> &control : dead)
    delete control.data(); // a control freed elsewhere meanwhile is null here
}

// Ids the layout does not know, and the id that is already active, change nothing. The id stored
// is the node's own spelling.
void TkivDockManager::SetActiveGroup(const QString &AGroupId)
{
  if (AGroupId == FLayout->ActiveGroupId() || !FLayout->FindTabNodeById(AGroupId))
    return;
  FLayout->SetActiveGroupId(FLayout->FindTabNodeById(AGroupId)->Id());
  RepaintGroups();
  UpdateWindowCaptions();
  UpdateInnerActive();
  NotifyActivePanel();
}

void TkivDockManager::NotifyActivePanel()
{
  TkivDockPanel *panel = ActivePanel();
  const QString id = panel ? panel->Id() : QString();
  if (id == FLastActivePanel)
    return;
  // Stored before the handler runs, so a nested call for the same panel returns early. Losing the
  // active panel is recorded without an event, so activating the same panel afterwards is reported
  // again.
  FLastActivePanel = id;
  if (panel && OnPanelActivated)
    OnPanelActivated(this, panel);
}

void TkivDockManager::RepaintGroups()
{
  for (TkivDockSiteView *view : AllViews())
    for (const auto &group : std::as_const(view->FGroups))
      if (group)
        group->update();
}

void TkivDockManager::UpdateWindowCaptions()
{
  TkivDockTabNode *activeNode = FLayout->FindTabNodeById(FLayout->ActiveGroupId());
  for (const auto &view : FFloatViews) {
    if (!view->FWindow && !view->FInner)
      continue;
    TkivDockSite *site = FLayout->FindSite(view->FSiteId);
    if (!site)
      continue;
    // The window with the active group shows that group's panel; other windows take their first
    // group. A window without a registered active panel keeps its old caption.
    TkivDockTabNode *node = activeNode && FLayout->SiteOf(activeNode) == site ? activeNode : site->FirstTabNode();
    TkivDockPanel *panel = node && !node->ActivePanel().isEmpty() ? FindPanel(node->ActivePanel()) : nullptr;
    if (!panel)
      continue;
    if (view->FWindow)
      view->FWindow->SetCaption(panel->Caption());
    if (view->FInner)
      view->FInner->SetCaption(panel->Caption());
  }
}

void TkivDockManager::UpdateInnerActive()
{
  TkivDockTabNode *activeNode = FLayout->FindTabNodeById(FLayout->ActiveGroupId());
  TkivDockSite *activeSite = activeNode ? FLayout->SiteOf(activeNode) : nullptr;
  for (const auto &view : FFloatViews)
    if (view->FInner)
      view->FInner->SetActive(activeSite && SameDockId(view->FSiteId, activeSite->Id()));
}

void TkivDockManager::ClampInnerWindows()
{
  for (const auto &view : FFloatViews)
    if (view->FInner)
      view->FInner->ClampToParent();
}

// Keeps the order of the other views: moving B in A, B, C gives A, C, B. A view not in the list,
// null included, is ignored.
void TkivDockManager::MoveViewToEnd(TkivDockSiteView *AView)
{
  auto it = std::find_if(FFloatViews.begin(), FFloatViews.end(), [&](const auto &v) { return v.get() == AView; });
  if (it == FFloatViews.end())
    return;
  std::rotate(it, it + 1, FFloatViews.end());
}

TkivDockSiteView *TkivDockManager::ViewOfWindow(const QWidget *AWindow) const
{
  for (const auto &view : FFloatViews)
    if (view->FWindow == AWindow || view->FInner == AWindow)
      return view.get();
  return nullptr;
}

// Asks each panel in turn through ClosePanel, so a panel that refuses stays and keeps its window
// open. The update block turns the closings into one rebuild.
void TkivDockManager::WindowCloseRequest(const QString &ASiteId)
{
  TkivDockSite *site = FLayout->FindSite(ASiteId);
  if (!site)
    return;
  const QStringList ids = site->PanelIds();
  BeginUpdate();
  try {
    // A close handler may have removed a panel from the list meanwhile, and ClosePanel would throw
    // for it.
    for (const QString &id : ids)
      if (FindPanel(id))
        ClosePanel(id);
  } catch (...) {
    // The count has to come down on this path too, or Synchronize would stay suspended.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TkivDockManager::FloatingWindowActivated(TkivDockFloatingWindow *AWindow)
{
  MoveViewToEnd(ViewOfWindow(AWindow));
}

void TkivDockManager::InnerWindowActivated(TkivDockInnerWindow *AInner)
{
  TkivDockSiteView *view = ViewOfWindow(AInner);
  if (!view)
    return;
  AInner->raise();
  MoveViewToEnd(view);
  TkivDockSite *site = FLayout->FindSite(AInner->SiteId());
  TkivDockTabNode *active = FLayout->FindTabNodeById(FLayout->ActiveGroupId());
  // The active group changes only if it lies outside this window, so a group already chosen within
  // it keeps its place.
  if (site && (!active || FLayout->SiteOf(active) != site))
    if (TkivDockTabNode *first = site->FirstTabNode())
      SetActiveGroup(first->Id());
  UpdateInnerActive();
}

void TkivDockManager::InnerWindowDockRequest(TkivDockInnerWindow *AInner)
{
  // The id is kept in place of the pointer, because the inner window may be gone when the queued
  // call runs.
  const QString siteId = AInner->SiteId();
  // Runs after the click that asked for it; dropped when the manager goes first.
  QMetaObject::invokeMethod(
      this,
      [this, siteId] {
        if (!FDestroying)
          DockBackSite(siteId);
      },
      Qt::QueuedConnection);
}

void TkivDockManager::InnerWindowBoundsChanged(TkivDockInnerWindow *AInner)
{
  if (TkivDockSite *site = FLayout->FindSite(AInner->SiteId())) {
    site->SetBounds(QRectF(AInner->geometry()));
    DoLayoutChanged();
  }
}

// No bounds callback is set on real windows, so their sites hold old positions until this copies
// the current ones.
void TkivDockManager::StoreFloatingBounds()
{
  for (const auto &view : FFloatViews) {
    TkivDockSite *site = FLayout->FindSite(view->FSiteId);
    if (!site)
      continue;
    if (view->FWindow)
      site->SetBounds(view->FWindow->ScreenBounds());
    else if (view->FInner)
      site->SetBounds(QRectF(view->FInner->geometry()));
  }
}

QWidget *TkivDockManager::OwnerForm() const
{
  // Through FormOfWidget, so a manager drawn through a scaling view gives its floating windows
  // the real window, not the embedded root, as owner.
  return FormOfWidget(parentWidget());
}

QRectF TkivDockManager::ControlScreenBounds(const QWidget *AControl) const
{
  // Mapping both corners, and not one corner plus the local size, gives the size in screen units
  // as well.
  return QRectF(AControl->mapToGlobal(QPointF(0, 0)), AControl->mapToGlobal(QPointF(AControl->width(), AControl->height())));
}

// --- focus tracking --------------------------------------------------------------------------

void TkivDockManager::HookForm()
{
  // Synchronize calls this on each pass, and the check keeps it to one connection. Without a
  // QApplication nothing is connected and the next pass tries again.
  if (FFocusConnection)
    return;
  auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
  if (!app)
    return;
  FHookedForm = OwnerForm();
  FFocusConnection = connect(app, &QApplication::focusChanged, this, [this](QWidget *, QWidget *ANow) {
    if (!FDestroying)
      FocusChanged(ANow);
  });
}

void TkivDockManager::UnhookForm()
{
  if (FFocusConnection)
    disconnect(FFocusConnection);
  FFocusConnection = QMetaObject::Connection();
  FHookedForm = nullptr;
}

void TkivDockManager::FocusChanged(QWidget *ANow)
{
  // Focus that goes nowhere, as when the application loses it, leaves the flyout open. During a
  // drag focus changes are ignored.
  if (!ANow || FDragging)
    return;
  if (!FFlyoutPanel.isEmpty() && !FlyoutContains(ANow))
    HideFlyout();
  for (QWidget *w = ANow; w; w = w->parentWidget())
    if (auto *group = dynamic_cast<TkivDockTabGroup *>(w)) {
      // The nearest group above the widget may belong to another manager or to the flyout.
      // Comparing the control itself, and not just its id, accepts only groups of this manager's
      // own views.
      if (GroupById(group->GroupId()) == group)
        SetActiveGroup(group->GroupId());
      return;
    }
}

// --- base operations -------------------------------------------------------------------------

bool TkivDockManager::IsActiveGroup(const QString &AGroupId)
{
  if (AGroupId == kAutoHideGroup)
    return true;
  return !AGroupId.isEmpty() && SameDockId(AGroupId, FLayout->ActiveGroupId());
}

void TkivDockManager::HandleGroupActivate(const QString &AGroupId)
{
  SetActiveGroup(AGroupId);
}

// Controls report ids from the model; a panel the model names but nobody registered is ignored
// here, since no exception may leave an event handler.
void TkivDockManager::HandleTabActivate(const QString &APanelId)
{
  if (FindPanel(APanelId))
    ActivatePanel(APanelId);
}

void TkivDockManager::HandleTabClose(const QString &APanelId)
{
  if (FindPanel(APanelId))
    ClosePanel(APanelId);
}

void TkivDockManager::HandleTabDoubleClick(const QString &APanelId)
{
  TkivDockPanel *panel = FindPanel(APanelId);
  if (!panel)
    return;
  // Double-clicking toggles between floating and docked. RedockPanel changes just the model, so
  // that path synchronizes and notifies itself.
  if (!IsPanelFloating(panel->Id())) {
    FloatPanel(panel->Id());
    return;
  }
  RedockPanel(panel->Id());
  Synchronize();
  DoLayoutChanged();
}

// Only the order within one group changes, so that group alone is refilled and Synchronize is not
// needed.
void TkivDockManager::HandleTabReorder(const QString &APanelId, int ANewIndex)
{
  TkivDockTabNode *node = FLayout->FindTabNode(APanelId);
  if (!node)
    return;
  node->Move(node->IndexOf(APanelId), ANewIndex);
  if (TkivDockTabGroup *group = GroupById(node->Id()))
    group->Sync(node);
  DoLayoutChanged();
}

// Finds the view that shows the split and keeps it for the moves that follow. The returned child
// lengths run along the split: heights for a vertical one, widths otherwise. An empty list means
// no view has arranged it.
QList<double> TkivDockManager::HandleSplitterBegin(TkivDockSplitNode *ASplit)
{
  FSplitView = nullptr;
  for (TkivDockSiteView *view : AllViews()) {
    QRectF r;
    if (view->FArrangement.TryGetNodeRect(ASplit, r)) {
      FSplitView = view;
      return FArranger->ChildLengths(
          ASplit, ASplit->Orientation() == TkivDockOrientation::doVertical ? r.height() : r.width());
    }
  }
  return {};
}

// The delta counts from the lengths at the start of the drag, not from the previous move, so
// rounding and limits do not add up on the way.
void TkivDockManager::HandleSplitterMove(TkivDockSplitNode *ASplit, int AIndex, const QList<double> &AStartLengths,
                                         double ADelta)
{
  if (!FSplitView)
    return;
  FArranger->ResizeSplit(ASplit, AIndex, AStartLengths, ADelta);
  ArrangeView(FSplitView);
}

void TkivDockManager::HandleSplitterEnd(TkivDockSplitNode *)
{
  FSplitView = nullptr;
  DoLayoutChanged();
}

// Gives the two neighbours of the splitter equal lengths: 200 and 400 have the mean 300, so the
// delta is +100. The last valid index is two less than the number of lengths, because a splitter
// needs a child on both sides.
void TkivDockManager::HandleSplitterReset(TkivDockSplitNode *ASplit, int AIndex)
{
  const QList<double> lengths = HandleSplitterBegin(ASplit);
  if (!FSplitView || AIndex < 0 || AIndex >= lengths.size() - 1)
    return;
  FArranger->ResizeSplit(ASplit, AIndex, lengths, (lengths[AIndex] + lengths[AIndex + 1]) / 2 - lengths[AIndex]);
  ArrangeView(FSplitView);
  FSplitView = nullptr;
  DoLayoutChanged();
}

void TkivDockManager::HandleSiteResized(const QString &ASiteId)
{
  // Synchronize arranges the views itself after creating and sizing them, so resize reports during
  // that time are skipped.
  if (FInSync || FDestroying || !FLayout)
    return;
  ArrangeView(ViewBySiteId(ASiteId));
  // A smaller main host could leave inner windows outside its edges.
  if (SameDockId(ASiteId, kMain))
    ClampInnerWindows();
}

} // namespace kivDockManager
