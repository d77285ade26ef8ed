// The document service: rules seeded per tenant from the default rules, checked when stored,
// reset; the preview and the transfer of an offer into an order with its number, positions,
// open quantities and chain; rights and tenants.
#include <gtest/gtest.h>

#include "kivServer.Belege.h"
#include "kivServer.Datenbank.h"
#include "kivServer.Sicherheit.h"
#include "kivServer.Suchindex.h"
#include "kivServerLogik.h"
#include "kivServerTestHilfen.h"

#include "core/uERPBelegfluss.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

using namespace kivServer;
using namespace kivServerTest;

namespace {

using ojson = nlohmann::ordered_json;

// Runs BelegService through the same text calls a client makes and then reads the tables directly,
// so an answer and what was stored are checked apart. SetUp logs client "a" in as admin and puts
// one offer, an1, straight into the database past the service; the tests transfer, refuse or
// preview that offer. Aufruf expects an answer and parses it, RegelFehler and Fehler expect a
// refusal and return its class and message, and Zelle reads back a single cell. The tests'
// expected sums and open quantities rest on the three positions seeded here, so changing one of
// them changes figures throughout.
class ServerBelege : public ServerLogik {
protected:
  void SetUp() override
  {
    // The base fixture must run first: it provides the FDb and FInit that the lines below use.
    ServerLogik::SetUp();
    ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
    // The offer is worth 5 x 10.00 + 3 x 2.50 = 57.50 and has 5 + 3 = 8 pieces open. Position p3
    // is a line without quantity and price, which the transfer has to treat differently from a
    // quantity of 0.
    Beleg(QStringLiteral("an1"), FInit.MandantId, QStringLiteral("A"), QStringLiteral("AN202600007"));
    // id, line type, quantity, price, tag
    Position(QStringLiteral("p1"), QStringLiteral("an1"), 1, QStringLiteral("A"), QStringLiteral("5"), QStringLiteral("10.00"), QStringLiteral("t1"));
    Position(QStringLiteral("p2"), QStringLiteral("an1"), 2, QStringLiteral("A"), QStringLiteral("3"), QStringLiteral("2.50"), QStringLiteral("t2"));
    Position(QStringLiteral("p3"), QStringLiteral("an1"), 3, QStringLiteral("K"), QString(), QString(), QStringLiteral("t3"));
  }
  // The tenant is a parameter so that a test can also place a document with another tenant. The
  // text, company and status columns get fixed values, which lets a test see what a rule copies
  // and what it empties.
  void Beleg(const QString &AId, const QString &AMandant, const QString &ATyp, const QString &ANummer)
  {
    FDb->Exec(QStringLiteral("INSERT INTO belege (id, tenant_id, row_version, is_deleted, document_type, document_number,"
                             " document_date, name, company, currency, l_text1, our_reference, status_code)"
                             " VALUES (?, ?, 1, 0, ?, ?, '2026-03-02', 'Berg', 'Berg GmbH', 'EUR', 'Kopftext', 'unser Zeichen', 'offen')"),
              {AId, AMandant, ATyp, ANummer});
  }
  // Writes no transfer_open_qty, so a fresh position has only its quantity and the service must
  // take that as the open amount. The tenant is the fixture's own, whichever document is named.
  void Position(const QString &AId, const QString &ABeleg, int ANr, const QString &ATyp, const QString &AMenge, const QString &APreis,
                const QString &ATag)
  {
    FDb->Exec(QStringLiteral("INSERT INTO belegpositionen (id, tenant_id, row_version, is_deleted, document_id, pos_number,"
                             " line_type, quantity, unit_price, tag, description, article_number, tax_percent, status_code)"
                             " VALUES (?, ?, 1, 0, ?, ?, ?, ?, ?, ?, ?, 'ART', '19', 'x')"),
              {AId, FInit.MandantId, ABeleg, QString::number(ANr), ATyp, AMenge, APreis, ATag, QStringLiteral("Zeile ") + AId});
  }
  // ordered_json keeps the keys in the order of the text and compares them in that order, so
  // comparing two rules also checks their key order. Text that is not JSON throws and fails the
  // test.
  ojson J(const QString &AText) { return ojson::parse(AText.toStdString()); }
  ojson Aufruf(const char *AOp, std::vector<TParameter> AParameter = {}, const QString &AClient = QStringLiteral("a"))
  {
    return J(Text(AClient, "BelegService", AOp, std::move(AParameter)));
  }
  ojson Uebernehmen(const QString &AOptionen, const QString &ABeleg = QStringLiteral("an1"), const QString &ARegel = QStringLiteral("A-F"))
  {
    return Aufruf("Uebernehmen", {S("ABelegId", ABeleg), S("ARegelCode", ARegel), S("AOptionenJson", AOptionen)});
  }
  // Table and column go into the statement as text because SQL placeholders can stand only for
  // values; the id is bound. The fallback "<fehlt>" keeps a lookup without a result from passing
  // as an empty cell.
  QString Zelle(const char *ATabelle, const QString &AId, const char *ASpalte)
  {
    return FDb->Wert(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(QLatin1String(ASpalte), QLatin1String(ATabelle)), {AId})
        .value_or(QStringLiteral("<fehlt>"));
  }
  // Sends a rule that is expected to be refused and returns the error class first, the message
  // second. Name and active flag are the same each time, so only code and rule text can cause the
  // refusal.
  std::pair<QString, QString> RegelFehler(const QString &ACode, const QString &ARegel)
  {
    return Fehler(QStringLiteral("a"), "BelegService", "RegelSpeichern",
                  {S("ACode", ACode), S("AName", QStringLiteral("x")), S("ARegelJson", ARegel), B("AAktiv", true)});
  }
};

TEST_F(ServerBelege, RegelnAusDenVorgabenJeMandant)
{
  const ojson regeln = Aufruf("Regeln");
  ASSERT_EQ(regeln.size(), 24u); // every follow-up pair of the type table
  EXPECT_EQ(regeln[0]["code"], "Z-A");
  for (const ojson &r : regeln) {
    const QString q = QString::fromStdString(r["quelle"]), z = QString::fromStdString(r["ziel"]);
    // Compares with the default computed for this very pair, so a rule seeded under the wrong code
    // fails even when the number of rules is right.
    EXPECT_EQ(r["regel"], ojson::parse(ERPStandardRegel(q, z).toStdString())) << r["code"];
    EXPECT_EQ(r["aktiv"], true);
  }
  // The source type is given in lower case and still finds the rules of "A"; RegelVorgabe below
  // takes "r-g" the same way.
  const ojson ziele = Aufruf("ZielBelegarten", {S("AQuellTyp", QStringLiteral("a"))});
  QStringList codes;
  for (const ojson &z : ziele)
    codes << QString::fromStdString(z["code"]);
  EXPECT_EQ(codes, QStringList({"A-F", "A-U", "A-L", "A-R"}));
  EXPECT_EQ(ziele[0]["zielname"], "Auftrag");
  // Type G has no successors, which gives an empty list and not an error.
  EXPECT_TRUE(Aufruf("ZielBelegarten", {S("AQuellTyp", QStringLiteral("G"))}).empty());
  EXPECT_EQ(Aufruf("RegelVorgabe", {S("ACode", QStringLiteral("r-g"))}), ojson::parse(ERPStandardRegel("R", "G").toStdString()));
}

// The document definitions: --init writes the 17 built-in types for the first tenant; another
// tenant gets them when it first uses the document service, and a tenant's own rows stay.
TEST_F(ServerBelege, BelegdefinitionenJeMandant)
{
  // No document service call has been made yet in this test, so these rows come from the setup
  // alone.
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT count(*) FROM belegarten WHERE tenant_id = ?"), {FInit.MandantId}), QStringLiteral("17"));
  // The inner SELECT sorts before group_concat joins the rows, and the CAST compares sort as a
  // number, since as text "10" would come before "2". G ends in a bare colon because its successor
  // list is empty; a NULL there would make the whole row vanish from the result.
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT group_concat(code || ':' || direction || ':' || number_range || ':' || successor_codes, ' ')"
                                     " FROM (SELECT * FROM belegarten WHERE tenant_id = ? AND code IN ('A', 'G', 'S') ORDER BY CAST(sort AS INTEGER))"),
                      {FInit.MandantId}),
            QStringLiteral("A:ausgang:angebot:F,U,L,R G:ausgang:gutschrift: S:eingang:wareneingang:E"));
  FDb->Exec(QStringLiteral("UPDATE belegarten SET name = 'Kostenvoranschlag' WHERE code = 'A' AND tenant_id = ?"), {FInit.MandantId});
  // Seeding a second time must neither add a second "A" nor restore its name. Count and name
  // joined into "1Kostenvoranschlag" show both at once.
  BelegartenSicherstellen(*FDb, FInit.MandantId, QStringLiteral("x"));
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT count(*) || name FROM belegarten WHERE code = 'A' AND tenant_id = ?"), {FInit.MandantId}),
            QStringLiteral("1Kostenvoranschlag"));
  const QString anderer = NeueId();
  BelegartenSicherstellen(*FDb, anderer, QStringLiteral("x"));
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT count(*) FROM belegarten WHERE tenant_id = ?"), {anderer}), QStringLiteral("17"));
}

TEST_F(ServerBelege, RegelSpeichernPrueftFelderUndSetztZurueck)
{
  ojson regel = ojson::parse(ERPStandardRegel(QStringLiteral("A"), QStringLiteral("F")).toStdString());
  // The field name is sent in capitals and comes back as "our_reference" below: the service stores
  // the spelling of the column, not that of the caller.
  regel["kopf"].push_back({{"feld", "OUR_REFERENCE"}, {"art", "wert"}, {"wert", "fest"}});
  regel["skript"] = "Document.SetField('x', 1)";
  ASSERT_EQ(Aufruf("RegelSpeichern", {S("ACode", QStringLiteral("a-f")), S("AName", QStringLiteral("Angebot zum Auftrag für Prüfung")),
                                      S("ARegelJson", QString::fromStdString(regel.dump())), B("AAktiv", false)})["ok"],
            true);
  // A-F stands third in the list. Saving under "a-f" changed that entry in place, and Regeln still
  // lists it although it is inactive.
  const ojson r = Aufruf("Regeln")[2];
  EXPECT_EQ(r["code"], "A-F");
  EXPECT_EQ(r["name"], "Angebot zum Auftrag für Prüfung");
  EXPECT_EQ(r["aktiv"], false);
  EXPECT_EQ(r["regel"]["kopf"].back(), ojson({{"feld", "our_reference"}, {"art", "wert"}, {"wert", "fest"}}));
  EXPECT_EQ(r["regel"]["skript"], "Document.SetField('x', 1)");
  EXPECT_EQ(Aufruf("ZielBelegarten", {S("AQuellTyp", QStringLiteral("A"))}).size(), 3u); // inactive: not offered

  // Each case breaks one check and expects its exact message. tenant_id is a real column of
  // belege, yet a rule is told it does not exist, so a rule cannot set the tenant. "[1]" is
  // readable JSON of the wrong kind, while the cut-off text already fails as a parameter.
  struct {
    const char *Code;
    std::string Regel;
    const char *Meldung;
  } const faelle[] = {
      {"A-F", R"({"kopf":[{"feld":"gibtsnicht","art":"kopieren"}]})", "Feld \"gibtsnicht\" gibt es in belege nicht."},
      {"A-F", R"({"kopf":[{"feld":"tenant_id","art":"wert","wert":"x"}]})", "Feld \"tenant_id\" gibt es in belege nicht."},
      {"A-F", R"({"positionen":{"felder":[{"feld":"customer_number","art":"kopieren"}]}})",
       "Feld \"customer_number\" gibt es in belegpositionen nicht."},
      {"A-F", R"({"kopf":[{"feld":"name","art":"loeschen"}]})", "Die Übernahmeart \"loeschen\" gibt es für belege nicht."},
      {"A-F", R"([1])", "Die Regel ist kein JSON-Objekt."},
      {"A-F", R"({"kopf":)", "Parameter \"ARegelJson\" ist kein lesbares JSON."},
      {"A-X", R"({})", "Der Regelcode \"A-X\" ist keine Belegartenkombination (Quelle-Ziel)."},
  };
  for (const auto &f : faelle) {
    const auto [klasse, meldung] = RegelFehler(QLatin1String(f.Code), QString::fromStdString(f.Regel));
    EXPECT_EQ(klasse, QStringLiteral("EERPUngueltigeAnfrage")) << f.Regel;
    EXPECT_EQ(meldung, QString::fromUtf8(f.Meldung)) << f.Regel;
  }
  EXPECT_EQ(Aufruf("Regeln")[2]["name"], "Angebot zum Auftrag für Prüfung"); // refusals changed nothing

  // R-F is a valid pair of types but not among the 24 defaults, so saving it adds a 25th rule
  // instead of changing one.
  ojson eigen = ojson::parse(ERPStandardRegel(QStringLiteral("R"), QStringLiteral("F")).toStdString());
  Aufruf("RegelSpeichern", {S("ACode", QStringLiteral("R-F")), S("AName", QStringLiteral("Eigene")),
                            S("ARegelJson", QString::fromStdString(eigen.dump())), B("AAktiv", true)});
  EXPECT_EQ(Aufruf("Regeln").size(), 25u);
  // Resetting brings A-F back to its default name and makes it active again.
  Aufruf("RegelnZuruecksetzen");
  const ojson zurueck = Aufruf("Regeln");
  ASSERT_EQ(zurueck.size(), 25u); // the tenant's own rule stays
  EXPECT_EQ(zurueck[24]["name"], "Eigene");
  EXPECT_EQ(zurueck[2]["name"], "Angebot -> Auftrag");
  EXPECT_EQ(zurueck[2]["aktiv"], true);
}

TEST_F(ServerBelege, AngebotWirdAuftragInZweiSchritten)
{
  const ojson v = Aufruf("UebernahmeVorschau", {S("ABelegId", QStringLiteral("an1")), S("ARegelCode", QStringLiteral("A-F"))});
  EXPECT_EQ(v["zielname"], "Auftrag");
  EXPECT_EQ(v["quelle"]["belegart_name"], "Angebot");
  ASSERT_EQ(v["positionen"].size(), 3u);
  // The seeded position has no open quantity stored, so the preview answers with its full quantity
  // of 5.
  EXPECT_EQ(v["positionen"][0]["offen"], "5");
  EXPECT_EQ(v["positionen"][2]["mit_menge"], false);
  EXPECT_EQ(v["optionen"]["nachfragen"], true);

  // "2,5" has a decimal comma and is stored as "2.5". A quantity of 0 leaves p2 out, but p3 is
  // taken despite its "0" because it is a line without quantity.
  const ojson e = Uebernehmen(QStringLiteral(R"({"datum":"2026-04-01","bezugszeile":true,"texte":true,"vorgaenger_erledigen":true,)"
                                            R"("positionen":[{"id":"p1","menge":"2,5"},{"id":"p2","menge":"0"},{"id":"p3","menge":"0"}]})"));
  const QString auftrag = QString::fromStdString(e["id"]);
  EXPECT_EQ(e["document_type"], "F");
  // The order gets its own "AB" number with the counter at 1; the four digits between are left
  // open by the pattern.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^AB\\d{4}00001$")).match(QString::fromStdString(e["document_number"])).hasMatch())
      << e["document_number"];
  // Counts p1 and p3; the reference line is written as well but not counted.
  EXPECT_EQ(e["positionen"], 2);
  EXPECT_EQ(e["zielbeleg_oeffnen"], true);
  EXPECT_EQ(Zelle("belege", auftrag, "document_date"), QStringLiteral("2026-04-01"));
  EXPECT_EQ(Zelle("belege", auftrag, "orig_number"), QStringLiteral("AN202600007"));
  EXPECT_EQ(Zelle("belege", auftrag, "company"), QStringLiteral("Berg GmbH"));
  EXPECT_EQ(Zelle("belege", auftrag, "status_code"), QString()); // "leeren"
  // Only the part taken is charged: 2.5 x 10.00 = 25.00.
  EXPECT_EQ(Zelle("belege", auftrag, "net"), QStringLiteral("25.00"));
  EXPECT_EQ(Zelle("belege", auftrag, "tenant_id"), FInit.MandantId);

  // pos_number is sorted as a number for the same reason as sort in the type table: as text,
  // position 10 would come before 2.
  auto q = FDb->Abfrage(QStringLiteral("SELECT pos_number, line_type, quantity, transfer_open_qty, total_price, predecessor, document_number,"
                                       " description, status_code FROM belegpositionen WHERE document_id = ? ORDER BY CAST(pos_number AS INTEGER)"),
                        {auftrag});
  QStringList zeilen;
  // The document number is known only at run time, so a match is written as "nr" and anything else
  // as "?", which keeps the expected text fixed.
  while (q->Next())
    zeilen << QStringList{q->Text(0), q->Text(1), q->Text(2), q->Text(3), q->Text(4), q->Text(5), q->Text(6) == e["document_number"].get<std::string>().c_str() ? "nr" : "?", q->Text(8)}.join(QLatin1Char('|'));
  q.reset();
  // The reference line comes first and moves the positions down by one. The predecessor is the tag
  // of the source position (t1), not its id, and the new position starts with its own quantity of
  // 2.5 open. The last field is empty because the source's status "x" is not carried over.
  EXPECT_EQ(zeilen.join(QLatin1Char(' ')).toStdString(), QStringList({"1|T|||||nr|", "2|A|2.5|2.5|25.00|t1|nr|", "3|K||||t3|nr|"}).join(QLatin1Char(' ')).toStdString());
  // The offer: the rest is open, it stays open.
  EXPECT_EQ(Zelle("belegpositionen", QStringLiteral("p1"), "transfer_open_qty"), QStringLiteral("2.5"));
  // A position that was left out is not written to, so its field stays as empty as it was seeded.
  EXPECT_EQ(Zelle("belegpositionen", QStringLiteral("p2"), "transfer_open_qty"), QString());
  // 2.5 left of p1 plus 3 of p2; the sum counts p2's quantity although that position has no open
  // quantity stored.
  EXPECT_EQ(Zelle("belege", QStringLiteral("an1"), "transfer_open_qty"), QStringLiteral("5.5"));
  // Closing was asked for, but 5.5 pieces are still open, so the request has no effect yet.
  EXPECT_EQ(Zelle("belege", QStringLiteral("an1"), "closed"), QString());
  // One transfer gives one link, however many positions it carried. Each end sees it from its own
  // side: the offer lists the order as successor, the order lists the offer as predecessor.
  const ojson kette = Aufruf("Belegkette", {S("ABelegId", QStringLiteral("an1"))});
  ASSERT_EQ(kette.size(), 1u);
  EXPECT_EQ(kette[0]["direction"], "nachfolger");
  EXPECT_EQ(kette[0]["other_document_id"], auftrag.toStdString());
  EXPECT_EQ(kette[0]["rule_code"], "A-F");
  const ojson zurueck = Aufruf("Belegkette", {S("ABelegId", auftrag)});
  ASSERT_EQ(zurueck.size(), 1u);
  EXPECT_EQ(zurueck[0]["direction"], "vorgaenger");
  EXPECT_EQ(zurueck[0]["document_number"], "AN202600007");

  // The rest, with more than is open of p1: the open quantity stops at 0 and the offer is done.
  const ojson e2 = Uebernehmen(QStringLiteral(R"({"vorgaenger_erledigen":true,"bezugszeile":false,)"
                                             R"("positionen":[{"id":"p1","menge":"4"},{"id":"p2","menge":"3"}]})"));
  EXPECT_TRUE(QString::fromStdString(e2["document_number"]).endsWith(QLatin1String("00002")));
  // 2.5 were open and 4 are taken, which stops at 0 instead of going to -1.5. For p2 it is 3 - 3 =
  // 0.
  EXPECT_EQ(Zelle("belegpositionen", QStringLiteral("p1"), "transfer_open_qty"), QStringLiteral("0"));
  EXPECT_EQ(Zelle("belegpositionen", QStringLiteral("p2"), "transfer_open_qty"), QStringLiteral("0"));
  EXPECT_EQ(Zelle("belege", QStringLiteral("an1"), "transfer_open_qty"), QStringLiteral("0"));
  // Now both conditions hold: nothing is open and the call asked for closing.
  EXPECT_EQ(Zelle("belege", QStringLiteral("an1"), "closed"), QStringLiteral("ja"));
  EXPECT_EQ(Aufruf("Belegkette", {S("ABelegId", QStringLiteral("an1"))}).size(), 2u);
}

// The preview shows the memo text by the tenant's setting, for every rule alike; a rule's own
// options cannot switch it on.
TEST_F(ServerBelege, MemoZeigenNachMandanteneinstellung)
{
  // Asks for a new preview at each call. The setting is changed directly in the table during the
  // session, so the service has to read it anew each time.
  const auto memo = [this] {
    return Aufruf("UebernahmeVorschau", {S("ABelegId", QStringLiteral("an1")), S("ARegelCode", QStringLiteral("A-F"))})["optionen"]["memo_zeigen"];
  };
  EXPECT_EQ(memo(), false); // the setting's default "nein"
  // Case and surrounding blanks do not matter, and "1" and "true" count as yes.
  for (const char *ja : {"ja", "JA", " 1 ", "true"}) {
    FDb->Exec(QStringLiteral("UPDATE mandant SET transfer_show_memo = ? WHERE id = ?"), {QLatin1String(ja), FInit.MandantId});
    EXPECT_EQ(memo(), true) << ja;
  }
  // An empty or unknown value counts as no, so the memo stays hidden unless the setting clearly
  // says yes.
  for (const char *nein : {"nein", "", "vielleicht"}) {
    FDb->Exec(QStringLiteral("UPDATE mandant SET transfer_show_memo = ? WHERE id = ?"), {QLatin1String(nein), FInit.MandantId});
    EXPECT_EQ(memo(), false) << nein;
  }
}

TEST_F(ServerBelege, OhneNachfrageAllesOffeneNachRegel)
{
  // An empty options text (the rule does not ask): every position of the rule's line types with
  // its open quantity, options from the rule (offers are not closed by default).
  const ojson e = Uebernehmen(QString());
  // All three positions count here, p3 included. The table holds four rows because the rule adds
  // the reference line by itself.
  EXPECT_EQ(e["positionen"], 3);
  const QString id = QString::fromStdString(e["id"]);
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT count(*) FROM belegpositionen WHERE document_id = ?"), {id}), QStringLiteral("4"));
  EXPECT_EQ(Zelle("belege", id, "net"), QStringLiteral("57.50"));
  EXPECT_EQ(Zelle("belege", QStringLiteral("an1"), "transfer_open_qty"), QStringLiteral("0"));
  // Nothing is open any more, yet the offer is not closed: an open quantity of 0 is not enough
  // without the option.
  EXPECT_EQ(Zelle("belege", QStringLiteral("an1"), "closed"), QString());
}

// A long order is written in several batches of rows: every position arrives in its order with
// its quantity, every source position is taken, and the full-text index knows the new rows and
// the sources' new open quantity.
TEST_F(ServerBelege, GrosserBelegInMehrerenStapelnMitSuchindex)
{
  Beleg(QStringLiteral("au1"), FInit.MandantId, QStringLiteral("F"), QStringLiteral("AB202600099"));
  const int anzahl = 640;
  // The quantities run through 1 to 7 and each tag is unique, so a row that is swapped, lost or
  // written twice shows up in the comparison below.
  for (int i = 1; i <= anzahl; ++i)
    Position(QStringLiteral("g%1").arg(i), QStringLiteral("au1"), i, QStringLiteral("A"), QString::number(i % 7 + 1), QStringLiteral("1.00"),
             QStringLiteral("tg%1").arg(i));
  const ojson e = Uebernehmen(QString(), QStringLiteral("au1"), QStringLiteral("F-L"));
  ASSERT_EQ(e["positionen"], anzahl);
  const QString ls = QString::fromStdString(e["id"]);
  // Sorting by rowid checks the order in which the rows were written, not just their numbers. The
  // filter on "A" leaves out the reference line, so the nth row belongs to source position n.
  auto q = FDb->Abfrage(QStringLiteral("SELECT pos_number, quantity, predecessor FROM belegpositionen WHERE document_id = ? AND line_type = 'A'"
                                       " ORDER BY rowid"),
                        {ls});
  int n = 0;
  bool inOrdnung = true;
  while (q->Next()) {
    ++n;
    // Row 640, for example, must have quantity 640 % 7 + 1 = 4 and predecessor "tg640".
    inOrdnung = inOrdnung && q->Text(1) == QString::number(n % 7 + 1) && q->Text(2) == QStringLiteral("tg%1").arg(n);
  }
  q.reset();
  EXPECT_EQ(n, anzahl);
  EXPECT_TRUE(inOrdnung);
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT count(*) FROM belegpositionen WHERE document_id = 'au1' AND transfer_open_qty = '0'")),
            QString::number(anzahl));
  EXPECT_EQ(Zelle("belege", QStringLiteral("au1"), "transfer_open_qty"), QStringLiteral("0"));
  // The index: one row per new position, and the source rows' text carries the new open quantity.
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT count(*) FROM kiv_suchindex i JOIN belegpositionen p ON p.id = i.satz_id"
                                     " WHERE i.modul = 'belegpositionen' AND p.document_id = ?"),
                      {ls}),
            QString::number(anzahl + 1));
  // g640 is the last position, so its text is current only if the final batch was indexed too.
  // Index entry and text belong together by their rowid.
  const QString text = FDb->Wert(QStringLiteral("SELECT t.text FROM kiv_suchtext t JOIN kiv_suchindex i ON i.rowid = t.rowid"
                                                " WHERE i.modul = 'belegpositionen' AND i.satz_id = 'g640'"))
                           .value_or(QString());
  const QChar trenner(31);
  // With the separator on both sides only a whole field "0" matches, not the zeros within "640" or
  // "1.00".
  EXPECT_TRUE(text.contains(QString(trenner) + QLatin1Char('0') + trenner)) << text.toStdString(); // nothing else of the row is "0"
  const QString nummer = QString::fromStdString(e["document_number"].get<std::string>());
  // MATCH finds candidates through the full-text index, and instr keeps those that contain the
  // number literally. That makes 1 + 1 + 640 + 1 = 643 rows.
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT count(*) FROM kiv_suchtext WHERE kiv_suchtext MATCH ? AND instr(text, ?) > 0"), {SuchindexAusdruck(nummer), nummer}),
            QString::number(anzahl + 3)); // header, reference line, positions and the source's chain row
}

TEST_F(ServerBelege, MengenUndFremdeBelegeWerdenAbgelehnt)
{
  // A document of another tenant is refused with "Den Beleg gibt es nicht.", so the answer does
  // not reveal that it exists.
  Beleg(QStringLiteral("fremd"), NeueId(), QStringLiteral("A"), QStringLiteral("AN1"));
  Beleg(QStringLiteral("re1"), FInit.MandantId, QStringLiteral("R"), QStringLiteral("RE1"));
  const auto zaehlen = [this] { return FDb->Wert(QStringLiteral("SELECT count(*) FROM belege")).value_or(QString()); };
  const QString vorher = zaehlen();
  // The negative and the unreadable quantity name the position by its number, the unknown one by
  // the id sent, as it has no number in this document. "2026-02-31" has the right form but is no
  // calendar day.
  struct {
    QString Beleg, Regel, Optionen, Meldung;
  } const faelle[] = {
      {"an1", "A-F", R"({"positionen":[{"id":"p1","menge":"-1"}]})", "Position 1: die Menge darf nicht negativ sein."},
      {"an1", "A-F", R"({"positionen":[{"id":"p1","menge":"abc"}]})", "Position 1: die Menge \"abc\" ist keine Zahl."},
      {"an1", "A-F", R"({"positionen":[{"id":"p9","menge":"1"}]})", "Position p9 gehört nicht zu diesem Beleg."},
      {"an1", "A-F", R"({"datum":"2026-02-31"})", "Das Belegdatum \"2026-02-31\" ist nicht lesbar (JJJJ-MM-TT)."},
      {"fremd", "A-F", "", "Den Beleg gibt es nicht."},
      {"re1", "A-F", "", "Die Übernahmeregel \"A-F\" gilt nicht für Belege der Art \"R\"."},
      {"an1", "X-Y", "", "Die Übernahmeregel \"X-Y\" gibt es nicht."},
  };
  for (const auto &f : faelle) {
    const auto [klasse, meldung] = Fehler(QStringLiteral("a"), "BelegService", "Uebernehmen",
                                          {S("ABelegId", f.Beleg), S("ARegelCode", f.Regel), S("AOptionenJson", f.Optionen)});
    EXPECT_EQ(klasse, QStringLiteral("EERPUngueltigeAnfrage")) << f.Optionen.toStdString();
    EXPECT_EQ(meldung, f.Meldung);
  }
  // Refused calls must leave no header behind, and p1 keeps its empty open quantity; the count
  // covers the documents of both tenants.
  EXPECT_EQ(zaehlen(), vorher);
  EXPECT_EQ(Zelle("belegpositionen", QStringLiteral("p1"), "transfer_open_qty"), QString());
}

TEST_F(ServerBelege, RechteAufDemServer)
{
  // The reader signs in under a client key of their own, so the admin's session "a" stays as it
  // is.
  BenutzerAnlegen(*FDb, QStringLiteral("leser"), QStringLiteral("pw-leser"), FInit.MandantId, {QStringLiteral("belege:ansehen")});
  ASSERT_TRUE(Anmelden(QStringLiteral("l"), QStringLiteral("leser"), QStringLiteral("pw-leser")));
  // The right to view is enough to list the targets, and the reader gets the same four as the
  // admin.
  EXPECT_EQ(Aufruf("ZielBelegarten", {S("AQuellTyp", QStringLiteral("A"))}, QStringLiteral("l")).size(), 4u);
  const auto kein = [this](const char *AOp, std::vector<TParameter> AP) {
    return Fehler(QStringLiteral("l"), "BelegService", AOp, std::move(AP)).first;
  };
  // The admin's same call succeeds in another test, so the refusal here can come only from the
  // missing right.
  EXPECT_EQ(kein("Uebernehmen", {S("ABelegId", QStringLiteral("an1")), S("ARegelCode", QStringLiteral("A-F")), S("AOptionenJson", QString())}),
            QStringLiteral("EERPKeineBerechtigung"));
  EXPECT_EQ(kein("RegelSpeichern", {S("ACode", QStringLiteral("A-F")), S("AName", QString()), S("ARegelJson", QStringLiteral("{}")),
                                    B("AAktiv", true)}),
            QStringLiteral("EERPKeineBerechtigung"));
  EXPECT_EQ(kein("RegelnZuruecksetzen", {}), QStringLiteral("EERPKeineBerechtigung"));
  // Setup creates only an offer, so a single order here would mean the refused transfer had
  // written something.
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT count(*) FROM belege WHERE document_type = 'F'")), QStringLiteral("0"));
  BenutzerAnlegen(*FDb, QStringLiteral("ohne"), QStringLiteral("pw-ohne"), FInit.MandantId, {QStringLiteral("kunden:*")});
  ASSERT_TRUE(Anmelden(QStringLiteral("o"), QStringLiteral("ohne"), QStringLiteral("pw-ohne")));
  // Full rights on customers give nothing here: even reading the rules needs a right on documents.
  EXPECT_EQ(Fehler(QStringLiteral("o"), "BelegService", "Regeln").first, QStringLiteral("EERPKeineBerechtigung"));
}

} // namespace
