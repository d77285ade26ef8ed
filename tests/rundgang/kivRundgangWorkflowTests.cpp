// The function tour's workflow section against a stand-in test server, with the document, report
// and workflow units filled in as the client fills them: a workflow of the tenant is loaded, test-
// run and started against the offer the document flow saved, its run is listed, logged and
// cancelled, the designer opens empty and with the workflow and is photographed, the runs view,
// the approvals dialog and the AI dialog open and close. A tenant without workflows ends the
// section after the list step. Pictures go to test-artefacts/rundgang.
#include <gtest/gtest.h>

#include "kivServer.Datenbank.h"
#include "kivServerFixture.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "connection/uERPSatzsperre.h"
#include "controls/uERPDialog.h"
#include "core/uERPModules.h"
#include "documents/uERPBelege.h"
#include "report/model/kivReport.Core.Objects.h"
#include "reporting/client/uERPBelegDruck.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPRundgang.h"
#include "shell/uERPTheme.h"
#include "shell/uMain.h"
#include "workflow/uERPWorkflowDesigner.h"
#include "workflow/uERPWorkflowInit.h"
#include "workflow/model/uERPWorkflowDef.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kRundgangWfPasswort = QStringLiteral("Rundgang-Wf-pw-1");

// Every hook the client fills for these units, put back as it was.
struct TRundgangWfHaken {
  decltype(::ERPZielBelegarten) Ziele = ::ERPZielBelegarten;
  decltype(::ERPBelegUebernehmen) Uebernehmen = ::ERPBelegUebernehmen;
  decltype(::ERPBelegSenden) Senden = ::ERPBelegSenden;
  decltype(::ERPBelegflussDialogZeigen) Regeln = ::ERPBelegflussDialogZeigen;
  decltype(::ERPKIDialogZeigen) Ki = ::ERPKIDialogZeigen;
  decltype(::BelegAlsPdfSchreiben) Pdf = ::BelegAlsPdfSchreiben;
  decltype(::BelegDrucken) Drucken = ::BelegDrucken;
  decltype(::BerichtDesignerOeffnen) Designer = ::BerichtDesignerOeffnen;
  decltype(::ERPWorkflowDesignerOeffnen) WfDesigner = ::ERPWorkflowDesignerOeffnen;
  decltype(::ERPWorkflowAufgabenZeigen) WfAufgaben = ::ERPWorkflowAufgabenZeigen;
  decltype(::ERPOffeneAufgabenAnzahl) WfAnzahl = ::ERPOffeneAufgabenAnzahl;
  decltype(::ERPWorkflowLaeufeHook) WfLaeufe = ::ERPWorkflowLaeufeHook;
  decltype(::ERPDialogProtokoll) Protokoll = ::ERPDialogProtokoll;
  ~TRundgangWfHaken()
  {
    ::ERPZielBelegarten = Ziele;
    ::ERPBelegUebernehmen = Uebernehmen;
    ::ERPBelegSenden = Senden;
    ::ERPBelegflussDialogZeigen = Regeln;
    ::ERPKIDialogZeigen = Ki;
    ::BelegAlsPdfSchreiben = Pdf;
    ::BelegDrucken = Drucken;
    ::BerichtDesignerOeffnen = Designer;
    ::ERPWorkflowDesignerOeffnen = WfDesigner;
    ::ERPWorkflowAufgabenZeigen = WfAufgaben;
    ::ERPOffeneAufgabenAnzahl = WfAnzahl;
    ::ERPWorkflowLaeufeHook = WfLaeufe;
    ::ERPDialogProtokoll = Protokoll;
  }
  void WieImClient()
  {
    InitializeBerichte();
    InitializeBelege();
    InitializeWorkflow();
  }
};

bool RundgangWfOk(const QStringList &AZeilen, const QString &ASchritt)
{
  for (const QString &z : AZeilen)
    if (z.startsWith(QStringLiteral("OK    ") + ASchritt + QStringLiteral(" (")))
      return true;
  return false;
}

class RundgangWorkflowPeer : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    ERPModuleRegistrieren();
    kivReport::InitializeKivReportModel();
    FinalizeUERPConnection();
    qputenv("KIVERP_TEST_PASSWORD", kRundgangWfPasswort.toUtf8());
    FServer = std::make_unique<kivTest::TKivServer>(QStringList{}, 120000,
                                                    QStringList{QStringLiteral("--testdaten"), QStringLiteral("--beispieldaten")});
    qunsetenv("KIVERP_TEST_PASSWORD");
  }
  static void TearDownTestSuite()
  {
    Zuruecksetzen();
    FServer.reset();
  }
  void SetUp() override
  {
    ASSERT_TRUE(FServer->Laeuft()) << FServer->Fehler().toStdString();
    Zuruecksetzen();
    FServer->ClientAnbinden();
    WindowsDunkelHook = [] { return false; };
    ERPStrgGehaltenHook = [] { return false; };
  }
  void TearDown() override
  {
    ERPStrgGehaltenHook = nullptr;
    WindowsDunkelHook = nullptr;
    ERPAlleEntsperren();
    FinalizeUERPSatzsperre();
    Zuruecksetzen();
  }
  static void Zuruecksetzen()
  {
    FinalizeUERPConnectionEinstellungen();
    FinalizeUERPConnectionAnmeldung();
    FinalizeUERPConnection();
    kivTest::TKivServer::ClientLoesen();
  }
  static QString DbWert(const QString &ASql, const QVariantList &AWerte = {})
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    return db.Wert(ASql, AWerte).value_or(QStringLiteral("<keine Zeile>"));
  }
  // The whole tour, restricted to one short module, signed on as test.a from testzugang.txt in a
  // fresh working folder; the protocol's lines and the exit codes.
  static QStringList TourLaufen(QTemporaryDir &AOrdner, QList<int> &AExits)
  {
    const QString vorherOrdner = QDir::currentPath();
    QDir::setCurrent(AOrdner.path());
    {
      QFile f(AOrdner.filePath(QStringLiteral("testzugang.txt")));
      EXPECT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(kRundgangWfPasswort.toUtf8());
      f.close();
      f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    qputenv("KIVERP_RUNDGANG_MODULE", "belegarten");
    {
      auto w = std::make_unique<TfrmMain>();
      w->ProgrammStartSetzen(true);
      w->ArgumenteSetzen({QStringLiteral("--testanmeldung=test.a"), QStringLiteral("--rundgang-test=tour/rundgang.txt")});
      w->ProzessBeenden = [&](int ACode) { AExits << ACode; };
      w->RundgangWarteProzent = 10;
      w->show();
      (void)QTest::qWaitFor([&] { return !AExits.isEmpty(); }, 300000);
    }
    qunsetenv("KIVERP_RUNDGANG_MODULE");
    QDir::setCurrent(vorherOrdner);
    QFile datei(AOrdner.filePath(QStringLiteral("tour/rundgang.txt")));
    if (!datei.open(QIODevice::ReadOnly))
      return {};
    QString text = QString::fromUtf8(datei.readAll());
    if (text.startsWith(QChar(0xFEFF)))
      text.remove(0, 1);
    return text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  }
  static inline std::unique_ptr<kivTest::TKivServer> FServer;
};

// A tenant without workflows: the service steps run, the list step fails with "Liste leer" and
// the section ends there (no designer, no run), the tour goes on. Runs first: the next test adds a
// workflow to the tenant.
TEST_F(RundgangWorkflowPeer, A_OhneWorkflowEndetNachDerListe)
{
  ASSERT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM workflows WHERE is_deleted = 0")), QStringLiteral("0"));
  TRundgangWfHaken haken;
  haken.WieImClient();
  QTemporaryDir ordner;
  ASSERT_TRUE(ordner.isValid());
  QList<int> exits;
  const QStringList z = TourLaufen(ordner, exits);
  const QString alles = z.join(QLatin1Char('\n'));
  const qsizetype abschnitt = z.indexOf(QStringLiteral("--- Workflows"));
  ASSERT_GE(abschnitt, 0) << alles.toStdString();
  EXPECT_TRUE(RundgangWfOk(z, QStringLiteral("Workflow: Vorgaben anlegen (WorkflowService.Vorgaben)"))) << alles.toStdString();
  EXPECT_EQ(z.value(abschnitt + 2), QStringLiteral("FEHL  Workflow: Liste - Ausnahme Exception: Liste leer")) << alles.toStdString();
  EXPECT_EQ(z.value(abschnitt + 3), QStringLiteral("--- CRM")) << alles.toStdString();
  EXPECT_FALSE(alles.contains(QStringLiteral("Workflow: Designer"))) << alles.toStdString();
  const QStringList bilder =
      QDir(ordner.filePath(QStringLiteral("tour"))).entryList({QStringLiteral("rundgang-*-Workflow_Liste_-_Ausnahme_Exception_Liste_leer.png")});
  EXPECT_EQ(bilder.size(), 1) << QDir(ordner.filePath(QStringLiteral("tour"))).entryList(QDir::Files).join(' ').toStdString();
  EXPECT_EQ(z.last(), QStringLiteral("Ergebnis: nicht bestanden")) << alles.toStdString();
  EXPECT_EQ(exits, QList<int>{1});
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM workflow_instanzen")), QStringLiteral("0"));
}

// With an active workflow in the tenant the whole section runs and passes: every step is an OK
// line, the run started against the offer is in the tenant and cancelled, both designer pictures
// are there and the designer is closed at the end.
TEST_F(RundgangWorkflowPeer, B_AbschnittAmTestserver)
{
  TRundgangWfHaken haken;
  haken.WieImClient();
  // A workflow whose run waits at an approval (so the tour can cancel it), saved active by the
  // administrator.
  QString wfId;
  {
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
    TERPWorkflowDefinition d;
    d.Ausloeser.Modul = QStringLiteral("belege");
    d.Ausloeser.Ereignis = QStringLiteral("angelegt");
    const QString start = TERPWorkflowDefinition::NeueId(d);
    d.Knoten.append({start, QStringLiteral("start"), QStringLiteral("Start"), 60, 120, {}});
    const QString freigabe = TERPWorkflowDefinition::NeueId(d);
    d.Knoten.append({freigabe, QStringLiteral("freigabe"), QStringLiteral("Angebot freigeben"), 300, 120,
                     {{QStringLiteral("rolle"), QStringLiteral("Vertrieb")}}});
    const QString ende = TERPWorkflowDefinition::NeueId(d);
    d.Knoten.append({ende, QStringLiteral("ende"), QStringLiteral("Ende"), 540, 120, {}});
    d.Kanten.append({start, freigabe, QString()});
    d.Kanten.append({freigabe, ende, QStringLiteral("genehmigt")});
    d.Kanten.append({freigabe, ende, QStringLiteral("abgelehnt")});
    const QString a = ERPWorkflowService()->Speichern(QString(), QString(), QStringLiteral("Angebotsfreigabe"), d.NachJson(),
                                                      QStringLiteral("aktiv"));
    wfId = QJsonDocument::fromJson(a.toUtf8()).object().value(QStringLiteral("id")).toString();
    ASSERT_FALSE(wfId.isEmpty()) << a.toStdString();
    Zuruecksetzen();
    FServer->ClientAnbinden();
  }
  QTemporaryDir ordner;
  ASSERT_TRUE(ordner.isValid());
  QList<int> exits;
  const QStringList z = TourLaufen(ordner, exits);
  const QString alles = z.join(QLatin1Char('\n'));

  ASSERT_GE(z.indexOf(QStringLiteral("--- Workflows")), 0) << alles.toStdString();
  EXPECT_TRUE(z.contains(QStringLiteral("INFO  1 Workflows"))) << alles.toStdString();
  for (const char *s :
       {"Workflow: Vorgaben anlegen (WorkflowService.Vorgaben)", "Workflow: Liste", "Workflow laden: Angebotsfreigabe",
        "Workflow: Probelauf gegen das Angebot", "Workflow: Starten gegen das Angebot", "Workflow: Instanzen", "Workflow: Protokoll",
        "Workflow: Meine Aufgaben (Dienst)", "Workflow: KI-Einstellungen (Dienst)", "Workflow: Abbrechen", "Workflow: Designer oeffnen",
        "Workflow: Designer mit Workflow", "Workflow: Laeufe-Ansicht", "Workflow: Meine Freigaben (Dialog)",
        "Workflow: KI-Anbindung (Dialog)"})
    EXPECT_TRUE(RundgangWfOk(z, QString::fromUtf8(s))) << s << "\n" << alles.toStdString();
  EXPECT_FALSE(alles.contains(QStringLiteral("FEHL  Workflow"))) << alles.toStdString();
  EXPECT_FALSE(alles.contains(QStringLiteral("Schritte dieses Abschnitts folgen"))) << alles.toStdString();

  // The test run read the offer the document flow saved; the real run is on that offer, cancelled.
  const QRegularExpression angebotZeile(QStringLiteral("^INFO  Angebot (\\S+) \\((\\S+)\\)$"));
  QString angebotNr, angebotId;
  for (const QString &zeile : z)
    if (const auto m = angebotZeile.match(zeile); m.hasMatch()) {
      angebotNr = m.captured(1);
      angebotId = m.captured(2);
    }
  ASSERT_FALSE(angebotId.isEmpty()) << alles.toStdString();
  bool probeMitAngebot = false;
  for (const QString &zeile : z)
    probeMitAngebot = probeMitAngebot || (zeile.startsWith(QStringLiteral("INFO  Probelauf: ")) && zeile.contains(angebotNr));
  EXPECT_TRUE(probeMitAngebot) << alles.toStdString();
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM workflow_instanzen WHERE workflow_id = ? AND record_id = ?"), {wfId, angebotId}),
            QStringLiteral("1"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT status FROM workflow_instanzen WHERE workflow_id = ?"), {wfId}), QStringLiteral("abgebrochen"));

  for (const char *bild : {"workflow-designer", "workflow-designer-geladen"})
    EXPECT_TRUE(QFileInfo::exists(ordner.filePath(QStringLiteral("tour/rundgang-%1.png").arg(QLatin1String(bild))))) << bild;
  EXPECT_FALSE(ERPWorkflowDesignerOffen() && WorkflowDesignerInstanz()->isVisible());
  EXPECT_EQ(z.last(), QStringLiteral("Ergebnis: bestanden")) << alles.toStdString();
  EXPECT_EQ(exits, QList<int>{0});
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM kiv_locks")), QStringLiteral("0")) << "every lock released";

  const QString ablage = QString::fromUtf8(KIV_RUNDGANG_ARTEFAKTE) + QStringLiteral("/workflow");
  QDir(ablage).removeRecursively();
  QDir().mkpath(ablage);
  for (const QString &d : QDir(ordner.filePath(QStringLiteral("tour"))).entryList(QDir::Files))
    QFile::copy(ordner.filePath(QStringLiteral("tour/")) + d, ablage + QLatin1Char('/') + d);
}

} // namespace
