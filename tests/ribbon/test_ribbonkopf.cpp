// The ribbon as the title bar of a frameless form: which points drag the form, the caption click,
// drag and double click against a recording window system (and, offscreen, against Qt itself),
// the window buttons, the window menu, tabs on release, and the five resize handles along the
// ribbon's edges.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "platform/gui/EdgeAlign.h"
#include "ribbon/FakeWindowSystem.h"
#include "ribbon/RibbonFixture.h"
#include "ribbon/kivRibbon.QuickAccessBar.h"
#include "ribbon/kivRibbon.StatusBar.h"

using namespace kivRibbon;

namespace {

using B = TKivRibbonWindowButton;

// A frameless form with the ribbon as its caption and the three window buttons.
class RibbonCaption : public RibbonForm {
protected:
  void SetUp() override
  {
    RibbonForm::SetUp();
    auto fake = std::make_unique<TFakeWindowSystem>();
    Fake = fake.get();
    SetWindowSystem(std::move(fake));
    Fake->Geo = QRect(100, 100, 980, 400);
    Form->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    Ribbon->SetUseAsFormCaption(true);
    Ribbon->SetShowWindowButtons(true);
    Ribbon->UpdateResizeHandles();
  }
  void TearDown() override
  {
    RibbonForm::TearDown();
    EndFormEdgeResizing();
    SetWindowSystem(nullptr);
  }

  // Mouse events with a chosen time, sent straight to the ribbon.
  void Send(QEvent::Type AType, const QPointF &APoint, quint64 ATime, Qt::MouseButton AButton = Qt::LeftButton,
            Qt::MouseButtons AHeld = Qt::LeftButton)
  {
    const QPointF global = APoint + QPointF(100, 100) + Shift;
    QMouseEvent e(AType, APoint, global, AButton, AHeld, Qt::NoModifier);
    e.setTimestamp(ATime);
    QCoreApplication::sendEvent(Ribbon, &e);
  }
  void Press(const QPointF &APoint, quint64 ATime, Qt::MouseButton AButton = Qt::LeftButton)
  {
    Send(QEvent::MouseButtonPress, APoint, ATime, AButton, AButton);
  }
  void Release(const QPointF &APoint, quint64 ATime, Qt::MouseButton AButton = Qt::LeftButton)
  {
    Send(QEvent::MouseButtonRelease, APoint, ATime, AButton, Qt::NoButton);
  }
  void Move(const QPointF &APoint, Qt::MouseButtons AHeld = Qt::LeftButton)
  {
    Send(QEvent::MouseMove, APoint, 0, Qt::NoButton, AHeld);
  }
  int Toggles() const { return int(Fake->Calls.count("ShowMaximized") + Fake->Calls.count("ShowNormal")); }

  TFakeWindowSystem *Fake = nullptr;
  // Added to the global position of sent events (the form's place at the start): a form moved by
  // the window manager.
  QPointF Shift;
};

TEST_F(RibbonCaption, CaptionDragPoints)
{
  auto *bar = new TKivRibbonQuickAccessBar(Ribbon); // 42 x 28 at 8, 2
  ASSERT_EQ(Ribbon->QuickAccessBarRect(), QRectF(8, 2, 42, 28));
  const struct {
    bool Caption, Resize, Buttons, Below;
    QPointF Point;
    bool Drag;
  } faelle[] = {
      {true, true, true, false, {400, 2}, false},   // the top resize strip (7 + 1)
      {true, true, true, false, {400, 8}, false},
      {true, true, true, false, {400, 9}, true},
      {true, false, true, false, {400, 2}, true},   // without resizing the strip is caption
      {true, true, true, false, {400, 30}, true},   // the caption row's last line
      {true, true, true, false, {400, 31}, false},  // the tabs
      {false, false, true, false, {400, 15}, false}, // not the form's caption
      {true, true, true, false, {955, 15}, false},  // close button
      {true, true, false, false, {955, 15}, true},  // no window buttons
      {true, true, true, false, {20, 15}, false},   // quick access bar in the caption row
      {true, true, true, true, {20, 15}, true},     // the bar below the tabs
  };
  for (const auto &f : faelle) {
    Ribbon->SetUseAsFormCaption(f.Caption);
    Ribbon->SetEnableFormResize(f.Resize);
    Ribbon->SetShowWindowButtons(f.Buttons);
    Ribbon->SetShowQATBelow(f.Below);
    EXPECT_EQ(Ribbon->IsCaptionDragPoint(f.Point), f.Drag)
        << f.Point.x() << "," << f.Point.y() << " caption " << f.Caption << " resize " << f.Resize;
  }
  // The compact presentation counts the bar wherever it is.
  CompactPresentation(*Ribbon);
  EXPECT_FALSE(Ribbon->IsCaptionDragPoint(Ribbon->QuickAccessBarRect().center()));
  delete bar;
}

TEST_F(RibbonCaption, DoubleClickTimeAndRectangle)
{
  const struct {
    int Interval, Distance;
    quint64 Later;
    QPointF Offset;
    bool Maximizes;
  } faelle[] = {
      {400, 4, 100, {0, 0}, true},   {400, 4, 400, {4, -4}, true}, {400, 4, 401, {0, 0}, false},
      {400, 4, 100, {5, 0}, false},  {400, 4, 100, {0, 5}, false}, {400, 1, 100, {2, 2}, true}, // at least 2
      {400, 1, 100, {3, 0}, false},  {1, 4, 2, {0, 0}, true},      {1, 4, 3, {0, 0}, false},
  };
  quint64 t = 10000;
  for (const auto &f : faelle) {
    Fake->Interval = f.Interval;
    Fake->Distance = f.Distance;
    Fake->Calls.clear();
    Fake->State = {};
    const QPointF p(400, 15);
    Press(p, t);
    Release(p, t + 1);
    EXPECT_TRUE(Ribbon->HasLastHeaderClick());
    Press(p + f.Offset, t + f.Later);
    Release(p + f.Offset, t + f.Later + 1);
    EXPECT_EQ(Toggles(), f.Maximizes ? 1 : 0) << f.Interval << " ms, " << f.Later << " later, offset "
                                               << f.Offset.x() << "," << f.Offset.y();
    // A completed double click leaves no click to start the next one.
    EXPECT_EQ(Ribbon->HasLastHeaderClick(), !f.Maximizes);
    t += 10000;
  }
}

TEST_F(RibbonCaption, TwoDoubleClicksMaximizeAndRestore)
{
  const QPointF p(500, 20);
  Press(p, 1000);
  Release(p, 1010);
  Press(p, 1100);
  Release(p, 1110);
  EXPECT_EQ(Fake->Calls, QStringList({"ShowMaximized"}));
  EXPECT_TRUE(IsRibbonWindowMaximized(Form.get()));
  // The third press begins a new double click, it does not end one.
  Press(p, 1200);
  Release(p, 1210);
  EXPECT_EQ(Fake->Calls.size(), 1);
  Press(p, 1300);
  Release(p, 1310);
  EXPECT_EQ(Fake->Calls, QStringList({"ShowMaximized", "ShowNormal", "SetGeometry(100,100,980,400)"}));
}

TEST_F(RibbonCaption, ADragIsHandedToTheWindowManagerAndIsNoClick)
{
  AddPage("Start");
  AddPage("Einfügen");
  Fake->DragDistance = 8;
  const QPointF p(400, 15);
  Press(p, 1000);
  Move(p + QPointF(4, 3)); // 7 of 8: still a click
  EXPECT_TRUE(Fake->Calls.isEmpty());
  Move(p + QPointF(5, 3));
  EXPECT_EQ(Fake->Calls, QStringList({"StartSystemMove"}));
  EXPECT_TRUE(Ribbon->HeaderNativeMoveHandled());
  EXPECT_FALSE(Ribbon->HasLastHeaderClick());
  // The window manager owns the pointer now; moves with the button held do nothing.
  Move(Ribbon->TabRect(1).center());
  EXPECT_EQ(Ribbon->HotPageIndex(), -1);
  Release(p, 1050);
  EXPECT_FALSE(Ribbon->HeaderNativeMoveHandled());
  // A press right after the drag is a first click, not the second of a double click.
  Press(p, 1100);
  Release(p, 1110);
  EXPECT_EQ(Toggles(), 0);

  // The release may never come: a move without a button ends the drag, and hot tracking goes on.
  Press(p, 5000);
  Move(p + QPointF(20, 0));
  ASSERT_TRUE(Ribbon->HeaderNativeMoveHandled());
  Shift = QPointF(120, 40);
  Move(Ribbon->TabRect(1).center(), Qt::NoButton);
  EXPECT_FALSE(Ribbon->HeaderNativeMoveHandled());
  EXPECT_EQ(Ribbon->HotPageIndex(), 1);
  EXPECT_EQ(Ribbon->ActivePageIndex(), 0);

  // So does the pointer entering the ribbon with no button held.
  Press(p, 9000);
  Move(p + QPointF(20, 0));
  ASSERT_TRUE(Ribbon->HeaderNativeMoveHandled());
  QEnterEvent enter(p, p, p);
  QCoreApplication::sendEvent(Ribbon, &enter);
  EXPECT_FALSE(Ribbon->HeaderNativeMoveHandled());
}

TEST_F(RibbonCaption, WithoutAWindowManagerTheRibbonMovesTheFormItself)
{
  Fake->AcceptLoop = false;
  const QPointF p(400, 15);
  Press(p, 1000);
  Move(p + QPointF(30, 12));
  EXPECT_EQ(Fake->Calls, QStringList({"StartSystemMove", "SetGeometry(130,112,980,400)"}));
  Move(p + QPointF(-50, 5));
  EXPECT_EQ(Fake->Geo, QRect(50, 105, 980, 400));
  Release(p + QPointF(-50, 5), 1100);
  Fake->Calls.clear();
  Move(p + QPointF(10, 10), Qt::NoButton);
  EXPECT_TRUE(Fake->Calls.isEmpty());

  // A maximized form is moved neither way; a minimized one is not dragged.
  Fake->State = Qt::WindowMaximized;
  Press(p, 3000);
  Move(p + QPointF(40, 0));
  Release(p + QPointF(40, 0), 3100);
  EXPECT_EQ(Fake->Calls, QStringList({"StartSystemMove"}));
  Fake->Calls.clear();
  Fake->State = Qt::WindowMinimized;
  Press(p, 5000);
  Move(p + QPointF(40, 0));
  EXPECT_TRUE(Fake->Calls.isEmpty());
}

TEST_F(RibbonCaption, WindowButtonsActOnTheFormWhenPressedAndReleasedOnThem)
{
  Form->show();
  const QPointF close = Ribbon->WindowButtonBounds(B::rwbClose).center();
  const QPointF maximize = Ribbon->WindowButtonBounds(B::rwbMaximize).center();
  const QPointF minimize = Ribbon->WindowButtonBounds(B::rwbMinimize).center();

  Press(close, 1000);
  EXPECT_EQ(Ribbon->PressedWindowButton(), B::rwbClose);
  Release(maximize, 1010);
  EXPECT_EQ(Ribbon->PressedWindowButton(), B::rwbNone);
  EXPECT_TRUE(Fake->Calls.isEmpty());
  EXPECT_TRUE(Form->isVisible());

  Press(maximize, 2000);
  Release(maximize, 2010);
  EXPECT_EQ(Fake->Calls, QStringList({"ShowMaximized"}));
  EXPECT_TRUE(Ribbon->TopResizeHandle()->isHidden()); // a maximized form has no handles
  Press(maximize, 3000);
  Release(maximize, 3010);
  EXPECT_EQ(Fake->Calls.mid(1), QStringList({"ShowNormal", "SetGeometry(100,100,980,400)"}));
  EXPECT_FALSE(Ribbon->TopResizeHandle()->isHidden());

  Fake->Calls.clear();
  Press(minimize, 4000);
  Release(minimize, 4010);
  EXPECT_EQ(Fake->Calls, QStringList({"ShowMinimized"}));

  // Closing runs the form's own close handling, which may refuse.
  struct TRefusing : QObject {
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
      if (AEvent->type() != QEvent::Close)
        return false;
      AEvent->ignore();
      return true;
    }
  } refusing;
  Form->installEventFilter(&refusing);
  Press(close, 5000);
  Release(close, 5010);
  EXPECT_TRUE(Form->isVisible());
  Form->removeEventFilter(&refusing);
  Press(close, 6000);
  Release(close, 6010);
  EXPECT_FALSE(Form->isVisible());
}

TEST_F(RibbonCaption, AFormFreedByItsCloseButtonLeavesNothingBehind)
{
  auto *form = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->resize(600, 300);
  auto *ribbon = new TKivRibbon(form);
  ribbon->SetShowWindowButtons(true);
  QPointer<QWidget> guard(form);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  QTest::mouseClick(ribbon, Qt::LeftButton, {}, ribbon->WindowButtonBounds(B::rwbClose).center().toPoint());
  EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 10000));
}

TEST_F(RibbonCaption, RightClickOnTheCaptionOpensTheWindowMenu)
{
  Form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  QStringList seen;
  const auto rightClick = [&](const QPointF &APoint) {
    seen.clear();
    QTimer::singleShot(0, [&] {
      if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
        for (QAction *a : menu->actions())
          if (!a->isSeparator())
            seen << a->text();
        menu->close();
      }
    });
    Press(APoint, 1000, Qt::RightButton);
    Release(APoint, 1010, Qt::RightButton);
    QCoreApplication::processEvents();
  };
  rightClick(QPointF(400, 15));
  EXPECT_EQ(seen, QStringList({"Wiederherstellen", "Minimieren", "Maximieren", "Schließen"}));
  rightClick(Ribbon->TabRect(0).isNull() ? QPointF(400, 45) : Ribbon->TabRect(0).center());
  EXPECT_TRUE(seen.isEmpty());
  Ribbon->SetUseAsFormCaption(false);
  rightClick(QPointF(400, 15));
  EXPECT_TRUE(seen.isEmpty());
}

TEST_F(RibbonCaption, TabsOnReleaseButtonsAndChevronClearTheClick)
{
  AddPage("Start");
  AddPage("Einfügen");
  AddPage("Aus")->SetTabEnabled(false);
  const QPointF tab1 = Ribbon->TabRect(1).center();
  Press(tab1, 1000);
  EXPECT_EQ(Ribbon->ActivePageIndex(), 0);
  Release(tab1, 1010);
  EXPECT_EQ(Ribbon->ActivePageIndex(), 1);
  // Pressed on a tab, released in the caption: nothing.
  Press(Ribbon->TabRect(0).center(), 2000);
  Release(QPointF(400, 15), 2010);
  EXPECT_EQ(Ribbon->ActivePageIndex(), 1);
  // A disabled tab is never selected.
  Press(Ribbon->TabRect(2).center(), 2100);
  Release(Ribbon->TabRect(2).center(), 2110);
  EXPECT_EQ(Ribbon->ActivePageIndex(), 1);

  // A caption click, then the chevron: the click is forgotten, the ribbon collapses.
  Press(QPointF(400, 15), 3000);
  Release(QPointF(400, 15), 3010);
  ASSERT_TRUE(Ribbon->HasLastHeaderClick());
  Press(Ribbon->CollapseButtonBounds().center(), 3050);
  Release(Ribbon->CollapseButtonBounds().center(), 3060);
  EXPECT_FALSE(Ribbon->Expanded());
  EXPECT_FALSE(Ribbon->HasLastHeaderClick());
  // A tab of the collapsed ribbon changes the index and shows no page.
  Press(Ribbon->TabRect(0).center(), 3100);
  Release(Ribbon->TabRect(0).center(), 3110);
  EXPECT_EQ(Ribbon->ActivePageIndex(), 0);
  EXPECT_TRUE(Ribbon->PageByIndex(0)->isHidden());

  // The application button shows and hides the backstage and reports both.
  auto *backstage = new QWidget;
  backstage->hide();
  Ribbon->SetBackstage(backstage);
  int clicks = 0;
  Ribbon->OnAppButtonClick = [&](QObject *) { ++clicks; };
  for (int i = 0; i < 2; ++i) {
    Press(QPointF(400, 15), 4000 + i * 1000);
    Release(QPointF(400, 15), 4010 + i * 1000);
    Press(Ribbon->AppButtonBounds().center(), 4100 + i * 1000);
    Release(Ribbon->AppButtonBounds().center(), 4110 + i * 1000);
    EXPECT_FALSE(Ribbon->HasLastHeaderClick());
  }
  EXPECT_EQ(clicks, 2);
  EXPECT_TRUE(backstage->isHidden());
  EXPECT_EQ(backstage->parentWidget(), Form.get());
}

TEST_F(RibbonCaption, ResizeHandles)
{
  struct THandles {
    bool Left, Right, Top, TopLeft, TopRight;
    bool operator==(const THandles &) const = default;
  };
  const auto shown = [](TKivRibbon *R) {
    return THandles{!R->LeftResizeHandle()->isHidden(), !R->RightResizeHandle()->isHidden(),
                    !R->TopResizeHandle()->isHidden(), !R->TopLeftResizeHandle()->isHidden(),
                    !R->TopRightResizeHandle()->isHidden()};
  };
  const THandles all{true, true, true, true, true}, none{false, false, false, false, false};
  EXPECT_EQ(shown(Ribbon), all);
  EXPECT_EQ(Ribbon->LeftResizeHandle()->ResizeEdge(), TKivRibbonResizeEdge::kreLeft);
  EXPECT_EQ(Ribbon->TopRightResizeHandle()->ResizeEdge(), TKivRibbonResizeEdge::kreTopRight);
  EXPECT_EQ(Ribbon->TopLeftResizeHandle()->geometry(), QRect(0, 0, 10, 10));
  EXPECT_EQ(Ribbon->TopRightResizeHandle()->geometry(), QRect(970, 0, 10, 10));
  Ribbon->SetResizeBorderThickness(12);
  EXPECT_EQ(Ribbon->LeftResizeHandle()->width(), 12);
  EXPECT_EQ(Ribbon->RightResizeHandle()->geometry(), QRect(968, 12, 12, 154));
  EXPECT_EQ(Ribbon->TopResizeHandle()->geometry(), QRect(0, 0, 980, 12));
  EXPECT_EQ(Ribbon->TopRightResizeHandle()->geometry(), QRect(965, 0, 15, 15));
  // The corners lie above the edges.
  const QObjectList kids = Ribbon->children();
  EXPECT_GT(kids.indexOf(Ribbon->TopRightResizeHandle()), kids.indexOf(Ribbon->TopResizeHandle()));

  Ribbon->SetEnableFormResize(false);
  EXPECT_EQ(shown(Ribbon), none);
  Ribbon->SetEnableFormResize(true);
  Fake->State = Qt::WindowMaximized;
  Ribbon->UpdateResizeHandles();
  EXPECT_EQ(shown(Ribbon), none);
  Fake->State = {};
  Form->setWindowFlags(Qt::Window); // a system frame resizes the form itself
  Ribbon->UpdateResizeHandles();
  EXPECT_EQ(shown(Ribbon), none);
  Form->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);

  // Inside a panel only the edges the ribbon touches get handles.
  auto *panel = new QWidget(Form.get());
  panel->setGeometry(0, 0, 900, 300);
  auto *inner = new TKivRibbon(panel);
  inner->SetResizeBorderThickness(8); // tolerance 4
  SetAlign(inner, TAlignLayout::None);
  const struct {
    QRect Bounds;
    THandles Shown;
  } faelle[] = {
      {{0, 0, 900, 166}, all},
      {{4, 4, 892, 166}, all},
      {{5, 0, 895, 166}, {false, true, true, false, true}},
      {{0, 0, 850, 166}, {true, false, true, true, false}},
      {{0, 20, 900, 166}, {true, true, false, false, false}},
  };
  for (const auto &f : faelle) {
    inner->setGeometry(f.Bounds);
    inner->UpdateResizeHandles(); // a hidden form delivers no resize events
    EXPECT_EQ(shown(inner), f.Shown) << f.Bounds.x() << "," << f.Bounds.y() << " " << f.Bounds.width();
  }
}

TEST_F(RibbonCaption, AWidthResizeOfTheFormDefersThePageLayout)
{
  TKivRibbonPage *page = AddPage("Start");
  Form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  auto *timer = page->findChild<QTimer *>();
  ASSERT_NE(timer, nullptr);
  timer->stop();
  BeginFormEdgeResizing(Form.get(), TKivRibbonResizeEdge::kreBottom);
  page->FireDeferredLayout();
  page->resize(page->width(), page->height() - 10); // height only: at once
  EXPECT_FALSE(timer->isActive());
  BeginFormEdgeResizing(Form.get(), TKivRibbonResizeEdge::kreTopLeft);
  page->resize(page->width(), page->height() + 10);
  EXPECT_TRUE(timer->isActive());
  EndFormEdgeResizing();
}

TEST_F(RibbonCaption, AFormFreedDuringACaptionMoveOrHandleResizeLeavesNothingBehind)
{
  Press(QPointF(400, 15), 1000);
  Move(QPointF(440, 15));
  ASSERT_TRUE(Ribbon->HeaderNativeMoveHandled());
  TKivRibbonResizeHandle *right = Ribbon->RightResizeHandle();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 50), right->mapToGlobal(QPointF(2, 50)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(right, &press);
  ASSERT_TRUE(IsFormWidthResizing(Form.get()));
  Form.reset();
  EXPECT_FALSE(IsFormEdgeResizing(nullptr));
  emit FormEdgeResizingIdleTimer()->timeout({});
  QCoreApplication::processEvents();
}

// Pixels of the rectangle whose three channels are all at least 0x90.
int LightPixels(const QImage &AImage, const QRect &ARect)
{
  int n = 0;
  for (int y = ARect.top(); y <= ARect.bottom(); ++y)
    for (int x = ARect.left(); x <= ARect.right(); ++x) {
      const QRgb c = AImage.pixel(x, y);
      n += qRed(c) >= 0x90 && qGreen(c) >= 0x90 && qBlue(c) >= 0x90;
    }
  return n;
}

// Pixels of the rectangle that are not the colour.
int OtherPixels(const QImage &AImage, const QRect &ARect, QRgb AColor)
{
  int n = 0;
  for (int y = ARect.top(); y <= ARect.bottom(); ++y)
    for (int x = ARect.left(); x <= ARect.right(); ++x)
      n += AImage.pixel(x, y) != AColor;
  return n;
}

TEST_F(RibbonCaption, PicturesOfAFramelessWindowNormalAndMaximized)
{
  Fake->Geo = QRect(0, 0, 1280, 800);
  Form->resize(1280, 800);
  Ribbon->SetStyle(TKivRibbonStyle::krsStyle2026Black);
  Ribbon->SetCaption(QStringLiteral("kivERP - Kunden"));
  AddPage("Start");
  AddPage("Einfügen");
  AddPage("Ansicht");
  auto *client = new QWidget(Form.get());
  client->setAutoFillBackground(true);
  QPalette pal = client->palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(0xFFE0E8F0));
  client->setPalette(pal);
  auto *bar = new TKivRibbonStatusBar(Form.get());
  SetAlign(client, TAlignLayout::Client);
  bar->SetRibbon(Ribbon);
  bar->SetLeftText(QStringLiteral("Bereit"));
  bar->SetCenterText(QStringLiteral("admin - Mandant 1"));
  bar->SetProgressVisible(true);
  bar->SetProgressMax(100);
  bar->SetProgressValue(60);
  bar->SetShowSizeGrip(true);
  Form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  Realign(Form.get());
  bar->RefreshWindowState();
  Ribbon->UpdateResizeHandles();

  const QRect glyph = Ribbon->WindowButtonBounds(B::rwbMaximize).toRect().adjusted(8, 6, -8, -6);
  const auto check = [&](const QImage &AImage, const char *AState) {
    ASSERT_EQ(AImage.size(), QSize(1280, 800)) << AState;
    EXPECT_TRUE(Solid(AImage, QRect(900, 12, 100, 6), 0xFF2F3337)) << AState << ": header";
    EXPECT_TRUE(Solid(AImage, QRect(700, 100, 200, 40), 0xFF2B2D30)) << AState << ": page face";
    EXPECT_TRUE(Solid(AImage, QRect(500, 300, 200, 200), 0xFFE0E8F0)) << AState << ": client";
    // The status bar takes its colours from the ribbon here: a dark face, an accent fill.
    const QRgb face = AImage.pixel(bar->x() + 4, bar->y() + bar->height() / 2);
    EXPECT_LT(ColorLuminance(face), 80) << AState << ": status bar";
    EXPECT_TRUE(Solid(AImage, QRect(bar->x() + 2, bar->y() + 8, 4, 14), face)) << AState << ": status bar";
    const TKivRibbonStatusBarLayout l = bar->Layout();
    ASSERT_FALSE(l.ProgressFill.isEmpty()) << AState;
    const QRect fill = l.ProgressFill.toRect().adjusted(3, 1, -3, -1).translated(bar->pos());
    EXPECT_TRUE(Solid(AImage, fill, Ribbon->ButtonAccentColor())) << AState << ": progress";
  };

  const QImage normal = Grab(Form.get(), "frameless-1280x800");
  check(normal, "normal");
  EXPECT_FALSE(bar->SizeGripHandle()->isHidden());
  const QRect grip = bar->SizeGripHandle()->geometry().translated(bar->pos());
  EXPECT_GT(OtherPixels(normal, QRect(grip.right() - 16, grip.bottom() - 16, 12, 12), normal.pixel(bar->x() + 4, bar->y() + 14)), 20)
      << "grip strokes";

  Fake->State = Qt::WindowMaximized;
  Ribbon->UpdateResizeHandles();
  bar->RefreshWindowState();
  Ribbon->update();
  const QImage maximized = Grab(Form.get(), "frameless-1280x800-maximized");
  check(maximized, "maximized");
  EXPECT_TRUE(bar->SizeGripHandle()->isHidden());
  EXPECT_TRUE(Ribbon->TopResizeHandle()->isHidden());
  // Two offset squares for restoring draw more than the one square for maximizing.
  const int one = LightPixels(normal, glyph), two = LightPixels(maximized, glyph);
  EXPECT_GT(one, 20);
  EXPECT_GT(two, one * 13 / 10) << one << " / " << two;
}

// Offscreen with Qt's own window system, which refuses the move loop: the ribbon moves the form.
class RibbonCaptionOffscreen : public RibbonForm {
protected:
  void SetUp() override
  {
    RibbonForm::SetUp();
    Form->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    Form->setGeometry(60, 50, 700, 300);
    Ribbon->SetUseAsFormCaption(true);
    Ribbon->SetShowWindowButtons(true);
    AddPage("Start");
    AddPage("Einfügen");
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  }
};

TEST_F(RibbonCaptionOffscreen, ClickDragAndDoubleClick)
{
  const QPoint p(300, 15);
  const QRect start = Form->geometry();
  QTest::mouseClick(Ribbon, Qt::LeftButton, {}, p);
  EXPECT_EQ(Form->geometry(), start) << "a click does not move";
  EXPECT_TRUE(Ribbon->HasLastHeaderClick());

  // The pointer travels on the screen while the form follows it.
  const QPoint pressed = Ribbon->mapToGlobal(p);
  QTest::mousePress(Ribbon, Qt::LeftButton, {}, p);
  for (int i = 1; i <= 4; ++i)
    QTest::mouseMove(Ribbon, Ribbon->mapFromGlobal(pressed + QPoint(10 * i, 5 * i)));
  QTest::mouseRelease(Ribbon, Qt::LeftButton, {}, Ribbon->mapFromGlobal(pressed + QPoint(40, 20)));
  EXPECT_EQ(Form->geometry(), start.translated(40, 20)) << "dragged along";
  EXPECT_FALSE(Ribbon->HasLastHeaderClick());
  QTest::mouseMove(Ribbon, Ribbon->TabRect(1).center().toPoint());
  EXPECT_EQ(Ribbon->HotPageIndex(), 1) << "hot tracking after the drag";

  // A double click reaches a widget as press, release, double click (its second press), release;
  // QTest's double click is the last two.
  const auto doubleClick = [&](const QPoint &APoint) {
    QTest::mouseClick(Ribbon, Qt::LeftButton, {}, APoint);
    QTest::mouseDClick(Ribbon, Qt::LeftButton, {}, APoint);
  };
  const QRect before = Form->geometry();
  doubleClick(p);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Form->isMaximized(); }, 10000));
  EXPECT_TRUE(Ribbon->TopResizeHandle()->isHidden());
  doubleClick(p);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Form->isMaximized() && Form->geometry() == before; }, 10000))
      << Form->geometry().x() << "," << Form->geometry().y() << " " << Form->width() << "x" << Form->height();
  EXPECT_FALSE(Ribbon->TopResizeHandle()->isHidden());

  // A double click on a tab selects it and maximizes nothing.
  doubleClick(Ribbon->TabRect(0).center().toPoint());
  EXPECT_EQ(Ribbon->ActivePageIndex(), 0);
  EXPECT_FALSE(Form->isMaximized());
  // Qt's double click alone, without a caption click before it, is none.
  QTest::mouseDClick(Ribbon, Qt::LeftButton, {}, p);
  EXPECT_FALSE(Form->isMaximized());
}

} // namespace
