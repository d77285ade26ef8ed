/*
 * Holds the connection state of the process, three sets of channel, pin and message behind one
 * mutex, and builds service proxies on it. A factory call first runs ERPVerbinden, which creates
 * the shared set if it is missing, and then wraps its message and channel in a new proxy. The
 * second and third sets are filled on first use by the mail factories and take their client id
 * from the shared message, so the shared set has to exist before them. Changes of address or pin
 * go to verbindung.json and also reach the channels that already exist.
 */
#include "connection/uERPConnection.h"

#include <nlohmann/json.hpp>

#include <mutex>

#include "connection/uERPKanalZertifikat.h"
#include "connection/uERPServiceProxies.h"
#include "connection/uERPUStIdHook.h"
#include "core/uERPLokalePfade.h"
#include "platform/rtl/Json.h"

using namespace kivRemoting;

const char ERPStandardServerUrl[] = "https://server.kiverp.example/bin";
QString ERPServerUrl = QString::fromLatin1(ERPStandardServerUrl);

// Empty until InitializeUERPConnection has run; calling an empty std::function throws, so that
// initialization has to come before the first use.
std::function<void(const QString &AModul, const QString &AId, const QString &AUStId, QString &AJson)> ERPUStIdOnlinePruefer;

namespace {

// One channel with its pin and message.
struct TKanalSatz {
  // Declared before Kanal: members are destroyed in reverse order, so the pin outlives this set's
  // reference to the channel.
  std::unique_ptr<TERPKanalPin> Pin;
  std::shared_ptr<THttpChannel> Kanal;
  std::shared_ptr<TBinMessage> Nachricht;
};

struct TZustand {
  std::recursive_mutex Mutex; // mail jobs set up their channels from background threads
  TKanalSatz Geteilt;
  TERPKanalWaechter Waechter;
  TKanalSatz Zweit;
  TKanalSatz Dritt;
};

// The local static is built on the first call, and the language makes that construction
// thread-safe.
TZustand &ZustandConnection() {
  static TZustand z;
  return z;
}

// Keeps a channel alive as long as its owner.
class TKanalHalter : public QObject {
public:
  // As a child of AOwner the holder is deleted together with it, which drops this one reference;
  // other holders of the shared pointer keep the channel alive.
  TKanalHalter(QObject *AOwner, std::shared_ptr<THttpChannel> AKanal) : QObject(AOwner), FKanal(std::move(AKanal)) {}

private:
  std::shared_ptr<THttpChannel> FKanal;
};

// A file that yields no JSON object counts as an empty object, so callers can look up members
// without checking first.
TJson VerbindungLesen() {
  auto j = JsonTryParseFile(ERPVerbindungsDatei());
  if (j && j->is_object()) return *j;
  return TJson::object();
}

// A member that is missing or not a string gives an empty text, and so does one made up of blanks.
QString Mitglied(const TJson &AObj, const char *AName) {
  const auto it = AObj.find(AName);
  if (it == AObj.end() || !it->is_string()) return QString();
  return Utf8ToQString(it->get<std::string>()).trimmed();
}

// Channel and message stay in ASatz for later calls; just the proxy is new each time. ERPVerbinden
// must run first, because the shared message is dereferenced below.
std::shared_ptr<IERPMailService> MailAufKanal(TKanalSatz &ASatz) {
  ERPVerbinden();
  TZustand &z = ZustandConnection();
  std::lock_guard<std::recursive_mutex> lock(z.Mutex);
  if (!ASatz.Kanal) {
    ASatz.Pin = std::make_unique<TERPKanalPin>();
    ASatz.Kanal = ERPKanalErzeugen(nullptr, ERPServerUrl, ASatz.Pin.get());
  }
  if (!ASatz.Nachricht) ASatz.Nachricht = std::make_shared<TBinMessage>();
  // Set again on every call, so the extra message keeps following the client id of the shared one.
  ASatz.Nachricht->SetClientId(z.Geteilt.Nachricht->EnsureClientId());
  return std::make_shared<TERPMailServiceProxy>(ASatz.Nachricht, ASatz.Kanal);
}

// TProxy is the class that is built, TInterface the contract the caller sees. Proxies made here
// share one message and one channel.
template <class TProxy, class TInterface> std::shared_ptr<TInterface> Fabrik() {
  ERPVerbinden();
  return std::make_shared<TProxy>(ERPNachricht(), ERPKanal());
}

} // namespace

QString ERPVerbindungsDatei() { return ERPDatenDatei(QStringLiteral("verbindung.json")); }

QString ERPGespeicherteServerUrl() {
  try {
    return Mitglied(VerbindungLesen(), "serverUrl");
  } catch (...) {
    return QString();
  }
}

bool ERPServerUrlKonfiguriert() {
  if (!qEnvironmentVariable("KIVERP_SERVER_URL").trimmed().isEmpty()) return true;
  return !ERPGespeicherteServerUrl().isEmpty();
}

QString ERPServerPin() {
  const QString env = qEnvironmentVariable("KIVERP_SERVER_PIN").trimmed();
  if (!env.isEmpty()) return env;
  try {
    return Mitglied(VerbindungLesen(), "serverPin");
  } catch (...) {
    return QString();
  }
}

void ERPServerUrlSetzen(const QString &AUrl) {
  {
    TZustand &z = ZustandConnection();
    std::lock_guard<std::recursive_mutex> lock(z.Mutex);
    ERPServerUrl = AUrl;
    // Sets without a channel are skipped; the second and third read ERPServerUrl when theirs is
    // created.
    for (TKanalSatz *s : {&z.Geteilt, &z.Zweit, &z.Dritt})
      if (s->Kanal) s->Kanal->SetTargetUrl(AUrl);
  }
  const TJson alt = VerbindungLesen();
  TJson neu = TJson::object();
  neu["serverUrl"] = QStringToUtf8(AUrl);
  // The file is built anew from the address and the old pin, so the pin has to be carried over by
  // hand.
  if (alt.contains("serverPin") && alt["serverPin"].is_string()) neu["serverPin"] = alt["serverPin"];
  JsonWriteFile(ERPVerbindungsDatei(), neu); // creates the folder; errors reach the caller
}

void ERPServerPinSetzen(const QString &APin) {
  const TJson alt = VerbindungLesen();
  TJson neu = TJson::object();
  if (alt.contains("serverUrl") && alt["serverUrl"].is_string()) neu["serverUrl"] = alt["serverUrl"];
  if (!APin.trimmed().isEmpty()) neu["serverPin"] = QStringToUtf8(APin.trimmed());
  // Written before the channels are touched: if this raises, the existing connections stay as they
  // are.
  JsonWriteFile(ERPVerbindungsDatei(), neu);
  // Connections kept alive were checked under the old pin.
  TZustand &z = ZustandConnection();
  std::lock_guard<std::recursive_mutex> lock(z.Mutex);
  for (TKanalSatz *s : {&z.Geteilt, &z.Zweit, &z.Dritt})
    if (s->Kanal) s->Kanal->Reset();
}

QString ERPServerBasis() {
  const QString url = ERPServerUrl;
  const int p = url.indexOf(QStringLiteral("://"));
  if (p < 0) return url;
  const int s = url.indexOf(QChar('/'), p + 3);
  return s < 0 ? url : url.left(s);
}

std::shared_ptr<THttpChannel> ERPKanalErzeugen(QObject *AOwner, const QString &AUrl, TERPKanalPin *APin) {
  auto k = std::make_shared<THttpChannel>(AUrl);
  k->SetKeepAlive(true);
  if (APin) APin->Anbinden(k.get());
  // Not a leak: the holder belongs to AOwner. Without an owner the returned pointer alone decides
  // how long the channel lives.
  if (AOwner) new TKanalHalter(AOwner, k);
  return k;
}

void ERPKanalAnlegen() {
  TZustand &z = ZustandConnection();
  // The lock spans both the check and the creation, so two threads arriving together end up with
  // the same channel.
  std::lock_guard<std::recursive_mutex> lock(z.Mutex);
  if (!z.Geteilt.Kanal) {
    const QString env = qEnvironmentVariable("KIVERP_SERVER_URL");
    if (!env.isEmpty())
      ERPServerUrl = env; // untrimmed, as given
    else if (const QString gespeichert = ERPGespeicherteServerUrl(); !gespeichert.isEmpty())
      ERPServerUrl = gespeichert;
    z.Geteilt.Pin = std::make_unique<TERPKanalPin>();
    z.Geteilt.Kanal = ERPKanalErzeugen(nullptr, ERPServerUrl, z.Geteilt.Pin.get());
    z.Waechter.Einhaengen(z.Geteilt.Kanal.get());
  }
  if (!z.Geteilt.Nachricht) z.Geteilt.Nachricht = std::make_shared<TBinMessage>();
}

void ERPVerbinden() { ERPKanalAnlegen(); }

std::shared_ptr<THttpChannel> ERPKanal() {
  ERPVerbinden();
  TZustand &z = ZustandConnection();
  std::lock_guard<std::recursive_mutex> lock(z.Mutex);
  // The pointer is copied under the lock; the caller's copy stays valid even if the state is reset
  // later.
  return z.Geteilt.Kanal;
}

std::shared_ptr<TBinMessage> ERPNachricht() {
  ERPVerbinden();
  TZustand &z = ZustandConnection();
  std::lock_guard<std::recursive_mutex> lock(z.Mutex);
  return z.Geteilt.Nachricht;
}

// Does not create the channel, so asking for the error text has no side effect on the connection.
QString ERPZertifikatFehler() {
  TZustand &z = ZustandConnection();
  std::lock_guard<std::recursive_mutex> lock(z.Mutex);
  return z.Geteilt.Pin ? z.Geteilt.Pin->LetzterGrund() : QString();
}

std::shared_ptr<IERPLoginService> ERPLoginService() { return Fabrik<TERPLoginServiceProxy, IERPLoginService>(); }
std::shared_ptr<IERPTabellenService> ERPTabellenService() { return Fabrik<TERPTabellenServiceProxy, IERPTabellenService>(); }
std::shared_ptr<IERPDesignService> ERPDesignService() { return Fabrik<TERPDesignServiceProxy, IERPDesignService>(); }
std::shared_ptr<IERPMailService> ERPMailService() { return Fabrik<TERPMailServiceProxy, IERPMailService>(); }
std::shared_ptr<IERPUebersetzungService> ERPUebersetzungService() {
  return Fabrik<TERPUebersetzungServiceProxy, IERPUebersetzungService>();
}
std::shared_ptr<IERPMandantService> ERPMandantService() { return Fabrik<TERPMandantServiceProxy, IERPMandantService>(); }
std::shared_ptr<IERPSucheService> ERPSucheService() { return Fabrik<TERPSucheServiceProxy, IERPSucheService>(); }
std::shared_ptr<IERPDashboardService> ERPDashboardService() {
  return Fabrik<TERPDashboardServiceProxy, IERPDashboardService>();
}
std::shared_ptr<ICRMService> ERPCRMService() { return Fabrik<TERPCrmServiceProxy, ICRMService>(); }
std::shared_ptr<IERPSperrService> ERPSperrService() { return Fabrik<TERPSperrServiceProxy, IERPSperrService>(); }
std::shared_ptr<IERPUStIdService> ERPUStIdService() { return Fabrik<TERPUStIdServiceProxy, IERPUStIdService>(); }
std::shared_ptr<IERPBelegAusgabeService> ERPBelegAusgabeService() {
  return Fabrik<TERPBelegAusgabeServiceProxy, IERPBelegAusgabeService>();
}
std::shared_ptr<IERPBelegService> ERPBelegService() { return Fabrik<TERPBelegServiceProxy, IERPBelegService>(); }
std::shared_ptr<IERPWorkflowService> ERPWorkflowService() {
  return Fabrik<TERPWorkflowServiceProxy, IERPWorkflowService>();
}

std::shared_ptr<IERPEinstellungService> ERPEinstellungService() {
  return Fabrik<TERPEinstellungServiceProxy, IERPEinstellungService>();
}

std::shared_ptr<IERPMailService> ERPMailServiceZweitkanal() { return MailAufKanal(ZustandConnection().Zweit); }
std::shared_ptr<IERPMailService> ERPMailServiceDrittkanal() { return MailAufKanal(ZustandConnection().Dritt); }

std::shared_ptr<IERPMailService> ERPMailServiceEigenerKanal(std::unique_ptr<QObject> &AOwner) {
  ERPVerbinden();
  // Assigning here destroys an object AOwner held before, along with its children.
  AOwner = std::make_unique<QObject>();
  auto *pin = new TERPKanalPin(AOwner.get());
  auto kanal = ERPKanalErzeugen(AOwner.get(), ERPServerUrl, pin);
  // A message of its own keeps this call apart from those running on the shared message; the
  // client id is the one thing taken over.
  auto nachricht = std::make_shared<TBinMessage>();
  nachricht->SetClientId(ERPNachricht()->EnsureClientId());
  return std::make_shared<TERPMailServiceProxy>(nachricht, kanal);
}

void ERPUStIdOnlinePruefen(const QString &AModul, const QString &AId, const QString &AUStId, QString &AJson) {
  // The answer goes through a local, so AJson keeps its old value when the call raises.
  const QString antwort = ERPUStIdService()->Pruefen(AModul, AId, AUStId);
  AJson = antwort;
}

void InitializeUERPConnection() { ERPUStIdOnlinePruefer = &ERPUStIdOnlinePruefen; }

void FinalizeUERPConnection() {
  TZustand &z = ZustandConnection();
  std::lock_guard<std::recursive_mutex> lock(z.Mutex);
  // The channel is dropped before its pin, the same order the struct's destructor follows.
  // Pointers still held elsewhere keep their channel or message alive.
  for (TKanalSatz *s : {&z.Geteilt, &z.Zweit, &z.Dritt}) {
    s->Kanal.reset();
    s->Nachricht.reset();
    s->Pin.reset();
  }
  ERPServerUrl.clear();
  // The session texts of the login unit are cleared by that unit's own finalization.
}
