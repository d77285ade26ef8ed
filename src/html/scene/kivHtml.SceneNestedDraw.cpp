#include "html/scene/kivHtml.SceneNestedDraw.h"

#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/pipeline/uHtmlViewerPrepareCore.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.ScenePlacement.h"
#include "platform/rtl/Exception.h"

#include <algorithm>

namespace kivHtml {

namespace {

void NestedDrawLog(const QString &AText) { MailComponentLog(QStringLiteral("MAILHTML"), AText); }

// Touching edges count as overlapping.
bool NestedDrawOverlaps(const TRectF &A, const TRectF &B)
{
  return A.Left <= B.Right && B.Left <= A.Right && A.Top <= B.Bottom && B.Top <= A.Bottom;
}

void PaintNestedItem(IHtmlSceneViewer &AViewer, IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem)
{
  switch (AItem.Kind) {
  case THtmlPaintItemKind::mpiText:
    AViewer.DrawTextItem(ACanvas, AItem);
    break;
  case THtmlPaintItemKind::mpiRule:
    AViewer.DrawRuleItem(ACanvas, AItem);
    break;
  case THtmlPaintItemKind::mpiImage:
    AViewer.DrawImageItem(ACanvas, AItem);
    break;
  case THtmlPaintItemKind::mpiTableRow:
    AViewer.DrawTableCellItem(ACanvas, AItem);
    break;
  case THtmlPaintItemKind::mpiTableGroup:
    AViewer.DrawTableItem(ACanvas, AItem);
    break;
  case THtmlPaintItemKind::mpiContainer:
    AViewer.DrawContainerItem(ACanvas, AItem);
    break;
  }
}

} // namespace

void DrawNestedHtml(IHtmlSceneViewer *AViewer, IHtmlCanvas &ACanvas, const TRectF &ARect, const QString &AHtml)
{
  if (AViewer == nullptr || TrimAscii(QStringView(AHtml)).isEmpty())
    return;
  if (AViewer->SceneUsesDeferredContentPlaceholders() && !AViewer->CaptureSnapshotMode()) {
    AViewer->DrawSkeletonPlaceholder(ACanvas, ARect);
    return;
  }
  QString html = AHtml;
  const int d = SceneThreadContext().NestedDrawDepth;
  const bool log = MailComponentLogEnabled();
  if (d >= KHtmlNestedDrawDepthLimit) {
    if (log)
      NestedDrawLog(QStringLiteral("nested-scene draw depth limit hit depth=%1 html=%2")
                  .arg(d)
                  .arg(MakeHtmlHashKey(AHtml).mid(5, 12)));
    return;
  }
  if (d == KHtmlNestedDrawFallbackDepth) {
    if (log)
      NestedDrawLog(QStringLiteral("nested-scene draw fallback depth=%1 html=%2")
                  .arg(d)
                  .arg(MakeHtmlHashKey(AHtml).mid(5, 12)));
    // The innermost level shows the fragment as text, which cannot nest further.
    html = TextToViewerHtml(AHtml);
  }
  // Depth, embedded styles and viewer return to their values at entry on every way out.
  THtmlSceneContextScope scope;
  scope.EnterNestedDraw();
  TRectF r = ARect;
  if (!(r.Width() > 0))
    return;
  if (!(r.Height() > 0))
    r.Bottom = r.Top + 1;
  float W = std::max(r.Width(), 24.0f);
  if (AHtml.size() > 2048 && W < 40)
    W = 40;
  const bool layer = AViewer->PaintingLayerBitmap();
  const TRectF visible = GetViewerPaintVisibleRect(AViewer, KHtmlNestedDrawVisibleMargin);
  if (!layer && !NestedDrawOverlaps(r, visible))
    return;
  scope.SetEmbeddedStylesText(AViewer->EmbeddedStylesText());
  scope.SetActiveViewer(AViewer);
  const THtmlSceneCacheEntryPtr entry = GetNestedSceneEntry(html, AViewer, W);
  const THtmlPaintItems &items = entry->Items;
  const bool hasBounds = entry->ItemVisualBounds.size() == items.size();
  const TPointF offset{r.Left, r.Top};
  for (qsizetype i = 0; i < items.size(); ++i) {
    const THtmlPaintItem &item = items[i];
    if (!layer) {
      const TRectF bounds =
          TranslateRect(hasBounds ? entry->ItemVisualBounds[i] : ComputePaintItemVisualBounds(item), offset);
      if (!NestedDrawOverlaps(bounds, visible))
        continue;
    }
    try {
      PaintNestedItem(*AViewer, ACanvas, TranslatePaintItem(item, offset));
    } catch (const Exception &e) {
      if (log)
        NestedDrawLog(QStringLiteral("nested scene draw failed idx=%1 kind=%2 err=%3: %4")
                    .arg(i)
                    .arg(int(item.Kind))
                    .arg(e.ClassName(), e.Message()));
    }
  }
}

} // namespace kivHtml
