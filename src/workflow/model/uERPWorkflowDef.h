#pragma once
// Workflow definitions: the graph of typed nodes joined by edges through named outputs, plus the
// trigger that tells the server when to start it; its JSON text (version 1), the catalogue of
// node types with their properties and defaults and the catalogue of trigger events. The
// catalogue is the vocabulary client and server share: type codes, property keys, option keys
// and defaults are the values the server interprets; names, groups, captions and hints are German
// translation keys that only the windows translate.
//
// QtCore only: the stand-in server reads, checks and writes definitions with the same code.
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// One stored property of a node; the value is always text.
struct TERPNameWert {
  QString Name;
  QString Wert;
};

// One node. Ids are compared without regard to case everywhere.
struct TERPWorkflowKnoten {
  QString Id;
  QString Typ;    // type code of the catalogue
  QString Titel;  // the user's caption; may be empty
  int32_t X = 0;  // top left corner in canvas units
  int32_t Y = 0;
  QList<TERPNameWert> Eigenschaften;  // stored order; an absent key takes its default
};

// One edge; Ausgang is empty for the single unnamed output.
struct TERPWorkflowKante {
  QString Von;
  QString Nach;
  QString Ausgang;
};

// The trigger.
struct TERPWorkflowAusloeser {
  QString Modul;      // module id (server table) whose records start the workflow
  QString Ereignis;   // trigger event key
  QString Feld;       // column of "feld_geaendert" and "status"
  QString Wert;       // value of "status"
  QString Bedingung;  // free condition text for the server
  QString Zeitplan;   // schedule text of "zeitplan"
  bool VorSpeichern = false;  // runs before the record is saved (and may refuse the save)
  QString Belegart;   // document type of "beleg_uebernommen"
};

// One property definition of a node type.
struct TERPWorkflowEigenschaft {
  QString Name;          // property key
  QString Beschriftung;  // German caption
  // Editor kind: "feld", "liste", "text", "memo", "ja_nein", "zahl", "login", "rolle", "modul",
  // "regel" or "skript".
  QString Art;
  QString Optionen;  // "liste" only: "key=caption" entries joined by "|"
  QString Vorgabe;   // default; empty when none
  QString Hinweis;   // German hint; may be empty
};

// One node type of the catalogue.
struct TERPWorkflowKnotenTyp {
  QString Code;
  QString Name;    // German display name
  QString Gruppe;  // German palette group
  QString Glyph;   // glyph store name
  uint32_t Farbe = 0;  // ARGB
  QString Ausgaenge;   // output names joined by "|"; empty: one unnamed output
  bool VorSpeichern = false;  // allowed in a workflow that runs before saving
  QList<TERPWorkflowEigenschaft> Eigenschaften;  // in the inspector's order
};

// The 16 node types in catalogue order. Built once from the compiled-in catalogue on first use
// (thread-safe: the server reads it from its request threads) and never changed afterwards.
const QList<TERPWorkflowKnotenTyp> &ERPWorkflowKnotenTypen();
// The first type whose code equals ACode ignoring case; false and a cleared record on a miss.
bool ERPWorkflowKnotenTyp(const QString &ACode, TERPWorkflowKnotenTyp &ATyp);
// The 8 trigger events as "key=caption", in catalogue order.
QStringList ERPWorkflowEreignisse();
// The comparison choices of conditions ("gleich=ist gleich|...").
QString ERPWorkflowVergleiche();

class TERPWorkflowDefinition {
public:
  TERPWorkflowAusloeser Ausloeser;
  QList<TERPWorkflowKnoten> Knoten;
  QList<TERPWorkflowKante> Kanten;
  QString Beschreibung;
  QString Variablen;  // free text for the server; neither parsed nor checked here

  // "k" and the first 8 hexadecimal digits of a new GUID, lower case (k3f2504e0).
  static QString NeueId();
  // The same, drawn again while the id is already used by a node of ADef.
  static QString NeueId(const TERPWorkflowDefinition &ADef);

  // Replaces the whole content by the definition read from AJsonText. Never raises: empty text,
  // text that is no JSON (or nested too deep) and a top value that is not an object give an
  // empty definition (trigger event empty; the default "manuell" applies only to an object).
  // Unknown types and keys, duplicate ids and dangling edges are kept as read.
  void AusJson(const QString &AJsonText);
  // The JSON text: compact, pure ASCII (\u escapes above 127), keys in the format's order.
  QString NachJson() const;

  // Index of the first node whose id equals AId ignoring case; -1 when none.
  int KnotenIndex(const QString &AId) const;
  // Effective value of a node property: the first stored value of that key (even when empty),
  // else ADefault when not empty, else the catalogue default of the node's type.
  QString Eigenschaft(const QString &AKnotenId, const QString &AName, const QString &ADefault = QString()) const;
  // Id of the first node of type "start"; empty when none.
  QString Startknoten() const;
  // Target of the first edge from AKnotenId through AAusgang; an unnamed edge serves every
  // named output when no edge of that name exists. Empty when none.
  QString Naechster(const QString &AKnotenId, const QString &AAusgang) const;
  // The gaps of the graph as German messages in the order the rules find them; empty when none.
  QStringList Pruefen() const;
};
