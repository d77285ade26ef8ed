#pragma once
// The single entry for an invoice XML of unknown format: detection from the root element,
// dispatch to the format's reader, and the display names of the format codes.
#include "einvoice/kivEInvoice.Model.h"
#include "einvoice/kivEInvoice.Xml.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace kivEInvoice {

using TeiInvoiceFormat = uint8_t;

// Indexed by the format code 0..10.
extern const std::array<QString, 11> InvoiceFormatNames;

// Looks at the root element only; never raises and never changes the document.
TeiInvoiceFormat DetectInvoiceFormat(const TeiXmlDocument *ADocument);
// A new invoice owned by the caller. Raises EeiXmlError "Format wird nicht unterstützt: %s (%s)"
// for code 0 and passes on every
// error of the reader.
std::unique_ptr<TeiInvoice> ReadInvoice(const TeiXmlDocument *ADocument);

} // namespace kivEInvoice
