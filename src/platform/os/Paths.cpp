#include "platform/os/Paths.h"

#include "platform/rtl/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString XdgFolder(const char *AVariable, const QString &ADefaultBelowHome)
{
  // The XDG rules ignore relative values: they would depend on the working folder.
  const QString value = qEnvironmentVariable(AVariable);
  if (!value.isEmpty() && QDir::isAbsolutePath(value))
    return QDir::cleanPath(value);
  return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + ADefaultBelowHome);
}

enum class FolderState { Missing, Safe, Foreign };

// Checks a folder without following a symbolic link; fixes the mode of our own folder.
FolderState CheckPrivateFolder(const QByteArray &APath)
{
  struct stat st{};
  if (::lstat(APath.constData(), &st) != 0)
    return errno == ENOENT ? FolderState::Missing : FolderState::Foreign;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return FolderState::Foreign;
  if ((st.st_mode & 07777) != 0700 && ::chmod(APath.constData(), 0700) != 0)
    return FolderState::Foreign;
  return FolderState::Safe;
}

bool MakePrivateFolder(const QByteArray &APath)
{
  for (int attempt = 0; attempt < 2; ++attempt) {
    switch (CheckPrivateFolder(APath)) {
    case FolderState::Safe:
      return true;
    case FolderState::Foreign:
      return false;
    case FolderState::Missing:
      if (::mkdir(APath.constData(), 0700) != 0 && errno != EEXIST)
        return false;
      break;  // check again: somebody may have raced us to the name
    }
  }
  return CheckPrivateFolder(APath) == FolderState::Safe;
}

std::mutex gTempMutex;
QString gTempFallback;  // chosen once when the usual name is taken by somebody else

} // namespace

QString RoamingDataFolder()
{
  return XdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString LocalDataFolder()
{
  return XdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString ProgramTempFolder()
{
  std::lock_guard<std::mutex> lock(gTempMutex);
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  QString wanted;
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
    wanted = QDir::cleanPath(runtime) + QStringLiteral("/kivERP");
  else
    wanted = QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/kivERP-%1").arg(::geteuid());

  if (!gTempFallback.isEmpty()) {
    if (CheckPrivateFolder(QFile::encodeName(gTempFallback)) == FolderState::Safe)
      return gTempFallback;
    gTempFallback.clear();
  }
  if (MakePrivateFolder(QFile::encodeName(wanted)))
    return wanted;

  // The name is taken by a folder we do not own or by a file or link: never use it, and never
  // try to remove it (in a shared temp folder it belongs to somebody else).
  QByteArray templ = QFile::encodeName(QDir::cleanPath(QDir::tempPath()) +
                                       QStringLiteral("/kivERP-%1-XXXXXX").arg(::geteuid()));
  if (::mkdtemp(templ.data()) && CheckPrivateFolder(templ) == FolderState::Safe) {
    gTempFallback = QFile::decodeName(templ);
    return gTempFallback;
  }
  throw EInOutError(QStringLiteral("Cannot create a private temporary folder: %1").arg(wanted));
}

void ResetProgramTempFolder()
{
  std::lock_guard<std::mutex> lock(gTempMutex);
  gTempFallback.clear();
}

QString ProgramFileName()
{
  const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  return exe;
}

QString ProgramFolder()
{
  const QString exe = ProgramFileName();
  if (exe.isEmpty())
    return QString();
  QString folder = QFileInfo(exe).absolutePath();
  if (!folder.endsWith(QLatin1Char('/')))
    folder += QLatin1Char('/');
  return folder;
}
