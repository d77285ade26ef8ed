// The login session against a running kivERPServer: password login, lock-out, rights granted and
// refused by the server, tenant switch, and single sign-on through "/sso/token" with a fake
// Kerberos token source on the client and the server's test acceptor (or none: 503).
#include <gtest/gtest.h>

#include "common/kivTestPrint.h"
#include "kivServerFixture.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "platform/remoting/kivRemoting.Channel.h"

#include "kivServer.Datenbank.h"
#include "kivServer.Sicherheit.h"
#include "kivServer.Sso.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <httplib.h>
#include <krb5.h>

#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

using kivTest::TKivServer;

namespace {

// Counts its calls and answers what the test says.
class TFakeQuelle : public IERPSsoTokenQuelle {
public:
  QByteArray Token;
  bool Mitglied = true;
  // Counts calls of DomaenenMitglied only; ErstesToken leaves it alone. The Domaene test reads it
  // to prove that the membership answer is asked for once.
  int Aufrufe = 0;
  // Written only by ErstesToken, so an empty value proves that the client never asked for a token.
  // Several tests use this to show that a sign-on ended before any credentials were involved.
  QString LetzterHost;
  QByteArray ErstesToken(const QString &AHost) override {
    LetzterHost = AHost;
    return Token;
  }
  bool DomaenenMitglied() override {
    ++Aufrufe;
    return Mitglied;
  }
};

// Drops the client's settings, login state and connection so that the next call starts like a new
// program. Tests that go on to single sign-on set the token source after this call, and the
// server's own rows stay as they are.
void ClientZuruecksetzen() {
  FinalizeUERPConnectionEinstellungen();
  FinalizeUERPConnectionAnmeldung();
  FinalizeUERPConnection(); // a new message: a new client id, so a new server session
}

// Writes an account with the password "geheim-123" and, if ARechte is not empty, one role of its
// own. ARechte is a list parted by ';': "kunden:*;*:ansehen" for "u-leser" gives the role
// "r-u-leser" with "kunden:*" at pos 0 and "*:ansehen" at pos 1. The tests compare ERPRechte with
// the same text, so the order in pos matters. AId must be unused, since the role's id is built
// from it.
void Benutzer(kivServer::TDatenbank &ADb, const QString &AId, const QString &ALogin, const QString &AUpn, const QString &ARechte,
              const QString &AMandant, bool AAktiv = true) {
  // An empty AUpn goes in as NULL rather than as an empty text, which marks an account that has no
  // principal, such as "sperrbar".
  ADb.Exec(QStringLiteral("INSERT INTO kiv_users (id, login, name, password_hash, upn, active, default_tenant_id)"
                          " VALUES (?, ?, ?, ?, ?, ?, ?)"),
           {AId, ALogin, ALogin, kivServer::PasswortHash(QStringLiteral("geheim-123"), 1000),
            AUpn.isEmpty() ? QVariant() : QVariant(AUpn), AAktiv ? 1 : 0, AMandant});
  // Without rights the account gets no role either, and so no tenant it may work in. SsoAbgelehnt
  // needs exactly this state for "ohnerolle".
  if (ARechte.isEmpty()) return;
  const QString rolle = QStringLiteral("r-") + AId;
  ADb.Exec(QStringLiteral("INSERT INTO kiv_roles (id, tenant_id, name) VALUES (?, ?, ?)"), {rolle, AMandant, rolle});
  int pos = 0;
  for (const QString &r : ARechte.split(QLatin1Char(';')))
    ADb.Exec(QStringLiteral("INSERT INTO kiv_role_rights (role_id, recht, pos) VALUES (?, ?, ?)"), {rolle, r, pos++});
  ADb.Exec(QStringLiteral("INSERT INTO kiv_user_roles (user_id, role_id) VALUES (?, ?)"), {AId, rolle});
}

// One server serves all cases of this suite, while SetUp gives each case a fresh client and a
// fresh token source. What a case writes to the database stays for the cases after it: the second
// tenant, the tenant default, the locked account. A new case should therefore bring its own
// account if it changes one.
class AnmeldungE2e : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The static pointer takes over ownership; TearDownTestSuite deletes it, and the destructor
    // then stops the server process.
    FServer = TKivServer::MitSsoTestakzeptor().release();
    // A failed start is not reported here. The assertion in SetUp fails each case with the
    // server's own error text instead.
    if (!FServer->Laeuft()) return;
    FServer->ClientAnbinden();
    // The accounts go straight into the database file through a second connection while the server
    // is already running, so no restart is needed before the first login.
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    kivServer::InTransaktion(db, [&] {
      // Login and principal are in mixed case on purpose: the tests sign in with other spellings
      // and check which one ends up in ERPAnmeldename.
      Benutzer(db, QStringLiteral("u-leser"), QStringLiteral("Leser"), QStringLiteral("Leser@KIVERP.TEST"),
               QStringLiteral("kunden:*;*:ansehen"), mandant);
      Benutzer(db, QStringLiteral("u-sperr"), QStringLiteral("sperrbar"), QString(), QStringLiteral("*:ansehen"), mandant);
      // This account holds every right and has a tenant and a principal, so a refusal can only
      // come from the inactive flag.
      Benutzer(db, QStringLiteral("u-inaktiv"), QStringLiteral("inaktiv"), QStringLiteral("inaktiv@KIVERP.TEST"),
               QStringLiteral("*:*"), mandant, false);
      // The principal differs from the login ("EinzelName" against "einzeln"), which lets
      // SsoAngenommen tell from which of the two the shown name is taken.
      Benutzer(db, QStringLiteral("u-ohnerealm"), QStringLiteral("einzeln"), QStringLiteral("EinzelName"),
               QStringLiteral("*:ansehen"), mandant);
      Benutzer(db, QStringLiteral("u-ohne"), QStringLiteral("ohnerolle"), QStringLiteral("ohnerolle@KIVERP.TEST"), QString(),
               QString());
    });
  }
  static void TearDownTestSuite() {
    ClientZuruecksetzen();
    ERPSsoTokenQuelleSetzen(nullptr);
    TKivServer::ClientLoesen();
    delete FServer;
    FServer = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(FServer->Laeuft()) << FServer->Fehler().toStdString();
    ClientZuruecksetzen();
    // A value inherited from the calling shell would switch single sign-on off for the whole
    // suite.
    qunsetenv("KIVERP_NO_SSO");
    // A new object for each case, so that LetzterHost starts empty. The checks that no token was
    // asked for depend on that.
    FQuelle = std::make_shared<TFakeQuelle>();
    ERPSsoTokenQuelleSetzen(FQuelle);
  }
  // SsoAbschaltbar leaves its last value in the process environment, which tests outside this
  // fixture share.
  void TearDown() override { qunsetenv("KIVERP_NO_SSO"); }

  static TKivServer *FServer;
  std::shared_ptr<TFakeQuelle> FQuelle;
};
TKivServer *AnmeldungE2e::FServer = nullptr;

} // namespace

TEST_F(AnmeldungE2e, PasswortRechteUndMandant) {
  QString fehler = QStringLiteral("alt");
  EXPECT_TRUE(ERPDarf(QStringLiteral("sperren"), QStringLiteral("admin"))); // offline: everything
  EXPECT_FALSE(ERPAnmelden(QStringLiteral("Leser"), QStringLiteral("falsch"), fehler));
  EXPECT_EQ(fehler, QStringLiteral("Benutzername oder Passwort falsch."));
  EXPECT_FALSE(ERPAngemeldet);
  EXPECT_FALSE(ERPAnmelden(QStringLiteral("niemand"), QStringLiteral("geheim-123"), fehler));

  ASSERT_TRUE(ERPAnmelden(QStringLiteral("Leser"), QStringLiteral("geheim-123"), fehler)) << fehler.toStdString();
  // The failed attempts before left their text in this variable, so an empty one shows that a
  // successful login clears it.
  EXPECT_TRUE(fehler.isEmpty());
  EXPECT_TRUE(ERPAngemeldet);
  EXPECT_EQ(ERPAnmeldename, QStringLiteral("Leser"));
  EXPECT_EQ(ERPRechte, QStringLiteral("kunden:*;*:ansehen"));
  // The rights are "kunden:*" and "*:ansehen". Viewing "artikel" passes through the second;
  // creating one matches neither, as the first names another area and the second another action.
  // "KUNDEN" with "loeschen" passes through the first, which shows that case does not count. The
  // last check was granted before the login and is refused now.
  EXPECT_TRUE(ERPDarf(QStringLiteral("artikel"), QStringLiteral("ansehen")));
  EXPECT_FALSE(ERPDarf(QStringLiteral("artikel"), QStringLiteral("neu")));
  EXPECT_TRUE(ERPDarf(QStringLiteral("KUNDEN"), QStringLiteral("loeschen")));
  EXPECT_FALSE(ERPDarf(QStringLiteral("sperren"), QStringLiteral("admin")));
  EXPECT_FALSE(ERPMandantId.isEmpty());
  EXPECT_EQ(ERPMandantNummer, QStringLiteral("1"));
  EXPECT_EQ(ERPMandantAnzeige(), QStringLiteral("1 - Hauptmandant"));

  // The server itself refuses what the rights do not grant, whatever the client thinks.
  try {
    ERPStandardEinstellungSetzen(QStringLiteral("vorgabe.x"), QStringLiteral("1"));
    ADD_FAILURE() << "tenant default stored without the right";
  } catch (const Exception &e) {
    EXPECT_TRUE(e.Message().contains(QLatin1String("Keine Berechtigung"))) << e.Message().toStdString();
  }
  // ... and grants it to someone who holds the right.
  ClientZuruecksetzen();
  ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
  EXPECT_NO_THROW(ERPStandardEinstellungSetzen(QStringLiteral("vorgabe.x"), QStringLiteral("1")));
  EXPECT_EQ(ERPEinstellungService()->GetStandardEinstellung(QStringLiteral("vorgabe.x")), QStringLiteral("1"));
}

TEST_F(AnmeldungE2e, GesperrteUndInaktiveKonten) {
  QString fehler;
  EXPECT_FALSE(ERPAnmelden(QStringLiteral("inaktiv"), QStringLiteral("geheim-123"), fehler));
  // An inactive account, a locked one and a wrong password all give the same text, so the answer
  // does not tell whether an account exists.
  EXPECT_EQ(fehler, QStringLiteral("Benutzername oder Passwort falsch."));
  // Five failures must be enough to lock the account. It is used by this case alone, because a
  // lock on "Leser" would break the other cases that sign in with that name.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(ERPAnmelden(QStringLiteral("sperrbar"), QStringLiteral("falsch"), fehler));
  // The account now rests: the right password is refused as well.
  EXPECT_FALSE(ERPAnmelden(QStringLiteral("sperrbar"), QStringLiteral("geheim-123"), fehler));
  EXPECT_EQ(fehler, QStringLiteral("Benutzername oder Passwort falsch."));
  EXPECT_FALSE(ERPAngemeldet);
}

TEST_F(AnmeldungE2e, ServerNichtErreichbar) {
  const QByteArray url = qgetenv("KIVERP_SERVER_URL");
  // Nothing is expected to listen on port 1 of the loopback address, so the connection fails at
  // once instead of running into a timeout.
  qputenv("KIVERP_SERVER_URL", "http://127.0.0.1:1/bin");
  QString fehler;
  const bool ok = ERPAnmelden(QStringLiteral("Leser"), QStringLiteral("geheim-123"), fehler);
  QString ssoFehler;
  const bool sso = ERPWindowsAnmelden(ssoFehler);
  // The real address goes back before anything is checked, since the environment is shared with
  // the following cases. That is why both results are first kept in variables.
  qputenv("KIVERP_SERVER_URL", url);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(fehler.startsWith(QLatin1String("Server nicht erreichbar: "))) << fehler.toStdString();
  EXPECT_FALSE(sso);
  EXPECT_TRUE(ssoFehler.startsWith(QLatin1String("Windows-Anmeldung fehlgeschlagen: "))) << ssoFehler.toStdString();
  EXPECT_FALSE(ERPAngemeldet);
}

TEST_F(AnmeldungE2e, MandantWechseln) {
  QString fehler;
  // Nobody is signed in yet, so the switch is refused with a fixed text and the made-up tenant id
  // plays no part.
  EXPECT_FALSE(ERPMandantWechseln(QStringLiteral("x"), fehler));
  EXPECT_EQ(fehler, QStringLiteral("Mandantenwechsel ist nur mit Server-Anmeldung möglich."));

  ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
  const QString erster = ERPMandantId;
  // The call returns the new tenant's id, which the switches below need. The administrator has all
  // rights in the new tenant straight away, as the check of ERPRechte after the switch shows.
  const QString zweiter = ERPMandantService()->NeuerMandant(QStringLiteral("2"), QStringLiteral("Zweitmandant"),
                                                            QStringLiteral("Zweit GmbH"), QStringLiteral("DE"), QString(),
                                                            QString(), QStringLiteral("EUR"));
  ASSERT_FALSE(zweiter.isEmpty());
  ASSERT_TRUE(ERPMandantWechseln(zweiter, fehler)) << fehler.toStdString();
  EXPECT_TRUE(fehler.isEmpty());
  EXPECT_EQ(ERPMandantId, zweiter);
  EXPECT_EQ(ERPMandantAnzeige(), QStringLiteral("2 - Zweitmandant"));
  EXPECT_EQ(ERPRechte, QStringLiteral("*:*"));

  // A tenant without a role of the user is refused with the server's text; the session stays.
  ClientZuruecksetzen();
  ASSERT_TRUE(ERPAnmelden(QStringLiteral("Leser"), QStringLiteral("geheim-123"), fehler));
  EXPECT_FALSE(ERPMandantWechseln(zweiter, fehler));
  EXPECT_FALSE(fehler.isEmpty());
  // The refused switch must not leave a half-changed client. "Leser" was given the first tenant at
  // set-up, the same one the administrator started in, so the id has to equal that of the first
  // login.
  EXPECT_NE(ERPMandantId, zweiter);
  EXPECT_EQ(ERPMandantId, erster);
}

// Needs no server: it fills the login variables by hand and checks the text built from them.
// Without an id the text is empty. Otherwise number and name are joined by " - ", the addition
// steps in only when the name is missing, and a missing number leaves the name alone. So "7", ""
// and "Zusatz" give "7 - Zusatz", while "1", "Haupt" and "Zusatz" give "1 - Haupt".
TEST(MandantAnzeige, TeileUndLuecken) {
  struct TFall {
    const char *Id, *Nummer, *Name, *Zusatz, *Erwartet;
  };
  for (const TFall &f : {TFall{"", "1", "Haupt", "", ""}, TFall{"a", "1", "Haupt", "Zusatz", "1 - Haupt"},
                         TFall{"a", "7", "", "", "7"}, TFall{"a", "7", "", "Zusatz", "7 - Zusatz"},
                         TFall{"a", "", "Haupt", "", "Haupt"}}) {
    ERPMandantId = QString::fromUtf8(f.Id);
    ERPMandantNummer = QString::fromUtf8(f.Nummer);
    ERPMandantName = QString::fromUtf8(f.Name);
    ERPMandantZusatz = QString::fromUtf8(f.Zusatz);
    EXPECT_EQ(ERPMandantAnzeige(), QString::fromUtf8(f.Erwartet)) << f.Id << "|" << f.Nummer << "|" << f.Name;
  }
  // The sample tenant sits in process-wide variables, so the login state is finalized before other
  // tests run.
  FinalizeUERPConnectionAnmeldung();
}

TEST_F(AnmeldungE2e, SsoAngenommen) {
  // The test acceptor takes a fixed prefix followed by the principal, so a test can choose freely
  // who signs on without any Kerberos server.
  FQuelle->Token = QByteArray(kivServer::kSsoTestPraefix) + "Leser@KIVERP.TEST";
  QString fehler = QStringLiteral("alt");
  // Over HTTPS with the self-signed certificate: the pin rule lets the second attempt through.
  ASSERT_TRUE(ERPWindowsAnmelden(fehler)) << fehler.toStdString();
  EXPECT_TRUE(fehler.isEmpty());
  // The token source is given the bare host of the server address, without scheme, port or path.
  EXPECT_EQ(FQuelle->LetzterHost, QStringLiteral("127.0.0.1"));
  EXPECT_TRUE(ERPAngemeldet);
  EXPECT_EQ(ERPAnmeldename, QStringLiteral("leser"));
  EXPECT_EQ(ERPRechte, QStringLiteral("kunden:*;*:ansehen"));
  EXPECT_EQ(ERPMandantNummer, QStringLiteral("1"));

  // A principal without a realm part is the login name as a whole, in lower case.
  ClientZuruecksetzen();
  ERPSsoTokenQuelleSetzen(FQuelle);
  FQuelle->Token = QByteArray(kivServer::kSsoTestPraefix) + "EinzelName";
  ASSERT_TRUE(ERPWindowsAnmelden(fehler)) << fehler.toStdString();
  // The account's login is "einzeln", so this value can only stem from the principal.
  EXPECT_EQ(ERPAnmeldename, QStringLiteral("einzelname"));
}

// Each case gets one step further than the one before: no token on the client, a token the server
// does not accept, an accepted principal that is unknown or inactive, and an account without a
// tenant. The first two texts differ only in naming the host or the user, which tells where the
// attempt ended. Unknown and inactive principals share one text.
TEST_F(AnmeldungE2e, SsoAbgelehnt) {
  struct TFall {
    QByteArray Token;
    QString Erwartet;
  };
  const QByteArray p(kivServer::kSsoTestPraefix);
  const TFall faelle[] = {
      {QByteArray(), QStringLiteral("Kein Kerberos-Ticket für 127.0.0.1 (nicht in der Domäne angemeldet?).")},
      {"kein-gueltiges-token", QStringLiteral("Kein Kerberos-Ticket für diesen Benutzer (nicht in der Domäne angemeldet?).")},
      {p + "fremd@KIVERP.TEST", QStringLiteral("Windows-Anmeldung für diesen Benutzer nicht freigegeben.")},
      {p + "inaktiv@KIVERP.TEST", QStringLiteral("Windows-Anmeldung für diesen Benutzer nicht freigegeben.")},
      // Known and active, but without a tenant to work in: the login itself is refused.
      {p + "ohnerolle@KIVERP.TEST", QStringLiteral("Windows-Konto ohnerolle@KIVERP.TEST ist in kivERP nicht freigegeben.")},
  };
  for (const TFall &f : faelle) {
    SCOPED_TRACE(f.Token.toStdString());
    FQuelle->Token = f.Token;
    QString fehler;
    EXPECT_FALSE(ERPWindowsAnmelden(fehler));
    EXPECT_EQ(fehler, f.Erwartet);
    EXPECT_FALSE(ERPAngemeldet);
  }
}

TEST_F(AnmeldungE2e, SsoNurMitPassendemPin) {
  FQuelle->Token = QByteArray(kivServer::kSsoTestPraefix) + "Leser@KIVERP.TEST";
  // The pin is turned into bytes, changed and turned back, so the result is still well formed and
  // fails by comparison, not by its format. Flipping one bit with XOR changes the byte whatever
  // its value was.
  QByteArray falsch = kivRemoting::PinBytes(FServer->Pin());
  falsch[3] = static_cast<char>(falsch[3] ^ 0x10);
  // The second round runs with an empty pin: the self-signed certificate must then be refused too,
  // not accepted for want of something to compare.
  for (const QByteArray &pin : {kivRemoting::PinText(falsch).toUtf8(), QByteArray()}) {
    SCOPED_TRACE(pin.toStdString());
    ClientZuruecksetzen();
    ERPSsoTokenQuelleSetzen(FQuelle);
    qputenv("KIVERP_SERVER_PIN", pin);
    QString fehler;
    const bool ok = ERPWindowsAnmelden(fehler);
    // Set back before the checks, so that the next round and later cases find the right pin.
    qputenv("KIVERP_SERVER_PIN", FServer->Pin().toUtf8());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(fehler.startsWith(QLatin1String("Windows-Anmeldung fehlgeschlagen: "))) << fehler.toStdString();
    EXPECT_TRUE(FQuelle->LetzterHost.isEmpty()); // no token left the client
    EXPECT_FALSE(ERPAngemeldet);
  }
}

TEST_F(AnmeldungE2e, SsoAbschaltbar) {
  FQuelle->Token = QByteArray(kivServer::kSsoTestPraefix) + "Leser@KIVERP.TEST";
  QString fehler;
  qputenv("KIVERP_NO_SSO", "1");
  EXPECT_FALSE(ERPWindowsAnmelden(fehler));
  EXPECT_EQ(fehler, QStringLiteral("Windows-Anmeldung abgeschaltet (KIVERP_NO_SSO)."));
  EXPECT_TRUE(FQuelle->LetzterHost.isEmpty()); // no request was made
  // Only the exact value "1" switches single sign-on off. Words such as "true", or a blank before
  // the digit, leave it on, so each of these sign-ons has to succeed.
  for (const char *nicht : {"true", " 1", "yes"}) {
    ClientZuruecksetzen();
    ERPSsoTokenQuelleSetzen(FQuelle);
    qputenv("KIVERP_NO_SSO", nicht);
    EXPECT_TRUE(ERPWindowsAnmelden(fehler)) << nicht << ": " << fehler.toStdString();
  }
}

TEST_F(AnmeldungE2e, SsoTicketNurEinmalUndKurz) {
  // Tickets issued by the endpoint's service on the server's own database (a second connection).
  kivServer::TSsoDienst dienst(std::make_unique<kivServer::TDatenbank>(FServer->DatenbankPfad()),
                               kivServer::TestAkzeptorErzeugen(), 60000);
  const std::string kopf =
      "Negotiate " + (QByteArray(kivServer::kSsoTestPraefix) + "leser@kiverp.test").toBase64().toStdString();
  // Issues a ticket as if the request had come in at AZeit. Parsing runs without exceptions, so an
  // unreadable body or one without a ticket gives an empty string and the caller's assertion
  // fails, not the whole run.
  auto ticket = [&](int64_t AZeit) {
    const kivServer::TSsoAntwort a = dienst.Bearbeiten(kopf, AZeit);
    EXPECT_EQ(a.Status, 200) << a.Body;
    const auto j = nlohmann::json::parse(a.Body, nullptr, false);
    return j.is_object() && j.contains("ticket") ? QString::fromStdString(j["ticket"].get<std::string>()) : QString();
  };
  const int64_t jetzt = QDateTime::currentMSecsSinceEpoch();
  const QString t = ticket(jetzt);
  ASSERT_FALSE(t.isEmpty());
  // The ticket was issued in the test process and is redeemed by the running server. The two share
  // nothing but the database, so the ticket has to be stored there.
  EXPECT_TRUE(ERPLoginService()->LoginSso(t));
  EXPECT_FALSE(ERPLoginService()->LoginSso(t)); // used up
  // A ticket older than its lifetime is refused.
  EXPECT_FALSE(ERPLoginService()->LoginSso(ticket(jetzt - 61000)));
  EXPECT_FALSE(ERPLoginService()->LoginSso(QStringLiteral("erfunden")));

  // Without a Negotiate header nothing is issued; without an acceptor the endpoint is off.
  for (const std::string &k : {std::string(), std::string("Basic YWRtaW46YWRtaW4="), std::string("Negotiate"),
                               std::string("Negotiate !!!")}) {
    // The four headers stand for no header at all, another scheme, the scheme without a token and
    // a token that is not Base64. Each is answered with a new challenge, never with a ticket.
    const kivServer::TSsoAntwort a = dienst.Bearbeiten(k, jetzt);
    EXPECT_EQ(a.Status, 401) << k;
    EXPECT_EQ(a.WwwAuthenticate, "Negotiate");
    EXPECT_EQ(a.Body.find("ticket"), std::string::npos);
  }
  kivServer::TSsoDienst aus(std::make_unique<kivServer::TDatenbank>(FServer->DatenbankPfad()), nullptr);
  // The same header was answered with 200 above, so the missing acceptor alone makes the
  // difference.
  EXPECT_EQ(aus.Bearbeiten(kopf, jetzt).Status, 503);
}

TEST(SsoServer, OhneKeytabNichtEingerichtet) {
  TKivServer server; // no acceptor configured
  ASSERT_TRUE(server.Laeuft()) << server.Fehler().toStdString();
  server.ClientAnbinden();
  ClientZuruecksetzen();
  auto quelle = std::make_shared<TFakeQuelle>();
  quelle->Token = QByteArray(kivServer::kSsoTestPraefix) + "Leser@KIVERP.TEST";
  ERPSsoTokenQuelleSetzen(quelle);
  QString fehler;
  EXPECT_FALSE(ERPWindowsAnmelden(fehler));
  EXPECT_EQ(fehler, QStringLiteral("Windows-Anmeldung ist auf dem Server nicht eingerichtet."));
  // The client ended at the server's first answer and never asked for a token. In KeytabAmServer,
  // where an acceptor is set up, the host is filled in.
  EXPECT_TRUE(quelle->LetzterHost.isEmpty());
  ClientZuruecksetzen();
  ERPSsoTokenQuelleSetzen(nullptr);
  TKivServer::ClientLoesen();
}

TEST(SsoServer, TestakzeptorNurMitSchalterUndLoopback) {
  // Without KIVERP_SSO_TEST=1 the server refuses to start with the test acceptor.
  qunsetenv("KIVERP_SSO_TEST");
  // The constructor is called directly because MitSsoTestakzeptor would set the variable. The
  // set-up run does not get the option and passes; the server start after it ends early, and
  // Starten then puts the process's error output into Fehler, where the variable's name is looked
  // for.
  TKivServer ohne({QStringLiteral("--sso-testakzeptor")}, 20000);
  EXPECT_FALSE(ohne.Laeuft());
  EXPECT_TRUE(ohne.Fehler().contains(QLatin1String("KIVERP_SSO_TEST"))) << ohne.Fehler().toStdString();
}

// --- domain membership: a default realm and a credential cache ----------------------------------

namespace {

// Sets an environment variable for the length of a scope and puts the former state back at its
// end. It remembers separately whether the variable existed, because an unset variable must be
// removed again and not come back as an empty one.
class Umgebung {
public:
  // The old state is read in the initializer list, before the body overwrites the variable.
  Umgebung(const char *AName, const QByteArray &AWert) : FName(AName), FAlt(qgetenv(AName)), FHatte(qEnvironmentVariableIsSet(AName)) {
    qputenv(AName, AWert);
  }
  ~Umgebung() {
    if (FHatte)
      qputenv(FName, FAlt);
    else
      qunsetenv(FName);
  }

private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass string
  // literals.
  const char *FName;
  QByteArray FAlt;
  bool FHatte;
};

// Creates a credential cache that names its principal but holds no ticket, which is enough for the
// membership check. APrinzipal has to include its realm: the call runs outside the Umgebung
// scopes, where no default realm can be relied on. A failed assertion leaves only this helper, not
// the calling test.
void CacheAnlegen(const QByteArray &AName, const char *APrinzipal) {
  krb5_context k = nullptr;
  ASSERT_EQ(krb5_init_context(&k), 0);
  krb5_ccache cc = nullptr;
  krb5_principal p = nullptr;
  ASSERT_EQ(krb5_cc_resolve(k, AName.constData(), &cc), 0);
  ASSERT_EQ(krb5_parse_name(k, APrinzipal, &p), 0);
  // A check that does not return, so the handles below are freed even if the cache cannot be
  // written.
  EXPECT_EQ(krb5_cc_initialize(k, cc, p), 0);
  krb5_free_principal(k, p);
  krb5_cc_close(k, cc);
  krb5_free_context(k);
}

// A keytab with a random key of the service principal HTTP/localhost@KIVERP.TEST.
void KeytabAnlegen(const QString &APfad) {
  krb5_context k = nullptr;
  ASSERT_EQ(krb5_init_context(&k), 0);
  krb5_keytab kt = nullptr;
  ASSERT_EQ(krb5_kt_resolve(k, ("FILE:" + APfad.toUtf8()).constData(), &kt), 0);
  krb5_keytab_entry e{};
  ASSERT_EQ(krb5_parse_name(k, "HTTP/localhost@KIVERP.TEST", &e.principal), 0);
  e.vno = 1;
  ASSERT_EQ(krb5_c_make_random_key(k, ENCTYPE_AES256_CTS_HMAC_SHA1_96, &e.key), 0);
  // The entry is written to the file here. Key and principal still belong to the caller afterwards
  // and are freed below, while the entry itself lies on the stack.
  ASSERT_EQ(krb5_kt_add_entry(k, kt, &e), 0);
  krb5_free_keyblock_contents(k, &e.key);
  krb5_free_principal(k, e.principal);
  krb5_kt_close(k, kt);
  krb5_free_context(k);
}

} // namespace

TEST(Domaene, RealmUndCacheNoetig) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The two files differ only in the default realm. DNS lookups are off in both, so that the
  // result does not depend on the network the test runs in.
  const QString mitRealm = dir.filePath(QStringLiteral("mit.conf")), ohneRealm = dir.filePath(QStringLiteral("ohne.conf"));
  for (const auto &[pfad, text] : {std::pair{mitRealm, QByteArray("[libdefaults]\n  default_realm = KIVERP.TEST\n  dns_lookup_realm = false\n  dns_lookup_kdc = false\n")},
                                   std::pair{ohneRealm, QByteArray("[libdefaults]\n  dns_lookup_realm = false\n  dns_lookup_kdc = false\n")}}) {
    QFile f(pfad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  const QByteArray cache = "FILE:" + dir.filePath(QStringLiteral("cc")).toUtf8();
  // This file is never created; it stands for a user without a credential cache.
  const QByteArray leer = "FILE:" + dir.filePath(QStringLiteral("gibtsnicht")).toUtf8();
  // One object answers in all three blocks below, so it has to look at the environment on each
  // call and must not keep its first answer. Keeping it is left to ERPIstDomaenenRechner.
  auto gss = ERPGssTokenQuelle();
  {
    Umgebung c("KRB5_CONFIG", mitRealm.toUtf8()), cc("KRB5CCNAME", leer);
    EXPECT_FALSE(gss->DomaenenMitglied()); // realm, but no cache
    EXPECT_TRUE(gss->ErstesToken(QStringLiteral("erp.kiverp.test")).isEmpty()); // no credentials: no token
  }
  CacheAnlegen(cache, "leser@KIVERP.TEST");
  {
    Umgebung c("KRB5_CONFIG", mitRealm.toUtf8()), cc("KRB5CCNAME", cache);
    EXPECT_TRUE(gss->DomaenenMitglied());
  }
  {
    Umgebung c("KRB5_CONFIG", ohneRealm.toUtf8()), cc("KRB5CCNAME", cache);
    EXPECT_FALSE(gss->DomaenenMitglied()); // a cache, but no default realm
  }
}

TEST(Domaene, EinmalGefragtUndTokenAlsBase64) {
  auto quelle = std::make_shared<TFakeQuelle>();
  static const char kToken[] = "\x60\x82\x01\x00 spnego";
  // The length is passed because the token contains a zero byte. Built from the pointer alone, the
  // array would end after three bytes, and the Base64 check would no longer cover binary tokens.
  quelle->Token = QByteArray(kToken, sizeof(kToken) - 1);
  ERPSsoTokenQuelleSetzen(quelle);
  EXPECT_TRUE(ERPIstDomaenenRechner());
  quelle->Mitglied = false;
  EXPECT_TRUE(ERPIstDomaenenRechner()); // the answer holds for the process
  EXPECT_EQ(quelle->Aufrufe, 1);
  EXPECT_EQ(ERPKerberosToken(QStringLiteral("erp.example")), QString::fromLatin1(quelle->Token.toBase64()));
  EXPECT_EQ(quelle->LetzterHost, QStringLiteral("erp.example"));
  quelle->Token.clear();
  // An empty token stays an empty text, which callers can tell from a real one.
  EXPECT_TRUE(ERPKerberosToken(QStringLiteral("erp.example")).isEmpty());
  ERPSsoTokenQuelleSetzen(nullptr);
}

TEST(SsoServer, GssAkzeptorNimmtNurEchteTokens) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString conf = dir.filePath(QStringLiteral("krb5.conf"));
  {
    QFile f(conf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[libdefaults]\n  default_realm = KIVERP.TEST\n  dns_lookup_realm = false\n  dns_lookup_kdc = false\n");
  }
  // Declared at the level of the whole test, so that the keytab helper and the acceptor both work
  // with this configuration and not with the machine's own.
  Umgebung c("KRB5_CONFIG", conf.toUtf8());
  // A missing keytab shows when the acceptor is created, not only when the first token arrives.
  EXPECT_THROW(kivServer::GssAkzeptorErzeugen(dir.filePath(QStringLiteral("fehlt.keytab"))), Exception);

  const QString keytab = dir.filePath(QStringLiteral("http.keytab"));
  KeytabAnlegen(keytab);

  std::unique_ptr<kivServer::ISsoAkzeptor> akzeptor;
  ASSERT_NO_THROW(akzeptor = kivServer::GssAkzeptorErzeugen(keytab));
  const QByteArray spnegoHuelle("\x60\x0e\x06\x06\x2b\x06\x01\x05\x05\x02\xa0\x04\x30\x02\xa0\x00", 16);
  for (const QByteArray &t : {QByteArray(), QByteArray("kein token"), spnegoHuelle,
                              QByteArray(kivServer::kSsoTestPraefix) + "leser@KIVERP.TEST"}) {
    EXPECT_FALSE(akzeptor->Pruefen(t).Angenommen) << t.toHex().toStdString();
  }

  // Through the endpoint: the test token means nothing to the real acceptor.
  auto db = std::make_unique<kivServer::TDatenbank>(dir.filePath(QStringLiteral("sso.db")));
  kivServer::SchemaAnlegen(*db);
  // The principal in the test token belongs to an existing account, so the refusal below comes
  // from the token and not from an unknown user.
  db->Exec(QStringLiteral("INSERT INTO kiv_users (id, login, upn) VALUES ('u1', 'leser', 'leser@KIVERP.TEST')"));
  // The acceptor moves into the service, so the direct checks of Pruefen have to stand before this
  // line.
  kivServer::TSsoDienst dienst(std::move(db), std::move(akzeptor));
  const kivServer::TSsoAntwort a = dienst.Bearbeiten(
      "Negotiate " + (QByteArray(kivServer::kSsoTestPraefix) + "leser@KIVERP.TEST").toBase64().toStdString(),
      QDateTime::currentMSecsSinceEpoch());
  EXPECT_EQ(a.Status, 401);
  EXPECT_EQ(a.Body.find("ticket"), std::string::npos);
}

// --- the client's handling of the endpoint's answers, against a scripted endpoint ---------------

namespace {

// One scripted answer. An empty Authenticate means that no WWW-Authenticate header is sent at all.
struct TSkriptAntwort {
  int Status;
  std::string Authenticate;
  std::string Body;
};

// A plain-HTTP endpoint on loopback that answers each GET of /sso/token from a script.
class TSkriptEndpunkt {
public:
  explicit TSkriptEndpunkt(std::vector<TSkriptAntwort> ASkript) : FSkript(std::move(ASkript)) {
    FServer.Get("/sso/token", [this](const httplib::Request &req, httplib::Response &res) {
      // The handler runs on the HTTP library's own threads, so the list and the choice of the
      // answer are guarded together.
      std::lock_guard<std::mutex> lock(FMutex);
      Autorisierungen.push_back(req.get_header_value("Authorization"));
      // The request was just added to the list, so its size less one is the request's position;
      // past the end of the script the last answer repeats. With two answers the first request
      // gets index 0, the second and any later one index 1. The script needs at least one entry.
      const TSkriptAntwort a = FSkript.at(std::min(FSkript.size() - 1, Autorisierungen.size() - 1));
      res.status = a.Status;
      if (!a.Authenticate.empty()) res.set_header("WWW-Authenticate", a.Authenticate);
      res.set_content(a.Body, "application/json");
    });
    // Binding happens before the thread starts, so the port is known by the time Url is called.
    FPort = FServer.bind_to_any_port("127.0.0.1");
    FThread = std::thread([this] { FServer.listen_after_bind(); });
    // stop() does nothing to a server whose loop has not started yet (the destructor would wait).
    while (!FServer.is_running())
      std::this_thread::yield();
  }
  ~TSkriptEndpunkt() {
    // Stopping makes the listening call return, and only then can the thread be joined. The join
    // has to happen before the members go, because the thread uses this object.
    FServer.stop();
    FThread.join();
  }
  // The address ends in "/bin" although only "/sso/token" is answered: the client has to derive
  // the endpoint's path from the server address itself.
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1/bin").arg(FPort); }
  // One entry for each request in order of arrival, empty where the request had no Authorization
  // header. The test reads it without the lock, after the client's call has returned.
  std::vector<std::string> Autorisierungen;

private:
  std::mutex FMutex;
  std::vector<TSkriptAntwort> FSkript;
  httplib::Server FServer;
  int FPort = 0;
  std::thread FThread;
};

} // namespace

TEST(SsoClient, AntwortenDesEndpunkts) {
  struct TFall {
    std::vector<TSkriptAntwort> Skript;
    const char *Erwartet;
    size_t Anfragen; // how many GETs the client made
  };
  // Each row gives the server's answers, the text the user sees and the number of requests. The
  // scheme counts in lower case as well, and a 200 to the first request is taken as final without
  // any token. A JSON array is an unexpected answer even if it contains the word "ticket", while
  // an object with a missing or empty ticket has a text of its own.
  const std::vector<TFall> faelle = {
      // 401 without "Negotiate": no Kerberos attempt.
      {{{401, "Basic realm=\"x\"", ""}}, "Kein Kerberos-Ticket für diesen Benutzer (nicht in der Domäne angemeldet?).", 1},
      {{{401, "negotiate", ""}, {403, "", ""}}, "Windows-Anmeldung für diesen Benutzer nicht freigegeben.", 2},
      {{{418, "", ""}}, "Windows-Anmeldung nicht möglich (HTTP 418).", 1},
      {{{200, "", "kein json"}}, "Unerwartete Antwort des SSO-Endpunkts.", 1},
      {{{200, "", "[\"ticket\"]"}}, "Unerwartete Antwort des SSO-Endpunkts.", 1},
      {{{401, "Negotiate", ""}, {200, "", "{\"upn\":\"a@B\"}"}}, "SSO-Endpunkt lieferte kein Ticket.", 2},
      {{{200, "", "{\"ticket\":\"\",\"upn\":\"a@B\"}"}}, "SSO-Endpunkt lieferte kein Ticket.", 1},
  };
  auto quelle = std::make_shared<TFakeQuelle>();
  quelle->Token = "token-bytes";
  for (const TFall &f : faelle) {
    SCOPED_TRACE(f.Erwartet);
    TSkriptEndpunkt endpunkt(f.Skript);
    qputenv("KIVERP_SERVER_URL", endpunkt.Url().toUtf8());
    ClientZuruecksetzen();
    ERPSsoTokenQuelleSetzen(quelle);
    QString fehler;
    EXPECT_FALSE(ERPWindowsAnmelden(fehler));
    EXPECT_EQ(fehler, QString::fromUtf8(f.Erwartet));
    // Ends the test on a wrong count, since the lines below index into the list.
    ASSERT_EQ(endpunkt.Autorisierungen.size(), f.Anfragen);
    // The first request carries no token; the client sends one only after the server has asked for
    // it.
    EXPECT_EQ(endpunkt.Autorisierungen[0], "");
    if (f.Anfragen == 2) {
      EXPECT_EQ(endpunkt.Autorisierungen[1], "Negotiate " + QByteArray("token-bytes").toBase64().toStdString());
    }
  }
  ClientZuruecksetzen();
  ERPSsoTokenQuelleSetzen(nullptr);
  qunsetenv("KIVERP_SERVER_URL");
}

TEST(SsoServer, KeytabAmServer) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  {
    // The server must refuse to start rather than run without single sign-on when the named keytab
    // cannot be read. The block ends this instance before the next one starts.
    TKivServer ohne({QStringLiteral("--sso-keytab"), dir.filePath(QStringLiteral("fehlt.keytab"))}, 20000);
    EXPECT_FALSE(ohne.Laeuft());
    EXPECT_TRUE(ohne.Fehler().contains(QLatin1String("Keytab"))) << ohne.Fehler().toStdString();
  }
  const QString keytab = dir.filePath(QStringLiteral("http.keytab"));
  KeytabAnlegen(keytab);
  TKivServer server({QStringLiteral("--sso-keytab"), keytab});
  ASSERT_TRUE(server.Laeuft()) << server.Fehler().toStdString();
  server.ClientAnbinden();
  ClientZuruecksetzen();
  auto quelle = std::make_shared<TFakeQuelle>();
  quelle->Token = QByteArray(kivServer::kSsoTestPraefix) + "admin@KIVERP.TEST"; // not Kerberos
  ERPSsoTokenQuelleSetzen(quelle);
  QString fehler;
  EXPECT_FALSE(ERPWindowsAnmelden(fehler));
  // The same text as for an invalid token in SsoAbgelehnt: the real acceptor treats the test token
  // as no Kerberos token at all, even though it names the administrator.
  EXPECT_EQ(fehler, QStringLiteral("Kein Kerberos-Ticket für diesen Benutzer (nicht in der Domäne angemeldet?)."));
  EXPECT_EQ(quelle->LetzterHost, QStringLiteral("127.0.0.1")); // the server asked for Negotiate
  ClientZuruecksetzen();
  ERPSsoTokenQuelleSetzen(nullptr);
  TKivServer::ClientLoesen();
}
