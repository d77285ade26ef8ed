// A frameless form under a real window manager (openbox on Xvfb, started by mit_openbox.sh), the pointer
// moved by xdotool: the edge handle and the grip resize through the window manager's size loop,
// maximizing covers the work area and restoring brings the bounds back.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include "ribbon/kivRibbon.WindowSupport.h"

using namespace kivRibbon;

namespace {

bool Xdotool(const QStringList &AArgs) { return QProcess::execute(QStringLiteral("xdotool"), AArgs) == 0; }

void PointerTo(const QPoint &AScreen)
{
  ASSERT_TRUE(Xdotool({"mousemove", QString::number(AScreen.x()), QString::number(AScreen.y())}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == AScreen; }, 1000));
  QCoreApplication::processEvents();
}

// Drags with the real pointer from AFrom by ADelta in steps.
void Drag(const QPoint &AFrom, const QPoint &ADelta)
{
  PointerTo(AFrom);
  ASSERT_TRUE(Xdotool({"mousedown", "1"}));
  QTest::qWait(50); // the window manager takes the pointer in its own time
  for (int i = 1; i <= 8; ++i)
    PointerTo(AFrom + ADelta * i / 8);
  ASSERT_TRUE(Xdotool({"mouseup", "1"}));
}

} // namespace

TEST(RibbonXvfb, BorderlessWindowUnderAWindowManager)
{
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    GTEST_SKIP() << "needs an X server (run through xvfb-run)";
  for (const char *tool : {"openbox", "xprop"})
    if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
      GTEST_SKIP() << "needs " << tool;
  // mit_openbox.sh starts the window manager before this program connects.
  QProcess xprop;
  xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
  if (!xprop.waitForFinished(3000) || !xprop.readAllStandardOutput().contains("window id"))
    GTEST_SKIP() << "no window manager runs on this display";

  QWidget form(nullptr, Qt::Window | Qt::FramelessWindowHint);
  form.setGeometry(100, 100, 600, 400);
  auto *right = new TKivRibbonResizeHandle(&form);
  right->SetResizeEdge(TKivRibbonResizeEdge::kreRight);
  auto *grip = new TKivRibbonSizeGripHandle(&form);
  const auto place = [&] {
    right->setGeometry(form.width() - 6, 0, 6, form.height() - 20);
    grip->setGeometry(form.width() - 16, form.height() - 16, 16, 16);
  };
  place();
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.geometry() == QRect(100, 100, 600, 400); }, 3000)) << "placed";

  Drag(right->mapToGlobal(right->rect().center()), QPoint(120, 0));
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.width() >= 690; }, 3000)) << "width " << form.width();
  EXPECT_EQ(form.height(), 400);
  EXPECT_EQ(form.geometry().topLeft(), QPoint(100, 100)) << "the left edge stays";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !IsFormEdgeResizing(&form); }, 2000));

  place();
  const QSize before = form.size();
  Drag(grip->mapToGlobal(QPoint(8, 8)), QPoint(-100, 60));
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.width() <= before.width() - 80 && form.height() >= before.height() + 40; }, 3000))
      << form.width() << " x " << form.height();

  const QRect restore = form.geometry();
  SetRibbonWindowState(&form, Qt::WindowMaximized);
  const QRect area = form.screen()->availableGeometry();
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.geometry() == area; }, 3000)) << "maximized to the work area";
  EXPECT_TRUE(IsRibbonWindowMaximized(&form));
  SetRibbonWindowState(&form, Qt::WindowNoState);
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.geometry() == restore; }, 3000))
      << "restored to " << restore.x() << "," << restore.y() << " " << restore.width() << "x" << restore.height();
}
