// The paged data source against a running kivERPServer: keyset pages over rows with null, empty
// and repeated sort values, search texts with LIKE wildcards, writes under the row version,
// soft deletes, counts and groups under the list's extra filters, custom tables, and the
// server's refusal of names that are not columns.
#include <gtest/gtest.h>

#include "kivE2eRohClient.h"
#include "kivAngemeldeteSuite.h"
#include "kivServerFixture.h"

#include "kivServer.Datenbank.h"
#include "kivServer.Sicherheit.h"

#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "core/uERPModules.h"
#include "platform/rtl/DateUtils.h"

#include <QSet>

#include <nlohmann/json.hpp>

using kivTest::TKivServer;
using json = nlohmann::json;

namespace {

// Exercises the client's data source for articles, and the services behind it, against a live
// server. Rows are either written directly into the server's database or created through the
// client, then read back as pages, counts, groups or single records, and compared with values
// worked out from the input. A data source keeps its filter, search, sort order and paging
// position between calls, so the order of the setter calls within a test matters. Tests that count
// articles give their rows a matchcode of their own and filter by it, which keeps rows from
// elsewhere out of the numbers.
const QString kDatenzugriffArtikel = QStringLiteral("artikel");

// Adds one helper to the signed-in suite. FServer and DbWert come from the base class or further
// up.
class DatenzugriffE2e : public kivTest::TAngemeldeteSuite {
protected:
  // Writes rows straight into the server's database (one transaction): cells by column, a null
  // QVariant stays SQL NULL.
  static void ZeilenSchreiben(const QVector<QHash<QString, QVariant>> &AZeilen)
  {
    // Opens the database file itself, so the rows bypass the server's checks. This is how a test
    // can choose exactly between null and empty text.
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    // All rows go to the first tenant found. Without any tenant the id would be an empty text, not
    // an error at this point.
    const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    kivServer::InTransaktion(db, [&] {
      for (const auto &z : AZeilen) {
        QStringList namen{QStringLiteral("id"), QStringLiteral("tenant_id")};
        // A row may bring its own id; otherwise it gets a new one. The tenant follows directly,
        // matching the first two entries of the name list.
        QVariantList werte{z.value(QStringLiteral("id"), kivServer::NeueId()), mandant};
        QStringList fragen{QStringLiteral("?"), QStringLiteral("?")};
        // Names, values and question marks grow in step, so the hash may deliver its columns in
        // any order and each value still meets its own placeholder. The id is skipped because it
        // already stands at the front and would otherwise be listed twice.
        for (auto it = z.begin(); it != z.end(); ++it) {
          if (it.key() == QLatin1String("id"))
            continue;
          // Column names become part of the SQL text and therefore need quoting; the values are
          // bound instead.
          namen << kivServer::Quote(it.key());
          werte << it.value();
          fragen << QStringLiteral("?");
        }
        db.Exec(QStringLiteral("INSERT INTO artikel (%1) VALUES (%2)").arg(namen.join(QLatin1Char(',')), fragen.join(QLatin1Char(','))),
                werte);
      }
    });
  }
};

// Turns a column key into its index within TERPDatensatz::Zellen, which relies on cells being in
// the order of the module's column definitions. The comparison is case-sensitive. An unknown key,
// or a module that is not found and leaves the definition empty, gives -1, which must not be used
// as an index.
int Spalte(const QString &AName)
{
  TERPModulDef d;
  ERPModulSuchen(kDatenzugriffArtikel, d);
  for (int i = 0; i < d.Columns.size(); ++i)
    if (d.Columns[i].Key == AName)
      return i;
  return -1;
}

} // namespace

TEST_F(DatenzugriffE2e, SeitenLassenKeineZeileAusUndWiederholenKeine)
{
  // 1,000 rows sorted by a column with nulls, empty texts and many repeats.
  QVector<QHash<QString, QVariant>> zeilen;
  // The test for 7 comes first, so row 77 is null, not empty. That makes 143 nulls, 78 empty texts
  // and 779 values from E00 to E36, about 21 rows each. The 143 nulls span more than two pages of
  // 50, so page borders fall inside runs of equal sort values, where a key made of the sort value
  // alone would skip or repeat rows. The padding to two digits makes text order agree with number
  // order: row 5 gives E05.
  for (int i = 0; i < 1000; ++i) {
    QVariant ean;
    if (i % 7 == 0)
      ean = QVariant();
    else if (i % 11 == 0)
      ean = QString();
    else
      ean = QStringLiteral("E%1").arg(i % 37, 2, 10, QLatin1Char('0'));
    zeilen.append({{QStringLiteral("ean"), ean}, {QStringLiteral("matchcode"), QStringLiteral("paging")}});
  }
  ZeilenSchreiben(zeilen);
  const int ean = Spalte(QStringLiteral("ean"));
  // Guards the cell access below against the -1 for a missing column.
  ASSERT_GE(ean, 0);

  auto q = ERPDatenquelle(kDatenzugriffArtikel);
  q->SetzeFilter(QStringLiteral("matchcode"), QStringLiteral("paging"));
  EXPECT_EQ(q->Anzahl(), 1000);
  for (bool absteigend : {false, true}) {
    SCOPED_TRACE(absteigend ? "absteigend" : "aufsteigend");
    // The name is given in upper case on purpose: it has to find the column "ean". Setting the
    // sort order must also restart the paging, or the second round would begin with a list already
    // marked as fully loaded and read nothing.
    q->SetzeSortierung(QStringLiteral("EAN"), absteigend);
    QStringList ids;
    // Null and empty text both arrive as an empty cell, so this list cannot tell them apart. It
    // proves that they come before E00 when ascending and after E36 when descending.
    QStringList schluessel; // sort key as the server orders it: null first, then by text
    int seiten = 0;
    while (!q->AlleGeladen()) {
      const TERPDatensaetze s = q->NaechsteSeite();
      ++seiten;
      ASSERT_LE(s.size(), 50);
      for (const TERPDatensatz &d : s) {
        ids << d.Id;
        schluessel << d.Zellen[ean];
      }
      // Stops a source that never reports its end, for instance because it keeps returning the
      // same page.
      ASSERT_LT(seiten, 30) << "paging does not end";
    }
    // 1,000 = 20 full pages; the 21st is empty and ends the list.
    EXPECT_EQ(seiten, 21);
    EXPECT_EQ(ids.size(), 1000);
    // Together with the count above this rules out both errors: 1,000 ids with 1,000 different
    // ones means no row is missing and none came twice.
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 1000);
    QStringList sortiert = schluessel;
    // Sorting the received keys locally gives the expected order without a second list of
    // expectations. Rows with equal keys may stand in any order among themselves.
    std::sort(sortiert.begin(), sortiert.end());
    if (absteigend)
      std::reverse(sortiert.begin(), sortiert.end());
    EXPECT_EQ(schluessel, sortiert);
    EXPECT_TRUE(q->NaechsteSeite().isEmpty());
  }
  // Back to the start after a reset.
  q->Zuruecksetzen();
  EXPECT_EQ(q->NaechsteSeite().size(), 50);
}

TEST_F(DatenzugriffE2e, SucheMitPlatzhalterzeichenFindetNurDenText)
{
  // The rows form pairs that differ just where a wildcard would blur them: "100%" against "1000",
  // and "a_b" against "axb".
  ZeilenSchreiben({{{QStringLiteral("description"), QStringLiteral("100% Baumwolle")}, {QStringLiteral("matchcode"), QStringLiteral("suche")}},
                   {{QStringLiteral("description"), QStringLiteral("1000 Baumwolle")}, {QStringLiteral("matchcode"), QStringLiteral("suche")}},
                   {{QStringLiteral("description"), QStringLiteral("a_b")}, {QStringLiteral("matchcode"), QStringLiteral("suche")}},
                   {{QStringLiteral("description"), QStringLiteral("axb")}, {QStringLiteral("matchcode"), QStringLiteral("suche")}}});
  const int desc = Spalte(QStringLiteral("description"));
  auto q = ERPDatenquelle(kDatenzugriffArtikel);
  q->SetzeFilter(QStringLiteral("matchcode"), QStringLiteral("suche"));
  struct Fall {
    QString Suche;
    QStringList Erwartet;
  };
  // The blanks around "0%" must be trimmed, since no text contains them. Taken as a wildcard, the
  // percent sign would also find "1000 Baumwolle", and the underscore would also find "axb". The
  // third case shows that upper and lower case do not matter.
  for (const Fall &f : {Fall{QStringLiteral("  0% "), {QStringLiteral("100% Baumwolle")}},
                        Fall{QStringLiteral("a_b"), {QStringLiteral("a_b")}},
                        Fall{QStringLiteral("baumwolle"), {QStringLiteral("1000 Baumwolle"), QStringLiteral("100% Baumwolle")}}}) {
    SCOPED_TRACE(f.Suche.toStdString());
    // The column "addition" is never filled in these rows. Its null must not prevent a match in
    // "description".
    q->SetzeSuche(f.Suche, {QStringLiteral("description"), QStringLiteral("addition")});
    QStringList gefunden;
    for (const TERPDatensatz &d : q->NaechsteSeite())
      gefunden << d.Zellen[desc];
    // Both sides are sorted because this test is about which rows are found, not about their
    // order.
    gefunden.sort();
    QStringList erwartet = f.Erwartet;
    erwartet.sort();
    EXPECT_EQ(gefunden, erwartet);
    EXPECT_EQ(q->Anzahl(), erwartet.size());
  }
  // A search text without search columns does not filter.
  q->SetzeSuche(QStringLiteral("%"), {});
  EXPECT_EQ(q->NaechsteSeite().size(), 4);
}

TEST_F(DatenzugriffE2e, SchreibenUnterZeilenversionUndWeichesLoeschen)
{
  auto q = ERPDatenquelle(kDatenzugriffArtikel);
  const QStringList spalten = q->Spalten();
  // One empty cell per column, in the order of Spalten(). The indexes from Spalte() have to fit
  // that same order.
  QStringList zellen(spalten.size());
  zellen[Spalte(QStringLiteral("article_number"))] = QStringLiteral("RV-1");
  zellen[Spalte(QStringLiteral("description"))] = QStringLiteral("Erste Fassung");
  zellen[Spalte(QStringLiteral("created_by"))] = QStringLiteral("jemand anderes"); // system column: never written
  QString id;
  // The new id comes back through the second parameter, and the row starts as a draft with version
  // 1.
  ASSERT_TRUE(q->AnlegenEntwurf(zellen, id));
  // 36 characters is the length of a UUID written with hyphens.
  EXPECT_EQ(id.size(), 36);
  EXPECT_EQ(id, id.toLower());
  EXPECT_EQ(DbWert(QStringLiteral("SELECT is_draft FROM artikel WHERE id = ?"), {id}), QStringLiteral("1"));

  TERPDatensatz d;
  ASSERT_TRUE(q->Einzeln(id, d));
  EXPECT_EQ(d.RowVersion, 1);
  // The creator is the signed-in user although the cells named somebody else, so the value passed
  // for created_by was ignored.
  EXPECT_EQ(d.AngelegtVon, FServer->AdminLogin());
  EXPECT_FALSE(d.AngelegtAm.isEmpty());
  EXPECT_TRUE(d.Zellen[Spalte(QStringLiteral("ean"))].isEmpty()); // never written: null

  zellen[Spalte(QStringLiteral("description"))] = QStringLiteral("Zweite Fassung");
  // The 1 is the version the caller last read. A match stores the cells, raises the version to 2
  // and ends the draft state.
  EXPECT_TRUE(q->Speichern(id, 1, zellen));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT is_draft FROM artikel WHERE id = ?"), {id}), QStringLiteral("0"));
  ASSERT_TRUE(q->Einzeln(id, d));
  EXPECT_EQ(d.RowVersion, 2);
  EXPECT_EQ(d.Zellen[Spalte(QStringLiteral("description"))], QStringLiteral("Zweite Fassung"));
  EXPECT_EQ(d.GeaendertVon, FServer->AdminLogin());

  // A stale version is refused and changes nothing, for save and for delete.
  zellen[Spalte(QStringLiteral("description"))] = QStringLiteral("Veraltet");
  EXPECT_FALSE(q->Speichern(id, 1, zellen));
  EXPECT_FALSE(q->Loeschen(id, 1));
  // Reads the row again, so that the checks below see the stored state and not the cells left over
  // from the earlier read.
  ASSERT_TRUE(q->Einzeln(id, d));
  EXPECT_EQ(d.Zellen[Spalte(QStringLiteral("description"))], QStringLiteral("Zweite Fassung"));
  EXPECT_EQ(d.RowVersion, 2);

  // Delete is soft: the row stays in the table, but no read returns it again.
  EXPECT_TRUE(q->Loeschen(id, 2));
  EXPECT_FALSE(q->Einzeln(id, d));
  // Deleting is a change as well and raises the version from 2 to 3. The three values are joined
  // with slashes, so one query checks the flag, the version and who deleted the row.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT is_deleted || '/' || row_version || '/' || deleted_by FROM artikel WHERE id = ?"), {id}),
            QStringLiteral("1/3/") + FServer->AdminLogin());
  q->SetzeFilter(QStringLiteral("article_number"), QStringLiteral("RV-1"));
  EXPECT_TRUE(q->NaechsteSeite().isEmpty());
  EXPECT_EQ(q->Anzahl(), 0);
  // A deleted row cannot be saved, and deleting it again counts as done.
  EXPECT_FALSE(q->Speichern(id, 0, zellen));
  EXPECT_TRUE(q->Loeschen(id, 3));
  // An empty id names no record, so saving and reading both answer false instead of throwing.
  EXPECT_FALSE(q->Speichern(QString(), 0, zellen));
  EXPECT_FALSE(q->Einzeln(QString(), d));
}

TEST_F(DatenzugriffE2e, ZaehlenUndGruppierenMitDenFilternDerListe)
{
  QVector<QHash<QString, QVariant>> zeilen;
  // February 28 and April 1 lie just outside March, while March 1 and 31 are its edges. The entry
  // with a time of day must still count as March 1.
  const QStringList tage{QStringLiteral("2025-02-28"), QStringLiteral("2025-03-01"), QStringLiteral("2025-03-01T10:30:00"),
                         QStringLiteral("2025-03-31"), QStringLiteral("2025-04-01")};
  // Prices run from 1.25 to 5.25, and the odd indexes 1 and 3 are "offen". The row added after the
  // loop has no date and no price and is "offen" too, which makes three of each status.
  for (int i = 0; i < tage.size(); ++i)
    zeilen.append({{QStringLiteral("free_date1"), tage[i]},
                   {QStringLiteral("sales_price"), QStringLiteral("%1.25").arg(i + 1)},
                   {QStringLiteral("matchcode"), QStringLiteral("gruppe")},
                   {QStringLiteral("free_text1"), i % 2 ? QStringLiteral("offen") : QStringLiteral("erledigt")}});
  zeilen.append({{QStringLiteral("free_date1"), QVariant()}, {QStringLiteral("matchcode"), QStringLiteral("gruppe")},
                 {QStringLiteral("free_text1"), QStringLiteral("offen")}});
  ZeilenSchreiben(zeilen);

  auto q = ERPDatenquelle(kDatenzugriffArtikel);
  q->SetzeFilter(QStringLiteral("matchcode"), QStringLiteral("gruppe"));
  EXPECT_EQ(q->Anzahl(), 6);
  // "x of y" under a status filter: the count sees the same rows as the list.
  q->SetzeZusatzFilter({ERPListenFilter(QStringLiteral("free_text1"), QStringLiteral("offen"), QStringLiteral("gleich"))});
  EXPECT_EQ(q->Anzahl(), 3);
  EXPECT_EQ(q->NaechsteSeite().size(), 3);
  struct Fall {
    TERPListenFilter Filter;
    int Anzahl;
  };
  // Month uses just the year and month of the given day, so March 15 finds March 1, March 1 with a
  // time, and March 31. An impossible date such as February 30, or an unknown kind of filter, is
  // dropped and leaves all 6 rows. The undated row matches neither "jahr" nor "kleiner", hence 5
  // and 1. The column free_text2 is never filled, so "leer" finds all 6.
  for (const Fall &f : {Fall{ERPListenFilter(QStringLiteral("free_date1"), QStringLiteral("2025-03-15"), QStringLiteral("monat")), 3},
                        Fall{ERPListenFilter(QStringLiteral("free_date1"), QStringLiteral("2025-03-01"), QStringLiteral("tag")), 2},
                        Fall{ERPListenFilter(QStringLiteral("free_date1"), QStringLiteral("2025"), QStringLiteral("jahr")), 5},
                        Fall{ERPListenFilter(QStringLiteral("free_date1"), QStringLiteral("2025-13-01"), QStringLiteral("tag")), 6},
                        Fall{ERPListenFilter(QStringLiteral("free_date1"), QStringLiteral("2025-02-30"), QStringLiteral("tag")), 6},
                        Fall{ERPListenFilter(QStringLiteral("free_date1"), QStringLiteral("abcd-03-01"), QStringLiteral("monat")), 6},
                        Fall{ERPListenFilter(QStringLiteral("free_date1"), QString(), QStringLiteral("null")), 1},
                        Fall{ERPListenFilter(QStringLiteral("free_text1"), QStringLiteral("offen"), QStringLiteral("ungleich")), 3},
                        Fall{ERPListenFilter(QStringLiteral("free_text2"), QString(), QStringLiteral("leer")), 6},
                        Fall{ERPListenFilter(QStringLiteral("free_date1"), QStringLiteral("2025-03-01"), QStringLiteral("kleiner")), 1},
                        Fall{ERPListenFilter(QStringLiteral("free_date1"), QStringLiteral("x"), QStringLiteral("irgendwas")), 6}}) {
    SCOPED_TRACE((f.Filter.Art + QLatin1Char(' ') + f.Filter.Wert).toStdString());
    // Replaces the previous extra filters instead of adding to them; otherwise the cases would
    // narrow each other.
    q->SetzeZusatzFilter({f.Filter});
    EXPECT_EQ(q->Anzahl(), f.Anzahl);
    // The rows actually fetched must agree with the count, which shows that both apply the same
    // filters.
    EXPECT_EQ(q->Alle(-1).size(), f.Anzahl);
  }

  // Grouping by a date column with the interval the list filters by.
  const TERPListenFilter maerz = ERPListenFilter(QStringLiteral("free_date1"), QStringLiteral("2025-03-15"), QStringLiteral("monat"));
  // No interval is named here; it is taken from the month filter on the same column. The three
  // March rows therefore form a single group with the sum 2.25 + 3.25 + 4.25 = 9.75.
  TERPGruppenErgebnis g = q->Gruppen({maerz}, QStringLiteral("free_date1"), {QStringLiteral("sales_price")}, false, 100);
  EXPECT_EQ(g.Intervall, QStringLiteral("monat"));
  ASSERT_EQ(g.Gruppen.size(), 1);
  EXPECT_EQ(g.Gruppen[0].Wert, QStringLiteral("2025-03"));
  EXPECT_EQ(g.Gruppen[0].Anzahl, 3);
  EXPECT_EQ(g.Gruppen[0].Summen, QStringList{QStringLiteral("9.75")});
  EXPECT_EQ(g.Summen, QStringList{QStringLiteral("9.75")});

  // The suffix after the colon sets the interval explicitly. The rows have four different days
  // plus the undated group, so a limit of 2 leaves groups over and Mehr is set. The order is
  // descending, beginning with April 1.
  g = q->Gruppen({}, QStringLiteral("free_date1:tag"), {}, true, 2);
  EXPECT_EQ(g.Intervall, QStringLiteral("tag"));
  EXPECT_TRUE(g.Mehr);
  ASSERT_EQ(g.Gruppen.size(), 2);
  EXPECT_EQ(g.Gruppen[0].Wert, QStringLiteral("2025-04-01"));
  EXPECT_EQ(g.Gruppen[1].Wert, QStringLiteral("2025-03-31"));

  // With neither filter nor suffix the exact values are grouped. March 1 with and without a time
  // then count separately, which gives five dated groups and one for null. Ascending order puts
  // the null group first, marked by Leer.
  g = q->Gruppen({}, QStringLiteral("free_date1"), {}, false, 100);
  EXPECT_EQ(g.Intervall, QString());
  ASSERT_EQ(g.Gruppen.size(), 6);
  EXPECT_TRUE(g.Gruppen[0].Leer);
  EXPECT_TRUE(g.Gruppen[0].Wert.isEmpty());
  EXPECT_FALSE(g.Mehr);
}

TEST_F(DatenzugriffE2e, ServerPrueftNamenRechteUndAntwortetMitSchema)
{
  // Calls the service methods directly, so requests the data source would not build can be sent
  // and the raw JSON answer can be examined.
  kivTest::TRohClient roh(*FServer);
  ASSERT_TRUE(roh.Anmelden(FServer->AdminLogin(), FServer->AdminPasswort()));
  // The query travels as JSON text inside a string parameter, and the answer is JSON text again.
  // An error reported by the server leaves this function as an exception.
  auto lesen = [&](const json &AAbfrage) {
    return json::parse(roh.Text(QStringLiteral("DataService"), QStringLiteral("Lesen"),
                                {{QStringLiteral("AAbfrage"), QString::fromStdString(AAbfrage.dump())}})
                           .toStdString());
  };
  // The schema comes with zero rows; integer columns are typed.
  const json leer = lesen({{"tabelle", "artikel"}, {"limit", 0}});
  EXPECT_TRUE(leer["zeilen"].empty());
  ASSERT_GT(leer["spalten"].size(), 13u);
  EXPECT_EQ(leer["spalten"][2], (json{{"name", "row_version"}, {"typ", "integer"}}));

  // Null travels as null, the empty text as a text.
  roh.Rufen(QStringLiteral("DataService"), QStringLiteral("Anlegen"),
            {{QStringLiteral("AModul"), QStringLiteral("artikel")}, {QStringLiteral("AId"), QStringLiteral("null-1")},
             {QStringLiteral("AWerte"), QStringLiteral(R"({"ean":null,"description":""})")}, {QStringLiteral("AEntwurf"), false}});
  // The data source shows null and empty text alike, so the difference is checked in the raw
  // answer.
  const json eine = lesen({{"tabelle", "artikel"}, {"where", {{"op", "="}, {"spalte", "id"}, {"wert", "null-1"}}}});
  ASSERT_EQ(eine["zeilen"].size(), 1u);
  // Rows arrive as plain arrays without names. Pairing each cell with the column at the same
  // position allows access by name.
  std::map<std::string, json> werte;
  for (size_t i = 0; i < eine["spalten"].size(); ++i)
    werte[eine["spalten"][i]["name"]] = eine["zeilen"][0][i];
  EXPECT_TRUE(werte["ean"].is_null());
  EXPECT_EQ(werte["description"], "");
  EXPECT_EQ(werte["row_version"], 1);
  EXPECT_EQ(werte["created_by"], FServer->AdminLogin().toStdString());

  // Names that are not columns, or not tables, never reach SQL.
  for (const json &a : {json{{"tabelle", "artikel"}, {"where", {{"op", "="}, {"spalte", "ean\" OR 1=1 --"}, {"wert", "x"}}}},
                        json{{"tabelle", "artikel"}, {"sortierung", {{"spalte", "(SELECT 1)"}}}},
                        json{{"tabelle", "kiv_users"}},
                        json{{"tabelle", "mandant"}},
                        json{{"tabelle", "artikel"}, {"where", {{"op", "= 1 OR"}, {"spalte", "ean"}, {"wert", "x"}}}}}) {
    SCOPED_TRACE(a.dump());
    EXPECT_THROW(lesen(a), kivRemoting::ERemotingServerError);
  }
  // A table without a session is not readable; a user with reading rights only cannot write.
  kivTest::TRohClient fremd(*FServer);
  {
    // The inner block closes this database connection before the next request goes to the server.
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    kivServer::InTransaktion(db, [&] {
      db.Exec(QStringLiteral("INSERT INTO kiv_users (id, login, name, password_hash, default_tenant_id) VALUES ('u2', 'leser', 'Leser', ?, ?)"),
              {kivServer::PasswortHash(QStringLiteral("geheim-123"), 1000), mandant});
      db.Exec(QStringLiteral("INSERT INTO kiv_roles (id, tenant_id, name) VALUES ('r2', ?, 'Leser')"), {mandant});
      // The role's one right is to view articles. That is enough for reading below, while
      // inserting needs "artikel:neu".
      db.Exec(QStringLiteral("INSERT INTO kiv_role_rights (role_id, recht) VALUES ('r2', 'artikel:ansehen')"));
      db.Exec(QStringLiteral("INSERT INTO kiv_user_roles (user_id, role_id) VALUES ('u2', 'r2')"));
    });
  }
  // The same request is sent before and after signing in, so the session is the one thing that
  // differs between refusal and success.
  auto fremdLesen = [&] {
    return fremd.Text(QStringLiteral("DataService"), QStringLiteral("Lesen"),
                      {{QStringLiteral("AAbfrage"), QStringLiteral("{\"tabelle\":\"artikel\",\"limit\":1}")}});
  };
  EXPECT_THROW(fremdLesen(), kivRemoting::ERemotingServerError);
  ASSERT_TRUE(fremd.Anmelden(QStringLiteral("leser"), QStringLiteral("geheim-123")));
  EXPECT_NO_THROW(fremdLesen());
  // Written as try and catch because the message matters too: it must name the missing right.
  try {
    fremd.Rufen(QStringLiteral("DataService"), QStringLiteral("Anlegen"),
                {{QStringLiteral("AModul"), QStringLiteral("artikel")}, {QStringLiteral("AId"), QStringLiteral("x1")},
                 {QStringLiteral("AWerte"), QStringLiteral("{}")}, {QStringLiteral("AEntwurf"), false}});
    ADD_FAILURE() << "insert without the right was accepted";
  } catch (const kivRemoting::ERemotingServerError &e) {
    EXPECT_TRUE(e.Message().contains(QLatin1String("artikel:neu"))) << e.Message().toStdString();
  }
}

TEST_F(DatenzugriffE2e, EigeneTabellenUndFeldvorgaben)
{
  auto svc = ERPTabellenService();
  // The cases are a name carrying SQL, the name of a built-in table, one of the server's own
  // tables, a field name with a blank, a field name reserved for a system column, and text that is
  // not JSON.
  for (const char *falsch : {R"({"name":"x; DROP TABLE artikel","fields":[]})", R"({"name":"artikel","fields":[]})",
                             R"({"name":"kiv_users","fields":[]})", R"({"name":"t1","fields":[{"name":"a b"}]})",
                             R"({"name":"t1","fields":[{"name":"row_version"}]})", "kein json"}) {
    SCOPED_TRACE(falsch);
    EXPECT_THROW(svc->TabelleSpeichern(QString::fromLatin1(falsch)), Exception);
  }
  const json antwort = json::parse(svc->TabelleSpeichern(QStringLiteral(
      R"({"name":"messwerte","caption":"Messwerte","fields":[{"name":"id"},{"name":"ort","caption":"Ort"},)"
      R"({"name":"wert","caption":"Wert","type":"dezimal","dec":2},{"name":"anzahl","type":"zahl"}]})")).toStdString());
  EXPECT_EQ(antwort["ok"], true);

  const json tabellen = json::parse(svc->GetCustomTabellen().toStdString());
  // Exactly one table also proves that the refused definitions, such as "t1", left nothing behind.
  ASSERT_EQ(tabellen.size(), 1u);
  EXPECT_EQ(tabellen[0]["name"], "messwerte");
  ASSERT_EQ(tabellen[0]["fields"].size(), 3u); // "id" is the server's
  // With "id" removed the fields are ort, wert and anzahl, so index 1 is "wert".
  EXPECT_EQ(tabellen[0]["fields"][1]["type"], "dezimal");

  // Defaults exist for the number fields and not for the text field "ort". The type "dezimal"
  // becomes float with its 2 decimals; "zahl" becomes integer, where -1 stands for no number of
  // decimals given.
  const json vorgaben = json::parse(svc->FeldVorgaben().toStdString());
  EXPECT_EQ(vorgaben["messwerte"],
            json::parse(R"([{"key":"wert","fmt":"float","align":"right","dec":2},{"key":"anzahl","fmt":"integer","align":"right","dec":-1}])"));

  // The new table takes rows through the data service; a field added later keeps the old rows.
  TERPTabelle t(QStringLiteral("messwerte"), {QStringLiteral("ort"), QStringLiteral("wert"), QStringLiteral("anzahl")},
                QStringLiteral("ort"), false);
  QString id;
  ASSERT_TRUE(t.Anlegen({QStringLiteral("Halle 1"), QStringLiteral("12.5"), QStringLiteral("3")}, id));
  // Saving under an existing name changes that table. The list repeats the old fields and adds
  // "notiz".
  svc->TabelleSpeichern(QStringLiteral(R"({"name":"messwerte","fields":[{"name":"ort"},{"name":"wert"},{"name":"anzahl"},{"name":"notiz"}]})"));
  // A second object is needed because the first was built without "notiz". The old row has null
  // there, which arrives as an empty cell.
  TERPTabelle t2(QStringLiteral("messwerte"), {QStringLiteral("ort"), QStringLiteral("notiz")}, QStringLiteral("ort"), false);
  const TERPDatensaetze s = t2.NaechsteSeite();
  ASSERT_EQ(s.size(), 1);
  EXPECT_EQ(s[0].Zellen, (QStringList{QStringLiteral("Halle 1"), QString()}));
}

TEST_F(DatenzugriffE2e, AenderungsInfoUndUnbekanntesModul)
{
  EXPECT_THROW(ERPDatenquelle(QStringLiteral("gibtsnicht")), Exception);
  // The parameters are created when and by whom, then changed when and by whom. Whatever is empty
  // is left out, so the next case has no time in its second half, and with nothing given the text
  // is empty.
  EXPECT_EQ(ERPAenderungsInfo(QString(), QString(), QString(), QString()), QString());
  EXPECT_EQ(ERPAenderungsInfo(QStringLiteral("01.02.2025 10:00"), QStringLiteral("anna"), QString(), QStringLiteral("ben")),
            QStringLiteral("Angelegt 01.02.2025 10:00 von anna   ·   Geändert von ben"));
  // Zero stands for no time at all and must not be shown as a date.
  EXPECT_EQ(ERPZeitpunktText(0), QString());
  // Winter time in Berlin: one hour ahead of UTC.
  EXPECT_EQ(ERPZeitpunktText(EncodeDateTime(2025, 1, 15, 9, 5, 0, 0)), QStringLiteral("15.01.2025 10:05"));
  // System columns are recognised regardless of upper and lower case.
  EXPECT_TRUE(ERPIstSystemSpalte(QStringLiteral("Row_Version")));
  EXPECT_FALSE(ERPIstSystemSpalte(QStringLiteral("ean")));
  // The module name is also accepted in upper case; Modul() returns it in lower case.
  auto m = ERPDatenquelle(QStringLiteral("MANDANT"));
  EXPECT_EQ(m->Modul(), QStringLiteral("mandant"));
  EXPECT_FALSE(m->KannGruppieren());
  // One row does not fill a page, so the end is known at once and no empty extra page is needed,
  // unlike the 1,000 articles above.
  EXPECT_EQ(m->NaechsteSeite().size(), 1);
  EXPECT_TRUE(m->AlleGeladen());
  EXPECT_TRUE(m->NaechsteSeite().isEmpty());
  // The tenant source finds single rows only among those that match the search.
  TERPDatensatz d;
  // Uses a separate source so that the state of m stays untouched. On an empty list value(0) gives
  // an empty record, which the next line catches.
  const QString id = ERPDatenquelle(QStringLiteral("mandant"))->Alle(-1).value(0).Id;
  ASSERT_FALSE(id.isEmpty());
  // Here a search without columns does filter, unlike in the article source, where it has no
  // effect.
  m->SetzeSuche(QStringLiteral("gibt es nicht"), {});
  EXPECT_FALSE(m->Einzeln(id, d));
  m->SetzeSuche(QStringLiteral("HAUPT"), {});
  // The id is compared without regard to case, and the record carries it in its stored form.
  EXPECT_TRUE(m->Einzeln(id.toUpper(), d));
  EXPECT_EQ(d.Id, id);

  // A list filtered by its sort column is ordered by its second column.
  auto t = std::dynamic_pointer_cast<TERPTabelle>(ERPDatenquelle(kDatenzugriffArtikel));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->EffektiveSortSpalte(), QStringLiteral("article_number"));
  // With a fixed article number all rows share the same sort value, so the order moves on to
  // "ean". The name in upper case must still be recognised as the sort column.
  t->SetzeFilter(QStringLiteral("ARTICLE_NUMBER"), QStringLiteral("x"));
  EXPECT_EQ(t->EffektiveSortSpalte(), QStringLiteral("ean"));
  // An unknown sort column falls back to the default. The empty filter on the next line removes
  // the old one, so "article_number" is used for sorting again.
  t->SetzeSortierung(QStringLiteral("gibt es nicht"), true);
  t->SetzeFilter(QString(), QString());
  EXPECT_EQ(t->EffektiveSortSpalte(), QStringLiteral("article_number"));
}
