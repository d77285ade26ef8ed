#pragma once
// The "Objektbaum" panel: the report's structure (report, pages, bands, objects) as a tree with a
// small toolbar and a context menu for structural commands. The frame never changes the report:
// selections and commands leave through events, and the host decides which commands are
// available and refills the tree after changes.
#include "report/model/kivReport.Core.Model.h"

#include <QWidget>

#include <functional>

class QAction;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace kivToolBar {
class TkivToolBar;
class TkivToolButton;
} // namespace kivToolBar

namespace kivReport {

enum class TkrTreeCommand {
  tcNewPage, tcAddBand, tcInsertText, tcInsertLine, tcInsertRect, tcInsertImage, tcDuplicate, tcMoveUp, tcMoveDown, tcDelete
};

class TkrTreeFrame : public QWidget {
  Q_OBJECT
public:
  explicit TkrTreeFrame(QWidget *AOwner = nullptr);

  void Fill(TkrReport *AReport, TkrElement *ASelected);
  void SelectElement(TkrElement *AElement);
  TkrElement *SelectedElement() const;
  void UpdateCommands();
  void RunCommand(TkrTreeCommand ACommand, TkrBandKind ABandKind);

  std::function<void(QObject *Sender, TkrElement *AElement)> OnElementSelected;
  std::function<void(QObject *Sender, TkrTreeCommand ACommand, TkrBandKind ABandKind)> OnCommand;
  std::function<void(QObject *Sender, TkrTreeCommand ACommand, bool &AEnabled)> OnCanCommand;

  kivToolBar::TkivToolBar *tbTree = nullptr;
  kivToolBar::TkivToolButton *btnTreeNewPage = nullptr, *btnTreeAddBand = nullptr, *btnTreeInsert = nullptr,
                             *btnTreeUp = nullptr, *btnTreeDown = nullptr, *btnTreeDuplicate = nullptr,
                             *btnTreeDelete = nullptr;
  QTreeWidget *ObjectTree = nullptr;
  QMenu *pmTree = nullptr, *pmTreeBands = nullptr, *pmTreeInsert = nullptr, *miTreeAddBand = nullptr,
        *miTreeInsert = nullptr;
  QAction *miTreeNewPage = nullptr, *miTreeDuplicate = nullptr, *miTreeUp = nullptr, *miTreeDown = nullptr,
          *miTreeDelete = nullptr;

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  void ObjectTreeChange();
  void pmTreePopup();
  void CommandClick(QObject *ASender);
  void AddBandItems(QMenu *AMenu);
  QTreeWidgetItem *FindItem(QTreeWidgetItem *AItem, const TkrElement *AElement) const;
  bool FUpdating = false;
};

} // namespace kivReport
