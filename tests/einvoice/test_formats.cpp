// Format detection and dispatch: the root element alone decides, in a fixed order.
#include "einvoice/kivEInvoice.Formats.h"

#include <gtest/gtest.h>

using namespace kivEInvoice;

namespace {

// The caller owns the document and must keep it alive while detection or reading uses the raw
// pointer.
std::unique_ptr<TeiXmlDocument> FmtDoc(const QString &AXml) { return TeiXmlDocument::ParseString(AXml); }

// The namespace becomes the default one, so unprefixed elements in ABody inherit it. With an empty
// ANs no xmlns is written at all, and the root is in no namespace.
QString FmtRoot(const QString &AName, const QString &ANs, const QString &ABody = QString()) {
  return ANs.isEmpty() ? QStringLiteral("<%1>%2</%1>").arg(AName, ABody)
                       : QStringLiteral("<%1 xmlns=\"%2\">%3</%1>").arg(AName, ANs, ABody);
}

} // namespace

TEST(EInvoiceFormats, DetectionTable) {
  const QString Inv = "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2";
  const QString Cn = "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2";
  const QString Cbc = "urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2";
  // Declares its own cbc prefix, so the element is in the CommonBasicComponents namespace whatever
  // the root declares.
  const auto Custom = [&](const QString &AText) {
    return QStringLiteral("<cbc:CustomizationID xmlns:cbc=\"%1\">%2</cbc:CustomizationID>").arg(Cbc, AText);
  };
  // Code is an index into InvoiceFormatNames, with 0 for unknown. The root name Invoice is shared
  // by several formats, so there the namespace decides, and a matching cbc:CustomizationID turns 1
  // into 9. Finvoice and CrossIndustryDocument go by name alone. Letter case matters for Facturae
  // and the OIOUBL prefix but not for FatturaPA. In the "outside cbc" row the unprefixed element
  // inherits the Invoice-2 namespace and is therefore ignored.
  const struct {
    const char *Case;
    QString Xml;
    int Code;
  } Cases[] = {
      {"UBL invoice", FmtRoot("Invoice", Inv, Custom("urn:cen.eu:en16931:2017")), 1},
      {"UBL credit note", FmtRoot("CreditNote", Cn), 1},
      {"OIOUBL prefix", FmtRoot("Invoice", Inv, Custom("OIOUBL-2.02")), 9},
      {"OIOUBL lower case stays UBL", FmtRoot("Invoice", Inv, Custom("oioubl-2.02")), 1},
      {"CustomizationID outside cbc", FmtRoot("Invoice", Inv, "<CustomizationID>OIOUBL-2.1</CustomizationID>"), 1},
      {"UBL root in a foreign namespace", FmtRoot("Invoice", "urn:example:invoice"), 0},
      {"CreditNote in the Invoice-2 namespace", FmtRoot("CreditNote", Inv), 0},
      {"CII D16B", FmtRoot("CrossIndustryInvoice", "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100"), 2},
      {"CII root elsewhere", FmtRoot("CrossIndustryInvoice", "urn:example:cii"), 0},
      {"FatturaPA", FmtRoot("FatturaElettronica", "http://ivaservizi.agenziaentrate.gov.it/docs/xsd/fatture/v1.2"), 3},
      {"FatturaPA in capitals", FmtRoot("FatturaElettronica", "HTTP://IVASERVIZI.AGENZIAENTRATE.GOV.IT/DOCS/XSD/FATTURE/V1.2"), 3},
      {"Facturae", FmtRoot("Facturae", "http://www.facturae.gob.es/formato/Versiones/Facturaev3_2_2.xml"), 4},
      {"Facturae in capitals", FmtRoot("Facturae", "HTTP://WWW.FACTURAE.GOB.ES/formato/Versiones/Facturaev3_2_2.xml"), 0},
      {"ebInterface", FmtRoot("Invoice", "http://www.ebinterface.at/schema/6p1/"), 5},
      {"KSeF", FmtRoot("Faktura", "http://crd.gov.pl/wzor/2025/06/25/13775/"), 6},
      {"ISDOC", FmtRoot("Invoice", "http://isdoc.cz/namespace/2013"), 7},
      {"Invoice of another namespace", FmtRoot("Invoice", "http://example.org/invoice"), 0},
      {"Finvoice without namespace", FmtRoot("Finvoice", ""), 8},
      {"Finvoice in any namespace", FmtRoot("Finvoice", "urn:example"), 8},
      {"CrossIndustryDocument in any namespace", FmtRoot("CrossIndustryDocument", "urn:ferd:CrossIndustryDocument:invoice:1p0"), 10},
      {"Order", FmtRoot("Order", ""), 0},
  };
  for (const auto &C : Cases) {
    auto Doc = FmtDoc(C.Xml);
    EXPECT_EQ(DetectInvoiceFormat(Doc.get()), C.Code) << C.Case;
  }
  // A null pointer and a document without a root both count as unknown and raise nothing.
  EXPECT_EQ(DetectInvoiceFormat(nullptr), 0);
  TeiXmlDocument Empty;
  EXPECT_EQ(DetectInvoiceFormat(&Empty), 0);
}

TEST(EInvoiceFormats, NamesAndUnsupportedMessages) {
  // One name for each code from 0 to 10. The check has to stop the test, because index 10 is read
  // below.
  ASSERT_EQ(InvoiceFormatNames.size(), 11u);
  EXPECT_EQ(InvoiceFormatNames[0], "unbekannt");
  EXPECT_EQ(InvoiceFormatNames[3], "FatturaPA 1.2.2");
  EXPECT_EQ(InvoiceFormatNames[10], "ZUGFeRD 1.0 (CII D13B)");

  // The message gives the root name with its namespace in parentheses; they are empty here because
  // Order has none.
  auto Order = FmtDoc("<Order><ID>1</ID></Order>");
  try {
    ReadInvoice(Order.get());
    FAIL() << "Order was read";
  } catch (const EeiXmlError &E) {
    EXPECT_EQ(E.Message(), "Format wird nicht unterstützt: Order ()");
  }
  // The national formats reach their own readers: an ebInterface root is read, not refused.
  auto Eb = FmtDoc(FmtRoot("Invoice", "http://www.ebinterface.at/schema/6p1/"));
  EXPECT_EQ(DetectInvoiceFormat(Eb.get()), 5);
  // A root without content is enough for a result; the guideline ends in 6p1, the same version
  // mark as in the namespace.
  EXPECT_EQ(ReadInvoice(Eb.get())->Guideline, "ebinterface:6p1");
}
