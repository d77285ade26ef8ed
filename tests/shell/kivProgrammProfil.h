#pragma once
// A fresh profile for a started program: its own home, configuration, data and runtime folders,
// the offscreen platform, and no server taken from the environment of the test run.
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace kivTest {

struct TProgrammProfil {
  QTemporaryDir Ordner;
  QProcessEnvironment Umgebung = QProcessEnvironment::systemEnvironment();
  TProgrammProfil()
  {
    for (const char *name : {"home", "config", "data", "laufzeit"})
      QDir(Ordner.path()).mkpath(QLatin1String(name));
    QFile::setPermissions(Ordner.filePath(QStringLiteral("laufzeit")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Umgebung.insert(QStringLiteral("HOME"), Ordner.filePath(QStringLiteral("home")));
    Umgebung.insert(QStringLiteral("XDG_CONFIG_HOME"), Ordner.filePath(QStringLiteral("config")));
    Umgebung.insert(QStringLiteral("XDG_DATA_HOME"), Ordner.filePath(QStringLiteral("data")));
    Umgebung.insert(QStringLiteral("XDG_RUNTIME_DIR"), Ordner.filePath(QStringLiteral("laufzeit")));
    Umgebung.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Umgebung.remove(QStringLiteral("KIVERP_SERVER_URL"));
    Umgebung.remove(QStringLiteral("KIVERP_SERVER_PIN"));
  }
};

} // namespace kivTest
