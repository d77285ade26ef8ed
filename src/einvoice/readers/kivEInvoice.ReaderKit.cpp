#include "einvoice/readers/kivEInvoice.ReaderKit.h"

#include "einvoice/kivEInvoice.Ubl.h"

namespace kivEInvoice {

namespace NsBase {
const QString FatturaPA = QStringLiteral("http://ivaservizi.agenziaentrate.gov.it/docs/xsd/fatture/");
const QString Facturae = QStringLiteral("http://www.facturae.");
const QString EbInterface = QStringLiteral("http://www.ebinterface.at/schema/");
const QString Ksef = QStringLiteral("http://crd.gov.pl/wzor/");
const QString Isdoc = QStringLiteral("http://isdoc.cz/namespace/");
} // namespace NsBase

QString KitTrim(const QString &AText) {
  qsizetype B = 0, E = AText.size();
  while (B < E && AText.at(B).unicode() <= u' ') ++B;
  while (E > B && AText.at(E - 1).unicode() <= u' ') --E;
  return AText.mid(B, E - B);
}

QString KitText(const TeiXmlNode *ANode, const QString &ANs, const QString &AName) {
  return TeiXmlNode::ChildText(ANode, ANs, AName);
}

TeiDecimal KitDecimal(const TeiXmlNode *ANode, const QString &ANs, const QString &AName) {
  return DecimalOrEmpty(TeiXmlNode::ChildText(ANode, ANs, AName));
}

double KitDate(const TeiXmlNode *ANode, const QString &ANs, const QString &AName) {
  return IsoDateToDate(TeiXmlNode::ChildText(ANode, ANs, AName));
}

QByteArray KitBase64(const QString &AText, bool AAlsoBlanks) {
  QByteArray Raw;
  Raw.reserve(AText.size());
  for (QChar C : AText) {
    const char16_t U = C.unicode();
    if (U == u'\n' || U == u'\r' || (AAlsoBlanks && U == u' ')) continue;
    // Anything outside Latin-1 cannot be Base64; it must fail the decoding, not be truncated
    // into a valid character.
    Raw.append(U < 128 ? static_cast<char>(U) : '\x01');
  }
  const auto R = QByteArray::fromBase64Encoding(Raw, QByteArray::AbortOnBase64DecodingErrors);
  if (!R) return QByteArray();
  return R.decoded;
}

TeiDecimal KitAdd(const TeiDecimal &A, const TeiDecimal &B) {
  try {
    return A + B;
  } catch (const EeiDecimalError &) {
    return TeiDecimal();
  }
}

TeiDecimal KitSub(const TeiDecimal &A, const TeiDecimal &B) {
  try {
    return A - B;
  } catch (const EeiDecimalError &) {
    return TeiDecimal();
  }
}

TeiDecimal KitMul(const TeiDecimal &A, const TeiDecimal &B) {
  try {
    return A * B;
  } catch (const EeiDecimalError &) {
    return TeiDecimal();
  }
}

std::unique_ptr<TeiInvoice> KitNewInvoice() { return std::make_unique<TeiInvoice>(); }

} // namespace kivEInvoice
