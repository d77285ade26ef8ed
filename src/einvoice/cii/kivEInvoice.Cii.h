#pragma once
// The CII D16B writer: turns a TeiInvoice into a CrossIndustryInvoice in one of the profile
// scopes, in the schema's element order, and cuts the result to the profile. Model content that
// CII or the profile cannot carry is left out with a German warning, each text once.
#include "einvoice/kivEInvoice.Model.h"
#include "einvoice/kivEInvoice.Xml.h"

#include <QStringList>

#include <memory>

namespace kivEInvoice {

// Order matters: a scope passes the gate of every scope at or below it; csFull passes all.
enum class TeiCiiScope : int { csFull, csMinimum, csBasicWL, csBasic, csEN16931, csExtended };

TeiCiiScope CiiScopeFromGuideline(const QString &AGuideline);
// Profile number of a scope (0 MINIMUM .. 4 EXTENDED); -1 for csFull.
inline int CiiProfileOf(TeiCiiScope AScope) { return static_cast<int>(AScope) - 1; }

// Removes every element below ARoot whose path the profile does not allow; adds one warning
// per distinct path of a removed element that had text or children. AWarnings may be null.
void FilterByProfile(TeiXmlNode *ARoot, int AProfile, QStringList *AWarnings);

namespace CiiNs {
extern const QString Rsm, Qdt, Ram, Udt;
}

class TCiiWriter {
public:
  std::unique_ptr<TeiXmlDocument> Run(const TeiInvoice &AInvoice, TeiCiiScope AScope, QStringList *AWarnings);

private:
  void Warn(const QString &AText);
  bool Allowed(TeiCiiScope AScope) const;
  TeiXmlNode *AddElement(TeiXmlNode *ANode, const QString &AName);
  TeiXmlNode *AddTextElement(TeiXmlNode *ANode, const QString &AName, const QString &AText);
  TeiXmlNode *AddAmount(TeiXmlNode *ANode, const QString &AName, int AMinDecimals, const TeiDecimal &AValue);
  TeiXmlNode *AddDate(TeiXmlNode *ANode, const QString &AName, double ADate);
  TeiXmlNode *AddId(TeiXmlNode *ANode, const QString &AName, const TeiId &AId);
  void AddIndicator(TeiXmlNode *ANode, bool AValue);
  void AddAddress(TeiXmlNode *ANode, const QString &AName, const TeiAddress &AAddress);
  void AddParty(TeiXmlNode *ANode, const QString &AName, bool AFull, const TeiParty &AParty);
  void AddLineItem(TeiXmlNode *ATransaction, const TeiInvoiceLine &ALine, const QString &AParentId);
  void AddPaymentMeans(TeiXmlNode *ASettlement, const TeiCreditTransfer &ATransfer, bool AWithAccount);
  void WriteAgreement(TeiXmlNode *ANode);
  void WriteDelivery(TeiXmlNode *ANode);
  void WriteSettlement(TeiXmlNode *ANode);

  const TeiInvoice *FInv = nullptr;
  TeiCiiScope FScope = TeiCiiScope::csFull;
  QStringList *FWarnings = nullptr;
};

std::unique_ptr<TeiXmlDocument> WriteCii(const TeiInvoice &AInvoice, TeiCiiScope AScope, QStringList *AWarnings);

// True for a CrossIndustryInvoice root in the D16B namespace.
bool IsCiiDocument(const TeiXmlDocument *ADocument);
// Reads every profile without checking it; neither calculates nor validates. Raises EeiXmlError
// only for a document that is not CII; unreadable numbers, dates and attachments become absent.
// Sub-lines nest at most MaxSubLineDepth deep; an item below that becomes a top-level line.
std::unique_ptr<TeiInvoice> ReadCiiInvoice(const TeiXmlDocument *ADocument);

} // namespace kivEInvoice
