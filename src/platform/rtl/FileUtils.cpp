/*
 * Writes and reads whole files and checks directories, reporting failure as a result or as
 * EInOutError. Every write ends in the TryWriteFileAtomic form that takes options: it resolves the
 * target, fills a temporary file beside it and renames that into place. WriteFileAtomic turns its
 * false into an exception, while TryReadFileBytes goes the other way and turns an exception into
 * nullopt. The functions share no state except errno, whose value has to be taken before another
 * system call can change it.
 */
#include "platform/rtl/FileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The error number comes in as a value, so a caller can save errno before its cleanup calls
// overwrite it.
QString ErrnoText(int AErr)
{
  return QString::fromLocal8Bit(std::strerror(AErr));
}

// write may accept fewer bytes than asked, so the loop moves on by what was taken: of 10 bytes
// with 4 accepted, 6 go into the next call. After a false result errno still holds the reason for
// the caller's message.
bool WriteAll(int AFd, const char *AData, qsizetype ASize)
{
  while (ASize > 0) {
    const ssize_t n = ::write(AFd, AData, size_t(ASize));
    if (n < 0) {
      // A signal came in before any byte was written, so the same range is tried again.
      if (errno == EINTR)
        continue;
      return false;
    }
    AData += n;
    ASize -= n;
  }
  return true;
}

// The file the write really lands on: a symbolic link is followed so that the link stays.
QByteArray TargetPath(const QString &APath)
{
  QByteArray path = QFile::encodeName(APath);
  struct stat st{};
  if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char *real = ::realpath(path.constData(), nullptr);
    if (real) {
      // QByteArray copies the characters, so the buffer that realpath allocated can be freed right
      // after.
      path = QByteArray(real);
      ::free(real);
    }
  }
  return path;
}

} // namespace

bool TryWriteFileAtomic(const QString &APath, const QByteArray &AData, QString *AError) noexcept
{
  return TryWriteFileAtomic(APath, AData, TFileWriteOptions(), AError);
}

bool TryWriteFileAtomic(const QString &APath, const QByteArray &AData, const TFileWriteOptions &AOptions,
                        QString *AError) noexcept
{
  auto fail = [&](const QString &AReason) {
    if (AError)
      *AError = AReason;
    return false;
  };
  try {
    if (APath.isEmpty())
      return fail(QStringLiteral("Empty file name"));
    struct stat lst{};
    // lstat looks at the link itself, where stat would follow it. A path that does not exist yet
    // passes this test.
    if (AOptions.RefuseLinks && ::lstat(QFile::encodeName(APath).constData(), &lst) == 0 && S_ISLNK(lst.st_mode))
      return fail(QStringLiteral("Not a regular file: %1").arg(APath));
    const QByteArray target = AOptions.RefuseLinks ? QFile::encodeName(APath) : TargetPath(APath);
    const int slash = target.lastIndexOf('/');
    // The temporary file has to sit in the target's own directory because rename cannot cross file
    // systems. "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
    const QByteArray dir = slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : target.left(slash));
    const QByteArray base = slash < 0 ? target : target.mid(slash + 1);

    struct stat st{};
    const bool exists = ::stat(target.constData(), &st) == 0;
    // The rename would put a plain file in place of a device or pipe, so these are refused before
    // anything is created.
    if (exists && !S_ISREG(st.st_mode))
      return fail(QStringLiteral("Not a regular file: %1").arg(APath));

    // A name of our own next to the target; O_EXCL guards against taking over a file planted
    // there, and the 0666 mode lets the umask decide for new files as a plain open would.
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      temp = dir + '/' + '.' + base + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
      fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  AOptions.Mode >= 0 ? mode_t(AOptions.Mode & 0777) : mode_t(0666));
      // Only a name that is already taken is worth another random one; any other error would come
      // back with the next name too.
      if (fd < 0 && errno != EEXIST)
        return fail(QStringLiteral("Cannot create file %1: %2").arg(APath, ErrnoText(errno)));
    }
    if (fd < 0)
      return fail(QStringLiteral("Cannot create file %1").arg(APath));

    // The argument is built before this body runs, so errno is read into the text before close and
    // unlink can change it.
    auto abandon = [&](const QString &AReason) {
      ::close(fd);
      ::unlink(temp.constData());
      return fail(AReason);
    };
    // open reduces its mode by the umask, 0666 under 022 becoming 0644, so wanted bits are set
    // explicitly here. This comes before the first byte is written.
    if (AOptions.Mode >= 0 ? ::fchmod(fd, mode_t(AOptions.Mode & 0777)) != 0
                           : (exists && ::fchmod(fd, st.st_mode & 07777) != 0))
      return abandon(QStringLiteral("Cannot set permissions of %1: %2").arg(APath, ErrnoText(errno)));
    if (!WriteAll(fd, AData.constData(), AData.size()))
      return abandon(QStringLiteral("Cannot write file %1: %2").arg(APath, ErrnoText(errno)));
    // Without this the rename could survive a crash that the data did not.
    if (::fsync(fd) != 0)
      return abandon(QStringLiteral("Cannot write file %1: %2").arg(APath, ErrnoText(errno)));
    // close can still report a late write error. The descriptor must not be closed a second time,
    // so this path does its own cleanup instead of calling abandon.
    if (::close(fd) != 0) {
      const int err = errno;
      ::unlink(temp.constData());
      return fail(QStringLiteral("Cannot write file %1: %2").arg(APath, ErrnoText(err)));
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
      const int err = errno;
      ::unlink(temp.constData());
      return fail(QStringLiteral("Cannot replace file %1: %2").arg(APath, ErrnoText(err)));
    }
    // Make the rename itself durable; a failure here does not undo the write.
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
    if (AError)
      AError->clear();
    return true;
  } catch (...) {
    // The function is noexcept, so an exception leaving it, such as a failed allocation, would end
    // the program.
    return fail(QStringLiteral("Cannot write file %1").arg(APath));
  }
}

void WriteFileAtomic(const QString &APath, const QByteArray &AData)
{
  QString error;
  if (!TryWriteFileAtomic(APath, AData, &error))
    throw EInOutError(error);
}

QByteArray ReadFileBytes(const QString &APath)
{
  QFile f(APath);
  if (!f.open(QIODevice::ReadOnly))
    throw EInOutError(QStringLiteral("Cannot open file %1: %2").arg(APath, f.errorString()));
  QByteArray data = f.readAll();
  // readAll gives back what it got before an error, so the state is checked to keep a partial read
  // from passing as the whole file.
  if (f.error() != QFileDevice::NoError)
    throw EInOutError(QStringLiteral("Cannot read file %1: %2").arg(APath, f.errorString()));
  return data;
}

std::optional<QByteArray> TryReadFileBytes(const QString &APath)
{
  try {
    return ReadFileBytes(APath);
  } catch (...) {
    return std::nullopt;
  }
}

bool ForceDirectories(const QString &APath)
{
  if (APath.isEmpty())
    return false;
  if (QFileInfo(APath).isDir())
    return true;
  return QDir().mkpath(APath) && QFileInfo(APath).isDir();
}

bool CheckPrivateDirectory(const QString &ADirectory, bool ACreate)
{
  const QByteArray dir = QFile::encodeName(ADirectory);
  struct stat st {};
  if (::lstat(dir.constData(), &st) != 0) {
    if (errno != ENOENT || !ACreate)
      return false;
    const QString parent = QFileInfo(ADirectory).path();
    // Missing parents are made from the outside in: for /a/b/c with only /a present, the recursion
    // creates /a/b first.
    if (parent != ADirectory && !QFileInfo::exists(parent) && !CheckPrivateDirectory(parent, true))
      return false;
    // Another process may have created the directory in the meantime; the lstat below then judges
    // what is there.
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
      return false;
    if (::lstat(dir.constData(), &st) != 0)
      return false;
  }
  // Since st comes from lstat, a link fails the directory test. Mode 0755 passes, 0775 does not.
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
