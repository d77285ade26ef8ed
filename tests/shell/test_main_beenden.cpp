// Closing the main window against a running kivERPServer: an edited record without its mandatory
// field holds the window open and stores nothing; a clean close stores the open documents and the
// window place on the server, releases the record locks and arms the forced exit; offline the
// stored documents stay; background work over the wait is logged; a requested restart is started.
// The restart and the watchdog are the window's hooks here, so the test process goes on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "kivAngemeldeteSuite.h"
#include "kivServerTestHilfen.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "connection/uERPSatzsperre.h"
#include "controls/kivERP.ComboBox.h"
#include "controls/uERPDetailLayout.h"
#include "controls/uERPDialog.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "mask/uERPDetailFrame.h"
#include "platform/os/Paths.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPHintergrund.h"
#include "shell/uMain.h"
#include "workspace/uERPModulFrame.h"

namespace {

const QString kMainBeendenLogin = QStringLiteral("schliesser");
const QString kMainBeendenPasswort = QStringLiteral("Schliesser-pw-5");

void PumpenMainBeenden()
{
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QTest::qWait(5);
  }
}

// The window with the restart and the watchdog recorded instead of run.
struct TAufzeichnung {
  int Neustarts = 0;
  QList<int> Erzwungen;
};

class BeendenE2e : public kivTest::TAngemeldeteSuite {
protected:
  static void SetUpTestSuite()
  {
    Anmelden();
    if (!FServer->Laeuft())
      return;
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    kivServerTest::BenutzerAnlegen(db, kMainBeendenLogin, kMainBeendenPasswort, mandant, {QStringLiteral("*:*")}, QStringLiteral("Schließerin"));
    kivServer::InTransaktion(db, [&] {
      for (int i = 0; i < 10; ++i)
        db.Exec(QStringLiteral("INSERT INTO kunden (id, tenant_id, row_version, customer_number, name, city) VALUES (?, ?, 1, ?, ?, ?)"),
                {QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0')), mandant, QStringLiteral("K%1").arg(i, 5, 10, QLatin1Char('0')),
                 QStringLiteral("Kunde %1").arg(i), QStringLiteral("Ort %1").arg(i)});
    });
  }
  void SetUp() override
  {
    kivTest::TAngemeldeteSuite::SetUp();
    // What an earlier test's closing stored (open documents, window) is not this test's.
    kivServer::TDatenbank(FServer->DatenbankPfad())
        .Exec(QStringLiteral("DELETE FROM kiv_settings WHERE schluessel IN ('app.dokumente', 'app.fenster')"));
    ERPDialogProtokoll = [this](const QString &AArt, const QString &ATitel, const QString &AText) {
      Boxen << AArt + QLatin1Char('|') + ATitel + QLatin1Char('|') + AText;
    };
    // The customer's name is mandatory in the design the server hands out.
    TERPModulDef def;
    ERPModulSuchen(QStringLiteral("kunden"), def);
    TERPDesign design;
    design.Felder = StandardLayout(def.Columns, QStringLiteral("kunden"));
    for (TERPFieldLayout &feld : design.Felder)
      if (feld.Feld == QLatin1String("name"))
        feld.Pflichtfeld = true;
    LayoutServerLader = [json = DesignZuJson(design)](const QString &AName, QString &AJson) {
      if (AName == QLatin1String("kunden"))
        AJson = json;
    };
    ClientZuruecksetzen();
  }
  void TearDown() override
  {
    LayoutServerLader = nullptr;
    ERPDialogProtokoll = nullptr;
    HintergrundZuruecksetzen();
    FinalizeUERPSatzsperre();
    ClientZuruecksetzen();
  }
  static void ClientZuruecksetzen()
  {
    FinalizeUERPConnectionEinstellungen();
    FinalizeUERPConnectionAnmeldung();
    FinalizeUERPConnection();
    QFile::remove(ERPEinstellungsDatei());
  }
  static void AlsNutzerAnmelden()
  {
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(kMainBeendenLogin, kMainBeendenPasswort, fehler)) << fehler.toStdString();
    ERPEinstellungenLaden();
  }
  // A started window with its document area emptied; its restart and watchdog recorded.
  std::unique_ptr<TfrmMain> Fenster(TAufzeichnung &AAuf)
  {
    auto w = std::make_unique<TfrmMain>();
    w->NeustartHook = [&AAuf] { ++AAuf.Neustarts; };
    w->ErzwingenHook = [&AAuf](int AWarteMs) { AAuf.Erzwungen << AWarteMs; };
    w->resize(1200, 800);
    w->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->StartBeendet(); }, 10000));
    w->Dokumente()->AlleSchliessen();
    PumpenMainBeenden();
    return w;
  }
  static QString Einstellung(const QString &ASchluessel)
  {
    return DbWert(QStringLiteral("SELECT wert FROM kiv_settings WHERE schluessel = ? AND user_id = "
                                 "(SELECT id FROM kiv_users WHERE login = ?)"),
                  {ASchluessel, kMainBeendenLogin});
  }
  static void Tippen(TFrameERPModul &AFrame, const QString &AKey, const QString &AText)
  {
    auto *e = qobject_cast<QLineEdit *>(AFrame.Detail()->EditorControl(AKey));
    ASSERT_NE(e, nullptr) << AKey.toStdString();
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, AText);
  }
  static QString BeendenLog()
  {
    QFile f(ProgramTempFolder() + QStringLiteral("/beenden.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  QStringList Boxen;
};

TEST_F(BeendenE2e, LeeresPflichtfeldHaeltDasFensterSonstWirdGespeichertUndEntsperrt)
{
  AlsNutzerAnmelden();
  TAufzeichnung auf;
  auto w = Fenster(auf);
  TERPDokumentBereich *d = w->Dokumente();

  // An edited customer without its name, then another module in front.
  w->ModulDatensatzOeffnen(QStringLiteral("kunden"), QStringLiteral("k003"));
  TFrameERPModul *kunden = w->AktivesModul();
  ASSERT_NE(kunden, nullptr);
  ASSERT_TRUE(kunden->ImDetail());
  Tippen(*kunden, QStringLiteral("name"), QString());
  ASSERT_TRUE(kunden->KannSpeichern());
  w->ModulOeffnen(QStringLiteral("artikel"));
  ASSERT_EQ(d->AktiverTag(), QStringLiteral("modul:artikel"));
  ASSERT_EQ(DbWert(QStringLiteral("SELECT COUNT(*) FROM kiv_locks WHERE record_id = 'k003'")), QStringLiteral("1"));

  // Refused: the customer comes to the front with its missing field marked; nothing stored,
  // nothing stopped, the lock still held.
  EXPECT_FALSE(w->close());
  PumpenMainBeenden();
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(d->AktiverTag(), QStringLiteral("modul:kunden"));
  EXPECT_EQ(w->AktivesModul(), kunden);
  EXPECT_TRUE(kunden->StatusText().endsWith(QStringLiteral("Bitte Pflichtfelder ausfüllen"))) << kunden->StatusText().toStdString();
  EXPECT_EQ(Einstellung(QStringLiteral("app.dokumente")), QStringLiteral("<keine Zeile>"));
  EXPECT_EQ(Einstellung(QStringLiteral("app.fenster")), QStringLiteral("<keine Zeile>"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT COUNT(*) FROM kiv_locks WHERE record_id = 'k003'")), QStringLiteral("1"));
  EXPECT_FALSE(BeendenAngefordert());
  EXPECT_TRUE(auf.Erzwungen.isEmpty());

  // With the name filled the window closes; the record itself is not saved by closing.
  Tippen(*kunden, QStringLiteral("name"), QStringLiteral("Nicht gespeichert"));
  kunden->Suche()->SetzeSortierung(QStringLiteral("city"), true);
  EXPECT_TRUE(w->close());
  EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(BeendenAngefordert());
  EXPECT_EQ(DbWert(QStringLiteral("SELECT name FROM kunden WHERE id = 'k003'")), QStringLiteral("Kunde 3"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT COUNT(*) FROM kiv_locks")), QStringLiteral("0"));
  // The documents, the window place and the list settings reached the server.
  const QString doks = Einstellung(QStringLiteral("app.dokumente"));
  EXPECT_TRUE(doks.contains(QStringLiteral("modul:kunden")) && doks.contains(QStringLiteral("modul:artikel")))
      << doks.toStdString();
  EXPECT_NE(Einstellung(QStringLiteral("app.fenster")), QStringLiteral("<keine Zeile>"));
  EXPECT_EQ(Einstellung(QStringLiteral("liste.kunden.sort")), QStringLiteral("city;1"));
  EXPECT_EQ(auf.Erzwungen, QList<int>({6000}));
  EXPECT_EQ(auf.Neustarts, 0);
  EXPECT_TRUE(Boxen.isEmpty()) << Boxen.join(QLatin1Char('\n')).toStdString();
}

TEST_F(BeendenE2e, OfflineBleibenDieGespeichertenDokumenteStehen)
{
  // A signed-in run leaves the customers stored.
  AlsNutzerAnmelden();
  {
    TAufzeichnung auf;
    auto w = Fenster(auf);
    w->ModulOeffnen(QStringLiteral("kunden"));
    EXPECT_TRUE(w->close());
  }
  const QString online = Einstellung(QStringLiteral("app.dokumente"));
  ASSERT_TRUE(online.contains(QStringLiteral("modul:kunden"))) << online.toStdString();
  const QString lokal = ERPEinstellung(QStringLiteral("app.dokumente"));
  ASSERT_EQ(lokal, online);

  // Offline with the local copy of that run: the articles opened and closed again do not replace it.
  FinalizeUERPConnectionEinstellungen();
  FinalizeUERPConnectionAnmeldung();
  FinalizeUERPConnection();
  ASSERT_FALSE(ERPAngemeldet);
  TAufzeichnung auf;
  auto w = Fenster(auf);
  w->ModulOeffnen(QStringLiteral("artikel"));
  ASSERT_EQ(w->Dokumente()->AktiverTag(), QStringLiteral("modul:artikel"));
  EXPECT_TRUE(w->close());
  EXPECT_EQ(ERPEinstellung(QStringLiteral("app.dokumente")), lokal);
  FinalizeUERPConnectionEinstellungen();
  EXPECT_EQ(ERPEinstellung(QStringLiteral("app.dokumente")), lokal);
  EXPECT_EQ(Einstellung(QStringLiteral("app.dokumente")), online);
  EXPECT_EQ(auf.Erzwungen, QList<int>({6000}));
}

TEST_F(BeendenE2e, HintergrundUeberDerWartezeitKommtInsProtokoll)
{
  QFile::remove(ProgramTempFolder() + QStringLiteral("/beenden.log"));
  TAufzeichnung auf;
  auto w = Fenster(auf);
  // A download that never ends and ignores its stop request.
  int gestoppt = 0;
  HintergrundRegistrieren(QStringLiteral("Update-Download"), [&gestoppt] { ++gestoppt; });
  HintergrundBeginnt(QStringLiteral("Update-Download"));
  // The waiting time is read off a clock that runs half a second ahead at every look.
  qint64 uhr = 0;
  HintergrundUhrSetzen([&uhr] { return uhr += 500; });
  EXPECT_TRUE(w->close());
  HintergrundUhrSetzen({});
  EXPECT_GE(uhr, 4500); // the start and at least eight looks on
  EXPECT_LE(uhr, 5000) << "the close stops waiting once the time is up";
  EXPECT_EQ(gestoppt, 1);
  EXPECT_TRUE(BeendenLog().contains(QStringLiteral(" Nach 4 s noch offen: Update-Download\r\n"))) << BeendenLog().toStdString();
  // Closing still went to its end.
  EXPECT_EQ(auf.Erzwungen, QList<int>({6000}));
  HintergrundEndet(QStringLiteral("Update-Download"));
  HintergrundEntfernen(QStringLiteral("Update-Download"));

  // Work that ends in time leaves no line.
  QFile::remove(ProgramTempFolder() + QStringLiteral("/beenden.log"));
  HintergrundZuruecksetzen();
  TAufzeichnung auf2;
  auto w2 = Fenster(auf2);
  EXPECT_TRUE(w2->close());
  EXPECT_EQ(BeendenLog(), QString());
}

TEST_F(BeendenE2e, NeustartNachSprachwechselGehtUeberDenHook)
{
  ERPSpracheSpeichern(QStringLiteral("de"));
  TAufzeichnung auf;
  auto w = Fenster(auf);
  // "Systemsprache", answered with "Neu starten": the window closes with the restart.
  TKivERPComboBox *c = w->SprachAuswahl();
  ASSERT_NE(c, nullptr);
  c->setCurrentIndex(0);
  emit c->activated(0);
  PumpenMainBeenden();
  EXPECT_TRUE(w->NeustartNachEnde());
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(auf.Neustarts, 1);
  EXPECT_EQ(auf.Erzwungen, QList<int>({6000}));
  ERPSpracheSpeichern(QStringLiteral("de"));

  // Without a requested restart nothing is started.
  TAufzeichnung auf2;
  auto w2 = Fenster(auf2);
  EXPECT_TRUE(w2->close());
  EXPECT_EQ(auf2.Neustarts, 0);
  EXPECT_EQ(auf2.Erzwungen, QList<int>({6000}));
}

} // namespace
