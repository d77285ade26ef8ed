#pragma once
// What every invoice reader shares: the namespace bases of the national formats, the lookups
// that never fail on missing content, Base64 attachments, guarded sums and the sub-line depth
// limit. A reader raises only for a root it does not accept; unreadable numbers, dates and
// attachments become absent values.
#include "einvoice/kivEInvoice.Model.h"
#include "einvoice/kivEInvoice.Xml.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace kivEInvoice {

// Leading parts of the published schema namespaces; detection and the readers share them.
namespace NsBase {
extern const QString FatturaPA;   // compared ignoring letter case
extern const QString Facturae;
extern const QString EbInterface;
extern const QString Ksef;
extern const QString Isdoc;
} // namespace NsBase

// Sub-lines nest at most this deep below a top-level line (a top-level line is level 1). A line
// that would go deeper is read as a top-level line, so no file can build a tree deeper than this.
constexpr int MaxSubLineDepth = 32;

// Characters with codes up to 32 removed at both ends.
QString KitTrim(const QString &AText);
QString KitText(const TeiXmlNode *ANode, const QString &ANs, const QString &AName);
TeiDecimal KitDecimal(const TeiXmlNode *ANode, const QString &ANs, const QString &AName);
double KitDate(const TeiXmlNode *ANode, const QString &ANs, const QString &AName);
// Base64 after removing line feeds and carriage returns (and blanks when AAlsoBlanks); strict
// decoding, and any failure gives the empty array without an error.
QByteArray KitBase64(const QString &AText, bool AAlsoBlanks);
// Decimal sum and product for the readers' own arithmetic: empty operands count as 0, and a
// result beyond the decimal range becomes the absent value instead of an error, so content
// never makes a reader fail.
TeiDecimal KitAdd(const TeiDecimal &A, const TeiDecimal &B);
TeiDecimal KitSub(const TeiDecimal &A, const TeiDecimal &B);
TeiDecimal KitMul(const TeiDecimal &A, const TeiDecimal &B);
// The lookups of a reader whose elements all stand in the root's namespace.
struct TKitNsReader {
  QString Ns;
  const TeiXmlNode *E(const TeiXmlNode *AParent, const char *AName) const {
    return TeiXmlNode::Find(AParent, Ns, QLatin1String(AName));
  }
  QList<TeiXmlNode *> All(const TeiXmlNode *AParent, const char *AName) const {
    return TeiXmlNode::FindAll(AParent, Ns, QLatin1String(AName));
  }
  QString T(const TeiXmlNode *AParent, const char *AName) const {
    return TeiXmlNode::ChildText(AParent, Ns, QLatin1String(AName));
  }
  TeiDecimal D(const TeiXmlNode *AParent, const char *AName) const { return KitDecimal(AParent, Ns, QLatin1String(AName)); }
  double Date(const TeiXmlNode *AParent, const char *AName) const { return KitDate(AParent, Ns, QLatin1String(AName)); }
};
// A fresh invoice as every reader starts it (type code "380", currency "EUR").
std::unique_ptr<TeiInvoice> KitNewInvoice();

} // namespace kivEInvoice
