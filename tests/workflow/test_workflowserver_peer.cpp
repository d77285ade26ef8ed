// The workflow service of a real kivERPServer over loopback, through the client's own proxy: the
// road of an approval (save with activation and gaps, save active, a manual run, the starter
// refused under four eyes, the approver deciding) as two users sign in one after the other.
#include <gtest/gtest.h>

#include "common/kivTestPrint.h"
#include "kivAngemeldeteSuite.h"
#include "kivServerTestHilfen.h"

#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "platform/rtl/Json.h"
#include "workflow/model/uERPWorkflowDef.h"

#include <nlohmann/json.hpp>

namespace {

class WorkflowServerPeer : public kivTest::TAngemeldeteSuite {
protected:
  static QString M(const QString &AJson, const char *AName)
  {
    const std::optional<TJson> j = JsonTryParse(AJson);
    return j ? JsonMemberText(*j, QLatin1String(AName)) : QStringLiteral("<kein JSON>");
  }
  static void Als(const QString &ALogin, const QString &APasswort) { ASSERT_TRUE(ERPLoginService()->Login(ALogin, APasswort)); }
};

TEST_F(WorkflowServerPeer, FreigabeUeberDieLeitung)
{
  const QString mandant = DbWert("SELECT id FROM mandant LIMIT 1");
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    kivServerTest::BenutzerAnlegen(db, "anna", "pw-anna-1", mandant, {"workflow:*", "workflow_instanzen:ansehen", "kunden:*"});
    kivServerTest::BenutzerAnlegen(db, "bert", "pw-bert-1", mandant, {"kunden:ansehen"});
  }
  Als("anna", "pw-anna-1");
  const auto dienst = ERPWorkflowService();

  // Activation with two gaps: stored as a draft, both gaps answered.
  TERPWorkflowDefinition d;
  d.Ausloeser.Ereignis = "angelegt";
  d.Knoten = {{TERPWorkflowDefinition::NeueId(), "start", QString::fromUtf8("Prüfstart"), 60, 120, {}}};
  QString a = dienst->Speichern("", "", "Peer", d.NachJson(), "aktiv");
  const QString id = M(a, "id");
  EXPECT_EQ(M(a, "status"), "entwurf");
  const std::optional<TJson> aj = JsonTryParse(a);
  ASSERT_TRUE(aj && (*aj)["fehler"].size() == 2u) << a.toStdString();

  d.Ausloeser.Modul = "kunden";
  d.Knoten.append({"f", "freigabe", "Freigabe", 300, 120, {{"genehmiger", "anna,bert"}, {"vier_augen", "ja"}}});
  d.Knoten.append({"e", "ende", "Ende", 540, 120, {}});
  d.Kanten = {{d.Knoten.at(0).Id, "f", ""}, {"f", "e", ""}};
  a = dienst->Speichern(id, M(a, "code"), "Peer", d.NachJson(), "aktiv");
  EXPECT_EQ(M(a, "status"), "aktiv");
  EXPECT_EQ(M(a, "version"), "2");
  // The text comes back as it was sent, umlaut escapes and all.
  EXPECT_EQ(M(dienst->Laden(id), "definition_json"), d.NachJson());

  const QString lauf = M(dienst->Starten(id, "", "", ""), "id");
  EXPECT_EQ(DbWert("SELECT status FROM workflow_instanzen WHERE id = ?", {lauf}), "wartet");
  const QString task = DbWert("SELECT id FROM workflow_aufgaben WHERE instance_id = ?", {lauf});
  try {
    dienst->Entscheiden(task, "genehmigt", "");
    ADD_FAILURE() << "the starter decided under four eyes";
  } catch (const Exception &e) {
    EXPECT_TRUE(e.Message().contains("Vier-Augen-Prinzip")) << e.Message().toStdString();
  }

  Als("bert", "pw-bert-1");
  const auto b = ERPWorkflowService();
  EXPECT_EQ(b->OffeneAufgaben(), "1");
  const std::optional<TJson> liste = JsonTryParse(b->MeineAufgaben(true));
  ASSERT_TRUE(liste && liste->is_array() && liste->size() == 1u);
  EXPECT_EQ(JsonMemberText((*liste)[0], "kind"), "freigabe");
  // bert holds no designer right: the server refuses, whatever the client would have shown.
  EXPECT_THROW(b->Liste(), Exception);
  b->Entscheiden(task, "genehmigt", QString::fromUtf8("geprüft"));
  EXPECT_EQ(DbWert("SELECT status FROM workflow_instanzen WHERE id = ?", {lauf}), "fertig");
  EXPECT_EQ(DbWert("SELECT comment FROM workflow_aufgaben WHERE id = ?", {task}), QString::fromUtf8("geprüft"));
  EXPECT_EQ(b->OffeneAufgaben(), "0");
}

} // namespace
