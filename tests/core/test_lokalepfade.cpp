/*
 * Exercises the per-user data folder and the lokal.json in it: where the folder is created, how an
 * older one is taken over, which bytes are written, and how broken or unwritable files are met.
 * The fixture points XDG_CONFIG_HOME at a temporary folder and resets the unit, because the unit
 * keeps its path once it is determined. Tests plant files first, then call the unit, and compare
 * both the raw bytes and the values read back. Planting has to come before the first call wherever
 * the takeover of the older folder is tested.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/uERPLokalePfade.h"

namespace {

// Every test gets a fresh roaming folder and a fresh start of the unit.
class LokalePfade : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Saved before the assertion below can leave SetUp, since TearDown runs even then and writes
    // this value back.
    FAlt = qgetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(FRoaming.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FRoaming.path()));
    // Drops a path kept from earlier calls in the process; otherwise the new environment value
    // would be ignored.
    FinalizeERPLokalePfade();
  }
  void TearDown() override
  {
    // The kept path points into the temporary folder, which is deleted together with the fixture.
    FinalizeERPLokalePfade();
    qputenv("XDG_CONFIG_HOME", FAlt);
  }
  QString Roaming() const { return FRoaming.path(); }
  QString Daten() const { return FRoaming.path() + "/Orvandt Software GmbH/kivERP"; }
  // Raw bytes, so that the BOM and the escapes can be compared. The marker text tells a file that
  // can't be opened from an empty one.
  QByteArray Datei() const
  {
    QFile f(Daten() + "/lokal.json");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<fehlt>");
  }
  // Creates missing parent folders, so a test can plant files before the unit has made its own
  // folder. The assertion leaves only this helper, not the calling test.
  void Schreiben(const QString &APath, const QByteArray &AData)
  {
    QDir().mkpath(QFileInfo(APath).absolutePath());
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AData);
  }

  QTemporaryDir FRoaming;
  QByteArray FAlt;
};

// The UTF-8 byte order mark, which the unit puts in front of what it writes.
const QByteArray kBom("\xEF\xBB\xBF");

} // namespace

TEST_F(LokalePfade, FirstStartCreatesTheFolderAndKeepsThePath)
{
  EXPECT_EQ(ERPDatenVerzeichnis(), Daten());
  EXPECT_TRUE(QFileInfo(Daten()).isDir());
  EXPECT_EQ(ERPDatenDatei("lokal.json"), Daten() + "/lokal.json");
  EXPECT_EQ(ERPDatenDatei("layouts"), Daten() + "/layouts");

  // Fixed for the process: a changed roaming folder is not seen until the unit starts over.
  QTemporaryDir anders;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(anders.path()));
  EXPECT_EQ(ERPDatenVerzeichnis(), Daten());
  FinalizeERPLokalePfade();
  EXPECT_EQ(ERPDatenVerzeichnis(), anders.path() + "/Orvandt Software GmbH/kivERP");
}

TEST_F(LokalePfade, OlderFolderIsMovedWithItsContent)
{
  const QString alt = Roaming() + "/kivERP";
  Schreiben(alt + "/lokal.json", kBom + "{\"letzterBenutzer\":\"anna\"}");
  Schreiben(alt + "/layouts/artikel.json", "{}");
  // Asking for the folder is what triggers the move, so the checks on the old and new places must
  // follow this call.
  EXPECT_EQ(ERPDatenVerzeichnis(), Daten());
  EXPECT_FALSE(QFileInfo::exists(alt));
  EXPECT_TRUE(QFileInfo(Daten() + "/layouts/artikel.json").isFile());
  // Read from the moved file, which also shows that a leading BOM does not disturb parsing.
  EXPECT_EQ(ERPLetzterBenutzer(), QStringLiteral("anna"));
}

// With both folders present nothing is merged: the value comes from the new folder and the older
// file stays where it was.
TEST_F(LokalePfade, OlderFolderIsLeftAloneWhenTheDataFolderExists)
{
  const QString alt = Roaming() + "/kivERP";
  Schreiben(alt + "/lokal.json", "{\"letzterBenutzer\":\"alt\"}");
  Schreiben(Daten() + "/lokal.json", "{\"letzterBenutzer\":\"neu\"}");
  EXPECT_EQ(ERPLetzterBenutzer(), QStringLiteral("neu"));
  EXPECT_TRUE(QFileInfo(alt + "/lokal.json").isFile());
}

TEST_F(LokalePfade, WritesCompactEscapedWithBomAndMovesRewrittenMembersToTheEnd)
{
  ERPLokalWertSetzen("ui.sprache", "en");
  ERPLokalWertSetzen("tapi.linie", "");
  ERPLokalWertSetzen("tapi.dialog.pos", "10,20");
  // Members keep the order in which they were set, and an empty value is stored as a member
  // instead of removing it.
  EXPECT_EQ(Datei(), kBom + "{\"ui.sprache\":\"en\",\"tapi.linie\":\"\",\"tapi.dialog.pos\":\"10,20\"}");

  ERPLokalWertSetzen("ui.sprache", "Müller\n€");
  EXPECT_EQ(Datei(),
            kBom + "{\"tapi.linie\":\"\",\"tapi.dialog.pos\":\"10,20\",\"ui.sprache\":\"M\\u00FCller\\u000A\\u20AC\"}");
  EXPECT_EQ(ERPLokalWert("ui.sprache"), QStringLiteral("Müller\n€"));
  EXPECT_EQ(ERPLokalWert("tapi.linie"), QString());
  EXPECT_EQ(ERPLokalWert("tapi.dialog.pos"), QStringLiteral("10,20"));
  EXPECT_EQ(ERPLokalWert("fehlt"), QString());
  EXPECT_EQ(ERPLokalLaden()->size(), 3u);
  // Written by replacing the file: nothing else lies in the folder.
  EXPECT_EQ(QDir(Daten()).entryList(QDir::Files | QDir::Hidden), QStringList{"lokal.json"});
}

TEST_F(LokalePfade, BrokenOrForeignFilesReadEmptyAndTheNextWriteStartsOver)
{
  // Valid JSON that is no object, a truncated object, bytes that are no UTF-8 and an empty file.
  // The constructor stops at the zero byte, so the fourth content is just FF FE.
  for (const QByteArray &inhalt : {QByteArray("[]"), QByteArray("{\"a\":"), QByteArray("\"text\""),
                                   QByteArray("\xFF\xFE\x00"), QByteArray()}) {
    // The unit is not reset between rounds, so this works only if it reads the file anew after it
    // was changed from outside.
    Schreiben(Daten() + "/lokal.json", inhalt);
    EXPECT_TRUE(ERPLokalLaden()->is_object());
    EXPECT_TRUE(ERPLokalLaden()->empty());
    EXPECT_EQ(ERPLokalWert("a"), QString());
    ERPLetzteVersionSetzen(" 1.2.3 ");
    EXPECT_EQ(Datei(), kBom + "{\"letzteVersion\":\"1.2.3\"}") << inhalt.toStdString();
    EXPECT_EQ(ERPLetzteVersion(), QStringLiteral("1.2.3"));
  }
}

TEST_F(LokalePfade, ReadsFilesWithoutBomAndNonTextMembers)
{
  Schreiben(Daten() + "/lokal.json",
            "{\"letzterBenutzer\":42,\"letzteVersion\":\"  9.1  \",\"n\":1.5,\"o\":{\"x\":[true]},\"s\":\"gr\\u00FC\\u00DF\"}");
  // The getter for the user accepts text only, while ERPLokalWert below returns the same member as
  // its JSON text, "42".
  EXPECT_EQ(ERPLetzterBenutzer(), QString());  // not text
  EXPECT_EQ(ERPLetzteVersion(), QStringLiteral("9.1"));
  EXPECT_EQ(ERPLokalWert("letzterBenutzer"), QStringLiteral("42"));
  EXPECT_EQ(ERPLokalWert("n"), QStringLiteral("1.5"));
  EXPECT_EQ(ERPLokalWert("o"), QStringLiteral("{\"x\":[true]}"));
  EXPECT_EQ(ERPLokalWert("s"), QStringLiteral("grüß"));

  // Other members keep their values (and their non-text form) when one is rewritten.
  ERPLokalWertSetzen("n", "2");
  // The rewrite of n passes the whole file through the unit, so the nested object must survive
  // parsing and writing.
  EXPECT_EQ(ERPLokalWert("o"), QStringLiteral("{\"x\":[true]}"));
  EXPECT_EQ(ERPLokalWert("letzterBenutzer"), QStringLiteral("42"));
  EXPECT_EQ(ERPLokalWert("n"), QStringLiteral("2"));
}

TEST_F(LokalePfade, BlankNamesAndVersionsAreNotStored)
{
  ERPLetzterBenutzerSetzen("  \t ");
  ERPLetzteVersionSetzen("");
  EXPECT_EQ(Datei(), QByteArray("<fehlt>"));
  ERPLetzterBenutzerSetzen("  Anna Beck ");
  const QByteArray vorher = Datei();
  EXPECT_EQ(vorher, kBom + "{\"letzterBenutzer\":\"Anna Beck\"}");
  // A blank name is ignored, not taken as a request to clear the stored one.
  ERPLetzterBenutzerSetzen("   ");
  EXPECT_EQ(Datei(), vorher);
  EXPECT_EQ(ERPLetzterBenutzer(), QStringLiteral("Anna Beck"));
}

TEST_F(LokalePfade, WriteFailuresAreSwallowed)
{
  // A folder of that name makes both reading and replacing the file fail, whatever rights the test
  // runs with.
  QDir().mkpath(Daten() + "/lokal.json");  // a folder where the file should be
  EXPECT_NO_THROW(ERPLokalWertSetzen("a", "b"));
  EXPECT_EQ(ERPLokalWert("a"), QString());
  EXPECT_TRUE(QFileInfo(Daten() + "/lokal.json").isDir());
}
