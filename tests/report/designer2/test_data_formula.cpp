// The data panel (tree, CSV names and sizes, quoting, inserting), the messages panel, the formula
// catalogue and the formula assistant.
#include "Designer2TestHelpers.h"

#include "report/designer/kivReport.Designer.DataFrame.h"
#include "report/designer/kivReport.Designer.FormulaEditor.h"
#include "report/designer/kivReport.Designer.MessagesFrame.h"
#include "report/model/kivReport.Core.ExprCatalog.h"
#include "report/model/kivReport.Core.Expressions.h"
#include "report/render/kivReport.Rendering.Engine.h"

#include "dock/toolbar/kivToolBar.Button.h"
#include "platform/rtl/DateUtils.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTreeWidget>

using namespace kivDesigner2Test;

namespace {

// Looks through all levels of the tree for an item whose first column equals the text exactly, and
// returns the first hit. The result is null when there is none, so callers assert it before use.
QTreeWidgetItem *DataFindText(QTreeWidget *ATree, const QString &AText)
{
  const QList<QTreeWidgetItem *> found = ATree->findItems(AText, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.first();
}

// Writes the bytes unchanged into the temporary directory and returns the full path, or an empty
// string if the file cannot be opened. The file is closed when the function returns, so a reader
// called afterwards finds the whole content.
QString DataWriteFile(const QTemporaryDir &ADir, const QString &AName, const QByteArray &AData)
{
  const QString path = ADir.filePath(AName);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly))
    return {};
  f.write(AData);
  return path;
}

} // namespace

// A name stays bare if it starts with a letter or underscore and goes on with letters, digits or
// underscores; umlauts count as letters. Anything else, the empty name included, is put in
// backquotes.
TEST(IdentifierQuoting, NamesReadBackAsThemselves)
{
  struct TCase {
    const char *Name;
    const char *Written;
  };
  const TCase cases[] = {{"Kunden", "Kunden"},       {"_a1", "_a1"},           {"Umsätze", "Umsätze"},
                         {"Artikel Nr.", "`Artikel Nr.`"}, {"1a", "`1a`"},  {"a-b", "`a-b`"},
                         {"", "``"},                 {"Größe_2", "Größe_2"}};
  for (const TCase &c : cases) {
    // Names the failing table row in the test output, as the expectation itself sits in a loop.
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(KrQuoteIdentifier(QString::fromUtf8(c.Name)), QString::fromUtf8(c.Written));
  }
  // The lexer reads a quoted field back as the same field: Quelle.`Artikel Nr.` names that field.
  auto source = std::make_shared<TkrMemoryDataSource>(QStringLiteral("Positionen"));
  source->AddField(QStringLiteral("Artikel Nr."), TkrFieldType::kftText);
  source->AddRow({"X-7"});
  TkrReport report;
  report.RegisterDataSource(source);
  QString result;
  // Evaluates the expression on the source's single record, so the value only comes back if
  // quoting and lexer agree. On failure the result text is printed to show the reason.
  ASSERT_TRUE(TkrRenderEngine::PreviewExpression(&report, QStringLiteral("Positionen.") + KrQuoteIdentifier(QStringLiteral("Artikel Nr.")), result))
    << result.toStdString();
  EXPECT_EQ(result, QStringLiteral("X-7"));
}

// The folder and the last extension are dropped, characters not allowed in an identifier become
// underscores, and a leading digit gets the prefix "Daten_". So "2024 Umsätze-Q1" becomes
// "2024_Umsätze_Q1" and then "Daten_2024_Umsätze_Q1". In ".csv" the leading dot starts no
// extension, hence "_csv".
TEST(DataFrame, CsvSourceNames)
{
  const char *cases[][2] = {{"/tmp/2024 Umsätze-Q1.csv", "Daten_2024_Umsätze_Q1"},
                            {"kunden.csv", "kunden"},
                            {"a.b.txt", "a_b"},
                            {".csv", "_csv"}, {"7.csv", "Daten_7"},
                            {"-.csv", "_"}};
  for (const auto &c : cases)
    EXPECT_EQ(KrCsvSourceName(QString::fromUtf8(c[0])), QString::fromUtf8(c[1])) << c[0];
}

TEST(DataFrame, TreeGroupsQuotingAndInsertion)
{
  TPanelReport data;
  // One parameter is enough to make the "Parameter" group appear; the report without parameters in
  // the next test has three groups instead of four.
  TkrReportParameters params(1);
  params[0].Name = QStringLiteral("Jahr");
  params[0].ParamType = TkrParameterType::ptInteger;
  data.Report->SetParameters(params);
  TkrDataFrame frame;
  QStringList inserted;
  // Stands in for the formula field that would receive the text and records each expression in
  // order.
  frame.OnInsertExpression = [&](QObject *, const QString &AExpr) { inserted << AExpr; };
  frame.Fill(data.Report.get());
  ASSERT_EQ(frame.DataTree->topLevelItemCount(), 4);
  EXPECT_EQ(frame.DataTree->topLevelItem(0)->text(0), QStringLiteral("Datenquellen"));
  EXPECT_EQ(frame.DataTree->topLevelItem(1)->text(0), QStringLiteral("Parameter"));
  EXPECT_EQ(frame.DataTree->topLevelItem(3)->childCount(), 14);
  EXPECT_FALSE(frame.DataTree->topLevelItem(3)->isExpanded());
  // SelectExpression takes the expression as it would be inserted, with brackets and quoting,
  // while the item's caption shows the bare name and the type.
  EXPECT_TRUE(frame.SelectExpression(QStringLiteral("[Positionen.`Artikel Nr.`]")));
  EXPECT_EQ(frame.DataTree->currentItem()->text(0), QStringLiteral("Artikel Nr.  (Text)"));
  EXPECT_EQ(frame.SelectedSource(), QStringLiteral("Positionen"));
  EXPECT_TRUE(frame.SelectExpression(QStringLiteral("[Positionen.Menge]")));
  EXPECT_TRUE(frame.SelectExpression(QStringLiteral("[Param.Jahr]")));
  // The current item is now a parameter, so there is no CSV source that the button could remove.
  EXPECT_FALSE(frame.btnRemoveSource->isEnabled());

  QTreeWidgetItem *page = DataFindText(frame.DataTree, QStringLiteral("Page  (Seitennummer)"));
  ASSERT_TRUE(page);
  // The item is made current before the signal is sent by hand, as a real double click would do.
  // No visible window or mouse is needed.
  frame.DataTree->setCurrentItem(page);
  emit frame.DataTree->itemDoubleClicked(page, 0);
  QTreeWidgetItem *format = DataFindText(frame.DataTree, QStringLiteral("FORMAT(, '#,##0.00')"));
  ASSERT_TRUE(format);
  frame.DataTree->setCurrentItem(format);
  emit frame.DataTree->itemDoubleClicked(format, 0);
  // What is inserted differs from the caption: "Page  (Seitennummer)" yields just [Page]. The
  // FORMAT entry keeps its empty first argument for the user to fill in.
  EXPECT_EQ(inserted, (QStringList{QStringLiteral("[Page]"), QStringLiteral("[FORMAT(, '#,##0.00')]")}));
}

TEST(DataFrame, EmptyReportAndGroupItemsInsertNothing)
{
  TkrReport report;
  TkrDataFrame frame;
  frame.Fill(&report);
  QTreeWidgetItem *sources = frame.DataTree->topLevelItem(0);
  // The single child is a hint line, not a source, shown so that an empty group explains itself.
  ASSERT_EQ(sources->childCount(), 1);
  EXPECT_EQ(sources->child(0)->text(0), QStringLiteral("Keine – CSV hinzufügen oder vom Programm anmelden"));
  EXPECT_EQ(frame.DataTree->topLevelItemCount(), 3);
  // A group heading has no expression, so inserting is switched off, while adding a CSV file needs
  // nothing but a report.
  frame.DataTree->setCurrentItem(sources);
  EXPECT_FALSE(frame.btnInsertField->isEnabled());
  EXPECT_TRUE(frame.btnAddCsv->isEnabled());
  // Without a report there is nothing to add a source to: the button is disabled, and a direct
  // call returns an empty name.
  frame.Fill(nullptr);
  EXPECT_FALSE(frame.btnAddCsv->isEnabled());
  EXPECT_EQ(frame.AddCsvFile(QStringLiteral("/nonexistent.csv")), QString());
}

TEST(DataFrame, CsvFilesAddedRemovedAndRefused)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TkrReport report;
  TkrDataFrame frame;
  QStringList log;
  int changed = 0;
  frame.OnLog = [&](QObject *, const QString &AText) { log << AText; };
  frame.OnChanged = [&](QObject *) { ++changed; };
  frame.Fill(&report);
  const QString file = DataWriteFile(dir, QStringLiteral("2024 Umsätze-Q1.csv"), "Kunde;Artikel Nr.;Betrag\nA;1;2,5\nB;2;3\n");
  QString chosen = file;
  // Replaces the file dialog. The variable is captured by reference, so assigning to it later
  // decides which file the next click picks.
  frame.ChooseCsvFile = [&] { return chosen; };
  frame.btnAddCsvClick();
  // Asserted rather than expected, because reading the first entry of an empty list below would be
  // invalid.
  ASSERT_EQ(log.size(), 1);
  // The header line gives the three fields and is not counted as a record.
  EXPECT_EQ(log.first(), QStringLiteral("CSV-Datenquelle Daten_2024_Umsätze_Q1: 3 Felder, 2 Datensätze."));
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(report.CsvSourceNames(), QStringList{QStringLiteral("Daten_2024_Umsätze_Q1")});
  QTreeWidgetItem *source = frame.DataTree->topLevelItem(0)->child(0);
  EXPECT_EQ(source->text(0), QStringLiteral("Daten_2024_Umsätze_Q1  (CSV: 2024 Umsätze-Q1.csv)"));
  EXPECT_TRUE(frame.SelectExpression(QStringLiteral("[Daten_2024_Umsätze_Q1.`Artikel Nr.`]")));
  // The current item is a field, yet the button is enabled, because its parent is a CSV source.
  EXPECT_TRUE(frame.btnRemoveSource->isEnabled());

  // A missing file is still listed, marked unavailable, without fields.
  QFile::rename(file, file + QStringLiteral(".weg"));
  frame.Fill(&report);
  EXPECT_TRUE(frame.DataTree->topLevelItem(0)->child(0)->text(0).endsWith(QStringLiteral("  – nicht verfügbar")));
  EXPECT_EQ(frame.DataTree->topLevelItem(0)->child(0)->childCount(), 0);
  // The file gets its name back and the panel is filled again, so that the steps below start with
  // a source that can be read.
  QFile::rename(file + QStringLiteral(".weg"), file);
  frame.Fill(&report);

  // Too large: refused before reading, nothing added.
  const QString big = dir.filePath(QStringLiteral("gross.csv"));
  {
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Sets the size to one byte above the limit without writing that much data; the block then
    // closes the file before the panel looks at it.
    ASSERT_TRUE(f.resize(KrMaxCsvFileBytes + 1));
  }
  chosen = big;
  frame.btnAddCsvClick();
  EXPECT_EQ(log.last(), QStringLiteral("CSV nicht lesbar: Datei zu groß."));
  chosen = dir.filePath(QStringLiteral("fehlt.csv"));
  frame.btnAddCsvClick();
  EXPECT_TRUE(log.last().startsWith(QStringLiteral("CSV nicht lesbar: CSV-Datei nicht gefunden")));
  // Neither of the two refused files left an entry behind; the first source is still the only one.
  EXPECT_EQ(report.CsvSourceNames().size(), 1);

  // Selecting one of its fields is enough: the button removes the source to which the current item
  // belongs.
  frame.SelectExpression(QStringLiteral("[Daten_2024_Umsätze_Q1.Kunde]"));
  frame.btnRemoveSourceClick();
  EXPECT_EQ(log.last(), QStringLiteral("Datenquelle entfernt: Daten_2024_Umsätze_Q1"));
  EXPECT_TRUE(report.CsvSourceNames().isEmpty());
  // One notification for adding and one for removing. The refused files and the calls of Fill must
  // not report a change.
  EXPECT_EQ(changed, 2);
}

TEST(MessagesFrame, TimeStampAndTwoBlanks)
{
  TkrMessagesFrame frame;
  // A fixed clock makes the stamp predictable; 14, 5 and 9 show that single digits are padded to
  // 14:05:09.
  frame.Clock = [] { return EncodeDateTime(2026, 3, 1, 14, 5, 9, 0); };
  frame.Add(QStringLiteral("Gespeichert."));
  frame.Add(QStringLiteral("Zweite"));
  EXPECT_EQ(frame.MessageMemo->toPlainText(), QStringLiteral("14:05:09  Gespeichert.\n14:05:09  Zweite"));
  EXPECT_TRUE(frame.MessageMemo->isReadOnly());
}

TEST(FormulaCatalog, FortyTwoEntriesInFourKinds)
{
  const std::vector<TkrCatalogEntry> catalog = KrFormulaCatalog();
  ASSERT_EQ(catalog.size(), 42u);
  // One counter per kind, all starting at 0. The four expected counts add up to the 42 entries: 19
  // + 5 + 11 + 7.
  int kinds[KrCatalogKindCount] = {};
  for (const TkrCatalogEntry &e : catalog)
    ++kinds[int(e.Kind)];
  EXPECT_EQ(kinds[0], 19);
  EXPECT_EQ(kinds[1], 5);
  EXPECT_EQ(kinds[2], 11);
  EXPECT_EQ(kinds[3], 7);
  EXPECT_EQ(catalog.front().Name, QStringLiteral("IF"));
  // The bar marks where the caret goes after inserting and never reaches the text itself.
  EXPECT_EQ(catalog.front().Insert, QStringLiteral("IF(|, , )"));
  EXPECT_EQ(catalog.front().Description, QStringLiteral("Liefert \"Dann\", wenn die Bedingung wahr ist, sonst \"Sonst\" (auch IIF)."));
  EXPECT_EQ(catalog.back().Name, QStringLiteral("Line"));
  // Together with the first and last names this fixes the order of the entries, not just their
  // number.
  EXPECT_EQ(catalog[19].Group, QStringLiteral("Aggregate"));
  // A filter of blanks matches, so clearing the search field shows the entry again. The next line
  // shows that case is ignored.
  EXPECT_TRUE(catalog[0].Matches(QStringLiteral("  ")));
  EXPECT_TRUE(catalog[0].Matches(QStringLiteral("bedingung")));
  EXPECT_FALSE(catalog[0].Matches(QStringLiteral("Großbuchstaben")));
  EXPECT_EQ(KrCatalogKindCaption(TkrCatalogKind::ckOperator), QStringLiteral("Operatoren"));
  // Each example of the catalogue is a valid expression of the language.
  for (const TkrCatalogEntry &e : catalog) {
    SCOPED_TRACE(e.Example.toStdString());
    // Constructing the object parses the text and throws on a syntax error; no report or data is
    // needed for that.
    EXPECT_NO_THROW(TkrExpression expr(e.Example));
  }
}

TEST(FormulaForm, TreeHelpInsertSelectAndCheck)
{
  TPanelReport data;
  int calls = 0;
  bool accepted = true;
  QString result;
  // Edit returns at once with the window open, and the callback reports the outcome later. The
  // variables it captures must therefore outlive the form.
  TkrFormulaForm *form = TkrFormulaForm::Edit(data.Report.get(), QStringLiteral("text_1, text"), QString(),
                                              [&](bool AAccepted, const QString &AExpr) {
                                                ++calls;
                                                accepted = AAccepted;
                                                result = AExpr;
                                              });
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Formel-Assistent – text_1, text"));
  EXPECT_EQ(form->size(), QSize(860, 560));
  QTreeWidget *tree = form->Tree();
  ASSERT_EQ(tree->topLevelItemCount(), 5);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Datenfelder"));
  EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral("Funktionen"));
  EXPECT_EQ(tree->topLevelItem(1)->childCount(), 4);

  // The caret goes where "|" stood.
  ASSERT_TRUE(form->SelectItem(QStringLiteral("IF")));
  EXPECT_EQ(form->SignatureLabel()->text(), QStringLiteral("IF(Bedingung, Dann, Sonst)"));
  EXPECT_TRUE(form->InsertButton()->isEnabled());
  form->InsertSelected();
  EXPECT_EQ(form->ExpressionMemo()->toPlainText(), QStringLiteral("IF(, , )"));
  // In "IF(|, , )" the bar is at index 3, where the first argument belongs.
  EXPECT_EQ(form->ExpressionMemo()->textCursor().position(), 3);

  // A selection is replaced.
  form->ExpressionMemo()->setPlainText(QStringLiteral("a XXX b"));
  // textCursor returns a copy, so the selection of positions 2 to 5, the "XXX", takes effect only
  // through setTextCursor.
  QTextCursor cursor = form->ExpressionMemo()->textCursor();
  cursor.setPosition(2);
  cursor.setPosition(5, QTextCursor::KeepAnchor);
  form->ExpressionMemo()->setTextCursor(cursor);
  form->InsertText(QStringLiteral("SUM(|)"));
  EXPECT_EQ(form->ExpressionMemo()->toPlainText(), QStringLiteral("a SUM() b"));
  // The insertion starts at 2 and the bar in "SUM(|)" is at index 4, so the caret lands at 6,
  // between the parentheses.
  EXPECT_EQ(form->ExpressionMemo()->textCursor().position(), 6);
  EXPECT_FALSE(form->ExpressionMemo()->textCursor().hasSelection());

  // Names are found regardless of case, and fields without the type that their caption carries.
  EXPECT_TRUE(form->SelectItem(QStringLiteral("sum")));
  EXPECT_EQ(tree->currentItem()->text(0), QStringLiteral("SUM"));
  EXPECT_TRUE(form->SelectItem(QStringLiteral("Positionen")));
  EXPECT_TRUE(form->SelectItem(QStringLiteral("Artikel Nr.")));
  EXPECT_EQ(tree->currentItem()->text(0), QStringLiteral("Artikel Nr.  (Text)"));
  // Emptied first, because inserting adds to the text that is already there.
  form->ExpressionMemo()->clear();
  form->InsertSelected();
  // The assistant inserts the bare expression, quoted where needed. Unlike the data panel it adds
  // no square brackets, since the text is already inside a formula.
  EXPECT_EQ(form->ExpressionMemo()->toPlainText(), QStringLiteral("Positionen.`Artikel Nr.`"));
  EXPECT_TRUE(form->SelectItem(QStringLiteral("Menge")));
  form->ExpressionMemo()->clear();
  form->InsertSelected();
  EXPECT_EQ(form->ExpressionMemo()->toPlainText(), QStringLiteral("Positionen.Menge"));
  EXPECT_FALSE(form->SelectItem(QStringLiteral("gibtsnicht")));
  ASSERT_TRUE(form->SelectItem(QStringLiteral("Datenfelder")));
  EXPECT_FALSE(form->InsertButton()->isEnabled());

  // Checked against the first record.
  form->ExpressionMemo()->setPlainText(QStringLiteral("  Positionen.Menge * 2  "));
  EXPECT_TRUE(form->CheckExpression());
  // Menge is 3 in the first record, so the check shows 3 x 2 = 6; the blanks around the expression
  // do not matter.
  EXPECT_EQ(form->ResultText(), QStringLiteral("In Ordnung – erster Datensatz: 6"));
  form->ExpressionMemo()->setPlainText(QStringLiteral("   "));
  EXPECT_FALSE(form->CheckExpression());
  EXPECT_EQ(form->ResultText(), QStringLiteral("Fehler: Kein Ausdruck."));
  form->ExpressionMemo()->setPlainText(QStringLiteral("IF(1,"));
  EXPECT_FALSE(form->CheckExpression());
  // Only the prefix is compared, as the rest is the parser's own message.
  EXPECT_TRUE(form->ResultText().startsWith(QStringLiteral("Fehler: ")));

  SaveArtefact(form, QStringLiteral("formula-assistant.png"));
  form->ExpressionMemo()->setPlainText(QStringLiteral(" Positionen.Menge "));
  // Accepting trims the expression before it is handed over.
  form->Accept();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(result, QStringLiteral("Positionen.Menge"));
  // No event loop runs here, so the pending deletion of the closed form has to be carried out by
  // hand. Destroying the form must not run the callback a second time, and its pointer is invalid
  // from here on.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(calls, 1);
}

TEST(FormulaForm, CancelForClosesTheAssistantsOfOneReport)
{
  TPanelReport data, other;
  QList<bool> results;
  int otherCalls = 0;
  auto done = [&](bool AAccepted, const QString &) { results << AAccepted; };
  TkrFormulaForm::Edit(data.Report.get(), QString(), QStringLiteral("1"), done);
  TkrFormulaForm::Edit(data.Report.get(), QString(), QStringLiteral("2"), done);
  // The guarded pointer turns null when the form is destroyed, which the last check needs; a plain
  // pointer would dangle.
  QPointer<TkrFormulaForm> keep =
    TkrFormulaForm::Edit(other.Report.get(), QString(), QString(), [&](bool, const QString &) { ++otherCalls; });
  // Null matches no open assistant and must not be taken to mean all of them.
  TkrFormulaForm::CancelFor(nullptr);
  EXPECT_TRUE(results.isEmpty());
  TkrFormulaForm::CancelFor(data.Report.get());
  // Both windows of the report answer with "not accepted", one call each, while the other report's
  // window stays open.
  EXPECT_EQ(results, (QList<bool>{false, false}));
  EXPECT_EQ(otherCalls, 0);
  ASSERT_TRUE(keep);
  EXPECT_TRUE(keep->isVisible());
  // The close box counts as not accepted; the callback runs once.
  keep->close();
  EXPECT_EQ(otherCalls, 1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Closing also destroys the form, once the deferred deletion has been processed.
  EXPECT_FALSE(keep);
}

// The field group stays in the tree without children, so the other groups keep their places.
// Constant expressions can still be checked, and the message has the same wording although no
// record exists.
TEST(FormulaForm, NullReportGivesAnEmptyFieldGroup)
{
  TkrFormulaForm form(nullptr, nullptr);
  EXPECT_EQ(form.Tree()->topLevelItem(0)->childCount(), 0);
  EXPECT_EQ(form.Tree()->topLevelItemCount(), 5);
  form.ExpressionMemo()->setPlainText(QStringLiteral("1 + 2"));
  EXPECT_TRUE(form.CheckExpression());
  EXPECT_EQ(form.ResultText(), QStringLiteral("In Ordnung – erster Datensatz: 3"));
}

TEST(DataFramePicture, DataPanel)
{
  TPanelReport data;
  TkrDataFrame frame;
  // A fixed size keeps the saved picture comparable from run to run.
  frame.resize(300, 520);
  frame.Fill(data.Report.get());
  frame.SelectExpression(QStringLiteral("[Positionen.`Artikel Nr.`]"));
  frame.show();
  SaveArtefact(&frame, QStringLiteral("data-panel.png"));
}
