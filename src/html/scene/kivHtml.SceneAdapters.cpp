/*
 * Connects the layout and paint algorithms, which see only abstract contexts, with the scene
 * functions of this namespace and with a viewer. The shared adapters hold no state and read the
 * scene thread context on each call that needs a viewer, styles or kept lists, so that context has
 * to be set up before layout starts. The viewer-bound adapters carry a viewer pointer instead. The
 * cell render context joins both: it paints through its viewer and passes flow and chrome
 * questions to the shared adapters, so a cell is painted from the answers it was measured with.
 * The row height functions at the end choose which cell measure the solver gets.
 */
#include "html/scene/kivHtml.SceneAdapters.h"

#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.SceneAutoTables.h"
#include "html/scene/kivHtml.SceneCells.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneIntrinsic.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.SceneNestedDraw.h"
#include "html/scene/kivHtml.SceneNestedStyle.h"
#include "html/scene/kivHtml.ScenePlaceholders.h"
#include "html/scene/kivHtml.ScenePlacement.h"
#include "html/scene/kivHtml.SceneProbes.h"

namespace kivHtml {

// The overlap test is strict on all four sides, so a rectangle that only touches the area does not
// count: with a visible range of 0 to 600, one from 600 to 650 is skipped and one from 599 to 650
// is drawn. A coordinate that is NaN makes its comparison false and the rectangle invisible.
bool ViewerRectVisible(const IHtmlSceneViewer *AViewer, const TRectF &ARect)
{
  // Without a viewer there is no area to test against, and the null test has to come first because
  // the next call goes through the pointer. While a layer bitmap is painted nothing is culled,
  // wherever the visible rectangle lies.
  if (AViewer == nullptr || AViewer->PaintingLayerBitmap())
    return true;
  const TRectF v = GetViewerPaintVisibleRect(AViewer, KHtmlPaintVisibleMargin);
  return ARect.Right > v.Left && v.Right > ARect.Left && ARect.Bottom > v.Top && v.Bottom > ARect.Top;
}

namespace {

bool AdapterViewerBitmap(IHtmlSceneViewer *AViewer, const QString &AUrl, QImage &ABitmap)
{
  // Cleared first, so that without a viewer the caller does not keep a bitmap left over from an
  // earlier call.
  ABitmap = QImage();
  return AViewer != nullptr && TryGetViewerCachedBitmap(AViewer, AUrl, ABitmap);
}

// Keeps the heights of a fast layout pass, which are estimates, apart from those of a full pass in
// the same cache: a key K becomes K plus the suffix while the active viewer's fast pass runs and
// stays K otherwise. The state is read when the key is made, so a key built in one pass must not
// be reused for storing in the other.
QString AdapterDeferredKey(QString AKey)
{
  const IHtmlSceneViewer *viewer = SceneThreadContext().ActiveViewer;
  if (viewer != nullptr && viewer->FastLayoutPassActive())
    AKey += QStringView(KHtmlDeferredKeySuffix);
  return AKey;
}

// ---- Stateless shared adapters ----

class TViewerTextMeasureCache final : public IHtmlTextMeasureCache {
public:
  // This is the same store the flow context uses for its cell heights, so text widths and cell
  // heights share one key space and their keys have to differ by themselves.
  bool TryGetValue(const QString &AKey, float &AValue) override { return TryGetTextMeasureValue(AKey, AValue); }
  void StoreValue(const QString &AKey, float AValue) override { StoreTextMeasureValue(AKey, AValue); }
};

// Measures text for the paragraph layout, both when cells are measured and when
// BuildCellParagraphTokens lays out the tokens to paint. Line breaks therefore rest on the same
// widths in both steps.
class TViewerTextLayoutMetrics final : public IHtmlTextLayoutMetrics {
public:
  float MeasureTextWidth(const QString &AText, float AFontSize, uint8_t AStyles, const QString &AFontFamily,
                         float ALetterSpacing) override
  {
    // The qualifier is needed here and in the other adapters: inside the class the plain name
    // finds this member, which would call itself without end.
    return kivHtml::MeasureTextWidth(AText, AFontSize, AStyles, AFontFamily, ALetterSpacing);
  }
  float MeasureTextHeight(const QString &AText, float AWidth, float AFontSize, uint8_t AStyles,
                          const QString &AFontFamily) override
  {
    return MeasureTextHeightCached(AText, AWidth, AFontSize, AStyles, AFontFamily);
  }
  // The active viewer's width comes first, then the width stored in the context, then 0. A viewer
  // that reports 0 does not end the search: with 640 in the context the result is 640. The
  // comparison with 0 also turns away negative and NaN widths.
  float GetDocumentViewportWidth() override
  {
    const THtmlSceneThreadContext &ctx = SceneThreadContext();
    if (ctx.ActiveViewer != nullptr) {
      const float w = ctx.ActiveViewer->GetDocumentViewportWidth();
      if (w > 0)
        return w;
    }
    return ctx.DocumentViewportWidth > 0 ? ctx.DocumentViewportWidth : 0.0f;
  }
  void ResolveInlineImageDimensions(const QString &AImageKey, float AWidthHint, float AHeightHint, float &AWidth,
                                    float &AHeight) override
  {
    kivHtml::ResolveInlineImageDimensions(AImageKey, AWidthHint, AHeightHint, AWidth, AHeight);
  }
};

// Answers the questions of cell measuring and cell content layout. It has no fields; whatever
// varies between viewers, passes or builds is fetched from the scene thread context during the
// call, which is why one instance can serve several viewers. A new method that depends on the
// viewer has to fetch it the same way and not keep it.
class TViewerTableCellFlowContext final : public IHtmlTableCellFlowContext {
public:
  QString MakeCellHeightKey(const THtmlLayoutCell &ACell, float AWidth) override
  {
    return AdapterDeferredKey(kivHtml::MakeCellHeightKey(ACell, AWidth));
  }
  // The bitmap variant needs the deferred suffix as much as the plain one, since a height measured
  // with a bitmap in a fast pass is stored in the same cache.
  QString MakeCellHeightWithBitmapKey(const THtmlLayoutCell &ACell, float AWidth, const QImage &ABitmap) override
  {
    return AdapterDeferredKey(kivHtml::MakeCellHeightWithBitmapKey(ACell, AWidth, ABitmap));
  }
  bool TryGetMeasureCacheValue(const QString &AKey, float &AValue) override
  {
    return TryGetTextMeasureValue(AKey, AValue);
  }
  void StoreMeasureCacheValue(const QString &AKey, float AValue) override { StoreTextMeasureValue(AKey, AValue); }
  bool IsExplicitSpacerCell(const THtmlLayoutCell &ACell) override { return IsSpacerCell(ACell); }
  QString GetCellStructuredHtml(const THtmlLayoutCell &ACell) override { return kivHtml::GetCellStructuredHtml(ACell); }
  bool ShouldPreferStructuredCellOnly(const THtmlLayoutCell &ACell, const QString &AStructuredHtml) override
  {
    return kivHtml::ShouldPreferStructuredCellOnly(ACell, AStructuredHtml);
  }
  int CountHtmlMarker(const QString &AHtml, const QString &AMarker, int AStopAfter) override
  {
    return kivHtml::CountHtmlMarker(AHtml, AMarker, AStopAfter);
  }
  float ResolveCellImageWidthHint(const THtmlLayoutCell &ACell, float AContentWidth) override
  {
    return kivHtml::ResolveCellImageWidthHint(ACell, AContentWidth);
  }
  float ResolveCellImageContentWidth(const THtmlLayoutCell &ACell, float AContentWidth) override
  {
    return kivHtml::ResolveCellImageContentWidth(ACell, AContentWidth);
  }
  float ComputeRenderedImageHeight(const QString &AImageKey, const QImage &ABitmap, float AKnownWidth,
                                   float AKnownHeight, float AContentWidth, bool AConstrainToContent) override
  {
    return kivHtml::ComputeRenderedImageHeight(AImageKey, ABitmap, AKnownWidth, AKnownHeight, AContentWidth,
                                               AConstrainToContent);
  }
  bool HasMeaningfulWhitespaceNormalizedText(const QString &AText) override { return HasVisibleText(AText); }
  bool HasMeaningfulCellRuns(const THtmlLayoutRuns &ARuns) override { return RunsHaveContent(ARuns); }
  float MeasureCellParagraphsHeight(const THtmlLayoutCell &ACell, float AWidth) override
  {
    return MeasureCellParagraphHeight(ACell, AWidth);
  }
  THtmlLayoutRun BuildPlainCellTextRun(const THtmlLayoutCell &ACell, const QString &AText) override
  {
    return kivHtml::BuildPlainCellTextRun(ACell, AText);
  }
  QString BuildCellInheritedNestedHtml(const THtmlLayoutCell &ACell, const QString &AHtml) override
  {
    return kivHtml::BuildCellInheritedNestedHtml(ACell, AHtml);
  }
  float MeasureNestedHtmlLayoutHeight(const QString &AHtml, float AWidth) override
  {
    // With an active viewer the nested HTML is measured through that viewer. A build that runs
    // without one takes the other path, which needs only the HTML and the width.
    IHtmlSceneViewer *viewer = SceneThreadContext().ActiveViewer;
    if (viewer != nullptr)
      return kivHtml::MeasureNestedHtmlLayoutHeight(viewer, AHtml, AWidth);
    return NestedSceneHeight(AHtml, AWidth);
  }
  // The first half of a pair with KeepCellHeight. The look-up also yields the print of this cell
  // and width, which is handed back as a ticket whether or not a height was found, so a caller
  // that has to measure can store its result without building the print again.
  bool FindKeptCellHeight(const THtmlLayoutCell &ACell, float AWidth, float &AHeight,
                          THtmlCellHeightTicket &ATicket) override
  {
    THtmlCellHeightPrint print;
    const bool found = FindCellHeightMemo(ACell, AWidth, AHeight, &print);
    ATicket = THtmlCellHeightTicket{print.A, print.B, print.Valid};
    return found;
  }
  // Receives neither the cell nor the width: the ticket alone decides where the height is filed.
  // It must come from FindKeptCellHeight for the very cell and width that were measured, or the
  // height lands under another cell. The Valid mark travels along unchanged.
  void KeepCellHeight(const THtmlCellHeightTicket &ATicket, float AHeight) override
  {
    KeepCellHeightMemo(THtmlCellHeightPrint{ATicket.A, ATicket.B, ATicket.Valid}, AHeight);
  }
  // The active viewer's kept lists, outside its fast pass (whose lists are estimates).
  THtmlCellFlowFragmentsRef FindKeptCellFlow(const THtmlLayoutCell &ACell, const QString &AText, const QImage &ABitmap,
                                             float AWidth) override
  {
    THtmlNestedScenePins *pins = nullptr;
    IHtmlSceneViewer *viewer = nullptr;
    float cssWidth = 0;
    // At most one of the two stores applies: KeptFlowKeep answers only when no pins are set,
    // KeptFlowInputs only when they are. The build's keep is asked with the styles text and the
    // CSS width, because the same cell can lay out differently under other styles or another
    // width.
    if (THtmlNestedSceneKeep *keep = KeptFlowKeep(cssWidth))
      return keep->FindCellFlow(SceneThreadContext().EmbeddedStylesText, cssWidth, ACell, AText, ABitmap, AWidth);
    // Neither store can be used, for example in a fast pass. Null tells the caller that the
    // fragments have to be laid out.
    if (!KeptFlowInputs(pins, viewer, cssWidth))
      return nullptr;
    // The pins are given the viewer and its image generation as well, which the build's keep is
    // not, so a list is tied to the state of the images it was laid out with.
    return pins->FindCellFlow(viewer, SceneThreadContext().EmbeddedStylesText, cssWidth,
                              GetViewerImageGeneration(viewer), ACell, AText, ABitmap, AWidth);
  }
  // The mirror of FindKeptCellFlow: it picks the store by the same tests and passes the same
  // values, so a stored list can be found again while the thread context stays as it is. If a
  // value is added to the look-up, it has to be added here too. When neither store applies, the
  // list is simply not kept.
  void KeepCellFlow(const THtmlLayoutCell &ACell, const QString &AText, const QImage &ABitmap, float AWidth,
                    const THtmlCellFlowFragmentsRef &AFragments) override
  {
    THtmlNestedScenePins *pins = nullptr;
    IHtmlSceneViewer *viewer = nullptr;
    float cssWidth = 0;
    if (THtmlNestedSceneKeep *keep = KeptFlowKeep(cssWidth)) {
      keep->StoreCellFlow(SceneThreadContext().EmbeddedStylesText, cssWidth, ACell, AText, ABitmap, AWidth, AFragments);
      return;
    }
    if (KeptFlowInputs(pins, viewer, cssWidth))
      pins->StoreCellFlow(viewer, SceneThreadContext().EmbeddedStylesText, cssWidth, GetViewerImageGeneration(viewer),
                          ACell, AText, ABitmap, AWidth, AFragments);
  }

private:
  // A build's keep where no viewer's pins are set (not in a fast pass, whose lists are estimates).
  static THtmlNestedSceneKeep *KeptFlowKeep(float &ACssWidth)
  {
    // Unlike in KeptFlowInputs, a missing viewer is no obstacle; the viewer is asked only whether
    // its fast pass runs and, further down, for a width. ACssWidth is left untouched when the
    // result is null.
    const THtmlSceneThreadContext &ctx = SceneThreadContext();
    if (ctx.NestedSceneKeep == nullptr || ctx.NestedScenePins != nullptr ||
        (ctx.ActiveViewer != nullptr && ctx.ActiveViewer->FastLayoutPassActive()))
      return nullptr;
    // The context's width wins here and the viewer's is the substitute, the reverse of the order
    // in the text layout metrics. With 600 in the context and 800 from the viewer, the lists are
    // filed under 600.
    ACssWidth = ctx.DocumentViewportWidth > 0 ? ctx.DocumentViewportWidth
                : ctx.ActiveViewer != nullptr ? ctx.ActiveViewer->GetDocumentViewportWidth()
                                              : 0.0f;
    return ctx.NestedSceneKeep;
  }
  // Collects what the pins need. APins and AViewer are written even when the result is false,
  // ACssWidth only when it is true, so callers may use the three values only after a true result.
  static bool KeptFlowInputs(THtmlNestedScenePins *&APins, IHtmlSceneViewer *&AViewer, float &ACssWidth)
  {
    const THtmlSceneThreadContext &ctx = SceneThreadContext();
    APins = ctx.NestedScenePins;
    AViewer = ctx.ActiveViewer;
    if (APins == nullptr || AViewer == nullptr || AViewer->FastLayoutPassActive())
      return false;
    // The viewer is known to exist at this point, so the last fallback to 0 that KeptFlowKeep
    // needs is left out.
    ACssWidth = ctx.DocumentViewportWidth > 0 ? ctx.DocumentViewportWidth : AViewer->GetDocumentViewportWidth();
    return true;
  }
};

// Answers what the inline chrome of a button cell depends on: the label text, whether the cell is
// a compact action, and how wide the label is. Unlike the flow context it does not consult the
// scene thread context itself.
class TViewerTableCellChromeContext final : public IHtmlTableCellChromeContext {
public:
  QString BuildCellPlainText(const THtmlLayoutCell &ACell) override { return kivHtml::BuildCellPlainText(ACell); }
  bool HasMeaningfulWhitespaceNormalizedText(const QString &AText) override { return HasVisibleText(AText); }
  bool IsCompactActionCell(const THtmlLayoutCell &ACell) override { return kivHtml::IsCompactActionCell(ACell); }
  bool HasCompactActionLinkChrome(const THtmlLayoutCell &ACell) override
  {
    return kivHtml::HasCompactActionLinkChrome(ACell);
  }
  float MeasureTextWidth(const QString &AText, float AFontSize, TFontStyles AStyles, const QString &AFontFamily,
                         float ALetterSpacing) override
  {
    // The pill is sized with the function that also measures text for the paragraph layout. A
    // different measure here could leave the pill too narrow for its label.
    return kivHtml::MeasureTextWidth(AText, AFontSize, AStyles, AFontFamily, ALetterSpacing);
  }
};

// Supplies what the minimum and preferred widths of table cells are worked out from: text and
// token widths, inline image sizes and the widths of nested HTML. The questions about structured
// HTML and compact actions go to the same functions as in the flow and chrome contexts, so a cell
// is classed alike when its column is sized and when its height is measured.
class TViewerTableIntrinsicContext final : public IHtmlTableIntrinsicContext {
public:
  void ResolveInlineImageDimensions(const QString &AImageKey, float AWidthHint, float AHeightHint,
                                    float &AResolvedWidth, float &AResolvedHeight) override
  {
    kivHtml::ResolveInlineImageDimensions(AImageKey, AWidthHint, AHeightHint, AResolvedWidth, AResolvedHeight);
  }
  // Concerns the widest single token, not the whole text. For two words 30 and 80 wide that is 80,
  // while MeasureTextWidth covers both words and the space between them.
  float MeasureLongestTokenWidth(const QString &AText, float AFontSize, uint8_t AStyles, const QString &AFontFamily,
                                 float ALetterSpacing) override
  {
    return MeasureLongestTokenWidthCached(AText, AFontSize, AStyles, AFontFamily, ALetterSpacing);
  }
  float MeasureTextWidth(const QString &AText, float AFontSize, uint8_t AStyles, const QString &AFontFamily,
                         float ALetterSpacing) override
  {
    return kivHtml::MeasureTextWidth(AText, AFontSize, AStyles, AFontFamily, ALetterSpacing);
  }
  QString GetCellStructuredHtml(const THtmlLayoutCell &ACell) override { return kivHtml::GetCellStructuredHtml(ACell); }
  bool ShouldPreferStructuredCellOnly(const THtmlLayoutCell &ACell, const QString &AStructuredHtml) override
  {
    return kivHtml::ShouldPreferStructuredCellOnly(ACell, AStructuredHtml);
  }
  QString BuildCellInheritedNestedHtml(const THtmlLayoutCell &ACell, const QString &AHtml) override
  {
    return kivHtml::BuildCellInheritedNestedHtml(ACell, AHtml);
  }
  QString PrepareNestedHtmlWithEmbeddedStyles(const QString &AHtml) override
  {
    return kivHtml::PrepareNestedHtmlWithEmbeddedStyles(AHtml);
  }
  void ExtractNestedHtmlIntrinsicWidths(const QString &AHtml, float &AMinWidth, float &APreferredWidth) override
  {
    kivHtml::ExtractNestedHtmlIntrinsicWidths(AHtml, AMinWidth, APreferredWidth);
  }
  bool HtmlHasComplexIntrinsicLayoutStructure(const QString &AHtml) override
  {
    return kivHtml::HtmlHasComplexIntrinsicLayoutStructure(AHtml);
  }
  void ExtractIntrinsicInlineHtmlMetrics(const QString &AHtml, QString &AText, float &AMinWidth,
                                         float &APreferredWidth) override
  {
    // Only the text is emptied here. The two widths are passed on with whatever the caller put in
    // them, so the caller should give them start values.
    AText.clear();
    kivHtml::ExtractIntrinsicInlineHtmlMetrics(AHtml, AText, AMinWidth, APreferredWidth);
  }
  bool HasMeaningfulWhitespaceNormalizedText(const QString &AText) override { return HasVisibleText(AText); }
  QString BuildCellPlainText(const THtmlLayoutCell &ACell) override { return kivHtml::BuildCellPlainText(ACell); }
  bool HasCompactActionLinkChrome(const THtmlLayoutCell &ACell) override
  {
    return kivHtml::HasCompactActionLinkChrome(ACell);
  }
  bool ShouldPreserveCompactPreferredWidth(const THtmlLayoutCell &ACell, const QString &AStructuredHtml) override
  {
    return kivHtml::ShouldPreserveCompactPreferredWidth(ACell, AStructuredHtml);
  }
  bool IsCompactActionCell(const THtmlLayoutCell &ACell) override { return kivHtml::IsCompactActionCell(ACell); }
};

// ---- Viewer-bound adapters (one paint or measurement call of the viewer) ----

class TViewerTextPaintItemDrawContext final : public IHtmlTextPaintItemDrawContext {
public:
  explicit TViewerTextPaintItemDrawContext(IHtmlSceneViewer *AViewer) : FViewer(AViewer) {}
  bool IsRectVisible(const TRectF &ARect) override { return ViewerRectVisible(FViewer, ARect); }
  bool TryGetCachedBitmap(const QString &AUrl, QImage &ABitmap) override { return AdapterViewerBitmap(FViewer, AUrl, ABitmap); }
  // Without a viewer the request is dropped, as there is nothing that could load the image and
  // repaint.
  void QueueImageLoad(const QString &AUrl) override
  {
    if (FViewer != nullptr)
      FViewer->QueueImageLoad(AUrl, false);
  }
  // No viewer counts as remote images being blocked, so a context without one does not permit
  // them.
  bool AllowRemoteImages() override { return FViewer != nullptr && FViewer->AllowRemoteImages(); }
  bool IsRemoteUrl(const QString &AUrl) override { return kivHtml::IsRemoteUrl(AUrl); }
  TRectF FitBitmapRect(float ABitmapWidth, float ABitmapHeight, const TRectF &ATargetRect,
                       THtmlBackgroundSizeKind ASize, bool AHasSizeWPct, bool AHasSizeHPct, float ASizeWPct,
                       float ASizeHPct, float ASizeWPx, float ASizeHPx, THtmlBackgroundPositionKind APosX,
                       THtmlBackgroundPositionKind APosY, bool AHasPosXPct, bool AHasPosYPct, bool AHasPosXPx,
                       bool AHasPosYPx, float APosXPct, float APosYPct, float APosXPx, float APosYPx) override
  {
    // The arguments are matched by position only, and long runs of them share the type bool or
    // float, so a swapped pair compiles without a word. In each group X or width comes before Y or
    // height, percent before pixels, and the flags before the values.
    return kivHtml::FitBitmapRect(ABitmapWidth, ABitmapHeight, ATargetRect, ASize, AHasSizeWPct, AHasSizeHPct,
                                  ASizeWPct, ASizeHPct, ASizeWPx, ASizeHPx, APosX, APosY, AHasPosXPct, AHasPosYPct,
                                  AHasPosXPx, AHasPosYPx, APosXPct, APosYPct, APosXPx, APosYPx);
  }
  void DrawBackgroundBitmapClipped(IHtmlCanvas &ACanvas, const QImage &ABitmap, const TRectF &AClipRect,
                                   const TRectF &ABaseRect, THtmlBackgroundRepeatKind ARepeat) override
  {
    kivHtml::DrawBackgroundBitmapClipped(ACanvas, ABitmap, AClipRect, ABaseRect, ARepeat);
  }
  void DrawSoftShadow(IHtmlCanvas &ACanvas, const TRectF &ARect, float ACornerRadius) override
  {
    kivHtml::DrawSoftShadow(ACanvas, ARect, ACornerRadius);
  }

private:
  // Not owned and may be null. The viewer has to outlive the context, which is meant for a single
  // paint or measurement call. With null nothing is culled, no bitmap is found and no load is
  // queued.
  IHtmlSceneViewer *FViewer;
};

// Serves PaintTableRowChrome. The image and shadow answers are the same as in the text item
// context and the cell render context, so a change to one of them belongs in all three if
// backgrounds are to look alike. There is no visibility test, because the row painter leaves
// skipping rows to its caller.
class TViewerTableRowPaintContext final : public IHtmlTableRowPaintContext {
public:
  explicit TViewerTableRowPaintContext(IHtmlSceneViewer *AViewer) : FViewer(AViewer) {}
  bool AllowRemoteImages() override { return FViewer != nullptr && FViewer->AllowRemoteImages(); }
  bool IsRemoteUrl(const QString &AUrl) override { return kivHtml::IsRemoteUrl(AUrl); }
  bool TryGetCachedBitmap(const QString &AUrl, QImage &ABitmap) override { return AdapterViewerBitmap(FViewer, AUrl, ABitmap); }
  void QueueImageLoad(const QString &AUrl) override
  {
    if (FViewer != nullptr)
      FViewer->QueueImageLoad(AUrl, false);
  }
  TRectF FitBitmapRect(float ABitmapWidth, float ABitmapHeight, const TRectF &ATargetRect,
                       THtmlBackgroundSizeKind ASize, bool AHasSizeWPct, bool AHasSizeHPct, float ASizeWPct,
                       float ASizeHPct, float ASizeWPx, float ASizeHPx, THtmlBackgroundPositionKind APosX,
                       THtmlBackgroundPositionKind APosY, bool AHasPosXPct, bool AHasPosYPct, bool AHasPosXPx,
                       bool AHasPosYPx, float APosXPct, float APosYPct, float APosXPx, float APosYPx) override
  {
    return kivHtml::FitBitmapRect(ABitmapWidth, ABitmapHeight, ATargetRect, ASize, AHasSizeWPct, AHasSizeHPct,
                                  ASizeWPct, ASizeHPct, ASizeWPx, ASizeHPx, APosX, APosY, AHasPosXPct, AHasPosYPct,
                                  AHasPosXPx, AHasPosYPx, APosXPct, APosYPct, APosXPx, APosYPx);
  }
  void DrawBackgroundBitmapClipped(IHtmlCanvas &ACanvas, const QImage &ABitmap, const TRectF &AClipRect,
                                   const TRectF &ABaseRect, THtmlBackgroundRepeatKind ARepeat) override
  {
    kivHtml::DrawBackgroundBitmapClipped(ACanvas, ABitmap, AClipRect, ABaseRect, ARepeat);
  }
  void DrawSoftShadow(IHtmlCanvas &ACanvas, const TRectF &ARect, float ACornerRadius) override
  {
    kivHtml::DrawSoftShadow(ACanvas, ARect, ACornerRadius);
  }

private:
  // Borrowed, under the same terms as in the text item context.
  IHtmlSceneViewer *FViewer;
};

// One object answers as token-draw, chrome and render context; the chrome and token-draw views
// share its lifetime.
class TViewerTableCellRenderContext final : public IHtmlTextTokenDrawContext,
                                            public IHtmlTableCellChromeContext,
                                            public IHtmlTableCellRenderContext,
                                            public std::enable_shared_from_this<TViewerTableCellRenderContext> {
public:
  // Fetches the two shared adapters once and keeps references to them. Flow questions therefore
  // follow the active viewer of the scene thread context, while painting and bitmaps follow
  // FViewer; the two agree only while the context names the same viewer.
  explicit TViewerTableCellRenderContext(IHtmlSceneViewer *AViewer)
      : FViewer(AViewer), FFlowContext(GetSharedTableCellFlowContext()),
        FChromeContext(GetSharedTableCellChromeContext())
  {
  }

  // Token draw.
  bool IsRectVisible(const TRectF &ARect) override { return ViewerRectVisible(FViewer, ARect); }
  // The render interface declares this function as well. One override serves each base that has
  // the same signature, so images inside tokens and images of the cell itself are looked up in the
  // same cache.
  bool TryGetCachedBitmap(const QString &AUrl, QImage &ABitmap) override { return AdapterViewerBitmap(FViewer, AUrl, ABitmap); }
  void QueueImageLoad(const QString &AUrl) override
  {
    if (FViewer != nullptr)
      FViewer->QueueImageLoad(AUrl, false);
  }
  bool AllowRemoteImages() override { return FViewer != nullptr && FViewer->AllowRemoteImages(); }
  bool IsRemoteUrl(const QString &AUrl) override { return kivHtml::IsRemoteUrl(AUrl); }

  // Flow, through the shared flow context (so the deferred-key rule holds).
  QString MakeCellHeightKey(const THtmlLayoutCell &ACell, float AWidth) override
  {
    // Calling kivHtml::MakeCellHeightKey directly would leave out the deferred suffix, and a
    // height estimated in a fast pass could then be read back in a full one.
    return FFlowContext->MakeCellHeightKey(ACell, AWidth);
  }
  QString MakeCellHeightWithBitmapKey(const THtmlLayoutCell &ACell, float AWidth, const QImage &ABitmap) override
  {
    return FFlowContext->MakeCellHeightWithBitmapKey(ACell, AWidth, ABitmap);
  }
  bool TryGetMeasureCacheValue(const QString &AKey, float &AValue) override
  {
    return FFlowContext->TryGetMeasureCacheValue(AKey, AValue);
  }
  void StoreMeasureCacheValue(const QString &AKey, float AValue) override
  {
    FFlowContext->StoreMeasureCacheValue(AKey, AValue);
  }
  bool IsExplicitSpacerCell(const THtmlLayoutCell &ACell) override { return FFlowContext->IsExplicitSpacerCell(ACell); }
  THtmlCellFlowFragmentsRef FindKeptCellFlow(const THtmlLayoutCell &ACell, const QString &AText, const QImage &ABitmap,
                                             float AWidth) override
  {
    // Painting asks for the same kept lists as measuring, so fragments laid out for the row height
    // can be drawn without a second layout, provided text, bitmap and width are the same.
    return FFlowContext->FindKeptCellFlow(ACell, AText, ABitmap, AWidth);
  }
  void KeepCellFlow(const THtmlLayoutCell &ACell, const QString &AText, const QImage &ABitmap, float AWidth,
                    const THtmlCellFlowFragmentsRef &AFragments) override
  {
    FFlowContext->KeepCellFlow(ACell, AText, ABitmap, AWidth, AFragments);
  }
  bool FindKeptCellHeight(const THtmlLayoutCell &ACell, float AWidth, float &AHeight,
                          THtmlCellHeightTicket &ATicket) override
  {
    return FFlowContext->FindKeptCellHeight(ACell, AWidth, AHeight, ATicket);
  }
  void KeepCellHeight(const THtmlCellHeightTicket &ATicket, float AHeight) override
  {
    FFlowContext->KeepCellHeight(ATicket, AHeight);
  }
  QString GetCellStructuredHtml(const THtmlLayoutCell &ACell) override
  {
    return FFlowContext->GetCellStructuredHtml(ACell);
  }
  bool ShouldPreferStructuredCellOnly(const THtmlLayoutCell &ACell, const QString &AStructuredHtml) override
  {
    return FFlowContext->ShouldPreferStructuredCellOnly(ACell, AStructuredHtml);
  }
  int CountHtmlMarker(const QString &AHtml, const QString &AMarker, int AStopAfter) override
  {
    return FFlowContext->CountHtmlMarker(AHtml, AMarker, AStopAfter);
  }
  float ResolveCellImageWidthHint(const THtmlLayoutCell &ACell, float AContentWidth) override
  {
    return FFlowContext->ResolveCellImageWidthHint(ACell, AContentWidth);
  }
  float ResolveCellImageContentWidth(const THtmlLayoutCell &ACell, float AContentWidth) override
  {
    return FFlowContext->ResolveCellImageContentWidth(ACell, AContentWidth);
  }
  float ComputeRenderedImageHeight(const QString &AImageKey, const QImage &ABitmap, float AKnownWidth,
                                   float AKnownHeight, float AContentWidth, bool AConstrainToContent) override
  {
    return FFlowContext->ComputeRenderedImageHeight(AImageKey, ABitmap, AKnownWidth, AKnownHeight, AContentWidth,
                                                    AConstrainToContent);
  }
  // Also the chrome context's answer: it goes to the flow context.
  bool HasMeaningfulWhitespaceNormalizedText(const QString &AText) override
  {
    // Both shared adapters answer this with HasVisibleText, so the choice between them does not
    // change the result. If one of them is changed, measuring and chrome would begin to differ.
    return FFlowContext->HasMeaningfulWhitespaceNormalizedText(AText);
  }
  bool HasMeaningfulCellRuns(const THtmlLayoutRuns &ARuns) override { return FFlowContext->HasMeaningfulCellRuns(ARuns); }
  float MeasureCellParagraphsHeight(const THtmlLayoutCell &ACell, float AWidth) override
  {
    return FFlowContext->MeasureCellParagraphsHeight(ACell, AWidth);
  }
  THtmlLayoutRun BuildPlainCellTextRun(const THtmlLayoutCell &ACell, const QString &AText) override
  {
    return FFlowContext->BuildPlainCellTextRun(ACell, AText);
  }
  QString BuildCellInheritedNestedHtml(const THtmlLayoutCell &ACell, const QString &AHtml) override
  {
    return FFlowContext->BuildCellInheritedNestedHtml(ACell, AHtml);
  }
  float MeasureNestedHtmlLayoutHeight(const QString &AHtml, float AWidth) override
  {
    return FFlowContext->MeasureNestedHtmlLayoutHeight(AHtml, AWidth);
  }

  // Render.
  TRectF FitBitmapRect(float ABitmapWidth, float ABitmapHeight, const TRectF &ATargetRect,
                       THtmlBackgroundSizeKind ASize, bool AHasSizeWPct, bool AHasSizeHPct, float ASizeWPct,
                       float ASizeHPct, float ASizeWPx, float ASizeHPx, THtmlBackgroundPositionKind APosX,
                       THtmlBackgroundPositionKind APosY, bool AHasPosXPct, bool AHasPosYPct, bool AHasPosXPx,
                       bool AHasPosYPx, float APosXPct, float APosYPct, float APosXPx, float APosYPx) override
  {
    return kivHtml::FitBitmapRect(ABitmapWidth, ABitmapHeight, ATargetRect, ASize, AHasSizeWPct, AHasSizeHPct,
                                  ASizeWPct, ASizeHPct, ASizeWPx, ASizeHPx, APosX, APosY, AHasPosXPct, AHasPosYPct,
                                  AHasPosXPx, AHasPosYPx, APosXPct, APosYPct, APosXPx, APosYPx);
  }
  void DrawBackgroundBitmapClipped(IHtmlCanvas &ACanvas, const QImage &ABitmap, const TRectF &AClipRect,
                                   const TRectF &ABaseRect, THtmlBackgroundRepeatKind ARepeat) override
  {
    kivHtml::DrawBackgroundBitmapClipped(ACanvas, ABitmap, AClipRect, ABaseRect, ARepeat);
  }
  void DrawSoftShadow(IHtmlCanvas &ACanvas, const TRectF &ARect, float ACornerRadius) override
  {
    kivHtml::DrawSoftShadow(ACanvas, ARect, ACornerRadius);
  }
  void DrawImagePlaceholder(IHtmlCanvas &ACanvas, const TRectF &ARect, const QString &AMessage) override
  {
    kivHtml::DrawImagePlaceholder(ACanvas, ARect, AMessage);
  }
  void DrawBrowserImageFallback(IHtmlCanvas &ACanvas, const TRectF &ARect, const QString &AAltText,
                                TAlphaColor AFontColor, float AFontSize, const QString &AFontFamily) override
  {
    kivHtml::DrawBrowserImageFallback(ACanvas, ARect, AAltText, AFontColor, AFontSize, AFontFamily);
  }
  void DrawMissingImageIcon(IHtmlCanvas &ACanvas, const TRectF &ARect) override
  {
    kivHtml::DrawMissingImageIcon(ACanvas, ARect);
  }
  void DrawNestedHtml(IHtmlCanvas &ACanvas, const TRectF &ARect, const QString &AHtml) override
  {
    // Nested HTML is drawn through the viewer, so without one the area stays as it is.
    if (FViewer != nullptr)
      kivHtml::DrawNestedHtml(FViewer, ACanvas, ARect, AHtml);
  }
  // Takes the nested scene for the rectangle's width and reports its items relative to the
  // rectangle's top left corner. The height of the rectangle plays no part.
  void CollectNestedSceneProbes(const QString &AHtml, const TRectF &ARect, THtmlSceneProbes &ATextProbes,
                                THtmlSceneProbes &AImageProbes, int ADepth) override
  {
    // The negated comparison also stops a NaN width, which a test for at most 0 would let through
    // to the scene look-up.
    if (FViewer == nullptr || TrimAscii(QStringView(AHtml)).isEmpty() || !(ARect.Width() > 0))
      return;
    const THtmlSceneCacheEntryPtr entry = GetNestedSceneEntry(AHtml, FViewer, ARect.Width());
    // The viewer's method takes the image probes before the text probes, the reverse of this
    // method's own order. Both lists have the same type, so the compiler would not notice a swap.
    // The point is the offset of the nested scene: with a rectangle at 100, 300, an item at 10, 20
    // belongs at 110, 320.
    FViewer->CollectNestedSceneProbes(entry->Items, TPointF{ARect.Left, ARect.Top}, ADepth, AImageProbes, ATextProbes);
  }
  void ComputeRenderedImageDimensions(const QImage &ABitmap, float AKnownWidth, float AKnownHeight,
                                      float AContentWidth, bool AConstrainToContent, float &AWidth,
                                      float &AHeight) override
  {
    kivHtml::ComputeRenderedImageDimensions(ABitmap, AKnownWidth, AKnownHeight, AContentWidth, AConstrainToContent,
                                            AWidth, AHeight);
  }
  THtmlTextLayoutTokens BuildCellParagraphTokens(const THtmlLayoutCell &ACell, const TRectF &ARect,
                                                 float &ATotalHeight) override
  {
    THtmlTextLayoutTokens tokens;
    // Reset before the layout, so no height from an earlier call stays in the caller's variable.
    ATotalHeight = 0;
    // The raw pointer outlasts the temporary shared pointer it is taken from, because the static
    // instance in GetSharedTextLayoutMetrics holds the object too.
    LayoutCellParagraphTokens(GetSharedTextLayoutMetrics().get(), ACell, ARect, tokens, ATotalHeight);
    return tokens;
  }
  THtmlTextLayoutTokens BuildExportTextTokens(const THtmlTextLayoutTokens &ATokens) override
  {
    // The merge writes to a list of its own. The tokens passed in stay as they are, so the painter
    // can go on using them unmerged.
    THtmlTextLayoutTokens merged;
    MergeAdjacentTextTokens(ATokens, merged);
    return merged;
  }
  QString BuildCellPlainText(const THtmlLayoutCell &ACell) override { return FChromeContext->BuildCellPlainText(ACell); }
  bool IsCompactActionCell(const THtmlLayoutCell &ACell) override { return FChromeContext->IsCompactActionCell(ACell); }
  bool HasCompactActionLinkChrome(const THtmlLayoutCell &ACell) override
  {
    return FChromeContext->HasCompactActionLinkChrome(ACell);
  }
  float MeasureTextWidth(const QString &AText, float AFontSize, TFontStyles AStyles, const QString &AFontFamily,
                         float ALetterSpacing) override
  {
    return FChromeContext->MeasureTextWidth(AText, AFontSize, AStyles, AFontFamily, ALetterSpacing);
  }
  // Gives out this object seen as a chrome context. Its chrome answers still come from the shared
  // chrome adapter, through the forwarding methods above.
  THtmlTableCellChromeContextRef CellChromeContext() override
  {
    // The aliasing constructor makes a pointer to the chrome base that shares ownership with the
    // whole object, so the view stays valid after the caller lets go of the render context. The
    // object must already be held by a shared pointer, otherwise shared_from_this throws. Storing
    // the result in a field of this class would form a cycle, and the object would not be freed.
    return THtmlTableCellChromeContextRef(shared_from_this(), static_cast<IHtmlTableCellChromeContext *>(this));
  }
  THtmlTextTokenDrawContextPtr TokenDrawContext() override
  {
    // Built like the chrome view. The cast picks the token draw base, whose address can differ
    // from that of the object because there are several bases.
    return THtmlTextTokenDrawContextPtr(shared_from_this(), static_cast<IHtmlTextTokenDrawContext *>(this));
  }

private:
  // Borrowed and possibly null; the views given out by CellChromeContext and TokenDrawContext use
  // it too, so the viewer has to outlive them as well.
  IHtmlSceneViewer *FViewer;
  THtmlTableCellFlowContextRef FFlowContext;
  THtmlTableCellChromeContextRef FChromeContext;
};

// The cell measure for rows solved on behalf of a viewer. A cell whose image is already cached is
// measured with that bitmap, any other from the cell alone, so a row can come out at a different
// height once its image is there and the heights have to be solved again.
class TViewerTableCellHeightMeasure final : public IHtmlTableCellHeightMeasure {
public:
  explicit TViewerTableCellHeightMeasure(IHtmlSceneViewer *AViewer) : FViewer(AViewer) {}
  float MeasureCellHeight(const THtmlLayoutCell &ACell, float ASpanWidth) override
  {
    QImage bitmap;
    // The look-up runs for each cell, also one without an image; a failed look-up is the normal
    // way to the plain measure below.
    if (AdapterViewerBitmap(FViewer, ACell.ImageUrl, bitmap))
      return MeasureCellContentHeightWithBitmap(ACell, bitmap, ASpanWidth);
    return MeasureCellContentHeight(ACell, ASpanWidth);
  }

private:
  IHtmlSceneViewer *FViewer;
};

// The cell measure for callers that have no viewer to pass. It makes the same call the
// viewer-bound measure falls back to, so the two go the same way for a cell without a cached
// bitmap.
class TMeasuredTableCellHeightMeasure final : public IHtmlTableCellHeightMeasure {
public:
  float MeasureCellHeight(const THtmlLayoutCell &ACell, float ASpanWidth) override
  {
    return MeasureCellContentHeight(ACell, ASpanWidth);
  }
};

} // namespace

// Function-local statics: created once even when builder threads ask at the same time.
std::shared_ptr<IHtmlTextMeasureCache> GetSharedTextMeasureCache()
{
  // The adapter has no fields, so sharing it between callers adds no state of its own to guard;
  // what it reads and writes lies behind the functions it calls.
  static const std::shared_ptr<IHtmlTextMeasureCache> instance = std::make_shared<TViewerTextMeasureCache>();
  return instance;
}

std::shared_ptr<IHtmlTextLayoutMetrics> GetSharedTextLayoutMetrics()
{
  static const std::shared_ptr<IHtmlTextLayoutMetrics> instance = std::make_shared<TViewerTextLayoutMetrics>();
  return instance;
}

THtmlTableCellFlowContextRef GetSharedTableCellFlowContext()
{
  static const THtmlTableCellFlowContextRef instance = std::make_shared<TViewerTableCellFlowContext>();
  return instance;
}

THtmlTableCellChromeContextRef GetSharedTableCellChromeContext()
{
  static const THtmlTableCellChromeContextRef instance = std::make_shared<TViewerTableCellChromeContext>();
  return instance;
}

THtmlTableIntrinsicContextRef GetSharedTableIntrinsicContext()
{
  static const THtmlTableIntrinsicContextRef instance = std::make_shared<TViewerTableIntrinsicContext>();
  return instance;
}

// Makes a new object on each call, unlike the shared getters, because the object is tied to one
// viewer.
THtmlTextPaintItemDrawContextPtr CreateTextPaintItemDrawContext(IHtmlSceneViewer *AViewer)
{
  return std::make_shared<TViewerTextPaintItemDrawContext>(AViewer);
}

THtmlTableRowPaintContextPtr CreateTableRowPaintContext(IHtmlSceneViewer *AViewer)
{
  return std::make_shared<TViewerTableRowPaintContext>(AViewer);
}

THtmlTableCellRenderContextRef CreateTableCellRenderContext(IHtmlSceneViewer *AViewer)
{
  // The object has to be created under a shared pointer, as here: CellChromeContext and
  // TokenDrawContext rely on shared_from_this, which a plain local object could not satisfy.
  return std::make_shared<TViewerTableCellRenderContext>(AViewer);
}

std::shared_ptr<IHtmlTableCellHeightMeasure> CreateViewerTableCellHeightMeasure(IHtmlSceneViewer *AViewer)
{
  return std::make_shared<TViewerTableCellHeightMeasure>(AViewer);
}

std::shared_ptr<IHtmlTableCellHeightMeasure> CreateMeasuredTableCellHeightMeasure()
{
  return std::make_shared<TMeasuredTableCellHeightMeasure>();
}

// Solves the row heights with bitmaps from the viewer's cache. Results come back in ARowHeights
// and ARowSpanAdjustments. The solver expects the spacing before the two results and the heights
// before the adjustments, an order that differs from this signature.
void MeasureTableRowHeights(IHtmlSceneViewer *AViewer, const THtmlLayoutBlocks &ARows,
                            const THtmlTableWidths &AColumnWidths, THtmlPaintTableRowSpanAdjustments &ARowSpanAdjustments,
                            THtmlTableWidths &ARowHeights, float ACellSpacing)
{
  SolveTableRowHeights(CreateViewerTableCellHeightMeasure(AViewer), ARows, AColumnWidths, ACellSpacing, ARowHeights,
                       ARowSpanAdjustments);
}

// The counterpart without a viewer: cached bitmaps are not looked up here. Note that the heights
// come before the adjustments in this signature, the other way round than in
// MeasureTableRowHeights. Column widths and row heights share one type, so callers should check
// which list they pass where.
void MeasureTableRowHeightsPremeasured(const THtmlLayoutBlocks &ARows, const THtmlTableWidths &AColumnWidths,
                                       THtmlTableWidths &ARowHeights,
                                       THtmlPaintTableRowSpanAdjustments &ARowSpanAdjustments, float ACellSpacing)
{
  SolveTableRowHeights(CreateMeasuredTableCellHeightMeasure(), ARows, AColumnWidths, ACellSpacing, ARowHeights,
                       ARowSpanAdjustments);
}

} // namespace kivHtml
