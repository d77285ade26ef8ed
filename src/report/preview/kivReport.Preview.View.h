#pragma once
// The page view of the preview: the pages of a rendered report one below the other inside a
// QScrollArea, centred, with a gap, a drop shadow and three zoom modes. Only visible pages are
// rasterised, once per scale, into a cache that forgets pages scrolled out of view; a page too
// large to keep as a bitmap is painted directly under a clip. The geometry is free functions, so
// it is tested without a window.
#include "report/model/kivReport.Rendering.DisplayList.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAbstractScrollArea;

namespace kivReport {

enum class TkrPreviewZoomMode { pzmFactor, pzmPageWidth, pzmWholePage };

// Pixels per micrometre at zoom 1 (96 pixels per inch of paper).
constexpr double kKrPreviewPixelsPerLength = 96.0 / 25400.0;
constexpr double kKrPreviewScrollBarAllowance = 18;
constexpr double kKrPreviewMinZoom = 0.1;
constexpr double kKrPreviewMaxZoom = 8;
constexpr int kKrPreviewMinViewport = 50;
// Page bitmaps above this many pixels are not cached: such a page is painted directly.
constexpr qint64 kKrPreviewMaxCachedPixels = 32LL * 1000 * 1000;

// The geometry of the view over page sizes in micrometres; AViewport is at least 50 × 50.
double KrPreviewEffectiveZoom(TkrPreviewZoomMode AMode, double AZoom, const std::vector<QSizeF> &APages,
                              QSize AViewport, double AGap);
// Page AIndex (0-based) in a control AControlWidth wide, at APixelScale pixels per micrometre.
QRectF KrPreviewPageRect(const std::vector<QSizeF> &APages, int AIndex, double APixelScale, double AControlWidth,
                         double AGap);
// The control's size: at least the viewport (18 narrower when the pages are taller than it).
QSize KrPreviewContentSize(const std::vector<QSizeF> &APages, double APixelScale, QSize AViewport, double AGap);
// 1-based: the last page whose top is at or above the viewport's top + a third of its height.
int KrPreviewCurrentPage(const std::vector<QSizeF> &APages, double APixelScale, double AControlWidth, double AGap,
                         double AViewportTop, double AViewportHeight);

// A new bitmap of the page at ADpi dots per inch (premultiplied ARGB on white paper).
QImage KrRenderPageBitmap(const TkrRenderedPage &APage, double ADpi);

class TkrPreviewView : public QWidget {
public:
  explicit TkrPreviewView(QWidget *AOwner = nullptr);
  ~TkrPreviewView() override;

  // AOwns: the view frees the pages when it lets them go.
  void SetPages(TkrRenderedReport *APages, bool AOwns);
  void Clear();
  TkrRenderedReport *Pages() const { return FPages; }
  int GetPageCount() const;
  int GetCurrentPage() const;
  void GoToPage(int APage);

  double EffectiveZoom() const;
  double Zoom() const { return FZoom; }
  void SetZoom(double AFactor);
  TkrPreviewZoomMode ZoomMode() const { return FZoomMode; }
  void SetZoomMode(TkrPreviewZoomMode AMode);
  void UpdateSize();
  QColor Background() const { return FBackground; }
  void SetBackground(const QColor &AColor);
  double PageGap() const { return FPageGap; }

  // Pixels per micrometre on the control (effective zoom × 96 / 25400).
  double PixelScale() const { return EffectiveZoom() * kKrPreviewPixelsPerLength; }
  QRectF PageRect(int AIndex) const;
  // The scroll area's viewport (its size without scroll bars, at least 50 × 50) or the own size.
  QSize ViewportSize() const;
  // The visible part of the control: scroll position and viewport size, or the own rectangle.
  QRect VisibleRect() const;
  // Whether the content is larger than the viewport (dragging and the hand cursor).
  bool ContentLargerThanViewport() const;
  bool Panning() const { return FPanning; }

  // The page bitmaps: page index → bitmap (at the device pixel ratio), made for CacheScale().
  const QHash<int, QImage> &Cache() const { return FCache; }
  double CacheScale() const { return FCacheScale; }

  // Rasterises a page at a scale in device pixels per micrometre; KrRenderPageImage by default.
  // Tests count calls through it.
  std::function<QImage(const TkrRenderedPage &APage, double AScale)> PageRenderer;
  std::function<void(QObject *Sender)> OnPageChanged;

protected:
  bool event(QEvent *AEvent) override;
  void paintEvent(QPaintEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
  std::vector<QSizeF> PageSizes() const;
  QAbstractScrollArea *ScrollArea() const;
  void HookScrollArea();
  void ViewportChanged();
  QImage PageBitmap(int AIndex, double ADeviceScale);
  double ScreenScale() const;

  TkrRenderedReport *FPages = nullptr;
  std::unique_ptr<TkrRenderedReport> FOwned;
  double FZoom = 1.0;
  TkrPreviewZoomMode FZoomMode = TkrPreviewZoomMode::pzmPageWidth;
  QHash<int, QImage> FCache;
  double FCacheScale = 0;
  double FPageGap = 16;
  QColor FBackground = QColor::fromRgba(0xFF808890);
  int FLastPage = -1;
  bool FUpdatingSize = false;
  bool FPanning = false;
  QPoint FPanStart, FPanOrigin;
  QPointer<QAbstractScrollArea> FHooked;
  QList<QMetaObject::Connection> FHooks;
};

} // namespace kivReport
