// What mail must not make the loader do: read local files outside a trusted root, hang on a
// FIFO, reach other schemes, the user's own machine or network, step down from https, take
// unbounded bodies or time, or fetch anything remote without the message's permission. The
// server's request log shows that refused fetches never arrive.
#include "html/pipeline/resources/uHtmlViewerBrowserResources.h"
#include "kivResourceTestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kivHtml;
using kivResourceTest::TestCa;
using kivResourceTest::TResourceServer;

namespace {

constexpr auto kSafeImage = THtmlBrowserResourceKind::hbrkImage;

std::unique_ptr<THtmlBrowserResourceLoader> SafetyLoader(bool AAllowPrivate)
{
  auto l = std::make_unique<THtmlBrowserResourceLoader>(256, 64 << 20);
  THtmlBrowserLoaderSettings s;
  s.AllowPrivateHosts = AAllowPrivate;
  s.CaFileForTesting = TestCa().CaPem;
  l->SetSettings(s);
  return l;
}

bool Get(THtmlBrowserResourceLoader &ALoader, const QString &AUrl, THtmlBrowserResourceKind AKind = kSafeImage,
         bool AAllowRemote = true, QByteArray *ABytes = nullptr)
{
  QByteArray bytes;
  QString finalUrl, mime;
  const bool ok = ALoader.FetchBytes(AUrl, bytes, finalUrl, mime, AKind, QString(),
                                     THtmlBrowserFetchPolicy(AAllowRemote), {});
  if (!ok) {
    EXPECT_TRUE(bytes.isEmpty() && finalUrl.isEmpty() && mime.isEmpty()) << AUrl.toStdString();
  }
  if (ABytes)
    *ABytes = bytes;
  return ok;
}

void WriteFile(const QString &APath, const QByteArray &AContent)
{
  QFile f(APath);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(AContent);
}

} // namespace

TEST(ResourceSafety, SchemesAndLocalFiles)
{
  QTemporaryDir root, outside;
  WriteFile(root.filePath("ok.png"), "LOCAL");
  WriteFile(root.filePath("a b.png"), "SPACED");
  WriteFile(outside.filePath("secret.txt"), "SECRET");
  QFile::link(outside.filePath("secret.txt"), root.filePath("escape.png"));
  QDir(root.path()).mkdir("sub");
  ASSERT_EQ(mkfifo(QFile::encodeName(root.filePath("fifo.png")).constData(), 0600), 0);
  {
    // A sparse file one byte over the image cap.
    QFile big(root.filePath("big.png"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(ResourceKindByteCap(kSafeImage) + 1));
  }
  auto loader = SafetyLoader(true);
  const QString rootUrl = QUrl::fromLocalFile(root.path()).toString();
  // Nothing local is readable before a root is registered.
  EXPECT_FALSE(Get(*loader, rootUrl + "/ok.png"));
  loader->RegisterTrustedLocalRoot(root.path());

  struct TCase {
    QString Url;
    THtmlBrowserResourceKind Kind;
    bool Ok;
    QByteArray Bytes;
  };
  const QString rp = QDir(root.path()).canonicalPath();
  const TCase cases[] = {
    {rootUrl + "/ok.png", kSafeImage, true, "LOCAL"},
    {"file://localhost" + rp + "/ok.png", kSafeImage, true, "LOCAL"},
    {rootUrl + "/a%20b.png", kSafeImage, true, "SPACED"},
    {rp + "/ok.png", kSafeImage, true, "LOCAL"},                  // absolute path under the root
    {"ok.png", kSafeImage, false, {}},                             // relative path
    {"../" + QFileInfo(rp).fileName() + "/ok.png", kSafeImage, false, {}},
    {"file:///etc/passwd", kSafeImage, false, {}},
    {"/etc/passwd", kSafeImage, false, {}},
    {rootUrl + "/escape.png", kSafeImage, false, {}},              // symbolic link out of the root
    {rootUrl + "/sub/%2e%2e/%2e%2e/" + QFileInfo(outside.path()).fileName() + "/secret.txt", kSafeImage, false, {}},
    {rootUrl + "/ok%00.png", kSafeImage, false, {}},
    {rootUrl + "/ok%0a.png", kSafeImage, false, {}},
    {rootUrl + "/fifo.png", kSafeImage, false, {}},                // must not hang either
    {rootUrl + "/big.png", kSafeImage, false, {}},
    {rootUrl + "/sub", kSafeImage, false, {}},
    {"file://server/share/x.gif", kSafeImage, false, {}},          // UNC form
    {"\\\\server\\share\\x.gif", kSafeImage, false, {}},
    {"javascript:alert(1)", kSafeImage, false, {}},
    {"cid:part1@mail", kSafeImage, false, {}},
    {"mailto:a@b.example", kSafeImage, false, {}},
    {"about:blank", kSafeImage, false, {}},
    {"ftp://127.0.0.1/x.png", kSafeImage, false, {}},
    {"smb://server/x.png", kSafeImage, false, {}},
    {"data:image/png;base64,UE5H", kSafeImage, true, "PNG"},
    {"data:text/css,b{}", THtmlBrowserResourceKind::hbrkStylesheet, false, {}},
    {"", kSafeImage, false, {}},
  };
  for (const auto &c : cases) {
    QElapsedTimer t;
    t.start();
    QByteArray bytes;
    EXPECT_EQ(Get(*loader, c.Url, c.Kind, true, &bytes), c.Ok) << c.Url.toStdString();
    EXPECT_EQ(bytes, c.Bytes) << c.Url.toStdString();
    EXPECT_LT(t.elapsed(), 5000) << c.Url.toStdString();
  }
  // A local file changed after its first fetch stays as cached until the cache is cleared.
  WriteFile(root.filePath("ok.png"), "CHANGED");
  QByteArray bytes;
  EXPECT_TRUE(Get(*loader, rootUrl + "/ok.png", kSafeImage, true, &bytes));
  EXPECT_EQ(bytes, QByteArray("LOCAL"));
  loader->ClearCache();
  EXPECT_TRUE(Get(*loader, rootUrl + "/ok.png", kSafeImage, true, &bytes));
  EXPECT_EQ(bytes, QByteArray("CHANGED"));
  // data: images are not sent anywhere and have no cookies; the jar stays empty.
  EXPECT_EQ(loader->CookieJar().Count(), 0);
}

TEST(ResourceSafety, PermissionComesBeforeTheCache)
{
  TResourceServer srv;
  srv.Static("/img.png", "IMG", {{"Cache-Control", "max-age=600"}});
  srv.Static("/style.css", "b{}", {}, 200, "text/css");
  auto loader = SafetyLoader(true);
  EXPECT_FALSE(Get(*loader, srv.Url("/img.png"), kSafeImage, false));
  EXPECT_FALSE(Get(*loader, srv.Url("/style.css"), THtmlBrowserResourceKind::hbrkStylesheet, false));
  EXPECT_EQ(srv.Total(), 0);
  EXPECT_TRUE(Get(*loader, srv.Url("/img.png")));
  // Cached now, still refused for a message without the permission.
  EXPECT_FALSE(Get(*loader, srv.Url("/img.png"), kSafeImage, false));
  QString text;
  EXPECT_FALSE(loader->FetchText(srv.Url("/style.css"), text, THtmlBrowserResourceKind::hbrkStylesheet,
                                 THtmlBrowserFetchPolicy(false)));
  EXPECT_EQ(srv.Total(), 1);
}

TEST(ResourceSafety, OwnMachineAndNetworkAreRefused)
{
  struct TAddress {
    const char *Text;
    bool Blocked;
  };
  const TAddress addresses[] = {
    {"127.0.0.1", true}, {"127.255.0.9", true}, {"0.0.0.0", true}, {"10.1.2.3", true}, {"172.16.0.1", true},
    {"172.31.255.255", true}, {"172.32.0.1", false}, {"192.168.1.1", true}, {"169.254.169.254", true},
    {"100.64.0.1", true}, {"100.128.0.1", false}, {"224.0.0.251", true}, {"255.255.255.255", true},
    {"8.8.8.8", false}, {"93.184.216.34", false}, {"::1", true}, {"::", true}, {"[::1]", true},
    {"::ffff:127.0.0.1", true}, {"::ffff:10.0.0.1", true}, {"::ffff:8.8.8.8", false}, {"64:ff9b::a00:1", true},
    {"fe80::1", true}, {"fd00::1", true}, {"fc00::1", true}, {"ff02::1", true}, {"2001:db8::1", false},
    {"2a00:1450:4001::200e", false}, {"not-an-address", false},
  };
  for (const auto &a : addresses)
    EXPECT_EQ(IsBlockedHostAddress(QString::fromLatin1(a.Text)), a.Blocked) << a.Text;

  TResourceServer srv, other;
  srv.Static("/x.png", "X");
  srv.On("/to-other", [&](const httplib::Request &, httplib::Response &r) {
    r.set_redirect(other.Base() + "/x.png", 302);
  });
  srv.On("/to-localhost", [&](const httplib::Request &, httplib::Response &r) {
    r.set_redirect(srv.Base("localhost") + "/x.png", 302);
  });
  other.Static("/x.png", "X");
  auto loader = SafetyLoader(false);
  for (const QString &url : {srv.Url("/x.png"), srv.Url("/x.png", "localhost"), srv.Url("/x.png", "[::1]"),
                             srv.Url("/x.png", "0.0.0.0"), srv.Url("/x.png", "2130706433")})
    EXPECT_FALSE(Get(*loader, url)) << url.toStdString();
  EXPECT_EQ(srv.Total(), 0);
  // Let the first hop through; the redirect to another local service is refused.
  THtmlBrowserLoaderSettings s = loader->Settings();
  s.HostsAllowedForTesting = {QStringLiteral("127.0.0.1:%1").arg(srv.Port())};
  loader->SetSettings(s);
  EXPECT_TRUE(Get(*loader, srv.Url("/x.png")));
  EXPECT_FALSE(Get(*loader, srv.Url("/to-other")));
  EXPECT_FALSE(Get(*loader, srv.Url("/to-localhost")));
  EXPECT_EQ(other.Total(), 0);
  EXPECT_EQ(srv.Count("/x.png"), 1);
}

TEST(ResourceSafety, RedirectHopsAreCheckedAgain)
{
  ASSERT_TRUE(TestCa().Ok);
  TResourceServer tls(true), plain;
  plain.Static("/x.png", "PLAIN");
  tls.Static("/x.png", "TLS");
  struct TCase {
    const char *Path;
    std::string Location;
    bool Ok;
  };
  const TCase cases[] = {
    {"/to-file", "file:///etc/passwd", false},
    {"/to-ftp", "ftp://127.0.0.1/x.png", false},
    {"/to-javascript", "javascript:alert(1)", false},
    {"/to-http", plain.Base() + "/x.png", false}, // https to http
    {"/to-https", tls.Base("localhost") + "/x.png", true},
  };
  for (const auto &c : cases)
    tls.On(c.Path, [loc = c.Location](const httplib::Request &, httplib::Response &r) { r.set_redirect(loc, 302); });
  auto loader = SafetyLoader(true);
  for (const auto &c : cases)
    EXPECT_EQ(Get(*loader, tls.Url(c.Path)), c.Ok) << c.Path;
  EXPECT_EQ(plain.Total(), 0);
  // http to https is fine; the permission is asked on every hop as well.
  plain.On("/up", [&](const httplib::Request &, httplib::Response &r) { r.set_redirect(tls.Base() + "/x.png", 301); });
  QByteArray bytes;
  EXPECT_TRUE(Get(*loader, plain.Url("/up"), kSafeImage, true, &bytes));
  EXPECT_EQ(bytes, QByteArray("TLS"));
}

TEST(ResourceSafety, BodiesAndTimeAreBounded)
{
  TResourceServer srv;
  const int64_t cssCap = ResourceKindByteCap(THtmlBrowserResourceKind::hbrkStylesheet);
  std::atomic<int64_t> streamed{0};
  srv.On("/announced.css", [&](const httplib::Request &, httplib::Response &r) {
    r.set_content_provider(size_t(16 * cssCap), "text/css", [&](size_t AOffset, size_t ALength, httplib::DataSink &ASink) {
      const std::string block(std::min<size_t>(ALength, 65536), 'a');
      streamed = int64_t(AOffset + block.size());
      return ASink.write(block.data(), block.size());
    });
  });
  srv.On("/endless.css", [&](const httplib::Request &, httplib::Response &r) {
    r.set_chunked_content_provider("text/css", [&](size_t AOffset, httplib::DataSink &ASink) {
      const std::string block(65536, 'b');
      streamed = int64_t(AOffset + block.size());
      return !srv.Stopping && ASink.write(block.data(), block.size());
    });
  });
  srv.On("/exact.css", [&](const httplib::Request &, httplib::Response &r) {
    r.set_content(std::string(size_t(cssCap), 'c'), "text/css");
  });
  srv.On("/silent.png", [&](const httplib::Request &, httplib::Response &r) {
    r.set_chunked_content_provider("image/png", [&](size_t AOffset, httplib::DataSink &ASink) {
      if (AOffset == 0)
        return ASink.write("x", 1);
      srv.Pause(8000); // silence
      return false;
    });
  });
  srv.On("/trickle.png", [&](const httplib::Request &, httplib::Response &r) {
    r.set_chunked_content_provider("image/png", [&](size_t, httplib::DataSink &ASink) {
      if (!srv.Pause(100))
        return false;
      return ASink.write("y", 1);
    });
  });
  srv.On("/lying.png", [&](const httplib::Request &, httplib::Response &r) {
    r.set_content_provider(1000, "image/png", [](size_t, size_t, httplib::DataSink &ASink) {
      ASink.write("short", 5);
      return false; // closes the connection well before the announced length
    });
  });
  auto loader = SafetyLoader(true);
  streamed = 0;
  EXPECT_FALSE(Get(*loader, srv.Url("/announced.css"), THtmlBrowserResourceKind::hbrkStylesheet));
  // Refused by the announced length: the server got no further than the socket buffers take.
  EXPECT_LT(streamed.load(), 4 * cssCap);
  EXPECT_FALSE(Get(*loader, srv.Url("/endless.css"), THtmlBrowserResourceKind::hbrkStylesheet));
  EXPECT_LT(streamed.load(), 4 * cssCap);
  QByteArray exact;
  EXPECT_TRUE(Get(*loader, srv.Url("/exact.css"), THtmlBrowserResourceKind::hbrkStylesheet, true, &exact));
  EXPECT_EQ(exact.size(), cssCap);
  // The same endless body as binary stops at the larger binary cap.
  EXPECT_FALSE(Get(*loader, srv.Url("/endless.css"), THtmlBrowserResourceKind::hbrkBinary));
  EXPECT_GE(streamed.load(), ResourceKindByteCap(THtmlBrowserResourceKind::hbrkBinary));

  // Time-outs shortened for the test: 1 s of silence ends the 8 s pause early.
  THtmlBrowserLoaderSettings s = loader->Settings();
  s.SilenceSeconds = 1;
  loader->SetSettings(s);
  QElapsedTimer t;
  t.start();
  EXPECT_THROW(Get(*loader, srv.Url("/silent.png")), EHtmlBrowserHttpError);
  EXPECT_LT(t.elapsed(), 6000);
  // A body that never stops trickling ends with the time for the whole request (2 s here).
  s.TotalTimeoutMs = 2000;
  loader->SetSettings(s);
  t.restart();
  EXPECT_THROW(Get(*loader, srv.Url("/trickle.png")), EHtmlBrowserHttpError);
  EXPECT_GE(t.elapsed(), 1900);
  EXPECT_LT(t.elapsed(), 7000);
  EXPECT_THROW(Get(*loader, srv.Url("/lying.png")), EHtmlBrowserHttpError);
  // A cancel during the silence ends the fetch with False instead of an error. The cancel comes
  // once the server has the request, and the silence and total limits are back at their defaults:
  // a canceller thread woken late on a loaded machine must not lose the race to a 1 s limit.
  s.SilenceSeconds = THtmlBrowserLoaderSettings().SilenceSeconds;
  s.TotalTimeoutMs = THtmlBrowserLoaderSettings().TotalTimeoutMs;
  loader->SetSettings(s);
  const int silentBefore = srv.Count("/silent.png");
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (srv.Count("/silent.png") == silentBefore && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    cancel = true;
  });
  QByteArray bytes;
  QString finalUrl, mime;
  EXPECT_FALSE(loader->FetchBytes(srv.Url("/silent.png"), bytes, finalUrl, mime, kSafeImage, {},
                                  THtmlBrowserFetchPolicy(true), [&] { return cancel.load(); }));
  canceller.join();
}

TEST(ResourceSafety, CookiesOfForeignAndPublicDomainsAreDropped)
{
  TResourceServer srv;
  srv.Static("/set", "ok",
             {{"Set-Cookie", "a=1; Domain=evil.example"}, {"Set-Cookie", "b=2; Domain=com"},
              {"Set-Cookie", "c=3; Secure"}, {"Set-Cookie", "d=4"}},
             200, "text/plain");
  srv.On("/echo", [](const httplib::Request &q, httplib::Response &r) { r.set_content(q.get_header_value("Cookie"), "text/plain"); });
  auto loader = SafetyLoader(true);
  ASSERT_TRUE(Get(*loader, srv.Url("/set"), THtmlBrowserResourceKind::hbrkBinary));
  QByteArray echo;
  ASSERT_TRUE(Get(*loader, srv.Url("/echo"), THtmlBrowserResourceKind::hbrkBinary, true, &echo));
  EXPECT_EQ(echo, QByteArray("d=4"));
  EXPECT_EQ(loader->CookieJar().Count(), 1);
  loader->ClearCookies();
  EXPECT_EQ(loader->CookieJar().Count(), 0);
}

TEST(ResourceSafety, PrivateFilesAreRestricted)
{
  QTemporaryDir dir;
  const QString p = dir.filePath("store.json");
  WriteFile(p, "{}");
  ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), 0644), 0);
  ASSERT_TRUE(ProtectPrivateFile(p));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(p).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(ProtectPrivateFile(dir.filePath("missing")));
  QFile::link(p, dir.filePath("link"));
  EXPECT_FALSE(ProtectPrivateFile(dir.filePath("link")));
}
