#pragma once
// The KSeF reader (Polish structured invoice, schema FA(3)). The format has no VAT summaries of its
// own: they are built from the numbered sum fields, with the rates taken from the lines.
#include "einvoice/kivEInvoice.Model.h"
#include "einvoice/kivEInvoice.Xml.h"

#include <memory>

namespace kivEInvoice {

// Root Faktura in a namespace below the Polish form template base, letter case ignored.
bool IsKSeF(const TeiXmlDocument *ADocument);
// Raises EeiXmlError "Keine KSeF-Rechnung (Faktura)" for any other document.
std::unique_ptr<TeiInvoice> ReadKSeFInvoice(const TeiXmlDocument *ADocument);

} // namespace kivEInvoice
