// The background registry, the bounded wait at shut-down, the shut-down log and the watchdog.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "shell/uERPHintergrund.h"

namespace {

class ERPHintergrund : public ::testing::Test {
protected:
  void SetUp() override
  {
    FinalizeUERPHintergrund();
    InitializeUERPHintergrund();
    HintergrundZuruecksetzen();
  }
  void TearDown() override
  {
    FinalizeUERPHintergrund();
    InitializeUERPHintergrund();
    HintergrundZuruecksetzen();
  }
};

TEST_F(ERPHintergrund, RegistrierenUndStoppen)
{
  QStringList aufrufe;
  HintergrundRegistrieren(QStringLiteral("TAPI"), [&] { aufrufe << "tapi1"; });
  HintergrundRegistrieren(QStringLiteral("Fehler"), [&] {
    aufrufe << "fehler";
    throw std::runtime_error("kaputt");
  });
  HintergrundRegistrieren(QStringLiteral("tapi"), [&] { aufrufe << "tapi2"; });  // same name, new procedure
  HintergrundRegistrieren(QStringLiteral("Leer"), nullptr);
  // A stop procedure that removes its own entry must not deadlock.
  HintergrundRegistrieren(QStringLiteral("Selbst"), [&] {
    aufrufe << "selbst";
    HintergrundEntfernen(QStringLiteral("SELBST"));
  });
  EXPECT_FALSE(BeendenAngefordert());
  QElapsedTimer uhr;
  uhr.start();
  EXPECT_TRUE(HintergrundBeenden(4000));
  // Nothing runs, so nothing is waited for; a wait would take the whole 4 s.
  EXPECT_LT(uhr.elapsed(), 3000);
  EXPECT_TRUE(BeendenAngefordert());
  EXPECT_EQ(aufrufe, (QStringList{"tapi2", "fehler", "selbst"}));

  aufrufe.clear();
  HintergrundEntfernen(QStringLiteral("Tapi"));
  HintergrundBeenden(0);
  EXPECT_EQ(aufrufe, QStringList{"fehler"});
}

TEST_F(ERPHintergrund, ZaehlerUndOffenText)
{
  EXPECT_EQ(HintergrundOffen(), QString());
  EXPECT_FALSE(HintergrundLaeuft());
  HintergrundEndet(QStringLiteral("Nie"));  // no count: nothing
  HintergrundBeginnt(QStringLiteral("Update-Download"));
  HintergrundBeginnt(QStringLiteral("Update-Download"));
  EXPECT_EQ(HintergrundOffen(), QStringLiteral("Update-Download (2x)"));
  HintergrundEndet(QStringLiteral("Update-Download"));
  HintergrundBeginnt(QStringLiteral("Mail"));
  EXPECT_EQ(HintergrundOffen(), QStringLiteral("Update-Download, Mail"));
  EXPECT_TRUE(HintergrundLaeuft());
  HintergrundEndet(QStringLiteral("Update-Download"));
  HintergrundEndet(QStringLiteral("Mail"));
  HintergrundEndet(QStringLiteral("Mail"));
  EXPECT_FALSE(HintergrundLaeuft());
  FinalizeUERPHintergrund();  // afterwards every operation does nothing
  HintergrundBeginnt(QStringLiteral("X"));
  EXPECT_FALSE(HintergrundLaeuft());
}

TEST_F(ERPHintergrund, WartetAufArbeiterDieUeberDieUIEnden)
{
  // Workers begin and end while the UI thread waits; two of them end through a call they post
  // to the UI thread, which must be handled during the wait.
  std::atomic<int> fertig{0};
  std::atomic<int> begonnen{0};
  std::vector<std::thread> arbeiter;
  HintergrundBeginnt(QStringLiteral("Job"));
  for (int i = 0; i < 4; ++i)
    arbeiter.emplace_back([i, &fertig, &begonnen] {
      HintergrundBeginnt(QStringLiteral("Job"));
      ++begonnen;
      std::this_thread::sleep_for(std::chrono::milliseconds(30 + 20 * i));
      if (i % 2 == 0) {
        QMetaObject::invokeMethod(qApp, [&fertig] {
          HintergrundEndet(QStringLiteral("Job"));
          ++fertig;
        }, Qt::QueuedConnection);
      } else {
        HintergrundEndet(QStringLiteral("Job"));
        ++fertig;
      }
    });
  // The first count goes once every worker has begun, so the wait cannot end early.
  std::atomic<bool> gestoppt{false};
  HintergrundRegistrieren(QStringLiteral("Job"), [&] { gestoppt = true; });
  std::thread letzter([&] {
    while (!gestoppt || begonnen < 4)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    HintergrundEndet(QStringLiteral("Job"));
  });
  EXPECT_TRUE(HintergrundBeenden(5000));
  letzter.join();
  EXPECT_EQ(fertig.load(), 4);
  for (auto &t : arbeiter)
    t.join();

  // A worker waiting on another thread sleeps; one that never ends makes the wait time out.
  HintergrundBeginnt(QStringLiteral("Haengt"));
  bool ergebnis = true;
  QElapsedTimer uhr;
  uhr.start();
  std::thread([&] { ergebnis = HintergrundBeenden(200); }).join();
  EXPECT_FALSE(ergebnis);
  EXPECT_GE(uhr.elapsed(), 200);
  EXPECT_LT(uhr.elapsed(), 2000);
}

struct TLauf {
  int Exitcode = -1;
  QString Log;
};

TLauf TreiberStarten(const QString &AModus)
{
  QTemporaryDir dir;
  QProcess kind;
  QProcessEnvironment umgebung = QProcessEnvironment::systemEnvironment();
  umgebung.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
  kind.setProcessEnvironment(umgebung);
  kind.start(QString::fromUtf8(KIV_SHELL_TREIBER), {AModus});
  TLauf lauf;
  if (!kind.waitForFinished(30000)) {
    kind.kill();
    kind.waitForFinished();
    return lauf;
  }
  lauf.Exitcode = kind.exitStatus() == QProcess::NormalExit ? kind.exitCode() : -2;
  QFile log(dir.path() + QStringLiteral("/kivERP/beenden.log"));
  if (log.open(QIODevice::ReadOnly))
    lauf.Log = QString::fromUtf8(log.readAll());
  return lauf;
}

TEST(ERPBeendenErzwingen, WachhundBeendetEinenHaengendenProzessMit0)
{
  const QRegularExpression zeit(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));
  TLauf lauf = TreiberStarten(QStringLiteral("haengt"));
  EXPECT_EQ(lauf.Exitcode, 0);
  EXPECT_TRUE(lauf.Log.contains(zeit)) << lauf.Log.toStdString();
  EXPECT_TRUE(lauf.Log.endsWith(QStringLiteral(" Erzwungenes Beenden (Prozess lief nach 300 ms noch).\r\n")))
      << lauf.Log.toStdString();
  EXPECT_EQ(lauf.Log.count(QStringLiteral("\r\n")), 1);

  lauf = TreiberStarten(QStringLiteral("offen"));
  EXPECT_EQ(lauf.Exitcode, 0);
  EXPECT_TRUE(lauf.Log.endsWith(QStringLiteral(" Erzwungenes Beenden, noch offen: TAPI (2x), Mail\r\n")))
      << lauf.Log.toStdString();

  lauf = TreiberStarten(QStringLiteral("normal"));  // ends before the wait is over: nothing logged
  EXPECT_EQ(lauf.Exitcode, 4);
  EXPECT_TRUE(lauf.Log.isEmpty());
}

} // namespace
