// The ebInterface 6.1 writer: the invoice model as an Austrian invoice (or credit memo), the
// elements in the order of the 6.1 schema. Amounts are rounded to the schema's two decimals.
#include "einvoice/readers/kivEInvoice.EbInterface.h"

#include <QDate>

namespace kivEInvoice {

namespace {

// Run declares this with an empty prefix, and the helpers create their elements in it.
const QString kEbWriteNs = QStringLiteral("http://www.ebinterface.at/schema/6p1/");

// Holds no state. The helpers append to the parent they are given, so the order of calls in Run
// and Partei is the order of elements in the document; moving a call moves its element.
class TEbWriter {
public:
  std::unique_ptr<TeiXmlDocument> Run(const TeiInvoice &AInvoice, QStringList *AWarnings);

private:
  // Leaves the element out when the text is empty and then returns nullptr. Code that needs the
  // node for an attribute therefore calls AddText directly.
  TeiXmlNode *Text(TeiXmlNode *AParent, const char *AName, const QString &AText)
  {
    return AText.isEmpty() ? nullptr : AParent->AddText(kEbWriteNs, QLatin1String(AName), AText);
  }
  TeiXmlNode *Knoten(TeiXmlNode *AParent, const char *AName) { return AParent->Add(kEbWriteNs, QLatin1String(AName)); }
  // An absent amount becomes "0.00", so the result is not empty and Text writes it. 12.5 gives
  // "12.50" and 2.345 gives "2.35".
  static QString Betrag(const TeiDecimal &AWert) { return AWert.OrZero().Round(2).ToString(2); }
  // Dates are day counts from 30 December 1899, so 45000 is 2023-03-15. 0 stands for no date and
  // gives an empty string, which makes Text skip the element.
  static QString Datum(TeiDate ADatum)
  {
    return ADatum == 0 ? QString() : QDate(1899, 12, 30).addDays(qint64(ADatum)).toString(Qt::ISODate);
  }
  void Partei(TeiXmlNode *AParent, const char *AName, const TeiParty &P, const QString &ABestellung);
  void Steuer(TeiXmlNode *AParent, const TeiDecimal &ABasis, const QString &AKategorie, const TeiDecimal &ASatz,
              const TeiDecimal *ABetrag);
};

// Writes seller and buyer alike. Name, Town and ZIP fall back to "-" so that their elements are
// present, while Street, Phone and Email drop out when empty.
void TEbWriter::Partei(TeiXmlNode *AParent, const char *AName, const TeiParty &P, const QString &ABestellung)
{
  TeiXmlNode *p = Knoten(AParent, AName);
  // Required; ebInterface writes "00000000" for a party without a VAT id.
  Text(p, "VATIdentificationNumber", P.VatId.isEmpty() ? QStringLiteral("00000000") : P.VatId);
  // Run passes an empty string for the biller, so an order reference can appear only under the
  // recipient.
  if (!ABestellung.isEmpty())
    Text(Knoten(p, "OrderReference"), "OrderID", ABestellung);
  TeiXmlNode *adr = Knoten(p, "Address");
  Text(adr, "Name", P.Name.isEmpty() ? QStringLiteral("-") : P.Name);
  Text(adr, "Street", P.Address.Line1);
  Text(adr, "Town", P.Address.City.isEmpty() ? QStringLiteral("-") : P.Address.City);
  Text(adr, "ZIP", P.Address.PostCode.isEmpty() ? QStringLiteral("-") : P.Address.PostCode);
  // Added even when the code is empty, so land can take the attribute; that one is set only for a
  // two-character code.
  TeiXmlNode *land = adr->AddText(kEbWriteNs, QStringLiteral("Country"), P.Address.CountryCode);
  if (P.Address.CountryCode.size() == 2)
    land->SetAttr(QStringLiteral("CountryCode"), P.Address.CountryCode);
  Text(adr, "Phone", P.Contact.Phone);
  Text(adr, "Email", P.Contact.Email);
}

// Serves both the invoice lines and the tax summary. Lines pass a null ABetrag, which leaves out
// TaxAmount; the summary passes the amount of its breakdown entry.
void TEbWriter::Steuer(TeiXmlNode *AParent, const TeiDecimal &ABasis, const QString &AKategorie, const TeiDecimal &ASatz,
                       const TeiDecimal *ABetrag)
{
  TeiXmlNode *t = Knoten(AParent, "TaxItem");
  Text(t, "TaxableAmount", Betrag(ABasis));
  // The rate is not rounded to two places: 20.00 is written as "20", 5.125 stays as it is, and an
  // absent rate becomes "0".
  t->AddText(kEbWriteNs, QStringLiteral("TaxPercent"), ASatz.OrZero().ToString())
      ->SetAttr(QStringLiteral("TaxCategoryCode"), AKategorie.isEmpty() ? QStringLiteral("S") : AKategorie);
  if (ABetrag)
    Text(t, "TaxAmount", Betrag(*ABetrag));
}

// AWarnings may be null; the parts that cannot be written are then left out without a message.
std::unique_ptr<TeiXmlDocument> TEbWriter::Run(const TeiInvoice &I, QStringList *AWarnings)
{
  auto doc = std::make_unique<TeiXmlDocument>();
  doc->DeclarePrefix(QString(), kEbWriteNs);
  TeiXmlNode *root = doc->CreateRoot(kEbWriteNs, QStringLiteral("Invoice"));
  root->SetAttr(QStringLiteral("GeneratingSystem"), QStringLiteral("kivERP"));
  // Only the document type tells a credit note apart here; amounts keep the sign they have in the
  // model.
  root->SetAttr(QStringLiteral("DocumentType"),
                I.Kind() == TeiInvoiceKind::ikCreditNote ? QStringLiteral("CreditMemo") : QStringLiteral("Invoice"));
  root->SetAttr(QStringLiteral("InvoiceCurrency"), I.CurrencyCode);

  Text(root, "InvoiceNumber", I.Id);
  Text(root, "InvoiceDate", Datum(I.IssueDate));
  Partei(root, "Biller", I.Seller, QString());
  Partei(root, "InvoiceRecipient", I.Buyer, I.BuyerReference);

  TeiXmlNode *liste = Knoten(Knoten(root, "Details"), "ItemList");
  for (int i = 0; i < I.Lines().Count(); ++i) {
    const TeiInvoiceLine &l = *I.Lines()[i];
    if (l.AllowanceCharges.Count() > 0 && AWarnings)
      AWarnings->append(QStringLiteral("ebInterface: Zu- und Abschläge von Position %1 werden nicht geschrieben.").arg(l.Id));
    TeiXmlNode *z = Knoten(liste, "ListLineItem");
    bool ok = false;
    // PositionNumber needs a positive integer: "007" is written as 7, while "1a" or "0" gives no
    // element.
    if (const int nr = l.Id.toInt(&ok); ok && nr > 0)
      Text(z, "PositionNumber", QString::number(nr));
    Text(z, "Description", l.ItemName.isEmpty() ? l.ItemDescription : l.ItemName);
    Text(z, "ArticleNumber", l.SellerItemId);
    // Quantity and unit price keep all their places, since rounding a price such as 0.0125 to two
    // would change it.
    z->AddText(kEbWriteNs, QStringLiteral("Quantity"), l.Quantity.OrZero().ToString())
        ->SetAttr(QStringLiteral("Unit"), l.UnitCode.isEmpty() ? QStringLiteral("C62") : l.UnitCode);
    TeiXmlNode *preis = z->AddText(kEbWriteNs, QStringLiteral("UnitPrice"), l.NetPrice.OrZero().ToString());
    if (l.PriceBaseQuantity.HasValue())
      preis->SetAttr(QStringLiteral("BaseQuantity"), l.PriceBaseQuantity.ToString());
    Steuer(z, l.NetAmount, l.VatCategory, l.VatRate, nullptr);
    // Taken from the model, not recalculated from quantity and price.
    Text(z, "LineItemAmount", Betrag(l.NetAmount));
  }
  if (I.AllowanceCharges.Count() > 0 && AWarnings)
    AWarnings->append(QStringLiteral("ebInterface: Zu- und Abschläge auf Belegebene werden nicht geschrieben."));

  // The element is written even when there is no breakdown entry.
  TeiXmlNode *steuer = Knoten(root, "Tax");
  for (int i = 0; i < I.VatBreakdown.Count(); ++i) {
    const TeiVatBreakdown &v = *I.VatBreakdown[i];
    Steuer(steuer, v.TaxableAmount, v.Category, v.Rate, &v.TaxAmount);
  }
  Text(root, "TotalGrossAmount", Betrag(I.TaxInclusiveAmount));
  // Prepaid and rounding amounts appear only when non-zero, whereas the gross and payable totals
  // are written in any case.
  if (!I.PrepaidAmount.OrZero().IsZero())
    Text(root, "PrepaidAmount", Betrag(I.PrepaidAmount));
  if (!I.RoundingAmount.OrZero().IsZero())
    Text(root, "RoundingAmount", Betrag(I.RoundingAmount));
  Text(root, "PayableAmount", Betrag(I.PayableAmount));
  // Either a due date or a text is enough for this block; Text then skips the missing one.
  if (I.DueDate != 0 || !I.PaymentTermsText.isEmpty()) {
    TeiXmlNode *b = Knoten(root, "PaymentConditions");
    Text(b, "DueDate", Datum(I.DueDate));
    Text(b, "Comment", I.PaymentTermsText);
  }
  return doc;
}

} // namespace

// The caller owns the returned document. Warnings are appended, so earlier entries in the list
// stay.
std::unique_ptr<TeiXmlDocument> WriteEbInterface(const TeiInvoice &AInvoice, QStringList *AWarnings)
{
  TEbWriter w;
  return w.Run(AInvoice, AWarnings);
}

} // namespace kivEInvoice
