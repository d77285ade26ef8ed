// File dialogs start in the documents folder the desktop names (XDG user dirs), falling back to
// ~/Documents and then to the home folder; proposed names land there unless they carry a path.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "platform/gui/DokumentenOrdner.h"

namespace {

class DokumentenOrdnerTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    FHome = QDir::homePath();
    FUserDirs = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/user-dirs.dirs");
    QFile::remove(FUserDirs);
    QDir(FHome + QStringLiteral("/Documents")).removeRecursively();
    QDir(FHome + QStringLiteral("/Dokumente")).removeRecursively();
  }
  void TearDown() override { SetUp(); }
  QString FHome, FUserDirs;
};

TEST_F(DokumentenOrdnerTest, XdgOrdnerDannDocumentsDannHome)
{
  EXPECT_EQ(DokumentenOrdner(), FHome) << "no documents folder exists";

  ASSERT_TRUE(QDir(FHome).mkdir(QStringLiteral("Documents")));
  EXPECT_EQ(DokumentenOrdner(), FHome + QStringLiteral("/Documents"));

  // The desktop's own name for it wins, in the file's $HOME form.
  ASSERT_TRUE(QDir(FHome).mkdir(QStringLiteral("Dokumente")));
  QFile f(FUserDirs);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  f.close();
  EXPECT_EQ(DokumentenOrdner(), FHome + QStringLiteral("/Dokumente"));

  // A named folder that is gone: the home folder, never a folder that does not exist.
  ASSERT_TRUE(QDir(FHome + QStringLiteral("/Dokumente")).removeRecursively());
  EXPECT_EQ(DokumentenOrdner(), FHome);
}

TEST_F(DokumentenOrdnerTest, VorschlagImOrdner)
{
  ASSERT_TRUE(QDir(FHome).mkdir(QStringLiteral("Documents")));
  const QString docs = FHome + QStringLiteral("/Documents");
  EXPECT_EQ(ImDokumentenOrdner(QStringLiteral("RE-1001.pdf")), docs + QStringLiteral("/RE-1001.pdf"));
  EXPECT_EQ(ImDokumentenOrdner(QStringLiteral("belege/RE-1001.xml")), docs + QStringLiteral("/belege/RE-1001.xml"));
  EXPECT_EQ(ImDokumentenOrdner(QStringLiteral("/srv/ablage/RE-1001.pdf")), QStringLiteral("/srv/ablage/RE-1001.pdf"));
  EXPECT_EQ(ImDokumentenOrdner(QString()), QString());
}

}  // namespace
