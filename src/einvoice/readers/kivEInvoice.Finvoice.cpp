/*
 * Turns a Finvoice XML tree into the shared invoice model. ReadFinvoiceInvoice checks the root and
 * then walks the parties, invoice details, payment data, rows and finally the Epi payment section.
 * FinAddress, FinAllowance and FinRow each map one kind of element, using the short lookup helpers
 * at the top. Totals are taken as the file states them and are not recalculated. The order matters
 * for payment data: the due date and the accounts found earlier have priority, and the Epi section
 * only fills what is still open.
 */
#include "einvoice/readers/kivEInvoice.Finvoice.h"

#include "einvoice/kivEInvoice.Ubl.h"
#include "einvoice/readers/kivEInvoice.ReaderKit.h"

namespace kivEInvoice {

namespace {

using N = TeiXmlNode;

// The lookup helpers take the name as a QString, which lets FinAddress pass names it puts together
// at run time.
const N *FinE(const N *AParent, const QString &AName) { return N::Find(AParent, QString(), AName); }
QList<N *> FinAll(const N *AParent, const QString &AName) { return N::FindAll(AParent, QString(), AName); }
QString FinT(const N *AParent, const QString &AName) { return N::ChildText(AParent, QString(), AName); }
// Finnish amounts use a decimal comma; only the first comma becomes a point, so a thousands
// separator or a blank inside leaves the value unreadable (absent) instead of guessing.
TeiDecimal FinD(const N *AParent, const QString &AName) {
  // "1234,50" becomes "1234.50", and a value already written with a point passes unchanged.
  // "1.234,50" turns into "1.234.50", which is not a number.
  QString S = KitTrim(FinT(AParent, AName));
  const qsizetype Comma = S.indexOf(QLatin1Char(','));
  if (Comma >= 0) S[Comma] = QLatin1Char('.');
  return DecimalOrEmpty(S);
}
double FinDate(const N *AParent, const QString &AName) { return IsoDateToDate(FinT(AParent, AName)); }

// Seller and buyer addresses differ only in the prefix of their element names: AWord "Seller"
// yields SellerStreetName, "Buyer" yields BuyerStreetName. CountryCode carries no prefix in
// either. A missing element leaves the address untouched.
void FinAddress(const N *AElement, const QString &AWord, TeiAddress &A) {
  if (!AElement) return;
  A.Line1 = FinT(AElement, AWord + QLatin1String("StreetName"));
  A.City = FinT(AElement, AWord + QLatin1String("TownName"));
  A.PostCode = FinT(AElement, AWord + QLatin1String("PostCodeIdentifier"));
  A.Subdivision = FinT(AElement, AWord + QLatin1String("CountrySubdivision"));
  A.CountryCode = FinT(AElement, QStringLiteral("CountryCode"));
}

// Serves both DiscountDetails and ChargeDetails; the element's own name decides the direction, so
// the caller passes no flag. The two differ only in where the reason stands: ReasonText for a
// charge, FreeText for a discount.
void FinAllowance(const N *AElement, TeiInvoice &I) {
  const bool Charge = AElement->LocalName() == QLatin1String("ChargeDetails");
  TeiAllowanceCharge *A = I.AddAllowanceCharge(Charge);
  A->IsCharge = Charge;
  A->Reason = FinT(AElement, Charge ? QStringLiteral("ReasonText") : QStringLiteral("FreeText"));
  A->ReasonCode = FinT(AElement, QStringLiteral("ReasonCode"));
  A->Percentage = FinD(AElement, QStringLiteral("Percent"));
  A->Amount = FinD(AElement, QStringLiteral("Amount"));
  A->BaseAmount = FinD(AElement, QStringLiteral("BaseAmount"));
  A->VatCategory = FinT(AElement, QStringLiteral("VatCategoryCode"));
  A->VatRate = FinD(AElement, QStringLiteral("VatRatePercent"));
}

void FinRow(const N *R, int APosition, TeiInvoiceLine &L) {
  // The line number is the row's position, counted from 1 by the caller. The file's RowIdentifier
  // is not used for it but goes to OrderLineReference below.
  L.Id = QString::number(APosition);
  L.SellerItemId = FinT(R, QStringLiteral("ArticleIdentifier"));
  L.ItemName = FinT(R, QStringLiteral("ArticleName"));
  L.ItemDescription = FinT(R, QStringLiteral("ArticleDescription"));
  L.BuyerItemId = FinT(R, QStringLiteral("BuyerArticleIdentifier"));
  const QString Ean = FinT(R, QStringLiteral("EanCode"));
  if (!Ean.isEmpty()) L.StandardItemId = TeiId::Create(Ean, QStringLiteral("0160"));
  // The unit code is an attribute of the quantity element, so the element itself is needed besides
  // its text. Without it neither quantity nor unit is set, and no default of one piece is assumed.
  if (const N *Q = FinE(R, QStringLiteral("InvoicedQuantity"))) {
    L.Quantity = FinD(R, QStringLiteral("InvoicedQuantity"));
    L.UnitCode = Q->Attr(QStringLiteral("QuantityUnitCodeUN"));
  }
  L.PeriodStart = FinDate(R, QStringLiteral("StartDate"));
  L.PeriodEnd = FinDate(R, QStringLiteral("EndDate"));
  // Gross price, discount and net price are each read from the file; none is worked out from the
  // other two.
  L.GrossPrice = FinD(R, QStringLiteral("UnitPriceAmount"));
  L.PriceDiscount = FinD(R, QStringLiteral("UnitPriceDiscountAmount"));
  L.NetPrice = FinD(R, QStringLiteral("UnitPriceNetAmount"));
  // The base quantity says how many units the price is for: a price of 12,00 with a base quantity
  // of 100 means 12,00 per hundred.
  if (const N *B = FinE(R, QStringLiteral("UnitPriceBaseQuantity"))) {
    L.PriceBaseQuantity = FinD(R, QStringLiteral("UnitPriceBaseQuantity"));
    L.PriceBaseUnitCode = B->Attr(QStringLiteral("QuantityUnitCodeUN"));
  }
  L.OrderLineReference = FinT(R, QStringLiteral("RowIdentifier"));
  L.Note = FinT(R, QStringLiteral("RowFreeText"));
  // The row discount consists of plain fields of the row, so this block adds at most one entry.
  // The test looks at the text, not the number: an amount that cannot be read still produces an
  // entry, with its Amount empty.
  if (!FinT(R, QStringLiteral("RowDiscountAmount")).isEmpty()) {
    TeiAllowanceCharge *A = L.AllowanceCharges.Add();
    A->Percentage = FinD(R, QStringLiteral("RowDiscountPercent"));
    A->Amount = FinD(R, QStringLiteral("RowDiscountAmount"));
    A->BaseAmount = FinD(R, QStringLiteral("RowDiscountBaseAmount"));
    A->ReasonCode = FinT(R, QStringLiteral("RowDiscountTypeCode"));
    A->Reason = FinT(R, QStringLiteral("RowDiscountTypeText"));
  }
  // Row charges have an element of their own that may repeat, and each becomes a separate entry.
  // IsCharge has to be set here, as these entries share the list with the discount above.
  for (const N *C : FinAll(R, QStringLiteral("RowChargeDetails"))) {
    TeiAllowanceCharge *A = L.AllowanceCharges.Add();
    A->IsCharge = true;
    A->Reason = FinT(C, QStringLiteral("ReasonText"));
    A->ReasonCode = FinT(C, QStringLiteral("ReasonCode"));
    A->Percentage = FinD(C, QStringLiteral("Percent"));
    A->Amount = FinD(C, QStringLiteral("Amount"));
    A->BaseAmount = FinD(C, QStringLiteral("BaseAmount"));
  }
  // Rate, category and net amount are the row's own values. The category code is passed on without
  // a mapping table.
  L.VatRate = FinD(R, QStringLiteral("RowVatRatePercent"));
  L.VatCategory = FinT(R, QStringLiteral("RowVatCode"));
  L.NetAmount = FinD(R, QStringLiteral("RowVatExcludedAmount"));
}

} // namespace

// Only the local name of the root is compared; its namespace plays no part. A null document or one
// without a root gives false.
bool IsFinvoice(const TeiXmlDocument *ADocument) {
  return ADocument && ADocument->Root() && ADocument->Root()->LocalName() == QLatin1String("Finvoice");
}

std::unique_ptr<TeiInvoice> ReadFinvoiceInvoice(const TeiXmlDocument *ADocument) {
  // After this check the document and its root are known to exist, so Root needs no further test.
  if (!IsFinvoice(ADocument)) throw EeiXmlError(QStringLiteral("Keine Finvoice-Datei"));
  const N *Root = ADocument->Root();
  auto Inv = KitNewInvoice();
  TeiInvoice &I = *Inv;
  // The guideline is built from the root's Version attribute, so version 3.0 gives "finvoice:3.0".
  I.Guideline = QStringLiteral("finvoice:") + Root->Attr(QStringLiteral("Version"));

  const N *SP = FinE(Root, QStringLiteral("SellerPartyDetails"));
  // The party identifier is stored without a scheme, and only when there is one, so that no empty
  // registration is created.
  const QString SellerId = FinT(SP, QStringLiteral("SellerPartyIdentifier"));
  if (!SellerId.isEmpty()) I.Seller.LegalRegistration = TeiId::Create(SellerId, QString());
  I.Seller.Name = FinT(SP, QStringLiteral("SellerOrganisationName"));
  I.Seller.TradingName = FinT(SP, QStringLiteral("SellerOrganisationTradingName"));
  I.Seller.VatId = FinT(SP, QStringLiteral("SellerOrganisationTaxCode"));
  FinAddress(FinE(SP, QStringLiteral("SellerPostalAddressDetails")), QStringLiteral("Seller"), I.Seller.Address);
  // Contact name and communication details are children of the root, not of SellerPartyDetails,
  // hence the lookups on Root. The buyer below follows the same layout.
  I.Seller.Contact.Name = FinT(Root, QStringLiteral("SellerContactPersonName"));
  const N *SC = FinE(Root, QStringLiteral("SellerCommunicationDetails"));
  I.Seller.Contact.Phone = FinT(SC, QStringLiteral("SellerPhoneNumberIdentifier"));
  I.Seller.Contact.Email = FinT(SC, QStringLiteral("SellerEmailaddressIdentifier"));
  const N *SI = FinE(Root, QStringLiteral("SellerInformationDetails"));
  I.Seller.LegalInfo = FinT(SI, QStringLiteral("SellerAdditionalLegalInfo"));
  // Every seller account becomes a credit transfer. These entries are the preferred source: if at
  // least one is found here, the beneficiary account in the Epi section is ignored.
  for (const N *Acc : FinAll(SI, QStringLiteral("SellerAccountDetails")))
    I.Payment.CreditTransfers.push_back(TeiCreditTransfer{FinT(Acc, QStringLiteral("SellerAccountID")),
                                                          FinT(Acc, QStringLiteral("SellerAccountName")),
                                                          FinT(Acc, QStringLiteral("SellerBic"))});

  const N *BP = FinE(Root, QStringLiteral("BuyerPartyDetails"));
  const QString BuyerId = FinT(BP, QStringLiteral("BuyerPartyIdentifier"));
  if (!BuyerId.isEmpty()) I.Buyer.LegalRegistration = TeiId::Create(BuyerId, QString());
  I.Buyer.Name = FinT(BP, QStringLiteral("BuyerOrganisationName"));
  I.Buyer.VatId = FinT(BP, QStringLiteral("BuyerOrganisationTaxCode"));
  FinAddress(FinE(BP, QStringLiteral("BuyerPostalAddressDetails")), QStringLiteral("Buyer"), I.Buyer.Address);
  I.Buyer.Contact.Name = FinT(Root, QStringLiteral("BuyerContactPersonName"));
  const N *BC = FinE(Root, QStringLiteral("BuyerCommunicationDetails"));
  I.Buyer.Contact.Phone = FinT(BC, QStringLiteral("BuyerPhoneNumberIdentifier"));
  I.Buyer.Contact.Email = FinT(BC, QStringLiteral("BuyerEmailaddressIdentifier"));
  I.ActualDeliveryDate = FinDate(FinE(Root, QStringLiteral("DeliveryDetails")), QStringLiteral("DeliveryDate"));

  const N *D = FinE(Root, QStringLiteral("InvoiceDetails"));
  // The UN type code is taken over unchanged when present. Otherwise Finvoice's own code decides:
  // INV02 becomes 381, a credit note, and every other value, also an empty one, becomes 380.
  I.TypeCode = FinT(D, QStringLiteral("InvoiceTypeCodeUN"));
  if (I.TypeCode.isEmpty())
    I.TypeCode = FinT(D, QStringLiteral("InvoiceTypeCode")) == QLatin1String("INV02") ? QStringLiteral("381") : QStringLiteral("380");
  I.Id = FinT(D, QStringLiteral("InvoiceNumber"));
  I.IssueDate = FinDate(D, QStringLiteral("InvoiceDate"));
  // The reference to an earlier invoice depends on its number; a date without a number adds
  // nothing.
  const QString Original = FinT(D, QStringLiteral("OriginalInvoiceNumber"));
  if (!Original.isEmpty())
    I.PrecedingInvoices.push_back(TeiPrecedingInvoice{Original, FinDate(D, QStringLiteral("OriginalInvoiceDate"))});
  I.PeriodStart = FinDate(D, QStringLiteral("InvoicingPeriodStartDate"));
  I.PeriodEnd = FinDate(D, QStringLiteral("InvoicingPeriodEndDate"));
  I.SalesOrderReference = FinT(D, QStringLiteral("SellerReferenceIdentifier"));
  I.PurchaseOrderReference = FinT(D, QStringLiteral("OrderIdentifier"));
  I.ContractReference = FinT(D, QStringLiteral("AgreementIdentifier"));
  I.BuyerReference = FinT(D, QStringLiteral("BuyerReferenceIdentifier"));
  I.ProjectReference = FinT(D, QStringLiteral("ProjectReferenceIdentifier"));
  // From here to PrepaidAmount the totals are the file's own figures. They are not checked against
  // the rows, and one the file omits is not replaced by a sum.
  I.LineTotal = FinD(D, QStringLiteral("RowsTotalVatExcludedAmount"));
  I.AllowanceTotal = FinD(D, QStringLiteral("DiscountsTotalVatExcludedAmount"));
  I.ChargeTotal = FinD(D, QStringLiteral("ChargesTotalVatExcludedAmount"));
  I.TaxExclusiveAmount = FinD(D, QStringLiteral("InvoiceTotalVatExcludedAmount"));
  I.TaxTotal = FinD(D, QStringLiteral("InvoiceTotalVatAmount"));
  I.TaxInclusiveAmount = FinD(D, QStringLiteral("InvoiceTotalVatIncludedAmount"));
  I.RoundingAmount = FinD(D, QStringLiteral("InvoiceTotalRoundoffAmount"));
  I.PrepaidAmount = FinD(D, QStringLiteral("InvoicePaidAmount"));
  // One breakdown entry for each VAT specification, with base, rate and tax amount as stated; the
  // tax is not recomputed from base and rate.
  for (const N *V : FinAll(D, QStringLiteral("VatSpecificationDetails"))) {
    TeiVatBreakdown *B = I.AddVat();
    B->TaxableAmount = FinD(V, QStringLiteral("VatBaseAmount"));
    B->Rate = FinD(V, QStringLiteral("VatRatePercent"));
    B->Category = FinT(V, QStringLiteral("VatCode"));
    B->TaxAmount = FinD(V, QStringLiteral("VatRateAmount"));
    B->ExemptionReason = FinT(V, QStringLiteral("VatFreeText"));
    B->ExemptionCode = FinT(V, QStringLiteral("VatExemptionReasonCode"));
  }
  for (const N *T : FinAll(D, QStringLiteral("InvoiceFreeText"))) I.AddNote(T->Text(), QString());
  const N *Terms = FinE(D, QStringLiteral("PaymentTermsDetails"));
  I.PaymentTermsText = FinT(Terms, QStringLiteral("PaymentTermsFreeText"));
  // This date has priority. The Epi section further down supplies one only if DueDate is still 0,
  // the value that stands for no date.
  I.DueDate = FinDate(Terms, QStringLiteral("InvoiceDueDate"));
  // Discounts first, then charges, whatever their order in the file.
  for (const N *A : FinAll(D, QStringLiteral("DiscountDetails"))) FinAllowance(A, I);
  for (const N *A : FinAll(D, QStringLiteral("ChargeDetails"))) FinAllowance(A, I);

  // Card and direct debit data are stored side by side without choosing a payment means. The means
  // code comes from the Epi section or its fallback.
  const N *Card = FinE(Root, QStringLiteral("PaymentCardInfo"));
  I.Payment.CardPan = FinT(Card, QStringLiteral("PrimaryAccountNumber"));
  I.Payment.CardHolder = FinT(Card, QStringLiteral("CardHolderName"));
  const N *Debit = FinE(Root, QStringLiteral("DirectDebitInfo"));
  I.Payment.MandateId = FinT(Debit, QStringLiteral("MandateReference"));
  I.Payment.CreditorId = FinT(Debit, QStringLiteral("CreditorIdentifier"));
  I.Payment.DebitedAccount = FinT(Debit, QStringLiteral("DebitedAccountID"));

  int Position = 0;
  // The position is raised before the call, so the first row gets 1. It follows the order of the
  // rows in the file.
  for (const N *R : FinAll(Root, QStringLiteral("InvoiceRow"))) FinRow(R, ++Position, *I.AddLine());

  const N *Epi = FinE(Root, QStringLiteral("EpiDetails"));
  // The payment instruction is the one place here that sets the amount due, the remittance
  // reference and the explicit means code.
  if (const N *Instr = FinE(Epi, QStringLiteral("EpiPaymentInstructionDetails"))) {
    I.Payment.RemittanceInfo = FinT(Instr, QStringLiteral("EpiRemittanceInfoIdentifier"));
    I.PayableAmount = FinD(Instr, QStringLiteral("EpiInstructedAmount"));
    if (I.DueDate == 0) I.DueDate = FinDate(Instr, QStringLiteral("EpiDateOptionDate"));
    I.Payment.MeansCode = FinT(Instr, QStringLiteral("EpiPaymentMeansCode"));
  }
  const N *EpiParty = FinE(Epi, QStringLiteral("EpiPartyDetails"));
  // Used only when the seller details named no account. Account and bank stand in two sibling
  // elements, so the IBAN comes from the beneficiary and the BIC from EpiBfiPartyDetails; the
  // account name stays empty.
  if (I.Payment.CreditTransfers.empty()) {
    if (const N *Ben = FinE(EpiParty, QStringLiteral("EpiBeneficiaryPartyDetails")))
      I.Payment.CreditTransfers.push_back(TeiCreditTransfer{
          FinT(Ben, QStringLiteral("EpiAccountID")), QString(),
          FinT(FinE(EpiParty, QStringLiteral("EpiBfiPartyDetails")), QStringLiteral("EpiBfiIdentifier"))});
  }
  // Having an account but no stated means is taken as a SEPA credit transfer, 58. This must come
  // after both account sources and after the Epi means code, or it could miss an account or be
  // overwritten by an empty code.
  if (I.Payment.MeansCode.isEmpty() && !I.Payment.CreditTransfers.empty()) I.Payment.MeansCode = QStringLiteral("58");
  // Runs on the finished invoice, once rows, allowances and VAT entries are all in place.
  KitVatCategoryRules(*Inv);
  return Inv;
}

} // namespace kivEInvoice
