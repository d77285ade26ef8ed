#pragma once
// Paint order of a scene, the order of CSS stacking: negative z-indexes first, then normal flow,
// then positioned content, then positive z-indexes, ties in document order. The routines append
// items to the list a scene builder fills (with the extra items of form controls), move items
// for relative and absolute positioning, read fragment boxes from the layout kernel and sort a
// finished scene and its tables into paint order.
#include <QList>

#include <functional>
#include <vector>

#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.SceneModel.h"
#include "html/scene/kivHtml.SceneViewer.h"

namespace kivHtml {

// The list a scene builder fills: items, optionally the layout block of each item at the same
// index, and the viewer the scene is built for (may be null).
struct THtmlScenePaintItemList {
  THtmlPaintItems Items;
  THtmlLayoutBlocks Blocks;
  IHtmlSceneViewer *Viewer = nullptr;
};

struct THtmlPaintItemOrderKey {
  int32_t Bucket = 0;
  int32_t ZIndex = 0;
  int32_t Order = 0;
};

// 0 for a negative z-index, 1 for static content, 2 for z-index 0, else 3.
int32_t ZOrderBucket(THtmlPositionKind AKind, int32_t AZIndex);
THtmlPaintItemOrderKey PaintItemOrderKey(const THtmlPaintItem &AItem);
// True when ARight paints strictly before ALeft.
bool PaintItemPrecedes(const THtmlPaintItem &ALeft, const THtmlPaintItem &ARight);
// The order a sorted scene's items paint in: the scene's order, except that a box in the normal
// flow that makes a stacking context by an effect of its own (opacity, a filter, a transform,
// isolation, a clip-path) paints with the positioned boxes of z-index 0, as CSS paints it, above
// the later boxes of the flow (as a viewer's paint plan orders it). Empty when the scene's order
// stands.
std::vector<qsizetype> FlowEffectPaintOrder(const THtmlPaintItems &AItems);
// Whether the item's own opacity, filter, transform, clip-path or rounded overflow clip applies to
// the boxes inside it as one group (CSS paints them all through the effect).
bool PaintItemGroupsItsDescendants(const THtmlPaintItem &AItem);
// For each item of a scene built over AKernel: the index of the nearest item it lies inside (by the
// kernel's fragment tree) whose effect groups its descendants, else -1. Empty when no item has
// such an owner.
THtmlIntegerList SceneEffectGroupOwners(const THtmlPaintItems &AItems, const THtmlLayoutKernel &AKernel);
// The groups those owners make: each owner's members in paint order and the bounds of its whole
// group (its own and every member's, down the tree), from the scene's paint order (empty: the
// scene's order) and each item's visual bounds. Without owners nothing is grouped.
struct THtmlSceneEffectGroups {
  std::vector<std::vector<qsizetype>> Members;
  std::vector<TRectF> Bounds;
  THtmlIntegerList Owners;
  bool Grouped() const { return !Members.empty(); }
  // The owner through whose effect the item paints, else -1.
  qsizetype OwnerOf(qsizetype AIndex) const;
};
THtmlSceneEffectGroups BuildSceneEffectGroups(const THtmlIntegerList &AOwners, qsizetype ACount,
                                              const std::vector<qsizetype> &AOrder,
                                              const std::function<TRectF(qsizetype)> &ABoundsOf);
// Stable sort of the items into paint order (PaintOrder values are kept), then the paint orders
// of every table's rows and cells.
void SortSceneByPaintOrder(THtmlSceneCacheEntry &AEntry);
void SortPaintItemsByPaintOrder(THtmlPaintItems &AItems);
void BuildTablePaintOrders(THtmlPaintItem &AItem);
void SortTableRowsByZOrder(const THtmlPaintTableRows &ARows, THtmlIntegerList &AIndexes);
void SortTableCellsByZOrder(const THtmlLayoutCells &ACells, THtmlIntegerList &AIndexes);

bool TryGetKernelFragment(const THtmlLayoutKernel &AKernel, int AIndex, THtmlNgFragment &AFragment);
// The border box (the bounds when it is empty) and the content box clipped into it.
bool TryGetKernelFragmentBounds(const THtmlLayoutKernel &AKernel, int AIndex, TRectF &ABorderRect,
                                TRectF &AContentRect);
bool IsAbsolutelyPositionedBlock(const THtmlLayoutBlock &ABlock);
// Moves the item's rectangle, its cell and row rectangles and its text tokens.
void OffsetPaintItem(THtmlPaintItem &AItem, float ADx, float ADy);
void ApplyBlockPositionOffset(THtmlPaintItem &AItem, const THtmlLayoutBlock &ABlock);
void PlaceAbsolutePaintItem(THtmlPaintItem &AItem, const THtmlLayoutBlock &ABlock, float AContainerWidth,
                            float AContainerHeight);
bool CenterPaintItemInSoleItem(THtmlPaintItem &AItem, const THtmlLayoutBlock &ABlock,
                               const THtmlScenePaintItemList &AList);
void AppendScenePaintItem(const THtmlPaintItem &AItem, THtmlScenePaintItemList &AList);
void AppendScenePaintItemWithBlock(const THtmlPaintItem &AItem, const THtmlLayoutBlock &ABlock,
                                   THtmlScenePaintItemList &AList);
void AppendPaintItemWithFormControls(const THtmlPaintItem &AItem, THtmlScenePaintItemList &AList);
// The same for an item the caller gives up: moved into the list when it brings no controls.
void AppendPaintItemWithFormControls(THtmlPaintItem &&AItem, THtmlScenePaintItemList &AList);
void AppendFormControlPaintItem(const THtmlTextLayoutToken &AToken, bool AHidden, THtmlPositionKind AKind,
                                int32_t AZIndex, float AOpacity, const THtmlPaintItem &ASource,
                                THtmlScenePaintItemList &AList);
bool CellHasFormControls(const THtmlLayoutCell &ACell);
bool HtmlHasFormControlTags(const QString &AHtml);

} // namespace kivHtml
