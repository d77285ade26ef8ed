// Side by side with outside implementations: Debian curl sends the same request as the loader
// (apart from the user agent) and keeps the same cookies; tough-cookie, data-urls,
// http-cache-semantics and content-disposition (npm) and Python's email.utils agree over tables.
// Where our rules differ on purpose the difference is listed and checked to be real.
#include "html/pipeline/resources/uHtmlViewerBrowserResources.h"
#include "kivResourceTestServer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kivHtml;
using kivResourceTest::RunTool;
using kivResourceTest::TestCa;
using kivResourceTest::TResourceServer;

namespace {

// Takes the first directory of three, the run-time environment variable before the two compiled-in
// paths, whose tools/node_modules has a package.json for all four peers. A directory with three of
// the four is passed over. An empty result means that no candidate qualified, and AskNode turns
// that into a test failure.
QString PeerToolsDir()
{
  for (const QString &dir : {qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR),
                             QString::fromUtf8(KIV_NODE_DIR_FALLBACK)}) {
    // Starts false for an unset variable. An empty dir would otherwise make the check look under
    // /tools at the file system root.
    bool all = !dir.isEmpty();
    for (const char *p : {"tough-cookie", "data-urls", "http-cache-semantics", "content-disposition"})
      all = all && QFile::exists(dir + "/tools/node_modules/" + QLatin1String(p) + "/package.json");
    if (all)
      return dir + "/tools";
  }
  return QString();
}

// Runs peers.mjs with the question as compact JSON on its standard input and parses what it prints
// as one JSON object. Failures are recorded with EXPECT, so the function still returns. Missing
// tools or unreadable output give an empty object, and the callers' ASSERT on the number of
// answers then stops the test before an answer is indexed.
QJsonObject AskNode(const QJsonObject &AQuestion)
{
  const QString tools = PeerToolsDir();
  EXPECT_FALSE(tools.isEmpty()) << "npm peers missing: run scripts/install-deps";
  if (tools.isEmpty())
    return {};
  QByteArray out;
  const int rc = RunTool("node", {QString::fromUtf8(KIV_HTML_RESOURCES_DIR) + "/peers.mjs", tools}, &out,
                         QJsonDocument(AQuestion).toJson(QJsonDocument::Compact));
  EXPECT_EQ(rc, 0) << out.toStdString();
  return QJsonDocument::fromJson(out).object();
}

// Milliseconds are lost in the text: 784111777000 and 784111777999 both give "Sun, 06 Nov 1994
// 08:49:37 GMT". GMT is a quoted literal in the format, so it is true only because the date is
// built in UTC.
QString HttpDateAt(int64_t AMs)
{
  return QDateTime::fromMSecsSinceEpoch(AMs, Qt::UTC).toString(QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
}

// The test server listens on the local machine, which the loader refuses unless AllowPrivateHosts
// is set. The test CA is needed for the https round, whose server certificate no system store
// would know.
std::unique_ptr<THtmlBrowserResourceLoader> PeerLoader()
{
  auto l = std::make_unique<THtmlBrowserResourceLoader>(256, 64 << 20);
  THtmlBrowserLoaderSettings s;
  s.AllowPrivateHosts = true;
  s.CaFileForTesting = TestCa().CaPem;
  l->SetSettings(s);
  return l;
}

// The headers of one logged request without the server's own entries and the user agent.
std::multimap<std::string, std::string> Comparable(const kivResourceTest::TLoggedRequest &AReq)
{
  // A multimap keeps repeated headers, so a header sent twice by one side and once by the other is
  // a mismatch. The order of different names is lost by the sorting, while values under the same
  // name keep their order and are compared in it.
  std::multimap<std::string, std::string> out;
  for (const auto &[n, v] : AReq.Headers) {
    std::string lower = n;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    // The remote_ and local_ entries describe the connection and were not sent by the client. The
    // client's port, for one, differs between two connections and would break the comparison.
    if (lower == "user-agent" || lower.rfind("remote_", 0) == 0 || lower.rfind("local_", 0) == 0)
      continue;
    out.emplace(lower, v);
  }
  return out;
}

} // namespace

// The loader makes its requests first and curl repeats them against the same server, so the log
// holds two equal halves that are compared pair by pair. This is done once over http and once over
// https, each with a new server, loader and cookie file.
TEST(ResourcePeerCurl, SameRequestsAndCookies)
{
  ASSERT_TRUE(TestCa().Ok);
  for (const bool tls : {false, true}) {
    TResourceServer srv(tls);
    // Both Set-Cookie lines go out with the redirect itself, so a client has to take cookies from
    // a 302 response before it asks for the target. Location is relative and has to be resolved
    // against the URL of /set.
    srv.On("/set", [](const httplib::Request &, httplib::Response &r) {
      r.set_header("Set-Cookie", "sid=42; Path=/");
      r.set_header("Set-Cookie", "other=1; Domain=foreign.example");
      r.status = 302;
      r.set_header("Location", "/img.png");
    });
    srv.Static("/img.png", "IMG");
    auto loader = PeerLoader();
    QByteArray b;
    QString f, m;
    ASSERT_TRUE(loader->FetchBytes(srv.Url("/set"), b, f, m, THtmlBrowserResourceKind::hbrkImage, {},
                                   THtmlBrowserFetchPolicy(true)));
    // The query makes this a different URL from the redirect target, so a cached /img.png cannot
    // answer it and a request must reach the server.
    ASSERT_TRUE(loader->FetchBytes(srv.Url("/img.png?again"), b, f, m, THtmlBrowserResourceKind::hbrkImage, {},
                                   THtmlBrowserFetchPolicy(true)));
    const int ours = srv.Total();
    // Three requests: /set, the redirected /img.png and /img.png?again. The count is asserted
    // because the log is split at this index below.
    ASSERT_EQ(ours, 3);
    QTemporaryDir dir;
    const QString jar = dir.filePath("cookies.txt");
    // The two curl runs are separate processes, so the cookie has to pass through the file: -c
    // writes it at the end of the first run and -b reads it in the second. --noproxy keeps proxy
    // settings of the environment out. The three -H headers replace curl's defaults with the
    // values expected from the loader, since Comparable keeps these headers.
    const QStringList common = {"-s", "-o", "/dev/null", "--noproxy", "*", "--cacert", TestCa().CaPem, "-b", jar, "-c", jar,
                                "-H", "Accept: " + DefaultAcceptHeader(THtmlBrowserResourceKind::hbrkImage),
                                "-H", "Accept-Language: de-DE,de;q=0.9,en;q=0.8", "-H", "Accept-Encoding: identity"};
    QByteArray out;
    // -L belongs to this run alone: it makes curl follow the 302, which yields two of its three
    // requests.
    ASSERT_EQ(RunTool("curl", QStringList(common) << "-L" << srv.Url("/set"), &out), 0) << out.toStdString();
    ASSERT_EQ(RunTool("curl", QStringList(common) << srv.Url("/img.png?again"), &out), 0) << out.toStdString();
    const auto log = srv.Log();
    // Entries 0 to 2 are the loader's and 3 to 5 are curl's, so entry i is compared with entry i +
    // 3.
    ASSERT_EQ(int(log.size()), 2 * ours);
    for (int i = 0; i < ours; ++i) {
      EXPECT_EQ(log[i].Method, log[i + ours].Method);
      EXPECT_EQ(log[i].Path, log[i + ours].Path);
      EXPECT_EQ(Comparable(log[i]), Comparable(log[i + ours])) << (tls ? "https " : "http ") << log[i].Path;
    }
    // Both sent the cookie after the redirect, and neither the foreign one.
    EXPECT_EQ(log[1].Headers.find("Cookie")->second, "sid=42");
  }
}

// Each script feeds the same Set-Cookie lines to a new jar here and to the peer, then compares the
// Cookie headers for a list of URLs and, for scripts that should agree, the stored cookies too.
TEST(ResourcePeerNpm, CookiesAgreeWithToughCookie)
{
  // Url is the address whose response carries the Set-Cookie text in Line. Its host, path and
  // scheme decide what the cookie may claim.
  struct TStep {
    const char *Url;
    const char *Line;
  };
  // Sets are applied in order, which matters where a later line replaces or expires an earlier
  // cookie. The Asks follow once the jar is filled.
  struct TScript {
    std::vector<TStep> Sets;
    std::vector<const char *> Asks;
    bool Differs; // a listed difference
  };
  // Several entries are near misses. hop.example.com is a text suffix of shop.example.com but not
  // a parent domain of it, and /docsx starts with /docs but does not lie below it. The cookie d
  // has no Path, so its path comes from /docs/page.html. The cookie a with both Expires in 2020
  // and Max-Age=60 shows which attribute wins. New entries that differ need the flag and a reason.
  const std::vector<TScript> scripts = {
    {{{"http://shop.example.com/", "a=1"}}, {"http://shop.example.com/x", "http://sub.shop.example.com/"}, false},
    {{{"http://shop.example.com/", "a=1; Domain=.Example.COM"}}, {"http://example.com/", "http://x.y.example.com/"}, false},
    {{{"http://shop.example.com/", "a=1; Domain=other.com"}, {"http://shop.example.com/", "b=2; Domain=hop.example.com"}},
     {"http://other.com/", "http://shop.example.com/"}, false},
    {{{"http://a.example.co.uk/", "a=1; Domain=co.uk"}, {"http://shop.example.com/", "c=3; Domain=com"}},
     {"http://b.example.co.uk/", "http://other.com/"}, false},
    {{{"https://h.example/", "t=2; Secure"}, {"https://h.example/", "__Secure-a=1; Secure"},
      {"https://h.example/", "__Secure-b=2"}, {"https://h.example/", "__Host-d=4; Secure; Path=/"},
      {"https://h.example/", "__Host-e=5; Secure; Path=/x"}},
     {"http://h.example/", "https://h.example/"}, false},
    {{{"http://h.example/docs/page.html", "d=1"}, {"http://h.example/", "r=2; Path=/"},
      {"http://h.example/", "x=3; Path=/docs/sub"}, {"http://h.example/", "y=4; Path=nonslash"}},
     {"http://h.example/docs/sub/a", "http://h.example/docsx", "http://h.example/docs"}, false},
    {{{"http://h.example/", "a=1"}, {"http://h.example/", "b=2"}, {"http://h.example/", "a=3"},
      {"http://h.example/", "b=; Max-Age=0"}},
     {"http://h.example/"}, false},
    {{{"http://h.example/", "a=1; Expires=Wed, 01 Jan 2020 00:00:00 GMT; Max-Age=60"},
      {"http://h.example/", "b=2; Expires=Wed, 01 Jan 2020 00:00:00 GMT"},
      {"http://h.example/", "c=3; expires=Fri, 01-Jan-2100 00:00:00 GMT; HttpOnly"}},
     {"http://h.example/"}, false},
    {{{"http://h.example/", "novalue"}, {"http://h.example/", "=v"}, {"http://h.example/", "  sp  =  v w  ; HttpOnly"}},
     {"http://h.example/"}, false},
    {{{"http://192.0.2.7/", "a=1"}}, {"http://192.0.2.7/"}, false},
    // Listed: a Secure cookie set over plain http is dropped here, stored by tough-cookie.
    {{{"http://h.example/", "s=1; Secure"}}, {"https://h.example/"}, true},
    // Listed: the __Secure- prefix needs an https origin here.
    {{{"http://h.example/", "__Secure-p=1; Secure"}}, {"https://h.example/"}, true},
  };
  // Built in the order of scripts, because the answers are matched to their scripts by index
  // alone.
  QJsonArray question;
  for (const auto &s : scripts) {
    QJsonArray sets, asks;
    for (const auto &st : s.Sets)
      sets.append(QJsonObject{{"url", st.Url}, {"line", st.Line}});
    for (const char *a : s.Asks)
      asks.append(a);
    question.append(QJsonObject{{"sets", sets}, {"asks", asks}});
  }
  const QJsonArray answers = AskNode({{"cookies", question}}).value("cookies").toArray();
  ASSERT_EQ(answers.size(), qsizetype(scripts.size()));
  for (size_t i = 0; i < scripts.size(); ++i) {
    THtmlCookieJar jar;
    for (const auto &st : scripts[i].Sets)
      jar.SetCookieFromHeader(QUrl(st.Url), st.Line);
    QStringList ours, theirs;
    for (size_t a = 0; a < scripts[i].Asks.size(); ++a) {
      ours << jar.CookieHeaderFor(QUrl(scripts[i].Asks[a]));
      theirs << answers[i].toObject().value("headers").toArray().at(a).toString();
    }
    // At least one header must differ. If the two sides come to agree, the test fails, so that the
    // list of differences cannot go stale. The stored cookies are not compared for these scripts.
    if (scripts[i].Differs) {
      EXPECT_NE(ours, theirs) << "listed difference no longer differs: " << scripts[i].Sets[0].Line;
      continue;
    }
    EXPECT_EQ(ours, theirs) << scripts[i].Sets[0].Line;
    // The stored cookies match as well.
    QStringList ourStore, theirStore;
    // Writes a cookie as one line of text with flags as 0 or 1. A cookie a=1 for h.example and
    // path / with just HostOnly set reads "a=1 h.example/ host-only=1 secure=0 http-only=0".
    for (const THtmlCookie &c : jar.Cookies())
      ourStore << QStringLiteral("%1=%2 %3%4 host-only=%5 secure=%6 http-only=%7")
                    .arg(c.Name, c.Value, c.Domain, c.Path)
                    .arg(c.HostOnly)
                    .arg(c.Secure)
                    .arg(c.HttpOnly);
    // The format must stay the same as the one above, character for character, since the lines are
    // compared as text.
    for (const QJsonValue &v : answers[i].toObject().value("stored").toArray()) {
      const QJsonObject c = v.toObject();
      theirStore << QStringLiteral("%1=%2 %3%4 host-only=%5 secure=%6 http-only=%7")
                      .arg(c["name"].toString(), c["value"].toString(), c["domain"].toString(), c["path"].toString())
                      .arg(c["hostOnly"].toBool())
                      .arg(c["secure"].toBool())
                      .arg(c["httpOnly"].toBool());
    }
    // The order inside a store is of no interest here. The order in which cookies are sent is
    // already covered by the unsorted header comparison.
    ourStore.sort();
    theirStore.sort();
    EXPECT_EQ(ourStore, theirStore) << scripts[i].Sets[0].Line;
  }
}

// Both tables go to the peers in a single Node run. For input that is refused, agreement means
// that both sides refuse it; the output is compared where both succeed.
TEST(ResourcePeerNpm, DataUrlsAndFileNamesAgree)
{
  struct TData {
    const char *Url;
    bool Differs;
  };
  // The base64 entries cover an upper-case marker, a space inside the data, missing padding, a
  // lone character and a character outside the alphabet. One entry has no comma at all, and one
  // mixes percent escapes with raw UTF-8 bytes.
  const TData dataUrls[] = {
    {"data:,Hello%2C%20World", false},
    {"data:image/png;base64,aGk=", false},
    {"data:image/gif;BASE64,aG k=", false},
    {"data:;base64,aGk", false},
    {"data:text/plain;base64,a", false},
    {"data:text/plain;base64,a$==", false},
    {"data:text/plain", false},
    {"data:text/plain;charset=utf-8,%C3%A4\xC3\xBC", false},
    {"data:image/svg+xml,%3Csvg%3E%3C/svg%3E", false},
    {"DATA:Image/PNG;base64,aGk=", true}, // listed: the MIME type keeps its letter case here
    {"data:text/plain,%zz", true},        // listed: a broken escape fails here, stays literal there
  };
  struct TDisposition {
    const char *Header;
    bool Differs;
  };
  // Covers the extended filename* form alone and beside a plain filename, an escaped quote, a bare
  // token, and a header without a name. The flag marks rows where the result or the name differs.
  const TDisposition dispositions[] = {
    {"attachment; filename*=UTF-8''%E2%82%AC%20rates.pdf", false},
    {"attachment; filename=a.pdf; filename*=UTF-8''b.pdf", false},
    {"attachment; filename=\"a\\\"b.pdf\"", false},
    {"attachment; filename=\"plain name.pdf\"", false},
    {"attachment; filename=token.pdf", false},
    {"inline", false},
    {"attachment; filename=a.pdf; filename=b.pdf", true}, // listed: a repeated parameter gives no name here
    {"attachment; filename*=ISO-8859-1''%E4.pdf; filename=plain.pdf", true}, // listed: only UTF-8 is decoded here
  };
  QJsonArray du, cd;
  for (const auto &d : dataUrls)
    du.append(QString::fromUtf8(d.Url));
  for (const auto &d : dispositions)
    cd.append(QString::fromUtf8(d.Header));
  const QJsonObject answer = AskNode({{"dataUrls", du}, {"dispositions", cd}});
  const QJsonArray dataAnswers = answer.value("dataUrls").toArray();
  ASSERT_EQ(dataAnswers.size(), qsizetype(std::size(dataUrls)));
  for (size_t i = 0; i < std::size(dataUrls); ++i) {
    QByteArray bytes;
    QString mime;
    const bool ok = TryParseDataUrl(QString::fromUtf8(dataUrls[i].Url), bytes, mime, 1 << 20);
    const QJsonObject t = dataAnswers[qsizetype(i)].toObject();
    // Bodies are compared as lower-case hex because they need not be valid text in JSON: aGk=
    // decodes to "hi" and is compared as 6869. With ok false on both sides the rest is skipped.
    const bool same = ok == t["ok"].toBool() && (!ok || (bytes.toHex() == t["hex"].toString().toLatin1() &&
                                                         mime == t["essence"].toString()));
    if (dataUrls[i].Differs) {
      EXPECT_FALSE(same) << "listed difference no longer differs: " << dataUrls[i].Url;
      // Bytes agree where both succeed; only the type's case differs.
      if (ok && t["ok"].toBool()) {
        EXPECT_EQ(bytes.toHex(), t["hex"].toString().toLatin1());
        EXPECT_EQ(mime.toLower(), t["essence"].toString());
      }
    } else {
      EXPECT_TRUE(same) << dataUrls[i].Url << " ours " << ok << " " << bytes.toHex().constData() << " "
                        << mime.toStdString();
    }
  }
  const QJsonArray names = answer.value("dispositions").toArray();
  ASSERT_EQ(names.size(), qsizetype(std::size(dispositions)));
  for (size_t i = 0; i < std::size(dispositions); ++i) {
    QString name;
    const bool ok = TryGetContentDispositionFileName(QString::fromUtf8(dispositions[i].Header), name);
    const QJsonObject t = names[qsizetype(i)].toObject();
    const bool same = ok == t["ok"].toBool() && (!ok || name == t["name"].toString());
    // One check for both kinds of row: an unlisted row must agree and a listed one must not.
    EXPECT_EQ(same, !dispositions[i].Differs) << dispositions[i].Header << " ours " << name.toStdString() << " theirs "
                                               << t["name"].toString().toStdString();
  }
}

// Compares whether a response may be stored and for how many milliseconds it stays fresh. Our
// clock is set to the peer's time for each case, so that both sides judge the response at the same
// moment.
TEST(ResourcePeerNpm, LifetimesAgreeWithHttpCacheSemantics)
{
  // Cut to whole seconds, as HTTP dates carry no milliseconds: 1700000000123 becomes
  // 1700000000000. Otherwise the dates in the headers would be up to 999 ms off from now.
  const int64_t now = QDateTime::currentMSecsSinceEpoch() / 1000 * 1000;
  const int64_t hour = 3600000;
  struct TCase {
    std::vector<std::pair<const char *, QString>> Headers;
    int Status;
    bool Differs;
  };
  // The heuristic lifetime is a tenth of the age of Last-Modified. 240 hours give exactly 24 hours
  // on both sides. 25 seconds give 2.5 seconds, which is rounded to 2 here, and the gap of 500 ms
  // is above the tolerance used below.
  const std::vector<TCase> cases = {
    {{{"cache-control", "max-age=60"}}, 200, false},
    {{{"cache-control", "max-age=60"}, {"age", "100"}}, 200, false},
    {{{"cache-control", "max-age=\"600\""}}, 200, false},
    {{{"cache-control", "no-store, max-age=60"}}, 200, false},
    {{{"cache-control", "no-cache, max-age=600"}}, 200, false},
    {{{"pragma", "no-cache"}, {"expires", HttpDateAt(now + hour)}}, 200, false},
    {{{"expires", HttpDateAt(now + hour)}, {"date", HttpDateAt(now)}, {"age", "10"}}, 200, false},
    {{{"expires", HttpDateAt(now + hour)}}, 200, false},
    {{{"expires", HttpDateAt(now - hour)}, {"date", HttpDateAt(now)}}, 200, false},
    {{{"last-modified", HttpDateAt(now - 240 * hour)}, {"date", HttpDateAt(now)}}, 200, false},
    {{}, 200, false},
    // Listed: the heuristic lifetime is rounded to whole seconds (halves to even) here.
    {{{"last-modified", HttpDateAt(now - 25000)}, {"date", HttpDateAt(now)}}, 200, true},
    // Listed: s-maxage has no effect here.
    {{{"cache-control", "s-maxage=600"}}, 200, true},
    // Listed: lifetimes are capped at ten years here.
    {{{"cache-control", "max-age=999999999999"}}, 200, true},
    // Listed: Vary * is not stored at all here.
    {{{"cache-control", "max-age=60"}, {"vary", "*"}}, 200, true},
  };
  QJsonArray question;
  for (const auto &c : cases) {
    // A JSON object holds one value per name, so a case cannot repeat a header: the later value
    // would replace the earlier one in the question.
    QJsonObject h;
    for (const auto &[n, v] : c.Headers)
      h.insert(n, v);
    question.append(QJsonObject{{"status", c.Status}, {"headers", h}});
  }
  const QJsonArray answers = AskNode({{"caches", question}}).value("caches").toArray();
  ASSERT_EQ(answers.size(), qsizetype(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    THtmlHttpResponseHead head;
    head.StatusCode = cases[i].Status;
    for (const auto &[n, v] : cases[i].Headers)
      head.Headers.append({n, v.toUtf8()});
    THtmlBrowserBinaryResource r;
    r.StatusCode = cases[i].Status;
    // Received at the moment the peer saw the response (Expires without Date counts from then).
    const int64_t theirNow = int64_t(answers[qsizetype(i)].toObject()["now"].toDouble());
    // The clock is shared by the whole process, so it is put back right after the call. Nothing
    // that can leave the test early may come between the two.
    SetHtmlUtcClockForTesting([theirNow] { return theirNow; });
    const bool storable = ApplyResponseCachePolicy(r, head, {}, "*/*", "http://h/x", false);
    SetHtmlUtcClockForTesting({});
    // A response that must be revalidated counts as lifetime 0, which is how the peer reports
    // no-cache even with max-age=600. A FreshUntilUtc before StoredAtUtc also becomes 0 instead of
    // a negative number.
    const int64_t lifetime = r.MustRevalidate ? 0 : std::max<int64_t>(0, r.FreshUntilUtc - r.StoredAtUtc);
    const QJsonObject t = answers[qsizetype(i)].toObject();
    // The lifetime counts only if the response is storable. The 250 ms absorb small time shifts on
    // the peer's side and stay below the 500 ms by which the rounded heuristic case has to differ.
    const bool same = storable == t["storable"].toBool() &&
                      (!storable || std::llabs(lifetime - int64_t(t["ttl"].toDouble())) < 250);
    const std::string what = QJsonDocument(question[qsizetype(i)].toObject()).toJson(QJsonDocument::Compact).toStdString();
    if (cases[i].Differs)
      EXPECT_FALSE(same) << "listed difference no longer differs: " << what;
    else
      EXPECT_TRUE(same) << what << " ours " << storable << "/" << lifetime << " theirs "
                        << t["storable"].toBool() << "/" << int64_t(t["ttl"].toDouble());
  }
}

// Python reads the dates from standard input and prints one line for each, either the seconds
// since 1970 or "none". TryParseHttpDate has to give the same second or fail as well.
TEST(ResourcePeerPython, HttpDatesAgreeWithEmailUtils)
{
  struct TCase {
    const char *Text;
    bool Differs;
  };
  // Covers the three forms of an HTTP date. The asctime form pads a one-digit day with a second
  // space, hence one row for the 6th and one for the 16th. The year 9999 is the last that Python's
  // datetime can hold.
  const TCase cases[] = {
    {"Sun, 06 Nov 1994 08:49:37 GMT", false},
    {"sun, 06 nov 1994 08:49:37 gmt", false},
    {"Thu, 29 Feb 2024 23:59:59 GMT", false},
    {"Sunday, 06-Nov-94 08:49:37 GMT", false},
    {"Sun Nov  6 08:49:37 1994", false},
    {"Sun Nov 16 08:49:37 1994", false},
    {"Fri, 31 Dec 9999 23:59:59 GMT", false},
    {"Sun, 06 Nov 1994 08:49:37 +0000", true}, // listed: numeric zones are no HTTP date
    {"Friday, 01-Jan-76 00:00:00 GMT", true},  // listed: two-digit years follow the 50-year rule here
  };
  // HTTP dates are GMT in every form; Python leaves the asctime form without a zone.
  QByteArray script = "import sys, email.utils, datetime\nfor line in sys.stdin.read().split('\\n'):\n"
                      "    try:\n        d = email.utils.parsedate_to_datetime(line)\n"
                      "        if d.tzinfo is None:\n            d = d.replace(tzinfo=datetime.timezone.utc)\n"
                      "        print(int(d.timestamp()))\n"
                      "    except Exception:\n        print('none')\n";
  QTemporaryDir dir;
  QFile f(dir.filePath("dates.py"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(script);
  // Closing writes out the buffered text. Python would otherwise find an empty or partial script.
  f.close();
  QByteArray in;
  // No newline after the last date: the script splits at newlines, so a final one would add an
  // empty entry, print an extra "none" and break the line count.
  for (const auto &c : cases)
    in += QByteArray(c.Text) + (&c == &cases[std::size(cases) - 1] ? "" : "\n");
  QByteArray out;
  ASSERT_EQ(RunTool("/usr/bin/python3", {f.fileName()}, &out, in), 0) << out.toStdString();
  // trimmed() removes the newline of the last print, which would otherwise leave an empty tenth
  // element for nine cases.
  const QList<QByteArray> lines = out.trimmed().split('\n');
  ASSERT_EQ(lines.size(), qsizetype(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    int64_t ms = 0;
    const bool ok = TryParseHttpDate(QString::fromLatin1(cases[i].Text), ms);
    // The parser gives milliseconds and Python whole seconds: for the first row 784111777000 is
    // compared as 784111777. If our parser refuses the text, Python must have printed "none".
    const bool same = ok ? lines[qsizetype(i)] == QByteArray::number(ms / 1000) : lines[qsizetype(i)] == "none";
    if (cases[i].Differs)
      EXPECT_FALSE(same) << "listed difference no longer differs: " << cases[i].Text;
    else
      EXPECT_TRUE(same) << cases[i].Text << " python " << lines[qsizetype(i)].constData() << " ours " << ms / 1000;
  }
}
