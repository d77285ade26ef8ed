// The quick steps group (gallery geometry, menus, the step callback) and its management dialog,
// on a ribbon page of a shown form measured with the fixed measurer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "ribbon/RibbonFixture.h"
#include "ribbon/kivRibbon.Button.h"
#include "ribbon/kivRibbon.MenuButton.h"
#include "ribbon/kivRibbon.PopupMenu.h"
#include "ribbon/kivRibbon.QuickSteps.h"
#include "ribbon/kivRibbon.QuickStepsDialog.h"

#include "platform/gui/ClassRegistry.h"
#include "platform/rtl/Exception.h"

#include <cmath>
#include <functional>

using namespace kivRibbon;

namespace {

// Dropped menus are destroyed later, through a deferred delete, so a test that wants to see them
// gone has to deliver those events itself.
void QuickStepsFlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Looks at direct children only and keeps their order of creation, which is the order of the menu
// entries. Tests can therefore address an entry by position, and buttons of the template menu do
// not get mixed in.
QList<TKivRibbonButton *> QuickStepsMenuButtons(const QWidget *AMenu)
{
  QList<TKivRibbonButton *> r;
  for (QObject *c : AMenu->children())
    if (auto *b = dynamic_cast<TKivRibbonButton *>(c))
      r.append(b);
  return r;
}

QStringList QuickStepsCaptions(const QList<TKivRibbonButton *> &AButtons)
{
  QStringList r;
  for (const TKivRibbonButton *b : AButtons)
    r << b->Caption();
  return r;
}

// A ribbon form with one page and one empty quick steps group. Each test adds the steps it needs,
// and shows the form if it works with the mouse.
class QuickSteps : public RibbonForm {
protected:
  void SetUp() override
  {
    RibbonForm::SetUp();
    Page = AddPage(QStringLiteral("Start"));
    Group = new TKivRibbonQuickStepsGroup(Page);
    Group->SetCaption(QStringLiteral("QuickSteps"));
  }
  void TearDown() override
  {
    // The runner is a global that captures locals of a test by reference. Clearing it here also
    // covers a test that leaves early through a failed ASSERT.
    RibbonQuickStepsDialogRunner = nullptr;
    RibbonForm::TearDown();
    QuickStepsFlushDeletes();
  }
  // The number runs through all four texts, so a value found later tells which step it came from.
  // Captions up to "Schritt 9" have nine characters and thus equal widths.
  void AddSteps(int ACount)
  {
    for (int i = 0; i < ACount; ++i) {
      TKivRibbonQuickStepItem *s = Group->QuickSteps()->Add();
      s->SetCaption(QStringLiteral("Schritt %1").arg(i + 1));
      s->SetDescription(QStringLiteral("Beschreibung %1").arg(i + 1));
      s->SetPrimaryAction(QStringLiteral("In Ordner %1 verschieben").arg(i + 1));
      s->SetShortcutText(QStringLiteral("Strg+Umschalt+%1").arg(i + 1));
    }
  }
  // Reads the group's own collection, not the dialog, so it shows what has really been written
  // back.
  QStringList GalleryOrder() const
  {
    QStringList r;
    for (int i = 0; i < Group->QuickSteps()->Count(); ++i)
      r << Group->QuickSteps()->Items(i)->Caption();
    return r;
  }
  // The page lays out its groups on request, not immediately. The request is flushed so that step
  // and arrow rectangles are final before a test aims the mouse at them.
  void ShowForm()
  {
    Form->show();
    Page->FlushLayoutRequest();
    QCoreApplication::processEvents();
  }
  void ClickArrow() { QTest::mouseClick(Group, Qt::LeftButton, {}, Group->ArrowRect().center().toPoint()); }

  TKivRibbonPage *Page = nullptr;
  TKivRibbonQuickStepsGroup *Group = nullptr;
};

// The empty gallery still has one column of the minimum width 38. With 8 and 24 added, the same
// extras as for a filled gallery, this gives 70.
TEST(QuickStepsGroup, EmptyGroupWidthAndCompactCaption)
{
  SetRibbonTextMeasurer(std::make_unique<TFixedMeasurer>());
  {
    // The inner block makes sure that the group is destroyed before the measurer is reset.
    TKivRibbonQuickStepsGroup g;
    EXPECT_TRUE(g.OptionButtonVisible());
    EXPECT_EQ(g.ColumnCount(), 1);
    EXPECT_EQ(g.ColumnWidth(0), 38);
    EXPECT_EQ(g.PreferredWidth(), 70);
    EXPECT_EQ(g.width(), 70);
    g.SetCompact(true);
    EXPECT_EQ(g.PreferredWidth(), 67);
    EXPECT_EQ(g.CompactCommandCaption(), QStringLiteral("Quick Steps"));
    g.SetCaption(QStringLiteral("Schnellschritte"));
    EXPECT_EQ(g.CompactCommandCaption(), QStringLiteral("Schnellschritte"));
    // No parent: the menus cannot be placed and are not built; a null opener does nothing.
    g.BuildMenus();
    EXPECT_EQ(g.QuickStepsMenu(), nullptr);
    g.ExecuteCompactCommand(nullptr);
  }
  ResetRibbonTextMeasurer();
}

// Zero means that no width is set, and negative values become zero. Other values are raised to at
// least 140, as with 100.
TEST(QuickStepsGroup, PopupWidthIsZeroOrAtLeast140)
{
  TKivRibbonQuickStepsGroup g;
  g.SetPopupWidth(100);
  EXPECT_EQ(g.PopupWidth(), 140);
  g.SetPopupWidth(180);
  EXPECT_EQ(g.PopupWidth(), 180);
  // A change as small as 0.005 is ignored, so the stored value stays exactly 180.
  g.SetPopupWidth(180.005f);
  EXPECT_EQ(g.PopupWidth(), 180);
  g.SetPopupWidth(-1);
  EXPECT_EQ(g.PopupWidth(), 0);
}

// Stored forms create controls by class name, which works for this group once the initializer has
// run. There is no parent, so the test owns the result.
TEST(QuickStepsGroup, RegisteredForStoredForms)
{
  InitializeKivRibbonQuickSteps();
  std::unique_ptr<QWidget> w(CreateControlByClassName(QStringLiteral("TKivRibbonQuickStepsGroup"), nullptr));
  EXPECT_NE(dynamic_cast<TKivRibbonQuickStepsGroup *>(w.get()), nullptr);
}

// The gallery is limited to six steps in columns of three, filled from top to bottom. The menu has
// no such limit and adds two entries of its own after the steps.
TEST_F(QuickSteps, SevenStepsShowSixInTwoColumnsAndTheMenuListsSeven)
{
  AddSteps(7);
  EXPECT_EQ(Group->VisibleStepCount(), 6);
  EXPECT_EQ(Group->ColumnCount(), 2);
  // "Schritt 1": 9 characters of 6 plus 1, plus 8.
  EXPECT_EQ(Group->StepWidth(0), 63);
  // Step 7 is outside the gallery and gets the minimum width 38 instead of a measured one.
  EXPECT_EQ(Group->StepWidth(6), 38);
  const QRectF r = Group->ContentRect();
  // Index 3 opens the second column, one column width of 63 and a gap of 4 to the right. Index 4
  // is the second row of that column.
  EXPECT_EQ(Group->StepRect(3).left(), r.left() + 63 + 4);
  EXPECT_EQ(Group->StepRect(4).top(), r.top() + (r.height() - 6) / 3);
  // Two columns of 63 with the gap of 4 between them, plus 8 and 24, come to 162.
  EXPECT_EQ(Group->PreferredWidth(), std::ceil(63 + 4 + 63 + 8 + 24));
  EXPECT_EQ(Group->HitTest(Group->StepRect(5).center()), 5);
  // As a hit result -2 means the arrow, while the steps use their index.
  EXPECT_EQ(Group->HitTest(Group->ArrowRect().center()), -2);

  Group->BuildMenus();
  ASSERT_NE(Group->QuickStepsMenu(), nullptr);
  const QList<TKivRibbonButton *> entries = QuickStepsMenuButtons(Group->QuickStepsMenu());
  // Seven steps plus "Neuer QuickStep" at position 7 and the manage entry at position 8.
  ASSERT_EQ(entries.size(), 9);
  EXPECT_EQ(entries.at(6)->Caption(), QStringLiteral("Schritt 7"));
  auto *fresh = dynamic_cast<TKivRibbonMenuButton *>(entries.at(7));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->Caption(), QStringLiteral("Neuer QuickStep"));
  EXPECT_EQ(fresh->DropDownControl(), Group->TemplateMenu());
  EXPECT_EQ(fresh->DropDownWidth(), Group->TemplateWidth());
  EXPECT_EQ(entries.at(8)->Caption(), QStringLiteral("QuickSteps verwalten..."));
  EXPECT_EQ(QuickStepsCaptions(QuickStepsMenuButtons(Group->TemplateMenu())),
            QStringList({"Benutzerdefiniert", "Mit Verschieben", "Mit Antworten und Loschen"}));
  EXPECT_EQ(Group->QuickStepsMenu()->width(), Group->MenuWidth());
  EXPECT_GE(Group->MenuWidth(), 140);
  EXPECT_GE(Group->TemplateWidth(), 120);
  // Both menus sit on the group's parent until they open.
  EXPECT_EQ(Group->QuickStepsMenu()->parentWidget(), Page);
  // A fixed popup width replaces the measured one after the menus are built again, and the
  // template menu follows it with 8 less: 400 - 8 = 392.
  Group->SetPopupWidth(400);
  Group->BuildMenus();
  EXPECT_EQ(Group->MenuWidth(), 400);
  EXPECT_EQ(Group->TemplateWidth(), 392);
}

// Menus are built from the steps and would show old entries after a change. The group forgets them
// at once and they are built anew when next needed.
TEST_F(QuickSteps, ACollectionChangeDropsTheMenusAndRelaysOutThePage)
{
  AddSteps(2);
  ShowForm();
  Group->BuildMenus();
  // QPointer turns null when its object dies, which separates the two stages: the accessors are
  // null straight after the change, the objects are gone after the flush.
  QPointer<TKivRibbonPopupMenu> menu = Group->QuickStepsMenu();
  QPointer<TKivRibbonPopupMenu> templates = Group->TemplateMenu();
  ASSERT_TRUE(menu && templates);
  const int before = Group->width();
  Group->QuickSteps()->Add()->SetCaption(QStringLiteral("Ein sehr langer Schritt"));
  EXPECT_EQ(Group->QuickStepsMenu(), nullptr);
  EXPECT_EQ(Group->TemplateMenu(), nullptr);
  QuickStepsFlushDeletes();
  EXPECT_TRUE(menu.isNull());
  EXPECT_TRUE(templates.isNull());
  // The new caption has 23 characters against nine for the others, so the column gets wider. The
  // group takes on its new width when the page carries out the pending layout.
  Page->FlushLayoutRequest();
  EXPECT_GT(Group->width(), before);
  EXPECT_EQ(Group->width(), int(Group->PreferredWidth()));

  // Changing a step and removing one drop the rebuilt menus as well.
  for (auto change : {std::function<void()>([&] { Group->QuickSteps()->Items(0)->SetGlyph(QStringLiteral("mail")); }),
                      std::function<void()>([&] { Group->QuickSteps()->Delete(1); }),
                      std::function<void()>([&] { Group->SetManageQuickStepsCaption(QStringLiteral("Verwalten")); })}) {
    // The menus have to be rebuilt before each change, because the previous one left them null and
    // the check would then prove nothing.
    Group->BuildMenus();
    ASSERT_NE(Group->QuickStepsMenu(), nullptr);
    change();
    EXPECT_EQ(Group->QuickStepsMenu(), nullptr);
  }
  Group->BuildMenus();
  EXPECT_EQ(QuickStepsCaptions(QuickStepsMenuButtons(Group->QuickStepsMenu())).last(), QStringLiteral("Verwalten"));
}

// A step runs on release, and only if press and release hit the same step. The callback receives
// the index of the step, whether it was chosen in the gallery or in the menu.
TEST_F(QuickSteps, AStepReleasedWhereItWasPressedIsReportedOnce)
{
  AddSteps(4);
  ShowForm();
  QList<int> chosen;
  Group->OnQuickStepExecute = [&](int AIndex) { chosen << AIndex; };
  const QPoint s1 = Group->StepRect(1).center().toPoint();
  QTest::mouseMove(Group, s1);
  EXPECT_EQ(Group->HotIndex(), 1);
  QTest::mousePress(Group, Qt::LeftButton, {}, s1);
  EXPECT_EQ(Group->PressedIndex(), 1);
  // This picture is taken between press and release. The later one is taken with the mouse still
  // over the same step, so the two differ in the pressed state alone.
  const QImage pressed = Grab(Group, QStringLiteral("quicksteps_gallery_pressed"));
  QTest::mouseRelease(Group, Qt::LeftButton, {}, s1);
  EXPECT_EQ(chosen, QList<int>({1}));
  EXPECT_EQ(Group->PressedIndex(), -1);
  // The pressed fill differs from the hot fill.
  const QImage hot = Grab(Group, QStringLiteral("quicksteps_gallery_hot"));
  // The same point near the top right corner of the step is compared in both pictures.
  const QPoint probe = (Group->StepRect(1).topRight() + QPointF(-3, 4)).toPoint();
  EXPECT_NE(pressed.pixel(probe), hot.pixel(probe));

  // Pressed on one step and released on another: nothing.
  QTest::mousePress(Group, Qt::LeftButton, {}, Group->StepRect(0).center().toPoint());
  QTest::mouseRelease(Group, Qt::LeftButton, {}, Group->StepRect(3).center().toPoint());
  EXPECT_EQ(chosen, QList<int>({1}));

  // A step entry of the menu reports its index and closes the menu; a template entry reports none.
  ClickArrow();
  TKivRibbonPopupMenu *menu = Group->QuickStepsMenu();
  ASSERT_TRUE(menu && menu->isVisible());
  const QList<TKivRibbonButton *> entries = QuickStepsMenuButtons(menu);
  // Menu entries for steps have the same positions as the steps, so entry 2 reports index 2.
  QTest::mouseClick(entries.at(2), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(chosen, QList<int>({1, 2}));
  EXPECT_FALSE(menu->isVisible());
  ClickArrow();
  // With four steps this entry is at position 4. The list from the first opening is still valid,
  // because no step changed in between and the menu was kept.
  QTest::mouseClick(entries.at(4), Qt::LeftButton, {}, QPoint(10, 10)); // "Neuer QuickStep"
  ASSERT_TRUE(Group->TemplateMenu()->isVisible());
  // A template is not a step: choosing it closes the menu but leaves the list of reported indexes
  // as it was.
  QTest::mouseClick(QuickStepsMenuButtons(Group->TemplateMenu()).at(1), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(chosen, QList<int>({1, 2}));
  EXPECT_FALSE(Group->TemplateMenu()->isVisible());
}

TEST_F(QuickSteps, TheMenuOpensUnderTheArrowWithItsTemplates)
{
  AddSteps(7);
  Group->QuickSteps()->Items(0)->SetGlyph(QStringLiteral("mail"));
  Form->resize(980, 640);
  ShowForm();
  ClickArrow();
  TKivRibbonPopupMenu *menu = Group->QuickStepsMenu();
  ASSERT_TRUE(menu && menu->isVisible());
  const QRectF a = Group->ArrowRect();
  // The menu starts 4 left of the arrow and 1 below it. The position is converted to form
  // coordinates because an open menu belongs to the form.
  EXPECT_EQ(menu->pos(), Group->mapTo(Form.get(), QPointF(a.left() - 4, a.bottom() + 1)).toPoint());
  // The arrow toggles: a second click closes the menu, a third opens it again.
  QTest::mousePress(Group, Qt::LeftButton, {}, Group->ArrowRect().center().toPoint());
  EXPECT_TRUE(menu->isVisible()); // the press on the arrow does not count as outside
  QTest::mouseRelease(Group, Qt::LeftButton, {}, Group->ArrowRect().center().toPoint());
  EXPECT_FALSE(menu->isVisible());
  ClickArrow();
  ASSERT_TRUE(menu->isVisible());
  TKivRibbonButton *fresh = QuickStepsMenuButtons(menu).at(7);
  QTest::mouseClick(fresh, Qt::LeftButton, {}, QPoint(10, 10));
  ASSERT_TRUE(Group->TemplateMenu()->isVisible());
  Grab(Form.get(), QStringLiteral("quicksteps_menu_and_templates"));
}

// Both menus have to be hidden before the dialog runs, so their state is read inside the runner. A
// check after the click could not tell which came first.
TEST_F(QuickSteps, TheManageEntryClosesBothMenusAndRunsTheDialog)
{
  AddSteps(3);
  ShowForm();
  TKivRibbonDialogTemplate dialog;
  dialog.SetDialogKind(TKivRibbonDialogKind::rdkQuickSteps);
  Group->SetOptionsDialog(&dialog);
  QStringList titles;
  bool menusClosed = false;
  // The runner stands in for showing the modal dialog, which would otherwise block the test until
  // somebody closed it.
  RibbonQuickStepsDialogRunner = [&](TKivRibbonQuickStepsDialogForm &AForm) {
    titles << AForm.windowTitle();
    menusClosed = !Group->QuickStepsMenu()->isVisible() && !Group->TemplateMenu()->isVisible();
    return int(QDialog::Rejected);
  };
  ClickArrow();
  // With three steps, position 3 is "Neuer QuickStep", the entry that opens the template menu.
  QTest::mouseClick(QuickStepsMenuButtons(Group->QuickStepsMenu()).at(3), Qt::LeftButton, {},
                    QPoint(10, 10)); // open the templates as well
  ASSERT_TRUE(Group->TemplateMenu()->isVisible());
  QTest::mouseClick(QuickStepsMenuButtons(Group->QuickStepsMenu()).last(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(titles, QStringList({"QuickSteps verwalten"}));
  EXPECT_TRUE(menusClosed);
  EXPECT_FALSE(Group->QuickStepsMenu()->isVisible());
}

// --- the management dialog --------------------------------------------------------------------

TEST(QuickStepsDialogTemplate, ExecuteOnlyForTheQuickStepsKindAndGroup)
{
  int shown = 0;
  RibbonQuickStepsDialogRunner = [&](TKivRibbonQuickStepsDialogForm &) {
    ++shown;
    return int(QDialog::Rejected);
  };
  TKivRibbonDialogTemplate t;
  EXPECT_EQ(t.Title(), QString());
  TKivRibbonQuickStepsGroup steps;
  TKivRibbonGroup plain;
  EXPECT_FALSE(t.Execute(&steps)); // rdkNone
  // Setting the kind also supplies its standard title, but only while the title is still empty.
  t.SetDialogKind(TKivRibbonDialogKind::rdkQuickSteps);
  EXPECT_EQ(t.Title(), QStringLiteral("QuickSteps verwalten"));
  EXPECT_FALSE(t.Execute(&plain));
  EXPECT_FALSE(t.Execute(nullptr));
  EXPECT_EQ(shown, 0);
  // The result tells that the dialog was run, not that it was accepted: the runner returns
  // Rejected and Execute still gives true.
  EXPECT_TRUE(t.Execute(&steps));
  EXPECT_EQ(shown, 1);
  // A title of its own is kept when the kind is set again.
  t.SetTitle(QStringLiteral("Meine Schritte"));
  t.SetDialogKind(TKivRibbonDialogKind::rdkQuickSteps);
  EXPECT_EQ(t.Title(), QStringLiteral("Meine Schritte"));
  // No fixture clears the runner for this test, and it refers to the local counter, so it must be
  // removed before the function ends.
  RibbonQuickStepsDialogRunner = nullptr;
}

// With an empty group there is no selected row, so the labels have nothing to show and neither
// move button has anything to act on.
TEST(QuickStepsDialog, WithoutStepsTheListAndTheFiveValuesAreEmpty)
{
  TKivRibbonQuickStepsGroup g;
  TKivRibbonQuickStepsDialogForm form(nullptr, QStringLiteral("QuickSteps verwalten"), &g);
  EXPECT_EQ(form.size(), QSize(560, 420));
  EXPECT_EQ(form.StepList()->count(), 0);
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(form.ValueLabel(i)->text().isEmpty());
  EXPECT_FALSE(form.MoveUpButton()->isEnabled());
  EXPECT_FALSE(form.MoveDownButton()->isEnabled());
  // The value column is what remains of the dialog width: 560 - 214 - 16 - 132 = 198.
  EXPECT_EQ(form.ValueLabel(0)->geometry(), QRect(122, 0, 560 - 214 - 16 - 132, 52));
  EXPECT_EQ(form.CaptionLabel(4)->geometry(), QRect(0, 130, 120, 88));
  EXPECT_EQ(form.ResetButton()->text(), QStringLiteral("Auf Standard zurucksetzen"));
}

// The dialog works on a list of original step indexes, one for each row. Moves and reset change
// this list alone, and OK applies it to the group.
TEST_F(QuickSteps, DialogMovesOnACopyAndWritesTheOrderOnOk)
{
  AddSteps(4);
  ShowForm();
  const QStringList original = GalleryOrder();
  {
    TKivRibbonQuickStepsDialogForm form(Form.get(), QStringLiteral("QuickSteps verwalten"), Group);
    ASSERT_EQ(form.StepList()->count(), 4);
    EXPECT_EQ(form.StepList()->currentRow(), 0);
    EXPECT_EQ(form.ValueLabel(0)->text(), QStringLiteral("Beschreibung 1"));
    EXPECT_EQ(form.ValueLabel(3)->text(), QStringLiteral("Strg+Umschalt+1"));
    EXPECT_FALSE(form.MoveUpButton()->isEnabled());
    EXPECT_TRUE(form.MoveDownButton()->isEnabled());
    // The first entry cannot go up, the last cannot go down.
    form.MoveSelected(-1);
    EXPECT_EQ(form.Order(), QVector<int>({0, 1, 2, 3}));
    form.StepList()->setCurrentRow(3);
    EXPECT_FALSE(form.MoveDownButton()->isEnabled());
    form.MoveSelected(+1);
    EXPECT_EQ(form.Order(), QVector<int>({0, 1, 2, 3}));
    // Step 4 up twice; the group stays as it was while the dialog is open.
    form.MoveUpButton()->click();
    form.MoveUpButton()->click();
    EXPECT_EQ(form.Order(), QVector<int>({0, 3, 1, 2}));
    EXPECT_EQ(form.StepList()->currentRow(), 1);
    EXPECT_EQ(form.ValueLabel(1)->text(), QStringLiteral("In Ordner 4 verschieben"));
    EXPECT_EQ(GalleryOrder(), original);
    form.show();
    Grab(&form, QStringLiteral("quicksteps_dialog"));
    // "Auf Standard zurucksetzen" brings back the order the dialog opened with.
    form.ResetButton()->click();
    EXPECT_EQ(form.Order(), QVector<int>({0, 1, 2, 3}));
    form.StepList()->setCurrentRow(0);
    // A move is made before cancelling so that there is a changed order to throw away.
    form.MoveDownButton()->click();
    form.CancelButton()->click();
    EXPECT_EQ(form.result(), int(QDialog::Rejected));
    EXPECT_EQ(GalleryOrder(), original);
  }
  {
    // A new dialog starts from the order of the group. Moving row 0 down once gives 1, 0, 2, 3,
    // which puts "Schritt 2" first.
    TKivRibbonQuickStepsDialogForm form(Form.get(), QStringLiteral("QuickSteps verwalten"), Group);
    form.StepList()->setCurrentRow(0);
    form.MoveDownButton()->click();
    form.OkButton()->click();
    EXPECT_EQ(form.result(), int(QDialog::Accepted));
  }
  EXPECT_EQ(GalleryOrder(), QStringList({"Schritt 2", "Schritt 1", "Schritt 3", "Schritt 4"}));
  // Whole steps change places, not just captions, so the description has come along.
  EXPECT_EQ(Group->QuickSteps()->Items(0)->Description(), QStringLiteral("Beschreibung 2"));
  // The menu is built from the same collection and has to list the steps in the new order.
  Group->BuildMenus();
  EXPECT_EQ(QuickStepsCaptions(QuickStepsMenuButtons(Group->QuickStepsMenu())).mid(0, 4), GalleryOrder());
}

// The order in the dialog covers three steps and says nothing about where a fourth belongs. OK
// therefore compares the counts and drops the move when they differ.
TEST_F(QuickSteps, OkLeavesAStepListAloneWhoseCountChangedMeanwhile)
{
  AddSteps(3);
  TKivRibbonQuickStepsDialogForm form(Form.get(), QStringLiteral("QuickSteps verwalten"), Group);
  form.MoveSelected(+1);
  Group->QuickSteps()->Add()->SetCaption(QStringLiteral("Neu"));
  form.OkButton()->click();
  EXPECT_EQ(GalleryOrder(), QStringList({"Schritt 1", "Schritt 2", "Schritt 3", "Neu"}));
}

// Each field gets a letter of its own, so a field that was forgotten or swapped with another shows
// up in the comparison.
TEST(QuickStepsItems, AssignCopiesAllSevenFieldsAndOutOfRangeRaises)
{
  TKivRibbonQuickStepsGroup g;
  TKivRibbonQuickStepItem src;
  src.SetCaption(QStringLiteral("A"));
  src.SetDescription(QStringLiteral("B"));
  src.SetGlyph(QStringLiteral("C"));
  src.SetPrimaryAction(QStringLiteral("D"));
  src.SetSecondaryAction(QStringLiteral("E"));
  src.SetShortcutText(QStringLiteral("F"));
  src.SetQuickInfo(QStringLiteral("G"));
  TKivRibbonQuickStepItem *item = g.QuickSteps()->Add();
  // The values are copied into the existing step and the object is not replaced, which is why the
  // item pointer taken before can still be read.
  g.QuickSteps()->SetItems(0, src);
  EXPECT_EQ(QStringList({item->Caption(), item->Description(), item->Glyph(), item->PrimaryAction(),
                         item->SecondaryAction(), item->ShortcutText(), item->QuickInfo()}),
            QStringList({"A", "B", "C", "D", "E", "F", "G"}));
  // With one step, 0 is the only valid index. Both neighbours, 1 and -1, raise an exception
  // instead of returning null.
  EXPECT_THROW(g.QuickSteps()->Items(1), Exception);
  EXPECT_THROW(g.QuickSteps()->Items(-1), Exception);
}

} // namespace
