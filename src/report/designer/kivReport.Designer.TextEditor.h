#pragma once
// A small modeless window for editing a report text over several lines, with a drop-down that
// inserts report variables at the caret. The result reaches a callback exactly once when the
// window closes (also by its close box, then as not accepted); the window frees itself.
#include <QStringList>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kivReport {

class TkrTextEditorForm : public QWidget {
  Q_OBJECT
public:
  using TDoneFunc = std::function<void(bool AAccepted, const QString &AText)>;

  static TkrTextEditorForm *Edit(const QString &ACaption, const QString &AText, TDoneFunc AOnDone);
  static TkrTextEditorForm *Edit(const QString &ACaption, const QString &AText, const QStringList &AInsertItems,
                                 TDoneFunc AOnDone);

  void btnOkClick();
  void btnCancelClick();
  void VariableBoxChange(int AIndex);

  QPlainTextEdit *TextMemo = nullptr;
  QWidget *ButtonBar = nullptr;
  QLabel *lblVariable = nullptr;
  QComboBox *VariableBox = nullptr;
  QPushButton *btnOk = nullptr, *btnCancel = nullptr;

protected:
  void closeEvent(QCloseEvent *AEvent) override;

private:
  TkrTextEditorForm();
  TDoneFunc FOnDone;
  bool FAccepted = false;
};

} // namespace kivReport
