// The UBL reader: the nine EN 16931 samples, the same invoices as the CII examples where the set
// has both, and small documents for the edges.
#include "EInvoiceDump.h"
#include "EInvoiceFixtures.h"

#include "einvoice/cii/kivEInvoice.Cii.h"
#include "einvoice/kivEInvoice.Formats.h"
#include "einvoice/kivEInvoice.Ubl.h"
#include "platform/rtl/DateUtils.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace kivEInvoice;
using namespace kivEInvoiceTest;

namespace {

// Wraps ABody in a root element that binds the default, cbc and cac namespaces, then reads it.
// ABody goes in as raw markup, so it must be well-formed and use those two prefixes. Any ARoot
// other than "Invoice" gets the CreditNote-2 namespace. The parsed document is destroyed on
// return, so the tests work on the model alone.
std::unique_ptr<TeiInvoice> UblRtRead(const QString &ABody, const QString &ARoot = "Invoice") {
  const QString Ns = ARoot == "Invoice" ? "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2"
                                        : "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2";
  // The three-argument arg() fills all places in one pass, so a "%1" inside ABody would stay as it
  // is. %1 stands twice, for the opening and the closing tag.
  const QString Xml = QStringLiteral("<%1 xmlns=\"%2\" xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\""
                                     " xmlns:cac=\"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2\">%3</%1>")
                          .arg(ARoot, Ns, ABody);
  auto Doc = TeiXmlDocument::ParseString(Xml);
  return ReadUblInvoice(Doc.get());
}

// The fields both formats carry, for comparing one invoice read from UBL and from CII.
QStringList UblRtCore(const TeiInvoice &I) {
  // The order matters: the first nine entries, Id to the buyer's country, are header fields, and
  // the sample test cuts its lists right there. A new header field moves that cut; totals, counts,
  // lines and VAT rows follow it.
  QStringList R{I.Id, I.TypeCode, QString::number(I.IssueDate), I.CurrencyCode, I.Seller.Name, I.Seller.VatId,
                I.Buyer.Name, I.Seller.Address.City, I.Buyer.Address.CountryCode, I.LineTotal.ToString(2),
                I.TaxExclusiveAmount.ToString(2), I.TaxTotal.ToString(2), I.TaxInclusiveAmount.ToString(2),
                I.PayableAmount.ToString(2), QString::number(I.Lines().Count()), QString::number(I.VatBreakdown.Count())};
  // Quantities are normalized first, so that the two files may write the same number differently.
  // Lines are compared in document order, not matched by Id.
  for (const auto &L : I.Lines()) R << L->Id + "|" + L->NetAmount.ToString(2) + "|" + L->Quantity.Normalized().ToString();
  for (const auto &V : I.VatBreakdown) R << V->Category + "|" + V->TaxAmount.ToString(2);
  return R;
}

} // namespace

// Two passes: the first sends each UBL sample through format detection and the general
// ReadInvoice, the second calls the UBL and CII readers directly and compares what they give for
// the same invoice.
TEST(EInvoiceUblReader, SamplesReadAndMatchTheirCiiTwins) {
  const QString Dir = ReferenceDir() + "/ubl/examples";
  const QStringList Files = QDir(Dir).entryList({"*.xml"}, QDir::Files, QDir::Name);
  // Fixed count, so that a missing or incomplete sample folder fails here instead of letting the
  // loop pass with nothing checked.
  ASSERT_EQ(Files.size(), 9);
  for (const QString &F : Files) {
    SCOPED_TRACE(F.toStdString());
    auto Doc = TeiXmlDocument::LoadFromFile(Dir + "/" + F);
    ASSERT_EQ(DetectInvoiceFormat(Doc.get()), 1);
    auto Inv = ReadInvoice(Doc.get());
    EXPECT_FALSE(Inv->Id.isEmpty());
    EXPECT_GT(Inv->Lines().Count(), 0);
    EXPECT_TRUE(Inv->PayableAmount.HasValue());
    // The file name is the expectation: a sample with "creditnote" in its name has to be read as a
    // credit note, and one without it must not be.
    EXPECT_EQ(Inv->Kind() == TeiInvoiceKind::ikCreditNote, F.contains("creditnote"));
  }
  // The published pairs differ in content in two places: example 2's first line has quantity 2 in
  // UBL and 1 in CII, and example 3's UBL file bills a second line at another rate. Those two
  // compare their header only.
  for (int N = 1; N <= 5; ++N) {
    SCOPED_TRACE(N);
    auto U = TeiXmlDocument::LoadFromFile(Dir + QStringLiteral("/ubl-tc434-example%1.xml").arg(N));
    auto C = TeiXmlDocument::LoadFromFile(ReferenceDir() + QStringLiteral("/examples/CII_example%1.xml").arg(N));
    // The readers return temporaries that are gone after this statement; the string lists keep
    // copies of what is compared.
    QStringList A = UblRtCore(*ReadUblInvoice(U.get())), B = UblRtCore(*ReadCiiInvoice(C.get()));
    if (N == 2 || N == 3) {
      // Keeps entries 0 to 8, ending with the buyer's country code. Entry 9 is the line total, the
      // first value that a different quantity or an extra line would change.
      A = A.mid(0, 9);
      B = B.mid(0, 9);
    }
    // Joined by line breaks, so that a failure shows which entry differs instead of two long
    // lists.
    EXPECT_EQ(A.join('\n').toStdString(), B.join('\n').toStdString());
  }
}

TEST(EInvoiceUblReader, RootsAndTypeCodes) {
  // Both documents carry both type code elements, and the root decides which one counts. Here 381
  // stands first and wins; in the invoice below 389 stands second and wins, so position plays no
  // part.
  auto Cn = UblRtRead("<cbc:ID>G1</cbc:ID><cbc:CreditNoteTypeCode>381</cbc:CreditNoteTypeCode>"
                      "<cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode>",
                      "CreditNote");
  EXPECT_EQ(Cn->TypeCode, "381");
  auto In = UblRtRead("<cbc:CreditNoteTypeCode>381</cbc:CreditNoteTypeCode><cbc:InvoiceTypeCode>389</cbc:InvoiceTypeCode>");
  EXPECT_EQ(In->TypeCode, "389");
  // The local name and the namespace are each valid for UBL but do not belong together, so the
  // root must be checked as a pair.
  auto Wrong = TeiXmlDocument::ParseString("<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2\"/>");
  EXPECT_FALSE(IsUblDocument(Wrong.get()));
  try {
    ReadUblInvoice(Wrong.get());
    // Reached only if the reader accepts the document; without it, a reader that no longer throws
    // would pass unnoticed.
    FAIL();
  } catch (const EeiXmlError &E) {
    EXPECT_EQ(E.Message(), "Kein UBL-Rechnungsdokument (Invoice/CreditNote)");
  }
}

TEST(EInvoiceUblReader, ReferencesPartiesAndPayment) {
  // Used twice: inside an invoice it must become an additional document, inside a credit note the
  // project reference.
  const QString Doc50 = "<cac:AdditionalDocumentReference><cbc:ID>P-50</cbc:ID><cbc:DocumentTypeCode>50</cbc:DocumentTypeCode>"
                        "</cac:AdditionalDocumentReference>";
  // Collects competing values in one document: a tax number before the VAT id, "sepa" in two
  // spellings on seller and buyer, two payment means with different due dates, and Base64 text
  // broken by a line feed and a space.
  const QString Body =
      "<cbc:ID>R1</cbc:ID><cac:OrderReference><cbc:ID>NA</cbc:ID><cbc:SalesOrderID>SO-1</cbc:SalesOrderID></cac:OrderReference>" +
      Doc50 +
      "<cac:AdditionalDocumentReference><cbc:ID>att</cbc:ID><cac:Attachment>"
      "<cbc:EmbeddedDocumentBinaryObject mimeCode=\"text/plain\" filename=\"h.txt\">SGFs\n bG8=</cbc:EmbeddedDocumentBinaryObject>"
      "</cac:Attachment></cac:AdditionalDocumentReference>"
      "<cac:AccountingSupplierParty><cac:Party><cac:PartyIdentification><cbc:ID schemeID=\"sepa\">DE98ZZZ09999999999</cbc:ID>"
      "</cac:PartyIdentification><cac:PartyTaxScheme><cbc:CompanyID>201/113</cbc:CompanyID><cac:TaxScheme><cbc:ID>FC</cbc:ID>"
      "</cac:TaxScheme></cac:PartyTaxScheme><cac:PartyTaxScheme><cbc:CompanyID>DE123</cbc:CompanyID><cac:TaxScheme><cbc:ID>VAT</cbc:ID>"
      "</cac:TaxScheme></cac:PartyTaxScheme></cac:Party></cac:AccountingSupplierParty>"
      "<cac:AccountingCustomerParty><cac:Party><cac:PartyIdentification><cbc:ID schemeID=\"SEPA\">B-SEPA</cbc:ID>"
      "</cac:PartyIdentification></cac:Party></cac:AccountingCustomerParty>"
      "<cac:PaymentMeans><cbc:PaymentMeansCode name=\"Überweisung\">58</cbc:PaymentMeansCode>"
      "<cbc:PaymentDueDate>2024-05-01</cbc:PaymentDueDate><cbc:PaymentID>V-1</cbc:PaymentID>"
      "<cac:PayeeFinancialAccount><cbc:ID>DE02120300000000202051</cbc:ID><cac:FinancialInstitutionBranch><cbc:ID>BYLADEM1001</cbc:ID>"
      "</cac:FinancialInstitutionBranch></cac:PayeeFinancialAccount></cac:PaymentMeans>"
      "<cac:PaymentMeans><cbc:PaymentDueDate>2024-06-01</cbc:PaymentDueDate></cac:PaymentMeans>"
      "<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>";
  auto I = UblRtRead(Body + "<cbc:TaxCurrencyCode>SEK</cbc:TaxCurrencyCode>"
                            "<cac:TaxTotal><cbc:TaxAmount currencyID=\"EUR\">19.00</cbc:TaxAmount><cac:TaxSubtotal>"
                            "<cbc:TaxableAmount currencyID=\"EUR\">100</cbc:TaxableAmount><cbc:TaxAmount currencyID=\"EUR\">19.00</cbc:TaxAmount>"
                            "<cac:TaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>19</cbc:Percent></cac:TaxCategory></cac:TaxSubtotal></cac:TaxTotal>"
                            "<cac:TaxTotal><cbc:TaxAmount currencyID=\"SEK\">210.50</cbc:TaxAmount></cac:TaxTotal>");
  // "NA" is a placeholder for a missing order number and is read as empty, while the sales order
  // in the same element is kept.
  EXPECT_EQ(I->PurchaseOrderReference, "");
  EXPECT_EQ(I->SalesOrderReference, "SO-1");
  ASSERT_EQ(I->AdditionalDocuments.Count(), 2);
  EXPECT_EQ(I->AdditionalDocuments[0]->TypeCode, "50"); // in an invoice, 50 is a document
  // The white space is skipped when decoding: "SGFs" gives "Hal" and "bG8=" gives "lo".
  EXPECT_EQ(I->AdditionalDocuments[1]->Content, "Hallo");
  // The seller's SEPA id moves to the payment data and does not stay among the identifiers, which
  // the next check confirms. The scheme is written in lower case here, so its case must not
  // matter.
  EXPECT_EQ(I->Payment.CreditorId, "DE98ZZZ09999999999");
  EXPECT_TRUE(I->Seller.Identifiers.empty());
  ASSERT_EQ(I->Buyer.Identifiers.size(), 1u); // without the invoice, a SEPA id is an identifier
  EXPECT_EQ(I->Buyer.Identifiers[0].Value, "B-SEPA");
  // Both registrations are told apart by their tax scheme, FC or VAT, not by their order.
  EXPECT_EQ(I->Seller.TaxRegistrationId, "201/113");
  EXPECT_EQ(I->Seller.VatId, "DE123");
  EXPECT_EQ(I->DueDate, EncodeDate(2024, 5, 1)); // the first due date wins
  EXPECT_EQ(I->Payment.MeansText, "Überweisung");
  EXPECT_EQ(I->Payment.RemittanceInfo, "V-1");
  // The second payment means has only a due date and no account, so it must not add an empty
  // transfer.
  ASSERT_EQ(I->Payment.CreditTransfers.size(), 1u);
  EXPECT_EQ(I->Payment.CreditTransfers[0].ServiceProviderId, "BYLADEM1001");
  EXPECT_EQ(I->TaxTotal.ToString(2), "19.00");
  // The two tax totals are assigned by currency: EUR is the document currency, SEK the tax
  // currency. The SEK total has no subtotal and so adds no row to the breakdown.
  EXPECT_EQ(I->TaxTotalInTaxCurrency.ToString(2), "210.50");
  EXPECT_EQ(I->VatBreakdown.Count(), 1);

  auto Due = UblRtRead("<cbc:DueDate>2024-04-01</cbc:DueDate><cac:PaymentMeans><cbc:PaymentDueDate>2024-05-01</cbc:PaymentDueDate>"
                       "</cac:PaymentMeans>");
  // The invoice's own due date takes precedence over the one in the payment means.
  EXPECT_EQ(Due->DueDate, EncodeDate(2024, 4, 1));
  auto Credit = UblRtRead(Doc50, "CreditNote");
  EXPECT_EQ(Credit->ProjectReference, "P-50");
  EXPECT_EQ(Credit->AdditionalDocuments.Count(), 0);
}

TEST(EInvoiceUblReader, LinesAndSubLines) {
  const QString Sub3 = "<cac:SubInvoiceLine><cbc:ID>1.1.1</cbc:ID></cac:SubInvoiceLine>";
  const QString Sub2 = "<cac:SubInvoiceLine><cbc:ID>1.1</cbc:ID>" + Sub3 + "</cac:SubInvoiceLine>";
  // An invoice root holding a credit note line as well: both kinds are read whatever the root, and
  // CreditedQuantity supplies quantity and unit.
  auto I = UblRtRead("<cac:CreditNoteLine><cbc:ID>C1</cbc:ID><cbc:CreditedQuantity unitCode=\"H87\">2</cbc:CreditedQuantity>"
                     "</cac:CreditNoteLine><cac:InvoiceLine><cbc:ID>1</cbc:ID>" + Sub2 + "</cac:InvoiceLine>");
  ASSERT_EQ(I->Lines().Count(), 2);
  EXPECT_EQ(I->Lines()[0]->Id, "1"); // invoice lines first, whatever the order
  EXPECT_EQ(I->Lines()[1]->Id, "C1");
  EXPECT_EQ(I->Lines()[1]->UnitCode, "H87");
  ASSERT_EQ(I->Lines()[0]->SubLines.Count(), 1);
  ASSERT_EQ(I->Lines()[0]->SubLines[0]->SubLines.Count(), 1);
  EXPECT_EQ(I->Lines()[0]->SubLines[0]->SubLines[0]->Id, "1.1.1");

  // 40 nested sub-lines: the tree stops at 32 levels, the rest become top-level lines.
  QString Deep;
  for (int K = 40; K >= 1; --K) Deep = "<cac:SubInvoiceLine><cbc:ID>" + QString::number(K) + "</cbc:ID>" + Deep + "</cac:SubInvoiceLine>";
  auto D = UblRtRead("<cac:InvoiceLine><cbc:ID>0</cbc:ID>" + Deep + "</cac:InvoiceLine>");
  int MaxDepth = 0, Total = 0;
  std::vector<std::pair<const TeiInvoiceLine *, int>> Stack;
  for (const auto &L : D->Lines()) Stack.push_back({L.get(), 1});
  while (!Stack.empty()) {
    // The pair is copied, so L and Depth stay valid after pop_back and while further entries are
    // pushed.
    auto [L, Depth] = Stack.back();
    Stack.pop_back();
    ++Total;
    MaxDepth = std::max(MaxDepth, Depth);
    for (const auto &S : L->SubLines) Stack.push_back({S.get(), Depth + 1});
  }
  EXPECT_EQ(MaxDepth, 32);
  EXPECT_EQ(Total, 41);
  EXPECT_EQ(D->Lines().Count(), 2);
}

TEST(EInvoiceUblReader, NoteForms) {
  // Each case gives the note, then the subject code and text expected from it. Codes of one and
  // three characters are split off, four are too many. A note that does not fit comes back
  // unchanged, with its # signs and an empty subject.
  const struct {
    const char *Note, *Subject, *Text;
  } Cases[] = {{"#AAI#Lieferung frei Haus", "AAI", "Lieferung frei Haus"},
               {"#A#xy", "A", "xy"},
               {"#A#x", "", "#A#x"}, // four characters: too short
               {"#AAIText ohne zweites", "", "#AAIText ohne zweites"},
               {"#AA#", "", "#AA#"},
               {"#ABCD#zu lang", "", "#ABCD#zu lang"},
               {"Einfacher Text", "", "Einfacher Text"}};
  for (const auto &C : Cases) {
    QString Subject;
    EXPECT_EQ(SplitNoteSubject(QString::fromUtf8(C.Note), Subject), QString::fromUtf8(C.Text)) << C.Note;
    EXPECT_EQ(Subject, QString::fromUtf8(C.Subject)) << C.Note;
  }
}
