// The disk image cache: keyed entries with side files, expiry and a daily cleanup.
#include "html/viewer/uHtmlViewerPersistentImageCache.h"
#include "platform/rtl/FileUtils.h"

#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/Json.h"

namespace kivHtml {

namespace {

// Side files are small; anything far larger is not ours.
constexpr int64_t KSideFileMaxBytes = 1 << 20;
// Age past which the cleanup pass removes a leftover .tmp file: 24 * 3600 * 1000 = 86,400,000 ms,
// one day. A younger one may belong to a store still in progress, so it is left alone.
constexpr int64_t KTempFileStaleMs = int64_t(24) * 3600 * 1000;

class TCleanupThread;

// State shared by the public functions and the cleanup thread. Lock is not recursive, so a
// function that takes it, such as NowUtc or ScheduleCleanup, must not be called while it is held.
// When both locks are needed, this one is taken before the thread's own FLock.
struct TCacheState {
  std::mutex Lock;  // the cache lock
  QString Directory;
  QDateTime LastCleanup;  // invalid: never
  std::function<QDateTime()> Clock;
  // Shared so that a test waiting for the thread to go idle keeps it alive through a shut-down.
  std::shared_ptr<TCleanupThread> Cleanup;
  // Counts the wake-ups requested by ScheduleCleanup, not the passes run: several requests made
  // before the thread wakes merge into one pass.
  int RequestCount = 0;
};

// A function-local static is built on first use, and the language makes that first construction
// safe when several threads arrive together.
TCacheState &State()
{
  static TCacheState state;
  return state;
}

// Tells a running pass to stop between two side files. It is atomic and sits outside the cache
// lock, so Stop can set it while the pass is holding that lock.
std::atomic<bool> GCleanupTerminated{false};

// The clock is copied under the lock and called after its release, so a clock function that itself
// uses the cache cannot deadlock. Without a clock the system time is used.
QDateTime NowUtc()
{
  std::function<QDateTime()> clock;
  {
    std::lock_guard<std::mutex> lock(State().Lock);
    clock = State().Clock;
  }
  return clock ? clock().toUTC() : QDateTime::currentDateTimeUtc();
}

QByteArray Native(const QString &APath) { return QFile::encodeName(APath); }

// lstat looks at the name itself, so a symbolic link counts as existing even when its target is
// gone.
bool FileExists(const QString &APath)
{
  struct stat st {};
  return ::lstat(Native(APath).constData(), &st) == 0;
}

// The result of unlink is ignored, so deleting an absent file is harmless. Callers that need
// certainty check with FileExists afterwards.
void DeleteFile(const QString &APath) { ::unlink(Native(APath).constData()); }

// The whole of a regular file, not following a link; false when it is larger than AMaxBytes.
bool ReadRegularFile(const QString &APath, int64_t AMaxBytes, QByteArray &ABytes)
{
  ABytes.clear();
  // O_NONBLOCK keeps the open from hanging when the name turns out to be a FIFO; the S_ISREG test
  // below then rejects it. Type and size are taken from the open descriptor, so they describe the
  // very file that is read.
  const int fd = ::open(Native(APath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= AMaxBytes;
  if (ok) {
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
      if (n < 0 && errno == EINTR)
        continue;
      // Zero means the file ended before the size fstat gave. The bytes read so far are kept and
      // the function still returns true, so a caller that needs the full length must compare it,
      // as TryLoadPersistentImageFile does with ByteCount.
      if (n <= 0)
        break;
      done += n;
    }
    bytes.truncate(done);
    ABytes = bytes;
  }
  ::close(fd);
  return ok;
}

// Gives -1 for a missing file, a link or anything else that is not a regular file. As an accepted
// byteCount is at least 1, -1 can never match it in the side file check.
int64_t RegularFileSize(const QString &APath)
{
  struct stat st {};
  if (::lstat(Native(APath).constData(), &st) != 0 || !S_ISREG(st.st_mode))
    return -1;
  return int64_t(st.st_size);
}

// A new private file (O_EXCL, no link followed, mode 0600) holding ABytes.
bool WriteNewPrivateFile(const QString &APath, const QByteArray &ABytes)
{
  const int fd =
      ::open(Native(APath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  // Leaves before the clean-up at the end: when O_EXCL fails because the name is taken, the
  // existing file belongs to someone else and must not be deleted.
  if (fd < 0)
    return false;
  qsizetype done = 0;
  bool ok = true;
  while (done < ABytes.size()) {
    const ssize_t n = ::write(fd, ABytes.constData() + done, size_t(ABytes.size() - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    // write may accept fewer bytes than asked for. With 10,000 bytes and a first write of 4,096,
    // the next round starts at offset 4,096 and asks for 5,904.
    done += n;
  }
  // Some file systems report a failed write only at close, so a close error counts as a failure
  // too, and the incomplete file is removed.
  if (::close(fd) != 0)
    ok = false;
  if (!ok)
    DeleteFile(APath);
  return ok;
}

// Turns the stored text into UTC. "12:00:00+02:00" on some day becomes 10:00 UTC, while "12:00:00"
// without an offset stays 12:00 UTC whatever the machine's time zone. Unreadable or empty text
// gives an invalid time, which callers treat as a bad entry.
QDateTime ParseStoredAt(const QString &AText)
{
  QDateTime t = QDateTime::fromString(AText, Qt::ISODateWithMs);
  if (!t.isValid())
    return QDateTime();
  // A time without an offset counts as UTC.
  if (t.timeSpec() == Qt::LocalTime)
    t.setTimeSpec(Qt::UTC);
  return t.toUTC();
}

// The limit itself counts as expired: an entry is good until just before its stored time plus the
// expiry days, and expired from that exact moment on.
bool IsExpired(const QDateTime &AStoredUtc, const QDateTime &ANowUtc)
{
  return !(ANowUtc < AStoredUtc.addSecs(int64_t(KHtmlPersistentImageExpiryDays) * 24 * 3600));
}

QString EntryPath(const QString &ADirectory, const QString &AKey, const char *AExtension)
{
  return ADirectory + u'/' + AKey + QString::fromLatin1(AExtension);
}

void DeleteEntry(const QString &ADirectory, const QString &AKey)
{
  DeleteFile(EntryPath(ADirectory, AKey, ".data"));
  DeleteFile(EntryPath(ADirectory, AKey, ".json"));
}

struct TEntryInfo {
  QString DataPath;
  int64_t ByteCount = 0;
  QString FinalUrl;
  QString ContentType;
};

// The entry check; the caller holds the cache lock. A failing entry loses both files, except when
// it is simply absent.
bool EntryCheckLocked(const QString &ADirectory, const QString &ANormalizedUrl, const QDateTime &ANowUtc,
                      TEntryInfo &AInfo)
{
  AInfo = TEntryInfo();
  if (ADirectory.isEmpty() || ANormalizedUrl.isEmpty() || !CheckPrivateDirectory(ADirectory, false))
    return false;
  // The key is derived from the URL, so the caller passes no file name. The URL must already be
  // normalized, because the side file check compares it character for character.
  const QString key = PersistentImageEntryKey(ANormalizedUrl);
  const QString dataPath = EntryPath(ADirectory, key, ".data");
  const QString sidePath = EntryPath(ADirectory, key, ".json");
  // A half entry is left in place here. The cleanup pass deals with both kinds: a side file
  // without data fails its entry check, and data without a side file is picked up by the second
  // loop.
  if (!FileExists(dataPath) || !FileExists(sidePath))
    return false;
  try {
    QByteArray side;
    TEntryInfo info;
    if (ReadRegularFile(sidePath, KSideFileMaxBytes, side) &&
        CheckPersistentImageSideFile(side, ANormalizedUrl, ANowUtc, RegularFileSize(dataPath), info.FinalUrl,
                                     info.ContentType, info.ByteCount)) {
      info.DataPath = dataPath;
      AInfo = info;
      return true;
    }
  } catch (...) {
  }
  // Reached when the side file is unreadable, does not match or has expired, and also after an
  // exception. Both files go, so the next lookup is a plain miss.
  DeleteEntry(ADirectory, key);
  AInfo = TEntryInfo();
  return false;
}

// ---------------------------------------------------------------------------------------------
// The cleanup thread: sleeps on an auto-reset event, one pass per wake-up.

class TCleanupThread {
public:
  TCleanupThread() = default;
  ~TCleanupThread() { Stop(); }
  void Start()
  {
    FThread = std::thread([this] { Execute(); });
  }
  void RequestCleanup()
  {
    std::lock_guard<std::mutex> lock(FLock);
    FSignalled = true;
    FWake.notify_all();
  }
  // Sets both stop signals: the global flag ends a pass that is under way, FStopping ends the wait
  // for the next one. It must not be called with the cache lock held, because the pass takes that
  // lock and the join would then wait for ever.
  void Stop()
  {
    GCleanupTerminated.store(true);
    {
      std::lock_guard<std::mutex> lock(FLock);
      FStopping = true;
      FWake.notify_all();
    }
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
      FThread.join();
    // Waiters are told only once the thread has ended, so nothing of it runs after they return.
    std::lock_guard<std::mutex> lock(FLock);
    FStopped = true;
    FWake.notify_all();
  }
  // Returns when no request is pending and no pass is running, or when the thread has been
  // stopped. Without the FStopped case a request dropped by a shut-down would leave the waiter
  // hanging.
  void WaitIdle()
  {
    std::unique_lock<std::mutex> lock(FLock);
    FWake.wait(lock, [this] { return (!FSignalled && !FBusy) || FStopped; });
  }

private:
  void Execute()
  {
    for (;;) {
      std::unique_lock<std::mutex> lock(FLock);
      FWake.wait(lock, [this] { return FSignalled || FStopping; });
      // Stopping is tested before the signal is consumed, so a request still pending at shut-down
      // is dropped.
      if (FStopping)
        return;
      FSignalled = false;  // auto-reset
      // Set under the same lock that clears FSignalled, so WaitIdle never sees both false between
      // accepting a request and starting the pass.
      FBusy = true;
      // The pass runs without FLock so that RequestCleanup can signal meanwhile. Such a request
      // sets FSignalled again and leads to one more pass.
      lock.unlock();
      try {
        RunPersistentImageCleanupPass(NowUtc());
      } catch (...) {
      }
      lock.lock();
      FBusy = false;
      FWake.notify_all();
    }
  }

  std::thread FThread;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FSignalled = false;
  bool FBusy = false;
  bool FStopping = false;  // asked to end
  bool FStopped = false;   // ended and joined
};

bool DirectoryHasSideFile(const QString &ADirectory)
{
  QDir dir(ADirectory);
  return !dir.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::NoSymLinks).isEmpty();
}

// Called at the start of each load and store, and asks for at most one cleanup per UTC day and
// directory setting. A lookup at 23:59 and another at 00:01 UTC can both trigger one, since the
// date is compared and not the elapsed time. The caller must not hold the cache lock.
void ScheduleCleanup(const QDateTime &ANowUtc)
{
  TCacheState &state = State();
  QString directory;
  {
    std::lock_guard<std::mutex> lock(state.Lock);
    if (state.Directory.isEmpty())
      return;
    if (state.LastCleanup.isValid() && state.LastCleanup.date() == ANowUtc.date())
      return;
    // Marked before the work is done, so that parallel lookups do not each ask for a pass, and a
    // missing or empty folder is not listed again on each lookup that day.
    state.LastCleanup = ANowUtc;
    directory = state.Directory;
  }
  // The folder is examined without the lock, so other lookups need not wait for the disk. With no
  // side file there, no thread is started.
  if (!QFileInfo(directory).isDir() || !DirectoryHasSideFile(directory))
    return;
  std::lock_guard<std::mutex> lock(state.Lock);
  // Tested again under the lock, because a shut-down may have begun during the folder check.
  // Finalize sets the flag under the same lock, so no new thread can slip in behind it.
  if (GCleanupTerminated.load())
    return;
  if (!state.Cleanup) {
    state.Cleanup = std::make_shared<TCleanupThread>();
    state.Cleanup->Start();
  }
  ++state.RequestCount;
  state.Cleanup->RequestCleanup();
}

} // namespace

// ---------------------------------------------------------------------------------------------

QString NormalizePersistentImageUrl(const QString &AUrl)
{
  QString s = AUrl.trimmed();
  s.remove(u'\r');
  s.remove(u'\n');
  s.remove(u'\t');
  return s;
}

// The SHA-256 of the normalized URL as 64 hex digits, which is a valid file name whatever
// characters the URL holds. Normalizing an already normalized URL changes nothing, so callers may
// pass either form. An empty URL gives an empty key.
QString PersistentImageEntryKey(const QString &AUrl)
{
  const QString url = NormalizePersistentImageUrl(AUrl);
  if (url.isEmpty())
    return QString();
  return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Decides whether a side file describes a usable entry for this URL and data size. The three
// outputs are filled only after all checks pass, so on failure they stay empty and zero.
bool CheckPersistentImageSideFile(const QByteArray &AJson, const QString &ANormalizedUrl, const QDateTime &ANowUtc,
                                  int64_t ADataSize, QString &AFinalUrl, QString &AContentType, int64_t &AByteCount)
{
  AFinalUrl.clear();
  AContentType.clear();
  AByteCount = 0;
  const std::optional<TJson> parsed = JsonTryParse(AJson);
  if (!parsed || !parsed->is_object())
    return false;
  const TJson &side = *parsed;
  const auto member = [&](const char *AName) -> const TJson * {
    const auto it = side.find(AName);
    return it == side.end() ? nullptr : &*it;
  };
  // A missing member or one of another type reads as an empty string. That fails the url and
  // storedAtUtc checks, but finalUrl and contentType may be empty.
  const auto text = [&](const char *AName) {
    const TJson *v = member(AName);
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString();
  };
  const TJson *version = member("version");
  int64_t versionValue = 0;
  if (version && version->is_number_integer())
    versionValue = version->get<int64_t>();
  else if (version && version->is_number_float())
    versionValue = int64_t(version->get<double>());
  // Any positive version is accepted. A fraction is cut off first, so 1.0 reads as 1 and passes
  // while 0.5 becomes 0 and fails.
  if (versionValue <= 0)
    return false;
  if (text("url") != ANormalizedUrl)
    return false;
  const QDateTime stored = ParseStoredAt(text("storedAtUtc"));
  if (!stored.isValid() || IsExpired(stored, ANowUtc))
    return false;
  const TJson *count = member("byteCount");
  const int64_t byteCount = count && count->is_number_integer() ? count->get<int64_t>() : -1;
  // The size on disk must equal the recorded one, which catches truncated data: a byteCount of
  // 5000 beside a 4999-byte file is rejected. A missing or non-integer count became -1 and fails
  // the first test.
  if (byteCount < 1 || byteCount > KHtmlPersistentImageMaxBytes || byteCount != ADataSize)
    return false;
  AFinalUrl = text("finalUrl");
  AContentType = text("contentType");
  AByteCount = byteCount;
  return true;
}

// Writes the members that CheckPersistentImageSideFile reads back. The URL must be passed in
// normalized, since it is stored unchanged and compared exactly later.
QByteArray BuildPersistentImageSideFile(const QString &ANormalizedUrl, const QString &AFinalUrl,
                                        const QString &AContentType, const QDateTime &AStoredAtUtc,
                                        int64_t AByteCount)
{
  TJson side = TJson::object();
  side["version"] = 1;
  side["url"] = ANormalizedUrl.toStdString();
  side["finalUrl"] = AFinalUrl.trimmed().toStdString();
  side["contentType"] = AContentType.trimmed().toStdString();
  // Converted to UTC before formatting, because the Z at the end is fixed text and would be wrong
  // for a local time.
  side["storedAtUtc"] = AStoredAtUtc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toStdString();
  side["byteCount"] = AByteCount;
  return QByteArray::fromStdString(JsonToAscii(side));
}

bool TryLoadPersistentImageFile(const QString &AUrl, QByteArray &ABytes, QString &AFinalUrl, QString &AContentType)
{
  ABytes.clear();
  AFinalUrl.clear();
  AContentType.clear();
  try {
    // One time serves both the scheduling and the expiry check. Both calls take the cache lock
    // themselves, so they come before the locked block.
    const QDateTime now = NowUtc();
    ScheduleCleanup(now);
    const QString url = NormalizePersistentImageUrl(AUrl);
    TEntryInfo info;
    {
      std::lock_guard<std::mutex> lock(State().Lock);
      if (!EntryCheckLocked(State().Directory, url, now, info))
        return false;
    }
    // Read outside the lock: a cleanup deleting the file meanwhile makes this a miss.
    QByteArray bytes;
    // The length is compared once more because the file may have changed since the check; another
    // length makes this a miss.
    if (!ReadRegularFile(info.DataPath, KHtmlPersistentImageMaxBytes, bytes) || bytes.size() != info.ByteCount)
      return false;
    ABytes = bytes;
    AFinalUrl = info.FinalUrl;
    AContentType = info.ContentType;
    return true;
  } catch (...) {
    ABytes.clear();
    AFinalUrl.clear();
    AContentType.clear();
    return false;
  }
}

// Writes both files under temporary names first, then renames them under the lock, so a lookup
// never finds a partly written entry. Returns true only when both files are in place. An empty or
// oversized image is refused before anything is written.
bool StorePersistentImageFile(const QString &AUrl, const QString &AFinalUrl, const QString &AContentType,
                              const QByteArray &ABytes)
{
  QString dataTemp, sideTemp;
  bool result = false;
  try {
    const QDateTime now = NowUtc();
    ScheduleCleanup(now);
    const QString url = NormalizePersistentImageUrl(AUrl);
    if (url.isEmpty() || ABytes.isEmpty() || ABytes.size() > KHtmlPersistentImageMaxBytes)
      return false;
    QString directory;
    {
      std::lock_guard<std::mutex> lock(State().Lock);
      directory = State().Directory;
    }
    if (directory.isEmpty())
      return false;
    const QString key = PersistentImageEntryKey(url);
    const QString dataPath = EntryPath(directory, key, ".data");
    const QString sidePath = EntryPath(directory, key, ".json");
    // A fresh GUID per call keeps parallel stores of the same URL from sharing temporary files.
    // The .tmp ending hides them from the *.json and *.data listings of the cleanup.
    const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    dataTemp = dataPath + u'.' + guid + QStringLiteral(".tmp");
    sideTemp = sidePath + u'.' + guid + QStringLiteral(".tmp");
    if (CheckPrivateDirectory(directory, true)) {
      DeleteFile(dataTemp);
      DeleteFile(sideTemp);
      if (WriteNewPrivateFile(dataTemp, ABytes) &&
          WriteNewPrivateFile(sideTemp, BuildPersistentImageSideFile(url, AFinalUrl, AContentType, now, ABytes.size()))) {
        std::lock_guard<std::mutex> lock(State().Lock);
        // The files were written without the lock, so the cache directory may have been changed or
        // cleared meanwhile. In that case nothing is moved and the temporary files are deleted
        // below.
        if (State().Directory.compare(directory, Qt::CaseInsensitive) == 0) {
          // rename() replaces the old files in one step within the folder.
          const bool moved = ::rename(Native(dataTemp).constData(), Native(dataPath).constData()) == 0 &&
                             ::rename(Native(sideTemp).constData(), Native(sidePath).constData()) == 0;
          result = moved && FileExists(dataPath) && FileExists(sidePath);
          // If the data was moved but the side file was not, new bytes could stand beside an old
          // description. Removing both turns that into a miss.
          if (!moved)
            DeleteEntry(directory, key);
        }
      }
    }
  } catch (...) {
    result = false;
  }
  // After a successful rename the temporary name no longer exists and this does nothing. After a
  // failure or an exception it removes what was left behind.
  if (!dataTemp.isEmpty())
    DeleteFile(dataTemp);
  if (!sideTemp.isEmpty())
    DeleteFile(sideTemp);
  return result;
}

// Returns true when neither file exists afterwards, which includes an entry that was never stored.
// False means an empty URL, no directory, or a file that could not be deleted.
bool RemovePersistentImageFile(const QString &AUrl)
{
  const QString url = NormalizePersistentImageUrl(AUrl);
  if (url.isEmpty())
    return false;
  std::lock_guard<std::mutex> lock(State().Lock);
  const QString directory = State().Directory;
  if (directory.isEmpty())
    return false;
  const QString key = PersistentImageEntryKey(url);
  DeleteEntry(directory, key);
  return !FileExists(EntryPath(directory, key, ".data")) && !FileExists(EntryPath(directory, key, ".json"));
}

// Works in three steps: bad or expired entries, data files without a side file, then stale
// temporary files. The result counts a removed entry once, although it may have two files. It
// takes the cache lock itself, so the caller must not hold it.
int RunPersistentImageCleanupPass(const QDateTime &ANowUtc)
{
  TCacheState &state = State();
  QString directory;
  {
    std::lock_guard<std::mutex> lock(state.Lock);
    directory = state.Directory;
  }
  if (directory.isEmpty() || !CheckPrivateDirectory(directory, false))
    return 0;
  int deleted = 0;
  bool stopped = false;
  const QDir dir(directory);
  try {
    for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::NoSymLinks)) {
      if (GCleanupTerminated.load()) {
        stopped = true;
        break;
      }
      // Locked anew for each side file, so lookups and stores can get in between during a long
      // pass.
      std::lock_guard<std::mutex> lock(state.Lock);
      if (state.Directory != directory) {
        stopped = true;
        break;
      }
      // Cuts off ".json", five characters: "abc.json" has 8, leaving the 3 of "abc".
      const QString key = name.left(name.size() - 5);
      try {
        QByteArray bytes;
        const std::optional<TJson> side = ReadRegularFile(EntryPath(directory, key, ".json"), KSideFileMaxBytes, bytes)
                                              ? JsonTryParse(bytes)
                                              : std::nullopt;
        QString url, storedText;
        if (side && side->is_object()) {
          const auto u = side->find("url");
          const auto s = side->find("storedAtUtc");
          if (u != side->end() && u->is_string())
            url = QString::fromStdString(u->get<std::string>());
          if (s != side->end() && s->is_string())
            storedText = QString::fromStdString(s->get<std::string>());
        }
        const QDateTime stored = ParseStoredAt(storedText);
        TEntryInfo info;
        // The order matters: the cheap tests on the text come before the entry check, which reads
        // the side file again and may delete the entry itself. The last test catches a side file
        // whose name is not the hash of its own URL and which no lookup could find. Deleting twice
        // is harmless.
        if (url.isEmpty() || !stored.isValid() || IsExpired(stored, ANowUtc) ||
            !EntryCheckLocked(directory, url, ANowUtc, info) || PersistentImageEntryKey(url) != key) {
          DeleteEntry(directory, key);
          ++deleted;
        }
      } catch (...) {
        DeleteEntry(directory, key);
        ++deleted;
      }
    }
    if (!stopped)
      for (const QString &name : dir.entryList({QStringLiteral("*.data")}, QDir::Files | QDir::NoSymLinks)) {
        const QString key = name.left(name.size() - 5);
        if (!FileExists(EntryPath(directory, key, ".json"))) {
          DeleteFile(directory + u'/' + name);
          ++deleted;
        }
      }
    if (!stopped)
      for (const QFileInfo &fi : dir.entryInfoList({QStringLiteral("*.tmp")}, QDir::Files | QDir::NoSymLinks)) {
        if (fi.lastModified().toUTC().msecsTo(ANowUtc) > KTempFileStaleMs) {
          DeleteFile(fi.absoluteFilePath());
          ++deleted;
        }
      }
  } catch (...) {
  }
  if (!stopped) {
    std::lock_guard<std::mutex> lock(state.Lock);
    // If the directory was changed during the pass, its setter has reset this time to "never", and
    // that must stand so the new folder gets its own cleanup.
    if (state.Directory == directory)
      state.LastCleanup = ANowUtc;
  }
  return deleted;
}

// Clearing the cleanup time lets the next load or store schedule a pass for the new folder, even
// if the old one was cleaned the same day. An empty directory turns the cache off.
void SetHtmlPersistentImageCacheDirectory(const QString &ADirectory)
{
  std::lock_guard<std::mutex> lock(State().Lock);
  State().Directory = ADirectory;
  State().LastCleanup = QDateTime();
}

QString HtmlPersistentImageCacheDirectory()
{
  std::lock_guard<std::mutex> lock(State().Lock);
  return State().Directory;
}

void SetHtmlPersistentImageCacheClock(std::function<QDateTime()> AClock)
{
  std::lock_guard<std::mutex> lock(State().Lock);
  State().Clock = std::move(AClock);
}

int PersistentImageCleanupRequestCount()
{
  std::lock_guard<std::mutex> lock(State().Lock);
  return State().RequestCount;
}

bool PersistentImageCleanupThreadRunning()
{
  std::lock_guard<std::mutex> lock(State().Lock);
  return State().Cleanup != nullptr;
}

void WaitForPersistentImageCleanupIdle()
{
  // The pointer is copied and the wait happens without the cache lock, because the pass needs that
  // lock to finish.
  std::shared_ptr<TCleanupThread> thread;
  {
    std::lock_guard<std::mutex> lock(State().Lock);
    thread = State().Cleanup;
  }
  if (thread)
    thread->WaitIdle();
}

// Stops the thread and empties the state, after which the cache can be set up again. The clock is
// kept. The thread is taken out under the lock but joined after its release, because a running
// pass may be waiting for that same lock.
void FinalizeHtmlPersistentImageCache()
{
  std::shared_ptr<TCleanupThread> thread;
  {
    // Set under the cache lock: a lookup meanwhile must not start a new thread.
    std::lock_guard<std::mutex> lock(State().Lock);
    GCleanupTerminated.store(true);
    thread = std::move(State().Cleanup);
  }
  if (thread)
    thread->Stop();
  // Released before the flag is cleared below, because the destructor calls Stop, which sets the
  // flag again.
  thread.reset();
  std::lock_guard<std::mutex> lock(State().Lock);
  State().Directory.clear();
  State().LastCleanup = QDateTime();
  State().RequestCount = 0;
  GCleanupTerminated.store(false);
}

} // namespace kivHtml
