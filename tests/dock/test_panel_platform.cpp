/*
 * Exercises the dock panel, the host that borrows a form's widgets, and the placement and
 * ownership of floating windows. A panel wraps one content widget; CreateForForm first moves the
 * form's children and layout into a host and makes that host the content. Destroying such a panel
 * also destroys the host, which hands the widgets back if the form still exists. The placement
 * test swaps the real displays for a list of rectangles. Lifetime is checked through parent
 * pointers and QPointer guards.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "DockGuiUtil.h"
#include "common/kivTestPrint.h"
#include "dock/docking/kivDockManager.Panel.h"
#include "dock/docking/kivDockManager.Platform.h"

using namespace kivDockManager;
using namespace kivDockTest;

namespace {

TEST(DockPanel, CaptionsDefaultsAndErrors)
{
  QLabel frame;
  TkivDockPanel p("props", &frame, "");
  EXPECT_EQ(p.Caption(), "props");
  int changes = 0;
  p.OnChange = [&](TkivDockPanel *) { ++changes; };
  // Setting the caption it already has must stay silent; the four setters after it each report
  // once, which gives the count of 4.
  p.SetCaption("props");
  EXPECT_EQ(changes, 0);
  p.SetCaption("Eigenschaften");
  p.SetAccentColor(0xFF112233);
  p.SetCanClose(false);
  p.SetShowHeader(false);
  EXPECT_EQ(changes, 4);
  p.SetMinWidth(-5);
  EXPECT_EQ(p.MinWidth(), 80);
  EXPECT_EQ(p.LastPosition(), TkivDockPosition::dkCenter);

  QWidget form;
  form.setWindowTitle("Eigenschaften");
  // The empty caption falls back to the window title, and to the id if there is no title. The
  // temporary panel dies at the end of the statement and gives the form its contents back.
  EXPECT_EQ(TkivDockPanel::CreateForForm("f", &form, "")->Caption(), "Eigenschaften");
  QWidget untitled;
  EXPECT_EQ(TkivDockPanel::CreateForForm("f2", &untitled, "")->Caption(), "f2");

  // An empty Message means only the start of the text is compared. The second case has both a bad
  // id and a null form, so it also fixes the order: the form is checked before the id.
  struct {
    std::function<void()> Call;
    QString Message;
  } errors[] = {
      {[] { TkivDockPanel("x", nullptr, ""); }, "Panel \"x\" ohne Inhalt."},
      {[] { TkivDockPanel::CreateForForm("bad id", nullptr, ""); }, "Panel \"bad id\" ohne Formular."},
      {[&] { TkivDockPanel("bad id", &frame, ""); }, ""},
  };
  for (auto &e : errors) {
    try {
      e.Call();
      ADD_FAILURE() << "no error";
    } catch (const EkivDockError &err) {
      if (!e.Message.isEmpty()) {
        EXPECT_EQ(err.Message(), e.Message);
      } else {
        EXPECT_TRUE(err.Message().startsWith("Ungültige Id"));
      }
    }
  }
}

TEST(DockPanel, DestroyingLeavesOrFreesTheContent)
{
  QWidget holder;
  auto *frame = new QLabel(&holder);
  QPointer<QLabel> guard(frame);
  { TkivDockPanel p("a", frame, "A"); }
  // Fatal on purpose, because the lines below dereference the label.
  ASSERT_TRUE(guard);
  EXPECT_EQ(frame->parent(), nullptr);
  {
    TkivDockPanel p("a", frame, "A");
    p.SetOwnsContent(true);
  }
  EXPECT_FALSE(guard);

  // Content freed elsewhere: the panel forgets it.
  auto *other = new QLabel;
  TkivDockPanel p("b", other, "");
  delete other;
  EXPECT_EQ(p.Content(), nullptr);
  p.Detach();
}

TEST(DockFormHost, MovesWidgetsAndLayoutAndGivesThemBackInOrder)
{
  QWidget form;
  form.resize(300, 200);
  auto *layout = new QVBoxLayout(&form);
  auto *first = new QPushButton("first", &form);
  auto *second = new QLabel("second", &form);
  auto *hidden = new QLabel("hidden", &form);
  layout->addWidget(first);
  layout->addWidget(second);
  hidden->hide();
  auto *loose = new QLabel("loose", &form); // not in the layout
  loose->move(5, 5);
  form.show();
  // The children list holds the layout as well as the widgets, and its order is the stacking
  // order, so comparing it later proves more than parentage.
  const QObjectList before = form.children();

  auto panel = TkivDockPanel::CreateForForm("form", &form, "");
  QWidget *host = panel->Content();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(host->size(), QSize(300, 200));
  EXPECT_EQ(first->parentWidget(), host);
  EXPECT_EQ(loose->parentWidget(), host);
  EXPECT_EQ(host->layout(), layout);
  EXPECT_EQ(form.layout(), nullptr);

  // The layout keeps working on the host.
  QWidget window;
  host->setParent(&window);
  host->setGeometry(0, 0, 400, 500);
  window.resize(400, 500);
  window.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(first->isVisible());
  EXPECT_FALSE(hidden->isVisible());
  EXPECT_GT(second->y(), first->y());
  // The form was 300 wide, so a wider button can only come from the layout following the host's
  // 400.
  EXPECT_GT(first->width(), 300);

  panel.reset();
  EXPECT_EQ(form.layout(), layout);
  EXPECT_EQ(form.children(), before);
  EXPECT_FALSE(form.isVisible());
  form.resize(250, 300);
  form.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(first->isVisible());
  EXPECT_TRUE(loose->isVisible());
  EXPECT_FALSE(hidden->isVisible());
  EXPECT_LE(first->width(), 250);
  EXPECT_GT(second->y(), first->y());
}

TEST(DockFormHost, WidgetsMovedElsewhereStayAndAFreedFormIsForgotten)
{
  auto *form = new QWidget;
  auto *a = new QLabel("a", form);
  auto *b = new QLabel("b", form);
  QWidget elsewhere;
  {
    TkivDockFormHost host(form);
    // The host returns only what is still its child when it is destroyed.
    b->setParent(&elsewhere);
  }
  EXPECT_EQ(a->parentWidget(), form);
  EXPECT_EQ(b->parentWidget(), &elsewhere);

  QPointer<QLabel> c = new QLabel("c", form);
  auto host = std::make_unique<TkivDockFormHost>(form);
  // The label has moved to the host, so deleting the form no longer deletes it. With no form to
  // return to, it dies with the host.
  delete form;
  EXPECT_EQ(host->Form(), nullptr);
  EXPECT_TRUE(c); // the widgets live on with the host
  host.reset();
  EXPECT_FALSE(c);
}

TEST(DockPlatform, ClampToDisplays)
{
  TFakePlatform p;
  p.Areas = {QRectF(0, 0, 1920, 1040), QRectF(1920, 0, 1280, 1000)};
  const QRectF onSecond(QPointF(-500, 999), QPointF(1925, 1600)); // caption strip touches the second by one row
  EXPECT_EQ(p.ClampToDisplays(onSecond), onSecond);
  EXPECT_EQ(p.ClampToDisplays(QRectF(5000, 5000, 3000, 2000)), QRectF(0, 0, 1920, 1040));
  // A rectangle off every display is centred on the first area: (1920 - 800) / 2 = 560 and (1040 -
  // 600) / 2 = 220. One larger than the area, as above, shrinks to fill it.
  EXPECT_EQ(p.ClampToDisplays(QRectF(5000, 5000, 800, 600)), QRectF(QPointF(560, 220), QPointF(1360, 820)));
  // Body on screen, caption above every work area: moved.
  EXPECT_EQ(p.ClampToDisplays(QRectF(100, -40, 800, 600)), QRectF(560, 220, 800, 600));
  // With no work area known there is nothing to clamp to, so the rectangle comes back unchanged.
  p.Areas.clear();
  EXPECT_EQ(p.ClampToDisplays(QRectF(5000, 5000, 10, 10)), QRectF(5000, 5000, 10, 10));

  QWidget owner;
  auto *window = new QWidget; // owned by `owner` once attached
  p.AttachFloatingWindow(window, nullptr);
  EXPECT_EQ(window->parentWidget(), nullptr);
  p.AttachFloatingWindow(window, &owner);
  EXPECT_EQ(window->parentWidget(), &owner);
  EXPECT_TRUE(window->isWindow());
}

} // namespace
