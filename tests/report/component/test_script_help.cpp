// The script help catalogue (counts, groups, examples that compile) and the help window (search,
// group headers, selection, insert, the single window).
#include "ComponentTestHelpers.h"

#include "dock/docking/kivDockManager.Theme.h"
#include "report/designer/kivReport.Designer.ScriptHelp.h"
#include "report/render/kivReport.Rendering.Script.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <map>

using namespace kivComponentTest;

namespace {

// Tests the script help catalogue and the window that browses it. The catalogue tests read
// ScriptHelpEntries() directly and pin its order, its texts and the fact that its examples
// compile. The window tests open TkrScriptHelpForm through the static Execute, then drive the
// search field, the list and the insert button and read back the labels. The form and its palette
// are shared by the whole process, so the fixture closes the windows and resets the palette after
// each test.
class ScriptHelp : public ::testing::Test {
protected:
  void TearDown() override
  {
    // Execute hands out an open window again, so one left over from a test would serve the next
    // one with its old palette and search text.
    CloseAllWindows();
    // SetPalette affects windows created later, so a palette chosen in one test would colour the
    // windows of the tests after it.
    TkrScriptHelpForm::ResetPalette();
  }
};

// Walks the rows in display order and returns the texts of one sort: the group headers when
// AHeaders is true, the entries when it is false. Both sorts share one list, so List()->count()
// alone is no number of entries.
QStringList ScriptHelpListed(const TkrScriptHelpForm *AForm, bool AHeaders)
{
  QStringList names;
  for (int i = 0; i < AForm->List()->count(); ++i) {
    // The tag stored in the item's data tells headers from entries; the text cannot, because a
    // group and an entry could share a name.
    const bool header = AForm->List()->item(i)->data(Qt::UserRole + 1).toInt() == TkrScriptHelpForm::HeaderTag;
    if (header == AHeaders)
      names << AForm->List()->item(i)->text();
  }
  return names;
}

} // namespace

TEST_F(ScriptHelp, CatalogueHasItsEntriesGroupsAndExamples)
{
  const auto &entries = ScriptHelpEntries();
  // This must stop the test on a mismatch, because the loop below indexes the entries without a
  // bounds check.
  ASSERT_EQ(entries.size(), 58u);
  // The counts add up to the 58 entries: 2 + 11 + 6 + 11 + 6 + 7 + 6 + 9.
  const std::vector<std::pair<QString, int>> groups = {
    {QStringLiteral("Ereignisse"), 2},         {QStringLiteral("Elemente (Sender oder Schlüssel)"), 11},
    {QStringLiteral("Bericht und Daten"), 6},  {QStringLiteral("Funktionen: Text"), 11},
    {QStringLiteral("Funktionen: Zahlen"), 6}, {QStringLiteral("Funktionen: Datum"), 7},
    {QStringLiteral("Sprache"), 6},            {QStringLiteral("Beispiele"), 9}};
  // i runs on across the groups, so each group must be one unbroken block: "Ereignisse" is 0 and
  // 1, the elements are 2 to 12, and the examples end at 57.
  size_t i = 0;
  for (const auto &[group, count] : groups)
    for (int k = 0; k < count; ++k, ++i)
      EXPECT_EQ(entries[i].Group, group) << entries[i].Name.toStdString();
  EXPECT_EQ(entries.front().Name, QStringLiteral("OnBeforePrint"));
  EXPECT_EQ(entries.front().Kind, TkrScriptHelpKind::shkEvent);
  EXPECT_EQ(entries.back().Name, QStringLiteral("Eigenschaft über den Schlüssel"));
  EXPECT_EQ(entries.back().Kind, TkrScriptHelpKind::shkExample);

  QStringList withExample;
  for (const TkrScriptHelpEntry &e : entries) {
    EXPECT_FALSE(e.Signature.isEmpty()) << e.Name.toStdString();
    EXPECT_FALSE(e.Description.isEmpty()) << e.Name.toStdString();
    if (!e.Example.isEmpty())
      withExample << e.Name;
  }
  // The names were collected in catalogue order, so adding, dropping or moving an example fails
  // here.
  EXPECT_EQ(withExample, (QStringList{"OnBeforePrint", "OnAfterPrint", "Visible", "Negative Beträge rot",
                                      "Leere Zeilen ausblenden", "Jede zweite Zeile hinterlegen",
                                      "Zählen und im Fuß ausgeben", "Text zusammensetzen", "Ab einem Schwellwert fett",
                                      "Nicht auf der ersten Seite", "Betrag formatieren",
                                      "Eigenschaft über den Schlüssel"}));
  // Stored examples use CRLF line ends; the insert test relies on that too.
  EXPECT_EQ(entries[1].Example, QStringLiteral("var Anzahl: Integer;\r\n\r\nprocedure ZeileNachher(Sender: TObject);\r\n"
                                               "begin\r\n  Inc(Anzahl);\r\nend;"));
}

TEST_F(ScriptHelp, EveryExampleCompilesAsAReportScript)
{
  TScriptReport r;
  for (const TkrScriptHelpEntry &e : ScriptHelpEntries()) {
    if (e.Example.isEmpty())
      continue;
    // CheckScript takes a report and not a text, so each example is installed as the report's
    // script, replacing the one before.
    r.Report->Script = e.Example;
    kivPascalScript::TkpsErrorInfo error;
    EXPECT_TRUE(TkrReportScript::CheckScript(r.Report.get(), error))
      << e.Name.toStdString() << ": " << error.FullMessage.toStdString();
  }
}

TEST_F(ScriptHelp, MatchesLooksAtEveryTextOfTheEntry)
{
  // A hand-made entry keeps this test independent of the catalogue's wording.
  TkrScriptHelpEntry e;
  e.Group = QStringLiteral("Sprache");
  e.Name = QStringLiteral("if");
  e.Signature = QStringLiteral("if Bedingung then");
  e.Description = QStringLiteral("Verzweigung.");
  e.Example = QStringLiteral("if Odd(Line) then");
  // The hits reach the name, signature, description, group and example in turn, without regard to
  // case. Blank input matches too. " then " shows that the query is trimmed: both texts end in
  // "then", so the trailing space would find nothing.
  for (const char *hit : {"", "  ", "IF", "bedingung", "verzweig", "SPRACHE", " then ", "odd(line"})
    EXPECT_TRUE(e.Matches(QString::fromUtf8(hit))) << hit;
  EXPECT_FALSE(e.Matches(QStringLiteral("while")));
}

TEST_F(ScriptHelp, SearchListsMatchesUnderTheirGroupsAndSelectsTheFirst)
{
  TkrScriptHelpForm *form = TkrScriptHelpForm::Execute(QStringLiteral("Umsatz"), nullptr);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->Search()->text(), QStringLiteral("Umsatz"));
  const QStringList names = ScriptHelpListed(form, false);
  // The expected number comes from Matches itself, so the test checks that the window filters by
  // the same rule and survives new entries that mention the word.
  int expected = 0;
  for (const TkrScriptHelpEntry &e : ScriptHelpEntries())
    expected += e.Matches(QStringLiteral("Umsatz")) ? 1 : 0;
  EXPECT_EQ(form->VisibleCount(), expected);
  EXPECT_EQ(names.size(), expected);
  EXPECT_TRUE(names.contains(QStringLiteral("Value")));
  EXPECT_TRUE(names.contains(QStringLiteral("Negative Beträge rot")));
  EXPECT_FALSE(names.contains(QStringLiteral("Copy")));
  // Headers come before their entries and are never counted.
  const QStringList headers = ScriptHelpListed(form, true);
  EXPECT_TRUE(headers.contains(QStringLiteral("Beispiele")));
  // The events' examples read Kunden.Umsatz, so the list starts with them.
  EXPECT_EQ(form->List()->item(0)->text(), QStringLiteral("Ereignisse"));
  // Row 0 is a header and cannot stay selected, so the first match is row 1.
  EXPECT_EQ(form->List()->currentRow(), 1);
  EXPECT_EQ(form->SignatureLabel()->text(), QStringLiteral("procedure Name(Sender: TObject);"));

  // Typing narrows the list at once.
  form->Search()->setText(QStringLiteral("sprache"));
  // "sprache" hits the group name, which brings in the entries of that group although their own
  // names do not contain the word.
  const QStringList language = ScriptHelpListed(form, false);
  for (const char *n : {"if", "case", "for", "while", "procedure", "Kommentar"})
    EXPECT_TRUE(language.contains(QString::fromUtf8(n))) << n;
  EXPECT_EQ(form->VisibleCount(), int(language.size()));
}

TEST_F(ScriptHelp, NoMatchShowsTheWholeCatalogue)
{
  // Execute drops a search without a match and opens on the full list, whereas the same text typed
  // later is kept and empties the list.
  TkrScriptHelpForm *form = TkrScriptHelpForm::Execute(QStringLiteral("gibtesnicht"), nullptr);
  EXPECT_TRUE(form->Search()->text().isEmpty());
  EXPECT_EQ(form->VisibleCount(), 58);
  EXPECT_EQ(ScriptHelpListed(form, true).size(), 8);
  // Typing something without a match afterwards leaves the list empty and says so.
  form->Search()->setText(QStringLiteral("gibtesnicht"));
  EXPECT_EQ(form->VisibleCount(), 0);
  EXPECT_EQ(form->DescriptionLabel()->text(), QStringLiteral("Kein Eintrag gefunden."));
  EXPECT_FALSE(form->InsertButton()->isEnabled());
}

TEST_F(ScriptHelp, InsertIsOfferedOnlyForExamplesAndKeepsTheWindowOpen)
{
  QStringList inserted;
  TkrScriptHelpForm *form = TkrScriptHelpForm::Execute(QString(), [&](const QString &AText) { inserted << AText; });
  ASSERT_TRUE(form->SelectEntry(QStringLiteral("copy")));
  EXPECT_FALSE(form->InsertButton()->isEnabled());
  EXPECT_TRUE(form->Example()->toPlainText().isEmpty());
  // Called directly, past the disabled button, to show that the method itself inserts nothing for
  // an entry without an example.
  form->InsertSelected();
  EXPECT_TRUE(inserted.isEmpty());

  ASSERT_TRUE(form->SelectEntry(QStringLiteral("Visible")));
  EXPECT_TRUE(form->InsertButton()->isEnabled());
  // The text edit returns plain \n for its line breaks, while the callback below receives the
  // catalogue's CRLF text.
  EXPECT_EQ(form->Example()->toPlainText(),
            QStringLiteral("procedure ZeileVorher(Sender: TObject);\nbegin\n  Sender.Visible := Trim(Value('Kunden.Ort')) "
                           "<> '';\nend;"));
  QTest::mouseClick(form->InsertButton(), Qt::LeftButton);
  ASSERT_EQ(inserted.size(), 1);
  EXPECT_TRUE(inserted.first().startsWith(QStringLiteral("procedure ZeileVorher(Sender: TObject);\r\nbegin")));
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->SelectEntry(QStringLiteral("Gibtesnicht")));
}

TEST_F(ScriptHelp, SelectingAGroupHeaderMovesToTheNextItem)
{
  TkrScriptHelpForm *form = TkrScriptHelpForm::Execute(QString(), nullptr);
  // Row 0 "Ereignisse", 1 OnBeforePrint, 2 OnAfterPrint, 3 the next header, 4 "Sender".
  form->List()->setCurrentRow(3);
  // Set from code, the header at row 3 passes the selection on downwards to row 4.
  EXPECT_EQ(form->List()->currentRow(), 4);
  EXPECT_EQ(form->List()->currentItem()->text(), QStringLiteral("Sender"));
  EXPECT_EQ(form->SignatureLabel()->text(), QStringLiteral("Sender"));
  // The arrow keys cross the headers both ways; the first header passes to the first entry.
  form->List()->setFocus();
  // Up from row 4 meets the header at row 3 and goes on to row 2, so the skip follows the
  // direction of travel.
  QTest::keyClick(form->List(), Qt::Key_Up);
  EXPECT_EQ(form->List()->currentItem()->text(), QStringLiteral("OnAfterPrint"));
  QTest::keyClick(form->List(), Qt::Key_Down);
  EXPECT_EQ(form->List()->currentItem()->text(), QStringLiteral("Sender"));
  form->List()->setCurrentRow(1);
  QTest::keyClick(form->List(), Qt::Key_Up);
  // Above row 1 there is just the header in row 0, so the selection comes back to row 1.
  EXPECT_EQ(form->List()->currentRow(), 1);
  EXPECT_EQ(form->List()->currentItem()->text(), QStringLiteral("OnBeforePrint"));
}

TEST_F(ScriptHelp, OneWindowReusedUntilClosedWithThePaletteOfItsCreation)
{
  kivDockManager::TkivDockPalette dark = kivDockManager::TkivDockPalette::Dark();
  TkrScriptHelpForm::SetPalette(dark);
  TkrScriptHelpForm *first = TkrScriptHelpForm::Execute(QStringLiteral("Trim"), nullptr);
  EXPECT_EQ(first->Root()->palette().color(QPalette::Window).rgba(), dark.Content);
  EXPECT_EQ(first->HeaderLine()->palette().color(QPalette::Window).rgba(), dark.Accent);
  EXPECT_EQ(first->SignatureLabel()->palette().color(QPalette::WindowText).rgba(), dark.Accent);
  EXPECT_EQ(first->size(), QSize(900, 560));
  SaveArtefact(first, QStringLiteral("script-help-dark.png"));
  // A palette given while it is open does not change it; the same window serves the next call.
  TkrScriptHelpForm::SetPalette(kivDockManager::TkivDockPalette::Light());
  // A QPointer, because the window is deleted below and the pointer must turn null by itself.
  QPointer<TkrScriptHelpForm> again = TkrScriptHelpForm::Execute(QStringLiteral("Round"), nullptr);
  EXPECT_EQ(again.data(), first);
  EXPECT_EQ(again->Root()->palette().color(QPalette::Window).rgba(), dark.Content);
  EXPECT_EQ(again->Search()->text(), QStringLiteral("Round"));
  // Esc closes ("Schließen" is the cancel button); the next call builds a new window.
  QTest::keyClick(again.data(), Qt::Key_Escape);
  // The closed window is deleted through the event queue; delivering the deferred deletions makes
  // that happen now. The plain pointer first is dangling afterwards.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(again.isNull());
  EXPECT_EQ(TkrScriptHelpForm::Current(), nullptr);
  TkrScriptHelpForm *fresh = TkrScriptHelpForm::Execute(QString(), nullptr);
  // The light palette set while the dark window was open takes effect here, at the next creation.
  EXPECT_EQ(fresh->Root()->palette().color(QPalette::Window).rgba(), kivDockManager::TkivDockPalette::Light().Content);
  SaveArtefact(fresh, QStringLiteral("script-help-light.png"));
}
