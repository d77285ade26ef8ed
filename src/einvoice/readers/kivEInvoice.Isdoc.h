#pragma once
// The ISDOC reader (Czech invoice, 6.x). ISDOC has no element for document-level allowances and
// charges; lines whose note starts with IsdocAllowanceMarker stand for them.
#include "einvoice/kivEInvoice.Model.h"
#include "einvoice/kivEInvoice.Xml.h"

#include <QString>

#include <memory>

namespace kivEInvoice {

// Followed by one separator character and the reason code, at the start of a line's note.
extern const QString IsdocAllowanceMarker;

// Root Invoice in a namespace below the ISDOC base, letter case ignored.
bool IsIsdoc(const TeiXmlDocument *ADocument);
// Raises EeiXmlError "Keine ISDOC-Datei" for any other document.
std::unique_ptr<TeiInvoice> ReadIsdocInvoice(const TeiXmlDocument *ADocument);

} // namespace kivEInvoice
