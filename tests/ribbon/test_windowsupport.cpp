// The borderless-window routines against a recording window system: window states with their
// restore bounds on two screens, the size-loop state, the handles' own resizing where the window
// system refuses its loop, the window menu and the grip's strokes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QResizeEvent>
#include <QTest>
#include <QTimer>

#include "platform/gui/Forms.h"
#include "ribbon/FakeWindowSystem.h"
#include "ribbon/kivRibbon.WindowSupport.h"

using namespace kivRibbon;

namespace {

// Replaces the process-wide window system with a fake that answers questions about state, geometry
// and work areas and records each request as a string in Calls. The routines under test read the
// fake and send their requests to it, so comparing Calls checks both what was asked for and in
// which order. At the start the fake reports the form at 100, 100 with 800 x 600 on a screen whose
// work area is 1920, 0 with 1280 x 984. A running edge resize, the main form and the window system
// are global, which is why they are undone after each test.
class WindowSupport : public ::testing::Test {
protected:
  void SetUp() override
  {
    auto fake = std::make_unique<TFakeWindowSystem>();
    // Taken before the move hands over ownership; valid only while this window system stays
    // installed.
    Fake = fake.get();
    SetWindowSystem(std::move(fake));
    Form.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  }
  void TearDown() override
  {
    // A resize in progress and the main form both refer to Form, so they are cleared before it is
    // destroyed.
    EndFormEdgeResizing();
    SetMainForm(nullptr);
    SetWindowSystem(nullptr);
  }
  TFakeWindowSystem *Fake = nullptr;
  QWidget Form;
};

TEST(WindowSupportEdges, CursorHitCodeAndWidthPerEdge)
{
  using E = TKivRibbonResizeEdge;
  const struct {
    E Edge;
    Qt::CursorShape Cursor;
    Qt::Edges Edges;
    bool Width;
  } faelle[] = {
      {E::kreNone, Qt::ArrowCursor, {}, false},
      {E::kreLeft, Qt::SizeHorCursor, Qt::LeftEdge, true},
      {E::kreTop, Qt::SizeVerCursor, Qt::TopEdge, false},
      {E::kreRight, Qt::SizeHorCursor, Qt::RightEdge, true},
      {E::kreBottom, Qt::SizeVerCursor, Qt::BottomEdge, false},
      {E::kreTopLeft, Qt::SizeFDiagCursor, Qt::TopEdge | Qt::LeftEdge, true},
      {E::kreTopRight, Qt::SizeBDiagCursor, Qt::TopEdge | Qt::RightEdge, true},
      {E::kreBottomLeft, Qt::SizeBDiagCursor, Qt::BottomEdge | Qt::LeftEdge, true},
      {E::kreBottomRight, Qt::SizeFDiagCursor, Qt::BottomEdge | Qt::RightEdge, true},
  };
  // An edge changes the width as soon as it includes left or right; top and bottom alone change
  // only the height. This flag decides between IsFormWidthResizing and the plain edge state.
  for (const auto &f : faelle) {
    EXPECT_EQ(ResizeEdgeCursor(f.Edge), f.Cursor) << int(f.Edge);
    EXPECT_EQ(ResizeEdgeHitCode(f.Edge), f.Edges) << int(f.Edge);
    EXPECT_EQ(IsWidthChangingEdge(f.Edge), f.Width) << int(f.Edge);
  }
}

TEST(WindowSupportEdges, ResizedBoundsKeepTheOppositeEdgesAndTheMinimum)
{
  using E = TKivRibbonResizeEdge;
  // The right edge is at 900 and the bottom at 700; whichever side is not dragged has to stay
  // there.
  const QRectF start(100, 100, 800, 600);
  const struct {
    E Edge;
    QPointF Delta;
    QSize Minimum;
    QRect Expected;
  } faelle[] = {
      {E::kreRight, {50.4, 30}, {}, {100, 100, 850, 600}},
      {E::kreLeft, {-20, 30}, {}, {80, 100, 820, 600}},
      {E::kreTop, {0, 40}, {}, {100, 140, 800, 560}},
      {E::kreBottomRight, {10, 20}, {}, {100, 100, 810, 620}},
      {E::kreTopLeft, {700, 550}, {300, 200}, {600, 500, 300, 200}}, // stops at the minimum
      {E::kreLeft, {900, 0}, {}, {899, 100, 1, 600}},                // never below one pixel
  };
  // kreRight takes 850.4 as 850 and ignores the vertical part. For kreTopLeft, 800 - 700 = 100 is
  // raised to 300 and 600 - 550 = 50 to 200; the origin then follows from the fixed corner: 900 -
  // 300 = 600 and 700 - 200 = 500.
  for (const auto &f : faelle)
    EXPECT_EQ(ResizedBounds(start, f.Edge, f.Delta, f.Minimum), f.Expected) << int(f.Edge);
}

TEST_F(WindowSupport, MaximizeRemembersTheBoundsAndRestorePutsThemBack)
{
  SetRibbonWindowState(&Form, Qt::WindowMaximized);
  EXPECT_EQ(Fake->Calls, QStringList({"ShowMaximized"})); // the window system fitted it
  EXPECT_TRUE(IsRibbonWindowMaximized(&Form));
  EXPECT_FALSE(CanResizeBorderlessForm(&Form));
  EXPECT_TRUE(CanMoveBorderlessForm(&Form));
  QRectF r;
  ASSERT_TRUE(GetRestoreBounds(&Form, r));
  // These are the bounds from before maximizing, so they have to be stored before the window
  // system is asked.
  EXPECT_EQ(r, QRectF(100, 100, 800, 600));

  Fake->Calls.clear();
  ToggleRibbonWindowMaximize(&Form);
  // The state has to be normal first; the remembered bounds are set afterwards.
  EXPECT_EQ(Fake->Calls, QStringList({"ShowNormal", "SetGeometry(100,100,800,600)"}));
  EXPECT_FALSE(IsRibbonWindowMaximized(&Form));

  // A window system that did not maximize it: fitted onto the nearest screen's work area.
  Fake->Calls.clear();
  // Records the request but leaves its state as it was, like a window system that ignores it.
  struct TRefuses : TFakeWindowSystem {
    void ShowMaximized(QWidget *) override { Calls << QStringLiteral("ShowMaximized"); }
  };
  auto refuses = std::make_unique<TRefuses>();
  TFakeWindowSystem *ohne = refuses.get();
  // This replaces the fixture's fake, so from here on the test reads ohne and no longer Fake.
  SetWindowSystem(std::move(refuses));
  SetRibbonWindowState(&Form, Qt::WindowMaximized);
  EXPECT_EQ(ohne->Calls, QStringList({"ShowMaximized", "SetGeometry(1920,0,1280,984)"}));
  ohne->Calls.clear();
  ohne->Nearest = 0;
  // Matches the work area of screen 0, so no SetGeometry may be sent.
  ohne->Geo = QRect(0, 0, 1920, 1040); // already there: left alone
  FitToMonitorWorkArea(&Form);
  EXPECT_TRUE(ohne->Calls.isEmpty());
}

TEST_F(WindowSupport, RestoringAWindowNeverMaximizedHereLeavesItsBoundsToTheSystem)
{
  // Set directly in the fake, so no restore bounds were ever stored; restoring must not invent a
  // SetGeometry.
  Fake->State = Qt::WindowMaximized; // maximized by the window manager
  SetRibbonWindowState(&Form, Qt::WindowNoState);
  EXPECT_EQ(Fake->Calls, QStringList({"ShowNormal"}));
}

TEST_F(WindowSupport, MinimizingTheMainFormGoesThroughTheWindowState)
{
  SetRibbonWindowState(&Form, Qt::WindowMinimized);
  EXPECT_EQ(Fake->Calls, QStringList({"ShowMinimized"}));
  Fake->Calls.clear();
  // ShowMinimized changed the fake's state; reset it so that the next request is a real change
  // again.
  Fake->State = {};
  SetMainForm(&Form);
  SetRibbonWindowState(&Form, Qt::WindowMinimized);
  // 1 is the value of Qt::WindowMinimized and 2, further down, that of Qt::WindowMaximized. The
  // main form takes this route instead of ShowMinimized.
  EXPECT_EQ(Fake->Calls, QStringList({"SetWindowState(1)"}));
  EXPECT_FALSE(CanMoveBorderlessForm(&Form));

  // Without a platform window only the window state changes.
  Fake->Calls.clear();
  Fake->State = {};
  Fake->Native = false;
  SetRibbonWindowState(&Form, Qt::WindowMaximized);
  EXPECT_EQ(Fake->Calls, QStringList({"SetWindowState(2)"}));
}

TEST_F(WindowSupport, FitsOnlyBorderlessFormsToAUsableWorkArea)
{
  FitToMonitorWorkArea(&Form);
  EXPECT_EQ(Fake->Calls, QStringList({"SetGeometry(1920,0,1280,984)"}));
  Fake->Calls.clear();
  Fake->State = Qt::WindowMaximized; // maximized by the window system: its place is its own
  FitToMonitorWorkArea(&Form);
  Fake->State = {};
  // A work area without width is unusable and must not shrink the form to nothing.
  Fake->Areas[1] = QRect(1920, 0, 0, 984);
  FitToMonitorWorkArea(&Form);
  // An index that belongs to no screen is also left without effect.
  Fake->Nearest = 5;
  FitToMonitorWorkArea(&Form);
  QWidget framed;
  FitToMonitorWorkArea(&framed);
  // One check for all the calls since the clear: none of them may move anything.
  EXPECT_TRUE(Fake->Calls.isEmpty()) << Fake->Calls.join(' ').toStdString();
  EXPECT_FALSE(CanResizeBorderlessForm(&framed));
}

TEST_F(WindowSupport, SizeLoopStateHoldsUntilAPressOrAQuietForm)
{
  // Without an edge there is nothing to start, and the window system is not even asked.
  EXPECT_FALSE(StartNativeFormResize(&Form, TKivRibbonResizeEdge::kreNone));
  EXPECT_FALSE(IsFormEdgeResizing(&Form));
  EXPECT_TRUE(Fake->Calls.isEmpty());

  ASSERT_TRUE(StartNativeFormResize(&Form, TKivRibbonResizeEdge::kreLeft));
  // 2 is the value of Qt::LeftEdge.
  EXPECT_EQ(Fake->Calls, QStringList({"StartSystemResize(2)"}));
  EXPECT_TRUE(IsFormWidthResizing(&Form));
  // The window manager's resizes keep it alive; 250 ms without one end it.
  QTimer *idle = FormEdgeResizingIdleTimer();
  EXPECT_TRUE(idle->isActive());
  EXPECT_EQ(idle->interval(), 250);
  // Stopped by hand, so that finding it active below proves the resize event restarted it.
  idle->stop();
  QResizeEvent groesser(QSize(500, 400), QSize(800, 600));
  QCoreApplication::sendEvent(&Form, &groesser);
  EXPECT_TRUE(idle->isActive());
  // Fires the timeout directly instead of waiting 250 ms; the empty braces fill the signal's
  // private argument.
  emit idle->timeout({});
  EXPECT_FALSE(IsFormEdgeResizing(&Form));

  // A press anywhere in the application ends it after being delivered.
  ASSERT_TRUE(StartNativeFormResize(&Form, TKivRibbonResizeEdge::kreBottom));
  EXPECT_TRUE(IsFormEdgeResizing(&Form));
  // The bottom edge counts as an edge resize but not as a width resize.
  EXPECT_FALSE(IsFormWidthResizing(&Form));
  QWidget other;
  QTest::mousePress(&other, Qt::LeftButton);
  // The state is cleared only after the press has been delivered, so the event queue has to run
  // once.
  QCoreApplication::processEvents();
  EXPECT_FALSE(IsFormEdgeResizing(&Form));

  // Refused by the window system: nothing is recorded.
  Fake->AcceptLoop = false;
  EXPECT_FALSE(StartNativeFormResize(&Form, TKivRibbonResizeEdge::kreRight));
  EXPECT_FALSE(IsFormEdgeResizing(&Form));
}

TEST_F(WindowSupport, AFormFreedDuringTheSizeLoopLeavesNothingBehind)
{
  auto *form = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
  ASSERT_TRUE(StartNativeFormResize(form, TKivRibbonResizeEdge::kreRight));
  delete form;
  // A record whose form merely turned null would match this null argument, so the whole record has
  // to go.
  EXPECT_FALSE(IsFormEdgeResizing(nullptr));
  // A timeout arriving after the form is gone must do no harm and must leave the timer stopped.
  emit FormEdgeResizingIdleTimer()->timeout({});
  EXPECT_FALSE(FormEdgeResizingIdleTimer()->isActive());
}

TEST_F(WindowSupport, HandlesResizeByHandWhereTheSystemRefusesAndNotWhenMaximized)
{
  // With the system loop refused, a handle follows the mouse itself and sets the bounds.
  Fake->AcceptLoop = false;
  auto *right = new TKivRibbonResizeHandle(&Form);
  right->SetResizeEdge(TKivRibbonResizeEdge::kreRight);
  right->setGeometry(796, 0, 4, 600);
  EXPECT_EQ(right->cursor().shape(), Qt::SizeHorCursor);

  QTest::mousePress(right, Qt::LeftButton, {}, QPoint(2, 300));
  // The resize state is also kept for a drag by hand, although StartNativeFormResize records
  // nothing when refused.
  EXPECT_TRUE(IsFormWidthResizing(&Form));
  QTest::mouseMove(right, QPoint(42, 310));
  // The pointer moved by 40, 10; the right edge uses only the 40: 800 + 40 = 840.
  EXPECT_EQ(Fake->Geo, QRect(100, 100, 840, 600));
  QTest::mouseRelease(right, Qt::LeftButton, {}, QPoint(42, 310));
  EXPECT_FALSE(IsFormEdgeResizing(&Form));

  auto *grip = new TKivRibbonSizeGripHandle(&Form);
  EXPECT_EQ(grip->ResizeEdge(), TKivRibbonResizeEdge::kreBottomRight);
  grip->setGeometry(824, 584, 16, 16);
  QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(8, 8));
  QTest::mouseMove(grip, QPoint(18, -2));
  // The move is 10, -10 from the press, applied to the bounds the first drag left: 840 + 10 and
  // 600 - 10.
  EXPECT_EQ(Fake->Geo, QRect(100, 100, 850, 590));
  delete grip; // freed in the middle of its drag: the state goes with it
  EXPECT_FALSE(IsFormEdgeResizing(&Form));

  // A maximized window shows no resize cursor and ignores presses.
  Fake->State = Qt::WindowMaximized;
  Fake->Calls.clear();
  // The cursor is brought up to date on a mouse move, so the handle needs one after the state
  // changed.
  QTest::mouseMove(right, QPoint(1, 1));
  EXPECT_EQ(right->cursor().shape(), Qt::ArrowCursor);
  QTest::mousePress(right, Qt::LeftButton, {}, QPoint(2, 300));
  EXPECT_FALSE(IsFormEdgeResizing(&Form));
  // The press must not reach the window system either, not even as a request that is refused.
  EXPECT_TRUE(Fake->Calls.isEmpty());
  QTest::mouseRelease(right, Qt::LeftButton, {}, QPoint(2, 300));
}

TEST_F(WindowSupport, MovingByHandFollowsThePointerFromTheStartBounds)
{
  MoveBorderlessForm(&Form, QPointF(10, 10), QPointF(35.6, 4), QRectF(100, 100, 800, 600));
  // 100 + 35.6 - 10 = 125.6 becomes 126 and 100 + 4 - 10 = 94; the size is kept.
  EXPECT_EQ(Fake->Calls, QStringList({"SetGeometry(126,94,800,600)"}));
  Fake->Calls.clear();
  // The target is computed from the start bounds, not the current ones, so the same pointer
  // position gives the same place and no second call.
  MoveBorderlessForm(&Form, QPointF(10, 10), QPointF(35.6, 4), QRectF(100, 100, 800, 600)); // already there
  Fake->State = Qt::WindowMaximized;
  MoveBorderlessForm(&Form, QPointF(10, 10), QPointF(99, 99), QRectF(100, 100, 800, 600));
  EXPECT_TRUE(Fake->Calls.isEmpty());
  Fake->State = {};
  // The result is the window system's own answer, which tells a caller whether it has to move by
  // hand.
  EXPECT_TRUE(StartNativeFormMove(&Form));
  Fake->AcceptLoop = false;
  EXPECT_FALSE(StartNativeFormMove(&Form));
}

TEST_F(WindowSupport, WindowMenuAndDoubleClickMetrics)
{
  // A global hook for the menu texts; this one changes a single entry, and the others have to pass
  // through as they are.
  RibbonWindowText = [](const QString &AText) { return AText == QStringLiteral("Schließen") ? QStringLiteral("Close") : AText; };
  std::unique_ptr<QMenu> menu(BuildFormSystemMenu(&Form));
  ASSERT_TRUE(menu);
  QStringList texte;
  QList<bool> aktiv;
  for (QAction *a : menu->actions())
    if (!a->isSeparator()) {
      texte << a->text();
      aktiv << a->isEnabled();
    }
  EXPECT_EQ(texte, QStringList({"Wiederherstellen", "Minimieren", "Maximieren", "Close"}));
  // In the normal state there is nothing to restore, so only the first entry is disabled.
  EXPECT_EQ(aktiv, QList<bool>({false, true, true, true}));
  // The index counts separators too; the first three actions are restore, minimize and maximize.
  menu->actions()[2]->trigger();
  EXPECT_TRUE(IsRibbonWindowMaximized(&Form));
  // Built anew after the change, so that its enabled entries reflect the maximized state.
  menu.reset(BuildFormSystemMenu(&Form));
  EXPECT_TRUE(menu->actions()[0]->isEnabled());
  EXPECT_FALSE(menu->actions()[2]->isEnabled());
  menu->actions()[0]->trigger();
  EXPECT_FALSE(IsRibbonWindowMaximized(&Form));
  // The hook outlives the test, so it is taken out again.
  RibbonWindowText = nullptr;

  EXPECT_EQ(SystemDoubleClickSize(), QPointF(4, 4));
  EXPECT_EQ(SystemDoubleClickTime(), 400);
  Fake->Interval = 0;
  Fake->Distance = 1;
  // Values of 0 and 1 from the system come out as 2, so a double click stays possible.
  EXPECT_EQ(SystemDoubleClickSize(), QPointF(2, 2));
  EXPECT_EQ(SystemDoubleClickTime(), 2);
}

TEST(WindowSupportGrip, FourStrokesInTheGripColour)
{
  TKivRibbonSizeGripHandle grip;
  grip.resize(20, 20);
  grip.SetGripColor(0xFFC00000);
  // Pixel centres lie at half steps: 14.5 + 15.5 = 30 and 8.5 + 9.5 = 18 hit the outer strokes,
  // while 13.5 + 14.5 = 28 falls into a gap.
  const QImage bild = grip.grab().toImage();
  // Pixels centred on the first and the last stroke (x + y = 30 - a), and one between two strokes.
  const QColor auf = bild.pixelColor(14, 15), letzte = bild.pixelColor(8, 9), zwischen = bild.pixelColor(13, 14);
  // Red minus green is 192 for the pure grip colour and 0 for any grey, so the test works on
  // whatever neutral background the platform paints; the limits allow for smoothed edges.
  EXPECT_GT(auf.red() - auf.green(), 100) << auf.name().toStdString();
  EXPECT_GT(letzte.red() - letzte.green(), 100) << letzte.name().toStdString();
  EXPECT_LT(zwischen.red() - zwischen.green(), 30) << zwischen.name().toStdString();
}

} // namespace
