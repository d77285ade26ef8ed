/*
 * Builds and drives a searchable help window over the entry list that ScriptHelpEntries()
 * delivers. Execute creates or reuses the one shared window, stores the insert callback and
 * refills the list; FillList turns the matching entries into list rows under group headers, and a
 * change of the current row leads through SelectionChanged to ShowSelection, which fills
 * signature, description and example. Each row carries a tag, either HeaderTag or an index into
 * FEntries, and the methods find their entry through it. FMovingSelection mutes the row signal
 * while the code itself moves the selection. The palette is read once, in the constructor, so it
 * has to be set before the window is created.
 */
#include "report/designer/kivReport.Designer.ScriptHelp.h"

#include "dock/docking/kivDockManager.Theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace kivReport {

namespace {

// Item data role of the tag: HeaderTag (-1) on a group header, the index into FEntries on an entry
// row.
constexpr int kScriptHelpTagRole = Qt::UserRole + 1;

struct TkrScriptHelpPaletteState {
  kivDockManager::TkivDockPalette Palette;
  // While false the constructor falls back to the light palette.
  bool Set = false;
};

TkrScriptHelpPaletteState &ScriptHelpPalette()
{
  static TkrScriptHelpPaletteState state;
  return state;
}

// The window deletes itself on close; the QPointer then turns null, so the next Execute builds a
// new one instead of using a dead pointer.
QPointer<TkrScriptHelpForm> &ScriptHelpWindow()
{
  static QPointer<TkrScriptHelpForm> window;
  return window;
}

// Changes one role in a copy of the widget's palette and sets it back, so the other roles stay as
// they are. A Window colour shows on a plain child widget just when autoFillBackground is on,
// which is why the constructor sets both.
void ScriptHelpSetColor(QWidget *AWidget, QPalette::ColorRole ARole, QRgb AColor)
{
  QPalette pal = AWidget->palette();
  pal.setColor(ARole, QColor::fromRgba(AColor));
  AWidget->setPalette(pal);
}

} // namespace

void TkrScriptHelpForm::SetPalette(const kivDockManager::TkivDockPalette &APalette)
{
  ScriptHelpPalette().Palette = APalette;
  ScriptHelpPalette().Set = true;
}

void TkrScriptHelpForm::ResetPalette()
{
  ScriptHelpPalette() = TkrScriptHelpPaletteState();
}

TkrScriptHelpForm *TkrScriptHelpForm::Current()
{
  return ScriptHelpWindow().data();
}

// FEntries is a reference, so the catalogue has to outlive the window. The signals are connected
// after all widgets exist, and FillList comes last because it writes to the list, the labels, the
// example box and the insert button.
TkrScriptHelpForm::TkrScriptHelpForm(QWidget *AOwner)
    : QWidget(AOwner, Qt::Window), FEntries(ScriptHelpEntries())
{
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("krScriptHelpForm"));
  setWindowTitle(QStringLiteral("Was kann das Berichtsskript?"));
  resize(900, 560);
  const kivDockManager::TkivDockPalette palette =
    ScriptHelpPalette().Set ? ScriptHelpPalette().Palette : kivDockManager::TkivDockPalette::Light();

  setAutoFillBackground(true);
  ScriptHelpSetColor(this, QPalette::Window, palette.Content);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  FRoot = new QWidget(this);
  FRoot->setObjectName(QStringLiteral("ScriptHelpRoot"));
  FRoot->setAutoFillBackground(true);
  ScriptHelpSetColor(FRoot, QPalette::Window, palette.Content);
  ScriptHelpSetColor(FRoot, QPalette::WindowText, palette.Text);
  outer->addWidget(FRoot);
  auto *rootLayout = new QVBoxLayout(FRoot);
  rootLayout->setContentsMargins(0, 0, 0, 8);

  auto *top = new QHBoxLayout();
  top->setContentsMargins(8, 8, 8, 4);
  auto *searchLabel = new QLabel(QStringLiteral("Suchen"), FRoot);
  FSearch = new QLineEdit(FRoot);
  FSearch->setObjectName(QStringLiteral("ScriptHelpSearch"));
  FSearch->setPlaceholderText(QStringLiteral("Name, Funktion oder Stichwort"));
  searchLabel->setBuddy(FSearch);
  top->addWidget(searchLabel);
  top->addWidget(FSearch, 1);
  rootLayout->addLayout(top);
  FHeaderLine = new QWidget(FRoot);
  FHeaderLine->setFixedHeight(2);
  FHeaderLine->setAutoFillBackground(true);
  ScriptHelpSetColor(FHeaderLine, QPalette::Window, palette.Accent);
  rootLayout->addWidget(FHeaderLine);

  auto *body = new QHBoxLayout();
  body->setContentsMargins(8, 4, 8, 4);
  rootLayout->addLayout(body, 1);
  FList = new QListWidget(FRoot);
  FList->setObjectName(QStringLiteral("ScriptHelpList"));
  FList->setFixedWidth(300);
  body->addWidget(FList);
  auto *right = new QVBoxLayout();
  body->addLayout(right, 1);
  FSignature = new QLabel(FRoot);
  FSignature->setObjectName(QStringLiteral("ScriptHelpSignature"));
  QFont sigFont = FSignature->font();
  sigFont.setBold(true);
  sigFont.setPointSize(14);
  FSignature->setFont(sigFont);
  FSignature->setWordWrap(false);
  FSignature->setTextFormat(Qt::PlainText);
  ScriptHelpSetColor(FSignature, QPalette::WindowText, palette.Accent);
  right->addWidget(FSignature);
  FDescription = new QLabel(FRoot);
  FDescription->setObjectName(QStringLiteral("ScriptHelpDescription"));
  FDescription->setWordWrap(true);
  FDescription->setTextFormat(Qt::PlainText);
  FDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  right->addWidget(FDescription, 1);
  FExample = new QPlainTextEdit(FRoot);
  FExample->setObjectName(QStringLiteral("ScriptHelpExample"));
  FExample->setReadOnly(true);
  // The system's fixed-pitch font takes the place of the monospaced family the texts were set in.
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSize(12);
  FExample->setFont(mono);
  FExample->setLineWrapMode(QPlainTextEdit::NoWrap);
  right->addWidget(FExample, 2);

  auto *buttons = new QHBoxLayout();
  buttons->setContentsMargins(8, 0, 8, 0);
  buttons->addStretch(1);
  FInsert = new QPushButton(QStringLiteral("Beispiel einfügen"), FRoot);
  FInsert->setEnabled(false);
  FClose = new QPushButton(QStringLiteral("Schließen"), FRoot);
  buttons->addWidget(FInsert);
  buttons->addWidget(FClose);
  rootLayout->addLayout(buttons);

  connect(FSearch, &QLineEdit::textChanged, this, [this] { FillList(); });
  connect(FList, &QListWidget::currentRowChanged, this, [this] { SelectionChanged(); });
  connect(FList, &QListWidget::itemDoubleClicked, this, [this] { InsertSelected(); });
  connect(FInsert, &QPushButton::clicked, this, [this] { InsertSelected(); });
  connect(FClose, &QPushButton::clicked, this, [this] { close(); });

  FillList();
}

// A form made directly with the constructor is not the shared window, so the shared pointer is
// cleared just when it points to this form.
TkrScriptHelpForm::~TkrScriptHelpForm()
{
  if (ScriptHelpWindow() == this)
    ScriptHelpWindow() = nullptr;
}

TkrScriptHelpForm *TkrScriptHelpForm::Execute(const QString &ASearch, TInsertFunc AOnInsert)
{
  TkrScriptHelpForm *form = ScriptHelpWindow().data();
  if (!form) {
    form = new TkrScriptHelpForm(nullptr);
    ScriptHelpWindow() = form;
    // Centred on the window that asked for help, else on the screen.
    const QWidget *anchor = QApplication::activeWindow();
    const QRect area = anchor ? anchor->frameGeometry()
                              : (QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry()
                                                               : QRect(0, 0, 900, 560));
    // Puts the middle of the form on the middle of the area: on a free area of 1920 x 1080 at 0,0
    // the centres are (959, 539) and (449, 279), so a 900 x 560 form moves to (510, 260).
    form->move(area.center() - form->rect().center());
  }
  // A reused window gets the new callback too, so an insert goes to the caller that asked last.
  form->FOnInsert = std::move(AOnInsert);
  {
    // Without the blocker setText would run FillList through textChanged, and the call below would
    // fill the list a second time.
    const QSignalBlocker block(form->FSearch);
    form->FSearch->setText(ASearch);
  }
  form->FillList();
  // A search without a hit is dropped and the list filled again with an empty search, so the user
  // does not face an empty window.
  if (form->VisibleCount() == 0) {
    const QSignalBlocker block(form->FSearch);
    form->FSearch->clear();
    form->FillList();
  }
  form->show();
  form->raise();
  form->activateWindow();
  return form;
}

// Rebuilds all rows from the catalogue and selects the first entry. A header is added whenever the
// group differs from that of the previous match, so the entries of one group have to stand
// together in the catalogue, else their header appears twice.
void TkrScriptHelpForm::FillList()
{
  // clear() and setCurrentRow() emit currentRowChanged; the flag keeps SelectionChanged from
  // reacting to a half-filled list.
  FMovingSelection = true;
  FList->clear();
  QString lastGroup;
  bool any = false;
  const QString search = FSearch->text();
  for (size_t i = 0; i < FEntries.size(); ++i) {
    const TkrScriptHelpEntry &entry = FEntries[i];
    if (!entry.Matches(search))
      continue;
    // The flag "any" gives the first match a header even when its group name is empty and so
    // equals the initial lastGroup.
    if (!any || entry.Group != lastGroup) {
      auto *header = new QListWidgetItem(entry.Group, FList);
      header->setData(kScriptHelpTagRole, HeaderTag);
      QFont font = header->font();
      font.setBold(true);
      header->setFont(font);
      lastGroup = entry.Group;
      any = true;
    }
    auto *item = new QListWidgetItem(entry.Name, FList);
    item->setData(kScriptHelpTagRole, int(i));
  }
  for (int row = 0; row < FList->count(); ++row)
    if (FList->item(row)->data(kScriptHelpTagRole).toInt() != HeaderTag) {
      FList->setCurrentRow(row);
      FList->scrollToItem(FList->item(row));
      break;
    }
  FMovingSelection = false;
  // Without a match this is -1, and ShowSelection then shows the "no entry" state.
  FLastRow = FList->currentRow();
  ShowSelection();
}

// Example with rows 0 header, 1 and 2 entries, 3 header, 4 entry: down from 2 lands on 3 and goes
// on to 4; up from 4 lands on 3 with FLastRow 4 and goes to 2; up from 1 lands on 0, where nothing
// lies above, and returns to 1.
void TkrScriptHelpForm::SelectionChanged()
{
  if (FMovingSelection)
    return;
  const int row = FList->currentRow();
  if (row >= 0 && FList->item(row)->data(kScriptHelpTagRole).toInt() == HeaderTag) {
    // A header is never the selection: it passes to the next entry, or, when the user moved up
    // from below it, to the entry above it, so the arrow keys cross groups both ways.
    int target = row + 1 < FList->count() ? row + 1 : -1;
    if (FLastRow > row && row > 0)
      target = row - 1;
    if (target >= 0) {
      FMovingSelection = true;
      FList->setCurrentRow(target);
      FMovingSelection = false;
    }
  }
  FLastRow = FList->currentRow();
  ShowSelection();
}

// A missing item counts as HeaderTag, so no selection and a header take the same path: the fields
// are emptied and the insert is disabled.
void TkrScriptHelpForm::ShowSelection()
{
  const QListWidgetItem *item = FList->currentItem();
  const int tag = item ? item->data(kScriptHelpTagRole).toInt() : HeaderTag;
  if (tag < 0 || tag >= int(FEntries.size())) {
    FSignature->clear();
    FDescription->setText(QStringLiteral("Kein Eintrag gefunden."));
    FExample->clear();
    FInsert->setEnabled(false);
    return;
  }
  const TkrScriptHelpEntry &entry = FEntries[size_t(tag)];
  FSignature->setText(entry.Signature);
  FDescription->setText(entry.Description);
  // The catalogue joins lines with CR LF; the box shows them as lines.
  FExample->setPlainText(QString(entry.Example).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  FInsert->setEnabled(!entry.Example.isEmpty());
}

int TkrScriptHelpForm::VisibleCount() const
{
  int count = 0;
  for (int row = 0; row < FList->count(); ++row)
    if (FList->item(row)->data(kScriptHelpTagRole).toInt() != HeaderTag)
      ++count;
  return count;
}

// Looks through the rows now in the list, so an entry hidden by the search is not found and gives
// false.
bool TkrScriptHelpForm::SelectEntry(const QString &AName)
{
  for (int row = 0; row < FList->count(); ++row) {
    const int tag = FList->item(row)->data(kScriptHelpTagRole).toInt();
    if (tag != HeaderTag && FEntries[size_t(tag)].Name.compare(AName, Qt::CaseInsensitive) == 0) {
      FList->setCurrentRow(row);
      FLastRow = row;
      // When the row was current already, no signal fires; the direct call makes sure the details
      // match the entry.
      ShowSelection();
      return true;
    }
  }
  return false;
}

// Runs for the button and for a double click. The callback gets the example as the catalogue holds
// it, with CR LF, not the converted text of the box; the window stays open for further inserts.
void TkrScriptHelpForm::InsertSelected()
{
  const QListWidgetItem *item = FList->currentItem();
  const int tag = item ? item->data(kScriptHelpTagRole).toInt() : HeaderTag;
  if (tag < 0 || tag >= int(FEntries.size()) || !FOnInsert)
    return;
  const QString example = FEntries[size_t(tag)].Example;
  if (!example.isEmpty())
    FOnInsert(example);
}

void TkrScriptHelpForm::keyPressEvent(QKeyEvent *AEvent)
{
  // "Schließen" is the cancel button: Esc closes.
  if (AEvent->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(AEvent);
}

} // namespace kivReport
