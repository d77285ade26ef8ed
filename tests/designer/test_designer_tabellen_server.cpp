// The table designer: its definition in member order, rows added and deleted, and saving against
// a running kivERPServer (sqlite3 reads the created columns back), a server refusal, a lock held
// by another user, names the client refuses before writing the setting, and hostile table names
// sent straight through the proxy, which leave the database unchanged.
#include "kivDesignerServerSuite.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>

#include <nlohmann/json.hpp>

#include "common/kivTestPrint.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "core/uERPSprache.h"
#include "designer/uTabellenDesigner.h"
#include "platform/rtl/Json.h"

using namespace kivDesignerTest;
using namespace kivSatzTest;

namespace {

QStringList TdSqlite(const QString &ADatei, const QString &ASql)
{
  QProcess p;
  p.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), ADatei, ASql});
  if (!p.waitForFinished(30000) || p.exitCode() != 0) {
    ADD_FAILURE() << "sqlite3: " << p.readAllStandardError().toStdString();
    return {};
  }
  // A value that contains line breaks, such as a CREATE statement, is spread over several entries.
  // Comparing two complete results still works.
  return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(DesignerTabellenName, TheServersIdentifierRule)
{
  // A letter or underscore comes first, then digits are allowed as well. The last name has 64
  // characters, the longest length accepted.
  for (const char *gut : {"anreden", "_x", "A_1", "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij1234"})
    EXPECT_TRUE(TabellenNameGueltig(QString::fromLatin1(gut))) << gut;
  // Covers the empty name, a leading digit, a blank, punctuation, a letter outside ASCII and 65
  // characters, one too many. The list is read as UTF-8 so that "ä" arrives as one letter.
  for (const char *schlecht : {"", "1abc", "a b", "a;b", "\"q\"", "ä", "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij12345"})
    EXPECT_FALSE(TabellenNameGueltig(QString::fromUtf8(schlecht))) << schlecht;
}

// Adds nothing to the suite. The saving cases use table names of their own, farbtoene and Sorten,
// and so do not meet each other's tables.
class DesignerServerTabellen : public TDesignerServerSuite {};

TEST_F(DesignerServerTabellen, DefinitionRowsAndSaving)
{
  TBoxen boxen;
  std::unique_ptr<TfrmTabellenDesigner> d(TfrmTabellenDesigner::ErzeugeNeu());
  d->EdName()->setText(QStringLiteral("  farbtoene "));
  d->EdCaption()->setText(QStringLiteral("Anreden"));
  // Compared as text, since the order of the members is part of the check; a parsed comparison
  // would hide it. The typed name appears without its blanks. JsonToAscii() returns the caption
  // with its quotes, and mid(1).chopped(1) takes them off because the surrounding literal already
  // has them.
  EXPECT_EQ(d->DefinitionJson(),
            QStringLiteral(R"({"name":"farbtoene","caption":"Anreden","fields":[)"
                           R"({"name":"id","type":"text","caption":"ID","len":36,"req":true,"fix":true},)"
                           R"({"name":"code","type":"text","caption":")") +
                QString::fromStdString(JsonToAscii(TJson(QStringToUtf8(ERPText(QStringLiteral("Kürzel")))))).mid(1).chopped(1) +
                QStringLiteral(R"(","len":20,"req":false,"fix":false},)") +
                QStringLiteral(R"({"name":"name","type":"text","caption":")") + ERPText(QStringLiteral("Bezeichnung")) +
                QStringLiteral(R"(","len":100,"req":true,"fix":false}]})"));
  // Delete "code", add two fields: the first is "feld_2", then "feld_3"; a bad decimals text is -1.
  d->BtnDelRowClick(d->Zeilen()[1].get());
  d->BtnDelRowClick(d->Zeilen()[0].get());  // fixed: stays
  QApplication::processEvents();
  // Three starting rows minus "code" leave "id" and "name", so the two added rows get the indexes
  // 2 and 3. Their numbers match the row count before each was added: feld_2, then feld_3.
  ASSERT_EQ(d->Zeilen().size(), 2u);
  d->FeldHinzufuegen();
  d->FeldHinzufuegen();
  EXPECT_EQ(d->Zeilen()[2]->EdName->text(), QStringLiteral("feld_2"));
  TFeldZeile *z = d->Zeilen()[3].get();
  z->CbTyp->setCurrentText(QStringLiteral("dezimal"));
  z->EdDez->setText(QStringLiteral("zwei"));
  z->EdLen->setText(QStringLiteral("x"));
  z->CbAlign->setCurrentText(QStringLiteral("right"));
  d->Zeilen()[2]->EdName->clear();  // left out silently
  const TJson def = JsonParse(d->DefinitionJson());
  // Four rows are on screen, but the one with the cleared name does not reach the definition.
  ASSERT_EQ(def["fields"].size(), 3u);
  // Unreadable numbers fall back differently: the length "x" becomes 0, while the decimals "zwei"
  // become -1. "dec" and "align" stand between "req" and "fix"; the text rows above have neither.
  EXPECT_EQ(def["fields"][2].dump(), R"({"name":"feld_3","type":"dezimal","caption":"Neues Feld","len":0,"req":false,"dec":-1,"align":"right","fix":false})");

  d->DefinitionSpeichern();
  ASSERT_EQ(boxen.Liste.size(), 1u);
  EXPECT_EQ(boxen.Liste[0].Text,
            ERPTextFmt(QStringLiteral("Tabelle \"%s\" wurde angelegt und steht als Modul zur Verfügung."), {QStringLiteral("farbtoene")}));
  const QString db = FServer->DatenbankPfad();
  const QStringList spalten = TdSqlite(db, QStringLiteral("SELECT name FROM pragma_table_info('farbtoene')"));
  EXPECT_TRUE(spalten.contains(QStringLiteral("name")));
  EXPECT_TRUE(spalten.contains(QStringLiteral("feld_3")));
  EXPECT_FALSE(spalten.contains(QStringLiteral("code")));
  // The two are "name" and "feld_3"; the other 13 columns, "id" among them, do not depend on the
  // fields entered here.
  EXPECT_EQ(spalten.size(), 13 + 2);
  // The server answers what the user typed, also what it does not enforce.
  const TJson tabellen = JsonParse(ERPTabellenService()->GetCustomTabellen());
  bool gefunden = false;
  for (const TJson &t : tabellen)
    if (t["name"] == "farbtoene") {
      gefunden = true;
      // Index 0 is "name" with its length of 100 and not "id" with 36, so the server's answer
      // leaves the fixed field out. Index 1 is "feld_3", whose unreadable length was sent as 0.
      EXPECT_EQ(t["fields"][0]["len"], 100);
      EXPECT_EQ(t["fields"][0]["req"], true);
      EXPECT_EQ(t["fields"][1]["len"], 0);
    }
  EXPECT_TRUE(gefunden);
  DesignerBild(d.get(), QStringLiteral("tabellen/tabellendesigner.png"));

  // A name the server refuses: its text in the box.
  boxen.Liste.clear();
  // A well-formed identifier, so it passes the client's name check and the refusal has to come
  // from the server.
  d->EdName()->setText(QStringLiteral("kiv_users"));
  d->DefinitionSpeichern();
  ASSERT_EQ(boxen.Liste.size(), 1u);
  EXPECT_TRUE(boxen.Liste[0].Text.startsWith(
      ERPTextFmt(QStringLiteral("Tabelle \"%s\" konnte nicht angelegt werden:"), {QStringLiteral("kiv_users")}) + QStringLiteral("\r\n")));
  EXPECT_TRUE(boxen.Liste[0].Text.contains(QStringLiteral("kiv_users"))) << boxen.Liste[0].Text.toStdString();
  // A name that is no identifier: refused before the setting is written.
  boxen.Liste.clear();
  d->EdName()->setText(QStringLiteral("1abc"));
  d->DefinitionSpeichern();
  ASSERT_EQ(boxen.Liste.size(), 1u);
  // The setting's key is "ov_table." plus the name; an empty value shows the client stopped before
  // writing it.
  EXPECT_TRUE(ERPEinstellung(QStringLiteral("ov_table.1abc")).isEmpty());
  boxen.Liste.clear();
  // Blanks are trimmed first, so this counts as no name at all and gets a message of its own.
  d->EdName()->setText(QStringLiteral("   "));
  d->DefinitionSpeichern();
  ASSERT_EQ(boxen.Liste.size(), 1u);
  EXPECT_EQ(boxen.Liste[0].Text, ERPText(QStringLiteral("Bitte einen Tabellennamen angeben.")));
}

// Saving writes the setting first and asks for the lock afterwards. A foreign lock therefore
// leaves the setting in place but keeps the table from being created.
TEST_F(DesignerServerTabellen, ALockOfAnotherUserStopsAfterTheSetting)
{
  TBoxen boxen;
  auto fremd = Sitzung();
  // The lock is taken under the lower-case name while the designer is given "Sorten". The two only
  // meet because the lock key ignores the case, whereas the setting keeps the name as typed.
  const json j = json::parse(fremd->Text(QStringLiteral("SperrService"), QStringLiteral("Anfordern"),
                                         {{QStringLiteral("AModul"), QStringLiteral("tabelle:sorten")},
                                          {QStringLiteral("AId"), QStringLiteral("sorten")},
                                          {QStringLiteral("ARechner"), QStringLiteral("WS-B")},
                                          {QStringLiteral("ATitel"), QStringLiteral("Tabelle")},
                                          {QStringLiteral("AErzwingen"), false}})
                                 .toStdString());
  ASSERT_TRUE(j.value("ok", false));
  std::unique_ptr<TfrmTabellenDesigner> d(TfrmTabellenDesigner::ErzeugeNeu());
  d->EdName()->setText(QStringLiteral("Sorten"));
  d->DefinitionSpeichern();
  ASSERT_EQ(boxen.Liste.size(), 1u);
  // Puts "|" where the person's name goes and cuts there, which leaves the text up to the name, in
  // whatever language ERPTextFmt() delivers. The name itself is checked separately below.
  const QString vorne = ERPTextFmt(QStringLiteral("Die Tabelle \"%s\" wird gerade von %s bearbeitet."),
                                   {QStringLiteral("Sorten"), QStringLiteral("|")})
                            .section(QLatin1Char('|'), 0, 0);
  EXPECT_TRUE(boxen.Liste[0].Text.startsWith(vorne)) << boxen.Liste[0].Text.toStdString();
  EXPECT_TRUE(boxen.Liste[0].Text.contains(QStringLiteral("Zweite Person"))) << boxen.Liste[0].Text.toStdString();
  EXPECT_FALSE(ERPEinstellung(QStringLiteral("ov_table.Sorten")).isEmpty());
  EXPECT_TRUE(TdSqlite(FServer->DatenbankPfad(), QStringLiteral("SELECT name FROM pragma_table_info('Sorten')")).isEmpty());
}

// Calls the service directly, without the designer's own name check, so the server has to refuse
// by itself.
TEST_F(DesignerServerTabellen, HostileNamesThroughTheProxyChangeNothing)
{
  const QString db = FServer->DatenbankPfad();
  // sqlite_master lists tables, indexes, views and triggers with their SQL, so a created, dropped
  // or altered one shows up in the comparison. The fixed order keeps both readings comparable.
  const QString schema = QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name");
  const QStringList vorher = TdSqlite(db, schema);
  // The first three break the identifier rule, the third by being 65 characters long. The last
  // three are well formed and must be refused for what they name.
  const QStringList namen{QStringLiteral("a; DROP TABLE x"), QStringLiteral("\"q\""), QString(65, QLatin1Char('a')),
                          QStringLiteral("kiv_users"), QStringLiteral("sqlite_master"), QStringLiteral("kunden")};
  for (const QString &n : namen) {
    TJson def{{"name", QStringToUtf8(n)}, {"caption", "x"}, {"fields", TJson::array({{{"name", "f"}, {"type", "text"}}})}};
    QString antwort;
    // A refusal may arrive as an exception or as an ordinary answer. Both end up in antwort, so
    // the loop goes on to the next name and one check serves both.
    try {
      antwort = ERPTabellenService()->TabelleSpeichern(QString::fromStdString(JsonToAscii(def)));
    } catch (const std::exception &E) {
      antwort = QStringLiteral("error: ") + QString::fromUtf8(E.what());
    }
    EXPECT_FALSE(antwort.contains(QStringLiteral("\"ok\":true"))) << n.toStdString() << ": " << antwort.toStdString();
  }
  EXPECT_EQ(TdSqlite(db, schema), vorher);
}

} // namespace
