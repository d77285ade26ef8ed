/*
 * Shows the report's data sources, parameters, built-in variables and function templates as a tree
 * from which expressions are inserted. Fill rebuilds the whole tree and stores an expression and a
 * source name on the nodes; selection, buttons and insertion work from these values, not from the
 * captions. Adding or removing a CSV source changes the report first, then refills the tree and
 * raises OnChanged. The report pointer is only borrowed, so Fill must be called with the new
 * report, or null, before the old one is destroyed.
 */
#include "report/designer/kivReport.Designer.DataFrame.h"
#include "platform/gui/DokumentenOrdner.h"

#include "dock/toolbar/kivToolBar.Bar.h"
#include "dock/toolbar/kivToolBar.Button.h"
#include "dock/toolbar/kivToolBar.Theme.h"
#include "report/model/kivReport.Core.Expressions.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kivReport {

namespace {

// An empty expression marks a node that cannot be inserted, such as a heading. The source role
// ties a source node and its fields to the plain source name.
constexpr int kDataFrameExprRole = Qt::UserRole + 1;
constexpr int kDataFrameSourceRole = Qt::UserRole + 2;

// Indexed by the numeric value of ParamType, so the order must match that enum and a new type
// needs an entry here.
const char *const kDataFrameParamTypes[] = {"Text", "Ganzzahl", "Zahl", "Datum", "Ja/Nein"};

struct TkrDataFrameVariable {
  const char *Name;
  const char *Caption;
};
// The first text becomes the expression, so "Page" is inserted as [Page]; the second only explains
// it in the caption.
const TkrDataFrameVariable kDataFrameVariables[] = {{"Page", "Seitennummer"},  {"TotalPages", "Seitenzahl"},
                                                    {"Date", "Datum"},          {"Time", "Uhrzeit"},
                                                    {"Title", "Berichtstitel"}, {"Line", "Zeile im Datenband"}};
// Inserted as they stand, in brackets, with the arguments left blank for the user to fill in.
const char *const kDataFrameTemplates[] = {"SUM()",      "COUNT()",   "AVG()",
                                           "MIN()",      "MAX()",     "IF(, , )",
                                           "FORMAT(, '#,##0.00')",    "FORMATDATE(, 'dd.mm.yyyy')",
                                           "ROUND(, 2)", "UPPER()",   "LOWER()",
                                           "TRIM()",     "LEFT(, 1)", "COALESCE(, '')"};

// The parent node owns the new item, so clearing the tree frees it.
QTreeWidgetItem *DataFrameItem(QTreeWidgetItem *AParent, const QString &AText, const QString &AExpression,
                               const QString &ASource = {})
{
  auto *item = new QTreeWidgetItem(AParent, {AText});
  item->setData(0, kDataFrameExprRole, AExpression);
  item->setData(0, kDataFrameSourceRole, ASource);
  return item;
}

// Searches depth first and returns the first exact, case-sensitive match. An empty expression is
// refused because headings and source nodes also carry an empty one and would match.
QTreeWidgetItem *DataFrameFind(QTreeWidgetItem *AItem, const QString &AExpression)
{
  if (AItem->data(0, kDataFrameExprRole).toString() == AExpression && !AExpression.isEmpty())
    return AItem;
  for (int i = 0; i < AItem->childCount(); ++i)
    if (QTreeWidgetItem *found = DataFrameFind(AItem->child(i), AExpression))
      return found;
  return nullptr;
}

} // namespace

// Turns a file name into a source name usable in expressions: "2024-Umsatz.csv" loses its
// extension, becomes "2024_Umsatz" and, as it starts with a digit, ends as "Daten_2024_Umsatz".
QString KrCsvSourceName(const QString &AFileName)
{
  QString name = QFileInfo(AFileName).fileName();
  // Only the last extension goes, so "a.b.csv" gives "a_b". A leading dot is not taken as an
  // extension: ".csv" becomes "_csv" rather than an empty name.
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot > 0)
    name.truncate(dot);
  for (QChar &c : name) {
    const char16_t u = c.unicode();
    // Characters from 128 upwards are kept, so umlauts survive: "Umsätze 2024" becomes
    // "Umsätze_2024".
    const bool keep = u >= 128 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
    if (!keep)
      c = QLatin1Char('_');
  }
  if (name.isEmpty() || (name.at(0).unicode() >= '0' && name.at(0).unicode() <= '9'))
    name.prepend(QStringLiteral("Daten_"));
  return name;
}

TkrDataFrame::TkrDataFrame(QWidget *AOwner) : QWidget(AOwner)
{
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  tbData = new kivToolBar::TkivToolBar(this);
  tbData->setObjectName(QStringLiteral("tbData"));
  tbData->SetCaption(QStringLiteral("Daten"));
  tbData->Theme()->SetButtonSize(22);
  btnAddCsv = tbData->AddButton(QStringLiteral("M5 3h9l5 5v13H5zM13 3v6h6"), QStringLiteral("CSV-Datei als Datenquelle hinzufügen …"),
                                [this](QObject *) { btnAddCsvClick(); }, kivToolBar::TkivToolButtonStyle::tbsButton,
                                QStringLiteral("CSV"));
  btnRemoveSource = tbData->AddButton(QStringLiteral("M6 7h12l-1 14H7zM9 3h6v2h4v2H5V5h4z"),
                                      QStringLiteral("CSV-Datenquelle entfernen"), [this](QObject *) { btnRemoveSourceClick(); });
  sepData = tbData->AddSeparator();
  btnInsertField = tbData->AddButton(QStringLiteral("M11 5h2v6h6v2h-6v6h-2v-6H5v-2h6z"),
                                     QStringLiteral("Als Textfeld ins aktuelle Band einfügen (auch Doppelklick)"),
                                     [this](QObject *) { btnInsertFieldClick(); });
  btnRefreshData = tbData->AddButton(QStringLiteral("M12 4a8 8 0 1 0 8 8h-2a6 6 0 1 1-6-6v3l4-4-4-4z"),
                                     QStringLiteral("Aktualisieren"), [this](QObject *) { btnRefreshDataClick(); });
  tbData->setFixedHeight(int(tbData->Theme()->RowSize()));
  tbData->ArrangeContent();
  layout->addWidget(tbData);

  DataTree = new QTreeWidget(this);
  DataTree->setObjectName(QStringLiteral("DataTree"));
  DataTree->setHeaderHidden(true);
  layout->addWidget(DataTree, 1);
  connect(DataTree, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateDataButtons(); });
  connect(DataTree, &QTreeWidget::itemDoubleClicked, this, [this] { DataTreeDblClick(); });

  CsvDialog = new QFileDialog(this, QString(), DokumentenOrdner());
  CsvDialog->setObjectName(QStringLiteral("CsvDialog"));
  CsvDialog->setNameFilters({QStringLiteral("CSV-Dateien (*.csv *.txt)"), QStringLiteral("Alle Dateien (*)")});
  CsvDialog->setFileMode(QFileDialog::ExistingFile);
  // Must come last, since it reads the tree's selection and sets the buttons created above.
  UpdateDataButtons();
}

// Accepts null, which leaves only the placeholder, the variables and the functions. Selection and
// manual folding are lost, because every node is created anew.
void TkrDataFrame::Fill(TkrReport *AReport)
{
  // Stored before the tree changes, so a selection signal raised on the way works with the new
  // report and not the old one.
  FReport = AReport;
  DataTree->setUpdatesEnabled(false);
  DataTree->clear();
  auto *sources = new QTreeWidgetItem(DataTree, {QStringLiteral("Datenquellen")});
  const QStringList names = FReport ? FReport->DataSourceNames() : QStringList();
  if (names.isEmpty())
    DataFrameItem(sources, QStringLiteral("Keine – CSV hinzufügen oder vom Programm anmelden"), {});
  for (const QString &name : names) {
    // The caption may be decorated freely, for example "Umsatz  (CSV: umsatz.csv)", because the
    // plain name is stored in the source role.
    QString text = name;
    const QString csvFile = FReport->CsvSourceFile(name);
    if (!csvFile.isEmpty())
      text += QStringLiteral("  (CSV: ") + KrExtractFileName(csvFile) + QLatin1Char(')');
    IkrDataSourcePtr source;
    try {
      QString error;
      source = FReport->TryFindDataSource(name, error);
    } catch (const Exception &) {
      source = nullptr;
    }
    // An unavailable source stays in the list without fields, so a CSV source whose file is gone
    // can still be selected and removed.
    if (!source)
      text += QStringLiteral("  – nicht verfügbar");
    QTreeWidgetItem *item = DataFrameItem(sources, text, {}, name);
    if (source) {
      const QString quotedSource = KrQuoteIdentifier(name);
      const int n = source->FieldCount();
      for (int i = 0; i < n; ++i) {
        // A field carries its source's name too, so selecting the field "Name" below "Kunden"
        // gives the expression [Kunden.Name] and lets the remove button act on "Kunden".
        const TkrField field = source->GetField(i);
        DataFrameItem(item, field.Name + QStringLiteral("  (") + KrFieldTypeCaption(field.FieldType) + QLatin1Char(')'),
                      QLatin1Char('[') + quotedSource + QLatin1Char('.') + KrQuoteIdentifier(field.Name) + QLatin1Char(']'),
                      name);
      }
    }
    item->setExpanded(true);
  }
  sources->setExpanded(true);

  // The group is left out when there are no parameters. Its entries have no source name, so the
  // remove button stays disabled for them.
  if (FReport && !FReport->Parameters().empty()) {
    auto *params = new QTreeWidgetItem(DataTree, {QStringLiteral("Parameter")});
    for (const TkrReportParameter &p : FReport->Parameters())
      DataFrameItem(params, p.Name + QStringLiteral("  (") + QString::fromUtf8(kDataFrameParamTypes[int(p.ParamType)]) + QLatin1Char(')'),
                    QStringLiteral("[Param.") + p.Name + QLatin1Char(']'));
    params->setExpanded(true);
  }

  auto *vars = new QTreeWidgetItem(DataTree, {QStringLiteral("Variablen")});
  for (const TkrDataFrameVariable &v : kDataFrameVariables)
    DataFrameItem(vars, QString::fromUtf8(v.Name) + QStringLiteral("  (") + QString::fromUtf8(v.Caption) + QLatin1Char(')'),
                  QLatin1Char('[') + QString::fromUtf8(v.Name) + QLatin1Char(']'));
  vars->setExpanded(true);

  auto *funcs = new QTreeWidgetItem(DataTree, {QStringLiteral("Funktionen")});
  for (const char *t : kDataFrameTemplates)
    DataFrameItem(funcs, QString::fromUtf8(t), QLatin1Char('[') + QString::fromUtf8(t) + QLatin1Char(']'));
  funcs->setExpanded(false);
  DataTree->setUpdatesEnabled(true);
  UpdateDataButtons();
}

QString TkrDataFrame::SelectedExpression() const
{
  // The current item can be unselected, for instance after the selection was cleared, so both
  // conditions are needed before its data counts.
  QTreeWidgetItem *item = DataTree->currentItem();
  return item && item->isSelected() ? item->data(0, kDataFrameExprRole).toString() : QString();
}

QString TkrDataFrame::SelectedSource() const
{
  QTreeWidgetItem *item = DataTree->currentItem();
  return item && item->isSelected() ? item->data(0, kDataFrameSourceRole).toString() : QString();
}

bool TkrDataFrame::SelectExpression(const QString &AExpression)
{
  for (int i = 0; i < DataTree->topLevelItemCount(); ++i)
    if (QTreeWidgetItem *found = DataFrameFind(DataTree->topLevelItem(i), AExpression)) {
      // The match may lie in a collapsed group, as the functions do at first, so its ancestors are
      // opened.
      for (QTreeWidgetItem *p = found->parent(); p; p = p->parent())
        p->setExpanded(true);
      DataTree->setCurrentItem(found);
      // Whether setCurrentItem also selects depends on the selection mode, and SelectedExpression
      // counts only selected items.
      found->setSelected(true);
      UpdateDataButtons();
      return true;
    }
  return false;
}

void TkrDataFrame::UpdateDataButtons()
{
  btnAddCsv->setEnabled(FReport != nullptr);
  const QString source = SelectedSource();
  // Only CSV sources can be removed here; for other sources CsvSourceFile returns an empty name.
  btnRemoveSource->setEnabled(FReport && !source.isEmpty() && !FReport->CsvSourceFile(source).isEmpty());
  btnInsertField->setEnabled(!SelectedExpression().isEmpty());
}

// Returns the new source's name, or an empty string without a report. Errors are thrown, and until
// AddCsvSource is reached the report is unchanged.
QString TkrDataFrame::AddCsvFile(const QString &AFileName)
{
  if (!FReport)
    return {};
  const QString name = KrCsvSourceName(AFileName);
  // Tested before any content is read. A missing file has size 0 and passes, so it is left to
  // CreateFromFile below to deal with.
  if (QFileInfo(AFileName).size() > KrMaxCsvFileBytes)
    throw EkrError(QStringLiteral("Datei zu groß."));
  {
    // A trial load: it proves the file can be read and supplies the counts for the log. The block
    // ends its life before the report adds the source itself.
    const auto source = TkrCsvDataSource::CreateFromFile(name, AFileName);
    Log(QStringLiteral("CSV-Datenquelle %1: %2 Felder, %3 Datensätze.")
          .arg(name)
          .arg(source->FieldCount())
          .arg(source->RowCount()));
  }
  FReport->AddCsvSource(name, AFileName);
  Fill(FReport);
  if (OnChanged)
    OnChanged(this);
  return name;
}

void TkrDataFrame::btnAddCsvClick()
{
  if (!FReport)
    return;
  QString file;
  // ChooseCsvFile, when set, replaces the dialog; an empty result means cancelled.
  if (ChooseCsvFile)
    file = ChooseCsvFile();
  else if (CsvDialog->exec() == QDialog::Accepted && !CsvDialog->selectedFiles().isEmpty())
    file = CsvDialog->selectedFiles().first();
  if (file.isEmpty())
    return;
  try {
    AddCsvFile(file);
  } catch (const Exception &E) {
    Log(QStringLiteral("CSV nicht lesbar: ") + E.Message());
  }
}

void TkrDataFrame::btnRemoveSourceClick()
{
  const QString name = SelectedSource();
  // Repeats the conditions of UpdateDataButtons, so a call that does not come from the enabled
  // button cannot remove a source that is not a CSV file.
  if (!FReport || name.isEmpty() || FReport->CsvSourceFile(name).isEmpty())
    return;
  FReport->RemoveCsvSource(name);
  Log(QStringLiteral("Datenquelle entfernt: ") + name);
  Fill(FReport);
  if (OnChanged)
    OnChanged(this);
}

void TkrDataFrame::btnInsertFieldClick()
{
  const QString expr = SelectedExpression();
  // Double clicks arrive here too, whatever the button's state, so a heading with no expression
  // has to be filtered out.
  if (!expr.isEmpty() && OnInsertExpression)
    OnInsertExpression(this, expr);
}

// Reads the same report again, for instance after a CSV file became available. OnChanged is not
// raised because the report itself has not changed.
void TkrDataFrame::btnRefreshDataClick() { Fill(FReport); }

void TkrDataFrame::DataTreeDblClick() { btnInsertFieldClick(); }

void TkrDataFrame::Log(const QString &AText)
{
  if (OnLog)
    OnLog(this, AText);
}

} // namespace kivReport
