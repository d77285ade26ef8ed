#pragma once
// The OIOUBL 2.x reader (Danish public-sector UBL). Reads with the UBL reader, then maps the
// Danish code lists to the EN 16931 ones: identifier schemes to EAS/ICD codes, tax category
// names to UNCL 5305, allowance fractions to percent, and recomputes the tax exclusive amount,
// which OIOUBL uses for the VAT amount.
#include "einvoice/kivEInvoice.Model.h"
#include "einvoice/kivEInvoice.Xml.h"

#include <QString>

#include <memory>

namespace kivEInvoice {

// Root check and message are those of ReadUblInvoice.
std::unique_ptr<TeiInvoice> ReadOioublInvoice(const TeiXmlDocument *ADocument);
// The EAS/ICD scheme for an OIOUBL scheme name; may shorten AId's value (CVR numbers lose "DK").
QString OioublSchemeToEas(const QString &AScheme, TeiId &AId);
// UNCL 5305 code for an OIOUBL tax category name; unknown names come back unchanged.
QString OioublTaxCategory(const QString &ACategory);
TeiId NormaliseOioublId(const TeiId &AId);
void NormaliseOioublParty(TeiParty &AParty);

} // namespace kivEInvoice
