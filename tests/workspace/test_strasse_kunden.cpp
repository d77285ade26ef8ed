// The road of one user through the customer module with the workspace's real hooks (the program
// start's installers) against a running kivERPServer: a new user signs in; the customer mask is
// built from the design stored on the server, its customer group lookup shows the group's name
// read through the lookup hook; a contact person is added through the grid's "+" button, which
// opens the real record dialog through ERPDatensatzDialogOeffner, and is read back from the
// server; a column dragged into the list's column chooser is still there after a new sign-in.
// Each step leaves a picture under test-artefacts/workspace/.
#include "kivSatzHilfe.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "common/kivModal.h"
#include "common/kivSatzHooks.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "controls/kivERP.Basis.h"
#include "controls/kivERP.Grid.h"
#include "controls/kivERP.Suchfeld.h"
#include "controls/uERPSearchFrame.h"
#include "workspace/uERPDatensatzDialog.h"
#include "workspace/uERPSpaltenAuswahl.h"

using namespace kivSatzTest;

namespace {

const QString kGrid = QStringLiteral("kontakte");


// Number, name and city, the customer group as a lookup of the customer groups with its name on
// the right, and the customer's contact persons as a grid of child records.
TERPDesign KundenDesign()
{
  TERPDesign d;
  d.Felder << MaskenFeld(QStringLiteral("customer_number"), QStringLiteral("Kundennummer"), 10)
           << MaskenFeld(QStringLiteral("name"), QStringLiteral("Name"), 44) << MaskenFeld(QStringLiteral("city"), QStringLiteral("Ort"), 78);
  TERPFieldLayout gruppe = MaskenFeld(QStringLiteral("customer_group"), QStringLiteral("Kundengruppe"), 112);
  gruppe.ControlType = QStringLiteral("lookup");
  gruppe.LookupModul = QStringLiteral("kundengruppen");
  gruppe.LookupWert = QStringLiteral("number");
  gruppe.LookupAnzeige = QStringLiteral("description");
  gruppe.LookupRechts = true;
  gruppe.LookupAbstand = 8;
  gruppe.W = 160;
  d.Felder << gruppe;
  TERPFieldLayout grid;
  grid.Key = ObjektIdAusSchluessel(kGrid);
  grid.Feld = kGrid;
  grid.ControlType = QStringLiteral("grid");
  grid.GridModul = QStringLiteral("kontaktadressen");
  grid.GridParentFeld = QStringLiteral("customer_number=customer_number");
  grid.GridSpalten = QStringLiteral("name|first_name");
  grid.X = 10;
  grid.Y = 156;
  grid.W = 600;
  grid.H = 200;
  d.Felder << grid;
  return d;
}

// The first column of the grid once the mask's fill queue has run.
QStringList GridNamen(TKivERPGrid *AGrid)
{
  QStringList r;
  for (QDeadlineTimer frist(15000); AGrid->ZeilenAnzahl() == 0 && !frist.hasExpired();)
    QTest::qWait(10);
  QApplication::processEvents();
  for (int z = 0; z < AGrid->ZeilenAnzahl(); ++z)
    r << AGrid->Zelle(0, z);
  return r;
}

// The contact person's mask: its customer, name and first name.
TERPDesign KontaktDesign()
{
  TERPDesign d;
  d.Felder << MaskenFeld(QStringLiteral("customer_number"), QStringLiteral("Kunde"), 10)
           << MaskenFeld(QStringLiteral("name"), QStringLiteral("Name"), 44)
           << MaskenFeld(QStringLiteral("first_name"), QStringLiteral("Vorname"), 78);
  return d;
}

class KundenStrasseE2e : public TSatzSuite {
protected:
  static void SetUpTestSuite()
  {
    Starten(12);
    if (!FServer || !FServer->Laeuft())
      return;
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    kivServerTest::BenutzerAnlegen(db, QStringLiteral("berta"), QStringLiteral("pw-berta"), FMandant,
                                   {QStringLiteral("kunden:*"), QStringLiteral("kontaktadressen:*"), QStringLiteral("kundengruppen:ansehen")},
                                   QStringLiteral("Berta Weg"));
    kivServer::InTransaktion(db, [&] {
      db.Exec(QStringLiteral("INSERT INTO kundengruppen (id, tenant_id, row_version, number, description) VALUES "
                             "('g1', ?, 1, 'KG-10', 'Großhandel'), ('g2', ?, 1, 'KG-20', 'Einzelhandel')"),
              {FMandant, FMandant});
      db.Exec(QStringLiteral("UPDATE kunden SET customer_group = 'KG-10' WHERE id = 'k003'"));
      db.Exec(QStringLiteral("INSERT INTO kontaktadressen (id, tenant_id, row_version, number, customer_number, name, first_name) "
                             "VALUES ('c1', ?, 1, 'A-1', 'K00003', 'Albers', 'Anna')"),
              {FMandant});
    });
  }
  // A new sign-in on a machine that knows nothing: the settings cache and its file are gone.
  static void FrischAnmelden(const QString &AUser, const QString &APasswort)
  {
    ERPEinstellungenUebertragen();
    FinalizeUERPConnectionEinstellungen();
    QFile::remove(ERPEinstellungsDatei());
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(AUser, APasswort, fehler)) << fehler.toStdString();
    ERPEinstellungenLaden();
  }
};

TEST_F(KundenStrasseE2e, AnmeldenMaskeAusDemDesignKontaktImDatensatzdialogSpaltenNachNeuanmeldung)
{
  TBoxen boxen;
  // The administrator stores the designs of the customer and the contact person masks.
  ERPDesignSpeichern(kKunden, DesignZuJson(KundenDesign()));
  ERPDesignSpeichern(QStringLiteral("kontaktadressen"), DesignZuJson(KontaktDesign()));
  ASSERT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM kiv_designs WHERE modul IN ('kunden', 'kontaktadressen')")), QStringLiteral("2"));

  // Berta signs in; the hooks are those the program start installs.
  kivTest::TSatzHooks hooks(kivTest::MitDatensatzDialog);
  FrischAnmelden(QStringLiteral("berta"), QStringLiteral("pw-berta"));
  ASSERT_EQ(ERPAnmeldename, QStringLiteral("berta"));

  // 1. The customer's mask from the stored design: the lookup shows the group's name.
  auto f = Frame();
  ASSERT_TRUE(f->VomServer());
  f->Suche()->DatensatzMarkieren(f->IndexVonId(QStringLiteral("k003")));
  f->ZeigeDetailAuswahl();
  ASSERT_TRUE(f->ImDetail());
  EXPECT_EQ(Feld(*f, QStringLiteral("name")), QStringLiteral("Kunde 3"));
  auto *gruppe = dynamic_cast<TKivERPSuchfeld *>(f->Detail()->EditorControl(QStringLiteral("customer_group")));
  ASSERT_NE(gruppe, nullptr) << "the lookup of the stored design";
  EXPECT_EQ(gruppe->Wert(), QStringLiteral("KG-10"));
  auto *seite = dynamic_cast<QLabel *>(ERPTagObjekt(gruppe));
  ASSERT_NE(seite, nullptr);
  EXPECT_EQ(seite->text(), QStringLiteral("Großhandel"));
  TKivERPGrid *grid = nullptr;
  for (TKivERPGrid *g : f->Detail()->findChildren<TKivERPGrid *>())
    if (g->ERPFeld() == kGrid)
      grid = g;
  ASSERT_NE(grid, nullptr) << "the grid of the stored design";
  EXPECT_EQ(GridNamen(grid), QStringList{QStringLiteral("Albers")}) << "read through the grid hook";
  BildSichern(f.get(), QStringLiteral("strasse_1_kundenmaske.png"));

  // 2. "+" under the grid: the record dialog for a new contact of this customer.
  QPushButton *neu = nullptr;
  for (QPushButton *k : f->Detail()->findChildren<QPushButton *>(QStringLiteral("GridNeuKnopf")))
    if (ERPTagObjekt(k) == grid)
      neu = k;
  ASSERT_NE(neu, nullptr);
  ASSERT_TRUE(neu->isEnabled());
  QString kontakt;
  bool gesehen = false;
  kivTest::WennModal<TERPDatensatzDialog>([&](TERPDatensatzDialog *d) {
    gesehen = true;
    TFrameERPModul *k = d->Frame();
    EXPECT_TRUE(d->Neu());
    ASSERT_TRUE(k->ImDetail());
    kontakt = k->AktuelleId();
    EXPECT_EQ(k->AktuellerWert(QStringLiteral("customer_number")), QStringLiteral("K00003"));
    Tippen(*k, QStringLiteral("name"), QStringLiteral("Zeller"));
    Tippen(*k, QStringLiteral("first_name"), QStringLiteral("Zora"));
    BildSichern(d, QStringLiteral("strasse_2_kontakt_im_datensatzdialog.png"));
    EXPECT_TRUE(d->Speichern());
    EXPECT_TRUE(d->Gespeichert());
    d->Schliessen();
    if (!d->Fertig()) {
      d->Zuruecksetzen();
      d->Schliessen();
    }
  });
  neu->click();
  QApplication::processEvents();
  ASSERT_TRUE(gesehen);
  ASSERT_FALSE(kontakt.isEmpty());

  // Read back from the server: the row under the customer, and the grid shows it.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT name || ',' || first_name || ',' || customer_number || ',' || is_draft || ',' || created_by "
                                  "FROM kontaktadressen WHERE id = ?"),
                   {kontakt}),
            QStringLiteral("Zeller,Zora,K00003,0,berta"));
  TKivERPGridZeile zeile;
  ASSERT_TRUE(ERPDatensatzLader(QStringLiteral("kontaktadressen"), kontakt, zeile));
  EXPECT_EQ(zeile.Zellen.value(Spalte(Modul(QStringLiteral("kontaktadressen")), QStringLiteral("name"))), QStringLiteral("Zeller"));
  grid = nullptr;
  for (TKivERPGrid *g : f->Detail()->findChildren<TKivERPGrid *>())
    if (g->ERPFeld() == kGrid)
      grid = g;
  ASSERT_NE(grid, nullptr);
  QStringList namen = GridNamen(grid);
  namen.sort();
  EXPECT_EQ(namen, (QStringList{QStringLiteral("Albers"), QStringLiteral("Zeller")}));
  BildSichern(f.get(), QStringLiteral("strasse_3_kontakt_in_der_maske.png"));

  // 3. Back in the list, the column chooser: "city" dragged in front of the shown columns.
  f->ZeigeListe();
  ASSERT_FALSE(f->ImDetail());
  QStringList gewaehlt;
  kivTest::WennModal<TfrmSpaltenAuswahl>([&](TfrmSpaltenAuswahl *d) {
    QListWidget *links = d->ListeLinks(), *rechts = d->ListeRechts();
    // Start from two columns, then drag the third across.
    d->findChild<QPushButton *>(QStringLiteral("btnAlleWeg"))->click();
    for (const char *k : {"customer_number", "name"}) {
      d->ListeLinks()->setCurrentRow(static_cast<int>(d->Links().indexOf(QLatin1String(k))));
      d->findChild<QPushButton *>(QStringLiteral("btnHinzu"))->click();
    }
    const int quelle = static_cast<int>(d->Links().indexOf(QStringLiteral("city")));
    ASSERT_GE(quelle, 0);
    const QPoint oben = rechts->visualItemRect(rechts->item(0)).topLeft() + QPoint(4, 2);
    ASSERT_EQ(d->DragUeber(links, rechts, oben), 0);
    d->DragAblegen(links, quelle, rechts);
    QApplication::processEvents();
    gewaehlt = d->Rechts();
    BildSichern(d, QStringLiteral("strasse_4_spaltenauswahl.png"));
    d->findChild<QPushButton *>(QStringLiteral("btnUebernehmen"))->click();
  });
  f->SpaltenAnpassen();
  const QStringList erwartet{QStringLiteral("city"), QStringLiteral("customer_number"), QStringLiteral("name")};
  EXPECT_EQ(gewaehlt, erwartet);
  EXPECT_EQ(f->Suche()->SpaltenAuswahl(), erwartet);
  f.reset();

  // 4. A new sign-in on a machine that knows nothing: the list has Berta's columns.
  FrischAnmelden(QStringLiteral("berta"), QStringLiteral("pw-berta"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT wert FROM kiv_settings WHERE schluessel = 'liste.kunden.spalten' AND user_id = "
                                  "(SELECT id FROM kiv_users WHERE login = 'berta')")),
            erwartet.join(QLatin1Char('|')));
  auto wieder = Frame();
  ASSERT_TRUE(wieder->VomServer());
  EXPECT_EQ(wieder->Suche()->SpaltenAuswahl(), erwartet);
  BildSichern(wieder.get(), QStringLiteral("strasse_5_liste_nach_neuanmeldung.png"));
  wieder.reset();

  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  FrischAnmelden(FServer->AdminLogin(), FServer->AdminPasswort());
}

} // namespace
