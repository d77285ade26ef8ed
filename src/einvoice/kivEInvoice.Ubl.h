#pragma once
// Date and decimal text routines shared by the readers and the CII writer. None of them raises:
// a text that names no date or number gives the absent value.
#include "einvoice/kivEInvoice.Decimal.h"
#include "einvoice/kivEInvoice.Model.h"
#include "einvoice/kivEInvoice.Xml.h"

#include <memory>

#include <QString>
#include <QStringList>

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
// The way back, UNTDID 2475 to 2005 ("5" -> "3", "29" -> "35", "72" -> "432"); others unchanged.
QString VatDateCodeFromCii(const QString &ACode);

// The UBL 2.1 reader. Raises EeiXmlError only for a root that is not a UBL Invoice or
// CreditNote; unreadable content becomes absent values. Sub-lines nest at most
// MaxSubLineDepth deep; a deeper one is read as a top-level line.
bool IsUblDocument(const TeiXmlDocument *ADocument);
std::unique_ptr<TeiInvoice> ReadUblInvoice(const TeiXmlDocument *ADocument);
// True for a cac:TaxSubtotal of the VAT scheme ("VAT", OIOUBL's "63") or of no named scheme.
bool IsUblVatSubtotal(const TeiXmlNode *ASubtotal);
// "#AAA#text" gives subject code AAA and the note "text"; anything else stays whole.
QString SplitNoteSubject(const QString &AText, QString &ASubjectCode);

// The UBL 2.1 writer (kivEInvoice.UblWrite.cpp): an Invoice, or a CreditNote for credit note type
// codes, of the model as it stands (call Calculate first). AWarnings (may be null) names what UBL
// cannot carry.
std::unique_ptr<TeiXmlDocument> WriteUbl(const TeiInvoice &AInvoice, QStringList *AWarnings);

namespace UblNs {
extern const QString Invoice, CreditNote, Cbc, Cac;
}

} // namespace kivEInvoice
