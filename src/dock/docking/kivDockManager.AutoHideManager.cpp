// The manager's side of auto-hide: collapsing groups to edge strips, pinning them back, and the
// flyout that slides a collapsed panel out on hover or click.
#include <algorithm>
#include <cmath>

#include "dock/docking/kivDockManager.AutoHide.h"
#include "dock/docking/kivDockManager.Indicators.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "dock/docking/kivDockManager.Panel.h"
#include "dock/docking/kivDockManager.Platform.h"
#include "dock/docking/kivDockManager.Site.h"
#include "dock/docking/kivDockManager.TabGroup.h"
#include "platform/gui/Clock.h"

namespace kivDockManager {

namespace {

// Each edge listed here has a slot in EdgeIndex, so BuildAutoHideStrips can index FStrips without
// testing for -1.
constexpr TkivDockPosition kEdges[] = {TkivDockPosition::dkLeft, TkivDockPosition::dkTop, TkivDockPosition::dkRight,
                                       TkivDockPosition::dkBottom};
const QString kAutoHideId = QStringLiteral("autohide");

int EdgeIndex(TkivDockPosition ASide)
{
  switch (ASide) {
  case TkivDockPosition::dkLeft:
    return 0;
  case TkivDockPosition::dkTop:
    return 1;
  case TkivDockPosition::dkRight:
    return 2;
  case TkivDockPosition::dkBottom:
    return 3;
  default:
    return -1;
  }
}

bool Across(TkivDockPosition ASide)
{
  return ASide == TkivDockPosition::dkLeft || ASide == TkivDockPosition::dkRight;
}

// Half-open test: the right and bottom edges are outside, so two rectangles that touch do not both
// claim a point on their common edge.
bool Inside(const QRectF &ARect, const QPointF &APoint)
{
  return APoint.x() >= ARect.left() && APoint.x() < ARect.right() && APoint.y() >= ARect.top() &&
         APoint.y() < ARect.bottom();
}

} // namespace

// Gives null for a position that is no edge and for an edge that has had no collapsed panels yet,
// as strips are created on first need. Callers must test the result.
TkivDockAutoHideStrip *TkivDockManager::AutoHideStrip(TkivDockPosition ASide) const
{
  const int i = EdgeIndex(ASide);
  return i < 0 ? nullptr : FStrips[size_t(i)].data();
}

TkivDockFlyout *TkivDockManager::FlyoutControl() const
{
  return FFlyout.data();
}

TkivDockTabGroup *TkivDockManager::FlyoutGroup() const
{
  return FFlyoutGroup.data();
}

bool TkivDockManager::AutoHideTimerActive() const
{
  return FAutoHideTimer && FAutoHideTimer->IsActive();
}

// Compares the gaps between the rectangle and the four sides of the main content; the smallest
// wins. The strict comparisons settle ties in the order left, right, top, bottom. In content of
// 1000 by 600, a full height group from x 700 to 1000 has gaps of 700, 0, 0 and 0, so it goes
// right with size 300.
TkivDockPosition TkivDockManager::NearestEdge(const QRectF &ARect, double &ASize) const
{
  const QRectF c = MainContentRect();
  TkivDockPosition best = TkivDockPosition::dkLeft;
  double d = ARect.left() - c.left();
  if (c.right() - ARect.right() < d) {
    best = TkivDockPosition::dkRight;
    d = c.right() - ARect.right();
  }
  if (ARect.top() - c.top() < d) {
    best = TkivDockPosition::dkTop;
    d = ARect.top() - c.top();
  }
  if (c.bottom() - ARect.bottom() < d)
    best = TkivDockPosition::dkBottom;
  ASize = Across(best) ? ARect.width() : ARect.height();
  return best;
}

// Collapses the whole tab group that holds the panel, not just the panel. Does nothing if the
// panel has no tab node, sits outside the main site or CanAutoHideGroup refuses.
void TkivDockManager::AutoHidePanel(const QString &AId)
{
  TkivDockPanel *panel = PanelById(AId);
  TkivDockTabNode *node = FLayout->FindTabNode(panel->Id());
  if (!node || FLayout->SiteOf(node) != FLayout->Main() || !CanAutoHideGroup(node))
    return;
  TkivDockPosition edge = TkivDockPosition::dkLeft;
  double size = 240;
  // The geometry is read before the layout changes, while the group still stands in its docked
  // place. Without a group control the left edge and 240 are used.
  if (TkivDockTabGroup *group = GroupById(node->Id()))
    edge = NearestEdge(QRectF(group->geometry()), size);
  FLayout->AutoHideGroup(node, edge, float(size));
  Synchronize();
  DoLayoutChanged();
}

void TkivDockManager::PinPanel(const QString &AId)
{
  // Look the panel up before HideFlyout: HandlePinClick passes FFlyoutPanel itself by reference,
  // and HideFlyout clears it. From here on AId may be empty, so use panel->Id().
  TkivDockPanel *panel = PanelById(AId);
  HideFlyout();
  TkivDockAutoHideRestore restore;
  if (!FLayout->TakeAutoHideGroup(panel->Id(), restore) || restore.PanelIds.isEmpty())
    return;
  const QRectF c = MainContentRect();
  const double extent = Across(restore.Side) ? c.width() : c.height();
  // Turns the stored size into a share of the content, kept between 0.1 and 0.6: 240 of 1200 gives
  // 0.2, and 60 of 1200 is raised to 0.1. An empty content area has no share to compute and takes
  // 0.25.
  const double fraction = extent > 0 ? std::clamp(double(restore.Size) / extent, 0.1, 0.6) : 0.25;
  // The first panel opens a new node at the old edge and the others join it as tabs in their
  // stored order, so the group returns as a whole. The requested panel is activated last, once all
  // tabs are in place.
  TkivDockTabNode *node =
      FLayout->DockPanel(restore.PanelIds.first(), restore.Side, nullptr, nullptr, -1, fraction);
  for (int i = 1; i < restore.PanelIds.size(); ++i)
    FLayout->DockPanel(restore.PanelIds[i], TkivDockPosition::dkCenter, node, nullptr, -1, 0);
  FLayout->ActivatePanel(panel->Id());
  Synchronize();
  DoLayoutChanged();
}

void TkivDockManager::ShowAutoHidePanel(const QString &AId)
{
  ShowFlyout(PanelById(AId)->Id(), false);
}

void TkivDockManager::HideAutoHidePanel()
{
  HideFlyout();
}

// Climbs the parent chain, so the flyout itself counts as inside. A null widget gives false.
bool TkivDockManager::FlyoutContains(QWidget *AWidget) const
{
  for (QWidget *w = AWidget; w; w = w->parentWidget())
    if (w == FFlyout.data())
      return true;
  return false;
}

// Brings the strips in line with the layout. A strip is created when its edge first has a panel
// and is only hidden when the edge empties, so it can be reused.
void TkivDockManager::BuildAutoHideStrips()
{
  if (!FMainView || !FMainView->FHost)
    return;
  for (TkivDockPosition edge : kEdges) {
    QPointer<TkivDockAutoHideStrip> &strip = FStrips[size_t(EdgeIndex(edge))];
    const int count = FLayout->AutoHideCount(edge);
    if (count == 0) {
      if (strip)
        strip->hide();
      continue;
    }
    if (!strip)
      strip = new TkivDockAutoHideStrip(FMainView->FHost, this, edge);
    QList<TkivDockAutoHideTab> tabs;
    for (int i = 0; i < count; ++i) {
      const TkivDockAutoHideItem item = FLayout->AutoHideItem(edge, i);
      TkivDockAutoHideTab tab;
      tab.PanelId = item.PanelId;
      tab.GroupKey = item.GroupKey;
      TkivDockPanel *panel = FindPanel(item.PanelId);
      // A panel that is in the layout but has no panel object still gets a tab, labelled with its
      // id.
      tab.Caption = panel ? panel->Caption() : item.PanelId;
      tabs.append(tab);
    }
    strip->show();
    strip->SetTabs(tabs);
    strip->SetActivePanel(FFlyoutPanel);
  }
  // A panel that was pinned or removed from the strips must not stay in the flyout.
  if (!FFlyoutPanel.isEmpty() && !FLayout->IsAutoHidden(FFlyoutPanel))
    HideFlyout();
}

// Strips are 30 thick and keep clear of each other's corners. In a host of 1000 by 600 with left
// and top strips, the left one starts at y 30 with height 570 and the top one at x 30 with width
// 970.
void TkivDockManager::PositionStrips()
{
  if (!FMainView || !FMainView->FHost)
    return;
  const QRectF h(FMainView->FHost->rect());
  const auto has = [&](TkivDockPosition ASide) { return FLayout->AutoHideCount(ASide) > 0 ? 30.0 : 0.0; };
  const double t = has(TkivDockPosition::dkTop), b = has(TkivDockPosition::dkBottom),
               l = has(TkivDockPosition::dkLeft), r = has(TkivDockPosition::dkRight);
  const auto place = [&](TkivDockPosition ASide, const QRectF &ARect) {
    TkivDockAutoHideStrip *strip = AutoHideStrip(ASide);
    // isVisibleTo ignores whether the host itself is on screen, so strips are placed even before
    // the window is shown.
    if (strip && strip->isVisibleTo(FMainView->FHost)) {
      strip->setGeometry(ARect.toRect());
      strip->raise();
    }
  };
  place(TkivDockPosition::dkLeft, QRectF(0, t, 30, h.height() - t - b));
  place(TkivDockPosition::dkRight, QRectF(h.width() - 30, t, 30, h.height() - t - b));
  place(TkivDockPosition::dkTop, QRectF(l, 0, h.width() - l - r, 30));
  place(TkivDockPosition::dkBottom, QRectF(l, h.height() - 30, h.width() - l - r, 30));
}

// Opens the flyout for an auto-hidden panel. With ASlide it starts at zero size and
// AutoHideTimerTick widens it; otherwise it stands at full size at once. Asking for the panel that
// is already out changes nothing.
void TkivDockManager::ShowFlyout(const QString &APanelId, bool ASlide)
{
  if (!FMainView || !FMainView->FHost || FDestroying)
    return;
  TkivDockPosition side;
  if (!FLayout->IsAutoHidden(APanelId, side))
    return;
  if (SameDockId(FFlyoutPanel, APanelId) && FFlyout && FFlyout->isVisible())
    return;
  // The previous panel must leave the shared node and group before they are filled again.
  HideFlyout();
  if (!FFlyout) {
    FFlyout = new TkivDockFlyout(FMainView->FHost, this);
    FFlyout->hide();
    FFlyoutGroup = new TkivDockTabGroup(FFlyout, this);
  }
  // The id is replaced by the layout's own spelling when the item is found, and its stored size
  // replaces the default of 240.
  QString id = APanelId;
  FFlyoutSize = 240;
  for (int i = 0; i < FLayout->AutoHideCount(side); ++i) {
    const TkivDockAutoHideItem item = FLayout->AutoHideItem(side, i);
    if (SameDockId(item.PanelId, APanelId)) {
      FFlyoutSize = item.Size;
      id = item.PanelId;
      break;
    }
  }
  // The flyout's node holds one panel at a time, so it is emptied before the new one goes in.
  while (FFlyoutNode->Count() > 0)
    FFlyoutNode->Remove(FFlyoutNode->Panels(0));
  FFlyoutNode->Insert(0, id);
  FFlyoutNode->Activate(id);
  FFlyoutPanel = id;
  FFlyoutSide = side;
  FFlyout->SetSide(side);
  FFlyoutGroup->SetShowPin(true);
  FFlyoutGroup->SetPinIsFlyout(true);
  FFlyoutGroup->Sync(FFlyoutNode.get());
  // Without a timer nothing would advance the slide, so the flyout opens at full size.
  FFlyoutShown = ASlide && FAutoHideTimer ? 0 : FFlyoutSize;
  FFlyout->show();
  PositionFlyout();
  if (TkivDockAutoHideStrip *strip = AutoHideStrip(side))
    strip->SetActivePanel(FFlyoutPanel);
  FLeaveSince = 0;
  if (FAutoHideTimer && !FAutoHideTimer->IsActive())
    FAutoHideTimer->Start();
  // PositionFlyout has just raised the flyout, so a visible overlay has to be lifted above it
  // again.
  if (FMainView->FOverlay && FMainView->FOverlay->isVisible())
    FMainView->FOverlay->raise();
}

void TkivDockManager::HideFlyout()
{
  if (!FFlyout || FFlyoutPanel.isEmpty()) {
    FFlyoutPanel.clear();
    return;
  }
  if (TkivDockPanel *panel = FindPanel(FFlyoutPanel)) {
    QWidget *content = panel->DockControl();
    // Detach only while the content still sits in the flyout's group. If it has been moved to
    // another parent meanwhile, detaching would pull it out of its new place.
    if (content && FFlyoutGroup && content->parentWidget() == FFlyoutGroup->ContentHost())
      panel->Detach();
  }
  while (FFlyoutNode->Count() > 0)
    FFlyoutNode->Remove(FFlyoutNode->Panels(0));
  if (FFlyoutGroup)
    FFlyoutGroup->Sync(FFlyoutNode.get());
  FFlyout->hide();
  FFlyoutPanel.clear();
  for (const auto &strip : FStrips)
    if (strip)
      strip->SetActivePanel(QString());
}

// Sets the flyout to the part shown so far while the group inside keeps its full size and is
// merely shifted. On the left with full 240 and 48 shown, the flyout is 48 wide and the group runs
// from -192 to 43, so the contents need no new layout at each step. The 5 pixels left over are the
// grip. At most 90 percent of the content is covered, without changing FFlyoutSize.
void TkivDockManager::PositionFlyout()
{
  if (!FFlyout || !FFlyout->isVisibleTo(FFlyout->parentWidget()) || FFlyoutPanel.isEmpty())
    return;
  const QRectF c = MainContentRect();
  const double full = std::min(FFlyoutSize, 0.9 * (Across(FFlyoutSide) ? c.width() : c.height()));
  const double s = std::min(full, FFlyoutShown);
  QRectF bounds, group;
  switch (FFlyoutSide) {
  case TkivDockPosition::dkLeft:
    bounds = QRectF(c.left(), c.top(), s, c.height());
    group = QRectF(QPointF(s - full, 0), QPointF(s - 5, c.height()));
    break;
  case TkivDockPosition::dkTop:
    bounds = QRectF(c.left(), c.top(), c.width(), s);
    group = QRectF(QPointF(0, s - full), QPointF(c.width(), s - 5));
    break;
  case TkivDockPosition::dkRight:
    bounds = QRectF(c.right() - s, c.top(), s, c.height());
    group = QRectF(QPointF(5, 0), QPointF(full, c.height()));
    break;
  default:
    bounds = QRectF(c.left(), c.bottom() - s, c.width(), s);
    group = QRectF(QPointF(0, 5), QPointF(c.width(), full));
    break;
  }
  FFlyout->setGeometry(bounds.toRect());
  if (FFlyoutGroup)
    FFlyoutGroup->setGeometry(group.toRect());
  FFlyout->raise();
}

void TkivDockManager::AutoHideTimerTick()
{
  if (FDestroying)
    return;
  const qint64 now = KivClock()->NowMs();
  // A tab has to be hovered for at least 350 ms before it opens, so brushing past the strip does
  // nothing.
  if (!FHoverPanel.isEmpty() && !SameDockId(FHoverPanel, FFlyoutPanel) && now - FHoverSince > 349)
    ShowFlyout(FHoverPanel, true);
  if (!FFlyoutPanel.isEmpty()) {
    if (FFlyoutShown < FFlyoutSize) {
      // Each tick adds a fifth of the size but at least 24: a flyout of 240 grows by 48 and is out
      // after five ticks.
      FFlyoutShown = std::min(FFlyoutShown + std::max(FFlyoutSize / 5, 24.0), FFlyoutSize);
      PositionFlyout();
    }
    // A panel drag or a grip drag holds the flyout open, since the pointer may well be outside it
    // then.
    if (FDragging || (FFlyout && FFlyout->IsResizing())) {
      FLeaveSince = 0;
    } else {
      const QPointF pos = DockPlatformClass()->MouseScreenPos();
      bool inside = FFlyout && FFlyout->isVisible() && Inside(ControlScreenBounds(FFlyout), pos);
      TkivDockAutoHideStrip *strip = AutoHideStrip(FFlyoutSide);
      inside = inside || (strip && strip->isVisible() && Inside(ControlScreenBounds(strip), pos));
      QWidget *form = window();
      QWidget *focus = form ? form->focusWidget() : nullptr;
      // Keyboard focus within the flyout keeps it open even when the pointer is elsewhere.
      inside = inside || (focus && FlyoutContains(focus));
      // FLeaveSince of 0 means the pointer has not left. The first tick outside stores the time,
      // and a later one closes the flyout once at least 700 ms have passed; coming back in between
      // resets the count.
      if (inside)
        FLeaveSince = 0;
      else if (FLeaveSince == 0)
        FLeaveSince = now;
      else if (now - FLeaveSince > 699)
        HideFlyout();
    }
  }
  // The timer stops itself when nothing is shown or hovered; hovering a tab or opening a flyout
  // starts it again.
  if (FFlyoutPanel.isEmpty() && FHoverPanel.isEmpty() && FAutoHideTimer)
    FAutoHideTimer->Stop();
}

// The group id tells the pins apart: the flyout's pin docks the shown panel again, any other pin
// collapses the group of the given panel.
void TkivDockManager::HandlePinClick(const QString &AGroupId, const QString &APanelId)
{
  if (!SameDockId(AGroupId, kAutoHideId)) {
    if (!APanelId.isEmpty() && FindPanel(APanelId))
      AutoHidePanel(APanelId);
    return;
  }
  if (!FFlyoutPanel.isEmpty() && FindPanel(FFlyoutPanel))
    PinPanel(FFlyoutPanel);
}

void TkivDockManager::HandleAutoHideHover(const QString &APanelId)
{
  if (APanelId.isEmpty()) {
    FHoverPanel.clear();
    return;
  }
  // The hover time restarts only for a different panel, so repeated reports of the same one do not
  // delay its opening.
  if (!SameDockId(APanelId, FHoverPanel)) {
    FHoverPanel = APanelId;
    FHoverSince = KivClock()->NowMs();
  }
  if (FAutoHideTimer && !FAutoHideTimer->IsActive())
    FAutoHideTimer->Start();
}

void TkivDockManager::HandleAutoHideClick(const QString &APanelId)
{
  // Forgetting the hover first keeps the timer from reopening a flyout that this click closes
  // while the pointer rests on the tab. The strip reports a hover again once the pointer changes
  // tabs.
  FHoverPanel.clear();
  if (!SameDockId(APanelId, FFlyoutPanel))
    ShowFlyout(APanelId, true);
  else
    HideFlyout();
}

void TkivDockManager::HandleFlyoutResize(double ASize)
{
  if (FFlyoutPanel.isEmpty())
    return;
  const QRectF c = MainContentRect();
  // The upper limit is never below 60, because std::clamp needs its bounds in order. Content 50
  // wide would otherwise give a limit of 45.
  const double max = std::max(0.9 * (Across(FFlyoutSide) ? c.width() : c.height()), 60.0);
  const double size = std::clamp(ASize, 60.0, max);
  // Setting both values ends a slide in progress, so the flyout follows the drag directly. The
  // size also goes into the layout, where ShowFlyout reads it the next time.
  FFlyoutSize = FFlyoutShown = size;
  FLayout->SetAutoHideSize(FFlyoutPanel, float(size));
  PositionFlyout();
}

} // namespace kivDockManager
