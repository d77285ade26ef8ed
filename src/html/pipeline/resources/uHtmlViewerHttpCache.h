#pragma once
// HTTP freshness of the resource loader's memory cache: how long a stored response may be used
// without asking the server, whether it may be stored at all, and whether a stored response
// still fits a request when the server named request headers in Vary. Times are milliseconds
// since the Unix epoch in UTC, taken from a clock that tests replace.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>
#include <functional>

namespace kivHtml {

// One response's status and header lines as received (names as sent, values untrimmed).
struct THtmlHttpResponseHead {
  int StatusCode = 0;
  QList<QPair<QByteArray, QByteArray>> Headers;

  // All lines of the name (ignoring case) joined by ", " as HTTP combines them; empty when none.
  QString Header(const char *AName) const;
  QList<QByteArray> Values(const char *AName) const;
};

struct THtmlBrowserBinaryResource {
  QByteArray Bytes;
  QString FinalUrl;
  QString MimeType;
  QString ContentDisposition;
  QString CacheControl;
  QString ETag;
  QString ExpiresHeader;
  QString LastModified;
  QString Vary;
  QString VaryRequestSignature;
  int64_t StoredAtUtc = 0;   // ms since the epoch
  int64_t FreshUntilUtc = 0; // ms since the epoch
  bool MustRevalidate = false;
  bool IsLocal = false;
  int32_t StatusCode = 0;
  uint64_t LastAccessSequence = 0;
};

inline constexpr const char *kBrowserUserAgent = "kivBrowser/1.0";
inline constexpr const char *kBrowserAcceptLanguage = "de-DE,de;q=0.9,en;q=0.8";
inline constexpr const char *kBrowserAcceptEncoding = "identity";

// The UTC clock of the cache rules and of the two-digit years of HTTP dates.
using THtmlUtcClock = std::function<int64_t()>;
int64_t HtmlUtcNowMs();
// Replaces the clock (an empty function restores the system clock). For tests.
void SetHtmlUtcClockForTesting(THtmlUtcClock AClock);

bool ApplyResponseCachePolicy(THtmlBrowserBinaryResource &AResource, const THtmlHttpResponseHead &AResponse,
                              const QString &ACookieHeader, const QString &AAcceptHeader, const QString &ARequestedUrl,
                              bool AKeepExisting);
bool IsCachedResourceFresh(const THtmlBrowserBinaryResource &AResource);
QString BuildVarySignature(const QString &AVary, const QString &ACookieHeader, const QString &AAcceptHeader);
bool HasCacheDirective(const QString &AHeader, const QString &ADirective);
bool TryGetCacheDirectiveSeconds(const QString &AHeader, const QString &ADirective, int64_t &ASeconds);
bool TryParseHttpDate(const QString &AText, int64_t &AUtcMs);
bool TryEncodeHttpDate(const QString &ADay, const QString &AMonth, const QString &AYear, const QString &AHour,
                       const QString &AMinute, const QString &ASecond, int64_t &AUtcMs);
int HttpMonthNumber(const QString &AName);

// Removes leading and trailing characters of code 32 or less.
QString TrimHttpText(const QString &AText);

// Reads a signed 64-bit decimal (optional sign, digits, nothing else); false on overflow.
bool TryReadInt64(const QString &AText, int64_t &AValue);

} // namespace kivHtml
