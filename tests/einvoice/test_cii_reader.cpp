// The CII reader on the eight EN 16931 examples (against their model fixtures), on the writer's
// own output in every scope, and on small documents for each edge it has to get right.
#include "EInvoiceDump.h"
#include "EInvoiceFixtures.h"

#include "einvoice/cii/kivEInvoice.Cii.h"
#include "einvoice/kivEInvoice.Formats.h"
#include "platform/rtl/DateUtils.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kivEInvoice;
using namespace kivEInvoiceTest;

namespace {

std::unique_ptr<TeiInvoice> CiiRtRead(const QString &ATransaction, const QString &AHeader = QString()) {
  const QString Xml = QStringLiteral(
      "<rsm:CrossIndustryInvoice xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\""
      " xmlns:ram=\"urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100\""
      " xmlns:udt=\"urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100\">"
      "<rsm:ExchangedDocumentContext/><rsm:ExchangedDocument><ram:ID>1</ram:ID>%1</rsm:ExchangedDocument>"
      "<rsm:SupplyChainTradeTransaction>%2</rsm:SupplyChainTradeTransaction></rsm:CrossIndustryInvoice>")
                          .arg(AHeader, ATransaction);
  auto Doc = TeiXmlDocument::ParseString(Xml);
  return ReadCiiInvoice(Doc.get());
}

QString CiiRtItem(const QString &AId, const QString &AParent) {
  return QStringLiteral("<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument><ram:LineID>%1</ram:LineID>"
                        "%2</ram:AssociatedDocumentLineDocument></ram:IncludedSupplyChainTradeLineItem>")
      .arg(AId, AParent.isEmpty() ? QString() : "<ram:ParentLineID>" + AParent + "</ram:ParentLineID>");
}

QString CiiRtSettlement(const QString &ABody) {
  return "<ram:ApplicableHeaderTradeSettlement>" + ABody + "</ram:ApplicableHeaderTradeSettlement>";
}

} // namespace

// The fixtures were made for the writer; the reader's model differs from them only where the
// reading rules say so: the reader keeps texts as the file has them, with the line breaks and
// blanks around them, while the fixtures hold them trimmed. So texts are compared trimmed.
TEST(EInvoiceCiiReader, ExamplesEqualTheirModelFixtures) {
  const QStringList Names = ExampleNames();
  ASSERT_EQ(Names.size(), 8);
  for (const QString &Name : Names) {
    SCOPED_TRACE(Name.toStdString());
    auto Doc = TeiXmlDocument::LoadFromFile(ReferenceDir() + "/examples/" + Name + ".xml");
    ASSERT_EQ(DetectInvoiceFormat(Doc.get()), 2);
    auto Read = ReadInvoice(Doc.get());
    auto Expected = LoadModel(FixtureDir() + "/" + Name + ".json");
    const QString E = DumpModel(*Expected, true), A = DumpModel(*Read, true);
    EXPECT_TRUE(E == A) << DumpDiff(E, A).toStdString();
  }
}

TEST(EInvoiceCiiReader, WrongRootsAreRefused) {
  const char *Roots[] = {
      "<rsm:CrossIndustryDocument xmlns:rsm=\"urn:ferd:CrossIndustryDocument:invoice:1p0\"/>",
      "<rsm:CrossIndustryInvoice xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:99\"/>",
      "<CrossIndustryInvoice/>"};
  for (const char *Xml : Roots) {
    auto Doc = TeiXmlDocument::ParseString(QString::fromUtf8(Xml));
    EXPECT_FALSE(IsCiiDocument(Doc.get())) << Xml;
    try {
      ReadCiiInvoice(Doc.get());
      ADD_FAILURE() << "read: " << Xml;
    } catch (const EeiXmlError &E) {
      EXPECT_EQ(E.Message(), "Kein CII-Rechnungsdokument (CrossIndustryInvoice)");
    }
  }
  EXPECT_FALSE(IsCiiDocument(nullptr));
}

TEST(EInvoiceCiiReader, HeaderDefaultsAndLineTree) {
  // No TypeCode: empty, not "380"; no settlement: the currency stays EUR.
  auto I = CiiRtRead(CiiRtItem("1", "") + CiiRtItem("1.1", "1") + CiiRtItem("2", "") + CiiRtItem("2.1", "2") +
                     CiiRtItem("3.1", "3") + CiiRtItem("3", ""));
  EXPECT_EQ(I->TypeCode, "");
  EXPECT_EQ(I->CurrencyCode, "EUR");
  // 3.1 names a parent that comes later: it stays a top-level line.
  ASSERT_EQ(I->Lines().Count(), 4);
  EXPECT_EQ(I->Lines()[0]->Id, "1");
  ASSERT_EQ(I->Lines()[0]->SubLines.Count(), 1);
  EXPECT_EQ(I->Lines()[0]->SubLines[0]->Id, "1.1");
  EXPECT_EQ(I->Lines()[1]->Id, "2");
  ASSERT_EQ(I->Lines()[1]->SubLines.Count(), 1);
  EXPECT_EQ(I->Lines()[1]->SubLines[0]->Id, "2.1");
  EXPECT_EQ(I->Lines()[2]->Id, "3.1");
  EXPECT_EQ(I->Lines()[3]->Id, "3");
  EXPECT_TRUE(I->Lines()[3]->SubLines.IsEmpty());
}

TEST(EInvoiceCiiReader, SettlementEdges) {
  const QString Tax = "<ram:ApplicableTradeTax><ram:CalculatedAmount>1</ram:CalculatedAmount><ram:CategoryCode>S</ram:CategoryCode>"
                      "<ram:DueDateTypeCode>%1</ram:DueDateTypeCode></ram:ApplicableTradeTax>";
  const QString Acc = "<ram:SpecifiedTradeSettlementPaymentMeans><ram:TypeCode>58</ram:TypeCode>"
                      "<ram:PayeePartyCreditorFinancialAccount>%1</ram:PayeePartyCreditorFinancialAccount>"
                      "<ram:PayeeSpecifiedCreditorFinancialInstitution><ram:BICID>BIC%2</ram:BICID>"
                      "</ram:PayeeSpecifiedCreditorFinancialInstitution></ram:SpecifiedTradeSettlementPaymentMeans>";
  const QString Sums = "<ram:SpecifiedTradeSettlementHeaderMonetarySummation>"
                       "<ram:TaxTotalAmount currencyID=\"EUR\">19.00</ram:TaxTotalAmount>"
                       "<ram:TaxTotalAmount currencyID=\"USD\">21.50</ram:TaxTotalAmount>"
                       "<ram:GrandTotalAmount>1,00</ram:GrandTotalAmount>"
                       "</ram:SpecifiedTradeSettlementHeaderMonetarySummation>";
  auto I = CiiRtRead(CiiRtSettlement(
      "<ram:TaxCurrencyCode>USD</ram:TaxCurrencyCode><ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>" +
      Acc.arg("<ram:IBANID>DE02120300000000202051</ram:IBANID><ram:ProprietaryID>P-1</ram:ProprietaryID>", "1") +
      Acc.arg("<ram:ProprietaryID>P-2</ram:ProprietaryID>", "2") + Tax.arg("29") + Tax.arg("72") + Sums));
  EXPECT_EQ(I->VatPointDateCode, "35");
  ASSERT_EQ(I->VatBreakdown.Count(), 2);
  EXPECT_EQ(I->VatBreakdown[0]->DueDateCode, "");
  EXPECT_EQ(I->VatBreakdown[1]->DueDateCode, "432");
  EXPECT_EQ(I->TaxTotal.ToString(2), "19.00");
  EXPECT_EQ(I->TaxTotalInTaxCurrency.ToString(2), "21.50");
  // A decimal comma is no number: the value is absent, and reading goes on.
  EXPECT_TRUE(I->TaxInclusiveAmount.IsEmpty());
  ASSERT_EQ(I->Payment.CreditTransfers.size(), 2u);
  EXPECT_EQ(I->Payment.CreditTransfers[0].AccountId, "DE02120300000000202051");
  EXPECT_EQ(I->Payment.CreditTransfers[0].ServiceProviderId, "BIC1");
  EXPECT_EQ(I->Payment.CreditTransfers[1].AccountId, "P-2");

  // The tax currency equal to the invoice currency: both totals are the tax total, the later wins.
  auto Same = CiiRtRead(CiiRtSettlement("<ram:TaxCurrencyCode>EUR</ram:TaxCurrencyCode>"
                                        "<ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>" + Sums));
  EXPECT_EQ(Same->TaxTotal.ToString(2), "21.50");
  EXPECT_TRUE(Same->TaxTotalInTaxCurrency.IsEmpty());
}

TEST(EInvoiceCiiReader, PaymentTerms) {
  const QString Plain = "<ram:SpecifiedTradePaymentTerms><ram:Description>30 Tage netto</ram:Description>"
                        "<ram:DueDateDateTime><udt:DateTimeString format=\"102\">20240415</udt:DateTimeString></ram:DueDateDateTime>"
                        "<ram:DirectDebitMandateID>M-1</ram:DirectDebitMandateID></ram:SpecifiedTradePaymentTerms>";
  const QString Discount = "<ram:SpecifiedTradePaymentTerms><ram:Description>2 % Skonto</ram:Description>"
                           "<ram:DueDateDateTime><udt:DateTimeString format=\"102\">2024-03-25</udt:DateTimeString></ram:DueDateDateTime>"
                           "<ram:ApplicableTradePaymentDiscountTerms><ram:BasisPeriodMeasure unitCode=\"DAY\">10</ram:BasisPeriodMeasure>"
                           "<ram:BasisAmount>100.00</ram:BasisAmount><ram:CalculationPercent>2</ram:CalculationPercent>"
                           "</ram:ApplicableTradePaymentDiscountTerms></ram:SpecifiedTradePaymentTerms>";
  auto Two = CiiRtRead(CiiRtSettlement(Plain + Discount));
  EXPECT_EQ(Two->PaymentTermsText, "30 Tage netto");
  EXPECT_EQ(Two->DueDate, EncodeDate(2024, 4, 15));
  EXPECT_EQ(Two->Payment.MandateId, "M-1");
  ASSERT_EQ(Two->PaymentTerms.size(), 1u);
  EXPECT_EQ(Two->PaymentTerms[0].Description, "2 % Skonto");
  EXPECT_EQ(Two->PaymentTerms[0].DiscountDays, 10);
  EXPECT_EQ(Two->PaymentTerms[0].DiscountPercent.ToString(), "2");

  auto One = CiiRtRead(CiiRtSettlement(Discount));
  EXPECT_EQ(One->PaymentTermsText, "2 % Skonto");
  EXPECT_EQ(One->DueDate, EncodeDate(2024, 3, 25));
  EXPECT_EQ(One->PaymentTerms.size(), 1u);
}

TEST(EInvoiceCiiReader, AttachmentsAndRegistrations) {
  const QString Doc = "<ram:AdditionalReferencedDocument><ram:IssuerAssignedID>%1</ram:IssuerAssignedID>"
                      "<ram:TypeCode>916</ram:TypeCode><ram:AttachmentBinaryObject mimeCode=\"text/plain\" filename=\"a.txt\">%2"
                      "</ram:AttachmentBinaryObject></ram:AdditionalReferencedDocument>";
  const QString Party = "<ram:SellerTradeParty><ram:Name>S</ram:Name>"
                        "<ram:SpecifiedTaxRegistration><ram:ID schemeID=\"VA\">DE123</ram:ID></ram:SpecifiedTaxRegistration>"
                        "<ram:SpecifiedTaxRegistration><ram:ID schemeID=\"FC\">201/113</ram:ID></ram:SpecifiedTaxRegistration>"
                        "</ram:SellerTradeParty><ram:BuyerTradeParty><ram:Name>B</ram:Name>"
                        "<ram:SpecifiedTaxRegistration><ram:ID>FR999</ram:ID></ram:SpecifiedTaxRegistration></ram:BuyerTradeParty>";
  auto I = CiiRtRead("<ram:ApplicableHeaderTradeAgreement>" + Party + Doc.arg("one", "SGFsbG8g\nV2VsdA==") +
                     Doc.arg("broken", "SGFsbG8g\r\n  V2Vs\n dA==") + Doc.arg("bad", "!!nicht base64!!") +
                     "</ram:ApplicableHeaderTradeAgreement>");
  ASSERT_EQ(I->AdditionalDocuments.Count(), 3);
  EXPECT_EQ(I->AdditionalDocuments[0]->Content, "Hallo Welt");
  EXPECT_EQ(I->AdditionalDocuments[1]->Content, "Hallo Welt");
  EXPECT_TRUE(I->AdditionalDocuments[2]->Content.isEmpty());
  EXPECT_EQ(I->AdditionalDocuments[2]->FileName, "a.txt");
  EXPECT_EQ(I->Seller.VatId, "DE123");
  EXPECT_EQ(I->Seller.TaxRegistrationId, "201/113");
  EXPECT_EQ(I->Buyer.VatId, "FR999");
}

// Every field a scope keeps survives writing and reading again. What CII cannot carry is left out
// by the writer (with a warning), so the expected model drops it the same way.
TEST(EInvoiceCiiReader, RoundTripThroughTheWriter) {
  auto Model = FullModel();
  for (TeiCiiScope Scope : {TeiCiiScope::csFull, TeiCiiScope::csExtended}) {
    SCOPED_TRACE(static_cast<int>(Scope));
    auto Kept = FullModel();
    Kept->PrecedingInvoices.resize(1);       // one preceding invoice only
    Kept->Buyer.TaxRegistrationId.clear();   // no tax number for buyers
    Kept->ThirdPartyPayments.clear();        // no third-party payments
    Kept->Extensions.clear();                // no format extensions
    for (const auto &D : Kept->AdditionalDocuments)
      if (D->TypeCode.isEmpty()) D->TypeCode = "916"; // a document without type is written as 916
    for (const auto &L : Kept->Lines()) {
      if (Scope == TeiCiiScope::csFull) {
        L->SubLines.Clear(); // sub-lines need the EXTENDED profile
      } else if (!L->SubLines.IsEmpty()) {
        L->LineStatusCode = "GROUP"; // EXTENDED marks the parent and its details
        for (const auto &Sub : L->SubLines) Sub->LineStatusCode = "DETAIL";
      }
    }
    const QString Expected = DumpModel(*Kept);
    QStringList Warnings;
    auto Doc = WriteCii(*Model, Scope, &Warnings);
    EXPECT_FALSE(Warnings.isEmpty());
    auto Again = TeiXmlDocument::Parse(Doc->SaveToBytes(true));
    auto Read = ReadCiiInvoice(Again.get());
    const QString Actual = DumpModel(*Read);
    EXPECT_TRUE(Expected == Actual) << DumpDiff(Expected, Actual).toStdString();
  }
  // The narrower scopes: what they write reads back unchanged (a second round gives the same model).
  for (TeiCiiScope Scope : {TeiCiiScope::csMinimum, TeiCiiScope::csBasicWL, TeiCiiScope::csBasic, TeiCiiScope::csEN16931}) {
    SCOPED_TRACE(static_cast<int>(Scope));
    auto First = ReadCiiInvoice(WriteCii(*Model, Scope, nullptr).get());
    auto Second = ReadCiiInvoice(WriteCii(*First, Scope, nullptr).get());
    const QString A = DumpModel(*First), B = DumpModel(*Second);
    EXPECT_TRUE(A == B) << DumpDiff(A, B).toStdString();
    EXPECT_EQ(First->Id, Model->Id);
  }
}

// A hostile file whose items each name the one before as parent: the tree stops at the depth
// limit, and reading, writing and freeing finish without exhausting the stack.
TEST(EInvoiceCiiReader, ChainOfParentsIsCut) {
  QString Items;
  const int Count = 100000;
  Items.reserve(Count * 190);
  for (int I = 1; I <= Count; ++I) Items += CiiRtItem(QString::number(I), I > 1 ? QString::number(I - 1) : QString());
  auto Inv = CiiRtRead(Items);
  // Lines 1..32 form one chain; line 33 starts a new top-level chain, and so on.
  ASSERT_EQ(Inv->Lines().Count(), (Count + 31) / 32);
  const TeiInvoiceLine *L = Inv->Lines()[0];
  int Depth = 1;
  while (!L->SubLines.IsEmpty()) {
    L = L->SubLines[0];
    ++Depth;
  }
  EXPECT_EQ(Depth, 32);
  EXPECT_EQ(Inv->Lines()[1]->Id, "33");
  auto Doc = WriteCii(*Inv, TeiCiiScope::csExtended, nullptr);
  EXPECT_FALSE(Doc->SaveToBytes(false).isEmpty());
  Inv.reset();

  // A line tree of any depth built by hand is freed without recursion.
  auto Deep = std::make_unique<TeiInvoiceLine>();
  TeiInvoiceLine *Tip = Deep.get();
  for (int I = 0; I < 200000; ++I) Tip = Tip->SubLines.Add();
  Deep.reset();
}
