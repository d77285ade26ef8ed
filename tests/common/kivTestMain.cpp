// Shared entry point of every test executable: each test process gets its own private
// home, config, data, runtime and temp folders so that no test touches the real profile,
// and runs headless with a fixed time zone.
//
// Many cases of a suite run in one process, so every suite and every case gets fresh folders of
// its own as well, and the environment and working folder a case changes are put back after it:
// what one case leaves behind cannot reach the next, whatever order they run in. The folders are
// removed with the process, so what a suite's set-up put into its folder stays for its cases.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

extern char **environ;

namespace {

const char *const kOrdner[][2] = {{"HOME", "/home"},
                                  {"XDG_CONFIG_HOME", "/config"},
                                  {"XDG_DATA_HOME", "/data"},
                                  {"XDG_CACHE_HOME", "/cache"},
                                  {"XDG_RUNTIME_DIR", "/run"},
                                  {"TMPDIR", "/tmp"}};

// QSettings looks its user folder up once per process; it follows XDG_CONFIG_HOME from here.
void SettingsOrdner()
{
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
}

// Points HOME, the XDG folders and TMPDIR at fresh folders under ABase.
bool OrdnerSetzen(const QString &ABase)
{
  for (const auto &s : kOrdner) {
    const QString path = ABase + QLatin1String(s[1]);
    if (!QDir().mkpath(path))
      return false;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv(s[0], path.toLocal8Bit());
  }
  SettingsOrdner();
  return true;
}

std::map<std::string, std::string> Umgebung()
{
  std::map<std::string, std::string> r;
  for (char **e = environ; e && *e; ++e) {
    const char *gleich = std::strchr(*e, '=');
    if (gleich)
      r.emplace(std::string(*e, size_t(gleich - *e)), std::string(gleich + 1));
  }
  return r;
}

void UmgebungZurueck(const std::map<std::string, std::string> &AVorher)
{
  const std::map<std::string, std::string> jetzt = Umgebung();
  for (const auto &[name, wert] : jetzt)
    if (!AVorher.count(name))
      ::unsetenv(name.c_str());
  for (const auto &[name, wert] : AVorher) {
    const auto it = jetzt.find(name);
    if (it == jetzt.end() || it->second != wert)
      ::setenv(name.c_str(), wert.c_str(), 1);
  }
  tzset();
}

class TFrischeOrdner : public ::testing::EmptyTestEventListener {
public:
  explicit TFrischeOrdner(QString ABase) : FBase(std::move(ABase)) {}

  void OnTestSuiteStart(const ::testing::TestSuite &) override { Neu(FSuiteUmgebung, FSuiteOrdner); }
  void OnTestSuiteEnd(const ::testing::TestSuite &) override { Zurueck(FSuiteUmgebung, FSuiteOrdner); }
  void OnTestStart(const ::testing::TestInfo &) override { Neu(FFallUmgebung, FFallOrdner); }
  void OnTestEnd(const ::testing::TestInfo &) override { Zurueck(FFallUmgebung, FFallOrdner); }

private:
  void Neu(std::map<std::string, std::string> &AUmgebung, QString &AOrdner)
  {
    AUmgebung = Umgebung();
    AOrdner = QDir::currentPath();
    OrdnerSetzen(FBase + QStringLiteral("/%1").arg(++FNummer));
  }
  static void Zurueck(const std::map<std::string, std::string> &AUmgebung, const QString &AOrdner)
  {
    UmgebungZurueck(AUmgebung);
    SettingsOrdner();
    QDir::setCurrent(AOrdner);
  }

  QString FBase;
  int FNummer = 0;
  std::map<std::string, std::string> FSuiteUmgebung, FFallUmgebung;
  QString FSuiteOrdner, FFallOrdner;
};

} // namespace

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
  if (!OrdnerSetzen(base))
    return 2;
  ::testing::UnitTest::GetInstance()->listeners().Append(new TFrischeOrdner(base));

  QApplication app(argc, argv);
  const int rc = RUN_ALL_TESTS();
  return rc;
}
