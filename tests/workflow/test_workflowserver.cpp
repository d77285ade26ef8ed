// The stand-in server's workflow service in process: rights, saving with the shared check and the
// caps, secrets kept apart, templates, runs with tasks and approvals, decisions and their checks,
// test runs that write nothing, the step limit, cancelling and the task list.
#include <gtest/gtest.h>

#include "kivServer.Workflow.h"
#include "kivServerLogik.h"
#include "kivServerTestHilfen.h"
#include "common/kivTestPrint.h"

#include "platform/rtl/Json.h"
#include "workflow/model/uERPWorkflowDef.h"

#include <nlohmann/json.hpp>

using namespace kivServer;
using namespace kivServerTest;

namespace {

// The wildcard covers workflow:designen and workflow:starten. There is deliberately no right on
// ticket in here: SchrittgrenzeRechteUndDatensatzAnlegen first expects a run to fail for want of
// ticket:neu and then adds that right.
const QStringList kWfsAlleRechte = {"workflow:*", "workflow_instanzen:ansehen", "kunden:*"};

// Fixture with two logged-in users of one tenant and one customer. The helpers call
// WorkflowService by operation name as client "a" (anna, all workflow rights) or "b" (bert, none)
// and return parsed answers or error pairs; InstanzStatus and Zahl read the database directly to
// confirm what the service really stored.
class WorkflowServer : public ServerLogik {
protected:
  void SetUp() override
  {
    // The base set-up has to run first, since the lines below already use FDb and FInit.
    ServerLogik::SetUp();
    FUserA = BenutzerAnlegen(*FDb, "anna", "pw-anna", FInit.MandantId, kWfsAlleRechte);
    // bert may just look at customers. Whatever he can do with tasks in these tests therefore
    // comes from being assigned to them, not from a workflow right.
    FUserB = BenutzerAnlegen(*FDb, "bert", "pw-bert", FInit.MandantId, {"kunden:ansehen"});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a
    // client that is not logged in.
    ASSERT_TRUE(Anmelden("a", "anna", "pw-anna"));
    ASSERT_TRUE(Anmelden("b", "bert", "pw-bert"));
    FKunde = NeueId();
    // Several tests rely on these literals: 10001 appears in task titles and number clashes,
    // Muster GmbH in a ticket subject. As the sole customer it also fixes the next free number at
    // 10002.
    FDb->Exec("INSERT INTO kunden (id, tenant_id, row_version, is_deleted, customer_number, name, city) VALUES (?, ?, 1, 0, '10001', 'Muster GmbH', 'Bonn')",
              {FKunde, FInit.MandantId});
  }

  TJson J(const QString &AText)
  {
    // EXPECT is used because the ASSERT macros need a function returning void. On unreadable text
    // the test is marked as failed and continues with a null value.
    const std::optional<TJson> j = JsonTryParse(AText);
    EXPECT_TRUE(j.has_value()) << AText.toStdString();
    return j.value_or(TJson());
  }
  // Gives a member as text, which is why versions, counters and flags are compared with strings
  // such as "2" or "1" throughout.
  QString T(const TJson &AObj, const char *AName) { return JsonMemberText(AObj, QLatin1String(AName)); }

  TJson Speichern(const QString &AClient, const QString &AId, const QString &AName, const QString &ADef, const QString &AStatus,
                  const QString &ACode = QString())
  {
    // An empty AId creates a workflow, a given one updates it. With an empty ACode the server
    // assigns a code to a new workflow and keeps the present one on an update.
    return J(Text(AClient, "WorkflowService", "Speichern",
                  {S("AId", AId), S("ACode", ACode), S("AName", AName), S("ADefinitionJson", ADef), S("AStatus", AStatus)}));
  }
  // Saved and active; answers the id.
  QString Aktiv(const TERPWorkflowDefinition &ADef, const QString &AName = "W")
  {
    // A definition with gaps would come back as entwurf instead of an error, so the status is
    // checked here; otherwise a later start would fail for a reason that is hard to trace.
    const TJson a = Speichern("a", "", AName, ADef.NachJson(), "aktiv");
    EXPECT_EQ(T(a, "status"), "aktiv") << a.dump();
    return T(a, "id");
  }
  TJson Starten(const QString &AClient, const QString &AWf, const QString &ARecord = QString(), const QString &AVars = QString())
  {
    // AModul stays empty, so the run takes its module from the workflow's trigger. A run that
    // fails in one of its steps still answers normally, with status fehler and the reason in the
    // member fehler.
    return J(Text(AClient, "WorkflowService", "Starten",
                  {S("AWorkflowId", AWf), S("AModul", ""), S("ARecordId", ARecord), S("AVariablen", AVars)}));
  }
  TJson Aufgaben(const QString &AClient, bool ANurOffene = true)
  {
    return J(Text(AClient, "WorkflowService", "MeineAufgaben", {B("ANurOffene", ANurOffene)}));
  }
  std::pair<QString, QString> Entscheiden(const QString &AClient, const QString &ATask, const QString &AWas, const QString &AKommentar = "")
  {
    // The pair is error class and message. An empty class means that the decision was accepted,
    // which is how the tests check for success.
    return Fehler(AClient, "WorkflowService", "Entscheiden", {S("ATaskId", ATask), S("AEntscheidung", AWas), S("AKommentar", AKommentar)});
  }
  QStringList Protokoll(const QString &AInstanz)
  {
    // The messages keep the order of the answer, so last() is the final log entry. contains() on
    // the list matches whole entries, not parts of them.
    QStringList l;
    for (const TJson &z : J(Text("a", "WorkflowService", "Protokoll", {S("AInstanzId", AInstanz)})))
      l << T(z, "message");
    return l;
  }
  QString InstanzStatus(const QString &AId)
  {
    // Reads the table without going through the service, so neither rights nor the tenant of a
    // client affect the result. A missing run shows up as "?".
    return FDb->Wert("SELECT status FROM workflow_instanzen WHERE id = ?", {AId}).value_or("?");
  }
  // Returns the first value of any query as text, not just numbers; tests also fetch names, ids
  // and joined columns with it. The "?" keeps a query without a result from passing as an empty
  // value.
  QString Zahl(const QString &ASql, const QVariantList &AWerte = {}) { return FDb->Wert(ASql, AWerte).value_or("?"); }

  // start -> [freigabe] -genehmigt-> feld_setzen city -> ende ; -abgelehnt-> notiz -> ende(abgebrochen)
  TERPWorkflowDefinition FreigabeDef(const QString &AGenehmiger, bool AVierAugen)
  {
    TERPWorkflowDefinition d;
    // The trigger's module tells the run which table FKunde belongs to, as the helper Starten
    // passes none.
    d.Ausloeser.Modul = "kunden";
    d.Ausloeser.Ereignis = "manuell";
    // Three sources feed the placeholders: {customer_number} comes from the record, {user} from
    // whoever started the run, and {var:grund} from the variables given at the start. With
    // {"grund":"Test"} and anna the city becomes "Freigegeben von anna (Test)"; without variables
    // the brackets stay empty.
    d.Knoten = {{"s", "start", "Start", 0, 0, {}},
                {"f", "freigabe", "Freigabe", 0, 0, {{"titel", "Kunde {customer_number} freigeben"}, {"genehmiger", AGenehmiger}, {"vier_augen", AVierAugen ? "ja" : "nein"}}},
                {"g", "feld_setzen", "Ort", 0, 0, {{"feld", "city"}, {"wert", "Freigegeben von {user} ({var:grund})"}}},
                {"n", "notiz", "Nein", 0, 0, {{"text", "abgelehnt"}}},
                {"e", "ende", "Ende", 0, 0, {}},
                {"x", "ende", "Aus", 0, 0, {{"status", "abgebrochen"}}}};
    // ProbelaufSchreibtNichts replaces the first edge by its position, so s to f has to stay at
    // index 0. The edges from f carry the exit names that the decision selects.
    d.Kanten = {{"s", "f", ""}, {"f", "g", "genehmigt"}, {"f", "n", "abgelehnt"}, {"g", "e", ""}, {"n", "x", ""}};
    return d;
  }

  // FUserA and FUserB are user ids for direct inserts into the role tables; calls to the service
  // use the client names instead. FKunde is the id of the customer created in SetUp.
  QString FUserA, FUserB, FKunde;
};

TEST_F(WorkflowServer, RechteWerdenAufDemServerGeprueft)
{
  // otto has rights, but none on workflows, and dora can design without being able to start or
  // inspect runs. Together they show that the three rights are checked separately.
  BenutzerAnlegen(*FDb, "otto", "pw-otto", FInit.MandantId, {"kunden:*"});
  BenutzerAnlegen(*FDb, "dora", "pw-dora", FInit.MandantId, {"workflow:designen"});
  ASSERT_TRUE(Anmelden("o", "otto", "pw-otto"));
  ASSERT_TRUE(Anmelden("d", "dora", "pw-dora"));
  struct Fall {
    const char *Client, *Op;
    std::vector<TParameter> P;
    const char *Recht;
  };
  // The id x does not exist anywhere, yet the expected error is the missing right. The check of
  // rights must therefore come before any look-up, or these rows would answer that the workflow or
  // run was not found.
  const std::vector<Fall> faelle = {
      {"o", "Liste", {}, "workflow:designen"},
      {"o", "Laden", {S("AId", "x")}, "workflow:designen"},
      {"o", "Speichern", {S("AId", ""), S("ACode", ""), S("AName", "n"), S("ADefinitionJson", "{}"), S("AStatus", "entwurf")}, "workflow:designen"},
      {"o", "Aktivieren", {S("AId", "x")}, "workflow:designen"},
      {"o", "Deaktivieren", {S("AId", "x")}, "workflow:designen"},
      {"o", "Loeschen", {S("AId", "x")}, "workflow:designen"},
      {"o", "Vorgaben", {}, "workflow:designen"},
      {"o", "Probelauf", {S("ADefinitionJson", "{}"), S("AModul", ""), S("ARecordId", "")}, "workflow:designen"},
      {"d", "Starten", {S("AWorkflowId", "x"), S("AModul", ""), S("ARecordId", ""), S("AVariablen", "")}, "workflow:starten"},
      {"d", "Abbrechen", {S("AInstanzId", "x")}, "workflow:starten"},
      {"d", "Instanzen", {S("AWorkflowId", ""), S("AStatus", ""), I("AMax", 10)}, "workflow_instanzen:ansehen"},
      {"d", "Protokoll", {S("AInstanzId", "x")}, "workflow_instanzen:ansehen"},
  };
  for (const Fall &f : faelle) {
    const auto [klasse, meldung] = Fehler(QLatin1String(f.Client), "WorkflowService", f.Op, f.P);
    EXPECT_EQ(klasse, "EERPKeineBerechtigung") << f.Op;
    // The message has to name the missing right, so a row cannot pass because some other right was
    // refused.
    EXPECT_TRUE(meldung.contains(QLatin1String(f.Recht))) << f.Op << " " << meldung.toStdString();
  }
  // The task list needs no right: everybody sees what is assigned to them.
  EXPECT_EQ(Text("o", "WorkflowService", "OffeneAufgaben"), "0");
  // Even with decided tasks included the list is empty, because nothing was ever assigned to otto.
  EXPECT_EQ(Text("o", "WorkflowService", "MeineAufgaben", {B("ANurOffene", false)}), "[]");
}

TEST_F(WorkflowServer, SpeichernPruefenVersionUndListe)
{
  TERPWorkflowDefinition neu;
  // The event angelegt needs a module and the start node needs a successor. These are the two gaps
  // expected below, in the order of Pruefen: node first, trigger second.
  neu.Ausloeser.Ereignis = "angelegt";
  neu.Knoten = {{"k1", "start", "Start", 60, 120, {}}};
  // Activation with gaps: stored as a draft, the check's messages in "fehler".
  TJson a = Speichern("a", "", "  Erster  ", neu.NachJson(), "aktiv");
  const QString id = T(a, "id");
  EXPECT_EQ(T(a, "status"), "entwurf");
  EXPECT_EQ(T(a, "code"), "WF0001");
  EXPECT_EQ(T(a, "version"), "1");
  ASSERT_TRUE(a["fehler"].is_array());
  // A fatal check, since the next lines index into the array.
  ASSERT_EQ(a["fehler"].size(), 2u);
  EXPECT_EQ(Utf8ToQString(a["fehler"][0].get<std::string>()), "Knoten \"Start\" hat keinen Nachfolger");
  EXPECT_EQ(Utf8ToQString(a["fehler"][1].get<std::string>()), QString::fromUtf8("Der Auslöser braucht ein Modul"));

  // Fixed and saved again: version 2, active, same code.
  neu.Ausloeser.Modul = "kunden";
  // manuell would do without a module; it is set all the same because the list is later expected
  // to show kunden as ausloeser_modul.
  neu.Ausloeser.Ereignis = "manuell";
  neu.Knoten.append({"k2", "ende", "Ende", 300, 120, {}});
  neu.Kanten.append({"k1", "k2", ""});
  // The status is accepted in any letter case and answered in lower case. The empty code must
  // leave WF0001 in place.
  a = Speichern("a", id, "Erster", neu.NachJson(), "AKTIV");
  EXPECT_EQ(T(a, "status"), "aktiv");
  EXPECT_EQ(T(a, "version"), "2");
  EXPECT_EQ(T(a, "code"), "WF0001");
  EXPECT_TRUE(a["fehler"].empty());

  const TJson l = J(Text("a", "WorkflowService", "Liste"));
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(T(l[0], "name"), "Erster");
  EXPECT_EQ(T(l[0], "status"), "aktiv");
  EXPECT_EQ(T(l[0], "aktive_laeufe"), "0");
  EXPECT_EQ(T(l[0], "ausloeser_modul"), "kunden");

  const TJson g = J(Text("a", "WorkflowService", "Laden", {S("AId", id)}));
  EXPECT_EQ(T(g, "version"), "2");
  // The texts must be identical, so loading may not reorder or add anything. That holds for a
  // definition without secrets; a webhook secret would come back emptied and with a marker.
  EXPECT_EQ(T(g, "definition_json"), neu.NachJson());

  // Deactivate, activate again through its own operation, delete.
  EXPECT_EQ(T(J(Text("a", "WorkflowService", "Deaktivieren", {S("AId", id)})), "status"), "inaktiv");
  EXPECT_EQ(T(J(Text("a", "WorkflowService", "Aktivieren", {S("AId", id)})), "status"), "aktiv");

  // Clashing codes, unknown ids, bad status and a missing name are refused.
  const QString zweit = T(Speichern("a", "", "Zweiter", neu.NachJson(), "entwurf", "X1"), "id");
  // The clash is found regardless of letter case, wf0001 against WF0001, while the message repeats
  // the code as typed. Saving under the id of the second workflow matters, because the first one
  // may keep its own code.
  EXPECT_EQ(Fehler("a", "WorkflowService", "Speichern",
                   {S("AId", zweit), S("ACode", "wf0001"), S("AName", "Z"), S("ADefinitionJson", "{}"), S("AStatus", "entwurf")})
                .second,
            QString::fromUtf8("Der Code \"wf0001\" ist bereits vergeben."));
  EXPECT_EQ(Fehler("a", "WorkflowService", "Laden", {S("AId", "gibt-es-nicht")}).second, "Workflow nicht gefunden.");
  EXPECT_EQ(Fehler("a", "WorkflowService", "Speichern",
                   {S("AId", ""), S("ACode", ""), S("AName", " "), S("ADefinitionJson", "{}"), S("AStatus", "entwurf")})
                .second,
            "Der Workflow braucht einen Namen.");
  // An unknown status is refused as an invalid request; it does not quietly become a draft.
  EXPECT_EQ(Fehler("a", "WorkflowService", "Speichern",
                   {S("AId", ""), S("ACode", ""), S("AName", "n"), S("ADefinitionJson", "{}"), S("AStatus", "fertig")})
                .first,
            "EERPUngueltigeAnfrage");

  Text("a", "WorkflowService", "Loeschen", {S("AId", id)});
  // The one entry left is Zweiter, whose failed change of code above must not have removed or
  // duplicated it.
  EXPECT_EQ(J(Text("a", "WorkflowService", "Liste")).size(), 1u);
  EXPECT_EQ(Fehler("a", "WorkflowService", "Laden", {S("AId", id)}).second, "Workflow nicht gefunden.");
}

TEST_F(WorkflowServer, DefinitionenVomClientSindBegrenzt)
{
  // Each accepted call creates a new draft, as the id is empty. A draft may have gaps, so the
  // definitions below need no start node and the limits are all that can refuse them.
  const auto speichern = [&](const QString &ADef) {
    return Fehler("a", "WorkflowService", "Speichern",
                  {S("AId", ""), S("ACode", ""), S("AName", "n"), S("ADefinitionJson", ADef), S("AStatus", "entwurf")});
  };
  TERPWorkflowDefinition d;
  // 2001 nodes are one more than allowed; after removeLast exactly 2000 remain and must pass. The
  // same object is used again further down for the test run.
  for (int i = 0; i < 2001; ++i)
    d.Knoten.append({QString("k%1").arg(i), "notiz", "", 0, 0, {}});
  EXPECT_EQ(speichern(d.NachJson()).second, QString::fromUtf8("Der Workflow hat zu viele Knoten (2001, höchstens 2000)."));
  d.Knoten.removeLast();
  EXPECT_TRUE(speichern(d.NachJson()).first.isEmpty());  // 2,000 nodes are fine
  TERPWorkflowDefinition k;
  // The edges lead to nodes that do not exist, which a draft tolerates. The message must therefore
  // be about their number, 5001 against 5000.
  for (int i = 0; i < 5001; ++i)
    k.Kanten.append({"a", "b", ""});
  EXPECT_EQ(speichern(k.NachJson()).second, QString::fromUtf8("Der Workflow hat zu viele Verbindungen (5001, höchstens 5000)."));
  TERPWorkflowDefinition gross;
  // 4 * 1024 * 1024 is 4,194,304 characters, exactly 4 MiB for the description alone. The JSON
  // around it takes the text over the limit.
  gross.Beschreibung = QString(4 * 1024 * 1024, 'x');
  EXPECT_EQ(speichern(gross.NachJson()).second, QString::fromUtf8("Die Workflow-Definition ist zu groß (höchstens 4 MiB JSON)."));
  // Characters beyond ASCII count with their UTF-8 length.
  EXPECT_EQ(speichern("{\"beschreibung\":\"" + QString(1400000, QChar(0x20AC)) + "\"}").second,
            QString::fromUtf8("Die Workflow-Definition ist zu groß (höchstens 4 MiB JSON)."));
  // Two of these are valid JSON, an array and a string, but the root has to be an object. The
  // empty and the truncated text get the same message.
  for (const char *t : {"", "[]", "{\"a\":", "\"x\""})
    EXPECT_EQ(speichern(QString::fromUtf8(t)).second, "Die Workflow-Definition ist kein JSON-Objekt.") << t;
  // The brackets are balanced, so the syntax is correct; it is the nesting of 200 arrays that is
  // refused.
  EXPECT_EQ(speichern("{\"a\":" + QString(200, '[') + QString(200, ']') + "}").second, "Die Workflow-Definition ist kein JSON-Objekt.");
  // The test run reads its definition the same way.
  EXPECT_EQ(Fehler("a", "WorkflowService", "Probelauf", {S("ADefinitionJson", d.NachJson() + " "), S("AModul", ""), S("ARecordId", "")}).first, "");
  // This is the 2001st node again, so the test run must refuse what it accepted one line earlier
  // with 2000.
  d.Knoten.append({"zu", "notiz", "", 0, 0, {}});
  EXPECT_EQ(Fehler("a", "WorkflowService", "Probelauf", {S("ADefinitionJson", d.NachJson()), S("AModul", ""), S("ARecordId", "")}).first,
            "EERPUngueltigeAnfrage");
}

TEST_F(WorkflowServer, GeheimnisBleibtAufDemServer)
{
  const QString geheim = "hmac-Geheim-4711";
  TERPWorkflowDefinition d;
  d.Ausloeser.Modul = "kunden";
  // Index 1 is the webhook and its property at index 1 is the secret. The checks and changes below
  // address both by position, so reordering this list would break them.
  d.Knoten = {{"s", "start", "Start", 0, 0, {}},
              {"w", "webhook", "Hook", 0, 0, {{"url", "https://example.com/h"}, {"secret", geheim}, {"variable", "antwort"}}},
              {"e", "ende", "Ende", 0, 0, {}}};
  d.Kanten = {{"s", "w", ""}, {"w", "e", ""}};
  // Collects the raw answers of the service, so that the loop at the end can search all of them
  // for both secrets at once.
  QStringList antworten;
  TJson a = Speichern("a", "", "Hook", d.NachJson(), "entwurf");
  antworten << QString::fromStdString(a.dump());
  const QString id = T(a, "id");
  // Keeps the whole answer before parsing it, so a secret in some other member than
  // definition_json would be noticed too.
  const auto laden = [&] {
    const QString t = Text("a", "WorkflowService", "Laden", {S("AId", id)});
    antworten << t;
    TERPWorkflowDefinition g;
    g.AusJson(T(J(t), "definition_json"));
    return g;
  };
  TERPWorkflowDefinition g = laden();
  // Three properties were sent; the fourth is the marker secret_gesetzt, inserted right behind the
  // emptied secret. It tells a client that a value exists without showing it.
  ASSERT_EQ(g.Knoten.at(1).Eigenschaften.size(), 4);
  EXPECT_EQ(g.Knoten.at(1).Eigenschaften.at(1).Name, "secret");
  EXPECT_EQ(g.Knoten.at(1).Eigenschaften.at(1).Wert, "");
  EXPECT_EQ(g.Knoten.at(1).Eigenschaften.at(2).Name, "secret_gesetzt");
  EXPECT_EQ(g.Eigenschaft("w", "secret_gesetzt"), "ja");
  // Stored apart: the definition table never holds it.
  EXPECT_FALSE(Zahl("SELECT definition FROM kiv_workflow_definitionen WHERE workflow_id = ?", {id}).contains(geheim));
  // The value is kept per workflow and node id, which is why it can be found again when the
  // definition arrives without it.
  EXPECT_EQ(Zahl("SELECT wert FROM kiv_workflow_geheimnisse WHERE workflow_id = ? AND knoten_id = 'w'", {id}), geheim);

  // Saving what was loaded (empty value, marker) keeps the secret; the marker is not stored.
  antworten << QString::fromStdString(Speichern("a", id, "Hook", g.NachJson(), "entwurf").dump());
  // An empty value together with the marker means unchanged. If the server took it literally, each
  // save from a client that had loaded the workflow would erase the secret.
  EXPECT_EQ(Zahl("SELECT wert FROM kiv_workflow_geheimnisse WHERE workflow_id = ?", {id}), geheim);
  EXPECT_FALSE(Zahl("SELECT definition FROM kiv_workflow_definitionen WHERE workflow_id = ?", {id}).contains("secret_gesetzt"));
  EXPECT_EQ(laden().Eigenschaft("w", "secret_gesetzt"), "ja");
  // A new value replaces it.
  g.Knoten[1].Eigenschaften[1].Wert = "neu-Geheim";
  antworten << QString::fromStdString(Speichern("a", id, "Hook", g.NachJson(), "entwurf").dump());
  EXPECT_EQ(Zahl("SELECT wert FROM kiv_workflow_geheimnisse WHERE workflow_id = ?", {id}), "neu-Geheim");
  // A test run and a real run never show it.
  antworten << Text("a", "WorkflowService", "Probelauf", {S("ADefinitionJson", d.NachJson()), S("AModul", ""), S("ARecordId", "")});
  // Removing the node drops its secret.
  g.Knoten.removeAt(1);
  // Without the webhook the start leads directly to the end; the old edges would point to a node
  // that is gone.
  g.Kanten = {{"s", "e", ""}};
  Speichern("a", id, "Hook", g.NachJson(), "entwurf");
  EXPECT_EQ(Zahl("SELECT count(*) FROM kiv_workflow_geheimnisse WHERE workflow_id = ?", {id}), "0");
  for (const QString &t : antworten) {
    EXPECT_FALSE(t.contains(geheim)) << t.toStdString();
    EXPECT_FALSE(t.contains("neu-Geheim")) << t.toStdString();
  }
}

TEST_F(WorkflowServer, DreiVorgabenOhneLuecken)
{
  const TJson v = J(Text("a", "WorkflowService", "Vorgaben"));
  ASSERT_EQ(v.size(), 3u);
  const QStringList namen = {QString::fromUtf8("Freigabe großer Rechnungen"), "Aufgabe bei neuem Ticket", QString::fromUtf8("Protokolleintrag bei Änderung")};
  const QStringList module = {"belege", "ticket", "kunden"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(T(v[i], "name"), namen.at(i));
    TERPWorkflowDefinition d;
    d.AusJson(T(v[i], "definition"));
    EXPECT_EQ(d.Ausloeser.Modul, module.at(i));
    EXPECT_GE(d.Knoten.size(), 3);
    // The templates must pass the same check that guards activation, so a user can activate one as
    // it is delivered.
    EXPECT_EQ(d.Pruefen(), QStringList()) << i;
  }
  TERPWorkflowDefinition f;
  f.AusJson(T(v[0], "definition"));
  // Starts as false, so a first template without any freigabe node fails as well. With several
  // such nodes the last one decides.
  bool vierAugen = false;
  for (const TERPWorkflowKnoten &k : f.Knoten)
    if (k.Typ == "freigabe")
      vierAugen = f.Eigenschaft(k.Id, "vier_augen") == "ja";
  EXPECT_TRUE(vierAugen);
}

TEST_F(WorkflowServer, FreigabeMitVierAugenUndWeiterlauf)
{
  // anna starts and is one of the approvers; bert is the other.
  const QString wf = Aktiv(FreigabeDef("anna, BERT", true), "Kundenfreigabe");
  // The variable grund is stored with the run and used much later, when the step after the
  // approval fills in the city.
  const TJson lauf = Starten("a", wf, FKunde, R"({"grund":"Test"})");
  const QString inst = T(lauf, "id");
  EXPECT_EQ(T(lauf, "status"), "wartet");
  // A run that waits for a decision still counts as active.
  EXPECT_EQ(T(J(Text("a", "WorkflowService", "Liste"))[0], "aktive_laeufe"), "1");

  const TJson b = Aufgaben("b");
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(T(b[0], "kind"), "freigabe");
  EXPECT_EQ(T(b[0], "status"), "offen");
  // The placeholder in the title is already replaced when the approver sees the task.
  EXPECT_EQ(T(b[0], "title"), "Kunde 10001 freigeben");
  EXPECT_EQ(T(b[0], "module_id"), "kunden");
  EXPECT_EQ(T(b[0], "record_id"), FKunde);
  EXPECT_EQ(T(b[0], "record_number"), "10001");
  EXPECT_EQ(T(b[0], "workflow_name"), "Kundenfreigabe");
  EXPECT_EQ(T(b[0], "ueberfaellig"), "0");
  const QString task = T(b[0], "id");
  EXPECT_EQ(Text("b", "WorkflowService", "OffeneAufgaben"), "1");

  // Kind checks, then four eyes: anna is an approver but started the run.
  EXPECT_EQ(Entscheiden("b", task, "erledigt").second, "Eine Freigabe wird genehmigt oder abgelehnt.");
  EXPECT_EQ(Entscheiden("b", task, "vielleicht").first, "EERPUngueltigeAnfrage");
  // The approver list "anna, BERT" is split at the comma and matched without regard to case, so
  // both are approvers. anna is turned away solely because she started the run and vier_augen is
  // ja.
  const auto [k, m] = Entscheiden("a", task, "genehmigt");
  EXPECT_EQ(k, "EERPKeineBerechtigung");
  EXPECT_TRUE(m.startsWith("Vier-Augen-Prinzip")) << m.toStdString();
  // Rejecting is a decision too, so the starter may not do that either. After all these refusals
  // the run must still be waiting.
  EXPECT_EQ(Entscheiden("a", task, "abgelehnt").first, "EERPKeineBerechtigung");
  EXPECT_EQ(InstanzStatus(inst), "wartet");

  // bert approves (he holds no right on customers: the field is set under anna's rights).
  EXPECT_EQ(Entscheiden("b", task, "genehmigt", "passt").first, "");
  // The run continues within the call that decides: when Entscheiden returns, the steps up to the
  // end node have been carried out.
  EXPECT_EQ(InstanzStatus(inst), "fertig");
  EXPECT_EQ(Zahl("SELECT city FROM kunden WHERE id = ?", {FKunde}), "Freigegeben von anna (Test)");
  // The change is booked under the starter, not under the person who approved it.
  EXPECT_EQ(Zahl("SELECT updated_by FROM kunden WHERE id = ?", {FKunde}), "anna");
  EXPECT_EQ(Zahl("SELECT status || '/' || decided_by || '/' || comment FROM workflow_aufgaben WHERE id = ?", {task}), "genehmigt/bert/passt");
  // A second decision must be refused, or the steps behind the approval would run twice.
  EXPECT_EQ(Entscheiden("b", task, "genehmigt").second, "Der Eintrag ist bereits entschieden.");
  EXPECT_EQ(Text("b", "WorkflowService", "OffeneAufgaben"), "0");
  EXPECT_EQ(Aufgaben("b", false).size(), 1u);
  const QStringList p = Protokoll(inst);
  EXPECT_TRUE(p.contains("Gestartet von anna"));
  EXPECT_TRUE(p.contains("genehmigt von bert: passt")) << p.join("\n").toStdString();
  EXPECT_TRUE(p.contains("city = \"Freigegeben von anna (Test)\""));
  EXPECT_EQ(p.last(), "Ende (fertig)");
  // The status filter ignores case, and a maximum of 0 does not mean no rows: the finished run is
  // still returned.
  const TJson i = J(Text("a", "WorkflowService", "Instanzen", {S("AWorkflowId", wf), S("AStatus", "FERTIG"), I("AMax", 0)}));
  ASSERT_EQ(i.size(), 1u);
  EXPECT_EQ(T(i[0], "started_by"), "anna");
  EXPECT_EQ(T(i[0], "record_number"), "10001");
  EXPECT_FALSE(T(i[0], "finished_at_utc").isEmpty());

  // A second run, rejected: through "abgelehnt" to the other end.
  const QString inst2 = T(Starten("a", wf, FKunde), "id");
  // The first task is decided and the list holds open ones, so index 0 is the task of the second
  // run.
  const QString task2 = T(Aufgaben("b")[0], "id");
  EXPECT_EQ(Entscheiden("b", task2, "ABGELEHNT").first, "");
  // The end node x carries the status abgebrochen. A rejected run therefore ends by the
  // definition's own path, without anybody having cancelled it.
  EXPECT_EQ(InstanzStatus(inst2), "abgebrochen");
  EXPECT_TRUE(Protokoll(inst2).contains("abgelehnt"));
}

TEST_F(WorkflowServer, OhneVierAugenDarfDerStarterEntscheiden)
{
  // The same definition with vier_augen set to nein and anna as sole approver: she starts the run
  // and may decide it herself.
  const QString wf = Aktiv(FreigabeDef("anna", false));
  const QString inst = T(Starten("a", wf, FKunde), "id");
  EXPECT_EQ(Aufgaben("b").size(), 0u);
  // bert is neither the approver nor in a role of it.
  const QString task = T(Aufgaben("a")[0], "id");
  EXPECT_EQ(Entscheiden("b", task, "genehmigt").first, "EERPKeineBerechtigung");
  EXPECT_EQ(Entscheiden("a", task, "genehmigt").first, "");
  EXPECT_EQ(InstanzStatus(inst), "fertig");
}

TEST_F(WorkflowServer, AufgabenUeberRolleUndUeberfaelligZuerst)
{
  // A role "lager" that bert holds.
  const QString rolle = NeueId();
  // The role is stored as Lager while the tasks name lager, so the match must ignore case.
  FDb->Exec("INSERT INTO kiv_roles (id, tenant_id, name) VALUES (?, ?, 'Lager')", {rolle, FInit.MandantId});
  FDb->Exec("INSERT INTO kiv_user_roles (user_id, role_id) VALUES (?, ?)", {FUserB, rolle});
  TERPWorkflowDefinition d;
  d.Ausloeser.Modul = "kunden";
  d.Ausloeser.Ereignis = "manuell";
  // t1 does not wait, so the run creates it and goes straight on to t2, where warten makes it
  // stop. Both tasks are open after one start, and the later one in the flow has the earlier due
  // date.
  d.Knoten = {{"s", "start", "", 0, 0, {}},
              {"t1", "aufgabe", "Spaet", 0, 0, {{"titel", "spaet"}, {"rolle", "lager"}, {"frist_tage", "9"}}},
              {"t2", "aufgabe", "Frueh", 0, 0, {{"titel", "frueh"}, {"rolle", "lager"}, {"frist_tage", "1"}, {"warten", "ja"}}},
              {"e", "ende", "", 0, 0, {}}};
  d.Kanten = {{"s", "t1", ""}, {"t1", "t2", ""}, {"t2", "e", ""}};
  const QString wf = Aktiv(d);
  const QString inst = T(Starten("a", wf), "id");
  EXPECT_EQ(InstanzStatus(inst), "wartet");
  TJson b = Aufgaben("b");
  ASSERT_EQ(b.size(), 2u);
  // t2 was created second but is due after one day instead of nine, so the order follows the due
  // date and not the creation.
  EXPECT_EQ(T(b[0], "title"), "frueh");
  EXPECT_EQ(T(b[0], "assignee_role"), "lager");
  // Three days later the early one is overdue and still first; the late one is not.
  FJetzt += 3LL * 24 * 3600 * 1000;
  ASSERT_TRUE(Anmelden("b", "bert", "pw-bert"));
  b = Aufgaben("b");
  // With the clock three days on, the one-day limit has passed and the nine-day limit has not.
  EXPECT_EQ(T(b[0], "ueberfaellig"), "1");
  EXPECT_EQ(T(b[1], "ueberfaellig"), "0");
  // Tasks are done, never approved.
  EXPECT_EQ(Entscheiden("b", T(b[0], "id"), "genehmigt").second,
            "Nur Freigaben werden genehmigt oder abgelehnt; Aufgaben werden erledigt.");
  // The task the run does not wait on is just marked; the other one lets the run go on.
  EXPECT_EQ(Entscheiden("b", T(b[1], "id"), "erledigt").first, "");
  // Finishing t1 must not move the run, which stands at t2.
  EXPECT_EQ(InstanzStatus(inst), "wartet");
  EXPECT_EQ(Entscheiden("b", T(b[0], "id"), "erledigt").first, "");
  EXPECT_EQ(InstanzStatus(inst), "fertig");
}

TEST_F(WorkflowServer, ProbelaufSchreibtNichts)
{
  TERPWorkflowDefinition d = FreigabeDef("bert", true);
  // Puts a webhook between start and approval: the next two lines turn s to f into s to w to f.
  // The node is there to show that the test run passes over it.
  d.Knoten.insert(1, {"w", "webhook", "Hook", 0, 0, {{"url", "https://example.com/h"}}});
  d.Kanten[0] = {"s", "w", ""};
  d.Kanten.append({"w", "f", ""});
  // Packs three row counts and the customer's city into one text, such as 0/0/0/Bonn, so one
  // comparison covers runs, tasks, log and record.
  const auto zaehlen = [&] {
    return Zahl("SELECT (SELECT count(*) FROM workflow_instanzen) || '/' || (SELECT count(*) FROM workflow_aufgaben) || '/' ||"
                " (SELECT count(*) FROM workflow_protokoll) || '/' || (SELECT city FROM kunden WHERE id = ?)",
                {FKunde});
  };
  const QString vorher = zaehlen();
  const QString t = Text("a", "WorkflowService", "Probelauf", {S("ADefinitionJson", d.NachJson()), S("AModul", ""), S("ARecordId", FKunde)});
  EXPECT_EQ(zaehlen(), vorher);
  const QStringList z = t.split('\n');
  EXPECT_EQ(z.first(), "Probelauf ohne Datenänderung mit kunden 10001");
  EXPECT_TRUE(z.contains(QString::fromUtf8("Hook: \"Webhook\" wird vom Stand-in-Server nicht ausgeführt; der Ablauf geht weiter"))) << t.toStdString();
  EXPECT_TRUE(z.contains("Freigabe: Freigabe gilt im Probelauf als genehmigt"));
  // No variables are passed to a test run, so {var:grund} becomes empty and leaves the bare
  // brackets.
  EXPECT_TRUE(z.contains("Ort: city = \"Freigegeben von anna ()\" (Probelauf: nicht gespeichert)")) << t.toStdString();
  // The five steps are s, w, f, g and e: start and end count, and so does the webhook that was not
  // carried out.
  EXPECT_EQ(z.last(), "Ergebnis: fertig nach 5 Schritten");
  // A record of another module than the trigger's, or one that does not exist, is refused.
  EXPECT_EQ(Fehler("a", "WorkflowService", "Probelauf", {S("ADefinitionJson", d.NachJson()), S("AModul", ""), S("ARecordId", "fehlt")}).second,
            "Datensatz nicht gefunden.");
  // Records come only from the catalogue's modules (never the server's own tables or the tenants);
  // without a record the module is only a name.
  for (const char *m : {"kiv_users", "mandant"})
    EXPECT_EQ(Fehler("a", "WorkflowService", "Probelauf", {S("ADefinitionJson", d.NachJson()), S("AModul", m), S("ARecordId", FInit.MandantId)}).second,
              QString("Unbekanntes Modul: %1").arg(m));
  // Without a record there is nothing to read, so an unknown module name is accepted here although
  // it would be refused together with a record id.
  EXPECT_TRUE(Text("a", "WorkflowService", "Probelauf", {S("ADefinitionJson", d.NachJson()), S("AModul", "eigene_tabelle"), S("ARecordId", "")})
                  .startsWith("Probelauf ohne Datenänderung ohne Datensatz"));
}

TEST_F(WorkflowServer, SchrittgrenzeRechteUndDatensatzAnlegen)
{
  // A loop of log entries ends after 1,000 steps.
  TERPWorkflowDefinition schleife;
  schleife.Ausloeser.Modul = "kunden";
  schleife.Ausloeser.Ereignis = "manuell";
  // The note n leads back to itself. The check accepts this, since each node has a successor and
  // no rule asks for an end node, so the limit at run time has to stop it.
  schleife.Knoten = {{"s", "start", "", 0, 0, {}}, {"n", "notiz", "Runde", 0, 0, {{"text", "noch einmal"}}}};
  schleife.Kanten = {{"s", "n", ""}, {"n", "n", ""}};
  const QString wf = T(Speichern("a", "", "Schleife", schleife.NachJson(), "aktiv"), "id");
  const TJson l = Starten("a", wf);
  // The failure belongs to the run, not to the call: Starten answers with the reason, and the same
  // sentence closes the log.
  EXPECT_EQ(T(l, "status"), "fehler");
  EXPECT_EQ(T(l, "fehler"), "Ablauf nach 1000 Schritten abgebrochen");
  EXPECT_EQ(T(l, "schritte"), "1000");
  EXPECT_EQ(Protokoll(T(l, "id")).last(), "Ablauf nach 1000 Schritten abgebrochen");
  EXPECT_EQ(Zahl("SELECT error_count FROM workflows WHERE id = ?", {wf}), "1");

  // Creating a record needs the starter's right; with it the new id lands in the variable.
  TERPWorkflowDefinition neu;
  neu.Ausloeser.Modul = "kunden";
  neu.Ausloeser.Ereignis = "manuell";
  // Fields are given one per line as name=value, and the empty line between them must be skipped.
  // The id of the new record goes into the variable t, which the following note reads.
  neu.Knoten = {{"s", "start", "", 0, 0, {}},
                {"d", "datensatz_anlegen", "Neu", 0, 0, {{"modul", "ticket"}, {"felder", "subject=Zu {name}\n\nowner_login={user}"}, {"variable", "t"}}},
                {"n", "notiz", "", 0, 0, {{"text", "Ticket {var:t}"}}},
                {"e", "ende", "", 0, 0, {}}};
  neu.Kanten = {{"s", "d", ""}, {"d", "n", ""}, {"n", "e", ""}};
  const QString wf2 = Aktiv(neu);
  TJson r = Starten("a", wf2, FKunde);
  EXPECT_EQ(T(r, "status"), "fehler");
  EXPECT_EQ(T(r, "fehler"), "Keine Berechtigung: ticket:neu (anna)");
  // The refused step must not leave a half-made ticket behind.
  EXPECT_EQ(Zahl("SELECT count(*) FROM ticket"), "0");
  // The right is added to anna's role directly in the database. She does not log in again, so the
  // next run has to see it within her present session.
  FDb->Exec("INSERT INTO kiv_role_rights (role_id, recht, pos) SELECT role_id, 'ticket:neu', 9 FROM kiv_user_roles WHERE user_id = ?", {FUserA});
  r = Starten("a", wf2, FKunde);
  EXPECT_EQ(T(r, "status"), "fertig");
  const QString ticket = Zahl("SELECT id FROM ticket");
  // The query has no condition and relies on there being exactly one ticket.
  EXPECT_EQ(Zahl("SELECT subject || '/' || owner_login || '/' || created_by FROM ticket"), "Zu Muster GmbH/anna/anna");
  EXPECT_TRUE(Protokoll(T(r, "id")).contains("Ticket " + ticket));

  // Writing a system or unknown column is a failed step, not a changed row.
  TERPWorkflowDefinition sys;
  sys.Ausloeser.Modul = "kunden";
  sys.Ausloeser.Ereignis = "manuell";
  // tenant_id is a real column of kunden, as the insert in SetUp shows, but a step is told that
  // there is no such field. Writing it would move the record to another tenant.
  sys.Knoten = {{"s", "start", "", 0, 0, {}}, {"f", "feld_setzen", "", 0, 0, {{"feld", "tenant_id"}, {"wert", "x"}}}, {"e", "ende", "", 0, 0, {}}};
  sys.Kanten = {{"s", "f", ""}, {"f", "e", ""}};
  const TJson rs = Starten("a", Aktiv(sys), FKunde);
  EXPECT_EQ(T(rs, "status"), "fehler");
  EXPECT_EQ(T(rs, "fehler"), "Feld \"tenant_id\" gibt es in kunden nicht");
  EXPECT_EQ(Zahl("SELECT tenant_id FROM kunden WHERE id = ?", {FKunde}), FInit.MandantId);
}

// A step's write keeps the data service's number rules: a number another customer holds is
// refused (the run ends with the reason), a new customer without one gets the next free number.
TEST_F(WorkflowServer, SchritteVergebenNummernWieDerDatendienst)
{
  TERPWorkflowDefinition d;
  d.Ausloeser.Modul = "kunden";
  d.Ausloeser.Ereignis = "manuell";
  // {customer_number} resolves to 10001, the number of the record the run was started with, so the
  // new customer would carry a number already in use.
  d.Knoten = {{"s", "start", "", 0, 0, {}},
              {"d", "datensatz_anlegen", "Neu", 0, 0, {{"modul", "kunden"}, {"felder", "name=Zweiter\ncustomer_number={customer_number}"}}},
              {"e", "ende", "", 0, 0, {}}};
  d.Kanten = {{"s", "d", ""}, {"d", "e", ""}};
  TJson r = Starten("a", Aktiv(d), FKunde);
  EXPECT_EQ(T(r, "status"), "fehler");
  EXPECT_EQ(T(r, "fehler"), "Die Nummer 10001 ist bereits vergeben.");
  EXPECT_EQ(Zahl("SELECT count(*) FROM kunden"), "1");

  // Without a number the new customer draws the next free one, 10002. The step inserted after it
  // then writes 10002 to the run's own record, because feld_setzen works on that one and not on
  // the record just created.
  d.Knoten[1].Eigenschaften = {{"modul", "kunden"}, {"felder", "name=Dritter"}, {"variable", "neu"}};
  d.Knoten.insert(2, {"f", "feld_setzen", "Nummer", 0, 0, {{"feld", "customer_number"}, {"wert", "10002"}}});
  d.Kanten = {{"s", "d", ""}, {"d", "f", ""}, {"f", "e", ""}};
  r = Starten("a", Aktiv(d, "W2"), FKunde);
  // Both numbers are present although the run failed: a record made by an earlier step stays when
  // a later step is refused.
  EXPECT_EQ(Zahl("SELECT group_concat(customer_number, '|') FROM (SELECT customer_number FROM kunden ORDER BY customer_number)"), "10001|10002");
  // Setting the run's own record to the number the new one drew is refused the same way.
  EXPECT_EQ(T(r, "status"), "fehler");
  EXPECT_EQ(T(r, "fehler"), "Die Nummer 10002 ist bereits vergeben.");
  EXPECT_EQ(Zahl("SELECT customer_number FROM kunden WHERE id = ?", {FKunde}), "10001");
}

// Ten placeholders of a 10,000-character name in a cycle: the run ends once its log is full
// instead of writing a thousand steps of 100,000 characters each.
TEST_F(WorkflowServer, PlatzhalterUndProtokollSindBegrenzt)
{
  FDb->Exec("UPDATE kunden SET name = ? WHERE id = ?", {QString(10000, 'N'), FKunde});
  TERPWorkflowDefinition d;
  d.Ausloeser.Modul = "kunden";
  d.Ausloeser.Ereignis = "manuell";
  // Each note is 10 times 10,000, that is 100,000 characters long. The limit of 4,194,304 is
  // passed at about the 42nd note, long before the limit of 1000 steps.
  d.Knoten = {{"s", "start", "", 0, 0, {}}, {"n", "notiz", "", 0, 0, {{"text", QString("{name}").repeated(10)}}}};
  d.Kanten = {{"s", "n", ""}, {"n", "n", ""}};
  const QString t = Text("a", "WorkflowService", "Probelauf", {S("ADefinitionJson", d.NachJson()), S("AModul", ""), S("ARecordId", FKunde)});
  // The bound of 5 MiB leaves room above the log limit for the entry that ends the run and for the
  // lines around it.
  EXPECT_LT(t.size(), 5 * 1024 * 1024);
  EXPECT_TRUE(t.contains("Das Protokoll des Laufs ist zu lang (höchstens 4194304 Zeichen)")) << t.right(300).toStdString();
  EXPECT_TRUE(t.section('\n', -1).startsWith("Ergebnis: fehler nach ")) << t.right(100).toStdString();

  const TJson r = Starten("a", Aktiv(d), FKunde);
  EXPECT_EQ(T(r, "status"), "fehler");
  // The test run wrote nothing, so the sum covers just the one real run.
  EXPECT_LT(Zahl("SELECT sum(length(message)) FROM workflow_protokoll").toLongLong(), 5 * 1024 * 1024);
  // One text alone beyond the bound is refused before it is built.
  d.Knoten[1].Eigenschaften = {{"text", QString("{name}").repeated(30)}};
  d.Kanten = {{"s", "n", ""}};
  // 30 times 10,000 makes 300,000 characters, more than the 262,144 allowed for one text. The
  // self-loop is gone, so the limit for the whole log cannot be what stops the run.
  EXPECT_TRUE(Text("a", "WorkflowService", "Probelauf", {S("ADefinitionJson", d.NachJson()), S("AModul", ""), S("ARecordId", FKunde)})
                  .contains("Ein Text ist mit seinen Platzhaltern zu lang (höchstens 262144 Zeichen)"));
}

TEST_F(WorkflowServer, AbbrechenUndStartenNurAktiv)
{
  const TERPWorkflowDefinition d = FreigabeDef("bert", true);
  const QString entwurf = T(Speichern("a", "", "E", d.NachJson(), "entwurf"), "id");
  // The definition has no gaps and is activated a few lines below, so the status of a draft is the
  // sole reason for the refusal.
  EXPECT_EQ(Fehler("a", "WorkflowService", "Starten", {S("AWorkflowId", entwurf), S("AModul", ""), S("ARecordId", ""), S("AVariablen", "")}).second,
            "Der Workflow \"E\" ist nicht aktiv.");
  const QString wf = Aktiv(d);
  // The variables are valid JSON but an array; they need names and so must form an object.
  EXPECT_EQ(Fehler("a", "WorkflowService", "Starten", {S("AWorkflowId", wf), S("AModul", ""), S("ARecordId", ""), S("AVariablen", "[1]")}).second,
            "Die Variablen sind kein JSON-Objekt.");
  const QString inst = T(Starten("a", wf, FKunde), "id");
  const QString task = T(Aufgaben("b")[0], "id");
  EXPECT_EQ(T(J(Text("a", "WorkflowService", "Abbrechen", {S("AInstanzId", inst)})), "status"), "abgebrochen");
  EXPECT_EQ(InstanzStatus(inst), "abgebrochen");
  // Cancelling a run closes its open tasks as well. Otherwise bert could still approve and revive
  // a run that has ended.
  EXPECT_EQ(Zahl("SELECT status FROM workflow_aufgaben WHERE id = ?", {task}), "abgebrochen");
  EXPECT_EQ(Entscheiden("b", task, "genehmigt").second, "Der Eintrag ist bereits entschieden.");
  EXPECT_EQ(Fehler("a", "WorkflowService", "Abbrechen", {S("AInstanzId", inst)}).second, "Der Lauf ist bereits beendet (abgebrochen).");
  EXPECT_EQ(Fehler("a", "WorkflowService", "Protokoll", {S("AInstanzId", "fehlt")}).second, "Lauf nicht gefunden.");
  // Deleting a workflow stops its runs under way.
  const QString inst2 = T(Starten("a", wf, FKunde), "id");
  Text("a", "WorkflowService", "Loeschen", {S("AId", wf)});
  EXPECT_EQ(InstanzStatus(inst2), "abgebrochen");
  // Deleting has the same effect on tasks as cancelling: none stays in bert's list.
  EXPECT_EQ(Text("b", "WorkflowService", "OffeneAufgaben"), "0");
}

TEST_F(WorkflowServer, AndererMandantSiehtNichts)
{
  const QString wf = Aktiv(FreigabeDef("bert", false));
  const QString inst = T(Starten("a", wf, FKunde), "id");
  const QString task = T(Aufgaben("b")[0], "id");
  const QString m2 = NeueId();
  // The new tenant's row belongs to itself, with the same value as id and tenant_id.
  FDb->Exec("INSERT INTO mandant (id, tenant_id, row_version, is_deleted) VALUES (?, ?, 1, 0)", {m2, m2});
  // The same login in the other tenant: a different user, who holds every workflow right there.
  BenutzerAnlegen(*FDb, "fremd", "pw-fremd", m2, {"*:*"});
  // With the right *:* nothing can fail for lack of rights, so each refusal below must come from
  // the separation of tenants.
  ASSERT_TRUE(Anmelden("f", "fremd", "pw-fremd"));
  EXPECT_EQ(Text("f", "WorkflowService", "Liste"), "[]");
  // The answer is the same as for an id that does not exist, so it does not reveal that another
  // tenant has such a workflow.
  EXPECT_EQ(Fehler("f", "WorkflowService", "Laden", {S("AId", wf)}).second, "Workflow nicht gefunden.");
  EXPECT_EQ(Fehler("f", "WorkflowService", "Protokoll", {S("AInstanzId", inst)}).second, "Lauf nicht gefunden.");
  EXPECT_EQ(Fehler("f", "WorkflowService", "Abbrechen", {S("AInstanzId", inst)}).second, "Lauf nicht gefunden.");
  EXPECT_EQ(Entscheiden("f", task, "genehmigt").second, "Aufgabe nicht gefunden.");
  EXPECT_EQ(Text("f", "WorkflowService", "Instanzen", {S("AWorkflowId", ""), S("AStatus", ""), I("AMax", 5)}), "[]");
  // Neither the attempt to cancel nor the attempt to approve from the other tenant may have
  // touched the run.
  EXPECT_EQ(InstanzStatus(inst), "wartet");
}

} // namespace
