// The disk image cache: inactive without a folder, entries with side files checked on every
// lookup (size, URL, version, age), the 32 MiB ceiling, folder and file modes, and the daily
// cleanup on a test clock. Python's hashlib and json read what the cache wrote.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/stat.h>
#include <utime.h>

#include "html/viewer/uHtmlViewerPersistentImageCache.h"

using namespace kivHtml;

namespace {

// The tests share process-wide cache settings through free functions, so each test starts with no
// folder set and opts in by calling SetHtmlPersistentImageCacheDirectory itself. The members are
// public because the damage lambdas in the broken-entry table reach them through a reference to
// this base class.
class PersistentImageCache : public ::testing::Test {
public:
  void SetUp() override
  {
    // The clock needs a value before it is installed, as FNowMs starts at 0, which would be 1970.
    SetNow(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC));
    SetHtmlPersistentImageCacheClock([this] { return Now(); });
    FCacheDir = FRoot.path() + QStringLiteral("/cache/images");
  }
  // The order matters: the shut-down stops the cleanup thread, which reads the time through the
  // lambda that captured this fixture, and only then is that clock removed. The shut-down must
  // also cope with a test that set no folder or has already finalized.
  void TearDown() override
  {
    FinalizeHtmlPersistentImageCache();
    SetHtmlPersistentImageCacheClock(nullptr);
  }
  // The data file and the side file of one entry share the key and differ only in the extension.
  QString Path(const QString &AUrl, const char *AExt) const
  {
    return FCacheDir + u'/' + PersistentImageEntryKey(AUrl) + QString::fromLatin1(AExt);
  }
  static mode_t Mode(const QString &APath)
  {
    // The zeroed struct makes a missing file report mode 0, which fails a comparison with 0600 or
    // 0700. lstat looks at a link itself and not at its target.
    struct stat st {};
    ::lstat(QFile::encodeName(APath).constData(), &st);
    return st.st_mode & 07777;
  }
  // A failed assertion leaves only this helper; the calling test runs on with the failure
  // recorded. The bytes reach the disk when the QFile closes at the end of the scope.
  static void WriteFile(const QString &APath, const QByteArray &ABytes)
  {
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(ABytes);
  }
  // Files get their times from the real system clock, while the cache is given the test clock, so
  // a test about file age has to set the time by hand. utime takes whole seconds.
  static void SetMtime(const QString &APath, const QDateTime &AUtc)
  {
    struct utimbuf t {};
    t.actime = t.modtime = time_t(AUtc.toSecsSinceEpoch());
    ASSERT_EQ(::utime(QFile::encodeName(APath).constData(), &t), 0);
  }

public:

  QTemporaryDir FRoot;
  // SetUp only composes this path. The folder does not exist until the cache or a test creates it.
  QString FCacheDir;
  // Read by the cleanup thread too.
  std::atomic<qint64> FNowMs{0};
  QDateTime Now() const { return QDateTime::fromMSecsSinceEpoch(FNowMs.load(), Qt::UTC); }
  void SetNow(const QDateTime &AUtc) { FNowMs.store(AUtc.toMSecsSinceEpoch()); }
  // Already in normalized form, so its SHA-256 is directly the entry key.
  const QString FUrl = QStringLiteral("https://img.example/logo.png");
};

} // namespace

TEST_F(PersistentImageCache, WithoutAFolderEverythingMissesAndNoThreadStarts)
{
  QByteArray bytes;
  QString finalUrl, type;
  EXPECT_FALSE(StorePersistentImageFile(FUrl, FUrl, QStringLiteral("image/png"), "PNGDATA"));
  EXPECT_FALSE(TryLoadPersistentImageFile(FUrl, bytes, finalUrl, type));
  EXPECT_FALSE(RemovePersistentImageFile(FUrl));
  EXPECT_TRUE(bytes.isEmpty());
  EXPECT_FALSE(PersistentImageCleanupThreadRunning());
  EXPECT_EQ(PersistentImageCleanupRequestCount(), 0);
  // The pass is called directly here, without the thread, and must find nothing to do.
  EXPECT_EQ(RunPersistentImageCleanupPass(Now()), 0);
}

TEST_F(PersistentImageCache, StoreAndLoadWithPrivateFilesAndAReadableSideFile)
{
  SetHtmlPersistentImageCacheDirectory(FCacheDir);
  // Outer blanks, a tab and an inner line break must all drop out, so that this spelling gives the
  // same key as FUrl. The checks below look the entry up by FUrl for that reason.
  const QString padded = QStringLiteral("  https://img.example/\r\nlogo.png\t ");
  ASSERT_TRUE(StorePersistentImageFile(padded, QStringLiteral(" https://cdn.example/logo.png "),
                                       QStringLiteral(" image/png "), QByteArray("\x89PNG-bytes", 10)));
  EXPECT_EQ(Mode(FCacheDir), 0700u);
  EXPECT_EQ(Mode(Path(FUrl, ".data")), 0600u);
  EXPECT_EQ(Mode(Path(FUrl, ".json")), 0600u);
  // A finished store may leave no temporary file behind.
  EXPECT_TRUE(QDir(FCacheDir).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());

  QByteArray bytes;
  QString finalUrl, type;
  ASSERT_TRUE(TryLoadPersistentImageFile(FUrl, bytes, finalUrl, type));
  EXPECT_EQ(bytes, QByteArray("\x89PNG-bytes", 10));
  EXPECT_EQ(finalUrl, QStringLiteral("https://cdn.example/logo.png"));
  EXPECT_EQ(type, QStringLiteral("image/png"));

  // A second reader: the key is SHA-256 of the normalized URL, the side file's members in order.
  QProcess py;
  // json.load keeps the members in file order, so joining the keys also checks the order in which
  // they were written.
  py.start(QStringLiteral("/usr/bin/python3"),
           {QStringLiteral("-c"),
            QStringLiteral("import hashlib,json,sys\n"
                           "u='https://img.example/logo.png'\n"
                           "k=hashlib.sha256(u.encode()).hexdigest()\n"
                           "d=json.load(open(sys.argv[1]+'/'+k+'.json'))\n"
                           "print(k, ','.join(d.keys()), d['version'], d['byteCount'], d['storedAtUtc'])\n"),
            FCacheDir});
  ASSERT_TRUE(py.waitForFinished(120000));
  // After the key and the member names come version 1, byteCount 10 (the byte 0x89 plus the nine
  // characters of "PNG-bytes") and the test clock's noon with milliseconds and a Z.
  EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()).trimmed(),
            PersistentImageEntryKey(FUrl) +
                QStringLiteral(" version,url,finalUrl,contentType,storedAtUtc,byteCount 1 10 2026-03-10T12:00:00.000Z"));

  EXPECT_TRUE(RemovePersistentImageFile(FUrl));
  EXPECT_FALSE(QFileInfo::exists(Path(FUrl, ".data")));
  EXPECT_FALSE(TryLoadPersistentImageFile(FUrl, bytes, finalUrl, type));
}

TEST_F(PersistentImageCache, SizeCeilingIs32MiB)
{
  SetHtmlPersistentImageCacheDirectory(FCacheDir);
  // The ceiling is inclusive: exactly this many bytes are stored and read back, and one byte more
  // is refused.
  QByteArray big(int(KHtmlPersistentImageMaxBytes), 'x');
  EXPECT_TRUE(StorePersistentImageFile(FUrl, FUrl, QStringLiteral("image/png"), big));
  QByteArray bytes;
  QString finalUrl, type;
  ASSERT_TRUE(TryLoadPersistentImageFile(FUrl, bytes, finalUrl, type));
  EXPECT_EQ(bytes.size(), big.size());
  big.append('y');
  // A fresh URL is used because FUrl already has a data file, which would hide whether the refused
  // store wrote one.
  const QString other = QStringLiteral("https://img.example/big.png");
  EXPECT_FALSE(StorePersistentImageFile(other, other, QStringLiteral("image/png"), big));
  EXPECT_FALSE(QFileInfo::exists(Path(other, ".data")));
  EXPECT_FALSE(StorePersistentImageFile(other, other, QStringLiteral("image/png"), QByteArray()));
}

TEST_F(PersistentImageCache, BrokenEntriesAreDeletedByTheLookup)
{
  SetHtmlPersistentImageCacheDirectory(FCacheDir);
  // Damage runs between a good store and the lookup. Hit is the expected result of the lookup and
  // also tells whether both files survive it.
  struct TCase {
    const char *Name;
    std::function<void(PersistentImageCache &)> Damage;
    bool Hit;
  } cases[] = {
      {"intact", [](PersistentImageCache &) {}, true},
      {"truncated data",
       [](PersistentImageCache &t) { WriteFile(t.Path(t.FUrl, ".data"), "short"); }, false},
      {"url differs in case",
       [](PersistentImageCache &t) {
         // The file name still matches the key, so only the comparison with the URL inside the
         // side file can reject this entry, and that comparison must respect case.
         QFile f(t.Path(t.FUrl, ".json"));
         ASSERT_TRUE(f.open(QIODevice::ReadOnly));
         QByteArray side = f.readAll();
         f.close();
         side.replace("img.example", "IMG.example");
         WriteFile(t.Path(t.FUrl, ".json"), side);
       },
       false},
      {"version 0",
       [](PersistentImageCache &t) {
         // The byte count 12 matches "twelve bytes", so the version is the only thing wrong. The
         // replacement relies on the side file having no space after the colon.
         WriteFile(t.Path(t.FUrl, ".json"),
                   BuildPersistentImageSideFile(t.FUrl, t.FUrl, "image/png", t.Now(), 12).replace("\"version\":1",
                                                                                                  "\"version\":0"));
       },
       false},
      {"not json", [](PersistentImageCache &t) { WriteFile(t.Path(t.FUrl, ".json"), "[1,2"); }, false},
      {"stored 21 days minus a minute ago", [](PersistentImageCache &t) { t.SetNow(t.Now().addSecs(21 * 86400 - 60)); },
       true},
      {"stored 21 days ago", [](PersistentImageCache &t) { t.SetNow(t.Now().addSecs(21 * 86400)); }, false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // The age cases move the clock, so it is set back before the store writes an intact entry
    // again.
    SetNow(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC));
    ASSERT_TRUE(StorePersistentImageFile(FUrl, FUrl, QStringLiteral("image/png"), "twelve bytes"));
    c.Damage(*this);
    QByteArray bytes;
    QString finalUrl, type;
    // For the age cases the limit is exclusive: at 1814340 seconds the entry is still served, at
    // 1814400 seconds, exactly 21 days, it is not.
    EXPECT_EQ(TryLoadPersistentImageFile(FUrl, bytes, finalUrl, type), c.Hit);
    // Damage to one file must take both away, so no half entry stays behind.
    EXPECT_EQ(QFileInfo::exists(Path(FUrl, ".data")), c.Hit);
    EXPECT_EQ(QFileInfo::exists(Path(FUrl, ".json")), c.Hit);
  }
}

TEST_F(PersistentImageCache, ForeignOrLinkedFoldersAreNotUsed)
{
  // A folder others may write, and a symbolic link in place of the folder.
  ASSERT_TRUE(QDir().mkpath(FCacheDir));
  // mkpath is subject to the umask; chmod is not, so the folder is certain to be writable by
  // others.
  ASSERT_EQ(::chmod(QFile::encodeName(FCacheDir).constData(), 0777), 0);
  SetHtmlPersistentImageCacheDirectory(FCacheDir);
  EXPECT_FALSE(StorePersistentImageFile(FUrl, FUrl, QStringLiteral("image/png"), "data"));
  const QString link = FRoot.path() + QStringLiteral("/linked");
  const QString target = FRoot.path() + QStringLiteral("/target");
  ASSERT_TRUE(QDir().mkpath(target));
  // With a private mode on the target, the link itself is the only reason left to refuse.
  ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0700), 0);
  ASSERT_TRUE(QFile::link(target, link));
  SetHtmlPersistentImageCacheDirectory(link);
  EXPECT_FALSE(StorePersistentImageFile(FUrl, FUrl, QStringLiteral("image/png"), "data"));
  EXPECT_TRUE(QDir(target).entryList(QDir::Files).isEmpty());
}

TEST_F(PersistentImageCache, CleanupRunsOncePerUtcDayAndRemovesWhatIsStale)
{
  SetHtmlPersistentImageCacheDirectory(FCacheDir);
  const QString expired = QStringLiteral("https://img.example/old.png");
  ASSERT_TRUE(StorePersistentImageFile(expired, expired, QStringLiteral("image/png"), "old"));
  SetNow(Now().addDays(20));
  ASSERT_TRUE(StorePersistentImageFile(FUrl, FUrl, QStringLiteral("image/png"), "fresh"));
  // Leftovers: an orphan data file and two temporary files of different ages.
  WriteFile(FCacheDir + QStringLiteral("/orphan.data"), "x");
  WriteFile(FCacheDir + QStringLiteral("/young.data.ABC.tmp"), "x");
  WriteFile(FCacheDir + QStringLiteral("/stale.json.DEF.tmp"), "x");
  WriteFile(FCacheDir + QStringLiteral("/foreign.json"), "{\"url\":\"https://x.example/\",\"storedAtUtc\":\"bad\"}");

  SetNow(Now().addDays(2));  // the old entry is 22 days old now, the fresh one 2
  // The two temporary files lie on either side of the age limit: 23 hours must survive, 25 hours
  // must not.
  SetMtime(FCacheDir + QStringLiteral("/young.data.ABC.tmp"), Now().addSecs(-23 * 3600));
  SetMtime(FCacheDir + QStringLiteral("/stale.json.DEF.tmp"), Now().addSecs(-25 * 3600));

  // Taken after the stores, so that only requests made by the lookups below are counted.
  const int before = PersistentImageCleanupRequestCount();
  QByteArray bytes;
  QString finalUrl, type;
  ASSERT_TRUE(TryLoadPersistentImageFile(FUrl, bytes, finalUrl, type));
  EXPECT_TRUE(PersistentImageCleanupThreadRunning());
  // The pass has to end before the folder is listed. The second lookup falls on the same day and
  // must not request another.
  WaitForPersistentImageCleanupIdle();
  ASSERT_TRUE(TryLoadPersistentImageFile(FUrl, bytes, finalUrl, type));
  EXPECT_EQ(PersistentImageCleanupRequestCount(), before + 1);

  QStringList left = QDir(FCacheDir).entryList(QDir::Files);
  // The names are hashes, so both lists are sorted before they are compared.
  left.sort();
  QStringList want{PersistentImageEntryKey(FUrl) + ".data", PersistentImageEntryKey(FUrl) + ".json",
                   QStringLiteral("young.data.ABC.tmp")};
  want.sort();
  EXPECT_EQ(left, want);

  // The first lookup after midnight UTC schedules the next pass.
  SetNow(QDateTime(Now().date().addDays(1), QTime(0, 0, 1), Qt::UTC));
  // The clock went from noon on 1 April to one second past midnight on 2 April. Only about twelve
  // hours have passed, so the calendar day decides, not a span of 24 hours.
  ASSERT_TRUE(TryLoadPersistentImageFile(FUrl, bytes, finalUrl, type));
  WaitForPersistentImageCleanupIdle();
  EXPECT_EQ(PersistentImageCleanupRequestCount(), before + 2);
}

// A test waiting for the cleanup thread while the shut-down stops it: every wait must return, and
// no wait may touch a thread object the shut-down already freed (AddressSanitizer sees that).
TEST_F(PersistentImageCache, WaitingForTheCleanupRacesNoShutDown)
{
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  std::atomic<int> waits{0};
  std::thread waiter([&] {
    while (!stop.load()) {
      // The first waits run before a folder is set, so a wait must also return when there is no
      // cleanup thread.
      WaitForPersistentImageCleanupIdle();
      ++waits;
    }
    done.store(true);
  });
  // The rounds race the waiter only once it runs: a loaded machine may start it late.
  const auto started = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waits.load() == 0 && std::chrono::steady_clock::now() < started)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Enough entries that a pass is still busy when the shut-down comes.
  SetHtmlPersistentImageCacheDirectory(FCacheDir);
  for (int i = 0; i < 150; ++i) {
    const QString url = QStringLiteral("https://img.example/%1.png").arg(i);
    ASSERT_TRUE(StorePersistentImageFile(url, url, QStringLiteral("image/png"), "data"));
  }
  QByteArray bytes;
  QString finalUrl, type;
  for (int round = 0; round < 60; ++round) {
    SetHtmlPersistentImageCacheDirectory(FCacheDir);  // the shut-down cleared it and the last pass
    // FUrl is never stored in this test, so the lookup misses; its result is ignored.
    TryLoadPersistentImageFile(FUrl, bytes, finalUrl, type);  // wakes the cleanup thread
    // Rounds 0, 4, 8 and so on let the pass finish first. The other 45 of the 60 shut down
    // straight after the lookup, when the pass may be starting or under way.
    if (round % 4 == 0)
      WaitForPersistentImageCleanupIdle();
    FinalizeHtmlPersistentImageCache();
    EXPECT_FALSE(PersistentImageCleanupThreadRunning());
  }
  stop.store(true);
  // A wait that never returns would hang the join: give it a deadline instead.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!done.load()) {
    waiter.detach();
    FAIL() << "a wait for the cleanup thread never returned";
  }
  waiter.join();
  // Without this the test could pass although the waiter never completed a single wait.
  EXPECT_GT(waits.load(), 0);
}
