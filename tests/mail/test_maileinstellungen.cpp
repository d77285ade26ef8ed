// The mail settings dialog and the mailbox test hooks: the read-delay entries, what is taken of a
// settings answer, the dialog against a real kivERPServer (load, empty the trusted list, save,
// rights), and "Postfach testen" with the certificate pin against a real dovecot.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "../common/kivLoopback.h"
#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "controls/kivERP.Basis.h"
#include "controls/kivERP.MailView.h"
#include "controls/uERPDialog.h"
#include "core/uERPModules.h"
#include "kivServer.Datenbank.h"
#include "kivServer.Mail.h"
#include "kivServerFixture.h"
#include "kivServerTestHilfen.h"
#include "mail/uERPMailBindung.h"
#include "mail/uERPMailEinstellungenDialog.h"
#include "platform/rtl/Exception.h"
#include "shell/uERPHintergrund.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPTheme.h"
#include "shell/uMain.h"
#include "controls/uERPSearchFrame.h"
#include "workspace/uERPModulFrame.h"

namespace {

// Runs the event loop until the condition holds, so that queued results can reach their widgets.
// The condition is tested before the clock, so one that already holds succeeds at once; false
// means that the time ran out.
bool EinstWarten(const std::function<bool()> &ABis, int AMs = 15000)
{
  QElapsedTimer t;
  t.start();
  while (!ABis()) {
    if (t.elapsed() > AMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

} // namespace

TEST(MailEinstellungenWerte, LeseStufenUndAntworten)
{
  // Index to seconds (no selection is 0, beyond the end the last) and back (-1: no entry).
  const std::pair<int, int> stufen[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 5}, {5, 10}, {6, 30}, {7, 30}, {99, 30}};
  // Only the indexes 0 to 6 are real entries. Index 4 stands for 5 seconds, so index and seconds
  // part ways from there on; 7 and 99 both fall back to the last entry, 30 seconds.
  for (const auto &[index, sekunden] : stufen)
    EXPECT_EQ(ERPMailLesenSekundenVon(index), sekunden) << index;
  // The way back looks for an exact match and does not take the nearest entry: 4 seconds gives -1
  // although 3 and 5 exist. Callers have to handle that -1.
  const std::pair<int, int> rueck[] = {{0, 0}, {3, 3}, {4, -1}, {10, 5}, {30, 6}, {31, -1}, {-1, -1}};
  for (const auto &[sekunden, index] : rueck)
    EXPECT_EQ(ERPMailLesenIndexVon(sekunden), index) << sekunden;

  // Answers: a wrong type counts as missing (its default), counts clamped to 0 ... 2^31 - 1.
  struct {
    const char *Json;
    bool Blockieren, Sichere;
    int Absender, Domaenen;
  } faelle[] = {
      {R"({"blockImages":false,"permitTrusted":false,"trustedSenders":2,"trustedDomains":5})", false, false, 2, 5},
      {R"({})", true, true, 0, 0},
      {"kein json", true, true, 0, 0},
      {R"([1,2])", true, true, 0, 0},
      {R"({"blockImages":"false","permitTrusted":0,"trustedSenders":"7","trustedDomains":null})", true, true, 0, 0},
      {R"({"trustedSenders":-4,"trustedDomains":1e300})", true, true, 0, 2147483647},
      {R"({"trustedSenders":2147483648,"trustedDomains":3.9})", true, true, 2147483647, 3},
  };
  // Text that is no JSON and an array both count as an empty answer. A fraction is cut, so 3.9
  // gives 3, and 2147483648, one above the largest int, is held at 2147483647 instead of wrapping
  // to a negative count.
  for (const auto &c : faelle) {
    SCOPED_TRACE(c.Json);
    const TERPMailEinstellungen e = ERPMailEinstellungenLesen(QString::fromUtf8(c.Json));
    EXPECT_EQ(e.BilderBlockieren, c.Blockieren);
    EXPECT_EQ(e.SichereZulassen, c.Sichere);
    EXPECT_EQ(e.SichereAbsender, c.Absender);
    EXPECT_EQ(e.SichereDomaenen, c.Domaenen);
  }
  // The mailbox test's text: the pin named after the mark moves before it; others stay.
  EXPECT_EQ(ERPPostfachTestText(QStringLiteral("Nicht vertrauenswürdig: X [ZERTIFIKAT] sha256//AbC+/=")),
            QStringLiteral("Nicht vertrauenswürdig: X sha256//AbC+/= [ZERTIFIKAT]"));
  // Three texts that must come back unchanged: one without the mark, one with nothing after the
  // mark, and one where the words after it are no pin.
  EXPECT_EQ(ERPPostfachTestText(QStringLiteral("OK: 3 Nachrichten im Ordner.")), QStringLiteral("OK: 3 Nachrichten im Ordner."));
  EXPECT_EQ(ERPPostfachTestText(QStringLiteral("x [ZERTIFIKAT]")), QStringLiteral("x [ZERTIFIKAT]"));
  EXPECT_EQ(ERPPostfachTestText(QStringLiteral("x [ZERTIFIKAT] kein pin")), QStringLiteral("x [ZERTIFIKAT] kein pin"));
  // The text is compared as a whole, so the order of the keys and the lack of spaces are fixed by
  // this check too.
  EXPECT_EQ(ERPMailEinstellungenJson(0, true, false), QStringLiteral(R"({"readAfterSeconds":0,"blockImages":true,"permitTrusted":false})"));
}

// ---------------------------------------------------------------------------------------------

class MailEinstellungenPeer : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    ERPModuleRegistrieren();
    FinalizeUERPConnection();
    FServer = new kivTest::TKivServer();
    // A server that did not start only ends the suite's setup here; SetUp then fails each case
    // with the server's own error text.
    if (!FServer->Laeuft())
      return;
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    // The mail tables must exist before the mailbox and the message are written, since the test
    // puts both into the database directly.
    kivServer::MailSchemaAnlegen(db);
    FMandant = db.Wert(QStringLiteral("SELECT default_tenant_id FROM kiv_users WHERE login = 'admin'")).value_or(QString());
    // Two users with limited rights: one may view the inbox but not change mailboxes, the other
    // has no mail right at all. The first is used for refused saves, the second for refused loads.
    kivServerTest::BenutzerAnlegen(db, QStringLiteral("leser"), QStringLiteral("pw-leser"), FMandant, {QStringLiteral("posteingang:ansehen")});
    kivServerTest::BenutzerAnlegen(db, QStringLiteral("niemand"), QStringLiteral("pw-niemand"), FMandant, {QStringLiteral("crm:ansehen")});
    db.Exec(QStringLiteral("INSERT INTO postfaecher (id, tenant_id, row_version, is_deleted, name, owner_login, visibility, group_code, enabled)"
                           " VALUES ('team', ?, 1, 0, 'Service', 'admin', 'team', '', '1')"),
            {FMandant});
    const QByteArray roh = "From: Kunde <k@kunde.example>\r\nTo: service@kiverp.test\r\nSubject: Ungelesen\r\n"
                           "Message-ID: <einst1@kiverp.test>\r\n\r\nText\r\n";
    // The import runs in one transaction and hands out the new mail's id. The mail stays unread,
    // which the read timer case depends on.
    FMail = kivServer::InTransaktion(db, [&] {
      return kivServer::MailImportieren(db, FMandant, QStringLiteral("team"), roh, 1765704600000, QStringLiteral("test")).Id;
    });
    // The client has to be pointed at the test server before anyone can sign in.
    FServer->ClientAnbinden();
    Anmelden(FServer->AdminLogin(), FServer->AdminPasswort());
  }
  static void TearDownTestSuite()
  {
    // Background jobs may still be using the connection, so they are awaited first. Then sign-in,
    // connection and client binding are taken down in that order, and the server goes last.
    EinstWarten([] { return !HintergrundLaeuft(); });
    FinalizeUERPConnectionAnmeldung();
    FinalizeUERPConnection();
    kivTest::TKivServer::ClientLoesen();
    delete FServer;
    FServer = nullptr;
  }
  // An ASSERT needs a function that returns void and leaves only this helper: a failed sign-in is
  // recorded, but the calling test goes on.
  static void Anmelden(const QString &ALogin, const QString &APasswort)
  {
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(ALogin, APasswort, fehler)) << fehler.toStdString();
  }
  // Opens the database anew for each query, so a check sees what the server stored and not what
  // the client holds. The fallback text keeps a missing row apart from an empty value.
  static QString DbWert(const QString &ASql)
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    return db.Wert(ASql).value_or(QStringLiteral("<keine Zeile>"));
  }
  static void DbExec(const QString &ASql)
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    db.Exec(ASql);
  }
  void SetUp() override
  {
    ASSERT_TRUE(FServer && FServer->Laeuft()) << (FServer ? FServer->Fehler().toStdString() : std::string());
    // Cases may end signed in as a user with fewer rights, so the administrator is restored here,
    // before the trusted list is cleared on the server.
    Anmelden(FServer->AdminLogin(), FServer->AdminPasswort());
    // Every case starts without trusted senders, whatever ran before.
    ERPMailService()->VertrauenLeeren();
    ERPDialogProtokoll = [this](const QString &AArt, const QString &ATitel, const QString &AText) {
      Dialoge << AArt + QLatin1Char('|') + ATitel + QLatin1Char('|') + AText;
    };
  }
  void TearDown() override
  {
    // The recorder holds a pointer to this fixture object, so it must be removed before the object
    // is destroyed.
    ERPDialogProtokoll = nullptr;
    ERPFrageAntwort = nullptr;
  }
  // Stores settings through the mail service and not through the dialog, so a case can prepare a
  // known state without using what it tests.
  static void Speichern(const char *AJson) { ASSERT_TRUE(ERPMailService()->EinstellungenSetzen(QString::fromUtf8(AJson))); }

  QStringList Dialoge;
  static inline kivTest::TKivServer *FServer = nullptr;
  static inline QString FMandant, FMail;
};

// Opening: the stored delay picks its entry (4 has none: "nach 3 Sekunden" stays), the boxes and
// the trusted counts come from the server; no trusted entries leave "Liste leeren" disabled.
TEST_F(MailEinstellungenPeer, OeffnenZeigtDieGespeichertenWerte)
{
  struct {
    const char *Gespeichert;
    QString Eintrag;
    bool Blockieren, Sichere;
  } faelle[] = {
      {R"({"readAfterSeconds":10,"blockImages":false,"permitTrusted":true})", QStringLiteral("nach 10 Sekunden"), false, true},
      {R"({"readAfterSeconds":4,"blockImages":true,"permitTrusted":false})", QStringLiteral("nach 3 Sekunden"), true, false},
      {R"({"readAfterSeconds":0,"blockImages":true,"permitTrusted":true})", QStringLiteral("Nicht automatisch"), true, true},
  };
  for (const auto &c : faelle) {
    SCOPED_TRACE(c.Gespeichert);
    Speichern(c.Gespeichert);
    LesenNachSekundenSetzen(-1);  // not known yet: the dialog reads it
    TERPMailEinstellungenDialog d;
    // Seven entries, matching the indexes 0 to 6 of the conversion between index and seconds.
    EXPECT_EQ(d.LeseCombo()->count(), 7);
    EXPECT_EQ(d.LeseCombo()->currentText(), c.Eintrag);
    EXPECT_EQ(d.Blockieren()->isChecked(), c.Blockieren);
    EXPECT_EQ(d.Sichere()->isChecked(), c.Sichere);
    EXPECT_EQ(d.SichereInfo()->text(), QStringLiteral("0 sichere Absender, 0 sichere Domänen"));
    EXPECT_FALSE(d.Leeren()->isEnabled());
  }
  // The delay was set to unknown before each dialog, so the 0 can only come from the last one,
  // which read it from the server and handed it to the client.
  EXPECT_EQ(MailLesenNachSekunden(), 0);
  EXPECT_EQ(QSize(TERPMailEinstellungenDialog().size()), QSize(560, 430));
}

// The trusted list: counts shown, "Nein" keeps it, "Ja" empties it on the server.
TEST_F(MailEinstellungenPeer, ListeLeeren)
{
  // Senders and domains are counted separately: two addresses of the same domain remain two
  // senders and do not add a domain, which gives 2 and 1 below.
  ASSERT_TRUE(ERPMailService()->Vertrauen(QStringLiteral("sender"), QStringLiteral("a@alpha.example")));
  ASSERT_TRUE(ERPMailService()->Vertrauen(QStringLiteral("sender"), QStringLiteral("b@alpha.example")));
  ASSERT_TRUE(ERPMailService()->Vertrauen(QStringLiteral("domain"), QStringLiteral("beta.example")));
  TERPMailEinstellungenDialog d;
  EXPECT_EQ(d.SichereInfo()->text(), QStringLiteral("2 sichere Absender, 1 sichere Domänen"));
  ASSERT_TRUE(d.Leeren()->isEnabled());
  // The hook answers the question in place of the user, so the click handler can be called
  // directly without a box waiting for input.
  ERPFrageAntwort = [](const QString &, const QString &) { return false; };
  d.ListeLeerenClick();
  // value(0) yields an empty text when no question was asked, so the check fails cleanly instead
  // of reading past the end of the list.
  EXPECT_EQ(Dialoge.value(0), QStringLiteral("frage|Sichere Absender löschen|Sollen alle sicheren Absender und Domänen entfernt werden?"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM kiv_mail_vertrauen")), QStringLiteral("3"));
  EXPECT_TRUE(d.Leeren()->isEnabled());
  ERPFrageAntwort = [](const QString &, const QString &) { return true; };
  d.ListeLeerenClick();
  // The database is asked as well as the dialog, because the label alone would not prove that the
  // server removed the three rows.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM kiv_mail_vertrauen")), QStringLiteral("0"));
  EXPECT_EQ(d.SichereInfo()->text(), QStringLiteral("0 sichere Absender, 0 sichere Domänen"));
  EXPECT_FALSE(d.Leeren()->isEnabled());
}

// Saving "Nicht automatisch" stores 0 and this client stops marking shown mails read; a user
// without the right to change mailboxes gets the server's refusal and the dialog stays open.
TEST_F(MailEinstellungenPeer, SpeichernUndVerweigert)
{
  Speichern(R"({"readAfterSeconds":3,"blockImages":true,"permitTrusted":true})");
  {
    TERPMailEinstellungenDialog d;
    // Index 0 is the entry for 0 seconds. Together with the cleared box and the untouched first
    // one this gives the stored row 0|1|0 checked below.
    d.LeseCombo()->setCurrentIndex(0);
    d.Sichere()->setChecked(false);
    d.SpeichernClick();
    EXPECT_EQ(d.result(), mrOk);
  }
  EXPECT_EQ(DbWert(QStringLiteral("SELECT read_after_seconds || '|' || block_images || '|' || permit_trusted FROM kiv_mail_einstellungen")),
            QStringLiteral("0|1|0"));
  EXPECT_EQ(MailLesenNachSekunden(), 0);
  // A shown unread mail starts no read timer now.
  {
    TKivERPMailView v;
    // The view is declared before the binding that points to it, so the binding is destroyed
    // first.
    TERPMailBindung b(nullptr, &v);
    b.SetKontoId(QStringLiteral("team"));
    b.Laden();
    // The list has to be loaded and the background idle before a mail is shown, so that the next
    // wait is about that mail alone.
    ASSERT_TRUE(EinstWarten([&] { return v.Count() >= 1 && !HintergrundLaeuft(); }));
    b.MailAnzeigen(FMail);
    ASSERT_TRUE(EinstWarten([&] { return v.KopfDaten().Id == FMail && !HintergrundLaeuft(); }));
    // This is checked only after the mail has arrived and the background is idle; any earlier, a
    // missing timer would prove nothing.
    EXPECT_FALSE(b.GelesenTimerAktiv());
    // With a delay saved the same way, the next shown unread mail waits for its mark.
    LesenNachSekundenSetzen(ERPMailLesenSekundenVon(3));
    // The same mail can serve again because no timer ran at the first showing and it is still
    // unread. Index 3 stands for 3 seconds, and during that time the timer is active and can be
    // seen.
    b.NachrichtZeigen(FMail);
    EXPECT_TRUE(EinstWarten([&] { return b.GelesenTimerAktiv(); }, 5000));
  }

  // Reader only: the server refuses the save; the exception goes to the program's handler and
  // the dialog is not closed. The read delay of this client stays.
  Anmelden(QStringLiteral("leser"), QStringLiteral("pw-leser"));
  // The client's delay is set to 3 while the dialog selects index 6, which is 30 seconds. Still
  // finding 3 afterwards proves that a refused save does not change the client.
  LesenNachSekundenSetzen(3);
  TERPMailEinstellungenDialog d;
  d.LeseCombo()->setCurrentIndex(6);
  EXPECT_ANY_THROW(d.SpeichernClick());
  // 0 is the result a new dialog starts with; a successful save would have set mrOk.
  EXPECT_EQ(d.result(), 0);
  EXPECT_EQ(MailLesenNachSekunden(), 3);
  // The row still holds the 0 from the administrator's save, so the refused request wrote nothing.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT read_after_seconds FROM kiv_mail_einstellungen")), QStringLiteral("0"));
}

// A load the server refuses leaves the defaults and says nothing.
TEST_F(MailEinstellungenPeer, FehlgeschlagenesLadenLaesstDieVorgaben)
{
  // The stored values differ from the defaults in all three settings, and a trusted domain exists.
  // If the dialog shows 3 seconds, two ticked boxes and zero counts, none of it can have come from
  // the server.
  Speichern(R"({"readAfterSeconds":5,"blockImages":false,"permitTrusted":false})");
  ASSERT_TRUE(ERPMailService()->Vertrauen(QStringLiteral("domain"), QStringLiteral("gamma.example")));
  Anmelden(QStringLiteral("niemand"), QStringLiteral("pw-niemand"));
  // The service itself throws for this user. The dialog built below has to catch that, since its
  // constructor is expected to finish without a message.
  EXPECT_ANY_THROW(ERPMailService()->Einstellungen());
  // Without this a delay remembered from an earlier case could decide the entry instead of the
  // default.
  LesenNachSekundenSetzen(-1);
  TERPMailEinstellungenDialog d;
  EXPECT_TRUE(d.Blockieren()->isChecked());
  EXPECT_TRUE(d.Sichere()->isChecked());
  EXPECT_EQ(d.LeseCombo()->currentText(), QStringLiteral("nach 3 Sekunden"));
  EXPECT_EQ(d.SichereInfo()->text(), QStringLiteral("0 sichere Absender, 0 sichere Domänen"));
  EXPECT_FALSE(d.Leeren()->isEnabled());
  EXPECT_TRUE(Dialoge.isEmpty());
}

// The hooks of the main window: "Postfach testen" shows what the server found at a real dovecot
// with a certificate nobody trusts, and trusting it stores the pin and tests again.
TEST_F(MailEinstellungenPeer, PostfachTestenUndZertifikatGegenDovecot)
{
  // Emptied first, so the check below shows that the call really filled all three hooks. It comes
  // before the search for dovecot and so also runs on machines without it.
  ERPMailEinstellungenZeigen = nullptr;
  ERPPostfachTesten = nullptr;
  ERPPostfachZertifikatVertrauen = nullptr;
  ERPMailEinstellungenHakenSetzen();
  ASSERT_TRUE(ERPMailEinstellungenZeigen && ERPPostfachTesten && ERPPostfachZertifikatVertrauen);
  if (QStandardPaths::findExecutable(QStringLiteral("dovecot"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")}).isEmpty())
    GTEST_SKIP() << "dovecot fehlt (scripts/install-deps)";

  // In /tmp itself: the test sandbox's own temporary folder is closed to dovecot's users.
  QTemporaryDir dove(QStringLiteral("/tmp/kiv-dovecot-XXXXXX"));
  // QTemporaryDir creates its folder for the owner only; mode 0755 lets the server's other user
  // accounts get to the files below it.
  const QString d = dove.path();
  ::chmod(QFile::encodeName(d).constData(), 0755);
  const int port = kivTest::FreierLoopbackPort();
  QProcess ssl;
  ssl.start(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                                        QStringLiteral("-nodes"), QStringLiteral("-keyout"), d + QStringLiteral("/key.pem"), QStringLiteral("-out"),
                                        d + QStringLiteral("/cert.pem"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                        QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                                        QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
  ASSERT_TRUE(ssl.waitForFinished(30000) && ssl.exitCode() == 0);
  // When run as root, the mail user gets an unprivileged id, because dovecot does not serve mail
  // as root. Any other user cannot switch accounts, so its own ids are used throughout.
  const bool root = ::getuid() == 0;
  const QString uid = root ? QStringLiteral("65534") : QString::number(::getuid());
  const QString gid = root ? QStringLiteral("65534") : QString::number(::getgid());
  QDir().mkpath(d + QStringLiteral("/mail/anna"));
  QDir().mkpath(d + QStringLiteral("/run"));
  if (root)
    ASSERT_EQ(::chown(QFile::encodeName(d + QStringLiteral("/mail/anna")).constData(), 65534, 65534), 0);
  // Succeeds only if all bytes were taken; the file is closed when the helper returns, so the
  // content is on disk before dovecot starts.
  const auto schreiben = [](const QString &APfad, const QByteArray &AInhalt) {
    QFile f(APfad);
    return f.open(QIODevice::WriteOnly) && f.write(AInhalt) == AInhalt.size();
  };
  // The three values are filled in by one arg call, so a percent sign inside a value is not taken
  // for a placeholder. The line holds name, password, user id, group id, an empty field and the
  // home folder.
  ASSERT_TRUE(schreiben(d + QStringLiteral("/passwd"), QStringLiteral("anna:{PLAIN}geheim-1:%1:%2::%3/mail/anna\n").arg(uid, gid, d).toUtf8()));
  const QString ich = QString::fromLocal8Bit(qgetenv("USER").isEmpty() ? QByteArray("root") : qgetenv("USER"));
  const QString intern = root ? QStringLiteral("dovecot") : ich, login = root ? QStringLiteral("dovenull") : ich;
  // All state stays inside the temporary folder. Port 0 switches the plain listener off, so the
  // server can be reached only over TLS on the chosen port. The first arg call fills %1 to %3 and
  // leaves %4 for the port. The empty chroot entries matter for a run without root, which may not
  // change the root folder.
  ASSERT_TRUE(schreiben(
      d + QStringLiteral("/dovecot.conf"),
      QStringLiteral("base_dir = %1/run\nstate_dir = %1/run\nlog_path = %1/log\nprotocols = imap\nlisten = 127.0.0.1\n"
                     "auth_failure_delay = 0\nssl = required\nssl_cert = <%1/cert.pem\nssl_key = <%1/key.pem\nauth_mechanisms = plain login\n"
                     "mail_location = maildir:~/Maildir\ndefault_internal_user = %2\ndefault_login_user = %3\n"
                     "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN %1/passwd\n}\n"
                     "userdb {\n  driver = passwd-file\n  args = %1/passwd\n}\n"
                     "service imap-login {\n  chroot =\n  inet_listener imap {\n    port = 0\n  }\n"
                     "  inet_listener imaps {\n    port = %4\n    ssl = yes\n  }\n}\n"
                     "service anvil {\n  chroot =\n}\n")
          .arg(d, intern, login)
          .arg(port)
          .toUtf8()));
  QProcess dovecot;
  // -F keeps dovecot in the foreground, so this process object controls the server itself and not
  // a parent that has already ended.
  dovecot.start(QStringLiteral("dovecot"), {QStringLiteral("-F"), QStringLiteral("-c"), d + QStringLiteral("/dovecot.conf")});
  ASSERT_TRUE(dovecot.waitForStarted(10000));
  // Stops the server however the test ends, also after a failed ASSERT: first politely, then by
  // force after 5 seconds. It is declared after the temporary folder and thus runs before that
  // folder is deleted.
  struct TDovecotStopp {
    QProcess &P;
    ~TDovecotStopp()
    {
      P.terminate();
      if (!P.waitForFinished(5000))
        P.kill();
      P.waitForFinished(2000);
    }
  } stopp{dovecot};
  // A started process is not listening yet, so the port is tried up to 100 times at 50 ms, about 5
  // seconds in all.
  for (int i = 0; i < 100 && !kivTest::LoopbackErreichbar(port); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(kivTest::LoopbackErreichbar(port));

  DbExec(QStringLiteral("INSERT INTO postfaecher (id, tenant_id, row_version, is_deleted, name, host, port, security, username, password_new,"
                        " folder, enabled, mark_seen, owner_login, visibility) VALUES ('dove', '%1', 1, 0, 'Dove', '127.0.0.1', '%2', 'ssl',"
                        " 'anna', 'geheim-1', '', '1', '1', 'admin', 'team')")
             .arg(FMandant)
             .arg(port));
  // From the main window, as the user does it: the "postfaecher" record selected, "Postfach
  // testen" asks to trust the key (the recorder answers yes), the pin is stored, the box shows the
  // second test's text.
  {
    // Fixed answers replace what the desktop and the keyboard would report, so the window behaves
    // the same on each machine.
    WindowsDunkelHook = [] { return false; };
    ERPStrgGehaltenHook = [] { return false; };
    auto w = std::make_unique<TfrmMain>();
    w->resize(1280, 800);
    w->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->StartBeendet(); }, 20000));
    w->ModulOeffnen(QStringLiteral("postfaecher"));
    // Opening the module only starts loading its records; the row must be there before it can be
    // selected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->AktivesModul() != nullptr && w->AktivesModul()->IndexVonId(QStringLiteral("dove")) >= 0; },
                                10000));
    TFrameERPModul *f = w->AktivesModul();
    // The click below carries no record of its own and works on the module's current one, so the
    // selection is confirmed before it.
    f->Suche()->DatensatzMarkieren(f->IndexVonId(QStringLiteral("dove")));
    ASSERT_EQ(f->AktuelleId(), QStringLiteral("dove"));
    // Cleared so that the entries 0 and 1 are exactly the question and the result caused by this
    // click.
    Dialoge.clear();
    ERPFrageAntwort = [](const QString &, const QString &) { return true; };
    w->PostfachTestClick(nullptr);
    ASSERT_EQ(Dialoge.size(), 2) << Dialoge.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(Dialoge[0].startsWith(QStringLiteral("frage|Frage|Das Zertifikat des Postfachservers ist nicht vertrauenswürdig: ")))
        << Dialoge[0].toStdString();
    // A SHA-256 hash has 32 bytes, which Base64 writes as 44 characters including the padding;
    // hence the fixed length in the pattern.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(" sha256//[A-Za-z0-9+/=]{44}\r\n\r\nDiesem Zertifikat vertrauen")).match(Dialoge[0]).hasMatch())
        << Dialoge[0].toStdString();
    EXPECT_EQ(Dialoge[1], QStringLiteral("info|Hinweis|OK: 0 Nachrichten im Ordner."));
    EXPECT_TRUE(DbWert(QStringLiteral("SELECT pin FROM kiv_mail_postfach WHERE account_id = 'dove'")).startsWith(QLatin1String("sha256//")));
    // The window is destroyed while the two hooks are still set; only then are they removed.
    w.reset();
    ERPStrgGehaltenHook = nullptr;
    WindowsDunkelHook = nullptr;
    // Deletes the pin stored through the window, so the direct calls below meet an untrusted
    // certificate again.
    DbExec(QStringLiteral("DELETE FROM kiv_mail_postfach WHERE account_id = 'dove'"));
  }

  const QString test = ERPPostfachTesten(QStringLiteral("dove"));
  // Ends with the mark the main window asks on, the key's pin before it.
  EXPECT_TRUE(test.startsWith(QStringLiteral("Das Zertifikat des Postfachservers ist nicht vertrauenswürdig: "))) << test.toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral(" sha256//[A-Za-z0-9+/=]{44} \\[ZERTIFIKAT\\]$")).match(test).hasMatch()) << test.toStdString();
  // Testing alone must not store a pin. The condition treats a row with a null or empty pin like
  // no row, so the count is 0 in each of these cases.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM kiv_mail_postfach WHERE account_id = 'dove' AND coalesce(pin, '') <> ''")),
            QStringLiteral("0"));
  // Returns the text of the second test, made after the pin was stored; the next plain test
  // succeeds because that pin is kept.
  EXPECT_EQ(ERPPostfachZertifikatVertrauen(QStringLiteral("dove")), QStringLiteral("OK: 0 Nachrichten im Ordner."));
  EXPECT_TRUE(DbWert(QStringLiteral("SELECT pin FROM kiv_mail_postfach WHERE account_id = 'dove'")).startsWith(QLatin1String("sha256//")));
  EXPECT_EQ(ERPPostfachTesten(QStringLiteral("dove")), QStringLiteral("OK: 0 Nachrichten im Ordner."));

  // A user who may not change mailboxes: the server's refusal is the text shown.
  Anmelden(QStringLiteral("leser"), QStringLiteral("pw-leser"));
  // Unlike saving in the settings dialog, which lets the exception through, this hook turns the
  // refusal into a text that starts with "Fehler: ".
  const QString verweigert = ERPPostfachTesten(QStringLiteral("dove"));
  EXPECT_TRUE(verweigert.startsWith(QStringLiteral("Fehler: "))) << verweigert.toStdString();
}
