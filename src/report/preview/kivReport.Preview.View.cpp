/*
 * Lays the pages of a rendered report out in one column and paints those that meet the visible
 * part of the control. Free functions compute zoom, page rectangles, control size and current page
 * from plain sizes; the widget feeds them PageSizes(), PixelScale() and the scroll position.
 * SetPages, SetZoom and SetZoomMode note the current page first, then run UpdateSize, which drops
 * the cached bitmaps and resizes the control, and scroll back with GoToPage. Scroll bar movements
 * reach ViewportChanged through the connections made in HookScrollArea, which reports a new page
 * number and repaints.
 */
#include "report/preview/kivReport.Preview.View.h"

#include "report/output/kivReport.Rendering.Painting.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace kivReport {

namespace {

double PvwClampZoom(double AZoom) { return std::clamp(AZoom, kKrPreviewMinZoom, kKrPreviewMaxZoom); }

// Width and height are maximised separately: an upright 210000 × 297000 page and a landscape one
// give 297000 × 297000, so each fits. Starting at 1 keeps the result usable as a divisor.
QSizeF PvwLargest(const std::vector<QSizeF> &APages) {
  double w = 1, h = 1;
  for (const QSizeF &s : APages) {
    w = std::max(w, s.width());
    h = std::max(h, s.height());
  }
  return {w, h};
}

// One gap above the first page and one below each page: two pages of 100 pixels with a gap of 16
// give 16 + 116 + 116 = 248.
double PvwTotalHeight(const std::vector<QSizeF> &APages, double APixelScale, double AGap) {
  double h = AGap;
  for (const QSizeF &s : APages)
    h += s.height() * APixelScale + AGap;
  return h;
}

} // namespace

// In pzmFactor the zoom comes back unchanged, as SetZoom has already limited it. Page width for
// 210000 micrometres in an 800 pixel viewport with a gap of 16: (800 - 18 - 32) / 793.7, about
// 0.945.
double KrPreviewEffectiveZoom(TkrPreviewZoomMode AMode, double AZoom, const std::vector<QSizeF> &APages,
                              QSize AViewport, double AGap) {
  if (AMode == TkrPreviewZoomMode::pzmFactor || APages.empty())
    return AZoom;
  const QSizeF largest = PvwLargest(APages);
  const double vw = std::max(AViewport.width(), kKrPreviewMinViewport);
  const double vh = std::max(AViewport.height(), kKrPreviewMinViewport);
  // The allowance is taken off whether or not a scroll bar shows, so the zoom does not jump when
  // one appears.
  const double available = vw - kKrPreviewScrollBarAllowance;
  double zoom = (available - 2 * AGap) / (largest.width() * kKrPreviewPixelsPerLength);
  if (AMode == TkrPreviewZoomMode::pzmWholePage)
    zoom = std::min(zoom, (vh - 2 * AGap) / (largest.height() * kKrPreviewPixelsPerLength));
  // A 50 pixel viewport with a gap of 16 leaves 50 - 18 - 32 = 0 pixels; the clamp turns that zoom
  // of 0 into the minimum.
  return PvwClampZoom(zoom);
}

// Sums the heights of the pages before AIndex, so the cost grows with the index. An index out of
// range gives a null rectangle.
QRectF KrPreviewPageRect(const std::vector<QSizeF> &APages, int AIndex, double APixelScale, double AControlWidth,
                         double AGap) {
  if (AIndex < 0 || size_t(AIndex) >= APages.size())
    return {};
  double top = AGap;
  for (int i = 0; i < AIndex; ++i)
    top += APages[size_t(i)].height() * APixelScale + AGap;
  const double w = APages[size_t(AIndex)].width() * APixelScale;
  const double h = APages[size_t(AIndex)].height() * APixelScale;
  // A page wider than the control starts at the gap; centring it would give a negative left edge
  // that no scroll position reaches.
  const double left = std::max((AControlWidth - w) / 2, AGap);
  return {left, top, w, h};
}

QSize KrPreviewContentSize(const std::vector<QSizeF> &APages, double APixelScale, QSize AViewport, double AGap) {
  double vw = std::max(AViewport.width(), kKrPreviewMinViewport);
  const double vh = std::max(AViewport.height(), kKrPreviewMinViewport);
  const double total = PvwTotalHeight(APages, APixelScale, AGap);
  double widest = 0;
  for (const QSizeF &s : APages)
    widest = std::max(widest, s.width() * APixelScale);
  // The vertical scroll bar will take part of the width. Without this the control would be wider
  // than what remains, and a horizontal bar would appear just for that.
  if (total > vh)
    vw -= kKrPreviewScrollBarAllowance;
  return {int(std::ceil(std::max(2 * AGap + widest, vw))), int(std::ceil(std::max(total, vh)))};
}

// With pages 1000 pixels high, a gap of 16 and a viewport of 600, page 2 starts at 1032 and
// becomes current once the scroll offset reaches 1032 - 200 = 832.
int KrPreviewCurrentPage(const std::vector<QSizeF> &APages, double APixelScale, double AControlWidth, double AGap,
                         double AViewportTop, double AViewportHeight) {
  if (APages.empty())
    return 0;
  const double line = AViewportTop + AViewportHeight / 3;
  int current = 1;
  for (int i = 0; i < int(APages.size()); ++i) {
    // Page tops only grow with the index, so the first one below the line ends the search.
    if (KrPreviewPageRect(APages, i, APixelScale, AControlWidth, AGap).top() <= line)
      current = i + 1;
    else
      break;
  }
  return current;
}

QImage KrRenderPageBitmap(const TkrRenderedPage &APage, double ADpi) {
  // KrRenderPageImage clears to white paper and sizes to the nearest pixel, at least 1.
  return KrRenderPageImage(APage, ADpi / 25400.0);
}

TkrPreviewView::TkrPreviewView(QWidget *AOwner) : QWidget(AOwner) {
  // Moves must arrive without a pressed button too, as mouseMoveEvent sets the cursor.
  setMouseTracking(true);
  // Qt no longer clears the background, so paintEvent has to fill the whole rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  PageRenderer = [](const TkrRenderedPage &APage, double AScale) { return KrRenderPageBitmap(APage, AScale * 25400.0); };
  HookScrollArea();
}

// The connections go first: their lambdas use this view, and a scroll bar may outlive it and still
// emit while the members are torn down.
TkrPreviewView::~TkrPreviewView() {
  for (const QMetaObject::Connection &c : FHooks)
    disconnect(c);
  FHooks.clear();
  FCache.clear();
  FPages = nullptr;
  FOwned.reset();
}

// Built anew on each call, and PixelScale() calls it too, so loops should fetch sizes and scale
// once. Sides are at least 1 because the zoom divides by them.
std::vector<QSizeF> TkrPreviewView::PageSizes() const {
  std::vector<QSizeF> sizes;
  if (!FPages)
    return sizes;
  sizes.reserve(size_t(FPages->Count()));
  for (int i = 0; i < FPages->Count(); ++i) {
    const TkrRenderedPage *p = FPages->GetPage(i);
    sizes.emplace_back(double(std::max<TkrLength>(p->Width(), 1)), double(std::max<TkrLength>(p->Height(), 1)));
  }
  return sizes;
}

// Searches all ancestors, since a scroll area holds its content inside a viewport widget and is
// not the direct parent.
QAbstractScrollArea *TkrPreviewView::ScrollArea() const {
  for (QObject *p = parent(); p; p = p->parent())
    if (auto *area = qobject_cast<QAbstractScrollArea *>(p))
      return area;
  return nullptr;
}

// Runs from the constructor and again on every parent change. FHooked is a QPointer, so a
// destroyed area reads as null and does not count as still connected.
void TkrPreviewView::HookScrollArea() {
  QAbstractScrollArea *area = ScrollArea();
  if (area == FHooked)
    return;
  // Otherwise the scroll bars of the former area would keep calling ViewportChanged.
  for (const QMetaObject::Connection &c : FHooks)
    disconnect(c);
  FHooks.clear();
  FHooked = area;
  if (!area)
    return;
  FHooks << connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { ViewportChanged(); });
  FHooks << connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { ViewportChanged(); });
}

bool TkrPreviewView::event(QEvent *AEvent) {
  if (AEvent->type() == QEvent::ParentChange)
    HookScrollArea();
  return QWidget::event(AEvent);
}

QSize TkrPreviewView::ViewportSize() const {
  QSize s = size();
  // maximumViewportSize ignores whether scroll bars show, so the size computed from it does not
  // depend on the bars it causes.
  if (QAbstractScrollArea *area = ScrollArea())
    s = area->maximumViewportSize();
  return {std::max(s.width(), kKrPreviewMinViewport), std::max(s.height(), kKrPreviewMinViewport)};
}

QRect TkrPreviewView::VisibleRect() const {
  if (QAbstractScrollArea *area = ScrollArea())
    return {area->horizontalScrollBar()->value(), area->verticalScrollBar()->value(), area->viewport()->width(),
            area->viewport()->height()};
  return rect();
}

bool TkrPreviewView::ContentLargerThanViewport() const {
  const QSize client = ScrollArea() ? ScrollArea()->viewport()->size() : size();
  // One pixel of tolerance absorbs the rounding up in KrPreviewContentSize.
  return width() > client.width() + 1 || height() > client.height() + 1;
}

int TkrPreviewView::GetPageCount() const { return FPages ? FPages->Count() : 0; }

int TkrPreviewView::GetCurrentPage() const {
  if (GetPageCount() == 0)
    return 0;
  QAbstractScrollArea *area = ScrollArea();
  if (!area)
    return 1;
  return KrPreviewCurrentPage(PageSizes(), PixelScale(), width(), FPageGap, area->verticalScrollBar()->value(),
                              area->viewport()->height());
}

// Page numbers are 1-based and clamped; without pages or a scroll area nothing happens.
void TkrPreviewView::GoToPage(int APage) {
  QAbstractScrollArea *area = ScrollArea();
  if (GetPageCount() == 0 || !area)
    return;
  const int page = std::clamp(APage, 1, GetPageCount());
  const QRectF r = PageRect(page - 1);
  QScrollBar *bar = area->verticalScrollBar();
  // A hidden scroll area learns the new size only when it is shown; the range it will compute is
  // set here, so the position holds.
  bar->setRange(0, std::max(0, height() - area->viewport()->height()));
  // Stops one gap above the page, at 1016 for a page top of 1032. The bar limits the value to its
  // range, so a page near the end may not reach the top.
  bar->setValue(int(std::lround(r.top() - FPageGap)));
}

double TkrPreviewView::EffectiveZoom() const {
  return KrPreviewEffectiveZoom(FZoomMode, FZoom, PageSizes(), ViewportSize(), FPageGap);
}

QRectF TkrPreviewView::PageRect(int AIndex) const {
  return KrPreviewPageRect(PageSizes(), AIndex, PixelScale(), width(), FPageGap);
}

void TkrPreviewView::SetZoom(double AFactor) {
  const double factor = PvwClampZoom(AFactor);
  // Must be read before FZoom changes, because the page follows from the scroll offset and the old
  // layout.
  const int page = GetCurrentPage();
  FZoom = factor;
  FZoomMode = TkrPreviewZoomMode::pzmFactor;
  UpdateSize();
  GoToPage(page);
}

void TkrPreviewView::SetZoomMode(TkrPreviewZoomMode AMode) {
  const int page = GetCurrentPage();
  FZoomMode = AMode;
  // Keeps the fitted value in FZoom, so Zoom() reports it and a later change to pzmFactor goes on
  // from there.
  if (AMode != TkrPreviewZoomMode::pzmFactor)
    FZoom = EffectiveZoom();
  UpdateSize();
  GoToPage(page);
}

void TkrPreviewView::UpdateSize() {
  // Ends a nested call made by code that reacts to the resize below.
  if (FUpdatingSize)
    return;
  FUpdatingSize = true;
  FCache.clear();
  const QSize s = KrPreviewContentSize(PageSizes(), PixelScale(), ViewportSize(), FPageGap);
  // Inside a scroll area the position is the scroll offset, which the area keeps.
  if (ScrollArea())
    resize(s);
  else
    setGeometry(0, 0, s.width(), s.height());
  FUpdatingSize = false;
  update();
}

void TkrPreviewView::SetPages(TkrRenderedReport *APages, bool AOwns) {
  const int remembered = GetCurrentPage();
  // The same pages handed in again must survive the Clear below.
  std::unique_ptr<TkrRenderedReport> same;
  // Moving the pointer aside empties FOwned, so Clear has nothing to delete.
  if (APages && APages == FOwned.get())
    same = std::move(FOwned);
  Clear();
  FPages = APages;
  // Afterwards either FOwned holds the pages or the caller does: passing the owned pages with
  // AOwns false hands them back. The temporary owner then lets go without deleting.
  if (AOwns)
    FOwned.reset(APages);
  (void)same.release();
  UpdateSize();
  if (remembered > 1 && remembered <= GetPageCount())
    GoToPage(remembered);
  // No page number equals -1, so the call below invokes OnPageChanged even if the new report shows
  // the same number as the old one.
  FLastPage = -1;
  ViewportChanged();
}

// Leaves the control's size alone and does not call OnPageChanged; SetPages takes care of both
// after calling it.
void TkrPreviewView::Clear() {
  FCache.clear();
  FPages = nullptr;
  FOwned.reset();
  update();
}

void TkrPreviewView::SetBackground(const QColor &AColor) {
  FBackground = AColor;
  update();
}

void TkrPreviewView::ViewportChanged() {
  const int page = GetCurrentPage();
  if (page != FLastPage) {
    FLastPage = page;
    if (OnPageChanged)
      OnPageChanged(this);
  }
  update();
}

// Until a native window exists there is no screen to ask, and 1.0 is used.
double TkrPreviewView::ScreenScale() const { return window() && window()->windowHandle() ? devicePixelRatioF() : 1.0; }

QImage TkrPreviewView::PageBitmap(int AIndex, double ADeviceScale) {
  // All cached bitmaps share one scale, so a new one empties the cache; the tolerance ignores
  // floating-point noise.
  if (std::abs(ADeviceScale - FCacheScale) > 1e-9) {
    FCache.clear();
    FCacheScale = ADeviceScale;
  }
  const auto it = FCache.constFind(AIndex);
  if (it != FCache.constEnd())
    return it.value();
  QImage image = PageRenderer(*FPages->GetPage(AIndex), ADeviceScale);
  // PageRenderer can be replaced and may deliver another format; the cache holds only this one.
  if (image.format() != QImage::Format_ARGB32_Premultiplied)
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ScreenScale());
  FCache.insert(AIndex, image);
  return image;
}

void TkrPreviewView::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), FBackground);
  if (GetPageCount() == 0)
    return;
  const QRect visible = VisibleRect();
  const std::vector<QSizeF> sizes = PageSizes();
  const double scale = PixelScale();
  const double screen = ScreenScale();
  const double deviceScale = scale * screen;
  for (int i = 0; i < int(sizes.size()); ++i) {
    const QRectF r = KrPreviewPageRect(sizes, i, scale, width(), FPageGap);
    // Dropping a page as soon as it leaves view bounds the cache to the visible pages.
    if (!r.intersects(QRectF(visible))) {
      FCache.remove(i);
      continue;
    }
    p.fillRect(r.translated(3, 3), QColor::fromRgba(0x50000000));
    // Counted in device pixels and in 64 bits. A page of 210000 × 297000 at zoom 8 and ratio 1 has
    // 6350 × 8980, about 57 million, and is painted directly.
    const qint64 pixels = qint64(std::llround(r.width() * screen)) * qint64(std::llround(r.height() * screen));
    if (pixels > kKrPreviewMaxCachedPixels) {
      // Too large to keep: the visible part is painted straight onto the control.
      FCache.remove(i);
      p.save();
      p.setClipRect(r.intersected(QRectF(visible)));
      p.fillRect(r, Qt::white);
      p.translate(r.topLeft());
      KrPaintPage(p, *FPages->GetPage(i), false, scale);
      p.restore();
      continue;
    }
    p.drawImage(r, PageBitmap(i, deviceScale));
  }
}

void TkrPreviewView::mousePressEvent(QMouseEvent *AEvent) {
  if (AEvent->button() == Qt::LeftButton && ContentLargerThanViewport()) {
    // Qt grabs the mouse for the pressed widget until the release, so the drag follows outside.
    FPanning = true;
    // Global coordinates, because the control itself moves under the mouse while it scrolls.
    FPanStart = AEvent->globalPosition().toPoint();
    const QRect v = VisibleRect();
    FPanOrigin = v.topLeft();
    AEvent->accept();
    return;
  }
  QWidget::mousePressEvent(AEvent);
}

void TkrPreviewView::mouseMoveEvent(QMouseEvent *AEvent) {
  if (ContentLargerThanViewport())
    setCursor(Qt::PointingHandCursor);
  else
    unsetCursor();
  if (FPanning) {
    const QPoint delta = AEvent->globalPosition().toPoint() - FPanStart;
    if (QAbstractScrollArea *area = ScrollArea()) {
      // Measured from the start of the drag, so nothing accumulates: 30 pixels to the right from
      // offset 200 gives 170, and the content follows the mouse.
      area->horizontalScrollBar()->setValue(std::max(0, FPanOrigin.x() - delta.x()));
      area->verticalScrollBar()->setValue(std::max(0, FPanOrigin.y() - delta.y()));
    }
    AEvent->accept();
    return;
  }
  QWidget::mouseMoveEvent(AEvent);
}

void TkrPreviewView::mouseReleaseEvent(QMouseEvent *AEvent) {
  // Releasing another button does not end the drag.
  if (FPanning && AEvent->button() == Qt::LeftButton) {
    FPanning = false;
    AEvent->accept();
    return;
  }
  QWidget::mouseReleaseEvent(AEvent);
}

} // namespace kivReport
