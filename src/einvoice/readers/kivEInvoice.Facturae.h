#pragma once
// The Facturae 3.2.x reader (Spanish invoice). Reads the first invoice of a batch; the Spanish
// public-sector routing codes go to the invoice's Extensions under "ES." keys.
#include "einvoice/kivEInvoice.Model.h"
#include "einvoice/kivEInvoice.Xml.h"

#include <QString>

#include <memory>

namespace kivEInvoice {

struct TeiCountryRow {
  const char *Alpha2, *Alpha3, *Name;
};
// The ISO 3166-1 table: 249 rows in alpha-2 order; names are UTF-8.
const TeiCountryRow *CountryTable(int &ACount);
// Alpha-3 (any letter case) to alpha-2; empty when the code is not in the table.
QString CountryAlpha3ToAlpha2(const QString &AAlpha3);

// Root Facturae in a namespace below the Facturae base, letter case ignored.
bool IsFacturae(const TeiXmlDocument *ADocument);
// Raises EeiXmlError "Keine Facturae-Datei" for any other document.
std::unique_ptr<TeiInvoice> ReadFacturaeInvoice(const TeiXmlDocument *ADocument);

} // namespace kivEInvoice
