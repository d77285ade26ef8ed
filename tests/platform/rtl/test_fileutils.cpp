/*
 * Exercises whole-file writes and reads, directory creation and their error reporting on real
 * files in temporary directories. Each test builds its own directory, which is removed at the end,
 * and looks at the result through permission bits, directory listings and the bytes read back.
 * Listing the directory after a write shows that neither success nor failure leaves a helper file
 * behind. Errors come in two styles: the Try functions return a failure value, the plain ones
 * raise EInOutError.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "platform/rtl/FileUtils.h"

namespace {

// The mask drops the file type bits from st_mode and keeps the permission bits, so results compare
// directly with values such as 0640.
mode_t ModeOf(const QString &APath)
{
  struct stat st{};
  ::stat(QFile::encodeName(APath).constData(), &st);
  return st.st_mode & 07777;
}

// Hidden entries are included so that a leftover temporary file with a leading dot would show up;
// sorting by name makes the list comparable.
QStringList Entries(const QString &ADir)
{
  return QDir(ADir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

TEST(FileUtils, WritesAndReplacesWithoutLeftovers)
{
  QTemporaryDir dir;
  const QString path = dir.filePath("a.txt");
  WriteFileAtomic(path, "erste");
  EXPECT_EQ(ReadFileBytes(path), QByteArray("erste"));
  // New files get the mode a plain create would give (0666 less the umask).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // umask can be read only by setting it, hence the swap and immediate restore above. With a mask
  // of 022 the expected mode is 0644.
  EXPECT_EQ(ModeOf(path), mode_t(0666 & ~mask));

  ::chmod(QFile::encodeName(path).constData(), 0640);
  WriteFileAtomic(path, QByteArray());  // empty content is a valid write
  EXPECT_EQ(ReadFileBytes(path), QByteArray());
  EXPECT_EQ(ModeOf(path), mode_t(0640));  // the replaced file keeps its permission bits

  // The zero byte inside three megabytes shows that content is handled by length and not as a C
  // string.
  QByteArray big(3 * 1024 * 1024, 'x');
  big[12345] = '\0';
  WriteFileAtomic(path, big);
  EXPECT_EQ(ReadFileBytes(path), big);
  EXPECT_EQ(Entries(dir.path()), QStringList{"a.txt"});
}

TEST(FileUtils, SymbolicLinkKeepsPointingAtTheRewrittenTarget)
{
  QTemporaryDir dir;
  QDir(dir.path()).mkdir("echt");
  const QString target = dir.filePath("echt/ziel.txt");
  WriteFileAtomic(target, "alt");
  const QString link = dir.filePath("verweis.txt");
  ASSERT_TRUE(QFile::link(target, link));
  // Replacing the link itself would leave the target with the old text, so the write has to go to
  // the file the link names.
  WriteFileAtomic(link, "neu");
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(ReadFileBytes(target), QByteArray("neu"));
}

// Files that hold secrets: the mode is set before any byte is written, whatever the umask and the
// old file's mode were, and a planted link is refused instead of followed.
TEST(FileUtils, PrivateWritesSetTheModeAndRefuseLinks)
{
  QTemporaryDir dir;
  TFileWriteOptions priv;
  priv.Mode = 0600;
  priv.RefuseLinks = true;
  const QString path = dir.filePath("geheim.json");
  // With an empty umask nothing else removes bits, so 0600 can come only from the options.
  const mode_t mask = ::umask(0);
  EXPECT_TRUE(TryWriteFileAtomic(path, "a", priv));
  ::umask(mask);
  EXPECT_EQ(ModeOf(path), mode_t(0600));
  ::chmod(QFile::encodeName(path).constData(), 0644);
  EXPECT_TRUE(TryWriteFileAtomic(path, "b", priv));
  EXPECT_EQ(ModeOf(path), mode_t(0600)) << "an old mode does not carry over";
  EXPECT_EQ(ReadFileBytes(path), QByteArray("b"));

  const QString target = dir.filePath("ziel.txt");
  WriteFileAtomic(target, "bleibt");
  const QString link = dir.filePath("verweis.json");
  ASSERT_TRUE(QFile::link(target, link));
  QString error;
  EXPECT_FALSE(TryWriteFileAtomic(link, "neu", priv, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(ReadFileBytes(target), QByteArray("bleibt"));
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(Entries(dir.path()), (QStringList{"geheim.json", "verweis.json", "ziel.txt"}));
}

TEST(FileUtils, FailuresLeaveTheOldStateAndReportTheReason)
{
  QTemporaryDir dir;
  QDir(dir.path()).mkdir("ordner");
  QString error;
  EXPECT_FALSE(TryWriteFileAtomic(dir.filePath("ordner"), "x", &error));  // a folder is in the way
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(TryWriteFileAtomic(dir.filePath("fehlt/datei.txt"), "x", &error));  // no folder
  EXPECT_TRUE(error.contains("fehlt/datei.txt"));
  EXPECT_FALSE(TryWriteFileAtomic(QString(), "x"));
  EXPECT_THROW(WriteFileAtomic(dir.filePath("fehlt/datei.txt"), "x"), EInOutError);
  // The failed writes must leave neither a temporary file nor a newly created parent folder.
  EXPECT_EQ(Entries(dir.path()), QStringList{"ordner"});
  EXPECT_TRUE(Entries(dir.filePath("ordner")).isEmpty());

  EXPECT_THROW(ReadFileBytes(dir.filePath("nichts.txt")), EInOutError);
  EXPECT_FALSE(TryReadFileBytes(dir.filePath("nichts.txt")).has_value());
  EXPECT_FALSE(TryReadFileBytes(dir.filePath("ordner")).has_value());
}

TEST(FileUtils, ForceDirectoriesCreatesAllLevels)
{
  QTemporaryDir dir;
  const QString deep = dir.filePath("a/b/c");
  EXPECT_TRUE(ForceDirectories(deep));
  EXPECT_TRUE(QFileInfo(deep).isDir());
  EXPECT_TRUE(ForceDirectories(deep));  // existing is fine
  WriteFileAtomic(dir.filePath("datei"), "x");
  // A plain file occupies the place of a parent folder, so the level below cannot be created.
  EXPECT_FALSE(ForceDirectories(dir.filePath("datei/unter")));
  EXPECT_FALSE(ForceDirectories(QString()));
}
