/*
 * Stores a tenant's dashboard tiles and runs the SQL that some of them carry. The handlers read a
 * JSON parameter or an id, check rights, load the tile through one tenant and visibility filter,
 * and answer JSON. A statement, stored or under test, goes to DashboardSqlAusfuehren, which opens
 * a fresh connection, attaches the database file read-only under a random name, puts a filtered
 * view before each module the text mentions, and only then switches on authorizer and time limit.
 * One TDashSandbox per call carries the state that the SQLite callbacks share, so it must outlive
 * the statement.
 */
#include "kivServer.Dashboard.h"

#include "kivServer.Datenbank.h"

#include "platform/rtl/Json.h"

#include <QByteArray>
#include <QHash>
#include <QtGlobal>
#include <QRandomGenerator>
#include <QUrl>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QVariantList>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <optional>
#include <utility>

using json = nlohmann::ordered_json;

namespace kivServer {

// Copied into the sandbox when a call starts, so a change takes effect with the next statement and
// not with one already running.
int DashboardSqlZeitLimitMs = 2000;

namespace {

constexpr int kDashMaxTitel = 200;
constexpr int kDashMaxZiel = 2000;
constexpr int kDashMaxGlyph = 100;
// Highest column and row index, not a count: 0 to 99 are accepted.
constexpr int kDashMaxRaster = 99;
// Rows answered for a stored tile and for a statement under test. Further rows are cut off without
// an error.
constexpr int kDashWertZeilen = 8;
constexpr int kDashTestZeilen = 20;
// Texts and blobs a tile statement may build: far above any key figure or short list, far below
// what would strain the server (randomblob, zeroblob, a runaway group_concat).
constexpr int kDashMaxLaenge = 1000 * 1000;
// What one answer may carry in all: a tile shows a figure or a few short rows.
constexpr int64_t kDashMaxErgebnis = 256 * 1024;

// The accepted tile types. The refusal text in DashAusObjekt spells out the same names, and IstSql
// decides which of them carry a statement, so a new type touches all three places.
const char *const kDashTypen[] = {"modul", "link", "sql", "liste", "text"};

QString DashU(const std::string &AText) { return QString::fromStdString(AText); }
std::string DashS(const QString &AText) { return AText.toStdString(); }
QString DashText(const json &AWert) { return QString::fromStdString(JsonToAscii(AWert)); }

// ---------------------------------------------------------------------------------------------
// The tile record as stored.

struct TDashKachel {
  // The defaults here equal those DashAusObjekt uses for absent members; a row read from the table
  // overwrites all of them.
  QString Id, Titel, Untertitel, Typ = QStringLiteral("modul"), Ziel, Sql, Format = QStringLiteral("zahl"),
                                   Farbe = QStringLiteral("#2F6FB3"), Glyph, Zone = QStringLiteral("rechts");
  int Col = 0, Row = 0;
  bool Gross = false;
  int Refresh = 300, Sort = 0;
  bool NurIch = false;
  // Comes from the stored row, or from the session when a tile is created. It is neither read from
  // the client's JSON nor sent back in it.
  QString Besitzer;
  // Decides three things: whether the right "sql" is needed, whether the statement text is kept,
  // and whether DashWert runs anything.
  bool IstSql() const { return Typ == QLatin1String("sql") || Typ == QLatin1String("liste"); }
};

// The order is a contract with DashAusZeile, which reads by position: id is 0, owner_user_id is
// 16. A new column belongs at the end, or the indexes there must move with it.
const QString kDashSpalten = QStringLiteral(
    "id, titel, untertitel, typ, ziel, \"sql\", format, farbe, glyph, zone, \"col\", \"row\", gross, refresh, sort, nur_ich,"
    " owner_user_id");

// Expects a row selected with exactly kDashSpalten, with the query already standing on it. Flags
// are stored as 0 or 1, and anything but 0 counts as set.
TDashKachel DashAusZeile(TAbfrage &AQ)
{
  TDashKachel k;
  k.Id = AQ.Text(0);
  k.Titel = AQ.Text(1);
  k.Untertitel = AQ.Text(2);
  k.Typ = AQ.Text(3);
  k.Ziel = AQ.Text(4);
  k.Sql = AQ.Text(5);
  k.Format = AQ.Text(6);
  k.Farbe = AQ.Text(7);
  k.Glyph = AQ.Text(8);
  k.Zone = AQ.Text(9);
  k.Col = int(AQ.Int(10));
  k.Row = int(AQ.Int(11));
  k.Gross = AQ.Int(12) != 0;
  k.Refresh = int(AQ.Int(13));
  k.Sort = int(AQ.Int(14));
  k.NurIch = AQ.Int(15) != 0;
  k.Besitzer = AQ.Text(16);
  return k;
}

// Has the same member names that DashAusObjekt reads, so a client can send a tile back as it got
// it. The owner is left out.
json DashZuJson(const TDashKachel &K)
{
  return json{{"id", DashS(K.Id)},       {"titel", DashS(K.Titel)}, {"untertitel", DashS(K.Untertitel)},
              {"typ", DashS(K.Typ)},     {"ziel", DashS(K.Ziel)},   {"sql", DashS(K.Sql)},
              {"format", DashS(K.Format)}, {"farbe", DashS(K.Farbe)}, {"glyph", DashS(K.Glyph)},
              {"zone", DashS(K.Zone)},   {"col", K.Col},            {"row", K.Row},
              {"gross", K.Gross},        {"refresh", K.Refresh},    {"sort", K.Sort},
              {"nur_ich", K.NurIch}};
}

// A tile of the caller's tenant that the caller may see: the tenant's shared tiles and the
// caller's own "nur_ich" tiles. Another user's private tile does not exist for the caller.
std::optional<TDashKachel> DashLaden(TDashboardAufruf &A, const QString &AId)
{
  // Only the constant column list is put into the text; id, tenant and user are bound in the order
  // of the question marks.
  auto q = A.Db.Abfrage(QStringLiteral("SELECT %1 FROM kiv_dashboard_kacheln WHERE id = ? AND tenant_id = ?"
                                       " AND (nur_ich = 0 OR owner_user_id = ?)")
                            .arg(kDashSpalten),
                        {AId, A.S.MandantId, A.S.UserId});
  if (!q->Next())
    return std::nullopt;
  return DashAusZeile(*q);
}

// A tile that does not exist, one of another tenant and another user's private tile all give the
// same refusal, so the answer does not reveal which case it was. The length is checked before the
// id reaches the database.
TDashKachel DashLadenOderFehler(TDashboardAufruf &A, const QString &AId)
{
  if (AId.size() > 64)
    throw EERPUngueltigeAnfrage(QStringLiteral("Die Kachel-Id ist zu lang."));
  auto k = DashLaden(A, AId);
  if (!k)
    throw EERPUngueltigeAnfrage(QStringLiteral("Die Kachel \"%1\" gibt es nicht.").arg(AId.left(64)));
  return *k;
}

// Asks without refusing, for the flags DashKacheln sends to the client. DashRecht is the form that
// throws, for operations that must stop.
bool DashDarf(const TDashboardAufruf &A, const char *AAktion)
{
  return RechtEnthalten(A.S.Rechte, QStringLiteral("dashboard"), QLatin1String(AAktion));
}

// Throws EERPKeineBerechtigung, so a handler has to call it before its first write.
void DashRecht(const TDashboardAufruf &A, const char *AAktion)
{
  if (!DashDarf(A, AAktion))
    throw EERPKeineBerechtigung(QStringLiteral("Keine Berechtigung: dashboard:%1").arg(QLatin1String(AAktion)));
}

// ---------------------------------------------------------------------------------------------
// Field checks: every member of a tile object, each refused with a text that names it.

[[noreturn]] void DashFeldFehler(const QString &AText) { throw EERPUngueltigeAnfrage(AText); }

// An absent member and an explicit null both give the default, and any other type is refused
// rather than converted. The length is measured before the callers trim: a title of 200 characters
// with one trailing space counts 201 and is refused.
QString DashString(const json &AObj, const char *AKey, const QString &AStandard, int AMax)
{
  const auto it = AObj.find(AKey);
  if (it == AObj.end() || it->is_null())
    return AStandard;
  if (!it->is_string())
    DashFeldFehler(QStringLiteral("Das Feld \"%1\" muss ein Text sein.").arg(QLatin1String(AKey)));
  const QString t = DashU(it->get<std::string>());
  if (t.size() > AMax)
    DashFeldFehler(QStringLiteral("Das Feld \"%1\" ist zu lang (höchstens %2 Zeichen).").arg(QLatin1String(AKey)).arg(AMax));
  return t;
}

// Accepts a whole number also when it arrives as a float: 3.0 gives 3, while 3.5 is refused. The
// comparison runs in 64 bits and the result is then narrowed, so AMin and AMax must themselves fit
// into an int.
int DashZahl(const json &AObj, const char *AKey, int AStandard, int64_t AMin, int64_t AMax)
{
  const auto it = AObj.find(AKey);
  if (it == AObj.end() || it->is_null())
    return AStandard;
  int64_t v = 0;
  if (it->is_number_integer())
    v = it->get<int64_t>();
  else if (it->is_number_float() && std::isfinite(it->get<double>()) && it->get<double>() == double(int64_t(it->get<double>())))
    v = int64_t(it->get<double>());
  else
    DashFeldFehler(QStringLiteral("Das Feld \"%1\" muss eine ganze Zahl sein.").arg(QLatin1String(AKey)));
  if (v < AMin || v > AMax)
    DashFeldFehler(QStringLiteral("Das Feld \"%1\" muss zwischen %2 und %3 liegen.").arg(QLatin1String(AKey)).arg(AMin).arg(AMax));
  return int(v);
}

// Numbers are not taken as truth values: 1 or "true" is refused, while an absent member or null
// means false.
bool DashBool(const json &AObj, const char *AKey)
{
  const auto it = AObj.find(AKey);
  if (it == AObj.end() || it->is_null())
    return false;
  if (!it->is_boolean())
    DashFeldFehler(QStringLiteral("Das Feld \"%1\" muss true oder false sein.").arg(QLatin1String(AKey)));
  return it->get<bool>();
}

// The comparison is exact, so "Links" is refused. AKey only serves the message.
QString DashZone(const QString &AZone, const char *AKey)
{
  if (AZone == QLatin1String("tickets") || AZone == QLatin1String("links") || AZone == QLatin1String("rechts"))
    return AZone;
  DashFeldFehler(QStringLiteral("Das Feld \"%1\" muss \"tickets\", \"links\" oder \"rechts\" sein.").arg(QLatin1String(AKey)));
}

// Builds a checked tile from the client's JSON and throws at the first bad member, so the caller
// gets either a complete tile or none. It reads no stored row: in an update, an absent member
// means its default and not "unchanged". Besitzer stays empty.
TDashKachel DashAusObjekt(const json &O)
{
  if (!O.is_object())
    DashFeldFehler(QStringLiteral("Die Kachel muss ein JSON-Objekt sein."));
  TDashKachel k;
  k.Id = DashString(O, "id", QString(), 64).trimmed();
  k.Titel = DashString(O, "titel", QString(), kDashMaxTitel).trimmed();
  if (k.Titel.isEmpty())
    DashFeldFehler(QStringLiteral("Die Kachel braucht einen Titel."));
  k.Untertitel = DashString(O, "untertitel", QString(), kDashMaxTitel).trimmed();
  const QString typ = DashString(O, "typ", QStringLiteral("modul"), 16).toLower();
  // The type was lowered before this comparison, so "SQL" is stored as "sql". Format and zone are
  // compared as sent.
  bool bekannt = false;
  for (const char *t : kDashTypen)
    bekannt = bekannt || typ == QLatin1String(t);
  if (!bekannt)
    DashFeldFehler(QStringLiteral("Das Feld \"typ\" muss \"modul\", \"link\", \"sql\", \"liste\" oder \"text\" sein."));
  k.Typ = typ;
  k.Ziel = DashString(O, "ziel", QString(), kDashMaxZiel).trimmed();
  k.Sql = DashString(O, "sql", QString(), kDashboardMaxSql).trimmed();
  if (k.IstSql() && k.Sql.isEmpty())
    DashFeldFehler(QStringLiteral("Eine SQL-Kachel braucht eine SQL-Abfrage."));
  // DashSpeichern asks for the right "sql" only when IstSql holds. Dropping the text here keeps a
  // statement from being stored under another type without that right.
  if (!k.IstSql())
    k.Sql.clear();
  k.Format = DashString(O, "format", QStringLiteral("zahl"), 16);
  if (k.Format != QLatin1String("zahl") && k.Format != QLatin1String("waehrung") && k.Format != QLatin1String("text"))
    DashFeldFehler(QStringLiteral("Das Feld \"format\" muss \"zahl\", \"waehrung\" oder \"text\" sein."));
  k.Farbe = DashString(O, "farbe", QStringLiteral("#2F6FB3"), 7);
  // The limit of 7 characters above matters too: in this pattern "$" would also match before a
  // final line break, and such a text has 8 characters.
  static const QRegularExpression farbe(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
  if (!farbe.match(k.Farbe).hasMatch())
    DashFeldFehler(QStringLiteral("Das Feld \"farbe\" muss die Form \"#RRGGBB\" haben."));
  k.Glyph = DashString(O, "glyph", QString(), kDashMaxGlyph).trimmed();
  static const QRegularExpression glyph(QStringLiteral("^[A-Za-z0-9_]*$"));
  if (!glyph.match(k.Glyph).hasMatch())
    DashFeldFehler(QStringLiteral("Das Feld \"glyph\" darf nur Buchstaben, Ziffern und \"_\" enthalten."));
  k.Zone = DashZone(DashString(O, "zone", QStringLiteral("rechts"), 16), "zone");
  k.Col = DashZahl(O, "col", 0, 0, kDashMaxRaster);
  k.Row = DashZahl(O, "row", 0, 0, kDashMaxRaster);
  k.Gross = DashBool(O, "gross");
  // 0 to 604800, which is seven days counted in seconds.
  k.Refresh = DashZahl(O, "refresh", 300, 0, 7 * 24 * 3600);
  k.Sort = DashZahl(O, "sort", 0, -1000000, 1000000);
  k.NurIch = DashBool(O, "nur_ich");
  return k;
}

// Reads a JSON text parameter of the call. The length limit comes before the parser, so an
// oversized text costs no parsing; the type of the parsed value is left to the caller to check.
json DashJsonParameter(const TDashboardAufruf &A, const char *AName)
{
  const QString text = A.Anfrage.ReadString(QLatin1String(AName));
  if (text.size() > 200000)
    DashFeldFehler(QStringLiteral("Parameter \"%1\" ist zu lang.").arg(QLatin1String(AName)));
  auto j = JsonTryParse(text);
  if (!j)
    DashFeldFehler(QStringLiteral("Parameter \"%1\" ist kein gültiges JSON.").arg(QLatin1String(AName)));
  return std::move(*j);
}

// ---------------------------------------------------------------------------------------------
// Operations.

void DashKacheln(TDashboardAufruf &A)
{
  // Needs no right of its own: the condition limits the list to shared tiles and the caller's
  // private ones. The id ends the sort order so that tiles with equal positions keep a stable
  // sequence.
  json l = json::array();
  auto q = A.Db.Abfrage(QStringLiteral("SELECT %1 FROM kiv_dashboard_kacheln WHERE tenant_id = ? AND (nur_ich = 0 OR owner_user_id = ?)"
                                       " ORDER BY zone, \"row\", \"col\", sort, id")
                            .arg(kDashSpalten),
                        {A.S.MandantId, A.S.UserId});
  while (q->Next())
    l.push_back(DashZuJson(DashAusZeile(*q)));
  // The two flags tell the client what to offer. The writing operations check the same rights
  // again themselves.
  json a{{"bearbeiten", DashDarf(A, "bearbeiten")}, {"sql", DashDarf(A, "sql")}, {"kacheln", std::move(l)}};
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName), DashText(a));
}

// An empty id creates a tile, any other id must name a tile the caller can see. A client therefore
// cannot choose the id of a new tile; an unknown one is refused instead of inserted.
void DashSpeichern(TDashboardAufruf &A)
{
  DashRecht(A, "bearbeiten");
  TDashKachel k = DashAusObjekt(DashJsonParameter(A, "AJson"));
  if (k.IstSql())
    DashRecht(A, "sql");
  if (k.Id.isEmpty()) {
    k.Id = NeueId();
    k.Besitzer = A.S.UserId;
    A.Db.Exec(QStringLiteral("INSERT INTO kiv_dashboard_kacheln (id, tenant_id, owner_user_id, titel, untertitel, typ, ziel, \"sql\","
                             " format, farbe, glyph, zone, \"col\", \"row\", gross, refresh, sort, nur_ich, updated_at_utc)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {k.Id, A.S.MandantId, A.S.UserId, k.Titel, k.Untertitel, k.Typ, k.Ziel, k.Sql, k.Format, k.Farbe, k.Glyph,
               k.Zone, k.Col, k.Row, k.Gross ? 1 : 0, k.Refresh, k.Sort, k.NurIch ? 1 : 0, JetztUtc()});
  } else {
    // The stored type counts as well as the new one: turning an SQL tile into a text tile would
    // discard its statement, so that needs the right "sql" too.
    const TDashKachel alt = DashLadenOderFehler(A, k.Id);
    if (alt.IstSql())
      DashRecht(A, "sql");
    // Making a shared tile private would take it away from its author and everyone else.
    if (k.NurIch && alt.Besitzer != A.S.UserId)
      DashFeldFehler(QStringLiteral("Nur wer die Kachel angelegt hat, kann sie auf \"nur für mich\" stellen."));
    // The owner is not among the columns set: whoever edits a shared tile does not become its
    // owner, and the check above keeps comparing with the user who created it.
    A.Db.Exec(QStringLiteral("UPDATE kiv_dashboard_kacheln SET titel = ?, untertitel = ?, typ = ?, ziel = ?, \"sql\" = ?, format = ?,"
                             " farbe = ?, glyph = ?, zone = ?, \"col\" = ?, \"row\" = ?, gross = ?, refresh = ?, sort = ?, nur_ich = ?,"
                             " updated_at_utc = ? WHERE id = ? AND tenant_id = ?"),
              {k.Titel, k.Untertitel, k.Typ, k.Ziel, k.Sql, k.Format, k.Farbe, k.Glyph, k.Zone, k.Col, k.Row, k.Gross ? 1 : 0,
               k.Refresh, k.Sort, k.NurIch ? 1 : 0, JetztUtc(), k.Id, A.S.MandantId});
  }
  // For a new tile this is how the client learns the generated id it must send with the next save.
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName), DashText(json{{"id", DashS(k.Id)}}));
}

// The tile is loaded before it is deleted, because both its visibility and the need for the right
// "sql" depend on the stored row.
void DashLoeschen(TDashboardAufruf &A)
{
  DashRecht(A, "bearbeiten");
  const TDashKachel k = DashLadenOderFehler(A, A.Anfrage.ReadString(QStringLiteral("AId")).trimmed());
  if (k.IstSql())
    DashRecht(A, "sql");
  A.Db.Exec(QStringLiteral("DELETE FROM kiv_dashboard_kacheln WHERE id = ? AND tenant_id = ?"), {k.Id, A.S.MandantId});
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName), DashText(json{{"ok", true}}));
}

// Takes a list of tile positions, compares each with the stored row and writes only the
// differences. Checking and writing are two separate passes.
void DashPositionen(TDashboardAufruf &A)
{
  DashRecht(A, "bearbeiten");
  const json l = DashJsonParameter(A, "AJson");
  if (!l.is_array())
    DashFeldFehler(QStringLiteral("Die Positionen müssen eine JSON-Liste sein."));
  // Each entry costs a query to load its tile, so the list is capped before the loop starts.
  if (l.size() > 10000)
    DashFeldFehler(QStringLiteral("Zu viele Positionen."));
  // All entries are checked before anything is written: a bad one leaves every tile where it was.
  struct TPos {
    // The tile as stored, against which the new values below are compared.
    TDashKachel K;
    QString Zone;
    int Col, Row;
    bool Gross;
  };
  QVector<TPos> neu;
  for (const json &e : l) {
    if (!e.is_object())
      DashFeldFehler(QStringLiteral("Jede Position muss ein JSON-Objekt sein."));
    const QString id = DashString(e, "id", QString(), 64).trimmed();
    // Absent members are values here, not gaps: an entry with only an id moves its tile to zone
    // "rechts", column 0, row 0, not large. An id listed twice is compared with the stored row
    // both times, since nothing is written during this pass.
    TPos p{DashLadenOderFehler(A, id), DashZone(DashString(e, "zone", QStringLiteral("rechts"), 16), "zone"),
           DashZahl(e, "col", 0, 0, kDashMaxRaster), DashZahl(e, "row", 0, 0, kDashMaxRaster), DashBool(e, "gross")};
    const bool geaendert = p.Zone != p.K.Zone || p.Col != p.K.Col || p.Row != p.K.Row || p.Gross != p.K.Gross;
    // An SQL tile that only stays where it is needs no SQL right: the client sends every tile.
    if (geaendert && p.K.IstSql())
      DashRecht(A, "sql");
    if (geaendert)
      neu << p;
  }
  for (const TPos &p : neu)
    A.Db.Exec(QStringLiteral("UPDATE kiv_dashboard_kacheln SET zone = ?, \"col\" = ?, \"row\" = ?, gross = ?, updated_at_utc = ?"
                             " WHERE id = ? AND tenant_id = ?"),
              {p.Zone, p.Col, p.Row, p.Gross ? 1 : 0, JetztUtc(), p.K.Id, A.S.MandantId});
  // Counts the updates written, so entries that matched their stored row are not included.
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName), DashText(json{{"geaendert", neu.size()}}));
}

// Runs the statement of a stored tile. Seeing the tile is enough, the right "sql" is not asked
// for, because the statement runs with the caller's session: the same tile shows each viewer only
// modules that viewer may see.
void DashWert(TDashboardAufruf &A)
{
  const TDashKachel k = DashLadenOderFehler(A, A.Anfrage.ReadString(QStringLiteral("AId")).trimmed());
  QString antwort;
  // Answered as a "fehler" member like the failures of the statement itself, so a client handles
  // both in one way.
  if (!k.IstSql())
    antwort = DashText(json{{"fehler", "Die Kachel hat keine SQL-Abfrage."}});
  else
    antwort = DashboardSqlAusfuehren(A.Db, A.S, k.Sql, kDashWertZeilen);
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName), antwort);
}

// Here the statement text comes from the caller and not from a stored tile, hence the right "sql".
// Nothing is stored.
void DashTesten(TDashboardAufruf &A)
{
  DashRecht(A, "sql");
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName),
                        DashboardSqlAusfuehren(A.Db, A.S, A.Anfrage.ReadString(QStringLiteral("ASql")).trimmed(), kDashTestZeilen));
}

// ---------------------------------------------------------------------------------------------
// The sandbox.

struct TDashSandbox {
  // The database file is attached under a name drawn at random for each call, which the
  // statement cannot know: only this call's views reach its tables.
  QByteArray Schema;
  // Filled by DashSichtAnlegen only after a view was really created, then read by the authorizer
  // to recognise names it may let through.
  QSet<QString> Sichten; // lower-case names of this call's module views
  // Also holds the filter's own columns, tenant_id or id and is_deleted, because the view reads
  // them even where it does not answer them.
  QHash<QString, QSet<QString>> Lesbar; // lower-case module table -> its readable columns (lower case)
  // Needed to tell a real table from a common table expression when SQLite reports a read without
  // a schema.
  QSet<QString> Tabellen;               // lower-case names of the attached file's tables and views
  QString Verweigert;    // what the authorizer refused first
  // SQLite's own functions for the checked wrappers below, on a connection without them.
  sqlite3 *Hilfe = nullptr;
  // One prepared statement per function name and argument count, for example under "replace/3".
  // They belong to Hilfe and are finalized before it is closed.
  QHash<QByteArray, sqlite3_stmt *> HilfeAnweisungen;
  ~TDashSandbox()
  {
    for (sqlite3_stmt *st : std::as_const(HilfeAnweisungen))
      sqlite3_finalize(st);
    sqlite3_close_v2(Hilfe);
  }
  std::chrono::steady_clock::time_point Start;
  int LimitMs = 2000;
  // Set by the progress callback, since SQLite itself reports only that the statement was
  // interrupted.
  bool ZuLange = false;
};

// Puts a refused action into words for the user. What A1 and A2 mean depends on the code: for a
// read they are table and column, for a function the name is in A2. A column is named only for
// known modules; system tables appear just as a table.
QString DashAuthBeschreibung(int ACode, const char *A1, const char *A2, const char *ADb)
{
  const QString a1 = QString::fromUtf8(A1 ? A1 : ""), a2 = QString::fromUtf8(A2 ? A2 : "");
  switch (ACode) {
  case SQLITE_READ:
    if (!a1.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive) && !a1.startsWith(QLatin1String(kSystemPraefix), Qt::CaseInsensitive) &&
        ModulSchema(a1) && !a2.isEmpty())
      return QStringLiteral("Spalte \"%1\" der Tabelle \"%2\"").arg(a2, a1);
    return QStringLiteral("Tabelle \"%1\"").arg(a1);
  case SQLITE_FUNCTION:
    return QStringLiteral("Funktion \"%1\"").arg(a2);
  case SQLITE_PRAGMA:
    return QStringLiteral("PRAGMA %1").arg(a1);
  case SQLITE_ATTACH:
  case SQLITE_DETACH:
    return QStringLiteral("ATTACH/DETACH");
  case SQLITE_INSERT:
  case SQLITE_UPDATE:
  case SQLITE_DELETE:
    return QStringLiteral("Schreiben in \"%1\"").arg(a1);
  case SQLITE_TRANSACTION:
  case SQLITE_SAVEPOINT:
    return QStringLiteral("Transaktionen");
  default:
    return QStringLiteral("Anweisung (nur SELECT ist erlaubt)");
  }
}

// SQLite calls this while it compiles a statement, once for each action. Whatever no case below
// lets through ends in SQLITE_DENY, which makes the compilation fail, so an action code nobody
// thought of is refused.
int DashAutorisierer(void *AKontext, int ACode, const char *A1, const char *A2, const char *ADb, const char *ASicht)
{
  auto *k = static_cast<TDashSandbox *>(AKontext);
  switch (ACode) {
  case SQLITE_SELECT:
  case SQLITE_RECURSIVE:
    return SQLITE_OK;
  case SQLITE_READ: {
    // Decided by what SQLite really reads -- the base table and column, whatever view or common
    // table expression names the read in the text. A read without a column (count(*)) passes
    // nowhere: it would count rows beside the tenant filter.
    // A common table expression read as a whole (a row count over it) comes without a schema; so
    // do the schema tables, which never pass. Every base table a CTE reads is checked on its own.
    // An unqualified row count of a real table (which SQLite finds in the attached file) comes
    // the same way: a name of the file's tables never passes here.
    if (A1 && !ADb && qstrnicmp(A1, "sqlite_", 7) != 0 && !k->Tabellen.contains(QString::fromUtf8(A1).toLower()) &&
        !k->Sichten.contains(QString::fromUtf8(A1).toLower()))
      return SQLITE_OK;
    // What remains without a table, a column or a schema is refused, row counts over real tables
    // included.
    if (!A1 || !A2 || !*A2 || !ADb)
      break;
    // The sets hold lower-case names, while SQLite hands over the spelling of the schema.
    const QString tabelle = QString::fromUtf8(A1).toLower(), spalte = QString::fromUtf8(A2).toLower();
    if (qstrcmp(ADb, k->Schema.constData()) == 0) {
      // Only inside one of this call's views: a read at the top level would bypass its filter.
      const auto it = k->Lesbar.constFind(tabelle);
      // For "SELECT name FROM kunden" two reads arrive: column name of the temp view, allowed by
      // the branch below, and column name of the base table with the view given in ASicht, allowed
      // here. Without ASicht the base table was addressed directly.
      if (ASicht && it != k->Lesbar.constEnd() && it->contains(spalte))
        return SQLITE_OK;
    } else if (qstrcmp(ADb, "temp") == 0 && k->Sichten.contains(tabelle) && k->Lesbar.value(tabelle).contains(spalte)) {
      return SQLITE_OK; // the columns of a view of this call
    }
    break;
  }
  case SQLITE_FUNCTION:
    // SQLite passes the function's name as the second argument. The wrapped functions pass here as
    // well; their limits apply later, when they run on actual values.
    if (A2 && qstricmp(A2, "load_extension") != 0 && qstricmp(A2, "fts3_tokenizer") != 0 && qstricmp(A2, "readfile") != 0 &&
        qstricmp(A2, "writefile") != 0 && qstricmp(A2, "edit") != 0)
      return SQLITE_OK;
    break;
  default:
    break;
  }
  // Only the first refusal is kept, so a later one cannot replace it in the message.
  if (k->Verweigert.isEmpty())
    k->Verweigert = DashAuthBeschreibung(ACode, A1, A2, ADb);
  return SQLITE_DENY;
}

// A function call runs to its end without the time check, however long it takes: the functions
// whose cost grows with the product of their arguments' sizes, or with a width, are checked
// before SQLite's own runs them (on the helper connection, where they are not wrapped).
constexpr int64_t kDashMaxAufwand = 50 * 1000 * 1000; // text length x pattern length
constexpr int64_t kDashMaxBreite = 10000;             // printf widths and precisions

// Runs SQLite's own function of this name on the helper connection and hands its result or error
// back. It builds, for example, "SELECT replace(?, ?, ?)"; AName must be one of the constant names
// below, because it goes into the text unquoted. The arguments are bound.
void DashDelegieren(sqlite3_context *ACtx, const char *AName, int AArgc, sqlite3_value **AArgv)
{
  auto *sb = static_cast<TDashSandbox *>(sqlite3_user_data(ACtx));
  const QByteArray schluessel = QByteArray(AName) + '/' + QByteArray::number(AArgc);
  sqlite3_stmt *st = sb->HilfeAnweisungen.value(schluessel);
  if (!st) {
    QByteArray sql = "SELECT " + QByteArray(AName) + '(';
    for (int i = 0; i < AArgc; ++i)
      sql += (i ? ", ?" : "?");
    sql += ')';
    // A failed preparation is not cached, so the next call tries again. The message is handed over
    // at once, while it still belongs to this error.
    if (sqlite3_prepare_v2(sb->Hilfe, sql.constData(), -1, &st, nullptr) != SQLITE_OK) {
      sqlite3_result_error(ACtx, sqlite3_errmsg(sb->Hilfe), -1);
      return;
    }
    sb->HilfeAnweisungen.insert(schluessel, st);
  }
  // The statement is reused from row to row. The argument count is part of its key, so the loop
  // below replaces every earlier binding.
  sqlite3_reset(st);
  for (int i = 0; i < AArgc; ++i)
    sqlite3_bind_value(st, i + 1, AArgv[i]);
  const int rc = sqlite3_step(st);
  // The value belongs to the statement and is invalid after a reset, so it is passed on before the
  // reset at the end.
  if (rc == SQLITE_ROW)
    sqlite3_result_value(ACtx, sqlite3_column_value(st, 0));
  else
    sqlite3_result_error(ACtx, sqlite3_errmsg(sb->Hilfe), -1);
  sqlite3_reset(st);
}

// The error makes the whole tile statement fail, and its text reaches the user as the SQL error.
// The length is given in bytes, as the text contains a non-ASCII letter.
void DashZuAufwendig(sqlite3_context *ACtx, const char *AName)
{
  const QByteArray t = QStringLiteral("%1: Argumente zu groß für eine Kachel").arg(QLatin1String(AName)).toUtf8();
  sqlite3_result_error(ACtx, t.constData(), int(t.size()));
}

// instr(X, Y), replace(X, Y, Z), trim(X, Y) and the like compare each character of X with Y.
template <const char *AName>
void DashProdukt(sqlite3_context *ACtx, int AArgc, sqlite3_value **AArgv)
{
  // Computed in 64 bits, since two texts of a million bytes would overflow an int. A text of
  // 1000000 bytes passes with a pattern of 50 bytes (exactly 50000000) and is refused with 51. An
  // empty pattern counts as one byte.
  if (AArgc >= 2 && int64_t(sqlite3_value_bytes(AArgv[0])) * std::max(1, sqlite3_value_bytes(AArgv[1])) > kDashMaxAufwand) {
    DashZuAufwendig(ACtx, AName);
    return;
  }
  DashDelegieren(ACtx, AName, AArgc, AArgv);
}

// printf(FORMAT, ...): every width and precision, given or taken from an argument ("*").
template <const char *AName>
void DashPrintf(sqlite3_context *ACtx, int AArgc, sqlite3_value **AArgv)
{
  // Walks through the format only to find widths and precisions; the formatting itself is left to
  // SQLite. The counter arg follows which argument each conversion uses and starts at 1, after the
  // format. In "%*.*f" the width is argument 1, the precision 2 and the value 3.
  if (AArgc >= 1) {
    const char *f = reinterpret_cast<const char *>(sqlite3_value_text(AArgv[0]));
    int arg = 1;
    for (const char *p = f; p && *p; ++p) {
      if (*p != '%')
        continue;
      ++p;
      // "%%" is a literal percent sign and uses up no argument.
      if (*p == '%')
        continue;
      // The test for the end of the text must come first, because strchr also finds the
      // terminating zero.
      while (*p && std::strchr("-+ 0#!,", *p))
        ++p;
      // The first round reads the width, the second the precision, which exists only after a dot.
      for (int teil = 0; teil < 2; ++teil) {
        if (teil == 1) {
          if (*p != '.')
            break;
          ++p;
        }
        int64_t n = 0;
        if (*p == '*') {
          // A negative width asks for left alignment with the same size, so the absolute value
          // counts. A missing argument counts as 0.
          n = arg < AArgc ? std::llabs(sqlite3_value_int64(AArgv[arg])) : 0;
          ++arg;
          ++p;
        } else {
          // Stops adding digits once the limit is passed, so a long number cannot overflow:
          // "99999999999" stops at 99999, and the next loop skips the remaining digits.
          while (*p >= '0' && *p <= '9' && n <= kDashMaxBreite)
            n = n * 10 + (*p++ - '0');
          while (*p >= '0' && *p <= '9')
            ++p;
        }
        if (n > kDashMaxBreite) {
          DashZuAufwendig(ACtx, AName);
          return;
        }
      }
      // A format that ends inside a conversion must leave here, or the loop's own step would move
      // past the terminating zero.
      if (!*p)
        break;
      ++arg; // the conversion's own argument
    }
  }
  DashDelegieren(ACtx, AName, AArgc, AArgv);
}

// A string literal cannot be a template argument, but an array with static storage can. That is
// why the names are declared here, and why the loop below may compare them by address.
constexpr char kDashInstr[] = "instr", kDashReplace[] = "replace", kDashTrim[] = "trim", kDashLtrim[] = "ltrim",
               kDashRtrim[] = "rtrim", kDashPrintfName[] = "printf", kDashFormat[] = "format";

// Opens the helper connection and replaces the costly functions on ADb by the checked ones. A
// registration covers only its argument count, so trim(X) with one argument stays SQLite's own.
// False means that at least one replacement is missing, and the caller must not run the statement
// then.
bool DashFunktionenPruefen(sqlite3 *ADb, TDashSandbox &ASb)
{
  if (sqlite3_open_v2(":memory:", &ASb.Hilfe, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
    return false;
  // The helper has limits of its own. Without this one, replace could build a result there far
  // beyond what the tile's connection allows.
  sqlite3_limit(ASb.Hilfe, SQLITE_LIMIT_LENGTH, kDashMaxLaenge);
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  bool ok = true;
  ok = ok && sqlite3_create_function_v2(ADb, kDashInstr, 2, flags, &ASb, DashProdukt<kDashInstr>, nullptr, nullptr, nullptr) == SQLITE_OK;
  ok = ok && sqlite3_create_function_v2(ADb, kDashReplace, 3, flags, &ASb, DashProdukt<kDashReplace>, nullptr, nullptr, nullptr) == SQLITE_OK;
  for (const char *n : {kDashTrim, kDashLtrim, kDashRtrim}) {
    // The name is a template argument and has to be known at compile time, so the loop variable
    // can only select among finished instances.
    auto *fn = n == kDashTrim ? DashProdukt<kDashTrim> : n == kDashLtrim ? DashProdukt<kDashLtrim> : DashProdukt<kDashRtrim>;
    ok = ok && sqlite3_create_function_v2(ADb, n, 2, flags, &ASb, fn, nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ok = ok && sqlite3_create_function_v2(ADb, kDashPrintfName, -1, flags, &ASb, DashPrintf<kDashPrintfName>, nullptr, nullptr, nullptr) == SQLITE_OK;
  ok = ok && sqlite3_create_function_v2(ADb, kDashFormat, -1, flags, &ASb, DashPrintf<kDashFormat>, nullptr, nullptr, nullptr) == SQLITE_OK;
  return ok;
}

// Called by SQLite at intervals while a statement runs; a result other than 0 interrupts it. The
// steady clock keeps the limit independent of changes to the system time.
int DashFortschritt(void *AKontext)
{
  auto *k = static_cast<TDashSandbox *>(AKontext);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - k->Start).count();
  if (ms > k->LimitMs) {
    k->ZuLange = true;
    return 1;
  }
  return 0;
}

// The statement text with {tenant} and {benutzer} outside literals, quoted names and comments
// replaced by named parameters, and the names it mentions (candidates for module views).
struct TDashVorbereitet {
  QString Sql;
  // Every word of the text lands here, keywords and column names included. Only those that
  // ModulSchema knows get a view.
  QSet<QString> Namen; // lower case
};

// Reads the text once from left to right and copies everything except the placeholders unchanged.
// "SELECT '{tenant}', {tenant} FROM kunden" becomes "SELECT '{tenant}', :kiv_tenant FROM kunden"
// with the names select, from and kunden. It does not judge the syntax; that is left to SQLite.
TDashVorbereitet DashVorbereiten(const QString &ASql)
{
  TDashVorbereitet r;
  const int n = ASql.size();
  int i = 0;
  auto bis = [&](int AVon, QChar AEnde) {
    // Skips a quoted part; a doubled closing quote stays inside. Answers the index after it.
    int j = AVon + 1;
    while (j < n) {
      if (ASql[j] == AEnde) {
        // In 'it''s' the doubled quote is skipped as a pair and the literal goes on. Square
        // brackets know no such doubling. An unclosed part runs to the end of the text.
        if (AEnde != QLatin1Char(']') && j + 1 < n && ASql[j + 1] == AEnde) {
          j += 2;
          continue;
        }
        return j + 1;
      }
      ++j;
    }
    return n;
  };
  while (i < n) {
    const QChar c = ASql[i];
    if (c == QLatin1Char('\'')) {
      const int e = bis(i, c);
      r.Sql += ASql.mid(i, e - i);
      i = e;
    } else if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
      const int e = bis(i, c == QLatin1Char('[') ? QLatin1Char(']') : c);
      // The index e lies behind the closing quote, so two characters less than the whole part
      // remain for the name.
      QString name = ASql.mid(i + 1, std::max(0, e - i - 2));
      name.replace(QString(2, c), QString(c));
      r.Namen.insert(name.toLower());
      r.Sql += ASql.mid(i, e - i);
      i = e;
    } else if (c == QLatin1Char('-') && i + 1 < n && ASql[i + 1] == QLatin1Char('-')) {
      // Comments are copied but yield neither names nor placeholders. The line break stays for the
      // next round.
      int e = ASql.indexOf(QLatin1Char('\n'), i);
      e = e < 0 ? n : e;
      r.Sql += ASql.mid(i, e - i);
      i = e;
    } else if (c == QLatin1Char('/') && i + 1 < n && ASql[i + 1] == QLatin1Char('*')) {
      int e = ASql.indexOf(QLatin1String("*/"), i + 2);
      e = e < 0 ? n : e + 2;
      r.Sql += ASql.mid(i, e - i);
      i = e;
    } else if (c == QLatin1Char('{') && QStringView(ASql).mid(i).startsWith(QLatin1String("{tenant}"), Qt::CaseInsensitive)) {
      r.Sql += QStringLiteral(":kiv_tenant");
      // The length of "{tenant}" with its braces; below, 10 for "{benutzer}". The values are bound
      // later and never become part of the text.
      i += 8;
    } else if (c == QLatin1Char('{') && QStringView(ASql).mid(i).startsWith(QLatin1String("{benutzer}"), Qt::CaseInsensitive)) {
      r.Sql += QStringLiteral(":kiv_benutzer");
      i += 10;
    } else if (c.isLetter() || c == QLatin1Char('_')) {
      // Letters beyond ASCII count too, and digits and "$" may follow the first character.
      int e = i + 1;
      while (e < n && (ASql[e].isLetterOrNumber() || ASql[e] == QLatin1Char('_') || ASql[e] == QLatin1Char('$')))
        ++e;
      r.Namen.insert(ASql.mid(i, e - i).toLower());
      r.Sql += ASql.mid(i, e - i);
      i = e;
    } else {
      r.Sql += c;
      ++i;
    }
  }
  return r;
}

// Failures of a statement are answered as JSON with the member "fehler" and not thrown, so the
// tile can show the text in place of its value.
QString DashFehler(const QString &AText) { return DashText(json{{"fehler", DashS(AText)}}); }

// SQLite's message, without the name the file is attached under.
QString DashMeldung(sqlite3 *ADb, const TDashSandbox &ASb)
{
  QString m = QString::fromUtf8(sqlite3_errmsg(ADb));
  m.replace(QString::fromLatin1(ASb.Schema), QStringLiteral("main"), Qt::CaseInsensitive);
  return m;
}

// Closes the connection on every return path. Closing a null handle does nothing, so a failed open
// needs no special case.
struct TDashVerbindung {
  sqlite3 *Db = nullptr;
  ~TDashVerbindung() { sqlite3_close_v2(Db); }
};

// Finalizes the statement on every return path; a null statement is permitted.
struct TDashAnweisung {
  sqlite3_stmt *St = nullptr;
  ~TDashAnweisung() { sqlite3_finalize(St); }
};

// Columns a tile never reads: the secret ones of every service, and whatever names a password or
// another credential (a customer's portal password is kept for the data service's editors only).
bool DashGeheim(const QString &ASpalte)
{
  // A match anywhere in the name is enough, so a harmless column such as "kompass" would be hidden
  // as well. The pattern prefers hiding too much.
  static const QRegularExpression kZugang(QStringLiteral("pass|kennwort|secret|geheim|token|hash|salt"),
                                          QRegularExpression::CaseInsensitiveOption);
  return IstGeheimeSpalte(ASpalte) || kZugang.match(ASpalte).hasMatch();
}

// The view of one module for one call: the session's tenant, rows not deleted, no secret column.
bool DashSichtAnlegen(sqlite3 *ADb, TDashSandbox &ASb, const TModulSchema &AModul, const QString &AMandant)
{
  // The view carries the module's own name. SQLite looks up unqualified names in temp first, so
  // "FROM kunden" in a tile finds this view and not the table in the attached file. The filter
  // stands inside the view, where the tile's text cannot leave it out.
  QStringList spalten;
  QSet<QString> lesbar;
  for (const QString &s : SystemSpalten())
    if (s != QLatin1String("is_deleted"))
      spalten << s;
  for (const QString &s : AModul.EigeneSpalten)
    if (!DashGeheim(s))
      spalten << s;
  QStringList zitiert;
  for (const QString &s : spalten) {
    zitiert << Quote(s);
    lesbar.insert(s.toLower());
  }
  // The tenant table has its key in id; every other module is filtered by tenant_id.
  const QString filter = AModul.Id == QLatin1String("mandant") ? QStringLiteral("id") : QStringLiteral("tenant_id");
  // The filter's own columns are read by the view, not answered by it.
  QSet<QString> gelesen = lesbar;
  gelesen.insert(filter);
  gelesen.insert(QStringLiteral("is_deleted"));
  // A view cannot contain bound parameters, so the tenant's id has to go into the text, quoted by
  // %Q. The texts are then inserted by one arg call, which does not look for place markers inside
  // the values it inserts.
  char *mandant = sqlite3_mprintf("%Q", AMandant.toUtf8().constData());
  const QString sql = QStringLiteral("CREATE TEMP VIEW %1 AS SELECT %2 FROM %5.%1 WHERE %3 = %4 AND is_deleted = 0")
                          .arg(Quote(AModul.Id), zitiert.join(QStringLiteral(", ")), filter, QString::fromUtf8(mandant),
                               QString::fromLatin1(ASb.Schema));
  sqlite3_free(mandant);
  if (sqlite3_exec(ADb, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
    return false;
  // Registered only after success, since both sets widen what the authorizer lets through.
  ASb.Sichten.insert(AModul.Id.toLower());
  ASb.Lesbar.insert(AModul.Id.toLower(), gelesen);
  return true;
}

json DashZelle(sqlite3_stmt *ASt, int AI)
{
  switch (sqlite3_column_type(ASt, AI)) {
  case SQLITE_INTEGER:
    return json(int64_t(sqlite3_column_int64(ASt, AI)));
  case SQLITE_FLOAT: {
    const double d = sqlite3_column_double(ASt, AI);
    // JSON has no infinity, so such a number is answered as SQLite's text for it.
    return std::isfinite(d) ? json(d) : json(reinterpret_cast<const char *>(sqlite3_column_text(ASt, AI)));
  }
  case SQLITE_NULL:
    return json();
  case SQLITE_BLOB:
    return json("(Binärdaten)");
  default:
    // The text is taken with its byte count, so a zero character inside does not cut it short.
    return json(std::string(reinterpret_cast<const char *>(sqlite3_column_text(ASt, AI)), size_t(sqlite3_column_bytes(ASt, AI))));
  }
}

} // namespace

// Runs one SELECT for a session and answers its rows as JSON, or a "fehler" text. The order is
// fixed: open and attach, set limits, create the views, read the table names, switch on the
// authorizer, then compile and step the caller's text.
QString DashboardSqlAusfuehren(TDatenbank &ADb, const TSitzung &AS, const QString &ASql, int AMaxZeilen)
{
  const QString text = ASql.trimmed();
  if (text.isEmpty())
    return DashFehler(QStringLiteral("Die Abfrage ist leer."));
  if (text.size() > kDashboardMaxSql)
    return DashFehler(QStringLiteral("Die Abfrage ist zu lang (höchstens %1 Zeichen).").arg(kDashboardMaxSql));
  // The statement runs on a second connection, which can reach the data only through a file. For
  // an in-memory database SQLite gives no file name.
  const char *datei = sqlite3_db_filename(ADb.Handle(), "main");
  if (!datei || !*datei)
    return DashFehler(QStringLiteral("SQL-Kacheln brauchen eine Datenbankdatei."));

  // Declared before the sandbox and the statement, so it is destroyed after both: first the
  // statement is finalized, then the helper closed, then this connection.
  TDashVerbindung v;
  if (sqlite3_open_v2(":memory:", &v.Db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
    return DashFehler(QStringLiteral("Die Datenbank ist für SQL-Kacheln nicht lesbar."));
  sqlite3_db_config(v.Db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(v.Db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(v.Db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_busy_timeout(v.Db, 1000);

  TDashSandbox sb;
  sb.LimitMs = DashboardSqlZeitLimitMs;
  {
    // Four 32-bit numbers give 16 bytes, so the name is "kiv_" followed by 32 hexadecimal digits.
    quint32 zufall[4];
    QRandomGenerator::system()->fillRange(zufall);
    sb.Schema = "kiv_" + QByteArray(reinterpret_cast<const char *>(zufall), sizeof(zufall)).toHex();
    // The path is percent-encoded so that "?", "#" or "%" in a folder name is not read as URI
    // syntax; "/" stays. The mode makes the attached file read-only.
    const QByteArray uri = "file:" + QUrl::toPercentEncoding(QString::fromUtf8(datei), "/") + "?mode=ro";
    char *attach = sqlite3_mprintf("ATTACH %Q AS \"%w\"", uri.constData(), sb.Schema.constData());
    const int rc = sqlite3_exec(v.Db, attach, nullptr, nullptr, nullptr);
    sqlite3_free(attach);
    if (rc != SQLITE_OK)
      return DashFehler(QStringLiteral("Die Datenbank ist für SQL-Kacheln nicht lesbar."));
  }
  sqlite3_limit(v.Db, SQLITE_LIMIT_LENGTH, kDashMaxLaenge);
  // Must follow the ATTACH above, which this limit would otherwise refuse as well.
  sqlite3_limit(v.Db, SQLITE_LIMIT_ATTACHED, 0);
  // A LIKE or GLOB pattern is compared with every position of the text.
  sqlite3_limit(v.Db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 100);
  sqlite3_exec(v.Db, "PRAGMA cache_size = -8192", nullptr, nullptr, nullptr);
  if (!DashFunktionenPruefen(v.Db, sb))
    return DashFehler(QStringLiteral("Die Datenbank ist für SQL-Kacheln nicht lesbar."));

  const TDashVorbereitet vb = DashVorbereiten(text);
  // The text may mention a module several times or in several spellings; it gets one view. Names
  // under the system prefix get none.
  for (const QString &name : vb.Namen) {
    const TModulSchema *m = ModulSchema(name);
    if (!m || name.startsWith(QLatin1String(kSystemPraefix)) || sb.Sichten.contains(m->Id.toLower()))
      continue;
    if (!RechtEnthalten(AS.Rechte, m->Id, QStringLiteral("ansehen")))
      continue; // without the right there is no such table
    if (!DashSichtAnlegen(v.Db, sb, *m, AS.MandantId))
      return DashFehler(QStringLiteral("Die Sicht auf \"%1\" konnte nicht angelegt werden.").arg(m->Id));
  }

  {
    // The block finalizes this query before the authorizer is set, which would refuse reading the
    // schema table. The names are lowered for the comparison there.
    TDashAnweisung t;
    const QByteArray sql = "SELECT lower(name) FROM \"" + sb.Schema + "\".sqlite_schema WHERE type IN ('table', 'view')";
    if (sqlite3_prepare_v2(v.Db, sql.constData(), -1, &t.St, nullptr) != SQLITE_OK)
      return DashFehler(QStringLiteral("Die Datenbank ist für SQL-Kacheln nicht lesbar."));
    while (sqlite3_step(t.St) == SQLITE_ROW)
      sb.Tabellen.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(t.St, 0))));
  }
  sqlite3_set_authorizer(v.Db, DashAutorisierer, &sb);
  // Set before the handler is installed, because the callback measures from it. The handler runs
  // about every 1000 steps of SQLite's virtual machine.
  sb.Start = std::chrono::steady_clock::now();
  sqlite3_progress_handler(v.Db, 1000, DashFortschritt, &sb);

  const QByteArray utf8 = vb.Sql.toUtf8();
  TDashAnweisung a;
  const char *rest = nullptr;
  // On failure the sandbox's own marks are asked first, since SQLite's message would only say that
  // the statement was interrupted or not authorized.
  if (sqlite3_prepare_v3(v.Db, utf8.constData(), int(utf8.size()), 0, &a.St, &rest) != SQLITE_OK) {
    if (sb.ZuLange)
      return DashFehler(QStringLiteral("Abfrage dauerte zu lange"));
    if (!sb.Verweigert.isEmpty())
      return DashFehler(QStringLiteral("Nicht erlaubt: %1.").arg(sb.Verweigert));
    return DashFehler(QStringLiteral("SQL-Fehler: %1").arg(DashMeldung(v.Db, sb)));
  }
  // A text of comments or a lone semicolon compiles without error but gives no statement.
  if (!a.St)
    return DashFehler(QStringLiteral("Die Abfrage ist leer."));
  // After the first statement only white space may follow: "SELECT 1; " passes, while "SELECT 1;
  // SELECT 2" is refused, and so is a comment behind the semicolon.
  for (const char *p = rest; p && *p; ++p)
    if (!QChar::isSpace(uchar(*p)))
      return DashFehler(QStringLiteral("Nur eine einzige SELECT-Anweisung ist erlaubt."));
  if (!sqlite3_stmt_readonly(a.St))
    return DashFehler(QStringLiteral("Nur SELECT-Abfragen sind erlaubt."));

  // {benutzer} stands for the login name, not for the user id.
  const QByteArray mandant = AS.MandantId.toUtf8(), benutzer = AS.Login.toUtf8();
  // Index 0 means the text does not use the placeholder. Any other parameter the author wrote
  // stays unbound, and SQLite treats it as NULL.
  if (int i = sqlite3_bind_parameter_index(a.St, ":kiv_tenant"))
    sqlite3_bind_text(a.St, i, mandant.constData(), int(mandant.size()), SQLITE_TRANSIENT);
  if (int i = sqlite3_bind_parameter_index(a.St, ":kiv_benutzer"))
    sqlite3_bind_text(a.St, i, benutzer.constData(), int(benutzer.size()), SQLITE_TRANSIENT);

  // The column names are known before the first step, so a result without rows still answers them.
  const int spaltenAnzahl = sqlite3_column_count(a.St);
  json spalten = json::array();
  for (int i = 0; i < spaltenAnzahl; ++i) {
    const char *name = sqlite3_column_name(a.St, i);
    spalten.push_back(name ? name : "");
  }
  json zeilen = json::array();
  std::string typ = "text", wert;
  // When the row limit is reached, the loop ends before another step and rc stays SQLITE_ROW. The
  // check below therefore does not take a shortened result for an error.
  int rc = SQLITE_ROW;
  int64_t bytes = 0;
  while (int(zeilen.size()) < AMaxZeilen && (rc = sqlite3_step(a.St)) == SQLITE_ROW) {
    json zeile = json::array();
    for (int i = 0; i < spaltenAnzahl; ++i) {
      // The answer's size is checked cell by cell, before each is copied.
      bytes += sqlite3_column_bytes(a.St, i) + 8;
      // Each cell counts 8 bytes on top of its content, so NULLs and empty texts use up the
      // allowance too: 262144 bytes are reached by 32768 empty cells.
      if (bytes > kDashMaxErgebnis)
        return DashFehler(QStringLiteral("Das Ergebnis ist für eine Kachel zu groß (höchstens %1 KiB).").arg(kDashMaxErgebnis / 1024));
      zeile.push_back(DashZelle(a.St, i));
    }
    // The first cell of the first row is also the tile's single value: a count of 42 gives typ
    // "zahl" and wert "42". NULL gives an empty text, and without rows the defaults above remain.
    if (zeilen.empty() && spaltenAnzahl > 0) {
      const int t = sqlite3_column_type(a.St, 0);
      typ = t == SQLITE_INTEGER || t == SQLITE_FLOAT ? "zahl" : "text";
      const unsigned char *w = sqlite3_column_text(a.St, 0);
      wert = w ? std::string(reinterpret_cast<const char *>(w), size_t(sqlite3_column_bytes(a.St, 0))) : std::string();
    }
    zeilen.push_back(std::move(zeile));
  }
  // The time limit mostly strikes here, while rows are computed. A refusal can appear here too,
  // because SQLite compiles a statement again when the schema has changed.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    if (sb.ZuLange)
      return DashFehler(QStringLiteral("Abfrage dauerte zu lange"));
    if (!sb.Verweigert.isEmpty())
      return DashFehler(QStringLiteral("Nicht erlaubt: %1.").arg(sb.Verweigert));
    return DashFehler(QStringLiteral("SQL-Fehler: %1").arg(DashMeldung(v.Db, sb)));
  }
  return DashText(json{{"typ", typ}, {"wert", wert}, {"spalten", std::move(spalten)}, {"zeilen", std::move(zeilen)}});
}

// Can be called repeatedly. An existing table is left as it is, so a column added to this text
// alone would not reach databases that already have the table.
void DashboardSchemaAnlegen(TDatenbank &ADb)
{
  ADb.Exec(QStringLiteral(
      "CREATE TABLE IF NOT EXISTS kiv_dashboard_kacheln (id TEXT PRIMARY KEY, tenant_id TEXT NOT NULL, owner_user_id TEXT NOT NULL,"
      " titel TEXT NOT NULL, untertitel TEXT NOT NULL DEFAULT '', typ TEXT NOT NULL, ziel TEXT NOT NULL DEFAULT '',"
      " \"sql\" TEXT NOT NULL DEFAULT '', format TEXT NOT NULL, farbe TEXT NOT NULL, glyph TEXT NOT NULL DEFAULT '',"
      " zone TEXT NOT NULL, \"col\" INTEGER NOT NULL, \"row\" INTEGER NOT NULL, gross INTEGER NOT NULL, refresh INTEGER NOT NULL,"
      " sort INTEGER NOT NULL, nur_ich INTEGER NOT NULL, updated_at_utc TEXT)"));
  ADb.Exec(QStringLiteral("CREATE INDEX IF NOT EXISTS kiv_dashboard_kacheln_mandant ON kiv_dashboard_kacheln (tenant_id)"));
}

// Creates the table if needed and adds the example tiles as shared ones, owned by AUserId. Each
// call draws new ids, so a second call adds a second set. Returns the number of tiles added.
int DashboardBeispieleAnlegen(TDatenbank &ADb, const QString &AMandantId, const QString &AUserId)
{
  DashboardSchemaAnlegen(ADb);
  struct TBeispiel {
    const char *Titel, *Untertitel, *Typ, *Ziel, *Sql, *Format, *Farbe, *Glyph, *Zone;
    int Col, Row;
    bool Gross;
  };
  // These rows go straight into the table without DashAusObjekt, so colour, zone, format and type
  // must meet its rules by hand. The statements name no tenant, because the views filter by it
  // when they run.
  static const TBeispiel kBeispiele[] = {
      {"Kunden", "Stammdaten", "modul", "kunden", "", "zahl", "#2F6FB3", "people", "links", 0, 0, false},
      {"Artikel", "Stammdaten", "modul", "artikel", "", "zahl", "#2E8B57", "box", "links", 1, 0, false},
      {"Belege", "Angebote bis Rechnungen", "modul", "belege", "", "zahl", "#D9822B", "document", "links", 0, 1, false},
      {"Kunden gesamt", "Anzahl", "sql", "", "SELECT count(*) FROM kunden", "zahl", "#17A2B8", "people", "rechts", 0, 0, false},
      {"Rechnungen brutto", "Summe aller Rechnungen", "sql", "",
       "SELECT round(sum(CAST(gross AS REAL)), 2) FROM belege WHERE document_type = 'R'", "waehrung", "#6C5CE7",
       "receipt_money", "rechts", 1, 0, false},
      {"Neueste Kunden", "Nummer und Name", "liste", "",
       "SELECT customer_number, name, city FROM kunden ORDER BY customer_number DESC", "text", "#5B6B7F", "", "rechts", 2, 0,
       true},
      {"Willkommen", "", "text", "Doppelklick im Kachel-Designer bearbeitet die Kacheln.", "", "zahl", "#2C3E50", "", "rechts",
       0, 1, false},
  };
  int n = 0;
  for (const TBeispiel &b : kBeispiele) {
    // The counter n serves as the sort value, so the tiles keep the order of the list above;
    // refresh is fixed at 300 and nur_ich at 0.
    ADb.Exec(QStringLiteral("INSERT INTO kiv_dashboard_kacheln (id, tenant_id, owner_user_id, titel, untertitel, typ, ziel, \"sql\","
                            " format, farbe, glyph, zone, \"col\", \"row\", gross, refresh, sort, nur_ich, updated_at_utc)"
                            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 300, ?, 0, ?)"),
             {NeueId(), AMandantId, AUserId, QString::fromUtf8(b.Titel), QString::fromUtf8(b.Untertitel), QLatin1String(b.Typ),
              QString::fromUtf8(b.Ziel), QString::fromUtf8(b.Sql), QLatin1String(b.Format), QLatin1String(b.Farbe),
              QLatin1String(b.Glyph), QLatin1String(b.Zone), b.Col, b.Row, b.Gross ? 1 : 0, n, JetztUtc()});
    ++n;
  }
  return n;
}

// The two texts are the names under which a client calls an operation, so they must not change
// with the functions. No right is passed along here; each handler checks what it needs.
void DashboardDiensteRegistrieren(const std::function<void(const char *, const char *, TDashboardHandler)> &ARegistrieren)
{
  ARegistrieren("DashboardService", "Kacheln", DashKacheln);
  ARegistrieren("DashboardService", "Speichern", DashSpeichern);
  ARegistrieren("DashboardService", "Loeschen", DashLoeschen);
  ARegistrieren("DashboardService", "Positionen", DashPositionen);
  ARegistrieren("DashboardService", "Wert", DashWert);
  ARegistrieren("DashboardService", "Testen", DashTesten);
}

} // namespace kivServer
