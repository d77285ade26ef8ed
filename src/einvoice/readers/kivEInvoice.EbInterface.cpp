/*
 * Turns the element tree of an ebInterface invoice into the invoice model. ReadEbInterfaceInvoice
 * first lets IsEbInterface check the root, then binds one reader to the root's namespace and
 * passes it to the helpers for parties, lines, allowances and VAT. Newer elements are tried first
 * and the older forms serve as fallback, so one path reads several versions. The sums at the end
 * are built from the lines, allowances and VAT entries already in the model, so those have to be
 * complete by then.
 */
#include "einvoice/readers/kivEInvoice.EbInterface.h"

#include "einvoice/kivEInvoice.Ubl.h"
#include "einvoice/readers/kivEInvoice.Facturae.h"
#include "einvoice/readers/kivEInvoice.ReaderKit.h"

#include <QHash>

namespace kivEInvoice {

namespace {

using N = TeiXmlNode;

using TEbiReader = TKitNsReader;

// Versions 4.1 to 4.3 declare their attributes qualified, and writers of 3.0 and 3.0.2 qualify
// them as well; an attribute is read unqualified first, else in the root's namespace.
QString EbiAttr(const TEbiReader &R, const N *ANode, const char *AName) {
  // A null element reads as an empty string. Presence decides, not content: an unqualified
  // attribute that is there but empty still wins over the qualified one.
  if (!ANode) return QString();
  const QString Name = QLatin1String(AName);
  return ANode->HasAttr(Name) ? ANode->Attr(Name) : ANode->Attr(R.Ns, Name);
}

// The match is exact, letter case included. A missing or unknown document type falls through to
// 380, the commercial invoice, so the model has a type code in every case.
QString EbiTypeCode(const QString &AType) {
  if (AType == QLatin1String("CreditMemo") || AType == QLatin1String("SubsequentCredit")) return QStringLiteral("381");
  if (AType == QLatin1String("InvoiceForAdvancePayment")) return QStringLiteral("386");
  if (AType == QLatin1String("SelfBilling")) return QStringLiteral("389");
  if (AType == QLatin1String("FinalSettlement")) return QStringLiteral("877");
  if (AType == QLatin1String("InvoiceForPartialDelivery")) return QStringLiteral("326");
  if (AType == QLatin1String("SubsequentDebit")) return QStringLiteral("383");
  return QStringLiteral("380");
}

// Versions 3.0 and 4.0 may give the country only as text, a code or a name, mostly the German
// one of the biller's region; 4.1 and later give the code as an attribute. Unknown text gives
// no country rather than a wrong one.
QString EbiCountryFromText(const QString &AText) {
  // Built once, on the first call, then shared by later ones. The table's names are upper-cased
  // here and the searched text is upper-cased below, which makes the name match independent of
  // letter case.
  static const QHash<QString, QString> Index = [] {
    QHash<QString, QString> H;
    int Count = 0;
    const TeiCountryRow *Rows = CountryTable(Count);
    for (int I = 0; I < Count; ++I) {
      H.insert(QLatin1String(Rows[I].Alpha2), QLatin1String(Rows[I].Alpha2));
      H.insert(QLatin1String(Rows[I].Alpha3), QLatin1String(Rows[I].Alpha2));
      H.insert(QString::fromUtf8(Rows[I].Name).toUpper(), QLatin1String(Rows[I].Alpha2));
    }
    const char *German[][2] = {{"ÖSTERREICH", "AT"},  {"DEUTSCHLAND", "DE"}, {"SCHWEIZ", "CH"},    {"ITALIEN", "IT"},
                               {"UNGARN", "HU"},      {"TSCHECHIEN", "CZ"},  {"SLOWAKEI", "SK"},   {"SLOWENIEN", "SI"},
                               {"KROATIEN", "HR"},    {"FRANKREICH", "FR"},  {"NIEDERLANDE", "NL"}, {"BELGIEN", "BE"},
                               {"LUXEMBURG", "LU"},   {"POLEN", "PL"},       {"SPANIEN", "ES"},    {"DÄNEMARK", "DK"},
                               {"SCHWEDEN", "SE"},    {"TSCHECHISCHE REPUBLIK", "CZ"}};
    // The German names go through fromUtf8 because of their umlauts; read as Latin-1, each umlaut
    // would become two characters and never match. Being inserted last, they replace an equal key
    // from the table.
    for (const auto &G : German) H.insert(QString::fromUtf8(G[0]), QLatin1String(G[1]));
    return H;
  }();
  // "Österreich" becomes "ÖSTERREICH" and gives "AT". A text that is not in the index gives an
  // empty string, the default of QHash::value.
  return Index.value(KitTrim(AText).toUpper());
}

// The attribute is returned as written, without a look into the country table. The element's text
// counts only when the attribute is missing or empty.
QString EbiCountry(const TEbiReader &R, const N *ACountry) {
  if (!ACountry) return QString();
  const QString Code = EbiAttr(R, ACountry, "CountryCode");
  return Code.isEmpty() ? EbiCountryFromText(ACountry->Text()) : Code;
}

// A missing party leaves P as it was. The VAT number and further identifications sit directly
// below the party, while names, phone and mail come from its Address.
void EbiParty(const TEbiReader &R, const N *AParty, TeiParty &P) {
  if (!AParty) return;
  P.VatId = R.T(AParty, "VATIdentificationNumber");
  // Exactly eight zeros count as no VAT number; other values are kept as written.
  if (P.VatId == QLatin1String("00000000")) P.VatId.clear();
  for (const N *F : R.All(AParty, "FurtherIdentification")) {
    // The type decides the target: FN fills the single legal registration, so a later FN replaces
    // an earlier one, while the others are appended. A GLN gets scheme 0088, "Other" gets no
    // scheme, and a remaining type is itself stored as the scheme.
    const QString Type = EbiAttr(R, F, "IdentificationType");
    if (Type == QLatin1String("FN"))
      P.LegalRegistration = TeiId::Create(F->Text(), QString());
    else if (Type == QLatin1String("GLN"))
      P.Identifiers.push_back(TeiId::Create(F->Text(), QStringLiteral("0088")));
    else
      P.Identifiers.push_back(TeiId::Create(F->Text(), Type == QLatin1String("Other") ? QString() : Type));
  }
  if (const N *A = R.E(AParty, "Address")) {
    P.Name = R.T(A, "Name");
    P.TradingName = R.T(A, "TradingName");
    P.Address.Line1 = R.T(A, "Street");
    P.Address.City = R.T(A, "Town");
    P.Address.PostCode = R.T(A, "ZIP");
    P.Address.CountryCode = EbiCountry(R, R.E(A, "Country"));
    P.Contact.Phone = R.T(A, "Phone");
    P.Contact.Email = R.T(A, "Email");
  }
  // Contact is a sibling of Address, so the contact name is read even for a party without an
  // address.
  P.Contact.Name = R.T(R.E(AParty, "Contact"), "Name");
}

// Versions 3.0 to 4.3 write VAT without a category: a bare rate (TaxRate in 3.x, VATRate in 4.x)
// or an exemption text (TaxExemption). Where no TaxItem stands, a rate above 0 reads as standard
// rated and an exemption as exempt at 0 %; a rate of 0 alone names no category.
void EbiOldVat(const TEbiReader &R, const N *AParent, TeiDecimal &ARate, QString &ACategory, QString *AReason) {
  // VATRate is looked up before TaxRate, and TaxExemption counts only when neither stands. A rate
  // of 20 gives 20 and "S"; a rate of 0 is stored but leaves ACategory as the caller passed it.
  const N *Rate = R.E(AParent, "VATRate");
  if (!Rate) Rate = R.E(AParent, "TaxRate");
  if (Rate) {
    ARate = DecimalOrEmpty(Rate->Text());
    if (ARate.HasValue() && ARate.Sign() > 0) ACategory = QStringLiteral("S");
  } else if (const N *Ex = R.E(AParent, "TaxExemption")) {
    ARate = TeiDecimal::Zero();
    ACategory = QStringLiteral("E");
    // AReason may be null: lines pass null and drop the text, VAT entries pass their
    // ExemptionReason.
    if (AReason) *AReason = Ex->Text();
  }
}

// Shared by line and document level. It leaves the base amount and the VAT fields alone; the
// document level sets those itself.
void EbiAllowance(const TEbiReader &R, const N *AItem, bool ACharge, TeiAllowanceCharge &A) {
  A.IsCharge = ACharge;
  A.Percentage = R.D(AItem, "Percentage");
  A.Amount = R.D(AItem, "Amount");
  A.Reason = R.T(AItem, "Comment");
}

void EbiLine(const TEbiReader &R, const N *AItem, int ACount, TeiInvoiceLine &L) {
  L.Id = R.T(AItem, "PositionNumber");
  // ACount starts at 1, so a third line without a position number gets the id "3".
  if (L.Id.isEmpty()) L.Id = QString::number(ACount);
  // The first Description becomes the item name and the second the item description; further ones
  // are not read.
  const QList<N *> Desc = R.All(AItem, "Description");
  if (!Desc.isEmpty()) L.ItemName = Desc[0]->Text();
  if (Desc.size() > 1) L.ItemDescription = Desc[1]->Text();
  // An article number with no type, or with one not named here, is taken as the seller's. Each
  // target holds one value, so the last number of a kind wins. Scheme 0160 marks a GTIN.
  for (const N *A : R.All(AItem, "ArticleNumber")) {
    const QString Type = EbiAttr(R, A, "ArticleNumberType");
    if (Type == QLatin1String("InvoiceRecipientsArticleNumber"))
      L.BuyerItemId = A->Text();
    else if (Type == QLatin1String("GTIN"))
      L.StandardItemId = TeiId::Create(A->Text(), QStringLiteral("0160"));
    else
      L.SellerItemId = A->Text();
  }
  // The format requires Quantity and UnitPrice; a line without them is read with absent values.
  if (const N *Q = R.E(AItem, "Quantity")) {
    L.Quantity = DecimalOrEmpty(Q->Text());
    L.UnitCode = EbiAttr(R, Q, "Unit");
  }
  // Quantity has to be read before this, because the price base takes over its unit. A price of 12
  // with BaseQuantity 100 and unit KGM reads as 12 per 100 KGM; without the attribute the base
  // fields stay unset.
  if (const N *P = R.E(AItem, "UnitPrice")) {
    L.NetPrice = DecimalOrEmpty(P->Text());
    const QString Base = EbiAttr(R, P, "BaseQuantity");
    if (!Base.isEmpty()) {
      L.PriceBaseQuantity = DecimalOrEmpty(Base);
      L.PriceBaseUnitCode = L.UnitCode;
    }
  }
  if (const N *RS = R.E(AItem, "ReductionAndSurchargeListLineItemDetails")) {
    // Add creates the entry inside the line's list and EbiAllowance fills it in place. Reductions
    // come before surcharges in the model, whatever their order in the document.
    for (const N *X : R.All(RS, "ReductionListLineItem")) EbiAllowance(R, X, false, *L.AllowanceCharges.Add());
    for (const N *X : R.All(RS, "SurchargeListLineItem")) EbiAllowance(R, X, true, *L.AllowanceCharges.Add());
  }
  L.OrderLineReference = R.T(R.E(AItem, "InvoiceRecipientsOrderReference"), "OrderPositionNumber");
  for (const N *C : R.All(AItem, "Classification"))
    L.Classifications.push_back(TeiId::Create(C->Text(), EbiAttr(R, C, "ClassificationSchema")));
  L.Note = R.T(AItem, "AdditionalInformation");
  // The rate is the text of TaxPercent and the category an attribute of that same element. Once a
  // TaxItem stands, the older VAT elements are not consulted, even if it lacks TaxPercent.
  if (const N *Tax = R.E(AItem, "TaxItem")) {
    L.VatRate = R.D(Tax, "TaxPercent");
    const N *Pct = R.E(Tax, "TaxPercent");
    L.VatCategory = Pct ? EbiAttr(R, Pct, "TaxCategoryCode") : QString();
  } else {
    EbiOldVat(R, AItem, L.VatRate, L.VatCategory, nullptr);
  }
  L.NetAmount = R.D(AItem, "LineItemAmount");
}

} // namespace

// A null document or one without a root gives false, so this one check lets the reader use Root()
// without testing it again. Only the start of the namespace is compared, which lets the different
// versions through.
bool IsEbInterface(const TeiXmlDocument *ADocument) {
  if (!ADocument || !ADocument->Root()) return false;
  const N *R = ADocument->Root();
  return R->LocalName() == QLatin1String("Invoice") && R->NamespaceURI().startsWith(NsBase::EbInterface, Qt::CaseInsensitive);
}

std::unique_ptr<TeiInvoice> ReadEbInterfaceInvoice(const TeiXmlDocument *ADocument) {
  if (!IsEbInterface(ADocument)) throw EeiXmlError(QStringLiteral("Keine ebInterface-Datei"));
  const N *Root = ADocument->Root();
  const TEbiReader R{Root->NamespaceURI()};
  auto Inv = KitNewInvoice();
  TeiInvoice &I = *Inv;

  // The version is the three characters from offset 33 of the namespace: "4p3" there gives
  // "ebinterface:4p3". The offset depends on the length of the namespace base and must change with
  // it. For a shorter namespace mid returns less or nothing, without an error.
  I.Guideline = QStringLiteral("ebinterface:") + R.Ns.mid(33, 3);
  I.TypeCode = EbiTypeCode(EbiAttr(R, Root, "DocumentType"));
  I.CurrencyCode = EbiAttr(R, Root, "InvoiceCurrency");
  I.Id = R.T(Root, "InvoiceNumber");
  I.IssueDate = R.Date(Root, "InvoiceDate");
  // Each RelatedDocument becomes a preceding invoice. CancelledOriginalDocument is used only when
  // there was none, so the two sources never mix.
  for (const N *D : R.All(Root, "RelatedDocument"))
    I.PrecedingInvoices.push_back(TeiPrecedingInvoice{R.T(D, "InvoiceNumber"), R.Date(D, "InvoiceDate")});
  if (I.PrecedingInvoices.empty())
    if (const N *C = R.E(Root, "CancelledOriginalDocument"))
      I.PrecedingInvoices.push_back(TeiPrecedingInvoice{R.T(C, "InvoiceNumber"), R.Date(C, "InvoiceDate")});

  if (const N *Del = R.E(Root, "Delivery")) {
    I.DespatchAdviceReference = R.T(Del, "DeliveryID");
    I.ActualDeliveryDate = R.Date(Del, "Date");
    const N *Period = R.E(Del, "Period");
    I.PeriodStart = R.Date(Period, "FromDate");
    I.PeriodEnd = R.Date(Period, "ToDate");
    if (const N *A = R.E(Del, "Address")) {
      I.DeliverToName = R.T(A, "Name");
      I.DeliverToAddress.Line1 = R.T(A, "Street");
      I.DeliverToAddress.City = R.T(A, "Town");
      I.DeliverToAddress.PostCode = R.T(A, "ZIP");
      I.DeliverToAddress.CountryCode = EbiCountry(R, R.E(A, "Country"));
    }
  }

  const N *Biller = R.E(Root, "Biller");
  EbiParty(R, Biller, I.Seller);
  I.SalesOrderReference = R.T(R.E(Biller, "OrderReference"), "OrderID");
  const N *Recipient = R.E(Root, "InvoiceRecipient");
  EbiParty(R, Recipient, I.Buyer);
  I.PurchaseOrderReference = R.T(R.E(Recipient, "OrderReference"), "OrderID");
  I.BuyerAccountingReference = R.T(Recipient, "AccountingArea");

  // The count runs on across the item lists: with two lines in the first list, the first line of
  // the second is number 3.
  int Count = 0;
  for (const N *List : R.All(R.E(Root, "Details"), "ItemList"))
    for (const N *Item : R.All(List, "ListLineItem")) {
      TeiInvoiceLine *L = I.Lines().Add();
      EbiLine(R, Item, ++Count, *L);
    }

  if (const N *RS = R.E(Root, "ReductionAndSurchargeDetails")) {
    // Unlike a line, an entry here gets its VAT from TaxItem alone; without one, its VAT fields
    // stay as AddAllowanceCharge left them.
    auto Add = [&](const N *X, bool ACharge) {
      TeiAllowanceCharge *A = I.AddAllowanceCharge(ACharge);
      A->BaseAmount = R.D(X, "BaseAmount");
      EbiAllowance(R, X, ACharge, *A);
      if (const N *Tax = R.E(X, "TaxItem")) {
        A->VatRate = R.D(Tax, "TaxPercent");
        const N *Pct = R.E(Tax, "TaxPercent");
        A->VatCategory = Pct ? EbiAttr(R, Pct, "TaxCategoryCode") : QString();
      }
      // A base amount is kept only together with a percentage. Base 200 with 5 % and amount 10
      // stays whole; base 200 with amount 10 alone loses the base. This has to follow
      // EbiAllowance, which sets Percentage.
      if (A->Percentage.IsEmpty()) A->BaseAmount = TeiDecimal();
    };
    for (const N *X : R.All(RS, "Reduction")) Add(X, false);
    for (const N *X : R.All(RS, "Surcharge")) Add(X, true);
  }

  for (const N *T : R.All(R.E(Root, "Tax"), "TaxItem")) {
    TeiVatBreakdown *V = I.AddVat();
    V->TaxableAmount = R.D(T, "TaxableAmount");
    V->Rate = R.D(T, "TaxPercent");
    const N *Pct = R.E(T, "TaxPercent");
    V->Category = Pct ? EbiAttr(R, Pct, "TaxCategoryCode") : QString();
    V->TaxAmount = R.D(T, "TaxAmount");
    V->ExemptionReason = R.T(T, "Comment");
  }
  // The VAT items of versions 3.0 (Item) and 4.x (VATItem), read only when no TaxItem stands.
  if (I.VatBreakdown.Count() == 0) {
    const N *Vat = R.E(R.E(Root, "Tax"), "VAT");
    QList<N *> Items = R.All(Vat, "VATItem");
    // Both element names are collected, so the loop below need not know the version.
    Items += R.All(Vat, "Item");
    for (const N *T : Items) {
      TeiVatBreakdown *V = I.AddVat();
      V->TaxableAmount = R.D(T, "TaxedAmount");
      V->TaxAmount = R.D(T, "Amount");
      EbiOldVat(R, T, V->Rate, V->Category, &V->ExemptionReason);
    }
  }

  I.TaxInclusiveAmount = R.D(Root, "TotalGrossAmount");
  I.PrepaidAmount = R.D(Root, "PrepaidAmount");
  I.RoundingAmount = R.D(Root, "RoundingAmount");
  // A stated amount is kept even where the other totals would give another one. When it is absent
  // and a gross total exists, 120.00 gross less 50.00 prepaid plus 0.01 rounding gives 70.01.
  I.PayableAmount = R.D(Root, "PayableAmount");
  // Versions 3.0 to 4.1 have no amount due; it follows from the others as EN 16931 defines it.
  if (I.PayableAmount.IsEmpty() && I.TaxInclusiveAmount.HasValue())
    I.PayableAmount = KitAdd(KitSub(I.TaxInclusiveAmount, I.PrepaidAmount), I.RoundingAmount);

  if (const N *PM = R.E(Root, "PaymentMethod")) {
    I.Payment.MeansText = R.T(PM, "Comment");
    // The blocks below are not exclusive. Each one sets MeansCode anew, so with several present
    // the card wins over the bank transfer and the transfer over the direct debit, while the
    // details of each stay in the model.
    if (const N *Dd = R.E(PM, "SEPADirectDebit")) {
      I.Payment.MeansCode = QStringLiteral("59");
      I.Payment.DebitedAccount = R.T(Dd, "IBAN");
      I.Payment.CreditorId = R.T(Dd, "CreditorID");
      I.Payment.MandateId = R.T(Dd, "MandateReference");
    }
    if (const N *Ub = R.E(PM, "UniversalBankTransaction")) {
      I.Payment.MeansCode = QStringLiteral("58");
      for (const N *Acc : R.All(Ub, "BeneficiaryAccount")) {
        // The IBAN is preferred; the national account number steps in when it is empty.
        QString Id = R.T(Acc, "IBAN");
        if (Id.isEmpty()) Id = R.T(Acc, "BankAccountNr");
        I.Payment.CreditTransfers.push_back(TeiCreditTransfer{Id, R.T(Acc, "BankAccountOwner"), R.T(Acc, "BIC")});
      }
      I.Payment.RemittanceInfo = R.T(Ub, "PaymentReference");
    }
    if (const N *Card = R.E(PM, "PaymentCard")) {
      I.Payment.MeansCode = QStringLiteral("48");
      I.Payment.CardPan = R.T(Card, "PrimaryAccountNumber");
      I.Payment.CardHolder = R.T(Card, "CardHolderName");
    }
    // ZZZ, the code for an agreed other means, is set only when no block above has chosen a code.
    if (R.E(PM, "OtherPayment") && I.Payment.MeansCode.isEmpty()) I.Payment.MeansCode = QStringLiteral("ZZZ");
  }

  if (const N *PC = R.E(Root, "PaymentConditions")) {
    I.DueDate = R.Date(PC, "DueDate");
    I.PaymentTermsText = R.T(PC, "Comment");
    // Each Discount becomes a payment term of its own, with its own date; the invoice's due date
    // stays separate.
    for (const N *D : R.All(PC, "Discount")) {
      TeiPaymentTerm T;
      T.DueDate = R.Date(D, "PaymentDate");
      T.DiscountBase = R.D(D, "BaseAmount");
      T.DiscountPercent = R.D(D, "Percentage");
      T.DiscountAmount = R.D(D, "Amount");
      I.PaymentTerms.push_back(T);
    }
  }

  // Each non-empty line of the comment becomes a note, so blank lines between paragraphs leave no
  // empty notes.
  for (const QString &Piece : R.T(Root, "Comment").split(QLatin1Char('\n')))
    if (!Piece.isEmpty()) I.AddNote(Piece, QString());

  // These totals are added up from the entries read, not taken from the document. Lines of 100 and
  // 50 with a reduction of 10 and a surcharge of 5 give a line total of 150 and 145 before tax.
  TeiDecimal Lines = TeiDecimal::Zero();
  for (const auto &L : I.Lines()) Lines = KitAdd(Lines, L->NetAmount);
  I.LineTotal = Lines;
  I.TaxExclusiveAmount = Lines;
  for (const auto &A : I.AllowanceCharges) {
    if (A->IsCharge) {
      I.ChargeTotal = KitAdd(I.ChargeTotal, A->Amount);
      I.TaxExclusiveAmount = KitAdd(I.TaxExclusiveAmount, A->Amount);
    } else {
      I.AllowanceTotal = KitAdd(I.AllowanceTotal, A->Amount);
      I.TaxExclusiveAmount = KitSub(I.TaxExclusiveAmount, A->Amount);
    }
  }
  // The sum starts at zero, so an invoice without VAT entries gets a tax total of 0 rather than an
  // absent one.
  TeiDecimal Tax = TeiDecimal::Zero();
  for (const auto &V : I.VatBreakdown) Tax = KitAdd(Tax, V->TaxAmount);
  I.TaxTotal = Tax;
  // Runs last, once lines, allowances and VAT entries are filled.
  KitVatCategoryRules(*Inv);
  return Inv;
}

} // namespace kivEInvoice
