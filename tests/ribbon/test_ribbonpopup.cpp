// Ribbon popup menus: the list layout, chains of menus and the closing rules for presses outside,
// items that run, menus hidden from outside and freed openers and forms; a grab of an open chain.
#include <gtest/gtest.h>

#include <QDir>
#include <QMouseEvent>
#include <QTest>

#include "ribbon/FixedMeasurer.h"
#include "ribbon/kivRibbon.Button.h"
#include "ribbon/kivRibbon.Components.h"
#include "ribbon/kivRibbon.MacTheme.h"
#include "ribbon/kivRibbon.PopupMenu.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "ribbon/RibbonFixture.h"

#include "common/kivMausSicherung.h"

#include <memory>

using namespace kivRibbon;

namespace {

// A widget of the form that counts the presses it gets, as the form's own handling.
class TPressCounter : public QWidget {
public:
  using QWidget::QWidget;
  int Presses = 0;

protected:
  void mousePressEvent(QMouseEvent *) override { ++Presses; }
};

// A form with a press-counting area, an opener button and a chain of two menus: the second opens
// from the first item of the first. Everything is owned by the form.
class RibbonPopup : public ::testing::Test {
protected:
  void SetUp() override
  {
    SetRibbonTextMeasurer(std::make_unique<TFixedMeasurer>());
    Form = std::make_unique<QWidget>();
    Form->resize(600, 400);
    Area = new TPressCounter(Form.get());
    Area->setGeometry(400, 300, 150, 80);
    Opener = new TKivRibbonButton(Form.get());
    Opener->setGeometry(10, 10, 60, 24);
    First = new TKivRibbonPopupMenu(Form.get());
    for (const char *c : {"Eins", "Zwei", "Drei"}) {
      auto *item = new TKivRibbonButton(First);
      item->SetCaption(QString::fromLatin1(c));
    }
    Second = new TKivRibbonPopupMenu(Form.get());
    SecondItem = new TKivRibbonButton(Second);
    SecondItem->SetCaption(QStringLiteral("Ausführen"));
    SecondItem->OnClick = [this](QObject *) { ++Runs; };
    Opener->SetDropDownControl(First);
    Item(0)->SetDropDownControl(Second);
    Form->show();
  }
  void TearDown() override
  {
    Form.reset();
    ResetRibbonTextMeasurer();
  }
  // The outside presses are never released.
  kivTest::TMausSicherung FMaus;

  TKivRibbonButton *Item(int AIndex) const
  {
    return dynamic_cast<TKivRibbonButton *>(First->children().at(AIndex));
  }

  void OpenChain()
  {
    Opener->OpenDropDown();
    ASSERT_TRUE(First->isVisible());
    Item(0)->OpenDropDown();
    ASSERT_TRUE(Second->isVisible());
    ASSERT_TRUE(First->isVisible());
  }

  std::unique_ptr<QWidget> Form;
  TPressCounter *Area = nullptr;
  TKivRibbonButton *Opener = nullptr;
  TKivRibbonPopupMenu *First = nullptr;
  TKivRibbonPopupMenu *Second = nullptr;
  TKivRibbonButton *SecondItem = nullptr;
  int Runs = 0;
};

QString ArtefactPathRibbonpopup(const QString &AName)
{
  const QString dir = QString::fromUtf8(KIV_RIBBON_ARTEFACTS_DIR);
  QDir().mkpath(dir);
  return dir + QLatin1Char('/') + AName;
}

} // namespace

TEST_F(RibbonPopup, ListLayoutAndItemHeight)
{
  First->UpdateLayout();
  EXPECT_EQ(First->height(), 100); // 6 + 3 x 30 + 4
  EXPECT_EQ(Item(1)->geometry(), QRect(6, 36, 188, 28));
  EXPECT_EQ(Item(1)->Layout(), TKivRibbonButtonLayout::blSmall);
  Item(1)->hide();
  First->UpdateLayout();
  EXPECT_EQ(First->height(), 70);
  EXPECT_EQ(Item(2)->geometry().top(), 36);
  TKivRibbonPopupMenu empty(Form.get());
  empty.UpdateLayout();
  EXPECT_EQ(empty.height(), 36);
  First->SetItemHeight(10);
  EXPECT_FLOAT_EQ(First->ItemHeight(), 22);
  EXPECT_EQ(First->height(), 6 + 2 * 24 + 4);
  // a large button put into a menu becomes small
  auto *late = new TKivRibbonButton(First);
  late->SetLayout(TKivRibbonButtonLayout::blLarge);
  EXPECT_EQ(late->Layout(), TKivRibbonButtonLayout::blSmall);
  EXPECT_EQ(First->height(), 6 + 3 * 24 + 4);
}

TEST_F(RibbonPopup, OutsidePressClosesTheChainAndTheFormStillHandlesIt)
{
  OpenChain();
  EXPECT_EQ(First->HookedForm(), Form.get());
  EXPECT_EQ(Second->OpenerControl(), Item(0));
  QTest::mousePress(Area, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_FALSE(First->isVisible());
  EXPECT_FALSE(Second->isVisible());
  EXPECT_EQ(Area->Presses, 1); // not eaten
  EXPECT_EQ(First->HookedForm(), nullptr);
  EXPECT_EQ(First->OpenerControl(), nullptr);
  // the hooks are gone: further presses only reach the form
  QTest::mousePress(Area, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(Area->Presses, 2);
}

TEST_F(RibbonPopup, PressesInsideAMenuOrWithOtherButtonsKeepTheChain)
{
  OpenChain();
  // the first menu's own surface, between items
  QTest::mousePress(First, Qt::LeftButton, {}, QPoint(100, First->height() - 2));
  EXPECT_TRUE(First->isVisible());
  EXPECT_TRUE(Second->isVisible());
  // an item of the second menu is inside a menu as well
  QTest::mousePress(SecondItem, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(Second->isVisible());
  // the right button outside closes nothing
  QTest::mousePress(Area, Qt::RightButton, {}, QPoint(20, 20));
  EXPECT_TRUE(First->isVisible());
  EXPECT_TRUE(Second->isVisible());
}

TEST_F(RibbonPopup, ItemClickClosesTheChain)
{
  OpenChain();
  QTest::mouseClick(SecondItem, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(Runs, 1);
  EXPECT_FALSE(Second->isVisible());
  EXPECT_FALSE(First->isVisible());

  // without CloseOnExecute the menu stays open
  OpenChain();
  Second->SetCloseOnExecute(false);
  QTest::mouseClick(SecondItem, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(Runs, 2);
  EXPECT_TRUE(Second->isVisible());
}

TEST_F(RibbonPopup, AThirdMenuFromTheFirstClosesTheSecond)
{
  auto *third = new TKivRibbonPopupMenu(Form.get());
  new TKivRibbonButton(third);
  Item(1)->SetDropDownControl(third);
  OpenChain();
  Item(1)->OpenDropDown();
  EXPECT_TRUE(third->isVisible());
  EXPECT_FALSE(Second->isVisible());
  EXPECT_TRUE(First->isVisible());
  // a child menu closes with its parent, not the other way round
  third->CloseMenu(false);
  EXPECT_TRUE(First->isVisible());
  Item(1)->OpenDropDown();
  First->CloseMenu(false);
  EXPECT_FALSE(third->isVisible());
}

TEST_F(RibbonPopup, OpenAtClosesOtherMenusWhateverAutoClose)
{
  Opener->OpenDropDown();
  auto *other = new TKivRibbonPopupMenu(Form.get());
  other->SetAutoClose(false);
  other->OpenAt(300, 40);
  EXPECT_TRUE(other->isVisible());
  EXPECT_EQ(other->pos(), QPoint(300, 40));
  EXPECT_FALSE(First->isVisible());
  EXPECT_EQ(other->HookedForm(), nullptr); // OpenAt hooks no form

  // OpenFromControl with AutoClose false leaves the others open
  auto *another = new TKivRibbonPopupMenu(Form.get());
  another->SetAutoClose(false);
  another->OpenFromControl(Opener, 100, 100);
  EXPECT_TRUE(other->isVisible());
  EXPECT_TRUE(another->isVisible());
}

TEST_F(RibbonPopup, HidingFromOutsideDropsTheHook)
{
  OpenChain();
  First->setVisible(false);
  EXPECT_EQ(First->HookedForm(), nullptr);
  EXPECT_EQ(First->OpenerControl(), nullptr);
  EXPECT_FALSE(Second->isVisible()); // its child menu went with it
  EXPECT_FALSE(Opener->IsDropDownOpen());
  QTest::mousePress(Area, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(Area->Presses, 1);
}

TEST_F(RibbonPopup, FreedOpenerAndFormLeaveNothingDangling)
{
  OpenChain();
  delete Item(0); // the second menu's opener
  EXPECT_EQ(Second->OpenerControl(), nullptr);
  Second->CloseMenu(true); // no opener: the chain stops here
  EXPECT_TRUE(First->isVisible());
  delete Opener;
  Opener = nullptr;
  EXPECT_EQ(First->OpenerControl(), nullptr);
  QTest::mousePress(Area, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_FALSE(First->isVisible());

  // a menu owned elsewhere, open on a form that goes: the menu goes with its form
  QObject owner;
  auto form = std::make_unique<QWidget>();
  form->resize(300, 200);
  auto *button = new TKivRibbonButton(form.get());
  auto *menu = new TKivRibbonPopupMenu(&owner);
  new TKivRibbonButton(menu);
  QPointer<TKivRibbonPopupMenu> guard = menu;
  form->show();
  button->SetDropDownControl(menu);
  button->OpenDropDown();
  EXPECT_EQ(menu->parentWidget(), form.get());
  EXPECT_EQ(menu->HookedForm(), form.get());
  EXPECT_EQ(ComponentOwner(menu), &owner);
  form.reset();
  EXPECT_TRUE(guard.isNull());
  EXPECT_TRUE(OwnedComponents(&owner).isEmpty());
  QTest::mousePress(Area, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(Area->Presses, 2);
}

TEST_F(RibbonPopup, PanelColoursAndAGrabOfAnOpenChain)
{
  // without a ribbon: white with the fallback border
  OpenChain();
  Second->move(First->x() + First->width() + 4, First->y() + 10);
  const QImage form = Form->grab().toImage();
  form.save(ArtefactPathRibbonpopup(QStringLiteral("popup-chain-open.png")));
  const qreal dpr = form.devicePixelRatio();
  auto at = [&](const QPoint &APoint) { return form.pixel((QPointF(APoint) * dpr).toPoint()) | 0xFF000000u; };
  const QRect first = First->geometry(), second = Second->geometry();
  EXPECT_EQ(at(QPoint(first.left() + 20, first.bottom() - 2)), 0xFFFFFFFFu); // panel below the last item
  EXPECT_EQ(at(QPoint(second.left() + 20, second.bottom() - 2)), 0xFFFFFFFFu);
  EXPECT_EQ(at(QPoint(first.center().x(), first.top())), 0xFFB7C1CCu); // top border line
  EXPECT_NE(at(QPoint(first.right() + 2, first.top() + 20)), 0xFFFFFFFFu); // the form between them

  // with a ribbon among the opener's owner's components: a dark face shows through, the
  // ribbon's border is used; the Mac presentation takes the palette's colours
  TKivRibbon ribbon(Form.get());
  SetComponentOwner(&ribbon, Form.get());
  SetComponentOwner(Opener, Form.get());
  EXPECT_EQ(First->Ribbon(), &ribbon);
  ribbon.SetFaceColor(0xFF202020);
  ribbon.SetBorderColor(0xFF00AA00);
  QImage img = First->grab().toImage();
  EXPECT_EQ(img.pixel(20 * img.devicePixelRatio(), (First->height() - 3) * img.devicePixelRatio()) | 0xFF000000u,
            0xFF202020u);
  ribbon.SetFaceColor(0xFFE0E0E0);
  img = First->grab().toImage();
  EXPECT_EQ(img.pixel(20 * img.devicePixelRatio(), (First->height() - 3) * img.devicePixelRatio()) | 0xFF000000u,
            0xFFFFFFFFu);
  EXPECT_EQ(img.pixel(First->width() / 2 * img.devicePixelRatio(), 0) | 0xFF000000u, 0xFF00AA00u);
  CompactPresentation(ribbon);
  img = First->grab().toImage();
  EXPECT_EQ(img.pixel(20 * img.devicePixelRatio(), (First->height() - 3) * img.devicePixelRatio()) | 0xFF000000u,
            MacPalette(ribbon.MacTheme()).Background);
}

TEST(RibbonMacTheme, Palettes)
{
  EXPECT_EQ(ResolveMacTheme(TKivRibbonMacTheme::rmtSystem), TKivRibbonMacTheme::rmtLight);
  EXPECT_EQ(ResolveMacTheme(TKivRibbonMacTheme::rmtDark), TKivRibbonMacTheme::rmtDark);
  EXPECT_EQ(ResolveMacTheme(TKivRibbonMacTheme::rmtLight), TKivRibbonMacTheme::rmtLight);
  const TKivRibbonMacPalette dark{0xFF28282A, 0xFF4A4A4D, 0xFFF5F5F7, 0xFFA9A9AE,
                                  0xFF3A3A3D, 0xFF48484C, 0xFF454B56, 0xFF78A9FF};
  const TKivRibbonMacPalette light{0xFFF4F4F5, 0xFFD1D1D3, 0xFF252528, 0xFF717176,
                                   0xFFE8E8EA, 0xFFDCDCE0, 0xFFDDE7F5, 0xFF3276D2};
  EXPECT_EQ(MacPalette(TKivRibbonMacTheme::rmtDark), dark);
  EXPECT_EQ(MacPalette(TKivRibbonMacTheme::rmtLight), light);
  EXPECT_EQ(MacPalette(TKivRibbonMacTheme::rmtSystem), light);
  EXPECT_EQ(MacPalette(TKivRibbonMacTheme::rmtDark).Accent, 0xFF78A9FFu);
  EXPECT_EQ(MacPalette(TKivRibbonMacTheme::rmtLight).Text, 0xFF252528u);
}
