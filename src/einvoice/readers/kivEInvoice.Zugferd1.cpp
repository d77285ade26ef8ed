#include "einvoice/readers/kivEInvoice.Zugferd1.h"

#include "einvoice/cii/kivEInvoice.Cii.h"
#include "einvoice/readers/kivEInvoice.ReaderKit.h"

#include <QHash>
#include <QStringList>

#include <utility>
#include <vector>

namespace kivEInvoice {

namespace {

using N = TeiXmlNode;

const QString ZgfRsm16 = QStringLiteral("urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100");

QString ZgfNamespace(const QString &ANs) {
  static const QString Ram = QStringLiteral("urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:");
  static const QString Udt = QStringLiteral("urn:un:unece:uncefact:data:standard:UnqualifiedDataType:");
  static const QString Qdt = QStringLiteral("urn:un:unece:uncefact:data:standard:QualifiedDataType:");
  if (ANs == QLatin1String("urn:ferd:CrossIndustryDocument:invoice:1p0")) return ZgfRsm16;
  if (ANs.startsWith(Ram)) return Ram + QLatin1String("100");
  if (ANs.startsWith(Udt)) return Udt + QLatin1String("100");
  if (ANs.startsWith(Qdt)) return Qdt + QLatin1String("100");
  return ANs;
}

QString ZgfName(const QString &AName, const QString &AParent, int ALevel) {
  static const QHash<QString, QString> Plain = {
      {"SpecifiedExchangedDocumentContext", "ExchangedDocumentContext"},
      {"HeaderExchangedDocument", "ExchangedDocument"},
      {"SpecifiedSupplyChainTradeTransaction", "SupplyChainTradeTransaction"},
      {"ApplicableSupplyChainTradeAgreement", "ApplicableHeaderTradeAgreement"},
      {"ApplicableSupplyChainTradeDelivery", "ApplicableHeaderTradeDelivery"},
      {"ApplicableSupplyChainTradeSettlement", "ApplicableHeaderTradeSettlement"},
      {"SpecifiedSupplyChainTradeAgreement", "SpecifiedLineTradeAgreement"},
      {"SpecifiedSupplyChainTradeDelivery", "SpecifiedLineTradeDelivery"},
      {"SpecifiedSupplyChainTradeSettlement", "SpecifiedLineTradeSettlement"},
      {"ApplicablePercent", "RateApplicablePercent"},
      {"DeliveryNoteReferencedDocument", "DespatchAdviceReferencedDocument"}};
  static const QStringList IdParents = {"BuyerOrderReferencedDocument",   "ContractReferencedDocument",
                                        "DeliveryNoteReferencedDocument", "AdditionalReferencedDocument",
                                        "CustomerOrderReferencedDocument", "InvoiceReferencedDocument"};
  if (AName == QLatin1String("SpecifiedTradeSettlementMonetarySummation"))
    return ALevel == 2 ? QStringLiteral("SpecifiedTradeSettlementLineMonetarySummation")
                       : QStringLiteral("SpecifiedTradeSettlementHeaderMonetarySummation");
  if (AName == QLatin1String("ID") && IdParents.contains(AParent)) return QStringLiteral("IssuerAssignedID");
  return Plain.value(AName, AName);
}

void ZgfCopyContent(const N *ASource, N *ATarget) {
  for (const TeiXmlAttribute &A : ASource->Attributes()) ATarget->SetAttr(ZgfNamespace(A.NamespaceURI), A.LocalName, A.Value);
  ATarget->SetText(ASource->Text());
}

} // namespace

bool IsZugferd1(const TeiXmlDocument *ADocument) {
  return ADocument && ADocument->Root() && ADocument->Root()->LocalName() == QLatin1String("CrossIndustryDocument");
}

std::unique_ptr<TeiXmlDocument> ConvertZugferd1ToCii(const TeiXmlDocument *ADocument) {
  if (!IsZugferd1(ADocument)) throw EeiXmlError(QStringLiteral("Keine ZUGFeRD-1.0-Datei (CrossIndustryDocument)"));
  // The unique_ptr frees the new tree on every error path.
  auto Doc = std::make_unique<TeiXmlDocument>();
  N *Root = Doc->CreateRoot(ZgfRsm16, QStringLiteral("CrossIndustryInvoice"));
  ZgfCopyContent(ADocument->Root(), Root);
  // An explicit stack instead of recursion: the depth of the file decides nothing about ours.
  struct TStep {
    const N *Source;
    N *Target;
    int Level;
  };
  std::vector<TStep> Stack;
  Stack.push_back({ADocument->Root(), Root, 1});
  while (!Stack.empty()) {
    const TStep Step = Stack.back();
    Stack.pop_back();
    // Children are created in document order; their own children are copied afterwards.
    std::vector<TStep> Children;
    Children.reserve(static_cast<size_t>(Step.Source->Count()));
    for (int I = 0; I < Step.Source->Count(); ++I) {
      const N *Child = Step.Source->GetChild(I);
      const int Level = Child->LocalName() == QLatin1String("IncludedSupplyChainTradeLineItem") ? 2 : Step.Level;
      N *Target = Step.Target->Add(ZgfNamespace(Child->NamespaceURI()), ZgfName(Child->LocalName(), Step.Source->LocalName(), Level));
      ZgfCopyContent(Child, Target);
      Children.push_back({Child, Target, Level});
    }
    for (auto It = Children.rbegin(); It != Children.rend(); ++It) Stack.push_back(*It);
  }
  return Doc;
}

std::unique_ptr<TeiInvoice> ReadZugferd1Invoice(const TeiXmlDocument *ADocument) {
  const std::unique_ptr<TeiXmlDocument> Converted = ConvertZugferd1ToCii(ADocument);
  return ReadCiiInvoice(Converted.get());
}

} // namespace kivEInvoice
