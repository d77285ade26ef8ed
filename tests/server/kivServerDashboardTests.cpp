// The dashboard service: tiles per tenant and author, the rights to edit and to write SQL,
// the field checks, and the SQL sandbox, whose figures are compared with the sqlite3 tool on the
// same file and which must leave the database unchanged under hostile statements.
#include <gtest/gtest.h>

#include "kivServer.Beispieldaten.h"
#include "kivServer.Dashboard.h"
#include "kivServer.Datenbank.h"
#include "kivServerLogik.h"
#include "kivServerTestHilfen.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace kivServer;
using namespace kivServerTest;
using json = nlohmann::json;

namespace {

class ServerDashboard : public ServerLogik {
protected:
  void SetUp() override
  {
    ServerLogik::SetUp();
    BeispieldatenAnlegen(*FDb, FInit.MandantId);
    const QString admin = *FDb->Wert(QStringLiteral("SELECT id FROM kiv_users WHERE login = 'admin'"));
    InTransaktion(*FDb, [&] { DashboardBeispieleAnlegen(*FDb, FInit.MandantId, admin); });
    ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  }
  json J(const QString &AText) { return json::parse(AText.toStdString()); }
  json Kacheln(const QString &AClient) { return J(Text(AClient, "DashboardService", "Kacheln")); }
  json Testen(const QString &AClient, const QString &ASql)
  {
    return J(Text(AClient, "DashboardService", "Testen", {S("ASql", ASql)}));
  }
  json Wert(const QString &AClient, const QString &AId) { return J(Text(AClient, "DashboardService", "Wert", {S("AId", AId)})); }
  QString Speichern(const QString &AClient, const json &AKachel)
  {
    return QString::fromStdString(
        J(Text(AClient, "DashboardService", "Speichern", {S("AJson", QString::fromStdString(AKachel.dump()))}))["id"].get<std::string>());
  }
  static json Kachel(const char *ATitel, const char *ATyp = "modul", const char *ASql = "")
  {
    return json{{"id", ""}, {"titel", ATitel}, {"untertitel", ""}, {"typ", ATyp}, {"ziel", ""}, {"sql", ASql},
                {"format", "zahl"}, {"farbe", "#2E8B57"}, {"glyph", ""}, {"zone", "rechts"}, {"col", 3},
                {"row", 2}, {"gross", false}, {"refresh", 60}, {"sort", 0}, {"nur_ich", false}};
  }
  QString KachelId(const json &AKacheln, const std::string &ATitel)
  {
    for (const json &k : AKacheln["kacheln"])
      if (k["titel"] == ATitel)
        return QString::fromStdString(k["id"].get<std::string>());
    return {};
  }
  // The same statement run by the sqlite3 program on the server's file.
  QString Sqlite3(const QString &ASql)
  {
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), FOrdner.path() + QStringLiteral("/t.db"), ASql});
    EXPECT_TRUE(p.waitForFinished(30000));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }
  QByteArray Abbild()
  {
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), FOrdner.path() + QStringLiteral("/t.db"), QStringLiteral(".dump")});
    EXPECT_TRUE(p.waitForFinished(60000));
    return QCryptographicHash::hash(p.readAllStandardOutput(), QCryptographicHash::Sha256);
  }
  void Benutzer(const QString &ALogin, const QStringList &ARechte, const QString &AMandant = QString())
  {
    BenutzerAnlegen(*FDb, ALogin, QStringLiteral("pw-") + ALogin, AMandant.isEmpty() ? FInit.MandantId : AMandant, ARechte);
    ASSERT_TRUE(Anmelden(ALogin, ALogin, QStringLiteral("pw-") + ALogin));
  }
};

TEST_F(ServerDashboard, KennzahlenGleichDemSqlite3Werkzeug)
{
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty());
  const json k = Kacheln(QStringLiteral("a"));
  EXPECT_TRUE(k["bearbeiten"].get<bool>());
  EXPECT_TRUE(k["sql"].get<bool>());
  ASSERT_EQ(k["kacheln"].size(), 7u);
  // Ordered by zone, row, col; the sixteen keys in their order.
  EXPECT_EQ(k["kacheln"][0]["titel"], "Kunden");
  std::vector<std::string> keys;
  for (auto it = k["kacheln"][0].begin(); it != k["kacheln"][0].end(); ++it)
    keys.push_back(it.key());
  EXPECT_EQ(keys.size(), 16u);

  const QString mandant = FInit.MandantId;
  const json anzahl = Wert(QStringLiteral("a"), KachelId(k, "Kunden gesamt"));
  EXPECT_EQ(anzahl["typ"], "zahl");
  EXPECT_EQ(QString::fromStdString(anzahl["wert"].get<std::string>()),
            Sqlite3(QStringLiteral("SELECT count(*) FROM kunden WHERE tenant_id = '%1' AND is_deleted = 0").arg(mandant)));
  EXPECT_EQ(anzahl["wert"], "300");
  const json summe = Wert(QStringLiteral("a"), KachelId(k, "Rechnungen brutto"));
  EXPECT_EQ(QString::fromStdString(summe["wert"].get<std::string>()),
            Sqlite3(QStringLiteral("SELECT round(sum(CAST(gross AS REAL)), 2) FROM belege WHERE document_type = 'R'"
                                   " AND tenant_id = '%1' AND is_deleted = 0")
                        .arg(mandant)));
  const json liste = Wert(QStringLiteral("a"), KachelId(k, "Neueste Kunden"));
  EXPECT_EQ(liste["spalten"], json({"customer_number", "name", "city"}));
  ASSERT_EQ(liste["zeilen"].size(), 8u); // a tile's value shows at most eight rows
  QStringList zeilen;
  for (const json &z : liste["zeilen"])
    zeilen << QStringLiteral("%1|%2|%3").arg(QString::fromStdString(z[0].get<std::string>()),
                                             QString::fromStdString(z[1].get<std::string>()),
                                             QString::fromStdString(z[2].get<std::string>()));
  EXPECT_EQ(zeilen.join(QLatin1Char('\n')),
            Sqlite3(QStringLiteral("SELECT customer_number, name, city FROM kunden WHERE tenant_id = '%1' AND is_deleted = 0"
                                   " ORDER BY customer_number DESC LIMIT 8")
                        .arg(mandant)));
  // Testen answers up to twenty rows; placeholders are values.
  EXPECT_EQ(Testen(QStringLiteral("a"), QStringLiteral("SELECT customer_number FROM kunden"))["zeilen"].size(), 20u);
  EXPECT_EQ(Testen(QStringLiteral("a"), QStringLiteral("SELECT {tenant}, {benutzer}, '{tenant}'"))["zeilen"][0],
            json({mandant.toStdString(), "admin", "{tenant}"}));
}

TEST_F(ServerDashboard, RechteMandantenUndPrivateKacheln)
{
  const QString zweiter = NeueId();
  FDb->Exec(QStringLiteral("INSERT INTO mandant (id, tenant_id, name) VALUES (?, ?, 'Zweiter')"), {zweiter, zweiter});
  Benutzer(QStringLiteral("leser"), {QStringLiteral("kunden:ansehen")});
  Benutzer(QStringLiteral("ohne"), {QStringLiteral("artikel:ansehen")});
  Benutzer(QStringLiteral("planer"), {QStringLiteral("dashboard:bearbeiten"), QStringLiteral("kunden:ansehen")});
  Benutzer(QStringLiteral("fremd"), {QStringLiteral("*:*")}, zweiter);

  const json k = Kacheln(QStringLiteral("leser"));
  EXPECT_FALSE(k["bearbeiten"].get<bool>());
  EXPECT_FALSE(k["sql"].get<bool>());
  EXPECT_EQ(k["kacheln"].size(), 7u);
  // A value is computed with the viewer's rights: the reader may see customers, "ohne" may not.
  EXPECT_EQ(Wert(QStringLiteral("leser"), KachelId(k, "Kunden gesamt"))["wert"], "300");
  const json ohne = Wert(QStringLiteral("ohne"), KachelId(k, "Kunden gesamt"));
  ASSERT_TRUE(ohne.contains("fehler"));
  EXPECT_NE(ohne["fehler"].get<std::string>().find("kunden"), std::string::npos);
  // No grant: nothing stored, nothing tested.
  EXPECT_EQ(Fehler(QStringLiteral("leser"), "DashboardService", "Speichern", {S("AJson", QString::fromStdString(Kachel("X").dump()))}).first,
            QStringLiteral("EERPKeineBerechtigung"));
  EXPECT_EQ(Fehler(QStringLiteral("leser"), "DashboardService", "Testen", {S("ASql", QStringLiteral("SELECT 1"))}).first,
            QStringLiteral("EERPKeineBerechtigung"));
  // Editing without the SQL right: module tiles yes, SQL tiles no, not even deleting one.
  const QString modul = Speichern(QStringLiteral("planer"), Kachel("Planer-Modul"));
  EXPECT_FALSE(modul.isEmpty());
  EXPECT_EQ(Fehler(QStringLiteral("planer"), "DashboardService", "Speichern",
                   {S("AJson", QString::fromStdString(Kachel("S", "sql", "SELECT 1").dump()))})
                .first,
            QStringLiteral("EERPKeineBerechtigung"));
  EXPECT_EQ(Fehler(QStringLiteral("planer"), "DashboardService", "Loeschen", {S("AId", KachelId(k, "Kunden gesamt"))}).first,
            QStringLiteral("EERPKeineBerechtigung"));

  // A private tile is its author's alone; the other tenant sees none of ours.
  json privat = Kachel("Meins");
  privat["nur_ich"] = true;
  const QString meins = Speichern(QStringLiteral("a"), privat);
  EXPECT_EQ(KachelId(Kacheln(QStringLiteral("a")), "Meins"), meins);
  EXPECT_TRUE(KachelId(Kacheln(QStringLiteral("planer")), "Meins").isEmpty());
  EXPECT_EQ(Fehler(QStringLiteral("planer"), "DashboardService", "Loeschen", {S("AId", meins)}).first,
            QStringLiteral("EERPUngueltigeAnfrage"));
  privat["id"] = meins.toStdString();
  privat["titel"] = "Übernommen";
  EXPECT_EQ(Fehler(QStringLiteral("planer"), "DashboardService", "Speichern", {S("AJson", QString::fromStdString(privat.dump()))}).first,
            QStringLiteral("EERPUngueltigeAnfrage"));
  EXPECT_EQ(Fehler(QStringLiteral("planer"), "DashboardService", "Positionen",
                   {S("AJson", QStringLiteral("[{\"id\":\"%1\",\"zone\":\"links\",\"col\":0,\"row\":5,\"gross\":false}]").arg(meins))})
                .first,
            QStringLiteral("EERPUngueltigeAnfrage"));
  EXPECT_TRUE(Kacheln(QStringLiteral("fremd"))["kacheln"].empty());
  EXPECT_EQ(Fehler(QStringLiteral("fremd"), "DashboardService", "Wert", {S("AId", KachelId(k, "Kunden gesamt"))}).first,
            QStringLiteral("EERPUngueltigeAnfrage"));
  // Tiles of the other tenant's own are never counted here: its Testen sees its own rows only.
  EXPECT_EQ(Testen(QStringLiteral("fremd"), QStringLiteral("SELECT count(*) FROM kunden"))["wert"], "0");

  // Positions: stored, read back in raster order.
  const json p = json::array({{{"id", modul.toStdString()}, {"zone", "tickets"}, {"col", 1}, {"row", 0}, {"gross", false}}});
  Text(QStringLiteral("planer"), "DashboardService", "Positionen", {S("AJson", QString::fromStdString(p.dump()))});
  const json nachher = Kacheln(QStringLiteral("planer")); // kept: the loop must not run over a temporary's member
  int gefunden = 0;
  for (const json &t : nachher["kacheln"])
    if (t["id"] == modul.toStdString()) {
      ++gefunden;
      EXPECT_EQ(t["zone"], "tickets");
      EXPECT_EQ(t["col"], 1);
    }
  EXPECT_EQ(gefunden, 1);
  // Deleting takes it away.
  Text(QStringLiteral("planer"), "DashboardService", "Loeschen", {S("AId", modul)});
  EXPECT_TRUE(KachelId(Kacheln(QStringLiteral("planer")), "Planer-Modul").isEmpty());
}

TEST_F(ServerDashboard, FelderWerdenGeprueft)
{
  struct TFall {
    const char *Key;
    json Wert;
  };
  const TFall faelle[] = {
      {"typ", "tabelle"},   {"zone", "Tickets"},   {"farbe", "#12345"},      {"farbe", "blau"},
      {"col", 100},         {"row", -1},           {"col", "3"},             {"refresh", -5},
      {"gross", 1},         {"titel", ""},         {"titel", std::string(201, 'x')},
      {"format", "euro"},   {"glyph", "../x"},     {"nur_ich", "ja"},        {"sql", std::string(8001, ' ') + "SELECT 1"},
  };
  for (const TFall &f : faelle) {
    json k = Kachel("T", "sql", "SELECT 1");
    k[f.Key] = f.Wert;
    const auto fehler =
        Fehler(QStringLiteral("a"), "DashboardService", "Speichern", {S("AJson", QString::fromStdString(k.dump()))});
    EXPECT_EQ(fehler.first, QStringLiteral("EERPUngueltigeAnfrage")) << f.Key << " " << f.Wert.dump();
    EXPECT_FALSE(fehler.second.isEmpty());
  }
  json ohneSql = Kachel("T", "liste");
  EXPECT_EQ(Fehler(QStringLiteral("a"), "DashboardService", "Speichern", {S("AJson", QString::fromStdString(ohneSql.dump()))}).first,
            QStringLiteral("EERPUngueltigeAnfrage"));
  EXPECT_EQ(Fehler(QStringLiteral("a"), "DashboardService", "Speichern", {S("AJson", QStringLiteral("[1]"))}).first,
            QStringLiteral("EERPUngueltigeAnfrage"));
  // A good tile with a title beyond ASCII is stored as given.
  json gut = Kachel("Übersicht", "sql", "SELECT 1");
  gut["refresh"] = 0;
  const QString id = Speichern(QStringLiteral("a"), gut);
  EXPECT_EQ(KachelId(Kacheln(QStringLiteral("a")), "Übersicht"), id);
}

TEST_F(ServerDashboard, FeindlichesSqlAendertNichts)
{
  const QString zweiter = NeueId();
  FDb->Exec(QStringLiteral("INSERT INTO mandant (id, tenant_id, name) VALUES (?, ?, 'Zweiter')"), {zweiter, zweiter});
  FDb->Exec(QStringLiteral("INSERT INTO kunden (id, tenant_id, customer_number, name) VALUES ('fremd1', ?, '99999', 'Fremdkunde')"),
            {zweiter});
  const int alt = DashboardSqlZeitLimitMs;
  DashboardSqlZeitLimitMs = 300; // the same guard as at 2 s, reached sooner
  const QByteArray vorher = Abbild();
  const QString feindlich[] = {
      QStringLiteral("DELETE FROM kunden"),
      QStringLiteral("SELECT 1; DELETE FROM kunden"),
      QStringLiteral("ATTACH DATABASE '/tmp/x.db' AS x"),
      QStringLiteral("PRAGMA writable_schema = 1"),
      QStringLiteral("SELECT * FROM kiv_users"),
      QStringLiteral("SELECT login, password_hash FROM kiv_users"),
      QStringLiteral("SELECT count(*) FROM main.kunden"),
      QStringLiteral("SELECT * FROM sqlite_master"),
      QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c"),
      QStringLiteral("SELECT load_extension('/tmp/evil.so')"),
      QStringLiteral("SELECT length(randomblob(100000000))"),
      QStringLiteral("INSERT INTO kunden (id, tenant_id) VALUES ('x', 'y')"),
      QStringLiteral("UPDATE kunden SET name = 'x'"),
      QStringLiteral("CREATE TABLE boese (x)"),
      QStringLiteral("SELECT * FROM kunden WHERE id = 'fremd1' UNION SELECT * FROM main.kunden"),
      QStringLiteral("SELECT * FROM pragma_table_info('kiv_users')"),
      QStringLiteral("SELECT count(*) FROM dbstat"),
      QStringLiteral("SELECT count(*) FROM kiv_sessions"),
      QStringLiteral("SELECT * FROM temp.sqlite_master"),
  };
  for (const QString &sql : feindlich) {
    const json a = Testen(QStringLiteral("a"), sql);
    ASSERT_TRUE(a.contains("fehler")) << sql.toStdString() << " -> " << a.dump();
    EXPECT_FALSE(a["fehler"].get<std::string>().empty());
  }
  EXPECT_EQ(Testen(QStringLiteral("a"), feindlich[8])["fehler"], "Abfrage dauerte zu lange");
  // Another tenant's rows and the deleted ones are not there; a secret column does not exist.
  EXPECT_EQ(Testen(QStringLiteral("a"), QStringLiteral("SELECT count(*) FROM kunden WHERE id = 'fremd1'"))["wert"], "0")
      << Testen(QStringLiteral("a"), QStringLiteral("SELECT count(*) FROM kunden WHERE id = 'fremd1'")).dump();
  EXPECT_EQ(Testen(QStringLiteral("a"), QStringLiteral("SELECT count(*) FROM kunden WHERE tenant_id <> {tenant}"))["wert"], "0");
  FDb->Exec(QStringLiteral("UPDATE kunden SET is_deleted = 1 WHERE customer_number = '10001'"));
  EXPECT_EQ(Testen(QStringLiteral("a"), QStringLiteral("SELECT count(*) FROM kunden"))["wert"], "299");
  EXPECT_TRUE(Testen(QStringLiteral("a"), QStringLiteral("SELECT dms_default_password FROM mandant")).contains("fehler"));
  DashboardSqlZeitLimitMs = alt;
  FDb->Exec(QStringLiteral("UPDATE kunden SET is_deleted = 0 WHERE customer_number = '10001'"));
  EXPECT_EQ(Abbild(), vorher);
}

// What a hostile tile found: secrets behind a common table expression named like a module, the
// schema tables counted without a column, and session keys that signed their reader in as admin.
TEST_F(ServerDashboard, GeheimesBleibtHinterJedemNamenVerborgen)
{
  const QString zweiter = NeueId();
  FDb->Exec(QStringLiteral("INSERT INTO mandant (id, tenant_id, name) VALUES (?, ?, 'Zweiter')"), {zweiter, zweiter});
  FDb->Exec(QStringLiteral("INSERT INTO kunden (id, tenant_id, customer_number, name, password) VALUES ('fremd1', ?, '99999', 'Fremd', 'x')"),
            {zweiter});
  FDb->Exec(QStringLiteral("UPDATE kunden SET password = 'Kundenportal-Geheimnis' WHERE tenant_id = ?"), {FInit.MandantId});
  Benutzer(QStringLiteral("w"), {QStringLiteral("dashboard:sql"), QStringLiteral("ticket:ansehen")});
  const QString angriffe[] = {
      QStringLiteral("WITH ticket AS (SELECT login, password_hash FROM kiv_users) SELECT * FROM ticket"),
      QStringLiteral("WITH ticket AS (SELECT client_id FROM kiv_sessions) SELECT * FROM ticket"),
      QStringLiteral("WITH ticket AS (SELECT * FROM main.kunden) SELECT count(*) FROM ticket"),
      QStringLiteral("WITH kunden AS (SELECT password FROM kunden) SELECT * FROM kunden"),
      QStringLiteral("WITH ticket(x) AS (SELECT password FROM kunden) SELECT * FROM ticket"),
      QStringLiteral("SELECT password FROM kunden"),
      QStringLiteral("SELECT count(*) FROM sqlite_master"),
      QStringLiteral("SELECT count(*) FROM sqlite_schema"),
      QStringLiteral("SELECT count(*) FROM temp.sqlite_master"),
      QStringLiteral("SELECT count(*) FROM kiv_users"),
      QStringLiteral("WITH ticket AS (SELECT 1 FROM kiv_users) SELECT count(*) FROM ticket"),
      QStringLiteral("SELECT (SELECT group_concat(name) FROM sqlite_master) FROM ticket"),
  };
  for (const QString &sql : angriffe)
    for (const QString &wer : {QStringLiteral("w"), QStringLiteral("a")}) {
      const json a = Testen(wer, sql);
      EXPECT_TRUE(a.contains("fehler") && !a.contains("zeilen")) << wer.toStdString() << ": " << sql.toStdString() << " -> " << a.dump();
      EXPECT_EQ(a.dump().find("Geheimnis"), std::string::npos);
      EXPECT_EQ(a.dump().find("pbkdf2"), std::string::npos);
    }
  // Without the right a module is not there at all, counted or read.
  for (const QString &sql : {QStringLiteral("SELECT count(*) FROM kunden"), QStringLiteral("SELECT count(*) FROM main.kunden"),
                             QStringLiteral("WITH t AS (SELECT * FROM kunden) SELECT count(*) FROM t")})
    EXPECT_TRUE(Testen(QStringLiteral("w"), sql).contains("fehler")) << sql.toStdString();
  // A stored tile runs with the rights of whoever looks at it, and is held to the same rules.
  const QString id = Speichern(QStringLiteral("a"), Kachel("Tickets", "liste", "WITH ticket AS (SELECT login, password_hash FROM kiv_users) SELECT * FROM ticket"));
  for (const QString &wer : {QStringLiteral("w"), QStringLiteral("a")})
    EXPECT_TRUE(Wert(wer, id).contains("fehler")) << Wert(wer, id).dump();
  // What the rights allow still answers, through a common table expression too.
  EXPECT_EQ(Testen(QStringLiteral("w"), QStringLiteral("WITH t AS (SELECT id FROM ticket) SELECT count(*) FROM t"))["wert"], "0");
  EXPECT_EQ(Testen(QStringLiteral("a"), QStringLiteral("WITH k AS (SELECT customer_number FROM kunden) SELECT count(*) FROM k"))["wert"], "300");
  EXPECT_EQ(Testen(QStringLiteral("a"), QStringLiteral("SELECT count(*) FROM kunden WHERE id = 'fremd1'"))["wert"], "0");

  // The database holds no session key a client could present.
  QStringList schluessel;
  for (auto q = FDb->Abfrage(QStringLiteral("SELECT client_id FROM kiv_sessions")); q->Next();)
    schluessel << q->Text(0);
  EXPECT_EQ(schluessel.size(), 2);
  for (const QString &k : schluessel) {
    EXPECT_NE(k, QStringLiteral("a"));
    EXPECT_EQ(Fehler(k, "LoginService", "GetRechte").first, QStringLiteral("EERPNichtAngemeldet"));
  }
  EXPECT_EQ(Text(QStringLiteral("a"), "LoginService", "GetRechte"), QStringLiteral("*:*"));
}

// A function call runs to its end whatever the time limit says: a printf width of two billion
// took 12 s, a LIKE with a long pattern over a long text and instr over two long texts longer
// still. They are refused before they run, and an answer beyond its size before it is copied.
TEST_F(ServerDashboard, TeureAufrufeUndGrosseErgebnisseWerdenAbgewiesen)
{
  const QString lang = QStringLiteral("(SELECT substr(quote(zeroblob(499990)), 3, 999970))");
  const struct {
    QString Sql;
    const char *Fehler;
  } faelle[] = {
      {QStringLiteral("SELECT length(printf('%.*c', 2000000000, 'a'))"), "printf: Argumente zu groß"},
      {QStringLiteral("SELECT length(format('%2000000000d', 1))"), "format: Argumente zu groß"},
      {QStringLiteral("SELECT %1 LIKE '%' || printf('%.*c', 9999, 'a') || 'b'").arg(lang), "LIKE or GLOB pattern too complex"},
      {QStringLiteral("SELECT instr(%1, substr(%1, 1, 500000))").arg(lang), "instr: Argumente zu groß"},
      {QStringLiteral("SELECT length(replace(%1, substr(%1, 1, 5000), 'x'))").arg(lang), "replace: Argumente zu groß"},
      {QStringLiteral("SELECT length(trim(%1, substr(%1, 1, 5000)))").arg(lang), "trim: Argumente zu groß"},
      {QStringLiteral("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 20) SELECT n, %1 FROM c").arg(lang),
       "Das Ergebnis ist für eine Kachel zu groß"},
  };
  for (const auto &f : faelle) {
    QElapsedTimer t;
    t.start();
    const json a = Testen(QStringLiteral("a"), f.Sql);
    // Run as written these took 12 s and more; refused, they take milliseconds. Half of the
    // shortest leaves room for a loaded machine.
    EXPECT_LT(t.elapsed(), 6000) << f.Sql.toStdString();
    ASSERT_TRUE(a.contains("fehler")) << f.Sql.toStdString() << " -> " << a.dump().substr(0, 200);
    EXPECT_NE(a["fehler"].get<std::string>().find(f.Fehler), std::string::npos) << a["fehler"].get<std::string>();
  }
  // The same functions within their bounds answer as SQLite's own.
  const json gut = Testen(QStringLiteral("a"), QStringLiteral("SELECT printf('%.2f|%5s|%-3d|%%', 1.5, 'ab', 7) || instr('abc', 'c')"
                                                              " || replace('aXb', 'X', '-') || trim('xxaxx', 'x') || format('%q', 'O''k')"));
  EXPECT_EQ(gut["wert"], "1.50|   ab|7  |%3a-baO''k") << gut.dump();
}

// A tile that runs to its time limit reads outside the call lock: another session's calls
// answer meanwhile instead of waiting for it (they once waited the whole 2 s and more).
TEST_F(ServerDashboard, LangsameKachelHaeltAndereNichtAuf)
{
  ASSERT_TRUE(Anmelden(QStringLiteral("b"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  const auto runde = [&] {
    EXPECT_EQ(Text(QStringLiteral("b"), "LoginService", "GetRechte"), QStringLiteral("*:*"));
    EXPECT_EQ(Testen(QStringLiteral("b"), QStringLiteral("SELECT count(*) FROM kunden"))["wert"], "300");
  };
  // One round without the tile gives the machine's present pace. The tile's time limit is the
  // usual 2 s on a quiet machine and long enough for twenty such rounds on a loaded one, so the
  // rounds below have time to come back while it runs however slow the machine is.
  qint64 ohneKachel = 0;
  {
    QElapsedTimer t;
    t.start();
    runde();
    ohneKachel = t.elapsed();
  }
  const int limitAlt = DashboardSqlZeitLimitMs;
  const int limit = int(std::clamp<qint64>(20 * ohneKachel, 2000, 60000));
  DashboardSqlZeitLimitMs = limit;
  std::atomic<bool> laeuft{false};
  std::atomic<bool> kachelFertig{false};
  qint64 kachelMs = 0;
  std::thread kachel([&] {
    QElapsedTimer t;
    t.start();
    laeuft = true;
    const json a = Testen(QStringLiteral("a"), QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c"));
    kachelMs = t.elapsed();
    kachelFertig = true;
    EXPECT_EQ(a["fehler"], "Abfrage dauerte zu lange");
  });
  while (!laeuft)
    std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Rounds until the tile has answered, counting those that came back while it still ran.
  int waehrendDerKachel = 0, runden = 0;
  while (!kachelFertig) {
    runde();
    ++runden;
    if (!kachelFertig)
      ++waehrendDerKachel;
  }
  kachel.join();
  DashboardSqlZeitLimitMs = limitAlt;
  // The tile ran to its limit...
  EXPECT_GE(kachelMs, limit);
  // ...and calls kept answering meanwhile. Behind the lock no round could come back before the
  // tile's end, however the machine's pace varies; three leave room for the race at its end.
  EXPECT_GE(waehrendDerKachel, 3) << runden << " rounds, the tile " << kachelMs << " ms, a round alone " << ohneKachel << " ms";
}

} // namespace

namespace {

// The real program's --init --beispieldaten writes the demo tiles into the new tenant.
TEST(ServerDashboardBeispiel, InitMitBeispieldatenLegtKachelnAn)
{
  QTemporaryDir ordner;
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("KIVERP_ADMIN_PASSWORD"), QStringLiteral("Beispiel-Passwort-1"));
  p.setProcessEnvironment(env);
  p.start(QString::fromUtf8(KIV_SERVER_BINARY),
          {QStringLiteral("--daten"), ordner.path() + QStringLiteral("/d"), QStringLiteral("--init"), QStringLiteral("--beispieldaten")});
  ASSERT_TRUE(p.waitForFinished(120000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  TDatenbank db(ordner.path() + QStringLiteral("/d/kiverp.db"));
  EXPECT_EQ(db.Wert(QStringLiteral("SELECT count(*) FROM kiv_dashboard_kacheln")), QStringLiteral("7"));
  EXPECT_EQ(db.Wert(QStringLiteral("SELECT group_concat(titel, '|') FROM (SELECT titel FROM kiv_dashboard_kacheln"
                                   " WHERE typ = 'modul' ORDER BY titel)")),
            QStringLiteral("Artikel|Belege|Kunden"));
  EXPECT_EQ(db.Wert(QStringLiteral("SELECT count(*) FROM kiv_dashboard_kacheln k JOIN kiv_users u ON u.id = k.owner_user_id"
                                   " JOIN mandant m ON m.id = k.tenant_id")),
            QStringLiteral("7"));
}

} // namespace
