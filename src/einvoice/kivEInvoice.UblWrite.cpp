// The UBL 2.1 writer: the invoice model as an Invoice (or, for credit note type codes, a
// CreditNote) in the EN 16931 core, the elements in the order of the UBL schema. Empty values
// are left out; amounts carry the document currency.
#include "einvoice/kivEInvoice.Ubl.h"

#include <QDate>

namespace kivEInvoice {

namespace {

// One object writes one document. Run sets FInv and FGutschrift first, and Partei, Zuschlag and
// Zeile read them, so these must not be called earlier. Each helper appends to its parent, so the
// sequence of calls is the element order of the output, and moving a call moves the element.
class TUblWriter {
public:
  std::unique_ptr<TeiXmlDocument> Run(const TeiInvoice &AInvoice, QStringList *AWarnings);

private:
  // Creates no element for an empty text and returns null, so a caller that wants to set an
  // attribute has to test the result.
  TeiXmlNode *Cbc(TeiXmlNode *AParent, const char *AName, const QString &AText)
  {
    return AText.isEmpty() ? nullptr : AParent->AddText(UblNs::Cbc, QLatin1String(AName), AText);
  }
  // Unlike Cbc this creates the element unconditionally. Callers with optional content test it
  // first, because a container without children would be saved as an empty tag.
  TeiXmlNode *Cac(TeiXmlNode *AParent, const char *AName) { return AParent->Add(UblNs::Cac, QLatin1String(AName)); }
  // An empty amount writes nothing, so callers that need the element in every case pass OrZero().
  // The currency is set on the result of AddText without a test, which relies on the formatted
  // amount never being an empty text.
  void Betrag(TeiXmlNode *AParent, const char *AName, const TeiDecimal &AWert, const QString &AWaehrung)
  {
    if (AWert.IsEmpty())
      return;
    // Amounts with at least two decimals, as invoices show them ("57.50").
    AParent->AddText(UblNs::Cbc, QLatin1String(AName), AWert.ToString(2))->SetAttr(QStringLiteral("currencyID"), AWaehrung);
  }
  // A date is a day number counted from 30 December 1899, and 0 stands for no date. For example
  // 45292 is written as 2024-01-01.
  void Datum(TeiXmlNode *AParent, const char *AName, TeiDate ADatum)
  {
    if (ADatum != 0)
      Cbc(AParent, AName, QDate(1899, 12, 30).addDays(qint64(ADatum)).toString(Qt::ISODate));
  }
  // The scheme hangs on the element of the value, so an id with a scheme but no value writes
  // nothing at all.
  void Kennung(TeiXmlNode *AParent, const char *AName, const TeiId &AId)
  {
    if (TeiXmlNode *n = Cbc(AParent, AName, AId.Value); n && !AId.Scheme.isEmpty())
      n->SetAttr(QStringLiteral("schemeID"), AId.Scheme);
  }
  // Serves lines, allowances and charges, and the VAT breakdown, which alone passes exemption
  // reasons and AAufschluesselung. With category "O" and a rate of 0, a line gets no Percent while
  // the breakdown does. The container and its TaxScheme are written even for an empty category,
  // which is why Zuschlag tests the category before calling.
  void Steuerart(TeiXmlNode *AParent, const char *AName, const QString &AKategorie, const TeiDecimal &ASatz,
                 const QString &AGrundCode = QString(), const QString &AGrund = QString(), bool AAufschluesselung = false)
  {
    TeiXmlNode *k = Cac(AParent, AName);
    Cbc(k, "ID", AKategorie);
    // Outside VAT ("O") has no rate on lines, allowances and charges; the VAT breakdown keeps the
    // one it has, which XRechnung requires for every category.
    if ((AAufschluesselung || AKategorie != QLatin1String("O")) && ASatz.HasValue())
      Cbc(k, "Percent", ASatz.ToString());
    // Lines, allowances and charges leave both reasons at their empty defaults, and Cbc then drops
    // the elements.
    Cbc(k, "TaxExemptionReasonCode", AGrundCode);
    Cbc(k, "TaxExemptionReason", AGrund);
    Cbc(Cac(k, "TaxScheme"), "ID", QStringLiteral("VAT"));
  }
  void Partei(TeiXmlNode *AParent, const char *AName, const TeiParty &AParty);
  void Zuschlag(TeiXmlNode *AParent, const TeiAllowanceCharge &A);
  void Zeile(TeiXmlNode *AParent, const TeiInvoiceLine &L);

  // Borrowed from the caller of Run, not owned; the invoice has to live until Run returns.
  const TeiInvoice *FInv = nullptr;
  bool FGutschrift = false;
};

// Writes seller and buyer alike; AName is both the element name and the switch for the creditor
// id, which is added only for the seller.
void TUblWriter::Partei(TeiXmlNode *AParent, const char *AName, const TeiParty &P)
{
  TeiXmlNode *party = Cac(Cac(AParent, AName), "Party");
  Kennung(party, "EndpointID", P.ElectronicAddress);
  // Each identifier gets a PartyIdentification of its own. Empty ones are skipped before Cac runs,
  // since the container would otherwise remain without an ID.
  for (const TeiId &id : P.Identifiers)
    if (!id.IsEmpty())
      Kennung(Cac(party, "PartyIdentification"), "ID", id);
  // The seller's SEPA creditor id (BT-90) is an identification of the seller in UBL.
  if (QLatin1String(AName) == QLatin1String("AccountingSupplierParty") && !FInv->Payment.CreditorId.isEmpty())
    Kennung(Cac(party, "PartyIdentification"), "ID", TeiId::Create(FInv->Payment.CreditorId, QStringLiteral("SEPA")));
  if (!P.TradingName.isEmpty())
    Cbc(Cac(party, "PartyName"), "Name", P.TradingName);
  TeiXmlNode *adr = Cac(party, "PostalAddress");
  Cbc(adr, "StreetName", P.Address.Line1);
  Cbc(adr, "AdditionalStreetName", P.Address.Line2);
  Cbc(adr, "CityName", P.Address.City);
  Cbc(adr, "PostalZone", P.Address.PostCode);
  Cbc(adr, "CountrySubentity", P.Address.Subdivision);
  // The third address line has no element directly under the address as the first two do; it needs
  // an AddressLine container, created only when there is text for it.
  if (!P.Address.Line3.isEmpty())
    Cbc(Cac(adr, "AddressLine"), "Line", P.Address.Line3);
  Cbc(Cac(adr, "Country"), "IdentificationCode", P.Address.CountryCode);
  // A party with both a VAT id and a tax registration gets two PartyTaxScheme blocks. Only the
  // scheme ID, "VAT" here and "FC" below, tells a reader which number is which.
  if (!P.VatId.isEmpty()) {
    TeiXmlNode *steuer = Cac(party, "PartyTaxScheme");
    Cbc(steuer, "CompanyID", P.VatId);
    Cbc(Cac(steuer, "TaxScheme"), "ID", QStringLiteral("VAT"));
  }
  if (!P.TaxRegistrationId.isEmpty()) {
    TeiXmlNode *steuer = Cac(party, "PartyTaxScheme");
    Cbc(steuer, "CompanyID", P.TaxRegistrationId);
    Cbc(Cac(steuer, "TaxScheme"), "ID", QStringLiteral("FC"));
  }
  // The party's name goes here as RegistrationName; PartyName above carries only the trading name.
  TeiXmlNode *rechtlich = Cac(party, "PartyLegalEntity");
  Cbc(rechtlich, "RegistrationName", P.Name);
  Kennung(rechtlich, "CompanyID", P.LegalRegistration);
  Cbc(rechtlich, "CompanyLegalForm", P.LegalInfo);
  if (!P.Contact.IsEmpty()) {
    TeiXmlNode *k = Cac(party, "Contact");
    Cbc(k, "Name", P.Contact.Name);
    Cbc(k, "Telephone", P.Contact.Phone);
    Cbc(k, "ElectronicMail", P.Contact.Email);
  }
}

// Used for the document and for single lines. The amount is written as it stands in the model, and
// ChargeIndicator alone says whether it is added (true) or deducted (false).
void TUblWriter::Zuschlag(TeiXmlNode *AParent, const TeiAllowanceCharge &A)
{
  TeiXmlNode *n = Cac(AParent, "AllowanceCharge");
  Cbc(n, "ChargeIndicator", A.IsCharge ? QStringLiteral("true") : QStringLiteral("false"));
  Cbc(n, "AllowanceChargeReasonCode", A.ReasonCode);
  Cbc(n, "AllowanceChargeReason", A.Reason);
  if (A.Percentage.HasValue())
    Cbc(n, "MultiplierFactorNumeric", A.Percentage.ToString());
  Betrag(n, "Amount", A.Amount, FInv->CurrencyCode);
  Betrag(n, "BaseAmount", A.BaseAmount, FInv->CurrencyCode);
  if (!A.VatCategory.isEmpty())
    Steuerart(n, "TaxCategory", A.VatCategory, A.VatRate);
}

void TUblWriter::Zeile(TeiXmlNode *AParent, const TeiInvoiceLine &L)
{
  TeiXmlNode *z = Cac(AParent, FGutschrift ? "CreditNoteLine" : "InvoiceLine");
  Cbc(z, "ID", L.Id);
  Cbc(z, "Note", L.Note);
  // A missing quantity is written as zero, so the element and its unit do not vanish. A line
  // without a unit code gets C62.
  if (TeiXmlNode *m = Cbc(z, FGutschrift ? "CreditedQuantity" : "InvoicedQuantity", L.Quantity.OrZero().ToString()))
    m->SetAttr(QStringLiteral("unitCode"), L.UnitCode.isEmpty() ? QStringLiteral("C62") : L.UnitCode);
  Betrag(z, "LineExtensionAmount", L.NetAmount.OrZero(), FInv->CurrencyCode);
  Cbc(z, "AccountingCost", L.AccountingReference);
  // One date is enough for the period; Datum leaves out the end that is 0.
  if (L.PeriodStart != 0 || L.PeriodEnd != 0) {
    TeiXmlNode *p = Cac(z, "InvoicePeriod");
    Datum(p, "StartDate", L.PeriodStart);
    Datum(p, "EndDate", L.PeriodEnd);
  }
  if (!L.OrderLineReference.isEmpty())
    Cbc(Cac(z, "OrderLineReference"), "LineID", L.OrderLineReference);
  for (int i = 0; i < L.AllowanceCharges.Count(); ++i)
    Zuschlag(z, *L.AllowanceCharges[i]);
  TeiXmlNode *item = Cac(z, "Item");
  Cbc(item, "Description", L.ItemDescription);
  Cbc(item, "Name", L.ItemName);
  if (!L.BuyerItemId.isEmpty())
    Cbc(Cac(item, "BuyersItemIdentification"), "ID", L.BuyerItemId);
  if (!L.SellerItemId.isEmpty())
    Cbc(Cac(item, "SellersItemIdentification"), "ID", L.SellerItemId);
  if (!L.StandardItemId.IsEmpty())
    Kennung(Cac(item, "StandardItemIdentification"), "ID", L.StandardItemId);
  if (!L.OriginCountry.isEmpty())
    Cbc(Cac(item, "OriginCountry"), "IdentificationCode", L.OriginCountry);
  // The scheme of a classification belongs in listID, not schemeID, so Kennung cannot be used
  // here.
  for (const TeiId &k : L.Classifications)
    if (TeiXmlNode *c = Cbc(Cac(item, "CommodityClassification"), "ItemClassificationCode", k.Value); c && !k.Scheme.isEmpty())
      c->SetAttr(QStringLiteral("listID"), k.Scheme);
  Steuerart(item, "ClassifiedTaxCategory", L.VatCategory, L.VatRate);
  for (const TeiItemAttribute &a : L.Attributes) {
    TeiXmlNode *e = Cac(item, "AdditionalItemProperty");
    Cbc(e, "Name", a.Name);
    Cbc(e, "Value", a.Value);
  }
  TeiXmlNode *preis = Cac(z, "Price");
  Betrag(preis, "PriceAmount", L.NetPrice.OrZero(), FInv->CurrencyCode);
  // Without a base quantity the element is missing altogether. Its unit has no default, unlike
  // that of the line quantity.
  if (L.PriceBaseQuantity.HasValue())
    if (TeiXmlNode *b = Cbc(preis, "BaseQuantity", L.PriceBaseQuantity.ToString()); b && !L.PriceBaseUnitCode.isEmpty())
      b->SetAttr(QStringLiteral("unitCode"), L.PriceBaseUnitCode);
}

std::unique_ptr<TeiXmlDocument> TUblWriter::Run(const TeiInvoice &I, QStringList *AWarnings)
{
  FInv = &I;
  FGutschrift = I.Kind() == TeiInvoiceKind::ikCreditNote;
  const QString ns = FGutschrift ? UblNs::CreditNote : UblNs::Invoice;
  auto doc = std::make_unique<TeiXmlDocument>();
  // The empty prefix makes the invoice or credit note namespace the default one, so the root is
  // written without a prefix and its descendants with cbc and cac.
  doc->DeclarePrefix(QString(), ns);
  doc->DeclarePrefix(QStringLiteral("cbc"), UblNs::Cbc);
  doc->DeclarePrefix(QStringLiteral("cac"), UblNs::Cac);
  TeiXmlNode *root = doc->CreateRoot(ns, FGutschrift ? QStringLiteral("CreditNote") : QStringLiteral("Invoice"));
  const QString w = I.CurrencyCode;

  Cbc(root, "CustomizationID", I.Guideline);
  Cbc(root, "ProfileID", I.BusinessProcess);
  Cbc(root, "ID", I.Id);
  Datum(root, "IssueDate", I.IssueDate);
  // UBL's CreditNote has no DueDate at this level, so the element is limited to invoices.
  if (!FGutschrift)
    Datum(root, "DueDate", I.DueDate);
  Cbc(root, FGutschrift ? "CreditNoteTypeCode" : "InvoiceTypeCode", I.TypeCode);
  // UBL has no field for the subject code, so it is put before the text between number signs: code
  // "AAI" with text "Hello" becomes "#AAI#Hello".
  for (const TeiNote &n : I.Notes)
    Cbc(root, "Note", n.SubjectCode.isEmpty() ? n.Text : QLatin1Char('#') + n.SubjectCode + QLatin1Char('#') + n.Text);
  Datum(root, "TaxPointDate", I.TaxPointDate);
  Cbc(root, "DocumentCurrencyCode", w);
  Cbc(root, "TaxCurrencyCode", I.TaxCurrencyCode);
  Cbc(root, "AccountingCost", I.BuyerAccountingReference);
  Cbc(root, "BuyerReference", I.BuyerReference);
  if (I.PeriodStart != 0 || I.PeriodEnd != 0) {
    TeiXmlNode *p = Cac(root, "InvoicePeriod");
    Datum(p, "StartDate", I.PeriodStart);
    Datum(p, "EndDate", I.PeriodEnd);
  }
  // Every preceding invoice gets its own BillingReference, with the issue date only where it is
  // known.
  for (const TeiPrecedingInvoice &v : I.PrecedingInvoices) {
    TeiXmlNode *ref = Cac(Cac(root, "BillingReference"), "InvoiceDocumentReference");
    Cbc(ref, "ID", v.Id);
    Datum(ref, "IssueDate", v.IssueDate);
  }
  if (!I.ContractReference.isEmpty())
    Cbc(Cac(root, "ContractDocumentReference"), "ID", I.ContractReference);
  Partei(root, "AccountingSupplierParty", I.Seller);
  Partei(root, "AccountingCustomerParty", I.Buyer);
  // Either a date or an address opens the block. The address is tested again inside, so that a
  // date alone does not produce an empty DeliveryLocation.
  if (I.ActualDeliveryDate != 0 || !I.DeliverToAddress.IsEmpty()) {
    TeiXmlNode *d = Cac(root, "Delivery");
    Datum(d, "ActualDeliveryDate", I.ActualDeliveryDate);
    if (!I.DeliverToAddress.IsEmpty()) {
      TeiXmlNode *adr = Cac(Cac(d, "DeliveryLocation"), "Address");
      Cbc(adr, "StreetName", I.DeliverToAddress.Line1);
      Cbc(adr, "CityName", I.DeliverToAddress.City);
      Cbc(adr, "PostalZone", I.DeliverToAddress.PostCode);
      Cbc(Cac(adr, "Country"), "IdentificationCode", I.DeliverToAddress.CountryCode);
    }
  }
  // The means code decides on the whole block: without it the remittance text, the accounts and
  // the mandate are not written either.
  if (!I.Payment.MeansCode.isEmpty()) {
    TeiXmlNode *z = Cac(root, "PaymentMeans");
    if (TeiXmlNode *c = Cbc(z, "PaymentMeansCode", I.Payment.MeansCode); c && !I.Payment.MeansText.isEmpty())
      c->SetAttr(QStringLiteral("name"), I.Payment.MeansText);
    Cbc(z, "PaymentID", I.Payment.RemittanceInfo);
    for (const TeiCreditTransfer &t : I.Payment.CreditTransfers) {
      TeiXmlNode *konto = Cac(z, "PayeeFinancialAccount");
      Cbc(konto, "ID", t.AccountId);
      Cbc(konto, "Name", t.AccountName);
      if (!t.ServiceProviderId.isEmpty())
        Cbc(Cac(konto, "FinancialInstitutionBranch"), "ID", t.ServiceProviderId);
    }
    // Direct debit (BG-19): the mandate and the account debited.
    if (!I.Payment.MandateId.isEmpty() || !I.Payment.DebitedAccount.isEmpty()) {
      TeiXmlNode *mandat = Cac(z, "PaymentMandate");
      Cbc(mandat, "ID", I.Payment.MandateId);
      if (!I.Payment.DebitedAccount.isEmpty())
        Cbc(Cac(mandat, "PayerFinancialAccount"), "ID", I.Payment.DebitedAccount);
    }
  }
  if (!I.PaymentTermsText.isEmpty())
    Cbc(Cac(root, "PaymentTerms"), "Note", I.PaymentTermsText);
  for (int i = 0; i < I.AllowanceCharges.Count(); ++i)
    Zuschlag(root, *I.AllowanceCharges[i]);

  // This first TaxTotal is in the document currency and holds the breakdown. It is written even
  // when there is no VAT, with a TaxAmount of zero.
  TeiXmlNode *steuer = Cac(root, "TaxTotal");
  Betrag(steuer, "TaxAmount", I.TaxTotal.OrZero(), w);
  for (int i = 0; i < I.VatBreakdown.Count(); ++i) {
    const TeiVatBreakdown &v = *I.VatBreakdown[i];
    TeiXmlNode *s = Cac(steuer, "TaxSubtotal");
    Betrag(s, "TaxableAmount", v.TaxableAmount.OrZero(), w);
    Betrag(s, "TaxAmount", v.TaxAmount.OrZero(), w);
    Steuerart(s, "TaxCategory", v.Category, v.Rate, v.ExemptionCode, v.ExemptionReason, true);
  }
  // The second TaxTotal only repeats the tax in the tax currency, without subtotals, and needs
  // both the currency code and the amount.
  if (!I.TaxCurrencyCode.isEmpty() && I.TaxTotalInTaxCurrency.HasValue())
    Betrag(Cac(root, "TaxTotal"), "TaxAmount", I.TaxTotalInTaxCurrency, I.TaxCurrencyCode);

  TeiXmlNode *summe = Cac(root, "LegalMonetaryTotal");
  Betrag(summe, "LineExtensionAmount", I.LineTotal.OrZero(), w);
  Betrag(summe, "TaxExclusiveAmount", I.TaxExclusiveAmount.OrZero(), w);
  Betrag(summe, "TaxInclusiveAmount", I.TaxInclusiveAmount.OrZero(), w);
  // A total of zero is left out unless allowances or charges stand, whose sum it is (BR-CO-11, -12).
  bool nachlaesse = false, zuschlaege = false;
  // The conditional picks which flag to set. Only allowances and charges of the document count
  // here, not those of lines.
  for (int i = 0; i < I.AllowanceCharges.Count(); ++i)
    (I.AllowanceCharges[i]->IsCharge ? zuschlaege : nachlaesse) = true;
  // One allowance of 0.00 with a total of 0.00 still writes the total; with no allowance the same
  // total is left out. A total that is empty rather than zero is dropped by Betrag in either case.
  if (nachlaesse || !I.AllowanceTotal.IsZero())
    Betrag(summe, "AllowanceTotalAmount", I.AllowanceTotal, w);
  if (zuschlaege || !I.ChargeTotal.IsZero())
    Betrag(summe, "ChargeTotalAmount", I.ChargeTotal, w);
  if (!I.PrepaidAmount.IsZero())
    Betrag(summe, "PrepaidAmount", I.PrepaidAmount, w);
  if (!I.RoundingAmount.IsZero())
    Betrag(summe, "PayableRoundingAmount", I.RoundingAmount, w);
  Betrag(summe, "PayableAmount", I.PayableAmount.OrZero(), w);

  for (int i = 0; i < I.Lines().Count(); ++i) {
    const TeiInvoiceLine &l = *I.Lines()[i];
    // The parent line itself is still written; only its sub-lines are missing, with one warning
    // per such line. When AWarnings is null they are left out silently.
    if (l.SubLines.Count() > 0 && AWarnings)
      AWarnings->append(QStringLiteral("UBL: Unterpositionen von Position %1 werden nicht geschrieben.").arg(l.Id));
    Zeile(root, l);
  }
  return doc;
}

} // namespace

// Each call uses a fresh writer, so no state passes from one document to the next. The caller owns
// the result, and AWarnings may be null.
std::unique_ptr<TeiXmlDocument> WriteUbl(const TeiInvoice &AInvoice, QStringList *AWarnings)
{
  TUblWriter w;
  return w.Run(AInvoice, AWarnings);
}

} // namespace kivEInvoice
