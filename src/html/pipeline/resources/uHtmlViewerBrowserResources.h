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
  void ClearCookies();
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

  mutable QMutex FCacheLock;
  QHash<QString, THtmlBrowserBinaryResource> FBinaryCache;
  int64_t FCacheByteCount = 0;
  uint64_t FCacheSequence = 0;
  int64_t FMaxCacheBytes;
  int FMaxCacheEntries;

  THtmlCookieJar FCookies;

  mutable QMutex FHttpClientLock;
  std::vector<TClient *> FIdleHttpClients;

  mutable QMutex FSettingsLock;
  THtmlBrowserLoaderSettings FSettings;
  QStringList FTrustedRoots;
};

// The one loader of the process (256 entries, 64 MiB), made on first use.
THtmlBrowserResourceLoader &SharedBrowserResourceLoader();
// Frees the shared loader; called by the program before static destruction. A later call of
// SharedBrowserResourceLoader makes a new one.
void ShutdownSharedBrowserResourceLoader();

} // namespace kivHtml
