/*
 * Declares windows that share one frame and differ in what they check and what they hand back.
 * TkrDialogForm holds the root, header, content and button widgets, the message line and the
 * accepted state; a descendant fills the content and supplies Finish, and Validate where input can
 * be refused. The descendants have private constructors, so callers go through a static Edit or
 * Execute, passing the starting data and a std::function for the result. Forms that edit a value
 * return it as a QString beside the accepted flag, while the prompt and the two wizards report the
 * flag alone.
 */
#pragma once
// The report designer's property dialogs on one base: report parameters and the parameter
// prompt, conditional formats, table cells, the SQL wizard and the label wizard. All are
// modeless top-level windows that free themselves on close; each edits a working copy and hands
// its result to a callback exactly once when the window closes (also by its close box, then as
// not accepted). Accepting runs the dialog's check first; a failed check keeps the window open
// with the reason in the red message line.
#include "report/model/kivReport.Core.DataObjects.h"
#include "report/model/kivReport.Core.Model.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace kivDockManager {
struct TkivDockPalette;
}

namespace kivReport {

class TkrColorBox;

// Abstract because of Finish. A form has to be created with new, as a window that frees itself on
// close can be neither a local variable nor a member; whoever keeps its pointer beyond the close
// needs a QPointer.
class TkrDialogForm : public QWidget {
  Q_OBJECT
public:
  TkrDialogForm(const QString &ATitle, float AWidth, float AHeight);
  // Static, because the colours belong to the family and not to one window, so no form has to
  // exist when they are set.
  static void SetPalette(const kivDockManager::TkivDockPalette &APalette);
  // Cancels every open dialog of this family that works on AReport (last opened first).
  static void CancelFor(TkrReport *AReport);

  void Accept();
  void Cancel();
  QString MessageText() const;
  void SetMessageText(const QString &AText);
  QLabel *AddLabel(QWidget *AParent, const QString &AText, float AWidth, float ATop, float ALeft);
  TkrReport *Report() const { return FReport; }
  bool Accepted() const { return FAccepted; }
  QWidget *Root() const { return FRoot; }
  QWidget *Content() const { return FContent; }
  QPushButton *OkButton() const { return FOk; }
  QPushButton *CancelButton() const { return FCancel; }

protected:
  // Lets the form close unless an override returns false. TkrTableCellsForm keeps this default;
  // the other five forms bring their own check.
  virtual bool Validate() { return true; }
  // Also runs when the form was cancelled, so an override has to look at AAccepted before it
  // passes on or writes back what was edited.
  virtual void Finish(bool AAccepted) = 0;
  // QWidget::close and the window's close box both arrive here as a QCloseEvent, so one place
  // serves the buttons and the box alike.
  void closeEvent(QCloseEvent *AEvent) override;

  QWidget *FHeaderLine = nullptr, *FButtonLine = nullptr;
  QLabel *FTitle = nullptr, *FMessage = nullptr;
  QWidget *FRoot = nullptr, *FHeader = nullptr, *FContent = nullptr, *FButtons = nullptr;
  QPushButton *FOk = nullptr, *FCancel = nullptr;
  bool FAccepted = false;
  // Turns null by itself when the report is destroyed. The forms are modeless and the report can
  // go away beneath them, so test Report() before each use.
  QPointer<TkrReport> FReport;

private:
  bool FFinished = false;
};

// ---------------------------------------------------------------------------------------

class TkrParametersForm : public TkrDialogForm {
  Q_OBJECT
public:
  using TDoneFunc = std::function<void(bool AAccepted, const QString &AValue)>;
  // Raises the model's error for a value that is no valid parameters JSON (nothing opens then).
  static TkrParametersForm *Edit(const QString &AValue, TDoneFunc AOnDone);
  void AddParameter(const QString &AName);
  void SelectParameter(int AIndex);
  void DeleteSelected();
  // Refers to the working copy inside the form, not to a report's own list. Copy it if it has to
  // outlive the window.
  const TkrReportParameters &Parameters() const { return FParams; }
  QListWidget *List() const { return FList; }
  QLineEdit *NameEdit() const { return FName; }
  QLineEdit *CaptionEdit() const { return FCaption; }
  QLineEdit *DefaultEdit() const { return FDefault; }
  QComboBox *TypeBox() const { return FType; }
  QPlainTextEdit *OptionsMemo() const { return FOptions; }
  QCheckBox *RequiredBox() const { return FRequired; }

protected:
  bool Validate() override;
  void Finish(bool AAccepted) override;

private:
  TkrParametersForm();
  void RebuildList(int ASelect);
  void ShowSelected();
  void ApplyChange();

  TkrReportParameters FParams;
  QListWidget *FList = nullptr;
  QLineEdit *FName = nullptr, *FCaption = nullptr, *FDefault = nullptr;
  QComboBox *FType = nullptr;
  QPlainTextEdit *FOptions = nullptr;
  QCheckBox *FRequired = nullptr;
  // Qt emits signals such as textChanged for changes made by code too. The flag serves to tell
  // filling the controls from input by the user.
  bool FUpdating = false;
  TDoneFunc FOnDone;
};

class TkrParameterPromptForm : public TkrDialogForm {
  Q_OBJECT
public:
  using TDoneFunc = std::function<void(bool AAccepted)>;
  static TkrParameterPromptForm *Execute(TkrReport *AReport, TDoneFunc AOnDone);
  // Returns a plain QWidget because the editors need not share one class; use qobject_cast before
  // reading a value from it.
  QWidget *EditorOf(const QString &AName) const;
  int EditorCount() const { return int(FEditors.size()); }

protected:
  bool Validate() override;
  void Finish(bool AAccepted) override;

private:
  // The base constructor takes the size, so the height has to be settled before the form exists
  // and comes in as an argument.
  TkrParameterPromptForm(const QString &ATitle, float AHeight);
  std::vector<QWidget *> FEditors;
  TDoneFunc FOnDone;
};

// ---------------------------------------------------------------------------------------

class TkrHighlightsForm : public TkrDialogForm {
  Q_OBJECT
public:
  using TDoneFunc = std::function<void(bool AAccepted, const QString &AValue)>;
  // Raises the model's error for a value that is no JSON list of rules.
  static TkrHighlightsForm *Edit(TkrReport *AReport, const QString &ATitle, const QString &AValue, TDoneFunc AOnDone);
  void AddRule(const QString &ACondition);
  void SelectRule(int AIndex);
  void DeleteSelected();
  void MoveSelected(int ADelta);
  // "…": opens the formula assistant for the selected rule's condition; nullptr without selection.
  QWidget *EditCondition();
  int RuleCount() const { return int(FRules.size()); }
  int SelectedRule() const;
  const std::vector<TkrHighlight> &Rules() const { return FRules; }
  QListWidget *List() const { return FList; }
  QLineEdit *ConditionEdit() const { return FCondition; }
  QCheckBox *UseColor() const { return FUseColor; }
  TkrColorBox *ColorBox() const { return FColor; }
  QCheckBox *UseFill() const { return FUseFill; }
  TkrColorBox *FillBox() const { return FFill; }
  QCheckBox *UseFont() const { return FUseFont; }
  QCheckBox *BoldBox() const { return FBold; }
  QCheckBox *ItalicBox() const { return FItalic; }
  QCheckBox *UnderlineBox() const { return FUnderline; }
  QCheckBox *HideBox() const { return FHide; }

protected:
  bool Validate() override;
  void Finish(bool AAccepted) override;

private:
  explicit TkrHighlightsForm(const QString &ATitle);
  void RebuildList(int ASelect);
  void ShowSelected();
  // Takes the sender, unlike its counterpart in the parameters form, so the step can depend on
  // which control was changed.
  void ApplyChange(QObject *ASender);

  // Position matters: MoveSelected exists to change it, and SelectRule works with an index. An
  // index kept across AddRule, DeleteSelected or MoveSelected may name another rule.
  std::vector<TkrHighlight> FRules;
  QListWidget *FList = nullptr;
  QLineEdit *FCondition = nullptr;
  QCheckBox *FUseColor = nullptr, *FUseFill = nullptr, *FUseFont = nullptr, *FBold = nullptr, *FItalic = nullptr,
            *FUnderline = nullptr, *FHide = nullptr;
  TkrColorBox *FColor = nullptr, *FFill = nullptr;
  bool FUpdating = false;
  TDoneFunc FOnDone;
};

// ---------------------------------------------------------------------------------------

class TkrTableCellsForm : public TkrDialogForm {
  Q_OBJECT
public:
  using TDoneFunc = std::function<void(bool AAccepted, const QString &AValue)>;
  static TkrTableCellsForm *Edit(TkrReport *AReport, const QString &ATitle, const QString &AValue, TDoneFunc AOnDone);
  ~TkrTableCellsForm() override;
  void SelectCell(int ARow, int ACol);
  QLineEdit *CellEdit(int ARow, int ACol) const;
  void InsertRow();
  void InsertColumn();
  void DeleteRow();
  void DeleteColumn();
  // "Formel …": opens the formula assistant for the selected cell.
  QWidget *EditFormula();
  // What leaving "Spaltenbreite", "Zeilenhöhe" and "Spalten verbinden" does.
  void CommitSize();
  void CommitFormat();
  int SelectedRow() const { return FRow; }
  int SelectedCol() const { return FCol; }
  TkrTableObject *Table() const { return FTable.get(); }
  QLabel *InfoLabel() const { return FInfo; }
  QCheckBox *BoldBox() const { return FBold; }
  QComboBox *AlignBox() const { return FAlign; }
  QLineEdit *SpanEdit() const { return FSpan; }
  QLineEdit *WidthEdit() const { return FWidth; }
  QLineEdit *HeightEdit() const { return FHeight; }
  QCheckBox *UseFillBox() const { return FUseFill; }
  TkrColorBox *FillBox() const { return FFill; }

protected:
  void Finish(bool AAccepted) override;
  // Qt calls this before the watched object sees the event; returning true swallows it, so events
  // that are only observed must be passed on.
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  explicit TkrTableCellsForm(const QString &ATitle);
  void BuildGrid();
  void ShowCell();

  // The working copy is a whole table object owned by the form. Table() only lends it, so that
  // pointer ends with the window.
  std::unique_ptr<TkrTableObject> FTable;
  QScrollArea *FGridBox = nullptr;
  QWidget *FGrid = nullptr;
  // Raw pointers to widgets that Qt frees through their parent. Whoever destroys the grid has to
  // refill this table as well, or its entries dangle.
  std::vector<std::vector<QLineEdit *>> FEdits;
  int FRow = 0, FCol = 0;
  QLabel *FInfo = nullptr;
  QLineEdit *FWidth = nullptr, *FHeight = nullptr, *FSpan = nullptr;
  QComboBox *FAlign = nullptr;
  QCheckBox *FBold = nullptr, *FUseFill = nullptr;
  TkrColorBox *FFill = nullptr;
  bool FUpdating = false;
  TDoneFunc FOnDone;
};

// ---------------------------------------------------------------------------------------

class TkrSqlWizardForm : public TkrDialogForm {
  Q_OBJECT
public:
  using TDoneFunc = std::function<void(bool AAccepted)>;
  static TkrSqlWizardForm *Execute(TkrReport *AReport, const QString &AName, TDoneFunc AOnDone);
  // The choices build on each other: tables depend on the connection and fields on the table. Code
  // that drives the form should select the connection first, then the table, and check fields
  // last.
  bool SelectConnection(const QString &AName);
  bool SelectTable(const QString &AName);
  void CheckField(const QString &AName, bool AChecked);
  bool SelectJoin(const QString &ATable, const QString &ALeftField, const QString &ARightField);
  bool SelectOrder(const QString &AField, bool ADescending);
  // Returns the statement and leaves displaying an error to GenerateSql, so a direct caller has to
  // deal with that error itself.
  QString BuildSql();
  // "SQL erzeugen ↓": BuildSql with its error in the message line.
  void GenerateSql();
  bool TestQuery();
  QString ResultText() const;
  QLineEdit *NameEdit() const { return FName; }
  QLineEdit *WhereEdit() const { return FWhere; }
  QPlainTextEdit *SqlMemo() const { return FSql; }
  QListWidget *FieldList() const { return FFields; }
  QListWidget *TableList() const { return FTables; }

protected:
  bool Validate() override;
  void Finish(bool AAccepted) override;

private:
  TkrSqlWizardForm();
  IkrSqlConnectionPtr SelectedConnection() const;
  QString SelectedTable() const;
  QString SelectedJoinTable() const;
  void ConnectionChanged();
  void TableChanged();
  void JoinTableChanged();
  void ReloadFields();
  // Box and table are arguments so that the left and the right join box can be filled from
  // different tables.
  void FillJoinFields(QComboBox *ABox, const QString &ATable);

  QLineEdit *FName = nullptr;
  QComboBox *FConnection = nullptr;
  QListWidget *FTables = nullptr, *FFields = nullptr;
  QComboBox *FJoinTable = nullptr, *FJoinLeft = nullptr, *FJoinRight = nullptr, *FOrder = nullptr;
  QCheckBox *FDesc = nullptr;
  QLineEdit *FWhere = nullptr;
  QPlainTextEdit *FSql = nullptr;
  QLabel *FResult = nullptr;
  TDoneFunc FOnDone;
  QString FOldName;
  bool FLoading = false;
};

// ---------------------------------------------------------------------------------------

struct TkrLabelPreset {
  QString Name;
  double Width = 0, Height = 0;
  // Both start at 0, so a default-constructed preset describes a sheet without labels and must be
  // filled before use. Columns times Rows gives the labels on a sheet: 3 and 8 make 24.
  int Columns = 0, Rows = 0;
  double MarginLeft = 0, MarginTop = 0, GapX = 0, GapY = 0;
};

// The seven label sheet presets in their fixed order.
const std::vector<TkrLabelPreset> &KrLabelPresets();

class TkrLabelWizardForm : public TkrDialogForm {
  Q_OBJECT
public:
  using TDoneFunc = std::function<void(bool AAccepted)>;
  static TkrLabelWizardForm *Execute(TkrReport *AReport, TkrPage *APage, TDoneFunc AOnDone);
  bool SelectPreset(const QString &AName);
  // Static, with everything it needs passed in, so a page can be laid out for labels without
  // opening the wizard.
  static void Apply(TkrPage *APage, const TkrLabelPreset &APreset, const QString &ADataSource);
  QComboBox *SourceBox() const { return FSource; }
  QComboBox *PresetBox() const { return FPreset; }
  QLineEdit *WidthEdit() const { return FWidth; }
  QLineEdit *HeightEdit() const { return FHeight; }
  QLineEdit *ColumnsEdit() const { return FColumns; }
  QLineEdit *RowsEdit() const { return FRows; }
  QLineEdit *LeftEdit() const { return FLeft; }
  QLineEdit *TopEdit() const { return FTop; }
  QLineEdit *GapXEdit() const { return FGapX; }
  QLineEdit *GapYEdit() const { return FGapY; }

protected:
  bool Validate() override;
  void Finish(bool AAccepted) override;

private:
  TkrLabelWizardForm();
  void PresetChanged();

  // The page can be deleted on its own while the report lives on, so it has its own guard besides
  // the one in the base.
  QPointer<TkrPage> FPage;
  QComboBox *FPreset = nullptr;
  QLineEdit *FColumns = nullptr, *FRows = nullptr, *FWidth = nullptr, *FHeight = nullptr, *FLeft = nullptr,
            *FTop = nullptr, *FGapX = nullptr, *FGapY = nullptr;
  QComboBox *FSource = nullptr;
  TDoneFunc FOnDone;
  bool FUpdating = false;
};

} // namespace kivReport
