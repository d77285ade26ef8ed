#pragma once
// The PDF a user exports from a rendered report: the graphics engine's PDF reopened in the PDF
// library, document information set, bookmarks added from the report's anchors, optionally
// converted to PDF/A-3 or made a hybrid invoice (Factur-X, CII inside), then checked against
// PDF/A with every finding handed back as a text line. Plus the pages as PNG or JPEG files.
#include "report/model/kivReport.Core.Types.h"
#include "report/model/kivReport.Rendering.DisplayList.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace kivPdf {
class TpdfDocument;
}

namespace kivReport {

struct TkrPdfExportOptions {
  bool PdfA = false;
  bool Bookmarks = false;
  QString Title;    // empty keeps the title the PDF already has
  QString Author;   // set when not empty
  QString Subject;  // set when not empty
  QString Keywords; // set when not empty
  QByteArray InvoiceXml; // not empty makes a hybrid invoice

  static TkrPdfExportOptions Standard();
  static TkrPdfExportOptions Archive();
  static TkrPdfExportOptions Zugferd(const QByteArray &AXml);
};

struct TkrOutlineEntry {
  QString Anchor;
  int PageIndex = 0;
  TkrLength Top = 0;
};

// Invoice XML above this size is refused before it is parsed.
constexpr qsizetype KrMaxInvoiceXmlBytes = 16 * 1024 * 1024;

// Pages in order, items in order; the first item of an anchor text wins (case-sensitive).
std::vector<TkrOutlineEntry> KrCollectOutline(const TkrRenderedReport &ARendered);
// Appends the report's bookmarks behind the document's existing ones; writes nothing without any.
void KrAddOutline(const TkrRenderedReport &ARendered, kivPdf::TpdfDocument *ADocument);
// Makes the document a hybrid invoice (PDF/A-3B) with the given XML: CII is embedded unchanged,
// other formats are converted to CII EN 16931 first (with a note in AMessages, which may be null).
void KrEmbedEInvoice(kivPdf::TpdfDocument *ADocument, const QByteArray &AData, QStringList *AMessages);
// The finished PDF. AMessages (may be null) gets the conversion note and the PDF/A findings.
QByteArray KrRenderedReportToPdf(const TkrRenderedReport &ARendered, const TkrPdfExportOptions &AOptions,
                                 QStringList *AMessages);
// The same written atomically to AFileName; an empty result raises and writes nothing.
void KrExportPdfFile(const TkrRenderedReport &ARendered, const QString &AFileName,
                     const TkrPdfExportOptions &AOptions, QStringList *AMessages);
// One PNG or JPEG (quality 90) per page; several pages get "-n" before the extension.
void KrExportImages(const TkrRenderedReport &ARendered, const QString &AFileName, bool AJpeg, QStringList &AFiles,
                    int ADpi);

} // namespace kivReport
