// Navigation requests and downloads against a real server on loopback: documents, downloads,
// statuses, the cache, the response capture, and every failure path leaving the folder clean.
#include "html/pipeline/resources/uHtmlViewerBrowserResources.h"
#include "kivResourceTestServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kivHtml;
using kivResourceTest::RunTool;
using kivResourceTest::TestCa;
using kivResourceTest::TResourceServer;

namespace {

// Short names for the three outcomes that FetchNavigationRequest and FetchNavigationOrDownload
// report in Kind: nothing to show, a document whose text is in Html, or a saved file described by
// Download.
constexpr auto kNone = THtmlBrowserNavigationResourceKind::hbnrkNone;
constexpr auto kDocument = THtmlBrowserNavigationResourceKind::hbnrkDocument;
constexpr auto kDownload = THtmlBrowserNavigationResourceKind::hbnrkDownload;

// Each call builds a new loader with room for 64 cache entries and 16 MiB, so no test sees answers
// cached by another. The server listens on loopback, so private hosts must be allowed, and the
// test CA is needed for the server that speaks TLS.
std::unique_ptr<THtmlBrowserResourceLoader> NavLoader()
{
  auto l = std::make_unique<THtmlBrowserResourceLoader>(64, 16 << 20);
  THtmlBrowserLoaderSettings s;
  s.AllowPrivateHosts = true;
  s.CaFileForTesting = TestCa().CaPem;
  l->SetSettings(s);
  return l;
}

// Everything in the folder, hidden files included.
QStringList Entries(const QString &ADir)
{
  // Hidden must be in the filter because the capture's temporary file starts with a dot; without
  // it the checks for an empty folder would pass with that file still there. Sorting by name lets
  // callers compare whole lists.
  return QDir(ADir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// An unreadable file gives a marker text instead of an empty array, so a missing file cannot pass
// for an empty one.
QByteArray NavReadAll(const QString &APath)
{
  QFile f(APath);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// lstat reports on the entry itself and does not follow a link. The mask 07777 keeps the set-id
// and sticky bits, so a comparison with 0600 also fails if one of those is set. The result -1
// matches no mode.
int NavMode(const QString &APath)
{
  struct stat st {};
  return ::lstat(QFile::encodeName(APath).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Repeatable binary data that includes zero bytes and values above 127. The product alone repeats
// every 256 bytes, which would make all 4096-byte blocks equal; adding i / 4096 shifts each block,
// so byte 0 is 0 but byte 4096 is 1. A lost or swapped block therefore shows up in a comparison.
std::string Pattern(size_t ASize)
{
  std::string s(ASize, '\0');
  for (size_t i = 0; i < ASize; ++i)
    s[i] = char((i * 131 + i / 4096) & 0xFF);
  return s;
}

} // namespace

TEST(Navigation, SmallRoutines)
{
  EXPECT_EQ(NormalizeMimeType("  Text/HTML ; charset=UTF-8 "), "text/html");
  EXPECT_EQ(NormalizeMimeType(""), "");
  // Only the whole word before the semicolon counts, without regard to case or outer blanks. The
  // word inside a filename parameter does not make an attachment, nor does a longer word that
  // starts the same way.
  EXPECT_TRUE(IsAttachmentDisposition(" ATTACHMENT ; filename=a.pdf"));
  EXPECT_TRUE(IsAttachmentDisposition("attachment"));
  EXPECT_FALSE(IsAttachmentDisposition("inline; filename=attachment"));
  EXPECT_FALSE(IsAttachmentDisposition("attachments"));
  for (const char *t : {"text/plain", "TEXT/csv; x=1", "application/xhtml+xml", "application/xml", "application/json",
                        "application/ld+json", "application/javascript", "application/ecmascript"})
    EXPECT_TRUE(IsTextualMimeType(t)) << t;
  // The near misses mark the borders of the rule: a +xml ending alone is not enough, json must
  // match to its end, and the prefix must be exactly "text/".
  for (const char *t : {"", "application/pdf", "image/svg+xml", "application/jsonx", "texts/plain"})
    EXPECT_FALSE(IsTextualMimeType(t)) << t;

  // A byte order mark and leading white space are skipped and case is ignored. After that the data
  // has to open with one of the known document starts; an ordinary tag such as <p> does not count.
  const struct {
    QByteArray Bytes;
    bool Html;
  } sniff[] = {
    {"", false},
    {"<!DOCTYPE HTML><p>x", true},
    {" \r\n\t<html>", true},
    {"\xEF\xBB\xBF  <Head>", true},
    {"<BODY>", true},
    {"<!-- c -->", true},
    {"<p>not a start</p>", false},
    {"%PDF-1.7", false},
    {QByteArray(1030, ' ') + "<html>", false}, // beyond the first 1024 bytes
  };
  // Only the first 40 bytes go into the failure message, because the last case is 1036 bytes long.
  for (const auto &s : sniff)
    EXPECT_EQ(LooksLikeHtml(s.Bytes), s.Html) << s.Bytes.left(40).toStdString();

  EXPECT_EQ(DocumentTextFromBytes("<b>x</b>", "text/html; charset=utf-8"), "<b>x</b>");
  // With no type given the content decides, so the text that starts with a doctype passes through
  // unchanged.
  EXPECT_EQ(DocumentTextFromBytes("<!doctype html>y", ""), "<!doctype html>y");
  // Plain text is escaped and wrapped in a page of its own, so that markup characters in it are
  // displayed and not interpreted.
  EXPECT_EQ(DocumentTextFromBytes("a<b & \"c\">", "text/plain"),
            "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>"
            "<pre style=\"white-space:pre-wrap;overflow-wrap:anywhere\">a&lt;b &amp; &quot;c&quot;&gt;</pre></body></html>");

  // The sink stores no data and only tracks a position and a size. Ten bytes written give size 10,
  // a negative count is handed back without changing the size, 3 before the end is 7, and going 20
  // back from 7 stops at 0. Writing 2 at position 4 ends at 6, still inside the 10.
  THtmlBrowserSinkStream sink;
  EXPECT_EQ(sink.Write(10), 10);
  EXPECT_EQ(sink.Write(-5), -5);
  EXPECT_EQ(sink.Size(), 10);
  EXPECT_EQ(sink.Seek(-3, THtmlBrowserSinkStream::soEnd), 7);
  EXPECT_EQ(sink.Seek(-20, THtmlBrowserSinkStream::soCurrent), 0);
  EXPECT_EQ(sink.Seek(4, THtmlBrowserSinkStream::soBeginning), 4);
  EXPECT_EQ(sink.Write(2), 2);
  EXPECT_EQ(sink.Size(), 10) << "writing inside does not grow the size";
  EXPECT_EQ(sink.Read(), 0);
}

TEST(Navigation, CaptureKeepsOneMebibyteInMemoryThenMovesToAPrivateFile)
{
  QTemporaryDir tmp;
  // One byte more than 1 MiB (1048576), so the data can be split exactly at the memory limit.
  const std::string data = Pattern(1048577);
  QString temp;
  {
    THtmlBrowserResponseCapture c(tmp.path(), kBrowserCaptureMemoryBytes);
    bool abort = false;
    // Exactly the limit still stays in memory, and no file is created ahead of need.
    c.ReceiveData(data.data(), 1048576, abort);
    EXPECT_FALSE(c.InFile());
    EXPECT_EQ(Entries(tmp.path()), QStringList());
    // The single extra byte forces the move to a file. The bytes already held must be written
    // there first, which the full comparison below confirms.
    c.ReceiveData(data.data() + 1048576, 1, abort);
    ASSERT_TRUE(c.InFile());
    temp = c.TempPath();
    // The leading dot hides the unfinished file and the random part keeps parallel captures apart.
    // Other tests look for the .part ending to find leftovers.
    EXPECT_TRUE(QFileInfo(temp).fileName().contains(QRegularExpression("^\\.kivbrowser-[a-z0-9]{8}\\.part$")));
    EXPECT_EQ(NavMode(temp), 0600);
    EXPECT_EQ(c.CapturedSize(), 1048577);
    QByteArray back;
    // The argument is the largest size the caller accepts. With 1048577 bytes captured, 1048576 is
    // one too few, and 0 means nothing is accepted, not that there is no limit.
    EXPECT_FALSE(c.ReadBytes(1048576, back)) << "over the limit";
    EXPECT_FALSE(c.ReadBytes(0, back));
    ASSERT_TRUE(c.ReadBytes(1048577, back));
    EXPECT_EQ(back, QByteArray::fromStdString(data));
    // The flag is passed by reference and is read as well as set: once it is true, later data must
    // not reach the file.
    abort = true;
    c.ReceiveData(data.data(), 10, abort);
    EXPECT_EQ(c.CapturedSize(), 1048577) << "ignored once aborted";
  }
  EXPECT_EQ(Entries(tmp.path()), QStringList()) << "the capture deletes its temporary file";
  {
    // A memory limit of 0 sends the very first byte towards a file, which is when the blank folder
    // is noticed. The constructor stands outside the try block and must not raise.
    THtmlBrowserResponseCapture c("  ", 0);
    bool abort = false;
    try {
      c.ReceiveData("x", 1, abort);
      ADD_FAILURE() << "no folder must raise";
    } catch (const EInOutError &e) {
      EXPECT_EQ(e.Message(), "A download directory is required");
    }
  }
}

TEST(Navigation, DocumentsDownloadsAndStatuses)
{
  TResourceServer srv;
  srv.Static("/page.html", "<html><body>Hallo</body></html>", {}, 200, "text/html; charset=utf-8");
  srv.Static("/notes.txt", "a<b & \"c\">", {}, 200, "text/plain");
  // The 9-byte signature plus 5000 pattern bytes make 5009 bytes, zero bytes included.
  const std::string pdf = "%PDF-1.7\n" + Pattern(5000);
  srv.Static("/files/report.pdf", pdf, {}, 200, "application/pdf");
  // The extended filename form carries percent-encoded UTF-8, where %C3%A4 is the letter ä.
  srv.Static("/att", "col1;col2\n", {{"Content-Disposition", "attachment; filename*=UTF-8''Bericht%20%C3%A4.csv"}}, 200,
             "text/csv");
  srv.Static("/att-html", "<!DOCTYPE html><p>x", {{"Content-Disposition", "attachment; filename=\"p.html\""}}, 200,
             "text/html");
  // This answer goes out through a content provider so that the type can be left empty. The page
  // is static because the provider runs after the handler has returned.
  srv.On("/sniff", [](const httplib::Request &, httplib::Response &r) {
    static const std::string page = "<!DOCTYPE HTML><title>t</title>";
    r.set_content_provider(page.size(), "", [](size_t, size_t, httplib::DataSink &ASink) {
      return ASink.write(page.data(), page.size());
    });
  });
  srv.On("/empty204", [](const httplib::Request &, httplib::Response &r) { r.status = 204; });
  srv.Static("/big.html", std::string(3000, 'x'), {}, 200, "text/html");
  srv.Static("/missing", "nope", {}, 404, "text/html");
  // The answer repeats what arrived, so the client side can check method, body and type. It also
  // offers a lifetime of 600 seconds, which makes the later check that a POST is not cached
  // meaningful.
  srv.On("/form", [](const httplib::Request &q, httplib::Response &r) {
    r.set_content("<p>" + q.method + " " + q.body + " " + q.get_header_value("Content-Type") + "</p>", "text/html");
    r.set_header("Cache-Control", "max-age=600");
  });
  srv.Static("/fresh.html", "<p>fresh</p>", {{"Cache-Control", "max-age=600"}}, 200, "text/html");

  QTemporaryDir tmp;
  // The folder does not exist yet; the first download has to create it.
  const QString dl = tmp.path() + "/Downloads";
  auto l = NavLoader();
  THtmlBrowserNavigationResourceResult r;

  // The first limit applies to documents and the second to downloads. The same result object is
  // reused throughout, so each call must also clear what the previous one left in it.
  ASSERT_TRUE(l->FetchNavigationOrDownload(srv.Url("/page.html"), dl, r, 1 << 20, 1 << 20));
  EXPECT_EQ(r.Kind, kDocument);
  EXPECT_EQ(r.Html, "<html><body>Hallo</body></html>");
  EXPECT_EQ(r.MimeType, "text/html");
  EXPECT_EQ(r.StatusCode, 200);
  EXPECT_EQ(r.FinalUrl, srv.Url("/page.html"));

  ASSERT_TRUE(l->FetchNavigationOrDownload(srv.Url("/notes.txt"), dl, r, 1 << 20, 1 << 20));
  EXPECT_EQ(r.Kind, kDocument);
  EXPECT_TRUE(r.Html.endsWith("<pre style=\"white-space:pre-wrap;overflow-wrap:anywhere\">a&lt;b &amp; &quot;c&quot;&gt;"
                              "</pre></body></html>"));

  // The query string must not end up in the file name.
  ASSERT_TRUE(l->FetchNavigationOrDownload(srv.Url("/files/report.pdf?x=1"), dl, r, 1 << 20, 1 << 20));
  EXPECT_EQ(r.Kind, kDownload);
  EXPECT_EQ(r.Html, "");
  EXPECT_EQ(r.Download.FileName, "report.pdf");
  EXPECT_EQ(r.Download.FullPath, QDir(dl).filePath("report.pdf"));
  EXPECT_EQ(r.Download.MimeType, "application/pdf");
  EXPECT_EQ(r.Download.Size, qint64(pdf.size()));
  EXPECT_EQ(r.Download.StatusCode, 200);
  EXPECT_EQ(NavReadAll(r.Download.FullPath), QByteArray::fromStdString(pdf));
  EXPECT_EQ(NavMode(r.Download.FullPath), 0600) << "never an execute bit, never readable by others";
  EXPECT_EQ(NavMode(dl), 0700) << "a missing download folder is made private";
  // The number goes before the extension, so the file keeps its type.
  ASSERT_TRUE(l->FetchNavigationOrDownload(srv.Url("/files/report.pdf"), dl, r, 1 << 20, 1 << 20));
  EXPECT_EQ(r.Download.FileName, "report (1).pdf") << "an existing file is never replaced";

  // The disposition is stronger than the type: text/csv would otherwise be shown as a document.
  ASSERT_TRUE(l->FetchNavigationOrDownload(srv.Url("/att"), dl, r, 1 << 20, 1 << 20));
  EXPECT_EQ(r.Kind, kDownload) << "a textual attachment is saved";
  EXPECT_EQ(r.Download.FileName, QString::fromUtf8("Bericht ä.csv"));
  ASSERT_TRUE(l->FetchNavigationOrDownload(srv.Url("/att-html"), dl, r, 1 << 20, 1 << 20));
  EXPECT_EQ(r.Kind, kDownload) << "the sniff applies only when the type is missing";

  ASSERT_TRUE(l->FetchNavigationOrDownload(srv.Url("/sniff"), dl, r, 1 << 20, 1 << 20));
  EXPECT_EQ(r.Kind, kDocument) << "no type and a capitalised doctype";
  // The sniff decides how the answer is treated but does not invent a type for the result.
  EXPECT_EQ(r.MimeType, "");

  // An answer without content is a success that has neither a document nor a file, so callers must
  // look at Kind and not only at the return value.
  ASSERT_TRUE(l->FetchNavigationOrDownload(srv.Url("/empty204"), dl, r, 1 << 20, 1 << 20));
  EXPECT_EQ(r.Kind, kNone);
  EXPECT_EQ(r.Html, "");
  EXPECT_EQ(r.StatusCode, 204);

  // The page has 3000 bytes and the document limit is one less. The download limit would have had
  // room for it.
  EXPECT_FALSE(l->FetchNavigationOrDownload(srv.Url("/big.html"), dl, r, 2999, 1 << 20))
    << "a document over its limit is not turned into a download";
  EXPECT_FALSE(l->FetchNavigationOrDownload(srv.Url("/files/report.pdf"), dl, r, 1 << 20, 100))
    << "a download over its limit";
  EXPECT_FALSE(l->FetchNavigationOrDownload(srv.Url("/missing"), dl, r, 1 << 20, 1 << 20));

  // Methods: PUT never reaches the server, " post " goes as POST with its body and type.
  const int before = srv.Total();
  // These six calls are refused before anything is sent: a method that is not supported, a zero
  // document limit, a zero download limit, a blank folder, a foreign scheme and a cancel query
  // that is true from the start. The unchanged request total below confirms it.
  EXPECT_FALSE(l->FetchNavigationRequest(srv.Url("/form"), dl, "PUT", "text/plain", "x", r, 1 << 20, 1 << 20));
  EXPECT_FALSE(l->FetchNavigationRequest(srv.Url("/form"), dl, "GET", "", {}, r, 0, 1 << 20));
  EXPECT_FALSE(l->FetchNavigationRequest(srv.Url("/form"), dl, "GET", "", {}, r, 1 << 20, 0));
  EXPECT_FALSE(l->FetchNavigationRequest(srv.Url("/form"), "  ", "GET", "", {}, r, 1 << 20, 1 << 20));
  EXPECT_FALSE(l->FetchNavigationRequest("ftp://127.0.0.1/x", dl, "GET", "", {}, r, 1 << 20, 1 << 20));
  EXPECT_FALSE(l->FetchNavigationRequest(srv.Url("/form"), dl, "GET", "", {}, r, 1 << 20, 1 << 20, [] { return true; }));
  EXPECT_EQ(srv.Total(), before);
  // Two rounds are needed: if the first answer were stored, the second would not reach the server
  // and the count would stay at 1.
  for (int i = 0; i < 2; ++i) {
    // Blanks around method and type are removed and the method is put in capitals before sending,
    // as the echoed text shows.
    ASSERT_TRUE(l->FetchNavigationRequest(srv.Url("/form"), dl, " post ", " application/x-www-form-urlencoded ",
                                          "a=1&b=%C3%A4", r, 1 << 20, 1 << 20));
    EXPECT_EQ(r.Html, "<p>POST a=1&b=%C3%A4 application/x-www-form-urlencoded</p>");
  }
  EXPECT_EQ(srv.Count("/form"), 2) << "a POST answer is never cached";
  // A fresh GET within its lifetime is answered from the cache.
  ASSERT_TRUE(l->FetchNavigationOrDownload(srv.Url("/fresh.html"), dl, r, 1 << 20, 1 << 20));
  ASSERT_TRUE(l->FetchNavigationOrDownload(srv.Url("/fresh.html"), dl, r, 1 << 20, 1 << 20));
  EXPECT_EQ(r.Html, "<p>fresh</p>");
  EXPECT_EQ(srv.Count("/fresh.html"), 1);

  for (const QString &e : Entries(dl))
    EXPECT_FALSE(e.endsWith(".part")) << e.toStdString();
}

TEST(Navigation, RevalidationRedirectsAndPostRedirects)
{
  TResourceServer srv;
  // Atomic because the server runs its handlers on threads of its own.
  std::atomic<int> pageHits{0};
  srv.On("/etag.html", [&](const httplib::Request &q, httplib::Response &r) {
    ++pageHits;
    r.set_header("ETag", "\"v1\"");
    // no-cache allows storing the page but demands a check with the server before each reuse, so
    // the second fetch must send the stored ETag.
    r.set_header("Cache-Control", "no-cache");
    // Only a request that brings the right validator gets the 304. It returns before any content
    // is set, so the document can only come from the client's store.
    if (q.get_header_value("If-None-Match") == "\"v1\"") {
      r.status = 304;
      return;
    }
    r.set_content("<p>v1</p>", "text/html");
  });
  srv.On("/submit", [](const httplib::Request &, httplib::Response &r) {
    r.status = 303;
    r.set_header("Location", "/done");
  });
  srv.On("/keep", [](const httplib::Request &, httplib::Response &r) {
    r.status = 307;
    r.set_header("Location", "/done");
  });
  srv.On("/done", [](const httplib::Request &q, httplib::Response &r) {
    r.set_content("<p>" + q.method + ":" + q.body + "</p>", "text/html");
  });
  QTemporaryDir tmp;
  auto l = NavLoader();
  THtmlBrowserNavigationResourceResult r;
  ASSERT_TRUE(l->FetchNavigationOrDownload(srv.Url("/etag.html"), tmp.path(), r, 1 << 20, 1 << 20));
  ASSERT_TRUE(l->FetchNavigationOrDownload(srv.Url("/etag.html"), tmp.path(), r, 1 << 20, 1 << 20));
  EXPECT_EQ(r.Html, "<p>v1</p>") << "the 304 answer shows the stored document";
  // Both fetches reached the server, the first for the page and the second for the 304.
  EXPECT_EQ(pageHits.load(), 2);
  // 303 continues with GET and no body; 307 repeats the POST.
  ASSERT_TRUE(l->FetchNavigationRequest(srv.Url("/submit"), tmp.path(), "POST", "text/plain", "x=1", r, 1 << 20, 1 << 20));
  // The handler prints the method, a colon and the body; nothing after the colon shows that the
  // body was dropped.
  EXPECT_EQ(r.Html, "<p>GET:</p>");
  EXPECT_EQ(r.FinalUrl, srv.Url("/done"));
  ASSERT_TRUE(l->FetchNavigationRequest(srv.Url("/keep"), tmp.path(), "POST", "text/plain", "x=1", r, 1 << 20, 1 << 20));
  EXPECT_EQ(r.Html, "<p>POST:x=1</p>");
}

// Where the server names no file, the name comes from the caller's fallback, then from the last
// part of the final URL, then from the fixed word "download". Blank names count as absent.
TEST(Navigation, DownloadToDirectory)
{
  TResourceServer srv;
  const std::string body = Pattern(300000);
  srv.Static("/get/data.bin", body, {}, 200, "application/octet-stream; x=1");
  // The name tries to climb out of the folder; only a plain file name may remain of it.
  srv.Static("/named", "N", {{"Content-Disposition", "attachment; filename=\"../../etc/passwd\""}}, 200, "text/plain");
  srv.Static("/redir-target/final.zip", "ZIP", {}, 200, "application/zip");
  srv.On("/go", [](const httplib::Request &, httplib::Response &r) {
    r.status = 302;
    r.set_header("Location", "/redir-target/final.zip");
  });
  QTemporaryDir tmp;
  auto l = NavLoader();
  THtmlBrowserDownloadResult d;
  ASSERT_TRUE(l->DownloadToDirectory(srv.Url("/get/data.bin"), tmp.path(), d, 1 << 20, "fallback.txt"));
  EXPECT_EQ(d.FileName, "fallback.txt") << "without a Content-Disposition name the caller's name comes first";
  ASSERT_TRUE(l->DownloadToDirectory(srv.Url("/get/data.bin"), tmp.path(), d, 1 << 20, "  "));
  EXPECT_EQ(d.FileName, "data.bin");
  EXPECT_EQ(d.MimeType, "application/octet-stream; x=1") << "the type with its parameters";
  EXPECT_EQ(d.Size, 300000);
  EXPECT_EQ(NavReadAll(d.FullPath), QByteArray::fromStdString(body));
  ASSERT_TRUE(l->DownloadToDirectory(srv.Url("/named"), tmp.path(), d, 1 << 20, ""));
  // The expected path is resolved first, because the temporary directory may itself be reached
  // through a link.
  EXPECT_EQ(QFileInfo(d.FullPath).path(), QFileInfo(tmp.path()).canonicalFilePath()) << "never outside the folder";
  EXPECT_FALSE(d.FileName.contains(u'/'));
  // The redirect starts at /go, which would give a different name if the first URL were used.
  ASSERT_TRUE(l->DownloadToDirectory(srv.Url("/go"), tmp.path(), d, 1 << 20, ""));
  EXPECT_EQ(d.FileName, "final.zip") << "named after the final URL";
  EXPECT_EQ(d.FinalUrl, srv.Url("/redir-target/final.zip"));

  // data: URLs are decoded here, within the limit, under the fallback name.
  ASSERT_TRUE(l->DownloadToDirectory("data:text/plain;base64,SGFsbG8=", tmp.path(), d, 100, "gruss.txt"));
  EXPECT_EQ(d.FileName, "gruss.txt");
  EXPECT_EQ(d.MimeType, "text/plain");
  EXPECT_EQ(d.StatusCode, 200);
  EXPECT_EQ(NavReadAll(d.FullPath), "Hallo");
  EXPECT_EQ(NavMode(d.FullPath), 0600);
  // With neither a type nor a fallback name there is no URL part to use either, so the fixed name
  // is taken.
  ASSERT_TRUE(l->DownloadToDirectory("data:,x", tmp.path(), d, 100, ""));
  EXPECT_EQ(d.FileName, "download");
  // The decoded text "Hallo" has 5 bytes, one more than allowed.
  EXPECT_FALSE(l->DownloadToDirectory("data:text/plain;base64,SGFsbG8=", tmp.path(), d, 4, "x"));
  // A scheme that cannot be downloaded gives false and does not raise.
  EXPECT_FALSE(l->DownloadToDirectory("javascript:alert(1)", tmp.path(), d, 100, "x"));
  EXPECT_FALSE(l->DownloadToDirectory(srv.Url("/get/data.bin"), tmp.path(), d, 299999, "x")) << "over the limit";
  // The result of an earlier successful call must not survive a failed one, or a caller could take
  // the old path for the new file.
  EXPECT_EQ(d.FullPath, QString());
  for (const QString &e : Entries(tmp.path()))
    EXPECT_FALSE(e.endsWith(".part")) << e.toStdString();
}

// Each failure leaves neither a temporary file nor a partial target in the folder.
TEST(NavigationSafety, FailuresLeaveNothingBehind)
{
  TResourceServer srv;
  // 3 MiB is more than the capture keeps in memory, so a temporary file is needed, yet it stays
  // below the 8 MiB limit used by the cases that are not about size.
  const std::string big = Pattern(3 << 20);
  srv.Static("/big.bin", big, {}, 200, "application/octet-stream");
  // Counts the bytes handed out by /slow.bin. The server thread adds to it and the cancel query
  // reads it, so it is atomic, and it must be set to 0 before each use.
  std::atomic<int64_t> sent{0};
  srv.On("/slow.bin", [&](const httplib::Request &, httplib::Response &r) {
    // A chunked answer carries no length, so the client can notice an excess only while the data
    // arrives.
    r.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink &ASink) {
      static const std::string chunk(256 * 1024, 'c');
      // The answer ends by itself soon after 8 MiB, even if the client never hangs up. The pause
      // slows the stream enough to be cancelled midway.
      if (sent.load() > (8 << 20) || !srv.Pause(20)) {
        ASink.done();
        return true;
      }
      sent += int64_t(chunk.size());
      return ASink.write(chunk.data(), chunk.size());
    });
  });
  srv.On("/liar.bin", [&](const httplib::Request &, httplib::Response &r) {
    // The announced length of 50 MiB is what this case is about: it is far above the limit given
    // by the caller.
    r.set_content_provider(50 << 20, "application/octet-stream", [&](size_t, size_t, httplib::DataSink &ASink) {
      static const std::string chunk(1 << 20, 'l');
      return ASink.write(chunk.data(), chunk.size());
    });
  });
  auto l = NavLoader();
  THtmlBrowserNavigationResourceResult r;
  THtmlBrowserDownloadResult d;

  // Read-only folder: the capture cannot make its file.
  {
    QTemporaryDir tmp;
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0500);
    // An administrator's rights ignore the folder's mode; the full-disk case below still runs.
    if (::access(QFile::encodeName(tmp.path()).constData(), W_OK) != 0) {
      // Trouble with the file system raises EInOutError, whereas cancelling and exceeding a limit
      // only return false. Callers have to handle both ways.
      EXPECT_THROW(l->FetchNavigationOrDownload(srv.Url("/big.bin"), tmp.path(), r, 1 << 20, 8 << 20), EInOutError);
      EXPECT_THROW(l->DownloadToDirectory(srv.Url("/big.bin"), tmp.path(), d, 8 << 20, ""), EInOutError);
      EXPECT_EQ(Entries(tmp.path()), QStringList());
    }
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0700);
  }
  // Cancelled in the middle of the body.
  {
    QTemporaryDir tmp;
    sent = 0;
    // True after eight chunks of 256 KiB. The limit of 64 MiB is out of reach, so only the cancel
    // query can stop the transfer.
    const auto cancel = [&] { return sent.load() >= (2 << 20); };
    EXPECT_FALSE(l->FetchNavigationOrDownload(srv.Url("/slow.bin"), tmp.path(), r, 1 << 20, 64 << 20, cancel));
    EXPECT_EQ(r.Kind, kNone);
    EXPECT_EQ(Entries(tmp.path()), QStringList());
    // Without this reset the query would be true at once and the second call would not get as far
    // as the body.
    sent = 0;
    EXPECT_FALSE(l->DownloadToDirectory(srv.Url("/slow.bin"), tmp.path(), d, 64 << 20, "", cancel));
    EXPECT_EQ(Entries(tmp.path()), QStringList());
  }
  // Cancelled just after the file was saved: the saved file goes again.
  {
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    // The target name appears only when the finished file is put in place, so this query cannot
    // stop the transfer earlier. It hits the moment between saving and returning.
    const auto savedYet = [&] { return QFileInfo::exists(dir + "/big.bin"); };
    EXPECT_FALSE(l->FetchNavigationOrDownload(srv.Url("/big.bin"), dir, r, 1 << 20, 8 << 20, savedYet));
    EXPECT_EQ(r.Kind, kNone);
    // The path is cleared together with the file, so the caller does not hold the name of
    // something that is gone.
    EXPECT_EQ(r.Download.FullPath, QString());
    EXPECT_EQ(Entries(dir), QStringList());
    EXPECT_FALSE(l->DownloadToDirectory(srv.Url("/big.bin"), dir, d, 8 << 20, "", savedYet));
    EXPECT_EQ(d.FullPath, QString());
    EXPECT_EQ(Entries(dir), QStringList());
  }
  // Announced too large, and a body longer than the limit.
  {
    QTemporaryDir tmp;
    EXPECT_FALSE(l->FetchNavigationOrDownload(srv.Url("/liar.bin"), tmp.path(), r, 1 << 20, 4 << 20));
    // 3 MiB announced against a limit of 2 MiB.
    EXPECT_FALSE(l->DownloadToDirectory(srv.Url("/big.bin"), tmp.path(), d, 2 << 20, ""));
    sent = 0;
    // Here no length is announced; the fifth chunk takes the body past 1 MiB.
    EXPECT_FALSE(l->DownloadToDirectory(srv.Url("/slow.bin"), tmp.path(), d, 1 << 20, ""));
    EXPECT_EQ(Entries(tmp.path()), QStringList());
  }
  // A link planted at the target name: neither followed nor replaced.
  {
    // The second folder holds a file that must stay untouched; the link at the expected name
    // points to it.
    QTemporaryDir tmp, other;
    const QString victim = other.path() + "/victim";
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("keep");
    v.close();
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(tmp.path() + "/big.bin").constData()), 0);
    ASSERT_TRUE(l->DownloadToDirectory(srv.Url("/big.bin"), tmp.path(), d, 8 << 20, ""));
    // A link occupies the name like an ordinary file does, so the next number is used.
    EXPECT_EQ(d.FileName, "big (1).bin");
    EXPECT_EQ(NavReadAll(victim), "keep");
    EXPECT_TRUE(QFileInfo(tmp.path() + "/big.bin").isSymLink());
  }
  // A full file system: the download runs in a child whose file size limit is 1 MiB.
  {
    QTemporaryDir tmp;
    // The size limit applies to a whole process, so the test sets it in a child. The child leaves
    // through _exit, which runs no destructors; otherwise it would tear down its copies of the
    // parent's server and temporary folder.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      // The 3 MiB file cannot fit. With SIGXFSZ ignored, the write that crosses the limit fails
      // with an error and the process is not killed.
      rlimit lim{1 << 20, 1 << 20};
      ::setrlimit(RLIMIT_FSIZE, &lim);
      // The exit code tells the parent what happened: 0 for the expected exception, 1 for a
      // reported success, 2 for a plain false and 4 for any other exception.
      int code = 3;
      try {
        THtmlBrowserDownloadResult cd;
        // The child uses a loader of its own, because the parent's may hold open connections that
        // both processes would share after the fork.
        code = NavLoader()->DownloadToDirectory(srv.Url("/big.bin"), tmp.path(), cd, 8 << 20, "") ? 1 : 2;
      } catch (const EInOutError &) {
        code = 0;
      } catch (...) {
        code = 4;
      }
      ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal has no exit code, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write error reaches the caller";
    // The child skipped its outer destructors, so an empty folder means the loader cleaned up
    // while the exception passed through it.
    EXPECT_EQ(Entries(tmp.path()), QStringList());
  }
}

TEST(NavigationSafety, ParallelDownloadsOfOneNameGetDistinctFiles)
{
  TResourceServer srv;
  // Same file name, but each body has its own length (1000 to 1007) and its own letter (a to h),
  // so mixed-up contents are noticed.
  for (int i = 0; i < 8; ++i)
    srv.Static("/n" + std::to_string(i) + "/same.txt", std::string(1000 + i, char('a' + i)), {}, 200, "text/plain");
  QTemporaryDir tmp;
  auto l = NavLoader();
  std::vector<std::thread> threads;
  // Assertions stay on the main thread; the workers only count their successes here.
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      THtmlBrowserDownloadResult d;
      // The file is read back through the path in the result, so a name given to two threads would
      // fail the comparison.
      if (l->DownloadToDirectory(srv.Url("/n" + std::to_string(i) + "/same.txt"), tmp.path(), d, 1 << 20, ""))
        ok += NavReadAll(d.FullPath) == QByteArray(1000 + i, char('a' + i));
    });
  for (auto &t : threads)
    t.join();
  EXPECT_EQ(ok.load(), 8) << "each file holds its own bytes";
  // Eight downloads must use the plain name and the numbers 1 to 7, without a gap and without a
  // leftover temporary file.
  QStringList expected{"same.txt"};
  for (int i = 1; i < 8; ++i)
    expected << QString("same (%1).txt").arg(i);
  // Entries sorts by name, and a blank sorts before a dot, so the plain name does not come first.
  expected.sort();
  EXPECT_EQ(Entries(tmp.path()), expected);
}

TEST(ResourcePeerCurl, DownloadsAreByteForByteLikeCurl)
{
  ASSERT_TRUE(TestCa().Ok);
  // This server speaks TLS, so both the loader and curl have to accept the test CA.
  TResourceServer srv(true);
  const std::string body = Pattern(2 << 20);
  srv.Static("/a/file.bin", body, {}, 200, "application/octet-stream");
  // The attachment header makes this HTML page a download; otherwise there would be no file to
  // compare.
  srv.Static("/doc", "<p>x</p>", {{"Content-Disposition", "attachment; filename=\"doc.html\""}}, 200, "text/html");
  QTemporaryDir tmp;
  auto l = NavLoader();
  for (const char *path : {"/a/file.bin", "/doc"}) {
    THtmlBrowserNavigationResourceResult r;
    ASSERT_TRUE(l->FetchNavigationOrDownload(srv.Url(path), tmp.path(), r, 1 << 20, 8 << 20)) << path;
    ASSERT_EQ(r.Kind, kDownload) << path;
    const QString theirs = tmp.path() + "/curl.out";
    QByteArray out;
    // Proxy settings from the environment are switched off so that curl talks to the loopback
    // server directly.
    ASSERT_EQ(RunTool("curl", {"-s", "--noproxy", "*", "--cacert", TestCa().CaPem, "-o", theirs, srv.Url(path)}, &out), 0)
      << out.toStdString();
    EXPECT_EQ(NavReadAll(r.Download.FullPath), NavReadAll(theirs)) << path;
    // Removed so that the next round cannot compare against an old curl file.
    QFile::remove(theirs);
  }
}
