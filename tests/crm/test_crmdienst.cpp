// The CRM service of the stand-in server in process: the partner file and its key figures, the
// timeline's pages, sources and filter, the conversion of a prospect (checked on the database
// file with the sqlite3 program), phase changes, campaign participants and sending into the
// outbox, follow-ups, the calendar, the mail assignment of the stock, and the rights the server
// enforces whatever the client checks.
#include <gtest/gtest.h>

#include "kivServer.Crm.h"
#include "kivServerLogik.h"
#include "kivServerTestHilfen.h"

#include "platform/rtl/Json.h"

#include <QDateTime>
#include <QProcess>

#include <set>

#include <nlohmann/json.hpp>

using namespace kivServer;
using namespace kivServerTest;

namespace {

// 2026-03-10 10:00:00 UTC, a Tuesday.
constexpr int64_t kCrmDienstJetzt = 1773136800000;

class CrmDienst : public ServerLogik {
protected:
  void SetUp() override
  {
    ServerLogik::SetUp();
    FJetzt = kCrmDienstJetzt;
    ASSERT_EQ(QDateTime::fromMSecsSinceEpoch(FJetzt, Qt::UTC).toString(Qt::ISODate), QStringLiteral("2026-03-10T10:00:00Z"));
    InTransaktion(*FDb, [&] { Anzahl = CrmBeispieldatenAnlegen(*FDb, FInit.MandantId, QStringLiteral("2026-03-10T10:00:00.000Z")); });
    Zeile("nummernkreise", {{"code", "kunde"}, {"pattern", "1{NNNN}"}});
    ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  }
  // A row of a module in the admin's tenant, written as a tool would.
  QString Zeile(const char *AModul, const std::vector<std::pair<const char *, QString>> &AWerte, const QString &AMandant = {})
  {
    const QString id = NeueId();
    QString spalten = QStringLiteral("id, tenant_id, row_version, is_deleted, created_at_utc"), platz = QStringLiteral("?, ?, 1, 0, ?");
    QVariantList w{id, AMandant.isEmpty() ? FInit.MandantId : AMandant, QStringLiteral("2026-01-01T00:00:00Z")};
    for (const auto &[k, v] : AWerte) {
      spalten += QStringLiteral(", ") + QLatin1String(k);
      platz += QStringLiteral(", ?");
      w << v;
    }
    FDb->Exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(QLatin1String(AModul), spalten, platz), w);
    return id;
  }
  TJson Json(const QString &AClient, const char *AOp, std::vector<TParameter> AParameter = {})
  {
    const QString t = Text(AClient, "CRMService", AOp, std::move(AParameter));
    const std::optional<TJson> j = JsonTryParse(t);
    EXPECT_TRUE(j.has_value()) << t.toStdString();
    return j.value_or(TJson());
  }
  QString Wert(const QString &ASql, const QVariantList &AWerte = {}) { return FDb->Wert(ASql, AWerte).value_or(QStringLiteral("<keine>")); }
  // A user with exactly these rights in the admin's tenant, signed in as client AClient.
  void Benutzer(const QString &AClient, const QStringList &ARechte)
  {
    BenutzerAnlegen(*FDb, AClient, QStringLiteral("Passwort-") + AClient, FInit.MandantId, ARechte);
    ASSERT_TRUE(Anmelden(AClient, AClient, QStringLiteral("Passwort-") + AClient));
  }
  TCrmBeispielAnzahl Anzahl;
};

// The suite of the cases that call the sqlite3 program.
class CrmDienstPeer : public CrmDienst {};

std::string Str(const TJson &AJ, const char *AName) { return AJ.contains(AName) && AJ[AName].is_string() ? AJ[AName].get<std::string>() : std::string(); }

TEST_F(CrmDienst, PartnerakteMitKontaktenUndKennzahlen)
{
  EXPECT_EQ(Anzahl.Phasen, 6);
  // Invoices and a credit note of this and last year, an open and a closed offer, an open ticket.
  Zeile("kunden", {{"customer_number", "55001"}, {"first_name", "Erika"}, {"name", "Muster"}, {"city", "Kiel"}, {"zip", "24103"}});
  Zeile("belege", {{"document_type", "R"}, {"document_number", "RE1"}, {"address_number", "55001"}, {"document_date", "2026-02-01"}, {"net", "1000.00"}});
  Zeile("belege", {{"document_type", "G"}, {"document_number", "GS1"}, {"address_number", "55001"}, {"document_date", "2026-02-03"}, {"net", "150.00"}});
  Zeile("belege", {{"document_type", "R"}, {"document_number", "RE0"}, {"address_number", "55001"}, {"document_date", "2025-06-01"}, {"net", "400"}});
  Zeile("belege", {{"document_type", "A"}, {"document_number", "AN1"}, {"address_number", "55001"}, {"document_date", "2026-03-01"}, {"net", "250"}});
  Zeile("belege", {{"document_type", "A"}, {"document_number", "AN0"}, {"address_number", "55001"}, {"document_date", "2026-01-01"}, {"net", "999"}, {"closed", "ja"}});
  Zeile("ticket", {{"ticket_number", "T1"}, {"customer_number", "55001"}, {"subject", "Defekt"}});
  Zeile("ticket", {{"ticket_number", "T2"}, {"customer_number", "55001"}, {"closed_at_utc", "2026-01-02T00:00:00Z"}});
  const TJson k = Json("a", "Partnerakte", {S("ATyp", "k"), S("ANummer", " 55001 ")});
  EXPECT_EQ(Str(k, "name"), "Erika Muster");
  EXPECT_EQ(Str(k, "ort"), "24103 Kiel");
  EXPECT_TRUE(k["kontakte"].empty());
  const TJson &z = k["kennzahlen"];
  EXPECT_DOUBLE_EQ(z["umsatzLfd"].get<double>(), 850.0);
  EXPECT_DOUBLE_EQ(z["umsatzVorjahr"].get<double>(), 400.0);
  EXPECT_DOUBLE_EQ(z["offeneAngebote"].get<double>(), 1.0);
  EXPECT_DOUBLE_EQ(z["offeneAngeboteNetto"].get<double>(), 250.0);
  EXPECT_EQ(z["offeneTickets"].get<int>(), 1);

  // The seeded prospect: default contact first, its open opportunity, last contact and next follow-up.
  const TJson p = Json("a", "Partnerakte", {S("ATyp", "I"), S("ANummer", QLatin1String(kCrmBeispielInteressent))});
  EXPECT_EQ(Str(p, "name"), "Nordlicht Solartechnik GmbH");
  ASSERT_EQ(p["kontakte"].size(), 2u);
  EXPECT_EQ(Str(p["kontakte"][0], "first_name"), "Jana");
  EXPECT_EQ(Str(p["kontakte"][0], "mobile"), "040 66969102");
  EXPECT_EQ(Str(p, "umgewandeltInKunde"), "");
  EXPECT_DOUBLE_EQ(p["kennzahlen"]["offeneChancen"].get<double>(), 1.0);
  EXPECT_DOUBLE_EQ(p["kennzahlen"]["chancenSumme"].get<double>(), 48000.0);
  EXPECT_DOUBLE_EQ(p["kennzahlen"]["chancenGewichtet"].get<double>(), 24000.0);
  EXPECT_EQ(Str(p["kennzahlen"], "letzterKontakt"), "2026-03-04T11:00:00Z");
  EXPECT_EQ(Str(p["kennzahlen"], "naechsteWiedervorlage"), "2026-03-08T09:00:00Z");

  // Unknown partners and types are refused; another tenant's rows are not seen.
  EXPECT_EQ(Fehler("a", "CRMService", "Partnerakte", {S("ATyp", "K"), S("ANummer", "99999")}).first, QStringLiteral("EERPUngueltigeAnfrage"));
  EXPECT_EQ(Fehler("a", "CRMService", "Partnerakte", {S("ATyp", "X"), S("ANummer", "55001")}).first, QStringLiteral("EERPUngueltigeAnfrage"));
  Zeile("kunden", {{"customer_number", "55002"}, {"name", "Fremd"}}, QStringLiteral("anderer-mandant"));
  EXPECT_EQ(Fehler("a", "CRMService", "Partnerakte", {S("ATyp", "K"), S("ANummer", "55002")}).first, QStringLiteral("EERPUngueltigeAnfrage"));
}

TEST_F(CrmDienst, ZeitstrahlSeitenQuellenUndFilter)
{
  Zeile("kunden", {{"customer_number", "56001"}, {"company", "Zeit GmbH"}});
  for (int i = 0; i < 53; ++i)
    Zeile("crm_aktivitaeten", {{"partner_type", "K"}, {"partner_number", "56001"}, {"kind", i % 2 ? "anruf" : "notiz"},
                               {"subject", QStringLiteral("Eintrag %1").arg(i)},
                               {"start_utc", QDateTime::fromMSecsSinceEpoch(kCrmDienstJetzt - int64_t(i) * 3600000, Qt::UTC).toString(Qt::ISODate)}});
  Zeile("posteingang", {{"partner_type", "K"}, {"partner_number", "56001"}, {"subject", "100% Rabatt?"}, {"received_at_utc", "2020-01-01T00:00:00Z"}});
  Zeile("crm_chancen", {{"partner_type", "K"}, {"partner_number", "56001"}, {"title", "Großauftrag"}});
  // Same number under another partner type: not this partner's.
  Zeile("crm_aktivitaeten", {{"partner_type", "L"}, {"partner_number", "56001"}, {"subject", "Lieferant"}});

  const TJson s0 = Json("a", "Zeitstrahl", {S("ATyp", "K"), S("ANummer", "56001"), S("AFilter", ""), I("ASeite", 0)});
  ASSERT_EQ(s0["eintraege"].size(), 50u);
  EXPECT_TRUE(s0["mehr"].get<bool>());
  EXPECT_EQ(Str(s0["eintraege"][0], "titel"), "Eintrag 0");
  EXPECT_EQ(Str(s0["eintraege"][0], "modul"), "crm_aktivitaeten");
  const TJson s1 = Json("a", "Zeitstrahl", {S("ATyp", "K"), S("ANummer", "56001"), S("AFilter", ""), I("ASeite", 1)});
  EXPECT_EQ(s1["eintraege"].size(), 5u); // 3 activities, the opportunity, the mail (oldest last)
  EXPECT_FALSE(s1["mehr"].get<bool>());
  EXPECT_EQ(Str(s1["eintraege"].back(), "art"), "email");

  struct {
    const char *Filter;
    size_t Anzahl;
  } const faelle[] = {{R"({"arten":["email"]})", 1},
                      {R"({"arten":["anruf","termin"]})", 26},
                      {R"({"arten":[],"suche":"eintrag 1"})", 11}, // 1, 10..19
                      {R"({"suche":"100%"})", 1},                  // "%" is a plain character
                      {R"({"suche":"%"})", 1},
                      {R"({"suche":"' OR 1=1 --"})", 0},
                      {R"({"suche":"_"})", 0},
                      {R"({"arten":["chance"],"suche":"groß"})", 1}};
  for (const auto &f : faelle) {
    const TJson r = Json("a", "Zeitstrahl", {S("ATyp", "K"), S("ANummer", "56001"), S("AFilter", QString::fromUtf8(f.Filter)), I("ASeite", 0)});
    EXPECT_EQ(r["eintraege"].size(), f.Anzahl) << f.Filter;
  }
  // A filter that is not an object, or nests too deep, is refused.
  for (const QString &f : {QStringLiteral("[1]"), QStringLiteral("{"), QString(200, QLatin1Char('[')) + QString(200, QLatin1Char(']'))})
    EXPECT_EQ(Fehler("a", "CRMService", "Zeitstrahl", {S("ATyp", "K"), S("ANummer", "56001"), S("AFilter", f), I("ASeite", 0)}).first,
              QStringLiteral("EERPUngueltigeAnfrage"))
        << f.left(20).toStdString();

  // A user who may view customers and activities, but not mails or opportunities, sees neither.
  Benutzer(QStringLiteral("nurakt"), {QStringLiteral("kunden:ansehen"), QStringLiteral("crm_aktivitaeten:ansehen")});
  const TJson n = Json("nurakt", "Zeitstrahl", {S("ATyp", "K"), S("ANummer", "56001"), S("AFilter", ""), I("ASeite", 1)});
  EXPECT_EQ(n["eintraege"].size(), 3u);
  for (const TJson &e : n["eintraege"])
    EXPECT_EQ(Str(e, "modul"), "crm_aktivitaeten");
  // Without the partner module's right nothing is answered.
  Benutzer(QStringLiteral("ohne"), {QStringLiteral("crm_aktivitaeten:ansehen")});
  EXPECT_EQ(Fehler("ohne", "CRMService", "Zeitstrahl", {S("ATyp", "K"), S("ANummer", "56001"), S("AFilter", ""), I("ASeite", 0)}).first,
            QStringLiteral("EERPKeineBerechtigung"));
}

TEST_F(CrmDienstPeer, InteressentWirdKunde)
{
  const QString inr = QLatin1String(kCrmBeispielInteressent);
  Benutzer(QStringLiteral("vertrieb"), {QStringLiteral("interessenten:*"), QStringLiteral("kunden:ansehen")});
  EXPECT_EQ(Fehler("vertrieb", "CRMService", "InteressentUmwandeln", {S("AInteressentNr", inr)}).first, QStringLiteral("EERPKeineBerechtigung"));

  // The customer range goes on after the highest number given.
  Zeile("kunden", {{"customer_number", "10300"}, {"name", "Letzter"}});
  const TJson r = Json("a", "InteressentUmwandeln", {S("AInteressentNr", inr)});
  const std::string knr = Str(r, "customerNumber");
  EXPECT_EQ(knr, "10301");
  const QString k = QString::fromStdString(knr);
  EXPECT_EQ(Wert(QStringLiteral("SELECT company || '|' || city || '|' || phone FROM kunden WHERE customer_number = ?"), {k}),
            QStringLiteral("Nordlicht Solartechnik GmbH|Heide|040 66969101"));
  EXPECT_EQ(Wert(QStringLiteral("SELECT count(*) FROM kontaktadressen WHERE customer_number = ? AND prospect_number = ''"), {k}), QStringLiteral("2"));
  EXPECT_EQ(Wert(QStringLiteral("SELECT is_inactive FROM interessenten WHERE prospect_number = ?"), {inr}), QStringLiteral("1"));
  // The prospect's file names the customer; converting again answers the same customer.
  EXPECT_EQ(Str(Json("a", "Partnerakte", {S("ATyp", "I"), S("ANummer", inr)}), "umgewandeltInKunde"), knr);
  EXPECT_EQ(Str(Json("a", "InteressentUmwandeln", {S("AInteressentNr", inr)}), "customerNumber"), knr);
  EXPECT_EQ(Wert(QStringLiteral("SELECT count(*) FROM kunden")), QStringLiteral("2"));
  EXPECT_EQ(Json("a", "Partnerakte", {S("ATyp", "K"), S("ANummer", k)})["kontakte"].size(), 2u);

  // The database file itself, read by the sqlite3 program: nothing of the prospect's number is
  // left under type I, and its activities, opportunities, consents and mails are the customer's.
  QProcess p;
  p.start(QStringLiteral("sqlite3"),
          {FOrdner.path() + QStringLiteral("/t.db"),
           QStringLiteral("SELECT (SELECT count(*) FROM crm_aktivitaeten WHERE partner_type='I' AND partner_number='%1')"
                          " + (SELECT count(*) FROM crm_chancen WHERE partner_type='I' AND partner_number='%1')"
                          " + (SELECT count(*) FROM crm_einwilligungen WHERE partner_type='I' AND partner_number='%1')"
                          " + (SELECT count(*) FROM posteingang WHERE partner_type='I' AND partner_number='%1')"
                          " + (SELECT count(*) FROM kontaktadressen WHERE prospect_number='%1'),"
                          " (SELECT count(*) FROM crm_aktivitaeten WHERE partner_type='K' AND partner_number='%2'),"
                          " (SELECT count(*) FROM posteingang WHERE partner_type='K' AND partner_number='%2');")
               .arg(inr, k)});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), QStringLiteral("0|4|2"));
}

TEST_F(CrmDienst, ChancePhaseUndAngebot)
{
  const auto phase = [&](const char *AUser, const char *ANr, const char *APhase, const char *AGrund) {
    return Fehler(QLatin1String(AUser), "CRMService", "ChancePhase",
                  {S("ANummer", QLatin1String(ANr)), S("APhase", QLatin1String(APhase)), S("AVerlustgrund", QLatin1String(AGrund))});
  };
  const QString vorher = Wert(QStringLiteral("SELECT stage_code || '|' || status || '|' || row_version FROM crm_chancen WHERE opportunity_number = 'VC90002'"));
  EXPECT_EQ(phase("a", "VC90002", "verloren", "").first, QStringLiteral("EERPUngueltigeAnfrage"));
  EXPECT_EQ(phase("a", "VC90002", "verloren", "gibtsnicht").first, QStringLiteral("EERPUngueltigeAnfrage"));
  EXPECT_EQ(phase("a", "VC90002", "zauberphase", "").first, QStringLiteral("EERPUngueltigeAnfrage"));
  EXPECT_EQ(phase("a", "VC00000", "neu", "").first, QStringLiteral("EERPUngueltigeAnfrage"));
  Benutzer(QStringLiteral("leser"), {QStringLiteral("crm_chancen:ansehen")});
  EXPECT_EQ(phase("leser", "VC90002", "neu", "").first, QStringLiteral("EERPKeineBerechtigung"));
  EXPECT_EQ(Wert(QStringLiteral("SELECT stage_code || '|' || status || '|' || row_version FROM crm_chancen WHERE opportunity_number = 'VC90002'")), vorher);

  TJson r = Json("a", "ChancePhase", {S("ANummer", "VC90002"), S("APhase", "VERLOREN"), S("AVerlustgrund", "preis")});
  EXPECT_EQ(Str(r, "stage_code"), "verloren");
  EXPECT_EQ(Str(r, "status"), "verloren");
  EXPECT_DOUBLE_EQ(r["probability"].get<double>(), 0.0);
  EXPECT_EQ(Wert(QStringLiteral("SELECT status || '|' || closed_at_utc || '|' || lost_reason_code FROM crm_chancen WHERE opportunity_number = 'VC90002'")),
            QStringLiteral("verloren|2026-03-10T10:00:00Z|preis"));
  r = Json("a", "ChancePhase", {S("ANummer", "VC90002"), S("APhase", "verhandlung"), S("AVerlustgrund", "preis")});
  EXPECT_EQ(Str(r, "status"), "offen");
  EXPECT_DOUBLE_EQ(r["probability"].get<double>(), 75.0);
  EXPECT_EQ(Wert(QStringLiteral("SELECT coalesce(closed_at_utc, '') || '|' || coalesce(lost_reason_code, '') FROM crm_chancen WHERE opportunity_number = 'VC90002'")), QStringLiteral("|"));
  r = Json("a", "ChancePhase", {S("ANummer", "VC90002"), S("APhase", "gewonnen"), S("AVerlustgrund", "")});
  EXPECT_EQ(Str(r, "status"), "gewonnen");
  EXPECT_DOUBLE_EQ(r["probability"].get<double>(), 100.0);

  // Offers: only an existing offer or order confirmation, and only with the right crm:bearbeiten.
  Zeile("belege", {{"document_type", "A"}, {"document_number", "AN-77"}});
  Zeile("belege", {{"document_type", "R"}, {"document_number", "RE-77"}});
  EXPECT_EQ(Fehler("a", "CRMService", "ChanceAngebotVerknuepfen", {S("ANummer", "VC90002"), S("AAngebotNr", "RE-77")}).first,
            QStringLiteral("EERPUngueltigeAnfrage"));
  EXPECT_EQ(Fehler("leser", "CRMService", "ChanceAngebotVerknuepfen", {S("ANummer", "VC90002"), S("AAngebotNr", "AN-77")}).first,
            QStringLiteral("EERPKeineBerechtigung"));
  Json("a", "ChanceAngebotVerknuepfen", {S("ANummer", "VC90002"), S("AAngebotNr", "AN-77")});
  EXPECT_EQ(Wert(QStringLiteral("SELECT offer_number FROM crm_chancen WHERE opportunity_number = 'VC90002'")), QStringLiteral("AN-77"));

  // Pipeline sums over the open ones, per owner.
  const TJson alle = Json("a", "PipelineSumme", {S("AOwner", "")});
  EXPECT_DOUBLE_EQ(alle["anzahl"].get<double>(), 4.0); // VC90002 is won now, VC90006 was
  const TJson vertrieb = Json("a", "PipelineSumme", {S("AOwner", "VERTRIEB")});
  EXPECT_DOUBLE_EQ(vertrieb["summe"].get<double>(), 24200.0);
  EXPECT_DOUBLE_EQ(vertrieb["gewichtet"].get<double>(), 320.0 + 10500.0);
}

TEST_F(CrmDienst, KampagneTeilnehmerUndSenden)
{
  // Four customers of one group: one ok, one whose consent was withdrawn, one without a valid
  // address, one contacted yesterday; a fifth outside the postal range.
  const std::vector<std::array<const char *, 3>> kunden{
      {"57001", "24100", "eins@example.com"}, {"57002", "24200", "zwei@example.com"}, {"57003", "24300", "kein adresse"},
      {"57004", "24400", "vier@example.com"}, {"57005", "99999", "fuenf@example.com"}};
  for (const auto &k : kunden)
    Zeile("kunden", {{"customer_number", k[0]}, {"zip", k[1]}, {"email", k[2]}, {"customer_group", "ZG7"}, {"country", "DE"}, {"name", k[0]}});
  Zeile("crm_einwilligungen", {{"partner_type", "K"}, {"partner_number", "57002"}, {"channel", "email"}, {"granted", "1"}, {"granted_at_utc", "2025-01-01T00:00:00Z"}});
  Zeile("crm_einwilligungen", {{"partner_type", "K"}, {"partner_number", "57002"}, {"channel", "email"}, {"granted", "0"}, {"granted_at_utc", "2026-01-01T00:00:00Z"}});
  Zeile("crm_aktivitaeten", {{"partner_type", "K"}, {"partner_number", "57004"}, {"start_utc", "2026-03-09T10:00:00Z"}});
  Zeile("crm_kampagnen", {{"campaign_number", "KA7"}, {"subject", "Neu im Frühjahr"},
                          {"target_json", R"({"partnerart":"K","plz_von":"24000","plz_bis":"24999","land":"de","kundengruppe":"ZG7","kein_kontakt_tage":"30"})"}});
  TJson t = Json("a", "KampagneTeilnehmer", {S("ANummer", "KA7")});
  EXPECT_EQ(t["teilnehmer"].get<int>(), 3);
  EXPECT_EQ(t["geplant"].get<int>(), 1);
  EXPECT_EQ(t["gesperrt"].get<int>(), 1);
  EXPECT_EQ(t["ohneEmail"].get<int>(), 1);
  // Planning again replaces the plan instead of adding to it.
  Json("a", "KampagneTeilnehmer", {S("ANummer", "KA7")});
  EXPECT_EQ(Wert(QStringLiteral("SELECT group_concat(partner_number || '=' || status) FROM (SELECT * FROM crm_kampagnen_teilnehmer"
                                " WHERE campaign_number = 'KA7' ORDER BY partner_number)")),
            QStringLiteral("57001=geplant,57002=gesperrt"));

  // Values of the definition are bound, never SQL: a quote in a member matches nobody.
  Zeile("crm_kampagnen", {{"campaign_number", "KA8"}, {"target_json", R"({"partnerart":"K","kundengruppe":"x' OR '1'='1"})"}});
  EXPECT_EQ(Json("a", "KampagneTeilnehmer", {S("ANummer", "KA8")})["teilnehmer"].get<int>(), 0);
  Zeile("crm_kampagnen", {{"campaign_number", "KA9"}, {"target_json", R"({"partnerart":"K","kein_kontakt_tage":"-3"})"}});
  EXPECT_EQ(Fehler("a", "CRMService", "KampagneTeilnehmer", {S("ANummer", "KA9")}).first, QStringLiteral("EERPUngueltigeAnfrage"));

  // Sending needs its own right on the server, whatever the client shows.
  Benutzer(QStringLiteral("planer"), {QStringLiteral("crm:bearbeiten")});
  EXPECT_EQ(Fehler("planer", "CRMService", "KampagneSenden", {S("ANummer", "KA7")}).first, QStringLiteral("EERPKeineBerechtigung"));
  Benutzer(QStringLiteral("gast"), {QStringLiteral("crm:ansehen")});
  EXPECT_EQ(Fehler("gast", "CRMService", "KampagneTeilnehmer", {S("ANummer", "KA7")}).first, QStringLiteral("EERPKeineBerechtigung"));
  EXPECT_EQ(Wert(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'kiv_ausgang'")), QStringLiteral("0"));

  // Sending re-checks consents: 57001 withdrew after the plan was made.
  Zeile("kunden", {{"customer_number", "57006"}, {"zip", "24600"}, {"email", "sechs@example.com"}, {"customer_group", "ZG7"}, {"country", "DE"}});
  Json("a", "KampagneTeilnehmer", {S("ANummer", "KA7")});
  Zeile("crm_einwilligungen", {{"partner_type", "K"}, {"partner_number", "57001"}, {"channel", "email"}, {"granted", "0"}, {"granted_at_utc", "2026-03-10T09:00:00Z"}});
  const TJson s = Json("a", "KampagneSenden", {S("ANummer", "KA7")});
  EXPECT_EQ(s["gesendet"].get<int>(), 1);
  EXPECT_EQ(s["gesperrt"].get<int>(), 1);
  EXPECT_EQ(s["fehler"].get<int>(), 0);
  EXPECT_EQ(Wert(QStringLiteral("SELECT group_concat(an || '|' || betreff || '|' || status) FROM kiv_ausgang")),
            QStringLiteral("sechs@example.com|Neu im Frühjahr|wartet"));
  EXPECT_EQ(Wert(QStringLiteral("SELECT status || '|' || sent_count FROM crm_kampagnen WHERE campaign_number = 'KA7'")), QStringLiteral("gesendet|1"));
  // Sent participants are not planned again.
  EXPECT_EQ(Json("a", "KampagneTeilnehmer", {S("ANummer", "KA7")})["geplant"].get<int>(), 0);
}

// A plan larger than one write statement holds: every participant written once with its
// search-index row; planning again after changes updates, removes and keeps exactly the rows
// concerned, and the index follows.
TEST_F(CrmDienst, KampagneTeilnehmerInMehrerenAnweisungen)
{
  constexpr int kKunden = 1203; // more than two statements' worth of rows
  InTransaktion(*FDb, [&] {
    for (int i = 0; i < kKunden; ++i)
      Zeile("kunden", {{"customer_number", QString::number(58000 + i)}, {"zip", "30100"}, {"company", QStringLiteral("Stapel %1 GmbH").arg(i)},
                       {"email", QStringLiteral("s%1@example.com").arg(i)}, {"customer_group", "ZG9"}});
  });
  Zeile("crm_kampagnen", {{"campaign_number", "KS1"}, {"target_json", R"({"partnerart":"K","kundengruppe":"ZG9"})"}});
  const auto zaehlen = [&] {
    return Wert(QStringLiteral("SELECT count(*) || '/' || count(DISTINCT partner_number) || '/' || sum(row_version)"
                               " FROM crm_kampagnen_teilnehmer WHERE campaign_number = 'KS1' AND is_deleted = 0"));
  };
  const auto indexText = [&](const char *ANummer) {
    return Wert(QStringLiteral("SELECT t.text FROM kiv_suchtext t JOIN kiv_suchindex i ON i.rowid = t.rowid JOIN crm_kampagnen_teilnehmer k"
                               " ON k.id = i.satz_id AND i.modul = 'crm_kampagnen_teilnehmer' WHERE k.partner_number = ?"),
                {QLatin1String(ANummer)});
  };
  TJson t = Json("a", "KampagneTeilnehmer", {S("ANummer", "KS1")});
  EXPECT_EQ(t["teilnehmer"].get<int>(), kKunden);
  EXPECT_EQ(t["geplant"].get<int>(), kKunden);
  EXPECT_EQ(zaehlen(), QStringLiteral("1203/1203/1203"));
  EXPECT_EQ(Wert(QStringLiteral("SELECT count(*) FROM kiv_suchindex WHERE modul = 'crm_kampagnen_teilnehmer'")), QStringLiteral("1203"));
  // The plan leaves the texts of its rows to the next search, which finds a participant planned
  // just now (and the customer it came from).
  EXPECT_EQ(indexText("59202"), QStringLiteral("<keine>"));
  const TJson treffer = JsonParse(Text(QStringLiteral("a"), "SucheService", "Volltext",
                                       {S("AText", QStringLiteral("s1202@example.com")), S("AModul", QString()), I("ALimit", 100)}));
  std::set<std::string> gefunden;
  for (const auto &h : treffer["treffer"])
    gefunden.insert(h["modul"].get<std::string>() + "/" + h["id"].get<std::string>());
  EXPECT_EQ(gefunden, (std::set<std::string>{
                          "crm_kampagnen_teilnehmer/" + Wert(QStringLiteral("SELECT id FROM crm_kampagnen_teilnehmer WHERE partner_number = '59202'")).toStdString(),
                          "kunden/" + Wert(QStringLiteral("SELECT id FROM kunden WHERE customer_number = '59202'")).toStdString()}));
  EXPECT_TRUE(indexText("59202").contains(QStringLiteral("s1202@example.com"))) << indexText("59202").toStdString();
  EXPECT_EQ(Wert(QStringLiteral("SELECT count(*) FROM kiv_suchindex i LEFT JOIN kiv_suchtext t ON t.rowid = i.rowid WHERE t.rowid IS NULL")),
            QStringLiteral("0"));
  EXPECT_EQ(Wert(QStringLiteral("SELECT partner_type || '|' || partner_name || '|' || email || '|' || status || '|' || created_by || '|' || tenant_id"
                                " FROM crm_kampagnen_teilnehmer WHERE partner_number = '58700'")),
            QStringLiteral("K|Stapel 700 GmbH|s700@example.com|geplant|admin|") + FInit.MandantId);

  // One new address, one partner out of the group, one consent withdrawn; planned again.
  FDb->Exec(QStringLiteral("UPDATE kunden SET email = 'neu@example.com' WHERE customer_number = '58001'"));
  FDb->Exec(QStringLiteral("UPDATE kunden SET customer_group = 'ZG0' WHERE customer_number = '58002'"));
  Zeile("crm_einwilligungen", {{"partner_type", "K"}, {"partner_number", "58003"}, {"channel", "email"}, {"granted", "0"}, {"granted_at_utc", "2026-03-01T00:00:00Z"}});
  t = Json("a", "KampagneTeilnehmer", {S("ANummer", "KS1")});
  EXPECT_EQ(t["teilnehmer"].get<int>(), kKunden - 1);
  EXPECT_EQ(t["gesperrt"].get<int>(), 1);
  // Two rows written again (row version 2), one gone, the others untouched.
  EXPECT_EQ(zaehlen(), QStringLiteral("1202/1202/1204"));
  EXPECT_EQ(Wert(QStringLiteral("SELECT group_concat(partner_number || '=' || email || '=' || status || '=' || row_version) FROM"
                                " (SELECT * FROM crm_kampagnen_teilnehmer WHERE partner_number IN ('58001', '58002', '58003', '58004') ORDER BY partner_number)")),
            QStringLiteral("58001=neu@example.com=geplant=2,58003=s3@example.com=gesperrt=2,58004=s4@example.com=geplant=1"));
  EXPECT_EQ(Wert(QStringLiteral("SELECT count(*) FROM kiv_suchindex WHERE modul = 'crm_kampagnen_teilnehmer'")), QStringLiteral("1202"));
  EXPECT_TRUE(indexText("58001").contains(QStringLiteral("neu@example.com"))) << indexText("58001").toStdString();
  EXPECT_EQ(indexText("58002"), QStringLiteral("<keine>"));

  // Sending all of them: one outbox row per valid address, every participant's state written.
  FDb->Exec(QStringLiteral("UPDATE crm_kampagnen_teilnehmer SET email = 'kaputt' WHERE partner_number = '58004'"));
  const TJson g = Json("a", "KampagneSenden", {S("ANummer", "KS1")});
  // Only planned rows are sent: not the one withdrawn (58003), nor the one gone (58002).
  EXPECT_EQ(g["gesendet"].get<int>(), kKunden - 3);
  EXPECT_EQ(g["gesperrt"].get<int>(), 0);
  EXPECT_EQ(g["fehler"].get<int>(), 1);
  EXPECT_EQ(Wert(QStringLiteral("SELECT count(*) || '/' || count(DISTINCT an) FROM kiv_ausgang WHERE status = 'wartet'")), QStringLiteral("1200/1200"));
  EXPECT_EQ(Wert(QStringLiteral("SELECT count(*) FROM crm_kampagnen_teilnehmer WHERE campaign_number = 'KS1' AND status = 'gesendet'"
                                " AND sent_at_utc = '2026-03-10T10:00:00Z' AND row_version = 2")),
            QStringLiteral("1199")); // and 58001, written a third time
  EXPECT_EQ(Wert(QStringLiteral("SELECT group_concat(partner_number || '=' || status || '=' || coalesce(sent_at_utc, '') || '=' || coalesce(detail, ''), ';') FROM"
                                " (SELECT * FROM crm_kampagnen_teilnehmer WHERE partner_number IN ('58001', '58003', '58004') ORDER BY partner_number)")),
            QStringLiteral("58001=gesendet=2026-03-10T10:00:00Z=;58003=gesperrt==;58004=fehler==\"kaputt\" ist keine E-Mail-Adresse."));
  EXPECT_TRUE(indexText("58004").contains(QStringLiteral("fehler")));
}

TEST_F(CrmDienst, WiedervorlagenKalenderUndMails)
{
  // Follow-ups of the admin: the overdue call, today's appointment, the task in five days; not
  // the call that is done, nor the second owner's note.
  const TJson w = Json("a", "Wiedervorlagen", {S("ALogin", "")});
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(Str(w[0], "subject"), "Rückruf wegen Speicherangebot");
  EXPECT_EQ(w[0]["ueberfaellig"].get<int>(), 1);
  EXPECT_EQ(Str(w[0], "kind_name"), "Anruf");
  EXPECT_EQ(Str(w[0], "glyph"), "call");
  EXPECT_EQ(Str(w[0], "partner_type"), "I");
  EXPECT_EQ(w[1]["ueberfaellig"].get<int>(), 0);
  EXPECT_EQ(Json("a", "Wiedervorlagen", {S("ALogin", "vertrieb")}).size(), 1u);

  // The week from Monday 9 March: own activities by start, or by due date without a start.
  const TJson k = Json("a", "Kalender", {S("ALogin", ""), S("AVon", "2026-03-09"), S("ABis", "2026-03-16")});
  QStringList titel;
  for (const TJson &e : k)
    titel << QString::fromStdString(Str(e, "subject"));
  EXPECT_EQ(titel, (QStringList{QStringLiteral("Vor-Ort-Termin Dachbegehung"), QStringLiteral("Angebot kalkulieren")}));
  EXPECT_EQ(Str(k[1], "start_utc"), "");
  EXPECT_EQ(Str(k[1], "due_at_utc"), "2026-03-15T09:00:00Z");
  const TJson alle = Json("a", "Kalender", {S("ALogin", "*"), S("AVon", "2026-03-09"), S("ABis", "2026-03-16")});
  EXPECT_EQ(alle.size(), 3u);
  // "bis" is exclusive.
  EXPECT_EQ(Json("a", "Kalender", {S("ALogin", "*"), S("AVon", "2026-03-09"), S("ABis", "2026-03-10")}).size(), 0u);
  for (const char *falsch : {"09.03.2026", "2026-3-9", "", "2026-02-30"})
    EXPECT_EQ(Fehler("a", "CRMService", "Kalender", {S("ALogin", ""), S("AVon", QLatin1String(falsch)), S("ABis", "2026-03-16")}).first,
              QStringLiteral("EERPUngueltigeAnfrage"))
        << falsch;

  // Recently assigned mails, newest first; the posteingang right is the server's to check.
  const TJson m = Json("a", "ZuletztZugeordnet", {I("AAnzahl", 30)});
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(Str(m[0], "subject"), "Unterlagen Dachstatik");
  Benutzer(QStringLiteral("ohnepost"), {QStringLiteral("crm_aktivitaeten:ansehen")});
  EXPECT_EQ(Fehler("ohnepost", "CRMService", "ZuletztZugeordnet", {I("AAnzahl", 30)}).first, QStringLiteral("EERPKeineBerechtigung"));
  Benutzer(QStringLiteral("nurpost"), {QStringLiteral("posteingang:ansehen")});
  EXPECT_EQ(Fehler("nurpost", "CRMService", "Wiedervorlagen", {S("ALogin", "")}).first, QStringLiteral("EERPKeineBerechtigung"));
  EXPECT_EQ(Fehler("nurpost", "CRMService", "Kalender", {S("ALogin", "*"), S("AVon", "2026-03-09"), S("ABis", "2026-03-16")}).first,
            QStringLiteral("EERPKeineBerechtigung"));
  // The two mail operations are the mail service's (tests/server); an unknown mail is refused.
  EXPECT_EQ(Fehler("a", "CRMService", "MailZuordnungLoesen", {S("AMailId", "x")}).first, QStringLiteral("EERPUngueltigeAnfrage"));

  // The stock: the unassigned mail comes from a contact's address; a mail of a ticket goes to
  // the ticket's customer; one from an unknown domain stays unassigned.
  Zeile("ticket", {{"ticket_number", "T-9"}, {"customer_number", "10002"}});
  Zeile("posteingang", {{"subject", "Zum Ticket"}, {"from_address", "x@unbekannt.example.org"}, {"ticket_number", "T-9"}});
  Zeile("posteingang", {{"subject", "Werbung"}, {"from_address", "news@irgendwo.example.net"}});
  const TJson b = Json("a", "MailsZuordnenBestand");
  EXPECT_EQ(b["geprueft"].get<int>(), 3);
  EXPECT_EQ(b["zugeordnet"].get<int>(), 2);
  EXPECT_EQ(Wert(QStringLiteral("SELECT partner_type || partner_number || '|' || contact_number || '|' || assigned_how FROM posteingang"
                                " WHERE subject = 'Rückfrage Liefertermin'")),
            QStringLiteral("II00001|AP90002|adresse"));
  EXPECT_EQ(Wert(QStringLiteral("SELECT partner_type || partner_number || '|' || assigned_how FROM posteingang WHERE subject = 'Zum Ticket'")),
            QStringLiteral("K10002|ticket"));
}

TEST(CrmDienstLeser, ZielgruppeUndFilter)
{
  const TCrmZielgruppe z = CrmZielgruppeLesen(QStringLiteral(R"({"partnerart":"il","land":"de","umsatz_seit":"2024-02-01","umsatz_unter":"1500.50","x":{"y":1}})"));
  EXPECT_EQ(z.Partnerart, QStringLiteral("IL"));
  EXPECT_EQ(z.Land, QStringLiteral("DE"));
  EXPECT_EQ(z.UmsatzSeit, QStringLiteral("2024-02-01"));
  EXPECT_TRUE(z.MitUmsatzUnter);
  EXPECT_DOUBLE_EQ(z.UmsatzUnter, 1500.5);
  EXPECT_EQ(CrmZielgruppeLesen(QString()).Partnerart, QStringLiteral("K"));
  for (const char *falsch : {R"([])", R"({"umsatz_unter":"1.500,50"})", R"({"umsatz_seit":"01.02.2024"})", R"({"kein_kontakt_tage":"x"})", "{"})
    EXPECT_THROW(CrmZielgruppeLesen(QLatin1String(falsch)), EERPUngueltigeAnfrage) << falsch;
  EXPECT_THROW(CrmZielgruppeLesen(QString(100, QLatin1Char('{'))), EERPUngueltigeAnfrage);
  const TCrmZeitstrahlFilter f = CrmZeitstrahlFilterLesen(QStringLiteral(R"({"arten":["Email",3,null,"email","anruf"],"suche":"  a%b  "})"));
  EXPECT_EQ(f.Arten, (QStringList{QStringLiteral("email"), QStringLiteral("anruf")}));
  EXPECT_EQ(f.Suche, QStringLiteral("a%b"));
}

// The partner choice's one answer: the tenant's rows only (another tenant's and deleted rows never),
// in the order of the sort column asked for and then id, the asked columns in their order (null for
// one the table lacks); a part the caller may not view answers null, a caller
// who may view none is refused, and so is a table that is no partner or contact table.
TEST_F(CrmDienst, PartnerWahlEineAntwortMandantUndRechte)
{
  const QString fremd = QStringLiteral("anderer-mandant");
  const QString k2 = Zeile("kunden", {{"customer_number", "PW002"}, {"company", "Zweite GmbH"}, {"city", "Ulm"}});
  const QString k1 = Zeile("kunden", {{"customer_number", "PW001"}, {"first_name", "Eva"}, {"name", "Erste"}});
  Zeile("kunden", {{"customer_number", "PW003"}, {"company", "Fremd AG"}}, fremd);
  const QString weg = Zeile("kunden", {{"customer_number", "PW004"}, {"company", "Geloescht"}});
  FDb->Exec(QStringLiteral("UPDATE kunden SET is_deleted = 1 WHERE id = ?"), {weg});
  Zeile("kontaktadressen", {{"number", "PWC1"}, {"customer_number", "PW001"}, {"name", "Kontakt"}});
  Zeile("kontaktadressen", {{"number", "PWC2"}, {"customer_number", "PW003"}, {"name", "Fremder Kontakt"}}, fremd);

  const auto abfrage = [](const TJson &ATeile) { return S("AAbfrage", QString::fromStdString(TJson{{"teile", ATeile}}.dump())); };
  const TJson kunden{{"modul", "kunden"},
                     {"spalten", {"customer_number", "company", "gibt_es_nicht", "city"}},
                     {"sortierung", {{"spalte", "customer_number"}, {"absteigend", false}}},
                     {"limit", -1}};
  const TJson kontakte{{"modul", "kontaktadressen"}, {"spalten", {"number", "customer_number"}},
                       {"sortierung", {{"spalte", "number"}, {"absteigend", true}}}, {"limit", 1}};
  const TJson r = Json("a", "PartnerWahl", {abfrage({kunden, kontakte})});
  ASSERT_TRUE(r.contains("teile") && r["teile"].size() == 2) << r.dump();
  // Only this tenant's PW rows of the demo data matter here; the demo customers may stand between.
  std::vector<TJson> pw;
  for (const TJson &z : r["teile"][0])
    if (z[1].is_string() && z[1].get<std::string>().rfind("PW", 0) == 0)
      pw.push_back(z);
  ASSERT_EQ(pw.size(), 2u) << r.dump();
  EXPECT_EQ(pw[0], (TJson{k1.toStdString(), "PW001", nullptr, nullptr, nullptr}));
  EXPECT_EQ(pw[1], (TJson{k2.toStdString(), "PW002", "Zweite GmbH", nullptr, "Ulm"}));
  // Descending by number, limited to one: the highest contact number of the tenant.
  ASSERT_EQ(r["teile"][1].size(), 1u);
  EXPECT_EQ(r["teile"][1][0][0], Wert(QStringLiteral("SELECT id FROM kontaktadressen WHERE tenant_id = ? AND is_deleted = 0"
                                                     " ORDER BY number DESC, id DESC LIMIT 1"),
                                      {FInit.MandantId})
                                     .toStdString());
  EXPECT_EQ(r.dump().find("Fremd"), std::string::npos);
  EXPECT_EQ(r.dump().find("Geloescht"), std::string::npos);

  // Customers only: the contacts' part is null; no partner or contact right at all: refused.
  Benutzer(QStringLiteral("nurkunden"), {QStringLiteral("kunden:ansehen")});
  const TJson teil = Json("nurkunden", "PartnerWahl", {abfrage({kunden, kontakte})});
  EXPECT_TRUE(teil["teile"][0].is_array() && !teil["teile"][0].empty());
  EXPECT_TRUE(teil["teile"][1].is_null());
  Benutzer(QStringLiteral("ohnepartner"), {QStringLiteral("crm:ansehen")});
  EXPECT_EQ(Fehler("ohnepartner", "CRMService", "PartnerWahl", {abfrage({kunden, kontakte})}).first,
            QStringLiteral("EERPKeineBerechtigung"));

  // Tables other than the four, unknown sort columns and text that is no request are refused.
  for (const TJson &falsch : {TJson{{{"modul", "kiv_users"}}}, TJson{{{"modul", "belege"}}},
                              TJson{{{"modul", "kunden"}, {"sortierung", {{"spalte", "x; DROP TABLE kunden"}}}}}})
    EXPECT_EQ(Fehler("a", "CRMService", "PartnerWahl", {abfrage(falsch)}).first, QStringLiteral("EERPUngueltigeAnfrage")) << falsch.dump();
  EXPECT_EQ(Fehler("a", "CRMService", "PartnerWahl", {S("AAbfrage", QStringLiteral("[1]"))}).first, QStringLiteral("EERPUngueltigeAnfrage"));
  EXPECT_EQ(Wert(QStringLiteral("SELECT count(*) FROM kunden WHERE customer_number LIKE 'PW%'")), QStringLiteral("4"));
}

} // namespace
