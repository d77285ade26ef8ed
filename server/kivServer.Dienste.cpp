/*
 * Answers the remoting calls of the server: a decoded request is looked up by service and
 * operation name, checked against its contract, tied to a session, and handed to a handler
 * function that reads its parameters and writes one result. The handlers work on SQLite and see
 * the call through one context object that carries the connection, request, answer, session and
 * time. By default a call runs under one mutex and inside one transaction, so a handler that
 * raises leaves nothing written. Two kinds of work leave that mutex after the session check: long
 * reads, on a pooled connection with a time limit, and network operations, which take it only for
 * short transactions. The operation table is filled once in the constructor and is afterwards read
 * without a lock.
 */
#include "kivServer.Dienste.h"

#include "kivServer.Daten.h"
#include "kivServer.Datenbank.h"
#include "kivServer.Feldvorgaben.h"
#include "kivServer.BelegAusgabe.h"
#include "kivServer.Crm.h"
#include "kivServer.Workflow.h"
#include "kivServer.Belege.h"
#include "kivServer.KI.h"
#include "kivServer.Mail.h"
#include "kivServer.MailKontakte.h"
#include "kivServer.Telefonie.h"
#include "kivServer.Sicherheit.h"
#include "kivServer.Suchindex.h"
#include "kivServer.UStId.h"
#include "kivServer.Dashboard.h"

#include "core/uERPMandantFelder.h"
#include "platform/remoting/kivRemoting.Services.h"
#include "platform/rtl/Json.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QSet>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

using kivRemoting::TMessage;
using kivRemoting::TRow;
using kivRemoting::TRows;
using json = nlohmann::ordered_json;

namespace kivServer {

namespace {

// Separates the cells inside the one text of a row. A cell that itself holds a tab would shift the
// cells behind it, which is why several handlers below turn tabs in names and titles into spaces
// before joining.
const QChar kTab(0x0009);

// The JSON library expects its strings as UTF-8 bytes, which is what toStdString yields, so each
// QString goes through here on its way into a JSON value.
std::string U8(const QString &s) { return s.toStdString(); }

// Indent -1 gives compact JSON on one line. The replace handler puts U+FFFD in place of bytes that
// are not valid UTF-8; the library's default would raise and lose the whole answer over one bad
// text.
QString TextAusJson(const json &j) { return QString::fromStdString(j.dump(-1, ' ', false, json::error_handler_t::replace)); }

} // namespace

// Tells whether the semicolon-separated grants cover an action. A wildcard stands for a whole part
// only: for module "kunden" and action "ansehen" the entries "*:*", "*:ansehen", "kunden:*" and
// "kunden:ansehen" match, while "kun*:ansehen" does not.
bool RechtEnthalten(const QString &ARechte, const QString &AModul, const QString &AAktion)
{
  // Compares ignoring the case of A to Z only, by adding 32 to the code of a capital ("K" is 75,
  // "k" is 107). Other letters, umlauts included, must agree exactly, so the outcome does not
  // depend on a locale.
  auto gleich = [](const QString &a, const QString &b) {
    if (a.size() != b.size())
      return false;
    for (int i = 0; i < a.size(); ++i) {
      ushort x = a[i].unicode(), y = b[i].unicode();
      if (x >= 'A' && x <= 'Z') x += 32;
      if (y >= 'A' && y <= 'Z') y += 32;
      if (x != y)
        return false;
    }
    return true;
  };
  const QString kandidaten[] = {QStringLiteral("*:*"), QStringLiteral("*:") + AAktion, AModul + QStringLiteral(":*"),
                                AModul + QLatin1Char(':') + AAktion};
  // An empty rights text splits into one empty entry. Each candidate contains a colon, so that
  // entry matches nothing and a user without grants is refused.
  for (const QString &e : ARechte.split(QLatin1Char(';')))
    for (const QString &k : kandidaten)
      if (gleich(e, k))
        return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
struct TDienste::TAufruf {
  // The connection this call has to use: the shared one while the call lock is held, or a pooled
  // read-only one for a long read. Handlers go through this reference and never pick a connection
  // themselves.
  TDatenbank &Db;
  const TMessage &Anfrage;
  TMessage &Antwort;
  // Filled by the session check before the handler runs. It stays empty for the operations
  // registered without a session, so those must not rely on a user, tenant or rights text here.
  TSitzung S;
  // Milliseconds since the epoch, read once per call. Expiry checks and stamps of the same call
  // therefore agree, even when the handler runs after the call lock was released.
  int64_t Jetzt = 0;
  const TServerOptionen &Opt;

  // The readers fetch a parameter by its name in the contract. Names, types and order were
  // compared with the contract before any handler started.
  QString Str(const char *AName) const { return Anfrage.ReadString(QLatin1String(AName)); }
  int32_t Int(const char *AName) const { return Anfrage.ReadInteger(QLatin1String(AName)); }
  bool Bool(const char *AName) const { return Anfrage.ReadBoolean(QLatin1String(AName)); }
  // Each overload writes the one result value under the fixed result name; the operation's
  // contract decides which type is right. Pass texts as QString: a bare string literal would
  // convert to bool and pick the next overload.
  void Ergebnis(const QString &AWert) { Antwort.WriteString(QLatin1String(kivRemoting::kResultName), AWert); }
  void Ergebnis(bool AWert) { Antwort.WriteBoolean(QLatin1String(kivRemoting::kResultName), AWert); }
  void Ergebnis(int32_t AWert) { Antwort.WriteInteger(QLatin1String(kivRemoting::kResultName), AWert); }
  void Ergebnis(TRows AWert) { Antwort.WriteRows(QLatin1String(kivRemoting::kResultName), std::move(AWert)); }
  // JSON travels as an ordinary string result, so it ends in the QString overload.
  void Ergebnis(const json &AWert) { Ergebnis(TextAusJson(AWert)); }

  // Network operations: runs AArbeit in a short transaction of its own under the call lock.
  std::function<void(const std::function<void(TDatenbank &)> &)> Kurz;

  // Judges by the grants the user has in the session's current tenant, not in a tenant that the
  // request may name.
  bool Darf(const QString &AModul, const QString &AAktion) const { return RechtEnthalten(S.Rechte, AModul, AAktion); }
  // The raising form of Darf. In a call that runs under the lock the exception also rolls back
  // what the call wrote before, so a handler may clean up expired rows first and check the right
  // afterwards.
  void Recht(const QString &AModul, const QString &AAktion) const
  {
    if (!Darf(AModul, AAktion))
      throw EERPKeineBerechtigung(QStringLiteral("Keine Berechtigung: %1:%2").arg(AModul, AAktion));
  }
};

namespace {

using TAufruf = TDienste::TAufruf;

// Gives ISO 8601 in UTC with milliseconds: 0 becomes "1970-01-01T00:00:00.000Z".
QString ZeitAusMs(int64_t AMs) { return QDateTime::fromMSecsSinceEpoch(AMs, Qt::UTC).toString(Qt::ISODateWithMs); }

// Counts UTF-16 units as QString does, so a character outside the basic plane counts as two. A
// text of exactly AMax units still passes.
void Begrenzen(const QString &AWert, int AMax, const char *AName)
{
  if (AWert.size() > AMax)
    throw EERPUngueltigeAnfrage(QStringLiteral("Parameter \"%1\" ist zu lang (höchstens %2 Zeichen).")
                                    .arg(QLatin1String(AName))
                                    .arg(AMax));
}

// Reads a parameter used as a key: 1 to 255 units long. It is not trimmed, so blanks around a key
// are part of it.
QString Schluessel(const TAufruf &A, const char *AName)
{
  const QString k = A.Str(AName);
  if (k.isEmpty())
    throw EERPUngueltigeAnfrage(QStringLiteral("Parameter \"%1\" ist leer.").arg(QLatin1String(AName)));
  Begrenzen(k, 255, AName);
  return k;
}

// A setting whose last key segment names a secret is stored but never answered.
bool IstGeheimerSchluessel(const QString &AKey)
{
  // Takes what follows the last dot: for "mail.konto.kennung" the name tested is "kennung". The
  // whole key is tested as well; for a key without a dot both tests see the same text.
  const QString letzter = AKey.section(QLatin1Char('.'), -1);
  return IstGeheimeSpalte(letzter) || IstGeheimeSpalte(AKey);
}

// The rights text of a user in a tenant: the grants of all their roles there, in role order.
QString RechteVon(TDatenbank &ADb, const QString &AUser, const QString &AMandant)
{
  auto q = ADb.Abfrage(QStringLiteral("SELECT rr.recht FROM kiv_user_roles ur JOIN kiv_roles r ON r.id = ur.role_id"
                                      " JOIN kiv_role_rights rr ON rr.role_id = r.id"
                                      " WHERE ur.user_id = ? AND r.tenant_id = ? ORDER BY r.name, rr.pos, rr.recht"),
                       {AUser, AMandant});
  QStringList l;
  while (q->Next()) {
    const QString r = q->Text(0);
    // Two roles may hold the same grant; only its first occurrence is kept, so the order by role
    // name and position survives.
    if (!l.contains(r))
      l << r;
  }
  return l.join(QLatin1Char(';'));
}

// A user may work in a tenant through at least one role there, whatever rights that role holds.
// The role rows stay when a tenant is marked deleted, so the join on is_deleted is what ends the
// access.
bool MandantZugang(TDatenbank &ADb, const QString &AUser, const QString &AMandant)
{
  return ADb
      .Wert(QStringLiteral("SELECT 1 FROM kiv_user_roles ur JOIN kiv_roles r ON r.id = ur.role_id"
                           " JOIN mandant m ON m.id = r.tenant_id AND m.is_deleted = 0"
                           " WHERE ur.user_id = ? AND r.tenant_id = ? LIMIT 1"),
            {AUser, AMandant})
      .has_value();
}

// Sorted by name, and the order matters: DesignInKraft takes the first role in this list that has
// a design assigned.
QStringList RollenVon(TDatenbank &ADb, const QString &AUser, const QString &AMandant)
{
  auto q = ADb.Abfrage(QStringLiteral("SELECT r.name FROM kiv_user_roles ur JOIN kiv_roles r ON r.id = ur.role_id"
                                      " WHERE ur.user_id = ? AND r.tenant_id = ? ORDER BY r.name"),
                       {AUser, AMandant});
  QStringList l;
  while (q->Next())
    l << q->Text(0);
  return l;
}

// Expects the hashed session key, not the raw client id. There is no tenant condition on purpose
// of the key alone: a session that changed its tenant can hold locks in several, and all of them
// go.
void SperrenDerSitzungLoeschen(TDatenbank &ADb, const QString &AClient)
{
  ADb.Exec(QStringLiteral("DELETE FROM kiv_locks WHERE client_id = ?"), {AClient});
}

} // namespace

// Turns a client id into the 64 hex digits of its SHA-256, the form in which sessions and locks
// are stored. The same id yields the same text each time, so rows are found by plain equality.
QString SitzungsSchluessel(const QString &AClientId)
{
  return QString::fromLatin1(QCryptographicHash::hash(AClientId.toUtf8(), QCryptographicHash::Sha256).toHex());
}

namespace {

// Starts the session of AClient for a user whose credentials were checked; false when the user
// has no tenant to work in.
bool SitzungStarten(TAufruf &A, const QString &AUser, const QString &AVia)
{
  if (A.Anfrage.ClientId.isEmpty())
    throw EERPUngueltigeAnfrage(QStringLiteral("Die Anfrage trägt keine Client-Id."));
  // The default tenant is used only while the user still has access to it. Otherwise the
  // accessible tenant with the lowest number is taken, with the id deciding between equal numbers.
  QString mandant = A.Db.Wert(QStringLiteral("SELECT default_tenant_id FROM kiv_users WHERE id = ?"), {AUser}).value_or(QString());
  if (mandant.isEmpty() || !MandantZugang(A.Db, AUser, mandant)) {
    mandant = A.Db
                  .Wert(QStringLiteral("SELECT r.tenant_id FROM kiv_user_roles ur JOIN kiv_roles r ON r.id = ur.role_id"
                                       " JOIN mandant m ON m.id = r.tenant_id AND m.is_deleted = 0"
                                       " WHERE ur.user_id = ? ORDER BY m.tenant_number, m.id LIMIT 1"),
                        {AUser})
                  .value_or(QString());
  }
  // Nothing has been written up to here, so a user without a tenant gets false and an earlier
  // session of this client id stays as it was.
  if (mandant.isEmpty())
    return false;
  // A client id that was signed in before (perhaps as someone else) starts over.
  // Only a hash of the client id is kept: a session key read from the database signs nobody in.
  const QString schluessel = SitzungsSchluessel(A.Anfrage.ClientId);
  // Locks carry only the session key as their holder's session. Left in place, the locks of the
  // earlier sign-in would count as the new user's own in Anfordern.
  SperrenDerSitzungLoeschen(A.Db, schluessel);
  A.Db.Exec(QStringLiteral("INSERT OR REPLACE INTO kiv_sessions (client_id, user_id, tenant_id, via, created_at_utc,"
                           " last_seen_ms) VALUES (?, ?, ?, ?, ?, ?)"),
            {schluessel, AUser, mandant, AVia, JetztUtc(), QVariant::fromValue<qlonglong>(A.Jetzt)});
  return true;
}

// ---------------------------------------------------------------------------------------------
// LoginService

// A sign-in's password, checked against the stored hash before the call lock is taken.
struct TAnmeldePruefung {
  // The user and the stored hash the early check was made against. Login uses the outcome only if
  // both still equal what it reads under the lock. Both stay empty when the login was not found.
  QString User, Hash;
  bool Richtig = false;
};
// Points at a local variable of Ausfuehren and is set only while that call runs. It reaches Login
// because the handler executes on the same thread; being thread-local, it is not seen by sign-ins
// on other threads.
thread_local const TAnmeldePruefung *tVorgeprueft = nullptr;

// Unknown login, wrong password, inactive user and locked user all get the same answer, false. It
// is an answer and not an exception because an exception would roll back the transaction and with
// it the failure counter written below.
void Login(TAufruf &A)
{
  const QString login = A.Str("AUserName");
  const QString passwort = A.Str("APassword");
  Begrenzen(login, 255, "AUserName");
  Begrenzen(passwort, 1024, "APassword");
  auto q = A.Db.Abfrage(QStringLiteral("SELECT id, password_hash, active, failed_logins, locked_until_ms FROM kiv_users"
                                       " WHERE login = ?"),
                        {login});
  // An empty login is refused without stepping the query, so a user row with an empty login could
  // never be signed in to.
  if (login.isEmpty() || !q->Next()) {
    // When the early check ran, it already spent the time of one password check against the
    // substitute hash, so it is not spent again here.
    if (!tVorgeprueft)
      PasswortPruefen(passwort, PseudoHash()); // same cost as for a known user
    A.Ergebnis(false);
    return;
  }
  // The row is copied into locals because q is dropped before the updates; nothing below may read
  // from it.
  const QString user = q->Text(0), hash = q->Text(1);
  const bool aktiv = q->Int(2) != 0;
  const int64_t fehl = q->Int(3), gesperrtBis = q->Int(4);
  q.reset();
  // The hash is usually checked before the call lock was taken (a fixed cost of some tens of
  // milliseconds that must not hold up other calls); only a hash changed meanwhile is checked here.
  const bool richtig = tVorgeprueft && tVorgeprueft->User == user && tVorgeprueft->Hash == hash ? tVorgeprueft->Richtig
                                                                                                : PasswortPruefen(passwort, hash);
  // Tested after the password was checked, so an inactive or locked user costs the same time as
  // others. Attempts during the lock are not counted and do not prolong it; once the time equals
  // the stored end, the lock is over.
  if (!aktiv || gesperrtBis > A.Jetzt) {
    A.Ergebnis(false);
    return;
  }
  if (!richtig) {
    // Suppose the limit is 5. The stored count goes 1, 2, 3, 4 and the fifth failure sets the
    // lock's end to now plus the rest period and the count back to 0, so after the rest the user
    // again has five attempts.
    const int64_t n = fehl + 1;
    if (n >= A.Opt.MaxFehlversuche)
      A.Db.Exec(QStringLiteral("UPDATE kiv_users SET failed_logins = 0, locked_until_ms = ? WHERE id = ?"),
                {QVariant::fromValue<qlonglong>(A.Jetzt + A.Opt.RuhezeitMs), user});
    else
      A.Db.Exec(QStringLiteral("UPDATE kiv_users SET failed_logins = ? WHERE id = ?"), {QVariant::fromValue<qlonglong>(n), user});
    A.Ergebnis(false);
    return;
  }
  // A correct password clears the counter even when SitzungStarten then finds no tenant and the
  // answer is false.
  A.Db.Exec(QStringLiteral("UPDATE kiv_users SET failed_logins = 0, locked_until_ms = 0 WHERE id = ?"), {user});
  A.Ergebnis(SitzungStarten(A, user, QStringLiteral("passwort")));
}

// Signs in with a ticket instead of a password. The ticket is read first and deleted next, and
// only then is the session started; refusals answer false rather than raise, so the deletion is
// committed.
void LoginSso(TAufruf &A)
{
  const QString ticket = A.Str("ATicket");
  Begrenzen(ticket, 1024, "ATicket");
  if (ticket.isEmpty()) {
    A.Ergebnis(false);
    return;
  }
  // The table holds the ticket's SHA-256 in hex, so the presented ticket is hashed the same way
  // and looked up by that value.
  const QString h = QString::fromLatin1(QCryptographicHash::hash(ticket.toUtf8(), QCryptographicHash::Sha256).toHex());
  auto q = A.Db.Abfrage(QStringLiteral("SELECT t.user_id, u.active, u.locked_until_ms FROM kiv_sso_tickets t"
                                       " JOIN kiv_users u ON u.id = t.user_id WHERE t.ticket_hash = ? AND t.expires_ms > ?"),
                        {h, QVariant::fromValue<qlonglong>(A.Jetzt)});
  const bool gefunden = q->Next();
  const QString user = gefunden ? q->Text(0) : QString();
  // The same conditions as for a password: the user must be active and the lock's end must be
  // reached. A ticket does not get round a lock caused by failed passwords.
  const bool erlaubt = gefunden && q->Int(1) != 0 && q->Int(2) <= A.Jetzt;
  q.reset();
  // A ticket is good for one attempt only.
  A.Db.Exec(QStringLiteral("DELETE FROM kiv_sso_tickets WHERE ticket_hash = ? OR expires_ms <= ?"),
            {h, QVariant::fromValue<qlonglong>(A.Jetzt)});
  // The short circuit keeps SitzungStarten from being called for a refused ticket, where user may
  // be empty.
  A.Ergebnis(erlaubt && SitzungStarten(A, user, QStringLiteral("sso")));
}

// Runs without a session check, so signing out also works once the session has expired. The key is
// therefore derived from the request, as A.S is empty here. Without a client id there is nothing
// to remove.
void Logout(TAufruf &A)
{
  if (A.Anfrage.ClientId.isEmpty())
    return;
  const QString schluessel = SitzungsSchluessel(A.Anfrage.ClientId);
  SperrenDerSitzungLoeschen(A.Db, schluessel);
  A.Db.Exec(QStringLiteral("DELETE FROM kiv_sessions WHERE client_id = ?"), {schluessel});
}

void GetRechte(TAufruf &A) { A.Ergebnis(A.S.Rechte); }

// ---------------------------------------------------------------------------------------------
// EinstellungService

void GetEinstellung(TAufruf &A)
{
  const QString k = Schluessel(A, "ASchluessel");
  // A secret reads as empty, exactly like a key that was never set, so the answer does not tell
  // whether a value is stored.
  if (IstGeheimerSchluessel(k)) {
    A.Ergebnis(QString());
    return;
  }
  A.Ergebnis(A.Db.Wert(QStringLiteral("SELECT wert FROM kiv_settings WHERE user_id = ? AND schluessel = ?"), {A.S.UserId, k})
                 .value_or(QString()));
}

void SetEinstellung(TAufruf &A)
{
  const QString k = Schluessel(A, "ASchluessel");
  const QString w = A.Str("AWert");
  // An empty value removes the row. The readers answer an empty text for a missing row, so "set to
  // empty" and "not set" are the same state and leave no rows behind.
  if (w.isEmpty())
    A.Db.Exec(QStringLiteral("DELETE FROM kiv_settings WHERE user_id = ? AND schluessel = ?"), {A.S.UserId, k});
  else
    A.Db.Exec(QStringLiteral("INSERT OR REPLACE INTO kiv_settings (user_id, schluessel, wert, updated_at_utc) VALUES (?, ?, ?, ?)"),
              {A.S.UserId, k, w, JetztUtc()});
}

// Builds the rows for the user's settings and for the tenant's defaults. The statement must
// deliver key and value as its first two columns. Secret keys are left out altogether, not shown
// with an empty value. The 0 fills the place where other lists put a row version.
TRows SchluesselZeilen(TDatenbank &ADb, const QString &ASql, const QVariantList &AWerte)
{
  TRows r;
  auto q = ADb.Abfrage(ASql, AWerte);
  while (q->Next()) {
    const QString k = q->Text(0);
    if (IstGeheimerSchluessel(k))
      continue;
    r.push_back(TRow{k, q->Text(1), 0});
  }
  return r;
}

void GetAlleEinstellungen(TAufruf &A)
{
  A.Ergebnis(SchluesselZeilen(A.Db, QStringLiteral("SELECT schluessel, wert FROM kiv_settings WHERE user_id = ? ORDER BY schluessel"),
                              {A.S.UserId}));
}

void GetAlleStandardEinstellungen(TAufruf &A)
{
  A.Ergebnis(SchluesselZeilen(
      A.Db, QStringLiteral("SELECT schluessel, wert FROM kiv_tenant_defaults WHERE tenant_id = ? ORDER BY schluessel"),
      {A.S.MandantId}));
}

void GetStandardEinstellung(TAufruf &A)
{
  const QString k = Schluessel(A, "ASchluessel");
  if (IstGeheimerSchluessel(k)) {
    A.Ergebnis(QString());
    return;
  }
  A.Ergebnis(A.Db.Wert(QStringLiteral("SELECT wert FROM kiv_tenant_defaults WHERE tenant_id = ? AND schluessel = ?"),
                       {A.S.MandantId, k})
                 .value_or(QString()));
}

// The list and grid layout of a module ("liste.<modul>." and "grid.<modul>.") is the module's
// design: whoever may design the module may store it for the tenant. The module part must be a
// plain name, so no wildcard grant reaches keys it was not given for.
bool DarfListenStandard(const TAufruf &A, const QString &AKey)
{
  // "liste.kunden.spalten" has three parts, names module "kunden" and asks for the right
  // "kunden:designen". "liste.kunden" has only two parts and is no layout key;
  // SetStandardEinstellung then asks for the general right.
  const QStringList teile = AKey.split(QLatin1Char('.'));
  if (teile.size() < 3 || (teile[0] != QLatin1String("liste") && teile[0] != QLatin1String("grid")))
    return false;
  const QString &modul = teile[1];
  return IstBezeichner(modul) && A.Darf(modul, QStringLiteral("designen"));
}

// Either right is enough: the module's design right for a layout key, or the general one for
// defaults. A key starting with "vorgabe.", in any case, is checked before it is stored; those
// eight characters are cut off, so "vorgabe.kunden.land" is checked as "kunden.land". A complaint
// raises, and nothing is stored.
void SetStandardEinstellung(TAufruf &A)
{
  const QString k = Schluessel(A, "ASchluessel");
  const QString w = A.Str("AWert");
  if (!DarfListenStandard(A, k))
    A.Recht(QStringLiteral("standardeinstellungen"), QStringLiteral("bearbeiten"));
  // Defaults of new records are checked by their columns' types when they are set.
  if (k.startsWith(QLatin1String("vorgabe."), Qt::CaseInsensitive))
    if (const QString fehler = DatenVorgabenPruefen(A.Db, A.S.MandantId, k.mid(8), w); !fehler.isEmpty())
      throw EERPUngueltigeAnfrage(fehler);
  if (w.isEmpty())
    A.Db.Exec(QStringLiteral("DELETE FROM kiv_tenant_defaults WHERE tenant_id = ? AND schluessel = ?"), {A.S.MandantId, k});
  else
    A.Db.Exec(QStringLiteral("INSERT OR REPLACE INTO kiv_tenant_defaults (tenant_id, schluessel, wert, updated_at_utc,"
                             " updated_by) VALUES (?, ?, ?, ?, ?)"),
              {A.S.MandantId, k, w, JetztUtc(), A.S.Login});
}

// ---------------------------------------------------------------------------------------------
// UebersetzungService

QString Sprache(const TAufruf &A)
{
  // "de-AT" becomes "de-at". For the identifier test alone the hyphen is replaced, giving "de_at";
  // the returned code keeps it. Since texts are stored and read through this function, the case
  // the client sends does not matter.
  const QString s = A.Str("ASprache").trimmed().toLower();
  if (s.isEmpty() || s.size() > 16 || !IstBezeichner(QString(s).replace(QLatin1Char('-'), QLatin1Char('_'))))
    throw EERPUngueltigeAnfrage(QStringLiteral("Ungültiger Sprachcode."));
  return s;
}

void GetAlle(TAufruf &A)
{
  const QString s = Sprache(A);
  TRows r;
  auto q = A.Db.Abfrage(QStringLiteral("SELECT schluessel, text FROM kiv_texts WHERE tenant_id = ? AND sprache = ? ORDER BY schluessel"),
                        {A.S.MandantId, s});
  while (q->Next())
    r.push_back(TRow{q->Text(0), q->Text(1), 0});
  A.Ergebnis(std::move(r));
}

void SetText(TAufruf &A)
{
  const QString s = Sprache(A);
  const QString k = Schluessel(A, "ASchluessel");
  const QString t = A.Str("AText");
  A.Recht(QStringLiteral("uebersetzungen"), QStringLiteral("bearbeiten"));
  // An empty text deletes the translation, so GetAlle no longer lists the key.
  if (t.isEmpty())
    A.Db.Exec(QStringLiteral("DELETE FROM kiv_texts WHERE tenant_id = ? AND sprache = ? AND schluessel = ?"), {A.S.MandantId, s, k});
  else
    A.Db.Exec(QStringLiteral("INSERT OR REPLACE INTO kiv_texts (tenant_id, sprache, schluessel, text) VALUES (?, ?, ?, ?)"),
              {A.S.MandantId, s, k, t});
  A.Ergebnis(true);
}

// ---------------------------------------------------------------------------------------------
// SucheService

void Volltext(TAufruf &A)
{
  // A NUL is no character of a search text (SQLite would end the text there): it is dropped, so
  // every text the user sends is searched as plain text.
  const QString text = A.Str("AText").remove(QChar(0)).trimmed();
  const QString modul = A.Str("AModul").trimmed();
  int32_t limit = A.Int("ALimit");
  Begrenzen(text, 200, "AText");
  // A missing or negative limit means 50, and larger ones are cut to 1000: 0 gives 50, 20 stays
  // 20, 5000 gives 1000.
  if (limit <= 0)
    limit = 50;
  limit = std::min<int32_t>(limit, 1000);
  json treffer = json::array();
  json antwort;
  // Measured after trimming, so " a " counts as one character. The client gets a normal answer
  // with a hint and an empty hit list, not an error.
  if (text.size() < 2) {
    antwort["hinweis"] = "Bitte mindestens zwei Zeichen eingeben.";
    antwort["treffer"] = treffer;
    A.Ergebnis(antwort);
    return;
  }
  QVector<const TModulSchema *> module;
  // A module asked for by name needs its view right, or the call raises. In a search across all
  // modules those without the right are left out silently, so the answer covers what the user may
  // see.
  if (!modul.isEmpty()) {
    const TModulSchema *m = ModulSchema(modul);
    if (!m)
      throw EERPUngueltigeAnfrage(QStringLiteral("Unbekanntes Modul: %1").arg(modul.left(80)));
    A.Recht(m->Id, QStringLiteral("ansehen"));
    module << m;
  } else {
    for (const TModulSchema &m : ModulSchemas())
      if (A.Darf(m.Id, QStringLiteral("ansehen")))
        module << &m;
  }
  // Across all modules no single module may take every hit.
  const int proModul = modul.isEmpty() ? std::min<int>(limit, 25) : limit;
  // The pattern goes in as a bound value with its wildcards escaped, so a search for "50%" looks
  // for the percent sign and does not treat it as "anything".
  const QString muster = LikeMuster(text);
  // The index names the modules that can hold a hit and, per module, the candidate rows; the
  // LIKE conditions below still decide. Texts too short for the index scan as before.
  const QString ausdruck = SuchindexAusdruck(text);
  // Holds module ids with at least one candidate row in the index, in any tenant. It only saves
  // queries for modules without candidates; the tenant is checked in the query of each module.
  QSet<QString> kandidatenModule;
  if (!ausdruck.isEmpty()) {
    // Rows a bulk writer left for later were indexed before (the operation's Vorher, under the
    // call lock), so nothing written is missed.
    auto k = A.Db.Abfrage(QStringLiteral("SELECT DISTINCT i.modul FROM kiv_suchtext t JOIN kiv_suchindex i ON i.rowid = t.rowid"
                                         " WHERE kiv_suchtext MATCH ?"),
                          {ausdruck});
    while (k->Next())
      kandidatenModule.insert(k->Text(0));
  }
  int anzahl = 0;
  bool mehr = false;
  for (const TModulSchema *m : module) {
    // Tested before a module is searched, so mehr becomes true only when modules are left over
    // that nobody has looked into.
    if (anzahl >= limit) {
      mehr = true;
      break;
    }
    if (!ausdruck.isEmpty() && !kandidatenModule.contains(m->Id))
      continue;
    const QStringList spalten = SuchSpalten(*m);
    if (spalten.isEmpty())
      continue;
    // With the index the rows come from its candidates (the FTS table drives the join, each row
    // then found by its key); without it every row of the module is scanned.
    const QString k = ausdruck.isEmpty() ? QString() : QStringLiteral("k.");
    // The values must be added in the order of the question marks in the finished statement:
    // search expression and module id if the index is used, then the tenant, one pattern per
    // column, and the limit last.
    QVariantList werte;
    if (!ausdruck.isEmpty())
      werte << ausdruck << m->Id;
    werte << A.S.MandantId;
    QStringList bedingungen;
    for (const QString &s : spalten) {
      // A column name cannot be a bound parameter, so it is written into the statement through
      // Quote, which raises for anything that is not a plain identifier.
      bedingungen << k + Quote(s) + QStringLiteral(" LIKE ? ESCAPE '\\'");
      werte << muster;
    }
    // The first two search columns form the title shown for a hit.
    QStringList titel;
    for (int i = 0; i < spalten.size() && i < 2; ++i)
      titel << k + Quote(spalten[i]);
    // The smaller of the module's share and what is left overall. With a limit of 50 and 40 hits
    // so far, a share of 25 is cut to 10.
    const int n = std::min(proModul, limit - anzahl);
    werte << n;
    // SQLite keeps the written order of tables joined with CROSS JOIN. That pins the plan to start
    // at the text index; with a plain JOIN the planner could choose to start from the module's
    // table.
    const QString quelle = ausdruck.isEmpty() ? Quote(m->Id) + QStringLiteral(" WHERE ")
                                              : QStringLiteral("kiv_suchtext t CROSS JOIN kiv_suchindex i ON i.rowid = t.rowid CROSS JOIN %1 k"
                                                               " ON k.id = i.satz_id WHERE kiv_suchtext MATCH ? AND i.modul = ? AND ")
                                                    .arg(Quote(m->Id));
    // A tenant record is its own tenant, so it is filtered by its id. The search therefore finds
    // the session's tenant there and none of the others.
    const QString mandantFilter = k + (m->Id == QLatin1String("mandant") ? QStringLiteral("id = ?") : QStringLiteral("tenant_id = ?"));
    // All five texts go into one arg call, which fills the placeholders in a single pass; text
    // already inserted is not searched for placeholders again. Ordering by id makes the cut at the
    // limit repeatable.
    auto q = A.Db.Abfrage(QStringLiteral("SELECT %1id, %2 FROM %3%4 AND %1is_deleted = 0 AND (%5) ORDER BY %1id LIMIT ?")
                              .arg(k, titel.join(QStringLiteral(", ")), quelle, mandantFilter, bedingungen.join(QStringLiteral(" OR "))),
                          werte);
    while (q->Next()) {
      // Blank cells are skipped so that no lone " - " appears. If both title columns are blank,
      // the record's id serves as the title.
      QStringList t;
      for (int i = 1; i < q->ColumnCount(); ++i)
        if (!q->Text(i).trimmed().isEmpty())
          t << q->Text(i).trimmed();
      treffer.push_back({{"modul", U8(m->Id)}, {"id", U8(q->Text(0))}, {"titel", U8(t.isEmpty() ? q->Text(0) : t.join(QStringLiteral(" - ")))}});
      ++anzahl;
    }
  }
  // Reaching the limit exactly also gives the hint about the first hits, because the query cannot
  // tell whether there was one more.
  antwort["hinweis"] = mehr || anzahl >= limit ? U8(QStringLiteral("Es werden nur die ersten %1 Treffer gezeigt.").arg(limit))
                       : anzahl == 0       ? std::string("Keine Treffer.")
                                           : std::string();
  antwort["treffer"] = treffer;
  A.Ergebnis(antwort);
}

void SucheStatus(TAufruf &A)
{
  A.Ergebnis(QStringLiteral("Volltextsuche bereit (Textsuche in %1 Modulen).").arg(ModulSchemas().size()));
}

// ---------------------------------------------------------------------------------------------
// MandantService

const TModulSchema &MandantSchema() { return *ModulSchema(QStringLiteral("mandant")); }

// Keeps the order of Spalten, because callers match the result columns to Spalten[i] by position
// alone.
QString SpaltenListe(const TModulSchema &AModul)
{
  QStringList l;
  for (const QString &s : AModul.Spalten)
    l << Quote(s);
  return l.join(QStringLiteral(", "));
}

void ListeMandanten(TAufruf &A)
{
  const TModulSchema &m = MandantSchema();
  auto q = A.Db.Abfrage(QStringLiteral("SELECT id, row_version, %1 FROM mandant WHERE is_deleted = 0 AND id IN"
                                       " (SELECT r.tenant_id FROM kiv_user_roles ur JOIN kiv_roles r ON r.id = ur.role_id"
                                       " WHERE ur.user_id = ?) ORDER BY tenant_number, id")
                            .arg(SpaltenListe(m)),
                        {A.S.UserId});
  TRows r;
  while (q->Next()) {
    QStringList zellen;
    // The cells start at result column 2, behind id and row_version. A secret column becomes an
    // empty cell instead of being dropped, so the positions stay right, and MandantSpeichern reads
    // that empty cell as "unchanged".
    for (int i = 0; i < m.Spalten.size(); ++i)
      zellen << (IstGeheimeSpalte(m.Spalten[i]) ? QString() : q->Text(i + 2));
    r.push_back(TRow{q->Text(0), zellen.join(kTab), static_cast<int32_t>(q->Int(1))});
  }
  A.Ergebnis(std::move(r));
}

void AktuellerMandant(TAufruf &A)
{
  auto q = A.Db.Abfrage(QStringLiteral("SELECT id, tenant_number, name, company FROM mandant WHERE id = ?"), {A.S.MandantId});
  if (!q->Next()) {
    A.Ergebnis(QString());
    return;
  }
  // The client splits this text at tabs, so tabs inside the values become blanks and the answer
  // has exactly four parts.
  QStringList t;
  for (int i = 0; i < 4; ++i)
    t << q->Text(i).replace(kTab, QLatin1Char(' '));
  A.Ergebnis(t.join(kTab));
}

// Changes the tenant in the stored session only. A.S still names the old tenant for the rest of
// this call, so the answered rights are read for the new id directly; later calls pick the new
// tenant up in the session check.
void Wechseln(TAufruf &A)
{
  const QString id = A.Str("AId");
  if (id.isEmpty() || !MandantZugang(A.Db, A.S.UserId, id))
    throw EERPKeineBerechtigung(QStringLiteral("Kein Zugang zum Mandanten \"%1\".").arg(id.left(80)));
  A.Db.Exec(QStringLiteral("UPDATE kiv_sessions SET tenant_id = ? WHERE client_id = ?"), {id, A.S.ClientId});
  A.Ergebnis(RechteVon(A.Db, A.S.UserId, id));
}

// Fewer cells than columns are accepted, and callers treat the missing ones as empty. More cells
// than columns are refused, since they cannot be assigned. An empty text gives one empty cell.
QStringList ZellenTeilen(const QString &AZellen, int AAnzahl)
{
  QStringList z = AZellen.split(kTab);
  if (z.size() > AAnzahl)
    throw EERPUngueltigeAnfrage(QStringLiteral("Zu viele Zellen: %1 statt höchstens %2.").arg(z.size()).arg(AAnzahl));
  return z;
}

// Inserts the tenant and what it needs to be usable, and answers its id. The callers check the
// right, the number and the type beforehand; this function does not. Only the module's own columns
// are taken from AWerte, so ids or stamps in that map have no effect.
QString MandantAnlegenIntern(TAufruf &A, const QHash<QString, QString> &AWerte)
{
  const TModulSchema &m = MandantSchema();
  const QString id = NeueId();
  const QString jetzt = JetztUtc();
  QStringList namen{QStringLiteral("id"), QStringLiteral("tenant_id"), QStringLiteral("created_at_utc"), QStringLiteral("created_by"),
                    QStringLiteral("updated_at_utc"), QStringLiteral("updated_by")};
  // The tenant's row carries its own id as tenant_id too.
  QVariantList werte{id, id, jetzt, A.S.Login, jetzt, A.S.Login};
  for (const QString &s : m.EigeneSpalten) {
    namen << s;
    werte << AWerte.value(s);
  }
  QStringList q, f;
  for (const QString &n : namen) {
    q << Quote(n);
    f << QStringLiteral("?");
  }
  A.Db.Exec(QStringLiteral("INSERT INTO mandant (%1) VALUES (%2)").arg(q.join(QStringLiteral(", ")), f.join(QStringLiteral(", "))), werte);
  FeldVorgabenEinsetzen(A.Db, id);
  // Whoever creates a tenant administers it.
  const QString rolle = NeueId();
  // Without this role the creator could not enter the new tenant, as MandantZugang asks for a role
  // there. The grant "*:*" covers each action, but only in this tenant, because the role belongs
  // to it.
  A.Db.Exec(QStringLiteral("INSERT INTO kiv_roles (id, tenant_id, name) VALUES (?, ?, 'Administrator')"), {rolle, id});
  A.Db.Exec(QStringLiteral("INSERT INTO kiv_role_rights (role_id, recht, pos) VALUES (?, '*:*', 0)"), {rolle});
  A.Db.Exec(QStringLiteral("INSERT INTO kiv_user_roles (user_id, role_id) VALUES (?, ?)"), {A.S.UserId, rolle});
  return id;
}

QHash<QString, QString> MandantVorgaben()
{
  QHash<QString, QString> w;
  for (const TERPMandantFeld &f : ERPMandantFelder())
    w.insert(f.Key, f.Vorgabe);
  return w;
}

// The options have the form "key=label|key=label"; "a=Eins|b=Zwei" yields "a" and "b". An option
// without an equals sign is taken whole. If the field is missing, the list is empty and TypPruefen
// refuses each type.
QStringList MandantTypen()
{
  for (const TERPMandantFeld &f : ERPMandantFelder())
    if (f.Key == QLatin1String("tenant_type")) {
      QStringList t;
      for (const QString &o : f.Optionen.split(QLatin1Char('|')))
        t << o.section(QLatin1Char('='), 0, 0);
      return t;
    }
  return {};
}

void TypPruefen(const QString &ATyp)
{
  if (!MandantTypen().contains(ATyp))
    throw EERPUngueltigeAnfrage(QStringLiteral("Unbekannter Mandantentyp: %1").arg(ATyp.left(40)));
}

// Later sources override earlier ones: the catalogue's defaults, then the template tenant's
// values, then the parameters. Number, name and company always come from the parameters, even when
// empty for the last two; country, type and currency override only if they are given.
void NeuerMandant(TAufruf &A)
{
  const QString nummer = A.Str("ANummer").trimmed(), name = A.Str("AName"), firma = A.Str("AFirma"), land = A.Str("ALand"),
                typ = A.Str("ATyp"), vorlage = A.Str("AVorlageNr").trimmed(), waehrung = A.Str("AWaehrung");
  A.Recht(QStringLiteral("mandant"), QStringLiteral("neu"));
  if (nummer.isEmpty())
    throw EERPUngueltigeAnfrage(QStringLiteral("Die Mandantennummer fehlt."));
  // Only tenants not marked deleted count, so the number of a deleted tenant can be used again.
  if (A.Db.Wert(QStringLiteral("SELECT 1 FROM mandant WHERE tenant_number = ? AND is_deleted = 0"), {nummer}))
    throw EERPServerFehler(QStringLiteral("Die Mandantennummer %1 ist bereits vergeben.").arg(nummer.left(40)));
  if (!typ.isEmpty())
    TypPruefen(typ);
  QHash<QString, QString> w = MandantVorgaben();
  QString vorlageId;
  if (!vorlage.isEmpty()) {
    vorlageId = A.Db.Wert(QStringLiteral("SELECT id FROM mandant WHERE tenant_number = ? AND is_deleted = 0"), {vorlage}).value_or(QString());
    // A template that does not exist and one the user has no access to give the same message, so
    // tenant numbers cannot be probed this way.
    if (vorlageId.isEmpty() || !MandantZugang(A.Db, A.S.UserId, vorlageId))
      throw EERPUngueltigeAnfrage(QStringLiteral("Vorlagemandant %1 nicht gefunden.").arg(vorlage.left(40)));
    const TModulSchema &m = MandantSchema();
    auto q = A.Db.Abfrage(QStringLiteral("SELECT %1 FROM mandant WHERE id = ?").arg(SpaltenListe(m)), {vorlageId});
    // Secret columns are not copied, so the new tenant keeps the catalogue's default for them.
    // System columns do enter the map, but MandantAnlegenIntern reads only the module's own
    // columns, and the template's id and stamps go no further.
    if (q->Next())
      for (int i = 0; i < m.Spalten.size(); ++i)
        if (!IstGeheimeSpalte(m.Spalten[i]))
          w[m.Spalten[i]] = q->Text(i);
  }
  w[QStringLiteral("tenant_number")] = nummer;
  w[QStringLiteral("name")] = name;
  w[QStringLiteral("company")] = firma;
  if (!land.isEmpty())
    w[QStringLiteral("country")] = land;
  if (!typ.isEmpty())
    w[QStringLiteral("tenant_type")] = typ;
  if (!waehrung.isEmpty() && MandantSchema().Spalten.contains(QStringLiteral("currency")))
    w[QStringLiteral("currency")] = waehrung;
  const QString id = MandantAnlegenIntern(A, w);
  // MandantAnlegenIntern has already put field presets in for the new tenant. They are removed
  // first so that the template's set replaces them instead of being added to them.
  if (!vorlageId.isEmpty()) {
    // The template's defaults, texts, number presets and designs come along.
    A.Db.Exec(QStringLiteral("DELETE FROM kiv_feldvorgaben WHERE tenant_id = ?"), {id});
    // The first question mark is the new tenant's id as a constant in each copied row, the second
    // the template the rows come from. Swapping the two values would copy in the wrong direction.
    A.Db.Exec(QStringLiteral("INSERT INTO kiv_feldvorgaben (tenant_id, tabelle, feld, fmt, dec, align)"
                             " SELECT ?, tabelle, feld, fmt, dec, align FROM kiv_feldvorgaben WHERE tenant_id = ?"),
              {id, vorlageId});
    A.Db.Exec(QStringLiteral("INSERT INTO kiv_tenant_defaults (tenant_id, schluessel, wert, updated_at_utc, updated_by)"
                             " SELECT ?, schluessel, wert, updated_at_utc, updated_by FROM kiv_tenant_defaults WHERE tenant_id = ?"),
              {id, vorlageId});
    A.Db.Exec(QStringLiteral("INSERT INTO kiv_texts (tenant_id, sprache, schluessel, text) SELECT ?, sprache, schluessel, text"
                             " FROM kiv_texts WHERE tenant_id = ?"),
              {id, vorlageId});
  }
  A.Ergebnis(id);
}

void TypAendern(TAufruf &A)
{
  const QString id = A.Str("AId"), typ = A.Str("ATyp");
  A.Recht(QStringLiteral("mandant"), QStringLiteral("bearbeiten"));
  TypPruefen(typ);
  if (!MandantZugang(A.Db, A.S.UserId, id)) {
    A.Ergebnis(false);
    return;
  }
  // Raises row_version as well, so a client that still holds the record as read before this change
  // is refused when it saves.
  A.Db.Exec(QStringLiteral("UPDATE mandant SET tenant_type = ?, row_version = row_version + 1, updated_at_utc = ?, updated_by = ?"
                           " WHERE id = ? AND is_deleted = 0"),
            {typ, JetztUtc(), A.S.Login, id});
  A.Ergebnis(A.Db.Aenderungen() == 1);
}

// Saves under optimistic locking. Two clients read version 7; the first one's update matches and
// stores version 8, the second one's still asks for 7, matches no row and gets false. A tenant the
// user cannot enter also answers false.
void MandantSpeichern(TAufruf &A)
{
  const QString id = A.Str("AId");
  const int32_t rv = A.Int("ARowVersion");
  const QString zellen = A.Str("AZellen");
  A.Recht(QStringLiteral("mandant"), QStringLiteral("bearbeiten"));
  const TModulSchema &m = MandantSchema();
  const QStringList z = ZellenTeilen(zellen, m.Spalten.size());
  if (!MandantZugang(A.Db, A.S.UserId, id)) {
    A.Ergebnis(false);
    return;
  }
  QStringList set;
  QVariantList werte;
  for (int i = 0; i < m.Spalten.size(); ++i) {
    // A cell missing at the end counts as empty, so for an ordinary column it clears the stored
    // value. Clients have to send all cells, not just the changed ones.
    const QString wert = i < z.size() ? z[i] : QString();
    // A secret that comes back empty was not shown to the client: it stays as stored. System
    // columns are stamped by the server.
    if ((IstGeheimeSpalte(m.Spalten[i]) && wert.isEmpty()) || IstSystemSpalte(m.Spalten[i]))
      continue;
    // An empty type is stored without a check; any other must be one of the catalogue's types.
    if (m.Spalten[i] == QLatin1String("tenant_type") && !wert.isEmpty())
      TypPruefen(wert);
    set << Quote(m.Spalten[i]) + QStringLiteral(" = ?");
    werte << wert;
  }
  // These four follow the column values, in the order of the question marks behind the inserted
  // column list: two stamps, then id and expected version.
  werte << JetztUtc() << A.S.Login << id << rv;
  A.Db.Exec(QStringLiteral("UPDATE mandant SET %1, row_version = row_version + 1, updated_at_utc = ?, updated_by = ?"
                           " WHERE id = ? AND row_version = ? AND is_deleted = 0")
                .arg(set.join(QStringLiteral(", "))),
            werte);
  A.Ergebnis(A.Db.Aenderungen() == 1);
}

void MandantAnlegen(TAufruf &A)
{
  const QString zellen = A.Str("AZellen");
  A.Recht(QStringLiteral("mandant"), QStringLiteral("neu"));
  const TModulSchema &m = MandantSchema();
  const QStringList z = ZellenTeilen(zellen, m.Spalten.size());
  QHash<QString, QString> w;
  for (int i = 0; i < m.Spalten.size(); ++i)
    w.insert(m.Spalten[i], i < z.size() ? z[i] : QString());
  const QString typ = w.value(QStringLiteral("tenant_type"));
  if (!typ.isEmpty())
    TypPruefen(typ);
  const QString nummer = w.value(QStringLiteral("tenant_number")).trimmed();
  // Unlike NeuerMandant, a missing or taken number is answered with an empty id and does not
  // raise.
  if (nummer.isEmpty() ||
      A.Db.Wert(QStringLiteral("SELECT 1 FROM mandant WHERE tenant_number = ? AND is_deleted = 0"), {nummer})) {
    A.Ergebnis(QString());
    return;
  }
  A.Ergebnis(MandantAnlegenIntern(A, w));
}

// Marks the tenant as deleted and keeps its rows. Access ends because MandantZugang and the tenant
// list leave deleted tenants out. The expected row version works as in MandantSpeichern.
void MandantLoeschen(TAufruf &A)
{
  const QString id = A.Str("AId");
  const int32_t rv = A.Int("ARowVersion");
  A.Recht(QStringLiteral("mandant"), QStringLiteral("loeschen"));
  if (!MandantZugang(A.Db, A.S.UserId, id)) {
    A.Ergebnis(false);
    return;
  }
  // Otherwise the session would go on working in a tenant that is marked deleted.
  if (id == A.S.MandantId)
    throw EERPServerFehler(QStringLiteral("Der angemeldete Mandant kann nicht gelöscht werden."));
  const QString jetzt = JetztUtc();
  A.Db.Exec(QStringLiteral("UPDATE mandant SET is_deleted = 1, row_version = row_version + 1, deleted_at_utc = ?, deleted_by = ?,"
                           " updated_at_utc = ?, updated_by = ? WHERE id = ? AND row_version = ? AND is_deleted = 0"),
            {jetzt, A.S.Login, jetzt, A.S.Login, id, rv});
  A.Ergebnis(A.Db.Aenderungen() == 1);
}

// ---------------------------------------------------------------------------------------------
// DesignService

QString ModulId(const TAufruf &A, const char *AName)
{
  const QString m = A.Str(AName).trimmed();
  if (m.isEmpty() || m.size() > 64)
    throw EERPUngueltigeAnfrage(QStringLiteral("Parameter \"%1\" ist kein Modul.").arg(QLatin1String(AName)));
  return m.toLower();
}

// Keeps one counter per tenant: the first change writes 1, each further one adds 1. Clients can
// compare it with the last value they saw. Only the fact that it changed has a meaning; SetDesign,
// for one, raises it twice.
void DesignStandErhoehen(TAufruf &A)
{
  A.Db.Exec(QStringLiteral("INSERT INTO kiv_design_stamp (tenant_id, stand) VALUES (?, 1)"
                           " ON CONFLICT(tenant_id) DO UPDATE SET stand = stand + 1"),
            {A.S.MandantId});
}

// The version in force for the session's user: a role's assignment first, then the active
// version, then the module's standard.
QString DesignInKraft(TAufruf &A, const QString &AModul)
{
  // Roles come sorted by name, so a user with several assigned roles gets the version of the
  // alphabetically first one. With "Einkauf" and "Verkauf" both assigned, "Einkauf" decides.
  const QStringList rollen = RollenVon(A.Db, A.S.UserId, A.S.MandantId);
  for (const QString &r : rollen) {
    const auto id = A.Db.Wert(QStringLiteral("SELECT design_id FROM kiv_design_roles WHERE tenant_id = ? AND modul = ? AND rolle = ?"),
                              {A.S.MandantId, AModul, r});
    if (id && !id->isEmpty())
      return *id;
  }
  auto q = A.Db.Abfrage(QStringLiteral("SELECT aktiv_id, standard_id FROM kiv_design_state WHERE tenant_id = ? AND modul = ?"),
                        {A.S.MandantId, AModul});
  if (!q->Next())
    return {};
  // Aktivsetzen and AlsStandard each fill only their own column, so a row can have a standard
  // without an active version; then the standard applies.
  return !q->Text(0).isEmpty() ? q->Text(0) : q->Text(1);
}

// The tenant is part of the condition, so an id from another tenant gives an empty text, just like
// an unknown one.
QString DesignJson(TAufruf &A, const QString &AId)
{
  if (AId.isEmpty())
    return {};
  return A.Db.Wert(QStringLiteral("SELECT json FROM kiv_designs WHERE id = ? AND tenant_id = ?"), {AId, A.S.MandantId})
      .value_or(QString());
}

void GetDesign(TAufruf &A)
{
  const QString m = ModulId(A, "AModulId");
  A.Ergebnis(DesignJson(A, DesignInKraft(A, m)));
}

void GetAlleDesigns(TAufruf &A)
{
  QStringList module;
  // A module may have a state row, a role assignment or both. UNION removes the duplicates, so
  // each module appears once, in alphabetical order.
  auto q = A.Db.Abfrage(QStringLiteral("SELECT modul FROM kiv_design_state WHERE tenant_id = ? UNION"
                                       " SELECT modul FROM kiv_design_roles WHERE tenant_id = ? ORDER BY 1"),
                        {A.S.MandantId, A.S.MandantId});
  while (q->Next())
    module << q->Text(0);
  q.reset();
  TRows r;
  for (const QString &m : module) {
    const QString j = DesignJson(A, DesignInKraft(A, m));
    // Modules for which no version is in force, or whose version has an empty layout, are left out
    // of the answer.
    if (!j.isEmpty())
      r.push_back(TRow{m, j, 0});
  }
  A.Ergebnis(std::move(r));
}

// Adds a version as a new row; an existing version's layout is never overwritten here. The new row
// is a draft until something sets freigegeben, and it changes nothing for users until it is
// activated, made standard or assigned.
QString VersionAnlegen(TAufruf &A, const QString &AModul, const QString &ABasis, const QString &AJson, const QString &ABez)
{
  const QString id = NeueId();
  // Numbers run per tenant and module, starting at 1 since coalesce turns "no rows" into 0.
  // Reading the maximum and inserting happen under the call lock in one transaction, so two
  // clients cannot get the same number.
  const int64_t nummer =
      A.Db.Wert(QStringLiteral("SELECT coalesce(max(nummer), 0) + 1 FROM kiv_designs WHERE tenant_id = ? AND modul = ?"),
                {A.S.MandantId, AModul})
          .value_or(QStringLiteral("1"))
          .toLongLong();
  A.Db.Exec(QStringLiteral("INSERT INTO kiv_designs (id, tenant_id, modul, nummer, bezeichnung, json, basis_id, created_at_utc,"
                           " created_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {id, A.S.MandantId, AModul, QVariant::fromValue<qlonglong>(nummer), ABez, AJson,
             ABasis.isEmpty() ? QVariant() : QVariant(ABasis), JetztUtc(), A.S.Login});
  DesignStandErhoehen(A);
  return id;
}

// Creates the state row if needed. On conflict only aktiv_id is set, so the module's standard
// stays.
void Aktivsetzen(TAufruf &A, const QString &AModul, const QString &AId)
{
  A.Db.Exec(QStringLiteral("INSERT INTO kiv_design_state (tenant_id, modul, aktiv_id) VALUES (?, ?, ?)"
                           " ON CONFLICT(tenant_id, modul) DO UPDATE SET aktiv_id = excluded.aktiv_id"),
            {A.S.MandantId, AModul, AId});
  DesignStandErhoehen(A);
}

// An empty layout is allowed and means that the version carries no design. Anything else must
// parse and stay within the nesting limit.
void JsonPruefen(const QString &AJson)
{
  if (AJson.trimmed().isEmpty())
    return;
  if (!JsonGueltig(AJson))
    throw EERPUngueltigeAnfrage(QStringLiteral("Das Layout ist kein gültiges JSON (oder tiefer als %1 Ebenen verschachtelt).")
                                    .arg(kJsonMaxTiefe));
}

// Stores, releases and activates in one step. Users whose role has a version assigned still get
// that one, since an assignment comes before the active version.
void SetDesign(TAufruf &A)
{
  const QString m = ModulId(A, "AModulId");
  const QString j = A.Str("AJson");
  A.Recht(m, QStringLiteral("designen"));
  JsonPruefen(j);
  // DesignInKraft is evaluated before the new row is made active, so the base recorded is the
  // version this user had until now.
  const QString id = VersionAnlegen(A, m, DesignInKraft(A, m), j, QString());
  A.Db.Exec(QStringLiteral("UPDATE kiv_designs SET freigegeben = 1 WHERE id = ?"), {id});
  Aktivsetzen(A, m, id);
  A.Ergebnis(true);
}

// The module of a version of the session's tenant; empty when there is none.
QString VersionModul(TAufruf &A, const QString &AId)
{
  if (AId.isEmpty())
    return {};
  return A.Db.Wert(QStringLiteral("SELECT modul FROM kiv_designs WHERE id = ? AND tenant_id = ?"), {AId, A.S.MandantId})
      .value_or(QString());
}

void GetVersion(TAufruf &A)
{
  const QString id = A.Str("ADesignId");
  const QString m = VersionModul(A, id);
  A.Ergebnis(m.isEmpty() ? QString() : DesignJson(A, id));
}

void ListeDesigns(TAufruf &A)
{
  const QString m = ModulId(A, "AModulId");
  const QString aktiv = A.Db.Wert(QStringLiteral("SELECT aktiv_id FROM kiv_design_state WHERE tenant_id = ? AND modul = ?"),
                                  {A.S.MandantId, m})
                            .value_or(QString());
  const QString standard = A.Db.Wert(QStringLiteral("SELECT standard_id FROM kiv_design_state WHERE tenant_id = ? AND modul = ?"),
                                     {A.S.MandantId, m})
                               .value_or(QString());
  auto q = A.Db.Abfrage(QStringLiteral("SELECT id, nummer, bezeichnung, freigegeben, created_at_utc, created_by FROM kiv_designs"
                                       " WHERE tenant_id = ? AND modul = ? ORDER BY nummer"),
                        {A.S.MandantId, m});
  TRows r;
  while (q->Next()) {
    // A row's text has four cells: number, name, info and a flag that is "1" for the active
    // version. Tabs in the name and the info are replaced for that reason.
    const QString id = q->Text(0);
    QStringList info;
    info << (q->Int(3) ? QStringLiteral("freigegeben") : QStringLiteral("Entwurf"));
    if (id == standard)
      info << QStringLiteral("Standard");
    // Cuts the stamp after the minutes: "1970-01-01T09:30:15.250Z" is shown as "1970-01-01 09:30",
    // still in UTC.
    info << q->Text(4).left(16).replace(QLatin1Char('T'), QLatin1Char(' ')) << q->Text(5);
    QString bez = q->Text(2);
    bez.replace(kTab, QLatin1Char(' '));
    r.push_back(TRow{id,
                     QStringList{q->Text(1), bez, info.join(QStringLiteral(", ")).replace(kTab, QLatin1Char(' ')),
                                 id == aktiv ? QStringLiteral("1") : QStringLiteral("0")}
                         .join(kTab),
                     0});
  }
  A.Ergebnis(std::move(r));
}

// Saves a version without putting it in force, and answers its id. A given base must belong to the
// same module and tenant, or the call raises; an empty base is recorded as NULL.
void SpeichereVersion(TAufruf &A)
{
  const QString m = ModulId(A, "AModulId");
  const QString basis = A.Str("ADesignId"), j = A.Str("AJson"), bez = A.Str("ABezeichnung");
  A.Recht(m, QStringLiteral("designen"));
  Begrenzen(bez, 200, "ABezeichnung");
  JsonPruefen(j);
  if (!basis.isEmpty() && VersionModul(A, basis) != m)
    throw EERPUngueltigeAnfrage(QStringLiteral("Designversion %1 gehört nicht zu Modul %2.").arg(basis.left(64), m));
  A.Ergebnis(VersionAnlegen(A, m, basis, j, bez));
}

// A version of the session's tenant for an operation that needs the module's design right.
QString VersionMitRecht(TAufruf &A, const QString &AId)
{
  // An unknown version answers empty, which callers turn into false, while a missing right raises.
  // The module comes from the stored version and not from the client, so the right is checked for
  // the module that is really affected.
  const QString m = VersionModul(A, AId);
  if (m.isEmpty())
    return {};
  A.Recht(m, QStringLiteral("designen"));
  return m;
}

void DesignFreigeben(TAufruf &A)
{
  const QString id = A.Str("ADesignId");
  if (VersionMitRecht(A, id).isEmpty()) {
    A.Ergebnis(false);
    return;
  }
  A.Db.Exec(QStringLiteral("UPDATE kiv_designs SET freigegeben = 1 WHERE id = ?"), {id});
  DesignStandErhoehen(A);
  A.Ergebnis(true);
}

void Aktivieren(TAufruf &A)
{
  const QString id = A.Str("ADesignId");
  const QString m = VersionMitRecht(A, id);
  if (m.isEmpty()) {
    A.Ergebnis(false);
    return;
  }
  Aktivsetzen(A, m, id);
  A.Ergebnis(true);
}

void AlsStandard(TAufruf &A)
{
  const QString m = ModulId(A, "AModulId");
  const QString id = A.Str("ADesignId");
  A.Recht(m, QStringLiteral("designen"));
  // An empty or foreign id has no module here, and ModulId never answers an empty one, so such ids
  // end in false.
  if (VersionModul(A, id) != m) {
    A.Ergebnis(false);
    return;
  }
  A.Db.Exec(QStringLiteral("INSERT INTO kiv_design_state (tenant_id, modul, standard_id) VALUES (?, ?, ?)"
                           " ON CONFLICT(tenant_id, modul) DO UPDATE SET standard_id = excluded.standard_id"),
            {A.S.MandantId, m, id});
  DesignStandErhoehen(A);
  A.Ergebnis(true);
}

// An empty design id removes the role's assignment. The role is stored by name and is not looked
// up in the role table; DesignInKraft later compares it exactly, so the spelling must match the
// role's name.
void Zuordnen(TAufruf &A)
{
  const QString m = ModulId(A, "AModulId");
  const QString rolle = A.Str("ARolle").trimmed(), id = A.Str("ADesignId");
  A.Recht(m, QStringLiteral("designen"));
  if (rolle.isEmpty() || rolle.size() > 100) {
    A.Ergebnis(false);
    return;
  }
  if (id.isEmpty()) {
    A.Db.Exec(QStringLiteral("DELETE FROM kiv_design_roles WHERE tenant_id = ? AND modul = ? AND rolle = ?"), {A.S.MandantId, m, rolle});
  } else {
    if (VersionModul(A, id) != m) {
      A.Ergebnis(false);
      return;
    }
    A.Db.Exec(QStringLiteral("INSERT OR REPLACE INTO kiv_design_roles (tenant_id, modul, rolle, design_id) VALUES (?, ?, ?, ?)"),
              {A.S.MandantId, m, rolle, id});
  }
  DesignStandErhoehen(A);
  A.Ergebnis(true);
}

void ListeZuordnungen(TAufruf &A)
{
  const QString m = ModulId(A, "AModulId");
  auto q = A.Db.Abfrage(QStringLiteral("SELECT z.rolle, d.nummer, d.bezeichnung, d.id FROM kiv_design_roles z JOIN kiv_designs d"
                                       " ON d.id = z.design_id WHERE z.tenant_id = ? AND z.modul = ? ORDER BY z.rolle"),
                        {A.S.MandantId, m});
  TRows r;
  while (q->Next())
    r.push_back(TRow{q->Text(3),
                     QStringList{q->Text(0).replace(kTab, QLatin1Char(' ')), q->Text(1), q->Text(2).replace(kTab, QLatin1Char(' '))}
                         .join(kTab),
                     0});
  A.Ergebnis(std::move(r));
}

void DesignStand(TAufruf &A)
{
  // Answers the counter as text; "0" means that the tenant has no design change so far.
  A.Ergebnis(A.Db.Wert(QStringLiteral("SELECT stand FROM kiv_design_stamp WHERE tenant_id = ?"), {A.S.MandantId})
                 .value_or(QStringLiteral("0")));
}

// ---------------------------------------------------------------------------------------------
// SperrService

struct TSperrKey {
  QString Modul, Id;
};

// Trimmed and lower-cased, so "Kunden" with "AB1" and "kunden" with "ab1" are one lock. Each lock
// operation that names a record builds its key here; a key built otherwise would miss the stored
// row.
TSperrKey SperrKey(const TAufruf &A)
{
  const QString m = A.Str("AModul").trimmed().toLower(), id = A.Str("AId").trimmed().toLower();
  if (m.isEmpty() || id.isEmpty() || m.size() > 64 || id.size() > 200)
    throw EERPUngueltigeAnfrage(QStringLiteral("Modul und Datensatz-Id einer Sperre dürfen nicht leer und nicht zu lang sein."));
  return {m, id};
}

// Runs before locks are read, so a lock whose holder has gone silent no longer counts. With a
// limit of 60000 ms and the time at 100000, heartbeats below 40000 go and 40000 itself stays. It
// covers all tenants.
void AbgelaufeneSperrenLoeschen(TAufruf &A)
{
  A.Db.Exec(QStringLiteral("DELETE FROM kiv_locks WHERE heartbeat_ms < ?"),
            {QVariant::fromValue<qlonglong>(A.Jetzt - A.Opt.SperrAblaufMs)});
}

json Inhaber(TAufruf &A, TAbfrage &AQ, int AAb)
{
  // Columns from AAb: client_id, user_id, rechner, titel, seit_utc, login, name
  json j;
  j["benutzer"] = U8(AQ.Text(AAb + 5));
  j["name"] = U8(AQ.Text(AAb + 6));
  j["rechner"] = U8(AQ.Text(AAb + 2));
  j["titel"] = U8(AQ.Text(AAb + 3));
  // True when the lock belongs to the same user but to another session, for instance a second
  // workstation. It is false for the asking session's own lock.
  j["eigen"] = AQ.Text(AAb + 1) == A.S.UserId && AQ.Text(AAb) != A.S.ClientId;
  j["seit"] = U8(AQ.Text(AAb + 4));
  return j;
}

// The columns are read by position: Inhaber uses the first seven, SperrListe also 7, 8 and 9. New
// columns belong at the end.
const char *const kSperrSpalten = "l.client_id, l.user_id, l.rechner, l.titel, l.seit_utc, u.login, u.name, l.modul, l.record_id,"
                                  " l.heartbeat_ms";

// Answers the statement already standing on the lock's row, or nullptr when the record is free.
// The LEFT JOIN keeps a lock visible even if its user row is gone; otherwise the record would look
// free.
std::unique_ptr<TAbfrage> SperreLesen(TAufruf &A, const TSperrKey &K)
{
  auto q = A.Db.Abfrage(QStringLiteral("SELECT %1 FROM kiv_locks l LEFT JOIN kiv_users u ON u.id = l.user_id"
                                       " WHERE l.tenant_id = ? AND l.modul = ? AND l.record_id = ?")
                            .arg(QLatin1String(kSperrSpalten)),
                        {A.S.MandantId, K.Modul, K.Id});
  if (!q->Next())
    return nullptr;
  return q;
}

void SperrRechtPruefen(TAufruf &A, const QString &AModul)
{
  // Records of the catalogue's modules and of the tenant's custom tables need a right to change
  // them (a lock keeps their editors out); other objects (designs, reports) only need a session.
  const bool tabelle = ModulSchema(AModul) || IstCustomTabelle(A.Db, A.S.MandantId, AModul);
  // Either right will do, because deleting a record needs the lock just as editing does. The
  // message names only the edit right.
  if (tabelle && !A.Darf(AModul, QStringLiteral("bearbeiten")) && !A.Darf(AModul, QStringLiteral("loeschen")))
    throw EERPKeineBerechtigung(QStringLiteral("Keine Berechtigung: %1:bearbeiten").arg(AModul));
}

// Takes a lock or says who has it. The record is free: insert. It is held by this session:
// refresh. It is held by another session: refused with the holder's data, unless the client forces
// it and is the same user or may administer locks.
void Anfordern(TAufruf &A)
{
  const TSperrKey k = SperrKey(A);
  const QString rechner = A.Str("ARechner").left(200), titel = A.Str("ATitel").left(500);
  const bool erzwingen = A.Bool("AErzwingen");
  SperrRechtPruefen(A, k.Modul);
  AbgelaufeneSperrenLoeschen(A);
  const auto jetzt = QVariant::fromValue<qlonglong>(A.Jetzt);
  if (auto q = SperreLesen(A, k)) {
    const bool eigeneSitzung = q->Text(0) == A.S.ClientId;
    const bool selberBenutzer = q->Text(1) == A.S.UserId;
    // Forcing has no effect without one of the two entitlements; the client then gets the holder's
    // data as if it had not asked to force.
    if (!eigeneSitzung && !(erzwingen && (selberBenutzer || A.Darf(QStringLiteral("sperren"), QStringLiteral("zivod"))))) {
      json j{{"ok", false}};
      j.update(Inhaber(A, *q, 0));
      A.Ergebnis(j);
      return;
    }
    q.reset();
    // A repeated request from the same session refreshes heartbeat, workstation and title but
    // leaves seit_utc alone, so the lock keeps showing when it was first taken.
    if (eigeneSitzung) {
      A.Db.Exec(QStringLiteral("UPDATE kiv_locks SET heartbeat_ms = ?, rechner = ?, titel = ? WHERE tenant_id = ? AND modul = ?"
                               " AND record_id = ?"),
                {jetzt, rechner, titel, A.S.MandantId, k.Modul, k.Id});
      A.Ergebnis(json{{"ok", true}});
      return;
    }
  }
  // Reached for a free record and for a takeover. In a takeover the previous holder's row is
  // replaced, so that session no longer finds the record in the answer of Erneuern.
  A.Db.Exec(QStringLiteral("INSERT OR REPLACE INTO kiv_locks (tenant_id, modul, record_id, client_id, user_id, rechner, titel,"
                           " seit_utc, heartbeat_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {A.S.MandantId, k.Modul, k.Id, A.S.ClientId, A.S.UserId, rechner, titel, ZeitAusMs(A.Jetzt), jetzt});
  A.Ergebnis(json{{"ok", true}});
}

void SperrStatus(TAufruf &A)
{
  const TSperrKey k = SperrKey(A);
  AbgelaufeneSperrenLoeschen(A);
  auto q = SperreLesen(A, k);
  // Both "free" and "held by this session" answer ok; the field "eigene" is present only in the
  // second case.
  if (!q || q->Text(0) == A.S.ClientId) {
    json j{{"ok", true}};
    if (q)
      j["eigene"] = true;
    A.Ergebnis(j);
    return;
  }
  json j{{"ok", false}};
  j.update(Inhaber(A, *q, 0));
  A.Ergebnis(j);
}

// The session key is part of the condition, so a client that lost its lock to a takeover cannot
// release the new holder's lock. There is no result value either way.
void SperreFreigeben(TAufruf &A)
{
  const TSperrKey k = SperrKey(A);
  A.Db.Exec(QStringLiteral("DELETE FROM kiv_locks WHERE tenant_id = ? AND modul = ? AND record_id = ? AND client_id = ?"),
            {A.S.MandantId, k.Modul, k.Id, A.S.ClientId});
}

// Expired locks are deleted before the heartbeat is written. In the reverse order the update would
// revive a lock that had already run out. The heartbeat covers the session's locks in all tenants,
// while the answer lists those of the current one.
void Erneuern(TAufruf &A)
{
  AbgelaufeneSperrenLoeschen(A);
  A.Db.Exec(QStringLiteral("UPDATE kiv_locks SET heartbeat_ms = ? WHERE client_id = ?"),
            {QVariant::fromValue<qlonglong>(A.Jetzt), A.S.ClientId});
  auto q = A.Db.Abfrage(QStringLiteral("SELECT modul, record_id FROM kiv_locks WHERE client_id = ? AND tenant_id = ?"
                                       " ORDER BY modul, record_id"),
                        {A.S.ClientId, A.S.MandantId});
  // Entries have the form "modul|id", both in lower case as stored. A client that misses one of
  // its locks here has lost it.
  json j = json::array();
  while (q->Next())
    j.push_back(U8(q->Text(0) + QLatin1Char('|') + q->Text(1)));
  A.Ergebnis(j);
}

void AlleFreigeben(TAufruf &A) { SperrenDerSitzungLoeschen(A.Db, A.S.ClientId); }

// The overview names every user's workstation and records, so it is the lock administrator's.
void SperrListe(TAufruf &A)
{
  A.Recht(QStringLiteral("sperren"), QStringLiteral("zivod"));
  AbgelaufeneSperrenLoeschen(A);
  auto q = A.Db.Abfrage(QStringLiteral("SELECT %1 FROM kiv_locks l LEFT JOIN kiv_users u ON u.id = l.user_id WHERE l.tenant_id = ?"
                                       " ORDER BY l.seit_utc, l.modul, l.record_id")
                            .arg(QLatin1String(kSperrSpalten)),
                        {A.S.MandantId});
  json l = json::array();
  while (q->Next()) {
    json j{{"modul", U8(q->Text(7))}, {"id", U8(q->Text(8))}};
    j.update(Inhaber(A, *q, 0));
    j["eigene_sitzung"] = q->Text(0) == A.S.ClientId;
    j["letzter_kontakt"] = U8(ZeitAusMs(q->Int(9)));
    // This and the next field repeat values already in the object under a second name.
    j["meine"] = j["eigene_sitzung"];
    j["herzschlag"] = j["letzter_kontakt"];
    l.push_back(j);
  }
  A.Ergebnis(l);
}

// Users may lift their own locks from any session; for someone else's the lock administrator's
// right is needed. False means that there was no live lock.
void Aufheben(TAufruf &A)
{
  const TSperrKey k = SperrKey(A);
  AbgelaufeneSperrenLoeschen(A);
  auto q = SperreLesen(A, k);
  if (!q) {
    A.Ergebnis(false);
    return;
  }
  const bool selberBenutzer = q->Text(1) == A.S.UserId;
  q.reset();
  if (!selberBenutzer)
    A.Recht(QStringLiteral("sperren"), QStringLiteral("zivod"));
  A.Db.Exec(QStringLiteral("DELETE FROM kiv_locks WHERE tenant_id = ? AND modul = ? AND record_id = ?"), {A.S.MandantId, k.Modul, k.Id});
  A.Ergebnis(A.Db.Aenderungen() == 1);
}

// Lists what the asking session finds blocked, so its own locks are left out but those of the same
// user's other sessions are included. Module names are normalized as in SperrKey, or the stored
// rows would not match.
void GesperrteIds(TAufruf &A)
{
  const QString m = A.Str("AModul").trimmed().toLower();
  AbgelaufeneSperrenLoeschen(A);
  auto q = A.Db.Abfrage(QStringLiteral("SELECT l.record_id, u.name, u.login FROM kiv_locks l LEFT JOIN kiv_users u ON u.id = l.user_id"
                                       " WHERE l.tenant_id = ? AND l.modul = ? AND l.client_id <> ? ORDER BY l.record_id"),
                        {A.S.MandantId, m, A.S.ClientId});
  json l = json::array();
  while (q->Next())
    l.push_back({{"id", U8(q->Text(0))}, {"name", U8(q->Text(1))}, {"benutzer", U8(q->Text(2))}});
  A.Ergebnis(l);
}

} // namespace

// ---------------------------------------------------------------------------------------------
TDienste::TDienste(TDatenbank &ADb, TServerOptionen AOptionen) : FDb(ADb), FOptionen(AOptionen)
{
  // The wall clock, because its values are stored with sessions, locks and tickets and must still
  // mean something after a restart. Throttling and idle detection live only in memory and use
  // SteadyMs.
  Uhr = [] { return QDateTime::currentMSecsSinceEpoch(); };
  InTransaktion(FDb, [&] { MailSchemaAnlegen(FDb); });
  Registrieren();
}

TDienste::~TDienste() = default;

void TDienste::Registrieren()
{
  // Enters an ordinary operation: with a session by default, under the call lock, with nothing to
  // run beforehand. It replaces an existing entry as a whole, so flags such as Netz or Lesend have
  // to be set after it.
  auto op = [this](const char *ADienst, const char *AOp, THandler AHandler, bool ASitzung = true) {
    FDienste[QLatin1String(ADienst)][QLatin1String(AOp)] = TOperation{ASitzung, std::move(AHandler), false, nullptr};
  };
  // These three run without a session check: the first two create the session, and the third must
  // also work after it expired.
  op("LoginService", "Login", Login, false);
  op("LoginService", "LoginSso", LoginSso, false);
  op("LoginService", "Logout", Logout, false);
  op("LoginService", "GetRechte", GetRechte);


  op("EinstellungService", "GetEinstellung", GetEinstellung);
  op("EinstellungService", "SetEinstellung", SetEinstellung);
  op("EinstellungService", "GetAlleEinstellungen", GetAlleEinstellungen);
  op("EinstellungService", "GetAlleStandardEinstellungen", GetAlleStandardEinstellungen);
  op("EinstellungService", "GetStandardEinstellung", GetStandardEinstellung);
  op("EinstellungService", "SetStandardEinstellung", SetStandardEinstellung);

  op("UebersetzungService", "GetAlle", GetAlle);
  op("UebersetzungService", "SetText", SetText);

  op("SucheService", "Volltext", Volltext);
  op("SucheService", "Status", SucheStatus);

  op("MandantService", "ListeMandanten", ListeMandanten);
  op("MandantService", "AktuellerMandant", AktuellerMandant);
  op("MandantService", "Wechseln", Wechseln);
  op("MandantService", "NeuerMandant", NeuerMandant);
  op("MandantService", "TypAendern", TypAendern);
  op("MandantService", "Speichern", MandantSpeichern);
  op("MandantService", "Anlegen", MandantAnlegen);
  op("MandantService", "Loeschen", MandantLoeschen);

  op("DesignService", "GetDesign", GetDesign);
  op("DesignService", "GetAlleDesigns", GetAlleDesigns);
  op("DesignService", "SetDesign", SetDesign);
  op("DesignService", "GetVersion", GetVersion);
  op("DesignService", "ListeDesigns", ListeDesigns);
  op("DesignService", "SpeichereVersion", SpeichereVersion);
  op("DesignService", "Freigeben", DesignFreigeben);
  op("DesignService", "Aktivieren", Aktivieren);
  op("DesignService", "AlsStandard", AlsStandard);
  op("DesignService", "Zuordnen", Zuordnen);
  op("DesignService", "ListeZuordnungen", ListeZuordnungen);
  op("DesignService", "DesignStand", DesignStand);

  op("SperrService", "Anfordern", Anfordern);
  op("SperrService", "Status", SperrStatus);
  op("SperrService", "Freigeben", SperreFreigeben);
  op("SperrService", "Erneuern", Erneuern);
  op("SperrService", "AlleFreigeben", AlleFreigeben);
  op("SperrService", "Liste", SperrListe);
  op("SperrService", "Aufheben", Aufheben);
  op("SperrService", "GesperrteIds", GesperrteIds);

  // The other units have call types of their own. Each registration wraps the unit's handler in a
  // small function that builds that type from the running call, so both share the same connection,
  // request, answer and session.
  UStIdDiensteRegistrieren([&](const char *ADienst, const char *AOp, TUStIdHandler AHandler) {
    op(ADienst, AOp, [AHandler](TAufruf &A) {
      TUStIdAufruf u{A.Db, A.Anfrage, A.Antwort, A.S, A.Jetzt};
      AHandler(u);
    });
  });

  const auto mailOp = [&](const char *ADienst, const char *AOp, TMailKontakteHandler AHandler) {
    op(ADienst, AOp, [AHandler](TAufruf &A) {
      TMailKontakteAufruf k{A.Db, A.Anfrage, A.Antwort, A.S};
      AHandler(k);
    });
  };
  MailKontakteRegistrieren(mailOp);
  MailRegistrieren([&](const char *ADienst, const char *AOp, TMailHandler AHandler, bool ANetz) {
    op(ADienst, AOp, [AHandler](TAufruf &A) {
      TMailAufruf m{A.Db, A.Anfrage, A.Antwort, A.S, A.Jetzt, A.Kurz};
      // Without Kurz the operation is already running under the call lock in its transaction, so
      // the work is simply done there. Taking the lock a second time would hang, as std::mutex
      // cannot be locked twice by one thread.
      if (!m.Kurz)
        m.Kurz = [&A](const std::function<void(TDatenbank &)> &AArbeit) { AArbeit(A.Db); };
      AHandler(m);
    });
    // Has to follow op, which writes a fresh entry.
    FDienste[QLatin1String(ADienst)][QLatin1String(AOp)].Netz = ANetz;
  });
  TelefonieRegistrieren(mailOp);

  DashboardDiensteRegistrieren([&](const char *ADienst, const char *AOp, TDashboardHandler AHandler) {
    op(ADienst, AOp, [AHandler](TAufruf &A) { TDashboardAufruf d{A.Db, A.Anfrage, A.Antwort, A.S}; AHandler(d); });
  });

  const auto datenOp = [&](const char *ADienst, const char *AOp, TDatenHandler AHandler) {
    op(ADienst, AOp, [AHandler](TAufruf &A) { TDatenAufruf d{A.Db, A.Anfrage, A.Antwort, A.S, A.Jetzt}; AHandler(d); });
  };
  DatenDiensteRegistrieren(datenOp);
  BelegeRegistrieren(datenOp);
  KIRegistrieren(datenOp);
  BelegAusgabeRegistrieren(datenOp);
  CrmRegistrieren(datenOp);
  WorkflowRegistrieren(datenOp);

  // Read-only work that may take long runs outside the call lock, on a snapshot of its own, so
  // one slow tile, search or document holds up nobody else's call.
  const std::pair<const char *, const char *> lesend[] = {
      {"DashboardService", "Wert"},      {"DashboardService", "Testen"},     {"SucheService", "Volltext"},
      {"BelegAusgabeService", "Info"}, {"BelegAusgabeService", "Pruefen"}, {"BelegAusgabeService", "Erzeugen"}};
  // The bracket operator creates an entry for a name it does not know. A misspelt pair would
  // therefore leave the real operation under the lock without any message, so the names must equal
  // the registered ones.
  for (const auto &[dienst, operation] : lesend)
    FDienste[QLatin1String(dienst)][QLatin1String(operation)].Lesend = true;
  // The evaluations (counts, grouped sums, a partner's file and timeline, pipeline, follow-ups,
  // calendar, the partner choice) read only; the indexes and side tables they make on first use are made first.
  const auto datenVorher = [](void (*AVorher)(TDatenAufruf &)) {
    return [AVorher](TAufruf &A) {
      TDatenAufruf d{A.Db, A.Anfrage, A.Antwort, A.S, A.Jetzt};
      AVorher(d);
    };
  };
  // Vorher names what has to be built on the writable connection before the read starts; nullptr
  // means that the operation needs no such step.
  const struct {
    const char *Dienst, *Operation;
    void (*Vorher)(TDatenAufruf &);
  } auswertungen[] = {{"TabellenService", "Anzahl", nullptr},         {"TabellenService", "Gruppen", GruppenVorbereiten},
                      {"CRMService", "PipelineSumme", nullptr},       {"CRMService", "Partnerakte", CrmVorbereiten},
                      {"CRMService", "Zeitstrahl", CrmVorbereiten},   {"CRMService", "Wiedervorlagen", CrmVorbereiten},
                      {"CRMService", "Kalender", CrmVorbereiten},     {"CRMService", "PartnerWahl", nullptr}};
  for (const auto &a : auswertungen) {
    TOperation &o = FDienste[QLatin1String(a.Dienst)][QLatin1String(a.Operation)];
    o.Lesend = true;
    if (a.Vorher)
      o.Vorher = datenVorher(a.Vorher);
  }
  // The rows a bulk writer left for the search index are written before a search reads it.
  FDienste[QStringLiteral("SucheService")][QStringLiteral("Volltext")].Vorher = [](TAufruf &A) { SuchindexNachholen(A.Db); };

  // Every other operation of the contracts is known but answered as not implemented.
  for (const kivRemoting::TServiceDef &d : kivRemoting::ServiceDefs())
    for (const kivRemoting::TOperationDef &o : d.Operations) {
      // Has to come last: it fills only the gaps left by the registrations above. These entries
      // need a session, so a caller who is not signed in learns just that, and only a signed-in
      // one is told that the operation is not implemented.
      auto &ops = FDienste[QLatin1String(d.Name)];
      if (!ops.contains(QLatin1String(o.Name)))
        ops.insert(QLatin1String(o.Name), TOperation{true, nullptr, false, nullptr});
    }
}

namespace {

// The JSON parameters are checked for their nesting before the call lock is taken: a hostile
// text is refused at the cost of reading it once, without holding up anybody else's call.
void JsonParameterVorpruefen(const TMessage &ARequest)
{
  static const QSet<QString> kJsonParameter{QStringLiteral("AAbfrage"), QStringLiteral("AWerte"), QStringLiteral("ADefJson"),
                                            QStringLiteral("AZusatzFilter"), QStringLiteral("AFilter"), QStringLiteral("AJson"),
                                            QStringLiteral("ABilderJson")};
  for (const kivRemoting::TParameter &p : ARequest.Parameters) {
    // Only text values are examined. A listed name that holds another type is passed over here.
    const QString *text = std::get_if<QString>(&p.Value);
    if (text && kJsonParameter.contains(p.Name) && !JsonTiefeZulaessig(QStringView(*text)))
      throw EERPUngueltigeAnfrage(QStringLiteral("Parameter \"%1\" ist zu tief verschachtelt (höchstens %2 Ebenen).")
                                      .arg(p.Name)
                                      .arg(kJsonMaxTiefe));
  }
}

} // namespace

namespace {

// Counts from an arbitrary start and never runs backwards, so only differences between two values
// mean something, and setting the system clock does not affect them.
int64_t SteadyMs()
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// Delays a sign-in by the worse of two counters, one for the source and one for the login. If
// DrosselAb were 5 and the step 500 ms, 5 failures would cost nothing, 8 would cost 1500 ms, and
// 20 would reach the cap of 4000 ms.
void TDienste::AnmeldungDrosseln(const QString &AQuelle, const QString &ALogin)
{
  int fehl = 0;
  {
    // The mutex is held only while the counters are read. The sleep comes after this block;
    // sleeping inside it would make all other sign-ins wait too.
    std::lock_guard<std::mutex> lock(FDrosselMutex);
    const int64_t jetzt = SteadyMs();
    // The prefixes keep a source and a login with the same text apart. Logins are lower-cased here
    // and in AnmeldungMerken, so changing the case does not start a new counter.
    for (const QString &k : {QStringLiteral("q:") + AQuelle, QStringLiteral("l:") + ALogin.toLower()}) {
      const auto it = FFehlversuche.constFind(k);
      // A quarter of an hour without a failure forgets the earlier ones.
      if (it != FFehlversuche.constEnd() && jetzt - it->ZuletztMs < 15 * 60 * 1000)
        fehl = std::max(fehl, it->Anzahl);
    }
  }
  if (fehl > DrosselAb)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(int64_t(DrosselSchrittMs) * (fehl - DrosselAb), 4000)));
}

void TDienste::AnmeldungMerken(const QString &AQuelle, const QString &ALogin, bool AErfolg)
{
  std::lock_guard<std::mutex> lock(FDrosselMutex);
  const int64_t jetzt = SteadyMs();
  const QString q = QStringLiteral("q:") + AQuelle, l = QStringLiteral("l:") + ALogin.toLower();
  // Success clears the login's counter only. The source's counter stays, so failures from there
  // with other logins keep slowing it until they are forgotten.
  if (AErfolg) {
    FFehlversuche.remove(l);
    return;
  }
  // Limits growth when very many different names are tried: above 100000 entries those with no
  // failure for a quarter of an hour are dropped. Recent ones stay, as they still count.
  if (FFehlversuche.size() > 100000) {
    for (auto it = FFehlversuche.begin(); it != FFehlversuche.end();)
      it = jetzt - it->ZuletztMs >= 15 * 60 * 1000 ? FFehlversuche.erase(it) : std::next(it);
  }
  for (const QString &k : {q, l}) {
    TFehlversuche &f = FFehlversuche[k];
    // Failures 14 minutes apart add up; after 15 minutes or more the count starts again at 1.
    f.Anzahl = jetzt - f.ZuletztMs < 15 * 60 * 1000 ? f.Anzahl + 1 : 1;
    f.ZuletztMs = jetzt;
  }
}

// Wraps AusfuehrenImDienst, which does the actual work, and treats only a well-formed Login
// specially. Everything else, including a Login that does not match its contract, passes straight
// on and is judged there.
TMessage TDienste::Ausfuehren(const TMessage &ARequest, const QString &AQuelle)
{
  // A sign-in is slowed after failures of its address or login, and its password is checked
  // before the call lock is taken, so neither holds up signed-in users.
  if (ARequest.Service == QLatin1String("LoginService") && ARequest.Operation == QLatin1String("Login") &&
      DatenAnfragePruefen(ARequest).isEmpty()) {
    const QString login = ARequest.ReadString(QStringLiteral("AUserName"));
    const QString passwort = ARequest.ReadString(QStringLiteral("APassword"));
    // Overlong values skip the early check and are refused by Login's own length limits, without a
    // password check being spent on them.
    if (login.size() <= 255 && passwort.size() <= 1024) {
      AnmeldungDrosseln(AQuelle, login);
      TAnmeldePruefung p;
      // Without a read connection, which is the case for a database without a file, nothing is
      // looked up and p stays empty. Login then finds no match with its own row and checks the
      // password itself under the lock.
      if (std::unique_ptr<TDatenbank> db = LeseVerbindungNehmen()) {
        auto q = db->Abfrage(QStringLiteral("SELECT id, password_hash FROM kiv_users WHERE login = ?"), {login});
        if (!login.isEmpty() && q->Next()) {
          p.User = q->Text(0);
          p.Hash = q->Text(1);
        }
        // The statement belongs to the connection and must be gone before the connection returns
        // to the pool, where another thread may take it at once.
        q.reset();
        LeseVerbindungZurueck(std::move(db));
      }
      // A password check is made in any case, against the substitute hash when no user was found,
      // so both cases take similar time. The last condition makes sure that a match with the
      // substitute never counts as correct.
      p.Richtig = PasswortPruefen(passwort, p.Hash.isEmpty() ? PseudoHash() : p.Hash) && !p.Hash.isEmpty();
      // The guard below clears the pointer on each way out, exceptions included. It is declared
      // after p and so destroyed before it, which means the pointer never refers to a dead object.
      tVorgeprueft = &p;
      struct TWeg {
        ~TWeg() { tVorgeprueft = nullptr; }
      } weg;
      TMessage a = AusfuehrenImDienst(ARequest);
      bool erfolg = false;
      // A result that cannot be read as a boolean counts as a failure. If AusfuehrenImDienst
      // raises, this point is not reached and nothing is counted.
      try {
        erfolg = a.ReadBoolean(QLatin1String(kivRemoting::kResultName));
      } catch (...) {
      }
      AnmeldungMerken(AQuelle, login, erfolg);
      return a;
    }
  }
  return AusfuehrenImDienst(ARequest);
}

// Goes from cheap to costly: message kind, library, names, contract and nesting are all checked
// before the lock is taken. Then comes the part under the lock, which either finishes the call or
// only prepares it for one of the two ways below.
TMessage TDienste::AusfuehrenImDienst(const TMessage &ARequest)
{
  if (ARequest.Kind != kivRemoting::TMessageKind::Request)
    throw EERPUngueltigeAnfrage(QStringLiteral("Es wurde keine Anfrage gesendet."));
  if (ARequest.Library != QLatin1String(kivRemoting::kLibraryName))
    throw EERPUngueltigeAnfrage(QStringLiteral("Unbekannte Bibliothek \"%1\".").arg(ARequest.Library.left(64)));
  // Read without a lock, and the iterator is used until the call ends. This holds only while
  // FDienste stays unchanged after the constructor.
  const auto dienst = FDienste.constFind(ARequest.Service);
  if (dienst == FDienste.constEnd())
    throw EERPUnbekannterDienst(QStringLiteral("Service \"%1\" not found (unknown service)").arg(ARequest.Service.left(64)));
  const auto op = dienst->constFind(ARequest.Operation);
  if (op == dienst->constEnd())
    throw EERPUnbekannteOperation(
        QStringLiteral("Operation \"%1\" of service \"%2\" not found").arg(ARequest.Operation.left(64), ARequest.Service));

  // Parameters must match the contract (names, types, order) before any of our code runs.
  const QString pruefung = DatenAnfragePruefen(ARequest);
  if (!pruefung.isEmpty())
    throw EERPUngueltigeAnfrage(pruefung);
  JsonParameterVorpruefen(ARequest);

  TMessage antwort = TMessage::AnswerTo(ARequest);
  // Must run under the call lock and inside its transaction, as it writes to the shared
  // connection. Old sessions are deleted before the lookup, so an expired one is not found; if the
  // check then raises, that deletion is rolled back with the rest.
  const auto sitzungPruefen = [&](TAufruf &a) {
    if (ARequest.ClientId.isEmpty())
      throw EERPNichtAngemeldet(QStringLiteral("Session expired or not found"));
    FDb.Exec(QStringLiteral("DELETE FROM kiv_sessions WHERE last_seen_ms < ?"),
             {QVariant::fromValue<qlonglong>(a.Jetzt - FOptionen.SitzungAblaufMs)});
    auto q = FDb.Abfrage(QStringLiteral("SELECT s.user_id, s.tenant_id, u.login, u.name, u.active FROM kiv_sessions s"
                                        " JOIN kiv_users u ON u.id = s.user_id WHERE s.client_id = ?"),
                         {SitzungsSchluessel(ARequest.ClientId)});
    // The user's active flag is read on each call, so deactivating a user stops running sessions
    // at the next call.
    if (!q->Next() || q->Int(4) == 0)
      throw EERPNichtAngemeldet(QStringLiteral("Session expired or not found"));
    a.S.ClientId = SitzungsSchluessel(ARequest.ClientId);
    a.S.UserId = q->Text(0);
    a.S.MandantId = q->Text(1);
    a.S.Login = q->Text(2);
    a.S.Name = q->Text(3);
    q.reset();
    // Rights are read afresh for each call; a changed role takes effect at once and needs no new
    // sign-in. The update that follows restarts the session's time limit.
    a.S.Rechte = RechteVon(FDb, a.S.UserId, a.S.MandantId);
    FDb.Exec(QStringLiteral("UPDATE kiv_sessions SET last_seen_ms = ? WHERE client_id = ?"),
             {QVariant::fromValue<qlonglong>(a.Jetzt), a.S.ClientId});
  };
  // Taken before the call lock, so opening a file does not hold up others. From here on a non-null
  // leseDb means that the handler runs on its own connection; a null one means that it runs under
  // the lock like any other.
  std::unique_ptr<TDatenbank> leseDb = op->Lesend && op->Sitzung && op->Handler ? LeseVerbindungNehmen() : nullptr;
  TSitzung sitzung;
  int64_t jetzt = 0;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    // However the call ends, the idle work waits for a quiet spell after it.
    struct TEnde {
      std::atomic<int64_t> &Ms;
      // Declared after the lock guard, so it is destroyed first and the stamp is written while the
      // lock is still held.
      ~TEnde() { Ms = SteadyMs(); }
    } ende{FLetzterAufrufMs};
    TAufruf a{FDb, ARequest, antwort, {}, Uhr(), FOptionen};
    // Kept for the two ways outside the lock, so the handler there works with the same time as the
    // session check.
    jetzt = a.Jetzt;
    // Session check and handler share one transaction. If either raises, the renewed last_seen_ms
    // is undone as well.
    InTransaktion(FDb, [&] {
      if (op->Sitzung)
        sitzungPruefen(a);
      if (!op->Handler)
        throw EERPNichtImplementiert(
            QStringLiteral("%1.%2 ist auf diesem Server nicht implementiert.").arg(ARequest.Service, ARequest.Operation));
      // Returning here commits the session check; the handler itself runs further down without the
      // lock.
      if (op->Netz)
        return;
      if (!leseDb)
        op->Handler(a);
      else if (op->Vorher)
        op->Vorher(a);
    });
    if (!leseDb && !op->Netz)
      return antwort;
    // The context ends with this block, so the session is copied for the one built below.
    sitzung = a.S;
  }
  if (op->Netz) {
    // Talking to other servers takes long: the work runs without the call lock and takes it only
    // for its short transactions, so the session's other calls still answer meanwhile.
    TAufruf a{FDb, ARequest, antwort, sitzung, jetzt, FOptionen};
    // Each use is a transaction of its own: what an earlier one committed stays if a later one
    // fails. Uses must not be nested, since the mutex cannot be taken twice. Between them the
    // handler must not touch A.Db, because other calls are using the same connection.
    a.Kurz = [this](const std::function<void(TDatenbank &)> &AArbeit) {
      std::lock_guard<std::mutex> lock(FMutex);
      InTransaktion(FDb, [&] { AArbeit(FDb); });
      FLetzterAufrufMs = SteadyMs();
    };
    op->Handler(a);
    return antwort;
  }
  // The read: one snapshot of the database, whatever other calls write meanwhile, and a time
  // budget for its statements (declared first, so that it outlives the handler's removal).
  struct TFrist {
    // The budget starts here, so waiting for the call lock and the preparation do not count
    // towards it.
    std::chrono::steady_clock::time_point Ende;
    std::atomic<bool> Abgelaufen{false};
  } frist{std::chrono::steady_clock::now() + std::chrono::milliseconds(FOptionen.LeseZeitLimitMs)};
  struct TZurueck {
    TDienste &D;
    std::unique_ptr<TDatenbank> &Db;
    // Cleans up in a fixed order: first the progress handler, which points at frist on this stack,
    // then the open read transaction, then the return to the pool. A read has nothing to commit,
    // so it ends with ROLLBACK; a failure there is swallowed because a destructor must not raise.
    ~TZurueck()
    {
      sqlite3_progress_handler(Db->Handle(), 0, nullptr, nullptr);
      try {
        Db->Exec(QStringLiteral("ROLLBACK"));
      } catch (...) {
      }
      D.LeseVerbindungZurueck(std::move(Db));
    }
  } zurueck{*this, leseDb};
  TAufruf a{*leseDb, ARequest, antwort, sitzung, jetzt, FOptionen};
  // A plain BEGIN takes no snapshot yet; SQLite does so at the first read. That comes after the
  // transaction above was committed, so the handler sees what Vorher wrote.
  leseDb->Exec(QStringLiteral("BEGIN"));
  // Checked often: a row's LIKE over a long text is a single step of a handful per row.
  sqlite3_progress_handler(
      leseDb->Handle(), 32,
      [](void *AFrist) -> int {
        // SQLite calls this on the thread that runs the statement. A result other than 0 aborts
        // the statement with an interrupt error, and the flag lets the code below tell this abort
        // from other failures.
        auto *f = static_cast<TFrist *>(AFrist);
        if (std::chrono::steady_clock::now() < f->Ende)
          return 0;
        f->Abgelaufen = true;
        return 1;
      },
      &frist);
  // The services' own errors pass unchanged. Anything else raised after the deadline had struck is
  // taken as its consequence and reported as a too slow query; a limit of 2500 ms is shown as 2.5
  // s. Without the flag the original exception goes on.
  try {
    op->Handler(a);
  } catch (const EERPServerFehler &) {
    throw;
  } catch (...) {
    if (frist.Abgelaufen)
      throw EERPServerFehler(QStringLiteral("Die Abfrage dauerte zu lange (höchstens %1 s); bitte enger eingrenzen.")
                                 .arg(FOptionen.LeseZeitLimitMs / 1000.0));
    throw;
  }
  return antwort;
}

// Hands out a connection that belongs to the caller alone until it is given back through
// LeseVerbindungZurueck. A new one is opened only when the pool is empty, and outside the mutex,
// so opening does not block others.
std::unique_ptr<TDatenbank> TDienste::LeseVerbindungNehmen()
{
  // SQLite reports no file name for an in-memory or temporary database. A second connection could
  // not see its data, so there is none to hand out.
  const char *datei = sqlite3_db_filename(FDb.Handle(), "main");
  if (!datei || !*datei)
    return nullptr; // a database without a file: the work runs under the lock
  {
    std::lock_guard<std::mutex> lock(FLeseMutex);
    if (!FLesePool.empty()) {
      std::unique_ptr<TDatenbank> db = std::move(FLesePool.back());
      FLesePool.pop_back();
      return db;
    }
  }
  auto db = std::make_unique<TDatenbank>(QString::fromUtf8(datei));
  // Nothing read-only work does may write: a write on this connection is an error.
  db->NurLesenSetzen();
  return db;
}

// At most 16 idle connections are kept; a surplus one is closed when ADb goes out of scope. A
// connection must come back without open statements or an open transaction, as the next user
// starts with BEGIN, and SQLite refuses a BEGIN inside a transaction.
void TDienste::LeseVerbindungZurueck(std::unique_ptr<TDatenbank> ADb)
{
  std::lock_guard<std::mutex> lock(FLeseMutex);
  if (FLesePool.size() < 16)
    FLesePool.push_back(std::move(ADb));
}

// Answers whether a client id has a live session without renewing it. It normally avoids the call
// lock, so it also answers while a long call holds that lock. The time condition is the exact
// counterpart of the deletion in the session check: a session exactly at the limit is still valid.
bool TDienste::Angemeldet(const QString &AClientId)
{
  if (AClientId.isEmpty())
    return false;
  const QString sql = QStringLiteral("SELECT 1 FROM kiv_sessions s JOIN kiv_users u ON u.id = s.user_id"
                                     " WHERE s.client_id = ? AND u.active <> 0 AND s.last_seen_ms >= ?");
  const QVariantList werte{SitzungsSchluessel(AClientId), QVariant::fromValue<qlonglong>(Uhr() - FOptionen.SitzungAblaufMs)};
  const char *datei = sqlite3_db_filename(FDb.Handle(), "main");
  if (!datei || !*datei) {
    std::lock_guard<std::mutex> lock(FMutex);
    return FDb.Wert(sql, werte).has_value();
  }
  // All callers share the one connection FLeseDb, so the mutex is held until the query is done,
  // not just while the connection is opened.
  std::lock_guard<std::mutex> lock(FLeseMutex);
  if (!FLeseDb)
    FLeseDb = std::make_unique<TDatenbank>(QString::fromUtf8(datei));
  return FLeseDb->Wert(sql, werte).has_value();
}

// Works only if the lock is free at once and the last call ended at least AStilleMs ago; otherwise
// it answers -1 and does not wait. The stamp is read under the lock. Its own work does not renew
// the stamp, so the next round can follow directly, and AMaxZeilen bounds how long a new call has
// to wait.
qlonglong TDienste::SuchindexImLeerlauf(int64_t AStilleMs, qlonglong AMaxZeilen)
{
  std::unique_lock<std::mutex> lock(FMutex, std::try_to_lock);
  if (!lock.owns_lock() || SteadyMs() - FLetzterAufrufMs < AStilleMs)
    return -1;
  return InTransaktion(FDb, [&] { return SuchindexNachholen(FDb, AMaxZeilen); });
}

// The outer edge: bytes in, bytes out. Errors derived from the types caught here become an encoded
// error message with status 500, and a normal answer gets 200.
QByteArray TDienste::Bearbeiten(const QByteArray &ABody, int &AStatus, const QString &AQuelle)
{
  TMessage anfrage;
  anfrage.Kind = kivRemoting::TMessageKind::Request;
  try {
    anfrage = kivRemoting::Decode(ABody);
  } catch (const std::exception &e) {
    AStatus = 500;
    // When decoding failed, no part of the request is taken over into the error message, so these
    // fields are cleared.
    anfrage.Service.clear();
    anfrage.Operation.clear();
    anfrage.ClientId.clear();
    const QString text = QStringLiteral("Ungültige Anfrage: %1").arg(QString::fromUtf8(e.what()));
    return kivRemoting::Encode(TMessage::ErrorTo(anfrage, QStringLiteral("EERPUngueltigeAnfrage"), text));
  }
  try {
    TMessage antwort = Ausfuehren(anfrage, AQuelle);
    AStatus = 200;
    return kivRemoting::Encode(antwort);
  } catch (const kivRemoting::ERemotingFormatError &e) {
    // The first matching handler wins, so this one stands before the general one. A malformed
    // value found during the call is thus reported as an invalid request and not under its own
    // class name.
    AStatus = 500;
    return kivRemoting::Encode(TMessage::ErrorTo(anfrage, QStringLiteral("EERPUngueltigeAnfrage"), e.Message()));
  } catch (const Exception &e) {
    // Errors of the server's own hierarchy keep their class name and text, so the client can tell
    // a missing right from an expired session.
    AStatus = 500;
    return kivRemoting::Encode(TMessage::ErrorTo(anfrage, e.ClassName(), e.Message()));
  } catch (const std::exception &e) {
    // Errors from the standard library or the JSON library have no class name to pass on and are
    // reported as a general server error with their text.
    AStatus = 500;
    return kivRemoting::Encode(
        TMessage::ErrorTo(anfrage, QStringLiteral("EERPServerFehler"), QStringLiteral("Interner Serverfehler: %1").arg(QString::fromUtf8(e.what()))));
  }
}

} // namespace kivServer
