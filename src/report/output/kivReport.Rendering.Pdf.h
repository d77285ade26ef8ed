#pragma once
// Report PDFs: QPdfWriter paints the pages (fonts embedded as subsets with ToUnicode maps, so the
// text stays extractable), then a pass on the PDF core adds what Qt cannot write: link
// annotations (URI actions and named destinations), the /Dests name tree and the Producer.
#include "report/model/kivReport.Rendering.DisplayList.h"

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <vector>

class QIODevice;

namespace kivReport {

// One clickable area of a page, in PDF user space (points, y upwards).
struct TkrPdfLink {
  int Page = 0;
  QRectF Rect;
  QString Target; // a URI or "#name"
};

struct TkrPdfDestination {
  QString Name;
  int Page = 0;
  double Left = 0, Top = 0; // points, y upwards
};

// The links and anchors of a rendered report as the PDF gets them; links of schemes other than
// http, https, mailto, tel and "#name" are dropped, the first anchor of a name wins.
void KrCollectPdfLinks(const TkrRenderedReport &AReport, std::vector<TkrPdfLink> &ALinks,
                       std::vector<TkrPdfDestination> &ADestinations);

// The two steps: Qt's PDF of the pages, then the post-pass (links, names, metadata, sizes).
QByteArray KrPaintReportPdf(const TkrRenderedReport &AReport);
QByteArray KrFinishReportPdf(const QByteArray &APdf, const TkrRenderedReport &AReport);
// Both steps. Raises EkrError for a report without pages; errors of the device propagate.
QByteArray KrReportPdfBytes(const TkrRenderedReport &AReport);
void KrWriteReportPdf(const TkrRenderedReport &AReport, QIODevice *AStream);
// Atomic: a failed write leaves the old file and no partial PDF.
void KrWriteReportPdfFile(const TkrRenderedReport &AReport, const QString &AFileName);

} // namespace kivReport
