#pragma once
// The Finvoice 3.0 reader (Finnish bank invoice). Copies what the document holds; it computes no
// totals and checks no sums. Only unqualified elements are read, so a Finvoice root in a
// namespace is accepted but reads as an empty invoice.
#include "einvoice/kivEInvoice.Model.h"
#include "einvoice/kivEInvoice.Xml.h"

#include <memory>

namespace kivEInvoice {

// Root local name "Finvoice", in any namespace.
bool IsFinvoice(const TeiXmlDocument *ADocument);
// Raises EeiXmlError "Keine Finvoice-Datei" for any other document.
std::unique_ptr<TeiInvoice> ReadFinvoiceInvoice(const TeiXmlDocument *ADocument);

} // namespace kivEInvoice
