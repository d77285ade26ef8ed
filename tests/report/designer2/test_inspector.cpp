// The object inspector: rows by category, the length and number reader, keys, the " ¶ " marker,
// refresh without rebuild, base-report resets, events; and the multi-line text editor.
#include "Designer2TestHelpers.h"

#include "report/designer/kivReport.Designer.InspectorFrame.h"
#include "report/designer/kivReport.Designer.TextEditor.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace kivDesigner2Test;

namespace {

// Member order matters: the locale is set before any widget formats a number, and Data is built
// before Frame, so the frame is destroyed while the report it displays still exists. Errors and
// Changed record what the two callbacks receive, in call order, so a test can check both the
// content and the number of notifications.
struct TInspectorFixture {
  TGermanLocale Locale;
  TPanelReport Data;
  TkrInspectorFrame Frame;
  QStringList Errors;
  QStringList Changed;

  TInspectorFixture()
  {
    Frame.resize(320, 700);
    Frame.OnError = [this](QObject *, const QString &AMessage) { Errors << AMessage; };
    Frame.OnPropertyChanged = [this](QObject *, TkrElement *, const QString &AKey) { Changed << AKey; };
  }
  // Gives null when the key's editor is another kind of widget, such as a combo box. Type uses the
  // result unchecked, so call it only with keys that are edited in a plain line.
  QLineEdit *Edit(const QString &AKey) { return qobject_cast<QLineEdit *>(Frame.EditorFor(AKey)); }
  // Replaces the whole text and then sends Return, because setText alone counts as a change by
  // code and not as finished input. The Return key is what makes the frame read and store the
  // value.
  void Type(const QString &AKey, const QString &AText)
  {
    QLineEdit *edit = Edit(AKey);
    edit->setText(AText);
    QTest::keyClick(edit, Qt::Key_Return);
  }
};

} // namespace

TEST(InspectorReader, LengthAndNumberTable)
{
  // Micrometres counts only where Ok is true; the refused rows carry 0 as filler.
  struct TCase {
    const char *Text;
    bool Ok;
    TkrLength Micrometres;
  };
  // Millimetres times 1000 give the stored value, so "12,5" becomes 12500. A unit suffix is
  // dropped and not converted, which is why "3pt" gives 3000. The upper limit sits between the
  // last two numbers: 999999,5 is accepted as 999999500, while 1000000 is refused. With two commas
  // "1,000,000" is no number either.
  const TCase cases[] = {{"12,5", true, 12500}, {"12.5", true, 12500}, {"12,5mm", true, 12500}, {" 12,5 MM ", true, 12500},
                         {"3pt", true, 3000},    {"-4", true, -4000},   {"abc", false, 0},       {"", false, 0},
                         {"1,000,000", false, 0}, {"1000000", false, 0}, {"999999,5", true, 999999500}, {"nan", false, 0}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Text);
    if (c.Ok) {
      EXPECT_EQ(KrInspectorReadLength(QString::fromUtf8(c.Text), QStringLiteral("Breite")), c.Micrometres);
    } else {
      // The message has to be compared as well, so the exception is caught by hand. ADD_FAILURE is
      // reached when the reader returns normally for text it should refuse.
      try {
        KrInspectorReadLength(QString::fromUtf8(c.Text), QStringLiteral("Breite"));
        ADD_FAILURE() << "accepted";
      } catch (const EkrError &E) {
        // The message quotes the input unchanged, so the empty row expects a pair of quotes with
        // nothing between them.
        EXPECT_EQ(E.Message(), QStringLiteral("Breite: \"%1\" ist keine Länge in mm.").arg(QString::fromUtf8(c.Text)));
      }
    }
  }
  // The Try variant reports failure through its result instead of throwing. It drops a suffix too,
  // but a suffix without digits, as in "pt", is not a number.
  double v = 0;
  EXPECT_TRUE(KrInspectorTryReadNumber(QStringLiteral("10,25pt"), v));
  EXPECT_DOUBLE_EQ(v, 10.25);
  EXPECT_FALSE(KrInspectorTryReadNumber(QStringLiteral("pt"), v));
}

TEST(Inspector, TextObjectRowsByCategoryWithEditorsByKind)
{
  TInspectorFixture f;
  f.Frame.ShowElement(f.Data.Report.get(), f.Data.Text);
  EXPECT_EQ(f.Frame.HeaderLabel()->text(), QStringLiteral("Textfeld  ") + f.Data.Text->Name());
  EXPECT_GE(f.Frame.CategoryCount(), 3);
  EXPECT_EQ(f.Frame.Tabs()->tabText(0), QStringLiteral("Eigenschaften"));
  EXPECT_EQ(f.Frame.Tabs()->tabText(1), QStringLiteral("Ereignisse"));
  // An ASSERT, because the following lines dereference the label and a null pointer would end the
  // whole test program.
  ASSERT_TRUE(f.Frame.LabelFor(QStringLiteral("width")));
  EXPECT_EQ(f.Frame.LabelFor(QStringLiteral("width"))->text(), QStringLiteral("Breite"));
  EXPECT_EQ(f.Frame.LabelFor(QStringLiteral("width"))->width(), 108);
  // The label's parent is the row widget. Row height and hiding are therefore checked on the
  // parent, here and in the collapse checks below.
  EXPECT_EQ(f.Frame.LabelFor(QStringLiteral("width"))->parentWidget()->height(), 21);
  EXPECT_EQ(f.Edit(QStringLiteral("width"))->text(), QStringLiteral("10"));
  // The unit is a separate label inside the line edit, found by its object name. The text of the
  // edit stays a bare "10" that the reader can parse.
  EXPECT_TRUE(f.Edit(QStringLiteral("width"))->findChild<QLabel *>(QStringLiteral("unit")));
  EXPECT_TRUE(qobject_cast<QComboBox *>(f.Frame.EditorFor(QStringLiteral("fontSize"))));
  EXPECT_EQ(qobject_cast<QComboBox *>(f.Frame.EditorFor(QStringLiteral("fontSize")))->count(), 16);
  EXPECT_TRUE(qobject_cast<TkrColorBox *>(f.Frame.EditorFor(QStringLiteral("color"))));
  EXPECT_GE(f.Frame.EventCount(), 1);
  EXPECT_EQ(f.Frame.EventHint()->text(), QStringLiteral("\"(neu)\" legt eine Prozedur im Skript an, Doppelklick springt hinein."));

  // Collapsing a category hides its rows and survives another element.
  f.Frame.SetCategoryCollapsed(QStringLiteral("Position"), true);
  // The frame is never shown in this test, so isVisible would be false for expanded rows too.
  // isHidden looks at the row's own hide flag and works without a window on screen.
  EXPECT_TRUE(f.Frame.LabelFor(QStringLiteral("width"))->parentWidget()->isHidden());
  f.Frame.ShowElement(f.Data.Report.get(), f.Data.Table);
  // The label is looked up again because showing another element may have replaced the widgets.
  // The collapsed state belongs to the category name in the frame and not to the element, so the
  // table's width row starts hidden.
  EXPECT_TRUE(f.Frame.LabelFor(QStringLiteral("width"))->parentWidget()->isHidden());
  f.Frame.SetCategoryCollapsed(QStringLiteral("Position"), false);
  EXPECT_FALSE(f.Frame.LabelFor(QStringLiteral("width"))->parentWidget()->isHidden());
}

TEST(Inspector, LengthEditsStoreMicrometresAndReportUnreadableText)
{
  TInspectorFixture f;
  f.Frame.show();
  f.Frame.ShowElement(f.Data.Report.get(), f.Data.Text);
  f.Type(QStringLiteral("width"), QStringLiteral("12,5"));
  EXPECT_EQ(f.Data.Text->Width(), 12500);
  // After storing, the editor shows the value in the German form with a comma, and the one edit
  // has raised one change notification.
  EXPECT_EQ(f.Edit(QStringLiteral("width"))->text(), QStringLiteral("12,5"));
  EXPECT_EQ(f.Changed, QStringList{QStringLiteral("width")});

  f.Type(QStringLiteral("width"), QStringLiteral("abc"));
  // Refused input has three effects checked here: one error, the editor back at the last stored
  // text "12,5", and an unchanged width. The ASSERT protects the call to first() below, which
  // needs a non-empty list.
  ASSERT_EQ(f.Errors.size(), 1);
  EXPECT_EQ(f.Errors.first(), QStringLiteral("Breite: \"abc\" ist keine Länge in mm."));
  EXPECT_EQ(f.Edit(QStringLiteral("width"))->text(), QStringLiteral("12,5"));
  EXPECT_EQ(f.Data.Text->Width(), 12500);

  f.Type(QStringLiteral("width"), QStringLiteral("1000000"));
  // The number is readable but outside the accepted range, so it takes the same path as "abc" and
  // the width stays at 12500.
  EXPECT_EQ(f.Errors.size(), 2);
  EXPECT_EQ(f.Data.Text->Width(), 12500);

  // Up and Down step by 0,5 mm, with Shift by 5 mm.
  f.Type(QStringLiteral("height"), QStringLiteral("10"));
  // The arrow key stores at once, without Return: 10 mm minus 0,5 mm gives "9,5" in the editor and
  // 9500 in the object.
  QTest::keyClick(f.Edit(QStringLiteral("height")), Qt::Key_Down);
  EXPECT_EQ(f.Edit(QStringLiteral("height"))->text(), QStringLiteral("9,5"));
  EXPECT_EQ(f.Data.Text->Height(), 9500);
  f.Type(QStringLiteral("height"), QStringLiteral("10"));
  // Starts from 10 again, so the Shift step gives 10 - 5 = 5 mm. The plain Up that follows adds
  // 0,5 mm and leaves 5500.
  QTest::keyClick(f.Edit(QStringLiteral("height")), Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(f.Edit(QStringLiteral("height"))->text(), QStringLiteral("5"));
  EXPECT_EQ(f.Data.Text->Height(), 5000);
  QTest::keyClick(f.Edit(QStringLiteral("height")), Qt::Key_Up);
  EXPECT_EQ(f.Data.Text->Height(), 5500);

  // Esc puts back the stored value without applying.
  f.Edit(QStringLiteral("height"))->setText(QStringLiteral("77"));
  // The 77 was only put into the editor and never committed, so Esc has to fetch the text from the
  // object, which still holds 5500.
  QTest::keyClick(f.Edit(QStringLiteral("height")), Qt::Key_Escape);
  EXPECT_EQ(f.Edit(QStringLiteral("height"))->text(), QStringLiteral("5,5"));
  EXPECT_EQ(f.Data.Text->Height(), 5500);
}

TEST(Inspector, PilcrowOnlyForTheTextKeyAndUnchangedValuesApplyNothing)
{
  TInspectorFixture f;
  // Line breaks are stored as CR LF. A one-line editor cannot show them, so the frame turns them
  // into " ¶ " for display and back into CR LF when the text is applied.
  f.Data.Text->SetText(QStringLiteral("Zeile 1\r\nZeile 2"));
  f.Data.Text->DisplayFormat = QStringLiteral("a ¶ b");
  f.Frame.ShowElement(f.Data.Report.get(), f.Data.Text);
  EXPECT_EQ(f.Edit(QStringLiteral("text"))->text(), QStringLiteral("Zeile 1 ¶ Zeile 2"));
  f.Type(QStringLiteral("text"), QStringLiteral("A ¶ B ¶ C"));
  EXPECT_EQ(f.Data.Text->Text, QStringLiteral("A\r\nB\r\nC"));
  // For other keys the sign is ordinary content. Translating it here as well would put line breaks
  // into a display format.
  f.Type(QStringLiteral("displayFormat"), QStringLiteral("x ¶ y"));
  EXPECT_EQ(f.Data.Text->DisplayFormat, QStringLiteral("x ¶ y"));
  f.Changed.clear();
  // Applying the value already stored counts as success but raises no change. False is kept for
  // failures such as the unknown key below.
  EXPECT_TRUE(f.Frame.ApplyValue(QStringLiteral("displayFormat"), QStringLiteral("x ¶ y")));
  // The comparison is made on the value and not on the typed text: "10,0" differs from the
  // displayed "10", yet both mean 10000, so Changed stays empty.
  f.Type(QStringLiteral("width"), QStringLiteral("10,0"));
  EXPECT_TRUE(f.Changed.isEmpty());
  EXPECT_FALSE(f.Frame.ApplyValue(QStringLiteral("noSuchKey"), QStringLiteral("1")));
}

TEST(Inspector, CheckComboAndColourEditorsApplyAtOnce)
{
  TInspectorFixture f;
  f.Frame.ShowElement(f.Data.Report.get(), f.Data.Text);
  // setChecked emits the toggle signal even when called from code, so no key press is needed to
  // store the value.
  qobject_cast<QCheckBox *>(f.Frame.EditorFor(QStringLiteral("bold")))->setChecked(true);
  EXPECT_TRUE(f.Data.Text->Bold);
  auto *align = qobject_cast<QComboBox *>(f.Frame.EditorFor(QStringLiteral("align")));
  ASSERT_TRUE(align);
  align->setCurrentIndex(2);
  EXPECT_EQ(f.Data.Text->Align, TkrHAlign::haRight);
  // The colour carries 0x80 in its top byte, which must reach the object unchanged along with the
  // lower three.
  qobject_cast<TkrColorBox *>(f.Frame.EditorFor(QStringLiteral("color")))->PickColor(0x80123456u);
  EXPECT_EQ(f.Data.Text->Color, 0x80123456u);
  auto *size = qobject_cast<QComboBox *>(f.Frame.EditorFor(QStringLiteral("fontSize")));
  const int index = size->findText(QStringLiteral("14"));
  size->setCurrentIndex(index);
  // Qt emits activated for a choice made by the user and not for setCurrentIndex, so the test
  // emits it by hand to take the path of a real selection.
  emit size->activated(index);
  EXPECT_DOUBLE_EQ(f.Data.Text->FontSize, 14);
  // The size box is editable. Free text such as "10,5" is not among its entries and is committed
  // by Return in the inner line edit.
  size->setEditText(QStringLiteral("10,5"));
  QTest::keyClick(size->lineEdit(), Qt::Key_Return);
  EXPECT_DOUBLE_EQ(f.Data.Text->FontSize, 10.5);
  EXPECT_EQ(size->currentText(), QStringLiteral("10,5"));
  size->setEditText(QStringLiteral("gross"));
  QTest::keyClick(size->lineEdit(), Qt::Key_Return);
  // value(0) gives an empty string when no error arrived, so the comparison fails cleanly instead
  // of reading past the end of the list. The wording is that of a plain number, not of a length in
  // mm.
  EXPECT_EQ(f.Errors.value(0), QStringLiteral("Größe: \"gross\" ist keine Zahl."));
  EXPECT_EQ(size->currentText(), QStringLiteral("10,5"));
  // fontSize appears twice, for 14 and for 10,5. The refused "gross" adds no entry.
  EXPECT_EQ(f.Changed, (QStringList{QStringLiteral("bold"), QStringLiteral("align"), QStringLiteral("color"),
                                     QStringLiteral("fontSize"), QStringLiteral("fontSize")}));
}

TEST(Inspector, SameElementRefreshesKeepingTheCaretAndAnotherRebuilds)
{
  TInspectorFixture f;
  f.Frame.show();
  f.Frame.ShowElement(f.Data.Report.get(), f.Data.Text);
  // Taken after the first display, so the later checks measure only what the next ShowElement
  // calls add.
  const int builds = f.Frame.RebuildCount();
  QLineEdit *text = f.Edit(QStringLiteral("text"));
  // A widget reports focus only while its window is active, so the frame is activated before
  // setFocus.
  QApplication::setActiveWindow(&f.Frame);
  text->setFocus();
  ASSERT_TRUE(text->hasFocus());
  text->setText(QStringLiteral("Hallo Welt"));
  // setText leaves the caret at the end, position 10. Moving it to 5 makes a refresh that rewrites
  // the text visible, because that would send the caret back to the end.
  text->setCursorPosition(5);
  // The width is changed directly in the object, behind the frame's back. Showing the same element
  // again must pick up 33 mm while keeping the widgets, which the pointer comparison proves.
  f.Data.Text->SetWidth(33000);
  f.Frame.ShowElement(f.Data.Report.get(), f.Data.Text);
  EXPECT_EQ(f.Frame.RebuildCount(), builds);
  EXPECT_EQ(f.Edit(QStringLiteral("text")), text);
  EXPECT_EQ(text->cursorPosition(), 5);
  EXPECT_EQ(f.Edit(QStringLiteral("width"))->text(), QStringLiteral("33"));

  // The new object has the same type as the first, so the rebuild depends on which element is
  // shown and not on its kind.
  auto *other = f.Data.Data->AddObject<TkrTextObject>();
  f.Frame.ShowElement(f.Data.Report.get(), other);
  EXPECT_EQ(f.Frame.RebuildCount(), builds + 1);
  EXPECT_EQ(f.Frame.HeaderLabel()->text(), QStringLiteral("Textfeld  ") + other->Name());
}

TEST(Inspector, ResetToBaseOnlyForOverriddenKeys)
{
  TInspectorFixture f;
  // The order matters: the values present at this point become the base, and the width set
  // afterwards counts as an override. The bold label marks such a key.
  f.Data.Text->MarkInherited();
  f.Data.Text->SetWidth(40000);
  f.Frame.ShowElement(f.Data.Report.get(), f.Data.Text);
  EXPECT_TRUE(f.Frame.LabelFor(QStringLiteral("width"))->font().bold());
  EXPECT_FALSE(f.Frame.LabelFor(QStringLiteral("height"))->font().bold());
  // The menu action has no key of its own. PreparePopup sets the key it acts on and whether it is
  // enabled, so it must run before trigger.
  f.Frame.PreparePopup(QStringLiteral("height"));
  EXPECT_FALSE(f.Frame.miResetToBase->isEnabled());
  EXPECT_FALSE(f.Frame.ResetToBase(QStringLiteral("height")));
  f.Frame.PreparePopup(QStringLiteral("width"));
  ASSERT_TRUE(f.Frame.miResetToBase->isEnabled());
  f.Frame.miResetToBase->trigger();
  // The base value of 10 mm returns in the object, the editor and the label font. The refused
  // attempt on height has left no entry in Changed.
  EXPECT_EQ(f.Data.Text->Width(), 10000);
  EXPECT_EQ(f.Edit(QStringLiteral("width"))->text(), QStringLiteral("10"));
  EXPECT_FALSE(f.Frame.LabelFor(QStringLiteral("width"))->font().bold());
  EXPECT_EQ(f.Changed, QStringList{QStringLiteral("width")});
}

TEST(Inspector, EventsNewRoutineAndElementsWithoutEvents)
{
  TInspectorFixture f;
  QStringList news;
  // The routine list has to be available when the combo box is filled. It then holds three
  // entries: an empty one, the single routine and "(neu)".
  f.Frame.OnGetEventRoutines = [] { return QStringList{QStringLiteral("Kopf_Drucken")}; };
  f.Frame.OnEventNew = [&](QObject *, TkrElement *, const QString &AKey) { news << AKey; };
  f.Frame.ShowElement(f.Data.Report.get(), f.Data.Text);
  auto *combo = qobject_cast<QComboBox *>(f.Frame.EditorFor(QStringLiteral("onBeforePrint")));
  ASSERT_TRUE(combo);
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(2), QStringLiteral("(neu)"));
  combo->setCurrentIndex(2);
  emit combo->activated(2);
  EXPECT_EQ(news, QStringList{QStringLiteral("onBeforePrint")});
  // "(neu)" is a command and not a value. The callback here stores no routine name, so the box
  // falls back to the empty entry instead of staying on "(neu)".
  EXPECT_EQ(combo->currentText(), QString());
  combo->setCurrentIndex(1);
  emit combo->activated(1);
  EXPECT_EQ(f.Data.Text->OnBeforePrint(), QStringLiteral("Kopf_Drucken"));

  f.Frame.ShowElement(f.Data.Report.get(), f.Data.Page);
  EXPECT_EQ(f.Frame.EventCount(), 0);
  EXPECT_EQ(f.Frame.EventHint()->text(), QStringLiteral("Dieses Element hat keine Ereignisse."));
  // A report without an element means the report itself, while null for both means nothing is
  // selected. Each case has its own header text.
  f.Frame.ShowElement(f.Data.Report.get(), nullptr);
  EXPECT_EQ(f.Frame.HeaderLabel()->text(), QStringLiteral("Bericht"));
  f.Frame.ShowElement(nullptr, nullptr);
  EXPECT_EQ(f.Frame.HeaderLabel()->text(), QStringLiteral("Keine Auswahl"));
}

TEST(Inspector, DialogAndFormulaButtonsRaiseTheirEvents)
{
  TInspectorFixture f;
  QStringList dialogs, formulas;
  f.Frame.OnDialogEdit = [&](QObject *, TkrElement *, const QString &AKey) { dialogs << AKey; };
  f.Frame.OnExpressionEdit = [&](QObject *, TkrElement *, const QString &AKey) { formulas << AKey; };
  f.Frame.ShowElement(f.Data.Report.get(), f.Data.Table);
  f.Frame.ClickDialogButton(QStringLiteral("cells"));
  EXPECT_EQ(dialogs, QStringList{QStringLiteral("cells")});
  // An unknown key is ignored: no callback runs and the count stays at 1.
  f.Frame.ClickDialogButton(QStringLiteral("noSuchKey"));
  EXPECT_EQ(dialogs.size(), 1);
  EXPECT_TRUE(formulas.isEmpty());
}

TEST(Inspector, MultiLineEditorAppliesOnlyToTheSameElement)
{
  TInspectorFixture f;
  f.Frame.SetInsertItems({QStringLiteral("[Kunde]")});
  f.Frame.ShowElement(f.Data.Report.get(), f.Data.Text);
  // The button is not part of the line edit but sits beside it in the same row, so the search
  // starts from the edit's parent.
  auto *button = f.Frame.EditorFor(QStringLiteral("text"))->parentWidget()->findChild<QToolButton *>(QStringLiteral("ellipsis"));
  ASSERT_TRUE(button);
  button->click();
  TkrTextEditorForm *form = nullptr;
  // The frame does not hand out the window it opens, so the test looks through the application's
  // top-level windows. Hidden ones are passed over, since a closed editor may still be waiting for
  // deletion.
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *e = qobject_cast<TkrTextEditorForm *>(w); e && e->isVisible())
      form = e;
  ASSERT_TRUE(form);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Text bearbeiten – Textfeld  ") + f.Data.Text->Name());
  EXPECT_EQ(form->VariableBox->itemText(form->VariableBox->count() - 1), QStringLiteral("[Kunde]"));
  // The memo separates lines with LF alone. Confirming has to turn that into the CR LF used in the
  // stored text.
  form->TextMemo->setPlainText(QStringLiteral("eins\nzwei"));
  form->btnOkClick();
  EXPECT_EQ(f.Data.Text->Text, QStringLiteral("eins\r\nzwei"));
  // Closes the windows while the fixture's frame and report are still alive.
  CloseAllWindows();
}

TEST(TextEditor, CloseBoxInsertedVariablesAndNoDuplicates)
{
  int calls = 0;
  // Starts as true so that the check for false below can pass only if the callback has really run.
  bool accepted = true;
  QString text;
  auto *form = TkrTextEditorForm::Edit(QStringLiteral("T"), QStringLiteral("ab"), {QStringLiteral("[Page]"), QStringLiteral("[X]")},
                                       [&](bool AAccepted, const QString &AText) {
                                         ++calls;
                                         accepted = AAccepted;
                                         text = AText;
                                       });
  // The count covers the placeholder and the built-in variables as well as the passed ones. Adding
  // a passed name that the box already offers would raise it.
  EXPECT_EQ(form->VariableBox->count(), 7);
  QTextCursor cursor = form->TextMemo->textCursor();
  cursor.setPosition(1);
  // textCursor returns a copy, so the moved cursor must be set back. Position 1 lies between "a"
  // and "b", where the variable is then inserted.
  form->TextMemo->setTextCursor(cursor);
  const int index = form->VariableBox->findText(QStringLiteral("[TotalPages]"));
  form->VariableBox->setCurrentIndex(index);
  emit form->VariableBox->activated(index);
  EXPECT_EQ(form->TextMemo->toPlainText(), QStringLiteral("a[TotalPages]b"));
  // Returning to the placeholder allows the same variable to be chosen again directly.
  EXPECT_EQ(form->VariableBox->currentText(), QStringLiteral("einfügen …"));
  form->close();
  // Closing the window counts as cancelling: the callback runs exactly once with false, yet still
  // receives the edited text.
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(text, QStringLiteral("a[TotalPages]b"));
  // No event loop runs in the test, so pending deletions of closed windows are carried out here
  // explicitly.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(Inspector, CategoryClickTogglesAndImageButtonLoadsAFile)
{
  TInspectorFixture f;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString png = dir.filePath(QStringLiteral("logo.png"));
  QImage pixel(4, 4, QImage::Format_ARGB32);
  pixel.fill(Qt::red);
  ASSERT_TRUE(pixel.save(png));
  auto *image = f.Data.Data->AddObject<TkrImageObject>();
  // Takes the place of the file dialog, which would otherwise wait for a user.
  f.Frame.ChooseImageFile = [&] { return png; };
  f.Frame.ShowElement(f.Data.Report.get(), image);
  QLabel *header = nullptr;
  // Category headers are found by a dynamic property and not by their text, since the text changes
  // with the arrow sign.
  for (QLabel *l : f.Frame.findChildren<QLabel *>())
    if (l->property("krTag").toString() == QStringLiteral("cat:Position"))
      header = l;
  ASSERT_TRUE(header);
  EXPECT_TRUE(header->text().startsWith(QStringLiteral("▾  ")));
  QTest::mouseClick(header, Qt::LeftButton);
  EXPECT_TRUE(f.Frame.IsCategoryCollapsed(QStringLiteral("Position")));
  // The header pointer from before the click is still used, so toggling must update the label in
  // place and not rebuild the rows.
  EXPECT_TRUE(header->text().startsWith(QStringLiteral("▸  ")));
  QTest::mouseClick(header, Qt::LeftButton);
  EXPECT_FALSE(f.Frame.IsCategoryCollapsed(QStringLiteral("Position")));

  auto *button = f.Frame.EditorFor(QStringLiteral("image"))->parentWidget()->findChild<QToolButton *>(QStringLiteral("ellipsis"));
  ASSERT_TRUE(button);
  EXPECT_EQ(button->toolTip(), QStringLiteral("Bild laden …"));
  button->click();
  EXPECT_FALSE(image->Data().isEmpty());
  // The object keeps the picture data itself and just the bare file name, so the report does not
  // depend on the temporary directory.
  EXPECT_EQ(image->FileName(), QStringLiteral("logo.png"));
  EXPECT_TRUE(f.Errors.isEmpty()) << f.Errors.join(u'|').toStdString();
}

TEST(InspectorPicture, TextAndTableObject)
{
  // Makes no comparison of its own. It passes both elements through the same frame and saves how
  // each one looks.
  TInspectorFixture f;
  f.Frame.resize(320, 760);
  f.Frame.show();
  f.Frame.ShowElement(f.Data.Report.get(), f.Data.Text);
  SaveArtefact(&f.Frame, QStringLiteral("inspector-text.png"));
  f.Frame.ShowElement(f.Data.Report.get(), f.Data.Table);
  SaveArtefact(&f.Frame, QStringLiteral("inspector-table.png"));
}
