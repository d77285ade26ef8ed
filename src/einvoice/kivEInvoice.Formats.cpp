/*
 * Maps the root element of a parsed invoice XML to a numeric format code and passes the document
 * to the reader that belongs to this code. ReadInvoice switches on the result of
 * DetectInvoiceFormat, so the codes tie three places together: the name table, the detection and
 * the switch. A new format needs the same number in each of them.
 */
#include "einvoice/kivEInvoice.Formats.h"

#include "einvoice/cii/kivEInvoice.Cii.h"
#include "einvoice/kivEInvoice.Ubl.h"
#include "einvoice/readers/kivEInvoice.EbInterface.h"
#include "einvoice/readers/kivEInvoice.Facturae.h"
#include "einvoice/readers/kivEInvoice.FatturaPA.h"
#include "einvoice/readers/kivEInvoice.Finvoice.h"
#include "einvoice/readers/kivEInvoice.Isdoc.h"
#include "einvoice/readers/kivEInvoice.KSeF.h"
#include "einvoice/readers/kivEInvoice.Oioubl.h"
#include "einvoice/readers/kivEInvoice.ReaderKit.h"
#include "einvoice/readers/kivEInvoice.Zugferd1.h"

namespace kivEInvoice {

// The position is the code: a document detected as 6 is shown as "KSeF FA(3)". A name inserted in
// the middle would shift the names of the codes after it.
const std::array<QString, 11> InvoiceFormatNames = {
    QStringLiteral("unbekannt"),          QStringLiteral("UBL 2.1"),          QStringLiteral("UN/CEFACT CII D16B"),
    QStringLiteral("FatturaPA 1.2.2"),    QStringLiteral("Facturae 3.2.2"),   QStringLiteral("ebInterface 6.1"),
    QStringLiteral("KSeF FA(3)"),         QStringLiteral("ISDOC 6.0.2"),      QStringLiteral("Finvoice 3.0"),
    QStringLiteral("OIOUBL 2.1"),         QStringLiteral("ZUGFeRD 1.0 (CII D13B)")};

TeiInvoiceFormat DetectInvoiceFormat(const TeiXmlDocument *ADocument) {
  if (!ADocument || !ADocument->Root()) return 0;
  const TeiXmlNode *R = ADocument->Root();
  const QString &L = R->LocalName();
  const QString &Ns = R->NamespaceURI();
  if (IsUblDocument(ADocument)) {
    const QString Custom = TeiXmlNode::ChildText(R, UblNs::Cbc, QStringLiteral("CustomizationID"));
    // OIOUBL passes the UBL test too, so the customization text has to tell the two apart before
    // code 1 is given.
    return Custom.startsWith(QLatin1String("OIOUBL-2")) ? 9 : 1;
  }
  if (IsCiiDocument(ADocument)) return 2;
  if (IsFatturaPA(ADocument)) return 3;
  if (L == QLatin1String("Facturae") && Ns.startsWith(NsBase::Facturae)) return 4;
  // ebInterface and ISDOC share the root name "Invoice", so the namespace decides. Comparing only
  // its beginning accepts whatever version suffix follows the base.
  if (L == QLatin1String("Invoice") && Ns.startsWith(NsBase::EbInterface)) return 5;
  if (L == QLatin1String("Faktura") && Ns.startsWith(NsBase::Ksef)) return 6;
  if (L == QLatin1String("Invoice") && Ns.startsWith(NsBase::Isdoc)) return 7;
  // From here on the local name alone decides, whatever the namespace is.
  if (L == QLatin1String("Finvoice")) return 8;
  if (L == QLatin1String("CrossIndustryDocument")) return 10;
  return 0;
}

std::unique_ptr<TeiInvoice> ReadInvoice(const TeiXmlDocument *ADocument) {
  switch (DetectInvoiceFormat(ADocument)) {
  case 1: return ReadUblInvoice(ADocument);
  case 2: return ReadCiiInvoice(ADocument);
  case 3: return ReadFatturaPAInvoice(ADocument);
  case 4: return ReadFacturaeInvoice(ADocument);
  case 5: return ReadEbInterfaceInvoice(ADocument);
  case 6: return ReadKSeFInvoice(ADocument);
  case 7: return ReadIsdocInvoice(ADocument);
  case 8: return ReadFinvoiceInvoice(ADocument);
  case 9: return ReadOioublInvoice(ADocument);
  case 10: return ReadZugferd1Invoice(ADocument);
  default: break;
  }
  // Code 0: no reader knows the document.
  const TeiXmlNode *R = ADocument ? ADocument->Root() : nullptr;
  // A null document or one without a root ends here too, since both give code 0. The two texts in
  // the message are then empty.
  throw EeiXmlError(QStringLiteral("Format wird nicht unterstützt: %1 (%2)")
                        .arg(R ? R->LocalName() : QString(), R ? R->NamespaceURI() : QString()));
}

} // namespace kivEInvoice
