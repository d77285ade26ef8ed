/*
 * Turns a page count and print settings into an ordered plan of faces, and the planned faces into
 * a PDF that a backend can send or save. It also carries settings to and from a report definition
 * and holds the one registered backend, which is shared by the process and guarded by a mutex. A
 * backend plans first, then passes the plan and a range of its indexes to the PDF function, which
 * copies the pages into a temporary report and writes that as vectors or as images. Copies, blank
 * backs and tray choice are settled in the plan, so later steps just follow its order.
 */
#include "report/output/kivReport.Printing.h"

#include "report/model/kivReport.Core.Model.h"
#include "report/output/kivReport.Rendering.Painting.h"
#include "report/output/kivReport.Rendering.Pdf.h"

#include <QBuffer>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <mutex>
#include <utility>

namespace kivReport {

namespace {
// Function-local statics are built on first use, so a backend can be registered during static
// initialization of another source file.
std::mutex &KrPrintingRegistryLock() {
  static std::mutex lock;
  return lock;
}
std::shared_ptr<IkrPrintBackend> &KrPrintingRegistry() {
  static std::shared_ptr<IkrPrintBackend> backend;
  return backend;
}
} // namespace

QString KrDuplexKey(TkrDuplex AValue) {
  switch (AValue) {
  case TkrDuplex::dxLongEdge: return QStringLiteral("longEdge");
  case TkrDuplex::dxShortEdge: return QStringLiteral("shortEdge");
  case TkrDuplex::dxNone: break;
  }
  return QStringLiteral("none");
}

// Name and id are tested together tray by tray, so an id match on an earlier tray wins over a name
// match on a later one.
int TkrPrinterInfo::FindSource(const QString &ANameOrId) const {
  for (size_t i = 0; i < Sources.size(); ++i)
    if (Sources[i].Name.compare(ANameOrId, Qt::CaseInsensitive) == 0 ||
        Sources[i].Id.compare(ANameOrId, Qt::CaseInsensitive) == 0)
      return int(i);
  return -1;
}

std::shared_ptr<IkrPrintBackend> KrPrintBackend() {
  std::lock_guard<std::mutex> guard(KrPrintingRegistryLock());
  return KrPrintingRegistry();
}

void KrSetPrintBackend(std::shared_ptr<IkrPrintBackend> ABackend) {
  std::lock_guard<std::mutex> guard(KrPrintingRegistryLock());
  KrPrintingRegistry() = std::move(ABackend);
}

// Settings the report does not store, such as page range, collation, output file and resolution,
// return to their defaults, whatever ASettings held before. A null report leaves just the
// defaults.
void KrPrintSettingsFromReport(const TkrReport *AReport, TkrPrintSettings &ASettings) {
  ASettings = TkrPrintSettings::Default();
  if (!AReport)
    return;
  ASettings.PrinterName = AReport->PrinterName;
  ASettings.SourceFirst = AReport->PaperSourceFirst;
  ASettings.SourceOther = AReport->PaperSourceOther;
  if (AReport->PrintDuplex.compare(QLatin1String("longEdge"), Qt::CaseInsensitive) == 0)
    ASettings.Duplex = TkrDuplex::dxLongEdge;
  else if (AReport->PrintDuplex.compare(QLatin1String("shortEdge"), Qt::CaseInsensitive) == 0)
    ASettings.Duplex = TkrDuplex::dxShortEdge;
  else
    ASettings.Duplex = TkrDuplex::dxNone;
  ASettings.Copies = AReport->PrintCopies > 1 ? AReport->PrintCopies : 1;
  ASettings.JobName = AReport->Title();
}

// JobName is not written back, since reading takes it from the report's title. Changed comes last,
// when the new values are all in place.
void KrPrintSettingsToReport(TkrReport &AReport, const TkrPrintSettings &ASettings) {
  AReport.PrinterName = ASettings.PrinterName;
  AReport.PaperSourceFirst = ASettings.SourceFirst;
  AReport.PaperSourceOther = ASettings.SourceOther;
  AReport.PrintDuplex = KrDuplexKey(ASettings.Duplex);
  AReport.PrintCopies = ASettings.Copies > 0 ? ASettings.Copies : 1;
  AReport.Changed();
}

// The local shared_ptr keeps the backend alive until Print returns, even if another is registered
// meanwhile; the registry lock is not held while printing.
void KrPrintReport(const TkrRenderedReport &AReport, const TkrPrintSettings &ASettings) {
  const std::shared_ptr<IkrPrintBackend> backend = KrPrintBackend();
  if (!backend)
    throw EkrPrintError(QStringLiteral("Drucken wird auf dieser Plattform nicht unterstützt."));
  backend->Print(AReport, ASettings);
}

void KrPlanPrintPages(int APageCount, const TkrPrintSettings &ASettings, std::vector<TkrPlannedPage> &APlan) {
  APlan.clear();
  if (APageCount < 1)
    throw EkrPrintError(QStringLiteral("Keine Seiten zum Drucken."));
  // Pages count from 1 here, and a bound below 1 means open. Of 10 pages, 0 to 0 gives 1 to 10 and
  // 8 to 99 gives 8 to 10, while 5 to 3 is refused.
  const int first = std::max(1, ASettings.FromPage);
  const int last = (ASettings.ToPage < 1 || ASettings.ToPage > APageCount) ? APageCount : ASettings.ToPage;
  if (last < first)
    throw EkrPrintError(QStringLiteral("Seitenbereich %1–%2 ist leer.").arg(ASettings.FromPage).arg(ASettings.ToPage));
  const int copies = std::max(1, ASettings.Copies);
  if (copies > 999)
    throw EkrPrintError(QStringLiteral("Höchstens 999 Kopien."));
  const QString other = ASettings.SourceOther.isEmpty() ? ASettings.SourceFirst : ASettings.SourceOther;
  const bool duplex = ASettings.Duplex != TkrDuplex::dxNone;
  const int n = last - first + 1;
  // AB is the position of the face within its copy. In duplex, positions 0 and 1 are the two sides
  // of sheet 0 and take the first tray; 2 and 3 are sheet 1 and take the other one. Both sides of
  // a sheet thus share a tray.
  auto face = [&](int APage, int AB, int ACopy) {
    TkrPlannedPage p;
    p.PageIndex = APage;
    p.Copy = ACopy;
    p.FirstOfSheet = !(duplex && (AB % 2) != 0);
    const int sheet = duplex ? AB / 2 : AB;
    p.Source = sheet == 0 ? ASettings.SourceFirst : other;
    APlan.push_back(std::move(p));
  };
  if (ASettings.Collate || copies == 1) {
    APlan.reserve(size_t(copies) * size_t(n + 1));
    for (int c = 1; c <= copies; ++c) {
      int b = 0;
      for (int page = first; page <= last; ++page)
        face(page - 1, b++, c);
      // An odd copy gets a blank back so that the next copy starts on a new sheet. Three pages in
      // two duplex copies give 1, 2, 3, blank, 1, 2, 3; the last copy needs no filler.
      if (duplex && (n % 2) != 0 && c < copies)
        face(-1, b, c);
    }
  } else {
    APlan.reserve(size_t(copies) * size_t(n) * (duplex ? 2 : 1));
    for (int p = 0; p < n; ++p)
      for (int c = 1; c <= copies; ++c) {
        if (!duplex) {
          face(first - 1 + p, p, c);
        } else {
          // Uncollated copies of a page follow each other, so in duplex each needs a blank back,
          // or the second copy would land on the back of the first. Two pages twice give 1, blank,
          // 1, blank, 2, blank, 2, blank.
          face(first - 1 + p, 2 * p, c);
          face(-1, 2 * p + 1, c);
        }
      }
  }
}

// An unknown tray is no error: AId stays empty, which tells the caller to request none.
void KrPrinterSourceId(const TkrPrinterInfo &AInfo, const QString &ANameOrId, QString &AId) {
  AId.clear();
  if (ANameOrId.isEmpty())
    return;
  const int i = AInfo.FindSource(ANameOrId);
  if (i >= 0)
    AId = AInfo.Sources[size_t(i)].Id;
}

QString KrPrintJobName(const TkrRenderedReport &AReport, const TkrPrintSettings &ASettings) {
  QString name = !ASettings.JobName.isEmpty() ? ASettings.JobName
                 : !AReport.Title().isEmpty() ? AReport.Title()
                                              : QStringLiteral("kivReport");
  for (QChar &ch : name)
    if (ch.category() == QChar::Other_Control || ch == QChar::LineSeparator || ch == QChar::ParagraphSeparator)
      ch = QLatin1Char(' ');
  // A name made up of blanks alone after the replacement falls back to the fixed name, not to the
  // report's title.
  return name.trimmed().isEmpty() ? QStringLiteral("kivReport") : name.trimmed();
}

std::unique_ptr<TkrRenderedReport> KrPlannedFacesReport(const TkrRenderedReport &AReport,
                                                        const std::vector<TkrPlannedPage> &APlan,
                                                        size_t AFrom, size_t ATo) {
  auto faces = std::make_unique<TkrRenderedReport>(AReport.Title());
  ATo = std::min(ATo, APlan.size());
  TkrLength lastW = 0, lastH = 0;
  for (size_t i = AFrom; i < ATo; ++i) {
    const TkrPlannedPage &planned = APlan[i];
    if (planned.PageIndex < 0) {
      // Reached when the range starts with a blank face, so no earlier page in it has set a size;
      // the report's first page supplies one.
      if (lastW <= 0) {
        const TkrRenderedPage *firstPage = AReport.GetPage(0);
        lastW = firstPage->Width();
        lastH = firstPage->Height();
      }
      faces->AddPage(lastW, lastH);
      continue;
    }
    const TkrRenderedPage *page = AReport.GetPage(planned.PageIndex);
    TkrRenderedPage *copy = faces->AddPage(page->Width(), page->Height());
    for (const TkrDrawItem &item : page->Items())
      copy->Add(item);
    lastW = page->Width();
    lastH = page->Height();
  }
  return faces;
}

QByteArray KrPlannedFacesPdf(const TkrRenderedReport &AReport, const std::vector<TkrPlannedPage> &APlan,
                             size_t AFrom, size_t ATo, int ADpi) {
  std::unique_ptr<TkrRenderedReport> faces = KrPlannedFacesReport(AReport, APlan, AFrom, ATo);
  if (ADpi <= 0)
    return KrReportPdfBytes(*faces);
  // Raster: each face is painted into an image at the resolution and drawn page-filling; one page
  // image lives at a time. Links stay on the vector road only.
  const int dpi = std::clamp(ADpi, 72, 600);
  QByteArray pdf;
  QBuffer buffer(&pdf);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  // At 72 dpi one painter unit is one point, so the page rectangle in points can be used directly
  // for drawing.
  writer.setResolution(72);
  writer.setTitle(faces->Title());
  writer.setCreator(QStringLiteral("kivReport"));
  QPainter painter;
  for (int p = 0; p < faces->Count(); ++p) {
    const TkrRenderedPage *page = faces->GetPage(p);
    const QSizeF sizePt(double(page->Width()) * kKrPointsPerLength, double(page->Height()) * kKrPointsPerLength);
    // Size and margins must be set before begin or newPage, since those start the page that uses
    // them.
    writer.setPageSize(QPageSize(sizePt, QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    if (p == 0) {
      if (!painter.begin(&writer))
        throw EkrPrintError(QStringLiteral("Seite konnte nicht gerastert werden."));
    } else {
      writer.newPage();
    }
    // The page has already been started, so skipping the image still leaves a blank page and keeps
    // fronts and backs in step.
    if (page->Items().empty())
      continue;
    // The scale is pixels per micrometre, with 25400 micrometres to the inch: at 300 dpi a width
    // of 210000 becomes about 2480 pixels. Converting a null image gives a null image, so one
    // check covers both steps.
    const QImage image = KrRenderPageImage(*page, double(dpi) / 25400.0).convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
      throw EkrPrintError(QStringLiteral("Seite konnte nicht gerastert werden."));
    painter.drawImage(QRectF(QPointF(0, 0), sizePt), image);
  }
  // Ending the painter completes the PDF in the buffer, so it must come before the bytes are
  // returned.
  painter.end();
  return pdf;
}

} // namespace kivReport
