#pragma once
// The search index behind SucheService.Volltext: one trigram full-text table over the searchable
// columns of every module table, kept current by triggers on those tables, so a search looks up
// candidate rows instead of scanning every row of every module.
#include <QString>
#include <QStringList>

namespace kivServer {

class TDatenbank;
struct TModulSchema;

// The columns a search looks at: the table's own columns without the secret ones.
QStringList SuchSpalten(const TModulSchema &AModul);

// Creates the index, its triggers and its contents where they are missing or were made for
// another column set. Runs inside the schema set-up's transaction.
void SuchindexAnlegen(TDatenbank &ADb);

// The FTS5 query for a literal substring (quotes doubled), or an empty string when the text is
// too short for trigrams and the caller must scan.
QString SuchindexAusdruck(const QString &AText);

} // namespace kivServer
