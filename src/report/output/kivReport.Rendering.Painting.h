#pragma once
// Painting the display list with QPainter, measuring text for the render engine with the very
// layout that paints it, page images and report PDFs. Text is laid out once per item on a 72-dpi
// reference device (1 unit = 1 pt) and drawn through a painter scaled to the device, so what the
// engine measures is what the screen, the paper and the PDF show.
#include "report/model/kivReport.Rendering.DisplayList.h"
#include "report/render/kivReport.Rendering.Engine.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPen>
#include <QString>
#include <QTextLayout>

#include <memory>

class QPainter;

namespace kivReport {

// Points per micrometre, as the engine measures and the PDF pages are painted.
constexpr float kKrPointsPerLength = 72.0f / 25400.0f;

// Only these links become clickable: http, https, mailto, tel and "#name".
bool KrIsSafeLink(const QString &ALink);

// A stroke: at least 0.1 device units wide (0 would be Qt's cosmetic pen), flat caps, miter
// joins, dashes in pen widths.
QPen KrStrokePen(TkrColor AColor, TkrLineStyle AStyle, double AWidth);

// The rich-text markup reader: plain text with format ranges. APointFactor is layout units per
// point; ABase is the format in force outside every tag.
struct TkrRichText {
  QString Text;
  QList<QTextLayout::FormatRange> Formats;
};
TkrRichText KrReadRichText(const QString &AMarkup, const QTextCharFormat &ABase, double APointFactor);
QString KrDecodeCharRefs(const QString &AText);

// The item's text laid out in points at the width AWidthPt; null for no text. For painting, a
// non-wrapping text is laid out again at max(its own width + 1, AWidthPt), so alignment works
// within that width (the height stays the measured one).
std::unique_ptr<QTextLayout> KrLayoutItemText(const TkrDrawItem &AItem, double AWidthPt, bool AForPainting);
double KrLayoutHeight(const QTextLayout &ALayout);

void KrPaintDrawItem(QPainter &ACanvas, const TkrDrawItem &AItem, double AScale);

// Texts a document paints again and again (column heads, quantities, article names) are laid
// out once: per item content the glyph runs, the height and the ink box, and the fonts resolved
// for the reference device. One per painted document, used on the painting thread only.
class TkrPaintTextCache {
public:
  TkrPaintTextCache();
  ~TkrPaintTextCache();
  TkrPaintTextCache(const TkrPaintTextCache &) = delete;
  TkrPaintTextCache &operator=(const TkrPaintTextCache &) = delete;
  struct TkrData;
  std::unique_ptr<TkrData> D;
};

void KrPaintPage(QPainter &ACanvas, const TkrRenderedPage &APage, bool APaintPaper, double AScale,
                 TkrPaintTextCache *ACache = nullptr);
void KrPaintTextItem(QPainter &ACanvas, const TkrDrawItem &AItem, double AScale);
void KrPaintImageItem(QPainter &ACanvas, const TkrDrawItem &AItem, double AScale);
// Premultiplied ARGB, cleared white; raises EkrError above 2^28 pixels.
QImage KrRenderPageImage(const TkrRenderedPage &APage, double AScale);

// Page images one after another (an image export, a raster run) are painted into one kept
// image, cleared white for each page: where the kernel's page faults are slow, fresh memory for a
// 150-dpi page costs several times its painting. The result shares the kept pixels; a caller
// still holding the previous page when the next is rendered keeps it unchanged, and the
// renderer takes new memory for that page. Pixels are those of KrRenderPageImage. Not shared
// between threads: one renderer per painting thread.
class TkrPageImageRenderer {
public:
  QImage Render(const TkrRenderedPage &APage, double AScale);

private:
  QImage FImage;
};

class TkrQtTextMeasurer : public TkrTextMeasurer {
public:
  TkrLength MeasureHeight(const TkrDrawItem &AItem) override;
  bool SplitText(const TkrDrawItem &AItem, TkrLength AMaxHeight, QString &AFirst, QString &ARest) override;
};

// One per process, for the GUI thread.
TkrQtTextMeasurer *KrSharedTextMeasurer();

} // namespace kivReport
