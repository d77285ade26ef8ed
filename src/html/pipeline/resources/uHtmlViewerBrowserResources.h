#pragma once
// The viewer's resource loader: images, style sheets and other sub-resources of shown HTML.
//
// Only http and https reach the network, and only when the caller passes the message's
// remote-content permission; data: URLs are decoded here for images and never sent anywhere;
// local files are read only under roots that client code registered. Every redirect hop is
// checked again (scheme, permission, no https-to-http step, host), hosts that resolve to the
// user's own machine or network are refused unless a setting allows them, and the checked
// address is the one connected to. Responses are bounded in size per kind and in time, kept
// in a memory cache with HTTP freshness, revalidation and Vary, and one cookie jar serves all
// requests.
#include "html/pipeline/resources/uHtmlViewerCookieJar.h"
#include "html/pipeline/resources/uHtmlViewerDownloadNames.h"
#include "html/pipeline/resources/uHtmlViewerHttpCache.h"
#include "platform/rtl/Exception.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace kivHtml {

KIV_DECLARE_EXCEPTION(EHtmlBrowserHttpError, Exception)

enum class THtmlBrowserResourceKind : int {
  hbrkDocument = 0,
  hbrkStylesheet = 1,
  hbrkText = 2,
  hbrkImage = 3,
  hbrkBinary = 4,
};

using THtmlBrowserCancelQuery = std::function<bool()>;
bool IsFetchCancelled(const THtmlBrowserCancelQuery &AShouldCancel);

// What the shown message allows. There is deliberately no default: every caller states the
// message's remote-content setting. Style sheets and CSS url() images are remote content too.
struct THtmlBrowserFetchPolicy {
  explicit THtmlBrowserFetchPolicy(bool AAllowRemote) : AllowRemote(AAllowRemote) {}
  bool AllowRemote;
};

struct THtmlBrowserLoaderSettings {
  // Hosts on loopback, private, link-local, shared and multicast addresses (intranet, tests).
  bool AllowPrivateHosts = false;
  // A CA bundle in place of the system store; only tests set it.
  QString CaFileForTesting;
  // "host:port" entries that pass the host rule although private; only tests set them, to let a
  // first hop through to loopback and see a later hop refused.
  QStringList HostsAllowedForTesting;
  int ConnectTimeoutMs = 15000;
  int SilenceSeconds = 30;      // a response that sends nothing for this long fails
  int TotalTimeoutMs = 120000;  // all hops of one request together
};

inline constexpr int kBrowserMaxRedirects = 5;
inline constexpr int kBrowserMaxIdleClients = 16;

int64_t ResourceKindByteCap(THtmlBrowserResourceKind AKind);
QString DefaultAcceptHeader(THtmlBrowserResourceKind AKind);
QString BuildCacheKey(const QString &AUrl, THtmlBrowserResourceKind AKind, const QString &AAccept);
// The scheme rule: http(s) and file: and bare paths pass (they are checked further), data: only
// for images; javascript:, mailto:, cid:, about: and every other scheme never.
bool IsFetchableUrl(const QString &AUrl, THtmlBrowserResourceKind AKind);
QString MimeTypeFromExtension(const QString &APath);
// Restricts a file the loader made to its owner (mode 0600).
bool ProtectPrivateFile(const QString &APath);
// True for loopback, private, link-local, shared (100.64/10), multicast, unspecified and
// reserved addresses, also inside IPv4-mapped IPv6 ones. False for text that is no address.
bool IsBlockedHostAddress(const QString &AAddress);

// --- cookie store ------------------------------------------------------------------------------
// The store file holds session secrets: it and every temporary file have mode 0600, its folder is
// made with 0700, and a store that is a symbolic link, not a regular file, not the user's or
// writable by others is neither loaded nor replaced. No path is configured by default; a caller
// that wants persistence takes DefaultCookieStorePath(), never a path from a mail or a server.
inline constexpr int64_t kCookieStoreMaxBytes = 1048576;
inline constexpr int kCookieStoreMaxCookies = 3300;
inline constexpr int kCookieTextMaxUnits = 65536;

bool IsValidCookieText(const QString &AText, bool AEmptyAllowed);
int64_t Utf8Length(const QString &AText);
// The store's rules, checked against the current time: named, valid texts, a host, a path from
// "/", name and value within 4096 UTF-8 bytes, and an expiry in the future.
bool IsPersistableCookie(const THtmlCookie &ACookie);
// Expiry in the store: days since 30 December 1899, the time of day as the fraction, local time.
double CookieExpiryToStoreValue(int64_t AUtcMs);
bool TryCookieExpiryFromStoreValue(double AValue, int64_t &AUtcMs);
// <configuration folder>/browser-cookies.json of the running program.
QString DefaultCookieStorePath();

// --- navigation and downloads ------------------------------------------------------------------
// Contract for callers: a navigation or download starts only from an explicit action of the
// user (a link activated, a submit pressed, a "save" chosen), and a POST body comes only from a
// form submission the user confirmed. A returned document is untrusted HTML and goes through the
// preparation pipeline like any mail. Saved files keep mode 0600 and are never opened or run here.
enum class THtmlBrowserNavigationResourceKind : int { hbnrkNone = 0, hbnrkDocument = 1, hbnrkDownload = 2 };

struct THtmlBrowserDownloadResult {
  QString FileName;
  QString FullPath;
  QString FinalUrl;
  QString MimeType;
  int64_t Size = 0;
  int32_t StatusCode = 0;
};

struct THtmlBrowserNavigationResourceResult {
  THtmlBrowserNavigationResourceKind Kind = THtmlBrowserNavigationResourceKind::hbnrkNone;
  QString Html;
  QString FinalUrl;
  QString MimeType;
  int32_t StatusCode = 0;
  THtmlBrowserDownloadResult Download;
};

inline constexpr int64_t kBrowserCaptureMemoryBytes = 1048576;

QString NormalizeMimeType(const QString &AContentType);
bool IsAttachmentDisposition(const QString &AHeader);
bool IsTextualMimeType(const QString &AContentType);
bool LooksLikeHtml(const QByteArray &ABytes);
QString DocumentTextFromBytes(const QByteArray &ABytes, const QString &AContentType);
bool IsRenderableDocument(const THtmlBrowserBinaryResource &AResource);
void FillDocumentResult(const THtmlBrowserBinaryResource &AResource, const QString &ARequestedUrl,
                        THtmlBrowserNavigationResourceResult &AResult);

// One response body: in memory up to the threshold, then in a temporary file
// ".kivbrowser-XXXXXXXX.part" of the download folder (O_EXCL, O_NOFOLLOW, mode 0600). The file is
// deleted with the capture unless it was detached after its move to the target.
class THtmlBrowserResponseCapture {
public:
  THtmlBrowserResponseCapture(const QString &ADirectory, int64_t AMemoryThreshold);
  ~THtmlBrowserResponseCapture();
  THtmlBrowserResponseCapture(const THtmlBrowserResponseCapture &) = delete;
  THtmlBrowserResponseCapture &operator=(const THtmlBrowserResponseCapture &) = delete;

  // Raises EInOutError when the temporary file cannot be made or written.
  void ReceiveData(const char *AChunk, int64_t AChunkLength, bool &AAbort);
  bool ReadBytes(int64_t AMaxBytes, QByteArray &ABytes);
  QString PrepareFileForCommit();
  void DetachCommittedFile();
  int64_t CapturedSize() const;
  bool InFile() const { return FFd >= 0 || !FTempPath.isEmpty(); }
  QString TempPath() const { return FTempPath; }

private:
  void SwitchToFile();

  QString FDirectory;
  QByteArray FMemory;
  bool FHaveMemory = true;
  int64_t FMemoryThreshold;
  int FFd = -1;
  int64_t FFileSize = 0;
  QString FTempPath;
};

// Creates ".kivbrowser-XXXXXXXX.part" in ADirectory (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600) and
// returns its descriptor; raises EInOutError.
int CreateDownloadTempFile(const QString &ADirectory, QString &APath);

// A stream that keeps nothing and counts what passes (libcurl's write callback feeds the
// capture through it).
class THtmlBrowserSinkStream {
public:
  int64_t Write(int64_t ACount);
  int64_t Read() const { return 0; }
  enum TOrigin { soBeginning, soCurrent, soEnd };
  int64_t Seek(int64_t AOffset, TOrigin AOrigin);
  int64_t Position() const { return FPosition; }
  int64_t Size() const { return FSize; }

private:
  int64_t FPosition = 0;
  int64_t FSize = 0;
};

class THtmlBrowserResourceLoader {
public:
  THtmlBrowserResourceLoader(int AMaxCacheEntries, int64_t AMaxCacheBytes);
  ~THtmlBrowserResourceLoader();
  THtmlBrowserResourceLoader(const THtmlBrowserResourceLoader &) = delete;
  THtmlBrowserResourceLoader &operator=(const THtmlBrowserResourceLoader &) = delete;

  bool FetchBytes(const QString &AUrl, QByteArray &ABytes, QString &AFinalUrl, QString &AMimeType,
                  THtmlBrowserResourceKind AKind, const QString &AAcceptHeader, const THtmlBrowserFetchPolicy &APolicy,
                  const THtmlBrowserCancelQuery &AShouldCancel = {});
  bool FetchText(const QString &AUrl, QString &AText, THtmlBrowserResourceKind AKind,
                 const THtmlBrowserFetchPolicy &APolicy, const THtmlBrowserCancelQuery &AShouldCancel = {});
  bool FetchDocument(const QString &AUrl, QString &AText, QString &AFinalUrl, const THtmlBrowserFetchPolicy &APolicy,
                     const THtmlBrowserCancelQuery &AShouldCancel = {});

  void ClearCache();
  // Empties the jar, and with a store also the store (rewritten with no cookies).
  void ClearCookies();

  // Cookie store: see the free routines above for its safety rules.
  void ConfigurePersistentCookies(const QString &AStoragePath);
  QString CookieStoragePath() const;
  QString SerializeCookies() const;
  bool LoadPersistentCookies();
  bool SavePersistentCookies(bool AForce);
  void PersistCookiesAfterResponse(const THtmlHttpResponseHead &AResponse);

  // Navigation: GET or POST, giving a document to show or a file saved in ADownloadDirectory.
  bool FetchNavigationRequest(const QString &AUrl, const QString &ADownloadDirectory, const QString &AMethod,
                              const QString &AContentType, const QByteArray &ABody,
                              THtmlBrowserNavigationResourceResult &AResult, int64_t AMaxDocumentBytes,
                              int64_t AMaxDownloadBytes, const THtmlBrowserCancelQuery &AShouldCancel = {});
  bool FetchNavigationOrDownload(const QString &AUrl, const QString &ADownloadDirectory,
                                 THtmlBrowserNavigationResourceResult &AResult, int64_t AMaxDocumentBytes,
                                 int64_t AMaxDownloadBytes, const THtmlBrowserCancelQuery &AShouldCancel = {});
  bool DownloadToDirectory(const QString &AUrl, const QString &ADirectory, THtmlBrowserDownloadResult &ADownload,
                           int64_t AMaxBytes, const QString &AFallbackFileName,
                           const THtmlBrowserCancelQuery &AShouldCancel = {});
  THtmlCookieJar &CookieJar() { return FCookies; }

  // A folder whose files (and only those) file: URLs and absolute paths may name; none by default.
  void RegisterTrustedLocalRoot(const QString &ADirectory);
  // The canonical path of a readable local file under a trusted root, or empty.
  QString ResolveLocalFilePath(const QString &AUrl) const;

  void SetSettings(const THtmlBrowserLoaderSettings &ASettings);
  THtmlBrowserLoaderSettings Settings() const;

  bool VaryMatches(const THtmlBrowserBinaryResource &AResource, const QString &AUrl, const QString &AAccept);

  // The cache itself (copies in and out, under the cache lock).
  bool TryGetCachedResource(const QString &AKey, THtmlBrowserBinaryResource &AResource);
  void StoreCachedResource(const QString &AKey, const THtmlBrowserBinaryResource &AResource);
  void RemoveCachedResource(const QString &AKey);
  int CacheEntryCount() const;
  int64_t CacheByteCount() const;
  int IdleClientCount() const;

  // One pooled libcurl handle, and one hop's response; internal to the loader's unit.
  struct TClient;
  struct THop;

private:
  TClient *AcquireHttpClient();
  void ReleaseHttpClient(TClient *AClient);
  void TrimCacheLocked();
  bool FetchHttp(const QString &AUrl, const QString &AKey, const QString &AAccept, THtmlBrowserResourceKind AKind,
                 bool AHaveCached, const THtmlBrowserBinaryResource &ACached, const THtmlBrowserFetchPolicy &APolicy,
                 const THtmlBrowserCancelQuery &AShouldCancel, THtmlBrowserBinaryResource &AResult);
  void PerformHop(TClient *AClient, const QString &AUrl, const QByteArray &APin, const QStringList &AHeaders,
                  int64_t ACap, int64_t ADeadline, const THtmlBrowserCancelQuery &AShouldCancel, THop &AHop);
  bool CheckHost(const QString &AUrl, QByteArray &APin) const;
public:
  // One request with the loader's redirect handling: every hop checked, cookies per hop, the
  // store updated after each hop that set cookies. ABody (POST) goes to the first hop and to
  // 307/308 hops; 301/302/303 continue with GET. ASink, when set, takes the final body instead
  // of AHop.Body. Internal to the loader's unit.
  struct TRequest {
    QString Url;
    QStringList Headers;
    bool Post = false;
    QByteArray Body;
    int64_t Cap = 0;
    std::function<bool(const char *, size_t)> Sink;
  };
  bool PerformRequest(const TRequest &ARequest, const THtmlBrowserCancelQuery &AShouldCancel, THop &AHop,
                      QString &AFinalUrl);
private:
  bool LoadPersistentCookiesLocked();
  bool SavePersistentCookiesLocked(bool AForce);
  QString SerializeCookiesOf(const QList<THtmlCookie> &ACookies) const;

  mutable QMutex FCacheLock;
  QHash<QString, THtmlBrowserBinaryResource> FBinaryCache;
  int64_t FCacheByteCount = 0;
  uint64_t FCacheSequence = 0;
  int64_t FMaxCacheBytes;
  int FMaxCacheEntries;

  THtmlCookieJar FCookies;

  mutable QMutex FHttpClientLock;
  std::vector<TClient *> FIdleHttpClients;

  mutable QMutex FCookiePersistenceLock;
  QString FCookieStoragePath;
  QString FLastPersistentCookieState;

  mutable QMutex FSettingsLock;
  THtmlBrowserLoaderSettings FSettings;
  QStringList FTrustedRoots;
};

// One hop's response as the loader's libcurl callbacks fill it; internal to the loader's unit.
struct THtmlBrowserResourceLoader::THop {
  THtmlHttpResponseHead Head;
  QByteArray Body;
  int64_t Cap = 0;
  int64_t Received = 0;
  bool TooLarge = false;
  bool Cancelled = false;
  bool SinkFailed = false;
  const THtmlBrowserCancelQuery *ShouldCancel = nullptr;
  const QByteArray *PostBody = nullptr;                      // POST when set
  const std::function<bool(const char *, size_t)> *Sink = nullptr; // takes a 2xx body
};

// The one loader of the process (256 entries, 64 MiB), made on first use.
THtmlBrowserResourceLoader &SharedBrowserResourceLoader();
// Frees the shared loader; called by the program before static destruction. A later call of
// SharedBrowserResourceLoader makes a new one.
void ShutdownSharedBrowserResourceLoader();

} // namespace kivHtml
