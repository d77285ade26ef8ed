// Tenant administration against a running kivERPServer: a tenant created from a template (the
// "SKR03" template preselected), the type tabs and the info line, changing a type (a cancelled
// box sends nothing), an unknown type, deleting another tenant, the current tenant never sent to
// the server, switching to another tenant and back, and the settings without a selection.
#include <gtest/gtest.h>

#include "common/kivBoxen.h"
#include "kivAngemeldeteSuite.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "controls/kivERP.Grid.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPMandantFelder.h"
#include "shell/uERPMandanten.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>

#include <memory>

namespace {

// Drives the tenant dialogs in this process against one server that the whole suite shares, then
// reads the result back from the server's database through Spalte. SetUpTestSuite signs the
// administrator in and creates three templates once, so rows written by one test are still there
// for the next and the tests compare counts with what was loaded. TBoxen records the message
// boxes, and the ERPMandantTypEingabe hook stands in for the type input box. The current tenant is
// process-wide state, so a test that switches it has to switch back before it ends.
class MandantenE2e : public kivTest::TAngemeldeteSuite {
protected:
  static void SetUpTestSuite()
  {
    Anmelden();
    // Without a running server the sign-in and the service calls below have nothing to talk to, so
    // the setup stops here.
    if (!FServer->Laeuft())
      return;
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
    ERPMandantLaden();
    // V1 sorts behind both SKR03 numbers. In number order a rule that took the last entry would
    // pick V1 and one that took the first would pick SKR03-A, so a preselected SKR03-B shows that
    // the last SKR03 match was chosen.
    for (const char *n : {"SKR03-A", "V1", "SKR03-B"})
      ERPMandantService()->NeuerMandant(QLatin1String(n), QStringLiteral("Vorlage ") + QLatin1String(n), QString(), QStringLiteral("DE"),
                                        QStringLiteral("template"), QString(), QStringLiteral("EUR"));
  }
  // The hook is global and the tests give it lambdas that capture their locals by reference. Left
  // in place, it would refer to variables that are gone once the test returns.
  void TearDown() override { ERPMandantTypEingabe = nullptr; }
  static void Bild(QWidget *AWidget, const char *AName)
  {
    AWidget->show();
    // Lets the pending layout and paint events run, so that the grab below shows the finished
    // dialog.
    QApplication::processEvents();
    // QImage::save does not create directories, so the folder has to exist first.
    QDir().mkpath(QString::fromUtf8(KIV_ADMIN_ARTEFACTS_DIR));
    EXPECT_TRUE(AWidget->grab().toImage().save((QString::fromUtf8(KIV_ADMIN_ARTEFACTS_DIR) + QStringLiteral("/")) + QLatin1String(AName)));
  }
  // Selects the shown row whose tenant number is ANummer.
  static void Waehlen(TfrmMandantenVerwaltung &F, const QString &ANummer)
  {
    const int spalte = ERPMandantFeldIndex(QStringLiteral("tenant_number"));
    TKivERPGrid *g = F.Search()->grid;
    for (int r = 0; r < g->ZeilenAnzahl(); ++r) {
      // The number is read through the selection, so each row has to be selected before it can be
      // compared. On a match the function returns at once and leaves that row selected for the
      // caller.
      g->selectRow(r);
      if (F.Search()->SelectedValues().value(spalte) == ANummer)
        return;
    }
    // ADD_FAILURE marks the test as failed but does not end it; the caller goes on with the last
    // row selected.
    ADD_FAILURE() << "no row " << ANummer.toStdString();
  }
  static QString Spalte(const QString &ANummer, const char *ASpalte)
  {
    // A placeholder can bind a value but not a column name, so the column goes into the text and
    // the number is bound. Callers treat "<keine Zeile>" as the answer for a number without a row.
    return DbWert(QStringLiteral("SELECT %1 FROM mandant WHERE tenant_number = ?").arg(QLatin1String(ASpalte)), {ANummer});
  }
};

// Needs no server and therefore stands outside the fixture. "TEST" and "Template" show that the
// case of a code does not matter, and "sonder" that an unknown code comes back unchanged.
TEST(MandantTyp, TexteDerVierCodes)
{
  EXPECT_EQ(MandantTypText(QStringLiteral("production")), QStringLiteral("Produktivmandant"));
  EXPECT_EQ(MandantTypText(QStringLiteral("TEST")), QStringLiteral("Testmandant"));
  EXPECT_EQ(MandantTypText(QStringLiteral("archive")), QStringLiteral("Archivmandant"));
  EXPECT_EQ(MandantTypText(QStringLiteral("Template")), QStringLiteral("Vorlagemandant"));
  EXPECT_EQ(MandantTypText(QStringLiteral("sonder")), QStringLiteral("sonder"));
}

TEST_F(MandantenE2e, NeuerMandantAusDerVorlage)
{
  kivTest::TBoxen boxen;
  TfrmNeuerMandant d;
  EXPECT_EQ(d.size(), QSize(500, 410));
  // Exactly the three templates from SetUpTestSuite; a test that left a further template behind in
  // the shared database would break this count.
  ASSERT_EQ(d.cbVorlage->count(), 3);
  EXPECT_EQ(d.cbVorlage->currentText(), QStringLiteral("SKR03-B  Vorlage SKR03-B")) << "the last SKR03 template";
  EXPECT_EQ(d.cbLand->currentText(), QStringLiteral("DE"));
  EXPECT_EQ(d.cbTyp->currentText(), QStringLiteral("Produktivmandant"));
  EXPECT_EQ(d.edWaehrung->text(), QStringLiteral("EUR"));
  d.NeuerMandantOk();
  // The blanks around the number are deliberate: the row is looked up as "20" further down, which
  // succeeds only if the dialog trims its input.
  d.edNummer->setText(QStringLiteral(" 20 "));
  d.NeuerMandantOk();
  // One box for each refused attempt, in order: with no number the name is not complained about
  // yet, and with a number the name is next.
  EXPECT_EQ(boxen.Texte(), (QStringList{QStringLiteral("info|Hinweis|Bitte eine Mandantennummer eingeben."),
                                        QStringLiteral("info|Hinweis|Bitte einen Namen eingeben.")}));
  EXPECT_TRUE(d.FNeueId.isEmpty());
  d.edName->setText(QStringLiteral("Zweigwerk"));
  d.edFirma->setText(QStringLiteral("Zweigwerk GmbH"));
  Bild(&d, "neuer_mandant.png");
  d.NeuerMandantOk();
  ASSERT_FALSE(d.FNeueId.isEmpty());
  EXPECT_EQ(d.result(), mrOk);
  EXPECT_EQ(Spalte(QStringLiteral("20"), "id"), d.FNeueId);
  EXPECT_EQ(Spalte(QStringLiteral("20"), "tenant_type"), QStringLiteral("production"));
  EXPECT_EQ(Spalte(QStringLiteral("20"), "name"), QStringLiteral("Zweigwerk"));
}

TEST_F(MandantenE2e, VerwaltungTabsTypLoeschenWechseln)
{
  if (Spalte(QStringLiteral("21"), "id") == QStringLiteral("<keine Zeile>"))
    ERPMandantService()->NeuerMandant(QStringLiteral("21"), QStringLiteral("Testfiliale"), QString(), QStringLiteral("DE"),
                                      QStringLiteral("production"), QString(), QStringLiteral("EUR"));
  if (Spalte(QStringLiteral("22"), "id") == QStringLiteral("<keine Zeile>"))
    ERPMandantService()->NeuerMandant(QStringLiteral("22"), QStringLiteral("Sonderfall"), QString(), QStringLiteral("DE"),
                                      QStringLiteral("production"), QString(), QStringLiteral("EUR"));
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    // Written straight into the database to get a type outside the four codes, and before
    // MandantenLaden, because the dialog shows what it loaded.
    db.Exec(QStringLiteral("UPDATE mandant SET tenant_type = 'sonder' WHERE tenant_number = '22'"));
  }
  kivTest::TBoxen boxen;
  TfrmMandantenVerwaltung f;
  int gewechselt = 0;
  QString einstellungen;
  f.FOnGewechselt = [&] { ++gewechselt; };
  f.FOnEinstellungen = [&](const QString &AId) { einstellungen = AId; };
  f.MandantenLaden();
  const int alle = int(f.Rows().size());
  // The three templates, 21, 22 and the home tenant already make six. The total is not fixed,
  // since tenant 20 exists only when the test above ran first; later checks therefore use alle.
  ASSERT_GE(alle, 5);
  EXPECT_EQ(f.Search()->grid->ZeilenAnzahl(), alle);
  EXPECT_TRUE(f.Info()->text().startsWith(QStringLiteral("%1 Mandant(en)   |   aktuell: ").arg(alle))) << f.Info()->text().toStdString();
  // An unknown type is shown as it is and only under "Alle".
  const int sonder = f.Ids().indexOf(Spalte(QStringLiteral("22"), "id"));
  ASSERT_GE(sonder, 0);
  EXPECT_EQ(f.Rows()[sonder].value(ERPMandantFeldIndex(QStringLiteral("tenant_type"))), QStringLiteral("sonder"));
  f.Tabs()->setCurrentIndex(4);
  EXPECT_EQ(f.TypFilter(), QStringLiteral("template"));
  EXPECT_EQ(f.Search()->grid->ZeilenAnzahl(), 3);
  for (int i = 1; i <= 4; ++i) {
    f.Tabs()->setCurrentIndex(i);
    for (int r = 0; r < f.Search()->grid->ZeilenAnzahl(); ++r)
      EXPECT_NE(f.Search()->grid->Zelle(ERPMandantFeldIndex(QStringLiteral("tenant_number")), r), QStringLiteral("22"));
  }
  // Waehlen walks the shown rows only, and tenant 22 appears under none of the four type tabs, so
  // the list has to be back on "Alle" before it is selected.
  f.Tabs()->setCurrentIndex(0);
  Bild(&f, "mandantenverwaltung.png");

  // "Typ ändern": the unknown type's default is 0; a cancelled box sends nothing; 2 makes a test tenant.
  Waehlen(f, QStringLiteral("22"));
  QString vorgabe;
  ERPMandantTypEingabe = [&](const QString &ATitel, const QString &AFrage, const QString &AVorgabe, QString &AAntwort) {
    EXPECT_EQ(ATitel, QStringLiteral("Mandantentyp ändern"));
    EXPECT_EQ(AFrage, QStringLiteral("1 = Produktivmandant, 2 = Testmandant, 3 = Archivmandant, 4 = Vorlagemandant"));
    vorgabe = AVorgabe;
    AAntwort = AVorgabe;
    return false;
  };
  // Taken before the click; the same row version afterwards is the sign that the row was not
  // updated.
  const QString version = Spalte(QStringLiteral("22"), "row_version");
  f.TypAendernKlick();
  EXPECT_EQ(vorgabe, QStringLiteral("0"));
  EXPECT_EQ(Spalte(QStringLiteral("22"), "row_version"), version) << "nothing sent";
  Waehlen(f, QStringLiteral("21"));
  ERPMandantTypEingabe = [&](const QString &, const QString &, const QString &AVorgabe, QString &AAntwort) {
    vorgabe = AVorgabe;
    // Tenant 21 is a production tenant, so the box offers "1". The answer " 2 " carries blanks and
    // must still count as 2, which stores "test".
    AAntwort = QStringLiteral(" 2 ");
    return true;
  };
  f.TypAendernKlick();
  EXPECT_EQ(vorgabe, QStringLiteral("1"));
  EXPECT_EQ(Spalte(QStringLiteral("21"), "tenant_type"), QStringLiteral("test"));
  ERPMandantTypEingabe = [&](const QString &, const QString &, const QString &, QString &AAntwort) {
    AAntwort = QStringLiteral("9");
    return true;
  };
  Waehlen(f, QStringLiteral("21"));
  f.TypAendernKlick();
  EXPECT_EQ(Spalte(QStringLiteral("21"), "tenant_type"), QStringLiteral("test")) << "outside 1 to 4 nothing happens";

  // The current tenant is never deleted or reopened; another one is deleted (kept, marked).
  boxen.Liste.clear();
  Waehlen(f, ERPMandantNummer);
  f.LoeschenKlick();
  f.MandantOeffnen();
  // Two notices and no question: both refusals come before the user is asked to confirm anything.
  EXPECT_EQ(boxen.Texte(), (QStringList{QStringLiteral("info|Hinweis|Der aktuell geöffnete Mandant kann nicht gelöscht werden."),
                                        QStringLiteral("info|Hinweis|Dieser Mandant ist bereits geöffnet.")}));
  boxen.Liste.clear();
  Waehlen(f, QStringLiteral("22"));
  f.LoeschenKlick();
  ASSERT_EQ(boxen.Liste.size(), 1u);
  EXPECT_EQ(boxen.Liste[0].Titel, QStringLiteral("Frage"));
  EXPECT_EQ(Spalte(QStringLiteral("22"), "is_deleted"), QStringLiteral("1"));
  // The deleted row stays in the table with is_deleted = 1, but the dialog's list is one shorter.
  EXPECT_EQ(int(f.Rows().size()), alle - 1);

  // Settings without a selection: the current tenant's.
  f.Search()->grid->clearSelection();
  // clearSelection leaves the current cell where it is, so the current index is reset as well; the
  // next line checks that no tenant counts as selected.
  f.Search()->grid->setCurrentIndex(QModelIndex());
  ASSERT_TRUE(f.AusgewaehlteMandantId().isEmpty());
  f.EinstellungenKlick();
  EXPECT_EQ(einstellungen, ERPMandantId);

  // Switching to another tenant and back.
  const QString heimat = ERPMandantId;
  TfrmMandantenVerwaltung g;
  g.FOnGewechselt = [&] { ++gewechselt; };
  g.MandantenLaden();
  Waehlen(g, QStringLiteral("21"));
  g.MandantOeffnen();
  // The counter is shared with f, whose attempt to open the current tenant was refused above. A
  // value of 1 therefore also shows that the refusal did not report a switch.
  EXPECT_EQ(gewechselt, 1);
  EXPECT_EQ(ERPMandantId, Spalte(QStringLiteral("21"), "id"));
  EXPECT_EQ(g.result(), mrOk);
  QString fehler;
  // The way back goes through the function itself rather than the dialog. Later tests of the suite
  // run in the same process and expect the home tenant.
  ASSERT_TRUE(ERPMandantWechseln(heimat, fehler)) << fehler.toStdString();
}

// Two tenants with the same number (written past the service, which refuses it): selecting
// either acts on the first loaded one.
TEST_F(MandantenE2e, GleicheNummerMeintDenErstenGeladenen)
{
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    const QString admin = db.Wert(QStringLiteral("SELECT id FROM kiv_users WHERE login = 'admin'")).value_or(QString());
    kivServer::InTransaktion(db, [&] {
      // Each tenant row carries its own id as tenant_id and gets an Administrator role held by
      // admin, so the signed-in user belongs to both.
      for (const char *id : {"dop-a", "dop-b"}) {
        db.Exec(QStringLiteral("INSERT INTO mandant (id, tenant_id, row_version, is_deleted, tenant_number, name, tenant_type)"
                               " VALUES (?, ?, 1, 0, '77', ?, 'test')"),
                {QLatin1String(id), QLatin1String(id), QStringLiteral("Doppelt ") + QLatin1String(id)});
        db.Exec(QStringLiteral("INSERT INTO kiv_roles (id, tenant_id, name) VALUES (?, ?, 'Administrator')"),
                {QStringLiteral("rolle-") + QLatin1String(id), QLatin1String(id)});
        db.Exec(QStringLiteral("INSERT INTO kiv_user_roles (user_id, role_id) VALUES (?, ?)"),
                {admin, QStringLiteral("rolle-") + QLatin1String(id)});
      }
    });
  }
  TfrmMandantenVerwaltung f;
  f.MandantenLaden();
  const int a = f.Ids().indexOf(QStringLiteral("dop-a")), b = f.Ids().indexOf(QStringLiteral("dop-b"));
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // The load order is not assumed but read from Ids. If dop-a sits at 6 and dop-b at 7, dop-a is
  // expected for both grid rows, even with the row of dop-b selected.
  const QString erster = a < b ? QStringLiteral("dop-a") : QStringLiteral("dop-b");
  TKivERPGrid *g = f.Search()->grid;
  int gesehen = 0;
  for (int r = 0; r < g->ZeilenAnzahl(); ++r) {
    g->selectRow(r);
    if (f.Search()->SelectedValues().value(ERPMandantFeldIndex(QStringLiteral("tenant_number"))) != QLatin1String("77"))
      continue;
    ++gesehen;
    EXPECT_EQ(f.AusgewaehlteMandantId(), erster) << r;
  }
  // Guards the loop: without two rows numbered 77 its check would pass without having compared
  // both.
  EXPECT_EQ(gesehen, 2);
}

} // namespace
