/*
 * Turns a rendered report into PDF bytes in two passes over the same pages. The first paints each
 * page into memory through one QPainter. The second reloads those bytes into the object model,
 * corrects page boxes, tags font names and adds links and named destinations gathered from the
 * display list. Both passes pair report page and PDF page by index, so the bytes must come from
 * the same report. Link and anchor positions are computed from the exact page height and then
 * moved by the shift the box correction returns, so boxes must be corrected first.
 */
#include "report/output/kivReport.Rendering.Pdf.h"

#include "report/output/kivReport.Rendering.Painting.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Metadata.h"
#include "pdf/core/kivPdf.NameTree.h"
#include "pdf/core/kivPdf.Objects.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/FileUtils.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSet>
#include <QTransform>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace kivReport {

namespace {

// Display list lengths are micrometres: an A4 height of 297000 gives about 841.89 points.
constexpr double kKrPdfPointsPerLength = 72.0 / 25400.0;

// ExactMatch keeps Qt from snapping a nearly standard size to the standard one.
QPageSize KrPdfPageSize(const TkrRenderedPage &APage) {
  return QPageSize(QSizeF(APage.Width() * kKrPdfPointsPerLength, APage.Height() * kKrPdfPointsPerLength),
                   QPageSize::Point, QString(), QPageSize::ExactMatch);
}

// The item rectangle in points after the item's rotation about its centre, y downwards.
QRectF KrPdfItemBounds(const TkrDrawItem &AItem) {
  const QRectF r(AItem.Left * kKrPdfPointsPerLength, AItem.Top * kKrPdfPointsPerLength,
                 AItem.Width * kKrPdfPointsPerLength, AItem.Height * kKrPdfPointsPerLength);
  if (AItem.Rotation == 0)
    return r.normalized();
  // QTransform applies the last call first: the centre moves to the origin, the item turns there,
  // then it moves back. The result is the upright box around the turned item, so 100 x 20 points
  // at 90 degrees becomes 20 x 100 about the same centre.
  QTransform t;
  t.translate(r.center().x(), r.center().y());
  // Positive angles turn clockwise in QTransform with y downwards; the minus makes a positive item
  // rotation counter-clockwise.
  t.rotate(-AItem.Rotation);
  t.translate(-r.center().x(), -r.center().y());
  return t.mapRect(r.normalized());
}

std::unique_ptr<kivPdf::TpdfDict> KrPdfLinkAnnotation(const TkrPdfLink &ALink) {
  using namespace kivPdf;
  auto annot = std::make_unique<TpdfDict>();
  annot->PutName(QStringLiteral("Type"), QStringLiteral("Annot"));
  annot->PutName(QStringLiteral("Subtype"), QStringLiteral("Link"));
  // The rectangle is already flipped to y upwards, so top() holds the smaller y and the array
  // comes out as lower left, upper right.
  annot->Put(QStringLiteral("Rect"), TpdfArray::FromNumbers({ALink.Rect.left(), ALink.Rect.top(), ALink.Rect.right(),
                                                               ALink.Rect.bottom()}));
  // Zero width suppresses the frame that viewers draw around links by default.
  annot->Put(QStringLiteral("Border"), TpdfArray::FromNumbers({0, 0, 0}));
  if (ALink.Target.startsWith(QLatin1Char('#'))) {
    // A destination string is looked up by its bytes, so it must be encoded as UTF-8 just like the
    // name tree keys in KrPdfPostPass.
    annot->Put(QStringLiteral("Dest"), std::make_unique<TpdfString>(ALink.Target.mid(1).toUtf8()));
  } else {
    auto action = std::make_unique<TpdfDict>();
    action->PutName(QStringLiteral("S"), QStringLiteral("URI"));
    // URI strings are 7-bit: non-ASCII characters go percent-encoded.
    action->Put(QStringLiteral("URI"), std::make_unique<TpdfString>(QUrl(ALink.Target.trimmed()).toEncoded()));
    annot->Put(QStringLiteral("A"), std::move(action));
  }
  return annot;
}

// Qt writes whole-point page sizes and draws from the page's top edge down; the exact size keeps
// that top edge, so nothing on the page moves. Returns the shift of y for the page's content.
double KrPdfExactMediaBox(kivPdf::TpdfPage *APage, const TkrRenderedPage &ASource) {
  const kivPdf::TpdfRect box = APage->MediaBox();
  const double top = std::max(box.Top, box.Bottom);
  const double width = ASource.Width() * kKrPdfPointsPerLength, height = ASource.Height() * kKrPdfPointsPerLength;
  // For A4, a box written as 842 points high keeps top 842 and gets bottom 842 - 841.89 = 0.11. A
  // position computed as height - y then needs that 0.11 added to land at top - y.
  const double bottom = top - height;
  auto array = kivPdf::TpdfArray::FromNumbers({0, bottom, width, top});
  APage->Dict()->Put(QStringLiteral("MediaBox"), std::move(array));
  // A crop box left behind would still show the page at its former size.
  APage->Dict()->Remove(QStringLiteral("CropBox"));
  return bottom;
}

// Qt embeds only the glyphs used; the six-letter tag marks the fonts as subsets for readers.
void KrPdfTagSubsetFonts(kivPdf::TpdfDocument &ADoc) {
  using namespace kivPdf;
  for (int32_t n = 1; n <= ADoc.MaxObjectNumber(); ++n) {
    TpdfDict *dict = ADoc.ResolveDict(ADoc.GetObject(n));
    if (!dict)
      continue;
    const bool font = dict->IsType(QStringLiteral("Font")) && dict->Has(QStringLiteral("BaseFont"));
    const bool descriptor = dict->IsType(QStringLiteral("FontDescriptor")) && dict->Has(QStringLiteral("FontName"));
    if (!font && !descriptor)
      continue;
    const QString key = font ? QStringLiteral("BaseFont") : QStringLiteral("FontName");
    const QString name = dict->NameValue(key);
    // Names that already carry a tag, six characters and a plus sign, are left alone so they don't
    // get a second one.
    if (name.isEmpty() || (name.size() > 7 && name[6] == QLatin1Char('+')))
      continue;
    // The tag is derived from the name, so a font and its descriptor, which are visited
    // separately, get the same tag when their names agree, and repeated runs give the same result.
    const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1);
    QString tag;
    for (int i = 0; i < 6; ++i)
      tag += QChar(u'A' + uint8_t(digest[i]) % 26);
    dict->PutName(key, tag + QLatin1Char('+') + name);
  }
}

QByteArray KrPdfPostPass(const QByteArray &APdf, const TkrRenderedReport &AReport, std::vector<TkrPdfLink> ALinks,
                         std::vector<TkrPdfDestination> ADestinations) {
  using namespace kivPdf;
  std::unique_ptr<TpdfDocument> doc = TpdfDocument::LoadFromBytes(APdf);
  TpdfDict *info = doc->InfoDict(true);
  info->PutText(QStringLiteral("Producer"), QStringLiteral("kivReport (Skia/PDF)"));
  info->PutText(QStringLiteral("ModDate"), PdfFormatDate(Now()));
  // Pages without a counterpart in the PDF keep a shift of 0, so indexing by report page stays in
  // range.
  std::vector<double> shift(size_t(AReport.Count()), 0.0);
  for (int p = 0; p < AReport.Count() && p < doc->PageCount(); ++p)
    shift[size_t(p)] = KrPdfExactMediaBox(doc->GetPage(p), *AReport.GetPage(p));
  KrPdfTagSubsetFonts(*doc);
  for (TkrPdfLink &link : ALinks) {
    TpdfPage *page = doc->GetPage(link.Page);
    if (!page)
      continue;
    link.Rect.translate(0, shift[size_t(link.Page)]);
    page->Annotations(true)->Add(doc->AddRef(KrPdfLinkAnnotation(link)));
  }
  for (TkrPdfDestination &d : ADestinations)
    d.Top += shift[size_t(d.Page)];
  if (!ADestinations.empty()) {
    std::vector<QByteArray> keys;
    std::vector<std::unique_ptr<TpdfObject>> values;
    for (const TkrPdfDestination &d : ADestinations) {
      TpdfPage *page = doc->GetPage(d.Page);
      // Skipping before either push keeps keys and values the same length and in step.
      if (!page)
        continue;
      auto dest = std::make_unique<TpdfArray>();
      dest->Add(std::make_unique<TpdfRef>(page->Num(), page->Gen()));
      dest->Add(std::make_unique<TpdfName>(QStringLiteral("XYZ")));
      dest->Add(TpdfNumber::CreateReal(d.Left));
      dest->Add(TpdfNumber::CreateReal(d.Top));
      // Zoom 0 tells the viewer to keep its current magnification.
      dest->Add(TpdfNumber::CreateInt(0));
      keys.push_back(d.Name.toUtf8());
      values.push_back(std::move(dest));
    }
    TpdfDict *catalog = doc->Catalog();
    // An existing Names dictionary is extended, so its other entries survive.
    TpdfDict *names = doc->DictDict(catalog, QStringLiteral("Names"));
    if (!names)
      names = catalog->Put(QStringLiteral("Names"), std::make_unique<TpdfDict>());
    names->Put(QStringLiteral("Dests"), doc->AddRef(PdfBuildNameTree(keys, std::move(values))));
  }
  return doc->SaveToBytes();
}

} // namespace

void KrCollectPdfLinks(const TkrRenderedReport &AReport, std::vector<TkrPdfLink> &ALinks,
                       std::vector<TkrPdfDestination> &ADestinations) {
  // Shared by all pages, because destination names are unique per document, not per page.
  QSet<QString> anchors;
  for (int p = 0; p < AReport.Count(); ++p) {
    const TkrRenderedPage *page = AReport.GetPage(p);
    const double height = page->Height() * kKrPdfPointsPerLength;
    for (const TkrDrawItem &item : page->Items()) {
      if (item.Kind != TkrDrawKind::kdkText)
        continue;
      if (!item.Anchor.isEmpty() && !anchors.contains(item.Anchor)) {
        anchors.insert(item.Anchor);
        // Flipped to y upwards: on an 800 point page, an item 100 points from the top gets 700.
        ADestinations.push_back({item.Anchor, p, item.Left * kKrPdfPointsPerLength, height - item.Top * kKrPdfPointsPerLength});
      }
      if (!item.Hyperlink.isEmpty() && KrIsSafeLink(item.Hyperlink)) {
        const QRectF r = KrPdfItemBounds(item);
        // An empty area can't be clicked; the item's anchor has already been recorded above and
        // stays.
        if (r.width() <= 0 || r.height() <= 0)
          continue;
        ALinks.push_back({p, QRectF(QPointF(r.left(), height - r.bottom()), QPointF(r.right(), height - r.top())),
                          item.Hyperlink.trimmed()});
      }
    }
  }
}

QByteArray KrPaintReportPdf(const TkrRenderedReport &AReport) {
  if (AReport.Count() == 0)
    throw EkrError(QStringLiteral("Der Bericht hat keine Seiten."));
  QByteArray raw;
  {
    QBuffer buffer(&raw);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72); // one device unit is one point
    writer.setTitle(AReport.Title());
    writer.setCreator(QStringLiteral("kivReport"));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    // The first page starts with begin(), so its size and margins must be set before it. This also
    // needs a page 0, which the check at the start ensures.
    writer.setPageSize(KrPdfPageSize(*AReport.GetPage(0)));
    QPainter painter;
    if (!painter.begin(&writer))
      throw EkrError(QStringLiteral("PDF konnte nicht angelegt werden."));
    painter.setRenderHint(QPainter::LosslessImageRendering, true); // images stay lossless, no JPEG
    TkrPaintTextCache texts; // cells repeat their texts from page to page
    for (int p = 0; p < AReport.Count(); ++p) {
      const TkrRenderedPage *page = AReport.GetPage(p);
      if (p > 0) {
        // A changed layout takes effect from the next page on, so it has to precede newPage().
        writer.setPageSize(KrPdfPageSize(*page));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        writer.newPage();
      }
      KrPaintPage(painter, *page, true, kKrPdfPointsPerLength, &texts);
    }
    // Ending the painter writes the closing parts of the PDF; until then raw is incomplete. The
    // block then destroys the writer and buffer before raw is returned.
    painter.end();
  }
  return raw;
}

QByteArray KrFinishReportPdf(const QByteArray &APdf, const TkrRenderedReport &AReport) {
  std::vector<TkrPdfLink> links;
  std::vector<TkrPdfDestination> destinations;
  KrCollectPdfLinks(AReport, links, destinations);
  return KrPdfPostPass(APdf, AReport, std::move(links), std::move(destinations));
}

QByteArray KrReportPdfBytes(const TkrRenderedReport &AReport) {
  return KrFinishReportPdf(KrPaintReportPdf(AReport), AReport);
}

void KrWriteReportPdf(const TkrRenderedReport &AReport, QIODevice *AStream) {
  // The PDF is complete in memory before the device is touched, so a report that fails to render
  // writes nothing. A null device or a short write raises EkrError.
  const QByteArray pdf = KrReportPdfBytes(AReport);
  if (!AStream || AStream->write(pdf) != pdf.size())
    throw EkrError(QStringLiteral("PDF konnte nicht geschrieben werden."));
}

void KrWriteReportPdfFile(const TkrRenderedReport &AReport, const QString &AFileName) {
  WriteFileAtomic(AFileName, KrReportPdfBytes(AReport));
}

} // namespace kivReport
