#pragma once
// The glyph store: SVG documents by full key "KRSVG_" + collection + "__" + short name.
// For now it holds a small interim set of drawings in the collections RibbonIconsColor and
// RibbonIconsWhite; the full store replaces this table behind the same two routines.
// Every colour document draws its main strokes in "#2F3B46" and its accents in "currentColor".
#include <QString>
#include <QStringList>

namespace kivRibbon {

// The document under AKey (exact, case-sensitive); empty for an empty or unknown key.
QString GetGlyphSvg(const QString &AKey);
// Appends every short name of the store, each once, sorted case-insensitively. Null is ignored.
void ListGlyphNames(QStringList *AList);

}  // namespace kivRibbon
