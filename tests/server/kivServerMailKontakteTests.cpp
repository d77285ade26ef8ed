// The mail service's contact persons of a partner: the tenant's contacts whose customer, prospect
// or supplier number equals a given non-empty number, the answer's members and order, hostile
// numbers bound as values, deleted rows and other tenants left out, and the right to view them.
#include <gtest/gtest.h>

#include "kivServer.Datenbank.h"
#include "kivServer.Sicherheit.h"
#include "kivServerLogik.h"
#include "kivServerTestHilfen.h"

#include <nlohmann/json.hpp>

using namespace kivServer;
using namespace kivServerTest;
using json = nlohmann::json;

namespace {

class ServerMailKontakte : public ServerLogik {
protected:
  void SetUp() override
  {
    ServerLogik::SetUp();
    ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
    FMandant2 = NeueId();
    FDb->Exec(QStringLiteral("INSERT INTO mandant (id, tenant_id, name) VALUES (?, ?, 'Zweiter')"), {FMandant2, FMandant2});
    // id, tenant, customer, prospect, supplier, first name, name, job, email, deleted
    const QVariantList zeilen[] = {
        {"c1", FInit.MandantId, "K1", "", "", "Anna", "Berg", "Einkauf", "anna@berg.de", 0},
        {"c2", FInit.MandantId, "K1", "", "", "", "Adler", "", "adler@k1.de", 0},
        {"c3", FInit.MandantId, "", "I7", "", "Ida", "Quell", "Chefin", "ida@quell.de", 0},
        {"c4", FInit.MandantId, "", "", "L3", "Lars", "Zander", "Vertrieb", "lars@zander.de", 0},
        {"c5", FInit.MandantId, "K1", "", "", "Alt", "Gelöscht", "", "alt@k1.de", 1},
        {"c6", FMandant2, "K1", "", "", "Fremd", "Mandant", "", "fremd@k1.de", 0},
        {"c7", FInit.MandantId, "", "", "", "Ohne", "Partner", "", "ohne@x.de", 0},
    };
    for (const QVariantList &z : zeilen)
      FDb->Exec(QStringLiteral("INSERT INTO kontaktadressen (id, tenant_id, row_version, customer_number, prospect_number,"
                               " supplier_number, first_name, name, job_function, email, is_deleted)"
                               " VALUES (?, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?)"),
                z);
  }
  json Kontakte(const QString &AClient, const QString &AKunde, const QString &AInteressent, const QString &ALieferant)
  {
    return json::parse(Text(AClient, "MailService", "KontaktePartner",
                            {S("AKundeNr", AKunde), S("AInteressentNr", AInteressent), S("ALieferantNr", ALieferant)})
                           .toStdString());
  }
  static QStringList Ids(const json &AListe)
  {
    QStringList r;
    for (const json &k : AListe)
      r << QString::fromStdString(k["id"].get<std::string>());
    return r;
  }
  QString FMandant2;
};

TEST_F(ServerMailKontakte, KontakteDerGegebenenNummernImMandanten)
{
  const json k1 = Kontakte(QStringLiteral("a"), QStringLiteral("K1"), QString(), QString());
  // Ordered by name; the deleted contact and the other tenant's are left out.
  EXPECT_EQ(Ids(k1), QStringList({"c2", "c1"}));
  EXPECT_EQ(k1[1], json({{"id", "c1"}, {"name", "Anna Berg"}, {"job_function", "Einkauf"}, {"email", "anna@berg.de"}}));
  EXPECT_EQ(k1[0]["name"], "Adler"); // no first name: no leading blank

  // Each number matches its own column only; several numbers combine; blanks around are ignored.
  EXPECT_EQ(Ids(Kontakte(QStringLiteral("a"), QString(), QString(), QStringLiteral(" L3 "))), QStringList({"c4"}));
  EXPECT_TRUE(Kontakte(QStringLiteral("a"), QStringLiteral("L3"), QString(), QString()).empty());
  EXPECT_EQ(Ids(Kontakte(QStringLiteral("a"), QStringLiteral("K1"), QStringLiteral("I7"), QStringLiteral("L3"))),
            QStringList({"c2", "c1", "c3", "c4"}));
  // No number at all: nothing, not every contact without a partner.
  EXPECT_TRUE(Kontakte(QStringLiteral("a"), QString(), QStringLiteral("  "), QString()).empty());
  // A number is a value, never SQL.
  EXPECT_TRUE(Kontakte(QStringLiteral("a"), QStringLiteral("K1' OR '1'='1"), QString(), QString()).empty());
  EXPECT_EQ(Fehler(QStringLiteral("a"), "MailService", "KontaktePartner",
                   {S("AKundeNr", QString(201, QLatin1Char('1'))), S("AInteressentNr", QString()), S("ALieferantNr", QString())})
                .first,
            QStringLiteral("EERPUngueltigeAnfrage"));
}

TEST_F(ServerMailKontakte, NurMitDemRechtKontaktadressenAnzusehen)
{
  BenutzerAnlegen(*FDb, QStringLiteral("leser"), QStringLiteral("pw"), FInit.MandantId, {QStringLiteral("kontaktadressen:ansehen")});
  BenutzerAnlegen(*FDb, QStringLiteral("kunde"), QStringLiteral("pw"), FInit.MandantId, {QStringLiteral("kunden:*")});
  BenutzerAnlegen(*FDb, QStringLiteral("zoe"), QStringLiteral("pw"), FMandant2, {QStringLiteral("*:*")});
  ASSERT_TRUE(Anmelden(QStringLiteral("l"), QStringLiteral("leser"), QStringLiteral("pw")));
  ASSERT_TRUE(Anmelden(QStringLiteral("k"), QStringLiteral("kunde"), QStringLiteral("pw")));
  ASSERT_TRUE(Anmelden(QStringLiteral("z"), QStringLiteral("zoe"), QStringLiteral("pw")));
  const std::vector<TParameter> p{S("AKundeNr", QStringLiteral("K1")), S("AInteressentNr", QString()), S("ALieferantNr", QString())};
  EXPECT_EQ(Ids(Kontakte(QStringLiteral("l"), QStringLiteral("K1"), QString(), QString())), QStringList({"c2", "c1"}));
  EXPECT_EQ(Fehler(QStringLiteral("k"), "MailService", "KontaktePartner", p).first, QStringLiteral("EERPKeineBerechtigung"));
  EXPECT_EQ(Fehler(QStringLiteral("niemand"), "MailService", "KontaktePartner", p).first, QStringLiteral("EERPNichtAngemeldet"));
  // The other tenant sees only its own contact of that number.
  EXPECT_EQ(Ids(Kontakte(QStringLiteral("z"), QStringLiteral("K1"), QString(), QString())), QStringList({"c6"}));
}

} // namespace
