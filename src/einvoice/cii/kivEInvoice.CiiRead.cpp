// The CII D16B reader: every profile from MINIMUM to EXTENDED, taking what the model knows.
#include "einvoice/cii/kivEInvoice.Cii.h"
#include "einvoice/kivEInvoice.Ubl.h"
#include "einvoice/readers/kivEInvoice.ReaderKit.h"

#include <QHash>

namespace kivEInvoice {

namespace {

using N = TeiXmlNode;

// Lookups are nested without checks in between, so AParent may be null wherever an optional outer
// element is absent.
const N *CiiRdR(const N *AParent, const char *AName) { return N::Find(AParent, CiiNs::Ram, QLatin1String(AName)); }
QList<N *> CiiRdAll(const N *AParent, const char *AName) { return N::FindAll(AParent, CiiNs::Ram, QLatin1String(AName)); }
QString CiiRdT(const N *AParent, const char *AName) { return N::ChildText(AParent, CiiNs::Ram, QLatin1String(AName)); }
TeiDecimal CiiRdD(const N *AParent, const char *AName) { return DecimalOrEmpty(CiiRdT(AParent, AName)); }
// A missing element gives a default TeiId; otherwise the text is paired with its schemeID
// attribute.
TeiId CiiRdId(const N *AElement) {
  return AElement ? TeiId::Create(AElement->Text(), AElement->Attr(QStringLiteral("schemeID"))) : TeiId();
}

// Tries the three spellings a CII date can have and takes the first element found, even if its
// text turns out to be unreadable. The result 0 means "no date"; callers compare with 0 to decide
// whether a value is still unset. The format attribute is not consulted.
double CiiRdDate(const N *AContainer) {
  if (!AContainer) return 0;
  if (const N *D = N::Find(AContainer, CiiNs::Udt, QStringLiteral("DateTimeString"))) return IsoDateToDate(D->Text());
  if (const N *D = N::Find(AContainer, CiiNs::Udt, QStringLiteral("DateString"))) return IsoDateToDate(D->Text());
  if (const N *D = N::Find(AContainer, CiiNs::Qdt, QStringLiteral("DateTimeString"))) return IsoDateToDate(D->Text());
  return 0;
}

// Only the text "true", in upper or lower case, makes a charge; any other text makes an allowance.
bool CiiRdChargeIndicator(const N *AElement) {
  const N *I = CiiRdR(AElement, "ChargeIndicator");
  return N::ChildText(I, CiiNs::Udt, QStringLiteral("Indicator")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// A missing element leaves AAddress untouched, while a present one overwrites every field set
// here, also where the child is absent.
void CiiRdAddress(const N *AElement, TeiAddress &AAddress) {
  if (!AElement) return;
  AAddress.PostCode = CiiRdT(AElement, "PostcodeCode");
  AAddress.Line1 = CiiRdT(AElement, "LineOne");
  AAddress.Line2 = CiiRdT(AElement, "LineTwo");
  AAddress.Line3 = CiiRdT(AElement, "LineThree");
  AAddress.City = CiiRdT(AElement, "CityName");
  AAddress.CountryCode = CiiRdT(AElement, "CountryID");
  AAddress.Subdivision = CiiRdT(AElement, "CountrySubDivisionName");
}

// Serves all full parties, from the header agreement, delivery and settlement alike. A missing
// element leaves AParty as it was, so an optional party such as the payee keeps its initial state.
void CiiRdParty(const N *AElement, TeiParty &AParty) {
  if (!AElement) return;
  // ID and GlobalID entries end in one list, plain IDs first; duplicates are kept.
  for (const N *I : CiiRdAll(AElement, "ID")) AParty.Identifiers.push_back(CiiRdId(I));
  for (const N *I : CiiRdAll(AElement, "GlobalID")) AParty.Identifiers.push_back(CiiRdId(I));
  AParty.Name = CiiRdT(AElement, "Name");
  AParty.LegalInfo = CiiRdT(AElement, "Description");
  if (const N *Org = CiiRdR(AElement, "SpecifiedLegalOrganization")) {
    if (const N *Id = CiiRdR(Org, "ID")) AParty.LegalRegistration = CiiRdId(Id);
    AParty.TradingName = CiiRdT(Org, "TradingBusinessName");
  }
  if (const N *C = CiiRdR(AElement, "DefinedTradeContact")) {
    AParty.Contact.Name = CiiRdT(C, "PersonName");
    // The department stands in for the contact name only when no person is named.
    if (AParty.Contact.Name.isEmpty()) AParty.Contact.Name = CiiRdT(C, "DepartmentName");
    AParty.Contact.Phone = CiiRdT(CiiRdR(C, "TelephoneUniversalCommunication"), "CompleteNumber");
    AParty.Contact.Email = CiiRdT(CiiRdR(C, "EmailURIUniversalCommunication"), "URIID");
  }
  CiiRdAddress(CiiRdR(AElement, "PostalTradeAddress"), AParty.Address);
  if (const N *U = CiiRdR(CiiRdR(AElement, "URIUniversalCommunication"), "URIID")) AParty.ElectronicAddress = CiiRdId(U);
  // Scheme FC selects the tax registration number; every other scheme, or none, is taken as the
  // VAT id. If several registrations fall in the same group, the last one stays.
  for (const N *Reg : CiiRdAll(AElement, "SpecifiedTaxRegistration")) {
    const N *Id = CiiRdR(Reg, "ID");
    if (!Id) continue;
    if (Id->Attr(QStringLiteral("schemeID")) == QLatin1String("FC"))
      AParty.TaxRegistrationId = Id->Text();
    else
      AParty.VatId = Id->Text();
  }
}

// Appends one entry per call, so repeated references are not merged. Content, MIME code and file
// name are set only when a binary object is present; a reference with just a URI leaves them at
// their defaults.
void CiiRdDocument(const N *ADoc, TeiInvoice &AInvoice) {
  TeiDocumentReference *D = AInvoice.AddDocument();
  D->Id = CiiRdT(ADoc, "IssuerAssignedID");
  D->TypeCode = CiiRdT(ADoc, "TypeCode");
  D->ExternalUri = CiiRdT(ADoc, "URIID");
  D->Description = CiiRdT(ADoc, "Name");
  if (const N *B = CiiRdR(ADoc, "AttachmentBinaryObject")) {
    D->Content = TeiBinary::FromBase64(B->Text(), true);
    D->MimeCode = B->Attr(QStringLiteral("mimeCode"));
    D->FileName = B->Attr(QStringLiteral("filename"));
  }
}

// Returns the item's ParentLineID.
QString CiiRdLine(const N *AItem, TeiInvoiceLine &ALine) {
  const N *Doc = CiiRdR(AItem, "AssociatedDocumentLineDocument");
  ALine.Id = CiiRdT(Doc, "LineID");
  // The parent id is returned to CiiRdLines rather than stored in the line, because only that loop
  // knows the lines read so far.
  const QString Parent = CiiRdT(Doc, "ParentLineID");
  ALine.LineStatusCode = CiiRdT(Doc, "LineStatusReasonCode");
  ALine.Note = CiiRdT(CiiRdR(Doc, "IncludedNote"), "Content");

  const N *P = CiiRdR(AItem, "SpecifiedTradeProduct");
  if (const N *G = CiiRdR(P, "GlobalID")) ALine.StandardItemId = CiiRdId(G);
  ALine.SellerItemId = CiiRdT(P, "SellerAssignedID");
  ALine.BuyerItemId = CiiRdT(P, "BuyerAssignedID");
  ALine.ItemName = CiiRdT(P, "Name");
  ALine.ItemDescription = CiiRdT(P, "Description");
  // Each characteristic becomes a name and value pair in document order; repeated names are kept.
  for (const N *C : CiiRdAll(P, "ApplicableProductCharacteristic"))
    ALine.Attributes.push_back(TeiItemAttribute{CiiRdT(C, "Description"), CiiRdT(C, "Value")});
  // A classification without a ClassCode is dropped, since its list id and version would qualify
  // nothing.
  for (const N *C : CiiRdAll(P, "DesignatedProductClassification"))
    if (const N *Code = CiiRdR(C, "ClassCode"))
      ALine.Classifications.push_back(
          TeiId{Code->Text(), Code->Attr(QStringLiteral("listID")), Code->Attr(QStringLiteral("listVersionID"))});
  ALine.OriginCountry = CiiRdT(CiiRdR(P, "OriginTradeCountry"), "ID");

  const N *Agr = CiiRdR(AItem, "SpecifiedLineTradeAgreement");
  ALine.OrderLineReference = CiiRdT(CiiRdR(Agr, "BuyerOrderReferencedDocument"), "LineID");
  // Gross price is read before net price because both may carry a basis quantity for the same two
  // fields. With 1 on the gross and 100 on the net price, the line ends with 100; if only the
  // gross price has one, that value stays.
  if (const N *Gross = CiiRdR(Agr, "GrossPriceProductTradePrice")) {
    ALine.GrossPrice = CiiRdD(Gross, "ChargeAmount");
    if (const N *A = CiiRdR(CiiRdR(Gross, "AppliedTradeAllowanceCharge"), "ActualAmount")) ALine.PriceDiscount = DecimalOrEmpty(A->Text());
    if (const N *Q = CiiRdR(Gross, "BasisQuantity")) {
      ALine.PriceBaseQuantity = DecimalOrEmpty(Q->Text());
      ALine.PriceBaseUnitCode = Q->Attr(QStringLiteral("unitCode"));
    }
  }
  if (const N *Net = CiiRdR(Agr, "NetPriceProductTradePrice")) {
    ALine.NetPrice = CiiRdD(Net, "ChargeAmount");
    if (const N *Q = CiiRdR(Net, "BasisQuantity")) {
      ALine.PriceBaseQuantity = DecimalOrEmpty(Q->Text());
      ALine.PriceBaseUnitCode = Q->Attr(QStringLiteral("unitCode"));
    }
  }
  if (const N *Q = CiiRdR(CiiRdR(AItem, "SpecifiedLineTradeDelivery"), "BilledQuantity")) {
    ALine.Quantity = DecimalOrEmpty(Q->Text());
    ALine.UnitCode = Q->Attr(QStringLiteral("unitCode"));
  }

  const N *S = CiiRdR(AItem, "SpecifiedLineTradeSettlement");
  // The parent id must be returned here too, or a sub-line without settlement data would move to
  // the top level. VAT, period, allowances and net amount then keep their defaults.
  if (!S) return Parent;
  if (const N *T = CiiRdR(S, "ApplicableTradeTax")) {
    ALine.VatCategory = CiiRdT(T, "CategoryCode");
    ALine.VatRate = CiiRdD(T, "RateApplicablePercent");
  }
  if (const N *Per = CiiRdR(S, "BillingSpecifiedPeriod")) {
    ALine.PeriodStart = CiiRdDate(CiiRdR(Per, "StartDateTime"));
    ALine.PeriodEnd = CiiRdDate(CiiRdR(Per, "EndDateTime"));
  }
  // The amounts are taken as written; no amount is derived from base and percentage. Line entries
  // carry no VAT category, unlike the header ones in CiiRdSettlement.
  for (const N *AC : CiiRdAll(S, "SpecifiedTradeAllowanceCharge")) {
    TeiAllowanceCharge *A = ALine.AllowanceCharges.Add();
    A->IsCharge = CiiRdChargeIndicator(AC);
    A->Percentage = CiiRdD(AC, "CalculationPercent");
    A->BaseAmount = CiiRdD(AC, "BasisAmount");
    A->Amount = CiiRdD(AC, "ActualAmount");
    A->ReasonCode = CiiRdT(AC, "ReasonCode");
    A->Reason = CiiRdT(AC, "Reason");
  }
  ALine.NetAmount = CiiRdD(CiiRdR(S, "SpecifiedTradeSettlementLineMonetarySummation"), "LineTotalAmount");
  // Only references of type 130 are used on a line, and the last one wins; other types are
  // skipped.
  for (const N *Ref : CiiRdAll(S, "AdditionalReferencedDocument"))
    if (CiiRdT(Ref, "TypeCode") == QLatin1String("130"))
      ALine.ObjectId = TeiId::Create(CiiRdT(Ref, "IssuerAssignedID"), CiiRdT(Ref, "ReferenceTypeCode"));
  ALine.AccountingReference = CiiRdT(CiiRdR(S, "ReceivableSpecifiedTradeAccountingAccount"), "ID");
  return Parent;
}

// Line points at an object owned by the invoice's line list or by a parent's SubLines, so a slot
// must not outlive the invoice.
struct TCiiLineSlot {
  TeiInvoiceLine *Line;
  int Depth; // 1 for a top-level line
};

// Rebuilds the line tree from the flat item list in a single pass. A parent must come before its
// sub-lines: items 1, then 1.1 with parent 1, then 1.1.1 with parent 1.1 get depths 1, 2 and 3. An
// item that precedes its parent is placed at the top level and is not moved later.
void CiiRdLines(const N *ATransaction, TeiInvoice &AInvoice) {
  // Line id to the line read under it (not owning) and its depth, for the items that follow.
  QHash<QString, TCiiLineSlot> Known;
  for (const N *Item : N::FindAll(ATransaction, CiiNs::Ram, QStringLiteral("IncludedSupplyChainTradeLineItem"))) {
    auto Line = std::make_unique<TeiInvoiceLine>();
    const QString Parent = CiiRdLine(Item, *Line);
    TeiInvoiceLine *Placed = nullptr;
    int Depth = 1;
    // An empty parent id must skip the lookup: a line without an id is stored under the empty key,
    // and unrelated top-level items would otherwise be hung below it.
    const auto It = Parent.isEmpty() ? Known.constEnd() : Known.constFind(Parent);
    // A parent already at the depth limit takes no more sub-lines: the item becomes a top-level
    // line, as one whose parent is unknown, so a chain of items cannot build an unbounded tree.
    if (It != Known.constEnd() && It->Depth < MaxSubLineDepth) {
      // The parent is below the limit here, so the new depth is at most MaxSubLineDepth.
      Depth = It->Depth + 1;
      Placed = It->Line->SubLines.Add(std::move(Line));
    } else {
      Placed = AInvoice.Lines().Add(std::move(Line));
    }
    // Line has been moved from, so the id comes from Placed. Inserting after the lookup keeps an
    // item that names itself as parent from finding itself. When an id occurs twice, the later
    // line replaces the earlier one and receives the sub-lines that follow.
    Known.insert(Placed->Id, TCiiLineSlot{Placed, Depth});
  }
}

// Reads the header settlement into the invoice. The currency codes have to be set before the
// totals further down, which use them to tell the two tax totals apart.
void CiiRdSettlement(const N *S, TeiInvoice &I) {
  I.Payment.CreditorId = CiiRdT(S, "CreditorReferenceID");
  I.Payment.RemittanceInfo = CiiRdT(S, "PaymentReference");
  I.TaxCurrencyCode = CiiRdT(S, "TaxCurrencyCode");
  I.CurrencyCode = CiiRdT(S, "InvoiceCurrencyCode");
  CiiRdParty(CiiRdR(S, "InvoicerTradeParty"), I.Invoicer);
  CiiRdParty(CiiRdR(S, "InvoiceeTradeParty"), I.Invoicee);
  CiiRdParty(CiiRdR(S, "PayeeTradeParty"), I.Payee);

  // Several payment means fold into one Payment: each payee account is appended to
  // CreditTransfers, while single-valued fields such as the code take the value from the last
  // element that sets them. MeansText is replaced only by non-empty text.
  for (const N *M : CiiRdAll(S, "SpecifiedTradeSettlementPaymentMeans")) {
    I.Payment.MeansCode = CiiRdT(M, "TypeCode");
    const QString Info = CiiRdT(M, "Information");
    if (!Info.isEmpty()) I.Payment.MeansText = Info;
    if (const N *Card = CiiRdR(M, "ApplicableTradeSettlementFinancialCard")) {
      I.Payment.CardPan = CiiRdT(Card, "ID");
      I.Payment.CardHolder = CiiRdT(Card, "CardholderName");
    }
    if (const N *Debtor = CiiRdR(M, "PayerPartyDebtorFinancialAccount")) I.Payment.DebitedAccount = CiiRdT(Debtor, "IBANID");
    if (const N *Acc = CiiRdR(M, "PayeePartyCreditorFinancialAccount")) {
      TeiCreditTransfer T;
      T.AccountId = CiiRdT(Acc, "IBANID");
      // Accounts without an IBAN are kept under their proprietary id.
      if (T.AccountId.isEmpty()) T.AccountId = CiiRdT(Acc, "ProprietaryID");
      T.AccountName = CiiRdT(Acc, "AccountName");
      T.ServiceProviderId = CiiRdT(CiiRdR(M, "PayeeSpecifiedCreditorFinancialInstitution"), "BICID");
      I.Payment.CreditTransfers.push_back(T);
    }
  }

  for (const N *T : CiiRdAll(S, "ApplicableTradeTax")) {
    TeiVatBreakdown *V = I.AddVat();
    V->TaxAmount = CiiRdD(T, "CalculatedAmount");
    V->ExemptionReason = CiiRdT(T, "ExemptionReason");
    V->TaxableAmount = CiiRdD(T, "BasisAmount");
    V->Category = CiiRdT(T, "CategoryCode");
    V->ExemptionCode = CiiRdT(T, "ExemptionReasonCode");
    // The model has one tax point date for the whole invoice, so the first entry with a date
    // supplies it.
    if (I.TaxPointDate == 0) I.TaxPointDate = CiiRdDate(CiiRdR(T, "TaxPointDate"));
    // The code is translated before it is stored, so the comparisons below work on model codes,
    // not CII ones.
    V->DueDateCode = VatDateCodeFromCii(CiiRdT(T, "DueDateTypeCode"));
    // The first non-empty code becomes the invoice's. With entries coded 5 and 72 and no code set
    // before, the invoice gets 3; the loop below then clears the first entry and leaves 432 on the
    // second.
    if (I.VatPointDateCode.isEmpty()) I.VatPointDateCode = V->DueDateCode;
    V->Rate = CiiRdD(T, "RateApplicablePercent");
  }
  // Only codes that differ from the invoice's stay on the entries.
  for (const auto &V : I.VatBreakdown)
    if (V->DueDateCode == I.VatPointDateCode) V->DueDateCode.clear();

  if (const N *Per = CiiRdR(S, "BillingSpecifiedPeriod")) {
    I.PeriodStart = CiiRdDate(CiiRdR(Per, "StartDateTime"));
    I.PeriodEnd = CiiRdDate(CiiRdR(Per, "EndDateTime"));
  }
  for (const N *AC : CiiRdAll(S, "SpecifiedTradeAllowanceCharge")) {
    TeiAllowanceCharge *A = I.AddAllowanceCharge(CiiRdChargeIndicator(AC));
    A->Percentage = CiiRdD(AC, "CalculationPercent");
    A->BaseAmount = CiiRdD(AC, "BasisAmount");
    A->Amount = CiiRdD(AC, "ActualAmount");
    A->ReasonCode = CiiRdT(AC, "ReasonCode");
    A->Reason = CiiRdT(AC, "Reason");
    // Header allowances and charges carry their own VAT category and rate, as they belong to no
    // line.
    const N *Tax = CiiRdR(AC, "CategoryTradeTax");
    A->VatCategory = CiiRdT(Tax, "CategoryCode");
    A->VatRate = CiiRdD(Tax, "RateApplicablePercent");
  }
  // Logistics service charges are stored as ordinary invoice charges, with the description as
  // reason. They follow the regular entries in the list and cannot be told from them by type
  // afterwards.
  for (const N *SC : CiiRdAll(S, "SpecifiedLogisticsServiceCharge")) {
    TeiAllowanceCharge *A = I.AddAllowanceCharge(true);
    A->Amount = CiiRdD(SC, "AppliedAmount");
    A->Reason = CiiRdT(SC, "Description");
    const N *Tax = CiiRdR(SC, "AppliedTradeTax");
    A->VatCategory = CiiRdT(Tax, "CategoryCode");
    A->VatRate = CiiRdD(Tax, "RateApplicablePercent");
  }

  // First marks the leading terms element, which alone may fill the invoice-level text and due
  // date.
  bool First = true;
  for (const N *PT : CiiRdAll(S, "SpecifiedTradePaymentTerms")) {
    const N *Disc = CiiRdR(PT, "ApplicableTradePaymentDiscountTerms");
    // A leading element without discount goes only into the invoice-level fields. Every other
    // element becomes a PaymentTerms entry, so a single plain due date leaves that list untouched.
    if (First && !Disc) {
      I.PaymentTermsText = CiiRdT(PT, "Description");
      I.DueDate = CiiRdDate(CiiRdR(PT, "DueDateDateTime"));
      const QString Mandate = CiiRdT(PT, "DirectDebitMandateID");
      if (!Mandate.isEmpty()) I.Payment.MandateId = Mandate;
    } else {
      TeiPaymentTerm Term;
      Term.Description = CiiRdT(PT, "Description");
      Term.DueDate = CiiRdDate(CiiRdR(PT, "DueDateDateTime"));
      // A leading element with a discount is stored twice: as an entry with its discount and,
      // where still unset, as the invoice's text and due date. If "2% within 14 days" is followed
      // by plain terms, both become entries and the invoice text is that of the first.
      if (First) {
        if (I.PaymentTermsText.isEmpty()) I.PaymentTermsText = Term.Description;
        if (I.DueDate == 0) I.DueDate = Term.DueDate;
      }
      if (Disc) {
        bool Ok = false;
        // Only a whole number counts as days: "14" gives 14, while "14.5" or a missing measure
        // gives 0.
        const int Days = KitTrim(CiiRdT(Disc, "BasisPeriodMeasure")).toInt(&Ok);
        Term.DiscountDays = Ok ? Days : 0;
        Term.DiscountBase = CiiRdD(Disc, "BasisAmount");
        Term.DiscountPercent = CiiRdD(Disc, "CalculationPercent");
        Term.DiscountAmount = CiiRdD(Disc, "ActualDiscountAmount");
      }
      I.PaymentTerms.push_back(Term);
    }
    First = false;
  }

  // Totals are copied as stated in the document, never summed from the lines, allowances or VAT
  // entries read above.
  if (const N *Sum = CiiRdR(S, "SpecifiedTradeSettlementHeaderMonetarySummation")) {
    I.LineTotal = CiiRdD(Sum, "LineTotalAmount");
    I.ChargeTotal = CiiRdD(Sum, "ChargeTotalAmount");
    I.AllowanceTotal = CiiRdD(Sum, "AllowanceTotalAmount");
    I.TaxExclusiveAmount = CiiRdD(Sum, "TaxBasisTotalAmount");
    for (const N *T : CiiRdAll(Sum, "TaxTotalAmount")) {
      const QString Cur = T->Attr(QStringLiteral("currencyID"));
      // An amount counts as tax-currency total only if its currency is the tax currency and
      // differs from the invoice currency. For a USD invoice with tax currency EUR, the USD amount
      // goes to TaxTotal and the EUR one to TaxTotalInTaxCurrency. Without a currencyID, or when
      // both currencies are equal, it goes to TaxTotal.
      if (!I.TaxCurrencyCode.isEmpty() && Cur == I.TaxCurrencyCode && Cur != I.CurrencyCode)
        I.TaxTotalInTaxCurrency = DecimalOrEmpty(T->Text());
      else
        I.TaxTotal = DecimalOrEmpty(T->Text());
    }
    I.RoundingAmount = CiiRdD(Sum, "RoundingAmount");
    I.TaxInclusiveAmount = CiiRdD(Sum, "GrandTotalAmount");
    I.PrepaidAmount = CiiRdD(Sum, "TotalPrepaidAmount");
    I.PayableAmount = CiiRdD(Sum, "DuePayableAmount");
  }
  for (const N *Ref : CiiRdAll(S, "InvoiceReferencedDocument"))
    I.PrecedingInvoices.push_back(
        TeiPrecedingInvoice{CiiRdT(Ref, "IssuerAssignedID"), CiiRdDate(CiiRdR(Ref, "FormattedIssueDateTime"))});
  I.BuyerAccountingReference = CiiRdT(CiiRdR(S, "ReceivableSpecifiedTradeAccountingAccount"), "ID");
}

} // namespace

// Maps 5 to 3, 29 to 35 and 72 to 432, the codes the model uses; any other code, also an empty
// one, passes unchanged.
QString VatDateCodeFromCii(const QString &ACode) {
  if (ACode == QLatin1String("5")) return QStringLiteral("3");
  if (ACode == QLatin1String("29")) return QStringLiteral("35");
  if (ACode == QLatin1String("72")) return QStringLiteral("432");
  return ACode;
}

// Compares namespace and local name, so the prefix used in the document does not matter. A null
// document or one without a root gives false.
bool IsCiiDocument(const TeiXmlDocument *ADocument) {
  return ADocument && ADocument->Root() && ADocument->Root()->NamespaceURI() == CiiNs::Rsm &&
         ADocument->Root()->LocalName() == QLatin1String("CrossIndustryInvoice");
}

// The root check comes first, so a null or foreign document throws before an invoice is created.
// After that, absent sections leave their fields at the defaults from KitNewInvoice, and the
// caller owns the result.
std::unique_ptr<TeiInvoice> ReadCiiInvoice(const TeiXmlDocument *ADocument) {
  if (!IsCiiDocument(ADocument)) throw EeiXmlError(QStringLiteral("Kein CII-Rechnungsdokument (CrossIndustryInvoice)"));
  const N *Root = ADocument->Root();
  auto Inv = KitNewInvoice();
  TeiInvoice &I = *Inv;

  // The root's direct children are in the Rsm namespace, hence N::Find here; the Ram helpers would
  // not match them.
  const N *Ctx = N::Find(Root, CiiNs::Rsm, QStringLiteral("ExchangedDocumentContext"));
  I.BusinessProcess = CiiRdT(CiiRdR(Ctx, "BusinessProcessSpecifiedDocumentContextParameter"), "ID");
  I.Guideline = CiiRdT(CiiRdR(Ctx, "GuidelineSpecifiedDocumentContextParameter"), "ID");
  const N *Doc = N::Find(Root, CiiNs::Rsm, QStringLiteral("ExchangedDocument"));
  I.Id = CiiRdT(Doc, "ID");
  I.TypeCode = CiiRdT(Doc, "TypeCode");
  I.IssueDate = CiiRdDate(CiiRdR(Doc, "IssueDateTime"));
  for (const N *Note : CiiRdAll(Doc, "IncludedNote")) I.AddNote(CiiRdT(Note, "Content"), CiiRdT(Note, "SubjectCode"));

  const N *Tr = N::Find(Root, CiiNs::Rsm, QStringLiteral("SupplyChainTradeTransaction"));
  CiiRdLines(Tr, I);

  const N *Agr = CiiRdR(Tr, "ApplicableHeaderTradeAgreement");
  I.BuyerReference = CiiRdT(Agr, "BuyerReference");
  CiiRdParty(CiiRdR(Agr, "SellerTradeParty"), I.Seller);
  CiiRdParty(CiiRdR(Agr, "BuyerTradeParty"), I.Buyer);
  CiiRdParty(CiiRdR(Agr, "SellerTaxRepresentativeTradeParty"), I.TaxRepresentative);
  I.SalesOrderReference = CiiRdT(CiiRdR(Agr, "SellerOrderReferencedDocument"), "IssuerAssignedID");
  I.PurchaseOrderReference = CiiRdT(CiiRdR(Agr, "BuyerOrderReferencedDocument"), "IssuerAssignedID");
  I.ContractReference = CiiRdT(CiiRdR(Agr, "ContractReferencedDocument"), "IssuerAssignedID");
  // The type code decides the target: 50 is the tender or lot reference, 130 the invoiced object,
  // and everything else, including a missing code, an attached document. The first two hold one
  // value, so a later reference of the same type replaces an earlier one.
  for (const N *Ref : CiiRdAll(Agr, "AdditionalReferencedDocument")) {
    const QString Type = CiiRdT(Ref, "TypeCode");
    if (Type == QLatin1String("50"))
      I.TenderOrLotReference = CiiRdT(Ref, "IssuerAssignedID");
    else if (Type == QLatin1String("130"))
      I.InvoicedObject = TeiId::Create(CiiRdT(Ref, "IssuerAssignedID"), CiiRdT(Ref, "ReferenceTypeCode"));
    else
      CiiRdDocument(Ref, I);
  }
  if (const N *Proj = CiiRdR(Agr, "SpecifiedProcuringProject")) {
    I.ProjectReference = CiiRdT(Proj, "ID");
    I.ProjectName = CiiRdT(Proj, "Name");
  }

  if (const N *Del = CiiRdR(Tr, "ApplicableHeaderTradeDelivery")) {
    // The ship-to party is reduced to location id, name and address, so CiiRdParty is not used. A
    // plain ID is preferred to a GlobalID, and only the first of its kind is read.
    if (const N *ShipTo = CiiRdR(Del, "ShipToTradeParty")) {
      if (const N *Id = CiiRdR(ShipTo, "ID"))
        I.DeliverToLocation = CiiRdId(Id);
      else if (const N *G = CiiRdR(ShipTo, "GlobalID"))
        I.DeliverToLocation = CiiRdId(G);
      I.DeliverToName = CiiRdT(ShipTo, "Name");
      CiiRdAddress(CiiRdR(ShipTo, "PostalTradeAddress"), I.DeliverToAddress);
    }
    CiiRdParty(CiiRdR(Del, "ShipFromTradeParty"), I.ShipFrom);
    I.ActualDeliveryDate = CiiRdDate(CiiRdR(CiiRdR(Del, "ActualDeliverySupplyChainEvent"), "OccurrenceDateTime"));
    I.DespatchAdviceReference = CiiRdT(CiiRdR(Del, "DespatchAdviceReferencedDocument"), "IssuerAssignedID");
    I.ReceivingAdviceReference = CiiRdT(CiiRdR(Del, "ReceivingAdviceReferencedDocument"), "IssuerAssignedID");
  }

  // An invoice without a settlement section is still returned, with currency, totals and payment
  // data unset by this reader.
  if (const N *S = CiiRdR(Tr, "ApplicableHeaderTradeSettlement")) CiiRdSettlement(S, I);
  return Inv;
}

} // namespace kivEInvoice
