#pragma once
// The ZUGFeRD 1.0 reader (CII D13B). The tree is rewritten into a CII D16B tree, renaming the
// elements and namespaces that differ, and read by the CII reader. Read only: no D13B is written.
#include "einvoice/kivEInvoice.Model.h"
#include "einvoice/kivEInvoice.Xml.h"

#include <memory>

namespace kivEInvoice {

// Root local name CrossIndustryDocument, in any namespace.
bool IsZugferd1(const TeiXmlDocument *ADocument);
// A new D16B document owned by the caller. Raises EeiXmlError
// "Keine ZUGFeRD-1.0-Datei (CrossIndustryDocument)" for any other document.
std::unique_ptr<TeiXmlDocument> ConvertZugferd1ToCii(const TeiXmlDocument *ADocument);
// Converts and reads with the CII reader; the converted tree is freed in every case.
std::unique_ptr<TeiInvoice> ReadZugferd1Invoice(const TeiXmlDocument *ADocument);

} // namespace kivEInvoice
