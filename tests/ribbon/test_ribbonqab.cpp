// The quick access bar: its preferred width, how it turns its buttons into 24 x 24 icon-only
// buttons and lines them up, where they sit in the caption row and below the tabs, the image
// lists it hands on, and what it paints inside and outside a ribbon.
#include <gtest/gtest.h>

#include <QTest>

#include <memory>

#include "ribbon/RibbonFixture.h"
#include "ribbon/kivRibbon.Button.h"
#include "ribbon/kivRibbon.QuickAccessBar.h"

using namespace kivRibbon;

namespace {

using L = TKivRibbonButtonLayout;

class QuickAccessBar : public RibbonForm {
protected:
  TKivRibbonQuickAccessBar *AddBar()
  {
    Bar = new TKivRibbonQuickAccessBar(Ribbon);
    return Bar;
  }
  TKivRibbonButton *AddButton(QWidget *AParent, const QString &AGlyph = QStringLiteral("save"))
  {
    auto *b = new TKivRibbonButton(AParent);
    b->SetGlyph(AGlyph);
    return b;
  }
  TKivRibbonQuickAccessBar *Bar = nullptr;
};

TEST_F(QuickAccessBar, NewBarAndPreferredWidth)
{
  TKivRibbonQuickAccessBar bar;
  EXPECT_EQ(bar.size(), QSize(90, 28));
  EXPECT_EQ(bar.Images(), nullptr);
  EXPECT_EQ(bar.LargeImages(), nullptr);
  // 6 + 28 per visible child control, at least 42.
  const struct {
    int Buttons;
    float Width;
  } cases[] = {{0, 42}, {1, 42}, {2, 62}, {3, 90}, {5, 146}};
  for (const auto &c : cases) {
    TKivRibbonQuickAccessBar b;
    for (int i = 0; i < c.Buttons; ++i)
      AddButton(&b);
    EXPECT_FLOAT_EQ(b.PreferredWidth(), c.Width) << c.Buttons << " buttons";
  }
  // A child hidden on purpose does not count; any other visible child control does.
  AddButton(&bar);
  AddButton(&bar)->hide();
  new QWidget(&bar);
  EXPECT_FLOAT_EQ(bar.PreferredWidth(), 62);
}

TEST_F(QuickAccessBar, ButtonsBecomeIconOnlySmallButtonsInARow)
{
  TKivRibbonQuickAccessBar bar;
  TKivRibbonButton *large = AddButton(&bar);
  large->SetLayout(L::blLarge);
  large->SetCaption("Speichern unter");
  TKivRibbonButton *hidden = AddButton(&bar);
  hidden->hide();
  hidden->SetLayout(L::blLarge);
  TKivRibbonButton *second = AddButton(&bar, "arrow_undo");
  auto *other = new QWidget(&bar);
  other->setGeometry(70, 1, 10, 10);
  TKivRibbonButton *third = AddButton(&bar, "arrow_redo");
  bar.UpdateLayout();

  EXPECT_EQ(bar.width(), 6 + 4 * 28);
  EXPECT_EQ(bar.height(), 28);
  EXPECT_EQ(large->Layout(), L::blSmall);
  EXPECT_FALSE(large->ShowCaption());
  EXPECT_EQ(large->Caption(), "Speichern unter");
  // Outside a ribbon the buttons sit at top 2, from x 3 every 28.
  EXPECT_EQ(large->geometry(), QRect(3, 2, 24, 24));
  EXPECT_EQ(second->geometry(), QRect(31, 2, 24, 24));
  EXPECT_EQ(third->geometry(), QRect(59, 2, 24, 24));
  EXPECT_EQ(other->geometry(), QRect(70, 1, 10, 10));
  // A hidden button is left as it is.
  EXPECT_EQ(hidden->Layout(), L::blLarge);
  // The bar's buttons use the quick-access glyph edge.
  EXPECT_FLOAT_EQ(second->GlyphEdge(), 20);
  EXPECT_TRUE(second->InQuickAccessBar());

  // A button that asks for another layout is turned back at once by its bar.
  second->SetLayout(L::blLarge);
  EXPECT_EQ(second->Layout(), L::blSmall);
  EXPECT_EQ(second->geometry(), QRect(31, 2, 24, 24));
  second->SetShowCaption(true);
  EXPECT_FALSE(second->ShowCaption());

  // Removing a button closes the row and narrows the bar.
  delete large;
  EXPECT_EQ(second->geometry(), QRect(3, 2, 24, 24));
  EXPECT_EQ(third->geometry(), QRect(31, 2, 24, 24));
  EXPECT_EQ(bar.width(), 6 + 3 * 28);
}

TEST_F(QuickAccessBar, ButtonAddedLaterOrMovedInIsLaidOut)
{
  TKivRibbonQuickAccessBar bar;
  AddButton(&bar);
  bar.UpdateLayout();
  EXPECT_EQ(bar.width(), 42);
  // Built with the bar as parent: laid out once it is complete (polished before it shows).
  auto *built = new TKivRibbonButton(&bar);
  built->SetCaption("Drucken");
  built->ensurePolished();
  EXPECT_EQ(bar.width(), 62);
  EXPECT_EQ(built->geometry(), QRect(31, 2, 24, 24));
  EXPECT_FALSE(built->ShowCaption());
  // Moved in from elsewhere: laid out at once.
  QWidget elsewhere;
  TKivRibbonButton *moved = AddButton(&elsewhere);
  moved->SetLayout(L::blLarge);
  moved->setParent(&bar);
  EXPECT_EQ(bar.width(), 90);
  EXPECT_EQ(moved->Layout(), L::blSmall);
  EXPECT_EQ(moved->geometry(), QRect(59, 2, 24, 24));
}

TEST_F(QuickAccessBar, ImageListsHandedOnAndForgotten)
{
  auto images = std::make_unique<TKivRibbonImageList>();
  TKivRibbonImageList own;
  TKivRibbonQuickAccessBar bar;
  TKivRibbonButton *plain = AddButton(&bar);
  TKivRibbonButton *withOwn = AddButton(&bar);
  withOwn->SetImages(&own);
  bar.SetImages(images.get());
  EXPECT_EQ(plain->Images(), images.get());
  EXPECT_EQ(withOwn->Images(), &own);

  // The bar's lists are the last place a button of the bar finds its picture.
  QImage red(16, 16, QImage::Format_ARGB32);
  red.fill(0xFFFF0000);
  TKivRibbonImageList large;
  large.Add(red);
  TKivRibbonQuickAccessBar other;
  auto *indexed = new TKivRibbonButton(&other);
  indexed->SetImageIndex(0);
  other.SetLargeImages(&large);
  TKivRibbonImageList *list = nullptr;
  int index = -1;
  EXPECT_EQ(indexed->Images(), nullptr);
  ASSERT_TRUE(indexed->FindImage(list, index));
  EXPECT_EQ(list, &large);
  EXPECT_EQ(index, 0);

  images.reset();
  EXPECT_EQ(bar.Images(), nullptr);
  EXPECT_EQ(plain->Images(), nullptr);
  bar.UpdateLayout();
  EXPECT_EQ(plain->Images(), nullptr);
}

TEST_F(QuickAccessBar, ButtonTopInTheCaptionRowAndBelowTheTabs)
{
  AddBar();
  TKivRibbonButton *first = AddButton(Bar);
  TKivRibbonButton *second = AddButton(Bar);
  EXPECT_EQ(Ribbon->QuickAccessBar(), Bar);
  EXPECT_TRUE(Bar->InTitleBar());
  EXPECT_EQ(Ribbon->HeaderQATShift(), 1);
  Ribbon->UpdateLayout();
  // In the caption row the ribbon puts it at 8, 2 with its preferred width.
  EXPECT_EQ(Bar->geometry(), QRect(8, 2, 62, 28));
  EXPECT_EQ(first->geometry(), QRect(3, 2, 24, 24));

  // (height - 24) / 2 in the caption row, never above 0.
  const struct {
    int Height, Top;
  } rows[] = {{32, 4}, {28, 2}, {24, 0}, {20, 0}};
  for (const auto &r : rows) {
    Bar->resize(Bar->width(), r.Height);
    Bar->UpdateLayout();
    EXPECT_EQ(second->geometry(), QRect(31, r.Top, 24, 24)) << "bar height " << r.Height;
  }

  Bar->resize(Bar->width(), 32);
  Ribbon->SetShowQATBelow(true);
  EXPECT_FALSE(Bar->InTitleBar());
  EXPECT_EQ(first->geometry(), QRect(3, 2, 24, 24));
  // The ribbon gives it the whole width below the tabs; the bar then takes only what it needs.
  EXPECT_EQ(Bar->pos(), QPoint(8, 30 + 28 + 2));
  EXPECT_EQ(Bar->width(), 62);
}

TEST_F(QuickAccessBar, PaintsInTheCaptionRow)
{
  AddBar();
  AddButton(Bar);
  Form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  const QPoint o = Bar->pos();
  // Same colour as the header: a plain square fill, no outline.
  Ribbon->SetQATColor(0xFFE0E8F0);
  Ribbon->SetHeaderColor(0xFFE0E8F0);
  QImage img = Grab(Ribbon, "qat-caption-row");
  EXPECT_TRUE(Solid(img, QRect(o.x(), o.y(), Bar->width(), 2), 0xFFE0E8F0));
  EXPECT_TRUE(Solid(img, QRect(o.x() + Bar->width() - 2, o.y(), 2, Bar->height()), 0xFFE0E8F0));

  Ribbon->SetHeaderColor(0xFFFFFFFF);
  Ribbon->SetQATBorderColor(0xFF102030);
  img = Grab(Ribbon, "qat-caption-row-outlined");
  EXPECT_EQ(img.pixel(o + QPoint(20, 0)), 0xFF102030u);                     // outline along the top edge
  EXPECT_EQ(img.pixel(o + QPoint(Bar->width() - 1, 14)), 0xFF102030u);      // and the right one
  EXPECT_EQ(img.pixel(o + QPoint(1, 14)), 0xFFE0E8F0u);                     // the fill just inside
  EXPECT_EQ(img.pixel(o), 0xFFE0E8F0u);                                     // square-cornered fill
  EXPECT_EQ(img.pixel(o + QPoint(Bar->width(), 14)), 0xFFFFFFFFu);          // the header beside it
}

TEST_F(QuickAccessBar, PaintsBelowTheTabsAndOutsideARibbon)
{
  AddBar();
  AddButton(Bar);
  Ribbon->SetShowQATBelow(true);
  Ribbon->SetQATColor(0xFFE0E8F0);
  Ribbon->SetQATBorderColor(0xFF102030);
  Form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  const QPoint o = Bar->pos();
  const QImage below = Grab(Ribbon, "qat-below");
  EXPECT_EQ(below.pixel(o + QPoint(20, 0)), 0xFF102030u);
  EXPECT_EQ(below.pixel(o + QPoint(1, 14)), 0xFFE0E8F0u);
  // Rounded corners: the ribbon's face shows through at the very corner.
  EXPECT_EQ(below.pixel(o), Ribbon->EffectiveFaceColor());
  EXPECT_EQ(below.pixel(o + QPoint(Bar->width() - 1, Bar->height() - 1)), Ribbon->EffectiveFaceColor());

  QWidget host;
  host.setAutoFillBackground(true);
  QPalette pal = host.palette();
  pal.setColor(QPalette::Window, QColor(0, 0, 0));
  host.setPalette(pal);
  host.resize(200, 60);
  auto *bar = new TKivRibbonQuickAccessBar(&host);
  bar->move(10, 10);
  AddButton(bar);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  const QImage alone = Grab(&host, "qat-outside-ribbon");
  EXPECT_EQ(bar->size(), QSize(42, 28));
  EXPECT_EQ(alone.pixel(30, 10), 0xFFB7C1CCu);
  EXPECT_EQ(alone.pixel(11, 24), 0xFFF4F8FCu);
  EXPECT_EQ(alone.pixel(50, 24), 0xFFF4F8FCu);
  EXPECT_EQ(alone.pixel(10, 10), 0xFF000000u);
}

TEST_F(QuickAccessBar, HotAndPressedButtonsByMouse)
{
  AddBar();
  TKivRibbonButton *first = AddButton(Bar);
  TKivRibbonButton *second = AddButton(Bar, "arrow_undo");
  int clicks = 0;
  second->OnClick = [&](QObject *ASender) { clicks += ASender == second; };
  Form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  const QPoint corner(second->x() + 2, second->y() + 2);
  // From somewhere else first, so the button sees the pointer come in whatever came before.
  QTest::mouseMove(Form.get(), QPoint(600, 300));
  QTest::mouseMove(Bar, corner + QPoint(8, 8));
  QImage img = Grab(Bar, "qat-hot");
  EXPECT_EQ(img.pixel(corner + QPoint(1, 1)), Ribbon->QATButtonHotColor());
  EXPECT_NE(img.pixel(first->x() + 3, first->y() + 3), Ribbon->QATButtonHotColor());
  QTest::mousePress(second, Qt::LeftButton, {}, QPoint(12, 12));
  img = Grab(Bar, "qat-pressed");
  EXPECT_EQ(img.pixel(corner + QPoint(1, 1)), Ribbon->QATButtonPressedColor());
  QTest::mouseRelease(second, Qt::LeftButton, {}, QPoint(12, 12));
  EXPECT_EQ(clicks, 1);
}

TEST_F(QuickAccessBar, FreedWithTheRibbonAndForgottenByIt)
{
  AddBar();
  AddButton(Bar);
  ASSERT_EQ(Ribbon->QuickAccessBar(), Bar);
  delete Bar;
  EXPECT_EQ(Ribbon->QuickAccessBar(), nullptr);
  EXPECT_EQ(Ribbon->HeaderQATShift(), 0);
  // A bar freed with its ribbon lays nothing out on the way.
  AddBar();
  AddButton(Bar);
  AddButton(Bar);
  Form.reset();
}

} // namespace
