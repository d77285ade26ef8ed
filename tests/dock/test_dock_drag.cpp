// Drag and drop of panels: targets, feedback (overlay, preview, insert mark, ghost) and the
// queued drop, driven the way a user drags: the pointer moves on the scripted platform and the
// moves go to the tab group that holds the grab.
#include <gtest/gtest.h>

#include "DockManagerFixture.h"
#include "DockTestUtil.h"
#include "common/kivTestPrint.h"
#include "dock/docking/kivDockManager.Indicators.h"
#include "dock/docking/kivDockManager.Site.h"
#include "dock/docking/kivDockManager.Windows.h"

using namespace kivDockManager;
using namespace kivDockTest;

namespace {

using K = TkivDockIndicatorKind;
constexpr auto LDockDrag = TkivDockPosition::dkLeft;
constexpr auto TDockDrag = TkivDockPosition::dkTop;
constexpr auto RDockDrag = TkivDockPosition::dkRight;
constexpr auto CDockDrag = TkivDockPosition::dkCenter;

// Main site: a group "a, c" on the left and "b" on the right.
struct TDragFixture : TManagerFixture {
  TDragFixture()
  {
    Manager->BeginUpdate();
    Add("a");
    Add("b", RDockDrag);
    Add("c", CDockDrag, "a");
    Manager->EndUpdate();
  }
  TkivDockSiteHost *Host() { return Manager->MainSiteHost(); }
  QPointF HostScreen(const QPointF &ALocal) { return Screen(Host(), ALocal); }
  TkivDockIndicatorOverlay *Overlay() { return Manager->SiteOverlay("main"); }
  QString Arrangement() { return Dump(*Manager->Layout()); }
};

TEST(DockDrag, SideDropsOnAGroupAndOnASiteEdgeShowTheirPreviews)
{
  TDragFixture f;
  const QRect bGroup = f.Group("b")->geometry();
  const QString bId = f.Group("b")->GroupId();
  f.BeginDrag("c");
  EXPECT_TRUE(f.Manager->IsDragging());
  // Onto the left button of the cross over "b".
  const QPointF bCentre = QRectF(bGroup).center();
  f.DragTo(f.HostScreen(bCentre - QPointF(39, 0)));
  TkivDockDropTarget t = f.Manager->DragTarget();
  EXPECT_TRUE(t.Valid);
  EXPECT_FALSE(t.Float);
  EXPECT_EQ(t.SiteId, "main");
  EXPECT_EQ(t.GroupId, bId);
  EXPECT_EQ(t.Position, LDockDrag);
  EXPECT_EQ(t.Index, -1);
  ASSERT_TRUE(f.Overlay());
  EXPECT_TRUE(f.Overlay()->isVisible());
  EXPECT_EQ(f.Overlay()->geometry(), f.Host()->rect());
  EXPECT_TRUE(f.Overlay()->HasGroup());
  EXPECT_TRUE(f.Overlay()->GroupSides());
  EXPECT_TRUE(f.Overlay()->ShowSite());
  EXPECT_TRUE(f.Overlay()->Hot().Equals(TkivDockIndicatorHit::Make(K::ikGroup, LDockDrag)));
  EXPECT_EQ(f.Overlay()->Preview(), QRectF(bGroup.x(), bGroup.y(), bGroup.width() / 2.0, bGroup.height()))
      << "half of the group";
  EXPECT_TRUE(!f.Manager->Ghost() || !f.Manager->Ghost()->isVisible()) << "no ghost for a docking drop";
  f.Drop();
  EXPECT_FALSE(f.Manager->IsDragging());
  EXPECT_FALSE(f.Overlay()->isVisible());
  EXPECT_EQ(f.Manager->Layout()->FindTabNode("c")->Parent(), f.Manager->Layout()->FindTabNode("b")->Parent());
  EXPECT_EQ(f.Manager->Layout()->FindTabNode("a")->PanelsArray(), QStringList({"a"}));

  // The top edge of the whole site: a quarter of the site as preview.
  const int changes = f.LayoutChanges;
  f.BeginDrag("a");
  const QSize host = f.Host()->size();
  f.DragTo(f.HostScreen(QPointF(host.width() / 2.0, 27)));
  t = f.Manager->DragTarget();
  EXPECT_FALSE(t.Float);
  EXPECT_TRUE(t.GroupId.isEmpty());
  EXPECT_EQ(t.Position, TDockDrag);
  EXPECT_TRUE(f.Overlay()->Hot().Equals(TkivDockIndicatorHit::Make(K::ikSite, TDockDrag)));
  EXPECT_EQ(f.Overlay()->Preview(), QRectF(0, 0, host.width(), host.height() * 0.25));
  f.Drop();
  const TkivDockSplitNode *root = dynamic_cast<const TkivDockSplitNode *>(f.Manager->Layout()->Main()->Root());
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Orientation(), TkivDockOrientation::doVertical);
  EXPECT_EQ(root->Children(0), f.Manager->Layout()->FindTabNode("a"));
  EXPECT_EQ(f.LayoutChanges, changes + 1);
}

TEST(DockDrag, ReleasingOutsideEveryWindowFloatsAtThePointerUnlessFixed)
{
  TDragFixture f;
  const QSize groupSize = f.Group("b")->size();
  f.BeginDrag("b");
  const QPointF outside(1500, 900);
  f.DragTo(outside);
  TkivDockDropTarget t = f.Manager->DragTarget();
  EXPECT_TRUE(t.Valid);
  EXPECT_TRUE(t.Float);
  EXPECT_TRUE(t.SiteId.isEmpty());
  const QSizeF size(std::clamp(double(groupSize.width()), 240.0, 900.0),
                    std::clamp(double(groupSize.height()), 180.0, 700.0));
  const QRectF expected(outside - QPointF(40, 14), size);
  ASSERT_TRUE(f.Manager->Ghost());
  EXPECT_TRUE(f.Manager->Ghost()->isVisible());
  EXPECT_EQ(QRectF(f.Manager->Ghost()->geometry()), expected);
  EXPECT_EQ(f.Manager->Ghost()->parentWidget(), &f.Form);
  f.Drop();
  EXPECT_FALSE(f.Manager->Ghost()->isVisible());
  EXPECT_TRUE(f.Manager->IsPanelFloating("b"));
  ASSERT_EQ(f.Manager->FloatingWindowCount(), 1);
  EXPECT_EQ(f.Manager->FloatingWindow(0)->ScreenBounds(), expected);

  // A panel that may not float stays where it was.
  f.Manager->FindPanel("a")->SetCanFloat(false);
  const QString before = f.Arrangement();
  f.BeginDrag("a");
  f.DragTo(QPointF(50, 900)); // below the form, beside the new window
  EXPECT_FALSE(f.Manager->DragTarget().Valid);
  EXPECT_FALSE(f.Manager->Ghost()->isVisible());
  f.Drop();
  EXPECT_FALSE(f.Manager->DropQueued());
  EXPECT_EQ(f.Arrangement().remove('*'), QString(before).remove('*')) << "only the activation changed";
}

TEST(DockDrag, OwnGroupOwnWindowAndEmptySite)
{
  TDragFixture f;
  // The only panel of a group over that group: no side buttons; its centre changes nothing.
  const QString before = f.Arrangement();
  f.BeginDrag("b");
  const QPointF centre = QRectF(f.Group("b")->geometry()).center();
  f.DragTo(f.HostScreen(centre));
  EXPECT_FALSE(f.Overlay()->GroupSides());
  EXPECT_TRUE(f.Overlay()->ShowSite());
  EXPECT_TRUE(f.Overlay()->HitTestAt(centre - QPointF(39, 0)).Equals(TkivDockIndicatorHit::None()));
  EXPECT_EQ(f.Manager->DragTarget().Position, CDockDrag);
  f.Drop();
  EXPECT_EQ(f.Arrangement(), before);
  EXPECT_EQ(f.Manager->ActivePanel()->Id(), "b");

  // Every panel floats in one window: the main site is empty.
  f.Manager->FloatPanel("a", QRectF(300, 200, 400, 300));
  f.Manager->Dock("b", CDockDrag, "a");
  f.Manager->Dock("c", CDockDrag, "a");
  ASSERT_EQ(f.Manager->Layout()->Main()->Root(), nullptr);
  TkivDockFloatingWindow *w = f.Manager->FloatingWindow(0);
  // A panel of a window with more panels sees the window as target...
  TkivDockTabGroup *g = f.BeginDrag("a");
  EXPECT_EQ(g->window(), w);
  const QPointF overWindowAndMain(500, 450);
  f.DragTo(overWindowAndMain);
  EXPECT_EQ(f.Manager->DragTarget().SiteId, w->SiteId());
  QTest::keyClick(g, Qt::Key_Escape);
  f.Drop();
  // ...the only panel of a window does not: the main site under it is the target.
  f.Manager->FloatPanel("c", QRectF(1200, 100, 300, 200));
  f.Manager->FloatPanel("a", QRectF(1200, 400, 300, 200));
  f.Manager->FloatPanel("b", QRectF(300, 200, 400, 300));
  ASSERT_EQ(f.Manager->FloatingWindowCount(), 3);
  f.BeginDrag("b");
  f.DragTo(overWindowAndMain);
  EXPECT_EQ(f.Manager->DragTarget().SiteId, "main");
  // Over an empty site only its centre button is offered.
  TkivDockIndicatorOverlay *o = f.Overlay();
  EXPECT_TRUE(o->HasGroup());
  EXPECT_FALSE(o->GroupSides());
  EXPECT_FALSE(o->ShowSite());
  f.DragTo(f.HostScreen(QRectF(f.Host()->rect()).center()));
  EXPECT_TRUE(f.Manager->DragTarget().GroupId.isEmpty());
  EXPECT_FALSE(f.Manager->DragTarget().Float);
  EXPECT_TRUE(o->Hot().Equals(TkivDockIndicatorHit::Make(K::ikGroup, CDockDrag)));
  EXPECT_EQ(o->Preview(), QRectF(f.Host()->rect()));
  f.Drop();
  EXPECT_FALSE(f.Manager->IsPanelFloating("b"));
  EXPECT_EQ(f.Manager->Layout()->Main()->FirstTabNode(), f.Manager->Layout()->FindTabNode("b"));
  EXPECT_EQ(f.Manager->FloatingWindowCount(), 2);
}

TEST(DockDrag, DropIntoATabStripUsesTheInsertMarkIndex)
{
  TManagerFixture f;
  f.Manager->BeginUpdate();
  f.Add("a");
  f.Add("b");
  f.Add("c");
  f.Add("d", RDockDrag);
  f.Manager->EndUpdate();
  TkivDockTabGroup *g = f.Group("a");
  ASSERT_EQ(g->PanelIds(), QStringList({"a", "b", "c"}));
  // Pull "a" out of the strip, then back into it right of "c"'s centre: index 3 - 1.
  f.BeginDrag("a");
  const QRectF cTab = g->TabRectOf("c");
  const QPointF into(cTab.right() - 3, cTab.center().y());
  f.DragTo(TManagerFixture::Screen(g, into));
  TkivDockDropTarget t = f.Manager->DragTarget();
  EXPECT_EQ(t.GroupId, g->GroupId());
  EXPECT_EQ(t.Position, CDockDrag);
  EXPECT_EQ(t.Index, 2);
  TkivDockIndicatorOverlay *o = f.Manager->SiteOverlay("main");
  EXPECT_TRUE(o->HasInsertMark());
  EXPECT_TRUE(o->Hot().Equals(TkivDockIndicatorHit::None()));
  EXPECT_EQ(o->InsertMark(), g->InsertMarkRect(2).translated(g->pos()));
  EXPECT_EQ(o->Preview(), QRectF(g->geometry()));
  f.Drop();
  EXPECT_EQ(f.Manager->Layout()->FindTabNode("a")->PanelsArray(), QStringList({"b", "c", "a"}));
  // Another group's strip: inserted before the tab under the pointer.
  TkivDockTabGroup *d = f.Group("d");
  f.BeginDrag("b");
  f.DragTo(TManagerFixture::Screen(d, d->TabRectOf("d").topLeft() + QPointF(2, 5)));
  EXPECT_EQ(f.Manager->DragTarget().Index, 0);
  f.Drop();
  EXPECT_EQ(f.Manager->Layout()->FindTabNode("d")->PanelsArray(), QStringList({"b", "d"}));
}

TEST(DockDrag, EscapeAndMinimisedWindowsAndInnerFloating)
{
  TDragFixture f;
  const QString before = f.Arrangement();
  TkivDockTabGroup *g = f.BeginDrag("c");
  f.DragTo(QPointF(1500, 900)); // the ghost shows
  ASSERT_TRUE(f.Manager->Ghost() && f.Manager->Ghost()->isVisible());
  f.DragTo(f.HostScreen(QRectF(f.Group("b")->geometry()).center())); // the overlay shows
  EXPECT_TRUE(f.Overlay()->isVisible());
  f.DragTo(QPointF(1500, 900));
  QTest::keyClick(g, Qt::Key_Escape);
  EXPECT_FALSE(f.Manager->IsDragging());
  EXPECT_FALSE(f.Overlay()->isVisible());
  EXPECT_FALSE(f.Manager->Ghost()->isVisible());
  f.Drop(); // the release after the cancel does nothing
  EXPECT_EQ(f.Arrangement(), before);

  // A minimised floating window is never a target.
  f.Manager->FloatPanel("b", QRectF(200, 150, 300, 250));
  TkivDockFloatingWindow *w = f.Manager->FloatingWindow(0);
  f.BeginDrag("c");
  f.DragTo(QPointF(350, 300));
  EXPECT_EQ(f.Manager->DragTarget().SiteId, w->SiteId());
  w->showMinimized();
  f.DragTo(QPointF(351, 300));
  EXPECT_EQ(f.Manager->DragTarget().SiteId, "main");
  QTest::keyClick(f.FGrab, Qt::Key_Escape);
  f.Drop();
  w->showNormal();

  f.Manager->Dock("b", RDockDrag);
  // With inner floating, a float drop inside the main window makes an inner window at the pointer.
  f.Manager->SetInnerFloating(true);
  const QRectF aGroup(f.Group("a")->geometry());
  const QPointF local = aGroup.topLeft() + QPointF(100, 150); // content, away from every button
  f.DragAndDrop("c", f.HostScreen(local));
  ASSERT_TRUE(f.Manager->IsPanelInner("c"));
  // At the pointer, then fitted into the main area (the window is as high as the area).
  const QRect inner = f.Manager->InnerWindow(0)->geometry();
  EXPECT_EQ(inner.left(), int(local.x()) - 40);
  EXPECT_TRUE(QRect(f.Host()->rect()).contains(inner));
  // Outside it a top-level window.
  f.DragAndDrop("a", QPointF(1500, 900));
  EXPECT_TRUE(f.Manager->IsPanelFloating("a"));
  EXPECT_FALSE(f.Manager->IsPanelInner("a"));
}

TEST(DockDrag, DestroyingTheManagerMidDragOrWithADropQueuedLeavesNothing)
{
  TDockEnvironment env;
  TManualClockScope time;
  for (int round = 0; round < 2; ++round) {
    QWidget form;
    form.setGeometry(100, 80, 600, 400);
    auto *manager = new TkivDockManager(&form);
    manager->setGeometry(0, 0, 600, 400);
    form.show();
    manager->AddPanel("a", new QLabel("a"), "A");
    manager->AddPanel("b", new QLabel("b"), "B", RDockDrag);
    manager->FindPanel("a")->SetOwnsContent(true);
    manager->FindPanel("b")->SetOwnsContent(true);
    TkivDockTabGroup *g = manager->FindGroupControl("b");
    const QPointF tab = g->TabRectOf("b").center();
    env.Platform->Mouse = g->mapToGlobal(tab);
    Press(g, tab);
    env.Platform->Mouse = QPointF(1500, 900);
    SendMouseAt(g, QEvent::MouseMove, env.Platform->Mouse); // ghost shown
    ASSERT_TRUE(manager->IsDragging());
    QPointer<QWidget> ghost = manager->Ghost();
    ASSERT_TRUE(ghost);
    if (round == 1) {
      SendMouseAt(g, QEvent::MouseButtonRelease, env.Platform->Mouse);
      ASSERT_TRUE(manager->DropQueued());
    }
    delete manager;
    FlushEvents(); // neither the drop nor anything else may run
    EXPECT_FALSE(ghost);
  }
}

} // namespace
