#pragma once
// The ebInterface reader (Austrian invoice, versions below the common schema base). Every lookup
// uses the root's namespace, so elements of any other namespace stay unseen.
#include "einvoice/kivEInvoice.Model.h"
#include "einvoice/kivEInvoice.Xml.h"

#include <memory>

namespace kivEInvoice {

// Root Invoice in a namespace below the ebInterface base, letter case ignored.
bool IsEbInterface(const TeiXmlDocument *ADocument);
// Raises EeiXmlError "Keine ebInterface-Datei" for any other document.
std::unique_ptr<TeiInvoice> ReadEbInterfaceInvoice(const TeiXmlDocument *ADocument);

} // namespace kivEInvoice
