// The CRM's data module against a real kivERPServer: stages and activity kinds read from the
// server's tables, an activity stored without a dialog and read back, and contacts of the
// partner choice from the contact table.
#include <gtest/gtest.h>

#include "kivAngemeldeteSuite.h"

#include "CrmTestHilfe.h"
#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "crm/uERPCrmDaten.h"
#include "crm/uERPCrmPartnerWahl.h"
#include "workspace/uERPLookupZeilen.h"
#include "connection/uERPServiceProxies.h"
#include "kivServerTestHilfen.h"
#include "platform/remoting/kivRemoting.Message.h"

#include <QElapsedTimer>
#include <QThread>

#include <memory>

#include <nlohmann/json.hpp>

// Runs the CRM data functions against one real server process that every case here shares, so rows
// stored by one case stay visible to the next. Cases therefore use their own number ranges, postal
// codes or code prefixes and pick out their own rows before comparing. Rows go in through Anlegen
// and the client's data source; results come back through the CRM functions, the service proxies
// or direct SQL with DbWert. The suite signs in once as administrator, and the cases on the
// partner choice also swap global hooks to steer which path the client takes.
class CrmServerPeer : public kivTest::TAngemeldeteSuite {
protected:
  // The order matters: modules are registered and any earlier connection is finalized before the
  // new server starts, and the connection is initialized only after a successful login. A server
  // that doesn't run ends the set-up early, and a failed login leaves through ASSERT_TRUE, so
  // InitializeUERPConnection is not reached in either case.
  static void SetUpTestSuite()
  {
    ERPModuleRegistrieren();
    FinalizeUERPConnection();
    FServer = new kivTest::TKivServer();
    if (!FServer->Laeuft())
      return;
    FServer->ClientAnbinden();
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
    InitializeUERPConnection();
  }
  static void TearDownTestSuite()
  {
    // Takes the set-up down in reverse: the connection goes first, then the login it was built on.
    FinalizeUERPConnectionAnmeldung();
    Abmelden();
  }
  // Stores one row through the module's data source and returns the id that source reports. The
  // source expects one cell per column in its own column order, so the named values are placed by
  // looking up their position, and columns not named stay null strings.
  static QString Anlegen(const QString &AModul, const QList<std::pair<QString, QString>> &AWerte)
  {
    auto q = ERPDatenquelle(AModul);
    QStringList zellen;
    for (int i = 0; i < q->Spalten().size(); ++i)
      zellen << QString();
    for (const auto &[k, w] : AWerte) {
      const int i = int(q->Spalten().indexOf(k));
      // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void. A
      // misspelt column is therefore reported, but the row is still stored without that value.
      EXPECT_GE(i, 0) << AModul.toStdString() << "." << k.toStdString();
      if (i >= 0)
        zellen[i] = w;
    }
    QString id;
    EXPECT_TRUE(q->Anlegen(zellen, id)) << AModul.toStdString();
    return id;
  }
  kivCrmTest::THookSicherung Sicherung;
};

TEST_F(CrmServerPeer, PhasenUndArtenVomServer)
{
  // Stored out of order on purpose: sort 10 comes first, then 5 twice. Sorting as text would put
  // "10" before "5", so the expected order also proves a numeric comparison.
  Anlegen(QStringLiteral("crm_phasen"), {{"code", "zz_zehn"}, {"name", "Zehn"}, {"sort", "10"}});
  Anlegen(QStringLiteral("crm_phasen"), {{"code", "zz_fuenf_a"}, {"name", "Fünf A"}, {"sort", "5"}});
  Anlegen(QStringLiteral("crm_phasen"), {{"code", "zz_fuenf_b"}, {"name", "Fünf B"}, {"sort", "5"}, {"is_won", "1"}});
  const TERPCrmPhasen phasen = ERPCrmPhasenLaden();
  QStringList unsere;
  // The server may hold stages of its own, so only codes with the zz_ prefix are compared by name;
  // the loop below checks the order of the whole list.
  for (const TERPCrmPhase &p : phasen)
    if (p.Code.startsWith(QLatin1String("zz_")))
      unsere << p.Code;
  EXPECT_EQ(unsere, (QStringList{"zz_fuenf_a", "zz_fuenf_b", "zz_zehn"}));
  for (int i = 1; i < phasen.size(); ++i)
    EXPECT_LE(phasen[i - 1].Sort, phasen[i].Sort);
  // The stage was stored as zz_fuenf_b and is looked up in capitals, so this also requires a
  // lookup that ignores case.
  EXPECT_TRUE(phasen[ERPCrmPhaseIndex(phasen, QStringLiteral("ZZ_FUENF_B"))].Gewonnen);

  Anlegen(QStringLiteral("crm_aktivitaetsarten"), {{"code", "anruf"}, {"name", "Telefonat"}});
  Anlegen(QStringLiteral("crm_aktivitaetsarten"), {{"code", "zz_messe"}, {"name", "Messe"}, {"color", "#112233"}});
  // ERPCrmArt is called without a list, so the kinds must be loaded after the two inserts and
  // before the first lookup.
  ERPCrmArtenLaden();
  const TERPCrmArt anruf = ERPCrmArt(QStringLiteral("anruf"));
  EXPECT_EQ(anruf.Name, QStringLiteral("Telefonat"));
  // The inserted row names neither glyph nor colour, yet both are expected: the name comes from
  // the table, the rest from the client's defaults for "anruf". The unknown code zz_messe has no
  // default glyph and gets an empty one, while its "#112233" becomes 0xFF112233 with full opacity
  // added.
  EXPECT_EQ(anruf.Glyph, QStringLiteral("call"));
  EXPECT_EQ(anruf.Farbe, 0xFF2E7D32u);
  EXPECT_EQ(ERPCrmArt(QStringLiteral("zz_messe")).Farbe, 0xFF112233u);
  EXPECT_EQ(ERPCrmArt(QStringLiteral("zz_messe")).Glyph, QString());
}

TEST_F(CrmServerPeer, AktivitaetAnlegenUndZuruecklesen)
{
  const TDateTime beginn = EncodeDateTime(2026, 7, 1, 9, 0, 0, 0);
  const QString id = ERPCrmAktivitaetAnlegen(QStringLiteral("termin"), QStringLiteral("K"), QStringLiteral("10001"),
                                             QStringLiteral("Besprechung"), QStringLiteral("Vor Ort"), beginn);
  ASSERT_FALSE(id.isEmpty());
  auto q = ERPDatenquelle(QStringLiteral("crm_aktivitaeten"));
  TERPDatensatz satz;
  ASSERT_TRUE(q->Einzeln(id, satz));
  const QString modul = QStringLiteral("crm_aktivitaeten");
  EXPECT_EQ(ERPCrmZelle(modul, satz, QStringLiteral("subject")), QStringLiteral("Besprechung"));
  // Neither the owner nor an end time was passed in. The owner is expected to be the signed-in
  // user, and the end 60 minutes after the start, so 09:00 gives 10:00 once converted back to
  // local time.
  EXPECT_EQ(ERPCrmZelle(modul, satz, QStringLiteral("owner_login")), ERPAnmeldename);
  EXPECT_EQ(ERPCrmZeitLokal(ERPCrmZelle(modul, satz, QStringLiteral("start_utc"))), beginn);
  EXPECT_EQ(ERPCrmUtcLokal(ERPCrmZelle(modul, satz, QStringLiteral("end_utc"))), IncMinute(beginn, 60));
  EXPECT_FALSE(ERPCrmIstWahr(ERPCrmZelle(modul, satz, QStringLiteral("done"))));
}

TEST_F(CrmServerPeer, KontakteDerPartnerwahlVomServer)
{
  // Without a lookup loader there are no partner names to show, so the contact's display falls
  // back to the bare partner number 77001.
  ERPKontextLookupLader = nullptr;
  Anlegen(QStringLiteral("kontaktadressen"),
          {{"number", "9901"}, {"customer_number", "77001"}, {"name", "Peer"}, {"first_name", "Paula"}});
  Anlegen(QStringLiteral("kontaktadressen"), {{"number", "9902"}, {"name", "Ohne Partner"}});
  const TKivERPLookupZeilen z = ERPCrmPartnerZeilen(true);
  // The key joins partner kind, partner number and contact number, so contact 9901 of customer
  // 77001 becomes "K|77001|9901".
  const auto it = std::find_if(z.begin(), z.end(), [](const TKivERPLookupZeile &A) { return A.Wert == "K|77001|9901"; });
  ASSERT_NE(it, z.end());
  EXPECT_EQ(it->Anzeige, QStringLiteral("Peer, Paula  →  77001  [Kunde]"));
  EXPECT_FALSE(it->Id.isEmpty());
  // Contact 9902 belongs to no partner and must not be offered. Testing only the end of the key
  // catches it under any partner kind.
  EXPECT_TRUE(std::none_of(z.begin(), z.end(), [](const TKivERPLookupZeile &A) { return A.Wert.endsWith("|9902"); }));
}

// While the workspace's own loader and the real contact table are in place, the choice comes from
// one server answer; its rows equal, row by row and in order, those of the loader and the data
// source read page by page (a wrapped hook is no longer the workspace's own, so it is asked).
TEST_F(CrmServerPeer, PartnerwahlAusEinerAntwortGleichDenSeiten)
{
  // The rows cover the different ways a display text is built: a company with a city, a person
  // without a company, contacts with only a first or only a last name, and contact 88904, whose
  // customer 88999 is not created here.
  Anlegen(QStringLiteral("kunden"), {{"customer_number", "88002"}, {"company", "Zeta GmbH"}, {"city", "Bonn"}});
  Anlegen(QStringLiteral("kunden"), {{"customer_number", "88001"}, {"first_name", "Udo"}, {"name", "Alpha"}});
  Anlegen(QStringLiteral("interessenten"), {{"prospect_number", "I88001"}, {"company", "Interessiert KG"}});
  Anlegen(QStringLiteral("lieferanten"), {{"supplier_number", "L88001"}, {"name", "Liefer"}});
  Anlegen(QStringLiteral("kontaktadressen"), {{"number", "88901"}, {"customer_number", "88002"}, {"name", "Zed"}, {"first_name", "Zora"}});
  Anlegen(QStringLiteral("kontaktadressen"), {{"number", "88902"}, {"prospect_number", "I88001"}, {"first_name", "Ina"}});
  Anlegen(QStringLiteral("kontaktadressen"), {{"number", "88903"}, {"supplier_number", "L88001"}, {"name", "Lutz"}});
  Anlegen(QStringLiteral("kontaktadressen"), {{"number", "88904"}, {"customer_number", "88999"}, {"name", "Waise"}});

  ERPCrmQuelleHook = nullptr;
  ERPKontextLookupLader = LookupZeilenGefiltert;
  const TKivERPLookupZeilen eine = ERPCrmPartnerZeilen(true);
  EXPECT_TRUE(ERPCrmPartnerZeilenVomServer());

  int lader = 0, quellen = 0;
  // Forwards to the same function as before and only counts the calls. The rows must stay equal
  // while the wrapper alone forces the page by page path.
  ERPKontextLookupLader = [&](const QString &AModul, const QString &AAnzeige, const QString &AWert, const QStringList &AKontext) {
    ++lader;
    return LookupZeilenGefiltert(AModul, AAnzeige, AWert, AKontext);
  };
  ERPCrmQuelleHook = [&](const QString &AModul) {
    ++quellen;
    return ERPDatenquelle(AModul);
  };
  const TKivERPLookupZeilen seiten = ERPCrmPartnerZeilen(true);
  EXPECT_FALSE(ERPCrmPartnerZeilenVomServer());
  EXPECT_EQ(lader, 3);
  EXPECT_EQ(quellen, 1);
  // Must stop the case on a difference, since the loop below indexes both lists with the same i.
  ASSERT_EQ(eine.size(), seiten.size());
  for (qsizetype i = 0; i < eine.size(); ++i)
    ASSERT_EQ(eine[i], seiten[i]) << i << " " << eine[i].Wert.toStdString() << " / " << seiten[i].Wert.toStdString();

  // A missing key yields an empty row, so the expectation fails with a readable difference instead
  // of dereferencing the end iterator.
  const auto zeile = [&](const char *AWert) {
    const auto it = std::find_if(eine.begin(), eine.end(), [&](const TKivERPLookupZeile &A) { return A.Wert == QLatin1String(AWert); });
    return it == eine.end() ? TKivERPLookupZeile{} : *it;
  };
  EXPECT_EQ(zeile("K|88001").Anzeige, QStringLiteral("Udo Alpha  88001  [Kunde]"));
  EXPECT_EQ(zeile("K|88002").Anzeige, QStringLiteral("Zeta GmbH  (Bonn)  88002  [Kunde]"));
  EXPECT_EQ(zeile("L|L88001").Zusatz, QStringLiteral("Liefer"));
  EXPECT_EQ(zeile("K|88002|88901").Anzeige, QStringLiteral("Zed, Zora  →  Zeta GmbH  [Kunde]"));
  EXPECT_EQ(zeile("I|I88001|88902").Anzeige, QStringLiteral("Ina  →  Interessiert KG  [Interessent]"));
  EXPECT_EQ(zeile("L|L88001|88903").Anzeige, QStringLiteral("Lutz  →  Liefer  [Lieferant]"));
  // With no customer 88999 to name, the extra text falls back to the number, whereas supplier
  // L88001 above shows its name "Liefer".
  EXPECT_EQ(zeile("K|88999|88904").Zusatz, QStringLiteral("88999"));
}

// The sending right is the server's: a second client signed in as a user who may plan campaigns
// but not send them calls KampagneSenden through the service proxy, as a client without its own
// check would, and is refused; nothing reaches the outbox. The administrator's session on the
// same channel still sends.
TEST_F(CrmServerPeer, KampagneSendenOhneRechtLehntDerServerAb)
{
  Anlegen(QStringLiteral("kunden"), {{"customer_number", "71001"}, {"company", "Recht GmbH"}, {"zip", "71100"}, {"email", "recht@example.com"}});
  Anlegen(QStringLiteral("crm_kampagnen"), {{"campaign_number", "KR1"}, {"subject", "Rechteprobe"},
                                            {"target_json", R"({"partnerart":"K","plz_von":"71000","plz_bis":"71999"})"}});
  // The second user is created in the tenant of the customer just stored, so that campaign KR1 is
  // within its reach and only the missing right can stop the sending.
  const QString mandant = DbWert(QStringLiteral("SELECT tenant_id FROM kunden WHERE customer_number = '71001'"));
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    kivServerTest::BenutzerAnlegen(db, QStringLiteral("planer"), QStringLiteral("Planer-Passwort"), mandant,
                                   {QStringLiteral("crm:ansehen"), QStringLiteral("crm:bearbeiten")});
  }
  // The login is tied to the message object, not to the channel. A message of its own gives the
  // second user a separate client id while both sessions share ERPKanal().
  auto nachricht = std::make_shared<kivRemoting::TBinMessage>();
  TERPLoginServiceProxy anmeldung(nachricht, ERPKanal());
  ASSERT_TRUE(anmeldung.Login(QStringLiteral("planer"), QStringLiteral("Planer-Passwort")));
  ASSERT_NE(nachricht->ClientId(), ERPNachricht()->ClientId());
  TERPCrmServiceProxy planer(nachricht, ERPKanal());
  // Planning is within the user's rights; sending is not.
  const auto plan = nlohmann::json::parse(planer.KampagneTeilnehmer(QStringLiteral("KR1")).toStdString());
  EXPECT_EQ(plan["geplant"].get<int>(), 1);
  // Stays empty when no exception arrives, so an unexpectedly accepted call fails the comparison
  // below as well.
  QString klasse;
  try {
    planer.KampagneSenden(QStringLiteral("KR1"));
  } catch (const kivRemoting::ERemotingServerError &e) {
    klasse = e.ServerClassName();
  }
  EXPECT_EQ(klasse, QStringLiteral("EERPKeineBerechtigung"));
  // Asks for the table rather than its rows: the outbox table is expected not to exist until
  // something is sent. This holds only while no earlier case on the shared server has sent a
  // campaign.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'kiv_ausgang'")), QStringLiteral("0"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT status FROM crm_kampagnen_teilnehmer WHERE campaign_number = 'KR1'")), QStringLiteral("geplant"));
  // A campaign without a status would give NULL; coalesce turns it into an empty text that can be
  // compared.
  EXPECT_NE(DbWert(QStringLiteral("SELECT coalesce(status, '') FROM crm_kampagnen WHERE campaign_number = 'KR1'")), QStringLiteral("gesendet"));

  // The administrator's own session was not touched by the second login.
  const auto gesendet = nlohmann::json::parse(ERPCRMService()->KampagneSenden(QStringLiteral("KR1")).toStdString());
  EXPECT_EQ(gesendet["gesendet"].get<int>(), 1);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT an || '|' || betreff FROM kiv_ausgang")), QStringLiteral("recht@example.com|Rechteprobe"));
}

// A plan leaves the search texts of its participants pending; the running server writes them
// once no call came for a moment, without any search asking for them.
TEST_F(CrmServerPeer, ImLeerlaufSchreibtDerServerDieSuchtexteDesPlans)
{
  // Customers 72001 to 72003 share postal code 72100, inside the campaign's range 72000 to 72999
  // and outside the 71000 range used above, so exactly three participants are planned.
  for (int i = 0; i < 3; ++i)
    Anlegen(QStringLiteral("kunden"), {{"customer_number", QString::number(72001 + i)}, {"company", QStringLiteral("Leerlauf %1 GmbH").arg(i)},
                                       {"zip", "72100"}, {"email", QStringLiteral("leerlauf%1@example.com").arg(i)}});
  Anlegen(QStringLiteral("crm_kampagnen"), {{"campaign_number", "KL1"}, {"target_json", R"({"partnerart":"K","plz_von":"72000","plz_bis":"72999"})"}});
  const auto plan = nlohmann::json::parse(ERPCRMService()->KampagneTeilnehmer(QStringLiteral("KL1")).toStdString());
  EXPECT_EQ(plan["geplant"].get<int>(), 3);
  // Counts participants of KL1 whose search text already contains their mail address; a
  // participant still pending does not count.
  const QString texte = QStringLiteral("SELECT count(*) FROM kiv_suchtext t JOIN kiv_suchindex i ON i.rowid = t.rowid"
                                       " JOIN crm_kampagnen_teilnehmer k ON k.id = i.satz_id WHERE k.campaign_number = 'KL1'"
                                       " AND t.text LIKE '%leerlauf%@example.com%'");
  QElapsedTimer uhr;
  uhr.start();
  // Polls every 50 ms for at most 20 seconds until nothing is pending and all three texts exist.
  // The loop makes no service call, because a call would postpone the idle moment it waits for.
  while ((DbWert(QStringLiteral("SELECT count(*) FROM kiv_suchindex_offen")) != QLatin1String("0") || DbWert(texte) != QLatin1String("3")) &&
         uhr.elapsed() < 20000)
    QThread::msleep(50);
  // Checked again after the loop, so that a timeout shows up as a failure with the actual counts.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM kiv_suchindex_offen")), QStringLiteral("0"));
  EXPECT_EQ(DbWert(texte), QStringLiteral("3"));
}
