/*
 * Turns the headers of an HTTP response into the cache fields of a resource and later tells
 * whether that resource may still be used as it is. ApplyResponseCachePolicy drives the work: it
 * copies the header texts, reads directives and dates out of them and sets StoredAtUtc,
 * FreshUntilUtc and MustRevalidate, which IsCachedResourceFresh then weighs against the clock. The
 * number, directive and date readers return false on failure and leave 0 in their output. The
 * replaceable clock is shared between threads and guarded by one mutex.
 */
#include "html/pipeline/resources/uHtmlViewerHttpCache.h"

#include <QDate>
#include <QDateTime>
#include <QMutex>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace kivHtml {

namespace {

QMutex &ClockLock()
{
  static QMutex m;
  return m;
}

// Holds the replacement clock; an empty function stands for the system clock. Read or assign it
// with ClockLock held.
THtmlUtcClock &ClockSlot()
{
  static THtmlUtcClock c;
  return c;
}

// Round to the nearest integer, halves to the even neighbour.
int64_t RoundHalfEven(double AValue)
{
  // floor also rounds negative values down, so diff lies between 0 and 1: 2.5 gives 2, 3.5 gives
  // 4, and -2.5 has the floor -3, which is odd, and gives -2.
  const double f = std::floor(AValue);
  const double diff = AValue - f;
  double r;
  if (diff > 0.5)
    r = f + 1;
  else if (diff < 0.5)
    r = f;
  else
    r = std::fmod(f, 2.0) == 0 ? f : f + 1;
  // Converting a double outside the int64_t range is undefined, so values from 9.2e18 on, a little
  // below 2^63, become the limit instead of being cast.
  if (r >= 9.2e18)
    return std::numeric_limits<int64_t>::max();
  if (r <= -9.2e18)
    return std::numeric_limits<int64_t>::min();
  return int64_t(r);
}

int64_t SecondsToMs(int64_t ASeconds)
{
  // Lifetimes here are at most 2^31 s or come from two dates of years 1 to 9999.
  return ASeconds * 1000;
}

} // namespace

QString THtmlHttpResponseHead::Header(const char *AName) const
{
  QString out;
  bool any = false;
  for (const auto &h : Headers) {
    if (h.first.compare(AName, Qt::CaseInsensitive) != 0)
      continue;
    // The flag, not the emptiness of out, decides on the separator, so an empty first line still
    // counts: an empty value and "a" give ", a".
    if (any)
      out += QStringLiteral(", ");
    out += QString::fromUtf8(h.second);
    any = true;
  }
  return out;
}

// Keeps the lines apart and untrimmed, for headers whose values may not be joined with commas.
QList<QByteArray> THtmlHttpResponseHead::Values(const char *AName) const
{
  QList<QByteArray> out;
  for (const auto &h : Headers)
    if (h.first.compare(AName, Qt::CaseInsensitive) == 0)
      out.append(h.second);
  return out;
}

QString TrimHttpText(const QString &AText)
{
  qsizetype b = 0, e = AText.size();
  while (b < e && AText[b].unicode() <= 32)
    ++b;
  while (e > b && AText[e - 1].unicode() <= 32)
    --e;
  return AText.mid(b, e - b);
}

int64_t HtmlUtcNowMs()
{
  {
    // A replacement clock runs while the lock is held, so it must not call this function or the
    // setter itself: the mutex is not recursive.
    QMutexLocker l(&ClockLock());
    if (ClockSlot())
      return ClockSlot()();
  }
  return QDateTime::currentMSecsSinceEpoch();
}

void SetHtmlUtcClockForTesting(THtmlUtcClock AClock)
{
  QMutexLocker l(&ClockLock());
  ClockSlot() = std::move(AClock);
}

bool TryReadInt64(const QString &AText, int64_t &AValue)
{
  AValue = 0;
  qsizetype i = 0;
  bool neg = false;
  if (i < AText.size() && (AText[i] == u'+' || AText[i] == u'-')) {
    neg = AText[i] == u'-';
    ++i;
  }
  if (i >= AText.size())
    return false;
  // Accumulated negatively so that the smallest value fits.
  int64_t v = 0;
  for (; i < AText.size(); ++i) {
    const char16_t c = AText[i].unicode();
    if (c < u'0' || c > u'9')
      return false;
    const int d = c - u'0';
    // Tests before multiplying whether v * 10 - d would pass the minimum. The division cuts
    // towards zero: with v at -922337203685477580 the digit 8 still fits and 9 is refused.
    if (v < (std::numeric_limits<int64_t>::min() + d) / 10)
      return false;
    v = v * 10 - d;
  }
  if (!neg) {
    // The minimum has no positive counterpart, so 9223372036854775808 fails without a minus sign
    // and is read with one.
    if (v == std::numeric_limits<int64_t>::min())
      return false;
    v = -v;
  }
  AValue = v;
  return true;
}

// Compares the part before "=", so a directive counts with or without an argument. The policy also
// uses it to find "*" in Vary.
bool HasCacheDirective(const QString &AHeader, const QString &ADirective)
{
  if (AHeader.isEmpty())
    return false;
  for (const QString &raw : AHeader.split(u',')) {
    QString part = TrimHttpText(raw);
    const qsizetype eq = part.indexOf(u'=');
    if (eq >= 0)
      part = TrimHttpText(part.left(eq));
    if (part.compare(ADirective, Qt::CaseInsensitive) == 0)
      return true;
  }
  return false;
}

// The first entry with this name and a "=" decides. If its value is unreadable or negative the
// result is false, even when a later duplicate would be valid.
bool TryGetCacheDirectiveSeconds(const QString &AHeader, const QString &ADirective, int64_t &ASeconds)
{
  ASeconds = 0;
  for (const QString &raw : AHeader.split(u',')) {
    const QString part = TrimHttpText(raw);
    const qsizetype eq = part.indexOf(u'=');
    if (eq < 0)
      continue;
    if (TrimHttpText(part.left(eq)).compare(ADirective, Qt::CaseInsensitive) != 0)
      continue;
    QString v = TrimHttpText(part.mid(eq + 1));
    // The length test keeps a single quotation mark from counting as both the opening and the
    // closing one; "60" in quotes is read as 60.
    if (v.size() > 1 && v.startsWith(u'"') && v.endsWith(u'"'))
      v = v.mid(1, v.size() - 2);
    int64_t n = 0;
    if (!TryReadInt64(v, n) || n < 0)
      return false;
    ASeconds = n;
    return true;
  }
  return false;
}

// Gives 1 to 12, or 0 for an unknown name, which TryEncodeHttpDate refuses.
int HttpMonthNumber(const QString &AName)
{
  static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i)
    if (AName.compare(QLatin1StringView(kMonths[i]), Qt::CaseInsensitive) == 0)
      return i + 1;
  return 0;
}

bool TryEncodeHttpDate(const QString &ADay, const QString &AMonth, const QString &AYear, const QString &AHour,
                       const QString &AMinute, const QString &ASecond, int64_t &AUtcMs)
{
  AUtcMs = 0;
  int64_t d, y, h, mi, s;
  if (!TryReadInt64(ADay, d) || !TryReadInt64(AYear, y) || !TryReadInt64(AHour, h) || !TryReadInt64(AMinute, mi) ||
      !TryReadInt64(ASecond, s))
    return false;
  const int m = HttpMonthNumber(AMonth);
  // The ranges are checked on the 64-bit values, before they are narrowed to int for QDate and
  // QTime.
  if (m == 0 || d < 1 || d > 31 || y < 1 || y > 9999 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
    return false;
  const QDate date(int(y), m, int(d));
  // Refuses days the month lacks: 30 Feb passes the test for 1 to 31 but is no date.
  if (!date.isValid())
    return false;
  AUtcMs = QDateTime(date, QTime(int(h), int(mi), int(s)), Qt::UTC).toMSecsSinceEpoch();
  return true;
}

// Tries three date layouts in turn, each against the whole text. The weekday has to be present but
// is not compared with the date.
bool TryParseHttpDate(const QString &AText, int64_t &AUtcMs)
{
  AUtcMs = 0;
  static const QRegularExpression rfc1123(
    QStringLiteral(R"(^\s*[A-Za-z]{3},\s*(\d{2})\s+([A-Za-z]{3})\s+(\d{4})\s+(\d{2}):(\d{2}):(\d{2})\s+GMT\s*$)"),
    QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression rfc850(
    QStringLiteral(R"(^\s*[A-Za-z]+,\s*(\d{2})-([A-Za-z]{3})-(\d{2})\s+(\d{2}):(\d{2}):(\d{2})\s+GMT\s*$)"),
    QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression asctime(
    QStringLiteral(R"(^\s*[A-Za-z]{3}\s+([A-Za-z]{3})\s+(\d{1,2})\s+(\d{2}):(\d{2}):(\d{2})\s+(\d{4})\s*$)"),
    QRegularExpression::CaseInsensitiveOption);
  auto m = rfc1123.match(AText);
  if (m.hasMatch())
    return TryEncodeHttpDate(m.captured(1), m.captured(2), m.captured(3), m.captured(4), m.captured(5), m.captured(6),
                             AUtcMs);
  m = rfc850.match(AText);
  if (m.hasMatch()) {
    const int now = QDateTime::fromMSecsSinceEpoch(HtmlUtcNowMs(), Qt::UTC).date().year();
    // Puts the two digits into the current century and steps back a century when that lies more
    // than 50 years ahead. With 2030 as the current year, 94 gives 2094, above 2080, and becomes
    // 1994, while 75 stays 2075.
    int year = (now / 100) * 100 + m.captured(3).toInt();
    if (year > now + 50)
      year -= 100;
    return TryEncodeHttpDate(m.captured(1), m.captured(2), QString::number(year), m.captured(4), m.captured(5),
                             m.captured(6), AUtcMs);
  }
  // This layout has the month before the day and the year at the end, hence the changed order of
  // the captures.
  m = asctime.match(AText);
  if (m.hasMatch())
    return TryEncodeHttpDate(m.captured(2), m.captured(1), m.captured(6), m.captured(3), m.captured(4), m.captured(5),
                             AUtcMs);
  return false;
}

// Two requests fit the same stored response when their signatures are equal. Names follow the
// order in Vary, and a name not handled here gets an empty value. An empty Vary gives an empty
// signature.
QString BuildVarySignature(const QString &AVary, const QString &ACookieHeader, const QString &AAcceptHeader)
{
  QString sig;
  for (const QString &raw : AVary.split(u',')) {
    const QString name = TrimHttpText(raw).toLower();
    if (name.isEmpty())
      continue;
    QString value;
    if (name == u"accept")
      value = AAcceptHeader;
    else if (name == u"accept-language")
      value = QString::fromLatin1(kBrowserAcceptLanguage);
    else if (name == u"accept-encoding")
      value = QString::fromLatin1(kBrowserAcceptEncoding);
    else if (name == u"cookie")
      value = ACookieHeader;
    else if (name == u"user-agent")
      value = QString::fromLatin1(kBrowserUserAgent);
    // The lengths mark where name and value end, so a value containing "=" or a line break cannot
    // pass for another entry. Accept with text/css gives 6:accept=8:text/css.
    sig += QString::number(name.size()) + u':' + name + u'=' + QString::number(value.size()) + u':' + value + u'\n';
  }
  return sig;
}

// Local resources do not expire, and MustRevalidate outweighs the time. A resource whose time
// equals the present moment is already stale.
bool IsCachedResourceFresh(const THtmlBrowserBinaryResource &AResource)
{
  if (AResource.IsLocal)
    return true;
  if (AResource.MustRevalidate)
    return false;
  return AResource.FreshUntilUtc > HtmlUtcNowMs();
}

// The result tells only whether the response may be stored; the freshness fields are set in either
// case. AResource.StatusCode must be set beforehand, because the estimate from Last-Modified reads
// it there and not from AResponse.
bool ApplyResponseCachePolicy(THtmlBrowserBinaryResource &AResource, const THtmlHttpResponseHead &AResponse,
                              const QString &ACookieHeader, const QString &AAcceptHeader, const QString &ARequestedUrl,
                              bool AKeepExisting)
{
  Q_UNUSED(ARequestedUrl);
  // With AKeepExisting a missing or blank header leaves the stored text in place; otherwise it
  // clears the field.
  const auto take = [&](const char *AName, QString &AField) {
    const QString v = TrimHttpText(AResponse.Header(AName));
    if (!v.isEmpty() || !AKeepExisting)
      AField = v;
  };
  take("Cache-Control", AResource.CacheControl);
  take("ETag", AResource.ETag);
  take("Expires", AResource.ExpiresHeader);
  take("Last-Modified", AResource.LastModified);
  take("Vary", AResource.Vary);
  take("Content-Disposition", AResource.ContentDisposition);

  QString cc = AResource.CacheControl;
  if (cc.isEmpty() && TrimHttpText(AResponse.Header("Pragma")).compare(u"no-cache", Qt::CaseInsensitive) == 0)
    cc = QStringLiteral("no-cache");
  const bool storable = !HasCacheDirective(cc, QStringLiteral("no-store")) &&
                        !HasCacheDirective(AResource.Vary, QStringLiteral("*"));

  // Starts out stale. With no-cache, or without a usable lifetime below, these values remain and
  // the resource has to be revalidated.
  AResource.StoredAtUtc = HtmlUtcNowMs();
  AResource.FreshUntilUtc = 0;
  AResource.MustRevalidate = true;
  AResource.IsLocal = false;

  // Age is the time the response has already spent in other caches and is taken off its lifetime;
  // a missing, unreadable or negative one counts as 0.
  int64_t age = 0;
  if (!TryReadInt64(TrimHttpText(AResponse.Header("Age")), age) || age < 0)
    age = 0;

  if (!HasCacheDirective(cc, QStringLiteral("no-cache"))) {
    int64_t maxAge = 0, expires = 0, lastModified = 0, date = 0;
    if (TryGetCacheDirectiveSeconds(cc, QStringLiteral("max-age"), maxAge)) {
      // max-age takes precedence over Expires. With max-age 600 and Age 100, 500 s remain, or
      // 500000 ms after StoredAtUtc. The upper limit is 3650 days.
      const int64_t lifetime = std::clamp<int64_t>(maxAge - age, 0, 315360000);
      AResource.FreshUntilUtc = AResource.StoredAtUtc + SecondsToMs(lifetime);
      AResource.MustRevalidate = false;
    } else if (TryParseHttpDate(AResource.ExpiresHeader, expires)) {
      // Expires and Date both come from the server's clock, so their difference holds even if the
      // local clock is wrong. Expires one hour after Date with Age 60 leaves 3540 s.
      if (TryParseHttpDate(TrimHttpText(AResponse.Header("Date")), date)) {
        // Both dates are whole seconds of years 1 to 9999: their difference fits easily.
        int64_t lifetime = RoundHalfEven(double(expires - date) / 1000.0) - age;
        if (lifetime < 0)
          lifetime = 0;
        AResource.FreshUntilUtc = AResource.StoredAtUtc + SecondsToMs(lifetime);
      } else {
        // Without Date, Expires itself is the end, moved forward by the age. The limit on the age
        // keeps the conversion to milliseconds in range.
        AResource.FreshUntilUtc = expires - SecondsToMs(std::min<int64_t>(age, 400000000000LL));
      }
      AResource.MustRevalidate = false;
    } else if (!HasCacheDirective(cc, QStringLiteral("must-revalidate")) &&
               (AResource.StatusCode == 200 || AResource.StatusCode == 203 || AResource.StatusCode == 206) &&
               TryParseHttpDate(AResource.LastModified, lastModified)) {
      // Estimates a lifetime from a tenth of the time since the last change: a file changed 10
      // days before Date stays fresh for one day, less the age. A Last-Modified later than the
      // reference gives 0.
      int64_t reference = AResource.StoredAtUtc;
      if (TryParseHttpDate(TrimHttpText(AResponse.Header("Date")), date))
        reference = date;
      const int64_t lifetime =
        std::clamp<int64_t>(RoundHalfEven(double(reference - lastModified) / 1000.0 / 10.0) - age, 0, 2147483647);
      AResource.FreshUntilUtc = AResource.StoredAtUtc + SecondsToMs(lifetime);
      AResource.MustRevalidate = false;
    }
  }
  AResource.VaryRequestSignature = BuildVarySignature(AResource.Vary, ACookieHeader, AAcceptHeader);
  return storable;
}

} // namespace kivHtml
