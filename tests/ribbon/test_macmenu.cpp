// The menu bar mirror of the compact presentation. The program installs no attach hook, so the
// mirror stays detached; with a test hook that binds a QMenuBar of the test form, the whole build
// runs for real.
#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>

#include "ribbon/RibbonFixture.h"
#include "ribbon/kivRibbon.Backstage.h"
#include "ribbon/kivRibbon.BackstageSection.h"
#include "ribbon/kivRibbon.Button.h"
#include "ribbon/kivRibbon.Group.h"
#include "ribbon/kivRibbon.MacMenu.h"
#include "ribbon/kivRibbon.PopupMenu.h"
#include "ribbon/kivRibbon.QuickSteps.h"

using namespace kivRibbon;

namespace {

// Writes a separator as "-", so one list comparison checks items, order and separators together. A
// submenu appears as one entry with its title; its contents need a call of their own.
QStringList MacMenuTexts(const QMenu *AMenu)
{
  QStringList r;
  for (const QAction *a : AMenu->actions())
    r << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return r;
}

// Titles in the order the mirror created its top menus, taken from the mirror itself and not from
// the bar.
QStringList MacMenuTitles(const TKivRibbonMacMenu &AMenu)
{
  QStringList r;
  for (const QMenu *m : AMenu.GeneratedTopItems())
    r << m->title();
  return r;
}

// The ribbon buttons below a widget (they carry no meta-object of their own, so findChildren would
// hand out every widget).
QList<TKivRibbonButton *> MacMenuButtonsBelow(const QWidget *AParent)
{
  // findChildren descends through all levels, so a page yields the buttons inside its groups too.
  QList<TKivRibbonButton *> r;
  for (QWidget *w : AParent->findChildren<QWidget *>())
    if (auto *b = dynamic_cast<TKivRibbonButton *>(w))
      r.append(b);
  return r;
}

// Binds the mirror to a QMenuBar in the test form through the global attach hook. Tests first
// build pages, groups or a backstage, then call SetActive, which attaches and builds; later
// changes are taken over by Refresh.
class MacMenuBar : public RibbonForm {
protected:
  void SetUp() override
  {
    // Goes first, since the bar and the mirror need the Form and Ribbon it creates.
    RibbonForm::SetUp();
    // The form owns the bar, so TearDown does not delete it.
    Bar = new QMenuBar(Form.get());
    // The hook finds its way from the source root to the window and from there to the bar.
    // Returning false leaves the mirror detached, which also happens when no source root is set.
    RibbonMacMenuAttach = [](TKivRibbonMacMenu &AMenu) {
      QWidget *form = AMenu.SourceRoot() ? AMenu.SourceRoot()->window() : nullptr;
      auto *bar = form ? form->findChild<QMenuBar *>() : nullptr;
      if (!bar)
        return false;
      AMenu.SetHost(form, bar);
      return true;
    };
    // The display name becomes the title of the first menu and part of the about item, so it is
    // fixed for the tests and put back afterwards.
    SavedName = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("kivERP"));
    Menu = std::make_unique<TKivRibbonMacMenu>();
    Menu->SetSourceRoot(Ribbon);
  }
  void TearDown() override
  {
    // The mirror refers to the ribbon, the form and the bar, so it goes before the base class
    // takes the form down.
    Menu.reset();
    // The hook is global; left in place it would also attach mirrors in other tests.
    RibbonMacMenuAttach = nullptr;
    QGuiApplication::setApplicationDisplayName(SavedName);
    RibbonForm::TearDown();
  }
  // Creates a hidden backstage whose sections register with it through their parent. The last
  // ABottomCount sections are the bottom ones.
  TKivRibbonBackstage *AddBackstage(const QStringList &ASections, int ABottomCount)
  {
    auto *stage = new TKivRibbonBackstage(Form.get());
    stage->hide();
    stage->SetBottomMenuItemCount(ABottomCount);
    for (const QString &caption : ASections)
      (new TKivRibbonBackstageSection(stage))->SetCaption(caption);
    Menu->SetBackstage(stage);
    return stage;
  }
  // Button captions are numbered from 1, so the group "Zwei" holds "Zwei 1" and "Zwei 2". The
  // parents own the new widgets.
  TKivRibbonGroup *AddGroup(TKivRibbonPage *APage, const QString &ACaption, int AButtons)
  {
    auto *g = new TKivRibbonGroup(APage);
    g->SetCaption(ACaption);
    for (int i = 0; i < AButtons; ++i)
      (new TKivRibbonButton(g))->SetCaption(QStringLiteral("%1 %2").arg(ACaption).arg(i + 1));
    return g;
  }
  // Returns nullptr if no top menu has exactly this title. A rebuild replaces the menus, so look
  // them up again after a Refresh that changed the structure.
  QMenu *Top(const QString &ATitle) const
  {
    for (QMenu *m : Menu->GeneratedTopItems())
      if (m->title() == ATitle)
        return m;
    return nullptr;
  }

  QMenuBar *Bar = nullptr;
  std::unique_ptr<TKivRibbonMacMenu> Menu;
  QString SavedName;
};

TEST(MacMenuText, RulesForTextsSectionsAndShortcuts)
{
  // Outer blanks are trimmed, and the bar inside a caption becomes two blanks.
  EXPECT_EQ(TKivRibbonMacMenu::MenuText(QStringLiteral(" Neue|Rechnung ")), QStringLiteral("Neue  Rechnung"));
  EXPECT_TRUE(TKivRibbonMacMenu::IsGermanFileCaption(QStringLiteral("ablage")));
  // Case and outer blanks do not matter.
  EXPECT_TRUE(TKivRibbonMacMenu::IsGermanFileCaption(QStringLiteral(" DATEI ")));
  EXPECT_FALSE(TKivRibbonMacMenu::IsGermanFileCaption(QStringLiteral("File")));
  EXPECT_EQ(TKivRibbonMacMenu::SettingsShortCut(QStringLiteral("preferences")), 4284);
  // 0 stands for "no shortcut", here and for the button below.
  EXPECT_EQ(TKivRibbonMacMenu::SettingsShortCut(QStringLiteral("Drucken")), 0);
  TKivRibbonBackstageSection info, glyph, other;
  info.SetCaption(QStringLiteral("Über"));
  glyph.SetCaption(QStringLiteral("Hallo"));
  // The caption "Hallo" says nothing about the section's purpose, so it is the glyph name alone,
  // in any case, that marks it.
  glyph.SetGlyph(QStringLiteral("INFO"));
  other.SetCaption(QStringLiteral("Konto"));
  EXPECT_TRUE(TKivRibbonMacMenu::IsAboutSection(&info));
  EXPECT_TRUE(TKivRibbonMacMenu::IsAboutSection(&glyph));
  EXPECT_FALSE(TKivRibbonMacMenu::IsAboutSection(&other));
  TKivRibbonButton b;
  EXPECT_EQ(TKivRibbonMacMenu::ActionShortCut(&b), 0);
}

TEST_F(MacMenuBar, WithoutTheHookNothingIsAttachedOrBuilt)
{
  // Has to happen before SetActive, which is where attaching is tried.
  RibbonMacMenuAttach = nullptr;
  AddBackstage({"Neu", "Öffnen"}, 0);
  AddGroup(AddPage(QStringLiteral("Start")), QStringLiteral("Zwischenablage"), 2);
  Menu->SetActive(true);
  // Active records what was asked for, Attached whether a host was bound. Backstage and group
  // exist, so the zero counts below come from the missing host and not from an empty ribbon.
  EXPECT_TRUE(Menu->Active());
  EXPECT_FALSE(Menu->Attached());
  EXPECT_EQ(Menu->TopLevelItemCount(), 0);
  EXPECT_EQ(Menu->CommandItemCount(), 0);
  EXPECT_TRUE(Bar->actions().isEmpty());
}

TEST_F(MacMenuBar, TheAppButtonCaptionChoosesTheLanguage)
{
  AddGroup(AddPage(QStringLiteral("Start")), QStringLiteral("Zwischenablage"), 2);
  Menu->SetAppButtonCaption(QStringLiteral("ablage"));
  Menu->SetActive(true);
  ASSERT_TRUE(Menu->Attached());
  // One recognised caption switches all fixed texts to German, including the help menu. The page
  // title is taken from the ribbon as it is.
  EXPECT_EQ(MacMenuTitles(*Menu), QStringList({"kivERP", "Ablage", "Start", "Hilfe"}));
  // Without a backstage the file menu has a single item that stands for the app button.
  EXPECT_EQ(MacMenuTexts(Top("Ablage")), QStringList({"Dateiübersicht…"}));
  EXPECT_EQ(MacMenuTexts(Top("Hilfe")), QStringList({"Hilfe anzeigen"}));
  EXPECT_EQ(Bar->actions().size(), 4);

  Menu->SetAppButtonCaption(QStringLiteral("File"));
  Menu->Refresh();
  EXPECT_EQ(MacMenuTitles(*Menu), QStringList({"kivERP", "File", "Start", "Help"}));
  EXPECT_EQ(MacMenuTexts(Top("File")), QStringList({"File…"}));
  EXPECT_EQ(MacMenuTexts(Top("Help")), QStringList({"Show Help"}));
  // An empty caption falls back to "File" and so to the English texts.
  Menu->SetAppButtonCaption(QString());
  Menu->Refresh();
  EXPECT_EQ(MacMenuTitles(*Menu).at(1), QStringLiteral("File"));
  // The old items went: the bar holds only the current ones.
  EXPECT_EQ(Bar->actions().size(), 4);

  int appClicks = 0;
  Menu->OnAppButtonClick = [&](QObject *) { ++appClicks; };
  // The menu is looked up afresh, because the Refresh before it replaced the menus.
  Top("File")->actions().first()->trigger();
  EXPECT_EQ(appClicks, 1);
}

TEST_F(MacMenuBar, BottomSectionsGoToTheApplicationMenu)
{
  AddBackstage({"S0", "S1", "S2", "S3", "S4", "S5"}, 2);
  Menu->SetAppButtonCaption(QStringLiteral("Datei"));
  Menu->SetActive(true);
  // Six sections with two at the bottom: S0 to S3 stay in the file menu with separators between
  // them, S4 and S5 move to the application menu. The caption "Datei" still gives the title
  // "Ablage".
  EXPECT_EQ(MacMenuTexts(Top("Ablage")), QStringList({"S0 …", "-", "S1 …", "-", "S2 …", "-", "S3 …"}));
  EXPECT_EQ(MacMenuTexts(Top("kivERP")), QStringList({"S4 …", "S5 …"}));
  // More bottom items than sections: the count is not applied at all, so all six sections stay in
  // the file menu, with five separators making 11 entries.
  Menu->Backstage()->SetBottomMenuItemCount(7);
  Menu->Refresh();
  EXPECT_EQ(MacMenuTexts(Top("Ablage")).size(), 11);
  EXPECT_TRUE(Top("kivERP")->actions().isEmpty());

  // Choosing a section shows it in the backstage and reports it.
  QStringList reported;
  Menu->OnSectionClick = [&](QObject *, TKivRibbonBackstageSection *ASection, bool &AHandled) {
    reported << ASection->Caption();
    AHandled = true;
  };
  QList<int> items;
  Menu->Backstage()->OnItemClick = [&](QObject *, int AIndex, const QString &) { items << AIndex; };
  // Separators count as actions, so S2, the third section, sits at position 4.
  Top("Ablage")->actions().at(4)->trigger();
  EXPECT_EQ(reported, QStringList({"S2"}));
  // The backstage reports the section by its index there, 2, not by its menu position, and does so
  // although the handler above set AHandled.
  EXPECT_EQ(items, QList<int>({2}));
  EXPECT_EQ(Menu->Backstage()->ActiveIndex(), 2);
}

TEST_F(MacMenuBar, AboutAndSettingsSectionsAndActions)
{
  // With three of four sections at the bottom, only "Konto" stays in the file menu.
  TKivRibbonBackstage *stage = AddBackstage({"Konto", "Info", "Einstellungen", "Optionen"}, 3);
  auto *action = new TKivRibbonBackstageAction(stage->Sections().at(0));
  action->SetCaption(QStringLiteral("Abmelden"));
  int actionRuns = 0;
  action->OnClick = [&](QObject *) { ++actionRuns; };
  Menu->SetAppButtonCaption(QStringLiteral("Datei"));
  Menu->SetActive(true);
  // "Info" is recognised as the about section and gets a text built from the application name; the
  // others keep their captions.
  EXPECT_EQ(MacMenuTexts(Top("kivERP")),
            QStringList({"Über kivERP", "-", "Einstellungen …", "-", "Optionen …"}));
  const QAction *settings = Top("kivERP")->actions().at(2);
  EXPECT_EQ(settings->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
  EXPECT_TRUE(Top("kivERP")->actions().at(4)->shortcut().isEmpty());
  // A top section with a visible action puts the action straight into the file menu.
  EXPECT_EQ(MacMenuTexts(Top("Ablage")), QStringList({"Abmelden"}));
  Top("Ablage")->actions().first()->trigger();
  EXPECT_EQ(actionRuns, 1);
  int about = 0;
  Menu->OnAboutClick = [&](QObject *) { ++about; };
  Top("kivERP")->actions().first()->trigger();
  EXPECT_EQ(about, 1);
}

TEST_F(MacMenuBar, GroupsBecomeSubmenusOrDirectItems)
{
  TKivRibbonPage *page = AddPage(QStringLiteral("Start"));
  AddGroup(page, QStringLiteral("Fünf"), 5);
  AddGroup(page, QStringLiteral("Zwei"), 2);
  auto *steps = new TKivRibbonQuickStepsGroup(page);
  steps->SetCaption(QStringLiteral("QuickSteps"));
  Menu->SetAppButtonVisible(false);
  Menu->SetHelpButtonVisible(false);
  Menu->SetActive(true);
  EXPECT_EQ(MacMenuTitles(*Menu), QStringList({"Start"}));
  QMenu *start = Top("Start");
  EXPECT_EQ(MacMenuTexts(start), QStringList({"Fünf", "-", "Zwei 1", "Zwei 2", "QuickSteps"}));
  EXPECT_EQ(MacMenuTexts(start->actions().first()->menu()).size(), 5);
  EXPECT_EQ(MacMenuTexts(start->actions().last()->menu()), QStringList({"QuickSteps"}));
  EXPECT_EQ(Menu->CommandItemCount(), 5 + 2 + 1);

  // A command item runs its button; the compact item opens the group's menu.
  QStringList runs;
  TKivRibbonButton *b = nullptr;
  for (TKivRibbonButton *c : MacMenuButtonsBelow(page))
    if (c->Caption() == QStringLiteral("Zwei 1"))
      b = c;
  ASSERT_NE(b, nullptr);
  b->OnClick = [&](QObject *) { runs << b->Caption(); };
  start->actions().at(2)->trigger();
  EXPECT_EQ(runs, QStringList({"Zwei 1"}));
  Form->show();
  start->actions().last()->menu()->actions().first()->trigger();
  ASSERT_NE(steps->QuickStepsMenu(), nullptr);
  EXPECT_TRUE(steps->QuickStepsMenu()->isVisible());
}

TEST_F(MacMenuBar, FourOfFiveNestedPopupLevelsAppear)
{
  TKivRibbonPage *page = AddPage(QStringLiteral("Start"));
  TKivRibbonGroup *g = AddGroup(page, QStringLiteral("Tief"), 1);
  TKivRibbonButton *b = MacMenuButtonsBelow(g).first();
  for (int level = 1; level <= 5; ++level) {
    auto *popup = new TKivRibbonPopupMenu(g);
    auto *child = new TKivRibbonButton(popup);
    child->SetCaption(QStringLiteral("Ebene %1").arg(level));
    b->SetDropDownControl(popup);
    b = child;
  }
  Menu->SetActive(true);
  QAction *item = Top("Start")->actions().first();
  QStringList chain;
  while (item->menu()) {
    item = item->menu()->actions().first();
    chain << item->text();
  }
  EXPECT_EQ(chain, QStringList({"Ebene 1", "Ebene 2", "Ebene 3", "Ebene 4"}));
}

TEST_F(MacMenuBar, OnlyStructureChangesTheSignatureAndStatesAreCopied)
{
  TKivRibbonGroup *g = AddGroup(AddPage(QStringLiteral("Start")), QStringLiteral("Gruppe"), 2);
  TKivRibbonButton *b = MacMenuButtonsBelow(g).first();
  Menu->SetActive(true);
  const QString signature = Menu->StructureSignature();
  EXPECT_EQ(signature, Menu->BuildStructureSignature());
  EXPECT_TRUE(signature.contains(QStringLiteral("|B:") + QStringLiteral("%1").arg(quintptr(nullptr), 16, 16, QLatin1Char('0'))));
  QList<QMenu *> before = Menu->GeneratedTopItems();

  b->setEnabled(false);
  b->SetChecked(true);
  EXPECT_EQ(Menu->BuildStructureSignature(), signature);
  Menu->Refresh();
  EXPECT_EQ(Menu->GeneratedTopItems(), before); // no rebuild
  const QAction *item = Top("Start")->actions().first();
  EXPECT_FALSE(item->isEnabled());
  EXPECT_TRUE(item->isChecked());

  for (const std::function<void()> &change :
       {std::function<void()>([&] { b->SetCaption(QStringLiteral("Anders")); }),
        std::function<void()>([&] { b->hide(); }), std::function<void()>([&] { b->SetGlyph(QStringLiteral("add")); })}) {
    const QString old = Menu->BuildStructureSignature();
    change();
    EXPECT_NE(Menu->BuildStructureSignature(), old);
  }
  Menu->Refresh();
  EXPECT_NE(Menu->StructureSignature(), signature);
  EXPECT_EQ(MacMenuTexts(Top("Start")), QStringList({"Gruppe 2"}));

  // Leaving the compact presentation detaches and clears the bar.
  Menu->SetActive(false);
  EXPECT_FALSE(Menu->Attached());
  EXPECT_EQ(Menu->TopLevelItemCount(), 0);
  EXPECT_TRUE(Bar->actions().isEmpty());
}

} // namespace
