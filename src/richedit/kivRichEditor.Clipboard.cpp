/*
 * Turns HTML clipboard bytes into a self-contained fragment, and builds the same clipboard format
 * from a fragment. DecodeClipboardHtmlText settles the text encoding, then either passes text with
 * a header to DecodeHtmlClipboardData, which cuts by byte offsets, or looks for the fragment
 * comments itself. Both ways end in CleanClipboardHtml, which repairs the markup, copies class
 * rules into style attributes and finally replaces picture sources with data URLs. A picture
 * source that leads to a file is read after its canonical path is found inside the folder of the
 * base URL or the signature folder; http and https sources are not fetched. The functions keep no
 * state between calls, but the order of the clean-up steps matters.
 */
#include "richedit/kivRichEditor.Clipboard.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <vector>

#include "html/dom/kivHtml.Entities.h"
#include "html/dom/kivHtml.RegEx.h"

namespace kivRichEditor {

using kivHtml::RegExIsMatch;
using kivHtml::RegExMatch;
using kivHtml::RegExMatches;
using kivHtml::RegExReplace;
using kivHtml::TRegExOption;
using kivHtml::TRegExOptions;

namespace {

constexpr TRegExOptions KClipCaseless = TRegExOption::roIgnoreCase | TRegExOption::roNotEmpty;
constexpr TRegExOptions KClipCaselessDotAll =
    TRegExOption::roIgnoreCase | TRegExOption::roSingleLine | TRegExOption::roNotEmpty;

// The body prefix and suffix below contain these same comments, so a fragment written by
// EncodeHtmlClipboardData can also be found by ClipFragmentBetweenMarkers. Change them together.
const QString KClipStartMarker = QStringLiteral("<!--StartFragment-->");
const QString KClipEndMarker = QStringLiteral("<!--EndFragment-->");
const QByteArray KClipBodyPrefix = QByteArrayLiteral("<html><body><!--StartFragment-->");
const QByteArray KClipBodySuffix = QByteArrayLiteral("<!--EndFragment--></body></html>");

// Drops the run of NULs at the end, as left by a terminated or padded clipboard block. A NUL in
// the middle of the text stays.
QString ClipRemoveTrailingNuls(QString AText)
{
  qsizetype n = AText.size();
  while (n > 0 && AText.at(n - 1) == QChar(0))
    --n;
  AText.truncate(n);
  return AText;
}

// Escapes are decoded as UTF-8 bytes. A plus sign stays a plus sign and does not become a space.
QString ClipUrlDecode(const QString &AText)
{
  return QUrl::fromPercentEncoding(AText.toUtf8());
}

bool ClipStartsText(const QString &AText, QLatin1StringView APrefix)
{
  return AText.startsWith(APrefix, Qt::CaseInsensitive);
}

// The text between the first start comment and the end comment after it.
bool ClipFragmentBetweenMarkers(const QString &AText, QString &AFragment)
{
  // AFragment keeps its old value when either comment is missing. The search is case-sensitive.
  const qsizetype start = AText.indexOf(KClipStartMarker);
  if (start < 0)
    return false;
  const qsizetype from = start + KClipStartMarker.size();
  const qsizetype end = AText.indexOf(KClipEndMarker, from);
  if (end < 0)
    return false;
  AFragment = AText.mid(from, end - from);
  return true;
}

// Tag rewrites: every match of APattern in AText is replaced by what ARewrite makes of it, in one
// forward pass. The rewrite sees the matches from the last to the first, so a choice that depends
// on the matches behind it (the fallback picture goes to the last gap) is made as it would be by
// rewriting in place from the end.
template <typename TRewrite>
QString ClipRewriteTags(const QString &AText, const QString &APattern, TRegExOptions AOptions, TRewrite ARewrite)
{
  const QList<TRegexMatch> matches = RegExMatches(AText, APattern, AOptions);
  if (matches.isEmpty())
    return AText;
  std::vector<QString> replaced(size_t(matches.size()));
  // Kept apart from the replacement texts because an empty replacement is a valid result:
  // EmbedFragmentImages returns one to remove a tag.
  std::vector<bool> changed(size_t(matches.size()), false);
  for (qsizetype i = matches.size() - 1; i >= 0; --i) {
    const QString tag = matches[i].Value();
    QString next = ARewrite(tag);
    if (next != tag) {
      replaced[size_t(i)] = std::move(next);
      changed[size_t(i)] = true;
    }
  }
  QString out;
  out.reserve(AText.size() + AText.size() / 8);
  qsizetype at = 0;
  for (qsizetype i = 0; i < matches.size(); ++i) {
    if (!changed[size_t(i)])
      continue;
    // Copies the untouched text since the last changed tag, including matches that were left
    // alone. With at = 4 and a changed match at offset 10 of length 5, characters 4 to 9 are
    // copied, then the replacement, and at becomes 15.
    out.append(QStringView(AText).mid(at, matches[i].Offset() - at));
    out.append(replaced[size_t(i)]);
    at = matches[i].Offset() + matches[i].Length();
  }
  out.append(QStringView(AText).mid(at));
  return out;
}

// The attribute expression of ReadTagAttribute and SetTagAttribute: the first match counts.
TRegexMatch ClipAttributeMatch(const QString &ATag, const QString &AName)
{
  // The value lands in group 1 (double quotes), 2 (single quotes) or 3 (no quotes);
  // ReadTagAttribute relies on this numbering. The quoted forms also match an empty value, so an
  // attribute that is present but empty still counts as a match.
  const QString pattern = QStringLiteral("(?i)\\b") + kivHtml::EscapeForRegex(AName) +
                          QStringLiteral("\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))");
  return RegExMatch(ATag, pattern);
}

// The last part of a path, "/" and "\" both separating (pasted HTML comes from Windows too).
QString ClipFileNameOf(const QString &APath)
{
  const qsizetype cut = std::max(APath.lastIndexOf(u'/'), APath.lastIndexOf(u'\\'));
  // Without a separator cut is -1, so the whole path is returned.
  return APath.mid(cut + 1);
}

// The name is appended to a folder by the callers, so an empty name and the two dot names, which
// would mean the folder itself or its parent, are refused. Separators are already gone, because
// the callers pass the result of ClipFileNameOf.
bool ClipValidFileName(const QString &AName)
{
  return !AName.isEmpty() && AName != u"." && AName != u".." && !AName.contains(QChar(0));
}

// The canonical form of an existing path (links resolved); empty when it does not exist.
QString ClipCanonical(const QString &APath)
{
  return APath.isEmpty() ? QString() : QFileInfo(APath).canonicalFilePath();
}

// Whether the canonical path ACanonical lies inside the canonical folder AFolder: compared with a
// trailing separator and case-sensitively, as the file system compares names here.
bool ClipInsideFolder(const QString &ACanonical, const QString &AFolder)
{
  if (ACanonical.isEmpty() || AFolder.isEmpty())
    return false;
  // Without the separator the folder /tmp/a would also take in /tmp/ab/x.png. The folder itself
  // does not count as inside.
  const QString folder = AFolder.endsWith(u'/') ? AFolder : AFolder + u'/';
  return ACanonical.startsWith(folder, Qt::CaseSensitive);
}

// The local path of a file URL (scheme file, empty host or localhost); empty otherwise.
QString ClipFileUrlPath(const QString &AUrl)
{
  const QUrl url(AUrl.trimmed(), QUrl::TolerantMode);
  if (!url.isValid() || url.scheme().compare(u"file", Qt::CaseInsensitive) != 0)
    return QString();
  const QString host = url.host();
  if (!host.isEmpty() && host.compare(u"localhost", Qt::CaseInsensitive) != 0)
    return QString();
  // The path is decoded before the checks, so an escaped NUL is caught too. A URL that names
  // another host, such as a network share, was already turned away above and is not read as a
  // local path.
  const QString path = url.path(QUrl::FullyDecoded);
  if (path.isEmpty() || !path.startsWith(u'/') || path.contains(QChar(0)))
    return QString();
  return QDir::cleanPath(path);
}

// The canonical folder of a file: base URL; empty when the base is no file URL or its folder
// does not exist.
QString ClipBaseFolder(const QString &ABaseUrl)
{
  if (!ClipStartsText(ABaseUrl.trimmed(), QLatin1StringView("file:")))
    return QString();
  const QString path = ClipFileUrlPath(ABaseUrl);
  if (path.isEmpty())
    return QString();
  return ClipCanonical(QFileInfo(path).absolutePath());
}

// Worked out anew at each call, so a change of the environment variable or of the folder takes
// effect at once. Empty when the folder does not exist.
QString ClipSignatureFolderCanonical()
{
  const QString folder = SignatureFolder();
  return folder.isEmpty() ? QString() : ClipCanonical(folder);
}

// Reads the picture at APath when it may be read: inside the base folder or the signature folder.
bool ClipPictureFileToDataUrl(const QString &APath, const QString &ABaseFolder, QString &AUrl)
{
  // The check and the read both use the resolved path, so a link inside an allowed folder that
  // points elsewhere is judged by its target. A missing file gives an empty path, which lies in no
  // folder; an empty ABaseFolder leaves just the signature folder.
  const QString canonical = ClipCanonical(APath);
  if (!ClipInsideFolder(canonical, ABaseFolder) && !ClipInsideFolder(canonical, ClipSignatureFolderCanonical()))
    return false;
  QByteArray bytes;
  return ReadRegularFileCapped(canonical, KivClipboardPictureByteLimit, bytes) && ImageBytesToDataUrl(bytes, AUrl);
}

bool ClipDataUrlToDataUrl(const QString &ASource, QString &AUrl)
{
  const qsizetype comma = ASource.indexOf(u',');
  if (comma < 0 || ASource.size() > KivClipboardDataUrlCharLimit)
    return false;
  // Data without the base64 mark, such as percent-encoded SVG text, is refused.
  if (!ASource.left(comma).toLower().contains(u";base64"))
    return false;
  QString payload = ASource.mid(comma + 1);
  // The plus is a base64 digit, so it is written as %2B first and comes out of the decoding as a
  // plus again.
  if (payload.contains(u'%')) {
    payload.replace(u'+', QStringLiteral("%2B"));
    payload = ClipUrlDecode(payload);
  }
  QByteArray compact;
  compact.reserve(payload.size());
  // Payloads may be wrapped over several lines, hence the white space is dropped. A character
  // outside ASCII becomes a question mark, which is no base64 digit and is skipped by fromBase64.
  for (const QChar c : std::as_const(payload))
    if (!c.isSpace())
      compact.append(char(c.unicode() < 0x80 ? c.unicode() : '?'));
  // The URL is built afresh from the decoded bytes, so the declared type does not matter: JPEG
  // bytes labelled as PNG come out as image/jpeg.
  return ImageBytesToDataUrl(QByteArray::fromBase64(compact), AUrl);
}

// Finds a candidate path according to the form of the source: cid, file URL, absolute path,
// relative to a file base, or relative to the signature folder. Whichever branch is taken,
// ClipPictureFileToDataUrl has the last word on whether the file may be read.
bool ClipImageSourceToDataUrl(const QString &ASource, const QString &ABaseUrl, QString &AUrl)
{
  const QString source = kivHtml::DecodeHtmlCharacterReferences(ASource.trimmed());
  if (source.isEmpty())
    return false;
  if (ClipStartsText(source, QLatin1StringView("data:image/")))
    return ClipDataUrlToDataUrl(source, AUrl);
  // Web pictures are not loaded here. EmbedFragmentImages then leaves their tags as they are,
  // since IsLocalImageSource is false for them.
  if (ClipStartsText(source, QLatin1StringView("http:")) || ClipStartsText(source, QLatin1StringView("https:")))
    return false;

  const QString base = ABaseUrl.trimmed();
  const bool fileBase = ClipStartsText(base, QLatin1StringView("file:"));
  const QString baseFolder = fileBase ? ClipBaseFolder(base) : QString();
  QString path;
  if (ClipStartsText(source, QLatin1StringView("cid:"))) {
    // Without a file base there is no document folder to look in, so the content id can only name
    // a signature picture.
    if (!fileBase)
      return FindSignatureImageByName(source, path) && ClipPictureFileToDataUrl(path, baseFolder, AUrl);
    // The part before the at sign is taken as a file name beside the document:
    // cid:image001.png@01D0 with the base folder /tmp/doc gives /tmp/doc/image001.png.
    QString id = source.mid(4);
    const qsizetype at = id.indexOf(u'@');
    if (at >= 0)
      id.truncate(at);
    const QString name = ClipFileNameOf(ClipUrlDecode(id));
    if (!ClipValidFileName(name) || baseFolder.isEmpty())
      return false;
    path = baseFolder + u'/' + name;
  } else if (ClipStartsText(source, QLatin1StringView("file:"))) {
    path = ClipFileUrlPath(source);
  } else if (source.startsWith(u'/') && !source.startsWith(u"//")) {
    path = QDir::cleanPath(source);
  } else if (fileBase) {
    // With a base path of /tmp/doc/page.htm, img/a.png becomes /tmp/doc/img/a.png. A source
    // starting with two slashes also comes here; it resolves to a URL with a host, for which
    // ClipFileUrlPath returns nothing unless the host is localhost.
    const QUrl resolved = QUrl(base, QUrl::TolerantMode).resolved(QUrl(source, QUrl::TolerantMode));
    path = ClipFileUrlPath(resolved.toString());
  } else {
    return ResolveSignatureRelativeImage(source, path) && ClipPictureFileToDataUrl(path, baseFolder, AUrl);
  }
  if (path.isEmpty())
    return false;
  // The path in pasted HTML often belongs to another machine or to a temporary folder that is
  // gone, so a missing file is looked up by its name among the signature pictures.
  if (!QFileInfo::exists(path)) {
    QString found;
    if (!FindSignatureImageByName(path, found))
      return false;
    path = found;
  }
  return ClipPictureFileToDataUrl(path, baseFolder, AUrl);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Codec

QString StripLineBreaks(const QString &AText)
{
  // A header field ends at its line break, so a break inside the source URL would cut the value
  // short and start a new field.
  QString r = AText;
  r.remove(u'\r');
  r.remove(u'\n');
  return r;
}

// The offsets are byte positions from the start of the header, padded with zeros to ten digits so
// that the length does not depend on their values. The SourceURL line is left out when there is no
// URL.
QByteArray BuildHtmlClipboardHeader(qint64 AStartHtml, qint64 AEndHtml, qint64 AStartFragment, qint64 AEndFragment,
                                    const QString &ASourceUrl)
{
  auto number = [](qint64 AValue) { return QByteArray::number(AValue).rightJustified(10, '0'); };
  QByteArray r = QByteArrayLiteral("Version:1.0\r\n");
  r += "StartHTML:" + number(AStartHtml) + "\r\n";
  r += "EndHTML:" + number(AEndHtml) + "\r\n";
  r += "StartFragment:" + number(AStartFragment) + "\r\n";
  r += "EndFragment:" + number(AEndFragment) + "\r\n";
  if (!ASourceUrl.isEmpty())
    r += "SourceURL:" + StripLineBreaks(ASourceUrl).toUtf8() + "\r\n";
  return r;
}

QByteArray EncodeHtmlClipboardData(const QString &AFragment, const QString &ASourceUrl)
{
  // Encoded first because the offsets count UTF-8 bytes, not characters: an umlaut takes two.
  const QByteArray fragment = AFragment.toUtf8();
  // Every number has ten digits, so the header measured with zeros has its final length.
  const qint64 header = BuildHtmlClipboardHeader(0, 0, 0, 0, ASourceUrl).size();
  // Without a source URL the header has 105 bytes and the prefix 32, so a fragment of 5 bytes runs
  // from 137 to 142, and with the 32 bytes of the suffix the HTML ends at 174.
  const qint64 startFragment = header + KClipBodyPrefix.size();
  const qint64 endFragment = startFragment + fragment.size();
  const qint64 endHtml = endFragment + KClipBodySuffix.size();
  QByteArray r;
  r.reserve(endHtml);
  r += BuildHtmlClipboardHeader(header, endHtml, startFragment, endFragment, ASourceUrl);
  r += KClipBodyPrefix;
  r += fragment;
  r += KClipBodySuffix;
  return r;
}

// The value runs to the line feed; trimming also removes the carriage return before it. A missing
// field and an empty one both give an empty string, and the callers treat them alike.
QString ReadHtmlClipboardField(const QString &AText, const QString &AName)
{
  const QString key = AName + u':';
  const qsizetype at = AText.indexOf(key, 0, Qt::CaseSensitive);
  if (at < 0)
    return QString();
  const qsizetype from = at + key.size();
  qsizetype end = AText.indexOf(u'\n', from);
  if (end < 0)
    end = AText.size();
  return AText.mid(from, end - from).trimmed();
}

// Accepts digits alone, so a value of -1, which writers use for an absent offset, counts as no
// offset. A number too large for 64 bits fails in the conversion. AValue is 0 whenever the result
// is false.
bool ReadHtmlClipboardOffset(const QString &AText, const QString &AName, qint64 &AValue)
{
  AValue = 0;
  const QString field = ReadHtmlClipboardField(AText, AName);
  if (field.isEmpty())
    return false;
  for (const QChar c : field)
    if (c < u'0' || c > u'9')
      return false;
  bool ok = false;
  const qint64 value = field.toLongLong(&ok);
  if (!ok || value < 0)
    return false;
  AValue = value;
  return true;
}

bool DecodeHtmlClipboardData(const QByteArray &AData, const QString &AFallbackPicture, QString &AHtml)
{
  AHtml.clear();
  if (AData.isEmpty())
    return false;
  // The offsets refer to bytes of AData, so they are checked against its size and cut from it.
  // Applying them to the decoded text would shift the cut after the first character outside ASCII.
  const qint64 size = AData.size();
  const QString text = ClipRemoveTrailingNuls(QString::fromUtf8(AData));
  const QString sourceUrl = ReadHtmlClipboardField(text, QStringLiteral("SourceURL"));

  // Unusable HTML offsets are no failure: the whole text, header included, then serves as the
  // source of style rules and the base tag.
  QString whole = text;
  qint64 startHtml = 0, endHtml = 0;
  if (ReadHtmlClipboardOffset(text, QStringLiteral("StartHTML"), startHtml) &&
      ReadHtmlClipboardOffset(text, QStringLiteral("EndHTML"), endHtml) && startHtml <= endHtml && endHtml <= size)
    whole = QString::fromUtf8(AData.constData() + startHtml, endHtml - startHtml);

  QString fragment;
  qint64 startFragment = 0, endFragment = 0;
  if (ReadHtmlClipboardOffset(text, QStringLiteral("StartFragment"), startFragment) &&
      ReadHtmlClipboardOffset(text, QStringLiteral("EndFragment"), endFragment) && startFragment <= endFragment &&
      endFragment <= size) {
    // Equal offsets are accepted, so an empty selection succeeds with an empty fragment.
    fragment = ClipRemoveTrailingNuls(QString::fromUtf8(AData.constData() + startFragment, endFragment - startFragment));
  } else if (!ClipFragmentBetweenMarkers(text, fragment)) {
    // Neither offsets nor comments mark a fragment; AHtml stays empty.
    return false;
  }
  AHtml = CleanClipboardHtml(fragment, whole, sourceUrl, AFallbackPicture);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Pictures

bool DibToBmpFile(const QByteArray &ADib, QByteArray &ABmp)
{
  // A DIB is a BMP file without its 14-byte file header. The header is rebuilt in front of the
  // unchanged data, and the work lies in finding where the pixels begin.
  ABmp.clear();
  const qint64 size = ADib.size();
  if (size < 40)
    return false;
  const auto *p = reinterpret_cast<const uchar *>(ADib.constData());
  // Put together byte by byte, so the result depends neither on the byte order of the machine nor
  // on the alignment of the buffer.
  auto le32 = [p](int AAt) { return quint32(p[AAt]) | quint32(p[AAt + 1]) << 8 | quint32(p[AAt + 2]) << 16 | quint32(p[AAt + 3]) << 24; };
  auto le16 = [p](int AAt) { return quint16(p[AAt] | p[AAt + 1] << 8); };
  const quint32 headerSize = le32(0);
  if (headerSize < 40 || headerSize > size)
    return false;
  const quint16 bitCount = le16(14);
  const quint32 compression = le32(16);
  // Zero in the colour count stands for a full palette at up to 8 bits per pixel: 256 entries at 8
  // bits. At higher depths it means no palette.
  qint64 colours = le32(32);
  if (colours == 0 && bitCount <= 8)
    colours = qint64(1) << bitCount;
  // Compression 3 is BI_BITFIELDS. With the 40-byte header three 32-bit masks follow it; longer
  // headers contain the masks themselves.
  const qint64 masks = (headerSize == 40 && compression == 3) ? 12 : 0;
  // A 40-byte header at 8 bits with a full palette gives 14 + 40 + 1024 = 1078; at 24 bits without
  // a palette it is 54.
  const qint64 pixelOffset = 14 + qint64(headerSize) + masks + 4 * colours;
  // The header and palette must fit into the data, and the file size must fit its 32-bit field.
  if (size + 14 < pixelOffset || size + 14 > qint64(UINT32_MAX))
    return false;
  ABmp.reserve(size + 14);
  ABmp.append("BM", 2);
  auto put32 = [&ABmp](quint32 AValue) {
    for (int i = 0; i < 4; ++i)
      ABmp.append(char((AValue >> (8 * i)) & 0xFF));
  };
  put32(quint32(size + 14));
  put32(0);  // two reserved 16-bit fields
  put32(quint32(pixelOffset));
  ABmp.append(ADib);
  return true;
}

// Judges by the leading bytes alone and tests the length before indexing. An empty result means an
// unknown format, which ImageBytesToDataUrl refuses.
QString SniffImageMimeType(const QByteArray &ABytes)
{
  const qsizetype n = ABytes.size();
  const auto *p = reinterpret_cast<const uchar *>(ABytes.constData());
  if (n > 7 && p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G' && p[4] == 0x0D && p[5] == 0x0A &&
      p[6] == 0x1A && p[7] == 0x0A)
    return QStringLiteral("image/png");
  if (n > 2 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
    return QStringLiteral("image/jpeg");
  if (n > 5 && ABytes.startsWith("GIF8") && (p[4] == '7' || p[4] == '9') && p[5] == 'a')
    return QStringLiteral("image/gif");
  if (n > 1 && p[0] == 'B' && p[1] == 'M')
    return QStringLiteral("image/bmp");
  // RIFF is a container used for sound and video as well, so the form type at byte 8 has to be
  // checked too.
  if (n > 11 && ABytes.startsWith("RIFF") && ABytes.mid(8, 4) == "WEBP")
    return QStringLiteral("image/webp");
  if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0)
    return QStringLiteral("image/x-icon");
  return QString();
}

QString EncodeBase64Compact(const QByteArray &ABytes)
{
  return QString::fromLatin1(ABytes.toBase64());
}

// The size limit applies to the raw bytes; base64 makes the URL about a third longer. AUrl is
// empty on failure.
bool ImageBytesToDataUrl(const QByteArray &ABytes, QString &AUrl)
{
  AUrl.clear();
  if (ABytes.isEmpty() || ABytes.size() > KivClipboardPictureByteLimit)
    return false;
  const QString mime = SniffImageMimeType(ABytes);
  if (mime.isEmpty())
    return false;
  AUrl = QStringLiteral("data:") + mime + QStringLiteral(";base64,") + EncodeBase64Compact(ABytes);
  return true;
}

bool ReadRegularFileCapped(const QString &APath, qint64 ALimit, QByteArray &ABytes)
{
  ABytes.clear();
  // A caller can lower the limit but not raise it above the general one.
  const qint64 limit = std::min(ALimit, KivClipboardPictureByteLimit);
  const QByteArray path = QFile::encodeName(APath);
  if (path.isEmpty())
    return false;
  // Non-blocking open: opening a FIFO for reading would otherwise wait for a writer. The type
  // and size are taken from the opened file, so a file swapped after a check cannot slip in.
  const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return false;
  struct stat st {};
  // Folders, devices and pipes are refused, and so is an empty file, which cannot hold a picture.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 1 && st.st_size <= limit;
  if (ok) {
    ABytes.resize(qsizetype(st.st_size));
    qint64 done = 0;
    // A read may deliver less than asked, so it is repeated until the size taken at the start is
    // reached. An interrupted read is tried again. If the file has shrunk in the meantime, read
    // returns 0 and the partial bytes are thrown away below.
    while (done < st.st_size) {
      const ssize_t got = ::read(fd, ABytes.data() + done, size_t(st.st_size - done));
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        break;
      done += got;
    }
    ok = done == st.st_size && done >= 1;
    if (!ok)
      ABytes.clear();
  }
  ::close(fd);
  return ok;
}

// Where APPDATA is not set the result is empty, and the signature lookups built on it then find
// nothing.
QString SignatureFolder()
{
  const QString appData = qEnvironmentVariable("APPDATA");
  if (appData.trimmed().isEmpty())
    return QString();
  return QDir::cleanPath(QFileInfo(appData).absoluteFilePath() + QStringLiteral("/Microsoft/Signatures"));
}

bool ResolveSignatureRelativeImage(const QString &ASource, QString &APath)
{
  APath.clear();
  const QString folder = ClipSignatureFolderCanonical();
  if (folder.isEmpty())
    return false;
  // Decoded before the checks, so an escaped slash or colon is treated like a plain one.
  QString source = ClipUrlDecode(ASource.trimmed());
  if (source.isEmpty() || source.startsWith(u'/') || source.startsWith(u'\\') || source.contains(u':') ||
      source.contains(QChar(0)))
    return false;
  source.replace(u'\\', u'/');
  // Parent steps in the source are allowed at this point; the comparison after resolving decides
  // whether the result is still in the folder. So a/../b.png passes when b.png exists there, while
  // ../b.png does not.
  const QString canonical = ClipCanonical(QDir::cleanPath(folder + u'/' + source));
  if (!ClipInsideFolder(canonical, folder) || !QFileInfo(canonical).isFile())
    return false;
  APath = canonical;
  return true;
}

// Looks for a picture by its bare file name, directly in the signature folder and one level below
// it. Any folder part of the source is ignored, which lets a path from another machine find its
// local counterpart.
bool FindSignatureImageByName(const QString &ASource, QString &APath)
{
  APath.clear();
  QString source = ASource.trimmed();
  if (ClipStartsText(source, QLatin1StringView("cid:")))
    source = source.mid(4);
  const qsizetype at = source.indexOf(u'@');
  if (at >= 0)
    source.truncate(at);
  // The path is taken still encoded because the next step decodes it. Decoding twice would turn
  // %2520 into a space instead of %20.
  if (ClipStartsText(source, QLatin1StringView("file:")))
    source = QUrl(source, QUrl::TolerantMode).path(QUrl::FullyEncoded);
  const QString name = ClipFileNameOf(ClipUrlDecode(source));
  if (!ClipValidFileName(name))
    return false;
  static const QStringList extensions{QStringLiteral(".png"), QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                      QStringLiteral(".gif"), QStringLiteral(".bmp"), QStringLiteral(".webp"),
                                      QStringLiteral(".ico")};
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot < 0 || !extensions.contains(name.mid(dot).toLower()))
    return false;
  // A name such as clip_image001.png is also looked up as image001.png. The length test keeps a
  // bare clip_ from giving an empty candidate.
  QStringList candidates{name};
  if (ClipStartsText(name, QLatin1StringView("clip_")) && name.size() > 5)
    candidates.append(name.mid(5));
  const QString folder = ClipSignatureFolderCanonical();
  if (folder.isEmpty() || !QFileInfo(folder).isDir())
    return false;
  const QStringList subfolders = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  QStringList found;
  auto consider = [&](const QString &APathCandidate) {
    const QString canonical = ClipCanonical(APathCandidate);
    // Comparing canonical paths counts a file once even if it is reached directly and through a
    // link.
    if (ClipInsideFolder(canonical, folder) && QFileInfo(canonical).isFile() && !found.contains(canonical))
      found.append(canonical);
  };
  for (const QString &candidate : std::as_const(candidates)) {
    consider(folder + u'/' + candidate);
    for (const QString &sub : subfolders)
      consider(folder + u'/' + sub + u'/' + candidate);
  }
  // The same name in two signatures is ambiguous. No picture is chosen then, since it could be the
  // wrong one.
  if (found.size() != 1)
    return false;
  APath = found.first();
  return true;
}

// Tells EmbedFragmentImages which unreadable pictures to replace or remove. An empty source counts
// as local; img/a.png does too, while a source with a web scheme or two leading slashes does not.
bool IsLocalImageSource(const QString &ASource)
{
  const QString s = ASource.trimmed();
  if (s.isEmpty() || ClipStartsText(s, QLatin1StringView("cid:")) || ClipStartsText(s, QLatin1StringView("file:")))
    return true;
  if (s.startsWith(u'/') && !s.startsWith(u"//"))
    return true;
  return !s.contains(u':') && !s.startsWith(u"//");
}

// A standard exception counts as a picture that could not be resolved, so one bad source does not
// end the whole paste. AUrl is cleared again because the attempt may have written to it.
bool ImageSourceToDataUrl(const QString &ASource, const QString &ABaseUrl, QString &AUrl)
{
  AUrl.clear();
  try {
    if (ClipImageSourceToDataUrl(ASource, ABaseUrl, AUrl))
      return true;
  } catch (const std::exception &) {
  }
  AUrl.clear();
  return false;
}

// ---------------------------------------------------------------------------------------------
// Attributes

QString ReadTagAttribute(const QString &ATag, const QString &AName)
{
  const TRegexMatch m = ClipAttributeMatch(ATag, AName);
  if (!m.Success())
    return QString();
  // An empty value and a missing attribute both return an empty string; a caller that must tell
  // them apart asks ClipAttributeMatch, as ResolvePasteBaseUrl does.
  for (int g = 1; g <= 3; ++g)
    if (m.Group(g).Matched())
      return kivHtml::DecodeHtmlCharacterReferences(m.Captured(g));
  return QString();
}

QString SetTagAttribute(const QString &ATag, const QString &AName, const QString &AValue)
{
  QString value = AValue;
  // The attribute is always written in double quotes, so a double quote in the value would end it
  // early.
  value.replace(u'"', QStringLiteral("&quot;"));
  const QString attribute = AName + QStringLiteral("=\"") + value + u'"';
  const TRegexMatch m = ClipAttributeMatch(ATag, AName);
  if (m.Success())
    return ATag.left(m.Offset()) + attribute + ATag.mid(m.Offset() + m.Length());
  // A new attribute goes in before the closing bracket, or before the slash of a self-closing tag:
  // in a br tag of 5 characters with a slash, at is 3. A tag without a closing bracket gets it at
  // the end.
  qsizetype at = ATag.endsWith(u"/>") ? ATag.size() - 2 : ATag.endsWith(u'>') ? ATag.size() - 1 : ATag.size();
  return ATag.left(at) + u' ' + attribute + ATag.mid(at);
}

// ---------------------------------------------------------------------------------------------
// Clean-up chain

QString RemoveMsoLineBreakMarkers(const QString &AFragment)
{
  // Removes a question mark, and the white space around it, between two line-break tags marked by
  // mso-special-character. The second tag is matched by lookahead and not consumed, so it can
  // serve as the first tag of the next match and a whole series is handled in one pass.
  return RegExReplace(AFragment,
                      QStringLiteral("(?is)(<br\\b(?=[^>]*mso-special-character\\s*:\\s*line-break)[^>]*>)\\s*\\?\\s*"
                                     "(?=<br\\b(?=[^>]*mso-special-character\\s*:\\s*line-break)[^>]*>)"),
                      QStringLiteral("$1"));
}

// Repairs non-breaking spaces whose ampersand was escaped once more, in its named, decimal and
// hexadecimal spelling. Other entities escaped twice are left as they stand.
QString RepairEscapedNbsp(const QString &AFragment)
{
  if (!AFragment.contains(u"nbsp;", Qt::CaseInsensitive))
    return AFragment;
  QString r = AFragment;
  r.replace(QStringLiteral("&amp;nbsp;"), QStringLiteral("&nbsp;"), Qt::CaseInsensitive);
  r.replace(QStringLiteral("&#38;nbsp;"), QStringLiteral("&nbsp;"), Qt::CaseInsensitive);
  r.replace(QStringLiteral("&#x26;nbsp;"), QStringLiteral("&nbsp;"), Qt::CaseInsensitive);
  return r;
}

// A selection inside a table may start with a cell or row, and an HTML parser drops such tags when
// no table surrounds them. The first tag decides which outer levels are added.
QString WrapTablePartFragment(const QString &AFragment)
{
  qsizetype i = 0;
  while (i < AFragment.size() && AFragment.at(i).isSpace())
    ++i;
  // Sixteen characters are enough for the longest tag name tested, colgroup, and the character
  // after it. That character is needed for the word boundary, which keeps thead from being taken
  // for th.
  const QString head = AFragment.mid(i, 16);
  if (RegExIsMatch(head, QStringLiteral("^<(?:td|th)\\b"), KClipCaseless))
    return QStringLiteral("<table><tbody><tr>") + AFragment + QStringLiteral("</tr></tbody></table>");
  if (RegExIsMatch(head, QStringLiteral("^<tr\\b"), KClipCaseless))
    return QStringLiteral("<table><tbody>") + AFragment + QStringLiteral("</tbody></table>");
  if (RegExIsMatch(head, QStringLiteral("^<(?:caption|colgroup|thead|tbody|tfoot)\\b"), KClipCaseless))
    return QStringLiteral("<table>") + AFragment + QStringLiteral("</table>");
  return AFragment;
}

// Collects declarations per class from the style blocks of the whole document, then writes them
// into the tags of the fragment, which would otherwise lose them because the style blocks usually
// lie outside it. Of a selector just the class names count, not its element names.
QString InlineClassStyles(const QString &AWholeHtml, const QString &AFragment)
{
  QHash<QString, QString> table;
  const QList<TRegexMatch> blocks =
      RegExMatches(AWholeHtml, QStringLiteral("<style\\b[^>]*>(.*?)</style\\s*>"), KClipCaselessDotAll);
  for (const TRegexMatch &block : blocks) {
    const QList<TRegexMatch> rules = RegExMatches(block.Captured(1), QStringLiteral("([^{}]+)\\{([^{}]*)\\}"));
    for (const TRegexMatch &rule : rules) {
      const QString declarations = rule.Captured(2).trimmed();
      if (declarations.isEmpty())
        continue;
      // A selector list names a class once per member ("p.MsoNormal, li.MsoNormal"): the rule's
      // declarations are added once for it.
      QSet<QString> seenInRule;
      for (const TRegexMatch &cls : RegExMatches(rule.Captured(1), QStringLiteral("\\.([a-zA-Z_][a-zA-Z0-9_-]*)"))) {
        const QString name = cls.Captured(1).toLower();
        if (seenInRule.contains(name))
          continue;
        seenInRule.insert(name);
        QString &entry = table[name];
        // Later rules are appended, so for the same property the later declaration wins, as in a
        // style sheet.
        entry = entry.isEmpty() ? declarations : entry + u';' + declarations;
      }
    }
  }
  if (table.isEmpty())
    return AFragment;
  return ClipRewriteTags(AFragment, QStringLiteral("<[a-zA-Z][^<>]*>"), kivHtml::DefaultRegExOptions,
                         [&table](const QString &ATag) {
                           if (!ATag.contains(u"class", Qt::CaseInsensitive))
                             return ATag;
                           const QString classes = ReadTagAttribute(ATag, QStringLiteral("class"));
                           QStringList found;
                           QString current;
                           auto flush = [&]() {
                             if (current.isEmpty())
                               return;
                             const auto it = table.constFind(current.toLower());
                             if (it != table.constEnd())
                               found.append(*it);
                             current.clear();
                           };
                           for (const QChar c : classes) {
                             if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n')
                               flush();
                             else
                               current += c;
                           }
                           flush();
                           if (found.isEmpty())
                             return ATag;
                           // The tag's own style goes last so that it overrides the classes. With
                           // color:red from the class and color:green on the tag the result is
                           // color:red;color:green, which shows green.
                           QString style = found.join(u';');
                           const QString existing = ReadTagAttribute(ATag, QStringLiteral("style"));
                           if (!existing.isEmpty())
                             style += u';' + existing;
                           return SetTagAttribute(ATag, QStringLiteral("style"), style);
                         });
}

bool IsOfficeHtml(const QString &AFragment, const QString &AWholeHtml)
{
  return AFragment.contains(u"mso", Qt::CaseInsensitive) || AWholeHtml.contains(u"mso", Qt::CaseInsensitive) ||
         AWholeHtml.contains(u"schemas-microsoft-com:office", Qt::CaseInsensitive);
}

QString NormalizeMsoParagraphSpacing(const QString &AFragment)
{
  return ClipRewriteTags(AFragment, QStringLiteral("<(?:p|div|li)\\b[^<>]*>"), KClipCaseless, [](const QString &ATag) {
    // A p tag is changed in any case; a div or li needs the msonormal class or an mso-no-spacing
    // declaration.
    const bool paragraph = ATag.size() > 2 && (ATag.at(1) == u'p' || ATag.at(1) == u'P') &&
                           !(ATag.at(2).isLetterOrNumber() || ATag.at(2) == u'_');
    QString style = ReadTagAttribute(ATag, QStringLiteral("style"));
    if (!paragraph && !ReadTagAttribute(ATag, QStringLiteral("class")).toLower().contains(u"msonormal") &&
        !style.toLower().contains(u"mso-no-spacing"))
      return ATag;
    if (!style.isEmpty() && !style.endsWith(u';'))
      style += u';';
    // Appended last so that these values override margins and line height set earlier in the same
    // style. The semicolon added above keeps them from running into an unfinished declaration.
    style += QStringLiteral("margin-top:0;margin-bottom:0;line-height:1");
    return SetTagAttribute(ATag, QStringLiteral("style"), style);
  });
}

QString RemoveEmptyMsoSpans(const QString &AFragment)
{
  // Removing an inner span can leave its parent empty, so passes repeat until the length stays the
  // same. Two nested empty spans take three passes, the last of which finds nothing. White space
  // inside a removed span goes with it.
  QString current = AFragment;
  for (;;) {
    const QString next = RegExReplace(current, QStringLiteral("<span\\b[^>]*>\\s*</span\\s*>"), QString(), KClipCaseless);
    if (next.size() == current.size())
      return next;
    current = next;
  }
}

// A file source URL takes precedence over a base tag, because local pictures are found beside that
// file. Otherwise the first base tag with an href counts, even if its value is empty, and without
// one the source URL is returned.
QString ResolvePasteBaseUrl(const QString &ASourceUrl, const QString &AWholeHtml)
{
  const QString source = ASourceUrl.trimmed();
  if (ClipStartsText(source, QLatin1StringView("file:")))
    return source;
  for (const TRegexMatch &m : RegExMatches(AWholeHtml, QStringLiteral("<base\\b[^<>]*>"), KClipCaseless)) {
    if (!ClipAttributeMatch(m.Value(), QStringLiteral("href")).Success())
      continue;
    return ReadTagAttribute(m.Value(), QStringLiteral("href")).trimmed();
  }
  return source;
}

QString EmbedFragmentImages(const QString &AFragment, const QString &ABaseUrl, const QString &AFallbackPicture)
{
  // Resolved once, with no base URL. If it cannot be resolved, the fragment is handled as if no
  // fallback had been given.
  QString fallback;
  if (!AFallbackPicture.isEmpty() && !ImageSourceToDataUrl(AFallbackPicture, QString(), fallback))
    fallback.clear();
  bool fallbackUsed = false;
  return ClipRewriteTags(AFragment, QStringLiteral("<img\\b[^<>]*>"), KClipCaseless, [&](const QString &ATag) {
    const QString source = ReadTagAttribute(ATag, QStringLiteral("src"));
    QString url;
    if (ImageSourceToDataUrl(source, ABaseUrl, url))
      return SetTagAttribute(ATag, QStringLiteral("src"), url);
    if (!IsLocalImageSource(source))
      return ATag;
    // The tags are visited from the last to the first, so of three local pictures that cannot be
    // read the third gets the fallback and the first two are removed.
    if (!fallback.isEmpty() && !fallbackUsed) {
      fallbackUsed = true;
      return SetTagAttribute(ATag, QStringLiteral("src"), fallback);
    }
    return QString();
  });
}

QString CleanClipboardHtml(const QString &AFragment, const QString &AWholeHtml, const QString &ASourceUrl,
                           const QString &AFallbackPicture)
{
  QString fragment = RemoveMsoLineBreakMarkers(AFragment);
  fragment = RepairEscapedNbsp(fragment);
  fragment = WrapTablePartFragment(fragment);
  // Comes before the mso steps because NormalizeMsoParagraphSpacing looks for mso-no-spacing in
  // the style attribute, where a class rule may only now have put it.
  fragment = InlineClassStyles(AWholeHtml, fragment);
  if (IsOfficeHtml(fragment, AWholeHtml)) {
    fragment = NormalizeMsoParagraphSpacing(fragment);
    fragment = RemoveEmptyMsoSpans(fragment);
  }
  // Pictures come last, so the patterns of the earlier steps do not have to run over long data
  // URLs.
  return EmbedFragmentImages(fragment, ResolvePasteBaseUrl(ASourceUrl, AWholeHtml), AFallbackPicture);
}

// ---------------------------------------------------------------------------------------------
// Clipboard text

QString DecodeClipboardHtmlBytes(const QByteArray &ABytes)
{
  // A byte order mark decides the encoding and is removed; without one the bytes are read as
  // UTF-8.
  const auto *p = reinterpret_cast<const uchar *>(ABytes.constData());
  const qsizetype n = ABytes.size();
  if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
    QStringDecoder decoder(p[0] == 0xFF ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    return ClipRemoveTrailingNuls(decoder(QByteArrayView(ABytes).sliced(2)));
  }
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
    return ClipRemoveTrailingNuls(QString::fromUtf8(ABytes.constData() + 3, n - 3));
  return ClipRemoveTrailingNuls(QString::fromUtf8(ABytes));
}

bool DecodeClipboardHtmlText(const QByteArray &ABytes, const QString &AFallbackPicture, QString &AHtml)
{
  AHtml.clear();
  const QString text = DecodeClipboardHtmlBytes(ABytes);
  // The header's offsets are applied to bytes, so the text goes back to UTF-8, without a byte
  // order mark and whatever its first encoding was.
  if (text.startsWith(u"Version:"))
    return DecodeHtmlClipboardData(text.toUtf8(), AFallbackPicture, AHtml);
  if (text.isEmpty())
    return false;
  QString fragment;
  // Plain HTML without the comments is taken as the fragment in full.
  if (!ClipFragmentBetweenMarkers(text, fragment))
    fragment = text;
  AHtml = CleanClipboardHtml(fragment, text, QString(), AFallbackPicture);
  return true;
}

} // namespace kivRichEditor
