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
#include <mutex>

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
};

struct TSitzung {
  QString ClientId;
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

  // One HTTP body in, one out; AStatus becomes 200 for an answer and 500 for an error envelope.
  QByteArray Bearbeiten(const QByteArray &ABody, int &AStatus);
  // One decoded request; raises the errors above (and others) for an error answer.
  kivRemoting::TMessage Ausfuehren(const kivRemoting::TMessage &ARequest);

  const TServerOptionen &Optionen() const { return FOptionen; }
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
  };
  void Registrieren();
  TDatenbank &FDb;
  TServerOptionen FOptionen;
  std::mutex FMutex;
  std::atomic<int64_t> FLetzterAufrufMs{0}; // steady clock, when the last call ended
  QHash<QString, QHash<QString, TOperation>> FDienste;
};

} // namespace kivServer
