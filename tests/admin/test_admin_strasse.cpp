// The administration road with two sessions against one kivERPServer (locks expire after 30 s
// without renewal, so B's lock outlives a renewal that a loaded machine delays): the test process
// is the administrator A with the real dialogs; session B is
// a second client process (kiv_admin_strasse_b) holding a customer open in the real module frame
// and renewing its lock every second. A lifts B's lock in the lock overview and B's mask turns
// read-only at its next renewal; A stores customer defaults and B's next new customer arrives
// filled; A creates a tenant from a template, switches to it and back, changes its type and
// deletes another. Each step is checked in the server's database file with the sqlite3 program,
// and each dialog leaves a picture under test-artefacts/admin/.
#include <gtest/gtest.h>

#include "common/kivBoxen.h"
#include "kivServerFixture.h"
#include "kivServerTestHilfen.h"

#include "kivServer.Datenbank.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "connection/uERPSatzsperre.h"
#include "connection/uERPServiceContracts.h"
#include "controls/kivERP.Grid.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPMandantFelder.h"
#include "core/uERPModules.h"
#include "shell/uERPMandanten.h"
#include "shell/uERPVorgabewerteDialog.h"
#include "workspace/uERPSperrListe.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#ifndef KIV_ADMIN_STRASSE_B
#error "KIV_ADMIN_STRASSE_B must name the session-B helper program"
#endif

namespace {

const QString kStrasseB = QStringLiteral("bea");
const QString kStrassePwB = QStringLiteral("pw-bea-strasse");

// Session B: the helper process and its line protocol.
class TStrasseSitzungB {
public:
  TStrasseSitzungB(const kivTest::TKivServer &AServer, const QString &AKunde)
  {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A profile of its own: B's local files never meet A's.
    for (const char *v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      const QString pfad = FProfil.path() + QLatin1Char('/') + QLatin1String(v);
      QDir().mkpath(pfad);
      env.insert(QLatin1String(v), pfad);
    }
    env.insert(QStringLiteral("KIVERP_SERVER_URL"), AServer.Url());
    env.insert(QStringLiteral("KIVERP_SERVER_PIN"), AServer.Pin());
    env.insert(QStringLiteral("KIV_STRASSE_PASSWORT"), kStrassePwB);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    FProzess.setProcessEnvironment(env);
    FProzess.setProcessChannelMode(QProcess::SeparateChannels);
    FProzess.start(QString::fromUtf8(KIV_ADMIN_STRASSE_B), {kStrasseB, AKunde});
  }
  ~TStrasseSitzungB()
  {
    if (FProzess.state() != QProcess::NotRunning) {
      FProzess.closeWriteChannel();
      if (!FProzess.waitForFinished(10000)) {
        FProzess.kill();
        FProzess.waitForFinished(5000);
      }
    }
  }
  // The next answer line starting with APrefix (earlier lines are kept for the report); empty
  // when none came within the bound.
  QString Zeile(const QString &APrefix, int ABisMs = 60000)
  {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ABisMs) {
      while (FProzess.canReadLine()) {
        const QString z = QString::fromUtf8(FProzess.readLine()).trimmed();
        FVerlauf << z;
        if (z.startsWith(APrefix) || z.startsWith(QLatin1String("fehler")))
          return z;
      }
      if (FProzess.state() == QProcess::NotRunning)
        break;
      FProzess.waitForReadyRead(100);
    }
    return QString();
  }
  QString Befehl(const QString &ABefehl, const QString &AAntwort)
  {
    FProzess.write((ABefehl + QLatin1Char('\n')).toUtf8());
    FProzess.waitForBytesWritten(5000);
    return Zeile(AAntwort);
  }
  QString Verlauf() { return FVerlauf.join(QLatin1Char('\n')) + QLatin1Char('\n') + QString::fromUtf8(FProzess.readAllStandardError()); }
  QProcess &Prozess() { return FProzess; }

private:
  QTemporaryDir FProfil;
  QProcess FProzess;
  QStringList FVerlauf;
};

class AdminStrasseE2e : public ::testing::Test {
protected:
  void SetUp() override
  {
    ERPModuleRegistrieren();
    FinalizeUERPConnection();
    FServer = std::make_unique<kivTest::TKivServer>(QStringList{QStringLiteral("--sperr-ablauf"), QStringLiteral("30")});
    ASSERT_TRUE(FServer->Laeuft()) << FServer->Fehler().toStdString();
    FServer->ClientAnbinden();
    {
      kivServer::TDatenbank db(FServer->DatenbankPfad());
      FMandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
      kivServerTest::BenutzerAnlegen(db, kStrasseB, kStrassePwB, FMandant, {QStringLiteral("kunden:*")}, QStringLiteral("Bea Beispiel"));
      kivServer::InTransaktion(db, [&] {
        for (int i = 1; i <= 3; ++i)
          db.Exec(QStringLiteral("INSERT INTO kunden (id, tenant_id, row_version, customer_number, name, city) VALUES (?, ?, 1, ?, ?, ?)"),
                  {QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0')), FMandant, QStringLiteral("K%1").arg(i, 5, 10, QLatin1Char('0')),
                   QStringLiteral("Kunde %1").arg(i), QStringLiteral("Ort %1").arg(i)});
        db.Exec(QStringLiteral("INSERT INTO nummernkreise (id, tenant_id, row_version, code, pattern) VALUES ('nk1', ?, 1, 'kunde', 'K{NNNNN}')"),
                {FMandant});
      });
    }
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
    ERPMandantLaden();
    ASSERT_EQ(ERPMandantId, FMandant);
    QDir().mkpath(QString::fromUtf8(KIV_ADMIN_ARTEFACTS_DIR));
  }
  void TearDown() override
  {
    ERPVorgabewerteAuswahl = nullptr;
    ERPMandantTypEingabe = nullptr;
    ERPAlleEntsperren();
    FinalizeUERPSatzsperre();
    FinalizeUERPConnection();
    kivTest::TKivServer::ClientLoesen();
    FServer.reset();
  }

  static void StrasseBild(QWidget *AWidget, const char *AName)
  {
    AWidget->show();
    QApplication::processEvents();
    EXPECT_TRUE(AWidget->grab().toImage().save((QString::fromUtf8(KIV_ADMIN_ARTEFACTS_DIR) + QStringLiteral("/")) + QLatin1String(AName))) << AName;
  }
  // The rows of the server's database file as the sqlite3 program prints them ("|" between columns).
  QString Sqlite(const QString &ASql) const
  {
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), FServer->DatenbankPfad(), ASql});
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }
  static void StrasseWaehlen(TfrmMandantenVerwaltung &F, const QString &ANummer)
  {
    const int spalte = ERPMandantFeldIndex(QStringLiteral("tenant_number"));
    TKivERPGrid *g = F.Search()->grid;
    for (int r = 0; r < g->ZeilenAnzahl(); ++r) {
      g->selectRow(r);
      if (F.Search()->SelectedValues().value(spalte) == ANummer)
        return;
    }
    ADD_FAILURE() << "no row " << ANummer.toStdString();
  }

  std::unique_ptr<kivTest::TKivServer> FServer;
  QString FMandant;
};

TEST_F(AdminStrasseE2e, ZweiSitzungenSperreVorgabenUndMandanten)
{
  kivTest::TBoxen boxen;

  // --- B opens a customer; its mask holds the lock and renews it every second.
  TStrasseSitzungB b(*FServer, QStringLiteral("k002"));
  const QString offen = b.Zeile(QStringLiteral("offen"));
  ASSERT_EQ(offen, QStringLiteral("offen k002 1000")) << b.Verlauf().toStdString();
  ASSERT_EQ(b.Befehl(QStringLiteral("status"), QStringLiteral("status")), QStringLiteral("status 0 1 0")) << "editable, nothing to save";
  EXPECT_EQ(Sqlite(QStringLiteral("SELECT modul, record_id FROM kiv_locks")), QStringLiteral("kunden|k002"));

  // --- A sees B's lock in the overview and lifts it.
  {
    TERPSperrListe liste;
    StrasseBild(&liste, "strasse_datensatzsperren.png");
    const int zeile = liste.Ids().indexOf(QStringLiteral("k002"));
    ASSERT_GE(zeile, 0) << liste.Ids().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(liste.Grid()->Zelle(1, zeile), QStringLiteral("Bea Beispiel")) << "another session's lock, not marked as this one's";
    liste.Grid()->selectRow(zeile);
    liste.AufhebenKlick();
    ASSERT_EQ(boxen.Liste.size(), 1u) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(boxen.Liste[0].Art, QStringLiteral("frage"));
    EXPECT_FALSE(liste.Ids().contains(QStringLiteral("k002")));
  }
  EXPECT_EQ(Sqlite(QStringLiteral("SELECT COUNT(*) FROM kiv_locks")), QStringLiteral("0"));

  // --- B's next renewal (1 s) finds the lock gone: the mask turns read-only. Polled with a bound
  // of the renewal plus slack for a loaded machine.
  QElapsedTimer t;
  t.start();
  QString status;
  while (t.elapsed() < 15000) {
    status = b.Befehl(QStringLiteral("status"), QStringLiteral("status"));
    if (status.startsWith(QLatin1String("status 1")))
      break;
    b.Prozess().waitForReadyRead(100);
  }
  EXPECT_EQ(status, QStringLiteral("status 1 0 0")) << b.Verlauf().toStdString();
  std::printf("[ road ] B read-only %lld ms after the lift\n", static_cast<long long>(t.elapsed()));
  EXPECT_EQ(b.Befehl((QStringLiteral("bild ") + QString::fromUtf8(KIV_ADMIN_ARTEFACTS_DIR) + QStringLiteral("/strasse_maske_b_schreibgeschuetzt.png")), QStringLiteral("bild")),
            QStringLiteral("bild 1"));

  // --- A stores customer defaults in the default-values dialog.
  {
    ERPVorgabewerteAuswahl = [](const QString &, const QString &, const QStringList &, int) { return 0; };
    TERPVorgabewerteDialog d;
    const int kunden = d.ModulIds().indexOf(QStringLiteral("kunden"));
    ASSERT_GE(kunden, 0);
    d.Liste()->setCurrentRow(kunden);
    ASSERT_EQ(d.Aktuell(), QStringLiteral("kunden"));
    auto tippen = [&](const QString &AKey, const QString &AWert) {
      const int z = d.Keys().indexOf(AKey);
      ASSERT_GE(z, 0) << AKey.toStdString();
      d.Grid()->item(z, 2)->setText(AWert);
    };
    tippen(QStringLiteral("city"), QStringLiteral("Bürstadt"));
    tippen(QStringLiteral("memo_text"), QStringLiteral("von {benutzer} am {heute}"));
    StrasseBild(&d, "strasse_vorgabewerte.png");
    ASSERT_TRUE(d.VorgabenSpeichern());
  }
  EXPECT_EQ(Sqlite(QStringLiteral("SELECT wert FROM kiv_tenant_defaults WHERE schluessel = 'vorgabe.kunden'")),
            QStringLiteral(R"({"city":"B\u00FCrstadt","memo_text":"von {benutzer} am {heute}"})"));

  // --- B creates a customer through its module frame: the server fills the defaults, expanded
  // for B (its login, the server's today).
  const QString angelegt = b.Befehl(QStringLiteral("neu Strassenkunde"), QStringLiteral("angelegt"));
  ASSERT_TRUE(angelegt.startsWith(QLatin1String("angelegt ")) && angelegt.endsWith(QLatin1String(" 0"))) << b.Verlauf().toStdString();
  const QString neu = angelegt.section(QLatin1Char(' '), 1, 1);
  ASSERT_NE(neu, QStringLiteral("-"));
  EXPECT_EQ(Sqlite(QStringLiteral("SELECT name, city, memo_text, is_draft, created_by FROM kunden WHERE id = '%1'").arg(neu)),
            QStringLiteral("Strassenkunde|Bürstadt|von bea am %1|0|bea").arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
  EXPECT_EQ(b.Befehl(QStringLiteral("ende"), QStringLiteral("ende")), QStringLiteral("ende 0")) << b.Verlauf().toStdString();
  EXPECT_TRUE(b.Prozess().waitForFinished(30000));
  EXPECT_EQ(b.Prozess().exitStatus(), QProcess::NormalExit);

  // --- A creates a tenant from a template (the last "SKR03" one preselected).
  for (const char *n : {"SKR03-R", "V9"})
    ERPMandantService()->NeuerMandant(QLatin1String(n), QStringLiteral("Vorlage ") + QLatin1String(n), QString(), QStringLiteral("DE"),
                                      QStringLiteral("template"), QString(), QStringLiteral("EUR"));
  ERPMandantService()->NeuerMandant(QStringLiteral("41"), QStringLiteral("Auslaufend"), QString(), QStringLiteral("DE"),
                                    QStringLiteral("production"), QString(), QStringLiteral("EUR"));
  // The template carries a default of its own, which the new tenant takes along.
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    const QString vorlage = db.Wert(QStringLiteral("SELECT id FROM mandant WHERE tenant_number = 'SKR03-R'")).value_or(QString());
    ASSERT_FALSE(vorlage.isEmpty());
    db.Exec(QStringLiteral("INSERT INTO kiv_tenant_defaults (tenant_id, schluessel, wert) VALUES (?, 'vorgabe.artikel', ?)"),
            {vorlage, QStringLiteral(R"({"unit":"Stk"})")});
  }
  boxen.Liste.clear();
  QString neuerMandant;
  {
    TfrmNeuerMandant d;
    EXPECT_EQ(d.cbVorlage->currentText(), QStringLiteral("SKR03-R  Vorlage SKR03-R"));
    d.edNummer->setText(QStringLiteral("40"));
    d.edName->setText(QStringLiteral("Strassenfiliale"));
    d.edFirma->setText(QStringLiteral("Strassenfiliale GmbH"));
    StrasseBild(&d, "strasse_neuer_mandant.png");
    d.NeuerMandantOk();
    neuerMandant = d.FNeueId;
  }
  ASSERT_FALSE(neuerMandant.isEmpty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(Sqlite(QStringLiteral("SELECT id, name, tenant_type, is_deleted FROM mandant WHERE tenant_number = '40'")),
            neuerMandant + QStringLiteral("|Strassenfiliale|production|0"));
  EXPECT_EQ(Sqlite(QStringLiteral("SELECT wert FROM kiv_tenant_defaults WHERE tenant_id = '%1' AND schluessel = 'vorgabe.artikel'")
                      .arg(neuerMandant)),
            QStringLiteral(R"({"unit":"Stk"})"))
      << "taken from the template";

  // --- A switches to it and back, through the tenant administration.
  const QString heimat = ERPMandantId, heimatNummer = ERPMandantNummer;
  int gewechselt = 0;
  {
    TfrmMandantenVerwaltung f;
    f.FOnGewechselt = [&] { ++gewechselt; };
    f.MandantenLaden();
    StrasseBild(&f, "strasse_mandantenverwaltung.png");
    StrasseWaehlen(f, QStringLiteral("40"));
    f.MandantOeffnen();
  }
  EXPECT_EQ(gewechselt, 1);
  EXPECT_EQ(ERPMandantId, neuerMandant);
  EXPECT_EQ(ERPMandantNummer, QStringLiteral("40"));
  {
    TfrmMandantenVerwaltung f;
    f.FOnGewechselt = [&] { ++gewechselt; };
    f.MandantenLaden();
    StrasseWaehlen(f, heimatNummer);
    f.MandantOeffnen();
  }
  EXPECT_EQ(gewechselt, 2);
  EXPECT_EQ(ERPMandantId, heimat);

  // --- A changes the new tenant's type and deletes another one.
  {
    TfrmMandantenVerwaltung f;
    f.MandantenLaden();
    ERPMandantTypEingabe = [](const QString &, const QString &, const QString &AVorgabe, QString &AAntwort) {
      EXPECT_EQ(AVorgabe, QStringLiteral("1"));
      AAntwort = QStringLiteral("2");
      return true;
    };
    StrasseWaehlen(f, QStringLiteral("40"));
    f.TypAendernKlick();
    StrasseWaehlen(f, QStringLiteral("41"));
    f.LoeschenKlick();
    StrasseBild(&f, "strasse_mandantenverwaltung_danach.png");
  }
  EXPECT_EQ(Sqlite(QStringLiteral("SELECT tenant_number, tenant_type, is_deleted FROM mandant WHERE tenant_number IN ('40', '41') "
                                  "ORDER BY tenant_number")),
            QStringLiteral("40|test|0\n41|production|1"));
  EXPECT_EQ(Sqlite(QStringLiteral("SELECT tenant_type, is_deleted FROM mandant WHERE id = '%1'").arg(heimat)), QStringLiteral("production|0"));
}

} // namespace
