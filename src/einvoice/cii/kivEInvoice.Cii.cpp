/*
 * Turns a TeiInvoice into a CII XML tree and cuts it to what the chosen profile allows. WriteCii
 * starts a TCiiWriter, whose Run stores the invoice, scope and warning list in members that the
 * other methods read, then writes context, document head, lines and the three header blocks. The
 * CII schema fixes the order of child elements, so the order of the Add calls is part of the
 * output format. Two steps limit the content: Allowed skips blocks while writing, and
 * FilterByProfile afterwards removes elements missing from the profile's path tree.
 */
#include "einvoice/cii/kivEInvoice.Cii.h"

#include "einvoice/cii/kivEInvoice.CiiProfiles.h"
#include "einvoice/kivEInvoice.Ubl.h"

namespace kivEInvoice {

namespace CiiNs {
// XML compares namespaces as plain strings, so a change of a single character here makes the
// elements unknown to every reader. Run binds these four to their prefixes.
const QString Rsm = QStringLiteral("urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100");
const QString Qdt = QStringLiteral("urn:un:unece:uncefact:data:standard:QualifiedDataType:100");
const QString Ram = QStringLiteral("urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100");
const QString Udt = QStringLiteral("urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100");
} // namespace CiiNs

using namespace CiiNs;

// Finds the scope by searching the lower-cased guideline for a profile name. ":basicwl" has to be
// tested before ":basic", because it contains the shorter text and would otherwise be taken for
// csBasic.
TeiCiiScope CiiScopeFromGuideline(const QString &AGuideline) {
  const QString G = AGuideline.toLower();
  if (G.contains(QLatin1String(":minimum"))) return TeiCiiScope::csMinimum;
  if (G.contains(QLatin1String(":basicwl"))) return TeiCiiScope::csBasicWL;
  if (G.contains(QLatin1String(":basic"))) return TeiCiiScope::csBasic;
  if (G.contains(QLatin1String(":extended"))) return TeiCiiScope::csExtended;
  // Compared as a whole, not by search: guidelines that extend EN 16931, such as the one of
  // XRechnung, contain this text too. They fall through to csFull, for which Run applies no
  // filter.
  if (G == QLatin1String("urn:cen.eu:en16931:2017")) return TeiCiiScope::csEN16931;
  return TeiCiiScope::csFull;
}

namespace {

// The walk follows the profile's path tree; a path string is only built for a warning.
// AStack holds the names from the root down to ANode.
void FilterNode(TeiXmlNode *ANode, int ATreeNode, const TeiCiiPathTree &ATree, std::vector<const QString *> &AStack,
                QStringList *AWarnings) {
  // Runs backwards because RemoveChild shifts the children behind the removed one; a forward loop
  // would skip the next child. As a result, warnings of one level come in reverse document order.
  for (int I = ANode->Count() - 1; I >= 0; --I) {
    TeiXmlNode *C = ANode->GetChild(I);
    // Only local names are compared, not namespaces. A negative tree node means the parent itself
    // is not in the profile, so all its children get -1 and are removed.
    const int T = ATreeNode < 0 ? -1 : ATree.Child(ATreeNode, C->LocalName());
    if (T >= 0) {
      AStack.push_back(&C->LocalName());
      FilterNode(C, T, ATree, AStack, AWarnings);
      AStack.pop_back();
      continue;
    }
    // An element with neither text nor children goes without a warning, since no content is lost.
    // A removed branch is reported once by its top element; the walk does not go down into it.
    if (AWarnings && (!C->Text().isEmpty() || C->Count() > 0)) {
      QString W = QStringLiteral("Im Profil nicht vorgesehen, weggelassen: ");
      for (size_t K = 0; K < AStack.size(); ++K) {
        if (K > 0) W += QLatin1Char('/');
        W += *AStack[K];
      }
      W += QLatin1Char('/');
      W += C->LocalName();
      // The path holds no line number, so the same unsupported element in ten invoice lines gives
      // one warning, not ten.
      if (!AWarnings->contains(W)) AWarnings->append(W);
    }
    ANode->RemoveChild(C);
  }
}

} // namespace

// Removes everything below ARoot that the profile does not know; the root itself stays and
// attributes are not looked at. If the root's name is missing below tree node 0, the walk starts
// with -1 and empties the document.
void FilterByProfile(TeiXmlNode *ARoot, int AProfile, QStringList *AWarnings) {
  const TeiCiiPathTree *Tree = CiiProfileTree(AProfile);
  // An unknown profile number selects no profile: nothing is cut.
  if (!ARoot || !Tree) return;
  // The stack holds pointers to the names inside the nodes. They stay valid because a node is
  // removed only when it is not on the stack.
  std::vector<const QString *> Stack{&ARoot->LocalName()};
  FilterNode(ARoot, Tree->Child(0, ARoot->LocalName()), *Tree, Stack, AWarnings);
}

// ---------------------------------------------------------------------------------------
// Writer helpers

namespace {

// A line, allowance or charge "not subject to VAT" has no rate (BR-O-05 to -07); every other
// category keeps its own. The breakdown keeps its rate: XRechnung requires one (BR-DE-14).
QString CiiRateText(const QString &ACategory, const TeiDecimal &ARate) {
  return ACategory == QLatin1String("O") ? QString() : DecimalToText(ARate);
}

// The amount due as the source gave it, else as EN 16931 defines it (BR-CO-16): total with VAT,
// less prepaid, plus rounding. A sum beyond the decimal range leaves the old fallback of zero.
TeiDecimal CiiPayable(const TeiInvoice &AInvoice) {
  // A given amount wins even if it is zero or does not match the totals. Otherwise missing parts
  // count as zero: 119.00 with VAT, 19.00 prepaid and 0.01 rounding give 100.01.
  if (AInvoice.PayableAmount.HasValue()) return AInvoice.PayableAmount;
  try {
    return AInvoice.TaxInclusiveAmount.OrZero() - AInvoice.PrepaidAmount.OrZero() + AInvoice.RoundingAmount.OrZero();
  } catch (const EeiDecimalError &) {
    return TeiDecimal::Zero();
  }
}

} // namespace

// The list is optional, so callers need no null check of their own. Repeated texts are dropped,
// which lets code inside loops warn freely.
void TCiiWriter::Warn(const QString &AText) {
  if (FWarnings && !FWarnings->contains(AText)) FWarnings->append(AText);
}

// Compares the enumerators as numbers, so their declared order must run from the smallest profile
// to the largest; a new one has to be inserted at its rank. With csBasic, a block for csBasicWL is
// written and one for csEN16931 is not. csFull passes every test, wherever it stands in the
// enumeration.
bool TCiiWriter::Allowed(TeiCiiScope AScope) const {
  return FScope == TeiCiiScope::csFull || static_cast<int>(FScope) >= static_cast<int>(AScope);
}

// Covers the "ram" namespace only. Elements in "rsm", "udt" or "qdt" are added directly with their
// own namespace constant.
TeiXmlNode *TCiiWriter::AddElement(TeiXmlNode *ANode, const QString &AName) { return ANode->Add(Ram, AName); }

TeiXmlNode *TCiiWriter::AddTextElement(TeiXmlNode *ANode, const QString &AName, const QString &AText) {
  return ANode->AddText(Ram, AName, AText);
}

// Returns null for a missing value and writes no element. A caller that sets an attribute on the
// result must therefore check HasValue first, as WriteSettlement does for the tax totals. Money
// amounts pass 2 as AMinDecimals; unit prices pass 0.
TeiXmlNode *TCiiWriter::AddAmount(TeiXmlNode *ANode, const QString &AName, int AMinDecimals, const TeiDecimal &AValue) {
  if (!AValue.HasValue()) return nullptr;
  try {
    return AddTextElement(ANode, AName, AValue.ToString(AMinDecimals));
  } catch (const EeiDecimalError &) {
    // An amount too large for the extra decimals (only from a hostile file) is written as it is.
    return AddTextElement(ANode, AName, AValue.ToString());
  }
}

// Zero stands for "no date" throughout this writer, and the test comes before AddElement so that
// no empty wrapper is left behind. Format 102 declares the text as year, month and day without
// separators, for example 20240131.
TeiXmlNode *TCiiWriter::AddDate(TeiXmlNode *ANode, const QString &AName, double ADate) {
  if (ADate == 0) return nullptr;
  TeiXmlNode *N = AddElement(ANode, AName);
  TeiXmlNode *S = N->AddText(Udt, QStringLiteral("DateTimeString"), DateToYyyymmdd(ADate));
  if (S) S->SetAttr(QStringLiteral("format"), QStringLiteral("102"));
  return N;
}

// The scheme is optional: without one, the element is written without a schemeID attribute rather
// than with an empty one.
TeiXmlNode *TCiiWriter::AddId(TeiXmlNode *ANode, const QString &AName, const TeiId &AId) {
  TeiXmlNode *N = AddTextElement(ANode, AName, AId.Value);
  if (N && !AId.Scheme.isEmpty()) N->SetAttr(QStringLiteral("schemeID"), AId.Scheme);
  return N;
}

// True marks a charge, false an allowance. The amounts carry no sign for this, so the indicator
// alone tells a reader whether to add or subtract.
void TCiiWriter::AddIndicator(TeiXmlNode *ANode, bool AValue) {
  TeiXmlNode *C = AddElement(ANode, QStringLiteral("ChargeIndicator"));
  C->AddText(Udt, QStringLiteral("Indicator"), AValue ? QStringLiteral("true") : QStringLiteral("false"));
}

// The order is that of the CII schema, with the postcode before the address lines, and not that of
// a printed address.
void TCiiWriter::AddAddress(TeiXmlNode *ANode, const QString &AName, const TeiAddress &AAddress) {
  if (AAddress.IsEmpty()) return;
  TeiXmlNode *A = AddElement(ANode, AName);
  AddTextElement(A, QStringLiteral("PostcodeCode"), AAddress.PostCode);
  AddTextElement(A, QStringLiteral("LineOne"), AAddress.Line1);
  AddTextElement(A, QStringLiteral("LineTwo"), AAddress.Line2);
  AddTextElement(A, QStringLiteral("LineThree"), AAddress.Line3);
  AddTextElement(A, QStringLiteral("CityName"), AAddress.City);
  AddTextElement(A, QStringLiteral("CountryID"), AAddress.CountryCode);
  AddTextElement(A, QStringLiteral("CountrySubDivisionName"), AAddress.Subdivision);
}

// Writes the party element without checking for content, so callers with an optional party test
// IsEmpty first; seller and buyer are always written. AFull is set for those two and adds legal
// information, contact and electronic address, each subject to the scope.
void TCiiWriter::AddParty(TeiXmlNode *ANode, const QString &AName, bool AFull, const TeiParty &AParty) {
  using S = TeiCiiScope;
  TeiXmlNode *P = AddElement(ANode, AName);
  if (Allowed(S::csBasicWL)) {
    // Two passes over the same list, because the schema wants every ID before the first GlobalID.
    // Identifiers given as one with a scheme followed by one without are thus written in reverse.
    for (const TeiId &Id : AParty.Identifiers)
      if (Id.Scheme.isEmpty()) AddTextElement(P, QStringLiteral("ID"), Id.Value);
    for (const TeiId &Id : AParty.Identifiers)
      if (!Id.Scheme.isEmpty()) AddId(P, QStringLiteral("GlobalID"), Id);
  }
  AddTextElement(P, QStringLiteral("Name"), AParty.Name);
  if (AFull && Allowed(S::csEN16931)) AddTextElement(P, QStringLiteral("Description"), AParty.LegalInfo);
  // A trading name opens this block by itself only for a full party from csEN16931 on. Once a
  // registration has opened it, the trading name is written for other parties too.
  if (!AParty.LegalRegistration.IsEmpty() || (AFull && !AParty.TradingName.isEmpty() && Allowed(S::csEN16931))) {
    TeiXmlNode *L = AddElement(P, QStringLiteral("SpecifiedLegalOrganization"));
    AddId(L, QStringLiteral("ID"), AParty.LegalRegistration);
    if (Allowed(S::csEN16931)) AddTextElement(L, QStringLiteral("TradingBusinessName"), AParty.TradingName);
  }
  if (AFull && Allowed(S::csEN16931) && !AParty.Contact.IsEmpty()) {
    TeiXmlNode *C = AddElement(P, QStringLiteral("DefinedTradeContact"));
    AddTextElement(C, QStringLiteral("PersonName"), AParty.Contact.Name);
    if (!AParty.Contact.Phone.isEmpty())
      AddTextElement(AddElement(C, QStringLiteral("TelephoneUniversalCommunication")), QStringLiteral("CompleteNumber"),
                     AParty.Contact.Phone);
    if (!AParty.Contact.Email.isEmpty())
      AddTextElement(AddElement(C, QStringLiteral("EmailURIUniversalCommunication")), QStringLiteral("URIID"),
                     AParty.Contact.Email);
  }
  // In the smallest profile only the seller has an address; for the other parties it is left out
  // here without a warning.
  if (!(FScope == S::csMinimum && AName != QLatin1String("SellerTradeParty")))
    AddAddress(P, QStringLiteral("PostalTradeAddress"), AParty.Address);
  if (AFull && Allowed(S::csBasicWL) && !AParty.ElectronicAddress.IsEmpty()) {
    TeiXmlNode *U = AddElement(P, QStringLiteral("URIUniversalCommunication"));
    AddId(U, QStringLiteral("URIID"), AParty.ElectronicAddress);
  }
  if (!AParty.VatId.isEmpty()) {
    TeiXmlNode *T = AddElement(P, QStringLiteral("SpecifiedTaxRegistration"));
    // The attribute is set on the result unchecked, which relies on the test for an empty VatId
    // above. Keep the two together.
    AddTextElement(T, QStringLiteral("ID"), AParty.VatId)->SetAttr(QStringLiteral("schemeID"), QStringLiteral("VA"));
  }
  // The "FC" number is the seller's local tax number and is written for no other party. The "VA"
  // number above is written for every party that has one.
  if (!AParty.TaxRegistrationId.isEmpty() && AName == QLatin1String("SellerTradeParty")) {
    TeiXmlNode *T = AddElement(P, QStringLiteral("SpecifiedTaxRegistration"));
    AddTextElement(T, QStringLiteral("ID"), AParty.TaxRegistrationId)
        ->SetAttr(QStringLiteral("schemeID"), QStringLiteral("FC"));
  }
}

// Writes one payment means element for one transfer. Code, text, card and debited account belong
// to the whole payment, so they are repeated in each element when there are several transfers.
// AWithAccount is false when there is no transfer, and ATransfer is then an empty object.
void TCiiWriter::AddPaymentMeans(TeiXmlNode *ASettlement, const TeiCreditTransfer &ATransfer, bool AWithAccount) {
  using S = TeiCiiScope;
  const TeiPayment &Pay = FInv->Payment;
  TeiXmlNode *M = AddElement(ASettlement, QStringLiteral("SpecifiedTradeSettlementPaymentMeans"));
  AddTextElement(M, QStringLiteral("TypeCode"), Pay.MeansCode);
  if (Allowed(S::csEN16931)) AddTextElement(M, QStringLiteral("Information"), Pay.MeansText);
  if (!Pay.CardPan.isEmpty() && Allowed(S::csEN16931)) {
    TeiXmlNode *C = AddElement(M, QStringLiteral("ApplicableTradeSettlementFinancialCard"));
    AddTextElement(C, QStringLiteral("ID"), Pay.CardPan);
    AddTextElement(C, QStringLiteral("CardholderName"), Pay.CardHolder);
  }
  if (!Pay.DebitedAccount.isEmpty())
    AddTextElement(AddElement(M, QStringLiteral("PayerPartyDebtorFinancialAccount")), QStringLiteral("IBANID"),
                   Pay.DebitedAccount);
  if (AWithAccount && !ATransfer.AccountId.isEmpty()) {
    // An account that does not look like an IBAN goes into ProprietaryID. The account name stands
    // between the two in the schema, hence two separate tests instead of one if/else.
    const bool Iban = LooksLikeIban(ATransfer.AccountId);
    TeiXmlNode *A = AddElement(M, QStringLiteral("PayeePartyCreditorFinancialAccount"));
    if (Iban) AddTextElement(A, QStringLiteral("IBANID"), ATransfer.AccountId);
    if (Allowed(S::csEN16931)) AddTextElement(A, QStringLiteral("AccountName"), ATransfer.AccountName);
    if (!Iban) AddTextElement(A, QStringLiteral("ProprietaryID"), ATransfer.AccountId);
    if (!ATransfer.ServiceProviderId.isEmpty() && Allowed(S::csEN16931))
      AddTextElement(AddElement(M, QStringLiteral("PayeeSpecifiedCreditorFinancialInstitution")),
                     QStringLiteral("BICID"), ATransfer.ServiceProviderId);
  }
}

void TCiiWriter::AddLineItem(TeiXmlNode *ATransaction, const TeiInvoiceLine &ALine, const QString &AParentId) {
  // Compared directly and not through Allowed, so csFull does not count as extended here: it
  // leaves sub-lines out with the warning at the end.
  const bool Extended = FScope == TeiCiiScope::csExtended;
  TeiXmlNode *Item = AddElement(ATransaction, QStringLiteral("IncludedSupplyChainTradeLineItem"));

  TeiXmlNode *Doc = AddElement(Item, QStringLiteral("AssociatedDocumentLineDocument"));
  AddTextElement(Doc, QStringLiteral("LineID"), ALine.Id);
  AddTextElement(Doc, QStringLiteral("ParentLineID"), AParentId);
  // GROUP takes precedence: a sub-line that has sub-lines of its own is marked GROUP and still
  // carries its ParentLineID.
  if (!ALine.SubLines.IsEmpty() && Extended)
    AddTextElement(Doc, QStringLiteral("LineStatusReasonCode"), QStringLiteral("GROUP"));
  else if (!AParentId.isEmpty())
    AddTextElement(Doc, QStringLiteral("LineStatusReasonCode"), QStringLiteral("DETAIL"));
  if (!ALine.Note.isEmpty())
    AddTextElement(AddElement(Doc, QStringLiteral("IncludedNote")), QStringLiteral("Content"), ALine.Note);

  TeiXmlNode *Prod = AddElement(Item, QStringLiteral("SpecifiedTradeProduct"));
  AddId(Prod, QStringLiteral("GlobalID"), ALine.StandardItemId);
  AddTextElement(Prod, QStringLiteral("SellerAssignedID"), ALine.SellerItemId);
  AddTextElement(Prod, QStringLiteral("BuyerAssignedID"), ALine.BuyerItemId);
  AddTextElement(Prod, QStringLiteral("Name"), ALine.ItemName);
  AddTextElement(Prod, QStringLiteral("Description"), ALine.ItemDescription);
  for (const TeiItemAttribute &A : ALine.Attributes) {
    TeiXmlNode *C = AddElement(Prod, QStringLiteral("ApplicableProductCharacteristic"));
    AddTextElement(C, QStringLiteral("Description"), A.Name);
    AddTextElement(C, QStringLiteral("Value"), A.Value);
  }
  for (const TeiId &Cl : ALine.Classifications) {
    TeiXmlNode *C = AddElement(Prod, QStringLiteral("DesignatedProductClassification"));
    // The attributes are set only if the element was created. An item classification names its
    // list in listID, not in schemeID as the identifiers do.
    if (TeiXmlNode *Code = AddTextElement(C, QStringLiteral("ClassCode"), Cl.Value)) {
      if (!Cl.Scheme.isEmpty()) Code->SetAttr(QStringLiteral("listID"), Cl.Scheme);
      if (!Cl.SchemeVersion.isEmpty()) Code->SetAttr(QStringLiteral("listVersionID"), Cl.SchemeVersion);
    }
  }
  if (!ALine.OriginCountry.isEmpty())
    AddTextElement(AddElement(Prod, QStringLiteral("OriginTradeCountry")), QStringLiteral("ID"), ALine.OriginCountry);

  TeiXmlNode *Agr = AddElement(Item, QStringLiteral("SpecifiedLineTradeAgreement"));
  if (!ALine.OrderLineReference.isEmpty())
    AddTextElement(AddElement(Agr, QStringLiteral("BuyerOrderReferencedDocument")), QStringLiteral("LineID"),
                   ALine.OrderLineReference);
  // The quantity the price refers to: 12.50 with a base quantity of 100 means 12.50 per 100 units.
  // Gross and net price get the same base, as otherwise the two could not be compared.
  const auto BasisQuantity = [&](TeiXmlNode *APrice) {
    if (!ALine.PriceBaseQuantity.HasValue()) return;
    TeiXmlNode *Q = AddTextElement(APrice, QStringLiteral("BasisQuantity"), DecimalToText(ALine.PriceBaseQuantity));
    if (Q && !ALine.PriceBaseUnitCode.isEmpty()) Q->SetAttr(QStringLiteral("unitCode"), ALine.PriceBaseUnitCode);
  };
  // The discount is written inside the gross price, so without a gross price it does not appear.
  // The net price below comes from the invoice and is not calculated: gross 10, discount 2 and net
  // 8 are three given values.
  if (ALine.GrossPrice.HasValue()) {
    TeiXmlNode *G = AddElement(Agr, QStringLiteral("GrossPriceProductTradePrice"));
    AddAmount(G, QStringLiteral("ChargeAmount"), 0, ALine.GrossPrice);
    BasisQuantity(G);
    if (ALine.PriceDiscount.HasValue()) {
      TeiXmlNode *D = AddElement(G, QStringLiteral("AppliedTradeAllowanceCharge"));
      AddIndicator(D, false);
      AddAmount(D, QStringLiteral("ActualAmount"), 0, ALine.PriceDiscount);
    }
  }
  TeiXmlNode *Net = AddElement(Agr, QStringLiteral("NetPriceProductTradePrice"));
  // OrZero keeps the amount present when the source has no net price; AddAmount would otherwise
  // write nothing and leave the price element without its amount.
  AddAmount(Net, QStringLiteral("ChargeAmount"), 0, ALine.NetPrice.OrZero());
  BasisQuantity(Net);

  TeiXmlNode *Del = AddElement(Item, QStringLiteral("SpecifiedLineTradeDelivery"));
  // OrZero supplies a quantity even if the source has none. The next line uses the element without
  // a null check and depends on that.
  TeiXmlNode *Billed = AddTextElement(Del, QStringLiteral("BilledQuantity"), DecimalToText(ALine.Quantity.OrZero()));
  if (!ALine.UnitCode.isEmpty()) Billed->SetAttr(QStringLiteral("unitCode"), ALine.UnitCode);

  TeiXmlNode *Set = AddElement(Item, QStringLiteral("SpecifiedLineTradeSettlement"));
  TeiXmlNode *Tax = AddElement(Set, QStringLiteral("ApplicableTradeTax"));
  AddTextElement(Tax, QStringLiteral("TypeCode"), QStringLiteral("VAT"));
  AddTextElement(Tax, QStringLiteral("CategoryCode"), ALine.VatCategory);
  AddTextElement(Tax, QStringLiteral("RateApplicablePercent"), CiiRateText(ALine.VatCategory, ALine.VatRate));
  // One known bound is enough to open the period; AddDate leaves out the bound that is zero.
  if (ALine.PeriodStart != 0 || ALine.PeriodEnd != 0) {
    TeiXmlNode *P = AddElement(Set, QStringLiteral("BillingSpecifiedPeriod"));
    AddDate(P, QStringLiteral("StartDateTime"), ALine.PeriodStart);
    AddDate(P, QStringLiteral("EndDateTime"), ALine.PeriodEnd);
  }
  for (const auto &AC : ALine.AllowanceCharges) {
    TeiXmlNode *A = AddElement(Set, QStringLiteral("SpecifiedTradeAllowanceCharge"));
    // Indicator, percentage, basis, amount and reason follow the schema's order. WriteSettlement
    // repeats the sequence for the whole invoice and adds the VAT category, which a line has
    // already stated in its own tax block.
    AddIndicator(A, AC->IsCharge);
    AddTextElement(A, QStringLiteral("CalculationPercent"), DecimalToText(AC->Percentage));
    AddAmount(A, QStringLiteral("BasisAmount"), 2, AC->BaseAmount);
    AddAmount(A, QStringLiteral("ActualAmount"), 2, AC->Amount);
    AddTextElement(A, QStringLiteral("ReasonCode"), AC->ReasonCode);
    AddTextElement(A, QStringLiteral("Reason"), AC->Reason);
  }
  AddAmount(AddElement(Set, QStringLiteral("SpecifiedTradeSettlementLineMonetarySummation")),
            QStringLiteral("LineTotalAmount"), 2, ALine.NetAmount.OrZero());
  // Type code 130 marks the reference as the invoiced object, as in WriteAgreement. Its scheme
  // goes into ReferenceTypeCode, not into a schemeID attribute.
  if (!ALine.ObjectId.Value.isEmpty()) {
    TeiXmlNode *R = AddElement(Set, QStringLiteral("AdditionalReferencedDocument"));
    AddTextElement(R, QStringLiteral("IssuerAssignedID"), ALine.ObjectId.Value);
    AddTextElement(R, QStringLiteral("TypeCode"), QStringLiteral("130"));
    AddTextElement(R, QStringLiteral("ReferenceTypeCode"), ALine.ObjectId.Scheme);
  }
  if (!ALine.AccountingReference.isEmpty())
    AddTextElement(AddElement(Set, QStringLiteral("ReceivableSpecifiedTradeAccountingAccount")), QStringLiteral("ID"),
                   ALine.AccountingReference);

  // Runs after the parent item is complete, so a group always precedes its sub-lines, and deeper
  // levels follow directly behind their own parent.
  if (Extended) {
    for (const auto &Sub : ALine.SubLines) AddLineItem(ATransaction, *Sub, ALine.Id);
  } else if (!ALine.SubLines.IsEmpty()) {
    Warn(QStringLiteral("Unterpositionen (Position ") + ALine.Id +
         QStringLiteral(") sind in CII nur im Profil EXTENDED möglich und wurden weggelassen."));
  }
}

// ---------------------------------------------------------------------------------------
// The three header blocks

void TCiiWriter::WriteAgreement(TeiXmlNode *A) {
  using S = TeiCiiScope;
  const TeiInvoice &I = *FInv;
  AddTextElement(A, QStringLiteral("BuyerReference"), I.BuyerReference);
  AddParty(A, QStringLiteral("SellerTradeParty"), true, I.Seller);
  AddParty(A, QStringLiteral("BuyerTradeParty"), true, I.Buyer);
  // Written by hand and not through AddParty, because a tax representative carries only name,
  // address and VAT number here.
  if (Allowed(S::csBasicWL) && !I.TaxRepresentative.IsEmpty()) {
    TeiXmlNode *T = AddElement(A, QStringLiteral("SellerTaxRepresentativeTradeParty"));
    AddTextElement(T, QStringLiteral("Name"), I.TaxRepresentative.Name);
    AddAddress(T, QStringLiteral("PostalTradeAddress"), I.TaxRepresentative.Address);
    if (!I.TaxRepresentative.VatId.isEmpty())
      AddTextElement(AddElement(T, QStringLiteral("SpecifiedTaxRegistration")), QStringLiteral("ID"),
                     I.TaxRepresentative.VatId)
          ->SetAttr(QStringLiteral("schemeID"), QStringLiteral("VA"));
  }
  const auto RefDoc = [&](const QString &AName, const QString &AId) {
    AddTextElement(AddElement(A, AName), QStringLiteral("IssuerAssignedID"), AId);
  };
  if (Allowed(S::csEN16931) && !I.SalesOrderReference.isEmpty())
    RefDoc(QStringLiteral("SellerOrderReferencedDocument"), I.SalesOrderReference);
  if (!I.PurchaseOrderReference.isEmpty())
    RefDoc(QStringLiteral("BuyerOrderReferencedDocument"), I.PurchaseOrderReference);
  if (Allowed(S::csBasicWL) && !I.ContractReference.isEmpty())
    RefDoc(QStringLiteral("ContractReferencedDocument"), I.ContractReference);
  // Attachments, tender, invoiced object and project below all start with csEN16931, so smaller
  // profiles end here, without a warning.
  if (!Allowed(S::csEN16931)) return;
  for (const auto &D : I.AdditionalDocuments) {
    TeiXmlNode *R = AddElement(A, QStringLiteral("AdditionalReferencedDocument"));
    AddTextElement(R, QStringLiteral("IssuerAssignedID"), D->Id);
    AddTextElement(R, QStringLiteral("URIID"), D->ExternalUri);
    // Supporting documents, the tender reference and the invoiced object share one element name,
    // and only the type code tells them apart: 916, 50 and 130. A document without a code of its
    // own therefore gets 916.
    AddTextElement(R, QStringLiteral("TypeCode"), D->TypeCode.isEmpty() ? QStringLiteral("916") : D->TypeCode);
    AddTextElement(R, QStringLiteral("Name"), D->Description);
    // The attachment is embedded as Base64 text. The check for content comes first because the
    // attributes are set on the new element without a null check.
    if (!D->Content.isEmpty()) {
      TeiXmlNode *B = AddTextElement(R, QStringLiteral("AttachmentBinaryObject"), QString::fromLatin1(D->Content.toBase64()));
      B->SetAttr(QStringLiteral("mimeCode"), D->MimeCode);
      B->SetAttr(QStringLiteral("filename"), D->FileName);
    }
  }
  if (!I.TenderOrLotReference.isEmpty()) {
    TeiXmlNode *R = AddElement(A, QStringLiteral("AdditionalReferencedDocument"));
    AddTextElement(R, QStringLiteral("IssuerAssignedID"), I.TenderOrLotReference);
    AddTextElement(R, QStringLiteral("TypeCode"), QStringLiteral("50"));
  }
  if (!I.InvoicedObject.Value.isEmpty()) {
    TeiXmlNode *R = AddElement(A, QStringLiteral("AdditionalReferencedDocument"));
    AddTextElement(R, QStringLiteral("IssuerAssignedID"), I.InvoicedObject.Value);
    AddTextElement(R, QStringLiteral("TypeCode"), QStringLiteral("130"));
    AddTextElement(R, QStringLiteral("ReferenceTypeCode"), I.InvoicedObject.Scheme);
  }
  if (!I.ProjectReference.isEmpty()) {
    TeiXmlNode *P = AddElement(A, QStringLiteral("SpecifiedProcuringProject"));
    AddTextElement(P, QStringLiteral("ID"), I.ProjectReference);
    // A project known only by its reference gets a fixed text as its name, so that the Name
    // element is never empty.
    AddTextElement(P, QStringLiteral("Name"), I.ProjectName.isEmpty() ? QStringLiteral("Project reference") : I.ProjectName);
  }
}

void TCiiWriter::WriteDelivery(TeiXmlNode *D) {
  using S = TeiCiiScope;
  const TeiInvoice &I = *FInv;
  // The smallest profile has no delivery details. The delivery element that Run has already
  // created stays in the document, empty.
  if (!Allowed(S::csBasicWL)) return;
  if (!I.DeliverToName.isEmpty() || !I.DeliverToLocation.Value.isEmpty() || !I.DeliverToAddress.IsEmpty()) {
    TeiXmlNode *P = AddElement(D, QStringLiteral("ShipToTradeParty"));
    // The location is written either as GlobalID with its scheme or as a plain ID, never as both.
    if (!I.DeliverToLocation.Scheme.isEmpty())
      AddId(P, QStringLiteral("GlobalID"), I.DeliverToLocation);
    else
      AddTextElement(P, QStringLiteral("ID"), I.DeliverToLocation.Value);
    AddTextElement(P, QStringLiteral("Name"), I.DeliverToName);
    AddAddress(P, QStringLiteral("PostalTradeAddress"), I.DeliverToAddress);
  }
  if (Allowed(S::csExtended) && !I.ShipFrom.IsEmpty()) AddParty(D, QStringLiteral("ShipFromTradeParty"), false, I.ShipFrom);
  // The wrapper is created in the argument, before AddDate can test for zero. Without the check
  // here, a missing date would leave an empty event element.
  if (I.ActualDeliveryDate != 0)
    AddDate(AddElement(D, QStringLiteral("ActualDeliverySupplyChainEvent")), QStringLiteral("OccurrenceDateTime"),
            I.ActualDeliveryDate);
  if (!I.DespatchAdviceReference.isEmpty())
    AddTextElement(AddElement(D, QStringLiteral("DespatchAdviceReferencedDocument")), QStringLiteral("IssuerAssignedID"),
                   I.DespatchAdviceReference);
  if (Allowed(S::csEN16931) && !I.ReceivingAdviceReference.isEmpty())
    AddTextElement(AddElement(D, QStringLiteral("ReceivingAdviceReferencedDocument")), QStringLiteral("IssuerAssignedID"),
                   I.ReceivingAdviceReference);
}

void TCiiWriter::WriteSettlement(TeiXmlNode *St) {
  using S = TeiCiiScope;
  const TeiInvoice &I = *FInv;
  // Without WL only the invoice currency and the basis, tax, grand and payable totals remain of
  // this block.
  const bool WL = Allowed(S::csBasicWL);
  // A tax currency equal to the invoice currency is no second currency (CII's BR-53 refuses it).
  const bool OwnTaxCurrency = !I.TaxCurrencyCode.isEmpty() && I.TaxCurrencyCode != I.CurrencyCode;
  if (WL) {
    AddTextElement(St, QStringLiteral("CreditorReferenceID"), I.Payment.CreditorId);
    AddTextElement(St, QStringLiteral("PaymentReference"), I.Payment.RemittanceInfo);
    if (OwnTaxCurrency) AddTextElement(St, QStringLiteral("TaxCurrencyCode"), I.TaxCurrencyCode);
  }
  AddTextElement(St, QStringLiteral("InvoiceCurrencyCode"), I.CurrencyCode);
  if (Allowed(S::csExtended) && !I.Invoicer.IsEmpty()) AddParty(St, QStringLiteral("InvoicerTradeParty"), false, I.Invoicer);
  if (Allowed(S::csExtended) && !I.Invoicee.IsEmpty()) AddParty(St, QStringLiteral("InvoiceeTradeParty"), false, I.Invoicee);
  if (WL && !I.Payee.IsEmpty()) {
    TeiXmlNode *P = AddElement(St, QStringLiteral("PayeeTradeParty"));
    for (const TeiId &Id : I.Payee.Identifiers) {
      if (!Id.Scheme.isEmpty())
        AddId(P, QStringLiteral("GlobalID"), Id);
      else
        AddTextElement(P, QStringLiteral("ID"), Id.Value);
    }
    AddTextElement(P, QStringLiteral("Name"), I.Payee.Name);
    if (!I.Payee.LegalRegistration.IsEmpty())
      AddId(AddElement(P, QStringLiteral("SpecifiedLegalOrganization")), QStringLiteral("ID"), I.Payee.LegalRegistration);
  }
  // The means code is the mandatory part: without it no bank account is written, even if transfers
  // are present. With a code but no transfers, one element without an account is written.
  if (WL && !I.Payment.MeansCode.isEmpty()) {
    if (!I.Payment.CreditTransfers.empty())
      for (const TeiCreditTransfer &T : I.Payment.CreditTransfers) AddPaymentMeans(St, T, true);
    else
      AddPaymentMeans(St, TeiCreditTransfer(), false);
  }
  if (WL) {
    // The invoice has one tax point date, but CII keeps it inside the VAT breakdown. It is written
    // in the first entry only, so an invoice without a breakdown does not show it.
    bool First = true;
    for (const auto &B : I.VatBreakdown) {
      TeiXmlNode *T = AddElement(St, QStringLiteral("ApplicableTradeTax"));
      AddAmount(T, QStringLiteral("CalculatedAmount"), 2, B->TaxAmount.OrZero());
      AddTextElement(T, QStringLiteral("TypeCode"), QStringLiteral("VAT"));
      AddTextElement(T, QStringLiteral("ExemptionReason"), B->ExemptionReason);
      AddAmount(T, QStringLiteral("BasisAmount"), 2, B->TaxableAmount.OrZero());
      AddTextElement(T, QStringLiteral("CategoryCode"), B->Category);
      AddTextElement(T, QStringLiteral("ExemptionReasonCode"), B->ExemptionCode);
      if (First && I.TaxPointDate != 0) {
        TeiXmlNode *D = AddElement(T, QStringLiteral("TaxPointDate"));
        D->AddText(Udt, QStringLiteral("DateString"), DateToYyyymmdd(I.TaxPointDate))
            ->SetAttr(QStringLiteral("format"), QStringLiteral("102"));
      }
      First = false;
      // The code of the breakdown entry wins over the one for the whole invoice, and
      // VatDateCodeToCii converts whichever applies.
      AddTextElement(T, QStringLiteral("DueDateTypeCode"),
                     VatDateCodeToCii(B->DueDateCode.isEmpty() ? I.VatPointDateCode : B->DueDateCode));
      AddTextElement(T, QStringLiteral("RateApplicablePercent"), DecimalToText(B->Rate));
    }
    if (I.PeriodStart != 0 || I.PeriodEnd != 0) {
      TeiXmlNode *P = AddElement(St, QStringLiteral("BillingSpecifiedPeriod"));
      AddDate(P, QStringLiteral("StartDateTime"), I.PeriodStart);
      AddDate(P, QStringLiteral("EndDateTime"), I.PeriodEnd);
    }
    for (const auto &AC : I.AllowanceCharges) {
      TeiXmlNode *A = AddElement(St, QStringLiteral("SpecifiedTradeAllowanceCharge"));
      AddIndicator(A, AC->IsCharge);
      AddTextElement(A, QStringLiteral("CalculationPercent"), DecimalToText(AC->Percentage));
      AddAmount(A, QStringLiteral("BasisAmount"), 2, AC->BaseAmount);
      AddAmount(A, QStringLiteral("ActualAmount"), 2, AC->Amount);
      AddTextElement(A, QStringLiteral("ReasonCode"), AC->ReasonCode);
      AddTextElement(A, QStringLiteral("Reason"), AC->Reason);
      TeiXmlNode *T = AddElement(A, QStringLiteral("CategoryTradeTax"));
      AddTextElement(T, QStringLiteral("TypeCode"), QStringLiteral("VAT"));
      AddTextElement(T, QStringLiteral("CategoryCode"), AC->VatCategory);
      AddTextElement(T, QStringLiteral("RateApplicablePercent"), CiiRateText(AC->VatCategory, AC->VatRate));
    }
    // Any one of payment text, due date or mandate opens the block. A direct debit invoice without
    // text or due date still has to carry its mandate.
    if (!I.PaymentTermsText.isEmpty() || I.DueDate != 0 || !I.Payment.MandateId.isEmpty()) {
      TeiXmlNode *T = AddElement(St, QStringLiteral("SpecifiedTradePaymentTerms"));
      AddTextElement(T, QStringLiteral("Description"), I.PaymentTermsText);
      AddDate(T, QStringLiteral("DueDateDateTime"), I.DueDate);
      AddTextElement(T, QStringLiteral("DirectDebitMandateID"), I.Payment.MandateId);
    }
    // These structured terms come in addition to the block above, one element for each term. Two
    // percent within 10 days becomes a BasisPeriodMeasure of 10 with unit DAY and a
    // CalculationPercent of 2.
    if (Allowed(S::csExtended)) {
      for (const TeiPaymentTerm &PT : I.PaymentTerms) {
        TeiXmlNode *T = AddElement(St, QStringLiteral("SpecifiedTradePaymentTerms"));
        AddTextElement(T, QStringLiteral("Description"), PT.Description);
        AddDate(T, QStringLiteral("DueDateDateTime"), PT.DueDate);
        // The percentage decides about the whole discount block: a term with only a discount
        // amount or base is written without it. Zero days leave out just the period.
        if (PT.DiscountPercent.HasValue()) {
          TeiXmlNode *D = AddElement(T, QStringLiteral("ApplicableTradePaymentDiscountTerms"));
          if (PT.DiscountDays > 0)
            AddTextElement(D, QStringLiteral("BasisPeriodMeasure"), QString::number(PT.DiscountDays))
                ->SetAttr(QStringLiteral("unitCode"), QStringLiteral("DAY"));
          AddAmount(D, QStringLiteral("BasisAmount"), 2, PT.DiscountBase);
          AddTextElement(D, QStringLiteral("CalculationPercent"), DecimalToText(PT.DiscountPercent));
          AddAmount(D, QStringLiteral("ActualDiscountAmount"), 2, PT.DiscountAmount);
        }
      }
    }
  }
  if (!I.ThirdPartyPayments.empty())
    Warn(QStringLiteral("Drittzahlungen (BG-DEX-09) gibt es nur in XRechnung UBL; sie wurden weggelassen."));

  TeiXmlNode *M = AddElement(St, QStringLiteral("SpecifiedTradeSettlementHeaderMonetarySummation"));
  if (WL) {
    AddAmount(M, QStringLiteral("LineTotalAmount"), 2, I.LineTotal.OrZero());
    AddAmount(M, QStringLiteral("ChargeTotalAmount"), 2, I.ChargeTotal);
    AddAmount(M, QStringLiteral("AllowanceTotalAmount"), 2, I.AllowanceTotal);
  }
  AddAmount(M, QStringLiteral("TaxBasisTotalAmount"), 2, I.TaxExclusiveAmount.OrZero());
  // Two elements of the same name can follow each other, told apart by currencyID: first the tax
  // in invoice currency, then the same tax in the tax currency. The HasValue tests also protect
  // the attribute calls, since AddAmount returns null without a value.
  if (I.TaxTotal.HasValue())
    AddAmount(M, QStringLiteral("TaxTotalAmount"), 2, I.TaxTotal)->SetAttr(QStringLiteral("currencyID"), I.CurrencyCode);
  if (I.TaxTotalInTaxCurrency.HasValue() && OwnTaxCurrency)
    AddAmount(M, QStringLiteral("TaxTotalAmount"), 2, I.TaxTotalInTaxCurrency)
        ->SetAttr(QStringLiteral("currencyID"), I.TaxCurrencyCode);
  if (Allowed(S::csEN16931)) AddAmount(M, QStringLiteral("RoundingAmount"), 2, I.RoundingAmount);
  AddAmount(M, QStringLiteral("GrandTotalAmount"), 2, I.TaxInclusiveAmount.OrZero());
  if (WL) AddAmount(M, QStringLiteral("TotalPrepaidAmount"), 2, I.PrepaidAmount);
  // Always written, because CiiPayable returns a value in every case: the given amount, the
  // calculated one or zero.
  AddAmount(M, QStringLiteral("DuePayableAmount"), 2, CiiPayable(I));

  if (I.PrecedingInvoices.size() > 1)
    Warn(QStringLiteral("CII erlaubt nur eine vorherige Rechnung (BG-3); weitere wurden weggelassen."));
  // Takes the first entry of the list, so the order in the invoice decides which preceding invoice
  // is kept.
  if (WL && !I.PrecedingInvoices.empty()) {
    const TeiPrecedingInvoice &P = I.PrecedingInvoices.front();
    TeiXmlNode *R = AddElement(St, QStringLiteral("InvoiceReferencedDocument"));
    AddTextElement(R, QStringLiteral("IssuerAssignedID"), P.Id);
    // AddDate cannot be used here: this date needs the "qdt" namespace for its text element, while
    // AddDate writes "udt".
    if (P.IssueDate != 0)
      AddElement(R, QStringLiteral("FormattedIssueDateTime"))
          ->AddText(Qdt, QStringLiteral("DateTimeString"), DateToYyyymmdd(P.IssueDate))
          ->SetAttr(QStringLiteral("format"), QStringLiteral("102"));
  }
  if (WL && !I.BuyerAccountingReference.isEmpty())
    AddTextElement(AddElement(St, QStringLiteral("ReceivableSpecifiedTradeAccountingAccount")), QStringLiteral("ID"),
                   I.BuyerAccountingReference);
}

std::unique_ptr<TeiXmlDocument> TCiiWriter::Run(const TeiInvoice &AInvoice, TeiCiiScope AScope, QStringList *AWarnings) {
  // The three members are the state shared by all writing methods and must be set before any of
  // them is called. Invoice and warning list are only borrowed and have to outlive the run.
  FInv = &AInvoice;
  FScope = AScope;
  FWarnings = AWarnings;
  auto Doc = std::make_unique<TeiXmlDocument>();
  Doc->DeclarePrefix(QStringLiteral("rsm"), Rsm);
  Doc->DeclarePrefix(QStringLiteral("qdt"), Qdt);
  Doc->DeclarePrefix(QStringLiteral("ram"), Ram);
  Doc->DeclarePrefix(QStringLiteral("udt"), Udt);
  TeiXmlNode *Root = Doc->CreateRoot(Rsm, QStringLiteral("CrossIndustryInvoice"));

  TeiXmlNode *Ctx = Root->Add(Rsm, QStringLiteral("ExchangedDocumentContext"));
  if (!AInvoice.BusinessProcess.isEmpty())
    AddTextElement(AddElement(Ctx, QStringLiteral("BusinessProcessSpecifiedDocumentContextParameter")),
                   QStringLiteral("ID"), AInvoice.BusinessProcess);
  AddTextElement(AddElement(Ctx, QStringLiteral("GuidelineSpecifiedDocumentContextParameter")), QStringLiteral("ID"),
                 AInvoice.Guideline);

  TeiXmlNode *Ex = Root->Add(Rsm, QStringLiteral("ExchangedDocument"));
  AddTextElement(Ex, QStringLiteral("ID"), AInvoice.Id);
  AddTextElement(Ex, QStringLiteral("TypeCode"), AInvoice.TypeCode);
  // Built by hand and not with AddDate, which would drop the whole element for a zero date; here
  // the IssueDateTime element is written in any case.
  TeiXmlNode *Issue = AddElement(Ex, QStringLiteral("IssueDateTime"));
  if (TeiXmlNode *S = Issue->AddText(Udt, QStringLiteral("DateTimeString"), DateToYyyymmdd(AInvoice.IssueDate)))
    S->SetAttr(QStringLiteral("format"), QStringLiteral("102"));
  if (Allowed(TeiCiiScope::csBasicWL))
    for (const TeiNote &N : AInvoice.Notes) {
      TeiXmlNode *Note = AddElement(Ex, QStringLiteral("IncludedNote"));
      AddTextElement(Note, QStringLiteral("Content"), N.Text);
      AddTextElement(Note, QStringLiteral("SubjectCode"), N.SubjectCode);
    }

  // The schema wants the lines first, then agreement, delivery and settlement. The three header
  // elements are created for every scope, even if a method adds nothing to its own.
  TeiXmlNode *Tr = Root->Add(Rsm, QStringLiteral("SupplyChainTradeTransaction"));
  // csMinimum and csBasicWL carry no lines, so these are skipped without a warning; the totals in
  // the settlement still come from the invoice.
  if (Allowed(TeiCiiScope::csBasic))
    for (const auto &L : AInvoice.Lines()) AddLineItem(Tr, *L, QString());
  WriteAgreement(AddElement(Tr, QStringLiteral("ApplicableHeaderTradeAgreement")));
  WriteDelivery(AddElement(Tr, QStringLiteral("ApplicableHeaderTradeDelivery")));
  WriteSettlement(AddElement(Tr, QStringLiteral("ApplicableHeaderTradeSettlement")));

  // Must come last, when the tree is complete. Many line and party details are written without a
  // test of the scope, and this step removes those the profile lacks, naming them in the warnings.
  // csFull keeps everything that was written.
  if (AScope != TeiCiiScope::csFull) FilterByProfile(Root, CiiProfileOf(AScope), FWarnings);
  return Doc;
}

// Each call uses a new writer, so no scope or warning list carries over from an earlier invoice.
// The caller owns the returned document; AWarnings may be null if the messages are not wanted.
std::unique_ptr<TeiXmlDocument> WriteCii(const TeiInvoice &AInvoice, TeiCiiScope AScope, QStringList *AWarnings) {
  TCiiWriter W;
  return W.Run(AInvoice, AScope, AWarnings);
}

} // namespace kivEInvoice
