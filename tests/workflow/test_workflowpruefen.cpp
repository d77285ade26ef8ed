// The gap check of workflow definitions: every rule as a table of definition -> messages.
#include "workflow/model/uERPWorkflowDef.h"

#include <gtest/gtest.h>

#include "common/kivTestPrint.h"

namespace {

// One row of the table: Name is printed when the row fails, Json is read as UTF-8, and Meldungen
// holds the expected messages in the order in which Pruefen must give them. An empty list stands
// for a definition without gaps.
struct TWfpFall {
  const char *Name;
  const char *Json;
  QStringList Meldungen;
};

// Joining makes order and repetition part of the comparison: two dangling edges must give the same
// sentence twice. An empty list becomes an empty text.
QString WfpText(const QStringList &AListe) { return AListe.join(QStringLiteral(" | ")); }

} // namespace

TEST(WorkflowPruefen, RegelnInIhrerReihenfolge)
{
  const QString nachfolger = QStringLiteral("Knoten \"Start\" hat keinen Nachfolger");
  // Node messages come in model order, and they stand before the one on a missing start node,
  // which in turn stands before those of the trigger. Several rows vary the letter case of types,
  // ids and events: an edge from S to E, for instance, must find the nodes s and e.
  const TWfpFall faelle[] = {
      {"neuer Workflow des Designers",
       R"({"ausloeser":{"ereignis":"angelegt"},"knoten":[{"id":"k1","typ":"start","titel":"Start","x":60,"y":120}]})",
       {nachfolger, "Der Auslöser braucht ein Modul"}},
      {"leere Definition", "", {"Es fehlt der Startknoten", "Der Auslöser hat kein Ereignis", "Der Auslöser braucht ein Modul"}},
      {"leeres Objekt: Ereignis manuell", "{}", {"Es fehlt der Startknoten"}},
      {"leerer Titel",
       R"({"ausloeser":{"modul":"m"},"knoten":[{"id":"s","typ":"start"},{"id":"a","typ":"notiz"}],"kanten":[{"von":"s","nach":"a"}]})",
       {"Knoten \"\" hat keinen Nachfolger"}},
      {"unbekannter Typ",
       R"({"knoten":[{"id":"s","typ":"start","titel":"S"},{"id":"x","typ":"xyz","titel":"A"}],"kanten":[{"von":"s","nach":"x"}]})",
       {"Knoten \"A\": unbekannter Typ xyz", "Knoten \"A\" hat keinen Nachfolger"}},
      {"Bedingung nur mit ja",
       R"({"knoten":[{"id":"s","typ":"start"},{"id":"b","typ":"bedingung","titel":"B"},{"id":"e","typ":"ende"}],"kanten":[{"von":"s","nach":"b"},{"von":"b","nach":"e","ausgang":"ja"}]})",
       {"Knoten \"B\": Ausgang \"nein\" ist nicht verbunden"}},
      {"eine unbenannte Kante bedient beide Ausgaenge",
       R"({"knoten":[{"id":"s","typ":"start"},{"id":"b","typ":"freigabe","titel":"B"},{"id":"e","typ":"ende"}],"kanten":[{"von":"s","nach":"b"},{"von":"b","nach":"e"}]})",
       {}},
      {"Freigabe vor dem Speichern",
       R"({"ausloeser":{"vor_speichern":"ja"},"knoten":[{"id":"s","typ":"start"},{"id":"f","typ":"Freigabe","titel":"OK"},{"id":"e","typ":"ende"}],"kanten":[{"von":"s","nach":"f"},{"von":"f","nach":"e"}]})",
       {"Knoten \"OK\" (Freigabe) ist vor dem Speichern nicht erlaubt"}},
      {"dieselbe Freigabe ohne vor_speichern",
       R"({"ausloeser":{"vor_speichern":"nein"},"knoten":[{"id":"s","typ":"start"},{"id":"f","typ":"freigabe","titel":"OK"},{"id":"e","typ":"ende"}],"kanten":[{"von":"s","nach":"f"},{"von":"f","nach":"e"}]})",
       {}},
      {"ende und ablehnen brauchen keinen Nachfolger",
       R"({"ausloeser":{"vor_speichern":true},"knoten":[{"id":"s","typ":"start"},{"id":"a","typ":"ABLEHNEN","titel":"A"},{"id":"e","typ":"Ende","titel":"E"}],"kanten":[{"von":"s","nach":"a"}]})",
       {}},
      {"Zeitplan in anderer Schreibung ohne Modul", R"({"ausloeser":{"ereignis":"Zeitplan"},"knoten":[{"id":"s","typ":"ende"},{"id":"t","typ":"start"}],"kanten":[{"von":"t","nach":"s"}]})", {}},
      {"manuell ohne Modul", R"({"ausloeser":{"ereignis":"manuell","modul":""},"knoten":[{"id":"s","typ":"start"},{"id":"e","typ":"ende"}],"kanten":[{"von":"S","nach":"E"}]})", {}},
      {"Modul aus Leerzeichen gilt als gesetzt",
       R"({"ausloeser":{"ereignis":"angelegt","modul":"  "},"knoten":[{"id":"s","typ":"start"},{"id":"e","typ":"ende"}],"kanten":[{"von":"s","nach":"e"}]})",
       {}},
      {"Ereignis aus Leerzeichen fehlt, leeres Modul auch",
       R"({"ausloeser":{"ereignis":" \t ","modul":""},"knoten":[{"id":"s","typ":"start"},{"id":"e","typ":"ende"}],"kanten":[{"von":"s","nach":"e"}]})",
       {"Der Auslöser hat kein Ereignis", "Der Auslöser braucht ein Modul"}},
      {"zwei Kanten von geloeschten Knoten",
       R"({"knoten":[{"id":"s","typ":"start"},{"id":"e","typ":"ende"}],"kanten":[{"von":"s","nach":"e"},{"von":"weg","nach":"e"},{"von":"s","nach":"fort"}]})",
       {"Eine Verbindung zeigt ins Leere", "Eine Verbindung zeigt ins Leere"}},
      {"zwei Startknoten",
       R"({"knoten":[{"id":"s","typ":"start"},{"id":"t","typ":"START"},{"id":"e","typ":"ende"}],"kanten":[{"von":"s","nach":"e"},{"von":"t","nach":"e"}]})",
       {"Nur ein Startknoten ist erlaubt"}},
      {"eine benannte Kante ist kein Nachfolger fuer einen einfachen Ausgang",
       R"({"knoten":[{"id":"s","typ":"start","titel":"Start"},{"id":"e","typ":"ende"}],"kanten":[{"von":"s","nach":"e","ausgang":"ja"}]})",
       {nachfolger}},
      {"eine Kante ohne Ziel ist kein Nachfolger",
       R"({"knoten":[{"id":"s","typ":"start","titel":"Start"}],"kanten":[{"von":"s","nach":""}]})",
       {nachfolger, "Eine Verbindung zeigt ins Leere"}},
      {"Regeln je Knoten in Modellreihenfolge",
       R"({"ausloeser":{"vor_speichern":"ja","ereignis":"angelegt"},"knoten":[{"id":"a","typ":"aufgabe","titel":"T1"},{"id":"b","typ":"bedingung","titel":"B"},{"id":"q","typ":"qq","titel":"Q"}]})",
       {"Knoten \"T1\" (Aufgabe) ist vor dem Speichern nicht erlaubt", "Knoten \"T1\" hat keinen Nachfolger",
        "Knoten \"B\": Ausgang \"ja\" ist nicht verbunden", "Knoten \"B\": Ausgang \"nein\" ist nicht verbunden",
        "Knoten \"Q\": unbekannter Typ qq", "Knoten \"Q\" hat keinen Nachfolger", "Es fehlt der Startknoten",
        "Der Auslöser braucht ein Modul"}},
      {"Titel mit Prozentzeichen bleibt wie er ist",
       R"({"knoten":[{"id":"s","typ":"start","titel":"%s %1 100%"}]})",
       {"Knoten \"%s %1 100%\" hat keinen Nachfolger"}},
  };
  for (const TWfpFall &f : faelle) {
    TERPWorkflowDefinition d;
    // An empty text and an empty object differ: after the empty text the event is missing and both
    // trigger messages follow, whereas {} falls back to the event manuell, which needs no module.
    d.AusJson(QString::fromUtf8(f.Json));
    // This snapshot is compared again after the check, so Pruefen has to leave the definition
    // unchanged down to its JSON text.
    const QString vorher = d.NachJson();
    EXPECT_EQ(WfpText(d.Pruefen()), WfpText(f.Meldungen)) << f.Name;
    EXPECT_EQ(d.NachJson(), vorher) << f.Name;
  }
}

// The check walks each node's own edges; on a large graph it must give the same messages as the
// rules read one by one with the model's own look-ups.
TEST(WorkflowPruefen, GrosserGraphWieEinzelregeln)
{
  TERPWorkflowDefinition d;
  // With event and module both set the trigger adds no message, and the loop below makes exactly
  // one start node. The expected list therefore needs just the node and edge rules.
  d.Ausloeser.Ereignis = "angelegt";
  d.Ausloeser.Modul = "artikel";
  const QStringList typen = {"bedingung", "freigabe", "notiz", "ende", "aufgabe", "xyz"};
  // Node 0 is the start; the others take their type from i modulo 6, so 1 is freigabe, 5 is xyz
  // and 6 is bedingung. Ids are written with K but the edges use k, so the look-ups must ignore
  // case.
  for (int i = 0; i < 600; ++i)
    d.Knoten.append({QString("K%1").arg(i), i == 0 ? QString("start") : typen.at(i % typen.size()), QString("T%1").arg(i), 0, 0, {}});
  for (int i = 0; i < 900; ++i) {
    // Sources reach 649 and targets 619 while the nodes end at 599, so some edges dangle on
    // purpose: i = 86 gives the missing source 602, i = 47 the missing target 611.
    const int von = (i * 7) % 650;
    // Edge 1 leaves k7, a freigabe node, through GENEHMIGT. K0 gets edges just from i = 0 and i =
    // 650, both named ja, so the start node counts as having no successor.
    const QString aus = i % 5 == 0 ? QString("ja") : i % 5 == 1 ? QString("GENEHMIGT") : QString();
    d.Kanten.append({QString("k%1").arg(von), QString("k%1").arg((i * 13) % 620), aus});
  }
  QStringList erwartet;
  for (const TERPWorkflowKnoten &k : d.Knoten) {
    TERPWorkflowKnotenTyp t;
    // For xyz the look-up fails and the loop still goes on, so such a node can be reported twice:
    // for its type and for a missing successor.
    if (!ERPWorkflowKnotenTyp(k.Typ, t))
      erwartet << QString("Knoten \"%1\": unbekannter Typ %2").arg(k.Titel, k.Typ);
    const bool verzweigt = t.Ausgaenge.contains('|');
    // The exact comparison with ende is enough because the types above are generated in lower
    // case; ablehnen, which the table exempts too, does not occur in this graph.
    if (k.Typ != "ende" && d.Naechster(k.Id, "").isEmpty() && !verzweigt)
      erwartet << QString("Knoten \"%1\" hat keinen Nachfolger").arg(k.Titel);
    if (verzweigt)
      for (const QString &a : t.Ausgaenge.split('|'))
        if (d.Naechster(k.Id, a).isEmpty())
          erwartet << QString("Knoten \"%1\": Ausgang \"%2\" ist nicht verbunden").arg(k.Titel, a);
  }
  // An edge gives one message even when both of its ends are missing, and edge messages follow
  // those of the nodes.
  for (const TERPWorkflowKante &k : d.Kanten)
    if (d.KnotenIndex(k.Von) < 0 || d.KnotenIndex(k.Nach) < 0)
      erwartet << "Eine Verbindung zeigt ins Leere";
  const QStringList m = d.Pruefen();
  // The 100 xyz nodes (5, 11, up to 599) give 100 messages by themselves, so a larger count shows
  // that another rule fired as well and that the comparison below is not one of two empty lists.
  EXPECT_GT(m.size(), 100);
  EXPECT_EQ(m, erwartet);
}
