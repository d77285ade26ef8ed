/*
 * Turns outside text into download file names, moves finished files into place, and decodes data:
 * URLs. TryGetContentDispositionFileName and FileNameFromUrl return raw names that may still
 * contain separators; ChooseDownloadFileName passes its candidate and fallback through
 * SanitizeDownloadFileName, and MoveToUniqueDownloadTarget accepts a single path component.
 * Separately, TryParseDataUrl splits the URL, undoes the percent encoding and then, if marked, the
 * Base64. The Try functions that yield text or bytes clear their output first and fill it on
 * success. Apart from compiled patterns there is no shared state.
 */
#include "html/pipeline/resources/uHtmlViewerDownloadNames.h"

#include "platform/rtl/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kivHtml {

namespace {

constexpr int kMaxHeaderUnits = 8192;

// Drops control characters as well as spaces at both ends. The result is a view into the caller's
// text and must not outlive it.
QStringView TrimNameText(QStringView AText)
{
  qsizetype b = 0, e = AText.size();
  while (b < e && AText[b].unicode() <= 32)
    ++b;
  while (e > b && AText[e - 1].unicode() <= 32)
    --e;
  return AText.mid(b, e - b);
}

// Windows drops trailing spaces and dots from file names, so a name ending in them would not
// survive there unchanged.
void StripTrailingSpacesAndDots(QString &AText)
{
  while (!AText.isEmpty() && (AText.back() == u' ' || AText.back() == u'.'))
    AText.chop(1);
}

bool IsReplacedInName(char16_t c)
{
  // Besides control characters these are the Unicode direction marks and the byte order mark:
  // invisible, and able to make a name display in another order than it is stored.
  if (c <= 0x1F || c == 0x7F || c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
      (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF)
    return true;
  switch (c) {
  case u'<': case u'>': case u':': case u'"': case u'/': case u'\\': case u'|': case u'?': case u'*':
    return true;
  default:
    return false;
  }
}

// Windows reserves these names in any letter case. The whole stem must match, so "COM1" counts but
// "COM10" does not.
bool IsDeviceName(QStringView AStem)
{
  const QString u = AStem.toString().toUpper();
  static const char *const kNamen[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char *n : kNamen)
    if (u == QLatin1StringView(n))
      return true;
  if (u.size() == 4 && (u.startsWith(u"COM") || u.startsWith(u"LPT")) && u[3] >= u'1' && u[3] <= u'9')
    return true;
  return false;
}

// Cuts to at most kDownloadNameMaxUnits code units and kDownloadNameMaxBytes UTF-8 bytes, never
// between the halves of a surrogate pair.
void CutName(QString &AName)
{
  qsizetype units = 0;
  int bytes = 0;
  while (units < AName.size()) {
    const QChar c = AName[units];
    qsizetype w = 1;
    int b;
    // A surrogate pair is one step of two units and four bytes, which is what keeps it whole.
    if (c.isHighSurrogate() && units + 1 < AName.size() && AName[units + 1].isLowSurrogate()) {
      w = 2;
      b = 4;
    } else if (c.unicode() < 0x80) {
      b = 1;
    } else if (c.unicode() < 0x800) {
      b = 2;
    } else {
      b = 3;
    }
    // Whichever limit is reached first ends the name. With three-byte characters it is the byte
    // limit: 66 of them take 198 bytes, and a 67th would make 201.
    if (units + w > kDownloadNameMaxUnits || bytes + b > kDownloadNameMaxBytes)
      break;
    units += w;
    bytes += b;
  }
  AName.truncate(units);
}

const QRegularExpression &FilenameStarPattern()
{
  static const QRegularExpression re(QStringLiteral(R"((?i)(?:^|;)\s*filename\*\s*=\s*([^;]*))"));
  return re;
}

const QRegularExpression &FilenamePattern()
{
  // The quoted form is tried first, so a semicolon inside quotes stays in the name, and a
  // backslash takes the next character with it. "filename*" does not match, because only white
  // space may stand before the "=".
  static const QRegularExpression re(QStringLiteral(R"re((?i)(?:^|;)\s*filename\s*=\s*("(?:\\.|[^"])*"|[^;]*))re"));
  return re;
}

// The one match of the pattern, or nothing when it matches never or more than once.
bool SingleMatch(const QRegularExpression &APattern, const QString &AText, QString &AGroup)
{
  auto it = APattern.globalMatch(AText);
  int n = 0;
  while (it.hasNext()) {
    const auto m = it.next();
    // A repeated parameter is ambiguous and counts as none. AGroup has been written by then, so it
    // means something only after true.
    if (++n > 1)
      return false;
    AGroup = m.captured(1);
  }
  return n == 1;
}

} // namespace

bool TryHexDigit(QChar AChar, int &AValue)
{
  const char16_t c = AChar.unicode();
  if (c >= u'0' && c <= u'9')
    AValue = c - u'0';
  else if (c >= u'A' && c <= u'F')
    AValue = c - u'A' + 10;
  else if (c >= u'a' && c <= u'f')
    AValue = c - u'a' + 10;
  else {
    AValue = 0;
    return false;
  }
  return true;
}

bool TryUnquoteHttpString(const QString &AText, QString &AUnquoted)
{
  AUnquoted.clear();
  if (AText.size() < 2 || AText.front() != u'"' || AText.back() != u'"')
    return false;
  QString out;
  out.reserve(AText.size() - 2);
  const qsizetype end = AText.size() - 1;
  for (qsizetype i = 1; i < end; ++i) {
    if (AText[i] == u'\\') {
      // A backslash right before the closing quote has nothing to escape, so the text is
      // malformed.
      if (i + 1 >= end)
        return false;
      ++i;
    }
    out.append(AText[i]);
  }
  AUnquoted = out;
  return true;
}

// Expects charset, quote, optional language, quote, encoded text. In UTF-8''na%C3%AFve.txt the
// quotes are at 5 and 6, and the bytes C3 AF become one letter. The language is ignored, and a
// charset other than UTF-8 fails.
bool TryDecodeRfc5987Value(const QString &AText, QString &ADecoded)
{
  ADecoded.clear();
  if (AText.isEmpty() || AText.size() > kMaxHeaderUnits)
    return false;
  const qsizetype first = AText.indexOf(u'\'');
  if (first < 1)
    return false;
  const qsizetype second = AText.indexOf(u'\'', first + 1);
  if (second < 0)
    return false;
  if (QStringView(AText).left(first).compare(u"UTF-8", Qt::CaseInsensitive) != 0)
    return false;
  QByteArray bytes;
  for (qsizetype i = second + 1; i < AText.size(); ++i) {
    const char16_t c = AText[i].unicode();
    if (c == u'%') {
      int hi, lo;
      if (i + 2 >= AText.size())
        return false;
      if (!TryHexDigit(AText[i + 1], hi) || !TryHexDigit(AText[i + 2], lo))
        return false;
      bytes.append(char(hi * 16 + lo));
      i += 2;
    } else if (c <= 0x7F) {
      bytes.append(char(c));
    } else {
      return false;
    }
  }
  const QString text = QString::fromUtf8(bytes);
  // Decoding replaces malformed UTF-8 instead of failing. Encoding the result again then gives
  // different bytes, which is how bad input is noticed.
  if (text.toUtf8() != bytes || text.isEmpty())
    return false;
  ADecoded = text;
  return true;
}

// Prefers "filename*" and falls back to plain "filename" when the first is missing, repeated or
// cannot be decoded. The result is not sanitised.
bool TryGetContentDispositionFileName(const QString &AHeader, QString &AFileName)
{
  AFileName.clear();
  if (AHeader.isEmpty() || AHeader.size() > kMaxHeaderUnits || AHeader.toUtf8().size() > kMaxHeaderUnits)
    return false;
  QString group;
  if (SingleMatch(FilenameStarPattern(), AHeader, group)) {
    const QString v = TrimNameText(group).toString();
    QString decoded;
    if (!v.isEmpty() && !v.startsWith(u'"') && TryDecodeRfc5987Value(v, decoded)) {
      AFileName = decoded;
      return true;
    }
  }
  if (!SingleMatch(FilenamePattern(), AHeader, group))
    return false;
  const QString v = TrimNameText(group).toString();
  if (v.isEmpty())
    return false;
  if (v.startsWith(u'"')) {
    // A value that opens with a quote must unquote properly; it is not used raw instead.
    QString unquoted;
    if (!TryUnquoteHttpString(v, unquoted) || unquoted.isEmpty())
      return false;
    AFileName = unquoted;
    return true;
  }
  AFileName = v;
  return true;
}

// The order matters: the path is cut off before separators are replaced, since afterwards they
// would be underscores. An empty result means that nothing usable was left.
QString SanitizeDownloadFileName(const QString &AName)
{
  QString s = TrimNameText(AName).toString();
  // Both kinds of separator count, so "C:\dir\a.txt" and "dir/a.txt" both give "a.txt".
  const qsizetype cut = std::max(s.lastIndexOf(u'/'), s.lastIndexOf(u'\\'));
  if (cut >= 0)
    s.remove(0, cut + 1);
  for (QChar &c : s)
    if (IsReplacedInName(c.unicode()))
      c = u'_';
  s = TrimNameText(s).toString();
  StripTrailingSpacesAndDots(s);
  if (s.isEmpty() || s == u"." || s == u"..")
    return QString();
  // A leading dot would hide the file on Unix: ".profile" becomes "_profile".
  if (s.front() == u'.')
    s[0] = u'_';
  // The stem ends at the first dot, as Windows reserves the device name whatever extension
  // follows: "con.tar.gz" becomes "_con.tar.gz".
  const qsizetype dot = s.indexOf(u'.');
  if (IsDeviceName(dot < 0 ? QStringView(s) : QStringView(s).left(dot)))
    s.prepend(u'_');
  // Cut after the prefix is added, so that it counts towards the limits. The cut can expose a
  // space or dot at the end, hence the second strip.
  CutName(s);
  StripTrailingSpacesAndDots(s);
  return s;
}

QString ChooseDownloadFileName(const QString &ACandidate, const QString &AFallback)
{
  QString s = SanitizeDownloadFileName(ACandidate);
  if (s.isEmpty())
    s = SanitizeDownloadFileName(AFallback);
  if (s.isEmpty())
    s = QStringLiteral("download");
  return s;
}

QString FileNameFromUrl(const QString &AUrl)
{
  const QUrl url(AUrl);
  if (!url.isValid())
    return QString();
  // Splitting the encoded path keeps "%2F" from acting as a separator here. Decoding comes last,
  // so "a%2Fb.txt" returns "a/b.txt", which SanitizeDownloadFileName would reduce to "b.txt".
  const QString path = url.path(QUrl::FullyEncoded);
  if (path.endsWith(u'/'))
    return QString();
  const QString seg = path.mid(path.lastIndexOf(u'/') + 1);
  return QUrl::fromPercentEncoding(seg.toUtf8());
}

QString MoveToUniqueDownloadTarget(const QString &ASourceFile, const QString &ADirectory, const QString &AFileName)
{
  // A single component only: the file cannot land outside the directory.
  if (AFileName.isEmpty() || AFileName.contains(u'/') || AFileName.contains(QChar(0)) || AFileName == u"." ||
      AFileName == u"..")
    throw EInOutError(QStringLiteral("Unsafe download target path"));
  // The number goes before the last extension only: "a.tar.gz" becomes "a.tar (1).gz".
  const qsizetype dot = AFileName.lastIndexOf(u'.');
  const QString ext = dot >= 0 ? AFileName.mid(dot) : QString();
  const QString base = dot >= 0 ? AFileName.left(dot) : AFileName;
  const QString dir = QDir::cleanPath(QDir(ADirectory).absolutePath());
  const int dfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0)
    throw EInOutError(QStringLiteral("Cannot open download directory: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
  const QByteArray source = QFile::encodeName(QFileInfo(ASourceFile).absoluteFilePath());
  for (int n = 0; n <= 9999; ++n) {
    const QString candidate = n == 0 ? AFileName : QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(ext);
    if (candidate.contains(u'/') || candidate == u"." || candidate == u"..") {
      ::close(dfd);
      throw EInOutError(QStringLiteral("Unsafe download target path"));
    }
    const QByteArray target = QFile::encodeName(candidate);
    // The kernel checks for the target and renames in one step, so no other process can take the
    // name in between. A rename does not cross file systems; that case ends in the error below.
    if (::renameat2(AT_FDCWD, source.constData(), dfd, target.constData(), RENAME_NOREPLACE) == 0) {
      ::close(dfd);
      return dir + u'/' + candidate;
    }
    // Only a taken name leads to the next number; other errors would repeat for each candidate.
    if (errno == EEXIST)
      continue;
    // Saved first, because close may change errno.
    const int err = errno;
    ::close(dfd);
    throw EInOutError(QStringLiteral("Cannot move download: %1").arg(QString::fromLocal8Bit(std::strerror(err))));
  }
  ::close(dfd);
  throw EInOutError(QStringLiteral("No unused download target name available"));
}

// AMaxBytes limits the decoded output, where "%20" counts as one byte. Input that exceeds it or
// holds a broken escape fails as a whole, leaving ABytes empty.
bool TryPercentDecodeBytes(QStringView AText, QByteArray &ABytes, int64_t AMaxBytes)
{
  ABytes.clear();
  if (AMaxBytes < 0)
    return false;
  QByteArray out;
  qsizetype i = 0;
  while (i < AText.size()) {
    if (AText[i] == u'%') {
      int hi, lo;
      if (i + 2 >= AText.size() || !TryHexDigit(AText[i + 1], hi) || !TryHexDigit(AText[i + 2], lo))
        return false;
      if (out.size() >= AMaxBytes)
        return false;
      out.append(char(hi * 16 + lo));
      i += 3;
      continue;
    }
    // Text up to the next "%" is converted in one run, so surrogate pairs are not torn apart
    // before the UTF-8 conversion.
    qsizetype j = i;
    while (j < AText.size() && AText[j] != u'%')
      ++j;
    const QByteArray run = AText.mid(i, j - i).toUtf8();
    if (int64_t(out.size()) + run.size() > AMaxBytes)
      return false;
    out.append(run);
    i = j;
  }
  ABytes = out;
  return true;
}

bool TryDecodeForgivingBase64(const QByteArray &AText, QByteArray &ABytes)
{
  ABytes.clear();
  QByteArray s;
  s.reserve(AText.size());
  for (char c : AText)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r')
      s.append(c);
  // Padding is removed only from a complete group of four: "YQ==" becomes "YQ". In "YQ=" the sign
  // stays and fails the alphabet test.
  if (s.size() % 4 == 0) {
    if (s.endsWith("=="))
      s.chop(2);
    else if (s.endsWith('='))
      s.chop(1);
  }
  // One leftover character carries six bits, too few for a byte.
  if (s.size() % 4 == 1)
    return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'))
      return false;
  auto r = QByteArray::fromBase64Encoding(s, QByteArray::AbortOnBase64DecodingErrors | QByteArray::OmitTrailingEquals);
  if (!r)
    return false;
  ABytes = r.decoded;
  return true;
}

bool TryParseDataUrl(const QString &AUrl, QByteArray &ABytes, QString &AMimeType, int64_t AMaxBytes)
{
  ABytes.clear();
  AMimeType.clear();
  try {
    if (!AUrl.startsWith(u"data:", Qt::CaseInsensitive))
      return false;
    const qsizetype comma = AUrl.indexOf(u',');
    if (comma < 0)
      return false;
    const QStringView media = QStringView(AUrl).mid(5, comma - 5);
    const QStringView payload = QStringView(AUrl).mid(comma + 1);
    const QStringView trimmed = TrimNameText(media);
    const qsizetype semi = trimmed.indexOf(u';');
    // Only the type before the first semicolon is kept; parameters are dropped. An empty type, as
    // in "data:;base64,YQ==", becomes text/plain.
    QString mime = (semi >= 0 ? TrimNameText(trimmed.left(semi)) : trimmed).toString();
    if (mime.isEmpty())
      mime = QStringLiteral("text/plain");
    static const QRegularExpression base64Re(QStringLiteral("(?i)(?:^|;)base64(?:;|$)"));
    const bool isBase64 = base64Re.match(media).hasMatch();
    // Base64 text is longer than its result, so the first stage gets a wider limit: 100 bytes
    // allow 204 characters, white space included. From 1073741822 on, doubling would pass the
    // largest 32-bit int, so the limit is capped there.
    const int64_t limit = !isBase64 ? AMaxBytes : (AMaxBytes >= 1073741822 ? 2147483647 : 2 * AMaxBytes + 4);
    QByteArray raw;
    if (!TryPercentDecodeBytes(payload, raw, limit))
      return false;
    QByteArray bytes;
    if (isBase64) {
      if (!TryDecodeForgivingBase64(raw, bytes))
        return false;
    } else {
      bytes = raw;
    }
    // The real limit for Base64, whose first stage allowed more than AMaxBytes.
    if (bytes.size() > AMaxBytes)
      return false;
    ABytes = bytes;
    AMimeType = mime;
    return true;
  } catch (...) {
    ABytes.clear();
    AMimeType.clear();
    return false;
  }
}

} // namespace kivHtml
