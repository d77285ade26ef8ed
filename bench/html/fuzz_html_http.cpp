// libFuzzer entry for the resource loader's parsers: the input (UTF-8, invalid bytes replaced)
// is read as Cache-Control and other response headers, an HTTP date, a cookie date, a Set-Cookie
// line, a Content-Disposition header, a data: URL and a file name. Checked: lifetimes within
// their ranges, the Cookie header free of line breaks and the jar within its limits, data: bytes
// within the limit, sanitised names safe (one path component, no controls or bidi marks, within
// 180 units and 200 bytes, no split surrogate pair, no leading dot or trailing dot or space) and
// stable when sanitised again.
#include "html/pipeline/resources/uHtmlViewerCookieJar.h"
#include "html/pipeline/resources/uHtmlViewerDownloadNames.h"
#include "html/pipeline/resources/uHtmlViewerHttpCache.h"

#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kivHtml;

namespace {

void Check(bool ACondition)
{
  if (!ACondition)
    std::abort();
}

void CheckSafeName(const QString &AName)
{
  if (AName.isEmpty())
    return;
  Check(AName != u"." && AName != u"..");
  Check(AName.size() <= kDownloadNameMaxUnits && AName.toUtf8().size() <= kDownloadNameMaxBytes);
  Check(AName.front() != u'.' && AName.back() != u'.' && AName.back() != u' ');
  Check(!AName.back().isHighSurrogate());
  for (QChar c : AName) {
    const char16_t u = c.unicode();
    Check(u >= 0x20 && u != 0x7F && u != u'/' && u != u'\\' && u != u':' && u != u'*' && u != u'?' && u != u'"' &&
          u != u'<' && u != u'>' && u != u'|' && !(u >= 0x202A && u <= 0x202E) && !(u >= 0x2066 && u <= 0x2069) &&
          u != 0x200E && u != 0x200F && u != 0x061C && u != 0xFEFF);
  }
  Check(SanitizeDownloadFileName(AName) == AName);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  static const bool clock = [] {
    SetHtmlUtcClockForTesting([] { return int64_t(1772366400000LL); });
    return true;
  }();
  (void)clock;
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(ASize));

  // Response headers: "Name: value" lines.
  THtmlHttpResponseHead head;
  head.StatusCode = ASize > 0 ? 200 + AData[0] % 8 : 200;
  for (const QString &line : text.split(u'\n')) {
    const qsizetype colon = line.indexOf(u':');
    if (colon > 0)
      head.Headers.append({line.left(colon).toUtf8(), line.mid(colon + 1).toUtf8()});
  }
  head.Headers.append({"Cache-Control", text.left(200).toUtf8()});
  for (const bool keep : {false, true}) {
    THtmlBrowserBinaryResource r;
    r.StatusCode = head.StatusCode;
    r.LastModified = text.left(40);
    ApplyResponseCachePolicy(r, head, text.left(30), text.right(30), QStringLiteral("http://h/x"), keep);
    if (!r.MustRevalidate && r.ExpiresHeader.isEmpty())
      Check(r.FreshUntilUtc >= r.StoredAtUtc && r.FreshUntilUtc - r.StoredAtUtc <= 2147483647LL * 1000);
    IsCachedResourceFresh(r);
  }
  int64_t seconds = 0;
  if (TryGetCacheDirectiveSeconds(text, QStringLiteral("max-age"), seconds))
    Check(seconds >= 0);
  HasCacheDirective(text, QStringLiteral("no-store"));
  int64_t ms = 0;
  TryParseHttpDate(text, ms);
  TryParseCookieDate(text, ms);
  BuildVarySignature(text, text, text);

  // Cookies.
  THtmlCookieJar jar;
  const QUrl url(QStringLiteral("https://www.example.co.uk/dir/page"));
  for (const QString &line : text.split(u'\n'))
    jar.SetCookieFromHeader(url, line.toUtf8());
  const QString header = jar.CookieHeaderFor(url);
  Check(!header.contains(u'\r') && !header.contains(u'\n') && !header.contains(QChar(0)));
  for (const THtmlCookie &c : jar.Cookies()) {
    Check(!c.Domain.isEmpty() && c.Path.startsWith(u'/'));
    Check(c.Name.toUtf8().size() + c.Value.toUtf8().size() <= kCookieMaxBytes);
    Check(c.Domain == u"www.example.co.uk" || c.Domain == u"example.co.uk");
  }
  Check(jar.Count() <= kCookiesPerDomain * 2);

  // Content-Disposition and names.
  QString name;
  if (TryGetContentDispositionFileName(text, name))
    Check(!name.isEmpty());
  CheckSafeName(SanitizeDownloadFileName(name));
  CheckSafeName(SanitizeDownloadFileName(text));
  Check(!ChooseDownloadFileName(text, name).isEmpty());
  CheckSafeName(ChooseDownloadFileName(FileNameFromUrl(text), text));
  QString decoded;
  TryDecodeRfc5987Value(text, decoded);

  // data: URLs.
  QByteArray bytes;
  QString mime;
  const int64_t limit = ASize > 1 ? AData[1] * 4 : 64;
  if (TryParseDataUrl(QStringLiteral("data:") + text, bytes, mime, limit))
    Check(bytes.size() <= limit && !mime.isEmpty());
  else
    Check(bytes.isEmpty() && mime.isEmpty());
  return 0;
}
