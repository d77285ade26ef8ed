/*
 * Drives the script host of a form through its public calls and compares what comes back. Each
 * host gets a mask and a Pascal source; Ausloesen runs one routine by name, while AusListe first
 * looks the routine up in a list of event=routine pairs. Scripts act on a recording mask, so
 * effects are read from its value table and call log, and dialogs are read from the log that
 * ERPDialogProtokoll fills. That hook, the login name, the tenant name and the GtinFormat flag are
 * process-wide, so a test that sets them must put them back. Later tests cover the script
 * catalogue, the tokenizer, removal of empty routines, the syntax check and the self-test, which
 * is finally run as a child process.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <vector>

#include "connection/uERPConnection.Anmeldung.h"
#include "controls/kivERP.GtinFeld.h"
#include "controls/kivERP.UStIdFeld.h"
#include "controls/uERPDialog.h"
#include "mask/uERPMaskenSkript.h"
#include "script/kivPascalScript.Engine.h"

using kivPascalScript::TkivPascalScript;

namespace {

// One dialog as the hook receives it. Art tells a message ("info") from a question ("frage"), so
// tests can check which kind was raised and in which order.
struct Box {
  QString Art, Titel, Text;
};

// A mask that keeps its field values and writes down every call the script makes.
class TAufzeichnungsMaske : public IERPSkriptMaske {
public:
  QString SkriptModul() override { return QStringLiteral("artikel"); }
  QString SkriptDatensatzId() override { return Id; }
  bool SkriptIstNeu() override { return Neu; }
  // Logs the key as the script spelled it but looks it up in lower case, so Form.Field('CODE')
  // finds the value stored under "code". An unknown key yields an empty string, which scripts see
  // as ''.
  QString SkriptFeld(const QString &AKey) override
  {
    Aufrufe << QStringLiteral("Feld ") + AKey;
    return Werte.value(AKey.toLower());
  }
  // Stores under the lower-case key to match SkriptFeld. A test that fills Werte directly must
  // therefore use lower-case keys, or the script will not find the value.
  void SkriptSetzeFeld(const QString &AKey, const QString &AWert) override
  {
    Aufrufe << QStringLiteral("SetzeFeld ") + AKey + u'=' + AWert;
    Werte[AKey.toLower()] = AWert;
  }
  void SkriptSichtbar(const QString &AKey, bool AWert) override
  {
    // The flag is written as 1 or 0, so SetVisible('vat_id', True) becomes the entry "Sichtbar
    // vat_id=1".
    Aufrufe << QStringLiteral("Sichtbar ") + AKey + u'=' + (AWert ? u'1' : u'0');
  }
  void SkriptAktiv(const QString &AKey, bool AWert) override
  {
    Aufrufe << QStringLiteral("Aktiv ") + AKey + u'=' + (AWert ? u'1' : u'0');
  }
  void SkriptFokus(const QString &AKey) override { Aufrufe << QStringLiteral("Fokus ") + AKey; }
  void SkriptSektion(const QString &AName) override { Aufrufe << QStringLiteral("Sektion ") + AName; }

  QString Id = QStringLiteral("{7A1B}");
  bool Neu = false;
  // Field values by lower-case key. An absent key and an empty value look the same to a script.
  QHash<QString, QString> Werte;
  // Calls in the order they arrived, with keys in the script's own spelling.
  QStringList Aufrufe;
};

// Joins with CR LF and adds none after the last entry. The position in the list gives the script
// line, so the seventh entry is the one an error reports as "Zeile 7".
QString Zeilen(const QStringList &AZeilen) { return AZeilen.join(QStringLiteral("\r\n")); }

// Gives each test a fresh mask and an empty dialog log, and returns the process-wide settings to
// their neutral state on both sides of the test.
class MaskenSkript : public ::testing::Test {
protected:
  void SetUp() override
  {
    // With this hook in place dialogs land in Boxen instead of waiting for a user. A question
    // counts as answered with yes, which the tests using Form.Confirm rely on.
    ERPDialogProtokoll = [this](const QString &AArt, const QString &ATitel, const QString &AText) {
      Boxen.push_back({AArt, ATitel, AText});
    };
    // Both names are global and scripts read them as User and Tenant, so a leftover from another
    // test would change results.
    ERPAnmeldename.clear();
    ERPMandantName.clear();
    Maske = std::make_shared<TAufzeichnungsMaske>();
  }
  void TearDown() override
  {
    // The hook captures this fixture; left in place it would point at a destroyed object once the
    // test is over.
    ERPDialogProtokoll = nullptr;
    ERPAnmeldename.clear();
    ERPMandantName.clear();
    // Reset here rather than in the test that sets it, because a failing ASSERT leaves the test
    // body early but TearDown still runs.
    ERPSkriptTestOhneGtinFormat = false;
  }

  std::vector<Box> Boxen;
  std::shared_ptr<TAufzeichnungsMaske> Maske;
};

// --- host ------------------------------------------------------------------------------------------

TEST_F(MaskenSkript, BlankSourceHasNoEngineAndEveryEventPasses)
{
  // Blanks, tabs and line ends alone count as no script. The host then creates no Form object and
  // reports not ready, yet answers true to events so that a mask without a script keeps working.
  TERPMaskenSkript skript(Maske, QStringLiteral("  \r\n\t\n  "));
  EXPECT_EQ(skript.Form(), nullptr);
  EXPECT_FALSE(skript.Bereit());
  // BeforeSave and OnValidate have a routine in the list, the other two have none; the answer must
  // be the same for both kinds.
  for (const char *ereignis : {"BeforeOpen", "BeforeSave", "OnValidate", "BeforeClose"})
    EXPECT_TRUE(skript.AusListe(QStringLiteral("BeforeSave=X|OnValidate=Y"), QString::fromLatin1(ereignis), QString()));
  EXPECT_TRUE(skript.Ausloesen(QStringLiteral("X"), QStringLiteral("BeforeSave"), QString()));
  EXPECT_EQ(skript.Abbruchgrund(), QString());
  EXPECT_TRUE(Boxen.empty());
  EXPECT_TRUE(Maske->Aufrufe.isEmpty());
}

// Runs one handler that touches the members of Form and then checks each effect on the mask,
// followed by the two dialogs.
TEST_F(MaskenSkript, FormReachesTheMaskAndBoxesShowPlainText)
{
  // Form.IsNew is passed straight into SetVisible, so this value is what later shows up as
  // "vat_id=1".
  Maske->Neu = true;
  Maske->Werte[QStringLiteral("code")] = QStringLiteral("de");
  TERPMaskenSkript skript(
      Maske, Zeilen({"procedure CodeOnExit(Sender: TObject);", "begin",
                     "  Form.SetField('code', UpperCase(Form.Field('CODE')));",
                     "  Form.SetVisible('vat_id', Form.IsNew);", "  Form.SetEnabled('number', False);",
                     "  Form.Focus('description');", "  Form.Section('Adresse');",
                     "  Form.SetField('info', Form.Module + '|' + Form.Id + '|' + Form.Event + '|' + Form.SenderKey);",
                     "  Form.Message('<b>fett</b> & Co');",
                     "  if Form.Confirm('Wirklich?') then Form.SetField('antwort', 'ja');",
                     "  if (Sender is TObject) and (Sender = Form) then Form.SetField('sender', 'Form');", "end;"}));
  ASSERT_TRUE(skript.Bereit()) << skript.Fehler().toStdString();
  // The first pair belongs to another event and names a routine the script does not have. True
  // alone would prove little, since a missing routine passes as well; the field values below show
  // that CodeOnExit ran.
  EXPECT_TRUE(skript.AusListe(QStringLiteral("OnEnter=Falsch|OnExit=CodeOnExit"), QStringLiteral("OnExit"),
                              QStringLiteral("code")));
  EXPECT_EQ(Maske->Werte.value("code"), QStringLiteral("DE"));
  // Module and Id come from the mask, while Event and SenderKey are the arguments of this very
  // call.
  EXPECT_EQ(Maske->Werte.value("info"), QStringLiteral("artikel|{7A1B}|OnExit|code"));
  EXPECT_EQ(Maske->Werte.value("antwort"), QStringLiteral("ja"));
  EXPECT_EQ(Maske->Werte.value("sender"), QStringLiteral("Form"));
  // The host hands the key on unchanged; folding to lower case is the mask's business.
  EXPECT_TRUE(Maske->Aufrufe.contains(QStringLiteral("Feld CODE")));
  for (const char *aufruf : {"Sichtbar vat_id=1", "Aktiv number=0", "Fokus description", "Sektion Adresse"})
    EXPECT_TRUE(Maske->Aufrufe.contains(QString::fromLatin1(aufruf))) << aufruf;
  // The order matters: the message is raised before the question, and 'antwort' above is only set
  // because the question was answered with yes.
  ASSERT_EQ(Boxen.size(), 2u);
  EXPECT_EQ(Boxen[0].Art, QStringLiteral("info"));
  EXPECT_EQ(Boxen[0].Titel, QStringLiteral("Hinweis"));
  // The tags and the ampersand arrive as typed, neither interpreted nor escaped.
  EXPECT_EQ(Boxen[0].Text, QStringLiteral("<b>fett</b> & Co"));
  EXPECT_EQ(Boxen[1].Art, QStringLiteral("frage"));
  EXPECT_EQ(Boxen[1].Titel, QStringLiteral("Frage"));
  EXPECT_EQ(Boxen[1].Text, QStringLiteral("Wirklich?"));
}

TEST_F(MaskenSkript, BindingListsAreReadLikeTheDesignerWritesThem)
{
  TERPMaskenSkript skript(Maske, Zeilen({"procedure A(Sender: TObject); begin Form.SetField('lauf', 'A'); end;",
                                         "procedure B(Sender: TObject); begin Form.SetField('lauf', 'B'); end;"}));
  ASSERT_TRUE(skript.Bereit());
  // Event names match without regard to case, and blanks around the name and the routine are
  // ignored: "| onexit = B " still binds OnExit to B. Both routines write the same field, so its
  // value tells which one ran.
  EXPECT_TRUE(skript.AusListe(QStringLiteral("OnEnter=A| onexit = B "), QStringLiteral("OnExit"), QStringLiteral("x")));
  EXPECT_EQ(Maske->Werte.value("lauf"), QStringLiteral("B"));
  // Without this the 'B' from the call above would still be there and the emptiness check below
  // could not tell whether a routine ran.
  Maske->Werte.clear();
  // a pair whose "=" comes first names no event
  EXPECT_TRUE(skript.AusListe(QStringLiteral("=A|OnChange"), QStringLiteral("OnChange"), QString()));
  // "OnChange" without an equals sign binds nothing either, so neither half of that list may start
  // routine A.
  EXPECT_TRUE(Maske->Werte.isEmpty());
}

TEST_F(MaskenSkript, MissingRoutineAndBlankNamePassSilently)
{
  // The only routine cancels, so a host that fell back to it for an unknown name would answer
  // false.
  TERPMaskenSkript skript(Maske, QStringLiteral("procedure A(Sender: TObject); begin Form.Cancel('x'); end;"));
  ASSERT_TRUE(skript.Bereit());
  EXPECT_TRUE(skript.Ausloesen(QStringLiteral("GibtEsNicht"), QStringLiteral("BeforeSave"), QString()));
  EXPECT_TRUE(skript.Ausloesen(QStringLiteral("   "), QStringLiteral("BeforeSave"), QString()));
  EXPECT_TRUE(Boxen.empty());
  // A name that is not found is no error, because a binding may outlive the routine it names;
  // nothing is recorded for it.
  EXPECT_EQ(skript.Fehler(), QString());
}

// Follows the cancel state over three calls: one that cancels, one whose routine is missing and
// one that runs without cancelling.
TEST_F(MaskenSkript, CancelGivesFalseAndItsReasonUntilTheNextEvent)
{
  TERPMaskenSkript skript(
      Maske, Zeilen({"procedure FormBeforeSave(Sender: TObject);", "begin",
                     "  if Form.Field('description') = '' then", "    Form.Cancel('Bezeichnung fehlt');",
                     "  Form.SetField('danach', 'lief weiter');", "end;", "",
                     "procedure FormAfterSave(Sender: TObject);", "begin", "end;"}));
  ASSERT_TRUE(skript.Bereit());
  // No value was stored for 'description', so Form.Field gives '' and the condition holds.
  EXPECT_FALSE(skript.Ausloesen(QStringLiteral("FormBeforeSave"), QStringLiteral("BeforeSave"), QString()));
  EXPECT_EQ(skript.Abbruchgrund(), QStringLiteral("Bezeichnung fehlt"));
  EXPECT_TRUE(skript.Form()->Abbruch());
  // Cancel only notes the decision and its reason. It does not leave the routine, so statements
  // after it still take effect.
  EXPECT_EQ(Maske->Werte.value("danach"), QStringLiteral("lief weiter"));
  // a missing routine leaves the state alone, a routine that runs resets it
  EXPECT_TRUE(skript.Ausloesen(QStringLiteral("Fehlt"), QStringLiteral("AfterSave"), QString()));
  EXPECT_EQ(skript.Abbruchgrund(), QStringLiteral("Bezeichnung fehlt"));
  EXPECT_TRUE(skript.Ausloesen(QStringLiteral("FormAfterSave"), QStringLiteral("AfterSave"), QString()));
  EXPECT_EQ(skript.Abbruchgrund(), QString());
  EXPECT_FALSE(skript.Form()->Abbruch());
  // The event name stays readable after the handler has returned; it is that of the last routine
  // that ran, not of the missing one.
  EXPECT_EQ(skript.Form()->Event(), QStringLiteral("AfterSave"));
}

// A mask that reports a change of "menge" to the script, as a live mask does when a handler sets it.
class TMeldendeMaske : public TAufzeichnungsMaske {
public:
  // Stores the value before reporting it, so the inner handler already reads the new one. Only the
  // exact key "menge" is reported, which keeps the handler's own writes to 'innen' from starting
  // it again without end.
  void SkriptSetzeFeld(const QString &AKey, const QString &AWert) override
  {
    TAufzeichnungsMaske::SkriptSetzeFeld(AKey, AWert);
    if (Skript && AKey == QLatin1String("menge"))
      Skript->AusListe(QStringLiteral("OnChange=MengeOnChange"), QStringLiteral("OnChange"), AKey);
  }
  // Not owned, and set only after the host exists, because the host needs the mask for its
  // construction. While it is null the mask just records.
  TERPMaskenSkript *Skript = nullptr;
};

// FormBeforeSave cancels, then sets 'menge', which makes the mask fire OnChange while the outer
// handler is still running. The inner event gets its own name, sender and cancel state, and the
// outer ones must be back when it returns.
TEST_F(MaskenSkript, NestedEventLeavesTheOuterDecisionStanding)
{
  auto maske = std::make_shared<TMeldendeMaske>();
  TERPMaskenSkript skript(maske, Zeilen({"procedure FormBeforeSave(Sender: TObject);", "begin",
                                         "  Form.Cancel('Menge fehlt');", "  Form.SetField('menge', '1');",
                                         "  Form.SetField('ereignis', Form.Event);", "end;", "",
                                         "procedure MengeOnChange(Sender: TObject);", "begin",
                                         "  Form.SetField('innen', Form.Event + ':' + Form.SenderKey + ':' + "
                                         "BoolToStr(Form.Abbruch, True));",
                                         "  if Form.Field('menge') = '1' then Form.Cancel('innen');", "end;"}));
  // Must happen before the first event, otherwise setting 'menge' would not start the inner
  // handler and the test would check nothing nested.
  maske->Skript = &skript;
  ASSERT_TRUE(skript.Bereit()) << skript.Fehler().toStdString();
  EXPECT_FALSE(skript.Ausloesen(QStringLiteral("FormBeforeSave"), QStringLiteral("BeforeSave"), QString()));
  // The inner handler cancels with the reason 'innen', because 'menge' is '1' by then. That
  // decision ends with the inner event and does not replace the outer reason.
  EXPECT_EQ(skript.Abbruchgrund(), QStringLiteral("Menge fehlt"));
  // Abbruch reads False inside although the outer handler has cancelled already, so each event
  // starts with a clean decision.
  EXPECT_EQ(maske->Werte.value("innen"), QStringLiteral("OnChange:menge:False"));
  // Written after the nested call came back, so it proves that Form.Event was restored to the
  // outer name.
  EXPECT_EQ(maske->Werte.value("ereignis"), QStringLiteral("BeforeSave"));
  // on its own the inner event decides for itself
  EXPECT_FALSE(skript.Ausloesen(QStringLiteral("MengeOnChange"), QStringLiteral("OnChange"), QStringLiteral("menge")));
  // 'menge' still holds '1' from the first run, so the same handler cancels again, and this time
  // its reason is the one that remains.
  EXPECT_EQ(skript.Abbruchgrund(), QStringLiteral("innen"));
  EXPECT_TRUE(Boxen.empty());
}

// An error at run time overrides an earlier Cancel: the event passes, so a broken script cannot
// block saving.
TEST_F(MaskenSkript, RunTimeErrorAfterCancelPassesAndIsShownEveryTime)
{
  TERPMaskenSkript skript(Maske, Zeilen({"procedure FormBeforeSave(Sender: TObject);", "var", "  n: Integer;",
                                         "begin", "  Form.Cancel('erst abbrechen');", "  n := 0;",
                                         "  n := 10 div n;", "end;"}));
  ASSERT_TRUE(skript.Bereit());
  // Two runs show that a run-time error is reported each time, unlike a compile error, which is
  // announced once per host.
  for (int lauf = 1; lauf <= 2; ++lauf) {
    EXPECT_TRUE(skript.Ausloesen(QStringLiteral("FormBeforeSave"), QStringLiteral("BeforeSave"), QString()));
    ASSERT_EQ(Boxen.size(), size_t(lauf));
    EXPECT_EQ(Boxen.back().Art, QStringLiteral("info"));
    EXPECT_EQ(Boxen.back().Titel, QStringLiteral("Maskenskript"));
    EXPECT_TRUE(Boxen.back().Text.startsWith(QStringLiteral("Fehler in \"FormBeforeSave\": Zeile 7, Spalte ")))
        << Boxen.back().Text.toStdString();
    // Fehler carries the same text as the dialog, including the routine name, so callers can read
    // it without a box.
    EXPECT_EQ(Boxen.back().Text, skript.Fehler());
  }
}

// Separates knowing about a compile error from showing it: the text is there right after
// construction, while the dialog waits until an event actually names a routine.
TEST_F(MaskenSkript, CompileErrorIsAnnouncedOnceAtTheFirstNamedRoutine)
{
  TERPMaskenSkript skript(Maske, QStringLiteral("procedure FormBeforeSave(Sender: TObject);\r\nbegin\r\n  Y := ;\r\nend;"));
  EXPECT_FALSE(skript.Bereit());
  EXPECT_TRUE(skript.Fehler().startsWith(QStringLiteral("Zeile 3, Spalte "))) << skript.Fehler().toStdString();
  // An empty list names no routine for the event, so there is nothing the broken script would have
  // done and no reason to disturb the user.
  EXPECT_TRUE(skript.AusListe(QString(), QStringLiteral("AfterOpen"), QString()));
  EXPECT_TRUE(Boxen.empty());
  // The first named routine brings up the box, yet the event still passes, as a script that cannot
  // be compiled must not block the mask.
  EXPECT_TRUE(skript.Ausloesen(QStringLiteral("FormBeforeSave"), QStringLiteral("BeforeSave"), QString()));
  ASSERT_EQ(Boxen.size(), 1u);
  EXPECT_EQ(Boxen[0].Titel, QStringLiteral("Maskenskript"));
  EXPECT_EQ(Boxen[0].Text, QStringLiteral("Das Skript dieser Maske hat einen Fehler und wird nicht ausgeführt:\r\n") +
                               skript.Fehler());
  EXPECT_TRUE(skript.Ausloesen(QStringLiteral("FormBeforeSave"), QStringLiteral("BeforeSave"), QString()));
  // The announcement is remembered for the whole host, so a different routine and a different
  // event do not bring it up again.
  EXPECT_TRUE(skript.Ausloesen(QStringLiteral("Andere"), QStringLiteral("AfterOpen"), QString()));
  EXPECT_EQ(Boxen.size(), 1u);
}

TEST_F(MaskenSkript, StillShowsNothingButKeepsTheText)
{
  TERPMaskenSkript faul(Maske, QStringLiteral("procedure X; begin Y := ; end;"));
  // Has to come before the first event, since that is when a compile error would be shown.
  faul.SetStill(true);
  EXPECT_TRUE(faul.Ausloesen(QStringLiteral("X"), QStringLiteral("AfterOpen"), QString()));
  TERPMaskenSkript skript(Maske, Zeilen({"procedure A(Sender: TObject);", "begin",
                                         "  Form.Message('leise');",
                                         "  if Form.Confirm('?') then Form.SetField('ok', 'ja');",
                                         "  raise Exception.Create('kaputt');", "end;"}));
  skript.SetStill(true);
  // The routine would raise two dialogs and then an error box; in still mode none of the three may
  // reach the hook.
  EXPECT_TRUE(skript.Ausloesen(QStringLiteral("A"), QStringLiteral("AfterOpen"), QString()));
  EXPECT_TRUE(Boxen.empty());
  // An unseen question is answered with yes, so the script goes down the same branch as with the
  // recorded dialogs.
  EXPECT_EQ(Maske->Werte.value("ok"), QStringLiteral("ja"));
  EXPECT_TRUE(skript.Fehler().startsWith(QStringLiteral("Fehler in \"A\": "))) << skript.Fehler().toStdString();
  EXPECT_TRUE(skript.Fehler().contains(QStringLiteral("kaputt")));
  // The compile error of the first host is suppressed as a dialog but stays available as text.
  EXPECT_FALSE(faul.Fehler().isEmpty());
}

// The host passes one argument, the sender, to the routine it calls. A handler declared without
// parameters compiles, so the mismatch shows up only at the call and is reported like a run-time
// error; its Cancel is not reached and the event passes.
TEST_F(MaskenSkript, HandlerWithoutParameterFailsWithTheArgumentCount)
{
  TERPMaskenSkript skript(Maske, QStringLiteral("procedure FormAfterOpen; begin Form.Cancel('nie'); end;"));
  ASSERT_TRUE(skript.Bereit());
  EXPECT_TRUE(skript.Ausloesen(QStringLiteral("FormAfterOpen"), QStringLiteral("AfterOpen"), QString()));
  ASSERT_EQ(Boxen.size(), 1u);
  EXPECT_EQ(Boxen[0].Text, QStringLiteral("Fehler in \"FormAfterOpen\": FormAfterOpen erwartet 0 Argument(e), übergeben: 1."));
}

// Variables of the script belong to the host and survive between events, while the block after the
// last routine is compiled but not executed.
TEST_F(MaskenSkript, GlobalsLiveFromEventToEventAndTheMainBlockNeverRuns)
{
  TERPMaskenSkript skript(Maske, Zeilen({"var", "  Zaehler: Integer;", "",
                                         "procedure CodeOnChange(Sender: TObject);", "begin",
                                         "  Zaehler := Zaehler + 1;", "  Form.SetField('zaehler', IntToStr(Zaehler));",
                                         "end;", "", "begin", "  Zaehler := 100;", "end."}));
  ASSERT_TRUE(skript.Bereit()) << skript.Fehler().toStdString();
  for (int i = 1; i <= 5; ++i)
    skript.AusListe(QStringLiteral("OnChange=CodeOnChange"), QStringLiteral("OnChange"), QStringLiteral("code"));
  // The counter starts at 0, so five events give 5. Had the main block run first, the count would
  // have started at 100 and ended at 105.
  EXPECT_EQ(Maske->Werte.value("zaehler"), QStringLiteral("5"));
  EXPECT_TRUE(Boxen.empty());
}

// Shows that the budget of 10,000,000 steps is shared by the events of one host rather than
// granted anew to each.
TEST_F(MaskenSkript, StepLimitCountsAllEventsTogether)
{
  // each event stays far below the limit; together they pass 10,000,000 statements
  TERPMaskenSkript skript(Maske, Zeilen({"procedure Schleife(Sender: TObject);", "var", "  i, s: Integer;", "begin",
                                         "  for i := 1 to 1500000 do", "    s := s + 1;", "end;"}));
  skript.SetStill(true);
  ASSERT_TRUE(skript.Bereit());
  // Counts the runs that stayed clean. The bounds below leave room for how the engine counts a
  // loop pass: at one step per pass six runs fit (9,000,000 steps), at three steps only two do.
  int ohneFehler = 0;
  // Twelve runs make 18,000,000 passes, so the limit must be hit before the loop runs out. It ends
  // at the first error.
  for (int lauf = 0; lauf < 12 && skript.Fehler().isEmpty(); ++lauf) {
    skript.Ausloesen(QStringLiteral("Schleife"), QStringLiteral("OnChange"), QString());
    if (skript.Fehler().isEmpty())
      ++ohneFehler;
  }
  // At least two clean runs prove that a single event does not reach the limit by itself.
  EXPECT_GE(ohneFehler, 2);
  EXPECT_LE(ohneFehler, 7);
  EXPECT_TRUE(skript.Fehler().contains(QStringLiteral("Schrittlimit von 10000000 überschritten"))) << skript.Fehler().toStdString();
}

// Both names are fetched when the script reads them, not copied when the host is built, so a login
// or a change of tenant is seen by masks that are already open.
TEST_F(MaskenSkript, UserAndTenantAreReadAtEachAccess)
{
  TERPMaskenSkript skript(Maske, QStringLiteral("procedure A(Sender: TObject); begin Form.SetField('wer', '[' + User + '/' + Tenant + ']'); end;"));
  ASSERT_TRUE(skript.Bereit());
  skript.Ausloesen(QStringLiteral("A"), QString(), QString());
  EXPECT_EQ(Maske->Werte.value("wer"), QStringLiteral("[/]"));
  ERPAnmeldename = QStringLiteral("mueller");
  ERPMandantName = QStringLiteral("Orvandt Nord");
  // The same host and the same compiled script as before; only the globals have changed in
  // between.
  skript.Ausloesen(QStringLiteral("A"), QString(), QString());
  EXPECT_EQ(Maske->Werte.value("wer"), QStringLiteral("[mueller/Orvandt Nord]"));
  // read only
  TERPMaskenSkript schreibend(Maske, QStringLiteral("procedure A(Sender: TObject); begin User := 'x'; end;"));
  // Assigning to User is already refused by the compiler, so the host never becomes ready.
  EXPECT_FALSE(schreibend.Bereit());
}

// Form belongs to the host and further events need it, so Free on it must fail while the script
// runs, even though it compiles.
TEST_F(MaskenSkript, ScriptCannotFreeForm)
{
  TERPMaskenSkript skript(Maske, QStringLiteral("procedure A(Sender: TObject); begin Form.Free; end;"));
  ASSERT_TRUE(skript.Bereit());
  // A QPointer turns null when its object is deleted, so it can be asked afterwards whether Form
  // survived; a plain pointer could not tell.
  QPointer<TERPSkriptForm> form = skript.Form();
  EXPECT_TRUE(skript.Ausloesen(QStringLiteral("A"), QString(), QString()));
  ASSERT_EQ(Boxen.size(), 1u);
  EXPECT_TRUE(Boxen[0].Text.contains(QStringLiteral("nicht vom Skript erzeugt"))) << Boxen[0].Text.toStdString();
  EXPECT_FALSE(form.isNull());
}

// The script functions must give the same answers as the checks behind the input fields. One
// script line collects the six results, joined by '|', and the expected line is built from
// GtinPruefen and UStIdPruefen for the same input.
TEST_F(MaskenSkript, CheckFunctionsAnswerLikeTheInputChecks)
{
  TERPMaskenSkript skript(
      Maske, QStringLiteral("procedure A(Sender: TObject); var t: String; begin t := Form.Field('t'); "
                            "Form.SetField('r', BoolToStr(GtinValid(t), True) + '|' + GtinCheck(t) + '|' + GtinFormat(t) + '|' + "
                            "BoolToStr(VatIdValid(t), True) + '|' + VatIdCheck(t) + '|' + VatIdCountry(t)); end;"));
  ASSERT_TRUE(skript.Bereit()) << skript.Fehler().toStdString();
  // Covers a good 13-digit number, the same with a wrong check digit, a good 8-digit number, a
  // good and a wrong German VAT number, an unknown country prefix and empty input. For
  // 400638133393 the weighted sum is 20 + 3*23 = 89, so the check digit is 1, and 0 is wrong.
  for (const char *eingabe : {"4006381333931", "4006381333930", "96385074", "DE136695976", "DE136695970", "XX123", ""}) {
    const QString t = QString::fromLatin1(eingabe);
    TKivERPGtinBefund g;
    GtinPruefen(t, g);
    TKivERPUStIdBefund u;
    UStIdPruefen(t, u);
    // The check text is empty for a valid input and otherwise the first message. The test for an
    // empty list comes first because first() must not be called on one.
    const auto erster = [](bool AGueltig, const QStringList &AFehler) {
      return AGueltig || AFehler.isEmpty() ? QString() : AFehler.first();
    };
    // The order has to match the concatenation in the script: valid, message and format for the
    // GTIN, then valid, message and country for the VAT number.
    const QStringList erwartet{g.Gueltig ? "True" : "False", erster(g.Gueltig, g.Fehler), g.ArtName,
                               u.Gueltig ? "True" : "False", erster(u.Gueltig, u.Fehler), u.LandName};
    Maske->Werte[QStringLiteral("t")] = t;
    skript.Ausloesen(QStringLiteral("A"), QString(), QString());
    EXPECT_EQ(Maske->Werte.value("r"), erwartet.join(u'|')) << eingabe;
  }
  // The loop compares two paths that could be wrong in the same way, so a few results are also
  // pinned to fixed texts.
  Maske->Werte[QStringLiteral("t")] = QStringLiteral("4006381333930");
  skript.Ausloesen(QStringLiteral("A"), QString(), QString());
  EXPECT_TRUE(Maske->Werte.value("r").startsWith(QStringLiteral("False|"))) << Maske->Werte.value("r").toStdString();
  // A wrong check digit does not hide the format: thirteen digits are still named as GTIN-13.
  EXPECT_TRUE(Maske->Werte.value("r").contains(QStringLiteral("GTIN-13 (EAN-13)")));
  Maske->Werte[QStringLiteral("t")] = QStringLiteral("DE136695976");
  skript.Ausloesen(QStringLiteral("A"), QString(), QString());
  // Valid, no message, country name: the empty middle part is what leaves two bars side by side.
  EXPECT_TRUE(Maske->Werte.value("r").endsWith(QStringLiteral("|True||Deutschland"))) << Maske->Werte.value("r").toStdString();

  // exactly one argument each
  QString fehler;
  int zeile = 0, spalte = 0;
  // The number of arguments is checked while compiling, so ERPSkriptPruefen is enough and no
  // script has to run. None and two are both refused.
  for (const char *name : {"GtinValid", "GtinCheck", "GtinFormat", "VatIdValid", "VatIdCheck", "VatIdCountry"}) {
    const QString n = QString::fromLatin1(name);
    EXPECT_TRUE(ERPSkriptPruefen(QStringLiteral("begin WriteLn(%1('x')); end.").arg(n), fehler, zeile, spalte)) << name;
    EXPECT_FALSE(ERPSkriptPruefen(QStringLiteral("begin WriteLn(%1()); end.").arg(n), fehler, zeile, spalte)) << name;
    EXPECT_FALSE(ERPSkriptPruefen(QStringLiteral("begin WriteLn(%1('x', 'y')); end.").arg(n), fehler, zeile, spalte)) << name;
  }
}

// --- catalogue --------------------------------------------------------------------------------------

TEST(SkriptKatalog, EightyEntriesOfTheStatedKindsAndTexts)
{
  const QList<TERPSkriptEintrag> k = ERPSkriptKatalog();
  // ASSERT rather than EXPECT, because the fixed indexes further down would read past the end of a
  // shorter list.
  ASSERT_EQ(k.size(), 80);
  std::map<TERPSkriptArt, int> arten;
  for (const TERPSkriptEintrag &e : k) {
    ++arten[e.Art];
    EXPECT_FALSE(e.Gruppe.isEmpty() || e.Name.isEmpty() || e.Signatur.isEmpty() || e.Beschreibung.isEmpty() ||
                 e.Beispiel.isEmpty())
        << e.Name.toStdString();
    // Finds a line feed that has no carriage return before it; the look-behind lets CR LF through.
    EXPECT_FALSE(e.Beispiel.contains(QRegularExpression(QStringLiteral("(?<!\r)\n")))) << e.Name.toStdString();
  }
  // The seven counts add up to the size checked above: 37 + 1 + 9 + 5 + 10 + 10 + 8 = 80.
  EXPECT_EQ(arten[TERPSkriptArt::saBeispiel], 37);
  EXPECT_EQ(arten[TERPSkriptArt::saObjekt], 1);
  EXPECT_EQ(arten[TERPSkriptArt::saMethode], 9);
  EXPECT_EQ(arten[TERPSkriptArt::saEigenschaft], 5);
  EXPECT_EQ(arten[TERPSkriptArt::saGlobal], 10);
  EXPECT_EQ(arten[TERPSkriptArt::saEreignis], 10);
  EXPECT_EQ(arten[TERPSkriptArt::saSprache], 8);
  // 36 of the 37 worked examples stand at the front; the remaining one sits apart at index 61,
  // just before the event skeletons.
  for (int i = 0; i < 36; ++i)
    EXPECT_EQ(k[i].Art, TERPSkriptArt::saBeispiel) << i + 1;

  // Fixed positions are checked because other tests address entries by number, where number n is
  // index n - 1. Inserting an entry in the middle shifts these.
  EXPECT_EQ(k[0].Name, QStringLiteral("Pflichtfeld prüfen"));
  EXPECT_EQ(k[35].Name, QStringLiteral("Felder einer Gruppe leeren"));
  EXPECT_EQ(k[35].Signatur, QStringLiteral("while + SetField"));
  EXPECT_EQ(k[36].Name, QStringLiteral("Form"));
  EXPECT_EQ(k[36].Beispiel, QStringLiteral("Form.Message(Form.Module);"));
  EXPECT_EQ(k[61].Art, TERPSkriptArt::saBeispiel);
  EXPECT_EQ(k[61].Name, QStringLiteral("Online-Prüfung der USt-IdNr. verlangen"));
  // The angle brackets are a placeholder for the field name, which must be replaced before the
  // skeleton can compile.
  EXPECT_EQ(k[68].Signatur, QStringLiteral("procedure <Feld>OnEnter(Sender: TObject)"));
  EXPECT_EQ(k[72].Signatur, QStringLiteral("if Bedingung then … else …"));
  EXPECT_EQ(k[79].Gruppe, QStringLiteral("Sprache"));
  EXPECT_EQ(k[79].Beschreibung, QStringLiteral("Rechnen; Geldbeträge als Currency bleiben exakt."));

  // event skeletons: empty ones, and the three with their one statement
  EXPECT_EQ(k[62].Beispiel, QStringLiteral("procedure FormBeforeOpen(Sender: TObject);\r\nbegin\r\n  \r\nend;"));
  EXPECT_TRUE(k[63].Beispiel.contains(QStringLiteral("Form.SetEnabled('number', Form.IsNew);")));
  EXPECT_TRUE(k[64].Beispiel.contains(QStringLiteral("Form.Cancel('Bezeichnung fehlt.')")));
  EXPECT_TRUE(k[64].Beispiel.contains(QStringLiteral("Form.Field('description') = ''")));
  EXPECT_TRUE(k[69].Beispiel.contains(QStringLiteral("Form.SetField('code', UpperCase(Form.Field('code')));")));
}

TEST(SkriptKatalog, EachCallGivesAnArrayOfItsOwn)
{
  // Changes and shortens one result and then asks again; the second answer must be unaffected, so
  // a caller may edit its list freely.
  QList<TERPSkriptEintrag> erste = ERPSkriptKatalog();
  erste[0].Name = QStringLiteral("verändert");
  erste.removeLast();
  const QList<TERPSkriptEintrag> zweite = ERPSkriptKatalog();
  ASSERT_EQ(zweite.size(), 80);
  EXPECT_EQ(zweite[0].Name, QStringLiteral("Pflichtfeld prüfen"));
}

TEST(SkriptKatalog, VocabularyIsTheTwentyFiveNames)
{
  // Compared as a list, so the order counts as well as the names.
  const QStringList erwartet = QStringLiteral("Form Field SetField SetVisible SetEnabled Focus Section Message Confirm "
                                              "Cancel Module Id IsNew Event SenderKey User Tenant Now Date GtinValid "
                                              "GtinCheck GtinFormat VatIdValid VatIdCheck VatIdCountry")
                                   .split(u' ');
  EXPECT_EQ(ERPSkriptBezeichner(), erwartet);
  // Event names are chosen in the designer and are not words of the script language, so they do
  // not belong to this list.
  EXPECT_FALSE(ERPSkriptBezeichner().contains(QStringLiteral("BeforeSave")));
}

// The features each worked example must show (from its signature), as they appear in the code.
const std::map<int, QStringList> &Merkmale()
{
  // Built once and returned by reference. The key is the example number counted from one, so 62
  // means index 61; 1 to 36 and 62 together make the 37 worked examples. The texts are searched as
  // plain, case-sensitive substrings, and the blank in "for " or "case " keeps longer words from
  // matching.
  static const std::map<int, QStringList> m = {
      {1, {"FormBeforeSave", "Form.Cancel", "Form.Focus"}}, {2, {"FormBeforeSave", "GtinValid", "GtinCheck"}},
      {3, {"OnExit", "UpperCase", "Trim"}}, {4, {"FormAfterOpen", "OnChange", "SetVisible"}},
      {5, {"FormAfterOpen", "Form.IsNew", "User", "Date"}}, {6, {"FormAfterOpen", "SetEnabled"}},
      {7, {"OnChange", "Currency"}}, {8, {"Currency", "RoundTo"}}, {9, {"IncDay", "FormatDateTime", "14"}},
      {10, {"FormOnValidate", "StrToDate"}}, {11, {"FormBeforeClose", "Form.Confirm", "Form.Cancel"}},
      {12, {"OnExit", "Pos('@'", "Pos('.'"}}, {13, {"Format("}}, {14, {"for ", "array of"}},
      {15, {"try", "except"}}, {16, {"FormAfterSave", "User", "Now"}}, {17, {"FormAfterOpen", "Form.Section"}},
      {18, {"OnClick", "'ja'"}}, {19, {"Form.SenderKey"}}, {20, {"OnExit", "StringReplace", "UpperCase", "Length"}},
      {21, {"OnExit", "StrToIntDef", "5"}}, {22, {"StringReplace", "+49"}}, {23, {"Min(", "Max(", "30"}},
      {24, {"Currency", "RoundTo"}}, {25, {"EndOfTheMonth"}}, {26, {"DayOfWeek", "Form.Cancel"}},
      {27, {"DaysBetween"}}, {28, {"FormBeforeSave", "UpperCase", "Copy"}}, {29, {"Form.IsNew", "FormatDateTime"}},
      {30, {"Length", "Copy", "60"}}, {31, {"ContainsText"}}, {32, {"StrToIntDef", "IncDay"}}, {33, {"case "}},
      {34, {"User", "Tenant"}}, {35, {"for ", "Nummer[i]"}}, {36, {"while ", "SetField"}},
      {62, {"FormBeforeSave", "vat_id_check_result", "'gueltig'", "Form.Cancel"}}};
  return m;
}

// Checks each worked example three ways: it compiles, it contains the texts listed for it, and its
// handlers take the single parameter that the host passes.
TEST(SkriptKatalog, WorkedExamplesCompileUseTheirFeaturesAndTakeSender)
{
  const QList<TERPSkriptEintrag> k = ERPSkriptKatalog();
  ASSERT_EQ(k.size(), 80);
  // A routine counts as a handler when its name ends in one of these, so CodeOnExit is one and a
  // helper function is not.
  static const QStringList ereignisse{"BeforeOpen", "AfterOpen", "BeforeSave", "AfterSave", "BeforeClose",
                                      "OnValidate", "OnEnter", "OnExit", "OnChange", "OnClick"};
  for (const auto &[nr, merkmale] : Merkmale()) {
    const TERPSkriptEintrag &e = k[nr - 1];
    SCOPED_TRACE(QStringLiteral("%1 %2").arg(nr).arg(e.Name).toStdString());
    ASSERT_EQ(e.Art, TERPSkriptArt::saBeispiel);
    QString fehler;
    int zeile = 0, spalte = 0;
    EXPECT_TRUE(ERPSkriptPruefen(e.Beispiel, fehler, zeile, spalte)) << fehler.toStdString();
    for (const QString &m : merkmale)
      EXPECT_TRUE(e.Beispiel.contains(m)) << m.toStdString();

    auto maske = std::make_shared<TAufzeichnungsMaske>();
    TERPMaskenSkript skript(maske, e.Beispiel);
    ASSERT_TRUE(skript.Bereit());
    int handler = 0;
    // A second engine is compiled only to list the routines with their parameter counts. It needs
    // the same names registered as the host provides, or the example would be rejected as using
    // unknown identifiers.
    TkivPascalScript pruef;
    pruef.RegisterObject(QStringLiteral("Form"), skript.Form());
    // Empty values are enough for User and Tenant, since this engine compiles the script but does
    // not run it.
    pruef.RegisterVariable(QStringLiteral("User"), [] { return kivPascalScript::TkpsValue(); });
    pruef.RegisterVariable(QStringLiteral("Tenant"), [] { return kivPascalScript::TkpsValue(); });
    ERPSkriptGtinRegistrieren(&pruef);
    pruef.SetScriptText(e.Beispiel);
    ASSERT_TRUE(pruef.Compile());
    for (const kivPascalScript::TkpsRoutineInfo &r : pruef.Routines()) {
      bool istHandler = false;
      for (const QString &ev : ereignisse)
        istHandler = istHandler || r.Name.endsWith(ev, Qt::CaseInsensitive);
      if (!istHandler)
        continue;
      ++handler;
      // Ausloesen hands over exactly one argument, so any other count would compile and then fail
      // at the first event.
      EXPECT_EQ(r.ParamCount, 1) << r.Name.toStdString();
    }
    // Without this an example whose routines were misnamed would pass, as no handler would have
    // been looked at.
    EXPECT_GE(handler, 1);
  }
}

// Runs every handler of every worked example on a mask with plausible values: none may fail.
TEST(SkriptKatalog, WorkedExamplesRunOnAFilledMask)
{
  std::vector<Box> boxen;
  // Captures a local vector by reference, so the hook has to be taken down before the function
  // ends.
  ERPDialogProtokoll = [&boxen](const QString &AArt, const QString &ATitel, const QString &AText) {
    boxen.push_back({AArt, ATitel, AText});
  };
  const QList<TERPSkriptEintrag> k = ERPSkriptKatalog();
  for (const auto &entry : Merkmale()) {
    const TERPSkriptEintrag &e = k[entry.first - 1];
    // Each example runs on a filled mask and on an empty one, because in the second case each
    // field reads '' and conversions to numbers or dates meet missing input.
    for (bool leer : {false, true}) {
      auto maske = std::make_shared<TAufzeichnungsMaske>();
      maske->Neu = true;
      // The values are awkward on purpose: a discount that is no number, an end date before the
      // start date, blanks around a code, a phone number with punctuation, a subject of 80
      // characters.
      if (!leer)
        maske->Werte = {{"description", "Schraube M4 dringend"}, {"gtin", "4006381333931"}, {"code", " de "},
                        {"payment_method", "lastschrift"}, {"quantity", "3"}, {"unit_price", "2"},
                        {"net_amount", "100"}, {"tax_rate", "19"}, {"document_date", "15.03.2026"},
                        {"start_date", "01.03.2026"}, {"end_date", "28.02.2026"}, {"email", "info@example.com"},
                        {"last_name", "Muster"}, {"first_name", "Eva"}, {"city", "Köln"}, {"name", "Mustermann GmbH"},
                        {"discount", "abc"}, {"is_blocked", "ja"}, {"iban", "de89 3704 0044 0532 0130 00"},
                        {"zip", "5067"}, {"phone", "(0221) 12.34/56"}, {"discount_percent", "45"},
                        {"purchase_price", "10"}, {"markup_percent", "25"}, {"appointment_date", "14.03.2026"},
                        {"birth_date", "01.01.1990"}, {"number", "0815"}, {"subject", QString(80, u'x')},
                        {"delivery_days", "10"}, {"status", "2"}, {"customer_number", "12a4"},
                        {"same_as_billing", "ja"}, {"vat_id", "DE136695976"}, {"contact_person", ""}};
      TERPMaskenSkript skript(maske, e.Beispiel);
      ASSERT_TRUE(skript.Bereit()) << e.Name.toStdString();
      // Used only to enumerate the routines; the handlers themselves run in the host above.
      // Registration may follow SetScriptText but has to come before Compile.
      TkivPascalScript liste;
      liste.SetScriptText(e.Beispiel);
      liste.RegisterObject(QStringLiteral("Form"), skript.Form());
      liste.RegisterVariable(QStringLiteral("User"), [] { return kivPascalScript::TkpsValue(); });
      liste.RegisterVariable(QStringLiteral("Tenant"), [] { return kivPascalScript::TkpsValue(); });
      ERPSkriptGtinRegistrieren(&liste);
      ASSERT_TRUE(liste.Compile());
      // One parameter marks a routine as a handler here. StatusText has to be left out by name,
      // since the count alone does not tell a helper from a handler.
      for (const kivPascalScript::TkpsRoutineInfo &r : liste.Routines())
        if (r.ParamCount == 1 && r.Name.compare(QStringLiteral("StatusText"), Qt::CaseInsensitive) != 0) {
          // The result is not checked, because a handler may rightly cancel on these values. Only
          // an error in Fehler counts as a failure.
          skript.Ausloesen(r.Name, QStringLiteral("Test"), QStringLiteral("phone"));
          EXPECT_TRUE(skript.Fehler().isEmpty())
              << entry.first << " " << r.Name.toStdString() << ": " << skript.Fehler().toStdString();
        }
    }
  }
  ERPDialogProtokoll = nullptr;
  // Messages and questions from the examples are welcome; only the title used for script errors
  // must not appear.
  for (const Box &b : boxen)
    EXPECT_NE(b.Titel, QStringLiteral("Maskenskript")) << b.Text.toStdString();
}

TEST(SkriptKatalog, FragmentsAndSkeletonsCompileInAHandler)
{
  const QList<TERPSkriptEintrag> k = ERPSkriptKatalog();
  ASSERT_EQ(k.size(), 80);
  for (const TERPSkriptEintrag &e : k) {
    if (e.Art == TERPSkriptArt::saBeispiel)
      continue;
    // Catalogue fragments are not complete sources, so each is wrapped according to its kind:
    // event skeletons only need a real field name, the "var" fragment belongs before begin, and
    // the others go into a body where i and Menge are declared.
    QString quelle;
    if (e.Art == TERPSkriptArt::saEreignis)
      quelle = QString(e.Beispiel).replace(QStringLiteral("<Feld>"), QStringLiteral("Code"));
    else if (e.Name == QLatin1String("var"))
      quelle = QStringLiteral("procedure Test(Sender: TObject);\r\n") + e.Beispiel + QStringLiteral("\r\nbegin\r\nend;");
    else
      quelle = QStringLiteral("procedure Test(Sender: TObject);\r\nvar\r\n  i, Menge: Integer;\r\nbegin\r\n") + e.Beispiel +
               QStringLiteral("\r\nend;");
    QString fehler;
    int zeile = 0, spalte = 0;
    EXPECT_TRUE(ERPSkriptPruefen(quelle, fehler, zeile, spalte)) << e.Name.toStdString() << ": " << fehler.toStdString();
    // Counts line ends plus one, as the last line has none. Fragments are held to four lines;
    // event skeletons are exempt, since their header, begin, body and end use that up already.
    const int zeilen = int(e.Beispiel.count(QStringLiteral("\r\n"))) + 1;
    if (e.Art != TERPSkriptArt::saEreignis) {
      EXPECT_LE(zeilen, 4) << e.Name.toStdString();
    }
  }
}

TEST(SkriptKatalog, StatusHelpAndTemplate)
{
  EXPECT_EQ(ERPSkriptStatusHilfe(),
            QStringLiteral("F1 Hilfe zum Skript   ·   F9 prüfen   ·   F12 Entwurf/Code   ·   "
                           "Form.Field('feld'), Form.SetField('feld', Wert), Form.Cancel(Grund)"));
  // The template is one closed comment followed by a blank line, so a routine can be appended
  // directly and still compile.
  const QString v = ERPSkriptVorlage(QStringLiteral("artikel"));
  EXPECT_EQ(v, QStringLiteral("{ Script of form artikel.\r\n\r\n"
                              "  Jede Routine hier kann im Objektinspektor einem Ereignis zugeordnet\r\n"
                              "  werden (Maske: BeforeOpen, BeforeSave …; Objekt: OnEnter, OnExit,\r\n"
                              "  OnChange, OnClick). F1 zeigt, was das Skript alles kann. }\r\n\r\n"));
  QString fehler;
  int zeile = 0, spalte = 0;
  EXPECT_TRUE(ERPSkriptPruefen(v + QStringLiteral("procedure A(Sender: TObject);\r\nbegin\r\nend;"), fehler, zeile, spalte));
}

// --- tokenizer, empty routines, syntax check --------------------------------------------------------

QString TokenText(const QList<TSkriptToken> &ATokens)
{
  // Writes a token as start:length:word, with the start counted from one. Tokens without a word,
  // such as ';' and '.', are shown as "_".
  QStringList t;
  for (const TSkriptToken &k : ATokens)
    t << QStringLiteral("%1:%2:%3").arg(k.Start).arg(k.Laenge).arg(k.Wort.isEmpty() ? QStringLiteral("_") : k.Wort);
  return t.join(u' ');
}

// Comments and quoted text yield no tokens, words come back in lower case, and of the other
// characters only ';' and '.' appear.
TEST(SkriptTokens, Cases)
{
  // In the first case the ';' inside the quotes is skipped and only the one at position 12 is
  // reported. A doubled quote does not end a text, an unclosed comment or text swallows the rest,
  // and a word cannot start with a digit, so "9b" gives just b at position 6.
  struct Fall {
    const char *Text;
    const char *Erwartet;
  } faelle[] = {
      {"a := 'x; y'; // z", "1:1:a 12:1:_"},
      {"Form.SetField", "1:4:form 5:1:_ 6:8:setfield"},
      {"x{ kommentar ; }y (* a.b *) z", "1:1:x 17:1:y 29:1:z"},
      {"s := 'it''s; fine'; t", "1:1:s 19:1:_ 21:1:t"},
      {"_a1 9b", "1:3:_a1 6:1:b"},
      {"// nur\nEnd;", "8:3:end 11:1:_"},
      {"a { offen", "1:1:a"},
      {"a (* offen", "1:1:a"},
      {"a 'offen; b", "1:1:a"},
      {"Größe := Maß;", "1:5:größe 10:3:maß 13:1:_"},
      {"x <> \"y\" + 3.5", "1:1:x 7:1:y 13:1:_"},
  };
  for (const Fall &f : faelle)
    EXPECT_EQ(TokenText(ERPSkriptTokens(QString::fromUtf8(f.Text))), QString::fromUtf8(f.Erwartet)) << f.Text;
  // a letter outside the basic plane is one word of two code units
  const QString gotisch = QStringLiteral("a") + QString::fromUcs4(U"\U00010330") + QStringLiteral("b");
  // Lengths are counted in UTF-16 units: a, two surrogates and b make 4. Treating the surrogates
  // singly would split the word.
  EXPECT_EQ(TokenText(ERPSkriptTokens(gotisch)), QStringLiteral("1:4:") + gotisch.toLower());
  EXPECT_TRUE(ERPSkriptTokens(QString()).isEmpty());
}

// A body that holds only a comment is kept, because someone wrote something there. A truly blank
// body goes together with the blank lines behind it.
TEST(SkriptLeereRoutinen, CommentStaysEmptyBodyGoes)
{
  QString text = Zeilen({"procedure A(Sender: TObject);", "begin", "  { spaeter }", "end;", "", "procedure B(Sender: TObject);",
                         "begin", "", "end;", "", "", "procedure C(Sender: TObject);", "begin", "  Form.Focus('x');", "end;"});
  // The old entry must vanish: the list is filled anew, not extended.
  QStringList namen{QStringLiteral("alt")};
  ASSERT_TRUE(ERPSkriptLeereRoutinenEntfernen(text, namen));
  EXPECT_EQ(namen, QStringList{QStringLiteral("B")});
  // The source had no line end after the last "end;", the result has one, which is what the empty
  // last entry stands for.
  EXPECT_EQ(text, Zeilen({"procedure A(Sender: TObject);", "begin", "  { spaeter }", "end;", "",
                          "procedure C(Sender: TObject);", "begin", "  Form.Focus('x');", "end;", ""}));
}

// The record, case and try blocks each bring an "end" of their own. Pairing begin with the next
// end would cut Voll in the middle; it has to be measured to its final end and kept, as its body
// is not empty.
TEST(SkriptLeereRoutinen, NestedBlocksAreMeasuredToTheirOwnEnd)
{
  QString text = Zeilen({"// Kopf", "  procedure Leer1(Sender: TObject);", "  begin end;", "procedure Voll(Sender: TObject);",
                         "var", "  r: record a: Integer; end;", "begin", "  case 1 of", "    1: ;", "  end;", "  try",
                         "  finally", "  end;", "end;", "function Leer2: Integer;", "begin", "end ;", "", "", ""});
  QStringList namen;
  ASSERT_TRUE(ERPSkriptLeereRoutinenEntfernen(text, namen));
  // Both forms of an empty body are found: begin and end on one line, and an "end" separated from
  // its semicolon by a blank. Functions count as well as procedures.
  EXPECT_EQ(namen, (QStringList{QStringLiteral("Leer1"), QStringLiteral("Leer2")}));
  // indentation before the keyword stays; trailing blanks become one CR LF
  EXPECT_EQ(text, Zeilen({"// Kopf", "  procedure Voll(Sender: TObject);", "var", "  r: record a: Integer; end;", "begin",
                          "  case 1 of", "    1: ;", "  end;", "  try", "  finally", "  end;", "end;", ""}));
  // The remaining text must still be a valid script, which would not hold if too much or too
  // little had been cut.
  QString fehler;
  int zeile = 0, spalte = 0;
  EXPECT_TRUE(ERPSkriptPruefen(text, fehler, zeile, spalte)) << fehler.toStdString();
}

TEST(SkriptLeereRoutinen, NothingToRemove)
{
  // A forward declaration has no body, so it must neither count as empty nor borrow the begin of
  // procedure B that follows.
  const QString ohneRumpf = QStringLiteral("procedure A; forward;\r\nprocedure B;\r\nbegin\r\n  A;\r\nend;");
  for (const QString &t : {QString(), QStringLiteral("  \r\n"), ohneRumpf,
                           QStringLiteral("procedure A;\r\nbegin\r\n  if x then begin"),  // runs out of tokens
                           QStringLiteral("procedure A;\r\nbegin\r\n  // nur ein Kommentar\r\nend;")}) {
    // The function edits its arguments in place, so each case works on a copy and can be compared
    // with the source afterwards.
    QString text = t;
    QStringList namen{QStringLiteral("alt")};
    EXPECT_FALSE(ERPSkriptLeereRoutinenEntfernen(text, namen)) << t.toStdString();
    EXPECT_TRUE(namen.isEmpty());
    // With nothing to remove the text stays exactly as it was; even the trailing blanks, which are
    // tidied up after a removal, are left alone.
    EXPECT_EQ(text, t);
  }
}

TEST(SkriptPruefen, ReportsCompileErrorsAndNeverRuns)
{
  // Starts with stale text and positions, so the checks below show that a successful call resets
  // them.
  QString fehler = QStringLiteral("alt");
  int zeile = -1, spalte = -1;
  EXPECT_TRUE(ERPSkriptPruefen(QString(), fehler, zeile, spalte));
  EXPECT_TRUE(fehler.isEmpty());
  EXPECT_EQ(zeile, 0);
  // Blank source counts as correct, in line with the host, which treats it as no script.
  EXPECT_TRUE(ERPSkriptPruefen(QStringLiteral(" \r\n "), fehler, zeile, spalte));

  EXPECT_FALSE(ERPSkriptPruefen(QStringLiteral("procedure X; begin Y := ;"), fehler, zeile, spalte));
  EXPECT_GE(zeile, 1);
  EXPECT_GE(spalte, 1);
  // The message begins with the same line and column that are returned separately, both counted
  // from one.
  EXPECT_TRUE(fehler.startsWith(QStringLiteral("Zeile %1, Spalte %2: ").arg(zeile).arg(spalte))) << fehler.toStdString();

  EXPECT_FALSE(ERPSkriptPruefen(QStringLiteral("begin\r\n  Unbekannt('x');\r\nend."), fehler, zeile, spalte));
  // The unknown name stands in the second line, so the position points to the spot and not to the
  // start of the block.
  EXPECT_EQ(zeile, 2);

  // the mask's names are there; the main block would never end, but nothing runs
  EXPECT_TRUE(ERPSkriptPruefen(QStringLiteral("begin Form.SetField('a', User + Tenant + GtinFormat('1') + "
                                              "VatIdCountry('DE')); while True do ; end."),
                               fehler, zeile, spalte))
      << fehler.toStdString();
}

// --- self-test ---------------------------------------------------------------------------------------

TEST_F(MaskenSkript, SelfTestPassesAndReportsTwentyNineChecks)
{
  QString bericht;
  EXPECT_TRUE(ERPSkriptSelbsttest(bericht)) << bericht.toStdString();
  const QStringList zeilen = bericht.split(QStringLiteral("\r\n"));
  // Title, 29 checks and the result line make 31. Index i from 1 to 29 is therefore check number
  // i.
  ASSERT_EQ(zeilen.size(), 31) << bericht.toStdString();
  EXPECT_EQ(zeilen.first(), QStringLiteral("Maskenskript - Selbsttest"));
  EXPECT_EQ(zeilen.last(), QStringLiteral("Ergebnis: bestanden"));
  for (int i = 1; i <= 29; ++i)
    EXPECT_TRUE(zeilen[i].startsWith(QStringLiteral("  OK     "))) << zeilen[i].toStdString();
  EXPECT_EQ(zeilen[1], QStringLiteral("  OK     Beispielskript uebersetzt ()"));
  EXPECT_EQ(zeilen[6], QStringLiteral("  OK     SetField und Field arbeiten (Wert \"Land DE\", Fehler \"\")"));
  EXPECT_TRUE(zeilen[16].startsWith(QStringLiteral("  OK     GtinCheck/GtinFormat liefern Text (GTIN: ")));
  EXPECT_EQ(zeilen[27], QStringLiteral("  OK     Genug Beispiele (37)"));
  EXPECT_EQ(zeilen[29], QStringLiteral("  OK     Wortschatz fuer die Einfaerbung"));
  // The self-test uses dialogs in its scripts' world but must not reach the hook, as it also has
  // to run without anyone watching.
  EXPECT_TRUE(Boxen.empty());
}

TEST_F(MaskenSkript, SelfTestWithoutGtinFormatFails)
{
  // With this flag the example script no longer compiles, which gives a dependable way to see the
  // self-test fail.
  ERPSkriptTestOhneGtinFormat = true;
  QString bericht;
  EXPECT_FALSE(ERPSkriptSelbsttest(bericht));
  const QStringList zeilen = bericht.split(QStringLiteral("\r\n"));
  // The report keeps its length when checks fail: a failure does not stop the ones after it, so
  // the indexes stay comparable with the passing run.
  ASSERT_EQ(zeilen.size(), 31);
  EXPECT_TRUE(zeilen[1].startsWith(QStringLiteral("  FEHLER Beispielskript uebersetzt (Zeile "))) << zeilen[1].toStdString();
  // Checks that do not depend on the example script still pass, here and at index 24, while those
  // that need it to run fail along with it.
  EXPECT_TRUE(zeilen[2].startsWith(QStringLiteral("  OK     ")));
  EXPECT_TRUE(zeilen[4].startsWith(QStringLiteral("  FEHLER Skript bereit (Zeile "))) << zeilen[4].toStdString();
  EXPECT_TRUE(zeilen[6].startsWith(QStringLiteral("  FEHLER SetField und Field arbeiten")));
  EXPECT_TRUE(zeilen[12].startsWith(QStringLiteral("  FEHLER Cancel verhindert")));
  EXPECT_TRUE(zeilen[24].startsWith(QStringLiteral("  OK     Rest uebersetzt")));
  EXPECT_EQ(zeilen.last(), QStringLiteral("Ergebnis: NICHT bestanden"));
  EXPECT_TRUE(Boxen.empty());
}

// --- the switch, in a program without application object or display --------------------------------

struct Lauf {
  // -1 means the child did not finish in time or did not start, -2 that it crashed. Other values
  // are the child's own exit code.
  int Exitcode = -1;
  QString Ausgabe;
};

// Runs the driver program with the given arguments and collects its exit code and output. Nothing
// is asserted here; callers judge the result and use the output as their failure text.
Lauf TreiberStarten(const QStringList &AArgumente)
{
  QProcess kind;
  QProcessEnvironment umgebung = QProcessEnvironment::systemEnvironment();
  // Removed so that the child has neither a display nor a chosen Qt platform to lean on. The
  // switch must work before any of that is needed.
  for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    umgebung.remove(QString::fromLatin1(name));
  kind.setProcessEnvironment(umgebung);
  // Error output goes into the same stream, so it appears in the message of a failing test.
  kind.setProcessChannelMode(QProcess::MergedChannels);
  // The path is a macro that the build has to define as a string literal.
  kind.start(QString::fromUtf8(KIV_SKRIPTTEST_TREIBER), AArgumente);
  Lauf lauf;
  // Waits up to two minutes. On a timeout the QProcess is destroyed on return, which ends the
  // child as well.
  if (!kind.waitForFinished(120000))
    return lauf;
  lauf.Ausgabe = QString::fromLocal8Bit(kind.readAll());
  lauf.Exitcode = kind.exitStatus() == QProcess::NormalExit ? kind.exitCode() : -2;
  return lauf;
}

TEST(SkriptTestSchalter, WritesTheReportToTheLastQuotedPathAndEndsWithZero)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString erster = dir.filePath(QStringLiteral("erster.txt"));
  const QString letzter = dir.filePath(QStringLiteral("mit blank/bericht.txt"));
  // The folder has to be there beforehand, since writing the report does not create it. Its name
  // contains a blank to test the quoted path.
  ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("mit blank"))));
  // Gives the switch twice with another argument between; the last one counts and its spelling may
  // differ in case. The quotes are part of the argument itself and have to be stripped from the
  // path.
  const Lauf lauf = TreiberStarten({QStringLiteral("--skript-test=") + erster, QStringLiteral("--anderes"),
                                    QStringLiteral("--SKRIPT-Test=\"") + letzter + u'"'});
  ASSERT_EQ(lauf.Exitcode, 0) << lauf.Ausgabe.toStdString();
  EXPECT_FALSE(QFile::exists(erster));
  QFile f(letzter);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray roh = f.readAll();
  // The file starts with the three-byte UTF-8 mark, which is cut off before the text is decoded
  // and compared.
  ASSERT_TRUE(roh.startsWith("\xEF\xBB\xBF"));
  const QString text = QString::fromUtf8(roh.mid(3));
  EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("(?<!\r)\n"))));
  const QStringList zeilen = text.split(QStringLiteral("\r\n"));
  EXPECT_EQ(zeilen.first(), QStringLiteral("Maskenskript - Selbsttest"));
  const qsizetype ergebnis = zeilen.indexOf(QStringLiteral("Ergebnis: bestanden"));
  // Index 30 follows from the title at 0 and the 29 checks at 1 to 29. The report goes on after it
  // with the design migration, so the result is not the last line of the file.
  ASSERT_EQ(ergebnis, 30) << text.toStdString();
  EXPECT_EQ(zeilen[ergebnis + 1], QStringLiteral("Design-Migration (Version 5 -> 6)"));
  EXPECT_FALSE(text.contains(QStringLiteral("FEHLER"))) << text.toStdString();
}

TEST(SkriptTestSchalter, FailingChecksEndWithOne)
{
  QTemporaryDir dir;
  const QString pfad = dir.filePath(QStringLiteral("bericht.txt"));
  const Lauf lauf = TreiberStarten({QStringLiteral("--ohne-gtinformat"), QStringLiteral("--skript-test=") + pfad});
  // The exit code carries the outcome, so a caller need not read the report: 0 for passed, 1 for
  // failed checks.
  ASSERT_EQ(lauf.Exitcode, 1) << lauf.Ausgabe.toStdString();
  QFile f(pfad);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll().mid(3));
  EXPECT_TRUE(text.contains(QStringLiteral("\r\n  FEHLER Beispielskript uebersetzt (")));
  EXPECT_TRUE(text.contains(QStringLiteral("\r\n  FEHLER Skript bereit (")));
  // A failed script part does not keep the migration part from being written after it.
  EXPECT_TRUE(text.contains(QStringLiteral("\r\nErgebnis: NICHT bestanden\r\nDesign-Migration (Version 5 -> 6)\r\n")));
}

TEST(SkriptTestSchalter, WithoutSwitchOrPathStartUpGoesOn)
{
  // Four ways of not asking for the test: no argument, no path, a path that is empty once
  // unquoted, and the switch in the middle of an argument. Code 3 is how the driver shows that it
  // went on past the switch.
  for (const QStringList &args : {QStringList{}, QStringList{QStringLiteral("--skript-test")},
                                  QStringList{QStringLiteral("--skript-test=\"\"")},
                                  QStringList{QStringLiteral("x--skript-test=/tmp/x")}}) {
    const Lauf lauf = TreiberStarten(args);
    EXPECT_EQ(lauf.Exitcode, 3) << args.join(u' ').toStdString() << lauf.Ausgabe.toStdString();
  }
}

// The exit code speaks for the checks, not for the file, so a report that cannot be written still
// ends with 0.
TEST(SkriptTestSchalter, UnwritableReportKeepsTheExitCode)
{
  QTemporaryDir dir;
  const Lauf lauf = TreiberStarten({QStringLiteral("--skript-test=") + dir.filePath(QStringLiteral("fehlt/bericht.txt"))});
  EXPECT_EQ(lauf.Exitcode, 0) << lauf.Ausgabe.toStdString();
  // The missing folder is not created along the way, which is why the file could not be written.
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("fehlt"))));
}

}  // namespace
