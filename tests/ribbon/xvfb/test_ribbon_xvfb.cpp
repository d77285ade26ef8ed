// A frameless form under a real window manager (openbox on Xvfb, started by mit_openbox.sh), the pointer
// moved by xdotool: the edge handle and the grip resize through the window manager's size loop,
// maximizing covers the work area and restoring brings the bounds back; the ribbon as the form's
// caption moves, maximizes, restores and resizes it.
//
// Three programs take part (xdotool, the window manager and this one), each in its own time: on a
// loaded machine any of them may lag behind the others by a second or more. So no step waits a
// fixed time for another to catch up; each waits for what shows that the step is done: the pointer
// motion that this program received, the press it handled, the geometry the window manager gave.
#include <gtest/gtest.h>

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QStyleHints>
#include <QTest>

#include <cstdlib>
#include <functional>

#include "ribbon/kivRibbon.Page.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "ribbon/kivRibbon.WindowSupport.h"

using namespace kivRibbon;

namespace {

// The overall limit of one wait: far beyond what any step takes, even on a loaded machine; reached
// only when something is wrong.
constexpr int kGrenze = 30000;

bool Xdotool(const QStringList &AArgs) { return QProcess::execute(QStringLiteral("xdotool"), AArgs) == 0; }

bool WindowManagerRuns()
{
  QProcess xprop;
  xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
  return xprop.waitForFinished(3000) && xprop.readAllStandardOutput().contains("window id");
}

// The real pointer, and what of it this program has received. X gives pointer events to whoever
// holds the pointer: while the window manager runs a move or size loop, this program sees no
// motion at all. A loop starts when the window manager gets to the request, which may be after
// the pointer has already moved on, and it ends when it gets to the release; so a motion this
// program sees is the proof that no loop holds the pointer.
class TRealPointer : public QObject {
public:
  TRealPointer() { QCoreApplication::instance()->installEventFilter(this); }
  ~TRealPointer() override { QCoreApplication::instance()->removeEventFilter(this); }

  // Moves the pointer; true once the X server has it there.
  bool MoveTo(const QPoint &AScreen)
  {
    return Xdotool({"mousemove", QString::number(AScreen.x()), QString::number(AScreen.y())}) &&
           QTest::qWaitFor([&] { return QCursor::pos() == AScreen; }, kGrenze);
  }

  // Moves the pointer and waits until this program has received the motion there. A motion that a
  // window manager's loop took (one that had not ended yet) is repeated, with a step of one pixel
  // aside so that X reports it again.
  bool MoveSeen(const QPoint &AScreen)
  {
    QElapsedTimer t;
    t.start();
    bool aside = QCursor::pos() == AScreen; // no motion without a change of place
    for (;;) {
      FLastMove = QPoint(-1, -1);
      if ((aside && !MoveTo(AScreen + QPoint(1, 0))) || !MoveTo(AScreen))
        return false;
      if (QTest::qWaitFor([&] { return FLastMove == AScreen; }, 500))
        return true;
      if (t.elapsed() > kGrenze)
        return false;
      aside = true;
    }
  }

  // A press or release of the left button, once this program has handled it.
  bool Press() { return Button("mousedown", FPresses); }
  bool Release() { return Button("mouseup", FReleases); }
  bool Click()
  {
    const int releases = FReleases;
    return Xdotool({"click", "1"}) && QTest::qWaitFor([&] { return FReleases > releases; }, kGrenze);
  }
  // Two clicks within the double-click time; true once both have arrived here.
  bool DoubleClick()
  {
    const int releases = FReleases;
    return Xdotool({"click", "--repeat", "2", "--delay", "60", "1"}) &&
           QTest::qWaitFor([&] { return FReleases >= releases + 2; }, kGrenze);
  }

  // Drags from AFrom by ADelta in eight steps. AHandedOver tells when this program has given the
  // pointer to the window manager's loop; until then each step waits until the motion has arrived
  // here, so that the program starts the loop where the pointer really was. The button stays down
  // until ADone holds (the loop has followed the pointer): a loop that started only after the
  // last step gets the pointer moved aside and back until it does. After the release the pointer
  // must come back to this program: the loop has ended, and the window manager's last geometry
  // arrived before that.
  void Drag(const QPoint &AFrom, const QPoint &ADelta, const std::function<bool()> &AHandedOver,
            const std::function<bool()> &ADone)
  {
    ASSERT_TRUE(MoveSeen(AFrom));
    ASSERT_TRUE(Press()) << "the press reached the program";
    bool handedOver = AHandedOver();
    for (int i = 1; i <= 8; ++i) {
      const QPoint p = AFrom + ADelta * i / 8;
      if (handedOver)
        ASSERT_TRUE(MoveTo(p));
      else
        ASSERT_TRUE(MoveSeen(p)) << "step " << i;
      handedOver = handedOver || AHandedOver();
    }
    const QPoint end = AFrom + ADelta;
    QElapsedTimer t;
    t.start();
    while (!QTest::qWaitFor(ADone, 500) && t.elapsed() < kGrenze) {
      ASSERT_TRUE(MoveTo(end + QPoint(1, 0)));
      ASSERT_TRUE(MoveTo(end));
    }
    ASSERT_TRUE(Xdotool({"mouseup", "1"}));
    ASSERT_TRUE(MoveSeen(end)) << "the window manager gives the pointer back";
  }

protected:
  bool eventFilter(QObject *AObject, QEvent *AEvent) override
  {
    // Each pointer event reaches the window first, then the widgets below it: counted once.
    if (!AObject->isWindowType())
      return false;
    switch (AEvent->type()) {
    case QEvent::MouseMove:
      FLastMove = static_cast<QMouseEvent *>(AEvent)->globalPosition().toPoint();
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      ++FPresses;
      break;
    case QEvent::MouseButtonRelease:
      ++FReleases;
      break;
    default:
      break;
    }
    return false;
  }

private:
  bool Button(const char *AAction, const int &ACount)
  {
    const int before = ACount;
    return Xdotool({QString::fromLatin1(AAction), QStringLiteral("1")}) && QTest::qWaitFor([&] { return ACount > before; }, kGrenze);
  }

  QPoint FLastMove{-1, -1};
  int FPresses = 0;
  int FReleases = 0;
};

// Where the X server shows the window now. Qt learns a position the window manager gives only
// from the configure event the manager sends, and openbox sends that when its move loop ends, at
// the release: while the button is down the form's own geometry still names the old place.
QPoint ServerPosition(const QWidget &AForm)
{
  QProcess p;
  p.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QString::number(AForm.winId())});
  if (!p.waitForFinished(kGrenze))
    return QPoint(-1, -1);
  static const QRegularExpression position(QStringLiteral("Position: (-?\\d+),(-?\\d+)"));
  const QRegularExpressionMatch m = position.match(QString::fromLatin1(p.readAllStandardOutput()));
  return m.hasMatch() ? QPoint(m.captured(1).toInt(), m.captured(2).toInt()) : QPoint(-1, -1);
}

// Waits out the double-click time after a click, so that the next press starts anew: a pause of
// the user's, not a wait for another program.
void PauseAfterClick() { QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50); }

bool SkipWithoutWindowManager(std::string &AWhy)
{
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    AWhy = "needs an X server (run through xvfb-run)";
    return true;
  }
  for (const char *tool : {"openbox", "xprop"})
    if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
      AWhy = std::string("needs ") + tool;
      return true;
    }
  // mit_openbox.sh starts the window manager before this program connects.
  if (!WindowManagerRuns()) {
    AWhy = "no window manager runs on this display";
    return true;
  }
  return false;
}

} // namespace

TEST(RibbonXvfb, BorderlessWindowUnderAWindowManager)
{
  std::string why;
  if (SkipWithoutWindowManager(why))
    GTEST_SKIP() << why;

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
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, kGrenze));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.geometry() == QRect(100, 100, 600, 400); }, kGrenze)) << "placed";
  TRealPointer pointer;
  const auto resizing = [&] { return IsFormEdgeResizing(&form); };

  pointer.Drag(right->mapToGlobal(right->rect().center()), QPoint(120, 0), resizing, [&] { return form.width() >= 690; });
  EXPECT_GE(form.width(), 690);
  EXPECT_EQ(form.height(), 400);
  EXPECT_EQ(form.geometry().topLeft(), QPoint(100, 100)) << "the left edge stays";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !IsFormEdgeResizing(&form); }, kGrenze));

  place();
  const QSize before = form.size();
  const auto gripDone = [&] { return form.width() <= before.width() - 80 && form.height() >= before.height() + 40; };
  pointer.Drag(grip->mapToGlobal(QPoint(8, 8)), QPoint(-100, 60), resizing, gripDone);
  EXPECT_TRUE(gripDone()) << form.width() << " x " << form.height();

  const QRect restore = form.geometry();
  SetRibbonWindowState(&form, Qt::WindowMaximized);
  const QRect area = form.screen()->availableGeometry();
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.geometry() == area; }, kGrenze)) << "maximized to the work area";
  EXPECT_TRUE(IsRibbonWindowMaximized(&form));
  SetRibbonWindowState(&form, Qt::WindowNoState);
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.geometry() == restore; }, kGrenze))
      << "restored to " << restore.x() << "," << restore.y() << " " << restore.width() << "x" << restore.height();
}

// The ribbon as the caption of a frameless form: a click leaves the form where it is, a drag
// moves it through the window manager, a double click maximizes it onto the work area and
// another restores it, the ribbon's own edge handles resize it, and hot tracking goes on after
// each of these.
TEST(RibbonXvfb, RibbonAsTheFormCaption)
{
  std::string why;
  if (SkipWithoutWindowManager(why))
    GTEST_SKIP() << why;

  QWidget form(nullptr, Qt::Window | Qt::FramelessWindowHint);
  form.setGeometry(100, 100, 700, 400);
  auto *ribbon = new TKivRibbon(&form);
  ribbon->SetUseAsFormCaption(true);
  ribbon->SetShowWindowButtons(true);
  for (const char *caption : {"Start", "Ansicht"})
    (new TKivRibbonPage(ribbon))->SetCaption(QString::fromUtf8(caption));
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, kGrenze));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.geometry() == QRect(100, 100, 700, 400); }, kGrenze)) << "placed";
  TRealPointer pointer;
  const auto global = [&](const QPointF &ALocal) { return ribbon->mapToGlobal(ALocal.toPoint()); };
  const auto hotTrackingWorks = [&](const char *AAfter) {
    EXPECT_TRUE(pointer.MoveSeen(global(ribbon->TabRect(1).center()))) << AAfter;
    EXPECT_TRUE(QTest::qWaitFor([&] { return ribbon->HotPageIndex() == 1; }, kGrenze)) << "hot tab after " << AAfter;
    EXPECT_TRUE(pointer.MoveSeen(global(ribbon->TabRect(0).center()))) << AAfter;
    EXPECT_TRUE(QTest::qWaitFor([&] { return ribbon->HotPageIndex() == 0; }, kGrenze)) << "hot tab after " << AAfter;
  };
  const QPointF caption(300, 18);

  // A click does not move the form: once it has arrived, the pointer still moves within this
  // program (no window manager's loop took it) and the form stands where it stood.
  ASSERT_TRUE(pointer.MoveSeen(global(caption)));
  ASSERT_TRUE(pointer.Click());
  EXPECT_TRUE(pointer.MoveSeen(global(caption + QPointF(0, 2)))) << "the pointer stays with the program";
  EXPECT_EQ(form.geometry(), QRect(100, 100, 700, 400)) << "a click";
  PauseAfterClick();

  // A drag does. The program hands the pointer to the window manager at the first step, which
  // lies beyond the drag distance: the form follows the other seven.
  pointer.Drag(global(caption), QPoint(160, 80), [&] { return ribbon->HeaderNativeMoveHandled(); },
               [&] {
                 const QPoint at = ServerPosition(form);
                 return at.x() >= 200 && at.y() >= 140;
               });
  EXPECT_GE(form.x(), 200);
  EXPECT_GE(form.y(), 140);
  EXPECT_LE(form.x(), 262);
  EXPECT_LE(form.y(), 182);
  EXPECT_EQ(form.size(), QSize(700, 400));
  EXPECT_FALSE(IsRibbonWindowMaximized(&form)) << "a drag is no double click";
  hotTrackingWorks("the drag");
  EXPECT_FALSE(ribbon->HeaderNativeMoveHandled());
  PauseAfterClick();

  // A double click maximizes onto the work area, another restores.
  const QRect normal = form.geometry();
  ASSERT_TRUE(pointer.MoveSeen(global(caption)));
  ASSERT_TRUE(pointer.DoubleClick());
  const QRect area = form.screen()->availableGeometry();
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.geometry() == area; }, kGrenze)) << "maximized to the work area";
  EXPECT_TRUE(IsRibbonWindowMaximized(&form));
  EXPECT_TRUE(QTest::qWaitFor([&] { return ribbon->TopResizeHandle()->isHidden(); }, kGrenze));
  hotTrackingWorks("maximizing");
  PauseAfterClick();
  ASSERT_TRUE(pointer.MoveSeen(global(caption)));
  ASSERT_TRUE(pointer.DoubleClick());
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.geometry() == normal; }, kGrenze))
      << "restored: " << form.x() << "," << form.y() << " " << form.width() << "x" << form.height();
  EXPECT_FALSE(IsRibbonWindowMaximized(&form));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !ribbon->TopResizeHandle()->isHidden(); }, kGrenze));

  // The ribbon's handles resize: the right edge moves right, the left edge moves left.
  const QRect before = form.geometry();
  const auto resizing = [&] { return IsFormEdgeResizing(&form); };
  TKivRibbonResizeHandle *right = ribbon->RightResizeHandle();
  pointer.Drag(right->mapToGlobal(QPoint(right->width() / 2, 40)), QPoint(100, 0), resizing,
               [&] { return form.width() >= before.width() + 70; });
  EXPECT_GE(form.width(), before.width() + 70);
  EXPECT_EQ(form.x(), before.x()) << "the left edge stays";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !IsFormEdgeResizing(&form); }, kGrenze));
  const QRect wider = form.geometry();
  TKivRibbonResizeHandle *left = ribbon->LeftResizeHandle();
  pointer.Drag(left->mapToGlobal(QPoint(left->width() / 2, 40)), QPoint(-60, 0), resizing,
               [&] { return form.x() <= wider.x() - 40; });
  EXPECT_LE(form.x(), wider.x() - 40);
  EXPECT_LE(std::abs(form.geometry().right() - wider.right()), 1)
      << "the right edge stays: " << wider.right() << " then " << form.geometry().right() << " (x " << form.x()
      << ", width " << form.width() << ")";
  hotTrackingWorks("resizing");
}
