// Freshness rules, HTTP dates and Vary signatures as tables against a fixed UTC clock.
#include "html/pipeline/resources/uHtmlViewerHttpCache.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace kivHtml;

namespace {

// 2026-03-01 12:00:00 UTC.
constexpr int64_t kNow = 1772366400000LL;

} // namespace

// Pins the clock that the cache code reads, so expected times can be exact sums on kNow. A test
// may install a later clock midway; TearDown runs even after a failed ASSERT and removes the
// override, so it does not reach other tests.
class HttpCache : public ::testing::Test {
protected:
  void SetUp() override { SetHtmlUtcClockForTesting([] { return kNow; }); }
  void TearDown() override { SetHtmlUtcClockForTesting({}); }
};

namespace {

// The text carries whole seconds, so milliseconds in the argument are lost; the table values are
// multiples of 1000 to compare exactly. GMT is quoted as literal text, which is true only because
// the time is built in UTC.
QString HttpDate(int64_t AMs)
{
  return QDateTime::fromMSecsSinceEpoch(AMs, Qt::UTC).toString(QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
}

// Builds a response head with status 200. A null value leaves its header out altogether, so {} in
// a table means "not sent", which differs from a header with empty text.
THtmlHttpResponseHead Head(std::initializer_list<std::pair<const char *, QString>> AHeaders)
{
  THtmlHttpResponseHead h;
  h.StatusCode = 200;
  for (const auto &[n, v] : AHeaders)
    if (!v.isNull())
      h.Headers.append({QByteArray(n), v.toUtf8()});
  return h;
}

} // namespace

// Lifetime comes from max-age, else from Expires minus Date, else from a tenth of the time since
// Last-Modified. Age is then subtracted, and the result counts from receipt and never ends before
// it: max-age 60 with Age 100 gives kNow itself.
TEST_F(HttpCache, LifetimeTable)
{
  const int64_t hour = 3600000;
  struct TCase {
    const char *What;
    QString CacheControl, Pragma, Expires, Date, LastModified, Age, Vary;
    int Status;
    // Expected return value. The refused rows still expect a computed FreshUntil, so the fields
    // are filled even when the response may not be stored.
    bool Storable;
    bool MustRevalidate;
    int64_t FreshUntil; // absolute, when not MustRevalidate
  };
  // Some rows traced: the cap of 315360000 seconds is 3650 days. Expires at four hours ago and
  // Date at five hours ago give one hour, less Age 10, so 3590 seconds from now. A Last-Modified
  // 25 seconds back gives 2.5 seconds, which rounds to the even 2.
  const TCase cases[] = {
    {"max-age minus age is 0", "max-age=60", {}, {}, {}, {}, "100", {}, 200, true, false, kNow},
    {"quoted max-age", "max-age=\"60\"", {}, {}, {}, {}, {}, {}, 200, true, false, kNow + 60000},
    {"max-age=abc falls to Expires", "max-age=abc", {}, HttpDate(kNow + hour), HttpDate(kNow), {}, {}, {}, 200, true, false, kNow + hour},
    {"max-age=-5 falls to Expires", "max-age=-5", {}, HttpDate(kNow + hour), HttpDate(kNow), {}, {}, {}, 200, true, false, kNow + hour},
    {"huge max-age capped", "max-age=999999999999", {}, {}, {}, {}, {}, {}, 200, true, false, kNow + 315360000LL * 1000},
    {"no-store", "no-store, max-age=60", {}, {}, {}, {}, {}, {}, 200, false, false, kNow + 60000},
    {"Vary *", "max-age=60", {}, {}, {}, {}, {}, "Accept, *", 200, false, false, kNow + 60000},
    {"Pragma alone", {}, "No-Cache", HttpDate(kNow + hour), {}, {}, {}, {}, 200, true, true, 0},
    {"Pragma ignored beside Cache-Control", "public", "no-cache", HttpDate(kNow + hour), HttpDate(kNow), {}, {}, {}, 200, true, false, kNow + hour},
    {"no-cache wins over max-age", "no-cache, max-age=600", {}, {}, {}, {}, {}, {}, 200, true, true, 0},
    // Expires one hour after Date, Age 10: from receipt, not from Date.
    {"Expires minus Date minus Age", {}, {}, HttpDate(kNow - 5 * hour + hour), HttpDate(kNow - 5 * hour), {}, "10", {}, 200, true, false, kNow + hour - 10000},
    {"Expires without Date", {}, {}, HttpDate(kNow + hour), {}, {}, "10", {}, 200, true, false, kNow + hour - 10000},
    {"Expires in the past", {}, {}, HttpDate(kNow - hour), HttpDate(kNow), {}, {}, {}, 200, true, false, kNow},
    {"heuristic 10 %", {}, {}, {}, HttpDate(kNow), HttpDate(kNow - 240 * hour), {}, {}, 200, true, false, kNow + 24 * hour},
    {"heuristic from receipt without Date", {}, {}, {}, {}, HttpDate(kNow - 240 * hour), {}, {}, 203, true, false, kNow + 24 * hour},
    {"heuristic halves to even", {}, {}, {}, HttpDate(kNow), HttpDate(kNow - 25000), {}, {}, 206, true, false, kNow + 2000},
    {"heuristic blocked by must-revalidate", "must-revalidate", {}, {}, HttpDate(kNow), HttpDate(kNow - 240 * hour), {}, {}, 200, true, true, 0},
    {"heuristic only for 200, 203, 206", {}, {}, {}, HttpDate(kNow), HttpDate(kNow - 240 * hour), {}, {}, 201, true, true, 0},
    {"unreadable Age counts 0", "max-age=60", {}, {}, {}, {}, "soon", {}, 200, true, false, kNow + 60000},
    {"negative Age counts 0", "max-age=60", {}, {}, {}, {}, "-7", {}, 200, true, false, kNow + 60000},
    {"nothing known", {}, {}, {}, {}, {}, {}, {}, 200, true, true, 0},
  };
  for (const auto &c : cases) {
    THtmlBrowserBinaryResource r;
    // The status that allows the heuristic is the resource's, not the head's: Head() says 200 in
    // every row, yet the 201 row must come out without a lifetime.
    r.StatusCode = c.Status;
    auto head = Head({{"Cache-Control", c.CacheControl}, {"Pragma", c.Pragma}, {"Expires", c.Expires},
                      {"Date", c.Date}, {"Last-Modified", c.LastModified}, {"Age", c.Age}, {"Vary", c.Vary}});
    // The last argument is false for a full response and true when a 304 is merged into a stored
    // one.
    EXPECT_EQ(ApplyResponseCachePolicy(r, head, "c=1", "*/*", "http://h/x", false), c.Storable) << c.What;
    EXPECT_EQ(r.MustRevalidate, c.MustRevalidate) << c.What;
    EXPECT_EQ(r.StoredAtUtc, kNow) << c.What;
    // When revalidation is required there is no expiry to compare, and the field must be 0.
    if (!c.MustRevalidate)
      EXPECT_EQ(r.FreshUntilUtc, c.FreshUntil) << c.What;
    else
      EXPECT_EQ(r.FreshUntilUtc, 0) << c.What;
  }
}

// Runs one resource through a full response, a 304 and another full response. The merge keeps what
// the 304 leaves out; a full response replaces everything.
TEST_F(HttpCache, MergeOf304KeepsStoredHeadersAndRecomputes)
{
  THtmlBrowserBinaryResource r;
  r.StatusCode = 200;
  ASSERT_TRUE(ApplyResponseCachePolicy(r,
                                       Head({{"ETag", "\"v1\""}, {"Last-Modified", HttpDate(kNow - 100 * 3600000LL)},
                                             {"Content-Disposition", "inline"}}),
                                       {}, "*/*", "http://h/x", false));
  // Without a Date the age of the document counts from receipt: a tenth of 100 hours is 10 hours,
  // or 36000000 ms.
  EXPECT_EQ(r.FreshUntilUtc, kNow + 36000000);
  // The 304 repeats nothing: the stored validators stay and the heuristic applies again,
  // counted from the new receipt.
  SetHtmlUtcClockForTesting([] { return kNow + 1000; });
  THtmlHttpResponseHead notModified = Head({});
  // Only the head gets 304. The resource keeps its 200, which the heuristic needs in order to
  // apply again.
  notModified.StatusCode = 304;
  ASSERT_TRUE(ApplyResponseCachePolicy(r, notModified, {}, "*/*", "http://h/x", true));
  EXPECT_EQ(r.ETag, QStringLiteral("\"v1\""));
  EXPECT_EQ(r.ContentDisposition, QStringLiteral("inline"));
  // (100 h + 1 s) / 10 rounds to 36000 s.
  EXPECT_EQ(r.FreshUntilUtc, kNow + 1000 + 36000000);
  // A full response without them empties the fields.
  ApplyResponseCachePolicy(r, Head({}), {}, "*/*", "http://h/x", false);
  EXPECT_TRUE(r.ETag.isEmpty());
  // Last-Modified went with the other fields, so no lifetime can be derived any more.
  EXPECT_TRUE(r.MustRevalidate);
}

TEST_F(HttpCache, FreshnessFollowsTheClock)
{
  THtmlBrowserBinaryResource r;
  r.StatusCode = 200;
  ApplyResponseCachePolicy(r, Head({{"Cache-Control", "max-age=10"}}), {}, "*/*", "u", false);
  EXPECT_TRUE(IsCachedResourceFresh(r));
  // Exactly at the expiry moment, kNow plus 10 seconds, the entry already counts as stale.
  SetHtmlUtcClockForTesting([] { return kNow + 10000; });
  EXPECT_FALSE(IsCachedResourceFresh(r));
  // The flag overrides the clock: the same expired entry is fresh again.
  r.IsLocal = true;
  EXPECT_TRUE(IsCachedResourceFresh(r));
}

TEST_F(HttpCache, DirectiveReading)
{
  int64_t s = -1;
  EXPECT_TRUE(HasCacheDirective("Public, No-Store", "no-store"));
  EXPECT_TRUE(HasCacheDirective("max-age = 5", "MAX-AGE"));
  EXPECT_FALSE(HasCacheDirective("", "no-store"));
  // Names are compared whole, not by prefix, though without regard to case.
  EXPECT_FALSE(HasCacheDirective("no-storex", "no-store"));
  // The value may be quoted and have spaces around the equals sign. Of two matching directives the
  // first one counts, so 42 and not 7.
  EXPECT_TRUE(TryGetCacheDirectiveSeconds("a, MAX-AGE = \"42\" , max-age=7", "max-age", s));
  EXPECT_EQ(s, 42);
  EXPECT_FALSE(TryGetCacheDirectiveSeconds("max-age=abc, max-age=5", "max-age", s)); // first match decides
  // Failure resets the output, so the 42 read before does not linger.
  EXPECT_EQ(s, 0);
  EXPECT_FALSE(TryGetCacheDirectiveSeconds("max-age", "max-age", s));
  // Twenty digits exceed 64 bits and make the value unreadable. That differs from 999999999999 in
  // the lifetime table, which can be read and is then capped.
  EXPECT_FALSE(TryGetCacheDirectiveSeconds("max-age=99999999999999999999", "max-age", s));
  EXPECT_FALSE(TryGetCacheDirectiveSeconds("max-age=\"", "max-age", s));
}

// Three notations are accepted: the usual one, the one with dashes and a two-digit year, and the
// one with the year last, where a one-digit day is padded with a space. Real calendar dates and
// times are required, and the first two must end in GMT.
TEST_F(HttpCache, HttpDateTable)
{
  const auto utc = [](int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toMSecsSinceEpoch();
  };
  struct TCase {
    const char *Text;
    bool Ok;
    int64_t Value;
  };
  // Two-digit years, seen from 2026: 76 lies 50 years ahead and stays 2076, while 77 would lie 51
  // ahead and therefore means 1977.
  const TCase cases[] = {
    {"Sun, 06 Nov 1994 08:49:37 GMT", true, utc(1994, 11, 6, 8, 49, 37)},
    {"sun, 06 nov 1994 08:49:37 gmt", true, utc(1994, 11, 6, 8, 49, 37)},
    {"  Mon, 06 Nov 1994 08:49:37 GMT  ", true, utc(1994, 11, 6, 8, 49, 37)}, // weekday not compared
    {"Sunday, 06-Nov-94 08:49:37 GMT", true, utc(1994, 11, 6, 8, 49, 37)},
    {"Friday, 01-Jan-76 00:00:00 GMT", true, utc(2076, 1, 1, 0, 0, 0)},
    {"Friday, 01-Jan-77 00:00:00 GMT", true, utc(1977, 1, 1, 0, 0, 0)},
    {"Sun Nov  6 08:49:37 1994", true, utc(1994, 11, 6, 8, 49, 37)},
    {"Sun Nov 16 08:49:37 1994", true, utc(1994, 11, 16, 8, 49, 37)},
    {"Sun, 31 Feb 2026 10:00:00 GMT", false, 0},
    {"Sun, 06 Nov 1994 08:49:37 +0000", false, 0},
    {"06 Nov 1994 08:49:37 GMT", false, 0},
    {"1994-11-06T08:49:37Z", false, 0},
    {"Sun, 06 Nov 1994 24:00:00 GMT", false, 0},
    {"Sun, 06 Xyz 1994 08:49:37 GMT", false, 0},
    {"Sun, 29 Feb 2024 08:49:37 GMT", true, utc(2024, 2, 29, 8, 49, 37)},
    {"Sun, 06 Nov 0000 08:49:37 GMT", false, 0},
    {"", false, 0},
  };
  for (const auto &c : cases) {
    // Any non-zero start will do; failing rows expect it to be overwritten with 0.
    int64_t v = 123;
    EXPECT_EQ(TryParseHttpDate(QString::fromLatin1(c.Text), v), c.Ok) << c.Text;
    EXPECT_EQ(v, c.Value) << c.Text;
  }
  EXPECT_EQ(HttpMonthNumber("dEc"), 12);
  // Only the three-letter form matches; 0 stands for no month.
  EXPECT_EQ(HttpMonthNumber("December"), 0);
}

// A signature has one line per header named in Vary, with name and value each preceded by its
// length, so that different pairs cannot run together into the same text. Names are lowercased,
// empty entries are skipped, and a header without a known value is written with length 0.
TEST_F(HttpCache, VarySignatures)
{
  EXPECT_EQ(BuildVarySignature("", "c=1", "*/*"), QString());
  EXPECT_EQ(BuildVarySignature(" Accept , ,Cookie,X-Other", "c=1", "a/b"),
            QStringLiteral("6:accept=3:a/b\n6:cookie=3:c=1\n7:x-other=0:\n"));
  // Cookie and Accept differ between the two calls but are not named in Vary, so they must not
  // influence the result.
  EXPECT_EQ(BuildVarySignature("Accept-Encoding", "c=1", "x"), BuildVarySignature("accept-encoding", "c=2", "y"));
  // The names keep the order of the header, so the same set in another order gives a different
  // signature.
  EXPECT_NE(BuildVarySignature("User-Agent, Accept", {}, "*/*"), BuildVarySignature("accept, user-agent", {}, "*/*"));
  // This value comes from the builder itself, not from an argument.
  EXPECT_EQ(BuildVarySignature("user-agent", {}, {}), QStringLiteral("10:user-agent=14:kivBrowser/1.0\n"));
}
