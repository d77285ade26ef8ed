#pragma once
// The mail service of the stand-in server: messages fetched from IMAP mailboxes are kept with
// their raw source beside the catalogue's rows ("posteingang", "post_anhaenge"), listed, shown,
// filed, trusted and turned into tickets. Every call checks the caller's rights and the
// mailbox's visibility on the server; network work (fetching, testing) runs outside the call
// lock and takes it only for its short transactions.
#include "kivServer.Dienste.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>

namespace kivServer {

class TDatenbank;

// What a handler of this unit sees of one call.
struct TMailAufruf {
  TDatenbank &Db;
  const kivRemoting::TMessage &Anfrage;
  kivRemoting::TMessage &Antwort;
  const TSitzung &S;
  int64_t Jetzt = 0;
  // Runs AArbeit in a transaction under the call lock: at once for ordinary operations (which
  // hold both already), in a short transaction of its own for network operations.
  std::function<void(const std::function<void(TDatenbank &)> &)> Kurz;
};
using TMailHandler = std::function<void(TMailAufruf &)>;

// The mail store's own tables and indexes; idempotent.
void MailSchemaAnlegen(TDatenbank &ADb);

struct TMailImport {
  QString Id;           // the new "posteingang" row, empty for a duplicate or a refused source
  bool Doppelt = false; // the mailbox holds this message already (Message-ID or SHA-256)
  QString Fehler;       // why a source was refused (too large)
};
// Reads and stores one message for mailbox APostfachId of tenant AMandant (empty: none). Runs in
// the caller's transaction. The one import of IMAP, --mail-import and the fuzzer.
TMailImport MailImportieren(TDatenbank &ADb, const QString &AMandant, const QString &APostfachId, const QByteArray &ARoh,
                            int64_t AJetztMs, const QString &ALogin);

// Mailbox passwords at rest: AES-256-GCM with the key file "mail.key" (0600) beside the database.
QString MailGeheimVerschluesseln(TDatenbank &ADb, const QString &AKlartext);
QString MailGeheimEntschluesseln(TDatenbank &ADb, const QString &AGespeichert); // raises on a wrong key
bool MailGeheimIstVerschluesselt(const QString &AGespeichert);

// How long one IMAP step may take before the fetch gives up (default 20 s); tests shorten it.
void MailImapFristSetzen(int64_t AMs);

// Test switches of the mail service (only with --mail-test, which needs KIVERP_MAIL_TEST=1 and a
// loopback address): a delay in milliseconds and a forced error per operation name. Empty: none.
struct TMailTestSchalter {
  QHash<QString, int> LatenzMs;
  QSet<QString> Fehler;
};
void MailTestSchalterSetzen(const TMailTestSchalter &ASchalter);
// Reads the switches from KIVERP_MAIL_TEST_LATENZ ("Op=ms,Op=ms") and KIVERP_MAIL_TEST_FEHLER
// ("Op,Op"); raises Exception on a malformed entry.
TMailTestSchalter MailTestSchalterAusUmgebung();

// Demo mail for --init --beispieldaten, the same on every run (fixed seed): three mailboxes (the
// administrator's own, another user's private one shared with the administrator read-only, a
// team mailbox) and 130 messages for the edge cases of the mail views. Answers the mail count.
int MailBeispieleAnlegen(TDatenbank &ADb, const QString &AMandant, const QString &AAdmin);

// Hands every mail operation to ARegistrieren; ANetz marks the operations that talk to mail servers.
void MailRegistrieren(const std::function<void(const char *, const char *, TMailHandler, bool ANetz)> &ARegistrieren);

} // namespace kivServer
