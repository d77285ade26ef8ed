// The script panel: write-back into the report, insertion points, event routines, the check
// with its error line, F1/F9, palette and the editor created only once the panel is shown.
#include "ComponentTestHelpers.h"

#include "dock/codeeditor/kivCodingEditor.Control.h"
#include "dock/docking/kivDockManager.Theme.h"
#include "report/designer/kivReport.Designer.ScriptFrame.h"
#include "report/designer/kivReport.Designer.ScriptHelp.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace kivComponentTest;
using kivCodingEditor::TkivCodePalette;

namespace {

// Fixture for the panel tests. The help window and its palette are reached through static
// functions and could outlast a test, so TearDown closes the windows and resets the palette.
class ScriptFrame : public ::testing::Test {
protected:
  void TearDown() override
  {
    CloseAllWindows();
    TkrScriptHelpForm::ResetPalette();
  }
};

// Joins with CR LF, the break the script text uses, because the tests compare whole scripts
// exactly. No break follows the last line.
QString ScriptFrameJoin(const QStringList &ALines) { return ALines.join(QStringLiteral("\r\n")); }

} // namespace

TEST_F(ScriptFrame, HoldsTheTextUntilShownThenCreatesTheEditor)
{
  // Declared before the frame, so it is destroyed after it and the report pointer given to
  // SetReport stays valid for the frame's whole life.
  TScriptReport r;
  r.Report->Script = QStringLiteral("var a: Integer;");
  TkrScriptFrame frame;
  frame.SetReport(r.Report.get());
  EXPECT_EQ(frame.Editor(), nullptr);
  EXPECT_EQ(frame.lblPosition->text(), QStringLiteral("Zeile 1, Spalte 1"));
  EXPECT_EQ(frame.EditorText(), QStringLiteral("var a: Integer;"));
  EXPECT_EQ(frame.btnCheck->text(), QStringLiteral("Prüfen (F9)"));
  EXPECT_EQ(frame.btnCheck->width(), 96);
  EXPECT_EQ(frame.HelpButton()->toolTip(), QStringLiteral("Was kann das Berichtsskript?"));
  EXPECT_EQ(frame.StatusText(), TkrScriptFrame::DefaultStatusText());
  // Insertion before the editor exists works on the held text.
  frame.InsertText(QStringLiteral("// x"));
  // There is no main block, so the text goes to the end. The first break closes the old last line
  // and the second makes the empty line between.
  EXPECT_EQ(r.Report->Script, QStringLiteral("var a: Integer;\r\n\r\n// x"));

  frame.resize(640, 400);
  frame.show();
  // The editor must exist as soon as show returns, and it takes over the held text including the
  // insertion made before.
  ASSERT_NE(frame.Editor(), nullptr);
  EXPECT_EQ(frame.Editor()->Text(), QStringLiteral("var a: Integer;\r\n\r\n// x"));
  // Host names: the 24 API names, then bands each followed by their objects.
  const QStringList names = frame.HostNames();
  ASSERT_EQ(names.size(), 24 + 4);
  // Index 23 is the last API name, so the names of the report's own elements start at 24.
  EXPECT_EQ(names.at(23), QStringLiteral("PageCount"));
  EXPECT_EQ(names.mid(24), (QStringList{r.Title->Name(), r.Text1->Name(), r.Data->Name(), r.Text2->Name()}));
  SaveArtefact(&frame, QStringLiteral("script-frame-light.png"));
}

TEST_F(ScriptFrame, TypingWritesTheScriptButTrailingBlanksDoNot)
{
  TScriptReport r;
  int reportChanges = 0, frameChanges = 0;
  // The report and the frame each notify separately, so both are counted and must agree.
  r.Report->OnChange = [&](QObject *) { ++reportChanges; };
  TkrScriptFrame frame;
  frame.OnChanged = [&](QObject *ASender) {
    EXPECT_EQ(ASender, &frame);
    ++frameChanges;
  };
  frame.SetReport(r.Report.get());
  frame.show();
  auto *editor = frame.Editor();
  ASSERT_TRUE(editor);
  // The script goes from "v" to "va" and "var", stays there for the blank, then becomes "var x":
  // the blank is written once a visible character follows it.
  QTest::keyClicks(editor, QStringLiteral("var x"));
  EXPECT_EQ(r.Report->Script, QStringLiteral("var x"));
  // Five keys, four changes: the blank after "var" only added trailing white space.
  EXPECT_EQ(frameChanges, 4);
  EXPECT_EQ(reportChanges, 4);
  QTest::keyClicks(editor, QStringLiteral("   "));
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(r.Report->Script, QStringLiteral("var x"));
  EXPECT_EQ(frameChanges, 4);
  EXPECT_EQ(frame.lblPosition->text(), QStringLiteral("Zeile 2, Spalte 1"));
  // Putting a report's text into the editor is no edit.
  TScriptReport other;
  other.Report->Script = QStringLiteral("var y: Integer;");
  frame.SetReport(other.Report.get());
  EXPECT_EQ(frameChanges, 4);
  EXPECT_EQ(editor->Text(), QStringLiteral("var y: Integer;"));
}

TEST_F(ScriptFrame, InsertionGoesBeforeTheMainBlockOrToTheEnd)
{
  struct TCase {
    const char *Name;
    QStringList Script;
    // Index, counted from 0, of the line before which new text goes. It equals the number of lines
    // when the text belongs at the end.
    int Expected;
  };
  // The main block needs a closing "end." as the last line that is not blank and a "begin" at the
  // left margin. Case and extra blanks do not matter, as "END ." shows. In the indented case no
  // such "begin" is found, so the result is 4, the end of the script.
  const std::vector<TCase> cases = {
    {"empty", {}, 0},
    {"main block", {"var a: Integer;", "", "begin", "  a := 1;", "end."}, 2},
    {"main block, blank tail", {"begin", "end.", "", "  "}, 0},
    {"END. in capitals", {"Begin  ", "END ."}, 0},
    {"indented begin is a routine's", {"procedure P;", "  begin", "  end;", "end."}, 4},
    {"no end.", {"procedure P(Sender: TObject);", "begin", "end;"}, 3},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(ScriptInsertLine(c.Script), c.Expected) << c.Name;

  TScriptReport r;
  r.Report->Script = ScriptFrameJoin({"var a: Integer;", "", "begin", "  a := 1;", "end."});
  TkrScriptFrame frame;
  frame.SetReport(r.Report.get());
  frame.show();
  frame.InsertText(QStringLiteral("procedure P(Sender: TObject);\r\nbegin\r\nend;"));
  EXPECT_EQ(r.Report->Script, ScriptFrameJoin({"var a: Integer;", "", "procedure P(Sender: TObject);", "begin", "end;", "",
                                               "begin", "  a := 1;", "end."}));
  // The caret goes to the first inserted line: 2 in the document, which counts from 0, and 3 in
  // the label, which counts from 1.
  EXPECT_EQ(frame.Editor()->Document()->Caret().Line, 2);
  EXPECT_EQ(frame.lblPosition->text(), QStringLiteral("Zeile 3, Spalte 1"));

  // Without a main block the text goes to the end after one empty line.
  r.Report->Script = QStringLiteral("var b: Integer;");
  // The script was assigned to the report directly, so the panel has to fetch it before the
  // insertion.
  frame.Reload();
  frame.InsertText(QStringLiteral("var c: Integer;"));
  EXPECT_EQ(r.Report->Script, ScriptFrameJoin({"var b: Integer;", "", "var c: Integer;"}));
}

TEST_F(ScriptFrame, EventHandlersAreCreatedOnceAndFoundAgain)
{
  TScriptReport r;
  r.Report->Script = ScriptFrameJoin({"procedure Vorher(Sender: TObject);", "begin", "  Sender.Visible := True;", "end;"});
  TkrScriptFrame frame;
  frame.SetReport(r.Report.get());
  frame.show();
  int changes = 0;
  frame.OnChanged = [&](QObject *) { ++changes; };
  const QString before = r.Report->Script;
  // The routine exists already, so this only moves the caret into its body, before "Sender", and
  // raises no change.
  frame.EnsureEventHandler(QStringLiteral("Vorher"));
  EXPECT_EQ(r.Report->Script, before);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(frame.Editor()->Document()->Caret(), kivCodingEditor::TkivCodePos::Make(2, 2));

  frame.EnsureEventHandler(QStringLiteral("text_3BeforePrint"));
  // The two empty entries in front give two breaks: one ends the last "end;", the other makes the
  // empty line before the new routine.
  EXPECT_EQ(r.Report->Script,
            before + ScriptFrameJoin({"", "", "procedure text_3BeforePrint(Sender: TObject);", "begin", "  ", "end;"}));
  // The whole routine counts as a single change, however many lines it adds.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(frame.Editor()->Document()->Caret(), kivCodingEditor::TkivCodePos::Make(7, 2));
  // A second request finds it and changes nothing.
  frame.EnsureEventHandler(QStringLiteral("text_3BeforePrint"));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(frame.Editor()->Document()->Caret(), kivCodingEditor::TkivCodePos::Make(7, 2));
}

TEST_F(ScriptFrame, CheckShowsTheErrorAndSelectsItsLineF9AndF1)
{
  TScriptReport r;
  r.Report->Script = ScriptFrameJoin({"var a: Integer;", "", "procedure P(Sender: TObject);", "begin", "  a := ;", "end;"});
  TkrScriptFrame frame;
  frame.SetReport(r.Report.get());
  frame.show();
  auto *editor = frame.Editor();
  QTest::keyClick(editor, Qt::Key_F9);
  const QString status = frame.StatusText();
  // Only the line is compared. The column depends on where the parser gives up.
  EXPECT_TRUE(status.startsWith(QStringLiteral("Zeile 5, Spalte "))) << status.toStdString();
  EXPECT_EQ(editor->ErrorLine(), 4); // the editor counts from 0
  EXPECT_TRUE(editor->Document()->HasSelection());
  EXPECT_EQ(editor->Document()->Caret().Line, 4);
  EXPECT_EQ(editor->Text(), r.Report->Script); // F9 was consumed, nothing typed

  // Fixed: the mark goes and the label says so.
  r.Report->Script.replace(QStringLiteral("a := ;"), QStringLiteral("a := 1;"));
  frame.Reload();
  EXPECT_TRUE(frame.CheckScript());
  EXPECT_EQ(frame.StatusText(), QStringLiteral("Keine Fehler gefunden."));
  // -1 stands for no marked line, so a successful check also removes the earlier mark.
  EXPECT_EQ(editor->ErrorLine(), -1);
  frame.SelectLine(3);
  EXPECT_EQ(editor->Document()->Caret().Line, 2);
  frame.SelectLine(99); // outside: ignored
  frame.SelectLine(0);
  EXPECT_EQ(editor->Document()->Caret().Line, 2);

  // F1 opens the help with the word at the caret.
  editor->GoToLine(3, 1);
  QTest::keyClick(editor, Qt::Key_F1);
  ASSERT_TRUE(TkrScriptHelpForm::Current());
  EXPECT_EQ(TkrScriptHelpForm::Current()->Search()->text(), QStringLiteral("begin"));

  // Without a report the check succeeds.
  TkrScriptFrame empty;
  EXPECT_TRUE(empty.CheckScript());
}

TEST_F(ScriptFrame, HelpInsertsItsExampleAndThePaletteFollowsTheContentColour)
{
  TScriptReport r;
  TkrScriptFrame frame;
  frame.SetReport(r.Report.get());
  frame.show();
  frame.ShowHelp(QStringLiteral("zweite Zeile"));
  TkrScriptHelpForm *help = TkrScriptHelpForm::Current();
  ASSERT_TRUE(help);
  // The insertion below works on the selected entry, so the test stops if the title is not found.
  ASSERT_TRUE(help->SelectEntry(QStringLiteral("Jede zweite Zeile hinterlegen")));
  help->InsertSelected();
  EXPECT_TRUE(r.Report->Script.startsWith(QStringLiteral("procedure FeldVorher(Sender: TObject);\r\nbegin\r\n  if Odd(Line)")));
  // The help's own example has to pass the panel's check.
  EXPECT_TRUE(frame.CheckScript());

  kivDockManager::TkivDockPalette palette = kivDockManager::TkivDockPalette::Light();
  // A grey has equal channels, so its luminance is simply that value. 128 and 127 lie on either
  // side of the limit.
  palette.Content = 0xFF808080; // luminance 128: still light
  frame.ApplyPalette(palette);
  EXPECT_FALSE(frame.IsDark());
  EXPECT_EQ(frame.Editor()->Theme()->Palette(), TkivCodePalette::Light());
  palette.Content = 0xFF7F7F7F; // 127: dark
  frame.ApplyPalette(palette);
  EXPECT_TRUE(frame.IsDark());
  EXPECT_EQ(frame.Editor()->Theme()->Palette(), TkivCodePalette::Dark());
  SaveArtefact(&frame, QStringLiteral("script-frame-dark.png"));
  // The help window takes the palette for the next window it builds.
  help->close();
  // Carries out a deletion that closing may have deferred, so that Execute builds a new window.
  // The old pointer is not used again before it is reassigned.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  help = TkrScriptHelpForm::Execute(QString(), nullptr);
  // The colour is the last Content given to the frame, which shows that ApplyPalette passes the
  // palette on to the help.
  EXPECT_EQ(help->Root()->palette().color(QPalette::Window).rgba(), 0xFF7F7F7Fu);
}
