#pragma once
// Date and decimal text routines shared by the readers and the CII writer. None of them raises:
// a text that names no date or number gives the absent value.
#include "einvoice/kivEInvoice.Decimal.h"

#include <QString>

namespace kivEInvoice {

// Whole days since 1899-12-30 as in the invoice model; 0 is "no date".
double IsoDateToDate(const QString &AText);
// "yyyymmdd" (CII format 102); the empty text for 0.
QString DateToYyyymmdd(double ADate);
TeiDecimal DecimalOrEmpty(const QString &AText);
QString DecimalToText(const TeiDecimal &AValue);
// At least 15 characters, two capital letters A..Z, then two digits; nothing else is checked.
bool LooksLikeIban(const QString &AText);
// VAT point date code, UNTDID 2005 to 2475 ("3" -> "5", "35" -> "29", "432" -> "72").
QString VatDateCodeToCii(const QString &ACode);

} // namespace kivEInvoice
