// scripts/build-aktuell, which lets scripts/run skip the build system when nothing changed: a
// small source tree and build folder in a temporary folder, with file times set by the test.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/time.h>

namespace {

const QString kSkript = QString::fromUtf8(KIV_QUELLE_DIR) + QStringLiteral("/scripts/build-aktuell");

bool Schreiben(const QString &APfad, const QDateTime &AZeit, bool AAusfuehrbar = false)
{
  QDir().mkpath(APfad.section(u'/', 0, -2));
  QFile f(APfad);
  if (!f.open(QIODevice::WriteOnly) || f.write("x") != 1)
    return false;
  if (AAusfuehrbar)
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
  return f.setFileTime(AZeit, QFileDevice::FileModificationTime);
}

// Files and folders alike (a folder cannot be opened as a QFile).
void Zeit(const QString &APfad, const QDateTime &AZeit)
{
  const timeval t[2] = {{time_t(AZeit.toSecsSinceEpoch()), 0}, {time_t(AZeit.toSecsSinceEpoch()), 0}};
  ASSERT_EQ(::utimes(QFile::encodeName(APfad).constData(), t), 0) << APfad.toStdString();
}

int Aktuell(const QString &ARoot, const QString &ABdir)
{
  QProcess p;
  p.start(QStringLiteral("bash"), {kSkript, ARoot, ABdir});
  EXPECT_TRUE(p.waitForFinished(30000));
  return p.exitCode();
}

// Up to date only with both programs and the stamp, and no file or folder of the tree newer than
// the stamp; a file in the build folders or in .git never counts.
TEST(RunAktuell, NothingNewerThanTheStampAndBothProgramsSkipTheBuild)
{
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString root = tmp.path() + QStringLiteral("/quelle"), bdir = root + QStringLiteral("/build");
  const QDateTime alt = QDateTime::currentDateTime().addSecs(-3600), bau = alt.addSecs(600), neu = bau.addSecs(600);
  ASSERT_TRUE(Schreiben(root + QStringLiteral("/src/a.cpp"), alt));
  ASSERT_TRUE(Schreiben(root + QStringLiteral("/src/b.cpp"), alt));
  ASSERT_TRUE(Schreiben(bdir + QStringLiteral("/bin/kivERPClient"), bau, true));
  ASSERT_TRUE(Schreiben(bdir + QStringLiteral("/server/kivERPServer"), bau, true));
  EXPECT_EQ(Aktuell(root, bdir), 1) << "no stamp: build";
  ASSERT_TRUE(Schreiben(bdir + QStringLiteral("/.kiv-run-stempel"), bau));
  for (const QString &ordner : {root, root + QStringLiteral("/src"), bdir, bdir + QStringLiteral("/bin"), bdir + QStringLiteral("/server")})
    Zeit(ordner, alt);
  EXPECT_EQ(Aktuell(root, bdir), 0);

  // Written after the last build: in the build folders, .git or a second build folder it does not
  // count, in the sources it does.
  ASSERT_TRUE(Schreiben(bdir + QStringLiteral("/obj/x.o"), neu));
  ASSERT_TRUE(Schreiben(root + QStringLiteral("/build-asan/y.o"), neu));
  ASSERT_TRUE(Schreiben(root + QStringLiteral("/.git/index"), neu));
  Zeit(root, alt);
  EXPECT_EQ(Aktuell(root, bdir), 0);
  ASSERT_TRUE(Schreiben(root + QStringLiteral("/src/a.cpp"), neu));
  EXPECT_EQ(Aktuell(root, bdir), 1) << "a changed source";
  Zeit(root + QStringLiteral("/src/a.cpp"), alt);
  EXPECT_EQ(Aktuell(root, bdir), 0);
  ASSERT_TRUE(QFile::remove(root + QStringLiteral("/src/b.cpp")));
  EXPECT_EQ(Aktuell(root, bdir), 1) << "a deleted source changes its folder";
  Zeit(root + QStringLiteral("/src"), alt);
  EXPECT_EQ(Aktuell(root, bdir), 0);
  ASSERT_TRUE(QFile::remove(bdir + QStringLiteral("/server/kivERPServer")));
  EXPECT_EQ(Aktuell(root, bdir), 1) << "a program missing";
}

} // namespace
