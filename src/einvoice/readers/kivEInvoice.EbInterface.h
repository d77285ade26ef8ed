#pragma once
// The ebInterface reader (Austrian invoice, versions below the common schema base). Every lookup
// uses the root's namespace, so elements of any other namespace stay unseen.
#include "einvoice/kivEInvoice.Model.h"
#include "einvoice/kivEInvoice.Xml.h"

#include <QStringList>

#include <memory>

namespace kivEInvoice {

// Root Invoice in a namespace below the ebInterface base, letter case ignored.
bool IsEbInterface(const TeiXmlDocument *ADocument);
// Raises EeiXmlError "Keine ebInterface-Datei" for any other document.
std::unique_ptr<TeiInvoice> ReadEbInterfaceInvoice(const TeiXmlDocument *ADocument);

// The ebInterface 6.1 writer (kivEInvoice.EbInterfaceWrite.cpp): an Invoice, or a CreditMemo for
// credit note type codes, of the model as it stands (call Calculate first). AWarnings (may be
// null) names what the writer leaves out.
std::unique_ptr<TeiXmlDocument> WriteEbInterface(const TeiInvoice &AInvoice, QStringList *AWarnings);

} // namespace kivEInvoice
