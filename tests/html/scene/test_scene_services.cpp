// The scene services the viewer, the editor and the mail view call, each once by its code name
// (docs/html-scene-names.md maps the names the service list uses), with the answer the service
// promises for a small input.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <nlohmann/json.hpp>

#include "html/dom/kivHtml.Dom.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.SceneAdapters.h"
#include "html/scene/kivHtml.SceneAutoTables.h"
#include "html/scene/kivHtml.SceneBackground.h"
#include "html/scene/kivHtml.SceneBlockBox.h"
#include "html/scene/kivHtml.SceneBlocks.h"
#include "html/scene/kivHtml.SceneClipboard.h"
#include "html/scene/kivHtml.SceneCells.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneExtent.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneItems.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneLayerDump.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.SceneNestedDraw.h"
#include "html/scene/kivHtml.ScenePaintOrder.h"
#include "html/scene/kivHtml.ScenePlaceholders.h"
#include "html/scene/kivHtml.ScenePlacement.h"
#include "html/scene/kivHtml.SceneProbes.h"
#include "html/scene/kivHtml.SceneTableMetrics.h"
#include "html/scene/kivHtml.SceneWarm.h"
#include "html/scene/kivHtml.TablePaintModel.h"
#include "html/text/kivHtml.InlineLayout.h"
#include "html/text/kivHtml.TableIntrinsicWidths.h"
#include "scene_blocks_test_util.h"
#include "scene_build_test_util.h"

using namespace kivHtml;
using namespace kivSceneBuildTest;

namespace {

// Runs the scene services on small hand-built input and checks one promised answer for each. The
// four tests share the TSceneStateTest fixture and work with THtmlFakeSceneViewer,
// THtmlRecordingCanvas, plain paint items and uniformly coloured bitmaps. Several steps leave
// state behind that later steps read, such as a stored image size, a cached scene, the clipboard
// content or the thread build context. The order inside a test therefore matters: a size is stored
// before its snapshot is taken, and metrics are built before the table items that use them.
class SceneServices : public TSceneStateTest {};

// Sets only the kind and the rectangle. Tests that need an image key, padding or stroke add it to
// the returned copy.
THtmlPaintItem ServiceItem(THtmlPaintItemKind AKind, const TRectF &ARect)
{
  THtmlPaintItem it;
  it.Kind = AKind;
  it.Rect = ARect;
  return it;
}

// The fill writes the raw pixel value into a premultiplied image, so the colour has to be
// premultiplied already. The callers pass alpha 255, where both forms are the same.
QImage ServiceBitmap(int AW, int AH, QRgb AColor)
{
  QImage img(AW, AH, QImage::Format_ARGB32_Premultiplied);
  img.fill(AColor);
  return img;
}

} // namespace

TEST_F(SceneServices, KeysCachesAndSceneBuilding)
{
  THtmlFakeSceneViewer viewer;
  // MakeSceneCacheKey: md5 | width | remote | img= | dev= | fast=.
  const QString key = MakeSceneCacheKey(QStringLiteral("<p>x</p>"), true, false, 600.4f, 7);
  // The width 600.4 shows up as 600, the first flag as 1, and the last argument as img=7. Only the
  // presence of dev= is checked, not its value.
  EXPECT_TRUE(key.contains(QStringLiteral("|600|1|img=7|dev="))) << key.toStdString();
  EXPECT_TRUE(key.endsWith(QStringLiteral("|fast=0")));

  // SnapshotImageNaturalSizes: the known sizes of image hints.
  bool changed = false;
  {
    // StoreImageNaturalSize takes the lock as an argument, so the caller has to hold it. The inner
    // block releases it before the snapshot and the lookup, which take no lock argument.
    THtmlImageLock lock;
    StoreImageNaturalSize(lock, QStringLiteral("https://a.example.invalid/p.png"), QSizeF(40, 30), changed);
  }
  // The flag started as false, so true can only come from the store reporting a new size.
  EXPECT_TRUE(changed);
  THtmlImageNaturalSizeSnapshot snapshot;
  // One image hint whose size is known gives a snapshot with exactly one entry.
  const int64_t revision = SnapshotImageNaturalSizes(
      {{QStringLiteral("https://a.example.invalid/p.png"), THtmlBrowserPreloadKind::hbpkImage}}, true, snapshot);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->size(), 1);
  EXPECT_GT(revision, 0);
  QSizeF size;
  EXPECT_TRUE(TryGetImageNaturalSize(QStringLiteral("https://a.example.invalid/p.png"), size));
  EXPECT_EQ(size, QSizeF(40, 30));
  EXPECT_GT(ImageCacheGeneration(), -1);

  // BuildSceneBlock, SortSceneByPaintOrder, MeasureSceneItemsHeight, GetNestedSceneEntry.
  using namespace kivSceneBlocksTest;
  const THtmlLayoutBlocks blocks{Paragraph(QStringLiteral("one"), 0, 10), Paragraph(QStringLiteral("two"))};
  THtmlSceneCacheEntry scene;
  // The blocks are laid out with an empty kernel at width 300, and the returned value becomes the
  // scene height.
  scene.Height = BuildSceneBlock(blocks, true, &viewer, scene.Items, THtmlLayoutKernel(), 300);
  // Stops the test here if an item is missing, because Items[1] is read two lines further down.
  ASSERT_EQ(scene.Items.size(), 2);
  SortSceneByPaintOrder(scene);
  EXPECT_GE(MeasureSceneItemsHeight(scene.Items, &viewer, 0, 0), scene.Items[1].Rect.Bottom);
  // The nested scene is built at width 200. The clear that follows has to bring the nested count
  // back to 0.
  const THtmlSceneCacheEntryPtr nested = GetNestedSceneEntry(QStringLiteral("<p>nested</p>"), &viewer, 200);
  EXPECT_FALSE(nested->Items.isEmpty());
  ClearSharedSceneCaches();
  EXPECT_EQ(NestedSceneCacheCount(), 0);

  // GetSceneImageLayoutImpact and MaxImageLayoutImpact.
  THtmlPaintItem image = ServiceItem(THtmlPaintItemKind::mpiImage, {0, 0, 10, 10});
  image.ImageKey = QStringLiteral("https://a.example.invalid/p.png");
  // The item is asked about its own image key, so this is the matching case, which rates 2.
  EXPECT_EQ(GetSceneImageLayoutImpact(image, image.ImageKey), 2);
  EXPECT_EQ(MaxImageLayoutImpact(1, 2), 2);

  // The thread build context.
  {
    // The setters fill the thread context for the lifetime of the scope object. Once the block
    // ends the active viewer reads null again, so a build cannot leave a viewer pointer behind on
    // the thread.
    THtmlSceneContextScope scope;
    scope.SetActiveViewer(&viewer);
    scope.SetEmbeddedStylesText(QStringLiteral("<style></style>"));
    scope.SetNaturalSizeSnapshot(snapshot);
    EXPECT_EQ(SceneThreadContext().ActiveViewer, &viewer);
  }
  EXPECT_EQ(SceneThreadContext().ActiveViewer, nullptr);

  // DetectDocumentBackgroundColor: nothing found reads as opaque white.
  EXPECT_EQ(ResolveDocumentBodyBackgroundColor(QStringLiteral("<body>x</body>")), 0xFFFFFFFFu);
  // The six-digit colour carries no alpha, so the result gets FF in the top byte.
  EXPECT_EQ(ResolveDocumentBodyBackgroundColor(QStringLiteral("<body bgcolor=\"#102030\">x</body>")), 0xFF102030u);
}

TEST_F(SceneServices, ItemGeometryLayersAndMatrices)
{
  // The base item for the whole test, with edges 10, 10, 110 and 60. Later checks count on it
  // staying unchanged.
  THtmlPaintItem item = ServiceItem(THtmlPaintItemKind::mpiContainer, {10, 10, 110, 60});
  item.PaddingLeft = 5;
  item.StrokeThickness = 2;
  // The left edge 10 plus stroke 2 plus padding 5 gives 17.
  EXPECT_EQ(PaintItemContentRect(item).Left, 17);
  EXPECT_EQ(PaintItemLayerKind(item), THtmlLayoutFragmentKind::mlfContainer);
  EXPECT_FALSE(PaintItemHasVisualEffect(item));
  // The container opens a stacking context although it has no visual effect, and its layer class
  // is still normal flow.
  EXPECT_TRUE(PaintItemCreatesStackingContext(item));
  EXPECT_EQ(PaintItemLayerClass(item), THtmlPaintChunkKind::mpcNormalFlow);
  THtmlPaintChunk chunk;
  chunk.ZIndex = -1;
  EXPECT_EQ(StackingPhaseOf(chunk), THtmlStackingContextPhase::mscpNegativeZ);
  EXPECT_EQ(ZOrderBucket(THtmlPositionKind::mpRelative, 3), 3);
  EXPECT_EQ(ComputePaintItemVisualBounds(item).Left, 8);  // stroke 2 widens every side
  THtmlLayoutBlock clipped;
  // Gives the block its defaults, under which it has no clip path. The font size check further
  // down uses the same block and expects the default of 13.
  ResetLayoutBlock(clipped);
  TRectF clip;
  EXPECT_FALSE(ComputeClipPathInsetRect({0, 0, 10, 10}, clipped, clip));
  EXPECT_FALSE(MakePaintItemMeasureKey(item).isEmpty());
  THtmlTextLayoutToken token;
  token.Text = QStringLiteral("w");
  // The two tokens differ only in their text, so the text has to be part of the key. Otherwise
  // different words would share one measured size.
  EXPECT_NE(MakeTextMeasureKey(token), MakeTextMeasureKey(THtmlTextLayoutToken()));
  // A scale this close to zero counts as zero and is replaced by 1.
  EXPECT_EQ(NonZeroScale(0.0005f), 1);
  EXPECT_EQ(UnionRects({}, {1, 2, 3, 4}).Bottom, 4);
  EXPECT_EQ(TranslateRect({1, 1, 2, 2}, {3, 4}).Top, 5);
  EXPECT_EQ(TranslatePaintItem(item, {5, 0}).Rect.Left, 15);
  // The inner rectangle sticks out by 1 on the left, which the tolerance of 1 still accepts.
  EXPECT_TRUE(RectContainsRect({0, 0, 10, 10}, {-1, 0, 10, 10}, 1));
  // The rectangles do not overlap. A plain intersection would have left 6 and right 5; the result
  // is an empty rectangle at 0 instead of an inverted one.
  EXPECT_EQ(ClipRectTo({0, 0, 5, 5}, {6, 6, 9, 9}).Right, 0);
  // A scale of 0 in X has no inverse, and the function answers with the identity matrix.
  EXPECT_TRUE(IsIdentityMatrix(InvertAffineMatrix(MatrixScaling(0, 1))));
  EXPECT_TRUE(IsIdentityMatrix(MatrixAroundRectOrigin(TMatrix(), {0, 0, 1, 1}, {5, 5, 6, 6})));
  // With a shift of 5 in X, unit scale and no rotation, the origin point lands at X 5.
  const TMatrix shift = BuildPaintItemTransform({0, 0, 10, 10}, true, true, 5, 0, 1, 1, 0, 50, 50, 0, 0);
  EXPECT_EQ(MatrixMapPoint(shift, {0, 0}).X, 5);
  // Under the identity matrix the last argument 2 moves the left edge out to -4, twice its own
  // value.
  EXPECT_EQ(TransformedBounds({0, 0, 10, 10}, {0, 0, 10, 10}, TMatrix(), 2).Left, -4);
  THtmlLayoutBlock positioned;
  ResetLayoutBlock(positioned);
  positioned.PositionKind = THtmlPositionKind::mpAbsolute;
  EXPECT_TRUE(IsAbsolutelyPositionedBlock(positioned));
  // OffsetPaintItem changes its argument in place, so it works on a copy. TranslatePaintItem above
  // returns a new item and leaves the base item alone.
  THtmlPaintItem moved = item;
  OffsetPaintItem(moved, 2, 3);
  EXPECT_EQ(moved.Rect.Top, 13);
  positioned.PositionLeftPx = 4;
  positioned.HasPositionLeft = true;
  THtmlPaintItem placed = item;
  // Copies the block's position kind to the item and shifts it by the left offset: 10 + 4 = 14.
  ApplyBlockPositionOffset(placed, positioned);
  EXPECT_EQ(placed.PositionKind, THtmlPositionKind::mpAbsolute);
  EXPECT_EQ(placed.Rect.Left, 14);
  TRectF border, content;
  // An empty kernel has no fragment for block 0, so there are no bounds to return.
  EXPECT_FALSE(TryGetKernelFragmentBounds(THtmlLayoutKernel(), 0, border, content));
  EXPECT_EQ(BlockFontSizeOrDefault(clipped), 13);
  // Table paint order: the negative z-index first.
  THtmlLayoutCells cells(2);
  cells[1].PositionKind = THtmlPositionKind::mpRelative;
  cells[1].ZIndex = -1;
  QList<int32_t> indexes{0, 1};
  SortPaintTableCellIndexes(cells, indexes);
  EXPECT_EQ(indexes, (QList<int32_t>{1, 0}));
  THtmlPaintTableRows rows(2);
  // Row 0 has the higher z-index and is painted last, above row 1.
  rows[0].PositionKind = THtmlPositionKind::mpRelative;
  rows[0].ZIndex = 2;
  // The list still holds 1, 0 from the cell sort. Without the reset the check below would pass
  // even if the row sort did nothing.
  indexes = {0, 1};
  SortPaintTableRowIndexes(rows, indexes);
  EXPECT_EQ(indexes, (QList<int32_t>{1, 0}));
}

TEST_F(SceneServices, BitmapsImagesAndPainters)
{
  QImage red = ServiceBitmap(8, 8, qRgba(255, 0, 0, 255));
  // The filter values 0, 1, 1 turn red into gray: 255 * 0.299, the usual luma weight of red, is
  // about 76.
  ApplyBitmapFilters(red, 0, 1, 1);
  EXPECT_EQ(qRed(red.pixel(3, 3)), 76);
  QImage square = ServiceBitmap(10, 10, qRgba(0, 0, 255, 255));
  // A radius of 5 on a 10 by 10 image leaves a circle, so the corner pixel turns transparent and
  // the centre keeps its alpha.
  ClipBitmapToRoundedRect(square, {}, 5);
  EXPECT_EQ(qAlpha(square.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(square.pixel(5, 5)), 255);

  THtmlRecordingCanvas canvas;
  const QImage blue = ServiceBitmap(4, 4, qRgba(0, 0, 255, 255));
  DrawBitmapTransformed(&canvas, blue, {0, 0, 4, 4}, {0, 0, 4, 4}, 1, false, {}, TMatrix());
  DrawBitmapClipped(&canvas, blue, {0, 0, 4, 4}, {}, false, 1, {0, 0}, {0, 0, 2, 2});
  DrawImagePlaceholder(canvas, {0, 0, 100, 50}, QStringLiteral("alt"));
  DrawMissingImageIcon(canvas, {0, 0, 40, 40});
  DrawBrowserImageFallback(canvas, {0, 0, 100, 20}, QStringLiteral("alt"), 0, 0, QString());
  DrawSoftShadow(canvas, {0, 0, 10, 10}, 2);
  DrawBackgroundBitmapClipped(canvas, blue, {0, 0, 8, 8}, {0, 0, 4, 4}, THtmlBackgroundRepeatKind());
  // The bound is a total over the seven painters above, and one painter may record more than one
  // operation.
  EXPECT_GE(canvas.DrawOps().size(), 7);

  // With the value-initialised size kind the image keeps its own width of 20 and is not stretched
  // to the 100 wide area.
  const TRectF fitted =
      FitBitmapRect(20, 10, {0, 0, 100, 100}, THtmlBackgroundSizeKind(), false, false, 0, 0, 0, 0,
                    THtmlBackgroundPositionKind(), THtmlBackgroundPositionKind(), false, false, false, false, 0, 0, 0, 0);
  EXPECT_EQ(fitted.Width(), 20);
  const TRectF object = FitObjectImageRect({0, 0, 100, 100}, THtmlObjectFitKind(), 20, 10, 0, 0,
                                           THtmlBackgroundPositionKind(), THtmlBackgroundPositionKind(), false, false,
                                           false, false, 0, 0, 0, 0);
  EXPECT_GT(object.Width(), 0);

  THtmlFakeSceneViewer viewer;
  viewer.FScroll = {0, 100};
  // The visible top is the scroll offset 100 minus the margin 10.
  EXPECT_EQ(GetViewerPaintVisibleRect(&viewer, 10).Top, 90);
  // The target starts at 100, where the viewer is scrolled to. The single entry in Drawn shows
  // that one text item was painted.
  DrawNestedHtml(&viewer, canvas, {0, 100, 200, 200}, QStringLiteral("<p>drawn</p>"));
  EXPECT_EQ(viewer.Drawn, QStringList{QStringLiteral("text")});

  // An address without a scheme counts as remote, and its key gets https in front. Both spellings
  // of one image then share a key.
  EXPECT_TRUE(IsRemoteUrl(QStringLiteral("//cdn.example.invalid/x.png")));
  EXPECT_EQ(NormalizeImageUrlKey(QStringLiteral("//cdn.example.invalid/x.png")),
            QStringLiteral("https://cdn.example.invalid/x.png"));
  QImage large = ServiceBitmap(4096, 16, qRgba(1, 2, 3, 255));
  // Shrinks the bitmap in place: 4096 becomes 2048.
  DownscaleLargeBitmap(large);
  EXPECT_EQ(large.width(), 2048);
  {
    THtmlImageLock lock;
    // The stored pixels are the reduced ones, while the size passed along is the original 4096 by
    // 16.
    StoreDecodedBitmap(lock, QStringLiteral("k"), large, QSizeF(4096, 16));
    TouchDecodedBitmap(lock, QStringLiteral("k"));
    // Trimming keeps the single entry that was just stored and touched.
    TrimDecodedBitmapCache(lock);
    EXPECT_EQ(DecodedBitmapCount(lock), 1);
    EXPECT_FALSE(IsImageLoadBackoffActive(lock, QStringLiteral("k")));
  }
  QSizeF natural;
  // The natural size still reads 4096 by 16 although the bitmap is only 2048 wide, so shrinking
  // does not change the size that layout sees.
  EXPECT_TRUE(TryGetBitmapNaturalSize(large, natural));
  EXPECT_EQ(natural, QSizeF(4096, 16));
}

TEST_F(SceneServices, AdaptersAndBuildHelpers)
{
  THtmlFakeSceneViewer viewer;
  // This group only asks that each getter or factory returns an object.
  EXPECT_TRUE(GetSharedTextMeasureCache());
  EXPECT_TRUE(GetSharedTextLayoutMetrics());
  EXPECT_TRUE(GetSharedTableCellFlowContext());
  EXPECT_TRUE(GetSharedTableCellChromeContext());
  EXPECT_TRUE(GetSharedTableIntrinsicContext());
  EXPECT_TRUE(CreateTextPaintItemDrawContext(&viewer));
  EXPECT_TRUE(CreateTableRowPaintContext(&viewer));
  EXPECT_TRUE(CreateViewerTableCellHeightMeasure(&viewer));
  EXPECT_TRUE(CreateMeasuredTableCellHeightMeasure());
  const THtmlTableCellRenderContextRef cells = CreateTableCellRenderContext(&viewer);
  // The context is dereferenced below, so a null result has to end the test here.
  ASSERT_TRUE(cells);
  using namespace kivSceneBlocksTest;
  float total = 0;
  const THtmlTextLayoutTokens tokens = cells->BuildCellParagraphTokens(TextCell(QStringLiteral("cell words")),
                                                                       {0, 0, 200, 100}, total);
  EXPECT_FALSE(tokens.isEmpty());
  EXPECT_GT(total, 0);

  THtmlPaintItem text;
  LayoutBlockTextItems(Paragraph(QStringLiteral("laid out")), THtmlTextFlowExclusions(), text, 200, 5, 0);
  EXPECT_FALSE(text.TextTokens.isEmpty());
  const THtmlLayoutBlock image = ImageBlock(QStringLiteral("https://a.example.invalid/i.png"), 120, 60);
  THtmlBlockItemArgs args;
  args.Viewer = &viewer;
  args.BlockIndex = 0;
  const THtmlLayoutKernel kernel = KernelWith(0, {0, 0, 120, 60}, {0, 0, 120, 60});
  // The arguments hold only a pointer, so the kernel is a named local that outlives the build
  // call. Its fragment sits at index 0, the same as BlockIndex.
  args.Kernel = &kernel;
  args.AvailableWidth = 300;
  float bottom = 0;
  THtmlPaintItem imageItem;
  EXPECT_TRUE(BuildKernelBlockItems(image, args, bottom, imageItem));
  EXPECT_EQ(imageItem.Kind, THtmlPaintItemKind::mpiImage);
  const THtmlLayoutBlocks table = Table(QStringLiteral("t"), 2, 2);
  // Built from the same block list and width that BuildTableBlockItems gets below, which takes its
  // column data from this map.
  const THtmlTableGroupMetricsMap metrics = BuildAutoTableMetrics(table, true, 300);
  int last = -1;
  THtmlPaintItem tableItem;
  EXPECT_TRUE(BuildTableBlockItems(table, 0, metrics, last, bottom, tableItem, THtmlLayoutKernel(), &viewer, 300, 300,
                                   0, 0));
  // The table covers the blocks 0 and 1, so the last consumed index moves from -1 to 1 and a
  // caller can go on after the table.
  EXPECT_EQ(last, 1);
  THtmlParagraphFragments fragments;
  AppendParagraphFragment(fragments, QStringLiteral("frag"), Paragraph(QStringLiteral("frag")), 0,
                          kivSceneBlocksTest::TextRun(QStringLiteral("frag")));
  EXPECT_EQ(fragments.size(), 1);
  THtmlParagraph paragraph;
  paragraph.Fragments = fragments;
  THtmlTextLayoutTokens laid;
  float height = 0;
  bool truncated = false;
  THtmlTextLayoutBreakToken breakToken;
  // The raw metrics pointer stays valid for the call, because whatever the getter returns lives
  // until the full expression ends.
  LayoutHtmlParagraphsCore(GetSharedTextLayoutMetrics().get(), {paragraph}, {0, 0, 200, 100}, 16, QString(),
                           0xFF000000u, THtmlTextAlign(), 0, THtmlTextFlowExclusions(), height, 0, laid, truncated,
                           breakToken, 0, false, THtmlTextLayoutStart());
  EXPECT_FALSE(laid.isEmpty());
  THtmlLayoutCell structured = TextCell(QString());
  structured.NestedHtml = QStringLiteral("<table><tr><td>x</td></tr></table>");
  // With no text and no runs left, the nested HTML is the cell's only content and comes back
  // unchanged. A plain text cell gives an empty string.
  structured.Runs.clear();
  EXPECT_EQ(GetCellStructuredHtml(TextCell(QStringLiteral("plain"))), QString());
  EXPECT_EQ(GetCellStructuredHtml(structured), structured.NestedHtml);
}

TEST_F(SceneServices, WarmUpClipboardLinksAndDump)
{
  // BuildWarmScene stores the scene under the document's scene key.
  using namespace kivSceneBlocksTest;
  const QString html = QStringLiteral("<p>warm words</p>");
  ASSERT_TRUE(BuildWarmScene(html, {Paragraph(QStringLiteral("warm words"))}, {}, true, 500));
  ASSERT_TRUE(DocumentSceneCache());
  // A count of 1 also needs the cache to be empty when the test starts.
  EXPECT_EQ(DocumentSceneCache()->Count(), 1);

  // The clipboard: text and HTML, then an image.
  const QString source = QStringLiteral("<head><style>p{}</style></head><body><p>Gr\u00fc\u00dfe</p></body>");
  // The head with its style and the body tags themselves are dropped; only the inner markup
  // remains.
  EXPECT_EQ(ExtractBodyInnerHtml(source), QStringLiteral("<p>Gr\u00fc\u00dfe</p>"));
  ASSERT_TRUE(WriteHtmlClipboard(QStringLiteral("<p>Gr\u00fc\u00dfe</p>"), QStringLiteral("Gr\u00fc\u00dfe"), source));
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->text(), QStringLiteral("Gr\u00fc\u00dfe"));
  const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a");
  ASSERT_TRUE(WriteHtmlImageClipboard(QStringLiteral("<img alt=\"x\">"), source, png));
  // The bytes must come back exactly as given, so the writer may not decode and encode the image
  // again.
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png")), png);
  EXPECT_TRUE(HtmlFragmentMatchesText(QStringLiteral("<p>Gr\u00fc\u00dfe</p>"), QStringLiteral("Gr\u00fc\u00dfe")));
  const auto doc = ParseHtmlDocument(QStringLiteral("<p>one two</p>"));
  THtmlClipboardSourceCharacter range;
  // The four characters of "one " come first, so the match starts at offset 4. The document stays
  // in a local because the search gets a bare pointer to it.
  EXPECT_TRUE(FindDomTextSourceRange(doc.get(), QStringLiteral("two"), range));
  EXPECT_EQ(range.StartOffset, 4);

  // ResolveLinkActivation reads the anchor's download attribute.
  THtmlViewerLinkActivation link;
  // The requested address has spaces around it and still finds the anchor; the returned Href has
  // none.
  EXPECT_TRUE(ResolveLinkActivation(QStringLiteral("<a href=\"r.pdf\" download=\"Rechnung.pdf\">R</a>"),
                                    QStringLiteral(" r.pdf "), link, 0));
  EXPECT_EQ(link.Href, QStringLiteral("r.pdf"));
  EXPECT_TRUE(link.HasDownloadAttribute);
  EXPECT_EQ(link.SuggestedFileName, QStringLiteral("Rechnung.pdf"));

  // The scene dump pieces.
  EXPECT_EQ(PaintLayersToJson({THtmlPaintLayer()}).size(), 1u);
  // One entry in the list gives one JSON element, as with the layers above.
  EXPECT_EQ(DirtyFragmentsToJson({THtmlDocumentDirtyFlags{THtmlDocumentDirtyFlag::hddfPaint}}).size(), 1u);
}
