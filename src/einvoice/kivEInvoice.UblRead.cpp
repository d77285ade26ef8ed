// The UBL 2.1 reader: Invoice and CreditNote as EN 16931 and its national rule sets use them.
#include "einvoice/kivEInvoice.Ubl.h"
#include "einvoice/readers/kivEInvoice.ReaderKit.h"

namespace kivEInvoice {

namespace UblNs {
// Elements are found by these URIs together with their local names, so the prefixes a document
// chooses do not matter. The texts must match character for character.
const QString Invoice = QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:Invoice-2");
const QString CreditNote = QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2");
const QString Cbc = QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2");
const QString Cac = QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2");
} // namespace UblNs

namespace {

using N = TeiXmlNode;

// Short forms of the node lookups for the two UBL namespaces, A for aggregates and B for basic
// elements. Calls are nested without tests in between, so a missing element's null goes straight
// into the next lookup; the N functions have to accept a null parent.
const N *UblRdA(const N *AParent, const char *AName) { return N::Find(AParent, UblNs::Cac, QLatin1String(AName)); }
const N *UblRdB(const N *AParent, const char *AName) { return N::Find(AParent, UblNs::Cbc, QLatin1String(AName)); }
QList<N *> UblRdAllA(const N *AParent, const char *AName) { return N::FindAll(AParent, UblNs::Cac, QLatin1String(AName)); }
QList<N *> UblRdAllB(const N *AParent, const char *AName) { return N::FindAll(AParent, UblNs::Cbc, QLatin1String(AName)); }
QString UblRdT(const N *AParent, const char *AName) { return N::ChildText(AParent, UblNs::Cbc, QLatin1String(AName)); }
TeiDecimal UblRdD(const N *AParent, const char *AName) { return DecimalOrEmpty(UblRdT(AParent, AName)); }
double UblRdDate(const N *AParent, const char *AName) { return IsoDateToDate(UblRdT(AParent, AName)); }
// A missing element gives a default TeiId. The schemeID attribute travels with the text, since the
// same number can mean different things under different schemes.
TeiId UblRdId(const N *AElement) {
  return AElement ? TeiId::Create(AElement->Text(), AElement->Attr(QStringLiteral("schemeID"))) : TeiId();
}
// Marks an identifier as the SEPA creditor id, which UBL places among the ordinary party
// identifications. A null element counts as not SEPA.
bool UblRdIsSepa(const N *AId) {
  return AId && AId->Attr(QStringLiteral("schemeID")).compare(QLatin1String("SEPA"), Qt::CaseInsensitive) == 0;
}

} // namespace

// A subtotal without a scheme id is taken as VAT, so that its row still reaches the breakdown.
// "VAT" is compared without regard to case. ReadUblInvoice turns the subtotals rejected here into
// charges.
bool IsUblVatSubtotal(const TeiXmlNode *ASubtotal) {
  const QString Scheme = UblRdT(UblRdA(UblRdA(ASubtotal, "TaxCategory"), "TaxScheme"), "ID");
  return Scheme.isEmpty() || Scheme.compare(QLatin1String("VAT"), Qt::CaseInsensitive) == 0 || Scheme == QLatin1String("63");
}

namespace {

// Without the element the address keeps what it had; with it all the fields are overwritten.
void UblRdAddress(const N *AElement, TeiAddress &A) {
  if (!AElement) return;
  A.Line1 = UblRdT(AElement, "StreetName");
  A.Line2 = UblRdT(AElement, "AdditionalStreetName");
  A.Line3 = UblRdT(UblRdA(AElement, "AddressLine"), "Line");
  A.City = UblRdT(AElement, "CityName");
  A.PostCode = UblRdT(AElement, "PostalZone");
  A.Subdivision = UblRdT(AElement, "CountrySubentity");
  A.CountryCode = UblRdT(UblRdA(AElement, "Country"), "IdentificationCode");
}

// Fills seller and buyer alike. AInvoice is given for the seller alone, because his SEPA
// identification belongs to the payment data; for the buyer it is null and such an id stays an
// ordinary identifier.
void UblRdParty(const N *AElement, TeiParty &P, TeiInvoice *AInvoice) {
  if (!AElement) return;
  P.ElectronicAddress = UblRdId(UblRdB(AElement, "EndpointID"));
  for (const N *PI : UblRdAllA(AElement, "PartyIdentification")) {
    const N *Id = UblRdB(PI, "ID");
    if (UblRdIsSepa(Id) && AInvoice)
      AInvoice->Payment.CreditorId = Id->Text();
    else if (Id && !Id->Text().isEmpty())
      P.Identifiers.push_back(UblRdId(Id));
  }
  P.TradingName = UblRdT(UblRdA(AElement, "PartyName"), "Name");
  UblRdAddress(UblRdA(AElement, "PostalAddress"), P.Address);
  for (const N *TS : UblRdAllA(AElement, "PartyTaxScheme")) {
    // Whatever is not exactly "VAT" lands in TaxRegistrationId. Both fields hold one value, so of
    // several entries of the same kind the last one stays.
    if (UblRdT(UblRdA(TS, "TaxScheme"), "ID") == QLatin1String("VAT"))
      P.VatId = UblRdT(TS, "CompanyID");
    else
      P.TaxRegistrationId = UblRdT(TS, "CompanyID");
  }
  if (const N *LE = UblRdA(AElement, "PartyLegalEntity")) {
    // The model's name is the registered one; the name from PartyName went to TradingName above
    // and is not used as a substitute.
    P.Name = UblRdT(LE, "RegistrationName");
    P.LegalRegistration = UblRdId(UblRdB(LE, "CompanyID"));
    P.LegalInfo = UblRdT(LE, "CompanyLegalForm");
  }
  if (const N *C = UblRdA(AElement, "Contact")) {
    // Writers leave empty contact elements with their indentation inside; blanks are no contact.
    P.Contact.Name = KitTrim(UblRdT(C, "Name"));
    P.Contact.Phone = KitTrim(UblRdT(C, "Telephone"));
    P.Contact.Email = KitTrim(UblRdT(C, "ElectronicMail"));
  }
}

// Serves the document level and the lines. Without a TaxCategory the VAT fields are left as they
// were. The percentage is stored as read, and the amount is not recalculated from it.
void UblRdAllowanceCharge(const N *AElement, TeiAllowanceCharge &A) {
  A.IsCharge = UblRdT(AElement, "ChargeIndicator").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
  A.ReasonCode = UblRdT(AElement, "AllowanceChargeReasonCode");
  A.Reason = UblRdT(AElement, "AllowanceChargeReason");
  A.Percentage = UblRdD(AElement, "MultiplierFactorNumeric");
  A.Amount = UblRdD(AElement, "Amount");
  A.BaseAmount = UblRdD(AElement, "BaseAmount");
  if (const N *Cat = UblRdA(AElement, "TaxCategory")) {
    A.VatCategory = UblRdT(Cat, "ID");
    A.VatRate = UblRdD(Cat, "Percent");
  }
}

// Reads one line and, by recursion, its sub-lines. ADepth is 1 for a top-level line and grows by
// one per level. AInvoice is needed just for sub-lines too deep to nest, which are appended to its
// top-level list.
void UblRdLine(const N *AElement, TeiInvoiceLine &L, int ADepth, TeiInvoice &AInvoice) {
  L.Id = UblRdT(AElement, "ID");
  L.Note = UblRdT(AElement, "Note");
  const N *Q = UblRdB(AElement, "InvoicedQuantity");
  // Credit notes name the quantity differently; the unit attribute is the same, so both share the
  // code below.
  if (!Q) Q = UblRdB(AElement, "CreditedQuantity");
  if (Q) {
    L.Quantity = DecimalOrEmpty(Q->Text());
    L.UnitCode = Q->Attr(QStringLiteral("unitCode"));
  }
  L.NetAmount = UblRdD(AElement, "LineExtensionAmount");
  L.AccountingReference = UblRdT(AElement, "AccountingCost");
  if (const N *Per = UblRdA(AElement, "InvoicePeriod")) {
    L.PeriodStart = UblRdDate(Per, "StartDate");
    L.PeriodEnd = UblRdDate(Per, "EndDate");
  }
  L.OrderLineReference = UblRdT(UblRdA(AElement, "OrderLineReference"), "LineID");
  // The model has room for one object id. A reference of type 130 takes it over whatever stands
  // there, any other fills it only while it is empty. With an untyped reference A and a 130
  // reference B the result is B in either order.
  for (const N *Ref : UblRdAllA(AElement, "DocumentReference"))
    if (UblRdT(Ref, "DocumentTypeCode") == QLatin1String("130") || L.ObjectId.IsEmpty())
      L.ObjectId = UblRdId(UblRdB(Ref, "ID"));
  for (const N *AC : UblRdAllA(AElement, "AllowanceCharge")) UblRdAllowanceCharge(AC, *L.AllowanceCharges.Add());
  if (const N *Item = UblRdA(AElement, "Item")) {
    L.ItemDescription = UblRdT(Item, "Description");
    L.ItemName = UblRdT(Item, "Name");
    L.BuyerItemId = UblRdT(UblRdA(Item, "BuyersItemIdentification"), "ID");
    L.SellerItemId = UblRdT(UblRdA(Item, "SellersItemIdentification"), "ID");
    L.StandardItemId = UblRdId(UblRdB(UblRdA(Item, "StandardItemIdentification"), "ID"));
    L.OriginCountry = UblRdT(UblRdA(Item, "OriginCountry"), "IdentificationCode");
    // The list and its version are kept beside the code, as a classification code says nothing
    // without the list it comes from.
    for (const N *C : UblRdAllA(Item, "CommodityClassification"))
      if (const N *Code = UblRdB(C, "ItemClassificationCode"))
        L.Classifications.push_back(
            TeiId{Code->Text(), Code->Attr(QStringLiteral("listID")), Code->Attr(QStringLiteral("listVersionID"))});
    if (const N *Cat = UblRdA(Item, "ClassifiedTaxCategory")) {
      L.VatCategory = UblRdT(Cat, "ID");
      L.VatRate = UblRdD(Cat, "Percent");
    }
    for (const N *Prop : UblRdAllA(Item, "AdditionalItemProperty"))
      L.Attributes.push_back(TeiItemAttribute{UblRdT(Prop, "Name"), UblRdT(Prop, "Value")});
  }
  if (const N *Price = UblRdA(AElement, "Price")) {
    L.NetPrice = UblRdD(Price, "PriceAmount");
    // The base quantity is the number of units the price is for. Without the element both base
    // fields keep their initial state.
    if (const N *BQ = UblRdB(Price, "BaseQuantity")) {
      L.PriceBaseQuantity = DecimalOrEmpty(BQ->Text());
      L.PriceBaseUnitCode = BQ->Attr(QStringLiteral("unitCode"));
    }
    // Inside Price the allowance describes how the net price came about: BaseAmount is the gross
    // price and Amount the discount. With 10.00 and 1.00 the net price should be 9.00, but it is
    // read from PriceAmount and not derived here.
    if (const N *PAC = UblRdA(Price, "AllowanceCharge")) {
      L.PriceDiscount = UblRdD(PAC, "Amount");
      L.GrossPrice = UblRdD(PAC, "BaseAmount");
    }
  }
  // Both kinds of sub-line are gathered, so one routine serves invoices and credit notes.
  QList<N *> Subs = UblRdAllA(AElement, "SubInvoiceLine");
  Subs += UblRdAllA(AElement, "SubCreditNoteLine");
  // A line that is moved to the top level starts again at depth 1, and its own sub-lines nest
  // below it anew. Callers further up still hold references to their lines while the list grows,
  // so Lines().Add() must leave existing lines where they are.
  for (const N *Sub : Subs) {
    // Below the depth limit a sub-line is read as a top-level line, as in CII.
    if (ADepth < MaxSubLineDepth)
      UblRdLine(Sub, *L.SubLines.Add(), ADepth + 1, AInvoice);
    else
      UblRdLine(Sub, *AInvoice.Lines().Add(), 1, AInvoice);
  }
}

} // namespace

// The code is cleared first, so a caller's old value cannot survive when the text has no subject.
QString SplitNoteSubject(const QString &AText, QString &ASubjectCode) {
  ASubjectCode.clear();
  if (AText.size() >= 5 && AText.at(0) == QLatin1Char('#')) {
    const qsizetype Second = AText.indexOf(QLatin1Char('#'), 1); // 0-based; position 3..5 is index 2..4
    // The second # must leave one to three characters for the code. In "#AAI#Text" it stands at
    // index 4, which gives the code "AAI" and the note "Text". "##Text" has it at index 1 and
    // stays whole, as does a longer word between the signs.
    if (Second >= 2 && Second <= 4) {
      ASubjectCode = AText.mid(1, Second - 1);
      return AText.mid(Second + 1);
    }
  }
  return AText;
}

bool IsUblDocument(const TeiXmlDocument *ADocument) {
  if (!ADocument || !ADocument->Root()) return false;
  const N *R = ADocument->Root();
  // Name and namespace have to fit each other; an Invoice root in the CreditNote namespace is
  // refused. A null document or one without a root gives false as well.
  return (R->NamespaceURI() == UblNs::Invoice && R->LocalName() == QLatin1String("Invoice")) ||
         (R->NamespaceURI() == UblNs::CreditNote && R->LocalName() == QLatin1String("CreditNote"));
}

// Fills a new invoice from the root element and hands it to the caller. Some steps depend on their
// order: the currency codes come before the tax totals that are sorted by them, and the charge
// total is read before the other taxes are added to it. Amounts are taken as stated; apart from
// those other taxes nothing is recalculated.
std::unique_ptr<TeiInvoice> ReadUblInvoice(const TeiXmlDocument *ADocument) {
  if (!IsUblDocument(ADocument)) throw EeiXmlError(QStringLiteral("Kein UBL-Rechnungsdokument (Invoice/CreditNote)"));
  const N *R = ADocument->Root();
  // Decides which type code element is read and how a document reference of type 50 is understood.
  const bool IsCredit = R->LocalName() == QLatin1String("CreditNote");
  auto Inv = KitNewInvoice();
  TeiInvoice &I = *Inv;

  I.Guideline = UblRdT(R, "CustomizationID");
  I.BusinessProcess = UblRdT(R, "ProfileID");
  I.Id = UblRdT(R, "ID");
  I.IssueDate = UblRdDate(R, "IssueDate");
  I.DueDate = UblRdDate(R, "DueDate");
  I.TypeCode = UblRdT(R, IsCredit ? "CreditNoteTypeCode" : "InvoiceTypeCode");
  for (const N *Note : UblRdAllB(R, "Note")) {
    QString Subject;
    const QString Text = SplitNoteSubject(Note->Text(), Subject);
    I.AddNote(Text, Subject);
  }
  I.TaxPointDate = UblRdDate(R, "TaxPointDate");
  I.CurrencyCode = UblRdT(R, "DocumentCurrencyCode");
  I.TaxCurrencyCode = UblRdT(R, "TaxCurrencyCode");
  I.BuyerAccountingReference = UblRdT(R, "AccountingCost");
  I.BuyerReference = UblRdT(R, "BuyerReference");
  if (const N *Per = UblRdA(R, "InvoicePeriod")) {
    I.PeriodStart = UblRdDate(Per, "StartDate");
    I.PeriodEnd = UblRdDate(Per, "EndDate");
    // Stored as it stands in the document, without the code conversion that the CII side needs.
    I.VatPointDateCode = UblRdT(Per, "DescriptionCode");
  }
  if (const N *Ord = UblRdA(R, "OrderReference")) {
    I.PurchaseOrderReference = UblRdT(Ord, "ID");
    // UBL demands an ID inside OrderReference, so "NA" is written where only a sales order number
    // is known. It is cleared so that it does not pass for a real order number.
    if (I.PurchaseOrderReference == QLatin1String("NA")) I.PurchaseOrderReference.clear();
    I.SalesOrderReference = UblRdT(Ord, "SalesOrderID");
  }
  for (const N *BR : UblRdAllA(R, "BillingReference"))
    if (const N *Ref = UblRdA(BR, "InvoiceDocumentReference"))
      I.PrecedingInvoices.push_back(TeiPrecedingInvoice{UblRdT(Ref, "ID"), UblRdDate(Ref, "IssueDate")});
  I.DespatchAdviceReference = UblRdT(UblRdA(R, "DespatchDocumentReference"), "ID");
  I.ReceivingAdviceReference = UblRdT(UblRdA(R, "ReceiptDocumentReference"), "ID");
  I.TenderOrLotReference = UblRdT(UblRdA(R, "OriginatorDocumentReference"), "ID");
  I.ContractReference = UblRdT(UblRdA(R, "ContractDocumentReference"), "ID");
  I.ProjectReference = UblRdT(UblRdA(R, "ProjectReference"), "ID");
  // One UBL element carries three things, told apart by the type code: 130 is the invoiced object,
  // 50 in a credit note is the project, and the rest are supporting documents. In an invoice type
  // 50 is an ordinary document, because there ProjectReference exists as an element of its own.
  for (const N *Ref : UblRdAllA(R, "AdditionalDocumentReference")) {
    const QString Type = UblRdT(Ref, "DocumentTypeCode");
    if (Type == QLatin1String("130")) {
      I.InvoicedObject = UblRdId(UblRdB(Ref, "ID"));
    } else if (Type == QLatin1String("50") && IsCredit) {
      I.ProjectReference = UblRdT(Ref, "ID");
    } else {
      TeiDocumentReference *D = I.AddDocument();
      D->Id = UblRdT(Ref, "ID");
      D->TypeCode = Type;
      D->Description = UblRdT(Ref, "DocumentDescription");
      if (const N *Att = UblRdA(Ref, "Attachment")) {
        if (const N *Bin = UblRdB(Att, "EmbeddedDocumentBinaryObject")) {
          D->Content = TeiBinary::FromBase64(Bin->Text(), true);
          D->MimeCode = Bin->Attr(QStringLiteral("mimeCode"));
          D->FileName = Bin->Attr(QStringLiteral("filename"));
        }
        D->ExternalUri = UblRdT(UblRdA(Att, "ExternalReference"), "URI");
      }
    }
  }
  UblRdParty(UblRdA(UblRdA(R, "AccountingSupplierParty"), "Party"), I.Seller, &I);
  UblRdParty(UblRdA(UblRdA(R, "AccountingCustomerParty"), "Party"), I.Buyer, nullptr);
  if (const N *Payee = UblRdA(R, "PayeeParty")) {
    for (const N *PI : UblRdAllA(Payee, "PartyIdentification")) {
      const N *Id = UblRdB(PI, "ID");
      // Read after the seller, so a SEPA id given with the payee replaces one found there.
      if (UblRdIsSepa(Id))
        I.Payment.CreditorId = Id->Text();
      else
        I.Payee.Identifiers.push_back(UblRdId(Id));
    }
    I.Payee.Name = UblRdT(UblRdA(Payee, "PartyName"), "Name");
    I.Payee.LegalRegistration = UblRdId(UblRdB(UblRdA(Payee, "PartyLegalEntity"), "CompanyID"));
  }
  if (const N *Rep = UblRdA(R, "TaxRepresentativeParty")) {
    I.TaxRepresentative.Name = UblRdT(UblRdA(Rep, "PartyName"), "Name");
    UblRdAddress(UblRdA(Rep, "PostalAddress"), I.TaxRepresentative.Address);
    I.TaxRepresentative.VatId = UblRdT(UblRdA(Rep, "PartyTaxScheme"), "CompanyID");
  }
  if (const N *Del = UblRdA(R, "Delivery")) {
    I.ActualDeliveryDate = UblRdDate(Del, "ActualDeliveryDate");
    if (const N *Loc = UblRdA(Del, "DeliveryLocation")) {
      I.DeliverToLocation = UblRdId(UblRdB(Loc, "ID"));
      UblRdAddress(UblRdA(Loc, "Address"), I.DeliverToAddress);
    }
    I.DeliverToName = UblRdT(UblRdA(UblRdA(Del, "DeliveryParty"), "PartyName"), "Name");
  }
  // The element may repeat, while most payment fields exist once. Code, card and mandate are
  // overwritten by a later element that carries them; the accounts are collected in a list.
  for (const N *M : UblRdAllA(R, "PaymentMeans")) {
    if (const N *Code = UblRdB(M, "PaymentMeansCode")) {
      I.Payment.MeansCode = Code->Text();
      I.Payment.MeansText = Code->Attr(QStringLiteral("name"));
    }
    // The due date of the document itself has priority. Failing that, the first payment means with
    // a readable date supplies it.
    if (I.DueDate == 0) I.DueDate = UblRdDate(M, "PaymentDueDate");
    const QString PayId = UblRdT(M, "PaymentID");
    // An empty PaymentID does not wipe out a reference found in an earlier payment means.
    if (!PayId.isEmpty()) I.Payment.RemittanceInfo = PayId;
    if (const N *Card = UblRdA(M, "CardAccount")) {
      I.Payment.CardPan = UblRdT(Card, "PrimaryAccountNumberID");
      I.Payment.CardHolder = UblRdT(Card, "HolderName");
    }
    if (const N *Acc = UblRdA(M, "PayeeFinancialAccount"))
      I.Payment.CreditTransfers.push_back(TeiCreditTransfer{
          UblRdT(Acc, "ID"), UblRdT(Acc, "Name"), UblRdT(UblRdA(Acc, "FinancialInstitutionBranch"), "ID")});
    if (const N *Mandate = UblRdA(M, "PaymentMandate")) {
      I.Payment.MandateId = UblRdT(Mandate, "ID");
      I.Payment.DebitedAccount = UblRdT(UblRdA(Mandate, "PayerFinancialAccount"), "ID");
    }
  }
  I.PaymentTermsText = UblRdT(UblRdA(R, "PaymentTerms"), "Note");
  for (const N *PP : UblRdAllA(R, "PrepaidPayment"))
    I.ThirdPartyPayments.push_back(TeiThirdPartyPayment{UblRdT(PP, "ID"), UblRdD(PP, "PaidAmount"), UblRdT(PP, "InstructionID")});
  // The false passed here is provisional, since the ChargeIndicator read straight afterwards
  // settles whether it is a charge.
  for (const N *AC : UblRdAllA(R, "AllowanceCharge")) UblRdAllowanceCharge(AC, *I.AddAllowanceCharge(false));
  // Only VAT feeds the tax total and the breakdown. Other taxes in a TaxTotal of their own scheme
  // (excise and registration duties in OIOUBL) are part of the price in EN 16931's terms, so they
  // become document charges named after their scheme.
  TeiDecimal OtherTaxes;
  for (const N *TT : UblRdAllA(R, "TaxTotal")) {
    const N *Amount = UblRdB(TT, "TaxAmount");
    // Without its TaxAmount a TaxTotal is skipped together with its subtotals.
    if (!Amount) continue;
    QList<N *> Subs;
    bool OtherTax = false;
    // Sorts the subtotals: VAT rows wait in Subs until it is known how the total is to be read,
    // other taxes become charges at once.
    for (N *Sub : UblRdAllA(TT, "TaxSubtotal")) {
      if (IsUblVatSubtotal(Sub)) {
        Subs << Sub;
        continue;
      }
      OtherTax = true;
      TeiAllowanceCharge *C = I.AddAllowanceCharge(true);
      C->Amount = UblRdD(Sub, "TaxAmount");
      const N *Scheme = UblRdA(UblRdA(Sub, "TaxCategory"), "TaxScheme");
      C->Reason = UblRdT(Scheme, "Name");
      // The reason falls back on the category id, so that the charge still says which tax it
      // stands for when the scheme has no name.
      if (C->Reason.isEmpty()) C->Reason = UblRdT(UblRdA(Sub, "TaxCategory"), "ID");
      // OIOUBL states the VAT treatment of the duty as the scheme's tax type.
      C->VatCategory = UblRdT(Scheme, "TaxTypeCode");
      // Summed across all TaxTotal elements, because the charge total is corrected once at the
      // end.
      OtherTaxes = KitAdd(OtherTaxes, C->Amount);
    }
    // A TaxTotal with nothing but other taxes says nothing about VAT and must not overwrite a tax
    // total already read.
    if (OtherTax && Subs.isEmpty()) continue;
    const QString Cur = Amount->Attr(QStringLiteral("currencyID"));
    // Recognises the second total in the accounting currency: it has no subtotals and bears the
    // tax currency. With EUR as invoice currency and SEK as tax currency a bare SEK total goes
    // here. If both codes are the same, the last condition keeps the total as the ordinary one.
    if (Subs.isEmpty() && !I.TaxCurrencyCode.isEmpty() && Cur == I.TaxCurrencyCode && Cur != I.CurrencyCode) {
      I.TaxTotalInTaxCurrency = DecimalOrEmpty(Amount->Text());
      continue;
    }
    // In a mixed TaxTotal the stated amount includes the other taxes, so VAT is summed from its
    // own rows. A total of 30.00 with 25.00 VAT and 5.00 duty gives a TaxTotal of 25.00; the 5.00
    // is already a charge.
    if (OtherTax) {
      TeiDecimal Vat = TeiDecimal::Zero();
      for (const N *Sub : Subs) Vat = KitAdd(Vat, UblRdD(Sub, "TaxAmount"));
      I.TaxTotal = Vat;
    } else {
      I.TaxTotal = DecimalOrEmpty(Amount->Text());
    }
    // Rows of several VAT totals add up in the breakdown, whereas TaxTotal keeps the value of the
    // last one.
    for (const N *Sub : Subs) {
      TeiVatBreakdown *V = I.AddVat();
      V->TaxableAmount = UblRdD(Sub, "TaxableAmount");
      V->TaxAmount = UblRdD(Sub, "TaxAmount");
      if (const N *Cat = UblRdA(Sub, "TaxCategory")) {
        V->Category = UblRdT(Cat, "ID");
        V->Rate = UblRdD(Cat, "Percent");
        V->ExemptionCode = UblRdT(Cat, "TaxExemptionReasonCode");
        V->ExemptionReason = UblRdT(Cat, "TaxExemptionReason");
      }
    }
  }
  if (const N *Sum = UblRdA(R, "LegalMonetaryTotal")) {
    I.LineTotal = UblRdD(Sum, "LineExtensionAmount");
    I.TaxExclusiveAmount = UblRdD(Sum, "TaxExclusiveAmount");
    I.TaxInclusiveAmount = UblRdD(Sum, "TaxInclusiveAmount");
    I.AllowanceTotal = UblRdD(Sum, "AllowanceTotalAmount");
    I.ChargeTotal = UblRdD(Sum, "ChargeTotalAmount");
    I.PrepaidAmount = UblRdD(Sum, "PrepaidAmount");
    I.RoundingAmount = UblRdD(Sum, "PayableRoundingAmount");
    I.PayableAmount = UblRdD(Sum, "PayableAmount");
  }
  // Has to follow the block above, which would overwrite the sum. A stated charge total of 2.00
  // and duties of 5.00 give 7.00, so that the total covers the charges created from the tax
  // subtotals.
  if (OtherTaxes.HasValue()) I.ChargeTotal = KitAdd(I.ChargeTotal, OtherTaxes);
  // Both line elements are looked for whatever the root is. Each top-level line is added before
  // its sub-lines are read, so sub-lines that are too deep follow it in the list, ahead of the
  // next line.
  for (const N *L : UblRdAllA(R, "InvoiceLine")) UblRdLine(L, *I.Lines().Add(), 1, I);
  for (const N *L : UblRdAllA(R, "CreditNoteLine")) UblRdLine(L, *I.Lines().Add(), 1, I);
  return Inv;
}

} // namespace kivEInvoice
