// Auto-hide: collapsing groups to edge strips, pinning them back, and the flyout with its hover,
// slide, leave and resize behaviour on the manual clock.
#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>

#include "DockManagerFixture.h"
#include "DockTestUtil.h"
#include "common/kivTestPrint.h"
#include "dock/docking/kivDockManager.AutoHide.h"
#include "dock/docking/kivDockManager.Site.h"

using namespace kivDockManager;
using namespace kivDockTest;

namespace {

// Checks how groups collapse to edge strips and return, and how the flyout opens, slides, closes
// and resizes. Timing runs on a manual clock, so a hover delay or a slide proceeds only when a
// test advances it. The pointer has two channels: mouse events sent to a widget, and the position
// on the scripted platform, which decides whether the pointer is still over the flyout. A test can
// therefore let the pointer leave without sending any event. The last tests cover the cache limits
// and destruction with work pending.
constexpr auto L = TkivDockPosition::dkLeft;
constexpr auto T = TkivDockPosition::dkTop;
constexpr auto RDockAutohide = TkivDockPosition::dkRight;
constexpr auto CDockAutohide = TkivDockPosition::dkCenter;

// "a" on the left; the group "b, c" on the right collapsed to the right edge.
struct TAutoHideFixture : TManagerFixture {
  TAutoHideFixture()
  {
    Manager->BeginUpdate();
    Add("a");
    Add("b", RDockAutohide);
    Add("c", CDockAutohide, "b");
    Manager->EndUpdate();
    Manager->AutoHidePanel("c");
  }
  TkivDockAutoHideStrip *Strip(TkivDockPosition ASide = RDockAutohide) { return Manager->AutoHideStrip(ASide); }
  QPointF TabCentre(const QString &APanel, TkivDockPosition ASide = RDockAutohide)
  {
    // The strip is used unchecked, so the edge must already hold a collapsed group.
    return Strip(ASide)->TabRectOf(APanel).center();
  }
  // The pointer rests on a strip tab.
  void HoverTab(const QString &APanel)
  {
    // Position first, then the event, so that the move and the later ticks see the pointer in the
    // same place.
    Env.Platform->Mouse = Screen(Strip(), TabCentre(APanel));
    Move(Strip(), TabCentre(APanel));
  }
  // Sends no event: the flyout notices the absence at its next tick.
  void PointerAway() { Env.Platform->Mouse = QPointF(3000, 3000); }
};

TEST(DockAutoHide, GroupsGoToTheNearestEdgeAndStripsLayOutTheirTabs)
{
  TAutoHideFixture f;
  EXPECT_TRUE(f.Manager->IsPanelAutoHidden("b"));
  EXPECT_TRUE(f.Manager->IsPanelAutoHidden("c"));
  EXPECT_EQ(f.Manager->Layout()->AutoHideCount(RDockAutohide), 2);
  EXPECT_EQ(f.Manager->FindGroupControl("b"), nullptr);
  TkivDockAutoHideStrip *right = f.Strip();
  ASSERT_TRUE(right);
  EXPECT_TRUE(right->isVisible());
  EXPECT_EQ(right->geometry(), QRect(770, 0, 30, 600));
  EXPECT_EQ(f.Group("a")->geometry(), QRect(0, 0, 770, 600)) << "the content leaves the strip free";
  const QList<TkivDockAutoHideTab> tabs = right->Tabs();
  ASSERT_EQ(tabs.size(), 2);
  EXPECT_EQ(tabs[0].Caption, "B");
  // A tab is as long as its text, rounded up, plus 20. With a text of 8.3 that is 29: the first
  // tab runs from 6 to 35 and the second starts at 37, after a gap of 2.
  const double len0 = std::ceil(right->MeasureText("B")) + 20;
  EXPECT_EQ(tabs[0].Rect, QRectF(0, 6, 30, len0));
  EXPECT_EQ(tabs[1].Rect.top(), 6 + len0 + 2) << "same group: no extra gap";
  EXPECT_EQ(right->TabAt(tabs[1].Rect.center()), 1);
  // y 2 lies in the 6 units before the first tab, so it hits none.
  EXPECT_EQ(right->TabAt(QPointF(15, 2)), -1);

  // A group as far from the left as from the right goes to the left edge.
  f.Manager->AutoHidePanel("a");
  EXPECT_EQ(f.Manager->Layout()->AutoHideCount(L), 1);
  f.Add("t");
  f.Manager->AutoHidePanel("t");
  TkivDockAutoHideStrip *left = f.Strip(L);
  ASSERT_EQ(left->Tabs().size(), 2);
  const double lenA = std::ceil(left->MeasureText("A")) + 20;
  EXPECT_EQ(left->Tabs()[1].Rect.top(), 6 + lenA + 2 + 10) << "another group: 10 more";
  EXPECT_EQ(left->geometry(), QRect(0, 0, 30, 600));

  // With the top edge in use as well, the side strips start 30 lower and the top strip between them.
  f.Add("u");
  // AutoHidePanel picks the edge itself, so the top edge is set directly in the layout model; the
  // controls follow with Synchronize.
  f.Manager->Layout()->AutoHideGroup(f.Manager->Layout()->FindTabNode("u"), T, 200);
  f.Manager->Synchronize();
  EXPECT_EQ(left->geometry(), QRect(0, 30, 30, 570));
  EXPECT_EQ(right->geometry(), QRect(770, 30, 30, 570));
  EXPECT_EQ(f.Strip(T)->geometry(), QRect(30, 0, 740, 30));

  // Floating groups and groups with a panel that may not collapse stay.
  f.Add("x");
  f.Manager->FloatPanel("x", QRectF(100, 100, 300, 200));
  f.Manager->AutoHidePanel("x");
  EXPECT_FALSE(f.Manager->IsPanelAutoHidden("x"));
  f.Add("y");
  f.Manager->FindPanel("y")->SetCanAutoHide(false);
  f.Manager->Synchronize(); // the pin follows the flag with the next synchronisation
  f.Manager->AutoHidePanel("y");
  EXPECT_FALSE(f.Manager->IsPanelAutoHidden("y"));
  EXPECT_FALSE(f.Group("y")->ShowPin());
}

TEST(DockAutoHide, PinningBackRestoresTheGroupOnItsEdge)
{
  TManagerFixture f;
  f.Manager->BeginUpdate();
  f.Add("a");
  f.Add("p", RDockAutohide);
  f.Add("q", CDockAutohide, "p");
  f.Add("r", CDockAutohide, "p");
  f.Manager->EndUpdate();
  EXPECT_TRUE(f.Group("p")->ShowPin());
  // The middle panel is collapsed and the last one pinned: either call moves all three, their
  // order survives, and the pinned panel becomes the active one.
  f.Manager->AutoHidePanel("q");
  ASSERT_EQ(f.Manager->Layout()->AutoHideCount(RDockAutohide), 3);
  const int changes = f.LayoutChanges;
  f.Manager->PinPanel("r");
  EXPECT_EQ(f.LayoutChanges, changes + 1);
  TkivDockTabNode *node = f.Manager->Layout()->FindTabNode("p");
  ASSERT_TRUE(node);
  EXPECT_EQ(node->PanelsArray(), QStringList({"p", "q", "r"}));
  EXPECT_EQ(node->ActivePanel(), "r");
  auto *root = dynamic_cast<TkivDockSplitNode *>(f.Manager->Layout()->Main()->Root());
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Children(root->Count() - 1), node) << "back on the right";
  // The empty strip may be gone or merely hidden; both pass.
  EXPECT_FALSE(f.Manager->AutoHideStrip(RDockAutohide) && f.Manager->AutoHideStrip(RDockAutohide)->isVisible());
  EXPECT_FALSE(f.Manager->IsPanelAutoHidden("q"));
}

TEST(DockAutoHide, HoverOpensAfterTheDelayAndSlidesIn)
{
  TAutoHideFixture f;
  f.HoverTab("b");
  EXPECT_TRUE(f.Manager->AutoHideTimerActive());
  f.Time.Advance(300);
  EXPECT_TRUE(f.Manager->FlyoutPanelId().isEmpty()) << "300 ms of hover open nothing";
  // At 400 ms in all the panel is open and the slide has begun, so the shown width lies strictly
  // between 0 and the full size.
  f.Time.Advance(100);
  ASSERT_EQ(f.Manager->FlyoutPanelId(), "b");
  const double size = f.Manager->Layout()->AutoHideItem(RDockAutohide, 0).Size;
  EXPECT_EQ(f.Manager->FlyoutSize(), size) << "as wide as the group was";
  EXPECT_GT(size, 100);
  EXPECT_GT(f.Manager->FlyoutShown(), 0);
  EXPECT_LT(f.Manager->FlyoutShown(), f.Manager->FlyoutSize()) << "still sliding";
  TkivDockFlyout *flyout = f.Manager->FlyoutControl();
  ASSERT_TRUE(flyout && flyout->isVisible());
  // QRect::right() is left + width - 1, hence the + 1.
  EXPECT_EQ(flyout->geometry().right() + 1, 770) << "at the right edge of the content";
  EXPECT_NEAR(flyout->width(), f.Manager->FlyoutShown(), 1);
  double last = f.Manager->FlyoutShown();
  int ticks = 0;
  // The cap of 20 ticks ends the loop if the slide stalls; each 40 ms step has to widen the
  // flyout.
  while (f.Manager->FlyoutShown() < f.Manager->FlyoutSize() && ticks < 20) {
    f.Time.Advance(40);
    EXPECT_GT(f.Manager->FlyoutShown(), last);
    last = f.Manager->FlyoutShown();
    ++ticks;
  }
  EXPECT_GE(ticks, 2) << "it slides over several ticks";
  EXPECT_EQ(flyout->width(), int(size));
  // The grip takes the 5 units facing the content, the group the rest: of a width of 300 it gets
  // 295.
  EXPECT_EQ(f.Manager->FlyoutGroup()->geometry(), QRect(5, 0, int(size) - 5, 600));
  EXPECT_EQ(f.Strip()->ActivePanel(), "b");
  EXPECT_EQ(f.Manager->FindPanel("b")->DockControl()->window(), &f.Form);
  EXPECT_TRUE(f.Manager->FlyoutGroup()->isAncestorOf(f.Manager->FindPanel("b")->DockControl()));

  // Over the flyout it stays; 700 ms after the pointer left it closes.
  f.Env.Platform->Mouse = TManagerFixture::Screen(flyout, QPointF(100, 100));
  f.Time.Advance(3000);
  EXPECT_EQ(f.Manager->FlyoutPanelId(), "b");
  f.PointerAway();
  f.Time.Advance(690);
  EXPECT_EQ(f.Manager->FlyoutPanelId(), "b");
  // 690 + 80 = 770 ms, past the latest closing time of 700 + 40 = 740.
  f.Time.Advance(80); // the first tick after leaving notes the time: at most 40 ms later
  EXPECT_TRUE(f.Manager->FlyoutPanelId().isEmpty());
  EXPECT_FALSE(flyout->isVisible());
  EXPECT_TRUE(f.Strip()->ActivePanel().isEmpty());
  EXPECT_FALSE(f.Manager->FindPanel("b")->DockControl()->isVisible());
  // Nothing pending any more: the timer stopped itself.
  Move(f.Strip(), QPointF(15, 590));
  f.Time.Advance(40);
  EXPECT_FALSE(f.Manager->AutoHideTimerActive());
}

TEST(DockAutoHide, ClicksDragsAndTheGrip)
{
  TAutoHideFixture f;
  TkivDockAutoHideStrip *strip = f.Strip();
  // Checked before the release: the press alone opens the flyout.
  Press(strip, f.TabCentre("b"));
  EXPECT_EQ(f.Manager->FlyoutPanelId(), "b");
  Release(strip, f.TabCentre("b"));
  Press(strip, f.TabCentre("c"));
  EXPECT_EQ(f.Manager->FlyoutPanelId(), "c") << "another tab switches";
  Release(strip, f.TabCentre("c"));
  Press(strip, f.TabCentre("c"));
  EXPECT_TRUE(f.Manager->FlyoutPanelId().isEmpty()) << "a second click closes";
  Release(strip, f.TabCentre("c"));

  // Opened at once at full size; a drag of its tab keeps it open however long the pointer stays
  // away.
  f.Manager->ShowAutoHidePanel("b");
  EXPECT_EQ(f.Manager->FlyoutShown(), f.Manager->FlyoutSize());
  TkivDockTabGroup *fg = f.Manager->FlyoutGroup();
  const QPointF tab = fg->TabRectOf("b").center();
  f.Env.Platform->Mouse = TManagerFixture::Screen(fg, tab);
  Press(fg, tab);
  f.PointerAway();
  // The jump from the tab to (3000, 3000) turns the press into a drag; 2000 ms then pass, well
  // over the 700 ms after which the flyout would otherwise close.
  SendMouseAt(fg, QEvent::MouseMove, f.Env.Platform->Mouse);
  ASSERT_TRUE(f.Manager->IsDragging());
  f.Time.Advance(2000);
  EXPECT_EQ(f.Manager->FlyoutPanelId(), "b");
  QTest::keyClick(fg, Qt::Key_Escape);
  SendMouseAt(fg, QEvent::MouseButtonRelease, f.Env.Platform->Mouse);
  EXPECT_FALSE(f.Manager->IsDragging());

  // The grip: never below 60 nor above 90 % of the content across the edge; stored in the model.
  TkivDockFlyout *flyout = f.Manager->FlyoutControl();
  const QRectF grip = flyout->GripRect();
  const double size = f.Manager->FlyoutSize();
  EXPECT_EQ(grip, QRectF(0, 0, 5, 600));
  EXPECT_EQ(flyout->ContentRect(), QRectF(5, 0, int(size) - 5, 600));
  const QPointF g = grip.center();
  SendMouseAt(flyout, QEvent::MouseButtonPress, TManagerFixture::Screen(flyout, g));
  EXPECT_TRUE(flyout->IsResizing());
  // The grip of a right-hand flyout is on its left side, so a move of 60 to the left widens it by
  // 60. The model takes the new size during the drag, not at the release.
  SendMouseAt(flyout, QEvent::MouseMove, TManagerFixture::Screen(flyout, g) - QPointF(60, 0));
  EXPECT_EQ(f.Manager->FlyoutSize(), int(size) + 60);
  EXPECT_EQ(f.Manager->Layout()->AutoHideItem(RDockAutohide, 0).Size, int(size) + 60);
  f.PointerAway();
  f.Time.Advance(2000);
  EXPECT_EQ(f.Manager->FlyoutPanelId(), "b") << "open while the grip is dragged";
  // The flyout has moved with its grip, so the point computed here is no longer where the press
  // was. An offset of 5000 reaches the limit regardless: 0.9 * 770 = 693, measured on the content
  // without the strip's 30.
  SendMouseAt(flyout, QEvent::MouseMove, TManagerFixture::Screen(flyout, g) - QPointF(5000, 0));
  EXPECT_EQ(f.Manager->FlyoutSize(), 0.9 * 770);
  SendMouseAt(flyout, QEvent::MouseMove, TManagerFixture::Screen(flyout, g) + QPointF(5000, 0));
  EXPECT_EQ(f.Manager->FlyoutSize(), 60);
  SendMouseAt(flyout, QEvent::MouseButtonRelease, TManagerFixture::Screen(flyout, g));
  EXPECT_FALSE(flyout->IsResizing());

  // Activating a collapsed panel opens it at once; the flyout's pin docks the group back.
  f.Manager->HideAutoHidePanel();
  f.Manager->ActivatePanel("c");
  EXPECT_EQ(f.Manager->FlyoutPanelId(), "c");
  EXPECT_EQ(f.Manager->FlyoutShown(), f.Manager->FlyoutSize());
  EXPECT_TRUE(f.Manager->FlyoutGroup()->ShowPin());
  EXPECT_TRUE(f.Manager->FlyoutGroup()->PinIsFlyout());
  Click(f.Manager->FlyoutGroup(), f.Manager->FlyoutGroup()->PinRect().center());
  EXPECT_FALSE(f.Manager->IsPanelAutoHidden("c"));
  EXPECT_EQ(f.Manager->Layout()->FindTabNode("c")->PanelsArray(), QStringList({"b", "c"}));
  EXPECT_TRUE(f.Manager->FlyoutPanelId().isEmpty());
  // The pin of a docked group collapses it.
  Click(f.Group("c"), f.Group("c")->PinRect().center());
  EXPECT_TRUE(f.Manager->IsPanelAutoHidden("c"));
}

TEST(DockAutoHide, CachesKeepTheirLimits)
{
  TAutoHideFixture f;
  // 1100 different texts against a limit of 1000. The counters are static and may include entries
  // from other tests, so only bounds are checked.
  for (int i = 0; i < 1100; ++i)
    f.Strip()->MeasureText(QStringLiteral("w%1").arg(i));
  EXPECT_LE(TkivDockAutoHideStrip::WidthCacheCount(), 1000);
  EXPECT_GT(TkivDockAutoHideStrip::WidthCacheCount(), 0);
  QImage image(30, 600, QImage::Format_ARGB32_Premultiplied);
  for (int i = 0; i < 520; ++i) {
    QList<TkivDockAutoHideTab> tabs{{QStringLiteral("p%1").arg(i), QStringLiteral("P%1").arg(i), "g", {}}};
    f.Strip()->SetTabs(tabs);
    // Scoped to the loop body: an image can be painted by one QPainter at a time, so each must end
    // before the next begins.
    QPainter p(&image);
    f.Strip()->PaintTo(p);
  }
  EXPECT_LE(TkivDockAutoHideStrip::TextCacheCount(), 500);
}

TEST(DockAutoHide, DestroyingWithTheFlyoutSlidingAndWorkDueLeavesNothing)
{
  // Declared before the form, so the scripted platform and the clock outlive the widgets that use
  // them.
  TDockEnvironment env;
  TManualClockScope time;
  QWidget form;
  form.setGeometry(100, 80, 600, 400);
  auto *manager = new TkivDockManager(&form);
  manager->setGeometry(0, 0, 600, 400);
  form.show();
  manager->SetProfileDirectory(QDir::tempPath() + "/kiv-dock-never-written");
  manager->SetAutoSaveName("auto");
  manager->AddPanel("a", new QLabel("a"), "A");
  manager->AddPanel("b", new QLabel("b"), "B", RDockAutohide);
  manager->AutoHidePanel("b");
  manager->HandleAutoHideClick("b"); // sliding
  manager->HandleAutoHideHover("b");
  time.Advance(40);
  ASSERT_LT(manager->FlyoutShown(), manager->FlyoutSize());
  ASSERT_TRUE(manager->AutoSavePending());
  manager->FindPanel("a")->SetOwnsContent(true);
  manager->FindPanel("b")->SetOwnsContent(true);
  delete manager;
  // Long enough for a timer left behind to fire after the deletion; FlushEvents then does the same
  // for posted events.
  time.Advance(5000);
  FlushEvents();
  EXPECT_EQ(time.Clock->ActiveTimerCount(), 0);
  // The pending save is dropped: neither the destructor nor a later timer writes it.
  EXPECT_FALSE(QDir(QDir::tempPath() + "/kiv-dock-never-written").exists());
}

} // namespace
