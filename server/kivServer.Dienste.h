#pragma once
// The server's answers: one envelope in, one envelope out. Every call is authenticated by the
// session of its client id (only signing in needs none), checked against the rights of the
// session's user in the session's tenant, and runs in one database transaction.
#include "platform/remoting/kivRemoting.Message.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kivServer {

class TDatenbank;

// Errors the server answers on purpose; ClassName() travels as the error class.
KIV_DECLARE_EXCEPTION(EERPServerFehler, Exception)
KIV_DECLARE_EXCEPTION(EERPNichtAngemeldet, EERPServerFehler)
KIV_DECLARE_EXCEPTION(EERPKeineBerechtigung, EERPServerFehler)
KIV_DECLARE_EXCEPTION(EERPUnbekannterDienst, EERPServerFehler)
KIV_DECLARE_EXCEPTION(EERPUnbekannteOperation, EERPServerFehler)
KIV_DECLARE_EXCEPTION(EERPNichtImplementiert, EERPServerFehler)
KIV_DECLARE_EXCEPTION(EERPUngueltigeAnfrage, EERPServerFehler)

struct TServerOptionen {
  int64_t SperrAblaufMs = 120000;       // a lock without renewal for this long is gone
  int64_t SitzungAblaufMs = 12 * 3600 * 1000LL; // idle sessions end after this
  int MaxFehlversuche = 5;              // failed logins in a row before the account rests
  int64_t RuhezeitMs = 15 * 60 * 1000LL; // how long it rests
  int64_t LeseZeitLimitMs = 60000;      // the SQL of read-only work outside the call lock ends after this
};

// The key a session is stored under: a hash of the client id, so that the stored key signs nobody in.
QString SitzungsSchluessel(const QString &AClientId);

struct TSitzung {
  QString ClientId; // the session key (SitzungsSchluessel), never the client id itself
  QString UserId;
  QString Login;
  QString Name;
  QString MandantId;
  QString Rechte;
};

// Rights matching as the client does it: entries split at ";", not trimmed, compared without
// regard to ASCII case with "*:*", "*:" + action, module + ":*", module + ":" + action.
bool RechtEnthalten(const QString &ARechte, const QString &AModul, const QString &AAktion);

class TDienste {
public:
  TDienste(TDatenbank &ADb, TServerOptionen AOptionen = {});
  ~TDienste();

  // One HTTP body in, one out; AStatus becomes 200 for an answer and 500 for an error envelope.
  // AQuelle: the client's address, by which failed sign-ins are slowed.
  QByteArray Bearbeiten(const QByteArray &ABody, int &AStatus, const QString &AQuelle = QString());
  // One decoded request; raises the errors above (and others) for an error answer.
  kivRemoting::TMessage Ausfuehren(const kivRemoting::TMessage &ARequest, const QString &AQuelle = QString());
  // Failed sign-ins in a row after which each further attempt of that address or login waits,
  // and the wait per attempt beyond them (growing, at most 4 s). Tests may change them.
  int DrosselAb = 3;
  int DrosselSchrittMs = 250;

  const TServerOptionen &Optionen() const { return FOptionen; }
  // Whether AClientId names a live session of an active user. Read on a connection of its own,
  // so the HTTP front can ask while a call is running.
  bool Angemeldet(const QString &AClientId);
  // Work for quiet moments: when no call is running and the last one ended at least AStilleMs
  // ago, indexes at most AMaxZeilen rows a bulk writer left for the search index, in a
  // transaction of its own. Answers the rows still pending, or -1 when it stood back for calls.
  qlonglong SuchindexImLeerlauf(int64_t AStilleMs, qlonglong AMaxZeilen);
  // The clock in milliseconds since the epoch; tests may replace it.
  std::function<int64_t()> Uhr;

  struct TAufruf;
  using THandler = std::function<void(TAufruf &)>;

private:
  struct TOperation {
    bool Sitzung = true;
    THandler Handler; // empty: not implemented
    // Read-only work: after the session check under the call lock (and Vorher, for writes the
    // work needs first) the handler runs without the lock on a read connection of its own.
    bool Lesend = false;
    THandler Vorher;
    // Network work: after the session check the handler runs without the call lock and takes it
    // only for its short transactions (TAufruf::Kurz).
    bool Netz = false;
  };
  // A read connection of the pool (opened on first need), and its return.
  std::unique_ptr<TDatenbank> LeseVerbindungNehmen();
  void LeseVerbindungZurueck(std::unique_ptr<TDatenbank> ADb);
  void Registrieren();
  kivRemoting::TMessage AusfuehrenImDienst(const kivRemoting::TMessage &ARequest);
  TDatenbank &FDb;
  TServerOptionen FOptionen;
  std::mutex FMutex;
  std::mutex FLeseMutex;
  std::unique_ptr<TDatenbank> FLeseDb; // for Angemeldet
  std::vector<std::unique_ptr<TDatenbank>> FLesePool; // guarded by FLeseMutex
  // Failed sign-ins per address ("q:...") and per login ("l:..."): count and last time (steady ms).
  struct TFehlversuche {
    int Anzahl = 0;
    int64_t ZuletztMs = 0;
  };
  std::mutex FDrosselMutex;
  QHash<QString, TFehlversuche> FFehlversuche;
  void AnmeldungDrosseln(const QString &AQuelle, const QString &ALogin);
  void AnmeldungMerken(const QString &AQuelle, const QString &ALogin, bool AErfolg);
  std::atomic<int64_t> FLetzterAufrufMs{0}; // steady clock, when the last call ended
  QHash<QString, QHash<QString, TOperation>> FDienste;
};

} // namespace kivServer
