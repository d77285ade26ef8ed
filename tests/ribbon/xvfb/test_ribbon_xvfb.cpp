// A frameless form under a real window manager (openbox on Xvfb, started by mit_openbox.sh), the pointer
// moved by xdotool: the edge handle and the grip resize through the window manager's size loop,
// maximizing covers the work area and restoring brings the bounds back; the ribbon as the form's
// caption moves, maximizes, restores and resizes it.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QStyleHints>
#include <QTest>

#include <cstdlib>

#include "ribbon/kivRibbon.Page.h"
#include "ribbon/kivRibbon.Ribbon.h"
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

namespace {

bool WindowManagerRuns()
{
  QProcess xprop;
  xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
  return xprop.waitForFinished(3000) && xprop.readAllStandardOutput().contains("window id");
}

// The form's geometry once the window manager has stopped changing it (unchanged for 300 ms,
// at most 5 s).
QRect Settled(const QWidget &AForm)
{
  QRect last = AForm.geometry();
  int quiet = 0;
  QTest::qWaitFor([&] {
    quiet = AForm.geometry() == last ? quiet + 1 : 0;
    last = AForm.geometry();
    QTest::qWait(100);
    return quiet >= 3;
  }, 5000);
  return last;
}

// Two clicks of the real pointer within the double-click time.
void DoubleClickAt(const QPoint &AScreen)
{
  PointerTo(AScreen);
  ASSERT_TRUE(Xdotool({"click", "--repeat", "2", "--delay", "60", "1"}));
}

} // namespace

// The ribbon as the caption of a frameless form: a click leaves the form where it is, a drag
// moves it through the window manager, a double click maximizes it onto the work area and
// another restores it, the ribbon's own edge handles resize it, and hot tracking goes on after
// each of these.
TEST(RibbonXvfb, RibbonAsTheFormCaption)
{
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    GTEST_SKIP() << "needs an X server (run through xvfb-run)";
  for (const char *tool : {"openbox", "xprop"})
    if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
      GTEST_SKIP() << "needs " << tool;
  if (!WindowManagerRuns())
    GTEST_SKIP() << "no window manager runs on this display";

  QWidget form(nullptr, Qt::Window | Qt::FramelessWindowHint);
  form.setGeometry(100, 100, 700, 400);
  auto *ribbon = new TKivRibbon(&form);
  ribbon->SetUseAsFormCaption(true);
  ribbon->SetShowWindowButtons(true);
  for (const char *caption : {"Start", "Ansicht"})
    (new TKivRibbonPage(ribbon))->SetCaption(QString::fromUtf8(caption));
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.geometry() == QRect(100, 100, 700, 400); }, 3000)) << "placed";
  const auto global = [&](const QPointF &ALocal) { return ribbon->mapToGlobal(ALocal.toPoint()); };
  const auto hotTrackingWorks = [&](const char *AAfter) {
    PointerTo(global(ribbon->TabRect(1).center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ribbon->HotPageIndex() == 1; }, 2000)) << "hot tab after " << AAfter;
    PointerTo(global(ribbon->TabRect(0).center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ribbon->HotPageIndex() == 0; }, 2000)) << "hot tab after " << AAfter;
  };
  const QPointF caption(300, 18);

  // A click does not move the form.
  PointerTo(global(caption));
  ASSERT_TRUE(Xdotool({"click", "1"}));
  QTest::qWait(300);
  EXPECT_EQ(form.geometry(), QRect(100, 100, 700, 400)) << "a click";
  QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);

  // A drag does.
  Drag(global(caption), QPoint(160, 80));
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.x() >= 200 && form.y() >= 140; }, 5000))
      << "moved to " << form.x() << "," << form.y();
  EXPECT_LE(form.x(), 262);
  EXPECT_LE(form.y(), 182);
  EXPECT_EQ(form.size(), QSize(700, 400));
  EXPECT_FALSE(IsRibbonWindowMaximized(&form)) << "a drag is no double click";
  hotTrackingWorks("the drag");
  EXPECT_FALSE(ribbon->HeaderNativeMoveHandled());
  QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);

  // A double click maximizes onto the work area, another restores.
  const QRect normal = Settled(form);
  DoubleClickAt(global(caption));
  const QRect area = form.screen()->availableGeometry();
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.geometry() == area; }, 5000)) << "maximized to the work area";
  EXPECT_TRUE(IsRibbonWindowMaximized(&form));
  EXPECT_TRUE(QTest::qWaitFor([&] { return ribbon->TopResizeHandle()->isHidden(); }, 2000));
  hotTrackingWorks("maximizing");
  QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
  DoubleClickAt(global(caption));
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.geometry() == normal; }, 5000))
      << "restored: " << form.x() << "," << form.y() << " " << form.width() << "x" << form.height();
  EXPECT_FALSE(IsRibbonWindowMaximized(&form));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !ribbon->TopResizeHandle()->isHidden(); }, 2000));

  // The ribbon's handles resize: the right edge moves right, the left edge moves left.
  const QRect before = Settled(form);
  TKivRibbonResizeHandle *right = ribbon->RightResizeHandle();
  Drag(right->mapToGlobal(QPoint(right->width() / 2, 40)), QPoint(100, 0));
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.width() >= before.width() + 70; }, 5000)) << "width " << form.width();
  EXPECT_EQ(form.x(), before.x()) << "the left edge stays";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !IsFormEdgeResizing(&form); }, 2000));
  const QRect wider = Settled(form);
  TKivRibbonResizeHandle *left = ribbon->LeftResizeHandle();
  Drag(left->mapToGlobal(QPoint(left->width() / 2, 40)), QPoint(-60, 0));
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.x() <= wider.x() - 40; }, 5000)) << "left " << form.x();
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(form.geometry().right() - wider.right()) <= 1; }, 2000))
      << "the right edge stays: " << wider.right() << " then " << form.geometry().right() << " (x " << form.x()
      << ", width " << form.width() << ")";
  hotTrackingWorks("resizing");
}
