// The ribbon control: its page list, properties and styles, the geometry of both presentations,
// the expanded state and the height switch, pointer handling on tabs and window buttons, and what
// it paints.
#include <gtest/gtest.h>

#include <QFile>
#include <cmath>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTest>

#include "platform/gui/EdgeAlign.h"
#include "platform/rtl/Exception.h"
#include "ribbon/RibbonFixture.h"
#include "ribbon/kivRibbon.Group.h"

using namespace kivRibbon;
using B = TKivRibbonWindowButton;

namespace {

using RibbonControl = RibbonForm;

TEST_F(RibbonControl, ConstructionDefaults)
{
  EXPECT_EQ(Ribbon->width(), 980);
  EXPECT_EQ(Ribbon->height(), 166);
  EXPECT_EQ(Ribbon->pos(), QPoint(0, 0));
  EXPECT_EQ(Ribbon->AppButtonCaption(), "File");
  EXPECT_EQ(Ribbon->Caption(), "kivRibbon");
  EXPECT_EQ(Ribbon->CaptionHeight(), 30);
  EXPECT_EQ(Ribbon->TabHeight(), 28);
  EXPECT_EQ(Ribbon->WindowButtons().ToByte(), 14);
  EXPECT_EQ(Ribbon->Style(), TKivRibbonStyle::krsStyle2026White);
  EXPECT_EQ(Ribbon->ButtonAccentColor(), 0xFF2A6FD6u);
  EXPECT_EQ(Ribbon->MutedTextColor(), 0xFF6A7078u);
  EXPECT_EQ(Ribbon->QATButtonCheckedColor(), 0xFFD5E3F5u);
  EXPECT_EQ(Ribbon->FaceColor(), 0u);
  EXPECT_EQ(Ribbon->EffectiveFaceColor(), 0xFFFFFFFFu);
  EXPECT_EQ(Ribbon->ActivePageIndex(), 0);
  EXPECT_EQ(Ribbon->PageCount(), 0);
  EXPECT_EQ(Ribbon->ActivePage(), nullptr);
  EXPECT_EQ(Ribbon->EffectivePresentationMode(), TKivRibbonPresentationMode::rpmClassic);
  EXPECT_EQ(Ribbon->Pages(), "(0 pages)");
}

TEST_F(RibbonControl, TabOrderVisibilityAndActiveIndex)
{
  TKivRibbonPage *two = AddPage("Zwei");
  TKivRibbonPage *none = AddPage("Ohne");
  TKivRibbonPage *zero = AddPage("Null");
  TKivRibbonPage *hidden = AddPage("Versteckt");
  two->SetTabIndex(2);
  zero->SetTabIndex(0);
  hidden->SetTabVisible(false);
  ASSERT_EQ(Ribbon->PageCount(), 3);
  EXPECT_EQ(Ribbon->PageByIndex(0), zero);
  EXPECT_EQ(Ribbon->PageByIndex(1), two);
  EXPECT_EQ(Ribbon->PageByIndex(2), none);
  EXPECT_TRUE(hidden->isHidden());
  EXPECT_TRUE(hidden->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(Ribbon->Pages(), "(3 pages)");
  EXPECT_THROW(Ribbon->PageByIndex(3), EArgumentOutOfRangeException);
  EXPECT_THROW(Ribbon->PageByIndex(-1), EArgumentOutOfRangeException);

  Ribbon->SetActivePageIndex(7);
  EXPECT_EQ(Ribbon->ActivePageIndex(), 2);
  EXPECT_EQ(Ribbon->ActivePage(), none);
  Ribbon->SetActivePageIndex(-4);
  EXPECT_EQ(Ribbon->ActivePageIndex(), 0);

  // Only the active page shows, below the tab strip between the page margins.
  EXPECT_FALSE(zero->isHidden());
  EXPECT_TRUE(two->isHidden());
  EXPECT_EQ(zero->geometry(), QRect(8, 59, 964, 106));

  delete zero;
  EXPECT_EQ(Ribbon->PageCount(), 2);
  EXPECT_EQ(Ribbon->PageByIndex(0), two);
  delete two;
  delete none;
  EXPECT_EQ(Ribbon->PageCount(), 0);
  EXPECT_EQ(Ribbon->ActivePageIndex(), -1);
  Ribbon->SetActivePageIndex(3);
  EXPECT_EQ(Ribbon->ActivePageIndex(), -1);
}

TEST_F(RibbonControl, SettersClampAndIgnoreTinyChanges)
{
  Ribbon->SetCaptionHeight(10);
  EXPECT_EQ(Ribbon->CaptionHeight(), 24);
  Ribbon->SetResizeBorderThickness(1);
  EXPECT_EQ(Ribbon->ResizeBorderThickness(), 3);
  Ribbon->SetTabHeight(-3);
  EXPECT_EQ(Ribbon->TabHeight(), 24);
  Ribbon->SetPageLeftMargin(-2);
  EXPECT_EQ(Ribbon->PageLeftMargin(), 0);
  Ribbon->SetPageRightMargin(12.005f);
  Ribbon->SetPageRightMargin(12.01f);
  EXPECT_FLOAT_EQ(Ribbon->PageRightMargin(), 12.005f);
}

TEST_F(RibbonControl, StylePresets)
{
  Ribbon->SetHeaderColor(0xFF102030);
  Ribbon->SetStyle(TKivRibbonStyle::krsCustom);
  EXPECT_EQ(Ribbon->HeaderColor(), 0xFF102030u);
  EXPECT_EQ(Ribbon->Style(), TKivRibbonStyle::krsCustom);
  Ribbon->SetStyle(TKivRibbonStyle::krsStyle2026White);
  EXPECT_EQ(Ribbon->HeaderColor(), 0xFFFFFFFFu);

  Ribbon->SetFaceColor(0xFF00FF00);
  Ribbon->SetStyle(TKivRibbonStyle::krsStyle2026Black);
  EXPECT_EQ(Ribbon->HeaderColor(), 0xFF2F3337u);
  EXPECT_EQ(Ribbon->SurfaceColor(), 0xFF2B2D30u);
  EXPECT_EQ(Ribbon->QATBorderColor(), 0xFF6A7078u);
  EXPECT_EQ(Ribbon->FaceColor(), 0xFF00FF00u); // a preset leaves the face colour alone
  EXPECT_EQ(Ribbon->TabGlyphCollections(), QStringList({"RibbonIconsWhite", "RibbonIconsColor"}));
  Ribbon->SetFaceColor(0);
  EXPECT_EQ(Ribbon->HeaderForegroundColor(), 0xFFFFFFFFu);
  Ribbon->SetHeaderTextColor(0xFF123456);
  EXPECT_EQ(Ribbon->HeaderForegroundColor(), 0xFF123456u);

  Ribbon->SetStyle(TKivRibbonStyle::krsStyle2026Pink);
  EXPECT_EQ(Ribbon->ButtonAccentColor(), 0xFFE25598u);
  EXPECT_EQ(Ribbon->TextColor(), 0xFF5C4650u);
  Ribbon->SetStyle(TKivRibbonStyle::krsStyle2026Gray);
  EXPECT_EQ(Ribbon->ButtonHotColor(), 0xFFC7CCD2u);
  EXPECT_EQ(Ribbon->TabGlyphCollections(), QStringList({"RibbonIconsColor", "RibbonIconsWhite"}));
}

TEST_F(RibbonControl, DerivedColours)
{
  // White preset: the header does not contrast with the face; the accent differs from the header.
  EXPECT_FALSE(Ribbon->HeaderContrastsWithFace());
  EXPECT_EQ(Ribbon->TabAccentTextColor(), 0xFF2A6FD6u);
  EXPECT_EQ(Ribbon->HeaderForegroundColor(), 0xFF444648u);
  EXPECT_EQ(Ribbon->GlyphAccentColor(), 0u);
  Ribbon->SetUseStyleGlyphColors(true);
  EXPECT_EQ(Ribbon->GlyphAccentColor(), 0xFF2A6FD6u);
  Ribbon->SetButtonAccentColor(0xFFF0F0F0); // luminance within 28 of the white header
  EXPECT_EQ(Ribbon->TabAccentTextColor(), Ribbon->TextColor());
  Ribbon->SetHeaderColor(0xFF203040);
  EXPECT_TRUE(Ribbon->HeaderContrastsWithFace());
  EXPECT_NEAR(ColorLuminance(0xFF203040), 0.299 * 0x20 + 0.587 * 0x30 + 0.114 * 0x40, 1e-4);
}

TEST_F(RibbonControl, TabWidthsWithTheFixedMeasurer)
{
  // Bold at 12: 7 per character, + 1 for the measurement, + 30; hints at 10: 5 per character + 1 + 16.
  struct Fall {
    QString Caption, Glyph, Hint;
    float Width;
  };
  const Fall faelle[] = {
      {"A", "", "", 76},
      {"Start", "", "", 76},
      {"Einfügen", "", "", 87},
      {"Sendenempfangen", "", "", 136},
      {"Ein|fügen", "", "", 94},
      {"Einfügen", "add", "", 109},
      {"Einfügen", "", "A", 115},
      {"Einfügen", "add", "AB", 142},
      {QString(40, QLatin1Char('x')), "", "", 200},
  };
  for (const Fall &f : faelle) {
    TKivRibbonPage page;
    page.SetCaption(f.Caption);
    page.SetGlyph(f.Glyph);
    page.SetShortCutHint(f.Hint);
    EXPECT_FLOAT_EQ(Ribbon->TabWidth(&page), f.Width) << f.Caption.toStdString() << " " << f.Hint.toStdString();
  }
  TKivRibbonPage page;
  page.SetCaption("Einfügen");
  page.SetGlyph("add");
  page.SetShortCutHint("A");
  Ribbon->SetShowTabImages(false);
  Ribbon->SetShowTabShortCutHints(false);
  EXPECT_FLOAT_EQ(Ribbon->TabWidth(&page), 87);
}

TEST_F(RibbonControl, ClassicGeometry)
{
  AddPage("Start");
  AddPage("Einfügen");
  AddPage("Ansicht");
  EXPECT_EQ(Ribbon->AppButtonBounds(), QRectF(6, 32, 54, 24));
  EXPECT_EQ(Ribbon->TabRect(0), QRectF(68, 31, 76, 28));
  EXPECT_EQ(Ribbon->TabRect(1), QRectF(146, 31, 87, 28));
  EXPECT_EQ(Ribbon->TabRect(2), QRectF(235, 31, 80, 28));
  EXPECT_TRUE(Ribbon->TabRect(3).isNull());
  EXPECT_EQ(Ribbon->HelpButtonBounds(), QRectF(QPointF(922, 34), QPointF(944, 54)));
  EXPECT_EQ(Ribbon->CollapseButtonBounds(), QRectF(QPointF(950, 34), QPointF(972, 54)));
  EXPECT_EQ(Ribbon->PageAreaRect(), QRectF(QPointF(0, 58), QPointF(980, 166)));
  EXPECT_EQ(Ribbon->CaptionTextRect(), QRectF(QPointF(8, 0), QPointF(968, 30)));
  EXPECT_FLOAT_EQ(Ribbon->MaxHeaderQATWidth(), 828);
  EXPECT_TRUE(Ribbon->QuickAccessBarRect().isNull());
  EXPECT_EQ(Ribbon->HeaderQATShift(), 0);

  Ribbon->SetAppButtonVisible(false);
  EXPECT_TRUE(Ribbon->AppButtonBounds().isNull());
  EXPECT_EQ(Ribbon->TabRect(0).left(), 8);

  // Window buttons from the right: close, maximize, minimize, 38 wide each.
  EXPECT_TRUE(Ribbon->WindowButtonBounds(B::rwbClose).isNull());
  Ribbon->SetShowWindowButtons(true);
  EXPECT_EQ(Ribbon->WindowButtonBounds(B::rwbClose), QRectF(QPointF(936, 0), QPointF(974, 30)));
  EXPECT_EQ(Ribbon->WindowButtonBounds(B::rwbMaximize), QRectF(QPointF(898, 0), QPointF(936, 30)));
  EXPECT_EQ(Ribbon->WindowButtonBounds(B::rwbMinimize), QRectF(QPointF(860, 0), QPointF(898, 30)));
  EXPECT_FLOAT_EQ(Ribbon->WindowButtonsEdge(), 860);
  EXPECT_EQ(Ribbon->CaptionTextRect().right(), 852);
  EXPECT_FLOAT_EQ(Ribbon->MaxHeaderQATWidth(), 712);
  Ribbon->SetWindowButtons({B::rwbClose});
  EXPECT_EQ(Ribbon->WindowButtonBounds(B::rwbClose), QRectF(QPointF(936, 0), QPointF(974, 30)));
  EXPECT_TRUE(Ribbon->WindowButtonBounds(B::rwbMinimize).isNull());
  EXPECT_EQ(Ribbon->CaptionTextRect().right(), 980 - 52);
  EXPECT_EQ(Ribbon->WindowButtonAt(QPointF(950, 10)), B::rwbClose);
  EXPECT_EQ(Ribbon->WindowButtonAt(QPointF(900, 10)), B::rwbNone);

  // A narrow ribbon still gives the caption 80.
  Ribbon->setFixedWidth(120);
  EXPECT_EQ(Ribbon->CaptionTextRect(), QRectF(QPointF(8, 0), QPointF(88, 30)));
}

TEST_F(RibbonControl, CompactGeometry)
{
  AddPage("Start");
  Ribbon->SetShowWindowButtons(true);
  CompactPresentation(*Ribbon);
  EXPECT_EQ(Ribbon->height(), 83);
  // Traffic lights from the left: close, minimize, maximize, 12 across with 8 between.
  EXPECT_EQ(Ribbon->WindowButtonBounds(B::rwbClose), QRectF(12, 9, 12, 12));
  EXPECT_EQ(Ribbon->WindowButtonBounds(B::rwbMinimize), QRectF(32, 9, 12, 12));
  EXPECT_EQ(Ribbon->WindowButtonBounds(B::rwbMaximize), QRectF(52, 9, 12, 12));
  EXPECT_FLOAT_EQ(Ribbon->WindowButtonsEdge(), 64);
  EXPECT_EQ(Ribbon->CaptionTextRect(), QRectF(QPointF(72, 0), QPointF(908, 30)));
  EXPECT_EQ(Ribbon->CollapseButtonBounds(), QRectF(QPointF(946, 38), QPointF(972, 75)));
  EXPECT_TRUE(Ribbon->AppButtonBounds().isNull());
  EXPECT_TRUE(Ribbon->HelpButtonBounds().isNull());
  EXPECT_TRUE(Ribbon->TabRect(0).isNull());
  EXPECT_TRUE(Ribbon->PageByIndex(0)->isHidden());
  Ribbon->Collapse();
  EXPECT_EQ(Ribbon->height(), 30);
  EXPECT_EQ(Ribbon->CollapseButtonBounds(), QRectF(QPointF(946, 4), QPointF(972, 26)));
  Ribbon->Expand();
  EXPECT_EQ(Ribbon->height(), 83);
  // The lights keep 12 across down to the smallest caption height.
  Ribbon->SetCaptionHeight(24);
  EXPECT_EQ(Ribbon->WindowButtonBounds(B::rwbClose), QRectF(12, 6, 12, 12));
  EXPECT_EQ(Ribbon->height(), 77);
}

TEST_F(RibbonControl, ExpandedStateAndPresentationHeights)
{
  TKivRibbonPage *page = AddPage("Start");
  Form->show();
  EXPECT_EQ(Ribbon->height(), 166);
  Ribbon->Collapse();
  EXPECT_EQ(Ribbon->height(), 60);
  EXPECT_TRUE(page->isHidden());
  Ribbon->Expand();
  EXPECT_EQ(Ribbon->height(), 166);
  EXPECT_FALSE(page->isHidden());

  Ribbon->resize(Ribbon->width(), 200);
  EXPECT_FLOAT_EQ(Ribbon->ClassicExpandedHeight(), 200);
  Ribbon->Collapse();
  EXPECT_EQ(Ribbon->height(), 60);
  Ribbon->Expand();
  EXPECT_EQ(Ribbon->height(), 200);

  CompactPresentation(*Ribbon);
  EXPECT_EQ(Ribbon->height(), 83);
  EXPECT_TRUE(page->isHidden());
  Ribbon->resize(Ribbon->width(), 120); // the compact height stays fixed
  EXPECT_EQ(Ribbon->height(), 83);
  Ribbon->SetPresentationMode(TKivRibbonPresentationMode::rpmClassic);
  EXPECT_EQ(Ribbon->height(), 200);
  EXPECT_FALSE(page->isHidden());
  Ribbon->SetPresentationMode(TKivRibbonPresentationMode::rpmAuto);
  EXPECT_EQ(Ribbon->height(), 200);
  EXPECT_EQ(Ribbon->EffectivePresentationMode(), TKivRibbonPresentationMode::rpmClassic);
}

TEST_F(RibbonControl, HeightSwitchWhileHiddenKeepsTheClassicHeight)
{
  // Resize events of a hidden widget arrive only at the showing; they must not overwrite the
  // classic height with one from before a switch.
  AddPage("Start");
  Ribbon->resize(Ribbon->width(), 190);
  CompactPresentation(*Ribbon);
  EXPECT_EQ(Ribbon->height(), 83);
  EXPECT_FLOAT_EQ(Ribbon->ClassicExpandedHeight(), 190);
  Ribbon->SetPresentationMode(TKivRibbonPresentationMode::rpmClassic);
  EXPECT_EQ(Ribbon->height(), 190);
  Ribbon->Collapse();
  Form->show();
  EXPECT_EQ(Ribbon->height(), 60);
  Ribbon->Expand();
  EXPECT_EQ(Ribbon->height(), 190);
  EXPECT_EQ(Ribbon->geometry(), QRect(0, 0, 980, 190));

  // What is docked below the ribbon follows its height.
  auto *client = new QWidget(Form.get());
  SetAlign(client, TAlignLayout::Client);
  client->show();
  EXPECT_EQ(client->geometry(), QRect(0, 190, 980, 210));
  Ribbon->Collapse();
  EXPECT_EQ(client->geometry(), QRect(0, 60, 980, 340));
  CompactPresentation(*Ribbon);
  EXPECT_EQ(client->geometry().top(), 30);
}

TEST_F(RibbonControl, TabsAndWindowButtonsByMouse)
{
  TKivRibbonPage *start = AddPage("Start");
  TKivRibbonPage *insert = AddPage("Einfügen");
  TKivRibbonPage *off = AddPage("Aus");
  off->SetTabEnabled(false);
  Ribbon->SetShowWindowButtons(true);
  Form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));

  QTest::mouseMove(Ribbon, QPoint(150, 45));
  EXPECT_EQ(Ribbon->HotPageIndex(), 1);
  QTest::mouseMove(Ribbon, Ribbon->TabRect(2).center().toPoint());
  EXPECT_EQ(Ribbon->HotPageIndex(), -1); // a disabled tab is never hot
  QTest::mouseClick(Ribbon, Qt::LeftButton, {}, QPoint(150, 45));
  EXPECT_EQ(Ribbon->ActivePageIndex(), 1);
  EXPECT_TRUE(start->isHidden());
  EXPECT_FALSE(insert->isHidden());
  QTest::mouseClick(Ribbon, Qt::LeftButton, {}, Ribbon->TabRect(2).center().toPoint());
  EXPECT_EQ(Ribbon->ActivePageIndex(), 1);

  // Pressing close and releasing on maximize does nothing and clears the pressed state.
  QTest::mousePress(Ribbon, Qt::LeftButton, {}, QPoint(950, 10));
  EXPECT_EQ(Ribbon->PressedWindowButton(), B::rwbClose);
  QTest::mouseRelease(Ribbon, Qt::LeftButton, {}, QPoint(910, 10));
  EXPECT_EQ(Ribbon->PressedWindowButton(), B::rwbNone);
  EXPECT_TRUE(Form->isVisible());

  // The chevron collapses; a tab of the collapsed ribbon changes the index but shows no page.
  QTest::mouseClick(Ribbon, Qt::LeftButton, {}, Ribbon->CollapseButtonBounds().center().toPoint());
  EXPECT_FALSE(Ribbon->Expanded());
  EXPECT_EQ(Ribbon->height(), 60);
  QTest::mouseClick(Ribbon, Qt::LeftButton, {}, Ribbon->TabRect(0).center().toPoint());
  EXPECT_EQ(Ribbon->ActivePageIndex(), 0);
  EXPECT_TRUE(start->isHidden());

  int appClicks = 0;
  int helpClicks = 0;
  Ribbon->OnAppButtonClick = [&](QObject *ASender) { appClicks += ASender == Ribbon; };
  Ribbon->OnHelpButtonClick = [&](QObject *ASender) { helpClicks += ASender == Ribbon; };
  QTest::mouseClick(Ribbon, Qt::LeftButton, {}, QPoint(20, 44));
  QTest::mouseClick(Ribbon, Qt::LeftButton, {}, Ribbon->HelpButtonBounds().center().toPoint());
  EXPECT_EQ(appClicks, 1);
  EXPECT_EQ(helpClicks, 1);

  QTest::mouseClick(Ribbon, Qt::LeftButton, {}, QPoint(950, 10));
  EXPECT_FALSE(Form->isVisible());
}

TEST_F(RibbonControl, BackstageToggleAndFreedReferences)
{
  auto *backstage = new QWidget;
  Ribbon->SetBackstage(backstage);
  auto *images = new TKivRibbonImageList;
  Ribbon->SetImages(images);
  Ribbon->ToggleBackstage();
  EXPECT_EQ(backstage->parentWidget(), Form.get());
  EXPECT_TRUE(backstage->isVisibleTo(Form.get()));
  Ribbon->ToggleBackstage();
  EXPECT_FALSE(backstage->isVisibleTo(Form.get()));
  EXPECT_FALSE(backstage->isEnabled());
  delete backstage;
  delete images;
  EXPECT_EQ(Ribbon->Backstage(), nullptr);
  EXPECT_EQ(Ribbon->Images(), nullptr);
  Ribbon->ToggleBackstage();
  AddPage("Start");
  Ribbon->repaint();
}

TEST_F(RibbonControl, TabWidthsWithTheRealFont)
{
  ResetRibbonTextMeasurer();
  TKivRibbonPage shortPage;
  shortPage.SetCaption("A");
  TKivRibbonPage longPage;
  longPage.SetCaption("Sendenempfangen");
  TKivRibbonPage veryLong;
  veryLong.SetCaption(QString(60, QLatin1Char('W')));
  EXPECT_EQ(Ribbon->TabWidth(&shortPage), 76);
  EXPECT_GT(Ribbon->TabWidth(&longPage), 100);
  EXPECT_LT(Ribbon->TabWidth(&longPage), 200);
  EXPECT_EQ(Ribbon->TabWidth(&veryLong), 200);
}

// ---------------------------------------------------------------------------------------------
// Painting

class RibbonPainting : public RibbonForm {
protected:
  void Build()
  {
    AddPage("Start");
    AddPage("Einfügen")->SetShortCutHint("E");
    AddPage("Ansicht");
    Ribbon->SetShowWindowButtons(true);
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  }
};

TEST_F(RibbonPainting, WhitePreset)
{
  Build();
  const QImage img = Grab(Ribbon, "white-classic");
  EXPECT_TRUE(Solid(img, QRect(400, 1, 200, 3), 0xFFFFFFFF));             // header
  EXPECT_TRUE(Solid(img, QRect(8, 34, 8, 20), 0xFF2A6FD6));               // application button
  EXPECT_TRUE(Solid(img, QRect(400, 58, 200, 1), Ribbon->BorderColor())); // header line
  EXPECT_TRUE(Solid(img, QRect(400, 70, 200, 60), 0xFFFFFFFF));           // page face
  // The active tab gets no fill and a bold caption in the accent colour.
  const QRect tab = Ribbon->TabRect(0).toRect();
  EXPECT_TRUE(Solid(img, QRect(tab.left() + 1, tab.top() + 1, 6, 6), 0xFFFFFFFF));
  bool accentInk = false;
  for (int y = tab.top(); y < tab.bottom(); ++y)
    for (int x = tab.left() + 12; x < tab.right() - 12; ++x)
      accentInk |= img.pixel(x, y) == 0xFF2A6FD6;
  EXPECT_TRUE(accentInk);
}

TEST_F(RibbonPainting, BlackPresetActiveTabAndHeader)
{
  Ribbon->SetStyle(TKivRibbonStyle::krsStyle2026Black);
  Build();
  const QImage img = Grab(Ribbon, "black-classic");
  const QRect tab = Ribbon->TabRect(0).toRect();
  EXPECT_TRUE(Solid(img, QRect(tab.left() + 2, tab.top() + 2, 6, tab.height() - 4), 0xFFF0B84B));
  EXPECT_TRUE(Solid(img, QRect(400, 1, 200, 3), 0xFF2F3337));
  EXPECT_TRUE(Solid(img, QRect(400, 70, 200, 60), 0xFF2B2D30));
  // Header and face are both dark, so they do not contrast: the application button is accent.
  EXPECT_FALSE(Ribbon->HeaderContrastsWithFace());
  EXPECT_TRUE(Solid(img, QRect(8, 34, 4, 20), 0xFFF0B84B));
}

TEST_F(RibbonPainting, CloseButtonHotAndPressed)
{
  Build();
  QTest::mouseMove(Ribbon, QPoint(955, 15));
  const QImage hot = Grab(Ribbon, "close-hot");
  EXPECT_TRUE(Solid(hot, QRect(938, 2, 6, 6), 0xFFD83B01));
  // A white cross through the middle.
  bool white = false;
  for (int y = 10; y <= 20; ++y)
    for (int x = 950; x <= 960; ++x)
      white |= qRed(hot.pixel(x, y)) >= 0xF0 && qGreen(hot.pixel(x, y)) >= 0xF0 && qBlue(hot.pixel(x, y)) >= 0xF0;
  EXPECT_TRUE(white);
  QTest::mousePress(Ribbon, Qt::LeftButton, {}, QPoint(955, 15));
  const QImage pressed = Grab(Ribbon, "close-pressed");
  EXPECT_TRUE(Solid(pressed, QRect(938, 2, 6, 6), 0xFFC42B1C));
  // Off the pressed button no pressed fill shows.
  QTest::mouseMove(Ribbon, QPoint(700, 15));
  const QImage away = Grab(Ribbon, "close-pressed-away");
  EXPECT_TRUE(Solid(away, QRect(938, 2, 6, 6), 0xFFFFFFFF));
  QTest::mouseRelease(Ribbon, Qt::LeftButton, {}, QPoint(700, 15));
  EXPECT_TRUE(Form->isVisible());
}

TEST_F(RibbonPainting, HotMinimizeUsesTheHotColour)
{
  Build();
  QTest::mouseMove(Ribbon, QPoint(865, 15));
  const QImage img = Grab(Ribbon, "minimize-hot");
  EXPECT_TRUE(Solid(img, QRect(862, 2, 6, 6), Ribbon->ButtonHotColor()));
}

TEST_F(RibbonPainting, CompactAndCollapsed)
{
  Build();
  CompactPresentation(*Ribbon);
  const QImage img = Grab(Ribbon, "compact");
  ASSERT_EQ(img.height(), 83);
  EXPECT_TRUE(Solid(img, QRect(400, 40, 200, 20), 0xFFF4F4F5));
  EXPECT_TRUE(Solid(img, QRect(400, 29, 200, 1), 0xFFD1D1D3));
  EXPECT_EQ(img.pixel(18, 15), 0xFFFF5F57u); // close light
  EXPECT_EQ(img.pixel(38, 15), 0xFFFFBD2Fu); // minimize light
  EXPECT_EQ(img.pixel(58, 15), 0xFF28C840u); // maximize light

  Ribbon->SetPresentationMode(TKivRibbonPresentationMode::rpmClassic);
  Ribbon->Collapse();
  const QImage collapsed = Grab(Ribbon, "collapsed");
  ASSERT_EQ(collapsed.height(), 60);
  EXPECT_TRUE(Solid(collapsed, QRect(400, 1, 200, 3), 0xFFFFFFFF));
  EXPECT_TRUE(Solid(collapsed, QRect(8, 34, 8, 20), 0xFF2A6FD6));
}

TEST_F(RibbonPainting, DisabledTabAndGroupsOnThePage)
{
  AddPage("Aus")->SetTabEnabled(false);
  TKivRibbonPage *page = AddPage("Start");
  auto *group = new TKivRibbonGroup(page);
  group->SetCaption("Zwischenablage");
  Ribbon->SetActivePageIndex(1);
  Form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  QTest::mouseMove(Ribbon, Ribbon->TabRect(0).center().toPoint());
  const QImage img = Grab(Ribbon, "disabled-tab-and-group");
  const QRect tab = Ribbon->TabRect(0).toRect();
  EXPECT_TRUE(Solid(img, QRect(tab.left() + 1, tab.top() + 1, 6, 6), 0xFFFFFFFF)); // no hot fill
  // The group's divider on its right edge in the border colour at alpha #66 over the face.
  const QPoint divider = group->mapTo(Ribbon, QPoint(group->width() - 1, 40));
  const QRgb px = img.pixel(divider);
  EXPECT_LT(qRed(px), 255);
  EXPECT_GT(qRed(px), qRed(Ribbon->BorderColor()));
}

} // namespace

namespace {

TEST_F(RibbonPainting, TabImagesFromTheListAndFromGlyphs)
{
  auto *images = new TKivRibbonImageList(Form.get());
  QImage red(32, 32, QImage::Format_ARGB32);
  red.fill(0xFFFF0000);
  images->Add(red);
  Ribbon->SetImages(images);
  TKivRibbonPage *listed = AddPage("Liste");
  listed->SetImageIndex(0);
  TKivRibbonPage *glyph = AddPage("Glyphe");
  glyph->SetGlyph("add");
  Form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  const QImage img = Grab(Ribbon, "tab-images");
  const QRectF r0 = Ribbon->TabRect(0);
  EXPECT_FLOAT_EQ(r0.width(), 88); // "Liste": 5 x 7 + 1 + 30, + 22 for the image
  EXPECT_TRUE(Solid(img, QRect(int(r0.left()) + 11, int(r0.top()) + 7, 14, 14), 0xFFFF0000));
  // The glyph lands in the 16-pixel square at the tab's left, in the glyph colours.
  const QRectF r1 = Ribbon->TabRect(1);
  int ink = 0;
  for (int y = int(r1.top()) + 6; y < int(r1.top()) + 22; ++y)
    for (int x = int(r1.left()) + 10; x < int(r1.left()) + 26; ++x)
      ink += qGray(img.pixel(x, y)) < 160;
  EXPECT_GT(ink, 10);
  // Without tab images neither is drawn.
  Ribbon->SetShowTabImages(false);
  const QImage plain = Grab(Ribbon, "tab-images-off");
  EXPECT_TRUE(Solid(plain, QRect(int(r0.left()) + 11, int(r0.top()) + 7, 8, 8), 0xFFFFFFFF));
}

} // namespace

// The main window's pages, as its ribbon catalogue lists them.
static QStringList KatalogSeiten()
{
  QFile f((QString::fromUtf8(KIV_GLYPH_DATA_DIR) + QStringLiteral("/../ribbon_katalog.json")));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  QStringList seiten;
  static const QRegularExpression seite(QStringLiteral(R"re("seite":\s*"([^"]+)")re"));
  for (auto it = seite.globalMatch(QString::fromUtf8(f.readAll())); it.hasNext();)
    seiten << it.next().captured(1);
  return seiten;
}

TEST_F(RibbonControl, TabRowOfTheMainWindowEndsBeforeTheHelpButton)
{
  // Measured with the real fonts, as the main window is: at 1,280 pixels its thirteen tabs used to
  // run on under the help button and the chevron, hiding "Fenster" and "Hilfe".
  ResetRibbonTextMeasurer();
  Ribbon->SetAppButtonCaption(QStringLiteral("Datei"));
  Ribbon->SetShowWindowButtons(true);
  Ribbon->SetCaption(QStringLiteral("kivERP - 1 - Hauptmandant"));
  const QStringList seiten = KatalogSeiten();
  ASSERT_GE(seiten.size(), 13);
  for (const QString &s : seiten)
    AddPage(s);
  Ribbon->SetActivePageIndex(1);
  Form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));

  const QFontMetricsF fm(Ribbon->font());
  for (const int breite : {1280, 1024, 1600}) {
    SCOPED_TRACE(breite);
    Form->resize(breite, 400);
    QCoreApplication::processEvents();
    ASSERT_EQ(Ribbon->width(), breite);
    EXPECT_FLOAT_EQ(Ribbon->TabRowRight(), float(Ribbon->HelpButtonBounds().left()) - 6);
    float x = float(Ribbon->AppButtonBounds().right()) + 8;
    bool gekuerzt = false;
    for (int i = 0; i < Ribbon->PageCount(); ++i) {
      const QRectF r = Ribbon->TabRect(i);
      SCOPED_TRACE(seiten.value(i).toStdString());
      ASSERT_FALSE(r.isEmpty()) << "every tab keeps a place in the row";
      EXPECT_NEAR(r.left(), x, 0.01);
      EXPECT_LE(r.width(), Ribbon->TabWidth(Ribbon->PageByIndex(i)) + 0.01);
      EXPECT_LE(r.right(), Ribbon->TabRowRight() + 0.01);
      gekuerzt = gekuerzt || Ribbon->TabSqueezed(i);
      x = float(r.right()) + 2;
      // The tab takes the pointer over its whole width, up to the help button.
      EXPECT_EQ(Ribbon->TabAt(r.center()), i);
    }
    EXPECT_LT(x - 2, Ribbon->HelpButtonBounds().left());
    // At 1,600 the row has room as the tabs come; at the narrower widths it is narrowed, and at
    // 1,280 the captions stay whole, each with room on both sides.
    EXPECT_EQ(gekuerzt, breite < 1600);
    if (breite >= 1280) {
      for (int i = 0; i < Ribbon->PageCount(); ++i) {
        QFont fett = Ribbon->font();
        fett.setBold(true);
        EXPECT_GE(Ribbon->TabRect(i).width(), QFontMetricsF(fett).horizontalAdvance(seiten[i]) + 2 * 8)
            << seiten[i].toStdString();
      }
    }
    const QImage bild = Grab(Ribbon, QStringLiteral("ribbon_tabzeile_%1").arg(breite));
    // Between the last tab and the help button the header shows through: no caption runs on there.
    const int luecke = int(std::ceil(Ribbon->TabRowRight())) + 1;
    // (the ring's smoothed edge and the header's closing line left out)
    const QRect streifen(luecke, int(Ribbon->TabRect(0).top()), int(Ribbon->HelpButtonBounds().left()) - 2 - luecke,
                         int(Ribbon->TabRect(0).height()) - 2);
    ASSERT_GE(streifen.width(), 3);
    EXPECT_TRUE(Solid(bild, streifen, bild.pixel(streifen.topLeft())));
  }
  // Far too narrow for thirteen tabs even with their captions shortened: the tabs that do not fit
  // are left out rather than drawn under the buttons.
  Form->resize(520, 400);
  QCoreApplication::processEvents();
  int gezeigt = 0;
  for (int i = 0; i < Ribbon->PageCount(); ++i) {
    const QRectF r = Ribbon->TabRect(i);
    if (r.isEmpty())
      continue;
    ++gezeigt;
    EXPECT_LE(r.right(), Ribbon->TabRowRight() + 0.01);
    EXPECT_GE(r.width(), 40 - 0.01);
  }
  EXPECT_GT(gezeigt, 0);
  EXPECT_LT(gezeigt, Ribbon->PageCount());
  Grab(Ribbon, QStringLiteral("ribbon_tabzeile_520"));
}

TEST_F(RibbonControl, CompactPresentationWithoutItsToolbarKeepsTheClassicLayout)
{
  // The compact presentation shows the commands in a toolbar of its own. Without one attached,
  // choosing it must not hide the page and leave a ribbon without commands.
  TKivRibbonPage *page = AddPage("Start");
  AddPage("Einfügen");
  Form->show();
  const QRectF tab = Ribbon->TabRect(1);
  // The ribbon makes its own toolbar; take it away first.
  ASSERT_NE(Ribbon->MacToolbar(), nullptr);
  delete Ribbon->MacToolbar();
  Ribbon->SetPresentationMode(TKivRibbonPresentationMode::rpmMacToolbar);
  EXPECT_EQ(Ribbon->PresentationMode(), TKivRibbonPresentationMode::rpmMacToolbar);
  EXPECT_EQ(Ribbon->EffectivePresentationMode(), TKivRibbonPresentationMode::rpmClassic);
  EXPECT_FALSE(Ribbon->IsMacToolbarPresentation());
  EXPECT_EQ(Ribbon->height(), 166);
  EXPECT_TRUE(page->isVisible());
  EXPECT_EQ(Ribbon->TabRect(1), tab);
  EXPECT_FALSE(Ribbon->HelpButtonBounds().isNull());

  // With a toolbar the choice takes effect, and the toolbar gets the row below the caption.
  QWidget *leiste = CompactPresentation(*Ribbon);
  EXPECT_TRUE(Ribbon->IsMacToolbarPresentation());
  EXPECT_EQ(Ribbon->height(), 83);
  EXPECT_FALSE(page->isVisible());
  EXPECT_TRUE(leiste->isVisible());
  EXPECT_EQ(leiste->geometry(), QRect(8, 30, 980 - 38 - 8, 52));
  Ribbon->Collapse();
  EXPECT_FALSE(leiste->isVisible());
  Ribbon->Expand();

  // Losing the toolbar falls back to the classic layout at once.
  delete leiste;
  EXPECT_EQ(Ribbon->MacToolbar(), nullptr);
  EXPECT_FALSE(Ribbon->IsMacToolbarPresentation());
  EXPECT_EQ(Ribbon->height(), 166);
  EXPECT_TRUE(page->isVisible());
}
