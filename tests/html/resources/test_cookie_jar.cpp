// The cookie jar's storage and sending rules as scripted steps: cookies set from URLs, then the
// Cookie header each URL receives.
#include "html/pipeline/resources/uHtmlViewerCookieJar.h"
#include "html/pipeline/resources/uHtmlViewerHttpCache.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace kivHtml;

namespace {

// The fixed time keeps the expiry cases independent of the day the tests run: against it a date in
// 2020 is past and one in 2100 is still to come.
constexpr int64_t kCookieNow = 1772366400000LL; // 2026-03-01 12:00:00 UTC

// Installs the fixed clock for the life of a local object. The destructor passes an empty function
// in its place, so a test that returns early does not leave its clock to the next one.
struct TCookieClock {
  TCookieClock() { SetHtmlUtcClockForTesting([] { return kCookieNow; }); }
  ~TCookieClock() { SetHtmlUtcClockForTesting({}); }
};

struct TSet {
  const char *Url;
  const char *Line;
};

// An empty Expected means that the URL must receive no cookie at all.
struct TAsk {
  const char *Url;
  const char *Expected;
};

struct TScript {
  const char *What;
  std::vector<TSet> Sets;
  std::vector<TAsk> Asks;
};

// Runs the whole Sets list on a fresh jar before the first question, so one row never sees another
// row's cookies. The result of SetCookieFromHeader is not checked here: a refused cookie shows up
// as missing from the header text.
void RunCookieScript(const TScript &AScript)
{
  THtmlCookieJar jar;
  for (const auto &s : AScript.Sets)
    jar.SetCookieFromHeader(QUrl(QString::fromUtf8(s.Url)), QByteArray(s.Line));
  for (const auto &a : AScript.Asks)
    EXPECT_EQ(jar.CookieHeaderFor(QUrl(QString::fromUtf8(a.Url))), QString::fromUtf8(a.Expected))
      << AScript.What << " @ " << a.Url;
}

} // namespace

TEST(CookieJar, StorageAndSendingTable)
{
  TCookieClock clock;
  // In the paths row, /docs/page.html gives d the default path /docs, so d reaches /docs and
  // /docs/sub/a but not /docsx. Path=nonslash falls back to the default, here /. Longer paths go
  // first and equal ones keep the order of storing: x, d, r, y. The value with the control
  // character is split into two literals because \x01b would be read as a single escape.
  const TScript scripts[] = {
    {"host-only by default",
     {{"http://shop.example.com/", "a=1"}},
     {{"http://shop.example.com/x", "a=1"}, {"http://sub.shop.example.com/", ""}, {"http://example.com/", ""}}},
    {"Domain covers sub-domains",
     {{"http://shop.example.com/", "a=1; Domain=.Example.COM"}},
     {{"http://example.com/", "a=1"}, {"http://x.y.example.com/", "a=1"}, {"http://badexample.com/", ""}}},
    {"foreign Domain ignored",
     {{"http://shop.example.com/", "a=1; Domain=other.com"}, {"http://shop.example.com/", "b=2; Domain=hop.example.com"}},
     {{"http://other.com/", ""}, {"http://hop.example.com/", ""}, {"http://shop.example.com/", ""}}},
    {"public suffix Domain ignored",
     {{"http://a.example.co.uk/", "a=1; Domain=co.uk"}, {"http://x.github.io/", "b=2; Domain=github.io"},
      {"http://shop.example.com/", "c=3; Domain=com"}},
     {{"http://b.example.co.uk/", ""}, {"http://y.github.io/", ""}, {"http://other.com/", ""}, {"http://shop.example.com/", ""}}},
    {"IP hosts stay host-only",
     {{"http://192.0.2.7/", "a=1; Domain=192.0.2.7"}, {"http://192.0.2.7/", "b=2; Domain=0.2.7"}},
     {{"http://192.0.2.7/", "a=1"}, {"http://1.192.0.2.7/", ""}}},
    {"Secure only from and to https",
     {{"http://h.example/", "s=1; Secure"}, {"https://h.example/", "t=2; Secure"}},
     {{"http://h.example/", ""}, {"https://h.example/", "t=2"}}},
    {"prefixes",
     {{"https://h.example/", "__Secure-a=1; Secure"}, {"https://h.example/", "__Secure-b=2"},
      {"http://h.example/", "__Secure-c=3; Secure"}, {"https://h.example/", "__Host-d=4; Secure; Path=/"},
      {"https://h.example/", "__Host-e=5; Secure; Path=/x"}, {"https://h.example/", "__Host-f=6; Secure; Path=/; Domain=h.example"}},
     {{"https://h.example/", "__Secure-a=1; __Host-d=4"}}},
    {"paths: default, match and order",
     {{"http://h.example/docs/page.html", "d=1"}, {"http://h.example/", "r=2; Path=/"},
      {"http://h.example/", "x=3; Path=/docs/sub"}, {"http://h.example/", "y=4; Path=nonslash"}},
     {{"http://h.example/docs/sub/a", "x=3; d=1; r=2; y=4"}, {"http://h.example/docsx", "r=2; y=4"},
      {"http://h.example/docs", "d=1; r=2; y=4"}}},
    {"replace keeps order, expiry deletes",
     {{"http://h.example/", "a=1"}, {"http://h.example/", "b=2"}, {"http://h.example/", "a=3"},
      {"http://h.example/", "b=; Max-Age=0"}},
     {{"http://h.example/", "a=3"}}},
    {"Max-Age beats Expires; past Expires never stored",
     {{"http://h.example/", "a=1; Expires=Wed, 01 Jan 2020 00:00:00 GMT; Max-Age=60"},
      {"http://h.example/", "b=2; Expires=Wed, 01 Jan 2020 00:00:00 GMT"},
      {"http://h.example/", "c=3; Expires=Fri, 01 Jan 2100 00:00:00 GMT"}},
     {{"http://h.example/", "a=1; c=3"}}},
    {"malformed pairs",
     {{"http://h.example/", "novalue"}, {"http://h.example/", "=v"}, {"http://h.example/", "  sp  =  v w  ; HttpOnly"},
      {"http://h.example/", "ctl=a\x01" "b"}},
     {{"http://h.example/", "sp=v w"}}},
    {"never for other schemes",
     {{"http://h.example/", "a=1"}, {"file:///tmp/x", "b=2"}},
     {{"file:///tmp/x", ""}, {"data:,x", ""}, {"ftp://h.example/", ""}}},
  };
  for (const auto &s : scripts)
    RunCookieScript(s);
}

TEST(CookieJar, SizeAndCountLimits)
{
  TCookieClock clock;
  THtmlCookieJar jar;
  const QUrl url("http://h.example/");
  // 4096 bytes of name and value are the most; one more is refused.
  EXPECT_TRUE(jar.SetCookieFromHeader(url, "n=" + QByteArray(4095, 'v')));
  // The equals sign does not count: one byte of name and 4095 of value make 4096, and one more
  // byte of value makes 4097.
  EXPECT_FALSE(jar.SetCookieFromHeader(url, "m=" + QByteArray(4096, 'v')));
  // Without this the big cookie n would take one of the 50 places counted next.
  jar.Clear();
  // 50 per domain, oldest out.
  for (int i = 0; i < 55; ++i)
    jar.SetCookieFromHeader(url, "c" + QByteArray::number(i) + "=1");
  // 55 cookies went in, so c0 to c4 are pushed out and c5 is the oldest one left.
  EXPECT_EQ(jar.Count(), 50);
  EXPECT_EQ(jar.Cookies().front().Name, QStringLiteral("c5"));
  // 4000 in all.
  jar.Clear();
  // 81 hosts with 50 cookies each make 4050, which is 50 too many. No host exceeds its own limit
  // of 50, so the total alone decides, and dropping the oldest removes exactly the cookies of d0.
  for (int d = 0; d < 81; ++d)
    for (int i = 0; i < 50; ++i)
      jar.SetCookieFromHeader(QUrl(QStringLiteral("http://d%1.example/").arg(d)), "c" + QByteArray::number(i) + "=1");
  EXPECT_EQ(jar.Count(), 4000);
  EXPECT_EQ(jar.Cookies().front().Domain, QStringLiteral("d1.example"));
  EXPECT_TRUE(jar.CookieHeaderFor(QUrl("http://d0.example/")).isEmpty());
}

// Adds cookies as filled-in fields instead of a header line. The clock is set directly and not
// through TCookieClock, because it has to move during the test.
TEST(CookieJar, AddAsIfSetAndExpiry)
{
  THtmlCookieJar jar;
  SetHtmlUtcClockForTesting([] { return kCookieNow; });
  THtmlCookie c;
  c.Name = "k";
  c.Value = "v";
  c.Domain = ".example.com";
  c.HostOnly = false;
  c.Path = "/";
  c.Persistent = true;
  c.ExpiresUtcMs = kCookieNow + 1000;
  EXPECT_TRUE(jar.AddCookie(QUrl("https://www.example.com/"), c));
  EXPECT_EQ(jar.CookieHeaderFor(QUrl("http://a.example.com/")), QStringLiteral("k=v"));
  // The expiry is still ahead and the URL is the same, so the refusal comes from the domain, a
  // public suffix.
  c.Domain = "com";
  c.Name = "suffix";
  EXPECT_FALSE(jar.AddCookie(QUrl("https://www.example.com/"), c));
  // The clock now equals ExpiresUtcMs: a cookie is no longer sent from the very millisecond of its
  // expiry.
  SetHtmlUtcClockForTesting([] { return kCookieNow + 1000; });
  EXPECT_EQ(jar.CookieHeaderFor(QUrl("http://a.example.com/")), QString());
  SetHtmlUtcClockForTesting({});
}

TEST(CookieJar, CookieDates)
{
  struct TCase {
    const char *Text;
    bool Ok;
    int64_t Value;
  };
  const int64_t d1994 = 784111777000LL;
  // Two-digit years turn at 70: 69 is read as 2069, 70 as 1970 and 94 as 1994. The weekday may be
  // missing and the month may be in lower case, but a time is required, and a day or an hour that
  // does not exist is refused.
  const TCase cases[] = {
    {"Sun, 06 Nov 1994 08:49:37 GMT", true, d1994},
    {"Sunday, 06-Nov-94 08:49:37 GMT", true, d1994},
    {"Sun Nov  6 08:49:37 1994", true, d1994},
    {"6 nov 1994 8:49:37", true, d1994},
    {"Nov-06-1994 08:49:37", true, d1994},
    {"Sun, 06 Nov 1600 08:49:37 GMT", false, 0},
    {"Sun, 31 Feb 2026 08:49:37 GMT", false, 0},
    {"Sun, 06 Nov 1994", false, 0},
    {"Sun, 06 Nov 1994 25:00:00 GMT", false, 0},
    {"06 Nov 69 00:00:00", true, QDateTime(QDate(2069, 11, 6), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()},
    {"06 Nov 70 00:00:00", true, QDateTime(QDate(1970, 11, 6), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()},
  };
  for (const auto &c : cases) {
    int64_t v = 0;
    EXPECT_EQ(TryParseCookieDate(QString::fromLatin1(c.Text), v), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(v, c.Value) << c.Text;
    }
  }
  EXPECT_TRUE(IsPublicSuffixDomain("co.uk"));
  EXPECT_TRUE(IsPublicSuffixDomain("com"));
  EXPECT_FALSE(IsPublicSuffixDomain("example.com"));
}
