/*
 * Shows the report as a tree and turns clicks into commands for the host. Fill builds one row per
 * page, band and object, then SelectElement marks the wanted row. Toolbar buttons and menu items
 * end in RunCommand, which asks OnCanCommand before it calls OnCommand. FUpdating marks selection
 * changes made by the code itself, so that only the user's choices reach OnElementSelected.
 * UpdateCommands keeps the toolbar and the context menu in the same enabled state.
 */
#include "report/designer/kivReport.Designer.TreeFrame.h"

#include "dock/toolbar/kivToolBar.Bar.h"
#include "dock/toolbar/kivToolBar.Theme.h"

#include <QAction>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace kivToolBar;

namespace kivReport {

namespace {

// A tree item that forgets its element when the element is freed.
class TkrTreeItem : public QTreeWidgetItem {
public:
  // The report's root row passes null here, so a null Element means either that row or an element
  // that has since been freed.
  explicit TkrTreeItem(TkrElement *AElement) : Element(AElement) {}
  QPointer<TkrElement> Element;
};

// Suffix becomes part of the action's object name, Text is the caption the user sees.
struct TkrTreeBandItem {
  const char *Suffix;
  const char *Text;
};

// The row number is cast to TkrBandKind when a band is added, so the rows must stay in the order
// of that enum.
const TkrTreeBandItem kTreeBandItems[KrBandKindCount] = {
  {"ReportTitle", "Reportkopf"}, {"PageHeader", "Seitenkopf"}, {"GroupHeader", "Gruppenkopf"}, {"MasterData", "Daten"},
  {"DetailHeader", "Detailkopf"}, {"DetailData", "Detaildaten"}, {"DetailFooter", "Detailfuß"},
  {"GroupFooter", "Gruppenfuß"}, {"PageFooter", "Seitenfuß"}, {"ReportSummary", "Reportfuß"}};

QString TreeItemText(const TkrElement *AElement)
{
  QString text = AElement->DisplayText();
  if (AElement->IsInherited())
    text += QStringLiteral("  ⇧");
  return text;
}

} // namespace

TkrTreeFrame::TkrTreeFrame(QWidget *AOwner) : QWidget(AOwner)
{
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  pmTreeBands = new QMenu(this);
  pmTreeBands->setObjectName(QStringLiteral("pmTreeBands"));
  // The member must already be assigned at this call, because AddBandItems compares against it to
  // choose the name prefix.
  AddBandItems(pmTreeBands);
  pmTreeInsert = new QMenu(this);
  pmTreeInsert->setObjectName(QStringLiteral("pmTreeInsert"));
  // These names end up in the object names, for example miBarInsertLine, and CommandClick
  // recognises insert commands by that ending. Renaming one here needs the same change there.
  const char *insertNames[4] = {"Text", "Line", "Rect", "Image"};
  const char *insertTexts[4] = {"Textfeld", "Linie", "Rechteck", "Bild"};
  for (int i = 0; i < 4; ++i) {
    QAction *a = pmTreeInsert->addAction(QString::fromUtf8(insertTexts[i]));
    a->setObjectName(QStringLiteral("miBarInsert") + QLatin1String(insertNames[i]));
    connect(a, &QAction::triggered, this, [this, a] { CommandClick(a); });
  }

  tbTree = new TkivToolBar(this);
  tbTree->setObjectName(QStringLiteral("tbTree"));
  tbTree->SetCaption(QStringLiteral("Objektbaum"));
  tbTree->Theme()->SetButtonSize(22);
  // The glyphs are small SVG paths of our own on the toolbar's 24-unit view box.
  auto click = [this](QObject *ASender) { CommandClick(ASender); };
  btnTreeNewPage = tbTree->AddButton(QStringLiteral("M6 3h8l4 4v14H6z"), QStringLiteral("Neue Seite"), click);
  // No click handler is given, since this button only opens its menu and the menu's actions issue
  // the command.
  btnTreeAddBand = tbTree->AddButton(QStringLiteral("M3 5h18v5H3zM3 14h18v5H3z"), QStringLiteral("Band hinzufügen"), nullptr,
                                     TkivToolButtonStyle::tbsMenu);
  btnTreeAddBand->SetDropdownMenu(pmTreeBands);
  btnTreeInsert = tbTree->AddButton(QStringLiteral("M11 5h2v6h6v2h-6v6h-2v-6H5v-2h6z"), QStringLiteral("Objekt einfügen"), nullptr,
                                    TkivToolButtonStyle::tbsMenu);
  btnTreeInsert->SetDropdownMenu(pmTreeInsert);
  tbTree->AddSeparator();
  btnTreeUp = tbTree->AddButton(QStringLiteral("M12 4l7 8h-5v8h-4v-8H5z"), QStringLiteral("Nach oben (vorn)"), click);
  btnTreeDown = tbTree->AddButton(QStringLiteral("M12 20l7-8h-5V4h-4v8H5z"), QStringLiteral("Nach unten (hinten)"), click);
  tbTree->AddSeparator();
  btnTreeDuplicate = tbTree->AddButton(QStringLiteral("M9 9h11v11H9zM4 4h11v3H7v8H4z"), QStringLiteral("Duplizieren"), click);
  btnTreeDelete = tbTree->AddButton(QStringLiteral("M6 7h12l-1 14H7zM9 3h6v2h4v2H5V5h4z"), QStringLiteral("Löschen"), click);
  tbTree->setFixedHeight(int(tbTree->Theme()->RowSize()));
  tbTree->ArrangeContent();
  layout->addWidget(tbTree);

  ObjectTree = new QTreeWidget(this);
  ObjectTree->setObjectName(QStringLiteral("ObjectTree"));
  ObjectTree->setHeaderHidden(true);
  ObjectTree->setContextMenuPolicy(Qt::CustomContextMenu);
  // Mouse presses in an item view arrive at its viewport, so a filter on the tree itself would
  // miss them.
  ObjectTree->viewport()->installEventFilter(this);
  layout->addWidget(ObjectTree, 1);

  pmTree = new QMenu(this);
  pmTree->setObjectName(QStringLiteral("pmTree"));
  miTreeNewPage = pmTree->addAction(QStringLiteral("Neue Seite"));
  miTreeAddBand = pmTree->addMenu(QStringLiteral("Band hinzufügen"));
  AddBandItems(miTreeAddBand);
  miTreeInsert = pmTree->addMenu(QStringLiteral("Objekt einfügen"));
  for (int i = 0; i < 4; ++i) {
    QAction *a = miTreeInsert->addAction(QString::fromUtf8(insertTexts[i]));
    a->setObjectName(QStringLiteral("miTreeInsert") + QLatin1String(insertNames[i]));
    connect(a, &QAction::triggered, this, [this, a] { CommandClick(a); });
  }
  pmTree->addSeparator();
  miTreeDuplicate = pmTree->addAction(QStringLiteral("Duplizieren"));
  miTreeUp = pmTree->addAction(QStringLiteral("Nach oben"));
  miTreeDown = pmTree->addAction(QStringLiteral("Nach unten"));
  pmTree->addSeparator();
  miTreeDelete = pmTree->addAction(QStringLiteral("Löschen"));
  for (QAction *a : {miTreeNewPage, miTreeDuplicate, miTreeUp, miTreeDown, miTreeDelete})
    connect(a, &QAction::triggered, this, [this, a] { CommandClick(a); });
  // The enabled states are asked for again just before the menu appears, so changes in the report
  // since the last refresh are taken into account.
  connect(pmTree, &QMenu::aboutToShow, this, [this] { pmTreePopup(); });
  connect(ObjectTree, &QTreeWidget::customContextMenuRequested, this,
          [this](const QPoint &APos) { pmTree->popup(ObjectTree->viewport()->mapToGlobal(APos)); });
  connect(ObjectTree, &QTreeWidget::itemSelectionChanged, this, [this] { ObjectTreeChange(); });
}

void TkrTreeFrame::AddBandItems(QMenu *AMenu)
{
  // The same ten entries serve two menus, and the prefix keeps their object names apart: row 3
  // becomes miBarBandMasterData in the toolbar menu and miTreeBandMasterData in the context menu.
  const QString prefix = AMenu == pmTreeBands ? QStringLiteral("miBarBand") : QStringLiteral("miTreeBand");
  for (int i = 0; i < KrBandKindCount; ++i) {
    QAction *a = AMenu->addAction(QString::fromUtf8(kTreeBandItems[i].Text));
    a->setObjectName(prefix + QLatin1String(kTreeBandItems[i].Suffix));
    // The band kind travels in the action's data and goes straight to RunCommand, because
    // CommandClick has no way to pass a kind on.
    a->setData(i);
    connect(a, &QAction::triggered, this, [this, a] { RunCommand(TkrTreeCommand::tcAddBand, TkrBandKind(a->data().toInt())); });
  }
}

void TkrTreeFrame::Fill(TkrReport *AReport, TkrElement *ASelected)
{
  // Clearing and refilling can change the selection, and the flag stops that from reaching the
  // host as a user's choice.
  FUpdating = true;
  ObjectTree->setUpdatesEnabled(false);
  ObjectTree->clear();
  if (AReport) {
    auto *root = new TkrTreeItem(nullptr);
    QString text = QStringLiteral("Bericht: ") + AReport->Title();
    if (!AReport->BaseFile().isEmpty())
      text += QStringLiteral("  (Basis: ") + QFileInfo(AReport->BaseFile()).fileName() + u')';
    root->setText(0, text);
    ObjectTree->addTopLevelItem(root);
    for (int p = 0; p < AReport->PageCount(); ++p) {
      TkrPage *page = AReport->GetPage(p);
      auto *pageItem = new TkrTreeItem(page);
      pageItem->setText(0, TreeItemText(page));
      root->addChild(pageItem);
      for (int b = 0; b < page->Count(); ++b) {
        TkrBand *band = page->GetBand(b);
        auto *bandItem = new TkrTreeItem(band);
        bandItem->setText(0, TreeItemText(band));
        pageItem->addChild(bandItem);
        for (int o = 0; o < band->Count(); ++o) {
          auto *objItem = new TkrTreeItem(band->GetObject(o));
          objItem->setText(0, TreeItemText(band->GetObject(o)));
          bandItem->addChild(objItem);
        }
        // Expanding has an effect only on a row that already belongs to a tree, which is why rows
        // are attached to their parent first and expanded afterwards.
        bandItem->setExpanded(true);
      }
      pageItem->setExpanded(true);
    }
    root->setExpanded(true);
  }
  ObjectTree->setUpdatesEnabled(true);
  FUpdating = false;
  SelectElement(ASelected);
}

// Searches depth first, the row itself before its children. The cast relies on the tree holding
// nothing but TkrTreeItem rows. A null AElement would match the root row, so SelectElement does
// not search for null.
QTreeWidgetItem *TkrTreeFrame::FindItem(QTreeWidgetItem *AItem, const TkrElement *AElement) const
{
  if (!AItem)
    return nullptr;
  if (static_cast<TkrTreeItem *>(AItem)->Element == AElement)
    return AItem;
  for (int i = 0; i < AItem->childCount(); ++i)
    if (QTreeWidgetItem *found = FindItem(AItem->child(i), AElement))
      return found;
  return nullptr;
}

void TkrTreeFrame::SelectElement(TkrElement *AElement)
{
  FUpdating = true;
  QTreeWidgetItem *item = nullptr;
  if (AElement)
    for (int i = 0; i < ObjectTree->topLevelItemCount() && !item; ++i)
      item = FindItem(ObjectTree->topLevelItem(i), AElement);
  ObjectTree->setCurrentItem(item);
  // An element that is null or not in the tree leaves no row selected, so SelectedElement then
  // returns null.
  if (!item)
    ObjectTree->clearSelection();
  FUpdating = false;
  // While FUpdating was set the host heard nothing of the new selection, but the commands still
  // have to match it.
  UpdateCommands();
}

// Null can mean that no row is selected, that the report's root row is selected, or that the row's
// element has been freed.
TkrElement *TkrTreeFrame::SelectedElement() const
{
  const QList<QTreeWidgetItem *> items = ObjectTree->selectedItems();
  if (items.isEmpty())
    return nullptr;
  return static_cast<TkrTreeItem *>(items.first())->Element;
}

void TkrTreeFrame::UpdateCommands()
{
  auto ask = [this](TkrTreeCommand ACommand) {
    // A command counts as available unless the host's handler says otherwise, so without a handler
    // everything stays enabled.
    bool enabled = true;
    if (OnCanCommand)
      OnCanCommand(this, ACommand, enabled);
    return enabled;
  };
  // One slot for each TkrTreeCommand value, from tcNewPage as 0 to tcDelete as 9. A new command
  // needs both tens raised.
  bool states[10];
  for (int i = 0; i < 10; ++i)
    states[i] = ask(TkrTreeCommand(i));
  // Sets a toolbar button and its menu counterpart together. The insert menus as a whole follow
  // the answer for tcInsertText; the other insert commands are checked only when they are run.
  auto set = [](TkivToolButton *AButton, QAction *AAction, bool AEnabled) {
    AButton->setEnabled(AEnabled);
    AAction->setEnabled(AEnabled);
  };
  set(btnTreeNewPage, miTreeNewPage, states[int(TkrTreeCommand::tcNewPage)]);
  set(btnTreeAddBand, miTreeAddBand->menuAction(), states[int(TkrTreeCommand::tcAddBand)]);
  set(btnTreeInsert, miTreeInsert->menuAction(), states[int(TkrTreeCommand::tcInsertText)]);
  set(btnTreeUp, miTreeUp, states[int(TkrTreeCommand::tcMoveUp)]);
  set(btnTreeDown, miTreeDown, states[int(TkrTreeCommand::tcMoveDown)]);
  set(btnTreeDuplicate, miTreeDuplicate, states[int(TkrTreeCommand::tcDuplicate)]);
  set(btnTreeDelete, miTreeDelete, states[int(TkrTreeCommand::tcDelete)]);
}

void TkrTreeFrame::RunCommand(TkrTreeCommand ACommand, TkrBandKind ABandKind)
{
  // Asked again at the moment of the click, because the displayed state may be out of date and
  // single band or insert entries are never disabled on their own.
  bool enabled = true;
  if (OnCanCommand)
    OnCanCommand(this, ACommand, enabled);
  if (enabled && OnCommand)
    OnCommand(this, ACommand, ABandKind);
  // Runs even when the command was refused, which brings buttons that showed an old state up to
  // date.
  UpdateCommands();
}

void TkrTreeFrame::ObjectTreeChange()
{
  // Comes before the FUpdating test, so the commands are refreshed for selection changes made by
  // code as well.
  UpdateCommands();
  if (FUpdating)
    return;
  const QList<QTreeWidgetItem *> items = ObjectTree->selectedItems();
  // Choosing the report's root row passes a null element, which the handler must accept.
  if (!items.isEmpty() && OnElementSelected)
    OnElementSelected(this, static_cast<TkrTreeItem *>(items.first())->Element);
}

void TkrTreeFrame::pmTreePopup() { UpdateCommands(); }

bool TkrTreeFrame::eventFilter(QObject *AWatched, QEvent *AEvent)
{
  // A right press makes the row under the mouse current before the context menu opens, so its
  // commands apply to that row. This also reports the row through ObjectTreeChange. The event is
  // then passed on, so the tree still handles it.
  if (AWatched == ObjectTree->viewport() && AEvent->type() == QEvent::MouseButtonPress) {
    auto *mouse = static_cast<QMouseEvent *>(AEvent);
    if (mouse->button() == Qt::RightButton) {
      QTreeWidgetItem *item = ObjectTree->itemAt(mouse->position().toPoint());
      if (item && item != ObjectTree->currentItem())
        ObjectTree->setCurrentItem(item);
    }
  }
  return QWidget::eventFilter(AWatched, AEvent);
}

// Finds the command from the sender. Fixed buttons and actions are compared by pointer, while
// insert actions are matched by name ending, so miBarInsertText and miTreeInsertText both give
// tcInsertText. An unknown or null sender does nothing.
void TkrTreeFrame::CommandClick(QObject *ASender)
{
  TkrTreeCommand command;
  const QString name = ASender ? ASender->objectName() : QString();
  if (ASender == btnTreeNewPage || ASender == miTreeNewPage)
    command = TkrTreeCommand::tcNewPage;
  else if (name.endsWith(QStringLiteral("InsertText")))
    command = TkrTreeCommand::tcInsertText;
  else if (name.endsWith(QStringLiteral("InsertLine")))
    command = TkrTreeCommand::tcInsertLine;
  else if (name.endsWith(QStringLiteral("InsertRect")))
    command = TkrTreeCommand::tcInsertRect;
  else if (name.endsWith(QStringLiteral("InsertImage")))
    command = TkrTreeCommand::tcInsertImage;
  else if (ASender == btnTreeDuplicate || ASender == miTreeDuplicate)
    command = TkrTreeCommand::tcDuplicate;
  else if (ASender == btnTreeUp || ASender == miTreeUp)
    command = TkrTreeCommand::tcMoveUp;
  else if (ASender == btnTreeDown || ASender == miTreeDown)
    command = TkrTreeCommand::tcMoveDown;
  else if (ASender == btnTreeDelete || ASender == miTreeDelete)
    command = TkrTreeCommand::tcDelete;
  else
    return;
  // The band kind is only a filler here, as none of the branches above yields tcAddBand.
  RunCommand(command, TkrBandKind::bkMasterData);
}

} // namespace kivReport
