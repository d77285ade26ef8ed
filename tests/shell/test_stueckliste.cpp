// The bill-of-materials explosion on a real kivERPServer. The rows it returns are checked
// against an independent explosion: a recursive query run by the sqlite3 command-line tool over
// the server's own database file (levels, multiplied quantities, a cycle stopped at its repeat,
// the depth limit). The depth-first order is checked apart, row by row.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "kivAngemeldeteSuite.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPDatenzugriff.h"
#include "mask/uERPDetailFrame.h"
#include "shell/uERPStart.h"
#include "shell/uERPStueckliste.h"

namespace {

using TZeilen = std::vector<TKivERPStuecklistenZeile>;

QString Anlegen(const QString &AModul, const QList<std::pair<QString, QString>> &AWerte)
{
  auto q = ERPDatenquelle(AModul);
  QStringList zellen;
  for (int i = 0; i < q->Spalten().size(); ++i)
    zellen << QString();
  for (const auto &[k, w] : AWerte) {
    const int i = q->Spalten().indexOf(k);
    EXPECT_GE(i, 0) << AModul.toStdString() << "." << k.toStdString();
    if (i >= 0)
      zellen[i] = w;
  }
  QString id;
  EXPECT_TRUE(q->Anlegen(zellen, id)) << AModul.toStdString();
  return id;
}

// One row as text, for multiset comparisons; quantities to six decimals.
std::string Schluessel(int AEbene, const QString &ANr, const QString &ABez, const QString &AEinheit, double AMenge,
                       double APreis, const QString &ASteuer, double ABestand)
{
  return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
      .arg(AEbene)
      .arg(ANr, ABez, AEinheit)
      .arg(AMenge, 0, 'f', 6)
      .arg(APreis, 0, 'f', 6)
      .arg(ASteuer)
      .arg(ABestand, 0, 'f', 6)
      .toStdString();
}

std::vector<std::string> Multimenge(const TZeilen &AZeilen)
{
  std::vector<std::string> r;
  for (const auto &z : AZeilen)
    r.push_back(Schluessel(z.Ebene, z.ArtikelNr, z.Bezeichnung, z.Einheit, z.Menge, z.Preis, z.SteuerCode, z.Bestand));
  std::sort(r.begin(), r.end());
  return r;
}

class Stueckliste : public kivTest::TAngemeldeteSuite {
protected:
  static void SetUpTestSuite()
  {
    Anmelden();
    if (FServer == nullptr || !FServer->Laeuft())
      return;
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
    Artikel(QStringLiteral("T-A"), QStringLiteral("Kopf A"), QStringLiteral("Stk"), QStringLiteral("100"), QStringLiteral("1"));
    Artikel(QStringLiteral("T-B"), QStringLiteral("Baugruppe B"), QStringLiteral("Stk"), QStringLiteral("12.5"), QStringLiteral("40"));
    Artikel(QStringLiteral("T-C"), QStringLiteral("Teil C"), QStringLiteral("m"), QStringLiteral("0.75"), QStringLiteral("90"));
    Artikel(QStringLiteral("T-D"), QStringLiteral("Teil D"), QStringLiteral("kg"), QStringLiteral("3"), QStringLiteral("7"));
    Artikel(QStringLiteral("T-E"), QStringLiteral("Schraube E"), QStringLiteral("Stk"), QStringLiteral("0.05"), QStringLiteral("1000"));
    Artikel(QStringLiteral("T-OHNE"), QStringLiteral("Ohne Komponenten"), QStringLiteral("Stk"), QStringLiteral("1"), QStringLiteral("1"));
    // A: D (no quantity), B x2, C (quantity 0), an unknown component, a blank row.
    Komponente(QStringLiteral("T-A"), QStringLiteral("20"), QStringLiteral("T-B"), QStringLiteral("2"), QString());
    Komponente(QStringLiteral("T-A"), QStringLiteral("30"), QStringLiteral("T-C"), QStringLiteral("0"), QString());
    Komponente(QStringLiteral("T-A"), QStringLiteral("5"), QStringLiteral("T-D"), QString(), QStringLiteral("Sack"));
    Komponente(QStringLiteral("T-A"), QStringLiteral("40"), QStringLiteral("T-FREMD"), QStringLiteral("3"), QString());
    Komponente(QStringLiteral("T-A"), QStringLiteral("50"), QStringLiteral("  "), QStringLiteral("9"), QString());
    // B: C x3, A again (the cycle), E x1.5.
    Komponente(QStringLiteral("T-B"), QStringLiteral("1"), QStringLiteral("T-C"), QStringLiteral("3"), QString());
    Komponente(QStringLiteral("T-B"), QStringLiteral("2"), QStringLiteral("T-A"), QStringLiteral("1"), QString());
    Komponente(QStringLiteral("T-B"), QStringLiteral("3"), QStringLiteral("T-E"), QStringLiteral("1.5"), QString());
    // C: E, quantity not a number. The data service refuses text in a number column now, so the
    // row is made as a database from before holds it: stored, then its quantity written directly.
    Komponente(QStringLiteral("T-C"), QStringLiteral("1"), QStringLiteral(" T-E "), QStringLiteral("1"), QString());
    {
      kivServer::TDatenbank db(FServer->DatenbankPfad());
      db.Exec(QStringLiteral("UPDATE artikel_stueckliste SET quantity = 'abc' WHERE article_id = ? AND trim(component_article_no) = 'T-E'"),
              {FIds.at(QStringLiteral("T-C"))});
    }
    // D: C x4, so C is expanded under D and under B.
    Komponente(QStringLiteral("T-D"), QStringLiteral("1"), QStringLiteral("T-C"), QStringLiteral("4"), QString());
    // A chain of 25 levels, each with two of the next.
    for (int i = 0; i < 25; ++i)
      Artikel(Kette(i), QStringLiteral("Kette %1").arg(i), QStringLiteral("Stk"), QStringLiteral("1"), QStringLiteral("5"));
    for (int i = 0; i < 24; ++i)
      Komponente(Kette(i), QStringLiteral("1"), Kette(i + 1), QStringLiteral("2"), QString());
    // A service article: components found in the service articles first, then in the articles.
    FSlaKopf = Anlegen(QStringLiteral("sla_artikel"), {{QStringLiteral("article_number"), QStringLiteral("S-1")},
                                                       {QStringLiteral("description"), QStringLiteral("Wartung")}});
    Anlegen(QStringLiteral("sla_artikel"), {{QStringLiteral("article_number"), QStringLiteral("T-D")},
                                            {QStringLiteral("description"), QStringLiteral("Teil D als Leistung")},
                                            {QStringLiteral("sales_price"), QStringLiteral("8")}});
    Anlegen(QStringLiteral("artikel_stueckliste"), {{QStringLiteral("article_id"), FSlaKopf},
                                                    {QStringLiteral("position"), QStringLiteral("1")},
                                                    {QStringLiteral("component_article_no"), QStringLiteral("T-D")},
                                                    {QStringLiteral("quantity"), QStringLiteral("2")}});
    Anlegen(QStringLiteral("artikel_stueckliste"), {{QStringLiteral("article_id"), FSlaKopf},
                                                    {QStringLiteral("position"), QStringLiteral("2")},
                                                    {QStringLiteral("component_article_no"), QStringLiteral("T-E")},
                                                    {QStringLiteral("quantity"), QStringLiteral("10")}});
  }

  static QString Kette(int AI) { return QStringLiteral("K-%1").arg(AI, 2, 10, QLatin1Char('0')); }

  static void Artikel(const QString &ANr, const QString &ABez, const QString &AEinheit, const QString &APreis,
                      const QString &ABestand)
  {
    FIds[ANr] = Anlegen(QStringLiteral("artikel"), {{QStringLiteral("article_number"), ANr},
                                                    {QStringLiteral("description"), ABez},
                                                    {QStringLiteral("unit"), AEinheit},
                                                    {QStringLiteral("tax_code"), QStringLiteral("3")},
                                                    {QStringLiteral("sales_price"), APreis},
                                                    {QStringLiteral("stock"), ABestand}});
  }
  static void Komponente(const QString &AKopf, const QString &APos, const QString &ANr, const QString &AMenge,
                         const QString &AEinheit)
  {
    Anlegen(QStringLiteral("artikel_stueckliste"), {{QStringLiteral("article_id"), FIds.at(AKopf)},
                                                    {QStringLiteral("position"), APos},
                                                    {QStringLiteral("component_article_no"), ANr},
                                                    {QStringLiteral("quantity"), AMenge},
                                                    {QStringLiteral("unit"), AEinheit}});
  }

  // The explosion of AKopf computed by SQLite itself over the server's database file.
  static std::vector<std::string> PeerExplosion(const QString &AKopf, int AMaxEbenen, QString &AFehler)
  {
    const QString sqlite = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite.isEmpty()) {
      AFehler = QStringLiteral("sqlite3 fehlt (scripts/install-deps)");
      return {};
    }
    // Quantities that are no number or 0 count as 1; a component on its own path is listed
    // but not expanded; rows below the depth limit are not read.
    const QString sql = QStringLiteral(R"SQL(
WITH RECURSIVE
  art(id, nr, bez, einheit, steuer, preis, bestand) AS (
    SELECT id, article_number, description, coalesce(unit, ''), coalesce(tax_code, ''),
           CAST(coalesce(sales_price, '0') AS REAL), CAST(coalesce(stock, '0') AS REAL)
    FROM artikel WHERE is_deleted = 0),
  sl(article_id, nr, menge, einheit) AS (
    SELECT article_id, trim(component_article_no),
           CASE WHEN CAST(coalesce(quantity, '') AS REAL) = 0 THEN 1.0 ELSE CAST(quantity AS REAL) END,
           coalesce(unit, '')
    FROM artikel_stueckliste WHERE is_deleted = 0 AND trim(coalesce(component_article_no, '')) <> ''),
  bom(ebene, nr, menge, einheit, pfad) AS (
    SELECT 1, sl.nr, sl.menge, sl.einheit, '|' || k.nr || '|'
    FROM art k JOIN sl ON sl.article_id = k.id WHERE k.nr = '%1'
    UNION ALL
    SELECT b.ebene + 1, sl.nr, b.menge * sl.menge, sl.einheit, b.pfad || b.nr || '|'
    FROM bom b JOIN art a ON a.nr = b.nr JOIN sl ON sl.article_id = a.id
    WHERE instr(b.pfad, '|' || b.nr || '|') = 0 AND b.ebene < %2)
SELECT b.ebene AS ebene, b.nr AS nr, coalesce(a.bez, b.nr) AS bez,
       CASE WHEN b.einheit <> '' THEN b.einheit ELSE coalesce(a.einheit, '') END AS einheit,
       b.menge AS menge, coalesce(a.preis, 0) AS preis, coalesce(a.steuer, '') AS steuer,
       coalesce(a.bestand, 0) AS bestand
FROM bom b LEFT JOIN art a ON a.nr = b.nr;
)SQL")
                            .arg(AKopf)
                            .arg(AMaxEbenen);
    QProcess p;
    p.start(sqlite, {QStringLiteral("-readonly"), QStringLiteral("-json"), FServer->DatenbankPfad(), sql});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
      AFehler = QString::fromUtf8(p.readAllStandardError());
      return {};
    }
    const QByteArray aus = p.readAllStandardOutput().trimmed();
    std::vector<std::string> r;
    if (aus.isEmpty())
      return r;
    for (const auto &z : nlohmann::json::parse(aus.toStdString())) {
      r.push_back(Schluessel(z.at("ebene").get<int>(), QString::fromStdString(z.at("nr").get<std::string>()),
                             QString::fromStdString(z.at("bez").get<std::string>()),
                             QString::fromStdString(z.at("einheit").get<std::string>()), z.at("menge").get<double>(),
                             z.at("preis").get<double>(), QString::fromStdString(z.at("steuer").get<std::string>()),
                             z.at("bestand").get<double>()));
    }
    std::sort(r.begin(), r.end());
    return r;
  }

  // Components (trimmed numbers) of every article by number, straight from the database.
  static std::map<QString, std::set<QString>> Komponenten()
  {
    std::map<QString, std::set<QString>> r;
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    for (const auto &[nr, id] : FIds)
      for (int i = 0;; ++i) {
        const auto k = db.Wert(QStringLiteral("SELECT trim(component_article_no) FROM artikel_stueckliste WHERE "
                                              "article_id = ? AND is_deleted = 0 ORDER BY id LIMIT 1 OFFSET ?"),
                               {id, i});
        if (!k)
          break;
        r[nr].insert(*k);
      }
    return r;
  }

  // Depth-first: the first row is level 1, a level rises by at most one, and every row of
  // level L > 1 is a component of the nearest row above it of level L - 1.
  static void PruefeTiefeZuerst(const TZeilen &AZeilen, const QString &AKopf)
  {
    const auto komponenten = Komponenten();
    std::vector<QString> eltern{AKopf};  // eltern[L-1] = the row that level L belongs to
    for (size_t i = 0; i < AZeilen.size(); ++i) {
      const auto &z = AZeilen[i];
      ASSERT_GE(z.Ebene, 1) << i;
      ASSERT_LE(size_t(z.Ebene), eltern.size()) << "Zeile " << i << " springt eine Ebene";
      eltern.resize(z.Ebene);
      const auto it = komponenten.find(eltern.back());
      ASSERT_TRUE(it != komponenten.end() && it->second.count(z.ArtikelNr) == 1)
          << "Zeile " << i << " " << z.ArtikelNr.toStdString() << " gehört nicht zu " << eltern.back().toStdString();
      eltern.push_back(z.ArtikelNr);
    }
  }

  static inline std::map<QString, QString> FIds;
  static inline QString FSlaKopf;
};

TEST_F(Stueckliste, GleichDerRekursivenAbfrage)
{
  for (const auto &[kopf, tiefe] : std::vector<std::pair<QString, int>>{
           {QStringLiteral("T-A"), 20}, {QStringLiteral("T-A"), 1}, {QStringLiteral("T-B"), 20},
           {QStringLiteral("T-D"), 2}, {QStringLiteral("K-00"), 20}, {QStringLiteral("K-03"), 5}}) {
    SCOPED_TRACE(kopf.toStdString() + " Tiefe " + std::to_string(tiefe));
    QString fehler;
    const auto peer = PeerExplosion(kopf, tiefe, fehler);
    ASSERT_TRUE(fehler.isEmpty()) << fehler.toStdString();
    ASSERT_FALSE(peer.empty());
    TZeilen zeilen;
    StuecklisteAufloesen(QStringLiteral("artikel"), kopf, tiefe, zeilen);
    EXPECT_EQ(Multimenge(zeilen), peer);
    PruefeTiefeZuerst(zeilen, kopf);
  }
}

TEST_F(Stueckliste, EbenenMengenUndZyklus)
{
  TZeilen z;
  StuecklisteAufloesen(QStringLiteral("artikel"), QStringLiteral("  T-A "), 0, z);
  QStringList reihe;
  for (const auto &r : z)
    reihe << QStringLiteral("%1:%2:%3").arg(r.Ebene).arg(r.ArtikelNr).arg(r.Menge);
  // Positions ascending; D's C and B's C both expanded; A under B listed but not expanded.
  EXPECT_EQ(reihe.join(u' '), QStringLiteral("1:T-D:1 2:T-C:4 3:T-E:4 1:T-B:2 2:T-C:6 3:T-E:6 2:T-A:2 2:T-E:3 "
                                             "1:T-C:1 2:T-E:1 1:T-FREMD:3"));
  ASSERT_EQ(z.size(), 11u);
  // The unit of the bill-of-materials row wins over the article's.
  EXPECT_EQ(z[0].Einheit, QStringLiteral("Sack"));
  EXPECT_EQ(z[1].Einheit, QStringLiteral("m"));
  EXPECT_EQ(z[1].Bezeichnung, QStringLiteral("Teil C"));
  EXPECT_DOUBLE_EQ(z[1].Preis, 0.75);
  EXPECT_DOUBLE_EQ(z[1].Bestand, 90);
  EXPECT_EQ(z[1].SteuerCode, QStringLiteral("3"));
  // An unknown component: its number as description, no price, not expanded.
  EXPECT_EQ(z[10].Bezeichnung, QStringLiteral("T-FREMD"));
  EXPECT_DOUBLE_EQ(z[10].Preis, 0);

  // The depth limit: 20 levels of the 24-level chain, doubling each level.
  StuecklisteAufloesen(QStringLiteral("artikel"), QStringLiteral("K-00"), -3, z);
  ASSERT_EQ(z.size(), 20u);
  EXPECT_EQ(z.back().Ebene, 20);
  EXPECT_EQ(z.back().ArtikelNr, QStringLiteral("K-20"));
  EXPECT_DOUBLE_EQ(z.back().Menge, std::ldexp(1.0, 20));
}

TEST_F(Stueckliste, LeerOhneNummerArtikelOderAnmeldung)
{
  TZeilen z{TKivERPStuecklistenZeile()};
  StuecklisteAufloesen(QStringLiteral("artikel"), QStringLiteral("   "), 20, z);
  EXPECT_TRUE(z.empty());
  z.resize(1);
  StuecklisteAufloesen(QStringLiteral("artikel"), QStringLiteral("GIBT-ES-NICHT"), 20, z);
  EXPECT_TRUE(z.empty());
  StuecklisteAufloesen(QStringLiteral("artikel"), QStringLiteral("T-OHNE"), 20, z);
  EXPECT_TRUE(z.empty());
  ERPAngemeldet = false;
  StuecklisteAufloesen(QStringLiteral("artikel"), QStringLiteral("T-A"), 20, z);
  ERPAngemeldet = true;
  EXPECT_TRUE(z.empty());
}

TEST_F(Stueckliste, LeistungsartikelSuchtZuerstImEigenenModul)
{
  TZeilen z;
  StuecklisteAufloesen(QStringLiteral("SLA_Artikel"), QStringLiteral("S-1"), 20, z);
  ASSERT_EQ(z.size(), 2u);
  // T-D is a service article too: that one wins. Its components hang on the other article's
  // id, so seen from the service article it has none.
  EXPECT_EQ(z[0].Bezeichnung, QStringLiteral("Teil D als Leistung"));
  EXPECT_DOUBLE_EQ(z[0].Preis, 8);
  EXPECT_DOUBLE_EQ(z[0].Bestand, 0);  // the service articles have no stock column
  // T-E only exists as an article.
  EXPECT_EQ(z[1].ArtikelNr, QStringLiteral("T-E"));
  EXPECT_EQ(z[1].Bezeichnung, QStringLiteral("Schraube E"));
  EXPECT_DOUBLE_EQ(z[1].Menge, 10);
  // Seen from the articles, the service head does not exist.
  StuecklisteAufloesen(QStringLiteral("artikel"), QStringLiteral("S-1"), 20, z);
  EXPECT_TRUE(z.empty());
}

TEST(StuecklisteStart, StartInstalliertDieAufloesung)
{
  ERPDetailStuecklisteLader = nullptr;
  ERPStartVerdrahten();
  ASSERT_TRUE(static_cast<bool>(ERPDetailStuecklisteLader));
  TZeilen z{TKivERPStuecklistenZeile()};
  ERPDetailStuecklisteLader(QStringLiteral("artikel"), QString(), 20, z);
  EXPECT_TRUE(z.empty());
}

} // namespace
