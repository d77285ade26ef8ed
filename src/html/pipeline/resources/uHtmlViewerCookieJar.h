#pragma once
// The resource loader's cookie jar: cookies as servers set them and as they are sent back, by
// the rules of RFC 6265 with its later additions (Secure only over https, the __Secure- and
// __Host- prefixes). A Domain attribute must match the host and must not be a public suffix
// (libpsl over the system's public-suffix list); cookies of IP hosts stay with that address.
// The jar answers "which Cookie header goes to this URL", which the cache's Vary check needs.
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <vector>

namespace kivHtml {

struct THtmlCookie {
  QString Name;
  QString Value;
  QString Domain;      // without a leading dot, lower case
  QString Path;        // begins with "/"
  int64_t ExpiresUtcMs = 0; // only for persistent cookies
  bool Persistent = false;
  bool HostOnly = true;
  bool Secure = false;
  bool HttpOnly = false;
  QString SameSite;    // kept, not enforced
  int64_t CreationUtcMs = 0;
  int64_t LastAccessUtcMs = 0;
  uint64_t CreationOrder = 0;
};

inline constexpr int kCookieMaxBytes = 4096;      // name and value in UTF-8
inline constexpr int kCookiesPerDomain = 50;
inline constexpr int kCookiesInAll = 4000;

// The cookie date of RFC 6265 (5.1.1); milliseconds since the epoch in UTC.
bool TryParseCookieDate(const QString &AText, int64_t &AUtcMs);
// True for a public suffix by the system list ("com", "co.uk", "github.io"), and, by the list's
// default rule, for any unlisted top-level name.
bool IsPublicSuffixDomain(const QString &ADomain);

class THtmlCookieJar {
public:
  // One Set-Cookie line received from AUrl; true when it was stored (or removed a cookie by an
  // expiry in the past).
  bool SetCookieFromHeader(const QUrl &AUrl, const QByteArray &ALine);
  // Stores a cookie as if AUrl had set it: the same checks as a received one. A cookie with
  // HostOnly false takes its Domain as the Domain attribute.
  bool AddCookie(const QUrl &AUrl, const THtmlCookie &ACookie);
  // The Cookie header for a request to AUrl (empty for anything but http and https).
  QString CookieHeaderFor(const QUrl &AUrl);
  QList<THtmlCookie> Cookies() const;
  void Clear();
  int Count() const;

private:
  bool StoreChecked(const QUrl &AUrl, THtmlCookie ACookie, const QString &ADomainAttribute);
  void EvictLocked(const QString &ADomain, int64_t ANow);

  mutable QMutex FLock;
  std::vector<THtmlCookie> FCookies;
  uint64_t FOrder = 0;
};

} // namespace kivHtml
