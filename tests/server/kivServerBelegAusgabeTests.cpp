// The document output service: the sending dialog's info, the stand-in check of mandatory data
// and sums, the XRechnung (CII) made from the server's tables (checked by xmllint against the CII
// schema and by Saxon-HE with the EN 16931 rules in the peer case), sending into the outbox only
// with a relay, and the rights.
#include <gtest/gtest.h>

#include "kivServer.Berichte.h"
#include "kivServerLogik.h"
#include "kivServerTestHilfen.h"

#include "einvoice/kivEInvoice.Ubl.h"
#include "einvoice/readers/kivEInvoice.EbInterface.h"
#include "pdf/core/kivPdf.Document.h"
#include "pdf/write/kivPdf.Attachments.h"
#include "pdf/write/pdfa/kivPdf.PdfA.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

using namespace kivServer;
using namespace kivServerTest;

namespace {

using ajson = nlohmann::ordered_json;

class ServerBelegAusgabe : public ServerLogik {
protected:
  void SetUp() override
  {
    ServerLogik::SetUp();
    ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
    FDb->Exec(QStringLiteral("UPDATE mandant SET name = 'Muster Werkzeuge GmbH', street = 'Hauptstr. 1', zip = '70173', city = 'Stuttgart',"
                             " country = 'DE', vat_id = 'DE123456789', email = 'rechnung@muster.example.com' WHERE id = ?"),
              {FInit.MandantId});
    FDb->Exec(QStringLiteral("INSERT INTO belege (id, tenant_id, row_version, is_deleted, document_type, document_number, document_date,"
                             " company, street, zip, city, country, currency, net, tax, gross, leitweg_id, address_number, edoc_email)"
                             " VALUES ('re1', ?, 1, 0, 'R', 'RE202600001', '2026-03-02', 'Stadt Beispiel', 'Rathausplatz 2', '10115',"
                             " 'Berlin', 'DE', 'EUR', '57.50', '10.93', '68.43', '991-12345-67', 'K1', 'eingang@stadt.example.com')"),
              {FInit.MandantId});
    const QVariantList pos[] = {{"p1", "1", "5", "10.00", "50.00", "Schraubendreher"}, {"p2", "2", "3", "2.50", "7.50", "Bit-Satz"}};
    for (const QVariantList &p : pos)
      FDb->Exec(QStringLiteral("INSERT INTO belegpositionen (id, tenant_id, row_version, is_deleted, document_id, pos_number, line_type,"
                               " quantity, unit_price, total_price, description, tax_percent) VALUES (?, ?, 1, 0, 're1', ?, 'A', ?, ?, ?, ?, '19')"),
                {p[0], FInit.MandantId, p[1], p[2], p[3], p[4], p[5]});
  }
  ajson Aufruf(const char *AOp, std::vector<TParameter> AP, const QString &AClient = QStringLiteral("a"))
  {
    return ajson::parse(Text(AClient, "BelegAusgabeService", AOp, std::move(AP)).toStdString());
  }
  ajson Senden(const QString &AAn)
  {
    return Aufruf("Senden", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("7")), S("AAn", AAn),
                             S("ABetreff", QStringLiteral("Rechnung RE202600001")), S("AText", QStringLiteral("Guten Tag"))});
  }
  QByteArray Xml()
  {
    const ajson e = Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("7"))});
    EXPECT_EQ(e["ok"], true) << e.dump();
    EXPECT_EQ(e["name"], "RE202600001.xml");
    return QByteArray::fromBase64(QByteArray::fromStdString(e["daten"].get<std::string>()));
  }
};

TEST_F(ServerBelegAusgabe, InfoPruefungUndErzeugen)
{
  const ajson info = Aufruf("Info", {S("ABelegId", QStringLiteral("re1"))});
  EXPECT_EQ(info["belegart_name"], "Rechnung");
  EXPECT_EQ(info["nummer"], "RE202600001");
  EXPECT_EQ(info["relay"], false);
  EXPECT_EQ(info["leitweg"], "991-12345-67");
  EXPECT_EQ(info["an"], "eingang@stadt.example.com");
  bool xr = false;
  for (const ajson &f : info["formate"])
    xr = xr || (f["id"] == 7 && f["erechnung"] == true);
  EXPECT_TRUE(xr);

  const ajson ok = Aufruf("Pruefen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("7"))});
  EXPECT_EQ(ok["ok"], true) << ok.dump();
  EXPECT_EQ(ok["befunde"], "Stand-in-Prüfung: Pflichtangaben und Summen: keine Befunde.");
  FDb->Exec(QStringLiteral("UPDATE belege SET net = '57.00', leitweg_id = '' WHERE id = 're1'"));
  const ajson schlecht = Aufruf("Pruefen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("7"))});
  EXPECT_EQ(schlecht["ok"], false);
  const QString befunde = QString::fromStdString(schlecht["befunde"].get<std::string>());
  EXPECT_TRUE(befunde.contains(QStringLiteral("Die Leitweg-ID (Käuferreferenz) fehlt."))) << befunde.toStdString();
  EXPECT_TRUE(befunde.contains(QStringLiteral("Die Nettosumme des Belegs ist nicht die Summe seiner Positionen."))) << befunde.toStdString();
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
  FDb->Exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4998)"
                           " INSERT INTO belegpositionen (id, tenant_id, row_version, is_deleted, document_id, pos_number, line_type, quantity,"
                           " unit_price, total_price, description, tax_percent) SELECT 'x' || i, ?, 1, 0, 're1', i + 2, 'A', '1', '0', '0', 'X', '19' FROM n"),
            {FInit.MandantId});
  EXPECT_EQ(Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("7"))})["ok"], true) << "5,001 is refused, 5,000 not";
  FDb->Exec(QStringLiteral("INSERT INTO belegpositionen (id, tenant_id, row_version, is_deleted, document_id, pos_number, line_type)"
                           " VALUES ('zuviel', ?, 1, 0, 're1', '9999', 'A')"),
            {FInit.MandantId});
  for (const char *format : {"1", "7", "21", "10"}) {
    const ajson e = Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QLatin1String(format))});
    EXPECT_EQ(e["ok"], false) << format;
    EXPECT_EQ(e["meldung"], "Der Beleg hat zu viele Positionen für die Ausgabe (höchstens 5000).") << format;
  }
}

TEST_F(ServerBelegAusgabe, SendenNurMitRelayInDenPostausgang)
{
  EXPECT_EQ(Senden(QStringLiteral("eingang@stadt.example.com")), ajson({{"ok", false}, {"meldung", "Kein Relay-Server eingerichtet."}}));
  FDb->Exec(QStringLiteral("INSERT INTO relayserver (id, tenant_id, row_version, is_deleted, name) VALUES ('r1', ?, 1, 0, 'Relay')"),
            {FInit.MandantId});
  for (const char *schlecht : {"", " ; ", "kein-at", "a@b\r\nBcc: x@y", "@x"})
    EXPECT_EQ(Fehler(QStringLiteral("a"), "BelegAusgabeService", "Senden",
                     {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("7")), S("AAn", QLatin1String(schlecht)),
                      S("ABetreff", QStringLiteral("x")), S("AText", QString())})
                  .first,
              QStringLiteral("EERPUngueltigeAnfrage"))
        << schlecht;
  EXPECT_EQ(Senden(QStringLiteral(" eingang@stadt.example.com ; buchhaltung@stadt.example.com"))["ok"], true);
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT an || '|' || status FROM kiv_ausgang")),
            QStringLiteral("eingang@stadt.example.com; buchhaltung@stadt.example.com|wartet"));
  const ajson info = Aufruf("Info", {S("ABelegId", QStringLiteral("re1"))});
  EXPECT_EQ(info["relay"], true);
  EXPECT_EQ(info["versendet_an"], "eingang@stadt.example.com; buchhaltung@stadt.example.com");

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
  std::unique_ptr<kivEInvoice::TeiXmlDocument> doc = kivEInvoice::TeiXmlDocument::Parse(xml);
  ASSERT_TRUE(kivEInvoice::IsUblDocument(doc.get())) << xml.left(300).toStdString();
  std::unique_ptr<kivEInvoice::TeiInvoice> inv = kivEInvoice::ReadUblInvoice(doc.get());
  EXPECT_EQ(inv->Id, QStringLiteral("RE202600001"));
  EXPECT_EQ(inv->TypeCode, QStringLiteral("380"));
  EXPECT_EQ(inv->BuyerReference, QStringLiteral("991-12345-67"));
  EXPECT_EQ(inv->Guideline, QStringLiteral("urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0"));
  EXPECT_EQ(inv->Seller.VatId, QStringLiteral("DE123456789"));
  EXPECT_EQ(inv->Buyer.Name, QStringLiteral("Stadt Beispiel"));
  EXPECT_EQ(inv->Buyer.Address.City, QStringLiteral("Berlin"));
  ASSERT_EQ(inv->Lines().Count(), 2);
  EXPECT_EQ(inv->Lines()[1]->ItemName, QStringLiteral("Bit-Satz"));
  EXPECT_EQ(inv->Lines()[1]->Quantity.ToString(), QStringLiteral("3"));
  EXPECT_EQ(inv->LineTotal.ToString(2), QStringLiteral("57.50"));
  EXPECT_EQ(inv->TaxTotal.ToString(2), QStringLiteral("10.93"));
  EXPECT_EQ(inv->PayableAmount.ToString(2), QStringLiteral("68.43"));
  EXPECT_TRUE(xml.contains(">57.50<")) << "amounts with two decimals";
  ASSERT_EQ(inv->VatBreakdown.Count(), 1);
  EXPECT_EQ(inv->VatBreakdown[0]->Category, QStringLiteral("S"));
  // A credit note becomes a UBL CreditNote.
  FDb->Exec(QStringLiteral("UPDATE belege SET document_type = 'G' WHERE id = 're1'"));
  const ajson g = Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("21"))});
  ASSERT_EQ(g["ok"], true) << g.dump();
  const QByteArray gxml = QByteArray::fromBase64(QByteArray::fromStdString(g["daten"].get<std::string>()));
  EXPECT_TRUE(gxml.contains("<CreditNote ") && gxml.contains("<cbc:CreditNoteTypeCode>381<")) << gxml.left(400).toStdString();
  EXPECT_EQ(kivEInvoice::ReadUblInvoice(kivEInvoice::TeiXmlDocument::Parse(gxml).get())->Kind(), kivEInvoice::TeiInvoiceKind::ikCreditNote);
}

// ebInterface read back by the library's ebInterface reader.
TEST_F(ServerBelegAusgabe, EbInterfaceGelesenWieGeschrieben)
{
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
  EXPECT_EQ(inv->VatBreakdown[0]->TaxAmount.ToString(2), QStringLiteral("10.93"));
  FDb->Exec(QStringLiteral("UPDATE belege SET document_type = 'G' WHERE id = 're1'"));
  const ajson g = Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("10"))});
  ASSERT_EQ(g["ok"], true) << g.dump();
  EXPECT_TRUE(QByteArray::fromBase64(QByteArray::fromStdString(g["daten"].get<std::string>())).contains("DocumentType=\"CreditMemo\""));
}

// PDF and ZUGFeRD come from the tenant's standard report of the type, rendered over the server's
// tables; without a report for the type the answer says so instead of a file.
TEST_F(ServerBelegAusgabe, PdfUndZugferdAusDemStandardbericht)
{
  const ajson ohne = Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("1"))});
  EXPECT_EQ(ohne["ok"], false);
  EXPECT_TRUE(QString::fromStdString(ohne["meldung"].get<std::string>()).contains(QStringLiteral("kein Bericht"))) << ohne.dump();

  ASSERT_GT(StandardberichteAnlegen(*FDb, FInit.MandantId), 0);
  const ajson pdf = Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("1"))});
  ASSERT_EQ(pdf["ok"], true) << pdf.dump();
  EXPECT_EQ(pdf["name"], "RE202600001.pdf");
  const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(pdf["daten"].get<std::string>()));
  ASSERT_TRUE(bytes.startsWith("%PDF-")) << bytes.left(20).toStdString();
  EXPECT_TRUE(kivPdf::PdfListAttachments(kivPdf::TpdfDocument::LoadFromBytes(bytes).get()).empty());

  // ZUGFeRD: PDF/A-3 with the CII inside, named by the profile (EN 16931 as a file, XRechnung by
  // e-mail with the routing id and the XRechnung guideline).
  const struct {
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
    ASSERT_TRUE(kivPdf::PdfGetAttachmentData(doc.get(), anhaenge[0].Key, xml));
    EXPECT_TRUE(xml.contains("991-12345-67"));
    EXPECT_TRUE(xml.contains(fall.Guideline)) << fall.Format;
    const QList<kivPdf::TpdfAIssue> befunde = kivPdf::ValidatePdfA(doc.get(), 3);
    EXPECT_TRUE(befunde.isEmpty()) << fall.Format << " " << befunde.first().Message.toStdString();
  }
  // A type without electronic invoices is offered none.
  FDb->Exec(QStringLiteral("UPDATE belege SET document_type = 'A' WHERE id = 're1'"));
  EXPECT_EQ(Fehler(QStringLiteral("a"), "BelegAusgabeService", "Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("12"))}).first,
            QStringLiteral("EERPUngueltigeAnfrage"));
}

// The XML of "Erzeugen" against the CII D16B schema (xmllint) and the EN 16931 CII rules (Saxon-HE).
class BelegAusgabePeer : public ServerBelegAusgabe {};

TEST_F(BelegAusgabePeer, XRechnungBestehtSchemaUndRegeln)
{
  const QString ref = QString::fromUtf8(KIV_EINVOICE_SHARED);
  if (QString(QString::fromUtf8(KIV_XMLLINT)).isEmpty() || QString(QString::fromUtf8(KIV_JAVA)).isEmpty() || !QFile::exists(QString::fromUtf8(KIV_SAXON_JAR)))
    GTEST_FAIL() << "xmllint, java and Saxon-HE are test peers (scripts/install-deps)";
  QTemporaryDir dir;
  const QString datei = dir.filePath(QStringLiteral("re.xml"));
  QFile f(datei);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(Xml());
  f.close();
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QString::fromUtf8(KIV_XMLLINT), {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                         ref + QStringLiteral("/cii-d16b/uncefact/data/standard/CrossIndustryInvoice_100pD16B.xsd"), datei});
  ASSERT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
  const QString svrl = dir.filePath(QStringLiteral("svrl.xml"));
  p.start(QString::fromUtf8(KIV_JAVA), {QStringLiteral("-cp"), QString::fromUtf8(KIV_SAXON_JAR), QStringLiteral("net.sf.saxon.Transform"),
                                      QStringLiteral("-s:") + datei, QStringLiteral("-xsl:") + ref + QStringLiteral("/en16931-cii/EN16931-CII-validation.xslt"),
                                      QStringLiteral("-o:") + svrl});
  ASSERT_TRUE(p.waitForFinished(600000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
  QFile s(svrl);
  ASSERT_TRUE(s.open(QIODevice::ReadOnly));
  const QString bericht = QString::fromUtf8(s.readAll());
  // Every failed assertion with flag "fatal" is an error of the rules.
  int fehler = 0;
  for (qsizetype i = bericht.indexOf(QLatin1String("failed-assert")); i >= 0; i = bericht.indexOf(QLatin1String("failed-assert"), i + 1))
    if (bericht.mid(i, 400).contains(QLatin1String("flag=\"fatal\"")))
      ++fehler;
  EXPECT_EQ(fehler, 0) << bericht.toStdString();
}

// The UBL of "Erzeugen" against the EN 16931 UBL rules (Saxon-HE), invoice and credit note.
TEST_F(BelegAusgabePeer, XRechnungUblBestehtRegeln)
{
  const QString ref = QString::fromUtf8(KIV_EINVOICE_SHARED);
  if (QString(QString::fromUtf8(KIV_JAVA)).isEmpty() || !QFile::exists(QString::fromUtf8(KIV_SAXON_JAR)))
    GTEST_FAIL() << "java and Saxon-HE are test peers (scripts/install-deps)";
  QTemporaryDir dir;
  QDir().mkpath(dir.filePath(QStringLiteral("ein")));
  QDir().mkpath(dir.filePath(QStringLiteral("aus")));
  for (const char *typ : {"R", "G"}) {
    FDb->Exec(QStringLiteral("UPDATE belege SET document_type = ? WHERE id = 're1'"), {QLatin1String(typ)});
    const ajson e = Aufruf("Erzeugen", {S("ABelegId", QStringLiteral("re1")), S("AFormat", QStringLiteral("21"))});
    ASSERT_EQ(e["ok"], true) << e.dump();
    QFile f(dir.filePath(QStringLiteral("ein/%1.xml").arg(QLatin1String(typ))));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromBase64(QByteArray::fromStdString(e["daten"].get<std::string>())));
  }
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QString::fromUtf8(KIV_JAVA), {QStringLiteral("-cp"), QString::fromUtf8(KIV_SAXON_JAR), QStringLiteral("net.sf.saxon.Transform"),
                                      QStringLiteral("-s:") + dir.filePath(QStringLiteral("ein")),
                                      QStringLiteral("-xsl:") + ref + QStringLiteral("/ubl/xslt/EN16931-UBL-validation.xslt"),
                                      QStringLiteral("-o:") + dir.filePath(QStringLiteral("aus"))});
  ASSERT_TRUE(p.waitForFinished(600000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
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
  p.start(QStringLiteral("pdfdetach"), {QStringLiteral("-list"), datei});
  ASSERT_TRUE(p.waitForFinished(120000)) << "pdfdetach (poppler-utils) is a test peer";
  const QString liste = QString::fromUtf8(p.readAll());
  EXPECT_EQ(p.exitCode(), 0) << liste.toStdString();
  EXPECT_TRUE(liste.contains(QStringLiteral("1 embedded files")) && liste.contains(QStringLiteral("factur-x.xml"))) << liste.toStdString();
}

} // namespace
