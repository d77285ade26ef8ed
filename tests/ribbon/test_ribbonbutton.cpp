// Ribbon button and menu button: widths with the fixed measurer, the property rules, the command
// operations, the drop-down and split zones under the mouse, and a grab of a split button.
#include <gtest/gtest.h>

#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QTest>

#include "ribbon/FixedMeasurer.h"
#include "ribbon/kivRibbon.Button.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "ribbon/kivRibbon.Group.h"
#include "ribbon/kivRibbon.MacTheme.h"
#include "ribbon/kivRibbon.MenuButton.h"
#include "ribbon/kivRibbon.Page.h"
#include "ribbon/kivRibbon.PopupMenu.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "ribbon/RibbonFixture.h"

#include "common/kivMausSicherung.h"

#include <memory>

using namespace kivRibbon;

namespace {

class RibbonButton : public ::testing::Test {
protected:
  void SetUp() override { SetRibbonTextMeasurer(std::make_unique<TFixedMeasurer>()); }
  void TearDown() override { ResetRibbonTextMeasurer(); }

  // Some tests press a button and look at the state without releasing it.
  kivTest::TMausSicherung FMaus;
};

QString ArtefactPath(const QString &AName)
{
  const QString dir = QString::fromUtf8(KIV_RIBBON_ARTEFACTS_DIR);
  QDir().mkpath(dir);
  return dir + QLatin1Char('/') + AName;
}

// A mouse move without a button, delivered to the widget as the window would.
void Move(QWidget *AWidget, const QPoint &APos)
{
  QMouseEvent e(QEvent::MouseMove, APos, AWidget->mapToGlobal(APos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(AWidget, &e);
}

// A form shown offscreen.
struct TForm {
  std::unique_ptr<QWidget> Form = std::make_unique<QWidget>();
  TForm(int AWidth = 400, int AHeight = 300)
  {
    Form->resize(AWidth, AHeight);
    Form->show();
  }
};

} // namespace

TEST_F(RibbonButton, PreferredWidths)
{
  TKivRibbonGroup compactGroup;
  compactGroup.SetCompact(true);
  struct Case {
    const char *Name;
    TKivRibbonButtonLayout Layout;
    QString Caption;
    QString Glyph;
    QString Badge;
    bool Compact;
    bool ShowCaption;
    float Expected;
  };
  const auto L = TKivRibbonButtonLayout::blLarge, S = TKivRibbonButtonLayout::blSmall;
  const Case cases[] = {
      {"large Neu", L, "Neu", "add", "", false, true, 52},
      {"large Neu compact", L, "Neu", "add", "", true, true, 44},
      // 18 x 5.5 + 1 + 4 + 8: the explicit break is kept, never rewrapped for width
      {"large explicit break", L, "Neue|Rechnung erstellen", "add", "", false, true, 112},
      // wraps into three lines at 56; the first width with two lines is 73 (72.5 for "Neue Rechnung")
      {"large two-line search", L, "Neue Rechnung erstellen", "add", "", false, true, 81},
      // two words that fit the clamped target: the target stays
      {"large two words", L, "Neue Rechnung", "add", "", false, true, 64},
      {"small no caption", S, "", "add", "12", false, true, 24},
      {"small caption hidden", S, "Speichern", "add", "", false, false, 24},
      // 3 + 6 + 13 + (9 x 6 + 1 + 4) + 4
      {"small glyph", S, "Speichern", "add", "", false, true, 85},
      {"small glyph compact", S, "Speichern", "add", "", true, true, 84},
      {"small minimum", S, "Ab", "", "", false, true, 34},
      {"small compact minimum", S, "Ab", "", "", true, true, 29},
      // badge "12" at 8: 2 x 4 + 1 -> 9 + 8 = 17, plus 3
      {"small badge", S, "Ab", "", "12", false, true, 50},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TKivRibbonButton b(c.Compact ? static_cast<QObject *>(&compactGroup) : nullptr);
    b.SetLayout(c.Layout);
    b.SetCaption(c.Caption);
    b.SetGlyph(c.Glyph);
    b.SetBadge(c.Badge);
    b.SetShowCaption(c.ShowCaption);
    EXPECT_EQ(b.InCompactGroup(), c.Compact);
    EXPECT_FLOAT_EQ(b.PreferredWidth(), c.Expected);
  }
}

TEST_F(RibbonButton, WidthWithoutMeasurerUsesTheEstimate)
{
  SetRibbonTextMeasurer(nullptr);
  TKivRibbonButton b;
  b.SetLayout(TKivRibbonButtonLayout::blLarge);
  b.SetGlyph(QStringLiteral("add"));
  b.SetCaption(QStringLiteral("Neu"));
  EXPECT_FLOAT_EQ(b.PreferredWidth(), 52); // 3 x 11 x 0.56 + 4 + 8 = 30.48
  b.SetCaption(QStringLiteral("Lieferantenbestellungen"));
  // 23 x 11 x 0.56 = 141.68, + 4 + 8
  EXPECT_FLOAT_EQ(b.PreferredWidth(), 154);
}

TEST_F(RibbonButton, ManualWidthAndStoredForms)
{
  TKivRibbonButton b;
  b.SetLayout(TKivRibbonButtonLayout::blLarge);
  b.SetCaption(QStringLiteral("Neu"));
  b.SetLargeWidthMode(TKivRibbonButtonWidthMode::bwmManual);
  b.SetLargeWidth(10);
  EXPECT_FLOAT_EQ(b.LargeWidth(), 28);
  EXPECT_FLOAT_EQ(b.PreferredWidth(), 28);
  b.SetLargeWidth(40.4f);
  EXPECT_FLOAT_EQ(b.PreferredWidth(), 41);
  b.SetLargeWidth(40.405f); // below 0.01: ignored
  EXPECT_FLOAT_EQ(b.LargeWidth(), 40.4f);
  b.SetLargeWidth(-3);
  EXPECT_FLOAT_EQ(b.LargeWidth(), 0);
  EXPECT_FLOAT_EQ(b.PreferredWidth(), 52); // manual without a width is auto

  b.ReadLargePreferredWidth(12);
  EXPECT_EQ(b.LargeWidthMode(), TKivRibbonButtonWidthMode::bwmManual);
  EXPECT_FLOAT_EQ(b.LargeWidth(), 28);
  b.ReadLargePreferredWidth(0);
  EXPECT_EQ(b.LargeWidthMode(), TKivRibbonButtonWidthMode::bwmAuto);
  EXPECT_FLOAT_EQ(b.LargeWidth(), 0);
}

TEST_F(RibbonButton, TwoLineSearchBisectsLikeTheStepSearch)
{
  const auto measure = [](const QString &AText) { return MeasureRibbonTextWidth(AText, {}, 0, -1, 9); };
  const QStringList captions = {QStringLiteral("Neue Rechnung erstellen"), QStringLiteral("a bb ccc dddd eeeee ffffff"),
                                QStringLiteral("Alle offenen Posten dieses Kunden jetzt ausgleichen"),
                                QStringLiteral("x y"), QStringLiteral("ein sehr langes Wortungetuem hier")};
  for (const QString &c : captions) {
    for (int from : {1, 20, 56}) {
      const int to = 400;
      int linear = to;
      for (int w = from; w <= to; ++w)
        if (WrapRibbonCaption(c, float(w), measure).size() <= 2) {
          linear = w;
          break;
        }
      EXPECT_EQ(SmallestTwoLineWidth(c, from, to, measure), linear) << c.toStdString() << " from " << from;
    }
  }
  // a caption that never fits two lines gives the upper bound
  EXPECT_EQ(SmallestTwoLineWidth(QStringLiteral("a b c d"), 1, 3, measure), 3);
  // word wrapping: words trimmed, empty words skipped, an empty paragraph one line
  EXPECT_EQ(WrapRibbonCaption(QStringLiteral("a  b|"), 1000, measure), (QStringList{"a b", ""}));
  EXPECT_EQ(WrapRibbonCaption(QStringLiteral("Lieferant x"), 10, measure), (QStringList{"Lieferant", "x"}));
}

TEST_F(RibbonButton, MenuButtonWidths)
{
  TKivRibbonMenuButton small;
  small.SetCaption(QStringLiteral("Ab"));
  // 10 + 6 + 17 + 4 = 37, + 3
  EXPECT_FLOAT_EQ(small.PreferredWidth(), 42);
  small.SetShowCaption(false);
  EXPECT_FLOAT_EQ(small.PreferredWidth(), 27); // 24 + 3
  small.SetShowCaption(true);
  small.SetCaption(QStringLiteral("Verschieben"));
  // 10 + 6 + (11 x 6 + 5) + 4 = 91, + 3
  EXPECT_FLOAT_EQ(small.PreferredWidth(), 94);

  TKivRibbonMenuButton large;
  large.SetLayout(TKivRibbonButtonLayout::blLarge);
  large.SetGlyph(QStringLiteral("add"));
  large.SetCaption(QStringLiteral("Neu"));
  EXPECT_FLOAT_EQ(large.PreferredWidth(), 62); // 52 + 10
  large.SetCaption(QString());
  EXPECT_FLOAT_EQ(large.PreferredWidth(), 62);
  large.SetShowCaption(false);
  EXPECT_GE(large.PreferredWidth(), 60);
  large.SetShowCaption(true);
  large.SetLargeWidthMode(TKivRibbonButtonWidthMode::bwmManual);
  large.SetLargeWidth(30);
  EXPECT_FLOAT_EQ(large.PreferredWidth(), 30); // a manual width is the base's, unchanged
}

TEST_F(RibbonButton, PropertyRules)
{
  TKivRibbonButton b;
  EXPECT_EQ(b.width(), 34);
  EXPECT_EQ(b.height(), 24);
  EXPECT_TRUE(b.ShowHint());
  b.SetLayout(TKivRibbonButtonLayout::blLarge);
  EXPECT_EQ(b.height(), 84);
  b.SetLayout(TKivRibbonButtonLayout::blSmall);
  EXPECT_EQ(b.height(), 24);
  b.SetDropDownWidth(50);
  EXPECT_FLOAT_EQ(b.DropDownWidth(), 80);

  // the hint follows the caption until the application sets another one
  b.SetCaption(QStringLiteral("Neuer|Beleg"));
  EXPECT_EQ(b.Hint(), QStringLiteral("Neuer Beleg"));
  EXPECT_TRUE(b.ShowHint());
  b.SetHint(QStringLiteral("NEUER BELEG"));
  b.SetCaption(QStringLiteral("Kopie"));
  EXPECT_EQ(b.Hint(), QStringLiteral("Kopie")); // equal ignoring case: still follows
  b.SetHint(QStringLiteral("Eigener Hinweis"));
  b.SetCaption(QStringLiteral("Anderes"));
  EXPECT_EQ(b.Hint(), QStringLiteral("Eigener Hinweis"));
  b.SetHint(QString());
  b.SetCaption(QString());
  EXPECT_TRUE(b.Hint().isEmpty());
  EXPECT_FALSE(b.ShowHint());
}

TEST_F(RibbonButton, ArrowZonesAndSplitRectangles)
{
  TKivRibbonButton large;
  large.SetLayout(TKivRibbonButtonLayout::blLarge);
  large.resize(60, 84);
  EXPECT_FALSE(large.IsArrowZone(10, 52)); // 0.62 x 84 = 52.08
  EXPECT_TRUE(large.IsArrowZone(10, 52.08));
  EXPECT_EQ(large.SplitZoneRect(), QRectF(0, 0, 60, 52));
  TKivRibbonButton small;
  small.resize(80, 24);
  EXPECT_FALSE(small.IsArrowZone(61.9, 5));
  EXPECT_TRUE(small.IsArrowZone(62, 5));
  EXPECT_EQ(small.SplitZoneRect(), QRectF(0, 0, 62, 24));
}

TEST_F(RibbonButton, ImageLookupOrder)
{
  TKivRibbonGroup group;
  TKivRibbonImageList own, ownLarge, groupList;
  QImage red(8, 8, QImage::Format_ARGB32);
  red.fill(Qt::red);
  own.Add(red);
  ownLarge.Add(red);
  ownLarge.Add(red);
  groupList.Add(red);
  groupList.Add(red);
  groupList.Add(red);
  group.SetImages(&groupList);
  TKivRibbonButton b(&group);
  TKivRibbonImageList *list = nullptr;
  int index = -1;
  EXPECT_FALSE(b.FindImage(list, index)); // both indexes negative
  b.SetImageIndex(1);
  ASSERT_TRUE(b.FindImage(list, index));
  EXPECT_EQ(list, &groupList); // the button has no lists yet
  b.SetImages(&own);          // index 1 does not resolve in a one-image list
  ASSERT_TRUE(b.FindImage(list, index));
  EXPECT_EQ(list, &groupList);
  b.SetLargeImages(&ownLarge);
  ASSERT_TRUE(b.FindImage(list, index));
  EXPECT_EQ(list, &ownLarge); // small layout: Images first, then LargeImages, both with ImageIndex
  EXPECT_EQ(index, 1);
  b.SetLayout(TKivRibbonButtonLayout::blLarge);
  b.SetLargeImageIndex(0);
  ASSERT_TRUE(b.FindImage(list, index));
  EXPECT_EQ(list, &ownLarge);
  EXPECT_EQ(index, 0);
  {
    TKivRibbonImageList gone;
    gone.Add(red);
    b.SetLargeImages(&gone);
  } // a freed list is forgotten
  EXPECT_EQ(b.LargeImages(), nullptr);
  ASSERT_TRUE(b.FindImage(list, index));
  EXPECT_EQ(list, &own);
  EXPECT_EQ(index, 0);
}

TEST_F(RibbonButton, CommandOperations)
{
  TForm f;
  int clicks = 0, itemClicks = 0, openings = 0;
  TKivRibbonButton plain(f.Form.get());
  plain.OnClick = [&](QObject *) { ++clicks; };
  plain.ExecuteCommand(false);
  EXPECT_EQ(clicks, 1);
  plain.setEnabled(false);
  plain.ExecuteCommand(false);
  EXPECT_EQ(clicks, 1);

  TKivRibbonPopupMenu menu(f.Form.get());
  auto *item = new TKivRibbonButton(&menu);
  item->SetCaption(QStringLiteral("Erster"));
  item->OnClick = [&](QObject *) { ++itemClicks; };
  TKivRibbonButton split(f.Form.get());
  split.setGeometry(20, 20, 60, 84);
  split.SetDropDownControl(&menu);
  split.OnDropDownOpening = [&](QObject *ASender) {
    EXPECT_EQ(ASender, &split);
    ++openings;
  };
  split.ExecuteCommand(true); // drop-down asked for
  EXPECT_TRUE(menu.isVisible());
  EXPECT_EQ(openings, 1);
  EXPECT_EQ(menu.OpenerControl(), &split);
  split.ExecuteCommand(true); // open menu: closes and opens nothing
  EXPECT_FALSE(menu.isVisible());
  EXPECT_EQ(openings, 1);
  split.SetSplitButton(true);
  split.ExecuteCommand(false); // split primary: the first visible, enabled item with a handler
  EXPECT_EQ(itemClicks, 1);
  EXPECT_FALSE(menu.isVisible());
  item->OnClick = nullptr; // no handler: the drop-down opens instead
  split.ExecuteCommand(false);
  EXPECT_TRUE(menu.isVisible());
  EXPECT_EQ(itemClicks, 1);
  menu.CloseMenu(false);

  // a plain control as drop-down toggles its visibility at the anchor, DropDownWidth wide
  QWidget panel(f.Form.get());
  panel.resize(10, 10);
  panel.hide();
  TKivRibbonButton drop(f.Form.get());
  drop.setGeometry(50, 40, 40, 24);
  drop.SetDropDownControl(&panel);
  drop.ExecuteCommand(false);
  EXPECT_TRUE(panel.isVisible());
  EXPECT_EQ(panel.geometry(), QRect(50, 66, 180, 24));
  drop.ExecuteCommand(false);
  EXPECT_FALSE(panel.isVisible());
}

TEST_F(RibbonButton, DropDownStaysInsideTheForm)
{
  TForm f(400, 300);
  TKivRibbonPopupMenu menu(f.Form.get());
  for (int i = 0; i < 3; ++i)
    new TKivRibbonButton(&menu);
  menu.UpdateLayout();
  ASSERT_EQ(menu.height(), 100);
  TKivRibbonButton b(f.Form.get());
  b.SetDropDownControl(&menu);
  struct Case {
    QRect Button;
    QPoint Expected;
  };
  const Case cases[] = {
      {QRect(10, 10, 40, 24), QPoint(10, 36)},    // plain: below the anchor, 2 apart
      {QRect(330, 10, 40, 24), QPoint(196, 36)},  // right edge: 400 - 200 - 4
      {QRect(0, 10, 40, 24), QPoint(4, 36)},      // left edge: at least 4
      {QRect(10, 250, 40, 24), QPoint(10, 148)},  // bottom: above the anchor (250 - 100 - 2)
      {QRect(10, 60, 40, 200), QPoint(10, 196)},  // neither below nor above: 300 - 100 - 4
  };
  for (const Case &c : cases) {
    b.setGeometry(c.Button);
    b.OpenDropDown();
    ASSERT_TRUE(menu.isVisible());
    EXPECT_EQ(menu.pos(), c.Expected) << c.Button.x() << "," << c.Button.y();
    menu.CloseMenu(false);
  }
}

TEST_F(RibbonButton, SplitZonesUnderTheMouse)
{
  TForm f;
  TKivRibbonPopupMenu menu(f.Form.get());
  auto *item = new TKivRibbonButton(&menu);
  int itemClicks = 0, ownClicks = 0;
  item->OnClick = [&](QObject *) { ++itemClicks; };
  TKivRibbonButton b(f.Form.get());
  b.SetLayout(TKivRibbonButtonLayout::blLarge);
  b.setGeometry(20, 20, 60, 84);
  b.show();
  b.SetDropDownControl(&menu);
  b.SetSplitButton(true);
  b.OnClick = [&](QObject *) { ++ownClicks; };

  // upper part: the first entry's command, the menu stays closed
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(30, 20));
  EXPECT_EQ(itemClicks, 1);
  EXPECT_EQ(ownClicks, 1);
  EXPECT_FALSE(menu.isVisible());
  // lower 38 %: the drop-down opens, and its opener shows the open state
  Move(&b, QPoint(30, 70));
  EXPECT_TRUE(b.IsHotArrowZone());
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(30, 70));
  EXPECT_TRUE(menu.isVisible());
  EXPECT_TRUE(b.IsDropDownOpen());
  EXPECT_EQ(itemClicks, 1);
  // pressing the opener again does not count as an outside press: its release closes the menu
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(30, 70));
  EXPECT_FALSE(menu.isVisible());
  // a release away from the button runs nothing
  QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(30, 70));
  EXPECT_TRUE(b.IsPressed());
  QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(200, 200));
  EXPECT_FALSE(menu.isVisible());
  EXPECT_FALSE(b.IsPressed());
  EXPECT_EQ(ownClicks, 3); // the button's own click ran on each completed click, not on the last
}

TEST_F(RibbonButton, FallbackColoursOutsideARibbon)
{
  TKivRibbonButton b;
  b.SetGlyph(QStringLiteral("add"));
  EXPECT_EQ(b.Ribbon(), nullptr);
  EXPECT_EQ(b.EffectiveGlyphColor(), 0xFF2F3B46u);
  EXPECT_EQ(b.EffectiveAccentColor(), 0u);
  EXPECT_EQ(b.GlyphCollections(), (QStringList{"RibbonIconsColor", "RibbonIconsWhite"}));
  b.SetLayout(TKivRibbonButtonLayout::blLarge);
  EXPECT_EQ(b.GlyphCollections(),
            (QStringList{"RibbonLargeIconsColor", "RibbonLargeIconsWhite", "RibbonIconsColor", "RibbonIconsWhite"}));
  b.SetGlyphColor(0xFF112233);
  b.SetGlyphAccentColor(0xFF445566);
  EXPECT_EQ(b.EffectiveGlyphColor(), 0xFF112233u);
  EXPECT_EQ(b.EffectiveAccentColor(), 0xFF445566u);
}

TEST_F(RibbonButton, ColoursFromTheRibbon)
{
  TForm f(900, 300);
  TKivRibbon ribbon(f.Form.get());
  auto *page = new TKivRibbonPage(&ribbon);
  auto *group = new TKivRibbonGroup(page);
  auto *b = new TKivRibbonButton(group);
  b->SetGlyph(QStringLiteral("add"));
  EXPECT_EQ(b->Ribbon(), &ribbon);
  EXPECT_EQ(b->EffectiveGlyphColor(), ribbon.GlyphBaseColor());
  EXPECT_EQ(b->EffectiveAccentColor(), 0u);
  ribbon.SetUseStyleGlyphColors(true);
  EXPECT_EQ(b->EffectiveAccentColor(), 0xFF2A6FD6u);
  ribbon.SetStyle(TKivRibbonStyle::krsStyle2026Black);
  EXPECT_EQ(b->GlyphCollections(), (QStringList{"RibbonIconsWhite", "RibbonIconsColor"}));
  CompactPresentation(ribbon);
  EXPECT_EQ(b->EffectiveGlyphColor(), MacPalette(ribbon.MacTheme()).Text);
  EXPECT_EQ(b->EffectiveAccentColor(), MacPalette(ribbon.MacTheme()).Accent);
  ribbon.SetPresentationMode(TKivRibbonPresentationMode::rpmClassic);
  ribbon.SetStyle(TKivRibbonStyle::krsStyle2026White); // the white twins keep their own colours

  // the command bitmap with both colours 0 is the painted glyph
  const QImage painted = b->RenderGlyphBitmap(16, 16);
  const QImage command = b->CommandBitmap(16, 0, 0);
  ASSERT_FALSE(painted.isNull());
  EXPECT_EQ(painted, command);
  const QImage other = b->CommandBitmap(16, 0xFFFF0000, 0xFF00FF00);
  EXPECT_NE(other, command);
  EXPECT_EQ(b->CommandBitmap(0.2f, 0, 0).width(), int(std::ceil(b->RenderScale())));

  // a button in a popup menu finds the ribbon through the menu's opener (the menu belongs to
  // another form, none of whose components is a ribbon)
  QWidget otherForm;
  TKivRibbonPopupMenu menu(&otherForm);
  auto *item = new TKivRibbonButton(&menu);
  EXPECT_EQ(item->Ribbon(), nullptr);
  b->SetDropDownControl(&menu);
  b->OpenDropDown();
  EXPECT_EQ(item->Ribbon(), &ribbon);
  menu.CloseMenu(false);
  EXPECT_EQ(item->Ribbon(), nullptr);
}

TEST_F(RibbonButton, PaintsTheHotArrowZoneOfASplitButton)
{
  TForm f(900, 300);
  TKivRibbon ribbon(f.Form.get());
  auto *page = new TKivRibbonPage(&ribbon);
  auto *group = new TKivRibbonGroup(page);
  TKivRibbonPopupMenu menu(f.Form.get());
  new TKivRibbonButton(&menu);
  auto *b = new TKivRibbonMenuButton(group);
  b->SetLayout(TKivRibbonButtonLayout::blLarge);
  b->SetCaption(QStringLiteral("Neu"));
  b->SetGlyph(QStringLiteral("add"));
  b->SetDropDownControl(&menu);
  b->SetSplitButton(true);
  b->show();
  // the group places the button; sample relative to where it put it
  const int w = b->width(), h = b->height();
  ASSERT_GE(w, 60);
  ASSERT_GE(h, 60);
  Move(b, QPoint(w / 2, h - 6));
  ASSERT_TRUE(b->IsHot());
  ASSERT_TRUE(b->IsHotArrowZone());
  const QImage img = b->grab().toImage();
  img.save(ArtefactPath(QStringLiteral("split-button-arrow-hot.png")));
  const qreal dpr = img.devicePixelRatio();
  auto at = [&](int x, int y) { return img.pixel(int(x * dpr), int(y * dpr)) | 0xFF000000u; };
  const QRgb hot = ribbon.ButtonHotColor() | 0xFF000000u;
  const int split = int(std::round(0.62 * h));
  EXPECT_EQ(at(4, split + 3), hot); // arrow zone filled
  EXPECT_EQ(at(w - 4, h - 8), hot);
  EXPECT_NE(at(4, split - 6), hot); // main zone left open
  EXPECT_NE(at(w - 4, 6), hot);

  // the glyph sits in the upper part and draws something other than the face
  bool ink = false;
  for (int y = 4; y < 44 && !ink; ++y)
    for (int x = w / 2 - 14; x < w / 2 + 14 && !ink; ++x)
      ink = at(x, y) != at(3, 3);
  EXPECT_TRUE(ink);

  // leaving clears hot and pressed state
  QTest::mousePress(b, Qt::LeftButton, {}, QPoint(32, 20));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(b, &leave);
  EXPECT_FALSE(b->IsPressed());
  EXPECT_FALSE(b->IsHotArrowZone());
  EXPECT_FALSE(b->IsHot());
}

TEST_F(RibbonButton, MenuButtonArrowPlacement)
{
  TKivRibbonMenuButton small;
  small.resize(60, 24);
  EXPECT_EQ(small.ArrowCentre(nullptr), QPointF(54, 12));
  TKivRibbonMenuButton large;
  large.SetLayout(TKivRibbonButtonLayout::blLarge);
  large.resize(64, 84);
  large.SetCaption(QStringLiteral("Neu"));
  QImage canvas(64, 84, QImage::Format_ARGB32);
  QPainter p(&canvas);
  EXPECT_EQ(large.ArrowCentre(&p), QPointF(32, 80.25)); // one line: bottom centre
  large.SetCaption(QStringLiteral("Neue|Sammelrechnung"));
  p.setFont([] {
    QFont font(QStringLiteral("Fixed Test"));
    font.setPixelSize(11);
    return font;
  }());
  const QPointF c = large.ArrowCentre(&p);
  // beside the last line: centre 32 + min(46, 14 x 5.5) / 2 + 5 = 60, limited to 64 - 4
  EXPECT_FLOAT_EQ(c.x(), 60);
  EXPECT_LT(c.y(), 80);
}

namespace {

// Exposes the state a paint settles first.
class TStateProbe : public TKivRibbonButton {
public:
  using TKivRibbonButton::TKivRibbonButton;
  using TKivRibbonButton::PaintState;
};

void Enter(QWidget *AWidget)
{
  QEnterEvent e(QPointF(2, 2), QPointF(2, 2), AWidget->mapToGlobal(QPointF(2, 2)));
  QCoreApplication::sendEvent(AWidget, &e);
}

} // namespace

TEST_F(RibbonButton, PaintStatesByCondition)
{
  TForm f(900, 300);
  TKivRibbon ribbon(f.Form.get());
  auto *page = new TKivRibbonPage(&ribbon);
  auto *group = new TKivRibbonGroup(page);
  TKivRibbonPopupMenu menu(f.Form.get());

  // outside a ribbon (on a form that holds none): the own fill with the fallback border, else
  // nothing
  QWidget bare;
  TStateProbe loose(&bare);
  EXPECT_EQ(loose.PaintState().Fill, 0u);
  EXPECT_EQ(loose.PaintState().Text, 0xFF1F2933u);
  EXPECT_FALSE(loose.PaintState().Border);
  Enter(&loose);
  EXPECT_EQ(loose.PaintState().Fill, 0u); // hot colours need a ribbon
  loose.SetButtonColor(0xFF112233);
  EXPECT_EQ(loose.PaintState().Fill, 0xFF112233u);
  EXPECT_TRUE(loose.PaintState().Border);
  EXPECT_EQ(loose.PaintState().BorderColor, 0xFFB7C1CCu);
  loose.setEnabled(false);
  EXPECT_EQ(loose.PaintState().Fill, 0u);
  EXPECT_EQ(loose.PaintState().Text, 0xFF677482u);

  // in a group: checked beats pressed beats hot; borders only in a popup
  auto *b = new TStateProbe(group);
  b->show();
  Enter(b);
  EXPECT_EQ(b->PaintState().Fill, ribbon.ButtonHotColor());
  EXPECT_FALSE(b->PaintState().Border);
  EXPECT_FALSE(b->PaintState().SplitMark);
  QTest::mousePress(b, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(b->PaintState().Fill, ribbon.ButtonPressedColor());
  b->SetChecked(true);
  EXPECT_EQ(b->PaintState().Fill, ribbon.ButtonCheckedColor());
  EXPECT_EQ(b->PaintState().Text, ribbon.TextColor());
  b->SetChecked(false);
  b->SetDropDownControl(&menu);
  b->SetSplitButton(true);
  EXPECT_TRUE(b->PaintState().SplitMark); // pressed split button with a drop-down
  b->OpenDropDown();
  ASSERT_TRUE(menu.isVisible());
  EXPECT_EQ(b->PaintState().Fill, ribbon.ButtonPressedColor()); // open
  EXPECT_TRUE(b->PaintState().Border);
  EXPECT_EQ(b->PaintState().BorderColor, ribbon.BorderColor());
  menu.CloseMenu(false);

  // an item of a popup menu: borders around hot and checked, and the compact palette in the
  // compact presentation
  auto *item = new TStateProbe(&menu);
  b->OpenDropDown();
  ASSERT_EQ(item->Ribbon(), &ribbon);
  Enter(item);
  EXPECT_EQ(item->PaintState().Fill, ribbon.ButtonHotColor());
  EXPECT_TRUE(item->PaintState().Border);
  CompactPresentation(ribbon);
  const TKivRibbonMacPalette pal = MacPalette(ribbon.MacTheme());
  EXPECT_EQ(item->PaintState().Fill, pal.Hot);
  EXPECT_EQ(item->PaintState().Text, pal.Text);
  EXPECT_EQ(item->PaintState().BorderColor, pal.Border);
  item->SetChecked(true);
  EXPECT_EQ(item->PaintState().Fill, pal.Checked);
  item->setEnabled(false);
  EXPECT_EQ(item->PaintState().Fill, 0u);
  EXPECT_EQ(item->PaintState().Text, pal.DisabledText);
  EXPECT_FALSE(item->PaintState().Border);
}
