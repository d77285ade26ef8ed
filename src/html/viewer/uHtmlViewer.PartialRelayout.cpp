// Partial relayout. When a document changes in a few items only (a keystroke in the editor, an
// image that arrives and changes the size of the item showing it), rebuilding the whole scene and
// the paint plan costs far more than the change. The layout phase therefore first tries to lay out
// again only the items whose fragments are layout-dirty: each new item must still fit the plan
// (same structure, same place in the flow), the items below move when the edited block grew or
// shrank, and the plan is patched in place.
//
// Every path may decline. A refusal leaves a short reason and returns false; the caller then
// builds the whole scene, which replaces everything this call may already have changed. Indexes
// outside their arrays count as not found, never as errors.
#include "html/viewer/uHtmlViewer.h"
#include "html/viewer/uHtmlViewer.PlanRecords.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <vector>

#include "html/dom/kivHtml.Log.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/scene/kivHtml.SceneAdapters.h"
#include "html/scene/kivHtml.SceneAutoTables.h"
#include "html/scene/kivHtml.SceneBlockBox.h"
#include "html/scene/kivHtml.SceneBlocks.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneExtent.h"
#include "html/scene/kivHtml.SceneFlow.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneItems.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.ScenePaintOrder.h"
#include "html/scene/kivHtml.SceneProbes.h"
#include "html/text/kivHtml.InlineLayout.h"

namespace kivHtml {

namespace {

using RelayoutFlag = THtmlDocumentDirtyFlag;

template <class TList>
bool RelayoutValid(const TList &AList, int64_t AIndex)
{
  return AIndex >= 0 && AIndex < int64_t(AList.size());
}

bool RelayoutNear(float A, float B, float ATolerance) { return std::abs(A - B) <= ATolerance; }

bool RelayoutIsTable(const THtmlPaintItem &AItem)
{
  return AItem.Kind == THtmlPaintItemKind::mpiTableRow || AItem.Kind == THtmlPaintItemKind::mpiTableGroup;
}

QString RelayoutBool(bool AValue) { return AValue ? QStringLiteral("True") : QStringLiteral("False"); }

// Rectangles differ when either does not contain the other within half a unit on every edge.
bool RelayoutRectsDiffer(const TRectF &A, const TRectF &B)
{
  return !RectContainsRect(A, B, 0.5f) || !RectContainsRect(B, A, 0.5f);
}

bool SameBreakToken(const THtmlTextLayoutBreakToken &A, const THtmlTextLayoutBreakToken &B) { return A == B; }

// The relative offset ApplyBlockPositionOffset gives an item of the block.
TPointF RelativeOffsetOf(const THtmlLayoutBlock &ABlock)
{
  if (ABlock.PositionKind != THtmlPositionKind::mpRelative)
    return TPointF{0, 0};
  const float dx = ABlock.HasPositionLeft ? ABlock.PositionLeftPx
                                          : (ABlock.HasPositionRight ? -ABlock.PositionRightPx : 0.0f);
  const float dy = ABlock.HasPositionTop ? ABlock.PositionTopPx
                                         : (ABlock.HasPositionBottom ? -ABlock.PositionBottomPx : 0.0f);
  return TPointF{dx, dy};
}

bool TokensCompatible(const THtmlTextLayoutToken &A, const THtmlTextLayoutToken &B)
{
  return A.SourceParagraphIndex == B.SourceParagraphIndex && A.SourceFragmentIndex == B.SourceFragmentIndex &&
         A.SourceNodeId == B.SourceNodeId && A.SourceTextOffset == B.SourceTextOffset &&
         A.SourceTextLength == B.SourceTextLength && A.TextDirection == B.TextDirection &&
         A.UnicodeBidiKind == B.UnicodeBidiKind && A.BidiLevel == B.BidiLevel &&
         A.EmbeddingLevelHint == B.EmbeddingLevelHint && A.BidiContextDepth == B.BidiContextDepth &&
         A.ClusterCount == B.ClusterCount && A.HasComplexClusters == B.HasComplexClusters &&
         A.HasBidiControls == B.HasBidiControls && A.Style().ShapingRunCount == B.Style().ShapingRunCount &&
         A.Style().NeedsComplexShaping == B.Style().NeedsComplexShaping &&
         A.Style().PrimaryScript.compare(B.Style().PrimaryScript, Qt::CaseInsensitive) == 0 &&
         A.Style().ShapingFontFamily.compare(B.Style().ShapingFontFamily, Qt::CaseInsensitive) == 0 &&
         A.ShapingRunSignature.compare(B.ShapingRunSignature, Qt::CaseInsensitive) == 0 &&
         MakeTextMeasureKey(A) == MakeTextMeasureKey(B);
}

bool ItemHasFormControlTokens(const THtmlPaintItem &AItem)
{
  for (const THtmlTextLayoutToken &t : AItem.TextTokens)
    if (t.Kind == THtmlLayoutRunKind::mlrFormControl)
      return true;
  return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Eligibility

bool THtmlViewerViewport::ItemHasFragmentBreak(int32_t AItem) const
{
  if (!RelayoutValid(FItemRootFragmentIndexes, AItem))
    return false;
  const int32_t root = FItemRootFragmentIndexes[AItem];
  if (!RelayoutValid(FLayoutFragments, root))
    return false;
  if (FLayoutFragments[root].Extra().HasTextBreakToken)
    return true;
  const int32_t node = FragmentTreeNodeOf(root);
  if (!RelayoutValid(FFragmentTreeNodes, node))
    return false;
  std::vector<int32_t> stack(FFragmentTreeNodes[node].ChildNodeIndexes.cbegin(),
                             FFragmentTreeNodes[node].ChildNodeIndexes.cend());
  qsizetype budget = FFragmentTreeNodes.size();
  while (!stack.empty() && budget-- > 0) {
    const int32_t n = stack.back();
    stack.pop_back();
    if (!RelayoutValid(FFragmentTreeNodes, n))
      continue;
    const int32_t f = FFragmentTreeNodes[n].SourceFragmentIndex;
    if (RelayoutValid(FLayoutFragments, f) && FLayoutFragments[f].Extra().HasTextBreakToken)
      return true;
    for (int32_t c : FFragmentTreeNodes[n].ChildNodeIndexes)
      stack.push_back(c);
  }
  return false;
}

bool THtmlViewerViewport::CollectPartialLayoutCandidates(THtmlIntegerList &AItems)
{
  AItems.clear();
  SyncFragmentDirtyFlags();
  const uint8_t layoutBit = THtmlDocumentDirtyFlags::Bit(RelayoutFlag::hddfLayout);
  const std::vector<int32_t> layoutMarked =
      ViewerPlan::MarkedEntries(FDirtyFragmentFlags, FDirtyFragmentMarks, layoutBit);
  const bool layoutDirty = !layoutMarked.empty();
  const bool styleDirty = FDocumentDirtyFlags.Contains(RelayoutFlag::hddfStyle);
  if (FItems.isEmpty() || FBlocks.isEmpty() || FLayoutFragments.isEmpty() || FLayoutObjects.isEmpty() ||
      FLayoutKernel.Fragments.isEmpty() || styleDirty || !layoutDirty) {
    FLastPartialLayoutRejectReason =
        QString::asprintf("eligibility-state items=%d blocks=%d fragments=%d objects=%d kernel=%d style=%s "
                          "layout-dirty=%s",
                          int(FItems.size()), int(FBlocks.size()), int(FLayoutFragments.size()),
                          int(FLayoutObjects.size()), int(FLayoutKernel.Fragments.size()),
                          qUtf8Printable(RelayoutBool(styleDirty)), qUtf8Printable(RelayoutBool(layoutDirty)));
    return false;
  }

  THtmlIntegerList found;
  std::vector<uint8_t> accepted(size_t(FItems.size()), 0);
  const auto refuse = [this, &AItems](const char *AReason) {
    FLastPartialLayoutRejectReason = QString::fromLatin1(AReason);
    AItems.clear();
    return false;
  };
  // In fragment index order; only the marks written since the last clear are read (a scan of every
  // fragment found the few a key makes).
  for (const int32_t f : layoutMarked) {
    const int32_t object = LayoutObjectOfFragment(f);
    if (!RelayoutValid(FLayoutObjects, object))
      return refuse("eligibility-layout-object");
    const int32_t item = FLayoutObjects[object].ItemIndex;
    if (!RelayoutValid(FItems, item))
      return refuse("eligibility-item");
    if (accepted[size_t(item)])
      continue;
    const THtmlPaintItem &it = FItems.at(item);
    const int32_t b = it.SourceBlockIndex;
    if (!RelayoutValid(FBlocks, b))
      return refuse("eligibility-source-block");
    const THtmlLayoutBlock &block = FBlocks.at(b);
    if (RelayoutIsTable(it)) {
      if (it.SourceBlockCount < 1 || block.Kind != THtmlLayoutBlockKind::mlbTableRow)
        return refuse("eligibility-table-shape");
    } else {
      if (it.SourceBlockCount != 1)
        return refuse("eligibility-block-count");
      if (block.Kind == THtmlLayoutBlockKind::mlbTableRow)
        return refuse("eligibility-block-kind");
    }
    if (block.FloatKind != THtmlFloatKind::mfNone || block.ClearKind != THtmlClearKind::mcNone)
      return refuse("eligibility-float-clear");
    // A container edited inside its nested markup (a quote) shows that markup, not tokens.
    const bool editedNestedMarkup = FEditableTextUpdateActive && it.Kind == THtmlPaintItemKind::mpiContainer &&
                                    !block.NestedHtml.isEmpty() && !it.NestedHtml.isEmpty();
    if ((it.Kind == THtmlPaintItemKind::mpiText || it.Kind == THtmlPaintItemKind::mpiContainer) &&
        it.TextTokens.isEmpty() && !it.HasTextBreakToken && !ItemHasFragmentBreak(item) && !(block.HeightPx > 0) &&
        !(block.HasMaxHeightPx && block.MaxHeightPx > 0) && !editedNestedMarkup)
      return refuse("eligibility-empty-text");
    TRectF border, content;
    if (!TryGetKernelFragmentBounds(FLayoutKernel, b, border, content))
      return refuse("eligibility-kernel");
    accepted[size_t(item)] = 1;
    found.append(item);
  }
  if (found.isEmpty())
    return refuse("eligibility-no-items");
  AItems = std::move(found);
  return true;
}

// ---------------------------------------------------------------------------------------------
// The update

bool THtmlViewerViewport::TryPartialLayoutUpdate(bool ADeferredPass)
{
  QElapsedTimer watch;
  watch.start();
  FLastPartialLayoutRejectReason.clear();

  // A refusal leaves the old plan in place beside a scene the caller builds anew. The plan's dirty
  // marks are dropped with it, so the pre-paint stage rebuilds the whole plan from the new scene
  // instead of patching the old one.
  struct TRefusalReset {
    THtmlViewerViewport *V;
    bool Accepted = false;
    ~TRefusalReset()
    {
      if (!Accepted) {
        V->ClearFragmentDirtyFlags();
        V->ClearStructureDirtyFlags();
      }
    }
  } refusal{this};
  const auto refuse = [this](const QString &AReason) {
    FLastPartialLayoutRejectReason = AReason;
    return false;
  };

  if (ADeferredPass || FSceneUsesDeferredContentPlaceholders)
    return refuse(QStringLiteral("deferred-scene"));

  THtmlIntegerList candidates;
  if (!CollectPartialLayoutCandidates(candidates)) {
    if (FLastPartialLayoutRejectReason.isEmpty())
      FLastPartialLayoutRejectReason = QStringLiteral("eligibility");
    return false;
  }
  const int64_t probeMs = watch.restart();

  THtmlSelectableTextTokens selection;
  bool selectionValid = false;
  if (FEditableTextUpdateActive && FSelectionTokensValid) {
    // Taken, not copied (a copy is written to, so it copied every token of the document): until it
    // is given back below the list is invalid, and a refusal leaves it so, as the caller's scene
    // build does.
    selection = std::move(FSelectionTokens);
    FSelectionTokens = THtmlSelectableTextTokens();
    FSelectionTokensValid = false;
    selectionValid = true;
  } else {
    FSelectionTokensValid = false;
    FSelectionTokens.clear();
    FSelectionTokenIndex.Reset();
  }
  const int64_t selectionMs = watch.restart();

  bool hasFloats = false;
  for (const THtmlLayoutBlock &b : std::as_const(FBlocks))
    if (b.FloatKind != THtmlFloatKind::mfNone) {
      hasFloats = true;
      break;
    }

  // The builders see what a full scene build gives them: this viewer, its style text, the
  // document width and the image sizes known now.
  THtmlImageNaturalSizeSnapshot naturalSizes;
  SnapshotImageNaturalSizes(FDocumentPreloadHints, FAllowRemoteImages, naturalSizes);
  THtmlSceneContextScope scope;
  scope.SetNaturalSizeSnapshot(std::move(naturalSizes));
  scope.SetActiveViewer(this);
  scope.SetEmbeddedStylesText(FEmbeddedStylesText);
  scope.SetDocumentViewportWidth(GetDocumentViewportWidth());

  const THtmlIntegerList changed = candidates;
  THtmlIntegerList shifted;
  QList<TPointF> offsets;
  bool contentHeightChanged = false;
  // How far the end of the block flow moves: with the items below an edited item that grew or
  // shrank.
  float flowEndShift = 0;
  const float documentWidth = GetDocumentViewportWidth();

  for (int32_t item : candidates) {
    if (!RelayoutValid(FItems, item))
      return refuse(QStringLiteral("item-index"));
    const THtmlPaintItem old = FItems.at(item);
    const int32_t bi = old.SourceBlockIndex;
    if (!RelayoutValid(FBlocks, bi))
      return refuse(QStringLiteral("block-index"));
    TRectF border, content;
    if (!TryGetKernelFragmentBounds(FLayoutKernel, bi, border, content))
      return refuse(QStringLiteral("kernel-geometry"));

    // The block as the full scene build sees it: lengths made safe, percent paddings resolved.
    THtmlLayoutBlock block = SanitizeSceneBlocks(THtmlLayoutBlocks{FBlocks.at(bi)}).first();
    ResolveLayoutBlockPercentPadding(block, std::max(documentWidth, 0.0f));
    // A container's first nested margin collapses through its top, as in the full build; without
    // it the container came out that margin taller.
    CollapseNestedLeadingMargin(block, this, documentWidth);

    // A relatively positioned item was shifted after it was laid out; it is laid out again from
    // its unshifted place and shifted once below.
    const TPointF relative = RelativeOffsetOf(block);
    THtmlPaintItem base = old;
    if (block.PositionKind == THtmlPositionKind::mpRelative)
      OffsetPaintItem(base, -relative.X, -relative.Y);

    THtmlPaintItem fresh;
    bool nestedMarginsKept = false;
    switch (old.Kind) {
    case THtmlPaintItemKind::mpiText:
      if (hasFloats)
        return refuse(QStringLiteral("float-layout"));
      if (!TryRelayoutLastLine(block, base, border, fresh))
        LayoutBlockTextItems(block, THtmlTextFlowExclusions(), fresh, std::max(base.Rect.Width(), 1.0f),
                             base.Rect.Top, base.Rect.Left);
      break;
    case THtmlPaintItemKind::mpiTableRow:
    case THtmlPaintItemKind::mpiTableGroup: {
      if (hasFloats)
        return false;
      // The same table metrics as the full scene build, so both solve the table alike.
      const THtmlTableGroupMetricsMap metrics;
      int last = bi;
      float flowBottom = 0;
      const auto build = [&](float ATop) {
        return BuildTableBlockItems(FBlocks, bi, metrics, last, flowBottom, fresh, FLayoutKernel, this, documentWidth,
                                    std::max(border.Width(), 1.0f), border.Left, ATop);
      };
      if (!build(border.Top))
        return false;
      // The full build places the table at the top its flow reached, which the blocks above (not
      // laid out again) left where it was.
      const float flowShift = base.Rect.Top - fresh.Rect.Top;
      if (std::abs(flowShift) > 0.01f && !build(border.Top + flowShift))
        return false;
      if (last - bi + 1 != old.SourceBlockCount)
        return false;
      fresh.ZIndex = block.ZIndex;
      fresh.PositionKind = block.PositionKind;
      BuildTablePaintOrders(fresh);
      break;
    }
    case THtmlPaintItemKind::mpiRule:
    case THtmlPaintItemKind::mpiImage:
    case THtmlPaintItemKind::mpiContainer: {
      THtmlBlockItemArgs args{true, this, bi, &FLayoutKernel, std::max(border.Width(), 1.0f), border.Left,
                              border.Top};
      float flowBottom = 0;
      if (!BuildKernelBlockItems(block, args, flowBottom, fresh))
        return false;
      if (old.Kind == THtmlPaintItemKind::mpiContainer && fresh.Kind == THtmlPaintItemKind::mpiContainer)
        nestedMarginsKept = NestedMarginsKept(block, bi, args.AvailableWidth, args.X, old, fresh);
      // As for tables: the item stands at the top the flow above it reached.
      const float flowShift = base.Rect.Top - fresh.Rect.Top;
      if (std::abs(flowShift) > 0.01f) {
        args.Top = border.Top + flowShift;
        if (!BuildKernelBlockItems(block, args, flowBottom, fresh))
          return false;
      }
      break;
    }
    default:
      return false;
    }

    // The item's place in the blocks is part of its measure key; the builders leave it to their
    // caller, so it is set before the shapes are compared.
    fresh.SourceBlockIndex = bi;
    fresh.SourceBlockCount = old.SourceBlockCount;
    fresh.PaintOrder = old.PaintOrder;
    if (!ItemsHaveSameShape(old, fresh))
      return refuse(QStringLiteral("scene-child-shape"));
    // The full build drops a text item that ended up empty and adds items for form controls;
    // neither fits a plan patched one item for one item.
    if (fresh.Kind == THtmlPaintItemKind::mpiText && fresh.TextTokens.isEmpty() && !(fresh.Rect.Height() > 0))
      return refuse(QStringLiteral("scene-child-shape"));
    if (ItemHasFormControlTokens(fresh) || ItemHasFormControlTokens(old))
      return refuse(QStringLiteral("scene-child-shape"));
    QString fragmentReason;
    if (!FragmentsMatchItem(item, old, fragmentReason))
      return refuse(fragmentReason.isEmpty() ? QStringLiteral("scene-fragment-shape") : fragmentReason);

    if (block.PositionKind == THtmlPositionKind::mpRelative)
      ApplyBlockPositionOffset(fresh, block);

    if (!IsAbsolutelyPositionedBlock(block) && RelayoutRectsDiffer(fresh.Rect, old.Rect) &&
        !ItemGeometryUnchanged(old, fresh)) {
      // A table's rows stand in the kernel by estimate, so a table that grew (a line more in a cell)
      // moves what follows it in the flow by its growth, as a container does; so does a list item
      // whose kernel cannot say it (the kernel places an outer list's items after a nested list by
      // a flow of its own, while the scene stacks every item below the one before it).
      // A table moves what follows by its growth without a new kernel: the kernel's rows are its own
      // estimate, which gives the scene no position, and building it anew costs the whole document.
      const bool reflowed =
          old.Kind == THtmlPaintItemKind::mpiContainer || RelayoutIsTable(old)
              ? (RelayoutIsTable(old) || nestedMarginsKept) &&
                    TryShiftItemsBelowContainer(item, bi, old, fresh, shifted, offsets, selection, selectionValid)
              : TryReflowKernelAndShiftItems(item, bi, old, fresh, shifted, offsets, selection, selectionValid) ||
                    ((RelayoutIsTable(old) || block.Kind == THtmlLayoutBlockKind::mlbListItem) &&
                     TryShiftItemsBelowContainer(item, bi, old, fresh, shifted, offsets, selection, selectionValid));
      if (reflowed) {
        flowEndShift += fresh.Rect.Bottom - old.Rect.Bottom;
      } else {
        if (KeepsFixedBox(block, old, fresh)) {
          fresh.Rect = old.Rect;
          if (RelayoutIsTable(fresh))
            CopyTableGeometry(fresh, old);
        } else {
          return refuse(QString::asprintf(
              "flow-geometry old=%.2f,%.2f %.2fx%.2f new=%.2f,%.2f %.2fx%.2f kernel=%.2f,%.2f %.2fx%.2f",
              double(old.Rect.Left), double(old.Rect.Top), double(old.Rect.Width()), double(old.Rect.Height()),
              double(fresh.Rect.Left), double(fresh.Rect.Top), double(fresh.Rect.Width()),
              double(fresh.Rect.Height()), double(border.Left), double(border.Top), double(border.Width()),
              double(border.Height())));
        }
      }
    }

    fresh.SourceBlockIndex = bi;
    fresh.SourceBlockCount = old.SourceBlockCount;
    fresh.PaintOrder = old.PaintOrder;
    if (std::abs(fresh.Rect.Bottom - old.Rect.Bottom) > 0.5f)
      contentHeightChanged = true;
    // A table's tokens stand in its cells, not in its own token list: collected as the walk does.
    if (selectionValid && !((old.Kind == THtmlPaintItemKind::mpiContainer && !old.NestedHtml.isEmpty()) ||
                                    RelayoutIsTable(old)
                                ? SpliceNestedSelectionTokens(selection, FSelectionTokenIndex, old, fresh)
                                : SpliceSelectionTokens(selection, FSelectionTokenIndex, old, fresh)))
      selectionValid = false;
    FItems[item] = std::move(fresh);
  }
  const int64_t itemsMs = watch.restart();

  if (selectionValid) {
    FSelectionTokens = std::move(selection);
    FSelectionTokensValid = true;
  } else if (FEditableTextUpdateActive) {
    FSelectionTokensValid = false;
    FSelectionTokens.clear();
    FSelectionTokenIndex.Reset();
  }

  FSceneFlowEnd += flowEndShift;
  if (contentHeightChanged) {
    float maxBottom = 0;
    for (const THtmlPaintItem &it : std::as_const(FItems))
      if (std::isfinite(it.Rect.Bottom))
        maxBottom = std::max(maxBottom, it.Rect.Bottom);
    // As the full scene build: the lowest item or the end of the flow, whichever is lower.
    const float height = MeasureSceneItemsHeight(FItems, this, 8, std::max(maxBottom, FSceneFlowEnd));
    EnsureCanvas();
    struct TSuppressResize {
      THtmlViewerViewport *V;
      bool Saved;
      ~TSuppressResize() { V->FSuppressResizeRebuild = Saved; }
    } suppress{this, FSuppressResizeRebuild};
    FSuppressResizeRebuild = true;
    SetCanvasWidth(std::max(GetDocumentViewportWidth(), 1.0f));
    SetCanvasHeight(FitCanvasHeight(height));
  }

  if (!FEditableTextUpdateActive) {
    THtmlSceneCacheEntry sorted;
    sorted.Items = std::move(FItems);
    SortSceneByPaintOrder(sorted);
    FItems = std::move(sorted.Items);
  }

  SyncItemFragments(changed);
  // The tree nodes of moved items move with them (a union moves with its parts): measured again,
  // every token of every item below a table that grew was walked.
  std::vector<uint8_t> nodesMoved;
  ShiftItemFragments(shifted, offsets, shifted.isEmpty() ? nullptr : &nodesMoved);
  const int64_t syncMs = watch.restart();
  RefreshPlanGeometry(changed + shifted, shifted.isEmpty() ? nullptr : &nodesMoved);
  const int64_t geometryMs = watch.restart();

  SyncFragmentDirtyFlags();
  const THtmlIntegerList marked = FEditable && !FCaptureSnapshotMode ? changed : changed + shifted;
  for (int32_t item : marked)
    if (RelayoutValid(FItemRootFragmentIndexes, item))
      MarkFragmentSubtreeDirty(FItemRootFragmentIndexes[item],
                               {RelayoutFlag::hddfPrePaint, RelayoutFlag::hddfPaint, RelayoutFlag::hddfComposite});

  if (FAllowRemoteImages)
    FLastBuiltImageGeneration = ImageCacheGeneration();
  FPendingImageLayoutRefresh = false;

  FLastLoadTrace = QString::asprintf(
      "editable-partial candidates=%d changed=%d shifted=%d probe=%dms selection=%dms items=%dms sync=%dms "
      "geometry=%dms",
      int(candidates.size()), int(changed.size()), int(shifted.size()), int(probeMs), int(selectionMs), int(itemsMs),
      int(syncMs), int(geometryMs));
  MailComponentLog(QStringLiteral("MAILHTML"), QString::asprintf("partial-layout update items=%d partial-scene=%s",
                                                                 int(candidates.size()),
                                                                 FPaintLayers.isEmpty() ? "False" : "True"));
  FLastPartialLayoutRejectReason.clear();
  refusal.Accepted = true;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Typing at the end of a paragraph: only its last line is laid out again

bool THtmlViewerViewport::TryRelayoutLastLine(const THtmlLayoutBlock &ABlock, const THtmlPaintItem &AOld,
                                              const TRectF &ABorderBox, THtmlPaintItem &ANew) const
{
  Q_UNUSED(ABorderBox);
  if (!FEditableTextUpdateActive || FEditableAuthoritativeBlockUpdateActive)
    return false;
  const THtmlTextSourceRange &range = FEditableTextRange;
  if (range.StartNodeId == 0 || range.StartNodeId != range.EndNodeId || range.StartTextOffset != range.EndTextOffset)
    return false;
  if (FEditableTextReplacement.isEmpty() || FEditableTextReplacement.contains(QChar(10)) ||
      FEditableTextReplacement.contains(QChar(13)))
    return false;
  if (ABlock.Runs.size() != 1 || AOld.TextTokens.isEmpty() || ABlock.HeightPx > 0 || ABlock.HasMaxHeightPx)
    return false;
  const THtmlLayoutRun &run = ABlock.Runs.first();
  if (run.Kind != THtmlLayoutRunKind::mlrText || run.SourceNodeId != range.StartNodeId || run.IsStructuralBreak ||
      run.IsTabStop || run.PreserveLineBreaks || run.TextDirection == THtmlTextDirectionKind::mtdRtl)
    return false;
  // The run already holds the new text: the edit was at its very end.
  if (int64_t(range.StartTextOffset) !=
      int64_t(run.SourceTextOffset) + run.Text.size() - FEditableTextReplacement.size())
    return false;
  const qsizetype lastIndex = AOld.TextTokens.size() - 1;
  const THtmlTextLayoutToken &last = AOld.TextTokens.at(lastIndex);
  if (last.Kind != THtmlLayoutRunKind::mlrText || last.SourceNodeId != range.StartNodeId || last.IsStructuralBreak ||
      last.IsTabStop || last.SourceParagraphIndex != 0 || last.TextDirection == THtmlTextDirectionKind::mtdRtl)
    return false;

  // 1. The first token of the last line.
  qsizetype first = lastIndex;
  while (first > 0 && RelayoutNear(AOld.TextTokens.at(first - 1).Rect.Top, last.Rect.Top, 0.5f))
    --first;
  const THtmlTextLayoutToken &lineToken = AOld.TextTokens.at(first);

  // 2. The paragraph of the run, built exactly as the full layout builds it.
  THtmlParagraphs paragraphs;
  BuildBlockParagraphs(ABlock, paragraphs);
  if (paragraphs.size() != 1 || paragraphs.first().Fragments.size() != 1)
    return false;
  const THtmlParagraphFragment &fragment = paragraphs.first().Fragments.first();
  if (fragment.SourceNodeId != run.SourceNodeId)
    return false;

  // 3. Where the last line starts in the fragment.
  const int64_t lineStart = int64_t(lineToken.SourceTextOffset) - fragment.SourceTextOffset;
  if (lineStart < 0 || lineStart > fragment.Text.size())
    return false;

  // 4. The line's top from its first token.
  float lineHeight = lineToken.Style().LineHeight;
  if (!(lineHeight > 0))
    lineHeight = ABlock.LineHeight;
  if (!(lineHeight > 0))
    lineHeight = std::max(BlockFontSizeOrDefault(ABlock) * 1.2f, 0.0f);
  const float tokenHeight = lineToken.Rect.Height();
  const float box = std::max(tokenHeight, lineHeight);
  const float lineTop = lineToken.Rect.Top - std::max(box - tokenHeight, 0.0f) * 0.5f;

  // 5. The layout area: the block's content columns (the item spans the block's box) from the line
  // down.
  const TRectF area{AOld.Rect.Left + ABlock.PaddingLeft, lineTop, AOld.Rect.Right - ABlock.PaddingRight,
                    lineTop + 10000};

  // 6. Resume the paragraph at the line's start. The text indent belongs to the first line only.
  THtmlTextLayoutStart start;
  start.ParagraphIndex = lineToken.SourceParagraphIndex;
  start.FragmentIndex = lineToken.SourceFragmentIndex;
  start.TextOffset = int32_t(lineStart);
  const float indent = (first == 0 && lineStart == 0) ? ABlock.TextIndent : 0.0f;
  THtmlTextLayoutTokens tokens;
  float height = 0;
  bool truncated = false;
  THtmlTextLayoutBreakToken breakToken;
  LayoutHtmlParagraphsCore(GetSharedTextLayoutMetrics(), paragraphs, area, BlockFontSizeOrDefault(ABlock),
                           ABlock.FontFamily, ABlock.FontColor, ABlock.TextAlign, indent, THtmlTextFlowExclusions(),
                           height, ABlock.LineHeight, tokens, truncated, breakToken, 0, true, start);
  if (tokens.isEmpty())
    return false;
  // The line's first token starts the same text in the same style as before, so it stands where
  // it stood: the resumed line is placed by it, whatever leading the layout put above the token.
  const THtmlTextLayoutToken &resumed = tokens.first();
  if (resumed.SourceNodeId != lineToken.SourceNodeId || resumed.SourceTextOffset != lineToken.SourceTextOffset)
    return false;
  const float dy = lineToken.Rect.Top - resumed.Rect.Top;
  if (!std::isfinite(dy) || std::abs(dy) > box)
    return false;
  if (dy != 0)
    for (THtmlTextLayoutToken &t : tokens) {
      t.Rect.Top += dy;
      t.Rect.Bottom += dy;
    }

  // 7. The old lines above, the new last line(s) below.
  THtmlPaintItem result = AOld;
  result.TextTokens = AOld.TextTokens.mid(0, first);
  result.TextTokens.append(tokens);
  result.HasTextBreakToken = truncated;
  result.TextBreakToken = truncated ? breakToken : THtmlTextLayoutBreakToken();
  result.Rect.Bottom = lineTop + dy + height + ABlock.PaddingBottom;
  if (result.Rect.Bottom < result.Rect.Top)
    return false;
  ANew = std::move(result);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Shape and fragment checks

bool THtmlViewerViewport::ItemsHaveSameShape(const THtmlPaintItem &AOld, const THtmlPaintItem &ANew) const
{
  const bool text = FEditableTextUpdateActive;
  const bool authoritative = FEditableAuthoritativeBlockUpdateActive;
  if (AOld.Kind != ANew.Kind)
    return false;
  if (!text && AOld.TextTokens.size() != ANew.TextTokens.size())
    return false;
  if (AOld.TableRowRects.size() != ANew.TableRowRects.size() || AOld.CellRects.size() != ANew.CellRects.size() ||
      AOld.TableCells.size() != ANew.TableCells.size() || AOld.CellItems.size() != ANew.CellItems.size() ||
      AOld.HasTextBreakToken != ANew.HasTextBreakToken)
    return false;
  if (!text) {
    if (MakePaintItemMeasureKey(AOld) != MakePaintItemMeasureKey(ANew))
      return false;
    if (AOld.HasTextBreakToken && !SameBreakToken(AOld.TextBreakToken, ANew.TextBreakToken))
      return false;
    for (qsizetype i = 0; i < AOld.TextTokens.size(); ++i) {
      const THtmlTextLayoutToken &a = AOld.TextTokens.at(i), &b = ANew.TextTokens.at(i);
      if (a.Kind != b.Kind)
        return false;
      if (!authoritative && !TokensCompatible(a, b))
        return false;
      if (!authoritative && (a.IsCollapsibleWhitespace != b.IsCollapsibleWhitespace ||
                             a.HasBidiControls != b.HasBidiControls))
        return false;
    }
  }
  for (qsizetype i = 0; i < AOld.TableCells.size(); ++i) {
    const THtmlPaintTableCellMeta &a = AOld.TableCells.at(i), &b = ANew.TableCells.at(i);
    if (a.RowIndex != b.RowIndex || a.LastRowIndex != b.LastRowIndex || a.ColumnIndex != b.ColumnIndex ||
        a.CellIndex != b.CellIndex || a.ColSpan != b.ColSpan || a.RowSpan != b.RowSpan ||
        a.IsSpanContinuation != b.IsSpanContinuation)
      return false;
    if (!text) {
      if (a.HasTextBreakToken != b.HasTextBreakToken || a.HasClippedText != b.HasClippedText ||
          a.ContentResumeSignature != b.ContentResumeSignature)
        return false;
      if (a.HasTextBreakToken && !SameBreakToken(a.TextBreakToken, b.TextBreakToken))
        return false;
    }
  }
  return true;
}

bool THtmlViewerViewport::FragmentsMatchItem(int32_t AItem, const THtmlPaintItem &AOld, QString &AReason) const
{
  AReason.clear();
  if (!RelayoutValid(FItemRootFragmentIndexes, AItem)) {
    AReason = QStringLiteral("scene-fragment-item-map");
    return false;
  }
  const int32_t root = FItemRootFragmentIndexes[AItem];
  if (!RelayoutValid(FLayoutFragments, root)) {
    AReason = QStringLiteral("scene-fragment-root-map");
    return false;
  }
  const bool text = FEditableTextUpdateActive;
  if (!text)
    SignPlanItemFragments(AItem);
  if (!text && FLayoutFragments[root].ResumeSignature != MakePaintItemMeasureKey(AOld)) {
    AReason = QStringLiteral("scene-fragment-root-signature");
    return false;
  }
  if (text && AOld.Kind == THtmlPaintItemKind::mpiText)
    return true;

  THtmlIntegerList tokens, rows, cells;
  const auto take = [&](int32_t AFragment) {
    if (!RelayoutValid(FLayoutFragments, AFragment))
      return;
    const THtmlLayoutFragment &f = FLayoutFragments[AFragment];
    if (f.ParentIndex != root || f.ItemIndex != AItem)
      return;
    if (f.Kind == THtmlLayoutFragmentKind::mlfTextToken)
      tokens.append(AFragment);
    else if (f.Kind == THtmlLayoutFragmentKind::mlfTableRow)
      rows.append(AFragment);
    else if (f.Kind == THtmlLayoutFragmentKind::mlfTableCell)
      cells.append(AFragment);
  };
  const int32_t node = FragmentTreeNodeOf(root);
  if (RelayoutValid(FFragmentTreeNodes, node)) {
    for (int32_t child : FFragmentTreeNodes[node].ChildNodeIndexes)
      if (RelayoutValid(FFragmentTreeNodes, child))
        take(FFragmentTreeNodes[child].SourceFragmentIndex);
  } else {
    for (int32_t f = 0; f < FLayoutFragments.size(); ++f)
      take(f);
  }
  if ((!text && tokens.size() != AOld.TextTokens.size()) || rows.size() != AOld.TableRowRects.size() ||
      cells.size() != AOld.CellRects.size()) {
    AReason = QStringLiteral("scene-fragment-child-count");
    return false;
  }
  if (text)
    return true;
  for (qsizetype i = 0; i < tokens.size(); ++i) {
    const THtmlLayoutFragment &f = FLayoutFragments[tokens[i]];
    const THtmlTextLayoutToken &t = AOld.TextTokens.at(i);
    if (f.SourceParagraphIndex != t.SourceParagraphIndex || f.SourceFragmentIndex != t.SourceFragmentIndex ||
        f.SourceTextOffset != t.SourceTextOffset || f.SourceTextLength != t.SourceTextLength ||
        f.ResumeSignature != MakeTextMeasureKey(t)) {
      AReason = QStringLiteral("scene-fragment-text-signature");
      return false;
    }
  }
  for (qsizetype i = 0; i < cells.size(); ++i) {
    const THtmlLayoutFragment &f = FLayoutFragments[cells[i]];
    if (i >= AOld.TableCells.size()) {
      AReason = QStringLiteral("scene-fragment-cell-signature");
      return false;
    }
    const THtmlPaintTableCellMeta &meta = AOld.TableCells.at(i);
    if (meta.ContentResumeSignature != f.ResumeSignature || meta.HasTextBreakToken != f.Extra().HasTextBreakToken ||
        (meta.HasTextBreakToken && !SameBreakToken(meta.TextBreakToken, f.Extra().TextBreakToken))) {
      AReason = QStringLiteral("scene-fragment-cell-signature");
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Geometry

bool THtmlViewerViewport::ItemGeometryUnchanged(const THtmlPaintItem &AOld, const THtmlPaintItem &ANew) const
{
  if (!FEditableTextUpdateActive || AOld.Kind != ANew.Kind)
    return false;
  if (AOld.Kind != THtmlPaintItemKind::mpiText && !RelayoutIsTable(AOld))
    return false;
  return RelayoutNear(AOld.Rect.Left, ANew.Rect.Left, 0.5f) && RelayoutNear(AOld.Rect.Top, ANew.Rect.Top, 0.5f) &&
         RelayoutNear(AOld.Rect.Height(), ANew.Rect.Height(), 0.5f);
}

bool THtmlViewerViewport::KeepsFixedBox(const THtmlLayoutBlock &ABlock, const THtmlPaintItem &AOld,
                                        const THtmlPaintItem &ANew) const
{
  bool hasBreak = AOld.HasTextBreakToken;
  for (const THtmlPaintTableCellMeta &c : AOld.TableCells)
    hasBreak = hasBreak || c.HasTextBreakToken;
  if (!hasBreak)
    return false;
  if (!(ABlock.HeightPx > 0) && !(ABlock.HasMaxHeightPx && ABlock.MaxHeightPx > 0) && !AOld.OverflowHidden &&
      !ANew.OverflowHidden)
    return false;
  return RelayoutNear(AOld.Rect.Left, ANew.Rect.Left, 0.5f) && RelayoutNear(AOld.Rect.Top, ANew.Rect.Top, 0.5f) &&
         RelayoutNear(AOld.Rect.Width(), ANew.Rect.Width(), 0.5f);
}

void THtmlViewerViewport::CopyTableGeometry(THtmlPaintItem &ANew, const THtmlPaintItem &AOld)
{
  if (ANew.CellRects.size() == AOld.CellRects.size() && ANew.TableRowRects.size() == AOld.TableRowRects.size()) {
    ANew.CellRects = AOld.CellRects;
    ANew.TableRowRects = AOld.TableRowRects;
  }
  if (ANew.TableCells.size() == AOld.TableCells.size())
    for (qsizetype i = 0; i < ANew.TableCells.size(); ++i)
      ANew.TableCells[i].Rect = AOld.TableCells.at(i).Rect;
}

bool THtmlViewerViewport::TryGrowKernelByPartialLine(THtmlLayoutKernel &AKernel, int32_t ABlockIndex,
                                                     const THtmlPaintItem &AOld, const THtmlPaintItem &ANew) const
{
  const float delta = ANew.Rect.Height() - AOld.Rect.Height();
  if (!(delta > 0.5f && delta <= 64.0f))
    return false;
  if (!RelayoutValid(FBlocks, ABlockIndex) || FBlocks.at(ABlockIndex).Kind != THtmlLayoutBlockKind::mlbParagraph)
    return false;
  const THtmlLayoutKernel &k = AKernel;
  const int32_t root = k.RootFragmentIndex;
  if (!RelayoutValid(k.Fragments, root) || !RelayoutValid(k.BlockToFragmentIndexes, ABlockIndex))
    return false;
  const int32_t bf = k.BlockToFragmentIndexes.at(ABlockIndex);
  if (!RelayoutValid(k.Fragments, bf) || bf == root)
    return false;
  const THtmlNgFragment &blockFragment = k.Fragments.at(bf);
  if (blockFragment.ParentIndex != root || blockFragment.FlowKind != THtmlNgFragmentFlowKind::mnffInFlow ||
      blockFragment.IsOutOfFlow)
    return false;
  const QList<int32_t> &siblings = k.Fragments.at(root).ChildIndexes;
  const qsizetype position = siblings.indexOf(bf);
  if (position < 0)
    return false;
  const QList<int32_t> later = siblings.mid(position + 1);
  for (int32_t s : later)
    if (!RelayoutValid(k.Fragments, s) || k.Fragments.at(s).FlowKind != THtmlNgFragmentFlowKind::mnffInFlow ||
        k.Fragments.at(s).IsOutOfFlow || s == bf || s == root)
      return false;

  THtmlLayoutKernel grown = AKernel;
  {
    THtmlNgFragment &b = grown.Fragments[bf];
    b.Bounds.Bottom += delta;
    b.BorderBox.Bottom += delta;
    b.ContentBox.Bottom += delta;
    b.BlockSize += delta;
  }
  const THtmlLayoutBlock &block = FBlocks.at(ABlockIndex);
  const THtmlNgFragment &b = grown.Fragments.at(bf);
  THtmlNgFragment line;
  line.ParentIndex = bf;
  line.ConstraintSpaceIndex = b.ConstraintSpaceIndex;
  line.BlockIndex = -1;
  line.SourceNodePath = block.SourceNodePath + QStringLiteral("/partial-line");
  line.FormattingContextPath = block.FormattingContextPath;
  line.Kind = THtmlNgFragmentKind::mnfLineBox;
  line.FlowKind = THtmlNgFragmentFlowKind::mnffInFlow;
  line.Bounds = TRectF{b.ContentBox.Left, b.ContentBox.Bottom - delta, b.ContentBox.Right, b.ContentBox.Bottom};
  line.BorderBox = line.Bounds;
  line.ContentBox = line.Bounds;
  line.InlineSize = line.Bounds.Width();
  line.BlockSize = line.Bounds.Height();
  const int32_t lineIndex = int32_t(grown.Fragments.size());
  grown.Fragments.append(std::move(line));
  grown.Fragments[bf].ChildIndexes.append(lineIndex);

  // Later siblings and everything below them move down; each fragment once.
  std::vector<uint8_t> moved(size_t(grown.Fragments.size()), 0);
  std::vector<int32_t> stack;
  for (int32_t s : later) {
    grown.Fragments[s].FragmentOffsetY += delta;
    stack.push_back(s);
  }
  while (!stack.empty()) {
    const int32_t f = stack.back();
    stack.pop_back();
    if (!RelayoutValid(grown.Fragments, f) || moved[size_t(f)])
      continue;
    moved[size_t(f)] = 1;
    THtmlNgFragment &m = grown.Fragments[f];
    m.Bounds.Top += delta;
    m.Bounds.Bottom += delta;
    m.BorderBox.Top += delta;
    m.BorderBox.Bottom += delta;
    m.ContentBox.Top += delta;
    m.ContentBox.Bottom += delta;
    for (int32_t c : m.ChildIndexes)
      stack.push_back(c);
  }
  for (THtmlNgConstraintSpace &space : grown.ConstraintSpaces) {
    if (RelayoutValid(grown.Fragments, space.OwnerFragmentIndex) && moved[size_t(space.OwnerFragmentIndex)])
      space.OriginY += delta;
    if (space.OwnerBlockIndex == ABlockIndex)
      space.AvailableBlockSize += delta;
  }
  {
    THtmlNgFragment &r = grown.Fragments[root];
    r.Bounds.Bottom += delta;
    r.BorderBox.Bottom += delta;
    r.ContentBox.Bottom += delta;
    r.BlockSize += delta;
  }
  grown.EstimatedContentHeight += delta;
  AKernel = std::move(grown);
  return true;
}

bool THtmlViewerViewport::TryReflowKernelAndShiftItems(int32_t AItem, int32_t ABlockIndex, const THtmlPaintItem &AOld,
                                                       const THtmlPaintItem &ANew, THtmlIntegerList &AShiftedItems,
                                                       QList<TPointF> &AShiftOffsets,
                                                       THtmlSelectableTextTokens &ASelectionCopy,
                                                       bool &ASelectionCopyValid)
{
  if (!FEditableTextUpdateActive)
    return false;
  for (const THtmlLayoutBlock &b : std::as_const(FBlocks))
    if (b.FloatKind != THtmlFloatKind::mfNone)
      return false;
  // Only a single edited item reflows the kernel: the items below are placed from one change.
  THtmlIntegerList candidates;
  {
    // The candidates were collected at the start of this update; the layout-dirty fragments have
    // not changed since.
    int count = 0;
    std::vector<uint8_t> seen(size_t(FItems.size()), 0);
    const uint8_t layoutBit = THtmlDocumentDirtyFlags::Bit(RelayoutFlag::hddfLayout);
    for (const int32_t f : ViewerPlan::MarkedEntries(FDirtyFragmentFlags, FDirtyFragmentMarks, layoutBit)) {
      const int32_t o = LayoutObjectOfFragment(f);
      if (!RelayoutValid(FLayoutObjects, o))
        continue;
      const int32_t item = FLayoutObjects[o].ItemIndex;
      if (RelayoutValid(FItems, item) && !seen[size_t(item)]) {
        seen[size_t(item)] = 1;
        ++count;
      }
    }
    if (count != 1)
      return false;
  }
  if (AOld.Kind != ANew.Kind || (AOld.Kind != THtmlPaintItemKind::mpiText && !RelayoutIsTable(AOld)))
    return false;
  if (!RelayoutNear(AOld.Rect.Left, ANew.Rect.Left, 0.5f) || !RelayoutNear(AOld.Rect.Top, ANew.Rect.Top, 0.5f))
    return false;
  if (AOld.Kind == THtmlPaintItemKind::mpiText && !RelayoutNear(AOld.Rect.Width(), ANew.Rect.Width(), 0.5f))
    return false;

  // 1. The new kernel.
  THtmlLayoutKernel kernel = FLayoutKernel;
  if (!TryGrowKernelByPartialLine(kernel, ABlockIndex, AOld, ANew))
    BuildHtmlLayoutKernel(FBlocks, kernel, GetDocumentViewportWidth());

  // 2. The edited block keeps its place and width.
  THtmlNgFragment oldFragment, newFragment;
  if (!TryGetKernelFragment(FLayoutKernel, ABlockIndex, oldFragment) ||
      !TryGetKernelFragment(kernel, ABlockIndex, newFragment))
    return false;
  if (!RelayoutNear(oldFragment.Bounds.Left, newFragment.Bounds.Left, 0.5f) ||
      !RelayoutNear(oldFragment.Bounds.Top, newFragment.Bounds.Top, 0.5f) ||
      !RelayoutNear(oldFragment.Bounds.Width(), newFragment.Bounds.Width(), 0.5f))
    return false;

  // The kernel estimates line heights of its own, the items are measured: a later item moves by
  // what the edited item grew, which the kernel's shift only tells where it moves at all. A kernel
  // that did not grow with the item cannot say which items move.
  const float kernelGrowth = newFragment.Bounds.Height() - oldFragment.Bounds.Height();
  const float itemGrowth = ANew.Rect.Bottom - AOld.Rect.Bottom;
  const bool kernelAgrees = std::abs(kernelGrowth - itemGrowth) <= 0.01f;
  if (!kernelAgrees && std::abs(kernelGrowth) <= 0.01f)
    return false;

  // 3. Every later item is compared first; nothing moves unless all of them pass.
  struct TMove {
    int32_t Item;
    TPointF Offset;
  };
  std::vector<TMove> moves;
  bool haveCommon = false, sameShift = true;
  TPointF common{0, 0};
  for (int32_t i = 0; i < FItems.size(); ++i) {
    if (i == AItem)
      continue;
    const int32_t b = FItems.at(i).SourceBlockIndex;
    if (b <= ABlockIndex)
      continue;
    THtmlNgFragment before, after;
    if (!TryGetKernelFragment(FLayoutKernel, b, before) || !TryGetKernelFragment(kernel, b, after))
      return false;
    if (!RelayoutNear(before.Bounds.Width(), after.Bounds.Width(), 0.5f) ||
        !RelayoutNear(before.Bounds.Height(), after.Bounds.Height(), 0.5f))
      return false;
    TPointF d{after.Bounds.Left - before.Bounds.Left, after.Bounds.Top - before.Bounds.Top};
    // The scene stacks in-flow items one below the other, so an item below the edited one moves
    // with its growth. The kernel places some blocks by a flow of its own (the items of an outer
    // list after a nested one stand above that nested list in it) and then cannot say so.
    const bool belowInFlow = RelayoutValid(FBlocks, b) && !IsAbsolutelyPositionedBlock(FBlocks.at(b)) &&
                             FItems.at(i).Rect.Top >= AOld.Rect.Bottom - 0.5f;
    if (belowInFlow && std::abs(itemGrowth) > 0.5f && std::abs(d.Y) <= 0.01f)
      return false;
    if (std::abs(d.X) <= 0.01f && std::abs(d.Y) <= 0.01f)
      continue;
    if (!kernelAgrees && std::abs(d.Y) > 0.01f) {
      if (std::abs(d.Y - kernelGrowth) > 0.5f)
        return false;
      d.Y = itemGrowth;
    }
    if (!haveCommon) {
      common = d;
      haveCommon = true;
    } else if (std::abs(d.X - common.X) > 0.5f || std::abs(d.Y - common.Y) > 0.5f) {
      sameShift = false;
    }
    moves.push_back({i, d});
  }
  for (const TMove &m : moves) {
    ShiftRetainedItem(FItems[m.Item], m.Offset.X, m.Offset.Y);
    AShiftedItems.append(m.Item);
    AShiftOffsets.append(m.Offset);
  }
  if (!sameShift)
    ASelectionCopyValid = false;

  // 4. The selection tokens below the edited item move with the common shift.
  if (ASelectionCopyValid && !moves.empty()) {
    const float below = AOld.Rect.Bottom - 0.5f;
    for (THtmlSelectableTextToken &t : ASelectionCopy) {
      if (t.Rect.Top < below)
        continue;
      t.Rect = TRectF{t.Rect.Left + common.X, t.Rect.Top + common.Y, t.Rect.Right + common.X,
                      t.Rect.Bottom + common.Y};
      t.LineOriginX += common.X;
    }
  }

  // 5.
  FLayoutKernel = std::move(kernel);
  return true;
}

// ---------------------------------------------------------------------------------------------
// An item kept as it was but placed elsewhere: besides what OffsetPaintItem moves, its table cells'
// rectangles and its clip rectangle, which the builders compute in document points too.

void THtmlViewerViewport::ShiftRetainedItem(THtmlPaintItem &AItem, float ADx, float ADy)
{
  if (ADx == 0 && ADy == 0)
    return;
  const auto moved = [ADx, ADy](const TRectF &R) { return TRectF{R.Left + ADx, R.Top + ADy, R.Right + ADx, R.Bottom + ADy}; };
  if (AItem.CellRects.isEmpty() && AItem.TableRowRects.isEmpty()) {
    // A text item, as every item below an Enter in running text: its rectangle and its tokens'
    // (the empty cell and row lists are not walked for writing, which asks each to detach).
    AItem.Rect = moved(AItem.Rect);
    if (!AItem.TextTokens.isEmpty())
      for (THtmlTextLayoutToken &t : AItem.TextTokens)
        t.Rect = moved(t.Rect);
  } else {
    OffsetPaintItem(AItem, ADx, ADy);
  }
  if (!AItem.TableCells.isEmpty())
    for (THtmlPaintTableCellMeta &cell : AItem.TableCells)
      cell.Rect = moved(cell.Rect);
  if (AItem.HasLocalClipRect) {
    const TRectF &c = AItem.LocalClipRect;
    AItem.LocalClipRect = TRectF{c.Left + ADx, c.Top + ADy, c.Right + ADx, c.Bottom + ADy};
  }
}

// ---------------------------------------------------------------------------------------------
// A container laid out from nested markup (a quote): the kernel knows nothing of its height, the
// full build places what follows it by the flow.

bool THtmlViewerViewport::NestedMarginsKept(const THtmlLayoutBlock &ABlock, int32_t ABlockIndex,
                                            float AAvailableWidth, float AX, const THtmlPaintItem &AOld,
                                            const THtmlPaintItem &ANew)
{
  if (AOld.NestedHtml.isEmpty() || ANew.NestedHtml.isEmpty() ||
      !RelayoutNear(AOld.NestedContentOffsetY, ANew.NestedContentOffsetY, 0.01f))
    return false;
  // The width the builder laid the markup out at (the old markup's scene is still cached there).
  float content = 0, box = 0, left = 0;
  ResolveBlockBox(ABlock, FLayoutKernel, ABlockIndex, content, box, left, AAvailableWidth, AX);
  const float width = std::max(std::min(content, AAvailableWidth), 24.0f);
  const THtmlSceneCacheEntryPtr before = GetNestedSceneEntry(AOld.NestedHtml, this, width);
  const THtmlSceneCacheEntryPtr after = GetNestedSceneEntry(ANew.NestedHtml, this, width);
  return before && after && before->HasLeadingCollapsibleMargin == after->HasLeadingCollapsibleMargin &&
         RelayoutNear(before->LeadingCollapsibleMargin, after->LeadingCollapsibleMargin, 0.01f) &&
         before->HasTrailingCollapsibleMargin == after->HasTrailingCollapsibleMargin &&
         RelayoutNear(before->TrailingCollapsibleMargin, after->TrailingCollapsibleMargin, 0.01f);
}

bool THtmlViewerViewport::TryShiftItemsBelowContainer(int32_t AItem, int32_t ABlockIndex, const THtmlPaintItem &AOld,
                                                      const THtmlPaintItem &ANew, THtmlIntegerList &AShiftedItems,
                                                      QList<TPointF> &AShiftOffsets,
                                                      THtmlSelectableTextTokens &ASelectionCopy,
                                                      bool &ASelectionCopyValid)
{
  if (!FEditableTextUpdateActive || ANew.Kind != AOld.Kind ||
      (AOld.Kind != THtmlPaintItemKind::mpiContainer && !RelayoutIsTable(AOld) &&
       !(AOld.Kind == THtmlPaintItemKind::mpiText && RelayoutValid(FBlocks, ABlockIndex) &&
         FBlocks.at(ABlockIndex).Kind == THtmlLayoutBlockKind::mlbListItem)))
    return false;
  // A table that stays where it stood may come out narrower or wider (a cell's longest line is what
  // sizes its column): the flow below stands on its bottom alone. Anything else keeps its width.
  if (!RelayoutNear(AOld.Rect.Left, ANew.Rect.Left, 0.5f) || !RelayoutNear(AOld.Rect.Top, ANew.Rect.Top, 0.5f) ||
      (!RelayoutIsTable(AOld) && !RelayoutNear(AOld.Rect.Width(), ANew.Rect.Width(), 0.5f)))
    return false;
  // Margins at both ends kept (the caller checked for a container; a table's do not depend on its
  // cells), the flow below starts lower or higher by what the container or table grew; floats or
  // boxes placed out of the flow would need the full build.
  for (const THtmlLayoutBlock &b : std::as_const(FBlocks))
    if (b.FloatKind != THtmlFloatKind::mfNone)
      return false;
  const float dy = ANew.Rect.Bottom - AOld.Rect.Bottom;
  THtmlIntegerList moving;
  for (int32_t i = 0; i < FItems.size(); ++i) {
    if (i == AItem)
      continue;
    const int32_t b = FItems.at(i).SourceBlockIndex;
    if (!RelayoutValid(FBlocks, b) || b == ABlockIndex)
      return false;
    if (b < ABlockIndex)
      continue;
    const THtmlPositionKind position = FBlocks.at(b).PositionKind;
    if (position != THtmlPositionKind::mpStatic && position != THtmlPositionKind::mpRelative)
      return false;
    moving.append(i);
  }
  if (std::abs(dy) <= 0.01f)
    return true;
  for (int32_t i : moving) {
    ShiftRetainedItem(FItems[i], 0, dy);
    AShiftedItems.append(i);
    AShiftOffsets.append(TPointF{0, dy});
  }
  if (ASelectionCopyValid) {
    const float below = AOld.Rect.Bottom - 0.5f;
    for (THtmlSelectableTextToken &t : ASelectionCopy)
      if (t.Rect.Top >= below)
        t.Rect = TRectF{t.Rect.Left, t.Rect.Top + dy, t.Rect.Right, t.Rect.Bottom + dy};
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Selection tokens

bool THtmlViewerViewport::SpliceSelectionTokens(THtmlSelectableTextTokens &ATokens, const THtmlPaintItem &AOld,
                                                const THtmlPaintItem &ANew)
{
  THtmlSelectableTokenIndex index;
  return SpliceSelectionTokens(ATokens, index, AOld, ANew);
}

bool THtmlViewerViewport::SpliceSelectionTokens(THtmlSelectableTextTokens &ATokens, THtmlSelectableTokenIndex &AIndex,
                                                const THtmlPaintItem &AOld, const THtmlPaintItem &ANew)
{
  const auto selectableOf = [](const THtmlPaintItem &AItem) {
    THtmlSelectableTextTokens out;
    const bool text = AItem.Kind == THtmlPaintItemKind::mpiText;
    for (qsizetype i = 0; i < AItem.TextTokens.size(); ++i) {
      THtmlSelectableTextToken t;
      if (MakeSelectableToken(AItem.TextTokens.at(i), 0, 0, text && i == 0, t))
        out.append(std::move(t));
    }
    return out;
  };
  return SpliceSelectionTokenRange(ATokens, AIndex, selectableOf(AOld), selectableOf(ANew));
}

// A container's tokens come from the scene of its nested markup, as the token walk collects them.
bool THtmlViewerViewport::SpliceNestedSelectionTokens(THtmlSelectableTextTokens &ATokens,
                                                      THtmlSelectableTokenIndex &AIndex, const THtmlPaintItem &AOld,
                                                      const THtmlPaintItem &ANew)
{
  THtmlSelectableTextTokens oldTokens, newTokens;
  CollectSelectionTokensOf(THtmlPaintItems{AOld}, oldTokens);
  CollectSelectionTokensOf(THtmlPaintItems{ANew}, newTokens);
  return SpliceSelectionTokenRange(ATokens, AIndex, oldTokens, newTokens);
}

// The old tokens must stand exactly once in the list; the new ones take their place.
bool THtmlViewerViewport::SpliceSelectionTokenRange(THtmlSelectableTextTokens &ATokens,
                                                    THtmlSelectableTokenIndex &AIndex,
                                                    const THtmlSelectableTextTokens &AOldTokens,
                                                    const THtmlSelectableTextTokens &ANewTokens)
{
  if (AOldTokens.isEmpty())
    return false;
  const qsizetype n = AOldTokens.size();
  qsizetype position = -1;
  int matches = 0;
  const auto matchAt = [&](qsizetype p) {
    if (p + n > ATokens.size())
      return false;
    for (qsizetype j = 0; j < n; ++j) {
      const THtmlSelectableTextToken &a = ATokens.at(p + j), &b = AOldTokens.at(j);
      if (!(a.SourceNodeId == b.SourceNodeId && a.SourceTextOffset == b.SourceTextOffset &&
            RelayoutNear(a.Rect.Left, b.Rect.Left, 0.5f) && RelayoutNear(a.Rect.Top, b.Rect.Top, 0.5f)))
        return false;
    }
    ++matches;
    position = p;
    return matches > 1;
  };
  // A match starts at a token of the first old token's node: the index names those places, the
  // whole list is walked only for a first token without a source.
  if (const uint64_t node = AOldTokens.first().SourceNodeId; node != 0)
    AIndex.ForEachTokenOf(ATokens, node, matchAt);
  else
    for (qsizetype p = 0; p + n <= ATokens.size() && !matchAt(p); ++p) {
    }
  if (matches != 1)
    return false;
  if (ANewTokens.isEmpty())
    return false;
  // In place: the tokens after the range move up or down in the list's memory, none is copied.
  SpliceSelectableTokens(ATokens, AIndex, position, n, THtmlSelectableTextTokens(ANewTokens));
  return true;
}

} // namespace kivHtml
