// The demo server of scripts/run, driven through its script with the built client and server in
// a fresh home: what the first run sets up and stores, that the stored setting really reaches
// the server and the password file really signs in, the reuse on the next run, and that a server
// of the user's own is never touched. A small shell command stands in for the client window; it
// reports that it runs and ends when the test closes its input, so nothing waits on a clock.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTest>
#include <QUrl>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "platform/remoting/kivRemoting.Channel.h"
#include "platform/remoting/kivRemoting.Message.h"
#include "shell/uERPServerDialog.h"

#include "kivProgrammProfil.h"

namespace {

const QString kSkript = (QString::fromUtf8(KIV_QUELLE_DIR) + QStringLiteral("/scripts/demo-server"));
const QString kFertig = QStringLiteral("PROGRAMM-LAEUFT");

struct TDemoProfil : kivTest::TProgrammProfil {
  QString Demo() const { return Ordner.filePath(QStringLiteral("data/kiverp-demo")); }
  QString Verbindung() const { return Ordner.filePath(QStringLiteral("config/Orvandt Software GmbH/kivERP/verbindung.json")); }
  QJsonObject Einstellung() const
  {
    QFile f(Verbindung());
    if (!f.open(QIODevice::ReadOnly))
      return {};
    return QJsonDocument::fromJson(f.readAll()).object();
  }
};

// One run of the script: its output and exit code, and the demo line's parts when there is one.
struct TDemoLauf {
  int Exitcode = -1;
  QString Ausgabe;
  QString Url, Name, PasswortDatei;
  void DemoZeileLesen()
  {
    static const QRegularExpression re(
        QStringLiteral("^kivERP-Demo: Server (\\S+), Anmeldung als (\\S+), Passwort in (.+)$"), QRegularExpression::MultilineOption);
    const auto m = re.match(Ausgabe);
    if (m.hasMatch()) {
      Url = m.captured(1);
      Name = m.captured(2);
      PasswortDatei = m.captured(3);
    }
  }
};

// Processes whose command line names this demo folder as the server's data: none may outlive a
// run of the script.
int DemoServerLaufend(const QString &ADemo)
{
  int n = 0;
  const QDir proc(QStringLiteral("/proc"));
  for (const QString &pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool zahl = false;
    pid.toInt(&zahl);
    if (!zahl)
      continue;
    QFile f(proc.filePath(pid + QStringLiteral("/cmdline")));
    if (!f.open(QIODevice::ReadOnly))
      continue;
    const QList<QByteArray> teile = f.readAll().split('\0');
    for (int i = 0; i + 1 < teile.size(); ++i)
      if (teile[i] == "--daten" && QString::fromLocal8Bit(teile[i + 1]) == ADemo)
        ++n;
  }
  return n;
}

// A run of the script that outlasts a wait is ended with SIGTERM, so that it stops its server and
// clients itself: QProcess would kill the script alone and leave them running.
struct TSkriptEnde {
  QProcess &P;
  ~TSkriptEnde()
  {
    if (P.state() == QProcess::NotRunning)
      return;
    P.terminate();
    P.waitForFinished(60000);
  }
};

QStringList SkriptArgumente(const QString &AServer, const QStringList &AProgramm)
{
  return QStringList{kSkript, QString::fromUtf8(KIV_CLIENT), AServer, QStringLiteral("--")} + AProgramm;
}

// A run whose program ends at once.
TDemoLauf Durchlaufen(const TDemoProfil &AProfil, const QStringList &AProgramm, const QString &AServer = QString::fromUtf8(KIV_SERVER_BINARY))
{
  QProcess p;
  p.setProcessEnvironment(AProfil.Umgebung);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("bash"), SkriptArgumente(AServer, AProgramm));
  const TSkriptEnde skriptEnde{p};
  p.closeWriteChannel();
  TDemoLauf l;
  EXPECT_TRUE(p.waitForFinished(300000));
  l.Ausgabe = QString::fromUtf8(p.readAll());
  l.Exitcode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  l.DemoZeileLesen();
  return l;
}

// A run whose program reports that it runs and ends with 7 when its input closes; AWaehrend runs
// in between, while the demo server is up.
template <class F> TDemoLauf Begleiten(const TDemoProfil &AProfil, F AWaehrend)
{
  QProcess p;
  p.setProcessEnvironment(AProfil.Umgebung);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("bash"), SkriptArgumente(QString::fromUtf8(KIV_SERVER_BINARY),
                                                  {QStringLiteral("sh"), QStringLiteral("-c"),
                                                   QStringLiteral("echo %1; read zeile; exit 7").arg(kFertig)}));
  const TSkriptEnde skriptEnde{p};
  TDemoLauf l;
  while (!l.Ausgabe.contains(kFertig) && p.state() != QProcess::NotRunning && p.waitForReadyRead(300000))
    l.Ausgabe += QString::fromUtf8(p.readAll());
  l.DemoZeileLesen();
  if (l.Ausgabe.contains(kFertig))
    AWaehrend(l);
  p.closeWriteChannel();
  EXPECT_TRUE(p.waitForFinished(300000));
  l.Ausgabe += QString::fromUtf8(p.readAll());
  l.Exitcode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  return l;
}

int Modus(const QString &APfad)
{
  struct stat st{};
  if (::stat(QFile::encodeName(APfad).constData(), &st) != 0)
    return -1;
  return int(st.st_mode & 07777);
}

QString DateiText(const QString &APfad)
{
  QFile f(APfad);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Signs in over the pinned channel as the client does; the pin is checked, not trusted.
bool Anmelden(const QString &AUrl, const QString &APin, const QString &AName, const QString &APasswort)
{
  kivRemoting::THttpChannel kanal(AUrl);
  const QByteArray pin = kivRemoting::PinBytes(APin);
  kanal.OnZertifikatUngueltig = [pin](const kivRemoting::TZertifikatInfo &AInfo, bool &AAllow) {
    AAllow = !pin.isEmpty() && AInfo.SpkiSha256 == pin;
  };
  kivRemoting::TMessage m;
  m.InitializeRequest(QStringLiteral("kivERP"), QStringLiteral("LoginService"), QStringLiteral("Login"));
  m.ClientId = QStringLiteral("{demo-test}");
  m.Write(QStringLiteral("AUserName"), AName);
  m.Write(QStringLiteral("APassword"), APasswort);
  const kivRemoting::TMessage a = kivRemoting::Decode(kanal.Dispatch(kivRemoting::Encode(m)));
  return a.Kind != kivRemoting::TMessageKind::Error && a.ReadBoolean(QStringLiteral("Result"));
}

int VerbindungsTest(const TDemoProfil &AProfil)
{
  QProcess p;
  p.setProcessEnvironment(AProfil.Umgebung);
  p.setWorkingDirectory(AProfil.Ordner.path());
  p.start(QString::fromUtf8(KIV_CLIENT), {QStringLiteral("--verbindung-test=") + AProfil.Ordner.filePath(QStringLiteral("bericht.txt"))});
  EXPECT_TRUE(p.waitForFinished(120000));
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

TEST(DemoServer, FirstRunSetsUpSecondRunReusesAndAUsersLaterChoiceStands)
{
  TDemoProfil profil;
  QString passwort, ersteUrl, pin;

  const TDemoLauf erster = Begleiten(profil, [&](const TDemoLauf &L) {
    ASSERT_FALSE(L.Url.isEmpty()) << L.Ausgabe.toStdString();
    EXPECT_TRUE(L.Url.startsWith(QLatin1String("https://127.0.0.1:"))) << L.Url.toStdString();
    EXPECT_EQ(L.Name, QStringLiteral("admin"));
    EXPECT_EQ(L.PasswortDatei, profil.Demo() + QStringLiteral("/admin-passwort.txt"));
    EXPECT_EQ(Modus(profil.Demo()), 0700);
    EXPECT_EQ(Modus(L.PasswortDatei), 0600);
    passwort = DateiText(L.PasswortDatei).trimmed();
    EXPECT_GE(passwort.size(), 20);

    // Stored as the dialog stores it, and what the client then uses reaches this very server.
    const QJsonObject e = profil.Einstellung();
    EXPECT_EQ(e.value(QStringLiteral("serverUrl")).toString(), L.Url);
    pin = e.value(QStringLiteral("serverPin")).toString();
    EXPECT_TRUE(pin.startsWith(QLatin1String("sha256//"))) << pin.toStdString();
    EXPECT_EQ(VerbindungsTest(profil), 0) << DateiText(profil.Ordner.filePath(QStringLiteral("bericht.txt"))).toStdString();
    EXPECT_TRUE(Anmelden(L.Url, pin, L.Name, passwort));
    EXPECT_FALSE(Anmelden(L.Url, pin, L.Name, passwort + QLatin1Char('x')));
    ersteUrl = L.Url;
  });
  ASSERT_FALSE(ersteUrl.isEmpty());
  EXPECT_EQ(erster.Exitcode, 7) << erster.Ausgabe.toStdString(); // the program's own code
  // The password is in its file only: not in the output, not in a log.
  EXPECT_FALSE(erster.Ausgabe.contains(passwort));
  for (const char *log : {"init.log", "server.log"}) {
    const QString text = DateiText(profil.Demo() + QLatin1Char('/') + QLatin1String(log));
    EXPECT_FALSE(text.isEmpty()) << log;
    EXPECT_FALSE(text.contains(passwort)) << log;
  }
  // The server ended with the program.
  EXPECT_FALSE(ERPServerProbe(ersteUrl, 2000, 4000).Erreicht);

  const QByteArray initLog = DateiText(profil.Demo() + QStringLiteral("/init.log")).toUtf8();
  const QDateTime gespeichertAm = QFileInfo(profil.Verbindung()).lastModified();
  QTest::qWait(1100);  // a rewrite of the setting would show in its time stamp
  const TDemoLauf zweiter = Begleiten(profil, [&](const TDemoLauf &L) {
    // The last run's port was free: the same address, and the setting is not written again.
    EXPECT_EQ(L.Url, ersteUrl);
    EXPECT_EQ(QFileInfo(profil.Verbindung()).lastModified(), gespeichertAm);
    ASSERT_FALSE(L.Url.isEmpty()) << L.Ausgabe.toStdString();
    EXPECT_EQ(profil.Einstellung().value(QStringLiteral("serverUrl")).toString(), L.Url);
    EXPECT_EQ(profil.Einstellung().value(QStringLiteral("serverPin")).toString(), pin); // same key, same pin
    EXPECT_TRUE(Anmelden(L.Url, pin, L.Name, passwort));                                // same data
  });
  EXPECT_EQ(zweiter.Exitcode, 7) << zweiter.Ausgabe.toStdString();
  EXPECT_EQ(DateiText(profil.Demo() + QStringLiteral("/admin-passwort.txt")).trimmed(), passwort);
  EXPECT_EQ(DateiText(profil.Demo() + QStringLiteral("/init.log")).toUtf8(), initLog); // set up once

  // Someone else holds that port now: another one, stored for the user.
  {
    const int besetzt = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(besetzt, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(QUrl(ersteUrl).port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(besetzt, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(besetzt, 1), 0);
    const TDemoLauf vierter = Begleiten(profil, [&](const TDemoLauf &L) {
      ASSERT_FALSE(L.Url.isEmpty()) << L.Ausgabe.toStdString();
      EXPECT_NE(L.Url, ersteUrl);
      EXPECT_EQ(profil.Einstellung().value(QStringLiteral("serverUrl")).toString(), L.Url);
      EXPECT_TRUE(Anmelden(L.Url, pin, L.Name, passwort));
    });
    EXPECT_EQ(vierter.Exitcode, 7) << vierter.Ausgabe.toStdString();
    close(besetzt);
  }

  // The user picks another server in the dialog: from now on the demo stays down.
  QProcess speichern;
  speichern.setProcessEnvironment(profil.Umgebung);
  speichern.start(QString::fromUtf8(KIV_CLIENT), {QStringLiteral("--server-speichern=erp.example.com")});
  ASSERT_TRUE(speichern.waitForFinished(120000));
  ASSERT_EQ(speichern.exitCode(), 0) << speichern.readAllStandardError().toStdString();
  const QString eigene = DateiText(profil.Verbindung());
  EXPECT_TRUE(eigene.contains(QLatin1String("https://erp.example.com/bin"))) << eigene.toStdString();
  const TDemoLauf dritter = Durchlaufen(profil, {QStringLiteral("true")});
  EXPECT_EQ(dritter.Exitcode, 0);
  EXPECT_TRUE(dritter.Url.isEmpty()) << dritter.Ausgabe.toStdString();
  // The demo's server may start while the script asks for the stored one; it is gone again.
  EXPECT_EQ(DemoServerLaufend(profil.Demo()), 0);
  EXPECT_EQ(DateiText(profil.Verbindung()).toStdString(), eigene.toStdString());
}

TEST(DemoServer, NamedOrStoredServerAndChecksWithoutServerLeaveEverythingAlone)
{
  // The program prints the server address it is given and its arguments.
  const QStringList zeigen = {QStringLiteral("sh"), QStringLiteral("-c"),
                              QStringLiteral("printf 'ARGS[%s|%s]\\n' \"${KIVERP_SERVER_URL:-}\" \"$*\""), QStringLiteral("sh")};
  struct TFall {
    const char *Name;
    QString Gespeichert; // stored through the dialog's routine first
    QString Umgebung;    // KIVERP_SERVER_URL
    QStringList Argumente;
    QString Erwartet;
  };
  const QList<TFall> faelle = {
      {"stored server", QStringLiteral("erp.example.com:8443"), {}, {QStringLiteral("-x")}, QStringLiteral("ARGS[|-x]")},
      {"--server= argument", {}, {}, {QStringLiteral("--server=https://anders.example/bin"), QStringLiteral("-x")},
       QStringLiteral("ARGS[https://anders.example/bin|-x]")},
      {"KIVERP_SERVER_URL", {}, QStringLiteral("https://env.example/bin"), {}, QStringLiteral("ARGS[https://env.example/bin|]")},
      {"resource check", {}, {}, {QStringLiteral("--ressourcen-test=r.txt")}, QStringLiteral("ARGS[|--ressourcen-test=r.txt]")},
  };
  for (const TFall &f : faelle) {
    SCOPED_TRACE(f.Name);
    TDemoProfil profil;
    if (!f.Gespeichert.isEmpty()) {
      QProcess p;
      p.setProcessEnvironment(profil.Umgebung);
      p.start(QString::fromUtf8(KIV_CLIENT), {QStringLiteral("--server-speichern=") + f.Gespeichert});
      ASSERT_TRUE(p.waitForFinished(120000));
      ASSERT_EQ(p.exitCode(), 0);
    }
    if (!f.Umgebung.isEmpty())
      profil.Umgebung.insert(QStringLiteral("KIVERP_SERVER_URL"), f.Umgebung);
    const QString vorher = DateiText(profil.Verbindung());
    const TDemoLauf l = Durchlaufen(profil, zeigen + f.Argumente);
    EXPECT_EQ(l.Exitcode, 0) << l.Ausgabe.toStdString();
    EXPECT_TRUE(l.Ausgabe.contains(f.Erwartet)) << l.Ausgabe.toStdString();
    EXPECT_TRUE(l.Url.isEmpty()) << l.Ausgabe.toStdString();
    EXPECT_FALSE(QFileInfo::exists(profil.Demo()));
    EXPECT_EQ(DateiText(profil.Verbindung()).toStdString(), vorher.toStdString());
  }
}

TEST(DemoServer, FailedSetUpLeavesNothingThatCountsAsADemo)
{
  TDemoProfil profil;
  const TDemoLauf l = Durchlaufen(profil, {QStringLiteral("true")}, QStringLiteral("/bin/false"));
  EXPECT_EQ(l.Exitcode, 1) << l.Ausgabe.toStdString();
  EXPECT_TRUE(l.Ausgabe.contains(QLatin1String("Einrichtung des Demo-Servers schlug fehl"))) << l.Ausgabe.toStdString();
  EXPECT_TRUE(QDir(profil.Ordner.filePath(QStringLiteral("data"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_TRUE(profil.Einstellung().isEmpty());
}

} // namespace

namespace {

// A client that restarts itself (language change, "Neu starten") ends and leaves a new process of
// its own: the server stays for it and stops when that last client of the run has ended.
TEST(DemoServer, ServerOutlivesARestartingClientAndStopsWithTheLast)
{
  TDemoProfil profil;
  const QString ende = profil.Ordner.filePath(QStringLiteral("ende"));
  // The first client starts its successor detached from the script's pipes and ends at once.
  const QString programm =
      QStringLiteral("echo %1; (while [ ! -e '%2' ]; do sleep 0.1; done) </dev/null >/dev/null 2>&1 & exit 3").arg(kFertig, ende);
  QProcess p;
  p.setProcessEnvironment(profil.Umgebung);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("bash"), SkriptArgumente(QString::fromUtf8(KIV_SERVER_BINARY), {QStringLiteral("sh"), QStringLiteral("-c"), programm}));
  const TSkriptEnde skriptEnde{p};
  p.closeWriteChannel();
  TDemoLauf l;
  while (!l.Ausgabe.contains(kFertig) && p.state() != QProcess::NotRunning && p.waitForReadyRead(300000))
    l.Ausgabe += QString::fromUtf8(p.readAll());
  l.DemoZeileLesen();
  ASSERT_FALSE(l.Url.isEmpty()) << l.Ausgabe.toStdString();
  // The first client is gone; the script and its server wait for the successor.
  EXPECT_FALSE(p.waitForFinished(3000));
  EXPECT_TRUE(ERPServerProbe(l.Url, 2000, 4000).Erreicht);
  QFile f(ende);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 3) << "the first client's own code";
  EXPECT_FALSE(ERPServerProbe(l.Url, 2000, 4000).Erreicht);
}

} // namespace
