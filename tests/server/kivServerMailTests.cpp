// The mail service on real messages written by Python's e-mail package: what an import keeps,
// paging without gaps, the list grammar, rights per operation, stored pictures, tickets from
// mails, settings and trust, rows without a source, and the mailbox passwords at rest.
#include <gtest/gtest.h>

#include "kivServer.Datenbank.h"
#include "kivServer.Mail.h"
#include "kivServer.MailMime.h"
#include "kivServer.Start.h"
#include "kivServerLogik.h"
#include "kivServerTestHilfen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <random>

using namespace kivServer;
using namespace kivServerTest;
using json = nlohmann::json;

namespace {

// get<std::string>() throws for a value that is no string, so reading a field this way also checks
// its type. fromStdString reads the bytes as UTF-8, which the umlauts in the expected texts depend
// on.
QString S8(const json &A) { return QString::fromStdString(A.get<std::string>()); }

// The fixtures, written once per run by Python's e-mail package.
const QString &FixtureOrdner()
{
  // The static directory lives until the process ends and is then removed with its files, so one
  // set of fixtures serves the tests that read them. It has to be declared before the lambda
  // below, which writes into it.
  static QTemporaryDir ordner;
  static const bool geschrieben = [] {
    QProcess p;
    // The script gets the target directory and the count 120. SeitenOhneLueckenUndGrammatik reads
    // masse-0000 to masse-0119, so the count must not fall below that test's loop.
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QString(KIV_MAIL_FIXTURES) + QStringLiteral("/mails_schreiben.py"), ordner.path(), QStringLiteral("120")});
    // A missing interpreter, a run longer than 60 seconds and a non-zero exit code all end up as
    // false here. The result is kept, so the script is not started a second time.
    return p.waitForFinished(60000) && p.exitCode() == 0;
  }();
  // Checked on each call, not just the first, so a failed generation shows up in every test that
  // asks for a fixture.
  EXPECT_TRUE(geschrieben);
  // A static copy of the path, because the function returns a reference that must outlive the
  // call.
  static const QString pfad = ordner.path();
  return pfad;
}

// Takes the name without folder or extension and returns the raw bytes. A file that can't be
// opened is recorded as a failure but does not stop the test, which then goes on with an empty
// array.
QByteArray Fixture(const QString &AName)
{
  QFile f(FixtureOrdner() + QLatin1Char('/') + AName + QStringLiteral(".eml"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << AName.toStdString();
  return f.readAll();
}

// Common ground for the mail tests: four logged-in clients with graded rights and three mailboxes
// with graded visibility. Mails go in through Import, straight into the database layer, and are
// read back through the MailService operations, so a check covers both storage and answer. The
// clients are "a" (admin), "l" (leser), "b" (bearb) and "o" (ohne).
class ServerMail : public ServerLogik {
protected:
  void SetUp() override
  {
    // The base class goes first: the rows below need its database FDb and the tenant id in FInit.
    ServerLogik::SetUp();
    const QString m = FInit.MandantId;
    // Three users that differ in rights: leser may view mails, bearb may also change them and open
    // tickets, and ohne has a right from another area. A refusal for ohne therefore comes from the
    // missing mail right and not from a missing login.
    BenutzerAnlegen(*FDb, QStringLiteral("leser"), QStringLiteral("pw-leser"), m, {QStringLiteral("posteingang:ansehen")});
    BenutzerAnlegen(*FDb, QStringLiteral("bearb"), QStringLiteral("pw-bearb"), m,
                    {QStringLiteral("posteingang:ansehen"), QStringLiteral("posteingang:bearbeiten"), QStringLiteral("ticket:neu")});
    BenutzerAnlegen(*FDb, QStringLiteral("ohne"), QStringLiteral("pw-ohne"), m, {QStringLiteral("kunden:ansehen")});
    // ASSERT rather than EXPECT: a fatal failure in SetUp makes the test framework skip the test
    // body, which would be meaningless without the session.
    ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
    ASSERT_TRUE(Anmelden(QStringLiteral("l"), QStringLiteral("leser"), QStringLiteral("pw-leser")));
    ASSERT_TRUE(Anmelden(QStringLiteral("b"), QStringLiteral("bearb"), QStringLiteral("pw-bearb")));
    ASSERT_TRUE(Anmelden(QStringLiteral("o"), QStringLiteral("ohne"), QStringLiteral("pw-ohne")));
    // Mailboxes: a team one, admin's private one, admin's private one shared read-only with bearb.
    Postfach(QStringLiteral("team"), QStringLiteral("Service"), QStringLiteral("admin"), QStringLiteral("team"), QStringLiteral("SUPPORT"));
    // No share row points to this mailbox, so bearb must not see it. The next one has the same
    // owner and visibility and differs by its share, which lets the tests tell the two cases
    // apart.
    Postfach(QStringLiteral("privat"), QStringLiteral("Admin privat"), QStringLiteral("admin"), QStringLiteral("privat"), QString());
    Postfach(QStringLiteral("geteilt"), QStringLiteral("Admin geteilt"), QStringLiteral("admin"), QStringLiteral("privat"), QString());
    // can_edit '0' makes the share read-only. RechteJeOperationUndPostfach relies on this when it
    // expects bearb to read a mail there and to be refused a change.
    FDb->Exec(QStringLiteral("INSERT INTO postfach_freigaben (id, tenant_id, row_version, is_deleted, user_login, account_id, can_edit)"
                             " VALUES ('f1', ?, 1, 0, 'bearb', 'geteilt', '0')"),
              {m});
  }
  // Writes the row directly, bypassing the service, with enabled '1'. AGruppe ends up in
  // group_code, which is where the ticket suggestion for a mail in "team" gets its "SUPPORT".
  void Postfach(const QString &AId, const QString &AName, const QString &AOwner, const QString &ASicht, const QString &AGruppe)
  {
    FDb->Exec(QStringLiteral("INSERT INTO postfaecher (id, tenant_id, row_version, is_deleted, name, owner_login, visibility, group_code, enabled)"
                             " VALUES (?, ?, 1, 0, ?, ?, ?, ?, '1')"),
              {AId, FInit.MandantId, AName, AOwner, ASicht, AGruppe});
  }
  // Runs the import in a transaction of its own and returns the id of the new mail. The id is
  // empty when nothing was stored, for a duplicate as well as for a refused source. The reason is
  // dropped here, so a test that needs it calls MailImportieren itself.
  QString Import(const QByteArray &ARoh, const QString &APostfach = QStringLiteral("team"))
  {
    return InTransaktion(*FDb, [&] { return MailImportieren(*FDb, FInit.MandantId, APostfach, ARoh, FJetzt, QStringLiteral("imap")).Id; });
  }
  // Calls a MailService operation and parses its text answer. An empty answer, as for a mail the
  // client can't see, becomes JSON null instead of a parse error, and null has size 0. Malformed
  // JSON throws and fails the test.
  json J(const QString &AClient, const char *AOp, std::vector<TParameter> AP)
  {
    const QString t = Text(AClient, "MailService", AOp, std::move(AP));
    return t.isEmpty() ? json() : json::parse(t.toStdString());
  }
  json Kompakt(const QString &AClient, const QString &AId) { return J(AClient, "NachrichtKompakt", {S("AMailId", AId)}); }
  // An empty AKontoId asks for the mails of the mailboxes the client may see, an empty AStatus for
  // no status filter and an empty ASort for the default order. AOffset counts mails, not pages.
  json Seite(const QString &AClient, const QString &AKonto, const QString &AStatus, const QString &ASuche, const QString &ASort, int AOffset,
             int AAnzahl)
  {
    return J(AClient, "NachrichtenSeiteSortiert",
             {S("AKontoId", AKonto), S("AStatus", AStatus), S("ASuche", ASuche), S("ASort", ASort), I("AOffset", AOffset), I("AAnzahl", AAnzahl)});
  }
  // The service sends a part as Base64 text. A part without stored bytes, or an unknown id, gives
  // an empty text and therefore an empty array.
  QByteArray AnhangBytes(const QString &AClient, const QString &AId)
  {
    return QByteArray::fromBase64(Text(AClient, "MailService", "Anhang", {S("AAnhangId", AId)}).toLatin1());
  }
};

// Imports five messages in different encodings and structures and compares the compact answer with
// a table. The table holds the decoded texts, so a new case needs the expected Unicode result and
// not the encoded header.
TEST_F(ServerMail, ImportBehaeltKopfTexteUndTeile)
{
  struct TTeil {
    const char *Name, *Typ;
    bool Inline;
  };
  // TextEnthaelt and HtmlEnthaelt are fragments, not whole bodies. An is compared when it is
  // filled, and Teile must list the attachments in the order of the answer.
  const struct {
    const char *Datei, *Betreff, *VonName, *VonAdresse, *TextEnthaelt, *HtmlEnthaelt, *An;
    std::vector<TTeil> Teile;
  } faelle[] = {
      {"utf8", "Grüße zur Bestellung – Nr. 4711", "Jörg Müller", "joerg@beispiel.de", "bitte um Rückruf", "",
       "Service <service@kiverp.test>, zweite@kiverp.test", {}},
      {"latin1", "Angebot für Köln", "Zoë Åström", "zoe@latin.example", "Größe: 12 m²", "", "", {}},
      {"related", "Rechnung mit Logo", "Jörg Müller", "joerg@beispiel.de", "Siehe HTML.", "Unser Logo:", "",
       {{"logo.png", "image/png", true}, {"Rechnung März 2026.pdf", "application/pdf", false}}},
      {"antwort", "AW: Grüße zur Bestellung", "Jörg Müller", "joerg@beispiel.de", "Danke!", "", "",
       {{"anhang", "application/octet-stream", false}, {"passwd", "text/plain", false}}},
      {"html", "Nur HTML", "", "newsletter@shop.example", "Neue Angebote & mehr", "<p>Neue&nbsp;Angebote", "", {}},
  };
  for (const auto &f : faelle) {
    SCOPED_TRACE(f.Datei);
    const QString id = Import(Fixture(QLatin1String(f.Datei)));
    ASSERT_FALSE(id.isEmpty());
    const json k = Kompakt(QStringLiteral("a"), id);
    // The table literals are UTF-8. Reading them as Latin-1 would turn "ü" into two characters, so
    // QLatin1String is kept for columns that hold plain ASCII, such as addresses and content
    // types.
    EXPECT_EQ(S8(k["subject"]), QString::fromUtf8(f.Betreff));
    EXPECT_EQ(S8(k["fromName"]), QString::fromUtf8(f.VonName));
    EXPECT_EQ(S8(k["fromAddress"]), QLatin1String(f.VonAdresse));
    EXPECT_TRUE(S8(k["bodyText"]).contains(QString::fromUtf8(f.TextEnthaelt))) << k["bodyText"];
    EXPECT_TRUE(S8(k["bodyHtml"]).contains(QString::fromUtf8(f.HtmlEnthaelt))) << k["bodyHtml"];
    if (*f.An)
      EXPECT_EQ(S8(k["to"]), QString::fromUtf8(f.An));
    // The time must come back in UTC with a "Z" and without fractions. The five fixtures share it,
    // which is why it is not a column of the table.
    EXPECT_EQ(S8(k["sentAt"]), QStringLiteral("2026-03-14T09:26:53Z"));
    // A fresh import starts with status "neu" and unread. These are two separate states: later
    // tests change one and expect the other to stay.
    EXPECT_EQ(S8(k["status"]), QStringLiteral("neu"));
    EXPECT_FALSE(k["isRead"].get<bool>());
    EXPECT_EQ(S8(k["accountName"]), QStringLiteral("Service"));
    // Fatal on purpose, because the loop below indexes the answer by the length of the expected
    // list.
    ASSERT_EQ(k["attachments"].size(), f.Teile.size());
    for (size_t i = 0; i < f.Teile.size(); ++i) {
      const json &a = k["attachments"][i];
      EXPECT_EQ(S8(a["fileName"]), QString::fromUtf8(f.Teile[i].Name));
      EXPECT_EQ(S8(a["contentType"]), QLatin1String(f.Teile[i].Typ));
      EXPECT_EQ(a["isInline"].get<bool>(), f.Teile[i].Inline);
      // The stated size must be the number of decoded bytes, not the length of the Base64 text,
      // which is about a third longer.
      EXPECT_EQ(AnhangBytes(QStringLiteral("a"), S8(a["id"])).size(), a["size"].get<qint64>());
    }
  }
  // The bytes of a part come back exactly (the PNG of the related picture).
  const QString id = Import(Fixture(QStringLiteral("related")), QStringLiteral("privat"));
  // The import just above goes into "privat" because the loop already put this message into
  // "team", where a second import would be skipped and return an empty id.
  const json k = Kompakt(QStringLiteral("a"), id);
  // Index 0 is the logo and index 1 the PDF, as in the table above. The PNG signature contains a
  // byte above 127 and both kinds of line end, so a text conversion on the way would damage it.
  EXPECT_TRUE(AnhangBytes(QStringLiteral("a"), S8(k["attachments"][0]["id"])).startsWith("\x89PNG\r\n\x1a\n"));
  EXPECT_EQ(AnhangBytes(QStringLiteral("a"), S8(k["attachments"][1]["id"])), QByteArray("%PDF-1.4 Rechnung\n"));
}

TEST_F(ServerMail, DoppelteNachrichtenUndGrenzen)
{
  const QByteArray roh = Fixture(QStringLiteral("utf8"));
  EXPECT_FALSE(Import(roh).isEmpty());
  // The same source, or another source with the same Message-ID, is skipped in that mailbox.
  EXPECT_TRUE(Import(roh).isEmpty());
  // replace() changes the array in place, so it works on a copy and roh stays as it was for the
  // import into "privat". There the same mail is accepted, since duplicates are looked for per
  // mailbox.
  EXPECT_TRUE(Import(QByteArray(roh).replace("Hallo Team", "Hallo Leute")).isEmpty());
  EXPECT_FALSE(Import(roh, QStringLiteral("privat")).isEmpty());

  // Broken and hostile sources are read as far as they go.
  QByteArray tief = "Subject: tief\r\nContent-Type: multipart/mixed; boundary=b0\r\n\r\n";
  // Builds 60 nested multiparts, b0 to b59: the part opened by "--b0" declares boundary b1, and so
  // on until "--b58" declares b59. None of them is closed. Reading must stop at a depth limit and
  // mark the result as shortened rather than follow the whole chain.
  for (int i = 1; i < 60; ++i)
    tief += "--b" + QByteArray::number(i - 1) + "\r\nContent-Type: multipart/mixed; boundary=b" + QByteArray::number(i) + "\r\n\r\n";
  tief += "--b59\r\nContent-Type: text/plain\r\n\r\nganz unten\r\n";
  QByteArray viele = "Subject: viele\r\nContent-Type: multipart/mixed; boundary=x\r\n\r\n";
  // 1200 sibling parts go beyond the limit on parts, so the result is marked as shortened and
  // holds at most kMailMaxTeile of them. The boundary parameter on a type that is not multipart
  // must not make the reader look for inner parts.
  for (int i = 0; i < 1200; ++i)
    viele += "--x\r\nContent-Type: application/octet-stream; boundary=q\r\n\r\nteil\r\n";
  viele += "--x--\r\n";
  // Control characters inside encoded values. The first file name decodes to "a", 0x01, "b", a
  // line feed and ".c.txt", and is expected as "ab.c.txt". The second has 300 letters plus ".txt"
  // and is expected with 251 letters, 255 characters in all: the name is cut before its extension,
  // so the extension survives.
  const QByteArray steuer = "Subject: =?utf-8?q?Steuer=01zeichen?=\r\nContent-Type: multipart/mixed; boundary=z\r\n\r\n"
                            "--z\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename*=utf-8''a%01b%0A%2Ec.txt\r\n\r\nx\r\n"
                            "--z\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"" +
                            QByteArray(300, 'n') + ".txt\"\r\n\r\ny\r\n--z--\r\n";
  // Gekuerzt tells whether parts of the message were left out. The case "steuer" shows that a
  // shortened file name alone does not set it.
  const struct {
    const char *Name;
    QByteArray Roh;
    bool Gekuerzt;
    QStringList Dateien;
  } faelle[] = {
      {"tief", tief, true, {}},
      {"viele", viele, true, {}},
      {"steuer", steuer, false, {QStringLiteral("ab.c.txt"), QString(251, QLatin1Char('n')) + QStringLiteral(".txt")}},
      {"muell", QByteArray("\x00\xff\xfe binary\r\n\r\n\x01\x02", 14), false, {}},
  };
  for (const auto &f : faelle) {
    SCOPED_TRACE(f.Name);
    bool ok = false;
    const TMailGelesen m = MailLesen(f.Roh, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(m.Gekuerzt, f.Gekuerzt);
    EXPECT_LE(m.Teile.size(), kMailMaxTeile);
    QStringList namen;
    for (const TMailTeil &t : m.Teile)
      namen << t.Dateiname;
    // Names are compared for the cases that list some. For the others the limits above are what
    // counts.
    if (!f.Dateien.isEmpty())
      EXPECT_EQ(namen, f.Dateien);
    // Reading is not enough: the same source must also pass the import and yield an id, including
    // the shortened ones.
    EXPECT_FALSE(Import(f.Roh, QStringLiteral("privat")).isEmpty());
  }
  // In the subject the control character becomes a space, while in the file name above it
  // disappears.
  EXPECT_EQ(MailLesen(steuer).Betreff, QStringLiteral("Steuer zeichen"));
  // Over 50 MiB: refused with a reason, nothing stored.
  const QByteArray gross = "Subject: gross\r\n\r\n" + QByteArray(kMailMaxRohBytes, 'a');
  // The body alone has the permitted length, so the 18 bytes of header push the source over the
  // limit. The import is called directly here because Import() would drop Fehler. An oversized
  // source yields an empty id and a reason; it does not throw.
  const TMailImport r = InTransaktion(*FDb, [&] { return MailImportieren(*FDb, FInit.MandantId, QStringLiteral("team"), gross, FJetzt, QString()); });
  EXPECT_TRUE(r.Id.isEmpty());
  EXPECT_FALSE(r.Fehler.isEmpty());
}

TEST_F(ServerMail, SeitenOhneLueckenUndGrammatik)
{
  QSet<QString> alle;
  // Collects the ids in a set. Imports that fail return an empty id, and several of these would
  // fall together into one entry, so the size check below also notices mails that were not stored.
  for (int i = 0; i < 120; ++i)
    alle.insert(Import(Fixture(QStringLiteral("masse-%1").arg(i, 4, 10, QLatin1Char('0')))));
  ASSERT_EQ(alle.size(), 120);
  // Equal receive times: the id decides, so pages neither skip nor repeat, in every order.
  for (const char *sort : {"", "date_asc", "date_desc", "from_asc", "from_desc", "subject_asc", "subject_desc", "size_asc", "size_desc"}) {
    SCOPED_TRACE(sort);
    QStringList gesehen;
    // Offsets 0, 50 and 100 give pages of 50, 50 and 20 mails. Both checks below are needed: the
    // list length notices a repeated or missing row, and the comparison as sets shows that the ids
    // are the imported ones.
    for (int off = 0; off < 150; off += 50)
      for (const json &z : Seite(QStringLiteral("a"), QStringLiteral("team"), QString(), QString(), QLatin1String(sort), off, 50))
        gesehen << S8(z["id"]);
    EXPECT_EQ(gesehen.size(), 120);
    EXPECT_EQ(QSet<QString>(gesehen.begin(), gesehen.end()), alle);
  }
  // No mailbox is named, yet the result is the same as for "team", since it alone holds mails
  // here. The numbers in the subjects are padded with zeros, so text order equals numeric order.
  const json erste = Seite(QStringLiteral("a"), QString(), QString(), QString(), QStringLiteral("subject_asc"), 0, 3);
  EXPECT_EQ(S8(erste[0]["subject"]), QStringLiteral("Massenmail 0000"));
  EXPECT_EQ(S8(erste[2]["subject"]), QStringLiteral("Massenmail 0002"));

  // Status grammar, and unread ones.
  const QString eine = S8(erste[0]["id"]);
  // Two different mails are changed: the first gets a new status and stays unread, the second is
  // read and stays "neu". The counts below depend on them being different.
  EXPECT_TRUE(Ja(QStringLiteral("a"), "MailService", "StatusSetzen", {S("AMailId", eine), S("AStatus", QStringLiteral("ignoriert"))}));
  EXPECT_TRUE(Ja(QStringLiteral("a"), "MailService", "GelesenSetzen", {S("AMailId", S8(erste[1]["id"])), B("AGelesen", true)}));
  // Starting from 120 mails, "neu" loses the ignored one and "ungelesen" the read one, so each has
  // 119. "neu+ungelesen" loses both and has 118. "ignoriert+ungelesen" has 1, because setting a
  // status does not mark a mail as read.
  const struct {
    const char *Status;
    size_t Anzahl;
  } status[] = {{"", 120}, {"neu", 119}, {"ignoriert", 1}, {"ticket", 0}, {"ungelesen", 119}, {"neu+ungelesen", 118}, {"ignoriert+ungelesen", 1}};
  for (const auto &s : status)
    EXPECT_EQ(Seite(QStringLiteral("a"), QString(), QLatin1String(s.Status), QString(), QString(), 0, 200).size(), s.Anzahl) << s.Status;
  // Search: literal, over subject, sender and text; short texts scan, longer ones use the index.
  const struct {
    const char *Suche;
    size_t Anzahl;
  } suchen[] = {{"Massenmail 0042", 1}, {"a3@masse", 17}, {"Absender 6", 17}, {"Text 119", 1}, {"%", 0}, {"_", 0}, {"0", 120}, {"Zeile mit", 96}};
  // "%" and "_" find nothing, so they are matched as characters and not as wildcards of LIKE. "0"
  // finds all 120 mails, since every number from 0000 to 0119 begins with a zero.
  for (const auto &s : suchen)
    EXPECT_EQ(Seite(QStringLiteral("a"), QString(), QString(), QString::fromUtf8(s.Suche), QString(), 0, 200).size(), s.Anzahl) << s.Suche;
  // Anything else is refused.
  const std::vector<std::tuple<const char *, const char *, int, int>> falsch = {
      {"offen", "", 0, 50}, {"+ungelesen", "", 0, 50}, {"neu+gelesen", "", 0, 50}, {"", "datum_asc", 0, 50},
      {"", "date", 0, 50},  {"", "size_up", 0, 50},    {"", "", -1, 50},          {"", "", 0, 0}, {"", "", 0, 201}};
  // Each row breaks one rule while the rest of the call is valid. An offset must not be negative,
  // and a page size of 0 or 201 is refused while 200 is accepted above. A bad value must end in an
  // error, not in a silent default.
  for (const auto &[st, so, off, n] : falsch)
    EXPECT_EQ(Fehler(QStringLiteral("a"), "MailService", "NachrichtenSeiteSortiert",
                     {S("AKontoId", QString()), S("AStatus", QLatin1String(st)), S("ASuche", QString()), S("ASort", QLatin1String(so)), I("AOffset", off),
                      I("AAnzahl", n)})
                  .first,
              QStringLiteral("EERPUngueltigeAnfrage"))
        << st << " " << so << " " << off << " " << n;
}

TEST_F(ServerMail, RechteJeOperationUndPostfach)
{
  // One mail per mailbox, so a result can be traced to its mailbox by its id or by a count.
  const QString team = Import(Fixture(QStringLiteral("utf8")));
  const QString privat = Import(Fixture(QStringLiteral("latin1")), QStringLiteral("privat"));
  const QString geteilt = Import(Fixture(QStringLiteral("html")), QStringLiteral("geteilt"));
  const json k = Kompakt(QStringLiteral("a"), team);
  (void)k;
  const QString kein = QStringLiteral("EERPKeineBerechtigung");
  struct TFall {
    const char *Op;
    std::vector<TParameter> P;
    const char *Leser, *Ohne; // error class for leser and ohne ("" = answered)
  };
  // The expected error class per operation for the two users without edit rights. "Anhang" uses an
  // id that does not exist: leser gets an answer and no error, while ohne is refused, so the right
  // is checked no matter whether the part exists. A new operation of the service belongs in this
  // table.
  const std::vector<TFall> faelle = {
      {"Postfaecher", {}, "", "EERPKeineBerechtigung"},
      {"NachrichtKompakt", {S("AMailId", team)}, "", "EERPKeineBerechtigung"},
      {"Anhang", {S("AAnhangId", QStringLiteral("x"))}, "", "EERPKeineBerechtigung"},
      {"StatusSetzen", {S("AMailId", team), S("AStatus", QStringLiteral("neu"))}, "EERPKeineBerechtigung", "EERPKeineBerechtigung"},
      {"GelesenSetzen", {S("AMailId", team), B("AGelesen", true)}, "EERPKeineBerechtigung", "EERPKeineBerechtigung"},
      {"MailLoeschen", {S("AMailId", team)}, "EERPKeineBerechtigung", "EERPKeineBerechtigung"},
      {"BilderSpeichern", {S("AMailId", team), S("ABilderJson", QStringLiteral("[]"))}, "EERPKeineBerechtigung", "EERPKeineBerechtigung"},
      {"Vertrauen", {S("AArt", QStringLiteral("domain")), S("AWert", QStringLiteral("x.de"))}, "EERPKeineBerechtigung", "EERPKeineBerechtigung"},
      {"VertrauenLeeren", {}, "EERPKeineBerechtigung", "EERPKeineBerechtigung"},
      {"EinstellungenSetzen", {S("AJson", QStringLiteral("{}"))}, "EERPKeineBerechtigung", "EERPKeineBerechtigung"},
      {"Einstellungen", {}, "", "EERPKeineBerechtigung"},
      {"TicketVorschlag", {S("AMailId", team)}, "", "EERPKeineBerechtigung"},
      {"TicketAusMail", {S("AMailId", team), S("AGruppe", QString())}, "EERPKeineBerechtigung", "EERPKeineBerechtigung"},
      {"PostfachTesten", {S("AKontoId", QStringLiteral("team"))}, "EERPKeineBerechtigung", "EERPKeineBerechtigung"},
      {"AbrufenJetzt", {S("AKontoId", QStringLiteral("team"))}, "EERPKeineBerechtigung", "EERPKeineBerechtigung"},
  };
  // The calls that would change or delete something are refused for both users. That is why the
  // mail in "team" is still there and unread for the checks that follow.
  for (const TFall &f : faelle) {
    EXPECT_EQ(Fehler(QStringLiteral("l"), "MailService", f.Op, f.P).first, QLatin1String(f.Leser)) << f.Op;
    EXPECT_EQ(Fehler(QStringLiteral("o"), "MailService", f.Op, f.P).first, QLatin1String(f.Ohne)) << f.Op;
  }
  // A private mailbox of another user is invisible; a shared one is readable, and changeable only
  // with the share's edit grant.
  EXPECT_EQ(Text(QStringLiteral("b"), "MailService", "NachrichtKompakt", {S("AMailId", privat)}), QString());
  // An invisible mail gives an empty answer, the same as a deleted one, instead of an error. The
  // shared mail is readable, but the share lacks the edit grant, so bearb's general edit right
  // does not help with the change below.
  EXPECT_FALSE(Text(QStringLiteral("b"), "MailService", "NachrichtKompakt", {S("AMailId", geteilt)}).isEmpty());
  EXPECT_EQ(Fehler(QStringLiteral("b"), "MailService", "GelesenSetzen", {S("AMailId", geteilt), B("AGelesen", true)}).first, kein);
  // Fetching "all" leaves the read-only shared mailbox out; naming it is refused.
  FDb->Exec(QStringLiteral("UPDATE postfaecher SET enabled = '0' WHERE id = 'team'"));
  // With "team" switched off, bearb has no mailbox left to fetch: "geteilt" is read-only and
  // "privat" is invisible. The call then answers with a text. Naming the read-only mailbox is an
  // error instead, so the two ways must be kept apart.
  EXPECT_EQ(Text(QStringLiteral("b"), "MailService", "AbrufenJetzt", {S("AKontoId", QString())}), QStringLiteral("Keine aktivierten Postfächer."));
  EXPECT_EQ(Fehler(QStringLiteral("b"), "MailService", "AbrufenJetzt", {S("AKontoId", QStringLiteral("geteilt"))}).first, kein);
  FDb->Exec(QStringLiteral("UPDATE postfaecher SET enabled = '1' WHERE id = 'team'"));
  // Where the mailbox is a team one, the same user and the same operation succeed. This call also
  // sets up the counters checked at the end.
  EXPECT_TRUE(Ja(QStringLiteral("b"), "MailService", "GelesenSetzen", {S("AMailId", team), B("AGelesen", true)}));
  QStringList namen, ids;
  for (const json &p : J(QStringLiteral("b"), "Postfaecher", {})) {
    namen << S8(p["name"]);
    ids << S8(p["id"]);
  }
  // The list is sorted by name, and "Admin privat" is missing from it.
  EXPECT_EQ(namen, (QStringList{QStringLiteral("Admin geteilt"), QStringLiteral("Service")}));
  const json liste = Seite(QStringLiteral("b"), QString(), QString(), QString(), QString(), 0, 50);
  // One mail from "team" and one from "geteilt". Listing without a mailbox leaves the private one
  // out silently, whereas asking for it by id is refused below.
  EXPECT_EQ(liste.size(), 2u);
  EXPECT_EQ(Fehler(QStringLiteral("b"), "MailService", "NachrichtenSeiteSortiert",
                   {S("AKontoId", QStringLiteral("privat")), S("AStatus", QString()), S("ASuche", QString()), S("ASort", QString()), I("AOffset", 0),
                    I("AAnzahl", 50)})
                .first,
            kein);
  // Counters: the team mailbox after one mail was read.
  const json pf = J(QStringLiteral("a"), "Postfaecher", {});
  // Admin sees the three mailboxes in name order: "Admin geteilt", "Admin privat", "Service". The
  // team mailbox is therefore at index 2.
  ASSERT_EQ(pf.size(), 3u);
  EXPECT_EQ(S8(pf[2]["name"]), QStringLiteral("Service"));
  EXPECT_EQ(pf[2]["neu"].get<int>(), 1);
  // Reading the mail brought this to 0 while "neu" stays at 1, because the read mark and the
  // status are counted separately.
  EXPECT_EQ(pf[2]["ungelesen"].get<int>(), 0);
  EXPECT_EQ(pf[2]["gesamt"].get<int>(), 1);
  EXPECT_EQ(S8(pf[2]["visibility"]), QStringLiteral("team"));
}

TEST_F(ServerMail, BilderNurAusDerMailUndAlsCid)
{
  const QString id = Import(Fixture(QStringLiteral("related")));
  const QString url = QStringLiteral("https://bilder.example/kopf.png?a=1&amp;b=2");
  // The logo of the mail serves as real PNG data, so the test needs no picture file of its own.
  const QByteArray png = AnhangBytes(QStringLiteral("a"), S8(Kompakt(QStringLiteral("a"), id)["attachments"][0]["id"]));
  // The declared type is fixed to image/png. When HTML bytes are refused below, the decision must
  // therefore rest on the bytes and not on what the client declares.
  const auto bild = [&](const QString &AUrl, const QByteArray &ADaten) {
    return json{{"url", AUrl.toStdString()}, {"contentType", "image/png"}, {"contentBase64", ADaten.toBase64().toStdString()}};
  };
  // Returns the number of pictures stored. A picture that does not qualify lowers the count and
  // raises no error, while a request that is wrong as a whole is an error.
  const auto speichern = [&](const json &AListe) {
    return Rufen(QStringLiteral("a"), "MailService", "BilderSpeichern", {S("AMailId", id), S("ABilderJson", QString::fromStdString(AListe.dump()))})
        .ReadInteger(QStringLiteral("Result"));
  };
  // Not in the mail, not an image by its bytes, or not http(s): nothing is stored.
  EXPECT_EQ(speichern(json::array({bild(QStringLiteral("https://anders.example/x.png"), png)})), 0);
  EXPECT_EQ(speichern(json::array({bild(url, QByteArray("<html>kein Bild</html>"))})), 0);
  EXPECT_EQ(speichern(json::array({bild(QStringLiteral("cid:logo"), png)})), 0);
  json zuViele = json::array();
  // 41 entries are too many for one request. It is refused as a whole, even though each entry
  // would qualify by itself.
  for (int i = 0; i < 41; ++i)
    zuViele.push_back(bild(url, png));
  EXPECT_EQ(Fehler(QStringLiteral("a"), "MailService", "BilderSpeichern", {S("AMailId", id), S("ABilderJson", QString::fromStdString(zuViele.dump()))}).first,
            QStringLiteral("EERPUngueltigeAnfrage"));
  // 400 nested arrays are valid JSON but must be refused as a bad request instead of being
  // followed down level by level.
  EXPECT_EQ(Fehler(QStringLiteral("a"), "MailService", "BilderSpeichern",
                   {S("AMailId", id), S("ABilderJson", QString(400, QLatin1Char('[')) + QString(400, QLatin1Char(']')))})
                .first,
            QStringLiteral("EERPUngueltigeAnfrage"));
  // Comes after the refused attempts on purpose: the name "bild-1.png" expected below shows that
  // none of them used up a number or left an attachment behind.
  EXPECT_EQ(speichern(json::array({bild(url, png)})), 1);
  const json k = Kompakt(QStringLiteral("a"), id);
  const QString html = S8(k["bodyHtml"]);
  // In the stored HTML the remote address is replaced by a cid reference, so showing the mail no
  // longer needs to contact the sender's server.
  EXPECT_FALSE(html.contains(QLatin1String("src=\"http"))) << html.toStdString();
  EXPECT_TRUE(html.contains(QLatin1String("src=\"cid:bild-1.png\""))) << html.toStdString();
  // The new picture is appended, so it is the last attachment, after the two the mail brought
  // along. Its name must match the cid in the HTML, or the reference would point nowhere.
  const json &neu = k["attachments"].back();
  EXPECT_EQ(S8(neu["fileName"]), QStringLiteral("bild-1.png"));
  EXPECT_TRUE(neu["isInline"].get<bool>());
  EXPECT_EQ(AnhangBytes(QStringLiteral("a"), S8(neu["id"])), png);
  // A user who may not read mails gets no bytes either.
  EXPECT_EQ(Fehler(QStringLiteral("o"), "MailService", "Anhang", {S("AAnhangId", S8(neu["id"]))}).first, QStringLiteral("EERPKeineBerechtigung"));
}

TEST_F(ServerMail, EinstellungenUndVertrauen)
{
  const QString id = Import(Fixture(QStringLiteral("related")));
  // The defaults before anything was saved: remote images are blocked, trusted senders are exempt,
  // and a mail counts as read after 3 seconds.
  json e = J(QStringLiteral("a"), "Einstellungen", {});
  EXPECT_EQ(e["readAfterSeconds"].get<int>(), 3);
  EXPECT_TRUE(e["blockImages"].get<bool>());
  EXPECT_TRUE(e["permitTrusted"].get<bool>());
  EXPECT_FALSE(Kompakt(QStringLiteral("a"), id)["autoImages"].get<bool>());
  // The cases in turn: above the range, below it, a fraction, a number in place of a boolean, and
  // an array in place of an object. Values are refused and not rounded or converted.
  for (const char *falsch : {"{\"readAfterSeconds\": 3601}", "{\"readAfterSeconds\": -1}", "{\"readAfterSeconds\": 1.5}", "{\"blockImages\": 1}", "[]"})
    EXPECT_EQ(Fehler(QStringLiteral("a"), "MailService", "EinstellungenSetzen", {S("AJson", QLatin1String(falsch))}).first,
              QStringLiteral("EERPUngueltigeAnfrage"))
        << falsch;
  // 0 is the lower end and valid. The JSON names a single setting, and the others keep their
  // values: the trust check further down still works with the defaults for blocking and trust.
  EXPECT_TRUE(Ja(QStringLiteral("a"), "MailService", "EinstellungenSetzen", {S("AJson", QStringLiteral("{\"readAfterSeconds\": 0}"))}));
  EXPECT_EQ(J(QStringLiteral("a"), "Einstellungen", {})["readAfterSeconds"].get<int>(), 0);
  // Trust: a wrong form is refused; the sender's domain lets images load at once.
  EXPECT_FALSE(Ja(QStringLiteral("b"), "MailService", "Vertrauen", {S("AArt", QStringLiteral("domain")), S("AWert", QStringLiteral("a b.de"))}));
  EXPECT_FALSE(Ja(QStringLiteral("b"), "MailService", "Vertrauen", {S("AArt", QStringLiteral("alles")), S("AWert", QStringLiteral("x.de"))}));
  EXPECT_TRUE(Ja(QStringLiteral("b"), "MailService", "Vertrauen", {S("AArt", QStringLiteral("domain")), S("AWert", QStringLiteral("Beispiel.de"))}));
  EXPECT_TRUE(Kompakt(QStringLiteral("a"), id)["autoImages"].get<bool>());
  EXPECT_EQ(J(QStringLiteral("a"), "Einstellungen", {})["trustedDomains"].get<int>(), 1);
  // Switching permitTrusted off disables the trust list without emptying it: VertrauenLeeren still
  // removes one entry two lines further down.
  EXPECT_TRUE(Ja(QStringLiteral("a"), "MailService", "EinstellungenSetzen", {S("AJson", QStringLiteral("{\"permitTrusted\": false}"))}));
  EXPECT_FALSE(Kompakt(QStringLiteral("a"), id)["autoImages"].get<bool>());
  EXPECT_EQ(Rufen(QStringLiteral("a"), "MailService", "VertrauenLeeren").ReadInteger(QStringLiteral("Result")), 1);
  EXPECT_TRUE(Ja(QStringLiteral("a"), "MailService", "EinstellungenSetzen", {S("AJson", QStringLiteral("{\"blockImages\": false}"))}));
  // Images load at once when blocking is off, or when trust is permitted and the sender is
  // trusted. Here the list is empty and permitTrusted is false, so the result comes from
  // blockImages alone.
  EXPECT_TRUE(Kompakt(QStringLiteral("a"), id)["autoImages"].get<bool>());
}

TEST_F(ServerMail, TicketVorschlagNummerUndZuordnung)
{
  // The customer's address is written with other capitals than the sender's. The suggestion must
  // still find customer K-77 by it.
  FDb->Exec(QStringLiteral("INSERT INTO kunden (id, tenant_id, row_version, is_deleted, customer_number, name, email) VALUES ('k1', ?, 1, 0, 'K-77', 'Müller', 'Joerg@Beispiel.de')"),
            {FInit.MandantId});
  const QString erste = Import(Fixture(QStringLiteral("utf8")));
  // The suggestion only describes what a ticket would contain. The ticket itself is drawn by
  // TicketAusMail below, and that is the call that returns a number.
  const json v = J(QStringLiteral("b"), "TicketVorschlag", {S("AMailId", erste)});
  EXPECT_TRUE(v["neu"].get<bool>());
  EXPECT_EQ(S8(v["group_code"]), QStringLiteral("SUPPORT"));
  EXPECT_EQ(S8(v["customer_number"]), QStringLiteral("K-77"));
  EXPECT_EQ(S8(v["contact_name"]), QStringLiteral("Jörg Müller"));
  EXPECT_EQ(S8(v["contact_email"]), QStringLiteral("joerg@beispiel.de"));
  EXPECT_EQ(S8(v["source_code"]), QStringLiteral("email"));
  EXPECT_TRUE(S8(v["description"]).contains(QStringLiteral("Rückruf")));
  const QString nr = Text(QStringLiteral("b"), "MailService", "TicketAusMail", {S("AMailId", erste), S("AGruppe", QString())});
  EXPECT_FALSE(nr.isEmpty());
  // Users see the number, while the assignments and the history refer to the id, so the id is
  // looked up once for the rest of the test.
  const QString ticketId = *FDb->Wert(QStringLiteral("SELECT id FROM ticket WHERE ticket_number = ?"), {nr});
  EXPECT_EQ(*FDb->Wert(QStringLiteral("SELECT customer_number FROM ticket WHERE id = ?"), {ticketId}), QStringLiteral("K-77"));
  json k = Kompakt(QStringLiteral("b"), erste);
  EXPECT_EQ(S8(k["status"]), QStringLiteral("ticket"));
  EXPECT_EQ(S8(k["ticketNumber"]), nr);
  // A mail with a ticket must not be deleted. The flag in the answer and the operation itself have
  // to agree, since a client may call the operation without looking at the flag.
  EXPECT_FALSE(k["deletable"].get<bool>());
  EXPECT_FALSE(Ja(QStringLiteral("b"), "MailService", "MailLoeschen", {S("AMailId", erste)}));
  // The answer (In-Reply-To) belongs to that ticket; so does a mail naming the number.
  const QString antwort = Import(Fixture(QStringLiteral("antwort")));
  const json v2 = J(QStringLiteral("b"), "TicketVorschlag", {S("AMailId", antwort)});
  EXPECT_FALSE(v2["neu"].get<bool>());
  EXPECT_EQ(S8(v2["ticketId"]), ticketId);
  // The same operation that drew the first ticket now returns the number of the existing one, so
  // the caller can't assume that a new ticket was created.
  EXPECT_EQ(Text(QStringLiteral("b"), "MailService", "TicketAusMail", {S("AMailId", antwort), S("AGruppe", QString())}), nr);
  // This source has no In-Reply-To header. The ticket number in its subject is the only link to
  // the ticket.
  const QString mitNr = Import("Subject: Re: [" + nr.toUtf8() + "] Stand?\r\nMessage-ID: <nr@x>\r\nFrom: x@y.de\r\n\r\nHallo\r\n");
  EXPECT_EQ(S8(J(QStringLiteral("b"), "TicketVorschlag", {S("AMailId", mitNr)})["ticketId"]), ticketId);
  // A closed ticket takes no more mails: a new one is drawn with the next number.
  FDb->Exec(QStringLiteral("UPDATE ticket SET status_code = 'geschlossen' WHERE id = ?"), {ticketId});
  // The same mail was matched to the ticket a moment ago. The suggestion is worked out anew on
  // each call, so it follows the ticket's current status.
  EXPECT_TRUE(J(QStringLiteral("b"), "TicketVorschlag", {S("AMailId", mitNr)})["neu"].get<bool>());
  const QString nr2 = Text(QStringLiteral("b"), "MailService", "TicketAusMail", {S("AMailId", mitNr), S("AGruppe", QString())});
  EXPECT_NE(nr2, nr);
  EXPECT_FALSE(nr2.isEmpty());
  // Assigning to a given ticket; an unknown ticket does nothing.
  const QString dritte = Import(Fixture(QStringLiteral("html")));
  // An unknown ticket gives an empty text and leaves the mail unassigned, so the next call can
  // still assign it. The ticket is closed by now, yet naming it explicitly works: the closed
  // status holds back the automatic match only.
  EXPECT_EQ(Text(QStringLiteral("b"), "MailService", "TicketAusMailZuordnen", {S("AMailId", dritte), S("ATicketId", QStringLiteral("fehlt"))}), QString());
  EXPECT_EQ(Text(QStringLiteral("b"), "MailService", "TicketAusMailZuordnen", {S("AMailId", dritte), S("ATicketId", ticketId)}), nr);
  const json tl = J(QStringLiteral("b"), "NachrichtenTicket", {S("ATicketId", ticketId), I("AOffset", 0), I("AAnzahl", 50)});
  // These are erste, antwort and dritte. The mail mitNr does not count, because it went to the
  // second ticket.
  EXPECT_EQ(tl.size(), 3u);
  // Each assigned mail is one incoming entry of the ticket's history that names the mail; the
  // same mail assigned again adds none.
  EXPECT_EQ(Text(QStringLiteral("b"), "MailService", "TicketAusMailZuordnen", {S("AMailId", dritte), S("ATicketId", ticketId)}), nr);
  // Puts the history entry of a mail into one text: count, type, direction, subject and sender.
  // With exactly one entry, max() simply returns its value. If there is none, the text can't start
  // with "1|" and the check below fails.
  const auto verlauf = [&](const QString &AMail) {
    return FDb->Wert(QStringLiteral("SELECT count(*) || '|' || max(entry_type_code) || '|' || max(direction) || '|' || max(subject) ||"
                                    " '|' || max(sender_name) FROM ticket_verlauf WHERE ticket_id = ? AND mail_message_id = ? AND is_deleted = 0"),
                     {ticketId, AMail})
        .value_or(QString());
  };
  for (const QString &mail : {erste, antwort, dritte}) {
    const QString zeile = verlauf(mail);
    SCOPED_TRACE(zeile.toStdString());
    const QString betreff = *FDb->Wert(QStringLiteral("SELECT subject FROM posteingang WHERE id = ?"), {mail});
    EXPECT_TRUE(zeile.startsWith(QStringLiteral("1|email|in|") + betreff + QLatin1Char('|')));
    // The sender's name comes last, so a trailing bar would mean that it is empty. The mail "html"
    // has no display name, so its entry must carry something else there.
    EXPECT_FALSE(zeile.endsWith(QLatin1Char('|')));
  }
  // Counts without the is_deleted filter: assigning a mail again must not leave a deleted copy of
  // its entry behind either.
  EXPECT_EQ(*FDb->Wert(QStringLiteral("SELECT count(*) FROM ticket_verlauf WHERE ticket_id = ?"), {ticketId}), QStringLiteral("3"));
  // A mail without ticket or partner can be deleted, and is gone afterwards.
  const QString frei = Import(Fixture(QStringLiteral("latin1")));
  EXPECT_TRUE(Ja(QStringLiteral("b"), "MailService", "MailLoeschen", {S("AMailId", frei)}));
  EXPECT_EQ(Text(QStringLiteral("b"), "MailService", "NachrichtKompakt", {S("AMailId", frei)}), QString());
}

TEST_F(ServerMail, ZeilenOhneQuelleAntwortenAusIhrenSpalten)
{
  // A row written directly, with no raw message, no mailbox and no read mark. Lists and details
  // must then be answered from the columns alone.
  FDb->Exec(QStringLiteral("INSERT INTO posteingang (id, tenant_id, row_version, is_deleted, subject, from_name, from_address, received_at_utc,"
                           " status, body_text, attachment_count, partner_number, partner_name, partner_type)"
                           " VALUES ('demo1', ?, 1, 0, 'Demo-Anfrage', 'Demo Kunde', 'demo@kunde.example', '2026-01-02T08:00:00.000Z',"
                           " 'neu', 'Bitte Angebot', '1', '10001', 'Demo GmbH', 'kunde')"),
            {FInit.MandantId});
  FDb->Exec(QStringLiteral("INSERT INTO post_anhaenge (id, tenant_id, row_version, is_deleted, message_id, file_name, content_type, content_size)"
                           " VALUES ('demoA', ?, 1, 0, 'demo1', 'angebot.pdf', 'application/pdf', '1234')"),
            {FInit.MandantId});
  // leser sees the row although it belongs to no mailbox.
  const json l = Seite(QStringLiteral("l"), QString(), QString(), QString(), QString(), 0, 50);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_FALSE(l[0]["isRead"].get<bool>());
  // The stored time has milliseconds and the answer has none, which is the form imported mails use
  // as well.
  EXPECT_EQ(S8(l[0]["receivedAt"]), QStringLiteral("2026-01-02T08:00:00Z"));
  EXPECT_EQ(S8(l[0]["preview"]), QStringLiteral("Bitte Angebot"));
  const json k = Kompakt(QStringLiteral("l"), QStringLiteral("demo1"));
  EXPECT_EQ(S8(k["bodyText"]), QStringLiteral("Bitte Angebot"));
  EXPECT_EQ(S8(k["bodyHtml"]), QString());
  EXPECT_EQ(S8(k["partnerName"]), QStringLiteral("Demo GmbH"));
  // The row has a partner, so it can't be deleted. The last check shows that this also holds for
  // bearb, who has the right to edit.
  EXPECT_FALSE(k["deletable"].get<bool>());
  ASSERT_EQ(k["attachments"].size(), 1u);
  // The size is stored as text and answered as a number. It comes from the column, since there are
  // no bytes to measure, and for the same reason the content below is empty.
  EXPECT_EQ(k["attachments"][0]["size"].get<int>(), 1234);
  EXPECT_EQ(Text(QStringLiteral("l"), "MailService", "Anhang", {S("AAnhangId", QStringLiteral("demoA"))}), QString());
  EXPECT_FALSE(Ja(QStringLiteral("b"), "MailService", "MailLoeschen", {S("AMailId", QStringLiteral("demo1"))}));
}

TEST_F(ServerMail, KennwoerterVerschluesseltMitSchluesseldatei)
{
  // The accented letter takes two bytes in UTF-8, so the round trip below would notice a
  // conversion that loses characters.
  const QString g = MailGeheimVerschluesseln(*FDb, QStringLiteral("gehéim"));
  EXPECT_TRUE(MailGeheimIstVerschluesselt(g));
  EXPECT_FALSE(g.contains(QStringLiteral("geh")));
  EXPECT_NE(g, MailGeheimVerschluesseln(*FDb, QStringLiteral("gehéim"))); // a fresh nonce each time
  EXPECT_EQ(MailGeheimEntschluesseln(*FDb, g), QStringLiteral("gehéim"));
  struct stat st {};
  // The key file lies in the data directory and must exist once a password has been encrypted.
  ASSERT_EQ(::stat(QFile::encodeName(FOrdner.path() + QStringLiteral("/mail.key")).constData(), &st), 0);
  // The mask keeps the permission bits and drops the file type. 0600 means that the owner alone
  // can read and write the key.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  QString kaputt = g;
  // Swapping to "B" when the character is "A", and to "A" otherwise, makes sure that it really
  // changes. A changed value must throw and must not come back as a wrong password.
  kaputt[kaputt.size() - 3] = kaputt[kaputt.size() - 3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
  EXPECT_THROW(MailGeheimEntschluesseln(*FDb, kaputt), Exception);
}

TEST_F(ServerMail, BeispielPostfaecherUndMails)
{
  EXPECT_EQ(InTransaktion(*FDb, [&] { return MailBeispieleAnlegen(*FDb, FInit.MandantId, QStringLiteral("admin")); }), 130);
  // A second run adds nothing: the mailboxes exist and every message is known.
  EXPECT_EQ(InTransaktion(*FDb, [&] { return MailBeispieleAnlegen(*FDb, FInit.MandantId, QStringLiteral("admin")); }), 0);
  QStringList namen;
  for (const json &p : J(QStringLiteral("a"), "Postfaecher", {}))
    namen << S8(p["name"]);
  EXPECT_TRUE(namen.contains(QStringLiteral("Mein Postfach")));
  EXPECT_TRUE(namen.contains(QStringLiteral("Vertrieb (privat, geteilt)")));
  EXPECT_TRUE(namen.contains(QStringLiteral("Support-Team")));
  // The shared private mailbox of another user: readable, not changeable; invisible to others.
  const json v = Seite(QStringLiteral("a"), QStringLiteral("beispiel-vertrieb"), QString(), QString(), QString(), 0, 200);
  // Fatal, because the next check takes the id of the first mail.
  ASSERT_FALSE(v.empty());
  EXPECT_EQ(Fehler(QStringLiteral("a"), "MailService", "GelesenSetzen", {S("AMailId", S8(v[0]["id"])), B("AGelesen", true)}).first,
            QStringLiteral("EERPKeineBerechtigung"));
  // leser sees fewer mails than the 130 created: those of the Vertrieb mailbox are missing, and 44
  // more. A change to the sample data has to be followed up in these counts.
  EXPECT_EQ(Seite(QStringLiteral("l"), QString(), QString(), QString(), QString(), 0, 200).size(), 130u - v.size() - 44u);
  EXPECT_EQ(Seite(QStringLiteral("a"), QString(), QStringLiteral("ignoriert"), QString(), QString(), 0, 200).size(), 12u);
  EXPECT_GT(Seite(QStringLiteral("a"), QString(), QStringLiteral("ungelesen"), QString(), QString(), 0, 200).size(), 50u);
}

TEST_F(ServerMail, TestschalterNurWennFreigegeben)
{
  // The switch needs KIVERP_MAIL_TEST=1 and a loopback address.
  qunsetenv("KIVERP_MAIL_TEST");
  // Without the environment variable the option alone is refused, so a stray argument can't switch
  // the test mode on.
  EXPECT_THROW(OptionenLesen({QStringLiteral("--daten"), QStringLiteral("x"), QStringLiteral("--mail-test")}), Exception);
  qputenv("KIVERP_MAIL_TEST", "1");
  EXPECT_THROW(OptionenLesen({QStringLiteral("--daten"), QStringLiteral("x"), QStringLiteral("--mail-test"), QStringLiteral("--adresse"),
                              QStringLiteral("0.0.0.0")}),
               Exception);
  EXPECT_TRUE(OptionenLesen({QStringLiteral("--daten"), QStringLiteral("x"), QStringLiteral("--mail-test")}).MailTest);
  qunsetenv("KIVERP_MAIL_TEST");
  qputenv("KIVERP_MAIL_TEST_LATENZ", "Postfaecher=250");
  qputenv("KIVERP_MAIL_TEST_FEHLER", "Anhang");
  // The settings are read from the environment and then handed over, so the variables can be
  // cleared at once and the switches stay in force.
  MailTestSchalterSetzen(MailTestSchalterAusUmgebung());
  qunsetenv("KIVERP_MAIL_TEST_LATENZ");
  qunsetenv("KIVERP_MAIL_TEST_FEHLER");
  QElapsedTimer t;
  t.start();
  Text(QStringLiteral("a"), "MailService", "Postfaecher");
  // Checks a lower bound only, since the rest of the duration depends on the machine.
  EXPECT_GE(t.elapsed(), 250);
  const auto f = Fehler(QStringLiteral("a"), "MailService", "Anhang", {S("AAnhangId", QStringLiteral("x"))});
  // Reset before the result is checked, so the delay and the error do not reach later calls. The
  // attachment call further down shows that the same request is answered normally again.
  MailTestSchalterSetzen({});
  EXPECT_EQ(f.first, QStringLiteral("EERPServerFehler"));
  EXPECT_TRUE(f.second.contains(QLatin1String("Testfehler"))) << f.second.toStdString();
  EXPECT_EQ(Text(QStringLiteral("a"), "MailService", "Anhang", {S("AAnhangId", QStringLiteral("x"))}), QString());
  qputenv("KIVERP_MAIL_TEST_LATENZ", "Postfaecher=schnell");
  // A delay that is not a number is refused when the environment is read, before it could take
  // effect.
  EXPECT_THROW(MailTestSchalterAusUmgebung(), Exception);
  qunsetenv("KIVERP_MAIL_TEST_LATENZ");
}

TEST_F(ServerMail, VerstuemmelteQuellenDurchDieGanzeKette)
{
  // Cut, flipped and spliced variants of the fixtures (fixed seed) through import, the compact
  // answer and every part: the answer is JSON, every part's Base64 decodes to its stated size.
  std::mt19937 zufall(4711);
  // The generator's sequence is laid down by the C++ standard, so a fixed seed gives the same
  // numbers everywhere and a reported index i can be reproduced. Changing the order of these names
  // or of the random draws changes the variants.
  const QStringList namen{QStringLiteral("utf8"), QStringLiteral("latin1"), QStringLiteral("related"), QStringLiteral("antwort"), QStringLiteral("html")};
  QVector<QByteArray> quellen;
  for (const QString &n : namen)
    quellen << Fixture(n);
  int geprueft = 0;
  for (int i = 0; i < 150; ++i) {
    QByteArray q = quellen[int(zufall() % quellen.size())];
    // The three kinds of damage take turns, so 150 rounds give 50 of each.
    switch (i % 3) {
    case 0:
      // The + 1 lets the length run from 0 up to the full size, so both the empty and the
      // undamaged source are possible. An empty one must be imported as well.
      q.truncate(qsizetype(zufall() % (q.size() + 1)));
      break;
    case 1:
      // Eight draws of a position and a value. Positions may repeat and a byte may keep its value,
      // so up to eight bytes change.
      for (int k = 0; k < 8; ++k)
        q[qsizetype(zufall() % q.size())] = char(zufall() % 256);
      break;
    default: {
      // Joins the start of one message to the tail of another, so headers and boundaries may no
      // longer belong together. Both may happen to be the same fixture.
      const QByteArray &andere = quellen[int(zufall() % quellen.size())];
      q = q.left(qsizetype(zufall() % q.size())) + andere.mid(qsizetype(zufall() % andere.size()));
    }
    }
    // Each into a mailbox of its own (one that does not exist: the tenant's), so none is a duplicate.
    const QString id = Import(q, QStringLiteral("variante-%1").arg(i));
    ASSERT_FALSE(id.isEmpty()) << i;
    const QString text = Text(QStringLiteral("a"), "MailService", "NachrichtKompakt", {S("AMailId", id)});
    // With false as the last argument the parser returns a discarded value instead of throwing.
    // That value is no object, so the check below fails with the index of the variant.
    const json k = json::parse(text.toStdString(), nullptr, false);
    ASSERT_TRUE(k.is_object()) << i;
    for (const json &a : k["attachments"])
      EXPECT_EQ(AnhangBytes(QStringLiteral("a"), S8(a["id"])).size(), a["size"].get<qint64>()) << i;
    ++geprueft;
  }
  EXPECT_EQ(geprueft, 150);
}

} // namespace

namespace {

// --mail-import: the program itself takes one message into a mailbox and stops.
TEST(ServerMailImport, KommandozeileUebernimmtEinmalUndStoppt)
{
  QTemporaryDir d;
  // Starts the server program as a separate process on the shared data directory and returns its
  // exit code. What one run stores must therefore reach the next one through the database file.
  const auto lauf = [&](const QStringList &AArgs, QString *AAusgabe = nullptr) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The administrator password is passed through the environment, so it does not appear among
    // the arguments.
    env.insert(QStringLiteral("KIVERP_ADMIN_PASSWORD"), QStringLiteral("admin-Passwort-1"));
    p.setProcessEnvironment(env);
    p.start(QString::fromUtf8(KIV_SERVER_BINARY), QStringList{QStringLiteral("--daten"), d.path()} + AArgs);
    EXPECT_TRUE(p.waitForFinished(60000));
    // Both output channels are joined, so the checks do not depend on which one a message is
    // written to.
    if (AAusgabe)
      *AAusgabe = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitCode();
  };
  ASSERT_EQ(lauf({QStringLiteral("--init")}), 0);
  {
    // The braces close this connection before the server program opens the same file in the next
    // run.
    TDatenbank db(d.path() + QStringLiteral("/kiverp.db"));
    const QString mandant = *db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1"));
    db.Exec(QStringLiteral("INSERT INTO postfaecher (id, tenant_id, row_version, is_deleted, name) VALUES ('pf', ?, 1, 0, 'Eingang')"), {mandant});
  }
  const QString datei = FixtureOrdner() + QStringLiteral("/related.eml");
  QString aus;
  EXPECT_EQ(lauf({QStringLiteral("--mail-import"), datei, QStringLiteral("--postfach"), QStringLiteral("pf")}, &aus), 0);
  EXPECT_TRUE(aus.contains(QStringLiteral("Übernommen"))) << aus.toStdString();
  // A message that is already there is no failure: the exit code stays 0, and only the text tells
  // the difference.
  EXPECT_EQ(lauf({QStringLiteral("--mail-import"), datei, QStringLiteral("--postfach"), QStringLiteral("pf")}, &aus), 0);
  EXPECT_TRUE(aus.contains(QLatin1String("Bereits vorhanden"))) << aus.toStdString();
  EXPECT_NE(lauf({QStringLiteral("--mail-import"), datei}), 0);
  // The command line insists on an existing mailbox. MailImportieren itself is less strict and
  // accepts an unknown one, which VerstuemmelteQuellenDurchDieGanzeKette makes use of.
  EXPECT_NE(lauf({QStringLiteral("--mail-import"), datei, QStringLiteral("--postfach"), QStringLiteral("fehlt")}), 0);
  TDatenbank db(d.path() + QStringLiteral("/kiverp.db"));
  EXPECT_EQ(db.Wert(QStringLiteral("SELECT count(*) FROM posteingang WHERE account_id = 'pf'"))->toInt(), 1);
  // The message has two parts, the logo and the PDF. Two rows after two successful runs show that
  // the repeated import added no attachments either.
  EXPECT_EQ(db.Wert(QStringLiteral("SELECT count(*) FROM post_anhaenge"))->toInt(), 2);
}

} // namespace
