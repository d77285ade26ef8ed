// The function tour's workflow section: the workflow service's templates and list, every workflow
// loaded, a test run and a real run against the document flow's offer, the run's list, protocol
// and cancellation, the user's tasks and the AI settings through the service, then the designer
// empty and with the first workflow, the runs view, the approvals dialog and the AI dialog. The
// runs it starts land in the signed-in tenant; the tour runs against a test server only.
#include "shell/uMain.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <memory>

#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPRundgang.h"

namespace {

[[noreturn]] void RundgangWorkflowFail(const QString &AText) { throw Exception(AText); }

std::shared_ptr<IERPWorkflowService> RundgangWorkflowDienst()
{
  std::shared_ptr<IERPWorkflowService> d = ERPWorkflowService();
  if (!d)
    RundgangWorkflowFail(QStringLiteral("kein Workflow-Dienst"));
  return d;
}

// The list answer: a JSON array, or the first member of an object that is an array. False when
// the answer is neither.
bool RundgangWorkflowListe(const QString &AAntwort, QJsonArray &AListe)
{
  const QJsonDocument doc = QJsonDocument::fromJson(AAntwort.toUtf8());
  if (doc.isArray()) {
    AListe = doc.array();
    return true;
  }
  if (doc.isObject())
    for (auto it = doc.object().constBegin(); it != doc.object().constEnd(); ++it)
      if (it->isArray()) {
        AListe = it->toArray();
        return true;
      }
  return false;
}

QString RundgangWorkflowText(const QJsonValue &AWert)
{
  if (AWert.isString())
    return AWert.toString();
  if (AWert.isDouble())
    return QString::number(AWert.toDouble(), 'g', 15);
  if (AWert.isObject())
    return QString::fromUtf8(QJsonDocument(AWert.toObject()).toJson(QJsonDocument::Compact));
  if (AWert.isArray())
    return QString::fromUtf8(QJsonDocument(AWert.toArray()).toJson(QJsonDocument::Compact));
  return QString();
}

QString RundgangWorkflowMitglied(const QString &AAntwort, const QString &AName)
{
  const QJsonDocument doc = QJsonDocument::fromJson(AAntwort.toUtf8());
  return doc.isObject() ? RundgangWorkflowText(doc.object().value(AName)) : QString();
}

// The designer window while it is shown; the workflow unit names it so.
QWidget *RundgangWorkflowDesigner()
{
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("frmWorkflowDesigner") && w->isVisible())
      return w;
  return nullptr;
}

} // namespace

void TfrmMain::WorkflowPruefen(TERPRundgangLauf &ALauf)
{
  const auto warten = [this](int AMs) { RundgangWarten(AMs * RundgangWarteProzent / 100); };
  QString workflowId, workflowDef, instanzId;
  const QString angebotId = ALauf.LAngebotId;

  RundgangSchritt(
      ALauf, QStringLiteral("Workflow: Vorgaben anlegen (WorkflowService.Vorgaben)"), [&] { RundgangWorkflowDienst()->Vorgaben(); }, true);
  RundgangSchritt(
      ALauf, QStringLiteral("Workflow: Liste"),
      [&] {
        const QString a = RundgangWorkflowDienst()->Liste();
        QJsonArray liste;
        if (!RundgangWorkflowListe(a, liste))
          RundgangWorkflowFail(QStringLiteral("keine Liste: ") + a.left(200));
        if (liste.isEmpty())
          RundgangWorkflowFail(QStringLiteral("Liste leer"));
        workflowId = RundgangWorkflowText(liste.first().toObject().value(QStringLiteral("id")));
        ALauf.Zeile(Format(QStringLiteral("INFO  %d Workflows"), {int(liste.size())}));
      },
      true);

  // Every workflow of the list loads; the first one's definition drives the test run.
  QJsonArray liste;
  if (std::shared_ptr<IERPWorkflowService> d = ERPWorkflowService())
    RundgangWorkflowListe(d->Liste(), liste);
  for (const QJsonValue &eintrag : liste) {
    const QString id = RundgangWorkflowText(eintrag.toObject().value(QStringLiteral("id")));
    QString name = RundgangWorkflowText(eintrag.toObject().value(QStringLiteral("name")));
    if (name.isEmpty())
      name = id;
    RundgangSchritt(
        ALauf, QStringLiteral("Workflow laden: ") + name,
        [&] {
          const QString a = RundgangWorkflowDienst()->Laden(id);
          if (a.size() < 20)
            RundgangWorkflowFail(QStringLiteral("Antwort: ") + a);
          if (id == workflowId) {
            // The service names the member "definition_json"; "definition" is taken first.
            workflowDef = RundgangWorkflowMitglied(a, QStringLiteral("definition"));
            if (workflowDef.isEmpty())
              workflowDef = RundgangWorkflowMitglied(a, QStringLiteral("definition_json"));
            if (workflowDef.isEmpty())
              workflowDef = a;
          }
        },
        true);
  }
  if (workflowId.isEmpty()) {
    FDoks->AlleSchliessen();
    return;
  }

  RundgangSchritt(
      ALauf, QStringLiteral("Workflow: Probelauf gegen das Angebot"),
      [&] {
        const QString a = RundgangWorkflowDienst()->Probelauf(workflowDef, QStringLiteral("belege"), angebotId);
        if (a.isEmpty())
          RundgangWorkflowFail(QStringLiteral("leere Antwort"));
        ALauf.Zeile(QStringLiteral("INFO  Probelauf: ") + a.left(300));
      },
      true);
  RundgangSchritt(
      ALauf, QStringLiteral("Workflow: Starten gegen das Angebot"),
      [&] {
        const QString a = RundgangWorkflowDienst()->Starten(workflowId, QStringLiteral("belege"), angebotId, QStringLiteral("{}"));
        instanzId = RundgangWorkflowMitglied(a, QStringLiteral("instanz"));
        if (instanzId.isEmpty())
          instanzId = RundgangWorkflowMitglied(a, QStringLiteral("id"));
        if (instanzId.isEmpty())
          RundgangWorkflowFail(QStringLiteral("Antwort: ") + a.left(300));
      },
      true);
  RundgangSchritt(
      ALauf, QStringLiteral("Workflow: Instanzen"),
      [&] {
        const QString a = RundgangWorkflowDienst()->Instanzen(workflowId, QString(), 50);
        if (instanzId.isEmpty() || !a.contains(instanzId))
          RundgangWorkflowFail(QStringLiteral("Lauf fehlt: ") + a.left(300));
      },
      true);
  RundgangSchritt(
      ALauf, QStringLiteral("Workflow: Protokoll"),
      [&] { ALauf.Zeile(QStringLiteral("INFO  Protokoll: ") + RundgangWorkflowDienst()->Protokoll(instanzId).left(300)); }, true);
  RundgangSchritt(ALauf, QStringLiteral("Workflow: Meine Aufgaben (Dienst)"), [&] { RundgangWorkflowDienst()->MeineAufgaben(true); }, true);
  RundgangSchritt(ALauf, QStringLiteral("Workflow: KI-Einstellungen (Dienst)"), [&] { RundgangWorkflowDienst()->KIEinstellungen(); }, true);
  RundgangSchritt(ALauf, QStringLiteral("Workflow: Abbrechen"), [&] { RundgangWorkflowDienst()->Abbrechen(instanzId); }, true);
  RundgangSchritt(
      ALauf, QStringLiteral("Workflow: Designer oeffnen"),
      [&] {
        // The ribbon command: it also gives the designer the way back to the runs view.
        WorkflowDesignerClick(nullptr);
        warten(2500);
        QPointer<QWidget> designer = RundgangWorkflowDesigner();
        if (designer == nullptr)
          RundgangWorkflowFail(QStringLiteral("Designer nicht offen"));
        RundgangBild(QStringLiteral("workflow-designer"));
        designer->close();
        warten(500);
        if (designer != nullptr && designer->isVisible())
          RundgangWorkflowFail(QStringLiteral("Designer schliesst nicht"));
      },
      false);
  RundgangSchritt(
      ALauf, QStringLiteral("Workflow: Designer mit Workflow"),
      [&] {
        WorkflowDesignerClick(nullptr);
        if (ERPWorkflowDesignerOeffnen)
          ERPWorkflowDesignerOeffnen(workflowId);
        warten(2000);
        QPointer<QWidget> designer = RundgangWorkflowDesigner();
        if (designer == nullptr)
          RundgangWorkflowFail(QStringLiteral("Designer nicht offen"));
        RundgangBild(QStringLiteral("workflow-designer-geladen"));
        designer->close();
        warten(500);
      },
      false);
  RundgangSchritt(
      ALauf, QStringLiteral("Workflow: Laeufe-Ansicht"),
      [&] {
        WorkflowLaeufeOeffnen(workflowId);
        warten(1200);
      },
      false);
  RundgangSchritt(ALauf, QStringLiteral("Workflow: Meine Freigaben (Dialog)"), [this] { WorkflowAufgabenClick(nullptr); }, true);
  RundgangSchritt(ALauf, QStringLiteral("Workflow: KI-Anbindung (Dialog)"), [this] { KiClick(nullptr); }, true);
  FDoks->AlleSchliessen();
}
