// The document output service: the sending dialog's info, the stand-in check of mandatory data
// and sums, the XRechnung (CII) made from the server's tables (checked by xmllint against the CII
// schema and by Saxon-HE with the EN 16931 rules in the peer case), sending into the outbox only
// with a relay, and the rights.
#include <gtest/gtest.h>

#include "kivServer.BelegAusgabe.h"
#include "kivServer.Beispieldaten.h"
#include "kivServer.Berichte.h"
#include "kivServerLogik.h"
#include "kivServerTestHilfen.h"
#include "kivSaxon.h"

#include "einvoice/kivEInvoice.Ubl.h"
#include "einvoice/readers/kivEInvoice.EbInterface.h"
#include "pdf/core/kivPdf.Document.h"
#include "pdf/write/kivPdf.Attachments.h"
#include "pdf/write/pdfa/kivPdf.PdfA.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

using namespace kivServer;
using namespace kivServerTest;

namespace {

using ajson = nlohmann::ordered_json;

// Saxon-HE runs each rule set once over its folder (all in the program's one JVM, each rule set
// compiled once there); answers per run the fatal findings per file name ("id: text" lines), an
// entry "<saxon>" when Saxon failed.
std::vector<std::map<QString, QStringList>> SaxonFatal(const std::vector<kivSaxon::TRun> &ALaeufe)
{
  // All rule sets go to Saxon in one call, and its results are read below by the index of the run
  // they belong to. The vector returned at the end keeps that order too, which lets a caller pair
  // entry k with its own k-th rule set.
  const std::vector<kivSaxon::TResult> laeufe = kivSaxon::Run(ALaeufe);
  std::vector<std::map<QString, QStringList>> alle;
  // Group 1 takes the attributes of a failed assertion and group 2 its text. The lazy quantifier
  // ends each match at its own closing tag, and the dot has to match line breaks because the text
  // may span lines.
  static const QRegularExpression fa(QStringLiteral("<svrl:failed-assert\\b([^>]*)>(.*?)</svrl:failed-assert>"),
                                     QRegularExpression::DotMatchesEverythingOption);
  for (size_t k = 0; k < ALaeufe.size(); ++k) {
    std::map<QString, QStringList> &r = alle.emplace_back();
    // A run that failed leaves a single entry under a name no XML file can have, with Saxon's
    // messages as its text. The caller then finds both a wrong number of files and a finding that
    // isn't empty, so the failure can't pass for a good result.
    if (!laeufe[k].Ok()) {
      r[QStringLiteral("<saxon>")] << laeufe[k].Messages;
      continue;
    }
    // The loop goes over the input files and not over the reports, so an input for which no report
    // was written still gets an entry, "<kein Bericht>", instead of dropping out unnoticed.
    for (const QString &name : QDir(ALaeufe[k].Source).entryList({QStringLiteral("*.xml")}, QDir::Files)) {
      QFile f(ALaeufe[k].Output + QLatin1Char('/') + name);
      if (!f.open(QIODevice::ReadOnly)) {
        r[name] << QStringLiteral("<kein Bericht>");
        continue;
      }
      const QString svrl = QString::fromUtf8(f.readAll());
      // Indexing creates an empty entry even when the file has no findings. The caller compares
      // the size of the map with the number of documents, so files that passed must be in it.
      r[name];
      for (auto it = fa.globalMatch(svrl); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Findings with another flag are ignored. The id is what stands between the first id=" and
        // the next quote: from id="BR-01" flag="fatal" comes "BR-01". The text follows with its
        // white space collapsed, cut at 300 characters.
        if (m.captured(1).contains(QLatin1String("flag=\"fatal\"")))
          r[name] << m.captured(1).section(QLatin1String("id=\""), 1).section(QLatin1Char('"'), 0, 0) + QStringLiteral(": ") +
                         m.captured(2).simplified().left(300);
      }
    }
  }
  return alle;
}

// Gives each test one consistent invoice, 're1', with two positions: 5 × 10.00 = 50.00 and 3 ×
// 2.50 = 7.50 make 57.50 net, 19 % of that is 10.925, rounded to 10.93, and the gross is 68.43.
// Tests change single columns with SQL and call the service again, so a test that adds priced
// positions must also correct the three totals.
class ServerBelegAusgabe : public ServerLogik {
protected:
  void SetUp() override
  {
    ServerLogik::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without
    // session "a".
    ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
    // Later tests look for these values in the output: company as seller, addition3 as the
    // contact's name, tax_number under scheme FC, and sepa_creditor_id once an invoice is paid by
    // direct debit.
    FDb->Exec(QStringLiteral("UPDATE mandant SET company = 'Muster Werkzeuge GmbH', street = 'Hauptstr. 1', zip = '70173', city = 'Stuttgart',"
                             " country = 'DE', vat_id = 'DE123456789', email = 'rechnung@muster.example.com', phone1 = '0711 1234567',"
                             " addition3 = 'Eva Muster', tax_number = '99/815/08150', sepa_creditor_id = 'DE98ZZZ09999999999' WHERE id = ?"),
              {FInit.MandantId});
    // The IBAN of this account is the one the credit transfer in the XML and the footer of the
    // printed letter are expected to show.
    FDb->Exec(QStringLiteral("INSERT INTO bankkonten (id, tenant_id, row_version, is_deleted, number, description, account_holder, iban, bic)"
                             " VALUES ('bk1', ?, 1, 0, '1', 'Hausbank', 'Muster Werkzeuge GmbH', 'DE02120300000000202051', 'BYLADEM1001')"),
              {FInit.MandantId});
    // The address number K1 has no row in kunden yet; the test of the payment means adds that
    // customer later to switch the invoice to direct debit. The routing id and edoc_email come
    // back from "Info" as "leitweg" and "an".
    FDb->Exec(QStringLiteral("INSERT INTO belege (id, tenant_id, row_version, is_deleted, document_type, document_number, document_date,"
                             " company, street, zip, city, country, currency, net, tax, gross, leitweg_id, address_number, edoc_email)"
                             " VALUES ('re1', ?, 1, 0, 'R', 'RE202600001', '2026-03-02', 'Stadt Beispiel', 'Rathausplatz 2', '10115',"
                             " 'Berlin', 'DE', 'EUR', '57.50', '10.93', '68.43', '991-12345-67', 'K1', 'eingang@stadt.example.com')"),
              {FInit.MandantId});
    // The values are id, position number, quantity, unit price, line total and description. The
    // tax rate is 19 for both rows, so an invoice has just one entry in its VAT breakdown.
    const QVariantList pos[] = {{"p1", "1", "5", "10.00", "50.00", "Schraubendreher"}, {"p2", "2", "3", "2.50", "7.50", "Bit-Satz"}};
    for (const QVariantList &p : pos)
      FDb->Exec(QStringLiteral("INSERT INTO belegpositionen (id, tenant_id, row_version, is_deleted, document_id, pos_number, line_type,"
                               " quantity, unit_price, total_price, description, tax_percent) VALUES (?, ?, 1, 0, 're1', ?, 'A', ?, ?, ?, ?, '19')"),
                {p[0], FInit.MandantId, p[1], p[2], p[3], p[4], p[5]});
  }
  ajson Aufruf(const char *AOp, std::vector<TParameter> AP, const QString &AClient = QStringLiteral("a"))
  {
    // For calls that answer with JSON, which includes refusals of the form ok = false with a
    // message. Calls that end in a service error are made through Fehler instead, which yields the
    // error's class and text.
    return ajson::parse(Text(AClient, "BelegAusgabeService", AOp, std::move(AP)).toStdString());
  }
  ajson Senden(const QString &AAn)
  {
    return Aufruf("Senden", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("7")), S("AAn", AAn),
                             S("ABetreff", QStringLiteral("Rechnung RE202600001")), S("AText", QStringLiteral("Guten Tag"))});
  }
  // Changes every stored invoice report of the tenant (its definition as JSON).
  void RechnungsberichtAendern(const std::function<void(ajson &)> &AAenderung)
  {
    // Needs the standard reports to be in place. The definitions are parsed, changed and collected
    // first and written back in a second pass, so no row is updated while the query still walks
    // the same table.
    auto q = FDb->Abfrage(QStringLiteral("SELECT id, content FROM berichte WHERE tenant_id = ? AND document_type = 'R'"), {FInit.MandantId});
    std::vector<std::pair<QString, QString>> neu;
    while (q->Next()) {
      ajson d = ajson::parse(q->Text(1).toStdString());
      AAenderung(d);
      neu.emplace_back(q->Text(0), QString::fromStdString(d.dump()));
    }
    // Ends the query before the updates start, so its statement on berichte is no longer open when
    // the table is written.
    q.reset();
    // Without a stored report the change would reach nothing and the test would measure the wrong
    // thing. The assertion only leaves this helper; the calling test is marked as failed but runs
    // on.
    ASSERT_FALSE(neu.empty());
    for (const auto &[id, inhalt] : neu)
      FDb->Exec(QStringLiteral("UPDATE berichte SET content = ? WHERE id = ?"), {inhalt, id});
  }
  QByteArray Xml()
  {
    // Makes the XRechnung in CII syntax, format 7, and decodes the file from base64. The checks
    // are EXPECT and not ASSERT because gtest's fatal assertions need a function that returns
    // void.
    const ajson e = Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("7"))});
    EXPECT_EQ(e["ok"], true) << e.dump();
    EXPECT_EQ(e["name"], "RE202600001.xml");
    return QByteArray::fromBase64(QByteArray::fromStdString(e["daten"].get<std::string>()));
  }
};

TEST_F(ServerBelegAusgabe, InfoPruefungUndErzeugen)
{
  // Everything here comes from the stored row: the recipient from edoc_email, the routing id from
  // leitweg_id. "relay" is false as the relayserver table has no row yet.
  const ajson info = Aufruf("Info", {S("ABelegId", QStringLiteral("re1"))});
  EXPECT_EQ(info["belegart_name"], "Rechnung");
  EXPECT_EQ(info["nummer"], "RE202600001");
  EXPECT_EQ(info["relay"], false);
  EXPECT_EQ(info["leitweg"], "991-12345-67");
  EXPECT_EQ(info["an"], "eingang@stadt.example.com");
  bool xr = false;
  std::vector<int> extended;
  // One pass gathers two facts about the offered formats: whether 7 is marked as an e-invoice, and
  // the ids of those that allow the EXTENDED profile, in the order they are listed.
  for (const ajson &f : info["formate"]) {
    xr = xr || (f["id"] == 7 && f["erechnung"] == true);
    if (f["extended"] == true)
      extended.push_back(f["id"].get<int>());
  }
  EXPECT_TRUE(xr);
  // EXTENDED only for the ZUGFeRD to EN 16931, and a profile a format cannot carry is refused.
  EXPECT_EQ(extended, (std::vector<int>{5, 20}));
  // A format may carry a profile after a colon. 12 and 7 are formats without an EXTENDED variant,
  // 20 has one but takes no other profile name and no empty one after the colon, and "x" is no
  // format id. Each of them ends in an error and not in a file of the plain format.
  for (const char *format : {"12:extended", "7:extended", "20:basic", "20:en16931", "20:", "x:extended"}) {
    const auto fehler = Fehler(QStringLiteral("a"), "BelegAusgabeService", "Erzeugen",
                               {S("ABelegId", QStringLiteral("re1")), S("AFormat", QLatin1String(format))});
    EXPECT_EQ(fehler.first, QStringLiteral("EERPUngueltigeAnfrage")) << format;
    EXPECT_TRUE(fehler.second.contains(QStringLiteral("Profil")) || fehler.second.contains(QStringLiteral("Ausgabeformat")))
        << format << " " << fehler.second.toStdString();
  }

  const ajson ok = Aufruf("Pruefen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("7"))});
  EXPECT_EQ(ok["ok"], true) << ok.dump();
  EXPECT_EQ(ok["befunde"], "Prüfung nach EN 16931 und XRechnung (Pflichtangaben, Rechenregeln, BR-DE): keine Fehler.");
  // Two defects at once: the net no longer equals 50.00 + 7.50, and the routing id that XRechnung
  // demands is gone. One check has to report both and not stop at the first.
  FDb->Exec(QStringLiteral("UPDATE belege SET net = '57.00', leitweg_id = '' WHERE id = 're1'"));
  const ajson schlecht = Aufruf("Pruefen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("7"))});
  EXPECT_EQ(schlecht["ok"], false);
  const QString befunde = QString::fromStdString(schlecht["befunde"].get<std::string>());
  EXPECT_TRUE(befunde.contains(QStringLiteral("[BR-DE-15] Die Käuferreferenz bzw. Leitweg-ID (BT-10) fehlt."))) << befunde.toStdString();
  // Only the missing routing id carries a rule id. The wrong net sum appears in the text of the
  // findings but not in this list.
  EXPECT_EQ(schlecht["regeln"], ajson::array({"BR-DE-15"}));
  EXPECT_TRUE(befunde.contains(QStringLiteral("Die Nettosumme des Belegs ist nicht die Summe seiner Positionen."))) << befunde.toStdString();
  // Puts the invoice back in order, as the XML made below is expected to carry the routing id and
  // the gross of 68.43.
  FDb->Exec(QStringLiteral("UPDATE belege SET net = '57.50', leitweg_id = '991-12345-67' WHERE id = 're1'"));

  const QByteArray xml = Xml();
  EXPECT_TRUE(xml.contains("CrossIndustryInvoice"));
  EXPECT_TRUE(xml.contains("991-12345-67"));
  EXPECT_TRUE(xml.contains("urn:xeinkauf.de:kosit:xrechnung_3.0"));
  EXPECT_TRUE(xml.contains("68.43"));
  // A format the stand-in does not make is refused by name, not faked.
  // Print is no output format of the server.
  EXPECT_EQ(Fehler(QStringLiteral("a"), "BelegAusgabeService", "Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("0"))}).first,
            QStringLiteral("EERPUngueltigeAnfrage"));
  EXPECT_EQ(Fehler(QStringLiteral("a"), "BelegAusgabeService", "Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("99"))}).first,
            QStringLiteral("EERPUngueltigeAnfrage"));
}

// Output grows with the positions (40,000 took seconds and hundreds of megabytes, holding up
// everybody): beyond 5,000 a document is refused before anything is built, in every format.
TEST_F(ServerBelegAusgabe, ZuVielePositionenWerdenVorDemAufbauAbgewiesen)
{
  // Adds 4,998 rows to the fixture's two, which makes exactly 5,000, the highest number still
  // accepted. Their position numbers run on from 3 to 5,000, and with a price of 0 they leave the
  // totals of 57.50, 10.93 and 68.43 correct.
  FDb->Exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4998)"
                           " INSERT INTO belegpositionen (id, tenant_id, row_version, is_deleted, document_id, pos_number, line_type, quantity,"
                           " unit_price, total_price, description, tax_percent) SELECT 'x' || i, ?, 1, 0, 're1', i + 2, 'A', '1', '0', '0', 'X', '19' FROM n"),
            {FInit.MandantId});
  EXPECT_EQ(Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("7"))})["ok"], true) << "5,001 is refused, 5,000 not";
  // Position 5,001, the first one too many.
  FDb->Exec(QStringLiteral("INSERT INTO belegpositionen (id, tenant_id, row_version, is_deleted, document_id, pos_number, line_type)"
                           " VALUES ('zuviel', ?, 1, 0, 're1', '9999', 'A')"),
            {FInit.MandantId});
  // No standard report exists in this test, and format 1 would otherwise answer that there is
  // none. That it names the number of positions instead shows that the count is checked before a
  // report is looked up.
  for (const char *format : {"1", "7", "21", "10"}) {
    const ajson e = Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QLatin1String(format))});
    EXPECT_EQ(e["ok"], false) << format;
    EXPECT_EQ(e["meldung"], "Der Beleg hat zu viele Positionen für die Ausgabe (höchstens 5000).") << format;
  }
}

TEST_F(ServerBelegAusgabe, SendenNurMitRelayInDenPostausgang)
{
  // Without a relay the answer is a plain refusal and not an error. The whole object is compared,
  // so an extra field would fail the test as well; ordered_json also compares the order of the
  // keys, hence "ok" before "meldung".
  EXPECT_EQ(Senden(QStringLiteral("eingang@stadt.example.com")), ajson({{"ok", false}, {"meldung", "Kein Relay-Server eingerichtet."}}));
  // One row in relayserver is enough to make sending available. It has to exist before the
  // addresses below are tried, since without it the refusal would be about the relay.
  FDb->Exec(QStringLiteral("INSERT INTO relayserver (id, tenant_id, row_version, is_deleted, name) VALUES ('r1', ?, 1, 0, 'Relay')"),
            {FInit.MandantId});
  // In turn: no recipient, separators only, an address without an at sign, a line break that would
  // begin a further header line in the mail, and an address with nothing before the at sign. Each
  // is an invalid request, not an answer with ok = false.
  for (const char *schlecht : {"", " ; ", "kein-at", "a@b\r\nBcc: x@y", "@x"})
    EXPECT_EQ(Fehler(QStringLiteral("a"), "BelegAusgabeService", "Senden",
                     {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("7")), S("AAn", QLatin1String(schlecht)),
                      S("ABetreff", QStringLiteral("x")), S("AText", QString())})
                  .first,
              QStringLiteral("EERPUngueltigeAnfrage"))
        << schlecht;
  // The blanks around both addresses are there on purpose: the outbox row below has them trimmed
  // and joined with "; ".
  EXPECT_EQ(Senden(QStringLiteral(" eingang@stadt.example.com ; buchhaltung@stadt.example.com"))["ok"], true);
  // Sending only queues the mail: its status is "wartet", and the call itself delivers nothing.
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT an || '|' || status FROM kiv_ausgang")),
            QStringLiteral("eingang@stadt.example.com; buchhaltung@stadt.example.com|wartet"));
  // The dialog's info now reflects both changes: the relay is there, and the recipients of the
  // queued mail are named as those the document was sent to.
  const ajson info = Aufruf("Info", {S("ABelegId", QStringLiteral("re1"))});
  EXPECT_EQ(info["relay"], true);
  EXPECT_EQ(info["versendet_an"], "eingang@stadt.example.com; buchhaltung@stadt.example.com");

  // The right to view documents is enough for "Info" but not for "Senden". The recipient in the
  // refused call is well formed, so the missing right is the only thing that can stop it.
  BenutzerAnlegen(*FDb, QStringLiteral("leser"), QStringLiteral("pw-leser"), FInit.MandantId, {QStringLiteral("belege:ansehen")});
  ASSERT_TRUE(Anmelden(QStringLiteral("l"), QStringLiteral("leser"), QStringLiteral("pw-leser")));
  EXPECT_EQ(Aufruf("Info", {S("ABelegId", QStringLiteral("re1"))}, QStringLiteral("l"))["nummer"], "RE202600001");
  EXPECT_EQ(Fehler(QStringLiteral("l"), "BelegAusgabeService", "Senden",
                   {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("7")), S("AAn", QStringLiteral("a@b.example.com")),
                    S("ABetreff", QString()), S("AText", QString())})
                .first,
            QStringLiteral("EERPKeineBerechtigung"));
}

// XRechnung (UBL) read back by the library's UBL reader: the same invoice as the CII.
TEST_F(ServerBelegAusgabe, XRechnungUblGelesenWieGeschrieben)
{
  const ajson e = Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("21"))});
  ASSERT_EQ(e["ok"], true) << e.dump();
  EXPECT_EQ(e["name"], "RE202600001.xml");
  const QByteArray xml = QByteArray::fromBase64(QByteArray::fromStdString(e["daten"].get<std::string>()));
  // Reading the file back shows more than a search for text could: the values must stand in the
  // elements where a UBL reader looks for them.
  std::unique_ptr<kivEInvoice::TeiXmlDocument> doc = kivEInvoice::TeiXmlDocument::Parse(xml);
  ASSERT_TRUE(kivEInvoice::IsUblDocument(doc.get())) << xml.left(300).toStdString();
  std::unique_ptr<kivEInvoice::TeiInvoice> inv = kivEInvoice::ReadUblInvoice(doc.get());
  EXPECT_EQ(inv->Id, QStringLiteral("RE202600001"));
  // 380 is the code for a commercial invoice; the credit note further down carries 381.
  EXPECT_EQ(inv->TypeCode, QStringLiteral("380"));
  EXPECT_EQ(inv->BuyerReference, QStringLiteral("991-12345-67"));
  EXPECT_EQ(inv->Guideline, QStringLiteral("urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0"));
  EXPECT_EQ(inv->Seller.VatId, QStringLiteral("DE123456789"));
  EXPECT_EQ(inv->Buyer.Name, QStringLiteral("Stadt Beispiel"));
  EXPECT_EQ(inv->Buyer.Address.City, QStringLiteral("Berlin"));
  // Fatal on purpose, since the next lines index into the list.
  ASSERT_EQ(inv->Lines().Count(), 2);
  EXPECT_EQ(inv->Lines()[1]->ItemName, QStringLiteral("Bit-Satz"));
  EXPECT_EQ(inv->Lines()[1]->Quantity.ToString(), QStringLiteral("3"));
  EXPECT_EQ(inv->LineTotal.ToString(2), QStringLiteral("57.50"));
  EXPECT_EQ(inv->TaxTotal.ToString(2), QStringLiteral("10.93"));
  EXPECT_EQ(inv->PayableAmount.ToString(2), QStringLiteral("68.43"));
  // The reader's ToString(2) gives two decimals whatever the file holds, so the scale of the
  // written amount has to be checked in the raw text.
  EXPECT_TRUE(xml.contains(">57.50<")) << "amounts with two decimals";
  // Both positions are taxed at 19 %, so they must be gathered in one group, whose category S
  // stands for the standard rate.
  ASSERT_EQ(inv->VatBreakdown.Count(), 1);
  EXPECT_EQ(inv->VatBreakdown[0]->Category, QStringLiteral("S"));
  // A credit note becomes a UBL CreditNote.
  FDb->Exec(QStringLiteral("UPDATE belege SET document_type = 'G' WHERE id = 're1'"));
  // The same row and positions with only the type changed; the service picks the root element and
  // the type code from document_type.
  const ajson g = Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("21"))});
  ASSERT_EQ(g["ok"], true) << g.dump();
  const QByteArray gxml = QByteArray::fromBase64(QByteArray::fromStdString(g["daten"].get<std::string>()));
  // The blank after the name makes this match the root element with its attributes and not a
  // longer name that begins the same way.
  EXPECT_TRUE(gxml.contains("<CreditNote ") && gxml.contains("<cbc:CreditNoteTypeCode>381<")) << gxml.left(400).toStdString();
  EXPECT_EQ(kivEInvoice::ReadUblInvoice(kivEInvoice::TeiXmlDocument::Parse(gxml).get())->Kind(), kivEInvoice::TeiInvoiceKind::ikCreditNote);
}

// ebInterface read back by the library's ebInterface reader.
TEST_F(ServerBelegAusgabe, EbInterfaceGelesenWieGeschrieben)
{
  // Format 10 goes the same way as the UBL above: made by the service, decoded, then read by a
  // separate reader and compared with the rows of the fixture.
  const ajson e = Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("10"))});
  ASSERT_EQ(e["ok"], true) << e.dump();
  EXPECT_EQ(e["name"], "RE202600001.xml");
  const QByteArray xml = QByteArray::fromBase64(QByteArray::fromStdString(e["daten"].get<std::string>()));
  std::unique_ptr<kivEInvoice::TeiXmlDocument> doc = kivEInvoice::TeiXmlDocument::Parse(xml);
  ASSERT_TRUE(kivEInvoice::IsEbInterface(doc.get())) << xml.left(300).toStdString();
  std::unique_ptr<kivEInvoice::TeiInvoice> inv = kivEInvoice::ReadEbInterfaceInvoice(doc.get());
  EXPECT_EQ(inv->Id, QStringLiteral("RE202600001"));
  EXPECT_EQ(inv->Seller.VatId, QStringLiteral("DE123456789"));
  EXPECT_EQ(inv->Buyer.Name, QStringLiteral("Stadt Beispiel"));
  ASSERT_EQ(inv->Lines().Count(), 2);
  EXPECT_EQ(inv->Lines()[0]->ItemName, QStringLiteral("Schraubendreher"));
  EXPECT_EQ(inv->Lines()[0]->NetAmount.ToString(2), QStringLiteral("50.00"));
  EXPECT_EQ(inv->PayableAmount.ToString(2), QStringLiteral("68.43"));
  ASSERT_EQ(inv->VatBreakdown.Count(), 1);
  // The tax is read from the breakdown and the payable amount from the totals, so both places in
  // the file have to agree with the stored 10.93 and 68.43.
  EXPECT_EQ(inv->VatBreakdown[0]->TaxAmount.ToString(2), QStringLiteral("10.93"));
  FDb->Exec(QStringLiteral("UPDATE belege SET document_type = 'G' WHERE id = 're1'"));
  const ajson g = Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("10"))});
  ASSERT_EQ(g["ok"], true) << g.dump();
  // Here a credit note is told apart by an attribute of the document, whereas UBL has a root
  // element of its own for it.
  EXPECT_TRUE(QByteArray::fromBase64(QByteArray::fromStdString(g["daten"].get<std::string>())).contains("DocumentType=\"CreditMemo\""));
}

// PDF and ZUGFeRD come from the tenant's standard report of the type, rendered over the server's
// tables; without a report for the type the answer says so instead of a file.
TEST_F(ServerBelegAusgabe, PdfUndZugferdAusDemStandardbericht)
{
  // Has to come before the standard reports are created: the answer is a refusal with a message,
  // and no file is made from some default layout.
  const ajson ohne = Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("1"))});
  EXPECT_EQ(ohne["ok"], false);
  EXPECT_TRUE(QString::fromStdString(ohne["meldung"].get<std::string>()).contains(QStringLiteral("kein Bericht"))) << ohne.dump();

  ASSERT_GT(StandardberichteAnlegen(*FDb, FInit.MandantId), 0);
  const ajson pdf = Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("1"))});
  ASSERT_EQ(pdf["ok"], true) << pdf.dump();
  EXPECT_EQ(pdf["name"], "RE202600001.pdf");
  const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(pdf["daten"].get<std::string>()));
  ASSERT_TRUE(bytes.startsWith("%PDF-")) << bytes.left(20).toStdString();
  // The plain PDF must not carry an attachment; only the hybrid formats below embed the XML.
  EXPECT_TRUE(kivPdf::PdfListAttachments(kivPdf::TpdfDocument::LoadFromBytes(bytes).get()).empty());

  // ZUGFeRD: PDF/A-3 with the CII inside, named by the profile (EN 16931 as a file, XRechnung by
  // e-mail with the routing id and the XRechnung guideline).
  const struct {
    // A format, the name its attachment must have, and a piece of its guideline. The "<" closes
    // the first guideline: the one of XRechnung begins with the same EN 16931 URN and goes on with
    // "#compliant#", so without the sign the wrong profile would match as well.
    const char *Format, *Anhang, *Guideline;
  } faelle[] = {{"20", "factur-x.xml", "urn:cen.eu:en16931:2017<"}, {"12", "xrechnung.xml", "urn:xeinkauf.de:kosit:xrechnung_3.0"}};
  for (const auto &fall : faelle) {
    const ajson zf = Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QLatin1String(fall.Format))});
    ASSERT_EQ(zf["ok"], true) << zf.dump();
    EXPECT_EQ(zf["name"], "RE202600001.pdf");
    const QByteArray hybrid = QByteArray::fromBase64(QByteArray::fromStdString(zf["daten"].get<std::string>()));
    std::unique_ptr<kivPdf::TpdfDocument> doc = kivPdf::TpdfDocument::LoadFromBytes(hybrid);
    const std::vector<kivPdf::TpdfAttachment> anhaenge = kivPdf::PdfListAttachments(doc.get());
    ASSERT_EQ(anhaenge.size(), 1u) << fall.Format;
    EXPECT_EQ(anhaenge[0].FileName, QLatin1String(fall.Anhang));
    QByteArray xml;
    // The data are fetched by the key from the list, not by the file name that was compared
    // before.
    ASSERT_TRUE(kivPdf::PdfGetAttachmentData(doc.get(), anhaenge[0].Key, xml));
    EXPECT_TRUE(xml.contains("991-12345-67"));
    EXPECT_TRUE(xml.contains(fall.Guideline)) << fall.Format;
    const QList<kivPdf::TpdfAIssue> befunde = kivPdf::ValidatePdfA(doc.get(), 3);
    // gtest evaluates the streamed part only when the expectation fails, so first() is never
    // called on an empty list.
    EXPECT_TRUE(befunde.isEmpty()) << fall.Format << " " << befunde.first().Message.toStdString();
  }
  // A type without electronic invoices is offered none.
  FDb->Exec(QStringLiteral("UPDATE belege SET document_type = 'A' WHERE id = 're1'"));
  // With document_type 'A' the hybrid format is an invalid request, even though the reports are in
  // place and the same call worked for the invoice just before.
  EXPECT_EQ(Fehler(QStringLiteral("a"), "BelegAusgabeService", "Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("12"))}).first,
            QStringLiteral("EERPUngueltigeAnfrage"));
}

// What the XML says: the tenant's company as seller with contact and tax number, units by
// UN/ECE Rec. 20, payment means from the payment term and bank data, and a discounted line that
// adds up (quantity × net price − line allowance = line total).
TEST_F(ServerBelegAusgabe, XmlMitFirmaEinheitenZahlungUndRabatt)
{
  // The tenant's name and its company now differ, so the XML shows which of the two is used as the
  // seller.
  FDb->Exec(QStringLiteral("UPDATE mandant SET name = 'Hauptmandant' WHERE id = ?"), {FInit.MandantId});
  FDb->Exec(QStringLiteral("UPDATE belegpositionen SET unit = 'Stk' WHERE id = 'p1'"));
  FDb->Exec(QStringLiteral("UPDATE belegpositionen SET unit = 'Pck' WHERE id = 'p2'"));
  // The unit 'Fass' has no code of its own, which brings out the fallback to C62. Price, discount
  // and total are chosen so that the allowance has to be rounded.
  FDb->Exec(QStringLiteral("INSERT INTO belegpositionen (id, tenant_id, row_version, is_deleted, document_id, pos_number, line_type, quantity,"
                           " unit, unit_price, discount, total_price, description, tax_percent)"
                           " VALUES ('p3', ?, 1, 0, 're1', '3', 'A', '9', 'Fass', '33.33', '10', '269.97', 'Profil', '19')"),
            {FInit.MandantId});
  // The totals follow the new position: 57.50 + 269.97 = 327.47 net, 19 % of it is 62.2193, so
  // 62.22, and the gross is 389.69. With the old totals the check further down would report a
  // wrong sum.
  FDb->Exec(QStringLiteral("UPDATE belege SET net = '327.47', tax = '62.22', gross = '389.69' WHERE id = 're1'"));
  const QByteArray xml = Xml();
  const QString x = QString::fromUtf8(xml);
  EXPECT_TRUE(x.contains(QStringLiteral("<ram:Name>Muster Werkzeuge GmbH</ram:Name>"))) << "seller is the company";
  EXPECT_FALSE(x.contains(QStringLiteral("Hauptmandant")));
  EXPECT_TRUE(x.contains(QStringLiteral("unitCode=\"H87\""))) << "Stk";
  EXPECT_TRUE(x.contains(QStringLiteral("unitCode=\"XPK\""))) << "Pck";
  EXPECT_TRUE(x.contains(QStringLiteral("unitCode=\"C62\""))) << "an unknown unit";
  EXPECT_TRUE(x.contains(QStringLiteral("<ram:PersonName>Eva Muster</ram:PersonName>")));
  EXPECT_TRUE(x.contains(QStringLiteral("<ram:CompleteNumber>0711 1234567</ram:CompleteNumber>")));
  EXPECT_TRUE(x.contains(QStringLiteral("schemeID=\"FC\">99/815/08150<")));
  // 58 is the code for a SEPA credit transfer. The invoice names no payment term and its customer
  // doesn't exist yet, so the tenant's own bank account decides.
  EXPECT_TRUE(x.contains(QStringLiteral("<ram:TypeCode>58</ram:TypeCode>")));
  EXPECT_TRUE(x.contains(QStringLiteral("<ram:IBANID>DE02120300000000202051</ram:IBANID>")));
  // 9 × 33.33 = 299.97, less 30.00 discount (10 %) = 269.97.
  EXPECT_TRUE(x.contains(QStringLiteral("<ram:ChargeAmount>33.33</ram:ChargeAmount>")));
  // 10 % of 299.97 is 29.997. The allowance is written as 30.00, and only with that rounded amount
  // does the line come to 269.97 exactly.
  EXPECT_TRUE(x.contains(QStringLiteral("<ram:CalculationPercent>10</ram:CalculationPercent>"))) << xml.toStdString();
  EXPECT_TRUE(x.contains(QStringLiteral("<ram:BasisAmount>299.97</ram:BasisAmount>")));
  EXPECT_TRUE(x.contains(QStringLiteral("<ram:ActualAmount>30.00</ram:ActualAmount>")));
  EXPECT_TRUE(x.contains(QStringLiteral("<ram:LineTotalAmount>269.97</ram:LineTotalAmount>")));
  const ajson pruefung = Aufruf("Pruefen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("7"))});
  EXPECT_EQ(pruefung["ok"], true) << pruefung.dump();
  // An unknown unit does not make the document fail: the result stays ok and the text merely
  // mentions the unit.
  EXPECT_TRUE(QString::fromStdString(pruefung["befunde"].get<std::string>()).contains(QStringLiteral("\"Fass\""))) << "the unit named as a hint";

  // A customer in automatic payment with a mandate pays by direct debit (59).
  FDb->Exec(QStringLiteral("INSERT INTO kunden (id, tenant_id, row_version, is_deleted, customer_number, company, payment_transactions)"
                           " VALUES ('k1', ?, 1, 0, 'K1', 'Stadt Beispiel', 'ja')"),
            {FInit.MandantId});
  // Customer, bank details and invoice are linked by the number K1, not by their ids. The mandate
  // reference lies here, while the creditor id comes from the tenant.
  FDb->Exec(QStringLiteral("INSERT INTO bankverbindungen (id, tenant_id, row_version, is_deleted, id_number, iban, mandate_reference, is_default)"
                           " VALUES ('bv1', ?, 1, 0, 'K1', 'DE89370400440532013000', 'MR-K1', '1')"),
            {FInit.MandantId});
  const QString lastschrift = QString::fromUtf8(Xml());
  EXPECT_TRUE(lastschrift.contains(QStringLiteral("<ram:TypeCode>59</ram:TypeCode>"))) << lastschrift.toStdString();
  EXPECT_TRUE(lastschrift.contains(QStringLiteral("<ram:DirectDebitMandateID>MR-K1</ram:DirectDebitMandateID>")));
  EXPECT_TRUE(lastschrift.contains(QStringLiteral("<ram:CreditorReferenceID>DE98ZZZ09999999999</ram:CreditorReferenceID>")));
  // With direct debit the money is collected from the buyer's account, so the seller's account
  // must disappear from the XML.
  EXPECT_FALSE(lastschrift.contains(QStringLiteral("PayeePartyCreditorFinancialAccount")));
  // A payment term that names cash wins; its days give the due date and its discount the XRechnung line.
  FDb->Exec(QStringLiteral("INSERT INTO zahlungsbedingungen (id, tenant_id, row_version, is_deleted, abbreviation, description, due_days,"
                           " cash_discount1_days, cash_discount1_percent, untdid) VALUES ('z1', ?, 1, 0, 'BAR', 'Bar bei Abholung', '10', '5', '3', '10')"),
            {FInit.MandantId});
  // The term is found by its abbreviation. The customer keeps the mandate, so code 10 in the
  // result proves that the term is asked before the direct debit.
  FDb->Exec(QStringLiteral("UPDATE belege SET payment_term = 'BAR' WHERE id = 're1'"));
  const QString bar = QString::fromUtf8(Xml());
  EXPECT_TRUE(bar.contains(QStringLiteral("<ram:TypeCode>10</ram:TypeCode>"))) << bar.toStdString();
  // The stored 5 and 3 become TAGE=5 and PROZENT=3.00; the percentage is written with two decimals
  // in this line.
  EXPECT_TRUE(bar.contains(QStringLiteral("#SKONTO#TAGE=5#PROZENT=3.00#")));
  EXPECT_TRUE(bar.contains(QStringLiteral("<udt:DateTimeString format=\"102\">20260312</udt:DateTimeString>"))) << "due 10 days after 2 March";
}

// A document whose date is no date of the calendar never becomes an e-invoice; the check names BR-03.
TEST_F(ServerBelegAusgabe, UngueltigesDatumWirdNichtGeschrieben)
{
  // Well formed, but February 2026 has 28 days, so a check of the pattern alone would let it
  // through.
  FDb->Exec(QStringLiteral("UPDATE belege SET document_date = '2026-02-31' WHERE id = 're1'"));
  // No standard report exists here, and still format 20 complains about the date. The date is
  // therefore checked before the report is looked up, in the hybrid format as in the pure XML
  // ones.
  for (const char *format : {"7", "21", "20"}) {
    const ajson e = Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QLatin1String(format))});
    EXPECT_EQ(e["ok"], false) << format;
    EXPECT_TRUE(QString::fromStdString(e.value("meldung", "")).contains(QStringLiteral("kein gültiges Datum"))) << e.dump();
    EXPECT_FALSE(e.contains("daten")) << format;
  }
  const ajson p = Aufruf("Pruefen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("7"))});
  EXPECT_EQ(p["ok"], false);
  EXPECT_EQ(p["regeln"], ajson::array({"BR-03"})) << p.dump();
  // A PDF without e-invoice is still a printed document.
  FDb->Exec(QStringLiteral("UPDATE belege SET document_date = '' WHERE id = 're1'"));
  // An empty date is refused for the e-invoice just like an impossible one.
  EXPECT_EQ(Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("21"))})["ok"], false);
}

// The XML of "Erzeugen" against the CII D16B schema (xmllint) and the EN 16931 CII rules (Saxon-HE).
class BelegAusgabePeer : public ServerBelegAusgabe {};

TEST_F(BelegAusgabePeer, XRechnungBestehtSchemaUndRegeln)
{
  const QString ref = QString::fromUtf8(KIV_EINVOICE_SHARED);
  // A missing tool fails the test and doesn't skip it, so a machine without the peers can't report
  // success.
  if (QString(QString::fromUtf8(KIV_XMLLINT)).isEmpty() || !kivSaxon::Missing().isEmpty())
    GTEST_FAIL() << "xmllint, java and Saxon-HE are test peers (scripts/install-deps) " << kivSaxon::Missing().toStdString();
  QTemporaryDir dir;
  const QString datei = dir.filePath(QStringLiteral("re.xml"));
  QFile f(datei);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(Xml());
  // Closing writes the buffered bytes to disk; xmllint opens the file by its path and would
  // otherwise read an incomplete one.
  f.close();
  QProcess p;
  // xmllint reports schema errors on the error channel. Merging it into the output puts them in
  // the failure message of the exit code check.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QString::fromUtf8(KIV_XMLLINT), {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                         ref + QStringLiteral("/cii-d16b/uncefact/data/standard/CrossIndustryInvoice_100pD16B.xsd"), datei});
  // Also false when the program could not be started or is still running after two minutes.
  ASSERT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
  const QString svrl = dir.filePath(QStringLiteral("svrl.xml"));
  // A single file as source and a single file as target; the UBL test below gives folders to the
  // same function.
  const kivSaxon::TResult regeln = kivSaxon::Run(ref + QStringLiteral("/en16931-cii/EN16931-CII-validation.xslt"), datei, svrl);
  ASSERT_TRUE(regeln.Ok()) << regeln.Messages.toStdString();
  QFile s(svrl);
  ASSERT_TRUE(s.open(QIODevice::ReadOnly));
  const QString bericht = QString::fromUtf8(s.readAll());
  // Every failed assertion with flag "fatal" is an error of the rules.
  int fehler = 0;
  // Looks for the flag within 400 characters after each hit. Closing tags are hits too, so the
  // count may exceed the number of findings; only zero has a meaning here.
  for (qsizetype i = bericht.indexOf(QLatin1String("failed-assert")); i >= 0; i = bericht.indexOf(QLatin1String("failed-assert"), i + 1))
    if (bericht.mid(i, 400).contains(QLatin1String("flag=\"fatal\"")))
      ++fehler;
  EXPECT_EQ(fehler, 0) << bericht.toStdString();
}

// The UBL of "Erzeugen" against the EN 16931 UBL rules (Saxon-HE), invoice and credit note.
TEST_F(BelegAusgabePeer, XRechnungUblBestehtRegeln)
{
  const QString ref = QString::fromUtf8(KIV_EINVOICE_SHARED);
  if (const QString fehlt = kivSaxon::Missing(); !fehlt.isEmpty())
    GTEST_FAIL() << fehlt.toStdString();
  QTemporaryDir dir;
  // Saxon takes a whole folder and names each report after its source file, so input and output
  // need folders of their own.
  QDir().mkpath(dir.filePath(QStringLiteral("ein")));
  QDir().mkpath(dir.filePath(QStringLiteral("aus")));
  for (const char *typ : {"R", "G"}) {
    FDb->Exec(QStringLiteral("UPDATE belege SET document_type = ? WHERE id = 're1'"), {QLatin1String(typ)});
    const ajson e = Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("21"))});
    ASSERT_EQ(e["ok"], true) << e.dump();
    // The file object lives for one pass of the loop, so its content is on disk before Saxon
    // starts.
    QFile f(dir.filePath(QStringLiteral("ein/%1.xml").arg(QLatin1String(typ))));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromBase64(QByteArray::fromStdString(e["daten"].get<std::string>())));
  }
  const kivSaxon::TResult regeln =
      kivSaxon::Run(ref + QStringLiteral("/ubl/xslt/EN16931-UBL-validation.xslt"), dir.filePath(QStringLiteral("ein")), dir.filePath(QStringLiteral("aus")));
  ASSERT_TRUE(regeln.Ok()) << regeln.Messages.toStdString();
  // Each type must have its own report; if one was not written, opening it fails and the test
  // doesn't count it as free of errors.
  for (const char *typ : {"R", "G"}) {
    QFile s(dir.filePath(QStringLiteral("aus/%1.xml").arg(QLatin1String(typ))));
    ASSERT_TRUE(s.open(QIODevice::ReadOnly)) << typ;
    const QString bericht = QString::fromUtf8(s.readAll());
    int fehler = 0;
    for (qsizetype i = bericht.indexOf(QLatin1String("failed-assert")); i >= 0; i = bericht.indexOf(QLatin1String("failed-assert"), i + 1))
      if (bericht.mid(i, 400).contains(QLatin1String("flag=\"fatal\"")))
        ++fehler;
    EXPECT_EQ(fehler, 0) << typ << "\n" << bericht.toStdString();
  }
}

// The ebInterface of "Erzeugen" against the ebInterface 6.1 schema (xmllint), invoice and credit memo.
TEST_F(BelegAusgabePeer, EbInterfaceBestehtSchema)
{
  if (QString(QString::fromUtf8(KIV_XMLLINT)).isEmpty())
    GTEST_FAIL() << "xmllint is a test peer (scripts/install-deps)";
  QTemporaryDir dir;
  for (const char *typ : {"R", "G"}) {
    // Invoice and credit memo are made from the same row by switching its type, so both are
    // checked against the schema with the same amounts.
    FDb->Exec(QStringLiteral("UPDATE belege SET document_type = ? WHERE id = 're1'"), {QLatin1String(typ)});
    const ajson e = Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("11"))});
    ASSERT_EQ(e["ok"], true) << e.dump();
    const QString datei = dir.filePath(QStringLiteral("%1.xml").arg(QLatin1String(typ)));
    QFile f(datei);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromBase64(QByteArray::fromStdString(e["daten"].get<std::string>())));
    f.close();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QString::fromUtf8(KIV_XMLLINT), {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                           QString::fromUtf8(KIV_EINVOICE_SHARED) + QStringLiteral("/national/ebinterface/schema/ebinterface-6.1.xsd"),
                                           datei});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0) << typ << "\n" << p.readAll().toStdString();
  }
}

// The letterhead's logo: empty in the standard reports of a new tenant, the demo company's picture
// once the demo data are in; the hybrid PDF with it still passes PDF/A-3 and qpdf (pdfimages lists
// the images as a second reader).
TEST_F(BelegAusgabePeer, DemoBriefkopfMitLogo)
{
  // The reports are created before the demo data on purpose: this gives the state of a new tenant,
  // in which the logo is still empty.
  ASSERT_GT(StandardberichteAnlegen(*FDb, FInit.MandantId), 0);
  QTemporaryDir dir;
  // Makes the PDF, saves it for pdfimages and returns two things: the sizes of its images as
  // "width height" and the bytes of the file. As the lambda returns a value, its checks can't be
  // fatal ones.
  auto Bilder = [&](const char *AFormat, const QString &AName) {
    const ajson e = Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QLatin1String(AFormat))});
    EXPECT_EQ(e["ok"], true) << e.dump();
    const QByteArray daten = QByteArray::fromBase64(QByteArray::fromStdString(e["daten"].get<std::string>()));
    const QString datei = dir.filePath(AName);
    QFile f(datei);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(daten);
    f.close();
    QProcess p;
    p.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), datei});
    EXPECT_TRUE(p.waitForFinished(60000)) << "pdfimages (poppler-utils) is a test peer";
    QStringList zeilen = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList bilder;
    // In each row the third column is the kind of image and the next two are width and height.
    // Rows of another kind, such as the "smask" of a transparent picture, are left out, so a logo
    // with transparency still counts once.
    for (const QString &z : zeilen.mid(2))  // two heading lines
      if (z.simplified().section(QLatin1Char(' '), 2, 2) == QLatin1String("image"))
        bilder << z.simplified().section(QLatin1Char(' '), 3, 4);
    return std::pair{bilder, daten};
  };
  EXPECT_EQ(Bilder("1", QStringLiteral("neu.pdf")).first, QStringList());
  BeispieldatenAnlegen(*FDb, FInit.MandantId);
  // The demo data changed reports that already existed. The pattern includes the blank after the
  // colon, so it depends on how the stored JSON is formatted.
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT count(*) FROM berichte WHERE tenant_id = ? AND content LIKE '%\"imageFile\": \"logo.png\"%'"),
                      {FInit.MandantId})
                .value_or(QString()),
            QStringLiteral("10"));
  EXPECT_EQ(Bilder("1", QStringLiteral("demo.pdf")).first, QStringList{QStringLiteral("240 240")});
  // The same picture in the hybrid file, whose bytes are kept for the PDF/A check while qpdf reads
  // the copy saved on disk.
  const auto [bilder, zf] = Bilder("20", QStringLiteral("demo-zf.pdf"));
  EXPECT_EQ(bilder, QStringList{QStringLiteral("240 240")});
  std::unique_ptr<kivPdf::TpdfDocument> doc = kivPdf::TpdfDocument::LoadFromBytes(zf);
  EXPECT_TRUE(kivPdf::ValidatePdfA(doc.get(), 3).isEmpty());
  QProcess q;
  q.setProcessChannelMode(QProcess::MergedChannels);
  q.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), dir.filePath(QStringLiteral("demo-zf.pdf"))});
  ASSERT_TRUE(q.waitForFinished(60000)) << "qpdf is a test peer";
  // qpdf ends with 0 only without errors and without warnings; warnings alone already give 3.
  EXPECT_EQ(q.exitCode(), 0) << q.readAll().toStdString();
}

// The server's ZUGFeRD file read by qpdf (structure) and pdfdetach (the attachment as peers list it).
TEST_F(BelegAusgabePeer, ZugferdBestehtQpdfUndPdfdetach)
{
  ASSERT_GT(StandardberichteAnlegen(*FDb, FInit.MandantId), 0);
  const ajson zf = Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("20"))});
  ASSERT_EQ(zf["ok"], true) << zf.dump();
  QTemporaryDir dir;
  const QString datei = dir.filePath(QStringLiteral("re.pdf"));
  QFile f(datei);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray::fromBase64(QByteArray::fromStdString(zf["daten"].get<std::string>())));
  f.close();
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), datei});
  ASSERT_TRUE(p.waitForFinished(120000)) << "qpdf is a test peer (scripts/install-deps)";
  EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
  // The process object is used again for a second program, which is possible because the first has
  // finished. The merged channels stay in force.
  p.start(QStringLiteral("pdfdetach"), {QStringLiteral("-list"), datei});
  ASSERT_TRUE(p.waitForFinished(120000)) << "pdfdetach (poppler-utils) is a test peer";
  const QString liste = QString::fromUtf8(p.readAll());
  EXPECT_EQ(p.exitCode(), 0) << liste.toStdString();
  // Both the number and the name are checked: a single attachment, under the name that the EN
  // 16931 profile prescribes.
  EXPECT_TRUE(liste.contains(QStringLiteral("1 embedded files")) && liste.contains(QStringLiteral("factur-x.xml"))) << liste.toStdString();
}

// Every invoice and credit note of the demo tenant, in every profile the output service offers
// (ZUGFeRD EN 16931, ZUGFeRD EXTENDED and ZUGFeRD XRechnung as the XML inside the PDF, XRechnung
// CII and UBL), passes the
// EN 16931 and XRechnung rules and the Factur-X profile rules with no fatal finding; the check of
// the output dialog agrees; the hybrid PDFs pass the PDF/A-3 check, qpdf and pdfdetach, and their
// page shows the VAT amount.
TEST_F(BelegAusgabePeer, DemobelegeBestehenAlleRegeln)
{
  if (const QString fehlt = kivSaxon::Missing(); !fehlt.isEmpty())
    GTEST_FAIL() << fehlt.toStdString();
  // Takes away the account of the fixture, so its IBAN can't get into the demo invoices.
  FDb->Exec(QStringLiteral("DELETE FROM bankkonten"));
  BeispieldatenAnlegen(*FDb, FInit.MandantId);
  ASSERT_GT(StandardberichteAnlegen(*FDb, FInit.MandantId), 0);
  QTemporaryDir dir;
  // One folder for each variant, because Saxon is given whole folders: cii and ubl for the pure
  // XML, zf, zx and ze for the XML taken out of the hybrid PDFs.
  for (const char *sub : {"cii", "ubl", "zf", "zx", "ze"})
    QDir().mkpath(dir.filePath(QLatin1String(sub)));
  // The filter on source_system leaves out the fixture's own 're1', which belongs to the same
  // tenant and is an invoice as well.
  auto q = FDb->Abfrage(QStringLiteral("SELECT id, document_number FROM belege WHERE tenant_id = ? AND document_type IN ('R', 'G')"
                                       " AND source_system = 'beispieldaten' ORDER BY document_number"),
                        {FInit.MandantId});
  int belege = 0;
  while (q->Next()) {
    ++belege;
    const QString id = q->Text(0), nummer = q->Text(1);
    // Format 20 occurs twice: as zf in its plain form and as ze with the EXTENDED profile. The
    // folder name, not the format, therefore tells the variants apart in the loop.
    for (const auto &[format, sub] :
         {std::pair{"6", "cii"}, std::pair{"21", "ubl"}, std::pair{"20", "zf"}, std::pair{"12", "zx"}, std::pair{"20", "ze"}}) {
      // The folders of the PDF variants are those that begin with z.
      const bool hybrid = QLatin1String(sub).startsWith(QLatin1Char('z'));
      const bool extended = QLatin1String(sub) == QLatin1String("ze");
      // Gives "20:extended" for ze and the bare id for the others.
      const ajson e = Aufruf("Erzeugen", {S("ABelegId", id), S("AFormat", QLatin1String(format) + QLatin1String(extended ? ":extended" : ""))});
      ASSERT_EQ(e["ok"], true) << nummer.toStdString() << " " << e.dump();
      QByteArray daten = QByteArray::fromBase64(QByteArray::fromStdString(e["daten"].get<std::string>()));
      if (hybrid) {
        // The printed page shows the VAT amount the XML carries (pdftotext as the peer reader).
        const QString pdfDatei = dir.filePath(QStringLiteral("%1-%2.pdf").arg(nummer, QLatin1String(sub)));
        QFile pf(pdfDatei);
        ASSERT_TRUE(pf.open(QIODevice::WriteOnly));
        pf.write(daten);
        pf.close();
        QDir().mkpath(QString::fromUtf8(KIV_SERVER_ARTEFAKTE));
        const QString kopie = QString::fromUtf8(KIV_SERVER_ARTEFAKTE) + QStringLiteral("/%1-%2.pdf").arg(nummer, QLatin1String(sub));
        // QFile::copy never overwrites, so without this line the copy of an earlier run would stay
        // in place.
        QFile::remove(kopie);
        QFile::copy(pdfDatei, kopie);
        QProcess t;
        // The final "-" sends the text to standard output, and -layout keeps the columns of the
        // page together.
        t.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdfDatei, QStringLiteral("-")});
        ASSERT_TRUE(t.waitForFinished(60000)) << "pdftotext (poppler-utils) is a test peer";
        const QString seite = QString::fromUtf8(t.readAllStandardOutput());
        const QString steuer = FDb->Wert(QStringLiteral("SELECT tax FROM belege WHERE id = ?"), {id}).value_or(QString());
        // The page is printed in German, so a stored 10.93 has to be looked for as "10,93".
        const QString deutsch = QLocale(QLocale::German).toString(steuer.toDouble(), 'f', 2);
        EXPECT_TRUE(seite.contains(deutsch)) << nummer.toStdString() << " VAT " << deutsch.toStdString() << "\n" << seite.toStdString();
        // qpdf checks the structure, pdfdetach lists the XML under the profile's name.
        const QString anhang = QLatin1String(sub) == QLatin1String("zx") ? QStringLiteral("xrechnung.xml") : QStringLiteral("factur-x.xml");
        // This process hides the outer query of the same name until the block ends; the loop goes
        // on with the query.
        QProcess q;
        q.setProcessChannelMode(QProcess::MergedChannels);
        q.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdfDatei});
        ASSERT_TRUE(q.waitForFinished(60000)) << "qpdf is a test peer";
        EXPECT_EQ(q.exitCode(), 0) << nummer.toStdString() << "\n" << q.readAll().toStdString();
        q.start(QStringLiteral("pdfdetach"), {QStringLiteral("-list"), pdfDatei});
        ASSERT_TRUE(q.waitForFinished(60000)) << "pdfdetach (poppler-utils) is a test peer";
        const QString liste = QString::fromUtf8(q.readAll());
        EXPECT_TRUE(liste.contains(QStringLiteral("1 embedded files")) && liste.contains(anhang)) << liste.toStdString();
        std::unique_ptr<kivPdf::TpdfDocument> doc = kivPdf::TpdfDocument::LoadFromBytes(daten);
        const std::vector<kivPdf::TpdfAttachment> anhaenge = kivPdf::PdfListAttachments(doc.get());
        ASSERT_EQ(anhaenge.size(), 1u) << nummer.toStdString();
        EXPECT_EQ(anhaenge[0].FileName, anhang);
        EXPECT_TRUE(kivPdf::ValidatePdfA(doc.get(), 3).isEmpty()) << nummer.toStdString();
        // The PDF's metadata names the profile of the XML inside.
        EXPECT_EQ(daten.contains("<fx:ConformanceLevel>EXTENDED</fx:ConformanceLevel>"), extended) << nummer.toStdString();
        // From here on the variable holds the XML out of the PDF and no longer the PDF itself.
        // That way the write after this block puts XML into every folder, whatever the variant.
        daten.clear();
        ASSERT_TRUE(kivPdf::PdfGetAttachmentData(doc.get(), anhaenge[0].Key, daten));
        EXPECT_EQ(daten.contains("urn:factur-x.eu:1p0:extended"), extended) << nummer.toStdString();
      }
      // The file is named by the document number, which is unique, so no document overwrites
      // another and a finding names the document it belongs to.
      QFile f(dir.filePath(QStringLiteral("%1/%2.xml").arg(QLatin1String(sub), nummer)));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(daten);
      // The dialog's check is asked for the two pure XML formats only; the hybrid ones have been
      // examined in the block above.
      if (!hybrid) {
        const ajson p = Aufruf("Pruefen", {S("ABelegId", id), S("AFormat", QLatin1String(format))});
        EXPECT_EQ(p["ok"], true) << nummer.toStdString() << " " << p.dump();
      }
    }
  }
  // Twelve invoices and five credit notes. A fixed number guards against a query that finds
  // nothing, in which case the loop would have checked nothing at all.
  EXPECT_EQ(belege, 17);
  const QString ref = QString::fromUtf8(KIV_EINVOICE_SHARED);
  // Each folder is run twice: with the EN 16931 rules of its syntax, and with the rules of its own
  // profile, XRechnung or Factur-X.
  const struct {
    const char *Ein, *Xsl;
  } laeufe[] = {{"cii", "/en16931-cii/EN16931-CII-validation.xslt"}, {"cii", "/xrechnung/XRechnung-CII-validation.xsl"},
                {"ubl", "/ubl/xslt/EN16931-UBL-validation.xslt"},    {"ubl", "/xrechnung/XRechnung-UBL-validation.xsl"},
                {"zf", "/en16931-cii/EN16931-CII-validation.xslt"},  {"zf", "/facturx/en16931/Factur-X_1.09_EN16931.xsl"},
                {"zx", "/en16931-cii/EN16931-CII-validation.xslt"},  {"zx", "/xrechnung/XRechnung-CII-validation.xsl"},
                {"ze", "/en16931-cii/EN16931-CII-validation.xslt"},  {"ze", "/facturx/extended/Factur-X_1.09_EXTENDED.xsl"}};
  // The EXTENDED XML also against its profile's schema.
  QStringList xsd{QStringLiteral("--noout"), QStringLiteral("--schema"), ref + QStringLiteral("/facturx/extended/Factur-X_EXTENDED.xsd")};
  for (const QFileInfo &i : QDir(dir.filePath(QStringLiteral("ze"))).entryInfoList({QStringLiteral("*.xml")}, QDir::Files))
    xsd << i.absoluteFilePath();
  // Three options plus one path for each document. If a file were missing, xmllint would simply
  // check fewer and still succeed.
  ASSERT_EQ(xsd.size(), 3 + belege);
  QProcess x;
  x.setProcessChannelMode(QProcess::MergedChannels);
  x.start(QStringLiteral("xmllint"), xsd);
  ASSERT_TRUE(x.waitForFinished(120000)) << "xmllint is a test peer";
  EXPECT_EQ(x.exitCode(), 0) << x.readAll().toStdString();
  std::vector<kivSaxon::TRun> regeln;
  // The number is taken before the element is added, so the output folders are aus1, aus2 and so
  // on. Two rule sets read the same input folder, and a shared output folder would let the second
  // overwrite the reports of the first.
  for (const auto &l : laeufe)
    regeln.push_back({ref + QLatin1String(l.Xsl), dir.filePath(QLatin1String(l.Ein)), dir.filePath(QStringLiteral("aus%1").arg(regeln.size() + 1))});
  const auto alleBefunde = SaxonFatal(regeln);
  // The three lists have the same order, so k stands for the same run in each of them.
  for (size_t k = 0; k < regeln.size(); ++k) {
    const auto &l = laeufe[k];
    // As many entries as documents: files without findings count too, and a failed run with its
    // single "<saxon>" entry is noticed here.
    EXPECT_EQ(alleBefunde[k].size(), size_t(belege)) << l.Xsl;
    for (const auto &[datei, fehler] : alleBefunde[k])
      EXPECT_TRUE(fehler.isEmpty()) << l.Ein << " " << l.Xsl << " " << datei.toStdString() << "\n" << fehler.join(QLatin1Char('\n')).toStdString();
  }
}

// A long invoice breaks over three pages, each with "Seite n von 3", the page total and the footer;
// the same invoice for an English customer comes as an English letter.
TEST_F(ServerBelegAusgabe, LangeRechnungUndEnglischerBrief)
{
  ASSERT_GT(StandardberichteAnlegen(*FDb, FInit.MandantId), 0);
  FDb->Exec(QStringLiteral("UPDATE belege SET net = '0', tax = '0', gross = '0', service_date = '2026-02-27' WHERE id = 're1'"));
  // 73 further positions of 2 × 1.25 = 2.50 come to 182.50. With the fixture's 57.50 that makes
  // 240.00 net, 45.60 tax and 285.60 gross, the totals set after the loop.
  for (int i = 3; i <= 75; ++i)
    FDb->Exec(QStringLiteral("INSERT INTO belegpositionen (id, tenant_id, row_version, is_deleted, document_id, pos_number, line_type, quantity,"
                             " unit, unit_price, total_price, description, tax_percent) VALUES (?, ?, 1, 0, 're1', ?, 'A', '2', 'Stk', '1.25', '2.50',"
                             " ?, '19')"),
              {QStringLiteral("lp%1").arg(i), FInit.MandantId, QString::number(i), QStringLiteral("Nutenstein M%1").arg(i)});
  FDb->Exec(QStringLiteral("UPDATE belege SET net = '240.00', tax = '45.60', gross = '285.60' WHERE id = 're1'"));
  QDir().mkpath(QString::fromUtf8(KIV_SERVER_ARTEFAKTE));
  for (const char *sprache : {"de", "en"}) {
    // The language lies on the document, and the same standard reports serve for both runs.
    FDb->Exec(QStringLiteral("UPDATE belege SET language = ? WHERE id = 're1'"), {QLatin1String(sprache)});
    const ajson pdf = Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("1"))});
    ASSERT_EQ(pdf["ok"], true) << pdf.dump();
    const QString datei = QString::fromUtf8(KIV_SERVER_ARTEFAKTE) + QStringLiteral("/lang_%1.pdf").arg(QLatin1String(sprache));
    QFile f(datei);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromBase64(QByteArray::fromStdString(pdf["daten"].get<std::string>())));
    f.close();
    QProcess t;
    t.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), datei, QStringLiteral("-")});
    ASSERT_TRUE(t.waitForFinished(60000)) << "pdftotext (poppler-utils) is a test peer";
    const QString text = QString::fromUtf8(t.readAllStandardOutput());
    const bool en = QLatin1String(sprache) == QLatin1String("en");
    for (const QString &s : en ? QStringList{QStringLiteral("Invoice RE202600001"), QStringLiteral("Page 1 of 3"), QStringLiteral("Page 3 of 3"),
                                             QStringLiteral("2 March 2026"), QStringLiteral("Date of supply"), QStringLiteral("VAT ID DE123456789"),
                                             QStringLiteral("285.60 EUR"), QStringLiteral("240.00"), QStringLiteral("45.60")}
                               : QStringList{QStringLiteral("Rechnung RE202600001"), QStringLiteral("Seite 1 von 3"), QStringLiteral("Seite 3 von 3"),
                                             QStringLiteral("02.03.2026"), QStringLiteral("27.02.2026"), QStringLiteral("USt-IdNr. DE123456789"),
                                             QStringLiteral("Muster Werkzeuge GmbH"), QStringLiteral("IBAN DE02120300000000202051"),
                                             QStringLiteral("Gesamtbetrag"), QStringLiteral("285,60 EUR")})
      EXPECT_TRUE(text.contains(s)) << sprache << ": " << s.toStdString() << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Seite 4")) || text.contains(QStringLiteral("Page 4"))) << sprache;
    // The decimal comma may appear in the German letter only. An English letter that contains it
    // would have been formatted with the wrong locale.
    EXPECT_EQ(text.contains(QStringLiteral("285,60")), !en) << sprache;

    // The carry-over: at the bottom of pages 1 and 2 the sum of every amount printed so far, the
    // same at the top of the next page; none at the top of page 1 or the bottom of page 3.
    const QStringList seiten = text.split(QLatin1Char('\f'));
    // pdftotext ends every page with a form feed, so splitting leaves an empty piece after the
    // third page. Hence at least three and not exactly three.
    ASSERT_GE(seiten.size(), 3);
    const QString unten = en ? QStringLiteral("Carried forward: ") : QStringLiteral("Übertrag: ");
    // In German both carry-overs bear the same word, so top and bottom can't be told apart by the
    // label. That is why the two languages are compared in different ways below.
    const QString oben = en ? QStringLiteral("Brought forward: ") : QStringLiteral("Übertrag: ");
    // A position is a line that begins with a number, goes on with text and ends in an amount with
    // two decimals. The last amount on the line is captured, which is the line total and not the
    // unit price.
    const QRegularExpression betragZeile(QStringLiteral("^\\s*\\d+\\s+\\S.*\\s(-?[0-9.,]+[.,]\\d\\d)\\s*$"));
    // Turns a printed amount into cents. The thousands separator of the language goes first, then
    // a decimal comma becomes a point: the German "1.234,50" gives 123450. In the reverse order
    // the two signs could not be told apart.
    auto Betrag = [&](QString AText) {
      AText.remove(en ? QLatin1Char(',') : QLatin1Char('.'));
      AText.replace(QLatin1Char(','), QLatin1Char('.'));
      return std::llround(AText.toDouble() * 100);
    };
    // Returns the amounts that follow the label on a page, in the order of the lines, and an empty
    // list when the label doesn't occur.
    auto Uebertraege = [&](const QString &ASeite, const QString &AText) {
      QList<int64_t> l;
      for (const QString &z : ASeite.split(QLatin1Char('\n'))) {
        const int i = z.indexOf(AText);
        if (i >= 0)
          l << Betrag(z.mid(i + AText.size()).trimmed());
      }
      return l;
    };
    // Runs on over all three pages and is never reset, because a carry-over states everything
    // printed so far and not the sum of its page.
    int64_t summe = 0;
    for (int p = 0; p < 3; ++p) {
      const QString &seite = seiten[p];
      const QStringList zeilen = seite.split(QLatin1Char('\n'));
      // Positions only: lines starting with a number, up to the net line, carry-overs left out.
      for (const QString &z : zeilen) {
        // The lines with totals begin here; reading on could take an amount that belongs to no
        // position.
        if (z.contains(en ? QStringLiteral("Net amount") : QStringLiteral("Nettobetrag")))
          break;
        const QRegularExpressionMatch m = betragZeile.match(z);
        if (m.hasMatch() && !z.contains(oben) && !z.contains(unten))
          summe += Betrag(m.captured(1));
      }
      // Only the German branch uses this list, where one label finds both carry-overs of a page.
      const QList<int64_t> alle = Uebertraege(seite, unten == oben ? unten : QString());
      if (en) {
        // Compared with what the previous page really printed at its bottom, so the two figures
        // have to match each other as well as the sum.
        EXPECT_EQ(Uebertraege(seite, oben), p == 0 ? QList<int64_t>{} : QList<int64_t>{Uebertraege(seiten[p - 1], unten)}) << "page " << p + 1;
        EXPECT_EQ(Uebertraege(seite, unten), p == 2 ? QList<int64_t>{} : QList<int64_t>{summe}) << "page " << p + 1;
      } else {
        // German: one "Übertrag" at the top (from page 2) and one at the bottom (up to page 2).
        QList<int64_t> erwartet;
        // The second page has a carry-over at the top and one at the bottom; the last in the list
        // is the one at the bottom.
        if (p > 0)
          erwartet << Uebertraege(seiten[p - 1], unten).last();
        if (p < 2)
          erwartet << summe;
        EXPECT_EQ(alle, erwartet) << "Seite " << p + 1 << "\n" << seite.toStdString();
      }
    }
    // 240.00 in cents. It also shows that the pattern caught all 75 positions: had one been
    // missed, the carry-overs could have been compared with a sum that is too small.
    EXPECT_EQ(summe, 24000) << sprache;
  }
}

} // namespace

namespace {

// A stored report whose script runs for seconds renders on a connection of its own: another
// session's calls, a write among them, answer meanwhile as fast as ever.
TEST_F(ServerBelegAusgabe, LangerBerichtHaeltAndereNichtAuf)
{
  ASSERT_GT(StandardberichteAnlegen(*FDb, FInit.MandantId), 0);
  // The text of 4,000,000 characters stays below the limit of 8,388,608 that the next test runs
  // into, so the script takes long without being stopped.
  RechnungsberichtAendern([](ajson &d) {
    // Each pass converts 4 million characters in one step: seconds within the step limit.
    d["script"] = "var i, n: Integer; s: String;\nbegin\n  s := StringOfChar('x', 4000000);\n  n := 0;\n"
                  "  for i := 1 to 30 do\n    n := n + Length(UpperCase(s));\nend.";
  });
  // The read budget is not what this is about: at a load of 50 the report took over the usual
  // minute, so the server here gives read work as long as ctest gives the test.
  TServerOptionen o;
  o.SperrAblaufMs = 90000;
  o.SitzungAblaufMs = 3600000;
  o.LeseZeitLimitMs = 900000;
  // The options are handed over when the services are created, so they are built anew. After that
  // the test clock has to be attached again, and both sessions log in to the new object.
  FDienste = std::make_unique<TDienste>(*FDb, o);
  FDienste->Uhr = [this] { return FJetzt; };
  ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  ASSERT_TRUE(Anmelden(QStringLiteral("b"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  std::atomic<bool> laeuft{false}, fertig{false};
  qint64 berichtMs = 0;
  // Only the two atomic flags are read while the thread runs. berichtMs is a plain variable and is
  // read after join, when the thread can no longer write it.
  std::thread bericht([&] {
    QElapsedTimer t;
    t.start();
    laeuft = true;
    const ajson pdf = Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("1"))});
    berichtMs = t.elapsed();
    fertig = true;
    EXPECT_EQ(pdf["ok"], true) << pdf.dump().substr(0, 400);
    // The fallback text differs from the empty string, so a missing field fails the check just
    // like a note about the script.
    EXPECT_EQ(pdf.value("hinweise", std::string("<keine>")), "") << pdf.dump().substr(0, 400);
  });
  // Waits until the thread is really running; the pause that follows lets the report get into its
  // script before the first round is counted.
  while (!laeuft)
    std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Rounds until the report has answered, counting those that came back while it still ran.
  int waehrendDesBerichts = 0, runden = 0;
  while (!fertig) {
    EXPECT_EQ(Text(QStringLiteral("b"), "LoginService", "GetRechte"), QStringLiteral("*:*"));
    // Writes the number of the round and reads it back, so every round needs a write of its own to
    // get through and can't be satisfied by the value of the round before.
    Rufen(QStringLiteral("b"), "EinstellungService", "SetEinstellung",
          {S("ASchluessel", QStringLiteral("test.last")), S("AWert", QString::number(runden))});
    EXPECT_EQ(Text(QStringLiteral("b"), "EinstellungService", "GetEinstellung", {S("ASchluessel", QStringLiteral("test.last"))}),
              QString::number(runden));
    const ajson info = Aufruf("Info", {S("ABelegId", QStringLiteral("re1"))}, QStringLiteral("b"));
    EXPECT_EQ(info["nummer"], "RE202600001");
    ++runden;
    // Asked again after the calls have come back: a round during which the report ended is not
    // counted.
    if (!fertig)
      ++waehrendDesBerichts;
  }
  bericht.join();
  std::printf("Bericht %lld ms, %d Runden, %d davon waehrend des Berichts\n", static_cast<long long>(berichtMs), runden,
              waehrendDesBerichts);
  // Calls held up by the report could not come back before its end, however slow the machine;
  // three leave room for the race at its end, and the report has to outlast them to mean anything.
  EXPECT_GE(waehrendDesBerichts, 3);
}

// The stored report of the attack: a short script that doubles a text 27 times (134 million
// characters) stops at the report scripts' text limit with the script's message, at once.
TEST_F(ServerBelegAusgabe, SkriptDasEinenTextVerdoppeltWirdBegrenzt)
{
  ASSERT_GT(StandardberichteAnlegen(*FDb, FInit.MandantId), 0);
  // After k passes the text has 2^k characters. 2^23 is 8,388,608, exactly the limit and still
  // allowed, so the script stops in the 24th pass, long before the 134 million of the 27th.
  RechnungsberichtAendern([](ajson &d) { d["script"] = "var s: String; i: Integer; begin s := 'x'; for i := 1 to 27 do s := s + s; end."; });
  QElapsedTimer t;
  t.start();
  const ajson pdf = Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("1"))});
  const qint64 ms = t.elapsed();
  EXPECT_EQ(pdf["ok"], false);
  // Column 71 of the script is the plus sign in "s + s": the message points at the operation that
  // would have gone over the limit, and the wrapping shows that making the PDF failed and not the
  // server.
  EXPECT_EQ(pdf["meldung"].get<std::string>(), "PDF fehlgeschlagen: Berichtsskript: Skript Zeile 1, Spalte 71: Zeichenkette zu lang "
                                               "(höchstens 8388608 Zeichen). (Hauptprogramm (Zeile 1))");
  EXPECT_LT(ms, 5000 * kZeitFaktor);
}

// However a stored report is made, the render engine stops its document at the page limit with a
// clear message: every position on a page of its own makes more than the limit allows.
TEST_F(ServerBelegAusgabe, BerichtMitZuVielenSeitenWirdAbgebrochen)
{
  ASSERT_GT(StandardberichteAnlegen(*FDb, FInit.MandantId), 0);
  // Changes only the band named "positionen", on whatever page of the definition it stands, and
  // leaves the rest of the standard report as it is.
  RechnungsberichtAendern([](ajson &d) {
    for (ajson &seite : d["pages"])
      for (ajson &band : seite["bands"])
        if (band["name"] == "positionen")
          band["startNewPage"] = true;
  });
  // With the fixture's two positions there are two more than pages allowed, 1,002 against the
  // 1,000 named in the message. That is far below the 5,000 positions at which output is refused
  // beforehand, so it is the page limit that answers.
  FDb->Exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
                           " INSERT INTO belegpositionen (id, tenant_id, row_version, is_deleted, document_id, pos_number, line_type, quantity,"
                           " unit_price, total_price, description, tax_percent) SELECT 'x' || i, ?, 1, 0, 're1', i + 2, 'A', '1', '0', '0', 'X', '19' FROM n"),
            {kAusgabeMaxSeiten, FInit.MandantId});
  QElapsedTimer t;
  t.start();
  const ajson pdf = Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("1"))});
  EXPECT_EQ(pdf["ok"], false);
  EXPECT_EQ(pdf["meldung"], "PDF fehlgeschlagen: Der Bericht hätte mehr als 1000 Seiten; die Ausgabe wurde abgebrochen.");
  // The time is only printed and not checked; what counts is the refusal with its message.
  std::printf("Abbruch nach %lld ms\n", static_cast<long long>(t.elapsed()));
}

} // namespace
