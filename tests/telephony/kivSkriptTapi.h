/*
 * Plays the telephone driver's part, so that a monitor can be run without lines of its own. The
 * test fills the public fields and sends messages into a queue; the monitor takes them out through
 * NachrichtHolen, and Abgearbeitet tells the test when it is through. One mutex guards the queue,
 * the waiting flag and the records, and one condition wakes both sides. The public fields are
 * written without that mutex, so they belong before the monitor's start.
 */
#pragma once
// A telephone system for tests: lines with names and open results, and a queue of messages
// the monitor reads as it would read the line driver's. It records what the monitor did.
#include <QList>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QWaitCondition>

#include "telephony/uERPTapi.h"

namespace kivTelefonie {

class TSkriptTapiProvider : public ITapiProvider {
public:
  struct TLeitung {
    QString Name;
    int32_t OeffnenBesitzer = 0;   // result of the first open
    int32_t OeffnenBeobachter = 0; // result of the second
  };
  QList<TLeitung> Leitungen;
  int32_t InitErgebnis = 0;
  QMap<uint64_t, TTapiAnrufInfo> Infos;

  void Senden(const TTapiNachricht &AN)
  {
    QMutexLocker l(&FSperre);
    FSchlange << AN;
    FBedingung.wakeAll();
  }
  void Zustand(uint64_t AAnruf, uint32_t AStatus, uint64_t AInstanz = 0)
  {
    TTapiNachricht n;
    n.Nachricht = kivTapi::LINE_CALLSTATE;
    n.Geraet = AAnruf;
    n.Param1 = AStatus;
    n.Instanz = AInstanz;
    Senden(n);
  }
  // Returns once the monitor has handled every sent message and waits for the next
  // (false when it did not within the guard time: the monitor hangs or ended).
  bool Abgearbeitet()
  {
    // An empty queue alone would not do: the last message may have been taken and still be in
    // work. Only FWartet shows that the monitor came back for the next one. The 10000 ms start
    // anew with each wake-up.
    QMutexLocker l(&FSperre);
    while (!(FSchlange.isEmpty() && FWartet))
      if (!FBedingung.wait(&FSperre, 10000))
        return false;
    return true;
  }
  QList<uint64_t> Freigegeben() const
  {
    QMutexLocker l(&FSperre);
    return FFreigegeben;
  }
  QList<uint64_t> Geschlossen() const
  {
    QMutexLocker l(&FSperre);
    return FGeschlossen;
  }
  QStringList Oeffnungen() const
  {
    QMutexLocker l(&FSperre);
    return FOeffnungen;
  }
  int Heruntergefahren() const
  {
    QMutexLocker l(&FSperre);
    return FHerunter;
  }

  int32_t Initialisieren(const QString &, uint32_t, uint32_t &AApiVersion, uint32_t &AGeraete, uint64_t &AApp) override
  {
    AGeraete = uint32_t(Leitungen.size());
    AApp = 77;
    return InitErgebnis;
  }
  int32_t VersionAushandeln(uint64_t, uint32_t, uint32_t, uint32_t AHoch, uint32_t &AVersion) override
  {
    AVersion = AHoch;
    return 0;
  }
  int32_t LeitungName(uint64_t, uint32_t AGeraet, uint32_t, QString &AName) override
  {
    // The name goes on behind a null character, so a reader that does not cut there sees "Rest" as
    // well. An index outside the list gives an empty name.
    AName = Leitungen.value(int(AGeraet)).Name + QChar(0) + QStringLiteral("Rest");
    return 0;
  }
  int32_t Oeffnen(uint64_t, uint32_t AGeraet, uint64_t &ALeitung, uint32_t, uint64_t AInstanz, uint32_t APriv, uint32_t AMedien) override
  {
    QMutexLocker l(&FSperre);
    // Recorded as device:instance:privileges:media, failed opens included.
    FOeffnungen << QStringLiteral("%1:%2:%3:%4").arg(AGeraet).arg(AInstanz).arg(APriv).arg(AMedien);
    const TLeitung &t = Leitungen[int(AGeraet)];
    const int32_t r = APriv == kivTapi::PRIVILEGE_MONITOR ? t.OeffnenBesitzer : t.OeffnenBeobachter;
    // The handle follows from the device, so that closings can be matched to lines: device 2 gets
    // 1002, a failed open 0.
    ALeitung = r == 0 ? 1000 + AGeraet : 0;
    return r;
  }
  int32_t NachrichtHolen(uint64_t, TTapiNachricht &AN, uint32_t ATimeoutMs) override
  {
    QMutexLocker l(&FSperre);
    if (FSchlange.isEmpty()) {
      // Raised under the lock before sleeping, so Abgearbeitet cannot miss it. There is one wait,
      // not a loop: a wake-up that leaves the queue empty ends as TIMEOUT too.
      FWartet = true;
      FBedingung.wakeAll();
      FBedingung.wait(&FSperre, ATimeoutMs);
      FWartet = false;
    }
    if (FSchlange.isEmpty())
      return kivTapi::TIMEOUT;
    AN = FSchlange.takeFirst();
    return 0;
  }
  int32_t AnrufInfo(uint64_t AAnruf, TTapiAnrufInfo &AInfo) override
  {
    QMutexLocker l(&FSperre);
    // An unknown call gives a negative result and leaves AInfo as it was.
    if (!Infos.contains(AAnruf))
      return int32_t(0x80000000u | 0x12u);
    AInfo = Infos.value(AAnruf);
    return 0;
  }
  int32_t AnrufFreigeben(uint64_t AAnruf) override
  {
    QMutexLocker l(&FSperre);
    FFreigegeben << AAnruf;
    return 0;
  }
  int32_t Schliessen(uint64_t ALeitung) override
  {
    QMutexLocker l(&FSperre);
    FGeschlossen << ALeitung;
    return 0;
  }
  int32_t Herunterfahren(uint64_t) override
  {
    QMutexLocker l(&FSperre);
    ++FHerunter;
    return 0;
  }

private:
  mutable QMutex FSperre;
  QWaitCondition FBedingung;
  QList<TTapiNachricht> FSchlange;
  bool FWartet = false;
  QList<uint64_t> FFreigegeben, FGeschlossen;
  QStringList FOeffnungen;
  int FHerunter = 0;
};

} // namespace kivTelefonie
