#pragma once
// Record locks, the client's side: requests, hold counts, renewal every 30 seconds, release,
// who holds a lock, the locked records of a module, and the choice dialog when someone else is
// editing. A lock is known by module and record id; the server knows which session holds it.
// Nested users of one record share one server lock through the hold count. UI thread only.
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <exception>
#include <functional>

#include <nlohmann/json_fwd.hpp>

#include "platform/rtl/DateUtils.h"

class QTimer;

// The holder of a lock as the server reports it.
struct TERPSperrInhaber {
  QString Benutzer;
  QString Name;
  QString Rechner;
  QString Titel;
  TDateTime SeitLokal = 0; // 0 when not known
  bool Eigen = false;      // the same user in another session

  QString Wer() const { return Name.isEmpty() ? Benutzer : Name; }
  // Who, since when (time alone for today), and the workstation.
  QString Beschreibung() const;
};

struct TERPGesperrterSatz {
  QString Id;
  QString Wer;
};

// Sent on the default message bus when a held lock is found missing at renewal; Value() is the
// record-id part of the lost lock key (lower case).
class TERPSperreVerlorenNachricht {
public:
  explicit TERPSperreVerlorenNachricht(const QString &AValue) : FValue(AValue) {}
  const QString &Value() const { return FValue; }

private:
  QString FValue;
};

// One per process: the hold counts and the renewal timer (running exactly while locks are held).
class TSperrVerwaltung : public QObject {
public:
  explicit TSperrVerwaltung(QObject *AOwner = nullptr);
  ~TSperrVerwaltung() override;

  QHash<QString, int> Zaehler; // lock key -> hold count
  QTimer *FTimer;

  void TimerPruefen();
  // The timer's work: renews every lock of the session and reports those the server lost.
  void Erneuern();
  // The renewal interval in milliseconds (30000); tests shorten it.
  int Intervall() const;
  void SetIntervall(int AMs);
};

// The choice dialog of ERPSperrenMitDialog; empty: ERPAuswahlDialog. Answers the chosen index.
extern std::function<int(const QString &ATitel, const QString &AText, const QStringList &AOptionen, int AStandard)> ERPSperrDialog;

QString ERPSperrSchluessel(const QString &AModul, const QString &AId);
TSperrVerwaltung *ERPSperrVerwaltung();
// COMPUTERNAME, else HOSTNAME, else the system's host name; empty when none is known.
QString ERPRechnername();
bool ERPSperrenAktiv();
bool ERPDarfSperreUebernehmen();
// True when E says that the lock service does not exist; switches locking off for the session.
bool ERPSperrDienstFehlt(const std::exception &E);
TERPSperrInhaber ERPSperrInhaberLesen(const nlohmann::ordered_json &AJson);
// 0 held by this client now, 1 held by someone else (holder in AInhaber), 2 locking not possible.
int ERPSperren(const QString &AModul, const QString &AId, const QString &ATitel, bool AErzwingen, TERPSperrInhaber &AInhaber);
// 0 edit, 1 open read-only, 2 cancel.
int ERPSperrenMitDialog(const QString &AModul, const QString &AId, const QString &ATitel, TERPSperrInhaber &AInhaber);
void ERPEntsperren(const QString &AModul, const QString &AId);
bool ERPGesperrt(const QString &AModul, const QString &AId);
bool ERPSperrStatus(const QString &AModul, const QString &AId, TERPSperrInhaber &AInhaber);
void ERPAlleEntsperren();
QVector<TERPGesperrterSatz> ERPGesperrteSaetze(const QString &AModul);

// Frees the manager and switches locking back on (program end; tests start afresh with it).
void FinalizeUERPSatzsperre();
