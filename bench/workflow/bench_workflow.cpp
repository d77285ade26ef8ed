// Times of the workflow model and service, measured in process: the gap check at 500 and 2,000
// nodes (it walks each node's own edges, so the ratio should be about 4), and saving a 2,000-node
// definition with the server's check and reading it back (client text, server call, answer read;
// target at most 200 ms). Run by hand (taskset -c N for one core); never part of ctest.
#include "kivServer.Datenbank.h"
#include "kivServer.Dienste.h"

#include "platform/remoting/kivRemoting.Message.h"
#include "platform/rtl/Json.h"
#include "workflow/model/uERPWorkflowDef.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// A graph of ANodes nodes: a start, then a chain of conditions, approvals and steps whose second
// outputs jump ahead, and an end; about 1.3 edges per node, no gaps.
TERPWorkflowDefinition BenchWfGraph(int ANodes)
{
  TERPWorkflowDefinition d;
  d.Ausloeser.Modul = QStringLiteral("kunden");
  d.Ausloeser.Ereignis = QStringLiteral("manuell");
  const char *typen[] = {"bedingung", "feld_setzen", "freigabe", "notiz", "aufgabe", "webhook"};
  for (int i = 0; i < ANodes; ++i) {
    // The first and last node override the cycle of types, so there is one start and one end. Node
    // 6 is the first "bedingung", since node 0 is the start.
    const QString typ = i == 0 ? QStringLiteral("start") : i == ANodes - 1 ? QStringLiteral("ende") : QLatin1String(typen[i % 6]);
    // Twenty nodes to a row: node 45 lies in column 5 of row 2, at 1100, 200.
    d.Knoten.append({QStringLiteral("k%1").arg(i), typ, QStringLiteral("Schritt %1").arg(i), (i % 20) * 220, (i / 20) * 100,
                     {{QStringLiteral("feld"), QStringLiteral("city")}, {QStringLiteral("wert"), QStringLiteral("Wert %1").arg(i)}}});
  }
  // Stops before the last node, so the end has no outgoing edge.
  for (int i = 0; i + 1 < ANodes; ++i) {
    const QString typ = d.Knoten.at(i).Typ;
    const QString von = d.Knoten.at(i).Id, nach = d.Knoten.at(i + 1).Id;
    // Capped at the last node, so late jumps lead to the end. With 500 nodes, node 498 is a
    // condition and both its outputs go to node 499.
    const QString weit = d.Knoten.at(std::min(i + 7, ANodes - 1)).Id;
    if (typ == QLatin1String("bedingung")) {
      d.Kanten.append({von, nach, QStringLiteral("ja")});
      d.Kanten.append({von, weit, QStringLiteral("nein")});
    } else if (typ == QLatin1String("freigabe")) {
      d.Kanten.append({von, nach, QStringLiteral("genehmigt")});
      d.Kanten.append({von, weit, QStringLiteral("abgelehnt")});
    } else {
      d.Kanten.append({von, nach, QString()});
    }
  }
  return d;
}

// Returns the shortest of the runs in milliseconds, which keeps out disturbance by other
// processes. AArbeit runs every time, so its side effects must bear repetition.
template <typename F> double BenchWfBest(int AWiederholungen, F &&AArbeit)
{
  double best = 1e18;
  for (int r = 0; r < AWiederholungen; ++r) {
    QElapsedTimer t;
    t.start();
    AArbeit();
    best = std::min(best, double(t.nsecsElapsed()) / 1e6);
  }
  return best;
}

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  const TERPWorkflowDefinition klein = BenchWfGraph(500), gross = BenchWfGraph(2000);
  // Both graphs must be free of gaps before anything is timed; this also fixes the sum n below at
  // zero.
  if (!klein.Pruefen().isEmpty() || !gross.Pruefen().isEmpty()) {
    fprintf(stderr, "Der Vergleichsgraph hat Lücken\n");
    return 1;
  }
  // Collects the sizes of the results so that the timed calls have a visible use; it decides the
  // exit code at the end.
  size_t n = 0;
  const double t500 = BenchWfBest(50, [&] { n += size_t(klein.Pruefen().size()); });
  const double t2000 = BenchWfBest(50, [&] { n += size_t(gross.Pruefen().size()); });
  printf("Pruefen  500 Knoten: %8.3f ms\n", t500);
  printf("Pruefen 2000 Knoten: %8.3f ms  (Verhältnis %.2f, linear wäre 4)\n", t2000, t2000 / t500);

  QTemporaryDir ordner;
  // Declared after the folder and before the services, so that the services are destroyed first
  // and the folder last.
  auto db = std::make_unique<kivServer::TDatenbank>(ordner.path() + QStringLiteral("/w.db"));
  kivServer::DatenbankInitialisieren(*db, QStringLiteral("admin"), QStringLiteral("admin-Passwort"));
  auto dienste = std::make_unique<kivServer::TDienste>(*db);
  // Sends one WorkflowService call and returns its "Result" text. It carries no user or password,
  // only the client id, so it may be called only after the login below.
  const auto rufen = [&](const char *AOp, std::vector<kivRemoting::TParameter> AP) {
    kivRemoting::TMessage m;
    m.InitializeRequest(QStringLiteral("kivERP"), QStringLiteral("WorkflowService"), QLatin1String(AOp));
    m.ClientId = QStringLiteral("bench");
    for (auto &p : AP)
      m.Write(p.Name, p.Value);
    return dienste->Ausfuehren(m).ReadString(QStringLiteral("Result"));
  };
  {
    // Logs in under the same client id that rufen uses.
    kivRemoting::TMessage m;
    m.InitializeRequest(QStringLiteral("kivERP"), QStringLiteral("LoginService"), QStringLiteral("Login"));
    m.ClientId = QStringLiteral("bench");
    m.Write(QStringLiteral("AUserName"), QStringLiteral("admin"));
    m.Write(QStringLiteral("APassword"), QStringLiteral("admin-Passwort"));
    dienste->Ausfuehren(m);
  }
  // Kept outside the timed work: the first save sends an empty id, and later rounds send the id
  // from the previous answer. The loading below needs the last one.
  QString id;
  int version = 0;
  // NachJson runs inside the timed work, so the time includes writing the definition as text on
  // the client side.
  const double tSpeichern = BenchWfBest(10, [&] {
    const QString antwort = rufen("Speichern", {{QStringLiteral("AId"), id}, {QStringLiteral("ACode"), QString()},
                                                {QStringLiteral("AName"), QStringLiteral("Gross")},
                                                {QStringLiteral("ADefinitionJson"), gross.NachJson()},
                                                {QStringLiteral("AStatus"), QStringLiteral("aktiv")}});
    const std::optional<TJson> j = JsonTryParse(antwort);
    id = j ? JsonMemberText(*j, QStringLiteral("id")) : QString();
    version = j ? JsonMemberText(*j, QStringLiteral("version")).toInt() : 0;
  });
  TERPWorkflowDefinition zurueck;
  const double tLaden = BenchWfBest(10, [&] {
    const std::optional<TJson> j = JsonTryParse(rufen("Laden", {{QStringLiteral("AId"), id}}));
    // An answer that cannot be parsed gives an empty text here, which the comparison after the
    // loop then reports.
    zurueck.AusJson(j ? JsonMemberText(*j, QStringLiteral("definition_json")) : QString());
  });
  // Compares the written texts, which covers whatever NachJson writes without comparing nodes and
  // edges one by one.
  if (zurueck.NachJson() != gross.NachJson()) {
    fprintf(stderr, "Der gespeicherte Workflow kommt anders zurück\n");
    return 1;
  }
  printf("Speichern 2000 Knoten (NachJson, Prüfung, Schreiben, Antwort): %8.3f ms  (Version %d)\n", tSpeichern, version);
  printf("Laden 2000 Knoten (Lesen, Antwort, AusJson):                   %8.3f ms\n", tLaden);
  // Adds the best save and the best load. The target is only printed; missing it does not change
  // the exit code.
  printf("Hin und zurück:                                                %8.3f ms  (Ziel höchstens 200 ms)\n", tSpeichern + tLaden);
  return n == 0 ? 0 : 1;
}
