// The designer dialogs on their common base: parameters and the parameter prompt, conditional
// formats and table cells, each with the edge cases that matter and a picture.
#include "Designer2TestHelpers.h"

#include "report/designer/kivReport.Designer.Dialogs.h"
#include "report/designer/kivReport.Designer.FormulaEditor.h"
#include "report/designer/kivReport.Designer.InspectorFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace kivDesigner2Test;

namespace {

// Finds a button by its exact caption among all nested children, since the forms offer no accessor
// for each button. Returns null if no caption fits, for instance after a text was reworded.
QPushButton *DialogsButton(QWidget *AForm, const QString &AText)
{
  for (QPushButton *b : AForm->findChildren<QPushButton *>())
    if (b->text() == AText)
      return b;
  return nullptr;
}

// Searches the application's top-level windows for the open formula assistant, because the dialogs
// do not hand it out in a usable form. Hidden ones are passed over: a closed assistant still
// exists until its deferred deletion has run. If several are visible, the last one in the list is
// returned.
TkrFormulaForm *DialogsOpenAssistant()
{
  TkrFormulaForm *found = nullptr;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *f = qobject_cast<TkrFormulaForm *>(w); f && f->isVisible())
      found = f;
  return found;
}

// Keeps what a dialog reported last and how often it did so. The callback holds a pointer to this
// object, which must therefore stay in place and live longer than the dialog.
struct TParamResult {
  int Calls = 0;
  bool Accepted = false;
  QString Value;
  auto Callback()
  {
    return [this](bool AAccepted, const QString &AValue) {
      ++Calls;
      Accepted = AAccepted;
      Value = AValue;
    };
  }
};

} // namespace

TEST(DesignerDialogs, ParametersNewDeleteOptionsAndValidation)
{
  TParamResult r;
  TkrParametersForm *form = TkrParametersForm::Edit(QString(), r.Callback());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Berichtsparameter"));
  // An empty text means an empty list, and without a selected parameter there is nothing to edit.
  EXPECT_FALSE(form->NameEdit()->isEnabled());
  QPushButton *add = DialogsButton(form, QStringLiteral("Neu"));
  ASSERT_TRUE(add);
  // Each click adds a parameter with the next free number and selects it, so the third one ends up
  // current in row 2.
  for (int i = 0; i < 3; ++i)
    add->click();
  ASSERT_EQ(form->Parameters().size(), 3u);
  EXPECT_EQ(form->Parameters()[0].Name, QStringLiteral("Parameter1"));
  EXPECT_EQ(form->Parameters()[2].Name, QStringLiteral("Parameter3"));
  EXPECT_EQ(form->List()->currentRow(), 2);
  EXPECT_TRUE(form->NameEdit()->isEnabled());

  // Edits apply at once; blank option lines are dropped and values trimmed.
  form->NameEdit()->setText(QStringLiteral("  Land "));
  // Index 0 is set explicitly before options are entered; index 1, used further down, is the
  // integer type.
  form->TypeBox()->setCurrentIndex(0);
  form->OptionsMemo()->setPlainText(QStringLiteral(" DE \r\n\r\n   \r\nAT"));
  form->RequiredBox()->setChecked(true);
  EXPECT_EQ(form->Parameters()[2].Name, QStringLiteral("Land"));
  EXPECT_EQ(form->List()->item(2)->text(), QStringLiteral("Land"));
  // Of the four lines only "DE" and "AT" remain, with both line ending styles understood.
  EXPECT_EQ(form->Parameters()[2].Options, (QStringList{QStringLiteral("DE"), QStringLiteral("AT")}));
  EXPECT_TRUE(form->Parameters()[2].Required);

  // A default outside the list is refused with the model's message; the window stays open.
  form->DefaultEdit()->setText(QStringLiteral("CH"));
  form->Accept();
  // The message still says "Parameter3" although the name has been changed to "Land", so it does
  // not take its prefix from the name.
  EXPECT_EQ(form->MessageText(), QStringLiteral("Parameter3: \"CH\" steht nicht in der Auswahlliste."));
  EXPECT_EQ(r.Calls, 0);
  EXPECT_TRUE(form->isVisible());
  form->DefaultEdit()->setText(QStringLiteral("AT"));
  // Any correction clears the old message, so it never stands beside input it no longer describes.
  EXPECT_EQ(form->MessageText(), QString());
  form->SelectParameter(0);
  // A digit in front makes the name invalid. The next attempt uses a valid name that the third
  // parameter already has.
  form->NameEdit()->setText(QStringLiteral("1x"));
  form->Accept();
  EXPECT_EQ(form->MessageText(), QStringLiteral("Parameter: \"1x\" ist kein gültiger Name (Buchstaben, Ziffern, _)."));
  form->NameEdit()->setText(QStringLiteral("Land"));
  form->Accept();
  EXPECT_EQ(form->MessageText(), QStringLiteral("Parameter: \"Land\" ist doppelt."));

  // Deleting the last entry selects the new last one.
  form->SelectParameter(2);
  form->DeleteSelected();
  EXPECT_EQ(form->List()->currentRow(), 1);
  EXPECT_EQ(form->NameEdit()->text(), QStringLiteral("Parameter2"));
  form->SelectParameter(0);
  form->NameEdit()->setText(QStringLiteral("Jahr"));
  form->TypeBox()->setCurrentIndex(1);
  SaveArtefact(form, QStringLiteral("dialog-parameters.png"));
  // The name clash is gone because the third parameter was deleted, so this attempt succeeds.
  form->Accept();
  ASSERT_EQ(r.Calls, 1);
  EXPECT_TRUE(r.Accepted);
  TkrReportParameters back;
  KrParametersFromJson(r.Value, back);
  // The result is read back through the model's own JSON reader, which proves that the text is
  // usable and not just present.
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].Name, QStringLiteral("Jahr"));
  EXPECT_EQ(back[0].ParamType, TkrParameterType::ptInteger);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(DesignerDialogs, ParametersOnlyEntryDeletedAndBadJsonRaises)
{
  TParamResult r;
  TkrReportParameters one(1);
  one[0].Name = QStringLiteral("A");
  TkrParametersForm *form = TkrParametersForm::Edit(KrParametersToJson(one), r.Callback());
  EXPECT_EQ(form->NameEdit()->text(), QStringLiteral("A"));
  // With the last parameter gone the editors are disabled, so that typing cannot go to an entry
  // that does not exist.
  form->DeleteSelected();
  EXPECT_FALSE(form->NameEdit()->isEnabled());
  EXPECT_FALSE(form->OptionsMemo()->isEnabled());
  form->close();
  EXPECT_EQ(r.Calls, 1);
  EXPECT_FALSE(r.Accepted);
  // Even a cancelled dialog passes its current list, here the emptied one. A receiver must look at
  // the accepted flag before using the value.
  EXPECT_EQ(r.Value, KrParametersToJson({}));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Unreadable JSON raises an exception from Edit itself instead of opening a window with an empty
  // list.
  EXPECT_THROW(TkrParametersForm::Edit(QStringLiteral("{kaputt"), r.Callback()), EkrError);
}

TEST(DesignerDialogs, PromptEditorsByTypeAndRequiredValues)
{
  TPanelReport data;
  TkrReportParameters params(5);
  // Required and without a default, so the first attempt to accept must fail on this parameter.
  params[0] = {QStringLiteral("Kunde"), QStringLiteral("Kundennummer"), TkrParameterType::ptText, QString(), {}, true};
  params[1] = {QStringLiteral("Stichtag"), QString(), TkrParameterType::ptDate, QStringLiteral("2024-03-01"), {}, false};
  params[2] = {QStringLiteral("Aktiv"), QString(), TkrParameterType::ptBoolean, QStringLiteral("TRUE"), {}, false};
  params[3] = {QStringLiteral("Land"), QString(), TkrParameterType::ptText, QStringLiteral("at"),
               {QStringLiteral("DE"), QStringLiteral("AT")}, false};
  params[4] = {QStringLiteral("Rabatt"), QString(), TkrParameterType::ptNumber, QStringLiteral("2.5"), {}, false};
  data.Report->SetParameters(params);
  int calls = 0;
  bool accepted = false;
  TkrParameterPromptForm *form = TkrParameterPromptForm::Execute(data.Report.get(), [&](bool A) {
    ++calls;
    accepted = A;
  });
  // 136 px for the frame and 40 px per parameter, 336 in all.
  EXPECT_EQ(form->height(), 136 + 40 * 5);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Parameter für Neuer Bericht"));
  // The editor is found although the name is written in lower case here.
  auto *date = qobject_cast<QLineEdit *>(form->EditorOf(QStringLiteral("stichtag")));
  ASSERT_TRUE(date);
  // The default is stored in ISO form and shown in the German order of day, month and year.
  EXPECT_EQ(date->text(), QStringLiteral("01.03.2024"));
  EXPECT_EQ(date->placeholderText(), QStringLiteral("TT.MM.JJJJ"));
  // Second row, index 1: the first row starts at 4 and each further one 40 px lower, so the top is
  // 44.
  EXPECT_EQ(date->geometry(), QRect(210, 4 + 40, 270, 26));
  auto *active = qobject_cast<QCheckBox *>(form->EditorOf(QStringLiteral("Aktiv")));
  ASSERT_TRUE(active);
  EXPECT_TRUE(active->isChecked());
  auto *land = qobject_cast<QComboBox *>(form->EditorOf(QStringLiteral("Land")));
  ASSERT_TRUE(land);
  // The stored "at" is matched to the option regardless of case, and the box shows the option's
  // own spelling.
  EXPECT_EQ(land->currentText(), QStringLiteral("AT"));
  // Stored with a decimal point, shown with a comma.
  EXPECT_EQ(qobject_cast<QLineEdit *>(form->EditorOf(QStringLiteral("Rabatt")))->text(), QStringLiteral("2,5"));
  EXPECT_EQ(form->EditorOf(QStringLiteral("fehlt")), nullptr);
  SaveArtefact(form, QStringLiteral("dialog-prompt.png"));

  form->Accept();
  // The message uses the prompt text "Kundennummer" that the user sees, not the parameter's name.
  // Nothing is reported to the caller yet.
  EXPECT_EQ(form->MessageText(), QStringLiteral("Kundennummer: bitte einen Wert angeben."));
  EXPECT_EQ(calls, 0);
  qobject_cast<QLineEdit *>(form->EditorOf(QStringLiteral("Kunde")))->setText(QStringLiteral("K-1"));
  form->Accept();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(accepted);
  // The value is written back in one normal spelling, "true", whatever the default looked like.
  EXPECT_EQ(data.Report->ParameterText(QStringLiteral("Aktiv")), QStringLiteral("true"));
  EXPECT_EQ(data.Report->ParameterText(QStringLiteral("Kunde")), QStringLiteral("K-1"));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  TkrReport empty;
  TkrParameterPromptForm *none = TkrParameterPromptForm::Execute(&empty, [](bool) {});
  EXPECT_EQ(none->height(), 136);
  EXPECT_EQ(none->EditorCount(), 0);
  // The form is closed and deleted while the report it points to still exists.
  none->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(DesignerDialogs, HighlightsRulesMovesValidationAndAssistant)
{
  TPanelReport data;
  TParamResult r;
  TkrHighlightsForm *form = TkrHighlightsForm::Edit(data.Report.get(), QStringLiteral("text_1"), QStringLiteral("[]"), r.Callback());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Bedingte Formatierung – text_1"));
  // The list is empty, so the editors have no rule to write to and stay disabled.
  EXPECT_FALSE(form->ConditionEdit()->isEnabled());
  EXPECT_FALSE(form->BoldBox()->isEnabled());

  form->AddRule(QStringLiteral("Positionen.Menge > 3"));
  form->AddRule(QStringLiteral("   "));
  form->AddRule(QStringLiteral("Positionen.Menge < 0"));
  // A rule without a condition would be an empty line in the list; the placeholder makes it
  // visible and selectable.
  EXPECT_EQ(form->List()->item(1)->text(), QStringLiteral("(ohne Bedingung)"));
  form->SelectRule(0);
  EXPECT_FALSE(form->UseFont()->isChecked());
  // Choosing bold switches on the font part of the rule by itself, as the setting would otherwise
  // have no effect.
  form->BoldBox()->setChecked(true);
  EXPECT_TRUE(form->UseFont()->isChecked());
  EXPECT_TRUE(form->Rules()[0].SetFont);
  EXPECT_TRUE(form->Rules()[0].Bold);
  // The alpha byte 0x80 must survive the colour box, which is why a half transparent colour is
  // used.
  form->FillBox()->PickColor(0x80FF0000u);
  form->UseFill()->setChecked(true);
  EXPECT_EQ(form->Rules()[0].FillColor, 0x80FF0000u);

  // Moves at the ends do nothing.
  form->MoveSelected(-1);
  EXPECT_EQ(form->SelectedRule(), 0);
  EXPECT_EQ(form->Rules()[0].Condition, QStringLiteral("Positionen.Menge > 3"));
  form->SelectRule(2);
  form->MoveSelected(1);
  EXPECT_EQ(form->SelectedRule(), 2);
  // Swaps rules 2 and 3; the selection follows the moved rule to index 1, and the blank one drops
  // to index 2.
  form->MoveSelected(-1);
  EXPECT_EQ(form->SelectedRule(), 1);
  EXPECT_EQ(form->Rules()[1].Condition, QStringLiteral("Positionen.Menge < 0"));
  EXPECT_TRUE(form->Rules()[2].Condition.trimmed().isEmpty());
  // Undoes the swap, so that the blank rule is at index 1 again, as the next check expects.
  form->MoveSelected(1);

  // Rule 2 (blank) blocks accepting and is selected.
  form->SelectRule(0);
  form->Accept();
  // Messages count rules from 1, the selection counts from 0, so "Regel 2" is index 1.
  EXPECT_EQ(form->MessageText(), QStringLiteral("Regel 2: bitte eine Bedingung angeben."));
  EXPECT_EQ(form->SelectedRule(), 1);
  EXPECT_EQ(r.Calls, 0);

  // The assistant's result lands in the rule it was opened for, and is dropped after another selection.
  ASSERT_TRUE(form->EditCondition());
  TkrFormulaForm *assistant = DialogsOpenAssistant();
  ASSERT_TRUE(assistant);
  EXPECT_EQ(assistant->windowTitle(), QStringLiteral("Formel-Assistent – Bedingung"));
  assistant->ExpressionMemo()->setPlainText(QStringLiteral("Positionen.Menge = 5"));
  // The assistant works apart from the dialog; its text reaches the rule through the callback when
  // it is accepted.
  assistant->Accept();
  EXPECT_EQ(form->Rules()[1].Condition, QStringLiteral("Positionen.Menge = 5"));
  EXPECT_EQ(form->MessageText(), QString());
  ASSERT_TRUE(form->EditCondition());
  assistant = DialogsOpenAssistant();
  // The selection changes while the assistant is open. Writing its result now would hit a rule it
  // was not opened for, so both rules must stay as they are.
  form->SelectRule(2);
  assistant->ExpressionMemo()->setPlainText(QStringLiteral("1 = 1"));
  assistant->Accept();
  EXPECT_EQ(form->Rules()[1].Condition, QStringLiteral("Positionen.Menge = 5"));
  EXPECT_EQ(form->Rules()[2].Condition, QStringLiteral("Positionen.Menge < 0"));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  SaveArtefact(form, QStringLiteral("dialog-highlights.png"));
  // All three rules have a condition by now, so accepting goes through.
  form->Accept();
  ASSERT_EQ(r.Calls, 1);
  std::vector<TkrHighlight> back;
  KrHighlightsFromJson(r.Value, back);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_TRUE(back[0].Bold);
  EXPECT_TRUE(back[0].SetFill);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Valid JSON, but an object where a list is expected, which is refused as well.
  EXPECT_THROW(TkrHighlightsForm::Edit(nullptr, QString(), QStringLiteral("{}"), r.Callback()), EkrError);
}

TEST(DesignerDialogs, HighlightsWithoutRulesAcceptAnEmptyList)
{
  TParamResult r;
  TkrHighlightsForm *form = TkrHighlightsForm::Edit(nullptr, QString(), QString(), r.Callback());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Bedingte Formatierung"));
  // Without a selected rule there is no condition to edit, so no assistant opens. The missing
  // report and the empty name are accepted too, the latter shortening the title.
  EXPECT_EQ(form->EditCondition(), nullptr);
  form->Accept();
  EXPECT_EQ(r.Calls, 1);
  EXPECT_TRUE(r.Accepted);
  // An empty list is a valid result and a way to remove all rules from an object.
  EXPECT_EQ(r.Value, KrHighlightsToJson({}));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(DesignerDialogs, TableCellsRowsColumnsSpansSizesAndFormula)
{
  // Widths are typed and shown with a decimal comma below, so the German locale has to last for
  // the whole test.
  TGermanLocale locale;
  TPanelReport data;
  data.Table->SetColCount(3);
  data.Table->SetRowCount(3);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      data.Table->SetCell(r, c, KrNewTableCell(QStringLiteral("%1%2").arg(r).arg(c)));
  // Three different heights make it visible which row a height belongs to after inserting and
  // deleting.
  data.Table->RowHeights = {6000, 7000, 9000};
  TParamResult res;
  TkrTableCellsForm *form = TkrTableCellsForm::Edit(data.Report.get(), QStringLiteral("table_1"), data.Table->CellsToText(), res.Callback());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Tabelle – Zellen (table_1)"));
  EXPECT_EQ(form->InfoLabel()->text(), QStringLiteral("Zelle Zeile 1, Spalte 1"));
  // Columns are 120 px apart and rows 28 px, so cell (1, 2) is at x = 36 + 2 x 120 and y = 22 +
  // 28. The edit is 2 px smaller than its place in both directions.
  EXPECT_EQ(form->CellEdit(1, 2)->geometry(), QRect(36 + 240, 22 + 28, 118, 26));

  // "+ Spalte" at (0, 1): the new column 2 is empty, the old columns 2 and 3 move right.
  form->SelectCell(0, 1);
  form->InsertColumn();
  // The form edits its own table, so the changes reach the caller only as text when the dialog is
  // accepted.
  TkrTableObject *t = form->Table();
  ASSERT_EQ(t->ColCount(), 4);
  EXPECT_EQ(form->SelectedRow(), 0);
  // The new column goes behind the selected one and becomes the selection.
  EXPECT_EQ(form->SelectedCol(), 2);
  EXPECT_EQ(t->GetCell(0, 2).Text, QString());
  EXPECT_EQ(t->GetCell(0, 3).Text, QStringLiteral("02"));
  EXPECT_EQ(t->GetCell(2, 1).Text, QStringLiteral("21"));

  // "+ Zeile" on the last row appends an empty row with the former last row's height.
  form->SelectCell(2, 0);
  form->InsertRow();
  ASSERT_EQ(t->RowCount(), 4);
  EXPECT_EQ(t->RowHeights[3], 9000);
  EXPECT_EQ(t->GetCell(3, 0).Text, QString());
  EXPECT_EQ(form->SelectedRow(), 3);
  // "– Zeile" removes the selected row's height.
  form->SelectCell(1, 0);
  form->DeleteRow();
  EXPECT_EQ(t->RowCount(), 3);
  // Before the deletion the heights were 6000, 7000, 9000 and 9000; the entry at index 1 is the
  // one that goes.
  EXPECT_EQ(t->RowHeights, (std::vector<TkrLength>{6000, 9000, 9000}));
  EXPECT_EQ(t->GetCell(1, 0).Text, QStringLiteral("20"));

  // A span of 9 in column 2 of a 4-column table is stored as 2.
  form->SelectCell(0, 2);
  form->SpanEdit()->setText(QStringLiteral("9"));
  form->CommitFormat();
  // Only columns 2 and 3 remain from there on: 4 - 2 = 2, so a span cannot reach past the table's
  // edge.
  EXPECT_EQ(t->GetCell(0, 2).ColSpan, 2);
  form->SpanEdit()->setText(QStringLiteral("x"));
  form->CommitFormat();
  // Input that is not a number leaves the stored span alone.
  EXPECT_EQ(t->GetCell(0, 2).ColSpan, 2);

  // Widths of 0,5 and 600 are not taken; 45,5 is.
  const TkrLength width = t->ColWidths[2];
  for (const char *text : {"0,5", "600", "abc"}) {
    form->WidthEdit()->setText(QString::fromUtf8(text));
    form->CommitSize();
    EXPECT_EQ(t->ColWidths[2], width) << text;
    // After a refused entry the field shows the stored width again, so display and table do not
    // drift apart.
    EXPECT_EQ(form->WidthEdit()->text(), KrLocaleNumber(KrLengthToMm(width))) << text;
  }
  form->WidthEdit()->setText(QStringLiteral("45,5"));
  form->CommitSize();
  // Millimetres to thousandths: 45.5 x 1000 = 45500.
  EXPECT_EQ(t->ColWidths[2], 45500);
  form->HeightEdit()->setText(QStringLiteral("201"));
  form->CommitSize();
  // A height of 201 mm is refused, and the row keeps its 6 mm.
  EXPECT_EQ(t->RowHeights[0], 6000);

  // No fill shows 0xffe8ecf1 unticked; ticking stores that colour.
  EXPECT_FALSE(form->UseFillBox()->isChecked());
  EXPECT_EQ(form->FillBox()->Color(), 0xffe8ecf1u);
  form->UseFillBox()->setChecked(true);
  EXPECT_EQ(t->GetCell(0, 2).FillColor, 0xffe8ecf1u);
  form->UseFillBox()->setChecked(false);
  // "No fill" is stored as a colour with alpha 0, not as a separate flag.
  EXPECT_EQ(t->GetCell(0, 2).FillColor, 0x00ffffffu);
  form->BoldBox()->setChecked(true);
  // The third entry of the box stands for right alignment.
  form->AlignBox()->setCurrentIndex(2);
  EXPECT_TRUE(t->GetCell(0, 2).Bold);
  EXPECT_EQ(t->GetCell(0, 2).Align, TkrHAlign::haRight);

  // The assistant's expression is appended in brackets.
  form->SelectCell(0, 0);
  ASSERT_TRUE(form->EditFormula());
  TkrFormulaForm *assistant = DialogsOpenAssistant();
  ASSERT_TRUE(assistant);
  EXPECT_EQ(assistant->windowTitle(), QStringLiteral("Formel-Assistent – Zelle 1/1"));
  assistant->ExpressionMemo()->setPlainText(QStringLiteral("SUM(x)"));
  assistant->Accept();
  EXPECT_EQ(t->GetCell(0, 0).Text, QStringLiteral("00[SUM(x)]"));
  // The new text must appear in the grid's edit as well as in the table, or the next keystroke
  // would write the old text back.
  EXPECT_EQ(form->CellEdit(0, 0)->text(), QStringLiteral("00[SUM(x)]"));

  // Typing writes the cell.
  form->SelectCell(1, 1);
  QTest::keyClicks(form->CellEdit(1, 1), QStringLiteral("!"));
  // This row was the third at first and moved up when row 1 was deleted, hence "21" and not "11".
  EXPECT_EQ(t->GetCell(1, 1).Text, QStringLiteral("21!"));

  // The last row and column cannot be removed; rows go from the selected one.
  while (t->RowCount() > 1)
    form->DeleteRow();
  // One more call with a single row left: it must change nothing.
  form->DeleteRow();
  EXPECT_EQ(t->RowCount(), 1);
  EXPECT_EQ(t->GetCell(0, 0).Text, QStringLiteral("00[SUM(x)]"));
  EXPECT_EQ(form->CellEdit(0, 0)->text(), QStringLiteral("00[SUM(x)]"));
  SaveArtefact(form, QStringLiteral("dialog-cells.png"));
  form->Accept();
  ASSERT_EQ(res.Calls, 1);
  TkrTableObject back;
  // Reading the text into a fresh table checks that the row and column counts survive the way
  // through the caller.
  back.CellsFromText(res.Value);
  EXPECT_EQ(back.RowCount(), 1);
  EXPECT_EQ(back.ColCount(), 4);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Focusing a cell selects it, and inserting or deleting rebuilds the grid of edits, during which
// the focus can jump to another cell. Such a jump must not be taken for a selection by the user.
TEST(DesignerDialogs, TableCellsSelectionSurvivesTheFocusMovingDuringARebuild)
{
  TPanelReport data;
  TkrTableCellsForm *form = TkrTableCellsForm::Edit(data.Report.get(), QString(), data.Table->CellsToText(), [](bool, const QString &) {});
  // Widgets only receive the focus in an active window, so without this the focus checks would
  // fail.
  QApplication::setActiveWindow(form);
  form->CellEdit(2, 1)->setFocus();
  ASSERT_TRUE(form->CellEdit(2, 1)->hasFocus());
  EXPECT_EQ(form->SelectedRow(), 2);
  EXPECT_EQ(form->SelectedCol(), 1);
  form->DeleteRow();
  EXPECT_EQ(form->Table()->RowCount(), 2);
  // Row 2 no longer exists, so the selection moves to the new last row, while the column stays.
  EXPECT_EQ(form->SelectedRow(), 1);
  EXPECT_EQ(form->SelectedCol(), 1);
  form->CellEdit(0, 2)->setFocus();
  form->InsertColumn();
  EXPECT_EQ(form->SelectedRow(), 0);
  // The column after the focused one is new and selected: 2 becomes 3, with the row unchanged.
  EXPECT_EQ(form->SelectedCol(), 3);
  form->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(DesignerDialogs, BaseValidationCancelForAndCallbacksOnce)
{
  TPanelReport a, b;
  QList<bool> results;
  int otherCalls = 0;
  auto done = [&](bool AAccepted, const QString &) { results << AAccepted; };
  // A failing check neither closes nor calls back.
  TkrHighlightsForm *first = TkrHighlightsForm::Edit(a.Report.get(), QString(), QString(), done);
  // A rule with an empty condition makes the check fail.
  first->AddRule(QString());
  first->OkButton()->click();
  EXPECT_TRUE(first->isVisible());
  EXPECT_TRUE(results.isEmpty());
  // The label is found by its object name; its text colour marks the message as an error.
  EXPECT_EQ(QColor(first->findChild<QLabel *>(QStringLiteral("DialogMessage"))->palette().color(QPalette::WindowText)).rgba(),
            0xffc62828u);
  // A dialog of another class for the same report: CancelFor belongs to the common base and must
  // close both kinds.
  TkrTableCellsForm::Edit(a.Report.get(), QString(), a.Table->CellsToText(), done);
  QPointer<TkrHighlightsForm> other =
    TkrHighlightsForm::Edit(b.Report.get(), QString(), QString(), [&](bool, const QString &) { ++otherCalls; });
  // Null closes nothing, although dialogs are open.
  TkrDialogForm::CancelFor(nullptr);
  EXPECT_TRUE(results.isEmpty());
  TkrDialogForm::CancelFor(a.Report.get());
  // One answer per dialog, and the earlier refused attempt has left no extra entry.
  EXPECT_EQ(results, (QList<bool>{false, false}));
  EXPECT_TRUE(other && other->isVisible());
  EXPECT_EQ(otherCalls, 0);
  // The cancel button ends the dialog through the same path as closing it: one callback, then
  // deletion, which the guarded pointer shows as null.
  other->CancelButton()->click();
  EXPECT_EQ(otherCalls, 1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(other);
}
