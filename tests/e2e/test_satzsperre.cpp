// Record locks against a running kivERPServer: hold counts, a second session contending for the
// same record, taking a lock over with and without the right "sperren:zivod" (and as the same
// user elsewhere), renewal keeping a lock alive, expiry after missed renewals and the lost-lock
// message, and locking switched off when the lock service is missing.
#include <gtest/gtest.h>

#include "kivE2eRohClient.h"
#include "kivServerFixture.h"

#include "kivServer.Datenbank.h"
#include "kivServer.Sicherheit.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "connection/uERPSatzsperre.h"
#include "platform/gui/MessageBus.h"
#include "platform/rtl/Exception.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <unistd.h>

using kivTest::TKivServer;
using kivTest::TRohClient;
using json = nlohmann::json;

namespace {

// Plays the desktop client's record locks against raw sessions that compete for the same records
// on one server. Starten launches the server and writes a role and two users straight into its
// database. SetUp then empties the lock table and signs the client in as administrator. In the
// tests the client locks through the process-wide ERPSperren functions, while Anfordern and
// FreiFuer show how the server treats another session. TearDown gives the locks back and resets
// the client's lock state, which would otherwise carry over into the next test.
const QString kSatzsperreModul = QStringLiteral("artikel");

class SatzsperreE2e : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Starten({}); }
  // Kept apart from SetUpTestSuite so that a derived suite can start the same setup with other
  // server options.
  static void Starten(const QStringList &AExtra)
  {
    FServer = new TKivServer(AExtra);
    // FServer stays set although the start failed, so that SetUp can report the server's error
    // text.
    if (!FServer->Laeuft())
      return;
    FServer->ClientAnbinden();
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    // Role, rights, users and assignments are written in one transaction, so the running server
    // sees them together.
    kivServer::InTransaktion(db, [&] {
      db.Exec(QStringLiteral("INSERT INTO kiv_roles (id, tenant_id, name) VALUES ('rb', ?, 'Bearbeiter')"), {mandant});
      // The role covers the module "artikel" but not "sperren:zivod"; the tests of a takeover
      // without the right rest on this.
      db.Exec(QStringLiteral("INSERT INTO kiv_role_rights (role_id, recht) VALUES ('rb', 'artikel:*')"));
      for (const char *login : {"zweiter", "ohne"}) {
        // The display name is the login in capitals, so a test can tell the login "zweiter" from
        // the name "ZWEITER". The password is "pw-" plus the login, which Sitzung builds again.
        db.Exec(QStringLiteral("INSERT INTO kiv_users (id, login, name, password_hash, default_tenant_id) VALUES (?, ?, ?, ?, ?)"),
                {QString::fromLatin1(login), QString::fromLatin1(login), QString::fromLatin1(login).toUpper(),
                 kivServer::PasswortHash(QStringLiteral("pw-") + QLatin1String(login), 1000), mandant});
        db.Exec(QStringLiteral("INSERT INTO kiv_user_roles (user_id, role_id) VALUES (?, 'rb')"), {QString::fromLatin1(login)});
      }
    });
  }
  static void TearDownTestSuite()
  {
    // The client side is wound down from the locks to the connection before the server is deleted,
    // so nothing is left that could call a server already gone.
    FinalizeUERPSatzsperre();
    FinalizeUERPConnectionAnmeldung();
    FinalizeUERPConnection();
    TKivServer::ClientLoesen();
    delete FServer;
    // The derived suite uses this same static pointer and sets it anew in its own Starten.
    FServer = nullptr;
  }
  void SetUp() override
  {
    ASSERT_TRUE(FServer->Laeuft()) << FServer->Fehler().toStdString();
    // The other sessions of an earlier test never gave their locks back.
    kivServer::TDatenbank(FServer->DatenbankPfad()).Exec(QStringLiteral("DELETE FROM kiv_locks"));
    Anmelden(FServer->AdminLogin(), FServer->AdminPasswort());
  }
  void TearDown() override
  {
    // The dialog hook refers to a record local to the test body, which no longer exists at this
    // point.
    ERPSperrDialog = nullptr;
    // Releasing comes before the reset below, while the client still knows which locks it holds.
    ERPAlleEntsperren();
    FinalizeUERPSatzsperre();
  }

  // Signs this client in as AUser (the session state the lock routines read).
  static void Anmelden(const QString &AUser, const QString &APasswort)
  {
    ASSERT_TRUE(ERPLoginService()->Login(AUser, APasswort));
    // The login call alone does not fill these globals here, so they are set by hand; the rights
    // are fetched after Login because they belong to the user just signed in.
    ERPAngemeldet = true;
    ERPAnmeldename = AUser;
    ERPRechte = ERPLoginService()->GetRechte();
  }
  // Another session, signed in as AUser, naming its workstation.
  static std::unique_ptr<TRohClient> Sitzung(const QString &AUser)
  {
    auto c = std::make_unique<TRohClient>(*FServer);
    // The administrator's password comes from the server fixture; the others follow the pattern
    // used in Starten.
    const QString pw = AUser == FServer->AdminLogin() ? FServer->AdminPasswort() : QStringLiteral("pw-") + AUser;
    // An ASSERT cannot be used in a function that returns a value, so a failed login is recorded
    // and the session is returned all the same.
    EXPECT_TRUE(c->Anmelden(AUser, pw));
    return c;
  }
  // Sends a lock request past the client's own lock code, as workstation "WS-B". A refusal comes
  // back as "ok": false in the answer, so callers check that field.
  static json Anfordern(TRohClient &AC, const QString &AId, bool AErzwingen = false)
  {
    return json::parse(AC.Text(QStringLiteral("SperrService"), QStringLiteral("Anfordern"),
                               {{QStringLiteral("AModul"), kSatzsperreModul}, {QStringLiteral("AId"), AId}, {QStringLiteral("ARechner"), QStringLiteral("WS-B")},
                                {QStringLiteral("ATitel"), QStringLiteral("Titel ") + AId}, {QStringLiteral("AErzwingen"), AErzwingen}})
                           .toStdString());
  }
  static bool FreiFuer(TRohClient &AC, const QString &AId)
  {
    const json j = json::parse(
        AC.Text(QStringLiteral("SperrService"), QStringLiteral("Status"), {{QStringLiteral("AModul"), kSatzsperreModul}, {QStringLiteral("AId"), AId}})
            .toStdString());
    // An answer without "ok" counts as free.
    return j.value("ok", true);
  }

  static TKivServer *FServer;
};
TKivServer *SatzsperreE2e::FServer = nullptr;

// Locks that expire after 2 s without renewal (the other tests keep the server's default).
class SatzsperreAblaufE2e : public SatzsperreE2e {
protected:
  // Hides the inherited function of the same name, so gtest starts this suite's server with the
  // short expiry.
  static void SetUpTestSuite() { Starten({QStringLiteral("--sperr-ablauf"), QStringLiteral("2")}); }
};

// One record may serve several DialogAntwortet calls in a test; Optionen and Text then hold what
// the latest dialog showed.
struct TDialogAufzeichnung {
  QStringList Optionen;
  QString Text;
  int Aufrufe = 0;
};

// Replaces the lock dialog with a fixed answer. AWahl is an index into the offered options: 0
// cancels, 1 opens read-only, 2 takes the lock over. AAuf is held by reference and must exist for
// as long as the dialog can be asked.
void DialogAntwortet(TDialogAufzeichnung &AAuf, int AWahl)
{
  ERPSperrDialog = [&AAuf, AWahl](const QString &, const QString &AText, const QStringList &AOptionen, int AStandard) {
    // Read-only is expected as the preselected option, whether or not a takeover is offered.
    EXPECT_EQ(AStandard, 1);
    AAuf.Optionen = AOptionen;
    AAuf.Text = AText;
    ++AAuf.Aufrufe;
    return AWahl;
  };
}

} // namespace

// Counts holds on one record: "H1" gives 1, "h1" 2, the forced request 3. Two releases leave 1, so
// the server lock stays; the third gives it back and the other session finds the record free.
TEST_F(SatzsperreE2e, HaltezaehlerTeilenEineServersperre)
{
  auto b = Sitzung(QStringLiteral("zweiter"));
  TERPSperrInhaber inhaber;
  EXPECT_EQ(ERPSperren(kSatzsperreModul, QStringLiteral("H1"), QStringLiteral("Satz"), false, inhaber), 0);
  EXPECT_EQ(ERPSperren(kSatzsperreModul, QStringLiteral("h1"), QStringLiteral("Satz"), false, inhaber), 0); // same key, no request
  // The renewal timer runs while at least one lock is held and stops with the last release, as
  // checked at the end.
  EXPECT_TRUE(ERPSperrVerwaltung()->FTimer->isActive());
  EXPECT_FALSE(FreiFuer(*b, QStringLiteral("h1")));
  // A forced request asks the server again and adds one more hold.
  EXPECT_EQ(ERPSperren(kSatzsperreModul, QStringLiteral("H1"), QStringLiteral("Satz"), true, inhaber), 0);
  ERPEntsperren(kSatzsperreModul, QStringLiteral("H1"));
  ERPEntsperren(kSatzsperreModul, QStringLiteral("H1"));
  EXPECT_TRUE(ERPGesperrt(kSatzsperreModul, QStringLiteral("h1")));
  EXPECT_FALSE(FreiFuer(*b, QStringLiteral("h1")));
  ERPEntsperren(kSatzsperreModul, QStringLiteral("H1"));
  EXPECT_FALSE(ERPGesperrt(kSatzsperreModul, QStringLiteral("h1")));
  EXPECT_TRUE(FreiFuer(*b, QStringLiteral("h1")));
  EXPECT_FALSE(ERPSperrVerwaltung()->FTimer->isActive());
  // Without an id there is nothing to lock.
  EXPECT_EQ(ERPSperren(kSatzsperreModul, QString(), QStringLiteral("Satz"), false, inhaber), 2);
}

// ERPSperren answers 0 when the lock is held, 1 when another session has it and 2 when no lock was
// possible. ERPSperrenMitDialog answers 0 for editing, 1 for read-only and 2 for cancelled.
TEST_F(SatzsperreE2e, KonfliktUndUebernahmeMitRecht)
{
  auto b = Sitzung(QStringLiteral("zweiter"));
  ASSERT_EQ(Anfordern(*b, QStringLiteral("k1"))["ok"], true);

  TERPSperrInhaber inhaber;
  EXPECT_EQ(ERPSperren(kSatzsperreModul, QStringLiteral("K1"), QStringLiteral("Artikel 4711"), false, inhaber), 1);
  EXPECT_EQ(inhaber.Benutzer, QStringLiteral("zweiter"));
  EXPECT_EQ(inhaber.Wer(), QStringLiteral("ZWEITER"));
  EXPECT_EQ(inhaber.Rechner, QStringLiteral("WS-B"));
  EXPECT_FALSE(inhaber.Eigen);
  // 0 would mean that the start time is unknown.
  EXPECT_GT(inhaber.SeitLokal, 0);
  // The time in the middle varies from run to run, so just the start and the end of the text are
  // compared.
  EXPECT_TRUE(inhaber.Beschreibung().startsWith(QStringLiteral("ZWEITER seit "))) << inhaber.Beschreibung().toStdString();
  EXPECT_TRUE(inhaber.Beschreibung().endsWith(QStringLiteral(" Uhr (Arbeitsplatz WS-B)"))) << inhaber.Beschreibung().toStdString();
  // Asks for the holder without trying to take the lock; true means that someone else has it.
  EXPECT_TRUE(ERPSperrStatus(kSatzsperreModul, QStringLiteral("K1"), inhaber));
  EXPECT_EQ(inhaber.Benutzer, QStringLiteral("zweiter"));
  const auto liste = ERPGesperrteSaetze(kSatzsperreModul);
  ASSERT_EQ(liste.size(), 1);
  // Ids come back in lower case, although the client asked for "K1".
  EXPECT_EQ(liste[0].Id, QStringLiteral("k1"));
  EXPECT_EQ(liste[0].Wer, QStringLiteral("ZWEITER"));

  // The administrator may take the lock over ("*:*" grants "sperren:zivod").
  TDialogAufzeichnung auf;
  DialogAntwortet(auf, 2);
  EXPECT_EQ(ERPSperrenMitDialog(kSatzsperreModul, QStringLiteral("K1"), QStringLiteral("Artikel 4711"), inhaber), 0);
  EXPECT_EQ(auf.Optionen, (QStringList{QStringLiteral("Abbrechen"), QStringLiteral("Schreibgeschützt öffnen"), QStringLiteral("Sperre übernehmen")}));
  EXPECT_TRUE(auf.Text.startsWith(QStringLiteral("\"Artikel 4711\" wird gerade von ZWEITER seit "))) << auf.Text.toStdString();
  EXPECT_TRUE(ERPGesperrt(kSatzsperreModul, QStringLiteral("k1")));
  // The other session has lost it: its renewal no longer lists it, and its own request is refused.
  EXPECT_EQ(b->Text(QStringLiteral("SperrService"), QStringLiteral("Erneuern")), QStringLiteral("[]"));
  EXPECT_EQ(Anfordern(*b, QStringLiteral("k1"))["ok"], false);

  // Read-only and cancel.
  ASSERT_EQ(Anfordern(*b, QStringLiteral("k2"))["ok"], true);
  DialogAntwortet(auf, 1);
  EXPECT_EQ(ERPSperrenMitDialog(kSatzsperreModul, QStringLiteral("k2"), QStringLiteral("T"), inhaber), 1);
  DialogAntwortet(auf, 0);
  EXPECT_EQ(ERPSperrenMitDialog(kSatzsperreModul, QStringLiteral("k2"), QStringLiteral("T"), inhaber), 2);
  // Neither read-only nor cancel may leave a hold behind.
  EXPECT_FALSE(ERPGesperrt(kSatzsperreModul, QStringLiteral("k2")));
}

// Both users have the same role without the takeover right. Against a different user the third
// option is missing and a forced request fails; against the user's own second session the takeover
// is offered and succeeds.
TEST_F(SatzsperreE2e, UebernahmeOhneRechtNurFuerEigeneSitzung)
{
  // Replaces the administrator whom SetUp signed in.
  Anmelden(QStringLiteral("ohne"), QStringLiteral("pw-ohne"));
  ASSERT_FALSE(ERPDarfSperreUebernehmen());
  auto b = Sitzung(QStringLiteral("zweiter"));
  ASSERT_EQ(Anfordern(*b, QStringLiteral("o1"))["ok"], true);

  TDialogAufzeichnung auf;
  DialogAntwortet(auf, 1);
  TERPSperrInhaber inhaber;
  EXPECT_EQ(ERPSperrenMitDialog(kSatzsperreModul, QStringLiteral("o1"), QStringLiteral("T"), inhaber), 1);
  EXPECT_EQ(auf.Optionen.size(), 2); // no "Sperre übernehmen" without the right
  // Forcing without the right is refused by the server as well.
  EXPECT_EQ(ERPSperren(kSatzsperreModul, QStringLiteral("o1"), QStringLiteral("T"), true, inhaber), 1);
  // The refused force must leave the lock in place, so even the administrator's session sees the
  // record as taken.
  EXPECT_FALSE(FreiFuer(*Sitzung(FServer->AdminLogin()), QStringLiteral("o1")));

  // The same user in another session may always take over.
  auto selbst = Sitzung(QStringLiteral("ohne"));
  ASSERT_EQ(Anfordern(*selbst, QStringLiteral("o2"))["ok"], true);
  DialogAntwortet(auf, 2);
  EXPECT_EQ(ERPSperrenMitDialog(kSatzsperreModul, QStringLiteral("o2"), QStringLiteral("T"), inhaber), 0);
  EXPECT_EQ(auf.Optionen.size(), 3);
  // The dialog addresses the user directly when the lock is their own, instead of naming a holder.
  EXPECT_TRUE(auf.Text.startsWith(QStringLiteral("Sie bearbeiten \"T\" bereits an einem anderen Arbeitsplatz"))) << auf.Text.toStdString();
  EXPECT_TRUE(ERPGesperrt(kSatzsperreModul, QStringLiteral("o2")));
}

// Uses real time against the 2 s expiry: first the renewals run and keep the lock, then they are
// stopped for longer than the expiry and both locks are lost.
TEST_F(SatzsperreAblaufE2e, ErneuerungHaeltVersaeumteErneuerungVerliertDieSperre)
{
  auto b = Sitzung(QStringLiteral("zweiter"));
  QStringList verloren;
  // The handler writes into a local list by reference, so it is unsubscribed before the test ends.
  const int abo = TMessageBus::Default().Subscribe<TERPSperreVerlorenNachricht>(
      [&](const TERPSperreVerlorenNachricht &N) { verloren << N.Value(); });
  // Waits while handling events, because the renewal timer fires through the event loop; a plain
  // sleep would hold the renewals back.
  auto warten = [](int AMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < AMs) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(10);
    }
  };

  TERPSperrInhaber inhaber;
  ASSERT_EQ(ERPSperren(kSatzsperreModul, QStringLiteral("E1"), QStringLiteral("T"), false, inhaber), 0);
  ASSERT_EQ(ERPSperren(kSatzsperreModul, QStringLiteral("E2"), QStringLiteral("T"), false, inhaber), 0);
  TSperrVerwaltung *v = ERPSperrVerwaltung();
  // The default of 30 s is far longer than this server's 2 s expiry, hence the shorter interval
  // set next.
  EXPECT_EQ(v->Intervall(), 30000);
  // The server drops a lock after 2 s without renewal; the timer renews every 300 ms.
  v->SetIntervall(300);
  // 2600 ms is past the expiry and leaves room for about eight renewals at 300 ms, so a lock still
  // held afterwards was kept by them.
  warten(2600);
  EXPECT_EQ(Anfordern(*b, QStringLiteral("e1"))["ok"], false);
  EXPECT_TRUE(verloren.isEmpty());

  // Renewals missed: after the expiry another session gets the record.
  v->FTimer->stop();
  // A plain sleep is right here, as no renewal may happen; 2300 ms exceeds the 2 s expiry.
  QThread::msleep(2300);
  EXPECT_EQ(Anfordern(*b, QStringLiteral("e1"))["ok"], true);
  // The next renewal finds both locks gone and says so, once each.
  v->Erneuern();
  // Sorted because the order in which the two losses are reported does not matter.
  verloren.sort();
  EXPECT_EQ(verloren, (QStringList{QStringLiteral("e1"), QStringLiteral("e2")}));
  EXPECT_FALSE(ERPGesperrt(kSatzsperreModul, QStringLiteral("e1")));
  EXPECT_FALSE(v->FTimer->isActive());
  // With nothing left to renew, a further call must not report the same losses again.
  v->Erneuern();
  EXPECT_EQ(verloren.size(), 2);
  TMessageBus::Default().Unsubscribe(abo);
}

// A missing lock service is recognised by the error text, whatever its case. "Session expired or
// not found" shows that "not found" alone is not enough: it must not switch locking off.
TEST_F(SatzsperreE2e, FehlenderSperrdienstSchaltetSperrenAb)
{
  struct Fall {
    const char *Meldung;
    bool Fehlt;
  };
  for (const Fall &f : {Fall{"Service \"SperrService\" not found (unknown service)", true}, Fall{"Unknown service \"X\"", true},
                        Fall{"Operation \"Anfordern\" of service \"Sperrdienst\" NOT FOUND", true},
                        Fall{"Connection refused", false}, Fall{"Session expired or not found", false}}) {
    SCOPED_TRACE(f.Meldung);
    // A hit switches locking off for the whole client until this reset. Without it, the
    // "Connection refused" case would still find locking off from the case before.
    FinalizeUERPSatzsperre();
    EXPECT_EQ(ERPSperrDienstFehlt(Exception(QString::fromUtf8(f.Meldung))), f.Fehlt);
    EXPECT_EQ(ERPSperrenAktiv(), !f.Fehlt);
  }
  // Switched off: acquisition answers 2 at once, the others do nothing.
  ASSERT_TRUE(ERPSperrDienstFehlt(Exception(QStringLiteral("Service \"SperrService\" not found (unknown service)"))));
  TERPSperrInhaber inhaber;
  EXPECT_EQ(ERPSperren(kSatzsperreModul, QStringLiteral("x"), QStringLiteral("T"), false, inhaber), 2);
  // 0 lets the user edit although no lock is held, so a missing service does not block work;
  // ERPGesperrt below still answers false.
  EXPECT_EQ(ERPSperrenMitDialog(kSatzsperreModul, QStringLiteral("x"), QStringLiteral("T"), inhaber), 0);
  EXPECT_FALSE(ERPGesperrt(kSatzsperreModul, QStringLiteral("x")));
  EXPECT_TRUE(ERPGesperrteSaetze(kSatzsperreModul).isEmpty());
  FinalizeUERPSatzsperre();
  EXPECT_TRUE(ERPSperrenAktiv());
}

// The workstation name is taken from COMPUTERNAME first, then HOSTNAME, then the system's host
// name. The test adds these sources in reverse order, so each new one must win over the last.
TEST_F(SatzsperreE2e, RechnernameUndBeschreibung)
{
  const QByteArray altC = qgetenv("COMPUTERNAME"), altH = qgetenv("HOSTNAME");
  qunsetenv("COMPUTERNAME");
  qunsetenv("HOSTNAME");
  // Zeroed, and passed with one byte less than its size, so the name ends in a null byte even if
  // it is cut off.
  char name[256] = {};
  ASSERT_EQ(gethostname(name, sizeof(name) - 1), 0);
  EXPECT_EQ(ERPRechnername(), QString::fromLocal8Bit(name));
  qputenv("HOSTNAME", "host-h");
  EXPECT_EQ(ERPRechnername(), QStringLiteral("host-h"));
  qputenv("COMPUTERNAME", "PC-C");
  EXPECT_EQ(ERPRechnername(), QStringLiteral("PC-C"));
  // The environment belongs to the whole process, so it is put back. A null value means the
  // variable was not set, which differs from set but empty.
  if (altC.isNull())
    qunsetenv("COMPUTERNAME");
  else
    qputenv("COMPUTERNAME", altC);
  if (altH.isNull())
    qunsetenv("HOSTNAME");
  else
    qputenv("HOSTNAME", altH);

  TERPSperrInhaber i;
  i.Benutzer = QStringLiteral("anna");
  // With just the login known, it stands in for the name, and the time and workstation parts are
  // left out.
  EXPECT_EQ(i.Beschreibung(), QStringLiteral("anna"));
  i.Name = QStringLiteral("Anna A.");
  i.SeitLokal = EncodeDateTime(2024, 2, 29, 8, 7, 0, 0);
  i.Rechner = QStringLiteral("PC1");
  EXPECT_EQ(i.Beschreibung(), QStringLiteral("Anna A. seit 29.02.2024 08:07 (Arbeitsplatz PC1)"));
  // A "seit" that is no ISO time leaves the time unknown.
  const TERPSperrInhaber j = ERPSperrInhaberLesen(nlohmann::ordered_json::parse(R"({"benutzer":"b","seit":"gestern","eigen":true})"));
  EXPECT_EQ(j.SeitLokal, 0);
  EXPECT_TRUE(j.Eigen);
  // Module and id are lower-cased and joined with "|", which is why "H1" and "h1" count as the
  // same record.
  EXPECT_EQ(ERPSperrSchluessel(QStringLiteral("Artikel"), QStringLiteral("AB-1")), QStringLiteral("artikel|ab-1"));
}
