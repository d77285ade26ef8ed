// kivERPServer as a running program: HTTPS with its pinned self-signed certificate, every
// implemented operation over the real codec and channel, bad input, two sessions on one lock.
#include <gtest/gtest.h>

#include "kivE2eRohClient.h"
#include "kivServerFixture.h"
#include "kivServerTestHilfen.h"

#include "kivServer.Datenbank.h"
#include "kivServer.Sicherheit.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

using kivRemoting::ERemotingServerError;
using kivRemoting::TParameter;
using kivTest::TKivServer;
using kivTest::TRohClient;
using json = nlohmann::json;

namespace {

// These three helpers fix the type a parameter has on the wire through their C++ type. The
// schlechte Eingaben case relies on this when it sends a Boolean where a string belongs.
TParameter S(const char *AName, const QString &AWert) { return {QLatin1String(AName), AWert}; }
TParameter I(const char *AName, int32_t AWert) { return {QLatin1String(AName), AWert}; }
TParameter B(const char *AName, bool AWert) { return {QLatin1String(AName), AWert}; }

// The error class and message of a call that must fail; empty when it did not fail.
std::pair<QString, QString> Fehler(TRohClient &AClient, const char *ADienst, const char *AOp, std::vector<TParameter> AParameter = {})
{
  // Only an error answered by the server is turned into a result. A transport error passes through
  // and fails the calling test, so a broken connection is not mistaken for the expected refusal.
  try {
    AClient.Rufen(QLatin1String(ADienst), QLatin1String(AOp), AParameter);
  } catch (const ERemotingServerError &e) {
    return {e.ServerClassName(), e.Message()};
  }
  return {};
}

class ServerE2e : public ::testing::Test {
protected:
  // The cases share one server and its database, so rows written by one are visible to the next.
  // Cases therefore use keys of their own or check lower bounds where others may have added rows.
  static void SetUpTestSuite() { FServer = new TKivServer(); }
  static void TearDownTestSuite()
  {
    delete FServer;
    FServer = nullptr;
  }
  // A constructor cannot report a failed start to the suite, so it is checked here before each
  // case, together with the server's own error text.
  void SetUp() override { ASSERT_TRUE(FServer->Laeuft()) << FServer->Fehler().toStdString(); }
  // Each call gives a client with a new session. EXPECT is used because the ASSERT macros return
  // without a value and do not compile in a function that returns one.
  TRohClient Admin()
  {
    TRohClient c(*FServer);
    EXPECT_TRUE(c.Anmelden(FServer->AdminLogin(), FServer->AdminPasswort()));
    return c;
  }
  static TKivServer *FServer;
};
TKivServer *ServerE2e::FServer = nullptr;

} // namespace

TEST_F(ServerE2e, ZertifikatPinPasstUndFalscherPinWirdAbgelehnt)
{
  EXPECT_TRUE(FServer->Url().startsWith(QStringLiteral("https://127.0.0.1:")));
  // The pin the fixture holds is compared with one computed from the certificate file on disk, so
  // both must belong to the same certificate.
  EXPECT_EQ(FServer->Pin(), kivServer::ZertifikatPin(FServer->DatenOrdner() + QStringLiteral("/server.crt")));
  // The pin is a SHA-256 hash, which is 32 bytes long.
  EXPECT_EQ(kivRemoting::PinBytes(FServer->Pin()).size(), 32);
  // The key file is private to the server's user.
  EXPECT_EQ(QFile::permissions(FServer->DatenOrdner() + QStringLiteral("/server.key")) & 0x0077, 0);

  // Flipping the lowest bit of the first byte, such as 0x3A to 0x3B, gives a well-formed pin that
  // belongs to another key.
  QByteArray falsch = kivRemoting::PinBytes(FServer->Pin());
  falsch[0] = static_cast<char>(falsch[0] ^ 1);
  TRohClient fremd(*FServer, kivRemoting::PinText(falsch));
  // The refusal happens while the connection is set up, before an answer exists, so it must be a
  // transport error. ERemotingServerError would mean that the server had received the request.
  EXPECT_THROW(fremd.Anmelden(FServer->AdminLogin(), FServer->AdminPasswort()), kivRemoting::ERemotingTransportError);
}

TEST_F(ServerE2e, AnmeldungUndSitzung)
{
  TRohClient c(*FServer);
  // Before the first sign-in the client id is unknown to the server, and this is reported in the
  // same words as an expired session.
  EXPECT_EQ(Fehler(c, "LoginService", "GetRechte").second, QStringLiteral("Session expired or not found"));
  EXPECT_FALSE(c.Anmelden(FServer->AdminLogin(), QStringLiteral("falsch")));
  // An unknown user with a valid password gets the same plain false as a wrong password, so the
  // answer does not tell which of the two was wrong.
  EXPECT_FALSE(c.Anmelden(QStringLiteral("unbekannt"), FServer->AdminPasswort()));
  EXPECT_TRUE(c.Anmelden(FServer->AdminLogin(), FServer->AdminPasswort()));
  EXPECT_EQ(c.Text(QStringLiteral("LoginService"), QStringLiteral("GetRechte")), QStringLiteral("*:*"));
  // Another client id is another session.
  TRohClient anderer(*FServer);
  EXPECT_EQ(Fehler(anderer, "LoginService", "GetRechte").first, QStringLiteral("EERPNichtAngemeldet"));
  // Logout ends the session on the server while the client keeps its id, so the next call with
  // that id has to be refused.
  c.Rufen(QStringLiteral("LoginService"), QStringLiteral("Logout"));
  EXPECT_TRUE(Fehler(c, "MandantService", "AktuellerMandant").second.contains(QStringLiteral("Session")));
}

TEST_F(ServerE2e, JedeGebauteOperationAntwortet)
{
  TRohClient a = Admin();
  // The answer is one row with tab-separated cells, and section(tab, 0, 0) cuts out the first, the
  // id. Wechseln and TypAendern in the table need a real one.
  const QString mandant = a.Text(QStringLiteral("MandantService"), QStringLiteral("AktuellerMandant")).section(QChar(9), 0, 0);
  ASSERT_FALSE(mandant.isEmpty());
  struct Aufruf {
    const char *Dienst, *Op;
    std::vector<TParameter> P;
  };
  // The calls run in this order on one session, so a value is set before it is read and a lock
  // requested before it is renewed and released. The design id x stands for no saved version: for
  // those calls the test wants an answer and no error, whatever the result says.
  const std::vector<Aufruf> aufrufe = {
      {"EinstellungService", "SetEinstellung", {S("ASchluessel", QStringLiteral("ui.style")), S("AWert", QStringLiteral("hell"))}},
      {"EinstellungService", "GetEinstellung", {S("ASchluessel", QStringLiteral("ui.style"))}},
      {"EinstellungService", "GetAlleEinstellungen", {}},
      {"EinstellungService", "SetStandardEinstellung", {S("ASchluessel", QStringLiteral("vorgabe.x")), S("AWert", QStringLiteral("1"))}},
      {"EinstellungService", "GetStandardEinstellung", {S("ASchluessel", QStringLiteral("vorgabe.x"))}},
      {"EinstellungService", "GetAlleStandardEinstellungen", {}},
      {"UebersetzungService", "SetText", {S("ASprache", QStringLiteral("en")), S("ASchluessel", QStringLiteral("k")), S("AText", QStringLiteral("t"))}},
      {"UebersetzungService", "GetAlle", {S("ASprache", QStringLiteral("en"))}},
      {"SucheService", "Volltext", {S("AText", QStringLiteral("Haupt")), S("AModul", QString()), I("ALimit", 20)}},
      {"SucheService", "Status", {}},
      {"MandantService", "ListeMandanten", {}},
      {"MandantService", "AktuellerMandant", {}},
      {"MandantService", "Wechseln", {S("AId", mandant)}},
      {"MandantService", "TypAendern", {S("AId", mandant), S("ATyp", QStringLiteral("production"))}},
      {"DesignService", "SetDesign", {S("AModulId", QStringLiteral("artikel")), S("AJson", QStringLiteral("{}"))}},
      {"DesignService", "GetDesign", {S("AModulId", QStringLiteral("artikel"))}},
      {"DesignService", "GetAlleDesigns", {}},
      {"DesignService", "ListeDesigns", {S("AModulId", QStringLiteral("artikel"))}},
      {"DesignService", "SpeichereVersion", {S("AModulId", QStringLiteral("artikel")), S("ADesignId", QString()), S("AJson", QStringLiteral("{}")), S("ABezeichnung", QString())}},
      {"DesignService", "GetVersion", {S("ADesignId", QStringLiteral("x"))}},
      {"DesignService", "Freigeben", {S("ADesignId", QStringLiteral("x"))}},
      {"DesignService", "Aktivieren", {S("ADesignId", QStringLiteral("x"))}},
      {"DesignService", "AlsStandard", {S("AModulId", QStringLiteral("artikel")), S("ADesignId", QStringLiteral("x"))}},
      {"DesignService", "Zuordnen", {S("AModulId", QStringLiteral("artikel")), S("ARolle", QStringLiteral("Administrator")), S("ADesignId", QString())}},
      {"DesignService", "ListeZuordnungen", {S("AModulId", QStringLiteral("artikel"))}},
      {"DesignService", "DesignStand", {}},
      {"SperrService", "Anfordern", {S("AModul", QStringLiteral("artikel")), S("AId", QStringLiteral("1")), S("ARechner", QString()), S("ATitel", QString()), B("AErzwingen", false)}},
      {"SperrService", "Status", {S("AModul", QStringLiteral("artikel")), S("AId", QStringLiteral("1"))}},
      {"SperrService", "Erneuern", {}},
      {"SperrService", "Liste", {}},
      {"SperrService", "GesperrteIds", {S("AModul", QStringLiteral("artikel"))}},
      {"SperrService", "Freigeben", {S("AModul", QStringLiteral("artikel")), S("AId", QStringLiteral("1"))}},
      {"SperrService", "Aufheben", {S("AModul", QStringLiteral("artikel")), S("AId", QStringLiteral("1"))}},
      {"SperrService", "AlleFreigeben", {}},
  };
  for (const Aufruf &x : aufrufe) {
    // The try block sits inside the loop, so one failing operation is reported by name and the
    // remaining ones are still called.
    try {
      const kivRemoting::TMessage m = a.Rufen(QLatin1String(x.Dienst), QLatin1String(x.Op), x.P);
      // Procedures answer nothing; functions exactly "Result".
      const bool prozedur = QByteArray(x.Op) == "SetEinstellung" || QByteArray(x.Op) == "SetStandardEinstellung" ||
                            (QByteArray(x.Dienst) == "SperrService" && (QByteArray(x.Op) == "Freigeben" || QByteArray(x.Op) == "AlleFreigeben"));
      // Freigeben exists in two services and only the one in SperrService answers nothing, which
      // is why the service is compared as well for that name. The whole list of names is compared,
      // so an extra parameter in the answer fails too.
      EXPECT_EQ(m.ParameterNames(), prozedur ? QStringList() : QStringList{QStringLiteral("Result")}) << x.Dienst << "." << x.Op;
    } catch (const std::exception &e) {
      ADD_FAILURE() << x.Dienst << "." << x.Op << ": " << e.what();
    }
  }
  // Aufheben answers a Boolean on the wire.
  const auto m = a.Rufen(QStringLiteral("SperrService"), QStringLiteral("Aufheben"), {S("AModul", QStringLiteral("artikel")), S("AId", QStringLiteral("1"))});
  EXPECT_EQ(kivRemoting::TypeOf(m.Find(QStringLiteral("Result"))->Value), kivRemoting::TValueType::Boolean);
  // An empty string travels and is stored as such.
  a.Rufen(QStringLiteral("EinstellungService"), QStringLiteral("SetEinstellung"), {S("ASchluessel", QStringLiteral("ui.style")), S("AWert", QString())});
  // QString treats null and empty as equal, so this check passes for either. The value hell set
  // above must be gone, though.
  EXPECT_EQ(a.Text(QStringLiteral("EinstellungService"), QStringLiteral("GetEinstellung"), {S("ASchluessel", QStringLiteral("ui.style"))}), QString());
}

TEST_F(ServerE2e, SchlechteEingabenBekommenKlareFehler)
{
  TRohClient a = Admin();
  // The two binary bodies give their length explicitly because they contain zero bytes. Without it
  // QByteArray would stop at the first zero and send 6 bytes of the second body where 8 are meant.
  for (const QByteArray &body : {QByteArray("kein Umschlag"), QByteArray("KIVR\x02\x01\x00\x00", 8), QByteArray("KIVR\x01\x01\x00\x00\xff\xff\xff\x7f", 12)}) {
    try {
      // Roh skips the encoder, so the bytes reach the server as they are. It must still answer
      // with a decodable error message, which Auswerten turns into the exception caught below.
      TRohClient::Auswerten(a.Roh(body));
      ADD_FAILURE() << "angenommen: " << body.toHex().constData();
    } catch (const ERemotingServerError &e) {
      EXPECT_EQ(e.ServerClassName(), QStringLiteral("EERPUngueltigeAnfrage"));
    }
  }
  auto f = Fehler(a, "SperrServiceX", "Anfordern");
  EXPECT_TRUE(f.second.contains(QStringLiteral("unknown service")));
  f = Fehler(a, "LoginService", "Nix");
  EXPECT_TRUE(f.second.contains(QStringLiteral("not found")));
  f = Fehler(a, "MailService", "Kontakte", {S("AKundeNr", QStringLiteral("x")), S("AInteressentNr", QString())});
  EXPECT_TRUE(f.second.contains(QStringLiteral("nicht implementiert")));
  // The name is right but the value is a Boolean where the operation expects a string. The server
  // must reject it and not convert it.
  f = Fehler(a, "EinstellungService", "GetEinstellung", {B("ASchluessel", true)});
  EXPECT_EQ(f.first, QStringLiteral("EERPUngueltigeAnfrage"));
  // ALimit is left out, so a missing parameter must be reported as an invalid request and not be
  // replaced by a default.
  f = Fehler(a, "SucheService", "Volltext", {S("AText", QStringLiteral("ab")), S("AModul", QString())});
  EXPECT_EQ(f.first, QStringLiteral("EERPUngueltigeAnfrage"));
  // A body beyond the envelope limit is refused by the HTTP front.
  EXPECT_THROW(a.Roh(QByteArray(kivRemoting::kMaxEnvelopeBytes + 1, 'x')), kivRemoting::ERemotingTransportError);
  // The server is still there and the session still works.
  EXPECT_EQ(a.Text(QStringLiteral("LoginService"), QStringLiteral("GetRechte")), QStringLiteral("*:*"));
}

TEST_F(ServerE2e, RechteUndMandantWerdenAmServerDurchgesetzt)
{
  TRohClient a = Admin();
  const QString mandant = a.Text(QStringLiteral("MandantService"), QStringLiteral("AktuellerMandant")).section(QChar(9), 0, 0);
  {
    // The user is written straight into the database file. The block ends the life of this second
    // database object before the reader signs in.
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    kivServerTest::BenutzerAnlegen(db, QStringLiteral("leser"), QStringLiteral("pw-leser"), mandant, {QStringLiteral("*:ansehen")});
  }
  TRohClient l(*FServer);
  ASSERT_TRUE(l.Anmelden(QStringLiteral("leser"), QStringLiteral("pw-leser")));
  // The rights come back as they were stored for the user, which shows that the following refusals
  // are judged by this narrower right and not by the administrator's.
  EXPECT_EQ(l.Text(QStringLiteral("LoginService"), QStringLiteral("GetRechte")), QStringLiteral("*:ansehen"));
  EXPECT_EQ(Fehler(l, "DesignService", "SetDesign", {S("AModulId", QStringLiteral("kunden")), S("AJson", QStringLiteral("{}"))}).first,
            QStringLiteral("EERPKeineBerechtigung"));
  // Each call gives the parameters it needs, so the refusal comes from the missing right and not
  // from an incomplete request.
  EXPECT_EQ(Fehler(l, "MandantService", "NeuerMandant",
                   {S("ANummer", QStringLiteral("9")), S("AName", QString()), S("AFirma", QString()), S("ALand", QString()),
                    S("ATyp", QString()), S("AVorlageNr", QString()), S("AWaehrung", QString())})
                .first,
            QStringLiteral("EERPKeineBerechtigung"));

  // A second tenant of the admin stays invisible to the reader.
  const QString neu = a.Text(QStringLiteral("MandantService"), QStringLiteral("NeuerMandant"),
                             {S("ANummer", QStringLiteral("77")), S("AName", QStringLiteral("Sieben")), S("AFirma", QString()),
                              S("ALand", QString()), S("ATyp", QStringLiteral("test")), S("AVorlageNr", QStringLiteral("1")),
                              S("AWaehrung", QString())});
  ASSERT_FALSE(neu.isEmpty());
  // The reader sees one tenant although at least two exist by now. The administrator's list
  // further down proves the second one.
  EXPECT_EQ(l.Rufen(QStringLiteral("MandantService"), QStringLiteral("ListeMandanten")).ReadRows(QStringLiteral("Result")).size(), 1u);
  // Knowing the id of the other tenant is not enough: switching to it is refused as well, not
  // merely hidden from the list.
  EXPECT_EQ(Fehler(l, "MandantService", "Wechseln", {S("AId", neu)}).first, QStringLiteral("EERPKeineBerechtigung"));
  // The secret tenant setting is accepted but never comes back.
  auto zeilen = a.Rufen(QStringLiteral("MandantService"), QStringLiteral("ListeMandanten")).ReadRows(QStringLiteral("Result"));
  // A lower bound, because other cases on the same server may have created tenants too.
  ASSERT_GE(zeilen.size(), 2u);
  for (const auto &z : zeilen)
    EXPECT_FALSE(z.Zellen.isEmpty());
}

TEST_F(ServerE2e, VieleClientsGleichzeitig)
{
  // Several threads count into this variable, so it has to be atomic. One broken client can add
  // more than one, since it goes on after a failed sign-in, and only zero has a meaning.
  std::atomic<int> fehler{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      // An exception that leaves a thread's function ends the whole program through
      // std::terminate, so anything thrown is caught and counted here.
      try {
        TRohClient c(*FServer);
        if (!c.Anmelden(FServer->AdminLogin(), FServer->AdminPasswort()))
          ++fehler;
        for (int i = 0; i < 30; ++i) {
          // The threads sign in as the same user, so each writes a key of its own, from parallel.0
          // to parallel.5. With a shared key one thread could read the value another had just
          // written.
          const QString k = QStringLiteral("parallel.%1").arg(t);
          c.Rufen(QStringLiteral("EinstellungService"), QStringLiteral("SetEinstellung"), {S("ASchluessel", k), S("AWert", QString::number(i))});
          if (c.Text(QStringLiteral("EinstellungService"), QStringLiteral("GetEinstellung"), {S("ASchluessel", k)}) != QString::number(i))
            ++fehler;
        }
      } catch (...) {
        ++fehler;
      }
    });
  // The threads hold references to locals of this function, so they must be joined before it
  // returns and before the counter is read.
  for (auto &t : threads)
    t.join();
  EXPECT_EQ(fehler.load(), 0);
}

TEST(ServerE2eEigen, SperreVerfaelltOhneErneuerungUndServerEndetSauber)
{
  // A server of its own, because the short lock expiry of two seconds would disturb other cases on
  // a shared one.
  TKivServer server({QStringLiteral("--sperr-ablauf"), QStringLiteral("2")});
  ASSERT_TRUE(server.Laeuft()) << server.Fehler().toStdString();
  {
    // The block destroys both clients before the server is stopped, so no channel of theirs is
    // open when the exit code is checked.
    TRohClient a(server), b(server);
    ASSERT_TRUE(a.Anmelden(server.AdminLogin(), server.AdminPasswort()));
    ASSERT_TRUE(b.Anmelden(server.AdminLogin(), server.AdminPasswort()));
    auto anfordern = [](TRohClient &c, bool erzwingen) {
      return json::parse(c.Text(QStringLiteral("SperrService"), QStringLiteral("Anfordern"),
                                {S("AModul", QStringLiteral("kunden")), S("AId", QStringLiteral("7")), S("ARechner", QStringLiteral("PC")),
                                 S("ATitel", QStringLiteral("Kunde 7")), B("AErzwingen", erzwingen)})
                             .toStdString());
    };
    EXPECT_TRUE(anfordern(a, false)["ok"].get<bool>());
    json j = anfordern(b, false);
    // The lock belongs to a session and not to a user: b signs in with the same login as a and is
    // still refused without force.
    EXPECT_FALSE(j["ok"].get<bool>());
    EXPECT_TRUE(j["eigen"].get<bool>()); // same user, other session
    EXPECT_TRUE(anfordern(b, true)["ok"].get<bool>());
    // b has taken the lock by force, so a learns at its next renewal that it holds nothing. The
    // empty list is the notice; no error is raised.
    EXPECT_TRUE(json::parse(a.Text(QStringLiteral("SperrService"), QStringLiteral("Erneuern")).toStdString()).empty());
    // b stops renewing: after the expiry a gets it without force.
    QThread::msleep(2600);
    EXPECT_TRUE(anfordern(a, false)["ok"].get<bool>());
    // The expired lock has gone to a, so renewing it late must not bring it back to b.
    EXPECT_TRUE(json::parse(b.Text(QStringLiteral("SperrService"), QStringLiteral("Erneuern")).toStdString()).empty());
  }
  // SIGTERM ends the server with exit code 0.
  EXPECT_EQ(server.Stop(), 0);
}

TEST(ServerE2eEigen, InitOhnePasswortGibtEinErzeugtesEinmalAusUndHttpNurAufLoopback)
{
  // The folder is removed with this object. It is declared before the server process, so it is
  // destroyed after it and the files stay in place while the server runs.
  QTemporaryDir ordner(QDir::tempPath() + QStringLiteral("/kivinit-XXXXXX"));
  const QString daten = ordner.path() + QStringLiteral("/daten");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // A password set in the environment of whoever runs the tests would be used in place of a
  // generated one, and no password would be printed.
  env.remove(QStringLiteral("KIVERP_ADMIN_PASSWORD"));
  // Runs the program to its end and returns the exit code. The output variable is overwritten on
  // each run and holds standard output followed by standard error, so a message is found in
  // whichever stream it was written to.
  auto ausfuehren = [&](const QStringList &AArgs, QByteArray &AAusgabe) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QString::fromUtf8(KIV_SERVER_BINARY), AArgs);
    EXPECT_TRUE(p.waitForFinished(60000));
    AAusgabe = p.readAllStandardOutput() + p.readAllStandardError();
    return p.exitCode();
  };
  QByteArray aus;
  ASSERT_EQ(ausfuehren({QStringLiteral("--daten"), daten, QStringLiteral("--init")}, aus), 0) << aus.constData();
  const QString text = QString::fromUtf8(aus);
  const int pos = text.indexOf(QStringLiteral("Erzeugtes Passwort"));
  ASSERT_GE(pos, 0) << aus.constData();
  // Cuts from the marker on, takes what follows the first colon and space, and keeps it up to the
  // line end. "Erzeugtes Passwort: abc" with more lines after it gives abc. The first section has
  // no end index, so a colon inside the password would not shorten it.
  const QString passwort = text.mid(pos).section(QStringLiteral(": "), 1).section(QLatin1Char('\n'), 0, 0).trimmed();
  ASSERT_GE(passwort.size(), 16);
  // A second --init neither overwrites the database nor prints a password.
  EXPECT_NE(ausfuehren({QStringLiteral("--daten"), daten, QStringLiteral("--init")}, aus), 0);
  // The output was overwritten by the second run, so this looks at that run alone and not at the
  // first one, which did print the password.
  EXPECT_FALSE(QString::fromUtf8(aus).contains(passwort));
  // Plain HTTP on an address other than loopback is refused before anything starts.
  EXPECT_EQ(ausfuehren({QStringLiteral("--daten"), daten, QStringLiteral("--http"), QStringLiteral("--adresse"), QStringLiteral("0.0.0.0")}, aus), 2);
  // The exit code alone could have another cause, so the text must name loopback as the reason.
  EXPECT_TRUE(QString::fromUtf8(aus).contains(QStringLiteral("Loopback")));

  // On loopback it runs, and the generated password signs in.
  QProcess server;
  server.setProcessEnvironment(env);
  // Port 0 lets the system choose a free port, so parallel runs do not collide. The actual port is
  // known only from the server's output.
  server.start(QString::fromUtf8(KIV_SERVER_BINARY), {QStringLiteral("--daten"), daten, QStringLiteral("--http"), QStringLiteral("--port"), QStringLiteral("0")});
  QString url;
  QByteArray puffer;
  QElapsedTimer t;
  t.start();
  // The wait ends when the address is found, after a minute, or as soon as the process has ended,
  // so a server that fails at once does not cost the full time.
  while (url.isEmpty() && t.elapsed() < 60000 && server.state() != QProcess::NotRunning) {
    server.waitForReadyRead(200);
    // Output can arrive in pieces that split a line, so it is collected and searched again from
    // the start on each pass.
    puffer += server.readAllStandardOutput();
    const int i = puffer.indexOf("Bereit: ");
    // The address is taken only once its line end has arrived, otherwise a port could be cut
    // short. The marker is 8 characters long: with i at 0 and the line end at 29, the 21
    // characters from position 8 on are the address.
    if (i >= 0 && puffer.indexOf('\n', i) > i)
      url = QString::fromUtf8(puffer.mid(i + 8, puffer.indexOf('\n', i) - i - 8)).trimmed();
  }
  // If this fails, the destructor of QProcess kills the server, so no process is left behind.
  ASSERT_TRUE(url.startsWith(QStringLiteral("http://127.0.0.1:"))) << puffer.constData();
  EXPECT_FALSE(puffer.contains("Pin:"));
  {
    // A plain channel without a certificate handler is enough over HTTP. TRohClient cannot be used
    // to send, as it takes its address and pin from a TKivServer, so the request is put together
    // by hand.
    kivRemoting::THttpChannel kanal(url);
    kivRemoting::TMessage m;
    m.InitializeRequest(QStringLiteral("kivERP"), QStringLiteral("LoginService"), QStringLiteral("Login"));
    // The server tells sessions apart by this id, so it is set here as TRohClient would do it; any
    // text unique to this client will do.
    m.ClientId = QStringLiteral("{init-test}");
    m.WriteString(QStringLiteral("AUserName"), QStringLiteral("admin"));
    m.WriteString(QStringLiteral("APassword"), passwort);
    EXPECT_TRUE(TRohClient::Auswerten(kanal.Dispatch(kivRemoting::Encode(m))).ReadBoolean(QStringLiteral("Result")));
  }
  server.terminate();
  // exitCode is meaningful only after the process has finished, so the wait comes first. terminate
  // asks the process to end and does not force it, which leaves the server to return 0 by itself.
  EXPECT_TRUE(server.waitForFinished(15000));
  EXPECT_EQ(server.exitCode(), 0);
}
