// A scene viewer for benches and fuzz targets: it paints with the scene's own painters (text,
// rules, cells, containers with their nested HTML), loads no image and keeps no state of a real
// viewer. Viewport and document widths are given at construction.
#pragma once

#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.CellRender.h"
#include "html/scene/kivHtml.SceneAdapters.h"
#include "html/scene/kivHtml.SceneNestedDraw.h"
#include "html/scene/kivHtml.TextDraw.h"

// Answers the scene's questions with fixed values and passes paint items on to the library's
// painters, so a scene can be drawn without a real viewer. The constructor creates one context for
// text and one for table cells, both bound to this object, and the draw methods reuse them for
// every item. Text, rules and containers go through the text painter, tables and single cells
// through Cells. Images, placeholders, image loading and nested probes do nothing, so neither
// network nor picture decoding enters a measurement through this class.
class TKivBenchSceneViewer final : public kivHtml::IHtmlSceneViewer {
public:
  TKivBenchSceneViewer(float AViewportWidth, float AViewportHeight, float ADocumentWidth)
      : FViewportWidth(AViewportWidth), FViewportHeight(AViewportHeight), FDocumentWidth(ADocumentWidth)
  {
    FText = kivHtml::CreateTextPaintItemDrawContext(this);
    FCells = kivHtml::CreateTableCellRenderContext(this);
  }
  QString Html() const override { return QString(); }
  bool AllowRemoteImages() const override { return false; }
  bool PaintingLayerBitmap() const override { return false; }
  bool FastLayoutPassActive() const override { return false; }
  bool BuildSceneBusy() const override { return false; }
  int64_t ActiveBuildImageGeneration() const override { return 0; }
  int64_t LastBuiltImageGeneration() const override { return 0; }
  bool SceneUsesDeferredContentPlaceholders() const override { return false; }
  bool CaptureSnapshotMode() const override { return false; }
  QString EmbeddedStylesText() const override { return QString(); }
  // False goes together with the empty rectangle below, which is only a filler value.
  bool HasPaintVisibleRectOverride() const override { return false; }
  kivHtml::TRectF PaintVisibleRectOverride() const override { return kivHtml::TRectF(); }
  // Opaque white, with the alpha in the top byte.
  kivHtml::TAlphaColor DocumentBackgroundColor() const override { return 0xFFFFFFFFu; }
  int64_t LastBackgroundScanMs() const override { return 0; }
  kivHtml::TPointF ContentScrollPosition() const override { return kivHtml::TPointF(); }
  // The viewport and document widths are kept apart, so a caller can lay out a document wider or
  // narrower than the visible area.
  float ViewportWidth() const override { return FViewportWidth; }
  float ViewportHeight() const override { return FViewportHeight; }
  float GetDocumentViewportWidth() const override { return FDocumentWidth; }
  void QueueImageLoad(const QString &, bool) override {}
  void DrawSkeletonPlaceholder(kivHtml::IHtmlCanvas &, const kivHtml::TRectF &) override {}
  void DrawTextItem(kivHtml::IHtmlCanvas &C, const kivHtml::THtmlPaintItem &I) override
  {
    kivHtml::PaintTextItem(FText.get(), &C, I);
  }
  void DrawRuleItem(kivHtml::IHtmlCanvas &C, const kivHtml::THtmlPaintItem &I) override
  {
    kivHtml::PaintTextItem(FText.get(), &C, I);
  }
  void DrawImageItem(kivHtml::IHtmlCanvas &, const kivHtml::THtmlPaintItem &) override {}
  void DrawTableCellItem(kivHtml::IHtmlCanvas &C, const kivHtml::THtmlPaintItem &I) override { Cells(C, I); }
  void DrawTableItem(kivHtml::IHtmlCanvas &C, const kivHtml::THtmlPaintItem &I) override { Cells(C, I); }
  void DrawContainerItem(kivHtml::IHtmlCanvas &C, const kivHtml::THtmlPaintItem &I) override
  {
    // The container's own painting comes first, because the nested HTML is drawn over it.
    kivHtml::PaintTextItem(FText.get(), &C, I);
    // Markup of nothing but ASCII white space counts as empty and skips the nested drawing.
    // Otherwise this viewer is handed on, so the nested content is drawn under the same fixed
    // answers.
    if (!kivHtml::TrimAscii(QStringView(I.NestedHtml)).isEmpty())
      kivHtml::DrawNestedHtml(this, C, kivHtml::PaintItemContentRect(I), I.NestedHtml);
  }
  // Both probe lists are left as the caller passed them.
  void CollectNestedSceneProbes(const kivHtml::THtmlPaintItems &, kivHtml::TPointF, int, kivHtml::THtmlSceneProbes &,
                                kivHtml::THtmlSceneProbes &) override
  {
  }

private:
  void Cells(kivHtml::IHtmlCanvas &C, const kivHtml::THtmlPaintItem &I)
  {
    // Stops at the shorter of the two lists, since both are indexed directly: 6 item lists with 4
    // rectangles paint 4 cells. Cells and TableCells may be shorter still, because value(i)
    // returns a default entry past the end.
    for (qsizetype i = 0; i < I.CellItems.size() && i < I.CellRects.size(); ++i)
      kivHtml::PaintTableCell(FCells.get(), &C, I.CellRects[i], I.Cells.value(i), I.CellItems[i], I.TableBorderCollapse,
                              I.TableCells.value(i), int(i), I.CellRects, I.TableCells, I.CellItems);
  }
  float FViewportWidth;
  float FViewportHeight;
  float FDocumentWidth;
  // Created in the constructor body and held for the viewer's whole life, so repeated paints do
  // not pay for building them again.
  kivHtml::THtmlTextPaintItemDrawContextPtr FText;
  kivHtml::THtmlTableCellRenderContextRef FCells;
};
