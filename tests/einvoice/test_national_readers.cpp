// The national readers (Finvoice, OIOUBL, ...): the public samples through ReadInvoice, and small
// hand-written documents for the edge cases of each format.
#include "EInvoiceDump.h"
#include "EInvoiceFixtures.h"

#include "einvoice/kivEInvoice.Formats.h"
#include "einvoice/kivEInvoice.Ubl.h"
#include "einvoice/readers/kivEInvoice.EbInterface.h"
#include "einvoice/readers/kivEInvoice.Facturae.h"
#include "einvoice/readers/kivEInvoice.Finvoice.h"
#include "einvoice/readers/kivEInvoice.Isdoc.h"
#include "einvoice/readers/kivEInvoice.KSeF.h"
#include "einvoice/readers/kivEInvoice.Oioubl.h"
#include "einvoice/readers/kivEInvoice.Zugferd1.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kivEInvoice;
using namespace kivEInvoiceTest;

namespace {

// Returns full paths sorted by name. A missing folder gives an empty list without an error, so the
// callers assert the expected count before they loop over the files or take the first match.
QStringList NatFiles(const QString &AFormat, const QStringList &APatterns = {"*.xml"}) {
  const QString Dir = ReferenceDir() + "/national/" + AFormat;
  QStringList R;
  for (const QString &F : QDir(Dir).entryList(APatterns, QDir::Files, QDir::Name)) R << Dir + "/" + F;
  return R;
}

// Calls the given reader directly and so bypasses format detection; the dispatch tests cover that
// part. The parsed document is destroyed on return, so the invoice must hold its own copy of
// everything it keeps.
std::unique_ptr<TeiInvoice> NatParse(const QString &AXml, std::unique_ptr<TeiInvoice> (*AReader)(const TeiXmlDocument *)) {
  auto Doc = TeiXmlDocument::ParseString(AXml);
  return AReader(Doc.get());
}

// Dates are compared as yyyymmdd text. A date that was not set comes out as an empty string, which
// the cases with unreadable dates rely on.
QString NatDate(double ADate) { return DateToYyyymmdd(ADate); }

// ---- Finvoice ----

std::unique_ptr<TeiInvoice> FinRead(const QString &ABody, const QString &ARootAttrs = " Version=\"3.0\"") {
  // The root has no namespace, since this reader looks for unqualified elements. ARootAttrs is
  // placed directly after the element name and must begin with a space unless it is empty.
  return NatParse("<Finvoice" + ARootAttrs + ">" + ABody + "</Finvoice>", ReadFinvoiceInvoice);
}

} // namespace

TEST(EInvoiceFinvoice, SamplesReadThroughDispatch) {
  const QStringList Files = NatFiles("finvoice");
  // The exact count makes a lost or added sample visible, and it guards the calls to first()
  // further down, which need a non-empty list.
  ASSERT_EQ(Files.size(), 4);
  for (const QString &F : Files) {
    SCOPED_TRACE(F.toStdString());
    auto Doc = TeiXmlDocument::LoadFromFile(F);
    // Detection is asserted apart from reading, so a failure shows which of the two steps went
    // wrong. Finvoice has code 8.
    ASSERT_EQ(DetectInvoiceFormat(Doc.get()), 8);
    auto I = ReadInvoice(Doc.get());
    EXPECT_FALSE(I->Id.isEmpty());
    EXPECT_GT(I->Lines().Count(), 0);
    EXPECT_TRUE(I->TaxInclusiveAmount.HasValue());
    EXPECT_TRUE(I->PayableAmount.HasValue());
  }
  // The filter looks for a substring; the leading slash keeps it from matching a longer file name
  // that merely ends in "invoice.xml".
  auto Inv = ReadInvoice(TeiXmlDocument::LoadFromFile(Files.filter("/invoice.xml").first()).get());
  EXPECT_EQ(Inv->Guideline, "finvoice:3.0");
  EXPECT_EQ(Inv->Id, "2026-1001");
  EXPECT_EQ(Inv->TaxInclusiveAmount.ToString(2), "1088.36");
  EXPECT_EQ(Inv->Seller.Name, QString::fromUtf8("Myyjä Oy"));
  EXPECT_EQ(Inv->Seller.LegalRegistration.Value, "2345678-0");
  EXPECT_EQ(Inv->Seller.Address.City, "Helsinki");
  auto Credit = ReadInvoice(TeiXmlDocument::LoadFromFile(Files.filter("/credit-note.xml").first()).get());
  EXPECT_EQ(Credit->Kind(), TeiInvoiceKind::ikCreditNote);
  // The credit note keeps the negative sign its file states; the reader does not turn the amount
  // positive on account of the document kind.
  EXPECT_EQ(Credit->TaxInclusiveAmount.ToString(2), "-56.75");
}

TEST(EInvoiceFinvoice, RootVersionAndTypeCodes) {
  EXPECT_EQ(FinRead("")->Guideline, "finvoice:3.0");
  // Without a Version attribute the guideline is just the prefix with nothing after the colon, so
  // the format can still be recognised from it.
  EXPECT_EQ(FinRead("", "")->Guideline, "finvoice:");
  auto Wrong = TeiXmlDocument::ParseString("<Invoice/>");
  try {
    ReadFinvoiceInvoice(Wrong.get());
    FAIL();
  } catch (const EeiXmlError &E) {
    EXPECT_EQ(E.Message(), "Keine Finvoice-Datei");
  }
  // Finvoice's own code INV02 means 381 and INV01 means 380. A code in InvoiceTypeCodeUN wins over
  // both: INV02 together with 383 gives 383. With neither present the type is 380.
  const struct {
    const char *Details, *Code;
  } Cases[] = {{"<InvoiceTypeCode>INV02</InvoiceTypeCode>", "381"},
               {"<InvoiceTypeCode>INV01</InvoiceTypeCode>", "380"},
               {"<InvoiceTypeCode>INV02</InvoiceTypeCode><InvoiceTypeCodeUN>383</InvoiceTypeCodeUN>", "383"},
               {"", "380"}};
  for (const auto &C : Cases) {
    auto I = FinRead(QStringLiteral("<InvoiceDetails>%1</InvoiceDetails>").arg(QLatin1String(C.Details)));
    EXPECT_EQ(I->TypeCode, C.Code) << C.Details;
  }
  EXPECT_EQ(FinRead("<InvoiceDetails><InvoiceTypeCode>INV02</InvoiceTypeCode></InvoiceDetails>")->Kind(),
            TeiInvoiceKind::ikCreditNote);
}

TEST(EInvoiceFinvoice, NamespacedRootIsDetectedButReadsEmpty) {
  // Only unqualified elements are read: a Finvoice in a namespace is recognised, and its content
  // stays unseen. Kept so, and known by this test.
  auto Doc = TeiXmlDocument::ParseString("<Finvoice xmlns=\"http://example.org/fi\" Version=\"3.0\"><InvoiceDetails>"
                                         "<InvoiceNumber>7</InvoiceNumber></InvoiceDetails></Finvoice>");
  // Detection accepts the root in spite of its namespace. The guideline below still has its
  // version because an attribute without a prefix belongs to no namespace, even where a default
  // namespace is declared.
  ASSERT_EQ(DetectInvoiceFormat(Doc.get()), 8);
  auto I = ReadInvoice(Doc.get());
  EXPECT_EQ(I->Guideline, "finvoice:3.0");
  EXPECT_TRUE(I->Id.isEmpty());
}

TEST(EInvoiceFinvoice, AmountsAndDates) {
  // Comma and point both serve as decimal sign, and outer spaces are trimmed. Thousands separators
  // are not understood: "1 000,00" and "1.000,00" give no amount at all, which is better than
  // reading the second one as 1.
  const struct {
    const char *Text, *Expected;
  } Amounts[] = {{"100,00", "100"}, {" 1234,50 ", "1234.5"}, {"1 000,00", ""}, {"1.000,00", ""}, {"12.5", "12.5"}, {"", ""}};
  for (const auto &A : Amounts) {
    auto I = FinRead(QStringLiteral("<InvoiceDetails><InvoiceTotalVatIncludedAmount>%1</InvoiceTotalVatIncludedAmount>"
                                    "</InvoiceDetails>")
                         .arg(QLatin1String(A.Text)));
    // An empty expectation means that the amount must be absent; a zero would not pass.
    if (*A.Expected)
      EXPECT_EQ(I->TaxInclusiveAmount.ToString(0), A.Expected) << A.Text;
    else
      EXPECT_TRUE(I->TaxInclusiveAmount.IsEmpty()) << A.Text;
  }
  // The compact and the ISO form are read. The day-first form is not, and 30 February gives no
  // date instead of rolling over into March.
  const struct {
    const char *Text, *Expected;
  } Dates[] = {{"20260901", "20260901"}, {"2026-09-01", "20260901"}, {"01.09.2026", ""}, {"2026-02-30", ""}};
  for (const auto &D : Dates) {
    auto I = FinRead(QStringLiteral("<InvoiceDetails><InvoiceDate>%1</InvoiceDate></InvoiceDetails>").arg(QLatin1String(D.Text)));
    EXPECT_EQ(NatDate(I->IssueDate), D.Expected) << D.Text;
  }
}

TEST(EInvoiceFinvoice, AccountsEpiAndMeans) {
  // The placeholder stands where a payment means code may follow, so the same block serves with
  // and without one.
  const QString Epi = "<EpiDetails><EpiPartyDetails><EpiBfiPartyDetails><EpiBfiIdentifier>NDEAFIHH</EpiBfiIdentifier>"
                      "</EpiBfiPartyDetails><EpiBeneficiaryPartyDetails><EpiAccountID>FI1111</EpiAccountID>"
                      "</EpiBeneficiaryPartyDetails></EpiPartyDetails><EpiPaymentInstructionDetails>"
                      "<EpiRemittanceInfoIdentifier>RF18</EpiRemittanceInfoIdentifier><EpiInstructedAmount>10,50"
                      "</EpiInstructedAmount><EpiDateOptionDate>20261001</EpiDateOptionDate>%1"
                      "</EpiPaymentInstructionDetails></EpiDetails>";
  const QString Accounts = "<SellerInformationDetails><SellerAccountDetails><SellerAccountID>FI2222</SellerAccountID>"
                           "<SellerBic>OKOYFIHH</SellerBic></SellerAccountDetails><SellerAccountDetails><SellerAccountID>"
                           "FI3333</SellerAccountID></SellerAccountDetails></SellerInformationDetails>";
  auto Two = FinRead(Accounts + Epi.arg(""));
  // Both sources name accounts here. The two seller accounts are used and the EPI beneficiary
  // account FI1111 is left out, so the result is two transfers and not three.
  ASSERT_EQ(Two->Payment.CreditTransfers.size(), 2u);
  EXPECT_EQ(Two->Payment.CreditTransfers[0].AccountId, "FI2222");
  EXPECT_EQ(Two->Payment.CreditTransfers[0].ServiceProviderId, "OKOYFIHH");
  // No means code is stated, but an account is present, so 58 is filled in. The amount due,
  // reference and due date come from the EPI instruction even though its account was not used.
  EXPECT_EQ(Two->Payment.MeansCode, "58");
  EXPECT_EQ(Two->PayableAmount.ToString(2), "10.50");
  EXPECT_EQ(Two->Payment.RemittanceInfo, "RF18");
  EXPECT_EQ(NatDate(Two->DueDate), "20261001");

  // Without seller accounts the EPI beneficiary account is the fallback, paired with the bank
  // identifier from the EPI bank party. The stated means code 30 replaces the default of 58.
  auto Beneficiary = FinRead(Epi.arg("<EpiPaymentMeansCode>30</EpiPaymentMeansCode>"));
  ASSERT_EQ(Beneficiary->Payment.CreditTransfers.size(), 1u);
  EXPECT_EQ(Beneficiary->Payment.CreditTransfers[0].AccountId, "FI1111");
  EXPECT_EQ(Beneficiary->Payment.CreditTransfers[0].ServiceProviderId, "NDEAFIHH");
  EXPECT_EQ(Beneficiary->Payment.MeansCode, "30");

  // With no account from either source there is nothing to transfer to, so no means code is filled
  // in.
  auto Neither = FinRead("<EpiDetails><EpiPaymentInstructionDetails/></EpiDetails>");
  EXPECT_TRUE(Neither->Payment.CreditTransfers.empty());
  EXPECT_TRUE(Neither->Payment.MeansCode.isEmpty());

  // A due date from the payment terms stays.
  auto Due = FinRead("<InvoiceDetails><PaymentTermsDetails><InvoiceDueDate>20261115</InvoiceDueDate></PaymentTermsDetails>"
                     "</InvoiceDetails>" + Epi.arg(""));
  EXPECT_EQ(NatDate(Due->DueDate), "20261115");
}

TEST(EInvoiceFinvoice, RowsAndDocumentAllowances) {
  auto I = FinRead("<InvoiceDetails><ChargeDetails><ReasonText>Freight</ReasonText><Amount>5,00</Amount></ChargeDetails>"
                   "<DiscountDetails><FreeText>Early</FreeText><Amount>2,00</Amount></DiscountDetails>"
                   "<ChargeDetails><ReasonText>Pack</ReasonText></ChargeDetails></InvoiceDetails>"
                   "<InvoiceRow><ArticleName>A</ArticleName><InvoicedQuantity QuantityUnitCodeUN=\"KGM\">2,5</InvoicedQuantity>"
                   "<RowDiscountPercent>10</RowDiscountPercent><RowDiscountAmount></RowDiscountAmount>"
                   "<RowVatExcludedAmount>25,00</RowVatExcludedAmount></InvoiceRow>"
                   "<InvoiceRow><EanCode>4000001</EanCode><RowDiscountAmount>1,00</RowDiscountAmount>"
                   "<RowChargeDetails><Amount>3</Amount></RowChargeDetails></InvoiceRow>");
  // Document discounts are listed before charges although the XML here starts with a charge.
  // Within the charges the source order holds, and the one without an amount ("Pack") is kept.
  ASSERT_EQ(I->AllowanceCharges.Count(), 3);
  EXPECT_FALSE(I->AllowanceCharges[0]->IsCharge);
  EXPECT_EQ(I->AllowanceCharges[0]->Reason, "Early");
  EXPECT_TRUE(I->AllowanceCharges[1]->IsCharge);
  EXPECT_EQ(I->AllowanceCharges[1]->Reason, "Freight");
  EXPECT_EQ(I->AllowanceCharges[2]->Reason, "Pack");
  ASSERT_EQ(I->Lines().Count(), 2);
  const TeiInvoiceLine *A = I->Lines()[0], *B = I->Lines()[1];
  // The rows state no number of their own, so their ids are their positions counted from 1.
  EXPECT_EQ(A->Id, "1");
  EXPECT_EQ(B->Id, "2");
  EXPECT_EQ(A->Quantity.ToString(0), "2.5");
  EXPECT_EQ(A->UnitCode, "KGM");
  EXPECT_EQ(A->AllowanceCharges.Count(), 0); // an empty RowDiscountAmount gives no allowance
  EXPECT_EQ(A->NetAmount.ToString(2), "25.00");
  // An EanCode becomes the standard item identifier under scheme 0160.
  EXPECT_EQ(B->StandardItemId.Scheme, "0160");
  // The row discount and the nested RowChargeDetails both end up in the line's single list, with
  // IsCharge telling them apart.
  ASSERT_EQ(B->AllowanceCharges.Count(), 2);
  EXPECT_FALSE(B->AllowanceCharges[0]->IsCharge);
  EXPECT_TRUE(B->AllowanceCharges[1]->IsCharge);
  // A row without InvoicedQuantity keeps an absent quantity; no 1 is assumed, unlike in the ISDOC
  // reader.
  EXPECT_TRUE(B->Quantity.IsEmpty());
}

// ---- OIOUBL ----

namespace {

// The customisation id is fixed, since it marks the document as OIOUBL. The profile element is a
// parameter of its own so that a test can leave it out by passing an empty string. ABody follows
// the ID, so its elements must come in an order the reader accepts.
std::unique_ptr<TeiInvoice> OioRead(const QString &ABody, const QString &AProfile = "<cbc:ProfileID>Procurement-BilSim-1.0</cbc:ProfileID>") {
  return NatParse("<Invoice xmlns=\"" + UblNs::Invoice + "\" xmlns:cbc=\"" + UblNs::Cbc +
                      "\" xmlns:cac=\"" + UblNs::Cac + "\"><cbc:CustomizationID>OIOUBL-2.01</cbc:CustomizationID>" +
                      AProfile + "<cbc:ID>1</cbc:ID>" + ABody + "</Invoice>",
                  ReadOioublInvoice);
}

} // namespace

TEST(EInvoiceOioubl, SamplesReadThroughDispatch) {
  const QStringList Files = NatFiles("oioubl");
  ASSERT_EQ(Files.size(), 6);
  for (const QString &F : Files) {
    SCOPED_TRACE(F.toStdString());
    auto Doc = TeiXmlDocument::LoadFromFile(F);
    ASSERT_EQ(DetectInvoiceFormat(Doc.get()), 9);
    auto I = ReadInvoice(Doc.get());
    EXPECT_FALSE(I->Id.isEmpty());
    EXPECT_GT(I->Lines().Count(), 0);
    // The profile has no field of its own in the model and is kept in the extensions under this
    // key.
    EXPECT_TRUE(I->Extensions.contains("DK.Profile"));
    EXPECT_TRUE(I->TaxExclusiveAmount.HasValue());
    for (const auto &V : I->VatBreakdown) {
      // OIOUBL names its tax categories in words. None of the two words checked may remain in a
      // breakdown entry, because the model uses the short codes S and Z.
      EXPECT_NE(V->Category, "StandardRated");
      EXPECT_NE(V->Category, "ZeroRated");
    }
  }
}

TEST(EInvoiceOioubl, SchemesToEas) {
  // Known schemes become numeric codes. For DK:CVR a leading DK is cut from the value in either
  // case, giving 12345678, but the scheme name itself must match exactly: "dk:cvr" passes through
  // unchanged. DE and FI VAT numbers get a code, while DK, FR and SE ones lose their scheme and
  // keep their value. An unknown word such as ZZZ is dropped as scheme, too.
  const struct {
    const char *Scheme, *Value, *NewScheme, *NewValue;
  } Cases[] = {{"GLN", "5790000000001", "0088", "5790000000001"},
               {"DK:CVR", "DK12345678", "0184", "12345678"},
               {"DK:CVR", "dk12345678", "0184", "12345678"},
               {"dk:cvr", "DK12345678", "dk:cvr", "DK12345678"},
               {"DK:SE", "1", "0198", "1"},
               {"DK:P", "1", "0096", "1"},
               {"DUNS", "1", "0060", "1"},
               {"DE:VAT", "DE1", "9930", "DE1"},
               {"FI:VAT", "FI1", "0213", "FI1"},
               {"DK:VAT", "DK1", "", "DK1"},
               {"FR:VAT", "FR1", "", "FR1"},
               {"SE:VAT", "SE1", "", "SE1"},
               {"DEU:VAT", "DE1", "DEU:VAT", "DE1"},
               {"ZZZ", "x", "", "x"},
               {"", "x", "", "x"}};
  for (const auto &C : Cases) {
    const TeiId R = NormaliseOioublId(TeiId::Create(C.Value, C.Scheme));
    EXPECT_EQ(R.Scheme, C.NewScheme) << C.Scheme;
    EXPECT_EQ(R.Value, C.NewValue) << C.Scheme;
  }
  EXPECT_EQ(OioublTaxCategory("StandardRated"), "S");
  EXPECT_EQ(OioublTaxCategory("ReverseCharge"), "AE");
  EXPECT_EQ(OioublTaxCategory("ZeroRated"), "Z");
  // A word that matches no known category is returned as it came; the comparison respects case.
  EXPECT_EQ(OioublTaxCategory("zerorated"), "zerorated");
}

TEST(EInvoiceOioubl, CategoriesPercentagesTotalsAndProfile) {
  // A VAT subtotal with two places to fill: %1 takes an optional Percent element and %2 the tax
  // amount. Its category always says ZeroRated, so the tests below can see when the rate overrules
  // that word.
  const QString Vat = "<cac:TaxSubtotal><cbc:TaxableAmount currencyID=\"DKK\">100</cbc:TaxableAmount><cbc:TaxAmount "
                      "currencyID=\"DKK\">%2</cbc:TaxAmount><cac:TaxCategory><cbc:ID>ZeroRated</cbc:ID>%1<cac:TaxScheme>"
                      "<cbc:ID>63</cbc:ID><cbc:Name>Moms</cbc:Name></cac:TaxScheme></cac:TaxCategory></cac:TaxSubtotal>";
  const QString Body =
      "<cac:AccountingSupplierParty><cac:Party><cbc:EndpointID schemeID=\"GLN\">5790000000001</cbc:EndpointID>"
      "<cac:PartyLegalEntity><cbc:RegistrationName>S</cbc:RegistrationName><cbc:CompanyID schemeID=\"DK:CVR\">DK12345678"
      "</cbc:CompanyID></cac:PartyLegalEntity><cac:PartyTaxScheme><cbc:CompanyID schemeID=\"DK:SE\">DK87654321</cbc:CompanyID>"
      "<cac:TaxScheme><cbc:ID>63</cbc:ID><cbc:Name>Moms</cbc:Name></cac:TaxScheme></cac:PartyTaxScheme></cac:Party>"
      "</cac:AccountingSupplierParty>"
      "<cac:AllowanceCharge><cbc:ChargeIndicator>false</cbc:ChargeIndicator><cbc:MultiplierFactorNumeric>0.1"
      "</cbc:MultiplierFactorNumeric><cbc:Amount currencyID=\"DKK\">50</cbc:Amount><cac:TaxCategory><cbc:ID>StandardRated"
      "</cbc:ID></cac:TaxCategory></cac:AllowanceCharge>"
      "<cac:TaxTotal><cbc:TaxAmount currencyID=\"DKK\">237.50</cbc:TaxAmount>" +
      Vat.arg("<cbc:Percent>25</cbc:Percent>", "25") + Vat.arg("<cbc:Percent>0</cbc:Percent>", "0") + Vat.arg("", "0") +
      "</cac:TaxTotal><cac:LegalMonetaryTotal><cbc:LineExtensionAmount currencyID=\"DKK\">1000</cbc:LineExtensionAmount>"
      "<cbc:TaxExclusiveAmount currencyID=\"DKK\">237.50</cbc:TaxExclusiveAmount><cbc:AllowanceTotalAmount currencyID=\"DKK\">"
      "50</cbc:AllowanceTotalAmount><cbc:PayableAmount currencyID=\"DKK\">1187.50</cbc:PayableAmount></cac:LegalMonetaryTotal>"
      "<cac:InvoiceLine><cbc:ID>1</cbc:ID><cbc:InvoicedQuantity unitCode=\"EA\">1</cbc:InvoicedQuantity>"
      "<cbc:LineExtensionAmount currencyID=\"DKK\">1000</cbc:LineExtensionAmount>"
      "<cac:AllowanceCharge><cbc:ChargeIndicator>false</cbc:ChargeIndicator><cbc:MultiplierFactorNumeric>0.1"
      "</cbc:MultiplierFactorNumeric><cbc:Amount currencyID=\"DKK\">10</cbc:Amount></cac:AllowanceCharge>"
      "<cac:Item><cbc:Name>X</cbc:Name><cac:ClassifiedTaxCategory><cbc:ID>StandardRated</cbc:ID><cbc:Percent>25</cbc:Percent>"
      "</cac:ClassifiedTaxCategory></cac:Item><cac:Price><cbc:PriceAmount currencyID=\"DKK\">1000</cbc:PriceAmount></cac:Price>"
      "<cac:SubInvoiceLine><cbc:ID>1.1</cbc:ID><cbc:LineExtensionAmount currencyID=\"DKK\">0</cbc:LineExtensionAmount>"
      "<cac:Item><cbc:Name>Y</cbc:Name><cac:ClassifiedTaxCategory><cbc:ID>StandardRated</cbc:ID></cac:ClassifiedTaxCategory>"
      "</cac:Item></cac:SubInvoiceLine></cac:InvoiceLine>";
  auto I = OioRead(Body);
  // The three subtotals differ in their rate alone. At 25 % the stated ZeroRated is overruled and
  // the entry becomes S; at 0 % and without a rate it stays Z.
  ASSERT_EQ(I->VatBreakdown.Count(), 3);
  EXPECT_EQ(I->VatBreakdown[0]->Category, "S");
  EXPECT_EQ(I->VatBreakdown[1]->Category, "Z");
  EXPECT_EQ(I->VatBreakdown[2]->Category, "Z");
  ASSERT_EQ(I->AllowanceCharges.Count(), 1);
  // At document level the factor 0.1 is turned into a percentage of 10. The line allowance further
  // down has the same factor and keeps 0.1, so the two levels are converted differently.
  EXPECT_EQ(I->AllowanceCharges[0]->Percentage.ToString(0), "10");
  EXPECT_EQ(I->AllowanceCharges[0]->VatCategory, "S");
  // The source puts 237.50 into TaxExclusiveAmount, the same figure as its tax total. The reader
  // works the net amount out instead: line total 1000 less allowance 50 gives 950.00.
  EXPECT_EQ(I->TaxExclusiveAmount.ToString(2), "950.00");
  EXPECT_EQ(I->Extensions.value("DK.Profile"), "Procurement-BilSim-1.0");
  EXPECT_EQ(I->Seller.ElectronicAddress.Scheme, "0088");
  EXPECT_EQ(I->Seller.LegalRegistration.Scheme, "0184");
  EXPECT_EQ(I->Seller.LegalRegistration.Value, "12345678");
  // The number of a tax scheme other than VAT becomes the VAT id.
  EXPECT_EQ(I->Seller.VatId, "DK87654321");
  EXPECT_TRUE(I->Seller.TaxRegistrationId.isEmpty());
  ASSERT_EQ(I->Lines().Count(), 1);
  const TeiInvoiceLine *L = I->Lines()[0];
  EXPECT_EQ(L->VatCategory, "S");
  ASSERT_EQ(L->AllowanceCharges.Count(), 1);
  EXPECT_EQ(L->AllowanceCharges[0]->Percentage.ToString(0), "0.1");
  ASSERT_EQ(L->SubLines.Count(), 1);
  // The category words are translated for top-level lines. A nested line keeps the word from the
  // source.
  EXPECT_EQ(L->SubLines[0]->VatCategory, "StandardRated");

  auto NoProfile = OioRead("", "");
  // The profile key is set even when the element is missing, with an empty value. Code that asks
  // whether the key exists therefore learns that the invoice came from OIOUBL, not that a profile
  // was stated.
  ASSERT_TRUE(NoProfile->Extensions.contains("DK.Profile"));
  EXPECT_TRUE(NoProfile->Extensions.value("DK.Profile").isEmpty());
  // Without any totals the net amount is worked out from nothing and comes out as 0, not as
  // absent.
  EXPECT_EQ(NoProfile->TaxExclusiveAmount.ToString(0), "0");
}

// What OIOUBL keeps elsewhere than EN 16931: a line's category in the line's TaxTotal (an item
// category wins), the party name only in PartyName, and a UBL 2.0 credit note without type code.
TEST(EInvoiceOioubl, LineCategoriesNamesAndCreditNoteType) {
  // A line-level tax total with the category word and the rate to fill in. The tests place it next
  // to an item that has no category, and next to one that has.
  const QString LineTax = "<cac:TaxTotal><cbc:TaxAmount currencyID=\"DKK\">25</cbc:TaxAmount><cac:TaxSubtotal><cac:TaxCategory>"
                          "<cbc:ID>%1</cbc:ID><cbc:Percent>%2</cbc:Percent></cac:TaxCategory></cac:TaxSubtotal></cac:TaxTotal>";
  auto I = OioRead("<cac:AccountingCustomerParty><cac:Party><cac:PartyName><cbc:Name>Den Lille Skole</cbc:Name></cac:PartyName>"
                   "</cac:Party></cac:AccountingCustomerParty>"
                   "<cac:InvoiceLine><cbc:ID>1</cbc:ID>" + LineTax.arg("StandardRated", "25") +
                   "<cac:Item><cbc:Name>A</cbc:Name></cac:Item></cac:InvoiceLine>"
                   "<cac:InvoiceLine><cbc:ID>2</cbc:ID>" + LineTax.arg("ZeroRated", "0") +
                   "<cac:Item><cbc:Name>B</cbc:Name><cac:ClassifiedTaxCategory><cbc:ID>ReverseCharge</cbc:ID>"
                   "</cac:ClassifiedTaxCategory></cac:Item></cac:InvoiceLine>");
  EXPECT_EQ(I->TypeCode, "380");
  EXPECT_EQ(I->Buyer.Name, "Den Lille Skole");
  // The party states just one name, in PartyName. It fills the trading name and, because no
  // registered name exists, the legal name as well.
  EXPECT_EQ(I->Buyer.TradingName, "Den Lille Skole");
  ASSERT_EQ(I->Lines().Count(), 2);
  EXPECT_EQ(I->Lines()[0]->VatCategory, "S");
  EXPECT_EQ(I->Lines()[0]->VatRate.ToString(0), "25");
  EXPECT_EQ(I->Lines()[1]->VatCategory, "AE");
  // Once the item category wins, the 0 % of the tax total is not borrowed: the rate stays absent
  // because the item states none.
  EXPECT_TRUE(I->Lines()[1]->VatRate.IsEmpty());

  // This sample is a credit note without a type code; 381 has to follow from the document itself.
  auto Credit = ReadInvoice(TeiXmlDocument::LoadFromFile(ReferenceDir() + "/national/oioubl/negative-rounding_real.xml").get());
  EXPECT_EQ(Credit->TypeCode, "381");
  EXPECT_EQ(Credit->Kind(), TeiInvoiceKind::ikCreditNote);
  for (const auto &L : Credit->Lines()) EXPECT_EQ(L->VatCategory, "S") << L->Id.toStdString();
}

// ---- Facturae ----

namespace {

// Only the root carries the namespace prefix; the elements inside are unqualified. AInvoice is
// placed inside the single Invoice element, so it holds the header, taxes, items and other parts
// of one invoice.
std::unique_ptr<TeiInvoice> FacRead(const QString &AParties, const QString &AInvoice) {
  return NatParse("<fe:Facturae xmlns:fe=\"http://www.facturae.gob.es/formato/Versiones/Facturaev3_2_2.xml\">"
                  "<FileHeader><Batch><InvoiceCurrencyCode>EUR</InvoiceCurrencyCode></Batch></FileHeader><Parties>" +
                      AParties + "</Parties><Invoices><Invoice>" + AInvoice + "</Invoice></Invoices></fe:Facturae>",
                  ReadFacturaeInvoice);
}

// The role names the enclosing element, SellerParty or BuyerParty, and appears in both its start
// and end tag. The address is passed as ready XML so that Spanish and overseas forms can share
// this helper.
QString FacParty(const char *ARole, const QString &ATaxNumber, const QString &AAddress) {
  return QStringLiteral("<%1><TaxIdentification><TaxIdentificationNumber>%2</TaxIdentificationNumber></TaxIdentification>"
                        "<LegalEntity><CorporateName>C</CorporateName>%3</LegalEntity></%1>")
      .arg(QLatin1String(ARole), ATaxNumber, AAddress);
}

// The town text is used for the province as well. This sets up the rule checked below, that a
// province equal to the city is dropped.
QString FacOverseas(const QString &ATown, const QString &ACountry) {
  return "<OverseasAddress><Address>1 rue</Address><PostCodeAndTown>" + ATown + "</PostCodeAndTown><Province>" + ATown +
         "</Province><CountryCode>" + ACountry + "</CountryCode></OverseasAddress>";
}

} // namespace

TEST(EInvoiceFacturae, CountryTableFromIsoCodes) {
  int Count = 0;
  const TeiCountryRow *T = CountryTable(Count);
  // The row count is pinned together with the first and last rows, so a row lost or added at
  // either end or in between is noticed.
  ASSERT_EQ(Count, 249);
  EXPECT_STREQ(T[0].Alpha2, "AD");
  EXPECT_STREQ(T[0].Alpha3, "AND");
  EXPECT_STREQ(T[0].Name, "Andorra");
  EXPECT_STREQ(T[1].Name, "United Arab Emirates");
  EXPECT_STREQ(T[Count - 1].Alpha3, "ZWE");
  EXPECT_STREQ(T[Count - 1].Name, "Zimbabwe");
  bool SpainSeen = false;
  for (int I = 0; I < Count; ++I) {
    // Each two-letter code must be greater than the one before it. That proves both the sort order
    // and that no code occurs twice.
    if (I > 0) EXPECT_LT(QString(T[I - 1].Alpha2), QString(T[I].Alpha2));
    if (QString(T[I].Alpha2) == "ES") SpainSeen = QString(T[I].Alpha3) == "ESP" && QString(T[I].Name) == "Spain";
  }
  EXPECT_TRUE(SpainSeen);
  // The lookup ignores case. An unknown code gives an empty string, which the address reader
  // passes on as "no country".
  EXPECT_EQ(CountryAlpha3ToAlpha2("fra"), "FR");
  EXPECT_EQ(CountryAlpha3ToAlpha2("XXX"), "");
}

TEST(EInvoiceFacturae, SamplesReadThroughDispatch) {
  const QStringList Files = NatFiles("facturae");
  ASSERT_EQ(Files.size(), 4);
  for (const QString &F : Files) {
    SCOPED_TRACE(F.toStdString());
    auto Doc = TeiXmlDocument::LoadFromFile(F);
    ASSERT_EQ(DetectInvoiceFormat(Doc.get()), 4);
    auto I = ReadInvoice(Doc.get());
    EXPECT_FALSE(I->Id.isEmpty());
    EXPECT_GT(I->Lines().Count(), 0);
    EXPECT_GT(I->VatBreakdown.Count(), 0);
    EXPECT_TRUE(I->TaxInclusiveAmount.HasValue());
    // The version in the guideline comes from the end of the namespace, Facturaev3_2_2, written
    // with points.
    EXPECT_EQ(I->Guideline, "facturae:3.2.2");
  }
  auto Credit = ReadInvoice(TeiXmlDocument::LoadFromFile(Files.filter("credit-note").first()).get());
  EXPECT_EQ(Credit->TypeCode, "381");
  EXPECT_EQ(Credit->TaxInclusiveAmount.ToString(2), "-5084.42");
  ASSERT_EQ(Credit->PrecedingInvoices.size(), 1u);
  // The root has the right local name in a foreign namespace. Both the check and the reader refuse
  // it, so the name by itself is not enough.
  auto Wrong = TeiXmlDocument::ParseString("<Facturae xmlns=\"http://example.org/facturae\"/>");
  EXPECT_FALSE(IsFacturae(Wrong.get()));
  EXPECT_THROW(ReadFacturaeInvoice(Wrong.get()), EeiXmlError);
}

TEST(EInvoiceFacturae, ClassesPartiesAndAddresses) {
  auto Oo = FacRead("", "<InvoiceHeader><InvoiceNumber>7</InvoiceNumber><InvoiceSeriesCode>A</InvoiceSeriesCode>"
                        "<InvoiceClass>OO</InvoiceClass></InvoiceHeader>");
  // The series code is put in front of the number without a separator: series A and number 7 give
  // A7. The corrected invoice below is joined the same way into B5.
  EXPECT_EQ(Oo->Id, "A7");
  EXPECT_EQ(Oo->TypeCode, "380");
  auto Or = FacRead("", "<InvoiceHeader><InvoiceNumber>8</InvoiceNumber><InvoiceClass>OR</InvoiceClass><Corrective>"
                        "<InvoiceNumber>5</InvoiceNumber><InvoiceSeriesCode>B</InvoiceSeriesCode><InvoiceIssueDate>2026-01-02"
                        "</InvoiceIssueDate></Corrective></InvoiceHeader>");
  // Invoice class OR makes the document a credit note, and its Corrective block becomes the
  // reference to the preceding invoice with number and date.
  EXPECT_EQ(Or->TypeCode, "381");
  ASSERT_EQ(Or->PrecedingInvoices.size(), 1u);
  EXPECT_EQ(Or->PrecedingInvoices[0].Id, "B5");
  EXPECT_EQ(NatDate(Or->PrecedingInvoices[0].IssueDate), "20260102");

  const QString Spain = "<AddressInSpain><Address>Calle 1</Address><PostCode>28001</PostCode><Town>Madrid</Town>"
                        "<Province>Madrid</Province><CountryCode>ESP</CountryCode></AddressInSpain>";
  auto Es = FacRead(FacParty("SellerParty", "B12345678", Spain) + FacParty("BuyerParty", "es99999999", Spain), "");
  // A Spanish tax number without a country prefix gets ES in front. The buyer's number already
  // starts with "es", which is recognised in lower case and left as written, so the prefix is not
  // doubled.
  EXPECT_EQ(Es->Seller.VatId, "ESB12345678");
  EXPECT_EQ(Es->Seller.Address.CountryCode, "ES");
  EXPECT_EQ(Es->Seller.Address.Subdivision, "Madrid");
  EXPECT_EQ(Es->Buyer.VatId, "es99999999");

  auto Fr = FacRead(FacParty("SellerParty", "FR123", FacOverseas("75001 Paris", "fra")) +
                        FacParty("BuyerParty", "X1", FacOverseas("Paris 75001", "QQQ")),
                    "");
  EXPECT_EQ(Fr->Seller.VatId, "FR123");
  // The overseas form has post code and town in one field. It is split when the first part is a
  // number: "75001 Paris" gives 75001 and Paris. "Paris 75001" does not fit and stays whole as the
  // city.
  EXPECT_EQ(Fr->Seller.Address.PostCode, "75001");
  EXPECT_EQ(Fr->Seller.Address.City, "Paris");
  EXPECT_EQ(Fr->Seller.Address.CountryCode, "FR");
  EXPECT_EQ(Fr->Buyer.Address.City, "Paris 75001");
  EXPECT_TRUE(Fr->Buyer.Address.PostCode.isEmpty());
  EXPECT_TRUE(Fr->Buyer.Address.Subdivision.isEmpty()); // equal to the city
  // QQQ is in no row of the country table, so the country stays empty instead of carrying a
  // three-letter code into a two-letter field.
  EXPECT_TRUE(Fr->Buyer.Address.CountryCode.isEmpty());
}

TEST(EInvoiceFacturae, LiteralsLinesAndAttachments) {
  // An output tax with the rate and the tax amount to fill in; the taxable amount is 100 in both
  // uses.
  const QString Tax = "<Tax><TaxTypeCode>01</TaxTypeCode><TaxRate>%1</TaxRate><TaxableBase><TotalAmount>100</TotalAmount>"
                      "</TaxableBase><TaxAmount><TotalAmount>%2</TotalAmount></TaxAmount></Tax>";
  auto I = FacRead("", "<TaxesOutputs>" + Tax.arg("21.00", "21") + Tax.arg("0.00", "0") +
                           "</TaxesOutputs><Items>"
                           "<InvoiceLine><SequenceNumber>10</SequenceNumber><ItemDescription>Name\nDesc</ItemDescription>"
                           "<Quantity>2</Quantity><UnitOfMeasure>03</UnitOfMeasure><GrossAmount>10.005</GrossAmount></InvoiceLine>"
                           "<InvoiceLine><ItemDescription>Name\nDesc 1\nDesc 2</ItemDescription></InvoiceLine>"
                           "<InvoiceLine><ItemDescription>Only</ItemDescription><TaxesOutputs><Tax><TaxRate>21</TaxRate>"
                           "</Tax></TaxesOutputs></InvoiceLine></Items>"
                           "<LegalLiterals><LegalReference>Exenta art. 20</LegalReference><LegalReference>L2</LegalReference>"
                           "<LegalReference>L3</LegalReference></LegalLiterals>"
                           "<AdditionalData><RelatedDocuments><Attachment><AttachmentFormat>PDF</AttachmentFormat>"
                           "<AttachmentDescription>Albaran</AttachmentDescription><AttachmentData>JVBERi0=</AttachmentData>"
                           "</Attachment><Attachment><AttachmentFormat>pdf</AttachmentFormat><AttachmentData>!!</AttachmentData>"
                           "</Attachment></RelatedDocuments></AdditionalData>");
  ASSERT_EQ(I->VatBreakdown.Count(), 2);
  // A rate above 0 gives S, a rate of 0 gives E. The exempt entry takes the first legal literal as
  // its reason, and the remaining literals, L2 and L3, become notes. The literal is thus used once
  // and does not appear again among the notes.
  EXPECT_EQ(I->VatBreakdown[0]->Category, "S");
  EXPECT_TRUE(I->VatBreakdown[0]->ExemptionReason.isEmpty());
  EXPECT_EQ(I->VatBreakdown[1]->Category, "E");
  EXPECT_EQ(I->VatBreakdown[1]->ExemptionReason, "Exenta art. 20");
  ASSERT_EQ(I->Notes.size(), 2u);
  EXPECT_EQ(I->Notes[0].Text, "L2");
  EXPECT_EQ(I->Notes[1].Text, "L3");
  ASSERT_EQ(I->Lines().Count(), 3);
  EXPECT_EQ(I->Lines()[0]->Id, "10");
  // The description is cut at its first line break: the first line is the item name and the rest
  // the description. Further breaks are kept, as in "Desc 1\nDesc 2", and a single line gives just
  // a name.
  EXPECT_EQ(I->Lines()[0]->ItemName, "Name");
  EXPECT_EQ(I->Lines()[0]->ItemDescription, "Desc");
  // Unit 03 is translated to KGM. The second line states no unit and gets C62.
  EXPECT_EQ(I->Lines()[0]->UnitCode, "KGM");
  // 10.005 comes out as 10.01, the half cent being rounded up.
  EXPECT_EQ(I->Lines()[0]->NetAmount.ToString(2), "10.01");
  // This line has no taxes of its own and reads as E. The third line states 21 % and reads as S.
  EXPECT_EQ(I->Lines()[0]->VatCategory, "E");
  EXPECT_EQ(I->Lines()[1]->ItemDescription, "Desc 1\nDesc 2");
  EXPECT_EQ(I->Lines()[1]->UnitCode, "C62");
  // Without a SequenceNumber the position counts, so the third line gets 3 even though the first
  // line calls itself 10.
  EXPECT_EQ(I->Lines()[2]->Id, "3");
  EXPECT_EQ(I->Lines()[2]->ItemName, "Only");
  EXPECT_EQ(I->Lines()[2]->VatCategory, "S");
  ASSERT_EQ(I->AdditionalDocuments.Count(), 2);
  // The format is compared with its case: "PDF" gives the general MIME type and "pdf" gives
  // application/pdf. The file name keeps the format as its extension in the spelling of the
  // source.
  EXPECT_EQ(I->AdditionalDocuments[0]->MimeCode, "application/octet-stream");
  EXPECT_EQ(I->AdditionalDocuments[0]->FileName, "anhang.PDF");
  EXPECT_EQ(I->AdditionalDocuments[0]->Content, QByteArray("%PDF-"));
  EXPECT_EQ(I->AdditionalDocuments[1]->MimeCode, "application/pdf");
  EXPECT_TRUE(I->AdditionalDocuments[1]->Content.isEmpty()); // bad Base64 gives empty content
}

// ---- ebInterface ----

namespace {

// The version is part of the namespace, which is where the reader takes it from. The prefix x is
// declared on every root so that a test can mix in elements of a foreign namespace. AAttrs
// replaces the default type and currency together, so a test that passes its own must name both if
// it needs both.
std::unique_ptr<TeiInvoice> EbiRead(const QString &ABody, const QString &AVersion = "6p1",
                                    const QString &AAttrs = " DocumentType=\"Invoice\" InvoiceCurrency=\"EUR\"") {
  return NatParse("<Invoice xmlns=\"http://www.ebinterface.at/schema/" + AVersion + "/\" xmlns:x=\"urn:other\"" + AAttrs +
                      ">" + ABody + "</Invoice>",
                  ReadEbInterfaceInvoice);
}

// With a quantity of 1 the unit price and the line amount are the same figure. AExtra goes between
// them, where tax items, old VAT rates and line reductions are expected.
QString EbiLine(const QString &AAmount, const QString &AExtra = QString()) {
  return "<ListLineItem><Description>D</Description><Quantity Unit=\"C62\">1</Quantity><UnitPrice>" + AAmount +
         "</UnitPrice>" + AExtra + "<LineItemAmount>" + AAmount + "</LineItemAmount></ListLineItem>";
}

} // namespace

TEST(EInvoiceEbInterface, SamplesReadThroughDispatch) {
  const QStringList Files = NatFiles("ebinterface");
  ASSERT_EQ(Files.size(), 6);
  for (const QString &F : Files) {
    SCOPED_TRACE(F.toStdString());
    auto Doc = TeiXmlDocument::LoadFromFile(F);
    ASSERT_EQ(DetectInvoiceFormat(Doc.get()), 5);
    auto I = ReadInvoice(Doc.get());
    // The samples cover several versions, so just the prefix is common to their guidelines; the
    // 6.1 sample is checked in full below.
    EXPECT_TRUE(I->Guideline.startsWith("ebinterface:"));
    EXPECT_GT(I->Lines().Count(), 0);
    EXPECT_TRUE(I->TaxInclusiveAmount.HasValue());
  }
  auto Six = ReadInvoice(TeiXmlDocument::LoadFromFile(Files.filter("6p1").first()).get());
  EXPECT_EQ(Six->Guideline, "ebinterface:6p1");
  EXPECT_EQ(Six->Id, "RNR 4712");
  EXPECT_EQ(Six->PayableAmount.ToString(2), "13.50");
}

TEST(EInvoiceEbInterface, VersionsNamespacesAndParties) {
  EXPECT_EQ(EbiRead("")->Guideline, "ebinterface:6p1");
  EXPECT_EQ(EbiRead("", "5p0")->Guideline, "ebinterface:5p0");
  auto Credit = EbiRead("", "6p1", " DocumentType=\"CreditMemo\"");
  EXPECT_EQ(Credit->Kind(), TeiInvoiceKind::ikCreditNote);
  // The root states no currency here, and the result is empty. The EUR that a fresh invoice starts
  // with does not survive the reader, so a missing currency remains visible.
  EXPECT_TRUE(Credit->CurrencyCode.isEmpty());
  // A final settlement has its own type code, 877, and is not treated as a plain 380.
  EXPECT_EQ(EbiRead("", "6p1", " DocumentType=\"FinalSettlement\"")->TypeCode, "877");
  // Elements of a foreign namespace stand in front of the real ones, both for the invoice number
  // and for the name. The reader has to skip them by namespace and not take the first element with
  // a matching local name.
  auto I = EbiRead("<x:InvoiceNumber>foreign</x:InvoiceNumber><InvoiceNumber>42</InvoiceNumber>"
                   "<Biller><VATIdentificationNumber>00000000</VATIdentificationNumber><FurtherIdentification "
                   "IdentificationType=\"FN\">FN1</FurtherIdentification><FurtherIdentification IdentificationType=\"GLN\">"
                   "9000</FurtherIdentification><FurtherIdentification IdentificationType=\"Other\">O</FurtherIdentification>"
                   "<Address><x:Name>Foreign</x:Name><Name>Biller</Name><Country CountryCode=\"AT\">Austria</Country></Address>"
                   "</Biller><InvoiceRecipient><VATIdentificationNumber>ATU123</VATIdentificationNumber></InvoiceRecipient>"
                   "<RelatedDocument><InvoiceNumber>R1</InvoiceNumber></RelatedDocument>"
                   "<CancelledOriginalDocument><InvoiceNumber>C1</InvoiceNumber></CancelledOriginalDocument>");
  EXPECT_EQ(I->Id, "42");
  // A VAT number of eight zeros is read as "none" and leaves the field empty.
  EXPECT_TRUE(I->Seller.VatId.isEmpty());
  EXPECT_EQ(I->Seller.Name, "Biller");
  EXPECT_EQ(I->Seller.Address.CountryCode, "AT");
  // The type of a further identification decides where it goes: FN becomes the legal registration,
  // GLN an identifier with scheme 0088, and any type like "Other" an identifier without scheme.
  EXPECT_EQ(I->Seller.LegalRegistration.Value, "FN1");
  ASSERT_EQ(I->Seller.Identifiers.size(), 2u);
  EXPECT_EQ(I->Seller.Identifiers[0].Scheme, "0088");
  EXPECT_TRUE(I->Seller.Identifiers[1].Scheme.isEmpty());
  EXPECT_EQ(I->Buyer.VatId, "ATU123");
  // Both a related and a cancelled document are present, and the related one is taken alone. The
  // cancelled one counts when it stands by itself, as the next document shows.
  ASSERT_EQ(I->PrecedingInvoices.size(), 1u);
  EXPECT_EQ(I->PrecedingInvoices[0].Id, "R1");
  auto Cancelled = EbiRead("<CancelledOriginalDocument><InvoiceNumber>C1</InvoiceNumber></CancelledOriginalDocument>");
  ASSERT_EQ(Cancelled->PrecedingInvoices.size(), 1u);
  EXPECT_EQ(Cancelled->PrecedingInvoices[0].Id, "C1");
}

TEST(EInvoiceEbInterface, AllowancesTotalsAndMissingQuantity) {
  // The surcharge is placed before the reductions on purpose: the model must list reductions
  // first, whatever the source order.
  const QString LineRs = "<ReductionAndSurchargeListLineItemDetails><SurchargeListLineItem><Amount>1</Amount>"
                         "</SurchargeListLineItem><ReductionListLineItem><Amount>2</Amount></ReductionListLineItem>"
                         "<ReductionListLineItem><Amount>3</Amount></ReductionListLineItem></ReductionAndSurchargeListLineItemDetails>";
  auto I = EbiRead("<Details><ItemList>" + EbiLine("100", LineRs) + EbiLine("50") +
                   "<ListLineItem><Description>No quantity</Description><LineItemAmount>0</LineItemAmount></ListLineItem>"
                   "</ItemList></Details><ReductionAndSurchargeDetails><Surcharge><Amount>5</Amount></Surcharge><Reduction>"
                   "<BaseAmount>150</BaseAmount><Amount>15</Amount></Reduction></ReductionAndSurchargeDetails>"
                   "<Tax><TaxItem><TaxableAmount>140</TaxableAmount><TaxPercent TaxCategoryCode=\"S\">20</TaxPercent>"
                   "<TaxAmount>28</TaxAmount></TaxItem></Tax><TotalGrossAmount>168</TotalGrossAmount>");
  ASSERT_EQ(I->Lines().Count(), 3);
  const TeiInvoiceLine *L = I->Lines()[0];
  ASSERT_EQ(L->AllowanceCharges.Count(), 3);
  EXPECT_FALSE(L->AllowanceCharges[0]->IsCharge);
  EXPECT_FALSE(L->AllowanceCharges[1]->IsCharge);
  EXPECT_TRUE(L->AllowanceCharges[2]->IsCharge);
  EXPECT_EQ(L->Id, "1");
  const TeiInvoiceLine *Bare = I->Lines()[2];
  // No line states a position number, so ids follow the order of the lines. Quantity and price
  // stay absent for this line, since neither is stated.
  EXPECT_EQ(Bare->Id, "3");
  EXPECT_TRUE(Bare->Quantity.IsEmpty());
  EXPECT_TRUE(Bare->NetPrice.IsEmpty());
  ASSERT_EQ(I->AllowanceCharges.Count(), 2);
  EXPECT_FALSE(I->AllowanceCharges[0]->IsCharge);
  EXPECT_TRUE(I->AllowanceCharges[0]->BaseAmount.IsEmpty()); // no percentage
  EXPECT_TRUE(I->AllowanceCharges[1]->IsCharge);
  // The document has no line total, so the reader adds the line amounts: 100 + 50 + 0 = 150.
  // Reductions of 15 and surcharges of 5 then give 150 − 15 + 5 = 140 net, which agrees with the
  // taxable amount in the tax summary.
  EXPECT_EQ(I->LineTotal.ToString(0), "150");
  EXPECT_EQ(I->AllowanceTotal.ToString(0), "15");
  EXPECT_EQ(I->ChargeTotal.ToString(0), "5");
  EXPECT_EQ(I->TaxExclusiveAmount.ToString(0), "140");
  EXPECT_EQ(I->TaxTotal.ToString(0), "28");
  EXPECT_EQ(I->VatBreakdown[0]->Category, "S");
}

// Versions 4.1 to 4.3 qualify their attributes with the format's prefix (and writers of 3.0 did
// too): the type, currency, unit, country and tax category are read there as well, while an
// attribute of a foreign namespace stays unseen.
TEST(EInvoiceEbInterface, QualifiedAttributesAreRead) {
  auto Doc = TeiXmlDocument::ParseString(
      "<eb:Invoice xmlns:eb=\"http://www.ebinterface.at/schema/4p3/\" xmlns:x=\"urn:other\" eb:DocumentType=\"CreditMemo\" "
      "eb:InvoiceCurrency=\"EUR\"><eb:Biller><eb:Address><eb:Country eb:CountryCode=\"AT\">Austria</eb:Country></eb:Address>"
      "</eb:Biller><eb:InvoiceRecipient><eb:Address><eb:Country x:CountryCode=\"DE\">Absurdistan</eb:Country></eb:Address>"
      "</eb:InvoiceRecipient><eb:Details><eb:ItemList><eb:ListLineItem><eb:Quantity eb:Unit=\"C62\">2</eb:Quantity>"
      "<eb:UnitPrice eb:BaseQuantity=\"1\">5</eb:UnitPrice><eb:TaxItem><eb:TaxPercent eb:TaxCategoryCode=\"S\">20"
      "</eb:TaxPercent></eb:TaxItem><eb:LineItemAmount>10</eb:LineItemAmount></eb:ListLineItem></eb:ItemList></eb:Details>"
      "</eb:Invoice>");
  auto I = ReadEbInterfaceInvoice(Doc.get());
  EXPECT_EQ(I->TypeCode, "381");
  EXPECT_EQ(I->CurrencyCode, "EUR");
  EXPECT_EQ(I->Seller.Address.CountryCode, "AT");
  // The country code has a foreign prefix and is ignored, and the element text "Absurdistan" is no
  // known country name. Neither source gives a code, so the field stays empty.
  EXPECT_TRUE(I->Buyer.Address.CountryCode.isEmpty());
  ASSERT_EQ(I->Lines().Count(), 1);
  EXPECT_EQ(I->Lines()[0]->UnitCode, "C62");
  // The base quantity is an attribute of the unit price and is also found in its qualified form.
  EXPECT_EQ(I->Lines()[0]->PriceBaseQuantity.ToString(0), "1");
  EXPECT_EQ(I->Lines()[0]->VatCategory, "S");
  // The public 3.0 credit memo writes its type and currency that way.
  auto Old = ReadInvoice(TeiXmlDocument::LoadFromFile(ReferenceDir() + "/national/ebinterface/3p0-ebInterface-Beispiel-GU-public.xml").get());
  EXPECT_EQ(Old->TypeCode, "381");
  EXPECT_EQ(Old->CurrencyCode, "EUR");
}

// Versions 3.0 to 4.3 state VAT as a bare rate or an exemption: a rate above 0 reads as "S", an
// exemption as "E" at 0 % with its text; a rate of 0 names no category; a TaxItem wins.
TEST(EInvoiceEbInterface, OlderVersionsVatRatesAndItems) {
  // A line with the amount used twice (%1, price and line amount) and a place for the VAT
  // statement (%2), which is the part the four lines below vary.
  const QString Line = "<ListLineItem><Quantity Unit=\"C62\">1</Quantity><UnitPrice>%1</UnitPrice>%2<LineItemAmount>%1"
                       "</LineItemAmount></ListLineItem>";
  auto I = EbiRead("<Details><ItemList>" + Line.arg("100", "<VATRate TaxCode=\"AT060\">20.00</VATRate>") +
                       Line.arg("50", "<TaxRate>0</TaxRate>") + Line.arg("30", "<TaxExemption>Befreit</TaxExemption>") +
                       Line.arg("10", "<VATRate>20</VATRate><TaxItem><TaxPercent TaxCategoryCode=\"AE\">0</TaxPercent></TaxItem>") +
                       "</ItemList></Details><Tax><VAT><VATItem><TaxedAmount>100</TaxedAmount><VATRate>20</VATRate><Amount>20"
                       "</Amount></VATItem><Item><TaxedAmount>30</TaxedAmount><TaxExemption>Befreit</TaxExemption><Amount>0"
                       "</Amount></Item></VAT></Tax>",
                   "4p1");
  ASSERT_EQ(I->Lines().Count(), 4);
  EXPECT_EQ(I->Lines()[0]->VatCategory, "S");
  EXPECT_EQ(I->Lines()[0]->VatRate.ToString(0), "20");
  // A bare rate of 0 could mean zero-rated, exempt or not taxable, so the category is left open
  // while the rate itself is kept.
  EXPECT_TRUE(I->Lines()[1]->VatCategory.isEmpty());
  EXPECT_EQ(I->Lines()[1]->VatRate.ToString(0), "0");
  EXPECT_EQ(I->Lines()[2]->VatCategory, "E");
  EXPECT_EQ(I->Lines()[2]->VatRate.ToString(0), "0");
  // This line states both a VATRate of 20 and a TaxItem; the TaxItem's AE is what counts.
  EXPECT_EQ(I->Lines()[3]->VatCategory, "AE");
  // The VAT summary has one entry named VATItem and one named Item. Both names are read and give
  // one breakdown entry each.
  ASSERT_EQ(I->VatBreakdown.Count(), 2);
  EXPECT_EQ(I->VatBreakdown[0]->Category, "S");
  EXPECT_EQ(I->VatBreakdown[0]->TaxableAmount.ToString(0), "100");
  EXPECT_EQ(I->VatBreakdown[0]->TaxAmount.ToString(0), "20");
  EXPECT_EQ(I->VatBreakdown[1]->Category, "E");
  EXPECT_EQ(I->VatBreakdown[1]->ExemptionReason, "Befreit");
  // The document states no tax total, so it is the sum of the entries: 20 + 0.
  EXPECT_EQ(I->TaxTotal.ToString(0), "20");
  // A TaxItem summary leaves the older VAT items unread.
  auto New = EbiRead("<Tax><TaxItem><TaxableAmount>10</TaxableAmount><TaxPercent TaxCategoryCode=\"S\">20</TaxPercent>"
                     "<TaxAmount>2</TaxAmount></TaxItem><VAT><VATItem><TaxedAmount>100</TaxedAmount></VATItem></VAT></Tax>");
  ASSERT_EQ(New->VatBreakdown.Count(), 1);
  EXPECT_EQ(New->VatBreakdown[0]->TaxableAmount.ToString(0), "10");
}

// ---- KSeF ----

namespace {

// The three arguments fill the body, the buyer's identification and the seller's. Seller address
// and currency are fixed. The seller's identification comes last because few tests change it.
std::unique_ptr<TeiInvoice> KsfRead(const QString &AFa, const QString &ABuyerIds = "<NIP>9999999999</NIP>",
                                    const QString &ASellerIds = "<NIP>1234567788</NIP>") {
  return NatParse("<Faktura xmlns=\"http://crd.gov.pl/wzor/2025/06/25/13775/\"><Podmiot1><DaneIdentyfikacyjne>" + ASellerIds +
                      "<Nazwa>S</Nazwa></DaneIdentyfikacyjne><Adres><KodKraju>PL</KodKraju><AdresL1>ul. 1</AdresL1><AdresL2>"
                      "00-015 Warszawa</AdresL2></Adres></Podmiot1><Podmiot2><DaneIdentyfikacyjne>" +
                      ABuyerIds + "</DaneIdentyfikacyjne></Podmiot2><Fa><KodWaluty>PLN</KodWaluty>" + AFa + "</Fa></Faktura>",
                  ReadKSeFInvoice);
}

// Net amount and rate are the two fields the summary tests need: P_11 holds the amount and P_12
// the rate as text, which may be a number or a word such as "zw". The line number is 1 throughout,
// so tests address lines by index.
QString KsfLine(const QString &ANet, const QString &ARate, const QString &AExtra = QString()) {
  return "<FaWiersz><NrWierszaFa>1</NrWierszaFa><P_7>X</P_7><P_11>" + ANet + "</P_11><P_12>" + ARate + "</P_12>" + AExtra +
         "</FaWiersz>";
}

} // namespace

TEST(EInvoiceKSeF, SamplesReadThroughDispatch) {
  const QStringList Files = NatFiles("ksef");
  ASSERT_EQ(Files.size(), 2);
  for (const QString &F : Files) {
    SCOPED_TRACE(F.toStdString());
    auto Doc = TeiXmlDocument::LoadFromFile(F);
    ASSERT_EQ(DetectInvoiceFormat(Doc.get()), 6);
    auto I = ReadInvoice(Doc.get());
    EXPECT_FALSE(I->Id.isEmpty());
    EXPECT_GT(I->Lines().Count(), 0);
    EXPECT_GT(I->VatBreakdown.Count(), 0);
  }
  auto I = ReadInvoice(TeiXmlDocument::LoadFromFile(Files.filter("invoice-pl-pl").first()).get());
  EXPECT_EQ(I->Guideline, "ksef:FA(3)");
  EXPECT_EQ(I->Id, "SAMPLE-001");
  EXPECT_EQ(I->Seller.VatId, "PL1234567788");
  ASSERT_EQ(I->VatBreakdown.Count(), 2);
  EXPECT_EQ(I->VatBreakdown[0]->Rate.ToString(0), "23");
  EXPECT_EQ(I->VatBreakdown[1]->Rate.ToString(0), "8");
  EXPECT_EQ(I->PayableAmount.ToString(2), "2224.80");
  EXPECT_TRUE(I->AllowanceCharges.IsEmpty()); // the sums agree with the lines
  // The root name is right but the namespace is foreign. The reader refuses the document instead
  // of returning an empty invoice.
  auto Wrong = TeiXmlDocument::ParseString("<Faktura xmlns=\"http://example.org/wzor/\"/>");
  try {
    ReadKSeFInvoice(Wrong.get());
    FAIL();
  } catch (const EeiXmlError &E) {
    EXPECT_EQ(E.Message(), "Keine KSeF-Rechnung (Faktura)");
  }
}

TEST(EInvoiceKSeF, PartiesAndKinds) {
  auto NoNip = KsfRead("", "<KodUE>DE</KodUE><NrVatUE>123456789</NrVatUE>", "");
  EXPECT_EQ(NoNip->Seller.VatId, "PL");
  // The second address line holds post code and city together. "00-015 Warszawa" is split into its
  // two parts.
  EXPECT_EQ(NoNip->Seller.Address.PostCode, "00-015");
  EXPECT_EQ(NoNip->Seller.Address.City, "Warszawa");
  // For an EU buyer the VAT id is joined from the country code and the number, DE and 123456789.
  EXPECT_EQ(NoNip->Buyer.VatId, "DE123456789");
  auto IdOnly = KsfRead("", "<NrID>X-77</NrID>");
  EXPECT_TRUE(IdOnly->Buyer.VatId.isEmpty());
  // A buyer known by a plain NrID has no VAT id; the number goes to the legal registration so that
  // it is not lost.
  EXPECT_EQ(IdOnly->Buyer.LegalRegistration.Value, "X-77");
  // KOR is a correction and gives a credit note, ZAL an advance invoice with type 386, and UPR an
  // ordinary 380.
  EXPECT_EQ(KsfRead("<RodzajFaktury>KOR</RodzajFaktury>")->Kind(), TeiInvoiceKind::ikCreditNote);
  EXPECT_EQ(KsfRead("<RodzajFaktury>ZAL</RodzajFaktury>")->TypeCode, "386");
  EXPECT_EQ(KsfRead("<RodzajFaktury>UPR</RodzajFaktury>")->TypeCode, "380");
}

TEST(EInvoiceKSeF, SummariesFromSumFields) {
  // The tax summary comes from numbered sum fields, and the field names the kind of tax. For the
  // standard rates the lines refine the rate: P_13_1 with lines at 22 % gives 22. When no line
  // fits, a default applies: P_13_3 with a line at 23 % still gives 5. P_13_8 gives O without a
  // rate, P_13_6_1 gives Z, and P_13_7 gives E with the legal text of P_19A as its reason.
  const struct {
    const char *Name;
    QString Fa;
    QStringList Expected; // category/rate/reason per summary
  } Cases[] = {
      {"23 and 8", "<P_13_1>100</P_13_1><P_14_1>23</P_14_1><P_13_2>50</P_13_2><P_14_2>4</P_14_2>" + KsfLine("100", "23") +
                       KsfLine("50", "8"),
       {"S/23/", "S/8/"}},
      {"22 % lines", "<P_13_1>100</P_13_1>" + KsfLine("100", "22"), {"S/22/"}},
      {"default 5", "<P_13_3>100</P_13_3>" + KsfLine("100", "23"), {"S/5/"}},
      {"P_13_8", "<P_13_8>100</P_13_8>" + KsfLine("100", "np I"), {"O//KSeF P_13 (O)"}},
      {"P_13_6_1", "<P_13_6_1>100</P_13_6_1>" + KsfLine("100", "0 KR"), {"Z/0/"}},
      {"P_19", "<P_13_7>100</P_13_7><Adnotacje><Zwolnienie><P_19>1</P_19><P_19A>art. 43 ust. 1</P_19A></Zwolnienie></Adnotacje>" +
                   KsfLine("100", "zw"),
       {"E/0/art. 43 ust. 1"}},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    auto I = KsfRead(C.Fa);
    QStringList Got;
    // An absent rate prints as an empty part, so "O//..." differs from "Z/0/", where the rate is a
    // stated 0.
    for (const auto &V : I->VatBreakdown) Got << V->Category + "/" + V->Rate.ToString(0) + "/" + V->ExemptionReason;
    EXPECT_EQ(Got, C.Expected);
    // No payment block is present, and no means code is made up for it.
    EXPECT_EQ(I->Payment.MeansCode, "");
  }
  auto Zw = KsfRead("<P_13_7>100</P_13_7>" + KsfLine("100", "zw"));
  EXPECT_EQ(Zw->Lines()[0]->VatCategory, "E");
  // An exempt sum without a legal text gets a generated reason that names the category, so the
  // entry is not left without one.
  EXPECT_EQ(Zw->VatBreakdown[0]->ExemptionReason, "KSeF P_13 (E)");
}

TEST(EInvoiceKSeF, RabatNarzutAndSettlement) {
  auto Lines = KsfRead("<P_13_1>950</P_13_1><P_14_1>218.50</P_14_1><P_15>1168.50</P_15>" +
                       KsfLine("600", "23", "<P_10>5</P_10>") + KsfLine("400", "23", "<P_10>-5</P_10>"));
  ASSERT_EQ(Lines->Lines().Count(), 2);
  // P_10 is the line's discount. Its sign decides the kind: 5 is an allowance named "Rabat", while
  // −5 is a charge named "Narzut" with the amount turned positive.
  const TeiAllowanceCharge *A = Lines->Lines()[0]->AllowanceCharges[0];
  EXPECT_FALSE(A->IsCharge);
  EXPECT_EQ(A->Reason, "Rabat");
  const TeiAllowanceCharge *C = Lines->Lines()[1]->AllowanceCharges[0];
  EXPECT_TRUE(C->IsCharge);
  EXPECT_EQ(C->Reason, "Narzut");
  EXPECT_EQ(C->Amount.ToString(2), "5.00");
  // The lines add up to 600 + 400 = 1000, but the sum field states 950. The missing 50 becomes a
  // document allowance in the same category, which makes lines and totals agree; 950 × 23 % =
  // 218.50 confirms the stated tax.
  ASSERT_EQ(Lines->AllowanceCharges.Count(), 1);
  EXPECT_FALSE(Lines->AllowanceCharges[0]->IsCharge);
  EXPECT_EQ(Lines->AllowanceCharges[0]->Reason, "Rabat");
  EXPECT_EQ(Lines->AllowanceCharges[0]->Amount.ToString(0), "50");
  EXPECT_EQ(Lines->AllowanceCharges[0]->VatCategory, "S");
  EXPECT_EQ(Lines->AllowanceTotal.ToString(0), "50");
  EXPECT_EQ(Lines->PayableAmount.ToString(2), "1168.50");
  auto Settled = KsfRead("<P_15>100</P_15><Platnosc><FormaPlatnosci>6</FormaPlatnosci><RachunekBankowy><NrRB>PL61109010140000071219812874"
                         "</NrRB></RachunekBankowy></Platnosc><Rozliczenie><DoZaplaty>80</DoZaplaty><SumaOdliczen>20"
                         "</SumaOdliczen></Rozliczenie>");
  // The settlement block overrides the invoice total: 100 less 20 deducted leaves 80, which
  // becomes the amount due, and the 20 becomes the prepaid amount.
  EXPECT_EQ(Settled->PayableAmount.ToString(0), "80");
  EXPECT_EQ(Settled->PrepaidAmount.ToString(0), "20");
  // Payment form 6 is translated to means code 58.
  EXPECT_EQ(Settled->Payment.MeansCode, "58");
  ASSERT_EQ(Settled->Payment.CreditTransfers.size(), 1u);
}

// ---- ISDOC ----

namespace {

// Every document built here has the issue date 2026-03-01, which the tax point test relies on, and
// the type 1.
std::unique_ptr<TeiInvoice> IsdRead(const QString &ABody) {
  return NatParse("<Invoice xmlns=\"http://isdoc.cz/namespace/2013\" version=\"6.0.2\"><DocumentType>1</DocumentType><ID>F1</ID>"
                  "<IssueDate>2026-03-01</IssueDate><LocalCurrencyCode>CZK</LocalCurrencyCode>" + ABody + "</Invoice>",
                  ReadIsdocInvoice);
}

// The note is a parameter because an allowance can travel as a line whose note begins with a
// marker. The item description "Rabatt" then serves as its reason. AExtra has its place before the
// amount.
QString IsdLine(const QString &ANote, const QString &AAmount, const QString &AExtra = QString()) {
  return "<InvoiceLines><InvoiceLine><ID>1</ID>" + AExtra + "<LineExtensionAmount>" + AAmount + "</LineExtensionAmount><Note>" +
         ANote + "</Note><ClassifiedTaxCategory><Percent>21</Percent><VATCalculationMethod>0</VATCalculationMethod>"
                 "</ClassifiedTaxCategory><Item><Description>Rabatt</Description></Item></InvoiceLine></InvoiceLines>";
}

} // namespace

TEST(EInvoiceIsdoc, SamplesReadThroughDispatch) {
  const QStringList Files = NatFiles("isdoc", {"*.isdoc"});
  // The samples use the extension .isdoc, so the default pattern would find nothing. One of the
  // two lacks the namespace and is the counter-example below.
  ASSERT_EQ(Files.size(), 2);
  auto Doc = TeiXmlDocument::LoadFromFile(Files.filter("/sample.isdoc").first());
  ASSERT_EQ(DetectInvoiceFormat(Doc.get()), 7);
  auto I = ReadInvoice(Doc.get());
  EXPECT_EQ(I->Guideline, "isdoc:6.0.1"); // the version the file states
  EXPECT_EQ(I->Id, "FV-111999/2011");
  EXPECT_GT(I->Lines().Count(), 0);
  EXPECT_EQ(I->VatBreakdown.Count(), 3);
  EXPECT_TRUE(I->PayableAmount.HasValue());
  EXPECT_TRUE(I->Extensions.contains("CZ.UUID"));
  // Without the ISDOC namespace the document is no ISDOC.
  auto Bare = TeiXmlDocument::LoadFromFile(Files.filter("no-reference").first());
  // Code 0 means that no format was recognised. The reader called directly refuses the same file,
  // so both ways agree.
  EXPECT_EQ(DetectInvoiceFormat(Bare.get()), 0);
  try {
    ReadIsdocInvoice(Bare.get());
    FAIL();
  } catch (const EeiXmlError &E) {
    EXPECT_EQ(E.Message(), "Keine ISDOC-Datei");
  }
}

TEST(EInvoiceIsdoc, AllowanceMarkerLines) {
  // A note that begins with the marker turns the line into a document allowance, so the invoice
  // has no lines afterwards. The text after the colon is the reason code. The sign gives the
  // direction: −10 is an allowance of 10, and +10 below is a charge of 10.
  auto Minus = IsdRead(IsdLine(IsdocAllowanceMarker + ":95", "-10"));
  EXPECT_EQ(Minus->Lines().Count(), 0);
  ASSERT_EQ(Minus->AllowanceCharges.Count(), 1);
  EXPECT_FALSE(Minus->AllowanceCharges[0]->IsCharge);
  EXPECT_EQ(Minus->AllowanceCharges[0]->Amount.ToString(0), "10");
  EXPECT_EQ(Minus->AllowanceCharges[0]->ReasonCode, "95");
  EXPECT_EQ(Minus->AllowanceCharges[0]->Reason, "Rabatt");
  EXPECT_EQ(Minus->AllowanceCharges[0]->VatCategory, "S");
  EXPECT_EQ(Minus->AllowanceTotal.ToString(0), "10");
  auto Plus = IsdRead(IsdLine(IsdocAllowanceMarker + ":95", "10"));
  ASSERT_EQ(Plus->AllowanceCharges.Count(), 1);
  EXPECT_TRUE(Plus->AllowanceCharges[0]->IsCharge);
  EXPECT_EQ(Plus->ChargeTotal.ToString(0), "10");
  // The marker without a colon and code is still honoured; the reason code is then empty.
  auto Empty = IsdRead(IsdLine(IsdocAllowanceMarker, "-1"));
  ASSERT_EQ(Empty->AllowanceCharges.Count(), 1);
  EXPECT_TRUE(Empty->AllowanceCharges[0]->ReasonCode.isEmpty());
  // The marker must stand at the start of the note. Inside other text it has no effect and the
  // line stays an ordinary line, which counts towards the line total.
  auto Middle = IsdRead(IsdLine("see " + IsdocAllowanceMarker + ":95", "10"));
  EXPECT_EQ(Middle->AllowanceCharges.Count(), 0);
  ASSERT_EQ(Middle->Lines().Count(), 1);
  EXPECT_EQ(Middle->Lines()[0]->Quantity.ToString(0), "1"); // no InvoicedQuantity
  EXPECT_EQ(Middle->Lines()[0]->UnitCode, "C62");
  EXPECT_EQ(Middle->LineTotal.ToString(0), "10");
}

TEST(EInvoiceIsdoc, DatesCategoriesOrdersAndPayment) {
  // IsdRead uses the same day as issue date. A tax point equal to the issue date is dropped as
  // saying nothing new, and the next check shows that a different day is kept.
  EXPECT_EQ(IsdRead("<TaxPointDate>2026-03-01</TaxPointDate>")->TaxPointDate, 0);
  EXPECT_EQ(NatDate(IsdRead("<TaxPointDate>2026-02-28</TaxPointDate>")->TaxPointDate), "20260228");
  // A tax entry at 0 % with a place for the VATApplicable flag, the one thing that separates
  // exempt from zero-rated here.
  const QString Sub = "<TaxSubTotal><TaxableAmount>100</TaxableAmount><TaxAmount>0</TaxAmount><TaxCategory><Percent>0</Percent>"
                      "%1</TaxCategory></TaxSubTotal>";
  auto Cats = IsdRead("<TaxTotal>" + Sub.arg("<VATApplicable>false</VATApplicable>") + Sub.arg("<VATApplicable>true</VATApplicable>") +
                      Sub.arg("") + "<TaxAmount>0</TaxAmount></TaxTotal><LegalMonetaryTotal><PaidDepositsAmount>0.00"
                      "</PaidDepositsAmount></LegalMonetaryTotal>");
  ASSERT_EQ(Cats->VatBreakdown.Count(), 3);
  // At a rate of 0 the flag "false" gives E. Both "true" and a missing flag give Z, so an entry is
  // exempt only when the file says so.
  EXPECT_EQ(Cats->VatBreakdown[0]->Category, "E");
  EXPECT_EQ(Cats->VatBreakdown[1]->Category, "Z");
  EXPECT_EQ(Cats->VatBreakdown[2]->Category, "Z");
  // Only the exempt entry keeps a reason; zero-rated ones have none (BR-Z-10).
  EXPECT_EQ(Cats->VatBreakdown[0]->ExemptionReason, "ISDOC: ohne Steuer");
  EXPECT_EQ(Cats->VatBreakdown[1]->ExemptionReason, "");
  EXPECT_EQ(Cats->VatBreakdown[2]->ExemptionReason, "");
  // Deposits of 0.00 are stated in the file but read as absent, so no prepaid amount of zero is
  // passed on.
  EXPECT_TRUE(Cats->PrepaidAmount.IsEmpty());
  auto Order = IsdRead("<OrderReferences><OrderReference><SalesOrderID>SO-1</SalesOrderID></OrderReference></OrderReferences>");
  // The order reference has just a sales order number. It fills the purchase order reference too,
  // which would otherwise be empty.
  EXPECT_EQ(Order->PurchaseOrderReference, "SO-1");
  EXPECT_EQ(Order->SalesOrderReference, "SO-1");
  const QString Pay = "<PaymentMeans><Payment><PaymentMeansCode>%1</PaymentMeansCode><Details><PaymentDueDate>2026-04-01"
                      "</PaymentDueDate><ID>123/0100</ID><IBAN></IBAN><VariableSymbol>777</VariableSymbol></Details></Payment>"
                      "</PaymentMeans>";
  auto Transfer = IsdRead(Pay.arg("42"));
  // Means code 42 is translated to 58. The IBAN element is present but empty, so the domestic
  // account number 123/0100 is used, and the variable symbol becomes the payment reference.
  EXPECT_EQ(Transfer->Payment.MeansCode, "58");
  ASSERT_EQ(Transfer->Payment.CreditTransfers.size(), 1u);
  EXPECT_EQ(Transfer->Payment.CreditTransfers[0].AccountId, "123/0100");
  EXPECT_EQ(Transfer->Payment.RemittanceInfo, "777");
  EXPECT_EQ(NatDate(Transfer->DueDate), "20260401");
  // A code the reader does not translate or pass on becomes ZZZ.
  EXPECT_EQ(IsdRead(Pay.arg("50"))->Payment.MeansCode, "ZZZ");
  auto Cash = IsdRead("<PaymentMeans><Payment><PaymentMeansCode>10</PaymentMeansCode><Details><DocumentID>1</DocumentID>"
                      "</Details></Payment></PaymentMeans>");
  // Code 10 passes through unchanged, and since the details name no account, no credit transfer is
  // created.
  EXPECT_EQ(Cash->Payment.MeansCode, "10");
  EXPECT_TRUE(Cash->Payment.CreditTransfers.empty());
}

// ---- ZUGFeRD 1.0 ----

namespace {

// The expected namespaces are spelled out here and not taken from the library, so a wrong constant
// there would not go unnoticed.
const char *const ZgfRam16 = "urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100";
const char *const ZgfRsm16 = "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100";

QString ZgfFixture() { return FixtureDir() + "/zugferd1/comfort.xml"; }

// The element with this local name anywhere below ANode (depth first), or null.
const TeiXmlNode *ZgfFind(const TeiXmlNode *ANode, const QString &AName) {
  // ANode itself is tested first. The pointers belong to the document, which must stay alive while
  // the result is used.
  std::vector<const TeiXmlNode *> Stack{ANode};
  while (!Stack.empty()) {
    const TeiXmlNode *N = Stack.back();
    Stack.pop_back();
    if (N->LocalName() == AName) return N;
    // Children are pushed from last to first, so the first child is popped next. The search
    // therefore follows document order, and with several matches the earliest one is returned.
    for (int I = N->Count() - 1; I >= 0; --I) Stack.push_back(N->GetChild(I));
  }
  return nullptr;
}

} // namespace

TEST(EInvoiceZugferd1, ConvertsToD16B) {
  auto Src = TeiXmlDocument::LoadFromFile(ZgfFixture());
  ASSERT_EQ(DetectInvoiceFormat(Src.get()), 10);
  // The converter returns a document of its own; the node pointers taken below stay valid as long
  // as Doc exists.
  auto Doc = ConvertZugferd1ToCii(Src.get());
  const TeiXmlNode *R = Doc->Root();
  EXPECT_EQ(R->LocalName(), "CrossIndustryInvoice");
  EXPECT_EQ(R->NamespaceURI(), ZgfRsm16);
  EXPECT_TRUE(R->Find(ZgfRsm16, "ExchangedDocumentContext"));
  const TeiXmlNode *Tx = R->Find(ZgfRsm16, "SupplyChainTradeTransaction");
  ASSERT_TRUE(Tx);
  // Element names are changed along with the namespaces, so each step looks for the D16B name in
  // the D16B namespace. A node that was renamed but left in its old namespace would not be found.
  const TeiXmlNode *Settle = Tx->Find(ZgfRam16, "ApplicableHeaderTradeSettlement");
  ASSERT_TRUE(Settle);
  EXPECT_TRUE(Settle->Find(ZgfRam16, "SpecifiedTradeSettlementHeaderMonetarySummation"));
  const TeiXmlNode *Line = Tx->Find(ZgfRam16, "IncludedSupplyChainTradeLineItem");
  ASSERT_TRUE(Line);
  EXPECT_TRUE(ZgfFind(Line, "SpecifiedTradeSettlementLineMonetarySummation"));
  // The summation is renamed by its position: "Header" in the document's settlement and "Line"
  // inside a line item. Checking that the header name is absent from the line catches a rename
  // that ignores the context.
  EXPECT_FALSE(ZgfFind(Line, "SpecifiedTradeSettlementHeaderMonetarySummation"));
  EXPECT_TRUE(ZgfFind(Line, "RateApplicablePercent"));
  const TeiXmlNode *Order = ZgfFind(R, "BuyerOrderReferencedDocument");
  ASSERT_TRUE(Order);
  // The reference number must sit in IssuerAssignedID here, while the document's own number
  // further down stays in a plain ID. The renaming therefore depends on the parent element.
  EXPECT_EQ(Order->ChildText(ZgfRam16, "IssuerAssignedID"), "ORD-4711");
  const TeiXmlNode *Despatch = ZgfFind(R, "DespatchAdviceReferencedDocument");
  ASSERT_TRUE(Despatch);
  EXPECT_EQ(Despatch->ChildText(ZgfRam16, "IssuerAssignedID"), "DN-0815");
  EXPECT_EQ(R->Find(ZgfRsm16, "ExchangedDocument")->ChildText(ZgfRam16, "ID"), "471102");
  // The format attribute of a date keeps its value; the date type moves to the D16B namespace.
  const TeiXmlNode *Date = ZgfFind(R, "DateTimeString");
  ASSERT_TRUE(Date);
  EXPECT_EQ(Date->NamespaceURI(), "urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100");
  EXPECT_EQ(Date->Attr("format"), "102");
}

TEST(EInvoiceZugferd1, ReadsThroughDispatch) {
  auto I = ReadInvoice(TeiXmlDocument::LoadFromFile(ZgfFixture()).get());
  EXPECT_EQ(I->Id, "471102");
  // The guideline is still that of ZUGFeRD 1.0: the conversion changes names and namespaces but
  // leaves this text alone, so the origin of the invoice remains known.
  EXPECT_EQ(I->Guideline, "urn:ferd:CrossIndustryDocument:invoice:1p0:comfort");
  EXPECT_EQ(I->PurchaseOrderReference, "ORD-4711");
  EXPECT_EQ(I->DespatchAdviceReference, "DN-0815");
  EXPECT_EQ(I->Seller.VatId, "DE123456789");
  // The figures fit together: 200.00 net at 19 % is 38.00 tax, which makes 238.00 to pay.
  EXPECT_EQ(I->PayableAmount.ToString(2), "238.00");
  EXPECT_EQ(I->TaxExclusiveAmount.ToString(2), "200.00");
  ASSERT_EQ(I->Lines().Count(), 1);
  EXPECT_EQ(I->Lines()[0]->NetAmount.ToString(2), "200.00");
  EXPECT_EQ(I->Lines()[0]->VatRate.ToString(0), "19");
  ASSERT_EQ(I->VatBreakdown.Count(), 1);
  EXPECT_EQ(I->VatBreakdown[0]->Rate.ToString(0), "19");
}

TEST(EInvoiceZugferd1, RootsAttributesAndNamespaces) {
  // Any namespace is accepted; an attribute in the ZUGFeRD 1.0 root namespace moves along.
  auto Any = TeiXmlDocument::ParseString("<x:CrossIndustryDocument xmlns:x=\"urn:example\" xmlns:f=\"urn:ferd:CrossIndustryDocument:"
                                         "invoice:1p0\" f:mark=\"1\"><x:HeaderExchangedDocument><x:ID>7</x:ID>"
                                         "</x:HeaderExchangedDocument></x:CrossIndustryDocument>");
  ASSERT_TRUE(IsZugferd1(Any.get()));
  auto Conv = ConvertZugferd1ToCii(Any.get());
  EXPECT_EQ(Conv->Root()->Attr(ZgfRsm16, "mark"), "1");
  // The names are converted even though the elements are in a namespace the converter does not
  // know; that namespace itself stays as it was. HeaderExchangedDocument becomes ExchangedDocument
  // but is still in urn:example.
  const TeiXmlNode *Header = Conv->Root()->Find("urn:example", "ExchangedDocument");
  ASSERT_TRUE(Header);
  EXPECT_EQ(Header->ChildText("urn:example", "ID"), "7");
  // A D16B root must be refused: it needs no conversion and belongs to the CII reader.
  auto D16 = TeiXmlDocument::ParseString(QStringLiteral("<rsm:CrossIndustryInvoice xmlns:rsm=\"%1\"/>").arg(ZgfRsm16));
  EXPECT_FALSE(IsZugferd1(D16.get()));
  try {
    ConvertZugferd1ToCii(D16.get());
    FAIL();
  } catch (const EeiXmlError &E) {
    EXPECT_EQ(E.Message(), "Keine ZUGFeRD-1.0-Datei (CrossIndustryDocument)");
  }
  EXPECT_THROW(ReadZugferd1Invoice(D16.get()), EeiXmlError);
  // Deep nesting is copied without recursion.
  QString Deep = "<CrossIndustryDocument>";
  for (int I = 0; I < 200; ++I) Deep += "<a>";
  for (int I = 0; I < 200; ++I) Deep += "</a>";
  Deep += "</CrossIndustryDocument>";
  auto DeepDoc = ConvertZugferd1ToCii(TeiXmlDocument::ParseString(Deep).get());
  int Depth = 0;
  // The loop walks down the first child of each level and counts the steps. With 200 nested
  // elements below the root it must take 200, so no level was lost or added.
  for (const TeiXmlNode *N = DeepDoc->Root(); N->Count() > 0; N = N->GetChild(0)) ++Depth;
  EXPECT_EQ(Depth, 200);
}

TEST(EInvoiceZugferd1, ConvertedTreePassesD16BSchema) {
  ASSERT_TRUE(QFileInfo::exists(KIV_XMLLINT)) << "xmllint is a test peer (scripts/install-deps)";
  QTemporaryDir Tmp;
  const QString Out = Tmp.path() + "/converted.xml";
  ConvertZugferd1ToCii(TeiXmlDocument::LoadFromFile(ZgfFixture()).get())->SaveToFile(Out);
  QProcess P;
  // xmllint writes its schema messages to the error channel; merging the channels lets one read
  // fetch everything for the check below.
  P.setProcessChannelMode(QProcess::MergedChannels);
  P.start(KIV_XMLLINT, {"--noout", "--schema",
                        ReferenceDir() + "/cii-d16b/uncefact/data/standard/CrossIndustryInvoice_100pD16B.xsd", Out});
  // The exit code is left unchecked on purpose, because the accepted differences already make the
  // validation fail. The messages are judged one by one instead.
  ASSERT_TRUE(P.waitForFinished(120000));
  const QString Log = QString::fromUtf8(P.readAll());
  // D13B orders two things differently, and the conversion renames without reordering: the line
  // items follow the header agreement, delivery and settlement (D16B puts them first), and a
  // line's product follows its settlement (D16B puts it after the line document). These are the
  // accepted differences; anything else is an error.
  QStringList Unexpected;
  for (const QString &L : Log.split('\n', Qt::SkipEmptyParts)) {
    // These are the closing summary lines for the file and not separate findings.
    if (L.endsWith("validates") || L.endsWith("fails to validate")) continue;
    if (L.contains("element IncludedSupplyChainTradeLineItem:") || L.contains("element SpecifiedTradeProduct:")) continue;
    Unexpected << L;
  }
  EXPECT_TRUE(Unexpected.isEmpty()) << Unexpected.join('\n').toStdString();
}

// ---- Golden model dumps ----

// One sample per national format, read through ReadInvoice, against its model dump checked by hand
// once. With KIV_EINVOICE_WRITE_GOLDEN set the dumps are written anew and the test fails, so a
// rewrite is never mistaken for a pass.
TEST(EInvoiceNationalGolden, ModelDumpsMatch) {
  const struct {
    const char *Name;
    QString File;
  } Cases[] = {{"finvoice", ReferenceDir() + "/national/finvoice/invoice.xml"},
               {"oioubl", ReferenceDir() + "/national/oioubl/prices-advanced_real.xml"},
               {"facturae", ReferenceDir() + "/national/facturae/invoice-face.xml"},
               {"ebinterface", ReferenceDir() + "/national/ebinterface/6p1-ebinterface_6p1_sample_ph1.xml"},
               {"ksef", ReferenceDir() + "/national/ksef/invoice-pl-pl.xml"},
               {"isdoc", ReferenceDir() + "/national/isdoc/sample.isdoc"},
               {"zugferd1", FixtureDir() + "/zugferd1/comfort.xml"}};
  const bool Rewrite = qEnvironmentVariableIsSet("KIV_EINVOICE_WRITE_GOLDEN");
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    const QString Actual = DumpModel(*ReadInvoice(TeiXmlDocument::LoadFromFile(C.File).get()));
    QFile F(FixtureDir() + "/golden/" + C.Name + ".json");
    if (Rewrite) {
      QDir().mkpath(FixtureDir() + "/golden");
      ASSERT_TRUE(F.open(QIODevice::WriteOnly));
      F.write(Actual.toUtf8());
      // This failure does not end the test, so the loop goes on and all dumps are written in one
      // run, while the run as a whole still counts as failed.
      ADD_FAILURE() << "golden dump written";
      continue;
    }
    ASSERT_TRUE(F.open(QIODevice::ReadOnly)) << F.fileName().toStdString();
    const QString Expected = QString::fromUtf8(F.readAll());
    // The stored text comes first and the current one second, in the comparison as well as in the
    // diff, so the message reads as a change from old to new.
    EXPECT_EQ(Expected, Actual) << DumpDiff(Expected, Actual).toStdString();
  }
}

// ---- Dispatch ----

TEST(EInvoiceNationalDispatch, EveryNationalCodeReachesItsReader) {
  // Each document is little more than a root element. That is enough for detection and for a
  // reader to name its format, and it shows that the readers cope with everything else missing.
  const struct {
    QString Xml;
    int Code;
    const char *Guideline;
  } Cases[] = {
      {"<Facturae xmlns=\"http://www.facturae.gob.es/formato/Versiones/Facturaev3_2_2.xml\"/>", 4, "facturae:3.2.2"},
      {"<Invoice xmlns=\"http://www.ebinterface.at/schema/6p1/\"/>", 5, "ebinterface:6p1"},
      {"<Faktura xmlns=\"http://crd.gov.pl/wzor/2025/06/25/13775/\"/>", 6, "ksef:FA(3)"},
      {"<Invoice xmlns=\"http://isdoc.cz/namespace/2013\" version=\"6.0.2\"/>", 7, "isdoc:6.0.2"},
      {"<Finvoice Version=\"3.0\"/>", 8, "finvoice:3.0"},
      {"<Invoice xmlns=\"" + UblNs::Invoice + "\" xmlns:cbc=\"" + UblNs::Cbc +
           "\"><cbc:CustomizationID>OIOUBL-2.01</cbc:CustomizationID><cbc:ProfileID>P</cbc:ProfileID>"
       "</Invoice>",
       9, ""},
      {"<rsm:CrossIndustryDocument xmlns:rsm=\"urn:ferd:CrossIndustryDocument:invoice:1p0\" xmlns:ram=\"urn:un:unece:uncefact:"
       "data:standard:ReusableAggregateBusinessInformationEntity:12\"><rsm:SpecifiedExchangedDocumentContext>"
       "<ram:GuidelineSpecifiedDocumentContextParameter><ram:ID>urn:z1</ram:ID></ram:GuidelineSpecifiedDocumentContextParameter>"
       "</rsm:SpecifiedExchangedDocumentContext></rsm:CrossIndustryDocument>",
       10, "urn:z1"}};
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Xml.toStdString());
    auto Doc = TeiXmlDocument::ParseString(C.Xml);
    ASSERT_EQ(DetectInvoiceFormat(Doc.get()), C.Code);
    auto I = ReadInvoice(Doc.get());
    // For OIOUBL the profile is compared instead of the guideline, so the empty guideline in that
    // row is not used.
    if (C.Code == 9)
      EXPECT_EQ(I->Extensions.value("DK.Profile"), "P");
    else
      EXPECT_EQ(I->Guideline, C.Guideline);
  }
}

// ---- Faults found on public corpora ----

// Only the VAT-scheme TaxTotal feeds BT-110 and the breakdown; an excise total of its own scheme
// becomes a document charge in the VAT category OIOUBL names for it, and on a line the VAT
// subtotal names the category even when the excise one comes first.
TEST(EInvoiceOioubl, ExciseTaxTotalBecomesChargeNotVat) {
  // A tax scheme with id, name and optional further content. VAT has id 63 and the excise here id
  // 16; the excise also carries a TaxTypeCode, which names the VAT category it falls under.
  const QString Scheme = "<cac:TaxScheme><cbc:ID schemeID=\"urn:oioubl:id:taxschemeid-1.1\">%1</cbc:ID><cbc:Name>%2</cbc:Name>%3"
                         "</cac:TaxScheme>";
  const QString Vat = "<cac:TaxTotal><cbc:TaxAmount currencyID=\"DKK\">292.50</cbc:TaxAmount><cac:TaxSubtotal>"
                      "<cbc:TaxableAmount currencyID=\"DKK\">1170.00</cbc:TaxableAmount><cbc:TaxAmount currencyID=\"DKK\">292.50"
                      "</cbc:TaxAmount><cac:TaxCategory><cbc:ID>StandardRated</cbc:ID><cbc:Percent>25</cbc:Percent>" +
                      Scheme.arg("63", "Moms", "") + "</cac:TaxCategory></cac:TaxSubtotal></cac:TaxTotal>";
  const QString Excise = "<cac:TaxTotal><cbc:TaxAmount currencyID=\"DKK\">170.00</cbc:TaxAmount><cac:TaxSubtotal>"
                         "<cbc:TaxableAmount currencyID=\"DKK\">1000.00</cbc:TaxableAmount><cbc:TaxAmount currencyID=\"DKK\">170.00"
                         "</cbc:TaxAmount><cac:TaxCategory><cbc:ID>Excise</cbc:ID>" +
                         Scheme.arg("16", "Punktafgift", "<cbc:TaxTypeCode>StandardRated</cbc:TaxTypeCode>") +
                         "</cac:TaxCategory></cac:TaxSubtotal></cac:TaxTotal>";
  // The excise total stands before the VAT total on purpose, so a reader that takes the first
  // subtotal of a line would give the wrong category.
  const QString Line = "<cac:InvoiceLine><cbc:ID>1</cbc:ID><cbc:InvoicedQuantity unitCode=\"EA\">1</cbc:InvoicedQuantity>"
                       "<cbc:LineExtensionAmount currencyID=\"DKK\">1000.00</cbc:LineExtensionAmount>" +
                       Excise + Vat + "<cac:Item><cbc:Name>Vin</cbc:Name></cac:Item></cac:InvoiceLine>";
  auto I = OioRead("<cbc:DocumentCurrencyCode>DKK</cbc:DocumentCurrencyCode>" + Vat + Excise +
                   "<cac:LegalMonetaryTotal><cbc:LineExtensionAmount currencyID=\"DKK\">1000.00</cbc:LineExtensionAmount>"
                   "<cbc:TaxExclusiveAmount currencyID=\"DKK\">462.50</cbc:TaxExclusiveAmount><cbc:TaxInclusiveAmount "
                   "currencyID=\"DKK\">1462.50</cbc:TaxInclusiveAmount><cbc:PayableAmount currencyID=\"DKK\">1462.50"
                   "</cbc:PayableAmount></cac:LegalMonetaryTotal>" + Line);
  // The VAT total stays at 292.50; adding the excise of 170.00 would give 462.50.
  EXPECT_EQ(I->TaxTotal.ToString(2), "292.50");
  ASSERT_EQ(I->VatBreakdown.Count(), 1);
  EXPECT_EQ(I->VatBreakdown[0]->Category, "S");
  EXPECT_EQ(I->VatBreakdown[0]->TaxableAmount.ToString(2), "1170.00");
  ASSERT_EQ(I->AllowanceCharges.Count(), 1);
  const TeiAllowanceCharge *C = I->AllowanceCharges[0];
  EXPECT_TRUE(C->IsCharge);
  EXPECT_EQ(C->Amount.ToString(2), "170.00");
  // The charge takes its reason from the name of the tax scheme and its category from the
  // TaxTypeCode. The excise subtotal states no rate, so the 25 is that of the VAT entry with the
  // same category.
  EXPECT_EQ(C->Reason, "Punktafgift");
  EXPECT_EQ(C->VatCategory, "S");
  EXPECT_EQ(C->VatRate.ToString(0), "25");
  EXPECT_EQ(I->ChargeTotal.ToString(2), "170.00");
  // The source gives the sum of all taxes, 462.50, in this field. The reader works out 1000.00 +
  // 170.00 = 1170.00, which is also the base of the VAT: 25 % of it is 292.50.
  EXPECT_EQ(I->TaxExclusiveAmount.ToString(2), "1170.00");
  ASSERT_EQ(I->Lines().Count(), 1);
  EXPECT_EQ(I->Lines()[0]->VatCategory, "S");
  EXPECT_EQ(I->Lines()[0]->VatRate.ToString(0), "25");
}

// ebInterface 3.0 and 4.0 may name the country only as element text (a code or a name); 4.1 and
// later give the attribute. A name no table knows gives no country.
TEST(EInvoiceEbInterface, CountryAsElementText) {
  const QString Parties = "<Biller><Address><Name>B</Name><Country>%1</Country></Address></Biller>"
                          "<InvoiceRecipient><Address><Name>R</Name><Country>%2</Country></Address></InvoiceRecipient>"
                          "<Delivery><Address><Name>D</Name><Country>%3</Country></Address></Delivery>";
  for (const char *Version : {"3p0", "4p0"}) {
    SCOPED_TRACE(Version);
    // The three parties try three spellings: a German name, a two-letter code and an English name.
    // The delivery address goes through the same lookup as the two parties.
    auto I = EbiRead(Parties.arg("Österreich", "DE", "Austria"), Version);
    EXPECT_EQ(I->Seller.Address.CountryCode, "AT");
    EXPECT_EQ(I->Buyer.Address.CountryCode, "DE");
    EXPECT_EQ(I->DeliverToAddress.CountryCode, "AT");
    // "Atlantis" is unknown and gives no country. " deutschland " is found because spaces are
    // trimmed and case is ignored, and a three-letter code, CHE, is understood as well.
    auto Unknown = EbiRead(Parties.arg("Atlantis", " deutschland ", "CHE"), Version);
    EXPECT_EQ(Unknown->Seller.Address.CountryCode, "");
    EXPECT_EQ(Unknown->Buyer.Address.CountryCode, "DE");
    EXPECT_EQ(Unknown->DeliverToAddress.CountryCode, "CH");
  }
  // When both are present the attribute wins, even though the text names a different country.
  auto Attr = EbiRead("<Biller><Address><Name>B</Name><Country CountryCode=\"IT\">Österreich</Country></Address></Biller>");
  EXPECT_EQ(Attr->Seller.Address.CountryCode, "IT");
}

// A line of category O carries no rate, and only the exempt categories keep an exemption reason: a
// TaxItem comment on a standard-rated entry is no reason. Versions without PayableAmount get the
// amount due as total less prepaid plus rounding.
TEST(EInvoiceEbInterface, NotSubjectReasonsAndDerivedAmountDue) {
  auto I = EbiRead("<Details><ItemList>" +
                   EbiLine("100", "<TaxItem><TaxableAmount>100</TaxableAmount><TaxPercent TaxCategoryCode=\"S\">20</TaxPercent>"
                                  "<TaxAmount>20</TaxAmount></TaxItem>") +
                   EbiLine("50", "<TaxItem><TaxableAmount>50</TaxableAmount><TaxPercent TaxCategoryCode=\"O\">0</TaxPercent>"
                                 "<TaxAmount>0</TaxAmount></TaxItem>") +
                   "</ItemList></Details><Tax>"
                   "<TaxItem><TaxableAmount>100</TaxableAmount><TaxPercent TaxCategoryCode=\"S\">20</TaxPercent><TaxAmount>20"
                   "</TaxAmount><Comment>Normalsatz</Comment></TaxItem>"
                   "<TaxItem><TaxableAmount>50</TaxableAmount><TaxPercent TaxCategoryCode=\"O\">0</TaxPercent><TaxAmount>0"
                   "</TaxAmount><Comment>nicht steuerbar</Comment></TaxItem>"
                   "<TaxItem><TaxableAmount>0</TaxableAmount><TaxPercent TaxCategoryCode=\"Z\">0</TaxPercent><TaxAmount>0"
                   "</TaxAmount><Comment>Nullsatz</Comment></TaxItem></Tax>"
                   "<TotalGrossAmount>170</TotalGrossAmount><PayableAmount>170</PayableAmount>");
  ASSERT_EQ(I->Lines().Count(), 2);
  EXPECT_EQ(I->Lines()[0]->VatRate.ToString(0), "20");
  EXPECT_EQ(I->Lines()[1]->VatCategory, "O");
  // The source states a rate of 0 for this line, yet it is dropped, since a category O line must
  // not have one.
  EXPECT_TRUE(I->Lines()[1]->VatRate.IsEmpty());
  ASSERT_EQ(I->VatBreakdown.Count(), 3);
  // The comments on the S and Z entries are ordinary remarks and are not taken as reasons; the
  // comment on the O entry is.
  EXPECT_EQ(I->VatBreakdown[0]->ExemptionReason, "");
  EXPECT_EQ(I->VatBreakdown[1]->Category, "O");
  EXPECT_EQ(I->VatBreakdown[1]->ExemptionReason, "nicht steuerbar");
  EXPECT_EQ(I->VatBreakdown[2]->Rate.ToString(0), "0");
  EXPECT_EQ(I->VatBreakdown[2]->ExemptionReason, "");

  for (const char *Version : {"3p02", "4p1"}) {
    SCOPED_TRACE(Version);
    auto Old = EbiRead("<Details><ItemList>" + EbiLine("100", "<VATRate>20</VATRate>") +
                           "</ItemList></Details><TotalGrossAmount>120.00</TotalGrossAmount><PrepaidAmount>20.00"
                           "</PrepaidAmount><RoundingAmount>0.01</RoundingAmount>",
                       Version);
    // 120.00 total less 20.00 prepaid plus 0.01 rounding gives 100.01.
    EXPECT_EQ(Old->PayableAmount.ToString(2), "100.01");
  }
}

// A zero-rated entry has no exemption reason (BR-Z-10): ISDOC and KSeF no longer invent one, while
// exempt entries keep theirs.
TEST(EInvoiceNationalVat, ZeroRatedEntriesCarryNoExemptionReason) {
  auto Isd = IsdRead("<TaxTotal><TaxSubTotal><TaxableAmount>10</TaxableAmount><TaxAmount>0</TaxAmount><TaxCategory><Percent>0"
                     "</Percent></TaxCategory></TaxSubTotal><TaxSubTotal><TaxableAmount>5</TaxableAmount><TaxAmount>0</TaxAmount>"
                     "<TaxCategory><Percent>0</Percent><VATApplicable>false</VATApplicable></TaxCategory></TaxSubTotal>"
                     "<TaxAmount>0</TaxAmount></TaxTotal>");
  ASSERT_EQ(Isd->VatBreakdown.Count(), 2);
  EXPECT_EQ(Isd->VatBreakdown[0]->Category, "Z");
  EXPECT_EQ(Isd->VatBreakdown[0]->ExemptionReason, "");
  EXPECT_EQ(Isd->VatBreakdown[1]->Category, "E");
  // The exact text is checked in the ISDOC category test; here it matters just that the exempt
  // entry has one.
  EXPECT_FALSE(Isd->VatBreakdown[1]->ExemptionReason.isEmpty());

  // One sum field and one line for each of the three zero-tax kinds: "0 KR" is zero-rated (Z),
  // "zw" exempt (E) and "np I" not subject to tax (O). No legal text is given, so any reason found
  // must be a generated one.
  auto Ksf = KsfRead(KsfLine("10", "0 KR") + KsfLine("5", "zw") + KsfLine("3", "np I") +
                     "<P_13_6_1>10</P_13_6_1><P_13_7>5</P_13_7><P_13_8>3</P_13_8><P_15>18</P_15>");
  ASSERT_EQ(Ksf->VatBreakdown.Count(), 3);
  for (const auto &V : Ksf->VatBreakdown) {
    SCOPED_TRACE(V->Category.toStdString());
    // The equality tests both directions at once: the Z entry must have no reason, and every other
    // entry must have one.
    EXPECT_EQ(V->ExemptionReason.isEmpty(), V->Category == "Z");
  }
  ASSERT_EQ(Ksf->Lines().Count(), 3);
  EXPECT_EQ(Ksf->Lines()[2]->VatCategory, "O");
  // As in ebInterface, a line of category O ends up without a rate, not with a rate of 0.
  EXPECT_TRUE(Ksf->Lines()[2]->VatRate.IsEmpty());
}
