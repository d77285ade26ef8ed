#include "platform/remoting/kivRemoting.Channel.h"

#include "platform/remoting/kivRemoting.Message.h"

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

namespace kivRemoting {

namespace {

void CurlGlobal() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of the one request under way on this thread (the TLS callbacks run inside
// curl_easy_perform on the same thread).
struct TAufruf {
  THttpChannel *Kanal = nullptr;
  const std::function<void(const TZertifikatInfo &, bool &)> *Pruefer = nullptr;
  bool ZertifikatAbgelehnt = false;
  TZertifikatInfo Info;
  QByteArray Antwort;
  int64_t Grenze = 0;
  bool ZuGross = false;
};
thread_local TAufruf *GAufruf = nullptr;

size_t Schreiben(char *AData, size_t ASize, size_t ANmemb, void *AUser) {
  auto *a = static_cast<TAufruf *>(AUser);
  const size_t n = ASize * ANmemb;
  if (int64_t(a->Antwort.size()) + int64_t(n) > a->Grenze) {
    a->ZuGross = true;
    return 0; // aborts the transfer
  }
  a->Antwort.append(AData, qsizetype(n));
  return n;
}

QString NameText(const X509_NAME *AName) {
  if (!AName) return QString();
  BIO *bio = BIO_new(BIO_s_mem());
  if (!bio) return QString();
  X509_NAME_print_ex(bio, AName, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char *p = nullptr;
  const long len = BIO_get_mem_data(bio, &p);
  QString s = QString::fromUtf8(p, int(len));
  BIO_free(bio);
  return s;
}

TZertifikatInfo InfoVon(X509 *ACert) {
  TZertifikatInfo info;
  if (!ACert) return info;
  info.Subject = NameText(X509_get_subject_name(ACert));
  info.Issuer = NameText(X509_get_issuer_name(ACert));
  if (const ASN1_INTEGER *serial = X509_get0_serialNumber(ACert)) {
    if (BIGNUM *bn = ASN1_INTEGER_to_BN(serial, nullptr)) {
      if (char *hex = BN_bn2hex(bn)) {
        info.Seriennummer = QString::fromLatin1(hex).toUpper();
        OPENSSL_free(hex);
      }
      BN_free(bn);
    }
  }
  unsigned char *der = nullptr;
  const int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(ACert), &der);
  if (len > 0 && der) {
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(der, size_t(len), md);
    info.SpkiSha256 = QByteArray(reinterpret_cast<const char *>(md), SHA256_DIGEST_LENGTH);
  }
  OPENSSL_free(der);
  return info;
}

// Replaces OpenSSL's chain check: the normal validation first; only when it fails is the
// certificate handed to the channel's event, which may allow it.
int ZertifikatPruefen(X509_STORE_CTX *ACtx, void *) {
  if (X509_verify_cert(ACtx) == 1) return 1;
  TAufruf *a = GAufruf;
  if (!a) return 0;
  TZertifikatInfo info = InfoVon(X509_STORE_CTX_get0_cert(ACtx));
  info.Fehler = QString::fromUtf8(X509_verify_cert_error_string(X509_STORE_CTX_get_error(ACtx)));
  bool erlaubt = false;
  if (a->Pruefer && *a->Pruefer) {
    try {
      (*a->Pruefer)(info, erlaubt);
    } catch (...) {
      erlaubt = false; // nothing may cross the TLS library
    }
  }
  a->Info = info;
  if (!erlaubt) {
    a->ZertifikatAbgelehnt = true;
    return 0;
  }
  X509_STORE_CTX_set_error(ACtx, X509_V_OK);
  return 1;
}

// The trust store of every channel's connections, read once per process. libcurl would read the
// system's CA bundle (some 140 certificates, tens of milliseconds, several times that when
// threads read it at once) into a fresh store for every new connection of every handle, and each
// pool thread and each private channel opens connections of its own.
struct TCaSpeicher {
  std::mutex Mutex;
  X509_STORE *Store = nullptr;
  bool TestDateiGesetzt = false;
  QByteArray TestDatei;
  int Ladungen = 0;
};

TCaSpeicher &CaSpeicher() {
  static TCaSpeicher s;
  return s;
}

// A new reference to the shared store, read on first use from what libcurl itself would read:
// its built-in CA file and folder (or the test's file). A file that cannot be read leaves the
// store without authorities; the certificate event still decides then.
X509_STORE *GeteilterCaSpeicher() {
  TCaSpeicher &s = CaSpeicher();
  std::lock_guard<std::mutex> lock(s.Mutex);
  if (!s.Store) {
    X509_STORE *st = X509_STORE_new();
    if (!st) return nullptr;
    if (s.TestDateiGesetzt) {
      if (!s.TestDatei.isEmpty()) X509_STORE_load_file(st, s.TestDatei.constData());
    } else {
      char *datei = nullptr, *ordner = nullptr;
      if (CURL *c = curl_easy_init()) {
        curl_easy_getinfo(c, CURLINFO_CAINFO, &datei);
        curl_easy_getinfo(c, CURLINFO_CAPATH, &ordner);
        if (datei) X509_STORE_load_file(st, datei);
        if (ordner) X509_STORE_load_path(st, ordner); // looked up by hash when needed
        curl_easy_cleanup(c);
      }
    }
    ERR_clear_error();
    // libcurl's own rule: an intermediate certificate in the store counts as an anchor.
    X509_STORE_set_flags(st, X509_V_FLAG_PARTIAL_CHAIN);
    s.Store = st;
    ++s.Ladungen;
  }
  X509_STORE_up_ref(s.Store);
  return s.Store;
}

CURLcode SslKontext(CURL *, void *ASslCtx, void *) {
  auto *ctx = static_cast<SSL_CTX *>(ASslCtx);
  if (X509_STORE *st = GeteilterCaSpeicher())
    SSL_CTX_set_cert_store(ctx, st); // the context takes this reference
  SSL_CTX_set_cert_verify_callback(ctx, &ZertifikatPruefen, nullptr);
  return CURLE_OK;
}

QString HostVon(const QString &AUrl) {
  const int p = AUrl.indexOf(QStringLiteral("://"));
  if (p < 0) return QString();
  QString rest = AUrl.mid(p + 3);
  int ende = rest.size();
  for (QChar c : {QChar('/'), QChar('?'), QChar('#')}) {
    const int i = rest.indexOf(c);
    if (i >= 0 && i < ende) ende = i;
  }
  QString autoritaet = rest.left(ende);
  const int at = autoritaet.lastIndexOf(QChar('@'));
  if (at >= 0) autoritaet = autoritaet.mid(at + 1);
  if (autoritaet.startsWith(QChar('['))) {
    const int zu = autoritaet.indexOf(QChar(']'));
    return zu < 0 ? QString() : autoritaet.mid(1, zu - 1);
  }
  const int doppel = autoritaet.indexOf(QChar(':'));
  return doppel < 0 ? autoritaet : autoritaet.left(doppel);
}

} // namespace

struct THttpChannel::THandle {
  CURL *Curl = nullptr;
  curl_slist *Kopf = nullptr;
  uint64_t Generation = 0;
  // End of the last call on this handle; unset before the first.
  std::optional<std::chrono::steady_clock::time_point> Zuletzt;
  ~THandle() {
    if (Curl) curl_easy_cleanup(Curl);
    if (Kopf) curl_slist_free_all(Kopf);
  }
};

THttpChannel::THttpChannel(const QString &ATargetUrl) : FTargetUrl(ATargetUrl), FMaxAnswerBytes(kMaxEnvelopeBytes) {
  CurlGlobal();
}

THttpChannel::~THttpChannel() = default;

QString THttpChannel::TargetUrl() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FTargetUrl;
}

void THttpChannel::SetTargetUrl(const QString &AValue) {
  std::lock_guard<std::mutex> lock(FMutex);
  if (FTargetUrl == AValue) return;
  FTargetUrl = AValue;
  ++FGeneration;
}

void THttpChannel::Reset() {
  std::lock_guard<std::mutex> lock(FMutex);
  ++FGeneration;
  FHandles.erase(std::this_thread::get_id());
}

THttpChannel::THandle *THttpChannel::HandleForThread() {
  std::lock_guard<std::mutex> lock(FMutex);
  auto &slot = FHandles[std::this_thread::get_id()];
  if (slot && slot->Generation != FGeneration) slot.reset(); // closes connections to the old target
  // An idle handle goes with its connections: libcurl would otherwise try the one the server has
  // closed meanwhile, and it counts the retries after such dead reuses over the handle's whole
  // life, so after some pauses a call to a healthy server would fail.
  if (slot && slot->Zuletzt &&
      std::chrono::steady_clock::now() - *slot->Zuletzt >= std::chrono::milliseconds(FLeerlaufMs))
    slot.reset();
  if (!slot) {
    auto h = std::make_unique<THandle>();
    h->Curl = curl_easy_init();
    if (!h->Curl) throw ERemotingTransportError(QStringLiteral("Der HTTP-Client konnte nicht angelegt werden"));
    h->Kopf = curl_slist_append(nullptr, "Content-Type: application/x-kiverp-remoting");
    h->Kopf = curl_slist_append(h->Kopf, "Expect:");
    // The authorities come from the shared store (SslKontext), not from a file read per connection.
    curl_easy_setopt(h->Curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h->Curl, CURLOPT_CAPATH, nullptr);
    h->Generation = FGeneration;
    slot = std::move(h);
  }
  return slot.get();
}

QByteArray THttpChannel::Dispatch(const QByteArray &ARequest) {
  const QString url = TargetUrl();
  try {
    QString grund;
    if (!UrlErlaubt(url, &grund)) throw ERemotingTransportError(grund);
    if (int64_t(ARequest.size()) > kMaxEnvelopeBytes)
      throw ERemotingTransportError(
          QStringLiteral("Die Anfrage überschreitet die Höchstgröße von %1 Bytes").arg(kMaxEnvelopeBytes));
    THandle *h = HandleForThread();
    CURL *c = h->Curl;
    const QByteArray urlBytes = url.toUtf8();
    char fehlerText[CURL_ERROR_SIZE] = {0};
    TAufruf aufruf;
    aufruf.Kanal = this;
    aufruf.Pruefer = &OnZertifikatUngueltig;
    aufruf.Grenze = FMaxAnswerBytes;

    curl_easy_setopt(c, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, ARequest.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(ARequest.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h->Kopf);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Schreiben);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &aufruf);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, fehlerText);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(FConnectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(qMax(1, FStallTimeoutMs / 1000)));
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, FKeepAlive ? 0L : 1L);
    // Second line behind the idle rule of HandleForThread, in libcurl's whole seconds.
    curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, long(std::max(1, FLeerlaufMs / 1000)));
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // A resumed TLS session would skip the certificate rule; every new connection checks anew.
    curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &SslKontext);

    if (OnSenden) OnSenden();
    GAufruf = &aufruf;
    const CURLcode rc = curl_easy_perform(c);
    GAufruf = nullptr;
    h->Zuletzt = std::chrono::steady_clock::now();
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);

    if (rc != CURLE_OK) {
      const QString detail = fehlerText[0] ? QString::fromUtf8(fehlerText) : QString::fromUtf8(curl_easy_strerror(rc));
      QString text;
      if (aufruf.ZuGross)
        text = QStringLiteral("Die Antwort des Servers überschreitet die Höchstgröße von %1 Bytes").arg(FMaxAnswerBytes);
      else if (aufruf.ZertifikatAbgelehnt)
        text = QStringLiteral("Serverzertifikat abgelehnt: %1 (Subject \"%2\")").arg(aufruf.Info.Fehler, aufruf.Info.Subject);
      else if (rc == CURLE_COULDNT_RESOLVE_HOST)
        text = QStringLiteral("Host not found: %1").arg(detail);
      else if (rc == CURLE_COULDNT_CONNECT) {
        long os = 0;
        curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &os);
        text = QStringLiteral("Could not connect: %1").arg(detail);
        if (os == ECONNREFUSED) text += QStringLiteral(" (Connection refused)");
      }
      else
        text = detail;
      // A broken connection must not be reused by the next call.
      {
        std::lock_guard<std::mutex> lock(FMutex);
        FHandles.erase(std::this_thread::get_id());
      }
      throw ERemotingTransportError(QStringLiteral("%1 (%2)").arg(text, url));
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (!LooksLikeEnvelope(aufruf.Antwort))
      throw ERemotingTransportError(
          QStringLiteral("HTTP-Fehler %1: die Antwort ist keine kivERP-Nachricht (%2)").arg(status).arg(url));
    if (OnEmpfangen) OnEmpfangen();
    return std::move(aufruf.Antwort);
  } catch (const std::exception &E) {
    GAufruf = nullptr;
    if (OnAusnahme) OnAusnahme(E);
    throw;
  }
}

bool IstLoopbackHost(const QString &AHost) {
  const QString h = AHost.toLower();
  if (h == QStringLiteral("localhost")) return true;
  const QByteArray b = h.toLatin1();
  in_addr v4{};
  if (inet_pton(AF_INET, b.constData(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, b.constData(), &v6) == 1) return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
  return false;
}

bool UrlErlaubt(const QString &AUrl, QString *AGrund) {
  auto nein = [&](const QString &AText) {
    if (AGrund) *AGrund = AText;
    return false;
  };
  const QString url = AUrl.trimmed();
  const QString lower = url.toLower();
  if (lower.startsWith(QStringLiteral("https://"))) {
    if (HostVon(url).isEmpty()) return nein(QStringLiteral("Die Serveradresse nennt keinen Host: %1").arg(AUrl));
    return true;
  }
  if (lower.startsWith(QStringLiteral("http://"))) {
    if (IstLoopbackHost(HostVon(url))) return true;
    return nein(QStringLiteral("Unverschlüsseltes http:// ist nur zu diesem Rechner (localhost) erlaubt; "
                               "bitte https:// verwenden: %1").arg(AUrl));
  }
  return nein(QStringLiteral("Die Serveradresse muss mit https:// beginnen: %1").arg(AUrl));
}

QByteArray PinBytes(const QString &APin) {
  QString t = APin.trimmed();
  if (t.startsWith(QStringLiteral("sha256//"), Qt::CaseInsensitive)) t = t.mid(8);
  if (t.isEmpty()) return {};
  const auto r = QByteArray::fromBase64Encoding(t.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!r || r.decoded.size() != SHA256_DIGEST_LENGTH) return {};
  return r.decoded;
}

QString PinText(const QByteArray &ASpkiSha256) {
  return QStringLiteral("sha256//") + QString::fromLatin1(ASpkiSha256.toBase64());
}

void SetCaBundleForTesting(const QString &AFile) {
  TCaSpeicher &s = CaSpeicher();
  std::lock_guard<std::mutex> lock(s.Mutex);
  s.TestDateiGesetzt = !AFile.isNull();
  s.TestDatei = AFile.isNull() ? QByteArray() : AFile.toLocal8Bit();
  if (s.Store) X509_STORE_free(s.Store); // contexts made with it keep their own reference
  s.Store = nullptr;
}

int CaStoreLoadsForTesting() {
  TCaSpeicher &s = CaSpeicher();
  std::lock_guard<std::mutex> lock(s.Mutex);
  return s.Ladungen;
}

} // namespace kivRemoting
