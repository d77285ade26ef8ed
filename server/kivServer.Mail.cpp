/*
 * Implements a tenant's mail inbox: storing raw messages, listing and showing them, changing their
 * state, turning them into tickets, linking partners, acknowledging tickets over SMTP and fetching
 * over IMAP. Handlers for a single mail load it through MailLesen, which hides mailboxes the
 * caller may not see, and answers go out through Ergebnis. Fetched and sample messages both enter
 * through MailImportieren. Handlers registered with the network flag use the database in short
 * A.Kurz blocks and talk to the mail server between them; the others work on A.Db directly.
 * Mailbox and relay passwords are encrypted with a key kept beside the database.
 */
#include "kivServer.Mail.h"

#include "kivServer.Daten.h"
#include "kivServer.Datenbank.h"
#include "kivServer.MailImap.h"
#include "kivServer.MailMime.h"
#include "kivServer.MailPartner.h"
#include "kivServer.MailVersand.h"
#include "kivServer.Suchindex.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <QUuid>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <mutex>
#include <set>
#include <thread>

using json = nlohmann::ordered_json;

namespace kivServer {

namespace {

std::string U8(const QString &A) { return A.toStdString(); }
QString Q(const std::string &A) { return QString::fromStdString(A); }

// The text has a fixed width for present-day years, for example 0 gives 1970-01-01T00:00:00.000Z.
// That is why the queries can sort stored times as plain text.
QString Utc(int64_t AMs) { return QDateTime::fromMSecsSinceEpoch(AMs, Qt::UTC).toString(Qt::ISODateWithMs); }
// A stored time as ISO 8601 UTC, empty when it is none.
QString IsoUtc(const QString &AText)
{
  if (AText.trimmed().isEmpty())
    return {};
  QDateTime d = QDateTime::fromString(AText.trimmed(), Qt::ISODateWithMs);
  if (!d.isValid())
    d = QDateTime::fromString(AText.trimmed(), Qt::ISODate);
  if (!d.isValid())
    return {};
  // A stored text without an offset is parsed as local time, so this conversion shifts it by the
  // server's time zone; a text ending in Z stays as it is.
  return d.toUTC().toString(Qt::ISODate);
}

// Mail texts can hold damaged characters. With the replace handler a bad UTF-8 sequence becomes
// the replacement character, where the default handler would throw and lose the whole answer.
QString Antworttext(const json &A) { return Q(A.dump(-1, ' ', false, json::error_handler_t::replace)); }

// A statement whose values include bytes: QByteArray binds as a BLOB, every other value as the
// data layer binds it (text or integer).
void MitBytes(TDatenbank &ADb, const QString &ASql, const QVariantList &AWerte)
{
  sqlite3_stmt *st = nullptr;
  const QByteArray sql = ASql.toUtf8();
  if (sqlite3_prepare_v2(ADb.Handle(), sql.constData(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
    throw EDatenbankFehler(QString::fromUtf8(sqlite3_errmsg(ADb.Handle())));
  // Blobs are bound as SQLITE_STATIC, so SQLite reads them from this memory during sqlite3_step.
  // The list keeps the arrays alive until then; when it grows, just the small QByteArray handles
  // move, not the bytes they point to.
  QVector<QByteArray> halten;
  for (int i = 0; i < AWerte.size(); ++i) {
    const QVariant &v = AWerte[i];
    if (v.typeId() == QMetaType::QByteArray) {
      const QByteArray b = v.toByteArray();
      halten << b;
      sqlite3_bind_blob64(st, i + 1, halten.back().constData(), static_cast<sqlite3_uint64>(b.size()), SQLITE_STATIC);
    } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Bool) {
      sqlite3_bind_int64(st, i + 1, v.toLongLong());
    } else if (v.isNull()) {
      sqlite3_bind_null(st, i + 1);
    } else {
      const QByteArray t = v.toString().toUtf8();
      // The UTF-8 copy dies at the end of this branch, so SQLite has to take its own copy
      // (SQLITE_TRANSIENT).
      sqlite3_bind_text(st, i + 1, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    }
  }
  // Only SQLITE_DONE counts as success, so this helper suits INSERT, UPDATE and DELETE; a
  // statement that returns a row would be reported as an error. The statement is finalized before
  // the check so that the exception leaves none open.
  const int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE)
    throw EDatenbankFehler(QString::fromUtf8(sqlite3_errmsg(ADb.Handle())));
}

void Ergebnis(TMailAufruf &A, const QString &AWert) { A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName), AWert); }
// Pass text as a QString: a bare char pointer would convert to bool and pick this overload. Counts
// need an int32_t for the same reason of overload choice.
void Ergebnis(TMailAufruf &A, bool AWert) { A.Antwort.WriteBoolean(QLatin1String(kivRemoting::kResultName), AWert); }
void Ergebnis(TMailAufruf &A, int32_t AWert) { A.Antwort.WriteInteger(QLatin1String(kivRemoting::kResultName), AWert); }
// A value over the limit is refused, not cut, so a shortened id or status can't reach a query. The
// length counts UTF-16 units, and callers expecting ids or keywords pass a smaller AMax.
QString Str(TMailAufruf &A, const char *AName, int AMax = 1000)
{
  const QString s = A.Anfrage.ReadString(QLatin1String(AName));
  if (s.size() > AMax)
    throw EERPUngueltigeAnfrage(QStringLiteral("Ungültige Anfrage: Parameter \"%1\" ist zu lang.").arg(QLatin1String(AName)));
  return s;
}
int32_t Int(TMailAufruf &A, const char *AName) { return A.Anfrage.ReadInteger(QLatin1String(AName)); }

// Raises instead of returning a result, so a handler calls it before it touches data and needs no
// further test.
void Recht(const TMailAufruf &A, const char *AModul, const char *AAktion)
{
  if (!RechtEnthalten(A.S.Rechte, QLatin1String(AModul), QLatin1String(AAktion)))
    throw EERPKeineBerechtigung(QStringLiteral("Keine Berechtigung: %1:%2").arg(QLatin1String(AModul), QLatin1String(AAktion)));
}

// The flag columns hold text, in several spellings. Whatever is not in this list, including an
// empty value, counts as false.
bool Wahr(const QString &A)
{
  const QString s = A.trimmed().toLower();
  return s == QLatin1String("1") || s == QLatin1String("true") || s == QLatin1String("ja") || s == QLatin1String("yes");
}

// --- Mailboxes and what the caller may do with them -----------------------------------------

struct TPostfach {
  // Sichtbarkeit is the stored text and Gruppe the mailbox's group code; the two flags below are
  // worked out for one session and say nothing about other users.
  QString Id, Name, Owner, Sichtbarkeit, Gruppe;
  bool Sichtbar = false, Bearbeitbar = false;
};

QVector<TPostfach> Postfaecher(TDatenbank &ADb, const TSitzung &AS)
{
  QVector<TPostfach> r;
  // The subquery folds the caller's shares of a mailbox into one number: 2 if at least one share
  // grants editing, 1 if there are just read shares, NULL if there is none. With one read share
  // and one edit share, max gives 2, so the wider grant wins.
  auto q = ADb.Abfrage(
      QStringLiteral("SELECT p.id, coalesce(p.name, ''), coalesce(p.owner_login, ''), coalesce(p.visibility, ''), coalesce(p.group_code, ''),"
                     " (SELECT max(CASE WHEN lower(coalesce(f.can_edit, '')) IN ('1', 'true', 'ja', 'yes') THEN 2 ELSE 1 END)"
                     "  FROM postfach_freigaben f WHERE f.tenant_id = p.tenant_id AND f.is_deleted = 0 AND f.account_id = p.id"
                     "  AND lower(f.user_login) = lower(?))"
                     " FROM postfaecher p WHERE p.tenant_id = ? AND p.is_deleted = 0 ORDER BY p.name, p.id"),
      {AS.Login, AS.MandantId});
  while (q->Next()) {
    TPostfach p{q->Text(0), q->Text(1), q->Text(2), q->Text(3), q->Text(4)};
    const bool eigen = p.Owner.compare(AS.Login, Qt::CaseInsensitive) == 0;
    const bool privat = p.Sichtbarkeit.trimmed().compare(QLatin1String("privat"), Qt::CaseInsensitive) == 0;
    const int64_t freigabe = q->IsNull(5) ? 0 : q->Int(5);
    // Owners and everyone in the tenant with a non-private mailbox get both flags. For someone
    // else's private mailbox the share decides: 0 hides it, 1 makes it readable, 2 also editable.
    // An empty or unknown visibility counts as not private.
    p.Sichtbar = eigen || !privat || freigabe > 0;
    p.Bearbeitbar = eigen || !privat || freigabe > 1;
    r << p;
  }
  return r;
}

// A JSON array of the mailbox ids the caller may not see: mails of these stay hidden. Mails of
// no (or no longer existing) mailbox are the tenant's.
QString VerborgeneJson(const QVector<TPostfach> &APostfaecher)
{
  // Passed to SQL as one bound parameter and unpacked there with json_each, so the number of
  // hidden mailboxes does not change the statement. ListeLesen compares the result with "[]" to
  // leave the filter out.
  json a = json::array();
  for (const TPostfach &p : APostfaecher)
    if (!p.Sichtbar)
      a.push_back(U8(p.Id));
  return Antworttext(a);
}

// A snapshot of the columns that decide about access, linking and deletion; it is not refreshed
// when a handler changes the mail afterwards.
struct TMailZeile {
  QString Id, PostfachId, Status, TicketId, TicketNr, PartnerNr;
  bool Bearbeitbar = false;
};

// The mail if it exists in the tenant and the caller may see it; AFuerAenderung also asks for
// the right to change mails and, in a shared private mailbox, for the share's edit grant.
std::optional<TMailZeile> MailLesen(TMailAufruf &A, TDatenbank &ADb, const QString &AId, bool AFuerAenderung)
{
  if (AId.trimmed().isEmpty())
    return std::nullopt;
  auto q = ADb.Abfrage(QStringLiteral("SELECT id, coalesce(account_id, ''), coalesce(status, ''), coalesce(ticket_id, ''),"
                                      " coalesce(ticket_number, ''), coalesce(partner_number, '')"
                                      " FROM posteingang WHERE id = ? AND tenant_id = ? AND is_deleted = 0"),
                       {AId, A.S.MandantId});
  if (!q->Next())
    return std::nullopt;
  TMailZeile m{q->Text(0), q->Text(1), q->Text(2), q->Text(3), q->Text(4), q->Text(5)};
  // The finished query is released before Postfaecher opens its own and before a caller goes on to
  // write.
  q.reset();
  // Stays true for a mail without a mailbox and for one whose mailbox is deleted, because
  // Postfaecher doesn't return deleted mailboxes and the loop below then finds no match.
  m.Bearbeitbar = true;
  if (!m.PostfachId.isEmpty())
    for (const TPostfach &p : Postfaecher(ADb, A.S))
      if (p.Id == m.PostfachId) {
        // A mail in a hidden mailbox gives the same result as one that doesn't exist, so the
        // caller can't tell the two apart.
        if (!p.Sichtbar)
          return std::nullopt;
        m.Bearbeitbar = p.Bearbeitbar;
      }
  // Just the mailbox grant is tested here; the module right is asked for by the handlers through
  // Recht before they call this.
  if (AFuerAenderung && !m.Bearbeitbar)
    throw EERPKeineBerechtigung(QStringLiteral("Keine Berechtigung: Dieses Postfach ist für Sie nur lesbar."));
  return m;
}

// Builds a single UPDATE from column and value pairs and raises row_version with it. Column names
// become part of the SQL text and must come from the code, not from a request; values are bound.
// With one status pair the parameters are time, login, status, id and tenant, in just that order.
void MailAendern(TMailAufruf &A, TDatenbank &ADb, const QString &AId, const QVector<QPair<QString, QVariant>> &AWerte)
{
  QString sql = QStringLiteral("UPDATE posteingang SET row_version = row_version + 1, updated_at_utc = ?, updated_by = ?");
  QVariantList p{Utc(A.Jetzt), A.S.Login};
  for (const auto &w : AWerte) {
    sql += QStringLiteral(", %1 = ?").arg(Quote(w.first));
    p << w.second;
  }
  ADb.Exec(sql + QStringLiteral(" WHERE id = ? AND tenant_id = ?"), p << AId << A.S.MandantId);
}

// --- Settings and trust ----------------------------------------------------------------------

struct TEinstellungen {
  // These defaults apply to a tenant that has no row in kiv_mail_einstellungen yet: read after
  // three seconds, pictures blocked, trusted senders exempt.
  int LesenNach = 3;
  bool BilderSperren = true, VertrauteErlauben = true;
};

TEinstellungen EinstellungenLesen(TDatenbank &ADb, const QString &AMandant)
{
  TEinstellungen e;
  auto q = ADb.Abfrage(QStringLiteral("SELECT read_after_seconds, block_images, permit_trusted FROM kiv_mail_einstellungen WHERE tenant_id = ?"),
                       {AMandant});
  if (q->Next()) {
    e.LesenNach = static_cast<int>(q->Int(0));
    e.BilderSperren = q->Int(1) != 0;
    e.VertrauteErlauben = q->Int(2) != 0;
  }
  return e;
}

bool Vertraut(TDatenbank &ADb, const QString &AMandant, const QString &AAdresse)
{
  const QString a = AAdresse.trimmed().toLower();
  if (a.isEmpty())
    return false;
  // Without an @ lastIndexOf gives -1, and -1 + 1 = 0 takes the whole text as the domain. The
  // comparison is for equality, so trusting a domain does not extend to its subdomains. Both sides
  // are lower case, since Vertrauen stores its values that way.
  const QString domain = a.mid(a.lastIndexOf(QLatin1Char('@')) + 1);
  return ADb.Wert(QStringLiteral("SELECT 1 FROM kiv_mail_vertrauen WHERE tenant_id = ? AND ((art = 'sender' AND wert = ?)"
                                 " OR (art = 'domain' AND wert = ?))"),
                  {AMandant, a, domain})
      .has_value();
}

// --- Text helpers ----------------------------------------------------------------------------

// Plain text of an HTML body, for the list's preview and the search when a mail has no text part.
QString TextAusHtml(const QString &AHtml)
{
  static const QRegularExpression block(QStringLiteral("<(script|style|head)\\b.*?</\\1\\s*>"),
                                        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression umbruch(QStringLiteral("<(br|/p|/div|/tr|/li|/h[1-6])\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression marke(QStringLiteral("<[^>]*>"));
  // Bounds the work of the expressions below to about four million characters of HTML.
  QString t = AHtml.left(4 * 1024 * 1024);
  // The order of the steps matters. Script, style and head go first together with their contents,
  // because removing just the tags would leave their code as text. Line-breaking tags become
  // newlines before the remaining tags are dropped.
  t.remove(block);
  t.replace(umbruch, QStringLiteral("\n"));
  t.remove(marke);
  // Entities are decoded after the tags are gone, so that an escaped "&lt;b&gt;" survives as the
  // visible text "<b>" and isn't stripped as markup.
  t.replace(QLatin1String("&nbsp;"), QLatin1String(" ")).replace(QLatin1String("&lt;"), QLatin1String("<"));
  t.replace(QLatin1String("&gt;"), QLatin1String(">")).replace(QLatin1String("&quot;"), QLatin1String("\""));
  // The ampersand comes last: "&amp;lt;" has to end as "&lt;". Decoded first, it would turn into
  // "&lt;" early and then wrongly into "<".
  t.replace(QLatin1String("&amp;"), QLatin1String("&"));
  return t.trimmed();
}

QString Vorschau(const QString &AText)
{
  // Cutting to 600 characters first keeps simplified() cheap on long bodies and still leaves room
  // for runs of white space to collapse before the final cut to 200. ListeLesen reads just 600
  // characters from the database to match.
  QString v = AText.left(600).simplified();
  if (v.size() > 200)
    v = v.left(200);
  return v;
}

// --- The key of the mailbox passwords --------------------------------------------------------

QByteArray MailSchluessel(TDatenbank &ADb)
{
  // The lock covers the lookup, the creation of the file and the cache entry, so two threads
  // asking for the first time don't both create a key.
  static std::mutex sperre;
  static std::map<QString, QByteArray> schluessel;
  const char *datei = sqlite3_db_filename(ADb.Handle(), "main");
  // The cache is keyed by folder: databases in the same folder share one mail.key. A database
  // without a file has an empty folder name, so such databases in this process share one random
  // key.
  const QString ordner = datei && *datei ? QFileInfo(QString::fromUtf8(datei)).absolutePath() : QString();
  std::lock_guard<std::mutex> lock(sperre);
  auto it = schluessel.find(ordner);
  if (it != schluessel.end())
    return it->second;
  QByteArray k(32, '\0');
  if (ordner.isEmpty()) {
    // A database without a file keeps its secrets only as long as the process lives.
    RAND_bytes(reinterpret_cast<unsigned char *>(k.data()), 32);
  } else {
    const QByteArray pfad = QFile::encodeName(ordner + QStringLiteral("/mail.key"));
    int fd = ::open(pfad.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      RAND_bytes(reinterpret_cast<unsigned char *>(k.data()), 32);
      // O_EXCL lets exactly one process create the file, and mode 0600 keeps it readable for its
      // owner alone. The process that comes second fails here and reads the winner's key instead
      // of replacing it; a replaced key would make passwords already encrypted unreadable.
      const int neu = ::open(pfad.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (neu >= 0) {
        // The key is flushed to disk before it is used, because a password encrypted with a key
        // that is lost in a crash couldn't be recovered.
        const bool ok = ::write(neu, k.constData(), 32) == 32 && ::fsync(neu) == 0;
        ::close(neu);
        if (!ok)
          throw EERPServerFehler(QStringLiteral("Die Schlüsseldatei mail.key konnte nicht geschrieben werden."));
      } else {
        fd = ::open(pfad.constData(), O_RDONLY | O_CLOEXEC); // written by another process meanwhile
        if (fd < 0)
          throw EERPServerFehler(QStringLiteral("Die Schlüsseldatei mail.key lässt sich nicht anlegen."));
      }
    }
    if (fd >= 0) {
      // When the file came from another process, k still holds unused random bytes, which this
      // read overwrites. Fewer than 32 bytes raise an error instead of giving a partly zero key.
      const ssize_t n = ::read(fd, k.data(), 32);
      ::close(fd);
      if (n != 32)
        throw EERPServerFehler(QStringLiteral("Die Schlüsseldatei mail.key ist beschädigt."));
    }
  }
  // Reached only after success; the exceptions above leave no entry, so the next call tries the
  // file again.
  schluessel[ordner] = k;
  return k;
}

// Marks an encrypted value and tells it from a password stored in the clear. The prefix has 8
// characters but sizeof gives 9 with the closing zero, hence the "- 1" where it is cut off.
constexpr char kGeheimPraefix[] = "kivgcm1:";

} // namespace

bool MailGeheimIstVerschluesselt(const QString &AGespeichert) { return AGespeichert.startsWith(QLatin1String(kGeheimPraefix)); }

QString MailGeheimVerschluesseln(TDatenbank &ADb, const QString &AKlartext)
{
  // The result is the prefix plus Base64 of the 12-byte IV, the ciphertext and the 16-byte tag. A
  // password of 10 bytes gives 12 + 10 + 16 = 38 bytes, 52 Base64 characters and 60 with the
  // prefix. MailGeheimEntschluesseln depends on this layout.
  const QByteArray k = MailSchluessel(ADb), klar = AKlartext.toUtf8();
  unsigned char iv[12];
  // GCM must not see the same IV twice under one key, so a fresh one is drawn per call. The same
  // password therefore encrypts to a different text each time, and stored values can't be compared
  // with each other.
  RAND_bytes(iv, sizeof iv);
  QByteArray aus(klar.size() + 16, '\0');
  unsigned char tag[16];
  EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
  int n = 0, m = 0;
  EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char *>(k.constData()), iv);
  EVP_EncryptUpdate(c, reinterpret_cast<unsigned char *>(aus.data()), &n, reinterpret_cast<const unsigned char *>(klar.constData()),
                    static_cast<int>(klar.size()));
  EVP_EncryptFinal_ex(c, reinterpret_cast<unsigned char *>(aus.data()) + n, &m);
  // The tag exists only after EncryptFinal and has to be fetched before the context is freed.
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag);
  EVP_CIPHER_CTX_free(c);
  // GCM ciphertext is as long as its plaintext; this drops the 16 spare bytes of the buffer.
  aus.resize(n + m);
  const QByteArray alles = QByteArray(reinterpret_cast<const char *>(iv), 12) + aus + QByteArray(reinterpret_cast<const char *>(tag), 16);
  return QLatin1String(kGeheimPraefix) + QString::fromLatin1(alles.toBase64());
}

QString MailGeheimEntschluesseln(TDatenbank &ADb, const QString &AGespeichert)
{
  // A value without the prefix is a password still in the clear and is handed back as it is.
  // AbrufLesen and BestaetigungLesen use this and then store the encrypted form.
  if (!MailGeheimIstVerschluesselt(AGespeichert))
    return AGespeichert;
  const QByteArray roh = QByteArray::fromBase64(AGespeichert.mid(int(sizeof kGeheimPraefix) - 1).toLatin1());
  // 28 is the 12 bytes of IV plus the 16 of the tag. Exactly 28 bytes are valid and stand for an
  // empty password.
  if (roh.size() < 28)
    throw EERPServerFehler(QStringLiteral("Das gespeicherte Kennwort des Postfachs ist beschädigt."));
  const QByteArray k = MailSchluessel(ADb);
  const QByteArray inhalt = roh.mid(12, roh.size() - 28);
  QByteArray aus(inhalt.size() + 16, '\0');
  EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
  int n = 0, m = 0;
  EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char *>(k.constData()),
                     reinterpret_cast<const unsigned char *>(roh.constData()));
  EVP_DecryptUpdate(c, reinterpret_cast<unsigned char *>(aus.data()), &n, reinterpret_cast<const unsigned char *>(inhalt.constData()),
                    static_cast<int>(inhalt.size()));
  // The expected tag must be set before DecryptFinal, which compares it with the computed one. A
  // changed value or another key shows up there as a result other than 1.
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, const_cast<char *>(roh.constData() + roh.size() - 16));
  const int ok = EVP_DecryptFinal_ex(c, reinterpret_cast<unsigned char *>(aus.data()) + n, &m);
  EVP_CIPHER_CTX_free(c);
  if (ok != 1)
    throw EERPServerFehler(QStringLiteral("Das Kennwort des Postfachs lässt sich mit mail.key nicht entschlüsseln."));
  // The decrypted bytes are used only once the tag has matched; on a mismatch the exception above
  // discards them.
  aus.resize(n + m);
  return QString::fromUtf8(aus);
}

void MailSchemaAnlegen(TDatenbank &ADb)
{
  // The kiv_mail_ tables hold what posteingang has no column for, joined by the mail's id: raw
  // bytes and HTML, read state, part contents, stored pictures and the fetch position. UNIQUE
  // (mail_id, url) is what the upsert in BilderSpeichern refers to. The commands can be repeated,
  // but posteingang and post_anhaenge must exist before the last three indexes are created.
  const char *const befehle[] = {
      "CREATE TABLE IF NOT EXISTS kiv_mail_roh (mail_id TEXT PRIMARY KEY NOT NULL, tenant_id TEXT NOT NULL,"
      " account_id TEXT NOT NULL DEFAULT '', sha256 TEXT NOT NULL, message_id TEXT NOT NULL DEFAULT '', in_reply_to TEXT NOT NULL DEFAULT '',"
      " refs TEXT NOT NULL DEFAULT '', raw BLOB, html TEXT NOT NULL DEFAULT '')",
      "CREATE INDEX IF NOT EXISTS kiv_mail_roh_sha ON kiv_mail_roh (tenant_id, account_id, sha256)",
      "CREATE INDEX IF NOT EXISTS kiv_mail_roh_mid ON kiv_mail_roh (tenant_id, message_id)",
      "CREATE TABLE IF NOT EXISTS kiv_mail_zustand (mail_id TEXT PRIMARY KEY NOT NULL, is_read INTEGER, size_bytes INTEGER)",
      "CREATE TABLE IF NOT EXISTS kiv_mail_teile (id TEXT PRIMARY KEY NOT NULL, mail_id TEXT NOT NULL, content_id TEXT NOT NULL DEFAULT '',"
      " is_inline INTEGER NOT NULL DEFAULT 0, bytes BLOB)",
      "CREATE INDEX IF NOT EXISTS kiv_mail_teile_mail ON kiv_mail_teile (mail_id)",
      "CREATE TABLE IF NOT EXISTS kiv_mail_bilder (id TEXT PRIMARY KEY NOT NULL, mail_id TEXT NOT NULL, url TEXT NOT NULL,"
      " file_name TEXT NOT NULL, content_type TEXT NOT NULL, bytes BLOB NOT NULL, UNIQUE (mail_id, url))",
      "CREATE TABLE IF NOT EXISTS kiv_mail_postfach (account_id TEXT PRIMARY KEY NOT NULL, uidvalidity INTEGER NOT NULL DEFAULT 0,"
      " last_uid INTEGER NOT NULL DEFAULT 0, pin TEXT NOT NULL DEFAULT '')",
      "CREATE TABLE IF NOT EXISTS kiv_mail_vertrauen (tenant_id TEXT NOT NULL, art TEXT NOT NULL, wert TEXT NOT NULL,"
      " PRIMARY KEY (tenant_id, art, wert))",
      "CREATE TABLE IF NOT EXISTS kiv_mail_einstellungen (tenant_id TEXT PRIMARY KEY NOT NULL, read_after_seconds INTEGER NOT NULL,"
      " block_images INTEGER NOT NULL, permit_trusted INTEGER NOT NULL)",
      // The list's pages: by date within a tenant, the id breaking ties, read from the index alone
      // (the mailbox too) up to the page's rows.
      "CREATE INDEX IF NOT EXISTS kiv_mail_liste2 ON posteingang (tenant_id, is_deleted, received_at_utc, id, account_id)",
      "CREATE INDEX IF NOT EXISTS kiv_mail_ticket ON posteingang (tenant_id, ticket_id)",
      "CREATE INDEX IF NOT EXISTS kiv_mail_anhaenge ON post_anhaenge (message_id)",
  };
  for (const char *b : befehle)
    ADb.Exec(QLatin1String(b));
  MailPartnerIndexeAnlegen(ADb);
}

// Ends in one of three ways: Fehler set for an oversized message, Doppelt set for one already
// known, or Id set for a stored mail. In the first two cases nothing is written. It issues several
// inserts that belong together, which is why PostfachAbrufen runs it inside one A.Kurz block.
TMailImport MailImportieren(TDatenbank &ADb, const QString &AMandant, const QString &APostfachId, const QByteArray &ARoh,
                            int64_t AJetztMs, const QString &ALogin)
{
  TMailImport r;
  if (ARoh.size() > kMailMaxRohBytes) {
    r.Fehler = QStringLiteral("Die Nachricht ist größer als 50 MiB und wurde nicht übernommen.");
    return r;
  }
  // The hash covers the raw bytes, so two copies that differ in a single header have different
  // hashes; the Message-ID then still identifies them.
  const QString sha = QString::fromLatin1(QCryptographicHash::hash(ARoh, QCryptographicHash::Sha256).toHex());
  const TMailGelesen m = MailLesen(ARoh);
  // Deleted mails count too: a message removed here does not come back with the next fetch.
  // Two lookups, one per index: with the two tests joined by OR the search used only the mailbox
  // part of an index and read every earlier mail of the mailbox, raw text included, per import.
  const bool doppelt =
      ADb.Wert(QStringLiteral("SELECT 1 FROM kiv_mail_roh WHERE tenant_id = ? AND account_id = ? AND sha256 = ?"
                              " UNION ALL SELECT 1 FROM kiv_mail_roh WHERE tenant_id = ? AND message_id = ? AND ? <> '' AND account_id = ?"
                              " LIMIT 1"),
               {AMandant, APostfachId, sha, AMandant, m.MessageId, m.MessageId, APostfachId})
          .has_value();
  // A mail is known if the same mailbox holds identical bytes or the same Message-ID. An empty
  // Message-ID is kept out by the "? <> ''" test, as otherwise two unrelated mails without one
  // would count as duplicates. The same message in two mailboxes is stored twice.
  if (doppelt) {
    r.Doppelt = true;
    return r;
  }
  QString postfachName;
  if (!APostfachId.isEmpty())
    postfachName = ADb.Wert(QStringLiteral("SELECT coalesce(name, '') FROM postfaecher WHERE id = ? AND tenant_id = ?"), {APostfachId, AMandant})
                       .value_or(QString());
  const QString id = NeueId(), jetzt = Utc(AJetztMs);
  QString text = m.Text;
  // A mail with HTML alone still needs plain text, since the list's preview and the search read
  // body_text. The HTML itself is kept unchanged in kiv_mail_roh.
  if (text.trimmed().isEmpty() && !m.Html.isEmpty())
    text = TextAusHtml(m.Html);
  int anhaenge = 0;
  // Inline parts such as logos are stored below like the others but are not counted, so the list
  // shows an attachment number that leaves them out.
  for (const TMailTeil &t : m.Teile)
    if (!t.Inline)
      ++anhaenge;
  // received_at_utc takes the import time, not the Date header, which a sender can set at will.
  // The header's time goes to sent_at_utc and stays empty when DatumMs isn't positive.
  ADb.Exec(QStringLiteral("INSERT INTO posteingang (id, tenant_id, row_version, is_deleted, created_at_utc, created_by, updated_at_utc,"
                          " updated_by, subject, from_name, received_at_utc, from_address, status, account_name, to_addresses,"
                          " cc_addresses, sent_at_utc, attachment_count, body_text, message_id, account_id)"
                          " VALUES (?, ?, 1, 0, ?, ?, ?, ?, ?, ?, ?, ?, 'neu', ?, ?, ?, ?, ?, ?, ?, ?)"),
           {id, AMandant, jetzt, ALogin, jetzt, ALogin, m.Betreff, m.VonName, jetzt, m.VonAdresse, postfachName, m.An, m.Cc,
            m.DatumMs > 0 ? Utc(m.DatumMs) : QString(), QString::number(anhaenge), text, m.MessageId, APostfachId});
  // Goes through MitBytes because the raw message must be bound as a BLOB; bound as text, bytes
  // that are no valid UTF-8 would be altered.
  MitBytes(ADb, QStringLiteral("INSERT INTO kiv_mail_roh (mail_id, tenant_id, account_id, sha256, message_id, in_reply_to, refs, raw, html)"
                               " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
           {id, AMandant, APostfachId, sha, m.MessageId, m.InReplyTo, m.Referenzen.join(QLatin1Char(' ')), ARoh, m.Html});
  ADb.Exec(QStringLiteral("INSERT INTO kiv_mail_zustand (mail_id, is_read, size_bytes) VALUES (?, 0, ?)"),
           {id, QVariant::fromValue<qlonglong>(ARoh.size())});
  for (const TMailTeil &t : m.Teile) {
    // One id is used for both rows of a part: the description in post_anhaenge and the bytes in
    // kiv_mail_teile. NachrichtKompakt joins them on it, and Anhang finds the bytes with the id
    // given out there.
    const QString teilId = NeueId();
    ADb.Exec(QStringLiteral("INSERT INTO post_anhaenge (id, tenant_id, row_version, is_deleted, created_at_utc, created_by, updated_at_utc,"
                            " updated_by, message_id, file_name, content_type, content_size, account_id) VALUES (?, ?, 1, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             {teilId, AMandant, jetzt, ALogin, jetzt, ALogin, id, t.Dateiname, t.Typ, QString::number(t.Daten.size()), APostfachId});
    MitBytes(ADb, QStringLiteral("INSERT INTO kiv_mail_teile (id, mail_id, content_id, is_inline, bytes) VALUES (?, ?, ?, ?, ?)"),
             {teilId, id, t.ContentId, t.Inline ? 1 : 0, t.Daten});
  }
  // The partner the CRM rule finds for the sender (a new mail belongs to no ticket yet).
  if (!AMandant.isEmpty()) {
    TMailPartnerRegel regel(ADb, AMandant);
    // If the rule finds no partner, the mail simply keeps its empty partner columns.
    if (const auto z = regel.Bestimmen(m.VonAdresse, QString(), QString()))
      MailPartnerSchreiben(ADb, AMandant, id, *z, jetzt, ALogin);
  }
  r.Id = id;
  return r;
}

namespace {

// --- Lists -----------------------------------------------------------------------------------

constexpr int kMaxSeite = 200;

// Condition text and values grow in step: whoever appends a "?" to Bedingung appends its value to
// Werte at the same time. The text may use the aliases p for posteingang and z for
// kiv_mail_zustand.
struct TListe {
  QString Bedingung;
  QVariantList Werte;
};

// Status grammar: "", "neu", "ticket", "ignoriert", each optionally with "+ungelesen", or "ungelesen".
void StatusFilter(const QString &AStatus, TListe &AL)
{
  // "ticket+ungelesen" loses its last 10 characters and becomes status "ticket" with the unread
  // flag. A plain "ungelesen" means unread mails of any status, while "+ungelesen" without a
  // status in front is refused.
  QString s = AStatus.trimmed().toLower();
  bool ungelesen = false;
  if (s == QLatin1String("ungelesen")) {
    s.clear();
    ungelesen = true;
  } else if (s.endsWith(QLatin1String("+ungelesen"))) {
    s.chop(10);
    ungelesen = true;
    if (s.isEmpty())
      throw EERPUngueltigeAnfrage(QStringLiteral("Ungültiger Status: %1").arg(AStatus.left(40)));
  }
  if (!s.isEmpty() && s != QLatin1String("neu") && s != QLatin1String("ticket") && s != QLatin1String("ignoriert"))
    throw EERPUngueltigeAnfrage(QStringLiteral("Ungültiger Status: %1").arg(AStatus.left(40)));
  if (!s.isEmpty()) {
    AL.Bedingung += QStringLiteral(" AND p.status = ?");
    AL.Werte << s;
  }
  // A mail without a state row, or with an empty is_read, falls back on its status: "neu" counts
  // as unread, anything else as read. The same expression appears in the list, the mailbox counts
  // and the single message, and must stay the same there.
  if (ungelesen)
    AL.Bedingung += QStringLiteral(" AND coalesce(z.is_read, coalesce(p.status, '') <> 'neu') = 0");
}

QString SortAusdruck(const QString &ASort)
{
  // The sort text ends up in the SQL unbound, so it is built from a fixed set of expressions and
  // the request just selects one. "date_desc" splits at the last underscore into "date" and
  // "desc"; "_desc" has no field name and is refused.
  const QString s = ASort.trimmed().toLower();
  if (s.isEmpty())
    return QStringLiteral("p.received_at_utc DESC, p.id DESC");
  const qsizetype u = s.lastIndexOf(QLatin1Char('_'));
  const QString feld = u > 0 ? s.left(u) : QString(), richtung = u > 0 ? s.mid(u + 1) : QString();
  QString ausdruck;
  if (feld == QLatin1String("date"))
    ausdruck = QStringLiteral("p.received_at_utc");
  else if (feld == QLatin1String("from"))
    ausdruck = QStringLiteral("lower(coalesce(nullif(p.from_name, ''), p.from_address, ''))");
  else if (feld == QLatin1String("subject"))
    ausdruck = QStringLiteral("lower(coalesce(p.subject, ''))");
  else if (feld == QLatin1String("size"))
    ausdruck = QStringLiteral("coalesce(z.size_bytes, length(p.body_text), 0)");
  if (ausdruck.isEmpty() || (richtung != QLatin1String("asc") && richtung != QLatin1String("desc")))
    throw EERPUngueltigeAnfrage(QStringLiteral("Ungültige Sortierung: %1").arg(ASort.left(40)));
  const QString r = richtung.toUpper();
  // The id breaks ties in the same direction. Without it, mails with equal dates could change
  // places between two pages and be shown twice or skipped.
  return QStringLiteral("%1 %2, p.id %2").arg(ausdruck, r);
}

void SeiteGrenzen(int32_t AOffset, int32_t AAnzahl)
{
  // The upper limit bounds the size of one answer; a request for 201 rows is refused and not
  // shortened.
  if (AOffset < 0 || AAnzahl < 1 || AAnzahl > kMaxSeite)
    throw EERPUngueltigeAnfrage(QStringLiteral("Ungültige Seite: Versatz ab 0, 1 bis %1 Zeilen.").arg(kMaxSeite));
}

// Shared by the list handlers. It narrows the mails in a CTE to the ids of one page, then reads
// the columns for those ids, so long bodies of rows outside the page aren't fetched for output.
// Mails of hidden mailboxes are filtered out here, whatever filter the caller passes in.
QString ListeLesen(TMailAufruf &A, TListe AL, const QString &ASuche, const QString &ASort, int32_t AOffset, int32_t AAnzahl)
{
  SeiteGrenzen(AOffset, AAnzahl);
  const QString sort = SortAusdruck(ASort);
  const QString suche = QString(ASuche).remove(QChar(0)).trimmed();
  if (suche.size() > 200)
    throw EERPUngueltigeAnfrage(QStringLiteral("Der Suchtext ist zu lang (höchstens 200 Zeichen)."));
  QString quelle = QStringLiteral("posteingang p");
  QVariantList werte;
  if (!suche.isEmpty()) {
    // The pattern is meant for LIKE with a backslash as the escape sign, as the conditions below
    // declare it.
    const QString muster = LikeMuster(suche);
    const QString ausdruck = SuchindexAusdruck(suche);
    // Without an index expression the search still works, but the LIKE tests then run over the
    // tenant's mails that pass the other filters. CROSS JOIN makes SQLite start from the index
    // hits instead of reordering the join.
    if (!ausdruck.isEmpty()) {
      // Candidates from the trigram index, each then checked literally.
      quelle = QStringLiteral("(SELECT i.satz_id AS kid FROM kiv_suchtext t JOIN kiv_suchindex i ON i.rowid = t.rowid"
                              " WHERE kiv_suchtext MATCH ? AND i.modul = 'posteingang') k CROSS JOIN posteingang p ON p.id = k.kid");
      werte << ausdruck;
    }
    // Applied in both cases: the index gives candidates from its own text, and these four columns
    // decide whether a mail really matches.
    AL.Bedingung += QStringLiteral(" AND (p.subject LIKE ? ESCAPE '\\' OR p.from_name LIKE ? ESCAPE '\\' OR p.from_address LIKE ? ESCAPE '\\'"
                                   " OR p.body_text LIKE ? ESCAPE '\\')");
    AL.Werte << muster << muster << muster << muster;
  }
  // The page's ids first, from the list index alone where the filters allow (hidden mailboxes
  // read the index's account column; the read flag and the size join only when asked for), then
  // the page's 50 rows by their ids.
  const QString verborgen = VerborgeneJson(Postfaecher(A.Db, A.S));
  // The join is recognised by the text "z." in the filter or the sort expression. A new condition
  // on kiv_mail_zustand therefore has to use this alias, or the CTE would refer to a table it
  // didn't join.
  const bool mitZustand = AL.Bedingung.contains(QLatin1String("z.")) || sort.contains(QLatin1String("z."));
  // The values must follow the question marks in the finished SQL: index expression if any,
  // tenant, hidden mailboxes if any, the filter's values, row count, offset.
  werte << A.S.MandantId;
  QString filter;
  if (verborgen != QLatin1String("[]")) {
    filter = QStringLiteral(" AND coalesce(p.account_id, '') NOT IN (SELECT value FROM json_each(?))");
    werte << verborgen;
  }
  werte << AL.Werte << AAnzahl << AOffset;
  // The arg call with several texts replaces the markers in one pass, so a marker-like text inside
  // one part isn't replaced again. The order is stated a second time outside, because the join
  // with the page's ids guarantees no order by itself.
  auto q = A.Db.Abfrage(
      QStringLiteral("WITH seite AS (SELECT p.id AS sid FROM %1%4"
                     " WHERE p.tenant_id = ? AND p.is_deleted = 0%5%2 ORDER BY %3 LIMIT ? OFFSET ?)"
                     " SELECT p.id, coalesce(p.from_address, ''), coalesce(p.from_name, ''), coalesce(p.subject, ''),"
                     " substr(coalesce(p.body_text, ''), 1, 600), coalesce(p.ticket_number, ''), coalesce(p.status, ''),"
                     " coalesce(p.received_at_utc, ''), coalesce(p.attachment_count, 0), coalesce(z.is_read, coalesce(p.status, '') <> 'neu'),"
                     " coalesce(p.partner_type, ''), coalesce(p.partner_number, ''), coalesce(p.partner_name, '')"
                     " FROM seite CROSS JOIN posteingang p ON p.id = seite.sid LEFT JOIN kiv_mail_zustand z ON z.mail_id = p.id"
                     " ORDER BY %3")
          .arg(quelle, AL.Bedingung, sort, mitZustand ? QStringLiteral(" LEFT JOIN kiv_mail_zustand z ON z.mail_id = p.id") : QString(), filter),
      werte);
  json l = json::array();
  while (q->Next())
    l.push_back({{"id", U8(q->Text(0))},
                 {"fromAddress", U8(q->Text(1))},
                 {"fromName", U8(q->Text(2))},
                 {"subject", U8(q->Text(3))},
                 {"preview", U8(Vorschau(q->Text(4)))},
                 {"ticketNumber", U8(q->Text(5))},
                 {"status", U8(q->Text(6))},
                 {"receivedAt", U8(IsoUtc(q->Text(7)))},
                 {"attachments", q->Int(8)},
                 {"isRead", q->Int(9) != 0},
                 {"partnerType", U8(q->Text(10))},
                 {"partnerNumber", U8(q->Text(11))},
                 {"partnerName", U8(q->Text(12))}});
  return Antworttext(l);
}

// An empty id means no mailbox filter; ListeLesen still leaves out the hidden ones. An unknown id
// and a hidden one raise the same error, so the answer doesn't reveal whether the mailbox exists.
TListe KontoFilter(TMailAufruf &A, const QString &AKontoId)
{
  TListe l;
  const QString konto = AKontoId.trimmed();
  if (konto.isEmpty())
    return l;
  bool sichtbar = false;
  for (const TPostfach &p : Postfaecher(A.Db, A.S))
    if (p.Id == konto)
      sichtbar = p.Sichtbar;
  if (!sichtbar)
    throw EERPKeineBerechtigung(QStringLiteral("Keine Berechtigung: Postfach nicht sichtbar."));
  l.Bedingung = QStringLiteral(" AND p.account_id = ?");
  l.Werte << konto;
  return l;
}

void NachrichtenSeiteSortiert(TMailAufruf &A)
{
  Recht(A, "posteingang", "ansehen");
  TListe l = KontoFilter(A, Str(A, "AKontoId"));
  StatusFilter(Str(A, "AStatus"), l);
  // Comes before ListeLesen, which may search the tables of the search index.
  SuchindexNachholen(A.Db);
  Ergebnis(A, ListeLesen(A, l, Str(A, "ASuche"), Str(A, "ASort"), Int(A, "AOffset"), Int(A, "AAnzahl")));
}

void NachrichtenSeite(TMailAufruf &A)
{
  Recht(A, "posteingang", "ansehen");
  TListe l = KontoFilter(A, Str(A, "AKontoId"));
  StatusFilter(Str(A, "AStatus"), l);
  SuchindexNachholen(A.Db);
  // The empty sort text selects the default order, newest first.
  Ergebnis(A, ListeLesen(A, l, Str(A, "ASuche"), QString(), Int(A, "AOffset"), Int(A, "AAnzahl")));
}

void Nachrichten(TMailAufruf &A)
{
  Recht(A, "posteingang", "ansehen");
  TListe l = KontoFilter(A, Str(A, "AKontoId"));
  StatusFilter(Str(A, "AStatus"), l);
  SuchindexNachholen(A.Db);
  // AMax serves as the page size with offset 0, so it has to lie between 1 and 200 like the
  // others.
  Ergebnis(A, ListeLesen(A, l, Str(A, "ASuche"), QString(), 0, Int(A, "AMax")));
}

void NachrichtenTicket(TMailAufruf &A)
{
  Recht(A, "posteingang", "ansehen");
  TListe l;
  // Filters by ticket across mailboxes; mails in mailboxes hidden from the caller stay out through
  // ListeLesen.
  l.Bedingung = QStringLiteral(" AND p.ticket_id = ?");
  l.Werte << Str(A, "ATicketId").trimmed();
  Ergebnis(A, ListeLesen(A, l, QString(), QString(), Int(A, "AOffset"), Int(A, "AAnzahl")));
}

void PostfaecherListe(TMailAufruf &A)
{
  Recht(A, "posteingang", "ansehen");
  json l = json::array();
  for (const TPostfach &p : Postfaecher(A.Db, A.S)) {
    if (!p.Sichtbar)
      continue;
    // Comparisons give 0 or 1 in SQLite, so their sum is a count. Over no rows sum gives NULL,
    // which coalesce turns into 0 for an empty mailbox. An aggregate without GROUP BY returns
    // exactly one row, hence the single Next without a test.
    auto q = A.Db.Abfrage(QStringLiteral("SELECT coalesce(sum(p.status = 'neu'), 0), coalesce(sum(coalesce(z.is_read, coalesce(p.status, '') <> 'neu') = 0), 0),"
                                         " coalesce(sum(p.status = 'ticket'), 0), coalesce(sum(p.status = 'ignoriert'), 0), count(*)"
                                         " FROM posteingang p LEFT JOIN kiv_mail_zustand z ON z.mail_id = p.id"
                                         " WHERE p.tenant_id = ? AND p.is_deleted = 0 AND p.account_id = ?"),
                          {A.S.MandantId, p.Id});
    q->Next();
    l.push_back({{"id", U8(p.Id)},
                 {"name", U8(p.Name)},
                 {"neu", q->Int(0)},
                 {"ungelesen", q->Int(1)},
                 {"ticket", q->Int(2)},
                 {"ignoriert", q->Int(3)},
                 {"gesamt", q->Int(4)},
                 {"ownerLogin", U8(p.Owner)},
                 {"visibility", U8(p.Sichtbarkeit.isEmpty() ? QStringLiteral("team") : p.Sichtbarkeit)}});
  }
  Ergebnis(A, Antworttext(l));
}

// --- One message -----------------------------------------------------------------------------

QString Endung(const QString &ATyp)
{
  // Cuts parameters off first: "image/svg+xml; charset=utf-8" becomes "svg+xml" and then "svg". At
  // most ten characters after "image/" are kept, and a type that is no image gives "img".
  QString e = ATyp.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
  e = e.startsWith(QLatin1String("image/")) ? e.mid(6, 10) : QString();
  if (e == QLatin1String("jpeg"))
    e = QStringLiteral("jpg");
  else if (e == QLatin1String("svg+xml"))
    e = QStringLiteral("svg");
  return e.isEmpty() ? QStringLiteral("img") : e;
}

// The image type of a body by its first bytes, empty when it is no image.
QString BildTyp(const QByteArray &AB)
{
  // The bytes decide, not a type the client claims. Twelve are needed because the WEBP mark sits
  // at positions 8 to 11, after "RIFF" and a length.
  if (AB.size() < 12)
    return {};
  if (AB.startsWith("\x89PNG"))
    return QStringLiteral("image/png");
  if (AB.startsWith("\xFF\xD8\xFF"))
    return QStringLiteral("image/jpeg");
  if (AB.startsWith("GIF8"))
    return QStringLiteral("image/gif");
  if (AB.startsWith("RIFF") && AB.mid(8, 4) == "WEBP")
    return QStringLiteral("image/webp");
  if (AB.startsWith("BM"))
    return QStringLiteral("image/bmp");
  // SVG is text without a fixed signature, so the tag is searched for in the first 512 bytes, past
  // an XML declaration or a comment. This test comes last because it is the loosest.
  if (QString::fromUtf8(AB.left(512)).contains(QLatin1String("<svg"), Qt::CaseInsensitive))
    return QStringLiteral("image/svg+xml");
  return {};
}

void NachrichtKompakt(TMailAufruf &A)
{
  Recht(A, "posteingang", "ansehen");
  const auto m = MailLesen(A, A.Db, Str(A, "AMailId", 200), false);
  // Missing and hidden mails both give an empty text as the answer, with no error.
  if (!m) {
    Ergebnis(A, QString());
    return;
  }
  auto q = A.Db.Abfrage(QStringLiteral("SELECT coalesce(p.subject, ''), coalesce(p.from_name, ''), coalesce(p.from_address, ''),"
                                       " coalesce(p.to_addresses, ''), coalesce(p.cc_addresses, ''), coalesce(p.received_at_utc, ''),"
                                       " coalesce(p.sent_at_utc, ''), coalesce(p.account_name, ''), coalesce(p.partner_type, ''),"
                                       " coalesce(p.partner_number, ''), coalesce(p.partner_name, ''), coalesce(p.contact_number, ''),"
                                       " coalesce(p.body_text, ''), coalesce(r.html, ''),"
                                       " coalesce(z.is_read, coalesce(p.status, '') <> 'neu')"
                                       " FROM posteingang p LEFT JOIN kiv_mail_roh r ON r.mail_id = p.id"
                                       " LEFT JOIN kiv_mail_zustand z ON z.mail_id = p.id WHERE p.id = ?"),
                        {m->Id});
  q->Next();
  const TEinstellungen e = EinstellungenLesen(A.Db, A.S.MandantId);
  const QString von = q->Text(2);
  // Tells the client whether it may load remote pictures without asking: either blocking is off,
  // or the tenant exempts trusted senders and this one is trusted. The lookup in the trust table
  // is skipped when the settings already decide.
  const bool auto_ = !e.BilderSperren || (e.VertrauteErlauben && Vertraut(A.Db, A.S.MandantId, von));
  QString html = q->Text(13);
  json anhaenge = json::array();
  // The left join keeps attachments that have no row in kiv_mail_teile; they count as not inline.
  // rowid keeps the parts in the order in which they were stored.
  auto t = A.Db.Abfrage(QStringLiteral("SELECT a.id, coalesce(a.file_name, ''), coalesce(a.content_type, ''), coalesce(a.content_size, 0),"
                                       " coalesce(k.is_inline, 0) FROM post_anhaenge a LEFT JOIN kiv_mail_teile k ON k.id = a.id"
                                       " WHERE a.message_id = ? AND a.tenant_id = ? AND a.is_deleted = 0 ORDER BY a.rowid"),
                        {m->Id, A.S.MandantId});
  while (t->Next())
    anhaenge.push_back({{"id", U8(t->Text(0))},
                        {"fileName", U8(t->Text(1))},
                        {"contentType", U8(t->Text(2))},
                        {"size", t->Int(3)},
                        {"isInline", t->Int(4) != 0}});
  // Stored pictures come as inline parts; the HTML names them by cid:, so nobody fetches their
  // URLs again.
  auto b = A.Db.Abfrage(QStringLiteral("SELECT id, url, file_name, content_type, length(bytes) FROM kiv_mail_bilder WHERE mail_id = ? ORDER BY rowid"),
                        {m->Id});
  while (b->Next()) {
    // The file name doubles as the content id: a picture stored as "bild-1.png" is referred to as
    // "cid:bild-1.png", and the client finds it by the fileName of the inline entry added below.
    const QString url = b->Text(1), cid = QStringLiteral("cid:") + b->Text(2);
    // HTML usually writes an & within an address as &amp;, so both spellings are replaced. An
    // address without an & is handled by the first pass, and the second finds nothing more.
    for (const QString &form : {url, QString(url).replace(QLatin1String("&"), QLatin1String("&amp;"))})
      html.replace(form, cid);
    anhaenge.push_back({{"id", U8(b->Text(0))},
                        {"fileName", U8(b->Text(2))},
                        {"contentType", U8(b->Text(3))},
                        {"size", b->Int(4)},
                        {"isInline", true}});
  }
  // The same condition that MailLoeschen applies, so the client offers deletion just where it
  // would succeed as far as links are concerned.
  const bool loeschbar = m->PartnerNr.isEmpty() && m->TicketId.isEmpty() && m->TicketNr.isEmpty();
  json o{{"id", U8(m->Id)},
         {"ticketId", U8(m->TicketId)},
         {"ticketNumber", U8(m->TicketNr)},
         {"status", U8(m->Status)},
         {"isRead", q->Int(14) != 0},
         {"subject", U8(q->Text(0))},
         {"fromName", U8(q->Text(1))},
         {"fromAddress", U8(von)},
         {"autoImages", auto_},
         {"to", U8(q->Text(3))},
         {"cc", U8(q->Text(4))},
         {"receivedAt", U8(IsoUtc(q->Text(5)))},
         {"sentAt", U8(IsoUtc(q->Text(6)))},
         {"accountName", U8(q->Text(7))},
         {"partnerType", U8(q->Text(8))},
         {"partnerNumber", U8(q->Text(9))},
         {"partnerName", U8(q->Text(10))},
         {"contactNumber", U8(q->Text(11))},
         {"deletable", loeschbar},
         {"bodyText", U8(q->Text(12))},
         {"bodyHtml", U8(html)},
         {"attachments", anhaenge}};
  Ergebnis(A, Antworttext(o));
}

void Anhang(TMailAufruf &A)
{
  Recht(A, "posteingang", "ansehen");
  const QString id = Str(A, "AAnhangId", 200).trimmed();
  // The part's mail decides who may read it (a stored picture's too).
  const auto mail = A.Db.Wert(QStringLiteral("SELECT message_id FROM post_anhaenge WHERE id = ? AND tenant_id = ? AND is_deleted = 0"
                                             " UNION ALL SELECT mail_id FROM kiv_mail_bilder WHERE id = ?"),
                              {id, A.S.MandantId, id});
  // The picture branch of the query has no tenant test of its own; MailLesen supplies it, together
  // with the mailbox's visibility, through the mail the part belongs to.
  if (!mail || !MailLesen(A, A.Db, *mail, false)) {
    Ergebnis(A, QString());
    return;
  }
  // The bytes exactly as stored (a BLOB read as text would lose them).
  sqlite3_stmt *st = nullptr;
  const char *sql = "SELECT bytes FROM kiv_mail_teile WHERE id = ?1 UNION ALL SELECT bytes FROM kiv_mail_bilder WHERE id = ?1";
  QByteArray bytes;
  if (sqlite3_prepare_v2(A.Db.Handle(), sql, -1, &st, nullptr) == SQLITE_OK) {
    const QByteArray i = id.toUtf8();
    // ?1 occurs twice in the SQL, so one bind serves both branches of the union.
    sqlite3_bind_text(st, 1, i.constData(), static_cast<int>(i.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW)
      bytes = QByteArray(static_cast<const char *>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
  }
  // Finalizing a null statement does nothing, so this also fits a failed prepare; bytes is then
  // empty and so is the answer.
  sqlite3_finalize(st);
  Ergebnis(A, QString::fromLatin1(bytes.toBase64()));
}

// --- Changes ---------------------------------------------------------------------------------

void StatusSetzen(TMailAufruf &A, const QString &AId, const QString &AStatus)
{
  Recht(A, "posteingang", "bearbeiten");
  const QString s = AStatus.trimmed().toLower();
  // "ticket" can't be set here, because that status belongs with a ticket id and number, which
  // Zuordnen writes together with it.
  if (s != QLatin1String("neu") && s != QLatin1String("ignoriert"))
    throw EERPUngueltigeAnfrage(QStringLiteral("Ungültiger Status: %1 (erlaubt: neu, ignoriert).").arg(AStatus.left(40)));
  const auto m = MailLesen(A, A.Db, AId, true);
  if (!m) {
    Ergebnis(A, false);
    return;
  }
  MailAendern(A, A.Db, m->Id, {{QStringLiteral("status"), s}});
  Ergebnis(A, true);
}

void GelesenSetzen(TMailAufruf &A)
{
  Recht(A, "posteingang", "bearbeiten");
  const auto m = MailLesen(A, A.Db, Str(A, "AMailId", 200), true);
  if (!m) {
    Ergebnis(A, false);
    return;
  }
  const bool gelesen = A.Anfrage.ReadBoolean(QStringLiteral("AGelesen"));
  // Inserts a row for mails that have none yet; their size stays NULL and the list falls back on
  // the text length. Once is_read is set, it takes precedence over the status when unread mails
  // are determined.
  A.Db.Exec(QStringLiteral("INSERT INTO kiv_mail_zustand (mail_id, is_read) VALUES (?, ?)"
                           " ON CONFLICT (mail_id) DO UPDATE SET is_read = excluded.is_read"),
            {m->Id, gelesen ? 1 : 0});
  Ergebnis(A, true);
}

void MailLoeschen(TMailAufruf &A)
{
  Recht(A, "posteingang", "bearbeiten");
  const auto m = MailLesen(A, A.Db, Str(A, "AMailId", 200), true);
  // A mail linked to a ticket or a partner is part of their history and is not deleted; the caller
  // gets false, as for a missing mail.
  if (!m || !m->TicketId.isEmpty() || !m->TicketNr.isEmpty() || !m->PartnerNr.isEmpty()) {
    Ergebnis(A, false);
    return;
  }
  // The row is only flagged, and the raw message stays in kiv_mail_roh, where MailImportieren
  // still recognises it as a duplicate on the next fetch.
  MailAendern(A, A.Db, m->Id, {{QStringLiteral("is_deleted"), 1}, {QStringLiteral("deleted_at_utc"), Utc(A.Jetzt)},
                                {QStringLiteral("deleted_by"), A.S.Login}});
  Ergebnis(A, true);
}

constexpr int kMaxBilder = 40;
// The limit applies to the decoded picture. Base64 turns 3 bytes into 4 characters, so 5,242,880
// bytes take about 6,990,506 characters, which the two size tests below allow for.
constexpr qsizetype kMaxBildBytes = 5 * 1024 * 1024;

// The client delivers pictures it has loaded, and they are stored under the address the mail uses.
// Faulty envelopes raise an error, whereas a single unsuitable picture is skipped; the answer is
// the number actually stored, so it can be lower than the number sent.
void BilderSpeichern(TMailAufruf &A)
{
  Recht(A, "posteingang", "bearbeiten");
  const auto m = MailLesen(A, A.Db, Str(A, "AMailId", 200), true);
  if (!m) {
    Ergebnis(A, int32_t(0));
    return;
  }
  const QString text = A.Anfrage.ReadString(QStringLiteral("ABilderJson"));
  if (text.size() > (kMaxBilder * (kMaxBildBytes * 4 / 3 + 4096)))
    throw EERPUngueltigeAnfrage(QStringLiteral("Ungültige Anfrage: ABilderJson ist zu groß."));
  // With exceptions switched off, invalid JSON gives a discarded value, which the is_array test
  // then refuses along with valid JSON of another kind.
  const json liste = json::parse(text.toStdString(), nullptr, false);
  if (!liste.is_array())
    throw EERPUngueltigeAnfrage(QStringLiteral("Ungültige Anfrage: ABilderJson ist keine Liste."));
  if (liste.size() > kMaxBilder)
    throw EERPUngueltigeAnfrage(QStringLiteral("Ungültige Anfrage: höchstens %1 Bilder auf einmal.").arg(kMaxBilder));
  // A mail without a raw row has no HTML to compare with, so none of its pictures is accepted.
  const QString html = A.Db.Wert(QStringLiteral("SELECT html FROM kiv_mail_roh WHERE mail_id = ?"), {m->Id}).value_or(QString());
  int32_t gespeichert = 0;
  for (const json &b : liste) {
    if (!b.is_object() || !b.value("url", json()).is_string() || !b.value("contentBase64", json()).is_string())
      continue;
    const QString url = Q(b["url"].get<std::string>());
    // Only pictures the mail itself names; the server fetches nothing.
    if (url.isEmpty() || url.size() > 4096 || !html.contains(url) ||
        !(url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) || url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)))
      continue;
    const std::string &b64 = b["contentBase64"].get_ref<const std::string &>();
    // The encoded length is tested first, which avoids decoding a text that would be too large
    // anyway. The exact limit is tested on the decoded bytes.
    if (static_cast<qsizetype>(b64.size()) > kMaxBildBytes * 4 / 3 + 8)
      continue;
    const auto dekodiert = QByteArray::fromBase64Encoding(QByteArray::fromStdString(b64), QByteArray::AbortOnBase64DecodingErrors);
    if (!dekodiert || dekodiert.decoded.isEmpty() || dekodiert.decoded.size() > kMaxBildBytes)
      continue;
    // The stored type comes from the content, so a page or script sent as a picture isn't kept
    // unless it passes as one of the known image formats.
    const QString typ = BildTyp(dekodiert.decoded);
    if (typ.isEmpty())
      continue;
    const int n = static_cast<int>(A.Db.Wert(QStringLiteral("SELECT count(*) FROM kiv_mail_bilder WHERE mail_id = ?"), {m->Id})->toInt());
    // Numbers follow the count of pictures already stored for the mail: with two present the next
    // is "bild-3.png". When an address is sent again, the upsert keeps the old id and file name
    // and replaces type and bytes, so references by name stay valid.
    const QString datei = QStringLiteral("bild-%1.%2").arg(n + 1).arg(Endung(typ));
    MitBytes(A.Db, QStringLiteral("INSERT INTO kiv_mail_bilder (id, mail_id, url, file_name, content_type, bytes) VALUES (?, ?, ?, ?, ?, ?)"
                             " ON CONFLICT (mail_id, url) DO UPDATE SET content_type = excluded.content_type, bytes = excluded.bytes"),
              {NeueId(), m->Id, url, datei, typ, dekodiert.decoded});
    ++gespeichert;
  }
  Ergebnis(A, gespeichert);
}

void Einstellungen(TMailAufruf &A)
{
  Recht(A, "posteingang", "ansehen");
  const TEinstellungen e = EinstellungenLesen(A.Db, A.S.MandantId);
  // count(*) gives a row even for no entries, so the result can be used without a test.
  const auto zahl = [&](const char *AArt) {
    return A.Db.Wert(QStringLiteral("SELECT count(*) FROM kiv_mail_vertrauen WHERE tenant_id = ? AND art = ?"), {A.S.MandantId, QLatin1String(AArt)})
        ->toInt();
  };
  Ergebnis(A, Antworttext({{"readAfterSeconds", e.LesenNach},
                           {"blockImages", e.BilderSperren},
                           {"permitTrusted", e.VertrauteErlauben},
                           {"trustedSenders", zahl("sender")},
                           {"trustedDomains", zahl("domain")}}));
}

void EinstellungenSetzen(TMailAufruf &A)
{
  Recht(A, "postfaecher", "bearbeiten");
  const json j = json::parse(Str(A, "AJson", 10000).toStdString(), nullptr, false);
  if (!j.is_object())
    throw EERPUngueltigeAnfrage(QStringLiteral("Ungültige Anfrage: AJson ist kein Objekt."));
  // Starts from the stored values, so a request may send just the settings it wants to change. The
  // checks are done before the write below; one bad value leaves the old settings untouched as a
  // whole.
  TEinstellungen e = EinstellungenLesen(A.Db, A.S.MandantId);
  if (j.contains("readAfterSeconds")) {
    const json &s = j["readAfterSeconds"];
    // A number such as 5.0 passes because it equals its floor; 5.5 and -1 are refused. Testing as
    // double comes before the conversion to int, so a huge number can't overflow it.
    if (!s.is_number() || s.get<double>() < 0 || s.get<double>() > 3600 || s.get<double>() != std::floor(s.get<double>()))
      throw EERPUngueltigeAnfrage(QStringLiteral("readAfterSeconds muss eine ganze Zahl von 0 bis 3600 sein."));
    e.LesenNach = s.get<int>();
  }
  // Pairs a JSON key with the field it sets, so both flags share one check. "false" as text is
  // refused, since it is no boolean.
  for (const auto &[schluessel, ziel] : {std::pair<const char *, bool *>{"blockImages", &e.BilderSperren}, {"permitTrusted", &e.VertrauteErlauben}})
    if (j.contains(schluessel)) {
      if (!j[schluessel].is_boolean())
        throw EERPUngueltigeAnfrage(QStringLiteral("%1 muss true oder false sein.").arg(QLatin1String(schluessel)));
      *ziel = j[schluessel].get<bool>();
    }
  // Replaces the whole row, which is why the unchanged values are written along.
  A.Db.Exec(QStringLiteral("INSERT OR REPLACE INTO kiv_mail_einstellungen (tenant_id, read_after_seconds, block_images, permit_trusted)"
                           " VALUES (?, ?, ?, ?)"),
            {A.S.MandantId, e.LesenNach, e.BilderSperren ? 1 : 0, e.VertrauteErlauben ? 1 : 0});
  Ergebnis(A, true);
}

void Vertrauen(TMailAufruf &A)
{
  Recht(A, "posteingang", "bearbeiten");
  const QString art = Str(A, "AArt", 20).trimmed().toLower(), wert = Str(A, "AWert", 300).trimmed().toLower();
  // The name has to begin and end with a letter or digit, with dots and hyphens allowed between;
  // \p{L} also admits names with umlauts. For a sender it tests the part after the @.
  static const QRegularExpression domain(QStringLiteral("^[a-z0-9\\p{L}]([a-z0-9\\p{L}.-]*[a-z0-9\\p{L}])?$"));
  bool ok = false;
  if (art == QLatin1String("sender"))
    ok = wert.count(QLatin1Char('@')) == 1 && !wert.startsWith(QLatin1Char('@')) && domain.match(wert.section(QLatin1Char('@'), 1)).hasMatch() &&
         !wert.contains(QLatin1Char(' '));
  else if (art == QLatin1String("domain"))
    ok = domain.match(wert).hasMatch() && wert.contains(QLatin1Char('.'));
  // An unsuitable entry is answered with false and raises nothing. An entry that exists already is
  // ignored by the insert and answered with true. A domain needs a dot, so "localhost" is refused;
  // for a sender's domain part no dot is asked for.
  if (!ok || wert.size() > 254) {
    Ergebnis(A, false);
    return;
  }
  A.Db.Exec(QStringLiteral("INSERT OR IGNORE INTO kiv_mail_vertrauen (tenant_id, art, wert) VALUES (?, ?, ?)"), {A.S.MandantId, art, wert});
  Ergebnis(A, true);
}

void VertrauenLeeren(TMailAufruf &A)
{
  // Clearing the list asks for the right to edit mailboxes, a different one from the inbox right
  // that adding an entry needs.
  Recht(A, "postfaecher", "bearbeiten");
  A.Db.Exec(QStringLiteral("DELETE FROM kiv_mail_vertrauen WHERE tenant_id = ?"), {A.S.MandantId});
  Ergebnis(A, static_cast<int32_t>(A.Db.Aenderungen()));
}

void VertrauenListe(TMailAufruf &A)
{
  Recht(A, "posteingang", "ansehen");
  json l = json::array();
  auto q = A.Db.Abfrage(QStringLiteral("SELECT art, wert FROM kiv_mail_vertrauen WHERE tenant_id = ? ORDER BY art, wert"), {A.S.MandantId});
  while (q->Next())
    l.push_back({{"art", U8(q->Text(0))}, {"wert", U8(q->Text(1))}});
  Ergebnis(A, Antworttext(l));
}

// --- Tickets ---------------------------------------------------------------------------------

constexpr char kOffen[] = "coalesce(closed_at_utc, '') = '' AND lower(coalesce(status_code, '')) NOT IN"
                          " ('geschlossen', 'closed', 'erledigt', 'abgeschlossen')";

// With Neu false the ticket's id and number are set and Felder stays empty; with Neu true it is
// the other way round.
struct TVorschlag {
  bool Neu = true;
  QString TicketId, TicketNr;
  json Felder;
};

// Looks for an open ticket in two steps and stops at the first hit: a ticket number in the
// subject, then an earlier mail of the same conversation. If neither gives one, it proposes the
// fields of a new ticket. It writes nothing, so TicketVorschlag can use it for a preview.
TVorschlag VorschlagBilden(TMailAufruf &A, const TMailZeile &AM)
{
  TVorschlag v;
  auto q = A.Db.Abfrage(QStringLiteral("SELECT coalesce(p.subject, ''), coalesce(p.from_name, ''), coalesce(p.from_address, ''),"
                                       " coalesce(p.body_text, ''), coalesce(r.in_reply_to, ''), coalesce(r.refs, '')"
                                       " FROM posteingang p LEFT JOIN kiv_mail_roh r ON r.mail_id = p.id WHERE p.id = ?"),
                        {AM.Id});
  q->Next();
  const QString betreff = q->Text(0), name = q->Text(1), adresse = q->Text(2), text = q->Text(3);
  // In-Reply-To is put in front of the references. Since only the first 100 are used later, a very
  // long chain can't push the direct predecessor out.
  QStringList bezuege = q->Text(5).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (!q->Text(4).isEmpty())
    bezuege.prepend(q->Text(4));
  q.reset();
  // A ticket number in the subject: the words of the subject that are numbers of open tickets.
  static const QRegularExpression wort(QStringLiteral("[\\p{L}\\p{N}](?:[\\p{L}\\p{N}_/.-]*[\\p{L}\\p{N}])?"));
  json woerter = json::array();
  // From "AW: [T2026-00012]" the expression takes "AW" and "T2026-00012". Words that are no ticket
  // number simply find nothing in the query; the limit of 100 keeps the list short for odd
  // subjects.
  for (auto it = wort.globalMatch(betreff); it.hasNext() && woerter.size() < 100;) {
    const QString w = it.next().captured();
    // "#T2026-00012" and "[T2026-00012]" hold the word; a trailing dot or hyphen is not part of it.
    woerter.push_back(U8(w));
  }
  // If several words are numbers of open tickets, the longest number wins, as a short one such as
  // "12" is more likely to be there by chance. Among equal lengths the oldest ticket is taken.
  auto t = A.Db.Abfrage(QStringLiteral("SELECT id, ticket_number FROM ticket WHERE tenant_id = ? AND is_deleted = 0 AND %1"
                                       " AND ticket_number IN (SELECT value FROM json_each(?)) ORDER BY length(ticket_number) DESC, created_at_utc"
                                       " LIMIT 1")
                            .arg(QLatin1String(kOffen)),
                        {A.S.MandantId, Antworttext(woerter)});
  if (t->Next()) {
    v.Neu = false;
    v.TicketId = t->Text(0);
    v.TicketNr = t->Text(1);
    return v;
  }
  t.reset();
  if (!bezuege.isEmpty()) {
    json ids = json::array();
    for (const QString &b : bezuege.mid(0, 100))
      ids.push_back(U8(b));
    // Finds mails whose Message-ID this one refers to and takes the ticket of the most recently
    // received one. The open test is shared with the query above, with its two columns given the
    // alias k because two tables are joined here.
    auto r = A.Db.Abfrage(QStringLiteral("SELECT k.id, k.ticket_number FROM posteingang p JOIN ticket k ON k.id = p.ticket_id AND k.tenant_id = p.tenant_id"
                                         " WHERE p.tenant_id = ? AND p.message_id IN (SELECT value FROM json_each(?)) AND k.is_deleted = 0 AND %1"
                                         " ORDER BY p.received_at_utc DESC LIMIT 1")
                              .arg(QString(QLatin1String(kOffen)).replace(QLatin1String("closed_at_utc"), QLatin1String("k.closed_at_utc"))
                                       .replace(QLatin1String("status_code"), QLatin1String("k.status_code"))),
                          {A.S.MandantId, Antworttext(ids)});
    if (r->Next()) {
      v.Neu = false;
      v.TicketId = r->Text(0);
      v.TicketNr = r->Text(1);
      return v;
    }
  }
  // A new ticket inherits the group of the mailbox that received the mail; a mail without a
  // mailbox leaves it empty.
  const QString gruppe = AM.PostfachId.isEmpty()
                             ? QString()
                             : A.Db.Wert(QStringLiteral("SELECT coalesce(group_code, '') FROM postfaecher WHERE id = ? AND tenant_id = ?"),
                                         {AM.PostfachId, A.S.MandantId})
                                   .value_or(QString());
  // If several customers have the sender's address, the one created first is taken, with the id
  // settling ties, so the proposal is the same each time.
  const QString kunde = adresse.isEmpty() ? QString()
                                          : A.Db.Wert(QStringLiteral("SELECT customer_number FROM kunden WHERE tenant_id = ? AND is_deleted = 0"
                                                                     " AND lower(trim(email)) = lower(?) ORDER BY created_at_utc, id LIMIT 1"),
                                                      {A.S.MandantId, adresse.trimmed()})
                                                .value_or(QString());
  v.Felder = {{"subject", U8(betreff)},         {"group_code", U8(gruppe)},   {"customer_number", U8(kunde)},
              {"contact_name", U8(name)},       {"contact_email", U8(adresse)}, {"source_code", "email"},
              {"description", U8(text.left(100000))}};
  return v;
}

void TicketVorschlag(TMailAufruf &A)
{
  Recht(A, "posteingang", "ansehen");
  const auto m = MailLesen(A, A.Db, Str(A, "AMailId", 200), false);
  if (!m) {
    Ergebnis(A, QString());
    return;
  }
  const TVorschlag v = VorschlagBilden(A, *m);
  json o{{"neu", v.Neu}, {"ticketId", U8(v.TicketId)}};
  // The fields are placed directly beside "neu" and "ticketId", not in an object of their own; for
  // an existing ticket just those two are sent.
  if (v.Neu)
    for (auto it = v.Felder.begin(); it != v.Felder.end(); ++it)
      o[it.key()] = it.value();
  Ergebnis(A, Antworttext(o));
}

void Zuordnen(TMailAufruf &A, const TMailZeile &AM, const QString &ATicketId, const QString &ATicketNr)
{
  // Status, ticket id and ticket number change in one statement, so a mail with status "ticket"
  // carries its ticket along.
  MailAendern(A, A.Db, AM.Id, {{QStringLiteral("status"), QStringLiteral("ticket")}, {QStringLiteral("ticket_id"), ATicketId},
                               {QStringLiteral("ticket_number"), ATicketNr}});
  A.Db.Exec(QStringLiteral("UPDATE ticket SET last_activity_at_utc = ?, row_version = row_version + 1 WHERE id = ? AND tenant_id = ?"),
            {Utc(A.Jetzt), ATicketId, A.S.MandantId});
  // The ticket's history shows the mail as an incoming entry that opens it (its id in
  // mail_message_id); a mail assigned again to the same ticket is listed once.
  const QString jetzt = Utc(A.Jetzt);
  // An INSERT from a SELECT: it copies sender, subject and body from the mail, and the NOT EXISTS
  // makes the SELECT return no row if the ticket already lists this mail. A mail without a
  // received time gets the present time as its entry date, and one without a sender name shows the
  // address.
  A.Db.Exec(QStringLiteral("INSERT INTO ticket_verlauf (id, tenant_id, row_version, is_deleted, created_at_utc, created_by, updated_at_utc, updated_by,"
                           " ticket_id, entry_date, entry_type_code, direction, is_internal, user_login, sender_name, recipients, subject, body,"
                           " mail_message_id)"
                           " SELECT ?, p.tenant_id, 1, 0, ?, ?, ?, ?, ?, coalesce(nullif(p.received_at_utc, ''), ?), 'email', 'in', '0', ?,"
                           " coalesce(nullif(trim(p.from_name), ''), p.from_address, ''), coalesce(p.to_addresses, ''), coalesce(p.subject, ''),"
                           " coalesce(p.body_text, ''), p.id FROM posteingang p WHERE p.id = ? AND p.tenant_id = ?"
                           " AND NOT EXISTS (SELECT 1 FROM ticket_verlauf v WHERE v.tenant_id = p.tenant_id AND v.ticket_id = ?"
                           " AND v.mail_message_id = p.id AND v.is_deleted = 0)"),
            {NeueId(), jetzt, A.S.Login, jetzt, A.S.Login, ATicketId, jetzt, A.S.Login, AM.Id, A.S.MandantId, ATicketId});
}

void TicketAusMail(TMailAufruf &A)
{
  Recht(A, "posteingang", "bearbeiten");
  Recht(A, "ticket", "neu");
  const auto m = MailLesen(A, A.Db, Str(A, "AMailId", 200), true);
  if (!m) {
    Ergebnis(A, QString());
    return;
  }
  const TVorschlag v = VorschlagBilden(A, *m);
  // If the mail belongs to an open ticket, it is attached there and no number is drawn; the answer
  // is that ticket's number.
  if (!v.Neu) {
    Zuordnen(A, *m, v.TicketId, v.TicketNr);
    Ergebnis(A, v.TicketNr);
    return;
  }
  // Wraps the same database, request and session for the numbering, which takes the data service's
  // type of call.
  TDatenAufruf d{A.Db, A.Anfrage, A.Antwort, A.S, A.Jetzt};
  const QString nummer = ModulNummerZiehen(d, QStringLiteral("ticket"));
  const QString id = NeueId(), jetzt = Utc(A.Jetzt);
  // A group chosen in the dialog takes precedence over the mailbox's group from the proposal.
  QString gruppe = Str(A, "AGruppe", 100).trimmed();
  if (gruppe.isEmpty())
    gruppe = Q(v.Felder.value("group_code", std::string()));
  A.Db.Exec(QStringLiteral("INSERT INTO ticket (id, tenant_id, row_version, is_deleted, created_at_utc, created_by, updated_at_utc, updated_by,"
                           " ticket_number, subject, status_code, group_code, owner_login, customer_number, contact_name, contact_email,"
                           " source_code, description, last_activity_at_utc) VALUES (?, ?, 1, 0, ?, ?, ?, ?, ?, ?, 'neu', ?, '', ?, ?, ?, 'email', ?, ?)"),
            {id, A.S.MandantId, jetzt, A.S.Login, jetzt, A.S.Login, nummer, Q(v.Felder.value("subject", std::string())), gruppe,
             Q(v.Felder.value("customer_number", std::string())), Q(v.Felder.value("contact_name", std::string())),
             Q(v.Felder.value("contact_email", std::string())), Q(v.Felder.value("description", std::string())), jetzt});
  // Runs after the ticket exists, as it updates that ticket's activity and adds the mail to its
  // history.
  Zuordnen(A, *m, id, nummer);
  Ergebnis(A, nummer);
}

void TicketAusMailZuordnen(TMailAufruf &A)
{
  Recht(A, "posteingang", "bearbeiten");
  Recht(A, "ticket", "neu");
  const auto m = MailLesen(A, A.Db, Str(A, "AMailId", 200), true);
  const QString ticket = Str(A, "ATicketId", 200).trimmed();
  // Asks for the ticket within the tenant and without testing whether it is open, so a mail can
  // also be assigned to a closed ticket by hand.
  const auto nr = ticket.isEmpty() ? std::nullopt
                                   : A.Db.Wert(QStringLiteral("SELECT coalesce(ticket_number, '') FROM ticket WHERE id = ? AND tenant_id = ? AND is_deleted = 0"),
                                               {ticket, A.S.MandantId});
  // Both lookups are done before this test, so a missing mail and a missing ticket give the same
  // empty answer and nothing is written.
  if (!m || !nr) {
    Ergebnis(A, QString());
    return;
  }
  Zuordnen(A, *m, ticket, *nr);
  Ergebnis(A, *nr);
}

// --- Partner links (CRMService) ----------------------------------------------------------------

json PartnerAntwort(const TMailPartnerZiel &AZ)
{
  return {{"partnerType", U8(AZ.Typ)}, {"partnerNumber", U8(AZ.Nummer)}, {"partnerName", U8(AZ.Name)}};
}

// Common entry of the two partner handlers. It needs the CRM right and a mail the caller can see,
// but not the edit grant of the mailbox, and raises an error where the inbox handlers answer
// empty.
TMailZeile PartnerMail(TMailAufruf &A)
{
  Recht(A, "crm", "bearbeiten");
  const auto m = MailLesen(A, A.Db, Str(A, "AMailId", 200).trimmed(), false);
  if (!m)
    throw EERPUngueltigeAnfrage(QStringLiteral("Die E-Mail gibt es nicht (mehr)."));
  return *m;
}

void MailZuordnen(TMailAufruf &A)
{
  const TMailZeile m = PartnerMail(A);
  // "manuell" records that a person chose the link. The type is put in upper case before the
  // lookups, so "k" and "K" mean the same.
  TMailPartnerZiel z{Str(A, "ATyp", 10).trimmed().toUpper(), Str(A, "ANummer", 200).trimmed(), {}, Str(A, "AKontakt", 200).trimmed(),
                     QStringLiteral("manuell")};
  // The name comes from the partner's record and not from the request; finding none also serves as
  // the test that the partner exists.
  const auto name = MailPartnerName(A.Db, A.S.MandantId, z.Typ, z.Nummer);
  if (!name)
    throw EERPUngueltigeAnfrage(QStringLiteral("Den Partner %1 %2 gibt es nicht.").arg(z.Typ.left(8), z.Nummer.left(40)));
  z.Name = *name;
  // A contact is optional, but a given one has to belong to this very partner.
  if (!z.Kontakt.isEmpty() && !MailPartnerKontaktGehoert(A.Db, A.S.MandantId, z.Typ, z.Nummer, z.Kontakt))
    throw EERPUngueltigeAnfrage(
        QStringLiteral("Der Ansprechpartner %1 gehört nicht zum Partner %2 %3.").arg(z.Kontakt.left(40), z.Typ, z.Nummer.left(40)));
  MailPartnerSchreiben(A.Db, A.S.MandantId, m.Id, z, Utc(A.Jetzt), A.S.Login);
  Ergebnis(A, Antworttext(PartnerAntwort(z)));
}

void MailZuordnungLoesen(TMailAufruf &A)
{
  const TMailZeile m = PartnerMail(A);
  // An empty target takes the place of the old link, and the answer then carries three empty
  // texts.
  MailPartnerSchreiben(A.Db, A.S.MandantId, m.Id, {}, Utc(A.Jetzt), A.S.Login);
  Ergebnis(A, Antworttext(PartnerAntwort({})));
}

// --- Acknowledgements (sent through the SMTP relay) ------------------------------------------

QString HtmlEscape(const QString &AText) { return AText.toHtmlEscaped(); }

// A stored description as HTML: markup as it is, plain text escaped with <br> for its line breaks.
QString BeschreibungHtml(const QString &ABeschreibung)
{
  // A letter must follow the "<" or "</" directly, so "<b>" and "<br/>" count as markup while "a <
  // b" and "3 <5" stay plain text. A single tag is enough for the whole text to be taken as HTML.
  static const QRegularExpression marke(QStringLiteral("</?[a-zA-Z][a-zA-Z0-9]*(\\s[^<>]*)?/?>"));
  if (marke.match(ABeschreibung).hasMatch())
    return ABeschreibung;
  QString t = HtmlEscape(ABeschreibung);
  // CRLF is reduced first; otherwise its two characters would become two line breaks. The <br>
  // goes in after escaping, since it would be escaped itself if it came earlier.
  t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return t.replace(QLatin1Char('\n'), QLatin1String("<br>\n"));
}

// Gathers what an acknowledgement needs while the database is held, so that building and sending
// the mail can go on without it. MitRelay and MitVorlage say whether the fields that follow them
// are filled.
struct TBestaetigung {
  QString TicketNr, Betreff, KontaktName, KontaktAdresse, Beschreibung, Gruppe;
  bool MitRelay = false;
  TSmtpRelay Relay;
  QString VonName;
  bool MitVorlage = false;
  QString VorlageBetreff, VorlageHtml, VorlageText;
  QString Original; // Message-ID of the mail answered
};

// Writes a row for a failed sending as well, with the reason in detail, so the outbox shows
// attempts and not just successes. Long texts are cut to fit, as an overlong subject shouldn't
// prevent the record.
void AusgangSchreiben(TMailAufruf &A, TDatenbank &ADb, const QString &ATicketId, const QString &AAn, const QString &ABetreff,
                      bool AGesendet, const QString &ADetail)
{
  const QString jetzt = Utc(A.Jetzt);
  ADb.Exec(QStringLiteral("INSERT INTO mail_ausgang (id, tenant_id, row_version, is_deleted, created_at_utc, created_by, updated_at_utc, updated_by,"
                          " sent_at_utc, template_code, to_address, subject, status, detail, ticket_id) VALUES (?, ?, 1, 0, ?, ?, ?, ?, ?, 'eingang', ?, ?, ?, ?, ?)"),
           {NeueId(), A.S.MandantId, jetzt, A.S.Login, jetzt, A.S.Login, jetzt, AAn.left(500), ABetreff.left(1000),
            AGesendet ? QStringLiteral("gesendet") : QStringLiteral("fehler"), ADetail.left(2000), ATicketId});
}

// Collects ticket, relay, template and the mail to answer in that order, because the ticket's
// group steers the choice of relay and template and its contact the search for the mail. Besides
// reading it may write once, to encrypt a relay password.
TBestaetigung BestaetigungLesen(TMailAufruf &A, TDatenbank &ADb, const QString &ATicketId)
{
  TBestaetigung b;
  {
    auto q = ADb.Abfrage(QStringLiteral("SELECT coalesce(ticket_number, ''), coalesce(subject, ''), coalesce(contact_name, ''), coalesce(contact_email, ''),"
                                        " coalesce(description, ''), coalesce(group_code, '') FROM ticket WHERE id = ? AND tenant_id = ? AND is_deleted = 0"),
                         {ATicketId, A.S.MandantId});
    if (!q->Next())
      throw EERPUngueltigeAnfrage(QStringLiteral("Das Ticket gibt es nicht."));
    b.TicketNr = q->Text(0);
    b.Betreff = q->Text(1);
    b.KontaktName = q->Text(2);
    b.KontaktAdresse = q->Text(3);
    b.Beschreibung = q->Text(4);
    b.Gruppe = q->Text(5);
  }
  // The relay: an enabled one whose group list holds the ticket's group, else the first by name.
  {
    auto q = ADb.Abfrage(QStringLiteral("SELECT id, coalesce(groups_filter, ''), coalesce(host, ''), coalesce(port, ''), coalesce(security, ''),"
                                        " coalesce(username, ''), coalesce(password_new, ''), coalesce(from_address, ''), coalesce(from_name, ''),"
                                        " coalesce(enabled, '') FROM relayserver WHERE tenant_id = ? AND is_deleted = 0 ORDER BY name, id"),
                         {A.S.MandantId});
    QStringList zeile, erste;
    while (q->Next()) {
      if (!Wahr(q->Text(9)))
        continue;
      QStringList z;
      for (int i = 0; i < 9; ++i)
        z << q->Text(i);
      // Remembers the first enabled relay by name as a fallback while the loop goes on looking for
      // one that fits the group.
      if (erste.isEmpty())
        erste = z;
      bool passt = false;
      // A list such as "SUPPORT, Vertrieb" fits a ticket of group "vertrieb", as spaces and case
      // are ignored. A ticket without a group fits no list and therefore gets the fallback.
      for (const QString &g : z[1].split(QLatin1Char(','), Qt::SkipEmptyParts))
        passt |= !b.Gruppe.trimmed().isEmpty() && g.trimmed().compare(b.Gruppe.trimmed(), Qt::CaseInsensitive) == 0;
      if (passt) {
        zeile = z;
        break;
      }
    }
    // Ends the read on relayserver before the UPDATE below writes to the same table.
    q.reset();
    if (zeile.isEmpty())
      zeile = erste;
    if (!zeile.isEmpty()) {
      b.MitRelay = true;
      b.Relay.Host = zeile[2].trimmed();
      b.Relay.Port = zeile[3].trimmed().toInt();
      b.Relay.Sicherheit = zeile[4].trimmed().toLower();
      b.Relay.Benutzer = zeile[5];
      b.Relay.Passwort = MailGeheimEntschluesseln(ADb, zeile[6]);
      // A password still in the clear is replaced by its encrypted form on first use; one that is
      // encrypted already is left alone, and so is an empty one.
      if (!zeile[6].isEmpty() && !MailGeheimIstVerschluesselt(zeile[6]))
        ADb.Exec(QStringLiteral("UPDATE relayserver SET password_new = ? WHERE id = ?"), {MailGeheimVerschluesseln(ADb, zeile[6]), zeile[0]});
      b.Relay.VonAdresse = zeile[7].trimmed();
      b.VonName = zeile[8];
    }
  }
  // The active template "eingang", the one of the ticket's group first.
  {
    auto q = ADb.Abfrage(QStringLiteral("SELECT coalesce(subject, ''), coalesce(body_html, ''), coalesce(body_text, ''), coalesce(active, '')"
                                        " FROM mail_vorlagen WHERE tenant_id = ? AND is_deleted = 0 AND lower(trim(code)) = 'eingang'"
                                        " ORDER BY CASE WHEN lower(coalesce(group_code, '')) = lower(?) THEN 0 ELSE 1 END, created_at_utc, id"),
                         {A.S.MandantId, b.Gruppe.trimmed()});
    // The sorting puts the group's templates first, but an inactive one is passed over, so the
    // choice can fall on an active template of another group or of none. Without an active one
    // TicketBestaetigen uses its built-in text.
    while (q->Next())
      if (Wahr(q->Text(3))) {
        b.MitVorlage = true;
        b.VorlageBetreff = q->Text(0);
        b.VorlageHtml = q->Text(1);
        b.VorlageText = q->Text(2);
        break;
      }
  }
  // The mail answered: the first one linked to the ticket, else (the dialog acknowledges before
  // the mail is linked) the newest one of a visible mailbox from the contact's address.
  b.Original = ADb.Wert(QStringLiteral("SELECT coalesce(message_id, '') FROM posteingang WHERE tenant_id = ? AND ticket_id = ? AND is_deleted = 0"
                                       " ORDER BY coalesce(nullif(received_at_utc, ''), created_at_utc), id LIMIT 1"),
                        {A.S.MandantId, ATicketId})
                   .value_or(QString());
  const QString kontakt = MailEinzelAdresse(b.KontaktAdresse);
  // This fallback looks at mails by sender address, so mailboxes hidden from the caller are left
  // out.
  if (b.Original.isEmpty() && !kontakt.isEmpty())
    b.Original = ADb.Wert(QStringLiteral("SELECT coalesce(message_id, '') FROM posteingang WHERE tenant_id = ? AND is_deleted = 0"
                                         " AND lower(trim(from_address)) = lower(?) AND coalesce(account_id, '') NOT IN (SELECT value FROM json_each(?))"
                                         " ORDER BY coalesce(nullif(received_at_utc, ''), created_at_utc) DESC, id DESC LIMIT 1"),
                          {A.S.MandantId, kontakt, VerborgeneJson(Postfaecher(ADb, A.S))})
                     .value_or(QString());
  return b;
}

QString Platzhalter(QString AText, const TBestaetigung &AB, bool AHtml)
{
  // Values are escaped for HTML but not for a subject or plain text, where "&amp;" would be
  // visible to the reader. The description goes through BeschreibungHtml instead, as it may
  // already be markup.
  const auto w = [AHtml](const QString &AWert) { return AHtml ? HtmlEscape(AWert) : AWert; };
  AText.replace(QLatin1String("{ticket_number}"), w(AB.TicketNr));
  AText.replace(QLatin1String("{subject}"), w(AB.Betreff));
  AText.replace(QLatin1String("{contact_name}"), w(AB.KontaktName));
  AText.replace(QLatin1String("{description}"), AHtml ? BeschreibungHtml(AB.Beschreibung) : AB.Beschreibung);
  return AText;
}

void TicketBestaetigen(TMailAufruf &A)
{
  Recht(A, "ticket", "bearbeiten");
  const QString ticket = Str(A, "ATicketId", 200).trimmed();
  const QString code = Str(A, "ACode", 100).trimmed();
  if (code != QLatin1String("eingang"))
    throw EERPUngueltigeAnfrage(QStringLiteral("Unbekannte Bestätigung \"%1\" (erwartet \"eingang\").").arg(code.left(40)));
  TBestaetigung b;
  // The first of two short database blocks. Building and sending happen between them, so
  // everything needed later has to be copied into b here.
  A.Kurz([&](TDatenbank &ADb) { b = BestaetigungLesen(A, ADb, ticket); });

  TMailAntwort m;
  m.VonName = b.VonName;
  m.VonAdresse = b.Relay.VonAdresse;
  m.AnName = b.KontaktName;
  m.AnAdresse = b.KontaktAdresse.trimmed();
  m.DatumMs = A.Jetzt;
  m.InReplyTo = b.Original;
  QString html;
  if (b.MitVorlage) {
    m.Betreff = Platzhalter(b.VorlageBetreff, b, false);
    // The HTML template is preferred. A template with text alone is filled in as plain text first
    // and converted afterwards, so the inserted values are escaped together with the rest.
    html = !b.VorlageHtml.trimmed().isEmpty() ? Platzhalter(b.VorlageHtml, b, true) : BeschreibungHtml(Platzhalter(b.VorlageText, b, false));
  } else {
    m.Betreff = QStringLiteral("Ihr Anliegen ist bei uns eingegangen [%1]: %2").arg(b.TicketNr, b.Betreff);
    html = QStringLiteral("<p>Guten Tag%1,</p>\n<p>Ihr Anliegen ist bei uns eingegangen. Wir bearbeiten es unter der Ticketnummer <b>%2</b>.</p>\n"
                          "<p>Betreff: %3</p>\n<div>%4</div>\n<p>Mit freundlichen Grüßen</p>\n")
               .arg(b.KontaktName.trimmed().isEmpty() ? QString() : QLatin1Char(' ') + HtmlEscape(b.KontaktName.trimmed()), HtmlEscape(b.TicketNr),
                    HtmlEscape(b.Betreff), BeschreibungHtml(b.Beschreibung));
  }
  // Mail programs group a conversation by In-Reply-To and often by subject as well. The prefix is
  // left out if the subject has one already or if no mail is being answered.
  if (!m.InReplyTo.isEmpty() && !m.Betreff.startsWith(QLatin1String("Re:"), Qt::CaseInsensitive))
    m.Betreff = QStringLiteral("Re: ") + m.Betreff;
  m.Html = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n") + html + QStringLiteral("</body></html>\n");
  // The plain-text version is derived from the body before the HTML frame is added, so both
  // versions say the same.
  m.Text = MailTextAusHtml(html);
  const QString domain = MailPartnerDomain(MailEinzelAdresse(m.VonAdresse));
  // The part after the @ follows the sender's domain; without a usable sender a name under
  // .invalid is used, a top-level domain reserved for names that don't resolve.
  m.MessageId = QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('@') + (domain.isEmpty() ? QStringLiteral("kiverp.invalid") : domain);

  QString fehler;
  QByteArray roh;
  // From here on failures are collected in fehler rather than thrown, so that a missing relay or a
  // mail that can't be built is still recorded in the outbox.
  if (!b.MitRelay) {
    fehler = QStringLiteral("Kein Relay-Server für den Versand eingerichtet.");
  } else {
    try {
      roh = MailAntwortBauen(m);
    } catch (const EMailAufbau &e) {
      fehler = e.Message();
    }
  }
  const QString an = MailEinzelAdresse(m.AnAdresse);
  if (fehler.isEmpty())
    fehler = SmtpSenden(b.Relay, an, roh); // outside the call lock: a slow relay holds up nobody
  // The record is written before the exception below; the other way round a failed attempt would
  // leave no trace. If the address can't be read as a single one, the raw text is recorded.
  A.Kurz([&](TDatenbank &ADb) { AusgangSchreiben(A, ADb, ticket, an.isEmpty() ? m.AnAdresse : an, m.Betreff, fehler.isEmpty(), fehler); });
  if (!fehler.isEmpty())
    throw EERPServerFehler(QStringLiteral("Versand fehlgeschlagen: %1").arg(fehler));
  Ergebnis(A, QStringLiteral("Eingangsbestätigung an %1 gesendet.").arg(an));
}

// --- Fetching ----------------------------------------------------------------------------------

std::atomic<int64_t> gImapFristMs{20000};

// Mailboxes being fetched or tested in this process: two fetches of one mailbox never overlap.
std::mutex gBelegtSperre;
// Holds mailbox ids and is touched only under gBelegtSperre. It lives in memory, so it is empty
// again after a restart.
std::set<QString> gBelegt;

// Claims a mailbox for as long as the object lives, also when an exception ends the scope. Whoever
// uses it has to test Frei, since the constructor doesn't wait.
struct TBelegt {
  QString Id;
  bool Frei = false;
  explicit TBelegt(const QString &AId) : Id(AId)
  {
    std::lock_guard<std::mutex> l(gBelegtSperre);
    // insert reports false in second if the id was there already, which means someone else holds
    // the mailbox.
    Frei = gBelegt.insert(AId).second;
  }
  ~TBelegt()
  {
    // An unsuccessful claim must not remove the entry, because it belongs to the fetch still
    // running.
    if (!Frei)
      return;
    std::lock_guard<std::mutex> l(gBelegtSperre);
    gBelegt.erase(Id);
  }
};

// A copy of the mailbox's data taken inside A.Kurz, so the connection to the server needs no
// access to the database. UidValidity and LetzteUid are the position the last fetch reached; both
// are 0 for a mailbox not fetched so far.
struct TAbrufPostfach {
  QString Id, Name, Ordner;
  bool Gelesen = false;
  TImapZugang Zugang;
  int64_t UidValidity = 0, LetzteUid = 0;
};

// The mailbox's sign-in, under the lock; a password still in the clear (as the data service
// wrote it) is encrypted on the way.
TAbrufPostfach AbrufLesen(TMailAufruf &A, TDatenbank &ADb, const QString &AId)
{
  TAbrufPostfach p;
  auto q = ADb.Abfrage(QStringLiteral("SELECT p.id, coalesce(p.name, ''), coalesce(p.host, ''), coalesce(p.port, ''), coalesce(p.security, ''),"
                                      " coalesce(p.username, ''), coalesce(p.password_new, ''), coalesce(p.folder, ''), coalesce(p.mark_seen, ''),"
                                      " coalesce(k.pin, ''), coalesce(k.uidvalidity, 0), coalesce(k.last_uid, 0)"
                                      " FROM postfaecher p LEFT JOIN kiv_mail_postfach k ON k.account_id = p.id"
                                      " WHERE p.id = ? AND p.tenant_id = ? AND p.is_deleted = 0"),
                       {AId, A.S.MandantId});
  if (!q->Next())
    throw EERPUngueltigeAnfrage(QStringLiteral("Postfach nicht gefunden."));
  p.Id = q->Text(0);
  p.Name = q->Text(1);
  p.Zugang.Host = q->Text(2).trimmed();
  bool ok = false;
  p.Zugang.Port = q->Text(3).trimmed().toInt(&ok);
  const QString sicherheit = q->Text(4).trimmed().toLower();
  // Applies when the port is empty or no number: 993 for "ssl" or no setting, where the connection
  // is encrypted from the start, and 143 for the other settings.
  if (!ok)
    p.Zugang.Port = sicherheit == QLatin1String("ssl") || sicherheit.isEmpty() ? 993 : 143;
  p.Zugang.Sicherheit = sicherheit;
  p.Zugang.Benutzer = q->Text(5);
  const QString gespeichert = q->Text(6);
  p.Ordner = q->Text(7);
  p.Gelesen = Wahr(q->Text(8));
  p.Zugang.Pin = q->Text(9);
  p.Zugang.FristMs = gImapFristMs;
  p.UidValidity = q->Int(10);
  p.LetzteUid = q->Int(11);
  // Ends the read on postfaecher before the UPDATE below writes to it.
  q.reset();
  p.Zugang.Passwort = MailGeheimEntschluesseln(ADb, gespeichert);
  if (!gespeichert.isEmpty() && !MailGeheimIstVerschluesselt(gespeichert))
    ADb.Exec(QStringLiteral("UPDATE postfaecher SET password_new = ? WHERE id = ?"), {MailGeheimVerschluesseln(ADb, gespeichert), p.Id});
  return p;
}

// Both limits apply to one call of AbrufenJetzt and are shared by its mailboxes: if the first
// takes 450 messages, 50 remain for the others. What is left over is fetched by the next call.
constexpr int kMaxProLauf = 500;
constexpr int64_t kLaufMs = 60000;

int64_t SteadyMs()
{
  // The steady clock only moves forward, so a correction of the system time during a fetch neither
  // ends it early nor prolongs it.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Reads the digits after a word, skipping spaces: "UIDVALIDITY" in "[UIDVALIDITY 12345]" gives
// 12345. A missing word, missing digits or a number too large for 64 bits give -1.
int64_t ZahlNach(const QByteArray &AText, const QByteArray &AWort)
{
  const qsizetype i = AText.indexOf(AWort);
  if (i < 0)
    return -1;
  qsizetype j = i + AWort.size();
  while (j < AText.size() && AText[j] == ' ')
    ++j;
  qsizetype e = j;
  while (e < AText.size() && AText[e] >= '0' && AText[e] <= '9')
    ++e;
  bool ok = false;
  const int64_t n = AText.mid(j, e - j).toLongLong(&ok);
  return ok ? n : -1;
}

struct TOeffnung {
  int64_t UidValidity = 0, Anzahl = 0;
};

TOeffnung Oeffnen(TImapVerbindung &AV, const TAbrufPostfach &AP, bool ASchreiben)
{
  TOeffnung o;
  // SELECT opens the folder for writing and is needed to set the \Seen flag later; EXAMINE opens
  // it read-only, so a test or a fetch without marking changes nothing on the server.
  for (const TImapZeile &z : AV.Befehl((ASchreiben ? "SELECT " : "EXAMINE ") + ImapOrdner(AP.Ordner))) {
    if (z.Text.contains("UIDVALIDITY"))
      o.UidValidity = ZahlNach(z.Text, "UIDVALIDITY");
    if (z.Text.endsWith(" EXISTS"))
      o.Anzahl = z.Text.mid(2, z.Text.size() - 9).trimmed().toLongLong();
  }
  return o;
}

// One mailbox: the UIDs after the last one, each message stored in its own short transaction.
QString PostfachAbrufen(TMailAufruf &A, TAbrufPostfach AP, int &ARest, int64_t AEnde)
{
  // Held until the function returns, so it also covers the closing database update.
  TBelegt belegt(AP.Id);
  if (!belegt.Frei)
    return QStringLiteral("Postfach %1: Abruf läuft bereits.").arg(AP.Name);
  int neu = 0, doppelt = 0;
  QString fehler;
  qsizetype warten = 0;
  try {
    TImapVerbindung v(AP.Zugang);
    const TOeffnung o = Oeffnen(v, AP, AP.Gelesen);
    if (o.UidValidity != AP.UidValidity)
      AP.LetzteUid = 0; // new numbering: all again, duplicates are recognised by their content
    QVector<int64_t> uids;
    // With "51:*" a server returns the highest message even if its UID is below 51, because the
    // star stands for the last one. A folder whose last UID is 50 therefore answers 50 again, and
    // the test u > LetzteUid drops it.
    for (const TImapZeile &z : v.Befehl("UID SEARCH UID " + QByteArray::number(AP.LetzteUid + 1) + ":*"))
      if (z.Text.startsWith("* SEARCH"))
        for (const QByteArray &t : z.Text.mid(8).split(' ')) {
          bool ok = false;
          const int64_t u = t.toLongLong(&ok);
          if (ok && u > AP.LetzteUid)
            uids << u;
        }
    // Ascending order is what makes last_uid reliable: if the run stops after UID 70, no lower one
    // is left behind unread.
    std::sort(uids.begin(), uids.end());
    // Stores the numbering and the starting point before the first message. If the run breaks off
    // after a change of UIDVALIDITY, the next one then continues from last_uid instead of starting
    // over.
    A.Kurz([&](TDatenbank &ADb) {
      ADb.Exec(QStringLiteral("INSERT INTO kiv_mail_postfach (account_id, uidvalidity, last_uid) VALUES (?, ?, ?)"
                              " ON CONFLICT (account_id) DO UPDATE SET uidvalidity = excluded.uidvalidity, last_uid = excluded.last_uid"),
               {AP.Id, QVariant::fromValue<qlonglong>(o.UidValidity), QVariant::fromValue<qlonglong>(AP.LetzteUid)});
    });
    qsizetype i = 0;
    // The limits are tested between messages, so one that has begun is finished even if the time
    // runs out meanwhile.
    for (; i < uids.size() && ARest > 0 && SteadyMs() < AEnde; ++i) {
      const int64_t uid = uids[i];
      QByteArray roh;
      // BODY.PEEK[] fetches the whole message without the server marking it as seen, so the flag
      // remains under the control of the mailbox setting.
      for (const TImapZeile &z : v.Befehl("UID FETCH " + QByteArray::number(uid) + " BODY.PEEK[]"))
        if (!z.Literale.isEmpty())
          roh = z.Literale.back();
      // The message and the new position are written in the same block. Apart from each other, a
      // crash between them could make the next run pass over a message or fetch it again.
      A.Kurz([&](TDatenbank &ADb) {
        const TMailImport r = MailImportieren(ADb, A.S.MandantId, AP.Id, roh, A.Jetzt, A.S.Login);
        r.Id.isEmpty() ? ++doppelt : ++neu;
        ADb.Exec(QStringLiteral("UPDATE kiv_mail_postfach SET last_uid = ? WHERE account_id = ?"), {QVariant::fromValue<qlonglong>(uid), AP.Id});
      });
      --ARest;
      // The flag is set after the message has been stored; set earlier, a failed import would
      // leave a mail marked as read that is nowhere in the inbox.
      if (AP.Gelesen)
        v.Befehl("UID STORE " + QByteArray::number(uid) + " +FLAGS.SILENT (\\Seen)");
    }
    warten = uids.size() - i;
  } catch (const Exception &e) {
    // Messages stored before the error remain, and last_uid points to the last of them, so the
    // next fetch goes on from there.
    fehler = e.Message();
  }
  A.Kurz([&](TDatenbank &ADb) {
    // Written after a good run too, when the empty text clears the error of an earlier one.
    ADb.Exec(QStringLiteral("UPDATE postfaecher SET last_poll_at_utc = ?, last_error = ? WHERE id = ? AND tenant_id = ?"),
             {Utc(A.Jetzt), fehler, AP.Id, A.S.MandantId});
  });
  if (!fehler.isEmpty())
    return QStringLiteral("Postfach %1: Fehler: %2").arg(AP.Name, fehler);
  // Gives, for instance, "Postfach Support: 3 neue E-Mail(s), 1 bereits vorhanden."; parts with a
  // count of zero are left out.
  QString zeile = QStringLiteral("Postfach %1: %2 neue E-Mail(s)").arg(AP.Name).arg(neu);
  if (doppelt > 0)
    zeile += QStringLiteral(", %1 bereits vorhanden").arg(doppelt);
  if (warten > 0)
    zeile += QStringLiteral(", %1 weitere beim nächsten Abruf").arg(warten);
  return zeile + QLatin1Char('.');
}

void AbrufenJetzt(TMailAufruf &A)
{
  Recht(A, "posteingang", "bearbeiten");
  const QString konto = Str(A, "AKontoId", 200).trimmed();
  QVector<TAbrufPostfach> liste;
  // Access and sign-in data for the whole call are read in one block before the first connection
  // is made. An error raised here ends the call with no mailbox fetched.
  A.Kurz([&](TDatenbank &ADb) {
    for (const TPostfach &p : Postfaecher(ADb, A.S)) {
      if (!p.Sichtbar || (!konto.isEmpty() && p.Id != konto))
        continue;
      if (!p.Bearbeitbar) {
        // "All mailboxes" fetches those the caller may change; a named read-only one is refused.
        if (konto.isEmpty())
          continue;
        throw EERPKeineBerechtigung(QStringLiteral("Keine Berechtigung: Dieses Postfach ist für Sie nur lesbar."));
      }
      // The enabled flag matters only for a fetch of all mailboxes; one named explicitly is
      // fetched even if it is switched off.
      if (konto.isEmpty() && !Wahr(ADb.Wert(QStringLiteral("SELECT coalesce(enabled, '') FROM postfaecher WHERE id = ?"), {p.Id}).value_or(QString())))
        continue;
      liste << AbrufLesen(A, ADb, p.Id);
    }
  });
  // A named mailbox that is unknown or hidden ends up here with an empty list, and both cases get
  // the same message.
  if (!konto.isEmpty() && liste.isEmpty())
    throw EERPKeineBerechtigung(QStringLiteral("Keine Berechtigung: Postfach nicht sichtbar."));
  int rest = kMaxProLauf;
  const int64_t ende = SteadyMs() + kLaufMs;
  QStringList zeilen;
  // Mailboxes are fetched one after the other. An IMAP error in one becomes its line in the answer
  // and doesn't keep the next from being tried.
  for (const TAbrufPostfach &p : liste)
    zeilen << PostfachAbrufen(A, p, rest, ende);
  if (zeilen.isEmpty())
    zeilen << QStringLiteral("Keine aktivierten Postfächer.");
  Ergebnis(A, zeilen.join(QLatin1Char('\n')));
}

// Signs in, opens the folder read-only and stores the outcome with the mailbox. It returns the
// same text it stores, which PostfachZertifikatVertrauen searches for a certificate. A mailbox
// being fetched isn't tested, and its last result stays.
QString Testen(TMailAufruf &A, const TAbrufPostfach &AP)
{
  TBelegt belegt(AP.Id);
  if (!belegt.Frei)
    return QStringLiteral("Abruf läuft gerade; bitte gleich noch einmal testen.");
  QString ergebnis;
  bool ok = false;
  try {
    TImapVerbindung v(AP.Zugang);
    const TOeffnung o = Oeffnen(v, AP, false);
    ergebnis = QStringLiteral("OK: %1 Nachrichten im Ordner.").arg(o.Anzahl);
    ok = true;
  } catch (const Exception &e) {
    ergebnis = e.Message();
  }
  A.Kurz([&](TDatenbank &ADb) {
    ADb.Exec(QStringLiteral("UPDATE postfaecher SET last_test_status = ?, last_test_detail = ? WHERE id = ? AND tenant_id = ?"),
             {ok ? QStringLiteral("OK") : QStringLiteral("Fehler"), ergebnis, AP.Id, A.S.MandantId});
  });
  return ergebnis;
}

// Common entry of both test handlers. Visibility is enough here besides the right to edit
// mailboxes; an unknown id and a hidden one raise the same error.
TAbrufPostfach PostfachFuerTest(TMailAufruf &A)
{
  Recht(A, "postfaecher", "bearbeiten");
  const QString konto = Str(A, "AKontoId", 200).trimmed();
  TAbrufPostfach p;
  A.Kurz([&](TDatenbank &ADb) {
    bool sichtbar = false;
    for (const TPostfach &x : Postfaecher(ADb, A.S))
      if (x.Id == konto)
        sichtbar = x.Sichtbar;
    if (!sichtbar)
      throw EERPKeineBerechtigung(QStringLiteral("Keine Berechtigung: Postfach nicht sichtbar."));
    p = AbrufLesen(A, ADb, konto);
  });
  return p;
}

void PostfachTesten(TMailAufruf &A) { Ergebnis(A, Testen(A, PostfachFuerTest(A))); }

void PostfachZertifikatVertrauen(TMailAufruf &A)
{
  TAbrufPostfach p = PostfachFuerTest(A);
  // Clears the pin in this copy so that the first test runs without the one trusted before; the
  // stored pin remains until a new one is found.
  p.Zugang.Pin.clear();
  const QString t = Testen(A, p);
  // The test's text names the certificate after "[ZERTIFIKAT]". A SHA-256 value has 32 bytes,
  // which Base64 writes as 44 characters, hence the fixed length.
  static const QRegularExpression pin(QStringLiteral("\\[ZERTIFIKAT\\] (sha256//[A-Za-z0-9+/=]{44})"));
  const auto treffer = pin.match(t);
  // Without such a mark the test either succeeded without a pin or failed for another reason. Its
  // text is then the answer and nothing is stored.
  if (!treffer.hasMatch()) {
    Ergebnis(A, t);
    return;
  }
  p.Zugang.Pin = treffer.captured(1);
  A.Kurz([&](TDatenbank &ADb) {
    ADb.Exec(QStringLiteral("INSERT INTO kiv_mail_postfach (account_id, pin) VALUES (?, ?) ON CONFLICT (account_id) DO UPDATE SET pin = excluded.pin"),
             {p.Id, p.Zugang.Pin});
  });
  // The second test uses the new pin, so the caller sees whether the sign-in now works, and the
  // stored test status replaces the one of the first attempt.
  Ergebnis(A, Testen(A, p));
}

} // namespace

// The value is atomic because fetches in other threads read it; a fetch already prepared keeps the
// time limit it copied in AbrufLesen.
void MailImapFristSetzen(int64_t AMs) { gImapFristMs = AMs; }

namespace {
std::mutex gTestSperre;
// Set by MailTestSchalterSetzen and read before each operation registered here, both under
// gTestSperre. While it is empty, operations run without delay or error.
TMailTestSchalter gTest;

// Before an operation: the switched delay, then the switched error.
void TestSchalterAnwenden(const char *AOp)
{
  int latenz = 0;
  bool fehler = false;
  {
    std::lock_guard<std::mutex> l(gTestSperre);
    // An operation that isn't listed gives 0, meaning no delay. Both values are copied out under
    // the lock so that the sleep below doesn't hold up other calls.
    latenz = gTest.LatenzMs.value(QLatin1String(AOp));
    fehler = gTest.Fehler.contains(QLatin1String(AOp));
  }
  if (latenz > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(latenz));
  if (fehler)
    throw EERPServerFehler(QStringLiteral("Testfehler in MailService.%1 (--mail-test).").arg(QLatin1String(AOp)));
}
} // namespace

void MailTestSchalterSetzen(const TMailTestSchalter &ASchalter)
{
  std::lock_guard<std::mutex> l(gTestSperre);
  gTest = ASchalter;
}

TMailTestSchalter MailTestSchalterAusUmgebung()
{
  TMailTestSchalter t;
  // Expects pairs such as "Anhang=500,Nachrichten=200" with times up to 600,000 ms, which is ten
  // minutes. A pair without "=" has no number part and raises the exception, so a typing error
  // doesn't pass unnoticed.
  for (const QString &e : qEnvironmentVariable("KIVERP_MAIL_TEST_LATENZ").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    bool ok = false;
    const int ms = e.section(QLatin1Char('='), 1).trimmed().toInt(&ok);
    if (!ok || ms < 0 || ms > 600000 || e.section(QLatin1Char('='), 0, 0).trimmed().isEmpty())
      throw Exception(QStringLiteral("KIVERP_MAIL_TEST_LATENZ: \"%1\" ist nicht Operation=Millisekunden.").arg(e));
    t.LatenzMs.insert(e.section(QLatin1Char('='), 0, 0).trimmed(), ms);
  }
  // Takes plain operation names separated by commas; the names aren't compared with the registered
  // operations.
  for (const QString &e : qEnvironmentVariable("KIVERP_MAIL_TEST_FEHLER").split(QLatin1Char(','), Qt::SkipEmptyParts))
    t.Fehler.insert(e.trimmed());
  return t;
}

int MailBeispieleAnlegen(TDatenbank &ADb, const QString &AMandant, const QString &AAdmin)
{
  // The fixed seed and the plain remainder give the same sequence with any standard library, which
  // uniform_int_distribution wouldn't promise. With the fixed date below the message texts are the
  // same in every run for the same tenant, and MailImportieren recognises them.
  std::mt19937 zufall(142);
  const auto wahl = [&](int AN) { return static_cast<int>(zufall() % static_cast<uint32_t>(AN)); };
  const QString jetzt = Utc(1'768'464'000'000); // 2026-01-15, so every run writes the same
  const struct {
    const char *Id, *Name, *Owner, *Sicht, *Gruppe;
  } postfaecher[] = {{"beispiel-eigen", "Mein Postfach", nullptr, "privat", ""},
                     {"beispiel-vertrieb", "Vertrieb (privat, geteilt)", "vertrieb", "privat", "VERTRIEB"},
                     {"beispiel-team", "Support-Team", nullptr, "team", "SUPPORT"}};
  // A missing owner stands for the administrator passed in. The mailboxes are switched off and
  // their host lies under .invalid, so a fetch of all mailboxes passes them over.
  for (const auto &p : postfaecher)
    ADb.Exec(QStringLiteral("INSERT OR IGNORE INTO postfaecher (id, tenant_id, row_version, is_deleted, created_at_utc, name, host, port, security,"
                            " folder, enabled, mark_seen, group_code, owner_login, visibility) VALUES (?, ?, 1, 0, ?, ?, 'imap.beispiel.invalid', '993', 'ssl',"
                            " 'INBOX', '0', '0', ?, ?, ?)"),
             {QLatin1String(p.Id), AMandant, jetzt, QString::fromUtf8(p.Name), QLatin1String(p.Gruppe),
              p.Owner ? QLatin1String(p.Owner) : AAdmin, QLatin1String(p.Sicht)});
  // Gives the administrator a read-only share of the sales mailbox, so the samples include a
  // mailbox that can be seen but not changed.
  ADb.Exec(QStringLiteral("INSERT OR IGNORE INTO postfach_freigaben (id, tenant_id, row_version, is_deleted, user_login, account_id, can_edit)"
                          " VALUES ('beispiel-freigabe', ?, 1, 0, ?, 'beispiel-vertrieb', '0')"),
           {AMandant, AAdmin});
  static const char *const kNamen[] = {"Jörg Müller", "Zoë Åström", "Ana Núñez", "Paul Schmidt", "", "Grüner Großhandel GmbH", "李 小龍"};
  static const char *const kBetreffe[] = {"Anfrage Lieferung", "Rückfrage zur Rechnung", "Reklamation: Gerät defekt", "Angebot erbeten",
                                          "Termin nächste Woche", "", "Newsletter Januar", "Bestellung ändern"};
  static const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                                                     "1f15c4890000000d49444154789c6360000002000154a24f5d0000000049454e44ae426082");
  int n = 0;
  QStringList ids;
  for (int i = 0; i < 130; ++i) {
    const QString name = QString::fromUtf8(kNamen[wahl(7)]);
    const QString adresse = QStringLiteral("absender%1@beispiel%2.example").arg(wahl(20)).arg(wahl(4));
    QString betreff = QString::fromUtf8(kBetreffe[wahl(8)]);
    // Hits i = 0, 29, 58, 87 and 116, five mails with a subject of more than 300 characters.
    if (i % 29 == 0)
      betreff = QString(300, QLatin1Char('x')) + QStringLiteral(" sehr langer Betreff");
    // The six kinds are: 0 plain UTF-8 text, 1 quoted-printable in ISO 8859-1, 2 HTML with a
    // remote picture, 3 HTML with an inline picture, 4 a PDF attachment, and 5 the same with a
    // further attachment that has no name.
    const int art = i % 6;
    QByteArray k;
    k += "From: " + (name.isEmpty() ? QByteArray() : "=?utf-8?b?" + name.toUtf8().toBase64() + "?= ") + "<" + adresse.toUtf8() + ">\r\n";
    k += "To: Service <service@beispiel.invalid>\r\n";
    // The subject is written as an encoded word: percent-encoding with "=" as the sign yields the
    // hexadecimal form the Q encoding uses, and spaces become underscores. An empty subject leaves
    // the header out altogether.
    if (!betreff.isEmpty())
      k += "Subject: =?utf-8?q?" + betreff.toUtf8().toPercentEncoding(" ", QByteArray(), '=').replace(' ', '_') + "?=\r\n";
    k += "Message-ID: <beispiel-" + QByteArray::number(i) + "@beispiel.invalid>\r\n";
    // Groups of ten share one send time: lists with equal dates.
    k += "Date: " + QDateTime::fromMSecsSinceEpoch(1'768'464'000'000 - (i / 10) * 3'600'000LL, Qt::UTC).toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    // Builds reply chains in steps of seven: mail 14 answers 7, and 7 answers 0. They give
    // VorschlagBilden earlier mails to find.
    if (i > 0 && i % 7 == 0)
      k += "In-Reply-To: <beispiel-" + QByteArray::number(i - 7) + "@beispiel.invalid>\r\n";
    k += "MIME-Version: 1.0\r\n";
    const QByteArray text = QStringLiteral("Guten Tag,\r\nNachricht Nr. %1 der Beispieldaten.\r\nViele Grüße\r\n%2\r\n").arg(i).arg(name).toUtf8();
    if (art == 0) {
      k += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + text;
    } else if (art == 1) {
      k += "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
           "Gr=FC=DFe aus K=F6ln, Nachricht " + QByteArray::number(i) + "\r\n";
    } else if (art == 2) {
      k += "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>Angebot " + QByteArray::number(i) +
           "</p><img src=\"https://bilder.beispiel.invalid/banner" + QByteArray::number(i) + ".png\"></body></html>\r\n";
    } else if (art == 3) {
      k += "Content-Type: multipart/related; boundary=r\r\n\r\n--r\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
           "<p>Logo:</p><img src=\"cid:logo" + QByteArray::number(i) + "@beispiel\">\r\n--r\r\nContent-Type: image/png\r\n"
           "Content-ID: <logo" + QByteArray::number(i) + "@beispiel>\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-Disposition: inline; filename=logo.png\r\n\r\n" + kPng.toBase64() + "\r\n--r--\r\n";
    } else {
      k += "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + text +
           "--m\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment; filename*=utf-8''Rechnung%20M%C3%A4rz%20" + QByteArray::number(i) + ".pdf\r\n\r\n" +
           QByteArray("%PDF-1.4 Beispiel " + QByteArray::number(i) + "\n").toBase64() + "\r\n";
      // The nameless part follows the PDF within the same multipart, before the closing boundary
      // is added.
      if (art == 5)
        k += "--m\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment\r\n\r\nohne Namen\r\n";
      k += "--m--\r\n";
    }
    // With three mailboxes and six kinds, the first mailbox gets kinds 0 and 3, the second 1 and
    // 4, the third 2 and 5.
    const QString postfach = QLatin1String(postfaecher[i % 3].Id);
    const TMailImport r = MailImportieren(ADb, AMandant, postfach, k, 1'768'464'000'000 - (i / 10) * 3'600'000LL, QStringLiteral("beispiel"));
    // On a second run the mails are known already. Skipping them here also leaves their status and
    // read mark as users have set them since, and the returned count is then 0.
    if (r.Id.isEmpty())
      continue;
    ++n;
    ids << r.Id;
    // Statuses and read marks for the views' edge cases: some ignored, some read.
    if (i % 11 == 0)
      ADb.Exec(QStringLiteral("UPDATE posteingang SET status = 'ignoriert' WHERE id = ?"), {r.Id});
    // Marks every fourth mail as read. Together with the ignored ones this gives read and unread
    // mails in both states, for instance mail 44 ignored and read, mail 11 ignored and unread.
    if (i % 4 == 0)
      ADb.Exec(QStringLiteral("UPDATE kiv_mail_zustand SET is_read = 1 WHERE mail_id = ?"), {r.Id});
  }
  return n;
}

void MailRegistrieren(const std::function<void(const char *, const char *, TMailHandler, bool)> &ARegistrieren)
{
  // Wraps each handler so that the test switches apply before it runs. The name is captured as a
  // pointer, so it must outlive the registration; the string literals below do.
  const auto R = [&](const char *ADienst, const char *AOp, TMailHandler AHandler, bool ANetz) {
    ARegistrieren(ADienst, AOp, [AOp, AHandler](TMailAufruf &A) {
      TestSchalterAnwenden(AOp);
      AHandler(A);
    }, ANetz);
  };
  R("MailService", "Postfaecher", PostfaecherListe, false);
  R("MailService", "NachrichtenSeiteSortiert", NachrichtenSeiteSortiert, false);
  R("MailService", "NachrichtenSeite", NachrichtenSeite, false);
  R("MailService", "Nachrichten", Nachrichten, false);
  R("MailService", "NachrichtenTicket", NachrichtenTicket, false);
  R("MailService", "NachrichtKompakt", NachrichtKompakt, false);
  // "Nachricht" and "NachrichtKompakt" share one handler and give the same answer.
  R("MailService", "Nachricht", NachrichtKompakt, false);
  R("MailService", "Anhang", Anhang, false);
  R("MailService", "StatusSetzen", [](TMailAufruf &A) { StatusSetzen(A, Str(A, "AMailId", 200), Str(A, "AStatus", 40)); }, false);
  // A shorthand for StatusSetzen with a fixed status; rights and mailbox access are tested there
  // as usual.
  R("MailService", "MailIgnorieren", [](TMailAufruf &A) { StatusSetzen(A, Str(A, "AMailId", 200), QStringLiteral("ignoriert")); }, false);
  R("MailService", "GelesenSetzen", GelesenSetzen, false);
  R("MailService", "MailLoeschen", MailLoeschen, false);
  R("MailService", "BilderSpeichern", BilderSpeichern, false);
  R("MailService", "Einstellungen", Einstellungen, false);
  R("MailService", "EinstellungenSetzen", EinstellungenSetzen, false);
  R("MailService", "Vertrauen", Vertrauen, false);
  R("MailService", "VertrauenLeeren", VertrauenLeeren, false);
  R("MailService", "VertrauenListe", VertrauenListe, false);
  R("MailService", "TicketVorschlag", TicketVorschlag, false);
  R("MailService", "TicketAusMail", TicketAusMail, false);
  R("MailService", "TicketAusMailZuordnen", TicketAusMailZuordnen, false);
  R("CRMService", "MailZuordnen", MailZuordnen, false);
  R("CRMService", "MailZuordnungLoesen", MailZuordnungLoesen, false);
  // The last four pass true because they talk to SMTP or IMAP servers. They reach the database
  // through A.Kurz and leave A.Db alone; a new handler with this flag has to do the same.
  R("MailService", "TicketBestaetigen", TicketBestaetigen, true);
  R("MailService", "AbrufenJetzt", AbrufenJetzt, true);
  R("MailService", "PostfachTesten", PostfachTesten, true);
  R("MailService", "PostfachZertifikatVertrauen", PostfachZertifikatVertrauen, true);
}

} // namespace kivServer
