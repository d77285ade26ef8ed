// The compact toolbar row (entries, overflow, painting, mouse and keys), the window chrome
// component, and a ribbon switched to the compact presentation and back.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>

#include "ribbon/FakeWindowSystem.h"
#include "ribbon/RibbonFixture.h"
#include "ribbon/kivRibbon.Button.h"
#include "ribbon/kivRibbon.Group.h"
#include "ribbon/kivRibbon.MacMenu.h"
#include "ribbon/kivRibbon.MacTheme.h"
#include "ribbon/kivRibbon.MacToolbar.h"
#include "ribbon/kivRibbon.MacWindow.h"
#include "ribbon/kivRibbon.PopupMenu.h"
#include "ribbon/kivRibbon.QuickSteps.h"

using namespace kivRibbon;

namespace {

// Without a running event loop nothing delivers DeferredDelete events by itself. Sending them by
// hand, with a null receiver standing for every object, destroys whatever deleteLater() was called
// on.
void MacToolbarFlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// A frameless form holding a toolbar row whose source is a page of its own (not on the form), with
// the fixed measurer and the fake window system.
class MacToolbar : public ::testing::Test {
protected:
  // The measurer and the window system are installed before the widgets are built, so that no text
  // width or window call comes from the real platform and the expected numbers hold on every
  // machine.
  void SetUp() override
  {
    SetRibbonTextMeasurer(std::make_unique<TFixedMeasurer>());
    auto fake = std::make_unique<TFakeWindowSystem>();
    // The raw pointer has to be taken before the move, because the unique_ptr is empty afterwards
    // and the tests still read the recorded calls.
    Fake = fake.get();
    SetWindowSystem(std::move(fake));
    Form = std::make_unique<QWidget>();
    Form->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    Form->resize(700, 300);
    Bar = new TKivRibbonMacToolbar(Form.get());
    Bar->setGeometry(0, 0, 600, 52);
    Page = std::make_unique<TKivRibbonPage>();
    // Shown, so that a resize reaches the row at once.
    Form->show();
  }
  // The row goes with its form while its source page still exists. Pending deletes are then
  // carried out while the fake window system and the measurer are still installed, and those two
  // are removed last.
  void TearDown() override
  {
    Form.reset();
    Page.reset();
    MacToolbarFlushDeletes();
    SetWindowSystem(nullptr);
    ResetRibbonTextMeasurer();
  }
  // The page owns the group as its parent. When the row gets too narrow, a group with a higher
  // priority number leaves earlier, and equal numbers leave the choice to the order on the page.
  TKivRibbonGroup *AddGroup(int APriority = 0)
  {
    auto *g = new TKivRibbonGroup(Page.get());
    g->SetPriorityID(APriority);
    return g;
  }
  // "Abcd" is 4 x 6 + 1 wide at size 12: an entry of 25 + 18 = 43.
  TKivRibbonButton *AddButton(TKivRibbonGroup *AGroup, const QString &ACaption = QStringLiteral("Abcd"))
  {
    auto *b = new TKivRibbonButton(AGroup);
    b->SetCaption(ACaption);
    // The caption is read when the click arrives, not when the handler is set, so a button renamed
    // during a test is recorded under its new text.
    b->OnClick = [this, b](QObject *) { Clicks << b->Caption(); };
    return b;
  }
  // Brings the row to a known state: width first, then the source, then an explicit refresh, so
  // the entries and their overflow flags can be checked without waiting for a timer tick.
  void Show(int AWidth)
  {
    Bar->resize(AWidth, 52);
    Bar->SetSourcePage(Page.get());
    Bar->RefreshCommands();
  }
  // Gives one flag per entry in row order. Overflowed commands keep their place in Entries(), so a
  // list such as false, true, false also shows which one left the row.
  QList<bool> Overflow() const
  {
    QList<bool> r;
    for (const TKivRibbonMacCommandEntry &e : Bar->Entries())
      r << e.Overflow;
    return r;
  }
  // The event goes straight to the row and is handled before the call returns. Qt's own double
  // click detection has no part in it, so the test alone decides which event type follows which.
  void Mouse(QEvent::Type AType, const QPointF &APoint)
  {
    // Qt reports the buttons as they are after the event, so the released button is no longer
    // among the held ones.
    const Qt::MouseButtons held = AType == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(AType, APoint, Bar->mapToGlobal(APoint), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(Bar, &e);
  }
  void Click(const QPointF &APoint)
  {
    Mouse(QEvent::MouseButtonPress, APoint);
    Mouse(QEvent::MouseButtonRelease, APoint);
  }
  // Follows Qt's order for a double click, in which the second press arrives as
  // MouseButtonDblClick in place of a MouseButtonPress.
  void DoubleClick(const QPointF &APoint)
  {
    Click(APoint);
    Mouse(QEvent::MouseButtonDblClick, APoint);
    Mouse(QEvent::MouseButtonRelease, APoint);
  }

  // Not owned here: the installed window system owns the object, so the pointer is good until
  // TearDown replaces it.
  TFakeWindowSystem *Fake = nullptr;
  std::unique_ptr<QWidget> Form;
  TKivRibbonMacToolbar *Bar = nullptr;
  std::unique_ptr<TKivRibbonPage> Page;
  QStringList Clicks;
};

// A bar and a line break each become one space, with "\r\n" counting as a single break, and white
// space at both ends is dropped. A null string gives an empty one.
TEST(MacToolbarText, OneLineCaptions)
{
  EXPECT_EQ(MacCommandText(QStringLiteral("Neue|Rechnung")), QStringLiteral("Neue Rechnung"));
  EXPECT_EQ(MacCommandText(QStringLiteral(" a\r\nb\rc\nd \t")), QStringLiteral("a b c d"));
  EXPECT_EQ(MacCommandText(QString()), QString());
}

// In the sums, 16 is the margin of 8 on both sides, 46 is an entry of 43 with a gap of 3, and 9 is
// added between two groups. An overflow button takes another 38.
TEST_F(MacToolbar, WholeGroupsLeaveByPriorityThenOrder)
{
  // A (order 1), B (PriorityID 5), C (order 3), one command each: 16 + 3 x 46 + 2 x 9 = 172.
  for (int p : {0, 5, 0})
    AddButton(AddGroup(p));
  Show(200);
  EXPECT_EQ(Overflow(), QList<bool>({false, false, false}));
  EXPECT_FALSE(Bar->HasOverflow());
  // The second entry starts at 8 + 46 + 9 = 63 and ends at 63 + 43 = 106. From 7 to 45 it is 38
  // high, which leaves 7 above and below in a row of 52.
  EXPECT_EQ(Bar->Entries().at(1).CommandRect, QRectF(QPointF(8 + 46 + 9, 7), QPointF(8 + 46 + 9 + 43, 45)));
  Bar->resize(160, 52); // B leaves first: 16 + 2 x 46 + 9 + 38 = 155
  EXPECT_EQ(Overflow(), QList<bool>({false, true, false}));
  // Two entries with the button need 155, more than 120. One entry needs 16 + 46 + 38 = 100 and
  // fits. A and C have the same priority, so the later one leaves.
  Bar->resize(120, 52); // then C (order 3), leaving A
  EXPECT_EQ(Overflow(), QList<bool>({false, true, true}));
  EXPECT_EQ(Bar->DirectCommandCount(), 1);
  EXPECT_EQ(Bar->OverflowCommandCount(), 2);
  // The button sits against the right margin, not next to the last entry: its right edge is 120 -
  // 8 = 112 and its left edge 112 - 38 = 74.
  EXPECT_EQ(Bar->OverflowRect(), QRectF(QPointF(74, 7), QPointF(112, 45)));
}

// With one group there is no other group to give up first, so commands leave singly from the end
// instead of the whole group going at once.
TEST_F(MacToolbar, ASingleGroupOverflowsFromItsLastCommand)
{
  TKivRibbonGroup *g = AddGroup();
  for (int i = 0; i < 3; ++i)
    AddButton(g);
  Show(130); // 154 + 38 too wide; 16 + 2 x 46 + 38 = 146 still; one command left
  EXPECT_EQ(Overflow(), QList<bool>({false, true, true}));
  // The 54 are the two margins and a full button, 16 + 38. Below that the button shrinks to what
  // the margins leave, 40 - 16 = 24, hence the edges 8 and 32.
  Bar->resize(40, 52); // narrower than 54: only the overflow button
  EXPECT_EQ(Bar->DirectCommandCount(), 0);
  EXPECT_EQ(Bar->OverflowRect(), QRectF(QPointF(8, 7), QPointF(32, 45)));
  // In entry indexes -2 stands for the overflow button, while 0 and above are positions in
  // Entries().
  EXPECT_EQ(Bar->EntryIndexAt(QPointF(20, 20)), -2);
}

// The steps do not become entries of their own. The group itself acts as the compact command, so
// the entry has no ribbon button behind it and Command stays null.
TEST_F(MacToolbar, AQuickStepsGroupIsOneEntryWithAnArrow)
{
  auto *steps = new TKivRibbonQuickStepsGroup(Page.get());
  steps->QuickSteps()->Add()->SetCaption(QStringLiteral("An Team"));
  steps->SetCaption(QStringLiteral("QS"));
  Show(600);
  ASSERT_EQ(Bar->Entries().size(), 1);
  const TKivRibbonMacCommandEntry &e = Bar->Entries().at(0);
  EXPECT_EQ(e.Command, nullptr);
  EXPECT_EQ(e.CompactCommand(), static_cast<IKivRibbonCompactCommand *>(steps));
  EXPECT_EQ(Bar->MeasureEntry(e), 58); // 2 x 6 + 1 + 32 = 45, at least 58
  // An empty caption falls back to "Quick Steps". The entry asks the group for its text on each
  // call, so the new width can be measured before the row is refreshed.
  steps->SetCaption(QString());
  EXPECT_EQ(Bar->EntryCaption(e), QStringLiteral("Quick Steps"));
  EXPECT_EQ(Bar->MeasureEntry(e), 99); // 11 x 6 + 1 + 32
  // The arrow is drawn in the text colour near the right edge.
  Bar->RefreshCommands();
  Form->show();
  const QImage img = Bar->grab().toImage();
  // The rectangle is read again after the refresh, because the entry was measured at 58 when the
  // row was laid out and is now 99 wide.
  const QRectF r = Bar->Entries().at(0).CommandRect;
  // The probe is 9 left of the right edge and 1 below the middle. The small tolerance allows for
  // blending at the edges of the drawn arrow.
  const QColor arrow = QColor::fromRgba(img.pixel(QPointF(r.right() - 9, r.center().y() + 1).toPoint()));
  const QColor text = QColor::fromRgba(MacPalette(TKivRibbonMacTheme::rmtLight).Text);
  EXPECT_LT(std::abs(arrow.red() - text.red()) + std::abs(arrow.green() - text.green()), 40);
  // Clicking it opens the group's menu under the row.
  Click(r.center());
  ASSERT_NE(steps->QuickStepsMenu(), nullptr);
  EXPECT_TRUE(steps->QuickStepsMenu()->isVisible());
}

// The action of a split entry is the first button of its popup, which is what the counter watches.
// The arrow zone is the last 15 units of the entry, and a click there opens the popup instead.
TEST_F(MacToolbar, ASplitButtonRunsItsPrimaryLeftOfItsArrowZone)
{
  TKivRibbonGroup *g = AddGroup();
  TKivRibbonButton *split = AddButton(g);
  auto *popup = new TKivRibbonPopupMenu(g);
  int primary = 0;
  (new TKivRibbonButton(popup))->OnClick = [&](QObject *) { ++primary; };
  split->SetDropDownControl(popup);
  split->SetSplitButton(true);
  Show(600);
  Form->show();
  const QRectF r = Bar->Entries().at(0).CommandRect;
  EXPECT_EQ(r.width(), 54); // 25 + 18 + 11
  // Both sides of the boundary are tried: 16 from the right edge still runs the primary action, 15
  // already belongs to the arrow.
  Click(QPointF(r.right() - 16, r.center().y()));
  EXPECT_EQ(primary, 1);
  EXPECT_FALSE(popup->isVisible());
  Click(QPointF(r.right() - 15, r.center().y()));
  EXPECT_EQ(primary, 1);
  EXPECT_TRUE(popup->isVisible());
  // The popup must be closed again, or the last check could not tell whether Enter had opened it.
  popup->CloseMenu(true);
  // Enter runs the primary action as well.
  Bar->SetKeyboardIndex(0);
  QTest::keyClick(Bar, Qt::Key_Return);
  EXPECT_EQ(primary, 2);
  EXPECT_FALSE(popup->isVisible());
}

// The keyboard index is -1 for no selection, -2 for the overflow button and otherwise a position
// in the row. Overflowed entries are skipped, since they cannot be seen.
TEST_F(MacToolbar, ArrowKeysWalkTheDirectEntriesAndTheOverflowButton)
{
  TKivRibbonGroup *g = AddGroup();
  for (int i = 0; i < 3; ++i)
    AddButton(g);
  Show(600);
  const auto key = [&](Qt::Key AKey) {
    QTest::keyClick(Bar, AKey);
    return Bar->KeyboardIndex();
  };
  EXPECT_EQ(key(Qt::Key_Right), 0);
  EXPECT_EQ(key(Qt::Key_Right), 1);
  EXPECT_EQ(key(Qt::Key_Right), 2);
  EXPECT_EQ(key(Qt::Key_Right), 0); // no overflow: wraps to the first
  // From no selection, Right starts at the first stop and Left at the last one, which is entry 2
  // here and the overflow button once there is one.
  Bar->SetKeyboardIndex(-1);
  EXPECT_EQ(key(Qt::Key_Left), 2);

  // At 130 the row keeps one command, so there are two stops, 0 and -2, and Right alternates
  // between them.
  Bar->resize(130, 52); // one direct entry and the overflow button
  Bar->SetKeyboardIndex(-1);
  EXPECT_EQ(key(Qt::Key_Right), 0);
  EXPECT_EQ(key(Qt::Key_Right), -2);
  EXPECT_EQ(key(Qt::Key_Right), 0);
  Bar->SetKeyboardIndex(-1);
  EXPECT_EQ(key(Qt::Key_Left), -2);
  // Enter on the overflow button opens the menu; Escape closes it.
  Form->show();
  QTest::keyClick(Bar, Qt::Key_Return);
  ASSERT_TRUE(Bar->OverflowPopup()->isVisible());
  QTest::keyClick(Bar, Qt::Key_Escape);
  EXPECT_FALSE(Bar->OverflowPopup()->isVisible());
}

// The single entry ends at 8 + 43 = 51, so x = 400 is empty background. A press there hands the
// move to the window system at once, without waiting for the mouse to travel.
TEST_F(MacToolbar, TheBackgroundIsTheTitleBar)
{
  AddButton(AddGroup());
  Show(600);
  Form->show();
  const QPointF background(400, 26);
  Mouse(QEvent::MouseButtonPress, background);
  Mouse(QEvent::MouseButtonRelease, background);
  EXPECT_EQ(Fake->Calls.count("StartSystemMove"), 1);
  // The double click maximizes and starts no second move; the next one restores.
  Mouse(QEvent::MouseButtonDblClick, background);
  Mouse(QEvent::MouseButtonRelease, background);
  EXPECT_EQ(Fake->Calls.count("StartSystemMove"), 1);
  EXPECT_TRUE(IsRibbonWindowMaximized(Form.get()));
  // This helper begins with an ordinary press and release, which accounts for the second move. The
  // double click that follows restores the window and adds none.
  DoubleClick(background);
  EXPECT_FALSE(IsRibbonWindowMaximized(Form.get()));
  EXPECT_EQ(Fake->Calls.count("StartSystemMove"), 2);
  // A press after the double click is an ordinary press again.
  Mouse(QEvent::MouseButtonPress, background);
  EXPECT_EQ(Fake->Calls.count("StartSystemMove"), 3);
  Mouse(QEvent::MouseButtonRelease, background);

  // On a command a double click presses it twice and neither moves nor maximizes.
  const QPointF command = Bar->Entries().at(0).CommandRect.center();
  DoubleClick(command);
  EXPECT_EQ(Clicks, QStringList({"Abcd", "Abcd"}));
  EXPECT_EQ(Fake->Calls.count("StartSystemMove"), 3);
  EXPECT_FALSE(IsRibbonWindowMaximized(Form.get()));
}

// The press is refused already at mouse down: MouseDownIndex() stays -1, so the release finds
// nothing to run.
TEST_F(MacToolbar, ADisabledEntryCannotBePressedAndIsDrawnMuted)
{
  TKivRibbonGroup *g = AddGroup();
  TKivRibbonButton *b = AddButton(g);
  AddButton(g, QStringLiteral("Wxyz"));
  b->setEnabled(false);
  Show(600);
  Form->show();
  const QRectF r = Bar->Entries().at(0).CommandRect;
  Mouse(QEvent::MouseButtonPress, r.center());
  EXPECT_EQ(Bar->MouseDownIndex(), -1);
  Mouse(QEvent::MouseButtonRelease, r.center());
  EXPECT_TRUE(Clicks.isEmpty());
  // The caption takes the disabled text colour: no pixel of the enabled text colour in it.
  const QImage img = Bar->grab().toImage();
  const TKivRibbonMacPalette p = MacPalette(TKivRibbonMacTheme::rmtLight);
  bool enabledText = false, disabledSeen = false;
  for (int x = int(r.left()); x < int(r.right()); ++x)
    for (int y = int(r.top()); y < int(r.bottom()); ++y) {
      // The search covers the whole entry and compares exact pixels. The second flag guards the
      // first: an entry that drew nothing would also contain no enabled text colour.
      enabledText = enabledText || img.pixel(x, y) == p.Text;
      disabledSeen = disabledSeen || img.pixel(x, y) != p.Background;
    }
  EXPECT_FALSE(enabledText);
  EXPECT_TRUE(disabledSeen);
}

// Entries point at buttons owned by the page. When one is destroyed the row drops its whole list
// at once, so no dangling pointer can be painted or clicked, and the next tick collects what is
// left.
TEST_F(MacToolbar, FreedSourcesEmptyTheRowUntilTheNextTick)
{
  TKivRibbonGroup *g = AddGroup();
  AddButton(g);
  TKivRibbonButton *second = AddButton(g);
  Show(60); // overflow
  ASSERT_TRUE(Bar->HasOverflow());
  delete second;
  EXPECT_TRUE(Bar->Entries().isEmpty());
  Bar->RefreshTick();
  EXPECT_EQ(Bar->Entries().size(), 1);
  // Removing the source page empties the row and the overflow button goes.
  Bar->resize(20, 52);
  ASSERT_TRUE(Bar->HasOverflow());
  Page.reset();
  EXPECT_EQ(Bar->SourcePage(), nullptr);
  EXPECT_TRUE(Bar->Entries().isEmpty());
  EXPECT_FALSE(Bar->HasOverflow());
  EXPECT_TRUE(Bar->OverflowRect().isNull());
  Bar->RefreshTick();
  EXPECT_TRUE(Bar->Entries().isEmpty());
}

TEST_F(MacToolbar, TheOverflowMenuStandsForTheHiddenCommandsAndFollowsThem)
{
  TKivRibbonGroup *g = AddGroup();
  AddButton(g, QStringLiteral("Eins"));
  TKivRibbonButton *two = AddButton(g, QStringLiteral("Zwei"));
  AddButton(g, QStringLiteral("Drei"));
  // Three entries need 154 and two with the button 146, so at 120 one stays and "Zwei" and "Drei"
  // move to the menu.
  Show(120);
  Form->show();
  ASSERT_EQ(Bar->OverflowCommandCount(), 2);
  Bar->ToggleOverflowMenu();
  TKivRibbonPopupMenu *popup = Bar->OverflowPopup();
  ASSERT_TRUE(popup->isVisible());
  QList<TKivRibbonButton *> items;
  for (QObject *c : popup->children())
    if (auto *b = dynamic_cast<TKivRibbonButton *>(c))
      items << b;
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items.at(0)->Caption(), QStringLiteral("Zwei"));
  EXPECT_EQ(popup->width(), 240);
  // Right-aligned under the overflow button, never left of 4.
  EXPECT_EQ(popup->pos(), Bar->mapTo(Form.get(), QPointF(4, 54)).toPoint());
  // While the menu is open, a tick copies texts and states but keeps the buttons.
  two->SetCaption(QStringLiteral("Zwei|Neu"));
  two->setEnabled(false);
  // The tick must not rebuild the buttons of an open menu, since one of them may be under the
  // mouse. The pointers in items stay usable for the same reason.
  Bar->RefreshTick();
  EXPECT_EQ(items.at(0)->Caption(), QStringLiteral("Zwei Neu"));
  EXPECT_FALSE(items.at(0)->isEnabled());
  two->setEnabled(true);
  Bar->RefreshTick();
  QTest::mouseClick(items.at(0), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(Clicks, QStringList({"Zwei|Neu"}));
  EXPECT_FALSE(popup->isVisible());
}

// The form is already shown in SetUp, so hide() and show() on the row really change its
// visibility, and the timer has to follow both ways.
TEST_F(MacToolbar, TheTimerRunsExactlyWhileTheRowIsVisible)
{
  Bar->hide();
  EXPECT_FALSE(Bar->RefreshTimerActive());
  Bar->show();
  EXPECT_TRUE(Bar->RefreshTimerActive());
  Bar->hide();
  EXPECT_FALSE(Bar->RefreshTimerActive());
}

// --- the window chrome component -----------------------------------------------------------

TEST(MacWindow, ActiveOnARibbonWithoutNativeChromeAndDeactivatedWhenItsRootGoes)
{
  auto root = std::make_unique<QWidget>();
  TKivRibbonMacWindow w;
  EXPECT_TRUE(w.Resizable() && w.ShowClose() && w.ShowMinimize() && w.ShowZoom());
  w.SetSourceRoot(root.get());
  w.SetTitle(QStringLiteral("kivERP"));
  w.SetActive(true);
  EXPECT_TRUE(w.Active());
  EXPECT_FALSE(w.NativeChromeActive());
  EXPECT_FALSE(w.RefreshTimerActive());
  root.reset();
  EXPECT_EQ(w.SourceRoot(), nullptr);
  EXPECT_FALSE(w.Active());
  EXPECT_FALSE(w.NativeChromeActive());
}

// --- the ribbon in the compact presentation -------------------------------------------------

class CompactRibbon : public RibbonForm {
protected:
  TKivRibbonMacToolbar *Row() const { return dynamic_cast<TKivRibbonMacToolbar *>(Ribbon->MacToolbar()); }
  // Builds seven buttons in three groups, one quick steps group and one button with a badge, which
  // makes nine entries in the compact row.
  void BuildPages()
  {
    Start = AddPage(QStringLiteral("Start"));
    AddPage(QStringLiteral("Einfügen"));
    const char *groups[][3] = {{"Neu", "Öffnen", "Speichern"}, {"Kopieren", "Einfügen", nullptr},
                               {"Drucken", "Vorschau", nullptr}};
    const char *glyphs[] = {"add", "folder_open", "save", "copy", "clipboard_paste", "print", "eye"};
    int k = 0;
    for (auto &names : groups) {
      auto *g = new TKivRibbonGroup(Start);
      for (const char *name : names) {
        // A null pads the shorter groups to three names. It is skipped before k advances, so the
        // seven glyphs stay in step with the seven names.
        if (!name)
          continue;
        auto *b = new TKivRibbonButton(g);
        b->SetCaption(QString::fromUtf8(name));
        if (const char *glyph = glyphs[k++])
          b->SetGlyph(QString::fromUtf8(glyph));
      }
    }
    auto *steps = new TKivRibbonQuickStepsGroup(Start);
    steps->QuickSteps()->Add()->SetCaption(QStringLiteral("An Vorgesetzten"));
    auto *badge = new TKivRibbonButton(new TKivRibbonGroup(Start));
    badge->SetCaption(QStringLiteral("Aufgaben"));
    badge->SetBadge(QStringLiteral("3"));
    badge->SetGlyph(QStringLiteral("task_list_ltr"));
  }
  TKivRibbonPage *Start = nullptr;
};

// Row, menu bar and window chrome exist from the start and are switched on and off with the
// presentation. Going back to classic must undo every part, the refresh timer included.
TEST_F(CompactRibbon, ARibbonSwitchesToTheCompactRowAndBack)
{
  BuildPages();
  Ribbon->SetShowWindowButtons(true);
  Form->show();
  ASSERT_NE(Row(), nullptr);
  EXPECT_FALSE(Row()->isVisible());
  auto *menu = dynamic_cast<TKivRibbonMacMenu *>(Ribbon->MacMenu());
  auto *window = dynamic_cast<TKivRibbonMacWindow *>(Ribbon->MacWindow());
  ASSERT_TRUE(menu && window);
  EXPECT_EQ(menu->SourceRoot(), Ribbon);
  EXPECT_EQ(window->SourceRoot(), Ribbon);
  EXPECT_FALSE(menu->Active());

  Ribbon->SetPresentationMode(TKivRibbonPresentationMode::rpmMacToolbar);
  EXPECT_TRUE(Ribbon->IsMacToolbarPresentation());
  EXPECT_EQ(Ribbon->height(), 83);
  EXPECT_TRUE(Row()->isVisible());
  EXPECT_TRUE(Row()->RefreshTimerActive());
  EXPECT_EQ(Row()->SourcePage(), Start);
  EXPECT_EQ(Row()->height(), 52);
  EXPECT_FALSE(Start->isVisible());
  // Eight buttons and the quick steps group.
  EXPECT_EQ(Row()->Entries().size(), 9);
  // The menu bar and the chrome are active but find no native service here.
  EXPECT_TRUE(menu->Active());
  EXPECT_FALSE(menu->Attached());
  EXPECT_EQ(menu->TopLevelItemCount(), 0);
  EXPECT_EQ(menu->CommandItemCount(), 0);
  EXPECT_TRUE(window->Active());
  EXPECT_FALSE(window->NativeChromeActive());
  // With no native chrome to supply them, the ribbon keeps room for its own window buttons.
  EXPECT_FALSE(Ribbon->WindowButtonBounds(TKivRibbonWindowButton::rwbClose).isNull());
  EXPECT_EQ(window->Title(), Ribbon->Caption());
  // Caption and theme are changed while the compact row is in use, so the new values have to be
  // passed on at once and not just at the switch.
  Ribbon->SetCaption(QStringLiteral("Rechnungen"));
  EXPECT_EQ(window->Title(), QStringLiteral("Rechnungen"));
  Ribbon->SetMacTheme(TKivRibbonMacTheme::rmtDark);
  EXPECT_EQ(Row()->Theme(), TKivRibbonMacTheme::rmtDark);
  EXPECT_EQ(menu->Theme(), TKivRibbonMacTheme::rmtDark);
  Ribbon->SetMacTheme(TKivRibbonMacTheme::rmtSystem);

  Ribbon->SetPresentationMode(TKivRibbonPresentationMode::rpmClassic);
  EXPECT_FALSE(Ribbon->IsMacToolbarPresentation());
  EXPECT_EQ(Ribbon->height(), 166);
  EXPECT_FALSE(Row()->isVisible());
  EXPECT_FALSE(Row()->RefreshTimerActive());
  EXPECT_TRUE(Start->isVisible());
  EXPECT_FALSE(menu->Active());
  EXPECT_FALSE(window->Active());
}

TEST_F(CompactRibbon, PicturesOfTheRowLightAndDarkWithTheOverflowOpen)
{
  BuildPages();
  Form->resize(640, 300);
  Form->show();
  Ribbon->SetPresentationMode(TKivRibbonPresentationMode::rpmMacToolbar);
  TKivRibbonMacToolbar *row = Row();
  ASSERT_TRUE(row->HasOverflow());
  for (TKivRibbonMacTheme theme : {TKivRibbonMacTheme::rmtLight, TKivRibbonMacTheme::rmtDark}) {
    Ribbon->SetMacTheme(theme);
    // Entry 1 is selected so that the keyboard outline has a known place in the picture.
    row->SetKeyboardIndex(1);
    row->ToggleOverflowMenu();
    ASSERT_TRUE(row->OverflowPopup()->isVisible());
    const QImage img =
        Grab(Form.get(), theme == TKivRibbonMacTheme::rmtDark ? QStringLiteral("compact_row_dark")
                                                              : QStringLiteral("compact_row_light"));
    const TKivRibbonMacPalette p = MacPalette(theme);
    // The probe lies 2 in from the top right corner, inside the right margin of 8 and above the
    // entries, which start at 7, so it meets plain background.
    const QPoint corner = row->mapTo(Form.get(), QPoint(row->width() - 2, 2));
    EXPECT_EQ(img.pixel(corner), p.Background);
    // The keyboard outline in the accent colour at the left edge of the selected entry.
    const QRectF r = row->Entries().at(1).CommandRect;
    const QPoint edge = row->mapTo(Form.get(), QPointF(r.left(), r.center().y()).toPoint());
    const QColor c = QColor::fromRgba(img.pixel(edge));
    const QColor a = QColor::fromRgba(p.Accent);
    // The tolerance allows for an outline blended with the colours next to it.
    EXPECT_LT(std::abs(c.blue() - a.blue()) + std::abs(c.red() - a.red()), 90);
    // Opening works by toggling, so a menu left open here would be closed by the second round.
    row->CloseOverflowMenu();
  }
}

} // namespace
