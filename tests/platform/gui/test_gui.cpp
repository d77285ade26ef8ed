/*
 * Checks the GUI helpers against real Qt widgets: the nested wait cursor, deletion through posted
 * events, docking of child widgets inside their parent, and the tracking and first placement of
 * top-level windows. The docking tests give children a kind and margins, then compare the
 * resulting rectangles. Cursor depth, main form, positioner service and subscriptions outlive a
 * single test, so a test that changes one of them clears it again before it ends.
 */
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
  // The depth is shared by the whole process; a count left over from an earlier test would falsify
  // the numbers below.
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

  // This thread calls off once more than on; if its calls counted, the depth would fall from 1 to
  // 0.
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
  // No event loop runs here, so the posted deletion is delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
}

TEST(EdgeAlign, DocksByKindThenFillsTheRestWithMarginsAndPadding)
{
  QWidget parent;
  parent.resize(400, 300);
  // Padding leaves x 5 to 395 and y 5 to 295. Top ends at y 6, bottom starts at 295 - 52 = 243,
  // and left uses 30 pixels plus its right margin of 4, so the client's room starts at x 39. Its
  // own margins then take 40 across and 24 down.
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
  // Without the bottom band, left reaches from y 6 to 295, which is 289 high.
  EXPECT_EQ(left->geometry(), QRect(5, 6, 30, 289));
}

TEST(EdgeAlign, FractionalPaddingRoundsToWholePixels)
{
  QWidget parent;
  parent.resize(200, 51);
  SetPadding(&parent, QMarginsF(16, 10.5, 16, 10.5));
  auto *client = new QWidget(&parent);
  SetAlign(client, TAlignLayout::Client);
  // The top edge of 10.5 rounds up to 11; the height is 51 - 21 = 30.
  EXPECT_EQ(client->geometry(), QRect(16, 11, 168, 30));
}

// Of Size, docking keeps the height for Top and the width for Left and Right; the other extent
// comes from the free room. For None, Expected is also the geometry set beforehand.
struct TDockChild {
  TAlignLayout Kind;
  QMarginsF Margins;
  QSize Size; // the child's own size before docking
  bool Visible;
  QRect Expected; // ignored for hidden children
};

struct TDockCase {
  const char *Name;
  QSize Parent;
  QMarginsF Padding;
  std::vector<TDockChild> Children;
};

TEST(EdgeAlign, RectangleTable)
{
  // The client gets what the edge bands leave. With margins of -2, -3, -2, 0 the top band is 200 +
  // 4 = 204 wide and ends at -3 + 20 = 17, so the client is 100 - 17 = 83 high. Margins of 30 on
  // both sides of a width of 50 would give -10, which is held at 0.
  const TDockCase cases[] = {
      {"contents covers the whole parent, ignoring padding and the docked others",
       {300, 200},
       {10, 10, 10, 10},
       {{TAlignLayout::Top, {}, {5, 40}, true, {10, 10, 280, 40}},
        {TAlignLayout::Contents, {}, {5, 5}, true, {0, 0, 300, 200}},
        {TAlignLayout::Client, {}, {5, 5}, true, {10, 50, 280, 140}}}},
      {"contents inside its own margins",
       {300, 200},
       {},
       {{TAlignLayout::Contents, {4, 6, 8, 10}, {1, 1}, true, {4, 6, 288, 184}}}},
      {"negative margins reach past the parent",
       {200, 100},
       {},
       {{TAlignLayout::Top, {-2, -3, -2, 0}, {1, 20}, true, {-2, -3, 204, 20}},
        {TAlignLayout::Client, {}, {1, 1}, true, {0, 17, 200, 83}},
        {TAlignLayout::Contents, {-5, -5, -5, -5}, {1, 1}, true, {-5, -5, 210, 110}}}},
      {"hidden children take no space, in any kind",
       {200, 100},
       {2, 2, 2, 2},
       {{TAlignLayout::Top, {}, {1, 30}, false, {}},
        {TAlignLayout::Left, {}, {25, 1}, true, {2, 2, 25, 96}},
        {TAlignLayout::Right, {}, {15, 1}, false, {}},
        {TAlignLayout::Client, {}, {1, 1}, true, {27, 2, 171, 96}}}},
      {"margins larger than the room leave empty, not negative, sizes",
       {50, 40},
       {},
       {{TAlignLayout::Client, {30, 30, 30, 30}, {1, 1}, true, {30, 30, 0, 0}},
        {TAlignLayout::Contents, {30, 30, 30, 30}, {1, 1}, true, {30, 30, 0, 0}}}},
      {"undocked children keep their geometry",
       {100, 100},
       {},
       {{TAlignLayout::None, {}, {33, 44}, true, {7, 8, 33, 44}},
        {TAlignLayout::Client, {}, {1, 1}, true, {0, 0, 100, 100}}}},
  };
  for (const TDockCase &c : cases) {
    SCOPED_TRACE(c.Name);
    QWidget parent;
    parent.resize(c.Parent);
    SetPadding(&parent, c.Padding);
    std::vector<QWidget *> children;
    for (const TDockChild &d : c.Children) {
      auto *child = new QWidget(&parent);
      // An undocked child is put at its expected place first, so the later check shows that
      // docking its siblings left it alone.
      if (d.Kind == TAlignLayout::None)
        child->setGeometry(d.Expected);
      else
        child->resize(d.Size);
      // The parent is never shown, so isVisible() is false for every child; docking has to go by
      // the explicit hide made here.
      child->setVisible(d.Visible);
      SetAlign(child, d.Kind, d.Margins);
      children.push_back(child);
    }
    for (size_t i = 0; i < children.size(); ++i) {
      if (c.Children[i].Visible)
        EXPECT_EQ(children[i]->geometry(), c.Children[i].Expected) << "child " << i;
    }
  }
}

TEST(EdgeAlign, AChildChangingItsOwnSizeMovesItsSiblings)
{
  QWidget parent;
  parent.resize(400, 300);
  auto *band = new QWidget(&parent);
  band->resize(10, 166);
  SetAlign(band, TAlignLayout::Top);
  auto *status = new QWidget(&parent);
  status->resize(20, 30);
  SetAlign(status, TAlignLayout::Right);
  auto *client = new QWidget(&parent);
  SetAlign(client, TAlignLayout::Client);
  parent.show(); // resize events of hidden widgets wait for the showing

  // The band's new height moves the client's top from 166 to 60, leaving 300 - 60 = 240 for client
  // and status.
  band->resize(band->width(), 60); // a ribbon collapsing to its tabs
  EXPECT_EQ(band->geometry(), QRect(0, 0, 400, 60));
  EXPECT_EQ(client->geometry(), QRect(0, 60, 380, 240));
  EXPECT_EQ(status->geometry(), QRect(380, 60, 20, 240));

  status->resize(50, 1); // its height comes back from the docking, its width stays
  EXPECT_EQ(status->geometry(), QRect(350, 60, 50, 240));
  EXPECT_EQ(client->geometry(), QRect(0, 60, 350, 240));
}

// A band that derives its height from its width, as a wrapping header does.
class TWrappingBand : public QWidget {
public:
  using QWidget::QWidget;

protected:
  // Resizes itself from within its own resize event. The nested event finds the height already
  // right, which ends the recursion.
  void resizeEvent(QResizeEvent *) override
  {
    const int wanted = width() < 300 ? 80 : 40;
    if (height() != wanted)
      resize(width(), wanted);
  }
};

TEST(EdgeAlign, ABandSettingItsHeightFromTheGivenWidthIsDockedAgain)
{
  QWidget parent;
  parent.resize(400, 300);
  auto *band = new TWrappingBand(&parent);
  band->resize(10, 40);
  SetAlign(band, TAlignLayout::Top);
  auto *client = new QWidget(&parent);
  SetAlign(client, TAlignLayout::Client);
  parent.show();
  EXPECT_EQ(band->geometry(), QRect(0, 0, 400, 40));
  EXPECT_EQ(client->geometry(), QRect(0, 40, 400, 260));

  parent.resize(250, 300); // narrower: the band wraps to two lines inside the pass
  // A width of 250 is below 300, so the band grows to 80. A pass that missed the nested resize
  // would still start the client at 40.
  EXPECT_EQ(band->geometry(), QRect(0, 0, 250, 80));
  EXPECT_EQ(client->geometry(), QRect(0, 80, 250, 220));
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
  // Starts as true, so the check fails unless the thread really stored false.
  bool anderer = true;
  std::thread([&] { anderer = IsUiThread(); }).join();
  EXPECT_FALSE(anderer);

  QWidget main;
  SetMainForm(&main);
  EXPECT_EQ(MainForm(), &main);
  // The widget lives in this stack frame, so the stored pointer must not outlast the test.
  SetMainForm(nullptr);
}

// A shown window still receives events while it is being destroyed. The list must not take such
// a dying window for a new one: the next window built at the same address (the next stack frame
// of the same shape) would count as seen already and never appear in the list.
TEST(Forms, FormListKeepsFindingWindowsBuiltWhereAFreedOneLived)
{
  // One aligned buffer gives the window of each round the same address, without leaving that to
  // the allocator or the stack layout.
  alignas(QWidget) unsigned char platz[sizeof(QWidget)];
  for (int runde = 0; runde < 3; ++runde) {
    SCOPED_TRACE(runde);
    auto *w = new (platz) QWidget;
    w->resize(40, 30);
    w->show();
    QCoreApplication::processEvents();
    const QList<QWidget *> liste = FormListe();
    EXPECT_TRUE(liste.contains(w));
    EXPECT_EQ(liste.count(w), 1);
    // Placement new has no matching delete, so the destructor is called directly; afterwards w
    // serves just as an address to compare.
    w->~QWidget();
    EXPECT_FALSE(FormListe().contains(w)) << "a freed window drops out";
  }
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
  // Records the call before it may throw, so a failed placement is counted too while the form
  // stays unmoved.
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
  // Held here as well, so the recorded calls can still be read after the service is taken out.
  auto service = std::make_shared<TProbeService>();
  std::vector<TFormBeforeShown> meldungen;
  // The callback refers to the local meldungen, so abo has to be unsubscribed before that vector
  // goes.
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
  // If the service ran again on the next showing, this position would turn back into (40, 30).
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
  // Two calls: the first showing of form and the failed one of zweites. Three reports: form twice,
  // zweites once. The third window adds to neither.
  EXPECT_EQ(service->Aufrufe.size(), 2u);
  EXPECT_EQ(meldungen.size(), 3u);
}

TEST(FormPositioner, ReportsModalShowings)
{
  std::vector<TFormBeforeShown> meldungen;
  const int abo = SubscribeFormBeforeShown([&](const TFormBeforeShown &m) { meldungen.push_back(m); });
  QDialog dialog;
  // Queued before exec() because that call blocks; done(5) then ends its loop and becomes its
  // result.
  QTimer::singleShot(0, &dialog, [&] { dialog.done(5); });
  EXPECT_EQ(dialog.exec(), 5);
  UnsubscribeFormBeforeShown(abo);
  ASSERT_EQ(meldungen.size(), 1u);
  EXPECT_EQ(meldungen[0].Form, &dialog);
  EXPECT_TRUE(meldungen[0].Modal);
}

} // namespace
