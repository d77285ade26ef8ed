// The loader's cookie store on real files: which cookies are kept, the file's form and limits,
// the store's paths and life cycle, unsafe stores, saving after responses, a writer killed
// mid-save, and Python reading and writing the same file.
#include "html/pipeline/resources/uHtmlViewerBrowserResources.h"
#include "kivResourceTestServer.h"
#include "platform/rtl/Json.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kivHtml;
using kivResourceTest::RunTool;
using kivResourceTest::TestCa;
using kivResourceTest::TResourceServer;

namespace {

// One day in milliseconds, the unit of ExpiresUtcMs.
constexpr int64_t kDay = 86400000LL;

// Makes a loader with no store yet; a test names one through ConfigurePersistentCookies. Private
// hosts must be allowed because the test server listens on 127.0.0.1. The first call in the
// process also builds the test CA, which runs the openssl tool three times.
std::unique_ptr<THtmlBrowserResourceLoader> StoreLoader()
{
  auto l = std::make_unique<THtmlBrowserResourceLoader>(16, 1 << 20);
  THtmlBrowserLoaderSettings s;
  s.AllowPrivateHosts = true;
  s.CaFileForTesting = TestCa().CaPem;
  l->SetSettings(s);
  return l;
}

// Fills the fields directly and so goes past the jar's parser and its checks. That lets a test
// build cookies the jar might refuse, such as one with the domain "...". AExpiresIn counts
// milliseconds from now; zero or a negative value gives an expired cookie.
THtmlCookie Persistent(const QString &AName, const QString &AValue, const QString &ADomain = "shop.example.com",
                       const QString &APath = "/", int64_t AExpiresIn = kDay)
{
  THtmlCookie c;
  c.Name = AName;
  c.Value = AValue;
  c.Domain = ADomain;
  c.Path = APath;
  c.Persistent = true;
  c.ExpiresUtcMs = HtmlUtcNowMs() + AExpiresIn;
  return c;
}

// Sets a cookie as if the root page of AHost had sent it, so a line without Path gets the path /.
// AHttps is needed for Secure cookies, which the jar refuses from http. Returns whether the jar
// took the cookie.
bool Add(THtmlBrowserResourceLoader &ALoader, const QString &AHost, const QByteArray &ALine, bool AHttps = false)
{
  return ALoader.CookieJar().SetCookieFromHeader(QUrl((AHttps ? "https://" : "http://") + AHost + "/"), ALine);
}

// The marker text keeps a file that can't be opened apart from an empty one and shows up readably
// in a failed comparison.
QByteArray ReadAll(const QString &APath)
{
  QFile f(APath);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// ASSERT_TRUE needs a function that returns void, and a failure leaves only this helper, not the
// calling test. The mode is set with chmod after writing because the mode at creation also depends
// on the umask. The default 0600 matters: the loader refuses a store that group or others can
// write.
void WriteAll(const QString &APath, const QByteArray &ABytes, int AMode = 0600)
{
  QFile f(APath);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(ABytes);
  f.close();
  ::chmod(QFile::encodeName(APath).constData(), mode_t(AMode));
}

// Shows whether a save took place: a save that replaces the file gives the path a new inode, while
// a skipped one leaves the number as it was. lstat looks at a link itself, not at its target.
// Returns 0 when there is no file.
ino_t Inode(const QString &APath)
{
  struct stat st {};
  return ::lstat(QFile::encodeName(APath).constData(), &st) == 0 ? st.st_ino : 0;
}

// The mask keeps the permission bits and drops the file type. A missing file gives -1, which no
// real mode equals.
int Mode(const QString &APath)
{
  struct stat st {};
  return ::lstat(QFile::encodeName(APath).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Lists the cookie names in the jar's order, so comparisons also check the order. The cast is
// there to call CookieJar() on a const loader; the jar is only read.
QStringList Names(const THtmlBrowserResourceLoader &ALoader)
{
  QStringList out;
  for (const THtmlCookie &c : const_cast<THtmlBrowserResourceLoader &>(ALoader).CookieJar().Cookies())
    out << c.Name;
  return out;
}

} // namespace

TEST(CookieStore, PersistabilityTable)
{
  // With 4090 bytes of value the name decides: six letters reach 4096 exactly, seven go one over.
  // The row "expires now" uses an offset of 0 and must fail, since the expiry has to lie after the
  // moment of the check.
  const QString value4090(4090, u'v');
  const struct {
    const char *What;
    THtmlCookie Cookie;
    bool Expected;
  } cases[] = {
    {"plain", Persistent("sid", "1"), true},
    {"empty value", Persistent("sid", ""), true},
    {"leading dot domain", Persistent("sid", "1", ".example.com"), true},
    {"expired", Persistent("sid", "1", "shop.example.com", "/", -1), false},
    {"expires now", Persistent("sid", "1", "shop.example.com", "/", 0), false},
    {"empty name", Persistent("", "1"), false},
    {"name with =", Persistent("a=b", "1"), false},
    {"name with ;", Persistent("a;b", "1"), false},
    {"path without slash", Persistent("sid", "1", "shop.example.com", "shop"), false},
    {"empty path", Persistent("sid", "1", "shop.example.com", ""), false},
    {"domain of dots", Persistent("sid", "1", "..."), false},
    {"domain with colon", Persistent("sid", "1", "shop.example.com:80"), false},
    {"domain with slash", Persistent("sid", "1", "shop.example.com/x"), false},
    {"domain with backslash", Persistent("sid", "1", "shop\\example.com"), false},
    {"domain with space", Persistent("sid", "1", "shop example.com"), false},
    {"NUL in value", Persistent("sid", QString("a") + QChar(0) + "b"), false},
    {"CR in name", Persistent("s\rid", "1"), false},
    {"LF in path", Persistent("sid", "1", "shop.example.com", "/a\nb"), false},
    {"name and value 4096 bytes", Persistent("abcdef", value4090), true},
    {"name and value 4097 bytes", Persistent("abcdefg", value4090), false},
    // Three UTF-8 bytes each: 1365 * 3 + 1 = 4096.
    {"multi-byte at 4096", Persistent("a", QString(1365, QChar(0x20AC))), true},
    {"multi-byte at 4098", Persistent("a", QString(1366, QChar(0x20AC))), false},
    {"domain of 1025 bytes", Persistent("sid", "1", QString(1021, u'd') + ".com"), false},
    {"path of 1025 bytes", Persistent("sid", "1", "shop.example.com", "/" + QString(1024, u'p')), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(IsPersistableCookie(c.Cookie), c.Expected) << c.What;
  // Same fields as the row "plain" apart from the flag, so the flag alone causes the refusal.
  THtmlCookie session = Persistent("sid", "1");
  session.Persistent = false;
  EXPECT_FALSE(IsPersistableCookie(session)) << "a session cookie is never stored";

  // The last character takes two UTF-16 units but four UTF-8 bytes, so counting units or coding
  // each half by itself would give a wrong sum. The expected total is 10.
  EXPECT_EQ(Utf8Length(QString::fromUtf16(u"a\u00e4\u20ac\U0001F600")), 1 + 2 + 3 + 4);
  EXPECT_EQ(Utf8Length(QString(QChar(0xD800))), 3) << "a lone surrogate is written as U+FFFD";
  // The limit is 65536, and the second argument says whether empty text is accepted. It does not
  // lift the limit, as the next line shows.
  EXPECT_TRUE(IsValidCookieText(QString(65536, u'x'), false));
  EXPECT_FALSE(IsValidCookieText(QString(65537, u'x'), true));
  EXPECT_TRUE(IsValidCookieText("", true));
  EXPECT_FALSE(IsValidCookieText("", false));
}

TEST(CookieStore, SavedFileIsPrivateAsciiAndLoadsBack)
{
  QTemporaryDir tmp;
  // Neither profile nor kiv exists yet, so the save has to create both folders, and the mode
  // checks below cover both.
  const QString store = tmp.path() + "/profile/kiv/cookies.json";
  // One value with a case for each kind of escape: two-byte and three-byte characters, a surrogate
  // pair, a tab, quotes and a backslash.
  const QString id = QString::fromUtf16(u"gr\u00fc\u00df \u20ac \U0001F600\t\"q\"\\");
  {
    auto l = StoreLoader();
    l->ConfigurePersistentCookies(store);
    ASSERT_TRUE(Add(*l, "shop.example.com", "sid=abc; Max-Age=3600; Path=/; HttpOnly"));
    ASSERT_TRUE(Add(*l, "shop.example.com", "pref=" + id.toUtf8() + "; Max-Age=7200; Domain=example.com; Path=/a",
                    true));
    ASSERT_TRUE(Add(*l, "shop.example.com", "tok=s; Max-Age=600; Secure", true));
    ASSERT_TRUE(Add(*l, "shop.example.com", "session=1")); // no expiry: not stored
    ASSERT_TRUE(l->SavePersistentCookies(false));
  }
  EXPECT_EQ(Mode(store), 0600);
  EXPECT_EQ(Mode(tmp.path() + "/profile/kiv"), 0700);
  EXPECT_EQ(Mode(tmp.path() + "/profile"), 0700);
  const QByteArray bytes = ReadAll(store);
  ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  // Skips the three bytes of the byte-order mark. A byte from 0x80 up fails the check whether char
  // is signed, where it is negative, or unsigned, where it is above 0x7F.
  for (char ch : bytes.mid(3))
    ASSERT_TRUE(ch >= 0x20 && ch < 0x7F) << "every character outside printable ASCII is escaped";
  EXPECT_TRUE(bytes.contains(R"("value":"gr\u00FC\u00DF \u20AC \uD83D\uDE00\u0009\"q\"\\")")) << bytes.toStdString();
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF{\"version\":1,\"cookies\":[{\"name\":\"sid\",\"value\":\"abc\",\"expires\":"));
  EXPECT_TRUE(bytes.contains(R"("domain":"shop.example.com","path":"/","secure":false,"httpOnly":true})"));
  EXPECT_TRUE(bytes.contains(R"("domain":".example.com","path":"/a","secure":false,"httpOnly":false})"))
    << bytes.toStdString();
  EXPECT_FALSE(bytes.contains("session"));
  // Hidden files are listed too, or a leftover temporary file with a leading dot would go
  // unnoticed.
  EXPECT_EQ(QDir(tmp.path() + "/profile/kiv").entryList(QDir::Files | QDir::Hidden), QStringList{"cookies.json"})
    << "no temporary file is left";

  // The store's writer gives exactly the text the shared JSON writer gives for the same tree.
  const QString written = JsonBytesToText(bytes);
  const std::optional<TJson> tree = JsonTryParse(written);
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(QString::fromStdString(JsonToAscii(*tree)), written);

  // A second loader on the same file gets the same cookies back; the session cookie is gone.
  auto l = StoreLoader();
  l->ConfigurePersistentCookies(store);
  const QList<THtmlCookie> back = l->CookieJar().Cookies();
  ASSERT_EQ(back.size(), 3);
  EXPECT_EQ(back[0].Name, "sid");
  // The file has no member for HostOnly. It follows from the domain: shop.example.com without a
  // leading dot is host-only, while .example.com covers sub-domains and is kept in the jar without
  // the dot.
  EXPECT_TRUE(back[0].HostOnly);
  EXPECT_TRUE(back[0].HttpOnly);
  EXPECT_EQ(back[1].Value, id);
  EXPECT_FALSE(back[1].HostOnly);
  EXPECT_EQ(back[1].Domain, "example.com");
  EXPECT_EQ(back[1].Path, "/a");
  EXPECT_TRUE(back[2].Secure);
  // sid belongs to shop.example.com alone, so www receives just pref, whose path /a matches /a/b.
  // In the next check the path is /, so pref stays out and tok goes along because the URL is
  // https.
  EXPECT_EQ(l->CookieJar().CookieHeaderFor(QUrl("http://www.example.com/a/b")), "pref=" + id);
  EXPECT_EQ(l->CookieJar().CookieHeaderFor(QUrl("https://shop.example.com/")), "sid=abc; tok=s");

  // Nothing changed: no write (the atomic replace would give a new inode).
  const ino_t before = Inode(store);
  EXPECT_TRUE(l->SavePersistentCookies(false));
  EXPECT_TRUE(l->SavePersistentCookies(false));
  EXPECT_EQ(Inode(store), before);
  // A change is written once; a forced save writes again.
  ASSERT_TRUE(Add(*l, "shop.example.com", "more=1; Max-Age=60"));
  EXPECT_TRUE(l->SavePersistentCookies(false));
  const ino_t changed = Inode(store);
  EXPECT_NE(changed, before);
  EXPECT_TRUE(l->SavePersistentCookies(false));
  EXPECT_EQ(Inode(store), changed);
  EXPECT_TRUE(l->SavePersistentCookies(true));
  EXPECT_NE(Inode(store), changed);
}

TEST(CookieStore, ExpiryIsLocalDateTimeDays)
{
  // 2026-03-01 12:00:00 UTC in this process's local time as days since 1899-12-30.
  const int64_t utc = 1772366400000LL;
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(utc).toLocalTime();
  // Whole days come from the date and the fraction from the time of day. In a process that runs on
  // UTC this moment is 46082.5: 46082 days and half of the next.
  const double expected = QDate(1899, 12, 30).daysTo(local.date()) + local.time().msecsSinceStartOfDay() / 86400000.0;
  EXPECT_NEAR(CookieExpiryToStoreValue(utc), expected, 1e-9);
  int64_t back = 0;
  ASSERT_TRUE(TryCookieExpiryFromStoreValue(CookieExpiryToStoreValue(utc), back));
  EXPECT_NEAR(double(back), double(utc), 1.0);
  // Not a number, far too large, far too small, and 3,000,000 days, which lies more than 8,000
  // years after 1899.
  for (double bad : {std::nan(""), 1e300, -1e9, 3e6})
    EXPECT_FALSE(TryCookieExpiryFromStoreValue(bad, back)) << bad;
}

TEST(CookieStore, LimitsAndDamagedFiles)
{
  QTemporaryDir tmp;
  const QString store = tmp.path() + "/c.json";
  // 3,301 persistable cookies (50 per host, the jar's limit per domain): the store takes 3,300.
  {
    auto l = StoreLoader();
    l->ConfigurePersistentCookies(store);
    // i / 50 puts 50 cookies on each of h0 to h65 and the last one, c3300, on h66. No host goes
    // over the jar's own limit, so the jar holds the full 3,301.
    for (int i = 0; i < 3301; ++i)
      ASSERT_TRUE(Add(*l, QString("h%1.example.com").arg(i / 50), QString("c%1=v; Max-Age=3600").arg(i).toUtf8()));
    ASSERT_EQ(l->CookieJar().Count(), 3301);
    // The save reports success although one cookie does not fit: the first 3,300 are written and
    // c3300 is left out.
    ASSERT_TRUE(l->SavePersistentCookies(false));
    const QByteArray bytes = ReadAll(store);
    EXPECT_EQ(bytes.count("{\"name\""), 3300);
    const std::optional<TJson> tree = JsonTryParse(bytes);
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(QByteArray::fromStdString(JsonToAscii(*tree)), bytes.mid(3)) << "same text as the shared writer";
    EXPECT_TRUE(bytes.contains("\"c3299\""));
    EXPECT_FALSE(bytes.contains("\"c3300\""));
  }
  // A hand-made file of 3,301 entries loads the first 3,300.
  {
    QByteArray many = "{\"version\":1,\"cookies\":[";
    // The entries have no secure and httpOnly members and still load. Eight decimals of a day are
    // finer than a millisecond.
    for (int i = 0; i < 3301; ++i)
      many += QString("%1{\"name\":\"n%2\",\"value\":\"v\",\"expires\":%3,\"domain\":\"h%4.example.com\",\"path\":\"/\"}")
                .arg(i ? "," : "")
                .arg(i)
                .arg(CookieExpiryToStoreValue(HtmlUtcNowMs() + kDay), 0, 'f', 8)
                .arg(i / 50)
                .toUtf8();
    many += "]}";
    WriteAll(store, many);
    auto l = StoreLoader();
    l->ConfigurePersistentCookies(store);
    EXPECT_EQ(l->CookieJar().Count(), 3300);
  }
  const QByteArray good = "{\"version\":1,\"cookies\":[{\"name\":\"a\",\"value\":\"1\",\"expires\":" +
                          QByteArray::number(CookieExpiryToStoreValue(HtmlUtcNowMs() + kDay), 'f', 8) +
                          ",\"domain\":\"x.example.com\",\"path\":\"/\",\"secure\":false,\"httpOnly\":false}]}";
  // Spaces after the closing brace leave the JSON valid, so the two size rows differ in nothing
  // but length: 1,048,577 bytes here, and one byte less after left().
  const QByteArray padded = good + QByteArray(1048577 - good.size(), ' ');
  // Loads and Cookies are separate results: a sound file whose entries are all unusable loads with
  // success and gives no cookies. In the row "expired entry" the 25 replaced characters are the
  // key with its colon (10), a number with five digits, a point and eight decimals (14), and the
  // comma.
  const struct {
    const char *What;
    QByteArray Bytes;
    bool Loads;
    int Cookies;
  } files[] = {
    {"good", good, true, 1},
    {"with byte-order mark", "\xEF\xBB\xBF" + good, true, 1},
    {"exactly 1 MiB", padded.left(1048576), true, 1},
    {"0 bytes", "", false, 0},
    {"1,048,577 bytes", padded, false, 0},
    {"version 2", QByteArray(good).replace("\"version\":1", "\"version\":2"), false, 0},
    {"version as text", QByteArray(good).replace("\"version\":1", "\"version\":\"1\""), false, 0},
    {"version 1.0", QByteArray(good).replace("\"version\":1", "\"version\":1.0"), true, 1},
    {"no version", QByteArray(good).replace("\"version\":1,", ""), false, 0},
    {"cookies not an array", "{\"version\":1,\"cookies\":{}}", false, 0},
    {"an array", "[1]", false, 0},
    {"broken JSON", good.left(good.size() - 1), false, 0},
    {"member types wrong", "{\"version\":1,\"cookies\":[7,\"x\",{\"name\":5,\"domain\":\"x.example.com\"}]}", true, 0},
    {"expired entry", QByteArray(good).replace(good.mid(good.indexOf("\"expires\":"), 25), "\"expires\":45000.5,"), true, 0},
  };
  for (const auto &f : files) {
    WriteAll(store, f.Bytes);
    auto l = StoreLoader();
    // This cookie would show up in the count if the jar were not emptied, above all for files that
    // fail to load.
    ASSERT_TRUE(Add(*l, "before.example.com", "old=1; Max-Age=60"));
    l->ConfigurePersistentCookies(store); // a new path empties the jar first
    EXPECT_EQ(l->CookieJar().Count(), f.Cookies) << f.What;
    // Configuring has already read the file once. This second load is there for its return value.
    EXPECT_EQ(l->LoadPersistentCookies(), f.Loads) << f.What;
  }
}

TEST(CookieStore, PathsAndLifeCycle)
{
  QTemporaryDir tmp;
  QDir(tmp.path()).mkpath("a");
  const QString store = tmp.path() + "/a/store.json";
  auto l = StoreLoader();
  EXPECT_FALSE(l->SavePersistentCookies(true)) << "no store configured";
  l->ConfigurePersistentCookies(store);
  ASSERT_TRUE(Add(*l, "x.example.com", "k=1; Max-Age=600"));
  // Another spelling of the same path keeps the jar.
  l->ConfigurePersistentCookies("  " + tmp.path() + "/a/../a/./store.json ");
  EXPECT_EQ(l->CookieJar().Count(), 1);
  EXPECT_EQ(l->CookieStoragePath(), QFileInfo(store).absoluteFilePath());
  // Capitals name another file on Linux: another store, and the jar starts empty.
  l->ConfigurePersistentCookies(tmp.path() + "/a/STORE.json");
  EXPECT_EQ(l->CookieJar().Count(), 0);
  ASSERT_TRUE(Add(*l, "x.example.com", "k=2; Max-Age=600"));
  l->ConfigurePersistentCookies(store);
  // Changing the path does not save the jar to the store it leaves, so k=1 is gone. Callers that
  // want to keep such cookies have to save first.
  EXPECT_EQ(Names(*l), QStringList()) << "the first store was never saved";
  // Destruction saves; ClearCookies writes an empty list.
  ASSERT_TRUE(Add(*l, "x.example.com", "kept=1; Max-Age=600"));
  // No explicit save comes before this, so the file can only have come from the destructor.
  l.reset();
  EXPECT_TRUE(ReadAll(store).contains("\"kept\""));
  l = StoreLoader();
  l->ConfigurePersistentCookies(store);
  EXPECT_EQ(Names(*l), QStringList{"kept"});
  l->ClearCookies();
  // Read while the loader is still alive, which shows that ClearCookies writes at once and does
  // not wait for the destructor.
  EXPECT_EQ(ReadAll(store), "\xEF\xBB\xBF{\"version\":1,\"cookies\":[]}");
  // An empty path leaves the store and forgets the cookies.
  ASSERT_TRUE(Add(*l, "x.example.com", "gone=1; Max-Age=600"));
  // A path of blanks counts as empty.
  l->ConfigurePersistentCookies("  ");
  EXPECT_EQ(l->CookieJar().Count(), 0);
  EXPECT_EQ(l->CookieStoragePath(), QString());
  EXPECT_TRUE(DefaultCookieStorePath().endsWith("/browser-cookies.json"));
}

TEST(CookieStore, UnsafeStoresAreNeitherLoadedNorReplaced)
{
  QTemporaryDir tmp;
  const QByteArray good = "{\"version\":1,\"cookies\":[{\"name\":\"a\",\"value\":\"1\",\"expires\":" +
                          QByteArray::number(CookieExpiryToStoreValue(HtmlUtcNowMs() + kDay), 'f', 8) +
                          ",\"domain\":\"x.example.com\",\"path\":\"/\"}]}";
  // A store that is a symbolic link: not read, and the link's target is not written through.
  const QString target = tmp.path() + "/elsewhere.json";
  // The target has valid content and mode 0600, so the link itself is the only reason to refuse
  // it.
  WriteAll(target, good);
  const QString link = tmp.path() + "/link.json";
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
  {
    auto l = StoreLoader();
    l->ConfigurePersistentCookies(link);
    EXPECT_EQ(l->CookieJar().Count(), 0);
    EXPECT_FALSE(l->LoadPersistentCookies());
    ASSERT_TRUE(Add(*l, "x.example.com", "b=2; Max-Age=600"));
    EXPECT_FALSE(l->SavePersistentCookies(true));
  }
  // Checked after the loader is gone, so the save in its destructor is covered as well as the
  // forced one.
  EXPECT_EQ(ReadAll(target), good);
  EXPECT_TRUE(QFileInfo(link).isSymLink());

  // Writable by group or others: not loaded, not replaced.
  for (int mode : {0622, 0660, 0666}) {
    // Base 8 puts the mode into the file name as it is usually written, for example open622.json.
    const QString open = tmp.path() + QString("/open%1.json").arg(mode, 0, 8);
    WriteAll(open, good, mode);
    auto l = StoreLoader();
    l->ConfigurePersistentCookies(open);
    EXPECT_EQ(l->CookieJar().Count(), 0) << mode;
    ASSERT_TRUE(Add(*l, "x.example.com", "b=2; Max-Age=600"));
    EXPECT_FALSE(l->SavePersistentCookies(true)) << mode;
    EXPECT_EQ(ReadAll(open), good);
  }
  // A directory, a FIFO: not loaded.
  QDir(tmp.path()).mkdir("dir.json");
  ASSERT_EQ(::mkfifo(QFile::encodeName(tmp.path() + "/fifo.json").constData(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer comes, so a loader that opened it
  // like a plain file could hang the test here.
  for (const char *name : {"/dir.json", "/fifo.json"}) {
    auto l = StoreLoader();
    l->ConfigurePersistentCookies(tmp.path() + name);
    EXPECT_FALSE(l->LoadPersistentCookies()) << name;
  }
  // A folder others may write: no store is written into it.
  QDir(tmp.path()).mkdir("shared");
  ::chmod(QFile::encodeName(tmp.path() + "/shared").constData(), 0777);
  {
    auto l = StoreLoader();
    l->ConfigurePersistentCookies(tmp.path() + "/shared/c.json");
    ASSERT_TRUE(Add(*l, "x.example.com", "b=2; Max-Age=600"));
    EXPECT_FALSE(l->SavePersistentCookies(true));
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + "/shared/c.json"));
  }
  // Domains in the file pass the jar's rules: a public suffix, an address-like trick and a
  // __Host- cookie with a domain are left out, the rest loads.
  const QString expires = QString::number(CookieExpiryToStoreValue(HtmlUtcNowMs() + kDay), 'f', 8);
  QString mixed = "{\"version\":1,\"cookies\":[";
  // The entries share the path / and secure set to true, so the name and the domain decide.
  // __Host-h meets the other conditions of its prefix and fails because its leading dot makes it a
  // domain cookie. ok2 has the same domain under a plain name and loads.
  const char *entries[][2] = {{"ok", "x.example.com"}, {"suffix", ".com"}, {"userinfo", "evil.com@x.example.com"},
                              {"__Host-h", ".example.com"}, {"ok2", ".example.com"}};
  for (size_t i = 0; i < std::size(entries); ++i)
    mixed += QString("%1{\"name\":\"%2\",\"value\":\"v\",\"expires\":%3,\"domain\":\"%4\",\"path\":\"/\",\"secure\":true}")
               .arg(i ? "," : "", entries[i][0], expires, entries[i][1]);
  mixed += "]}";
  WriteAll(tmp.path() + "/mixed.json", mixed.toUtf8());
  auto l = StoreLoader();
  l->ConfigurePersistentCookies(tmp.path() + "/mixed.json");
  EXPECT_EQ(Names(*l), (QStringList{"ok", "ok2"}));
}

TEST(CookieStore, ResponsesThatSetCookiesSaveTheStore)
{
  TResourceServer srv;
  srv.On("/set", [](const httplib::Request &, httplib::Response &r) {
    r.set_header("Set-Cookie", "hop=2; Max-Age=600");
    r.set_content("PNG", "image/png");
  });
  // The redirect sets hop=1 and its target sets hop=2 under the same name, domain and path. The
  // store must end up with 2, the value of the later response.
  srv.On("/first", [&](const httplib::Request &, httplib::Response &r) {
    r.status = 302;
    r.set_header("Set-Cookie", "hop=1; Max-Age=600");
    r.set_header("Location", "/set");
  });
  // no-store keeps the response out of the cache, so the second fetch of this path gets a real
  // response again.
  srv.Static("/plain.png", "PNG", {{"Cache-Control", "no-store"}});
  QTemporaryDir tmp;
  const QString store = tmp.path() + "/s.json";
  auto l = StoreLoader();
  l->ConfigurePersistentCookies(store);
  EXPECT_FALSE(QFileInfo::exists(store)) << "configuring alone writes nothing";
  QByteArray bytes;
  QString finalUrl, mime;
  ASSERT_TRUE(l->FetchBytes(srv.Url("/plain.png"), bytes, finalUrl, mime, THtmlBrowserResourceKind::hbrkImage,
                            QString(), THtmlBrowserFetchPolicy(true)));
  EXPECT_FALSE(QFileInfo::exists(store)) << "a response without cookies never touches the store";
  ASSERT_TRUE(l->FetchBytes(srv.Url("/first"), bytes, finalUrl, mime, THtmlBrowserResourceKind::hbrkImage, QString(),
                            THtmlBrowserFetchPolicy(true)));
  // The test never calls SavePersistentCookies: the fetch itself has written the store.
  EXPECT_TRUE(ReadAll(store).contains("\"name\":\"hop\",\"value\":\"2\""));
  const ino_t saved = Inode(store);
  ASSERT_TRUE(l->FetchBytes(srv.Url("/plain.png"), bytes, finalUrl, mime, THtmlBrowserResourceKind::hbrkImage,
                            QString(), THtmlBrowserFetchPolicy(true)));
  EXPECT_EQ(Inode(store), saved);
}

// A writer killed at any moment leaves the old store or the new one, whole.
TEST(CookieStore, WriterKilledMidSaveLeavesAWholeStore)
{
  QTemporaryDir tmp;
  const QString store = tmp.path() + "/k.json";
  {
    auto l = StoreLoader();
    l->ConfigurePersistentCookies(store);
    // 200 characters in each of 3,000 values give more than 600,000 bytes to write, so a save
    // takes long enough for the kill to fall into it. The count stays below the store's limit of
    // 3,300.
    for (int i = 0; i < 3000; ++i)
      ASSERT_TRUE(Add(*l, QString("h%1.example.com").arg(i / 50), QString("c%1=%2; Max-Age=3600").arg(i).arg(QString(200, u'v')).toUtf8()));
    ASSERT_TRUE(l->SavePersistentCookies(true));
  }
  // The wait grows by 17 ms a round, from 30 ms to 217 ms, so the kill falls at different points
  // of the child's work.
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto l = StoreLoader();
      l->ConfigurePersistentCookies(store);
      // The new value of w changes the jar on each pass, so the unforced save has something to
      // write. The loop never ends and SIGKILL runs no destructors, so the child can't remove the
      // temporary folder it shares with the parent.
      for (int i = 0;; ++i) {
        Add(*l, "w.example.com", QString("w=%1; Max-Age=3600").arg(i).toUtf8());
        l->SavePersistentCookies(false);
      }
    }
    ::usleep(useconds_t(30000 + round * 17000));
    ::kill(child, SIGKILL);
    // Waiting for the child makes sure that it is gone before the store is read, and leaves no
    // zombie behind.
    int status = 0;
    ::waitpid(child, &status, 0);
    auto l = StoreLoader();
    l->ConfigurePersistentCookies(store);
    ASSERT_TRUE(l->LoadPersistentCookies()) << "round " << round;
    // 3,000 if no save with w was completed, otherwise 3,001.
    EXPECT_GE(l->CookieJar().Count(), 3000) << "round " << round;
  }
}

TEST(ResourcePeerPython, CookieStoreReadsBackBothWays)
{
  QTemporaryDir tmp;
  const QString store = tmp.path() + "/p/c.json";
  // Covers a two-byte character, a surrogate pair and a tab, so Python has to decode the store's
  // own escapes.
  const QString value = QString::fromUtf16(u"\u00e4\U0001F600\tx");
  {
    auto l = StoreLoader();
    l->ConfigurePersistentCookies(store);
    ASSERT_TRUE(Add(*l, "shop.example.com", "a=" + value.toUtf8() + "; Max-Age=3600; HttpOnly"));
    ASSERT_TRUE(Add(*l, "shop.example.com", "b=; Max-Age=3600; Domain=example.com; Secure", true));
    ASSERT_TRUE(l->SavePersistentCookies(false));
  }
  // Python reads the file: members, their order and types, escapes, the modes.
  const QString script = R"(
import json, os, stat, sys
path = sys.argv[1]
with open(path, encoding="utf-8-sig") as f:
    d = json.load(f)
out = [list(d.keys()), d["version"]]
for c in d["cookies"]:
    out.append([list(c.keys()), [type(v).__name__ for v in c.values()], c["name"], c["value"], c["domain"],
                c["secure"], c["httpOnly"]])
out.append(oct(stat.S_IMODE(os.stat(path).st_mode)))
out.append(oct(stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode)))
print(json.dumps(out, ensure_ascii=True))
# And writes one with edge values for the loader to read.
import datetime
exp = (datetime.datetime.now() + datetime.timedelta(days=2) - datetime.datetime(1899, 12, 30)).total_seconds() / 86400
edge = {"version": 1, "cookies": [
  {"name": "e1", "value": "\u00fc\U0001F600", "expires": exp, "domain": ".example.com", "path": "/p", "secure": True,
   "httpOnly": True},
  {"name": "e2", "value": "", "expires": exp, "domain": "  x.example.com ", "path": "/"},
  {"name": "e3", "value": "v", "expires": None, "domain": "x.example.com", "path": "/"}]}
w = os.path.join(os.path.dirname(path), "py.json")
with open(w, "w", encoding="utf-8-sig") as f:
    json.dump(edge, f, ensure_ascii=False, indent=2)
os.chmod(w, 0o600)
)";
  QByteArray out;
  // Arguments after the script text reach Python from sys.argv[1] on. If the script fails, RunTool
  // adds its error output to out, and the message shows it.
  ASSERT_EQ(RunTool("/usr/bin/python3", {"-c", script, store}, &out), 0) << out.toStdString();
  // These escapes are Python's, with lower-case digits and \t for the tab, so they differ from the
  // text in the store although the value is the same. The type float shows that the expiry was
  // written with a fraction.
  const QByteArray expected =
    R"([["version", "cookies"], 1, [["name", "value", "expires", "domain", "path", "secure", "httpOnly"], )"
    R"(["str", "str", "float", "str", "str", "bool", "bool"], "a", "\u00e4\ud83d\ude00\tx", "shop.example.com", )"
    R"(false, true], [["name", "value", "expires", "domain", "path", "secure", "httpOnly"], )"
    R"(["str", "str", "float", "str", "str", "bool", "bool"], "b", "", ".example.com", true, false], "0o600", "0o700"])";
  EXPECT_EQ(out.trimmed(), expected);

  auto l = StoreLoader();
  l->ConfigurePersistentCookies(tmp.path() + "/p/py.json");
  const QList<THtmlCookie> back = l->CookieJar().Cookies();
  // e3 is left out because its expiry is null. Indented JSON and characters that are not escaped
  // are accepted.
  ASSERT_EQ(back.size(), 2);
  EXPECT_EQ(back[0].Name, "e1");
  EXPECT_EQ(back[0].Value, QString::fromUtf16(u"\u00fc\U0001F600"));
  EXPECT_FALSE(back[0].HostOnly);
  EXPECT_TRUE(back[0].Secure && back[0].HttpOnly);
  EXPECT_EQ(back[0].Path, "/p");
  // A minute of slack covers the time between Python taking its clock and this check.
  EXPECT_NEAR(double(back[0].ExpiresUtcMs - HtmlUtcNowMs()), 2.0 * kDay, 60000.0);
  EXPECT_EQ(back[1].Name, "e2");
  // The blanks around the domain of e2 are trimmed, and without a leading dot it is host-only.
  EXPECT_TRUE(back[1].HostOnly);
  EXPECT_EQ(back[1].Domain, "x.example.com");
}
