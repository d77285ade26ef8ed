// The paint plan: layout fragments, layout objects and the fragment tree, paint chunks, stacking
// contexts, the clip, effect and transform property trees and the paint layers built from them.
//
// Everything is a flat array on the viewport linked by integer indexes (-1 for none); every
// lookup tests its index first, so a plan patched in place by the partial updates can never send
// a walk outside an array. Child lists are filled in two passes (count, then fill) and fragments
// are appended into a pre-sized array, so a build allocates little beyond the arrays themselves.
#include "html/viewer/uHtmlViewer.h"
#include "html/viewer/uHtmlViewer.PlanRecords.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneExtent.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.ScenePaintOrder.h"

namespace kivHtml {

namespace {

using F = THtmlDocumentDirtyFlag;

// Both sides must be positive, so a zero-width, zero-height or inverted rectangle counts as empty.
// The clip code relies on this to ignore rectangles that could not bound anything.
bool HasArea(const TRectF &R) { return R.Width() > 0 && R.Height() > 0; }

using ViewerPlan::AtLeastZero;
using ViewerPlan::Clamp01;
using ViewerPlan::ClampBrightness;
using ViewerPlan::ClampGrayscale;
using ViewerPlan::CopyRootFragmentToObject;
using ViewerPlan::CopyTransformAndFilter;
using ViewerPlan::InsetClipRect;
using ViewerPlan::ValidIndex;

// Folds the layout kernel's many fragment kinds into the few the plan tells apart. The result is
// provisional: when an item is bound to the same fragment, ApplyItemToFragment replaces the kind
// with the item's own. A kernel kind not listed here falls to the block kind, so a new
// container-like kind has to be added to the first group.
THtmlLayoutFragmentKind KernelFragmentKind(THtmlNgFragmentKind AKind)
{
  using K = THtmlNgFragmentKind;
  switch (AKind) {
  case K::mnfViewport:
  case K::mnfContainer:
  case K::mnfFlexContainer:
  case K::mnfFlexLine:
  case K::mnfFlexItem:
  case K::mnfGridContainer:
  case K::mnfGridItem:
  case K::mnfTableWrapper:
  case K::mnfTableSection:
    return THtmlLayoutFragmentKind::mlfContainer;
  case K::mnfImage:
    return THtmlLayoutFragmentKind::mlfImage;
  case K::mnfTableRow:
    return THtmlLayoutFragmentKind::mlfTableRow;
  default:
    return THtmlLayoutFragmentKind::mlfBlock;
  }
}

// Table rows and groups get their text token fragments even in a lightweight build. The capacity
// estimate and the filling loop in BuildLayoutFragments both ask this question, and they must
// agree or the reserve no longer covers what is appended.
bool IsTableItem(const THtmlPaintItem &AItem)
{
  return AItem.Kind == THtmlPaintItemKind::mpiTableRow || AItem.Kind == THtmlPaintItemKind::mpiTableGroup;
}

// Rows and row groups share one object kind, and an item kind without a case here is treated as a
// block.
THtmlLayoutObjectKind ObjectKindOf(const THtmlPaintItem &AItem)
{
  switch (AItem.Kind) {
  case THtmlPaintItemKind::mpiImage:
    return THtmlLayoutObjectKind::mloImage;
  case THtmlPaintItemKind::mpiTableRow:
  case THtmlPaintItemKind::mpiTableGroup:
    return THtmlLayoutObjectKind::mloTableRow;
  case THtmlPaintItemKind::mpiContainer:
    return THtmlLayoutObjectKind::mloContainer;
  default:
    return THtmlLayoutObjectKind::mloBlock;
  }
}

// The effect a fragment carries, with neutral filter values when it has no filter.
struct TFragmentEffect {
  float Opacity = 1, Blur = 0, Brightness = 1, Grayscale = 0;
};

// Normalises the stored values once, so that the visibility test, the node comparison and the node
// contents work on the same clamped numbers. The filter fields are read only when HasFilter is
// set; otherwise the neutral defaults stand, whatever those fields hold.
TFragmentEffect FragmentEffectOf(const THtmlLayoutFragment &AFragment)
{
  const THtmlLayoutFragmentExtra &x = AFragment.Extra();
  TFragmentEffect e;
  e.Opacity = Clamp01(x.Opacity);
  if (x.HasFilter) {
    e.Blur = AtLeastZero(x.FilterBlurPx);
    e.Brightness = ClampBrightness(x.FilterBrightness);
    e.Grayscale = ClampGrayscale(x.FilterGrayscale);
  }
  return e;
}

// Decides whether a fragment earns a node in the effect tree. The tolerances keep rounding noise
// out: an opacity of 0.9995 is 0.0005 from 1 and makes no node, while 0.99 is 0.01 away and does.
bool IsVisibleEffect(const TFragmentEffect &E)
{
  return std::abs(E.Opacity - 1) > 0.001f || E.Blur > 0.01f || std::abs(E.Brightness - 1) > 0.001f ||
         E.Grayscale > 0.001f;
}

// The transform origin is not looked at, because an origin moves nothing unless there is a scale,
// rotation or skew to apply about it. Scales pass through NonZeroScale first, as they do when
// TransformNodeForFragment writes them into a node.
bool HasVisibleTransform(const THtmlLayoutFragment &AFragment)
{
  const THtmlLayoutFragmentExtra &f = AFragment.Extra();
  return f.HasTransform &&
         (std::abs(f.TransformTranslateX) > 0.01f || std::abs(f.TransformTranslateY) > 0.01f ||
          std::abs(NonZeroScale(f.TransformScaleX) - 1) > 0.001f ||
          std::abs(NonZeroScale(f.TransformScaleY) - 1) > 0.001f || std::abs(f.TransformRotationDeg) > 0.01f ||
          std::abs(f.TransformSkewXDeg) > 0.01f || std::abs(f.TransformSkewYDeg) > 0.01f);
}

bool Near(float A, float B, float ATolerance) { return std::abs(A - B) <= ATolerance; }

// Packs the parent node into the high 32 bits and the fragment into the low 32 bits; parent 2 with
// fragment 7 gives 0x0000000200000007. Both go through quint32 first, since widening a negative
// index directly would fill the high half with ones and overwrite the parent.
quint64 NodeKey(int32_t AParent, int32_t AFragment)
{
  return (quint64(quint32(AParent)) << 32) | quint64(quint32(AFragment));
}

// Brings a lookup up to date with the tree it indexes: a shrunken tree is indexed again from the
// start, nodes appended since the last call are added.
template <class TNodes>
void SyncNodeLookup(QMultiHash<quint64, int32_t> &ALookup, int32_t &ACount, const TNodes &ANodes)
{
  // Only a tree that got smaller is recognised as changed. One that was replaced and has grown
  // back to the old size or beyond looks merely extended, which is why code that replaces the
  // trees calls ResetPropertyNodeLookups as well.
  if (ACount > ANodes.size()) {
    ALookup.clear();
    ACount = 0;
  }
  // Starts at the first node not yet indexed. The hash is a multi-hash, so adding a node twice
  // would leave two entries for it, and ACount is what prevents that.
  for (int32_t i = ACount; i < ANodes.size(); ++i)
    ALookup.insert(NodeKey(ANodes[i].ParentIndex, ANodes[i].FragmentIndex), i);
  ACount = int32_t(ANodes.size());
}

// Fills each parent's child list in index order: count first, then append.
template <class TRecords, class TParentOf, class TChildren>
void FillChildLists(TRecords &ARecords, TParentOf AParentOf, TChildren AChildren)
{
  // For parents {-1, 0, 0, 1} the counts become {2, 1, 0, 0} and the lists {1, 2}, {3}, {} and {}.
  // Going through the records in index order is what leaves each list ascending.
  const int32_t n = int32_t(ARecords.size());
  std::vector<int32_t> counts(size_t(n), 0);
  for (int32_t i = 0; i < n; ++i) {
    // A parent index outside the array, or a record that names itself as parent, adds to no list.
    // The same test has to stand in both passes so that the reserved sizes match what is appended.
    const int32_t p = AParentOf(ARecords[i]);
    if (p >= 0 && p < n && p != i)
      ++counts[size_t(p)];
  }
  for (int32_t i = 0; i < n; ++i) {
    THtmlIntegerList &list = AChildren(ARecords[i]);
    list.clear();
    if (counts[size_t(i)] > 0)
      list.reserve(counts[size_t(i)]);
  }
  // Appending waits until every list has been cleared. In a single loop, a child placed before its
  // parent would be added first and then wiped when the parent's turn came.
  for (int32_t i = 0; i < n; ++i) {
    const int32_t p = AParentOf(ARecords[i]);
    if (p >= 0 && p < n && p != i)
      AChildren(ARecords[p]).append(i);
  }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Entry, clearing and dirty flags

void THtmlViewerViewport::ClearPaintPlan()
{
  // Layers go with their bitmaps; a painter holding a copy keeps its own shared reference. The
  // pixels nothing else holds serve the next plan's bitmaps they fit.
  KeepLayerBitmapsAsSpares();
  FFirstBandsOwed = true;
  FPaintLayers.clear();
  FItemRootFragmentIndexes.clear();
  FLayoutFragments.clear();
  // The owed signatures hold fragment indexes into the array just cleared, so they cannot outlive
  // it.
  ForgetOwedSignatures();
  FLayoutObjects.clear();
  FFragmentTreeNodes.clear();
  FFragmentToLayoutObjectIndexes.clear();
  FFragmentToTreeNodeIndexes.clear();
  FPaintChunks.clear();
  FStackingContexts.clear();
  FClipNodes.clear();
  FEffectNodes.clear();
  FTransformNodes.clear();
  // The lookups map to positions in the three trees emptied above and must be dropped with them.
  ResetPropertyNodeLookups();
  FDirtyFragmentFlags.clear();
  FDirtyLayoutObjectFlags.clear();
  FDirtyFragmentTreeNodeFlags.clear();
  FDirtyPaintChunkFlags.clear();
  FDirtyContextFlags.clear();
  FDirtyPaintLayerFlags.clear();
}

// Hash and counter are reset as a pair, because SyncNodeLookup trusts the counter to say which
// nodes are already in the hash. If a tree of 5 nodes were replaced by one of 8 without this call,
// the 5 old entries would stay and only nodes 5 to 7 would be added.
void THtmlViewerViewport::ResetPropertyNodeLookups()
{
  FClipNodeLookup.clear();
  FEffectNodeLookup.clear();
  FTransformNodeLookup.clear();
  FClipNodeLookupCount = 0;
  FEffectNodeLookupCount = 0;
  FTransformNodeLookupCount = 0;
}

// Builds the whole plan from scratch, each stage reading the arrays the one before it filled:
// fragments, then objects and tree, then chunks, then contexts and property trees, then layers.
// The stages therefore cannot be reordered. ALightweight affects only the first stage, which then
// leaves out text token fragments except for table items.
void THtmlViewerViewport::BuildPaintLayers(bool ALightweight)
{
  QElapsedTimer watch;
  watch.start();
  ClearPaintPlan();
  SyncStructureDirtyFlags();
  ClearStructureDirtyFlags();
  // Zeroed before the early returns below, so a build that stops early does not report the timings
  // of the previous one.
  FLastLayoutFragmentsMs = FLastLayoutObjectsMs = FLastPaintChunksMs = FLastStackingContextsMs =
      FLastPaintLayerTreeMs = 0;
  if (FItems.isEmpty())
    return;

  watch.restart();
  BuildLayoutFragments(ALightweight);
  FLastLayoutFragmentsMs = watch.elapsed();
  watch.restart();
  BuildLayoutObjectsAndFragmentTree();
  FLastLayoutObjectsMs = watch.elapsed();
  watch.restart();
  BuildPaintChunks();
  FLastPaintChunksMs = watch.elapsed();
  watch.restart();
  BuildStackingContexts();
  FLastStackingContextsMs = watch.elapsed();

  // Without chunks BuildStackingContexts creates no contexts at all, not even the root, so there
  // would be nothing to start the layer walk from.
  if (FPaintChunks.isEmpty())
    return;
  watch.restart();
  // Starts at the root context with no parent layer. The two zeros are the root effect and
  // transform nodes, so top-level layers are measured against the neutral roots.
  BuildContextLayers(0, -1, 0, 0);
  FLastPaintLayerTreeMs = watch.elapsed();
  // The sync at the end of BuildLayoutFragments ran while the later arrays were still empty. The
  // flag lists need their final sizes now, one entry for each object, tree node, chunk, context
  // and layer.
  SyncStructureDirtyFlags();
  ClearStructureDirtyFlags();
  // The figures are whole milliseconds, so a stage that took less than one shows as 0.
  FLastPaintLayersTrace = QString::asprintf("fragments=%d objects=%d chunks=%d contexts=%d layers=%d",
                                            int(FLastLayoutFragmentsMs), int(FLastLayoutObjectsMs),
                                            int(FLastPaintChunksMs), int(FLastStackingContextsMs),
                                            int(FLastPaintLayerTreeMs));
}

// Renews only the kernel. The plan holds copies of the kernel's bounds and parent links, so its
// fragments keep their old geometry until BuildLayoutFragments runs again. With no blocks the
// kernel is reset to an empty one, and items then become fragments without a parent.
void THtmlViewerViewport::RebuildLayoutKernel(float AWidth)
{
  if (FBlocks.isEmpty())
    FLayoutKernel = THtmlLayoutKernel();
  else
    BuildHtmlLayoutKernel(FBlocks, FLayoutKernel, AWidth);
}

// Returns -1 for a fragment index outside the map as well as for a fragment without a node, so
// callers can pass -1 straight in and test only the result.
int32_t THtmlViewerViewport::FragmentTreeNodeOf(int32_t AFragment) const
{
  return ValidIndex(FFragmentToTreeNodeIndexes, AFragment) ? FFragmentToTreeNodeIndexes[AFragment] : -1;
}

// Every fragment made for an item leads to that item's object, its tokens, rows and cells
// included, not just the root fragment. A kernel box without an item gives -1.
int32_t THtmlViewerViewport::LayoutObjectOfFragment(int32_t AFragment) const
{
  return ValidIndex(FFragmentToLayoutObjectIndexes, AFragment) ? FFragmentToLayoutObjectIndexes[AFragment] : -1;
}

void THtmlViewerViewport::AddDocumentDirtyFlags(THtmlDocumentDirtyFlags AFlags)
{
  // Merges with the bits already set instead of replacing them, so requests from several callers
  // add up. The cast is needed because the OR of two small integers yields an int.
  FDocumentDirtyFlags.Bits = uint8_t(FDocumentDirtyFlags.Bits | AFlags.Bits);
}

void THtmlViewerViewport::ClearFragmentDirtyFlags()
{
  ViewerPlan::ClearMarks(FDirtyFragmentFlags, FDirtyFragmentMarks);
}

// Only adjusts the length. Entries that survive the resize keep their bits, so a caller that wants
// a clean slate must call ClearFragmentDirtyFlags afterwards, as BuildLayoutFragments does.
void THtmlViewerViewport::SyncFragmentDirtyFlags()
{
  if (FDirtyFragmentFlags.size() != FLayoutFragments.size())
    FDirtyFragmentFlags.resize(FLayoutFragments.size());
}

// Brings each structure's flag list to the length of its array, keeping the bits of entries that
// remain. It has to run after the arrays change and before a flag is addressed by index.
void THtmlViewerViewport::SyncStructureDirtyFlags()
{
  const auto sync = [](THtmlDocumentDirtyFlagsList &AFlags, qsizetype ACount) {
    if (AFlags.size() != ACount)
      AFlags.resize(ACount);
  };
  sync(FDirtyLayoutObjectFlags, FLayoutObjects.size());
  sync(FDirtyFragmentTreeNodeFlags, FFragmentTreeNodes.size());
  sync(FDirtyPaintChunkFlags, FPaintChunks.size());
  sync(FDirtyContextFlags, FStackingContexts.size());
  sync(FDirtyPaintLayerFlags, FPaintLayers.size());
}

// Resets values and leaves lengths alone, so it is paired with SyncStructureDirtyFlags wherever
// the arrays may have changed size. The tree node flags are handled apart because
// FDirtyTreeNodeMarks is cleared along with them.
void THtmlViewerViewport::ClearStructureDirtyFlags()
{
  for (THtmlDocumentDirtyFlagsList *list :
       {&FDirtyLayoutObjectFlags, &FDirtyPaintChunkFlags, &FDirtyContextFlags, &FDirtyPaintLayerFlags})
    ViewerPlan::ClearMarks(*list);
  ViewerPlan::ClearMarks(FDirtyFragmentTreeNodeFlags, FDirtyTreeNodeMarks);
}

void THtmlViewerViewport::MarkAllLayersDirty()
{
  for (THtmlPaintLayer &layer : FPaintLayers)
    layer.Dirty = true;
}

// The ancestors are marked too because a group layer spans the layers below it: a change in a
// child concerns each group that encloses it. An index of -1 ends the walk, so passing -1 does
// nothing.
void THtmlViewerViewport::MarkLayerAndAncestorsDirty(int32_t ALayer)
{
  // Parents are always created before their children, so the walk ends; the step cap guards a
  // plan patched into a loop.
  for (qsizetype steps = 0; ValidIndex(FPaintLayers, ALayer) && steps <= FPaintLayers.size(); ++steps) {
    FPaintLayers[ALayer].Dirty = true;
    ALayer = FPaintLayers[ALayer].ParentLayerIndex;
  }
}

// Turns the list into a set once and hands over to the overload below, so the set is not rebuilt
// for each layer or item.
void THtmlViewerViewport::InvalidateLayersForImages(const QStringList &AUrls)
{
  if (FPaintLayers.isEmpty() || AUrls.isEmpty())
    return;
  InvalidateLayersForImages(THtmlImageUrlSet(AUrls));
}

// Works layer by layer: the strongest impact among the layer's items decides which flags are set,
// then the layer with its ancestors and the fragments of its items are marked. Level 0 means the
// images do not concern the layer, 1 asks for paint and composite, and 2 or more asks for layout
// and pre-paint as well.
void THtmlViewerViewport::InvalidateLayersForImages(const THtmlImageUrlSet &AUrls)
{
  if (FPaintLayers.isEmpty() || AUrls.IsEmpty())
    return;
  const auto markSubtree = [this](int32_t AFragment, THtmlDocumentDirtyFlags AFlags) {
    // The flag list must match the fragment array before it is indexed, because this can run after
    // the plan was changed.
    SyncFragmentDirtyFlags();
    NoteFragmentDirtyMarksAnywhere();
    if (!ValidIndex(FLayoutFragments, AFragment))
      return;
    const int32_t node = FragmentTreeNodeOf(AFragment);
    // Without a tree node there are no descendants to reach, so the fragment alone is marked.
    if (!ValidIndex(FFragmentTreeNodes, node)) {
      FDirtyFragmentFlags[AFragment].Bits |= AFlags.Bits;
      return;
    }
    // An explicit stack replaces recursion, so a deeply nested document cannot exhaust the call
    // stack. The visiting order does not matter, since flags are only added.
    QList<int32_t> stack{node};
    while (!stack.isEmpty()) {
      const int32_t n = stack.takeLast();
      if (!ValidIndex(FFragmentTreeNodes, n))
        continue;
      const THtmlFragmentTreeNode &tn = FFragmentTreeNodes[n];
      if (ValidIndex(FDirtyFragmentFlags, tn.SourceFragmentIndex))
        FDirtyFragmentFlags[tn.SourceFragmentIndex].Bits |= AFlags.Bits;
      for (int32_t c : tn.ChildNodeIndexes)
        if (c > n) // children always follow their parent; anything else would loop
          stack.append(c);
    }
  };
  for (int32_t l = 0; l < FPaintLayers.size(); ++l) {
    uint8_t level = 0;
    for (int32_t item : std::as_const(FPaintLayers[l].ItemIndexes)) {
      if (!ValidIndex(FItems, item))
        continue;
      level = MaxImageLayoutImpact(level, GetSceneImageLayoutImpact(FItems.at(item), AUrls));
      // Level 2 already selects the full set of flags, so looking at the remaining items could
      // change nothing.
      if (level >= 2)
        break;
    }
    if (level == 0)
      continue;
    MarkLayerAndAncestorsDirty(l);
    const THtmlDocumentDirtyFlags flags = level >= 2
                                              ? THtmlDocumentDirtyFlags{F::hddfLayout, F::hddfPrePaint, F::hddfPaint,
                                                                        F::hddfComposite}
                                              : THtmlDocumentDirtyFlags{F::hddfPaint, F::hddfComposite};
    // All items of the layer are marked, not only those showing one of the images, because the
    // level was worked out for the layer as a whole. Group layers are built without items, so they
    // are reached only as ancestors.
    for (int32_t item : std::as_const(FPaintLayers[l].ItemIndexes))
      if (ValidIndex(FItemRootFragmentIndexes, item))
        markSubtree(FItemRootFragmentIndexes[item], flags);
  }
}

// ---------------------------------------------------------------------------------------------
// Stage one: layout fragments

int32_t THtmlViewerViewport::AppendLayoutFragment(int32_t &ACount, int32_t AParent, int32_t AItem)
{
  // The array is reserved at the estimate and each fragment made once, where it stays (a
  // pre-sized array was written twice, a page of a large plan's 250-byte records each time).
  if (ACount < FLayoutFragments.size())
    FLayoutFragments[ACount] = THtmlLayoutFragment();
  else
    FLayoutFragments.emplaceBack();
  // Taken after the append, because growing the array may move it. The same holds for callers: a
  // reference to a fragment is good only until the next append that has to grow the array.
  THtmlLayoutFragment &f = FLayoutFragments[ACount];
  f.ParentIndex = AParent;
  f.ItemIndex = AItem;
  // A fresh fragment transforms about its centre, as a box without a transform-origin does. All
  // fragments share one such group until a block, an item or a cell writes its own: a text
  // token's fragment (nearly all of them) holds no group of its own.
  static const THtmlRareFields<THtmlLayoutFragmentExtra> KCentred = [] {
    THtmlRareFields<THtmlLayoutFragmentExtra> r;
    THtmlLayoutFragmentExtra &e = r.Edit();
    e.TransformOriginX = 50;
    e.TransformOriginY = 50;
    e.TransformOriginXIsPercent = true;
    e.TransformOriginYIsPercent = true;
    return r;
  }();
  f.ExtraFields = KCentred;
  // Returns the new fragment's index and then advances the counter: with ACount at 4 the result is
  // 4 and the counter becomes 5.
  return ACount++;
}

// Copies a block's style onto a kernel fragment. Bounds must already be set, since the clip
// rectangle is worked out from them. An item bound to the same block is applied afterwards and
// overrides most of what is written here.
void THtmlViewerViewport::ApplyBlockToFragment(THtmlLayoutFragment &AFragment, int32_t ABlock) const
{
  if (!ValidIndex(FBlocks, ABlock))
    return;
  const THtmlLayoutBlock &b = FBlocks.at(ABlock);
  // Block order serves as paint order until an item brings its own.
  AFragment.PaintOrder = ABlock;
  AFragment.ZIndex = b.ZIndex;
  AFragment.PositionKind = b.PositionKind;
  THtmlLayoutFragmentExtra &x = AFragment.EditExtra();
  x.OverflowHidden = b.OverflowHidden;
  x.Opacity = Clamp01(b.Opacity);
  x.CornerRadius = AtLeastZero(b.BorderRadius);
  CopyTransformAndFilter(AFragment, b);
  AFragment.Text = b.MetaText;
  SetLayoutFragmentUrl(AFragment, b.MetaUrl);
  TRectF clip;
  // The block's clip is an inset of the fragment's box, so it is computed from the bounds as they
  // are now, before an item can widen them.
  x.HasLocalClipRect = InsetClipRect(AFragment.Bounds, b, clip);
  x.LocalClipRect = clip;
}

// Lays an item's values over whatever the fragment holds, so it must follow ApplyBlockToFragment
// when both apply. AResumeSignature may be empty, which is the case while the plan still owes its
// signatures.
void THtmlViewerViewport::ApplyItemToFragment(THtmlLayoutFragment &AFragment, int32_t AItem,
                                              const QString &AResumeSignature) const
{
  if (!ValidIndex(FItems, AItem))
    return;
  const THtmlPaintItem &it = FItems.at(AItem);
  AFragment.Kind = PaintItemLayerKind(it);
  AFragment.ItemIndex = AItem;
  // The kernel box is kept and widened to what the item visibly covers, so the bounds can exceed
  // the item's rectangle. FragmentClipRect therefore goes back to the item's own rectangle when it
  // needs a clip.
  AFragment.Bounds = UnionRects(AFragment.Bounds, ComputePaintItemVisualBounds(it));
  // The source fields point at a piece of text and are filled only for token fragments; a root
  // fragment stands for the whole item and has them reset.
  AFragment.SourceParagraphIndex = -1;
  AFragment.SourceFragmentIndex = -1;
  AFragment.SourceTextOffset = 0;
  AFragment.SourceTextLength = 0;
  AFragment.PaintOrder = it.PaintOrder;
  AFragment.ZIndex = it.ZIndex;
  AFragment.PositionKind = it.PositionKind;
  THtmlLayoutFragmentExtra &x = AFragment.EditExtra();
  x.OverflowHidden = it.OverflowHidden;
  x.Opacity = Clamp01(it.Opacity);
  x.CornerRadius = AtLeastZero(it.CornerRadius);
  // A block's clip path stays unless the item brings its own clip.
  if (it.HasLocalClipRect) {
    x.HasLocalClipRect = true;
    x.LocalClipRect = it.LocalClipRect;
  }
  CopyTransformAndFilter(AFragment, it);
  x.HasTextBreakToken = it.HasTextBreakToken;
  x.TextBreakToken = it.TextBreakToken;
  AFragment.Text = it.Text;
  SetLayoutFragmentUrl(AFragment, it.Url);
  AFragment.ResumeSignature = AResumeSignature;
}

// Fills the array in three passes: one fragment per kernel fragment, with the first item of its
// block merged in; one for each item that found no kernel fragment; then the tokens, rows and
// cells below each item's root. This order puts parents before children, which the upward walks in
// the later stages depend on to end.
void THtmlViewerViewport::BuildLayoutFragments(bool ALightweight)
{
  const QList<THtmlNgFragment> &kernel = FLayoutKernel.Fragments;
  const int32_t itemCount = int32_t(FItems.size());

  // An upper estimate. With 10 kernel fragments, 4 items, 20 tokens and 6 cells it reserves 40,
  // although an item merged into a kernel fragment takes no slot of its own.
  qsizetype capacity = kernel.size() + itemCount;
  for (const THtmlPaintItem &it : std::as_const(FItems)) {
    if (!ALightweight || IsTableItem(it))
      capacity += it.TextTokens.size();
    capacity += it.TableRowRects.size() + it.CellRects.size();
  }
  FLayoutFragments.clear();
  FLayoutFragments.reserve(capacity);
  int32_t count = 0;

  // The signatures of the items and their tokens depend on the items alone. Items still shared
  // with a scene whose signatures a reader has made (in any viewer) take those at once, as shared
  // strings; otherwise they are owed until read (SignPlanFragments).
  THtmlScenePlanSignaturesPtr signatures;
  // Comparing the data pointers shows whether the viewer still shares the scene's item array. Once
  // either side has been modified it has its own copy, the pointers differ, and the scene's
  // signatures may no longer describe these items.
  if (!ALightweight && FSceneEntry && FSceneEntry->Items.size() == FItems.size() &&
      FSceneEntry->Items.constData() == FItems.constData())
    signatures = FSceneEntry->PlanSignatures.Get();
  if (!signatures) {
    // The items are kept as they were at build time, so signing them later does not pick up
    // changes made to FItems in between.
    FOwedSignatureItems = FItems;
    // Each entry is a pair of bits: 1 for the signature of the item's root fragment, 2 for those
    // of its tokens. A full build owes bit 1 for each item; bit 2 is added below once token
    // fragments exist. A lightweight build starts at 0, so there only table items with tokens come
    // to owe anything.
    FOwedSignatureParts.assign(size_t(itemCount), ALightweight ? 0 : 1);
    FOwedSignatureTokenStarts.assign(size_t(itemCount), -1);
  }
  const auto itemSignature = [&](int32_t AItem) -> QString {
    return signatures ? signatures->ItemSignatures.at(AItem) : QString();
  };

  FItemRootFragmentIndexes.fill(-1, itemCount);
  std::vector<int32_t> blockToItem(size_t(FBlocks.size()), -1);
  // The first item of a block wins the block's kernel fragment. Further items of that block find
  // the slot taken and get fragments of their own in the second pass.
  for (int32_t i = 0; i < itemCount; ++i) {
    const int32_t b = FItems.at(i).SourceBlockIndex;
    if (ValidIndex(FBlocks, b) && blockToItem[size_t(b)] < 0)
      blockToItem[size_t(b)] = i;
  }
  std::vector<int32_t> kernelToFragment(size_t(kernel.size()), -1);

  for (int32_t k = 0; k < kernel.size(); ++k) {
    const THtmlNgFragment &kf = kernel[k];
    // The parent's entry is filled only once the parent has been visited, so a kernel parent that
    // came later would read as -1 and leave this fragment without a parent.
    const int32_t parent = ValidIndex(kernel, kf.ParentIndex) ? kernelToFragment[size_t(kf.ParentIndex)] : -1;
    const int32_t f = AppendLayoutFragment(count, parent, -1);
    kernelToFragment[size_t(k)] = f;
    THtmlLayoutFragment &frag = FLayoutFragments[f];
    frag.Kind = KernelFragmentKind(kf.Kind);
    frag.Bounds = kf.Bounds;
    if (ValidIndex(FBlocks, kf.BlockIndex)) {
      ApplyBlockToFragment(frag, kf.BlockIndex);
      const int32_t item = blockToItem[size_t(kf.BlockIndex)];
      if (item >= 0) {
        ApplyItemToFragment(FLayoutFragments[f], item, itemSignature(item));
        FItemRootFragmentIndexes[item] = f;
      }
    }
  }

  for (int32_t i = 0; i < itemCount; ++i) {
    if (FItemRootFragmentIndexes[i] >= 0)
      continue;
    const THtmlPaintItem &it = FItems.at(i);
    int32_t parent = -1;
    const int32_t b = it.SourceBlockIndex;
    // The item hangs below the kernel fragment of its block, if there is one, so it still inherits
    // that box's clips, effects and transforms through the parent chain.
    if (ValidIndex(FLayoutKernel.BlockToFragmentIndexes, b)) {
      const int32_t kf = FLayoutKernel.BlockToFragmentIndexes.at(b);
      if (ValidIndex(kernel, kf))
        parent = kernelToFragment[size_t(kf)];
    }
    const int32_t f = AppendLayoutFragment(count, parent, i);
    THtmlLayoutFragment &frag = FLayoutFragments[f];
    frag.Bounds = TRectF();
    ApplyItemToFragment(frag, i, itemSignature(i));
    // Set directly, replacing the union made by ApplyItemToFragment: with no kernel box here, that
    // union would have started from an empty rectangle, and only the item's visual bounds are
    // wanted.
    frag.Bounds = ComputePaintItemVisualBounds(it);
    FItemRootFragmentIndexes[i] = f;
  }

  // The children come after all roots, and each item's tokens are appended in one run. That
  // unbroken run is what lets a token's fragment be found from a single start index.
  for (int32_t i = 0; i < itemCount; ++i) {
    const int32_t root = FItemRootFragmentIndexes[i];
    if (root < 0 || root >= count)
      continue;
    const THtmlPaintItem &it = FItems.at(i);
    // Children take order, z-index and position kind from their item and carry its index, which
    // later ties them to the item's layout object. The returned reference must be used before the
    // next append.
    const auto appendChild = [&](THtmlLayoutFragmentKind AKind, const TRectF &ABounds) -> THtmlLayoutFragment & {
      const int32_t f = AppendLayoutFragment(count, root, i);
      THtmlLayoutFragment &frag = FLayoutFragments[f];
      frag.Kind = AKind;
      frag.Bounds = ABounds;
      frag.PaintOrder = it.PaintOrder;
      frag.ZIndex = it.ZIndex;
      frag.PositionKind = it.PositionKind;
      return frag;
    };
    if (!ALightweight || IsTableItem(it)) {
      const QStringList *keys = signatures ? &signatures->TokenKeys.at(i) : nullptr;
      // The start has to be noted before the first token is appended. If it is 12, the item's
      // token 2 lives in fragment 14, which is where the signing code will look.
      if (!keys && !it.TextTokens.isEmpty()) {
        FOwedSignatureParts[size_t(i)] |= 2;
        FOwedSignatureTokenStarts[size_t(i)] = count;
      }
      for (qsizetype ti = 0; ti < it.TextTokens.size(); ++ti) {
        const THtmlTextLayoutToken &t = it.TextTokens.at(ti);
        THtmlLayoutFragment &frag = appendChild(THtmlLayoutFragmentKind::mlfTextToken, t.Rect);
        frag.SourceParagraphIndex = t.SourceParagraphIndex;
        frag.SourceFragmentIndex = t.SourceFragmentIndex;
        frag.SourceTextOffset = t.SourceTextOffset;
        frag.SourceTextLength = t.SourceTextLength;
        frag.Text = t.Text;
        SetLayoutFragmentUrl(frag, t.Style().LinkHref);
        if (keys)
          frag.ResumeSignature = keys->at(ti);
      }
    }
    for (const TRectF &r : it.TableRowRects)
      appendChild(THtmlLayoutFragmentKind::mlfTableRow, r);
    for (int32_t c = 0; c < it.CellRects.size(); ++c) {
      THtmlLayoutFragment &frag = appendChild(THtmlLayoutFragmentKind::mlfTableCell, it.CellRects[c]);
      // The cell details and the cell metadata may each be shorter than the list of rectangles. A
      // cell without them still gets a fragment, with the shared default group.
      if (c < it.CellItems.size()) {
        const THtmlLayoutCell &cell = it.CellItems[c];
        THtmlLayoutFragmentExtra &x = frag.EditExtra();
        x.OverflowHidden = cell.OverflowHidden;
        x.Opacity = Clamp01(cell.Opacity);
        x.CornerRadius = AtLeastZero(cell.BorderRadius);
        CopyTransformAndFilter(frag, cell);
        TRectF clip;
        x.HasLocalClipRect = InsetClipRect(it.CellRects[c], cell, clip);
        x.LocalClipRect = clip;
      }
      if (c < it.TableCells.size()) {
        const THtmlPaintTableCellMeta &meta = it.TableCells[c];
        // A cell's signature comes ready-made from the table metadata, so it is never part of what
        // the plan owes.
        frag.ResumeSignature = meta.ContentResumeSignature;
        // The extra group is edited only when there is a token to store. Editing it regardless
        // would give each cell a group of its own for nothing.
        if (meta.HasTextBreakToken) {
          frag.EditExtra().HasTextBreakToken = true;
          frag.EditExtra().TextBreakToken = meta.TextBreakToken;
        }
      }
    }
  }

  FLayoutFragments.resize(count);
  if (!signatures) {
    // Counts the items that still owe something, not the individual signatures. If there are none,
    // as in a lightweight plan without table text, the copy of the items is released at once.
    FOwedSignatureCount = std::count_if(FOwedSignatureParts.begin(), FOwedSignatureParts.end(),
                                        [](uint8_t AParts) { return AParts != 0; });
    if (FOwedSignatureCount == 0)
      ForgetOwedSignatures();
  }
  // The lengths are adjusted first and the bits cleared second, since the resize by itself would
  // keep old bits on the surviving entries.
  SyncFragmentDirtyFlags();
  ClearFragmentDirtyFlags();
  SyncStructureDirtyFlags();
  ClearStructureDirtyFlags();
}

// ---------------------------------------------------------------------------------------------
// Resume signatures owed to the fragments

void THtmlViewerViewport::ForgetOwedSignatures()
{
  // Fresh objects are assigned because clearing a vector would keep its storage; this gives the
  // memory back and lets go of the shared items.
  FOwedSignatureItems = THtmlPaintItems();
  FOwedSignatureParts = std::vector<uint8_t>();
  FOwedSignatureTokenStarts = std::vector<int32_t>();
  FOwedSignatureCount = 0;
}

// Strikes off the parts of an item's debt that have been paid or no longer matter. An item owing 3
// that settles 1 still owes 2 and stays in the count; settling 2 as well takes it out.
void THtmlViewerViewport::SettleOwedSignatures(int32_t AItem, uint8_t AParts)
{
  if (FOwedSignatureCount == 0 || AItem < 0 || size_t(AItem) >= FOwedSignatureParts.size())
    return;
  uint8_t &parts = FOwedSignatureParts[size_t(AItem)];
  // An item that owes nothing has already left the count. Letting it through would lower the count
  // a second time and drop the debts of other items.
  if (parts == 0)
    return;
  parts = uint8_t(parts & ~AParts);
  // Forgetting frees the vector that parts refers into, so nothing may use parts after this line.
  if (parts == 0 && --FOwedSignatureCount == 0)
    ForgetOwedSignatures();
}

// Computes the signatures of a single item from the kept copy and writes them into its fragments.
// An item that owes nothing is left alone, so calling this before each read costs little once the
// work is done.
void THtmlViewerViewport::SignPlanItemFragments(int32_t AItem) const
{
  if (FOwedSignatureCount == 0 || AItem < 0 || size_t(AItem) >= FOwedSignatureParts.size() ||
      FOwedSignatureParts[size_t(AItem)] == 0 || AItem >= FOwedSignatureItems.size())
    return;
  // The plan's arrays belong to the viewport, which is never a const object; reading them
  // completes them.
  auto &self = const_cast<THtmlViewerViewport &>(*this);
  const uint8_t parts = FOwedSignatureParts[size_t(AItem)];
  const THtmlPaintItem &it = FOwedSignatureItems.at(AItem);
  // The token keys are needed even when only the root is owed, because the item's own key is made
  // from them.
  QStringList keys;
  keys.reserve(it.TextTokens.size());
  for (const THtmlTextLayoutToken &t : it.TextTokens)
    keys.append(MakeTextMeasureKey(t));
  if (parts & 2) {
    const int32_t start = FOwedSignatureTokenStarts[size_t(AItem)];
    for (qsizetype ti = 0; ti < keys.size(); ++ti)
      if (start >= 0 && ValidIndex(FLayoutFragments, start + ti))
        self.FLayoutFragments[start + ti].ResumeSignature = keys.at(ti);
  }
  if ((parts & 1) && ValidIndex(FItemRootFragmentIndexes, AItem) &&
      ValidIndex(FLayoutFragments, FItemRootFragmentIndexes[AItem]))
    self.FLayoutFragments[FItemRootFragmentIndexes[AItem]].ResumeSignature = MakePaintItemMeasureKey(it, keys);
  // Comes last because it may release FOwedSignatureItems, which the reference to the item points
  // into. Both bits are settled at once.
  self.SettleOwedSignatures(AItem, 3);
}

// Pays every remaining debt in one go. The shared route computes through the scene entry and
// copies the results in; the other route signs item by item from the kept copy.
void THtmlViewerViewport::SignPlanFragments() const
{
  if (FOwedSignatureCount == 0)
    return;
  auto &self = const_cast<THtmlViewerViewport &>(*this);
  // A whole plan on the items of a shared scene signs through the scene, so that every other
  // viewer showing it takes the signatures as they are.
  THtmlScenePlanSignaturesPtr shared;
  // The shared route needs a plan in which each item is still outstanding and owes its root
  // signature. That excludes lightweight plans and plans partly signed already. The pointer
  // comparison again confirms that the items are those of the scene.
  if (FOwedSignatureCount == FOwedSignatureItems.size() && FSceneEntry &&
      FSceneEntry->Items.size() == FOwedSignatureItems.size() &&
      FSceneEntry->Items.constData() == FOwedSignatureItems.constData() &&
      std::all_of(FOwedSignatureParts.begin(), FOwedSignatureParts.end(), [](uint8_t AParts) { return AParts & 1; }))
    shared = ScenePlanSignaturesOf(*FSceneEntry);
  if (!shared) {
    // Size and count are read anew on each round, because settling the last item empties the
    // vectors while the loop is running.
    for (int32_t i = 0; i < int32_t(FOwedSignatureParts.size()) && FOwedSignatureCount > 0; ++i)
      SignPlanItemFragments(i);
    return;
  }
  for (int32_t i = 0; i < int32_t(FOwedSignatureParts.size()); ++i) {
    const uint8_t parts = FOwedSignatureParts[size_t(i)];
    const QStringList &keys = shared->TokenKeys.at(i);
    if (parts & 2) {
      const int32_t start = FOwedSignatureTokenStarts[size_t(i)];
      for (qsizetype ti = 0; ti < keys.size(); ++ti)
        if (start >= 0 && ValidIndex(FLayoutFragments, start + ti))
          self.FLayoutFragments[start + ti].ResumeSignature = keys.at(ti);
    }
    if ((parts & 1) && ValidIndex(FItemRootFragmentIndexes, i) && ValidIndex(FLayoutFragments, FItemRootFragmentIndexes[i]))
      self.FLayoutFragments[FItemRootFragmentIndexes[i]].ResumeSignature = shared->ItemSignatures.at(i);
  }
  // The whole debt is dropped together here, so the per-item settling is not needed on this route.
  self.ForgetOwedSignatures();
}

// ---------------------------------------------------------------------------------------------
// Stage two: layout objects and the fragment tree

void THtmlViewerViewport::BuildLayoutObjectsAndFragmentTree()
{
  // Makes one layout object for each item that has a root fragment, links every object to the
  // nearest object above it, and mirrors the fragments as a tree. It needs
  // FItemRootFragmentIndexes and the parent links from the first stage.
  const int32_t itemCount = int32_t(FItems.size());
  const int32_t fragmentCount = int32_t(FLayoutFragments.size());
  FLayoutObjects.clear();
  FLayoutObjects.reserve(itemCount);
  FFragmentTreeNodes.clear();
  FFragmentTreeNodes.resize(fragmentCount);
  FFragmentToLayoutObjectIndexes.fill(-1, fragmentCount);
  FFragmentToTreeNodeIndexes.fill(-1, fragmentCount);
  // Objects are numbered without gaps, so an item's index and its object's index part ways as soon
  // as one item lacks a root fragment. This map translates between them.
  std::vector<int32_t> itemToObject(size_t(itemCount), -1);

  for (int32_t i = 0; i < itemCount && i < FItemRootFragmentIndexes.size(); ++i) {
    const int32_t root = FItemRootFragmentIndexes[i];
    if (!ValidIndex(FLayoutFragments, root))
      continue;
    const THtmlLayoutFragment &rf = FLayoutFragments[root];
    THtmlLayoutObject o;
    o.Kind = ObjectKindOf(FItems.at(i));
    o.ItemIndex = i;
    CopyRootFragmentToObject(o, rf, root);
    itemToObject[size_t(i)] = int32_t(FLayoutObjects.size());
    FFragmentToLayoutObjectIndexes[root] = int32_t(FLayoutObjects.size());
    FLayoutObjects.append(std::move(o));
  }
  FLayoutObjects.squeeze();

  // Extends the mapping from root fragments to all fragments of an item. Fragments without an item
  // keep -1 and are passed over when the parent objects are looked up.
  for (int32_t f = 0; f < fragmentCount; ++f) {
    const int32_t item = FLayoutFragments[f].ItemIndex;
    if (item >= 0 && item < itemCount)
      FFragmentToLayoutObjectIndexes[f] = itemToObject[size_t(item)];
  }

  for (int32_t o = 0; o < FLayoutObjects.size(); ++o) {
    THtmlLayoutObject &obj = FLayoutObjects[o];
    obj.ParentIndex = -1;
    // Climbs from the root fragment's parent to the first fragment owned by another object. If
    // object B's root is fragment 5, below a plain box 2, which is below object A's fragment 1,
    // the walk skips 2 and makes A the parent.
    int32_t f = FLayoutFragments[obj.RootFragmentIndex].ParentIndex;
    while (ValidIndex(FLayoutFragments, f)) {
      const int32_t owner = FFragmentToLayoutObjectIndexes[f];
      // A kernel fragment may carry the object's own item; its own object is never its parent.
      if (owner >= 0 && owner != o) {
        obj.ParentIndex = owner;
        break;
      }
      const int32_t next = FLayoutFragments[f].ParentIndex;
      if (next >= f) // parents precede children; anything else is not a tree
        break;
      f = next;
    }
  }
  FillChildLists(
      FLayoutObjects, [](const THtmlLayoutObject &O) { return O.ParentIndex; },
      [](THtmlLayoutObject &O) -> THtmlIntegerList & { return O.ChildObjectIndexes; });

  // Tree nodes correspond one to one to fragments, with equal indexes. The code still goes through
  // the maps, so other code should do so as well.
  for (int32_t i = 0; i < fragmentCount; ++i) {
    const THtmlLayoutFragment &frag = FLayoutFragments[i];
    THtmlFragmentTreeNode &node = FFragmentTreeNodes[i];
    // A parent that does not precede its child is dropped and the node becomes a root. The lookup
    // works within this same loop because the parent's entry in FFragmentToTreeNodeIndexes was
    // written on an earlier round.
    node.ParentIndex = frag.ParentIndex < i ? FragmentTreeNodeOf(frag.ParentIndex) : -1;
    node.LayoutObjectIndex = LayoutObjectOfFragment(i);
    node.SourceFragmentIndex = i;
    node.Bounds = frag.Bounds;
    node.Kind = frag.Kind;
    // Of all fragments leading to an object just one is its root, and only that one is written
    // back as the object's tree node.
    node.IsLayoutObjectRoot =
        ValidIndex(FLayoutObjects, node.LayoutObjectIndex) && FLayoutObjects[node.LayoutObjectIndex].RootFragmentIndex == i;
    if (node.IsLayoutObjectRoot)
      FLayoutObjects[node.LayoutObjectIndex].FragmentTreeNodeIndex = i;
    FFragmentToTreeNodeIndexes[i] = i;
  }
  FillChildLists(
      FFragmentTreeNodes, [](const THtmlFragmentTreeNode &N) { return N.ParentIndex; },
      [](THtmlFragmentTreeNode &N) -> THtmlIntegerList & { return N.ChildNodeIndexes; });
}

// ---------------------------------------------------------------------------------------------
// Stage three: paint chunks

void THtmlViewerViewport::BuildPaintChunks()
{
  // Groups neighbouring objects that paint alike into chunks. A chunk takes its kind, order,
  // z-index and position from its first item, and later members only extend its lists and bounds.
  FPaintChunks.clear();
  FPaintChunks.resize(std::min<qsizetype>(FLayoutObjects.size(), 16));
  int32_t count = 0;
  // Indexing the objects by root fragment lets the loop below visit them in fragment order instead
  // of item order, without a sort.
  std::vector<int32_t> objectAtFragment(size_t(FLayoutFragments.size()), -1);
  for (int32_t o = 0; o < FLayoutObjects.size(); ++o) {
    const int32_t root = FLayoutObjects[o].RootFragmentIndex;
    if (ValidIndex(FLayoutFragments, root))
      objectAtFragment[size_t(root)] = o;
  }

  bool open = false;
  THtmlPaintChunk chunk;
  int32_t chunkBucket = 0, chunkParent = -1;
  const auto flush = [&]() {
    if (!open)
      return;
    chunk.ItemIndexes.squeeze();
    chunk.FragmentIndexes.squeeze();
    // Grows by doubling from at most 16 entries, and the surplus is cut off at the end.
    if (count >= FPaintChunks.size())
      FPaintChunks.resize(std::max<qsizetype>(2 * FPaintChunks.size(), 16));
    FPaintChunks[count++] = std::move(chunk);
    // The chunk was moved from, so it is given a fresh value before the next group writes into it.
    chunk = THtmlPaintChunk();
    open = false;
  };

  for (int32_t root = 0; root < int32_t(objectAtFragment.size()); ++root) {
    const int32_t o = objectAtFragment[size_t(root)];
    if (o < 0)
      continue;
    const THtmlLayoutObject &obj = FLayoutObjects[o];
    if (!ValidIndex(FItems, obj.ItemIndex))
      continue;
    const THtmlPaintItem &it = FItems.at(obj.ItemIndex);
    const int32_t parent = FLayoutFragments[root].ParentIndex;
    const int32_t bucket = ZOrderBucket(obj.PositionKind, obj.ZIndex);
    // Two separate questions: ownChunk keeps the item from sharing a chunk with others, while
    // isContext decides whether the next stage opens a stacking context for the chunk.
    const bool ownChunk = PaintItemCreatesStackingContext(it);
    const bool isContext = PaintItemHasVisualEffect(it);
    const THtmlPaintChunkKind kind = PaintItemLayerClass(it);
    // An item joins the open chunk only when everything matches, parent fragment included, so the
    // members have the same ancestors. If roots 2, 3 and 4 are alike but 3 demands its own chunk,
    // the result is three chunks, not two.
    if (open && !ownChunk && isContext == chunk.IsStackingContext && bucket == chunkBucket &&
        obj.ZIndex == chunk.ZIndex && kind == chunk.Kind && parent == chunkParent) {
      chunk.ItemIndexes.append(obj.ItemIndex);
      chunk.FragmentIndexes.append(root);
      chunk.Bounds = UnionRects(chunk.Bounds, ComputePaintItemVisualBounds(it));
      continue;
    }
    flush();
    chunk.Kind = kind;
    chunk.PaintOrder = obj.PaintOrder;
    chunk.ZIndex = obj.ZIndex;
    chunk.PositionKind = obj.PositionKind;
    chunk.OverflowHidden = obj.OverflowHidden;
    chunk.IsStackingContext = isContext;
    chunk.ContextIndex = -1;
    chunk.Bounds = ComputePaintItemVisualBounds(it);
    chunk.ItemIndexes = {obj.ItemIndex};
    chunk.FragmentIndexes = {root};
    chunkBucket = bucket;
    chunkParent = parent;
    open = true;
    // Closing the chunk at once keeps the next item from joining it. Not joining the previous
    // chunk was already ensured by the test above.
    if (ownChunk)
      flush();
  }
  // The last group has no successor to trigger its flush.
  flush();
  FPaintChunks.resize(count);
}

// ---------------------------------------------------------------------------------------------
// Stage four: stacking contexts and property trees

int32_t THtmlViewerViewport::ChunkOwnerFragment(int32_t AChunk) const
{
  // The first fragment speaks for the whole chunk: its ancestors supply the clip, effect and
  // transform. If the chunk's fragment list is unusable, the root fragment of its first item is
  // tried, and -1 means that no owner was found.
  if (!ValidIndex(FPaintChunks, AChunk))
    return -1;
  const THtmlPaintChunk &c = FPaintChunks[AChunk];
  if (!c.FragmentIndexes.isEmpty() && ValidIndex(FLayoutFragments, c.FragmentIndexes.first()))
    return c.FragmentIndexes.first();
  if (!c.ItemIndexes.isEmpty() && ValidIndex(FItemRootFragmentIndexes, c.ItemIndexes.first())) {
    const int32_t root = FItemRootFragmentIndexes[c.ItemIndexes.first()];
    if (ValidIndex(FLayoutFragments, root))
      return root;
  }
  return -1;
}

// Runs in passes that build on each other: create the contexts, link them to their parents, hand
// out the ordinary chunks, spread the bounds upwards, then write the clips and property nodes.
// Objects, the fragment tree and the chunks must be complete beforehand.
void THtmlViewerViewport::BuildStackingContexts()
{
  FStackingContexts.clear();
  FClipNodes.clear();
  FEffectNodes.clear();
  FTransformNodes.clear();
  ResetPropertyNodeLookups();
  if (FPaintChunks.isEmpty())
    return;
  EnsureRootPropertyNodes();
  std::vector<int32_t> fragmentToContext(size_t(FLayoutFragments.size()), -1);

  THtmlStackingContext root;
  root.ClipNodeIndex = 0;
  root.EffectNodeIndex = 0;
  root.TransformNodeIndex = 0;
  root.Phase = THtmlStackingContextPhase::mscpInFlow;
  root.IsRoot = true;
  // The root has to sit at index 0, because the lookup below returns 0 for "none found" and takes
  // only larger numbers as a hit.
  FStackingContexts.append(root);

  for (int32_t k = 0; k < FPaintChunks.size(); ++k) {
    THtmlPaintChunk &chunk = FPaintChunks[k];
    chunk.ContextIndex = -1;
    if (!chunk.IsStackingContext)
      continue;
    THtmlStackingContext c;
    c.ChunkIndex = k;
    c.OwnerFragmentIndex = ChunkOwnerFragment(k);
    c.OwnerLayoutObjectIndex = LayoutObjectOfFragment(c.OwnerFragmentIndex);
    c.OwnerFragmentTreeNodeIndex = FragmentTreeNodeOf(c.OwnerFragmentIndex);
    c.Bounds = chunk.Bounds;
    c.PaintOrder = chunk.PaintOrder;
    c.ZIndex = chunk.ZIndex;
    c.PositionKind = chunk.PositionKind;
    c.Phase = StackingPhaseOf(chunk);
    c.IsRoot = false;
    // Noted before the append, when the current size is exactly the index the new context will
    // get.
    chunk.ContextIndex = int32_t(FStackingContexts.size());
    if (c.OwnerFragmentIndex >= 0)
      fragmentToContext[size_t(c.OwnerFragmentIndex)] = chunk.ContextIndex;
    FStackingContexts.append(std::move(c));
  }

  // The nearest context owned by an ancestor fragment (from AFragment itself), else the root.
  const auto contextAbove = [&](int32_t AFragment) {
    for (int32_t f = AFragment; ValidIndex(FLayoutFragments, f);) {
      if (fragmentToContext[size_t(f)] > 0)
        return fragmentToContext[size_t(f)];
      const int32_t next = FLayoutFragments[f].ParentIndex;
      if (next >= f)
        break;
      f = next;
    }
    return 0;
  };

  // The search starts at the owner's parent, as starting at the owner would find the context
  // itself. Contexts must all exist before this pass, since a parent may have been created after
  // its child.
  for (int32_t c = 1; c < FStackingContexts.size(); ++c) {
    const int32_t owner = FStackingContexts[c].OwnerFragmentIndex;
    int32_t parent = ValidIndex(FLayoutFragments, owner) ? contextAbove(FLayoutFragments[owner].ParentIndex) : 0;
    if (parent == c)
      parent = 0;
    FStackingContexts[c].ParentIndex = parent;
    FStackingContexts[parent].ChildContextIndexes.append(c);
  }

  // A chunk that opens a context is not listed here: its context refers to it through ChunkIndex
  // and BuildContextLayers paints it separately. Listing it too would paint it twice.
  for (int32_t k = 0; k < FPaintChunks.size(); ++k) {
    THtmlPaintChunk &chunk = FPaintChunks[k];
    if (chunk.IsStackingContext)
      continue;
    const int32_t c = contextAbove(ChunkOwnerFragment(k));
    chunk.ContextIndex = c;
    THtmlStackingContext &ctx = FStackingContexts[c];
    ctx.ChunkIndexes.append(k);
    ctx.Bounds = UnionRects(ctx.Bounds, chunk.Bounds);
  }

  // Each context adds its bounds to all its ancestors, so the outcome does not depend on the order
  // of the contexts. It must follow the chunk pass, which still enlarges the bounds. The step
  // limit ends the walk if the parent links form a loop.
  for (int32_t c = 1; c < FStackingContexts.size(); ++c) {
    const TRectF bounds = FStackingContexts[c].Bounds;
    int32_t p = FStackingContexts[c].ParentIndex;
    for (qsizetype steps = 0; ValidIndex(FStackingContexts, p) && steps < FStackingContexts.size(); ++steps) {
      FStackingContexts[p].Bounds = UnionRects(FStackingContexts[p].Bounds, bounds);
      p = FStackingContexts[p].ParentIndex;
    }
  }

  for (int32_t c = 1; c < FStackingContexts.size(); ++c)
    WriteStackingContextClipAndNodes(c);

  // The root has no chunk of its own, so it borrows order, z-index and position kind from its
  // first chunk or, failing that, from its first child context.
  THtmlStackingContext &r = FStackingContexts[0];
  if (!r.ChunkIndexes.isEmpty()) {
    const THtmlPaintChunk &first = FPaintChunks[r.ChunkIndexes.first()];
    r.PaintOrder = first.PaintOrder;
    r.ZIndex = first.ZIndex;
    r.PositionKind = first.PositionKind;
  } else if (!r.ChildContextIndexes.isEmpty()) {
    const THtmlStackingContext &first = FStackingContexts[r.ChildContextIndexes.first()];
    r.PaintOrder = first.PaintOrder;
    r.ZIndex = first.ZIndex;
    r.PositionKind = first.PositionKind;
  }
}

// Node 0 of each tree is the neutral root that the node functions return for a fragment with no
// clip, effect or transform. Only missing roots are added, so this can be called before each
// lookup without disturbing existing nodes.
void THtmlViewerViewport::EnsureRootPropertyNodes()
{
  if (FClipNodes.isEmpty()) {
    THtmlClipPropertyNode n;
    n.IsRoot = true;
    FClipNodes.append(n);
  }
  if (FEffectNodes.isEmpty()) {
    THtmlEffectPropertyNode n;
    n.IsRoot = true;
    FEffectNodes.append(n);
  }
  if (FTransformNodes.isEmpty()) {
    THtmlTransformPropertyNode n;
    n.OriginX = 50;
    n.OriginY = 50;
    n.OriginXIsPercent = true;
    n.OriginYIsPercent = true;
    n.IsRoot = true;
    n.IsIdentity = true;
    FTransformNodes.append(n);
  }
}

// Picks the most specific rectangle available: an explicit local clip, then the item's own
// rectangle if this is the item's root fragment, then the fragment's bounds. The bounds come last
// because a root fragment's were widened to the item's visual extent.
TRectF THtmlViewerViewport::FragmentClipRect(int32_t AFragment) const
{
  if (!ValidIndex(FLayoutFragments, AFragment))
    return TRectF();
  const THtmlLayoutFragment &f = FLayoutFragments[AFragment];
  if (f.Extra().HasLocalClipRect)
    return f.Extra().LocalClipRect;
  if (ValidIndex(FItemRootFragmentIndexes, f.ItemIndex) && FItemRootFragmentIndexes[f.ItemIndex] == AFragment &&
      ValidIndex(FItems, f.ItemIndex))
    return FItems.at(f.ItemIndex).Rect;
  return f.Bounds;
}

// Climbs from the fragment itself to the top, narrowing ARect with each clipping fragment on the
// way. AFragments is therefore ordered from the innermost clip outwards. When the result is false
// the list is empty and ARect has no area.
bool THtmlViewerViewport::CollectClipAncestors(int32_t AFragment, TRectF &ARect, THtmlIntegerList &AFragments) const
{
  ARect = TRectF();
  AFragments.clear();
  bool any = false;
  int32_t node = FragmentTreeNodeOf(AFragment);
  for (qsizetype steps = 0; ValidIndex(FFragmentTreeNodes, node) && steps <= FFragmentTreeNodes.size(); ++steps) {
    const THtmlFragmentTreeNode &tn = FFragmentTreeNodes[node];
    const int32_t f = tn.SourceFragmentIndex;
    if (ValidIndex(FLayoutFragments, f) && (FLayoutFragments[f].Extra().OverflowHidden || FLayoutFragments[f].Extra().HasLocalClipRect)) {
      const TRectF r = FragmentClipRect(f);
      // A clipping fragment without area is passed over and adds nothing to the chain.
      if (HasArea(r)) {
        ARect = any ? ClipRectTo(ARect, r) : r;
        any = true;
        AFragments.append(f);
        if (!HasArea(ARect))
          break;
      }
    }
    node = tn.ParentIndex;
  }
  if (any && HasArea(ARect))
    return true;
  AFragments.clear();
  return false;
}

// Finds or creates the path of clip nodes for a fragment and returns the innermost one. If
// fragment 9 lies inside 4 and both clip, the chain is {9, 4}: a node for 4 is placed under the
// root, then one for 9 under that. Another fragment inside 4 reuses the first node.
int32_t THtmlViewerViewport::ClipNodeForFragment(int32_t AFragment)
{
  EnsureRootPropertyNodes();
  TRectF combined;
  THtmlIntegerList chain;
  if (!CollectClipAncestors(AFragment, combined, chain))
    return 0;
  SyncNodeLookup(FClipNodeLookup, FClipNodeLookupCount, FClipNodes);
  int32_t parent = 0;
  // The chain runs from the inside out, so it is read backwards: a parent node must exist before
  // its child can refer to it and combine with its rectangle.
  for (qsizetype i = chain.size() - 1; i >= 0; --i) {
    const int32_t f = chain[i];
    const TRectF r = FragmentClipRect(f);
    if (!HasArea(r))
      continue;
    int32_t found = -1;
    // One parent and fragment pair can have several nodes with different rectangles, so the values
    // are compared as well as the key. Entries with equal keys lie next to each other in the hash,
    // hence the loop ends when the key changes.
    for (auto it = FClipNodeLookup.constFind(NodeKey(parent, f)); it != FClipNodeLookup.cend() && it.key() == NodeKey(parent, f); ++it) {
      const THtmlClipPropertyNode &n = FClipNodes[it.value()];
      if (n.HasClipRect && Near(n.ClipRect.Left, r.Left, 0.05f) && Near(n.ClipRect.Top, r.Top, 0.05f) &&
          Near(n.ClipRect.Right, r.Right, 0.05f) && Near(n.ClipRect.Bottom, r.Bottom, 0.05f)) {
        found = it.value();
        break;
      }
    }
    if (found < 0) {
      THtmlClipPropertyNode n;
      n.ParentIndex = parent;
      n.FragmentIndex = f;
      n.HasClipRect = true;
      n.ClipRect = r;
      // This reference points into the array that is appended to a few lines below, so it must not
      // be used after that append.
      const THtmlClipPropertyNode &p = FClipNodes[parent];
      n.CombinedClipRect = p.HasCombinedClipRect ? ClipRectTo(p.CombinedClipRect, r) : r;
      n.HasCombinedClipRect = HasArea(n.CombinedClipRect);
      if (!n.HasCombinedClipRect)
        n.CombinedClipRect = TRectF();
      found = int32_t(FClipNodes.size());
      FClipNodes.append(n);
      FClipNodeLookup.insert(NodeKey(parent, f), found);
      // Keeping the counter level with the tree stops the next SyncNodeLookup from entering this
      // node a second time.
      FClipNodeLookupCount = int32_t(FClipNodes.size());
    }
    parent = found;
  }
  return std::clamp<int32_t>(parent, 0, int32_t(FClipNodes.size()) - 1);
}

// Works like ClipNodeForFragment, with a chain of the fragments whose effect is visible, the
// fragment itself included. Each node keeps its local values, for deciding on group layers, and
// the values combined down from the root, for the relative ones.
int32_t THtmlViewerViewport::EffectNodeForFragment(int32_t AFragment)
{
  EnsureRootPropertyNodes();
  QList<int32_t> chain;
  int32_t node = FragmentTreeNodeOf(AFragment);
  for (qsizetype steps = 0; ValidIndex(FFragmentTreeNodes, node) && steps <= FFragmentTreeNodes.size(); ++steps) {
    const int32_t f = FFragmentTreeNodes[node].SourceFragmentIndex;
    if (ValidIndex(FLayoutFragments, f) && IsVisibleEffect(FragmentEffectOf(FLayoutFragments[f])))
      chain.append(f);
    node = FFragmentTreeNodes[node].ParentIndex;
  }
  if (chain.isEmpty())
    return 0;
  SyncNodeLookup(FEffectNodeLookup, FEffectNodeLookupCount, FEffectNodes);
  int32_t parent = 0;
  for (qsizetype i = chain.size() - 1; i >= 0; --i) {
    const int32_t f = chain[i];
    const TFragmentEffect e = FragmentEffectOf(FLayoutFragments[f]);
    int32_t found = -1;
    const quint64 key = NodeKey(parent, f);
    for (auto it = FEffectNodeLookup.constFind(key); it != FEffectNodeLookup.cend() && it.key() == key; ++it) {
      const THtmlEffectPropertyNode &n = FEffectNodes[it.value()];
      if (Near(n.LocalOpacity, e.Opacity, 0.001f) && Near(n.LocalBlurPx, e.Blur, 0.01f) &&
          Near(n.LocalBrightness, e.Brightness, 0.001f) && Near(n.LocalGrayscale, e.Grayscale, 0.001f)) {
        found = it.value();
        break;
      }
    }
    if (found < 0) {
      THtmlEffectPropertyNode n;
      n.ParentIndex = parent;
      n.FragmentIndex = f;
      n.LocalOpacity = e.Opacity;
      n.LocalBlurPx = e.Blur;
      n.LocalBrightness = e.Brightness;
      n.LocalGrayscale = e.Grayscale;
      if (ValidIndex(FEffectNodes, parent)) {
        const THtmlEffectPropertyNode &p = FEffectNodes[parent];
        // Opacity and brightness multiply along the path, while blur and grayscale add up. An
        // opacity of 0.5 inside one of 0.8 combines to 0.4, and a blur of 3 inside one of 2 to 5.
        // The Relative functions undo this with a division or a subtraction, so the two sides must
        // change together.
        n.CombinedOpacity = p.CombinedOpacity * e.Opacity;
        n.CombinedBlurPx = p.CombinedBlurPx + e.Blur;
        n.CombinedBrightness = ClampBrightness(p.CombinedBrightness * e.Brightness);
        n.CombinedGrayscale = ClampGrayscale(p.CombinedGrayscale + e.Grayscale);
      } else {
        n.CombinedOpacity = e.Opacity;
        n.CombinedBlurPx = e.Blur;
        n.CombinedBrightness = e.Brightness;
        n.CombinedGrayscale = e.Grayscale;
      }
      found = int32_t(FEffectNodes.size());
      FEffectNodes.append(n);
      FEffectNodeLookup.insert(key, found);
      FEffectNodeLookupCount = int32_t(FEffectNodes.size());
    }
    parent = found;
  }
  return std::max(parent, 0);
}

// Same scheme as for clips and effects. The candidate node is filled in before the search because
// its fields are what existing nodes are compared with; its matrices are computed only if none
// matches.
int32_t THtmlViewerViewport::TransformNodeForFragment(int32_t AFragment)
{
  EnsureRootPropertyNodes();
  QList<int32_t> chain;
  int32_t node = FragmentTreeNodeOf(AFragment);
  for (qsizetype steps = 0; ValidIndex(FFragmentTreeNodes, node) && steps <= FFragmentTreeNodes.size(); ++steps) {
    const int32_t f = FFragmentTreeNodes[node].SourceFragmentIndex;
    if (ValidIndex(FLayoutFragments, f) && HasVisibleTransform(FLayoutFragments[f]))
      chain.append(f);
    node = FFragmentTreeNodes[node].ParentIndex;
  }
  if (chain.isEmpty())
    return 0;
  SyncNodeLookup(FTransformNodeLookup, FTransformNodeLookupCount, FTransformNodes);
  int32_t parent = 0;
  for (qsizetype i = chain.size() - 1; i >= 0; --i) {
    const int32_t f = chain[i];
    const THtmlLayoutFragment &fragment = FLayoutFragments[f];
    const THtmlLayoutFragmentExtra &frag = fragment.Extra();
    THtmlTransformPropertyNode v;
    v.ParentIndex = parent;
    v.FragmentIndex = f;
    v.TranslateX = frag.TransformTranslateX;
    v.TranslateY = frag.TransformTranslateY;
    v.ScaleX = NonZeroScale(frag.TransformScaleX);
    v.ScaleY = NonZeroScale(frag.TransformScaleY);
    v.RotationDeg = frag.TransformRotationDeg;
    v.OriginX = frag.TransformOriginX;
    v.OriginY = frag.TransformOriginY;
    v.OriginXIsPercent = frag.TransformOriginXIsPercent;
    v.OriginYIsPercent = frag.TransformOriginYIsPercent;
    v.SkewXDeg = frag.TransformSkewXDeg;
    v.SkewYDeg = frag.TransformSkewYDeg;
    int32_t found = -1;
    const quint64 key = NodeKey(parent, f);
    for (auto it = FTransformNodeLookup.constFind(key); it != FTransformNodeLookup.cend() && it.key() == key; ++it) {
      const THtmlTransformPropertyNode &n = FTransformNodes[it.value()];
      // The percent flags must match exactly, since an origin of 50 percent and one of 50 units
      // are different points despite the equal number.
      if (Near(n.TranslateX, v.TranslateX, 0.01f) && Near(n.TranslateY, v.TranslateY, 0.01f) &&
          Near(n.ScaleX, v.ScaleX, 0.001f) && Near(n.ScaleY, v.ScaleY, 0.001f) &&
          Near(n.RotationDeg, v.RotationDeg, 0.01f) && Near(n.OriginX, v.OriginX, 0.01f) &&
          Near(n.OriginY, v.OriginY, 0.01f) && n.OriginXIsPercent == v.OriginXIsPercent &&
          n.OriginYIsPercent == v.OriginYIsPercent && Near(n.SkewXDeg, v.SkewXDeg, 0.01f) &&
          Near(n.SkewYDeg, v.SkewYDeg, 0.01f)) {
        found = it.value();
        break;
      }
    }
    if (found < 0) {
      v.LocalMatrix = BuildPaintItemTransform(fragment.Bounds, v.OriginXIsPercent, v.OriginYIsPercent, v.TranslateX,
                                              v.TranslateY, v.ScaleX, v.ScaleY, v.RotationDeg, v.OriginX, v.OriginY,
                                              v.SkewXDeg, v.SkewYDeg);
      // The fragment's own matrix stands on the left and so acts first, followed by those of its
      // ancestors. If it moves by 10 and its parent doubles about zero, x = 1 goes to 11 and then
      // to 22; the reverse order would give 12. RelativeTransform relies on this order.
      v.CombinedMatrix = MatrixMultiply(v.LocalMatrix, CombinedTransformOf(parent));
      v.IsRoot = false;
      v.IsIdentity = IsIdentityMatrix(v.LocalMatrix);
      found = int32_t(FTransformNodes.size());
      FTransformNodes.append(v);
      FTransformNodeLookup.insert(key, found);
      FTransformNodeLookupCount = int32_t(FTransformNodes.size());
    }
    parent = found;
  }
  return std::max(parent, 0);
}

TMatrix THtmlViewerViewport::CombinedTransformOf(int32_t ANode) const
{
  return ValidIndex(FTransformNodes, ANode) ? FTransformNodes[ANode].CombinedMatrix : TMatrix();
}

// Succeeds only when the node's path leaves a combined rectangle with area. On failure ARect is
// reset, so a caller does not go on with an old value.
bool THtmlViewerViewport::TryGetClipNodeRect(int32_t ANode, TRectF &ARect) const
{
  if (ValidIndex(FClipNodes, ANode) && FClipNodes[ANode].HasCombinedClipRect) {
    ARect = FClipNodes[ANode].CombinedClipRect;
    return true;
  }
  ARect = TRectF();
  return false;
}

// For this and the four accessors below, an index outside the tree gives the neutral value: 1 for
// opacity and brightness, 0 for blur and grayscale.
float THtmlViewerViewport::EffectCombinedOpacity(int32_t ANode) const
{
  return ValidIndex(FEffectNodes, ANode) ? Clamp01(FEffectNodes[ANode].CombinedOpacity) : 1.0f;
}

float THtmlViewerViewport::EffectLocalOpacity(int32_t ANode) const
{
  return ValidIndex(FEffectNodes, ANode) ? Clamp01(FEffectNodes[ANode].LocalOpacity) : 1.0f;
}

float THtmlViewerViewport::EffectLocalBlur(int32_t ANode) const
{
  return ValidIndex(FEffectNodes, ANode) ? AtLeastZero(FEffectNodes[ANode].LocalBlurPx) : 0.0f;
}

float THtmlViewerViewport::EffectLocalBrightness(int32_t ANode) const
{
  return ValidIndex(FEffectNodes, ANode) ? ClampBrightness(FEffectNodes[ANode].LocalBrightness) : 1.0f;
}

float THtmlViewerViewport::EffectLocalGrayscale(int32_t ANode) const
{
  return ValidIndex(FEffectNodes, ANode) ? ClampGrayscale(FEffectNodes[ANode].LocalGrayscale) : 0.0f;
}

// The opacity still to be applied once ARef's has been: with 0.4 combined and 0.8 in the
// reference, 0.5 remains. A reference close to zero cannot be divided by, so the result is then 1
// or 0, depending on whether A has any opacity.
float THtmlViewerViewport::RelativeOpacity(int32_t A, int32_t ARef) const
{
  const float a = EffectCombinedOpacity(A), ref = EffectCombinedOpacity(ARef);
  if (ref > 0.0001f)
    return Clamp01(a / ref);
  return a > 0 ? 1.0f : 0.0f;
}

// Blur was summed along the path, so the remainder is a difference: 5 against 3 leaves 2. It stops
// at 0 when the reference is blurred more than A.
float THtmlViewerViewport::RelativeBlur(int32_t A, int32_t ARef) const
{
  if (!ValidIndex(FEffectNodes, A))
    return 0;
  const float a = AtLeastZero(FEffectNodes[A].CombinedBlurPx);
  if (!ValidIndex(FEffectNodes, ARef))
    return a;
  return std::max(a - AtLeastZero(FEffectNodes[ARef].CombinedBlurPx), 0.0f);
}

float THtmlViewerViewport::RelativeBrightness(int32_t A, int32_t ARef) const
{
  const float a = ValidIndex(FEffectNodes, A) ? ClampBrightness(FEffectNodes[A].CombinedBrightness) : 1.0f;
  if (!ValidIndex(FEffectNodes, ARef))
    return a;
  const float ref = ClampBrightness(FEffectNodes[ARef].CombinedBrightness);
  // A reference brightness near zero would make the quotient explode, so the layer is then left
  // unchanged.
  if (ref <= 0.0001f)
    return 1;
  return ClampBrightness(a / ref);
}

// The counterpart of the sum kept in the effect nodes, clamped at the end because the reference
// may exceed A.
float THtmlViewerViewport::RelativeGrayscale(int32_t A, int32_t ARef) const
{
  const float a = ValidIndex(FEffectNodes, A) ? ClampGrayscale(FEffectNodes[A].CombinedGrayscale) : 0.0f;
  const float ref = ValidIndex(FEffectNodes, ARef) ? ClampGrayscale(FEffectNodes[ARef].CombinedGrayscale) : 0.0f;
  return ClampGrayscale(a - ref);
}

// The combined matrix of A is its relative part times that of ARef, so multiplying by the inverse
// on the right leaves the relative part. For pure translations of (30, 10) against (20, 10) this
// gives (10, 0).
TMatrix THtmlViewerViewport::RelativeTransform(int32_t A, int32_t ARef) const
{
  return MatrixMultiply(CombinedTransformOf(A), InvertAffineMatrix(CombinedTransformOf(ARef)));
}

TPointF THtmlViewerViewport::RelativeTranslation(int32_t A, int32_t ARef) const
{
  const TMatrix m = RelativeTransform(A, ARef);
  // The translation sits in the third row, in keeping with matrices that act on row vectors.
  return TPointF{m.m31, m.m32};
}

TPointF THtmlViewerViewport::RelativeScale(int32_t A, int32_t ARef) const
{
  const TMatrix m = RelativeTransform(A, ARef);
  // The scale along each axis is the length of the matching matrix row, which a rotation does not
  // alter: doubling combined with a quarter turn has a first row of (0, 2) and still gives 2.
  // Lengths have no sign, so mirroring does not show here, only in the matrix.
  return TPointF{NonZeroScale(float(std::hypot(m.m11, m.m12))), NonZeroScale(float(std::hypot(m.m21, m.m22)))};
}

float THtmlViewerViewport::RelativeRotation(int32_t A, int32_t ARef) const
{
  const TMatrix m = RelativeTransform(A, ARef);
  // The angle is that of the first matrix row, converted from radians to degrees: a row of (0, 1)
  // gives 90.
  return float(std::atan2(double(m.m12), double(m.m11)) * 57.295779513082320877);
}

// ---------------------------------------------------------------------------------------------
// Stage five: paint layers

void THtmlViewerViewport::AttachLayer(int32_t ALayer, int32_t AParentLayer)
{
  if (!ValidIndex(FPaintLayers, ALayer))
    return;
  // The layer becomes top-level unless the parent is valid and not the layer itself. An earlier
  // parent's child list is not touched, so this suits a layer that has just been appended.
  FPaintLayers[ALayer].ParentLayerIndex = -1;
  if (ValidIndex(FPaintLayers, AParentLayer) && AParentLayer != ALayer) {
    FPaintLayers[ALayer].ParentLayerIndex = AParentLayer;
    FPaintLayers[AParentLayer].ChildLayerIndexes.append(ALayer);
  }
}

// Stores what the layer must apply on top of what its enclosing group applies already. The layer's
// effect and transform nodes have to be set before the call, and the two references must be those
// of that group, or its opacity and movement would count twice.
void THtmlViewerViewport::SetLayerRelativeValues(THtmlPaintLayer &ALayer, int32_t AEffectRef,
                                                 int32_t ATransformRef) const
{
  const int32_t effect = ALayer.EffectNodeIndex;
  const int32_t transform = ALayer.TransformNodeIndex;
  ALayer.CompositeOpacity = RelativeOpacity(effect, AEffectRef);
  ALayer.RelativeTransformMatrix = RelativeTransform(transform, ATransformRef);
  const TPointF translation = RelativeTranslation(transform, ATransformRef);
  const TPointF scale = RelativeScale(transform, ATransformRef);
  ALayer.RelativeTransformX = translation.X;
  ALayer.RelativeTransformY = translation.Y;
  ALayer.RelativeScaleX = scale.X;
  ALayer.RelativeScaleY = scale.Y;
  ALayer.RelativeRotationDeg = RelativeRotation(transform, ATransformRef);
  ALayer.LocalBlurPx = RelativeBlur(effect, AEffectRef);
  ALayer.LocalBrightness = RelativeBrightness(effect, AEffectRef);
  ALayer.LocalGrayscale = RelativeGrayscale(effect, AEffectRef);
}

// Turns one chunk into a layer and returns its index, or -1 for an invalid chunk. The owner
// fragment supplies the property nodes, the corner radius and the clip, and creating the nodes may
// extend the property trees.
int32_t THtmlViewerViewport::AddChunkLayer(int32_t AChunk, int32_t AContext, int32_t AParentLayer,
                                           int32_t AEffectRef, int32_t ATransformRef)
{
  if (!ValidIndex(FPaintChunks, AChunk))
    return -1;
  THtmlPaintLayer layer;
  layer.ContextIndex = AContext;
  layer.OwnedContextIndex = -1;
  layer.ChunkIndex = AChunk;
  layer.ItemIndexes = FPaintChunks[AChunk].ItemIndexes;
  layer.FragmentIndexes = FPaintChunks[AChunk].FragmentIndexes;
  layer.Bounds = FPaintChunks[AChunk].Bounds;
  layer.Dirty = true;
  layer.IsStackingContext = FPaintChunks[AChunk].IsStackingContext;
  layer.IsGroupLayer = false;
  const int32_t owner = ChunkOwnerFragment(AChunk);
  // Without an owner the layer takes the references as its own nodes, so its blur and grayscale
  // relative to them come out as 0.
  if (owner < 0) {
    layer.ClipNodeIndex = 0;
    layer.EffectNodeIndex = AEffectRef;
    layer.TransformNodeIndex = ATransformRef;
  } else {
    layer.ClipNodeIndex = ClipNodeForFragment(owner);
    layer.EffectNodeIndex = EffectNodeForFragment(owner);
    layer.TransformNodeIndex = TransformNodeForFragment(owner);
  }
  SetLayerRelativeValues(layer, AEffectRef, ATransformRef);
  if (owner >= 0) {
    const THtmlLayoutFragment &f = FLayoutFragments[owner];
    layer.CornerRadius = AtLeastZero(f.Extra().CornerRadius);
    layer.HasRoundedClip = f.Extra().OverflowHidden && f.Extra().CornerRadius > 0.01f;
    TRectF clip;
    THtmlIntegerList clipFragments;
    // A clip is stored only if it really cuts into the layer. One that contains the bounds to
    // within half a unit changes nothing visible and is left out.
    if (CollectClipAncestors(owner, clip, clipFragments) && !RectContainsRect(clip, layer.Bounds, 0.5f)) {
      layer.HasClipRect = true;
      layer.ClipRect = clip;
      layer.ClipFragmentIndexes = clipFragments;
    }
  }
  const int32_t index = int32_t(FPaintLayers.size());
  FPaintLayers.append(std::move(layer));
  // Attaching works by index on both layers, so the new layer has to be in the array first.
  AttachLayer(index, AParentLayer);
  return index;
}

// Emits the layers of a context and, recursively, of the contexts inside it, in paint order. If
// the context must be treated as a unit, a group layer is created first, and from then on parent
// layer and references are those of the group. Otherwise the content joins the caller's parent
// layer directly.
void THtmlViewerViewport::BuildContextLayers(int32_t AContext, int32_t AParentLayer, int32_t AEffectRef,
                                             int32_t ATransformRef)
{
  if (!ValidIndex(FStackingContexts, AContext))
    return;
  int32_t group = -1;
  {
    const THtmlStackingContext &c = FStackingContexts[AContext];
    const int32_t owner = ValidIndex(FLayoutFragments, c.OwnerFragmentIndex) ? c.OwnerFragmentIndex : -1;
    bool needsGroup = false;
    if (!c.IsRoot && AContext != 0) {
      const int32_t e = c.EffectNodeIndex;
      // A group is needed when something has to act on the finished content as a whole: a clip,
      // isolation, rounded overflow, or a local opacity or filter. Fading overlapping children one
      // by one would let them show through each other.
      needsGroup = c.HasClipRect ||
                   (owner >= 0 && (FLayoutFragments[owner].Extra().IsolationIsolate ||
                                   (FLayoutFragments[owner].Extra().OverflowHidden && FLayoutFragments[owner].Extra().CornerRadius > 0.01f))) ||
                   std::abs(EffectLocalOpacity(e) - 1) > 0.001f || EffectLocalBlur(e) > 0.01f ||
                   std::abs(EffectLocalBrightness(e) - 1) > 0.001f || EffectLocalGrayscale(e) > 0.001f;
    }
    if (needsGroup) {
      THtmlPaintLayer g;
      g.ContextIndex = AContext;
      g.OwnedContextIndex = AContext;
      g.ChunkIndex = -1;
      g.ClipNodeIndex = c.ClipNodeIndex;
      g.EffectNodeIndex = c.EffectNodeIndex;
      g.TransformNodeIndex = c.TransformNodeIndex;
      g.Bounds = c.Bounds;
      if (c.HasClipRect && !RectContainsRect(c.ClipRect, c.Bounds, 0.5f)) {
        g.HasClipRect = true;
        g.ClipRect = c.ClipRect;
        g.ClipFragmentIndexes = c.ClipFragmentIndexes;
      }
      g.Dirty = true;
      g.IsStackingContext = true;
      g.IsGroupLayer = true;
      // Measured against the outer references, which are replaced only further down. Doing it
      // after the switch would compare the group with itself and lose its effect.
      SetLayerRelativeValues(g, AEffectRef, ATransformRef);
      if (owner >= 0) {
        const THtmlLayoutFragment &f = FLayoutFragments[owner];
        g.CornerRadius = AtLeastZero(f.Extra().CornerRadius);
        g.HasRoundedClip = f.Extra().OverflowHidden && f.Extra().CornerRadius > 0.01f;
        g.FragmentIndexes.append(owner);
      }
      // The group is remembered by index, because the recursion below appends to FPaintLayers and
      // may move its contents.
      group = int32_t(FPaintLayers.size());
      FPaintLayers.append(std::move(g));
      AttachLayer(group, AParentLayer);
      // From here the content is measured against the group. With a context opacity of 0.5 the
      // group gets 0.5, and the context's own chunk, which has the same effect node, gets 0.5 /
      // 0.5 = 1, so the fade happens once.
      AParentLayer = group;
      AEffectRef = c.EffectNodeIndex;
      ATransformRef = c.TransformNodeIndex;
    }
  }

  // The context's own chunk paints first, below everything it contains.
  const int32_t ownChunk = FStackingContexts[AContext].ChunkIndex;
  if (ownChunk >= 0)
    AddChunkLayer(ownChunk, AContext, AParentLayer, AEffectRef, ATransformRef);

  // A common sort record for chunks and child contexts, so the two can be interleaved in a single
  // paint order.
  struct TPaintNode {
    bool IsContext;
    int32_t Index;
    THtmlStackingContextPhase Phase;
    int32_t PaintOrder;
    int32_t ZIndex;
  };
  std::vector<TPaintNode> nodes;
  {
    const THtmlStackingContext &c = FStackingContexts[AContext];
    nodes.reserve(size_t(c.ChunkIndexes.size() + c.ChildContextIndexes.size()));
    for (int32_t k : c.ChunkIndexes)
      if (ValidIndex(FPaintChunks, k))
        nodes.push_back({false, k, StackingPhaseOf(FPaintChunks[k]), FPaintChunks[k].PaintOrder, FPaintChunks[k].ZIndex});
    for (int32_t child : c.ChildContextIndexes)
      if (ValidIndex(FStackingContexts, child) && child > AContext) // children follow their parent
        nodes.push_back({true, child, FStackingContexts[child].Phase, FStackingContexts[child].PaintOrder,
                         FStackingContexts[child].ZIndex});
  }
  // Phases come first, in the order of their enumerators, so rearranging that enum would change
  // the painting. The z-index counts only within the negative and positive phases: there, z 2 with
  // order 9 paints before z 5 with order 1. The sort is stable, so on a full tie chunks stay ahead
  // of child contexts.
  std::stable_sort(nodes.begin(), nodes.end(), [](const TPaintNode &A, const TPaintNode &B) {
    if (A.Phase != B.Phase)
      return A.Phase < B.Phase;
    if ((A.Phase == THtmlStackingContextPhase::mscpNegativeZ || A.Phase == THtmlStackingContextPhase::mscpPositiveZ) &&
        A.ZIndex != B.ZIndex)
      return A.ZIndex < B.ZIndex;
    return A.PaintOrder < B.PaintOrder;
  });
  for (const TPaintNode &n : nodes) {
    if (n.IsContext)
      BuildContextLayers(n.Index, AParentLayer, AEffectRef, ATransformRef);
    else
      AddChunkLayer(n.Index, AContext, AParentLayer, AEffectRef, ATransformRef);
  }

  if (group < 0)
    return;
  // The group covers its children where their transforms put them (document coordinates).
  TRectF bounds = FPaintLayers[group].Bounds;
  // Runs after the recursion because the child list and the children's own final bounds are known
  // only then.
  for (int32_t child : std::as_const(FPaintLayers[group].ChildLayerIndexes)) {
    if (!ValidIndex(FPaintLayers, child))
      continue;
    const THtmlPaintLayer &ch = FPaintLayers[child];
    // The origin is read anew for each child, as the union may have moved the left or top edge.
    // With the group's left edge at 100, a child at 130 is transformed as lying at 30 and then
    // shifted back.
    const TPointF origin{bounds.Left, bounds.Top};
    const TRectF local = TranslateRect(ch.Bounds, TPointF{-origin.X, -origin.Y});
    const TRectF moved = TransformedBounds(ch.Bounds, local, ch.RelativeTransformMatrix, 0);
    bounds = UnionRects(bounds, TranslateRect(moved, origin));
  }
  THtmlPaintLayer &g = FPaintLayers[group];
  // Blur spreads beyond the content, so the bounds grow by twice its radius on each side: a blur
  // of 4 adds 8. This follows the union so that the margin surrounds the children too.
  if (g.LocalBlurPx > 0.01f) {
    const float d = 2 * g.LocalBlurPx;
    bounds = {bounds.Left - d, bounds.Top - d, bounds.Right + d, bounds.Bottom + d};
  }
  g.Bounds = bounds;
  TRectF clip;
  // Tested again because the bounds have grown: a group that fitted inside its clip when it was
  // created may now reach past it.
  if (TryGetClipNodeRect(g.ClipNodeIndex, clip) && !RectContainsRect(clip, g.Bounds, 0.5f)) {
    g.HasClipRect = true;
    g.ClipRect = clip;
  }
}

// Fills in a context's clip and its three property nodes from its owner fragment. With an owner of
// -1 no clip is found and all three nodes are the neutral root 0. The fragment tree must be
// complete, since the upward walks go through it.
void THtmlViewerViewport::WriteStackingContextClipAndNodes(int32_t AContext)
{
  if (!ValidIndex(FStackingContexts, AContext))
    return;
  const int32_t owner = FStackingContexts[AContext].OwnerFragmentIndex;
  TRectF clip;
  THtmlIntegerList clipFragments;
  const bool hasClip = CollectClipAncestors(owner, clip, clipFragments);
  const int32_t clipNode = ClipNodeForFragment(owner);
  const int32_t effectNode = EffectNodeForFragment(owner);
  const int32_t transformNode = TransformNodeForFragment(owner);
  THtmlStackingContext &c = FStackingContexts[AContext];
  c.HasClipRect = hasClip;
  c.ClipRect = clip;
  c.ClipFragmentIndexes = clipFragments;
  c.ClipNodeIndex = clipNode;
  c.EffectNodeIndex = effectNode;
  c.TransformNodeIndex = transformNode;
}

} // namespace kivHtml
