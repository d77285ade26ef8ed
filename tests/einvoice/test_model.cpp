// The invoice model and its calculation.
#include "einvoice/kivEInvoice.Model.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kivEInvoice;

namespace {

// Amounts start as text so that values such as 9.99 enter as exact decimals, without passing
// through a binary floating-point number.
TeiDecimal DModel(const char *AText) { return TeiDecimal::Parse(QString::fromUtf8(AText)); }

// An empty text for quantity, price or rate leaves that field absent, which the calculation treats
// differently from "0". The category is assigned in every case, even when empty. The invoice owns
// the line; the returned pointer is for further changes by the test.
TeiInvoiceLine *Line(TeiInvoice &AInv, const char *AQty, const char *APrice, const char *ACat, const char *ARate) {
  TeiInvoiceLine *L = AInv.AddLine();
  if (*AQty) L->Quantity = DModel(AQty);
  if (*APrice) L->NetPrice = DModel(APrice);
  L->VatCategory = QString::fromUtf8(ACat);
  if (*ARate) L->VatRate = DModel(ARate);
  return L;
}

} // namespace

TEST(EInvoiceModel, FreshInvoiceDefaults) {
  TeiInvoice I;
  EXPECT_EQ(I.TypeCode, "380");
  EXPECT_EQ(I.CurrencyCode, "EUR");
  EXPECT_EQ(I.Kind(), TeiInvoiceKind::ikInvoice);
  for (const TeiParty *P : {&I.Seller, &I.Buyer, &I.Payee, &I.TaxRepresentative, &I.ShipFrom, &I.Invoicer, &I.Invoicee})
    EXPECT_TRUE(P->IsEmpty());
  EXPECT_EQ(I.Lines().Count(), 0);
  // The totals start absent and not as zero, so a reader or writer can tell "not stated" from
  // "stated as 0".
  for (const TeiDecimal *A : {&I.LineTotal, &I.AllowanceTotal, &I.ChargeTotal, &I.TaxExclusiveAmount, &I.TaxTotal,
                              &I.TaxTotalInTaxCurrency, &I.TaxInclusiveAmount, &I.PrepaidAmount, &I.RoundingAmount,
                              &I.PayableAmount})
    EXPECT_TRUE(A->IsEmpty());
  EXPECT_EQ(I.IssueDate, 0);
  EXPECT_TRUE(I.Payment.IsEmpty());
  // Access by index is checked against the count and throws, even on an empty list.
  EXPECT_THROW(I.Lines()[0], std::out_of_range);
}

TEST(EInvoiceModel, KindFromTypeCode) {
  TeiInvoice I;
  for (const char *C : {"381", "396", "81", "83", "532", "261"}) {
    I.TypeCode = QString::fromUtf8(C);
    EXPECT_EQ(I.Kind(), TeiInvoiceKind::ikCreditNote) << C;
  }
  // The code must match exactly: a leading space (" 381") or an extra digit ("3810") makes it an
  // ordinary invoice, as do 384 and an empty code.
  for (const char *C : {" 381", "384", "380", "3810", ""}) {
    I.TypeCode = QString::fromUtf8(C);
    EXPECT_EQ(I.Kind(), TeiInvoiceKind::ikInvoice) << C;
  }
}

TEST(EInvoiceModel, AddOperationsAndParties) {
  TeiInvoice I;
  // Lines put in through the list directly also count for numbering: after three of them AddLine
  // gives its own line the id "4".
  for (int K = 0; K < 3; ++K) I.Lines().Add(std::make_unique<TeiInvoiceLine>());
  EXPECT_EQ(I.AddLine()->Id, "4");
  EXPECT_TRUE(I.AddAllowanceCharge(true)->IsCharge);
  EXPECT_FALSE(I.AddAllowanceCharge(false)->IsCharge);
  EXPECT_EQ(I.AllowanceCharges.Count(), 2);
  I.AddNote("Text", "AAI");
  ASSERT_EQ(I.Notes.size(), 1u);
  EXPECT_EQ(I.Notes[0].SubjectCode, "AAI");
  EXPECT_EQ(I.Notes[0].Text, "Text");

  TeiParty P;
  P.LegalRegistration.Scheme = "0088";
  EXPECT_TRUE(P.IsEmpty()) << "a scheme without value is no identifier";
  EXPECT_TRUE(P.FirstIdentifier().Value.isEmpty());
  EXPECT_TRUE(P.FirstIdentifier().Scheme.isEmpty());
  P.Identifiers.push_back(TeiId::Create("4000001123452", "0088"));
  EXPECT_FALSE(P.IsEmpty());
  EXPECT_EQ(P.FirstIdentifier().Scheme, "0088");
  TeiParty Q;
  Q.Address.City = "Berlin";
  EXPECT_FALSE(Q.IsEmpty());
  // Assign replaces the whole party and does not merge. Q had the city Berlin and P has no
  // address, so the address is empty afterwards.
  Q.Assign(P);
  EXPECT_EQ(Q.Identifiers.size(), 1u);
  EXPECT_TRUE(Q.Address.IsEmpty());
}

TEST(EInvoiceCalculate, LineAmounts) {
  TeiInvoice I;
  Line(I, "3", "9.99", "S", "19");                          // 29.97
  TeiInvoiceLine *Base = Line(I, "1.5", "10", "S", "19");   // 15 / 100 = 0.15
  Base->PriceBaseQuantity = DModel("100");
  TeiInvoiceLine *ZeroBase = Line(I, "2", "4.5", "S", "19"); // base ignored: 9
  ZeroBase->PriceBaseQuantity = DModel("0");
  TeiInvoiceLine *Own = Line(I, "2", "100", "S", "19");      // keeps 7.50, no allowance applied
  Own->NetAmount = DModel("7.50");
  Own->AllowanceCharges.Add()->Amount = DModel("5");
  TeiInvoiceLine *AC = Line(I, "10", "5", "S", "19");        // 50 - 5 + 2 = 47
  AC->AllowanceCharges.Add()->Amount = DModel("5");
  TeiAllowanceCharge *Charge = AC->AllowanceCharges.Add();
  Charge->IsCharge = true;
  Charge->Amount = DModel("2");
  TeiInvoiceLine *NoPrice = Line(I, "2", "", "S", "19");     // stays absent
  I.Calculate();
  // ToString without an argument omits trailing zeros ("9", "47"), while ToString(2) gives two
  // decimals ("7.50"). Pick the form that fits the expected text when adding cases.
  EXPECT_EQ(I.Lines()[0]->NetAmount.ToString(), "29.97");
  EXPECT_EQ(Base->NetAmount.ToString(), "0.15");
  EXPECT_EQ(ZeroBase->NetAmount.ToString(), "9");
  EXPECT_EQ(Own->NetAmount.ToString(2), "7.50");
  EXPECT_EQ(AC->NetAmount.ToString(), "47");
  EXPECT_TRUE(NoPrice->NetAmount.IsEmpty());
  // 29.97 + 0.15 + 9 + 7.50 + 47 = 93.62. The line without a price has no net amount and adds
  // nothing.
  EXPECT_EQ(I.LineTotal.ToString(2), "93.62");
}

TEST(EInvoiceCalculate, VatGroupsInOrderOfFirstAppearance) {
  TeiInvoice I;
  Line(I, "1", "100", "S", "19");
  Line(I, "1", "50", "S", "7");
  // Rates are grouped by value and not by spelling: 19, 19.00 and 19.0 share one group, with 100 +
  // 10 + 0.05 = 110.05 taxable and 20.9095 rounded to 20.91 tax.
  Line(I, "1", "10", "S", "19.00");
  Line(I, "1", "20", "O", "");
  Line(I, "1", "30", "S", "");
  Line(I, "1", "0.05", "S", "19.0");
  I.Calculate();
  ASSERT_EQ(I.VatBreakdown.Count(), 4);
  const TeiVatBreakdown *S19 = I.VatBreakdown[0], *S7 = I.VatBreakdown[1], *O = I.VatBreakdown[2], *S0 = I.VatBreakdown[3];
  EXPECT_EQ(S19->TaxableAmount.ToString(2), "110.05");
  EXPECT_EQ(S19->TaxAmount.ToString(2), "20.91");
  EXPECT_EQ(S7->Rate.ToString(), "7");
  EXPECT_EQ(S7->TaxAmount.ToString(2), "3.50");
  EXPECT_EQ(O->Category, "O");
  EXPECT_TRUE(O->Rate.IsEmpty());
  EXPECT_TRUE(O->TaxAmount.IsZero());
  // A missing rate becomes an explicit 0 in category S, whereas the group of category O above
  // keeps no rate at all.
  EXPECT_TRUE(S0->Rate.HasValue());
  EXPECT_TRUE(S0->Rate.IsZero());
  // The total adds the rounded group taxes, 20.91 + 3.50 = 24.41. With the line total of 210.05
  // this gives 234.46 including tax.
  EXPECT_EQ(I.TaxTotal.ToString(2), "24.41");
  EXPECT_EQ(I.TaxExclusiveAmount, I.LineTotal);
  // Without document allowances or charges these totals stay absent and are not set to 0.
  EXPECT_TRUE(I.AllowanceTotal.IsEmpty());
  EXPECT_TRUE(I.ChargeTotal.IsEmpty());
  EXPECT_EQ(I.TaxInclusiveAmount.ToString(2), "234.46");

  TeiInvoice Small;
  Line(Small, "1", "0.05", "S", "19");
  Small.Calculate();
  EXPECT_EQ(Small.VatBreakdown[0]->TaxAmount.ToString(2), "0.01") << "0.0095 rounds up";
}

TEST(EInvoiceCalculate, DocumentAllowancesChargesAndPayable) {
  TeiInvoice I;
  Line(I, "2", "100", "S", "19");
  TeiAllowanceCharge *A = I.AddAllowanceCharge(false);
  A->BaseAmount = DModel("200");
  A->Percentage = DModel("2.5");
  A->VatCategory = "S";
  A->VatRate = DModel("19");
  TeiAllowanceCharge *C = I.AddAllowanceCharge(true);
  C->Amount = DModel("10");
  C->VatCategory = "S";
  C->VatRate = DModel("7");
  I.PrepaidAmount = DModel("100");
  I.RoundingAmount = DModel("0.01");
  I.ThirdPartyPayments.push_back(TeiThirdPartyPayment{"X", DModel("3"), "Gutschein"});
  I.Calculate();
  // The allowance had no amount, so it is computed from base and percentage: 200 × 2.5 % = 5.00.
  // It lowers the 19 % group from 200 to 195.
  EXPECT_EQ(A->Amount.ToString(2), "5.00");
  ASSERT_EQ(I.VatBreakdown.Count(), 2);
  EXPECT_EQ(I.VatBreakdown[0]->TaxableAmount.ToString(2), "195.00");
  EXPECT_EQ(I.VatBreakdown[1]->TaxableAmount.ToString(2), "10.00") << "charge-only group comes after the line groups";
  EXPECT_EQ(I.AllowanceTotal.ToString(2), "5.00");
  EXPECT_EQ(I.ChargeTotal.ToString(2), "10.00");
  EXPECT_EQ(I.TaxExclusiveAmount.ToString(2), "205.00");
  EXPECT_EQ(I.TaxTotal.ToString(2), "37.75"); // 37.05 + 0.70
  EXPECT_EQ(I.TaxInclusiveAmount.ToString(2), "242.75");
  // 242.75 including tax, less 100 prepaid, plus 0.01 rounding, plus 3 of third-party payment
  // gives 145.76.
  EXPECT_EQ(I.PayableAmount.ToString(2), "145.76");
}

TEST(EInvoiceCalculate, ExemptionTextsCarryOverAndOldEntriesGo) {
  TeiInvoice I;
  Line(I, "1", "100", "E", "0");
  TeiVatBreakdown *Old = I.AddVat();
  Old->Category = "E";
  // The old entry is matched by category and by the value of its rate, so 0.00 meets the line's 0.
  // Its texts move to the new entry, while its amount of 999 is replaced by the computed 100.
  Old->Rate = DModel("0.00");
  Old->ExemptionReason = "Steuerbefreit";
  Old->ExemptionCode = "VATEX-EU-132";
  Old->TaxableAmount = DModel("999");
  TeiVatBreakdown *Other = I.AddVat();
  // No line uses category K, so this entry finds no group to carry its text to and disappears.
  Other->Category = "K";
  Other->ExemptionReason = "nicht übernommen";
  I.Calculate();
  ASSERT_EQ(I.VatBreakdown.Count(), 1);
  EXPECT_EQ(I.VatBreakdown[0]->ExemptionReason, "Steuerbefreit");
  EXPECT_EQ(I.VatBreakdown[0]->ExemptionCode, "VATEX-EU-132");
  EXPECT_EQ(I.VatBreakdown[0]->TaxableAmount.ToString(2), "100.00");
}

TEST(EInvoiceCalculate, OverflowLeavesTheInvoiceUntouched) {
  TeiInvoice I;
  TeiInvoiceLine *First = Line(I, "2", "3", "S", "19");
  TeiAllowanceCharge *A = I.AddAllowanceCharge(false);
  A->BaseAmount = DModel("100");
  A->Percentage = DModel("10");
  TeiVatBreakdown *Old = I.AddVat();
  Old->Category = "S";
  I.LineTotal = DModel("1");
  // The second allowance overflows after the line and the first allowance have their amounts.
  TeiAllowanceCharge *Huge = I.AddAllowanceCharge(true);
  // This is the largest signed 64-bit integer; working out 2 % of it exceeds the range of the
  // decimal type, which throws EeiDecimalError.
  Huge->BaseAmount = DModel("9223372036854775807");
  Huge->Percentage = DModel("2");
  EXPECT_THROW(I.Calculate(), EeiDecimalError);
  EXPECT_TRUE(First->NetAmount.IsEmpty());
  EXPECT_TRUE(A->Amount.IsEmpty());
  ASSERT_EQ(I.VatBreakdown.Count(), 1);
  // Comparing the pointer shows that the original entry is still in the list, and not a rebuilt
  // one with equal content.
  EXPECT_EQ(I.VatBreakdown[0], Old);
  EXPECT_EQ(I.LineTotal.ToString(), "1");
  EXPECT_TRUE(I.PayableAmount.IsEmpty());
}
