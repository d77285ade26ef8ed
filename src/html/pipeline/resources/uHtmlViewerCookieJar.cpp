/*
 * Keeps HTTP cookies in memory, decides which ones a URL may set, and builds the Cookie header for
 * a request. SetCookieFromHeader parses a received line and AddCookie takes a ready-made cookie;
 * both end in StoreChecked, which tests host, domain, size and name, replaces an earlier cookie
 * and calls EvictLocked to hold the limits. CookieHeaderFor picks, sorts and joins the cookies
 * that match. The free functions hold the parsing and matching rules and touch no jar state. FLock
 * guards the cookie list and the order counter, and EvictLocked expects it to be held already.
 */
#include "html/pipeline/resources/uHtmlViewerCookieJar.h"

#include "html/pipeline/resources/uHtmlViewerHttpCache.h"

#include <QDate>
#include <QDateTime>
#include <QMutexLocker>
#include <QTimeZone>

#include <algorithm>
#include <arpa/inet.h>
#include <libpsl.h>
#include <limits>

namespace kivHtml {

namespace {

constexpr int64_t kLatestMs = std::numeric_limits<int64_t>::max();

bool IsWsp(QChar c) { return c == u' ' || c == u'\t'; }

QString TrimWsp(QStringView AText)
{
  qsizetype b = 0, e = AText.size();
  while (b < e && IsWsp(AText[b]))
    ++b;
  while (e > b && IsWsp(AText[e - 1]))
    --e;
  return AText.mid(b, e - b).toString();
}

bool HasControl(QStringView AText)
{
  for (QChar c : AText)
    if ((c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7F)
      return true;
  return false;
}

// Expects the host without brackets, as CanonicalHost returns it, because inet_pton does not
// accept "[::1]".
bool IsIpHost(const QString &AHost)
{
  const QByteArray h = AHost.toLatin1();
  unsigned char buf[16];
  return inet_pton(AF_INET, h.constData(), buf) == 1 || inet_pton(AF_INET6, h.constData(), buf) == 1;
}

// Host names in their ASCII (punycode) lower-case form; IPv6 addresses without brackets.
QString CanonicalHost(const QString &AHost)
{
  QString h = AHost;
  if (h.startsWith(u'[') && h.endsWith(u']'))
    h = h.mid(1, h.size() - 2);
  bool ascii = true;
  for (QChar c : h)
    ascii = ascii && c.unicode() < 0x80;
  if (!ascii)
    h = QString::fromLatin1(QUrl::toAce(h));
  return h.toLower();
}

bool DomainMatches(const QString &AHost, const QString &ADomain)
{
  if (AHost == ADomain)
    return true;
  return !IsIpHost(AHost) && AHost.endsWith(ADomain) && AHost.size() > ADomain.size() &&
         AHost[AHost.size() - ADomain.size() - 1] == u'.';
}

bool PathMatches(const QString &ARequestPath, const QString &ACookiePath)
{
  if (ARequestPath == ACookiePath)
    return true;
  if (!ARequestPath.startsWith(ACookiePath))
    return false;
  // The request path is longer than the cookie path here, so the index is in range. Cookie path
  // "/docs" covers "/docs/a", where index 5 is a slash, but not "/docsold".
  return ACookiePath.endsWith(u'/') || ARequestPath[ACookiePath.size()] == u'/';
}

// The directory of the request path, used when a cookie brings no usable Path: "/a/b" gives "/a",
// "/a/" gives "/a", and "/a" gives "/".
QString DefaultPath(const QUrl &AUrl)
{
  const QString p = AUrl.path(QUrl::FullyEncoded);
  if (p.isEmpty() || !p.startsWith(u'/'))
    return QStringLiteral("/");
  const qsizetype last = p.lastIndexOf(u'/');
  if (last == 0)
    return QStringLiteral("/");
  return p.left(last);
}

QString RequestPath(const QUrl &AUrl)
{
  const QString p = AUrl.path(QUrl::FullyEncoded);
  return p.isEmpty() ? QStringLiteral("/") : p;
}

bool IsHttpScheme(const QUrl &AUrl, bool *ASecure = nullptr)
{
  const QString s = AUrl.scheme().toLower();
  // Set for other schemes too, where it becomes false, so StoreChecked can read it without looking
  // at the result.
  if (ASecure)
    *ASecure = s == u"https";
  return s == u"http" || s == u"https";
}

psl_ctx_t *PslContext()
{
  // The newest of libpsl's built-in list and Debian's publicsuffix file; loaded once, kept for
  // the process.
  static psl_ctx_t *const ctx = [] {
    psl_ctx_t *c = const_cast<psl_ctx_t *>(psl_latest(nullptr));
    return c ? c : const_cast<psl_ctx_t *>(psl_builtin());
  }();
  // C++ initialises a local static once even when several threads arrive together, so callers need
  // no lock.
  return ctx;
}

// Digits, letters and the colon are no delimiters, so "08:49:37" stays one token, while the
// hyphens split "06-Nov-94" into three.
bool IsCookieDelimiter(char16_t c)
{
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// n digits (between AMin and AMax) at the start of the token, then a non-digit or the end.
bool LeadingDigits(QStringView AToken, int AMin, int AMax, int &AValue, qsizetype &AUsed)
{
  qsizetype i = 0;
  AValue = 0;
  while (i < AToken.size() && AToken[i] >= u'0' && AToken[i] <= u'9') {
    // One digit too many fails instead of ending the number, which keeps "1994" from being read as
    // day 19. AUsed is not set on this path, so callers may read it only after true.
    if (i >= AMax)
      return false;
    AValue = AValue * 10 + (AToken[i].unicode() - u'0');
    ++i;
  }
  AUsed = i;
  return i >= AMin;
}

} // namespace

bool IsPublicSuffixDomain(const QString &ADomain)
{
  const QByteArray d = ADomain.toLower().toUtf8();
  return psl_is_public_suffix(PslContext(), d.constData()) != 0;
}

// Cuts the text into tokens and offers each to the fields still open, in the order time, day,
// month, year; tokens that fit none, such as a weekday or "GMT", are skipped. Because day is tried
// before year, the first short number becomes the day: "06-Nov-94" gives day 6 and year 94. AUtcMs
// stays 0 on failure.
bool TryParseCookieDate(const QString &AText, int64_t &AUtcMs)
{
  AUtcMs = 0;
  bool foundTime = false, foundDay = false, foundMonth = false, foundYear = false;
  int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
  qsizetype i = 0;
  while (i < AText.size()) {
    while (i < AText.size() && IsCookieDelimiter(AText[i].unicode()))
      ++i;
    qsizetype j = i;
    while (j < AText.size() && !IsCookieDelimiter(AText[j].unicode()))
      ++j;
    if (j == i)
      break;
    const QStringView tok = QStringView(AText).mid(i, j - i);
    i = j;
    int v = 0;
    qsizetype used = 0;
    if (!foundTime) {
      // time = 1*2DIGIT ":" 1*2DIGIT ":" 1*2DIGIT ( non-digit *OCTET )
      int h, m, s;
      qsizetype u1, u2, u3;
      // For "08:49:37" u1 is 2, the minutes start at 3, the second colon is at u1 + 1 + u2 = 5 and
      // the seconds start at 6. The size tests must come before each index.
      if (LeadingDigits(tok, 1, 2, h, u1) && u1 < tok.size() && tok[u1] == u':' &&
          LeadingDigits(tok.mid(u1 + 1), 1, 2, m, u2) && u1 + 1 + u2 < tok.size() && tok[u1 + 1 + u2] == u':' &&
          LeadingDigits(tok.mid(u1 + 2 + u2), 1, 2, s, u3)) {
        foundTime = true;
        hour = h;
        minute = m;
        second = s;
        continue;
      }
    }
    if (!foundDay && LeadingDigits(tok, 1, 2, v, used)) {
      foundDay = true;
      day = v;
      continue;
    }
    if (!foundMonth && tok.size() >= 3) {
      const int m = HttpMonthNumber(tok.left(3).toString());
      if (m != 0) {
        foundMonth = true;
        month = m;
        continue;
      }
    }
    if (!foundYear && LeadingDigits(tok, 2, 4, v, used)) {
      foundYear = true;
      year = v;
      continue;
    }
  }
  // Two-digit years are placed in a century: 94 becomes 1994 and 25 becomes 2025. A three-digit
  // year such as 100 stays as it is and fails the 1601 bound below.
  if (foundYear && year >= 70 && year <= 99)
    year += 1900;
  if (foundYear && year >= 0 && year <= 69)
    year += 2000;
  if (!foundTime || !foundDay || !foundMonth || !foundYear)
    return false;
  if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59)
    return false;
  // The range test lets 31 pass for every month; QDate rejects dates such as 30 February.
  const QDate date(year, month, day);
  if (!date.isValid())
    return false;
  AUtcMs = QDateTime(date, QTime(hour, minute, second), Qt::UTC).toMSecsSinceEpoch();
  return true;
}

// Reads name and value up to the first semicolon, then the attributes, and leaves the checks
// against the URL to StoreChecked. An unusable Expires, Max-Age or Domain is skipped without
// losing the cookie. When an attribute is repeated, the last usable one counts.
bool THtmlCookieJar::SetCookieFromHeader(const QUrl &AUrl, const QByteArray &ALine)
{
  if (!IsHttpScheme(AUrl))
    return false;
  const QString line = QString::fromUtf8(ALine);
  const qsizetype semi = line.indexOf(u';');
  const QStringView pair = semi >= 0 ? QStringView(line).left(semi) : QStringView(line);
  // The first "=" is the separator, so "a=b=c" gives name "a" and value "b=c". An empty value is
  // allowed, an empty name is not.
  const qsizetype eq = pair.indexOf(u'=');
  if (eq < 0)
    return false;
  THtmlCookie c;
  c.Name = TrimWsp(pair.left(eq));
  c.Value = TrimWsp(pair.mid(eq + 1));
  if (c.Name.isEmpty() || HasControl(c.Name) || HasControl(c.Value))
    return false;
  const int64_t now = HtmlUtcNowMs();
  bool haveMaxAge = false, haveExpires = false;
  int64_t maxAgeAt = 0, expiresAt = 0;
  QString domainAttr;
  bool domainGiven = false;
  QString path;
  if (semi >= 0) {
    for (const QStringView av : QStringView(line).mid(semi + 1).split(u';')) {
      const qsizetype aeq = av.indexOf(u'=');
      const QString name = TrimWsp(aeq >= 0 ? av.left(aeq) : av).toLower();
      const QString value = aeq >= 0 ? TrimWsp(av.mid(aeq + 1)) : QString();
      if (name == u"expires") {
        int64_t t;
        if (TryParseCookieDate(value, t)) {
          haveExpires = true;
          expiresAt = t;
        }
      } else if (name == u"max-age") {
        if (value.isEmpty() || !(value[0] == u'-' || (value[0] >= u'0' && value[0] <= u'9')))
          continue;
        int64_t delta;
        if (!TryReadInt64(value, delta)) {
          // Only digits can overflow here: a huge number is the latest time, a huge negative one
          // the earliest.
          bool digits = true;
          for (qsizetype k = 1; k < value.size(); ++k)
            digits = digits && value[k] >= u'0' && value[k] <= u'9';
          if (!digits)
            continue;
          delta = value[0] == u'-' ? -1 : std::numeric_limits<int64_t>::max();
        }
        haveMaxAge = true;
        // Zero and negative ages become the earliest time, which StoreChecked treats as a
        // deletion. For the rest, the comparison is made in seconds before multiplying, so now +
        // delta * 1000 cannot overflow; 3600 gives now + 3,600,000.
        if (delta <= 0)
          maxAgeAt = std::numeric_limits<int64_t>::min();
        else
          maxAgeAt = delta > (kLatestMs - now) / 1000 ? kLatestMs : now + delta * 1000;
      } else if (name == u"domain") {
        if (value.isEmpty())
          continue;
        domainGiven = true;
        domainAttr = value.startsWith(u'.') ? value.mid(1) : value;
      } else if (name == u"path") {
        path = value;
      } else if (name == u"secure") {
        c.Secure = true;
      } else if (name == u"httponly") {
        c.HttpOnly = true;
      } else if (name == u"samesite") {
        c.SameSite = value;
      }
    }
  }
  // Max-Age wins over Expires whichever came first in the line. With neither, the cookie stays
  // non-persistent and has no expiry.
  if (haveMaxAge) {
    c.Persistent = true;
    c.ExpiresUtcMs = maxAgeAt;
  } else if (haveExpires) {
    c.Persistent = true;
    c.ExpiresUtcMs = expiresAt;
  }
  c.Path = path.isEmpty() || !path.startsWith(u'/') ? DefaultPath(AUrl) : path;
  c.HostOnly = !domainGiven;
  return StoreChecked(AUrl, c, domainGiven ? domainAttr : QString());
}

bool THtmlCookieJar::AddCookie(const QUrl &AUrl, const THtmlCookie &ACookie)
{
  // A semicolon in name or value, or "=" in the name, would make the joined header read as
  // different cookies. The header parser splits at these characters, so the test is needed just
  // for cookies built by a caller.
  if (!IsHttpScheme(AUrl) || ACookie.Name.isEmpty() || HasControl(ACookie.Name) || HasControl(ACookie.Value) ||
      ACookie.Name.contains(u';') || ACookie.Name.contains(u'=') || ACookie.Value.contains(u';'))
    return false;
  THtmlCookie c = ACookie;
  if (c.Path.isEmpty() || !c.Path.startsWith(u'/'))
    c.Path = DefaultPath(AUrl);
  QString domainAttr;
  if (!c.HostOnly) {
    domainAttr = c.Domain;
    while (domainAttr.startsWith(u'.'))
      domainAttr.remove(0, 1);
    // Without a usable domain the cookie falls back to the host of AUrl, as if HostOnly had been
    // set.
    if (domainAttr.isEmpty())
      c.HostOnly = true;
  }
  return StoreChecked(AUrl, c, domainAttr);
}

// The common gate for both ways in. It sets Domain and HostOnly itself, so what the caller put
// there does not count; an empty ADomainAttribute means host-only. The tests on the cookie run
// before the lock is taken, and a refused cookie leaves the jar unchanged.
bool THtmlCookieJar::StoreChecked(const QUrl &AUrl, THtmlCookie ACookie, const QString &ADomainAttribute)
{
  bool secureOrigin = false;
  IsHttpScheme(AUrl, &secureOrigin);
  const QString host = CanonicalHost(AUrl.host());
  if (host.isEmpty())
    return false;
  if (ACookie.Name.toUtf8().size() + ACookie.Value.toUtf8().size() > kCookieMaxBytes)
    return false;
  if (ADomainAttribute.isEmpty()) {
    ACookie.HostOnly = true;
    ACookie.Domain = host;
  } else {
    const QString domain = CanonicalHost(ADomainAttribute);
    if (domain.isEmpty())
      return false;
    if (IsIpHost(host)) {
      // An address is never a domain: its cookies stay with it.
      if (domain != host)
        return false;
      ACookie.HostOnly = true;
      ACookie.Domain = host;
    } else if (IsPublicSuffixDomain(domain)) {
      // A host that is itself a public suffix may still set a cookie, but it becomes host-only:
      // one set by "github.io" does not reach "name.github.io".
      if (domain != host)
        return false;
      ACookie.HostOnly = true;
      ACookie.Domain = host;
    } else {
      // The host must lie at or below the domain, so "a.example.com" may set for "example.com" but
      // not for "b.example.com".
      if (!DomainMatches(host, domain))
        return false;
      ACookie.HostOnly = false;
      ACookie.Domain = domain;
    }
  }
  // Secure cookies come over https only, and so do the prefixed names.
  if (ACookie.Secure && !secureOrigin)
    return false;
  if (ACookie.Name.startsWith(u"__Secure-") && !(ACookie.Secure && secureOrigin))
    return false;
  if (ACookie.Name.startsWith(u"__Host-") &&
      !(ACookie.Secure && secureOrigin && ADomainAttribute.isEmpty() && ACookie.Path == u"/"))
    return false;

  const int64_t now = HtmlUtcNowMs();
  QMutexLocker lock(&FLock);
  // An earlier cookie with the same name, domain, host-only flag and path gives way and
  // passes on its creation time.
  int64_t creation = now;
  // Advanced even when an older order is taken over below. The gaps do no harm, as the numbers are
  // only compared.
  uint64_t order = ++FOrder;
  for (auto it = FCookies.begin(); it != FCookies.end(); ++it) {
    if (it->Name == ACookie.Name && it->Domain == ACookie.Domain && it->HostOnly == ACookie.HostOnly &&
        it->Path == ACookie.Path) {
      creation = it->CreationUtcMs;
      order = it->CreationOrder;
      // Both values are copied before this, because erase invalidates the iterator; the loop must
      // end here for the same reason. One match is enough, since each store removes its
      // predecessor first.
      FCookies.erase(it);
      break;
    }
  }
  // Has to follow the removal above: that is how an expired cookie deletes the stored one. The
  // result is true even if there was nothing to delete.
  if (ACookie.Persistent && ACookie.ExpiresUtcMs <= now)
    return true; // a deletion
  ACookie.CreationUtcMs = creation;
  ACookie.LastAccessUtcMs = now;
  ACookie.CreationOrder = order;
  FCookies.push_back(ACookie);
  EvictLocked(ACookie.Domain, now);
  return true;
}

// Call with FLock held. Expired cookies go first so that they do not push out live ones, then the
// limit per domain applies, then the total.
void THtmlCookieJar::EvictLocked(const QString &ADomain, int64_t ANow)
{
  std::erase_if(FCookies, [ANow](const THtmlCookie &c) { return c.Persistent && c.ExpiresUtcMs <= ANow; });
  // Removes the matching cookie with the lowest CreationOrder until the limit is met;
  // LastAccessUtcMs plays no part. As n is above the limit, a victim exists in every round.
  const auto oldestOut = [this](auto APred, int ALimit) {
    int n = int(std::count_if(FCookies.begin(), FCookies.end(), APred));
    while (n > ALimit) {
      auto victim = FCookies.end();
      for (auto it = FCookies.begin(); it != FCookies.end(); ++it)
        if (APred(*it) && (victim == FCookies.end() || it->CreationOrder < victim->CreationOrder))
          victim = it;
      FCookies.erase(victim);
      --n;
    }
  };
  oldestOut([&ADomain](const THtmlCookie &c) { return c.Domain == ADomain; }, kCookiesPerDomain);
  oldestOut([](const THtmlCookie &) { return true; }, kCookiesInAll);
}

QString THtmlCookieJar::CookieHeaderFor(const QUrl &AUrl)
{
  bool secure = false;
  if (!IsHttpScheme(AUrl, &secure))
    return QString();
  const QString host = CanonicalHost(AUrl.host());
  const QString path = RequestPath(AUrl);
  const int64_t now = HtmlUtcNowMs();
  QMutexLocker lock(&FLock);
  // The pointers lead into FCookies and hold only while the lock is kept and the vector is not
  // changed.
  std::vector<THtmlCookie *> hits;
  for (THtmlCookie &c : FCookies) {
    // Expired cookies are passed over here and removed by the next EvictLocked.
    if (c.Persistent && c.ExpiresUtcMs <= now)
      continue;
    if (c.HostOnly ? host != c.Domain : !DomainMatches(host, c.Domain))
      continue;
    if (!PathMatches(path, c.Path) || (c.Secure && !secure))
      continue;
    hits.push_back(&c);
  }
  // Longer paths come first, so a cookie for "/docs" precedes one for "/"; equal lengths go by
  // age, oldest first.
  std::stable_sort(hits.begin(), hits.end(), [](const THtmlCookie *a, const THtmlCookie *b) {
    if (a->Path.size() != b->Path.size())
      return a->Path.size() > b->Path.size();
    return a->CreationOrder < b->CreationOrder;
  });
  QString out;
  for (THtmlCookie *c : hits) {
    c->LastAccessUtcMs = now;
    if (!out.isEmpty())
      out += QStringLiteral("; ");
    out += c->Name + u'=' + c->Value;
  }
  return out;
}

QList<THtmlCookie> THtmlCookieJar::Cookies() const
{
  QMutexLocker lock(&FLock);
  QList<THtmlCookie> out(FCookies.begin(), FCookies.end());
  // The vector is not in creation order by itself: a replaced cookie is appended at the end but
  // keeps its old number.
  std::sort(out.begin(), out.end(), [](const THtmlCookie &a, const THtmlCookie &b) { return a.CreationOrder < b.CreationOrder; });
  return out;
}

// FOrder keeps counting, so later cookies still get higher numbers than earlier copies handed out
// by Cookies.
void THtmlCookieJar::Clear()
{
  QMutexLocker lock(&FLock);
  FCookies.clear();
}

// Includes expired cookies that no store has evicted yet.
int THtmlCookieJar::Count() const
{
  QMutexLocker lock(&FLock);
  return int(FCookies.size());
}

} // namespace kivHtml
