#pragma once
// Painting a nested fragment's scene inside its item. The scene comes from the nested-scene cache,
// so a repaint does not lay the fragment out again; items outside the visible area (grown by
// 200 px) are skipped unless a layer bitmap is painted; each item paints with its own opacity,
// filters, rounded overflow clip, transform and clip-path inset; a fragment nested 44 draws deep
// is shown as text and deeper ones not at all; an item whose painter raises costs only that item.
#include <QString>

#include <functional>

#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.SceneModel.h"
#include "html/scene/kivHtml.SceneViewer.h"

namespace kivHtml {

// The margin around the visible area within which nested items are painted.
constexpr float KHtmlNestedDrawVisibleMargin = 200.0f;
// The draw depth at which a fragment is shown as plain text.
constexpr int KHtmlNestedDrawFallbackDepth = 44;

// Paints the item moved by AOffset with its own effects, as the document's layers composite a
// box of their own: clip-path inset and transform on the canvas; opacity, filters and the rounded
// clip of an overflow-hidden box through a bitmap of the item. The clip moves with the transform,
// as the box's own clip-path does. Isolation alone changes no pixel without blend modes, so it
// needs no bitmap. Where a bitmap cannot be had (too large, or the thread's budget is spent) the
// item still paints, with its clip and transform only. ALayer: a layer bitmap is painted (nothing
// culled); AVisible: the visible area in canvas coordinates. Without AEffects (a viewport that
// paints directly) only the clip and the transform apply. APaintMembers paints the boxes the
// item's effect groups with it (in the item's coordinates, before AOffset), inside the same
// clip, transform and bitmap; AMembersBounds is where they paint.
void PaintSceneItemWithEffects(IHtmlSceneViewer &AViewer, IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem,
                               TPointF AOffset, bool ALayer, const TRectF &AVisible, bool AEffects = true,
                               const std::function<void(IHtmlCanvas &)> &APaintMembers = {},
                               const TRectF &AMembersBounds = TRectF());
// Paints the scene of AHtml into ARect through the viewer's painters; nothing without a viewer.
// Under a paint pass other than the whole one (below), only that pass's items of the scene paint.
void DrawNestedHtml(IHtmlSceneViewer *AViewer, IHtmlCanvas &ACanvas, const TRectF &ARect, const QString &AHtml);

// The passes a box holding markup paints in when that markup holds positioned boxes. CSS paints
// the positioned boxes (z-index auto, 0 or above) of a stacking context after all of its boxes in
// flow, also after those that follow the box whose markup holds them. The box paints first in the
// flow pass (the markup without its positioned boxes), then, where its positioned boxes come in
// the paint order around it, in the positioned pass: nothing of it but those boxes, each whole.
// A box of the markup that is a stacking context of its own (an effect, a transform, a clip) is
// one unit and paints whole in the flow pass.
enum class THtmlNestedPaintPass : uint8_t { Whole, Flow, Positioned };
THtmlNestedPaintPass NestedPaintPass();
// Whether drawing through a THtmlPassCanvas is held back (the positioned pass, outside its boxes).
bool NestedPaintMuted();
// Sets the calling thread's pass (and whether drawing is held back) for its lifetime.
class THtmlNestedPaintPassScope {
public:
  THtmlNestedPaintPassScope(THtmlNestedPaintPass APass, bool AMuted);
  ~THtmlNestedPaintPassScope();
  THtmlNestedPaintPassScope(const THtmlNestedPaintPassScope &) = delete;
  THtmlNestedPaintPassScope &operator=(const THtmlNestedPaintPassScope &) = delete;

private:
  THtmlNestedPaintPass FPass;
  bool FMuted;
};
// A positioned box of z-index auto, 0 or above: it paints in the positioned pass of markup.
bool PaintItemPaintsInPositionedPass(const THtmlPaintItem &AItem);
// A box of markup that paints as one unit in the flow pass (a stacking context of its own).
bool PaintItemPaintsAsOneUnit(const THtmlPaintItem &AItem);
// A canvas over another that passes every change of state on but holds back drawing while
// NestedPaintMuted(): the positioned pass walks a box's drawing through it to reach its positioned
// boxes, which draw with the hold lifted.
class THtmlPassCanvas final : public IHtmlCanvas {
public:
  explicit THtmlPassCanvas(IHtmlCanvas &ATarget) : FTarget(ATarget) {}
  void Save() override { FTarget.Save(); }
  void Restore() override { FTarget.Restore(); }
  void SetFillSolid(TAlphaColor AColor) override { FTarget.SetFillSolid(AColor); }
  void SetFillLinearGradient(const THtmlLinearGradientStops &AStops, QPointF AStart, QPointF AStop) override
  {
    FTarget.SetFillLinearGradient(AStops, AStart, AStop);
  }
  void SetStroke(TAlphaColor AColor, float AThickness, bool ADashed) override
  {
    FTarget.SetStroke(AColor, AThickness, ADashed);
  }
  void SetFontSize(float ASizePx) override { FTarget.SetFontSize(ASizePx); }
  void SetFontStyles(uint8_t AStyles) override { FTarget.SetFontStyles(AStyles); }
  void SetFontFamily(const QString &AFamily) override { FTarget.SetFontFamily(AFamily); }
  THtmlCanvasFill Fill() const override { return FTarget.Fill(); }
  THtmlCanvasStroke Stroke() const override { return FTarget.Stroke(); }
  THtmlCanvasFont Font() const override { return FTarget.Font(); }
  void MultiplyMatrix(const TMatrix &AMatrix) override { FTarget.MultiplyMatrix(AMatrix); }
  TMatrix Matrix() const override { return FTarget.Matrix(); }
  void FillRect(const TRectF &ARect, float ARadiusX, float ARadiusY) override
  {
    if (!NestedPaintMuted())
      FTarget.FillRect(ARect, ARadiusX, ARadiusY);
  }
  void StrokeRect(const TRectF &ARect, float ARadiusX, float ARadiusY) override
  {
    if (!NestedPaintMuted())
      FTarget.StrokeRect(ARect, ARadiusX, ARadiusY);
  }
  void DrawLine(QPointF AFrom, QPointF ATo) override
  {
    if (!NestedPaintMuted())
      FTarget.DrawLine(AFrom, ATo);
  }
  void FillPath(const THtmlCanvasPath &APath) override
  {
    if (!NestedPaintMuted())
      FTarget.FillPath(APath);
  }
  void IntersectClipRect(const TRectF &ARect) override { FTarget.IntersectClipRect(ARect); }
  void DrawImage(const QImage &AImage, const TRectF &ASource, const TRectF &ADest, float AOpacity) override
  {
    if (!NestedPaintMuted())
      FTarget.DrawImage(AImage, ASource, ADest, AOpacity);
  }
  void FillText(const TRectF &ARect, const QString &AText, THtmlCanvasTextAlign AAlign, THtmlCanvasTextVAlign AVAlign,
                THtmlTextDirectionKind ADirection) override
  {
    if (!NestedPaintMuted())
      FTarget.FillText(ARect, AText, AAlign, AVAlign, ADirection);
  }
  void FillTextWrapped(const TRectF &ARect, const QString &AText, THtmlCanvasTextAlign AAlign,
                       THtmlCanvasTextVAlign AVAlign) override
  {
    if (!NestedPaintMuted())
      FTarget.FillTextWrapped(ARect, AText, AAlign, AVAlign);
  }
  float DevicePixelRatio() const override { return FTarget.DevicePixelRatio(); }

private:
  IHtmlCanvas &FTarget;
};

} // namespace kivHtml
