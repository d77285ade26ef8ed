// The demo rows of "kivERPServer --init --beispieldaten": two runs of the real program give the
// same rows, the counts and the shape of the data hold, the switch belongs to --init, and the
// rows are read page by page through the data service by a user with the right, refused to one
// without it.
#include <gtest/gtest.h>

#include "kivServerFixture.h"
#include "kivServerTestHilfen.h"

#include "kivServer.Beispieldaten.h"
#include "kivServer.Datenbank.h"
#include "kivServer.Start.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "core/uERPModules.h"
#include "platform/rtl/Exception.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

using kivTest::TKivServer;

namespace {

// Runs the program's --init with AExtra in a fresh data folder; answers its output.
QString Einrichten(const QString &ADaten, const QStringList &AExtra, int &ACode)
{
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Only the child process sees the password: the variable goes into a copy of the environment, so
  // the test's own environment stays as it was.
  env.insert(QStringLiteral("KIVERP_ADMIN_PASSWORD"), QStringLiteral("Beispiel-Passwort-1"));
  p.setProcessEnvironment(env);
  p.start(QString::fromUtf8(KIV_SERVER_BINARY), QStringList{QStringLiteral("--daten"), ADaten, QStringLiteral("--init")} + AExtra);
  p.waitForFinished(60000);
  // A crash leaves no usable exit code, so -1 stands for it and the caller's check against 0
  // fails.
  ACode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// Every row of a module: id and the module's own cells, ordered by id (tenant id and time stamps
// differ between databases by design).
QStringList Zeilen(const QString &ADbPfad, const QString &AModul)
{
  // AModul must be a name ModulSchema knows: the column list comes from its schema, and the name
  // itself becomes the table name in the SELECT.
  kivServer::TDatenbank db(ADbPfad);
  const kivServer::TModulSchema *m = kivServer::ModulSchema(AModul);
  QStringList spalten{QStringLiteral("id")};
  for (const QString &s : m->EigeneSpalten)
    spalten << kivServer::Quote(s);
  QStringList r;
  // Callers compare two of these lists position by position, and SQL promises no order without
  // ORDER BY. As id is one of the columns, the ids must also agree between databases.
  auto q = db.Abfrage(QStringLiteral("SELECT %1 FROM %2 ORDER BY id").arg(spalten.join(QLatin1Char(',')), AModul));
  while (q->Next()) {
    QStringList z;
    for (int i = 0; i < spalten.size(); ++i)
      z << q->Text(i);
    r << z.join(QLatin1Char('\t'));
  }
  return r;
}

// Opens its own connection for each call and answers a single value as text. No value gives an
// empty string, which differs from "0", so a check against a count fails instead of passing by
// accident.
QString Wert(const QString &ADbPfad, const QString &ASql)
{
  kivServer::TDatenbank db(ADbPfad);
  return db.Wert(ASql).value_or(QString());
}

// Checks an EAN-13: the first twelve digits are weighted 1, 3, 1, 3 and so on, and the last must
// bring the sum up to a multiple of ten. For 2000000000015 the sum is 2 * 1 + 1 * 3 = 5, so the
// check digit is 5.
bool EanGueltig(const QString &AEan)
{
  if (AEan.size() != 13)
    return false;
  int summe = 0;
  for (int i = 0; i < 12; ++i)
    summe += AEan[i].digitValue() * (i % 2 == 0 ? 1 : 3);
  // The outer % 10 is for sums that already end in 0: with 20, 10 - 0 gives 10, which must become
  // the digit 0.
  return AEan[12].digitValue() == (10 - summe % 10) % 10;
}

} // namespace

TEST(Beispieldaten, ZweiLaeufeGebenDieselbenZeilen)
{
  // Declared first, so the folders are removed last, after the database connection and queries
  // opened further down are gone. The program is given a subfolder "d" that does not exist yet.
  QTemporaryDir a, b, ohne;
  int code = 0;
  const QString ausgabe = Einrichten(a.path() + QStringLiteral("/d"), {QStringLiteral("--beispieldaten")}, code);
  ASSERT_EQ(code, 0) << ausgabe.toStdString();
  // The amounts are literals here and in the counts below, but constants in the row check, so
  // changing the amount of demo data means changing both.
  EXPECT_TRUE(ausgabe.contains(QStringLiteral("Beispieldaten angelegt: 300 Kunden, 240 Artikel"))) << ausgabe.toStdString();
  ASSERT_EQ(Einrichten(b.path() + QStringLiteral("/d"), {QStringLiteral("--beispieldaten")}, code).isEmpty(), false);
  ASSERT_EQ(code, 0);
  const QString dbA = a.path() + QStringLiteral("/d/kiverp.db"), dbB = b.path() + QStringLiteral("/d/kiverp.db");

  for (const char *modul : {"kunden", "artikel"}) {
    const QStringList zeilenA = Zeilen(dbA, QLatin1String(modul));
    EXPECT_EQ(zeilenA.size(), QLatin1String(modul) == QLatin1String("kunden") ? kivServer::kBeispielKunden : kivServer::kBeispielArtikel);
    EXPECT_EQ(zeilenA, Zeilen(dbB, QLatin1String(modul))) << modul;
  }
  // In the tenant, unique numbers, nothing deleted or provisional.
  const QString mandant = Wert(dbA, QStringLiteral("SELECT id FROM mandant"));
  // The loop above found 300 customers in total, so 300 under this filter means that none is
  // outside the tenant, deleted or a draft. A NULL in is_draft counts as not a draft.
  EXPECT_EQ(Wert(dbA, QStringLiteral("SELECT count(*) FROM kunden WHERE tenant_id = '%1' AND is_deleted = 0 AND coalesce(is_draft, 0) = 0")
                          .arg(mandant)),
            QStringLiteral("300"));
  // count(DISTINCT ...) skips NULL, so 300 shows both that no number repeats and that none is
  // missing.
  EXPECT_EQ(Wert(dbA, QStringLiteral("SELECT count(DISTINCT customer_number) FROM kunden")), QStringLiteral("300"));
  EXPECT_EQ(Wert(dbA, QStringLiteral("SELECT count(DISTINCT article_number) FROM artikel WHERE tenant_id = '%1'").arg(mandant)),
            QStringLiteral("240"));
  EXPECT_EQ(Wert(dbA, QStringLiteral("SELECT count(DISTINCT description) FROM artikel")), QStringLiteral("240"));
  EXPECT_EQ(Wert(dbA, QStringLiteral("SELECT count(DISTINCT city) FROM kunden")).toInt() >= 30, true);

  // Plausible and harmless: German postcodes, numbers of the ranges kept for fiction, reserved
  // mail domain, EANs of the restricted prefix with a valid check digit, prices in the program's form.
  kivServer::TDatenbank db(dbA);
  // Text(i) below follows this column order: zip is 0, phone 1, email 2, name 4 and street 5. A
  // column added in the middle shifts the checks after it.
  auto k = db.Abfrage(QStringLiteral("SELECT zip, phone, email, company, name, street FROM kunden"));
  // The mail pattern takes only a to z, so umlauts must be written out: a.baecker7 fits before the
  // @, a.bäcker7 does not.
  const QRegularExpression plz(QStringLiteral("^\\d{5}$")),
      telefon(QStringLiteral("^(030 23125|040 66969|0221 4710|069 90009|089 99998)\\d{3}$")),
      mail(QStringLiteral("^[a-z]\\.[a-z]+\\d+@example\\.com$"));
  while (k->Next()) {
    EXPECT_TRUE(plz.match(k->Text(0)).hasMatch()) << k->Text(0).toStdString();
    EXPECT_TRUE(telefon.match(k->Text(1)).hasMatch()) << k->Text(1).toStdString();
    EXPECT_TRUE(mail.match(k->Text(2)).hasMatch()) << k->Text(2).toStdString();
    EXPECT_FALSE(k->Text(4).isEmpty());
    EXPECT_FALSE(k->Text(5).isEmpty());
  }
  auto art = db.Abfrage(QStringLiteral("SELECT ean, sales_price, product_group, unit FROM artikel"));
  // A point and exactly two decimals: 12.50 passes, 12.5 and 12,50 do not.
  const QRegularExpression preis(QStringLiteral("^\\d+\\.\\d\\d$"));
  int mitEan = 0;
  while (art->Next()) {
    // An article may come without an EAN; only the filled ones are checked and counted.
    if (!art->Text(0).isEmpty()) {
      ++mitEan;
      EXPECT_TRUE(art->Text(0).startsWith(QLatin1Char('2')) && EanGueltig(art->Text(0))) << art->Text(0).toStdString();
    }
    EXPECT_TRUE(preis.match(art->Text(1)).hasMatch()) << art->Text(1).toStdString();
    EXPECT_TRUE(QStringList({QStringLiteral("WG-10"), QStringLiteral("WG-20"), QStringLiteral("WG-30"), QStringLiteral("WG-90")})
                    .contains(art->Text(2)));
    EXPECT_FALSE(art->Text(3).isEmpty());
  }
  // With 240 articles this leaves room for at most 39 without an EAN.
  EXPECT_GT(mitEan, 200);
  // Equal counts mean that no EAN is used twice.
  EXPECT_EQ(Wert(dbA, QStringLiteral("SELECT count(DISTINCT ean) FROM artikel WHERE ean <> ''")).toInt(), mitEan);

  // Without the switch there are none.
  ASSERT_EQ(Einrichten(ohne.path() + QStringLiteral("/d"), {}, code).contains(QStringLiteral("Beispieldaten")), false);
  EXPECT_EQ(Wert(ohne.path() + QStringLiteral("/d/kiverp.db"), QStringLiteral("SELECT count(*) FROM kunden")), QStringLiteral("0"));
}

TEST(Beispieldaten, NurMitInit)
{
  // This test goes through option parsing alone and starts no process: the switch without --init
  // is refused with an exception instead of being ignored.
  EXPECT_THROW(kivServer::OptionenLesen({QStringLiteral("--daten"), QStringLiteral("/x"), QStringLiteral("--beispieldaten")}), Exception);
  EXPECT_TRUE(kivServer::OptionenLesen({QStringLiteral("--daten"), QStringLiteral("/x"), QStringLiteral("--init"), QStringLiteral("--beispieldaten")})
                  .Beispieldaten);
  EXPECT_TRUE(kivServer::Hilfetext().contains(QStringLiteral("--beispieldaten")));
}

TEST(Beispieldaten, SeitenweiseLesbarMitRecht)
{
  TKivServer server;
  ASSERT_TRUE(server.Laeuft()) << server.Fehler().toStdString();
  QSet<QString> ids;
  {
    // Here the rows are created directly in the running server's database, not by --init. The
    // block closes this connection before the client logs in; only the ids are kept, as the
    // reference for what the service delivers.
    kivServer::TDatenbank db(server.DatenbankPfad());
    const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant")).value_or(QString());
    const kivServer::TBeispielAnzahl n = kivServer::BeispieldatenAnlegen(db, mandant);
    EXPECT_EQ(n.Kunden, 300);
    EXPECT_EQ(n.Artikel, 240);
    // Each user gets exactly one right, in the tenant that owns the rows, so each can serve as the
    // counter-check for the other.
    kivServerTest::BenutzerAnlegen(db, QStringLiteral("leser"), QStringLiteral("geheim-123"), mandant, {QStringLiteral("kunden:ansehen")});
    kivServerTest::BenutzerAnlegen(db, QStringLiteral("lager"), QStringLiteral("geheim-456"), mandant, {QStringLiteral("artikel:ansehen")});
    auto q = db.Abfrage(QStringLiteral("SELECT id FROM kunden"));
    while (q->Next())
      ids.insert(q->Text(0));
  }
  ERPModuleRegistrieren();
  server.ClientAnbinden();
  // Run after each user, so that the next login does not start on top of the previous session.
  auto abmelden = [] {
    FinalizeUERPConnectionAnmeldung();
    FinalizeUERPConnection();
  };

  QString fehler;
  ASSERT_TRUE(ERPAnmelden(QStringLiteral("leser"), QStringLiteral("geheim-123"), fehler)) << fehler.toStdString();
  std::shared_ptr<IERPDatenquelle> kunden = ERPDatenquelle(QStringLiteral("kunden"));
  EXPECT_EQ(kunden->Anzahl(), 300);
  // indexOf answers -1 for an unknown column, so the index is checked before it is used to pick
  // cells out of each row.
  const int stadt = int(kunden->Spalten().indexOf(QStringLiteral("city")));
  ASSERT_GE(stadt, 0);
  QSet<QString> gelesen;
  int seiten = 0, versuche = 0;
  // The counter ends the loop after 99 rounds, so a source that never reports itself complete
  // fails the checks below instead of hanging the test.
  while (!kunden->AlleGeladen() && ++versuche < 100) {
    const TERPDatensaetze seite = kunden->NaechsteSeite();
    // An empty answer is not counted as a page, so the expected number stays 300 / 50 = 6 even if
    // one more fetch is needed to notice the end.
    if (!seite.isEmpty())
      ++seiten;
    for (const TERPDatensatz &s : seite) {
      gelesen.insert(s.Id);
      EXPECT_FALSE(s.Zellen.value(stadt).isEmpty());
    }
  }
  EXPECT_EQ(seiten, 6); // 50 rows a page
  // Nothing is missing and nothing foreign is included. The set would hide a row delivered twice,
  // but at 50 rows a page a 301st row would need a seventh page.
  EXPECT_EQ(gelesen, ids);
  abmelden();

  ASSERT_TRUE(ERPAnmelden(QStringLiteral("lager"), QStringLiteral("geheim-456"), fehler)) << fehler.toStdString();
  // The server refuses both the count and the rows of customers.
  std::shared_ptr<IERPDatenquelle> fremd = ERPDatenquelle(QStringLiteral("kunden"));
  // -1 marks the refusal and keeps it apart from 0, an empty table.
  EXPECT_EQ(fremd->Anzahl(), -1);
  EXPECT_THROW(fremd->NaechsteSeite(), Exception);
  // The same session may count articles, so the refusal above comes from the missing right and not
  // from a failed login.
  EXPECT_EQ(ERPDatenquelle(QStringLiteral("artikel"))->Anzahl(), 240);
  abmelden();
  // Comes after the last logout and while the server object still exists.
  TKivServer::ClientLoesen();
}
