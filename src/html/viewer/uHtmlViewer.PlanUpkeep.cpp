// Upkeep of the paint plan after partial updates. A keystroke, an arriving image or a relayout of
// one item changes a handful of items; rebuilding the whole plan for that would cost far more than
// the change. The plan therefore stays and is patched here: fragments of changed items are written
// again from the items, fragments of moved items are moved, and the bounds of everything above them
// are recomputed bottom-up. Dirty flags record what must be painted again; they spread from a
// fragment to its tree node, layout object, chunk, contexts and layers, and only dirty root layers
// are rendered again.
//
// Every index is tested before it is used, and the walks up a parent chain stop after as many
// steps as the array has entries: a plan patched into an odd shape can make these routines do
// less, never walk outside an array or forever.
#include "html/viewer/uHtmlViewer.h"
#include "html/viewer/uHtmlViewer.PlanRecords.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneItems.h"
#include "html/scene/kivHtml.SceneKeys.h"

namespace kivHtml {

namespace {

// Fills each root fragment's chunk (left at -1) in one read of the chunk lists, stopping once
// every root is placed.
void FindChunksOfRoots(const THtmlPaintChunks &AChunks, QHash<int32_t, int32_t> &AChunkOfRoot)
{
  qsizetype unplaced = AChunkOfRoot.size();
  if (unplaced == 0)
    return;
  // The roots asked for lie in one range of indexes (one or two on a key): an entry outside it is
  // passed over with one comparison instead of a lookup, which cost more than the rest of a key's
  // upkeep in a long mail.
  uint32_t low = UINT32_MAX, high = 0;
  for (auto it = AChunkOfRoot.cbegin(); it != AChunkOfRoot.cend(); ++it) {
    low = std::min(low, uint32_t(it.key()));
    high = std::max(high, uint32_t(it.key()));
  }
  const uint32_t span = high - low;
  for (int32_t k = 0; k < AChunks.size() && unplaced > 0; ++k)
    for (int32_t f : AChunks[k].FragmentIndexes) {
      if (uint32_t(f) - low > span)
        continue;
      const auto it = AChunkOfRoot.find(f);
      if (it != AChunkOfRoot.end() && it.value() < 0) {
        it.value() = k;
        --unplaced;
      }
    }
}

using UpkeepFlag = THtmlDocumentDirtyFlag;

bool UpkeepHasArea(const TRectF &R) { return R.Width() > 0 || R.Height() > 0; }

// Every index above AAbove moves on by ADelta. A list with none is only read: written through, an
// empty list is asked to detach and a list shared with a layer is copied, for each of the
// thousands of chunks, objects and layers an Enter passes.
void RenumberIndexesAbove(THtmlIntegerList &AIndexes, int32_t AAbove, int32_t ADelta)
{
  const int32_t *read = AIndexes.constData();
  const qsizetype count = AIndexes.size();
  qsizetype first = 0;
  while (first < count && read[first] <= AAbove)
    ++first;
  if (first == count || ADelta == 0)
    return;
  int32_t *write = AIndexes.data();
  for (qsizetype i = first; i < count; ++i)
    if (write[i] > AAbove)
      write[i] += ADelta;
}

// Union in which a rectangle with neither positive width nor positive height counts as empty and
// leaves the other one unchanged.
TRectF UpkeepUnion(const TRectF &A, const TRectF &B)
{
  if (!UpkeepHasArea(B))
    return A;
  if (!UpkeepHasArea(A))
    return B;
  return TRectF{std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
                std::max(A.Bottom, B.Bottom)};
}

using ViewerPlan::CopyRootFragmentToObject;
using ViewerPlan::CopyTransformAndFilter;
using ViewerPlan::InsetClipRect;
using ViewerPlan::ValidIndex;

void UpkeepOr(THtmlDocumentDirtyFlags &AEntry, THtmlDocumentDirtyFlags AFlags)
{
  AEntry.Bits = uint8_t(AEntry.Bits | AFlags.Bits);
}

constexpr THtmlDocumentDirtyFlags KUpkeepPaintFlags{UpkeepFlag::hddfPrePaint, UpkeepFlag::hddfPaint,
                                                    UpkeepFlag::hddfComposite};

TRectF UpkeepMoved(const TRectF &R, TPointF AOffset)
{
  return TRectF{R.Left + AOffset.X, R.Top + AOffset.Y, R.Right + AOffset.X, R.Bottom + AOffset.Y};
}

// Recursion cap of the bottom-up refreshes: deeper than any real document nests.
constexpr int KUpkeepMaxDepth = 4096;

} // namespace

// ---------------------------------------------------------------------------------------------
// Dirty flags

bool THtmlViewerViewport::AnyFragmentDirty(THtmlDocumentDirtyFlags AFlags) const
{
  if (AFlags.IsEmpty())
    return false;
  return ViewerPlan::AnyMarkedEntry(FDirtyFragmentFlags, FDirtyFragmentMarks, AFlags.Bits);
}

bool THtmlViewerViewport::CanUpdatePaintIncrementally() const
{
  using F = UpkeepFlag;
  return !FItems.isEmpty() && !FLayoutFragments.isEmpty() && !FPaintChunks.isEmpty() && !FStackingContexts.isEmpty() &&
         !FPaintLayers.isEmpty() && !FDocumentDirtyFlags.Contains(F::hddfStyle) &&
         !FDocumentDirtyFlags.Contains(F::hddfLayout) && AnyFragmentDirty(KUpkeepPaintFlags);
}

void THtmlViewerViewport::MarkFragmentSubtreeDirty(int32_t AFragment, THtmlDocumentDirtyFlags AFlags)
{
  SyncFragmentDirtyFlags();
  if (!ValidIndex(FLayoutFragments, AFragment))
    return;
  const int32_t node = FragmentTreeNodeOf(AFragment);
  if (!ValidIndex(FFragmentTreeNodes, node)) {
    UpkeepOr(FDirtyFragmentFlags[AFragment], AFlags);
    NoteFragmentDirtyMark(AFragment);
    return;
  }
  std::vector<int32_t> stack{node};
  // Each node is visited at most once per call, even in a plan patched into a loop.
  qsizetype budget = FFragmentTreeNodes.size();
  while (!stack.empty() && budget-- > 0) {
    const int32_t n = stack.back();
    stack.pop_back();
    if (!ValidIndex(FFragmentTreeNodes, n))
      continue;
    const THtmlFragmentTreeNode &tn = FFragmentTreeNodes[n];
    if (ValidIndex(FDirtyFragmentFlags, tn.SourceFragmentIndex)) {
      UpkeepOr(FDirtyFragmentFlags[tn.SourceFragmentIndex], AFlags);
      NoteFragmentDirtyMark(tn.SourceFragmentIndex);
    }
    for (int32_t c : tn.ChildNodeIndexes)
      stack.push_back(c);
  }
}

void THtmlViewerViewport::MarkTreeNodeDirty(int32_t ANode, THtmlDocumentDirtyFlags AFlags)
{
  if (AFlags.IsEmpty())
    return;
  SyncStructureDirtyFlags();
  for (qsizetype steps = 0; ValidIndex(FFragmentTreeNodes, ANode) && steps < FFragmentTreeNodes.size(); ++steps) {
    UpkeepOr(FDirtyFragmentTreeNodeFlags[ANode], AFlags);
    FDirtyTreeNodeMarks.Note(ANode);
    ANode = FFragmentTreeNodes[ANode].ParentIndex;
  }
}

void THtmlViewerViewport::MarkLayoutObjectDirty(int32_t AObject, THtmlDocumentDirtyFlags AFlags)
{
  if (AFlags.IsEmpty())
    return;
  SyncStructureDirtyFlags();
  for (qsizetype steps = 0; ValidIndex(FLayoutObjects, AObject) && steps < FLayoutObjects.size(); ++steps) {
    UpkeepOr(FDirtyLayoutObjectFlags[AObject], AFlags);
    AObject = FLayoutObjects[AObject].ParentIndex;
  }
}

void THtmlViewerViewport::MarkPaintLayerDirty(int32_t ALayer, THtmlDocumentDirtyFlags AFlags)
{
  if (AFlags.IsEmpty())
    return;
  SyncStructureDirtyFlags();
  const bool repaint = (AFlags.Bits & KUpkeepPaintFlags.Bits) != 0;
  for (qsizetype steps = 0; ValidIndex(FPaintLayers, ALayer) && steps < FPaintLayers.size(); ++steps) {
    UpkeepOr(FDirtyPaintLayerFlags[ALayer], AFlags);
    if (repaint)
      FPaintLayers[ALayer].Dirty = true;
    ALayer = FPaintLayers[ALayer].ParentLayerIndex;
  }
}

void THtmlViewerViewport::MarkPaintChunkDirty(int32_t AChunk, THtmlDocumentDirtyFlags AFlags)
{
  if (AFlags.IsEmpty())
    return;
  SyncStructureDirtyFlags();
  if (!ValidIndex(FPaintChunks, AChunk))
    return;
  UpkeepOr(FDirtyPaintChunkFlags[AChunk], AFlags);
  int32_t c = FPaintChunks[AChunk].ContextIndex;
  for (qsizetype steps = 0; ValidIndex(FStackingContexts, c) && steps < FStackingContexts.size(); ++steps) {
    UpkeepOr(FDirtyContextFlags[c], AFlags);
    c = FStackingContexts[c].ParentIndex;
  }
  for (int32_t l = 0; l < FPaintLayers.size(); ++l)
    if (FPaintLayers[l].ChunkIndex == AChunk)
      MarkPaintLayerDirty(l, AFlags);
}

int32_t THtmlViewerViewport::ChunkOfLayoutObject(int32_t AObject) const
{
  if (!ValidIndex(FLayoutObjects, AObject))
    return -1;
  const int32_t root = FLayoutObjects[AObject].RootFragmentIndex;
  if (!ValidIndex(FLayoutFragments, root))
    return -1;
  for (int32_t k = 0; k < FPaintChunks.size(); ++k)
    if (FPaintChunks[k].FragmentIndexes.contains(root))
      return k;
  return -1;
}

void THtmlViewerViewport::PropagateFragmentDirtyFlags()
{
  SyncFragmentDirtyFlags();
  SyncStructureDirtyFlags();
  // The same marks as spreading fragment by fragment, gathered first: flags only accumulate, so
  // the order does not matter, and each object and chunk is walked once with the union of the
  // flags it received instead of once per fragment.
  const qsizetype objectCount = FLayoutObjects.size();
  std::vector<uint8_t> objectFlags(size_t(objectCount), 0);
  // The marked objects in the order first marked (a key marks a few of thousands).
  std::vector<int32_t> marked;
  // Read through the constant data: a checked write access per entry cost more than the marks it
  // finds. Only the marks written since the last clear are visited.
  const THtmlDocumentDirtyFlags *fragmentFlags = std::as_const(FDirtyFragmentFlags).constData();
  for (const int32_t f : ViewerPlan::MarkedEntries(FDirtyFragmentFlags, FDirtyFragmentMarks, 0xFF)) {
    const THtmlDocumentDirtyFlags s = fragmentFlags[f];
    const int32_t node = FragmentTreeNodeOf(f);
    if (node >= 0)
      MarkTreeNodeDirty(node, s);
    const int32_t object = LayoutObjectOfFragment(f);
    if (ValidIndex(FLayoutObjects, object)) {
      if (objectFlags[size_t(object)] == 0)
        marked.push_back(object);
      objectFlags[size_t(object)] |= s.Bits;
    }
  }
  if (marked.empty())
    return;
  std::sort(marked.begin(), marked.end());
  // The first chunk (in chunk order) that holds the root of each marked object: the chunks' lists
  // are read once against the few marked roots (a table over every fragment grew with the document
  // on every key).
  QHash<int32_t, int32_t> chunkOfRoot;
  for (int32_t o : marked)
    if (ValidIndex(FLayoutFragments, FLayoutObjects[o].RootFragmentIndex))
      chunkOfRoot.insert(FLayoutObjects[o].RootFragmentIndex, -1);
  FindChunksOfRoots(FPaintChunks, chunkOfRoot);
  std::vector<uint8_t> chunkFlags(size_t(FPaintChunks.size()), 0);
  for (int32_t o : marked) {
    THtmlDocumentDirtyFlags s;
    s.Bits = objectFlags[size_t(o)];
    MarkLayoutObjectDirty(o, s);
    const int32_t chunk = chunkOfRoot.value(FLayoutObjects[o].RootFragmentIndex, -1);
    if (chunk >= 0)
      chunkFlags[size_t(chunk)] |= s.Bits;
  }
  for (int32_t k = 0; k < FPaintChunks.size(); ++k) {
    if (chunkFlags[size_t(k)] == 0)
      continue;
    THtmlDocumentDirtyFlags s;
    s.Bits = chunkFlags[size_t(k)];
    MarkPaintChunkDirty(k, s);
  }
}

void THtmlViewerViewport::RerenderDirtyLayers()
{
  if (FPaintLayers.isEmpty())
    return;
  SyncStructureDirtyFlags();
  for (int32_t l = 0; l < FPaintLayers.size(); ++l) {
    const THtmlPaintLayer &layer = FPaintLayers[l];
    if (layer.ParentLayerIndex >= 0)
      continue;
    if (!layer.Dirty && FDirtyPaintLayerFlags[l].IsEmpty())
      continue;
    // RenderLayerBitmap frees the bitmap of a layer that does not qualify for one.
    if (LayerUsesBitmap(l))
      RenderLayerBitmap(l);
    else
      FPaintLayers[l].Bitmap = QImage();
  }
}

// ---------------------------------------------------------------------------------------------
// Fragments of changed and moved items

void THtmlViewerViewport::SyncItemFragments(const THtmlIntegerList &AItems)
{
  for (int32_t item : AItems) {
    if (!ValidIndex(FItems, item) || !ValidIndex(FItemRootFragmentIndexes, item))
      continue;
    const int32_t root = FItemRootFragmentIndexes[item];
    if (!ValidIndex(FLayoutFragments, root))
      continue;
    const THtmlPaintItem &it = FItems.at(item);
    {
      THtmlLayoutFragment &r = FLayoutFragments[root];
      r.Kind = PaintItemLayerKind(it);
      r.ItemIndex = item;
      r.Bounds = ComputePaintItemVisualBounds(it);
      r.SourceParagraphIndex = -1;
      r.SourceFragmentIndex = -1;
      r.SourceTextOffset = 0;
      r.SourceTextLength = 0;
      r.PaintOrder = it.PaintOrder;
      r.ZIndex = it.ZIndex;
      r.PositionKind = it.PositionKind;
      THtmlLayoutFragmentExtra &x = r.EditExtra();
      x.OverflowHidden = it.OverflowHidden;
      x.Opacity = ViewerPlan::Clamp01(it.Opacity);
      x.CornerRadius = ViewerPlan::AtLeastZero(it.CornerRadius);
      x.HasLocalClipRect = it.HasLocalClipRect;
      x.LocalClipRect = it.LocalClipRect;
      CopyTransformAndFilter(r, it);
      x.HasTextBreakToken = it.HasTextBreakToken;
      x.TextBreakToken = it.TextBreakToken;
      r.Text = it.Text;
      SetLayoutFragmentUrl(r, it.Url);
      r.ResumeSignature = FEditableTextUpdateActive ? QString() : MakePaintItemMeasureKey(it);
      SettleOwedSignatures(item, 1);
    }

    // The item's own children of the root, by kind, in the child order of the root's tree node.
    THtmlIntegerList tokens, rows, cells;
    const auto collect = [&](int32_t AFragment) {
      if (!ValidIndex(FLayoutFragments, AFragment))
        return;
      const THtmlLayoutFragment &f = FLayoutFragments[AFragment];
      if (f.ParentIndex != root || f.ItemIndex != item)
        return;
      switch (f.Kind) {
      case THtmlLayoutFragmentKind::mlfTextToken:
        tokens.append(AFragment);
        break;
      case THtmlLayoutFragmentKind::mlfTableRow:
        rows.append(AFragment);
        break;
      case THtmlLayoutFragmentKind::mlfTableCell:
        cells.append(AFragment);
        break;
      default:
        break;
      }
    };
    const int32_t node = FragmentTreeNodeOf(root);
    if (ValidIndex(FFragmentTreeNodes, node)) {
      for (int32_t child : FFragmentTreeNodes[node].ChildNodeIndexes)
        if (ValidIndex(FFragmentTreeNodes, child))
          collect(FFragmentTreeNodes[child].SourceFragmentIndex);
    } else {
      for (int32_t f = 0; f < FLayoutFragments.size(); ++f)
        collect(f);
    }

    if (tokens.size() == it.TextTokens.size()) {
      SettleOwedSignatures(item, 2);
      for (qsizetype i = 0; i < tokens.size(); ++i) {
        const THtmlTextLayoutToken &t = it.TextTokens.at(i);
        THtmlLayoutFragment &f = FLayoutFragments[tokens[i]];
        f.Bounds = t.Rect;
        f.SourceParagraphIndex = t.SourceParagraphIndex;
        f.SourceFragmentIndex = t.SourceFragmentIndex;
        f.SourceTextOffset = t.SourceTextOffset;
        f.SourceTextLength = t.SourceTextLength;
        f.ResumeSignature = FEditableTextUpdateActive ? QString() : MakeTextMeasureKey(t);
        f.Text = t.Text;
        SetLayoutFragmentUrl(f, t.Style().LinkHref);
      }
    }
    if (rows.size() == it.TableRowRects.size())
      for (qsizetype i = 0; i < rows.size(); ++i)
        FLayoutFragments[rows[i]].Bounds = it.TableRowRects.at(i);
    if (cells.size() == it.CellRects.size()) {
      for (qsizetype i = 0; i < cells.size(); ++i) {
        THtmlLayoutFragment &f = FLayoutFragments[cells[i]];
        const TRectF cellRect = it.CellRects.at(i);
        f.Bounds = cellRect;
        // Back to a fresh fragment's values; the paint order, z-index and position stay.
        f.SourceParagraphIndex = -1;
        f.SourceFragmentIndex = -1;
        f.SourceTextOffset = 0;
        f.SourceTextLength = 0;
        f.ResumeSignature.clear();
        THtmlLayoutFragmentExtra &x = f.EditExtra();
        x.OverflowHidden = false;
        x.Opacity = 1;
        x.CornerRadius = 0;
        x.IsolationIsolate = false;
        x.HasTransform = false;
        x.TransformTranslateX = 0;
        x.TransformTranslateY = 0;
        x.TransformScaleX = 1;
        x.TransformScaleY = 1;
        x.TransformRotationDeg = 0;
        x.TransformOriginX = 50;
        x.TransformOriginY = 50;
        x.TransformOriginXIsPercent = true;
        x.TransformOriginYIsPercent = true;
        x.TransformSkewXDeg = 0;
        x.TransformSkewYDeg = 0;
        x.HasFilter = false;
        x.FilterBlurPx = 0;
        x.FilterBrightness = 1;
        x.FilterGrayscale = 0;
        x.HasLocalClipRect = false;
        x.LocalClipRect = TRectF();
        if (i < it.CellItems.size()) {
          const THtmlLayoutCell &cell = it.CellItems.at(i);
          x.OverflowHidden = cell.OverflowHidden;
          x.Opacity = ViewerPlan::Clamp01(cell.Opacity);
          x.CornerRadius = ViewerPlan::AtLeastZero(cell.BorderRadius);
          CopyTransformAndFilter(f, cell);
          TRectF clip;
          if (InsetClipRect(cellRect, cell, clip)) {
            x.HasLocalClipRect = true;
            x.LocalClipRect = clip;
          }
        }
        if (i < it.TableCells.size()) {
          const THtmlPaintTableCellMeta &meta = it.TableCells.at(i);
          x.HasTextBreakToken = meta.HasTextBreakToken;
          x.TextBreakToken = meta.HasTextBreakToken ? meta.TextBreakToken : THtmlTextLayoutBreakToken();
          f.ResumeSignature = meta.ContentResumeSignature;
        }
      }
    }
  }
}

void THtmlViewerViewport::ShiftItemFragments(const THtmlIntegerList &AItems, const QList<TPointF> &AOffsets,
                                             std::vector<uint8_t> *ANodesMoved, std::vector<int32_t> *AMovedAlready,
                                             int32_t ARenumberObjectsFrom, int32_t ARenumberNodeCount)
{
  const int32_t renumberCount =
      ARenumberObjectsFrom < 0 ? 0 : std::clamp(ARenumberNodeCount, 0, int32_t(FFragmentTreeNodes.size()));
  const auto renumberNode = [&](THtmlFragmentTreeNode &ANode) {
    if (ANode.LayoutObjectIndex >= ARenumberObjectsFrom)
      ++ANode.LayoutObjectIndex;
  };
  // Where no pass over the nodes follows, the renumbering takes one of its own.
  const auto renumberAlone = [&] {
    if (renumberCount == 0)
      return;
    THtmlFragmentTreeNode *nodes = FFragmentTreeNodes.data();
    for (int32_t n = 0; n < renumberCount; ++n)
      renumberNode(nodes[n]);
  };
  if (ANodesMoved)
    ANodesMoved->assign(size_t(FFragmentTreeNodes.size()), 0);
  if (AItems.isEmpty() || AItems.size() != AOffsets.size() || FItems.isEmpty()) {
    renumberAlone();
    return;
  }
  std::vector<TPointF> offsets(size_t(FItems.size()), TPointF{0, 0});
  std::vector<uint8_t> shifted(size_t(FItems.size()), 0);
  for (qsizetype i = 0; i < AItems.size(); ++i) {
    const int32_t item = AItems[i];
    if (!ValidIndex(FItems, item))
      continue;
    offsets[size_t(item)] = AOffsets[i];
    shifted[size_t(item)] = 1;
  }
  // A fragment's clip (a clip-path inset, of the item or of a table cell) lies in document points
  // as its bounds do, and the plan's clip nodes are read from it: left behind, it clipped the moved
  // item at its old place.
  // The layout's own boxes inside an item (its line boxes, anonymous boxes: fragments of no item
  // below the item's root) move with the item, as the layout moves a block with all it holds; left
  // behind, they kept the item's tree node stretched over its old place. A parent comes before
  // its children in a built plan, so one pass in order finds each fragment's moving item.
  const int32_t fragmentCount = int32_t(FLayoutFragments.size());
  const int32_t itemCount = int32_t(FItems.size());
  std::vector<int32_t> moverOf;
  // Without ANodesMoved the table is not read, and the caller need not fill it.
  const bool movedAlready =
      AMovedAlready && (!ANodesMoved || AMovedAlready->size() == size_t(fragmentCount));
  if (movedAlready)
    moverOf = std::move(*AMovedAlready);
  else
    moverOf.assign(size_t(fragmentCount), -1);
  // Written through the data once detached: a checked access per fragment cost more than the move.
  THtmlLayoutFragment *fragments = movedAlready ? nullptr : FLayoutFragments.data();
  for (int32_t i = 0; !movedAlready && i < fragmentCount; ++i) {
    THtmlLayoutFragment &f = fragments[i];
    int32_t mover = -1;
    if (f.ItemIndex >= 0 && f.ItemIndex < itemCount)
      mover = shifted[size_t(f.ItemIndex)] ? f.ItemIndex : -1;
    else if (f.ItemIndex < 0 && f.ParentIndex >= 0 && f.ParentIndex < i)
      mover = moverOf[size_t(f.ParentIndex)];
    moverOf[size_t(i)] = mover;
    if (mover < 0)
      continue;
    const TPointF d = offsets[size_t(mover)];
    f.Bounds = UpkeepMoved(f.Bounds, d);
    if (f.Extra().HasLocalClipRect)
      f.EditExtra().LocalClipRect = UpkeepMoved(f.Extra().LocalClipRect, d);
  }
  for (THtmlLayoutObject &o : FLayoutObjects)
    if (ValidIndex(FItems, o.ItemIndex) && shifted[size_t(o.ItemIndex)] && o.HasLocalClipRect)
      o.LocalClipRect = UpkeepMoved(o.LocalClipRect, offsets[size_t(o.ItemIndex)]);

  // A tree node's bounds are the union of its fragment's and its children's, and a union moves
  // exactly with its parts (adding one offset keeps the order of the edges). So a node whose
  // whole subtree belongs to items moved by one offset moves by it; recomputing it would walk
  // every token of every item below an Enter. Children follow their parent in a built plan, so
  // one pass from the back decides each node after its children; any other shape, a fragment of
  // an item that stayed or moved otherwise, leaves the node to be recomputed.
  if (ANodesMoved) {
    std::vector<uint8_t> &moved = *ANodesMoved;
    const int32_t nodeCount = int32_t(FFragmentTreeNodes.size());
    const auto itemOfNode = [&](const THtmlFragmentTreeNode &ANode) {
      const int32_t f = ANode.SourceFragmentIndex;
      return f < 0 || f >= fragmentCount ? -1 : moverOf[size_t(f)];
    };
    // All listed items moved by one offset (an Enter moves everything below it alike): a marked
    // child then moved by the parent's offset, and its item need not be looked up.
    bool alike = true;
    for (qsizetype i = 1; i < AOffsets.size() && alike; ++i)
      alike = AOffsets[i].X == AOffsets[0].X && AOffsets[i].Y == AOffsets[0].Y;
    THtmlFragmentTreeNode *writable = FFragmentTreeNodes.data();
    const THtmlFragmentTreeNode *nodes = writable;
    for (int32_t n = nodeCount - 1; n >= 0; --n) {
      if (n < renumberCount)
        renumberNode(writable[n]);
      const int32_t item = itemOfNode(nodes[n]);
      if (item < 0)
        continue;
      const TPointF d = offsets[size_t(item)];
      bool whole = true;
      for (int32_t child : nodes[n].ChildNodeIndexes) {
        if (child <= n || child >= nodeCount || !moved[size_t(child)]) {
          whole = false;
          break;
        }
        if (alike)
          continue;
        const int32_t childItem = itemOfNode(nodes[child]);
        if (childItem < 0 || offsets[size_t(childItem)].X != d.X || offsets[size_t(childItem)].Y != d.Y) {
          whole = false;
          break;
        }
      }
      // Its own bounds move at once: the nodes after it are decided by their marks alone, and a
      // second pass over a quarter of a million nodes cost as much as the decision.
      if (whole) {
        moved[size_t(n)] = 1;
        writable[n].Bounds = UpkeepMoved(writable[n].Bounds, d);
      }
    }
  } else {
    renumberAlone();
  }

  // The property nodes made for moved fragments move with them, in place: the refresh below finds
  // a node by its fragment and its values, and one left at the old rectangle (a clip) or built
  // around the old origin (a rotation, a scale) was found again unchanged, or stayed beside a new
  // one. A node follows its parent in the list, so combined values are rebuilt in one pass.
  const auto movedFragment = [&](int32_t AFragment, TPointF &AOffset) {
    if (!ValidIndex(FLayoutFragments, AFragment))
      return false;
    const int32_t item = FLayoutFragments[AFragment].ItemIndex;
    if (!ValidIndex(FItems, item) || !shifted[size_t(item)])
      return false;
    AOffset = offsets[size_t(item)];
    return true;
  };
  std::vector<uint8_t> changed(size_t(FClipNodes.size()), 0);
  for (int32_t n = 0; n < FClipNodes.size(); ++n) {
    THtmlClipPropertyNode &node = FClipNodes[n];
    TPointF d{0, 0};
    if (!node.IsRoot && node.HasClipRect && movedFragment(node.FragmentIndex, d)) {
      node.ClipRect = UpkeepMoved(node.ClipRect, d);
      changed[size_t(n)] = 1;
    }
    const int32_t parent = node.ParentIndex;
    if (!(parent >= 0 && parent < n))
      continue;
    if (changed[size_t(parent)])
      changed[size_t(n)] = 1;
    if (!changed[size_t(n)] || !node.HasClipRect)
      continue;
    const THtmlClipPropertyNode &p = FClipNodes[parent];
    node.CombinedClipRect = p.HasCombinedClipRect ? ClipRectTo(p.CombinedClipRect, node.ClipRect) : node.ClipRect;
    node.HasCombinedClipRect = node.CombinedClipRect.Width() > 0 && node.CombinedClipRect.Height() > 0;
    if (!node.HasCombinedClipRect)
      node.CombinedClipRect = TRectF();
  }
  changed.assign(size_t(FTransformNodes.size()), 0);
  for (int32_t n = 0; n < FTransformNodes.size(); ++n) {
    THtmlTransformPropertyNode &node = FTransformNodes[n];
    TPointF d{0, 0};
    if (!node.IsRoot && movedFragment(node.FragmentIndex, d)) {
      node.LocalMatrix = BuildPaintItemTransform(FLayoutFragments[node.FragmentIndex].Bounds, node.OriginXIsPercent,
                                                 node.OriginYIsPercent, node.TranslateX, node.TranslateY, node.ScaleX,
                                                 node.ScaleY, node.RotationDeg, node.OriginX, node.OriginY,
                                                 node.SkewXDeg, node.SkewYDeg);
      node.IsIdentity = IsIdentityMatrix(node.LocalMatrix);
      changed[size_t(n)] = 1;
    }
    const int32_t parent = node.ParentIndex;
    if (node.IsRoot || !(parent >= 0 && parent < n))
      continue;
    if (changed[size_t(parent)])
      changed[size_t(n)] = 1;
    if (changed[size_t(n)])
      node.CombinedMatrix = MatrixMultiply(node.LocalMatrix, FTransformNodes[parent].CombinedMatrix);
  }
}

// ---------------------------------------------------------------------------------------------
// Geometry above changed items

TRectF THtmlViewerViewport::RefreshTreeNodeBounds(int32_t ANode, int ADepth)
{
  if (!ValidIndex(FFragmentTreeNodes, ANode))
    return TRectF();
  const int32_t source = FFragmentTreeNodes[ANode].SourceFragmentIndex;
  TRectF bounds = ValidIndex(FLayoutFragments, source) ? FLayoutFragments[source].Bounds : TRectF();
  if (ADepth < KUpkeepMaxDepth) {
    // Children follow their parent in a built plan; a child index at or before its parent would
    // only come from a damaged plan and is not followed.
    const THtmlIntegerList children = FFragmentTreeNodes[ANode].ChildNodeIndexes;
    for (int32_t child : children)
      if (child > ANode)
        bounds = UpkeepUnion(bounds, RefreshTreeNodeBounds(child, ADepth + 1));
  }
  FFragmentTreeNodes[ANode].Bounds = bounds;
  return bounds;
}

void THtmlViewerViewport::RefreshLayoutObjectBounds(int32_t AObject)
{
  if (!ValidIndex(FLayoutObjects, AObject))
    return;
  THtmlLayoutObject &o = FLayoutObjects[AObject];
  if (ValidIndex(FFragmentTreeNodes, o.FragmentTreeNodeIndex))
    o.Bounds = FFragmentTreeNodes[o.FragmentTreeNodeIndex].Bounds;
  else if (ValidIndex(FLayoutFragments, o.RootFragmentIndex))
    o.Bounds = FLayoutFragments[o.RootFragmentIndex].Bounds;
  else
    o.Bounds = TRectF();
}

void THtmlViewerViewport::RefreshPaintChunkBounds(int32_t AChunk)
{
  if (!ValidIndex(FPaintChunks, AChunk))
    return;
  THtmlPaintChunk &chunk = FPaintChunks[AChunk];
  TRectF visual;
  bool anyVisual = false;
  for (int32_t item : chunk.ItemIndexes) {
    if (!ValidIndex(FItems, item))
      continue;
    const TRectF r = ComputePaintItemVisualBounds(FItems.at(item));
    visual = anyVisual ? UnionRects(visual, r) : r;
    anyVisual = true;
  }
  if (visual.Width() > 0 && visual.Height() > 0) {
    chunk.Bounds = visual;
    return;
  }
  // Items without a visual extent (an empty paragraph, a collapsed image) still have boxes.
  TRectF roots;
  for (int32_t item : chunk.ItemIndexes) {
    if (!ValidIndex(FItemRootFragmentIndexes, item))
      continue;
    const int32_t root = FItemRootFragmentIndexes[item];
    if (ValidIndex(FLayoutFragments, root))
      roots = UpkeepUnion(roots, FLayoutFragments[root].Bounds);
  }
  chunk.Bounds = roots;
}

void THtmlViewerViewport::RefreshStackingContext(int32_t AContext)
{
  if (!ValidIndex(FStackingContexts, AContext))
    return;
  TRectF bounds;
  {
    const THtmlStackingContext &c = FStackingContexts[AContext];
    if (ValidIndex(FPaintChunks, c.ChunkIndex))
      bounds = UpkeepUnion(bounds, FPaintChunks[c.ChunkIndex].Bounds);
    for (int32_t k : c.ChunkIndexes)
      if (ValidIndex(FPaintChunks, k))
        bounds = UpkeepUnion(bounds, FPaintChunks[k].Bounds);
    for (int32_t child : c.ChildContextIndexes)
      if (ValidIndex(FStackingContexts, child) && child != AContext)
        bounds = UpkeepUnion(bounds, FStackingContexts[child].Bounds);
  }
  FStackingContexts[AContext].Bounds = bounds;
  if (!ValidIndex(FLayoutFragments, FStackingContexts[AContext].OwnerFragmentIndex))
    return;
  WriteStackingContextClipAndNodes(AContext);
}

void THtmlViewerViewport::RefreshStackingContextTree(int32_t AContext, int ADepth)
{
  if (!ValidIndex(FStackingContexts, AContext))
    return;
  if (ADepth < KUpkeepMaxDepth) {
    const THtmlIntegerList children = FStackingContexts[AContext].ChildContextIndexes;
    for (int32_t child : children)
      if (child > AContext)
        RefreshStackingContextTree(child, ADepth + 1);
  }
  RefreshStackingContext(AContext);
}

void THtmlViewerViewport::RefreshPaintLayer(int32_t ALayer)
{
  if (!ValidIndex(FPaintLayers, ALayer))
    return;
  TRectF rect;
  int32_t effectRef = 0, transformRef = 0;
  {
    const THtmlPaintLayer &layer = FPaintLayers[ALayer];
    if (ValidIndex(FPaintChunks, layer.ChunkIndex))
      rect = FPaintChunks[layer.ChunkIndex].Bounds;
    else if (ValidIndex(FStackingContexts, layer.OwnedContextIndex))
      rect = FStackingContexts[layer.OwnedContextIndex].Bounds;
    else if (ValidIndex(FStackingContexts, layer.ContextIndex))
      rect = FStackingContexts[layer.ContextIndex].Bounds;
    else
      rect = layer.Bounds;
    if (ValidIndex(FPaintLayers, layer.ParentLayerIndex) && layer.ParentLayerIndex != ALayer) {
      effectRef = FPaintLayers[layer.ParentLayerIndex].EffectNodeIndex;
      transformRef = FPaintLayers[layer.ParentLayerIndex].TransformNodeIndex;
    }
  }

  if (!FPaintLayers[ALayer].IsGroupLayer) {
    const int32_t owner = ChunkOwnerFragment(FPaintLayers[ALayer].ChunkIndex);
    if (ValidIndex(FLayoutFragments, owner)) {
      const int32_t clipNode = ClipNodeForFragment(owner);
      const int32_t effectNode = EffectNodeForFragment(owner);
      const int32_t transformNode = TransformNodeForFragment(owner);
      const THtmlLayoutFragment &f = FLayoutFragments[owner];
      THtmlPaintLayer &layer = FPaintLayers[ALayer];
      layer.ClipNodeIndex = clipNode;
      layer.EffectNodeIndex = effectNode;
      layer.TransformNodeIndex = transformNode;
      layer.CornerRadius = ViewerPlan::AtLeastZero(f.Extra().CornerRadius);
      layer.HasRoundedClip = f.Extra().OverflowHidden && f.Extra().CornerRadius > 0.01f;
    }
  } else {
    const int32_t owned = FPaintLayers[ALayer].OwnedContextIndex;
    if (ValidIndex(FStackingContexts, owned)) {
      const THtmlStackingContext &c = FStackingContexts[owned];
      THtmlPaintLayer &layer = FPaintLayers[ALayer];
      layer.ClipNodeIndex = c.ClipNodeIndex;
      layer.EffectNodeIndex = c.EffectNodeIndex;
      layer.TransformNodeIndex = c.TransformNodeIndex;
    }
  }

  {
    THtmlPaintLayer &layer = FPaintLayers[ALayer];
    const TPointF translation = RelativeTranslation(layer.TransformNodeIndex, transformRef);
    const TPointF scale = RelativeScale(layer.TransformNodeIndex, transformRef);
    layer.RelativeTransformX = translation.X;
    layer.RelativeTransformY = translation.Y;
    layer.RelativeTransformMatrix = RelativeTransform(layer.TransformNodeIndex, transformRef);
    layer.CompositeOpacity = RelativeOpacity(layer.EffectNodeIndex, effectRef);
    layer.RelativeScaleX = scale.X;
    layer.RelativeScaleY = scale.Y;
    layer.RelativeRotationDeg = RelativeRotation(layer.TransformNodeIndex, transformRef);
    layer.LocalBlurPx = RelativeBlur(layer.EffectNodeIndex, effectRef);
    layer.LocalBrightness = RelativeBrightness(layer.EffectNodeIndex, effectRef);
    layer.LocalGrayscale = RelativeGrayscale(layer.EffectNodeIndex, effectRef);
  }

  if (FPaintLayers[ALayer].IsGroupLayer) {
    const TPointF origin{rect.Left, rect.Top};
    TRectF united = rect;
    for (int32_t child : FPaintLayers[ALayer].ChildLayerIndexes) {
      if (!ValidIndex(FPaintLayers, child) || child == ALayer)
        continue;
      const THtmlPaintLayer &ch = FPaintLayers[child];
      const TRectF local = TranslateRect(ch.Bounds, TPointF{-origin.X, -origin.Y});
      const TRectF moved = TransformedBounds(ch.Bounds, local, ch.RelativeTransformMatrix, 0);
      united = UnionRects(united, TranslateRect(moved, origin));
    }
    rect = united;
  }

  THtmlPaintLayer &layer = FPaintLayers[ALayer];
  if (layer.LocalBlurPx > 0.01f) {
    const float d = 2 * layer.LocalBlurPx;
    rect = TRectF{rect.Left - d, rect.Top - d, rect.Right + d, rect.Bottom + d};
  }
  layer.Bounds = rect;
  TRectF clip;
  if (TryGetClipNodeRect(layer.ClipNodeIndex, clip) && !RectContainsRect(clip, layer.Bounds, 0.5f)) {
    layer.HasClipRect = true;
    layer.ClipRect = clip;
  } else {
    layer.HasClipRect = false;
    layer.ClipRect = TRectF();
  }
}

void THtmlViewerViewport::RefreshPaintLayerTree(int32_t ALayer, int ADepth)
{
  if (!ValidIndex(FPaintLayers, ALayer))
    return;
  if (ADepth < KUpkeepMaxDepth) {
    const THtmlIntegerList children = FPaintLayers[ALayer].ChildLayerIndexes;
    for (int32_t child : children)
      if (child > ALayer)
        RefreshPaintLayerTree(child, ADepth + 1);
  }
  RefreshPaintLayer(ALayer);
}

void THtmlViewerViewport::RefreshPlanGeometry(const THtmlIntegerList &AItems, const std::vector<uint8_t> *ANodesCurrent,
                                              const std::vector<uint8_t> *AMovedAlike, TPointF AAlikeOffset)
{
  if (AItems.isEmpty() || FLayoutFragments.isEmpty() || FFragmentTreeNodes.isEmpty() || FLayoutObjects.isEmpty() ||
      FPaintChunks.isEmpty() || FStackingContexts.isEmpty() || FPaintLayers.isEmpty())
    return;
  if (ANodesCurrent && ANodesCurrent->size() != size_t(FFragmentTreeNodes.size()))
    ANodesCurrent = nullptr;
  const auto nodeCurrent = [&](int32_t ANode) {
    return ANodesCurrent && ANode >= 0 && size_t(ANode) < ANodesCurrent->size() && (*ANodesCurrent)[size_t(ANode)];
  };
  const auto rootNodeOf = [&](int32_t AItem) {
    if (!ValidIndex(FItemRootFragmentIndexes, AItem))
      return -1;
    const int32_t root = FItemRootFragmentIndexes[AItem];
    return ValidIndex(FLayoutFragments, root) ? FragmentTreeNodeOf(root) : -1;
  };
  qsizetype toMeasure = AItems.size();
  if (ANodesCurrent)
    for (int32_t item : AItems)
      if (nodeCurrent(rootNodeOf(item)))
        --toMeasure;

  // Visiting ancestors one by one costs more than recomputing everything once a change covers
  // more than 127 items and at least half of the scene (items moved with their tree nodes cost
  // only the walk above them and do not count).
  if (toMeasure > 127 && 2 * toMeasure >= FItems.size()) {
    for (int32_t n = 0; n < FFragmentTreeNodes.size(); ++n)
      if (FFragmentTreeNodes[n].ParentIndex < 0)
        RefreshTreeNodeBounds(n, 0);
    for (int32_t o = 0; o < FLayoutObjects.size(); ++o)
      RefreshLayoutObjectBounds(o);
    for (int32_t k = 0; k < FPaintChunks.size(); ++k)
      RefreshPaintChunkBounds(k);
    for (int32_t c = 0; c < FStackingContexts.size(); ++c)
      if (FStackingContexts[c].ParentIndex < 0)
        RefreshStackingContextTree(c, 0);
    for (int32_t l = 0; l < FPaintLayers.size(); ++l)
      if (FPaintLayers[l].ParentLayerIndex < 0)
        RefreshPaintLayerTree(l, 0);
    return;
  }

  std::vector<uint8_t> objectSeen(size_t(FLayoutObjects.size()), 0);
  std::vector<uint8_t> chunkSeen(size_t(FPaintChunks.size()), 0);
  std::vector<uint8_t> contextSeen(size_t(FStackingContexts.size()), 0);
  THtmlIntegerList objects, chunks;

  for (int32_t item : AItems) {
    if (!ValidIndex(FItemRootFragmentIndexes, item))
      continue;
    const int32_t root = FItemRootFragmentIndexes[item];
    if (!ValidIndex(FLayoutFragments, root))
      continue;
    if (const int32_t node = FragmentTreeNodeOf(root); !nodeCurrent(node))
      RefreshTreeNodeBounds(node, 0);
    int32_t o = LayoutObjectOfFragment(root);
    for (qsizetype steps = 0; ValidIndex(FLayoutObjects, o) && steps < FLayoutObjects.size(); ++steps) {
      if (!objectSeen[size_t(o)]) {
        objectSeen[size_t(o)] = 1;
        objects.append(o);
      }
      o = FLayoutObjects[o].ParentIndex;
    }
  }
  // The chunk of each object (the first chunk holding its root fragment, as ChunkOfLayoutObject
  // answers), found in one read of the chunks' lists for all of them: asked object by object, the
  // lists were read once per moved item.
  QHash<int32_t, int32_t> chunkOfRoot;
  chunkOfRoot.reserve(objects.size());
  for (int32_t o : std::as_const(objects)) {
    RefreshLayoutObjectBounds(o);
    if (ValidIndex(FLayoutFragments, FLayoutObjects[o].RootFragmentIndex))
      chunkOfRoot.insert(FLayoutObjects[o].RootFragmentIndex, -1);
  }
  FindChunksOfRoots(FPaintChunks, chunkOfRoot);
  for (int32_t o : std::as_const(objects)) {
    const int32_t k = chunkOfRoot.value(FLayoutObjects[o].RootFragmentIndex, -1);
    if (ValidIndex(FPaintChunks, k) && !chunkSeen[size_t(k)]) {
      chunkSeen[size_t(k)] = 1;
      chunks.append(k);
    }
  }
  // Each context once, after all its touched children: children follow their parent in a built
  // plan, so from the back (walking up from every chunk refreshed the root once per chunk, each
  // time over all of its chunks).
  // A union moves exactly with its parts: a chunk whose items all moved alike moves with them (its
  // bounds were current before; one without area is measured, as its items' roots decide it).
  const auto movedAlike = [&](int32_t AChunk) {
    const THtmlPaintChunk &chunk = FPaintChunks[AChunk];
    if (!AMovedAlike || AMovedAlike->size() != size_t(FItems.size()) || chunk.ItemIndexes.isEmpty() ||
        !(chunk.Bounds.Width() > 0 && chunk.Bounds.Height() > 0))
      return false;
    for (int32_t item : chunk.ItemIndexes)
      if (!ValidIndex(FItems, item) || !(*AMovedAlike)[size_t(item)])
        return false;
    return true;
  };
  for (int32_t k : std::as_const(chunks)) {
    if (movedAlike(k))
      FPaintChunks[k].Bounds = UpkeepMoved(FPaintChunks[k].Bounds, AAlikeOffset);
    else
      RefreshPaintChunkBounds(k);
    int32_t c = FPaintChunks[k].ContextIndex;
    for (qsizetype steps = 0; ValidIndex(FStackingContexts, c) && steps < FStackingContexts.size() &&
                              !contextSeen[size_t(c)];
         ++steps) {
      contextSeen[size_t(c)] = 1;
      c = FStackingContexts[c].ParentIndex;
    }
  }
  for (int32_t c = int32_t(FStackingContexts.size()) - 1; c >= 0; --c)
    if (contextSeen[size_t(c)])
      RefreshStackingContext(c);
  // A context refreshed above rewrites clip, effect and transform nodes only when it has an owner
  // fragment; one without (the root) changes only its bounds.
  const auto nodesRewrittenAbove = [&](int32_t AContext) {
    for (qsizetype steps = 0; ValidIndex(FStackingContexts, AContext) && steps < FStackingContexts.size(); ++steps) {
      if (contextSeen[size_t(AContext)] && ValidIndex(FLayoutFragments, FStackingContexts[AContext].OwnerFragmentIndex))
        return true;
      AContext = FStackingContexts[AContext].ParentIndex;
    }
    return false;
  };
  for (int32_t l = 0; l < FPaintLayers.size(); ++l) {
    const THtmlPaintLayer &layer = FPaintLayers[l];
    const bool ownedSeen =
        ValidIndex(FStackingContexts, layer.OwnedContextIndex) && contextSeen[size_t(layer.OwnedContextIndex)];
    // A chunk's layer reads its chunk's bounds and the nodes above its owner: one whose chunk was
    // not refreshed, under contexts that rewrote no node, would be written as it is (every layer of
    // the root context was refreshed on every key of a long mail).
    const bool touched =
        ValidIndex(FPaintChunks, layer.ChunkIndex)
            ? chunkSeen[size_t(layer.ChunkIndex)] || ownedSeen || nodesRewrittenAbove(layer.ContextIndex)
            : ownedSeen || (ValidIndex(FStackingContexts, layer.ContextIndex) && contextSeen[size_t(layer.ContextIndex)]);
    if (!touched)
      continue;
    int32_t a = l;
    for (qsizetype steps = 0; ValidIndex(FPaintLayers, a) && steps < FPaintLayers.size(); ++steps) {
      RefreshPaintLayer(a);
      a = FPaintLayers[a].ParentLayerIndex;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// A paragraph split: one item became one or two, every later item moved down

bool THtmlViewerViewport::TryPatchPlanAfterSplit(int32_t AEdited, int32_t ADelta, float ABelowDy,
                                                 const THtmlPaintItem &AOldEdited, int32_t AOldItemCount)
{
  const int32_t e = AEdited;
  const int32_t itemCount = int32_t(FItems.size());
  const int32_t fragmentCount = int32_t(FLayoutFragments.size());
  if (ADelta < 0 || ADelta > 1 || itemCount != AOldItemCount + ADelta || e < 0 || e + ADelta >= itemCount)
    return false;
  if (FLayoutFragments.isEmpty() || FLayoutObjects.isEmpty() || FPaintChunks.isEmpty() ||
      FStackingContexts.isEmpty() || FPaintLayers.isEmpty() || FFragmentTreeNodes.size() != fragmentCount ||
      FFragmentToLayoutObjectIndexes.size() != fragmentCount || FFragmentToTreeNodeIndexes.size() != fragmentCount ||
      FItemRootFragmentIndexes.size() != AOldItemCount)
    return false;
  const int32_t root = FItemRootFragmentIndexes[e];
  if (!ValidIndex(FLayoutFragments, root) || FFragmentToTreeNodeIndexes[root] != root)
    return false;
  const int32_t object = FFragmentToLayoutObjectIndexes[root];
  if (!ValidIndex(FLayoutObjects, object) || FLayoutObjects[object].ItemIndex != e ||
      FLayoutObjects[object].RootFragmentIndex != root)
    return false;

  // The new items must fall into the plan where the edited one stood: in its chunk, right after
  // it, as a whole build groups consecutive items alike in class, stacking and parent. Anything
  // with effects, its own chunk or a clip of its own makes property nodes or chunks of its own;
  // such a split rebuilds the plan.
  const auto groupsAlike = [&](const THtmlPaintItem &A) {
    return A.Kind == THtmlPaintItemKind::mpiText && !PaintItemCreatesStackingContext(A) &&
           !PaintItemHasVisualEffect(A) && PaintItemLayerClass(A) == PaintItemLayerClass(AOldEdited) &&
           A.ZIndex == AOldEdited.ZIndex && A.PositionKind == AOldEdited.PositionKind && !A.HasLocalClipRect &&
           ValidIndex(FBlocks, A.SourceBlockIndex) && !FBlocks.at(A.SourceBlockIndex).HasClipPathInset;
  };
  if (!groupsAlike(AOldEdited) || FLayoutFragments[root].Extra().HasLocalClipRect)
    return false;
  const int32_t block = AOldEdited.SourceBlockIndex;
  std::array<int32_t, 2> kernelFragments{-1, -1};
  for (int32_t h = 0; h <= ADelta; ++h) {
    const THtmlPaintItem &it = FItems.at(e + h);
    if (!groupsAlike(it) || it.SourceBlockIndex != block + h || it.SourceBlockCount != 1)
      return false;
    if (!ValidIndex(FLayoutKernel.BlockToFragmentIndexes, block + h))
      return false;
    kernelFragments[size_t(h)] = FLayoutKernel.BlockToFragmentIndexes.at(block + h);
    if (!ValidIndex(FLayoutKernel.Fragments, kernelFragments[size_t(h)]))
      return false;
  }
  if (ADelta == 1 && FLayoutKernel.Fragments.at(kernelFragments[0]).ParentIndex !=
                         FLayoutKernel.Fragments.at(kernelFragments[1]).ParentIndex)
    return false;
  const int32_t chunk = ChunkOfLayoutObject(object);
  if (!ValidIndex(FPaintChunks, chunk) || FPaintChunks[chunk].IsStackingContext)
    return false;
  const qsizetype chunkItemAt = FPaintChunks[chunk].ItemIndexes.indexOf(e);
  const qsizetype chunkFragmentAt = FPaintChunks[chunk].FragmentIndexes.indexOf(root);
  if (chunkItemAt < 0 || chunkFragmentAt < 0)
    return false;
  // No property node may stand on the edited item's fragments (they are replaced below).
  const auto onEdited = [&](int32_t AFragment) {
    return ValidIndex(FLayoutFragments, AFragment) && FLayoutFragments[AFragment].ItemIndex == e;
  };
  for (const THtmlClipPropertyNode &n : std::as_const(FClipNodes))
    if (!n.IsRoot && onEdited(n.FragmentIndex))
      return false;
  for (const THtmlEffectPropertyNode &n : std::as_const(FEffectNodes))
    if (!n.IsRoot && onEdited(n.FragmentIndex))
      return false;
  for (const THtmlTransformPropertyNode &n : std::as_const(FTransformNodes))
    if (!n.IsRoot && onEdited(n.FragmentIndex))
      return false;
  for (const THtmlStackingContext &c : std::as_const(FStackingContexts))
    if (onEdited(c.OwnerFragmentIndex))
      return false;

  // 1. The later items take their new indexes and paint orders; the edited item's token
  // fragments are let go (no parent, no item, no area), its root is kept for the first new item.
  const int32_t rootNode = root;
  // Through the data once detached: the pass below may visit every fragment of the document.
  THtmlLayoutFragment *fragmentData = FLayoutFragments.data();
  const THtmlPaintItem *itemData = FItems.constData();
  const int32_t *rootOfItem = FItemRootFragmentIndexes.constData();
  // The move of step 5 is made in this same pass (a fragment array of a long mail is read once, not
  // twice): every fragment of a later item, and the layout's own boxes below one (no item, a parent
  // before them that moves), moves by ABelowDy, as ShiftItemFragments would move them; it is told
  // which fragment moved with which item.
  const bool moveHere = ABelowDy != 0;
  const TPointF below{0, ABelowDy};
  // With a second item, its layout object stands right after the edited one's (step 2), and every
  // later object takes the next number.
  const int32_t renumberObjectsFrom = ADelta == 1 ? object + 1 : -1;
  // Room for the fragments of the new items appended below (a root and their tokens), so that
  // growing a per-fragment table to the plan's new length does not copy it.
  qsizetype appended = 1;
  for (int32_t h = 0; h <= ADelta; ++h)
    appended += FItems.at(e + h).TextTokens.size();
  // One mark per tree node: the node moved with its whole subtree (its bounds are current).
  std::vector<uint8_t> nodesMoved;
  nodesMoved.reserve(size_t(fragmentCount + appended));
  nodesMoved.assign(size_t(fragmentCount), 0);
  // Only the pass over every fragment below needs to be told which fragment moved with which item.
  std::vector<int32_t> moverOf;
  // A later item's fragment takes its item's new number and paint order; an item root's resume
  // signature named the item's old place.
  const auto renumberLater = [&](int32_t f, THtmlLayoutFragment &frag) __attribute__((always_inline)) {
    frag.ItemIndex += ADelta;
    if (frag.ItemIndex < itemCount)
      frag.PaintOrder = itemData[frag.ItemIndex].PaintOrder;
    if (ADelta > 0 && frag.ItemIndex - ADelta < AOldItemCount && rootOfItem[frag.ItemIndex - ADelta] == f)
      frag.ResumeSignature.clear();
  };
  const auto moveDown = [&](THtmlLayoutFragment &frag) __attribute__((always_inline)) {
    frag.Bounds = UpkeepMoved(frag.Bounds, below);
    if (frag.Extra().HasLocalClipRect)
      frag.EditExtra().LocalClipRect = UpkeepMoved(frag.Extra().LocalClipRect, below);
  };
  const auto moveLater = [&](int32_t f) __attribute__((always_inline)) {
    THtmlLayoutFragment &frag = fragmentData[f];
    if (frag.ItemIndex > e) {
      renumberLater(f, frag);
      if (moveHere && frag.ItemIndex < itemCount) {
        moverOf[size_t(f)] = frag.ItemIndex;
        moveDown(frag);
      }
    } else if (moveHere && frag.ItemIndex < 0 && frag.ParentIndex >= 0 && frag.ParentIndex < f &&
               moverOf[size_t(frag.ParentIndex)] >= 0) {
      moverOf[size_t(f)] = moverOf[size_t(frag.ParentIndex)];
      moveDown(frag);
    }
  };
  const auto letGo = [&](int32_t f) {
    THtmlLayoutFragment &frag = fragmentData[f];
    frag.ParentIndex = -1;
    frag.ItemIndex = -1;
    frag.Bounds = TRectF();
    frag.Text.clear();
    SetLayoutFragmentUrl(frag, QString());
    frag.ResumeSignature.clear();
    FFragmentToLayoutObjectIndexes[f] = -1;
    THtmlFragmentTreeNode &node = FFragmentTreeNodes[f];
    node.ParentIndex = -1;
    node.LayoutObjectIndex = -1;
    node.Bounds = TRectF();
    node.ChildNodeIndexes.clear();
  };
  // Every fragment of an item hangs below the item's root (its tokens, rows and cells, and the
  // layout's own boxes inside it), and an item's layout object names only its own fragments' nodes.
  // So where every later item has its root, only the subtrees of those roots and of the edited
  // item's root are visited, parents before children, and the fragments and nodes of the items
  // above the split are not read at all. Each later item's subtree is checked and then changed at
  // once, while its fragments and nodes are still in the cache (a long mail's later items hold a
  // hundred thousand fragments: a pass to find them and passes to change them read each twice).
  // A shape the walk does not know found at the first later item takes the pass over every
  // fragment; found further on, after some items were changed, the plan is left for a whole build.
  bool subtreesOnly = true;
  {
    THtmlFragmentTreeNode *nodes = FFragmentTreeNodes.data();
    int32_t *objectOf = FFragmentToLayoutObjectIndexes.data();
    uint8_t *moved = nodesMoved.data();
    std::vector<int32_t> stack, subtree;
    stack.reserve(64);
    subtree.reserve(256);
    size_t visited = 0;
    bool changedSome = false;
    // The item's fragments take its new index and paint order and move down; a box of the layout
    // moves where its parent moved (parents are changed first). The nodes take their objects' new
    // numbers and move with their fragments: a node's subtree is its item's alone here, so a
    // union moves with its parts.
    const auto changeFragment = [&](int32_t f) __attribute__((always_inline)) {
      THtmlLayoutFragment &frag = fragmentData[f];
      bool moves = false;
      if (frag.ItemIndex > e) {
        renumberLater(f, frag);
        moves = moveHere && frag.ItemIndex < itemCount;
      } else {
        moves = moveHere && frag.ItemIndex < 0 && frag.ParentIndex >= 0 && frag.ParentIndex < f &&
                moved[frag.ParentIndex];
      }
      if (moves)
        moveDown(frag);
      THtmlFragmentTreeNode &node = nodes[f];
      if (renumberObjectsFrom >= 0) {
        if (objectOf[f] >= renumberObjectsFrom)
          ++objectOf[f];
        if (node.LayoutObjectIndex >= renumberObjectsFrom)
          ++node.LayoutObjectIndex;
      }
      if (moves) {
        node.Bounds = UpkeepMoved(node.Bounds, below);
        moved[f] = 1;
      }
    };
    for (int32_t i = e + 1; i < AOldItemCount && subtreesOnly; ++i) {
      const int32_t r = rootOfItem[i];
      if (r < 0 || r >= fragmentCount || nodes[r].SourceFragmentIndex != r || nodes[r].ParentIndex >= r ||
          fragmentData[r].ItemIndex != i) {
        subtreesOnly = false;
        break;
      }
      subtree.clear();
      // Most items are a root over leaves (a paragraph's tokens): their children are checked in
      // place and changed right after, with no list of the subtree made (it cost a call per
      // fragment). A child with children of its own takes the walk below.
      {
        const THtmlIntegerList &children = nodes[r].ChildNodeIndexes;
        const int32_t *child = children.constData();
        const qsizetype childCount = children.size();
        bool leavesOnly = visited + size_t(childCount) + 1 < size_t(fragmentCount);
        for (qsizetype c = 0; c < childCount && leavesOnly; ++c) {
          const int32_t g = child[c];
          if (g <= r || g >= fragmentCount || nodes[g].SourceFragmentIndex != g || nodes[g].ParentIndex != r ||
              !nodes[g].ChildNodeIndexes.isEmpty()) {
            leavesOnly = false;
            break;
          }
          const int32_t item = fragmentData[g].ItemIndex;
          if (item != i && item >= 0)
            leavesOnly = false;
        }
        if (leavesOnly) {
          changeFragment(r);
          for (qsizetype c = 0; c < childCount; ++c)
            changeFragment(child[c]);
          visited += size_t(childCount) + 1;
          changedSome = true;
          continue;
        }
      }
      stack.assign(1, r);
      while (!stack.empty() && subtreesOnly) {
        const int32_t f = stack.back();
        stack.pop_back();
        subtree.push_back(f);
        const THtmlIntegerList &children = nodes[f].ChildNodeIndexes;
        for (const int32_t child : children) {
          // Only fragments of this item and the layout's boxes inside it: anything else below
          // (a fragment of an item above, a child before its parent, a fragment visited twice)
          // is not a shape this walk knows. The root of another later item inside this one is
          // walked at its own turn.
          if (child <= f || child >= fragmentCount || nodes[child].SourceFragmentIndex != child ||
              nodes[child].ParentIndex != f || visited + subtree.size() + stack.size() >= size_t(fragmentCount)) {
            subtreesOnly = false;
            break;
          }
          const int32_t item = fragmentData[child].ItemIndex;
          if (item == i || item < 0) {
            if (nodes[child].ChildNodeIndexes.isEmpty())
              subtree.push_back(child);
            else
              stack.push_back(child);
          } else if (item <= e || item >= AOldItemCount || rootOfItem[item] != child) {
            subtreesOnly = false;
            break;
          }
        }
      }
      if (!subtreesOnly)
        break;
      // Parents come first in the subtree's order.
      for (const int32_t f : subtree)
        changeFragment(f);
      visited += subtree.size();
      changedSome = true;
    }
    if (!subtreesOnly && changedSome)
      return false;
  }
  if (subtreesOnly) {
    // The edited item's own fragments below its root (taken before any is let go).
    std::vector<int32_t> own, stack{root};
    while (!stack.empty()) {
      const int32_t f = stack.back();
      stack.pop_back();
      if (f != root && fragmentData[f].ItemIndex == e)
        own.push_back(f);
      for (int32_t child : std::as_const(FFragmentTreeNodes[f].ChildNodeIndexes))
        if (child > f && child < fragmentCount)
          stack.push_back(child);
    }
    for (int32_t f : own)
      letGo(f);
  } else {
    // The move of step 5 is made in this same pass (a fragment array of a long mail is read once,
    // not twice): every fragment of a later item, and the layout's own boxes below one (no item, a
    // parent before them that moves), moves by ABelowDy, as ShiftItemFragments would move them;
    // it is told which fragment moved with which item.
    if (moveHere) {
      moverOf.reserve(size_t(fragmentCount + appended));
      moverOf.assign(size_t(fragmentCount), -1);
    }
    for (int32_t f = 0; f < fragmentCount; ++f) {
      THtmlLayoutFragment &frag = fragmentData[f];
      if (frag.ItemIndex > e || (frag.ItemIndex < 0 && moveHere))
        moveLater(f);
      else if (frag.ItemIndex == e && f != root)
        letGo(f);
    }
  }
  {
    THtmlIntegerList &children = FFragmentTreeNodes[rootNode].ChildNodeIndexes;
    children.removeIf([&](int32_t ANode) {
      return ValidIndex(FFragmentTreeNodes, ANode) && FFragmentTreeNodes[ANode].ParentIndex < 0;
    });
  }
  for (THtmlLayoutObject &o : FLayoutObjects)
    if (o.ItemIndex > e) {
      o.ItemIndex += ADelta;
      if (ValidIndex(FItems, o.ItemIndex))
        o.PaintOrder = FItems.at(o.ItemIndex).PaintOrder;
    }

  // 2. The roots of the new items: the kernel's box of the block, the block's and the item's values
  // on it, as a whole build writes a root.
  const auto writeRoot = [&](int32_t AFragment, int32_t AItem, int32_t AKernelFragment) {
    THtmlLayoutFragment &frag = FLayoutFragments[AFragment];
    frag.Bounds = FLayoutKernel.Fragments.at(AKernelFragment).Bounds;
    ApplyBlockToFragment(frag, FItems.at(AItem).SourceBlockIndex);
    ApplyItemToFragment(frag, AItem, QString());
  };
  const auto writeObject = [&](THtmlLayoutObject &o, int32_t AFragment) {
    const THtmlLayoutFragment &rf = FLayoutFragments[AFragment];
    CopyRootFragmentToObject(o, rf, AFragment);
  };
  // A fragment appended with its tree node (node and fragment share their index in this plan).
  int32_t count = fragmentCount;
  const auto append = [&](int32_t AParent, int32_t AItem, int32_t AObject) {
    const int32_t f = AppendLayoutFragment(count, AParent, AItem);
    THtmlFragmentTreeNode node;
    node.ParentIndex = ValidIndex(FFragmentTreeNodes, AParent) ? AParent : -1;
    node.LayoutObjectIndex = AObject;
    node.SourceFragmentIndex = f;
    FFragmentTreeNodes.append(std::move(node));
    FFragmentToTreeNodeIndexes.append(f);
    FFragmentToLayoutObjectIndexes.append(AObject);
    if (ValidIndex(FFragmentTreeNodes, AParent))
      FFragmentTreeNodes[AParent].ChildNodeIndexes.append(f);
    return f;
  };
  writeRoot(root, e, kernelFragments[0]);
  writeObject(FLayoutObjects[object], root);
  std::array<int32_t, 2> roots{root, -1};
  std::array<int32_t, 2> objects{object, -1};
  if (ADelta == 1) {
    // The new item's object stands right after the edited one's, as a whole build numbers objects
    // in item order (stacking contexts name their owner's object by that number).
    const int32_t newObject = object + 1;
    const auto renumberObject = [&](int32_t &AObject) {
      if (AObject >= newObject)
        ++AObject;
    };
    // Only fragments of later items name objects after the edited one's (the others name theirs
    // or none); where the walk found them all, it renumbered them and their nodes. Otherwise the
    // tree nodes take the new numbers in the pass over the nodes of step 5 (the nodes appended
    // below name their objects by the new numbers already).
    if (!subtreesOnly)
      for (int32_t &o : FFragmentToLayoutObjectIndexes)
        renumberObject(o);
    for (THtmlLayoutObject &o : FLayoutObjects) {
      renumberObject(o.ParentIndex);
      RenumberIndexesAbove(o.ChildObjectIndexes, newObject - 1, 1);
    }
    for (THtmlStackingContext &c : FStackingContexts)
      renumberObject(c.OwnerLayoutObjectIndex);
    const int32_t parent = FLayoutFragments[root].ParentIndex;
    const THtmlLayoutFragmentKind kind = FLayoutFragments[root].Kind;
    const int32_t f = append(parent, -1, newObject);
    FLayoutFragments[f].Kind = kind;
    writeRoot(f, e + 1, kernelFragments[1]);
    THtmlLayoutObject o = FLayoutObjects[object];
    o.ItemIndex = e + 1;
    o.ChildObjectIndexes.clear();
    o.FragmentTreeNodeIndex = f;
    writeObject(o, f);
    FLayoutObjects.insert(newObject, std::move(o));
    if (ValidIndex(FLayoutObjects, FLayoutObjects[newObject].ParentIndex)) {
      THtmlIntegerList &siblings = FLayoutObjects[FLayoutObjects[newObject].ParentIndex].ChildObjectIndexes;
      const qsizetype at = siblings.indexOf(object);
      siblings.insert(at < 0 ? siblings.size() : at + 1, newObject);
    }
    FFragmentTreeNodes[f].IsLayoutObjectRoot = true;
    FItemRootFragmentIndexes.insert(e + 1, f);
    roots[1] = f;
    objects[1] = newObject;
  }
  // 3. The token fragments of the new items, in the order a whole build writes them.
  for (int32_t h = 0; h <= ADelta; ++h) {
    const int32_t item = e + h;
    const THtmlPaintItem &it = FItems.at(item);
    for (const THtmlTextLayoutToken &t : it.TextTokens) {
      const int32_t f = append(roots[size_t(h)], item, objects[size_t(h)]);
      THtmlLayoutFragment &frag = FLayoutFragments[f];
      frag.Kind = THtmlLayoutFragmentKind::mlfTextToken;
      frag.Bounds = t.Rect;
      frag.PaintOrder = it.PaintOrder;
      frag.ZIndex = it.ZIndex;
      frag.PositionKind = it.PositionKind;
      frag.SourceParagraphIndex = t.SourceParagraphIndex;
      frag.SourceFragmentIndex = t.SourceFragmentIndex;
      frag.SourceTextOffset = t.SourceTextOffset;
      frag.SourceTextLength = t.SourceTextLength;
      frag.Text = t.Text;
      SetLayoutFragmentUrl(frag, t.Style().LinkHref);
    }
  }
  for (int32_t f = fragmentCount; f < count; ++f) {
    THtmlFragmentTreeNode &node = FFragmentTreeNodes[f];
    node.Bounds = FLayoutFragments[f].Bounds;
    node.Kind = FLayoutFragments[f].Kind;
  }

  // 4. Chunks and the layers painting them take the new item after the edited one.
  const auto renumber = [&](THtmlIntegerList &AItems) { RenumberIndexesAbove(AItems, e, ADelta); };
  for (THtmlPaintChunk &k : FPaintChunks)
    renumber(k.ItemIndexes);
  if (ADelta == 1) {
    FPaintChunks[chunk].ItemIndexes.insert(chunkItemAt + 1, e + 1);
    FPaintChunks[chunk].FragmentIndexes.insert(chunkFragmentAt + 1, roots[1]);
  }
  for (THtmlPaintChunk &k : FPaintChunks)
    if (!k.ItemIndexes.isEmpty() && ValidIndex(FItems, k.ItemIndexes.first()))
      k.PaintOrder = FItems.at(k.ItemIndexes.first()).PaintOrder;
  for (THtmlPaintLayer &l : FPaintLayers) {
    if (!l.IsGroupLayer && ValidIndex(FPaintChunks, l.ChunkIndex)) {
      l.ItemIndexes = FPaintChunks[l.ChunkIndex].ItemIndexes;
      l.FragmentIndexes = FPaintChunks[l.ChunkIndex].FragmentIndexes;
    } else {
      renumber(l.ItemIndexes);
    }
  }
  for (int32_t c = 1; c < FStackingContexts.size(); ++c)
    if (ValidIndex(FPaintChunks, FStackingContexts[c].ChunkIndex))
      FStackingContexts[c].PaintOrder = FPaintChunks[FStackingContexts[c].ChunkIndex].PaintOrder;
  {
    THtmlStackingContext &r = FStackingContexts[0];
    if (!r.ChunkIndexes.isEmpty() && ValidIndex(FPaintChunks, r.ChunkIndexes.first()))
      r.PaintOrder = FPaintChunks[r.ChunkIndexes.first()].PaintOrder;
    else if (!r.ChildContextIndexes.isEmpty() && ValidIndex(FStackingContexts, r.ChildContextIndexes.first()))
      r.PaintOrder = FStackingContexts[r.ChildContextIndexes.first()].PaintOrder;
  }

  // 5. The later items move down; then everything above the changed items is measured again.
  THtmlIntegerList changed, moved;
  QList<TPointF> offsets;
  for (int32_t h = 0; h <= ADelta; ++h)
    changed.append(e + h);
  if (ABelowDy != 0 && e + ADelta + 1 < itemCount) {
    moved.reserve(itemCount - (e + ADelta + 1));
    for (int32_t i = e + ADelta + 1; i < itemCount; ++i)
      moved.append(i);
    offsets.fill(TPointF{0, ABelowDy}, moved.size());
  }
  SyncFragmentDirtyFlags();
  SyncStructureDirtyFlags();
  if (subtreesOnly) {
    // The walk visited every node of the later items, each subtree entire: a node took its
    // object's new number, and one that moved moved with its whole subtree (a union moves with its
    // parts), as ShiftItemFragments would decide it, without a pass over every node of the plan.
    // What is left to it: the objects' clips and the property nodes of the moved fragments.
    nodesMoved.resize(size_t(FFragmentTreeNodes.size()), 0);
    if (moveHere)
      ShiftItemFragments(moved, offsets, nullptr, &moverOf);
  } else if (moveHere) {
    // The fragments appended above belong to the new items, which stay.
    moverOf.resize(size_t(FLayoutFragments.size()), -1);
    ShiftItemFragments(moved, offsets, &nodesMoved, &moverOf, renumberObjectsFrom, fragmentCount);
  } else {
    ShiftItemFragments(moved, offsets, &nodesMoved, nullptr, renumberObjectsFrom, fragmentCount);
  }
  std::vector<uint8_t> movedAlike;
  if (moveHere) {
    movedAlike.assign(size_t(itemCount), 0);
    for (int32_t i : std::as_const(moved))
      movedAlike[size_t(i)] = 1;
  }
  RefreshPlanGeometry(changed + moved, &nodesMoved, moveHere ? &movedAlike : nullptr, below);
  MarkAllLayersDirty();

  // 6. Resume signatures: the new items' fragments and the moved items' roots are left without
  // one (nothing matches an empty signature, so a later relayout of such an item outside an edit
  // builds the scene anew); nothing is owed from a copy of the items, which would pin their token
  // lists and make the next Enter copy the tokens of every item it moves.
  ForgetOwedSignatures();
  return true;
}

} // namespace kivHtml
