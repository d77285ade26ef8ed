// The loader against a real server on loopback: caching, revalidation, Vary, redirects, cookies
// per hop, TLS, the pool and the shared instance.
#include "html/pipeline/resources/uHtmlViewerBrowserResources.h"
#include "kivResourceTestServer.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <future>
#include <type_traits>

using namespace kivHtml;
using kivResourceTest::TestCa;
using kivResourceTest::TResourceServer;

namespace {

// The policy used by nearly all fetches here: remote content is allowed. It has to be built
// explicitly, as the assertions below demand.
const THtmlBrowserFetchPolicy kRemote(true);
constexpr auto kImage = THtmlBrowserResourceKind::hbrkImage;
constexpr auto kBinary = THtmlBrowserResourceKind::hbrkBinary;

// The defaults give room for 256 entries and 64 MiB, so nothing is evicted unless a test asks for
// less. Loopback counts as a private host and must be allowed.
std::unique_ptr<THtmlBrowserResourceLoader> TestLoader(int AEntries = 256, int64_t ABytes = 64 << 20)
{
  auto l = std::make_unique<THtmlBrowserResourceLoader>(AEntries, ABytes);
  THtmlBrowserLoaderSettings s;
  s.AllowPrivateHosts = true;
  s.CaFileForTesting = TestCa().CaPem;
  l->SetSettings(s);
  return l;
}

// Gathers the separate outputs of FetchBytes so that a test can compare them after the call.
struct TFetched {
  bool Ok = false;
  QByteArray Bytes;
  QString FinalUrl, Mime;
};

// The kind selects the Accept header and is part of the cache key, so fetching one URL with two
// kinds makes two requests. An empty cancel query means the fetch is not interrupted.
TFetched Fetch(THtmlBrowserResourceLoader &ALoader, const QString &AUrl, THtmlBrowserResourceKind AKind = kImage,
               const THtmlBrowserFetchPolicy &APolicy = kRemote, const THtmlBrowserCancelQuery &ACancel = {})
{
  TFetched f;
  f.Ok = ALoader.FetchBytes(AUrl, f.Bytes, f.FinalUrl, f.Mime, AKind, QString(), APolicy, ACancel);
  return f;
}

} // namespace

// Every caller states the message's remote-content setting: no default, no silent bool.
static_assert(!std::is_default_constructible_v<THtmlBrowserFetchPolicy>);
// Without this, a bare true or false would be accepted in the policy's place and the meaning would
// be lost at the call.
static_assert(!std::is_convertible_v<bool, THtmlBrowserFetchPolicy>);

TEST(ResourceLoader, FreshResponsesComeFromTheCache)
{
  TResourceServer srv;
  srv.Static("/fresh.png", "PNGDATA", {{"Cache-Control", "max-age=60"}}, 200, "image/png; q=1");
  auto loader = TestLoader();
  // Surrounding white space and a scheme in capitals.
  const QString url = "  " + srv.Url("/fresh.png").replace("http://", "HTTP://") + "\t";
  const TFetched a = Fetch(*loader, url);
  ASSERT_TRUE(a.Ok);
  EXPECT_EQ(a.Bytes, QByteArray("PNGDATA"));
  EXPECT_EQ(a.Mime, QStringLiteral("image/png; q=1"));
  // The same address without the outer white space must find the entry stored by the first call.
  const TFetched b = Fetch(*loader, srv.Url("/fresh.png").replace("http://", "HTTP://"));
  EXPECT_TRUE(b.Ok);
  EXPECT_EQ(srv.Count("/fresh.png"), 1);
  // The request carried the fixed headers and the image Accept value.
  EXPECT_EQ(srv.Header(0, "Accept"), DefaultAcceptHeader(kImage).toStdString());
  EXPECT_EQ(srv.Header(0, "Accept-Encoding"), "identity");
  EXPECT_EQ(srv.Header(0, "Accept-Language"), "de-DE,de;q=0.9,en;q=0.8");
  EXPECT_EQ(srv.Header(0, "User-Agent"), "kivBrowser/1.0");
  // Another kind is another entry.
  EXPECT_TRUE(Fetch(*loader, srv.Url("/fresh.png"), kBinary).Ok);
  // The image entry is still fresh, but it may not serve a request that was made with a different
  // Accept value.
  EXPECT_EQ(srv.Count("/fresh.png"), 2);
  EXPECT_EQ(loader->CacheEntryCount(), 2); // the trimmed URL with the scheme in capitals is one key
  // A loader without room fetches every time.
  auto none = TestLoader(0, 1 << 20);
  EXPECT_TRUE(Fetch(*none, srv.Url("/fresh.png")).Ok);
  EXPECT_TRUE(Fetch(*none, srv.Url("/fresh.png")).Ok);
  // Two requests from the first loader and two from this one.
  EXPECT_EQ(srv.Count("/fresh.png"), 4);
  EXPECT_EQ(none->CacheEntryCount(), 0);
}

TEST(ResourceLoader, RevalidationAnd304Merge)
{
  TResourceServer srv;
  std::atomic<int> calls{0};
  // The first answer hands out both validators. A request that brings the ETag back gets a 304
  // with a changed type and no body.
  srv.On("/etag.png", [&](const httplib::Request &q, httplib::Response &r) {
    ++calls;
    r.set_header("Cache-Control", "no-cache");
    if (q.get_header_value("If-None-Match") == "\"v1\"") {
      r.status = 304;
      r.set_header("Content-Type", "image/x-updated");
      return;
    }
    r.set_header("ETag", "\"v1\"");
    r.set_header("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT");
    r.set_content("BODY1", "image/png");
  });
  srv.Static("/always304.png", "", {}, 304);
  auto loader = TestLoader();
  const TFetched a = Fetch(*loader, srv.Url("/etag.png"));
  ASSERT_TRUE(a.Ok);
  const TFetched b = Fetch(*loader, srv.Url("/etag.png"));
  ASSERT_TRUE(b.Ok);
  // The merge keeps the stored body and takes over the header from the 304, so the bytes are old
  // and the type is new.
  EXPECT_EQ(b.Bytes, QByteArray("BODY1"));
  EXPECT_EQ(b.Mime, QStringLiteral("image/x-updated"));
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(srv.Header(1, "If-None-Match"), "\"v1\"");
  // Both validators are sent back, the date exactly as the server wrote it.
  EXPECT_EQ(srv.Header(1, "If-Modified-Since"), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(srv.Header(0, "If-None-Match"), "<absent>");
  // A 304 to a request without validators has nothing to merge into.
  EXPECT_FALSE(Fetch(*loader, srv.Url("/always304.png")).Ok);
  // no-store: served, not kept.
  srv.Static("/nostore.png", "X", {{"Cache-Control", "no-store, max-age=600"}});
  EXPECT_TRUE(Fetch(*loader, srv.Url("/nostore.png")).Ok);
  EXPECT_TRUE(Fetch(*loader, srv.Url("/nostore.png")).Ok);
  EXPECT_EQ(srv.Count("/nostore.png"), 2);
}

TEST(ResourceLoader, VaryCookieStopsMatchingWhenCookiesChange)
{
  TResourceServer srv;
  // The lifetime is long, so only a changed Cookie header can make the stored answer unusable.
  srv.Static("/vary.png", "V", {{"Cache-Control", "max-age=600"}, {"Vary", "Cookie"}});
  srv.Static("/accept.png", "A", {{"Cache-Control", "max-age=600"}, {"Vary", "Accept-Encoding"}});
  srv.Static("/login", "ok", {{"Set-Cookie", "session=abc; Path=/"}}, 200, "text/plain");
  auto loader = TestLoader();
  ASSERT_TRUE(Fetch(*loader, srv.Url("/vary.png")).Ok);
  ASSERT_TRUE(Fetch(*loader, srv.Url("/vary.png")).Ok);
  EXPECT_EQ(srv.Count("/vary.png"), 1);
  // The loader keeps the cookie from this answer and sends it from now on. The stored image was
  // fetched without one, so it no longer matches.
  ASSERT_TRUE(Fetch(*loader, srv.Url("/login"), kBinary).Ok);
  ASSERT_TRUE(Fetch(*loader, srv.Url("/vary.png")).Ok);
  EXPECT_EQ(srv.Count("/vary.png"), 2);
  // The new request carried the cookie.
  const auto log = srv.Log();
  EXPECT_EQ(log.back().Headers.find("Cookie")->second, "session=abc");
  // Accept-Encoding has the same value in every request, so a Vary on it does not prevent reuse.
  ASSERT_TRUE(Fetch(*loader, srv.Url("/accept.png")).Ok);
  ASSERT_TRUE(Fetch(*loader, srv.Url("/accept.png")).Ok);
  EXPECT_EQ(srv.Count("/accept.png"), 1);
}

TEST(ResourceLoader, CacheLimitsEvictTheLeastRecentlyUsed)
{
  // Two entries and 100 bytes at most; the cache is used directly, without a server.
  THtmlBrowserResourceLoader loader(2, 100);
  THtmlBrowserBinaryResource r;
  r.Bytes = "aaaa";
  loader.StoreCachedResource("A", r);
  loader.StoreCachedResource("B", r);
  THtmlBrowserBinaryResource out;
  // A successful read counts as use: A becomes the newest entry, so storing C pushes out B.
  ASSERT_TRUE(loader.TryGetCachedResource("A", out));
  loader.StoreCachedResource("C", r);
  EXPECT_TRUE(loader.TryGetCachedResource("A", out));
  EXPECT_FALSE(loader.TryGetCachedResource("B", out));
  EXPECT_TRUE(loader.TryGetCachedResource("C", out));
  // Bytes count too; one over the limit drops the older entry under the same key as well.
  r.Bytes = QByteArray(60, 'x');
  // A was read before C just above, so A is now the oldest and has to go. C with 4 bytes and D
  // with 60 remain, 64 in all.
  loader.StoreCachedResource("D", r);
  EXPECT_EQ(loader.CacheByteCount(), 64);
  // 101 bytes can never fit into 100. The old D must go all the same, or a later read would return
  // outdated data.
  r.Bytes = QByteArray(101, 'x');
  loader.StoreCachedResource("D", r);
  EXPECT_FALSE(loader.TryGetCachedResource("D", out));
  loader.ClearCache();
  EXPECT_EQ(loader.CacheEntryCount(), 0);
  EXPECT_EQ(loader.CacheByteCount(), 0);
  // The key joins the trimmed URL, the number of the kind and the Accept value, which is trimmed
  // and put in lower case.
  EXPECT_EQ(BuildCacheKey(" file:///C:/x.png ", kImage, " */* "), QStringLiteral("file:///C:/x.png|kind=3|accept=*/*"));
  EXPECT_EQ(BuildCacheKey("http://h/x", THtmlBrowserResourceKind::hbrkText, "Text/CSS"),
            QStringLiteral("http://h/x|kind=2|accept=text/css"));
}

TEST(ResourceLoader, RedirectsAreFollowedByTheLoaderWithCookiesPerHop)
{
  TResourceServer srv;
  // Each step points to the next lower number and step 1 to the image, so /chain/5 takes exactly
  // five redirects and /chain/6 takes six. Odd steps answer 302 and even ones 307.
  for (int n = 1; n <= 6; ++n)
    srv.On("/chain/" + std::to_string(n), [n](const httplib::Request &, httplib::Response &r) {
      r.status = n % 2 ? 302 : 307;
      // Relative and absolute Locations alternate.
      r.set_header("Location", n == 1 ? std::string("/final.png") : "../chain/" + std::to_string(n - 1));
    });
  srv.Static("/final.png", "END", {{"Cache-Control", "max-age=60"}});
  // The cookie comes with the redirect itself and must already be sent on the next request of the
  // same fetch.
  srv.On("/setter", [](const httplib::Request &, httplib::Response &r) {
    r.status = 302;
    r.set_header("Set-Cookie", "hop=1; Path=/");
    r.set_header("Location", "/echo");
  });
  srv.On("/echo", [](const httplib::Request &q, httplib::Response &r) {
    r.set_content(q.get_header_value("Cookie"), "text/plain");
  });
  auto loader = TestLoader();
  const TFetched five = Fetch(*loader, srv.Url("/chain/5"));
  ASSERT_TRUE(five.Ok);
  EXPECT_EQ(five.Bytes, QByteArray("END"));
  EXPECT_EQ(five.FinalUrl, srv.Url("/final.png"));
  EXPECT_EQ(srv.Count("/chain/1"), 1);
  // The sixth redirect raises like the HTTP stack's limit.
  EXPECT_THROW(Fetch(*loader, srv.Url("/chain/6")), EHtmlBrowserHttpError);
  // The chain was cut off before it asked the server for the image again.
  EXPECT_EQ(srv.Count("/final.png"), 1);
  const TFetched echo = Fetch(*loader, srv.Url("/setter"), kBinary);
  ASSERT_TRUE(echo.Ok);
  EXPECT_EQ(echo.Bytes, QByteArray("hop=1"));
  // Cancel is asked per hop: cancelling after the first hop stops the chain.
  const int seen3 = srv.Count("/chain/3"), seen2 = srv.Count("/chain/2");
  const TFetched cancelled =
    Fetch(*loader, srv.Url("/chain/3"), kImage, kRemote, [&] { return srv.Count("/chain/3") > seen3; });
  EXPECT_FALSE(cancelled.Ok);
  // A cancelled fetch returns false without raising and leaves all outputs empty, so no half
  // result can be used by mistake.
  EXPECT_TRUE(cancelled.Bytes.isEmpty() && cancelled.FinalUrl.isEmpty() && cancelled.Mime.isEmpty());
  EXPECT_EQ(srv.Count("/chain/3"), seen3 + 1);
  EXPECT_EQ(srv.Count("/chain/2"), seen2);
}

TEST(ResourceLoader, StatusesTextsAndDocuments)
{
  TResourceServer srv;
  srv.Static("/missing", "gone", {}, 404, "text/plain");
  // A success status with an empty body still counts as a failed fetch.
  srv.Static("/empty", "", {}, 200, "text/plain");
  // The declared charset contradicts the bytes, which are UTF-8.
  srv.Static("/style.css", "b { color: red }  \xC3\xA4", {}, 200, "text/css; charset=latin1");
  srv.On("/doc", [](const httplib::Request &, httplib::Response &r) {
    r.status = 301;
    r.set_header("Location", "/doc2");
  });
  srv.Static("/doc2", "<p>Hallo</p>", {}, 200, "text/html");
  srv.Static("/a b\xC3\xA4.png", "SPACED");
  auto loader = TestLoader();
  // Spaces and non-ASCII characters in mail URLs go out escaped.
  EXPECT_TRUE(Fetch(*loader, srv.Url("/a b\xC3\xA4.png")).Ok);
  EXPECT_FALSE(Fetch(*loader, srv.Url("/missing"), kBinary).Ok);
  EXPECT_FALSE(Fetch(*loader, srv.Url("/empty"), kBinary).Ok);
  QString text;
  ASSERT_TRUE(loader->FetchText(srv.Url("/style.css"), text, THtmlBrowserResourceKind::hbrkStylesheet, kRemote));
  EXPECT_EQ(text, QString::fromUtf8("b { color: red }  \xC3\xA4")); // UTF-8 whatever the type says
  EXPECT_EQ(srv.Header(srv.Total() - 1, "Accept"), "text/css,*/*;q=0.3");
  QString finalUrl;
  ASSERT_TRUE(loader->FetchDocument(srv.Url("/doc"), text, finalUrl, kRemote));
  EXPECT_EQ(text, QStringLiteral("<p>Hallo</p>"));
  // The caller gets the address after the redirect, since relative links in the page depend on it.
  EXPECT_EQ(finalUrl, srv.Url("/doc2"));
}

TEST(ResourceLoader, HttpsVerifiesAgainstTheGivenCa)
{
  ASSERT_TRUE(TestCa().Ok);
  TResourceServer tls(true);
  tls.Static("/s.png", "SECURE");
  auto loader = TestLoader();
  const TFetched f = Fetch(*loader, tls.Url("/s.png"));
  ASSERT_TRUE(f.Ok);
  EXPECT_EQ(f.Bytes, QByteArray("SECURE"));
  // Against the system store the test CA is unknown: the handshake fails and raises.
  THtmlBrowserResourceLoader plain(16, 1 << 20);
  THtmlBrowserLoaderSettings s;
  s.AllowPrivateHosts = true;
  plain.SetSettings(s);
  EXPECT_THROW(Fetch(plain, tls.Url("/s.png")), EHtmlBrowserHttpError);
  // The count stays at 1 because the handshake fails before any request is sent.
  EXPECT_EQ(tls.Count("/s.png"), 1);
  // A pooled client that trusted the test CA trusts only the system store once the setting is
  // gone.
  loader->ClearCache();
  // The cache was emptied first, so the next fetch has to connect and cannot be answered from a
  // stored image.
  s.CaFileForTesting.clear();
  loader->SetSettings(s);
  EXPECT_THROW(Fetch(*loader, tls.Url("/s.png")), EHtmlBrowserHttpError);
}

TEST(ResourceLoader, ParallelFetchesShareThePool)
{
  TResourceServer srv;
  for (int i = 0; i < 40; ++i)
    srv.Static("/p" + std::to_string(i), std::string(1000 + i, char('a' + i % 26)));
  auto loader = TestLoader();
  std::vector<std::future<bool>> jobs;
  // Job t fetches paths t and t + 20, so the 20 jobs ask for each of the 40 paths once.
  for (int t = 0; t < 20; ++t)
    jobs.push_back(std::async(std::launch::async, [&, t] {
      bool ok = true;
      for (int i = t; i < 40; i += 20) {
        const TFetched f = Fetch(*loader, srv.Url("/p" + std::to_string(i)));
        // The length differs from path to path, so an answer delivered to the wrong job is
        // noticed.
        ok = ok && f.Ok && f.Bytes.size() == 1000 + i;
      }
      return ok;
    }));
  for (auto &j : jobs)
    EXPECT_TRUE(j.get());
  // More clients may exist while the jobs run; the limit applies to those kept for reuse
  // afterwards.
  EXPECT_LE(loader->IdleClientCount(), kBrowserMaxIdleClients);
  EXPECT_GE(loader->IdleClientCount(), 1);
  // Answers without a Cache-Control header are stored too.
  EXPECT_EQ(loader->CacheEntryCount(), 40);
}

TEST(ResourceLoader, SharedInstanceLivesUntilShutdown)
{
  THtmlBrowserResourceLoader &a = SharedBrowserResourceLoader();
  EXPECT_EQ(&a, &SharedBrowserResourceLoader());
  THtmlBrowserBinaryResource r;
  r.Bytes = "x";
  a.StoreCachedResource("k", r);
  ShutdownSharedBrowserResourceLoader();
  // This call builds a new instance. It may lie at the same address as the old one, so the missing
  // entry, not the address, shows that it is new.
  THtmlBrowserResourceLoader &b = SharedBrowserResourceLoader();
  THtmlBrowserBinaryResource out;
  EXPECT_FALSE(b.TryGetCachedResource("k", out));
  // The instance made by the call above is taken down again, so nothing stored here reaches later
  // tests.
  ShutdownSharedBrowserResourceLoader();
}
