// The paint plan of the viewport: layout fragments, layout objects and the fragment tree, paint
// chunks, stacking contexts, the property trees and the paint layers. Small hand-made scenes pin
// the rules case by case; the invariants are then checked over the scenes of the documents the
// viewer and scene tests load (generated newsletters, effect boxes, the block fixtures).
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "viewer_lifecycle_test_util.h"
#include "../scene/scene_blocks_test_util.h"
#include "../scene/scene_nested_test_util.h"

namespace kivHtml {

// The test's way into the viewport's scene inputs and plan arrays.
struct THtmlViewerPaintPlanTestAccess {
  // Replaces only the scene inputs: blocks and kernel left out become empty, and the plan arrays
  // keep their old contents until BuildPaintLayers runs. The scene entry pointer is left as it
  // was, so use this on a viewport that has loaded nothing, or the entry and the items no longer
  // belong together.
  static void SetScene(THtmlViewerViewport &V, const THtmlPaintItems &AItems, const THtmlLayoutBlocks &ABlocks = {},
                       const THtmlLayoutKernel &AKernel = {})
  {
    V.FItems = AItems;
    V.FBlocks = ABlocks;
    V.FLayoutKernel = AKernel;
  }
  // Hands out the live list, not a copy. Reaching an element through this mutable reference makes
  // the implicitly shared list detach, so an edit here leaves a scene entry that held the same
  // array unchanged. The plan is not rebuilt by the edit.
  static THtmlPaintItems &Items(THtmlViewerViewport &V) { return V.FItems; }
  static THtmlSceneCacheEntryPtr SceneEntry(const THtmlViewerViewport &V) { return V.FSceneEntry; }
  // As a load hands a scene over: the items shared with the entry.
  static void SetSceneEntry(THtmlViewerViewport &V, const THtmlSceneCacheEntryPtr &AEntry)
  {
    // This assignment shares the array with the entry instead of copying its elements. The
    // signature tests depend on that: as long as both hold the same array, the plan may take its
    // signatures from the entry.
    V.FItems = AEntry->Items;
    V.FBlocks.clear();
    V.FLayoutKernel = AEntry->Kernel;
    V.FSceneEntry = AEntry;
  }
  // The fragments as the build left them, before a reader completes them.
  static const THtmlLayoutFragments &BuiltFragments(const THtmlViewerViewport &V) { return V.FLayoutFragments; }
  static THtmlPaintLayers &Layers(THtmlViewerViewport &V) { return V.FPaintLayers; }
  static THtmlDocumentDirtyFlagsList &LayerFlags(THtmlViewerViewport &V) { return V.FDirtyPaintLayerFlags; }
  static THtmlDocumentDirtyFlagsList &ChunkFlags(THtmlViewerViewport &V) { return V.FDirtyPaintChunkFlags; }
  static THtmlDocumentDirtyFlagsList &FragmentFlags(THtmlViewerViewport &V)
  {
    // The caller gets a reference and can write flags through it without passing any viewport
    // method, so the note has to be made before the reference leaves this function.
    V.NoteFragmentDirtyMarksAnywhere();
    return V.FDirtyFragmentFlags;
  }
};

} // namespace kivHtml

namespace {

using namespace kivHtml;
using namespace kivViewerLifecycleTest;
using TAccess = THtmlViewerPaintPlanTestAccess;
using FK = THtmlLayoutFragmentKind;

// Takes a left and top edge plus a size, while TRectF stores four edges: R(10, 40, 300, 20) gives
// left 10, top 40, right 310, bottom 60. The expected values in the tests below are easiest to
// check after this conversion.
TRectF R(float L, float T, float W, float H) { return TRectF{L, T, L + W, T + H}; }

// The source length follows from the text, while the source offset keeps its default. Tokens of
// one item therefore differ by text, rectangle and fragment index, not by offset.
THtmlTextLayoutToken Token(const QString &AText, const TRectF &ARect, int AParagraph = 0, int AFragment = 0)
{
  THtmlTextLayoutToken t;
  t.Text = AText;
  t.Rect = ARect;
  t.SourceParagraphIndex = AParagraph;
  t.SourceFragmentIndex = AFragment;
  t.SourceTextLength = int32_t(AText.size());
  return t;
}

// A paragraph item of ATokens words on one line at ATop.
THtmlPaintItem Paragraph(float ATop, int ATokens = 2, int APaintOrder = 0, int ABlock = -1)
{
  THtmlPaintItem it;
  it.Kind = THtmlPaintItemKind::mpiText;
  // The rectangle is 300 x 20 whatever the number of words, so tests can rely on these bounds even
  // when they ask for no tokens at all.
  it.Rect = R(10, ATop, 300, 20);
  it.PaintOrder = APaintOrder;
  it.SourceBlockIndex = ABlock;
  // Words stand 40 apart and are 36 wide: w0 covers x 10 to 46, w1 covers 50 to 86. The loop index
  // also becomes the token's source fragment index, which lets a test tell which token a fragment
  // came from.
  for (int i = 0; i < ATokens; ++i)
    it.TextTokens << Token(QStringLiteral("w%1").arg(i), R(10 + 40 * i, ATop, 36, 20), 0, i);
  return it;
}

// A table group item with one text token, ARows row rectangles and ACells cell rectangles.
THtmlPaintItem TableGroup(float ATop, int ARows, int ACells)
{
  THtmlPaintItem it;
  it.Kind = THtmlPaintItemKind::mpiTableGroup;
  // Rows are 40 high, so two rows at top 40 reach down to 120. With no rows the item has a height
  // of zero, a case the random scenes use.
  it.Rect = R(10, ATop, 300, 40.0f * ARows);
  it.TextTokens << Token(QStringLiteral("cell"), R(12, ATop + 2, 30, 16));
  for (int r = 0; r < ARows; ++r)
    it.TableRowRects << R(10, ATop + 40 * r, 300, 40);
  // Cells fill three columns of 100 and then wrap: cell 4 lands in column 1 of the second row, at
  // left 110 and 40 below the top. The cell count is independent of the row count, so cells can
  // lie below the item's own rectangle.
  for (int c = 0; c < ACells; ++c)
    it.CellRects << R(10 + 100 * (c % 3), ATop + 40 * (c / 3), 100, 40);
  return it;
}

// A relative position together with a z-index is enough to give the item a stacking context of its
// own, but not a group layer, so it shows up as one plain chunk layer.
THtmlPaintItem Positioned(float ATop, int AZIndex, int APaintOrder)
{
  THtmlPaintItem it = Paragraph(ATop, 1, APaintOrder);
  it.PositionKind = THtmlPositionKind::mpRelative;
  it.ZIndex = AZIndex;
  return it;
}

QList<int> LayerChunkOrder(const THtmlViewerViewport &V)
{
  // The layer list is in paint order, so reading the chunk indexes off it shows the order in which
  // chunks are painted. Group layers are left out because they carry no chunk, and their -1 would
  // only disturb the comparison.
  QList<int> r;
  for (const THtmlPaintLayer &l : V.PaintLayers())
    if (!l.IsGroupLayer)
      r << l.ChunkIndex;
  return r;
}

// Every structural promise of a full build, with messages naming the broken element.
void ExpectPlanInvariants(const THtmlViewerViewport &V, const QString &AName)
{
  // The fatal checks below return from this function only, not from the test that called it. A
  // caller that loops over scenes has to look at HasFailure itself if it wants to stop at the
  // first broken one.
  SCOPED_TRACE(AName.toStdString());
  const auto &items = V.Items();
  const auto &frags = V.LayoutFragments();
  const auto &objs = V.LayoutObjects();
  const auto &nodes = V.FragmentTreeNodes();
  const auto &chunks = V.PaintChunks();
  const auto &ctxs = V.StackingContexts();
  const auto &layers = V.PaintLayers();
  // Both parameters are qsizetype so that int indexes and container sizes meet without a signed or
  // narrowing mismatch. A negative index, the usual mark for "none", counts as out of range.
  const auto inRange = [](qsizetype AIndex, qsizetype ACount) { return AIndex >= 0 && AIndex < ACount; };

  // These sizes are fatal checks because the loops below index the parallel arrays by fragment or
  // item number, and a short array would be read past its end. The dirty arrays are not indexed
  // here, so a wrong length there is reported and the checks go on.
  ASSERT_EQ(V.ItemRootFragmentIndexes().size(), items.size());
  ASSERT_EQ(nodes.size(), frags.size());
  ASSERT_EQ(V.FragmentToLayoutObjectIndexes().size(), frags.size());
  ASSERT_EQ(V.FragmentToTreeNodeIndexes().size(), frags.size());
  EXPECT_EQ(V.DirtyFragmentFlags().size(), frags.size());
  EXPECT_EQ(V.DirtyLayoutObjectFlags().size(), objs.size());
  EXPECT_EQ(V.DirtyFragmentTreeNodeFlags().size(), nodes.size());
  EXPECT_EQ(V.DirtyPaintChunkFlags().size(), chunks.size());
  EXPECT_EQ(V.DirtyContextFlags().size(), ctxs.size());
  EXPECT_EQ(V.DirtyPaintLayerFlags().size(), layers.size());

  // Fragments and tree nodes: parents first, parents and children agree.
  for (int i = 0; i < frags.size(); ++i) {
    // A parent must stand before its child, which rules out cycles and lets a single forward pass
    // see a parent before its children. Fragment 5 may have parent 3 or -1, but not 5 or 7.
    const int p = frags[i].ParentIndex;
    EXPECT_TRUE(p == -1 || (p >= 0 && p < i)) << "fragment " << i << " parent " << p;
    EXPECT_TRUE(frags[i].ItemIndex == -1 || inRange(frags[i].ItemIndex, items.size())) << "fragment " << i;
    EXPECT_EQ(V.FragmentToTreeNodeIndexes()[i], i);
    // Tree nodes and fragments share one numbering: node i describes fragment i. Code that uses
    // the two indexes interchangeably, as the object checks further down do, depends on it.
    EXPECT_EQ(nodes[i].SourceFragmentIndex, i);
    EXPECT_EQ(nodes[i].ParentIndex, p) << "tree node " << i;
    // The value -1 is allowed here, since a kernel fragment whose block has no item belongs to no
    // layout object.
    const int o = V.FragmentToLayoutObjectIndexes()[i];
    EXPECT_TRUE(o == -1 || inRange(o, objs.size())) << "fragment " << i << " object " << o;
    EXPECT_EQ(nodes[i].LayoutObjectIndex, o);
  }
  // Counting how often a node is listed as a child finds both kinds of damage: a child listed
  // twice gives 2, and a child that names a parent which does not list it gives 0. Roots must not
  // be listed at all.
  std::vector<int> nodeChildSeen(size_t(nodes.size()), 0);
  for (int i = 0; i < nodes.size(); ++i)
    for (int c : nodes[i].ChildNodeIndexes) {
      ASSERT_TRUE(inRange(c, nodes.size())) << "node " << i << " child " << c;
      EXPECT_EQ(nodes[c].ParentIndex, i);
      ++nodeChildSeen[size_t(c)];
    }
  for (int i = 0; i < nodes.size(); ++i)
    EXPECT_EQ(nodeChildSeen[size_t(i)], nodes[i].ParentIndex >= 0 ? 1 : 0) << "node " << i;

  // Items, their roots and objects.
  for (int i = 0; i < items.size(); ++i) {
    // The mapping has to hold in both directions. A root index that merely lies in range could
    // still point at another item's fragment, which the comparison of the item index catches.
    const int root = V.ItemRootFragmentIndexes()[i];
    ASSERT_TRUE(inRange(root, frags.size())) << "item " << i << " has no root fragment";
    EXPECT_EQ(frags[root].ItemIndex, i);
  }
  std::vector<int> objChildSeen(size_t(objs.size()), 0);
  for (int o = 0; o < objs.size(); ++o) {
    const THtmlLayoutObject &obj = objs[o];
    ASSERT_TRUE(inRange(obj.RootFragmentIndex, frags.size()));
    // Goes from the object to its item and from there back to the root fragment, so two objects
    // claiming the same item, or an object tied to the wrong item, do not pass unless their roots
    // agree as well.
    EXPECT_EQ(V.ItemRootFragmentIndexes()[obj.ItemIndex], obj.RootFragmentIndex);
    EXPECT_EQ(obj.FragmentTreeNodeIndex, obj.RootFragmentIndex);
    EXPECT_TRUE(nodes[obj.RootFragmentIndex].IsLayoutObjectRoot);
    // Objects follow a weaker rule than fragments: a parent may have a higher index than its child
    // and only a reference to itself is refused.
    EXPECT_TRUE(obj.ParentIndex == -1 || (inRange(obj.ParentIndex, objs.size()) && obj.ParentIndex != o));
    for (int c : obj.ChildObjectIndexes) {
      ASSERT_TRUE(inRange(c, objs.size()));
      EXPECT_EQ(objs[c].ParentIndex, o);
      ++objChildSeen[size_t(c)];
    }
  }
  for (int o = 0; o < objs.size(); ++o)
    EXPECT_EQ(objChildSeen[size_t(o)], objs[o].ParentIndex >= 0 ? 1 : 0) << "object " << o;

  // Every item in exactly one chunk and one chunk layer; every chunk in one context.
  if (items.isEmpty())
    return;
  // Reached only for scenes with items. A kernel without items still yields fragments, but nothing
  // to paint, so chunks, contexts and layers are demanded only from here on.
  ASSERT_FALSE(chunks.isEmpty());
  ASSERT_FALSE(ctxs.isEmpty());
  // Context 0 stands for the document itself. It has no chunk that makes it and no parent, which
  // is why the loop below treats it apart from the others.
  EXPECT_TRUE(ctxs[0].IsRoot);
  EXPECT_EQ(ctxs[0].ParentIndex, -1);
  std::vector<int> itemInChunk(size_t(items.size()), 0), itemInLayer(size_t(items.size()), 0);
  std::vector<int> chunkInContext(size_t(chunks.size()), 0), chunkLayers(size_t(chunks.size()), 0);
  for (int k = 0; k < chunks.size(); ++k) {
    // The two lists run in parallel: entry j of FragmentIndexes is the root fragment of entry j of
    // ItemIndexes. The length check has to be fatal because the loop reads both with the same j.
    ASSERT_EQ(chunks[k].ItemIndexes.size(), chunks[k].FragmentIndexes.size());
    for (int j = 0; j < chunks[k].ItemIndexes.size(); ++j) {
      const int it = chunks[k].ItemIndexes[j];
      ASSERT_TRUE(inRange(it, items.size()));
      ++itemInChunk[size_t(it)];
      EXPECT_EQ(chunks[k].FragmentIndexes[j], V.ItemRootFragmentIndexes()[it]);
    }
    ASSERT_TRUE(inRange(chunks[k].ContextIndex, ctxs.size())) << "chunk " << k;
  }
  for (int i = 0; i < items.size(); ++i)
    EXPECT_EQ(itemInChunk[size_t(i)], 1) << "item " << i;
  std::vector<int> ctxChildSeen(size_t(ctxs.size()), 0);
  for (int c = 0; c < ctxs.size(); ++c) {
    const THtmlStackingContext &ctx = ctxs[c];
    // A context other than the root is made by one chunk, and that chunk must name the context in
    // return. It is counted here rather than through ChunkIndexes, which lists the ordinary chunks
    // painted inside the context.
    if (c > 0) {
      // As with the layout objects, a parent context may come later in the array. Code that walks
      // contexts must not assume that parents have lower indexes, as it may for fragments and
      // layers.
      EXPECT_TRUE(inRange(ctx.ParentIndex, ctxs.size()) && ctx.ParentIndex != c) << "context " << c;
      ASSERT_TRUE(inRange(ctx.ChunkIndex, chunks.size()));
      EXPECT_EQ(chunks[ctx.ChunkIndex].ContextIndex, c);
      EXPECT_TRUE(chunks[ctx.ChunkIndex].IsStackingContext);
      ++chunkInContext[size_t(ctx.ChunkIndex)];
    }
    for (int k : ctx.ChunkIndexes) {
      ASSERT_TRUE(inRange(k, chunks.size()));
      EXPECT_EQ(chunks[k].ContextIndex, c);
      // A chunk that makes a context must not appear in an ordinary chunk list. Otherwise it would
      // be counted twice, once as the maker and once as content, and its items would be painted
      // twice.
      EXPECT_FALSE(chunks[k].IsStackingContext);
      ++chunkInContext[size_t(k)];
    }
    for (int child : ctx.ChildContextIndexes) {
      ASSERT_TRUE(inRange(child, ctxs.size()));
      EXPECT_EQ(ctxs[child].ParentIndex, c);
      ++ctxChildSeen[size_t(child)];
    }
    // Property node indexes have no "none" value: a context without a clip, effect or transform of
    // its own refers to an inherited node or to the root node 0. Readers can therefore index the
    // trees without a test for -1.
    EXPECT_TRUE(inRange(ctx.ClipNodeIndex, V.ClipNodes().size()));
    EXPECT_TRUE(inRange(ctx.EffectNodeIndex, V.EffectNodes().size()));
    EXPECT_TRUE(inRange(ctx.TransformNodeIndex, V.TransformNodes().size()));
  }
  for (int k = 0; k < chunks.size(); ++k)
    EXPECT_EQ(chunkInContext[size_t(k)], 1) << "chunk " << k;
  for (int c = 1; c < ctxs.size(); ++c)
    EXPECT_EQ(ctxChildSeen[size_t(c)], 1) << "context " << c;

  std::vector<int> layerChildSeen(size_t(layers.size()), 0);
  for (int l = 0; l < layers.size(); ++l) {
    const THtmlPaintLayer &layer = layers[l];
    // Layers go back to the strict order: a group stands before the layers inside it. An index
    // equal to or above the layer's own would mean a loop or a child painted outside its group.
    EXPECT_TRUE(layer.ParentLayerIndex == -1 || (layer.ParentLayerIndex >= 0 && layer.ParentLayerIndex < l))
        << "layer " << l;
    if (layer.ParentLayerIndex >= 0) {
      EXPECT_TRUE(layers[layer.ParentLayerIndex].IsGroupLayer);
    }
    for (int c : layer.ChildLayerIndexes) {
      ASSERT_TRUE(inRange(c, layers.size()));
      EXPECT_EQ(layers[c].ParentLayerIndex, l);
      ++layerChildSeen[size_t(c)];
    }
    // Group layers only collect other layers. They have no chunk and no items, and they belong to
    // a context above 0, because the root context gets no group. Code that takes the first item of
    // a layer must skip them.
    if (layer.IsGroupLayer) {
      EXPECT_TRUE(inRange(layer.OwnedContextIndex, ctxs.size()) && layer.OwnedContextIndex > 0);
      EXPECT_EQ(layer.ChunkIndex, -1);
      EXPECT_TRUE(layer.ItemIndexes.isEmpty());
    } else {
      ASSERT_TRUE(inRange(layer.ChunkIndex, chunks.size())) << "layer " << l;
      ++chunkLayers[size_t(layer.ChunkIndex)];
      // The chunk layer repeats the chunk's item list in the same order, not merely the same set,
      // so a changed paint order within the chunk is noticed too.
      EXPECT_EQ(layer.ItemIndexes, chunks[layer.ChunkIndex].ItemIndexes);
      for (int it : layer.ItemIndexes)
        ++itemInLayer[size_t(it)];
    }
    EXPECT_TRUE(inRange(layer.ClipNodeIndex, V.ClipNodes().size()));
    EXPECT_TRUE(inRange(layer.EffectNodeIndex, V.EffectNodes().size()));
    EXPECT_TRUE(inRange(layer.TransformNodeIndex, V.TransformNodes().size()));
    EXPECT_TRUE(layer.CompositeOpacity >= 0 && layer.CompositeOpacity <= 1);
  }
  for (int l = 0; l < layers.size(); ++l)
    EXPECT_EQ(layerChildSeen[size_t(l)], layers[l].ParentLayerIndex >= 0 ? 1 : 0) << "layer " << l;
  for (int k = 0; k < chunks.size(); ++k)
    EXPECT_EQ(chunkLayers[size_t(k)], 1) << "chunk " << k;
  for (int i = 0; i < items.size(); ++i)
    EXPECT_EQ(itemInLayer[size_t(i)], 1) << "item " << i;

  // Property trees: a node's parent comes before it; node 0 is the root.
  const auto checkTree = [&](const auto &ANodes, const char *AName) {
    // A fatal failure inside the lambda leaves only the lambda, so the other two trees are still
    // checked. The first node must exist before its IsRoot flag can be read.
    ASSERT_FALSE(ANodes.isEmpty()) << AName;
    EXPECT_TRUE(ANodes[0].IsRoot) << AName;
    for (int n = 1; n < ANodes.size(); ++n)
      EXPECT_TRUE(ANodes[n].ParentIndex >= 0 && ANodes[n].ParentIndex < n) << AName << " node " << n;
  };
  checkTree(V.ClipNodes(), "clip");
  checkTree(V.EffectNodes(), "effect");
  checkTree(V.TransformNodes(), "transform");
}

// Builds plans straight from hand-made scenes, without loading a document, so that a test controls
// the index, order and style of each item and can state the resulting plan exactly.
class TPaintPlanTest : public TViewerFixture {
protected:
  std::unique_ptr<THtmlViewerViewport> Build(const THtmlPaintItems &AItems, const THtmlLayoutBlocks &ABlocks = {},
                                             const THtmlLayoutKernel &AKernel = {}, bool ALightweight = false)
  {
    auto v = MakeViewport();
    TAccess::SetScene(*v, AItems, ABlocks, AKernel);
    // The plan is built here once. A test that changes the items afterwards has to call
    // BuildPaintLayers again before it expects the plan to follow.
    v->BuildPaintLayers(ALightweight);
    return v;
  }
};

// ---------------------------------------------------------------------------------------------
// Stage one and two

TEST_F(TPaintPlanTest, ItemsWithoutKernelFragmentsGetARootEachAndTheirChildFragments)
{
  // Eleven fragments come from 2 roots, 3 words, 1 table token, 2 rows and 3 cells. The children
  // of both items follow after all roots, so an item's root index equals its item index when there
  // is no kernel.
  auto v = Build({Paragraph(0, 3), TableGroup(40, 2, 3)});
  const auto &f = v->LayoutFragments();
  // Two roots (item order), then the paragraph's 3 tokens, the table's token, 2 rows and 3 cells.
  ASSERT_EQ(f.size(), 11);
  EXPECT_EQ(v->ItemRootFragmentIndexes(), (THtmlIntegerList{0, 1}));
  EXPECT_EQ(f[0].Kind, FK::mlfBlock);
  EXPECT_EQ(f[1].Kind, FK::mlfTableRow);
  const QList<FK> childKinds{FK::mlfTextToken, FK::mlfTextToken, FK::mlfTextToken, FK::mlfTextToken,
                             FK::mlfTableRow,  FK::mlfTableRow,  FK::mlfTableCell, FK::mlfTableCell,
                             FK::mlfTableCell};
  // Indexes 2 to 4 are the paragraph's words and 5 to 10 belong to the table, hence the split at 5
  // for both the parent and the item. Rows and cells hang directly under the table's root, so a
  // cell is not a child of its row.
  for (int i = 2; i < 11; ++i) {
    EXPECT_EQ(f[i].Kind, childKinds[i - 2]) << i;
    EXPECT_EQ(f[i].ParentIndex, i < 5 ? 0 : 1) << i;
    EXPECT_EQ(f[i].ItemIndex, i < 5 ? 0 : 1) << i;
  }
  // Fragment 3 is the second word, because index 2 already holds w0. Its source fragment index
  // comes from the token, not from its position in the fragment array.
  EXPECT_EQ(f[3].Text, QStringLiteral("w1"));
  EXPECT_EQ(f[3].SourceFragmentIndex, 1);
  // Layout objects are counted per item: the table's rows, cells and token add fragments but no
  // objects.
  EXPECT_EQ(v->LayoutObjects().size(), 2);
  EXPECT_EQ(v->LayoutObjects()[1].Kind, THtmlLayoutObjectKind::mloTableRow);
  EXPECT_EQ(v->FragmentTreeNodes()[0].ChildNodeIndexes, (THtmlIntegerList{2, 3, 4}));
  EXPECT_EQ(v->PaintChunks().size(), 2); // a table item always paints alone
  EXPECT_EQ(v->PaintLayers().size(), 2);
  ExpectPlanInvariants(*v, QStringLiteral("no kernel"));
}

// Kernel: 0 viewport, 1 block 0, 2 a table cell of block 1 (no item), 3 block 2 under 1.
THtmlLayoutKernel SmallKernel()
{
  THtmlLayoutKernel k;
  // Appends in call order, so the position of each call is the fragment's index, and the parent
  // numbers in the calls below refer to those positions.
  const auto add = [&](THtmlNgFragmentKind AKind, int AParent, int ABlock, const TRectF &ABounds) {
    THtmlNgFragment f;
    f.Kind = AKind;
    f.ParentIndex = AParent;
    f.BlockIndex = ABlock;
    f.Bounds = ABounds;
    k.Fragments << f;
  };
  add(THtmlNgFragmentKind::mnfViewport, -1, -1, R(0, 0, 600, 400));
  add(THtmlNgFragmentKind::mnfBlock, 0, 0, R(10, 0, 300, 40));
  add(THtmlNgFragmentKind::mnfTableCell, 0, 1, R(10, 50, 100, 40));
  add(THtmlNgFragmentKind::mnfBlock, 1, 2, R(10, 100, 300, 30));
  // Blocks 0, 1 and 2 map to fragments 1, 2 and 3, because fragment 0 is the viewport and has no
  // block. The parent of fragment 3 is fragment 1, so block 2 lies inside block 0 even though its
  // box is placed below it.
  k.BlockToFragmentIndexes = {1, 2, 3};
  return k;
}

TEST_F(TPaintPlanTest, KernelFragmentsTakeTheFirstItemOfTheirBlockAndBlockClipsStay)
{
  THtmlLayoutBlocks blocks(3);
  blocks[0].HasClipPathInset = true;
  // The fragment starts at x 10 and is 300 wide, so 10 percent moves the left clip edge by 30, to
  // the 40 expected further down.
  blocks[0].ClipPathInsetLeft = 10; // 10 % of the 300 px wide fragment
  blocks[0].ClipPathInsetLeftIsPercent = true;
  blocks[0].MetaText = QStringLiteral("block text");
  THtmlPaintItem first = Paragraph(0, 1, 0, 0);
  first.Text = QStringLiteral("item text");
  // A second item names block 0, whose kernel fragment is already taken by the first. This is the
  // case in which an item needs an added fragment instead of sharing the kernel's.
  THtmlPaintItem second = Paragraph(20, 1, 1, 0);
  THtmlPaintItem third = Paragraph(100, 1, 2, 2);
  third.HasLocalClipRect = true;
  third.LocalClipRect = R(20, 100, 50, 10);
  auto v = Build({first, second, third}, blocks, SmallKernel());
  const auto &f = v->LayoutFragments();
  // The first item of block 0 owns kernel fragment 1; the second gets its own fragment under it.
  EXPECT_EQ(v->ItemRootFragmentIndexes()[0], 1);
  EXPECT_EQ(v->ItemRootFragmentIndexes()[2], 3);
  const int second_root = v->ItemRootFragmentIndexes()[1];
  // The kernel's own fragments occupy indexes 0 to 3 and keep them, so whatever the plan adds
  // starts at 4. The new fragment goes under the kernel fragment of its block.
  EXPECT_GE(second_root, 4);
  EXPECT_EQ(f[second_root].ParentIndex, 1);
  // Both other items have object 0 as parent, for different reasons: item 1 sits in an added
  // fragment under fragment 1, and item 2 owns fragment 3, which the kernel places under fragment
  // 1.
  EXPECT_EQ(v->LayoutObjects()[1].ParentIndex, 0);
  EXPECT_EQ(v->LayoutObjects()[2].ParentIndex, 0);
  // A kernel table cell is a block fragment; cell fragments only come from an item's cells.
  EXPECT_EQ(f[2].Kind, FK::mlfBlock);
  // No item names block 1, so its fragment stays in the plan without an owner. It must not
  // disappear, since the later kernel indexes count on it.
  EXPECT_EQ(f[2].ItemIndex, -1);
  EXPECT_FALSE(std::any_of(f.begin(), f.end(), [](const THtmlLayoutFragment &A) { return A.Kind == FK::mlfTableCell; }));
  // The item without a clip keeps the block's clip path; the item with one overrides it.
  EXPECT_TRUE(f[1].Extra().HasLocalClipRect);
  EXPECT_FLOAT_EQ(f[1].Extra().LocalClipRect.Left, 40);
  EXPECT_EQ(f[1].Text, first.Text); // the item's text replaces the block's meta text
  // Item 2 brings a clip of its own, and its rectangle arrives unchanged: x 20 to 70, y 100 to
  // 110, in document coordinates.
  EXPECT_EQ(f[3].Extra().LocalClipRect, third.LocalClipRect);
  EXPECT_EQ(f[1].PaintOrder, 0);
  EXPECT_EQ(f[3].PaintOrder, 2);
  // Item bounds unite with the kernel box.
  EXPECT_FLOAT_EQ(f[1].Bounds.Bottom, 40);
  ExpectPlanInvariants(*v, QStringLiteral("kernel"));
}

TEST_F(TPaintPlanTest, LightweightModeSkipsTextTokensOfPlainItemsOnly)
{
  // The two items show both sides of the rule: a paragraph loses its token fragments in
  // lightweight mode, while a table group keeps its token, rows and cells.
  const THtmlPaintItem para = Paragraph(0, 3);
  const THtmlPaintItem table = TableGroup(40, 1, 2);
  struct TCase {
    bool Lightweight;
    int Fragments;
    bool RootSignatures;
  };
  // The sums read as roots, paragraph words, table token, rows and cells: 2 + 3 + 1 + 1 + 2 = 9
  // for the full plan and 2 + 1 + 1 + 2 = 6 for the lightweight one.
  for (const TCase &c : {TCase{false, 2 + 3 + 1 + 1 + 2, true}, TCase{true, 2 + 1 + 1 + 2, false}}) {
    SCOPED_TRACE(c.Lightweight);
    auto v = Build({para, table}, {}, {}, c.Lightweight);
    const auto &f = v->LayoutFragments();
    ASSERT_EQ(f.size(), c.Fragments);
    EXPECT_EQ(f[0].ResumeSignature, c.RootSignatures ? MakePaintItemMeasureKey(para) : QString());
    EXPECT_EQ(f[1].ResumeSignature, c.RootSignatures ? MakePaintItemMeasureKey(table) : QString());
    // Guards the comparisons above: if the key itself were empty, a signed and an unsigned root
    // would look the same and the test would prove nothing.
    EXPECT_FALSE(MakePaintItemMeasureKey(para).isEmpty());
    const auto tokenOfTable =
        std::find_if(f.begin(), f.end(), [](const THtmlLayoutFragment &A) { return A.Kind == FK::mlfTextToken && A.ItemIndex == 1; });
    ASSERT_NE(tokenOfTable, f.end());
    // The table's token is signed in both modes, although the table's root is left unsigned in
    // lightweight mode. The missing signature on a root therefore says nothing about its tokens.
    EXPECT_EQ(tokenOfTable->ResumeSignature, MakeTextMeasureKey(table.TextTokens[0]));
    EXPECT_EQ(std::count_if(f.begin(), f.end(), [](const THtmlLayoutFragment &A) { return A.Kind == FK::mlfTextToken && A.ItemIndex == 0; }),
              c.Lightweight ? 0 : 3);
    ExpectPlanInvariants(*v, QStringLiteral("lightweight"));
  }
}

TEST_F(TPaintPlanTest, CellFragmentsTakeCellStyleOrDefaults)
{
  // Three cell rectangles meet only two style entries and two meta entries, so the three cells
  // cover a default entry, a styled entry and no entry at all.
  THtmlPaintItem table = TableGroup(0, 1, 3);
  THtmlLayoutCell styled;
  styled.Opacity = 0.5f;
  styled.HasClipPathInset = true;
  styled.ClipPathInsetTop = 25;
  styled.ClipPathInsetTopIsPercent = true;
  styled.HasFilter = true;
  // Grayscale is a share between 0 and 1, so the 3 must arrive in the fragment as 1.
  styled.FilterGrayscale = 3; // out of range: clamped
  table.CellItems << THtmlLayoutCell() << styled; // the third cell has no entry
  THtmlPaintTableCellMeta meta;
  meta.ContentResumeSignature = QStringLiteral("sig-1");
  meta.HasTextBreakToken = true;
  meta.TextBreakToken.ParagraphIndex = 4;
  table.TableCells << THtmlPaintTableCellMeta() << meta;
  auto v = Build({table});
  // Collects the cell fragments in plan order, which follows the order of CellRects. That makes
  // cells[1] the styled cell and cells[2] the one beyond the end of the style list.
  QList<THtmlLayoutFragment> cells;
  for (const THtmlLayoutFragment &f : v->LayoutFragments())
    if (f.Kind == FK::mlfTableCell)
      cells << f;
  ASSERT_EQ(cells.size(), 3);
  // No cell entry: the default fragment values.
  const THtmlLayoutFragment &plain = cells[2];
  EXPECT_EQ(plain.Extra().Opacity, 1.0f);
  // The transform origin defaults to 50 percent on both axes, the middle of the cell. The percent
  // flags matter as much as the number, since without them 50 would be read as a plain length.
  EXPECT_EQ(plain.Extra().TransformOriginX, 50.0f);
  EXPECT_EQ(plain.Extra().TransformOriginY, 50.0f);
  EXPECT_TRUE(plain.Extra().TransformOriginXIsPercent && plain.Extra().TransformOriginYIsPercent);
  EXPECT_FALSE(plain.Extra().HasFilter);
  EXPECT_FALSE(plain.Extra().HasLocalClipRect);
  EXPECT_TRUE(plain.ResumeSignature.isEmpty());
  // The styled cell: its opacity, the clamped filter, the inset over the cell rectangle.
  EXPECT_EQ(cells[1].Extra().Opacity, 0.5f);
  EXPECT_EQ(cells[1].Extra().FilterGrayscale, 1.0f);
  EXPECT_TRUE(cells[1].Extra().HasLocalClipRect);
  // The cell is 40 high, so the 25 percent inset moves the top of the clip down by 10. The
  // percentage refers to the cell's own rectangle, not to the whole table.
  EXPECT_FLOAT_EQ(cells[1].Extra().LocalClipRect.Top, table.CellRects[1].Top + 10);
  EXPECT_EQ(cells[1].ResumeSignature, QStringLiteral("sig-1"));
  EXPECT_TRUE(cells[1].Extra().HasTextBreakToken);
  EXPECT_EQ(cells[1].Extra().TextBreakToken.ParagraphIndex, 4);
  // Cells have no paint order of their own and take over the one of the table item.
  EXPECT_EQ(cells[1].PaintOrder, table.PaintOrder);
}

// ---------------------------------------------------------------------------------------------
// Stages three to five

TEST_F(TPaintPlanTest, PlainDocumentHasOneRootContextAndOneRootLayerPerChunk)
{
  // The float is item 2, placed between in-flow paragraphs, so it has to split what would
  // otherwise be a single chunk with three paragraphs.
  THtmlPaintItem floating = Paragraph(40, 1, 2);
  floating.FloatKind = THtmlFloatKind::mfLeft;
  // Two paragraphs share a chunk; the float ends it and paints after the in-flow chunks.
  auto v = Build({Paragraph(0, 1, 0), Paragraph(20, 1, 1), floating, Paragraph(60, 1, 3)});
  ASSERT_EQ(v->PaintChunks().size(), 3);
  EXPECT_EQ(v->PaintChunks()[0].ItemIndexes, (THtmlIntegerList{0, 1}));
  EXPECT_EQ(v->PaintChunks()[1].Kind, THtmlPaintChunkKind::mpcFloat);
  EXPECT_EQ(v->PaintChunks()[2].ItemIndexes, (THtmlIntegerList{3}));
  ASSERT_EQ(v->StackingContexts().size(), 1);
  // The context lists its chunks in plan order, with the float in the middle. Painting order is
  // decided later and shows only in the layers, so the two lists must not be mistaken for each
  // other.
  EXPECT_EQ(v->StackingContexts()[0].ChunkIndexes, (THtmlIntegerList{0, 1, 2}));
  // Chunk 1 is the float: the in-flow chunks 0 and 2 are painted first and the float on top of
  // them.
  EXPECT_EQ(LayerChunkOrder(*v), (QList<int>{0, 2, 1}));
  for (const THtmlPaintLayer &l : v->PaintLayers()) {
    EXPECT_EQ(l.ParentLayerIndex, -1);
    EXPECT_FALSE(l.IsGroupLayer);
    EXPECT_TRUE(l.Dirty);
    EXPECT_EQ(l.CompositeOpacity, 1.0f);
    EXPECT_FALSE(l.HasClipRect);
  }
  // A single effect node, the root, is enough as no item has an effect. Plain items must not add
  // nodes of their own.
  EXPECT_EQ(v->EffectNodes().size(), 1);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^fragments=\\d+ objects=\\d+ chunks=\\d+ contexts=\\d+ layers=\\d+$"))
                  .match(v->LastPaintLayersTrace())
                  .hasMatch())
      << v->LastPaintLayersTrace().toStdString();
  ExpectPlanInvariants(*v, QStringLiteral("plain"));
}

TEST_F(TPaintPlanTest, GroupLayerOnlyForAVisibleLocalEffectClipIsolationOrRoundedOverflow)
{
  struct TCase {
    const char *Name;
    std::function<void(THtmlPaintItem &)> Style;
    bool Group;
    float GroupOpacity;
  };
  // All five styles open a stacking context, but the z-index and the plain translation need no
  // group: their chunk can be placed and ordered as it is. The others need their content treated
  // as one picture, or as one closed unit, before it reaches the backdrop.
  const QList<TCase> cases{
      {"opacity 0.5", [](THtmlPaintItem &I) { I.Opacity = 0.5f; }, true, 0.5f},
      {"z-index only", [](THtmlPaintItem &I) { I.PositionKind = THtmlPositionKind::mpRelative; I.ZIndex = 3; }, false, 1},
      {"isolation", [](THtmlPaintItem &I) { I.IsolationIsolate = true; }, true, 1},
      {"grayscale", [](THtmlPaintItem &I) { I.HasFilter = true; I.FilterGrayscale = 1; }, true, 1},
      {"translate only", [](THtmlPaintItem &I) { I.HasTransform = true; I.TransformTranslateX = 5; }, false, 1},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    THtmlPaintItem boxed = Paragraph(40, 1, 1);
    c.Style(boxed);
    auto v = Build({Paragraph(0, 1, 0), boxed});
    // Checked for the cases without a group as well, so that a missing group is shown to be a
    // decision about layers and not a missing context.
    ASSERT_EQ(v->StackingContexts().size(), 2);
    EXPECT_EQ(v->StackingContexts()[1].ChunkIndex, 1);
    const auto &layers = v->PaintLayers();
    const auto group = std::find_if(layers.begin(), layers.end(), [](const THtmlPaintLayer &L) { return L.IsGroupLayer; });
    EXPECT_EQ(group != layers.end(), c.Group);
    const auto chunkLayer =
        std::find_if(layers.begin(), layers.end(), [](const THtmlPaintLayer &L) { return L.ChunkIndex == 1; });
    ASSERT_NE(chunkLayer, layers.end());
    // The chunk's layer composites against its group at full opacity.
    EXPECT_EQ(chunkLayer->CompositeOpacity, 1.0f);
    // With opacity 0.5 the group carries the 0.5 and the chunk inside stays at 1. If both carried
    // it, the box would be painted at 0.25.
    if (c.Group) {
      EXPECT_FLOAT_EQ(group->CompositeOpacity, c.GroupOpacity);
      // The distance from the start of the array gives the group's layer index, as layers refer to
      // each other by position.
      EXPECT_EQ(chunkLayer->ParentLayerIndex, int(group - layers.begin()));
      EXPECT_EQ(group->OwnedContextIndex, 1);
    } else {
      EXPECT_EQ(chunkLayer->ParentLayerIndex, -1);
    }
    ExpectPlanInvariants(*v, QString::fromLatin1(c.Name));
  }
}

TEST_F(TPaintPlanTest, RoundedOverflowClipsTheChunkOrTheGroupThatOwnsIt)
{
  // Alone, a rounded overflow box is a chunk of its own, not a context: its chunk layer carries the
  // rounded clip. With a z-index it is a context, and its group carries it.
  for (const bool positioned : {false, true}) {
    SCOPED_TRACE(positioned);
    THtmlPaintItem box = Paragraph(40, 1, 1);
    box.OverflowHidden = true;
    box.CornerRadius = 8;
    // Only the z-index is added in the second pass, so the difference between the passes comes
    // from the stacking context and not from the rounded overflow itself.
    if (positioned) {
      box.PositionKind = THtmlPositionKind::mpRelative;
      box.ZIndex = 1;
    }
    auto v = Build({Paragraph(0, 1, 0), box, Paragraph(80, 1, 2)});
    ExpectPlanInvariants(*v, QStringLiteral("rounded"));
    ASSERT_EQ(v->PaintChunks().size(), 3); // the box ends the first paragraph's chunk
    const auto &layers = v->PaintLayers();
    const auto group = std::find_if(layers.begin(), layers.end(), [](const THtmlPaintLayer &L) { return L.IsGroupLayer; });
    const auto chunkLayer =
        std::find_if(layers.begin(), layers.end(), [](const THtmlPaintLayer &L) { return L.ChunkIndex == 1; });
    ASSERT_NE(chunkLayer, layers.end());
    // The chunk layer has the rounded clip in both passes; with a z-index the group has it in
    // addition. Code that moves the clip to the group must not drop it from the chunk.
    EXPECT_TRUE(chunkLayer->HasRoundedClip);
    EXPECT_EQ(chunkLayer->CornerRadius, 8.0f);
    EXPECT_EQ(group != layers.end(), positioned);
    if (positioned) {
      EXPECT_TRUE(group->HasRoundedClip);
      EXPECT_EQ(group->FragmentIndexes, (THtmlIntegerList{v->ItemRootFragmentIndexes()[1]}));
    }
  }
}

TEST_F(TPaintPlanTest, ContextsPaintByPhaseThenZIndexThenPaintOrder)
{
  // Items: 0 in flow, then contexts with z 2, -1, 2, -5, 1; items 6 and 7 tie completely.
  THtmlPaintItems items{Paragraph(0, 1, 0),    Positioned(20, 2, 1),  Positioned(40, -1, 2), Positioned(60, 2, 3),
                        Positioned(80, -5, 4), Positioned(100, 1, 5), Positioned(120, 7, 9), Positioned(140, 7, 9)};
  // Here each item ends up in a chunk layer of its own and none gets a group, since a z-index
  // alone needs none. That is what makes taking the first item of each layer below valid; a group
  // layer has an empty item list.
  auto v = Build(items);
  QList<int> itemOrder;
  for (const THtmlPaintLayer &l : v->PaintLayers())
    itemOrder << l.ItemIndexes.first();
  // Negative z-index comes first, lowest first: -5 (item 4), then -1 (item 2). The in-flow item 0
  // follows, then z 1 (item 5). Items 1 and 3 both have z 2 and are ordered by paint order 1 and
  // 3. Items 6 and 7 tie in both values and keep their item order.
  EXPECT_EQ(itemOrder, (QList<int>{4, 2, 0, 5, 1, 3, 6, 7}));
  ExpectPlanInvariants(*v, QStringLiteral("z-order"));
}

// The insets lie on both sides of the half pixel: at 0.4 the clip cuts too little to be worth
// recording, at 0.6 it counts. Leaving out such a clip spares the painter a clip that would hardly
// change the picture.
TEST_F(TPaintPlanTest, AClipThatContainsTheLayerWithinHalfAPixelIsNotRecorded)
{
  // The item's visual bounds are its rectangle (no stroke, shadow or blur).
  for (const float inset : {0.0f, 0.4f, 0.6f, 5.0f}) {
    SCOPED_TRACE(inset);
    THtmlPaintItem clipped = Paragraph(40, 1, 1);
    clipped.TextTokens.clear();
    clipped.HasLocalClipRect = true;
    const TRectF r = clipped.Rect;
    // Moves all four edges inward by the same amount. For an inset of 5 the rectangle 10, 40, 310,
    // 60 becomes 15, 45, 305, 55.
    clipped.LocalClipRect = TRectF{r.Left + inset, r.Top + inset, r.Right - inset, r.Bottom - inset};
    auto v = Build({Paragraph(0, 1, 0), clipped});
    const auto &layers = v->PaintLayers();
    const auto chunkLayer =
        std::find_if(layers.begin(), layers.end(), [](const THtmlPaintLayer &L) { return L.ChunkIndex == 1; });
    ASSERT_NE(chunkLayer, layers.end());
    EXPECT_EQ(chunkLayer->HasClipRect, inset > 0.5f);
    if (chunkLayer->HasClipRect) {
      EXPECT_EQ(chunkLayer->ClipRect, clipped.LocalClipRect);
    }
    // The context keeps the clip it found; its group records it only where it cuts.
    ASSERT_EQ(v->StackingContexts().size(), 2);
    // The context and the layers answer different questions: the context states that a clip
    // exists, even with inset 0, and the layer states that the clip has to be applied. Testing the
    // context's flag in place of the layer's would bring the useless clips back.
    EXPECT_TRUE(v->StackingContexts()[1].HasClipRect);
    const auto group = std::find_if(layers.begin(), layers.end(), [](const THtmlPaintLayer &L) { return L.IsGroupLayer; });
    ASSERT_NE(group, layers.end());
    EXPECT_EQ(group->HasClipRect, inset > 0.5f);
    ExpectPlanInvariants(*v, QStringLiteral("clip"));
  }
}

TEST_F(TPaintPlanTest, RelativeValuesAgainstAReference)
{
  THtmlPaintItem zero = Paragraph(0, 1, 0);
  // An opacity of zero serves as the awkward reference: a relative opacity is a quotient, and this
  // one would divide by zero.
  zero.Opacity = 0;
  THtmlPaintItem half = Paragraph(40, 1, 1);
  half.Opacity = 0.5f;
  half.HasFilter = true;
  half.FilterBlurPx = 2;
  half.FilterBrightness = 0.5f;
  THtmlPaintItem moved = Paragraph(80, 1, 2);
  moved.HasTransform = true;
  moved.TransformTranslateX = 30;
  moved.TransformScaleX = 2;
  moved.TransformScaleY = 2;
  moved.TransformOriginX = moved.TransformOriginY = 50;
  moved.TransformOriginXIsPercent = moved.TransformOriginYIsPercent = true;
  auto v = Build({zero, half, moved});
  const int nZero = v->EffectNodeForFragment(v->ItemRootFragmentIndexes()[0]);
  const int nHalf = v->EffectNodeForFragment(v->ItemRootFragmentIndexes()[1]);
  ASSERT_GT(nZero, 0);
  ASSERT_GT(nHalf, 0);
  // Two items with different effects must not be interned into one node, or the relative values
  // below would all compare a node with itself.
  ASSERT_NE(nZero, nHalf);
  struct TCase {
    int A, Ref;
    float Opacity;
  };
  // Relative opacity is the node's value divided by the reference's, kept between 0 and 1. Half
  // against zero gives 1 instead of a division by zero, and the root against half gives 1 / 0.5 =
  // 2, cut to 1. An index outside the tree counts as the root: half against 99 stays 0.5, and 99
  // against 99 is 1.
  for (const TCase &c : {TCase{nHalf, nZero, 1}, TCase{nZero, nZero, 0}, TCase{nHalf, 0, 0.5f}, TCase{nHalf, 99, 0.5f},
                         TCase{99, 99, 1}, TCase{0, nHalf, 1}})
    EXPECT_FLOAT_EQ(v->RelativeOpacity(c.A, c.Ref), c.Opacity) << c.A << " against " << c.Ref;
  EXPECT_FLOAT_EQ(v->RelativeBlur(nHalf, 0), 2);
  // Blur is a difference, not a quotient: the root has 0 and the reference 2, and the negative
  // result is cut to 0, since a layer cannot be sharpened.
  EXPECT_FLOAT_EQ(v->RelativeBlur(0, nHalf), 0);
  EXPECT_FLOAT_EQ(v->RelativeBlur(nHalf, -1), 2);
  EXPECT_FLOAT_EQ(v->RelativeBrightness(nHalf, 0), 0.5f);
  // Brightness is a quotient as well, but without the upper limit that opacity has: 1 / 0.5 stays
  // 2, since a brightness above 1 is a valid value.
  EXPECT_FLOAT_EQ(v->RelativeBrightness(0, nHalf), 2);
  // Interning: asking again gives the same node and adds none.
  const qsizetype effects = v->EffectNodes().size();
  // The lookup is written to be repeatable. If it appended a node on each call, the tree would
  // grow with every query, and two indexes for the same effect would no longer compare equal.
  EXPECT_EQ(v->EffectNodeForFragment(v->ItemRootFragmentIndexes()[1]), nHalf);
  EXPECT_EQ(v->EffectNodes().size(), effects);

  const int t = v->TransformNodeForFragment(v->ItemRootFragmentIndexes()[2]);
  ASSERT_GT(t, 0);
  const TPointF scale = v->RelativeScale(t, 0);
  EXPECT_NEAR(scale.X, 2, 1e-4);
  EXPECT_NEAR(scale.Y, 2, 1e-4);
  EXPECT_NEAR(v->RelativeRotation(t, 0), 0, 1e-3);
  // Against itself everything cancels; against the root it is the node's own matrix, built about
  // the fragment's centre.
  const TMatrix self = v->RelativeTransform(t, t);
  // Only some matrix entries are compared, with a tolerance, because the node's matrix is
  // multiplied by its own inverse in floating point. The translation entries get the wider
  // tolerance as they carry page coordinates.
  EXPECT_NEAR(self.m11, 1, 1e-4);
  EXPECT_NEAR(self.m12, 0, 1e-4);
  EXPECT_NEAR(self.m31, 0, 1e-3);
  EXPECT_NEAR(self.m32, 0, 1e-3);
  const TMatrix m = v->RelativeTransform(t, 0);
  // Exact equality is meant here: against the root there is nothing to cancel, so no inverse may
  // be applied that would add rounding errors.
  EXPECT_EQ(m, v->CombinedTransformOf(t));
  const THtmlLayoutFragment &f = v->LayoutFragments()[v->ItemRootFragmentIndexes()[2]];
  EXPECT_EQ(m, BuildPaintItemTransform(f.Bounds, true, true, 30, 0, 2, 2, 0, 50, 50, 0, 0));
  EXPECT_NEAR(v->RelativeTranslation(t, 0).X, m.m31, 1e-4);
  // An index outside the tree yields the identity, so a caller can apply the result without
  // checking the index first.
  EXPECT_TRUE(IsIdentityMatrix(v->CombinedTransformOf(-1)));
}

TEST_F(TPaintPlanTest, GroupBoundsCoverTransformedChildrenInDocumentCoordinates)
{
  // Kernel: viewport, an outer box (block 0) and an inner box (block 1) inside it.
  THtmlLayoutKernel k;
  THtmlNgFragment vp, outer, inner;
  vp.Bounds = R(0, 0, 600, 2000);
  outer.Kind = inner.Kind = THtmlNgFragmentKind::mnfBlock;
  outer.ParentIndex = 0;
  outer.BlockIndex = 0;
  outer.Bounds = R(100, 500, 200, 200);
  inner.ParentIndex = 1;
  inner.BlockIndex = 1;
  inner.Bounds = R(120, 520, 50, 50);
  k.Fragments = {vp, outer, inner};
  k.BlockToFragmentIndexes = {1, 2};
  THtmlPaintItem a;
  a.Kind = THtmlPaintItemKind::mpiContainer;
  a.Rect = outer.Bounds;
  a.SourceBlockIndex = 0;
  a.Opacity = 0.5f;
  // No words, paint order 1, source block 1. The rectangle from the helper is replaced by the
  // kernel box in the next line, so that item and fragment agree.
  THtmlPaintItem b = Paragraph(520, 0, 1, 1);
  b.Rect = inner.Bounds;
  b.HasTransform = true;
  // Shifts the inner box from x 120..170 to 420..470, well past the outer box, which ends at 300.
  // Bounds computed from untransformed children would miss it.
  b.TransformTranslateX = 300; // beyond the outer box's right edge
  auto v = Build({a, b}, THtmlLayoutBlocks(2), k);
  ExpectPlanInvariants(*v, QStringLiteral("nested"));
  // The three contexts are the root, the one for the outer box's opacity and the one for the inner
  // box's transform. The inner one hangs under the outer one because its kernel fragment does.
  ASSERT_EQ(v->StackingContexts().size(), 3);
  EXPECT_EQ(v->StackingContexts()[2].ParentIndex, 1);
  const auto &layers = v->PaintLayers();
  ASSERT_FALSE(layers.isEmpty());
  ASSERT_TRUE(layers[0].IsGroupLayer);
  // The group reaches the moved child but does not stretch to the document origin.
  EXPECT_NEAR(layers[0].Bounds.Left, 100, 0.01);
  EXPECT_NEAR(layers[0].Bounds.Top, 500, 0.01);
  // The right edge is 120 + 50 + 300 = 470. It is a lower limit and not an exact value, so bounds
  // that reach a little further also pass.
  EXPECT_GE(layers[0].Bounds.Right, 120 + 50 + 300 - 0.01);
  EXPECT_NEAR(layers[0].Bounds.Bottom, 700, 0.01);
  // The inner context's effect node is the outer box's (opacity 0.5 is its local effect), so it
  // gets a group of its own, composited at full opacity and moved by its transform; its chunk
  // paints untransformed inside it.
  const auto child = std::find_if(layers.begin(), layers.end(), [](const THtmlPaintLayer &L) { return L.ChunkIndex == 1; });
  ASSERT_NE(child, layers.end());
  ASSERT_GE(child->ParentLayerIndex, 0);
  const THtmlPaintLayer &inner_group = layers[child->ParentLayerIndex];
  EXPECT_TRUE(inner_group.IsGroupLayer);
  EXPECT_EQ(inner_group.OwnedContextIndex, 2);
  EXPECT_EQ(inner_group.ParentLayerIndex, 0);
  EXPECT_FLOAT_EQ(inner_group.CompositeOpacity, 1);
  // The translation sits on the inner group, and the chunk inside it reports 0 below. If both had
  // it, the box would be shifted by 600.
  EXPECT_NEAR(inner_group.RelativeTransformX, 300, 1e-3);
  EXPECT_FLOAT_EQ(child->CompositeOpacity, 1);
  EXPECT_NEAR(child->RelativeTransformX, 0, 1e-3);
  EXPECT_FLOAT_EQ(layers[0].CompositeOpacity, 0.5f);
}

TEST_F(TPaintPlanTest, ClipNodesAreSharedAndCombinedDownTheTree)
{
  // An overflow-hidden outer box holding two inner boxes, the second with its own clip.
  THtmlLayoutKernel k;
  THtmlNgFragment vp, outer, in1, in2;
  vp.Bounds = R(0, 0, 600, 400);
  outer.ParentIndex = 0;
  outer.BlockIndex = 0;
  // The outer box clips at x 0 to 200, while both inner boxes are 300 wide, so the inherited clip
  // really cuts them.
  outer.Bounds = R(0, 0, 200, 100);
  in1.ParentIndex = in2.ParentIndex = 1;
  in1.BlockIndex = 1;
  in2.BlockIndex = 2;
  in1.Bounds = R(0, 0, 300, 50);
  in2.Bounds = R(0, 50, 300, 50);
  outer.Kind = in1.Kind = in2.Kind = THtmlNgFragmentKind::mnfBlock;
  k.Fragments = {vp, outer, in1, in2};
  k.BlockToFragmentIndexes = {1, 2, 3};
  THtmlPaintItem o;
  o.Kind = THtmlPaintItemKind::mpiContainer;
  o.Rect = outer.Bounds;
  o.SourceBlockIndex = 0;
  o.OverflowHidden = true;
  THtmlPaintItem i1 = Paragraph(0, 0, 1, 1);
  i1.Rect = in1.Bounds;
  // The opacity sets this item apart from the outer box without giving it a clip, so it can show
  // that a missing clip leads to the shared node and not to a new one.
  i1.Opacity = 0.9f;
  THtmlPaintItem i2 = Paragraph(50, 0, 2, 2);
  i2.Rect = in2.Bounds;
  i2.HasLocalClipRect = true;
  i2.LocalClipRect = R(150, 50, 100, 50);
  auto v = Build({o, i1, i2}, THtmlLayoutBlocks(3), k);
  ExpectPlanInvariants(*v, QStringLiteral("clips"));
  const int c1 = v->ClipNodeForFragment(v->ItemRootFragmentIndexes()[1]);
  const int c2 = v->ClipNodeForFragment(v->ItemRootFragmentIndexes()[2]);
  const int c0 = v->ClipNodeForFragment(v->ItemRootFragmentIndexes()[0]);
  EXPECT_EQ(c1, c0); // the inner box without a clip of its own shares the outer node
  // A greater index is expected because a clip node is placed after its parent in the tree.
  ASSERT_GT(c2, c0);
  EXPECT_EQ(v->ClipNodes()[c2].ParentIndex, c0);
  TRectF combined;
  ASSERT_TRUE(v->TryGetClipNodeRect(c2, combined));
  // The node's rectangle is already the intersection with its ancestors: the outer clip ends at x
  // 200 and the item's own clip runs from 150 to 250, which leaves 150 to 200, a width of 50.
  EXPECT_EQ(combined, R(150, 50, 50, 50));
  TRectF rect;
  THtmlIntegerList chain;
  ASSERT_TRUE(v->CollectClipAncestors(v->ItemRootFragmentIndexes()[2], rect, chain));
  // The chain runs from the fragment outwards, nearest clip first, and contains fragment indexes,
  // not clip nodes. The 1 at the end is the outer box's kernel fragment.
  EXPECT_EQ(chain, (THtmlIntegerList{v->ItemRootFragmentIndexes()[2], 1}));
  // The root node clips nothing, so it reports no rectangle, just like an index beyond the tree.
  // Callers must test the result before they use the rectangle.
  EXPECT_FALSE(v->TryGetClipNodeRect(0, rect));
  EXPECT_FALSE(v->TryGetClipNodeRect(1000, rect));
  // Disjoint clips leave nothing: no clip at all rather than an empty one.
  EXPECT_EQ(v->FragmentClipRect(-3), TRectF());
}

TEST_F(TPaintPlanTest, LoadedImagesDirtyTheLayersThatUseThem)
{
  THtmlPaintItem fixed;
  fixed.Kind = THtmlPaintItemKind::mpiImage;
  fixed.Rect = R(0, 0, 100, 50);
  fixed.ImageKey = QStringLiteral("https://img.example.invalid/a.png");
  // Both hints are given, so the space for this image is settled before it loads, and its arrival
  // changes pixels only.
  fixed.ImageWidthHint = 100;
  fixed.ImageHeightHint = 50;
  THtmlPaintItem sized = fixed;
  sized.Rect = R(0, 60, 100, 50);
  sized.ImageKey = QStringLiteral("https://img.example.invalid/b.png");
  // Without a width hint the loaded image may change the size of its box. This one value is what
  // makes the difference between a repaint and a new layout in the checks below.
  sized.ImageWidthHint = 0;
  sized.Opacity = 0.5f; // its layer sits in a group, which is marked too
  auto v = Build({fixed, sized});
  ExpectPlanInvariants(*v, QStringLiteral("images"));
  // A fresh build leaves the layers dirty, so both kinds of marks are reset before each step;
  // otherwise an invalidation that marks nothing would seem to work. The layers' Dirty bits and
  // the fragments' flags are separate and need a reset each.
  const auto clean = [&] {
    for (THtmlPaintLayer &l : TAccess::Layers(*v))
      l.Dirty = false;
    v->ClearFragmentDirtyFlags();
  };
  const auto dirtyLayers = [&] {
    QList<int> r;
    for (int l = 0; l < v->PaintLayers().size(); ++l)
      if (v->PaintLayers()[l].Dirty)
        r << l;
    return r;
  };
  const auto flagsOf = [&](int AItem) { return v->DirtyFragmentFlags()[v->ItemRootFragmentIndexes()[AItem]]; };

  clean();
  v->InvalidateLayersForImages({QStringLiteral("https://img.example.invalid/none.png")});
  EXPECT_TRUE(dirtyLayers().isEmpty());

  clean();
  v->InvalidateLayersForImages({QStringLiteral("https://img.example.invalid/a.png")});
  ASSERT_EQ(dirtyLayers().size(), 1);
  EXPECT_EQ(v->PaintLayers()[dirtyLayers()[0]].ItemIndexes, (THtmlIntegerList{0}));
  // Compared as a whole set, so an unneeded layout mark for an image of known size fails the test
  // as well.
  EXPECT_EQ(flagsOf(0), (THtmlDocumentDirtyFlags{THtmlDocumentDirtyFlag::hddfPaint, THtmlDocumentDirtyFlag::hddfComposite}));
  EXPECT_TRUE(flagsOf(1).IsEmpty());

  clean();
  v->InvalidateLayersForImages({QStringLiteral("https://img.example.invalid/b.png")});
  // The group holds the composited picture of its content, so it is out of date as soon as the
  // chunk inside it is. Marking the chunk layer alone would leave the old picture on screen.
  EXPECT_EQ(dirtyLayers().size(), 2); // the chunk layer and its group
  EXPECT_TRUE(flagsOf(1).Contains(THtmlDocumentDirtyFlag::hddfLayout));
}

TEST_F(TPaintPlanTest, ClearingAndEmptyScenesLeaveNoPlan)
{
  auto v = Build({Paragraph(0, 2), TableGroup(30, 1, 1)});
  ASSERT_FALSE(v->PaintLayers().isEmpty());
  v->ClearPaintPlan();
  EXPECT_TRUE(v->LayoutFragments().isEmpty() && v->LayoutObjects().isEmpty() && v->FragmentTreeNodes().isEmpty() &&
              v->PaintChunks().isEmpty() && v->StackingContexts().isEmpty() && v->ClipNodes().isEmpty() &&
              v->EffectNodes().isEmpty() && v->TransformNodes().isEmpty() && v->PaintLayers().isEmpty() &&
              v->DirtyFragmentFlags().isEmpty() && v->DirtyPaintLayerFlags().isEmpty());
  // Builds once more with an empty scene, which must give the same empty state as clearing and
  // must not fail on the missing root context.
  TAccess::SetScene(*v, {});
  v->BuildPaintLayers();
  EXPECT_TRUE(v->LayoutFragments().isEmpty());
  EXPECT_TRUE(v->PaintLayers().isEmpty());
  // Lookups outside the plan answer "none".
  EXPECT_EQ(v->FragmentTreeNodeOf(0), -1);
  EXPECT_EQ(v->LayoutObjectOfFragment(-1), -1);
  EXPECT_EQ(v->ChunkOwnerFragment(0), -1);
  // The plan has no layers at this point. The call passes if it returns without touching memory
  // outside the array; there is no result to compare.
  v->MarkLayerAndAncestorsDirty(5);
}

TEST_F(TPaintPlanTest, DirtyArraysFollowTheirCollectionsAndKeepTheirFlags)
{
  THtmlPaintItem translucent = Paragraph(40, 1, 1);
  translucent.Opacity = 0.5f;
  auto v = Build({Paragraph(0, 2, 0), translucent, Paragraph(80, 1, 2)});
  const qsizetype layers = v->PaintLayers().size(), chunks = v->PaintChunks().size();
  const qsizetype fragments = v->LayoutFragments().size();
  // Three chunks give three chunk layers, and the translucent box adds its group. The tests of
  // parent marking below need that nesting.
  ASSERT_GE(layers, 3);
  const THtmlDocumentDirtyFlags paint{THtmlDocumentDirtyFlag::hddfPaint};
  // Shorter arrays grow to their collection with empty entries; what they held stays.
  TAccess::LayerFlags(*v) = {paint};
  TAccess::ChunkFlags(*v).clear();
  // Two entries are set for a longer fragment list, so the sync has to keep indexes 0 and 1 and
  // append empty entries from index 2 on.
  TAccess::FragmentFlags(*v) = {paint, paint};
  // Fragments have a sync and a clear of their own, apart from the other collections. Calling just
  // one of the pair leaves the other arrays as they were.
  v->SyncStructureDirtyFlags();
  v->SyncFragmentDirtyFlags();
  ASSERT_EQ(v->DirtyPaintLayerFlags().size(), layers);
  ASSERT_EQ(v->DirtyPaintChunkFlags().size(), chunks);
  ASSERT_EQ(v->DirtyFragmentFlags().size(), fragments);
  EXPECT_EQ(v->DirtyPaintLayerFlags()[0], paint);
  EXPECT_TRUE(v->DirtyPaintLayerFlags()[1].IsEmpty());
  EXPECT_EQ(v->DirtyFragmentFlags()[1], paint);
  EXPECT_TRUE(v->DirtyFragmentFlags()[2].IsEmpty());
  // A longer array is cut to its collection.
  TAccess::LayerFlags(*v).resize(layers + 5);
  v->SyncStructureDirtyFlags();
  EXPECT_EQ(v->DirtyPaintLayerFlags().size(), layers);
  // Clearing empties every entry and keeps the lengths; the fragments' pair is separate.
  v->ClearStructureDirtyFlags();
  EXPECT_EQ(v->DirtyPaintLayerFlags().size(), layers);
  EXPECT_TRUE(std::all_of(v->DirtyPaintLayerFlags().begin(), v->DirtyPaintLayerFlags().end(),
                          [](THtmlDocumentDirtyFlags A) { return A.IsEmpty(); }));
  // Shows that the structure clear above did not reach the fragments: their mark is still there
  // until the next call removes it.
  EXPECT_EQ(v->DirtyFragmentFlags()[0], paint);
  v->ClearFragmentDirtyFlags();
  EXPECT_TRUE(v->DirtyFragmentFlags()[0].IsEmpty());
  EXPECT_EQ(v->DirtyFragmentFlags().size(), fragments);
  // The document's set only gains flags.
  v->AddDocumentDirtyFlags({THtmlDocumentDirtyFlag::hddfLayout});
  // The second call must add to the first one's flags. If it replaced them, the pending layout
  // would be lost.
  v->AddDocumentDirtyFlags(paint);
  EXPECT_TRUE(v->DocumentDirtyFlags().Contains(THtmlDocumentDirtyFlag::hddfLayout));
  EXPECT_TRUE(v->DocumentDirtyFlags().Contains(THtmlDocumentDirtyFlag::hddfPaint));
  // Every layer is marked by MarkAllLayersDirty; MarkLayerAndAncestorsDirty walks up only.
  for (THtmlPaintLayer &l : TAccess::Layers(*v))
    l.Dirty = false;
  // Ends up with the last layer that has a parent, here the translucent box's chunk layer inside
  // its group.
  int leaf = -1;
  for (int l = 0; l < v->PaintLayers().size(); ++l)
    if (v->PaintLayers()[l].ParentLayerIndex >= 0)
      leaf = l;
  ASSERT_GE(leaf, 0);
  v->MarkLayerAndAncestorsDirty(leaf);
  // The group is at the top level, so the leaf and its parent are the whole path. Siblings have to
  // stay unmarked, or a small change would repaint the entire page.
  for (int l = 0; l < v->PaintLayers().size(); ++l)
    EXPECT_EQ(v->PaintLayers()[l].Dirty, l == leaf || l == v->PaintLayers()[leaf].ParentLayerIndex) << l;
  v->MarkAllLayersDirty();
  for (const THtmlPaintLayer &l : v->PaintLayers())
    EXPECT_TRUE(l.Dirty);
}

TEST_F(TPaintPlanTest, KernelRebuildFollowsTheBlocks)
{
  auto v = MakeViewport();
  // Sets a filled kernel but no blocks, so the rebuild has to throw away the old kernel. Keeping
  // it would leave fragments for blocks that no longer exist.
  TAccess::SetScene(*v, {}, {}, SmallKernel());
  v->RebuildLayoutKernel(500);
  EXPECT_EQ(v->LayoutKernel(), THtmlLayoutKernel());
  TAccess::SetScene(*v, {}, {kivSceneBlocksTest::Paragraph(QStringLiteral("Hallo Welt"))});
  v->RebuildLayoutKernel(500);
  EXPECT_FALSE(v->LayoutKernel().Fragments.isEmpty());
  EXPECT_FLOAT_EQ(v->LayoutKernel().ViewportWidth, 500);
}

TEST_F(TPaintPlanTest, RandomScenesWithBrokenIndexesKeepThePlanWhole)
{
  // Kernels whose parent, block and block-to-fragment indexes point anywhere (forward, negative, past
  // the end), items naming blocks that do not exist, and every effect mixed: the plan stays whole.
  std::mt19937 rng(133);
  const auto pick = [&](int ALow, int AHigh) { return std::uniform_int_distribution<int>(ALow, AHigh)(rng); };
  // One viewport serves all rounds on purpose: each build has to replace the plan of the round
  // before, so leftovers from a larger scene would break the size checks.
  auto v = MakeViewport();
  int contexts = 0, groups = 0, kernelRoots = 0;
  for (int round = 0; round < 150; ++round) {
    const int blockCount = pick(0, 12);
    THtmlLayoutKernel k;
    const int kernelCount = pick(0, 16);
    for (int i = 0; i < kernelCount; ++i) {
      THtmlNgFragment f;
      f.Kind = THtmlNgFragmentKind(pick(0, int(THtmlNgFragmentKind::mnfTableCell)));
      // The range goes two below zero and past the end, so besides valid parents it yields
      // negative ones, the fragment itself, later fragments and indexes that do not exist. The
      // plan has to turn these into parents that come first.
      f.ParentIndex = pick(-2, kernelCount + 2);
      f.BlockIndex = pick(-2, blockCount + 2);
      f.Bounds = R(float(pick(0, 300)), float(pick(0, 900)), float(pick(0, 300)), float(pick(0, 200)));
      k.Fragments << f;
    }
    for (int b = 0; b < blockCount; ++b)
      k.BlockToFragmentIndexes << pick(-2, kernelCount + 2);
    THtmlLayoutBlocks blocks(blockCount);
    for (THtmlLayoutBlock &b : blocks) {
      b.OverflowHidden = pick(0, 3) == 0;
      b.HasClipPathInset = pick(0, 4) == 0;
      // The inset reaches 80 while a box may have a height of 0, so some clips are turned inside
      // out.
      b.ClipPathInsetTop = float(pick(0, 80));
    }
    THtmlPaintItems items;
    const int itemCount = pick(0, 14);
    for (int i = 0; i < itemCount; ++i) {
      THtmlPaintItem it = pick(0, 3) == 0 ? TableGroup(float(20 * i), pick(0, 2), pick(0, 4)) : Paragraph(float(20 * i), pick(0, 3), i);
      // Items may name the same block, no block or one beyond the list, so the choice between a
      // kernel fragment and an added one is exercised with all sorts of input.
      it.SourceBlockIndex = pick(-2, blockCount + 2);
      // Overrides the helper's paint order with a value that often repeats and does not follow the
      // item order, which brings ties and reordering into the sort.
      it.PaintOrder = pick(0, 20);
      // Ten values for eight cases: 8 and 9 fall through to the default, so about a fifth of the
      // items stay plain and can share a chunk with their neighbours.
      switch (pick(0, 9)) {
      case 0: it.Opacity = float(pick(0, 10)) / 10; break;
      case 1: it.PositionKind = THtmlPositionKind::mpRelative; it.ZIndex = pick(-3, 3); break;
      case 2: it.HasLocalClipRect = true; it.LocalClipRect = R(0, float(20 * i), float(pick(0, 200)), 10); break;
      case 3: it.HasFilter = true; it.FilterBlurPx = float(pick(0, 4)); it.FilterGrayscale = 1; break;
      // A horizontal scale of 0 gives a matrix that cannot be inverted, so the relative transforms
      // must cope without an inverse.
      case 4: it.HasTransform = true; it.TransformRotationDeg = float(pick(-45, 45)); it.TransformScaleX = 0; break;
      case 5: it.FloatKind = THtmlFloatKind::mfRight; break;
      case 6: it.OverflowHidden = true; it.CornerRadius = float(pick(0, 12)); break;
      case 7: it.IsolationIsolate = true; break;
      default: break;
      }
      items << it;
    }
    TAccess::SetScene(*v, items, blocks, k);
    v->BuildPaintLayers(pick(0, 1) == 1);
    ExpectPlanInvariants(*v, QStringLiteral("random round %1").arg(round));
    // Stops at the first broken round. Its number is in the trace message, and later rounds would
    // only add follow-up errors from the same viewport.
    if (::testing::Test::HasFailure())
      break;
    // The root context is subtracted so that only contexts made by items count. A round without
    // items has no context at all, and the lower limit of 0 keeps it from counting as -1.
    contexts += std::max<int>(int(v->StackingContexts().size()) - 1, 0);
    for (const THtmlPaintLayer &l : v->PaintLayers())
      groups += l.IsGroupLayer ? 1 : 0;
    // Kernel fragments stand at the front of the fragment array, so a root index below the
    // kernel's size means that the item took over a kernel fragment.
    for (int i = 0; i < v->ItemRootFragmentIndexes().size(); ++i)
      kernelRoots += v->ItemRootFragmentIndexes()[i] < k.Fragments.size() ? 1 : 0;
    // Lookups and relative values with indexes outside the plan answer with their defaults.
    EXPECT_EQ(v->ClipNodeForFragment(-1), 0);
    EXPECT_EQ(v->EffectNodeForFragment(int(v->LayoutFragments().size())), 0);
    EXPECT_FLOAT_EQ(v->RelativeOpacity(-5, 1000), 1);
    v->InvalidateLayersForImages({QStringLiteral("https://img.example.invalid/none.png")});
  }
  // The rounds reached the interesting paths: contexts, groups and items rooted in kernel fragments.
  EXPECT_GT(contexts, 50);
  // Without these minimums a change to the generator could leave the loop passing on scenes that
  // contain no group or no item with a kernel root.
  EXPECT_GT(groups, 20);
  EXPECT_GT(kernelRoots, 50);
}

// ---------------------------------------------------------------------------------------------
// Invariants over real documents

QList<std::pair<QString, QString>> PlanDocuments()
{
  // The pairs hold a name and the page's HTML. Two tests look for the name "effects", so it has to
  // stay the same in all three places.
  QList<std::pair<QString, QString>> docs;
  for (int i = 0; i < 3; ++i)
    docs << std::pair{QStringLiteral("small %1").arg(i), SmallHtml(i)};
  docs << std::pair{QStringLiteral("length 4096"), HtmlOfLength(4096)};
  docs << std::pair{QStringLiteral("offer"),
                    QStringLiteral("<html><body><h1>Angebot</h1><p>Position 1</p><table><tr><td>a</td><td>b</td>"
                                   "</tr></table><p>Ende</p></body></html>")};
  docs << std::pair{QStringLiteral("newsletter 3x2"), kivSceneNestedTest::Newsletter(3, 2, 1)};
  docs << std::pair{QStringLiteral("newsletter 2x3"), kivSceneNestedTest::Newsletter(2, 3, 2)};
  docs << std::pair{
      QStringLiteral("effects"),
      QStringLiteral(
          "<html><body style=\"margin:0\">"
          "<div style=\"position:relative;z-index:-1;background:#c00;width:120px;height:60px\">below</div>"
          "<div style=\"opacity:0.5;background:#0c0;width:200px;height:80px\"><p>half</p>"
          "<div style=\"position:relative;z-index:2;background:#00c;width:60px;height:30px\">top</div></div>"
          "<div style=\"isolation:isolate;width:150px;height:40px\">isolated</div>"
          "<div style=\"overflow:hidden;border-radius:12px;background:#ccc;width:180px;height:50px\">"
          "<p style=\"width:400px\">rounded and clipped text that runs past the box</p></div>"
          "<div style=\"clip-path:inset(10px 20px);background:#cc0;width:100px;height:60px\">inset</div>"
          "<div style=\"filter:grayscale(1) brightness(0.5);background:#0cc;width:90px;height:40px\">filter</div>"
          "<div style=\"filter:blur(3px);background:#c0c;width:90px;height:40px\">blur</div>"
          "<div style=\"transform:translate(20px,5px) rotate(10deg);background:#999;width:80px;height:40px\">turn</div>"
          "<img src=\"https://img.example.invalid/x.png\" width=\"40\" height=\"30\" style=\"float:left\">"
          "<p>flows around the float</p><p>and on</p></body></html>")};
  return docs;
}

TEST_F(TPaintPlanTest, PlanInvariantsHoldForTheTestDocuments)
{
  for (const auto &[name, html] : PlanDocuments()) {
    auto v = MakeViewport();
    v->LoadHtml(html);
    Drain();
    ASSERT_FALSE(v->Items().isEmpty()) << name.toStdString();
    ASSERT_FALSE(v->PaintLayers().isEmpty()) << name.toStdString();
    ExpectPlanInvariants(*v, name);
    if (name == QStringLiteral("effects")) {
      const auto &layers = v->PaintLayers();
      EXPECT_TRUE(std::any_of(layers.begin(), layers.end(), [](const THtmlPaintLayer &L) { return L.IsGroupLayer; }));
      // More than three contexts, the root included, shows that the styles in the page really
      // reached the plan; otherwise the invariants would be checked on a plain document.
      EXPECT_GT(v->StackingContexts().size(), 3);
    }
    // Rebuilds on the items of the loaded page, now without the text fragments of plain items, so
    // the same structure has to hold when the fragment list gets shorter.
    v->BuildPaintLayers(true);
    ExpectPlanInvariants(*v, name + QStringLiteral(" (lightweight)"));
  }
}

// Every item's root fragment and every token fragment carry the signature of what they show now.
void ExpectSignaturesOfCurrentItems(const THtmlViewerViewport &V, const char *AWhere)
{
  const THtmlPaintItems &items = V.Items();
  const THtmlLayoutFragments &f = V.LayoutFragments();
  const THtmlIntegerList &roots = V.ItemRootFragmentIndexes();
  ASSERT_EQ(roots.size(), items.size()) << AWhere;
  for (qsizetype i = 0; i < items.size(); ++i) {
    ASSERT_TRUE(roots[i] >= 0 && roots[i] < f.size()) << AWhere << " item " << i;
    // Compares with a key computed afresh from the item as it is now, so a signature that was kept
    // from an earlier state of the item shows up here.
    EXPECT_EQ(f[roots[i]].ResumeSignature, MakePaintItemMeasureKey(items[i])) << AWhere << " item " << i;
  }
  for (const THtmlLayoutFragment &frag : f) {
    if (frag.Kind != FK::mlfTextToken || frag.ItemIndex < 0 || frag.ItemIndex >= items.size())
      continue;
    const THtmlTextLayoutTokens &tokens = items[frag.ItemIndex].TextTokens;
    // Looks the token up by what the fragment shows: rectangle, source offset and text together. A
    // fragment left over from an older text finds no partner, and the check after the search
    // fails.
    const auto t = std::find_if(tokens.begin(), tokens.end(), [&](const THtmlTextLayoutToken &T) {
      return T.Rect == frag.Bounds && T.SourceTextOffset == frag.SourceTextOffset && T.Text == frag.Text;
    });
    ASSERT_NE(t, tokens.end()) << AWhere;
    EXPECT_EQ(frag.ResumeSignature, MakeTextMeasureKey(*t)) << AWhere;
  }
}

TEST_F(TPaintPlanTest, SignaturesKeptWithTheSceneServeEveryViewerButNeverChangedItems)
{
  const QString html = QStringLiteral(
      "<html><body><p>Erster Absatz mit <a href=\"https://a.example.invalid/\">Link</a></p>"
      "<table><tr><td>Zelle eins</td><td>Zelle zwei</td></tr><tr><td>drei</td><td>vier</td></tr></table>"
      "<p>Schluss</p></body></html>");
  auto a = MakeViewport();
  a->LoadHtml(html);
  Drain();
  ASSERT_FALSE(a->Items().isEmpty());
  const THtmlSceneCacheEntryPtr entry = TAccess::SceneEntry(*a);
  ASSERT_TRUE(entry);
  // Equal data addresses prove that the viewer shares the scene's array and not just an equal
  // copy. The sharing is the condition under which the plan may use the signatures stored with the
  // scene.
  ASSERT_EQ(entry->Items.constData(), a->Items().constData());
  ExpectSignaturesOfCurrentItems(*a, "first viewer");
  // Fetched after the check above has read the fragments, because the signatures are made for the
  // first reader and not during the build. Fetched earlier, the pointer could still be null.
  const THtmlScenePlanSignaturesPtr kept = entry->PlanSignatures.Get();
  ASSERT_TRUE(kept) << "the first plan keeps its signatures with the scene";

  // A second viewer on the same document takes the shared scene and reads the kept signatures.
  auto b = MakeViewport();
  b->LoadHtml(html);
  Drain();
  ASSERT_EQ(TAccess::SceneEntry(*b), entry) << "the second load is a scene-cache hit";
  EXPECT_EQ(entry->PlanSignatures.Get(), kept);
  ExpectSignaturesOfCurrentItems(*b, "second viewer");

  // The second viewer's items change in place (as an edit changes them): they no longer share
  // the scene's array, so the plan signs them anew; the scene and the first viewer keep theirs.
  qsizetype edited = -1;
  // Takes the first item that has text tokens, since the edit below changes a token as well as the
  // item's text.
  for (qsizetype i = 0; i < b->Items().size() && edited < 0; ++i)
    if (!b->Items()[i].TextTokens.isEmpty())
      edited = i;
  ASSERT_GE(edited, 0);
  const QString before = a->LayoutFragments()[a->ItemRootFragmentIndexes()[edited]].ResumeSignature;
  // The mutable access detaches the second viewer's list from the scene's array. From here on the
  // two differ in address, which tells the plan that the stored signatures no longer apply.
  THtmlPaintItem &item = TAccess::Items(*b)[edited];
  item.Text += QStringLiteral(" geändert");
  item.TextTokens[0].Text = QStringLiteral("Geändert");
  b->BuildPaintLayers();
  ExpectSignaturesOfCurrentItems(*b, "edited viewer");
  EXPECT_NE(b->LayoutFragments()[b->ItemRootFragmentIndexes()[edited]].ResumeSignature, before);
  // The edit must not be written back to the scene, or the first viewer would read signatures for
  // a text it does not show. The rebuild of the first viewer below confirms this from its side.
  EXPECT_EQ(entry->PlanSignatures.Get(), kept);
  a->BuildPaintLayers();
  ExpectSignaturesOfCurrentItems(*a, "first viewer again");
  EXPECT_EQ(a->LayoutFragments()[a->ItemRootFragmentIndexes()[edited]].ResumeSignature, before);

  // A copy of an entry is made to change its items: it starts without the original's signatures.
  THtmlSceneCacheEntry copy = *entry;
  EXPECT_FALSE(copy.PlanSignatures.Get());
  copy.Items[edited].Text += QStringLiteral(" Kopie");
  // Asking for the signatures creates them if the entry has none, here for the copy's changed
  // text. For the original, the next check expects the existing object and not a new one with
  // equal contents.
  EXPECT_EQ(ScenePlanSignaturesOf(copy)->ItemSignatures.at(edited), MakePaintItemMeasureKey(copy.Items[edited]));
  EXPECT_EQ(ScenePlanSignaturesOf(*entry), kept);
}

// The build leaves the resume signatures to the first reader; what it reads is what the build
// would have written: the signatures of the items the plan was built from, even when the items
// changed since, and nothing for what a lightweight plan leaves unsigned.
TEST_F(TPaintPlanTest, OwedSignaturesAreThoseOfThePlannedItems)
{
  // A table between two paragraphs, so that the lightweight case has items that lose their tokens
  // on both sides of one that keeps them.
  const THtmlPaintItems planned{Paragraph(0, 3), TableGroup(40, 1, 2), Paragraph(100, 2, 2)};
  struct TCase {
    const char *Name;
    bool Lightweight;
    bool Shared; // the items come from a scene entry
  };
  for (const TCase &c : {TCase{"bare", false, false}, TCase{"shared", false, true}, TCase{"lightweight", true, false}}) {
    SCOPED_TRACE(c.Name);
    auto v = MakeViewport();
    auto entry = std::make_shared<THtmlSceneCacheEntry>();
    entry->Items = planned;
    if (c.Shared)
      TAccess::SetSceneEntry(*v, entry);
    else
      TAccess::SetScene(*v, planned);
    v->BuildPaintLayers(c.Lightweight);
    // Reads the array past the public getter. Calling LayoutFragments here would be the first read
    // and would fill in the signatures whose absence is being checked.
    const auto &built = TAccess::BuiltFragments(*v);
    EXPECT_TRUE(std::all_of(built.begin(), built.end(), [](const THtmlLayoutFragment &F) { return F.ResumeSignature.isEmpty(); }))
        << "the build signs nothing";
    EXPECT_FALSE(entry->PlanSignatures.Get());

    // The items change after the plan was built (as an edit changes them before the plan is
    // patched); the fragments still show what was planned, and so do their signatures.
    THtmlPaintItem &changed = TAccess::Items(*v)[0];
    changed.Text = QStringLiteral("anders");
    // Changes a token in addition to the item's text, because root and token fragments have
    // separate signatures. The local list "planned" is not affected, as the edit detaches the
    // shared data.
    changed.TextTokens[1].Text = QStringLiteral("anders");
    // This getter is the first reader and so completes the signatures, after the items were
    // changed. The build must have kept hold of the items it planned, otherwise the new text would
    // be signed.
    const auto &f = v->LayoutFragments();
    const THtmlIntegerList &roots = v->ItemRootFragmentIndexes();
    ASSERT_EQ(roots.size(), planned.size());
    for (qsizetype i = 0; i < planned.size(); ++i) {
      EXPECT_EQ(f[roots[i]].ResumeSignature, c.Lightweight ? QString() : MakePaintItemMeasureKey(planned[i])) << i;
      // Counts through the token fragments of the item. They stand in the order of the item's
      // tokens, so the n-th one found belongs to token n.
      qsizetype token = 0;
      for (const THtmlLayoutFragment &frag : f)
        if (frag.Kind == FK::mlfTextToken && frag.ItemIndex == i && frag.ParentIndex == roots[i])
          EXPECT_EQ(frag.ResumeSignature, MakeTextMeasureKey(planned[i].TextTokens[token++])) << i;
      // In lightweight mode the paragraphs, items 0 and 2, have no token fragments, while the
      // table at index 1 keeps its one token. The count also makes sure that the loop above
      // compared something.
      EXPECT_EQ(token, c.Lightweight && i != 1 ? 0 : planned[i].TextTokens.size()) << i;
    }
    // Makes sure that the edit changes the key at all; with equal keys the test could not tell the
    // planned text from the new one.
    EXPECT_NE(MakeTextMeasureKey(planned[0].TextTokens[1]), MakeTextMeasureKey(changed.TextTokens[1]));
    // A whole plan on a scene's items signs through the scene, for the other viewers showing it.
    if (c.Shared) {
      // The entry still holds the planned items, since the viewer's edit detached its own list, so
      // these signatures stay right for other viewers. Signatures of a bare scene or a lightweight
      // plan must not turn up in the entry.
      ASSERT_TRUE(entry->PlanSignatures.Get());
      EXPECT_EQ(entry->PlanSignatures.Get()->ItemSignatures.at(2), MakePaintItemMeasureKey(planned[2]));
    } else {
      EXPECT_FALSE(entry->PlanSignatures.Get());
    }
  }
}

// The token walk reuses a table cell's tokens from the walk before only while the cell is the same:
// a cell changed in place (same record address) gives its new tokens.
TEST_F(TPaintPlanTest, TokenWalksReuseCellTokensOnlyForUnchangedCells)
{
  auto v = MakeViewport();
  v->LoadHtml(QStringLiteral("<html><body><p>Vorher</p><table><tr><td>Zelle eins</td><td>Zelle zwei</td></tr>"
                             "</table><p>Nachher</p></body></html>"));
  Drain();
  // Looks for the first item with both cell records and cell rectangles, because the test goes on
  // to change one of each.
  qsizetype row = -1;
  for (qsizetype i = 0; i < v->Items().size() && row < 0; ++i)
    if (!v->Items()[i].CellItems.isEmpty() && !v->Items()[i].CellRects.isEmpty())
      row = i;
  ASSERT_GE(row, 0);
  // Own the item list first (it no longer shares the scene's), so later edits keep every address.
  THtmlPaintItem &item = TAccess::Items(*v)[row];
  // The separator after each token keeps neighbouring texts apart, so a search cannot match across
  // the border of two tokens.
  const auto textsOf = [](const THtmlSelectableTextTokens &ATokens) {
    QString all;
    for (const THtmlSelectableTextToken &t : ATokens)
      all += t.Text + QLatin1Char('|');
    return all;
  };
  // Invalidating first forces a new walk; without it the ensure step could keep the finished list.
  // The lambda returns by value, so "first" is a copy that later walks do not overwrite.
  const auto walk = [&] {
    v->InvalidateSelectionTokens();
    v->EnsureSelectionTokens();
    return v->SelectionTokens();
  };
  const THtmlSelectableTextTokens first = walk();
  ASSERT_TRUE(textsOf(first).contains(QStringLiteral("eins")));
  EXPECT_EQ(walk(), first);

  // The pointer leads into the list that was passed in, so that list has to outlive it. Both
  // callers below pass named lists; a temporary from walk() would leave the pointer dangling.
  const auto tokenOf = [](const THtmlSelectableTextTokens &ATokens, const QString &AText) -> const THtmlSelectableTextToken * {
    for (const THtmlSelectableTextToken &t : ATokens)
      if (t.Text.contains(AText))
        return &t;
    return nullptr;
  };
  // Moves both edges by 10, so the cell keeps its height and its text its layout. The tokens
  // should then differ by exactly this shift, which a reuse based on the text alone would miss.
  item.CellRects[0].Top += 10;
  item.CellRects[0].Bottom += 10;
  const THtmlSelectableTextTokens moved = walk();
  const THtmlSelectableTextToken *before = tokenOf(first, QStringLiteral("eins"));
  const THtmlSelectableTextToken *after = tokenOf(moved, QStringLiteral("eins"));
  ASSERT_TRUE(before && after);
  EXPECT_NEAR(after->Rect.Top - before->Rect.Top, 10, 0.01);

  // Edits the record in place, so its address stays the same and cannot serve as proof that the
  // cell is unchanged.
  THtmlLayoutCell &cell = item.CellItems[0];
  // A cell's text is held in up to three places: the first run, the cell's own text and the item's
  // plain cell strings. All of them are changed, so the old word cannot come back from one that
  // was left over.
  if (!cell.Runs.isEmpty())
    cell.Runs[0].Text = QStringLiteral("Geändert");
  cell.Text = QStringLiteral("Geändert");
  if (!item.Cells.isEmpty())
    item.Cells[0] = QStringLiteral("Geändert");
  const QString changed = textsOf(walk());
  EXPECT_TRUE(changed.contains(QStringLiteral("Geändert"))) << qPrintable(changed);
  // The second check is the important one: the new text could appear next to reused old tokens,
  // and only the absence of the old word shows that the cell was walked again.
  EXPECT_FALSE(changed.contains(QStringLiteral("eins"))) << qPrintable(changed);
}

TEST_F(TPaintPlanTest, PlanInvariantsHoldForTheBlockFixtures)
{
  using namespace kivSceneBlocksTest;
  // The helper is written with its full namespace because this file has a Paragraph of its own,
  // which makes a paint item and not a block.
  THtmlLayoutBlocks blocks{kivSceneBlocksTest::Paragraph(QStringLiteral("Erster Absatz mit etwas Text")),
                           ImageBlock(QStringLiteral("https://img.example.invalid/p.png"), 120, 80),
                           ButtonBlock(QStringLiteral("Jetzt kaufen"))};
  blocks << Table(QStringLiteral("t1"), 3, 2);
  blocks << kivSceneBlocksTest::Paragraph(QStringLiteral("Schluss"));
  auto v = MakeViewport();
  // The blocks are passed in ready-made beside the HTML, so the plan is checked on a scene whose
  // kernel comes from known block types.
  v->LoadPreparedHtml(QStringLiteral("<html><body><p>blocks</p></body></html>"), blocks, QString());
  Drain();
  ASSERT_FALSE(v->Items().isEmpty());
  ExpectPlanInvariants(*v, QStringLiteral("blocks"));
  EXPECT_FALSE(v->LayoutKernel().Fragments.isEmpty());
  // Items that came from kernel blocks sit under kernel fragments.
  const auto &f = v->LayoutFragments();
  EXPECT_TRUE(std::any_of(f.begin(), f.end(), [](const THtmlLayoutFragment &A) { return A.ItemIndex >= 0 && A.ParentIndex >= 0; }));
}

TEST_F(TPaintPlanTest, ThePlanOfAnEffectsDocumentPassesTheDumpSchema)
{
  // Any result but 0 leads to a skip: the module may be absent, and execute also reports a
  // negative value if Python cannot be started. Either way the test is left out and not reported
  // as failed.
  if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import jsonschema")}) != 0)
    GTEST_SKIP() << "python3-jsonschema is not installed (scripts/install-deps installs it)";
  const auto docs = PlanDocuments();
  const auto effects = std::find_if(docs.begin(), docs.end(), [](const auto &D) { return D.first == QStringLiteral("effects"); });
  ASSERT_NE(effects, docs.end());
  auto v = MakeViewport();
  v->LoadHtml(effects->second);
  Drain();
  // A dump with only the root context and the root effect node would say little about the schema's
  // rules for these entries, so the page has to supply more of both.
  ASSERT_GT(v->StackingContexts().size(), 1);
  ASSERT_GT(v->EffectNodes().size(), 1);
  // The directory and the dump in it are removed when this object goes out of scope, so it has to
  // live until the checker has finished.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("effects.json"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray::fromStdString(v->BuildSceneDumpText()));
  // Closing writes out buffered data. The checker is a separate process and could otherwise read a
  // file that is cut off.
  f.close();
  QProcess p;
  // Puts both output streams into one, so that readAll in the failure message shows the checker's
  // complaint whichever stream it used.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("/usr/bin/python3"),
          {QString::fromUtf8(KIV_HTML_DUMP_CHECKER), QString::fromUtf8(KIV_HTML_DUMP_SCHEMA), path});
  ASSERT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
}

} // namespace
