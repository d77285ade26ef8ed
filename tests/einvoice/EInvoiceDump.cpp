/*
 * Turns an invoice model into indented JSON text and compares two such texts line by line.
 * DumpModel walks the invoice from the header to the lines, and small helpers write one kind of
 * value each, mostly leaving out empty ones, so that a missing and an empty field look alike. The
 * JSON type keeps insertion order, so the order of the calls is the order of the output. DumpModel
 * sets a thread-local trim flag before the first helper runs and clears it at the end. DumpDiff
 * relies on the indented form, which puts each member on its own line.
 */
#include "EInvoiceDump.h"

#include "einvoice/kivEInvoice.Ubl.h"
#include "platform/rtl/DateUtils.h"

#include <QStringList>

#include <nlohmann/json.hpp>

using namespace kivEInvoice;
using DumpJson = nlohmann::ordered_json;

namespace kivEInvoiceTest {

namespace {

// Read by the text overload of DumpPut, which spares the helpers an extra parameter; being
// thread-local, dumps in parallel threads do not affect each other. Texts assigned directly with
// toStdString, such as TypeCode, bypass it.
thread_local bool DumpTrim = false;

// Trimming comes before the empty test: a text of blanks disappears when trimming is on and is
// written as it stands when it is off.
void DumpPut(DumpJson &J, const char *AKey, const QString &AValue) {
  const QString V = DumpTrim ? AValue.trimmed() : AValue;
  if (!V.isEmpty()) J[AKey] = V.toStdString();
}
// Tells unset from zero: an amount of 0 is written, an amount without value leaves no key.
void DumpPut(DumpJson &J, const char *AKey, const TeiDecimal &AValue) {
  if (AValue.HasValue()) J[AKey] = AValue.Normalized().ToString().toStdString();
}
// A date of 0 means no date and leaves no key.
void DumpDate(DumpJson &J, const char *AKey, double AValue) {
  if (AValue != 0) J[AKey] = DateToYyyymmdd(AValue).toStdString();
}
DumpJson DumpIdJ(const TeiId &A) {
  DumpJson J = DumpJson::object();
  DumpPut(J, "Value", A.Value);
  DumpPut(J, "Scheme", A.Scheme);
  DumpPut(J, "SchemeVersion", A.SchemeVersion);
  return J;
}
// Value or Scheme must be filled for the key to appear; an identifier that has just a
// SchemeVersion is left out.
void DumpId(DumpJson &J, const char *AKey, const TeiId &A) {
  if (!A.Value.isEmpty() || !A.Scheme.isEmpty()) J[AKey] = DumpIdJ(A);
}
// An empty address gives an empty object, so the callers test IsEmpty first to keep the key out.
DumpJson DumpAddress(const TeiAddress &A) {
  DumpJson J = DumpJson::object();
  DumpPut(J, "Line1", A.Line1);
  DumpPut(J, "Line2", A.Line2);
  DumpPut(J, "Line3", A.Line3);
  DumpPut(J, "City", A.City);
  DumpPut(J, "PostCode", A.PostCode);
  DumpPut(J, "Subdivision", A.Subdivision);
  DumpPut(J, "CountryCode", A.CountryCode);
  return J;
}
void DumpParty(DumpJson &J, const char *AKey, const TeiParty &P) {
  if (P.IsEmpty()) return;
  DumpJson R = DumpJson::object();
  DumpPut(R, "Name", P.Name);
  DumpPut(R, "TradingName", P.TradingName);
  // The key comes into being with the first push_back, which turns the null value into an array. A
  // party without identifiers therefore has no such key, rather than an empty list.
  for (const TeiId &I : P.Identifiers) R["Identifiers"].push_back(DumpIdJ(I));
  DumpId(R, "LegalRegistration", P.LegalRegistration);
  DumpPut(R, "VatId", P.VatId);
  DumpPut(R, "TaxRegistrationId", P.TaxRegistrationId);
  DumpPut(R, "LegalInfo", P.LegalInfo);
  DumpId(R, "ElectronicAddress", P.ElectronicAddress);
  if (!P.Address.IsEmpty()) R["Address"] = DumpAddress(P.Address);
  if (!P.Contact.IsEmpty()) {
    // R["Contact"] inserts the key before DumpPut looks at the text; the value stays null until a
    // first filled member makes it an object.
    DumpPut(R["Contact"], "Name", P.Contact.Name);
    DumpPut(R["Contact"], "Phone", P.Contact.Phone);
    DumpPut(R["Contact"], "Email", P.Contact.Email);
  }
  J[AKey] = R;
}
// IsCharge is written unconditionally, because false carries meaning here: it marks an allowance.
DumpJson DumpAc(const TeiAllowanceCharge &A) {
  DumpJson J = DumpJson::object();
  J["IsCharge"] = A.IsCharge;
  DumpPut(J, "Amount", A.Amount);
  DumpPut(J, "BaseAmount", A.BaseAmount);
  DumpPut(J, "Percentage", A.Percentage);
  DumpPut(J, "VatCategory", A.VatCategory);
  DumpPut(J, "VatRate", A.VatRate);
  DumpPut(J, "Reason", A.Reason);
  DumpPut(J, "ReasonCode", A.ReasonCode);
  return J;
}
// Writes one line and, by recursion, its sub-lines to any depth. A new field of the line has to be
// added here, otherwise two models that differ in it still give equal dumps.
DumpJson DumpLine(const TeiInvoiceLine &L) {
  DumpJson J = DumpJson::object();
  DumpPut(J, "Id", L.Id);
  DumpPut(J, "Note", L.Note);
  DumpId(J, "ObjectId", L.ObjectId);
  DumpPut(J, "Quantity", L.Quantity);
  DumpPut(J, "UnitCode", L.UnitCode);
  DumpPut(J, "NetAmount", L.NetAmount);
  DumpPut(J, "OrderLineReference", L.OrderLineReference);
  DumpPut(J, "AccountingReference", L.AccountingReference);
  DumpDate(J, "PeriodStart", L.PeriodStart);
  DumpDate(J, "PeriodEnd", L.PeriodEnd);
  for (const auto &A : L.AllowanceCharges) J["AllowanceCharges"].push_back(DumpAc(*A));
  DumpPut(J, "NetPrice", L.NetPrice);
  DumpPut(J, "PriceDiscount", L.PriceDiscount);
  DumpPut(J, "GrossPrice", L.GrossPrice);
  DumpPut(J, "PriceBaseQuantity", L.PriceBaseQuantity);
  DumpPut(J, "PriceBaseUnitCode", L.PriceBaseUnitCode);
  DumpPut(J, "VatCategory", L.VatCategory);
  DumpPut(J, "VatRate", L.VatRate);
  DumpPut(J, "ItemName", L.ItemName);
  DumpPut(J, "ItemDescription", L.ItemDescription);
  DumpPut(J, "SellerItemId", L.SellerItemId);
  DumpPut(J, "BuyerItemId", L.BuyerItemId);
  DumpId(J, "StandardItemId", L.StandardItemId);
  for (const TeiId &C : L.Classifications) J["Classifications"].push_back(DumpIdJ(C));
  DumpPut(J, "OriginCountry", L.OriginCountry);
  // The two pairs form one object with the members Name and Value. Both are written even when
  // empty, and without trimming.
  for (const TeiItemAttribute &A : L.Attributes) J["Attributes"].push_back({{"Name", A.Name.toStdString()}, {"Value", A.Value.toStdString()}});
  DumpPut(J, "LineStatusCode", L.LineStatusCode);
  for (const auto &S : L.SubLines) J["SubLines"].push_back(DumpLine(*S));
  return J;
}

} // namespace

// Builds the whole object in a fixed order. Header texts and references go first, then parties,
// delivery, payment, totals, VAT groups, documents and lines.
QString DumpModel(const TeiInvoice &I, bool ATrimTexts) {
  DumpTrim = ATrimTexts;
  DumpJson J = DumpJson::object();
  DumpPut(J, "Id", I.Id);
  // TypeCode and CurrencyCode are written even when empty, so a lost default shows up as a
  // difference.
  J["TypeCode"] = I.TypeCode.toStdString();
  DumpDate(J, "IssueDate", I.IssueDate);
  J["CurrencyCode"] = I.CurrencyCode.toStdString();
  DumpPut(J, "TaxCurrencyCode", I.TaxCurrencyCode);
  DumpDate(J, "TaxPointDate", I.TaxPointDate);
  DumpPut(J, "VatPointDateCode", I.VatPointDateCode);
  DumpDate(J, "DueDate", I.DueDate);
  DumpPut(J, "BuyerReference", I.BuyerReference);
  DumpPut(J, "ProjectReference", I.ProjectReference);
  DumpPut(J, "ProjectName", I.ProjectName);
  DumpPut(J, "ContractReference", I.ContractReference);
  DumpPut(J, "PurchaseOrderReference", I.PurchaseOrderReference);
  DumpPut(J, "SalesOrderReference", I.SalesOrderReference);
  DumpPut(J, "ReceivingAdviceReference", I.ReceivingAdviceReference);
  DumpPut(J, "DespatchAdviceReference", I.DespatchAdviceReference);
  DumpPut(J, "TenderOrLotReference", I.TenderOrLotReference);
  DumpId(J, "InvoicedObject", I.InvoicedObject);
  DumpPut(J, "BuyerAccountingReference", I.BuyerAccountingReference);
  DumpPut(J, "PaymentTermsText", I.PaymentTermsText);
  // Each note leaves an entry, even an empty object, so the number and order of the notes count in
  // the comparison.
  for (const TeiNote &N : I.Notes) {
    DumpJson Note = DumpJson::object();
    DumpPut(Note, "SubjectCode", N.SubjectCode);
    DumpPut(Note, "Text", N.Text);
    J["Notes"].push_back(Note);
  }
  DumpPut(J, "BusinessProcess", I.BusinessProcess);
  DumpPut(J, "Guideline", I.Guideline);
  for (const TeiPrecedingInvoice &P : I.PrecedingInvoices) {
    DumpJson R = DumpJson::object();
    DumpPut(R, "Id", P.Id);
    DumpDate(R, "IssueDate", P.IssueDate);
    J["PrecedingInvoices"].push_back(R);
  }
  DumpParty(J, "Seller", I.Seller);
  DumpParty(J, "Buyer", I.Buyer);
  DumpParty(J, "Payee", I.Payee);
  DumpParty(J, "TaxRepresentative", I.TaxRepresentative);
  DumpParty(J, "ShipFrom", I.ShipFrom);
  DumpParty(J, "Invoicer", I.Invoicer);
  DumpParty(J, "Invoicee", I.Invoicee);
  DumpPut(J, "DeliverToName", I.DeliverToName);
  DumpId(J, "DeliverToLocation", I.DeliverToLocation);
  DumpDate(J, "ActualDeliveryDate", I.ActualDeliveryDate);
  DumpDate(J, "PeriodStart", I.PeriodStart);
  DumpDate(J, "PeriodEnd", I.PeriodEnd);
  if (!I.DeliverToAddress.IsEmpty()) J["DeliverToAddress"] = DumpAddress(I.DeliverToAddress);
  if (!I.Payment.IsEmpty()) {
    DumpJson P = DumpJson::object();
    DumpPut(P, "MeansCode", I.Payment.MeansCode);
    DumpPut(P, "MeansText", I.Payment.MeansText);
    DumpPut(P, "RemittanceInfo", I.Payment.RemittanceInfo);
    for (const TeiCreditTransfer &C : I.Payment.CreditTransfers) {
      DumpJson T = DumpJson::object();
      DumpPut(T, "AccountId", C.AccountId);
      DumpPut(T, "AccountName", C.AccountName);
      DumpPut(T, "ServiceProviderId", C.ServiceProviderId);
      P["CreditTransfers"].push_back(T);
    }
    DumpPut(P, "CardPan", I.Payment.CardPan);
    DumpPut(P, "CardHolder", I.Payment.CardHolder);
    DumpPut(P, "MandateId", I.Payment.MandateId);
    DumpPut(P, "CreditorId", I.Payment.CreditorId);
    DumpPut(P, "DebitedAccount", I.Payment.DebitedAccount);
    J["Payment"] = P;
  }
  for (const TeiPaymentTerm &T : I.PaymentTerms) {
    DumpJson R = DumpJson::object();
    DumpPut(R, "Description", T.Description);
    DumpDate(R, "DueDate", T.DueDate);
    // Zero days count as not given.
    if (T.DiscountDays) R["DiscountDays"] = T.DiscountDays;
    DumpPut(R, "DiscountPercent", T.DiscountPercent);
    DumpPut(R, "DiscountBase", T.DiscountBase);
    DumpPut(R, "DiscountAmount", T.DiscountAmount);
    J["PaymentTerms"].push_back(R);
  }
  for (const TeiThirdPartyPayment &T : I.ThirdPartyPayments) {
    DumpJson R = DumpJson::object();
    DumpPut(R, "TypeId", T.TypeId);
    DumpPut(R, "Amount", T.Amount);
    DumpPut(R, "Description", T.Description);
    J["ThirdPartyPayments"].push_back(R);
  }
  // The document-level entries use the same helper as those of a line.
  for (const auto &A : I.AllowanceCharges) J["AllowanceCharges"].push_back(DumpAc(*A));
  // The totals are dumped as stored in the model; nothing is added up here.
  DumpPut(J, "LineTotal", I.LineTotal);
  DumpPut(J, "AllowanceTotal", I.AllowanceTotal);
  DumpPut(J, "ChargeTotal", I.ChargeTotal);
  DumpPut(J, "TaxExclusiveAmount", I.TaxExclusiveAmount);
  DumpPut(J, "TaxTotal", I.TaxTotal);
  DumpPut(J, "TaxTotalInTaxCurrency", I.TaxTotalInTaxCurrency);
  DumpPut(J, "TaxInclusiveAmount", I.TaxInclusiveAmount);
  DumpPut(J, "PrepaidAmount", I.PrepaidAmount);
  DumpPut(J, "RoundingAmount", I.RoundingAmount);
  DumpPut(J, "PayableAmount", I.PayableAmount);
  for (const auto &V : I.VatBreakdown) {
    DumpJson R = DumpJson::object();
    DumpPut(R, "TaxableAmount", V->TaxableAmount);
    DumpPut(R, "TaxAmount", V->TaxAmount);
    DumpPut(R, "Category", V->Category);
    DumpPut(R, "Rate", V->Rate);
    DumpPut(R, "ExemptionReason", V->ExemptionReason);
    DumpPut(R, "ExemptionCode", V->ExemptionCode);
    DumpPut(R, "DueDateCode", V->DueDateCode);
    J["VatBreakdown"].push_back(R);
  }
  for (const auto &D : I.AdditionalDocuments) {
    DumpJson R = DumpJson::object();
    DumpPut(R, "Id", D->Id);
    DumpPut(R, "TypeCode", D->TypeCode);
    DumpPut(R, "Description", D->Description);
    DumpPut(R, "ExternalUri", D->ExternalUri);
    // Binary content becomes Base64, which is plain ASCII, so the Latin-1 conversion loses
    // nothing. Empty content gives an empty text and thus no key.
    DumpPut(R, "Content", QString::fromLatin1(D->Content.toBase64()));
    DumpPut(R, "MimeCode", D->MimeCode);
    DumpPut(R, "FileName", D->FileName);
    J["AdditionalDocuments"].push_back(R);
  }
  for (const auto &L : I.Lines()) J["Lines"].push_back(DumpLine(*L));
  for (auto It = I.Extensions.cbegin(); It != I.Extensions.cend(); ++It) J["Extensions"][It.key().toStdString()] = It.value().toStdString();
  // Puts the flag back to its default once the last helper has run.
  DumpTrim = false;
  // An indent of 1 yields one member per line instead of a single long line, which is what makes
  // the line difference readable.
  return QString::fromStdString(J.dump(1));
}

// Compares by line number and does not realign: one additional line near the top makes the
// following lines differ as well, so the first entry is the one to look at.
QString DumpDiff(const QString &AExpected, const QString &AActual) {
  const QStringList E = AExpected.split('\n'), A = AActual.split('\n');
  QStringList R;
  const qsizetype N = std::max(E.size(), A.size());
  // Stops after 40 differing lines to keep a failure message short.
  for (qsizetype I = 0; I < N && R.size() < 40; ++I) {
    // The shorter text is padded with empty lines, so surplus lines of the longer one are reported
    // too.
    const QString X = I < E.size() ? E[I] : QString(), Y = I < A.size() ? A[I] : QString();
    // The first arg fills both places of %1, for I = 4 the number 5. X and Y go in together in one
    // call, so a percent sign with a digit inside X is not taken for a placeholder.
    if (X != Y) R << QStringLiteral("%1: - %2\n%1: + %3").arg(I + 1).arg(X, Y);
  }
  return R.join('\n');
}

} // namespace kivEInvoiceTest
