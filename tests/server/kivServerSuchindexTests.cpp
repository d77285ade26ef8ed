// The full-text search through its index: the hits must be exactly what a scan of every module
// row with LIKE finds, whatever way the rows were written, and an index made for an older column
// set or lost is rebuilt when the schema is set up again.
#include <gtest/gtest.h>

#include "kivServer.Datenbank.h"
#include "kivServer.Suchindex.h"
#include "kivServerLogik.h"

#include <QSet>

#include <stdexcept>

#include <nlohmann/json.hpp>

using namespace kivServer;
using namespace kivServerTest;
using json = nlohmann::json;

namespace {

class Suchindex : public ServerLogik {
protected:
  void SetUp() override
  {
    ServerLogik::SetUp();
    ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  }

  QSet<QString> Suche(const QString &AText)
  {
    const json j = json::parse(Text(QStringLiteral("a"), "SucheService", "Volltext", {S("AText", AText), S("AModul", QString()), I("ALimit", 1000)})
                                   .toStdString());
    QSet<QString> r;
    for (const auto &t : j["treffer"])
      r.insert(QString::fromStdString(t["modul"].get<std::string>() + "/" + t["id"].get<std::string>()));
    return r;
  }

  // The reference: every module table scanned with LIKE over its searchable columns, for the text
  // as the search reads it (a NUL is no character of a text).
  QSet<QString> Scan(QString AText)
  {
    AText.remove(QChar(0));
    QSet<QString> r;
    for (const TModulSchema &m : ModulSchemas()) {
      const QStringList spalten = SuchSpalten(m);
      if (spalten.isEmpty())
        continue;
      QStringList b;
      QVariantList w{FInit.MandantId};
      for (const QString &s : spalten) {
        b << Quote(s) + QStringLiteral(" LIKE ? ESCAPE '\\'");
        w << LikeMuster(AText);
      }
      const QString filter = m.Id == QLatin1String("mandant") ? QStringLiteral("id = ?") : QStringLiteral("tenant_id = ?");
      auto q = FDb->Abfrage(QStringLiteral("SELECT id FROM %1 WHERE %2 AND is_deleted = 0 AND (%3)").arg(Quote(m.Id), filter, b.join(QStringLiteral(" OR "))), w);
      while (q->Next())
        r.insert(m.Id + QLatin1Char('/') + q->Text(0));
    }
    return r;
  }

  void Anlegen(const char *AModul, const QString &AId, const QString &AWerte)
  {
    Text(QStringLiteral("a"), "DataService", "Anlegen", {S("AModul", QLatin1String(AModul)), S("AId", AId), S("AWerte", AWerte), B("AEntwurf", false)});
  }
  bool Speichern(const char *AModul, const QString &AId, const QString &AWerte)
  {
    const QString rv = FDb->Wert(QStringLiteral("SELECT row_version FROM %1 WHERE id = ?").arg(QLatin1String(AModul)), {AId}).value();
    return Ja(QStringLiteral("a"), "DataService", "Speichern",
              {S("AModul", QLatin1String(AModul)), S("AId", AId), I("ARowVersion", rv.toInt()), S("AWerte", AWerte)});
  }

  const QStringList FBegriffe{QStringLiteral("Quellwasser"), QStringLiteral("QUELL"),  QStringLiteral("Müller"),
                              QStringLiteral("MÜLLER"),      QStringLiteral("\"Zitat\""), QStringLiteral("50%"),
                              QStringLiteral("ab"),          QStringLiteral("x\x1fy"), QStringLiteral("Zweiter Wert"),
                              QStringLiteral("wasser Zw"),   QStringLiteral("Anfang"), QStringLiteral("deutsch"),
                              // A NUL once ended the query inside FTS5 ("unterminated string").
                              QStringLiteral("Null") + QChar(0) + QStringLiteral("Text"), QString(QChar(0)) + QStringLiteral("\"OR")};
};

TEST_F(Suchindex, TrefferGleichenDemScanUeberAlleSchreibwege)
{
  // Through the services, by plain SQL, in another tenant, deleted, changed and removed.
  Anlegen("kunden", QStringLiteral("k1"), QStringLiteral(R"({"name":"Quellwasser GmbH","city":"Müller-Stadt"})"));
  Anlegen("kunden", QStringLiteral("k2"), QStringLiteral(R"({"name":"Anfang","city":"mit \"Zitat\" drin"})"));
  Anlegen("artikel", QStringLiteral("a1"), QStringLiteral(R"({"article_number":"x","description":"Rabatt 50% ab sofort"})"));
  FDb->Exec(QStringLiteral("INSERT INTO artikel (id, tenant_id, article_number, description) VALUES ('a2', ?, 'quellwasser-2', 'Zweiter Wert')"),
            {FInit.MandantId});
  FDb->Exec(QStringLiteral("INSERT INTO artikel (id, tenant_id, article_number, description) VALUES ('a3', 'fremd', 'Quellwasser fremd', 'Zweiter Wert')"));
  FDb->Exec(QStringLiteral("INSERT INTO artikel (id, tenant_id, article_number, description, is_deleted) VALUES ('a4', ?, 'Quellwasser weg', '', 1)"),
            {FInit.MandantId});
  // Every trigram of "Quellwasser" but not the word: a candidate of the index, no hit.
  FDb->Exec(QStringLiteral("INSERT INTO artikel (id, tenant_id, article_number, description) VALUES ('a5', ?, 'Quellwand', 'Lwasser')"),
            {FInit.MandantId});
  FDb->Exec(QStringLiteral("INSERT INTO artikel (id, tenant_id, article_number, description) VALUES ('a6', ?, 'Null' || char(0) || 'Text', '')"),
            {FInit.MandantId});
  for (const QString &b : FBegriffe)
    EXPECT_EQ(Suche(b), Scan(b)) << qPrintable(b);
  EXPECT_TRUE(Suche(QStringLiteral("quellwasser")).contains(QStringLiteral("kunden/k1")));
  EXPECT_EQ(Suche(QStringLiteral("quellwasser")).size(), 2);

  // The name changes: the old text is no longer found, the new one is.
  ASSERT_TRUE(Speichern("kunden", QStringLiteral("k1"), QStringLiteral(R"({"name":"Bergquelle AG"})")));
  EXPECT_FALSE(Suche(QStringLiteral("Quellwasser")).contains(QStringLiteral("kunden/k1")));
  EXPECT_TRUE(Suche(QStringLiteral("Bergquelle")).contains(QStringLiteral("kunden/k1")));
  // A REPLACE of a row and a hard delete leave no stale index row behind.
  FDb->Exec(QStringLiteral("INSERT OR REPLACE INTO artikel (id, tenant_id, article_number, description) VALUES ('a2', ?, 'neu', 'Ersetzt')"),
            {FInit.MandantId});
  FDb->Exec(QStringLiteral("DELETE FROM kunden WHERE id = 'k2'"));
  for (const QString &b : FBegriffe + QStringList{QStringLiteral("Ersetzt"), QStringLiteral("Bergquelle")})
    EXPECT_EQ(Suche(b), Scan(b)) << qPrintable(b);
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT count(*) FROM kiv_suchindex i LEFT JOIN kiv_suchtext t ON t.rowid = i.rowid WHERE t.rowid IS NULL")),
            QStringLiteral("0"));
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT count(*) FROM kiv_suchtext t LEFT JOIN kiv_suchindex i ON i.rowid = t.rowid WHERE i.rowid IS NULL")),
            QStringLiteral("0"));
  // FTS5's own consistency check of the index against its rows.
  EXPECT_NO_THROW(FDb->Exec(QStringLiteral("INSERT INTO kiv_suchtext (kiv_suchtext) VALUES ('integrity-check')")));
}

TEST_F(Suchindex, StapelSchreibenGleichtDenTriggern)
{
  // Rows written under a paused insert trigger and indexed together afterwards: new rows, one
  // that replaces an indexed row, and rows of a failed writer that its transaction takes back.
  Anlegen("artikel", QStringLiteral("a1"), QStringLiteral(R"({"article_number":"x","description":"Quellwasser alt"})"));
  const TModulSchema &artikel = *ModulSchema(QStringLiteral("artikel"));
  InTransaktion(*FDb, [&] {
    TSuchindexStapel stapel(*FDb, artikel);
    FDb->Exec(QStringLiteral("INSERT INTO artikel (id, tenant_id, article_number, description) VALUES ('s1', ?, 'quellwasser-s1', 'Zweiter Wert'),"
                             " ('s2', ?, 'Müller', '')"),
              {FInit.MandantId, FInit.MandantId});
    FDb->Exec(QStringLiteral("INSERT OR REPLACE INTO artikel (id, tenant_id, article_number, description) VALUES ('a1', ?, 'neu', 'Ersetzt')"),
              {FInit.MandantId});
    // Paused: nothing of these rows is in the index yet.
    EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT count(*) FROM kiv_suchindex WHERE modul = 'artikel' AND satz_id IN ('s1', 's2')")), QStringLiteral("0"));
    stapel.Abschliessen({QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("a1")});
  });
  // Rows whose values the writer hands over: the texts made from them are the trigger's texts
  // for the same values (t1, t2 go through the trigger); a handed-over row that replaced an
  // indexed one (a2) is read back instead.
  FDb->Exec(QStringLiteral("INSERT INTO artikel (id, tenant_id, article_number, description) VALUES ('a2', ?, 'Quellwasser zwei', '')"),
            {FInit.MandantId});
  const QString zitat = QStringLiteral("Quellwasser \"n\" \\ ende"), steuer = QStringLiteral("x\x1fy Zweiter Wert\t\u00fc");
  InTransaktion(*FDb, [&] {
    TSuchindexStapel stapel(*FDb, artikel, {QStringLiteral("description"), QStringLiteral("article_number")});
    FDb->Exec(QStringLiteral("INSERT INTO artikel (id, tenant_id, article_number, description) VALUES ('n1', ?, ?, ''), ('n2', ?, NULL, ?)"),
              {FInit.MandantId, zitat, FInit.MandantId, steuer});
    FDb->Exec(QStringLiteral("INSERT OR REPLACE INTO artikel (id, tenant_id, article_number, description) VALUES ('a2', ?, 'Müller neu', 'Ersetzt')"),
              {FInit.MandantId});
    stapel.Neu(QStringLiteral("n2"), {steuer, QString()});
    stapel.Neu(QStringLiteral("a2"), {QStringLiteral("Ersetzt"), QStringLiteral("Müller neu")});
    stapel.Neu(QStringLiteral("n1"), {QString(), zitat});
    stapel.Abschliessen();
  });
  FDb->Exec(QStringLiteral("INSERT INTO artikel (id, tenant_id, article_number, description) VALUES ('t1', ?, ?, ''), ('t2', ?, NULL, ?)"),
            {FInit.MandantId, zitat, FInit.MandantId, steuer});
  const auto indexText = [&](const char *AId) {
    return FDb->Wert(QStringLiteral("SELECT t.text FROM kiv_suchtext t JOIN kiv_suchindex i ON i.rowid = t.rowid WHERE i.modul = 'artikel' AND i.satz_id = ?"),
                     {QLatin1String(AId)})
        .value_or(QStringLiteral("<keiner>"));
  };
  EXPECT_EQ(indexText("n1"), indexText("t1"));
  EXPECT_EQ(indexText("n2"), indexText("t2"));
  EXPECT_TRUE(indexText("n2").startsWith(QChar(31) + steuer)) << qPrintable(indexText("n2"));
  EXPECT_EQ(indexText("a2"), QChar(31) + QStringLiteral("Müller neu") + QChar(31) + QStringLiteral("Ersetzt"));
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT count(*) FROM kiv_suchindex WHERE modul = 'artikel' AND satz_id = 'a2'")), QStringLiteral("1"));
  EXPECT_THROW(InTransaktion(*FDb,
                             [&] {
                               TSuchindexStapel stapel(*FDb, artikel);
                               FDb->Exec(QStringLiteral("INSERT INTO artikel (id, tenant_id, description) VALUES ('s3', ?, 'Quellwasser drei')"),
                                         {FInit.MandantId});
                               throw std::runtime_error("Schreiben gescheitert");
                             }),
               std::runtime_error);
  // After both writers the trigger works again for a single row.
  FDb->Exec(QStringLiteral("INSERT INTO artikel (id, tenant_id, description) VALUES ('s4', ?, 'Quellwasser vier')"), {FInit.MandantId});
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT count(*) FROM kiv_suchindex_pause")), QStringLiteral("0"));
  for (const QString &b : FBegriffe + QStringList{QStringLiteral("Ersetzt"), QStringLiteral("vier"), QStringLiteral("alt"), zitat, steuer,
                                                   QStringLiteral("\"n\" \\"), QStringLiteral("zwei")})
    EXPECT_EQ(Suche(b), Scan(b)) << qPrintable(b);
  EXPECT_EQ(Suche(QStringLiteral("quellwasser")), (QSet<QString>{QStringLiteral("artikel/s1"), QStringLiteral("artikel/s4"), QStringLiteral("artikel/n1"),
                                                                 QStringLiteral("artikel/t1")}));
  EXPECT_NO_THROW(FDb->Exec(QStringLiteral("INSERT INTO kiv_suchtext (kiv_suchtext) VALUES ('integrity-check')")));
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT count(*) FROM kiv_suchtext t LEFT JOIN kiv_suchindex i ON i.rowid = t.rowid WHERE i.rowid IS NULL")),
            QStringLiteral("0"));
}

TEST_F(Suchindex, SpaeterGeschriebeneTexteFindetDieNaechsteSuche)
{
  // A writer that leaves the texts for later: its rows have key rows and are pending. Before
  // anything indexes them, one is changed, one deleted, one written again through the trigger,
  // and a row of another module takes the freed key at the end of the pending range.
  const TModulSchema &artikel = *ModulSchema(QStringLiteral("artikel"));
  const auto spaeter = [&](const QStringList &AIds, const QStringList &ABeschreibungen) {
    InTransaktion(*FDb, [&] {
      TSuchindexStapel stapel(*FDb, artikel, {}, TSuchindexStapel::TArt::Spaeter);
      for (qsizetype i = 0; i < AIds.size(); ++i) {
        FDb->Exec(QStringLiteral("INSERT INTO artikel (id, tenant_id, article_number, description) VALUES (?, ?, ?, ?)"),
                  {AIds[i], FInit.MandantId, AIds[i], ABeschreibungen[i]});
        stapel.Neu(AIds[i]);
      }
      stapel.Abschliessen();
    });
  };
  const auto offen = [&] { return FDb->Wert(QStringLiteral("SELECT count(*) FROM kiv_suchindex_offen")).value(); };
  const auto ohneText = [&] {
    return FDb->Wert(QStringLiteral("SELECT count(*) FROM kiv_suchindex i LEFT JOIN kiv_suchtext t ON t.rowid = i.rowid WHERE t.rowid IS NULL")).value();
  };
  spaeter({QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3"), QStringLiteral("p4")},
          {QStringLiteral("Quellwasser eins"), QStringLiteral("Müller zwei"), QStringLiteral("Quellwasser drei"), QStringLiteral("Anfang vier")});
  EXPECT_EQ(offen(), QStringLiteral("1"));
  EXPECT_EQ(ohneText(), QStringLiteral("4"));
  FDb->Exec(QStringLiteral("UPDATE artikel SET description = 'Zweiter Wert' WHERE id = 'p2'"));
  FDb->Exec(QStringLiteral("DELETE FROM artikel WHERE id = 'p4'"));
  FDb->Exec(QStringLiteral("INSERT INTO kunden (id, tenant_id, name) VALUES ('k9', ?, 'Quellwasser Kunde')"), {FInit.MandantId});
  ASSERT_EQ(FDb->Wert(QStringLiteral("SELECT max(rowid) FROM kiv_suchindex WHERE modul = 'artikel'")).value().toLongLong() + 1,
            FDb->Wert(QStringLiteral("SELECT rowid FROM kiv_suchindex WHERE satz_id = 'k9'")).value().toLongLong());
  FDb->Exec(QStringLiteral("INSERT OR REPLACE INTO artikel (id, tenant_id, article_number, description) VALUES ('p3', ?, 'p3', 'Ersetzt')"),
            {FInit.MandantId});
  // The first search indexes what is pending: its hits are the scan's, for every term.
  for (const QString &b : FBegriffe + QStringList{QStringLiteral("Ersetzt"), QStringLiteral("drei"), QStringLiteral("vier")})
    EXPECT_EQ(Suche(b), Scan(b)) << qPrintable(b);
  EXPECT_EQ(Suche(QStringLiteral("Quellwasser")), (QSet<QString>{QStringLiteral("artikel/p1"), QStringLiteral("kunden/k9")}));
  EXPECT_EQ(offen(), QStringLiteral("0"));
  EXPECT_EQ(ohneText(), QStringLiteral("0"));
  EXPECT_NO_THROW(FDb->Exec(QStringLiteral("INSERT INTO kiv_suchtext (kiv_suchtext) VALUES ('integrity-check')")));

  // Pending rows survive the server's end and are indexed at its next start.
  spaeter({QStringLiteral("q1"), QStringLiteral("q2")}, {QStringLiteral("Bergquelle eins"), QStringLiteral("Bergquelle zwei")});
  const QString pfad = FOrdner.path() + QStringLiteral("/t.db");
  FDienste.reset();
  FDb.reset();
  FDb = std::make_unique<TDatenbank>(pfad);
  EXPECT_EQ(offen(), QStringLiteral("1"));
  SchemaAnlegen(*FDb);
  EXPECT_EQ(offen(), QStringLiteral("0"));
  EXPECT_EQ(ohneText(), QStringLiteral("0"));
  FDienste = std::make_unique<TDienste>(*FDb);
  FDienste->Uhr = [this] { return FJetzt; };
  EXPECT_EQ(Suche(QStringLiteral("Bergquelle")), (QSet<QString>{QStringLiteral("artikel/q1"), QStringLiteral("artikel/q2")}));

  // Idle work takes them a slice at a time, and stands back while calls come in.
  spaeter({QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r3")},
          {QStringLiteral("Talquelle eins"), QStringLiteral("Talquelle zwei"), QStringLiteral("Talquelle drei")});
  EXPECT_EQ(FDienste->SuchindexImLeerlauf(3'600'000, 2), -1); // a call just ended
  EXPECT_EQ(FDienste->SuchindexImLeerlauf(0, 2), 1);
  EXPECT_EQ(ohneText(), QStringLiteral("1"));
  EXPECT_EQ(FDienste->SuchindexImLeerlauf(0, 2), 0);
  EXPECT_EQ(offen(), QStringLiteral("0"));
  EXPECT_EQ(ohneText(), QStringLiteral("0"));
  EXPECT_EQ(Suche(QStringLiteral("Talquelle")), Scan(QStringLiteral("Talquelle")));
  EXPECT_EQ(Suche(QStringLiteral("Talquelle")).size(), 3);
}

TEST_F(Suchindex, TriggerPauseNurWennNurDerIndexTriggert)
{
  // Off while it lives, on again afterwards: the single row after it is indexed by its trigger.
  {
    const TSuchindexOhneTrigger pause(*FDb, QStringLiteral("artikel"));
    EXPECT_TRUE(pause.Aktiv());
    FDb->Exec(QStringLiteral("INSERT INTO artikel (id, tenant_id, description) VALUES ('o1', ?, 'Quellwasser ohne')"), {FInit.MandantId});
  }
  FDb->Exec(QStringLiteral("INSERT INTO artikel (id, tenant_id, description) VALUES ('o2', ?, 'Quellwasser mit')"), {FInit.MandantId});
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT group_concat(satz_id) FROM kiv_suchindex WHERE satz_id IN ('o1', 'o2')")), QStringLiteral("o2"));
  // A table with a trigger of its own keeps all of its triggers.
  FDb->Exec(QStringLiteral("CREATE TABLE protokoll (id TEXT)"));
  FDb->Exec(QStringLiteral("CREATE TRIGGER artikel_protokoll AFTER INSERT ON artikel BEGIN INSERT INTO protokoll VALUES (new.id); END"));
  {
    const TSuchindexOhneTrigger pause(*FDb, QStringLiteral("artikel"));
    EXPECT_FALSE(pause.Aktiv());
    FDb->Exec(QStringLiteral("INSERT INTO artikel (id, tenant_id, description) VALUES ('o3', ?, 'Quellwasser drei')"), {FInit.MandantId});
  }
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT group_concat(id) FROM protokoll")), QStringLiteral("o3"));
  EXPECT_EQ(Suche(QStringLiteral("Quellwasser")), (QSet<QString>{QStringLiteral("artikel/o2"), QStringLiteral("artikel/o3")}));
}

TEST_F(Suchindex, VerlorenerOderVeralteterIndexWirdNeuAufgebaut)
{
  Anlegen("kunden", QStringLiteral("k1"), QStringLiteral(R"({"name":"Quellwasser GmbH"})"));
  // A database from before the index: no index, no triggers, rows already there.
  QStringList trigger;
  for (auto q = FDb->Abfrage(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'kiv_such_%'")); q->Next();)
    trigger << q->Text(0);
  ASSERT_GT(trigger.size(), 100);
  for (const QString &t : trigger)
    FDb->Exec(QStringLiteral("DROP TRIGGER %1").arg(Quote(t)));
  FDb->Exec(QStringLiteral("DROP TABLE kiv_suchtext"));
  FDb->Exec(QStringLiteral("DROP TABLE kiv_suchindex"));
  FDb->Exec(QStringLiteral("INSERT INTO kunden (id, tenant_id, name) VALUES ('k2', ?, 'Quellwasser zwei')"), {FInit.MandantId});
  SchemaAnlegen(*FDb);
  EXPECT_EQ(Suche(QStringLiteral("Quellwasser")), (QSet<QString>{QStringLiteral("kunden/k1"), QStringLiteral("kunden/k2")}));
  // An index made for another column set: rebuilt, with no duplicate rows.
  FDb->Exec(QStringLiteral("UPDATE kiv_meta SET value = 'alt' WHERE key = 'suchindex'"));
  SchemaAnlegen(*FDb);
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT count(*) FROM kiv_suchindex WHERE modul = 'kunden' AND satz_id IN ('k1', 'k2')")), QStringLiteral("2"));
  EXPECT_EQ(Suche(QStringLiteral("Quellwasser")).size(), 2);
  // Set up again unchanged: nothing is rebuilt (the rows keep their index keys).
  const auto vorher = FDb->Wert(QStringLiteral("SELECT group_concat(rowid) FROM kiv_suchindex"));
  SchemaAnlegen(*FDb);
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT group_concat(rowid) FROM kiv_suchindex")), vorher);
}

TEST(SuchindexAusdruck, DreiZeichenUndZitateSicher)
{
  EXPECT_EQ(SuchindexAusdruck(QStringLiteral("ab")), QString());
  EXPECT_EQ(SuchindexAusdruck(QStringLiteral("äö")), QString());
  EXPECT_EQ(SuchindexAusdruck(QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80")), QString()); // two code points, four units
  EXPECT_EQ(SuchindexAusdruck(QStringLiteral("abc")), QStringLiteral("\"abc\""));
  EXPECT_EQ(SuchindexAusdruck(QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80")),
            QString::fromUtf8("\"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\""));
  // Every trigram once, each quoted on its own: no operator or quote of the text reaches the query.
  EXPECT_EQ(SuchindexAusdruck(QStringLiteral("aaaaa")), QStringLiteral("\"aaa\""));
  EXPECT_EQ(SuchindexAusdruck(QStringLiteral("a\"b OR c")), QStringLiteral(R"("a""b" """b " "b O" " OR" "OR " "R c")"));
  // Control characters make no term.
  EXPECT_EQ(SuchindexAusdruck(QStringLiteral("ab") + QChar(0) + QStringLiteral("cde")), QStringLiteral("\"cde\""));
  EXPECT_EQ(SuchindexAusdruck(QStringLiteral("a\x01b\x7f")), QString());
}

} // namespace
