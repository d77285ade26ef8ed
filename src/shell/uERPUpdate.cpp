// The update offer and the installer: the checks of an offer, the signature over its manifest,
// the download over verified HTTPS and the start of the verified setup.
#include "shell/uERPUpdate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <curl/curl.h>
#include <elf.h>
#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/os/Paths.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Json.h"
#include "platform/rtl/SysUtils.h"
#include "shell/uERPVersion.h"

// Vets an update offer, downloads the setup it names and starts the downloaded file.
// DownloadAndVerify begins with ValidateUpdateInfo, which ties the offer's fields to a signed
// manifest; the transfer then hashes the bytes while writing them to a .part file, which gets its
// final name once size, digest and file header fit the offer. LaunchInstaller is a separate later
// step: it measures the file again through an open descriptor and executes that same descriptor.
// Host, key and platform come from ERPUpdateKonstanten, whose test override is shared state behind
// a mutex. Both steps report a failure as false plus a German message.
extern char **environ;

namespace {

// The largest setup an offer may announce: 512 MiB.
constexpr int64_t kUpdateMaxGroesse = 536870912;
// Counts requests, not redirects: with 4, three redirects are followed, and a fourth answer that
// is again a redirect ends the download.
constexpr int kUpdateMaxAnfragen = 4;
// Covers the connection phase only, 15 seconds per request; a stalled transfer is caught by the
// limit below.
constexpr long kUpdateVerbindenMs = 15000;
// A transfer that delivers no byte for this long is ended.
constexpr long kUpdateStilleSekunden = 600;

// Guards the optional returned by UpdateKonstantenTest. As a local static it is built on first
// use, so it does not depend on the initialisation order of other translation units.
QMutex &UpdateKonstantenSperre()
{
  static QMutex sperre;
  return sperre;
}

// The override of the built-in constants; an empty optional means the built-in ones apply. It
// hands out a bare reference, so callers hold UpdateKonstantenSperre for as long as they use it.
std::optional<TERPUpdateKonstanten> &UpdateKonstantenTest()
{
  static std::optional<TERPUpdateKonstanten> werte;
  return werte;
}

bool UpdateGleich(const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

QString UpdateHex(const unsigned char *ADaten, size_t ALaenge)
{
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(ADaten), qsizetype(ALaenge)).toHex());
}

bool UpdateWindowsProfil(const TERPUpdateKonstanten &K) { return K.Plattform == u"windows"; }

// Reads the manifest: nesting checked first; an object whose every object has each member name
// once (two parsers could otherwise read different values from the same signed text).
std::optional<TJson> UpdateManifestLesen(const QString &AText)
{
  // VerifyManifestSignature hashes the same UTF-8 conversion of the text, so the parser and the
  // signature see identical bytes.
  const QByteArray utf8 = AText.toUtf8();
  if (!JsonTiefeZulaessig(QByteArrayView(utf8)))
    return std::nullopt;
  bool doppelt = false;
  // A stack with one name set per open object, so equal names clash only within the same object:
  // {"a":{"b":1},"b":2} passes because the inner set is gone when the second "b" arrives,
  // {"a":1,"a":2} sets doppelt.
  std::vector<std::set<std::string>> namen;
  const TJson::parser_callback_t pruefer = [&](int, TJson::parse_event_t AEreignis, TJson &AWert) {
    switch (AEreignis) {
    case TJson::parse_event_t::object_start:
      namen.emplace_back();
      break;
    case TJson::parse_event_t::object_end:
      if (!namen.empty())
        namen.pop_back();
      break;
    case TJson::parse_event_t::key:
      if (!namen.empty() && AWert.is_string() && !namen.back().insert(AWert.get<std::string>()).second)
        doppelt = true;
      break;
    default:
      break;
    }
    // Returning false would merely drop the element and let the parse go on, so a duplicate is
    // remembered in doppelt and refused after the parse.
    return true;
  };
  TJson wert;
  try {
    // The last argument turns parse exceptions off: malformed text yields a discarded value,
    // tested below. The catch is left for other failures such as running out of memory.
    wert = TJson::parse(utf8.cbegin(), utf8.cend(), pruefer, false);
  } catch (...) {
    return std::nullopt;
  }
  if (wert.is_discarded() || doppelt || !wert.is_object())
    return std::nullopt;
  return wert;
}

// Unreadable text and a real 0 both come back as 0. ValidateUpdateInfo relies on this to treat 0
// as "no size given", as a valid size is at least 1.
int64_t UpdateZahl(const QString &AText)
{
  bool ok = false;
  const qlonglong n = AText.trimmed().toLongLong(&ok);
  return ok ? n : 0;
}

// Accepts one to four dot-separated groups of digits and fills the rest with 0: "3.2" becomes 3,
// 2, 0, 0, while "1..2" and "v1" fail. After a failure ATeile may be partly filled and must not be
// used.
bool UpdateVersionTeile(const QString &AText, quint64 (&ATeile)[4])
{
  const QStringList teile = AText.trimmed().split(u'.');
  if (teile.isEmpty() || teile.size() > 4)
    return false;
  for (int i = 0; i < 4; ++i)
    ATeile[i] = 0;
  for (int i = 0; i < teile.size(); ++i) {
    const QString &t = teile[i];
    // Nine digits at most keep the conversion below from overflowing. Empty text also ends here,
    // as split returns one empty part for it.
    if (t.isEmpty() || t.size() > 9)
      return false;
    for (QChar c : t)
      if (c < u'0' || c > u'9')
        return false;
    ATeile[i] = t.toULongLong();
  }
  return true;
}

// The name is appended to the download folder, so it must be a single path component. Characters
// forbidden in Windows names are refused on both platforms.
bool UpdateDateinameGueltig(const QString &AName, const QString &AEndung)
{
  if (AName.isEmpty() || AName != AName.trimmed() || AName == u"." || AName == u"..")
    return false;
  static const QString verboten = QStringLiteral("<>:\"/\\|?*");
  for (QChar c : AName)
    if (c.unicode() < 32 || c.unicode() == 127 || verboten.contains(c))
      return false;
  // The strict size comparison demands something before the ending: "a.run" passes, ".run" alone
  // does not.
  return AName.size() > AEndung.size() && AName.endsWith(AEndung, Qt::CaseInsensitive);
}

// Owns a curl URL handle for one scope. curl_url may return null, so users test H first; the
// struct must not be copied, because both copies would free the same handle.
struct UpdateCurlUrl {
  CURLU *H = curl_url();
  ~UpdateCurlUrl() { curl_url_cleanup(H); }
  // Copies the part and releases curl's string at once. A missing part and an error both give
  // empty text, so callers that must tell them apart pass ACode.
  QString Teil(CURLUPart ATeil, unsigned AFlags, CURLUcode *ACode = nullptr) const
  {
    char *wert = nullptr;
    const CURLUcode rc = curl_url_get(H, ATeil, &wert, AFlags);
    if (ACode)
      *ACode = rc;
    QString text = rc == CURLUE_OK && wert ? QString::fromUtf8(wert) : QString();
    curl_free(wert);
    return text;
  }
};

// The authority part of an absolute URL as written (before any decoding).
QString UpdateAutoritaet(const QString &AUrl)
{
  const int start = AUrl.indexOf(QStringLiteral("://"));
  if (start < 0)
    return QString();
  int ende = AUrl.size();
  for (QChar c : {QChar(u'/'), QChar(u'?'), QChar(u'#')}) {
    const int p = AUrl.indexOf(c, start + 3);
    if (p >= 0 && p < ende)
      ende = p;
  }
  return AUrl.mid(start + 3, ende - start - 3);
}

// A failure gives an empty array, which VerifyDigestSignature turns down through its 32-byte
// length check.
QByteArray UpdateSha256(const QByteArray &ADaten)
{
  unsigned char md[32];
  unsigned int laenge = 0;
  if (EVP_Digest(ADaten.constData(), size_t(ADaten.size()), md, &laenge, EVP_sha256(), nullptr) != 1)
    return QByteArray();
  return QByteArray(reinterpret_cast<const char *>(md), int(laenge));
}

// SHA-256 of everything readable from AFd from offset 0, as lower-case hex; empty on a fault.
QString UpdateSha256Deskriptor(int AFd, int64_t &AGelesen)
{
  AGelesen = 0;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    return QString();
  std::vector<char> puffer(1 << 20);
  off_t pos = 0;
  for (;;) {
    // pread takes an explicit position, so the result does not depend on the descriptor's own
    // offset, and that offset stays unchanged. An interrupted call is simply repeated at the same
    // position.
    const ssize_t n = pread(AFd, puffer.data(), puffer.size(), pos);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return QString();
    }
    if (n == 0)
      break;
    EVP_DigestUpdate(ctx.get(), puffer.data(), size_t(n));
    pos += n;
  }
  unsigned char md[32];
  unsigned int laenge = 0;
  if (EVP_DigestFinal_ex(ctx.get(), md, &laenge) != 1)
    return QString();
  // Set on success only; after a read fault AGelesen stays 0. The caller compares it with the
  // expected size in addition to the digest.
  AGelesen = pos;
  return UpdateHex(md, laenge);
}

// --- the transfer ---------------------------------------------------------------------------

struct UpdateTransfer {
  // Nothing in this struct is owned: DownloadAndVerify creates and releases the handle, the
  // descriptor and the hash. One instance serves every request of a download, with Bytes reset
  // before each.
  CURL *Curl = nullptr;
  int Fd = -1;
  EVP_MD_CTX *Hash = nullptr;
  int64_t Grenze = 0;
  int64_t Bytes = 0;
  // The three flags keep the reason for a stop, since curl reports a refused write or an aborted
  // callback only as a general code. DownloadAndVerify picks its message from them.
  bool ZuGross = false;
  bool SchreibFehler = false;
  bool Abgebrochen = false;
  // Both pointers must be set before the transfer starts, as the callbacks dereference them
  // without a null test. The functions they point to may be empty.
  const TERPUpdateProgress *Progress = nullptr;
  const TERPUpdateCancelled *Cancelled = nullptr;

  // The status is known once the response headers have arrived, which is before the first body
  // byte; until then it is 0 and the answer is false.
  bool Erfolgsantwort() const
  {
    long status = 0;
    curl_easy_getinfo(Curl, CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status <= 299;
  }
};

// curl's write callback: returning anything other than the offered byte count aborts the transfer.
// Returning n for a redirect body therefore discards it without an error, and the 0 returned below
// stops the download.
size_t UpdateSchreiben(char *ADaten, size_t AGroesse, size_t AAnzahl, void *AKontext)
{
  auto *t = static_cast<UpdateTransfer *>(AKontext);
  const size_t n = AGroesse * AAnzahl;
  // Bodies of redirects are not the setup.
  if (!t->Erfolgsantwort())
    return n;
  // Tested before writing, so the file never grows past the announced size. With a limit of 1000
  // and 900 bytes stored, a block of 200 is refused whole, not cut to 100.
  if (t->Bytes + int64_t(n) > t->Grenze) {
    t->ZuGross = true;
    return 0;
  }
  size_t geschrieben = 0;
  // write may take only part of a block, so the loop carries on from the bytes already stored.
  while (geschrieben < n) {
    const ssize_t w = write(t->Fd, ADaten + geschrieben, n - geschrieben);
    if (w < 0) {
      if (errno == EINTR)
        continue;
      t->SchreibFehler = true;
      return 0;
    }
    geschrieben += size_t(w);
  }
  // Hashed only after the whole block is in the file, so digest and Bytes describe what was
  // written. This also spares reading the file back after the transfer.
  EVP_DigestUpdate(t->Hash, ADaten, n);
  t->Bytes += int64_t(n);
  return n;
}

// curl calls this during connecting and waiting too, so a cancel takes effect before any data
// arrives. A result other than 0 aborts the transfer.
int UpdateFortschritt(void *AKontext, curl_off_t AGesamt, curl_off_t AEmpfangen, curl_off_t, curl_off_t)
{
  auto *t = static_cast<UpdateTransfer *>(AKontext);
  if (*t->Cancelled && (*t->Cancelled)()) {
    t->Abgebrochen = true;
    return 1;
  }
  // Bytes of a redirect's body are not reported as progress. AGesamt is 0 while the server has not
  // announced a length.
  if (*t->Progress && t->Erfolgsantwort())
    (*t->Progress)(int64_t(AGesamt), int64_t(AEmpfangen));
  return 0;
}

// The flag lives as long as the process, so several downloads, even from different threads, run
// curl's global initialisation once through it.
std::once_flag &UpdateCurlEinmal()
{
  static std::once_flag einmal;
  return einmal;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Constants

TERPUpdateKonstanten ERPUpdateKonstanten()
{
  {
    // The lock covers both the test and the copy, so a reset cannot fall between them. Callers get
    // a snapshot by value that later changes do not touch.
    QMutexLocker lock(&UpdateKonstantenSperre());
    if (UpdateKonstantenTest())
      return *UpdateKonstantenTest();
  }
  // The built-in values come from preprocessor macros. Port and CaDatei are not assigned here and
  // keep what the struct gives them.
  TERPUpdateKonstanten k;
  k.Host = QStringLiteral(KIV_UPDATE_HOST);
  k.AppId = QStringLiteral(KIV_UPDATE_APP_ID);
  k.KeyId = QStringLiteral(KIV_UPDATE_KEY_ID);
  k.PublicKeyHex = QStringLiteral(KIV_UPDATE_PUBLIC_KEY);
  k.Plattform = QStringLiteral(KIV_UPDATE_PLATFORM);
  return k;
}

// 128 hex digits are the 64 bytes of the public key's X and Y. Only the length is tested here;
// whether the text is usable hex shows at verification.
bool ERPUpdateVerfuegbar()
{
  const TERPUpdateKonstanten k = ERPUpdateKonstanten();
  return !k.Host.isEmpty() && !k.AppId.isEmpty() && !k.KeyId.isEmpty() && k.PublicKeyHex.size() == 128;
}

#if KIV_UPDATE_TESTNAHT
// Replaces the complete set, including port and CA file, for later calls of ERPUpdateKonstanten; a
// download already running keeps the copies it has taken.
void ERPUpdateKonstantenSetzen(const TERPUpdateKonstanten &AKonstanten)
{
  QMutexLocker lock(&UpdateKonstantenSperre());
  UpdateKonstantenTest() = AKonstanten;
}

void ERPUpdateKonstantenZuruecksetzen()
{
  QMutexLocker lock(&UpdateKonstantenSperre());
  UpdateKonstantenTest().reset();
}
#endif

// The text a Linux offer must carry as CpuArch. On processors other than these two, IstLinuxSetup
// accepts no file at all.
QString ERPUpdateEigeneArchitektur()
{
#if defined(__x86_64__)
  return QStringLiteral("x86_64");
#elif defined(__aarch64__)
  return QStringLiteral("aarch64");
#else
  return QStringLiteral("unbekannt");
#endif
}

// ---------------------------------------------------------------------------------------------
// Checks of an offer

TERPUpdateInstaller::TERPUpdateInstaller(TERPUpdateProgress AProgress, TERPUpdateCancelled ACancelled)
    : FProgress(std::move(AProgress)), FCancelled(std::move(ACancelled))
{
}

// Compares the parts as numbers from the left: "1.10" is newer than "1.9", and "1.2" equals
// "1.2.0", hence not newer. If either version is unreadable the answer is false, so no update
// takes place.
bool TERPUpdateInstaller::VersionNeuer(const QString &AAngeboten, const QString &ALaufend)
{
  quint64 a[4], l[4];
  if (!UpdateVersionTeile(AAngeboten, a) || !UpdateVersionTeile(ALaufend, l))
    return false;
  for (int i = 0; i < 4; ++i)
    if (a[i] != l[i])
      return a[i] > l[i];
  return false;
}

// Applied to the offer's own link and again to each redirect target. It demands https, the
// configured host and port, and a URL without user, password, options or fragment.
bool TERPUpdateInstaller::UpdateUrlErlaubt(const QString &AUrl)
{
  const QString url = AUrl.trimmed();
  if (url.isEmpty())
    return false;
  // The text goes to curl as a C string: an embedded NUL would end it early, and curl would judge
  // a shorter URL than the one given.
  for (QChar c : url)
    if (c.unicode() < 32)
      return false;
  const TERPUpdateKonstanten k = ERPUpdateKonstanten();
  if (k.Host.isEmpty())
    return false;
  // A percent-encoded host could be decoded to the allowed name by one reader and not by another.
  if (UpdateAutoritaet(url).contains(u'%'))
    return false;
  // Parsing with flags 0 guesses no scheme, so a text without one, such as "host/file", is refused
  // here.
  UpdateCurlUrl u;
  if (!u.H || curl_url_set(u.H, CURLUPART_URL, url.toUtf8().constData(), 0) != CURLUE_OK)
    return false;
  if (u.Teil(CURLUPART_SCHEME, 0) != u"https")
    return false;
  if (!UpdateGleich(u.Teil(CURLUPART_HOST, 0), k.Host))
    return false;
  if (u.Teil(CURLUPART_PORT, CURLU_DEFAULT_PORT) != QString::number(k.Port))
    return false;
  // The return code decides, not the text: only curl's specific "no such part" code passes, so any
  // other fault in reading the part refuses the URL as well.
  CURLUcode rc = CURLUE_OK;
  u.Teil(CURLUPART_USER, 0, &rc);
  if (rc != CURLUE_NO_USER)
    return false;
  u.Teil(CURLUPART_PASSWORD, 0, &rc);
  if (rc != CURLUE_NO_PASSWORD)
    return false;
  u.Teil(CURLUPART_OPTIONS, 0, &rc);
  if (rc != CURLUE_NO_OPTIONS)
    return false;
  u.Teil(CURLUPART_FRAGMENT, 0, &rc);
  return rc == CURLUE_NO_FRAGMENT;
}

// Turns a Location value into an absolute URL, or empty text if it is unusable. The target is not
// judged here; the caller passes the result to UpdateUrlErlaubt.
QString TERPUpdateInstaller::LocationAufloesen(const QString &ABasis, const QString &ALocation)
{
  const QString ort = ALocation.trimmed();
  if (ort.isEmpty())
    return QString();
  for (QChar c : ort)
    if (c.unicode() < 32)
      return QString();
  UpdateCurlUrl u;
  if (!u.H || curl_url_set(u.H, CURLUPART_URL, ABasis.toUtf8().constData(), 0) != CURLUE_OK)
    return QString();
  if (curl_url_set(u.H, CURLUPART_URL, ort.toUtf8().constData(), 0) != CURLUE_OK)
    return QString();
  return u.Teil(CURLUPART_URL, 0);
}

// Tests the form only: nesting, unique member names and an object at the top. Contents and
// signature are the business of ValidateUpdateInfo.
bool TERPUpdateInstaller::ManifestGueltig(const QString &AManifestText)
{
  return UpdateManifestLesen(AManifestText).has_value();
}

// Stricter than Qt's decoder: exactly one spelling is accepted for given bytes, apart from
// surrounding white space. ADaten is cleared first, so it is empty after a failure.
bool TERPUpdateInstaller::Base64Streng(const QString &AText, QByteArray &ADaten)
{
  ADaten.clear();
  const QString text = AText.trimmed();
  if (text.isEmpty() || text.size() % 4 != 0)
    return false;
  int fuell = 0;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    const bool alphabet = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                          c == u'+' || c == u'/';
    if (c == u'=') {
      ++fuell;
      continue;
    }
    // Padding only at the very end.
    if (!alphabet || fuell > 0)
      return false;
  }
  // Four characters carry at least one byte, so two padding signs are the maximum; "A===" has a
  // valid length but fails here.
  if (fuell > 2)
    return false;
  const auto ergebnis =
      QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!ergebnis)
    return false;
  // Non-canonical encodings (bits left over in the last character) are refused as well.
  if (QString::fromLatin1(ergebnis.decoded.toBase64()) != text)
    return false;
  // "QQ==" gets this far and yields the byte 0x41. "QR==" decodes to the same byte but encodes
  // back to "QQ==", so it was refused above.
  ADaten = ergebnis.decoded;
  return true;
}

// Takes the raw forms: a finished SHA-256 digest, the signature as r followed by s, and the key as
// X followed by Y, each number 32 bytes big-endian. They are converted to OpenSSL's forms; an
// OpenSSL failure on the way counts as an invalid signature.
bool TERPUpdateInstaller::VerifyDigestSignature(const QByteArray &ADigest, const QByteArray &ASignaturRS,
                                                const QByteArray &APublicXY)
{
  if (ADigest.size() != 32 || ASignaturRS.size() != 64 || APublicXY.size() != 64)
    return false;
  bool ok = false;
  // Every pointer starts as null, so the common release block at the end works from whatever step
  // was reached; these free functions accept null.
  EVP_PKEY *schluessel = nullptr;
  EVP_PKEY_CTX *aus = nullptr;
  EVP_PKEY_CTX *pruef = nullptr;
  OSSL_PARAM_BLD *bld = nullptr;
  OSSL_PARAM *params = nullptr;
  ECDSA_SIG *sig = nullptr;
  unsigned char *der = nullptr;
  try {
    // 0x04 marks an uncompressed curve point, making 65 bytes in all, the form OpenSSL expects for
    // the public key.
    QByteArray punkt(1, char(0x04));
    punkt += APublicXY;
    bld = OSSL_PARAM_BLD_new();
    if (bld && OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) == 1 &&
        OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, punkt.constData(), size_t(punkt.size())) == 1)
      params = OSSL_PARAM_BLD_to_param(bld);
    aus = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    if (params && aus && EVP_PKEY_fromdata_init(aus) == 1 &&
        EVP_PKEY_fromdata(aus, &schluessel, EVP_PKEY_PUBLIC_KEY, params) == 1 && schluessel) {
      sig = ECDSA_SIG_new();
      BIGNUM *r = BN_bin2bn(reinterpret_cast<const unsigned char *>(ASignaturRS.constData()), 32, nullptr);
      BIGNUM *s = BN_bin2bn(reinterpret_cast<const unsigned char *>(ASignaturRS.constData()) + 32, 32, nullptr);
      // On success sig takes over r and s, and freeing sig frees them. The else branch releases
      // them itself because the hand-over did not happen there.
      if (sig && r && s && ECDSA_SIG_set0(sig, r, s) == 1) {
        // EVP_PKEY_verify expects the DER form of the signature, not the raw 64 bytes. With der
        // null on entry, the encoder allocates the buffer, which is released at the end.
        const int derLaenge = i2d_ECDSA_SIG(sig, &der);
        pruef = EVP_PKEY_CTX_new(schluessel, nullptr);
        ok = derLaenge > 0 && pruef && EVP_PKEY_verify_init(pruef) == 1 &&
             EVP_PKEY_verify(pruef, der, size_t(derLaenge), reinterpret_cast<const unsigned char *>(ADigest.constData()),
                             size_t(ADigest.size())) == 1;
      } else {
        BN_free(r);
        BN_free(s);
      }
    }
  } catch (...) {
    ok = false;
  }
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  EVP_PKEY_CTX_free(pruef);
  EVP_PKEY_free(schluessel);
  EVP_PKEY_CTX_free(aus);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  return ok;
}

// The signature covers the manifest text exactly as received, without trimming or re-formatting,
// so even one changed blank makes it fail. Exceptions count as an invalid signature.
bool TERPUpdateInstaller::VerifyManifestSignature(const QString &AManifestText, const QString &ASignatureBase64)
{
  try {
    QByteArray signatur;
    if (!Base64Streng(ASignatureBase64, signatur) || signatur.size() != 64)
      return false;
    const TERPUpdateKonstanten k = ERPUpdateKonstanten();
    if (k.PublicKeyHex.size() != 128)
      return false;
    for (QChar c : k.PublicKeyHex)
      if (!c.isDigit() && !(c.toLower() >= u'a' && c.toLower() <= u'f'))
        return false;
    const QByteArray schluessel = QByteArray::fromHex(k.PublicKeyHex.toLatin1());
    return VerifyDigestSignature(UpdateSha256(AManifestText.toUtf8()), signatur, schluessel);
  } catch (...) {
    return false;
  }
}

// Runs before any network request and stops at the first failed check, with its message in
// AErrorText; on success that text is empty. The fields are compared with the manifest first, and
// the signature over that same manifest text comes last.
bool TERPUpdateInstaller::ValidateUpdateInfo(const TERPUpdateInfo &AUpdateInfo, QString &AErrorText)
{
  AErrorText.clear();
  const TERPUpdateInfo &i = AUpdateInfo;
  const TERPUpdateKonstanten k = ERPUpdateKonstanten();
  const bool windows = UpdateWindowsProfil(k);
  const auto fehler = [&AErrorText](const char *AText) {
    AErrorText = QString::fromUtf8(AText);
    return false;
  };
  if (!i.UpdateAvailable)
    return fehler("Die Updateinformation enthält keine neue Version.");
  // No way back to an older version, whatever the offer says.
  if (!VersionNeuer(i.LatestVersion, ProgrammVersion()))
    return fehler("Die angebotene Version ist nicht neuer als die laufende.");
  if (!UpdateGleich(i.PlatformOs, windows ? QStringLiteral("windows") : QStringLiteral("linux")) ||
      !UpdateGleich(i.ArtifactType, QStringLiteral("setup")))
    return fehler(windows ? "Das angebotene Update ist kein Windows-Setup." : "Das angebotene Update ist kein Linux-Setup.");
  // A Windows offer has to be x86 whatever this program was built for, while a Linux offer must
  // match the running build.
  if (!UpdateGleich(i.CpuArch, windows ? QStringLiteral("x86") : ERPUpdateEigeneArchitektur()))
    return fehler("Das angebotene Setup passt nicht zur kivERP-Architektur.");
  if (!UpdateDateinameGueltig(i.FileName, windows ? QStringLiteral(".exe") : QStringLiteral(".run")))
    return fehler("Der Dateiname des Updates ist ungültig.");
  // FileSize later becomes the transfer's byte limit, so this range also bounds what a download
  // may write to disk.
  if (i.FileSize < 1 || i.FileSize > kUpdateMaxGroesse)
    return fehler("Die gemeldete Größe des Updates ist ungültig.");
  bool hex = i.ChecksumSha256.size() == 64;
  // isDigit also accepts digits of other scripts; the test for codes below 128 rules them out.
  for (QChar c : i.ChecksumSha256)
    hex = hex && (c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f')) && c.unicode() < 128;
  if (!hex)
    return fehler("Für das Update fehlt eine gültige SHA-256-Prüfsumme.");
  // The algorithm name must match exactly, including case, unlike the key id. An empty configured
  // key id is refused first, or an offer with an empty id would match it.
  if (i.SignatureAlgorithm != u"ecdsa-p256-sha256" || k.KeyId.isEmpty() || !UpdateGleich(i.SigningKeyId, k.KeyId))
    return fehler("Das Update wurde nicht mit dem erwarteten Freigabeschlüssel signiert.");
  if (!UpdateUrlErlaubt(i.DownloadPageUrl))
    return fehler("Der Update-Download stammt nicht vom freigegebenen Velmaro-Server.");
  const std::optional<TJson> manifest = UpdateManifestLesen(i.UpdateManifestText);
  if (!manifest)
    return fehler("Das signierte Update-Manifest ist ungültig.");
  const auto m = [&manifest](const char *AName) { return JsonMemberText(*manifest, QString::fromLatin1(AName)); };
  // "package_size_bytes" is consulted only when "file_size_bytes" is missing, unreadable or 0.
  int64_t groesse = UpdateZahl(m("file_size_bytes"));
  if (groesse == 0)
    groesse = UpdateZahl(m("package_size_bytes"));
  // Binds the offer's fields to the signed text. Versions are compared as text here, so "1.2"
  // against "1.2.0" is a mismatch although VersionNeuer sees them as equal. The download URL is
  // not among the fields; the content is bound through size and checksum.
  const bool gleich = !k.AppId.isEmpty() && UpdateGleich(m("application_guid"), k.AppId) &&
                      UpdateGleich(m("version"), i.LatestVersion) && UpdateGleich(m("release_channel"), i.ReleaseChannel) &&
                      UpdateGleich(m("artifact_type"), i.ArtifactType) && UpdateGleich(m("platform_os"), i.PlatformOs) &&
                      UpdateGleich(m("cpu_arch"), i.CpuArch) && UpdateGleich(m("file_name"), i.FileName) &&
                      groesse == i.FileSize && UpdateGleich(m("checksum_sha256"), i.ChecksumSha256) &&
                      UpdateGleich(m("signature_algorithm"), i.SignatureAlgorithm) &&
                      UpdateGleich(m("signing_key_id"), i.SigningKeyId);
  if (!gleich)
    return fehler("Die Update-Metadaten stimmen nicht mit dem signierten Manifest überein.");
  // The comparison above gains its weight only from this step, which shows that the manifest text
  // itself was signed with the configured key.
  if (!VerifyManifestSignature(i.UpdateManifestText, i.UpdateManifestSignature))
    return fehler("Die Signatur des Update-Manifests ist ungültig.");
  return true;
}

// ---------------------------------------------------------------------------------------------
// Setup file checks

bool TERPUpdateInstaller::IstWindowsSetup(const QString &AFileName)
{
  QFile f(AFileName);
  if (!f.open(QIODevice::ReadOnly))
    return false;
  const int64_t groesse = f.size();
  if (groesse < 256)
    return false;
  const QByteArray kopf = f.read(64);
  if (kopf.size() < 64 || kopf[0] != 'M' || kopf[1] != 'Z')
    return false;
  const auto *b = reinterpret_cast<const unsigned char *>(kopf.constData());
  // The little-endian offset of the PE header: bytes 80 00 00 00 (hex) give 128. Widening each
  // byte to 64 bits before the shift keeps a high top byte from turning the value negative.
  const int64_t pe = int64_t(b[60]) | int64_t(b[61]) << 8 | int64_t(b[62]) << 16 | int64_t(b[63]) << 24;
  // Six bytes must still fit at the offset, four of signature and two of machine type. An offset
  // below 64 would point into the leading header just read.
  if (pe < 64 || pe > groesse - 6 || !f.seek(pe))
    return false;
  const QByteArray sig = f.read(6);
  if (sig.size() != 6 || sig.left(4) != QByteArray("PE\0\0", 4))
    return false;
  // The casts to uchar matter because char may be signed, and a byte above 127 would otherwise
  // fill the upper bits. Bytes 4C 01 give 0x014C.
  const int maschine = int(uchar(sig[4])) | int(uchar(sig[5])) << 8;
  return maschine == 0x014C;
}

// Judges the first 20 bytes of the ELF header: 16 identification bytes, then file type and
// machine. O_NOFOLLOW makes a symbolic link at the end of the path fail, and a shorter file fails
// through the byte count.
bool TERPUpdateInstaller::IstLinuxSetup(const QString &AFileName)
{
  const int fd = open(QFile::encodeName(AFileName).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return false;
  unsigned char kopf[20];
  const ssize_t n = pread(fd, kopf, sizeof kopf, 0);
  close(fd);
  if (n != ssize_t(sizeof kopf))
    return false;
  if (std::memcmp(kopf, ELFMAG, SELFMAG) != 0 || kopf[EI_CLASS] != ELFCLASS64 || kopf[EI_DATA] != ELFDATA2LSB)
    return false;
  // Low byte first is correct here because little-endian data was required just above.
  const int typ = kopf[16] | kopf[17] << 8;
  const int maschine = kopf[18] | kopf[19] << 8;
#if defined(__x86_64__)
  const int eigene = EM_X86_64;
#elif defined(__aarch64__)
  const int eigene = EM_AARCH64;
#else
  // Two bytes never combine to -1, so on other processors no file passes.
  const int eigene = -1;
#endif
  // ET_DYN counts as well, since position-independent executables carry that type.
  return (typ == ET_EXEC || typ == ET_DYN) && maschine == eigene;
}

// ---------------------------------------------------------------------------------------------
// Download

QString TERPUpdateInstaller::DownloadOrdner()
{
  QString basis;
  try {
    basis = ProgramTempFolder();
  } catch (...) {
    return QString();
  }
  const QString ordner = basis + QStringLiteral("/Updates");
  const QByteArray pfad = QFile::encodeName(ordner);
  // An existing folder is no error at this point; the checks below decide whether it may be used.
  if (mkdir(pfad.constData(), 0700) != 0 && errno != EEXIST)
    return QString();
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link to a folder is refused. The folder must
  // also belong to the current user.
  if (lstat(pfad.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
    return QString();
  // mkdir's mode is reduced by the umask, and an older folder may have other rights, so the mode
  // is brought to exactly 0700.
  if ((st.st_mode & 07777) != 0700 && chmod(pfad.constData(), 0700) != 0)
    return QString();
  return ordner;
}

// Blocks until the transfer ends and runs both callbacks on the calling thread. AInstallerFileName
// is filled on success only; a failure after the .part file was created removes that file again.
bool TERPUpdateInstaller::DownloadAndVerify(const TERPUpdateInfo &AUpdateInfo, QString &AInstallerFileName,
                                            QString &AErrorText)
{
  AInstallerFileName.clear();
  AErrorText.clear();
  if (!ValidateUpdateInfo(AUpdateInfo, AErrorText))
    return false;
  if (FCancelled && FCancelled()) {
    AErrorText = QStringLiteral("Der Update-Download wurde abgebrochen.");
    return false;
  }
  const TERPUpdateKonstanten k = ERPUpdateKonstanten();
  const QString ordner = DownloadOrdner();
  if (ordner.isEmpty()) {
    AErrorText = QStringLiteral("Der Update-Ordner ist nicht sicher verwendbar.");
    return false;
  }
  const QString ziel = ordner + u'/' + AUpdateInfo.FileName;
  const QByteArray teilName = QFile::encodeName(AUpdateInfo.FileName + QStringLiteral(".part"));
  const QByteArray zielName = QFile::encodeName(AUpdateInfo.FileName);

  // Create, rename and delete use names relative to this descriptor, so they all act in the same
  // folder even if its path comes to mean another one meanwhile.
  const int dirFd = open(QFile::encodeName(ordner).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) {
    AErrorText = QStringLiteral("Der Update-Ordner ist nicht sicher verwendbar.");
    return false;
  }
  // A .part file left by an interrupted run would make the exclusive creation below fail.
  unlinkat(dirFd, teilName.constData(), 0);
  const int fd = openat(dirFd, teilName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) {
    close(dirFd);
    AErrorText = QStringLiteral("Die Update-Datei konnte nicht angelegt werden.");
    return false;
  }
  // The umask may have taken bits from the creation mode; the owner's execute right is needed when
  // the setup is started.
  fchmod(fd, 0700);

  std::call_once(UpdateCurlEinmal(), [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL *curl = curl_easy_init();
  EVP_MD_CTX *hash = EVP_MD_CTX_new();
  UpdateTransfer t;
  t.Curl = curl;
  t.Fd = fd;
  t.Hash = hash;
  t.Grenze = AUpdateInfo.FileSize;
  t.Progress = &FProgress;
  t.Cancelled = &FCancelled;

  QString fehler;
  // From here on failures are collected in ok and fehler instead of returning, so that every path
  // reaches the release of handle, hash and descriptors below.
  bool ok = curl && hash;
  if (!ok)
    fehler = QStringLiteral("Der Update-Download konnte nicht vorbereitet werden.");
  if (ok) {
    const QByteArray agent = ("kivERP Update/" + AUpdateInfo.LatestVersion).toUtf8();
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // curl must not follow redirects by itself: the loop below does it, so each target passes
    // UpdateUrlErlaubt before it is contacted.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 makes curl require that the certificate names the requested host, in addition to
    // the chain check above.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps curl from using signals for timeouts, which would interfere with a program running
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NETRC, long(CURL_NETRC_IGNORED));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kUpdateVerbindenMs);
    // Works together with the time below: a rate under 1 byte per second for 600 seconds ends the
    // transfer.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kUpdateStilleSekunden);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, UpdateSchreiben);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, UpdateFortschritt);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    // curl leaves the progress callback off by default; without this line neither progress nor
    // cancelling during the transfer would work.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    const QByteArray ca = QFile::encodeName(k.CaDatei);
    if (!k.CaDatei.isEmpty())
      curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());

    QString url = AUpdateInfo.DownloadPageUrl.trimmed();
    for (int anfrage = 1; ok; ++anfrage) {
      // Each request starts with an empty file, offset 0 and a fresh digest, so the result
      // describes the last response alone.
      if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0 || EVP_DigestInit_ex(hash, EVP_sha256(), nullptr) != 1) {
        ok = false;
        fehler = QStringLiteral("Die Update-Datei konnte nicht geschrieben werden.");
        break;
      }
      t.Bytes = 0;
      const QByteArray urlBytes = url.toUtf8();
      curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
      const CURLcode rc = curl_easy_perform(curl);
      if (rc != CURLE_OK) {
        ok = false;
        // A cancel, an oversized body or a failed write made the callback stop curl, so its own
        // error text would mislead; that text is used only when none of the flags is set.
        if (t.Abgebrochen)
          fehler = QStringLiteral("Der Update-Download wurde abgebrochen.");
        else if (t.ZuGross)
          fehler = QStringLiteral("Die heruntergeladene Dateigröße stimmt nicht mit dem Manifest überein.");
        else if (t.SchreibFehler)
          fehler = QStringLiteral("Die Update-Datei konnte nicht geschrieben werden.");
        else
          fehler = Format(QStringLiteral("Der Update-Download ist fehlgeschlagen: %s"),
                          {QString::fromUtf8(curl_easy_strerror(rc))});
        break;
      }
      long status = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      if (status >= 200 && status <= 299)
        break;
      if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) {
        ok = false;
        fehler = Format(QStringLiteral("Der Velmaro-Server antwortete mit HTTP %d."), {int(status)});
        break;
      }
      if (anfrage >= kUpdateMaxAnfragen) {
        ok = false;
        fehler = QStringLiteral("Der Update-Download enthält zu viele Weiterleitungen.");
        break;
      }
      struct curl_header *kopf = nullptr;
      QString ort;
      // Index 0 is the first such header, and -1 selects the last request on the handle. The value
      // belongs to the handle and is copied before the next request; without the header, ort stays
      // empty and the redirect is refused below.
      if (curl_easy_header(curl, "Location", 0, CURLH_HEADER, -1, &kopf) == CURLHE_OK && kopf)
        ort = QString::fromUtf8(kopf->value);
      const QString naechste = LocationAufloesen(url, ort);
      if (naechste.isEmpty() || !UpdateUrlErlaubt(naechste)) {
        ok = false;
        fehler = QStringLiteral("Der Update-Download wurde auf einen nicht freigegebenen Server umgeleitet.");
        break;
      }
      url = naechste;
    }
  }
  unsigned char md[32];
  unsigned int mdLaenge = 0;
  if (ok && EVP_DigestFinal_ex(hash, md, &mdLaenge) != 1)
    ok = false;
  if (curl)
    curl_easy_cleanup(curl);
  EVP_MD_CTX_free(hash);
  // The content is forced to disk before the file gets its final name, so that name does not stand
  // for data still waiting to be written.
  if (ok && fsync(fd) != 0) {
    ok = false;
    fehler = QStringLiteral("Die Update-Datei konnte nicht geschrieben werden.");
  }
  close(fd);

  // Catches a cancel that came after curl's last progress call.
  if (ok && FCancelled && FCancelled()) {
    ok = false;
    fehler = QStringLiteral("Der Update-Download wurde abgebrochen.");
  }
  // Only too few bytes can show up here, since UpdateSchreiben has already stopped any excess.
  if (ok && t.Bytes != AUpdateInfo.FileSize) {
    ok = false;
    fehler = QStringLiteral("Die heruntergeladene Dateigröße stimmt nicht mit dem Manifest überein.");
  }
  if (ok && UpdateHex(md, mdLaenge).compare(AUpdateInfo.ChecksumSha256, Qt::CaseInsensitive) != 0) {
    ok = false;
    fehler = QStringLiteral("Die SHA-256-Prüfsumme des Downloads ist ungültig.");
  }
  if (ok) {
    const QString teil = ordner + u'/' + AUpdateInfo.FileName + QStringLiteral(".part");
    const bool setup = UpdateWindowsProfil(k) ? IstWindowsSetup(teil) : IstLinuxSetup(teil);
    if (!setup) {
      ok = false;
      fehler = UpdateWindowsProfil(k) ? QStringLiteral("Die heruntergeladene Datei ist kein gültiges Windows-Setup.")
                                      : QStringLiteral("Die heruntergeladene Datei ist kein gültiges Linux-Setup.");
    }
  }
  // Within one folder the rename is a single step that replaces an earlier setup of the same name;
  // until then the final name does not show the new file.
  if (ok && renameat(dirFd, teilName.constData(), dirFd, zielName.constData()) != 0) {
    ok = false;
    fehler = QStringLiteral("Die Update-Datei konnte nicht geschrieben werden.");
  }
  if (!ok)
    unlinkat(dirFd, teilName.constData(), 0);
  close(dirFd);
  if (!ok) {
    AErrorText = fehler;
    return false;
  }
  AInstallerFileName = ziel;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Starting the setup

QString TERPUpdateInstaller::BuildInstallerParameters(const QString &AApplicationFileName)
{
  QString ordner = QFileInfo(AApplicationFileName).absolutePath();
  // A backslash left before the closing quote of /DIR could be read as escaping it. The size test
  // keeps a bare root "/" intact.
  while (ordner.size() > 1 && (ordner.endsWith(u'/') || ordner.endsWith(u'\\')))
    ordner.chop(1);
  // A quote inside the path would end the /DIR value early and turn the rest into further
  // switches.
  if (ordner.contains(u'"'))
    throw Exception(QStringLiteral("Der Installationspfad enthält ungültige Zeichen."));
  QString lokal = qEnvironmentVariable("LOCALAPPDATA").trimmed();
  if (lokal.isEmpty())
    lokal = QDir::homePath() + QStringLiteral("/AppData/Local");
  // The slash at the end of both sides makes the comparison respect folder borders:
  // ".../Programs2/" does not count as lying in ".../Programs/".
  const QString programme = QFileInfo(lokal + QStringLiteral("/Programs")).absoluteFilePath() + u'/';
  const QString schalter =
      (ordner + u'/').startsWith(programme, Qt::CaseInsensitive) ? QStringLiteral("/CURRENTUSER") : QStringLiteral("/ALLUSERS");
  return schalter + QStringLiteral(" /DIR=\"") + ordner + QStringLiteral("\"") +
         QStringLiteral(" /SILENT /SP- /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS") +
         QStringLiteral(" /RESTARTAPPLICATIONS /KIVERPUPDATE=1") + QStringLiteral(" /KIVERPPID=") +
         QString::number(qint64(getpid()));
}

// Each entry reaches the setup as an argument of its own, so paths need no quoting. The scope is
// "user" when the program lies below the local data folder, compared with case, unlike the Windows
// variant.
QStringList TERPUpdateInstaller::LinuxInstallerArgumente(const QString &AApplicationFileName)
{
  const QString ordner = QFileInfo(AApplicationFileName).absolutePath();
  const QString daten = QFileInfo(LocalDataFolder()).absoluteFilePath() + u'/';
  const bool benutzer = (ordner + u'/').startsWith(daten);
  return {QStringLiteral("--kiverp-update=1"), QStringLiteral("--kiverp-pid=") + QString::number(qint64(getpid())),
          QStringLiteral("--dir=") + ordner,
          benutzer ? QStringLiteral("--scope=user") : QStringLiteral("--scope=system")};
}

// True means that the setup's program image was started, not that the installation succeeded. The
// file is checked afresh, as time may have passed since the download.
bool TERPUpdateInstaller::LaunchInstaller(const TERPPendingUpdate &AInstaller, const QString &AApplicationFileName,
                                          QString &AErrorText)
{
  AErrorText.clear();
  const TERPUpdateKonstanten k = ERPUpdateKonstanten();
  if (UpdateWindowsProfil(k)) {
    // A Windows setup cannot run here.
    AErrorText = QStringLiteral("Das Update-Setup konnte nicht gestartet werden.");
    return false;
  }
  const QString geaendert = QStringLiteral("Das Update-Setup wurde nach der Prüfung verändert.");
  const int fd = open(QFile::encodeName(AInstaller.Pfad).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file is reported as not found; other open errors, such as a symbolic link in
    // its place, count as a change.
    AErrorText = errno == ENOENT ? QStringLiteral("Das geprüfte Update-Setup wurde nicht gefunden.") : geaendert;
    return false;
  }
  struct stat st {};
  int64_t gelesen = 0;
  // The && order puts the cheap tests before the hashing and ensures that gelesen is read only
  // after UpdateSha256Deskriptor has set it. Write permission for group or others counts as a
  // change too.
  const bool unveraendert = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() &&
                            (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && int64_t(st.st_size) == AInstaller.Groesse &&
                            UpdateSha256Deskriptor(fd, gelesen).compare(AInstaller.Sha256, Qt::CaseInsensitive) == 0 &&
                            gelesen == AInstaller.Groesse;
  if (!unveraendert) {
    close(fd);
    AErrorText = geaendert;
    return false;
  }

  // Everything the child needs is prepared before the fork: after it, only calls that are safe
  // in a child of a threaded process.
  QStringList argumente = LinuxInstallerArgumente(AApplicationFileName);
  argumente.prepend(QFileInfo(AInstaller.Pfad).fileName());
  // texte owns the bytes and argv merely points into them, so texte must stay unchanged until the
  // fork.
  std::vector<QByteArray> texte;
  for (const QString &a : argumente)
    texte.push_back(a.toLocal8Bit());
  std::vector<char *> argv;
  for (QByteArray &t : texte)
    argv.push_back(t.data());
  argv.push_back(nullptr);

  int rohr[2];
  // Both ends close on a successful exec, which makes the pipe the start signal: end of file means
  // the setup runs, while a received errno means it does not.
  if (pipe2(rohr, O_CLOEXEC) != 0) {
    close(fd);
    AErrorText = QStringLiteral("Das Update-Setup konnte nicht gestartet werden.");
    return false;
  }
  const pid_t kind = fork();
  if (kind == 0) {
    // A session of its own, and a grandchild so that the setup outlives this process unreaped.
    close(rohr[0]);
    setsid();
    const pid_t enkel = fork();
    if (enkel == 0) {
      // The setup inherits no descriptor of the client beyond the standard three.
      close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
      // Executes the very descriptor that was hashed, so a file placed under the same name since
      // then is not started. The descriptor closes on exec, which suits an ELF binary but not a
      // "#!" script. The call returns only on failure.
      fexecve(fd, argv.data(), environ);
      const int e = errno;
      (void)!write(rohr[1], &e, sizeof e);
      // _exit skips exit handlers and the flushing of stream buffers, both of which were copied
      // from the parent process.
      _exit(127);
    }
    if (enkel < 0) {
      const int e = errno;
      (void)!write(rohr[1], &e, sizeof e);
    }
    // The child ends at once: the parent's waitpid returns quickly, and the grandchild passes to
    // the system's reaper.
    _exit(0);
  }
  // With its own write end still open, the parent would never see end of file and would hang in
  // the read below.
  close(rohr[1]);
  close(fd);
  bool gestartet = kind > 0;
  if (gestartet) {
    int status = 0;
    while (waitpid(kind, &status, 0) < 0 && errno == EINTR) {
    }
    int e = 0;
    ssize_t n;
    // Waits until the exec closes the pipe or an errno arrives. Only whether bytes came matters;
    // the number itself is not used.
    while ((n = read(rohr[0], &e, sizeof e)) < 0 && errno == EINTR) {
    }
    gestartet = n == 0;
  }
  close(rohr[0]);
  if (!gestartet) {
    AErrorText = QStringLiteral("Das Update-Setup konnte nicht gestartet werden.");
    return false;
  }
  return true;
}
