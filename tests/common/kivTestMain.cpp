// Shared entry point of every test executable: each test process gets its own private
// home, config, data, runtime and temp folders so that no test touches the real profile,
// and runs headless with a fixed time zone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <memory>

int main(int argc, char **argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  // Servers and clients in one test process talk over sockets; a peer that closes early must give
  // an error return, not kill the whole suite.
  std::signal(SIGPIPE, SIG_IGN);

  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("TZ", "Europe/Berlin");
  tzset();

  auto root = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/kivtest-XXXXXX");
  if (!root->isValid())
    return 2;
  const QString base = root->path();
  const char *sub[][2] = {{"HOME", "/home"},
                          {"XDG_CONFIG_HOME", "/config"},
                          {"XDG_DATA_HOME", "/data"},
                          {"XDG_CACHE_HOME", "/cache"},
                          {"XDG_RUNTIME_DIR", "/run"},
                          {"TMPDIR", "/tmp"}};
  for (const auto &s : sub) {
    const QString path = base + QLatin1String(s[1]);
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv(s[0], path.toLocal8Bit());
  }

  QApplication app(argc, argv);
  const int rc = RUN_ALL_TESTS();
  return rc;
}
