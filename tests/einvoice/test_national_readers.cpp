// The national readers (Finvoice, OIOUBL, ...): the public samples through ReadInvoice, and small
// hand-written documents for the edge cases of each format.
#include "EInvoiceFixtures.h"

#include "einvoice/kivEInvoice.Formats.h"
#include "einvoice/kivEInvoice.Ubl.h"
#include "einvoice/readers/kivEInvoice.Finvoice.h"
#include "einvoice/readers/kivEInvoice.Oioubl.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace kivEInvoice;
using namespace kivEInvoiceTest;

namespace {

QStringList NatFiles(const QString &AFormat, const QStringList &APatterns = {"*.xml"}) {
  const QString Dir = ReferenceDir() + "/national/" + AFormat;
  QStringList R;
  for (const QString &F : QDir(Dir).entryList(APatterns, QDir::Files, QDir::Name)) R << Dir + "/" + F;
  return R;
}

std::unique_ptr<TeiInvoice> NatParse(const QString &AXml, std::unique_ptr<TeiInvoice> (*AReader)(const TeiXmlDocument *)) {
  auto Doc = TeiXmlDocument::ParseString(AXml);
  return AReader(Doc.get());
}

QString NatDate(double ADate) { return DateToYyyymmdd(ADate); }

// ---- Finvoice ----

std::unique_ptr<TeiInvoice> FinRead(const QString &ABody, const QString &ARootAttrs = " Version=\"3.0\"") {
  return NatParse("<Finvoice" + ARootAttrs + ">" + ABody + "</Finvoice>", ReadFinvoiceInvoice);
}

} // namespace

TEST(EInvoiceFinvoice, SamplesReadThroughDispatch) {
  const QStringList Files = NatFiles("finvoice");
  ASSERT_EQ(Files.size(), 4);
  for (const QString &F : Files) {
    SCOPED_TRACE(F.toStdString());
    auto Doc = TeiXmlDocument::LoadFromFile(F);
    ASSERT_EQ(DetectInvoiceFormat(Doc.get()), 8);
    auto I = ReadInvoice(Doc.get());
    EXPECT_FALSE(I->Id.isEmpty());
    EXPECT_GT(I->Lines().Count(), 0);
    EXPECT_TRUE(I->TaxInclusiveAmount.HasValue());
    EXPECT_TRUE(I->PayableAmount.HasValue());
  }
  auto Inv = ReadInvoice(TeiXmlDocument::LoadFromFile(Files.filter("/invoice.xml").first()).get());
  EXPECT_EQ(Inv->Guideline, "finvoice:3.0");
  EXPECT_EQ(Inv->Id, "2026-1001");
  EXPECT_EQ(Inv->TaxInclusiveAmount.ToString(2), "1088.36");
  EXPECT_EQ(Inv->Seller.Name, QString::fromUtf8("Myyjä Oy"));
  EXPECT_EQ(Inv->Seller.LegalRegistration.Value, "2345678-0");
  EXPECT_EQ(Inv->Seller.Address.City, "Helsinki");
  auto Credit = ReadInvoice(TeiXmlDocument::LoadFromFile(Files.filter("/credit-note.xml").first()).get());
  EXPECT_EQ(Credit->Kind(), TeiInvoiceKind::ikCreditNote);
  EXPECT_EQ(Credit->TaxInclusiveAmount.ToString(2), "-56.75");
}

TEST(EInvoiceFinvoice, RootVersionAndTypeCodes) {
  EXPECT_EQ(FinRead("")->Guideline, "finvoice:3.0");
  EXPECT_EQ(FinRead("", "")->Guideline, "finvoice:");
  auto Wrong = TeiXmlDocument::ParseString("<Invoice/>");
  try {
    ReadFinvoiceInvoice(Wrong.get());
    FAIL();
  } catch (const EeiXmlError &E) {
    EXPECT_EQ(E.Message(), "Keine Finvoice-Datei");
  }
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
  ASSERT_EQ(DetectInvoiceFormat(Doc.get()), 8);
  auto I = ReadInvoice(Doc.get());
  EXPECT_EQ(I->Guideline, "finvoice:3.0");
  EXPECT_TRUE(I->Id.isEmpty());
}

TEST(EInvoiceFinvoice, AmountsAndDates) {
  const struct {
    const char *Text, *Expected;
  } Amounts[] = {{"100,00", "100"}, {" 1234,50 ", "1234.5"}, {"1 000,00", ""}, {"1.000,00", ""}, {"12.5", "12.5"}, {"", ""}};
  for (const auto &A : Amounts) {
    auto I = FinRead(QStringLiteral("<InvoiceDetails><InvoiceTotalVatIncludedAmount>%1</InvoiceTotalVatIncludedAmount>"
                                    "</InvoiceDetails>")
                         .arg(QLatin1String(A.Text)));
    if (*A.Expected)
      EXPECT_EQ(I->TaxInclusiveAmount.ToString(0), A.Expected) << A.Text;
    else
      EXPECT_TRUE(I->TaxInclusiveAmount.IsEmpty()) << A.Text;
  }
  const struct {
    const char *Text, *Expected;
  } Dates[] = {{"20260901", "20260901"}, {"2026-09-01", "20260901"}, {"01.09.2026", ""}, {"2026-02-30", ""}};
  for (const auto &D : Dates) {
    auto I = FinRead(QStringLiteral("<InvoiceDetails><InvoiceDate>%1</InvoiceDate></InvoiceDetails>").arg(QLatin1String(D.Text)));
    EXPECT_EQ(NatDate(I->IssueDate), D.Expected) << D.Text;
  }
}

TEST(EInvoiceFinvoice, AccountsEpiAndMeans) {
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
  ASSERT_EQ(Two->Payment.CreditTransfers.size(), 2u);
  EXPECT_EQ(Two->Payment.CreditTransfers[0].AccountId, "FI2222");
  EXPECT_EQ(Two->Payment.CreditTransfers[0].ServiceProviderId, "OKOYFIHH");
  EXPECT_EQ(Two->Payment.MeansCode, "58");
  EXPECT_EQ(Two->PayableAmount.ToString(2), "10.50");
  EXPECT_EQ(Two->Payment.RemittanceInfo, "RF18");
  EXPECT_EQ(NatDate(Two->DueDate), "20261001");

  auto Beneficiary = FinRead(Epi.arg("<EpiPaymentMeansCode>30</EpiPaymentMeansCode>"));
  ASSERT_EQ(Beneficiary->Payment.CreditTransfers.size(), 1u);
  EXPECT_EQ(Beneficiary->Payment.CreditTransfers[0].AccountId, "FI1111");
  EXPECT_EQ(Beneficiary->Payment.CreditTransfers[0].ServiceProviderId, "NDEAFIHH");
  EXPECT_EQ(Beneficiary->Payment.MeansCode, "30");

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
  ASSERT_EQ(I->AllowanceCharges.Count(), 3);
  EXPECT_FALSE(I->AllowanceCharges[0]->IsCharge);
  EXPECT_EQ(I->AllowanceCharges[0]->Reason, "Early");
  EXPECT_TRUE(I->AllowanceCharges[1]->IsCharge);
  EXPECT_EQ(I->AllowanceCharges[1]->Reason, "Freight");
  EXPECT_EQ(I->AllowanceCharges[2]->Reason, "Pack");
  ASSERT_EQ(I->Lines().Count(), 2);
  const TeiInvoiceLine *A = I->Lines()[0], *B = I->Lines()[1];
  EXPECT_EQ(A->Id, "1");
  EXPECT_EQ(B->Id, "2");
  EXPECT_EQ(A->Quantity.ToString(0), "2.5");
  EXPECT_EQ(A->UnitCode, "KGM");
  EXPECT_EQ(A->AllowanceCharges.Count(), 0); // an empty RowDiscountAmount gives no allowance
  EXPECT_EQ(A->NetAmount.ToString(2), "25.00");
  EXPECT_EQ(B->StandardItemId.Scheme, "0160");
  ASSERT_EQ(B->AllowanceCharges.Count(), 2);
  EXPECT_FALSE(B->AllowanceCharges[0]->IsCharge);
  EXPECT_TRUE(B->AllowanceCharges[1]->IsCharge);
  EXPECT_TRUE(B->Quantity.IsEmpty());
}

// ---- OIOUBL ----

namespace {

std::unique_ptr<TeiInvoice> OioRead(const QString &ABody, const QString &AProfile = "<cbc:ProfileID>Procurement-BilSim-1.0</cbc:ProfileID>") {
  return NatParse("<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\" xmlns:cbc=\"" + UblNs::Cbc +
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
    EXPECT_TRUE(I->Extensions.contains("DK.Profile"));
    EXPECT_TRUE(I->TaxExclusiveAmount.HasValue());
    for (const auto &V : I->VatBreakdown) {
      EXPECT_NE(V->Category, "StandardRated");
      EXPECT_NE(V->Category, "ZeroRated");
    }
  }
}

TEST(EInvoiceOioubl, SchemesToEas) {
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
  EXPECT_EQ(OioublTaxCategory("zerorated"), "zerorated");
}

TEST(EInvoiceOioubl, CategoriesPercentagesTotalsAndProfile) {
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
  ASSERT_EQ(I->VatBreakdown.Count(), 3);
  EXPECT_EQ(I->VatBreakdown[0]->Category, "S");
  EXPECT_EQ(I->VatBreakdown[1]->Category, "Z");
  EXPECT_EQ(I->VatBreakdown[2]->Category, "Z");
  ASSERT_EQ(I->AllowanceCharges.Count(), 1);
  EXPECT_EQ(I->AllowanceCharges[0]->Percentage.ToString(0), "10");
  EXPECT_EQ(I->AllowanceCharges[0]->VatCategory, "S");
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
  EXPECT_EQ(L->SubLines[0]->VatCategory, "StandardRated");

  auto NoProfile = OioRead("", "");
  ASSERT_TRUE(NoProfile->Extensions.contains("DK.Profile"));
  EXPECT_TRUE(NoProfile->Extensions.value("DK.Profile").isEmpty());
  EXPECT_EQ(NoProfile->TaxExclusiveAmount.ToString(0), "0");
}
