// The status bar's defaults, handles, progress arithmetic, colour following and layout, measured
// with the fixed-advance measurer so every width is exact.
#include <gtest/gtest.h>

#include <QImage>

#include "FixedMeasurer.h"
#include "platform/gui/EdgeAlign.h"
#include "ribbon/kivRibbon.StatusBar.h"
#include "ribbon/kivRibbon.Styler.h"
#include "ribbon/kivRibbon.WindowSupport.h"

using namespace kivRibbon;

namespace {

// Drives a status bar docked on a borderless 1000 x 600 form that is never shown, and checks the
// geometry, colours and pixels that result. Setters correct their input, and Layout() then returns
// the computed rectangles and caption, so most numbers can be checked without painting. The form
// gets its flags and size before the bar is created, because docking and the resize handles depend
// on both. Handle visibility is asked with isVisibleTo, since isVisible is false for any child of
// a hidden window.
class StatusBar : public ::testing::Test {
protected:
  void SetUp() override
  {
    SetRibbonTextMeasurer(std::make_unique<TFixedMeasurer>());
    Form.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    Form.resize(1000, 600);
    // The form is the parent and frees the bar, so the pointer needs no delete.
    Bar = new TKivRibbonStatusBar(&Form);
  }
  // The measurer is shared by the process; later tests must not inherit the fixed one.
  void TearDown() override { ResetRibbonTextMeasurer(); }
  QWidget Form;
  TKivRibbonStatusBar *Bar = nullptr;
};

TEST_F(StatusBar, DefaultsAndHandlesOnABorderlessForm)
{
  EXPECT_EQ(Bar->LeftText(), QStringLiteral("Bereit"));
  EXPECT_FALSE(Bar->ProgressVisible());
  EXPECT_EQ(Bar->geometry(), QRect(0, 572, 1000, 28)) << "docked at the bottom, 28 high";
  EXPECT_EQ(Bar->AccentColor(), 0xFF2D4B73u);
  EXPECT_EQ(Bar->TopBorderColor(), 0xFF2D4B73u);
  EXPECT_EQ(Bar->BarColor(), 0xFFF7F9FBu);
  EXPECT_TRUE(Bar->BottomResizeHandle()->isVisibleTo(Bar));
  // The default border of 5 lies along the lower edge: 28 - 5 = 23.
  EXPECT_EQ(Bar->BottomResizeHandle()->geometry(), QRect(0, 23, 1000, 5));
  EXPECT_TRUE(Bar->SizeGripHandle()->isVisibleTo(Bar));
  // A square as high as the bar at its right end: 1000 - 28 = 972.
  EXPECT_EQ(Bar->SizeGripHandle()->geometry(), QRect(972, 0, 28, 28));

  Form.setWindowState(Qt::WindowMaximized); // maximized: neither
  // The test asks for the refresh itself after each state change, so it does not depend on events
  // reaching a hidden form.
  Bar->RefreshWindowState();
  EXPECT_FALSE(Bar->BottomResizeHandle()->isVisibleTo(Bar));
  EXPECT_FALSE(Bar->SizeGripHandle()->isVisibleTo(Bar));
  Form.setWindowState(Qt::WindowNoState);
  Bar->RefreshWindowState();
  Bar->SetShowSizeGrip(false);
  // The grip has its own switch; the bottom handle follows the window state alone here.
  EXPECT_TRUE(Bar->BottomResizeHandle()->isVisibleTo(Bar));
  EXPECT_FALSE(Bar->SizeGripHandle()->isVisibleTo(Bar));
  Bar->SetResizeBorderThickness(1); // at least 3
  EXPECT_EQ(Bar->ResizeBorderThickness(), 3.0f);
  EXPECT_EQ(Bar->BottomResizeHandle()->height(), 3);

  QWidget framed; // a form with a border: neither
  auto *other = new TKivRibbonStatusBar(&framed);
  EXPECT_FALSE(other->BottomResizeHandle()->isVisibleTo(other));
  EXPECT_FALSE(other->SizeGripHandle()->isVisibleTo(other));
}

TEST_F(StatusBar, ProgressValuesAreClampedAndShownAsWholePercent)
{
  Bar->SetProgressVisible(true);
  // A maximum of 0 becomes 1, so the share of value to maximum never divides by zero.
  Bar->SetProgressMax(0);
  EXPECT_EQ(Bar->ProgressMax(), 1.0f);
  Bar->SetProgressMax(100);
  Bar->SetProgressValue(150);
  EXPECT_EQ(Bar->ProgressValue(), 100.0f);
  EXPECT_EQ(Bar->Layout().ProgressCaption, QStringLiteral("100%"));
  Bar->SetProgressValue(-3);
  EXPECT_EQ(Bar->ProgressValue(), 0.0f);
  EXPECT_EQ(Bar->Layout().ProgressCaption, QStringLiteral("0%"));
  // 12.5 gives 12 and 13.5 gives 14; rounding halves up would give 13 for the first.
  Bar->SetProgressValue(12.5f); // half to even
  EXPECT_EQ(Bar->Layout().ProgressCaption, QStringLiteral("12%"));
  Bar->SetProgressValue(13.5f);
  EXPECT_EQ(Bar->Layout().ProgressCaption, QStringLiteral("14%"));
  // A text of its own replaces the percentage.
  Bar->SetProgressText(QStringLiteral("Export"));
  EXPECT_EQ(Bar->Layout().ProgressCaption, QStringLiteral("Export"));
  Bar->SetProgressHeight(1);
  EXPECT_EQ(Bar->ProgressHeight(), 4.0f);
  Bar->SetProgressMax(10); // lowers the value
  Bar->SetProgressValue(10);
  Bar->SetProgressMax(5);
  EXPECT_EQ(Bar->ProgressValue(), 5.0f);
}

TEST_F(StatusBar, LayoutNumbers)
{
  Bar->SetProgressVisible(true);
  Bar->SetProgressValue(50);
  // 1,000 wide: bar 150; grip 28 + 2; progress text "50%" = 3 x 6 + 1 -> 36 at least.
  TKivRibbonStatusBarLayout l = Bar->Layout();
  EXPECT_EQ(l.GripSpace, 30.0f);
  // 1000 less the grip space of 30 and a margin of 10.
  EXPECT_EQ(l.RightEdge, 960.0f);
  EXPECT_EQ(l.RightBlock, 260.0f);
  // "50%" measures 19 and is widened to 36, which keeps the bar from moving as the digits change:
  // 960 - 36 = 924.
  EXPECT_EQ(l.ProgressText, QRectF(924, 0, 36, 28));
  // Ends 8 before the text: 924 - 8 - 150 = 766. The height of 8 is centred in 28, hence y = 10.
  EXPECT_EQ(l.ProgressBar, QRectF(766, 10, 150, 8));
  // 50 of 100 fills half of the 150.
  EXPECT_EQ(l.ProgressFill.width(), 75.0);
  // Runs from 10 to 690, which is 10 short of the right block's start at 960 - 260 = 700.
  EXPECT_EQ(l.LeftText, QRectF(10, 0, 680, 28));

  // 300 wide: 0.2 x 300 = 60 is raised to 120.
  Bar->resize(300, 28);
  l = Bar->Layout();
  EXPECT_EQ(l.ProgressBar.width(), 120.0);
  // The right block leaves no room, and the width stops at 0.
  EXPECT_EQ(l.LeftText.width(), 0.0);

  // Without progress, a right text "Mandant 1" (9 x 6 + 1 + 12 = 67) ends at the right edge.
  Bar->resize(1000, 28);
  Bar->SetProgressVisible(false);
  Bar->SetRightText(QStringLiteral("Mandant 1"));
  l = Bar->Layout();
  // 960 - 67 = 893.
  EXPECT_EQ(l.RightText, QRectF(893, 0, 67, 28));
  EXPECT_EQ(l.RightBlock, 67.0f);

  // Docked children push the texts: one right (60 wide), one left (40 wide).
  auto *rechts = new QWidget(Bar);
  rechts->resize(60, 28);
  SetAlign(rechts, TAlignLayout::Right);
  auto *links = new QWidget(Bar);
  links->resize(40, 28);
  SetAlign(links, TAlignLayout::Left);
  // SetAlign only states the wish here; the positions read below are those after this pass.
  Realign(Bar);
  l = Bar->Layout();
  // This reduces to 8 left of the right child's left edge; grip space and margin are not taken off
  // a second time.
  EXPECT_EQ(l.RightEdge, 1000.0f - (1000 - rechts->x() + 8));
  EXPECT_EQ(l.RightText.right(), l.RightEdge);
  EXPECT_EQ(l.LeftText.left(), links->x() + 40 + 8.0);
  // Among siblings, a later place in children() means further in front, so the grip keeps
  // receiving the mouse.
  EXPECT_GT(Bar->children().indexOf(Bar->SizeGripHandle()), Bar->children().indexOf(rechts))
      << "the handles stay in front of children added later";
}

TEST_F(StatusBar, AccentCarriesTheColoursThatFollowIt)
{
  EXPECT_EQ(Bar->GripColor(), 0xFF6A7078u) << "the grip starts apart from the accent";
  // A colour follows when it equals the accent being replaced. The fill does and changes along;
  // the grip differs and stays.
  Bar->SetAccentColor(0xFF2D4B00);
  EXPECT_EQ(Bar->GripColor(), 0xFF6A7078u);
  EXPECT_EQ(Bar->ProgressFillColor(), 0xFF2D4B00u);
  // Made equal to the current accent, the grip joins the followers at the next change.
  Bar->SetGripColor(0xFF2D4B00);
  Bar->SetTopBorderColor(0xFF112233);
  Bar->SetAccentColor(0xFFAA0000);
  EXPECT_EQ(Bar->GripColor(), 0xFFAA0000u);
  EXPECT_EQ(Bar->ProgressFillColor(), 0xFFAA0000u);
  // The bar passes its grip colour on to the handle that paints it.
  EXPECT_EQ(Bar->SizeGripHandle()->GripColor(), 0xFFAA0000u);
  EXPECT_EQ(Bar->TopBorderColor(), 0xFF112233u) << "set apart, it stays";
}

TEST_F(StatusBar, AConnectedStylerPushesItsColoursAgain)
{
  TKivRibbonStyler styler;
  // Connecting pushes the styler's colours at once, including the accent into the grip.
  Bar->SetStyleManager(&styler);
  EXPECT_EQ(Bar->BarColor(), styler.StatusBarColor());
  EXPECT_EQ(Bar->GripColor(), styler.StatusBarAccentColor());
  // A colour set directly holds only until the styler's next push.
  Bar->SetBarColor(0xFF010203);
  EXPECT_EQ(Bar->BarColor(), 0xFF010203u);
  styler.SetStatusBarColor(0xFF445566);
  EXPECT_EQ(Bar->BarColor(), 0xFF445566u);
  Bar->SetStyleManager(nullptr);
  styler.SetStatusBarColor(0xFF778899);
  EXPECT_EQ(Bar->BarColor(), 0xFF445566u) << "no longer a client";
}

TEST_F(StatusBar, TopStripAndSeparatorArePainted)
{
  Bar->SetTopBorderColor(0xFFC00000);
  Bar->SetTopBorderThickness(2);
  // grab() renders the widget although the form is not on screen.
  QImage bild = Bar->grab().toImage();
  EXPECT_EQ(bild.pixelColor(5, 0), QColor(0xC0, 0, 0));
  // x = 5 lies left of the text, which starts at 10, so no glyph can disturb the pixel.
  EXPECT_EQ(bild.pixelColor(5, 14), QColor::fromRgba(0xFFF7F9FB)) << "the bar's face";
  Bar->SetTopBorderThickness(0);
  bild = Bar->grab().toImage();
  // Neither the strip's colour nor the face: the two checks together leave only a separate line.
  EXPECT_NE(bild.pixelColor(5, 0), QColor(0xC0, 0, 0)) << "no top strip";
  EXPECT_NE(bild.pixelColor(5, 0), QColor::fromRgba(0xFFF7F9FB)) << "the separator line stays at the top";
}

} // namespace
