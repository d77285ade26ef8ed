// The per-version clean-up on real folders of the test's own profile.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include "controls/uERPDetailLayout.h"
#include "core/uERPLokalePfade.h"
#include "platform/os/Paths.h"
#include "shell/uERPAufraeumen.h"

namespace {

// Creates real files in the test profile, runs the clean-up on them and then checks which entries
// are left. The fixture empties the data and temp folders before each of its tests and keeps their
// paths, on which the small path helpers build. The two layout server hooks are globals shared
// with the layout code, so they are cleared before and after each test, and a test that needs a
// server installs its own. The last test needs no profile and works on a plain temporary folder.
void Schreiben(const QString &APfad, qint64 AGroesse = 3)
{
  // Opening a QFile does not create missing parent folders, so names such as Cache/a/b.bin need
  // this first.
  QDir().mkpath(QFileInfo(APfad).absolutePath());
  QFile f(APfad);
  // A failed ASSERT leaves only this helper; the calling test goes on without the file.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << APfad.toStdString();
  f.write(QByteArray(AGroesse, 'x'));
}

// exists() follows links and is false for a dangling one; the second test makes such a link count
// as present too.
bool Da(const QString &APfad) { return QFileInfo(APfad).exists() || QFileInfo(APfad).isSymLink(); }

class ERPAufraeumen : public ::testing::Test {
protected:
  void SetUp() override
  {
    LayoutServerLader = nullptr;
    LayoutServerSpeicherer = nullptr;
    EintragLoeschen(ERPDatenVerzeichnis());
    EintragLoeschen(ProgramTempFolder());
    FinalizeERPLokalePfade();
    ResetProgramTempFolder();
    // Read last, so both paths are those that hold after the reset above.
    Daten = ERPDatenVerzeichnis();
    Temp = ProgramTempFolder();
  }
  void TearDown() override
  {
    // A hook left set would carry over into later tests of the same process.
    LayoutServerLader = nullptr;
    LayoutServerSpeicherer = nullptr;
  }
  QString D(const QString &AName) const { return Daten + QLatin1Char('/') + AName; }
  QString T(const QString &AName) const { return Temp + QLatin1Char('/') + AName; }
  QString Daten, Temp;
};

TEST_F(ERPAufraeumen, NeueVersionRaeumtDatenUndTempOrdnerAuf)
{
  for (const char *n : {"verbindung.json", "einstellungen.json", "altlast.tmp", "Cache/a/b.bin"})
    Schreiben(D(QString::fromLatin1(n)));
  // An unrelated local value: it must survive the writing of the marker into the same store.
  ERPLokalWertSetzen(QStringLiteral("x"), QStringLiteral("1"));
  Schreiben(LayoutDatei(QStringLiteral("kunden")));
  Schreiben(T(QStringLiteral("anrufe/1.txt")));
  Schreiben(T(QStringLiteral("fehler.log")), 1048577);
  Schreiben(T(QStringLiteral("beenden.log")), 1048576);
  Schreiben(T(QStringLiteral("tapi.log")), 10);
  // Only 3 bytes, so its expected removal has nothing to do with the size limit that fehler.log
  // exceeds.
  Schreiben(T(QStringLiteral("Fremd.LOG")));
  Schreiben(ERPUpdateOrdner() + QStringLiteral("/setup.bin"));

  VersionsAufraeumen(QStringLiteral("1.2.3.4"));

  for (const char *n : {"verbindung.json", "einstellungen.json", "lokal.json", "layouts"})
    EXPECT_TRUE(Da(D(QString::fromLatin1(n)))) << n;
  EXPECT_FALSE(Da(D(QStringLiteral("altlast.tmp"))));
  EXPECT_FALSE(Da(D(QStringLiteral("Cache"))));
  // isEmpty() is also true for a missing folder; the check for "layouts" above shows that the
  // folder itself stays and only its content goes.
  EXPECT_TRUE(QDir(LayoutVerzeichnis()).isEmpty());
  EXPECT_TRUE(Da(T(QStringLiteral("anrufe/1.txt"))));
  EXPECT_FALSE(Da(T(QStringLiteral("fehler.log"))));  // 1 MiB + 1
  EXPECT_TRUE(Da(T(QStringLiteral("beenden.log"))));  // exactly 1 MiB stays
  EXPECT_TRUE(Da(T(QStringLiteral("tapi.log"))));
  EXPECT_FALSE(Da(T(QStringLiteral("Fremd.LOG"))));
  EXPECT_FALSE(Da(ERPUpdateOrdner()));
  EXPECT_EQ(ERPLokalWert(QStringLiteral("aufgeraeumt")), QStringLiteral("1.2.3.4/1"));
  EXPECT_EQ(ERPLokalWert(QStringLiteral("x")), QStringLiteral("1"));
}

TEST_F(ERPAufraeumen, MarkerLaesstDieselbeVersionInRuhe)
{
  ERPLokalWertSetzen(QStringLiteral("aufgeraeumt"), QStringLiteral("1.2.3.4/1"));
  Schreiben(D(QStringLiteral("altlast.tmp")));
  VersionsAufraeumen(QStringLiteral("1.2.3.4"));
  EXPECT_TRUE(Da(D(QStringLiteral("altlast.tmp"))));
  ERPLokalWertSetzen(QStringLiteral("aufgeraeumt"), QStringLiteral("1.2.3.4-BETA/1"));
  VersionsAufraeumen(QStringLiteral("1.2.3.4-beta"));  // compared ignoring case
  EXPECT_TRUE(Da(D(QStringLiteral("altlast.tmp"))));
  VersionsAufraeumen(QStringLiteral("1.2.3.5"));
  EXPECT_FALSE(Da(D(QStringLiteral("altlast.tmp"))));
  EXPECT_EQ(ERPLokalWert(QStringLiteral("aufgeraeumt")), QStringLiteral("1.2.3.5/1"));
}

TEST_F(ERPAufraeumen, HierEntworfeneLayoutsBleibenServerkopienGehen)
{
  // Designed offline: no server to store it.
  LayoutTextSpeichern(QStringLiteral("Offline"), QStringLiteral("{\"felder\":[]}"));
  // Stored on the server as well: the local file is only a cache.
  QString aufServer;
  // A hook that returns without throwing counts as stored on the server.
  LayoutServerSpeicherer = [&](const QString &, const QString &AJson) { aufServer = AJson; };
  LayoutTextSpeichern(QStringLiteral("Online"), QStringLiteral("{\"felder\":[]}"));
  EXPECT_FALSE(aufServer.isEmpty());
  // The server refused: the only copy is here again.
  LayoutServerSpeicherer = [](const QString &, const QString &) { throw std::runtime_error("offline"); };
  // The hook's exception must not escape from this call, or the test would fail here.
  LayoutTextSpeichern(QStringLiteral("Abgelehnt"), QStringLiteral("{\"felder\":[]}"));
  // A layout once designed offline that later reached the server loses its marker.
  LayoutTextSpeichern(QStringLiteral("Spaeter"), QStringLiteral("{\"felder\":[]}"));
  LayoutServerSpeicherer = [](const QString &, const QString &) {};
  LayoutTextSpeichern(QStringLiteral("Spaeter"), QStringLiteral("{\"felder\":[1]}"));
  // The marker's name is the layout's file name plus the ending.
  Schreiben(LayoutDatei(QStringLiteral("verwaist")) + LayoutNurLokalEndung());  // marker without layout

  VersionsAufraeumen(QStringLiteral("9.0.0.0"));

  EXPECT_TRUE(Da(LayoutDatei(QStringLiteral("Offline"))));
  EXPECT_TRUE(Da(LayoutDatei(QStringLiteral("Abgelehnt"))));
  EXPECT_FALSE(Da(LayoutDatei(QStringLiteral("Online"))));
  EXPECT_FALSE(Da(LayoutDatei(QStringLiteral("Spaeter"))));
  EXPECT_FALSE(Da(LayoutDatei(QStringLiteral("verwaist")) + LayoutNurLokalEndung()));
  EXPECT_EQ(LayoutLokalLesen(QStringLiteral("Offline")), QStringLiteral("{\"felder\":[]}"));
}

TEST_F(ERPAufraeumen, VerweiseWerdenNieVerfolgt)
{
  QTemporaryDir draussen;
  ASSERT_TRUE(draussen.isValid());
  const QString ziel = draussen.filePath(QStringLiteral("wichtig.txt"));
  Schreiben(ziel);
  Schreiben(draussen.filePath(QStringLiteral("ordner/inhalt.txt")));
  ASSERT_TRUE(QFile::link(ziel, D(QStringLiteral("link.txt"))));
  ASSERT_TRUE(QFile::link(draussen.filePath(QStringLiteral("ordner")), D(QStringLiteral("ordnerlink"))));
  QDir().mkpath(D(QStringLiteral("tief")));
  // A link inside a real folder: the recursive delete of "tief" meets it on the way down and must
  // remove the link, not what lies behind it.
  ASSERT_TRUE(QFile::link(draussen.filePath(QStringLiteral("ordner")), D(QStringLiteral("tief/innen"))));
  // A layouts folder that is a link to elsewhere is not emptied through the link.
  QDir(LayoutVerzeichnis()).removeRecursively();
  // A link cannot be created over an existing name, hence the removal just before.
  ASSERT_TRUE(QFile::link(draussen.path(), LayoutVerzeichnis()));

  DatenOrdnerAufraeumen();

  EXPECT_FALSE(Da(D(QStringLiteral("link.txt"))));
  EXPECT_FALSE(Da(D(QStringLiteral("ordnerlink"))));
  EXPECT_FALSE(Da(D(QStringLiteral("tief"))));
  EXPECT_TRUE(QFile::exists(ziel));
  EXPECT_TRUE(QFile::exists(draussen.filePath(QStringLiteral("ordner/inhalt.txt"))));
  // Removes the link alone; its target is the temporary folder, which goes at the end of the test.
  QFile::remove(LayoutVerzeichnis());
}

TEST_F(ERPAufraeumen, AlterDatenOrdnerUndUnloeschbaresWerdenUebersprungen)
{
  Schreiben(ERPAlterDatenOrdner() + QStringLiteral("/alt/lokal.json"));
  Schreiben(D(QStringLiteral("klemmt/fest.txt")));
  Schreiben(D(QStringLiteral("a.tmp")));
  // By name, a.tmp and z.tmp lie on either side of "klemmt", so in ascending or descending order
  // one of them comes after the failure and shows that the pass goes on.
  Schreiben(D(QStringLiteral("z.tmp")));
  const QString fest = D(QStringLiteral("klemmt/fest.txt"));
  // A file the system refuses to delete: immutable when we are the superuser, else a folder
  // without write permission.
  bool gesperrt = false;
  // The superuser is not held back by permission bits, so only the immutable flag blocks the
  // delete.
  if (geteuid() == 0) {
    gesperrt = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), fest}) == 0;
  } else {
    // Deleting needs write permission on the folder, not on the file. Read and execute stay, so
    // the file can still be listed and found by the check below.
    gesperrt = QFile::setPermissions(D(QStringLiteral("klemmt")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  }
  if (!gesperrt)
    GTEST_SKIP() << "no way to make an undeletable file here";

  EXPECT_NO_THROW(DatenOrdnerAufraeumen());

  EXPECT_TRUE(QFile::exists(fest));
  EXPECT_FALSE(Da(D(QStringLiteral("a.tmp"))));
  EXPECT_FALSE(Da(D(QStringLiteral("z.tmp"))));
  EXPECT_FALSE(Da(ERPAlterDatenOrdner()));
  // Undoes the lock so that the folder can be deleted again by the next SetUp. The checks above
  // are EXPECTs, which do not leave the test, so this runs even when one fails.
  if (geteuid() == 0)
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), fest});
  else
    QFile::setPermissions(D(QStringLiteral("klemmt")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(ERPAufraeumenOrdner, KeepListeOhneGrossKlein)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char *n : {"Behalten.TXT", "weg.txt", "sub/x"})
    Schreiben(dir.filePath(QString::fromLatin1(n)));
  // The keep entry differs from the file name only in case; weg.txt and the folder "sub" with its
  // content match nothing and go.
  OrdnerAufraeumen(dir.path(), {QStringLiteral("behalten.txt")});
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Behalten.TXT"});
  // With an empty keep list all content goes, but the folder itself stays.
  OrdnerAufraeumen(dir.path(), {});
  EXPECT_TRUE(QDir(dir.path()).exists());
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
  // A missing folder or entry is no error.
  EXPECT_NO_THROW(OrdnerAufraeumen(dir.filePath(QStringLiteral("fehlt")), {}));
  EXPECT_NO_THROW(EintragLoeschen(dir.filePath(QStringLiteral("fehlt"))));
}

} // namespace
