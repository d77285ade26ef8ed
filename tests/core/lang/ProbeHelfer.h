#pragma once
// Runs the probe program copied into a folder tree of its own, beside (or below ../Frameworks)
// the libraries a test chooses, and collects its answers.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

// Answers as one text, line by line, so that a failure shows them readably.
inline std::string Zeilen(const QStringList &AListe) { return AListe.join('\n').toStdString(); }

class TProbeBaum {
public:
  TProbeBaum() { QDir(FDir.path()).mkpath(QStringLiteral("app")); Kopieren(KIV_PROBE, QStringLiteral("app/kivERPProbe")); }

  // Puts a library into the tree: AOrt "app" (program folder) or "Frameworks".
  bool Bibliothek(const QString &AQuelle, const QString &AOrt, const QString &AName = QStringLiteral("kivERPLanguages.so")) {
    QDir(FDir.path()).mkpath(AOrt);
    return Kopieren(AQuelle, AOrt + '/' + AName);
  }
  QString Pfad(const QString &ARelativ) const { return QDir::cleanPath(FDir.path() + '/' + ARelativ); }

  // First line: the chosen language; then one answer per query.
  QStringList Fragen(const QStringList &AArgumente, const QStringList &AFragen) {
    QProcess p;
    p.setWorkingDirectory(FDir.path());
    p.start(Pfad(QStringLiteral("app/kivERPProbe")), AArgumente);
    if (!p.waitForStarted(10000))
      return {QStringLiteral("<not started>")};
    p.write((AFragen.join('\n') + '\n').toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
      return {QStringLiteral("<timeout>")};
    QStringList zeilen = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
    if (!zeilen.isEmpty() && zeilen.last().isEmpty())
      zeilen.removeLast();
    if (p.exitCode() != 0)
      zeilen << QStringLiteral("<exit %1: %2>").arg(p.exitCode()).arg(QString::fromUtf8(p.readAllStandardError()));
    return zeilen;
  }

private:
  bool Kopieren(const QString &AQuelle, const QString &AZiel) {
    const QString ziel = Pfad(AZiel);
    QFile::remove(ziel);
    return QFile::copy(AQuelle, ziel) &&
           QFile::setPermissions(ziel, QFile::permissions(AQuelle) | QFileDevice::ExeOwner | QFileDevice::ReadOwner);
  }
  QTemporaryDir FDir;
};
