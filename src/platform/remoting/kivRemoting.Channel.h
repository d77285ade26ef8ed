#pragma once
// The HTTP(S) channel of the client: one envelope per POST to the target URL, keep-alive, and a
// certificate rule in two steps: the system's CA validation first; only where that fails is the
// server's certificate offered to OnZertifikatUngueltig, which may allow it (the connection layer
// allows exactly a certificate whose public key matches the configured pin). Host names are
// always verified. Plain http:// is refused unless the host is a loopback address.
//
// Handles are confined to threads: every thread that dispatches on a channel gets its own
// libcurl handle (and so its own kept-alive connection); the handles are freed with the channel.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/rtl/Exception.h"

namespace kivRemoting {

// Transport failures (server not reachable, time-out, refused certificate, HTTP error page,
// oversized answer): the message names the cause and the address.
KIV_DECLARE_EXCEPTION(ERemotingTransportError, Exception)

// What the channel knows of a certificate that the CA validation refused.
struct TZertifikatInfo {
  QString Subject;      // one-line form, e.g. "CN=localhost"
  QString Issuer;
  QString Seriennummer; // upper-case hex, most significant byte first ("" when unreadable)
  QByteArray SpkiSha256; // SHA-256 of the DER SubjectPublicKeyInfo (32 bytes; empty when unreadable)
  QString Fehler;        // the validation's reason ("self-signed certificate", ...)
};

class THttpChannel {
public:
  explicit THttpChannel(const QString &ATargetUrl = QString());
  ~THttpChannel();
  THttpChannel(const THttpChannel &) = delete;
  THttpChannel &operator=(const THttpChannel &) = delete;

  QString TargetUrl() const;
  // A new address: connections kept alive for the old one are dropped.
  void SetTargetUrl(const QString &AValue);
  bool KeepAlive() const { return FKeepAlive; }
  void SetKeepAlive(bool AValue) { FKeepAlive = AValue; }
  // Connect time-out and the time without any byte received after which a request fails.
  int ConnectTimeoutMs() const { return FConnectTimeoutMs; }
  void SetConnectTimeoutMs(int AValue) { FConnectTimeoutMs = AValue; }
  int StallTimeoutMs() const { return FStallTimeoutMs; }
  void SetStallTimeoutMs(int AValue) { FStallTimeoutMs = AValue; }
  // A thread's kept-alive connection idle for this long is not reused: the thread's handle is
  // dropped and the next call connects anew. Must stay below the time after which the server
  // closes idle connections (kivERPServer: 5 s), or calls would meet connections it has closed.
  int LeerlaufMs() const { return FLeerlaufMs; }
  void SetLeerlaufMs(int AValue) { FLeerlaufMs = AValue; }
  // Largest answer body accepted (default: the envelope limit).
  int64_t MaxAnswerBytes() const { return FMaxAnswerBytes; }
  void SetMaxAnswerBytes(int64_t AValue) { FMaxAnswerBytes = AValue; }

  // Sends ARequest and answers the body of the server's answer. Raises ERemotingTransportError
  // on every transport failure. The events fire on the calling thread: OnSenden before the
  // request, OnEmpfangen after a complete answer, OnAusnahme when the dispatch fails.
  QByteArray Dispatch(const QByteArray &ARequest);

  std::function<void()> OnSenden;
  std::function<void()> OnEmpfangen;
  std::function<void(const std::exception &E)> OnAusnahme;
  // Certificate refused by the CA validation: set AAllow to accept it anyway. Unset: refused.
  // Called on the dispatching thread, during the TLS handshake.
  std::function<void(const TZertifikatInfo &AInfo, bool &AAllow)> OnZertifikatUngueltig;

  // Drops the calling thread's handle and every kept-alive connection of the channel.
  void Reset();

private:
  struct THandle;
  THandle *HandleForThread();
  QString FTargetUrl;
  mutable std::mutex FMutex;
  std::map<std::thread::id, std::unique_ptr<THandle>> FHandles;
  uint64_t FGeneration = 0;
  bool FKeepAlive = true;
  int FConnectTimeoutMs = 30000;
  int FStallTimeoutMs = 300000;
  int FLeerlaufMs = 4000;
  int64_t FMaxAnswerBytes;
};

// Whether AUrl may be used: https:// to any host, http:// only to a loopback host (localhost,
// 127.0.0.0/8, ::1). AGrund receives the reason of a refusal.
bool UrlErlaubt(const QString &AUrl, QString *AGrund = nullptr);
// Whether AHost (without brackets or port) is a loopback address or "localhost".
bool IstLoopbackHost(const QString &AHost);

// The authorities every channel trusts come from one store per process, read on first use from
// the system's CA bundle and folder (libcurl's built-in ones). For tests: AFile (a PEM bundle)
// instead of the system's, a null text for the system's again; connections made afterwards use
// it. The count tells how often a store was read.
void SetCaBundleForTesting(const QString &AFile);
int CaStoreLoadsForTesting();

// Pins are the Base64 text of the SHA-256 of a certificate's DER SubjectPublicKeyInfo, with or
// without the prefix "sha256//". Answers the 32 bytes, or empty when the text is no such pin.
QByteArray PinBytes(const QString &APin);
// "sha256//<base64>" of the 32 hash bytes.
QString PinText(const QByteArray &ASpkiSha256);

} // namespace kivRemoting
