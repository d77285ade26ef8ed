// The ribbon with the controls it hosts: a group laying out real ribbon buttons (large buttons
// alone at their preferred width, small ones in columns of three, separators closing columns, a
// button's size change laying the page out again), a styler pushing its colours to the ribbon,
// and the quick access bar in the caption row, below the tabs and in the compact presentation.
#include <gtest/gtest.h>

#include <QTest>

#include "ribbon/RibbonFixture.h"
#include "ribbon/kivRibbon.Group.h"

using namespace kivRibbon;

namespace {
using RibbonHosted = RibbonForm;
} // namespace

#include "ribbon/kivRibbon.Button.h"

namespace {

TKivRibbonButton *Button(TKivRibbonGroup *AGroup, const QString &ACaption, bool ALarge)
{
  auto *b = new TKivRibbonButton(AGroup);
  b->SetLayout(ALarge ? TKivRibbonButtonLayout::blLarge : TKivRibbonButtonLayout::blSmall);
  b->SetCaption(ACaption);
  return b;
}

TEST_F(RibbonHosted, LargeButtonsColumnsAndSeparators)
{
  TKivRibbonPage *page = AddPage("Start");
  auto *group = new TKivRibbonGroup(page);
  TKivRibbonButton *neu = Button(group, "Neu", true);
  TKivRibbonButton *a = Button(group, "Kopieren", false);
  TKivRibbonButton *b = Button(group, "Ausschneiden", false);
  TKivRibbonButton *c = Button(group, "Einfügen", false);
  TKivRibbonButton *d = Button(group, "Format", false);
  auto *sep = new TKivRibbonSeparator(group);
  TKivRibbonButton *open = Button(group, "Öffnen", true);
  Form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));

  // The page is 106 high, so the group is 105: content 2..(W - 6) x 2..86, 84 high; rows of 24
  // from y 10; large buttons at y 4 and 84 high.
  ASSERT_EQ(group->height(), 105);
  EXPECT_FLOAT_EQ(neu->PreferredWidth(), 52);
  EXPECT_EQ(neu->geometry(), QRect(4, 4, 52, 84));
  float x = 4 + 52 + 3;
  const float col1 = std::max({34.f, a->PreferredWidth(), b->PreferredWidth(), c->PreferredWidth()});
  EXPECT_EQ(a->geometry(), QRectF(x, 10, col1, 24).toRect());
  EXPECT_EQ(b->geometry(), QRectF(x, 34, col1, 24).toRect());
  EXPECT_EQ(c->geometry(), QRectF(x, 58, col1, 24).toRect());
  x += col1 + 3;
  const float col2 = std::max(34.f, d->PreferredWidth());
  EXPECT_EQ(d->geometry(), QRectF(x, 10, col2, 24).toRect());
  x += col2 + 3;
  EXPECT_EQ(sep->geometry(), QRectF(x, 6, 8, 76).toRect());
  x += 8 + 3;
  EXPECT_EQ(open->geometry(), QRectF(x, 4, open->PreferredWidth(), 84).toRect());
  const float expected = 4 + 52 + 3 + col1 + 3 + col2 + 3 + 5 + 3 + open->PreferredWidth() + 3 - 3 + 4;
  EXPECT_FLOAT_EQ(group->PreferredWidth(), std::max(80.f, expected));
  EXPECT_EQ(group->width(), int(group->PreferredWidth()));

  // A longer caption asks the page for a new layout: the group grows with its button.
  const int before = group->width();
  open->SetCaption("Öffnen und weiterbearbeiten");
  EXPECT_GT(group->width(), before);
}

} // namespace

#include "ribbon/kivRibbon.Styler.h"

namespace {

TEST_F(RibbonHosted, StylerPushesItsColoursToTheRibbon)
{
  auto *styler = new TKivRibbonStyler(Form.get());
  Ribbon->SetStyleManager(styler);
  EXPECT_EQ(styler->Ribbon(), Ribbon);
  styler->SetStyle(TKivRibbonStyle::krsStyle2026Black);
  EXPECT_EQ(Ribbon->Style(), TKivRibbonStyle::krsStyle2026Black);
  EXPECT_EQ(Ribbon->HeaderColor(), 0xFF2F3337u);
  // A colour written on the ribbon goes to the styler, which pushes it back.
  Ribbon->SetButtonColor(0xFF123456);
  EXPECT_EQ(styler->ButtonColor(), 0xFF123456u);
  EXPECT_EQ(Ribbon->ButtonColor(), 0xFF123456u);
  Ribbon->SetStyle(TKivRibbonStyle::krsStyle2026Gray);
  EXPECT_EQ(styler->Style(), TKivRibbonStyle::krsStyle2026Gray);
  EXPECT_EQ(Ribbon->HeaderColor(), 0xFFF2F2F2u);
  // Freeing the styler leaves the ribbon without a manager and its colours as they were.
  delete styler;
  EXPECT_EQ(Ribbon->StyleManager(), nullptr);
  Ribbon->SetButtonColor(0xFF654321);
  EXPECT_EQ(Ribbon->ButtonColor(), 0xFF654321u);
}

} // namespace

#include "ribbon/kivRibbon.QuickAccessBar.h"

namespace {

TEST_F(RibbonHosted, QuickAccessBarGeometry)
{
  AddPage("Start");
  auto *bar = new TKivRibbonQuickAccessBar(Ribbon);
  ASSERT_EQ(Ribbon->QuickAccessBar(), bar);
  Ribbon->UpdateLayout();
  // In the caption row: everything below it moves down by 1.
  EXPECT_EQ(Ribbon->HeaderQATShift(), 1);
  EXPECT_EQ(bar->geometry(), QRect(8, 2, 42, 28));
  EXPECT_EQ(Ribbon->QuickAccessBarRect(), QRectF(8, 2, 42, 28));
  EXPECT_EQ(Ribbon->AppButtonBounds(), QRectF(6, 33, 54, 24));
  EXPECT_EQ(Ribbon->TabRect(0), QRectF(68, 32, 76, 28));
  EXPECT_EQ(Ribbon->HelpButtonBounds().top(), 35);
  EXPECT_EQ(Ribbon->CollapseButtonBounds().top(), 35);
  EXPECT_EQ(Ribbon->CaptionTextRect().left(), 58);
  EXPECT_EQ(Ribbon->PageAreaRect().top(), 59);
  Ribbon->Collapse();
  EXPECT_EQ(Ribbon->height(), 61);
  Ribbon->Expand();
  EXPECT_EQ(Ribbon->height(), 166);

  // Below the tabs: no shift, the page area starts below the bar. The ribbon gives the bar the
  // whole width, then the bar's own layout takes its preferred width again.
  Ribbon->SetShowQATBelow(true);
  EXPECT_EQ(Ribbon->HeaderQATShift(), 0);
  EXPECT_EQ(bar->geometry(), QRect(8, 60, 42, 28));
  EXPECT_EQ(Ribbon->QuickAccessBarRect(), QRectF(QPointF(8, 60), QPointF(972, 88)));
  EXPECT_EQ(Ribbon->PageAreaRect().top(), 92);
  EXPECT_EQ(Ribbon->PageByIndex(0)->geometry().top(), 93);
  Ribbon->Collapse();
  EXPECT_EQ(Ribbon->height(), 92);
  Ribbon->Expand();

  // Compact: the bar in the toolbar row at C + 12.
  Ribbon->SetShowQATBelow(false);
  CompactPresentation(*Ribbon);
  EXPECT_EQ(bar->geometry(), QRect(8, 42, 42, 28));
  EXPECT_EQ(Ribbon->QuickAccessBarRect(), QRectF(8, 42, 42, 28));

  // A hidden bar shifts nothing; a freed one is forgotten.
  Ribbon->SetPresentationMode(TKivRibbonPresentationMode::rpmClassic);
  bar->hide();
  EXPECT_EQ(Ribbon->HeaderQATShift(), 0);
  delete bar;
  EXPECT_EQ(Ribbon->QuickAccessBar(), nullptr);
  EXPECT_TRUE(Ribbon->QuickAccessBarRect().isNull());
}

} // namespace
