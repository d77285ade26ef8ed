/*
 * Supplies the e-invoice tests with models, either read from JSON fixtures or built in code.
 * LoadModel parses a file and passes its nested objects to small readers, which turn a missing key
 * into an empty value; it takes amounts as the file states them and calculates nothing. FullModel
 * fills nearly all areas of an invoice by hand, lets Calculate run once the inputs are complete,
 * and then sets the few values that depend on its result or must stay as given. SizedModel starts
 * from a loaded fixture and adds lines up to a wanted count. The invoices are handed over as
 * unique_ptr, so the caller owns them.
 */
#include "EInvoiceFixtures.h"

#include "einvoice/kivEInvoice.Ubl.h"
#include "platform/rtl/DateUtils.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include <stdexcept>

using namespace kivEInvoice;
using Json = nlohmann::ordered_json;

namespace kivEInvoiceTest {

QString ReferenceDir() { return QString::fromUtf8(KIV_EINVOICE_SHARED); }
QString FixtureDir() { return QString::fromUtf8(KIV_EINVOICE_FIXTURES); }

// Lists the example files by name without their ending: chopped(4) takes off ".xml". Sorting by
// name gives the same order on each run; a missing directory gives an empty list.
QStringList ExampleNames() {
  QStringList R;
  for (const QString &F : QDir(ReferenceDir() + "/examples").entryList({"*.xml"}, QDir::Files, QDir::Name))
    R << F.chopped(4);
  return R;
}

namespace {

// The contains test is needed because operator[] on a const object must not be used with a missing
// key. A key that is present has to hold a string; a number or null makes get throw.
QString S(const Json &J, const char *AKey) {
  return J.contains(AKey) ? QString::fromStdString(J[AKey].get<std::string>()) : QString();
}
// Amounts stand in the fixtures as strings, so they never pass through a double. A missing key
// gives a default TeiDecimal, which is not the same as a parsed "0".
TeiDecimal Dec(const Json &J, const char *AKey) { return J.contains(AKey) ? TeiDecimal::Parse(S(J, AKey)) : TeiDecimal(); }
// Returns 0 for a missing date, the value the dump treats as no date.
double Date(const Json &J, const char *AKey) { return J.contains(AKey) ? IsoDateToDate(S(J, AKey)) : 0; }
// The members are filled by position, so the order Value, Scheme, SchemeVersion must match the
// struct.
TeiId Id(const Json &J, const char *AKey) {
  if (!J.contains(AKey)) return TeiId();
  const Json &I = J[AKey];
  return TeiId{S(I, "Value"), S(I, "Scheme"), S(I, "SchemeVersion")};
}
std::vector<TeiId> Ids(const Json &J, const char *AKey) {
  std::vector<TeiId> R;
  if (J.contains(AKey))
    for (const Json &I : J[AKey]) R.push_back(TeiId{S(I, "Value"), S(I, "Scheme"), S(I, "SchemeVersion")});
  return R;
}

// Assigns all seven fields, so a key missing from the JSON clears what the address held before.
void Address(const Json &J, TeiAddress &A) {
  A.Line1 = S(J, "Line1");
  A.Line2 = S(J, "Line2");
  A.Line3 = S(J, "Line3");
  A.City = S(J, "City");
  A.PostCode = S(J, "PostCode");
  A.Subdivision = S(J, "Subdivision");
  A.CountryCode = S(J, "CountryCode");
}

// Address and Contact are touched only when their object is present; the remaining fields are
// overwritten in any case.
void Party(const Json &J, TeiParty &P) {
  P.Name = S(J, "Name");
  P.TradingName = S(J, "TradingName");
  P.Identifiers = Ids(J, "Identifiers");
  P.LegalRegistration = Id(J, "LegalRegistration");
  P.VatId = S(J, "VatId");
  P.TaxRegistrationId = S(J, "TaxRegistrationId");
  P.LegalInfo = S(J, "LegalInfo");
  P.ElectronicAddress = Id(J, "ElectronicAddress");
  if (J.contains("Address")) Address(J["Address"], P.Address);
  if (J.contains("Contact")) {
    P.Contact.Name = S(J["Contact"], "Name");
    P.Contact.Phone = S(J["Contact"], "Phone");
    P.Contact.Email = S(J["Contact"], "Email");
  }
}

void AllowanceCharge(const Json &J, TeiAllowanceCharge &A) {
  // A real JSON boolean, unlike the amounts; without the key the entry counts as an allowance.
  A.IsCharge = J.value("IsCharge", false);
  A.Amount = Dec(J, "Amount");
  A.BaseAmount = Dec(J, "BaseAmount");
  A.Percentage = Dec(J, "Percentage");
  A.VatCategory = S(J, "VatCategory");
  A.VatRate = Dec(J, "VatRate");
  A.Reason = S(J, "Reason");
  A.ReasonCode = S(J, "ReasonCode");
}

// Fills a line that already belongs to its list. SubLines have the same shape, so the function
// calls itself for them.
void LineFrom(const Json &J, TeiInvoiceLine &L) {
  L.Id = S(J, "Id");
  L.Note = S(J, "Note");
  L.ObjectId = Id(J, "ObjectId");
  L.Quantity = Dec(J, "Quantity");
  L.UnitCode = S(J, "UnitCode");
  L.NetAmount = Dec(J, "NetAmount");
  L.OrderLineReference = S(J, "OrderLineReference");
  L.AccountingReference = S(J, "AccountingReference");
  L.PeriodStart = Date(J, "PeriodStart");
  L.PeriodEnd = Date(J, "PeriodEnd");
  if (J.contains("AllowanceCharges"))
    for (const Json &A : J["AllowanceCharges"]) AllowanceCharge(A, *L.AllowanceCharges.Add());
  L.NetPrice = Dec(J, "NetPrice");
  L.PriceDiscount = Dec(J, "PriceDiscount");
  L.GrossPrice = Dec(J, "GrossPrice");
  L.PriceBaseQuantity = Dec(J, "PriceBaseQuantity");
  L.PriceBaseUnitCode = S(J, "PriceBaseUnitCode");
  L.VatCategory = S(J, "VatCategory");
  L.VatRate = Dec(J, "VatRate");
  L.ItemName = S(J, "ItemName");
  L.ItemDescription = S(J, "ItemDescription");
  L.SellerItemId = S(J, "SellerItemId");
  L.BuyerItemId = S(J, "BuyerItemId");
  L.StandardItemId = Id(J, "StandardItemId");
  L.Classifications = Ids(J, "Classifications");
  L.OriginCountry = S(J, "OriginCountry");
  if (J.contains("Attributes"))
    for (const Json &A : J["Attributes"]) L.Attributes.push_back(TeiItemAttribute{S(A, "Name"), S(A, "Value")});
  if (J.contains("SubLines"))
    for (const Json &Sub : J["SubLines"]) LineFrom(Sub, *L.SubLines.Add());
}

} // namespace

// Throws runtime_error when the file cannot be opened, and the JSON library's exceptions for
// broken JSON or a value of the wrong type, so a bad fixture never passes as an empty invoice.
std::unique_ptr<TeiInvoice> LoadModel(const QString &AJsonFile) {
  QFile F(AJsonFile);
  if (!F.open(QIODevice::ReadOnly)) throw std::runtime_error("fixture missing: " + AJsonFile.toStdString());
  // Being const, the parsed object cannot gain keys by a lookup; that is why the readers test
  // contains first.
  const Json J = Json::parse(F.readAll().toStdString());
  auto I = std::make_unique<TeiInvoice>();
  I->Id = S(J, "Id");
  // Only assigned when present, so that the model's own default survives. A plain assignment would
  // replace it with an empty text. CurrencyCode is handled likewise.
  if (J.contains("TypeCode")) I->TypeCode = S(J, "TypeCode");
  I->IssueDate = Date(J, "IssueDate");
  if (J.contains("CurrencyCode")) I->CurrencyCode = S(J, "CurrencyCode");
  I->TaxCurrencyCode = S(J, "TaxCurrencyCode");
  I->TaxPointDate = Date(J, "TaxPointDate");
  I->VatPointDateCode = S(J, "VatPointDateCode");
  I->DueDate = Date(J, "DueDate");
  I->BuyerReference = S(J, "BuyerReference");
  I->ProjectReference = S(J, "ProjectReference");
  I->ProjectName = S(J, "ProjectName");
  I->ContractReference = S(J, "ContractReference");
  I->PurchaseOrderReference = S(J, "PurchaseOrderReference");
  I->SalesOrderReference = S(J, "SalesOrderReference");
  I->ReceivingAdviceReference = S(J, "ReceivingAdviceReference");
  I->DespatchAdviceReference = S(J, "DespatchAdviceReference");
  I->TenderOrLotReference = S(J, "TenderOrLotReference");
  I->InvoicedObject = Id(J, "InvoicedObject");
  I->BuyerAccountingReference = S(J, "BuyerAccountingReference");
  I->PaymentTermsText = S(J, "PaymentTermsText");
  if (J.contains("Notes"))
    for (const Json &N : J["Notes"]) I->AddNote(S(N, "Text"), S(N, "SubjectCode"));
  I->BusinessProcess = S(J, "BusinessProcess");
  I->Guideline = S(J, "Guideline");
  if (J.contains("PrecedingInvoices"))
    for (const Json &P : J["PrecedingInvoices"]) I->PrecedingInvoices.push_back(TeiPrecedingInvoice{S(P, "Id"), Date(P, "IssueDate")});
  const std::pair<const char *, TeiParty *> Parties[] = {
      {"Seller", &I->Seller}, {"Buyer", &I->Buyer}, {"Payee", &I->Payee}, {"TaxRepresentative", &I->TaxRepresentative},
      {"ShipFrom", &I->ShipFrom}, {"Invoicer", &I->Invoicer}, {"Invoicee", &I->Invoicee}};
  for (const auto &[Key, P] : Parties)
    if (J.contains(Key)) Party(J[Key], *P);
  I->DeliverToName = S(J, "DeliverToName");
  I->DeliverToLocation = Id(J, "DeliverToLocation");
  I->ActualDeliveryDate = Date(J, "ActualDeliveryDate");
  I->PeriodStart = Date(J, "PeriodStart");
  I->PeriodEnd = Date(J, "PeriodEnd");
  if (J.contains("DeliverToAddress")) Address(J["DeliverToAddress"], I->DeliverToAddress);
  if (J.contains("Payment")) {
    const Json &P = J["Payment"];
    I->Payment.MeansCode = S(P, "MeansCode");
    I->Payment.MeansText = S(P, "MeansText");
    I->Payment.RemittanceInfo = S(P, "RemittanceInfo");
    if (P.contains("CreditTransfers"))
      for (const Json &C : P["CreditTransfers"])
        I->Payment.CreditTransfers.push_back(TeiCreditTransfer{S(C, "AccountId"), S(C, "AccountName"), S(C, "ServiceProviderId")});
    I->Payment.CardPan = S(P, "CardPan");
    I->Payment.CardHolder = S(P, "CardHolder");
    I->Payment.MandateId = S(P, "MandateId");
    I->Payment.CreditorId = S(P, "CreditorId");
    I->Payment.DebitedAccount = S(P, "DebitedAccount");
  }
  if (J.contains("AllowanceCharges"))
    for (const Json &A : J["AllowanceCharges"]) AllowanceCharge(A, *I->AllowanceCharges.Add());
  // The totals come from the file as stated, even if they do not match the lines, so a fixture can
  // carry an invoice with its original figures.
  I->LineTotal = Dec(J, "LineTotal");
  I->AllowanceTotal = Dec(J, "AllowanceTotal");
  I->ChargeTotal = Dec(J, "ChargeTotal");
  I->TaxExclusiveAmount = Dec(J, "TaxExclusiveAmount");
  I->TaxTotal = Dec(J, "TaxTotal");
  I->TaxTotalInTaxCurrency = Dec(J, "TaxTotalInTaxCurrency");
  I->TaxInclusiveAmount = Dec(J, "TaxInclusiveAmount");
  I->PrepaidAmount = Dec(J, "PrepaidAmount");
  I->RoundingAmount = Dec(J, "RoundingAmount");
  I->PayableAmount = Dec(J, "PayableAmount");
  if (J.contains("VatBreakdown"))
    for (const Json &V : J["VatBreakdown"]) {
      // AddVat hands out a pointer to an entry that the invoice keeps; it is only filled here.
      // AddDocument below works the same way.
      TeiVatBreakdown *B = I->AddVat();
      B->TaxableAmount = Dec(V, "TaxableAmount");
      B->TaxAmount = Dec(V, "TaxAmount");
      B->Category = S(V, "Category");
      B->Rate = Dec(V, "Rate");
      B->ExemptionReason = S(V, "ExemptionReason");
      B->ExemptionCode = S(V, "ExemptionCode");
      B->DueDateCode = S(V, "DueDateCode");
    }
  if (J.contains("AdditionalDocuments"))
    for (const Json &D : J["AdditionalDocuments"]) {
      TeiDocumentReference *R = I->AddDocument();
      R->Id = S(D, "Id");
      R->TypeCode = S(D, "TypeCode");
      R->Description = S(D, "Description");
      R->ExternalUri = S(D, "ExternalUri");
      // The attachment is stored as Base64 text; a missing key ends as empty content.
      R->Content = QByteArray::fromBase64(S(D, "ContentBase64").toLatin1());
      R->MimeCode = S(D, "MimeCode");
      R->FileName = S(D, "FileName");
    }
  if (J.contains("Lines"))
    for (const Json &L : J["Lines"]) LineFrom(L, *I->Lines().Add());
  return I;
}

namespace {

// Parses text instead of taking a double, so that a value such as 0.95 is exact.
TeiDecimal FixDec(const char *AText) { return TeiDecimal::Parse(QString::fromUtf8(AText)); }

// ATag tells the two parties apart, for instance "Verkauf GmbH" and "Kunde GmbH". VatId, address
// and contact person are the same for both, so a mix-up of these would not show.
void FillParty(TeiParty &P, const QString &ATag, bool AWithIds) {
  P.Name = ATag + " GmbH";
  P.TradingName = ATag + " Handel";
  if (AWithIds) {
    // One identifier without and one with a scheme, to cover both forms.
    P.Identifiers.push_back(TeiId::Create(ATag + "-K1", QString()));
    P.Identifiers.push_back(TeiId::Create("4000001123452", "0088"));
  }
  P.LegalRegistration = TeiId::Create("HRB 12345", QString());
  P.VatId = "DE123456789";
  P.TaxRegistrationId = "201/113/40209";
  P.LegalInfo = "Geschäftsführer: Erika Muster";
  P.ElectronicAddress = TeiId::Create(ATag.toLower() + "@example.org", "EM");
  P.Address.Line1 = "Hauptstraße 1";
  P.Address.Line2 = "Hinterhaus";
  P.Address.Line3 = "3. OG";
  P.Address.City = "Berlin";
  P.Address.PostCode = "10115";
  P.Address.Subdivision = "Berlin";
  P.Address.CountryCode = "DE";
  P.Contact.Name = "Erika Muster";
  P.Contact.Phone = "+49 30 123456";
  P.Contact.Email = "erika@example.org";
}

} // namespace

// Builds the invoice in three stages: inputs first, then Calculate, then the values that follow
// from it or must not be touched by it. New lines, allowances or charges belong before Calculate,
// otherwise the totals do not include them.
std::unique_ptr<TeiInvoice> FullModel() {
  auto I = std::make_unique<TeiInvoice>();
  I->Id = "RE-2024-0001";
  I->IssueDate = EncodeDate(2024, 3, 15);
  I->TaxCurrencyCode = "CHF";
  I->VatPointDateCode = "3";
  I->DueDate = EncodeDate(2024, 4, 14);
  I->BuyerReference = "04011000-12345-34";
  I->ProjectReference = "PRJ-7";
  I->ProjectName = "Umbau Lager";
  I->ContractReference = "V-2023-17";
  I->PurchaseOrderReference = "B-4711";
  I->SalesOrderReference = "A-0815";
  I->ReceivingAdviceReference = "WE-99";
  I->DespatchAdviceReference = "LS-123";
  I->TenderOrLotReference = "LOS-3";
  I->InvoicedObject = TeiId::Create("ZAEHLER-42", "AAA");
  I->BuyerAccountingReference = "4711-KST";
  I->PaymentTermsText = "Zahlbar innerhalb von 30 Tagen ohne Abzug";
  I->AddNote("Es gelten unsere AGB.", "AAI");
  I->AddNote("Lieferung frei Haus <inkl. Verpackung> & Montage", "REG");
  I->BusinessProcess = "urn:fdc:peppol.eu:2017:poacc:billing:01:1.0";
  I->Guideline = "urn:cen.eu:en16931:2017";
  I->PrecedingInvoices.push_back(TeiPrecedingInvoice{"RE-2023-0999", EncodeDate(2023, 12, 1)});
  I->PrecedingInvoices.push_back(TeiPrecedingInvoice{"RE-2023-0998", EncodeDate(2023, 11, 1)});
  FillParty(I->Seller, "Verkauf", true);
  FillParty(I->Buyer, "Kunde", true);
  // Overrides what FillParty set, so the three buyer changes have to stay below that call. The
  // text is a marker: if it turns up in a written invoice, a field was written that should be left
  // out.
  I->Buyer.TaxRegistrationId = "not-written-for-buyers";
  I->Buyer.LegalInfo.clear();  // no buyer description in EN 16931
  // Removes the identifier without a scheme; the one with scheme 0088 remains.
  I->Buyer.Identifiers.erase(I->Buyer.Identifiers.begin());  // one buyer identifier is recommended
  // Payee and tax representative are filled sparsely on purpose of contrast with seller and buyer:
  // just a name with a few identifying fields.
  I->Payee.Name = "Factoring AG";
  I->Payee.Identifiers.push_back(TeiId::Create("4000001000005", "0088"));
  I->Payee.LegalRegistration = TeiId::Create("HRB 999", QString());
  I->TaxRepresentative.Name = "Steuervertreter GmbH";
  I->TaxRepresentative.VatId = "DE987654321";
  I->TaxRepresentative.Address.City = "München";
  I->TaxRepresentative.Address.CountryCode = "DE";
  I->DeliverToName = "Lager Nord";
  I->DeliverToLocation = TeiId::Create("4000001987658", "0088");
  I->ActualDeliveryDate = EncodeDate(2024, 3, 10);
  I->PeriodStart = EncodeDate(2024, 3, 1);
  I->PeriodEnd = EncodeDate(2024, 3, 31);
  I->DeliverToAddress.Line1 = "Industrieweg 5";
  I->DeliverToAddress.City = "Hamburg";
  I->DeliverToAddress.PostCode = "20095";
  I->DeliverToAddress.CountryCode = "DE";
  I->Payment.MeansCode = "58";
  I->Payment.MeansText = "SEPA-Überweisung";
  I->Payment.RemittanceInfo = "RE-2024-0001";
  I->Payment.CreditTransfers.push_back(TeiCreditTransfer{"DE02120300000000202051", "Verkauf GmbH", "BYLADEM1001"});
  // A second account without a service provider, next to the complete one above.
  I->Payment.CreditTransfers.push_back(TeiCreditTransfer{"1234567890", "Verkauf GmbH", ""});
  I->Payment.CardPan = "1234";
  I->Payment.CardHolder = "Erika Muster";
  I->Payment.MandateId = "MANDAT-1";
  I->Payment.CreditorId = "DE98ZZZ09999999999";
  I->Payment.DebitedAccount = "DE02500105170137075030";
  // The figures agree with each other: 25 March is 10 days after the issue date, and 2 % of 100.00
  // is 2.00.
  I->PaymentTerms.push_back(TeiPaymentTerm{"2 % Skonto bei Zahlung binnen 10 Tagen", EncodeDate(2024, 3, 25), 10, FixDec("2"),
                                           FixDec("100.00"), FixDec("2.00"), 0, TeiDecimal()});
  I->ThirdPartyPayments.push_back(TeiThirdPartyPayment{"GUTSCHEIN", FixDec("0"), "Gutschein"});
  // An allowance given by base and percentage, 5 % of 100 = 5, with Amount left unset. The charge
  // below takes the other way and states its amount directly.
  TeiAllowanceCharge *A = I->AddAllowanceCharge(false);
  A->BaseAmount = FixDec("100");
  A->Percentage = FixDec("5");
  A->VatCategory = "S";
  A->VatRate = FixDec("19");
  A->Reason = "Treuerabatt";
  A->ReasonCode = "95";
  TeiAllowanceCharge *C = I->AddAllowanceCharge(true);
  C->Amount = FixDec("10");
  C->VatCategory = "S";
  C->VatRate = FixDec("19");
  C->Reason = "Fracht";
  C->ReasonCode = "FC";
  TeiDocumentReference *Doc = I->AddDocument();
  Doc->Id = "Stundenzettel";
  Doc->Description = "Stundennachweis März";
  // The length must match the literal: 23 characters, without the terminating zero. It has to be
  // adjusted together with the text.
  Doc->Content = QByteArray("%PDF-1.4 kleiner Anhang", 23);
  Doc->MimeCode = "application/pdf";
  Doc->FileName = "stunden.pdf";
  // The second document is a mere link without content, the counterpart to the embedded one.
  TeiDocumentReference *Link = I->AddDocument();
  Link->Id = "Lieferschein";
  Link->TypeCode = "916";
  Link->ExternalUri = "https://example.org/ls/123";

  TeiInvoiceLine *L1 = I->AddLine();
  L1->Note = "Montage inklusive";
  L1->ObjectId = TeiId::Create("OBJ-1", "AAA");
  // The numbers of this line fit together: 27.50 less 2.50 gives 25, times 4 gives 100, less the
  // line allowance of 5 gives 95.
  L1->Quantity = FixDec("4");
  L1->UnitCode = "H87";
  L1->OrderLineReference = "1";
  L1->AccountingReference = "8400";
  L1->PeriodStart = EncodeDate(2024, 3, 1);
  L1->PeriodEnd = EncodeDate(2024, 3, 10);
  L1->GrossPrice = FixDec("27.50");
  L1->PriceDiscount = FixDec("2.50");
  L1->NetPrice = FixDec("25");
  L1->PriceBaseQuantity = FixDec("1");
  L1->PriceBaseUnitCode = "H87";
  L1->VatCategory = "S";
  L1->VatRate = FixDec("19");
  L1->ItemName = "Regal \"Nord\"";
  L1->ItemDescription = "Schwerlastregal, verzinkt";
  L1->SellerItemId = "ART-100";
  L1->BuyerItemId = "K-100";
  L1->StandardItemId = TeiId::Create("4012345678901", "0160");
  L1->Classifications.push_back(TeiId{"12345678", "TST", "19.05.01"});
  L1->OriginCountry = "DE";
  L1->Attributes.push_back(TeiItemAttribute{"Farbe", "grau"});
  // This allowance states all three figures: 5 % of 100 is 5.
  TeiAllowanceCharge *LA = L1->AllowanceCharges.Add();
  LA->Amount = FixDec("5");
  LA->BaseAmount = FixDec("100");
  LA->Percentage = FixDec("5");
  LA->Reason = "Mengenrabatt";
  LA->ReasonCode = "95";
  // Added directly to the list of sub-lines, so its Id is set by hand, whereas the top-level lines
  // leave theirs to AddLine.
  TeiInvoiceLine *Sub = L1->SubLines.Add();
  Sub->Id = "1.1";
  Sub->Quantity = FixDec("4");
  Sub->UnitCode = "H87";
  // A group line's amount is the sum of its detail lines.
  Sub->NetPrice = FixDec("23.75");
  // 4 * 23.75 = 95.00, the same as the net amount of the line above it. Changing a price or
  // quantity in one of them requires changing the other.
  Sub->NetAmount = FixDec("95.00");
  Sub->VatCategory = "S";
  Sub->VatRate = FixDec("19");
  Sub->ItemName = "Regalboden";
  // Brings in a second tax rate and a fractional quantity: 1.5 * 60 = 90.
  TeiInvoiceLine *L2 = I->AddLine();
  L2->Quantity = FixDec("1.5");
  L2->UnitCode = "HUR";
  L2->NetPrice = FixDec("60");
  L2->VatCategory = "S";
  L2->VatRate = FixDec("7");
  L2->ItemName = "Beratung";
  // An exempt line, so the invoice has three tax groups: 19 %, 7 % and category E.
  TeiInvoiceLine *L3 = I->AddLine();
  L3->Quantity = FixDec("1");
  L3->UnitCode = "C62";
  L3->NetPrice = FixDec("12.34");
  L3->VatCategory = "E";
  L3->VatRate = FixDec("0");
  L3->ItemName = "Versicherung";
  // Added by hand before Calculate, because the exemption reason and code are not found on any
  // line.
  TeiVatBreakdown *Exempt = I->AddVat();
  Exempt->Category = "E";
  Exempt->Rate = FixDec("0");
  Exempt->ExemptionReason = "Steuerfrei nach § 4 Nr. 10 UStG";
  Exempt->ExemptionCode = "VATEX-EU-132";
  I->Calculate();
  // Needs the TaxTotal that Calculate has just set. The inputs work out to 19.00 + 6.30 = 25.30,
  // times 0.95 gives 24.035, so the rounding to two places matters.
  I->TaxTotalInTaxCurrency = (I->TaxTotal * FixDec("0.95")).Round(2);
  // Present but zero: MINIMUM and BASIC WL carry neither, and their totals must still add up.
  I->PrepaidAmount = FixDec("0.00");
  I->RoundingAmount = FixDec("0.00");
  // Another marker value that should not appear in a written invoice.
  I->Extensions.insert("DK.Profile", "not written");
  return I;
}

// ALines is a minimum, not an exact size: when the fixture already has that many lines or more, it
// comes back unchanged.
std::unique_ptr<TeiInvoice> SizedModel(int ALines) {
  auto I = LoadModel(FixtureDir() + "/CII_example1.json");
  const int Have = static_cast<int>(I->Lines().Count());
  // Counts on from the fixture's lines, so K is the zero-based position of the new line and makes
  // its name and item number unique.
  for (int K = Have; K < ALines; ++K) {
    TeiInvoiceLine *L = I->AddLine();
    // Cycles through 1 to 7 and is never zero: K = 10 gives 10 % 7 + 1 = 4.
    L->Quantity = TeiDecimal::FromInt(K % 7 + 1);
    L->UnitCode = "C62";
    L->NetPrice = TeiDecimal::Create(1000 + K, 2);
    L->VatCategory = "S";
    L->VatRate = TeiDecimal::FromInt(21);
    L->ItemName = QStringLiteral("Artikel %1").arg(K);
    L->SellerItemId = QStringLiteral("A-%1").arg(K);
  }
  // Without new lines the fixture keeps the totals it states.
  if (ALines > Have) {
    // Also clears the net amounts loaded from the fixture, so that the old and the new lines enter
    // Calculate in the same state.
    for (const auto &L : I->Lines()) L->NetAmount = TeiDecimal();
    I->Calculate();
  }
  return I;
}

} // namespace kivEInvoiceTest
