// Toolbar theme, band placement and layout text, tool buttons, bands and the control bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "dock/toolbar/kivToolBar.ControlBar.h"
#include "common/kivTestPrint.h"

using namespace kivToolBar;

namespace {

// Metrics are raised to a minimum and stay silent if the value is the same, while a colour setter
// notifies even for an unchanged colour. Hence the count goes 2, 2, 3.
TEST(ToolBarTheme, MetricsClampColoursAlwaysNotifyModesLoadPalettes)
{
  TkivToolBarTheme theme;
  int changes = 0;
  theme.OnChange = [&](TkivToolBarTheme *) { ++changes; };
  theme.SetRowSize(10);
  EXPECT_EQ(theme.RowSize(), 16);
  theme.SetBandSpacing(-2);
  EXPECT_EQ(theme.BandSpacing(), 0);
  EXPECT_EQ(changes, 2);
  theme.SetButtonSize(26);
  EXPECT_EQ(changes, 2);
  theme.SetAccent(theme.Accent());
  EXPECT_EQ(changes, 3);
  theme.SetMode(TkivToolBarThemeMode::ttmDark);
  EXPECT_EQ(theme.Palette().Header, 0xFF4A4A4Au);
  EXPECT_TRUE(theme.IsDark());
  // Switching to custom loads no palette: the dark colours stay as the starting point for later
  // edits.
  theme.SetMode(TkivToolBarThemeMode::ttmCustom);
  EXPECT_EQ(theme.Palette(), TkivToolBarPalette::Dark());
  theme.SetMode(TkivToolBarThemeMode::ttmLight);
  EXPECT_FALSE(theme.IsDark());

  TkivToolBarTheme other;
  other.SetMode(TkivToolBarThemeMode::ttmDark);
  // Colours are addressed by index here: 1 is Header and 2 is Surface. Changing one leaves the
  // mode at dark, so Assign has to copy mode and colours separately to keep this header.
  other.SetColor(1, 0xFF102030);
  theme.Assign(other);
  EXPECT_EQ(theme.Mode(), TkivToolBarThemeMode::ttmDark);
  EXPECT_EQ(theme.Palette().Header, 0xFF102030u); // assigned, not reloaded
  EXPECT_EQ(theme.Color(2), TkivToolBarPalette::Dark().Surface);
}

// The list order differs from the left-to-right order: by Left the sequence is a, c, b. The
// results below therefore show that bands are placed by position, not by index.
std::vector<TkivBandItem> ThreeBands()
{
  return {{"a", 0, 0, 100}, {"b", 0, 500, 80}, {"c", 0, 200, 60}};
}

TEST(ToolBarArrange, PacksPushesBackAndRenumbersRows)
{
  auto items = ThreeBands();
  // Packing starts at the margin of 2 and leaves 3 between bands: c lands at 2 + 100 + 3 = 105 and
  // b at 105 + 60 + 3 = 168.
  EXPECT_EQ(KivToolBarArrange(items, true, 3, 2, 400), 1);
  EXPECT_EQ(items[0].Left, 2);
  EXPECT_EQ(items[2].Left, 105);
  EXPECT_EQ(items[1].Left, 168);

  items = ThreeBands();
  // Without packing, a band keeps its wanted position where it fits. c stays at 200, while b wants
  // 500 and is pushed back to 400 - 80 - 2 = 318 so that it ends inside the margin.
  KivToolBarArrange(items, false, 3, 2, 400);
  EXPECT_EQ(items[0].Left, 2);
  EXPECT_EQ(items[2].Left, 200);
  EXPECT_EQ(items[1].Left, 318);

  // Visible rows 0, 3 and 7 close up to 0, 1 and 2. The hidden band d does not take part: it keeps
  // its row 5 for when it is shown again, and its ArrangedRow of -1 marks it as not placed.
  std::vector<TkivBandItem> rows = {{"a", 7, 0, 50}, {"b", 0, 0, 50}, {"c", 3, 0, 50}, {"d", 5, 0, 50, false}};
  EXPECT_EQ(KivToolBarArrange(rows, true, 3, 2, 400), 3);
  EXPECT_EQ(rows[0].Row, 2);
  EXPECT_EQ(rows[1].Row, 0);
  EXPECT_EQ(rows[2].Row, 1);
  EXPECT_EQ(rows[3].Row, 5);
  EXPECT_EQ(rows[3].ArrangedRow, -1);

  // Too wide for the bar: pushed back no further than the packed position allows.
  std::vector<TkivBandItem> wide = {{"a", 0, 0, 300}, {"b", 0, 0, 300}};
  KivToolBarArrange(wide, false, 3, 2, 400);
  // Fitting the right edge would need 400 - 300 - 2 = 98, which overlaps the first band. The
  // packed position 2 + 300 + 3 = 305 wins, and the band runs past the bar.
  EXPECT_EQ(wide[1].Left, 305);
  std::vector<TkivBandItem> none;
  // An empty bar still counts one row.
  EXPECT_EQ(KivToolBarArrange(none, true, 3, 2, 400), 1);
}

TEST(ToolBarLayoutText, RoundTripOlderFormAndRefusals)
{
  // The halves are chosen to show rounding to even: 139.5 is written as 140, but 0.5 as 0. The
  // umlaut checks that names outside ASCII are escaped in the text and come back intact.
  const std::vector<TkivBandLayoutEntry> entries = {{"tbMenue", 0, 2, true}, {"tbAnsicht", 0, 139.5f, true},
                                                     {"tbÄnderung", 1, 0.5f, false}};
  const QString text = WriteToolBarLayout(entries, true);
  EXPECT_TRUE(text.startsWith(R"({"format":"kivToolBar.Layout","version":1,"locked":true,"bands":[{"name":"tbMenue","row":0,"left":2,"visible":true},{"name":"tbAnsicht","row":0,"left":140,)"));
  EXPECT_TRUE(text.contains(R"("tb\u00C4nderung","row":1,"left":0,"visible":false)")) << text.toStdString();
  std::vector<TkivBandLayoutEntry> read;
  bool locked = false;
  ASSERT_TRUE(ReadToolBarLayout(text, read, locked));
  EXPECT_TRUE(locked);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[2].Name, "tbÄnderung");
  EXPECT_EQ(read[1].Left, 140);

  // The older form is name:row:left, separated by bars. Pieces with missing parts or numbers that
  // don't parse are dropped without failing the whole text. It carries no lock or visibility, so
  // locked is reset to false and the bands count as visible.
  ASSERT_TRUE(ReadToolBarLayout("tbMenue:0:2|tbAnsicht:1:0|kaputt|x:y:1|z:1:1,5", read, locked));
  EXPECT_EQ(read, (std::vector<TkivBandLayoutEntry>{{"tbMenue", 0, 2, true}, {"tbAnsicht", 1, 0, true}}));
  EXPECT_FALSE(locked);

  // A layout without bands is valid, and it empties the list left over from the previous read.
  EXPECT_TRUE(ReadToolBarLayout(R"({"format":"kivToolBar.Layout","version":1,"locked":true})", read, locked));
  EXPECT_TRUE(read.empty());
  // Bad entries are skipped and bad fields replaced: the number and the empty name go, row "2" is
  // a string and becomes 0, left is capped at a million, and a numeric visible falls back to true.
  EXPECT_TRUE(ReadToolBarLayout(
      R"({"format":"kivToolBar.Layout","version":1,"bands":[1,{"name":""},{"name":"a","row":"2","left":1e300,"visible":0}]})",
      read, locked));
  EXPECT_EQ(read, (std::vector<TkivBandLayoutEntry>{{"a", 0, 1e6f, true}}));
  // Refusal covers blank text, broken or foreign JSON, other versions and an old form with too few
  // parts. Version 1.0 is refused too, so the number must be written as 1. The long run of
  // brackets must end in a refusal despite its nesting depth.
  for (const QString &bad : {QString(), QString(" \t"), QString("{"), QString("[1]"), QString("nur:zwei"),
                             QString(R"({"format":"kivToolBar.Layout","version":2})"),
                             QString(R"({"format":"kivToolBar.Layout","version":1.0})"),
                             QString(R"({"format":"anders","version":1})"), QString(100000, u'[')})
    EXPECT_FALSE(ReadToolBarLayout(bad, read, locked)) << bad.left(40).toStdString();
}

// A tiny square path, valid SVG path data.
const QString kGlyph = QStringLiteral("M4 4 H20 V20 H4 Z");

TEST(ToolButton, WidthsFollowCaptionGlyphAndArrow)
{
  TkivToolButton b;
  b.SetGlyphPath(kGlyph);
  b.SetCaption("Speichern");
  EXPECT_TRUE(b.HasGlyph());
  // The caption is set but not shown, so the width is that of a button with only a glyph.
  EXPECT_EQ(b.PreferredWidth(), 26);
  b.SetShowCaption(true);
  const float withCaption = b.PreferredWidth();
  EXPECT_GT(withCaption, 26 + 16 + 16 + 5);
  EXPECT_EQ(withCaption, std::ceil(withCaption));

  TkivToolButton menu;
  menu.SetStyle(TkivToolButtonStyle::tbsMenu);
  menu.SetGlyphPath(kGlyph);
  EXPECT_TRUE(menu.HasArrow());
  EXPECT_EQ(menu.PreferredWidth(), 26 + 13);
  menu.SetCaption("Mehr");
  menu.SetShowCaption(true);
  // The arrow is for menu buttons that show only a glyph; once the caption is displayed it goes
  // away.
  EXPECT_FALSE(menu.HasArrow());

  TkivToolButton broken;
  // A path that can't be parsed counts as no glyph, and the caption is then shown although
  // SetShowCaption was never called.
  broken.SetGlyphPath("M 4 Q");
  broken.SetCaption("Text");
  EXPECT_FALSE(broken.HasGlyph());
  EXPECT_TRUE(broken.ShowsText());

  TkivToolButton sep;
  sep.SetStyle(TkivToolButtonStyle::tbsSeparator);
  EXPECT_EQ(sep.PreferredWidth(), 9);
}

TEST(ToolButton, ClicksChecksInGroupsAndDropDowns)
{
  QWidget parent;
  TkivToolButton *checks[3];
  for (auto &c : checks) {
    c = new TkivToolButton(&parent);
    c->SetStyle(TkivToolButtonStyle::tbsCheck);
    c->SetGroupIndex(1);
  }
  parent.show();
  // The buttons all lie at the same spot, which does no harm because QTest sends the click
  // straight to the given widget.
  QTest::mouseClick(checks[0], Qt::LeftButton);
  QTest::mouseClick(checks[1], Qt::LeftButton);
  EXPECT_FALSE(checks[0]->Down());
  EXPECT_TRUE(checks[1]->Down());
  QTest::mouseClick(checks[1], Qt::LeftButton);
  EXPECT_TRUE(checks[1]->Down()); // no AllowAllUp
  checks[1]->SetAllowAllUp(true);
  QTest::mouseClick(checks[1], Qt::LeftButton);
  EXPECT_FALSE(checks[1]->Down());

  auto *split = new TkivToolButton(&parent);
  split->resize(40, 26);
  split->SetStyle(TkivToolButtonStyle::tbsDropDown);
  QMenu menu;
  menu.addAction("Eins");
  split->SetDropdownMenu(&menu);
  int clicks = 0, dropdowns = 0, shown = 0;
  split->OnClick = [&](QObject *) { ++clicks; };
  split->OnDropDown = [&](QObject *) { ++dropdowns; };
  QObject::connect(&menu, &QMenu::aboutToShow, [&] {
    ++shown;
    // An open menu may hold the test in its own event loop. The zero timer fires as soon as events
    // run and closes it.
    QTimer::singleShot(0, &menu, &QMenu::close);
  });
  QTest::mouseClick(split, Qt::LeftButton, {}, QPoint(35, 13)); // arrow part
  EXPECT_EQ(dropdowns, 1);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(clicks, 0);
  QTest::mouseClick(split, Qt::LeftButton, {}, QPoint(10, 13)); // main part
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(dropdowns, 1);

  split->setEnabled(false);
  QTest::mouseClick(split, Qt::LeftButton, {}, QPoint(10, 13));
  EXPECT_EQ(clicks, 1);
}

TEST(ToolButton, DisabledButtonsPaintNoHoverAndAFadedGlyph)
{
  QWidget parent;
  auto *b = new TkivToolButton(&parent);
  b->SetGlyphPath(kGlyph);
  // Filling the square instead of stroking it makes the inner pixel (10, 10) pure accent, so it
  // can be compared exactly.
  b->SetGlyphStroke(false);
  b->resize(26, 26);
  const QColor accent = QColor::fromRgba(b->Theme()->Palette().Accent);
  const QImage on = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(on.pixelColor(10, 10), accent);
  b->setEnabled(false);
  const QImage off = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The corner pixel lies outside the glyph and supplies the background for the expected mix of 40
  // % accent and 60 % background. The tolerance of 3 absorbs rounding.
  const QColor back = off.pixelColor(1, 1), faded = off.pixelColor(10, 10);
  EXPECT_NEAR(faded.red(), 0.4 * accent.red() + 0.6 * back.red(), 3);
  EXPECT_NEAR(faded.blue(), 0.4 * accent.blue() + 0.6 * back.blue(), 3);
}

struct TBarFixture : ::testing::Test {
  QWidget Window;
  // Child of Window, which deletes it, and with it the bands created by AddBand.
  TkivControlBar *Bar = nullptr;

  // Adds a band with glyph-only buttons and arranges the bar at once. The explicit show is needed
  // because children added to a window already on screen stay hidden.
  TkivToolBar *AddBand(const QString &AName, int AButtons, int ARow = 0)
  {
    auto *band = new TkivToolBar(Bar);
    band->setObjectName(AName);
    band->SetRow(ARow);
    for (int i = 0; i < AButtons; ++i)
      band->AddButton(kGlyph, "Hinweis", nullptr);
    band->show();
    Bar->Arrange();
    return band;
  }

  void SetUp() override
  {
    Window.resize(500, 200);
    Bar = new TkivControlBar(&Window);
    Bar->resize(400, 34);
    Window.show();
    // A fatal failure here skips the test body, so no test goes on without an exposed window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  }
};

TEST_F(TBarFixture, BandWidthsGripAndContentPlacement)
{
  TkivToolBar standalone;
  standalone.resize(100, 28);
  for (int i = 0; i < 3; ++i)
    standalone.AddButton(kGlyph, "", nullptr);
  // The band sets its own width from its contents, overriding the 100 given above.
  EXPECT_EQ(standalone.width(), 95);
  EXPECT_TRUE(standalone.GripVisible());
  standalone.SetShowGrip(false);
  const auto buttons = standalone.findChildren<TkivToolButton *>();
  EXPECT_EQ(buttons.first()->x(), 3);
  EXPECT_EQ(buttons.first()->y(), 1);
  EXPECT_EQ(buttons.first()->height(), 26);

  auto *combo = new QComboBox;
  combo->resize(80, 40);
  standalone.AddControl(combo, 120);
  EXPECT_EQ(combo->width(), 120);
  EXPECT_EQ(combo->height(), 26);
  EXPECT_EQ(combo->y(), 1);

  // A hidden button makes the band shrink; captions make it grow.
  const int before = standalone.width();
  buttons.last()->hide();
  // The band's new width is read only after the posted events have been delivered. Hiding one
  // button then saves 27: its width of 26 and 1 of spacing.
  QApplication::sendPostedEvents();
  EXPECT_EQ(standalone.width(), before - 27);
  standalone.SetShowCaptions(true);
  EXPECT_EQ(standalone.width(), before - 27); // hints are no captions
  buttons.first()->SetCaption("Neu");
  QApplication::sendPostedEvents();
  EXPECT_GT(standalone.width(), before - 27);
}

TEST_F(TBarFixture, RowsHeightLockingAndTheBandMenu)
{
  TkivToolBar *a = AddBand("tbA", 3, 0);
  TkivToolBar *b = AddBand("tbB", 2, 3);
  TkivToolBar *c = AddBand("tbC", 1, 7);
  // Returns false because there is nothing to load, yet it records the current arrangement as the
  // default that the last menu entry restores later.
  EXPECT_FALSE(Bar->LoadLayout("")); // as a designer does after building: the defaults are taken
  EXPECT_EQ(Bar->RowCount(), 3);
  EXPECT_EQ(Bar->height(), 98);
  EXPECT_EQ(b->Row(), 1);
  EXPECT_EQ(c->Row(), 2);
  EXPECT_EQ(a->y(), 3);
  EXPECT_EQ(b->y(), 35);
  EXPECT_THROW(Bar->GetBand(3), EArgumentOutOfRangeException);
  EXPECT_EQ(Bar->FindBand("TBB"), b);

  int changes = 0;
  // Attached only after the bar is built, so the counts cover user actions and not the setup.
  Bar->OnLayoutChanged = [&](QObject *) { ++changes; };
  const int wide = a->width();
  QMenu *menu = Bar->BandMenu();
  const QList<QAction *> actions = menu->actions();
  ASSERT_EQ(actions.size(), 6);
  EXPECT_EQ(actions.at(4)->text(), "Leisten fixieren");
  actions.at(4)->trigger();
  EXPECT_TRUE(Bar->Locked());
  EXPECT_FALSE(a->GripVisible());
  // Locking removes the grip: 10 pixels of grip give way to a margin of 2.
  EXPECT_EQ(a->width(), wide - (10 - 2));
  EXPECT_TRUE(Bar->BandMenu()->actions().at(4)->isChecked());
  Bar->BandMenu()->actions().at(1)->trigger(); // hide tbB
  EXPECT_FALSE(b->isVisibleTo(Bar));
  EXPECT_EQ(Bar->RowCount(), 2);
  EXPECT_EQ(changes, 2);

  const QString saved = Bar->SaveLayout();
  // The hidden band keeps row 1 in the saved text, although the visible rows have closed up to
  // two.
  EXPECT_TRUE(saved.contains(R"({"name":"tbB","row":1,"left":0,"visible":false})")) << saved.toStdString();
  Bar->BandMenu()->actions().at(5)->trigger(); // default arrangement
  EXPECT_TRUE(b->isVisibleTo(Bar));
  EXPECT_TRUE(Bar->Locked()); // the default arrangement leaves the lock alone
  EXPECT_EQ(changes, 3);
  EXPECT_TRUE(Bar->LoadLayout(saved));
  EXPECT_FALSE(b->isVisibleTo(Bar));
  EXPECT_EQ(changes, 3); // loading never reports a change
  // A refused text must change nothing, not even the lock it names. The next one is accepted and,
  // having no bands, changes only the lock.
  EXPECT_FALSE(Bar->LoadLayout(R"({"format":"kivToolBar.Layout","version":2,"locked":false})"));
  EXPECT_TRUE(Bar->Locked());
  EXPECT_TRUE(Bar->LoadLayout(R"({"format":"kivToolBar.Layout","version":1,"locked":false})"));
  EXPECT_FALSE(Bar->Locked());
  EXPECT_TRUE(Bar->LoadLayout("tbA:0:2|tbC:1:0"));
  EXPECT_EQ(c->Row(), 1);
}

TEST_F(TBarFixture, GripDragsMoveBandsAndEscapeRestores)
{
  TkivToolBar *a = AddBand("tbA", 2, 0);
  TkivToolBar *b = AddBand("tbB", 2, 0);
  int changes = 0;
  Bar->OnLayoutChanged = [&](QObject *) { ++changes; };
  const QString before = Bar->SaveLayout();
  const QPoint grip(4, 10);
  QTest::mousePress(b, Qt::LeftButton, {}, grip);
  // Three pixels are still a click; the fourth starts the drag.
  QTest::mouseMove(b, grip + QPoint(3, 0));
  EXPECT_FALSE(b->IsDragging());
  QTest::mouseMove(b, grip + QPoint(4, 0));
  EXPECT_TRUE(b->IsDragging());
  EXPECT_EQ(Bar->DraggedBand(), b);
  // More than a quarter row above the first row: a new first row.
  QTest::mouseMove(b, grip + QPoint(4, -30));
  EXPECT_EQ(b->Row(), 0);
  EXPECT_EQ(a->Row(), 1);
  EXPECT_EQ(Bar->RowCount(), 2);
  QTest::keyClick(b, Qt::Key_Escape);
  EXPECT_FALSE(b->IsDragging());
  // Comparing the saved text checks rows, positions, visibility and lock in one step. A cancelled
  // drag also reports no change.
  EXPECT_EQ(Bar->SaveLayout(), before);
  EXPECT_EQ(Bar->RowCount(), 1);
  EXPECT_EQ(changes, 0);

  QTest::mousePress(b, Qt::LeftButton, {}, grip);
  QTest::mouseMove(b, grip + QPoint(10, 0));
  QTest::mouseMove(b, grip + QPoint(10, 40));
  QTest::mouseRelease(b, Qt::LeftButton, {}, grip + QPoint(10, 40));
  EXPECT_EQ(b->Row(), 1);
  // The whole gesture counts as one change, however many moves it took.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Bar->DraggedBand(), nullptr);

  // A band outside a control bar never starts a drag.
  TkivToolBar alone;
  alone.AddButton(kGlyph, "", nullptr);
  alone.show();
  QTest::mousePress(&alone, Qt::LeftButton, {}, grip);
  QTest::mouseMove(&alone, grip + QPoint(20, 0));
  EXPECT_FALSE(alone.IsDragging());
  EXPECT_EQ(alone.GetToolBarTheme(), alone.Theme());
  // A band inside a bar takes the bar's theme; on its own it uses its own.
  EXPECT_EQ(a->GetToolBarTheme(), Bar->Theme());
}

} // namespace
