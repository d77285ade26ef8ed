/*
 * Gives the format readers their common steps. The text, decimal and date helpers wrap the child
 * lookups, and KitAdd, KitSub and KitMul turn a decimal error into an empty value, so a sum out of
 * range does not end the read. KitVatCategoryRules is the closing step: a reader calls it once
 * lines, allowances and VAT entries are complete, since it only corrects what is already there.
 */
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

// Cuts control characters as well as spaces, since everything up to U+0020 counts; a no-break
// space (U+00A0) stays. Text made only of such characters comes back empty.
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

namespace {

bool KitNotSubject(const QString &ACategory) { return ACategory == QLatin1String("O"); }

void KitAllowanceRules(const TeiObjectList<TeiAllowanceCharge> &AList) {
  for (const auto &A : AList)
    if (KitNotSubject(A->VatCategory)) A->VatRate = TeiDecimal();
}

} // namespace

void KitVatCategoryRules(TeiInvoice &AInvoice) {
  // Sub-lines nest; a work list keeps the walk free of recursion.
  std::vector<const TeiObjectList<TeiInvoiceLine> *> Todo{&AInvoice.Lines()};
  while (!Todo.empty()) {
    const TeiObjectList<TeiInvoiceLine> *List = Todo.back();
    Todo.pop_back();
    for (const auto &L : *List) {
      // An O line carries no rate, not even 0, so a zero set by a reader is removed here.
      if (KitNotSubject(L->VatCategory)) L->VatRate = TeiDecimal();
      KitAllowanceRules(L->AllowanceCharges);
      // The stored pointers stay valid because the walk edits fields and adds or removes no line.
      if (!L->SubLines.IsEmpty()) Todo.push_back(&L->SubLines);
    }
  }
  KitAllowanceRules(AInvoice.AllowanceCharges);
  for (const auto &V : AInvoice.VatBreakdown) {
    const QString &C = V->Category;
    const bool Exempt = C == QLatin1String("E") || C == QLatin1String("AE") || C == QLatin1String("K") ||
                        C == QLatin1String("G") || C == QLatin1String("O");
    // S and Z end up here, as does an empty or unknown category; only the codes tested above keep
    // their reason.
    if (!Exempt) {
      V->ExemptionReason.clear();
      V->ExemptionCode.clear();
    }
  }
}

std::unique_ptr<TeiInvoice> KitNewInvoice() { return std::make_unique<TeiInvoice>(); }

} // namespace kivEInvoice
