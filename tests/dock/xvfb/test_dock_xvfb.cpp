// Smoke test on a real X server (Xvfb) with the default dock platform and a real pointer moved
// by xdotool: a tab of the main window is dragged onto a floating window and joins its group.
// ctest runs it through xvfb-run where xvfb-run and xdotool exist.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QTest>

#include "dock/docking/kivDockManager.Manager.h"
#include "dock/docking/kivDockManager.Panel.h"
#include "dock/docking/kivDockManager.Platform.h"
#include "dock/docking/kivDockManager.TabGroup.h"
#include "dock/docking/kivDockManager.Windows.h"

using namespace kivDockManager;

namespace {

bool Xdotool(const QStringList &AArgs)
{
  return QProcess::execute(QStringLiteral("xdotool"), AArgs) == 0;
}

// Moves the real pointer and lets the application see the motion.
void PointerTo(const QPoint &AScreen)
{
  ASSERT_TRUE(Xdotool({"mousemove", QString::number(AScreen.x()), QString::number(AScreen.y())}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == AScreen; }, 10000));
  QCoreApplication::processEvents();
}

} // namespace

TEST(DockXvfb, RealPointerDragsATabOntoAFloatingWindow)
{
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    GTEST_SKIP() << "needs an X server (run through xvfb-run)";
  EXPECT_TRUE(DockPlatformClass()->SupportsGhostWindow());
  QWidget form;
  form.setGeometry(40, 40, 700, 500);
  auto *manager = new TkivDockManager(&form);
  manager->setGeometry(form.rect());
  manager->BeginUpdate();
  manager->AddPanel("a", new QLabel("a"), "A");
  manager->AddPanel("b", new QLabel("b"), "B", TkivDockPosition::dkRight);
  manager->AddPanel("c", new QLabel("c"), "C");
  manager->EndUpdate();
  for (int i = 0; i < manager->PanelCount(); ++i)
    manager->Panels(i)->SetOwnsContent(true);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  manager->FloatPanel("c", QRectF(800, 80, 360, 280));
  TkivDockFloatingWindow *window = manager->FloatingWindow(0);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->geometry().topLeft() == QPoint(800, 80); }, 10000));

  TkivDockTabGroup *source = manager->FindGroupControl("b");
  const QPoint tab = source->mapToGlobal(source->TabRectOf("b").center()).toPoint();
  TkivDockTabGroup *target = manager->FindGroupControl("c");
  const QPoint into = target->mapToGlobal(QPointF(target->width() / 2.0, target->height() / 2.0)).toPoint();

  PointerTo(tab);
  ASSERT_TRUE(Xdotool({"mousedown", "1"}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return source->DragState() != TkivDockTabDragState::tdsNone; }, 10000));
  // Out of the tab strip, then across to the floating window in steps.
  PointerTo(tab + QPoint(0, 40));
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager->IsDragging(); }, 10000)) << "no dock drag started";
  for (int i = 1; i <= 6; ++i)
    PointerTo(tab + QPoint(0, 40) + (into - tab - QPoint(0, 40)) * i / 6);
  (void)QTest::qWaitFor([&] { return manager->DragTarget().SiteId == window->SiteId(); }, 2000);
  EXPECT_EQ(manager->DragTarget().SiteId, window->SiteId()) << "moves outside the main window reach the grab";
  ASSERT_TRUE(Xdotool({"mouseup", "1"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager->IsPanelFloating("b"); }, 3000));
  EXPECT_FALSE(manager->IsDragging());
  EXPECT_EQ(manager->Layout()->FindTabNode("b"), manager->Layout()->FindTabNode("c"));
}
