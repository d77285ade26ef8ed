#pragma once
// Shared end-to-end fixture: starts kivERPServer as a child process on 127.0.0.1 over HTTPS with
// a fresh database in the test's temporary folder, an administrator whose password travels
// only through the environment of --init, and any free port; reads the certificate pin and the
// address the server prints, and stops it cleanly (SIGTERM, then wait).
//
// Suites that include it define KIV_SERVER_BINARY (the path of kivERPServer) at compile time.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QUrl>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

#ifndef KIV_SERVER_BINARY
#error "KIV_SERVER_BINARY must name the kivERPServer executable"
#endif

namespace kivTest {

class TKivServer {
public:
  // A server whose sign-on endpoint takes the fixed test token (loopback only). The server starts
  // its test acceptor only with KIVERP_SSO_TEST set, which is set for its start alone.
  static std::unique_ptr<TKivServer> MitSsoTestakzeptor()
  {
    qputenv("KIVERP_SSO_TEST", "1");
    auto server = std::make_unique<TKivServer>(QStringList{QStringLiteral("--sso-testakzeptor")});
    qunsetenv("KIVERP_SSO_TEST");
    return server;
  }

  // AExtra: further command-line options of the running server (e.g. {"--sperr-ablauf", "2"}).
  // AInitExtra: further options of the set-up run (e.g. {"--testdaten", "--beispieldaten"}); the
  // set-up sees this process's environment.
  explicit TKivServer(const QStringList &AExtra = {}, int AStartTimeoutMs = 60000, const QStringList &AInitExtra = {})
      : FOrdner(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kivserver-XXXXXX")))
  {
    FPasswort = QStringLiteral("Pw-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString daten = DatenOrdner();
    QProcess init;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KIVERP_ADMIN_PASSWORD"), FPasswort);
    init.setProcessEnvironment(env);
    init.start(QString::fromUtf8(KIV_SERVER_BINARY), QStringList{QStringLiteral("--daten"), daten, QStringLiteral("--init")} + AInitExtra);
    if (!init.waitForFinished(AStartTimeoutMs) || init.exitStatus() != QProcess::NormalExit || init.exitCode() != 0) {
      FFehler = QStringLiteral("--init fehlgeschlagen: ") + QString::fromUtf8(init.readAllStandardError() + init.readAllStandardOutput());
      return;
    }
    FExtra = AExtra;
    FStartTimeoutMs = AStartTimeoutMs;
    Starten();
  }

  ~TKivServer() { Stop(); }
  TKivServer(const TKivServer &) = delete;
  TKivServer &operator=(const TKivServer &) = delete;

  bool Laeuft() const { return FProzess && FProzess->state() == QProcess::Running && !FUrl.isEmpty(); }
  QString Fehler() const { return FFehler; }
  QString Url() const { return FUrl; }              // "https://127.0.0.1:<port>/bin"
  QString Pin() const { return FPin; }              // "sha256//<base64>"
  qint64 Pid() const { return FProzess ? FProzess->processId() : 0; }
  // Host port of the address the server listens on.
  int Port() const { return QUrl(FUrl).port(); }
  // Points the client's connection (address and certificate pin) at this server, and back.
  void ClientAnbinden() const
  {
    qputenv("KIVERP_SERVER_URL", FUrl.toUtf8());
    qputenv("KIVERP_SERVER_PIN", FPin.toUtf8());
  }
  static void ClientLoesen()
  {
    qunsetenv("KIVERP_SERVER_URL");
    qunsetenv("KIVERP_SERVER_PIN");
  }
  QString AdminLogin() const { return QStringLiteral("admin"); }
  QString AdminPasswort() const { return FPasswort; }
  QString DatenOrdner() const { return FOrdner->path() + QStringLiteral("/daten"); }
  QString DatenbankPfad() const { return DatenOrdner() + QStringLiteral("/kiverp.db"); }

  // Keeps the database as it is now (the server stops for the copy and starts again); Zuruecksetzen
  // puts it back. A suite that shares one server among its cases gives each case the same
  // starting rows this way, at the cost of a server start instead of a set-up run.
  bool Schnappschuss()
  {
    Stop();
    // A WAL left by an unclean end holds rows too: it is kept beside the copy.
    bool ok = true;
    for (const char *rest : {"", "-wal"}) {
      const QString quelle = DatenbankPfad() + QLatin1String(rest);
      const QString vorlage = FOrdner->path() + QStringLiteral("/vorlage.db") + QLatin1String(rest);
      QFile::remove(vorlage);
      if (QFile::exists(quelle))
        ok = QFile::copy(quelle, vorlage) && ok;
    }
    if (!ok)
      FFehler = QStringLiteral("Schnappschuss fehlgeschlagen");
    FSchnappschuss = ok;
    return Starten() && ok;
  }
  // The database of the last Schnappschuss back under a restarted server (a new port: point the
  // client at it again). Sessions and everything cases wrote since are gone.
  bool Zuruecksetzen()
  {
    if (!FSchnappschuss)
      return false;
    Stop();
    const QString db = DatenbankPfad();
    for (const char *rest : {"", "-wal", "-shm", "-journal"})
      QFile::remove(db + QLatin1String(rest));
    for (const char *rest : {"", "-wal"}) {
      const QString vorlage = FOrdner->path() + QStringLiteral("/vorlage.db") + QLatin1String(rest);
      if (!QFile::exists(vorlage))
        continue;
      if (!QFile::copy(vorlage, db + QLatin1String(rest))) {
        FFehler = QStringLiteral("Zuruecksetzen fehlgeschlagen");
        return false;
      }
      QFile::setPermissions(db + QLatin1String(rest), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return Starten();
  }

  // Stops the server with SIGTERM and waits for its clean end; answers its exit code (-1 when
  // it had to be killed).
  int Stop()
  {
    if (!FProzess)
      return -1;
    int rc = -1;
    if (FProzess->state() != QProcess::NotRunning) {
      FProzess->terminate();
      if (!FProzess->waitForFinished(15000)) {
        FProzess->kill();
        FProzess->waitForFinished(5000);
      } else if (FProzess->exitStatus() == QProcess::NormalExit) {
        rc = FProzess->exitCode();
      }
    } else if (FProzess->exitStatus() == QProcess::NormalExit) {
      rc = FProzess->exitCode();
    }
    FProzess.reset();
    return rc;
  }

private:
  bool Starten()
  {
    FUrl.clear();
    FFehler.clear();
    FProzess = std::make_unique<QProcess>();
    QProcessEnvironment runEnv = QProcessEnvironment::systemEnvironment();
    runEnv.remove(QStringLiteral("KIVERP_ADMIN_PASSWORD"));
    FProzess->setProcessEnvironment(runEnv);
    FProzess->setProcessChannelMode(QProcess::SeparateChannels);
    FProzess->start(QString::fromUtf8(KIV_SERVER_BINARY),
                    QStringList{QStringLiteral("--daten"), DatenOrdner(), QStringLiteral("--adresse"), QStringLiteral("127.0.0.1"),
                                QStringLiteral("--port"), QStringLiteral("0")} +
                        FExtra);
    QElapsedTimer t;
    t.start();
    QByteArray puffer;
    while (FUrl.isEmpty() && t.elapsed() < FStartTimeoutMs) {
      if (FProzess->state() == QProcess::NotRunning)
        break;
      FProzess->waitForReadyRead(200);
      puffer += FProzess->readAllStandardOutput();
      for (const QByteArray &zeile : puffer.split('\n')) {
        const QString z = QString::fromUtf8(zeile).trimmed();
        if (z.startsWith(QLatin1String("Pin: ")))
          FPin = z.mid(5);
        else if (z.startsWith(QLatin1String("Bereit: ")))
          FUrl = z.mid(8);
      }
    }
    if (FUrl.isEmpty())
      FFehler = QStringLiteral("Server nicht gestartet: ") + QString::fromUtf8(puffer + FProzess->readAllStandardError());
    return !FUrl.isEmpty();
  }

  std::unique_ptr<QTemporaryDir> FOrdner;
  std::unique_ptr<QProcess> FProzess;
  QString FPasswort, FUrl, FPin, FFehler;
  QStringList FExtra;
  int FStartTimeoutMs = 60000;
  bool FSchnappschuss = false;
};

} // namespace kivTest
