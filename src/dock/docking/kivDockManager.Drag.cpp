// Drag and drop of panels: drop targets under the pointer, the indicator overlays and the ghost
// window as feedback, and the drop itself, queued to the event loop.
#include <algorithm>

#include "dock/docking/kivDockManager.Indicators.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "dock/docking/kivDockManager.Panel.h"
#include "dock/docking/kivDockManager.Platform.h"
#include "dock/docking/kivDockManager.Site.h"
#include "dock/docking/kivDockManager.TabGroup.h"
#include "dock/docking/kivDockManager.Windows.h"
#include "platform/gui/Forms.h"

namespace kivDockManager {

namespace {

// Right and bottom edges are outside, as for the tab and button rectangles.
bool InsideDrag(const QRectF &ARect, const QPointF &APoint)
{
  // Neighbours that share an edge thus don't both claim a point on it: of two rectangles spanning
  // 0 to 100 and 100 to 200, x = 100 belongs to the second.
  return APoint.x() >= ARect.left() && APoint.x() < ARect.right() && APoint.y() >= ARect.top() &&
         APoint.y() < ARect.bottom();
}

} // namespace

// Starts a drag if the panel is known, and does nothing otherwise. The size a floating window
// would get is taken from the group that shows the panel, held within 240 to 900 by 180 to 700: a
// group of 1200 by 150 gives 900 by 180.
void TkivDockManager::HandleDragBegin(const QString &APanelId, const QPointF &AScreenPos)
{
  TkivDockPanel *panel = FindPanel(APanelId);
  if (!panel)
    return;
  FDragging = true;
  // The id is kept, not the pointer, so the later steps look the panel up again and notice when it
  // has gone.
  FDragPanelId = panel->Id();
  if (TkivDockTabGroup *group = FindGroupControl(panel->Id()))
    FDragFloatSize = QSizeF(std::clamp(double(group->width()), 240.0, 900.0),
                            std::clamp(double(group->height()), 180.0, 700.0));
  else
    FDragFloatSize = QSizeF(420, 320);
  // Shows feedback at once, before the pointer moves. FDragging and FDragPanelId must be set by
  // now, since the move handler relies on both.
  HandleDragMove(AScreenPos);
}

void TkivDockManager::HandleDragMove(const QPointF &AScreenPos)
{
  if (!FDragging || FDestroying)
    return;
  FDragTarget = DropTargetAt(AScreenPos);
  ShowDragFeedback(FDragTarget);
}

// True when the view's site holds the dragged panel and nothing else. Docking the panel against
// such a site would put it back where it is.
bool TkivDockManager::IsDraggedSoleSite(TkivDockSiteView *AView) const
{
  TkivDockTabNode *node = FLayout->FindTabNode(FDragPanelId);
  TkivDockSite *site = node ? FLayout->SiteOf(node) : nullptr;
  return site && SameDockId(site->Id(), AView->FSiteId) && site->PanelCount() == 1;
}

// Finds the view under a screen point, or null. Floating windows are asked first, then the inner
// floating views, then the main view; within both floating groups the later entry wins where two
// overlap. A view holding just the dragged panel is passed over, so that targets beneath it can be
// reached.
TkivDockSiteView *TkivDockManager::ViewAtScreenPoint(const QPointF &APoint) const
{
  for (auto it = FFloatViews.rbegin(); it != FFloatViews.rend(); ++it) {
    TkivDockSiteView *view = it->get();
    if (!view->FWindow || !view->FWindow->isVisible() || view->FWindow->isMinimized() || !view->FHost ||
        IsDraggedSoleSite(view))
      continue;
    if (InsideDrag(ControlScreenBounds(view->FHost), APoint))
      return view;
  }
  QWidget *form = FormOfWidget(this);
  if (!FMainView || !FMainView->FHost || !form || !form->isVisible())
    return nullptr;
  for (auto it = FFloatViews.rbegin(); it != FFloatViews.rend(); ++it) {
    TkivDockSiteView *view = it->get();
    if (!view->FInner || !view->FInner->isVisible() || IsDraggedSoleSite(view))
      continue;
    if (InsideDrag(ControlScreenBounds(view->FInner), APoint))
      return view;
  }
  // Asked last: a point over an inner view can lie within the main host too, and the main view
  // would otherwise claim it.
  if (InsideDrag(ControlScreenBounds(FMainView->FHost), APoint))
    return FMainView.get();
  return nullptr;
}

// Creates the overlay on first use, as a child of the host; the result is null if the view has no
// host. The explicit hide keeps Qt from showing it together with its parent.
TkivDockIndicatorOverlay *TkivDockManager::EnsureOverlay(TkivDockSiteView *AView)
{
  if (!AView->FOverlay && AView->FHost) {
    AView->FOverlay = new TkivDockIndicatorOverlay(AView->FHost, this);
    AView->FOverlay->hide();
  }
  return AView->FOverlay.data();
}

// Works out what a drop at this point would do. The target starts as floating and becomes a
// docking target when the pointer is over an indicator button or a tab header. Besides computing,
// it configures the overlay of the view it finds.
TkivDockDropTarget TkivDockManager::DropTargetAt(const QPointF &AScreenPos)
{
  TkivDockDropTarget target;
  target.ScreenPos = AScreenPos;
  TkivDockPanel *panel = FindPanel(FDragPanelId);
  target.Valid = panel != nullptr;
  target.Float = true;
  if (!panel)
    return target;
  TkivDockSiteView *view = ViewAtScreenPoint(AScreenPos);
  if (!view) {
    target.Valid = panel->CanFloat();
    return target;
  }
  TkivDockSite *site = FLayout->FindSite(view->FSiteId);
  TkivDockTabNode *node = FLayout->FindTabNode(panel->Id());
  const QPointF local = view->FHost->mapFromGlobal(AScreenPos);
  TkivDockTabGroup *group = nullptr;
  for (const auto &g : std::as_const(view->FGroups))
    if (g && g->isVisibleTo(view->FHost) && InsideDrag(QRectF(g->geometry()), local)) {
      group = g.data();
      break;
    }
  TkivDockIndicatorOverlay *overlay = EnsureOverlay(view);
  if (!overlay)
    return target;
  // The site's edge buttons are withheld if the site holds just the dragged panel, as such a drop
  // would change nothing. The group's side buttons follow the same rule through soleInGroup: a
  // group can't be split from its own single panel.
  const bool allowSite = !IsDraggedSoleSite(view);
  if (group) {
    const bool soleInGroup = node && node->Id() == group->GroupId() && node->Count() == 1;
    overlay->Configure(true, QRectF(group->geometry()), !soleInGroup, allowSite);
  } else if (site && site->Root()) {
    overlay->Configure(false, QRectF(), false, allowSite);
  } else {
    // An empty site: the whole host stands in for a group and offers the centre button alone.
    overlay->Configure(true, QRectF(view->FHost->rect()), false, false);
  }
  target.SiteId = view->FSiteId;
  // Needs the Configure call above, because the hit test uses the buttons stored there.
  const TkivDockIndicatorHit hit = overlay->HitTestAt(local);
  switch (hit.Kind) {
  case TkivDockIndicatorKind::ikSite:
    target.Float = false;
    target.GroupId.clear();
    target.Position = hit.Position;
    break;
  case TkivDockIndicatorKind::ikGroup:
    target.Float = false;
    // Without a group, a centre hit means the empty site; the empty id later leads to a null
    // target node in ExecutePendingDrop.
    target.GroupId = group ? group->GroupId() : QString();
    target.Position = hit.Position;
    break;
  default: {
    const QPointF inGroup = group ? group->mapFrom(view->FHost, local) : QPointF();
    if (group && InsideDrag(group->HeaderRect(), inGroup)) {
      target.Float = false;
      target.GroupId = group->GroupId();
      target.Position = TkivDockPosition::dkCenter;
      target.Index = group->InsertIndexAt(inGroup);
      if (node && node->Id() == group->GroupId()) {
        const int current = node->IndexOf(panel->Id());
        // The insertion index counts the dragged tab at its old place, but moving within the group
        // takes it out first. Dragging A in A, B, C to index 2, between B and C, therefore becomes
        // index 1 and yields B, A, C.
        if (current >= 0 && current < target.Index)
          --target.Index;
      }
    } else {
      target.Float = true;
      target.Valid = panel->CanFloat();
    }
    break;
  }
  }
  return target;
}

// Turns a drop target into visible feedback. Docking targets get a preview with a hot button or an
// insertion mark in the overlay; floating targets get the ghost window where the platform supports
// it. Overlays of other views are hidden first, so that one site at most shows buttons.
void TkivDockManager::ShowDragFeedback(const TkivDockDropTarget &ATarget)
{
  TkivDockSiteView *targetView = ATarget.SiteId.isEmpty() ? nullptr : ViewBySiteId(ATarget.SiteId);
  for (TkivDockSiteView *view : AllViews())
    if (view != targetView && view->FOverlay && view->FOverlay->isVisible())
      view->FOverlay->hide();
  if (targetView && targetView->FHost) {
    TkivDockIndicatorOverlay *overlay = EnsureOverlay(targetView);
    TkivDockIndicatorHit hot = TkivDockIndicatorHit::None();
    bool hasPreview = false, hasMark = false;
    QRectF preview, mark;
    if (ATarget.Valid && !ATarget.Float) {
      TkivDockTabGroup *group = ATarget.GroupId.isEmpty() ? nullptr : targetView->FGroups.value(ATarget.GroupId).data();
      if (group) {
        preview = QRectF(group->geometry());
        // A negative index means that a button was hit. Otherwise the pointer is over the tab
        // header, and the mark shows the place instead of a hot button.
        if (ATarget.Index < 0) {
          hot = TkivDockIndicatorHit::Make(TkivDockIndicatorKind::ikGroup, ATarget.Position);
        } else {
          // The mark comes in the group's coordinates, whereas the overlay draws in those of the
          // host.
          mark = group->InsertMarkRect(ATarget.Index).translated(group->pos());
          hasMark = true;
        }
      } else {
        preview = QRectF(targetView->FHost->rect());
        hot = ATarget.Position == TkivDockPosition::dkCenter
                  ? TkivDockIndicatorHit::Make(TkivDockIndicatorKind::ikGroup, TkivDockPosition::dkCenter)
                  : TkivDockIndicatorHit::Make(TkivDockIndicatorKind::ikSite, ATarget.Position);
      }
      if (group || ATarget.Position != TkivDockPosition::dkCenter) {
        // These shares match what DockPanel uses for a fraction of 0: half of a group, a quarter
        // of a site. On a site 800 wide, a drop at the right edge previews 600 to 800.
        const double f = group ? 0.5 : 0.25;
        switch (ATarget.Position) {
        case TkivDockPosition::dkLeft:
          preview.setWidth(preview.width() * f);
          break;
        case TkivDockPosition::dkTop:
          preview.setHeight(preview.height() * f);
          break;
        case TkivDockPosition::dkRight:
          preview.setLeft(preview.right() - preview.width() * f);
          break;
        case TkivDockPosition::dkBottom:
          preview.setTop(preview.bottom() - preview.height() * f);
          break;
        default:
          break;
        }
      }
      hasPreview = true;
    }
    overlay->SetFeedback(hot, hasPreview, preview, hasMark, mark);
    if (!overlay->isVisible()) {
      overlay->setGeometry(targetView->FHost->rect());
      overlay->show();
    }
    overlay->raise();
  }
  if (ATarget.Valid && ATarget.Float && DockPlatformClass()->SupportsGhostWindow()) {
    if (!FGhost) {
      FGhost = new TkivDockGhostWindow(this);
      DockPlatformClass()->AttachFloatingWindow(FGhost, OwnerForm());
    }
    FGhost->ShowAt(DragFloatRect(ATarget.ScreenPos));
  } else if (FGhost) {
    FGhost->HideGhost();
  }
}

void TkivDockManager::HideDragFeedback()
{
  for (TkivDockSiteView *view : AllViews())
    if (view->FOverlay && view->FOverlay->isVisible())
      view->FOverlay->hide();
  // Once the ghost is hidden, the manager's form is activated again if it is visible and has lost
  // activation.
  if (FGhost && FGhost->isVisible()) {
    FGhost->HideGhost();
    QWidget *form = FormOfWidget(this);
    if (form && form->isVisible() && !form->isActiveWindow())
      form->activateWindow();
  }
}

// Places the window so that the pointer is 40 pixels in from its left edge and 14 below its top:
// (500, 300) gives a corner at (460, 286). A size that is unset or too small falls back to 420 by
// 320.
QRectF TkivDockManager::DragFloatRect(const QPointF &APoint) const
{
  QSizeF size = FDragFloatSize;
  if (size.width() < 150 || size.height() < 100)
    size = QSizeF(420, 320);
  return QRectF(QPointF(APoint.x() - 40, APoint.y() - 14), size);
}

void TkivDockManager::HandleDragEnd(const QPointF &AScreenPos, bool ACancel)
{
  if (!FDragging)
    return;
  TkivDockDropTarget target;
  // Must come before FDragPanelId is cleared, since DropTargetAt looks the dragged panel up by it.
  if (!ACancel)
    target = DropTargetAt(AScreenPos);
  HideDragFeedback();
  FDragging = false;
  FPendingDropPanel = FDragPanelId;
  FDragPanelId.clear();
  if (ACancel || !target.Valid)
    return;
  FPendingDrop = target;
  // One queued call is enough: it reads FPendingDrop when it runs, so a newer drop replaces the
  // one still waiting.
  if (FDropQueued)
    return;
  FDropQueued = true;
  // After the mouse handler that reported the release has returned; dropped with the manager.
  QMetaObject::invokeMethod(this, [this] { ExecutePendingDrop(); }, Qt::QueuedConnection);
}

// Carries out the stored drop. Panel, site and group are looked up afresh by id, because any of
// them may have gone since the release.
void TkivDockManager::ExecutePendingDrop()
{
  FDropQueued = false;
  if (FDestroying)
    return;
  const TkivDockDropTarget target = FPendingDrop;
  TkivDockPanel *panel = FindPanel(FPendingDropPanel);
  if (!panel || !target.Valid)
    return;
  // Runs from the event loop: nothing may raise out of here.
  try {
    if (target.Float) {
      const QRectF rect = DragFloatRect(target.ScreenPos);
      TkivDockSiteHost *main = FMainView ? FMainView->FHost.data() : nullptr;
      // With inner floating on, a drop over the main host floats the panel inside it, so the
      // screen rectangle is converted to host coordinates.
      if (FInnerFloating && main && InsideDrag(ControlScreenBounds(main), target.ScreenPos))
        FloatPanelInside(panel->Id(), QRectF(main->mapFromGlobal(rect.topLeft()), rect.size()));
      else
        FloatPanel(panel->Id(), rect);
      return;
    }
    TkivDockSite *site = FLayout->FindSite(target.SiteId);
    if (!site)
      return;
    // If the group has vanished meanwhile, the node is null and DockPanel works with the site
    // instead.
    TkivDockTabNode *node = target.GroupId.isEmpty() ? nullptr : FLayout->FindTabNodeById(target.GroupId);
    if (SameDockId(FFlyoutPanel, panel->Id()))
      HideFlyout();
    FLayout->DockPanel(panel->Id(), target.Position, node, site, target.Index, 0);
    Synchronize();
    DoLayoutChanged();
  } catch (const std::exception &) {
    // A refused drop leaves the arrangement as it was.
  }
}

TkivDockGhostWindow *TkivDockManager::Ghost() const
{
  return FGhost.data();
}

TkivDockIndicatorOverlay *TkivDockManager::SiteOverlay(const QString &ASiteId) const
{
  TkivDockSiteView *view = ViewBySiteId(ASiteId);
  return view ? view->FOverlay.data() : nullptr;
}

} // namespace kivDockManager
