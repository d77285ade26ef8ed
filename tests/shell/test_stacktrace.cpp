// The error log: the stack of the code that threw, its text, the two log lines, and an
// exception thrown through the program's event loop in a process of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "platform/rtl/Exception.h"
#include "shell/uERPStackTrace.h"

namespace {

TEST(ERPStackTrace, TextMitVersatzOderAbsoluterAdresse)
{
  const uintptr_t b = ProgrammLadeadresse();
  const uintptr_t draussen = b + uintptr_t(256) * 1024 * 1024;
  EXPECT_EQ(StackText({b + 0x10, b + 0x1234567, draussen}),
            QStringLiteral("000010 1234567 (%1) ").arg(QString::number(qulonglong(draussen), 16).toUpper().rightJustified(8, QLatin1Char('0'))));
  EXPECT_EQ(StackText({}), QString());
}

__attribute__((noinline)) void FlachWerfen() { throw EConvertError(QStringLiteral("flach")); }

TEST(ERPStackTrace, JedeAusnahmeTraegtIhrenStack)
{
  std::vector<uintptr_t> stack;
  try {
    FlachWerfen();
  } catch (const std::exception &E) {
    stack = StackZuAusnahme(&E);
  }
  ASSERT_FALSE(stack.empty());
  EXPECT_LE(stack.size(), 48u);
  // Standard exceptions thrown by the program carry one as well.
  try {
    throw std::runtime_error("std");
  } catch (const std::exception &E) {
    EXPECT_FALSE(StackZuAusnahme(&E).empty());
  }
}

TEST(ERPStackTrace, UnschreibbaresLogVerliertDenEintragStill)
{
  const EConvertError e(QStringLiteral("x"));
  QFile::remove(FehlerLogPfad());
  ASSERT_TRUE(QDir().mkpath(FehlerLogPfad()));  // the name is taken by a folder
  EXPECT_NO_THROW(FehlerProtokollieren(&e, QStringLiteral("Tab=a")));
  EXPECT_TRUE(QFileInfo(FehlerLogPfad()).isDir());
  QDir().rmdir(FehlerLogPfad());
  EXPECT_NO_THROW(FehlerProtokollieren(nullptr, QString()));
  EXPECT_FALSE(QFile::exists(FehlerLogPfad()));
  FehlerProtokollieren(&e, QString());
  QFile f(FehlerLogPfad());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString erste = QString::fromUtf8(f.readLine());
  EXPECT_TRUE(erste.endsWith(QStringLiteral(" EConvertError: x \r\n"))) << erste.toStdString();  // no context
  QFile::remove(FehlerLogPfad());
}

struct TLaufStacktrace {
  int Exitcode = -1;
  QString Ausgabe;
  QStringList Zeilen;
};

TLaufStacktrace Ausnahme(const QStringList &AArgumente)
{
  QTemporaryDir dir;
  QProcess kind;
  QProcessEnvironment umgebung = QProcessEnvironment::systemEnvironment();
  umgebung.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
  umgebung.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  kind.setProcessEnvironment(umgebung);
  kind.start(QString::fromUtf8(KIV_SHELL_TREIBER), AArgumente);
  TLaufStacktrace lauf;
  if (!kind.waitForFinished(30000)) {
    kind.kill();
    kind.waitForFinished();
    return lauf;
  }
  lauf.Exitcode = kind.exitStatus() == QProcess::NormalExit ? kind.exitCode() : -2;
  lauf.Ausgabe = QString::fromLocal8Bit(kind.readAllStandardOutput());
  QFile log(dir.path() + QStringLiteral("/kivERP/fehler.log"));
  if (log.open(QIODevice::ReadOnly))
    lauf.Zeilen = QString::fromUtf8(log.readAll()).split(QStringLiteral("\r\n"));
  return lauf;
}

TEST(ERPStackTrace, AusnahmeDurchDieEreignisschleifeLandetImLog)
{
  const TLaufStacktrace lauf = Ausnahme({QStringLiteral("ausnahme")});
  EXPECT_EQ(lauf.Exitcode, 0);
  EXPECT_TRUE(lauf.Ausgabe.contains(QStringLiteral("ausnahme|Tab=dashboard|EConvertError: Testausnahme im Ereignis")))
      << lauf.Ausgabe.toStdString();
  ASSERT_EQ(lauf.Zeilen.size(), 3);  // two lines and the end after the last CR LF
  EXPECT_TRUE(lauf.Zeilen[0].contains(QRegularExpression(
      QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d EConvertError: Testausnahme im Ereignis Tab=dashboard$"))))
      << lauf.Zeilen[0].toStdString();
  const QString praefix = QStringLiteral("  Stack (EXE-Offsets): ");
  ASSERT_TRUE(lauf.Zeilen[1].startsWith(praefix)) << lauf.Zeilen[1].toStdString();
  const QStringList eintraege = lauf.Zeilen[1].mid(praefix.size()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  ASSERT_FALSE(eintraege.isEmpty());
  EXPECT_LT(eintraege.size(), 48);
  for (const QString &e : eintraege)
    EXPECT_TRUE(e.contains(QRegularExpression(QStringLiteral("^([0-9a-f]{6,}|\\([0-9A-F]{8,}\\))$")))) << e.toStdString();
  // The first entry is a return address in the throwing function; one byte back is the call.
  bool ok = false;
  const qulonglong versatz = eintraege[0].toULongLong(&ok, 16);
  ASSERT_TRUE(ok) << eintraege[0].toStdString();
  QProcess a2l;
  a2l.start(QStringLiteral("addr2line"), {QStringLiteral("-f"), QStringLiteral("-C"), QStringLiteral("-e"),
                                           QString::fromUtf8(KIV_SHELL_TREIBER), QString::number(versatz - 1, 16)});
  ASSERT_TRUE(a2l.waitForFinished(30000));
  const QString funktion = QString::fromLocal8Bit(a2l.readAllStandardOutput());
  EXPECT_TRUE(funktion.startsWith(QStringLiteral("TreiberWirftImEreignis"))) << funktion.toStdString();
}

TEST(ERPStackTrace, TieferAufrufHat48Adressen)
{
  const TLaufStacktrace lauf = Ausnahme({QStringLiteral("ausnahme"), QStringLiteral("tief")});
  ASSERT_EQ(lauf.Zeilen.size(), 3);
  const QStringList eintraege =
      lauf.Zeilen[1].mid(QStringLiteral("  Stack (EXE-Offsets): ").size()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  EXPECT_EQ(eintraege.size(), 48);
}

} // namespace
