// The viewer's callback adapters: every slot answers as the routine it forwards to, the viewer
// rules (visibility, bitmaps, remote images, deferred keys) and the null-viewer answers.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.CellFlow.h"
#include "html/scene/kivHtml.SceneAdapters.h"
#include "html/scene/kivHtml.SceneCells.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneIntrinsic.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneNestedStyle.h"
#include "html/scene/kivHtml.SceneProbes.h"
#include "html/text/kivHtml.TextMetrics.h"
#include "scene_build_test_util.h"

using namespace kivHtml;
using namespace kivSceneBuildTest;

namespace {

// Adapters are asked the same questions as the routines behind them, and a fake viewer or the
// thread's scene context is changed to see the answers follow. Some adapters are shared instances
// that find the viewer through the context scope; others are created for one viewer and handed its
// pointer. Image sizes and bitmaps go into a common store under the image lock before an adapter
// looks them up, and measured values pass through one common cache. The last test runs the shared
// instances from several threads and compares the results with a single run.
class SceneAdapters : public TSceneStateTest {};

// Holds the fake viewer as a member and passes four questions on to it; the other answers are
// fixed or empty. What it adds is the count of probe collections that reach the viewer.
class TProbeRecordingViewer final : public IHtmlSceneViewer {
public:
  THtmlFakeSceneViewer Base;
  // Goes up by one for each call that gets through and is not reset, so a test reads the total
  // over the viewer's life.
  int ProbeCalls = 0;
  QString Html() const override { return Base.Html(); }
  bool AllowRemoteImages() const override { return Base.AllowRemoteImages(); }
  bool PaintingLayerBitmap() const override { return Base.PaintingLayerBitmap(); }
  bool FastLayoutPassActive() const override { return Base.FastLayoutPassActive(); }
  bool BuildSceneBusy() const override { return false; }
  int64_t ActiveBuildImageGeneration() const override { return 0; }
  int64_t LastBuiltImageGeneration() const override { return 0; }
  bool SceneUsesDeferredContentPlaceholders() const override { return false; }
  bool CaptureSnapshotMode() const override { return false; }
  QString EmbeddedStylesText() const override { return QString(); }
  bool HasPaintVisibleRectOverride() const override { return false; }
  TRectF PaintVisibleRectOverride() const override { return {}; }
  TAlphaColor DocumentBackgroundColor() const override { return 0; }
  int64_t LastBackgroundScanMs() const override { return 0; }
  TPointF ContentScrollPosition() const override { return {}; }
  float ViewportWidth() const override { return 100; }
  float ViewportHeight() const override { return 100; }
  float GetDocumentViewportWidth() const override { return 100; }
  void QueueImageLoad(const QString &, bool) override {}
  void DrawSkeletonPlaceholder(IHtmlCanvas &, const TRectF &) override {}
  void DrawTextItem(IHtmlCanvas &, const THtmlPaintItem &) override {}
  void DrawRuleItem(IHtmlCanvas &, const THtmlPaintItem &) override {}
  void DrawImageItem(IHtmlCanvas &, const THtmlPaintItem &) override {}
  void DrawTableCellItem(IHtmlCanvas &, const THtmlPaintItem &) override {}
  void DrawTableItem(IHtmlCanvas &, const THtmlPaintItem &) override {}
  void DrawContainerItem(IHtmlCanvas &, const THtmlPaintItem &) override {}
  // Counts the call and leaves both probe lists as they were, so empty lists alone do not show
  // that the viewer was not asked.
  void CollectNestedSceneProbes(const THtmlPaintItems &, TPointF, int, THtmlSceneProbes &,
                                THtmlSceneProbes &) override
  {
    ++ProbeCalls;
  }
};

// Stores a one-colour bitmap under the normalized form of the URL, so that a later lookup by the
// plain URL can find it. The lock lives until the function returns, which means callers must not
// rely on still holding it for the lookups that follow.
void StoreBitmap(const QString &AUrl, int AW, int AH)
{
  QImage image(AW, AH, QImage::Format_ARGB32_Premultiplied);
  image.fill(0xFF336699u);
  THtmlImageLock lock;
  // A default QSizeF is an invalid size, so no natural size is given apart from the bitmap's own
  // pixels.
  StoreDecodedBitmap(lock, NormalizeImageUrlKey(AUrl), image, QSizeF());
}

// Text, HTML, a linked run and both image limits are set, so the compared slots work on real
// input; with a default cell many answers could agree merely by being empty or zero.
THtmlLayoutCell SampleCell()
{
  THtmlLayoutCell c;
  c.Text = QStringLiteral("Hello table cell");
  c.ContentHtml = QStringLiteral("<p>Hello <b>table</b> cell</p>");
  c.FontSize = 14;
  c.TableIsPresentation = true;
  c.BackgroundColor = 0xFF00AA00u;
  c.ImageWidthPercent = 50;
  c.ImageMaxWidthPx = 120;
  THtmlLayoutRun r;
  r.Text = QStringLiteral("Hello");
  r.LinkHref = QStringLiteral("https://x");
  c.Runs = {r};
  return c;
}

} // namespace

// Each slot of the shared adapters answers what its routine answers for the same arguments.
TEST_F(SceneAdapters, SharedSlotsForwardToTheirRoutines)
{
  const THtmlLayoutCell cell = SampleCell();
  const QString html = QStringLiteral("<div><p>two words</p></div>");
  const auto flow = GetSharedTableCellFlowContext();
  const auto chrome = GetSharedTableCellChromeContext();
  const auto intrinsic = GetSharedTableIntrinsicContext();
  const auto metrics = GetSharedTextLayoutMetrics();
  const auto cache = GetSharedTextMeasureCache();
  {
    // The lock is confined to this block and is released before any slot runs. The stored size of
    // 400 by 100 is the 4:1 ratio behind the literal answers 200x50 and 100x25 in the table.
    THtmlImageLock lock;
    bool changed = false;
    StoreImageNaturalSize(lock, QStringLiteral("https://x/i.png"), QSizeF(400, 100), changed);
  }
  // Both sides return text, so that flags, numbers, sizes and strings can share one comparison.
  // They are functions and run only in the loop, after the table has been built.
  struct TSlot {
    const char *Name;
    std::function<QString()> Adapter, Routine;
  };
  // Nine significant digits are enough to tell any two different float values apart, so equal text
  // means equal measurements.
  const auto n = [](double v) { return QString::number(v, 'g', 9); };
  const auto b = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
  // The outputs start at -1, so a slot that leaves them untouched shows up as -1x-1 instead of
  // passing for a zero size.
  const auto wh = [&n](const std::function<void(float &, float &)> &f) {
    float w = -1, h = -1;
    f(w, h);
    return n(w) + u'x' + n(h);
  };
  // The adapters and the routines order their arguments differently. In chrome.MeasureTextWidth
  // the adapter gets 20, 1, 2 where the routine gets 1, 0, 2 and 20 at the end; the values differ
  // on purpose in effect, since a swapped pair would change the width. The two image size slots
  // are checked against literals instead: 400x100 at width 200 gives height 50, and at height 25
  // gives width 100, with 0 for the side left open.
  const TSlot table[] = {
      {"flow.MakeCellHeightKey", [&] { return flow->MakeCellHeightKey(cell, 120); },
       [&] { return MakeCellHeightKey(cell, 120); }},
      {"flow.MakeCellHeightWithBitmapKey",
       [&] { return flow->MakeCellHeightWithBitmapKey(cell, 120, QImage(4, 3, QImage::Format_ARGB32)); },
       [&] { return MakeCellHeightWithBitmapKey(cell, 120, QImage(4, 3, QImage::Format_ARGB32)); }},
      {"flow.IsExplicitSpacerCell", [&] { return b(flow->IsExplicitSpacerCell(cell)); },
       [&] { return b(IsSpacerCell(cell)); }},
      {"flow.GetCellStructuredHtml", [&] { return flow->GetCellStructuredHtml(cell); },
       [&] { return GetCellStructuredHtml(cell); }},
      {"flow.ShouldPreferStructuredCellOnly", [&] { return b(flow->ShouldPreferStructuredCellOnly(cell, html)); },
       [&] { return b(ShouldPreferStructuredCellOnly(cell, html)); }},
      {"flow.CountHtmlMarker", [&] { return n(flow->CountHtmlMarker(html, QStringLiteral("<P"), 5)); },
       [&] { return n(CountHtmlMarker(html, u"<P", 5)); }},
      {"flow.ResolveCellImageWidthHint", [&] { return n(flow->ResolveCellImageWidthHint(cell, 600)); },
       [&] { return n(ResolveCellImageWidthHint(cell, 600)); }},
      {"flow.ResolveCellImageContentWidth", [&] { return n(flow->ResolveCellImageContentWidth(cell, 600)); },
       [&] { return n(ResolveCellImageContentWidth(cell, 600)); }},
      {"flow.ComputeRenderedImageHeight",
       [&] { return n(flow->ComputeRenderedImageHeight(QStringLiteral("https://x/i.png"), QImage(), 0, 0, 200, true)); },
       [&] { return n(ComputeRenderedImageHeight(QStringLiteral("https://x/i.png"), QImage(), 0, 0, 200, true)); }},
      {"flow.HasMeaningfulWhitespaceNormalizedText",
       [&] { return b(flow->HasMeaningfulWhitespaceNormalizedText(QStringLiteral("\u00A0"))); },
       [&] { return b(HasVisibleText(QStringLiteral("\u00A0"))); }},
      {"flow.HasMeaningfulCellRuns", [&] { return b(flow->HasMeaningfulCellRuns(cell.Runs)); },
       [&] { return b(RunsHaveContent(cell.Runs)); }},
      {"flow.BuildPlainCellTextRun",
       [&] { return flow->BuildPlainCellTextRun(cell, QStringLiteral("t")).LinkHref + n(flow->BuildPlainCellTextRun(cell, QStringLiteral("t")).FontSize); },
       [&] { return BuildPlainCellTextRun(cell, QStringLiteral("t")).LinkHref + n(BuildPlainCellTextRun(cell, QStringLiteral("t")).FontSize); }},
      {"flow.BuildCellInheritedNestedHtml", [&] { return flow->BuildCellInheritedNestedHtml(cell, html); },
       [&] { return BuildCellInheritedNestedHtml(cell, html); }},
      {"chrome.BuildCellPlainText", [&] { return chrome->BuildCellPlainText(cell); },
       [&] { return BuildCellPlainText(cell); }},
      {"chrome.IsCompactActionCell", [&] { return b(chrome->IsCompactActionCell(cell)); },
       [&] { return b(IsCompactActionCell(cell)); }},
      {"chrome.HasCompactActionLinkChrome", [&] { return b(chrome->HasCompactActionLinkChrome(cell)); },
       [&] { return b(HasCompactActionLinkChrome(cell)); }},
      {"chrome.MeasureTextWidth", [&] { return n(chrome->MeasureTextWidth(QStringLiteral("abc"), 20, 1, QString(), 2)); },
       [&] { return n(MeasureShapedTextWidth(nullptr, QStringLiteral("abc"), 1, 0, 2, QString(), 20)); }},
      {"metrics.MeasureTextWidth", [&] { return n(metrics->MeasureTextWidth(QStringLiteral("abc"), 20, 0, QString(), 0)); },
       [&] { return n(MeasureShapedTextWidth(nullptr, QStringLiteral("abc"), 0, 0, 0, QString(), 20)); }},
      {"metrics.MeasureTextHeight",
       [&] { return n(metrics->MeasureTextHeight(QStringLiteral("a b c d e f"), 40, 20, 0, QString())); },
       [&] { return n(MeasureHtmlTextHeight(nullptr, QStringLiteral("a b c d e f"), 0, 40, 20, QString())); }},
      {"metrics.ResolveInlineImageDimensions",
       [&] { return wh([&](float &w, float &h) { metrics->ResolveInlineImageDimensions(QStringLiteral("https://x/i.png"), 200, 0, w, h); }); },
       [&] { return QStringLiteral("200x50"); }},
      {"intrinsic.ResolveInlineImageDimensions",
       [&] { return wh([&](float &w, float &h) { intrinsic->ResolveInlineImageDimensions(QStringLiteral("https://x/i.png"), 0, 25, w, h); }); },
       [&] { return QStringLiteral("100x25"); }},
      {"intrinsic.MeasureLongestTokenWidth",
       [&] { return n(intrinsic->MeasureLongestTokenWidth(QStringLiteral("ab abcd"), 10, 0, QString(), 0)); },
       [&] { return n(MeasureLongestTokenWidth(nullptr, QStringLiteral("ab abcd"), 0, 0, QString(), 10)); }},
      {"intrinsic.MeasureTextWidth", [&] { return n(intrinsic->MeasureTextWidth(QStringLiteral("xy"), 10, 0, QString(), 0)); },
       [&] { return n(MeasureShapedTextWidth(nullptr, QStringLiteral("xy"), 0, 0, 0, QString(), 10)); }},
      {"intrinsic.GetCellStructuredHtml", [&] { return intrinsic->GetCellStructuredHtml(cell); },
       [&] { return GetCellStructuredHtml(cell); }},
      {"intrinsic.PrepareNestedHtmlWithEmbeddedStyles", [&] { return intrinsic->PrepareNestedHtmlWithEmbeddedStyles(html); },
       [&] { return PrepareNestedHtmlWithEmbeddedStyles(html); }},
      {"intrinsic.HtmlHasComplexIntrinsicLayoutStructure",
       [&] { return b(intrinsic->HtmlHasComplexIntrinsicLayoutStructure(html)); },
       [&] { return b(HtmlHasComplexIntrinsicLayoutStructure(html)); }},
      {"intrinsic.ExtractIntrinsicInlineHtmlMetrics",
       [&] {
         // The adapter has to replace this text, not append to it or leave it, because the
         // routine's side starts from a new string.
         QString t = QStringLiteral("stale");
         float mn = 0, pr = 0;
         intrinsic->ExtractIntrinsicInlineHtmlMetrics(html, t, mn, pr);
         return t + n(mn) + n(pr);
       },
       [&] {
         QString t;
         float mn = 0, pr = 0;
         ExtractIntrinsicInlineHtmlMetrics(html, t, mn, pr);
         return t + n(mn) + n(pr);
       }},
      {"intrinsic.ShouldPreserveCompactPreferredWidth",
       [&] { return b(intrinsic->ShouldPreserveCompactPreferredWidth(cell, QString())); },
       [&] { return b(ShouldPreserveCompactPreferredWidth(cell, QString())); }},
  };
  // A failed EXPECT lets the loop go on, so one run names every slot that disagrees.
  for (const TSlot &s : table)
    EXPECT_EQ(s.Adapter(), s.Routine()) << s.Name;

  // The two cache faces read and write the shared measurement cache.
  cache->StoreValue(QStringLiteral("k1"), 3.5f);
  float v = 0;
  EXPECT_TRUE(TryGetTextMeasureValue(QStringLiteral("k1"), v));
  EXPECT_EQ(v, 3.5f);
  flow->StoreMeasureCacheValue(QStringLiteral("k2"), 4.5f);
  EXPECT_TRUE(cache->TryGetValue(QStringLiteral("k2"), v));
  EXPECT_EQ(v, 4.5f);
  // v still holds 4.5 from the lookup before, so reading 3.5 next also shows that this call writes
  // its output.
  EXPECT_TRUE(flow->TryGetMeasureCacheValue(QStringLiteral("k1"), v));
  EXPECT_EQ(v, 3.5f);
  // The same instances on every call.
  EXPECT_EQ(GetSharedTableCellFlowContext(), flow);
  EXPECT_EQ(GetSharedTextMeasureCache(), cache);
}

// The width comes from the active viewer if it has one, then from the scope, and is 0 with
// neither. The same shared instances are asked throughout, so each answer must be looked up at the
// time of the call.
TEST_F(SceneAdapters, ViewportWidthAndDeferredKeysFollowTheThreadContext)
{
  const auto metrics = GetSharedTextLayoutMetrics();
  const auto flow = GetSharedTableCellFlowContext();
  // Has to be asked before the scope below sets a width, or the answer for an empty context is not
  // seen.
  EXPECT_EQ(metrics->GetDocumentViewportWidth(), 0);
  THtmlFakeSceneViewer viewer;
  viewer.FDocumentWidth = 0;
  // Declared after the viewer, so it is destroyed first and the viewer outlives the scope that is
  // given its address.
  THtmlSceneContextScope scope;
  scope.SetDocumentViewportWidth(640);
  EXPECT_EQ(metrics->GetDocumentViewportWidth(), 640);
  scope.SetActiveViewer(&viewer);
  EXPECT_EQ(metrics->GetDocumentViewportWidth(), 640);  // the viewer's is not set
  viewer.FDocumentWidth = 777;
  EXPECT_EQ(metrics->GetDocumentViewportWidth(), 777);

  const THtmlLayoutCell cell = SampleCell();
  // Taken while the fast pass is off. The flow context is never handed the viewer here; it learns
  // of the flag through the scope.
  const QString exact = flow->MakeCellHeightKey(cell, 100);
  EXPECT_FALSE(exact.endsWith(QStringLiteral("|deferred=1")));
  viewer.FFastLayoutPassActive = true;
  const QString deferred = flow->MakeCellHeightKey(cell, 100);
  // The exact key stays whole as the prefix, so the suffix is the only difference between the two.
  EXPECT_EQ(deferred, exact + QStringLiteral("|deferred=1"));
  const QImage bmp(2, 2, QImage::Format_ARGB32);
  EXPECT_TRUE(flow->MakeCellHeightWithBitmapKey(cell, 100, bmp).endsWith(QStringLiteral("|deferred=1")));
  // The render context goes through the shared flow context, so the rule holds there too.
  EXPECT_EQ(CreateTableCellRenderContext(&viewer)->MakeCellHeightKey(cell, 100), deferred);
  // A value measured in the fast pass never answers the exact lookup.
  flow->StoreMeasureCacheValue(deferred, 99);
  float v = 0;
  // This depends on nothing having stored a height under the exact key: the lines above build keys
  // for this cell but store only the deferred one.
  EXPECT_FALSE(flow->TryGetMeasureCacheValue(exact, v));
}

// One viewer is changed step by step while adapters created earlier are asked again, so its flags
// must be read on each call and not copied at creation.
TEST_F(SceneAdapters, ViewerBoundRulesAndNullViewer)
{
  THtmlFakeSceneViewer viewer;
  // Scrolled to y 1000 with a view of 800 by 600, the viewer shows x 0..800 and y 1000..1600
  // before the margin is added.
  viewer.FScroll = {0, 1000};
  viewer.FWidth = 800;
  viewer.FHeight = 600;
  // Visible area grown by 200: x -200..1000, y 800..1800.
  struct TCase {
    // Sharing only an edge with the grown area does not count: a right edge at -199 is visible and
    // one at -200 is not, a top at 1799 is and one at 1800 is not.
    TRectF Rect;
    bool Visible;
  } cases[] = {
      {{-300, 900, -199, 950}, true},   // just inside the margin
      {{-300, 900, -200, 950}, false},  // right edge on the area's left edge
      {{0, 1800, 10, 1900}, false},     // top on the bottom edge
      {{0, 1799, 10, 1900}, true},
      {{0, 0, 10, 10}, false},
  };
  const auto paint = CreateTextPaintItemDrawContext(&viewer);
  const auto render = CreateTableCellRenderContext(&viewer);
  for (const TCase &c : cases) {
    EXPECT_EQ(paint->IsRectVisible(c.Rect), c.Visible) << c.Rect.Left << "," << c.Rect.Top;
    EXPECT_EQ(render->TokenDrawContext()->IsRectVisible(c.Rect), c.Visible);
  }
  // The rectangle asked for next was invisible in the last case above, so only the flag can make
  // it visible: painting into a layer bitmap skips the area test.
  viewer.FPaintingLayerBitmap = true;
  EXPECT_TRUE(paint->IsRectVisible({0, 0, 10, 10}));

  StoreBitmap(QStringLiteral("https://x/b.png"), 8, 6);
  const auto row = CreateTableRowPaintContext(&viewer);
  QImage image;
  EXPECT_TRUE(row->TryGetCachedBitmap(QStringLiteral("https://x/b.png"), image));
  EXPECT_EQ(image.size(), QSize(8, 6));
  // image still holds the 8 by 6 bitmap here, so the null check after the miss shows that a failed
  // lookup clears it.
  EXPECT_FALSE(render->TryGetCachedBitmap(QStringLiteral("https://x/none.png"), image));
  EXPECT_TRUE(image.isNull());
  EXPECT_FALSE(paint->AllowRemoteImages());
  viewer.FAllowRemoteImages = true;
  EXPECT_TRUE(row->AllowRemoteImages() && render->AllowRemoteImages() && paint->AllowRemoteImages());
  // The three adapter kinds queue into the one list of the viewer, and the list keeps the order of
  // the calls.
  paint->QueueImageLoad(QStringLiteral("a"));
  row->QueueImageLoad(QStringLiteral("b"));
  render->QueueImageLoad(QStringLiteral("c"));
  EXPECT_EQ(viewer.Queued, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
  EXPECT_TRUE(render->IsRemoteUrl(QStringLiteral("https://x/")));
  // A cid: address names a part of the message itself, so it is not remote.
  EXPECT_FALSE(row->IsRemoteUrl(QStringLiteral("cid:x")));

  // Without a viewer: visible, no bitmap, no remote images, nothing queued or drawn.
  const auto nilPaint = CreateTextPaintItemDrawContext(nullptr);
  const auto nilRow = CreateTableRowPaintContext(nullptr);
  const auto nilRender = CreateTableCellRenderContext(nullptr);
  EXPECT_TRUE(nilPaint->IsRectVisible({0, 0, 1, 1}));
  // An empty rectangle far outside any view would fail the area test, so the answer true means
  // that the test is skipped without a viewer.
  EXPECT_TRUE(nilRender->TokenDrawContext()->IsRectVisible({-1e9f, -1e9f, -1e9f, -1e9f}));
  // The bitmap is still in the store from the lookups above; it is the null viewer that makes this
  // a miss.
  EXPECT_FALSE(nilRow->TryGetCachedBitmap(QStringLiteral("https://x/b.png"), image));
  EXPECT_FALSE(nilPaint->AllowRemoteImages() || nilRow->AllowRemoteImages() || nilRender->AllowRemoteImages());
  // There is nothing to compare afterwards: the call only has to return.
  nilPaint->QueueImageLoad(QStringLiteral("x"));
  THtmlRecordingCanvas canvas;
  nilRender->DrawNestedHtml(canvas, {0, 0, 100, 100}, QStringLiteral("<p>x</p>"));
  EXPECT_TRUE(canvas.Ops().isEmpty());
  THtmlSceneProbes text, images;
  // The HTML is not blank and the rectangle is 100 wide, so it is the null viewer that keeps the
  // lists empty.
  nilRender->CollectNestedSceneProbes(QStringLiteral("<p>x</p>"), {0, 0, 100, 100}, text, images, 0);
  EXPECT_TRUE(text.isEmpty() && images.isEmpty());

  // The chrome and token-draw views keep the render context alive.
  THtmlTableCellChromeContextRef chromeView = render->CellChromeContext();
  // A weak pointer does not own the context, so it can watch the lifetime without extending it.
  // The first values of both variables only settle their types and are replaced inside the block.
  std::weak_ptr<IHtmlTableCellRenderContext> weak = render;
  {
    // The only direct owner of the new context, gone at the closing brace; from then on chromeView
    // alone must keep it alive.
    const THtmlTableCellRenderContextRef local = CreateTableCellRenderContext(&viewer);
    chromeView = local->CellChromeContext();
    weak = local;
  }
  EXPECT_FALSE(weak.expired());
  EXPECT_EQ(chromeView->BuildCellPlainText(SampleCell()), BuildCellPlainText(SampleCell()));
  // Once the view is dropped the context must go too, which also shows that the context and its
  // views do not own each other in a circle.
  chromeView.reset();
  EXPECT_TRUE(weak.expired());
}

// Blank HTML, a width of 0 (50 to 50) and a negative width (50 to 40) must each be turned away
// before the viewer is asked.
TEST_F(SceneAdapters, NestedProbesNeedHtmlAndWidth)
{
  TProbeRecordingViewer viewer;
  const auto render = CreateTableCellRenderContext(&viewer);
  THtmlSceneProbes text, images;
  render->CollectNestedSceneProbes(QStringLiteral(" \n"), {0, 0, 100, 100}, text, images, 0);
  render->CollectNestedSceneProbes(QStringLiteral("<p>x</p>"), {50, 0, 50, 100}, text, images, 0);
  render->CollectNestedSceneProbes(QStringLiteral("<p>x</p>"), {50, 0, 40, 100}, text, images, 0);
  EXPECT_EQ(viewer.ProbeCalls, 0);
  EXPECT_TRUE(text.isEmpty() && images.isEmpty());
}

// The same cell is measured with its decoded bitmap and without it, first as a cell and then as a
// table row.
TEST_F(SceneAdapters, CellHeightsWithAndWithoutTheDecodedImage)
{
  THtmlLayoutCell cell;
  cell.ImageUrl = QStringLiteral("https://x/cell.png");
  cell.TableIsPresentation = true;
  StoreBitmap(cell.ImageUrl, 200, 80);
  THtmlFakeSceneViewer viewer;
  QImage bitmap;
  // Stops the test if the bitmap is not found, because the expected height below is worked out
  // from it.
  ASSERT_TRUE(TryGetViewerCachedBitmap(&viewer, cell.ImageUrl, bitmap));
  const float withBitmap = CreateViewerTableCellHeightMeasure(&viewer)->MeasureCellHeight(cell, 300);
  const float measured = CreateMeasuredTableCellHeightMeasure()->MeasureCellHeight(cell, 300);
  EXPECT_EQ(withBitmap, MeasureCellFlowHeightWithBitmap(*GetSharedTableCellFlowContext(), cell, bitmap, 300));
  EXPECT_EQ(measured, MeasureCellFlowHeight(*GetSharedTableCellFlowContext(), cell, 300));
  // Without a viewer there is no bitmap to find, so the height falls back to the one measured
  // without it.
  EXPECT_EQ(CreateViewerTableCellHeightMeasure(nullptr)->MeasureCellHeight(cell, 300), measured);
  // Keeps the equalities above meaningful: if both ways gave one height, a measure that ignored
  // the bitmap would pass too.
  EXPECT_NE(withBitmap, measured);

  // Row heights: the viewer's measuring sees the bitmap, the premeasured one does not.
  THtmlLayoutBlock row;
  row.Kind = THtmlLayoutBlockKind::mlbTableRow;
  row.CellItems = {cell};
  row.Cells = {QString()};
  THtmlTableWidths viewerHeights, plainHeights;
  THtmlPaintTableRowSpanAdjustments spans;
  MeasureTableRowHeights(&viewer, {row}, {300}, spans, viewerHeights, 0);
  // The two outputs come in the opposite order to the call above: heights before spans here, spans
  // before heights there.
  MeasureTableRowHeightsPremeasured({row}, {300}, plainHeights, spans, 0);
  ASSERT_EQ(viewerHeights.size(), 1);
  ASSERT_EQ(plainHeights.size(), 1);
  // A lower bound, since the row has to hold the cell but may be taller than it.
  EXPECT_GE(viewerHeights[0], withBitmap);
  EXPECT_NE(viewerHeights[0], plainHeights[0]);
}

TEST_F(SceneAdapters, EightThreadsShareTheAdaptersAndAgreeWithOne)
{
  // Font sizes run from 10 to 16 (i = 8 gives 11) and the cell number is part of the text, so no
  // two fragments are equal and each needs its own measuring.
  QStringList fragments;
  for (int i = 0; i < 40; ++i)
    fragments << QStringLiteral("<p style=\"font-size:%1px\">Cell %2 with <b>bold</b> words&nbsp;joined</p>")
                     .arg(10 + i % 7)
                     .arg(i);
  // Fetches the shared adapters itself, so each thread goes through the getters too, and writes
  // one line per fragment into the caller's list. The text extracted from a fragment is what its
  // height is measured from, so the order of the calls matters.
  const auto run = [&fragments](QStringList &AOut) {
    const auto intrinsic = GetSharedTableIntrinsicContext();
    const auto metrics = GetSharedTextLayoutMetrics();
    for (const QString &f : fragments) {
      QString text;
      float mn = 0, pr = 0, nm = 0, np = 0;
      intrinsic->ExtractIntrinsicInlineHtmlMetrics(f, text, mn, pr);
      intrinsic->ExtractNestedHtmlIntrinsicWidths(f, nm, np);
      AOut << text + u'|' + QString::number(mn) + u'|' + QString::number(pr) + u'|' + QString::number(nm) + u'|' +
                  QString::number(np) + u'|' + QString::number(metrics->MeasureTextHeight(text, 60, 12, 0, QString()));
    }
  };
  QStringList single;
  // The reference is finished before any thread starts, so it cannot be disturbed by them.
  run(single);
  // Given its full size up front and not resized while the threads run. Each thread writes only
  // its own element, so the results need no lock.
  std::vector<QStringList> results(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&run, &results, t] { run(results[size_t(t)]); });
  // The results may be read only after every thread has ended, and destroying a thread that was
  // not joined would end the program.
  for (std::thread &t : threads)
    t.join();
  for (const QStringList &r : results)
    EXPECT_EQ(r, single);
}
