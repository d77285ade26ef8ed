/*
 * Stores workflows as graphs of nodes and edges per tenant, runs them step by step against a
 * record, and lets users decide the tasks a run waits on. Each WfOp function is one remote call
 * that reads its parameters from the request and writes its answer into the response. A run lives
 * in a TWfLauf for one call: WfAusfuehren walks the graph until it ends, waits or fails, and
 * WfLaufSichern writes the outcome. A waiting run is picked up by WfOpEntscheiden, which rebuilds
 * the TWfLauf from the database. Calls that touch the kiv_workflow_ tables must run WfTabellen
 * first.
 */
#include "kivServer.Workflow.h"

#include "kivServer.Datenbank.h"
#include "platform/remoting/kivRemoting.Message.h"
#include "platform/rtl/Json.h"
#include "workflow/model/uERPWorkflowDef.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kivServer {
namespace {

// --- helpers ---------------------------------------------------------------------------------

QString WfUtc(int64_t AMs)
{
  // Milliseconds since the epoch become UTC text without fractions, so 0 gives
  // "1970-01-01T00:00:00Z". The fixed width makes text order equal time order, which the overdue
  // test and the sorting in WfMeineAufgaben rely on.
  return QDateTime::fromMSecsSinceEpoch(AMs, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

// Throws instead of answering false, so callers put it before their first read or write. Steps
// inside a run ask RechtEnthalten directly instead, because a missing right there has to end the
// run and not the call.
void WfRecht(const QString &ARechte, const char *AModul, const char *AAktion)
{
  if (!RechtEnthalten(ARechte, QLatin1String(AModul), QLatin1String(AAktion)))
    throw EERPKeineBerechtigung(QStringLiteral("Keine Berechtigung: %1:%2").arg(QLatin1String(AModul), QLatin1String(AAktion)));
}

void WfRecht(const TDatenAufruf &A, const char *AModul, const char *AAktion) { WfRecht(A.S.Rechte, AModul, AAktion); }

// Marked noreturn because callers go on to use a value straight after the test that leads here,
// such as the optional in WfZeileOderFehler.
[[noreturn]] void WfUngueltig(const QString &AText) { throw EERPUngueltigeAnfrage(AText); }

QString WfParam(const TDatenAufruf &A, const char *AName) { return A.Anfrage.ReadString(QLatin1String(AName)); }

// The JSON passes through fromLatin1, which keeps the text intact only as long as JsonToAscii
// escapes everything outside ASCII.
void WfAntwort(TDatenAufruf &A, const TJson &AWert)
{
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName), QString::fromLatin1(JsonToAscii(AWert)));
}

std::string WfU(const QString &AText) { return QStringToUtf8(AText); }

// Node types, flags such as "ja" and property names are compared through this, so "Ja" in a
// definition counts as "ja". Status values read from the database are compared exactly elsewhere.
bool WfGleich(const QString &A, const char *B) { return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0; }

// A short single-line text from a client: trimmed, at most AMax characters, no control characters.
QString WfKurztext(const QString &AText, const char *AWas, int AMax)
{
  // Trimming comes before measuring, so blanks at the ends do not count towards AMax and a
  // trailing line break is dropped, while a tab or line break inside the text is refused below.
  const QString t = AText.trimmed();
  if (t.size() > AMax)
    WfUngueltig(QStringLiteral("%1 ist zu lang (höchstens %2 Zeichen).").arg(QLatin1String(AWas)).arg(AMax));
  for (const QChar c : t)
    if (c.unicode() < 32)
      WfUngueltig(QStringLiteral("%1 enthält Steuerzeichen.").arg(QLatin1String(AWas)));
  return t;
}

// Cheap to repeat, since existing tables are left as they are; for the same reason a column added
// here does not reach a database that already has the table. The primary keys are the conflict
// targets of the upserts in WfGeheimnisseTrennen and WfOpSpeichern and have to change together
// with them.
void WfTabellen(TDatenbank &ADb)
{
  ADb.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS kiv_workflow_definitionen (tenant_id TEXT NOT NULL, workflow_id TEXT NOT NULL,"
                          " definition TEXT NOT NULL, PRIMARY KEY (tenant_id, workflow_id))"));
  // Secrets are kept apart from the definition, one row per node and property name. The code here
  // writes the name 'secret' alone, so a node has at most one.
  ADb.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS kiv_workflow_geheimnisse (tenant_id TEXT NOT NULL, workflow_id TEXT NOT NULL,"
                          " knoten_id TEXT NOT NULL, name TEXT NOT NULL, wert TEXT NOT NULL,"
                          " PRIMARY KEY (tenant_id, workflow_id, knoten_id, name))"));
  // What a run needs to go on after a decision: its own copy of the definition (editing the
  // workflow does not change runs under way), the node and task it waits on, its variables and
  // the user who started it (later steps run under that user's rights).
  ADb.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS kiv_workflow_laeufe (instanz_id TEXT PRIMARY KEY NOT NULL, tenant_id TEXT NOT NULL,"
                          " definition TEXT NOT NULL, knoten TEXT NOT NULL DEFAULT '', aufgabe_id TEXT NOT NULL DEFAULT '',"
                          " variablen TEXT NOT NULL DEFAULT '{}', starter_id TEXT NOT NULL, schritte INTEGER NOT NULL DEFAULT 0)"));
}

// Builds the rights text for a run that continues after a decision, when the session belongs to
// somebody else. It is read afresh, so roles changed since the start take effect on the remaining
// steps. A right granted by two roles appears once, at its first place in the order.
QString WfRechteVon(TDatenbank &ADb, const QString &AUser, const QString &AMandant)
{
  auto q = ADb.Abfrage(QStringLiteral("SELECT rr.recht FROM kiv_user_roles ur JOIN kiv_roles r ON r.id = ur.role_id"
                                      " JOIN kiv_role_rights rr ON rr.role_id = r.id"
                                      " WHERE ur.user_id = ? AND r.tenant_id = ? ORDER BY r.name, rr.pos, rr.recht"),
                       {AUser, AMandant});
  QStringList l;
  while (q->Next())
    if (!l.contains(q->Text(0)))
      l << q->Text(0);
  return l.join(QLatin1Char(';'));
}

// Role names within this tenant, for matching the role on a task in WfIstZustaendig. Roles the
// user holds in another tenant do not count.
QStringList WfRollenVon(TDatenbank &ADb, const QString &AUser, const QString &AMandant)
{
  auto q = ADb.Abfrage(QStringLiteral("SELECT r.name FROM kiv_user_roles ur JOIN kiv_roles r ON r.id = ur.role_id"
                                      " WHERE ur.user_id = ? AND r.tenant_id = ?"),
                       {AUser, AMandant});
  QStringList l;
  while (q->Next())
    l << q->Text(0);
  return l;
}

// A new module row with the system columns filled; columns are checked against the catalogue.
void WfEinfuegen(TDatenbank &ADb, const TModulSchema &AModul, const QString &AId, const QString &AMandant, const QString &ALogin,
                 const QString &AJetzt, const QVector<QPair<QString, QString>> &AWerte)
{
  // Column list, placeholders and values grow in step and must stay in the same order. The fixed
  // part has eight columns but six bound values, because row_version 1 and is_deleted 0 are
  // written as literals.
  QString sql = QStringLiteral("INSERT INTO %1 (id, tenant_id, row_version, is_deleted, created_at_utc, created_by, updated_at_utc, updated_by")
                    .arg(Quote(AModul.Id));
  QString platz = QStringLiteral("?, ?, 1, 0, ?, ?, ?, ?");
  QVariantList p{AId, AMandant, AJetzt, ALogin, AJetzt, ALogin};
  // Column names become part of the SQL text and cannot be bound, so each must be one of the
  // module's own columns before it is quoted. The values are bound.
  for (const auto &w : AWerte) {
    if (!AModul.EigeneSpalten.contains(w.first))
      throw EDatenbankFehler(QStringLiteral("Workflow: %1 hat keine Spalte %2").arg(AModul.Id, w.first));
    sql += QStringLiteral(", ") + Quote(w.first);
    platz += QStringLiteral(", ?");
    p << w.second;
  }
  ADb.Exec(sql + QStringLiteral(") VALUES (") + platz + QLatin1Char(')'), p);
}

// Column names are quoted but not checked against the catalogue as in WfEinfuegen, so callers must
// pass names that exist. The tenant in the WHERE clause keeps an id of another tenant from being
// changed; an id that matches no row changes nothing. Every update raises row_version by one.
void WfAendern(TDatenbank &ADb, const QString &ATabelle, const QString &AId, const QString &AMandant, const QString &ALogin,
               const QString &AJetzt, const QVector<QPair<QString, QVariant>> &AWerte)
{
  QString sql = QStringLiteral("UPDATE %1 SET row_version = row_version + 1, updated_at_utc = ?, updated_by = ?").arg(Quote(ATabelle));
  QVariantList p{AJetzt, ALogin};
  for (const auto &w : AWerte) {
    sql += QStringLiteral(", %1 = ?").arg(Quote(w.first));
    p << w.second;
  }
  ADb.Exec(sql + QStringLiteral(" WHERE id = ? AND tenant_id = ?"), p << AId << AMandant);
}

// For modules this code itself depends on. One missing from the catalogue is a server problem and
// raises a database error, while modules named by a definition or a client are looked up with
// ModulSchema and refused with a message for the user.
const TModulSchema &WfSchema(const char *AModul)
{
  const TModulSchema *s = ModulSchema(QLatin1String(AModul));
  if (s == nullptr)
    throw EDatenbankFehler(QStringLiteral("Workflow: Modul %1 fehlt im Katalog").arg(QLatin1String(AModul)));
  return *s;
}

// The column of a module that holds the number users see ("customer_number", "ticket_number").
QString WfNummernSpalte(const TModulSchema &AModul)
{
  // The first match in catalogue order wins. A module without such a column gives an empty name,
  // and WfSatzLesen then leaves the record number empty.
  for (const QString &s : AModul.EigeneSpalten)
    if (s.endsWith(QLatin1String("_number")))
      return s;
  return QString();
}

// --- definitions -----------------------------------------------------------------------------

struct TWfZeile {
  QString Id, Code, Name, Status;
  int Version = 0;
};

// An unknown id, a deleted workflow and one of another tenant all give nullopt, so the caller
// cannot tell them apart. The selected columns follow the order of the struct's fields, which the
// aggregate initialisation below needs.
std::optional<TWfZeile> WfZeile(TDatenAufruf &A, const QString &AId)
{
  auto q = A.Db.Abfrage(QStringLiteral("SELECT id, code, name, status, version FROM workflows WHERE tenant_id = ? AND id = ? AND is_deleted = 0"),
                        {A.S.MandantId, AId});
  if (!q->Next())
    return std::nullopt;
  return TWfZeile{q->Text(0), q->Text(1), q->Text(2), q->Text(3), q->Text(4).toInt()};
}

TWfZeile WfZeileOderFehler(TDatenAufruf &A, const QString &AId)
{
  const std::optional<TWfZeile> z = WfZeile(A, AId.trimmed());
  if (!z)
    WfUngueltig(QStringLiteral("Workflow nicht gefunden."));
  return *z;
}

// Reads a definition a client sent: at most 4 MiB of JSON, an object, at most 2,000 nodes and
// 5,000 edges; refused with a message otherwise.
TERPWorkflowDefinition WfDefinitionVomClient(const QString &AText)
{
  // The first comparison avoids the conversion for ordinary sizes. One UTF-16 unit needs at most
  // three bytes in UTF-8, so with a limit of 4 MiB a text of up to 1,398,101 characters cannot
  // exceed it and is not converted to be measured.
  if (AText.size() > kWorkflowMaxJsonBytes / 3 && AText.toUtf8().size() > kWorkflowMaxJsonBytes)
    WfUngueltig(QStringLiteral("Die Workflow-Definition ist zu groß (höchstens 4 MiB JSON)."));
  // The nesting depth is tested before parsing, so a text that is too deep never reaches the
  // parser. It is reported in the same way as broken JSON.
  const std::optional<TJson> j = JsonTiefeZulaessig(QStringView(AText)) ? JsonTryParse(AText) : std::nullopt;
  if (!j || !j->is_object())
    WfUngueltig(QStringLiteral("Die Workflow-Definition ist kein JSON-Objekt."));
  TERPWorkflowDefinition d;
  // The parse above only decides whether the text is a JSON object; AusJson reads the text again
  // to fill the definition. The node and edge limits can be tested only after that.
  d.AusJson(AText);
  if (d.Knoten.size() > kWorkflowMaxKnoten)
    WfUngueltig(QStringLiteral("Der Workflow hat zu viele Knoten (%1, höchstens %2).").arg(d.Knoten.size()).arg(kWorkflowMaxKnoten));
  if (d.Kanten.size() > kWorkflowMaxKanten)
    WfUngueltig(QStringLiteral("Der Workflow hat zu viele Verbindungen (%1, höchstens %2).").arg(d.Kanten.size()).arg(kWorkflowMaxKanten));
  return d;
}

// Gives the definition as stored, which means its "secret" properties are empty. A workflow
// without a stored row hands AusJson an empty text.
TERPWorkflowDefinition WfGespeicherteDefinition(TDatenAufruf &A, const QString &AWorkflowId)
{
  TERPWorkflowDefinition d;
  d.AusJson(A.Db.Wert(QStringLiteral("SELECT definition FROM kiv_workflow_definitionen WHERE tenant_id = ? AND workflow_id = ?"),
                      {A.S.MandantId, AWorkflowId})
                .value_or(QString()));
  return d;
}

bool WfIstGeheim(const QString &AName) { return WfGleich(AName, "secret"); }
bool WfIstGeheimMarke(const QString &AName) { return WfGleich(AName, "secret_gesetzt"); }

// Takes the secrets out of a definition before it is stored: a typed value replaces the stored
// one, an empty value keeps it; secrets of nodes that are gone are dropped. The marker the server
// adds when answering is never stored.
void WfGeheimnisseTrennen(TDatenAufruf &A, const QString &AWorkflowId, TERPWorkflowDefinition &ADef)
{
  for (TERPWorkflowKnoten &k : ADef.Knoten) {
    // Runs from the back because removeAt shifts the later entries: removing index 1 of three
    // moves index 2 to 1, and that entry has already been handled. The reference e must not be
    // used after the removal.
    for (qsizetype i = k.Eigenschaften.size() - 1; i >= 0; --i) {
      TERPNameWert &e = k.Eigenschaften[i];
      if (WfIstGeheimMarke(e.Name)) {
        k.Eigenschaften.removeAt(i);
      } else if (WfIstGeheim(e.Name) && !e.Wert.isEmpty()) {
        // A typed value such as "abc" goes into the secrets table and is cleared in the
        // definition, so the JSON stored later holds an empty "secret". An empty value matches
        // neither branch and leaves the stored row alone.
        A.Db.Exec(QStringLiteral("INSERT INTO kiv_workflow_geheimnisse (tenant_id, workflow_id, knoten_id, name, wert) VALUES (?, ?, ?, 'secret', ?)"
                                 " ON CONFLICT(tenant_id, workflow_id, knoten_id, name) DO UPDATE SET wert = excluded.wert"),
                  {A.S.MandantId, AWorkflowId, k.Id, e.Wert});
        e.Wert.clear();
      }
    }
  }
  auto q = A.Db.Abfrage(QStringLiteral("SELECT knoten_id FROM kiv_workflow_geheimnisse WHERE tenant_id = ? AND workflow_id = ?"),
                        {A.S.MandantId, AWorkflowId});
  // Ids are collected first and deleted after the loop, so the table does not change while the
  // query is still stepping through it.
  QStringList weg;
  while (q->Next())
    if (ADef.KnotenIndex(q->Text(0)) < 0)
      weg << q->Text(0);
  for (const QString &k : weg)
    A.Db.Exec(QStringLiteral("DELETE FROM kiv_workflow_geheimnisse WHERE tenant_id = ? AND workflow_id = ? AND knoten_id = ?"),
              {A.S.MandantId, AWorkflowId, k});
}

// The definition as answered: every stored secret shows as an empty value and "secret_gesetzt".
void WfGeheimnisseMarkieren(TDatenAufruf &A, const QString &AWorkflowId, TERPWorkflowDefinition &ADef)
{
  // Selects the node ids and not the values, so the secret text itself cannot get into the answer.
  auto q = A.Db.Abfrage(QStringLiteral("SELECT knoten_id FROM kiv_workflow_geheimnisse WHERE tenant_id = ? AND workflow_id = ? AND wert <> ''"),
                        {A.S.MandantId, AWorkflowId});
  while (q->Next()) {
    // A secret whose node is not in this definition has nowhere to be shown and is skipped.
    const int i = ADef.KnotenIndex(q->Text(0));
    if (i < 0)
      continue;
    QList<TERPNameWert> &e = ADef.Knoten[i].Eigenschaften;
    qsizetype pos = -1;
    for (qsizetype j = 0; j < e.size(); ++j)
      if (WfIstGeheim(e.at(j).Name)) {
        e[j].Wert.clear();
        pos = j;
        break;
      }
    // When the node has no "secret" property, an empty one is appended so that the marker has
    // something to follow. A node with url and secret becomes url, secret (empty), secret_gesetzt
    // = "ja"; WfGeheimnisseTrennen takes the marker out again on the next save.
    if (pos < 0) {
      e.append({QStringLiteral("secret"), QString()});
      pos = e.size() - 1;
    }
    e.insert(pos + 1, {QStringLiteral("secret_gesetzt"), QStringLiteral("ja")});
  }
}

// Counts runs that are moving or waiting, grouped by workflow. A workflow without any is absent
// from the hash, and value() then yields 0 in the list.
QHash<QString, int> WfAktiveLaeufe(TDatenAufruf &A)
{
  QHash<QString, int> n;
  auto q = A.Db.Abfrage(QStringLiteral("SELECT workflow_id, count(*) FROM workflow_instanzen WHERE tenant_id = ? AND is_deleted = 0"
                                       " AND status IN ('laeuft', 'wartet') GROUP BY workflow_id"),
                        {A.S.MandantId});
  while (q->Next())
    n.insert(q->Text(0), int(q->Int(1)));
  return n;
}

void WfOpListe(TDatenAufruf &A)
{
  WfRecht(A, "workflow", "designen");
  // One grouped query for all workflows, fetched up front, instead of a count for each row of the
  // list.
  const QHash<QString, int> aktiv = WfAktiveLaeufe(A);
  auto q = A.Db.Abfrage(QStringLiteral("SELECT id, code, name, status, version, trigger_module, trigger_event, description, run_count,"
                                       " error_count, last_run_at_utc FROM workflows WHERE tenant_id = ? AND is_deleted = 0"
                                       " ORDER BY lower(name), id"),
                        {A.S.MandantId});
  TJson a = TJson::array();
  while (q->Next())
    a.push_back(TJson{{"id", WfU(q->Text(0))},
                      {"code", WfU(q->Text(1))},
                      {"name", WfU(q->Text(2))},
                      {"status", WfU(q->Text(3))},
                      {"version", q->Text(4).toInt()},
                      {"aktive_laeufe", aktiv.value(q->Text(0))},
                      {"ausloeser_modul", WfU(q->Text(5))},
                      {"ereignis", WfU(q->Text(6))},
                      {"beschreibung", WfU(q->Text(7))},
                      {"laeufe", q->Text(8).toInt()},
                      {"fehler", q->Text(9).toInt()},
                      {"letzter_lauf", WfU(q->Text(10))}});
  WfAntwort(A, a);
}

void WfOpLaden(TDatenAufruf &A)
{
  WfRecht(A, "workflow", "designen");
  WfTabellen(A.Db);
  const TWfZeile z = WfZeileOderFehler(A, WfParam(A, "AId"));
  TERPWorkflowDefinition d = WfGespeicherteDefinition(A, z.Id);
  // Must happen before NachJson below, otherwise the client could not tell a secret that is set
  // from one that was never entered.
  WfGeheimnisseMarkieren(A, z.Id, d);
  WfAntwort(A, TJson{{"id", WfU(z.Id)},
                     {"code", WfU(z.Code)},
                     {"name", WfU(z.Name)},
                     {"status", WfU(z.Status)},
                     {"version", z.Version},
                     {"definition_json", WfU(d.NachJson())}});
}

// Tries WF0001, WF0002 and so on until one is free; four digits are the minimum width, so 10000
// gives WF10000. Deleted workflows are included in the test, so an automatic code does not repeat
// one of theirs. Each number tried costs a query: with WF0001 to WF0030 taken it needs 31.
QString WfNeuerCode(TDatenAufruf &A)
{
  for (int n = 1;; ++n) {
    const QString c = QStringLiteral("WF%1").arg(n, 4, 10, QLatin1Char('0'));
    if (!A.Db.Wert(QStringLiteral("SELECT 1 FROM workflows WHERE tenant_id = ? AND lower(code) = lower(?)"), {A.S.MandantId, c}))
      return c;
  }
}

// Copies the trigger and description out of the definition into columns of the workflow row, so
// that WfOpListe can show them without reading definitions. Both must come from the same ADef that
// is stored as JSON, or list and designer disagree.
void WfZeileSchreiben(TDatenAufruf &A, bool ANeu, const QString &AId, const QString &ACode, const QString &AName, const QString &AStatus,
                      int AVersion, const TERPWorkflowDefinition &ADef)
{
  const QString jetzt = WfUtc(A.Jetzt);
  const TERPWorkflowAusloeser &t = ADef.Ausloeser;
  const QVector<QPair<QString, QString>> w{{QStringLiteral("code"), ACode},
                                           {QStringLiteral("name"), AName},
                                           {QStringLiteral("description"), ADef.Beschreibung},
                                           {QStringLiteral("status"), AStatus},
                                           {QStringLiteral("version"), QString::number(AVersion)},
                                           {QStringLiteral("trigger_module"), t.Modul},
                                           {QStringLiteral("trigger_event"), t.Ereignis},
                                           {QStringLiteral("trigger_field"), t.Feld},
                                           {QStringLiteral("trigger_value"), t.Wert},
                                           {QStringLiteral("trigger_schedule"), t.Zeitplan},
                                           {QStringLiteral("before_save"), t.VorSpeichern ? QStringLiteral("ja") : QStringLiteral("nein")}};
  if (ANeu) {
    // The counters are set for a new row alone; an update leaves them out, so saving a workflow
    // does not reset its run and error counts.
    QVector<QPair<QString, QString>> n = w;
    n << qMakePair(QStringLiteral("run_count"), QStringLiteral("0")) << qMakePair(QStringLiteral("error_count"), QStringLiteral("0"));
    WfEinfuegen(A.Db, WfSchema("workflows"), AId, A.S.MandantId, A.S.Login, jetzt, n);
  } else {
    QVector<QPair<QString, QVariant>> v;
    for (const auto &p : w)
      v << qMakePair(p.first, QVariant(p.second));
    WfAendern(A.Db, QStringLiteral("workflows"), AId, A.S.MandantId, A.S.Login, jetzt, v);
  }
}

// Everything that can refuse the input runs before WfGeheimnisseTrennen, the first write. After
// that come the check, the workflow row and the definition, all under the same id.
void WfOpSpeichern(TDatenAufruf &A)
{
  WfRecht(A, "workflow", "designen");
  WfTabellen(A.Db);
  const QString id0 = WfKurztext(WfParam(A, "AId"), "Die Id", 64);
  QString code = WfKurztext(WfParam(A, "ACode"), "Der Code", 64);
  const QString name = WfKurztext(WfParam(A, "AName"), "Der Name", 200);
  QString status = WfParam(A, "AStatus").trimmed().toLower();
  if (name.isEmpty())
    WfUngueltig(QStringLiteral("Der Workflow braucht einen Namen."));
  if (status.isEmpty())
    status = QStringLiteral("entwurf");
  if (status != QLatin1String("entwurf") && status != QLatin1String("aktiv") && status != QLatin1String("inaktiv"))
    WfUngueltig(QStringLiteral("Unbekannter Status \"%1\" (entwurf, aktiv oder inaktiv).").arg(status.left(40)));
  TERPWorkflowDefinition d = WfDefinitionVomClient(WfParam(A, "ADefinitionJson"));

  // An empty AId means a new workflow. A given id must belong to an existing one, so a client
  // cannot choose the id of a new workflow.
  std::optional<TWfZeile> alt;
  if (!id0.isEmpty())
    alt = WfZeileOderFehler(A, id0);
  const QString id = alt ? alt->Id : NeueId();
  // An empty code keeps the one already stored and asks for a new one only when there is none, so
  // clients may leave the field out when saving again.
  if (code.isEmpty())
    code = alt && !alt->Code.isEmpty() ? alt->Code : WfNeuerCode(A);
  // Excluding the own id lets a workflow be saved again under its code. Case is ignored, so
  // "wf0001" collides with "WF0001". Deleted rows are not looked at, so a code typed by hand may
  // repeat that of a deleted workflow.
  if (A.Db.Wert(QStringLiteral("SELECT 1 FROM workflows WHERE tenant_id = ? AND is_deleted = 0 AND lower(code) = lower(?) AND id <> ?"),
                {A.S.MandantId, code, id}))
    WfUngueltig(QStringLiteral("Der Code \"%1\" ist bereits vergeben.").arg(code));

  // Needs the final id, because secrets are filed under it, and has to come before NachJson,
  // because until then the definition still carries the typed secrets in plain text.
  WfGeheimnisseTrennen(A, id, d);
  // The check runs on what is stored; an active workflow must have no gaps.
  const QStringList fehler = d.Pruefen();
  // Findings do not stop the save: the workflow is stored, falls back to "entwurf" and the answer
  // lists what is wrong. A workflow that was active before can then not be started until it is
  // activated again.
  if (status == QLatin1String("aktiv") && !fehler.isEmpty())
    status = QStringLiteral("entwurf");
  // Counts saved definitions: a new workflow has version 1, and saving version 3 gives 4.
  // Activating and deactivating leave it unchanged.
  const int version = alt ? alt->Version + 1 : 1;
  WfZeileSchreiben(A, !alt, id, code, name, status, version, d);
  A.Db.Exec(QStringLiteral("INSERT INTO kiv_workflow_definitionen (tenant_id, workflow_id, definition) VALUES (?, ?, ?)"
                           " ON CONFLICT(tenant_id, workflow_id) DO UPDATE SET definition = excluded.definition"),
            {A.S.MandantId, id, d.NachJson()});
  TJson f = TJson::array();
  for (const QString &m : fehler)
    f.push_back(WfU(m));
  WfAntwort(A, TJson{{"id", WfU(id)}, {"code", WfU(code)}, {"status", WfU(status)}, {"version", version}, {"fehler", std::move(f)}});
}

void WfStatusSetzen(TDatenAufruf &A, const QString &AId, const QString &AStatus)
{
  WfAendern(A.Db, QStringLiteral("workflows"), AId, A.S.MandantId, A.S.Login, WfUtc(A.Jetzt), {{QStringLiteral("status"), AStatus}});
}

// Checks the stored definition, not one sent by the client, so changes must be saved first. With
// findings the status stays as it was and the answer carries that old status with the messages; an
// empty "fehler" list is the sign of success.
void WfOpAktivieren(TDatenAufruf &A)
{
  WfRecht(A, "workflow", "designen");
  WfTabellen(A.Db);
  const TWfZeile z = WfZeileOderFehler(A, WfParam(A, "AId"));
  const QStringList fehler = WfGespeicherteDefinition(A, z.Id).Pruefen();
  QString status = z.Status;
  if (fehler.isEmpty()) {
    status = QStringLiteral("aktiv");
    WfStatusSetzen(A, z.Id, status);
  }
  TJson f = TJson::array();
  for (const QString &m : fehler)
    f.push_back(WfU(m));
  WfAntwort(A, TJson{{"id", WfU(z.Id)}, {"status", WfU(status)}, {"fehler", std::move(f)}});
}

// Prevents new starts alone. Waiting runs can still be decided and continue, because
// WfOpEntscheiden works on the run's own copy and does not ask for the workflow's status.
void WfOpDeaktivieren(TDatenAufruf &A)
{
  WfRecht(A, "workflow", "designen");
  const TWfZeile z = WfZeileOderFehler(A, WfParam(A, "AId"));
  WfStatusSetzen(A, z.Id, QStringLiteral("inaktiv"));
  WfAntwort(A, TJson{{"id", WfU(z.Id)}, {"status", "inaktiv"}});
}

// Ends a run that is under way: its open tasks are withdrawn.
void WfLaufBeenden(TDatenAufruf &A, const QString &AInstanz, const QString &AStatus, const QString &AText)
{
  // One timestamp for the run and its tasks, so both show the same moment of ending.
  const QString jetzt = WfUtc(A.Jetzt);
  WfAendern(A.Db, QStringLiteral("workflow_instanzen"), AInstanz, A.S.MandantId, A.S.Login, jetzt,
            {{QStringLiteral("status"), AStatus}, {QStringLiteral("finished_at_utc"), jetzt}, {QStringLiteral("error_text"), AText}});
  // Restricted to open tasks, so entries already decided keep their decision and the name of who
  // made it.
  A.Db.Exec(QStringLiteral("UPDATE workflow_aufgaben SET status = 'abgebrochen', row_version = row_version + 1, updated_at_utc = ?, updated_by = ?"
                           " WHERE tenant_id = ? AND instance_id = ? AND status = 'offen' AND is_deleted = 0"),
            {jetzt, A.S.Login, A.S.MandantId, AInstanz});
  // Without a node and task to wait on, WfOpEntscheiden finds nothing to resume. The row with the
  // run's definition copy stays.
  A.Db.Exec(QStringLiteral("UPDATE kiv_workflow_laeufe SET knoten = '', aufgabe_id = '' WHERE tenant_id = ? AND instanz_id = ?"),
            {A.S.MandantId, AInstanz});
}

// Writes a log row directly, with no limit and no regard for test runs; steps of a run go through
// WfLog instead. The author of the row is the user of the current call, who may differ from the
// one who started the run.
void WfProtokollZeile(TDatenAufruf &A, const QString &AInstanz, const QString &AWorkflowName, const QString &ATitel,
                      const QString &AStufe, const QString &AText)
{
  WfEinfuegen(A.Db, WfSchema("workflow_protokoll"), NeueId(), A.S.MandantId, A.S.Login, WfUtc(A.Jetzt),
              {{QStringLiteral("instance_id"), AInstanz},
               {QStringLiteral("ts_utc"), WfUtc(A.Jetzt)},
               {QStringLiteral("node_title"), ATitel},
               {QStringLiteral("level"), AStufe},
               {QStringLiteral("message"), AText},
               {QStringLiteral("workflow_name"), AWorkflowName}});
}

void WfOpLoeschen(TDatenAufruf &A)
{
  WfRecht(A, "workflow", "designen");
  WfTabellen(A.Db);
  const TWfZeile z = WfZeileOderFehler(A, WfParam(A, "AId"));
  const QString jetzt = WfUtc(A.Jetzt);
  // The workflow row is only marked as deleted, while the definition and the secrets below are
  // removed for good.
  A.Db.Exec(QStringLiteral("UPDATE workflows SET is_deleted = 1, deleted_at_utc = ?, deleted_by = ?, row_version = row_version + 1"
                           " WHERE tenant_id = ? AND id = ?"),
            {jetzt, A.S.Login, A.S.MandantId, z.Id});
  A.Db.Exec(QStringLiteral("DELETE FROM kiv_workflow_definitionen WHERE tenant_id = ? AND workflow_id = ?"), {A.S.MandantId, z.Id});
  A.Db.Exec(QStringLiteral("DELETE FROM kiv_workflow_geheimnisse WHERE tenant_id = ? AND workflow_id = ?"), {A.S.MandantId, z.Id});
  // Runs under way are not continued.
  auto q = A.Db.Abfrage(QStringLiteral("SELECT id FROM workflow_instanzen WHERE tenant_id = ? AND workflow_id = ? AND is_deleted = 0"
                                       " AND status IN ('laeuft', 'wartet')"),
                        {A.S.MandantId, z.Id});
  // Runs carry their own copy of the definition, so deleting the workflow alone would not stop
  // them and a later decision would carry them on. Their ids are gathered before the loop below
  // because WfLaufBeenden updates the very table this query reads.
  QStringList laeufe;
  while (q->Next())
    laeufe << q->Text(0);
  for (const QString &l : laeufe) {
    WfLaufBeenden(A, l, QStringLiteral("abgebrochen"), QStringLiteral("Workflow gelöscht"));
    WfProtokollZeile(A, l, z.Name, QString(), QStringLiteral("hinweis"), QStringLiteral("Workflow gelöscht von %1 - der Lauf wird nicht fortgesetzt").arg(A.S.Login));
  }
  WfAntwort(A, TJson{{"ok", true}});
}

// --- templates -------------------------------------------------------------------------------

struct TWfBau {
  // Builds a template graph in D. Knoten returns the id of the node it added, and Kante links two
  // such ids, so nodes have to be created before their edges.
  TERPWorkflowDefinition D;
  QString Knoten(const char *ATyp, const QString &ATitel, int AX, int AY, QList<TERPNameWert> AEigenschaften = {})
  {
    const QString id = TERPWorkflowDefinition::NeueId(D);
    D.Knoten.append({id, QLatin1String(ATyp), ATitel, AX, AY, std::move(AEigenschaften)});
    return id;
  }
  void Kante(const QString &AVon, const QString &ANach, const char *AAusgang = "")
  {
    // The exit must be spelled as WfAusfuehren looks it up: "ja" or "nein" after a condition,
    // "genehmigt" or "abgelehnt" after an approval, and empty after nodes with a single way on.
    D.Kanten.append({AVon, ANach, QLatin1String(AAusgang)});
  }
};

// Assembles the templates in memory on each call and stores nothing; the client gets a name and a
// definition text that it can save as a workflow of its own. Column names in braces have to exist
// in the trigger's module, because WfErsetzen leaves unknown ones standing in the text.
TJson WfVorgaben()
{
  TJson a = TJson::array();
  {
    TWfBau b;
    b.D.Beschreibung = QStringLiteral("Rechnungen ab 10.000 brutto brauchen eine Freigabe (Vier-Augen-Prinzip).");
    b.D.Ausloeser.Modul = QStringLiteral("belege");
    b.D.Ausloeser.Ereignis = QStringLiteral("angelegt");
    const QString s = b.Knoten("start", QStringLiteral("Start"), 60, 120);
    // Both comparisons must hold. A document of type "R" with gross 12000 leaves through "ja" to
    // the approval, while one with 9999,50, or one of another type, goes through "nein" straight
    // to the end.
    const QString c = b.Knoten("bedingung", QStringLiteral("Große Rechnung?"), 300, 120,
                               {{QStringLiteral("feld"), QStringLiteral("gross")},
                                {QStringLiteral("operator"), QStringLiteral("groesser_gleich")},
                                {QStringLiteral("wert"), QStringLiteral("10000")},
                                {QStringLiteral("feld2"), QStringLiteral("document_type")},
                                {QStringLiteral("operator2"), QStringLiteral("gleich")},
                                {QStringLiteral("wert2"), QStringLiteral("R")}});
    // Names a role and no approver, so anybody holding that role in the tenant may decide, except
    // the person who started the run, because of "vier_augen".
    const QString f = b.Knoten("freigabe", QStringLiteral("Freigabe Rechnung"), 540, 60,
                               {{QStringLiteral("titel"), QStringLiteral("Rechnung {document_number} freigeben")},
                                {QStringLiteral("text"), QStringLiteral("Rechnung {document_number} an {name} über {gross} prüfen.")},
                                {QStringLiteral("rolle"), QStringLiteral("Buchhaltung")},
                                {QStringLiteral("vier_augen"), QStringLiteral("ja")}});
    const QString ok = b.Knoten("notiz", QStringLiteral("Freigegeben"), 780, 20,
                                {{QStringLiteral("text"), QStringLiteral("Rechnung {document_number} freigegeben")}});
    const QString nein = b.Knoten("notiz", QStringLiteral("Abgelehnt"), 780, 120,
                                  {{QStringLiteral("text"), QStringLiteral("Rechnung {document_number} abgelehnt")}});
    const QString e = b.Knoten("ende", QStringLiteral("Ende"), 1020, 120);
    b.Kante(s, c);
    b.Kante(c, f, "ja");
    b.Kante(c, e, "nein");
    b.Kante(f, ok, "genehmigt");
    b.Kante(f, nein, "abgelehnt");
    b.Kante(ok, e);
    b.Kante(nein, e);
    a.push_back(TJson{{"name", "Freigabe großer Rechnungen"}, {"definition", WfU(b.D.NachJson())}});
  }
  {
    TWfBau b;
    b.D.Beschreibung = QStringLiteral("Ein neues Ticket wird seinem Bearbeiter als Aufgabe zugewiesen.");
    b.D.Ausloeser.Modul = QStringLiteral("ticket");
    b.D.Ausloeser.Ereignis = QStringLiteral("angelegt");
    const QString s = b.Knoten("start", QStringLiteral("Start"), 60, 120);
    // Without "warten" the run does not pause here: it creates the task, moves on and finishes
    // while the task is still open. If owner_login is empty in the ticket, the task goes to the
    // user who started the run. It is due two days later.
    const QString t = b.Knoten("aufgabe", QStringLiteral("Ticket bearbeiten"), 300, 120,
                               {{QStringLiteral("titel"), QStringLiteral("Ticket {ticket_number}: {subject}")},
                                {QStringLiteral("text"), QStringLiteral("Neues Ticket von {contact_name} bearbeiten.")},
                                {QStringLiteral("zustaendig"), QStringLiteral("{owner_login}")},
                                {QStringLiteral("frist_tage"), QStringLiteral("2")}});
    const QString e = b.Knoten("ende", QStringLiteral("Ende"), 540, 120);
    b.Kante(s, t);
    b.Kante(t, e);
    a.push_back(TJson{{"name", "Aufgabe bei neuem Ticket"}, {"definition", WfU(b.D.NachJson())}});
  }
  {
    TWfBau b;
    b.D.Beschreibung = QStringLiteral("Jede Änderung eines Kunden wird im Workflow-Protokoll vermerkt.");
    b.D.Ausloeser.Modul = QStringLiteral("kunden");
    b.D.Ausloeser.Ereignis = QStringLiteral("geaendert");
    const QString s = b.Knoten("start", QStringLiteral("Start"), 60, 120);
    const QString n = b.Knoten("notiz", QStringLiteral("Änderung protokollieren"), 300, 120,
                               {{QStringLiteral("text"), QStringLiteral("Kunde {customer_number} {name} geändert von {user} am {heute}")}});
    const QString e = b.Knoten("ende", QStringLiteral("Ende"), 540, 120);
    b.Kante(s, n);
    b.Kante(n, e);
    a.push_back(TJson{{"name", "Protokolleintrag bei Änderung"}, {"definition", WfU(b.D.NachJson())}});
  }
  return a;
}

void WfOpVorgaben(TDatenAufruf &A)
{
  WfRecht(A, "workflow", "designen");
  WfAntwort(A, WfVorgaben());
}

// --- runs ------------------------------------------------------------------------------------

// A step that cannot be done ends the run with status "fehler"; the call itself succeeds.
struct TWfLaufFehler {
  QString Text;
};

// All that the steps of one run share, valid for one call: it holds a reference to the call's data
// and must not outlive it. WfOpStarten, WfOpProbelauf and WfOpEntscheiden fill it. What has to
// last beyond the call is written by WfLaufSichern.
struct TWfLauf {
  TWfLauf(TDatenAufruf &AA, TERPWorkflowDefinition ADef) : A(AA), Def(std::move(ADef)) {}
  TDatenAufruf &A;
  TERPWorkflowDefinition Def;
  // True for a test run: steps then describe what they would do, and log lines go to ProbeZeilen.
  // Every step that writes has to ask this first, also because a test run has no InstanzId to
  // attach rows to.
  bool Probe = false;
  QString WorkflowId, WorkflowName, WorkflowCode, InstanzId;
  QString Modul, RecordId, RecordNummer;
  const TModulSchema *Schema = nullptr;
  QHash<QString, QString> Satz;  // column -> value of the run's record; empty without one
  bool HatSatz = false;
  // Names are kept in lower case, because WfErsetzen and WfFeldWert convert a name to lower case
  // before looking it up.
  QHash<QString, QString> Variablen;
  // The user whose rights the steps use. After a decision this is not the user of the session, so
  // steps test StarterRechte and not the rights in A.
  QString StarterId, StarterLogin, StarterRechte;
  // Stored with the run and taken over when it resumes, so the step limit covers the whole run and
  // not just the stretch between two waits.
  int Schritte = 0;
  QStringList ProbeZeilen;
  // One of "laeuft", "wartet", "fertig", "abgebrochen", "abgelehnt" or "fehler". The first two are
  // the states that WfBeendet treats as still alive.
  QString Status = QStringLiteral("laeuft");
  QString Fehlertext, Titel;
  // Filled together when Status becomes "wartet": the node the run stands on and the task whose
  // decision releases it.
  QString WarteKnoten, WarteAufgabe;
  // Counts characters logged through this object. It is not stored, so a resumed run starts again
  // at 0.
  qsizetype ProtokollZeichen = 0;
  bool ProtokollVoll = false;
};

// What one run may write: a text after its placeholders, and its log in all. A cycle over long
// values would otherwise fill the log (or a test run's answer) by the megabyte.
constexpr qsizetype kWfMaxText = 256 * 1024;
constexpr qsizetype kWfMaxProtokoll = 4 * 1024 * 1024;

void WfLog(TWfLauf &L, const QString &ATitel, const char *AStufe, const QString &AText)
{
  if (L.ProtokollVoll) {
    // Only the line that names the reason still goes in.
    if (qstrcmp(AStufe, "fehler") != 0)
      return;
  } else {
    // Counted before anything is written, so the line that crosses the limit is not logged itself.
    // ProtokollVoll has to be set before the throw: WfAusfuehren catches the error and logs it as
    // "fehler", and that line must pass through the first branch instead of raising the same error
    // again.
    L.ProtokollZeichen += ATitel.size() + AText.size();
    if (L.ProtokollZeichen > kWfMaxProtokoll) {
      L.ProtokollVoll = true;
      throw TWfLaufFehler{QStringLiteral("Das Protokoll des Laufs ist zu lang (höchstens %1 Zeichen)").arg(kWfMaxProtokoll)};
    }
  }
  // The limit above applies to test runs as well, as their lines are collected in memory. The
  // level is dropped here, because the answer of a test run is plain text.
  if (L.Probe) {
    L.ProbeZeilen << (ATitel.isEmpty() ? AText : ATitel + QStringLiteral(": ") + AText);
    return;
  }
  WfProtokollZeile(L.A, L.InstanzId, L.WorkflowName, ATitel, QLatin1String(AStufe), AText);
}

// Placeholders: {user}, {heute}, {jetzt}, {var:name} and {column} of the run's record; anything
// else stays as written.
QString WfErsetzen(const TWfLauf &L, const QString &AText)
{
  // Matches 1 to 100 characters between braces, without further braces or line breaks, so "{}"
  // stays as it is. Being static, the expression is built once and not for every text.
  static const QRegularExpression re(QStringLiteral("\\{([^{}\\r\\n]{1,100})\\}"));
  QString out;
  qsizetype pos = 0;
  auto it = re.globalMatch(AText);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    // Copies the plain text between the previous match and this one. Matching runs over AText and
    // not over the result, so a value that happens to contain "{user}" is inserted literally and
    // not replaced in turn.
    out += AText.mid(pos, m.capturedStart() - pos);
    pos = m.capturedEnd();
    const QString k = m.captured(1).trimmed();
    const QString kl = k.toLower();
    // Names are compared in lower case, and the fixed names win over a column of the same name. An
    // unset variable disappears, while an unknown column stays visible: "{var:x}{foo}" becomes
    // "{foo}".
    if (kl == QLatin1String("user"))
      out += L.StarterLogin;
    else if (kl == QLatin1String("heute"))
      out += WfUtc(L.A.Jetzt).left(10);
    else if (kl == QLatin1String("jetzt"))
      out += WfUtc(L.A.Jetzt);
    else if (kl.startsWith(QLatin1String("var:")))
      out += L.Variablen.value(kl.mid(4).trimmed());
    else if (L.HatSatz && L.Satz.contains(kl))
      out += L.Satz.value(kl);
    else
      out += m.captured(0);
    // Stops as soon as the limit is passed, so many long values cannot pile up in memory first.
    // The check after the loop is then sure to fail and reports it.
    if (out.size() > kWfMaxText)
      break;
  }
  // Includes the rest of the text that has not been copied yet. With 262,000 characters built and
  // 200 left, the sum of 262,200 is above 262,144 and the run ends with an error.
  if (out.size() + (AText.size() - pos) > kWfMaxText)
    throw TWfLaufFehler{QStringLiteral("Ein Text ist mit seinen Platzhaltern zu lang (höchstens %1 Zeichen)").arg(kWfMaxText)};
  return out + AText.mid(pos);
}

// The value a condition looks at: {var:name}, a column of the record, or nothing.
QString WfFeldWert(const TWfLauf &L, const QString &AFeld)
{
  // Accepts a field with or without braces, so "{gross}" and "gross" mean the same, and
  // "{var:Betrag}" reads the variable "betrag". A column or variable that does not exist gives an
  // empty text, which a condition cannot tell from an empty value.
  QString f = AFeld.trimmed();
  if (f.startsWith(QLatin1Char('{')) && f.endsWith(QLatin1Char('}')))
    f = f.mid(1, f.size() - 2).trimmed();
  const QString fl = f.toLower();
  if (fl.startsWith(QLatin1String("var:")))
    return L.Variablen.value(fl.mid(4).trimmed());
  return L.Satz.value(fl);
}

// A decimal comma is accepted: "12,5" is 12.5. A text with a thousands point as well, such as
// "1.234,50", becomes "1.234.50" and is not a number, so it is compared as text. Empty text is no
// number either, not 0.
std::optional<double> WfZahl(const QString &AText)
{
  bool ok = false;
  const double d = AText.trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
  return ok && !AText.trimmed().isEmpty() ? std::optional<double>(d) : std::nullopt;
}

// Numbers compare as numbers when both sides are numbers, otherwise as text ignoring case.
int WfVergleich(const QString &A, const QString &B)
{
  // "10" against "9" gives 1, because both are numbers; "10" against "9a" is compared as text and
  // comes out smaller. An empty field differs from "0", since it is not a number.
  const std::optional<double> a = WfZahl(A), b = WfZahl(B);
  if (a && b)
    return *a < *b ? -1 : (*a > *b ? 1 : 0);
  return A.trimmed().compare(B.trimmed(), Qt::CaseInsensitive);
}

// Placeholders are replaced in the comparison value alone; the field names a variable or column.
// An empty operator means "gleich". The ordering operators all go through WfVergleich, which trims
// both sides, while "enthaelt" and "beginnt" use the texts as they are.
bool WfBedingung(const TWfLauf &L, const QString &AFeld, const QString &AOperator, const QString &AWert)
{
  const QString ist = WfFeldWert(L, AFeld);
  const QString soll = WfErsetzen(L, AWert);
  const QString op = AOperator.trimmed().toLower();
  if (op == QLatin1String("gleich") || op.isEmpty())
    return WfVergleich(ist, soll) == 0;
  if (op == QLatin1String("ungleich"))
    return WfVergleich(ist, soll) != 0;
  if (op == QLatin1String("groesser"))
    return WfVergleich(ist, soll) > 0;
  if (op == QLatin1String("kleiner"))
    return WfVergleich(ist, soll) < 0;
  if (op == QLatin1String("groesser_gleich"))
    return WfVergleich(ist, soll) >= 0;
  if (op == QLatin1String("kleiner_gleich"))
    return WfVergleich(ist, soll) <= 0;
  if (op == QLatin1String("enthaelt"))
    return ist.contains(soll, Qt::CaseInsensitive);
  if (op == QLatin1String("beginnt"))
    return ist.startsWith(soll, Qt::CaseInsensitive);
  if (op == QLatin1String("leer"))
    return ist.trimmed().isEmpty();
  if (op == QLatin1String("nicht_leer"))
    return !ist.trimmed().isEmpty();
  // The list is split after its placeholders have been replaced, so a variable can supply several
  // entries. For the value 5 the list "3, 5,7" matches, because WfVergleich ignores the blank
  // before the 5. An entry cannot contain a comma, so "1,5" is two entries.
  if (op == QLatin1String("in")) {
    for (const QString &t : soll.split(QLatin1Char(',')))
      if (WfVergleich(ist, t) == 0)
        return true;
    return false;
  }
  // "geaendert": a run started here carries no earlier values, so nothing counts as changed.
  if (op == QLatin1String("geaendert"))
    return false;
  // An unknown operator ends the run instead of counting as false, which would silently send it
  // down the "nein" branch.
  throw TWfLaufFehler{QStringLiteral("Unbekannter Vergleich \"%1\"").arg(AOperator.left(40))};
}

// A column a step may write: one of the module's own columns, never a system or secret one.
QString WfSchreibSpalte(const TModulSchema &AModul, const QString &AFeld)
{
  // Matches without regard to case and returns the catalogue's spelling, which goes into the SQL;
  // the text from the definition never does. A protected column is reported like one that does not
  // exist.
  QString f = AFeld.trimmed();
  if (f.startsWith(QLatin1Char('{')) && f.endsWith(QLatin1Char('}')))
    f = f.mid(1, f.size() - 2).trimmed();
  for (const QString &s : AModul.EigeneSpalten)
    if (s.compare(f, Qt::CaseInsensitive) == 0 && !IstSystemSpalte(s) && !IstGeheimeSpalte(s))
      return s;
  throw TWfLaufFehler{QStringLiteral("Feld \"%1\" gibt es in %2 nicht").arg(f.left(64), AModul.Id)};
}

// A step's write keeps the data service's number rules: a number another record holds is
// refused, a new record without one gets the next of its range.
void WfNummernRegeln(TWfLauf &L, const QString &AModul, const QString &AId, QVector<QPair<QString, QVariant>> &AWerte, bool ANeu)
{
  // Turns a number already taken into a run error, so the run ends with "fehler" and its log keeps
  // the reason, instead of the whole call failing. AWerte is passed by reference, and callers must
  // go on with the list as it comes back.
  try {
    NummernRegelnAnwenden(L.A, AModul, AId, AWerte, ANeu);
  } catch (const EERPNummerVergeben &e) {
    throw TWfLaufFehler{e.Message()};
  }
}

void WfFeldSetzen(TWfLauf &L, const QString &AKnoten, const QString &ATitel)
{
  // Record, column and right are checked in a test run too, so it fails at the same points as a
  // real one would. The right is that of the user who started the run.
  if (!L.HatSatz || L.Schema == nullptr)
    throw TWfLaufFehler{QStringLiteral("\"Feld setzen\" braucht einen Datensatz")};
  const QString spalte = WfSchreibSpalte(*L.Schema, L.Def.Eigenschaft(AKnoten, QStringLiteral("feld")));
  if (!RechtEnthalten(L.StarterRechte, L.Schema->Id, QStringLiteral("bearbeiten")))
    throw TWfLaufFehler{QStringLiteral("Keine Berechtigung: %1:bearbeiten (%2)").arg(L.Schema->Id, L.StarterLogin)};
  const QString wert = WfErsetzen(L, L.Def.Eigenschaft(AKnoten, QStringLiteral("wert")));
  // Judged by the copy in L.Satz, which holds the record as read at the start of this call plus
  // what earlier steps set, not by a fresh look at the database.
  if (WfGleich(L.Def.Eigenschaft(AKnoten, QStringLiteral("nur_wenn_leer")), "ja") && !L.Satz.value(spalte).trimmed().isEmpty()) {
    WfLog(L, ATitel, "info", QStringLiteral("%1 ist nicht leer - nichts gesetzt").arg(spalte));
    return;
  }
  if (!L.Probe) {
    QVector<QPair<QString, QVariant>> werte{{spalte, wert}};
    WfNummernRegeln(L, L.Schema->Id, L.RecordId, werte, false);
    WfAendern(L.A.Db, L.Schema->Id, L.RecordId, L.A.S.MandantId, L.StarterLogin, WfUtc(L.A.Jetzt), werte);
  }
  // Updated in a test run as well, so that later conditions and placeholders see the new value and
  // the test follows the same path.
  L.Satz.insert(spalte, wert);
  WfLog(L, ATitel, "info", QStringLiteral("%1 = \"%2\"%3").arg(spalte, wert, L.Probe ? QStringLiteral(" (Probelauf: nicht gespeichert)") : QString()));
}

void WfDatensatzAnlegen(TWfLauf &L, const QString &AKnoten, const QString &ATitel)
{
  // The module comes from the definition, so it is looked up rather than trusted by name.
  // "mandant" is refused just like a module that does not exist.
  const QString modul = L.Def.Eigenschaft(AKnoten, QStringLiteral("modul")).trimmed();
  const TModulSchema *m = ModulSchema(modul);
  if (m == nullptr || WfGleich(m->Id, "mandant"))
    throw TWfLaufFehler{QStringLiteral("Unbekanntes Modul \"%1\"").arg(modul.left(64))};
  if (!RechtEnthalten(L.StarterRechte, m->Id, QStringLiteral("neu")))
    throw TWfLaufFehler{QStringLiteral("Keine Berechtigung: %1:neu (%2)").arg(m->Id, L.StarterLogin)};
  QVector<QPair<QString, QString>> werte;
  for (const QString &zeile : L.Def.Eigenschaft(AKnoten, QStringLiteral("felder")).split(QLatin1Char('\n'))) {
    const QString z = zeile.trimmed();
    if (z.isEmpty())
      continue;
    // The first "=" separates, so "note=a=b" sets note to "a=b". A position of 0 or less means
    // that the field name or the sign itself is missing, and the run ends. Blank lines have
    // already been skipped.
    const qsizetype p = z.indexOf(QLatin1Char('='));
    if (p <= 0)
      throw TWfLaufFehler{QStringLiteral("Zeile \"%1\" ist nicht feld=wert").arg(z.left(64))};
    const QString spalte = WfSchreibSpalte(*m, z.left(p));
    const QString wert = WfErsetzen(L, z.mid(p + 1).trimmed());
    // A field given twice keeps its last value, so that no column is named twice in the INSERT.
    bool ersetzt = false;
    for (auto &w : werte)
      if (w.first == spalte) {
        w.second = wert;
        ersetzt = true;
      }
    if (!ersetzt)
      werte.append({spalte, wert});
  }
  const QString variable = L.Def.Eigenschaft(AKnoten, QStringLiteral("variable")).trimmed().toLower();
  // Leaves before an id exists, so a test run checks the module, the right and the fields but does
  // not set the variable; later placeholders for it come out empty.
  if (L.Probe) {
    WfLog(L, ATitel, "info", QStringLiteral("Datensatz in %1 würde angelegt (Probelauf: nicht gespeichert)").arg(m->Id));
    return;
  }
  // The id is created before the number rules run, because they are told which record the values
  // belong to. The values then change to QVariant for those rules and back to text for
  // WfEinfuegen, picking up any number that was added.
  const QString id = NeueId();
  QVector<QPair<QString, QVariant>> mitNummer;
  for (const auto &w : werte)
    mitNummer.append({w.first, w.second});
  WfNummernRegeln(L, m->Id, id, mitNummer, true);
  werte.clear();
  for (const auto &w : mitNummer)
    werte.append({w.first, w.second.toString()});
  WfEinfuegen(L.A.Db, *m, id, L.A.S.MandantId, L.StarterLogin, WfUtc(L.A.Jetzt), werte);
  // Stores the id of the new record, so a later step can refer to it as {var:name}.
  if (!variable.isEmpty())
    L.Variablen.insert(variable, id);
  WfLog(L, ATitel, "info", QStringLiteral("Datensatz %1 in %2 angelegt").arg(id, m->Id));
}

// A task or approval row; answers its id.
QString WfAufgabeAnlegen(TWfLauf &L, const TERPWorkflowKnoten &AKnoten, const QString &ATitel, bool AFreigabe)
{
  const QString k = AKnoten.Id;
  // An approval names its person in "genehmiger" and a task in "zustaendig". Both may hold
  // placeholders, which is how a task reaches the owner of a record.
  QString login = WfErsetzen(L, L.Def.Eigenschaft(k, AFreigabe ? QStringLiteral("genehmiger") : QStringLiteral("zustaendig"))).trimmed();
  const QString rolle = WfErsetzen(L, L.Def.Eigenschaft(k, QStringLiteral("rolle"))).trimmed();
  // An approval without person and role would wait for somebody who does not exist, so it ends the
  // run. A plain task falls back to the user who started the run.
  if (login.isEmpty() && rolle.isEmpty()) {
    if (AFreigabe)
      throw TWfLaufFehler{QStringLiteral("Die Freigabe hat weder Genehmiger noch Rolle")};
    login = L.StarterLogin;
  }
  QString titel = WfErsetzen(L, L.Def.Eigenschaft(k, QStringLiteral("titel"))).trimmed();
  if (titel.isEmpty())
    titel = ATitel;
  bool ok = false;
  // Text that is not a whole number gives 3 days; numbers are held between 0 and 3650, so "-5"
  // becomes 0 and "9999" becomes 3650.
  int tage = L.Def.Eigenschaft(k, QStringLiteral("frist_tage")).trimmed().toInt(&ok);
  tage = ok ? std::clamp(tage, 0, 3650) : 3;
  const QString id = NeueId();
  // Module, record number and workflow name are copied into the task, so task lists need no look
  // at the run. The days are widened to 64 bits before multiplying: 3650 days are 315,360,000,000
  // milliseconds, more than an int holds. The row is written under the starter's login, and
  // instance_id leads WfOpEntscheiden back to the run.
  WfEinfuegen(L.A.Db, WfSchema("workflow_aufgaben"), id, L.A.S.MandantId, L.StarterLogin, WfUtc(L.A.Jetzt),
              {{QStringLiteral("title"), titel.left(500)},
               {QStringLiteral("kind"), AFreigabe ? QStringLiteral("freigabe") : QStringLiteral("aufgabe")},
               {QStringLiteral("status"), QStringLiteral("offen")},
               {QStringLiteral("assignee_login"), login},
               {QStringLiteral("assignee_role"), rolle},
               {QStringLiteral("module_id"), L.Modul},
               {QStringLiteral("record_number"), L.RecordNummer},
               {QStringLiteral("due_at_utc"), WfUtc(L.A.Jetzt + int64_t(tage) * 24 * 3600 * 1000)},
               {QStringLiteral("workflow_name"), L.WorkflowName},
               {QStringLiteral("description"), WfErsetzen(L, L.Def.Eigenschaft(k, QStringLiteral("text")))},
               {QStringLiteral("record_id"), L.RecordId},
               {QStringLiteral("instance_id"), L.InstanzId}});
  WfLog(L, ATitel, "info",
        QStringLiteral("%1 \"%2\" für %3 angelegt")
            .arg(AFreigabe ? QStringLiteral("Freigabe") : QStringLiteral("Aufgabe"), titel,
                 login.isEmpty() ? QStringLiteral("Rolle ") + rolle : login));
  return id;
}

// Types that are known but passed over with a note in the log. A type that is neither listed here
// nor handled by a branch in WfAusfuehren ends the run as unknown, so a new node type needs one of
// the two.
bool WfNichtAusgefuehrt(const QString &ATyp)
{
  for (const char *t : {"warten", "skript", "email", "webhook", "ki", "beleg_senden", "beleg_uebernehmen"})
    if (WfGleich(ATyp, t))
      return true;
  return false;
}

// Runs the graph from AKnoten (through AAusgang of it when resuming) until it ends, waits or fails.
void WfAusfuehren(TWfLauf &L, QString AKnoten)
{
  // A return leaves the loop once the run has ended or waits, with Status set beforehand. Only run
  // errors are caught below; a database error passes on to the caller.
  try {
    while (!AKnoten.isEmpty()) {
      // Stops graphs that loop. The count goes on after a wait, so a cycle through an approval is
      // limited as well.
      if (L.Schritte >= kWorkflowMaxSchritte) {
        throw TWfLaufFehler{QStringLiteral("Ablauf nach %1 Schritten abgebrochen").arg(kWorkflowMaxSchritte)};
      }
      ++L.Schritte;
      const int i = L.Def.KnotenIndex(AKnoten);
      if (i < 0)
        throw TWfLaufFehler{QStringLiteral("Eine Verbindung zeigt ins Leere (%1)").arg(AKnoten.left(64))};
      const TERPWorkflowKnoten k = L.Def.Knoten.at(i);
      TERPWorkflowKnotenTyp typ;
      // Used for the display name alone, so the result is ignored; an unknown type is dealt with
      // at the end of the chain. The title falls back from the node's own to the type's name and
      // then to the raw type.
      ERPWorkflowKnotenTyp(k.Typ, typ);
      const QString titel = k.Titel.isEmpty() ? (typ.Name.isEmpty() ? k.Typ : typ.Name) : k.Titel;
      // Set before the step runs, so that an error is logged under the node that caused it.
      // WfLaufSichern stores it as the run's current position.
      L.Titel = titel;
      // The exit the step leaves through. Only conditions and approvals name one; for all other
      // nodes it stays empty.
      QString aus;
      if (WfGleich(k.Typ, "start")) {
        WfLog(L, titel, "info", QStringLiteral("Start"));
      } else if (WfGleich(k.Typ, "bedingung")) {
        bool ja = WfBedingung(L, L.Def.Eigenschaft(k.Id, QStringLiteral("feld")), L.Def.Eigenschaft(k.Id, QStringLiteral("operator")),
                              L.Def.Eigenschaft(k.Id, QStringLiteral("wert")));
        const QString feld2 = L.Def.Eigenschaft(k.Id, QStringLiteral("feld2"));
        // The second comparison is optional and joined by "and": it is evaluated only when the
        // first held and feld2 is filled. If the first is false, a mistake in the second goes
        // unnoticed on that path.
        if (ja && !feld2.trimmed().isEmpty())
          ja = WfBedingung(L, feld2, L.Def.Eigenschaft(k.Id, QStringLiteral("operator2")), L.Def.Eigenschaft(k.Id, QStringLiteral("wert2")));
        aus = ja ? QStringLiteral("ja") : QStringLiteral("nein");
        WfLog(L, titel, "info", QStringLiteral("Bedingung: %1").arg(aus));
      } else if (WfGleich(k.Typ, "feld_setzen")) {
        WfFeldSetzen(L, k.Id, titel);
      } else if (WfGleich(k.Typ, "datensatz_anlegen")) {
        WfDatensatzAnlegen(L, k.Id, titel);
      } else if (WfGleich(k.Typ, "aufgabe")) {
        const bool warten = WfGleich(L.Def.Eigenschaft(k.Id, QStringLiteral("warten")), "ja");
        if (L.Probe) {
          WfLog(L, titel, "info", QStringLiteral("Aufgabe \"%1\" würde angelegt (Probelauf)").arg(WfErsetzen(L, L.Def.Eigenschaft(k.Id, QStringLiteral("titel")))));
        } else {
          const QString id = WfAufgabeAnlegen(L, k, titel, false);
          // With "warten" the run pauses on this node and later leaves it through the unnamed
          // exit. Otherwise the task lives on by itself and the run moves on at once.
          if (warten) {
            L.Status = QStringLiteral("wartet");
            L.WarteKnoten = k.Id;
            L.WarteAufgabe = id;
            return;
          }
        }
      } else if (WfGleich(k.Typ, "freigabe")) {
        // A test run has nobody to ask and takes the "genehmigt" exit, so what lies behind
        // "abgelehnt" is not visited.
        if (L.Probe) {
          WfLog(L, titel, "info", QStringLiteral("Freigabe gilt im Probelauf als genehmigt"));
          aus = QStringLiteral("genehmigt");
        } else {
          // An approval always pauses a real run. WfLaufSichern saves this task and node, and
          // WfOpEntscheiden resumes only if the decided task is the one saved.
          L.WarteAufgabe = WfAufgabeAnlegen(L, k, titel, true);
          L.Status = QStringLiteral("wartet");
          L.WarteKnoten = k.Id;
          return;
        }
      } else if (WfGleich(k.Typ, "notiz")) {
        WfLog(L, titel, "info", WfErsetzen(L, L.Def.Eigenschaft(k.Id, QStringLiteral("text"))));
      } else if (WfGleich(k.Typ, "ende")) {
        const QString nachricht = WfErsetzen(L, L.Def.Eigenschaft(k.Id, QStringLiteral("nachricht")));
        // Anything other than "abgebrochen", including no value at all, counts as a normal finish.
        L.Status = WfGleich(L.Def.Eigenschaft(k.Id, QStringLiteral("status")), "abgebrochen") ? QStringLiteral("abgebrochen")
                                                                                            : QStringLiteral("fertig");
        WfLog(L, titel, "info", nachricht.isEmpty() ? QStringLiteral("Ende (%1)").arg(L.Status) : nachricht);
        return;
      } else if (WfGleich(k.Typ, "ablehnen")) {
        // A refusal is a regular result: its message lands in the error text of the run, but the
        // workflow's error count does not rise, since that looks for "fehler".
        L.Status = QStringLiteral("abgelehnt");
        L.Fehlertext = WfErsetzen(L, L.Def.Eigenschaft(k.Id, QStringLiteral("meldung")));
        WfLog(L, titel, "warnung", L.Fehlertext);
        return;
      } else if (WfNichtAusgefuehrt(k.Typ)) {
        WfLog(L, titel, "hinweis",
              QStringLiteral("\"%1\" wird vom Stand-in-Server nicht ausgeführt; der Ablauf geht weiter").arg(typ.Name));
      } else {
        throw TWfLaufFehler{QStringLiteral("Unbekannter Knotentyp \"%1\"").arg(k.Typ.left(64))};
      }
      // A missing edge is not an error. If a condition yields "nein" and has no such edge, the run
      // finishes as "fertig" on that node.
      const QString weiter = L.Def.Naechster(k.Id, aus);
      if (weiter.isEmpty()) {
        L.Status = QStringLiteral("fertig");
        WfLog(L, titel, "info", QStringLiteral("Kein Nachfolger - Ablauf beendet"));
        return;
      }
      AKnoten = weiter;
    }
  } catch (const TWfLaufFehler &f) {
    // Records the reason and undoes nothing: records and tasks created by earlier steps remain.
    L.Status = QStringLiteral("fehler");
    L.Fehlertext = f.Text;
    WfLog(L, L.Titel, "fehler", f.Text);
  }
}

// The same two live states are spelled out in the SQL of WfAktiveLaeufe and WfOpLoeschen, so a
// further one has to be added there too.
bool WfBeendet(const QString &AStatus) { return AStatus != QLatin1String("laeuft") && AStatus != QLatin1String("wartet"); }

// Writes the state of a run after its steps (not for test runs).
void WfLaufSichern(TWfLauf &L)
{
  TDatenAufruf &A = L.A;
  const QString jetzt = WfUtc(A.Jetzt);
  QVector<QPair<QString, QVariant>> w{{QStringLiteral("status"), L.Status},
                                      {QStringLiteral("current_title"), L.Titel},
                                      {QStringLiteral("steps"), QString::number(L.Schritte)},
                                      {QStringLiteral("error_text"), L.Fehlertext}};
  // A waiting run gets no end time; it is set on the save that follows its last step.
  if (WfBeendet(L.Status))
    w << qMakePair(QStringLiteral("finished_at_utc"), QVariant(jetzt));
  WfAendern(A.Db, QStringLiteral("workflow_instanzen"), L.InstanzId, A.S.MandantId, A.S.Login, jetzt, w);
  TJson v = TJson::object();
  for (auto it = L.Variablen.cbegin(); it != L.Variablen.cend(); ++it)
    v[WfU(it.key())] = WfU(it.value());
  // Node and task are stored for a waiting run and cleared in every other state, so a finished run
  // cannot be resumed by a late decision. The variables are saved as a JSON object of texts, which
  // WfOpEntscheiden reads back.
  A.Db.Exec(QStringLiteral("UPDATE kiv_workflow_laeufe SET knoten = ?, aufgabe_id = ?, variablen = ?, schritte = ? WHERE tenant_id = ? AND instanz_id = ?"),
            {L.Status == QLatin1String("wartet") ? L.WarteKnoten : QString(), L.Status == QLatin1String("wartet") ? L.WarteAufgabe : QString(),
             QString::fromLatin1(JsonToAscii(v)), L.Schritte, A.S.MandantId, L.InstanzId});
  // The counter may be empty or NULL, and both count as 0 before adding one. L.WorkflowId must be
  // filled by then, or no row matches.
  if (L.Status == QLatin1String("fehler"))
    A.Db.Exec(QStringLiteral("UPDATE workflows SET error_count = CAST(COALESCE(NULLIF(error_count, ''), '0') AS INTEGER) + 1 WHERE tenant_id = ? AND id = ?"),
              {A.S.MandantId, L.WorkflowId});
}

// Reads the run's record (the caller must be allowed to see it).
void WfSatzLesen(TWfLauf &L, const QString &AModul, const QString &ARecordId, const QString &ARechte)
{
  // Used for a new run with the caller's rights and for a resumed one with the starter's, which is
  // why the rights come as a parameter. The module takes on the catalogue's spelling; "mandant" is
  // treated as unknown.
  L.Modul = AModul.trimmed();
  L.RecordId = ARecordId.trimmed();
  if (!L.Modul.isEmpty()) {
    L.Schema = ModulSchema(L.Modul);
    if (L.Schema != nullptr && WfGleich(L.Schema->Id, "mandant"))
      L.Schema = nullptr;
    if (L.Schema != nullptr)
      L.Modul = L.Schema->Id;
  }
  // Without a record the module is only a name (a run may name a module the stand-in does not
  // know); a record is read only from a module of the catalogue.
  if (L.RecordId.isEmpty())
    return;
  if (L.Schema == nullptr)
    WfUngueltig(L.Modul.isEmpty() ? QStringLiteral("Für einen Datensatz fehlt das Modul.")
                                  : QStringLiteral("Unbekanntes Modul: %1").arg(L.Modul.left(64)));
  if (!RechtEnthalten(ARechte, L.Schema->Id, QStringLiteral("ansehen")))
    throw EERPKeineBerechtigung(QStringLiteral("Keine Berechtigung: %1:ansehen").arg(L.Schema->Id));
  // The table name is taken from the catalogue entry and not from the request, as it becomes part
  // of the SQL text.
  auto q = L.A.Db.Abfrage(QStringLiteral("SELECT * FROM %1 WHERE tenant_id = ? AND id = ? AND is_deleted = 0").arg(Quote(L.Schema->Id)),
                          {L.A.S.MandantId, L.RecordId});
  if (!q->Next())
    WfUngueltig(QStringLiteral("Datensatz nicht gefunden."));
  // Secret columns are left out here, so no placeholder or condition can bring them into a log, a
  // task or another record. Names are stored in lower case to match the later lookups.
  for (int c = 0; c < q->ColumnCount(); ++c) {
    const QString n = q->ColumnName(c);
    if (!IstGeheimeSpalte(n))
      L.Satz.insert(n.toLower(), q->Text(c));
  }
  L.HatSatz = true;
  const QString nr = WfNummernSpalte(*L.Schema);
  L.RecordNummer = nr.isEmpty() ? QString() : L.Satz.value(nr);
}

void WfOpStarten(TDatenAufruf &A)
{
  WfRecht(A, "workflow", "starten");
  WfTabellen(A.Db);
  const TWfZeile z = WfZeileOderFehler(A, WfParam(A, "AWorkflowId"));
  // This start is the one place where the status "aktiv" is demanded; drafts can be tried through
  // WfOpProbelauf.
  if (z.Status != QLatin1String("aktiv"))
    WfUngueltig(QStringLiteral("Der Workflow \"%1\" ist nicht aktiv.").arg(z.Name));
  TWfLauf L{A, WfGespeicherteDefinition(A, z.Id)};
  L.WorkflowId = z.Id;
  L.WorkflowName = z.Name;
  L.WorkflowCode = z.Code;
  L.StarterId = A.S.UserId;
  L.StarterLogin = A.S.Login;
  L.StarterRechte = A.S.Rechte;
  const QString modul = WfParam(A, "AModul").trimmed();
  // Without a module in the request, the one named in the workflow's trigger applies. This comes
  // before the first write, so a missing record or right leaves no run behind.
  WfSatzLesen(L, modul.isEmpty() ? L.Def.Ausloeser.Modul : modul, WfParam(A, "ARecordId"), A.S.Rechte);
  const QString vars = WfParam(A, "AVariablen");
  if (!vars.trimmed().isEmpty()) {
    if (vars.size() > 65536)
      WfUngueltig(QStringLiteral("Die Variablen sind zu lang (höchstens 64 KiB)."));
    const std::optional<TJson> j = JsonTiefeZulaessig(QStringView(vars)) ? JsonTryParse(vars) : std::nullopt;
    if (!j || !j->is_object())
      WfUngueltig(QStringLiteral("Die Variablen sind kein JSON-Objekt."));
    // Names are put in lower case for the later lookups, and values become text whatever their
    // JSON type.
    for (auto it = j->begin(); it != j->end(); ++it)
      L.Variablen.insert(Utf8ToQString(it.key()).toLower(), JsonValueText(it.value()));
  }
  L.InstanzId = NeueId();
  const QString jetzt = WfUtc(A.Jetzt);
  // The run's row and its companion in kiv_workflow_laeufe must exist before the first step,
  // because WfLaufSichern only updates them and log lines and tasks refer to this id.
  WfEinfuegen(A.Db, WfSchema("workflow_instanzen"), L.InstanzId, A.S.MandantId, A.S.Login, jetzt,
              {{QStringLiteral("workflow_name"), z.Name},
               {QStringLiteral("module_id"), L.Modul},
               {QStringLiteral("record_number"), L.RecordNummer},
               {QStringLiteral("status"), QStringLiteral("laeuft")},
               {QStringLiteral("started_by"), A.S.Login},
               {QStringLiteral("started_at_utc"), jetzt},
               {QStringLiteral("record_id"), L.RecordId},
               {QStringLiteral("workflow_id"), z.Id},
               {QStringLiteral("workflow_code"), z.Code},
               {QStringLiteral("steps"), QStringLiteral("0")}});
  // Freezes the definition for this run. Node, task, variables and step count start with the
  // defaults from WfTabellen and are filled by WfLaufSichern.
  A.Db.Exec(QStringLiteral("INSERT INTO kiv_workflow_laeufe (instanz_id, tenant_id, definition, starter_id) VALUES (?, ?, ?, ?)"),
            {L.InstanzId, A.S.MandantId, L.Def.NachJson(), A.S.UserId});
  A.Db.Exec(QStringLiteral("UPDATE workflows SET run_count = CAST(COALESCE(NULLIF(run_count, ''), '0') AS INTEGER) + 1, last_run_at_utc = ?"
                           " WHERE tenant_id = ? AND id = ?"),
            {jetzt, A.S.MandantId, z.Id});
  WfLog(L, QString(), "info", QStringLiteral("Gestartet von %1").arg(A.S.Login));
  const QString start = L.Def.Startknoten();
  // A workflow without a start node still leaves a run with status "fehler" and a log, and the
  // call answers normally.
  if (start.isEmpty()) {
    L.Status = QStringLiteral("fehler");
    L.Fehlertext = QStringLiteral("Es fehlt der Startknoten");
    WfLog(L, QString(), "fehler", L.Fehlertext);
  } else {
    WfAusfuehren(L, start);
  }
  WfLaufSichern(L);
  WfAntwort(A, TJson{{"id", WfU(L.InstanzId)}, {"status", WfU(L.Status)}, {"schritte", L.Schritte}, {"fehler", WfU(L.Fehlertext)}});
}

// Runs the definition the client sends, saved or not, which is why the design right is asked for
// and not the right to start. Reading a record still needs the right to view its module.
// WfLaufSichern is not called, so no run, task or counter is written.
void WfOpProbelauf(TDatenAufruf &A)
{
  WfRecht(A, "workflow", "designen");
  TWfLauf L{A, WfDefinitionVomClient(WfParam(A, "ADefinitionJson"))};
  L.Probe = true;
  L.WorkflowName = QStringLiteral("Probelauf");
  L.StarterId = A.S.UserId;
  L.StarterLogin = A.S.Login;
  L.StarterRechte = A.S.Rechte;
  const QString modul = WfParam(A, "AModul").trimmed();
  WfSatzLesen(L, modul.isEmpty() ? L.Def.Ausloeser.Modul : modul, WfParam(A, "ARecordId"), A.S.Rechte);
  L.ProbeZeilen << QStringLiteral("Probelauf ohne Datenänderung%1")
                       .arg(L.HatSatz ? QStringLiteral(" mit %1 %2").arg(L.Modul, L.RecordNummer.isEmpty() ? L.RecordId : L.RecordNummer)
                                      : QStringLiteral(" ohne Datensatz"));
  const QString start = L.Def.Startknoten();
  if (start.isEmpty()) {
    L.Status = QStringLiteral("fehler");
    L.ProbeZeilen << QStringLiteral("Es fehlt der Startknoten");
  } else {
    WfAusfuehren(L, start);
  }
  L.ProbeZeilen << QStringLiteral("Ergebnis: %1 nach %2 Schritten").arg(L.Status).arg(L.Schritte);
  // The answer is plain text, one line per entry, and not JSON as in most other calls.
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName), L.ProbeZeilen.join(QLatin1Char('\n')));
}

// The column names of the query become the keys of the answer, so changing the SELECT in
// WfOpInstanzen changes what clients receive. All values are texts, the step count too.
TJson WfInstanzJson(TAbfrage &q)
{
  TJson o = TJson::object();
  for (int c = 0; c < q.ColumnCount(); ++c)
    o[WfU(q.ColumnName(c))] = WfU(q.Text(c));
  return o;
}

void WfOpInstanzen(TDatenAufruf &A)
{
  WfRecht(A, "workflow_instanzen", "ansehen");
  const QString wf = WfParam(A, "AWorkflowId").trimmed();
  const QString status = WfParam(A, "AStatus").trimmed().toLower();
  int max = A.Anfrage.ReadInteger(QStringLiteral("AMax"));
  // Zero or a negative number means 100, and larger requests are cut to 1000: 5000 gives 1000.
  max = max <= 0 ? 100 : std::min(max, 1000);
  QString sql = QStringLiteral("SELECT id, workflow_id, workflow_name, workflow_code, module_id, record_id, record_number, status,"
                               " current_title, started_by, started_at_utc, finished_at_utc, error_text, steps"
                               " FROM workflow_instanzen WHERE tenant_id = ? AND is_deleted = 0");
  QVariantList p{A.S.MandantId};
  // Each optional filter adds its condition and its value together, and the limit comes last, so
  // placeholders and values stay in the same order.
  if (!wf.isEmpty()) {
    sql += QStringLiteral(" AND workflow_id = ?");
    p << wf;
  }
  if (!status.isEmpty()) {
    sql += QStringLiteral(" AND lower(status) = ?");
    p << status;
  }
  // Start times have a resolution of one second, so rowid decides between runs started within the
  // same second, the later one first.
  sql += QStringLiteral(" ORDER BY started_at_utc DESC, rowid DESC LIMIT ?");
  p << max;
  auto q = A.Db.Abfrage(sql, p);
  TJson a = TJson::array();
  while (q->Next())
    a.push_back(WfInstanzJson(*q));
  WfAntwort(A, a);
}

// Gives back the id as stored and, if asked, the status. Runs of other tenants and deleted ones
// are reported as not found.
QString WfInstanzOderFehler(TDatenAufruf &A, const QString &AId, QString *AStatus = nullptr)
{
  auto q = A.Db.Abfrage(QStringLiteral("SELECT id, status FROM workflow_instanzen WHERE tenant_id = ? AND id = ? AND is_deleted = 0"),
                        {A.S.MandantId, AId.trimmed()});
  if (!q->Next())
    WfUngueltig(QStringLiteral("Lauf nicht gefunden."));
  if (AStatus)
    *AStatus = q->Text(1);
  return q->Text(0);
}

void WfOpProtokoll(TDatenAufruf &A)
{
  WfRecht(A, "workflow_instanzen", "ansehen");
  const QString id = WfInstanzOderFehler(A, WfParam(A, "AInstanzId"));
  // Many lines share the same second, so rowid is needed to keep them in the order in which they
  // were written.
  auto q = A.Db.Abfrage(QStringLiteral("SELECT ts_utc, node_title, level, message FROM workflow_protokoll WHERE tenant_id = ? AND instance_id = ?"
                                       " AND is_deleted = 0 ORDER BY ts_utc, rowid"),
                        {A.S.MandantId, id});
  TJson a = TJson::array();
  while (q->Next())
    a.push_back(TJson{{"ts_utc", WfU(q->Text(0))}, {"node_title", WfU(q->Text(1))}, {"level", WfU(q->Text(2))}, {"message", WfU(q->Text(3))}});
  WfAntwort(A, a);
}

void WfOpAbbrechen(TDatenAufruf &A)
{
  WfRecht(A, "workflow", "starten");
  WfTabellen(A.Db);
  QString status;
  const QString id = WfInstanzOderFehler(A, WfParam(A, "AInstanzId"), &status);
  // Refused so that an ended run keeps its result and its end time.
  if (WfBeendet(status))
    WfUngueltig(QStringLiteral("Der Lauf ist bereits beendet (%1).").arg(status));
  WfLaufBeenden(A, id, QStringLiteral("abgebrochen"), QStringLiteral("Abgebrochen von %1").arg(A.S.Login));
  const QString name = A.Db.Wert(QStringLiteral("SELECT workflow_name FROM workflow_instanzen WHERE id = ?"), {id}).value_or(QString());
  WfProtokollZeile(A, id, name, QString(), QStringLiteral("hinweis"), QStringLiteral("Abgebrochen von %1").arg(A.S.Login));
  WfAntwort(A, TJson{{"id", WfU(id)}, {"status", "abgebrochen"}});
}

// --- tasks -----------------------------------------------------------------------------------

bool WfIstZustaendig(const QString &AAssignee, const QString &ARolle, const QString &ALogin, const QStringList &ARollen)
{
  // The assignee may be a list such as "anna, ben". Empty parts are skipped, and a match on either
  // login or role is enough. With both fields empty nobody is responsible.
  for (const QString &l : AAssignee.split(QLatin1Char(',')))
    if (!l.trimmed().isEmpty() && l.trimmed().compare(ALogin, Qt::CaseInsensitive) == 0)
      return true;
  if (!ARolle.trimmed().isEmpty())
    for (const QString &r : ARollen)
      if (r.compare(ARolle.trimmed(), Qt::CaseInsensitive) == 0)
        return true;
  return false;
}

// The due date and the overdue mark are kept beside the finished JSON, because the sorting in
// WfMeineAufgaben needs them.
struct TWfAufgabe {
  TJson Json;
  bool Ueberfaellig = false;
  QString Faellig;
};

std::vector<TWfAufgabe> WfMeineAufgaben(TDatenAufruf &A, bool ANurOffene)
{
  const QStringList rollen = WfRollenVon(A.Db, A.S.UserId, A.S.MandantId);
  const QString jetzt = WfUtc(A.Jetzt);
  auto q = A.Db.Abfrage(QStringLiteral("SELECT id, kind, module_id, record_id, record_number, status, title, workflow_name, due_at_utc,"
                                       " decided_at_utc, assignee_login, assignee_role, decided_by, comment, description, instance_id"
                                       " FROM workflow_aufgaben WHERE tenant_id = ? AND is_deleted = 0%1 ORDER BY created_at_utc, rowid")
                            .arg(ANurOffene ? QStringLiteral(" AND status = 'offen'") : QString()),
                        {A.S.MandantId});
  std::vector<TWfAufgabe> l;
  while (q->Next()) {
    // The assignee can be a list and the roles belong to the user, so the choice is made here row
    // by row over the tenant's tasks. Entries of others are left out, which is why the calls built
    // on this need no right of their own.
    if (!WfIstZustaendig(q->Text(10), q->Text(11), A.S.Login, rollen))
      continue;
    TWfAufgabe a;
    a.Faellig = q->Text(8);
    // Text comparison is enough, because both values have the format of WfUtc. A decided task is
    // not overdue, however late it was.
    a.Ueberfaellig = q->Text(5) == QLatin1String("offen") && !a.Faellig.isEmpty() && a.Faellig < jetzt;
    a.Json = TJson{{"id", WfU(q->Text(0))},          {"kind", WfU(q->Text(1))},           {"module_id", WfU(q->Text(2))},
                   {"record_id", WfU(q->Text(3))},   {"record_number", WfU(q->Text(4))},  {"status", WfU(q->Text(5))},
                   {"title", WfU(q->Text(6))},       {"workflow_name", WfU(q->Text(7))},  {"due_at_utc", WfU(a.Faellig)},
                   {"decided_at_utc", WfU(q->Text(9))}, {"ueberfaellig", a.Ueberfaellig ? "1" : "0"},
                   {"assignee_login", WfU(q->Text(10))}, {"assignee_role", WfU(q->Text(11))}, {"decided_by", WfU(q->Text(12))},
                   {"comment", WfU(q->Text(13))},    {"description", WfU(q->Text(14))},   {"instance_id", WfU(q->Text(15))}};
    l.push_back(std::move(a));
  }
  // Overdue entries first, then by due date (entries without one last).
  std::stable_sort(l.begin(), l.end(), [](const TWfAufgabe &x, const TWfAufgabe &y) {
    // The comparison has to stay a consistent order. With dates x = "2024-05-01T00:00:00Z" and y
    // empty, the second test returns true and x comes first. Entries equal in every respect keep
    // the order of creation from the query, since the sort is stable.
    if (x.Ueberfaellig != y.Ueberfaellig)
      return x.Ueberfaellig;
    if (x.Faellig.isEmpty() != y.Faellig.isEmpty())
      return y.Faellig.isEmpty();
    return x.Faellig < y.Faellig;
  });
  return l;
}

void WfOpMeineAufgaben(TDatenAufruf &A)
{
  TJson a = TJson::array();
  for (TWfAufgabe &x : WfMeineAufgaben(A, A.Anfrage.ReadBoolean(QStringLiteral("ANurOffene"))))
    a.push_back(std::move(x.Json));
  WfAntwort(A, a);
}

void WfOpOffeneAufgaben(TDatenAufruf &A)
{
  // Counts through the same function as the list, so the number agrees with what WfOpMeineAufgaben
  // shows for open entries.
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName), QString::number(WfMeineAufgaben(A, true).size()));
}

// Works in a fixed order: check the decision and the user, find the waiting run, store the
// decision on the task, then continue the run. No module right is asked for; being assigned to the
// task is what entitles the user.
void WfOpEntscheiden(TDatenAufruf &A)
{
  WfTabellen(A.Db);
  const QString taskId = WfParam(A, "ATaskId").trimmed();
  const QString entscheidung = WfParam(A, "AEntscheidung").trimmed().toLower();
  const QString kommentar = WfParam(A, "AKommentar");
  if (kommentar.size() > 4000)
    WfUngueltig(QStringLiteral("Der Kommentar ist zu lang (höchstens 4000 Zeichen)."));
  auto q = A.Db.Abfrage(QStringLiteral("SELECT id, kind, status, assignee_login, assignee_role, instance_id, title FROM workflow_aufgaben"
                                       " WHERE tenant_id = ? AND id = ? AND is_deleted = 0"),
                        {A.S.MandantId, taskId});
  if (!q->Next())
    WfUngueltig(QStringLiteral("Aufgabe nicht gefunden."));
  const QString id = q->Text(0), art = q->Text(1), status = q->Text(2), instanz = q->Text(5), titel = q->Text(6);
  if (status != QLatin1String("offen"))
    WfUngueltig(QStringLiteral("Der Eintrag ist bereits entschieden."));
  const bool freigabe = art == QLatin1String("freigabe");
  // Approvals take "genehmigt" or "abgelehnt" and tasks take "erledigt". The pairing matters
  // because an approval's decision is later used as the name of the exit.
  if (entscheidung != QLatin1String("genehmigt") && entscheidung != QLatin1String("abgelehnt") && entscheidung != QLatin1String("erledigt"))
    WfUngueltig(QStringLiteral("Unbekannte Entscheidung \"%1\" (genehmigt, abgelehnt oder erledigt).").arg(entscheidung.left(40)));
  if (!freigabe && entscheidung != QLatin1String("erledigt"))
    WfUngueltig(QStringLiteral("Nur Freigaben werden genehmigt oder abgelehnt; Aufgaben werden erledigt."));
  if (freigabe && entscheidung == QLatin1String("erledigt"))
    WfUngueltig(QStringLiteral("Eine Freigabe wird genehmigt oder abgelehnt."));
  if (!WfIstZustaendig(q->Text(3), q->Text(4), A.S.Login, WfRollenVon(A.Db, A.S.UserId, A.S.MandantId)))
    throw EERPKeineBerechtigung(QStringLiteral("Dieser Eintrag ist nicht Ihnen zugewiesen."));

  // The run this entry belongs to, when it waits on exactly this entry.
  QString instStatus, gestartetVon, wfName;
  if (auto i = A.Db.Abfrage(QStringLiteral("SELECT status, started_by, workflow_name, workflow_id FROM workflow_instanzen"
                                           " WHERE tenant_id = ? AND id = ? AND is_deleted = 0"),
                            {A.S.MandantId, instanz});
      i->Next()) {
    instStatus = i->Text(0);
    gestartetVon = i->Text(1);
    wfName = i->Text(2);
  }
  QString knoten, definition, variablen, starterId;
  int schritte = 0;
  // All three must hold: the run has a stored state, it waits on this very task, and its status is
  // "wartet". Otherwise knoten stays empty, as for a task created without "warten".
  if (auto l = A.Db.Abfrage(QStringLiteral("SELECT knoten, definition, variablen, starter_id, schritte, aufgabe_id FROM kiv_workflow_laeufe"
                                           " WHERE tenant_id = ? AND instanz_id = ?"),
                            {A.S.MandantId, instanz});
      l->Next() && l->Text(5) == id && instStatus == QLatin1String("wartet")) {
    knoten = l->Text(0);
    definition = l->Text(1);
    variablen = l->Text(2);
    starterId = l->Text(3);
    schritte = int(l->Int(4));
  }
  TERPWorkflowDefinition def;
  def.AusJson(definition);
  // Four eyes: whoever started the run never decides its approval.
  if (freigabe && !knoten.isEmpty() && WfGleich(def.Eigenschaft(knoten, QStringLiteral("vier_augen")), "ja") &&
      gestartetVon.compare(A.S.Login, Qt::CaseInsensitive) == 0)
    throw EERPKeineBerechtigung(QStringLiteral("Vier-Augen-Prinzip: wer den Lauf gestartet hat, entscheidet die Freigabe nicht selbst."));

  const QString jetzt = WfUtc(A.Jetzt);
  // Stored before the run continues, so a step that fails later leaves the decision in place.
  WfAendern(A.Db, QStringLiteral("workflow_aufgaben"), id, A.S.MandantId, A.S.Login, jetzt,
            {{QStringLiteral("status"), entscheidung},
             {QStringLiteral("decided_by"), A.S.Login},
             {QStringLiteral("decided_at_utc"), jetzt},
             {QStringLiteral("comment"), kommentar}});
  // No run waits for this entry, so the decision is complete. If the task belongs to a run, that
  // run's log still gets a line.
  if (knoten.isEmpty()) {
    if (!instanz.isEmpty())
      WfProtokollZeile(A, instanz, wfName, titel, QStringLiteral("info"), QStringLiteral("%1: %2 von %3").arg(titel, entscheidung, A.S.Login));
    WfAntwort(A, TJson{{"id", WfU(id)}, {"status", WfU(entscheidung)}});
    return;
  }
  // The run goes on under the rights of the user who started it.
  TWfLauf L{A, def};
  L.InstanzId = instanz;
  L.WorkflowName = wfName;
  L.StarterId = starterId;
  L.StarterLogin = gestartetVon;
  // Read from the database now, so a right withdrawn since the start is missing for the steps that
  // follow.
  L.StarterRechte = WfRechteVon(A.Db, starterId, A.S.MandantId);
  L.Schritte = schritte;
  {
    auto i = A.Db.Abfrage(QStringLiteral("SELECT module_id, record_id, workflow_id FROM workflow_instanzen WHERE tenant_id = ? AND id = ?"),
                          {A.S.MandantId, instanz});
    if (i->Next()) {
      L.WorkflowId = i->Text(2);
      try {
        // The record may have been deleted or the starter's right to view it withdrawn while the
        // run waited. Catching this lets the decision stand and ends the run with the reason,
        // instead of refusing the call.
        WfSatzLesen(L, i->Text(0), i->Text(1), L.StarterRechte);
      } catch (const EERPServerFehler &e) {
        L.Status = QStringLiteral("fehler");
        L.Fehlertext = e.Message();
      }
    }
  }
  // Takes back what WfLaufSichern wrote; the names are already in lower case. Text that is not a
  // JSON object leaves the variables empty.
  if (const std::optional<TJson> v = JsonTryParse(variablen); v && v->is_object())
    for (auto it = v->begin(); it != v->end(); ++it)
      L.Variablen.insert(Utf8ToQString(it.key()), JsonValueText(it.value()));
  const int ki = def.KnotenIndex(knoten);
  L.Titel = ki >= 0 && !def.Knoten.at(ki).Titel.isEmpty() ? def.Knoten.at(ki).Titel : titel;
  WfLog(L, L.Titel, "info",
        QStringLiteral("%1 von %2%3").arg(entscheidung, A.S.Login, kommentar.trimmed().isEmpty() ? QString() : QStringLiteral(": ") + kommentar.trimmed()));
  if (L.Status == QLatin1String("fehler")) {
    WfLog(L, L.Titel, "fehler", L.Fehlertext);
  } else {
    L.Status = QStringLiteral("laeuft");
    // An approval leaves its node through the exit named like the decision, a finished task
    // through the unnamed one. The waiting node itself is not run again, or it would create a
    // second task.
    const QString weiter = def.Naechster(knoten, freigabe ? entscheidung : QString());
    if (weiter.isEmpty()) {
      L.Status = QStringLiteral("fertig");
      WfLog(L, L.Titel, "info", QStringLiteral("Kein Nachfolger - Ablauf beendet"));
    } else {
      WfAusfuehren(L, weiter);
    }
  }
  WfLaufSichern(L);
  WfAntwort(A, TJson{{"id", WfU(id)}, {"status", WfU(entscheidung)}, {"lauf_status", WfU(L.Status)}});
}

} // namespace

// Connects the operation names clients call with their handlers. The names belong to the interface
// and have to stay as they are; a new WfOp function can be reached only once it is listed here.
void WorkflowRegistrieren(const std::function<void(const char *, const char *, TDatenHandler)> &ARegistrieren)
{
  ARegistrieren("WorkflowService", "Liste", WfOpListe);
  ARegistrieren("WorkflowService", "Laden", WfOpLaden);
  ARegistrieren("WorkflowService", "Speichern", WfOpSpeichern);
  ARegistrieren("WorkflowService", "Aktivieren", WfOpAktivieren);
  ARegistrieren("WorkflowService", "Deaktivieren", WfOpDeaktivieren);
  ARegistrieren("WorkflowService", "Loeschen", WfOpLoeschen);
  ARegistrieren("WorkflowService", "Vorgaben", WfOpVorgaben);
  ARegistrieren("WorkflowService", "Starten", WfOpStarten);
  ARegistrieren("WorkflowService", "Probelauf", WfOpProbelauf);
  ARegistrieren("WorkflowService", "Instanzen", WfOpInstanzen);
  ARegistrieren("WorkflowService", "Protokoll", WfOpProtokoll);
  ARegistrieren("WorkflowService", "Abbrechen", WfOpAbbrechen);
  ARegistrieren("WorkflowService", "MeineAufgaben", WfOpMeineAufgaben);
  ARegistrieren("WorkflowService", "OffeneAufgaben", WfOpOffeneAufgaben);
  ARegistrieren("WorkflowService", "Entscheiden", WfOpEntscheiden);
}

} // namespace kivServer
