// Requests an attacker would send, in process: JSON parameters nested far too deep, custom
// tables of another tenant, locks without rights, secret columns. Each group holds the classes
// of request, not only the one that was found first.
#include <gtest/gtest.h>

#include "kivServerLogik.h"
#include "kivServerTestHilfen.h"

#include "platform/rtl/Json.h"

#include <QElapsedTimer>

#include <nlohmann/json.hpp>

using namespace kivServerTest;
using json = nlohmann::json;

namespace {

class ServerFeindlich : public ServerLogik {
protected:
  void SetUp() override
  {
    ServerLogik::SetUp();
    BenutzerAnlegen(*FDb, QStringLiteral("ohne"), QStringLiteral("pw-ohne"), FInit.MandantId, {});
    ASSERT_TRUE(Anmelden(QStringLiteral("o"), QStringLiteral("ohne"), QStringLiteral("pw-ohne")));
    ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  }

  // A second tenant with a user whose only role lies there.
  QString MandantAnlegen(const QString &ANummer)
  {
    const QString id = NeueId();
    InTransaktion(*FDb, [&] {
      FDb->Exec(QStringLiteral("INSERT INTO mandant (id, tenant_id, tenant_number, name) VALUES (?, ?, ?, ?)"),
                {id, id, ANummer, QStringLiteral("Mandant ") + ANummer});
    });
    return id;
  }
};

QString Tief(int ATiefe, const QString &AInnen = QString()) { return QString(ATiefe, QLatin1Char('[')) + AInnen + QString(ATiefe, QLatin1Char(']')); }

} // namespace

// Every JSON parameter of every service refuses nesting beyond the limit before anything is
// built, with a clear error and before any rights check; the server keeps answering.
TEST_F(ServerFeindlich, TiefVerschachteltesJsonWirdVorDemAufbauAbgewiesen)
{
  const QString tief = Tief(100000);
  const QString inAbfrage = QStringLiteral(R"({"tabelle":"artikel","where":{"op":"=","spalte":"ean","wert":%1}})").arg(tief);
  const QString imCursor = QStringLiteral(R"({"tabelle":"artikel","sortierung":{"spalte":"ean"},"nach":{"wert":%1,"id":"x"}})").arg(tief);
  const QString inWerten = QStringLiteral(R"({"ean":%1})").arg(tief);
  const QString inFilter = QStringLiteral(R"([{"f":"ean","w":%1}])").arg(tief);
  struct Fall {
    const char *Dienst, *Op;
    std::vector<TParameter> Parameter;
  } faelle[] = {
      {"DataService", "Lesen", {S("AAbfrage", tief)}},
      {"DataService", "Lesen", {S("AAbfrage", inAbfrage)}},
      {"DataService", "Lesen", {S("AAbfrage", imCursor)}},
      {"DataService", "Anlegen", {S("AModul", QStringLiteral("artikel")), S("AId", QStringLiteral("x1")), S("AWerte", inWerten), B("AEntwurf", false)}},
      {"DataService", "Speichern", {S("AModul", QStringLiteral("artikel")), S("AId", QStringLiteral("x1")), I("ARowVersion", 0), S("AWerte", tief)}},
      {"TabellenService", "Anzahl", {S("AModul", QStringLiteral("artikel")), S("AFilterFeld", {}), S("AFilterWert", {}), S("ASuche", {}), S("ASuchSpalten", {}), S("AZusatzFilter", inFilter)}},
      {"TabellenService", "Gruppen", {S("AModul", QStringLiteral("artikel")), S("AFilter", inFilter), S("ASuche", {}), S("ASuchSpalten", {}), S("AGruppe", QStringLiteral("ean")), S("ASummen", {}), B("AAbsteigend", false), I("AMax", 10)}},
      {"TabellenService", "TabelleSpeichern", {S("ADefJson", QStringLiteral(R"({"name":"t","fields":%1})").arg(tief))}},
      {"DesignService", "SetDesign", {S("AModulId", QStringLiteral("artikel")), S("AJson", tief)}},
  };
  for (const Fall &f : faelle) {
    for (const char *client : {"o", "a"}) {
      const auto [klasse, text] = Fehler(QLatin1String(client), f.Dienst, f.Op, f.Parameter);
      EXPECT_EQ(klasse, QStringLiteral("EERPUngueltigeAnfrage")) << f.Dienst << "." << f.Op;
      EXPECT_TRUE(text.contains(QStringLiteral("zu tief verschachtelt (höchstens 64 Ebenen)"))) << text.toStdString();
    }
  }
  // Through the envelope as well, and the server answers the next call.
  TMessage m;
  m.InitializeRequest(QStringLiteral("kivERP"), QStringLiteral("DataService"), QStringLiteral("Lesen"));
  m.ClientId = QStringLiteral("o");
  m.WriteString(QStringLiteral("AAbfrage"), tief);
  int status = 0;
  const TMessage a = kivRemoting::Decode(FDienste->Bearbeiten(kivRemoting::Encode(m), status));
  EXPECT_EQ(status, 500);
  EXPECT_EQ(a.ErrorClass, QStringLiteral("EERPUngueltigeAnfrage"));
  EXPECT_FALSE(Text(QStringLiteral("a"), "DataService", "Lesen", {S("AAbfrage", QStringLiteral(R"({"tabelle":"artikel","limit":1})"))}).isEmpty());
}

// Just within the limit the text is read; the 64 levels are the limit of the whole text, and
// a text of 8 MiB of "[" is refused as too deep, not read as far as it goes.
TEST_F(ServerFeindlich, TiefeGrenzeGiltFuerDenGanzenText)
{
  const QString flach = QStringLiteral(R"({"tabelle":"artikel","where":{"op":"=","spalte":"ean","wert":%1},"limit":1})");
  // 62 array levels inside the two object levels: the where value is no text, so the data
  // service refuses it by its own rule, not by the nesting.
  auto f = Fehler(QStringLiteral("a"), "DataService", "Lesen", {S("AAbfrage", flach.arg(Tief(62, QStringLiteral("1"))))});
  EXPECT_FALSE(f.second.contains(QStringLiteral("verschachtelt"))) << f.second.toStdString();
  f = Fehler(QStringLiteral("a"), "DataService", "Lesen", {S("AAbfrage", flach.arg(Tief(63, QStringLiteral("1"))))});
  EXPECT_TRUE(f.second.contains(QStringLiteral("verschachtelt"))) << f.second.toStdString();

  f = Fehler(QStringLiteral("o"), "DataService", "Lesen", {S("AAbfrage", QString(8 << 20, QLatin1Char('[')))});
  EXPECT_TRUE(f.second.contains(QStringLiteral("zu tief verschachtelt"))) << f.second.toStdString();
  // Wide but shallow is plain JSON; the query names no table.
  QString breit = QStringLiteral("[");
  for (int i = 0; i < 100000; ++i)
    breit += QStringLiteral("[[]],");
  breit += QStringLiteral("1]");
  f = Fehler(QStringLiteral("o"), "DataService", "Lesen", {S("AAbfrage", breit)});
  EXPECT_EQ(f.second, QStringLiteral("Die Abfrage nennt keine Tabelle."));
}

// Custom tables belong to the tenant that defined them: another tenant neither sees nor
// changes them, and may use the same name for a table of its own.
TEST_F(ServerFeindlich, EigeneTabellenGehoerenIhremMandanten)
{
  const QString mandantB = MandantAnlegen(QStringLiteral("2"));
  BenutzerAnlegen(*FDb, QStringLiteral("b"), QStringLiteral("pw-b"), mandantB, {QStringLiteral("*:*")});
  ASSERT_TRUE(Anmelden(QStringLiteral("b"), QStringLiteral("b"), QStringLiteral("pw-b")));

  const QString defA = QStringLiteral(R"({"name":"versuche","caption":"Versuche A","fields":[{"name":"nummer"},{"name":"betrag","type":"dezimal"}]})");
  Text(QStringLiteral("a"), "TabellenService", "TabelleSpeichern", {S("ADefJson", defA)});
  Text(QStringLiteral("a"), "DataService", "Anlegen",
       {S("AModul", QStringLiteral("versuche")), S("AId", QStringLiteral("pa")), S("AWerte", QStringLiteral(R"({"nummer":"A-1"})")), B("AEntwurf", false)});

  // Nothing of A's table reaches B.
  EXPECT_EQ(json::parse(Text(QStringLiteral("b"), "TabellenService", "GetCustomTabellen").toStdString()), json::array());
  EXPECT_EQ(json::parse(Text(QStringLiteral("b"), "TabellenService", "FeldVorgaben").toStdString()), json::object());
  EXPECT_EQ(Fehler(QStringLiteral("b"), "DataService", "Lesen", {S("AAbfrage", QStringLiteral(R"({"tabelle":"versuche"})"))}).second,
            QStringLiteral("Unbekanntes Modul: versuche"));

  // B's table of the same name is B's alone; A's definition and row stay as they were.
  Text(QStringLiteral("b"), "TabellenService", "TabelleSpeichern",
       {S("ADefJson", QStringLiteral(R"({"name":"Versuche","caption":"Fremd","fields":[{"name":"titel"}]})"))});
  const json a = json::parse(Text(QStringLiteral("a"), "TabellenService", "GetCustomTabellen").toStdString());
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0]["caption"], "Versuche A");
  ASSERT_EQ(a[0]["fields"].size(), 2u);
  EXPECT_EQ(a[0]["fields"][0]["name"], "nummer");
  const json b = json::parse(Text(QStringLiteral("b"), "TabellenService", "GetCustomTabellen").toStdString());
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0]["caption"], "Fremd");
  ASSERT_EQ(b[0]["fields"].size(), 1u);
  const json vorgabenA = json::parse(Text(QStringLiteral("a"), "TabellenService", "FeldVorgaben").toStdString());
  ASSERT_TRUE(vorgabenA.contains("versuche"));
  EXPECT_EQ(vorgabenA["versuche"].size(), 1u);

  // Rows and columns stay apart: B reads none of A's rows and cannot write A's fields.
  const QString lesen = QStringLiteral(R"({"tabelle":"versuche"})");
  EXPECT_TRUE(json::parse(Text(QStringLiteral("b"), "DataService", "Lesen", {S("AAbfrage", lesen)}).toStdString())["zeilen"].empty());
  EXPECT_TRUE(Fehler(QStringLiteral("b"), "DataService", "Anlegen",
                     {S("AModul", QStringLiteral("versuche")), S("AId", QStringLiteral("pb")), S("AWerte", QStringLiteral(R"({"nummer":"B"})")),
                      B("AEntwurf", false)})
                  .second.startsWith(QStringLiteral("Unbekannte Spalte")));
  Text(QStringLiteral("b"), "DataService", "Anlegen",
       {S("AModul", QStringLiteral("versuche")), S("AId", QStringLiteral("pb")), S("AWerte", QStringLiteral(R"({"titel":"B"})")), B("AEntwurf", false)});
  const json zeilenA = json::parse(Text(QStringLiteral("a"), "DataService", "Lesen", {S("AAbfrage", lesen)}).toStdString())["zeilen"];
  ASSERT_EQ(zeilenA.size(), 1u);
  EXPECT_EQ(zeilenA[0][0], "pa");
  EXPECT_EQ(json::parse(Text(QStringLiteral("b"), "DataService", "Lesen", {S("AAbfrage", lesen)}).toStdString())["spalten"].size(), 14u);
}

// A database written when custom tables were shared keeps them for every tenant.
TEST_F(ServerFeindlich, GeteilteEigeneTabellenWerdenJeMandantUebernommen)
{
  const QString mandantB = MandantAnlegen(QStringLiteral("2"));
  InTransaktion(*FDb, [&] {
    FDb->Exec(QStringLiteral("DROP TABLE kiv_custom_tables"));
    FDb->Exec(QStringLiteral("CREATE TABLE kiv_custom_tables (name TEXT PRIMARY KEY NOT NULL COLLATE NOCASE, caption TEXT NOT NULL,"
                             " def_json TEXT NOT NULL, created_at_utc TEXT, updated_at_utc TEXT)"));
    FDb->Exec(QStringLiteral("INSERT INTO kiv_custom_tables VALUES ('alt', 'Alt', '{\"name\":\"alt\",\"caption\":\"Alt\",\"fields\":[]}', '', '')"));
  });
  SchemaAnlegen(*FDb);
  for (const QString &m : {FInit.MandantId, mandantB})
    EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT caption FROM kiv_custom_tables WHERE tenant_id = ? AND name = 'ALT'"), {m}).value_or(QString()),
              QStringLiteral("Alt"));
}

// Locking a record of a custom table needs the right to change that table, as for the
// catalogue's modules; renewing cannot keep a lock one was never given.
TEST_F(ServerFeindlich, SperrenEigenerTabellenBrauchenDasRechtZumAendern)
{
  Text(QStringLiteral("a"), "TabellenService", "TabelleSpeichern",
       {S("ADefJson", QStringLiteral(R"({"name":"versuche","fields":[{"name":"nummer"}]})"))});
  BenutzerAnlegen(*FDb, QStringLiteral("bearbeiter"), QStringLiteral("pw-be"), FInit.MandantId, {QStringLiteral("versuche:bearbeiten")});
  ASSERT_TRUE(Anmelden(QStringLiteral("be"), QStringLiteral("bearbeiter"), QStringLiteral("pw-be")));
  auto anfordern = [&](const char *AClient, const char *AModul) {
    return Fehler(QLatin1String(AClient), "SperrService", "Anfordern",
                  {S("AModul", QLatin1String(AModul)), S("AId", QStringLiteral("p1")), S("ARechner", QStringLiteral("pc")),
                   S("ATitel", QStringLiteral("t")), B("AErzwingen", false)});
  };
  for (const char *modul : {"versuche", "VERSUCHE", " Versuche ", "artikel"})
    EXPECT_EQ(anfordern("o", modul).first, QStringLiteral("EERPKeineBerechtigung")) << modul;
  EXPECT_TRUE(json::parse(Text(QStringLiteral("o"), "SperrService", "Erneuern").toStdString()).empty());
  EXPECT_TRUE(anfordern("be", "versuche").first.isEmpty());
  EXPECT_FALSE(json::parse(Text(QStringLiteral("o"), "SperrService", "Status", {S("AModul", QStringLiteral("versuche")), S("AId", QStringLiteral("p1"))})
                               .toStdString())["ok"]
                   .get<bool>());
  // Objects that are no table still take a lock with a session alone.
  EXPECT_TRUE(anfordern("o", "bericht_entwurf").first.isEmpty());
}

// Secret columns are written, never answered: a non-empty value is stored, an empty one or
// null keeps the stored value, and they can be neither filtered nor sorted on.
TEST_F(ServerFeindlich, GeheimeSpaltenSindNurSchreibbar)
{
  struct Fall {
    const char *Modul, *Spalte;
  } faelle[] = {{"kunden", "password"}, {"postfaecher", "password_new"}, {"relayserver", "password_new"}};
  for (const Fall &f : faelle) {
    const QString modul = QLatin1String(f.Modul), spalte = QLatin1String(f.Spalte);
    auto gespeichert = [&] {
      return FDb->Wert(QStringLiteral("SELECT %1 FROM %2 WHERE id = 'g1'").arg(Quote(spalte), Quote(modul))).value_or(QStringLiteral("<keine>"));
    };
    auto werte = [&](const QString &AWert) { return QStringLiteral(R"({"%1":%2})").arg(spalte, AWert); };
    Text(QStringLiteral("a"), "DataService", "Anlegen",
         {S("AModul", modul), S("AId", QStringLiteral("g1")), S("AWerte", werte(QStringLiteral("\"s3cret\""))), B("AEntwurf", false)});
    EXPECT_EQ(gespeichert(), QStringLiteral("s3cret")) << f.Modul;
    for (const char *leer : {"\"\"", "null"}) {
      EXPECT_TRUE(Ja(QStringLiteral("a"), "DataService", "Speichern",
                     {S("AModul", modul), S("AId", QStringLiteral("g1")), I("ARowVersion", 0), S("AWerte", werte(QLatin1String(leer)))}));
      EXPECT_EQ(gespeichert(), QStringLiteral("s3cret")) << f.Modul << " " << leer;
    }
    EXPECT_TRUE(Ja(QStringLiteral("a"), "DataService", "Speichern",
                   {S("AModul", modul), S("AId", QStringLiteral("g1")), I("ARowVersion", 0), S("AWerte", werte(QStringLiteral("\"neu\"")))}));
    EXPECT_EQ(gespeichert(), QStringLiteral("neu")) << f.Modul;

    const QString lesen = QStringLiteral(R"({"tabelle":"%1","where":{"op":"=","spalte":"id","wert":"g1"}})").arg(modul);
    const QString antwort = Text(QStringLiteral("a"), "DataService", "Lesen", {S("AAbfrage", lesen)});
    EXPECT_FALSE(antwort.contains(QStringLiteral("neu"))) << f.Modul;
    for (const QString &q : {QStringLiteral(R"({"tabelle":"%1","where":{"op":"=","spalte":"%2","wert":"neu"}})"),
                             QStringLiteral(R"({"tabelle":"%1","sortierung":{"spalte":"%2"}})")})
      EXPECT_TRUE(Fehler(QStringLiteral("a"), "DataService", "Lesen", {S("AAbfrage", q.arg(modul, spalte))}).second.startsWith(QStringLiteral("Unbekannte Spalte")));
  }
}

// Names that are not the table's, tables that are not the client's, ids that are no ids and
// values of the wrong kind are refused with a clear error and change nothing; a user without
// rights learns nothing of the rows.
TEST_F(ServerFeindlich, FremdeNamenUndWerteWerdenAbgewiesen)
{
  const QString vorher = FDb->Wert(QStringLiteral("SELECT count(*) || '/' || sum(row_version) FROM artikel")).value();
  const char *abfragen[] = {
      R"({"tabelle":"kiv_users"})",
      R"({"tabelle":"KIV_SESSIONS"})",
      R"({"tabelle":"sqlite_master"})",
      R"({"tabelle":"mandant"})",
      R"({"tabelle":"artikel; DROP TABLE artikel"})",
      R"({"tabelle":"artikel","where":{"op":"=","spalte":"ean\" OR 1=1 --","wert":"x"}})",
      R"({"tabelle":"artikel","where":{"op":"=","spalte":"tenant_id) OR (1","wert":"x"}})",
      R"({"tabelle":"artikel","where":{"op":"; DELETE FROM artikel","spalte":"ean","wert":"x"}})",
      R"({"tabelle":"artikel","where":{"op":"=","spalte":"ean","wert":{"a":1}}})",
      R"({"tabelle":"artikel","where":{"op":"like","spalte":"ean","wert":5}})",
      R"x({"tabelle":"artikel","sortierung":{"spalte":"ean DESC, (SELECT 1)"}})x",
      R"({"tabelle":"artikel","sortierung":{"spalte":"ean"},"nach":{"wert":"x"}})",
      R"({"tabelle":["artikel"]})",
      R"("artikel")",
  };
  for (const char *q : abfragen) {
    const auto [klasse, text] = Fehler(QStringLiteral("a"), "DataService", "Lesen", {S("AAbfrage", QLatin1String(q))});
    EXPECT_EQ(klasse, QStringLiteral("EERPUngueltigeAnfrage")) << q << " -> " << text.toStdString();
  }
  struct Schreiben {
    const char *Modul, *Id, *Werte;
  } schreiben[] = {
      {"artikel", "../x", R"({"ean":"1"})"},
      {"artikel", "", R"({"ean":"1"})"},
      {"artikel", "ok1", R"({"tenant_id":"anderer"})"},
      {"artikel", "ok1", R"({"row_version":"7"})"},
      {"artikel", "ok1", R"({"ean":1})"},
      {"artikel", "ok1", R"({"ean":"1","EAN":"2"})"},
      {"artikel", "ok1", R"({"gibt_es_nicht":"1"})"},
      {"kiv_users", "ok1", R"({"login":"x"})"},
      {"mandant", "ok1", R"({"name":"x"})"},
  };
  for (const Schreiben &w : schreiben) {
    const auto [klasse, text] = Fehler(QStringLiteral("a"), "DataService", "Anlegen",
                                       {S("AModul", QLatin1String(w.Modul)), S("AId", QLatin1String(w.Id)),
                                        S("AWerte", QLatin1String(w.Werte)), B("AEntwurf", false)});
    EXPECT_EQ(klasse, QStringLiteral("EERPUngueltigeAnfrage")) << w.Modul << " " << w.Werte << " -> " << text.toStdString();
  }
  // Without rights: refused for every operation, whether the table exists or not.
  for (const char *op : {"Lesen", "Anzahl"}) {
    const auto f = std::string(op) == "Lesen"
                       ? Fehler(QStringLiteral("o"), "DataService", "Lesen", {S("AAbfrage", QStringLiteral(R"({"tabelle":"artikel"})"))})
                       : Fehler(QStringLiteral("o"), "TabellenService", "Anzahl",
                                {S("AModul", QStringLiteral("artikel")), S("AFilterFeld", {}), S("AFilterWert", {}), S("ASuche", {}),
                                 S("ASuchSpalten", {})});
    EXPECT_EQ(f.first, QStringLiteral("EERPKeineBerechtigung")) << op;
  }
  EXPECT_EQ(Fehler(QStringLiteral("o"), "DataService", "Speichern",
                   {S("AModul", QStringLiteral("artikel")), S("AId", QStringLiteral("x")), I("ARowVersion", 0), S("AWerte", QStringLiteral("{}"))})
                .first,
            QStringLiteral("EERPKeineBerechtigung"));
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT count(*) || '/' || sum(row_version) FROM artikel")).value(), vorher);
}

// Failed sign-ins are slowed per address and per login, growing with each further failure; a
// fresh address with a fresh login is not, nor is a signed-in user's call. A right password
// still signs in after the wait, and clears the login's count.
TEST_F(ServerFeindlich, FehlgeschlageneAnmeldungenWerdenGebremst)
{
  // Steps of 500 ms keep the held and the free calls far apart on a loaded machine.
  FDienste->DrosselSchrittMs = 500;
  const auto anmelden = [&](const QString &AQuelle, const QString &ALogin, const QString &APasswort) {
    TMessage m;
    m.InitializeRequest(QStringLiteral("kivERP"), QStringLiteral("LoginService"), QStringLiteral("Login"));
    m.ClientId = QStringLiteral("c-") + AQuelle + ALogin;
    m.Write(QStringLiteral("AUserName"), ALogin);
    m.Write(QStringLiteral("APassword"), APasswort);
    QElapsedTimer t;
    t.start();
    const bool ok = FDienste->Ausfuehren(m, AQuelle).ReadBoolean(QStringLiteral("Result"));
    return std::make_pair(ok, t.elapsed());
  };
  const qint64 frei = anmelden(QStringLiteral("10.0.0.9"), QStringLiteral("frei"), QStringLiteral("x")).second;
  for (int i = 0; i < 6; ++i)
    EXPECT_FALSE(anmelden(QStringLiteral("10.0.0.1"), QStringLiteral("niemand"), QStringLiteral("falsch")).first);
  // Six failures: the next attempt of that address (any login) and of that login (any address)
  // waits three steps.
  EXPECT_GE(anmelden(QStringLiteral("10.0.0.1"), QStringLiteral("jemand"), QStringLiteral("x")).second, 1500);
  EXPECT_GE(anmelden(QStringLiteral("10.0.0.2"), QStringLiteral("niemand"), QStringLiteral("x")).second, 1500);
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(Text(QStringLiteral("a"), "LoginService", "GetRechte"), QStringLiteral("*:*"));
  EXPECT_LT(t.elapsed(), 1500);
  EXPECT_LT(anmelden(QStringLiteral("10.0.0.3"), QStringLiteral("frei2"), QStringLiteral("x")).second, frei + 1300);
  // The right password after failures of its login signs in, and the login's count is gone.
  for (int i = 0; i < 4; ++i)
    anmelden(QStringLiteral("10.0.0.4"), QStringLiteral("ohne"), QStringLiteral("falsch"));
  const auto richtig = anmelden(QStringLiteral("10.0.0.5"), QStringLiteral("ohne"), QStringLiteral("pw-ohne"));
  EXPECT_TRUE(richtig.first);
  EXPECT_GE(richtig.second, 500);
  EXPECT_LT(anmelden(QStringLiteral("10.0.0.6"), QStringLiteral("ohne"), QStringLiteral("pw-ohne")).second, frei + 1300);
}
