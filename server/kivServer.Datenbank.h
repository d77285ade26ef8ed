#pragma once
// The server's SQLite store: a thin wrapper over one connection (prepared statements, one
// transaction per call), the schema of system and module tables, and the start-up data that
// --init writes.
#include <QString>
#include <QStringList>
#include <QVector>
#include <QVariant>

#include <memory>
#include <optional>

#include "platform/rtl/Exception.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kivServer {

KIV_DECLARE_EXCEPTION(EDatenbankFehler, Exception)

// One prepared statement. Values are bound by position (1-based) and always as parameters;
// a null QVariant binds SQL NULL.
class TAbfrage {
public:
  TAbfrage(sqlite3 *ADb, const QString &ASql);
  ~TAbfrage();
  TAbfrage(const TAbfrage &) = delete;
  TAbfrage &operator=(const TAbfrage &) = delete;

  TAbfrage &Bind(int AIndex, const QVariant &AValue);
  TAbfrage &BindAll(const QVariantList &AValues);
  // A text without the detour through QVariant, for statements run once per row of a large set.
  TAbfrage &BindText(int AIndex, const QString &AText);
  // Steps once: true while a row is available.
  bool Next();
  // Runs a statement that answers no rows.
  void Exec();
  void Reset();

  int ColumnCount() const;
  QString ColumnName(int AIndex) const;
  bool IsNull(int AIndex) const;
  QString Text(int AIndex) const;
  int64_t Int(int AIndex) const;

private:
  sqlite3 *FDb;
  sqlite3_stmt *FStmt = nullptr;
};

class TDatenbank {
public:
  // Opens (and creates) the database file; applies the connection settings.
  explicit TDatenbank(const QString &APfad);
  ~TDatenbank();
  TDatenbank(const TDatenbank &) = delete;
  TDatenbank &operator=(const TDatenbank &) = delete;

  sqlite3 *Handle() const { return FDb; }
  // A connection for read-only work: every write on it fails, and work that would make an
  // index or side table on first use leaves that to the call lock's connection.
  void NurLesenSetzen();
  bool NurLesen() const { return FNurLesen; }
  void Exec(const QString &ASql, const QVariantList &AWerte = {});
  std::unique_ptr<TAbfrage> Abfrage(const QString &ASql, const QVariantList &AWerte = {});
  // First column of the first row, or nullopt when there is no row (NULL gives an empty text).
  std::optional<QString> Wert(const QString &ASql, const QVariantList &AWerte = {});
  int64_t Aenderungen() const;

  void Beginnen();
  void Bestaetigen();
  void Zuruecksetzen();

private:
  sqlite3 *FDb = nullptr;
  bool FNurLesen = false;
};

// Runs AArbeit inside one transaction: committed when it returns, rolled back when it raises.
template <typename F> auto InTransaktion(TDatenbank &ADb, F &&AArbeit) -> decltype(AArbeit())
{
  ADb.Beginnen();
  try {
    if constexpr (std::is_void_v<decltype(AArbeit())>) {
      AArbeit();
      ADb.Bestaetigen();
    } else {
      auto r = AArbeit();
      ADb.Bestaetigen();
      return r;
    }
  } catch (...) {
    ADb.Zuruecksetzen();
    throw;
  }
}

// Identifiers: only letters, digits and "_", not starting with a digit, at most 64 characters.
bool IstBezeichner(const QString &AName);
// The identifier in double quotes; raises EDatenbankFehler for anything IstBezeichner refuses.
QString Quote(const QString &AName);

// The 13 columns every module table has, in this order.
const QStringList &SystemSpalten();
// Columns that hold secrets: written, never answered.
bool IstGeheimeSpalte(const QString &ASpalte);
bool IstSystemSpalte(const QString &ASpalte);

struct TModulSchema {
  QString Id;          // module id = table name
  // The module's columns in catalogue order (the order of a row's cells); a system column the
  // catalogue lists stays in its place and reads the system column.
  QStringList Spalten;
  QStringList EigeneSpalten; // Spalten without the system columns: what the table adds
  QVector<QStringList> Startzeilen; // cells in the order of Spalten

};
// The catalogue's modules (tenant module first) as the server stores them; built once.
const QVector<TModulSchema> &ModulSchemas();
const TModulSchema *ModulSchema(const QString &AId); // ignoring ASCII case; nullptr when unknown

// Prefix of the server's own tables; module and custom tables never start with it.
inline constexpr const char *kSystemPraefix = "kiv_";

// Creates every table that does not exist yet (system tables and one table per module).
void SchemaAnlegen(TDatenbank &ADb);

struct TInitErgebnis {
  QString MandantId;
  QString AdminLogin;
  QString AdminPasswort; // only set when it was generated
};
// Writes the start-up data into an empty database: one tenant, the catalogue's seed rows, the
// administrator role and user. APasswort empty: a random password is generated and returned.
TInitErgebnis DatenbankInitialisieren(TDatenbank &ADb, const QString &AAdminLogin, const QString &APasswort);

QString JetztUtc();  // ISO 8601 UTC with milliseconds
QString NeueId();    // random id (UUID text without braces)
// A LIKE pattern that finds AText anywhere: backslash, "%" and "_" are escaped with a backslash,
// so the statement must say ESCAPE '\'.
QString LikeMuster(const QString &AText);

} // namespace kivServer
