#include "kivRibbon.MacMenu.h"

#include "kivRibbon.Backstage.h"
#include "kivRibbon.BackstageSection.h"
#include "kivRibbon.Button.h"
#include "kivRibbon.Glyphs.h"
#include "kivRibbon.Group.h"
#include "kivRibbon.MacTheme.h"
#include "kivRibbon.Page.h"
#include "kivRibbon.PopupMenu.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>

#include <algorithm>

namespace kivRibbon {

std::function<bool(TKivRibbonMacMenu &AMenu)> RibbonMacMenuAttach;
std::function<bool(TKivRibbonMacMenu &AMenu)> RibbonMacMenuApply;

namespace {

QString MacMenuPtr(const void *APointer)
{
  return QStringLiteral("%1").arg(quintptr(APointer), int(sizeof(void *) * 2), 16, QLatin1Char('0')).toUpper();
}

QString MacMenuBool(bool AValue) { return AValue ? QStringLiteral("1") : QStringLiteral("0"); }

QList<TKivRibbonBackstageAction *> MacMenuActions(const TKivRibbonBackstageSection *ASection, bool AVisibleOnly)
{
  QList<TKivRibbonBackstageAction *> r;
  for (QObject *c : ASection->children())
    if (auto *a = dynamic_cast<TKivRibbonBackstageAction *>(c))
      if (!AVisibleOnly || RibbonControlVisible(a))
        r.append(a);
  return r;
}

template <class T> QList<T *> MacMenuChildren(const QObject *AParent)
{
  QList<T *> r;
  if (AParent)
    for (QObject *c : AParent->children())
      if (auto *t = dynamic_cast<T *>(c))
        r.append(t);
  return r;
}

QKeySequence MacMenuShortCut(int AValue)
{
  if (AValue == cRibbonMacSettingsShortCut)
    return QKeySequence(Qt::CTRL | Qt::Key_Comma);
  return QKeySequence();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Text rules

QString TKivRibbonMacMenu::MenuText(const QString &ACaption)
{
  QString s = ACaption;
  s.replace(QLatin1Char('|'), QStringLiteral("\r\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char(' '));
  s.replace(QLatin1Char('\n'), QLatin1Char(' '));
  qsizetype from = 0, to = s.size();
  while (from < to && s.at(from).unicode() < 33)
    ++from;
  while (to > from && s.at(to - 1).unicode() < 33)
    --to;
  return s.mid(from, to - from);
}

bool TKivRibbonMacMenu::IsGermanFileCaption(const QString &ACaption)
{
  const QString t = MenuText(ACaption);
  return t.compare(QStringLiteral("Datei"), Qt::CaseInsensitive) == 0 ||
         t.compare(QStringLiteral("Ablage"), Qt::CaseInsensitive) == 0;
}

bool TKivRibbonMacMenu::IsAboutSection(const TKivRibbonBackstageSection *ASection)
{
  if (!ASection)
    return false;
  const QString t = MenuText(ASection->Caption());
  for (const char *name : {"Info", "Information", "Informationen", "Über", "About"})
    if (t.compare(QString::fromUtf8(name), Qt::CaseInsensitive) == 0)
      return true;
  return ASection->Glyph().compare(QStringLiteral("info"), Qt::CaseInsensitive) == 0;
}

int TKivRibbonMacMenu::SettingsShortCut(const QString &ACaption)
{
  const QString t = MenuText(ACaption);
  for (const char *name : {"Optionen", "Einstellungen", "Options", "Settings", "Preferences"})
    if (t.compare(QString::fromUtf8(name), Qt::CaseInsensitive) == 0)
      return cRibbonMacSettingsShortCut;
  return 0;
}

int TKivRibbonMacMenu::ActionShortCut(const TKivRibbonButton *AButton)
{
  (void)AButton;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

TKivRibbonMacMenu::TKivRibbonMacMenu(QObject *AOwner) : QObject(AOwner) {}

TKivRibbonMacMenu::~TKivRibbonMacMenu()
{
  Detach();
  disconnect(FBackstageGone);
  disconnect(FSourceRootGone);
  FBackstage = nullptr;
  FSourceRoot = nullptr;
}

TKivRibbonBackstage *TKivRibbonMacMenu::Backstage() const
{
  return static_cast<TKivRibbonBackstage *>(FBackstage.data());
}

QMenuBar *TKivRibbonMacMenu::HostMenu() const { return static_cast<QMenuBar *>(FHostMenu.data()); }

QList<QMenu *> TKivRibbonMacMenu::GeneratedTopItems() const
{
  QList<QMenu *> r;
  for (const QPointer<QMenu> &m : FGeneratedTopItems)
    if (m)
      r.append(m.data());
  return r;
}

void TKivRibbonMacMenu::SetHost(QWidget *AForm, QMenuBar *AMenu, QMenuBar *AOwnedMenu)
{
  for (const QMetaObject::Connection &c : FHostConnections)
    disconnect(c);
  FHostConnections.clear();
  FHostForm = AForm;
  FHostMenu = AMenu;
  FOwnedMenu = AOwnedMenu;
  if (AForm)
    FHostConnections.append(connect(AForm, &QObject::destroyed, this, [this] { HostGone(); }));
  if (AMenu)
    FHostConnections.append(connect(AMenu, &QObject::destroyed, this, [this] { HostGone(); }));
}

void TKivRibbonMacMenu::HostGone()
{
  // The items went with the host: forget them without freeing.
  FClearing = true;
  FGeneratedTopItems.clear();
  FBackstageItems.clear();
  FActionItems.clear();
  FCommandItems.clear();
  FCompactItems.clear();
  FClearing = false;
  for (const QMetaObject::Connection &c : FHostConnections)
    disconnect(c);
  FHostConnections.clear();
  FHostForm = nullptr;
  FHostMenu = nullptr;
  FStructureSignature.clear();
}

void TKivRibbonMacMenu::Detach()
{
  ClearGeneratedItems();
  FNativeMenuSet = false;
  FStructureSignature.clear();
  for (const QMetaObject::Connection &c : FHostConnections)
    disconnect(c);
  FHostConnections.clear();
  FHostForm = nullptr;
  FHostMenu = nullptr;
  if (QWidget *owned = FOwnedMenu.data()) {
    FOwnedMenu = nullptr;
    owned->setParent(nullptr);
    delete owned;
  }
}

void TKivRibbonMacMenu::SetActive(bool AValue)
{
  if (FActive != AValue) {
    FActive = AValue;
    if (!AValue) {
      Detach();
      return;
    }
  }
  if (FActive)
    Refresh();
}

void TKivRibbonMacMenu::SetBackstage(TKivRibbonBackstage *AValue)
{
  if (FBackstage.data() == static_cast<QWidget *>(AValue))
    return;
  disconnect(FBackstageGone);
  FBackstage = static_cast<QWidget *>(AValue);
  if (AValue)
    FBackstageGone = connect(static_cast<QWidget *>(AValue), &QObject::destroyed, this, [this] {
      FBackstage = nullptr;
      FStructureSignature.clear();
    });
  FStructureSignature.clear();
}

void TKivRibbonMacMenu::SetSourceRoot(QWidget *AValue)
{
  if (FSourceRoot.data() == AValue)
    return;
  disconnect(FSourceRootGone);
  Detach();
  FSourceRoot = AValue;
  if (AValue)
    FSourceRootGone = connect(AValue, &QObject::destroyed, this, [this] {
      FSourceRoot = nullptr;
      SetActive(false);
    });
  if (FActive)
    Refresh();
}

void TKivRibbonMacMenu::SetTheme(TKivRibbonMacTheme AValue)
{
  // The ribbon sets the theme on every layout pass; only a change may cost a rebuild.
  if (FTheme == AValue)
    return;
  FTheme = AValue;
  FStructureSignature.clear();
  if (FActive)
    Refresh();
}

// ---------------------------------------------------------------------------------------------
// Refresh and signature

bool TKivRibbonMacMenu::AttachToHost()
{
  if (Attached())
    return true;
  return RibbonMacMenuAttach && RibbonMacMenuAttach(*this) && Attached();
}

void TKivRibbonMacMenu::ApplyNativeMenu()
{
  if (RibbonMacMenuApply && Attached())
    FNativeMenuSet = RibbonMacMenuApply(*this);
}

void TKivRibbonMacMenu::Refresh()
{
  if (!FActive || !FSourceRoot) {
    Detach();
    return;
  }
  if (!AttachToHost())
    return;
  const QString signature = BuildStructureSignature();
  if (signature != FStructureSignature) {
    BuildMenu();
    FStructureSignature = signature;
  } else {
    ApplyNativeMenu();
  }
  SyncItemStates();
}

void TKivRibbonMacMenu::SyncItemStates()
{
  for (auto it = FCommandItems.cbegin(); it != FCommandItems.cend(); ++it) {
    TKivRibbonButton *b = it.value().data();
    if (!b)
      continue;
    QAction *a = it.key();
    a->setEnabled(b->isEnabled());
    if (b->Checked())
      a->setCheckable(true);
    a->setChecked(b->Checked());
    a->setVisible(RibbonControlVisible(b));
  }
  for (auto it = FActionItems.cbegin(); it != FActionItems.cend(); ++it)
    if (TKivRibbonBackstageAction *action = it.value().data())
      it.key()->setEnabled(action->isEnabled());
}

QString TKivRibbonMacMenu::BuildStructureSignature() const
{
  QString s = QStringLiteral("A:%1:%2|H:%3|B:%4|T:%5")
                  .arg(MacMenuBool(FAppButtonVisible), FAppButtonCaption, MacMenuBool(FHelpButtonVisible),
                       MacMenuPtr(FBackstage.data()), QString::number(int(ResolveMacTheme(FTheme))));
  if (TKivRibbonBackstage *backstage = Backstage()) {
    s += QStringLiteral("|BM:%1:%2")
             .arg(QString::number(backstage->BottomMenuItemCount()), MacMenuBool(backstage->BottomMenuReverseOrder()));
    for (TKivRibbonBackstageSection *section : MacMenuChildren<TKivRibbonBackstageSection>(backstage)) {
      s += QStringLiteral("|S:%1:%2:%3").arg(MacMenuPtr(section), section->Caption(), section->Glyph());
      for (TKivRibbonBackstageAction *a : MacMenuActions(section, false))
        s += QStringLiteral("|a:%1:%2:%3").arg(MacMenuPtr(a), a->Caption(), MacMenuBool(RibbonControlVisible(a)));
    }
    for (const QString &item : backstage->Items())
      s += QStringLiteral("|I:") + item;
  }
  const std::function<void(const TKivRibbonButton *, int)> appendButton = [&](const TKivRibbonButton *b, int ADepth) {
    s += QStringLiteral("|C:%1:%2:%3:%4:%5:%6:%7:%8:%9")
             .arg(MacMenuPtr(b), b->Caption(), MacMenuBool(RibbonControlVisible(b)), b->Glyph(),
                  QString::number(b->ImageIndex()), QString::number(b->LargeImageIndex()),
                  MacMenuPtr(b->DropDownControl()), MacMenuBool(b->SplitButton()),
                  QString::number(ActionShortCut(b) & 0xFFFF));
    s += QStringLiteral(":%1:%2").arg(QString::number(quint32(b->GlyphColor())),
                                      QString::number(quint32(b->GlyphAccentColor())));
    if (ADepth < 4)
      if (auto *popup = dynamic_cast<TKivRibbonPopupMenu *>(b->DropDownControl()))
        for (TKivRibbonButton *child : MacMenuChildren<TKivRibbonButton>(popup))
          appendButton(child, ADepth + 1);
  };
  for (TKivRibbonPage *page : MacMenuChildren<TKivRibbonPage>(FSourceRoot.data())) {
    s += QStringLiteral("|P:%1:%2:%3:%4")
             .arg(MacMenuPtr(page), page->Caption(), MacMenuBool(page->TabVisible()), QString::number(page->TabIndex()));
    for (TKivRibbonGroup *group : MacMenuChildren<TKivRibbonGroup>(page)) {
      s += QStringLiteral("|G:%1:%2:%3:%4")
               .arg(MacMenuPtr(group), group->Caption(), MacMenuBool(RibbonControlVisible(group)),
                    MacMenuBool(group->OverflowHidden()));
      for (TKivRibbonButton *b : MacMenuChildren<TKivRibbonButton>(group))
        appendButton(b, 0);
    }
  }
  return s;
}

// ---------------------------------------------------------------------------------------------
// Building

void TKivRibbonMacMenu::ClearGeneratedItems()
{
  FClearing = true;
  FBackstageItems.clear();
  FActionItems.clear();
  FCommandItems.clear();
  FCompactItems.clear();
  for (int i = int(FGeneratedTopItems.size()) - 1; i >= 0; --i)
    delete FGeneratedTopItems.at(i).data();
  FGeneratedTopItems.clear();
  FClearing = false;
}

void TKivRibbonMacMenu::WatchItem(QAction *AItem)
{
  connect(AItem, &QObject::destroyed, this, [this](QObject *AGone) { ItemGone(AGone); });
}

void TKivRibbonMacMenu::ItemGone(QObject *AItem)
{
  if (FClearing)
    return;
  // Only the address is used: the object is no QAction any more while it is being destroyed.
  auto *a = reinterpret_cast<QAction *>(AItem);
  FGeneratedTopItems.removeIf([AItem](const QPointer<QMenu> &m) { return m.isNull() || m.data() == AItem; });
  FBackstageItems.remove(a);
  FActionItems.remove(a);
  FCommandItems.remove(a);
  FCompactItems.remove(a);
  FStructureSignature.clear();
}

QMenu *TKivRibbonMacMenu::RegisterTopItem(const QString &ATitle)
{
  auto *menu = new QMenu(ATitle);
  HostMenu()->addMenu(menu);
  FGeneratedTopItems.append(menu);
  connect(menu, &QObject::destroyed, this, [this](QObject *AGone) { ItemGone(AGone); });
  return menu;
}

QString TKivRibbonMacMenu::AppTitle() const
{
  const QString t = QGuiApplication::applicationDisplayName();
  if (!t.isEmpty())
    return t;
  return FHostForm ? FHostForm->windowTitle() : QString();
}

void TKivRibbonMacMenu::AssignCommandBitmap(QAction *AItem, const TKivRibbonButton *AButton) const
{
  if (!AItem || !AButton)
    return;
  const TKivRibbonMacPalette p = MacPalette(FTheme);
  const QImage img = AButton->CommandBitmap(18, p.Text, p.Accent);
  if (!img.isNull())
    AItem->setIcon(QIcon(QPixmap::fromImage(img)));
}

void TKivRibbonMacMenu::AssignGlyphBitmap(QAction *AItem, const QString &AName) const
{
  if (!AItem || AName.isEmpty())
    return;
  const TKivRibbonMacPalette p = MacPalette(FTheme);
  const QImage *img = GlyphBitmap(AName, {QStringLiteral("RibbonIconsColor"), QStringLiteral("RibbonIconsWhite")}, 18,
                                  p.Accent, p.Text);
  if (img && !img->isNull())
    AItem->setIcon(QIcon(QPixmap::fromImage(*img)));
}

void TKivRibbonMacMenu::AddCommandItem(QMenu *AParent, TKivRibbonButton *AButton, int ADepth)
{
  if (!AParent || !AButton || !RibbonControlVisible(AButton))
    return;
  QString text = MenuText(AButton->Caption());
  if (!AButton->Badge().isEmpty())
    text += QStringLiteral(" (") + AButton->Badge() + QStringLiteral(")");
  auto *sub = new QMenu(text, AParent);
  if (ADepth < 4)
    if (auto *popup = dynamic_cast<TKivRibbonPopupMenu *>(AButton->DropDownControl()))
      for (TKivRibbonButton *child : MacMenuChildren<TKivRibbonButton>(popup))
        AddCommandItem(sub, child, ADepth + 1);
  QAction *item;
  if (sub->actions().isEmpty()) {
    delete sub;
    item = AParent->addAction(text);
    connect(item, &QAction::triggered, this, [this, item] { CommandItemClick(item); });
  } else {
    item = AParent->addMenu(sub);
  }
  item->setEnabled(AButton->isEnabled());
  if (AButton->Checked()) {
    item->setCheckable(true);
    item->setChecked(true);
  }
  AssignCommandBitmap(item, AButton);
  if (const int sc = ActionShortCut(AButton))
    item->setShortcut(MacMenuShortCut(sc));
  FCommandItems.insert(item, AButton);
  WatchItem(item);
}

void TKivRibbonMacMenu::BuildMenu()
{
  if (!FHostMenu)
    return;
  ClearGeneratedItems();
  FGerman = IsGermanFileCaption(FAppButtonCaption);
  const bool de = FGerman;
  const auto sectionItem = [&](QMenu *AParent, TKivRibbonBackstageSection *ASection, int AIndex, const QString &AText) {
    QAction *a = AParent->addAction(AText);
    AssignGlyphBitmap(a, ASection->Glyph());
    connect(a, &QAction::triggered, this, [this, a] { SectionItemClick(a); });
    FBackstageItems.insert(a, AIndex);
    WatchItem(a);
    return a;
  };
  const auto actionItem = [&](QMenu *AParent, TKivRibbonBackstageAction *AAction) {
    QAction *a = AParent->addAction(MenuText(AAction->Caption()));
    AssignGlyphBitmap(a, AAction->Glyph());
    a->setEnabled(AAction->isEnabled());
    connect(a, &QAction::triggered, this, [this, a] { ActionItemClick(a); });
    FActionItems.insert(a, AAction);
    WatchItem(a);
  };
  const QString ellipsis = QStringLiteral("…");

  if (FAppButtonVisible) {
    const QList<TKivRibbonBackstageSection *> sections = MacMenuChildren<TKivRibbonBackstageSection>(Backstage());
    const int n = int(sections.size());
    const int bottomCount = Backstage() ? Backstage()->BottomMenuItemCount() : 0;
    const int first = bottomCount > 0 && bottomCount <= n ? n - bottomCount : n;
    QMenu *app = RegisterTopItem(AppTitle());
    int about = -1, settings = -1;
    for (int i = first; i < n; ++i) {
      if (about < 0 && IsAboutSection(sections.at(i)))
        about = i;
      else if (settings < 0 && SettingsShortCut(sections.at(i)->Caption()) != 0)
        settings = i;
    }
    if (about >= 0) {
      const QString text = (de ? QStringLiteral("Über %1") : QStringLiteral("About %1")).arg(AppTitle());
      QAction *a = app->addAction(text);
      AssignGlyphBitmap(a, sections.at(about)->Glyph());
      connect(a, &QAction::triggered, this, [this, a] { AboutItemClick(a); });
      FBackstageItems.insert(a, about);
      WatchItem(a);
      app->addSeparator();
    }
    if (settings >= 0) {
      QAction *a = sectionItem(app, sections.at(settings), settings,
                               de ? QStringLiteral("Einstellungen …") : QStringLiteral("Settings…"));
      a->setShortcut(MacMenuShortCut(cRibbonMacSettingsShortCut));
      app->addSeparator();
    }
    QList<int> others;
    for (int i = first; i < n; ++i)
      if (i != about && i != settings)
        others.append(i);
    if (Backstage() && Backstage()->BottomMenuReverseOrder())
      std::reverse(others.begin(), others.end());
    for (int i : others) {
      TKivRibbonBackstageSection *section = sections.at(i);
      const QList<TKivRibbonBackstageAction *> actions = MacMenuActions(section, true);
      if (!actions.isEmpty()) {
        QMenu *sub = app->addMenu(MenuText(section->Caption()));
        AssignGlyphBitmap(sub->menuAction(), section->Glyph());
        sectionItem(sub, section, i,
                    MenuText(section->Caption()) + QStringLiteral(" ") +
                        (de ? QStringLiteral("anzeigen") : QStringLiteral("overview")) + QStringLiteral(" ") + ellipsis);
        sub->addSeparator();
        for (TKivRibbonBackstageAction *a : actions)
          actionItem(sub, a);
      } else {
        sectionItem(app, section, i, MenuText(section->Caption()) + QStringLiteral(" ") + ellipsis);
      }
    }

    const QString captionText = MenuText(FAppButtonCaption);
    QMenu *file = RegisterTopItem(de ? QStringLiteral("Ablage") : (captionText.isEmpty() ? QStringLiteral("File") : captionText));
    for (int i = 0; i < first; ++i) {
      TKivRibbonBackstageSection *section = sections.at(i);
      if (!file->actions().isEmpty())
        file->addSeparator();
      const QList<TKivRibbonBackstageAction *> actions = MacMenuActions(section, true);
      if (!actions.isEmpty())
        for (TKivRibbonBackstageAction *a : actions)
          actionItem(file, a);
      else
        sectionItem(file, section, i, MenuText(section->Caption()) + QStringLiteral(" ") + ellipsis);
    }
    if (file->actions().isEmpty() && Backstage()) {
      const QStringList items = Backstage()->Items();
      for (int i = 0; i < items.size(); ++i) {
        QAction *a = file->addAction(MenuText(items.at(i)));
        connect(a, &QAction::triggered, this, [this, a] { SectionItemClick(a); });
        FBackstageItems.insert(a, i);
        WatchItem(a);
      }
    }
    if (file->actions().isEmpty()) {
      QAction *a = file->addAction(de ? QStringLiteral("Dateiübersicht…") : QStringLiteral("File…"));
      connect(a, &QAction::triggered, this, [this] {
        if (OnAppButtonClick)
          OnAppButtonClick(this);
      });
    }
  }

  // Pages by TabIndex, negative ones last, by pairwise exchanges.
  QList<TKivRibbonPage *> pages;
  for (TKivRibbonPage *page : MacMenuChildren<TKivRibbonPage>(FSourceRoot.data()))
    if (page->TabVisible())
      pages.append(page);
  for (int i = 0; i < pages.size(); ++i)
    for (int j = i + 1; j < pages.size(); ++j) {
      const int ti = pages.at(i)->TabIndex(), tj = pages.at(j)->TabIndex();
      if (tj >= 0 && (ti < 0 || tj < ti))
        pages.swapItemsAt(i, j);
    }
  for (TKivRibbonPage *page : pages) {
    QMenu *pageMenu = RegisterTopItem(MenuText(page->Caption()));
    for (TKivRibbonGroup *group : MacMenuChildren<TKivRibbonGroup>(page)) {
      if (!RibbonControlVisible(group) && !group->OverflowHidden())
        continue;
      const QList<TKivRibbonButton *> buttons = MacMenuChildren<TKivRibbonButton>(group);
      QList<TKivRibbonButton *> visible;
      for (TKivRibbonButton *b : buttons)
        if (RibbonControlVisible(b))
          visible.append(b);
      auto *compact = dynamic_cast<IKivRibbonCompactCommand *>(group);
      if (visible.size() < 1 || visible.size() > 4 || compact) {
        QMenu *sub = pageMenu->addMenu(MenuText(group->Caption()));
        if (!visible.isEmpty())
          AssignCommandBitmap(sub->menuAction(), visible.first());
        for (TKivRibbonButton *b : buttons)
          AddCommandItem(sub, b, 0);
        if (sub->actions().isEmpty() && compact) {
          QAction *a = sub->addAction(MenuText(compact->CompactCommandCaption()));
          connect(a, &QAction::triggered, this, [this, a] { CompactItemClick(a); });
          FCompactItems.insert(a, group);
          WatchItem(a);
        }
        if (sub->actions().isEmpty())
          delete sub;
      } else {
        if (!pageMenu->actions().isEmpty())
          pageMenu->addSeparator();
        for (TKivRibbonButton *b : buttons)
          AddCommandItem(pageMenu, b, 0);
      }
    }
    if (pageMenu->actions().isEmpty()) {
      FGeneratedTopItems.removeAll(pageMenu);
      delete pageMenu;
    }
  }

  if (FHelpButtonVisible) {
    QMenu *help = RegisterTopItem(de ? QStringLiteral("Hilfe") : QStringLiteral("Help"));
    QAction *a = help->addAction(de ? QStringLiteral("Hilfe anzeigen") : QStringLiteral("Show Help"));
    AssignGlyphBitmap(a, QStringLiteral("question_circle"));
    connect(a, &QAction::triggered, this, [this] {
      if (OnHelpButtonClick)
        OnHelpButtonClick(this);
    });
  }
  FNativeMenuSet = false;
  ApplyNativeMenu();
}

// ---------------------------------------------------------------------------------------------
// Item handlers

void TKivRibbonMacMenu::CommandItemClick(QAction *AItem)
{
  if (TKivRibbonButton *b = FCommandItems.value(AItem).data())
    b->ExecuteCommand(false);
}

void TKivRibbonMacMenu::CompactItemClick(QAction *AItem)
{
  if (auto *c = dynamic_cast<IKivRibbonCompactCommand *>(FCompactItems.value(AItem).data()))
    c->ExecuteCompactCommand(FSourceRoot.data());
}

void TKivRibbonMacMenu::ActionItemClick(QAction *AItem)
{
  TKivRibbonBackstageAction *a = FActionItems.value(AItem).data();
  if (a && a->isEnabled() && a->OnClick)
    a->OnClick(a);
}

void TKivRibbonMacMenu::SectionItemClick(QAction *AItem)
{
  TKivRibbonBackstage *backstage = Backstage();
  if (!backstage || !FBackstageItems.contains(AItem))
    return;
  const int i = FBackstageItems.value(AItem);
  const QString text = AItem->text();
  QPointer<TKivRibbonBackstage> guard = backstage;
  backstage->SetActiveIndex(i);
  const QList<TKivRibbonBackstageSection *> sections = MacMenuChildren<TKivRibbonBackstageSection>(backstage);
  bool handled = false;
  if (i >= 0 && i < sections.size() && OnSectionClick)
    OnSectionClick(this, sections.at(i), handled);
  if (!handled && OnAppButtonClick)
    OnAppButtonClick(this);
  if (guard && guard->OnItemClick)
    guard->OnItemClick(guard.data(), i, text);
}

void TKivRibbonMacMenu::AboutItemClick(QAction *AItem)
{
  if (OnAboutClick)
    OnAboutClick(this);
  else
    SectionItemClick(AItem);
}

} // namespace kivRibbon
