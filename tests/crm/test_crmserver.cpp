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

class CrmServerPeer : public kivTest::TAngemeldeteSuite {
protected:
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
    FinalizeUERPConnectionAnmeldung();
    Abmelden();
  }
  static QString Anlegen(const QString &AModul, const QList<std::pair<QString, QString>> &AWerte)
  {
    auto q = ERPDatenquelle(AModul);
    QStringList zellen;
    for (int i = 0; i < q->Spalten().size(); ++i)
      zellen << QString();
    for (const auto &[k, w] : AWerte) {
      const int i = int(q->Spalten().indexOf(k));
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
  Anlegen(QStringLiteral("crm_phasen"), {{"code", "zz_zehn"}, {"name", "Zehn"}, {"sort", "10"}});
  Anlegen(QStringLiteral("crm_phasen"), {{"code", "zz_fuenf_a"}, {"name", "Fünf A"}, {"sort", "5"}});
  Anlegen(QStringLiteral("crm_phasen"), {{"code", "zz_fuenf_b"}, {"name", "Fünf B"}, {"sort", "5"}, {"is_won", "1"}});
  const TERPCrmPhasen phasen = ERPCrmPhasenLaden();
  QStringList unsere;
  for (const TERPCrmPhase &p : phasen)
    if (p.Code.startsWith(QLatin1String("zz_")))
      unsere << p.Code;
  EXPECT_EQ(unsere, (QStringList{"zz_fuenf_a", "zz_fuenf_b", "zz_zehn"}));
  for (int i = 1; i < phasen.size(); ++i)
    EXPECT_LE(phasen[i - 1].Sort, phasen[i].Sort);
  EXPECT_TRUE(phasen[ERPCrmPhaseIndex(phasen, QStringLiteral("ZZ_FUENF_B"))].Gewonnen);

  Anlegen(QStringLiteral("crm_aktivitaetsarten"), {{"code", "anruf"}, {"name", "Telefonat"}});
  Anlegen(QStringLiteral("crm_aktivitaetsarten"), {{"code", "zz_messe"}, {"name", "Messe"}, {"color", "#112233"}});
  ERPCrmArtenLaden();
  const TERPCrmArt anruf = ERPCrmArt(QStringLiteral("anruf"));
  EXPECT_EQ(anruf.Name, QStringLiteral("Telefonat"));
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
  EXPECT_EQ(ERPCrmZelle(modul, satz, QStringLiteral("owner_login")), ERPAnmeldename);
  EXPECT_EQ(ERPCrmZeitLokal(ERPCrmZelle(modul, satz, QStringLiteral("start_utc"))), beginn);
  EXPECT_EQ(ERPCrmUtcLokal(ERPCrmZelle(modul, satz, QStringLiteral("end_utc"))), IncMinute(beginn, 60));
  EXPECT_FALSE(ERPCrmIstWahr(ERPCrmZelle(modul, satz, QStringLiteral("done"))));
}

TEST_F(CrmServerPeer, KontakteDerPartnerwahlVomServer)
{
  ERPKontextLookupLader = nullptr;
  Anlegen(QStringLiteral("kontaktadressen"),
          {{"number", "9901"}, {"customer_number", "77001"}, {"name", "Peer"}, {"first_name", "Paula"}});
  Anlegen(QStringLiteral("kontaktadressen"), {{"number", "9902"}, {"name", "Ohne Partner"}});
  const TKivERPLookupZeilen z = ERPCrmPartnerZeilen(true);
  const auto it = std::find_if(z.begin(), z.end(), [](const TKivERPLookupZeile &A) { return A.Wert == "K|77001|9901"; });
  ASSERT_NE(it, z.end());
  EXPECT_EQ(it->Anzeige, QStringLiteral("Peer, Paula  →  77001  [Kunde]"));
  EXPECT_FALSE(it->Id.isEmpty());
  EXPECT_TRUE(std::none_of(z.begin(), z.end(), [](const TKivERPLookupZeile &A) { return A.Wert.endsWith("|9902"); }));
}
