/*
 * Checks how form designs are stored: as a local JSON file per name, with an optional server
 * reached through the two global hooks LayoutServerLader and LayoutServerSpeicherer. Loading asks
 * the server first and falls back to the local file; saving writes to both unless the last server
 * load failed. That failure flag, the hooks and the layout folder are state shared between tests,
 * so the fixture resets them before each one. The cases then cover damaged stored texts, odd names
 * and write errors. A last test runs the built-in self-test of the design migration and reads its
 * log.
 */
#include "controls/uERPDetailLayout.h"

#include "platform/rtl/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Gives an empty array for a missing file as well as for an empty one, so a comparison with
// non-empty content also proves that the file exists.
QByteArray DateiInhalt(const QString &APfad)
{
  QFile f(APfad);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE needs a function returning void, and a failure leaves just this helper, not the
// calling test. The folder is created here because a test may write before any save has done so.
void DateiSchreiben(const QString &APfad, const QByteArray &AInhalt)
{
  QDir().mkpath(QFileInfo(APfad).path());
  QFile f(APfad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(AInhalt);
}

class LayoutStore : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The first call clears the path when it is a folder, the second when it is a plain file, as
    // LocalWriteErrorsReachTheCaller sets it up.
    QDir(LayoutVerzeichnis()).removeRecursively();
    QFile::remove(LayoutVerzeichnis());
    // The hooks go before the load below, so that load runs without a server and cannot set the
    // failure flag again.
    LayoutServerLader = nullptr;
    LayoutServerSpeicherer = nullptr;
    LayoutTextLaden(QStringLiteral("zuruecksetzen"));  // clears the failure flag
  }
  void TearDown() override
  {
    // The hooks set by the tests mostly capture locals of the test body by reference, which are
    // gone by now, so they must not stay installed.
    LayoutServerLader = nullptr;
    LayoutServerSpeicherer = nullptr;
  }

  // One field plus script and events, so a lost part shows up in the comparison. The "ß" in the
  // caption puts a non-ASCII character through the JSON encoding.
  TERPDesign Beispiel()
  {
    TERPDesign d;
    TERPFieldLayout f;
    f.Key = ObjektIdAusSchluessel(QStringLiteral("name"));
    f.Feld = QStringLiteral("name");
    f.ControlType = QStringLiteral("edit");
    f.Caption = QStringLiteral("Straße");
    d.Felder << f;
    d.Skript = QStringLiteral("procedure Start; begin end;");
    d.Ereignisse = QStringLiteral("AfterOpen=Start");
    return d;
  }
};

} // namespace

TEST_F(LayoutStore, OfflineSavesAndLoadsTheLocalFile)
{
  EXPECT_EQ(LayoutLokalLesen(QStringLiteral("kunden")), QString());
  EXPECT_TRUE(DesignLaden(QStringLiteral("kunden")).Felder.isEmpty());

  const TERPDesign d = Beispiel();
  DesignSpeichern(QStringLiteral("Kunden"), d);
  // Saved as "Kunden", looked up as "KUNDEN", stored as kunden.json: the case of a name does not
  // matter.
  const QString datei = LayoutDatei(QStringLiteral("KUNDEN"));
  EXPECT_EQ(datei, LayoutVerzeichnis() + QStringLiteral("/kunden.json"));
  const QByteArray inhalt = DateiInhalt(datei);
  ASSERT_TRUE(inhalt.startsWith("\xEF\xBB\xBF{\"version\":6,"));
  // mid(3) skips the byte-order mark. Reading the rest as Latin-1 matches only if the JSON is
  // plain ASCII, so the "ß" has to be escaped in the file.
  EXPECT_EQ(QString::fromLatin1(inhalt.mid(3)), DesignZuJson(d));

  const TERPDesign zurueck = DesignLaden(QStringLiteral("kunden"));
  EXPECT_TRUE(zurueck.Felder == d.Felder);
  EXPECT_EQ(zurueck.Skript, d.Skript);
  EXPECT_EQ(zurueck.Ereignisse, d.Ereignisse);
  EXPECT_EQ(LayoutLaden(QStringLiteral("KUNDEN")).size(), 1);

  // Files written by hand without a byte-order mark read as well.
  DateiSchreiben(LayoutDatei(QStringLiteral("ohne")), "{\"fields\":[{\"key\":\"dialog\",\"ct\":\"dialog\"}]}");
  EXPECT_EQ(LayoutLaden(QStringLiteral("ohne")).size(), 1);
}

TEST_F(LayoutStore, ServerFirstLocalFileAsFallback)
{
  LayoutLokalSchreiben(QStringLiteral("kunden"), QStringLiteral("{\"fields\":[],\"script\":\"lokal\"}"));
  QString serverText;
  QStringList gespeichert;
  // serverText is captured by reference, so the assignments below change what the server answers
  // without installing a new hook.
  LayoutServerLader = [&](const QString &AName, QString &AJson) {
    EXPECT_EQ(AName, QStringLiteral("kunden"));
    AJson = serverText;
  };
  LayoutServerSpeicherer = [&](const QString &AName, const QString &AJson) { gespeichert << AName + "=" + AJson; };

  // An answer of nothing but white space counts as empty and lets the local copy through, and it
  // is not a failed load.
  serverText = QStringLiteral("  \r\n");  // the server holds nothing
  EXPECT_EQ(DesignLaden(QStringLiteral("kunden")).Skript, QStringLiteral("lokal"));
  serverText = QStringLiteral("{\"fields\":[],\"script\":\"server\"}");
  EXPECT_EQ(DesignLaden(QStringLiteral("kunden")).Skript, QStringLiteral("server"));
  EXPECT_FALSE(ServerLadenFehlgeschlagen());

  LayoutTextSpeichern(QStringLiteral("kunden"), QStringLiteral("{\"fields\":[]}"));
  EXPECT_EQ(gespeichert, QStringList{QStringLiteral("kunden={\"fields\":[]}")});
  EXPECT_EQ(LayoutLokalLesen(QStringLiteral("kunden")), QStringLiteral("{\"fields\":[]}"));
}

TEST_F(LayoutStore, AFailedServerLoadSkipsTheServerOnTheNextSave)
{
  bool fehler = true;
  int speichern = 0;
  LayoutLokalSchreiben(QStringLiteral("kunden"), DesignZuJson(Beispiel()));
  // The answer is filled in before the throw, so the test can tell whether a partial result leaks
  // out: it has no fields, the local copy has one.
  LayoutServerLader = [&](const QString &, QString &AJson) {
    AJson = QStringLiteral("{\"fields\":[]}");
    if (fehler)
      throw Exception(QStringLiteral("Server weg"));
  };
  LayoutServerSpeicherer = [&](const QString &, const QString &) { ++speichern; };

  EXPECT_EQ(DesignLaden(QStringLiteral("kunden")).Felder.size(), 1);  // local copy, not the half answer
  EXPECT_TRUE(ServerLadenFehlgeschlagen());
  // With the flag set, this save goes to the local file alone. Otherwise a design based on the old
  // local copy could overwrite a newer one on the server.
  DesignSpeichern(QStringLiteral("kunden"), TERPDesign());
  EXPECT_EQ(speichern, 0);
  EXPECT_EQ(LayoutLokalLesen(QStringLiteral("kunden")), DesignZuJson(TERPDesign()));

  fehler = false;
  // A successful load clears the flag, which is why the following save reaches the server again.
  LayoutTextLaden(QStringLiteral("kunden"));
  EXPECT_FALSE(ServerLadenFehlgeschlagen());
  DesignSpeichern(QStringLiteral("kunden"), Beispiel());
  EXPECT_EQ(speichern, 1);

  // A failing server save still leaves the local copy written.
  LayoutServerSpeicherer = [&](const QString &, const QString &) { throw std::runtime_error("kaputt"); };
  EXPECT_NO_THROW(DesignSpeichern(QStringLiteral("kunden"), TERPDesign()));
  EXPECT_EQ(LayoutLokalLesen(QStringLiteral("kunden")), DesignZuJson(TERPDesign()));
}

TEST_F(LayoutStore, LayoutSpeichernKeepsScriptAndEvents)
{
  DesignSpeichern(QStringLiteral("kunden"), Beispiel());
  TERPFieldLayout neu;
  neu.Key = QStringLiteral("dialog");
  neu.ControlType = QStringLiteral("dialog");
  // Only fields are passed in; script and events have to be taken over from the stored design. The
  // two equal keys both survive, so duplicates are not merged.
  LayoutSpeichern(QStringLiteral("Kunden"), {neu, neu});
  const TERPDesign d = DesignLaden(QStringLiteral("kunden"));
  ASSERT_EQ(d.Felder.size(), 2);
  EXPECT_EQ(d.Felder[0].ControlType, QStringLiteral("dialog"));
  EXPECT_EQ(d.Skript, Beispiel().Skript);
  EXPECT_EQ(d.Ereignisse, Beispiel().Ereignisse);
  // The old text could be parsed, so no backup is made.
  EXPECT_FALSE(QFileInfo::exists(LayoutDatei(QStringLiteral("kunden")) + QStringLiteral(".bak")));
}

TEST_F(LayoutStore, UnreadableStoredTextsAreNeverLost)
{
  // Truncated text: the save goes ahead, the old text is kept beside the file.
  const QByteArray kaputt = "\xEF\xBB\xBF{\"version\":6,\"fields\":[{\"key\":\"a\"},\"script\":\"wichtig";
  DateiSchreiben(LayoutDatei(QStringLiteral("kunden")), kaputt);
  LayoutSpeichern(QStringLiteral("kunden"), Beispiel().Felder);
  EXPECT_EQ(DateiInhalt(LayoutDatei(QStringLiteral("kunden")) + QStringLiteral(".bak")), kaputt);
  EXPECT_EQ(DesignLaden(QStringLiteral("kunden")).Felder.size(), 1);

  // An unreadable text from the server is kept as well.
  LayoutServerLader = [](const QString &, QString &AJson) { AJson = QStringLiteral("{\"script\":\"vom Server\""); };
  DateiSchreiben(LayoutDatei(QStringLiteral("artikel")), "{\"lokal kaputt");
  // Both sources are damaged here, so each gets its own backup: .server.bak for the server's text
  // and .bak for the local file. Both start with a byte-order mark although the local file had
  // none, so the text is written anew, not copied byte for byte.
  LayoutSpeichern(QStringLiteral("artikel"), Beispiel().Felder);
  EXPECT_EQ(DateiInhalt(LayoutDatei(QStringLiteral("artikel")) + QStringLiteral(".server.bak")),
            QByteArray("\xEF\xBB\xBF{\"script\":\"vom Server\""));
  EXPECT_EQ(DateiInhalt(LayoutDatei(QStringLiteral("artikel")) + QStringLiteral(".bak")),
            QByteArray("\xEF\xBB\xBF{\"lokal kaputt"));
  LayoutServerLader = nullptr;

  // A layout whose fields have the wrong shape is refused, and the stored copy stays as it was.
  const QByteArray falsch = "{\"fields\":[1,2],\"script\":\"wichtig\"}";
  DateiSchreiben(LayoutDatei(QStringLiteral("lager")), falsch);
  EXPECT_THROW(LayoutSpeichern(QStringLiteral("lager"), Beispiel().Felder), EInvalidCast);
  EXPECT_THROW(DesignLaden(QStringLiteral("lager")), EInvalidCast);
  EXPECT_EQ(DateiInhalt(LayoutDatei(QStringLiteral("lager"))), falsch);
}

TEST_F(LayoutStore, NamesCannotLeaveTheLayoutFolder)
{
  const QStringList namen{QStringLiteral("../flucht"), QStringLiteral("..\\flucht"), QStringLiteral("a/b"),
                          QStringLiteral(".."),        QStringLiteral("."),          QString(),
                          QStringLiteral("/etc/passwd"), QStringLiteral("a%2Fb"),    QStringLiteral("zeile\nneu"),
                          QStringLiteral("Ünïcödé")};
  // The set grows only if a name yields a new file. "a/b" and "a%2Fb" must therefore differ, so
  // the escape character itself needs escaping.
  QSet<QString> dateien;
  for (const QString &name : namen) {
    const QString datei = LayoutDatei(name);
    EXPECT_EQ(QFileInfo(datei).absolutePath(), QDir(LayoutVerzeichnis()).absolutePath()) << name.toStdString();
    dateien.insert(datei);
    // The number written is the set size after the insert, so "a/b", the third name, holds 3.
    // Reading 3 back below shows that no later name overwrote it.
    LayoutLokalSchreiben(name, QStringLiteral("{\"script\":\"%1\"}").arg(dateien.size()));
  }
  EXPECT_EQ(dateien.size(), namen.size());  // distinct names keep distinct files
  // Hidden files are counted too, because a file name starting with a dot would otherwise be
  // missed.
  EXPECT_EQ(QDir(LayoutVerzeichnis()).entryList(QDir::Files | QDir::Hidden).size(), namen.size());
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(LayoutVerzeichnis()).path() + QStringLiteral("/flucht.json")));
  EXPECT_EQ(DesignLaden(QStringLiteral("a/b")).Skript, QStringLiteral("3"));
  // Case is folded for non-ASCII letters as well.
  EXPECT_EQ(LayoutDatei(QStringLiteral("ÜNÏCÖDÉ")), LayoutDatei(QStringLiteral("ünïcödé")));
}

TEST_F(LayoutStore, LocalWriteErrorsReachTheCaller)
{
  // A plain file in the folder's place makes the local write fail. The server still receives the
  // design once, and the caller gets EInOutError.
  DateiSchreiben(LayoutVerzeichnis(), "ich bin eine Datei");
  int speichern = 0;
  LayoutServerSpeicherer = [&](const QString &, const QString &) { ++speichern; };
  EXPECT_THROW(DesignSpeichern(QStringLiteral("kunden"), Beispiel()), EInOutError);
  EXPECT_EQ(speichern, 1);
  // SetUp would clear this file just for another test of this fixture, so it is removed here.
  QFile::remove(LayoutVerzeichnis());
}

TEST(LayoutSelbsttest, PassesAndLogsEveryCheck)
{
  // The text set beforehand shows that the self-test appends to the log and does not replace it.
  QString protokoll = QStringLiteral("vorher\r\n");
  EXPECT_TRUE(DesignMigrationSelbsttest(protokoll));
  EXPECT_TRUE(protokoll.startsWith(QStringLiteral("vorher\r\nDesign-Migration (Version 5 -> 6)\r\n")));
  EXPECT_TRUE(protokoll.endsWith(QStringLiteral("Design-Migration: bestanden\r\n")));
  EXPECT_FALSE(protokoll.contains(QStringLiteral("FEHLER")));
  EXPECT_TRUE(protokoll.contains(QStringLiteral("  OK     Id stabil: tabs\r\n")));
  EXPECT_TRUE(protokoll.contains(QStringLiteral("  OK     Farbe #RRGGBB gelesen\r\n")));
  // The sum is 40 passed checks, so adding or removing a check in the self-test means changing it
  // here.
  EXPECT_EQ(protokoll.count(QStringLiteral("  OK     ")), 1 + 9 + 2 + 1 + 18 + 2 + 7);
}
