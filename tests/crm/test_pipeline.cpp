// The sales pipeline on rows handed in: cards and sums of the owner filter, closed opportunities
// kept for 30 days, stars of the priority, the first load offline, and the service's answer of
// another stage moving the card on.
#include <gtest/gtest.h>

#include "CrmAnsichtTestHilfe.h"
#include "common/kivAbbrechen.h"

#include "controls/kivERP.Kanban.h"
#include "crm/uERPCrmPipeline.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

using namespace kivCrmTest;

namespace {

class CrmPipeline : public ::testing::Test {
protected:
  void SetUp() override
  {
    ERPDialogProtokoll = [this](const QString &AArt, const QString &ATitel, const QString &AText) {
      Boxen << AArt + QLatin1Char('|') + ATitel + QLatin1Char('|') + AText;
    };
    ERPAnmeldename = QStringLiteral("anna");
    ERPCrmAngemeldetHook = [] { return true; };
    // Wednesday 10 June 2026, 12:00.
    ERPCrmJetztHook = [] { return EncodeDateTime(2026, 6, 10, 12, 0, 0, 0); };
    Phasen->Zeile("p1", {{"code", "neu"}, {"name", "Neu"}, {"sort", "1"}, {"probability", "10"}});
    Phasen->Zeile("p2", {{"code", "angebot"}, {"name", "Angebot"}, {"sort", "2"}, {"probability", "50"}});
    Phasen->Zeile("p3", {{"code", "gewonnen"}, {"name", "Gewonnen"}, {"sort", "3"}, {"is_won", "1"}});
    Phasen->Zeile("p4", {{"code", "verloren"}, {"name", "Verloren"}, {"sort", "4"}, {"is_lost", "1"}});
    Gruende->Zeile("g1", {{"code", "preis"}, {"name", "Preis zu hoch"}});
    ERPCrmQuelleHook = [this](const QString &AModul) -> std::shared_ptr<IERPDatenquelle> {
      if (AModul == QLatin1String("crm_phasen"))
        return Phasen;
      if (AModul == QLatin1String("crm_verlustgruende"))
        return Gruende;
      return Chancen;
    };
    ERPCrmDienstHook = [this] { return Dienst; };
  }
  void Chance(const QString &AId, const QString &AOwner, const QString &APhase, const QString &ABetrag, const QString &AProzent,
              const QList<QPair<QString, QString>> &AMehr = {})
  {
    QList<QPair<QString, QString>> z{{"opportunity_number", "VC-" + AId}, {"title", "Titel " + AId}, {"owner_login", AOwner},
                                     {"stage_code", APhase},             {"expected_revenue", ABetrag}, {"probability", AProzent}};
    Chancen->Zeile(AId, z + AMehr);
  }
  const TKivERPKanbanKarte *Karte(const QString &AId) const
  {
    const int i = P.Kanban()->KarteIndex(AId);
    return i >= 0 ? &P.Kanban()->Karten()[i] : nullptr;
  }
  TAnsichtSicherung Sicherung;
  std::shared_ptr<TSpeicherQuelle> Phasen = std::make_shared<TSpeicherQuelle>("crm_phasen");
  std::shared_ptr<TSpeicherQuelle> Gruende = std::make_shared<TSpeicherQuelle>("crm_verlustgruende");
  std::shared_ptr<TSpeicherQuelle> Chancen = std::make_shared<TSpeicherQuelle>("crm_chancen");
  std::shared_ptr<TCrmDienstDouble> Dienst = std::make_shared<TCrmDienstDouble>();
  QStringList Boxen;
  TERPCrmPipeline P;
};

TEST_F(CrmPipeline, MeineZaehltNurEigeneKartenUndSummen)
{
  Chance("a", "ANNA", "angebot", "10000", "50", {{"priority", "5"}});
  Chance("b", "anna", "neu", "5000", "20", {{"priority", "-1"}, {"partner_name", "Kunde B"}});
  Chance("c", "bert", "angebot", "7000", "50", {{"expected_close_date", "2026-06-09"}});
  Chance("d", "bert", "gewonnen", "1000", "100", {{"status", "gewonnen"}, {"expected_close_date", "2026-06-09"}});
  P.resize(1200, 600);
  P.Laden();
  EXPECT_EQ(Chancen->LetztesMax, 3000);
  ASSERT_EQ(P.Kanban()->Spalten().size(), 4);
  EXPECT_EQ(P.Kanban()->Karten().size(), 2);
  EXPECT_EQ(Karte("a")->Sterne, 3);
  EXPECT_EQ(Karte("b")->Sterne, 0);
  EXPECT_EQ(Karte("b")->Untertitel, QStringLiteral("Kunde B"));
  EXPECT_EQ(Karte("a")->BetragText, QStringLiteral("10.000 €"));
  // 10.000 at 50 % and 5.000 at 20 %: 15.000, weighted 6.000.
  EXPECT_EQ(P.SummenZeile()->text(), QStringLiteral("2 offene Chancen  ·  15.000 €  ·  gewichtet 6.000 €"));
  EXPECT_EQ(P.Kanban()->Spalten()[1].UnterText, QStringLiteral("gewichtet 5.000 €  ·  50 %"));

  // All owners: bert's open opportunity is overdue (yesterday), the won one with the same date is not.
  P.KnopfAlle()->click();
  EXPECT_EQ(P.Kanban()->Karten().size(), 4);
  EXPECT_TRUE(Karte("c")->Ueberfaellig);
  EXPECT_EQ(Karte("c")->FaelligText, QStringLiteral("09.06.2026"));
  EXPECT_FALSE(Karte("d")->Ueberfaellig);
  EXPECT_EQ(P.SummenZeile()->text(), QStringLiteral("3 offene Chancen  ·  22.000 €  ·  gewichtet 9.500 €"));
  // The employee list: "(alle Mitarbeiter)" and the owners once each, lower case and sorted.
  ASSERT_EQ(P.Mitarbeiter()->count(), 3);
  EXPECT_EQ(P.Mitarbeiter()->itemText(1), QStringLiteral("anna"));
  P.Mitarbeiter()->setCurrentIndex(2);
  EXPECT_TRUE(P.KnopfAlle()->isChecked());
  EXPECT_EQ(P.OwnerFilter(), QStringLiteral("bert"));
  EXPECT_EQ(P.Kanban()->Karten().size(), 2);
  P.KnopfMeine()->click();
  EXPECT_EQ(P.Mitarbeiter()->currentIndex(), 0);
  EXPECT_EQ(P.Kanban()->Karten().size(), 2);
  EXPECT_TRUE(AnsichtBild(&P, QStringLiteral("pipeline_board.png")));
}

TEST_F(CrmPipeline, GeschlosseneBleibenDreissigTage)
{
  Chance("w29", "anna", "gewonnen", "1", "100", {{"status", "gewonnen"}, {"closed_at_utc", "2026-05-12T12:00:00Z"}});
  Chance("w31", "anna", "gewonnen", "1", "100", {{"status", "gewonnen"}, {"closed_at_utc", "2026-05-10T12:00:00Z"}});
  Chance("ohne", "anna", "verloren", "1", "0", {{"status", "verloren"}});
  P.Laden();
  QStringList ids;
  for (const auto &c : P.Chancen())
    ids << c.Id;
  EXPECT_EQ(ids, (QStringList{"w29", "ohne"}));
}

TEST_F(CrmPipeline, ErstesLadenOhneServer)
{
  ERPCrmAngemeldetHook = [] { return false; };
  Chance("a", "anna", "neu", "100", "10");
  P.Laden();
  EXPECT_EQ(Chancen->Lesungen, 0);
  EXPECT_TRUE(P.Kanban()->Spalten().isEmpty());
  EXPECT_EQ(P.SummenZeile()->text(), QStringLiteral("0 offene Chancen  ·  0 €  ·  gewichtet 0 €"));
}

TEST_F(CrmPipeline, VerlorenFragtDenGrundUndDieAntwortBestimmtDieSpalte)
{
  Chance("a", "anna", "neu", "1000", "10");
  P.Laden();
  // Cancelled: nothing is sent and the board puts the card back.
  // Cancelled by the button, Escape or the title bar's close: nothing is sent, the card goes back.
  bool erlaubt = true;
  for (int weg = 0; weg < 3; ++weg) {
    ERPCrmVerlustgrundAntwort = kivTest::AuswegAntwort(weg, QStringLiteral("Abbrechen"));
    erlaubt = true;
    P.KarteBewegt("a", "verloren", erlaubt);
    EXPECT_FALSE(erlaubt) << kivTest::AuswegName(weg);
  }
  EXPECT_TRUE(Dienst->Aufrufe.isEmpty());
  // Accepted: the reason's code goes with the call.
  QString titel;
  ERPCrmVerlustgrundAntwort = [&](QDialog &D) {
    titel = D.windowTitle();
    EXPECT_EQ(D.size(), QSize(460, 210));
    return int(QDialog::Accepted);
  };
  Dienst->Antworten["ChancePhase"] = R"({"stage_code":"verloren","status":"Verloren","probability":0})";
  P.KarteBewegt("a", "verloren", erlaubt);
  EXPECT_TRUE(erlaubt);
  EXPECT_EQ(titel, QStringLiteral("Chance verloren"));
  EXPECT_EQ(Dienst->Aufrufe, (QStringList{"ChancePhase(VC-a,verloren,preis)"}));
  EXPECT_EQ(P.Chancen()[0].Status, QStringLiteral("verloren"));
  // The server answers another stage: the card moves on to it.
  Dienst->Antworten["ChancePhase"] = R"({"stage_code":"gewonnen","status":"gewonnen"})";
  P.Kanban()->KarteVerschieben("a", "angebot");
  P.KarteBewegt("a", "angebot", erlaubt);
  EXPECT_TRUE(erlaubt);
  EXPECT_EQ(Karte("a")->SpalteKey, QStringLiteral("gewonnen"));
  EXPECT_DOUBLE_EQ(P.Chancen()[0].Wahrscheinlichkeit, 0.0); // kept: the answer had no probability
  // A failing call is shown and refuses the move.
  Dienst->Antworten.remove("ChancePhase");
  P.KarteBewegt("a", "neu", erlaubt);
  EXPECT_FALSE(erlaubt);
  ASSERT_FALSE(Boxen.isEmpty());
  EXPECT_TRUE(Boxen.last().startsWith(QStringLiteral("fehler|"))) << Boxen.last().toStdString();
  EXPECT_EQ(P.Chancen()[0].Phase, QStringLiteral("gewonnen"));
}

} // namespace
