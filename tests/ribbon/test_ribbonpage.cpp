// Ribbon pages, groups and separators: which groups a page hides when short of width and where it
// places the rest, the deferred layout, the group's columns and preferred width, its option
// button, and the owner model the ribbon controls share.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include "ribbon/FixedMeasurer.h"
#include "ribbon/kivRibbon.Components.h"
#include "ribbon/kivRibbon.Group.h"
#include "ribbon/kivRibbon.Page.h"
#include "ribbon/kivRibbon.Ribbon.h"

using namespace kivRibbon;

namespace {

class RibbonPageGroups : public ::testing::Test {
protected:
  void SetUp() override { SetRibbonTextMeasurer(std::make_unique<TFixedMeasurer>()); }
  void TearDown() override { ResetRibbonTextMeasurer(); }
};

// A plain control of a given width, standing for any control that is not a ribbon button. It
// joins its group at that width (a widget built inside its parent starts 100 wide, and every
// layout makes a column's controls as wide as the column).
QWidget *Control(QWidget *AParent, int AWidth)
{
  auto *w = new QWidget;
  w->resize(AWidth, 22);
  w->setParent(AParent);
  w->show();
  return w;
}

TEST_F(RibbonPageGroups, PreferredWidths)
{
  TKivRibbonGroup g;
  EXPECT_FLOAT_EQ(g.PreferredWidth(), 80);
  g.SetCompact(true);
  EXPECT_FLOAT_EQ(g.PreferredWidth(), 52);
  g.SetCompact(false);

  // A caption wider than the content decides: 14 characters at 11 pixels (5.5 each) + 1, + 4 + 10.
  g.SetCaption("Zwischenablage");
  EXPECT_FLOAT_EQ(g.PreferredWidth(), 92);
  g.SetCaption("Kurz|Zwischenablage");
  EXPECT_FLOAT_EQ(g.PreferredWidth(), 92);
  g.SetOptionButtonVisible(true);
  EXPECT_FLOAT_EQ(g.PreferredWidth(), 104);
  g.SetOptionButtonVisible(false);
  g.SetCaption("");

  // Four controls 40 wide: a column of three and one of one; the last gap becomes a margin of 4.
  for (int i = 0; i < 4; ++i)
    Control(&g, 40);
  EXPECT_FLOAT_EQ(g.PreferredWidth(), 4 + 43 + 43 - 3 + 4);
  g.SetContentPadding(QMarginsF(5, 0, 7, 0));
  EXPECT_FLOAT_EQ(g.PreferredWidth(), 91 + 12);
  g.SetContentPadding(QMarginsF());
  // Compact: gap 0, start 2, but a narrow control still counts 34; the result is 32 less.
  TKivRibbonGroup c;
  c.SetCompact(true);
  for (int i = 0; i < 4; ++i)
    Control(&c, 20);
  EXPECT_FLOAT_EQ(c.PreferredWidth(), 52); // 2 + 34 + 34 + 4 = 74, then 80 - 32 = 48 -> 52
  for (int i = 0; i < 6; ++i)
    Control(&c, 60);
  EXPECT_FLOAT_EQ(c.PreferredWidth(), 2 + 34 + 60 + 60 + 60 + 4 - 32); // columns of 3, 3, 3 and 1
}

TEST_F(RibbonPageGroups, ColumnsSeparatorsAndRows)
{
  TKivRibbonGroup g;
  QWidget *a = Control(&g, 40);
  QWidget *b = Control(&g, 50);
  QWidget *c = Control(&g, 20);
  QWidget *d = Control(&g, 40);
  g.resize(140, 92);
  g.UpdateLayout();
  // Content 2..134 x 2..73 (71 high): rows of floor(61 / 3) = 20 from y 10; first x 4.
  EXPECT_EQ(g.ContentRect(), QRectF(QPointF(2, 2), QPointF(134, 73)));
  EXPECT_EQ(a->geometry(), QRect(4, 10, 50, 20));
  EXPECT_EQ(b->geometry(), QRect(4, 30, 50, 20));
  EXPECT_EQ(c->geometry(), QRect(4, 50, 50, 20));
  EXPECT_EQ(d->geometry(), QRect(57, 10, 40, 20)); // the widest of the first column was 50

  // A separator closes the column early.
  TKivRibbonGroup h;
  QWidget *e = Control(&h, 40);
  auto *sep = new TKivRibbonSeparator(&h);
  QWidget *f = Control(&h, 30);
  h.resize(140, 92);
  h.UpdateLayout();
  EXPECT_EQ(e->geometry(), QRect(4, 10, 40, 20));
  EXPECT_EQ(sep->geometry(), QRect(47, 6, 8, 63));
  EXPECT_EQ(f->geometry(), QRect(58, 10, 34, 20)); // the minimum column width is 34
  EXPECT_FLOAT_EQ(h.PreferredWidth(), 4 + 43 + 8 + 37 - 3 + 4);
  EXPECT_TRUE(sep->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(TKivRibbonSeparator(nullptr).size(), QSize(10, 70));

  // A low group still gives rows of 18 that run past the content; compact metrics.
  h.resize(140, 60);
  h.UpdateLayout();
  EXPECT_EQ(e->geometry(), QRect(4, 10, 40, 18));
  h.SetCompact(true);
  EXPECT_EQ(h.ContentRect(), QRectF(QPointF(1, 2), QPointF(136, 42)));
  EXPECT_EQ(e->geometry().topLeft(), QPoint(1, 10));
  EXPECT_EQ(sep->geometry(), QRect(41, 5, 3, 34));
  EXPECT_EQ(f->geometry().left(), 44);
}

TEST_F(RibbonPageGroups, PriorityAndOverflow)
{
  TKivRibbonPage page;
  page.resize(200, 96);
  auto *g1 = new TKivRibbonGroup(&page);
  auto *g2 = new TKivRibbonGroup(&page);
  auto *g3 = new TKivRibbonGroup(&page);
  page.UpdateLayout();
  // 6 + 3 x 82 = 252 does not fit into 200; 6 + 2 x 82 = 170 does: the rightmost goes.
  EXPECT_FALSE(g1->isHidden());
  EXPECT_FALSE(g2->isHidden());
  EXPECT_TRUE(g3->isHidden());
  EXPECT_TRUE(g3->OverflowHidden());
  EXPECT_EQ(g1->geometry(), QRect(4, 0, 80, 95));
  EXPECT_EQ(g2->geometry(), QRect(86, 0, 80, 95));
  EXPECT_FLOAT_EQ(page.ContentWidth(), 6 + 82 + 82);

  g1->SetPriorityID(5);
  EXPECT_TRUE(g1->isHidden());
  EXPECT_FALSE(g3->isHidden());
  EXPECT_EQ(g2->geometry().left(), 4);
  EXPECT_EQ(g3->geometry().left(), 86);

  g1->SetPriorityID(-5);
  EXPECT_EQ(g1->PriorityID(), 0);
  g2->SetPriorityID(7);
  g3->SetPriorityID(7);
  EXPECT_TRUE(g3->isHidden()); // equal priorities: the later one goes first
  EXPECT_FALSE(g2->isHidden());

  // Wide enough again: the overflow group comes back; one the application hid does not.
  g2->hide();
  page.resize(400, 96);
  page.UpdateLayout();
  EXPECT_FALSE(g3->isHidden());
  EXPECT_TRUE(g2->isHidden());
  EXPECT_FALSE(g2->OverflowHidden());
  EXPECT_EQ(g3->geometry().left(), 86);

  // A page narrower than its only group still shows it at its preferred width.
  TKivRibbonPage narrow;
  narrow.resize(50, 96);
  auto *only = new TKivRibbonGroup(&narrow);
  only->SetCaption("Zwischenablage");
  narrow.UpdateLayout();
  EXPECT_FALSE(only->isHidden());
  EXPECT_EQ(only->geometry(), QRect(4, 0, 92, 95));

  EXPECT_FALSE(page.NeedsScrolling());
  page.ScrollBy(120);
  EXPECT_EQ(page.ScrollOffset(), 0);
}

TEST_F(RibbonPageGroups, DeferredLayoutWhileTheWidthChanges)
{
  QWidget host;
  host.resize(800, 200);
  auto *page = new TKivRibbonPage(&host);
  page->resize(300, 96);
  auto *g1 = new TKivRibbonGroup(page);
  new TKivRibbonGroup(page);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  page->UpdateLayout();
  EXPECT_FLOAT_EQ(page->LastLaidOutWidth(), 300);

  page->resize(300, 120); // same width: at once
  EXPECT_FALSE(page->LayoutPending());
  EXPECT_FLOAT_EQ(page->LastLaidOutHeight(), 120);
  EXPECT_EQ(g1->height(), 119);

  page->resize(150, 120); // another width: on the next tick
  EXPECT_TRUE(page->LayoutPending());
  EXPECT_FLOAT_EQ(page->LastLaidOutWidth(), 300);
  page->resize(120, 120); // a running timer is not restarted
  EXPECT_TRUE(page->LayoutPending());
  page->FireDeferredLayout();
  EXPECT_FALSE(page->LayoutPending());
  EXPECT_FLOAT_EQ(page->LastLaidOutWidth(), 120);

  // Adding a group lays out at once and ends a pending tick.
  page->resize(500, 120);
  EXPECT_TRUE(page->LayoutPending());
  new TKivRibbonGroup(page);
  EXPECT_FALSE(page->LayoutPending());
  EXPECT_FLOAT_EQ(page->LastLaidOutWidth(), 500);
}

TEST_F(RibbonPageGroups, OptionButton)
{
  QWidget host;
  auto *g = new TKivRibbonGroup(&host);
  g->resize(140, 92);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  EXPECT_EQ(g->OptionButtonBounds(), QRectF(QPointF(126, 78), QPointF(135, 90)));

  int clicks = 0;
  g->OnOptionClick = [&](QObject *ASender) { clicks += ASender == g; };
  QTest::mouseClick(g, Qt::LeftButton, {}, QPoint(130, 84));
  EXPECT_EQ(clicks, 0); // hidden option button: nothing
  g->SetOptionButtonVisible(true);
  QTest::mouseClick(g, Qt::LeftButton, {}, QPoint(130, 84));
  EXPECT_EQ(clicks, 1);

  // With a dialog set only the dialog runs (its Execute answers false until it has a body).
  class TCountingDialog : public TKivRibbonDialogTemplate {
  public:
    int Runs = 0;
    QObject *Context = nullptr;
    bool Execute(QObject *AContext) override
    {
      ++Runs;
      Context = AContext;
      return true;
    }
  };
  auto *dialog = new TCountingDialog;
  g->SetOptionsDialog(dialog);
  QTest::mouseClick(g, Qt::LeftButton, {}, QPoint(130, 84));
  EXPECT_EQ(dialog->Runs, 1);
  EXPECT_EQ(dialog->Context, g);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(TKivRibbonDialogTemplate().Execute(g));

  // Freed dialogs and image lists are forgotten.
  auto *images = new TKivRibbonImageList;
  g->SetImages(images);
  g->SetLargeImages(images);
  delete dialog;
  delete images;
  EXPECT_EQ(g->OptionsDialog(), nullptr);
  EXPECT_EQ(g->Images(), nullptr);
  EXPECT_EQ(g->LargeImages(), nullptr);
  QTest::mouseClick(g, Qt::LeftButton, {}, QPoint(130, 84));
  EXPECT_EQ(clicks, 2);
}

TEST_F(RibbonPageGroups, PagePaintsTheRibbonFaceAndGroupsTheirBand)
{
  QWidget loose;
  loose.resize(100, 50);
  auto *page = new TKivRibbonPage(&loose);
  page->setGeometry(0, 0, 100, 50);
  EXPECT_EQ(page->grab().toImage().pixel(50, 25), 0xFFF5F7FAu); // outside a ribbon

  QWidget form;
  form.resize(600, 300);
  auto *ribbon = new TKivRibbon(&form);
  ribbon->SetStyle(TKivRibbonStyle::krsStyle2026Gray);
  auto *p = new TKivRibbonPage(ribbon);
  auto *g = new TKivRibbonGroup(p);
  g->SetCaption("Ansicht");
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const QImage img = g->grab().toImage();
  EXPECT_EQ(img.pixel(3, img.height() - 3), 0xFFF2F2F2u); // caption band in the face colour
  EXPECT_EQ(p->grab().toImage().pixel(p->width() - 5, 20), 0xFFF2F2F2u);
}

TEST_F(RibbonPageGroups, FreeingWhileInUseLeavesNothingDangling)
{
  QWidget form;
  auto *ribbon = new TKivRibbon(&form);
  auto *p1 = new TKivRibbonPage(ribbon);
  auto *p2 = new TKivRibbonPage(ribbon);
  auto *g = new TKivRibbonGroup(p1);
  Control(g, 40);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  delete g;
  p1->UpdateLayout();
  delete p1;
  EXPECT_EQ(ribbon->PageCount(), 1);
  EXPECT_EQ(ribbon->ActivePage(), p2);
  p2->resize(400, 80);
  EXPECT_TRUE(p2->LayoutPending());
  delete ribbon; // the page goes with it while its timer runs
  QTest::qWait(0);
}

TEST(RibbonComponents, OwnersAndRibbonLookup)
{
  QWidget form;
  auto *ribbon = new TKivRibbon(&form);
  auto *page = new TKivRibbonPage(ribbon);
  auto *group = new TKivRibbonGroup(page);
  EXPECT_EQ(FindRibbon(group), ribbon);
  EXPECT_EQ(FindRibbon(page), ribbon);
  EXPECT_EQ(FindRibbon(ribbon), nullptr);
  EXPECT_EQ(FindRibbon(nullptr), nullptr);

  // A popup shown on the form stays among its owner's components and is freed with the owner.
  QObject owner;
  SetComponentOwner(ribbon, &owner);
  QPointer<QWidget> popup = new QWidget(&form);
  SetComponentOwner(popup, &owner);
  EXPECT_EQ(ComponentOwner(popup), &owner);
  EXPECT_EQ(OwnedComponents(&owner), QList<QObject *>({ribbon, popup.data()}));
  EXPECT_EQ(FindRibbonAmongComponents(&owner), ribbon);
  EXPECT_EQ(FindRibbonAmongComponents(nullptr), nullptr);

  QObject other;
  SetComponentOwner(ribbon, &other);
  EXPECT_EQ(OwnedComponents(&owner), QList<QObject *>({popup.data()}));
  EXPECT_EQ(FindRibbonAmongComponents(&owner), nullptr);
  SetComponentOwner(ribbon, nullptr);
  EXPECT_EQ(ComponentOwner(ribbon), nullptr);

  {
    QObject shortLived;
    SetComponentOwner(popup, &shortLived);
    EXPECT_TRUE(OwnedComponents(&owner).isEmpty());
  }
  EXPECT_TRUE(popup.isNull());

  // A component that goes first leaves its owner's list.
  auto *gone = new QObject;
  SetComponentOwner(gone, &owner);
  delete gone;
  EXPECT_TRUE(OwnedComponents(&owner).isEmpty());
}

TEST(RibbonComponents, ImageList)
{
  TKivRibbonImageList list;
  QImage red(32, 32, QImage::Format_ARGB32);
  red.fill(Qt::red);
  list.Add(red);
  EXPECT_EQ(list.Count(), 1);
  const QImage small = list.Bitmap(QSize(16, 16), 0);
  EXPECT_EQ(small.size(), QSize(16, 16));
  EXPECT_EQ(small.pixel(8, 8), 0xFFFF0000u);
  EXPECT_TRUE(list.Bitmap(QSize(16, 16), 1).isNull());
  EXPECT_TRUE(list.Bitmap(QSize(16, 16), -1).isNull());
}

} // namespace

namespace {

TEST(RibbonGroupRealFont, CaptionWidthsStayInRange)
{
  ResetRibbonTextMeasurer();
  TKivRibbonGroup g;
  g.SetCaption("Zwischenablage");
  const float w = g.PreferredWidth();
  EXPECT_GT(w, 80);
  EXPECT_LT(w, 140);
  EXPECT_EQ(w, std::ceil(w));
  g.SetCaption("Ansicht");
  EXPECT_EQ(g.PreferredWidth(), 80);
  g.SetCaption(QString(80, QLatin1Char('m')));
  EXPECT_GT(g.PreferredWidth(), 400);
}

} // namespace
