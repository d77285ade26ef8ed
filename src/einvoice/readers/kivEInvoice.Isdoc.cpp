/*
 * Turns a parsed ISDOC tree into a TeiInvoice. ReadIsdocInvoice first lets IsIsdoc reject other
 * roots, then looks up elements in the root's own namespace and fills header, parties, lines, tax
 * subtotals, totals and payment. Each InvoiceLine becomes either a real line or a document-level
 * allowance or charge, so the line, allowance and charge totals can only be summed once that loop
 * has finished. The remaining totals are copied as stated. KitVatCategoryRules comes last because
 * it corrects the finished lines and VAT entries.
 */
#include "einvoice/readers/kivEInvoice.Isdoc.h"

#include "einvoice/kivEInvoice.Ubl.h"
#include "einvoice/readers/kivEInvoice.ReaderKit.h"

namespace kivEInvoice {

const QString IsdocAllowanceMarker = QStringLiteral("kivEInvoice:AllowanceCharge");

namespace {

using N = TeiXmlNode;

using TIsdReader = TKitNsReader;

void IsdAddress(const TIsdReader &R, const N *AAddress, TeiAddress &A) {
  if (!AAddress) return;
  // KitTrim removes the joining space when street or number is empty, so "Dlouha" without a number
  // stays "Dlouha".
  A.Line1 = KitTrim(R.T(AAddress, "StreetName") + QLatin1Char(' ') + R.T(AAddress, "BuildingNumber"));
  A.City = R.T(AAddress, "CityName");
  A.PostCode = R.T(AAddress, "PostalZone");
  A.CountryCode = R.T(R.E(AAddress, "Country"), "IdentificationCode");
}

QString IsdCategory(const TIsdReader &R, const N *ACategory) {
  const TeiDecimal Pct = R.D(ACategory, "Percent");
  // A positive percent settles the category as S, for example 21. A percent of 0 or none falls
  // through to VATApplicable: the text "false" gives E, anything else gives Z.
  if (Pct.HasValue() && Pct > TeiDecimal::Zero()) return QStringLiteral("S");
  return R.T(ACategory, "VATApplicable") == QLatin1String("false") ? QStringLiteral("E") : QStringLiteral("Z");
}

void IsdParty(const TIsdReader &R, const N *AOuter, TeiParty &P) {
  const N *Party = R.E(AOuter, "Party");
  if (!Party) return;
  const QString Id = R.T(R.E(Party, "PartyIdentification"), "ID");
  if (!Id.isEmpty()) P.LegalRegistration = TeiId::Create(Id, QString());
  P.Name = R.T(R.E(Party, "PartyName"), "Name");
  IsdAddress(R, R.E(Party, "PostalAddress"), P.Address);
  for (const N *S : R.All(Party, "PartyTaxScheme"))
    if (R.T(S, "TaxScheme") == QLatin1String("VAT")) P.VatId = R.T(S, "CompanyID");
  if (const N *C = R.E(Party, "Contact")) {
    P.Contact.Name = R.T(C, "Name");
    P.Contact.Phone = R.T(C, "Telephone");
    P.Contact.Email = R.T(C, "ElectronicMail");
  }
}

QString IsdTypeCode(const QString &AType) {
  if (AType == QLatin1String("2")) return QStringLiteral("381");
  if (AType == QLatin1String("3")) return QStringLiteral("383");
  if (AType == QLatin1String("4") || AType == QLatin1String("5")) return QStringLiteral("386");
  return QStringLiteral("380");
}

// Codes outside the two mappings and the Same list, an empty one included, end as ZZZ, so the
// result is never empty.
QString IsdMeans(const QString &ACode) {
  if (ACode == QLatin1String("42")) return QStringLiteral("58");
  if (ACode == QLatin1String("49")) return QStringLiteral("59");
  static const char *const Same[] = {"10", "20", "31", "48", "97"};
  for (const char *S : Same)
    if (ACode == QLatin1String(S)) return ACode;
  return QStringLiteral("ZZZ");
}

} // namespace

bool IsIsdoc(const TeiXmlDocument *ADocument) {
  if (!ADocument || !ADocument->Root()) return false;
  const N *R = ADocument->Root();
  // Matching only the start of the namespace lets any suffix after the base through; the reader
  // then uses the root's full URI for its lookups.
  return R->LocalName() == QLatin1String("Invoice") && R->NamespaceURI().startsWith(NsBase::Isdoc, Qt::CaseInsensitive);
}

std::unique_ptr<TeiInvoice> ReadIsdocInvoice(const TeiXmlDocument *ADocument) {
  if (!IsIsdoc(ADocument)) throw EeiXmlError(QStringLiteral("Keine ISDOC-Datei"));
  const N *Root = ADocument->Root();
  const TIsdReader R{Root->NamespaceURI()};
  auto Inv = KitNewInvoice();
  TeiInvoice &I = *Inv;

  I.Guideline = QStringLiteral("isdoc:") + Root->Attr(QStringLiteral("version"));
  I.TypeCode = IsdTypeCode(R.T(Root, "DocumentType"));
  I.Id = R.T(Root, "ID");
  I.Extensions.insert(QStringLiteral("CZ.UUID"), R.T(Root, "UUID"));
  I.IssueDate = R.Date(Root, "IssueDate");
  I.TaxPointDate = R.Date(Root, "TaxPointDate");
  // The tax point date is kept only where it differs from the issue date; an equal one goes back
  // to 0.
  if (I.TaxPointDate == I.IssueDate) I.TaxPointDate = 0;
  for (const QString &Piece : R.T(Root, "Note").split(QLatin1Char('\n')))
    if (!Piece.isEmpty()) I.AddNote(Piece, QString());
  I.CurrencyCode = R.T(Root, "LocalCurrencyCode");
  const QString Foreign = R.T(Root, "ForeignCurrencyCode");
  if (!Foreign.isEmpty()) I.CurrencyCode = Foreign;
  IsdParty(R, R.E(Root, "AccountingSupplierParty"), I.Seller);
  IsdParty(R, R.E(Root, "AccountingCustomerParty"), I.Buyer);

  if (const N *Order = R.E(R.E(Root, "OrderReferences"), "OrderReference")) {
    I.PurchaseOrderReference = R.T(Order, "ExternalOrderID");
    // With an empty ExternalOrderID the sales number lands in both fields: "" and "S7" give S7
    // twice. Equal numbers fill only the purchase order reference. The comparison must come before
    // the fallback, which would otherwise make the two equal.
    const QString Sales = R.T(Order, "SalesOrderID");
    if (Sales != I.PurchaseOrderReference) I.SalesOrderReference = Sales;
    if (I.PurchaseOrderReference.isEmpty()) I.PurchaseOrderReference = Sales;
  }
  I.DespatchAdviceReference = R.T(R.E(R.E(Root, "DeliveryNoteReferences"), "DeliveryNoteReference"), "ID");
  for (const N *O : R.All(R.E(Root, "OriginalDocumentReferences"), "OriginalDocumentReference"))
    I.PrecedingInvoices.push_back(TeiPrecedingInvoice{R.T(O, "ID"), R.Date(O, "IssueDate")});
  I.ContractReference = R.T(R.E(R.E(Root, "ContractReferences"), "ContractReference"), "ID");
  if (const N *Party = R.E(R.E(Root, "Delivery"), "Party")) {
    I.DeliverToName = R.T(R.E(Party, "PartyName"), "Name");
    IsdAddress(R, R.E(Party, "PostalAddress"), I.DeliverToAddress);
  }

  for (const N *Line : R.All(R.E(Root, "InvoiceLines"), "InvoiceLine")) {
    const QString Note = R.T(Line, "Note");
    const N *Cat = R.E(Line, "ClassifiedTaxCategory");
    const QString Desc = R.T(R.E(Line, "Item"), "Description");
    if (Note.startsWith(IsdocAllowanceMarker)) {
      // A document-level allowance or charge written as a line.
      const TeiDecimal Amount = R.D(Line, "LineExtensionAmount");
      // The sign picks the kind and the stored amount loses it: -10.00 becomes an allowance of
      // 10.00, 10.00 a charge of 10.00. Zero or a missing amount counts as an allowance.
      const bool Charge = Amount.HasValue() && Amount > TeiDecimal::Zero();
      TeiAllowanceCharge *A = I.AddAllowanceCharge(Charge);
      A->Amount = Amount.HasValue() ? Amount.Abs() : Amount;
      A->Reason = Desc;
      // The marker has 27 characters, so a note made of the marker, a space and "95" has 30, and
      // the text from position 28 on is "95". A note that ends at the separator sets no reason
      // code.
      if (Note.size() > IsdocAllowanceMarker.size() + 1) A->ReasonCode = Note.mid(IsdocAllowanceMarker.size() + 1);
      A->VatRate = R.D(Cat, "Percent");
      A->VatCategory = IsdCategory(R, Cat);
      // Skipping the rest keeps this entry out of Lines, so LineTotal below does not count it as
      // well.
      continue;
    }
    TeiInvoiceLine *L = I.Lines().Add();
    L->Id = R.T(Line, "ID");
    L->OrderLineReference = R.T(R.E(Line, "OrderReference"), "LineID");
    if (const N *Q = R.E(Line, "InvoicedQuantity")) {
      L->Quantity = DecimalOrEmpty(Q->Text());
      L->UnitCode = Q->Attr(QStringLiteral("unitCode"));
    } else {
      L->Quantity = TeiDecimal::Create(1, 0);
    }
    if (L->UnitCode.isEmpty()) L->UnitCode = QStringLiteral("C62");
    L->NetAmount = R.D(Line, "LineExtensionAmount");
    L->NetPrice = R.D(Line, "UnitPrice");
    L->VatRate = R.D(Cat, "Percent");
    L->VatCategory = IsdCategory(R, Cat);
    L->Note = Note;
    // Only the first line feed splits the text: the part before it is the name, and later line
    // feeds stay in the description.
    const qsizetype Lf = Desc.indexOf(QLatin1Char('\n'));
    L->ItemName = Lf >= 0 ? Desc.left(Lf) : Desc;
    if (Lf >= 0) L->ItemDescription = Desc.mid(Lf + 1);
    const N *Item = R.E(Line, "Item");
    const QString Gtin = R.T(R.E(Item, "CatalogueItemIdentification"), "ID");
    if (!Gtin.isEmpty()) L->StandardItemId = TeiId::Create(Gtin, QStringLiteral("0160"));
    L->SellerItemId = R.T(R.E(Item, "SellersItemIdentification"), "ID");
    L->BuyerItemId = R.T(R.E(Item, "BuyersItemIdentification"), "ID");
  }

  const N *TaxTotal = R.E(Root, "TaxTotal");
  for (const N *S : R.All(TaxTotal, "TaxSubTotal")) {
    TeiVatBreakdown *V = I.AddVat();
    V->TaxableAmount = R.D(S, "TaxableAmount");
    V->TaxAmount = R.D(S, "TaxAmount");
    const N *Cat = R.E(S, "TaxCategory");
    V->Rate = R.D(Cat, "Percent");
    V->Category = IsdCategory(R, Cat);
    // KitVatCategoryRules removes this text again from Z entries, so in the result it remains on
    // E.
    if (V->Category != QLatin1String("S")) V->ExemptionReason = QStringLiteral("ISDOC: ohne Steuer");
  }
  I.TaxTotal = R.D(TaxTotal, "TaxAmount");
  const N *Money = R.E(Root, "LegalMonetaryTotal");
  I.TaxExclusiveAmount = R.D(Money, "TaxExclusiveAmount");
  I.TaxInclusiveAmount = R.D(Money, "TaxInclusiveAmount");
  I.RoundingAmount = R.D(Money, "PayableRoundingAmount");
  I.PrepaidAmount = R.D(Money, "PaidDepositsAmount");
  // A deposit of zero is stored as absent rather than as 0.
  if (I.PrepaidAmount.HasValue() && I.PrepaidAmount.IsZero()) I.PrepaidAmount = TeiDecimal();
  I.PayableAmount = R.D(Money, "PayableAmount");

  // Starting at zero makes LineTotal 0 for an invoice without lines. Marker lines are not in it;
  // they feed the two totals below.
  TeiDecimal Lines = TeiDecimal::Zero();
  for (const auto &L : I.Lines()) Lines = KitAdd(Lines, L->NetAmount);
  I.LineTotal = Lines;
  for (const auto &A : I.AllowanceCharges) {
    if (A->IsCharge)
      I.ChargeTotal = KitAdd(I.ChargeTotal, A->Amount);
    else
      I.AllowanceTotal = KitAdd(I.AllowanceTotal, A->Amount);
  }

  if (const N *Pay = R.E(R.E(Root, "PaymentMeans"), "Payment")) {
    I.Payment.MeansCode = IsdMeans(R.T(Pay, "PaymentMeansCode"));
    const N *Details = R.E(Pay, "Details");
    // Details without a due date is the cash form and adds nothing.
    if (R.E(Details, "PaymentDueDate")) {
      I.DueDate = R.Date(Details, "PaymentDueDate");
      QString Account = R.T(Details, "IBAN");
      // ID stands in as the account only when IBAN is empty.
      if (Account.isEmpty()) Account = R.T(Details, "ID");
      I.Payment.CreditTransfers.push_back(TeiCreditTransfer{Account, R.T(Details, "Name"), R.T(Details, "BIC")});
      I.Payment.RemittanceInfo = R.T(Details, "VariableSymbol");
    }
  }
  KitVatCategoryRules(*Inv);
  return Inv;
}

} // namespace kivEInvoice
