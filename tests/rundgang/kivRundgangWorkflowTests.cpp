// The function tour's workflow section against a stand-in test server, with the document, report
// and workflow units filled in as the client fills them: a workflow of the tenant is loaded, test-
// run and started against the offer the document flow saved, its run is listed, logged and
// cancelled, the designer opens empty and with the workflow and is photographed, the runs view,
// the approvals dialog and the AI dialog open and close. A tenant without workflows ends the
// section after the list step. Pictures go to test-artefacts/rundgang.
#include <gtest/gtest.h>

#include "common/kivRundgangServerSuite.h"

#include "documents/uERPBelege.h"
#include "reporting/client/uERPBelegDruck.h"
#include "shell/uERPRundgang.h"
#include "workflow/uERPWorkflowDesigner.h"
#include "workflow/uERPWorkflowInit.h"
#include "workflow/model/uERPWorkflowDef.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

const QString kRundgangWfPasswort = QStringLiteral("Rundgang-Wf-pw-1");

// The workflow unit's hooks on top of the document and report ones, put back as they were.
struct TRundgangWfHaken : kivTest::TTourHaken {
  decltype(::ERPWorkflowDesignerOeffnen) WfDesigner = ::ERPWorkflowDesignerOeffnen;
  decltype(::ERPWorkflowAufgabenZeigen) WfAufgaben = ::ERPWorkflowAufgabenZeigen;
  decltype(::ERPOffeneAufgabenAnzahl) WfAnzahl = ::ERPOffeneAufgabenAnzahl;
  decltype(::ERPWorkflowLaeufeHook) WfLaeufe = ::ERPWorkflowLaeufeHook;
  ~TRundgangWfHaken()
  {
    ::ERPWorkflowDesignerOeffnen = WfDesigner;
    ::ERPWorkflowAufgabenZeigen = WfAufgaben;
    ::ERPOffeneAufgabenAnzahl = WfAnzahl;
    ::ERPWorkflowLaeufeHook = WfLaeufe;
  }
  void WieImClient()
  {
    InitializeBerichte();
    InitializeBelege();
    InitializeWorkflow();
  }
};

class RundgangWorkflowPeer : public kivTest::TRundgangServerSuite {
protected:
  static void SetUpTestSuite() { ServerStarten(kRundgangWfPasswort); }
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
  EXPECT_TRUE(SchrittOk(z, QStringLiteral("Workflow: Vorgaben anlegen (WorkflowService.Vorgaben)"))) << alles.toStdString();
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
    EXPECT_TRUE(SchrittOk(z, QString::fromUtf8(s))) << s << "\n" << alles.toStdString();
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

  TourAblegen(ordner, QString::fromUtf8(KIV_RUNDGANG_ARTEFAKTE) + QStringLiteral("/workflow"));
}

} // namespace
