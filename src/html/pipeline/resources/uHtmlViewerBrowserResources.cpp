/*
 * Fetches what an HTML view refers to, from data: URLs, files below registered local roots and
 * http(s) servers, and keeps results in a bounded in-memory cache. FetchBytes is the central path,
 * used by FetchText and FetchDocument: it checks URL and policy, tries the cache, then reads a
 * file or calls FetchHttp. FetchHttp hands over to PerformRequest, which follows redirects itself
 * and runs CheckHost and PerformHop for each hop, while libcurl callbacks fill a THop. Settings
 * with roots, the cache and the idle clients each have a mutex, none of which is held during a
 * transfer. A shared loader is created on demand and lives until it is shut down.
 */
#include "html/pipeline/resources/uHtmlViewerBrowserResources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QUrl>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivHtml {

namespace {

bool StartsWithCi(const QString &AText, const char *APrefix)
{
  return AText.startsWith(QLatin1StringView(APrefix), Qt::CaseInsensitive);
}

bool IsHttpUrl(const QString &AUrl) { return StartsWithCi(AUrl, "http://") || StartsWithCi(AUrl, "https://"); }

bool IsBlockedV4(uint32_t a)
{
  // Compares only the top bits of both numbers, in host byte order. For 172.16/12 the shift is 20:
  // 0xAC1F0001 gives 0xAC1 and matches, 0xAC200001 gives 0xAC2 and does not. A bits value of 0
  // would shift by 32, which is undefined.
  const auto in = [a](uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
  return in(0x00000000, 8) ||   // "this" network; 0.0.0.0 reaches the own machine
         in(0x0A000000, 8) ||   // 10/8
         in(0x64400000, 10) ||  // 100.64/10, shared address space
         in(0x7F000000, 8) ||   // loopback
         in(0xA9FE0000, 16) ||  // link-local
         in(0xAC100000, 12) ||  // 172.16/12
         in(0xC0A80000, 16) ||  // 192.168/16
         in(0xE0000000, 4) ||   // multicast
         in(0xF0000000, 4);     // reserved and broadcast
}

// Expects 16 bytes in network order, as inet_pton writes them.
bool IsBlockedV6(const unsigned char *b)
{
  static const unsigned char zero[16] = {};
  if (std::memcmp(b, zero, 15) == 0 && (b[15] == 0 || b[15] == 1))
    return true; // :: and ::1
  // Reads the last four bytes as a big-endian IPv4 number, the form IsBlockedV4 takes.
  const auto v4At12 = [b] { return (uint32_t(b[12]) << 24) | (uint32_t(b[13]) << 16) | (uint32_t(b[14]) << 8) | b[15]; };
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  static const unsigned char nat64[12] = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
  // These three prefixes carry an IPv4 address in the last four bytes, so the IPv4 rules decide. A
  // mapped loopback address yields 0x7F000001 and is refused like its plain form.
  if (std::memcmp(b, mapped, 12) == 0 || std::memcmp(b, zero, 12) == 0 || std::memcmp(b, nat64, 12) == 0)
    return IsBlockedV4(v4At12());
  if ((b[0] & 0xFE) == 0xFC)
    return true; // unique local fc00::/7
  // The prefix is ten bits long, so only the top two bits of the second byte count: 0x9A & 0xC0 is
  // 0x80 and matches, 0xC1 & 0xC0 is 0xC0 and falls to the next test.
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80)
    return true; // link-local fe80::/10
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0)
    return true; // site-local fec0::/10
  return b[0] == 0xFF; // multicast
}

std::once_flag &CurlOnce()
{
  // A function-local static gives all loaders in the process the same flag, so libcurl's global
  // setup runs once however many loaders are constructed.
  static std::once_flag once;
  return once;
}

struct TSlistFree {
  void operator()(curl_slist *p) const { curl_slist_free_all(p); }
};
using TSlist = std::unique_ptr<curl_slist, TSlistFree>;

QMutex &SharedLoaderLock()
{
  static QMutex m;
  return m;
}

// Returns a reference to the pointer itself, so callers can both set and clear it. Hold
// SharedLoaderLock for each access.
THtmlBrowserResourceLoader *&SharedLoaderSlot()
{
  static THtmlBrowserResourceLoader *p = nullptr;
  return p;
}

} // namespace

// --- free routines -----------------------------------------------------------------------------

bool IsFetchCancelled(const THtmlBrowserCancelQuery &AShouldCancel) { return AShouldCancel && AShouldCancel(); }

// The cap in bytes for one body, shared by data: URLs, local files and HTTP responses. The shift
// by 20 turns MiB into bytes: 4LL << 20 is 4194304.
int64_t ResourceKindByteCap(THtmlBrowserResourceKind AKind)
{
  switch (AKind) {
  case THtmlBrowserResourceKind::hbrkImage:
    return 32LL << 20;
  case THtmlBrowserResourceKind::hbrkStylesheet:
  case THtmlBrowserResourceKind::hbrkText:
    return 4LL << 20;
  case THtmlBrowserResourceKind::hbrkDocument:
    return 16LL << 20;
  case THtmlBrowserResourceKind::hbrkBinary:
    return 64LL << 20;
  }
  // Reached only for a value outside the enum; the smallest cap applies.
  return 4LL << 20;
}

QString DefaultAcceptHeader(THtmlBrowserResourceKind AKind)
{
  switch (AKind) {
  case THtmlBrowserResourceKind::hbrkDocument:
    return QStringLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,text/plain;q=0.5,*/*;q=0.2");
  case THtmlBrowserResourceKind::hbrkStylesheet:
    return QStringLiteral("text/css,*/*;q=0.3");
  case THtmlBrowserResourceKind::hbrkText:
    return QStringLiteral(
      "text/plain,text/css,text/html,application/xhtml+xml,application/javascript,application/json,*/*;q=0.3");
  case THtmlBrowserResourceKind::hbrkImage:
    return QStringLiteral("image/png,image/jpeg,image/gif,image/bmp,image/apng,image/*;q=0.8,*/*;q=0.5");
  case THtmlBrowserResourceKind::hbrkBinary:
    return QStringLiteral("*/*");
  }
  return QStringLiteral("*/*");
}

// The kind and the Accept value are part of the key because both can change what a server sends
// for the same URL. Accept is lowercased so that spelling does not split entries; the URL keeps
// its case, since paths may be case-sensitive.
QString BuildCacheKey(const QString &AUrl, THtmlBrowserResourceKind AKind, const QString &AAccept)
{
  QString key = TrimHttpText(AUrl) + QStringLiteral("|kind=") + QString::number(int(AKind));
  const QString accept = TrimHttpText(AAccept);
  if (!accept.isEmpty())
    key += QStringLiteral("|accept=") + accept.toLower();
  return key;
}

// A first filter on the form of the URL only. Passing it does not permit the fetch: remote URLs
// still need the policy and CheckHost, local ones ResolveLocalFilePath.
bool IsFetchableUrl(const QString &AUrl, THtmlBrowserResourceKind AKind)
{
  const QString url = TrimHttpText(AUrl).toLower();
  if (url.isEmpty())
    return false;
  for (const char *refused : {"javascript:", "mailto:", "cid:", "about:"})
    if (url.startsWith(QLatin1StringView(refused)))
      return false;
  // Inline data is accepted for images alone, so a data: stylesheet or document stops here.
  if (url.startsWith(u"data:"))
    return AKind == THtmlBrowserResourceKind::hbrkImage;
  if (url.startsWith(u"http://") || url.startsWith(u"https://") || url.startsWith(u"file://"))
    return true;
  // Any other scheme ("ftp:", "smb:") is refused; what remains is a bare path, which only the
  // trusted-root check can admit.
  const qsizetype colon = url.indexOf(u':');
  const qsizetype slash = url.indexOf(u'/');
  // A colon before the first slash marks a scheme: "ftp:x" has its colon at 3 and no slash, so it
  // is refused. "/a:b" has the slash at 0 and the colon at 2, so it counts as a path.
  if (colon > 0 && (slash < 0 || colon < slash))
    return false;
  return true;
}

// Looks only at the text after the last dot, ignoring case, and never at the content. An unknown
// or missing extension gives an empty string.
QString MimeTypeFromExtension(const QString &APath)
{
  const QString ext = QFileInfo(APath).suffix().toLower();
  static const QHash<QString, QString> kTypes = {
    {QStringLiteral("png"), QStringLiteral("image/png")},       {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
    {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},     {QStringLiteral("gif"), QStringLiteral("image/gif")},
    {QStringLiteral("bmp"), QStringLiteral("image/bmp")},       {QStringLiteral("svg"), QStringLiteral("image/svg+xml")},
    {QStringLiteral("webp"), QStringLiteral("image/webp")},     {QStringLiteral("css"), QStringLiteral("text/css")},
    {QStringLiteral("htm"), QStringLiteral("text/html")},       {QStringLiteral("html"), QStringLiteral("text/html")},
    {QStringLiteral("js"), QStringLiteral("application/javascript")},
    {QStringLiteral("json"), QStringLiteral("application/json")}, {QStringLiteral("txt"), QStringLiteral("text/plain")},
  };
  return kTypes.value(ext);
}

// Sets the mode to 0600, owner read and write. The type check and the change both use the open
// descriptor, so they concern the same file even if the path is replaced meanwhile. O_NOFOLLOW
// makes a symbolic link as last component fail, and O_NONBLOCK keeps a FIFO from hanging the open.
bool ProtectPrivateFile(const QString &APath)
{
  const int fd = ::open(QFile::encodeName(APath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return false;
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  ::close(fd);
  return ok;
}

// Works on numeric addresses only. A host name matches neither format and gives false, so names
// have to be resolved first, as CheckHost does.
bool IsBlockedHostAddress(const QString &AAddress)
{
  QString a = AAddress;
  // inet_pton does not accept the brackets that URLs put around IPv6 addresses.
  if (a.startsWith(u'[') && a.endsWith(u']'))
    a = a.mid(1, a.size() - 2);
  const QByteArray t = a.toLatin1();
  unsigned char buf[16];
  // inet_pton writes network byte order; the shifts build the number whose top byte is the first
  // octet.
  if (inet_pton(AF_INET, t.constData(), buf) == 1)
    return IsBlockedV4((uint32_t(buf[0]) << 24) | (uint32_t(buf[1]) << 16) | (uint32_t(buf[2]) << 8) | buf[3]);
  if (inet_pton(AF_INET6, t.constData(), buf) == 1)
    return IsBlockedV6(buf);
  return false;
}

// --- the loader --------------------------------------------------------------------------------

struct THtmlBrowserResourceLoader::TClient {
  // Owned by the client and released with curl_easy_cleanup before the client is deleted.
  // AcquireHttpClient never returns a client without a handle.
  CURL *Handle = nullptr;
  // The system CA bundle libcurl was built with; a test CA set on a pooled handle is replaced
  // by it again (setting no file at all would drop the bundle).
  QByteArray DefaultCaFile;
};


namespace {

// libcurl calls this once per complete header line, which is not null-terminated, hence the
// explicit length. Returning anything other than the number of bytes received aborts the transfer.
size_t HopHeader(char *AData, size_t ASize, size_t ACount, void *AContext)
{
  auto *hop = static_cast<THtmlBrowserResourceLoader::THop *>(AContext);
  const size_t n = ASize * ACount;
  QByteArray line(AData, qsizetype(n));
  while (line.endsWith('\n') || line.endsWith('\r'))
    line.chop(1);
  if (line.startsWith("HTTP/")) {
    // A new response of this hop (after an interim 1xx one).
    hop->Head.Headers.clear();
    hop->Body.clear();
    hop->Received = 0;
    const QList<QByteArray> parts = line.split(' ');
    // "HTTP/1.1 404 Not Found" splits into parts whose second is "404". The status is needed this
    // early because HopWrite chooses the body's destination by it.
    hop->Head.StatusCode = parts.size() > 1 ? parts[1].toInt() : 0;
    return n;
  }
  const qsizetype colon = line.indexOf(':');
  // The blank line that ends the headers has no colon and is skipped, as is a line that starts
  // with one.
  if (colon > 0) {
    const QByteArray name = line.left(colon).trimmed();
    const QByteArray value = line.mid(colon + 1).trimmed();
    hop->Head.Headers.append({name, value});
    if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
      bool ok = false;
      const qlonglong announced = value.toLongLong(&ok);
      // Stops before any body arrives when the announced length is over the cap. A missing,
      // unreadable or understated length is caught by the running count in HopWrite.
      if (ok && hop->Cap > 0 && announced > hop->Cap) {
        hop->TooLarge = true;
        return 0;
      }
    }
  }
  return n;
}

size_t HopWrite(char *AData, size_t ASize, size_t ACount, void *AContext)
{
  auto *hop = static_cast<THtmlBrowserResourceLoader::THop *>(AContext);
  const size_t n = ASize * ACount;
  // Tested before the block is stored, so what is kept never exceeds the cap. With a cap of
  // 4194304 and 4190000 received, a block of 4304 bytes still fits gives exactly the cap, and one
  // more byte aborts. A cap of 0 or less means no limit.
  if (hop->Cap > 0 && hop->Received + int64_t(n) > hop->Cap) {
    hop->TooLarge = true;
    return 0;
  }
  hop->Received += int64_t(n);
  const int st = hop->Head.StatusCode;
  // Only a successful response goes to the sink. The bodies of redirects and error pages are
  // collected in memory, so they never mix with the wanted content.
  if (hop->Sink && st >= 200 && st <= 299) {
    if (!(*hop->Sink)(AData, n)) {
      hop->SinkFailed = true;
      return 0;
    }
    return n;
  }
  hop->Body.append(AData, qsizetype(n));
  return n;
}

// libcurl calls this regularly, even while no data arrives, so a cancel also takes effect on a
// stalled connection. A nonzero result aborts the transfer, and the flag tells PerformHop why.
int HopProgress(void *AContext, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
  auto *hop = static_cast<THtmlBrowserResourceLoader::THop *>(AContext);
  if (hop->ShouldCancel && IsFetchCancelled(*hop->ShouldCancel)) {
    hop->Cancelled = true;
    return 1;
  }
  return 0;
}

} // namespace

// Negative limits become 0, and a 0 in either one turns storing off.
THtmlBrowserResourceLoader::THtmlBrowserResourceLoader(int AMaxCacheEntries, int64_t AMaxCacheBytes)
  : FMaxCacheBytes(std::max<int64_t>(0, AMaxCacheBytes)), FMaxCacheEntries(std::max(0, AMaxCacheEntries))
{
  std::call_once(CurlOnce(), [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// No request may still be running: a client in use is not in the idle list, and its request would
// return it to a destroyed loader.
THtmlBrowserResourceLoader::~THtmlBrowserResourceLoader()
{
  try {
    QMutexLocker storeLock(&FCookiePersistenceLock);
    SavePersistentCookiesLocked(false);
  } catch (...) {
    // a failed save leaves the old store; nothing to report from a destructor
  }
  QMutexLocker lock(&FHttpClientLock);
  for (TClient *c : FIdleHttpClients) {
    curl_easy_cleanup(c->Handle);
    delete c;
  }
  FIdleHttpClients.clear();
}

// Running requests take up changes at their next hop, because CheckHost and PerformHop read the
// settings anew. The total timeout is the exception: PerformRequest reads it once at the start.
void THtmlBrowserResourceLoader::SetSettings(const THtmlBrowserLoaderSettings &ASettings)
{
  QMutexLocker lock(&FSettingsLock);
  FSettings = ASettings;
}

THtmlBrowserLoaderSettings THtmlBrowserResourceLoader::Settings() const
{
  QMutexLocker lock(&FSettingsLock);
  return FSettings;
}

void THtmlBrowserResourceLoader::RegisterTrustedLocalRoot(const QString &ADirectory)
{
  // Roots are stored in canonical form, with links and ".." resolved, because ResolveLocalFilePath
  // compares them with canonical file paths. A directory that does not exist gives an empty path
  // and is ignored.
  const QString canonical = QFileInfo(ADirectory).canonicalFilePath();
  if (canonical.isEmpty() || !QFileInfo(canonical).isDir())
    return;
  QMutexLocker lock(&FSettingsLock);
  if (!FTrustedRoots.contains(canonical))
    FTrustedRoots.append(canonical);
}

// Returns the canonical path of a regular file below a trusted root, or an empty string for
// anything else. Without registered roots no local file can be read.
QString THtmlBrowserResourceLoader::ResolveLocalFilePath(const QString &AUrl) const
{
  QStringList roots;
  {
    // The list is copied so that the file system calls below run without the lock.
    QMutexLocker lock(&FSettingsLock);
    roots = FTrustedRoots;
  }
  if (roots.isEmpty())
    return QString();
  const QString url = TrimHttpText(AUrl);
  QString path;
  if (StartsWithCi(url, "file://")) {
    const QUrl u(url);
    if (!u.isValid())
      return QString();
    const QString host = u.host();
    // A file URL may name no host or localhost; another host would mean a file on a different
    // machine.
    if (!host.isEmpty() && host.compare(u"localhost", Qt::CaseInsensitive) != 0)
      return QString();
    // The encoded path is decoded exactly once, so "%2520" becomes "%20" and not a space.
    path = QUrl::fromPercentEncoding(u.path(QUrl::FullyEncoded).toUtf8());
  } else {
    path = url;
  }
  if (path.isEmpty() || !path.startsWith(u'/'))
    return QString(); // relative paths have no meaning for mail
  // Tested after decoding, so that a control character written as "%0A" is caught too.
  for (QChar c : path)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F)
      return QString();
  const QString canonical = QFileInfo(path).canonicalFilePath();
  if (canonical.isEmpty())
    return QString();
  // Comparing canonical paths means a link or ".." that leads out of the root no longer matches.
  // The added slash keeps the root "/srv/mail" from admitting "/srv/mailbox/a.png".
  for (const QString &root : roots)
    if (canonical.startsWith(root + u'/') && QFileInfo(canonical).isFile())
      return canonical;
  return QString();
}

// Tells whether a stored response also answers the present request. Without a Vary value it does;
// otherwise the signature is built again from the current cookies and Accept value and must equal
// the stored one.
bool THtmlBrowserResourceLoader::VaryMatches(const THtmlBrowserBinaryResource &AResource, const QString &AUrl,
                                             const QString &AAccept)
{
  const QString vary = TrimHttpText(AResource.Vary);
  if (vary.isEmpty())
    return true;
  const QString stored = TrimHttpText(AResource.FinalUrl);
  const QString cookies = FCookies.CookieHeaderFor(QUrl(stored.isEmpty() ? AUrl : stored));
  return BuildVarySignature(AResource.Vary, cookies, AAccept) == AResource.VaryRequestSignature;
}

// --- cache -------------------------------------------------------------------------------------

bool THtmlBrowserResourceLoader::TryGetCachedResource(const QString &AKey, THtmlBrowserBinaryResource &AResource)
{
  QMutexLocker lock(&FCacheLock);
  auto it = FBinaryCache.find(AKey);
  if (it == FBinaryCache.end())
    return false;
  // Marks the entry as most recently used; TrimCacheLocked evicts the lowest number first. The
  // caller gets a copy, so a later eviction does not affect it.
  it->LastAccessSequence = ++FCacheSequence;
  AResource = *it;
  return true;
}

void THtmlBrowserResourceLoader::StoreCachedResource(const QString &AKey, const THtmlBrowserBinaryResource &AResource)
{
  QMutexLocker lock(&FCacheLock);
  auto it = FBinaryCache.find(AKey);
  // The old entry goes first, whatever happens next. Otherwise a replacement too large to store
  // would leave the outdated one in place, and the byte count would include both.
  if (it != FBinaryCache.end()) {
    FCacheByteCount -= it->Bytes.size();
    FBinaryCache.erase(it);
  }
  if (FMaxCacheEntries == 0 || FMaxCacheBytes == 0 || AResource.Bytes.size() > FMaxCacheBytes)
    return;
  THtmlBrowserBinaryResource r = AResource;
  // The new entry has the highest sequence number and fits the byte limit by itself, so the
  // trimming below evicts others and never this one.
  r.LastAccessSequence = ++FCacheSequence;
  FCacheByteCount += r.Bytes.size();
  FBinaryCache.insert(AKey, r);
  TrimCacheLocked();
}

void THtmlBrowserResourceLoader::RemoveCachedResource(const QString &AKey)
{
  QMutexLocker lock(&FCacheLock);
  auto it = FBinaryCache.find(AKey);
  if (it == FBinaryCache.end())
    return;
  FCacheByteCount -= it->Bytes.size();
  FBinaryCache.erase(it);
}

// The caller must hold FCacheLock. Each round searches all entries for the least recently used
// one, until both limits hold. With a limit of 256 entries, inserting the 257th removes at least
// one.
void THtmlBrowserResourceLoader::TrimCacheLocked()
{
  while (!FBinaryCache.isEmpty() && (FBinaryCache.size() > FMaxCacheEntries || FCacheByteCount > FMaxCacheBytes)) {
    auto victim = FBinaryCache.begin();
    for (auto it = FBinaryCache.begin(); it != FBinaryCache.end(); ++it)
      if (it->LastAccessSequence < victim->LastAccessSequence)
        victim = it;
    // The size has to be read before the erase, which invalidates the iterator.
    FCacheByteCount -= victim->Bytes.size();
    FBinaryCache.erase(victim);
  }
}

void THtmlBrowserResourceLoader::ClearCache()
{
  QMutexLocker lock(&FCacheLock);
  FBinaryCache.clear();
  FCacheByteCount = 0;
}

int THtmlBrowserResourceLoader::CacheEntryCount() const
{
  QMutexLocker lock(&FCacheLock);
  return int(FBinaryCache.size());
}

int64_t THtmlBrowserResourceLoader::CacheByteCount() const
{
  QMutexLocker lock(&FCacheLock);
  return FCacheByteCount;
}


// --- client pool -------------------------------------------------------------------------------

THtmlBrowserResourceLoader::TClient *THtmlBrowserResourceLoader::AcquireHttpClient()
{
  {
    QMutexLocker lock(&FHttpClientLock);
    if (!FIdleHttpClients.empty()) {
      TClient *c = FIdleHttpClients.back();
      FIdleHttpClients.pop_back();
      return c;
    }
  }
  auto *c = new TClient;
  c->Handle = curl_easy_init();
  // Freed here because no caller gets to see the client once the exception is thrown.
  if (!c->Handle) {
    delete c;
    throw EHtmlBrowserHttpError(QStringLiteral("Could not create an HTTP client"));
  }
  char *ca = nullptr;
  // The string belongs to libcurl, so it is copied. It is read before PerformHop can put another
  // CA file on the handle.
  if (curl_easy_getinfo(c->Handle, CURLINFO_CAINFO, &ca) == CURLE_OK && ca)
    c->DefaultCaFile = ca;
  return c;
}

// Takes ownership back. A client beyond the idle limit is destroyed outside the lock, since
// closing its connections can take time.
void THtmlBrowserResourceLoader::ReleaseHttpClient(TClient *AClient)
{
  {
    QMutexLocker lock(&FHttpClientLock);
    if (int(FIdleHttpClients.size()) < kBrowserMaxIdleClients) {
      FIdleHttpClients.push_back(AClient);
      return;
    }
  }
  curl_easy_cleanup(AClient->Handle);
  delete AClient;
}

int THtmlBrowserResourceLoader::IdleClientCount() const
{
  QMutexLocker lock(&FHttpClientLock);
  return int(FIdleHttpClients.size());
}

// --- HTTP --------------------------------------------------------------------------------------

// The host of an http(s) URL must not lie on this machine or its network (unless allowed);
// APin receives the CURLOPT_RESOLVE entry that makes the connection use the checked addresses.
// Raises when the name does not resolve, as the HTTP stack would.
bool THtmlBrowserResourceLoader::CheckHost(const QString &AUrl, QByteArray &APin) const
{
  // Stays empty for a numeric host: there is no name to pin, and the connection goes to the
  // address just checked.
  APin.clear();
  const QUrl u(AUrl);
  QString host = u.host(QUrl::FullyEncoded);
  if (host.isEmpty())
    return false;
  const THtmlBrowserLoaderSettings settings = Settings();
  // The scheme's default port fills in for a missing one, because both the test allowance and the
  // pin entry need an explicit number.
  const int port = u.port(u.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
  // The allowance holds for one exact pair: "localhost:8080" does not open port 9090 on the same
  // host.
  const bool allowPrivate =
    settings.AllowPrivateHosts || settings.HostsAllowedForTesting.contains(host + u':' + QString::number(port));
  unsigned char buf[16];
  const QByteArray h = host.toLatin1();
  // QUrl returns an IPv6 host without brackets, so inet_pton can read it directly.
  if (inet_pton(AF_INET, h.constData(), buf) == 1 || inet_pton(AF_INET6, h.constData(), buf) == 1)
    return allowPrivate || !IsBlockedHostAddress(host);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo would list each address several times, once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *res = nullptr;
  const int rc = getaddrinfo(h.constData(), nullptr, &hints, &res);
  if (rc != 0 || !res)
    throw EHtmlBrowserHttpError(QStringLiteral("Could not resolve host: %1").arg(host));
  QByteArrayList addresses;
  bool blocked = false;
  for (addrinfo *ai = res; ai; ai = ai->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    if (ai->ai_family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(ai->ai_addr)->sin_addr, text, sizeof text);
    else if (ai->ai_family == AF_INET6)
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(ai->ai_addr)->sin6_addr, text, sizeof text);
    else
      continue;
    const QByteArray a(text);
    if (IsBlockedHostAddress(QString::fromLatin1(a)))
      blocked = true;
    // IPv6 addresses need brackets in the entry, because their colons would clash with the
    // separators.
    const QByteArray entry = ai->ai_family == AF_INET6 ? "[" + a + "]" : a;
    if (!addresses.contains(entry))
      addresses.append(entry);
  }
  freeaddrinfo(res);
  // A name with any address on the own network is refused whole: it could switch to it.
  if ((blocked && !allowPrivate) || addresses.isEmpty())
    return false;
  // The entry has the form name:443:first,[second]. The pin keeps libcurl from looking the name up
  // again, when the answer could differ from the one checked here.
  APin = h + ':' + QByteArray::number(port) + ':' + addresses.join(',');
  return true;
}

// Runs a single request without following redirects and leaves the response in AHop. It throws
// only when the transfer itself fails. A cancel, an exceeded cap or a failed sink returns normally
// with its flag set, so the caller must test the flags before using the response.
void THtmlBrowserResourceLoader::PerformHop(TClient *AClient, const QString &AUrl, const QByteArray &APin,
                                            const QStringList &AHeaders, int64_t ACap, int64_t ADeadline,
                                            const THtmlBrowserCancelQuery &AShouldCancel, THop &AHop)
{
  const THtmlBrowserLoaderSettings s = Settings();
  CURL *c = AClient->Handle;
  AHop.Cap = ACap;
  AHop.ShouldCancel = &AShouldCancel;
  const QByteArray url = AUrl.toUtf8();
  TSlist headers;
  // curl_slist_append returns the head of the list, so ownership is released for the call and
  // taken back from its result.
  for (const QString &hline : AHeaders)
    headers.reset(curl_slist_append(headers.release(), hline.toUtf8().constData()));
  TSlist resolve;
  if (!APin.isEmpty())
    resolve.reset(curl_slist_append(nullptr, APin.constData()));
  const QByteArray ca = QFile::encodeName(s.CaFileForTesting);
  // At least 1, because libcurl takes 0 as no timeout at all. A deadline missed by 20 ms would
  // give -20 and becomes 1, which ends the transfer almost at once.
  const int64_t remaining = std::max<int64_t>(1, ADeadline - HtmlUtcNowMs());

  curl_easy_setopt(c, CURLOPT_URL, url.constData());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // PerformRequest follows redirects itself, so that each target passes CheckHost before a
  // connection is made.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  if (AHop.PostBody) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // The explicit size lets the body contain null bytes. libcurl does not copy POSTFIELDS, so the
    // body must outlive the transfer.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(AHop.PostBody->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, AHop.PostBody->constData());
  } else {
    // Needed on a reused handle, where an earlier hop may have set another method.
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands that the certificate names the requested host.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  const QByteArray &caFile = ca.isEmpty() ? AClient->DefaultCaFile : ca;
  curl_easy_setopt(c, CURLOPT_CAINFO, caFile.isEmpty() ? nullptr : caFile.constData());
  // Keeps libcurl from using signals for timeouts, which would disturb other threads of the
  // process.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_NETRC, long(CURL_NETRC_IGNORED));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(s.ConnectTimeoutMs));
  // Together with the next option this ends a transfer that stays below 1 byte per second for
  // SilenceSeconds, long before the total timeout if need be.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(s.SilenceSeconds));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(remaining));
  curl_easy_setopt(c, CURLOPT_USERAGENT, kBrowserUserAgent);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, HopHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &AHop);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, HopWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &AHop);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, HopProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &AHop);
  // Progress calls are off by default; without this line HopProgress would never run and a cancel
  // would go unnoticed.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  // Bodies written to a file arrive in larger blocks: fewer callbacks and writes.
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, AHop.Sink ? 256L * 1024 : long(CURL_MAX_WRITE_SIZE));
  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Replaces the status parsed from the header lines with libcurl's own value, which is 0 when no
  // response came.
  AHop.Head.StatusCode = int(status);
  // The lists die with this frame: the handle must not keep pointers to them.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_RESOLVE, nullptr);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, nullptr);
  // The body belongs to the request and may be gone when the pooled handle is used next.
  if (AHop.PostBody) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  // An abort by one of the callbacks also arrives here as an error code. The flags separate these
  // expected endings from real transfer failures.
  if (rc != CURLE_OK && !AHop.TooLarge && !AHop.Cancelled && !AHop.SinkFailed) {
    // A cancel that coincides with another failure counts as a cancel, so the caller does not see
    // an error for work it gave up.
    if (IsFetchCancelled(AShouldCancel)) {
      AHop.Cancelled = true;
      return;
    }
    throw EHtmlBrowserHttpError(QString::fromUtf8(curl_easy_strerror(rc)));
  }
}

// Returns true with the last response in AHop and its URL in AFinalUrl, whatever the status code.
// False means refused, cancelled, over the cap or a failed sink; transport errors and too many
// redirects throw.
bool THtmlBrowserResourceLoader::PerformRequest(const TRequest &ARequest, const THtmlBrowserCancelQuery &AShouldCancel,
                                                THop &AHop, QString &AFinalUrl)
{
  const THtmlBrowserLoaderSettings settings = Settings();
  // One deadline covers all hops. With a total of 30000 ms and 10000 ms used by the first hop, the
  // second gets at most 20000.
  const int64_t deadline = HtmlUtcNowMs() + settings.TotalTimeoutMs;
  AFinalUrl.clear();
  TClient *client = AcquireHttpClient();
  // Returns the client on each way out, exceptions included. All hops share it, so a redirect
  // within one host can reuse the connection.
  struct TBack {
    THtmlBrowserResourceLoader *L;
    TClient *C;
    ~TBack() { L->ReleaseHttpClient(C); }
  } back{this, client};

  QString current = ARequest.Url;
  bool post = ARequest.Post;
  for (int redirects = 0;; ++redirects) {
    // Every hop passes the same gate as the first request.
    if (!IsHttpUrl(current) || IsFetchCancelled(AShouldCancel))
      return false;
    // libcurl gets the encoded form (spaces escaped, host in ACE), which is also the host the
    // check resolved and pinned.
    const QUrl parsed(current);
    if (!parsed.isValid())
      return false;
    const QString wire = QString::fromLatin1(parsed.toEncoded());
    QByteArray pin;
    if (!CheckHost(wire, pin))
      return false;
    QStringList headers = ARequest.Headers;
    // After a redirect has turned POST into GET there is no body left for this header to describe.
    if (!post)
      headers.erase(std::remove_if(headers.begin(), headers.end(),
                                   [](const QString &h) { return h.startsWith(u"Content-Type:", Qt::CaseInsensitive); }),
                    headers.end());
    // Asked again for each hop, so cookies match the hop's own URL and include those set by the
    // redirect before it.
    const QString cookies = FCookies.CookieHeaderFor(parsed);
    if (!cookies.isEmpty())
      headers.append(QStringLiteral("Cookie: ") + cookies);
    // A fresh hop drops the headers, body, count and flags of the previous response.
    AHop = THop();
    AHop.PostBody = post ? &ARequest.Body : nullptr;
    AHop.Sink = ARequest.Sink ? &ARequest.Sink : nullptr;
    PerformHop(client, wire, pin, headers, ARequest.Cap, deadline, AShouldCancel, AHop);
    if (AHop.Cancelled || AHop.TooLarge || AHop.SinkFailed)
      return false;
    // Done before the redirect test, because sites often set a cookie in the redirect itself and
    // expect it at the target.
    for (const QByteArray &line : AHop.Head.Values("Set-Cookie"))
      FCookies.SetCookieFromHeader(QUrl(current), line);
    PersistCookiesAfterResponse(AHop.Head);
    const int st = AHop.Head.StatusCode;
    const QString location = TrimHttpText(AHop.Head.Header("Location"));
    // A redirect status without a Location header counts as the final response.
    if (!(st == 301 || st == 302 || st == 303 || st == 307 || st == 308) || location.isEmpty())
      break;
    // With a limit of N, redirects 1 to N are followed; the next one makes redirects + 1 equal N +
    // 1 and throws.
    if (redirects + 1 > kBrowserMaxRedirects)
      throw EHtmlBrowserHttpError(QStringLiteral("Maximum number of redirects (%1) exceeded").arg(kBrowserMaxRedirects));
    if (IsFetchCancelled(AShouldCancel))
      return false;
    // A relative Location is resolved against the URL of the current hop, not against the one
    // first requested.
    const QUrl next = QUrl(current).resolved(QUrl(location));
    const QString nextText = next.toString(QUrl::FullyEncoded);
    if (!next.isValid() || !IsHttpUrl(nextText))
      return false;
    // A chain that has reached https may not fall back to plain http, where content and cookies
    // would travel unencrypted.
    if (StartsWithCi(current, "https://") && !StartsWithCi(nextText, "https://"))
      return false;
    // As browsers do: 307 and 308 repeat the method and body, the others continue with GET.
    if (st != 307 && st != 308)
      post = false;
    current = nextText;
  }
  if (IsFetchCancelled(AShouldCancel))
    return false;
  AFinalUrl = current;
  return true;
}

// Fetches over HTTP, or revalidates the copy in ACached when AHaveCached is set. A false result
// leaves the cache as it was, and exceptions from PerformRequest pass through to the caller.
bool THtmlBrowserResourceLoader::FetchHttp(const QString &AUrl, const QString &AKey, const QString &AAccept,
                                           THtmlBrowserResourceKind AKind, bool AHaveCached,
                                           const THtmlBrowserBinaryResource &ACached,
                                           const THtmlBrowserFetchPolicy &APolicy,
                                           const THtmlBrowserCancelQuery &AShouldCancel,
                                           THtmlBrowserBinaryResource &AResult)
{
  // Read before the request, since Set-Cookie headers in the responses change what the store would
  // return afterwards.
  const QString varyCookies = FCookies.CookieHeaderFor(QUrl(AUrl));
  QStringList fixed = {QStringLiteral("Accept: ") + AAccept,
                       QStringLiteral("Accept-Language: ") + QLatin1StringView(kBrowserAcceptLanguage),
                       QStringLiteral("Accept-Encoding: ") + QLatin1StringView(kBrowserAcceptEncoding)};
  // The validators let the server answer 304 without a body when the cached copy is still current.
  if (AHaveCached && !TrimHttpText(ACached.ETag).isEmpty())
    fixed.append(QStringLiteral("If-None-Match: ") + ACached.ETag);
  if (AHaveCached && !TrimHttpText(ACached.LastModified).isEmpty())
    fixed.append(QStringLiteral("If-Modified-Since: ") + ACached.LastModified);

  if (!APolicy.AllowRemote)
    return false;
  TRequest request;
  request.Url = AUrl;
  request.Headers = fixed;
  request.Cap = ResourceKindByteCap(AKind);
  THop hop;
  QString current;
  if (!PerformRequest(request, AShouldCancel, hop, current))
    return false;
  if (IsFetchCancelled(AShouldCancel))
    return false;

  const int status = hop.Head.StatusCode;
  // A 304 brings no content, so it is useful only with a cached body to go with it.
  if (status == 304) {
    if (!AHaveCached || ACached.Bytes.isEmpty())
      return false;
    THtmlBrowserBinaryResource merged = ACached;
    // The copy keeps its bytes but takes over the final URL and, if one was sent, the content type
    // of the new response.
    if (!current.trimmed().isEmpty())
      merged.FinalUrl = current;
    const QString mime = TrimHttpText(hop.Head.Header("Content-Type"));
    if (!mime.isEmpty())
      merged.MimeType = mime;
    // The policy decides only about the cache; this caller gets the result either way. When
    // storing is not allowed, the older entry is removed so it cannot be served later.
    if (ApplyResponseCachePolicy(merged, hop.Head, varyCookies, AAccept, AUrl, true))
      StoreCachedResource(AKey, merged);
    else
      RemoveCachedResource(AKey);
    AResult = merged;
    return !merged.Bytes.isEmpty();
  }
  if (status < 200 || status > 299 || hop.Body.isEmpty())
    return false;
  THtmlBrowserBinaryResource r;
  r.Bytes = hop.Body;
  r.FinalUrl = current;
  r.MimeType = TrimHttpText(hop.Head.Header("Content-Type"));
  r.StatusCode = status;
  if (ApplyResponseCachePolicy(r, hop.Head, varyCookies, AAccept, AUrl, false))
    StoreCachedResource(AKey, r);
  else
    RemoveCachedResource(AKey);
  AResult = r;
  return true;
}

// On false the outputs are empty. Transport errors and unresolved hosts are not turned into false
// but arrive as exceptions.
bool THtmlBrowserResourceLoader::FetchBytes(const QString &AUrl, QByteArray &ABytes, QString &AFinalUrl,
                                            QString &AMimeType, THtmlBrowserResourceKind AKind,
                                            const QString &AAcceptHeader, const THtmlBrowserFetchPolicy &APolicy,
                                            const THtmlBrowserCancelQuery &AShouldCancel)
{
  ABytes.clear();
  AFinalUrl.clear();
  AMimeType.clear();
  if (IsFetchCancelled(AShouldCancel))
    return false;
  const QString url = TrimHttpText(AUrl);
  if (!IsFetchableUrl(url, AKind))
    return false;

  // data: images are decoded here, within the image cap, and never leave the process.
  if (StartsWithCi(url, "data:")) {
    QByteArray bytes;
    QString mime;
    if (!TryParseDataUrl(url, bytes, mime, ResourceKindByteCap(AKind)) || bytes.isEmpty())
      return false;
    ABytes = bytes;
    AFinalUrl = url;
    AMimeType = mime;
    return true;
  }
  const bool remote = IsHttpUrl(url);
  // The message's permission comes before everything else, the cache included.
  if (remote && !APolicy.AllowRemote)
    return false;
  QString localPath;
  if (!remote) {
    // Resolved before the cache is asked, so a file that has vanished or no longer leads into a
    // trusted root is not served from memory.
    localPath = ResolveLocalFilePath(url);
    if (localPath.isEmpty())
      return false;
  }

  QString accept = TrimHttpText(AAcceptHeader);
  // Filled in before the key is built, so an empty header and the spelled-out default share one
  // cache entry.
  if (accept.isEmpty())
    accept = DefaultAcceptHeader(AKind);
  const QString key = BuildCacheKey(url, AKind, accept);

  THtmlBrowserBinaryResource cached;
  const bool hit = TryGetCachedResource(key, cached);
  // An entry that fails the Vary check is neither served nor offered for revalidation, because it
  // answers a different request. FetchHttp then asks for the full content.
  const bool usable = hit && VaryMatches(cached, url, accept);
  if (usable && IsCachedResourceFresh(cached)) {
    if (IsFetchCancelled(AShouldCancel))
      return false;
    if (cached.Bytes.isEmpty())
      return false;
    ABytes = cached.Bytes;
    AFinalUrl = cached.FinalUrl;
    AMimeType = cached.MimeType;
    return true;
  }

  if (!remote) {
    if (IsFetchCancelled(AShouldCancel))
      return false;
    // Opened without blocking (a FIFO must not hang the loader) and checked on the descriptor:
    // a regular file, the path it was checked under, within the cap.
    const int fd = ::open(QFile::encodeName(localPath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
      return false;
    struct stat st {};
    const int64_t cap = ResourceKindByteCap(AKind);
    QByteArray bytes;
    // The size is checked before the buffer is allocated.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= cap;
    if (ok) {
      // O_NOFOLLOW guards only the last path component. The link under /proc shows where the
      // descriptor really leads, so a directory swapped for a link after the check is noticed.
      const QString opened = QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
      ok = opened == localPath;
    }
    if (ok) {
      bytes.resize(qsizetype(st.st_size));
      qsizetype done = 0;
      // read may return less than asked, or be interrupted by a signal, in which case it is
      // repeated. If the file has shrunk meanwhile, the loop ends early and the buffer is cut to
      // what was read.
      while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
          continue;
        if (n <= 0)
          break;
        done += n;
      }
      bytes.truncate(done);
    }
    ::close(fd);
    if (!ok || IsFetchCancelled(AShouldCancel))
      return false;
    THtmlBrowserBinaryResource r;
    r.Bytes = bytes;
    r.FinalUrl = url;
    r.MimeType = MimeTypeFromExtension(localPath);
    r.IsLocal = true;
    StoreCachedResource(key, r);
    // An empty file counts as failure, and a cache hit with no bytes is treated the same way
    // above.
    if (bytes.isEmpty())
      return false;
    ABytes = r.Bytes;
    AFinalUrl = r.FinalUrl;
    AMimeType = r.MimeType;
    return true;
  }

  THtmlBrowserBinaryResource result;
  if (!FetchHttp(url, key, accept, AKind, usable, cached, APolicy, AShouldCancel, result))
    return false;
  ABytes = result.Bytes;
  AFinalUrl = result.FinalUrl;
  AMimeType = result.MimeType;
  return !ABytes.isEmpty();
}

// The empty Accept argument makes FetchBytes choose the default for the kind. Bytes are decoded as
// UTF-8, and an empty text counts as failure.
bool THtmlBrowserResourceLoader::FetchText(const QString &AUrl, QString &AText, THtmlBrowserResourceKind AKind,
                                           const THtmlBrowserFetchPolicy &APolicy,
                                           const THtmlBrowserCancelQuery &AShouldCancel)
{
  AText.clear();
  QByteArray bytes;
  QString finalUrl, mime;
  if (!FetchBytes(AUrl, bytes, finalUrl, mime, AKind, QString(), APolicy, AShouldCancel))
    return false;
  AText = QString::fromUtf8(bytes);
  return !AText.isEmpty();
}

// Like FetchText for the document kind, but also reports the URL the content came from, which
// differs from AUrl after a redirect. On failure both outputs are empty.
bool THtmlBrowserResourceLoader::FetchDocument(const QString &AUrl, QString &AText, QString &AFinalUrl,
                                               const THtmlBrowserFetchPolicy &APolicy,
                                               const THtmlBrowserCancelQuery &AShouldCancel)
{
  AText.clear();
  AFinalUrl.clear();
  QByteArray bytes;
  QString finalUrl, mime;
  if (!FetchBytes(AUrl, bytes, finalUrl, mime, THtmlBrowserResourceKind::hbrkDocument, QString(), APolicy,
                  AShouldCancel))
    return false;
  AText = QString::fromUtf8(bytes);
  AFinalUrl = finalUrl.isEmpty() ? TrimHttpText(AUrl) : finalUrl;
  if (AText.isEmpty()) {
    AFinalUrl.clear();
    return false;
  }
  return true;
}

// --- the shared instance -----------------------------------------------------------------------

THtmlBrowserResourceLoader &SharedBrowserResourceLoader()
{
  // The lock covers test and creation, so two threads cannot each make a loader. The limits are
  // 256 entries and 67108864 bytes, which is 64 MiB.
  QMutexLocker lock(&SharedLoaderLock());
  if (!SharedLoaderSlot())
    SharedLoaderSlot() = new THtmlBrowserResourceLoader(256, 67108864);
  return *SharedLoaderSlot();
}

// References from SharedBrowserResourceLoader are invalid afterwards, so their users must have
// finished. A second call deletes a null pointer and does nothing, while a later request for the
// shared loader creates a new one.
void ShutdownSharedBrowserResourceLoader()
{
  THtmlBrowserResourceLoader *p = nullptr;
  {
    // The slot is emptied under the lock but the loader is deleted outside it, because its
    // destructor saves cookies and closes connections.
    QMutexLocker lock(&SharedLoaderLock());
    p = SharedLoaderSlot();
    SharedLoaderSlot() = nullptr;
  }
  delete p;
}

} // namespace kivHtml
