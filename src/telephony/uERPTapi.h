#pragma once
// Telephony core: phone number normalisation, the per-country phone rules from the server table
// "laender", and the line monitor. The monitor's thread body speaks to the telephone system
// through ITapiProvider; this build ships TNullTapiProvider (no lines), so on Linux calls come
// through call links. Tests put a scripted provider in its place. QtCore only.
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

#include <cstdint>
#include <memory>

#include "controls/kivERP.Telefon.h"
#include "telephony/uERPAnrufTypen.h"
#include "telephony/uERPTelefonTexte.h"

namespace kivTelefonie {

// ---------------------------------------------------------------------------------------------
// Numbers and country rules.

// The digits of AText; "0049..." and "+49..." (more than 8 digits) turned into national form.
QString TelefonNummerNormalisieren(const QString &AText);
// Upper-case ISO code of a country text: empty gives "DE", the fixed aliases ("D", "UK", ...)
// their code, anything else itself.
QString ERPTelefonLandCode(const QString &AText);
// Loads the rule table from "laender" (signed in only) and installs the phone field's hooks.
void ERPTelefonRegelnLaden();
// The rule of a country text; Gueltig false when the table lacks it or is not loaded.
TKivERPTelefonLand TelefonLandNachCode(const QString &ALand);
// The rule whose calling code is the longest prefix of the international digits.
TKivERPTelefonLand TelefonLandNachNummer(const QString &ANummer);
// Test support: replaces the table by these rows as the loader would take them (no server).
void ERPTelefonRegelnSetzen(const QList<TKivERPTelefonLand> &ARegeln);
// Test support: no table, and the phone field's hooks empty again.
void ERPTelefonRegelnVergessen();

// ---------------------------------------------------------------------------------------------
// The telephone system's line functions.

namespace kivTapi {
constexpr uint32_t LINE_CALLSTATE = 2;
constexpr uint32_t LINE_APPNEWCALL = 23;
constexpr uint32_t CS_IDLE = 0x1;
constexpr uint32_t CS_OFFERING = 0x2;
constexpr uint32_t CS_ACCEPTED = 0x4;
constexpr uint32_t CS_DIALING = 0x10;
constexpr uint32_t CS_RINGBACK = 0x20;
constexpr uint32_t CS_CONNECTED = 0x100;
constexpr uint32_t CS_PROCEEDING = 0x200;
constexpr uint32_t CS_DISCONNECTED = 0x4000;
constexpr uint32_t ORIGIN_OUTBOUND = 0x1;
constexpr uint32_t PRIVILEGE_NONE = 1;
constexpr uint32_t PRIVILEGE_MONITOR = 2;
constexpr uint32_t MEDIA_UNKNOWN = 0x2;
constexpr uint32_t MEDIA_INTERACTIVEVOICE = 0x4;
constexpr uint32_t OPTION_USEEVENT = 2;
constexpr uint32_t API_LOW = 0x10004;
constexpr uint32_t API_HIGH = 0x20002;
constexpr uint32_t ENDE_MASKE = CS_IDLE | CS_DISCONNECTED;                                        // 0x4001
constexpr uint32_t AKTIV_MASKE = CS_OFFERING | CS_ACCEPTED | CS_DIALING | CS_RINGBACK | CS_CONNECTED | CS_PROCEEDING; // 0x336
constexpr int32_t TIMEOUT = int32_t(0x80000000u | 0x3Fu); // any non-zero result means "no message"
constexpr uint32_t WARTEN_MS = 500;
} // namespace kivTapi

struct TTapiNachricht {
  uint64_t Geraet = 0; // hDevice: the call handle for call-state messages
  uint32_t Nachricht = 0;
  uint64_t Instanz = 0; // the callback instance given to Oeffnen (the device id)
  uint64_t Param1 = 0, Param2 = 0, Param3 = 0;
};

// The variable fields of a call's information, as the wide fields deliver them (one UTF-16 code
// unit per character, NUL-terminated or not).
struct TTapiAnrufInfo {
  uint32_t Herkunft = 0;
  QString AnruferId, AnruferName, AngerufenId, AngerufenName;
};

// The nine line functions the monitor uses; results are 0 on success, else an error code.
class ITapiProvider {
public:
  virtual ~ITapiProvider() = default;
  // lineInitializeEx: AApiVersion in/out, AGeraete out, AApp out.
  virtual int32_t Initialisieren(const QString &AAppName, uint32_t AOptionen, uint32_t &AApiVersion, uint32_t &AGeraete,
                                 uint64_t &AApp) = 0;
  virtual int32_t VersionAushandeln(uint64_t AApp, uint32_t AGeraet, uint32_t ANiedrig, uint32_t AHoch, uint32_t &AVersion) = 0;
  // lineGetDevCaps: the raw line-name field.
  virtual int32_t LeitungName(uint64_t AApp, uint32_t AGeraet, uint32_t AVersion, QString &AName) = 0;
  virtual int32_t Oeffnen(uint64_t AApp, uint32_t AGeraet, uint64_t &ALeitung, uint32_t AVersion, uint64_t AInstanz,
                          uint32_t APrivilegien, uint32_t AMedien) = 0;
  // lineGetMessage: waits at most ATimeoutMs.
  virtual int32_t NachrichtHolen(uint64_t AApp, TTapiNachricht &ANachricht, uint32_t ATimeoutMs) = 0;
  virtual int32_t AnrufInfo(uint64_t AAnruf, TTapiAnrufInfo &AInfo) = 0;
  virtual int32_t AnrufFreigeben(uint64_t AAnruf) = 0;
  virtual int32_t Schliessen(uint64_t ALeitung) = 0;
  virtual int32_t Herunterfahren(uint64_t AApp) = 0;
};

// No telephone system: initialises with 0 devices.
class TNullTapiProvider : public ITapiProvider {
public:
  int32_t Initialisieren(const QString &, uint32_t, uint32_t &AApiVersion, uint32_t &AGeraete, uint64_t &AApp) override;
  int32_t VersionAushandeln(uint64_t, uint32_t, uint32_t, uint32_t, uint32_t &) override;
  int32_t LeitungName(uint64_t, uint32_t, uint32_t, QString &) override;
  int32_t Oeffnen(uint64_t, uint32_t, uint64_t &, uint32_t, uint64_t, uint32_t, uint32_t) override;
  int32_t NachrichtHolen(uint64_t, TTapiNachricht &, uint32_t ATimeoutMs) override;
  int32_t AnrufInfo(uint64_t, TTapiAnrufInfo &) override;
  int32_t AnrufFreigeben(uint64_t) override { return 0; }
  int32_t Schliessen(uint64_t) override { return 0; }
  int32_t Herunterfahren(uint64_t) override { return 0; }
};

// The provider in use (TNullTapiProvider unless replaced); nullptr restores that one.
std::shared_ptr<ITapiProvider> ERPTapiProvider();
void ERPTapiProviderSetzen(std::shared_ptr<ITapiProvider> AProvider);

// ---------------------------------------------------------------------------------------------
// The monitor.

class TERPTapiThread : public QThread {
public:
  // Events are posted to AEmpfaenger's thread (the UI thread), each with its own copy.
  TERPTapiThread(const QString &ALinie, TERPAnrufEndeEvent AOnEnde, TERPAnrufEvent AOnAnruf, QObject *AEmpfaenger);
  ~TERPTapiThread() override;

protected:
  void run() override;

private:
  void LeitungenUeberwachen();
  void Melden(uint64_t AAnruf, uint32_t AStatus, const QString &ALeitung);
  QString LeitungZu(uint64_t AInstanz) const;

  QString FLinie;
  TERPAnrufEndeEvent FOnEnde;
  TERPAnrufEvent FOnAnruf;
  QList<uint64_t> FGemeldet;
  QObject *FEmpfaenger;
  std::shared_ptr<ITapiProvider> FProvider;
  QList<uint64_t> FLeitungen;
  QStringList FNamen;
  QList<uint32_t> FGeraete;
};

// Stops a running monitor, then starts one on the lines named ALinie (empty: all); its events
// reach the calling thread's event loop.
void ERPTapiStart(const QString &ALinie, TERPAnrufEndeEvent AOnEnde, TERPAnrufEvent AOnAnruf);
void ERPTapiStopp();
bool ERPTapiLaeuft();
QString ERPTapiFehler();
// Test support: sets the last error text as a failure elsewhere would.
void ERPTapiFehlerSetzen(const QString &AText);
QStringList ERPTapiLeitungen();
void ERPTapiLog(const QString &AText);
// "tapi.log" in the program's private temporary folder.
QString ERPTapiLogDatei();

} // namespace kivTelefonie
