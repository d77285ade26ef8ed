#pragma once
// Hybrid invoices of the Factur-X / ZUGFeRD kind: the invoice XML attached to a PDF held in
// memory as an associated file, and the PDF converted to PDF/A-3B with the XMP extension schema
// that describes the attachment. Nothing here saves the document.
//
// On error after the attachment is made (the PDF/A conversion failed), the attachment stays in
// the document: a caller that gets an exception from EmbedInvoiceXml or EmbedInvoice must not
// save the document as a hybrid invoice.
#include "einvoice/kivEInvoice.Model.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace kivPdf {
class TpdfDocument;
}

namespace kivEInvoice {

// 0 (and anything but 1 and 2): Factur-X, also XRechnung; 1: ZUGFeRD 2; 2: ZUGFeRD 1.0.
using TeiHybridFlavour = uint8_t;

// "MINIMUM", "BASIC WL", "BASIC", "EXTENDED", "XRECHNUNG", "COMFORT" or "EN 16931".
QString HybridConformanceLevel(const QString &AGuideline);
// Two rdf:Description elements: the extension schema and its values. The five values are
// escaped for XML, so no caller's text can add markup to the metadata.
QString HybridXmpExtension(const QString &ANamespaceURI, const QString &APrefix, const QString &AFileName,
                           const QString &AVersion, const QString &AConformanceLevel);
// Attaches AXml unchanged (neither parsed nor validated) and converts to PDF/A-3B.
void EmbedInvoiceXml(kivPdf::TpdfDocument *ADocument, const QByteArray &AXml, const QString &AConformanceLevel,
                     TeiHybridFlavour AFlavour);
// Writes the invoice as CII in the scope of its guideline (without calculating) and embeds it.
// Flavour 2 is refused before the document is touched. AWarnings may be null.
void EmbedInvoice(kivPdf::TpdfDocument *ADocument, const TeiInvoice &AInvoice, TeiHybridFlavour AFlavour,
                  QStringList *AWarnings);

// File name, XMP namespace and prefix of a flavour at a conformance level.
struct TeiHybridNames {
  QString FileName, NamespaceURI, Prefix;
};
TeiHybridNames HybridNames(TeiHybridFlavour AFlavour, const QString &AConformanceLevel);

} // namespace kivEInvoice
