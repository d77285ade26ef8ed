// The mask designer's code view and events page: routine names, switching the editor in over
// the canvas, checking and marking a faulty line, the routine list of the event rows, and "(new)",
// which binds an event and writes its routine. Free Pascal compiles what "(new)" wrote.
#include "kivDesignerHilfe.h"

#include "common/kivMausSicherung.h"
#include "common/kivTestPrint.h"

#include <QDir>
#include <QGraphicsView>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "core/uERPSprache.h"
#include "designer/uFelderPalette.h"
#include "designer/uObjektInspektor.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "dock/docking/kivDockManager.Panel.h"
#include "controls/kivERP.Basis.h"
#include "dock/codeeditor/kivCodingEditor.Control.h"
#include "mask/uERPMaskenSkript.h"

using namespace kivDesignerTest;

namespace {

// The two keys differ in their first character, which decides the routine name. Starting with a
// letter, this one yields "C0ffee00...OnChange"; the other starts with "1", and its name gets
// "Obj" in front because a Pascal identifier cannot begin with a digit.
const QString kCodeKey = QStringLiteral("c0ffee00-1111-2222-3333-444455556666");
const QString kZifferKey = QStringLiteral("1abc0000-1111-2222-3333-444455556666");

// Hyphen, underscore and blank are dropped and start a new piece; each piece gets a capital first
// letter and the pieces of all parts are joined. "ab-cd_e" gives Ab, Cd and E, then "OnExit"
// follows: "AbCdEOnExit". Parts without a usable character give an empty name.
TEST(DesignerRoutinenName, PartsBecomeOneIdentifier)
{
  struct TFall {
    QStringList Teile;
    const char *Name;
  } faelle[] = {
      {{"Form", "BeforeSave"}, "FormBeforeSave"},
      {{"ab-cd_e", "OnExit"}, "AbCdEOnExit"},
      {{"a1b2-c3", "OnChange"}, "A1b2C3OnChange"},
      {{"c0ffee00-1111-2222-3333-444455556666", "OnChange"}, "C0ffee00111122223333444455556666OnChange"},
      {{"\u00e4rger x", "on"}, "\u00e4rgerXOn"},  // only "a" to "z" are upper-cased
      {{"--", ""}, ""},
  };
  for (const TFall &f : faelle)
    EXPECT_EQ(RoutinenName(f.Teile), QString::fromUtf8(f.Name)) << f.Teile.join(QLatin1Char(',')).toStdString();
}

// Fixture for the code view tests: each test opens its own designer on a mask with two plain
// edits, picks an event's target through the selection and reads the result back from the design.
class DesignerCode : public ::testing::Test {
protected:
  kivTest::TMausSicherung FMaus;
  // Members are destroyed in reverse order, so this cleanup runs before the mouse guard above it
  // is released.
  TDesignerAufraeumen FAufraeumen;

  TfrmDetailDesign *Oeffnen()
  {
    DetailDesignOeffnen(DesignerModul(QStringLiteral("kunden")),
                        {Objekt(kCodeKey, QStringLiteral("edit"), 20, 20, 200, 26),
                         Objekt(kZifferKey, QStringLiteral("edit"), 20, 60, 200, 26)},
                        nullptr, QString());
    QApplication::processEvents();
    TfrmDetailDesign *d = DetailDesignInstanz();
    // EXPECT and not ASSERT, because ASSERT leaves with a bare return and cannot be used in a
    // function that returns a value.
    EXPECT_NE(d, nullptr);
    return d;
  }
  // An empty key selects the mask itself, so the events set next land in MaskenEreignisse; with a
  // key they land in that object's Ereignisse.
  static void Waehlen(TfrmDetailDesign *d, const QString &AKey)
  {
    d->Surface()->SetSelectedControl(AKey.isEmpty() ? nullptr : d->ControlVon(AKey));
    if (AKey.isEmpty())
      d->Surface()->ClearSelection();
    // EreignisGeaendert is given no target, so the designer has to take over the new selection
    // before an event is set.
    d->AuswahlGeaendert();
  }
  // Bindings are "Event=Routine" pairs joined by "|". The marker "<fehlt>" keeps a missing object
  // apart from one that merely has no binding, which yields an empty string.
  static QString Bindung(TfrmDetailDesign *d, const QString &AKey)
  {
    const TERPFieldLayout *L = d->ItemVon(d->ControlVon(AKey));
    return L ? L->Ereignisse : QStringLiteral("<fehlt>");
  }
};

TEST_F(DesignerCode, TheViewReplacesTheCanvasAndLoadingIsNoChange)
{
  TfrmDetailDesign *d = Oeffnen();
  ASSERT_NE(d->Editor(), nullptr);
  EXPECT_FALSE(d->CodeAn());
  // A script of blanks and line breaks counts as empty, so opening the view puts the template in
  // its place.
  d->SetSkript(QStringLiteral("   \n "));
  d->CodeUmschalten(true);
  EXPECT_TRUE(d->CodeAn());
  EXPECT_FALSE(d->CodeHuelle()->isHidden());
  EXPECT_TRUE(d->Scroll()->isHidden());
  EXPECT_TRUE(d->RulerTop()->isHidden());
  EXPECT_EQ(d->Skript(), ERPSkriptVorlage(d->Def().Id));
  EXPECT_TRUE(d->Editor()->Text().startsWith(QStringLiteral("{ Script of form ")));
  // Filling in the template must not mark the design as changed, or merely looking at the code
  // view would do so.
  EXPECT_FALSE(d->Geaendert());
  // A typed character is a change.
  d->Editor()->setFocus();
  QTest::keyClick(d->Editor(), Qt::Key_X);
  EXPECT_TRUE(d->Geaendert());
  EXPECT_EQ(d->Skript(), d->Editor()->Text());
  // Without an argument the call toggles; the view is on here, so it closes and the canvas
  // returns.
  d->CodeUmschalten();
  EXPECT_FALSE(d->CodeAn());
  EXPECT_FALSE(d->Scroll()->isHidden());
  DesignerBild(d, QStringLiteral("code/entwurf.png"));
}

TEST_F(DesignerCode, NewBindsWritesAndChecks)
{
  TfrmDetailDesign *d = Oeffnen();
  // The list is joined by "|": first the empty entry that removes a binding, then the script's
  // routines, last "(new)". With no routine yet, only the two fixed entries remain.
  EXPECT_EQ(d->EreignisOptionen(), QStringLiteral("|(new)"));
  Waehlen(d, QString());
  // The event name is matched without regard to case and stored in its proper spelling, as the
  // next line shows.
  d->EreignisGeaendert(QStringLiteral("beforesave"), QStringLiteral("(new)"));
  EXPECT_EQ(d->MaskenEreignisse(), QStringLiteral("BeforeSave=FormBeforeSave"));
  EXPECT_TRUE(d->CodeAn());
  EXPECT_TRUE(d->Skript().contains(QStringLiteral("procedure FormBeforeSave(Sender: TObject);")));
  const QString einmal = d->Skript();
  // The routine already exists under the name "(new)" would give it, so the binding stays and no
  // second copy is written.
  d->EreignisGeaendert(QStringLiteral("BeforeSave"), QStringLiteral("(new)"));
  EXPECT_EQ(d->Skript(), einmal);
  // An unknown event changes nothing.
  d->EreignisGeaendert(QStringLiteral("OnWhatever"), QStringLiteral("(new)"));
  EXPECT_EQ(d->MaskenEreignisse(), QStringLiteral("BeforeSave=FormBeforeSave"));

  Waehlen(d, kCodeKey);
  d->EreignisGeaendert(QStringLiteral("OnChange"), QStringLiteral("(new)"));
  // A routine already in the script can serve a further event, here one of an object besides the
  // mask's own; the script needs no new text for it.
  d->EreignisGeaendert(QStringLiteral("OnExit"), QStringLiteral("FormBeforeSave"));
  EXPECT_EQ(Bindung(d, kCodeKey), QStringLiteral("OnChange=C0ffee00111122223333444455556666OnChange|OnExit=FormBeforeSave"));
  Waehlen(d, kZifferKey);
  d->EreignisGeaendert(QStringLiteral("OnClick"), QStringLiteral("(new)"));
  EXPECT_EQ(Bindung(d, kZifferKey), QStringLiteral("OnClick=Obj1abc0000111122223333444455556666OnClick"));
  // Routines appear in the order they were written to the script, not sorted and not limited to
  // the selected object.
  EXPECT_EQ(d->EreignisOptionen(), QStringLiteral("|FormBeforeSave|C0ffee00111122223333444455556666OnChange|"
                                                  "Obj1abc0000111122223333444455556666OnClick|(new)"));
  // The events page shows the object's rows with their bindings and the routine list.
  EXPECT_EQ(d->Inspektor()->EWerte(), QStringList({"", "", "", "Obj1abc0000111122223333444455556666OnClick"}));
  // The empty entry removes a binding; the others keep their order.
  Waehlen(d, kCodeKey);
  d->EreignisGeaendert(QStringLiteral("OnChange"), QString());
  EXPECT_EQ(Bindung(d, kCodeKey), QStringLiteral("OnExit=FormBeforeSave"));

  // The script with its three routines checks.
  d->CodePruefenClick();
  EXPECT_EQ(d->CodeStatus()->text(), ERPText(QStringLiteral("Skript in Ordnung.")));
  DesignerBild(d, QStringLiteral("code/neu.png"));
}

TEST_F(DesignerCode, AnErrorOnLineSevenThenTheFix)
{
  TfrmDetailDesign *d = Oeffnen();
  // The seventh line, "if then", lacks its condition; routine A before it is correct, so the mark
  // has to land inside B.
  const QString fehler = QStringLiteral(
      "procedure A(Sender: TObject);\nbegin\nend;\n\nprocedure B(Sender: TObject);\nbegin\n  if then\nend;\n");
  d->SetSkript(fehler);
  d->CodePruefenClick();
  // The check was started with the code view closed and opens it, so that the marked line can be
  // seen.
  EXPECT_TRUE(d->CodeAn());
  EXPECT_NE(d->CodeStatus()->text(), ERPText(QStringLiteral("Skript in Ordnung.")));
  EXPECT_FALSE(d->CodeStatus()->text().isEmpty());
  EXPECT_EQ(d->Editor()->ErrorLine(), 6);  // counted from 0
  DesignerBild(d, QStringLiteral("code/fehler.png"));
  // The text is copied first because replace works in place and fehler is const. Removing the
  // whole line leaves B with an empty body, which is valid.
  d->SkriptInEditor(QString(fehler).replace(QStringLiteral("  if then\n"), QString()));
  d->CodePruefenClick();
  EXPECT_EQ(d->Editor()->ErrorLine(), -1);
  EXPECT_EQ(d->CodeStatus()->text(), ERPText(QStringLiteral("Skript in Ordnung.")));
}

TEST_F(DesignerCode, HelpSearchIsTheWordAtTheCaret)
{
  TfrmDetailDesign *d = Oeffnen();
  d->SetSkript(QStringLiteral("procedure A(Sender: TObject);\nbegin\n  Form.SetField('x', 1);\nend;\n"));
  // While the code view is closed there is no search word, although the script has text.
  EXPECT_EQ(d->CodeHilfeSuche(), QString());
  d->CodeUmschalten(true);
  // Line and column count from 0. In "  Form.SetField" the S is at column 7, so column 9 lies
  // inside SetField; the dot ends the word and "Form" is not part of it.
  d->Editor()->Document()->SetCaret(2, 9, false);
  EXPECT_EQ(d->CodeHilfeSuche(), QStringLiteral("SetField"));
  QString suche = QStringLiteral("<nicht gerufen>");
  // The help hook outlives the test, while the replacement captures a local by reference. It must
  // therefore be put back before the test ends.
  const auto alt = DesignerSkriptHilfeZeigen;
  DesignerSkriptHilfeZeigen = [&](const QString &S, std::function<void(const QString &)> AEinfuegen) {
    suche = S;
    // The hook's second argument inserts text into the script; the last expectation checks that it
    // arrived.
    AEinfuegen(QStringLiteral("ShowMessage('x');"));
  };
  d->CodeHilfeClick();
  DesignerSkriptHilfeZeigen = alt;
  EXPECT_EQ(suche, QStringLiteral("SetField"));
  EXPECT_TRUE(d->Skript().contains(QStringLiteral("ShowMessage('x');")));
}

// The guided way to the save check: events page, code view, a new BeforeSave routine only while
// the script has none, and the help; without a visible window nothing happens.
TEST_F(DesignerCode, EreignisBeforeSaveFuehrtZumCode)
{
  int hilfe = 0;
  const auto alt = DesignerSkriptHilfeZeigen;
  DesignerSkriptHilfeZeigen = [&](const QString &, std::function<void(const QString &)>) { ++hilfe; };
  DesignerEreignisBeforeSave();
  EXPECT_EQ(hilfe, 0) << "no designer window";

  TfrmDetailDesign *d = Oeffnen();
  d->hide();
  DesignerEreignisBeforeSave();
  EXPECT_EQ(hilfe, 0) << "a hidden designer is left alone";
  EXPECT_FALSE(d->CodeAn());

  d->show();
  // Starts on the first page, so that finding page 1 later proves the call switched it.
  d->Inspektor()->Seiten()->setCurrentIndex(0);
  DesignerEreignisBeforeSave();
  EXPECT_EQ(hilfe, 1);
  EXPECT_TRUE(d->CodeAn());
  EXPECT_EQ(d->Inspektor()->Seiten()->currentIndex(), 1) << "events page";
  EXPECT_EQ(d->MaskenEreignisse(), QStringLiteral("BeforeSave=FormBeforeSave"));
  EXPECT_TRUE(d->Skript().contains(QStringLiteral("procedure FormBeforeSave(Sender: TObject);")));
  EXPECT_TRUE(d->Geaendert());
  EXPECT_TRUE(d->Inspektor()->EWerte().contains(QStringLiteral("FormBeforeSave"))) << "the mask's rows are shown";

  // A script with a routine of its own: no binding is added, the way to the code stays.
  d->CodeUmschalten(false);
  d->SetSkript(QStringLiteral("procedure Pruefen(Sender: TObject);\nbegin\nend;\n"));
  // Clears the binding left by the first call; otherwise the empty result below could not show
  // that none was added.
  d->SetMaskenEreignisse(QString());
  DesignerEreignisBeforeSave();
  DesignerSkriptHilfeZeigen = alt;
  EXPECT_EQ(hilfe, 2);
  EXPECT_TRUE(d->CodeAn());
  EXPECT_EQ(d->MaskenEreignisse(), QString());
  EXPECT_FALSE(d->Skript().contains(QStringLiteral("FormBeforeSave")));
}

// Ctrl+F puts the keys into the field palette's filter, its panel in front; in the code view the
// editor keeps them.
TEST_F(DesignerCode, StrgFFokussiertDenFeldfilter)
{
  TfrmDetailDesign *d = Oeffnen();
  d->show();
  // A widget has keyboard focus only in the active window, so hasFocus below depends on this.
  d->activateWindow();
  QApplication::processEvents();
  QLineEdit *filter = d->FelderPalette()->Filter();
  filter->setText(QStringLiteral("alt"));
  // Focus starts on the canvas, so the filter can only have gained it through the shortcut.
  d->Scroll()->setFocus();
  QTest::keyClick(d, Qt::Key_F, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_TRUE(filter->hasFocus());
  EXPECT_EQ(filter->selectedText(), QStringLiteral("alt")) << "typing replaces the old filter";
  ASSERT_NE(d->DockManager()->ActivePanel(), nullptr);
  EXPECT_EQ(d->DockManager()->ActivePanel()->Id(), QStringLiteral("felder"));

  d->CodeUmschalten(true);
  d->Editor()->setFocus();
  // The key again goes to the window and not to the editor, so the designer itself has to leave
  // the filter alone in the code view.
  QTest::keyClick(d, Qt::Key_F, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_FALSE(filter->hasFocus());
}

// Free Pascal compiles the routines "(new)" wrote, for a key starting with a letter and one with
// a digit.
TEST_F(DesignerCode, PeerFreePascalCompilesTheNewRoutines)
{
  // execute returns a negative value when the program cannot be started, so a missing compiler
  // skips the test instead of failing it.
  if (QProcess::execute(QStringLiteral("fpc"), {QStringLiteral("-iV")}) != 0)
    GTEST_SKIP() << "fp-compiler is not installed (scripts/install-deps installs it)";
  TfrmDetailDesign *d = Oeffnen();
  Waehlen(d, kCodeKey);
  d->EreignisGeaendert(QStringLiteral("OnChange"), QStringLiteral("(new)"));
  Waehlen(d, kZifferKey);
  d->EreignisGeaendert(QStringLiteral("OnClick"), QStringLiteral("(new)"));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile f(dir.filePath(QStringLiteral("neu.pas")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The script's comment header and routines as a unit's implementation.
  f.write(("unit neu;\ninterface\nimplementation\n" + d->Skript() + "\nend.\n").toUtf8());
  // Closing flushes the buffered text; the compiler reads the file as a separate process.
  f.close();
  QProcess p;
  p.setWorkingDirectory(dir.path());
  // Delphi mode, and -s stops before assembler and linker, since only the acceptance of the source
  // matters.
  p.start(QStringLiteral("fpc"), {QStringLiteral("-Mdelphi"), QStringLiteral("-s"), QStringLiteral("neu.pas")});
  // The limit is 120 seconds. The exit code means something only once the process has finished,
  // hence ASSERT.
  ASSERT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
}

} // namespace
