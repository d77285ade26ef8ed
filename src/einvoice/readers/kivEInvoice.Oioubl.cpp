#include "einvoice/readers/kivEInvoice.Oioubl.h"

#include "einvoice/kivEInvoice.Ubl.h"
#include "einvoice/readers/kivEInvoice.ReaderKit.h"

#include <QHash>

namespace kivEInvoice {

namespace {

// The EAS codes of national VAT numbers, by ISO country code (35 countries).
const QHash<QString, QString> &OioVatSchemes() {
  static const QHash<QString, QString> Table = {
      {"AD", "9922"}, {"AL", "9923"}, {"AT", "9914"}, {"BA", "9924"}, {"BE", "9925"}, {"BG", "9926"}, {"CH", "9927"},
      {"CY", "9928"}, {"CZ", "9929"}, {"DE", "9930"}, {"EE", "9931"}, {"ES", "9920"}, {"FI", "0213"}, {"GB", "9932"},
      {"GR", "9933"}, {"HR", "9934"}, {"HU", "9910"}, {"IE", "9935"}, {"IT", "0211"}, {"LI", "9936"}, {"LT", "9937"},
      {"LU", "9938"}, {"LV", "9939"}, {"MC", "9940"}, {"ME", "9941"}, {"MK", "9942"}, {"MT", "9943"}, {"NL", "9944"},
      {"PL", "9945"}, {"PT", "9946"}, {"RO", "9947"}, {"RS", "9948"}, {"SI", "9949"}, {"SK", "9950"}, {"SM", "9951"}};
  return Table;
}

// OIOUBL states a line's VAT category and percent in the line's own TaxTotal, where EN 16931
// keeps them in the item; a line the UBL reader left without a category takes them from there.
// The top-level lines stand in the document order the UBL reader read them in.
void OioLineCategoriesFromTaxTotal(const TeiXmlDocument *ADocument, TeiInvoice &AInvoice) {
  const TeiXmlNode *Root = ADocument->Root();
  QList<TeiXmlNode *> Lines = TeiXmlNode::FindAll(Root, UblNs::Cac, QStringLiteral("InvoiceLine"));
  Lines += TeiXmlNode::FindAll(Root, UblNs::Cac, QStringLiteral("CreditNoteLine"));
  if (Lines.size() != AInvoice.Lines().Count()) return;
  for (int I = 0; I < Lines.size(); ++I) {
    TeiInvoiceLine &L = *AInvoice.Lines()[I];
    if (!L.VatCategory.isEmpty()) continue;
    // A line may carry excise beside VAT; only the VAT subtotal names the category.
    const TeiXmlNode *Sub = nullptr;
    for (const TeiXmlNode *TT : TeiXmlNode::FindAll(Lines[I], UblNs::Cac, QStringLiteral("TaxTotal")))
      for (const TeiXmlNode *S : TeiXmlNode::FindAll(TT, UblNs::Cac, QStringLiteral("TaxSubtotal")))
        if (!Sub && IsUblVatSubtotal(S)) Sub = S;
    const TeiXmlNode *Cat = TeiXmlNode::Find(Sub, UblNs::Cac, QStringLiteral("TaxCategory"));
    if (!Cat) continue;
    L.VatCategory = TeiXmlNode::ChildText(Cat, UblNs::Cbc, QStringLiteral("ID"));
    if (L.VatRate.IsEmpty()) L.VatRate = DecimalOrEmpty(TeiXmlNode::ChildText(Cat, UblNs::Cbc, QStringLiteral("Percent")));
  }
}

// OIOUBL names a party in PartyName and often leaves out the legal entity the UBL reader takes
// the name from; such a party keeps its only name also as its name.
void OioPartyNameFromTradingName(TeiParty &AParty) {
  if (AParty.Name.isEmpty()) AParty.Name = AParty.TradingName;
}

} // namespace

QString OioublSchemeToEas(const QString &AScheme, TeiId &AId) {
  if (AScheme == QLatin1String("GLN")) return QStringLiteral("0088");
  if (AScheme == QLatin1String("DK:CVR")) {
    if (AId.Value.startsWith(QLatin1String("DK"), Qt::CaseInsensitive)) AId.Value.remove(0, 2);
    return QStringLiteral("0184");
  }
  if (AScheme == QLatin1String("DK:SE")) return QStringLiteral("0198");
  if (AScheme == QLatin1String("DK:P")) return QStringLiteral("0096");
  if (AScheme == QLatin1String("DUNS")) return QStringLiteral("0060");
  if (AScheme.size() == 6 && AScheme.endsWith(QLatin1String(":VAT"))) return OioVatSchemes().value(AScheme.left(2));
  if (AScheme == QLatin1String("ZZZ")) return QString();
  return AScheme;
}

QString OioublTaxCategory(const QString &ACategory) {
  if (ACategory == QLatin1String("StandardRated")) return QStringLiteral("S");
  if (ACategory == QLatin1String("ReverseCharge")) return QStringLiteral("AE");
  if (ACategory == QLatin1String("ZeroRated")) return QStringLiteral("Z");
  return ACategory;
}

TeiId NormaliseOioublId(const TeiId &AId) {
  TeiId R = AId;
  R.Scheme = OioublSchemeToEas(AId.Scheme, R);
  return R;
}

void NormaliseOioublParty(TeiParty &AParty) {
  AParty.ElectronicAddress = NormaliseOioublId(AParty.ElectronicAddress);
  for (TeiId &Id : AParty.Identifiers) Id = NormaliseOioublId(Id);
  AParty.LegalRegistration = NormaliseOioublId(AParty.LegalRegistration);
  // OIOUBL names the tax scheme of a Danish VAT number differently, so the UBL reader files it as
  // a tax registration.
  if (AParty.VatId.isEmpty() && !AParty.TaxRegistrationId.isEmpty()) {
    AParty.VatId = AParty.TaxRegistrationId;
    AParty.TaxRegistrationId.clear();
  }
}

std::unique_ptr<TeiInvoice> ReadOioublInvoice(const TeiXmlDocument *ADocument) {
  auto Inv = ReadUblInvoice(ADocument);
  TeiInvoice &I = *Inv;
  for (const auto &V : I.VatBreakdown) {
    V->Category = OioublTaxCategory(V->Category);
    if (V->Category == QLatin1String("Z") && V->Rate.HasValue() && !V->Rate.IsZero()) V->Category = QStringLiteral("S");
  }
  // OIOUBL credit notes of UBL 2.0 carry no type code; the root says what the document is.
  if (I.TypeCode.isEmpty())
    I.TypeCode = ADocument->Root()->LocalName() == QLatin1String("CreditNote") ? QStringLiteral("381") : QStringLiteral("380");
  OioLineCategoriesFromTaxTotal(ADocument, I);
  // Top-level lines only: sub-lines keep their OIOUBL names.
  for (const auto &L : I.Lines()) {
    L->VatCategory = OioublTaxCategory(L->VatCategory);
    for (const auto &A : L->AllowanceCharges) A->VatCategory = OioublTaxCategory(A->VatCategory);
  }
  for (const auto &A : I.AllowanceCharges) {
    A->VatCategory = OioublTaxCategory(A->VatCategory);
    // MultiplierFactorNumeric is a fraction in OIOUBL; a product beyond range becomes absent.
    if (A->Percentage.HasValue()) A->Percentage = KitMul(A->Percentage, TeiDecimal::Create(100, 0));
  }
  // Duties read as charges name at most their VAT category; the rate is the breakdown's for that
  // category, and a duty naming none takes the only category the breakdown has.
  for (const auto &A : I.AllowanceCharges) {
    if (!A->IsCharge || A->VatRate.HasValue()) continue;
    if (A->VatCategory.isEmpty() && I.VatBreakdown.Count() == 1) A->VatCategory = I.VatBreakdown[0]->Category;
    for (const auto &V : I.VatBreakdown)
      if (V->Category == A->VatCategory && A->VatRate.IsEmpty()) A->VatRate = V->Rate;
  }
  NormaliseOioublParty(I.Seller);
  NormaliseOioublParty(I.Buyer);
  NormaliseOioublParty(I.Payee);
  NormaliseOioublParty(I.TaxRepresentative);
  for (TeiParty *P : {&I.Seller, &I.Buyer, &I.Payee, &I.TaxRepresentative}) OioPartyNameFromTradingName(*P);
  // OIOUBL puts the VAT amount into TaxExclusiveAmount; the net total is derived instead.
  I.TaxExclusiveAmount = KitAdd(KitSub(I.LineTotal.OrZero(), I.AllowanceTotal.OrZero()), I.ChargeTotal.OrZero());
  I.Extensions.insert(QStringLiteral("DK.Profile"), I.BusinessProcess);
  KitVatCategoryRules(*Inv);
  return Inv;
}

} // namespace kivEInvoice
