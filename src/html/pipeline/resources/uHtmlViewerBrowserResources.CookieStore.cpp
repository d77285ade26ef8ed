// The loader's cookie store: persistable cookies in a JSON file of the user, written atomically
// and only when its content changed.
#include "html/pipeline/resources/uHtmlViewerBrowserResources.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Json.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTimeZone>
#include <QUrl>

#include <cerrno>
#include <string>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivHtml {

namespace {

QString CookieHost(const QString &ADomain)
{
  QString host = TrimHttpText(ADomain);
  while (host.startsWith(u'.'))
    host.remove(0, 1);
  return host;
}

// A file of ours that nobody else may write; false for a link, a device, a foreign file.
bool IsPrivateRegularFile(const struct stat &ASt)
{
  return S_ISREG(ASt.st_mode) && ASt.st_uid == ::geteuid() && (ASt.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Reads a store (or its written copy) without following a link, only when it is private.
// 1: read; 0: missing; -1: refused or unreadable.
int ReadPrivateFile(const QString &APath, int64_t AMaxBytes, QByteArray &ABytes)
{
  ABytes.clear();
  const int fd = ::open(QFile::encodeName(APath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return errno == ENOENT ? 0 : -1;
  struct stat st {};
  int result = -1;
  if (::fstat(fd, &st) == 0 && IsPrivateRegularFile(st) && st.st_size > 0 && st.st_size <= AMaxBytes) {
    ABytes.resize(qsizetype(st.st_size));
    qsizetype done = 0;
    while (done < ABytes.size()) {
      const ssize_t n = ::read(fd, ABytes.data() + done, size_t(ABytes.size() - done));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      done += n;
    }
    if (done == ABytes.size())
      result = 1;
  }
  ::close(fd);
  if (result != 1)
    ABytes.clear();
  return result;
}

QString JsonString(const TJson &AObject, const char *AName)
{
  const auto it = AObject.find(AName);
  return it != AObject.end() && it->is_string() ? Utf8ToQString(it->get<std::string>()) : QString();
}

bool JsonBool(const TJson &AObject, const char *AName)
{
  const auto it = AObject.find(AName);
  return it != AObject.end() && it->is_boolean() && it->get<bool>();
}

double JsonNumber(const TJson &AObject, const char *AName)
{
  const auto it = AObject.find(AName);
  return it != AObject.end() && it->is_number() ? it->get<double>() : 0.0;
}

void AppendHexEscape(std::string &AOut, char16_t AUnit)
{
  static const char kHex[] = "0123456789ABCDEF";
  const char e[6] = {'\\', 'u', kHex[(AUnit >> 12) & 0xF], kHex[(AUnit >> 8) & 0xF], kHex[(AUnit >> 4) & 0xF],
                     kHex[AUnit & 0xF]};
  AOut.append(e, 6);
}

void AppendCookieJsonString(std::string &AOut, const QString &AText)
{
  AOut += '"';
  const qsizetype n = AText.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = AText[i].unicode();
    if (c == u'"')
      AOut += "\\\"";
    else if (c == u'\\')
      AOut += "\\\\";
    else if (c >= 0x20 && c <= 0x7F)
      AOut += char(c);
    else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(AText[i + 1].unicode())) {
      AppendHexEscape(AOut, c);
      AppendHexEscape(AOut, AText[++i].unicode());
    } else if (QChar::isSurrogate(c))
      AppendHexEscape(AOut, 0xFFFD);
    else
      AppendHexEscape(AOut, c);
  }
  AOut += '"';
}

void AppendCookieJsonNumber(std::string &AOut, double AValue)
{
  // nlohmann's own number text, as the shared writer uses it (its digits are not always the
  // shortest form that std::to_chars would give).
  AOut += TJson(AValue).dump();
}

} // namespace

// --- free routines -----------------------------------------------------------------------------

bool IsValidCookieText(const QString &AText, bool AEmptyAllowed)
{
  if (AText.isEmpty())
    return AEmptyAllowed;
  if (AText.size() > kCookieTextMaxUnits)
    return false;
  for (QChar c : AText)
    if (c.unicode() == 0 || c.unicode() == u'\r' || c.unicode() == u'\n')
      return false;
  return true;
}

int64_t Utf8Length(const QString &AText)
{
  int64_t n = 0;
  const qsizetype size = AText.size();
  for (qsizetype i = 0; i < size; ++i) {
    const char16_t c = AText[i].unicode();
    if (c < 0x80)
      n += 1;
    else if (c < 0x800)
      n += 2;
    else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(AText[i + 1].unicode())) {
      n += 4;
      ++i;
    } else
      n += 3; // a lone surrogate becomes U+FFFD, three bytes
  }
  return n;
}

bool IsPersistableCookie(const THtmlCookie &ACookie)
{
  if (!IsValidCookieText(ACookie.Name, false) || !IsValidCookieText(ACookie.Domain, false) ||
      !IsValidCookieText(ACookie.Path, false) || !IsValidCookieText(ACookie.Value, true))
    return false;
  if (Utf8Length(ACookie.Name) + Utf8Length(ACookie.Value) > kCookieMaxBytes || Utf8Length(ACookie.Domain) > 1024 ||
      Utf8Length(ACookie.Path) > 1024)
    return false;
  if (ACookie.Name.contains(u';') || ACookie.Name.contains(u'='))
    return false;
  const QString host = CookieHost(ACookie.Domain);
  if (host.isEmpty())
    return false;
  for (QChar c : host)
    if (c == u'/' || c == u'\\' || c == u':' || c == u' ')
      return false;
  if (!ACookie.Path.startsWith(u'/'))
    return false;
  // A session cookie has no expiry and dies with the program.
  return ACookie.Persistent && ACookie.ExpiresUtcMs > HtmlUtcNowMs();
}

double CookieExpiryToStoreValue(int64_t AUtcMs)
{
  // The zone's offset at that moment straight from the C library: a full date-time conversion
  // per cookie made saving a large store several times slower.
  const int64_t seconds = AUtcMs >= 0 ? AUtcMs / 1000 : -((-AUtcMs + 999) / 1000);
  const time_t t = time_t(seconds);
  struct tm local {};
  if (int64_t(t) != seconds || !::localtime_r(&t, &local))
    return 0.0;
  const double days = double(AUtcMs + int64_t(local.tm_gmtoff) * 1000) / 86400000.0 + 25569.0;
  // Years 1 to 9999, as the date-time type holds them.
  return days < -693593.0 || days >= 2958466.0 ? 0.0 : days;
}

bool TryCookieExpiryFromStoreValue(double AValue, int64_t &AUtcMs)
{
  AUtcMs = 0;
  // Years 1 to 9999, as the date-time type holds them.
  if (!std::isfinite(AValue) || AValue < -693593.0 || AValue >= 2958466.0)
    return false;
  const QDateTime local = DateTimeToQDateTime(AValue, false);
  if (!local.isValid())
    return false;
  AUtcMs = local.toMSecsSinceEpoch();
  return true;
}

QString DefaultCookieStorePath()
{
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  return dir.isEmpty() ? QString() : dir + QStringLiteral("/browser-cookies.json");
}

// --- the loader's store ------------------------------------------------------------------------

void THtmlBrowserResourceLoader::ConfigurePersistentCookies(const QString &AStoragePath)
{
  const QString trimmed = AStoragePath.trimmed();
  QString path;
  if (!trimmed.isEmpty()) {
    // The folder's canonical form when it exists, so two spellings of one store are one path;
    // compared exactly, because file names here tell capitals from small letters.
    const QFileInfo info(QDir::cleanPath(QFileInfo(trimmed).absoluteFilePath()));
    const QString folder = QFileInfo(info.path()).canonicalFilePath();
    path = folder.isEmpty() ? info.filePath() : QDir(folder).filePath(info.fileName());
  }
  QMutexLocker lock(&FCookiePersistenceLock);
  if (path == FCookieStoragePath)
    return;
  FCookies.Clear();
  FCookieStoragePath = path;
  FLastPersistentCookieState.clear();
  if (!path.isEmpty())
    LoadPersistentCookiesLocked();
  else
    FLastPersistentCookieState = SerializeCookies();
}

QString THtmlBrowserResourceLoader::CookieStoragePath() const
{
  QMutexLocker lock(&FCookiePersistenceLock);
  return FCookieStoragePath;
}

QString THtmlBrowserResourceLoader::SerializeCookies() const { return SerializeCookiesOf(FCookies.Cookies()); }

QString THtmlBrowserResourceLoader::SerializeCookiesOf(const QList<THtmlCookie> &ACookies) const
{
  // Written directly in the form JsonToAscii gives the same tree (members in order, compact,
  // every character below U+0020 and above U+007F as an upper-case \u escape, numbers as
  // nlohmann writes them); building the tree first cost most of a save of 3,300 cookies. A test
  // holds the two forms equal.
  std::string out = "{\"version\":1,\"cookies\":[";
  out.reserve(size_t(ACookies.size()) * 160 + 32);
  int written = 0;
  for (const THtmlCookie &c : ACookies) {
    if (written >= kCookieStoreMaxCookies)
      break;
    // A cookie for a whole domain is written with its leading dot, a host-only one without, so
    // that loading gives back the same kind.
    THtmlCookie stored = c;
    if (!c.HostOnly)
      stored.Domain = u'.' + c.Domain;
    if (!IsPersistableCookie(stored))
      continue;
    if (written++)
      out += ',';
    out += "{\"name\":";
    AppendCookieJsonString(out, stored.Name);
    out += ",\"value\":";
    AppendCookieJsonString(out, stored.Value);
    out += ",\"expires\":";
    AppendCookieJsonNumber(out, CookieExpiryToStoreValue(stored.ExpiresUtcMs));
    out += ",\"domain\":";
    AppendCookieJsonString(out, stored.Domain);
    out += ",\"path\":";
    AppendCookieJsonString(out, stored.Path);
    out += stored.Secure ? ",\"secure\":true" : ",\"secure\":false";
    out += stored.HttpOnly ? ",\"httpOnly\":true}" : ",\"httpOnly\":false}";
  }
  out += "]}";
  return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

bool THtmlBrowserResourceLoader::LoadPersistentCookies()
{
  QMutexLocker lock(&FCookiePersistenceLock);
  return LoadPersistentCookiesLocked();
}

bool THtmlBrowserResourceLoader::LoadPersistentCookiesLocked()
{
  if (FCookieStoragePath.isEmpty()) {
    FLastPersistentCookieState = SerializeCookies();
    return true;
  }
  try {
    QByteArray bytes;
    const int read = ReadPrivateFile(FCookieStoragePath, kCookieStoreMaxBytes, bytes);
    if (read == 0) {
      FLastPersistentCookieState = SerializeCookies();
      return true;
    }
    if (read < 0)
      return false; // empty, oversized, a link, not ours or writable by others: not loaded
    const std::optional<TJson> parsed = JsonTryParse(bytes);
    if (!parsed || !parsed->is_object())
      return false;
    const auto version = parsed->find("version");
    const bool versionOne = version != parsed->end() && version->is_number() && version->get<double>() == 1.0;
    const auto cookies = parsed->find("cookies");
    if (!versionOne || cookies == parsed->end() || !cookies->is_array())
      return false;
    int visited = 0;
    for (const TJson &e : *cookies) {
      if (visited++ >= kCookieStoreMaxCookies)
        break;
      if (!e.is_object())
        continue;
      THtmlCookie c;
      c.Name = JsonString(e, "name");
      c.Value = JsonString(e, "value");
      c.Domain = JsonString(e, "domain");
      c.Path = JsonString(e, "path");
      c.Secure = JsonBool(e, "secure");
      c.HttpOnly = JsonBool(e, "httpOnly");
      c.Persistent = TryCookieExpiryFromStoreValue(JsonNumber(e, "expires"), c.ExpiresUtcMs);
      if (!IsPersistableCookie(c))
        continue;
      const QString host = CookieHost(c.Domain);
      c.HostOnly = !TrimHttpText(c.Domain).startsWith(u'.');
      c.Domain = host;
      const QUrl origin(QStringLiteral("%1://%2/").arg(c.Secure ? u"https" : u"http", host));
      // The jar's own rules (domain match, public suffixes, prefixes) decide; a cookie it refuses
      // is left out rather than costing the others.
      if (origin.isValid() && origin.host() == host.toLower() && !IsPublicSuffixDomain(origin.host()))
        FCookies.AddCookie(origin, c);
    }
    FLastPersistentCookieState = JsonBytesToText(bytes);
    return true;
  } catch (...) {
    FCookies.Clear();
    return false;
  }
}

bool THtmlBrowserResourceLoader::SavePersistentCookies(bool AForce)
{
  QMutexLocker lock(&FCookiePersistenceLock);
  return SavePersistentCookiesLocked(AForce);
}

bool THtmlBrowserResourceLoader::SavePersistentCookiesLocked(bool AForce)
{
  if (FCookieStoragePath.isEmpty())
    return false;
  try {
    const QString state = SerializeCookies();
    if (!AForce && state == FLastPersistentCookieState)
      return true;
    const QByteArray text = state.toUtf8();
    if (text.size() > kCookieStoreMaxBytes)
      return false;
    if (!CheckPrivateDirectory(QFileInfo(FCookieStoragePath).path(), true))
      return false;
    // A store that is a link, not a regular file, not ours or writable by others is left alone.
    struct stat st {};
    if (::lstat(QFile::encodeName(FCookieStoragePath).constData(), &st) == 0 && !IsPrivateRegularFile(st))
      return false;
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + text;
    TFileWriteOptions options;
    options.Mode = 0600;
    options.RefuseLinks = true;
    if (!TryWriteFileAtomic(FCookieStoragePath, bytes, options))
      return false;
    QByteArray back;
    if (ReadPrivateFile(FCookieStoragePath, kCookieStoreMaxBytes + 3, back) != 1 || back != bytes)
      return false;
    FLastPersistentCookieState = state;
    return true;
  } catch (...) {
    return false;
  }
}

void THtmlBrowserResourceLoader::PersistCookiesAfterResponse(const THtmlHttpResponseHead &AResponse)
{
  if (AResponse.Values("Set-Cookie").isEmpty())
    return;
  QMutexLocker lock(&FCookiePersistenceLock);
  if (!FCookieStoragePath.isEmpty())
    SavePersistentCookiesLocked(false);
}

void THtmlBrowserResourceLoader::ClearCookies()
{
  QMutexLocker lock(&FCookiePersistenceLock);
  FCookies.Clear();
  FLastPersistentCookieState.clear();
  if (!FCookieStoragePath.isEmpty())
    SavePersistentCookiesLocked(true);
  else
    FLastPersistentCookieState = SerializeCookies();
}

} // namespace kivHtml
