#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/Paths.h"
#include "platform/rtl/Exception.h"

namespace {

// Sets an environment variable for one scope.
class EnvGuard {
public:
  EnvGuard(const char *AName, const QByteArray &AValue, bool AUnset = false) : FName(AName)
  {
    FHad = qEnvironmentVariableIsSet(AName);
    FOld = qgetenv(AName);
    if (AUnset)
      qunsetenv(AName);
    else
      qputenv(AName, AValue);
  }
  ~EnvGuard()
  {
    if (FHad)
      qputenv(FName, FOld);
    else
      qunsetenv(FName);
  }

private:
  const char *FName;
  bool FHad;
  QByteArray FOld;
};

mode_t ModeOf(const QString &APath)
{
  struct stat st{};
  ::lstat(QFile::encodeName(APath).constData(), &st);
  return st.st_mode & 07777;
}

} // namespace

TEST(Paths, XdgFoldersWithDefaults)
{
  EXPECT_EQ(RoamingDataFolder(), QDir::cleanPath(qEnvironmentVariable("XDG_CONFIG_HOME")));
  EXPECT_EQ(LocalDataFolder(), QDir::cleanPath(qEnvironmentVariable("XDG_DATA_HOME")));
  {
    EnvGuard a("XDG_CONFIG_HOME", {}, true);
    EnvGuard b("XDG_DATA_HOME", "relativ/daten");  // relative values are ignored
    EXPECT_EQ(RoamingDataFolder(), QDir::homePath() + "/.config");
    EXPECT_EQ(LocalDataFolder(), QDir::homePath() + "/.local/share");
  }
  {
    EnvGuard a("XDG_CONFIG_HOME", "/x/y/");
    EXPECT_EQ(RoamingDataFolder(), QStringLiteral("/x/y"));
  }
}

TEST(Paths, ProgramFileAndFolder)
{
  const QString exe = ProgramFileName();
  EXPECT_TRUE(QFileInfo(exe).isExecutable());
  EXPECT_EQ(exe, QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
  const QString folder = ProgramFolder();
  EXPECT_TRUE(folder.endsWith(QLatin1Char('/')));
  EXPECT_EQ(folder + QFileInfo(exe).fileName(), exe);
}

TEST(Paths, TempFolderUnderTheRuntimeFolderIsPrivate)
{
  ResetProgramTempFolder();
  const QString runtime = QDir::cleanPath(qEnvironmentVariable("XDG_RUNTIME_DIR"));
  const QString folder = ProgramTempFolder();
  EXPECT_EQ(folder, runtime + "/kivERP");
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_EQ(ModeOf(folder), mode_t(0700));

  // Loosened permissions on our own folder are put right.
  ::chmod(QFile::encodeName(folder).constData(), 0777);
  EXPECT_EQ(ProgramTempFolder(), folder);
  EXPECT_EQ(ModeOf(folder), mode_t(0700));

  // Removed in between (a cleaner ran): made again.
  QDir(folder).removeRecursively();
  EXPECT_EQ(ProgramTempFolder(), folder);
  EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST(Paths, TempFolderNeverUsesANameTakenBySomethingElse)
{
  ResetProgramTempFolder();
  QTemporaryDir tmp;
  EnvGuard runtime("XDG_RUNTIME_DIR", {}, true);
  EnvGuard tmpdir("TMPDIR", QFile::encodeName(tmp.path()));
  const QString wanted = QDir::cleanPath(tmp.path()) + QStringLiteral("/kivERP-%1").arg(::geteuid());

  // A symbolic link planted under the expected name must not be followed.
  QTemporaryDir elsewhere;
  ASSERT_TRUE(QFile::link(elsewhere.path(), wanted));
  const QString chosen = ProgramTempFolder();
  EXPECT_NE(chosen, wanted);
  EXPECT_TRUE(chosen.startsWith(wanted + "-")) << chosen.toStdString();
  EXPECT_TRUE(QFileInfo(chosen).isDir());
  EXPECT_FALSE(QFileInfo(chosen).isSymLink());
  EXPECT_EQ(ModeOf(chosen), mode_t(0700));
  EXPECT_EQ(ProgramTempFolder(), chosen);  // kept for the process
  EXPECT_TRUE(QFileInfo(wanted).isSymLink());  // the planted link is left alone

  // A plain file under the name: the same.
  ResetProgramTempFolder();
  QFile::remove(wanted);
  QFile f(wanted);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  const QString second = ProgramTempFolder();
  EXPECT_NE(second, wanted);
  EXPECT_TRUE(QFileInfo(second).isDir());

  // With the name free again (after a reset) the usual folder is used.
  ResetProgramTempFolder();
  QFile::remove(wanted);
  EXPECT_EQ(ProgramTempFolder(), wanted);
  EXPECT_EQ(ModeOf(wanted), mode_t(0700));

  // A folder owned by somebody else is refused (needs the right to give it away).
  if (::geteuid() == 0) {
    ResetProgramTempFolder();
    ASSERT_EQ(::chown(QFile::encodeName(wanted).constData(), 65534, 65534), 0);
    const QString third = ProgramTempFolder();
    EXPECT_NE(third, wanted);
    EXPECT_TRUE(third.startsWith(wanted + "-"));
  }
  ResetProgramTempFolder();
}
