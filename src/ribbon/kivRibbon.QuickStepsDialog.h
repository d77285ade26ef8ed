#pragma once
// The quick steps management dialog: a modal form that lists the steps of a quick steps group,
// shows the details of the selected one and lets the user change their order. It works on a copy
// of the order and touches the group only on OK, and then only when the group still has as many
// steps as when the dialog opened (anything else would write a stale order over newer steps).
// "Auf Standard zurucksetzen" brings back the order the dialog opened with.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

namespace kivRibbon {

class TKivRibbonQuickStepsGroup;

// Texts of the dialog pass through this hook for translation when it is set.
extern std::function<QString(const QString &AText)> RibbonQuickStepsText;

class TKivRibbonQuickStepsDialogForm : public QDialog {
public:
  // CreateDialog: 560 x 420, fixed border, centred on the screen.
  TKivRibbonQuickStepsDialogForm(QWidget *AOwner, const QString &ATitle, TKivRibbonQuickStepsGroup *AGroup);

  QListWidget *StepList() const { return FList; }
  QPushButton *MoveUpButton() const { return FMoveUp; }
  QPushButton *MoveDownButton() const { return FMoveDown; }
  QPushButton *ResetButton() const { return FReset; }
  QPushButton *OkButton() const { return FOk; }
  QPushButton *CancelButton() const { return FCancel; }
  // Description, first action, second action, key combination, quick info.
  QLabel *ValueLabel(int AIndex) const { return FValues[AIndex]; }
  QLabel *CaptionLabel(int AIndex) const { return FCaptions[AIndex]; }
  QVector<int> Order() const { return FOrder; }

  void MoveSelected(int ADelta);
  void ResetOrder();
  void Confirm();

private:
  void FillList();
  void ShowDetails();
  void UpdateMoveButtons();

  QPointer<TKivRibbonQuickStepsGroup> FGroup;
  QListWidget *FList = nullptr;
  QPushButton *FMoveUp = nullptr;
  QPushButton *FMoveDown = nullptr;
  QPushButton *FReset = nullptr;
  QPushButton *FOk = nullptr;
  QPushButton *FCancel = nullptr;
  QLabel *FValues[5] = {};
  QLabel *FCaptions[5] = {};
  QVector<int> FOrder;
  QVector<int> FOpeningOrder;
  bool FFilling = false;
};

// Shown instead of exec() when set (tests): receives the form, returns its modal result.
extern std::function<int(TKivRibbonQuickStepsDialogForm &AForm)> RibbonQuickStepsDialogRunner;

} // namespace kivRibbon
