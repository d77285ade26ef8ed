/*
 * Turns a ZUGFeRD 1.0 invoice into the CII D16B shape, so that one reader serves both formats.
 * ReadZugferd1Invoice converts first and hands the new tree to ReadCiiInvoice, and the source
 * document stays unchanged. The conversion walks the source with a stack of source and target
 * pairs, creating one target element per source element and copying its attributes and text. Names
 * depend on the parent element and on whether the walk is inside an invoice line; namespaces go
 * through a small cache that lives for one conversion.
 */
#include "einvoice/readers/kivEInvoice.Zugferd1.h"

#include "einvoice/cii/kivEInvoice.Cii.h"
#include "einvoice/readers/kivEInvoice.ReaderKit.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace kivEInvoice {

namespace {

using N = TeiXmlNode;

const QString ZgfRsm16 = QStringLiteral("urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100");

// Replaces whatever version follows a known prefix by 100, so an entity namespace ending in ":12"
// comes out ending in ":100". The root namespace has to match in full, and a namespace that fits
// none of the cases is returned as it is.
QString ZgfMapNamespace(const QString &ANs) {
  static const QString Ram = QStringLiteral("urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:");
  static const QString Udt = QStringLiteral("urn:un:unece:uncefact:data:standard:UnqualifiedDataType:");
  static const QString Qdt = QStringLiteral("urn:un:unece:uncefact:data:standard:QualifiedDataType:");
  if (ANs == QLatin1String("urn:ferd:CrossIndustryDocument:invoice:1p0")) return ZgfRsm16;
  if (ANs.startsWith(Ram)) return Ram + QLatin1String("100");
  if (ANs.startsWith(Udt)) return Udt + QLatin1String("100");
  if (ANs.startsWith(Qdt)) return Qdt + QLatin1String("100");
  return ANs;
}

// AParent is the parent's name in the source tree, before renaming, and ALevel is 2 inside an
// invoice line, otherwise 1. The two context-dependent names are settled before the table lookup;
// a name that is not in the table stays unchanged.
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
  // These are source names, which is why DeliveryNoteReferencedDocument stands here although the
  // element itself is renamed. An ID below any other parent keeps its name.
  static const QStringList IdParents = {"BuyerOrderReferencedDocument",   "ContractReferencedDocument",
                                        "DeliveryNoteReferencedDocument", "AdditionalReferencedDocument",
                                        "CustomerOrderReferencedDocument", "InvoiceReferencedDocument"};
  if (AName == QLatin1String("SpecifiedTradeSettlementMonetarySummation"))
    return ALevel == 2 ? QStringLiteral("SpecifiedTradeSettlementLineMonetarySummation")
                       : QStringLiteral("SpecifiedTradeSettlementHeaderMonetarySummation");
  if (AName == QLatin1String("ID") && IdParents.contains(AParent)) return QStringLiteral("IssuerAssignedID");
  return Plain.value(AName, AName);
}

// A document uses a handful of namespaces; each is mapped once.
class TZgfNamespaces {
public:
  // The reference points into the hash and holds only until the next call, since an insert may
  // move the entries. Use it at once or copy it.
  const QString &Map(const QString &ANs) {
    auto It = FMap.constFind(ANs);
    if (It == FMap.constEnd()) It = FMap.insert(ANs, ZgfMapNamespace(ANs));
    return It.value();
  }

private:
  QHash<QString, QString> FMap;
};

void ZgfCopyContent(const N *ASource, N *ATarget, TZgfNamespaces &ANs) {
  for (const TeiXmlAttribute &A : ASource->Attributes()) ATarget->SetAttr(ANs.Map(A.NamespaceURI), A.LocalName, A.Value);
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
  TZgfNamespaces Ns;
  ZgfCopyContent(ADocument->Root(), Root, Ns);
  // An explicit stack instead of recursion: the depth of the file decides nothing about ours.
  struct TStep {
    const N *Source;
    N *Target;
    int Level;
  };
  std::vector<TStep> Stack;
  Stack.push_back({ADocument->Root(), Root, 1});
  while (!Stack.empty()) {
    // A copy, not a reference: the pop and the pushes below would leave a reference dangling.
    const TStep Step = Stack.back();
    Stack.pop_back();
    // Children are created in document order and pushed so that the first is copied next.
    const size_t First = Stack.size();
    for (int I = 0; I < Step.Source->Count(); ++I) {
      const N *Child = Step.Source->GetChild(I);
      // Level 2 starts at the line item and passes to its whole subtree through the stack. A
      // monetary summation below a line therefore gets the line name, while the one in the header
      // settlement still sees level 1 and gets the header name.
      const int Level = Child->LocalName() == QLatin1String("IncludedSupplyChainTradeLineItem") ? 2 : Step.Level;
      N *Target = Step.Target->Add(Ns.Map(Child->NamespaceURI()), ZgfName(Child->LocalName(), Step.Source->LocalName(), Level));
      ZgfCopyContent(Child, Target, Ns);
      Stack.push_back({Child, Target, Level});
    }
    std::reverse(Stack.begin() + static_cast<std::ptrdiff_t>(First), Stack.end());
  }
  return Doc;
}

std::unique_ptr<TeiInvoice> ReadZugferd1Invoice(const TeiXmlDocument *ADocument) {
  const std::unique_ptr<TeiXmlDocument> Converted = ConvertZugferd1ToCii(ADocument);
  return ReadCiiInvoice(Converted.get());
}

} // namespace kivEInvoice
