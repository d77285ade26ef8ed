// Fetching from a real IMAP server: dovecot, started here with a configuration of its own
// (loopback, a free port, TLS required, a self-made certificate, passwd-file users, Maildir);
// messages are put and flags read with Python's imaplib.
#include "common/kivLoopback.h"
#include <gtest/gtest.h>

#include "kivServer.Datenbank.h"
#include "kivServer.Mail.h"
#include "kivServer.MailImap.h"
#include "kivServerLogik.h"
#include "kivServerTestHilfen.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace kivServer;
using namespace kivServerTest;

namespace {



void Schreiben(const QString &APfad, const QByteArray &AInhalt)
{
  QFile f(APfad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(AInhalt);
}

// The helper programs (openssl, Python's imaplib against dovecot) take a second on a quiet
// machine and have taken over 30 s at a load of 45; they are waited for as long as it takes.
constexpr int kWerkzeugFrist = 120000;

class ServerMailImap : public ServerLogik {
protected:
  void SetUp() override
  {
    ServerLogik::SetUp();
    if (QStandardPaths::findExecutable(QStringLiteral("dovecot"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")}).isEmpty())
      GTEST_SKIP() << "dovecot fehlt (scripts/install-deps)";
    const QString d = FDove.path();
    ::chmod(QFile::encodeName(d).constData(), 0755);
    FPort = kivTest::FreierLoopbackPort();
    QProcess ssl;
    ssl.start(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                                          QStringLiteral("-nodes"), QStringLiteral("-keyout"), d + QStringLiteral("/key.pem"), QStringLiteral("-out"),
                                          d + QStringLiteral("/cert.pem"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                          QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                                          QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
    ASSERT_TRUE(ssl.waitForFinished(kWerkzeugFrist) && ssl.exitCode() == 0);
    // Mail users never run as root: as root the test's users get the uid of "nobody".
    const bool root = ::getuid() == 0;
    const QString uid = root ? QStringLiteral("65534") : QString::number(::getuid());
    const QString gid = root ? QStringLiteral("65534") : QString::number(::getgid());
    QDir().mkpath(d + QStringLiteral("/mail/anna"));
    QDir().mkpath(d + QStringLiteral("/run"));
    if (root)
      ASSERT_EQ(::chown(QFile::encodeName(d + QStringLiteral("/mail/anna")).constData(), 65534, 65534), 0);
    Schreiben(d + QStringLiteral("/passwd"), QStringLiteral("anna:{PLAIN}geheim-1:%1:%2::%3/mail/anna\n").arg(uid, gid, d).toUtf8());
    const QString ich = QString::fromLocal8Bit(qgetenv("USER").isEmpty() ? QByteArray("root") : qgetenv("USER"));
    const QString intern = root ? QStringLiteral("dovecot") : ich, login = root ? QStringLiteral("dovenull") : ich;
    Schreiben(d + QStringLiteral("/dovecot.conf"),
              QStringLiteral("base_dir = %1/run\nstate_dir = %1/run\nlog_path = %1/log\nprotocols = imap\nlisten = 127.0.0.1\n"
                             "auth_failure_delay = 0\nssl = required\nssl_cert = <%1/cert.pem\nssl_key = <%1/key.pem\nauth_mechanisms = plain login\n"
                             "mail_location = maildir:~/Maildir\ndefault_internal_user = %2\ndefault_login_user = %3\n"
                             "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN %1/passwd\n}\n"
                             "userdb {\n  driver = passwd-file\n  args = %1/passwd\n}\n"
                             "service imap-login {\n  chroot =\n  inet_listener imap {\n    port = 0\n  }\n"
                             "  inet_listener imaps {\n    port = %4\n    ssl = yes\n  }\n}\n"
                             "service anvil {\n  chroot =\n}\n")
                  .arg(d, intern, login)
                  .arg(FPort)
                  .toUtf8());
    FDovecot.start(QStringLiteral("dovecot"), {QStringLiteral("-F"), QStringLiteral("-c"), d + QStringLiteral("/dovecot.conf")});
    ASSERT_TRUE(FDovecot.waitForStarted(10000));
    // Until dovecot listens, with a generous deadline; a dovecot that ended (a bad configuration,
    // a taken port) ends the wait.
    QDeadlineTimer frist(60000);
    while (!kivTest::LoopbackErreichbar(FPort) && !frist.hasExpired())
      if (FDovecot.state() == QProcess::NotRunning || FDovecot.waitForFinished(50))
        break;
    ASSERT_TRUE(kivTest::LoopbackErreichbar(FPort)) << QString::fromUtf8(FDovecot.readAllStandardError()).toStdString();
    // The fixtures of the mail tests, written by Python's e-mail package.
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QString(KIV_MAIL_FIXTURES) + QStringLiteral("/mails_schreiben.py"), FMails.path(), QStringLiteral("4")});
    ASSERT_TRUE(py.waitForFinished(kWerkzeugFrist) && py.exitCode() == 0);
    ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  }
  void TearDown() override
  {
    // KIV_DOVECOT_LOG=1 shows dovecot's log of the test, for a look at what the peer saw.
    if (qEnvironmentVariableIsSet("KIV_DOVECOT_LOG")) {
      QFile l(FDove.path() + QStringLiteral("/log"));
      if (l.open(QIODevice::ReadOnly))
        fprintf(stderr, "%s\n", l.readAll().constData());
    }
    if (FDovecot.state() != QProcess::NotRunning) {
      FDovecot.terminate();
      if (!FDovecot.waitForFinished(5000))
        FDovecot.kill();
      FDovecot.waitForFinished(2000);
    }
    MailImapFristSetzen(20000);
  }
  QString Imap(const QString &AOrdner, const QString &ABefehl, const QStringList &AMails = {})
  {
    QStringList args{QString(KIV_MAIL_FIXTURES) + QStringLiteral("/imap_werkzeug.py"), QString::number(FPort), QStringLiteral("anna"),
                     QStringLiteral("geheim-1"), AOrdner, ABefehl};
    for (const QString &m : AMails)
      args << FMails.path() + QLatin1Char('/') + m + QStringLiteral(".eml");
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), args);
    EXPECT_TRUE(p.waitForFinished(kWerkzeugFrist));
    EXPECT_EQ(p.exitCode(), 0) << QString::fromUtf8(p.readAllStandardError()).toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }
  void Postfach(const QString &AId, const QString &APasswort, int APort, const QString &ASicherheit, const QString &AOrdner)
  {
    FDb->Exec(QStringLiteral("INSERT INTO postfaecher (id, tenant_id, row_version, is_deleted, name, host, port, security, username, password_new,"
                             " folder, enabled, mark_seen, owner_login, visibility) VALUES (?, ?, 1, 0, ?, '127.0.0.1', ?, ?, 'anna', ?, ?, '1', '1',"
                             " 'admin', 'team')"),
              {AId, FInit.MandantId, AId, QString::number(APort), ASicherheit, APasswort, AOrdner});
  }
  QString Rufe(const char *AOp, const QString &AKonto) { return Text(QStringLiteral("a"), "MailService", AOp, {S("AKontoId", AKonto)}); }
  int Anzahl(const QString &AKonto)
  {
    return FDb->Wert(QStringLiteral("SELECT count(*) FROM posteingang WHERE account_id = ?"), {AKonto})->toInt();
  }

  // In /tmp itself: the test sandbox's own temporary folder is closed to dovecot's users.
  QTemporaryDir FDove{QStringLiteral("/tmp/kiv-dovecot-XXXXXX")}, FMails;
  QProcess FDovecot;
  int FPort = 0;
};

TEST_F(ServerMailImap, ZertifikatPinAbrufSeenUndNeueUidValidity)
{
  Imap(QStringLiteral("Eingang"), QStringLiteral("append"), {QStringLiteral("utf8"), QStringLiteral("related"), QStringLiteral("latin1")});
  Postfach(QStringLiteral("dove"), QStringLiteral("geheim-1"), FPort, QStringLiteral("ssl"), QStringLiteral("Eingang"));
  // A certificate the system does not know: the error names its key, trusting it stores the pin.
  const QString test = Rufe("PostfachTesten", QStringLiteral("dove"));
  EXPECT_TRUE(test.contains(QLatin1String("[ZERTIFIKAT] sha256//"))) << test.toStdString();
  EXPECT_EQ(Rufe("PostfachZertifikatVertrauen", QStringLiteral("dove")), QStringLiteral("OK: 3 Nachrichten im Ordner."));
  EXPECT_TRUE(FDb->Wert(QStringLiteral("SELECT pin FROM kiv_mail_postfach WHERE account_id = 'dove'"))->startsWith(QLatin1String("sha256//")));
  // The stored password is encrypted on first use.
  EXPECT_TRUE(FDb->Wert(QStringLiteral("SELECT password_new FROM postfaecher WHERE id = 'dove'"))->startsWith(QLatin1String("kivgcm1:")));

  EXPECT_EQ(Rufe("AbrufenJetzt", QString()), QStringLiteral("Postfach dove: 3 neue E-Mail(s)."));
  EXPECT_EQ(Anzahl(QStringLiteral("dove")), 3);
  EXPECT_EQ(Imap(QStringLiteral("Eingang"), QStringLiteral("gesehen")), QStringLiteral("3"));
  EXPECT_EQ(Rufe("AbrufenJetzt", QStringLiteral("dove")), QStringLiteral("Postfach dove: 0 neue E-Mail(s)."));
  EXPECT_FALSE(FDb->Wert(QStringLiteral("SELECT last_poll_at_utc FROM postfaecher WHERE id = 'dove'"))->isEmpty());

  // The folder made anew: new UIDVALIDITY, every message fetched again, the known ones skipped.
  Imap(QStringLiteral("Eingang"), QStringLiteral("neu"), {QStringLiteral("utf8"), QStringLiteral("related"), QStringLiteral("latin1"), QStringLiteral("html")});
  EXPECT_EQ(Rufe("AbrufenJetzt", QStringLiteral("dove")), QStringLiteral("Postfach dove: 1 neue E-Mail(s), 3 bereits vorhanden."));
  EXPECT_EQ(Anzahl(QStringLiteral("dove")), 4);
}

TEST_F(ServerMailImap, FalschesKennwortUndStummerPeerHaltenNiemandenAuf)
{
  // A short step time, so that the slowed failures and the silent peer run out soon; the other
  // cases keep the usual 20 s for their real exchanges with dovecot.
  MailImapFristSetzen(3000);
  Postfach(QStringLiteral("falsch"), QStringLiteral("falsch"), FPort, QStringLiteral("ssl"), QString());
  EXPECT_TRUE(Rufe("PostfachZertifikatVertrauen", QStringLiteral("falsch")).contains(QLatin1String("abgelehnt")));
  // Each failed sign-in leaves the mailbox free: the next fetch tries again (dovecot slows the
  // repeated failures down until the step's time runs out, which is a failure of its own).
  for (int i = 0; i < 2; ++i) {
    const QString r = Rufe("AbrufenJetzt", QStringLiteral("falsch"));
    EXPECT_TRUE(r.startsWith(QLatin1String("Postfach falsch: Fehler: "))) << r.toStdString();
    EXPECT_FALSE(r.contains(QStringLiteral("läuft bereits"))) << r.toStdString();
  }
  EXPECT_FALSE(FDb->Wert(QStringLiteral("SELECT last_error FROM postfaecher WHERE id = 'falsch'"))->isEmpty());

  // A peer that accepts and says nothing (plain IMAP, allowed on loopback only).
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  socklen_t l = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &l);
  ::listen(s, 4);
  Postfach(QStringLiteral("stumm"), QStringLiteral("x"), ntohs(a.sin_port), QStringLiteral("none"), QString());
  std::atomic<bool> fertig{false};
  QString abruf;
  std::thread t([&] {
    abruf = Rufe("AbrufenJetzt", QStringLiteral("stumm"));
    fertig = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int schnell = 0;
  for (int i = 0; i < 9; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    Text(QStringLiteral("a"), "MailService", "Postfaecher");
    if (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(1000 * kZeitFaktor))
      ++schnell;
  }
  EXPECT_FALSE(fertig.load()); // the nine calls ran while the fetch still waited
  EXPECT_EQ(schnell, 9);
  t.join();
  ::close(s);
  EXPECT_TRUE(abruf.contains(QLatin1String("Fehler"))) << abruf.toStdString();
  // Plain IMAP to another host is refused before any connection.
  FDb->Exec(QStringLiteral("UPDATE postfaecher SET host = 'imap.example.org' WHERE id = 'stumm'"));
  EXPECT_TRUE(Rufe("AbrufenJetzt", QStringLiteral("stumm")).contains(QLatin1String("Loopback")));
}

} // namespace

namespace {

// Folder names with non-ASCII characters travel in modified UTF-7 (RFC 3501 5.1.3): a folder
// made by an independent client (Python, UTF-16 and Base64) is opened and fetched by its UTF-8
// name, and dovecot's own listing decodes back to it.
TEST_F(ServerMailImap, OrdnernamenInModifiziertemUtf7)
{
  const QString ordner = QStringLiteral("Entwürfe & Grüße 台北");
  Imap(ordner, QStringLiteral("append"), {QStringLiteral("utf8"), QStringLiteral("latin1")});
  Postfach(QStringLiteral("utf7"), QStringLiteral("geheim-1"), FPort, QStringLiteral("ssl"), ordner);
  EXPECT_EQ(Rufe("PostfachZertifikatVertrauen", QStringLiteral("utf7")), QStringLiteral("OK: 2 Nachrichten im Ordner."));
  EXPECT_EQ(Rufe("AbrufenJetzt", QStringLiteral("utf7")), QStringLiteral("Postfach utf7: 2 neue E-Mail(s)."));
  EXPECT_EQ(Anzahl(QStringLiteral("utf7")), 2);
  bool gefunden = false;
  for (const QString &zeile : Imap(QStringLiteral("-"), QStringLiteral("liste")).split(QLatin1Char('\n'))) {
    // (\HasNoChildren) "." "Entw&APw-rfe &- Gr&APwA3w-e &U,BTFw-"
    const QString name = zeile.section(QLatin1Char(' '), 2).trimmed();
    const auto d = ImapOrdnerDekodieren(name.mid(1, name.size() - 2).toLatin1());
    gefunden |= d && *d == ordner;
  }
  EXPECT_TRUE(gefunden);
  // A folder that does not exist under its encoded name is reported, not silently empty.
  Postfach(QStringLiteral("fehlt"), QStringLiteral("geheim-1"), FPort, QStringLiteral("ssl"), QStringLiteral("Entwürfe"));
  InTransaktion(*FDb, [&] {
    FDb->Exec(QStringLiteral("INSERT INTO kiv_mail_postfach (account_id, pin) SELECT 'fehlt', pin FROM kiv_mail_postfach WHERE account_id = 'utf7'"));
  });
  EXPECT_TRUE(Rufe("AbrufenJetzt", QStringLiteral("fehlt")).startsWith(QStringLiteral("Postfach fehlt: Fehler: ")));
}

TEST(ServerMailImapOrdner, ModifiziertesUtf7BeideRichtungen)
{
  const struct {
    const char *Name, *Kodiert;
  } faelle[] = {
      {"INBOX", "INBOX"},
      {"~peter/mail/台北/日本語", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"}, // RFC 3501 5.1.3
      {"Entwürfe", "Entw&APw-rfe"},
      {"A & B", "A &- B"},
      {"Grüße", "Gr&APwA3w-e"},
      {"😀", "&2D3eAA-"},
      {"ä-ö", "&AOQ--&APY-"},
  };
  for (const auto &f : faelle) {
    SCOPED_TRACE(f.Name);
    EXPECT_EQ(ImapOrdnerKodieren(QString::fromUtf8(f.Name)), QByteArray(f.Kodiert));
    EXPECT_EQ(ImapOrdnerDekodieren(QByteArray(f.Kodiert)), std::optional<QString>(QString::fromUtf8(f.Name)));
  }
  // Not well-formed: no closing "-", characters outside Base64, an odd byte count, a lone
  // surrogate, 8-bit bytes.
  for (const char *falsch : {"&U,BTFw", "&U!BTFw-", "&AO-", "&2D0-", "Gr\xc3\xbc\xc3\x9f" "e"})
    EXPECT_FALSE(ImapOrdnerDekodieren(QByteArray(falsch)).has_value()) << falsch;
  EXPECT_EQ(ImapOrdner(QStringLiteral("Entwürfe \"x\"")), QByteArray("\"Entw&APw-rfe \\\"x\\\"\""));
}

} // namespace
