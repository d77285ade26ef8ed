/*
 * Builds a window for composing an expression from a tree of data fields, report parameters and
 * catalogue entries, and for trying it out on the report. Each tree item carries the text to
 * insert in a data role and its help as a tooltip, so help, insertion and search need nothing but
 * the item. Edit fills the window, stores the callback and shows it; Accept, Cancel, CancelFor and
 * the close box end in closeEvent, which hands over the trimmed expression once. The window then
 * deletes itself, so a pointer returned by Edit is good only until the close.
 */
#include "report/designer/kivReport.Designer.FormulaEditor.h"

#include "dock/docking/kivDockManager.Theme.h"
#include "report/model/kivReport.Core.Expressions.h"
#include "report/render/kivReport.Rendering.Engine.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kivReport {

namespace {

// Qt keeps the roles below Qt::UserRole for itself, so own item data has to use numbers from there
// upwards.
constexpr int kFormulaTagRole = Qt::UserRole + 1;

struct TkrFormulaPaletteState {
  kivDockManager::TkivDockPalette Palette;
  // Tells a palette that was handed in from the default-constructed one; while it is false, the
  // constructor uses the light palette.
  bool Set = false;
};

TkrFormulaPaletteState &FormulaPalette()
{
  // Created on first use, so it does not depend on the order in which static objects of different
  // source files are initialised.
  static TkrFormulaPaletteState state;
  return state;
}


// ATree counts only when AParent is null, for top-level items. The item belongs to the tree from
// its construction, so FTree->clear() frees it. An empty ATag marks a heading, which inserts
// nothing.
QTreeWidgetItem *FormulaItem(QTreeWidgetItem *AParent, QTreeWidget *ATree, const QString &AText, const QString &AHint,
                             const QString &ATag)
{
  auto *item = AParent ? new QTreeWidgetItem(AParent, {AText}) : new QTreeWidgetItem(ATree, {AText});
  item->setToolTip(0, AHint);
  item->setData(0, kFormulaTagRole, ATag);
  return item;
}

// Searches depth first and returns the first match. An item matches by its full text, ignoring
// case, or by what precedes the two spaces that FillTree puts before a type: "Name" finds "Name
// (Text)" but not "Name2  (Text)".
QTreeWidgetItem *FormulaFind(QTreeWidgetItem *AItem, const QString &AText)
{
  const QString text = AItem->text(0);
  if (text.compare(AText, Qt::CaseInsensitive) == 0 || text.startsWith(AText + QStringLiteral("  ")))
    return AItem;
  for (int i = 0; i < AItem->childCount(); ++i)
    if (QTreeWidgetItem *found = FormulaFind(AItem->child(i), AText))
      return found;
  return nullptr;
}

} // namespace

QString KrParameterTypeCaption(TkrParameterType AType)
{
  // Indexed by the enum's numeric value, so the order here has to follow TkrParameterType. A value
  // outside 0 to 4 gives an empty string.
  static const char *const captions[] = {"Text", "Ganzzahl", "Zahl", "Datum", "Ja/Nein"};
  const int i = int(AType);
  return i >= 0 && i < 5 ? QString::fromUtf8(captions[i]) : QString();
}

// Takes effect for windows created afterwards; the constructor copies the colours into its
// widgets, so open ones keep theirs.
void TkrFormulaForm::SetPalette(const kivDockManager::TkivDockPalette &APalette)
{
  FormulaPalette().Palette = APalette;
  FormulaPalette().Set = true;
}

// Qt::Window makes this a window of its own even when an owner is given.
TkrFormulaForm::TkrFormulaForm(QWidget *AOwner, TkrReport *AReport) : QWidget(AOwner, Qt::Window), FReport(AReport)
{
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Formel-Assistent"));
  resize(860, 560);
  // Centres the window by subtracting half its size: on a free area of 1920 by 1080 starting at 0,
  // the centre (959, 539) less (429, 279) puts the corner at (530, 260).
  if (QScreen *screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  const kivDockManager::TkivDockPalette palette =
    FormulaPalette().Set ? FormulaPalette().Palette : kivDockManager::TkivDockPalette::Light();

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  FRoot = new QWidget(this);
  FRoot->setObjectName(QStringLiteral("FormulaRoot"));
  // A child widget does not paint its background by itself; without this the Window colour set
  // below would not show.
  FRoot->setAutoFillBackground(true);
  QPalette pal = FRoot->palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(palette.Content));
  pal.setColor(QPalette::WindowText, QColor::fromRgba(palette.Text));
  FRoot->setPalette(pal);
  outer->addWidget(FRoot);
  auto *rootLayout = new QVBoxLayout(FRoot);
  rootLayout->setContentsMargins(0, 0, 0, 8);
  FHeaderLine = new QWidget(FRoot);
  FHeaderLine->setFixedHeight(2);
  FHeaderLine->setAutoFillBackground(true);
  QPalette linePal = FHeaderLine->palette();
  linePal.setColor(QPalette::Window, QColor::fromRgba(palette.Accent));
  FHeaderLine->setPalette(linePal);
  rootLayout->addWidget(FHeaderLine);

  auto *body = new QHBoxLayout();
  body->setContentsMargins(8, 4, 8, 4);
  rootLayout->addLayout(body, 1);
  FTree = new QTreeWidget(FRoot);
  FTree->setObjectName(QStringLiteral("FormulaTree"));
  FTree->setHeaderHidden(true);
  FTree->setFixedWidth(340);
  body->addWidget(FTree);
  auto *right = new QVBoxLayout();
  body->addLayout(right, 1);
  right->addWidget(new QLabel(QStringLiteral("Ausdruck (ohne eckige Klammern):"), FRoot));
  FExpression = new QPlainTextEdit(FRoot);
  FExpression->setObjectName(QStringLiteral("ExpressionMemo"));
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSize(13);
  FExpression->setFont(mono);
  FExpression->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  right->addWidget(FExpression, 1);
  auto *checkRow = new QHBoxLayout();
  FCheck = new QPushButton(QStringLiteral("Prüfen"), FRoot);
  FResult = new QLabel(FRoot);
  FResult->setObjectName(QStringLiteral("FormulaResult"));
  FResult->setWordWrap(true);
  checkRow->addWidget(FCheck);
  checkRow->addWidget(FResult, 1);
  right->addLayout(checkRow);
  FSignature = new QLabel(FRoot);
  QFont sigFont = FSignature->font();
  sigFont.setBold(true);
  sigFont.setPointSize(14);
  FSignature->setFont(sigFont);
  QPalette sigPal = FSignature->palette();
  sigPal.setColor(QPalette::WindowText, QColor::fromRgba(palette.Accent));
  FSignature->setPalette(sigPal);
  right->addWidget(FSignature);
  FDescription = new QLabel(FRoot);
  FDescription->setWordWrap(true);
  right->addWidget(FDescription);
  FInsert = new QPushButton(QStringLiteral("Einfügen"), FRoot);
  // Stays off until ShowHelp meets an item that has something to insert.
  FInsert->setEnabled(false);
  right->addWidget(FInsert, 0, Qt::AlignLeft);

  auto *buttons = new QHBoxLayout();
  buttons->setContentsMargins(8, 0, 8, 0);
  buttons->addStretch(1);
  FOk = new QPushButton(QStringLiteral("Übernehmen"), FRoot);
  FOk->setDefault(true);
  FCancel = new QPushButton(QStringLiteral("Abbrechen"), FRoot);
  buttons->addWidget(FOk);
  buttons->addWidget(FCancel);
  rootLayout->addLayout(buttons);

  connect(FCheck, &QPushButton::clicked, this, [this] { CheckExpression(); });
  connect(FInsert, &QPushButton::clicked, this, [this] { InsertSelected(); });
  connect(FOk, &QPushButton::clicked, this, [this] { Accept(); });
  connect(FCancel, &QPushButton::clicked, this, [this] { Cancel(); });
  connect(FTree, &QTreeWidget::currentItemChanged, this, [this] { ShowHelp(); });
  connect(FTree, &QTreeWidget::itemDoubleClicked, this, [this] { InsertSelected(); });

  // The order matters: FillTree reads the catalogue, and ShowHelp, already connected to the tree,
  // needs the labels created above.
  FCatalog = KrFormulaCatalog();
  FillTree();
}

void TkrFormulaForm::FillTree()
{
  FTree->setUpdatesEnabled(false);
  FTree->clear();
  QTreeWidgetItem *fields =
    FormulaItem(nullptr, FTree, QStringLiteral("Datenfelder"), QStringLiteral("Felder der Datenquellen des Berichts: Quelle.Feld"), {});
  if (FReport) {
    for (const QString &name : FReport->DataSourceNames()) {
      QTreeWidgetItem *src = FormulaItem(fields, nullptr, name, QStringLiteral("Datenquelle ") + name, {});
      IkrDataSourcePtr source;
      // A source that cannot be found or raises an Exception appears without fields, and the rest
      // of the tree is still built.
      try {
        source = FReport->FindDataSource(name);
      } catch (const Exception &) {
        source = nullptr;
      }
      if (source) {
        const int n = source->FieldCount();
        for (int i = 0; i < n; ++i) {
          const TkrField f = source->GetField(i);
          // The label is for reading and carries the type; the tag is what goes into the
          // expression, with source and field quoted separately and joined by a dot.
          FormulaItem(src, nullptr, f.Name + QStringLiteral("  (") + KrFieldTypeCaption(f.FieldType) + QLatin1Char(')'),
                      QStringLiteral("Feld ") + f.Name + QStringLiteral(" der Quelle ") + name + QStringLiteral(" im aktuellen Datensatz."),
                      KrQuoteIdentifier(name) + QLatin1Char('.') + KrQuoteIdentifier(f.Name));
        }
      }
      src->setExpanded(true);
    }
  }
  fields->setExpanded(true);
  if (FReport && !FReport->Parameters().empty()) {
    QTreeWidgetItem *params =
      FormulaItem(nullptr, FTree, QStringLiteral("Parameter"), QStringLiteral("Berichtsparameter: Param.Name"), {});
    // A parameter without a caption is described by its name, and an empty default is spelled out
    // so the hint does not end in a gap.
    for (const TkrReportParameter &p : FReport->Parameters())
      FormulaItem(params, nullptr, p.Name + QStringLiteral("  (") + KrParameterTypeCaption(p.ParamType) + QLatin1Char(')'),
                  (p.Caption.isEmpty() ? p.Name : p.Caption) + QStringLiteral(" – Wert aus der Abfrage vor der Ausgabe (Vorgabe: ") +
                    (p.DefaultValue.isEmpty() ? QStringLiteral("leer") : p.DefaultValue) + QStringLiteral(")."),
                  QStringLiteral("Param.") + p.Name);
    params->setExpanded(true);
  }
  for (int k = 0; k < KrCatalogKindCount; ++k) {
    QTreeWidgetItem *root = FormulaItem(nullptr, FTree, KrCatalogKindCaption(TkrCatalogKind(k)), {}, {});
    QTreeWidgetItem *group = nullptr;
    QString groupName;
    for (const TkrCatalogEntry &e : FCatalog) {
      if (int(e.Kind) != k)
        continue;
      QTreeWidgetItem *parent = root;
      if (e.Kind == TkrCatalogKind::ckFunction) {
        // Starts a new heading whenever the group name changes from one function to the next.
        // Entries of one group therefore have to stand together in the catalogue: A, A, B gives
        // two headings, but A, B, A would give three.
        if (!group || e.Group != groupName) {
          group = FormulaItem(root, nullptr, e.Group, {}, {});
          groupName = e.Group;
        }
        parent = group;
      }
      // Signature and description share the tooltip, parted by a line feed; ShowHelp splits them
      // there again.
      FormulaItem(parent, nullptr, e.Name, e.Signature + QLatin1Char('\n') + e.Description, e.Insert);
    }
  }
  FTree->setUpdatesEnabled(true);
}

void TkrFormulaForm::ShowHelp()
{
  QTreeWidgetItem *item = FTree->currentItem();
  const QString hint = item ? item->toolTip(0) : QString();
  const QString tag = item ? item->data(0, kFormulaTagRole).toString() : QString();
  const int lf = hint.indexOf(QLatin1Char('\n'));
  // Catalogue entries split into signature and description at the first line feed. Fields and
  // parameters have none, so their insert text takes the place of the signature. Without a current
  // item both labels are emptied and the button is disabled.
  if (lf >= 0) {
    FSignature->setText(hint.left(lf));
    FDescription->setText(hint.mid(lf + 1));
  } else {
    FSignature->setText(tag);
    FDescription->setText(hint);
  }
  FInsert->setEnabled(!tag.isEmpty());
}

TkrFormulaForm *TkrFormulaForm::Edit(TkrReport *AReport, const QString &ATitle, const QString &AExpression, TDoneFunc AOnDone)
{
  auto *form = new TkrFormulaForm(nullptr, AReport);
  if (!ATitle.isEmpty())
    form->setWindowTitle(QStringLiteral("Formel-Assistent – ") + ATitle);
  form->FExpression->setPlainText(AExpression);
  form->FOnDone = std::move(AOnDone);
  form->show();
  return form;
}

void TkrFormulaForm::CancelFor(TkrReport *AReport)
{
  if (!AReport)
    return;
  const QWidgetList windows = QApplication::topLevelWidgets();
  // Runs over a copy of the window list. Closing a form does not free it at once, because
  // WA_DeleteOnClose deletes it later through the event loop.
  for (qsizetype i = windows.size() - 1; i >= 0; --i) {
    auto *form = qobject_cast<TkrFormulaForm *>(windows.at(i));
    // Hidden forms are passed over, which includes those already closed and only waiting for their
    // deletion.
    if (form && form->FReport == AReport && !form->isHidden()) {
      // Cleared before the close, so the callback cannot reach the report through this form any
      // more.
      form->FReport = nullptr;
      form->FAccepted = false;
      form->close();
    }
  }
}

// Replaces the selection with AText; the first bar in it is not inserted but marks where the caret
// goes. "Sum(|)" inserted at position 10 gives "Sum()" with the caret at 14, between the brackets.
// Without a bar the caret ends behind the text.
void TkrFormulaForm::InsertText(const QString &AText)
{
  QString text = AText;
  const int bar = text.indexOf(QLatin1Char('|'));
  int caret = int(text.size());
  if (bar >= 0) {
    text.remove(bar, 1);
    caret = bar;
  }
  QTextCursor cursor = FExpression->textCursor();
  cursor.removeSelectedText();
  // Read only after the removal, which moves the cursor to the start of the former selection: with
  // 5 to 9 selected, the text goes in at 5.
  const int start = cursor.position();
  cursor.insertText(text);
  cursor.setPosition(start + caret);
  FExpression->setTextCursor(cursor);
  if (FExpression->isVisible())
    FExpression->setFocus();
}

void TkrFormulaForm::InsertSelected()
{
  QTreeWidgetItem *item = FTree->currentItem();
  if (!item)
    return;
  const QString tag = item->data(0, kFormulaTagRole).toString();
  if (!tag.isEmpty())
    InsertText(tag);
}

bool TkrFormulaForm::SelectItem(const QString &AText)
{
  for (int i = 0; i < FTree->topLevelItemCount(); ++i)
    if (QTreeWidgetItem *found = FormulaFind(FTree->topLevelItem(i), AText)) {
      for (QTreeWidgetItem *p = found->parent(); p; p = p->parent())
        p->setExpanded(true);
      FTree->setCurrentItem(found);
      // Called directly because Qt emits no currentItemChanged when the item found was already the
      // current one.
      ShowHelp();
      return true;
    }
  return false;
}

bool TkrFormulaForm::CheckExpression()
{
  QString result;
  // The one string receives either the value for the first record or the error message, depending
  // on the return value. The check only informs: Accept does not run it.
  const bool ok = TkrRenderEngine::PreviewExpression(FReport, FExpression->toPlainText().trimmed(), result);
  FResult->setText(ok ? QStringLiteral("In Ordnung – erster Datensatz: ") + result : QStringLiteral("Fehler: ") + result);
  return ok;
}

QString TkrFormulaForm::ResultText() const { return FResult->text(); }

void TkrFormulaForm::Accept()
{
  // Has to be set before close(), as closeEvent runs inside that call and passes the flag on.
  FAccepted = true;
  close();
}

void TkrFormulaForm::Cancel()
{
  FAccepted = false;
  close();
}

void TkrFormulaForm::closeEvent(QCloseEvent *AEvent)
{
  AEvent->accept();
  // Taken out of the member before the call, so a second close, even one made from within the
  // callback, finds nothing left to call. The explicit reset is needed because a moved-from
  // std::function is not guaranteed to be empty.
  TDoneFunc done = std::move(FOnDone);
  FOnDone = nullptr;
  if (done)
    done(FAccepted, FExpression->toPlainText().trimmed());
}

} // namespace kivReport
