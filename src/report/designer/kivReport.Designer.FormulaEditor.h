#pragma once
// The formula assistant: a modeless window with an expression editor and a tree of everything
// that can be inserted (the report's data fields, its parameters and the formula catalogue). It
// checks the expression against the first record and hands it back through a callback exactly
// once when the window closes.
#include "report/model/kivReport.Core.ExprCatalog.h"
#include "report/model/kivReport.Core.Model.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kivDockManager {
struct TkivDockPalette;
}

namespace kivReport {

class TkrFormulaForm : public QWidget {
  Q_OBJECT
public:
  using TDoneFunc = std::function<void(bool AAccepted, const QString &AExpression)>;

  TkrFormulaForm(QWidget *AOwner, TkrReport *AReport);
  static void SetPalette(const kivDockManager::TkivDockPalette &APalette);
  static TkrFormulaForm *Edit(TkrReport *AReport, const QString &ATitle, const QString &AExpression, TDoneFunc AOnDone);
  static void CancelFor(TkrReport *AReport);

  void InsertText(const QString &AText);
  void InsertSelected();
  bool SelectItem(const QString &AText);
  bool CheckExpression();
  QString ResultText() const;
  void Accept();
  void Cancel();

  TkrReport *Report() const { return FReport; }
  QPlainTextEdit *ExpressionMemo() const { return FExpression; }
  QTreeWidget *Tree() const { return FTree; }
  QWidget *Root() const { return FRoot; }
  QLabel *SignatureLabel() const { return FSignature; }
  QLabel *DescriptionLabel() const { return FDescription; }
  QPushButton *InsertButton() const { return FInsert; }

protected:
  void closeEvent(QCloseEvent *AEvent) override;

private:
  void FillTree();
  void ShowHelp();

  QWidget *FRoot = nullptr;
  QWidget *FHeaderLine = nullptr;
  QPlainTextEdit *FExpression = nullptr;
  QTreeWidget *FTree = nullptr;
  QLabel *FSignature = nullptr, *FDescription = nullptr, *FResult = nullptr;
  QPushButton *FCheck = nullptr, *FInsert = nullptr, *FOk = nullptr, *FCancel = nullptr;
  QPointer<TkrReport> FReport;
  TDoneFunc FOnDone;
  bool FAccepted = false;
  std::vector<TkrCatalogEntry> FCatalog;
};

// The caption a data source field or parameter shows with its type ("Text", "Ganzzahl", "Zahl",
// "Datum", "Ja/Nein" for parameters).
QString KrParameterTypeCaption(TkrParameterType AType);

} // namespace kivReport
