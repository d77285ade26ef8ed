// The CII writer's rules and edge cases, checked on the written tree.
#include "EInvoiceFixtures.h"

#include "einvoice/cii/kivEInvoice.Cii.h"
#include "einvoice/kivEInvoice.Ubl.h"
#include "platform/rtl/DateUtils.h"

#include <gtest/gtest.h>

using namespace kivEInvoice;

namespace {

// Takes text rather than a floating-point number, so that values such as 12.345 enter the model
// exactly as written.
TeiDecimal DWriter(const char *AText) { return TeiDecimal::Parse(QString::fromUtf8(AText)); }

// Children by local name along a "/"-separated path; the last step may match several.
QList<TeiXmlNode *> All(TeiXmlNode *ANode, const QString &APath) {
  // Goes down one path step at a time: Current holds the nodes matched so far, in document order,
  // and is replaced by their matching children. Two line items with one tax element each thus give
  // two results. A step without a match leaves the list empty to the end. Namespaces are ignored,
  // so tests check them separately. ANode must not be null, and the pointers are valid only while
  // the document lives.
  QList<TeiXmlNode *> Current{ANode};
  for (const QString &Step : APath.split('/')) {
    QList<TeiXmlNode *> Next;
    for (TeiXmlNode *N : Current)
      for (int I = 0; I < N->Count(); ++I)
        if (N->GetChild(I)->LocalName() == Step) Next << N->GetChild(I);
    Current = Next;
  }
  return Current;
}
// The first match in document order, or null, which the tests use to prove that an element was not
// written.
TeiXmlNode *One(TeiXmlNode *ANode, const QString &APath) {
  const auto L = All(ANode, APath);
  return L.isEmpty() ? nullptr : L.first();
}
QString Text(TeiXmlNode *ANode, const QString &APath) {
  TeiXmlNode *N = One(ANode, APath);
  // "(none)" tells a missing element from one that is present but empty.
  return N ? N->Text() : QStringLiteral("(none)");
}
QStringList Names(TeiXmlNode *ANode) {
  QStringList R;
  // Accepts null and then gives an empty list, so the result of One can be passed in unchecked.
  // The names keep their document order, so comparing them also checks the sequence of the
  // elements.
  for (int I = 0; ANode && I < ANode->Count(); ++I) R << ANode->GetChild(I)->LocalName();
  return R;
}

// These paths start below the root element, because All looks at the children of the node it is
// given.
const QString AgrWriter = "SupplyChainTradeTransaction/ApplicableHeaderTradeAgreement";
const QString StlWriter = "SupplyChainTradeTransaction/ApplicableHeaderTradeSettlement";
const QString Items = "SupplyChainTradeTransaction/IncludedSupplyChainTradeLineItem";

std::unique_ptr<TeiInvoice> Basic() {
  auto I = std::make_unique<TeiInvoice>();
  I->Id = "R1";
  I->IssueDate = EncodeDate(2024, 1, 31);
  I->Guideline = "urn:cen.eu:en16931:2017";
  I->Seller.Name = "Verkäufer";
  I->Seller.Address.Line1 = "Hauptstr. 1";
  I->Seller.Address.City = "Berlin";
  I->Seller.Address.PostCode = "10115";
  I->Seller.Address.CountryCode = "DE";
  I->Seller.VatId = "DE123456789";
  I->Buyer.Name = "Käufer";
  I->Buyer.Address.City = "Köln";
  I->Buyer.Address.CountryCode = "DE";
  I->AddNote("Hinweis", "AAI");
  I->Payment.MeansCode = "58";
  I->Payment.CreditTransfers.push_back({"DE02120300000000202051", "Verkäufer", ""});
  TeiInvoiceLine *L = I->AddLine();
  L->Quantity = DWriter("2");
  L->NetPrice = DWriter("10");
  L->VatCategory = "S";
  L->VatRate = DWriter("19");
  L->ItemName = "Ware";
  // Must come after the line is complete, since it fills the totals and the VAT breakdown. A test
  // that changes amounts later keeps these totals unless it calculates again.
  I->Calculate();
  return I;
}

} // namespace

// The amounts are changed after Calculate and not recalculated, so the test shows that the writer
// puts out the stated values, even where they no longer add up.
TEST(EInvoiceCiiWriter, DocumentFrameAndAmounts) {
  auto I = Basic();
  // A default TeiDecimal means "no value", which is not the same as zero. The checks below show
  // what becomes of it: the charge total is left out, while the line's price and amount are
  // written as zero.
  I->ChargeTotal = TeiDecimal();
  I->Lines()[0]->NetPrice = TeiDecimal();
  I->Lines()[0]->NetAmount = TeiDecimal();
  I->LineTotal = DWriter("12.345");
  auto Doc = WriteCii(*I, TeiCiiScope::csEN16931, nullptr);
  TeiXmlNode *R = Doc->Root();
  EXPECT_EQ(R->NamespaceURI(), CiiNs::Rsm);
  EXPECT_EQ(Names(R), QStringList({"ExchangedDocumentContext", "ExchangedDocument", "SupplyChainTradeTransaction"}));
  EXPECT_EQ(Text(R, "ExchangedDocument/IssueDateTime/DateTimeString"), "20240131");
  EXPECT_EQ(One(R, "ExchangedDocument/IssueDateTime/DateTimeString")->NamespaceURI(), CiiNs::Udt);
  EXPECT_EQ(One(R, "ExchangedDocument/IssueDateTime/DateTimeString")->Attr("format"), "102");
  // A price is written without added decimals, an amount with two, hence "0" here and "0.00" for
  // the line total below.
  EXPECT_EQ(Text(R, Items + "/SpecifiedLineTradeAgreement/NetPriceProductTradePrice/ChargeAmount"), "0");
  EXPECT_EQ(Text(R, Items + "/SpecifiedLineTradeSettlement/SpecifiedTradeSettlementLineMonetarySummation/LineTotalAmount"), "0.00");
  const QString Sum = StlWriter + "/SpecifiedTradeSettlementHeaderMonetarySummation";
  // Two decimals are a minimum, not a rounding: 12.345 keeps its third digit, while the tax total
  // is filled up to 3.80.
  EXPECT_EQ(Text(R, Sum + "/LineTotalAmount"), "12.345");
  EXPECT_EQ(One(R, Sum + "/ChargeTotalAmount"), nullptr);
  EXPECT_EQ(Text(R, Sum + "/TaxTotalAmount"), "3.80");
  EXPECT_EQ(One(R, Sum + "/TaxTotalAmount")->Attr("currencyID"), "EUR");
  EXPECT_EQ(Text(R, Items + "/SpecifiedLineTradeSettlement/ApplicableTradeTax/RateApplicablePercent"), "19");
  // The prefixes in use are declared in the fixed order on the root (qdt has no element here).
  const QString Xml = Doc->SaveToString(false);
  // The closing bracket belongs to the check: it shows that no further namespace follows udt on
  // the root.
  EXPECT_TRUE(Xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><rsm:CrossIndustryInvoice xmlns:rsm=\"" + CiiNs::Rsm +
                             "\" xmlns:ram=\"" + CiiNs::Ram + "\" xmlns:udt=\"" + CiiNs::Udt + "\">"))
      << Xml.left(400).toStdString();
  // An empty issue date leaves the container empty; the writer reports nothing.
  I->IssueDate = 0;
  auto NoDate = WriteCii(*I, TeiCiiScope::csEN16931, nullptr);
  // The container stays in place without children, so an absent date must not become a formatted
  // zero date.
  EXPECT_EQ(One(NoDate->Root(), "ExchangedDocument/IssueDateTime")->Count(), 0);
}

TEST(EInvoiceCiiWriter, MinimumKeepsOnlyTheProfile) {
  auto I = Basic();
  QStringList W;
  auto Doc = WriteCii(*I, TeiCiiScope::csMinimum, &W);
  TeiXmlNode *R = Doc->Root();
  EXPECT_TRUE(All(R, Items).isEmpty());
  EXPECT_TRUE(All(R, "ExchangedDocument/IncludedNote").isEmpty());
  EXPECT_TRUE(All(R, StlWriter + "/SpecifiedTradeSettlementPaymentMeans").isEmpty());
  EXPECT_TRUE(All(R, StlWriter + "/ApplicableTradeTax").isEmpty());
  EXPECT_EQ(One(R, AgrWriter + "/BuyerTradeParty/PostalTradeAddress"), nullptr);
  // The seller's address shrinks to the country, whereas the buyer's is left out entirely, country
  // included.
  EXPECT_EQ(Names(One(R, AgrWriter + "/SellerTradeParty/PostalTradeAddress")), QStringList({"CountryID"}));
  EXPECT_EQ(Names(One(R, StlWriter + "/SpecifiedTradeSettlementHeaderMonetarySummation")),
            QStringList({"TaxBasisTotalAmount", "TaxTotalAmount", "GrandTotalAmount", "DuePayableAmount"}));
  const QString Cut = "Im Profil nicht vorgesehen, weggelassen: CrossIndustryInvoice/" + AgrWriter + "/SellerTradeParty/PostalTradeAddress/";
  // The comparison is exact: the three seller address fields are reported, but the dropped lines,
  // note, payment means and buyer address are not. The entries are in alphabetical order.
  EXPECT_EQ(W, QStringList({Cut + "CityName", Cut + "LineOne", Cut + "PostcodeCode"}));
}

TEST(EInvoiceCiiWriter, SubLinesOnlyInExtended) {
  auto I = Basic();
  // Borrowed pointers: the invoice owns its lines, and each line its sub-lines.
  TeiInvoiceLine *L1 = I->Lines()[0];
  L1->Id = "1";
  TeiInvoiceLine *S11 = L1->SubLines.Add();
  S11->Id = "1.1";
  S11->SubLines.Add()->Id = "1.1.1";
  L1->SubLines.Add()->Id = "1.2";
  I->ShipFrom.Name = "Lager";
  I->Invoicer.Name = "Rechnungssteller";
  I->PaymentTerms.push_back(TeiPaymentTerm{"Skonto", 0, 10, DWriter("2"), DWriter("100"), DWriter("2"), 5, DWriter("1")});

  QStringList W;
  auto Ext = WriteCii(*I, TeiCiiScope::csExtended, &W);
  // The tree becomes a flat list of items, each parent directly before its own sub-lines; only
  // ParentLineID still tells the structure.
  const auto Lines = All(Ext->Root(), Items);
  QStringList Ids, Codes, Parents;
  for (TeiXmlNode *N : Lines) {
    Ids << Text(N, "AssociatedDocumentLineDocument/LineID");
    Codes << Text(N, "AssociatedDocumentLineDocument/LineStatusReasonCode");
    Parents << Text(N, "AssociatedDocumentLineDocument/ParentLineID");
  }
  EXPECT_EQ(Ids, QStringList({"1", "1.1", "1.1.1", "1.2"}));
  // Read the three lists by index: a line with sub-lines is GROUP, one without is DETAIL. So 1.1
  // is a group with parent 1 because it contains 1.1.1, and 1.2 is a detail with the same parent.
  EXPECT_EQ(Codes, QStringList({"GROUP", "GROUP", "DETAIL", "DETAIL"}));
  EXPECT_EQ(Parents, QStringList({"(none)", "1", "1.1", "1"}));
  EXPECT_TRUE(W.isEmpty()) << W.join('|').toStdString();
  const QString Discount = StlWriter + "/SpecifiedTradePaymentTerms/ApplicableTradePaymentDiscountTerms";
  EXPECT_EQ(Text(Ext->Root(), Discount + "/BasisPeriodMeasure"), "10");
  EXPECT_EQ(One(Ext->Root(), Discount + "/BasisPeriodMeasure")->Attr("unitCode"), "DAY");
  EXPECT_EQ(Text(Ext->Root(), Discount + "/CalculationPercent"), "2");

  auto Full = WriteCii(*I, TeiCiiScope::csFull, &W);
  EXPECT_EQ(All(Full->Root(), Items).size(), 1);
  EXPECT_EQ(One(Full->Root(), Items + "/AssociatedDocumentLineDocument/LineStatusReasonCode"), nullptr);
  EXPECT_NE(One(Full->Root(), "SupplyChainTradeTransaction/ApplicableHeaderTradeDelivery/ShipFromTradeParty"), nullptr);
  EXPECT_NE(One(Full->Root(), StlWriter + "/InvoicerTradeParty"), nullptr);
  EXPECT_NE(One(Full->Root(), Discount), nullptr);
  // W was still empty after the first document, so this entry comes from the second. Three
  // sub-lines were dropped, but the message names their top-level line once.
  EXPECT_EQ(W, QStringList({"Unterpositionen (Position 1) sind in CII nur im Profil EXTENDED möglich und wurden weggelassen."}));

  auto En = WriteCii(*I, TeiCiiScope::csEN16931, nullptr);
  EXPECT_EQ(One(En->Root(), StlWriter + "/InvoicerTradeParty"), nullptr);
  EXPECT_EQ(One(En->Root(), Discount), nullptr);
}

TEST(EInvoiceCiiWriter, CodesDefaultsAndAccounts) {
  auto I = Basic();
  // The document-wide code serves the breakdown rows that have none of their own. Here that is the
  // row from Calculate, which gets 35, written as 29; the two rows added below keep their own
  // codes.
  I->VatPointDateCode = "35";
  I->TaxPointDate = EncodeDate(2024, 1, 15);
  TeiVatBreakdown *Second = I->AddVat();
  Second->Category = "S";
  Second->Rate = DWriter("7");
  Second->DueDateCode = "432";
  TeiVatBreakdown *Third = I->AddVat();
  Third->Category = "S";
  Third->DueDateCode = "5";
  // Replaces the account from Basic with four that differ in shape: a full IBAN, the same in lower
  // case, digits only, and one of 14 characters.
  I->Payment.CreditTransfers = {{"DE02120300000000202051", "A", "BIC1"}, {"de02120300000000202051", "B", ""},
                                {"1234567890", "C", ""}, {"DE021203000000", "D", ""}};
  TeiDocumentReference *Doc = I->AddDocument();
  Doc->Id = "Anlage";
  TeiDocumentReference *Bin = I->AddDocument();
  Bin->Id = "Bin";
  // The length is given because the content starts with a zero byte, where a plain C string would
  // end.
  Bin->Content = QByteArray("\x00\xFF\x10", 3);
  I->ProjectReference = "P1";
  I->Lines()[0]->Classifications.push_back(TeiId{"", "TST", ""});
  I->Seller.TaxRegistrationId = "FC-1";
  I->Buyer.TaxRegistrationId = "FC-2";

  auto X = WriteCii(*I, TeiCiiScope::csEN16931, nullptr);
  TeiXmlNode *R = X->Root();
  QStringList DueCodes;
  for (TeiXmlNode *T : All(R, StlWriter + "/ApplicableTradeTax")) DueCodes << Text(T, "DueDateTypeCode");
  EXPECT_EQ(DueCodes, QStringList({"29", "72", "5"}));
  // The tax point date is written once, although there are three breakdown rows.
  EXPECT_EQ(All(R, StlWriter + "/ApplicableTradeTax/TaxPointDate").size(), 1);
  EXPECT_EQ(Text(R, StlWriter + "/ApplicableTradeTax/TaxPointDate/DateString"), "20240115");

  QStringList Accounts;
  for (TeiXmlNode *M : All(R, StlWriter + "/SpecifiedTradeSettlementPaymentMeans")) {
    TeiXmlNode *A = One(M, "PayeePartyCreditorFinancialAccount");
    Accounts << Names(A).join(',');
  }
  // Each transfer gets a payment means element of its own. Only the first account passes as an
  // IBAN; the others go to ProprietaryID, which stands after the account name, while IBANID stands
  // before it.
  EXPECT_EQ(Accounts, QStringList({"IBANID,AccountName", "AccountName,ProprietaryID", "AccountName,ProprietaryID",
                                   "AccountName,ProprietaryID"}));
  EXPECT_EQ(Text(R, StlWriter + "/SpecifiedTradeSettlementPaymentMeans/PayeeSpecifiedCreditorFinancialInstitution/BICID"), "BIC1");

  const auto Docs = All(R, AgrWriter + "/AdditionalReferencedDocument");
  ASSERT_EQ(Docs.size(), 2);
  // A document given nothing but an Id gets type code 916 and no attachment element.
  EXPECT_EQ(Text(Docs[0], "TypeCode"), "916");
  EXPECT_EQ(One(Docs[0], "AttachmentBinaryObject"), nullptr);
  TeiXmlNode *B64 = One(Docs[1], "AttachmentBinaryObject");
  ASSERT_NE(B64, nullptr);
  // The bytes 00 FF 10 in Base64; a cut at the zero byte would change this text.
  EXPECT_EQ(B64->Text(), "AP8Q");
  // Both attributes are written even though the model names neither a type nor a file.
  EXPECT_TRUE(B64->HasAttr("mimeCode"));
  EXPECT_TRUE(B64->HasAttr("filename"));
  // The model holds only the project's reference, so the writer supplies this fixed name.
  EXPECT_EQ(Text(R, AgrWriter + "/SpecifiedProcuringProject/Name"), "Project reference");
  TeiXmlNode *Cls = One(R, Items + "/SpecifiedTradeProduct/DesignatedProductClassification");
  ASSERT_NE(Cls, nullptr);
  // The classification has a scheme but no value, so its element is written empty.
  EXPECT_EQ(Cls->Count(), 0);
  QStringList Schemes;
  for (TeiXmlNode *T : All(R, AgrWriter + "/SellerTradeParty/SpecifiedTaxRegistration/ID")) Schemes << T->Attr("schemeID");
  EXPECT_EQ(Schemes, QStringList({"VA", "FC"}));
  // A tax number is written for the seller only. The buyer has no VAT id in Basic, so no
  // registration is left at all.
  EXPECT_EQ(All(R, AgrWriter + "/BuyerTradeParty/SpecifiedTaxRegistration").size(), 0);
}

TEST(EInvoiceCiiWriter, WarningsEnterOnce) {
  auto I = Basic();
  I->PrecedingInvoices = {{"A", EncodeDate(2023, 1, 1)}, {"B", 0}};
  I->ThirdPartyPayments.push_back({"X", DWriter("1"), "y"});
  QStringList W;
  // Both runs get the same list, which must still hold two messages afterwards, not four.
  auto First = WriteCii(*I, TeiCiiScope::csBasicWL, &W);
  auto Second = WriteCii(*I, TeiCiiScope::csBasicWL, &W);
  EXPECT_EQ(W, QStringList({"Drittzahlungen (BG-DEX-09) gibt es nur in XRechnung UBL; sie wurden weggelassen.",
                            "CII erlaubt nur eine vorherige Rechnung (BG-3); weitere wurden weggelassen."}));
  const auto Refs = All(First->Root(), StlWriter + "/InvoiceReferencedDocument");
  // Only the first of the two preceding invoices is written; the second causes the BG-3 message.
  ASSERT_EQ(Refs.size(), 1);
  EXPECT_EQ(Text(Refs[0], "IssuerAssignedID"), "A");
  // This date belongs to the qdt namespace, whereas the issue date of the document uses udt.
  EXPECT_EQ(One(Refs[0], "FormattedIssueDateTime/DateTimeString")->NamespaceURI(), CiiNs::Qdt);
  // Equal output also shows that writing leaves nothing behind in the model that would change the
  // next document.
  EXPECT_EQ(First->SaveToString(true), Second->SaveToString(true));
  // Without a list, the same document.
  EXPECT_EQ(WriteCii(*I, TeiCiiScope::csBasicWL, nullptr)->SaveToString(true), First->SaveToString(true));
}

TEST(EInvoiceCiiWriter, IbanShapes) {
  EXPECT_TRUE(LooksLikeIban("DE02120300000000202051"));
  EXPECT_FALSE(LooksLikeIban("de02120300000000202051"));
  EXPECT_FALSE(LooksLikeIban("1234567890"));
  EXPECT_FALSE(LooksLikeIban("DE021203000000"));
  // Fifteen characters are the shortest accepted here, fourteen are refused above. Only the shape
  // counts: a real German IBAN has 22 characters, yet this one passes.
  EXPECT_TRUE(LooksLikeIban("DE0212030000000"));
  EXPECT_FALSE(LooksLikeIban("D102120300000000"));
  // The codes 3, 35 and 432 are translated to 5, 29 and 72. A code that is already 5 passes
  // through unchanged, and empty stays empty.
  EXPECT_EQ(VatDateCodeToCii("3"), "5");
  EXPECT_EQ(VatDateCodeToCii("35"), "29");
  EXPECT_EQ(VatDateCodeToCii("432"), "72");
  EXPECT_EQ(VatDateCodeToCii("5"), "5");
  EXPECT_EQ(VatDateCodeToCii(""), "");
}

// Four faults the EN 16931 rules found on written CII: an empty unitCode on the price base
// quantity (BR-CL-23), a tax currency equal to the invoice currency (BR-53), a rate on a line or
// charge of category O (BR-O-05, -07) and an amount due of zero where the source gave none
// (BR-CO-16).
TEST(EInvoiceCiiWriter, CorpusFaultsStayOutOfTheCii) {
  auto I = Basic();
  TeiInvoiceLine *L = I->Lines()[0];
  // A base quantity without a unit; together with the gross price it is written twice, once under
  // each price.
  L->PriceBaseQuantity = DWriter("1");
  L->GrossPrice = DWriter("10");
  TeiInvoiceLine *O = I->AddLine();
  O->Quantity = DWriter("1");
  O->NetPrice = DWriter("5");
  O->VatCategory = "O";
  // Zero is a stated rate, unlike an empty TeiDecimal, so the writer has to leave it out because
  // of the category.
  O->VatRate = TeiDecimal::Zero();
  O->ItemName = "Porto";
  I->AddAllowanceCharge(true)->VatCategory = "O";
  I->AllowanceCharges[0]->Amount = DWriter("1");
  I->AllowanceCharges[0]->VatRate = TeiDecimal::Zero();
  I->AllowanceCharges[0]->Reason = "Gebühr";
  I->Calculate();
  I->TaxCurrencyCode = "EUR";
  I->TaxTotalInTaxCurrency = I->TaxTotal;
  I->PrepaidAmount = DWriter("10");
  I->RoundingAmount = DWriter("0.01");
  // Cleared after Calculate, so the writer finds no amount due and has to work it out from the
  // other totals.
  I->PayableAmount = TeiDecimal();
  auto Doc = WriteCii(*I, TeiCiiScope::csEN16931, nullptr);
  TeiXmlNode *R = Doc->Root();

  const QList<TeiXmlNode *> Bases = All(R, Items + "/SpecifiedLineTradeAgreement/NetPriceProductTradePrice/BasisQuantity") +
                                    All(R, Items + "/SpecifiedLineTradeAgreement/GrossPriceProductTradePrice/BasisQuantity");
  // Without this count the loop below would pass on an empty list.
  ASSERT_EQ(Bases.size(), 2);
  for (const TeiXmlNode *B : Bases) EXPECT_FALSE(B->HasAttr("unitCode"));

  EXPECT_EQ(One(R, StlWriter + "/TaxCurrencyCode"), nullptr);
  // The model does hold a total in the tax currency, but with both currencies EUR only one may be
  // written.
  EXPECT_EQ(All(R, StlWriter + "/SpecifiedTradeSettlementHeaderMonetarySummation/TaxTotalAmount").size(), 1);

  int OSeen = 0;
  const QList<TeiXmlNode *> Taxes = All(R, Items + "/SpecifiedLineTradeSettlement/ApplicableTradeTax") +
                                    All(R, StlWriter + "/SpecifiedTradeAllowanceCharge/CategoryTradeTax");
  for (TeiXmlNode *T : Taxes) {
    const bool NotSubject = Text(T, "CategoryCode") == "O";
    OSeen += NotSubject;
    // Checks both directions at once: the rate is missing for category O and present for the S
    // line.
    EXPECT_EQ(One(T, "RateApplicablePercent") == nullptr, NotSubject) << Text(T, "CategoryCode").toStdString();
  }
  EXPECT_EQ(OSeen, 2); // line and charge
  // The breakdown keeps its rate, which XRechnung requires for every category (BR-DE-14).
  for (TeiXmlNode *T : All(R, StlWriter + "/ApplicableTradeTax")) EXPECT_NE(One(T, "RateApplicablePercent"), nullptr);

  // 23.80 + 5 + 1 = 29.80 with VAT, less 10 prepaid, plus 0.01 rounding.
  EXPECT_EQ(Text(R, StlWriter + "/SpecifiedTradeSettlementHeaderMonetarySummation/GrandTotalAmount"), "29.80");
  EXPECT_EQ(Text(R, StlWriter + "/SpecifiedTradeSettlementHeaderMonetarySummation/DuePayableAmount"), "19.81");

  // A tax currency of its own is still written, with its own tax total.
  I->TaxCurrencyCode = "CHF";
  auto Chf = WriteCii(*I, TeiCiiScope::csEN16931, nullptr);
  EXPECT_EQ(Text(Chf->Root(), StlWriter + "/TaxCurrencyCode"), "CHF");
  // Only the currency code was changed, so it alone decides whether the second total is written.
  EXPECT_EQ(All(Chf->Root(), StlWriter + "/SpecifiedTradeSettlementHeaderMonetarySummation/TaxTotalAmount").size(), 2);
}

// An amount whose two decimals would leave the decimal range (found by the reader fuzzer) is
// written as it is instead of the writer failing.
TEST(EInvoiceCiiWriter, HugeAmountsAreWrittenWithoutExtraDecimals) {
  auto I = Basic();
  // Two more digits would give 92233720368547758000, beyond the signed 64-bit limit of
  // 9223372036854775807. The value is set after Calculate, so no total is formed from it.
  I->Lines()[0]->NetAmount = DWriter("922337203685477580");
  auto Doc = WriteCii(*I, TeiCiiScope::csEN16931, nullptr);
  EXPECT_EQ(Text(Doc->Root(), Items + "/SpecifiedLineTradeSettlement/SpecifiedTradeSettlementLineMonetarySummation/LineTotalAmount"),
            "922337203685477580");
}
