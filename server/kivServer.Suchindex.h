#pragma once
// The search index behind SucheService.Volltext: one trigram full-text table over the searchable
// columns of every module table, kept current by triggers on those tables, so a search looks up
// candidate rows instead of scanning every row of every module.
#include <QString>
#include <QStringList>
#include <QVector>

namespace kivServer {

class TDatenbank;
struct TModulSchema;

// The columns a search looks at: the table's own columns without the secret ones.
QStringList SuchSpalten(const TModulSchema &AModul);

// Creates the index, its triggers and its contents where they are missing or were made for
// another column set. Runs inside the schema set-up's transaction.
void SuchindexAnlegen(TDatenbank &ADb);

// Indexes the rows a writer left pending (TSuchindexStapel::Spaeter), oldest first: at most AMax
// rows when AMax > 0, else all. Each row gets its text from its current values, as the triggers
// would make it; rows deleted meanwhile are gone from the index already. Answers how many rows
// are still pending. Every search runs this first, so its hits stay exactly those of the
// triggers; the server also runs it when idle and at its start.
qlonglong SuchindexNachholen(TDatenbank &ADb, qlonglong AMax = 0);

// Writes the index rows of many new rows of one module at once. While it lives, the module's
// insert trigger leaves the index alone (a marker row inside the writer's transaction, which no
// other connection ever sees); `Abschliessen` then indexes the rows in a few set-wise statements
// in key order, which costs a fraction of one trigger run per row. A writer that fails before
// `Abschliessen` is rolled back with its transaction, marker included.
class TSuchindexStapel {
public:
  // When the texts of the new rows are written.
  enum class TArt {
    Sofort, // by `Abschliessen`
    // `Abschliessen` writes only the key rows of the `Neu` rows and records their key range as
    // pending, in the writer's transaction; their texts follow with `SuchindexNachholen`.
    Spaeter
  };
  // ASpalten: the columns a writer of `Neu` rows fills, in the order of the values it gives;
  // the module's other columns are empty in those rows.
  TSuchindexStapel(TDatenbank &ADb, const TModulSchema &AModul, const QStringList &ASpalten = {}, TArt AArt = TArt::Sofort);
  ~TSuchindexStapel();
  TSuchindexStapel(const TSuchindexStapel &) = delete;
  TSuchindexStapel &operator=(const TSuchindexStapel &) = delete;
  // A row the writer inserted with these values (in the order of ASpalten): its text is made
  // here, as the trigger would make it, so the row is not read back (`Spaeter`: no values needed).
  void Neu(const QString &AId, const QStringList &AWerte = {});
  // Indexes the rows given to `Neu` and the rows with the ids given here, which are read back
  // (rows that were already indexed get their text anew).
  void Abschliessen(const QStringList &AIds = {});

private:
  void MarkeEntfernen();
  bool NeueSchreiben();
  void NachIdsSchreiben(const QStringList &AIds);
  TDatenbank &FDb;
  const TModulSchema &FModul;
  TArt FArt;
  bool FOffen = false;
  QVector<int> FTextSpalten; // per search column its place in the writer's values, or -1
  QVector<QPair<QString, QString>> FNeu; // id, text
};

// While it lives, the connection runs no triggers at all, provided the only triggers on ATabelle
// are the search index's; otherwise it changes nothing. For a bulk writer that inserts new rows
// into ATabelle and hands them to a TSuchindexStapel: the index's insert trigger, even paused,
// costs a trigger run per row. Nothing but those inserts may run on the connection meanwhile.
class TSuchindexOhneTrigger {
public:
  TSuchindexOhneTrigger(TDatenbank &ADb, const QString &ATabelle);
  ~TSuchindexOhneTrigger();
  TSuchindexOhneTrigger(const TSuchindexOhneTrigger &) = delete;
  TSuchindexOhneTrigger &operator=(const TSuchindexOhneTrigger &) = delete;
  bool Aktiv() const { return FAktiv; }

private:
  TDatenbank &FDb;
  bool FAktiv = false;
};

// The FTS5 query for a literal substring: every distinct trigram of it, quoted (quotes doubled)
// and all required, so it names a superset of the rows holding the substring; an empty string
// when the text is too short for trigrams and the caller must scan.
QString SuchindexAusdruck(const QString &AText);

} // namespace kivServer
