#pragma once
// The FatturaPA 1.2 reader (Italian CIUS of EN 16931). Reads the first body of a batch; data the
// model has no place for goes to the invoice's Extensions under "IT." keys.
#include "einvoice/kivEInvoice.Model.h"
#include "einvoice/kivEInvoice.Xml.h"

#include <memory>

namespace kivEInvoice {

// Root FatturaElettronica in a namespace below the FatturaPA base, letter case ignored.
bool IsFatturaPA(const TeiXmlDocument *ADocument);
// Raises EeiXmlError "Keine FatturaPA-Datei" for any other document.
std::unique_ptr<TeiInvoice> ReadFatturaPAInvoice(const TeiXmlDocument *ADocument);

} // namespace kivEInvoice
