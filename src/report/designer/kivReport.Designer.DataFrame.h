#pragma once
// The "Daten" panel of the report designer: everything a report expression can refer to (the
// report's data sources with their fields, the parameters, the built-in variables and function
// templates) as a tree whose leaves carry the expression that inserts them, plus adding and
// removing CSV files as data sources. Names are written with KrQuoteIdentifier, so an inserted
// field always reads back as the same field.
#include "report/model/kivReport.Core.Model.h"

#include <QWidget>

#include <functional>

class QFileDialog;
class QTreeWidget;

namespace kivToolBar {
class TkivToolBar;
class TkivToolButton;
} // namespace kivToolBar

namespace kivReport {

// CSV files above this size are refused before reading: the whole file is decoded into memory.
constexpr qint64 KrMaxCsvFileBytes = 64LL * 1024 * 1024;

// The data source name the panel gives a CSV file: its base name with every ASCII character
// other than a letter, digit or "_" turned into "_", and "Daten_" in front when that is empty or
// starts with a digit.
QString KrCsvSourceName(const QString &AFileName);

class TkrDataFrame : public QWidget {
  Q_OBJECT
public:
  explicit TkrDataFrame(QWidget *AOwner = nullptr);

  void Fill(TkrReport *AReport);
  TkrReport *Report() const { return FReport; }
  QString SelectedExpression() const;
  QString SelectedSource() const;
  bool SelectExpression(const QString &AExpression);
  // Adds the file as a CSV source of the report; raises when it cannot be read. Empty without report.
  QString AddCsvFile(const QString &AFileName);
  void UpdateDataButtons();

  void btnAddCsvClick();
  void btnRemoveSourceClick();
  void btnInsertFieldClick();
  void btnRefreshDataClick();
  void DataTreeDblClick();

  std::function<void(QObject *Sender, const QString &AExpression)> OnInsertExpression;
  std::function<void(QObject *Sender)> OnChanged;
  std::function<void(QObject *Sender, const QString &AText)> OnLog;
  // Picks the CSV file; empty when cancelled. Replaced by tests; the default shows CsvDialog.
  std::function<QString()> ChooseCsvFile;

  kivToolBar::TkivToolBar *tbData = nullptr;
  kivToolBar::TkivToolButton *btnAddCsv = nullptr, *btnRemoveSource = nullptr, *sepData = nullptr,
                             *btnInsertField = nullptr, *btnRefreshData = nullptr;
  QTreeWidget *DataTree = nullptr;
  QFileDialog *CsvDialog = nullptr;

private:
  void Log(const QString &AText);
  TkrReport *FReport = nullptr;
};

} // namespace kivReport
