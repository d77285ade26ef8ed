// The main window's start-up roads against a running kivERPServer, fresh profile: the server
// dialog when no server is configured or Ctrl was held, then the sign-on dialog; "Offline
// arbeiten" (no splash, nothing reopened, the dashboard); Windows sign-on with a fake Kerberos
// token source and the server's test acceptor; the test road with "testzugang.txt" (right and
// wrong password, exit code 3 through the window's replaceable exit and through the real
// program); --oeffne= offline and signed in; timers and telephony after the start, --tapi-test=;
// the tour switch after the loading steps; the what's-new version (the self-tests before any
// sign-on have their own suite).
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <stdexcept>

#include "common/kivModal.h"
#include "kivServer.Datenbank.h"
#include "kivServer.Sso.h"
#include "kivServerFixture.h"
#include "kivServerTestHilfen.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "controls/uERPDialog.h"
#include "controls/uERPLadeForm.h"
#include "core/uERPLokalePfade.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPServerDialog.h"
#include "shell/uERPVersion.h"
#include "shell/uLoginForm.h"
#include "shell/uMain.h"

using kivTest::TKivServer;

namespace {

// The one account the suite creates on the server; the Windows sign-on has to lead to the same
// login.
const QString kMainStartLogin = QStringLiteral("pruefer");
// Not ASCII, so the file's encoding matters.
const QString kMainStartPasswort = QStringLiteral("Prüf-pw-9");

// The Kerberos side of the computer: domain membership and the token it would get.
class TDomaeneMainStart : public IERPSsoTokenQuelle {
public:
  // The defaults describe a computer outside any domain that gets no token, which is what SetUp()
  // installs for every test.
  explicit TDomaeneMainStart(bool AMitglied = false, const QByteArray &AToken = QByteArray()) : FMitglied(AMitglied), FToken(AToken) {}
  // Gives the same token for whatever service name is asked, so a test decides the outcome by the
  // token alone.
  QByteArray ErstesToken(const QString &) override { return FToken; }
  bool DomaenenMitglied() override { return FMitglied; }

private:
  bool FMitglied;
  QByteArray FToken;
};

// The window as the program starts it, noting whether the splash showed while loading and which
// stored documents it was asked to reopen.
class TStartFenster : public TfrmMain {
public:
  bool SplashGesehen = false;
  QStringList Wiedergeoeffnet;

protected:
  void EinstellungenLaden() override
  {
    // Looked up before the base method runs, and joined with the earlier result, so a later call
    // without a splash cannot erase a sighting.
    SplashGesehen = SplashGesehen || LadeFormFenster() != nullptr;
    TfrmMain::EinstellungenLaden();
  }
  void DokumentNachTagOeffnen(const QString &ATag) override
  {
    // Noted before the base method runs, so the request is recorded even if the document then
    // fails to open.
    Wiedergeoeffnet << ATag;
    TfrmMain::DokumentNachTagOeffnen(ATag);
  }
};

// One server serves the whole suite, while the client's settings, sign-on and hooks are global to
// the process and are reset around each test. A test usually binds the client to the server,
// builds a window with Fenster(), shows it and waits with StartAbwarten().
class StartStrassen : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    // This server accepts a test token, made of kSsoTestPraefix and a principal name, in place of
    // a real Kerberos ticket.
    FServer = TKivServer::MitSsoTestakzeptor();
    // Leaves without a failure of its own; SetUp() then fails each test with the server's error
    // text.
    if (!FServer->Laeuft())
      return;
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    kivServerTest::BenutzerAnlegen(db, kMainStartLogin, kMainStartPasswort, mandant, {QStringLiteral("*:*")});
    db.Exec(QStringLiteral("UPDATE kiv_users SET upn = 'pruefer@KIVERP.TEST' WHERE login = ?"), {kMainStartLogin});
  }
  static void TearDownTestSuite()
  {
    // The client lets go of the server before the server object is destroyed.
    Zuruecksetzen();
    FServer.reset();
  }
  void SetUp() override
  {
    ASSERT_TRUE(FServer->Laeuft()) << FServer->Fehler().toStdString();
    Zuruecksetzen();
    // Replaces the computer's real token source, so the road taken does not depend on whether the
    // machine running the tests is in a domain.
    ERPSsoTokenQuelleSetzen(std::make_shared<TDomaeneMainStart>());
    // Keeps a Ctrl key that happens to be held down from bringing up the server dialog.
    ERPStrgGehaltenHook = [] { return false; };
    // Message texts go into Boxen as "title: text", so tests can check that nothing was reported
    // or that a password does not appear in them. The lambda holds the fixture's address, so
    // TearDown() has to remove it.
    ERPDialogProtokoll = [this](const QString &, const QString &ATitel, const QString &AText) {
      Boxen << ATitel + QStringLiteral(": ") + AText;
    };
    ASSERT_TRUE(FOrdner.isValid());
    FAlterOrdner = QDir::currentPath();
    QDir::setCurrent(FOrdner.path());
  }
  void TearDown() override
  {
    // Done while FOrdner still exists: its destructor deletes the folder, which Windows refuses
    // for a current directory.
    QDir::setCurrent(FAlterOrdner);
    ERPStrgGehaltenHook = nullptr;
    ERPDialogProtokoll = nullptr;
    // Tests fill these global hooks with lambdas that refer to their own local variables. Those
    // are gone by now, so the hooks are emptied before a later test could call them.
    ERPTelefonRegelnLaden = nullptr;
    ERPTapiStart = nullptr;
    ERPTapiStopp = nullptr;
    ERPHauptinstanzMarkieren = nullptr;
    ERPAnrufSchemaRegistrieren = nullptr;
    ERPAnrufDialogZeigen = nullptr;
    // Local settings outlive the test; a line left switched on would start telephony in the tests
    // that follow.
    ERPLokalWertSetzen(QStringLiteral("tapi.aktiv"), QString());
    ERPLokalWertSetzen(QStringLiteral("tapi.linie"), QString());
    Zuruecksetzen();
  }
  // Brings the client back to the state of a fresh profile: settings, sign-on and connection are
  // shut down, then the server is unbound. Static, because TearDownTestSuite() calls it without a
  // fixture object. After it, ClientAnbinden() is needed again before a test can reach the server.
  static void Zuruecksetzen()
  {
    FinalizeUERPConnectionEinstellungen();
    FinalizeUERPConnectionAnmeldung();
    FinalizeUERPConnection();
    TKivServer::ClientLoesen();
    ERPLokalWertSetzen(QStringLiteral("letzterBenutzer"), QString());
  }

  // A window that runs the program's start with AArgumente; exits are recorded.
  std::unique_ptr<TStartFenster> Fenster(const QStringList &AArgumente)
  {
    auto w = std::make_unique<TStartFenster>();
    w->ProgrammStartSetzen(true);
    w->ArgumenteSetzen(AArgumente);
    // An exit request is recorded and the process lives on, so a test can check the code and the
    // window afterwards.
    w->ProzessBeenden = [this](int ACode) { Exits << ACode; };
    return w;
  }
  // Waits by running the event loop, in which the start-up steps and the dialogs work. False after
  // 20 seconds, which is also what a dialog nobody answers leads to once it has closed.
  static bool StartAbwarten(TfrmMain &W) { return QTest::qWaitFor([&] { return W.StartBeendet(); }, 20000); }
  static QStringList Tags(const TfrmMain &W)
  {
    QStringList t;
    for (int i = 0; i < W.Dokumente()->Anzahl(); ++i)
      t << W.Dokumente()->Tag(i);
    return t;
  }
  // Replaces the whole file with the given bytes, unconverted, because the encoding is part of
  // some tests. The file is closed when the helper returns, before a window or program reads it. A
  // failed assertion leaves this helper, not the calling test.
  void Testzugang(const QByteArray &AInhalt)
  {
    QFile f(FOrdner.filePath(QStringLiteral("testzugang.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(AInhalt);
  }

  static inline std::unique_ptr<TKivServer> FServer;
  QTemporaryDir FOrdner;
  QString FAlterOrdner;
  // The codes in the order they were requested; an empty list means the program would have kept
  // running.
  QList<int> Exits;
  QStringList Boxen;
};

// Counts every modal window that shows while it lives and closes it.
struct TModalWaechter {
  // Class names instead of a count, so a failure message says which dialog appeared.
  QStringList Gesehen;
  QTimer Timer;
  TModalWaechter()
  {
    // A modal dialog holds up the test body, but timers still fire in its event loop. Closing it
    // from there lets the start-up go on, so an unexpected dialog ends as a failed check rather
    // than a standstill.
    QObject::connect(&Timer, &QTimer::timeout, [this] {
      if (QWidget *m = QApplication::activeModalWidget()) {
        Gesehen << QString::fromLatin1(m->metaObject()->className());
        m->close();
      }
    });
    Timer.start(5);
  }
};

} // namespace

// No server is configured and the server dialog is cancelled; the start-up must still go on to the
// login, and choosing offline there must lead to the dashboard alone, even though --oeffne= names
// a module and an earlier session is stored.
TEST_F(StartStrassen, OhneServerDialogAbbrechenDannLoginOffline)
{
  ASSERT_FALSE(ERPServerUrlKonfiguriert()) << "fresh profile";
  // Documents of an earlier session in the local settings, which offline are all there is.
  {
    QFile f(ERPEinstellungsDatei());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(f).absolutePath()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The stored session is JSON text inside a JSON string, hence the escaped quotes. Besides the
    // dashboard it names modul:kunden, so a reopened session would be noticed.
    f.write(R"({"app.dokumente": "{\"docs\":[{\"tag\":\"modul:kunden\"},{\"tag\":\"dashboard\"}]}"})");
  }
  QStringList reihenfolge;
  // The login handler is registered inside the server dialog's handler and before reject(). It is
  // thus ready when the login opens, and the recorded order proves that the server dialog came
  // first.
  kivTest::WennModal<TERPServerDialog>([&](TERPServerDialog *d) {
    reihenfolge << QStringLiteral("server");
    kivTest::WennModal<TfrmLogin>([&](TfrmLogin *l) {
      reihenfolge << QStringLiteral("login");
      QTest::mouseClick(l->btnOffline(), Qt::LeftButton);
    });
    d->reject();
  });
  auto w = Fenster({QStringLiteral("--oeffne=kunden")});
  w->show();
  ASSERT_TRUE(StartAbwarten(*w));
  // Gives work that the start-up may have queued, such as opening the module of --oeffne=, the
  // chance to run before its absence is checked.
  QTest::qWait(50);
  EXPECT_EQ(reihenfolge, (QStringList{QStringLiteral("server"), QStringLiteral("login")}));
  EXPECT_FALSE(ERPServerUrlKonfiguriert()) << "a cancelled dialog stores nothing";
  EXPECT_FALSE(ERPAngemeldet);
  EXPECT_TRUE(Exits.isEmpty());
  // Offline: no splash, nothing of the last session reopened, the dashboard and nothing of
  // --oeffne=; only the call-link timer runs.
  EXPECT_FALSE(w->SplashGesehen);
  EXPECT_TRUE(w->Wiedergeoeffnet.isEmpty()) << w->Wiedergeoeffnet.join(QLatin1Char(',')).toStdString();
  EXPECT_FALSE(ERPEinstellung(QStringLiteral("app.dokumente")).isEmpty()) << "the stored session was readable";
  EXPECT_EQ(Tags(*w), QStringList{QStringLiteral("dashboard")});
  EXPECT_EQ(w->Dokumente()->AktiverTag(), QStringLiteral("dashboard"));
  // All three timers exist offline as well; two of them are merely not running. Where the loading
  // steps are skipped the design timer is a null pointer instead.
  ASSERT_TRUE(w->DesignTimer() && w->AnrufLinkTimer() && w->AufgabenTimer());
  EXPECT_FALSE(w->DesignTimer()->isActive());
  EXPECT_TRUE(w->AnrufLinkTimer()->isActive());
  EXPECT_FALSE(w->AufgabenTimer()->isActive());
}

// A server is already configured, so the held Ctrl key alone brings up the server dialog.
// Cancelling it keeps the configured server, which the following sign-on then uses.
TEST_F(StartStrassen, StrgZeigtServerDialogTrotzServerDannAnmeldungOeffnetModul)
{
  FServer->ClientAnbinden();
  ASSERT_TRUE(ERPServerUrlKonfiguriert());
  ERPStrgGehaltenHook = [] { return true; };
  QStringList reihenfolge;
  kivTest::WennModal<TERPServerDialog>([&](TERPServerDialog *d) {
    reihenfolge << QStringLiteral("server");
    kivTest::WennModal<TfrmLogin>([&](TfrmLogin *l) {
      reihenfolge << QStringLiteral("login");
      l->edBenutzer()->setText(kMainStartLogin);
      l->edPasswort()->setText(kMainStartPasswort);
      QTest::mouseClick(l->btnAnmelden(), Qt::LeftButton);
    });
    d->reject();
  });
  auto w = Fenster({QStringLiteral("--oeffne=kunden")});
  // The key state is already known before the window is shown.
  ASSERT_TRUE(w->StrgGehalten());
  w->show();
  ASSERT_TRUE(StartAbwarten(*w));
  EXPECT_EQ(reihenfolge, (QStringList{QStringLiteral("server"), QStringLiteral("login")}));
  ASSERT_TRUE(ERPAngemeldet);
  EXPECT_EQ(ERPAnmeldename, kMainStartLogin);
  // Signed in: the module of --oeffne= opens after the start; the design and approvals timers run.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Tags(*w).contains(QStringLiteral("modul:kunden")); }, 10000))
      << Tags(*w).join(QLatin1Char(',')).toStdString() << Boxen.join(QLatin1Char('\n')).toStdString();
  // The counterpart to the offline start, where these two timers exist but stand still.
  EXPECT_TRUE(w->DesignTimer()->isActive());
  EXPECT_TRUE(w->AufgabenTimer()->isActive());
  EXPECT_TRUE(Exits.isEmpty());
}

// Two starts with a domain member's token: one for a principal linked to the login, one for a
// principal without a user. The first must pass without a dialog, the second must fall back to the
// login instead of ending the program.
TEST_F(StartStrassen, WindowsAnmeldungOhneDialogUnbekannterBekommtLogin)
{
  FServer->ClientAnbinden();
  {
    // The domain's ticket names a user of the server: signed in without any dialog.
    ERPSsoTokenQuelleSetzen(
        std::make_shared<TDomaeneMainStart>(true, QByteArray(kivServer::kSsoTestPraefix) + "pruefer@KIVERP.TEST"));
    // Lives in this inner block so that it is gone before the second start; there it would close
    // the login dialog that the WennModal handler has to answer.
    TModalWaechter waechter;
    auto w = Fenster({});
    w->show();
    ASSERT_TRUE(StartAbwarten(*w));
    EXPECT_TRUE(waechter.Gesehen.isEmpty()) << waechter.Gesehen.join(QLatin1Char(',')).toStdString();
    ASSERT_TRUE(ERPAngemeldet);
    EXPECT_EQ(ERPAnmeldename, kMainStartLogin);
    EXPECT_TRUE(w->SplashGesehen);
    EXPECT_EQ(LadeFormFenster(), nullptr) << "the splash closes";
    EXPECT_TRUE(w->DesignTimer()->isActive());
    EXPECT_TRUE(w->AufgabenTimer()->isActive());
    EXPECT_TRUE(Exits.isEmpty());
  }

  // A principal the server does not know: the login dialog, with its Windows button.
  Zuruecksetzen();
  // Zuruecksetzen() has just unbound the client, so it is bound to the server again.
  FServer->ClientAnbinden();
  ERPSsoTokenQuelleSetzen(std::make_shared<TDomaeneMainStart>(true, QByteArray(kivServer::kSsoTestPraefix) + "niemand@KIVERP.TEST"));
  int logins = 0;
  bool windowsKnopf = false;
  kivTest::WennModal<TfrmLogin>([&](TfrmLogin *l) {
    ++logins;
    // The computer still counts as a domain member although its token was refused, so the login
    // has to offer the Windows button.
    windowsKnopf = l->btnWindows() != nullptr;
    QTest::mouseClick(l->btnOffline(), Qt::LeftButton);
  });
  auto w = Fenster({});
  w->show();
  ASSERT_TRUE(StartAbwarten(*w));
  // The handler counts its calls: one shows that the login came up and was answered with the
  // offline button.
  EXPECT_EQ(logins, 1);
  EXPECT_TRUE(windowsKnopf);
  EXPECT_FALSE(ERPAngemeldet);
  EXPECT_FALSE(w->SplashGesehen);
  EXPECT_EQ(Tags(*w), QStringList{QStringLiteral("dashboard")});
}

// Checks where the telephony steps sit in the start-up: after the design timer is made and before
// the call-link timer. The last step throws, and the timers behind it must be created and started
// all the same.
TEST_F(StartStrassen, TelefonieZwischenDenTimernSchemaFehlerHaeltDenStartNicht)
{
  FServer->ClientAnbinden();
  Testzugang(kMainStartPasswort.toUtf8());
  ERPLokalWertSetzen(QStringLiteral("tapi.aktiv"), QStringLiteral("1"));
  ERPLokalWertSetzen(QStringLiteral("tapi.linie"), QStringLiteral("Amt 1"));
  QStringList aufrufe;
  int anrufe = 0;
  // Null until the window has been built, so notieren() can cope with a hook that is called
  // earlier.
  TStartFenster *fenster = nullptr;
  // Each call notes the timers that exist when it runs: "D" design, "L" call links.
  const auto notieren = [&](const QString &AName) {
    // Notes whether the timer objects exist, not whether they run: "schema+D" means that the
    // design timer was there and the call-link timer was not.
    aufrufe << AName + (fenster && fenster->DesignTimer() ? QStringLiteral("+D") : QString()) +
                   (fenster && fenster->AnrufLinkTimer() ? QStringLiteral("+L") : QString());
  };
  ERPTelefonRegelnLaden = [&] { notieren(QStringLiteral("regeln")); };
  ERPTapiStart = [&](const QString &ALinie, TERPAnrufEvent, TERPAnrufEndeEvent) {
    notieren(QStringLiteral("tapi:") + ALinie);
  };
  ERPTapiStopp = [&] { notieren(QStringLiteral("stopp")); };
  ERPHauptinstanzMarkieren = [&] { notieren(QStringLiteral("instanz")); };
  ERPAnrufSchemaRegistrieren = [&] {
    notieren(QStringLiteral("schema"));
    // A standard exception, as a refused registration might raise; the start-up has to absorb it.
    throw std::runtime_error("Registrierung verweigert");
  };
  ERPAnrufDialogZeigen = [&](const TERPAnruf &) { ++anrufe; };
  auto w = Fenster({QStringLiteral("--testanmeldung=") + kMainStartLogin});
  fenster = w.get();
  w->show();
  ASSERT_TRUE(StartAbwarten(*w)) << "the failed registration ended the start-up";
  ASSERT_TRUE(ERPAngemeldet);
  // The stored line name reaches the start call unchanged as "Amt 1". "+L" in any entry would mean
  // that the call-link timer was made too early.
  EXPECT_EQ(aufrufe, (QStringList{QStringLiteral("regeln+D"), QStringLiteral("tapi:Amt 1+D"),
                                  QStringLiteral("instanz+D"), QStringLiteral("schema+D")}));
  ASSERT_TRUE(w->AnrufLinkTimer() && w->AufgabenTimer());
  EXPECT_TRUE(w->AnrufLinkTimer()->isActive());
  EXPECT_TRUE(w->AufgabenTimer()->isActive());
  // The failed registration is not put before the user as a message.
  EXPECT_TRUE(Boxen.isEmpty()) << Boxen.join(QLatin1Char('\n')).toStdString();
  QTest::qWait(50);
  EXPECT_EQ(anrufe, 0) << "no call without --tapi-test=";
}

// The switch produces one made-up incoming call even without a sign-on. Its fields are checked one
// by one, since the call dialog is replaced by a hook and nothing is displayed.
TEST_F(StartStrassen, TapiTestMeldetEinenAnrufAuchOffline)
{
  FServer->ClientAnbinden();
  kivTest::WennModal<TfrmLogin>([](TfrmLogin *l) { QTest::mouseClick(l->btnOffline(), Qt::LeftButton); });
  QList<TERPAnruf> anrufe;
  ERPAnrufDialogZeigen = [&](const TERPAnruf &AAnruf) { anrufe << AAnruf; };
  // One second earlier than now, as a margin for the lower bound of the call's time.
  const QDateTime vorher = QDateTime::currentDateTime().addSecs(-1);
  // The quotes belong to the argument and must be trimmed: "0301234" in quotes becomes the bare
  // number.
  auto w = Fenster({QStringLiteral("--tapi-test=\"0301234\"")});
  w->show();
  ASSERT_TRUE(StartAbwarten(*w));
  EXPECT_FALSE(ERPAngemeldet);
  EXPECT_EQ(w->TapiTestSchalter(), QStringLiteral("0301234"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !anrufe.isEmpty(); }, 5000));
  // A second call would arrive in this time and show up in the count that follows.
  QTest::qWait(50);
  ASSERT_EQ(anrufe.size(), 1);
  const TERPAnruf &a = anrufe.first();
  EXPECT_EQ(a.Nummer, QStringLiteral("0301234"));
  EXPECT_EQ(a.Name, QStringLiteral("Testanruf"));
  EXPECT_EQ(a.CallId, 0u);
  EXPECT_EQ(a.Richtung, TERPAnrufRichtung::arEingehend);
  EXPECT_EQ(a.Leitung, QStringLiteral("Test"));
  const QDateTime zeit = a.Zeitpunkt;
  ASSERT_TRUE(zeit.isValid());
  EXPECT_GE(zeit, vorher);
  EXPECT_LE(zeit, QDateTime::currentDateTime());
}

// In Latin-1 the password's "ü" is the single byte FC, which cannot occur in UTF-8, so the reader
// has to fall back to Latin-1 and also trim the blanks and the line break. The sign-on then works
// without any dialog.
TEST_F(StartStrassen, TestzugangMeldetAnOhneDialog)
{
  FServer->ClientAnbinden();
  // Latin-1 with blanks and a line break around it.
  Testzugang(QByteArray("  ") + kMainStartPasswort.toLatin1() + QByteArray(" \r\n"));
  TModalWaechter waechter;
  auto w = Fenster({QStringLiteral("--testanmeldung=") + kMainStartLogin});
  w->show();
  ASSERT_TRUE(StartAbwarten(*w));
  EXPECT_TRUE(waechter.Gesehen.isEmpty()) << waechter.Gesehen.join(QLatin1Char(',')).toStdString();
  EXPECT_TRUE(ERPAngemeldet);
  EXPECT_EQ(ERPAnmeldename, kMainStartLogin);
  EXPECT_TRUE(Exits.isEmpty());
  EXPECT_TRUE(Boxen.isEmpty()) << Boxen.join(QLatin1Char('\n')).toStdString();
}

// A refused test sign-on must neither fall back to the login dialog nor go on loading. Each switch
// gets its own window and must request exit code 3 exactly once.
TEST_F(StartStrassen, FalscherTestzugangEndetMitDreiVorDemLaden)
{
  FServer->ClientAnbinden();
  // The leading byte order mark must not count as part of the password.
  Testzugang(QByteArray("\xEF\xBB\xBF") + QByteArray("falsch-geheim-1"));
  TModalWaechter waechter;
  // --sperr-test= signs in as "test.b" and replaces --testanmeldung=.
  for (const QString &schalter : {QStringLiteral("--testanmeldung=") + kMainStartLogin, QStringLiteral("--sperr-test=b")}) {
    // The list belongs to the fixture, so the code from the previous switch is removed first.
    Exits.clear();
    auto w = Fenster({schalter});
    w->show();
    ASSERT_TRUE(StartAbwarten(*w));
    EXPECT_EQ(Exits, QList<int>{3}) << schalter.toStdString();
    EXPECT_FALSE(ERPAngemeldet);
    EXPECT_EQ(w->Dokumente()->Anzahl(), 0) << "the loading steps did not run";
    // The timer was never created, which is more than being stopped: the start-up ended before
    // that step.
    EXPECT_EQ(w->DesignTimer(), nullptr);
  }
  EXPECT_TRUE(waechter.Gesehen.isEmpty()) << waechter.Gesehen.join(QLatin1Char(',')).toStdString();
  // The password shows nowhere the user or a log could see it.
  for (const QString &b : Boxen)
    EXPECT_FALSE(b.contains(QStringLiteral("falsch-geheim"))) << b.toStdString();
}

// The same case through the real program, where the exit code comes from the process itself and
// not from the replaced ProzessBeenden.
TEST_F(StartStrassen, ProgrammMitFalschemTestzugangEndetMitDrei)
{
  Testzugang(QByteArray("nicht-das-passwort"));
  QProcess p;
  p.setWorkingDirectory(FOrdner.path());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Lets the program start on a machine without a display.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // Binding sets the server's address and pin as environment variables of this process, so it has
  // to come before the two are read for the child.
  FServer->ClientAnbinden();
  env.insert(QStringLiteral("KIVERP_SERVER_URL"), qEnvironmentVariable("KIVERP_SERVER_URL"));
  env.insert(QStringLiteral("KIVERP_SERVER_PIN"), qEnvironmentVariable("KIVERP_SERVER_PIN"));
  p.setProcessEnvironment(env);
  p.start(QString::fromUtf8(KIV_CLIENT), {QStringLiteral("--testanmeldung=") + kMainStartLogin});
  ASSERT_TRUE(p.waitForFinished(60000)) << "the program did not end";
  // The exit code means something only after a normal exit; after a crash it is not valid.
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 3);
  // Both output channels are searched, so the password cannot slip through on either one.
  const QByteArray ausgabe = p.readAllStandardOutput() + p.readAllStandardError();
  EXPECT_FALSE(ausgabe.contains("nicht-das-passwort")) << ausgabe.toStdString();
}

// The tour needs the loaded documents, so it begins after the loading steps and takes the place of
// the remaining start-up. Its verdict is left open here; what counts is that report and exit code
// agree.
TEST_F(StartStrassen, RundgangNachDemLaden)
{
  FServer->ClientAnbinden();
  Testzugang(kMainStartPasswort.toUtf8());
  // Restricts the tour to one module, which keeps the run short; the report has to confirm the
  // restriction in a line of its own.
  qputenv("KIVERP_RUNDGANG_MODULE", "kunden");
  auto w = Fenster({QStringLiteral("--testanmeldung=") + kMainStartLogin, QStringLiteral("--rundgang-test=rundgang.txt")});
  w->RundgangWarteProzent = 5;
  ASSERT_TRUE(StartAbwarten(*w));
  EXPECT_GT(w->Dokumente()->Anzahl(), 0) << "it runs after the loading steps";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Exits.isEmpty(); }, 120000));
  qunsetenv("KIVERP_RUNDGANG_MODULE");
  EXPECT_TRUE(ERPAngemeldet);
  QFile datei(FOrdner.filePath(QStringLiteral("rundgang.txt")));
  ASSERT_TRUE(datei.open(QIODevice::ReadOnly));
  const QByteArray inhalt = datei.readAll();
  EXPECT_TRUE(inhalt.contains("\r\nINFO  Module eingeschraenkt auf: kunden\r\n"));
  // Exit code 0 has to go with "bestanden" and any other code with "nicht bestanden".
  EXPECT_TRUE(inhalt.endsWith(Exits.first() == 0 ? "Ergebnis: bestanden\r\n" : "Ergebnis: nicht bestanden\r\n")) << inhalt.toStdString();
  EXPECT_EQ(w->DesignTimer(), nullptr) << "the normal rest of the start-up does not run";
}

TEST_F(StartStrassen, SkriptTestNachDemLadenWennDerEinstiegIhnNichtNahm)
{
  // In this process the program entry never saw the switch: the last start-up step takes it, runs
  // the script and design-migration self-tests and ends with their result.
  FServer->ClientAnbinden();
  Testzugang(kMainStartPasswort.toUtf8());
  auto w = Fenster({QStringLiteral("--testanmeldung=") + kMainStartLogin, QStringLiteral("--skript-test=skript.txt")});
  ASSERT_TRUE(StartAbwarten(*w));
  // Checked without further waiting: the self-tests have ended and requested their exit by the
  // time the start-up counts as finished.
  ASSERT_EQ(Exits.size(), 1);
  QFile datei(FOrdner.filePath(QStringLiteral("skript.txt")));
  ASSERT_TRUE(datei.open(QIODevice::ReadOnly));
  const QByteArray inhalt = datei.readAll();
  EXPECT_TRUE(inhalt.startsWith("\xEF\xBB\xBF"));
  // The report holds two verdicts. The script test's stands somewhere before the end, so
  // contains() is used; the design migration's is the last line.
  EXPECT_TRUE(inhalt.contains("Ergebnis: bestanden\r\n")) << inhalt.toStdString();
  EXPECT_TRUE(inhalt.endsWith("Design-Migration: bestanden\r\n"));
  EXPECT_EQ(Exits.first(), 0);
  EXPECT_EQ(w->DesignTimer(), nullptr) << "the normal rest of the start-up does not run";
}

// The same password must come out of UTF-8 with and without a mark, Latin-1 and UTF-16 with a
// mark, with the blanks, tabs and line breaks around it removed.
TEST(StartTestzugang, KodierungenDesPassworts)
{
  const QString pw = QStringLiteral("Prüf-pw-9");
  QByteArray utf16le("\xFF\xFE", 2);
  // Low byte first: "ü", U+00FC, becomes FC 00. The added blank and line feed have to be trimmed
  // after decoding.
  for (const QChar c : QStringLiteral(" ") + pw + QStringLiteral("\n"))
    utf16le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
  struct TFall {
    const char *Name;
    QByteArray Daten;
  };
  for (const TFall &f : {TFall{"utf8", pw.toUtf8()}, TFall{"utf8-bom", QByteArray("\xEF\xBB\xBF") + pw.toUtf8() + "\r\n"},
                         TFall{"latin1", QByteArray("\t") + pw.toLatin1() + " "}, TFall{"utf16le-bom", utf16le}})
    EXPECT_EQ(TfrmMain::TestzugangEntschluesseln(f.Daten), pw) << f.Name;
  // A file of nothing but white space gives an empty password, not a blank one.
  EXPECT_TRUE(TfrmMain::TestzugangEntschluesseln(QByteArray(" \r\n")).isEmpty());
}

// Runs the version check against a table of stored versions and switches. Two results are
// compared: the version stored afterwards and the version whose news are due, which is empty when
// there is nothing to show.
TEST(StartNeuigkeiten, VersionWirdGespeichertNeuesNurNachWechsel)
{
  const QString version = ProgrammVersion();
  struct TFall {
    const char *Letzte;
    QStringList Schalter;
    const char *Gespeichert; // nullptr: the version
    bool Faellig;
  };
  const TFall faelle[] = {
      {"", {}, nullptr, false},                                       // first run: stored, nothing new
      {"0.0.0.1", {}, nullptr, true},                                 // an update
      {"same", {}, "same", false},                                    // unchanged (placeholder below)
      {"0.0.0.1", {QStringLiteral("--no-update")}, "0.0.0.1", false}, // suppressed in every case
      {"same", {QStringLiteral("--WhatsNew")}, "same", true},         // shown, not stored again
  };
  for (const TFall &f : faelle) {
    // The table cannot name the running version, so "same" stands for it and is replaced here, and
    // again for the expected value below.
    const QString letzte = QLatin1String(f.Letzte) == QLatin1String("same") ? version : QLatin1String(f.Letzte);
    ERPLokalWertSetzen(QStringLiteral("letzteVersion"), letzte);
    // A new window for each case, so that the due version of one case cannot carry over into the
    // next.
    TfrmMain w;
    w.ArgumenteSetzen(f.Schalter);
    w.NeuigkeitenPruefen();
    const QString erwartet = !f.Gespeichert ? version
                             : QLatin1String(f.Gespeichert) == QLatin1String("same") ? version
                                                                                       : QLatin1String(f.Gespeichert);
    EXPECT_EQ(ERPLetzteVersion(), erwartet) << f.Letzte << " " << f.Schalter.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(w.WhatsNewVersion(), f.Faellig ? version : QString()) << f.Letzte;
  }
}

// The picture tour also starts after sign-on and loading, and it ends the program by itself with
// code 0.
TEST_F(StartStrassen, BildschirmrundgangNachDemLaden)
{
  FServer->ClientAnbinden();
  Testzugang(kMainStartPasswort.toUtf8());
  auto w = Fenster({QStringLiteral("--testanmeldung=") + kMainStartLogin, QStringLiteral("--shots=bilder/")});
  // Shortens the time between the pictures; set before the event loop runs.
  w->ShotIntervallMs = 100;
  ASSERT_TRUE(StartAbwarten(*w));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Exits.isEmpty(); }, 20000));
  EXPECT_EQ(Exits, QList<int>{0});
  EXPECT_FALSE(QImage(FOrdner.filePath(QStringLiteral("bilder/3maske.png"))).isNull());
  // The exit code alone would not show an error file written next to the pictures, so its absence
  // is checked as well.
  EXPECT_FALSE(QFileInfo::exists(FOrdner.filePath(QStringLiteral("bilder/fehler.txt"))));
}
