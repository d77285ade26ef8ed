// Navigation requests and downloads of the resource loader: a page asked for by GET or POST
// comes back as a document to show or as a file saved in a download folder; a URL can also be
// downloaded straight into a folder. Nothing is left behind on any failure.
#include "html/pipeline/resources/uHtmlViewerBrowserResources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivHtml {

namespace {

bool NavStartsWithCi(const QString &AText, const char *APrefix)
{
  return AText.startsWith(QLatin1StringView(APrefix), Qt::CaseInsensitive);
}

bool NavIsHttpUrl(const QString &AUrl) { return NavStartsWithCi(AUrl, "http://") || NavStartsWithCi(AUrl, "https://"); }

QString NavErrnoText(int AErr) { return QString::fromLocal8Bit(std::strerror(AErr)); }

// A single write may take fewer bytes than asked, so the loop advances AData and shrinks ASize
// until nothing is left: of 1000 bytes with 600 accepted, the next round offers the last 400. A
// call interrupted by a signal is repeated; another error raises with the system's text.
void WriteAllOrRaise(int AFd, const char *AData, int64_t ASize)
{
  while (ASize > 0) {
    const ssize_t n = ::write(AFd, AData, size_t(ASize));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      throw EInOutError(QStringLiteral("Could not write temporary download file: %1").arg(NavErrnoText(errno)));
    }
    AData += n;
    ASize -= n;
  }
}

// The canonical download folder, made with mode 0700 when missing; empty unless it is a
// directory of the user.
QString PrepareDownloadDirectory(const QString &ADirectory)
{
  const QString trimmed = ADirectory.trimmed();
  if (trimmed.isEmpty())
    return QString();
  const QString absolute = QDir::cleanPath(QFileInfo(trimmed).absoluteFilePath());
  if (!QFileInfo::exists(absolute)) {
    // Missing levels are made one by one, private to the user.
    QStringList missing;
    QString p = absolute;
    // Walks up from the wanted folder to the first level that exists. Prepending puts the
    // outermost level first: for /home/u/a/b with /home/u present the list is /home/u/a, then
    // /home/u/a/b, the order in which mkdir needs them.
    while (!p.isEmpty() && !QFileInfo::exists(p) && p != u"/") {
      missing.prepend(p);
      p = QFileInfo(p).path();
    }
    // EEXIST is accepted because another process may have made the level since the check above.
    // Whether the result is usable is decided by the stat below.
    for (const QString &level : missing)
      if (::mkdir(QFile::encodeName(level).constData(), 0700) != 0 && errno != EEXIST)
        return QString();
  }
  // Links in the path are resolved before the owner check, so the folder that is checked is also
  // the one returned and later written to.
  const QString canonical = QFileInfo(absolute).canonicalFilePath();
  if (canonical.isEmpty())
    return QString();
  struct stat st {};
  if (::stat(QFile::encodeName(canonical).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return QString();
  return canonical;
}

// The last check of a download, made after the move. lstat does not follow a link, so a link under
// that name fails the regular-file test. Both download routines delete the saved file when this
// returns false.
bool SavedFileHasSize(const QString &APath, int64_t ASize)
{
  struct stat st {};
  return ::lstat(QFile::encodeName(APath).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == ASize;
}

} // namespace

// --- small routines ----------------------------------------------------------------------------

QString NormalizeMimeType(const QString &AContentType)
{
  // Drops the parameters and the case, so that types can be compared exactly: "Text/HTML;
  // charset=UTF-8" gives "text/html". A missing header stays empty, which the callers take as the
  // cue to look at the bytes.
  QString t = AContentType.trimmed().toLower();
  const qsizetype semi = t.indexOf(u';');
  if (semi >= 0)
    t = t.left(semi).trimmed();
  return t;
}

bool IsAttachmentDisposition(const QString &AHeader)
{
  // Compares just the part before the first semicolon: attachment; filename="a.pdf" is true, while
  // inline and an empty header are false.
  QString t = AHeader.trimmed();
  const qsizetype semi = t.indexOf(u';');
  if (semi >= 0)
    t = t.left(semi).trimmed();
  return t.compare(u"attachment", Qt::CaseInsensitive) == 0;
}

// Decides between showing and saving: a type accepted here is shown as a document unless the
// response is marked as an attachment. The whole text/ family counts, so text/csv is shown as
// well.
bool IsTextualMimeType(const QString &AContentType)
{
  const QString t = NormalizeMimeType(AContentType);
  if (t.startsWith(u"text/"))
    return true;
  for (const char *type : {"application/xhtml+xml", "application/xml", "application/json", "application/ld+json",
                           "application/javascript", "application/ecmascript"})
    if (t == QLatin1StringView(type))
      return true;
  return false;
}

// Used where the server names no type. Looks at the first 1024 bytes: white space, one byte order
// mark and the white space after it are skipped, then the start is compared in lower case with a
// few openings. The tags are listed without their closing bracket so that <html lang="en"> matches
// too.
bool LooksLikeHtml(const QByteArray &ABytes)
{
  if (ABytes.isEmpty())
    return false;
  QString text = QString::fromUtf8(ABytes.left(1024));
  qsizetype i = 0;
  while (i < text.size() && text[i].isSpace())
    ++i;
  text = text.mid(i);
  if (text.startsWith(QChar(0xFEFF))) {
    i = 1;
    while (i < text.size() && text[i].isSpace())
      ++i;
    text = text.mid(i);
  }
  text = text.toLower();
  for (const char *start : {"<!doctype html", "<html", "<head", "<body", "<!--"})
    if (text.startsWith(QLatin1StringView(start)))
      return true;
  return false;
}

// HTML and XHTML come back as decoded text; all other types are escaped and wrapped in a pre
// element, so their source is displayed rather than interpreted: a<b becomes a&lt;b. Because of
// the wrapper, even empty input of such a type gives non-empty text.
QString DocumentTextFromBytes(const QByteArray &ABytes, const QString &AContentType)
{
  const QString text = QString::fromUtf8(ABytes);
  const QString type = NormalizeMimeType(AContentType);
  if (type == u"text/html" || type == u"application/xhtml+xml" || (type.isEmpty() && LooksLikeHtml(ABytes)))
    return text;
  QString escaped;
  // Reserves an eighth more than the input for the escapes; text with more of them just makes the
  // string grow.
  escaped.reserve(text.size() + text.size() / 8);
  for (QChar c : text) {
    switch (c.unicode()) {
    case u'"': escaped += QStringLiteral("&quot;"); break;
    case u'&': escaped += QStringLiteral("&amp;"); break;
    case u'<': escaped += QStringLiteral("&lt;"); break;
    case u'>': escaped += QStringLiteral("&gt;"); break;
    default: escaped += c;
    }
  }
  return QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"></head><body>"
                        "<pre style=\"white-space:pre-wrap;overflow-wrap:anywhere\">") +
         escaped + QStringLiteral("</pre></body></html>");
}

// The test for cached entries, in the same order as FetchNavigationRequest judges a live response:
// an attachment is refused whatever its type, then a textual type is enough, and the bytes are
// examined just when no type is given.
bool IsRenderableDocument(const THtmlBrowserBinaryResource &AResource)
{
  if (IsAttachmentDisposition(AResource.ContentDisposition))
    return false;
  if (IsTextualMimeType(AResource.MimeType))
    return true;
  return NormalizeMimeType(AResource.MimeType).isEmpty() && LooksLikeHtml(AResource.Bytes);
}

// Shared by the three ways to a document: fresh cache entry, revalidated entry and new response.
// It sets the document kind even when the text is empty, so each caller tests Html afterwards.
void FillDocumentResult(const THtmlBrowserBinaryResource &AResource, const QString &ARequestedUrl,
                        THtmlBrowserNavigationResourceResult &AResult)
{
  AResult.Kind = THtmlBrowserNavigationResourceKind::hbnrkDocument;
  AResult.Html = DocumentTextFromBytes(AResource.Bytes, AResource.MimeType);
  const QString finalUrl = AResource.FinalUrl.trimmed();
  AResult.FinalUrl = finalUrl.isEmpty() ? ARequestedUrl : finalUrl;
  AResult.MimeType = NormalizeMimeType(AResource.MimeType);
  AResult.StatusCode = AResource.StatusCode;
}

// --- temporary files, capture and sink ---------------------------------------------------------

int CreateDownloadTempFile(const QString &ADirectory, QString &APath)
{
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    QString name = QStringLiteral(".kivbrowser-");
    // The bound 36 is the length of kAlphabet, 26 letters and 10 digits; change both together.
    for (int i = 0; i < 8; ++i)
      name += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(36)]);
    name += QStringLiteral(".part");
    const QString path = QDir(ADirectory).filePath(name);
    // Created new, never through a planted link, readable by the user alone from the start.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd >= 0) {
      // The mode given to open is reduced by the process umask; fchmod sets exactly owner read and
      // write whatever the umask is.
      if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        ::close(fd);
        ::unlink(QFile::encodeName(path).constData());
        throw EInOutError(QStringLiteral("Could not protect temporary download file"));
      }
      // APath is set on success alone, so after an exception the capture has no path to delete.
      // From here the caller owns both the descriptor and the file.
      APath = path;
      return fd;
    }
    // A name already taken is worth another try, up to 100 in all. Other errors, such as a full
    // disk or missing rights, would come back each time and are raised at once.
    if (errno != EEXIST)
      throw EInOutError(QStringLiteral("Could not create temporary download file: %1").arg(NavErrnoText(errno)));
  }
  throw EInOutError(QStringLiteral("Could not create temporary download file"));
}

// A negative threshold counts as 0, and with 0 the first non-empty chunk already goes to disk.
THtmlBrowserResponseCapture::THtmlBrowserResponseCapture(const QString &ADirectory, int64_t AMemoryThreshold)
  : FDirectory(ADirectory.trimmed()), FMemoryThreshold(std::max<int64_t>(0, AMemoryThreshold))
{
}

// Removes the temporary file on every way out, early returns and exceptions included, unless
// DetachCommittedFile has cleared the path because the file was moved to its final name.
THtmlBrowserResponseCapture::~THtmlBrowserResponseCapture()
{
  if (FFd >= 0)
    ::close(FFd);
  if (!FTempPath.isEmpty())
    ::unlink(QFile::encodeName(FTempPath).constData());
}

// Moves the capture from memory to a temporary file; once the file is open, further calls do
// nothing. If a write fails halfway, FFd and FTempPath are already set, so the destructor still
// closes and deletes the file.
void THtmlBrowserResponseCapture::SwitchToFile()
{
  if (FFd >= 0)
    return;
  if (FDirectory.isEmpty())
    throw EInOutError(QStringLiteral("A download directory is required"));
  const QString directory = PrepareDownloadDirectory(FDirectory);
  if (directory.isEmpty())
    throw EInOutError(QStringLiteral("Unsafe download target path"));
  FFd = CreateDownloadTempFile(directory, FTempPath);
  FFileSize = 0;
  // Moved over in blocks of 1 MiB.
  for (qsizetype at = 0; at < FMemory.size(); at += 1048576) {
    const qsizetype n = std::min<qsizetype>(1048576, FMemory.size() - at);
    WriteAllOrRaise(FFd, FMemory.constData() + at, n);
    FFileSize += n;
  }
  // The memory is released after the last block is written. Clearing FHaveMemory makes
  // CapturedSize count the file from now on.
  FMemory = QByteArray();
  FHaveMemory = false;
}

void THtmlBrowserResponseCapture::ReceiveData(const char *AChunk, int64_t AChunkLength, bool &AAbort)
{
  if (AAbort || !AChunk || AChunkLength <= 0)
    return;
  // The size is tested before the chunk is added, so memory does not exceed the threshold. With a
  // threshold of 100 and 60 bytes held, a chunk of 40 stays in memory and one of 41 moves
  // everything to the file, the chunk following the bytes already held.
  if (FHaveMemory && int64_t(FMemory.size()) + AChunkLength > FMemoryThreshold)
    SwitchToFile();
  if (FFd >= 0) {
    WriteAllOrRaise(FFd, AChunk, AChunkLength);
    FFileSize += AChunkLength;
  } else {
    FMemory.append(AChunk, qsizetype(AChunkLength));
  }
}

int64_t THtmlBrowserResponseCapture::CapturedSize() const
{
  if (!FHaveMemory)
    return FFileSize;
  return FMemory.size();
}

// Gives the whole capture or nothing: false for an empty capture, one above AMaxBytes or one above
// 2 GiB less a byte. Content on disk needs the open descriptor, so call this before
// PrepareFileForCommit, which closes it.
bool THtmlBrowserResponseCapture::ReadBytes(int64_t AMaxBytes, QByteArray &ABytes)
{
  ABytes.clear();
  const int64_t size = CapturedSize();
  if (AMaxBytes <= 0 || size == 0 || size > AMaxBytes || size > 2147483647)
    return false;
  if (FHaveMemory) {
    ABytes = FMemory;
    return true;
  }
  const int fd = FFd >= 0 ? FFd : -1;
  if (fd < 0)
    return false;
  ABytes.resize(qsizetype(size));
  qsizetype done = 0;
  while (done < ABytes.size()) {
    // pread leaves the descriptor's write position alone, so a later ReceiveData would still
    // append at the end.
    const ssize_t n = ::pread(fd, ABytes.data() + done, size_t(ABytes.size() - done), off_t(done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += n;
  }
  if (done != ABytes.size()) {
    ABytes.clear();
    return false;
  }
  return true;
}

// Makes the capture ready to be moved: content still in memory, even none at all, is put in a
// file, which is then synced and closed. Call it once per capture; with FFd back at -1, another
// call would start a new temporary file.
QString THtmlBrowserResponseCapture::PrepareFileForCommit()
{
  SwitchToFile();
  if (FFd >= 0) {
    const bool ok = ::fsync(FFd) == 0;
    // errno is saved first because close may overwrite it before the message is built.
    const int err = errno;
    ::close(FFd);
    FFd = -1;
    if (!ok)
      throw EInOutError(QStringLiteral("Could not write temporary download file: %1").arg(NavErrnoText(err)));
  }
  return FTempPath;
}

// Call this after the move has succeeded. Until then the capture owns the temporary file and
// deletes it when it is destroyed.
void THtmlBrowserResponseCapture::DetachCommittedFile() { FTempPath.clear(); }

// Stores no data and merely tracks position and size. Writing 30 bytes at position 90 of a size of
// 100 gives position 120 and size 120.
int64_t THtmlBrowserSinkStream::Write(int64_t ACount)
{
  const int64_t n = std::max<int64_t>(0, ACount);
  FPosition += n;
  if (FPosition > FSize)
    FSize = FPosition;
  return ACount;
}

int64_t THtmlBrowserSinkStream::Seek(int64_t AOffset, TOrigin AOrigin)
{
  switch (AOrigin) {
  case soBeginning: FPosition = AOffset; break;
  case soCurrent: FPosition += AOffset; break;
  case soEnd: FPosition = FSize + AOffset; break;
  }
  if (FPosition < 0)
    FPosition = 0;
  return FPosition;
}

// --- navigation --------------------------------------------------------------------------------

bool THtmlBrowserResourceLoader::FetchNavigationOrDownload(const QString &AUrl, const QString &ADownloadDirectory,
                                                           THtmlBrowserNavigationResourceResult &AResult,
                                                           int64_t AMaxDocumentBytes, int64_t AMaxDownloadBytes,
                                                           const THtmlBrowserCancelQuery &AShouldCancel)
{
  return FetchNavigationRequest(AUrl, ADownloadDirectory, QStringLiteral("GET"), QString(), QByteArray(), AResult,
                                AMaxDocumentBytes, AMaxDownloadBytes, AShouldCancel);
}

// A fresh cached document answers a GET without network. Otherwise the response is captured and
// becomes a document, a saved file, or nothing for 204 and 205, which still return true. On a
// refused HTTP status the result is false, but FinalUrl, MimeType and StatusCode stay filled in
// for the caller.
bool THtmlBrowserResourceLoader::FetchNavigationRequest(const QString &AUrl, const QString &ADownloadDirectory,
                                                        const QString &AMethod, const QString &AContentType,
                                                        const QByteArray &ABody,
                                                        THtmlBrowserNavigationResourceResult &AResult,
                                                        int64_t AMaxDocumentBytes, int64_t AMaxDownloadBytes,
                                                        const THtmlBrowserCancelQuery &AShouldCancel)
{
  AResult = THtmlBrowserNavigationResourceResult();
  const QString url = TrimHttpText(AUrl);
  QString method = AMethod.trimmed().toUpper();
  if (method.isEmpty())
    method = QStringLiteral("GET");
  if (!NavIsHttpUrl(url) || ADownloadDirectory.trimmed().isEmpty() || (method != u"GET" && method != u"POST") ||
      AMaxDocumentBytes <= 0 || AMaxDownloadBytes <= 0 || IsFetchCancelled(AShouldCancel))
    return false;
  const bool get = method == u"GET";

  const QString accept = DefaultAcceptHeader(THtmlBrowserResourceKind::hbrkDocument);
  const QString key = BuildCacheKey(url, THtmlBrowserResourceKind::hbrkDocument, accept);
  THtmlBrowserBinaryResource cached;
  // True when the cached entry fits this request and can be shown. It then either answers directly
  // or supplies the validators for a conditional request. POST leaves it false and neither reads
  // nor changes the cache.
  bool counted = false;
  if (get && TryGetCachedResource(key, cached))
    counted = VaryMatches(cached, url, accept) && IsRenderableDocument(cached);
  if (counted && IsCachedResourceFresh(cached)) {
    if (IsFetchCancelled(AShouldCancel))
      return false;
    FillDocumentResult(cached, url, AResult);
    return !AResult.Html.isEmpty();
  }

  const QString directory = PrepareDownloadDirectory(ADownloadDirectory);
  if (directory.isEmpty())
    return false;
  THtmlBrowserResponseCapture capture(directory, kBrowserCaptureMemoryBytes);
  THtmlBrowserSinkStream sink;
  std::exception_ptr sinkError;
  TRequest request;
  request.Url = url;
  request.Post = !get;
  request.Body = ABody;
  // Whether the response is a document or a download is not known yet, so the larger limit applies
  // to the transfer and each kind is held to its own afterwards. With 5 MB for documents and 100
  // MB for downloads, a 20 MB HTML page is received in full and then refused by ReadBytes.
  request.Cap = std::max(AMaxDocumentBytes, AMaxDownloadBytes);
  request.Sink = [&](const char *AData, size_t ASize) {
    try {
      bool abort = false;
      capture.ReceiveData(AData, int64_t(ASize), abort);
      sink.Write(int64_t(ASize));
      return true;
    } catch (...) {
      // Kept here and rethrown after PerformRequest returns, so the exception does not pass
      // through the transfer code.
      sinkError = std::current_exception();
      return false;
    }
  };
  // Read before the request, so that the cache policy gets the cookies as they stood then and not
  // as the response may have changed them.
  const QString varyCookies = FCookies.CookieHeaderFor(QUrl(url));
  request.Headers = {QStringLiteral("Accept: ") + accept,
                     QStringLiteral("Accept-Language: ") + QLatin1StringView(kBrowserAcceptLanguage),
                     QStringLiteral("Accept-Encoding: ") + QLatin1StringView(kBrowserAcceptEncoding)};
  if (counted && !TrimHttpText(cached.ETag).isEmpty())
    request.Headers.append(QStringLiteral("If-None-Match: ") + TrimHttpText(cached.ETag));
  if (counted && !TrimHttpText(cached.LastModified).isEmpty())
    request.Headers.append(QStringLiteral("If-Modified-Since: ") + TrimHttpText(cached.LastModified));
  if (!get && !AContentType.trimmed().isEmpty())
    request.Headers.append(QStringLiteral("Content-Type: ") + AContentType.trimmed());

  QString savedPath;
  // Holds the steps that have many exits. savedPath lives outside it, so the code after it can
  // delete a saved file whichever exit was taken.
  const auto run = [&]() -> bool {
  THop hop;
  QString finalUrl;
  bool done = false;
  try {
    done = PerformRequest(request, AShouldCancel, hop, finalUrl);
  } catch (...) {
    if (IsFetchCancelled(AShouldCancel))
      return false;
    throw;
  }
  // Must come before the test of done: a full disk would otherwise end as a plain false and its
  // message would be lost.
  if (sinkError)
    std::rethrow_exception(sinkError);
  if (!done || IsFetchCancelled(AShouldCancel))
    return false;
  finalUrl = finalUrl.trimmed().isEmpty() ? url : finalUrl.trimmed();
  const QString disposition = TrimHttpText(hop.Head.Header("Content-Disposition"));
  if (disposition.size() > 8192 || Utf8Length(disposition) > 8192)
    return false;
  const int status = hop.Head.StatusCode;
  const QString contentType = TrimHttpText(hop.Head.Header("Content-Type"));

  // The server confirms the cached copy, so its bytes are shown with the new headers applied.
  // Without a usable copy there is nothing to show, and the request fails.
  if (get && status == 304) {
    if (!counted || cached.Bytes.isEmpty())
      return false;
    THtmlBrowserBinaryResource merged = cached;
    merged.FinalUrl = finalUrl;
    if (!contentType.isEmpty())
      merged.MimeType = contentType;
    // The policy decides about keeping the entry, not about showing it: a copy it refuses is
    // removed from the cache and still shown this once.
    if (ApplyResponseCachePolicy(merged, hop.Head, varyCookies, accept, url, true))
      StoreCachedResource(key, merged);
    else
      RemoveCachedResource(key);
    FillDocumentResult(merged, url, AResult);
    return !AResult.Html.isEmpty();
  }

  AResult.FinalUrl = finalUrl;
  AResult.MimeType = NormalizeMimeType(contentType);
  AResult.StatusCode = status;
  if (status == 204 || status == 205) {
    AResult.Kind = THtmlBrowserNavigationResourceKind::hbnrkNone;
    return true;
  }
  if (status < 200 || status > 299 || capture.CapturedSize() == 0)
    return false;

  bool document = !IsAttachmentDisposition(disposition) && IsTextualMimeType(contentType);
  QByteArray body;
  // An untyped response is examined if it fits the document limit. If it is larger, ReadBytes
  // fails, document stays false and the response is treated as a download.
  if (!document && AResult.MimeType.isEmpty() && capture.ReadBytes(AMaxDocumentBytes, body))
    document = LooksLikeHtml(body);
  if (document) {
    // The body read for the examination above is reused. A response declared as text but above the
    // document limit fails here; it is not turned into a download.
    if (body.isEmpty() && !capture.ReadBytes(AMaxDocumentBytes, body))
      return false;
    THtmlBrowserBinaryResource r;
    r.Bytes = body;
    r.FinalUrl = finalUrl;
    r.MimeType = AResult.MimeType;
    r.ContentDisposition = disposition;
    r.StatusCode = status;
    if (get) {
      if (ApplyResponseCachePolicy(r, hop.Head, varyCookies, accept, url, false))
        StoreCachedResource(key, r);
      else
        RemoveCachedResource(key);
    }
    FillDocumentResult(r, url, AResult);
    return !AResult.Html.isEmpty();
  }

  if (capture.CapturedSize() > AMaxDownloadBytes)
    return false;
  const QString urlName = ChooseDownloadFileName(FileNameFromUrl(finalUrl), QStringLiteral("download"));
  // The name from Content-Disposition comes first, then the one from the final URL, then
  // "download". Whichever is found goes through ChooseDownloadFileName before it is used in the
  // folder.
  QString name;
  if (!TryGetContentDispositionFileName(disposition, name))
    name = urlName;
  name = ChooseDownloadFileName(name, urlName);
  const int64_t size = capture.CapturedSize();
  // The order matters: sync and close, move, then detach. If the move throws, the capture still
  // owns the temporary file and removes it; once it succeeds, savedPath is set and the cleanup
  // after run takes over.
  const QString temp = capture.PrepareFileForCommit();
  savedPath = MoveToUniqueDownloadTarget(temp, directory, name);
  capture.DetachCommittedFile();
  AResult.Kind = THtmlBrowserNavigationResourceKind::hbnrkDownload;
  AResult.Download.FileName = QFileInfo(savedPath).fileName();
  AResult.Download.FullPath = savedPath;
  AResult.Download.FinalUrl = finalUrl;
  AResult.Download.MimeType = AResult.MimeType;
  AResult.Download.Size = size;
  AResult.Download.StatusCode = status;
  return SavedFileHasSize(savedPath, size);
  };
  // The saved file survives only a True result of a request not cancelled.
  bool ok = false;
  try {
    ok = run();
  } catch (...) {
    if (!savedPath.isEmpty())
      ::unlink(QFile::encodeName(savedPath).constData());
    throw;
  }
  // Cancellation is tested once more because it may arrive during the move. The download part of
  // the result is reset too, so it does not name a deleted file.
  if (!savedPath.isEmpty() && (!ok || IsFetchCancelled(AShouldCancel))) {
    ::unlink(QFile::encodeName(savedPath).constData());
    AResult.Kind = THtmlBrowserNavigationResourceKind::hbnrkNone;
    AResult.Download = THtmlBrowserDownloadResult();
    ok = false;
  }
  return ok;
}

// --- downloads ---------------------------------------------------------------------------------

bool THtmlBrowserResourceLoader::DownloadToDirectory(const QString &AUrl, const QString &ADirectory,
                                                     THtmlBrowserDownloadResult &ADownload, int64_t AMaxBytes,
                                                     const QString &AFallbackFileName,
                                                     const THtmlBrowserCancelQuery &AShouldCancel)
{
  // Saves a data: or HTTP URL as a file whatever its type, without using the resource cache.
  // ADownload starts empty, and the file is deleted again if a later step fails or the request is
  // cancelled.
  ADownload = THtmlBrowserDownloadResult();
  const QString url = TrimHttpText(AUrl);
  if (url.isEmpty() || ADirectory.trimmed().isEmpty() || AMaxBytes <= 0 || IsFetchCancelled(AShouldCancel))
    return false;
  const QString directory = PrepareDownloadDirectory(ADirectory);
  if (directory.isEmpty())
    return false;

  QString savedPath;
  const auto run = [&]() -> bool {
  if (NavStartsWithCi(url, "data:")) {
    QByteArray bytes;
    QString mime;
    if (!TryParseDataUrl(url, bytes, mime, AMaxBytes) || IsFetchCancelled(AShouldCancel))
      return false;
    THtmlBrowserResponseCapture capture(directory, 0);
    bool abort = false;
    capture.ReceiveData(bytes.constData(), bytes.size(), abort);
    const QString temp = capture.PrepareFileForCommit();
    // Returning here leaves the temporary file to the capture's destructor, since nothing has been
    // moved yet.
    if (IsFetchCancelled(AShouldCancel))
      return false;
    savedPath = MoveToUniqueDownloadTarget(temp, directory,
                                           ChooseDownloadFileName(AFallbackFileName, QStringLiteral("download")));
    capture.DetachCommittedFile();
    ADownload.FileName = QFileInfo(savedPath).fileName();
    ADownload.FullPath = savedPath;
    ADownload.FinalUrl = url;
    ADownload.MimeType = mime;
    ADownload.Size = bytes.size();
    // No HTTP exchange takes place for a data: URL; 200 lets callers treat it like a successful
    // download.
    ADownload.StatusCode = 200;
    return SavedFileHasSize(savedPath, int64_t(bytes.size()));
  }
  if (!NavIsHttpUrl(url))
    return false;

  // Straight into the temporary file: a download does not pass through memory.
  THtmlBrowserResponseCapture capture(directory, 0);
  std::exception_ptr sinkError;
  TRequest request;
  request.Url = url;
  request.Cap = AMaxBytes;
  request.Headers = {QStringLiteral("Accept: */*"),
                     QStringLiteral("Accept-Language: ") + QLatin1StringView(kBrowserAcceptLanguage),
                     QStringLiteral("Accept-Encoding: ") + QLatin1StringView(kBrowserAcceptEncoding)};
  request.Sink = [&](const char *AData, size_t ASize) {
    try {
      bool abort = false;
      capture.ReceiveData(AData, int64_t(ASize), abort);
      return true;
    } catch (...) {
      sinkError = std::current_exception();
      return false;
    }
  };
  THop hop;
  QString finalUrl;
  bool done = false;
  try {
    done = PerformRequest(request, AShouldCancel, hop, finalUrl);
  } catch (...) {
    if (IsFetchCancelled(AShouldCancel))
      return false;
    throw;
  }
  if (sinkError)
    std::rethrow_exception(sinkError);
  if (!done || IsFetchCancelled(AShouldCancel))
    return false;
  const int status = hop.Head.StatusCode;
  const int64_t size = capture.CapturedSize();
  // An empty body is accepted here, unlike in FetchNavigationRequest: PrepareFileForCommit then
  // creates a file of 0 bytes.
  if (status < 200 || status > 299 || size > AMaxBytes)
    return false;
  ADownload.Size = size;
  ADownload.StatusCode = status;
  ADownload.FinalUrl = finalUrl.trimmed().isEmpty() ? url : finalUrl.trimmed();
  // Kept as the server sent it, parameters included, whereas a navigation download reports the
  // normalised type.
  ADownload.MimeType = TrimHttpText(hop.Head.Header("Content-Type"));
  const QString urlName = ChooseDownloadFileName(FileNameFromUrl(ADownload.FinalUrl), QStringLiteral("download"));
  // Order of choice: the name from Content-Disposition, the caller's fallback name, then the name
  // from the final URL.
  QString name;
  if (!TryGetContentDispositionFileName(TrimHttpText(hop.Head.Header("Content-Disposition")), name))
    name = AFallbackFileName.trimmed().isEmpty() ? urlName : ChooseDownloadFileName(AFallbackFileName, urlName);
  name = ChooseDownloadFileName(name, urlName);
  const QString temp = capture.PrepareFileForCommit();
  savedPath = MoveToUniqueDownloadTarget(temp, directory, name);
  capture.DetachCommittedFile();
  ADownload.FullPath = savedPath;
  ADownload.FileName = QFileInfo(savedPath).fileName();
  return SavedFileHasSize(savedPath, size);
  };
  bool ok = false;
  try {
    ok = run();
  } catch (...) {
    if (!savedPath.isEmpty())
      ::unlink(QFile::encodeName(savedPath).constData());
    throw;
  }
  if (!savedPath.isEmpty() && (!ok || IsFetchCancelled(AShouldCancel))) {
    ::unlink(QFile::encodeName(savedPath).constData());
    ADownload = THtmlBrowserDownloadResult();
    ok = false;
  }
  return ok;
}

} // namespace kivHtml
