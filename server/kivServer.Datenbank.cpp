/*
 * Wraps SQLite for the server: prepared statements that throw on error, a connection with its
 * transactions, the list of module tables, and the code that creates and first fills a database.
 * Apart from the rollback, SQL runs through TAbfrage; values go in as bound parameters, while
 * module table and column names enter the text through Quote. ModulSchemas builds the module list
 * once from the catalogue, and table creation, lookup by id and seeding all read that one list.
 * DatenbankInitialisieren runs SchemaAnlegen first, then writes one tenant, its seed rows and an
 * administrator in a single InTransaktion block.
 */
#include "kivServer.Datenbank.h"

#include "kivServer.Belege.h"
#include "kivServer.Suchindex.h"

#include "kivServer.Dashboard.h"
#include "kivServer.Feldvorgaben.h"
#include "kivServer.Sicherheit.h"

#include "core/uERPMandantFelder.h"
#include "core/uERPModules.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QUuid>

#include <sqlite3.h>

namespace kivServer {

namespace {

// Must run directly after the failing call: sqlite3_errmsg describes the latest call on the
// connection, so another call in between would replace the text. Being noreturn, it lets Next()
// end without a return value.
[[noreturn]] void Fehler(sqlite3 *ADb, const QString &AWas)
{
  throw EDatenbankFehler(QStringLiteral("Datenbankfehler (%1): %2")
                             .arg(AWas, ADb ? QString::fromUtf8(sqlite3_errmsg(ADb)) : QStringLiteral("?")));
}

} // namespace

// ---------------------------------------------------------------------------------------------
TAbfrage::TAbfrage(sqlite3 *ADb, const QString &ASql) : FDb(ADb)
{
  // sqlite3_prepare_v2 compiles just the first statement of the text, so each SQL string handed in
  // must hold exactly one.
  const QByteArray sql = ASql.toUtf8();
  if (sqlite3_prepare_v2(FDb, sql.constData(), sql.size(), &FStmt, nullptr) != SQLITE_OK)
    Fehler(FDb, QStringLiteral("prepare"));
}

TAbfrage::~TAbfrage() { sqlite3_finalize(FStmt); }

// Chooses the SQLite type by the variant's type: whole numbers and bool as integer, double as
// real, the rest as UTF-8 text. AIndex counts from 1. Returns the query itself so that calls can
// be chained.
TAbfrage &TAbfrage::Bind(int AIndex, const QVariant &AValue)
{
  int rc;
  // Only a variant without a value becomes NULL. In Qt 6 a variant holding a null QString still
  // counts as a value and is stored as empty text.
  if (AValue.isNull() || !AValue.isValid()) {
    rc = sqlite3_bind_null(FStmt, AIndex);
  } else {
    switch (AValue.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Bool:
      rc = sqlite3_bind_int64(FStmt, AIndex, AValue.toLongLong());
      break;
    case QMetaType::Double:
      rc = sqlite3_bind_double(FStmt, AIndex, AValue.toDouble());
      break;
    default: {
      const QByteArray t = AValue.toString().toUtf8();
      // SQLITE_TRANSIENT makes SQLite copy the bytes at once; t is gone at the end of this block,
      // long before the statement is stepped.
      rc = sqlite3_bind_text(FStmt, AIndex, t.constData(), t.size(), SQLITE_TRANSIENT);
    }
    }
  }
  if (rc != SQLITE_OK)
    Fehler(FDb, QStringLiteral("bind"));
  return *this;
}

// The list is zero-based and SQLite's parameters start at 1, so AValues[0] fills the first "?". A
// list that is too short leaves the remaining parameters NULL; one that is too long throws at the
// first surplus value.
TAbfrage &TAbfrage::BindAll(const QVariantList &AValues)
{
  for (int i = 0; i < AValues.size(); ++i)
    Bind(i + 1, AValues[i]);
  return *this;
}

TAbfrage &TAbfrage::BindText(int AIndex, const QString &AText)
{
  const QByteArray t = AText.toUtf8();
  if (sqlite3_bind_text(FStmt, AIndex, t.constData(), t.size(), SQLITE_TRANSIENT) != SQLITE_OK)
    Fehler(FDb, QStringLiteral("bind"));
  return *this;
}

// Moves to the next row: true when one is ready to be read, false at the end. Every other result
// code, a lock that outlasted the busy timeout included, becomes an exception, so false never
// means failure.
bool TAbfrage::Next()
{
  const int rc = sqlite3_step(FStmt);
  if (rc == SQLITE_ROW)
    return true;
  if (rc == SQLITE_DONE)
    return false;
  Fehler(FDb, QStringLiteral("step"));
}

void TAbfrage::Exec()
{
  while (Next()) {
  }
}

void TAbfrage::Reset()
{
  sqlite3_reset(FStmt);
  // sqlite3_reset keeps the old bindings. Clearing them makes a parameter that is not bound again
  // NULL instead of the value from the previous run.
  sqlite3_clear_bindings(FStmt);
}

int TAbfrage::ColumnCount() const { return sqlite3_column_count(FStmt); }
QString TAbfrage::ColumnName(int AIndex) const { return QString::fromUtf8(sqlite3_column_name(FStmt, AIndex)); }
bool TAbfrage::IsNull(int AIndex) const { return sqlite3_column_type(FStmt, AIndex) == SQLITE_NULL; }

QString TAbfrage::Text(int AIndex) const
{
  // The text is fetched before its length, because sqlite3_column_text may convert the value and
  // sqlite3_column_bytes then gives the size of the converted form. NULL comes back as a null
  // QString, empty text as an empty one.
  const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(FStmt, AIndex));
  return p ? QString::fromUtf8(p, sqlite3_column_bytes(FStmt, AIndex)) : QString();
}

// NULL reads as 0 here; ask IsNull() where the two must be told apart.
int64_t TAbfrage::Int(int AIndex) const { return sqlite3_column_int64(FStmt, AIndex); }

// ---------------------------------------------------------------------------------------------
TDatenbank::TDatenbank(const QString &APfad)
{
  const QByteArray p = APfad.toUtf8();
  // With NOMUTEX SQLite does no locking of its own on this connection, so two threads must not use
  // it at the same time. A missing database file is created.
  if (sqlite3_open_v2(p.constData(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails. The message has to be copied from
    // it before the close, and the handle still has to be closed.
    const QString m = FDb ? QString::fromUtf8(sqlite3_errmsg(FDb)) : QString();
    sqlite3_close(FDb);
    FDb = nullptr;
    throw EDatenbankFehler(QStringLiteral("Datenbank %1 lässt sich nicht öffnen: %2").arg(APfad, m));
  }
  sqlite3_busy_timeout(FDb, 5000);
  sqlite3_extended_result_codes(FDb, 1);
  Exec(QStringLiteral("PRAGMA journal_mode=WAL"));
  Exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
  // SQLite normally leaves foreign keys unchecked, and the setting holds per connection. The ON
  // DELETE CASCADE clauses of the role tables depend on it.
  Exec(QStringLiteral("PRAGMA foreign_keys=ON"));
}

// The _v2 form tolerates statements that are still open: the connection is released for good when
// the last of them is finalized, so a query from Abfrage() may be destroyed later.
TDatenbank::~TDatenbank() { sqlite3_close_v2(FDb); }

void TDatenbank::NurLesenSetzen()
{
  Exec(QStringLiteral("PRAGMA query_only = 1"));
  FNurLesen = true;
}

void TDatenbank::Exec(const QString &ASql, const QVariantList &AWerte)
{
  TAbfrage q(FDb, ASql);
  q.BindAll(AWerte);
  q.Exec();
}

// The query comes back bound but not yet stepped: call Next() before reading a column. The caller
// owns it.
std::unique_ptr<TAbfrage> TDatenbank::Abfrage(const QString &ASql, const QVariantList &AWerte)
{
  auto q = std::make_unique<TAbfrage>(FDb, ASql);
  q->BindAll(AWerte);
  return q;
}

// First column of the first row. No row gives nullopt, whereas a row holding NULL gives a null
// QString, so callers can use it as an existence test, as SchemaAnlegen does.
std::optional<QString> TDatenbank::Wert(const QString &ASql, const QVariantList &AWerte)
{
  TAbfrage q(FDb, ASql);
  q.BindAll(AWerte);
  if (!q.Next())
    return std::nullopt;
  return q.Text(0);
}

// Counts the rows of the latest INSERT, UPDATE or DELETE. A SELECT does not reset it, so read it
// right after the write in question.
int64_t TDatenbank::Aenderungen() const { return sqlite3_changes64(FDb); }

// IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and not
// halfway through, when a transaction that has already read could fail to become a writer. SQLite
// does not nest BEGIN; a second one throws.
void TDatenbank::Beginnen() { Exec(QStringLiteral("BEGIN IMMEDIATE")); }
void TDatenbank::Bestaetigen() { Exec(QStringLiteral("COMMIT")); }
void TDatenbank::Zuruecksetzen()
{
  // SQLite may already have rolled back by itself after a severe error; autocommit is then on
  // again and a further ROLLBACK would fail. The direct sqlite3_exec ignores errors, so cleaning
  // up does not throw over the original exception.
  if (!sqlite3_get_autocommit(FDb))
    sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------
bool IstBezeichner(const QString &AName)
{
  // Accepts 1 to 64 ASCII letters, digits and underscores, not starting with a digit: "plz_2"
  // passes, "2plz", "größe" and "a.b" do not.
  if (AName.isEmpty() || AName.size() > 64 || AName[0].isDigit())
    return false;
  for (QChar c : AName) {
    const ushort u = c.unicode();
    if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'))
      return false;
  }
  return true;
}

QString Quote(const QString &AName)
{
  // An accepted name cannot contain a quotation mark, so wrapping it needs no escaping. The quotes
  // also let a name that is an SQL keyword serve as a table or column.
  if (!IstBezeichner(AName))
    throw EDatenbankFehler(QStringLiteral("Ungültiger Bezeichner: %1").arg(AName.left(80)));
  return QLatin1Char('"') + AName + QLatin1Char('"');
}

// These are the fixed columns of each module table and must match the CREATE TABLE in
// SchemaAnlegen. A name missing here that the catalogue also lists would be declared twice and the
// statement would fail. Keep them in lower case, as ModulSchemas looks them up with lowered keys.
const QStringList &SystemSpalten()
{
  static const QStringList s{QStringLiteral("id"),           QStringLiteral("tenant_id"),
                             QStringLiteral("row_version"),  QStringLiteral("is_deleted"),
                             QStringLiteral("created_at_utc"), QStringLiteral("created_by"),
                             QStringLiteral("updated_at_utc"), QStringLiteral("updated_by"),
                             QStringLiteral("deleted_at_utc"), QStringLiteral("deleted_by"),
                             QStringLiteral("source_system"), QStringLiteral("external_id"),
                             QStringLiteral("is_draft")};
  return s;
}

bool IstSystemSpalte(const QString &ASpalte)
{
  return SystemSpalten().contains(ASpalte, Qt::CaseInsensitive);
}

namespace {

// Holds lower-case names and grows while ModulSchemas() builds its list, which adds the fields
// marked Geheim. Those are therefore known only after the first ModulSchemas() call.
QSet<QString> &GeheimeSpalten()
{
  static QSet<QString> s{QStringLiteral("password_new"), QStringLiteral("dms_default_password"),
                         QStringLiteral("api_key"), QStringLiteral("ki_api_key"), QStringLiteral("ai_api_key")};
  return s;
}

} // namespace

bool IstGeheimeSpalte(const QString &ASpalte)
{
  const QString k = ASpalte.toLower();
  // The endings cover names that are not listed, such as "x_api_key", and dotted keys such as
  // "x.api_key", which could not be column names.
  return GeheimeSpalten().contains(k) || k.endsWith(QLatin1String("_api_key")) || k.endsWith(QLatin1String(".api_key"));
}

const QVector<TModulSchema> &ModulSchemas()
{
  // Built on first use and constant afterwards, so the pointers ModulSchema() returns into it stay
  // valid for the life of the process.
  static const QVector<TModulSchema> schemas = [] {
    QVector<TModulSchema> r;
    QSet<QString> system;
    for (const QString &s : SystemSpalten())
      system.insert(s);
    // Spalten takes each usable key in catalogue order, EigeneSpalten only those the table does
    // not have anyway. The keys "Name", "name", "id" give Spalten "Name", "id" and EigeneSpalten
    // "Name".
    auto spaltenVon = [&](TModulSchema &AM, const QStringList &AKeys) {
      QSet<QString> gesehen;
      for (const QString &k : AKeys) {
        const QString lk = k.toLower();
        // SQLite compares column names without case; a repeated or unusable name is left out.
        if (!IstBezeichner(k) || gesehen.contains(lk))
          continue;
        gesehen.insert(lk);
        AM.Spalten << k;
        if (!system.contains(lk))
          AM.EigeneSpalten << k;
      }
    };
    TModulSchema mandant;
    mandant.Id = QStringLiteral("mandant");
    QStringList keys;
    for (const TERPMandantFeld &f : ERPMandantFelder()) {
      keys << f.Key;
      if (f.Geheim)
        GeheimeSpalten().insert(f.Key.toLower());
    }
    spaltenVon(mandant, keys);
    r << mandant;
    for (const TERPModulDef &d : ERPEingebauteModule()) {
      // A module whose id carries the system prefix is left out, so that a catalogue entry cannot
      // claim the name of a system table.
      if (!IstBezeichner(d.Id) || d.Id.startsWith(QLatin1String(kSystemPraefix), Qt::CaseInsensitive))
        continue;
      TModulSchema m;
      m.Id = d.Id;
      QStringList k;
      for (const TERPColumnDef &c : d.Columns) {
        k << c.Key;
        if (c.Geheim)
          GeheimeSpalten().insert(c.Key.toLower());
      }
      spaltenVon(m, k);
      // Seed rows follow the catalogue's column order; cells are mapped by that order.
      for (const QStringList &z : d.DemoRows) {
        QStringList zeile;
        QHash<QString, QString> werte;
        // Cells go by column key because spaltenVon may have dropped a column and shifted the
        // positions. Columns "a", "b-c", "d" with the row 1, 2, 3 leave Spalten "a", "d" and the
        // seed row 1, 3. Surplus cells are ignored, missing ones become empty.
        for (int i = 0; i < z.size() && i < d.Columns.size(); ++i)
          werte.insert(d.Columns[i].Key, z[i]);
        for (const QString &s : m.Spalten)
          zeile << werte.value(s);
        m.Startzeilen << zeile;
      }
      r << m;
    }
    return r;
  }();
  return schemas;
}

// Finds a module by id without regard to ASCII case; nullptr when there is none, which callers
// must check for ids that come from outside.
const TModulSchema *ModulSchema(const QString &AId)
{
  for (const TModulSchema &m : ModulSchemas())
    if (m.Id.compare(AId, Qt::CaseInsensitive) == 0 && AId.size() == m.Id.size()) {
      // The comparison above folds case by Unicode rules, under which the Kelvin sign equals "k".
      // This second pass folds A to Z only, so such a lookalike does not match.
      bool gleich = true;
      for (int i = 0; i < AId.size() && gleich; ++i) {
        ushort a = AId[i].unicode(), b = m.Id[i].unicode();
        if (a >= 'A' && a <= 'Z') a += 32;
        if (b >= 'A' && b <= 'Z') b += 32;
        gleich = a == b;
      }
      if (gleich)
        return &m;
    }
  return nullptr;
}

// UTC in the fixed form yyyy-MM-ddTHH:mm:ss.zzzZ, so comparing two stamps as text also orders them
// by time.
QString JetztUtc() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

QString NeueId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

namespace {

// One statement per entry, since each is prepared on its own, and ASCII only, since the text is
// read as Latin-1. IF NOT EXISTS leaves an existing table untouched: changing a column here
// reaches new databases only, and existing ones need a conversion step like those in
// SchemaAnlegen.
const char *const kSystemTabellen[] = {
    "CREATE TABLE IF NOT EXISTS kiv_meta (key TEXT PRIMARY KEY NOT NULL, value TEXT)",
    "CREATE TABLE IF NOT EXISTS kiv_users (id TEXT PRIMARY KEY NOT NULL, login TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    " name TEXT NOT NULL DEFAULT '', password_hash TEXT NOT NULL DEFAULT '', upn TEXT COLLATE NOCASE,"
    " active INTEGER NOT NULL DEFAULT 1, failed_logins INTEGER NOT NULL DEFAULT 0, locked_until_ms INTEGER NOT NULL DEFAULT 0,"
    " default_tenant_id TEXT, created_at_utc TEXT, updated_at_utc TEXT)",
    "CREATE TABLE IF NOT EXISTS kiv_roles (id TEXT PRIMARY KEY NOT NULL, tenant_id TEXT NOT NULL, name TEXT NOT NULL,"
    " UNIQUE (tenant_id, name))",
    "CREATE TABLE IF NOT EXISTS kiv_role_rights (role_id TEXT NOT NULL REFERENCES kiv_roles(id) ON DELETE CASCADE,"
    " recht TEXT NOT NULL, pos INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (role_id, recht))",
    "CREATE TABLE IF NOT EXISTS kiv_user_roles (user_id TEXT NOT NULL REFERENCES kiv_users(id) ON DELETE CASCADE,"
    " role_id TEXT NOT NULL REFERENCES kiv_roles(id) ON DELETE CASCADE, PRIMARY KEY (user_id, role_id))",
    "CREATE TABLE IF NOT EXISTS kiv_sessions (client_id TEXT PRIMARY KEY NOT NULL, user_id TEXT NOT NULL,"
    " tenant_id TEXT NOT NULL, via TEXT NOT NULL DEFAULT 'passwort', created_at_utc TEXT, last_seen_ms INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS kiv_settings (user_id TEXT NOT NULL, schluessel TEXT NOT NULL, wert TEXT NOT NULL,"
    " updated_at_utc TEXT, PRIMARY KEY (user_id, schluessel))",
    "CREATE TABLE IF NOT EXISTS kiv_tenant_defaults (tenant_id TEXT NOT NULL, schluessel TEXT NOT NULL,"
    " wert TEXT NOT NULL, updated_at_utc TEXT, updated_by TEXT, PRIMARY KEY (tenant_id, schluessel))",
    "CREATE TABLE IF NOT EXISTS kiv_texts (tenant_id TEXT NOT NULL, sprache TEXT NOT NULL, schluessel TEXT NOT NULL,"
    " text TEXT NOT NULL, PRIMARY KEY (tenant_id, sprache, schluessel))",
    "CREATE TABLE IF NOT EXISTS kiv_designs (id TEXT PRIMARY KEY NOT NULL, tenant_id TEXT NOT NULL, modul TEXT NOT NULL,"
    " nummer INTEGER NOT NULL, bezeichnung TEXT NOT NULL DEFAULT '', json TEXT NOT NULL, basis_id TEXT,"
    " freigegeben INTEGER NOT NULL DEFAULT 0, created_at_utc TEXT, created_by TEXT)",
    "CREATE INDEX IF NOT EXISTS kiv_designs_modul ON kiv_designs (tenant_id, modul)",
    "CREATE TABLE IF NOT EXISTS kiv_design_state (tenant_id TEXT NOT NULL, modul TEXT NOT NULL, aktiv_id TEXT,"
    " standard_id TEXT, PRIMARY KEY (tenant_id, modul))",
    "CREATE TABLE IF NOT EXISTS kiv_design_roles (tenant_id TEXT NOT NULL, modul TEXT NOT NULL, rolle TEXT NOT NULL,"
    " design_id TEXT NOT NULL, PRIMARY KEY (tenant_id, modul, rolle))",
    "CREATE TABLE IF NOT EXISTS kiv_nummern_stand (tenant_id TEXT NOT NULL, modul TEXT NOT NULL, muster TEXT NOT NULL,"
    " stand INTEGER NOT NULL, PRIMARY KEY (tenant_id, modul, muster))",
    "CREATE TABLE IF NOT EXISTS kiv_design_stamp (tenant_id TEXT PRIMARY KEY NOT NULL, stand INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS kiv_locks (tenant_id TEXT NOT NULL, modul TEXT NOT NULL, record_id TEXT NOT NULL,"
    " client_id TEXT NOT NULL, user_id TEXT NOT NULL, rechner TEXT NOT NULL DEFAULT '', titel TEXT NOT NULL DEFAULT '',"
    " seit_utc TEXT NOT NULL, heartbeat_ms INTEGER NOT NULL, PRIMARY KEY (tenant_id, modul, record_id))",
    "CREATE INDEX IF NOT EXISTS kiv_locks_client ON kiv_locks (client_id)",
    "CREATE TABLE IF NOT EXISTS kiv_custom_tables (tenant_id TEXT NOT NULL, name TEXT NOT NULL COLLATE NOCASE,"
    " caption TEXT NOT NULL, def_json TEXT NOT NULL, created_at_utc TEXT, updated_at_utc TEXT, PRIMARY KEY (tenant_id, name))",
    "CREATE TABLE IF NOT EXISTS kiv_sso_tickets (ticket_hash TEXT PRIMARY KEY NOT NULL, user_id TEXT NOT NULL,"
    " upn TEXT NOT NULL, expires_ms INTEGER NOT NULL)",
    // Number presets of the built-in modules' columns, per tenant (the client formats lists and masks by them).
    "CREATE TABLE IF NOT EXISTS kiv_feldvorgaben (tenant_id TEXT NOT NULL, tabelle TEXT NOT NULL, feld TEXT NOT NULL,"
    " fmt TEXT NOT NULL, dec INTEGER NOT NULL DEFAULT -1, align TEXT NOT NULL DEFAULT 'right',"
    " PRIMARY KEY (tenant_id, tabelle, feld))",
    // The stand-in for the EU portal's register of VAT ids: shared by all tenants, like the portal.
    "CREATE TABLE IF NOT EXISTS kiv_ustid_verzeichnis (ustid TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL DEFAULT '',"
    " adresse TEXT NOT NULL DEFAULT '', gueltig INTEGER NOT NULL DEFAULT 0)",
};

} // namespace

// Can be run again on an existing database: tables and indexes are created only where absent, and
// the conversions test whether they are still needed. The order counts, as the conversions read
// and write tables made further up, mandant and kiv_meta among them.
void SchemaAnlegen(TDatenbank &ADb)
{
  InTransaktion(ADb, [&] {
    for (const char *sql : kSystemTabellen)
      ADb.Exec(QString::fromLatin1(sql));
    for (const TModulSchema &m : ModulSchemas()) {
      QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id TEXT PRIMARY KEY NOT NULL, tenant_id TEXT NOT NULL,"
                                   " row_version INTEGER NOT NULL DEFAULT 1, is_deleted INTEGER NOT NULL DEFAULT 0,"
                                   " created_at_utc TEXT, created_by TEXT, updated_at_utc TEXT, updated_by TEXT,"
                                   " deleted_at_utc TEXT, deleted_by TEXT, source_system TEXT, external_id TEXT,"
                                   " is_draft INTEGER NOT NULL DEFAULT 0")
                        .arg(Quote(m.Id));
      // Module columns are declared TEXT, so SQLite turns numbers written to them into text;
      // comparing or sorting by number needs a cast in the query.
      for (const QString &s : m.EigeneSpalten)
        sql += QStringLiteral(", ") + Quote(s) + QStringLiteral(" TEXT");
      sql += QLatin1Char(')');
      ADb.Exec(sql);
      // Serves reads of one tenant's undeleted rows. The index name goes through Quote as well, so
      // with the seven characters of "_tenant" a module id may have at most 57.
      ADb.Exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (tenant_id, is_deleted)")
                   .arg(Quote(m.Id + QStringLiteral("_tenant")), Quote(m.Id)));
    }
    // Custom tables were once shared by all tenants: every tenant keeps what it saw.
    if (!ADb.Wert(QStringLiteral("SELECT 1 FROM pragma_table_info('kiv_custom_tables') WHERE name = 'tenant_id'"))) {
      // The old table moves aside first because the new one takes its name.
      ADb.Exec(QStringLiteral("ALTER TABLE kiv_custom_tables RENAME TO kiv_custom_tables_alt"));
      ADb.Exec(QStringLiteral("CREATE TABLE kiv_custom_tables (tenant_id TEXT NOT NULL, name TEXT NOT NULL COLLATE NOCASE,"
                              " caption TEXT NOT NULL, def_json TEXT NOT NULL, created_at_utc TEXT, updated_at_utc TEXT,"
                              " PRIMARY KEY (tenant_id, name))"));
      // The cross join writes each old table once per undeleted tenant: two tables and three
      // tenants make six rows. Without a column list the SELECT must keep the column order of the
      // CREATE above.
      ADb.Exec(QStringLiteral("INSERT INTO kiv_custom_tables SELECT m.id, a.name, a.caption, a.def_json, a.created_at_utc,"
                              " a.updated_at_utc FROM kiv_custom_tables_alt a CROSS JOIN mandant m WHERE m.is_deleted = 0"));
      ADb.Exec(QStringLiteral("DROP TABLE kiv_custom_tables_alt"));
    }
    // Sessions are keyed by a hash of the client id since: ones kept in the clear sign in again.
    if (!ADb.Wert(QStringLiteral("SELECT 1 FROM kiv_meta WHERE key = 'sitzungen_gehasht'"))) {
      ADb.Exec(QStringLiteral("DELETE FROM kiv_sessions"));
      // Locks carry the client_id of a session, so they go together with the sessions. The
      // kiv_meta entry written next keeps this from happening again on later runs.
      ADb.Exec(QStringLiteral("DELETE FROM kiv_locks"));
      ADb.Exec(QStringLiteral("INSERT INTO kiv_meta (key, value) VALUES ('sitzungen_gehasht', '1')"));
    }
    FeldVorgabenNachtragen(ADb);
    DashboardSchemaAnlegen(ADb);
    SuchindexAnlegen(ADb);
    // OR IGNORE keeps a value that is already stored under 'schema'.
    ADb.Exec(QStringLiteral("INSERT OR IGNORE INTO kiv_meta (key, value) VALUES ('schema', '1')"));
  });
}

namespace {

// AZellen runs parallel to AModul.Spalten, system columns included. With Spalten "id", "name",
// "ort" and the cells "x", "A", the "x" is skipped, name gets "A" and ort gets NULL.
void ZeileEinfuegen(TDatenbank &ADb, const TModulSchema &AModul, const QString &AId, const QString &ATenant,
                    const QStringList &AZellen, const QString &AVon, const QString &AJetzt)
{
  QString sql = QStringLiteral("INSERT INTO %1 (id, tenant_id, row_version, is_deleted, created_at_utc, created_by,"
                               " updated_at_utc, updated_by, source_system")
                    .arg(Quote(AModul.Id));
  QString werte = QStringLiteral("?, ?, 1, 0, ?, ?, ?, ?, 'init'");
  // These six values fill the six question marks above in that order; the loop then adds column,
  // question mark and value together so the three stay aligned.
  QVariantList p{AId, ATenant, AJetzt, AVon, AJetzt, AVon};
  for (int i = 0; i < AModul.Spalten.size(); ++i) {
    if (IstSystemSpalte(AModul.Spalten[i]))
      continue; // stamped by the server
    sql += QStringLiteral(", ") + Quote(AModul.Spalten[i]);
    werte += QStringLiteral(", ?");
    p << (i < AZellen.size() ? QVariant(AZellen[i]) : QVariant());
  }
  ADb.Exec(sql + QStringLiteral(") VALUES (") + werte + QLatin1Char(')'), p);
}

} // namespace

// Sets up an empty database and throws if a user already exists. The schema is created before that
// check, because the check needs kiv_users.
TInitErgebnis DatenbankInitialisieren(TDatenbank &ADb, const QString &AAdminLogin, const QString &APasswort)
{
  SchemaAnlegen(ADb);
  if (ADb.Wert(QStringLiteral("SELECT count(*) FROM kiv_users")).value_or(QStringLiteral("0")) != QLatin1String("0"))
    throw EDatenbankFehler(QStringLiteral("Die Datenbank ist bereits eingerichtet."));
  // A login with blanks at either end is refused, not trimmed, so the stored name is exactly the
  // one given.
  if (AAdminLogin.trimmed().isEmpty() || AAdminLogin.size() > 255 || AAdminLogin != AAdminLogin.trimmed())
    throw EDatenbankFehler(QStringLiteral("Ungültiger Anmeldename."));

  TInitErgebnis r;
  r.AdminLogin = AAdminLogin;
  QString passwort = APasswort;
  if (passwort.isEmpty()) {
    passwort = ZufallsPasswort(20);
    // Only a generated password is handed back, as just its hash is stored and the caller could
    // not learn it otherwise.
    r.AdminPasswort = passwort;
  }
  // Worked out ahead of the transaction so that the time for hashing is not spent inside it.
  const QString hash = PasswortHash(passwort);

  InTransaktion(ADb, [&] {
    const QString jetzt = JetztUtc();
    const QString von = QStringLiteral("init");
    // The tenant: its settings' defaults, then number, type and name.
    const TModulSchema *mandant = ModulSchema(QStringLiteral("mandant"));
    QHash<QString, QString> werte;
    for (const TERPMandantFeld &f : ERPMandantFelder())
      werte.insert(f.Key, f.Vorgabe);
    // These have to follow the loop, since they overwrite the defaults of the same keys.
    werte[QStringLiteral("tenant_number")] = QStringLiteral("1");
    werte[QStringLiteral("tenant_type")] = QStringLiteral("production");
    werte[QStringLiteral("name")] = QStringLiteral("Hauptmandant");
    QStringList zellen;
    for (const QString &s : mandant->Spalten)
      zellen << werte.value(s);
    r.MandantId = NeueId();
    // The tenant's own row belongs to itself: its id is also its tenant_id.
    ZeileEinfuegen(ADb, *mandant, r.MandantId, r.MandantId, zellen, von, jetzt);
    FeldVorgabenEinsetzen(ADb, r.MandantId);

    // The catalogue's seed rows, in the new tenant.
    for (const TModulSchema &m : ModulSchemas()) {
      // The tenant row is already written; another row in this table would be another tenant.
      if (m.Id == QLatin1String("mandant"))
        continue;
      for (const QStringList &z : m.Startzeilen)
        ZeileEinfuegen(ADb, m, NeueId(), r.MandantId, z, von, jetzt);
    }
    BelegartenSicherstellen(ADb, r.MandantId, von);

    // Role, then right, then user, then the link between them: with foreign keys on, a row can
    // only refer to one that already exists.
    const QString rolle = NeueId();
    ADb.Exec(QStringLiteral("INSERT INTO kiv_roles (id, tenant_id, name) VALUES (?, ?, 'Administrator')"),
             {rolle, r.MandantId});
    ADb.Exec(QStringLiteral("INSERT INTO kiv_role_rights (role_id, recht, pos) VALUES (?, '*:*', 0)"), {rolle});
    const QString user = NeueId();
    ADb.Exec(QStringLiteral("INSERT INTO kiv_users (id, login, name, password_hash, default_tenant_id, created_at_utc,"
                            " updated_at_utc) VALUES (?, ?, 'Administrator', ?, ?, ?, ?)"),
             {user, AAdminLogin, hash, r.MandantId, jetzt, jetzt});
    ADb.Exec(QStringLiteral("INSERT INTO kiv_user_roles (user_id, role_id) VALUES (?, ?)"), {user, rolle});
    ADb.Exec(QStringLiteral("INSERT OR REPLACE INTO kiv_meta (key, value) VALUES ('initialised_at_utc', ?)"), {jetzt});
  });
  return r;
}

// Builds a "contains" pattern in which the user's % and _ stand for themselves: 50%_a becomes
// %50\%\_a%. SQLite has no default escape character, so the LIKE must add ESCAPE '\'. Empty text
// gives %%, which matches any value but NULL.
QString LikeMuster(const QString &AText)
{
  QString e;
  for (QChar c : AText) {
    if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
      e += QLatin1Char('\\');
    e += c;
  }
  return QLatin1Char('%') + e + QLatin1Char('%');
}

} // namespace kivServer
