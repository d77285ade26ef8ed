// A document's stored net, tax and gross follow its positions on the server: inserting,
// changing, moving and deleting a position sets them again, a save of the document cannot
// overwrite them with stale totals, lines of kinds that do not count stay out, tax is rounded
// per rate, and a user of another tenant cannot touch them.
#include <gtest/gtest.h>

#include "kivServer.Daten.h"
#include "kivServer.Datenbank.h"
#include "kivServerLogik.h"
#include "kivServerTestHilfen.h"
#include "common/kivTestPrint.h"

#include <nlohmann/json.hpp>

using namespace kivServerTest;
using json = nlohmann::json;

namespace {

class ServerBelegSummen : public ServerLogik {
protected:
  void SetUp() override
  {
    ServerLogik::SetUp();
    ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  }
  void Schreiben(const char *AOp, const char *AModul, const QString &AId, const json &AWerte, const QString &AClient = QStringLiteral("a"))
  {
    std::vector<TParameter> p{S("AModul", QLatin1String(AModul)), S("AId", AId), S("AWerte", QString::fromStdString(AWerte.dump()))};
    if (QLatin1String(AOp) == QLatin1String("Anlegen"))
      p.push_back(B("AEntwurf", false));
    else
      p.insert(p.begin() + 2, I("ARowVersion", 0));
    Rufen(AClient, "DataService", AOp, std::move(p));
  }
  // A position of ADokument: quantity x price, its kind and rate.
  void Position(const QString &AId, const QString &ADokument, const char *AArt, const char *ASumme, const char *ASatz)
  {
    Schreiben("Anlegen", "belegpositionen", AId,
              {{"document_id", ADokument.toStdString()}, {"line_type", AArt}, {"total_price", ASumme}, {"tax_percent", ASatz}});
  }
  // net|tax|gross as stored.
  QString Summen(const QString &AId)
  {
    auto q = FDb->Abfrage(QStringLiteral("SELECT net, tax, gross FROM belege WHERE id = ?"), {AId});
    return q->Next() ? q->Text(0) + u'|' + q->Text(1) + u'|' + q->Text(2) : QStringLiteral("<keine Zeile>");
  }
};

} // namespace

TEST_F(ServerBelegSummen, SummenFolgenDenPositionen)
{
  Schreiben("Anlegen", "belege", QStringLiteral("b1"), {{"document_type", "R"}, {"net", "5.00"}});
  // Without positions a document keeps the totals it was given.
  EXPECT_EQ(Summen(QStringLiteral("b1")), QStringLiteral("5.00||"));

  // Two rates, a component and a comment that do not count; 7 % of 10.50 is 0.735 -> 0.74,
  // 19 % of 11.85 + 10.36 = 22.21 is 4.2199 -> 4.22.
  Position(QStringLiteral("p1"), QStringLiteral("b1"), "A", "11.85", "19");
  Position(QStringLiteral("p2"), QStringLiteral("b1"), "A", "10.36", "19");
  Position(QStringLiteral("p3"), QStringLiteral("b1"), "E", "10.50", "7");
  Position(QStringLiteral("p4"), QStringLiteral("b1"), "G", "99.00", "19");
  Position(QStringLiteral("p5"), QStringLiteral("b1"), "K", "", "");
  EXPECT_EQ(Summen(QStringLiteral("b1")), QStringLiteral("32.71|4.96|37.67"));

  // A save of the document with the mask's stale totals does not stick.
  Schreiben("Speichern", "belege", QStringLiteral("b1"), {{"net", ""}, {"tax", "1.00"}, {"gross", ""}, {"name", "Kunde"}});
  EXPECT_EQ(Summen(QStringLiteral("b1")), QStringLiteral("32.71|4.96|37.67"));

  // A changed quantity, a position moved to another document, a deleted one.
  Schreiben("Anlegen", "belege", QStringLiteral("b2"), {{"document_type", "R"}});
  Schreiben("Speichern", "belegpositionen", QStringLiteral("p1"), {{"total_price", "7.90"}});
  EXPECT_EQ(Summen(QStringLiteral("b1")), QStringLiteral("28.76|4.21|32.97"));
  Schreiben("Speichern", "belegpositionen", QStringLiteral("p3"), {{"document_id", "b2"}});
  EXPECT_EQ(Summen(QStringLiteral("b1")), QStringLiteral("18.26|3.47|21.73"));
  EXPECT_EQ(Summen(QStringLiteral("b2")), QStringLiteral("10.50|0.74|11.24"));
  ASSERT_TRUE(Ja(QStringLiteral("a"), "DataService", "Loeschen",
                 {S("AModul", QStringLiteral("belegpositionen")), S("AId", QStringLiteral("p3")), I("ARowVersion", 0)}));
  EXPECT_EQ(Summen(QStringLiteral("b2")), QStringLiteral("0.00|0.00|0.00"));
}

TEST_F(ServerBelegSummen, AndererMandantAendertKeineSummen)
{
  Schreiben("Anlegen", "belege", QStringLiteral("b1"), {{"document_type", "R"}});
  Position(QStringLiteral("p1"), QStringLiteral("b1"), "A", "10.00", "19");
  ASSERT_EQ(Summen(QStringLiteral("b1")), QStringLiteral("10.00|1.90|11.90"));

  const QString zweiter = NeueId();
  FDb->Exec(QStringLiteral("INSERT INTO mandant (id, tenant_id, row_version, tenant_number, name) VALUES (?, ?, 1, '2', 'Zweiter')"),
            {zweiter, zweiter});
  BenutzerAnlegen(*FDb, QStringLiteral("zora"), QStringLiteral("pw"), zweiter, {QStringLiteral("*:*")});
  ASSERT_TRUE(Anmelden(QStringLiteral("z"), QStringLiteral("zora"), QStringLiteral("pw")));
  // A position of the other tenant naming this tenant's document counts nowhere here.
  Schreiben("Anlegen", "belegpositionen", QStringLiteral("z1"),
            {{"document_id", "b1"}, {"line_type", "A"}, {"total_price", "500.00"}, {"tax_percent", "19"}}, QStringLiteral("z"));
  EXPECT_EQ(Summen(QStringLiteral("b1")), QStringLiteral("10.00|1.90|11.90"));
  Schreiben("Speichern", "belegpositionen", QStringLiteral("p1"), {{"total_price", "20.00"}});
  EXPECT_EQ(Summen(QStringLiteral("b1")), QStringLiteral("20.00|3.80|23.80"));
}
