#pragma once
// A small report for the surface tests: one A4 page (15 mm margins, 180 mm content width) with a
// page header of 20 mm and two data bands of 30 mm, and helpers to paint the surface offscreen.
#include "report/designer/kivReport.Designer.Surface.h"
#include "report/model/kivReport.Core.Objects.h"

#include <QImage>
#include <QPainter>

#include <memory>

namespace kivReportDesignerTest {

using namespace kivReport;

struct TDesignerReport {
  std::unique_ptr<TkrReport> Report = std::make_unique<TkrReport>();
  TkrPage *Page = nullptr;
  TkrBand *Header = nullptr, *Data1 = nullptr, *Data2 = nullptr;

  TDesignerReport()
  {
    InitializeKivReportModel();
    Page = Report->AddPage();
    Header = Page->AddBand(TkrBandKind::bkPageHeader, 20000);
    Data1 = Page->AddBand(TkrBandKind::bkMasterData, 30000);
    Data2 = Page->AddBand(TkrBandKind::bkMasterData, 30000);
  }

  template <class T> T *Add(TkrBand *ABand, TkrLength ALeft, TkrLength ATop, TkrLength AWidth, TkrLength AHeight)
  {
    T *obj = ABand->AddObject<T>();
    obj->SetBounds(ALeft, ATop, AWidth, AHeight);
    return obj;
  }
};

inline QImage PaintSurface(TkrDesignSurface &ASurface)
{
  QImage image(ASurface.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  QPainter p(&image);
  ASurface.PaintTo(p);
  p.end();
  return image;
}

inline QRgb PixelAt(const QImage &AImage, const QPointF &APoint)
{
  return AImage.pixel(int(APoint.x()), int(APoint.y()));
}

inline bool IsDark(QRgb APixel) { return qRed(APixel) < 140 && qGreen(APixel) < 140; }

// Dark pixels in a rectangle of the image.
inline int DarkPixels(const QImage &AImage, const QRectF &ARect)
{
  int n = 0;
  for (int y = int(ARect.top()); y < int(ARect.bottom()); ++y)
    for (int x = int(ARect.left()); x < int(ARect.right()); ++x)
      if (x >= 0 && y >= 0 && x < AImage.width() && y < AImage.height() && IsDark(AImage.pixel(x, y)))
        ++n;
  return n;
}

} // namespace kivReportDesignerTest
