// The ticket acknowledgement as a real reply: composed by the server, handed to an aiosmtpd sink
// started here (plain on loopback, STARTTLS, implicit TLS, AUTH), and read back by Python's
// e-mail package, which must find no defects and exactly one recipient.
#include "common/kivLoopback.h"
#include <gtest/gtest.h>

#include "kivServer.Datenbank.h"
#include "kivServer.Mail.h"
#include "kivServer.MailMime.h"
#include "kivServer.MailVersand.h"
#include "kivServerLogik.h"
#include "kivServerTestHilfen.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kivServer;
using namespace kivServerTest;
using json = nlohmann::json;

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3"); // the system's, where python3-aiosmtpd lives



// A JSON null, such as a header the mail does not have, becomes an empty string here, so the
// comparison around it fails as an ordinary check. Calling get<std::string>() on it would throw
// and end the test.
QString Sx(const json &A) { return A.is_string() ? QString::fromStdString(A.get<std::string>()) : QString(); }

// One aiosmtpd sink writing into a Maildir of its own.
class TSenke {
public:
  // Klar speaks plain SMTP, StartTls offers the upgrade on the same port, Smtps expects TLS from
  // the first byte. Anmeldung runs the fixture script with a user and password instead of the
  // stock module.
  enum TArt { Klar, StartTls, Smtps, Anmeldung };
  // Port is the first member, so it is chosen before anything else is built; the body needs it for
  // the command line. The constructor returns even when the sink never came up, so each test
  // asserts Laeuft() before it sends.
  TSenke(TArt AArt, const QString &AZert, const QString &ASchluessel) : Port(kivTest::FreierLoopbackPort())
  {
    // The sink makes the Maildir itself (a folder that exists already would stay without cur/new/tmp).
    QStringList args;
    if (AArt == Anmeldung) {
      // The user and password given here are the ones the relay row must carry for a login to
      // succeed; TlsStartTlsUndAnmeldung first stores a different password and then this one.
      args = {QString(KIV_MAIL_FIXTURES) + QStringLiteral("/smtp_anmeldung.py"), QString::number(Port), Box(), AZert, ASchluessel,
              QStringLiteral("relay-user"), QStringLiteral("Relay-Geheimnis-42")};
    } else {
      // -n keeps aiosmtpd from switching to another user, which needs root. -c names the handler
      // class, and what is left over on the command line goes to that class as its arguments.
      args = {QStringLiteral("-m"), QStringLiteral("aiosmtpd"), QStringLiteral("-n"), QStringLiteral("-l"), QStringLiteral("127.0.0.1:%1").arg(Port),
              QStringLiteral("-c"), QStringLiteral("aiosmtpd.handlers.Mailbox")};
      if (AArt == StartTls)
        args << QStringLiteral("--tlscert") << AZert << QStringLiteral("--tlskey") << ASchluessel;
      if (AArt == Smtps)
        args << QStringLiteral("--smtpscert") << AZert << QStringLiteral("--smtpskey") << ASchluessel;
      // The Maildir path is the handler's own argument, so it follows all the options, including
      // the TLS ones added above.
      args << Box();
    }
    // Python's error output appears directly in the test log, so a sink that does not start shows
    // its traceback there.
    FProzess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProzess.start(kPython, args);
    // Python with aiosmtpd took longer than five seconds to listen on a loaded machine, so the
    // sink gets a generous deadline; a sink that ended (a missing module, a taken port) ends it.
    QDeadlineTimer frist(60000);
    // waitForFinished(50) serves as the pause between two probes of the port and also notices when
    // the process ends. NotRunning covers an interpreter that could not be started, where waiting
    // out the minute would be pointless.
    while (!kivTest::LoopbackErreichbar(Port) && !frist.hasExpired())
      if (FProzess.state() == QProcess::NotRunning || FProzess.waitForFinished(50))
        break;
  }
  // The body runs before the members are destroyed, so the process is gone before its folder is
  // removed.
  ~TSenke() { Stoppen(); }
  // May be called more than once: one test stops its sink early and the destructor comes here
  // again, where the state check turns the second call into a no-op.
  void Stoppen()
  {
    if (FProzess.state() != QProcess::NotRunning) {
      // The sink has nothing to save, so it is killed outright. The wait afterwards matters: once
      // the process has ended its port is closed, and the next connection attempt fails as the
      // test expects.
      FProzess.kill();
      FProzess.waitForFinished(5000);
    }
  }
  // Probes the port again on each call and keeps no flag, so it also tells when a sink has gone
  // down since the start.
  bool Laeuft() const { return kivTest::LoopbackErreichbar(Port); }
  QString Box() const { return FOrdner.path() + QStringLiteral("/box"); }
  // What Python's e-mail package reads from every received message.
  json Gelesen() const
  {
    QProcess p;
    // Starts the reader script anew and goes through the whole Maildir without emptying it, so
    // counts are totals since the sink started: two mails read now are still there in the next
    // call.
    p.start(kPython, {QString(KIV_MAIL_FIXTURES) + QStringLiteral("/smtp_lesen.py"), Box()});
    // EXPECT and not ASSERT, because the fatal macros return without a value and cannot be used in
    // a function that returns json.
    EXPECT_TRUE(p.waitForFinished(30000));
    const QByteArray aus = p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // No output counts as an empty list, so size() is 0 and can be compared. Output that is not
    // JSON makes parse() throw, which fails the test.
    return json::parse(aus.isEmpty() ? QByteArray("[]").toStdString() : aus.toStdString());
  }
  const int Port;

private:
  // Declared before FProzess, so it is destroyed after it: the Maildir outlives the process
  // writing into it.
  QTemporaryDir FOrdner;
  QProcess FProzess;
};

// Adds to the ServerLogik fixture a certificate shared by the suite, a mailbox "team" and two
// logged-in clients: "a" is the administrator, "l" a user who may only view tickets. The tests put
// in relays and tickets themselves, so the order in which they do so decides what a send finds.
class ServerMailVersand : public ServerLogik {
protected:
  static void SetUpTestSuite()
  {
    // Made once for the suite, because generating an RSA key for each test would be slow. The
    // tests only read the two files.
    gZert = new QTemporaryDir;
    QProcess ssl;
    ssl.start(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                                          QStringLiteral("-nodes"), QStringLiteral("-keyout"), gZert->path() + QStringLiteral("/key.pem"),
                                          QStringLiteral("-out"), gZert->path() + QStringLiteral("/cert.pem"), QStringLiteral("-days"),
                                          QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                                          QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
    // The outcome shows in SetUp, which asserts that cert.pem exists before any test goes on.
    ssl.waitForFinished(30000);
  }
  static void TearDownTestSuite()
  {
    delete gZert;
    gZert = nullptr;
  }
  void SetUp() override
  {
    // Has to come first: the lines below use FDb, FInit and the login of the base fixture.
    ServerLogik::SetUp();
    QProcess p;
    // Tries the import with the same interpreter that runs the sinks. GTEST_SKIP returns from
    // SetUp and the test body is left out, but TearDown still runs, so it must cope with a
    // half-finished SetUp.
    p.start(kPython, {QStringLiteral("-c"), QStringLiteral("import aiosmtpd")});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
      GTEST_SKIP() << "python3-aiosmtpd fehlt (scripts/install-deps)";
    ASSERT_TRUE(QFile::exists(Zert()));
    // The setting belongs to no fixture object and would stay in force for later tests, so
    // TearDown clears it again.
    SmtpCaDateiSetzen(Zert());
    // Must be set before the first call of Zeile, which writes M as the tenant of each row.
    M = FInit.MandantId;
    // Has the right to view tickets but not to acknowledge them, which is what the refusal check
    // in FehlschlaegeMeldenSichUndHinterlassenIhreZeile relies on.
    BenutzerAnlegen(*FDb, QStringLiteral("leser"), QStringLiteral("pw-leser"), M, {QStringLiteral("ticket:ansehen")});
    ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
    ASSERT_TRUE(Anmelden(QStringLiteral("l"), QStringLiteral("leser"), QStringLiteral("pw-leser")));
    Zeile(QStringLiteral("postfaecher"), {{"id", "team"}, {"name", "Service"}, {"owner_login", "admin"}, {"visibility", "team"}});
  }
  void TearDown() override
  {
    SmtpCaDateiSetzen(QString());
    ServerLogik::TearDown();
  }
  static QString Zert() { return gZert->path() + QStringLiteral("/cert.pem"); }
  static QString Schluessel() { return gZert->path() + QStringLiteral("/key.pem"); }

  // Inserts one row, bypassing the server's own services. Column list, placeholders and bound
  // values grow in step: {{"id", "x"}} yields the columns tenant_id, row_version, is_deleted,
  // created_at_utc, id and the values ?, 1, 0, the fixed time, ? with M and "x" bound. Table and
  // column names go into the SQL text as they are, so pass constants only; values are bound and
  // may hold quotes or line breaks.
  void Zeile(const QString &ATabelle, std::initializer_list<std::pair<const char *, QString>> AWerte)
  {
    QString spalten = QStringLiteral("tenant_id, row_version, is_deleted, created_at_utc"), platz = QStringLiteral("?, 1, 0, '2026-01-01T00:00:00Z'");
    QVariantList w{M};
    bool mitId = false;
    for (const auto &[k, v] : AWerte) {
      spalten += QStringLiteral(", ") + QLatin1String(k);
      platz += QStringLiteral(", ?");
      w << v;
      mitId |= QLatin1String(k) == QLatin1String("id");
    }
    // Rows without an id of their own get a fresh one. The commas keep all three additions under
    // the one if; were one to fall outside it, columns and values would no longer match in number.
    if (!mitId)
      spalten += QStringLiteral(", id"), platz += QStringLiteral(", ?"), w << NeueId();
    InTransaktion(*FDb, [&] { FDb->Exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(ATabelle, spalten, platz), w); });
  }
  // AName becomes both id and name, so the names chosen by a test also fix which relay is first by
  // name. The row is enabled, and the password is stored just as given, in clear. The default host
  // is loopback, the one place where security "none" is accepted.
  void Relay(const QString &AName, int APort, const QString &ASicherheit, const QString &AVon, const QString &AGruppen = QString(),
             const QString &ABenutzer = QString(), const QString &APasswort = QString(), const QString &AHost = QStringLiteral("127.0.0.1"))
  {
    Zeile(QStringLiteral("relayserver"), {{"id", AName}, {"name", AName}, {"host", AHost}, {"port", QString::number(APort)}, {"security", ASicherheit},
                                          {"from_address", AVon}, {"from_name", QStringLiteral("Kundendienst Müller & Söhne")},
                                          {"groups_filter", AGruppen}, {"enabled", QStringLiteral("1")}, {"username", ABenutzer},
                                          {"password_new", APasswort}});
  }
  // The number follows from the id: "3" becomes "T-3", which the subject checks look for. Subject
  // and default name carry umlauts, a dash and emoji, so each mail also exercises the header
  // encoding.
  QString Ticket(const QString &AId, const QString &AKontakt, const QString &ABeschreibung, const QString &AGruppe = QStringLiteral("SUPPORT"),
                 const QString &AName = QStringLiteral("Zoë Åström 🚀"))
  {
    Zeile(QStringLiteral("ticket"), {{"id", AId}, {"ticket_number", QStringLiteral("T-") + AId}, {"subject", QStringLiteral("Gerät defekt – bitte prüfen 🛠️")},
                                     {"contact_name", AName}, {"contact_email", AKontakt}, {"description", ABeschreibung}, {"group_code", AGruppe}});
    return AId;
  }
  // Goes through the service call as the given client, so login and rights apply as in real use.
  // Returns the success text.
  QString Bestaetigen(const QString &ATicket, const QString &AClient = QStringLiteral("a"))
  {
    return Text(AClient, "MailService", "TicketBestaetigen", {S("ATicketId", ATicket), S("ACode", QStringLiteral("eingang"))});
  }
  // Gives the message half of the pair from Fehler; the other half is the exception's class name.
  // Each call is a real attempt, so one that gets as far as sending adds a row to the outbox.
  QString BestaetigenFehler(const QString &ATicket, const QString &AClient = QStringLiteral("a"), const QString &ACode = QStringLiteral("eingang"))
  {
    return Fehler(AClient, "MailService", "TicketBestaetigen", {S("ATicketId", ATicket), S("ACode", ACode)}).second;
  }
  // status|to_address|detail of the outbox rows of a ticket, oldest first.
  QStringList Ausgang(const QString &ATicket)
  {
    QStringList r;
    auto q = FDb->Abfrage(QStringLiteral("SELECT status || '|' || to_address || '|' || coalesce(detail, '') || '|' || template_code || '|' || created_by"
                                         " FROM mail_ausgang WHERE ticket_id = ? ORDER BY rowid"),
                          {ATicket});
    while (q->Next())
      r << q->Text(0);
    return r;
  }

  QString M;
  // A pointer, so the folder exists only between SetUpTestSuite and TearDownTestSuite and not for
  // the whole run of the program.
  static QTemporaryDir *gZert;
};

QTemporaryDir *ServerMailVersand::gZert = nullptr;

// Without a template: the built-in German text; a plain description escaped with <br>; umlauts
// and emoji in subject and names read back equal; a reply to the customer's mail.
TEST_F(ServerMailVersand, EingebauterTextAntwortetAufDieMailDesKunden)
{
  TSenke senke(TSenke::Klar, Zert(), Schluessel());
  ASSERT_TRUE(senke.Laeuft());
  Relay(QStringLiteral("lokal"), senke.Port, QStringLiteral("none"), QStringLiteral("service@kiverp.example"));
  // The customer's mail in a visible mailbox: the acknowledgement answers it.
  const QByteArray roh = "From: Zoe <zoe@kunde.example>\r\nSubject: Hilfe\r\nMessage-ID: <frage-1@kunde.example>\r\n\r\nText\r\n";
  // The ticket row holds no reference to this mail. What they share is the address: the sender
  // equals the ticket's contact_email, while the second ticket below has an unknown address and
  // gets no In-Reply-To.
  InTransaktion(*FDb, [&] { MailImportieren(*FDb, M, QStringLiteral("team"), roh, FJetzt, QStringLiteral("imap")); });
  Ticket(QStringLiteral("1"), QStringLiteral("zoe@kunde.example"), QStringLiteral("Preis < 5 € & mehr\nZeile 2"));
  EXPECT_EQ(Bestaetigen(QStringLiteral("1")), QStringLiteral("Eingangsbestätigung an zoe@kunde.example gesendet."));
  EXPECT_EQ(Ausgang(QStringLiteral("1")), QStringList{QStringLiteral("gesendet|zoe@kunde.example||eingang|admin")});

  const json l = senke.Gelesen();
  // Fatal, because l[0] on an empty array would be undefined behaviour. The same goes for the size
  // of "an" below, whose entries are pairs of name and address.
  ASSERT_EQ(l.size(), 1u);
  const json &m = l[0];
  EXPECT_EQ(m["defekte"], json::array()) << m.dump();
  EXPECT_TRUE(m["nur_ascii"].get<bool>());
  const json &k = m["kopf"];
  EXPECT_EQ(Sx(k["From"]), QStringLiteral("Kundendienst Müller & Söhne <service@kiverp.example>"));
  ASSERT_EQ(m["an"].size(), 1u);
  EXPECT_EQ(Sx(m["an"][0][0]), QStringLiteral("Zoë Åström 🚀"));
  EXPECT_EQ(Sx(m["an"][0][1]), QStringLiteral("zoe@kunde.example"));
  EXPECT_EQ(Sx(k["Subject"]), QStringLiteral("Re: Ihr Anliegen ist bei uns eingegangen [T-1]: Gerät defekt – bitte prüfen 🛠️"));
  EXPECT_TRUE(m["datum_ok"].get<bool>());
  EXPECT_TRUE(Sx(k["Message-ID"]).endsWith(QStringLiteral("@kiverp.example>"))) << k["Message-ID"];
  EXPECT_EQ(Sx(k["In-Reply-To"]), QStringLiteral("<frage-1@kunde.example>"));
  EXPECT_EQ(Sx(k["References"]), QStringLiteral("<frage-1@kunde.example>"));
  EXPECT_EQ(Sx(k["Auto-Submitted"]), QStringLiteral("auto-replied"));
  // aiosmtpd writes the SMTP envelope into these two headers. They show who the mail was really
  // handed over for, which the visible From and To alone would not prove.
  EXPECT_EQ(Sx(k["X-MailFrom"]), QStringLiteral("service@kiverp.example"));
  EXPECT_EQ(Sx(k["X-RcptTo"]), QStringLiteral("zoe@kunde.example"));
  // The container comes first, then plain text before HTML: in multipart/alternative the last part
  // is the preferred one, so swapping them would make clients show the plain text.
  EXPECT_EQ(m["teile"], json({"multipart/alternative", "text/plain", "text/html"}));
  // "<" and "&" are escaped and the line feed becomes "<br>" plus a line feed, while "€" stays a
  // character. The text part checked below must show the original description again.
  EXPECT_TRUE(Sx(m["html"]).contains(QStringLiteral("Preis &lt; 5 € &amp; mehr<br>\nZeile 2"))) << m["html"];
  EXPECT_TRUE(Sx(m["html"]).contains(QStringLiteral("Guten Tag Zoë Åström 🚀,")));
  const QString text = Sx(m["text"]);
  EXPECT_TRUE(text.contains(QStringLiteral("Preis < 5 € & mehr\nZeile 2"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Ticketnummer T-1."))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("<p>")));

  // Without any mail of the contact: no In-Reply-To, no "Re: ".
  Ticket(QStringLiteral("2"), QStringLiteral("neu@kunde.example"), QStringLiteral("x"));
  Bestaetigen(QStringLiteral("2"));
  // The sink still holds the first mail, so the loop picks by recipient. Without the flag a
  // missing second mail would pass unnoticed, as no check inside the loop would run.
  bool gefunden = false;
  for (const json &e : senke.Gelesen())
    if (Sx(e["kopf"]["X-RcptTo"]) == QStringLiteral("neu@kunde.example")) {
      gefunden = true;
      EXPECT_TRUE(e["kopf"]["In-Reply-To"].is_null());
      EXPECT_TRUE(Sx(e["kopf"]["Subject"]).startsWith(QStringLiteral("Ihr Anliegen")));
    }
  EXPECT_TRUE(gefunden);
}

// With the group's active template: placeholders filled (escaped in HTML), an HTML description
// kept as markup, the text part from the HTML through the parser; the relay of the group, else
// the first by name.
TEST_F(ServerMailVersand, VorlageUndRelayJeGruppe)
{
  TSenke senke(TSenke::Klar, Zert(), Schluessel());
  ASSERT_TRUE(senke.Laeuft());
  // Ticket 3 has the group "support": this filter does not match, but "vertrieb, Support" on the
  // next relay does, as the list is split at commas, trimmed and compared without regard to case,
  // so the mail leaves from support@. Ticket 4 has the group "ANDERE", matches no filter and falls
  // back to the first relay by name, this one, with info@.
  Relay(QStringLiteral("a-allgemein"), senke.Port, QStringLiteral("none"), QStringLiteral("info@kiverp.example"), QStringLiteral("VERTRIEB"));
  Relay(QStringLiteral("b-support"), senke.Port, QStringLiteral("none"), QStringLiteral("support@kiverp.example"), QStringLiteral("vertrieb, Support"));
  Relay(QStringLiteral("c-aus"), senke.Port, QStringLiteral("none"), QStringLiteral("aus@kiverp.example"), QStringLiteral("SUPPORT"));
  // Relay() writes enabled as '1', so the row is switched off afterwards.
  InTransaktion(*FDb, [&] { FDb->Exec(QStringLiteral("UPDATE relayserver SET enabled = '0' WHERE id = 'c-aus'")); });
  // Same code as the active template and inserted before it; if the active flag were ignored, the
  // subject "inaktiv" could turn up in the checks below.
  Zeile(QStringLiteral("mail_vorlagen"), {{"code", QStringLiteral("eingang")}, {"active", QStringLiteral("0")}, {"subject", QStringLiteral("inaktiv")}});
  Zeile(QStringLiteral("mail_vorlagen"),
        {{"code", QStringLiteral("eingang")}, {"active", QStringLiteral("1")}, {"subject", QStringLiteral("[{ticket_number}] {subject}")},
         {"body_html", QStringLiteral("<h1>Hallo {contact_name}</h1><p>Ihr Text:</p>{description}<p>Gruß</p>")}});
  // The description is already markup and must pass unchanged, including its references, while the
  // name "Kim <Admin>" is plain text and must be escaped in the HTML but not in the To header.
  Ticket(QStringLiteral("3"), QStringLiteral("kim@kunde.example"),
         QStringLiteral("<p>Erster&nbsp;Absatz &amp; &lt;Zeichen&gt;</p><ul><li>eins</li><li>zwei</li></ul>"), QStringLiteral("support"),
         QStringLiteral("Kim <Admin>"));
  Ticket(QStringLiteral("4"), QStringLiteral("lee@kunde.example"), QStringLiteral("schlicht"), QStringLiteral("ANDERE"));
  Bestaetigen(QStringLiteral("3"));
  Bestaetigen(QStringLiteral("4"));
  const json l = senke.Gelesen();
  ASSERT_EQ(l.size(), 2u);
  for (const json &m : l) {
    EXPECT_EQ(m["defekte"], json::array());
    ASSERT_EQ(m["an"].size(), 1u);
    const QString an = Sx(m["an"][0][1]);
    // Told apart by recipient, so the order in which the Maildir is read does not matter.
    if (an == QStringLiteral("kim@kunde.example")) {
      EXPECT_EQ(Sx(m["kopf"]["X-MailFrom"]), QStringLiteral("support@kiverp.example"));
      EXPECT_EQ(Sx(m["kopf"]["Subject"]), QStringLiteral("[T-3] Gerät defekt – bitte prüfen 🛠️"));
      EXPECT_EQ(Sx(m["an"][0][0]), QStringLiteral("Kim <Admin>"));
      const QString html = Sx(m["html"]);
      EXPECT_TRUE(html.contains(QStringLiteral("<h1>Hallo Kim &lt;Admin&gt;</h1>"))) << html.toStdString();
      EXPECT_TRUE(html.contains(QStringLiteral("<p>Erster&nbsp;Absatz &amp; &lt;Zeichen&gt;</p><ul><li>eins</li>"))) << html.toStdString();
      // The ends of the heading, the paragraphs and the list items each give one line break, and
      // "&lt;Admin&gt;" is decoded back to "<Admin>".
      EXPECT_EQ(Sx(m["text"]).trimmed(), QStringLiteral("Hallo Kim <Admin>\nIhr Text:\nErster Absatz & <Zeichen>\neins\nzwei\nGruß"));
    } else {
      EXPECT_EQ(an, QStringLiteral("lee@kunde.example"));
      EXPECT_EQ(Sx(m["kopf"]["X-MailFrom"]), QStringLiteral("info@kiverp.example"));
      EXPECT_EQ(Sx(m["kopf"]["Subject"]), QStringLiteral("[T-4] Gerät defekt – bitte prüfen 🛠️"));
    }
  }
}

// Every failed send leaves its row "fehler" and raises; nothing reaches the sink for a refused
// address; rights and tenants hold; a bad kind is refused without a row.
TEST_F(ServerMailVersand, FehlschlaegeMeldenSichUndHinterlassenIhreZeile)
{
  // There is no relay yet, so the attempt fails before any connection, and the outbox still gets
  // its row with the reason.
  Ticket(QStringLiteral("5"), QStringLiteral("ok@kunde.example"), QStringLiteral("x"));
  EXPECT_EQ(BestaetigenFehler(QStringLiteral("5")), QStringLiteral("Versand fehlgeschlagen: Kein Relay-Server für den Versand eingerichtet."));
  EXPECT_EQ(Ausgang(QStringLiteral("5")),
            QStringList{QStringLiteral("fehler|ok@kunde.example|Kein Relay-Server für den Versand eingerichtet.|eingang|admin")});

  TSenke senke(TSenke::Klar, Zert(), Schluessel());
  ASSERT_TRUE(senke.Laeuft());
  Relay(QStringLiteral("lokal"), senke.Port, QStringLiteral("none"), QStringLiteral("service@kiverp.example"));
  // Each contact is something other than exactly one plain address: a smuggled header line, two
  // addresses with and without a comma, no "@", nothing at all, and a group. The relay works at
  // this point, so the refusals come from the address and not from the connection.
  const struct {
    const char *Id, *Kontakt;
  } falsch[] = {{"6", "ok@kunde.example\nBcc: alle@welt.example"}, {"7", "a@kunde.example, b@kunde.example"}, {"8", "a@kunde.example b@x.example"},
                {"9", "kein-at"},                                  {"10", ""},                                   {"11", "Gruppe: a@x.example;"}};
  for (const auto &f : falsch) {
    SCOPED_TRACE(f.Kontakt);
    Ticket(QLatin1String(f.Id), QString::fromUtf8(f.Kontakt), QStringLiteral("x"));
    // The call after << is evaluated only when the check fails, so a passing run makes a single
    // attempt per ticket.
    EXPECT_TRUE(BestaetigenFehler(QLatin1String(f.Id)).startsWith(QStringLiteral("Versand fehlgeschlagen: "))) << BestaetigenFehler(QLatin1String(f.Id)).toStdString();
    const QStringList zeilen = Ausgang(QLatin1String(f.Id));
    // Fatal, because first() on an empty list is undefined.
    ASSERT_FALSE(zeilen.isEmpty());
    EXPECT_TRUE(zeilen.first().startsWith(QStringLiteral("fehler|")));
  }
  // A line feed in the subject is refused too.
  Ticket(QStringLiteral("12"), QStringLiteral("ok@kunde.example"), QStringLiteral("x"));
  // Ticket() sets a fixed subject, so the line break is written in afterwards. The \r\n reaches
  // the database as real control characters inside the SQL literal.
  InTransaktion(*FDb, [&] { FDb->Exec(QStringLiteral("UPDATE ticket SET subject = 'Hallo\r\nBcc: alle@welt.example' WHERE id = '12'")); });
  EXPECT_TRUE(BestaetigenFehler(QStringLiteral("12")).startsWith(QStringLiteral("Versand fehlgeschlagen: Zeilenumbruch")));
  EXPECT_EQ(senke.Gelesen().size(), 0u);

  // Rights, tenants, kinds: refused before anything is written.
  EXPECT_EQ(Fehler(QStringLiteral("l"), "MailService", "TicketBestaetigen", {S("ATicketId", QStringLiteral("5")), S("ACode", QStringLiteral("eingang"))}).first,
            QStringLiteral("EERPKeineBerechtigung"));
  EXPECT_EQ(BestaetigenFehler(QStringLiteral("5"), QStringLiteral("a"), QStringLiteral("abschluss")),
            QStringLiteral("Unbekannte Bestätigung \"abschluss\" (erwartet \"eingang\")."));
  // A second tenant whose row is its own tenant_id, with one ticket. To the administrator of the
  // first tenant that ticket must look as if it did not exist.
  const QString fremd = NeueId();
  InTransaktion(*FDb, [&] {
    FDb->Exec(QStringLiteral("INSERT INTO mandant (id, tenant_id, tenant_number, name) VALUES (?, ?, '2', 'Mandant 2')"), {fremd, fremd});
    FDb->Exec(QStringLiteral("INSERT INTO ticket (id, tenant_id, row_version, is_deleted, ticket_number, contact_email) VALUES ('fremd', ?, 1, 0, 'F-1',"
                             " 'ok@kunde.example')"),
              {fremd});
  });
  EXPECT_EQ(BestaetigenFehler(QStringLiteral("fremd")), QStringLiteral("Das Ticket gibt es nicht."));
  EXPECT_EQ(Ausgang(QStringLiteral("fremd")), QStringList());
  // Still the one row from the missing relay: neither the refused right nor the unknown kind has
  // added another.
  EXPECT_EQ(Ausgang(QStringLiteral("5")).size(), 1);

  // The sink stopped: the connection fails, the row says so, the call raises.
  senke.Stoppen();
  EXPECT_TRUE(BestaetigenFehler(QStringLiteral("5")).startsWith(QStringLiteral("Versand fehlgeschlagen: ")));
  // Rows come oldest first, so last() is the attempt just made.
  EXPECT_TRUE(Ausgang(QStringLiteral("5")).last().startsWith(QStringLiteral("fehler|ok@kunde.example|")));

  // Plain SMTP to a host that is not this machine: refused before any connection (TEST-NET-1
  // would only time out).
  InTransaktion(*FDb, [&] { FDb->Exec(QStringLiteral("UPDATE relayserver SET host = '192.0.2.1'")); });
  QElapsedTimer uhr;
  uhr.start();
  EXPECT_EQ(BestaetigenFehler(QStringLiteral("5")),
            QStringLiteral("Versand fehlgeschlagen: Unverschlüsseltes SMTP ist nur zu diesem Rechner (Loopback) erlaubt."));
  // The time limit is the proof that no connection was tried; an attempt to reach that address
  // would hang until its timeout.
  EXPECT_LT(uhr.elapsed(), 2000);
}

// STARTTLS and implicit TLS with the certificate checked against the given CA; STARTTLS is
// required (a sink without it fails); AUTH with the stored, encrypted password.
TEST_F(ServerMailVersand, TlsStartTlsUndAnmeldung)
{
  // Each sink has its own port and Maildir, so the counts below show which one a mail really
  // reached.
  TSenke starttls(TSenke::StartTls, Zert(), Schluessel()), smtps(TSenke::Smtps, Zert(), Schluessel()), klar(TSenke::Klar, Zert(), Schluessel());
  ASSERT_TRUE(starttls.Laeuft() && smtps.Laeuft() && klar.Laeuft());
  Ticket(QStringLiteral("20"), QStringLiteral("tls@kunde.example"), QStringLiteral("x"));
  // Three pairings fit and two do not: "starttls" against a sink that does not offer it, and "ssl"
  // against one that greets in plain text. The sinks are held by pointer because they cannot be
  // copied.
  const struct {
    TSenke *Senke;
    const char *Sicherheit, *Host;
    bool Ok;
  } faelle[] = {{&starttls, "starttls", "localhost", true}, {&smtps, "ssl", "localhost", true},   {&smtps, "ssl", "127.0.0.1", true},
                {&klar, "starttls", "localhost", false},    {&starttls, "ssl", "localhost", false}};
  for (const auto &f : faelle) {
    SCOPED_TRACE(std::string(f.Sicherheit) + " " + f.Host + " " + std::to_string(f.Senke->Port));
    // Each case reuses the id "r", and a leftover relay could be chosen in its place.
    InTransaktion(*FDb, [&] { FDb->Exec(QStringLiteral("DELETE FROM relayserver")); });
    Relay(QStringLiteral("r"), f.Senke->Port, QLatin1String(f.Sicherheit), QStringLiteral("service@kiverp.example"), QString(), QString(), QString(),
          QLatin1String(f.Host));
    if (f.Ok)
      EXPECT_EQ(Bestaetigen(QStringLiteral("20")), QStringLiteral("Eingangsbestätigung an tls@kunde.example gesendet."));
    else
      EXPECT_TRUE(BestaetigenFehler(QStringLiteral("20")).startsWith(QStringLiteral("Versand fehlgeschlagen: ")));
  }
  // One fitting case used the STARTTLS sink and two the implicit TLS one. Zero on the plain sink
  // shows that a missing STARTTLS did not lead to sending in clear.
  EXPECT_EQ(starttls.Gelesen().size(), 1u);
  EXPECT_EQ(smtps.Gelesen().size(), 2u);
  EXPECT_EQ(klar.Gelesen().size(), 0u);
  // Without the CA the self-made certificate is refused.
  SmtpCaDateiSetzen(QString());
  InTransaktion(*FDb, [&] { FDb->Exec(QStringLiteral("DELETE FROM relayserver")); });
  // Same sink, security and host as a case that passed above; only the CA is gone, so the failure
  // comes from the certificate check. The count staying at 2 confirms that nothing was delivered.
  Relay(QStringLiteral("r"), smtps.Port, QStringLiteral("ssl"), QStringLiteral("service@kiverp.example"), QString(), QString(), QString(), QStringLiteral("localhost"));
  EXPECT_TRUE(BestaetigenFehler(QStringLiteral("20")).startsWith(QStringLiteral("Versand fehlgeschlagen: ")));
  EXPECT_EQ(smtps.Gelesen().size(), 2u);
  // Needed again for the login part, whose sink uses the same certificate.
  SmtpCaDateiSetzen(Zert());

  // AUTH: a wrong password fails without showing it; the right one (stored in clear by an older
  // installation) is encrypted on first use and gets the mail through.
  TSenke anmeldung(TSenke::Anmeldung, Zert(), Schluessel());
  ASSERT_TRUE(anmeldung.Laeuft());
  InTransaktion(*FDb, [&] { FDb->Exec(QStringLiteral("DELETE FROM relayserver")); });
  Relay(QStringLiteral("r"), anmeldung.Port, QStringLiteral("starttls"), QStringLiteral("service@kiverp.example"), QString(), QStringLiteral("relay-user"),
        QStringLiteral("Falsches-Geheimnis-7"), QStringLiteral("localhost"));
  const QString fehler = BestaetigenFehler(QStringLiteral("20"));
  EXPECT_TRUE(fehler.startsWith(QStringLiteral("Versand fehlgeschlagen: ")));
  EXPECT_FALSE(fehler.contains(QStringLiteral("Falsches-Geheimnis-7")));
  // Looks through all outbox rows of the ticket, and for the part both passwords share, so neither
  // of them may have ended up in a detail.
  EXPECT_FALSE(Ausgang(QStringLiteral("20")).join(QLatin1Char(' ')).contains(QStringLiteral("Geheimnis")));
  // Overwrites whatever the failed attempt left in the column with clear text, so the next send
  // starts from an unencrypted password.
  InTransaktion(*FDb, [&] { FDb->Exec(QStringLiteral("UPDATE relayserver SET password_new = 'Relay-Geheimnis-42'")); });
  EXPECT_EQ(Bestaetigen(QStringLiteral("20")), QStringLiteral("Eingangsbestätigung an tls@kunde.example gesendet."));
  EXPECT_EQ(anmeldung.Gelesen().size(), 1u);
  const QString gespeichert = FDb->Wert(QStringLiteral("SELECT password_new FROM relayserver")).value_or(QString());
  EXPECT_TRUE(MailGeheimIstVerschluesselt(gespeichert));
  EXPECT_FALSE(gespeichert.contains(QStringLiteral("Geheimnis")));
  // Once more with the encrypted password.
  EXPECT_EQ(Bestaetigen(QStringLiteral("20")), QStringLiteral("Eingangsbestätigung an tls@kunde.example gesendet."));
  EXPECT_EQ(anmeldung.Gelesen().size(), 2u);
}

// The recipients' display text of a read mail reads back as the same addresses and names: a
// reply to it, a forward or the client's reply-all take the text as an address list. Each name
// goes out through the reply composer and comes back through the reader; the display text then
// heads a message of its own, whose reader must find the same name and address again.
TEST(ServerMailText, AdressAnzeigeLiestSichWieder)
{
  // The names are full of characters with a meaning in address lists: quotes, backslashes, commas,
  // brackets, and the ":" and ";" of groups. Left unquoted, "Müller, Jörg" would read as two
  // entries.
  const char *const namen[] = {
      "Jörg Müller", "a\\b", "Zoè0?\\? ???", "Sagt \"Hallo\"", "a\"b", "Müller, Jörg", "x (y)", "a<b>", "Dr. No",
      "a;b:c@d", "Ende\\", "\\\"", "Emoji 😀 und Tab\tda",
  };
  for (const char *n : namen) {
    const QString name = QString::fromUtf8(n);
    TMailAntwort m;
    m.VonName = QStringLiteral("Kundendienst");
    m.VonAdresse = QStringLiteral("service@kiverp.example");
    m.AnName = name;
    m.AnAdresse = QStringLiteral("kunde@kunde.example");
    m.Betreff = QStringLiteral("Re: x");
    m.Text = QStringLiteral("x");
    m.Html = QStringLiteral("<p>x</p>");
    m.MessageId = QStringLiteral("a@kiverp.example");
    // A fixed time, so the composed mail does not depend on when the test runs.
    m.DatumMs = 1'700'000'000'000;
    const TMailGelesen r = MailLesen(MailAntwortBauen(m));
    EXPECT_EQ(MailEinzelAdresse(r.An), QStringLiteral("kunde@kunde.example")) << n << " -> " << r.An.toStdString();
    // The display text goes in as From and as To: From gives name and address separately, To gives
    // the display text again, which must equal the one that went in.
    const TMailGelesen wieder = MailLesen("From: " + r.An.toUtf8() + "\r\nTo: " + r.An.toUtf8() + "\r\n\r\nx\r\n");
    EXPECT_EQ(wieder.VonAdresse, QStringLiteral("kunde@kunde.example")) << n << " -> " << r.An.toStdString();
    // A tab comes back as a space, so "Tab\tda" is expected as "Tab da"; the other names must
    // return unchanged.
    EXPECT_EQ(wieder.VonName, QString(name).replace(QLatin1Char('\t'), QLatin1Char(' '))) << n << " -> " << r.An.toStdString();
    EXPECT_EQ(wieder.An, r.An) << n;
  }
  // Groups and several mailboxes keep their count.
  const TMailGelesen g = MailLesen("From: a@x.example\r\nTo: Team: \"a\\\\b\" <a@x.example>, c@x.example;, d@x.example\r\n\r\nx\r\n");
  EXPECT_EQ(g.An, QStringLiteral("Team: \"a\\\\b\" <a@x.example>, c@x.example;, d@x.example"));
  EXPECT_EQ(MailLesen("From: x@y.example\r\nTo: " + g.An.toUtf8() + "\r\n\r\n").An, g.An);
}

// The text part comes from the HTML parser: block ends as line breaks, references decoded,
// script and style dropped.
TEST(ServerMailText, TextAusHtml)
{
  // The pairs also fix the whitespace: runs shrink to one blank and the edges are trimmed, except
  // inside <pre>, and the last block leaves no line break at the end. The references cover all
  // three spellings: &auml; by name, &#246; decimal for "ö", &#x00FC; hexadecimal for "ü".
  const struct {
    const char *Html, *Text;
  } faelle[] = {
      {"<p>a</p><p>b</p>", "a\nb"},
      {"eins<br>zwei<br/>drei", "eins\nzwei\ndrei"},
      {"<div>x &amp; y &lt;z&gt; &auml;&#246;&#x00FC; &euro;</div>", "x & y <z> äöü €"},
      {"<p>  viel   \n  Platz  </p>", "viel Platz"},
      {"<style>p{color:red}</style><script>alert(1)</script><p>nur das</p>", "nur das"},
      {"<ul><li>a</li><li>b</li></ul>nach", "a\nb\nnach"},
      {"<pre>  a\n  b</pre>", "a\n  b"},
      {"<b>fett</b> und <i>kursiv</i>", "fett und kursiv"},
      {"kein Markup", "kein Markup"},
  };
  for (const auto &f : faelle)
    EXPECT_EQ(MailTextAusHtml(QString::fromUtf8(f.Html)), QString::fromUtf8(f.Text)) << f.Html;
  // Deep nesting is walked without recursion.
  EXPECT_EQ(MailTextAusHtml(QString(20000, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("<div>")) + QStringLiteral("tief")),
            QStringLiteral("tief"));
}

} // namespace
