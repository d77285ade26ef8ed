#pragma once
// The quick steps group: a ribbon group that shows up to six named steps as a gallery in two
// columns of three, an arrow that opens a menu of all steps with a template submenu and the
// manage entry, and the group's option button. The compact presentations show the whole group as
// one command that opens the same menu.
//
// The library attaches no work to a step: choosing one (a gallery step released where it was
// pressed, or a step entry of the menu) reports its index through OnQuickStepExecute and nothing
// else; the three template entries do nothing.
//
// The two menus are built on demand and dropped whenever the steps or the entry captions change.
// A menu may be open, or one of its entries in the middle of its click, when that happens, so
// they are always freed through the event loop, never inside a handler of their own.
#include "kivRibbon.Group.h"
#include "kivRibbon.PopupMenu.h"
#include "kivRibbon.Types.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kivRibbon {

class TKivRibbonQuickStepItems;

class TKivRibbonQuickStepItem {
public:
  explicit TKivRibbonQuickStepItem(TKivRibbonQuickStepItems *ACollection = nullptr) : FCollection(ACollection) {}

  QString Caption() const { return FCaption; }
  void SetCaption(const QString &AValue) { Store(FCaption, AValue); }
  QString Description() const { return FDescription; }
  void SetDescription(const QString &AValue) { Store(FDescription, AValue); }
  QString Glyph() const { return FGlyph; }
  void SetGlyph(const QString &AValue) { Store(FGlyph, AValue); }
  QString PrimaryAction() const { return FPrimaryAction; }
  void SetPrimaryAction(const QString &AValue) { Store(FPrimaryAction, AValue); }
  QString SecondaryAction() const { return FSecondaryAction; }
  void SetSecondaryAction(const QString &AValue) { Store(FSecondaryAction, AValue); }
  QString ShortcutText() const { return FShortcutText; }
  void SetShortcutText(const QString &AValue) { Store(FShortcutText, AValue); }
  QString QuickInfo() const { return FQuickInfo; }
  void SetQuickInfo(const QString &AValue) { Store(FQuickInfo, AValue); }

  // Copies all seven fields and tells the collection once.
  void Assign(const TKivRibbonQuickStepItem &ASource);
  TKivRibbonQuickStepItems *Collection() const { return FCollection; }

private:
  friend class TKivRibbonQuickStepItems;
  void Store(QString &AField, const QString &AValue);
  void Changed();

  TKivRibbonQuickStepItems *FCollection;
  QString FCaption, FDescription, FGlyph, FPrimaryAction, FSecondaryAction, FShortcutText, FQuickInfo;
};

// The steps of a group in order. Every change (a step added, removed or changed) runs the owning
// group's QuickStepsChanged.
class TKivRibbonQuickStepItems {
public:
  explicit TKivRibbonQuickStepItems(class TKivRibbonQuickStepsGroup *AOwner = nullptr) : FOwner(AOwner) {}
  TKivRibbonQuickStepItems(const TKivRibbonQuickStepItems &) = delete;
  TKivRibbonQuickStepItems &operator=(const TKivRibbonQuickStepItems &) = delete;

  int Count() const { return int(FItems.size()); }
  // Raises EArgumentOutOfRangeException for an index outside the list.
  TKivRibbonQuickStepItem *Items(int AIndex) const;
  void SetItems(int AIndex, const TKivRibbonQuickStepItem &AValue) { Items(AIndex)->Assign(AValue); }
  TKivRibbonQuickStepItem *Add();
  void Delete(int AIndex);
  void Clear();
  // Replaces the whole list by copies of ASource's steps; one change notice.
  void Assign(const TKivRibbonQuickStepItems &ASource);
  int IndexOf(const TKivRibbonQuickStepItem *AItem) const;
  TKivRibbonQuickStepsGroup *Owner() const { return FOwner; }

private:
  friend class TKivRibbonQuickStepItem;
  friend class TKivRibbonQuickStepsGroup;
  void Changed();

  TKivRibbonQuickStepsGroup *FOwner;
  std::vector<std::unique_ptr<TKivRibbonQuickStepItem>> FItems;
};

class TKivRibbonQuickStepsGroup : public TKivRibbonGroup, public IKivRibbonCompactCommand {
public:
  explicit TKivRibbonQuickStepsGroup(QWidget *AOwner = nullptr);
  ~TKivRibbonQuickStepsGroup() override;

  // IKivRibbonCompactCommand
  QString CompactCommandCaption() override;
  void ExecuteCompactCommand(QWidget *AOpener) override;

  float PreferredWidth() const override;
  void UpdateLayout() override;
  void QuickStepsChanged();

  TKivRibbonQuickStepItems *QuickSteps() const { return FQuickSteps.get(); }
  void SetQuickSteps(const TKivRibbonQuickStepItems &AValue) { FQuickSteps->Assign(AValue); }
  QString NewQuickStepCaption() const { return FNewQuickStepCaption; }
  void SetNewQuickStepCaption(const QString &AValue);
  QString ManageQuickStepsCaption() const { return FManageQuickStepsCaption; }
  void SetManageQuickStepsCaption(const QString &AValue);
  float PopupWidth() const { return FPopupWidth; }
  void SetPopupWidth(float AValue);

  // Gallery geometry in group coordinates.
  int VisibleStepCount() const;
  int ColumnCount() const { return VisibleStepCount() < 4 ? 1 : 2; }
  float StepWidth(int AIndex) const;
  float ColumnWidth(int AColumn) const;
  QRectF StepRect(int AIndex) const;
  QRectF ArrowRect() const;
  // -2 the arrow, a visible step's index, or -1.
  int HitTest(const QPointF &APoint) const;

  // Builds the menus (when the group has a parent) and gives their widths every time.
  void BuildMenus();
  TKivRibbonPopupMenu *QuickStepsMenu() const { return FQuickStepsMenu.data(); }
  TKivRibbonPopupMenu *TemplateMenu() const { return FTemplateMenu.data(); }
  float MenuWidth() const;
  float TemplateWidth() const;

  int HotIndex() const { return FHotIndex; }
  int PressedIndex() const { return FPressedIndex; }
  bool ArrowHot() const { return FArrowHot; }
  bool ArrowPressed() const { return FArrowPressed; }

  // A step chosen in the gallery or the menu, by its index in QuickSteps.
  std::function<void(int AIndex)> OnQuickStepExecute;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;

private:
  void DropMenus();
  void ManageClick();
  void StepEntryClick(int AIndex);
  void OpenMenuAt(QWidget *AOpener, const QPointF &AOpenerPoint);
  void SetHover(int AIndex, bool AArrow);

  std::unique_ptr<TKivRibbonQuickStepItems> FQuickSteps;
  QString FNewQuickStepCaption;
  QString FManageQuickStepsCaption;
  float FPopupWidth = 0;
  int FHotIndex = -1;
  int FPressedIndex = -1;
  bool FArrowHot = false;
  bool FArrowPressed = false;
  QPointer<TKivRibbonPopupMenu> FQuickStepsMenu;
  QPointer<TKivRibbonPopupMenu> FTemplateMenu;
};

// Registers the group with the class registry, so that stored forms can create it.
void InitializeKivRibbonQuickSteps();

} // namespace kivRibbon
