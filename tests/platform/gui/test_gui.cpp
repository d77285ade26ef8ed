#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <thread>
#include <vector>

#include "platform/gui/BusyCursor.h"
#include "platform/gui/DeferredDelete.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/gui/FormPositioner.h"
#include "platform/gui/Forms.h"

namespace {

TEST(BusyCursor, NestsAndIgnoresUnmatchedAndForeignThreadCalls)
{
  ASSERT_EQ(BusyCursorDepth(), 0);
  BusyCursorOff(); // without a matching on
  EXPECT_EQ(BusyCursorDepth(), 0);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  BusyCursorOn();
  BusyCursorOn();
  BusyCursorOff();
  EXPECT_EQ(BusyCursorDepth(), 1);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);

  std::thread([] {
    BusyCursorOn();
    BusyCursorOff();
    BusyCursorOff();
  }).join();
  EXPECT_EQ(BusyCursorDepth(), 1);

  BusyCursorOff();
  EXPECT_EQ(BusyCursorDepth(), 0);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(DeferredDelete, HidesAtOnceAndDeletesInTheEventLoop)
{
  auto *form = new QWidget;
  form->show();
  QPointer<QWidget> guard(form);
  DeferredDelete(form);
  DeferredDelete(form); // twice is harmless
  DeferredDelete(nullptr);
  ASSERT_FALSE(guard.isNull());
  EXPECT_FALSE(form->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
}

TEST(EdgeAlign, DocksByKindThenFillsTheRestWithMarginsAndPadding)
{
  QWidget parent;
  parent.resize(400, 300);
  SetPadding(&parent, QMarginsF(5, 5, 5, 5));
  // Created client first: the kind order, not the child order, decides.
  auto *client = new QWidget(&parent);
  SetAlign(client, TAlignLayout::Client, QMarginsF(20, 16, 20, 8));
  auto *bottom = new QWidget(&parent);
  bottom->resize(10, 52);
  SetAlign(bottom, TAlignLayout::Bottom);
  auto *top = new QWidget(&parent);
  top->resize(10, 1);
  SetAlign(top, TAlignLayout::Top);
  auto *left = new QWidget(&parent);
  left->resize(30, 10);
  SetAlign(left, TAlignLayout::Left, QMarginsF(0, 0, 4, 0));

  EXPECT_EQ(top->geometry(), QRect(5, 5, 390, 1));
  EXPECT_EQ(bottom->geometry(), QRect(5, 243, 390, 52));
  EXPECT_EQ(left->geometry(), QRect(5, 6, 30, 237));
  EXPECT_EQ(client->geometry(), QRect(39 + 20, 6 + 16, 395 - 39 - 40, 243 - 6 - 24));

  parent.show(); // resize events of hidden widgets wait for the showing
  parent.resize(500, 300); // follows the parent
  EXPECT_EQ(bottom->geometry(), QRect(5, 243, 490, 52));

  bottom->hide(); // hidden children take no space
  EXPECT_EQ(left->geometry(), QRect(5, 6, 30, 289));
}

TEST(EdgeAlign, FractionalPaddingRoundsToWholePixels)
{
  QWidget parent;
  parent.resize(200, 51);
  SetPadding(&parent, QMarginsF(16, 10.5, 16, 10.5));
  auto *client = new QWidget(&parent);
  SetAlign(client, TAlignLayout::Client);
  EXPECT_EQ(client->geometry(), QRect(16, 11, 168, 30));
}

TEST(Forms, PositionModeDefaultsAndPopups)
{
  QDialog dialog;
  QWidget plain;
  QMenu menu;
  EXPECT_EQ(FormPosition(&dialog), TFormPosition::ScreenCenter);
  EXPECT_EQ(FormPosition(&plain), TFormPosition::DefaultPosOnly);
  SetFormPosition(&plain, TFormPosition::Designed);
  EXPECT_EQ(FormPosition(&plain), TFormPosition::Designed);
  EXPECT_TRUE(IsPopupForm(&menu));
  EXPECT_FALSE(IsPopupForm(&dialog));
  EXPECT_TRUE(IsUiThread());
  bool anderer = true;
  std::thread([&] { anderer = IsUiThread(); }).join();
  EXPECT_FALSE(anderer);

  QWidget main;
  SetMainForm(&main);
  EXPECT_EQ(MainForm(), &main);
  SetMainForm(nullptr);
}

TEST(Forms, WorkAreaFallsBackToThePrimaryDisplay)
{
  const QRect primary = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_FALSE(primary.isEmpty());
  EXPECT_EQ(PrimaryWorkArea(), primary);
  EXPECT_EQ(WorkAreaOf(nullptr), primary);
  QWidget form;
  form.show();
  EXPECT_EQ(WorkAreaOf(&form), form.screen()->availableGeometry());
}

// A service that records its calls and moves forms to a fixed place.
class TProbeService : public IFormPositionerService {
public:
  void PlaceOnScreen(QWidget *AForm, TFormPosition APosition) override
  {
    Aufrufe.push_back(AForm);
    Positionen.push_back(APosition);
    if (Werfen)
      throw std::runtime_error("kaputt");
    AForm->move(40, 30);
  }
  std::vector<QWidget *> Aufrufe;
  std::vector<TFormPosition> Positionen;
  bool Werfen = false;
};

TEST(FormPositioner, PlacesTopLevelFormsOnTheirFirstShowingOnly)
{
  auto service = std::make_shared<TProbeService>();
  std::vector<TFormBeforeShown> meldungen;
  const int abo = SubscribeFormBeforeShown([&](const TFormBeforeShown &m) { meldungen.push_back(m); });
  SetFormPositionerService(service);

  QWidget form;
  form.resize(100, 80);
  auto *kind = new QWidget(&form); // children are no forms
  kind->resize(10, 10);
  EXPECT_FALSE(FormWasShown(&form));
  form.show();
  EXPECT_TRUE(FormWasShown(&form));
  ASSERT_EQ(service->Aufrufe.size(), 1u);
  EXPECT_EQ(service->Aufrufe[0], &form);
  EXPECT_EQ(service->Positionen[0], TFormPosition::DefaultPosOnly);
  EXPECT_EQ(form.pos(), QPoint(40, 30));
  ASSERT_EQ(meldungen.size(), 1u);
  EXPECT_TRUE(meldungen[0].FirstShowing);
  EXPECT_FALSE(meldungen[0].Modal);

  form.hide();
  form.move(5, 5);
  form.show();
  EXPECT_EQ(service->Aufrufe.size(), 1u); // not placed again
  EXPECT_EQ(form.pos(), QPoint(5, 5));
  ASSERT_EQ(meldungen.size(), 2u);
  EXPECT_FALSE(meldungen[1].FirstShowing);

  // A failing service leaves Qt's placement and does not break the showing.
  service->Werfen = true;
  QWidget zweites;
  zweites.move(7, 9);
  zweites.show();
  EXPECT_TRUE(zweites.isVisible());
  EXPECT_EQ(zweites.pos(), QPoint(7, 9));

  UnsubscribeFormBeforeShown(abo);
  SetFormPositionerService(nullptr);
  QWidget drittes;
  drittes.show();
  EXPECT_EQ(service->Aufrufe.size(), 2u);
  EXPECT_EQ(meldungen.size(), 3u);
}

TEST(FormPositioner, ReportsModalShowings)
{
  std::vector<TFormBeforeShown> meldungen;
  const int abo = SubscribeFormBeforeShown([&](const TFormBeforeShown &m) { meldungen.push_back(m); });
  QDialog dialog;
  QTimer::singleShot(0, &dialog, [&] { dialog.done(5); });
  EXPECT_EQ(dialog.exec(), 5);
  UnsubscribeFormBeforeShown(abo);
  ASSERT_EQ(meldungen.size(), 1u);
  EXPECT_EQ(meldungen[0].Form, &dialog);
  EXPECT_TRUE(meldungen[0].Modal);
}

} // namespace
