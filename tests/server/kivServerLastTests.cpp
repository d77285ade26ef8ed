// What one call may cost the others and the process: evaluations run beside other sessions' calls
// instead of behind them, and a read's answer is bounded while it is built, so a hostile read
// ends with a clear error before it has taken the memory.
#include <gtest/gtest.h>

#include "kivServerLogik.h"
#include "kivServerTestHilfen.h"

#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <thread>

using namespace kivServerTest;

namespace {

class ServerLast : public ServerLogik {
protected:
  void SetUp() override
  {
    ServerLogik::SetUp();
    ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
    ASSERT_TRUE(Anmelden(QStringLiteral("b"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  }
  // ARows customers of the tenant whose name is ALength characters long.
  void LangeKunden(int ARows, int ALength)
  {
    FDb->Exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
                             " INSERT INTO kunden (id, tenant_id, row_version, is_deleted, customer_number, name)"
                             " SELECT 'lang' || i, ?, 1, 0, 'L' || i, printf('%.*c', ?, 'x') FROM n"),
              {ARows, FInit.MandantId, ALength});
  }
};

// kB of a line of /proc/self/status.
qint64 StatusKb(const char *AName)
{
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &l : f.readAll().split('\n'))
    if (l.startsWith(AName))
      return l.mid(int(qstrlen(AName))).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

} // namespace

// A count whose search compares a long pattern with a long text takes its seconds on a read
// connection of its own; meanwhile another session's calls, a grouped count among them, answer
// at once. Behind the call lock they waited for the whole count.
TEST_F(ServerLast, LangeAuswertungHaeltAndereNichtAuf)
{
  LangeKunden(12, 400000);
  const QString suche = QString(499, QLatin1Char('x')) + QLatin1Char('y');
  qint64 zaehlenMs = 0;
  std::atomic<bool> laeuft{false}, fertig{false};
  std::thread zaehlen([&] {
    QElapsedTimer t;
    t.start();
    laeuft = true;
    const TMessage m = Rufen(QStringLiteral("a"), "TabellenService", "Anzahl",
                             {S("AModul", QStringLiteral("kunden")), S("AFilterFeld", {}), S("AFilterWert", {}), S("ASuche", suche),
                              S("ASuchSpalten", QStringLiteral("name"))});
    zaehlenMs = t.elapsed();
    fertig = true;
    EXPECT_EQ(m.ReadInteger(QStringLiteral("Result")), 0);
  });
  while (!laeuft)
    std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  qint64 langsamster = 0;
  for (int i = 0; i < 5; ++i) {
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(Text(QStringLiteral("b"), "LoginService", "GetRechte"), QStringLiteral("*:*"));
    const QString g = Text(QStringLiteral("b"), "TabellenService", "Gruppen",
                           {S("AModul", QStringLiteral("kunden")), S("AFilter", {}), S("ASuche", {}), S("ASuchSpalten", {}),
                            S("AGruppe", QStringLiteral("customer_number")), S("ASummen", {}), B("AAbsteigend", false), I("AMax", 10)});
    EXPECT_TRUE(g.contains(QStringLiteral("\"w\":\"L1\""))) << g.toStdString();
    langsamster = std::max(langsamster, t.elapsed());
  }
  EXPECT_FALSE(fertig) << "the count must outlast the other calls for the test to mean anything";
  zaehlen.join();
  std::printf("Anzahl %lld ms, langsamster anderer Aufruf %lld ms\n", static_cast<long long>(zaehlenMs), static_cast<long long>(langsamster));
  // Calls held up by the count would take a good part of its time; the count, slowed by a loaded
  // machine as they are, sets the scale.
  EXPECT_LT(langsamster, std::max<qint64>(1000 * kZeitFaktor, zaehlenMs / 2));
}

// A read of the whole table past the largest answer stops with a clear message while it is being
// written: the process grows by a fraction of the 80 MiB the rows hold, where building the whole
// answer first took several times that. A page of the same rows is answered.
TEST_F(ServerLast, GrosseLeseantwortWirdBeimAufbauBegrenzt)
{
  LangeKunden(80, 1024 * 1024);
  const QString seite = Text(QStringLiteral("a"), "DataService", "Lesen", {S("AAbfrage", QStringLiteral(R"({"tabelle":"kunden","limit":8})"))});
  EXPECT_GT(seite.size(), 8 * 1024 * 1024);
  EXPECT_LT(seite.size(), 9 * 1024 * 1024);

  const qint64 vorher = StatusKb("VmRSS:");
  {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("5"); // the peak starts again from here
  }
  const auto f = Fehler(QStringLiteral("a"), "DataService", "Lesen", {S("AAbfrage", QStringLiteral(R"({"tabelle":"kunden"})"))});
  EXPECT_EQ(f.first, QStringLiteral("EERPUngueltigeAnfrage"));
  EXPECT_EQ(f.second, QStringLiteral("Die Antwort wäre größer als 60 MiB; bitte seitenweise lesen (\"limit\")."));
  const qint64 spitze = StatusKb("VmHWM:");
  ASSERT_GT(vorher, 0);
  ASSERT_GT(spitze, 0);
#if !defined(__SANITIZE_ADDRESS__)
  // The answer text (60 MiB, twice that while its buffer grows) and one row: well under 200 MiB.
  EXPECT_LT(spitze - vorher, 200 * 1024) << "peak " << spitze << " kB, before " << vorher << " kB";
#endif
  std::printf("Lesen ueber 80 MiB: Spitze %lld kB ueber %lld kB\n", static_cast<long long>(spitze - vorher), static_cast<long long>(vorher));
}

// The SQL of read-only work has a time budget: past it the call ends with a clear message and its
// connection serves the next call. A searched text is bounded, since one LIKE over a long text runs
// inside a single step that no budget stops.
TEST_F(ServerLast, LesendeArbeitHatEinZeitbudget)
{
  LangeKunden(40, 100000);
  const auto anzahl = [&](const QString &AClient, const QString &ASuche) {
    return Rufen(AClient, "TabellenService", "Anzahl",
                 {S("AModul", QStringLiteral("kunden")), S("AFilterFeld", {}), S("AFilterWert", {}), S("ASuche", ASuche),
                  S("ASuchSpalten", QStringLiteral("name"))});
  };
  const auto zuLang = Fehler(QStringLiteral("a"), "TabellenService", "Anzahl",
                             {S("AModul", QStringLiteral("kunden")), S("AFilterFeld", {}), S("AFilterWert", {}),
                              S("ASuche", QString(501, QLatin1Char('x'))), S("ASuchSpalten", QStringLiteral("name"))});
  EXPECT_EQ(zuLang.second, QStringLiteral("Der Suchtext ist zu lang (höchstens 500 Zeichen)."));

  TServerOptionen o;
  o.SitzungAblaufMs = 3600000;
  o.LeseZeitLimitMs = 1000;
  FDienste = std::make_unique<TDienste>(*FDb, o);
  FDienste->Uhr = [this] { return FJetzt; };
  ASSERT_TRUE(Anmelden(QStringLiteral("c"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  QElapsedTimer t;
  t.start();
  const auto f = Fehler(QStringLiteral("c"), "TabellenService", "Anzahl",
                        {S("AModul", QStringLiteral("kunden")), S("AFilterFeld", {}), S("AFilterWert", {}),
                         S("ASuche", QString(499, QLatin1Char('x')) + QLatin1Char('y')), S("ASuchSpalten", QStringLiteral("name"))});
  const qint64 ms = t.elapsed();
  EXPECT_EQ(f.first, QStringLiteral("EERPServerFehler"));
  EXPECT_EQ(f.second, QStringLiteral("Die Abfrage dauerte zu lange (höchstens 1 s); bitte enger eingrenzen."));
  EXPECT_GE(ms, 1000);
  // Without the budget the search runs for many seconds over these rows; 6 s leaves a loaded
  // machine room.
  EXPECT_LT(ms, 6000 * kZeitFaktor) << "a few rows' comparisons past the budget at most";
  // The pooled connection answers the next read, its snapshot and budget fresh.
  EXPECT_EQ(anzahl(QStringLiteral("c"), QStringLiteral("xxx")).ReadInteger(QStringLiteral("Result")), 40);
}
