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

// Writes the index rows of many new rows of one module at once. While it lives, the module's
// insert trigger leaves the index alone (a marker row inside the writer's transaction, which no
// other connection ever sees); `Abschliessen` then indexes the given rows in a few set-wise
// statements in key order, which costs a fraction of one trigger run per row. A writer that
// fails before `Abschliessen` is rolled back with its transaction, marker included.
class TSuchindexStapel {
public:
  TSuchindexStapel(TDatenbank &ADb, const TModulSchema &AModul);
  ~TSuchindexStapel();
  TSuchindexStapel(const TSuchindexStapel &) = delete;
  TSuchindexStapel &operator=(const TSuchindexStapel &) = delete;
  // Indexes the rows with these ids (rows that were already indexed get their text anew).
  void Abschliessen(const QStringList &AIds);

private:
  void MarkeEntfernen();
  TDatenbank &FDb;
  const TModulSchema &FModul;
  bool FOffen = false;
};

// The FTS5 query for a literal substring (quotes doubled), or an empty string when the text is
// too short for trigrams and the caller must scan.
QString SuchindexAusdruck(const QString &AText);

} // namespace kivServer
