// The report store through the client's own reader against the stand-in: rows through the data
// service, the edit lock through the lock service, another sign-in's lock refusing the write.
#include "kivAngemeldeteSuite.h"
#include "kivE2eRohClient.h"

#include "reporting/client/uERPBerichteClient.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "connection/uERPSatzsperre.h"
#include "core/uERPModules.h"
#include "report/model/kivReport.Core.Types.h"
#include "kivServer.Datenbank.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

class BerichteClient : public kivTest::TAngemeldeteSuite {
protected:
  // The full sign-in, so the record-lock service is in use.
  static void SetUpTestSuite()
  {
    // Sets up the shared server first. If it does not run, the sign-in is left out, since there is
    // nothing to sign in to.
    Anmelden();
    if (!FServer->Laeuft())
      return;
    QString Fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), Fehler)) << Fehler.toStdString();
  }
  // The locks held for reports are given back first, then the remaining ones, and only then is the
  // lock service finalized.
  void TearDown() override
  {
    BerichtSperrenFreigeben();
    ERPAlleEntsperren();
    FinalizeUERPSatzsperre();
  }
  // The lock service is asked by row id, while the tests name reports by key.
  static QString BerichtId(const QString &AKey)
  {
    return DbWert(QStringLiteral("SELECT id FROM berichte WHERE report_key = ?"), {AKey});
  }
};

} // namespace

TEST_F(BerichteClient, ChoosesReadsAndCreatesThroughTheDataService)
{
  TERPBericht B;
  ASSERT_TRUE(StandardBerichtSuchen("belege", "R", B, "en"));
  EXPECT_EQ(B.Schluessel, "beleg_R_en");
  EXPECT_TRUE(B.Standard);
  const auto Ablage = BerichtAblage();
  QString Json;
  EXPECT_TRUE(Ablage->ReadReport("beleg_R_de", Json));
  EXPECT_TRUE(Json.contains("kivReport"));
  // Counted before the write below, which adds a further report.
  EXPECT_EQ(Ablage->ReportNames().size(), 12);

  Ablage->WriteReport("Neuer Bericht", QStringLiteral("{\"neu\":true}"));
  // Joins the columns into one string so that a single comparison covers them. A new report takes
  // its key as description and gets fixed values for kind, paper and status; is_default 0 keeps it
  // from becoming a standard report.
  EXPECT_EQ(DbWert("SELECT description || '|' || report_kind || '|' || paper || '|' || status || '|' || is_default || '|' || content"
                   " FROM berichte WHERE report_key = 'Neuer Bericht'"),
            "Neuer Bericht|bericht|A4 hoch|freigegeben|0|{\"neu\":true}");
}

TEST_F(BerichteClient, TwoWritesTakeOneLockAndAnotherSignInRefusesTheWrite)
{
  const auto Ablage = BerichtAblage();
  QString Json;
  ASSERT_TRUE(Ablage->ReadReport("beleg_A_de", Json));
  Ablage->WriteReport("beleg_A_de", Json);
  Ablage->WriteReport("beleg_A_de", Json);
  EXPECT_EQ(BerichtGesperrteIds().size(), 1);
  EXPECT_EQ(DbWert("SELECT COUNT(*) FROM kiv_locks WHERE modul = 'berichte'"), "1");
  // The seeded row starts at version 1 and the two writes raise it to 2 and 3, while the lock
  // taken by the first write is kept for the second.
  EXPECT_EQ(DbWert("SELECT row_version FROM berichte WHERE report_key = 'beleg_A_de'"), "3");
  BerichtSperrenFreigeben();
  EXPECT_EQ(DbWert("SELECT COUNT(*) FROM kiv_locks WHERE modul = 'berichte'"), "0");

  // The same user signed in elsewhere holds the lock of another report.
  kivTest::TRohClient Andere(*FServer);
  ASSERT_TRUE(Andere.Anmelden(FServer->AdminLogin(), FServer->AdminPasswort()));
  const QString Id = BerichtId("beleg_L_de");
  const auto Antwort = nlohmann::json::parse(
      Andere.Text("SperrService", "Anfordern",
                  {{"AModul", QStringLiteral("berichte")}, {"AId", Id}, {"ARechner", QStringLiteral("WS-B")},
                   {"ATitel", QStringLiteral("Bericht")}, {"AErzwingen", false}})
          .toStdString());
  // Must hold first, or the refusal below would prove nothing.
  ASSERT_TRUE(Antwort.value("ok", false));
  const QString Vorher = DbWert("SELECT content FROM berichte WHERE report_key = 'beleg_L_de'");
  try {
    Ablage->WriteReport("beleg_L_de", QStringLiteral("{}"));
    ADD_FAILURE() << "another sign-in's lock must refuse the write";
  } catch (const kivReport::EkrError &E) {
    // Only the text around the holder's name is compared, so the test does not depend on how that
    // name is written.
    EXPECT_TRUE(E.Message().startsWith("Der Bericht \"beleg_L_de\" wird gerade von ")) << E.Message().toStdString();
    EXPECT_TRUE(E.Message().endsWith(" bearbeitet - Speichern ist nicht möglich.")) << E.Message().toStdString();
  }
  // The refusal must also leave the stored content untouched, not merely throw.
  EXPECT_EQ(DbWert("SELECT content FROM berichte WHERE report_key = 'beleg_L_de'"), Vorher);
}
