// Upkeep of the paint plan after partial updates: dirty marks spread from a fragment to everything
// containing it, the incremental paint test, the re-rendering of dirty root layers, rewriting and
// moving the fragments of changed items, and the bottom-up geometry refresh with its switch to a
// full pass. Small hand-made scenes show each rule; the geometry refresh is checked against a plan
// built from scratch for the moved scene.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <nlohmann/json.hpp>

#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.ScenePaintOrder.h"
#include "viewer_incremental_harness.h"
#include "viewer_lifecycle_test_util.h"
#include "html/viewer/uHtmlViewer.PlanRecords.h"

namespace kivHtml {

struct THtmlViewerPlanUpkeepTestAccess {
  static void SetScene(THtmlViewerViewport &V, const THtmlPaintItems &AItems)
  {
    V.FItems = AItems;
    V.FBlocks.clear();
    V.FLayoutKernel = THtmlLayoutKernel();
  }
  static THtmlPaintItems &Items(THtmlViewerViewport &V) { return V.FItems; }
  // The fragments as a reader sees them (signatures written), for the test to change.
  static THtmlLayoutFragments &Fragments(THtmlViewerViewport &V)
  {
    V.LayoutFragments();
    return V.FLayoutFragments;
  }
  static THtmlFragmentTreeNodes &Nodes(THtmlViewerViewport &V) { return V.FFragmentTreeNodes; }
  static THtmlIntegerList &FragmentToNode(THtmlViewerViewport &V) { return V.FFragmentToTreeNodeIndexes; }
  static THtmlPaintLayers &Layers(THtmlViewerViewport &V) { return V.FPaintLayers; }
  static THtmlPaintChunks &Chunks(THtmlViewerViewport &V) { return V.FPaintChunks; }
  static THtmlDocumentDirtyFlagsList &FragmentFlags(THtmlViewerViewport &V)
  {
    V.NoteFragmentDirtyMarksAnywhere();
    return V.FDirtyFragmentFlags;
  }
  static THtmlDocumentDirtyFlagsList &ObjectFlags(THtmlViewerViewport &V) { return V.FDirtyLayoutObjectFlags; }
  static THtmlDocumentDirtyFlagsList &LayerFlags(THtmlViewerViewport &V) { return V.FDirtyPaintLayerFlags; }
  static void SetDocumentFlags(THtmlViewerViewport &V, THtmlDocumentDirtyFlags AFlags) { V.FDocumentDirtyFlags = AFlags; }
  static void SetEditableTextUpdate(THtmlViewerViewport &V, bool AValue) { V.FEditableTextUpdateActive = AValue; }
  static void SetLayoutCarried(THtmlViewerViewport &V, bool AValue) { V.FLayoutCarriedForward = AValue; }
  static void ClearLayerDirty(THtmlViewerViewport &V)
  {
    for (THtmlPaintLayer &l : V.FPaintLayers) {
      l.Dirty = false;
      l.Bitmap = QImage();
    }
  }
};

} // namespace kivHtml

namespace {

using namespace kivHtml;
using namespace kivViewerLifecycleTest;
using TUpkeepAccess = THtmlViewerPlanUpkeepTestAccess;
using FK = THtmlLayoutFragmentKind;
using DF = THtmlDocumentDirtyFlag;

TRectF UpRect(float L, float T, float W, float H) { return TRectF{L, T, L + W, T + H}; }

THtmlTextLayoutToken UpToken(const QString &AText, const TRectF &ARect, int AFragment)
{
  THtmlTextLayoutToken t;
  t.Text = AText;
  t.Rect = ARect;
  t.SourceFragmentIndex = AFragment;
  t.SourceNodeId = 7;
  t.SourceTextOffset = 4 * AFragment;
  t.SourceTextLength = int32_t(AText.size());
  return t;
}

THtmlPaintItem UpParagraph(float ATop, int ATokens, int APaintOrder)
{
  THtmlPaintItem it;
  it.Kind = THtmlPaintItemKind::mpiText;
  it.Rect = UpRect(10, ATop, 300, 20);
  it.PaintOrder = APaintOrder;
  for (int i = 0; i < ATokens; ++i)
    it.TextTokens << UpToken(QStringLiteral("w%1").arg(i), UpRect(10 + 40 * i, ATop, 36, 20), i);
  return it;
}

THtmlPaintItem UpTable(float ATop, int APaintOrder)
{
  THtmlPaintItem it;
  it.Kind = THtmlPaintItemKind::mpiTableGroup;
  it.Rect = UpRect(10, ATop, 300, 80);
  it.PaintOrder = APaintOrder;
  it.TableRowRects << UpRect(10, ATop, 300, 40) << UpRect(10, ATop + 40, 300, 40);
  it.CellRects << UpRect(10, ATop, 150, 40) << UpRect(160, ATop, 150, 40) << UpRect(10, ATop + 40, 300, 40);
  THtmlLayoutCell c;
  c.Opacity = 0.5f;
  c.BorderRadius = 3;
  c.OverflowHidden = true;
  it.CellItems << c << THtmlLayoutCell() << THtmlLayoutCell();
  THtmlPaintTableCellMeta m;
  m.ContentResumeSignature = QStringLiteral("cell-a");
  m.HasTextBreakToken = true;
  m.TextBreakToken.FragmentTextOffset = 9;
  THtmlPaintTableCellMeta m2;
  m2.ContentResumeSignature = QStringLiteral("cell-b");
  it.TableCells << m << m2 << m2;
  return it;
}

// Item 1 has opacity: its chunk is a stacking context with a group layer above its chunk layer.
THtmlPaintItems UpThreeItems()
{
  THtmlPaintItem faded = UpParagraph(40, 2, 1);
  faded.Opacity = 0.5f;
  return {UpParagraph(0, 3, 0), faded, UpTable(80, 2)};
}

class TPlanUpkeep : public TViewerFixture {
protected:
  std::unique_ptr<THtmlViewerViewport> Build(const THtmlPaintItems &AItems)
  {
    auto v = MakeViewport();
    TUpkeepAccess::SetScene(*v, AItems);
    v->BuildPaintLayers();
    return v;
  }

  static QList<int> DirtyIndexes(const THtmlDocumentDirtyFlagsList &AFlags, DF AFlag)
  {
    QList<int> r;
    for (int i = 0; i < AFlags.size(); ++i)
      if (AFlags[i].Contains(AFlag))
        r << i;
    return r;
  }
};

bool UpNearRect(const TRectF &A, const TRectF &B, float ATolerance = 0.01f)
{
  return std::abs(A.Left - B.Left) <= ATolerance && std::abs(A.Top - B.Top) <= ATolerance &&
         std::abs(A.Right - B.Right) <= ATolerance && std::abs(A.Bottom - B.Bottom) <= ATolerance;
}

// ---------------------------------------------------------------------------------------------
// Dirty marks

TEST_F(TPlanUpkeep, MarkingARootMarksItsSubtreeAndAFragmentWithoutNodeAlone)
{
  auto v = Build(UpThreeItems());
  const int tableRoot = v->ItemRootFragmentIndexes()[2];
  v->MarkFragmentSubtreeDirty(tableRoot, {DF::hddfPaint});
  // The table's root, its two rows and three cells: nothing of the other items.
  QList<int> expected{tableRoot};
  for (int f = 0; f < v->LayoutFragments().size(); ++f)
    if (v->LayoutFragments()[f].ParentIndex == tableRoot)
      expected << f;
  EXPECT_EQ(expected.size(), 6);
  QList<int> got = DirtyIndexes(v->DirtyFragmentFlags(), DF::hddfPaint);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);

  // The first paragraph's root without a tree node: only the root itself.
  const int paraRoot = v->ItemRootFragmentIndexes()[0];
  v->ClearFragmentDirtyFlags();
  TUpkeepAccess::FragmentToNode(*v)[paraRoot] = -1;
  v->MarkFragmentSubtreeDirty(paraRoot, {DF::hddfLayout});
  EXPECT_EQ(DirtyIndexes(v->DirtyFragmentFlags(), DF::hddfLayout), QList<int>{paraRoot});

  // Invalid fragments are skipped.
  v->MarkFragmentSubtreeDirty(-1, {DF::hddfLayout});
  v->MarkFragmentSubtreeDirty(int(v->LayoutFragments().size()), {DF::hddfLayout});
  EXPECT_EQ(DirtyIndexes(v->DirtyFragmentFlags(), DF::hddfLayout), QList<int>{paraRoot});
}

TEST_F(TPlanUpkeep, AnEmptyFlagSetChangesNothingAndResizesNothing)
{
  auto v = Build(UpThreeItems());
  TUpkeepAccess::ObjectFlags(*v).clear();
  TUpkeepAccess::LayerFlags(*v).clear();
  TUpkeepAccess::ClearLayerDirty(*v);
  v->MarkTreeNodeDirty(0, {});
  v->MarkLayoutObjectDirty(0, {});
  v->MarkPaintLayerDirty(0, {});
  v->MarkPaintChunkDirty(0, {});
  EXPECT_TRUE(v->DirtyLayoutObjectFlags().isEmpty());
  EXPECT_TRUE(v->DirtyPaintLayerFlags().isEmpty());
  for (const THtmlPaintLayer &l : v->PaintLayers())
    EXPECT_FALSE(l.Dirty);
  EXPECT_FALSE(v->AnyFragmentDirty({}));
  // A real mark resizes the arrays to their collections first.
  v->MarkLayoutObjectDirty(1, {DF::hddfPaint});
  EXPECT_EQ(v->DirtyLayoutObjectFlags().size(), v->LayoutObjects().size());
  EXPECT_EQ(DirtyIndexes(v->DirtyLayoutObjectFlags(), DF::hddfPaint), QList<int>{1});
}

TEST_F(TPlanUpkeep, AFragmentsFlagsSpreadToItsNodeObjectChunkContextsAndLayers)
{
  auto v = Build(UpThreeItems());
  TUpkeepAccess::ClearLayerDirty(*v);
  // The faded paragraph's second token.
  const int root = v->ItemRootFragmentIndexes()[1];
  int token = -1;
  for (int f = 0; f < v->LayoutFragments().size(); ++f)
    if (v->LayoutFragments()[f].ParentIndex == root && v->LayoutFragments()[f].Text == QStringLiteral("w1"))
      token = f;
  ASSERT_GE(token, 0);
  v->MarkFragmentSubtreeDirty(token, {DF::hddfPaint, DF::hddfComposite});
  v->PropagateFragmentDirtyFlags();

  EXPECT_EQ(DirtyIndexes(v->DirtyFragmentTreeNodeFlags(), DF::hddfPaint), (QList<int>{root, token}));
  const int object = v->FragmentToLayoutObjectIndexes()[root];
  EXPECT_EQ(DirtyIndexes(v->DirtyLayoutObjectFlags(), DF::hddfPaint), QList<int>{object});
  const int chunk = v->ChunkOfLayoutObject(object);
  ASSERT_GE(chunk, 0);
  EXPECT_EQ(DirtyIndexes(v->DirtyPaintChunkFlags(), DF::hddfComposite), QList<int>{chunk});
  // The chunk's own context and the root context above it.
  const int context = v->PaintChunks()[chunk].ContextIndex;
  ASSERT_GT(context, 0);
  EXPECT_EQ(DirtyIndexes(v->DirtyContextFlags(), DF::hddfPaint), (QList<int>{0, context}));
  // The chunk's layer and its group layer, nothing else.
  QList<int> dirtyLayers;
  for (int l = 0; l < v->PaintLayers().size(); ++l)
    if (v->PaintLayers()[l].Dirty)
      dirtyLayers << l;
  ASSERT_EQ(dirtyLayers.size(), 2);
  EXPECT_TRUE(v->PaintLayers()[dirtyLayers[0]].IsGroupLayer);
  EXPECT_EQ(v->PaintLayers()[dirtyLayers[1]].ChunkIndex, chunk);
  EXPECT_EQ(DirtyIndexes(v->DirtyPaintLayerFlags(), DF::hddfPaint), dirtyLayers);

  // A layout mark alone does not make a layer dirty for painting, but is recorded.
  TUpkeepAccess::ClearLayerDirty(*v);
  v->ClearStructureDirtyFlags();
  v->MarkPaintLayerDirty(dirtyLayers[1], {DF::hddfLayout});
  EXPECT_FALSE(v->PaintLayers()[dirtyLayers[1]].Dirty);
  EXPECT_EQ(DirtyIndexes(v->DirtyPaintLayerFlags(), DF::hddfLayout), dirtyLayers);
}

// The scan for the next mark reads 32, then 8 bytes at a time: a mark at every position around
// those steps, from a start inside a step, and a mark of another flag, which is passed over.
TEST(TPlanUpkeepScan, TheNextMarkIsFoundAcrossTheWideAndNarrowSteps)
{
  const uint8_t paint = THtmlDocumentDirtyFlags::Bit(DF::hddfPaint);
  const uint8_t layout = THtmlDocumentDirtyFlags::Bit(DF::hddfLayout);
  for (const int count : {0, 1, 7, 8, 31, 32, 33, 64, 100}) {
    for (int mark = -1; mark < count; ++mark) {
      for (const int from : {0, 1, 8, 31, 32, 40}) {
        THtmlDocumentDirtyFlagsList flags(count);
        // Another flag everywhere before the mark, which the mask must ignore.
        for (int i = 0; i < count; ++i)
          flags[i].Bits = layout;
        if (mark >= 0)
          flags[mark].Bits = uint8_t(layout | paint);
        const int expected = mark >= from ? mark : count;
        EXPECT_EQ(ViewerPlan::NextMarkedEntry(flags.constData(), from, count, paint), expected)
            << "count " << count << ", mark " << mark << ", from " << from;
      }
    }
  }
}

// Marks on the first and the last item (roots far apart, others between them): each marks its own
// chunk, no chunk of an item between them.
TEST_F(TPlanUpkeep, MarksOnItemsFarApartReachExactlyTheirChunks)
{
  auto v = Build(UpThreeItems());
  const int last = int(v->Items().size()) - 1;
  ASSERT_GE(last, 2);
  const int first = v->ItemRootFragmentIndexes()[0], final = v->ItemRootFragmentIndexes()[last];
  v->MarkFragmentSubtreeDirty(first, {DF::hddfPaint});
  v->MarkFragmentSubtreeDirty(final, {DF::hddfPaint});
  v->PropagateFragmentDirtyFlags();
  QList<int> chunks{v->ChunkOfLayoutObject(v->FragmentToLayoutObjectIndexes()[first]),
                    v->ChunkOfLayoutObject(v->FragmentToLayoutObjectIndexes()[final])};
  ASSERT_GE(chunks[0], 0);
  ASSERT_GE(chunks[1], 0);
  std::sort(chunks.begin(), chunks.end());
  chunks.erase(std::unique(chunks.begin(), chunks.end()), chunks.end());
  EXPECT_EQ(DirtyIndexes(v->DirtyPaintChunkFlags(), DF::hddfPaint), chunks);
}

TEST_F(TPlanUpkeep, ChunkOfLayoutObjectFindsTheFirstChunkHoldingItsRoot)
{
  auto v = Build(UpThreeItems());
  for (int o = 0; o < v->LayoutObjects().size(); ++o) {
    const int k = v->ChunkOfLayoutObject(o);
    ASSERT_GE(k, 0) << o;
    EXPECT_TRUE(v->PaintChunks()[k].FragmentIndexes.contains(v->LayoutObjects()[o].RootFragmentIndex));
  }
  EXPECT_EQ(v->ChunkOfLayoutObject(-1), -1);
  EXPECT_EQ(v->ChunkOfLayoutObject(int(v->LayoutObjects().size())), -1);
  TUpkeepAccess::Chunks(*v)[v->ChunkOfLayoutObject(0)].FragmentIndexes.clear();
  EXPECT_EQ(v->ChunkOfLayoutObject(0), -1);
}

TEST_F(TPlanUpkeep, IncrementalPaintNeedsAWholePlanNoPendingLayoutAndAPaintMark)
{
  struct TCase {
    const char *Name;
    THtmlDocumentDirtyFlags Document;
    THtmlDocumentDirtyFlags Fragment;
    bool DropLayers;
    bool Expected;
  };
  const TCase cases[] = {
      {"paint mark", {DF::hddfPaint}, {DF::hddfPaint}, false, true},
      {"composite mark", {}, {DF::hddfComposite}, false, true},
      {"pre-paint mark", {}, {DF::hddfPrePaint}, false, true},
      {"layout still owed", {DF::hddfLayout, DF::hddfPaint}, {DF::hddfPaint}, false, false},
      {"style still owed", {DF::hddfStyle}, {DF::hddfPaint}, false, false},
      {"layout mark only", {}, {DF::hddfLayout}, false, false},
      {"no mark", {}, {}, false, false},
      {"no layers", {}, {DF::hddfPaint}, true, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto v = Build(UpThreeItems());
    TUpkeepAccess::SetDocumentFlags(*v, c.Document);
    v->MarkFragmentSubtreeDirty(v->ItemRootFragmentIndexes()[0], c.Fragment);
    if (c.DropLayers)
      TUpkeepAccess::Layers(*v).clear();
    EXPECT_EQ(v->CanUpdatePaintIncrementally(), c.Expected);
  }
}

TEST_F(TPlanUpkeep, OnlyDirtyRootLayersAreRenderedAgain)
{
  auto v = Build(UpThreeItems());
  TUpkeepAccess::ClearLayerDirty(*v);
  v->ClearStructureDirtyFlags();
  int rootChunkLayer = -1, childLayer = -1;
  for (int l = 0; l < v->PaintLayers().size(); ++l) {
    const THtmlPaintLayer &layer = v->PaintLayers()[l];
    if (layer.ParentLayerIndex >= 0)
      childLayer = l;
    else if (!layer.IsGroupLayer && rootChunkLayer < 0)
      rootChunkLayer = l;
  }
  ASSERT_GE(rootChunkLayer, 0);
  ASSERT_GE(childLayer, 0);
  ASSERT_TRUE(v->LayerUsesBitmap(rootChunkLayer));
  TUpkeepAccess::Layers(*v)[rootChunkLayer].Dirty = true;
  // A child layer is painted through its root; marking it alone renders nothing on its own.
  TUpkeepAccess::Layers(*v)[childLayer].Dirty = true;
  v->RerenderDirtyLayers();
  for (int l = 0; l < v->PaintLayers().size(); ++l)
    EXPECT_EQ(!v->PaintLayers()[l].Bitmap.isNull(), l == rootChunkLayer) << l;
}

// ---------------------------------------------------------------------------------------------
// Fragments of changed and moved items

TEST_F(TPlanUpkeep, SyncRewritesTheRootAndOnlyChildListsWhoseCountsStillMatch)
{
  auto v = Build(UpThreeItems());
  const int root = v->ItemRootFragmentIndexes()[0];
  QList<int> tokenFragments;
  for (int f = 0; f < v->LayoutFragments().size(); ++f)
    if (v->LayoutFragments()[f].ParentIndex == root)
      tokenFragments << f;
  ASSERT_EQ(tokenFragments.size(), 3);
  const THtmlLayoutFragments before = v->LayoutFragments();

  // One more token than the plan has fragments for: the root follows, the tokens stay.
  THtmlPaintItem grown = UpParagraph(0, 4, 0);
  grown.Rect = UpRect(10, 0, 300, 44);
  grown.Opacity = 3; // clamped
  TUpkeepAccess::Items(*v)[0] = grown;
  v->SyncItemFragments({0, -3, 99});
  const THtmlLayoutFragment &r = v->LayoutFragments()[root];
  EXPECT_TRUE(UpNearRect(r.Bounds, ComputePaintItemVisualBounds(grown)));
  EXPECT_EQ(r.Extra().Opacity, 1.0f);
  EXPECT_EQ(r.ResumeSignature, MakePaintItemMeasureKey(grown));
  EXPECT_EQ(r.ParentIndex, before[root].ParentIndex);
  for (int f : tokenFragments)
    EXPECT_EQ(v->LayoutFragments()[f], before[f]) << f;

  // The same count: each token fragment takes its token; an editable update leaves signatures
  // empty.
  THtmlPaintItem moved = UpParagraph(5, 3, 0);
  moved.TextTokens[1].Text = QStringLiteral("neu");
  moved.TextTokens[1].EditStyle().LinkHref = QStringLiteral("https://example.org/");
  TUpkeepAccess::Items(*v)[0] = moved;
  TUpkeepAccess::SetEditableTextUpdate(*v, true);
  v->SyncItemFragments({0});
  TUpkeepAccess::SetEditableTextUpdate(*v, false);
  EXPECT_TRUE(v->LayoutFragments()[root].ResumeSignature.isEmpty());
  for (int i = 0; i < 3; ++i) {
    const THtmlLayoutFragment &f = v->LayoutFragments()[tokenFragments[i]];
    EXPECT_TRUE(UpNearRect(f.Bounds, moved.TextTokens[i].Rect)) << i;
    EXPECT_EQ(f.Text, moved.TextTokens[i].Text);
    EXPECT_EQ(f.SourceTextOffset, moved.TextTokens[i].SourceTextOffset);
    EXPECT_TRUE(f.ResumeSignature.isEmpty());
  }
  EXPECT_EQ(v->LayoutFragments()[tokenFragments[1]].Extra().Url, QStringLiteral("https://example.org/"));
  // The address lives in the fragment's out-of-line group: the linked word owns one, the words
  // without a link keep sharing theirs (a write of the same empty address makes none).
  const THtmlLayoutFragment &plain0 = v->LayoutFragments()[tokenFragments[0]];
  const THtmlLayoutFragment &plain2 = v->LayoutFragments()[tokenFragments[2]];
  EXPECT_EQ(&plain0.Extra(), &plain2.Extra());
  EXPECT_NE(&v->LayoutFragments()[tokenFragments[1]].Extra(), &plain0.Extra());
  EXPECT_TRUE(plain0.Extra().Url.isEmpty());

  // The link taken away again: the address is gone.
  moved.TextTokens[1].EditStyle().LinkHref.clear();
  TUpkeepAccess::Items(*v)[0] = moved;
  v->SyncItemFragments({0});
  EXPECT_TRUE(v->LayoutFragments()[tokenFragments[1]].Extra().Url.isEmpty());
}

TEST_F(TPlanUpkeep, SyncResetsCellFragmentsAndTakesTheCellsStyleAndBreakTokens)
{
  auto v = Build(UpThreeItems());
  const int root = v->ItemRootFragmentIndexes()[2];
  QList<int> cells, rows;
  for (int f = 0; f < v->LayoutFragments().size(); ++f) {
    if (v->LayoutFragments()[f].ParentIndex != root)
      continue;
    if (v->LayoutFragments()[f].Kind == FK::mlfTableCell)
      cells << f;
    if (v->LayoutFragments()[f].Kind == FK::mlfTableRow)
      rows << f;
  }
  ASSERT_EQ(cells.size(), 3);
  ASSERT_EQ(rows.size(), 2);
  // Leftovers of an earlier state that a rewrite must not keep.
  for (int c : {1, 2}) {
    TUpkeepAccess::Fragments(*v)[cells[c]].EditExtra().HasTransform = true;
    TUpkeepAccess::Fragments(*v)[cells[c]].EditExtra().FilterBlurPx = 4;
    TUpkeepAccess::Fragments(*v)[cells[c]].EditExtra().HasTextBreakToken = true;
    TUpkeepAccess::Fragments(*v)[cells[c]].EditExtra().TransformOriginX = 10;
  }
  THtmlPaintItem table = UpTable(100, 2);
  table.CellItems[0].HasClipPathInset = true;
  table.CellItems[0].ClipPathInsetLeft = 5;
  // The third cell has no cell record: it keeps the defaults of a fresh fragment.
  table.CellItems.removeLast();
  TUpkeepAccess::Items(*v)[2] = table;
  v->SyncItemFragments({2});

  const THtmlLayoutFragment &a = v->LayoutFragments()[cells[0]];
  EXPECT_TRUE(UpNearRect(a.Bounds, table.CellRects[0]));
  EXPECT_EQ(a.Extra().Opacity, 0.5f);
  EXPECT_EQ(a.Extra().CornerRadius, 3.0f);
  EXPECT_TRUE(a.Extra().OverflowHidden);
  EXPECT_TRUE(a.Extra().HasLocalClipRect);
  EXPECT_TRUE(UpNearRect(a.Extra().LocalClipRect, UpRect(15, 100, 145, 40)));
  EXPECT_TRUE(a.Extra().HasTextBreakToken);
  EXPECT_EQ(a.Extra().TextBreakToken.FragmentTextOffset, 9);
  EXPECT_EQ(a.ResumeSignature, QStringLiteral("cell-a"));
  const THtmlLayoutFragment &b = v->LayoutFragments()[cells[1]];
  EXPECT_FALSE(b.Extra().HasTransform);
  EXPECT_EQ(b.Extra().FilterBlurPx, 0.0f);
  EXPECT_EQ(b.Extra().TransformOriginX, table.CellItems[1].TransformOriginX);
  const THtmlLayoutFragment &c = v->LayoutFragments()[cells[2]];
  EXPECT_FALSE(c.Extra().HasTransform);
  EXPECT_EQ(c.Extra().TransformOriginX, 50.0f);
  EXPECT_TRUE(c.Extra().TransformOriginXIsPercent);
  EXPECT_EQ(c.Extra().FilterBlurPx, 0.0f);
  EXPECT_FALSE(b.Extra().HasTextBreakToken);
  EXPECT_EQ(b.Extra().TextBreakToken, THtmlTextLayoutBreakToken());
  EXPECT_EQ(b.ResumeSignature, QStringLiteral("cell-b"));
  EXPECT_EQ(b.PaintOrder, 2);
  EXPECT_TRUE(UpNearRect(v->LayoutFragments()[rows[1]].Bounds, table.TableRowRects[1]));
}

TEST_F(TPlanUpkeep, ShiftMovesEveryFragmentOfTheListedItemsAndNothingOnUnequalLists)
{
  auto v = Build(UpThreeItems());
  const THtmlLayoutFragments before = v->LayoutFragments();
  v->ShiftItemFragments({1, 2}, {TPointF{0, 10}});
  EXPECT_EQ(v->LayoutFragments(), before);
  v->ShiftItemFragments({1, 2, 77}, {TPointF{0, 10}, TPointF{3, -2}, TPointF{100, 100}});
  for (int f = 0; f < before.size(); ++f) {
    const int item = before[f].ItemIndex;
    const TPointF d = item == 1 ? TPointF{0, 10} : item == 2 ? TPointF{3, -2} : TPointF{0, 0};
    EXPECT_TRUE(UpNearRect(v->LayoutFragments()[f].Bounds, TranslateRect(before[f].Bounds, d))) << f;
  }
}

// The check against a full load (the development switch, the editing tests and the edit fuzz
// target) finds a clip, a cell box or a nested offset left behind on a moved item also while the
// layout is carried forward, when the fragment lists stay out of the dump comparison: each
// fragment is found through its item.
TEST_F(TPlanUpkeep, TheFullLoadCheckFindsClipsCellBoxesAndNestedOffsetsLeftBehind)
{
  const QString html = QStringLiteral(
      "<html><body><p>Oben</p><div style=\"clip-path: inset(10px); background:#ff0000; height:40px\">x</div>"
      "<table><tr><td style=\"clip-path: inset(4px)\">a</td><td>b</td></tr></table>"
      "<blockquote><p>Zitat</p></blockquote></body></html>");
  const auto itemWhere = [](THtmlViewerViewport &V, const std::function<bool(const THtmlPaintItem &)> &AIs) {
    for (int i = 0; i < V.Items().size(); ++i)
      if (AIs(V.Items()[i]))
        return i;
    return -1;
  };
  const auto clipped = [](const THtmlPaintItem &I) { return I.HasLocalClipRect; };
  const auto table = [](const THtmlPaintItem &I) { return !I.CellRects.isEmpty(); };
  const auto nested = [](const THtmlPaintItem &I) { return !I.NestedHtml.isEmpty(); };
  const auto firstCell = [](THtmlViewerViewport &V, int AItem) -> THtmlLayoutFragment * {
    THtmlLayoutFragments &f = TUpkeepAccess::Fragments(V);
    for (THtmlLayoutFragment &x : f)
      if (x.Kind == FK::mlfTableCell && x.ItemIndex == AItem)
        return &x;
    return nullptr;
  };
  struct TCase {
    const char *Name;
    const char *Reported; // in the differences; empty: none
    bool InDump;          // whether the dump comparison alone would see it
    std::function<bool(THtmlViewerViewport &)> Damage;
  };
  const TCase cases[] = {
      {"nothing", "", false, [](THtmlViewerViewport &) { return true; }},
      {"the clip of a box", "rootFragment.localClipRect", false,
       [&](THtmlViewerViewport &V) {
         const int i = itemWhere(V, clipped);
         if (i < 0)
           return false;
         TRectF &c = TUpkeepAccess::Fragments(V)[V.ItemRootFragmentIndexes()[i]].EditExtra().LocalClipRect;
         c = TranslateRect(c, TPointF{0, -30});
         return true;
       }},
      {"a cell box", "cellFragments[0].bounds", false,
       [&](THtmlViewerViewport &V) {
         THtmlLayoutFragment *f = firstCell(V, itemWhere(V, table));
         if (!f)
           return false;
         f->Bounds = TranslateRect(f->Bounds, TPointF{0, 25});
         return true;
       }},
      {"the clip of a cell", "cellFragments[0].localClipRect", false,
       [&](THtmlViewerViewport &V) {
         THtmlLayoutFragment *f = firstCell(V, itemWhere(V, table));
         if (!f || !f->Extra().HasLocalClipRect)
           return false;
         f->EditExtra().LocalClipRect = TranslateRect(f->Extra().LocalClipRect, TPointF{0, 25});
         return true;
       }},
      // The text probes of the dump follow the nested text down as well.
      {"a nested offset", "nested height/offset", true,
       [&](THtmlViewerViewport &V) {
         const int i = itemWhere(V, nested);
         if (i < 0)
           return false;
         TUpkeepAccess::Items(V)[i].NestedContentOffsetY += 6;
         return true;
       }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto v = MakeViewport();
    v->SetEditable(true);
    v->LoadHtml(html);
    TUpkeepAccess::SetLayoutCarried(*v, true);
    ASSERT_TRUE(c.Damage(*v)) << "nothing of that kind in the scene";
    const QStringList d = v->VerifyIncrementalAgainstFullLoad(html, false);
    if (!*c.Reported) {
      EXPECT_TRUE(d.isEmpty()) << d.join(u'\n').toStdString();
      continue;
    }
    EXPECT_TRUE(d.join(u'\n').contains(QLatin1String(c.Reported))) << d.join(u'\n').toStdString();
    // The scene dump, compared as a carried layout is, does not show it.
    auto fresh = MakeViewport();
    fresh->SetEditable(true);
    fresh->LoadHtml(html);
    EXPECT_EQ(THtmlViewerViewport::CompareIncrementalSceneDumps(v->BuildSceneDumpJson(), fresh->BuildSceneDumpJson(),
                                                                0.01, false, 20, true)
                  .isEmpty(),
              !c.InDump);
  }
}

// ---------------------------------------------------------------------------------------------
// Geometry refresh

TEST_F(TPlanUpkeep, RefreshAfterAMoveGivesTheChunkContextAndLayerBoundsOfAFreshPlan)
{
  auto v = Build(UpThreeItems());
  // The faded paragraph grows by a line and the table below moves down by 20.
  THtmlPaintItems items = UpThreeItems();
  items[1].Rect.Bottom += 20;
  items[1].TextTokens << UpToken(QStringLiteral("w2"), UpRect(10, 60, 36, 20), 2);
  OffsetPaintItem(items[2], 0, 20);
  TUpkeepAccess::Items(*v) = items;
  v->SyncItemFragments({1});
  v->ShiftItemFragments({2}, {TPointF{0, 20}});
  v->RefreshPlanGeometry({1, 2});

  auto fresh = Build(items);
  ASSERT_EQ(v->PaintChunks().size(), fresh->PaintChunks().size());
  for (int k = 0; k < fresh->PaintChunks().size(); ++k)
    EXPECT_TRUE(UpNearRect(v->PaintChunks()[k].Bounds, fresh->PaintChunks()[k].Bounds)) << "chunk " << k;
  ASSERT_EQ(v->StackingContexts().size(), fresh->StackingContexts().size());
  for (int c = 0; c < fresh->StackingContexts().size(); ++c)
    EXPECT_TRUE(UpNearRect(v->StackingContexts()[c].Bounds, fresh->StackingContexts()[c].Bounds)) << "context " << c;
  ASSERT_EQ(v->PaintLayers().size(), fresh->PaintLayers().size());
  for (int l = 0; l < fresh->PaintLayers().size(); ++l) {
    const THtmlPaintLayer &a = v->PaintLayers()[l], &b = fresh->PaintLayers()[l];
    EXPECT_TRUE(UpNearRect(a.Bounds, b.Bounds)) << "layer " << l;
    EXPECT_NEAR(a.CompositeOpacity, b.CompositeOpacity, 0.001f) << "layer " << l;
    EXPECT_EQ(a.HasClipRect, b.HasClipRect) << "layer " << l;
  }
  // The moved table's object covers its moved fragments.
  const int object = v->FragmentToLayoutObjectIndexes()[v->ItemRootFragmentIndexes()[2]];
  EXPECT_NEAR(v->LayoutObjects()[object].Bounds.Top, 100, 0.01f);
}

TEST_F(TPlanUpkeep, ALayerWhoseItemsHaveNoVisualExtentTakesTheirRootFragments)
{
  THtmlPaintItem empty;
  empty.Kind = THtmlPaintItemKind::mpiText;
  empty.Rect = UpRect(10, 0, 0, 0);
  // Positioned with a z-index: a chunk of its own.
  empty.PositionKind = THtmlPositionKind::mpRelative;
  empty.ZIndex = 2;
  auto v = Build({empty, UpParagraph(30, 1, 1)});
  const int root = v->ItemRootFragmentIndexes()[0];
  TUpkeepAccess::Fragments(*v)[root].Bounds = UpRect(10, 0, 200, 12);
  v->RefreshPlanGeometry({0});
  const int chunk = v->ChunkOfLayoutObject(v->FragmentToLayoutObjectIndexes()[root]);
  ASSERT_GE(chunk, 0);
  EXPECT_TRUE(UpNearRect(v->PaintChunks()[chunk].Bounds, UpRect(10, 0, 200, 12)));
  bool found = false;
  for (const THtmlPaintLayer &l : v->PaintLayers())
    if (l.ChunkIndex == chunk) {
      found = true;
      EXPECT_TRUE(UpNearRect(l.Bounds, UpRect(10, 0, 200, 12)));
    }
  EXPECT_TRUE(found);
}

TEST_F(TPlanUpkeep, AChangeOfMoreThan127ItemsAndHalfTheSceneTakesTheFullPass)
{
  // The full pass recomputes every tree node; the incremental pass only those above the listed
  // items. A node of an unlisted item with stale bounds shows which one ran.
  struct TCase {
    int Items;
    int Listed;
    bool Full;
  };
  const TCase cases[] = {{200, 128, true}, {300, 128, false}, {200, 127, false}, {256, 128, true}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.Listed << " of " << c.Items);
    THtmlPaintItems items;
    for (int i = 0; i < c.Items; ++i)
      items << UpParagraph(24.0f * i, 1, i);
    auto v = Build(items);
    const int last = c.Items - 1;
    const int node = v->FragmentToTreeNodeIndexes()[v->ItemRootFragmentIndexes()[last]];
    const TRectF right = v->FragmentTreeNodes()[node].Bounds;
    TUpkeepAccess::Nodes(*v)[node].Bounds = UpRect(0, 0, 1, 1);
    THtmlIntegerList listed;
    for (int i = 0; i < c.Listed; ++i)
      listed << i;
    v->RefreshPlanGeometry(listed);
    EXPECT_EQ(UpNearRect(v->FragmentTreeNodes()[node].Bounds, right), c.Full);
  }
}

TEST_F(TPlanUpkeep, RefreshWithoutAPlanOrWithBrokenIndexesDoesNothingHarmful)
{
  auto empty = MakeViewport();
  empty->RefreshPlanGeometry({0, 1});
  empty->SyncItemFragments({0});
  empty->ShiftItemFragments({0}, {TPointF{1, 1}});
  empty->PropagateFragmentDirtyFlags();
  empty->RerenderDirtyLayers();
  EXPECT_TRUE(empty->LayoutFragments().isEmpty());
  EXPECT_FALSE(empty->CanUpdatePaintIncrementally());

  auto v = Build(UpThreeItems());
  // Parents pointing at themselves and children out of range: every walk still ends.
  TUpkeepAccess::Nodes(*v)[1].ChildNodeIndexes << 1 << 5000 << -4;
  TUpkeepAccess::Layers(*v)[0].ParentLayerIndex = 0;
  TUpkeepAccess::Fragments(*v)[2].ItemIndex = 999;
  v->MarkFragmentSubtreeDirty(1, {DF::hddfPaint});
  v->MarkPaintLayerDirty(0, {DF::hddfPaint});
  v->PropagateFragmentDirtyFlags();
  v->RefreshPlanGeometry({0, 1, 2, 999});
  EXPECT_TRUE(v->DirtyFragmentFlags()[1].Contains(DF::hddfPaint));
}

} // namespace

namespace {

// An Enter's walk over the later items' plan changes each item as soon as its subtree is checked.
// A shape it does not know (here a tree node that names a node before it as its child) found at a
// later item, after the items before it were changed, leaves the plan for a whole build: the
// picture equals the full load's, and the half-changed plan is not taken as patched.
TEST_F(TPlanUpkeep, AnUnknownPlanShapeFoundPartWayThroughAnEnterBuildsThePlanWhole)
{
  const QString html = QStringLiteral(
      "<html><body><p>Guten Tag Frau Berger, anbei die Unterlagen zur Lieferung.</p><p>Die Rechnung folgt "
      "mit getrennter Post.</p><p>Der Lieferschein liegt bei.</p><p>Mit freundlichen Gr\u00FC\u00DFen</p>"
      "</body></html>");
  auto v = MakeViewport();
  kivViewerIncrementalTest::TEditSession s(*v, html);
  const THtmlIntegerList roots = v->ItemRootFragmentIndexes();
  ASSERT_EQ(roots.size(), 4);
  THtmlFragmentTreeNodes &nodes = TUpkeepAccess::Nodes(*v);
  ASSERT_TRUE(roots.at(2) > roots.at(0) && roots.at(2) < nodes.size());
  nodes[roots.at(2)].ChildNodeIndexes.append(roots.at(0));
  ASSERT_EQ(s.Break(s.CaretIn(QStringLiteral("Guten Tag"), 10), true), kivViewerIncrementalTest::TEditPath::Structure)
      << v->LastLoadTrace().toStdString();
  EXPECT_TRUE(v->LastLoadTrace().contains(u"plan=built")) << v->LastLoadTrace().toStdString();
  const QStringList d = s.Differences();
  EXPECT_TRUE(d.isEmpty()) << d.join(u'\n').toStdString();
  for (qsizetype n = 0; n < v->FragmentTreeNodes().size(); ++n)
    for (int32_t child : v->FragmentTreeNodes().at(n).ChildNodeIndexes)
      EXPECT_GT(child, n);
}

} // namespace
