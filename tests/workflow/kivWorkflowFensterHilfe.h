#pragma once
// Shared by the designer and approvals tests: a stand-in server of the suite's own with the
// demo rows and three more users ("a" and "b" with workflow rights, "ohne" without the design
// right), the client signed in as the administrator; proxies signed in as another user; a
// wrapper of the workflow service that records what the windows send; a guard that restores the
// workflow hooks and closes the designer; and the picture folder.
#include <gtest/gtest.h>

#include "common/kivTestPrint.h"
#include "kivAngemeldeteSuite.h"
#include "kivServer.Datenbank.h"
#include "kivServerTestHilfen.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "connection/uERPServiceProxies.h"
#include "controls/uERPDialog.h"
#include "shell/uERPNachbarDienste.h"
#include "workflow/model/uERPWorkflowDef.h"
#include "workflow/uERPWorkflowAufgaben.h"
#include "workflow/uERPWorkflowDesigner.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <nlohmann/json.hpp>

namespace kivWorkflowTest {

inline QString Passwort(const QString &ALogin) { return QStringLiteral("Passwort-") + ALogin; }

class TWorkflowFensterSuite : public kivTest::TAngemeldeteSuite {
protected:
  static void SetUpTestSuite()
  {
    ERPModuleRegistrieren();
    FinalizeUERPConnection();
    FServer = new kivTest::TKivServer({}, 60000, {QStringLiteral("--beispieldaten")});
    if (!FServer->Laeuft())
      return;
    AnmeldenAlsAdmin();
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    const QStringList rechte{QStringLiteral("workflow:designen"), QStringLiteral("workflow:starten"),
                             QStringLiteral("workflow_instanzen:ansehen"), QStringLiteral("kunden:ansehen")};
    kivServerTest::BenutzerAnlegen(db, QStringLiteral("a"), Passwort(QStringLiteral("a")), ERPMandantId, rechte);
    kivServerTest::BenutzerAnlegen(db, QStringLiteral("b"), Passwort(QStringLiteral("b")), ERPMandantId, rechte);
    kivServerTest::BenutzerAnlegen(db, QStringLiteral("ohne"), Passwort(QStringLiteral("ohne")), ERPMandantId,
                                   {QStringLiteral("kunden:ansehen")});
    // The cases count workflows, runs and tasks from an empty start, so each one gets the rows
    // as they are now, whatever ran before it in the same process.
    FinalizeUERPConnectionAnmeldung();
    FinalizeUERPConnection();
    ASSERT_TRUE(FServer->Schnappschuss()) << FServer->Fehler().toStdString();
    FUnberuehrt = true;
    AnmeldenAlsAdmin();
  }
  static void TearDownTestSuite()
  {
    FinalizeUERPConnectionAnmeldung();
    Abmelden();
  }
  void SetUp() override
  {
    ASSERT_TRUE(FServer && FServer->Laeuft()) << (FServer ? FServer->Fehler().toStdString() : std::string());
    if (!FUnberuehrt) {
      FinalizeUERPConnectionAnmeldung();
      FinalizeUERPConnection();
      ASSERT_TRUE(FServer->Zuruecksetzen()) << FServer->Fehler().toStdString();
      AnmeldenAlsAdmin();
    }
    FUnberuehrt = false;
  }
  static void AnmeldenAlsAdmin()
  {
    FServer->ClientAnbinden();
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
    InitializeUERPConnection();
  }
  static inline bool FUnberuehrt = false;

  // A workflow service proxy with a session of its own, signed in as ALogin.
  static std::shared_ptr<IERPWorkflowService> DienstAls(const QString &ALogin)
  {
    auto nachricht = std::make_shared<kivRemoting::TBinMessage>();
    TERPLoginServiceProxy anmeldung(nachricht, ERPKanal());
    EXPECT_TRUE(anmeldung.Login(ALogin, Passwort(ALogin))) << ALogin.toStdString();
    return std::make_shared<TERPWorkflowServiceProxy>(nachricht, ERPKanal());
  }
};

// Passes every call to the proxy it wraps and records the saves; OffeneAufgaben can be made to
// answer a fixed text.
class TDienstMitschnitt : public IERPWorkflowService {
public:
  explicit TDienstMitschnitt(std::shared_ptr<IERPWorkflowService> AEcht) : FEcht(std::move(AEcht)) {}
  QStringList SpeicherStatus;
  QString OffeneAntwort; // empty: the server's answer
  int MeineAufgabenAufrufe = 0;
  QList<bool> NurOffene;

  QString Liste() override { return FEcht->Liste(); }
  QString Laden(const QString &AId) override { return FEcht->Laden(AId); }
  QString Speichern(const QString &AId, const QString &ACode, const QString &AName, const QString &ADefinitionJson,
                    const QString &AStatus) override
  {
    SpeicherStatus << AStatus;
    return FEcht->Speichern(AId, ACode, AName, ADefinitionJson, AStatus);
  }
  QString Aktivieren(const QString &AId) override { return FEcht->Aktivieren(AId); }
  QString Deaktivieren(const QString &AId) override { return FEcht->Deaktivieren(AId); }
  QString Loeschen(const QString &AId) override { return FEcht->Loeschen(AId); }
  QString Vorgaben() override { return FEcht->Vorgaben(); }
  QString Starten(const QString &AWorkflowId, const QString &AModul, const QString &ARecordId, const QString &AVariablen) override
  {
    return FEcht->Starten(AWorkflowId, AModul, ARecordId, AVariablen);
  }
  QString Probelauf(const QString &ADefinitionJson, const QString &AModul, const QString &ARecordId) override
  {
    return FEcht->Probelauf(ADefinitionJson, AModul, ARecordId);
  }
  QString Instanzen(const QString &AWorkflowId, const QString &AStatus, int32_t AMax) override
  {
    return FEcht->Instanzen(AWorkflowId, AStatus, AMax);
  }
  QString Protokoll(const QString &AInstanzId) override { return FEcht->Protokoll(AInstanzId); }
  QString Abbrechen(const QString &AInstanzId) override { return FEcht->Abbrechen(AInstanzId); }
  QString MeineAufgaben(bool ANurOffene) override
  {
    ++MeineAufgabenAufrufe;
    NurOffene << ANurOffene;
    return FEcht->MeineAufgaben(ANurOffene);
  }
  QString OffeneAufgaben() override { return OffeneAntwort.isEmpty() ? FEcht->OffeneAufgaben() : OffeneAntwort; }
  QString Entscheiden(const QString &ATaskId, const QString &AEntscheidung, const QString &AKommentar) override
  {
    return FEcht->Entscheiden(ATaskId, AEntscheidung, AKommentar);
  }
  QString KITesten() override { return FEcht->KITesten(); }
  QString KIEinstellungen() override { return FEcht->KIEinstellungen(); }
  QString KIEinstellungenSpeichern(const QString &AEndpoint, const QString &AModell, const QString &AKey) override
  {
    return FEcht->KIEinstellungenSpeichern(AEndpoint, AModell, AKey);
  }

private:
  std::shared_ptr<IERPWorkflowService> FEcht;
};

// Records the boxes, and restores every workflow hook and closes the designer at the end.
class TWorkflowSicherung {
public:
  TWorkflowSicherung()
  {
    ERPDialogProtokoll = [this](const QString &AArt, const QString &ATitel, const QString &AText) {
      Boxen << AArt + QLatin1Char('|') + ATitel + QLatin1Char('|') + AText;
    };
  }
  ~TWorkflowSicherung()
  {
    if (QPointer<TfrmWorkflowDesigner> d = WorkflowDesignerInstanz()) {
      ERPWorkflowDesignerSchliessen();
      delete d.data();
    }
    ERPDialogProtokoll = nullptr;
    ERPWorkflowKommentarAntwort = nullptr;
    ERPWorkflowProbelaufAntwort = nullptr;
    WorkflowDienstHook = nullptr;
    ERPWorkflowLaeufeHook = nullptr;
    ERPWorkflowDesignerOeffnen = nullptr;
    ERPWorkflowAufgabenZeigen = nullptr;
    ERPOffeneAufgabenAnzahl = nullptr;
  }
  TWorkflowSicherung(const TWorkflowSicherung &) = delete;
  TWorkflowSicherung &operator=(const TWorkflowSicherung &) = delete;
  QStringList Boxen;
};

// Saves a picture of the widget under the build tree's test-artefacts/workflow.
inline bool Bild(QWidget *AWidget, const QString &AName)
{
  const QString ordner = QString::fromUtf8(KIV_WORKFLOW_ARTEFACTS_DIR);
  QDir().mkpath(ordner);
  QCoreApplication::processEvents();
  return AWidget->grab().save(ordner + QLatin1Char('/') + AName);
}

// A manual workflow on customers: start -> approval by AGenehmiger (four-eyes as given) ->
// "genehmigt" to a log entry and the end, "abgelehnt" to the end.
inline QString FreigabeDefinition(const QString &AGenehmiger, bool AVierAugen)
{
  TERPWorkflowDefinition d;
  d.Ausloeser.Modul = QStringLiteral("kunden");
  d.Ausloeser.Ereignis = QStringLiteral("manuell");
  d.Knoten << TERPWorkflowKnoten{QStringLiteral("s"), QStringLiteral("start"), QStringLiteral("Start"), 60, 120, {}};
  d.Knoten << TERPWorkflowKnoten{QStringLiteral("f"), QStringLiteral("freigabe"), QStringLiteral("Prüfen"), 300, 120,
                                 {{QStringLiteral("titel"), QStringLiteral("Kunde prüfen")},
                                  {QStringLiteral("genehmiger"), AGenehmiger},
                                  {QStringLiteral("vier_augen"), AVierAugen ? QStringLiteral("ja") : QStringLiteral("nein")}}};
  d.Knoten << TERPWorkflowKnoten{QStringLiteral("n"), QStringLiteral("notiz"), QStringLiteral("Notiz"), 540, 60,
                                 {{QStringLiteral("text"), QStringLiteral("genehmigt")}}};
  d.Knoten << TERPWorkflowKnoten{QStringLiteral("e"), QStringLiteral("ende"), QStringLiteral("Ende"), 780, 120, {}};
  d.Kanten << TERPWorkflowKante{QStringLiteral("s"), QStringLiteral("f"), QString()};
  d.Kanten << TERPWorkflowKante{QStringLiteral("f"), QStringLiteral("n"), QStringLiteral("genehmigt")};
  d.Kanten << TERPWorkflowKante{QStringLiteral("f"), QStringLiteral("e"), QStringLiteral("abgelehnt")};
  d.Kanten << TERPWorkflowKante{QStringLiteral("n"), QStringLiteral("e"), QString()};
  return d.NachJson();
}

inline nlohmann::json Json(const QString &AText)
{
  return nlohmann::json::parse(AText.toStdString(), nullptr, false);
}

inline QString Str(const nlohmann::json &AJ, const char *AName)
{
  if (!AJ.is_object() || !AJ.contains(AName))
    return QString();
  const nlohmann::json &v = AJ[AName];
  return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
}

} // namespace kivWorkflowTest
