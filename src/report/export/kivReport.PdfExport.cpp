/*
 * Turns a rendered report into a finished PDF or into page images. For a PDF, the pages are first
 * written into memory, reopened as a document, given metadata and bookmarks, then converted or
 * made an invoice, and saved to bytes. Archive and invoice results are loaded once more and
 * checked, with findings going to the message list rather than stopping the export. Failures
 * surface as exceptions, and files are written only after their full content exists in memory.
 */
#include "report/export/kivReport.PdfExport.h"

#include "report/output/kivReport.Rendering.Painting.h"
#include "report/output/kivReport.Rendering.Pdf.h"
#include "report/output/kivReport.Rendering.Png.h"

#include "einvoice/kivEInvoice.Formats.h"
#include "einvoice/kivEInvoice.Hybrid.h"
#include "einvoice/kivEInvoice.Model.h"
#include "einvoice/kivEInvoice.Xml.h"
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Metadata.h"
#include "pdf/core/kivPdf.Outline.h"
#include "pdf/core/kivPdf.Types.h"
#include "pdf/write/pdfa/kivPdf.PdfA.h"
#include "platform/rtl/FileUtils.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSet>

#include <memory>

namespace kivReport {

TkrPdfExportOptions TkrPdfExportOptions::Standard() {
  TkrPdfExportOptions R;
  R.Bookmarks = true;
  return R;
}

// Builds on Standard, so bookmarks stay on; Zugferd builds on this in turn and has both flags set.
TkrPdfExportOptions TkrPdfExportOptions::Archive() {
  TkrPdfExportOptions R = Standard();
  R.PdfA = true;
  return R;
}

TkrPdfExportOptions TkrPdfExportOptions::Zugferd(const QByteArray &AXml) {
  TkrPdfExportOptions R = Archive();
  R.InvoiceXml = AXml;
  return R;
}

// The anchor text serves as key and as bookmark title. An anchor "Kunde A" found on pages 0, 1 and
// 2 gives one entry, for page 0; PageIndex counts from 0.
std::vector<TkrOutlineEntry> KrCollectOutline(const TkrRenderedReport &ARendered) {
  std::vector<TkrOutlineEntry> R;
  QSet<QString> seen;
  for (int p = 0; p < ARendered.Count(); ++p)
    for (const TkrDrawItem &item : ARendered.GetPage(p)->Items()) {
      if (item.Anchor.isEmpty() || seen.contains(item.Anchor))
        continue;
      seen.insert(item.Anchor);
      R.push_back({item.Anchor, p, item.Top});
    }
  return R;
}

// The existing outline is read first and extended, because writing it back with the new entries
// alone would lose the old ones.
void KrAddOutline(const TkrRenderedReport &ARendered, kivPdf::TpdfDocument *ADocument) {
  std::unique_ptr<kivPdf::TpdfOutlineItem> root = kivPdf::PdfReadOutline(ADocument);
  const int pages = ADocument->PageCount();
  for (const TkrOutlineEntry &e : KrCollectOutline(ARendered)) {
    // Guards GetPage below against an anchor on a page the PDF does not have.
    if (e.PageIndex >= pages)
      continue;
    const kivPdf::TpdfRect box = ADocument->GetPage(e.PageIndex)->MediaBox();
    // Item positions run down from the top of the page while PDF coordinates run up. On a page
    // whose box top is 842 pt, an anchor 72 pt down lands at 770.
    root->Add(e.Anchor, e.PageIndex, box.Top - KrLengthToPt(e.Top));
  }
  if (!root->Children().empty())
    kivPdf::PdfWriteOutline(ADocument, root.get());
}

// Size, syntax and format are checked before the document is touched, so a refused invoice raises
// with ADocument unchanged.
void KrEmbedEInvoice(kivPdf::TpdfDocument *ADocument, const QByteArray &AData, QStringList *AMessages) {
  // Outside input: the size is capped before the (DTD- and entity-free, depth-capped) parser runs.
  if (AData.size() > KrMaxInvoiceXmlBytes)
    throw EkrError(QStringLiteral("Die E-Rechnung ist zu groß (höchstens 16 MB)."));
  std::unique_ptr<kivEInvoice::TeiXmlDocument> xml = kivEInvoice::TeiXmlDocument::Parse(AData);
  const kivEInvoice::TeiInvoiceFormat format = kivEInvoice::DetectInvoiceFormat(xml.get());
  if (format == 0)
    throw EkrError(QStringLiteral("Die eingebettete Datei ist keine bekannte E-Rechnung."));
  // CII input is read as well, since its guideline decides the conformance level handed to the
  // embedding.
  std::unique_ptr<kivEInvoice::TeiInvoice> invoice = kivEInvoice::ReadInvoice(xml.get());
  // Format 2 is CII: the original bytes go in, not a rewritten form of them.
  if (format == 2) {
    kivEInvoice::EmbedInvoiceXml(ADocument, AData, kivEInvoice::HybridConformanceLevel(invoice->Guideline), 0);
    return;
  }
  if (AMessages)
    AMessages->append(QStringLiteral("E-Rechnung aus ") + kivEInvoice::InvoiceFormatNames[format] +
                      QStringLiteral(" nach UN/CEFACT CII (EN 16931) umgewandelt."));
  // A guideline that already names en16931, including one with a longer suffix, is kept; others
  // are replaced by the plain EN 16931 identifier to match the converted content.
  if (!invoice->Guideline.contains(QStringLiteral("en16931")))
    invoice->Guideline = QStringLiteral("urn:cen.eu:en16931:2017");
  kivEInvoice::EmbedInvoice(ADocument, *invoice, 0, AMessages);
}

// Metadata and bookmarks are set before the invoice or PDF/A step, so that step works on the
// complete document. May throw from the invoice step.
QByteArray KrRenderedReportToPdf(const TkrRenderedReport &ARendered, const TkrPdfExportOptions &AOptions,
                                 QStringList *AMessages) {
  QByteArray plain;
  {
    QBuffer buffer(&plain);
    buffer.open(QIODevice::WriteOnly);
    KrWriteReportPdf(ARendered, &buffer);
  }
  QByteArray result;
  {
    std::unique_ptr<kivPdf::TpdfDocument> doc = kivPdf::TpdfDocument::LoadFromBytes(plain);
    kivPdf::TpdfMetadata meta;
    meta.Load(doc.get());
    // Order of choice: the title from the options, then the one already in the PDF, then the
    // report's own.
    if (!AOptions.Title.isEmpty())
      meta.Title = AOptions.Title;
    else if (meta.Title.isEmpty())
      meta.Title = ARendered.Title();
    if (!AOptions.Author.isEmpty())
      meta.Author = AOptions.Author;
    if (!AOptions.Subject.isEmpty())
      meta.Subject = AOptions.Subject;
    if (!AOptions.Keywords.isEmpty())
      meta.Keywords = AOptions.Keywords;
    meta.Creator = QStringLiteral("kivReport");
    meta.Save(doc.get(), true);
    if (AOptions.Bookmarks)
      KrAddOutline(ARendered, doc.get());
    // Invoice XML takes precedence over the PdfA flag, as embedding it already makes the document
    // PDF/A-3; the separate conversion is for exports without an invoice.
    if (!AOptions.InvoiceXml.isEmpty())
      KrEmbedEInvoice(doc.get(), AOptions.InvoiceXml, AMessages);
    else if (AOptions.PdfA)
      kivPdf::ConvertToPdfAPart(doc.get(), 3);
    result = doc->SaveToBytes();
  }
  // Checks the saved bytes by loading them again, so the findings describe exactly what the caller
  // receives. The result is returned even when there are findings.
  if (AOptions.PdfA || !AOptions.InvoiceXml.isEmpty()) {
    std::unique_ptr<kivPdf::TpdfDocument> check = kivPdf::TpdfDocument::LoadFromBytes(result);
    const QList<kivPdf::TpdfAIssue> issues = kivPdf::ValidatePdfA(check.get(), 3);
    if (AMessages)
      for (const kivPdf::TpdfAIssue &issue : issues)
        AMessages->append(QStringLiteral("PDF/A ") + issue.Rule() + QStringLiteral(": ") + issue.Message);
  }
  return result;
}

void KrExportPdfFile(const TkrRenderedReport &ARendered, const QString &AFileName,
                     const TkrPdfExportOptions &AOptions, QStringList *AMessages) {
  const QByteArray pdf = KrRenderedReportToPdf(ARendered, AOptions, AMessages);
  // An empty file would look like a finished export; say so instead and leave any old file.
  if (pdf.isEmpty())
    throw EkrError(QStringLiteral("PDF konnte nicht erzeugt werden."));
  WriteFileAtomic(AFileName, pdf);
}

// Files are written page by page and AFiles grows with them. If a later page raises, the earlier
// images stay on disk and AFiles names them.
void KrExportImages(const TkrRenderedReport &ARendered, const QString &AFileName, bool AJpeg, QStringList &AFiles,
                    int ADpi) {
  AFiles.clear();
  if (ARendered.Count() == 0)
    throw EkrError(QStringLiteral("Keine Seiten zum Exportieren."));
  const QFileInfo info(AFileName);
  const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
  TkrPageImageRenderer renderer;
  TkrPngEncoder encoder;
  for (int n = 1; n <= ARendered.Count(); ++n) {
    // A single page keeps AFileName as given. Three pages for "bericht.v2.png" give
    // "bericht.v2-1.png" to "bericht.v2-3.png", as completeBaseName cuts off the last extension
    // alone. AJpeg does not alter the extension.
    const QString name = ARendered.Count() == 1
                             ? AFileName
                             : info.dir().filePath(info.completeBaseName() + QStringLiteral("-") +
                                                   QString::number(n) + suffix);
    // The scale is pixels per length unit, with 25400 units to the inch: at 300 dpi a page 210000
    // units wide becomes about 2480 pixels.
    const QImage image = renderer.Render(*ARendered.GetPage(n - 1), double(ADpi) / 25400.0);
    QByteArray bytes;
    if (AJpeg) {
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      // A failed save may leave partial data behind; clearing it leads to the same error as an
      // empty PNG.
      if (!image.save(&buffer, "JPG", 90))
        bytes.clear();
    } else {
      bytes = encoder.Encode(image);
    }
    if (bytes.isEmpty())
      throw EkrError(QStringLiteral("Bild konnte nicht erzeugt werden."));
    WriteFileAtomic(name, bytes);
    AFiles.append(name);
  }
}

} // namespace kivReport
