/*
 * Reads a Facturae invoice into the invoice model and holds the country table that the ebInterface
 * reader uses too. ReadFacturaeInvoice checks the root with IsFacturae, then walks one Invoice
 * element through small lookup helpers that accept missing parents, so absent branches simply give
 * empty values. Totals are taken as the document states them. The VAT breakdown has to be read
 * early, because document allowances and legal literals are both matched against it afterwards.
 */
#include "einvoice/readers/kivEInvoice.Facturae.h"

#include "einvoice/kivEInvoice.Ubl.h"
#include "einvoice/readers/kivEInvoice.ReaderKit.h"

#include <QHash>

#include <iterator>

namespace kivEInvoice {

namespace {

using N = TeiXmlNode;

// The one source for both CountryTable and the alpha-3 lookup, so the two cannot drift apart. The
// rows come from the included fragment.
const TeiCountryRow FacCountries[] = {
#include "einvoice/readers/kivEInvoice.Iso3166.inc"
};

// Facturae elements below the root are unqualified.
const N *FacE(const N *AParent, const char *AName) { return N::Find(AParent, QString(), QLatin1String(AName)); }
// The static lookups take a null parent and then find nothing. That is why calls can be nested
// through several levels without a check at each one.
QList<N *> FacAll(const N *AParent, const char *AName) { return N::FindAll(AParent, QString(), QLatin1String(AName)); }
QString FacT(const N *AParent, const char *AName) { return N::ChildText(AParent, QString(), QLatin1String(AName)); }
TeiDecimal FacD(const N *AParent, const char *AName) { return DecimalOrEmpty(FacT(AParent, AName)); }
// Used for the amounts of a line, where 3.14159 becomes 3.14; the invoice totals go through FacD
// and keep their decimals. An absent amount stays absent and does not turn into 0.00.
TeiDecimal FacD2(const N *AParent, const char *AName) {
  const TeiDecimal D = FacD(AParent, AName);
  return D.HasValue() ? D.Round(2) : D;
}
double FacDate(const N *AParent, const char *AName) { return IsoDateToDate(FacT(AParent, AName)); }

// The category is derived from the rate alone: 21 gives "S", while 0 or no rate gives "E". The
// test for an absent value comes first, so IsZero is asked only of a real one.
QString FacCategory(const TeiDecimal &ARate) {
  return ARate.IsEmpty() || ARate.IsZero() ? QStringLiteral("E") : QStringLiteral("S");
}

// Maps to the payment means codes EN 16931 uses. Three codes share 20, so the original cannot be
// recovered from the result. Unlisted codes and a missing one read as 58, the SEPA credit
// transfer.
QString FacMeans(const QString &ACode) {
  if (ACode == QLatin1String("01")) return QStringLiteral("10");
  if (ACode == QLatin1String("02")) return QStringLiteral("59");
  if (ACode == QLatin1String("11") || ACode == QLatin1String("16") || ACode == QLatin1String("17")) return QStringLiteral("20");
  if (ACode == QLatin1String("19")) return QStringLiteral("48");
  if (ACode == QLatin1String("14")) return QStringLiteral("97");
  return QStringLiteral("58");
}

// Hours, kilograms and litres are told apart; other codes, and a missing one, read as C62, the
// plain unit.
QString FacUnit(const QString &ACode) {
  if (ACode == QLatin1String("02")) return QStringLiteral("HUR");
  if (ACode == QLatin1String("03")) return QStringLiteral("KGM");
  if (ACode == QLatin1String("04")) return QStringLiteral("LTR");
  return QStringLiteral("C62");
}

// Takes the invoice as well as the party, because the administrative centres are stored in the
// invoice's extensions. A missing party changes neither.
void FacParty(const N *AParty, TeiParty &P, TeiInvoice &I) {
  if (!AParty) return;
  const QString TaxNumber = FacT(FacE(AParty, "TaxIdentification"), "TaxIdentificationNumber");
  const N *Entity = FacE(AParty, "LegalEntity");
  // Entity points to the company or else to the individual, and address and contact are then read
  // from it the same way. It may be null when neither stands; the lookups below then find nothing.
  if (Entity) {
    P.Name = FacT(Entity, "CorporateName");
    P.TradingName = FacT(Entity, "TradeName");
  } else {
    Entity = FacE(AParty, "Individual");
    // The trim removes the blank left at the end when there is no second surname.
    P.Name = KitTrim(FacT(Entity, "Name") + QLatin1Char(' ') + FacT(Entity, "FirstSurname") + QLatin1Char(' ') +
                     FacT(Entity, "SecondSurname"));
  }
  TeiAddress &A = P.Address;
  if (const N *Es = FacE(Entity, "AddressInSpain")) {
    A.Line1 = FacT(Es, "Address");
    A.PostCode = FacT(Es, "PostCode");
    A.City = FacT(Es, "Town");
    A.Subdivision = FacT(Es, "Province");
    A.CountryCode = QStringLiteral("ES");
  } else if (const N *Os = FacE(Entity, "OverseasAddress")) {
    A.Line1 = FacT(Os, "Address");
    const QString Town = FacT(Os, "PostCodeAndTown");
    A.City = Town;
    // Postcode and town share one field and are split at the first blank, but only if the text
    // starts with a digit. "75001 Paris" gives postcode 75001 and city Paris, while "New York"
    // stays whole as the city.
    const qsizetype Space = Town.indexOf(QLatin1Char(' '));
    if (Space >= 0 && !Town.isEmpty() && Town.at(0).isDigit()) {
      A.PostCode = Town.left(Space);
      A.City = Town.mid(Space + 1);
    }
    A.Subdivision = FacT(Os, "Province");
    // A province that merely repeats the town is dropped. This has to follow the split: "75001
    // Paris" equals the province "Paris" only once the postcode is gone.
    if (A.Subdivision == A.City) A.Subdivision.clear();
    A.CountryCode = CountryAlpha3ToAlpha2(FacT(Os, "CountryCode"));
  }
  const N *Contact = FacE(Entity, "ContactDetails");
  P.Contact.Phone = FacT(Contact, "Telephone");
  P.Contact.Email = FacT(Contact, "ElectronicMail");
  P.Contact.Name = FacT(Contact, "ContactPersons");
  // Depends on the country code set from the address above. A Spanish number written B12345678
  // becomes ESB12345678; one that already starts with ES, in either letter case, and foreign
  // numbers stay as written.
  P.VatId = A.CountryCode == QLatin1String("ES") && !TaxNumber.startsWith(QLatin1String("ES"), Qt::CaseInsensitive)
                ? QStringLiteral("ES") + TaxNumber
                : TaxNumber;
  for (const N *C : FacAll(FacE(AParty, "AdministrativeCentres"), "AdministrativeCentre")) {
    const QString Role = FacT(C, "RoleTypeCode");
    // Three roles have a key in the extensions; for other roles the key is null and the centre is
    // skipped.
    const char *Key = Role == QLatin1String("01")   ? "ES.OficinaContable"
                      : Role == QLatin1String("02") ? "ES.OrganoGestor"
                      : Role == QLatin1String("03") ? "ES.UnidadTramitadora"
                                                    : nullptr;
    if (Key) I.Extensions.insert(QLatin1String(Key), FacT(C, "CentreCode"));
  }
}

void FacLine(const N *ALine, int APosition, TeiInvoiceLine &L) {
  L.Id = FacT(ALine, "SequenceNumber");
  // The caller counts from 1, so the second line without a sequence number gets the id "2".
  if (L.Id.isEmpty()) L.Id = QString::number(APosition);
  L.OrderLineReference = FacT(ALine, "ReceiverTransactionReference");
  const QString Desc = FacT(ALine, "ItemDescription");
  // The first line of the text is the item name and the rest the description, later line breaks
  // included. Text without a line break is the name alone.
  const qsizetype Lf = Desc.indexOf(QLatin1Char('\n'));
  if (Lf >= 0) {
    L.ItemName = Desc.left(Lf);
    L.ItemDescription = Desc.mid(Lf + 1);
  } else {
    L.ItemName = Desc;
  }
  L.Quantity = FacD(ALine, "Quantity");
  L.UnitCode = FacUnit(FacT(ALine, "UnitOfMeasure"));
  L.NetPrice = FacD(ALine, "UnitPriceWithoutTax");
  for (const N *D : FacAll(FacE(ALine, "DiscountsAndRebates"), "Discount")) {
    TeiAllowanceCharge *A = L.AllowanceCharges.Add();
    A->Reason = FacT(D, "DiscountReason");
    A->Percentage = FacD(D, "DiscountRate");
    A->Amount = FacD2(D, "DiscountAmount");
  }
  for (const N *C : FacAll(FacE(ALine, "Charges"), "Charge")) {
    // Only charges set IsCharge; the discounts above rely on the value a new entry starts with.
    TeiAllowanceCharge *A = L.AllowanceCharges.Add();
    A->IsCharge = true;
    A->Reason = FacT(C, "ChargeReason");
    A->Percentage = FacD(C, "ChargeRate");
    A->Amount = FacD2(C, "ChargeAmount");
  }
  // GrossAmount in Facturae is the line amount after discounts and charges but before tax, which
  // is the net amount of the model.
  L.NetAmount = FacD2(ALine, "GrossAmount");
  // One output tax is read for the line. Without any, the rate is absent and FacCategory makes the
  // line exempt.
  L.VatRate = FacD(FacE(FacE(ALine, "TaxesOutputs"), "Tax"), "TaxRate");
  L.VatCategory = FacCategory(L.VatRate);
  const N *Period = FacE(ALine, "LineItemPeriod");
  L.PeriodStart = FacDate(Period, "StartDate");
  L.PeriodEnd = FacDate(Period, "EndDate");
  L.Note = FacT(ALine, "AdditionalLineItemInformation");
  L.SellerItemId = FacT(ALine, "ArticleCode");
}

} // namespace

// Returns a pointer to the static table, valid for the whole run and not to be freed. ACount
// receives the number of rows, the bound for the caller's loop.
const TeiCountryRow *CountryTable(int &ACount) {
  ACount = static_cast<int>(std::size(FacCountries));
  return FacCountries;
}

QString CountryAlpha3ToAlpha2(const QString &AAlpha3) {
  // Built once on first use. The contains test lets the first row win if an alpha-3 code occurs
  // twice, as insert alone would keep the last.
  static const QHash<QString, QString> Index = [] {
    QHash<QString, QString> H;
    for (const TeiCountryRow &R : FacCountries)
      if (!H.contains(QLatin1String(R.Alpha3))) H.insert(QLatin1String(R.Alpha3), QLatin1String(R.Alpha2));
    return H;
  }();
  // The input is upper-cased, so "deu" and "DEU" give the same result; an unknown or empty code
  // gives an empty string.
  return Index.value(AAlpha3.toUpper());
}

// Null document and missing root give false, so the reader may use Root() after this check. The
// namespace is compared by its start, without regard to letter case.
bool IsFacturae(const TeiXmlDocument *ADocument) {
  if (!ADocument || !ADocument->Root()) return false;
  const N *R = ADocument->Root();
  return R->LocalName() == QLatin1String("Facturae") && R->NamespaceURI().startsWith(NsBase::Facturae, Qt::CaseInsensitive);
}

std::unique_ptr<TeiInvoice> ReadFacturaeInvoice(const TeiXmlDocument *ADocument) {
  if (!IsFacturae(ADocument)) throw EeiXmlError(QStringLiteral("Keine Facturae-Datei"));
  const N *Root = ADocument->Root();
  auto Inv = KitNewInvoice();
  TeiInvoice &I = *Inv;
  const N *Invoice = FacE(FacE(Root, "Invoices"), "Invoice");
  const N *Header = FacE(Invoice, "InvoiceHeader");
  const N *Issue = FacE(Invoice, "InvoiceIssueData");
  const N *Totals = FacE(Invoice, "InvoiceTotals");

  I.Guideline = QStringLiteral("facturae:3.2.2");
  // A first value from the batch header; the currency in the invoice's own issue data replaces it
  // below when present.
  I.CurrencyCode = FacT(FacE(FacE(Root, "FileHeader"), "Batch"), "InvoiceCurrencyCode");
  const N *Parties = FacE(Root, "Parties");
  FacParty(FacE(Parties, "SellerParty"), I.Seller, I);
  FacParty(FacE(Parties, "BuyerParty"), I.Buyer, I);

  // Series and number are joined without a separator: "A" and "17" give "A17". The corrected
  // invoice below is joined the same way, so the reference matches the id that invoice was read
  // with.
  I.Id = FacT(Header, "InvoiceSeriesCode") + FacT(Header, "InvoiceNumber");
  // Class OR, a corrective invoice, reads as credit note 381; other classes read as 380. The
  // reference to the corrected invoice is added only if its number is given.
  if (FacT(Header, "InvoiceClass") == QLatin1String("OR")) {
    I.TypeCode = QStringLiteral("381");
    const N *Corr = FacE(Header, "Corrective");
    if (!FacT(Corr, "InvoiceNumber").isEmpty())
      I.PrecedingInvoices.push_back(TeiPrecedingInvoice{FacT(Corr, "InvoiceSeriesCode") + FacT(Corr, "InvoiceNumber"),
                                                        FacDate(Corr, "InvoiceIssueDate")});
  } else {
    I.TypeCode = QStringLiteral("380");
  }

  I.IssueDate = FacDate(Issue, "IssueDate");
  I.ActualDeliveryDate = FacDate(Issue, "OperationDate");
  const N *Period = FacE(Issue, "InvoicingPeriod");
  I.PeriodStart = FacDate(Period, "StartDate");
  I.PeriodEnd = FacDate(Period, "EndDate");
  const QString Currency = FacT(Issue, "InvoiceCurrencyCode");
  if (!Currency.isEmpty()) I.CurrencyCode = Currency;
  const QString TaxCurrency = FacT(Issue, "TaxCurrencyCode");
  // Set only when it differs from the invoice currency, so the comparison has to wait until
  // CurrencyCode has its final value.
  if (!TaxCurrency.isEmpty() && TaxCurrency != I.CurrencyCode) I.TaxCurrencyCode = TaxCurrency;
  for (const QString &Piece : FacT(Issue, "InvoiceDescription").split(QLatin1Char('\n')))
    if (!Piece.isEmpty()) I.AddNote(Piece, QString());
  I.PurchaseOrderReference = FacT(Issue, "ReceiverTransactionReference");
  I.ProjectReference = FacT(Issue, "FileReference");
  I.ContractReference = FacT(Issue, "ReceiverContractReference");

  // Filled before the allowances and the legal literals, which both look into this list.
  for (const N *T : FacAll(FacE(Invoice, "TaxesOutputs"), "Tax")) {
    TeiVatBreakdown *V = I.AddVat();
    V->Rate = FacD(T, "TaxRate");
    V->TaxableAmount = FacD(FacE(T, "TaxableBase"), "TotalAmount");
    V->TaxAmount = FacD(FacE(T, "TaxAmount"), "TotalAmount");
    V->Category = FacCategory(V->Rate);
  }

  I.LineTotal = FacD(Totals, "TotalGrossAmount");
  for (const N *D : FacAll(FacE(Totals, "GeneralDiscounts"), "Discount")) {
    TeiAllowanceCharge *A = I.AddAllowanceCharge(false);
    A->Reason = FacT(D, "DiscountReason");
    A->Percentage = FacD(D, "DiscountRate");
    A->Amount = FacD(D, "DiscountAmount");
  }
  for (const N *C : FacAll(FacE(Totals, "GeneralSurcharges"), "Charge")) {
    TeiAllowanceCharge *A = I.AddAllowanceCharge(true);
    A->Reason = FacT(C, "ChargeReason");
    A->Percentage = FacD(C, "ChargeRate");
    A->Amount = FacD(C, "ChargeAmount");
  }
  // The two sums are taken from the document, not added up from the entries just read, so they can
  // be absent even when entries exist.
  I.AllowanceTotal = FacD(Totals, "TotalGeneralDiscounts");
  I.ChargeTotal = FacD(Totals, "TotalGeneralSurcharges");
  I.TaxExclusiveAmount = FacD(Totals, "TotalGrossAmountBeforeTaxes");
  I.TaxTotal = FacD(Totals, "TotalTaxOutputs");
  I.TaxInclusiveAmount = FacD(Totals, "InvoiceTotal");
  I.PrepaidAmount = FacD(Totals, "TotalPaymentsOnAccount");
  I.PayableAmount = FacD(Totals, "TotalExecutableAmount");
  // No VAT is read from the document discounts and surcharges themselves; they take category and
  // rate of the first breakdown entry. With entries of 21 % and 10 %, each gets "S" and 21.
  // Without a breakdown they are left as they are.
  if (!I.VatBreakdown.IsEmpty()) {
    for (const auto &A : I.AllowanceCharges) {
      A->VatCategory = I.VatBreakdown[0]->Category;
      A->VatRate = I.VatBreakdown[0]->Rate;
    }
  }

  int Position = 0;
  for (const N *L : FacAll(FacE(Invoice, "Items"), "InvoiceLine")) {
    TeiInvoiceLine *Line = I.Lines().Add();
    FacLine(L, ++Position, *Line);
  }

  // One installment supplies the due date, the means of payment and the accounts of the whole
  // invoice.
  if (const N *Inst = FacE(FacE(Invoice, "PaymentDetails"), "Installment")) {
    I.DueDate = FacDate(Inst, "InstallmentDueDate");
    I.Payment.MeansCode = FacMeans(FacT(Inst, "PaymentMeans"));
    if (const N *Acc = FacE(Inst, "AccountToBeCredited")) {
      QString Id = FacT(Acc, "IBAN");
      // The IBAN is preferred, with the plain account number as fallback.
      if (Id.isEmpty()) Id = FacT(Acc, "AccountNumber");
      I.Payment.CreditTransfers.push_back(TeiCreditTransfer{Id, QString(), FacT(Acc, "BIC")});
    }
    I.Payment.RemittanceInfo = FacT(Inst, "PaymentReconciliationReference");
    I.Payment.DebitedAccount = FacT(FacE(Inst, "AccountToBeDebited"), "IBAN");
  }

  // Each legal literal explains the next summary that is not standard rated; the rest are notes.
  qsizetype NextVat = 0;
  for (const N *Ref : FacAll(FacE(Invoice, "LegalLiterals"), "LegalReference")) {
    while (NextVat < I.VatBreakdown.Count() && I.VatBreakdown[NextVat]->Category == QLatin1String("S")) ++NextVat;
    // NextVat only moves forward, so no entry gets two literals. With categories S, E, E and three
    // literals, the first explains the second entry, the second the third, and the last becomes a
    // note.
    if (NextVat < I.VatBreakdown.Count())
      I.VatBreakdown[NextVat++]->ExemptionReason = Ref->Text();
    else
      I.AddNote(Ref->Text(), QString());
  }

  if (const N *Extra = FacE(Invoice, "AdditionalData")) {
    const QString Related = FacT(Extra, "RelatedInvoice");
    // Used only when the corrective data gave no preceding invoice. The field holds a number
    // without a date, hence the 0.
    if (!Related.isEmpty() && I.PrecedingInvoices.empty()) I.PrecedingInvoices.push_back(TeiPrecedingInvoice{Related, 0});
    for (const N *A : FacAll(FacE(Extra, "RelatedDocuments"), "Attachment")) {
      TeiDocumentReference *D = I.AddDocument();
      D->Description = FacT(A, "AttachmentDescription");
      // The description doubles as the id, as no separate identifier is read for an attachment.
      D->Id = D->Description;
      const QString Format = FacT(A, "AttachmentFormat");
      // The file name is built from the format, so "xml" gives "anhang.xml". Only the exact
      // lower-case "pdf" gets its own MIME type; other formats are marked as plain binary data.
      D->FileName = QStringLiteral("anhang.") + Format;
      D->MimeCode = Format == QLatin1String("pdf") ? QStringLiteral("application/pdf") : QStringLiteral("application/octet-stream");
      D->Content = TeiBinary::FromBase64(FacT(A, "AttachmentData"), false);
    }
  }
  // Comes last, when lines, allowances and the VAT breakdown have their categories and rates.
  KitVatCategoryRules(*Inv);
  return Inv;
}

} // namespace kivEInvoice
