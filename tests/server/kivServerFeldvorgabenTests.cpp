// Number presets of the built-in modules: the data file every tenant starts with, what the table
// service answers from the session's tenant, and tenants that get their presets later.
#include <gtest/gtest.h>

#include "kivServer.Feldvorgaben.h"
#include "kivServerLogik.h"
#include "kivServerTestHilfen.h"

#include <QSet>

#include <nlohmann/json.hpp>

using namespace kivServerTest;
using json = nlohmann::json;

namespace {

class FeldVorgabenServer : public ServerLogik {
protected:
  void SetUp() override
  {
    ServerLogik::SetUp();
    ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  }
  json Vorgaben(const QString &AClient) { return json::parse(Text(AClient, "TabellenService", "FeldVorgaben").toStdString()); }
  // The preset of one column in an answer, or null.
  static json Eintrag(const json &AAntwort, const char *ATabelle, const char *AFeld)
  {
    if (!AAntwort.contains(ATabelle))
      return nullptr;
    for (const json &e : AAntwort[ATabelle])
      if (e["key"] == AFeld)
        return e;
    return nullptr;
  }
  int Anzahl(const QString &AMandant)
  {
    return FDb->Wert(QStringLiteral("SELECT count(*) FROM kiv_feldvorgaben WHERE tenant_id = ?"), {AMandant}).value().toInt();
  }
};

} // namespace

// Every preset names a column of the catalogue with a number format the client knows, once; the
// money, quantity and percentage columns users meet first are there, and columns that hold
// numbers of records, codes or postcodes are not.
TEST(FeldVorgabenDatei, PasstZumKatalog)
{
  const QVector<TFeldVorgabe> &alle = StartFeldVorgaben();
  ASSERT_FALSE(alle.isEmpty());
  const QSet<QString> formate{QStringLiteral("integer"), QStringLiteral("float"), QStringLiteral("currency"), QStringLiteral("percent")};
  QSet<QString> gesehen;
  QHash<QString, TFeldVorgabe> nachSchluessel;
  for (const TFeldVorgabe &v : alle) {
    const TModulSchema *m = ModulSchema(v.Tabelle);
    ASSERT_NE(m, nullptr) << v.Tabelle.toStdString();
    EXPECT_EQ(m->Id, v.Tabelle);
    EXPECT_TRUE(m->EigeneSpalten.contains(v.Feld)) << (v.Tabelle + QLatin1Char('.') + v.Feld).toStdString();
    EXPECT_TRUE(formate.contains(v.Format)) << v.Format.toStdString();
    EXPECT_GE(v.Dezimal, 0);
    EXPECT_LE(v.Dezimal, 6);
    EXPECT_EQ(v.Ausrichtung, QStringLiteral("right"));
    const QString k = v.Tabelle + QLatin1Char('.') + v.Feld;
    EXPECT_FALSE(gesehen.contains(k)) << "twice: " << k.toStdString();
    gesehen.insert(k);
    nachSchluessel.insert(k, v);
  }
  struct Erwartet {
    const char *Spalte, *Format;
    int Dezimal;
  };
  const Erwartet erwartet[] = {
      {"artikel.sales_price", "currency", 2},     {"artikel.list_price", "currency", 2},
      {"artikel.purchase_price", "currency", 2},  {"artikel.stock", "float", 3},
      {"artikel.weight", "float", 3},             {"artikel.lead_time_days", "integer", 0},
      {"belege.net", "currency", 2},              {"belege.tax", "currency", 2},
      {"belege.gross", "currency", 2},            {"belegpositionen.quantity", "float", 3},
      {"belegpositionen.unit_price", "currency", 2}, {"belegpositionen.discount", "percent", 2},
      {"belegpositionen.total_price", "currency", 2}, {"belegpositionen.tax_percent", "percent", 2},
      {"offene_posten.open_amount", "currency", 2}, {"zahlungsbedingungen.cash_discount1_percent", "percent", 2},
      {"steuerschluessel.rate", "percent", 2},    {"kunden.credit_limit", "currency", 2},
  };
  for (const Erwartet &e : erwartet) {
    const QString k = QLatin1String(e.Spalte);
    ASSERT_TRUE(nachSchluessel.contains(k)) << e.Spalte;
    EXPECT_EQ(nachSchluessel[k].Format, QLatin1String(e.Format)) << e.Spalte;
    EXPECT_EQ(nachSchluessel[k].Dezimal, e.Dezimal) << e.Spalte;
  }
  for (const char *text : {"artikel.article_number", "artikel.ean", "artikel.price_unit", "artikel.price_group", "kunden.zip",
                           "kunden.phone", "belege.document_number", "belegpositionen.pos_number", "waehrungen.rate",
                           "vertraege.total", "kalkulationsschemata.auto_list_price", "artikel_sachmerkmale.value"})
    EXPECT_FALSE(nachSchluessel.contains(QLatin1String(text))) << text;
}

// The answer holds the tenant's presets as stored for it (a changed preset is answered changed)
// beside its custom tables' presets, which come out as before.
TEST_F(FeldVorgabenServer, MandantenVorgabenNebenEigenenTabellen)
{
  EXPECT_EQ(Anzahl(FInit.MandantId), StartFeldVorgaben().size());
  json v = Vorgaben(QStringLiteral("a"));
  EXPECT_EQ(Eintrag(v, "artikel", "sales_price"), json({{"key", "sales_price"}, {"fmt", "currency"}, {"align", "right"}, {"dec", 2}}));
  EXPECT_EQ(Eintrag(v, "belegpositionen", "quantity")["fmt"], "float");
  EXPECT_TRUE(Eintrag(v, "artikel", "article_number").is_null());

  Text(QStringLiteral("a"), "TabellenService", "TabelleSpeichern",
       {S("ADefJson", QStringLiteral(R"({"name":"messungen","fields":[{"name":"wert","type":"dezimal"},)"
                                     R"({"name":"anteil","fmt":"percent","dec":1,"align":"center"},{"name":"notiz"}]})"))});
  FDb->Exec(QStringLiteral("UPDATE kiv_feldvorgaben SET dec = 4 WHERE tenant_id = ? AND tabelle = 'artikel' AND feld = 'sales_price'"),
            {FInit.MandantId});
  v = Vorgaben(QStringLiteral("a"));
  EXPECT_EQ(Eintrag(v, "artikel", "sales_price")["dec"], 4);
  ASSERT_TRUE(v.contains("messungen"));
  EXPECT_EQ(v["messungen"], json::parse(R"([{"key":"wert","fmt":"float","align":"right","dec":-1},)"
                                        R"({"key":"anteil","fmt":"percent","align":"center","dec":1}])"));
  QSet<QString> tabellen;
  for (const TFeldVorgabe &f : StartFeldVorgaben())
    tabellen.insert(f.Tabelle);
  EXPECT_EQ(v.size(), static_cast<size_t>(tabellen.size()) + 1);
}

// A tenant created through the tenant service starts with the presets; each tenant reads only its
// own, whoever asks and whichever tenant the session switched to.
TEST_F(FeldVorgabenServer, JederMandantLiestNurSeineVorgaben)
{
  const QString zweiter = Text(QStringLiteral("a"), "MandantService", "NeuerMandant",
                               {S("ANummer", QStringLiteral("2")), S("AName", QStringLiteral("Zweiter")), S("AFirma", QString()),
                                S("ALand", QString()), S("ATyp", QString()), S("AVorlageNr", QString()), S("AWaehrung", QString())});
  ASSERT_FALSE(zweiter.isEmpty());
  EXPECT_EQ(Anzahl(zweiter), StartFeldVorgaben().size());
  // The first tenant shows prices with four decimals and has a custom table; the second neither.
  FDb->Exec(QStringLiteral("UPDATE kiv_feldvorgaben SET dec = 4 WHERE tenant_id = ? AND feld = 'sales_price'"), {FInit.MandantId});
  Text(QStringLiteral("a"), "TabellenService", "TabelleSpeichern",
       {S("ADefJson", QStringLiteral(R"({"name":"messungen","fields":[{"name":"wert","type":"dezimal"}]})"))});

  BenutzerAnlegen(*FDb, QStringLiteral("zoe"), QStringLiteral("pw-zoe"), zweiter, {QStringLiteral("artikel:lesen")});
  ASSERT_TRUE(Anmelden(QStringLiteral("z"), QStringLiteral("zoe"), QStringLiteral("pw-zoe")));
  json z = Vorgaben(QStringLiteral("z"));
  EXPECT_EQ(Eintrag(z, "artikel", "sales_price")["dec"], 2);
  EXPECT_FALSE(z.contains("messungen"));
  EXPECT_EQ(Eintrag(Vorgaben(QStringLiteral("a")), "artikel", "sales_price")["dec"], 4);

  // The administrator switches to the second tenant and reads its presets, then back.
  Text(QStringLiteral("a"), "MandantService", "Wechseln", {S("AId", zweiter)});
  z = Vorgaben(QStringLiteral("a"));
  EXPECT_EQ(Eintrag(z, "artikel", "sales_price")["dec"], 2);
  EXPECT_FALSE(z.contains("messungen"));
  Text(QStringLiteral("a"), "MandantService", "Wechseln", {S("AId", FInit.MandantId)});
  EXPECT_EQ(Eintrag(Vorgaben(QStringLiteral("a")), "artikel", "sales_price")["dec"], 4);

  // A tenant made from the first as its template takes the first's presets as they are now.
  const QString kopie = Text(QStringLiteral("a"), "MandantService", "NeuerMandant",
                             {S("ANummer", QStringLiteral("4")), S("AName", QStringLiteral("Kopie")), S("AFirma", QString()),
                              S("ALand", QString()), S("ATyp", QString()), S("AVorlageNr", QStringLiteral("1")), S("AWaehrung", QString())});
  ASSERT_FALSE(kopie.isEmpty());
  EXPECT_EQ(Anzahl(kopie), StartFeldVorgaben().size());
  Text(QStringLiteral("a"), "MandantService", "Wechseln", {S("AId", kopie)});
  EXPECT_EQ(Eintrag(Vorgaben(QStringLiteral("a")), "artikel", "sales_price")["dec"], 4);
  Text(QStringLiteral("a"), "MandantService", "Wechseln", {S("AId", FInit.MandantId)});

  // A tenant without presets answers none of another's; without a session there is no answer.
  const QString leer = NeueId();
  FDb->Exec(QStringLiteral("INSERT INTO mandant (id, tenant_id, tenant_number, name) VALUES (?, ?, '3', 'Leer')"), {leer, leer});
  BenutzerAnlegen(*FDb, QStringLiteral("lea"), QStringLiteral("pw-lea"), leer, {});
  ASSERT_TRUE(Anmelden(QStringLiteral("l"), QStringLiteral("lea"), QStringLiteral("pw-lea")));
  EXPECT_EQ(Vorgaben(QStringLiteral("l")), json::object());
  EXPECT_FALSE(Fehler(QStringLiteral("niemand"), "TabellenService", "FeldVorgaben").first.isEmpty());
}

// A database set up before the presets existed gives every tenant the presets once when the
// server opens it; what a tenant changed afterwards stays, also across later starts.
TEST_F(FeldVorgabenServer, AeltereDatenbankBekommtDieVorgabenEinmal)
{
  const QString zweiter = NeueId();
  FDb->Exec(QStringLiteral("INSERT INTO mandant (id, tenant_id, tenant_number, name) VALUES (?, ?, '2', 'Zweiter')"), {zweiter, zweiter});
  const QString geloescht = NeueId();
  FDb->Exec(QStringLiteral("INSERT INTO mandant (id, tenant_id, tenant_number, name, is_deleted) VALUES (?, ?, '9', 'Weg', 1)"),
            {geloescht, geloescht});
  FDb->Exec(QStringLiteral("DROP TABLE kiv_feldvorgaben"));
  FDb->Exec(QStringLiteral("DELETE FROM kiv_meta WHERE key = 'feldvorgaben'"));

  SchemaAnlegen(*FDb);
  EXPECT_EQ(Anzahl(FInit.MandantId), StartFeldVorgaben().size());
  EXPECT_EQ(Anzahl(zweiter), StartFeldVorgaben().size());
  EXPECT_EQ(Anzahl(geloescht), 0);

  FDb->Exec(QStringLiteral("DELETE FROM kiv_feldvorgaben WHERE tenant_id = ? AND tabelle = 'artikel' AND feld = 'stock'"), {zweiter});
  FDb->Exec(QStringLiteral("UPDATE kiv_feldvorgaben SET dec = 0 WHERE tenant_id = ? AND feld = 'sales_price'"), {FInit.MandantId});
  SchemaAnlegen(*FDb);
  EXPECT_EQ(Anzahl(zweiter), StartFeldVorgaben().size() - 1);
  EXPECT_EQ(Eintrag(Vorgaben(QStringLiteral("a")), "artikel", "sales_price")["dec"], 0);
}
