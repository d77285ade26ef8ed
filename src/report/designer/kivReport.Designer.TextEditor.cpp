/*
 * Builds the multi-line text window and carries its result back to the caller. Edit creates and
 * fills the window, stores the callback and returns at once. The two buttons only record the
 * outcome and close, so closeEvent is the single place where the text is handed over.
 */
#include "report/designer/kivReport.Designer.TextEditor.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kivReport {

TkrTextEditorForm::TkrTextEditorForm() : QWidget(nullptr, Qt::Window)
{
  // Qt deletes the window after it closes, so the pointer Edit returns must not be used once the
  // callback has run.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Text bearbeiten"));
  resize(520, 340);
  auto *layout = new QVBoxLayout(this);
  TextMemo = new QPlainTextEdit(this);
  TextMemo->setObjectName(QStringLiteral("TextMemo"));
  layout->addWidget(TextMemo, 1);
  ButtonBar = new QWidget(this);
  ButtonBar->setObjectName(QStringLiteral("ButtonBar"));
  auto *bar = new QHBoxLayout(ButtonBar);
  bar->setContentsMargins(0, 0, 0, 0);
  lblVariable = new QLabel(QStringLiteral("Variable:"), ButtonBar);
  VariableBox = new QComboBox(ButtonBar);
  VariableBox->setObjectName(QStringLiteral("VariableBox"));
  VariableBox->addItems({QStringLiteral("einfügen …"), QStringLiteral("[Page]"), QStringLiteral("[TotalPages]"),
                         QStringLiteral("[Date]"), QStringLiteral("[Time]"), QStringLiteral("[Title]")});
  btnOk = new QPushButton(QStringLiteral("Übernehmen"), ButtonBar);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnCancel = new QPushButton(QStringLiteral("Abbrechen"), ButtonBar);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  bar->addWidget(lblVariable);
  bar->addWidget(VariableBox);
  bar->addStretch(1);
  bar->addWidget(btnOk);
  bar->addWidget(btnCancel);
  layout->addWidget(ButtonBar);
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  connect(VariableBox, qOverload<int>(&QComboBox::activated), this, [this](int AIndex) { VariableBoxChange(AIndex); });
}

TkrTextEditorForm *TkrTextEditorForm::Edit(const QString &ACaption, const QString &AText, TDoneFunc AOnDone)
{
  return Edit(ACaption, AText, {}, std::move(AOnDone));
}

TkrTextEditorForm *TkrTextEditorForm::Edit(const QString &ACaption, const QString &AText, const QStringList &AInsertItems,
                                           TDoneFunc AOnDone)
{
  auto *form = new TkrTextEditorForm();
  // The growing list is searched for each item, so an entry that is already built in, such as
  // [Date], or repeated in AInsertItems appears once.
  for (const QString &item : AInsertItems)
    if (form->VariableBox->findText(item, Qt::MatchExactly) < 0)
      form->VariableBox->addItem(item);
  form->setWindowTitle(ACaption);
  form->TextMemo->setPlainText(AText);
  form->FOnDone = std::move(AOnDone);
  form->show();
  form->TextMemo->setFocus();
  return form;
}

void TkrTextEditorForm::btnOkClick()
{
  // Must be set before close, because closeEvent runs inside that call and reads it.
  FAccepted = true;
  close();
}

void TkrTextEditorForm::btnCancelClick()
{
  FAccepted = false;
  close();
}

void TkrTextEditorForm::VariableBoxChange(int AIndex)
{
  // Entry 0 is the prompt and not a variable, so choosing it inserts nothing.
  if (AIndex <= 0)
    return;
  TextMemo->insertPlainText(VariableBox->itemText(AIndex));
  // Going back to the prompt is silent: the blocker holds back the index signals of the box.
  const QSignalBlocker block(VariableBox);
  VariableBox->setCurrentIndex(0);
  TextMemo->setFocus();
}

void TkrTextEditorForm::closeEvent(QCloseEvent *AEvent)
{
  AEvent->accept();
  // The callback is moved out and the member cleared before the call, so a further close event
  // during the callback finds nothing to run.
  TDoneFunc done = std::move(FOnDone);
  FOnDone = nullptr;
  if (done)
    done(FAccepted, TextMemo->toPlainText());
}

} // namespace kivReport
