/*
 * Runs the dock manager with real Qt widgets: panels are added, mouse and key events are sent to
 * tabs, splitters and windows, and then the layout, the controls and the reported events are
 * compared. A call or click changes the layout first; synchronising then brings group controls,
 * splitters and windows into line with it. Controls that are no longer needed, and some window
 * requests, are handled later from the event loop, so tests call FlushEvents before they expect
 * them to be gone. TDockFixture provides the form, the manager and the event records that most of
 * the tests share.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "DockGuiUtil.h"
#include "DockTestUtil.h"
#include "common/kivTestPrint.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "dock/docking/kivDockManager.Panel.h"
#include "dock/docking/kivDockManager.Site.h"
#include "dock/docking/kivDockManager.Splitter.h"
#include "dock/docking/kivDockManager.TabGroup.h"
#include "dock/docking/kivDockManager.Windows.h"

using namespace kivDockManager;
using namespace kivDockTest;

namespace {

constexpr auto CManager = TkivDockPosition::dkCenter;
constexpr auto LManager = TkivDockPosition::dkLeft;
constexpr auto RManager = TkivDockPosition::dkRight;

// Panels leave their contents alive by default; tests hand them over so that nothing leaks.
void OwnAllContents(TkivDockManager *AManager)
{
  // The registry still lists closed panels, so their contents are covered too; those have no
  // parent widget that would delete them.
  for (int i = 0; i < AManager->PanelCount(); ++i)
    AManager->Panels(i)->SetOwnsContent(true);
}

// A form with a manager over its client area, shown offscreen, with event counters.
struct TDockFixture {
  // Declared first so that it is set up before the form and outlives it; members are destroyed in
  // reverse order.
  TDockEnvironment Env;
  QWidget Form;
  TkivDockManager *Manager;
  QStringList Activated, Closed, Asked;
  int LayoutChanges = 0;
  // Answers the close question and agrees by default. Tests replace it to refuse single panels.
  std::function<bool(TkivDockPanel *)> Allow = [](TkivDockPanel *) { return true; };

  explicit TDockFixture(QSize ASize = QSize(800, 600))
  {
    Form.resize(ASize);
    // The form is the parent and deletes the manager, so the fixture must not.
    Manager = new TkivDockManager(&Form);
    Manager->setGeometry(0, 0, ASize.width(), ASize.height());
    Manager->OnPanelActivated = [this](QObject *, TkivDockPanel *p) { Activated << p->Id(); };
    Manager->OnPanelClosed = [this](QObject *, TkivDockPanel *p) { Closed << p->Id(); };
    Manager->OnPanelClose = [this](QObject *, TkivDockPanel *p, bool &ACanClose) {
      Asked << p->Id();
      // Combined with the incoming value, so the test can refuse a close but cannot overrule an
      // earlier refusal.
      ACanClose = ACanClose && Allow(p);
    };
    Manager->OnLayoutChanged = [this](QObject *) { ++LayoutChanges; };
    Form.show();
  }
  // The body runs before the members are destroyed, so the manager is still there to hand the
  // contents over.
  ~TDockFixture() { OwnAllContents(Manager); }
  QLabel *Content(const QString &AText) { return new QLabel(AText); }
  // Adds a label as content, with the upper-case id as caption. Without further arguments the
  // panel joins the main group as its last tab; ATarget is the id of a panel, not of a group.
  TkivDockPanel *Add(const QString &AId, TkivDockPosition APos = CManager, const QString &ATarget = QString())
  {
    return Manager->AddPanel(AId, Content(AId), AId.toUpper(), APos, ATarget);
  }
  // Looked up on each call, because docking can replace the control. The result is null for a
  // panel that is not shown.
  TkivDockTabGroup *Group(const QString &APanel) { return Manager->FindGroupControl(APanel); }
  // Gives a point in the group's own coordinates. The panel must be in a shown group, since the
  // pointer is not checked.
  QPointF TabCenter(const QString &APanel) { return Group(APanel)->TabRectOf(APanel).center(); }
};

TEST(DockManager, PanelsAddedInAnUpdateBracketSynchroniseOnce)
{
  TDockFixture f;
  const int before = f.Manager->SynchronizeCount();
  // Inside the bracket the layout itself changes at once and reports each of the three panels;
  // building the controls waits for EndUpdate.
  f.Manager->BeginUpdate();
  f.Add("a");
  f.Add("b", LManager);
  f.Add("c", RManager, "a");
  EXPECT_EQ(f.Manager->SynchronizeCount(), before);
  EXPECT_EQ(f.Manager->GroupCount(), 0);
  f.Manager->EndUpdate();
  EXPECT_EQ(f.Manager->SynchronizeCount(), before + 1);
  EXPECT_EQ(f.LayoutChanges, 3);
  EXPECT_EQ(f.Manager->GroupCount(), 3);
  // The groups stand in one row as b, a, c, with a bar in each of the two gaps.
  EXPECT_EQ(f.Manager->SplitterCount(), 2);
  EXPECT_EQ(f.Activated, QStringList({"c"})); // reported once, after the batch
  EXPECT_TRUE(f.Group("a")->ContentHost()->isAncestorOf(f.Manager->FindPanel("a")->Content()));
}

TEST(DockManager, RegistryErrorsAndDockingByTarget)
{
  TDockFixture f;
  f.Add("a");
  struct {
    std::function<void()> Call;
    QString Message;
  } errors[] = {
      {[&] {
         QLabel label; // refused: stays with the caller
         // Ids are compared without regard to case when panels are registered, so A collides with
         // a.
         f.Manager->AddPanel("A", &label);
       },
       "Die Panel-Id \"A\" ist bereits vergeben."},
      {[&] { f.Manager->Dock("zz", LManager); }, "Kein Panel mit der Id \"zz\" vorhanden."},
      {[&] { f.Manager->AddPanel("x", nullptr); }, "Panel \"x\" ohne Inhalt."},
      {[&] { f.Manager->AddForm("y", nullptr); }, "Panel \"y\" ohne Formular."},
  };
  for (auto &e : errors) {
    try {
      e.Call();
      ADD_FAILURE() << e.Message.toStdString();
    } catch (const EkivDockError &err) {
      EXPECT_EQ(err.Message(), e.Message);
    }
  }
  // None of the refused calls may leave a panel in the registry.
  EXPECT_EQ(f.Manager->PanelCount(), 1);
  // Docking raises: the panel stays registered, closed.
  EXPECT_THROW(f.Add("b", LManager, "unknown"), EkivDockError);
  // The panel is registered before it is docked, so an unknown target leaves it known but not
  // visible.
  ASSERT_NE(f.Manager->FindPanel("b"), nullptr);
  EXPECT_FALSE(f.Manager->IsPanelVisible("b"));
  // A target that is registered but closed docks relative to the main site.
  f.Manager->Dock("b", LManager, "b");
  // b got g2, which shows that the failed attempt used up no group id.
  EXPECT_EQ(Dump(*f.Manager->Layout()), "main=H(g2[*b]:0.250 g1[*a]:0.750)");
  EXPECT_THROW(f.Manager->Panels(5), EArgumentOutOfRangeException);
  EXPECT_THROW(f.Manager->FloatingWindow(0), EArgumentOutOfRangeException);
}

TEST(DockManager, ClickingTabsActivatesAndReportsOnce)
{
  TDockFixture f;
  f.Add("a");
  f.Add("b");
  // Adding panels already reported activations; clearing leaves just those caused by the clicks.
  f.Activated.clear();
  TkivDockTabGroup *g = f.Group("a");
  Click(g, f.TabCenter("a"));
  EXPECT_EQ(f.Activated, QStringList({"a"}));
  EXPECT_EQ(f.Manager->ActivePanel()->Id(), "a");
  EXPECT_TRUE(f.Manager->FindPanel("a")->Content()->isVisible());
  EXPECT_FALSE(f.Manager->FindPanel("b")->Content()->isVisible());
  // The tab is active already, so the second click must not report it again.
  Click(g, f.TabCenter("a"));
  EXPECT_EQ(f.Activated.size(), 1);

  // The tab's tooltip is the panel's hint.
  f.Manager->FindPanel("b")->SetHint("Hilfe zu B");
  const QPoint at = f.TabCenter("b").toPoint();
  // Sent directly, so the test need not wait for the hover delay. The event needs the position
  // both in the control and on the screen.
  QHelpEvent help(QEvent::ToolTip, at, g->mapToGlobal(at));
  QApplication::sendEvent(g, &help);
  EXPECT_EQ(QToolTip::text(), "Hilfe zu B");
  QToolTip::hideText();

  // A press in the header outside the tabs activates the group.
  f.Add("c", RManager);
  f.Activated.clear();
  TkivDockTabGroup *g1 = f.Group("a");
  // Five pixels to the right of the last tab and still inside the header.
  Click(g1, QPointF(g1->TabRectOf("b").right() + 5, 10));
  EXPECT_EQ(f.Manager->Layout()->ActiveGroupId(), "g1");
  // Activating the group reports its active panel, which is a, although the click hit no tab.
  EXPECT_EQ(f.Activated, QStringList({"a"}));
  // Synchronize without change reports nothing again.
  f.Manager->Synchronize();
  EXPECT_EQ(f.Activated.size(), 1);
}

TEST(DockManager, MiddleClickAndCloseButtonCloseThroughTheHost)
{
  TDockFixture f;
  f.Add("a");
  f.Add("b");
  f.Add("c");
  f.Allow = [](TkivDockPanel *p) { return p->Id() != "a"; };
  TkivDockTabGroup *g = f.Group("a");
  Click(g, f.TabCenter("a"), Qt::MiddleButton);
  EXPECT_EQ(f.Asked, QStringList({"a"}));
  EXPECT_TRUE(f.Manager->Layout()->ContainsPanel("a"));
  EXPECT_TRUE(f.Closed.isEmpty());

  // Press on the close button and release outside it: nothing.
  const QPointF close = g->CloseRectOf("b").center();
  Press(g, close);
  Release(g, close + QPointF(0, 40));
  EXPECT_EQ(f.Asked.size(), 1);
  Click(g, close);
  EXPECT_EQ(f.Closed, QStringList({"b"}));
  EXPECT_FALSE(f.Manager->Layout()->ContainsPanel("b"));
  // The closed panel stays registered and keeps its content, which is detached from the group's
  // control.
  EXPECT_EQ(f.Manager->FindPanel("b")->Content()->parent(), nullptr);
  EXPECT_EQ(f.Manager->FindGroupControl("b"), nullptr);

  // A panel that cannot close ignores the middle button; closing a closed panel asks nobody.
  f.Manager->FindPanel("c")->SetCanClose(false);
  // The tab position is computed anew, since c moved when b disappeared.
  Click(g, f.TabCenter("c"), Qt::MiddleButton);
  EXPECT_EQ(f.Asked.size(), 2);
  // Reports success, because the wanted state is already reached.
  EXPECT_TRUE(f.Manager->ClosePanel("b"));
  EXPECT_EQ(f.Asked.size(), 2);
}

TEST(DockManager, TabDragReordersAfterFivePixelsAndStartsDockDrags)
{
  TDockFixture f;
  f.Add("a");
  f.Add("b");
  f.Add("c");
  TkivDockTabGroup *g = f.Group("a");
  const QPointF start = f.TabCenter("a");
  Press(g, start);
  // Four pixels are below the limit, so the press stays undecided.
  Move(g, start + QPointF(4, 0));
  EXPECT_EQ(g->DragState(), TkivDockTabDragState::tdsPending);
  // The distance is measured in a straight line: the root of 3*3 + 4*4 is exactly 5, and reaching
  // the limit is enough.
  Move(g, start + QPointF(3, 4)); // distance 5
  EXPECT_EQ(g->DragState(), TkivDockTabDragState::tdsReorder);
  const int changes = f.LayoutChanges;
  // The order changes while the button is still down. This one move carries a past both b and c
  // and counts as one layout change.
  Move(g, QPointF(f.TabCenter("c").x(), start.y()));
  EXPECT_EQ(f.Manager->Layout()->FindTabNode("a")->PanelsArray(), QStringList({"b", "c", "a"}));
  EXPECT_EQ(g->PanelIds(), QStringList({"b", "c", "a"}));
  EXPECT_EQ(f.LayoutChanges, changes + 1);
  // The centre of a is read after the reorder, so the release happens over its new place.
  Release(g, QPointF(f.TabCenter("a").x(), start.y()));
  EXPECT_EQ(g->DragState(), TkivDockTabDragState::tdsNone);

  // Vertical 17 reorders, 18 starts a dock drag; Escape cancels it.
  const QPointF b = f.TabCenter("b");
  Press(g, b);
  // The pointer moves straight down, so the drag is in the reorder state but the order stays the
  // same.
  Move(g, b + QPointF(0, 17));
  EXPECT_EQ(g->DragState(), TkivDockTabDragState::tdsReorder);
  Release(g, b);
  Press(g, b);
  Move(g, b + QPointF(0, 18));
  EXPECT_EQ(g->DragState(), TkivDockTabDragState::tdsDock);
  EXPECT_TRUE(f.Manager->IsDragging());
  // Ends the drag without a release, and the manager must drop its own drag state together with
  // the tab's.
  QTest::keyClick(g, Qt::Key_Escape);
  EXPECT_EQ(g->DragState(), TkivDockTabDragState::tdsNone);
  EXPECT_FALSE(f.Manager->IsDragging());

  // A panel that cannot move starts nothing; the press still activates it.
  f.Manager->FindPanel("c")->SetCanMove(false);
  const QPointF c = f.TabCenter("c");
  Press(g, c);
  EXPECT_EQ(f.Manager->ActivePanel()->Id(), "c");
  // Thirty pixels would be far enough for a reorder, so the missing drag comes from SetCanMove
  // alone.
  Move(g, c + QPointF(30, 0));
  EXPECT_EQ(g->DragState(), TkivDockTabDragState::tdsNone);
  Release(g, c);

  // A single tab always starts a dock drag.
  f.Add("solo", RManager);
  TkivDockTabGroup *s = f.Group("solo");
  const QPointF p = f.TabCenter("solo");
  Press(s, p);
  // With one tab there is nothing to reorder, so five pixels sideways are enough to start docking.
  Move(s, p + QPointF(5, 0));
  EXPECT_EQ(s->DragState(), TkivDockTabDragState::tdsDock);
  Release(s, p + QPointF(5, 0));
  EXPECT_FALSE(f.Manager->IsDragging());
}

TEST(DockManager, TabsSqueezeThenOverflowAndScrollToTheActiveTab)
{
  TDockFixture f(QSize(400, 300));
  for (const char *id : {"p0", "p1", "p2", "p3", "p4"})
    f.Add(id);
  TkivDockTabGroup *g = f.Group("p0");
  // Repeats the control's rule for a tab's natural width: text plus 40 pixels, rounded up and kept
  // between 48 and 240. If the rule in the control changes, this must change with it.
  auto natural = [&](const QString &id) {
    return std::clamp(std::ceil(g->MeasureTabText(id.toUpper()) + 40), 48.0, 240.0);
  };
  double total = 0;
  for (const QString &id : g->PanelIds())
    total += natural(id);
  const int pin = 22; // groups of the main site show the pin button
  // Wide enough for everything: natural widths.
  f.Manager->resize(int(total) + 4 + pin + 10, 300);
  // The following widths are derived from this one, so the test stops here if the resize did not
  // take effect.
  ASSERT_EQ(g->width(), int(total) + 4 + pin + 10) << total;
  EXPECT_FALSE(g->Overflow()) << total << " " << g->TabRectOf("p0").width();
  EXPECT_EQ(g->TabRectOf("p1").width(), natural("p1"));
  // Squeezed in proportion.
  const double avail = total - 10;
  f.Manager->resize(int(avail) + 4 + pin, 300);
  ASSERT_EQ(g->width(), int(avail) + 4 + pin);
  EXPECT_FALSE(g->Overflow());
  // Each tab is scaled by avail / total and rounded down, but not below 48. With a total of 300
  // and 290 available, a tab of 60 would get 60 * 290 / 300 = 58.
  EXPECT_EQ(g->TabRectOf("p1").width(), std::max(std::floor(natural("p1") * avail / total), 48.0));
  // Too narrow even at the minimum width: overflow button, tabs scroll to the active one.
  f.Manager->resize(200, 300);
  ASSERT_TRUE(g->Overflow());
  // Lies left of the pin button: from 200 - 22 - 26 = 152 to 200 - 22 - 2 = 176, so it is 24 wide.
  EXPECT_EQ(g->OverflowRect(), QRectF(QPointF(200 - pin - 26, 2), QPointF(200 - pin - 2, 30)));
  EXPECT_EQ(g->TabRectOf("p4").isEmpty(), false); // the active (last added) tab is shown
  EXPECT_GT(g->FirstVisible(), 0);
  f.Manager->ActivatePanel("p0");
  EXPECT_EQ(g->FirstVisible(), 0);
  f.Manager->ActivatePanel("p3");
  const int first = g->FirstVisible();
  EXPECT_FALSE(g->TabRectOf("p3").isEmpty());
  // The tabs cannot all fit, so either p4 is cut off at the end or the strip is scrolled at the
  // start.
  EXPECT_TRUE(g->TabRectOf("p4").isEmpty() || first > 0);

  // The overflow menu lists every panel and activates the chosen one.
  bool menuSeen = false;
  // Queued before the click, because the popup opens during the click and the menu has to be
  // operated while it is up.
  QTimer::singleShot(0, [&] {
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    // Without a popup the handler leaves quietly, and the check of menuSeen after the click
    // reports the failure.
    if (!menu)
      return;
    menuSeen = true;
    EXPECT_EQ(menu->actions().size(), 5);
    EXPECT_TRUE(menu->actions().at(3)->isChecked());
    // Entry 1 is p1, as the menu follows the tab order; Return triggers the highlighted entry.
    menu->setActiveAction(menu->actions().at(1));
    QTest::keyClick(menu, Qt::Key_Return);
  });
  f.Activated.clear();
  Click(g, g->OverflowRect().center());
  EXPECT_TRUE(menuSeen);
  EXPECT_EQ(f.Activated, QStringList({"p1"}));
  // A point far to the right of the tabs means insertion at the end, index 5 for five tabs.
  EXPECT_EQ(g->InsertIndexAt(QPointF(10000, 10)), 5);
  // Starts at the left margin of 2 and ends up as the right edge of the last visible tab; tabs
  // scrolled out of view have an empty rectangle and are passed over.
  double lastRight = 2;
  for (const QString &id : g->PanelIds())
    if (!g->TabRectOf(id).isEmpty())
      lastRight = g->TabRectOf(id).right();
  // Index 99 is treated as the end. The mark is 3 pixels wide and centred on that edge.
  EXPECT_EQ(g->InsertMarkRect(99), QRectF(QPointF(lastRight - 1.5, 3), QPointF(lastRight + 1.5, 30)));
}

TEST(DockManager, HeaderHiddenForASinglePanelWithoutHeader)
{
  TDockFixture f;
  f.Add("a")->SetShowHeader(false);
  TkivDockTabGroup *g = f.Group("a");
  EXPECT_FALSE(g->HasHeader());
  // Without a header the content takes the whole control.
  EXPECT_EQ(g->ContentHost()->geometry(), g->rect());
  f.Add("b");
  // With two panels the tabs are needed to switch between them, so the header appears despite the
  // setting of a.
  EXPECT_TRUE(g->HasHeader());
  EXPECT_EQ(g->ContentHost()->geometry().top(), 32);
}

TEST(DockManager, SplitterDragResizesFromThePressAndDoubleClickEqualises)
{
  TDockFixture f(QSize(803, 300));
  f.Add("a");
  f.Add("b", RManager);
  f.Add("c", LManager);
  ASSERT_EQ(f.Manager->SplitterCount(), 2);
  TkivDockSplitter *bar = nullptr;
  // The row is c, a, b. Bar 0 lies between c and a, and bar 1, wanted here, between a and b.
  for (TkivDockSplitter *s : f.Manager->SplitterControls())
    if (s->Index() == 1)
      bar = s;
  ASSERT_NE(bar, nullptr);
  TkivDockTabGroup *ga = f.Group("a"), *gb = f.Group("b");
  const int wa = ga->width(), wb = gb->width();
  const QPointF mid(bar->width() / 2.0, bar->height() / 2.0);
  // The drag is described in screen coordinates because the bar moves along with it, and a
  // position relative to the bar would shift with each step.
  const QPointF g0 = bar->mapToGlobal(mid);
  const int changes = f.LayoutChanges;
  SendMouseAt(bar, QEvent::MouseButtonPress, g0);
  EXPECT_TRUE(bar->Dragging());
  SendMouseAt(bar, QEvent::MouseMove, g0 + QPointF(30, 0));
  EXPECT_EQ(ga->width(), wa + 30);
  EXPECT_EQ(gb->width(), wb - 30);
  SendMouseAt(bar, QEvent::MouseMove, g0 + QPointF(50, 0)); // measured from the press, not the last move
  EXPECT_EQ(ga->width(), wa + 50);
  // During the drag just the sizes follow the pointer; the change is reported once, on release.
  EXPECT_EQ(f.LayoutChanges, changes);
  // Returning to the press position must restore the exact widths, which holds because each move
  // starts from the sizes at the press.
  SendMouseAt(bar, QEvent::MouseMove, g0);
  EXPECT_EQ(ga->width(), wa);
  EXPECT_EQ(gb->width(), wb);
  SendMouseAt(bar, QEvent::MouseMove, g0 + QPointF(-20, 0));
  SendMouseAt(bar, QEvent::MouseButtonRelease, g0 + QPointF(-20, 0));
  EXPECT_FALSE(bar->Dragging());
  EXPECT_EQ(f.LayoutChanges, changes + 1);
  EXPECT_EQ(ga->width(), wa - 20);

  DoubleClick(bar, mid);
  EXPECT_FALSE(bar->Dragging());
  EXPECT_LE(std::abs(ga->width() - gb->width()), 1);
  // Compared with the start that makes three: the drag above, the empty drag, and the equalising
  // itself.
  EXPECT_EQ(f.LayoutChanges, changes + 3); // the first click of the double click ends an empty drag

  // The width is given in pixels and has to be met exactly, not just to the nearest share.
  EXPECT_TRUE(f.Manager->SetDockedPanelWidth("c", 250));
  EXPECT_EQ(f.Group("c")->width(), 250);
  const int before = f.LayoutChanges;
  EXPECT_TRUE(f.Manager->SetDockedPanelWidth("c", 250.2)); // within half a pixel: nothing to do
  EXPECT_EQ(f.LayoutChanges, before);
  f.Add("v", TkivDockPosition::dkBottom, "a");
  // v lies below a in a vertical split, so it has no width of its own that could be set against a
  // neighbour.
  EXPECT_FALSE(f.Manager->SetDockedPanelWidth("v", 100));

  // A splitter the manager does not show starts no drag.
  TkivDockSplitter stray(nullptr, f.Manager);
  TkivDockSplitNode foreign(TkivDockOrientation::doHorizontal);
  foreign.Add(std::make_unique<TkivDockTabNode>("x"));
  foreign.Add(std::make_unique<TkivDockTabNode>("y"));
  stray.Assign(&foreign, 0);
  stray.resize(5, 50);
  Press(&stray, QPointF(2, 2));
  EXPECT_FALSE(stray.Dragging());
}

TEST(DockManager, SynchronizeWithoutChangeKeepsEveryControl)
{
  TDockFixture f;
  f.Add("a");
  f.Add("b", LManager);
  f.Add("c", TkivDockPosition::dkBottom, "b");
  // Clears out controls that wait for deletion, so they are not counted as part of the steady
  // state.
  FlushEvents();
  // A QPointer becomes null when its widget is deleted. Together with the equal count this shows
  // that the same widgets are kept and not replaced by new ones.
  QList<QPointer<QWidget>> controls;
  for (QWidget *w : f.Manager->findChildren<QWidget *>())
    controls.append(w);
  const int count = int(controls.size());
  f.Manager->Synchronize();
  f.Manager->Synchronize();
  FlushEvents();
  EXPECT_EQ(f.Manager->findChildren<QWidget *>().size(), count);
  for (const auto &w : controls)
    EXPECT_TRUE(w);

  // A group whose node goes gives its content back before it is freed.
  QPointer<TkivDockTabGroup> g = f.Group("c");
  QPointer<QWidget> content = f.Manager->FindPanel("c")->Content();
  f.Manager->Dock("c", CManager, "a");
  // Checked before the events are flushed: the content has already moved while its former group
  // control still waits for deletion.
  EXPECT_TRUE(f.Group("a")->ContentHost()->isAncestorOf(content));
  FlushEvents();
  EXPECT_FALSE(g);
  EXPECT_TRUE(content);
}

TEST(DockManager, GrabShowsTheActiveTabInTheAccentColour)
{
  TDockFixture f;
  f.Add("a");
  f.Add("b");
  f.Add("other", RManager);
  f.Manager->ActivatePanel("a");
  // Pixels are read at widget coordinates, which fits the image at a scale factor of 1.
  const QImage image = f.Manager->grab().toImage();
  TkivDockTabGroup *g = f.Group("a");
  const TkivDockTheme *theme = f.Manager->GetTheme();
  const QRectF active = g->TabRectOf("a"), inactive = g->TabRectOf("b");
  // A point near the lower left corner of the tab, mapped from the group to the manager, since the
  // image shows the whole manager.
  const QPoint pa = g->mapTo(f.Manager, QPointF(active.left() + 5, active.bottom() - 3).toPoint());
  const QPoint pb = g->mapTo(f.Manager, QPointF(inactive.left() + 5, inactive.bottom() - 3).toPoint());
  EXPECT_EQ(image.pixel(pa), theme->Accent());
  EXPECT_EQ(image.pixel(pb), theme->HeaderBackground());
  // The other group is inactive: its active tab uses the inactive-group colour.
  TkivDockTabGroup *o = f.Group("other");
  const QPoint po = o->mapTo(f.Manager, (o->TabRectOf("other").topLeft() + QPointF(5, 20)).toPoint());
  EXPECT_EQ(image.pixel(po), theme->TabActiveInactiveGroup());
}

TEST(DockManager, FloatingClosingAndShowingAgain)
{
  TDockFixture f;
  f.Add("a");
  f.Add("b");
  f.Add("c", RManager);
  // Double click on a docked tab floats it; on the floating tab it docks back.
  DoubleClick(f.Group("b"), f.TabCenter("b"));
  EXPECT_TRUE(f.Manager->IsPanelFloating("b"));
  ASSERT_EQ(f.Manager->FloatingWindowCount(), 1);
  TkivDockFloatingWindow *window = f.Manager->FloatingWindow(0);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "B");
  // The owner is the form that holds the manager.
  EXPECT_EQ(window->parentWidget(), &f.Form);
  DoubleClick(f.Group("b"), f.TabCenter("b"));
  EXPECT_FALSE(f.Manager->IsPanelFloating("b"));
  // The panel returns to the group it came from and not to a new one at the edge.
  EXPECT_EQ(f.Manager->Layout()->FindTabNode("b"), f.Manager->Layout()->FindTabNode("a"));
  // The emptied window is removed from the event loop, so the count drops after this call.
  FlushEvents();
  EXPECT_EQ(f.Manager->FloatingWindowCount(), 0);

  // Closing the last panel of a floating window removes the window; the content survives.
  f.Manager->FloatPanel("b", QRectF(300, 200, 400, 300));
  // Held in a QPointer, so the test can see the window being deleted.
  QPointer<TkivDockFloatingWindow> w = f.Manager->FloatingWindow(0);
  EXPECT_EQ(w->geometry(), QRect(300, 200, 400, 300));
  EXPECT_TRUE(f.Manager->ClosePanel("b"));
  EXPECT_EQ(f.Manager->FindPanel("b")->LastPosition(), TkivDockPosition::dkFloat);
  FlushEvents();
  EXPECT_FALSE(w);
  QWidget *content = f.Manager->FindPanel("b")->Content();
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->parent(), nullptr);
  // Shown again: a top-level window at its last bounds, clamped to the displays.
  f.Manager->ShowPanel("b");
  EXPECT_TRUE(f.Manager->IsPanelFloating("b"));
  EXPECT_EQ(f.Manager->Layout()->FloatingSites(0)->Bounds(), QRectF(300, 200, 400, 300));
  EXPECT_EQ(f.Manager->FloatingWindowCount(), 1);

  // Closing a docked panel and showing it again: its former group when it still exists ...
  f.Add("d", CManager, "c");
  // d closes while c keeps their group alive, which gives ShowPanel a group to return to.
  f.Manager->ClosePanel("d");
  f.Manager->ShowPanel("d");
  EXPECT_EQ(f.Manager->Layout()->FindTabNode("d"), f.Manager->Layout()->FindTabNode("c"));
  // ... else on the remembered side of the main site.
  f.Manager->ClosePanel("c");
  f.Manager->ClosePanel("d");
  EXPECT_EQ(f.Manager->FindPanel("c")->LastPosition(), RManager);
  f.Manager->ShowPanel("c");
  // Ids are not reused. b has floated three times by now, which explains f3 and g5, and the new
  // group of c is g6 with the default quarter.
  EXPECT_EQ(Dump(*f.Manager->Layout()), "main=H(g1[*a]:0.750 g6[*c]:0.250) f3=g5[*b]");

  // CanFloat false: FloatPanel does nothing, ShowPanel of a remembered float still floats.
  TkivDockPanel *b = f.Manager->FindPanel("b");
  f.Manager->ClosePanel("b");
  b->SetCanFloat(false);
  f.Manager->FindPanel("a")->SetCanFloat(false);
  // Both float calls on a must leave the count as it is, so the refusal happens before the layout
  // is touched.
  const int changes = f.LayoutChanges;
  f.Manager->FloatPanel("a");
  f.Manager->FloatPanelInside("a");
  EXPECT_FALSE(f.Manager->IsPanelFloating("a"));
  EXPECT_EQ(f.LayoutChanges, changes);
  f.Manager->ShowPanel("b");
  EXPECT_TRUE(f.Manager->IsPanelFloating("b"));
  // Dock with dkFloat floats like FloatPanel.
  f.Manager->Dock("c", TkivDockPosition::dkFloat);
  EXPECT_TRUE(f.Manager->IsPanelFloating("c"));
}

TEST(DockManager, FloatingWithoutOwnerFormAndInnerWindows)
{
  TDockEnvironment env;
  // Created without a parent, so there is no form around it and the unique pointer has to delete
  // it.
  auto manager = std::make_unique<TkivDockManager>();
  manager->resize(600, 400);
  manager->show();
  auto *content = new QLabel("x");
  manager->AddPanel("a", content, "A");
  manager->AddPanel("b", new QLabel("y"), "B", LManager);
  manager->ClosePanel("b");
  manager->FloatPanel("b");
  // No bounds were given or remembered for b, so it gets the default rectangle.
  EXPECT_EQ(manager->Layout()->FloatingSites(0)->Bounds(), QRectF(100, 100, 420, 320));

  manager->FloatPanelInside("a");
  ASSERT_EQ(manager->InnerWindowCount(), 1);
  EXPECT_TRUE(manager->IsPanelInner("a"));
  TkivDockInnerWindow *inner = manager->InnerWindow(0);
  // An inner window is a child widget inside the main site and not a window of its own on the
  // desktop.
  EXPECT_EQ(inner->parentWidget(), manager->MainSiteHost());
  EXPECT_TRUE(inner->isVisible());
  EXPECT_EQ(inner->Caption(), "A");
  EXPECT_TRUE(inner->Active());
  // The two kinds are counted separately; the one floating window is that of b.
  EXPECT_EQ(manager->FloatingWindowCount(), 1);
  EXPECT_THROW(manager->InnerWindow(1), EArgumentOutOfRangeException);
  // The rectangle of 50 by 50 is enlarged to the minimum of 160 by 100 with its top left corner
  // kept: 10 + 160 = 170 and 10 + 100 = 110.
  EXPECT_EQ(TkivDockInnerWindow::ClampRect(QRectF(QPointF(10, 10), QPointF(60, 60)), QRectF(0, 0, 1000, 800), 32),
            QRectF(QPointF(10, 10), QPointF(170, 110)));
  // The size of 400 by 300 is kept and the rectangle is moved inside: 1000 - 400 = 600 and 800 -
  // 300 = 500.
  EXPECT_EQ(TkivDockInnerWindow::FitRect(QRectF(QPointF(900, 700), QPointF(1300, 1000)), QRectF(0, 0, 1000, 800)),
            QRectF(QPointF(600, 500), QPointF(1000, 800)));

  // The dock button asks for the site to dock back; that runs from the event loop.
  Click(inner, inner->DockButtonRect().center());
  // The window is still there right after the click; docking back at once would remove it while it
  // handles its own mouse event.
  EXPECT_TRUE(manager->IsPanelInner("a"));
  FlushEvents();
  EXPECT_FALSE(manager->IsPanelFloating("a"));
  EXPECT_EQ(manager->InnerWindowCount(), 0);
  // There is no fixture here whose destructor would do this.
  OwnAllContents(manager.get());
}

TEST(DockManager, WindowCloseAsksEveryPanelAndKeepsRefusedOnes)
{
  TDockFixture f;
  f.Add("main");
  f.Add("a");
  f.Manager->FloatPanel("a", QRectF(100, 100, 300, 200));
  // The target a floats, so b and c join its window and not the main site.
  f.Add("b", CManager, "a");
  f.Add("c", CManager, "a");
  f.Allow = [](TkivDockPanel *p) { return p->Id() != "b"; };
  TkivDockFloatingWindow *w = f.Manager->FloatingWindow(0);
  const int syncs = f.Manager->SynchronizeCount();
  w->close();
  // The refusal by b does not end the round; c is asked as well.
  EXPECT_EQ(f.Asked, QStringList({"a", "b", "c"}));
  // The panels that agree are closed as one batch, so the controls are rebuilt once and not once
  // per panel.
  EXPECT_EQ(f.Manager->SynchronizeCount(), syncs + 1);
  // The window has to stay, because b still lives in it.
  EXPECT_EQ(f.Manager->FloatingWindowCount(), 1);
  EXPECT_TRUE(f.Manager->IsPanelFloating("b"));
  EXPECT_FALSE(f.Manager->IsPanelVisible("a"));
}

TEST(DockManager, FocusInsideAGroupActivatesIt)
{
  TDockFixture f;
  f.Add("a");
  f.Add("b", RManager);
  EXPECT_EQ(f.Manager->ActivePanel()->Id(), "b");
  f.Form.activateWindow();
  f.Manager->FindPanel("a")->Content()->setFocusPolicy(Qt::StrongFocus);
  f.Manager->FindPanel("a")->Content()->setFocus();
  QCoreApplication::processEvents();
  // Whether a window gets the keyboard focus depends on the platform plugin. Without focus the
  // test could prove nothing, so it is skipped and not failed.
  if (QApplication::focusWidget() != f.Manager->FindPanel("a")->Content())
    GTEST_SKIP() << "no keyboard focus on this platform plugin";
  EXPECT_EQ(f.Manager->ActivePanel()->Id(), "a");
}

TEST(DockManager, ThemeAndPanelChangesReachTheControls)
{
  TDockFixture f;
  f.Add("a");
  f.Add("b", RManager);
  f.Manager->FloatPanel("b", QRectF(50, 50, 300, 200));
  f.Add("c", LManager);
  // b floats and takes no part in the row, so there is one bar, between c and a.
  ASSERT_EQ(f.Manager->SplitterControls().size(), 1);
  TkivDockTheme theme;
  theme.SetSplitterSize(8);
  theme.SetTabHeight(40);
  f.Manager->SetTheme(theme);
  EXPECT_EQ(f.Manager->SplitterControls().at(0)->width(), 8);
  // The content starts 2 pixels below the tab height: 40 gives 42, just as the default theme gives
  // 32 elsewhere in these tests.
  EXPECT_EQ(f.Group("a")->ContentHost()->geometry().top(), 42);
  // QRect::right() is the last pixel inside the rectangle, so 1 is added to reach the edge of c
  // before the 8 pixels of the bar.
  EXPECT_EQ(f.Group("a")->geometry().left(), f.Group("c")->geometry().right() + 1 + 8);

  f.Manager->FindPanel("b")->SetCaption("Neu");
  EXPECT_EQ(f.Manager->FloatingWindow(0)->windowTitle(), "Neu");
  const double before = f.Group("a")->TabRectOf("a").width();
  f.Manager->FindPanel("a")->SetCaption("A much longer caption than before");
  // The tab is measured again at once, without an explicit call to Synchronize.
  EXPECT_GT(f.Group("a")->TabRectOf("a").width(), before);
}

TEST(DockManager, DestroyingWithQueuedWorkDropsIt)
{
  TDockEnvironment env;
  // Declared outside the block, so it can still be asked after the manager is gone.
  QPointer<QWidget> buried;
  {
    // A plain pointer lets the test choose the moment of deletion, while work is still queued.
    auto *manager = new TkivDockManager;
    manager->resize(500, 400);
    manager->show();
    manager->AddPanel("a", new QLabel("a"), "A");
    manager->AddPanel("b", new QLabel("b"), "B", RManager);
    manager->FloatPanelInside("b");
    TkivDockInnerWindow *inner = manager->InnerWindow(0);
    buried = manager->FindGroupControl("a");
    manager->ClosePanel("a"); // group buried, graveyard flush queued
    Click(inner, inner->DockButtonRect().center()); // dock request queued
    // Makes sure the group really is waiting for deletion; otherwise the case would test nothing.
    EXPECT_TRUE(buried);
    OwnAllContents(manager);
    delete manager;
  }
  FlushEvents(); // must neither run the queued calls nor touch freed controls
  EXPECT_FALSE(buried);

  // A buried control whose parent was freed first is skipped by the flush.
  auto *manager = new TkivDockManager;
  manager->AddPanel("a", new QLabel("a"), "A");
  QPointer<TkivDockTabGroup> group = manager->FindGroupControl("a");
  // The panel is about to leave the registry, so its label has to be handed over before that.
  manager->FindPanel("a")->SetOwnsContent(true);
  manager->RemovePanel("a");
  // Deletes the control while it is still listed for the flush, which therefore has to notice that
  // it is gone and not delete it twice.
  delete group.data();
  FlushEvents();
  delete manager;
}

} // namespace
