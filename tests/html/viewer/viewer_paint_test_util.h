// Shared pieces of the painting and item-drawing tests: access to the viewport's plan and
// painting state, builders of items and layers, a log capture and pixel helpers.
#pragma once

#include <mutex>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>

#include <functional>

#include "html/dom/kivHtml.Log.h"
#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/viewer/uHtmlViewer.h"
#include "viewer_lifecycle_test_util.h"

namespace kivHtml {

struct THtmlViewerPaintTestAccess {
  static THtmlPaintItems &Items(THtmlViewerViewport &V) { return V.FItems; }
  static THtmlPaintLayers &Layers(THtmlViewerViewport &V) { return V.FPaintLayers; }
  static THtmlClipPropertyNodes &ClipNodes(THtmlViewerViewport &V) { return V.FClipNodes; }
  static void SetEditable(THtmlViewerViewport &V, bool AValue) { V.FEditable = AValue; }
  static void SetCapture(THtmlViewerViewport &V, bool AValue) { V.FCaptureSnapshotMode = AValue; }
  static void SetLoadingText(THtmlViewerViewport &V, const QString &AText) { V.FLoadingText = AText; }
  static void SetSkeletonCount(THtmlViewerViewport &V, int ACount) { V.FSkeletonImagePlaceholderCount = ACount; }
  static void SetBackground(THtmlViewerViewport &V, TAlphaColor AColor) { V.FDocumentBackgroundColor = AColor; }
  static void SetAllowRemote(THtmlViewerViewport &V, bool AValue) { V.FAllowRemoteImages = AValue; }
  static void SetPaintingLayerBitmap(THtmlViewerViewport &V, bool AValue) { V.FPaintingLayerBitmap = AValue; }
  static bool PaintingLayerBitmap(THtmlViewerViewport &V) { return V.FPaintingLayerBitmap; }
  static bool HasOverride(THtmlViewerViewport &V) { return V.FHasPaintVisibleRectOverride; }
  static TRectF NestedInk(THtmlViewerViewport &V, int AIndex, bool &AUnculled, bool &APositioned)
  {
    return V.CachedNestedMarkupInkBounds(AIndex, &AUnculled, &APositioned);
  }
  static void ForgetNestedInks(THtmlViewerViewport &V)
  {
    V.FNestedInkBounds.clear();
    V.FNestedInkItems = nullptr;
  }
  static void ForgetSceneInkTables() { THtmlViewerViewport::ForgetSceneInkTables(); }
  static int64_t PrecomputedInksTaken(THtmlViewerViewport &V) { return V.FPrecomputedInksTaken; }
};

} // namespace kivHtml

namespace kivViewerPaintTest {

using namespace kivHtml;
using TPaintAccess = THtmlViewerPaintTestAccess;

inline TRectF Rect(float L, float T, float R, float B) { return TRectF{L, T, R, B}; }

inline THtmlPaintItem BoxItem(const TRectF &ARect, TAlphaColor AFill)
{
  THtmlPaintItem i;
  i.Kind = THtmlPaintItemKind::mpiContainer;
  i.Rect = ARect;
  i.FillColor = AFill;
  return i;
}

inline THtmlPaintItem RuleItem(const TRectF &ARect, TAlphaColor AColor, float AThickness)
{
  THtmlPaintItem i;
  i.Kind = THtmlPaintItemKind::mpiRule;
  i.Rect = ARect;
  i.StrokeColor = AColor;
  i.StrokeThickness = AThickness;
  return i;
}

// A root chunk layer over the given items with the bounds of ARect.
inline THtmlPaintLayer ChunkLayer(const TRectF &ABounds, THtmlIntegerList AItems, float AOpacity = 1)
{
  THtmlPaintLayer l;
  l.Bounds = ABounds;
  l.ItemIndexes = std::move(AItems);
  l.CompositeOpacity = AOpacity;
  l.ChunkIndex = 0;
  l.Dirty = true;
  return l;
}

inline QImage WhiteImage(int AWidth, int AHeight)
{
  QImage image(AWidth, AHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  return image;
}

// Paints the viewport's document into AImage: visible rectangle (0, AScrollY) and the image's
// size, offset -AScrollY.
inline void PaintInto(THtmlViewerViewport &AViewport, QImage &AImage, float AScrollY = 0)
{
  QPainter painter(&AImage);
  THtmlQtCanvas canvas(painter);
  AViewport.PaintLayers(canvas, Rect(0, AScrollY, float(AImage.width()), AScrollY + float(AImage.height())),
                        TPointF{0, -AScrollY});
}

inline bool NearColor(QRgb APixel, int R, int G, int B, int ATolerance = 3)
{
  return std::abs(qRed(APixel) - R) <= ATolerance && std::abs(qGreen(APixel) - G) <= ATolerance &&
         std::abs(qBlue(APixel) - B) <= ATolerance;
}

inline std::string PixelText(QRgb APixel)
{
  return QStringLiteral("(%1,%2,%3,%4)")
      .arg(qRed(APixel))
      .arg(qGreen(APixel))
      .arg(qBlue(APixel))
      .arg(qAlpha(APixel))
      .toStdString();
}

// Collects what the engine writes on the MAILHTML channel while it lives (the image workers write
// from their own threads, hence the lock; read Lines only once they are done).
struct TLogCapture {
  std::mutex Lock;
  QStringList Lines;
  TLogCapture()
  {
    SetMailComponentLogSink([this](const QString &AChannel, const QString &AText) {
      if (AChannel != QStringLiteral("MAILHTML"))
        return;
      std::lock_guard<std::mutex> l(Lock);
      Lines << AText;
    });
  }
  ~TLogCapture() { SetMailComponentLogSink(nullptr); }
  TLogCapture(const TLogCapture &) = delete;
  TLogCapture &operator=(const TLogCapture &) = delete;
  int CountStartingWith(const QString &APrefix)
  {
    std::lock_guard<std::mutex> l(Lock);
    int n = 0;
    for (const QString &line : Lines)
      n += line.startsWith(APrefix);
    return n;
  }
};

// A viewport whose item painters can be made to raise, and that records the paint context each
// drawn rule saw.
class TProbeViewport : public THtmlViewerViewport {
public:
  using THtmlViewerViewport::THtmlViewerViewport;
  // Rules whose stroke colour equals this raise EAbort.
  TAlphaColor RaiseOnColor = 0x12345678u;
  struct TSeen {
    IHtmlSceneViewer *ActiveViewer = nullptr;
    bool PaintingLayerBitmap = false;
    bool HasOverride = false;
    TRectF Override;
  };
  QList<TSeen> Seen;
  void DrawRuleItem(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem) override
  {
    Seen.append({SceneThreadContext().ActiveViewer, PaintingLayerBitmap(), HasPaintVisibleRectOverride(),
                 PaintVisibleRectOverride()});
    if (AItem.StrokeColor == RaiseOnColor)
      throw EAbort(QStringLiteral("boom"));
    THtmlViewerViewport::DrawRuleItem(ACanvas, AItem);
  }
};

} // namespace kivViewerPaintTest
