#pragma once
// What every invoice reader shares: the namespace bases of the national formats, the lookups
// that never fail on missing content, guarded sums and the sub-line depth
// limit. A reader raises only for a root it does not accept; unreadable numbers, dates and
// attachments become absent values. Attachments stay Base64 text until used (TeiBinary).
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
// What EN 16931 allows per VAT category, applied to what a national format gives: category O
// ("not subject to VAT") carries no rate on lines, allowances and charges (the breakdown keeps
// the one the file gives; XRechnung asks for it), and only the exempt categories (E, AE, K, G, O)
// keep an exemption reason or code.
void KitVatCategoryRules(TeiInvoice &AInvoice);
// A fresh invoice as every reader starts it (type code "380", currency "EUR").
std::unique_ptr<TeiInvoice> KitNewInvoice();

} // namespace kivEInvoice
