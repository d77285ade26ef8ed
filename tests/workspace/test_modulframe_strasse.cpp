// The road of one user through a module frame against a running kivERPServer: a new user with a
// role on customers signs in, pages the list to its end, opens the last record (its lock held on
// the server), types, saves (checked in the database), goes back to the list (lock gone) and
// closes the frame.
#include "kivSatzHilfe.h"

#include "controls/kivERP.Grid.h"
#include "controls/uERPSearchFrame.h"

using namespace kivSatzTest;

namespace {

class ModulStrasseE2e : public TSatzSuite {
protected:
  static void SetUpTestSuite() { Starten(230); }
};

TEST_F(ModulStrasseE2e, ListeLetzteSeiteOeffnenBearbeitenSpeichernZurueckSchliessen)
{
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    kivServerTest::BenutzerAnlegen(db, QStringLiteral("anna"), QStringLiteral("pw-anna"), FMandant, {QStringLiteral("kunden:*")},
                                   QStringLiteral("Anna Neu"));
  }
  QString fehler;
  ASSERT_TRUE(ERPAnmelden(QStringLiteral("anna"), QStringLiteral("pw-anna"), fehler)) << fehler.toStdString();
  ASSERT_EQ(ERPAnmeldename, QStringLiteral("anna"));
  TBoxen boxen;

  auto f = Frame();
  ASSERT_TRUE(f->VomServer());
  EXPECT_EQ(f->Rows().size(), 50u);
  for (int runde = 0; runde < 50 && !f->AlleGeladen(); ++runde) {
    f->Suche()->grid->scrollToBottom();
    QApplication::processEvents();
  }
  ASSERT_TRUE(f->AlleGeladen());
  ASSERT_EQ(f->Rows().size(), 230u);

  // The last row of the list, opened as a user would: activated in the list.
  const QString id = f->Ids().back();
  EXPECT_EQ(id, QStringLiteral("k229"));
  f->Suche()->DatensatzMarkieren(f->IndexVonId(id));
  f->ZeigeDetailAuswahl();
  ASSERT_TRUE(f->ImDetail());
  EXPECT_EQ(f->SperrId(), id);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT u.login FROM kiv_locks l JOIN kiv_users u ON u.id = l.user_id WHERE l.record_id = ?"), {id}),
            QStringLiteral("anna"));

  Tippen(*f, QStringLiteral("name"), QStringLiteral("Kunde vom Ende"));
  Tippen(*f, QStringLiteral("city"), QStringLiteral("Endstation"));
  ASSERT_TRUE(f->KannSpeichern());
  f->SpeichernAktuell();
  EXPECT_EQ(Kunde(id, QStringLiteral("name")), QStringLiteral("Kunde vom Ende"));
  EXPECT_EQ(Kunde(id, QStringLiteral("city")), QStringLiteral("Endstation"));
  EXPECT_EQ(Kunde(id, QStringLiteral("row_version")), QStringLiteral("2"));
  EXPECT_EQ(Kunde(id, QStringLiteral("updated_by")), QStringLiteral("anna"));

  f->ZeigeListe();
  EXPECT_FALSE(f->ImDetail());
  EXPECT_TRUE(f->layListe->isVisible());
  EXPECT_EQ(ServerSperren(id), 0);
  EXPECT_EQ(f->Suche()->Row(f->IndexVonId(id)).value(Spalte(f->ModulDef(), QStringLiteral("name"))), QStringLiteral("Kunde vom Ende"));

  f.reset();
  EXPECT_EQ(DbWert(QStringLiteral("SELECT COUNT(*) FROM kiv_locks")), QStringLiteral("0"));
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  AlsAdminAnmelden();
}

} // namespace
