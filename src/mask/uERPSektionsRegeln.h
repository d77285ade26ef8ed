#pragma once
// Sections of a mask without any control: the tree the section menu shows for the layout's
// section paths and the visibility rules stored with the menu. Everything here is a pure
// function of its arguments, so the rules can be checked by tables; the detail frame applies
// them to its menu.
//
// Rule texts come from stored layouts, so they are only ever compared, never run: a rule is
// "field=values", "field!=values" or "obj:objectid=values", values separated by "|".
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "controls/uERPDetailLayout.h"

// Members of a JSON object text (the menu's rules in `Optionen`, its icons in `Glyph`) by section
// path. Text that is blank, not JSON or not an object gives an empty table; members whose value
// is no string count as absent.
using TSektionsTabelle = QHash<QString, QString>;
TSektionsTabelle SektionsTabelleAusJson(const QString &AText);

// The first object of control type "sektionsmenu", or -1.
int SektionsmenuIndex(const TERPFieldLayoutArray &ALayout);

// The rule of a section path: the member named by the path (exactly) in the first section
// menu's `Optionen`; empty when there is none.
QString SektionsRegel(const TERPFieldLayoutArray &ALayout, const QString &APfad);

// Current value of a field by runtime key (the value being edited, else the stored one).
using TSektionsFeldwert = std::function<QString(const QString &AKey)>;

// True when the section of a rule is visible. The empty rule and a rule without "=" are always
// true. Comparisons trim both sides and ignore case. In the "obj:" form empty values are dropped
// (no value left: true), and an object id the layout does not contain leaves the section visible;
// in the field forms an empty value between two "|" matches an empty field.
bool SektionsRegelErfuellt(const QString &ARegel, const TERPFieldLayoutArray &ALayout,
                           const TSektionsFeldwert &AFeldwert);

// --- the section tree ---------------------------------------------------------------------------
struct TSektionsKnoten {
  QString Pfad;         // node path: the trimmed parts up to this node joined by "/"
  QString Teil;         // the last part (untranslated), the node's caption
  int Eltern = -1;      // index of the parent node, -1 at the top level
  QVector<int> Kinder;  // indexes of the child nodes in the order they were created
};

struct TSektionsBaum {
  QVector<TSektionsKnoten> Knoten;  // in creation order; a parent always comes before its children
  QVector<int> Wurzeln;             // top-level nodes in order
  // For each given path, the node its last part led to (-1 for a path without any part).
  QVector<int> Endknoten;
};

// Splits every path at "/", skips blank parts, trims the others and walks down from the top
// level, reusing a node whose path equals the grown path (ignoring case) and creating one
// otherwise. "A", "A/B" and "A//B" give one node A with one child B.
TSektionsBaum SektionsBaumAufbauen(const QStringList &APfade);
