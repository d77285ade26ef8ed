/*
 * Builds the list of items a scene paints and decides the order in which items, table rows and
 * table cells paint. Items are first moved by their block's position, then appended with their
 * list index as PaintOrder, controls and escaping content becoming items of their own.
 * SortSceneByPaintOrder then orders the list by bucket, z-index and that index, and gives each
 * table item its row and cell orders. Effect groups tie items to the nearest ancestor whose effect
 * covers them; they refer to items by list index, so they hold only for the list order they were
 * computed from.
 */
#include "html/scene/kivHtml.ScenePaintOrder.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <utility>

#include "html/scene/kivHtml.SceneAdapters.h"
#include "html/scene/kivHtml.SceneCells.h"
#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.TablePaintModel.h"

namespace kivHtml {

namespace {

void PaintOrderMoveRect(TRectF &ARect, float ADx, float ADy)
{
  ARect.Left += ADx;
  ARect.Right += ADx;
  ARect.Top += ADy;
  ARect.Bottom += ADy;
}

// Hidden controls have no box to paint and do not count. Runs and laid-out tokens go through this
// same test, so the check of a cell's runs agrees with what is later appended.
bool PaintOrderIsFormControl(THtmlLayoutRunKind AKind, THtmlViewerFormControlKind AControl)
{
  return AKind == THtmlLayoutRunKind::mlrFormControl && AControl != THtmlViewerFormControlKind::hfckNone &&
         AControl != THtmlViewerFormControlKind::hfckHidden;
}

} // namespace

// Items take their bucket from the function that serves table rows, which keeps both on one scale.
int32_t ZOrderBucket(THtmlPositionKind AKind, int32_t AZIndex) { return PaintTableRowStackingPhase(AKind, AZIndex); }

THtmlPaintItemOrderKey PaintItemOrderKey(const THtmlPaintItem &AItem)
{
  int32_t z = AItem.ZIndex;
  THtmlPositionKind kind = AItem.PositionKind;
  // Content with a higher z-index than the item lifts the whole key. A static item at 0 with an
  // escaping z-index of 5 sorts as a relative one at 5; an item already at 7 keeps its own key.
  if (AItem.HasEscapingPositiveZIndex && z < AItem.EscapingPositiveZIndex) {
    z = AItem.EscapingPositiveZIndex;
    kind = THtmlPositionKind::mpRelative;
  }
  return {ZOrderBucket(kind, z), z, AItem.PaintOrder};
}

// Gives a paint order in which static items with a visual effect move up to the bucket of
// positioned boxes at z-index 0, as CSS paints them. With such an item at index 1 between plain
// ones at 0 and 2, the order is 0, 2, 1. An empty result means that no item had to move and the
// list's order stands.
std::vector<qsizetype> FlowEffectPaintOrder(const THtmlPaintItems &AItems)
{
  const int32_t positioned = ZOrderBucket(THtmlPositionKind::mpRelative, 0);
  std::vector<THtmlPaintItemOrderKey> keys;
  for (qsizetype i = 0; i < AItems.size(); ++i) {
    const THtmlPaintItem &item = AItems[i];
    THtmlPaintItemOrderKey key = PaintItemOrderKey(item);
    if (key.Bucket < positioned && key.ZIndex == 0 && item.PositionKind == THtmlPositionKind::mpStatic &&
        PaintItemHasVisualEffect(item)) {
      // Keys are collected only from the first lifted item on, so a scene without one allocates
      // nothing. The earlier items are filled in here, because the sort relies on keys[k]
      // belonging to item k.
      if (keys.empty()) {
        keys.reserve(size_t(AItems.size()));
        for (qsizetype k = 0; k < i; ++k)
          keys.push_back(PaintItemOrderKey(AItems[k]));
      }
      key.Bucket = positioned;
    } else if (keys.empty()) {
      continue;
    }
    keys.push_back(key);
  }
  if (keys.empty())
    return {};
  std::vector<qsizetype> order(keys.size());
  std::iota(order.begin(), order.end(), qsizetype(0));
  std::stable_sort(order.begin(), order.end(), [&keys](qsizetype A, qsizetype B) {
    const THtmlPaintItemOrderKey &a = keys[size_t(A)], &b = keys[size_t(B)];
    // PaintOrderPrecedes(x, y) answers whether y paints before x.
    return PaintOrderPrecedes(b.Bucket, b.ZIndex, b.Order, a.Bucket, a.ZIndex, a.Order);
  });
  return order;
}

bool PaintItemGroupsItsDescendants(const THtmlPaintItem &AItem)
{
  // Brightness is neutral at 1, blur and grayscale at 0. The small tolerances keep rounding noise
  // from turning an unfiltered box into a group.
  const bool filtered = AItem.HasFilter && (AItem.FilterBlurPx > 0.01f || std::abs(AItem.FilterBrightness - 1) > 0.001f ||
                                            AItem.FilterGrayscale > 0.001f);
  // Hidden overflow counts only with rounded corners, and a transform only together with what
  // PaintItemHasVisualEffect accepts.
  return AItem.Opacity < 0.999f || filtered || AItem.HasLocalClipRect ||
         (AItem.OverflowHidden && AItem.CornerRadius > 0.01f) ||
         (AItem.HasTransform && PaintItemHasVisualEffect(AItem));
}

// Finds for each item the nearest ancestor item whose effect groups it, or -1, by climbing the
// kernel's fragment tree. If fragment 2 lies in 1, and 1 is a half-opaque box, the item of 2 gets
// the index of the item of 1. An empty list stands for "no owners", whether no item has an effect
// or none lies inside one.
THtmlIntegerList SceneEffectGroupOwners(const THtmlPaintItems &AItems, const THtmlLayoutKernel &AKernel)
{
  const QList<THtmlNgFragment> &fragments = AKernel.Fragments;
  const qsizetype n = AItems.size();
  // Only a scene with an item whose effect groups its descendants has owners at all.
  bool any = false;
  for (const THtmlPaintItem &item : AItems)
    any = any || PaintItemGroupsItsDescendants(item);
  if (!any || fragments.isEmpty())
    return {};
  // Several items can come from one block, such as a container and the controls inside it. The
  // first in the list stands for the block.
  QHash<int32_t, int32_t> blockToItem;
  for (qsizetype i = 0; i < n; ++i)
    if (AItems[i].SourceBlockIndex >= 0 && !blockToItem.contains(AItems[i].SourceBlockIndex))
      blockToItem.insert(AItems[i].SourceBlockIndex, int32_t(i));
  THtmlIntegerList owners(n, -1);
  bool found = false;
  for (qsizetype i = 0; i < n; ++i) {
    const int32_t b = AItems[i].SourceBlockIndex;
    if (b < 0 || b >= AKernel.BlockToFragmentIndexes.size())
      continue;
    int32_t f = AKernel.BlockToFragmentIndexes[b];
    if (f < 0 || f >= fragments.size())
      continue;
    int32_t p = fragments[f].ParentIndex;
    // Parents precede their children; anything else is not a tree and ends the walk.
    while (p >= 0 && p < f) {
      const auto it = blockToItem.constFind(fragments[p].BlockIndex);
      if (fragments[p].BlockIndex >= 0 && it != blockToItem.cend() && *it != i &&
          PaintItemGroupsItsDescendants(AItems[*it])) {
        // The climb stops at the nearest owner; effects further out are reached through the
        // owner's own entry.
        owners[i] = *it;
        found = true;
        break;
      }
      f = p;
      p = fragments[f].ParentIndex;
    }
  }
  if (!found)
    return {};
  return owners;
}

// Out-of-range indexes, ungrouped scenes and an item named as its own owner all answer -1, so
// callers can follow the chain without checks of their own.
qsizetype THtmlSceneEffectGroups::OwnerOf(qsizetype AIndex) const
{
  const qsizetype o = Grouped() && AIndex >= 0 && AIndex < Owners.size() ? Owners[AIndex] : -1;
  return o >= 0 && o < Owners.size() && o != AIndex ? o : -1;
}

// Lists each owner's direct members in paint order and widens its bounds over everything below it.
// With 2 owned by 1 and 1 owned by 0, Members[0] holds 1, Members[1] holds 2, and Bounds[0] covers
// all three. AOrder is either empty, for list order, or a permutation of the item indexes. Lengths
// that do not match ACount give an ungrouped result.
THtmlSceneEffectGroups BuildSceneEffectGroups(const THtmlIntegerList &AOwners, qsizetype ACount,
                                              const std::vector<qsizetype> &AOrder,
                                              const std::function<TRectF(qsizetype)> &ABoundsOf)
{
  THtmlSceneEffectGroups g;
  if (AOwners.size() != ACount || ACount == 0 || (!AOrder.empty() && qsizetype(AOrder.size()) != ACount))
    return g;
  g.Owners = AOwners;
  g.Members.resize(size_t(ACount));
  g.Bounds.resize(size_t(ACount));
  for (qsizetype i = 0; i < ACount; ++i)
    g.Bounds[size_t(i)] = ABoundsOf(i);
  // Bounds grow while the loop runs, so the original rectangles are kept apart. Each is added to
  // every owner up the chain, which makes the result independent of the visiting order.
  const std::vector<TRectF> own = g.Bounds;
  for (qsizetype n = 0; n < ACount; ++n) {
    const qsizetype i = AOrder.empty() ? n : AOrder[size_t(n)];
    if (const qsizetype o = g.OwnerOf(i); o >= 0)
      g.Members[size_t(o)].push_back(i);
    // Owners lie up a tree; the walk is bounded all the same.
    qsizetype steps = 0;
    for (qsizetype o = g.OwnerOf(i); o >= 0 && steps < ACount; o = g.OwnerOf(o), ++steps)
      g.Bounds[size_t(o)] = UnionRects(g.Bounds[size_t(o)], own[size_t(i)]);
  }
  return g;
}

// Hands the left key over first, whereas the comparator in FlowEffectPaintOrder hands over its
// second item's key first, so the two answers are not interchangeable.
bool PaintItemPrecedes(const THtmlPaintItem &ALeft, const THtmlPaintItem &ARight)
{
  const THtmlPaintItemOrderKey a = PaintItemOrderKey(ALeft), b = PaintItemOrderKey(ARight);
  return PaintOrderPrecedes(a.Bucket, a.ZIndex, a.Order, b.Bucket, b.ZIndex, b.Order);
}

void SortPaintItemsByPaintOrder(THtmlPaintItems &AItems)
{
  if (AItems.size() <= 1)
    return;
  // Keys once per item, then positions grouped by bucket and z-index in ascending order; a group
  // keeps the list's order unless its paint orders say otherwise. That is the stable sort by
  // (bucket, z-index, paint order), as a merge that takes the right item only when it strictly
  // precedes gives, in one pass over a scene whose orders ascend (they are the indexes).
  std::vector<THtmlPaintItemOrderKey> keys;
  keys.reserve(size_t(AItems.size()));
  for (const THtmlPaintItem &item : AItems)
    keys.push_back(PaintItemOrderKey(item));
  // The map's ascending keys give the order of the groups: bucket first, then z-index.
  std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> groups;
  std::vector<int32_t> *group = nullptr;
  std::pair<int32_t, int32_t> groupKey;
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::pair<int32_t, int32_t> key{keys[i].Bucket, keys[i].ZIndex};
    // Neighbours mostly share a key, so the last group is remembered to save a lookup. The pointer
    // stays good because inserting into a std::map does not move its other elements.
    if (group == nullptr || key != groupKey) {
      group = &groups[key];
      groupKey = key;
    }
    group->push_back(int32_t(i));
  }
  std::vector<int32_t> order;
  order.reserve(keys.size());
  for (auto &[key, members] : groups) {
    const auto byOrder = [&keys](int32_t a, int32_t b) { return keys[size_t(a)].Order < keys[size_t(b)].Order; };
    if (!std::is_sorted(members.begin(), members.end(), byOrder))
      std::stable_sort(members.begin(), members.end(), byOrder);
    order.insert(order.end(), members.begin(), members.end());
  }
  // A list already in order is left before data() is called, which on a shared Qt list would make
  // a copy.
  bool sorted = true;
  for (size_t i = 0; i < order.size() && sorted; ++i)
    sorted = order[i] == int32_t(i);
  if (sorted)
    return;
  // Applied in place, front to back: the item due at each place is swapped in from where it
  // sits now. Both places advance through the list, so memory is read in order (following the
  // permutation's cycles jumps through it instead, one miss per item), and a second array of
  // these large items would cost more in fresh pages than the sort itself. Items are
  // relocatable, so a swap exchanges their bytes.
  static_assert(QTypeInfo<THtmlPaintItem>::isRelocatable);
  // where[k] is the present place of original item k, and who[p] the original item now at place p;
  // each swap must update both. For order {2, 0, 1}, the first step swaps places 0 and 2, the
  // second swaps 1 and 2, and the third finds its item in place.
  const size_t n = order.size();
  std::vector<int32_t> where(n), who(n);
  std::iota(where.begin(), where.end(), 0);
  std::iota(who.begin(), who.end(), 0);
  char *const base = reinterpret_cast<char *>(AItems.data());
  const auto at = [base](size_t AIndex) { return base + AIndex * sizeof(THtmlPaintItem); };
  alignas(THtmlPaintItem) char held[sizeof(THtmlPaintItem)];
  for (size_t i = 0; i < n; ++i) {
    const int32_t k = order[i];
    // Places before i are final, so the item sought sits at i or later and a swap never disturbs
    // finished work.
    const size_t from = size_t(where[size_t(k)]);
    if (from == i)
      continue;
    // The buffer holds raw bytes and no constructor or destructor runs on it. All three copies
    // have to happen, or one item's data would end up with two owners and another's with none.
    std::memcpy(held, at(i), sizeof(THtmlPaintItem));
    std::memcpy(at(i), at(from), sizeof(THtmlPaintItem));
    std::memcpy(at(from), held, sizeof(THtmlPaintItem));
    const int32_t displaced = who[i];
    who[from] = displaced;
    where[size_t(displaced)] = int32_t(from);
    who[i] = k;
    where[size_t(k)] = int32_t(i);
  }
}

// PaintOrder is not renumbered after the sort, so sorting the same list again changes nothing.
void SortSceneByPaintOrder(THtmlSceneCacheEntry &AEntry)
{
  SortPaintItemsByPaintOrder(AEntry.Items);
  for (THtmlPaintItem &item : AEntry.Items)
    BuildTablePaintOrders(item);
}

void SortTableRowsByZOrder(const THtmlPaintTableRows &ARows, THtmlIntegerList &AIndexes)
{
  SortPaintTableRowIndexes(ARows, AIndexes);
}

void SortTableCellsByZOrder(const THtmlLayoutCells &ACells, THtmlIntegerList &AIndexes)
{
  SortPaintTableCellIndexes(ACells, AIndexes);
}

void BuildTablePaintOrders(THtmlPaintItem &AItem)
{
  if (AItem.Kind != THtmlPaintItemKind::mpiTableRow && AItem.Kind != THtmlPaintItemKind::mpiTableGroup)
    return;
  // The sort functions rearrange a given index list, so it is filled with 0, 1, 2 and so on first.
  // Rows and cells themselves stay put, because parallel lists such as CellItems and CellRects are
  // read by the same index.
  AItem.TableRowPaintOrder.resize(AItem.TableRows.size());
  std::iota(AItem.TableRowPaintOrder.begin(), AItem.TableRowPaintOrder.end(), 0);
  SortTableRowsByZOrder(AItem.TableRows, AItem.TableRowPaintOrder);
  AItem.CellPaintOrder.resize(AItem.CellItems.size());
  std::iota(AItem.CellPaintOrder.begin(), AItem.CellPaintOrder.end(), 0);
  SortTableCellsByZOrder(AItem.CellItems, AItem.CellPaintOrder);
}

// Goes from block index to fragment index to fragment, with both steps range-checked. On false
// AFragment is left untouched.
bool TryGetKernelFragment(const THtmlLayoutKernel &AKernel, int AIndex, THtmlNgFragment &AFragment)
{
  if (AIndex < 0 || AIndex >= AKernel.BlockToFragmentIndexes.size())
    return false;
  const int32_t f = AKernel.BlockToFragmentIndexes[AIndex];
  if (f < 0 || f >= AKernel.Fragments.size())
    return false;
  AFragment = AKernel.Fragments[f];
  return true;
}

bool TryGetKernelFragmentBounds(const THtmlLayoutKernel &AKernel, int AIndex, TRectF &ABorderRect,
                                TRectF &AContentRect)
{
  // Cleared first, so a failed lookup leaves two empty rectangles rather than the caller's old
  // values.
  ABorderRect = TRectF();
  AContentRect = TRectF();
  THtmlNgFragment fragment;
  if (!TryGetKernelFragment(AKernel, AIndex, fragment))
    return false;
  // A border box without width and height counts as not set, and the fragment's bounds take its
  // place.
  ABorderRect = (fragment.BorderBox.Width() > 0 || fragment.BorderBox.Height() > 0) ? fragment.BorderBox
                                                                                     : fragment.Bounds;
  AContentRect = fragment.ContentBox;
  // The content box is cut to the border box: content from -5 to 120 in a border from 0 to 100
  // becomes 0 to 100.
  AContentRect.Left = std::max(AContentRect.Left, ABorderRect.Left);
  AContentRect.Top = std::max(AContentRect.Top, ABorderRect.Top);
  AContentRect.Right = std::min(AContentRect.Right, ABorderRect.Right);
  AContentRect.Bottom = std::min(AContentRect.Bottom, ABorderRect.Bottom);
  return true;
}

bool IsAbsolutelyPositionedBlock(const THtmlLayoutBlock &ABlock)
{
  return ABlock.PositionKind == THtmlPositionKind::mpAbsolute;
}

void OffsetPaintItem(THtmlPaintItem &AItem, float ADx, float ADy)
{
  // Besides saving work, this keeps lists shared with another scene shared, since the loops below
  // write through them and would detach them.
  if (ADx == 0 && ADy == 0)
    return;
  PaintOrderMoveRect(AItem.Rect, ADx, ADy);
  for (TRectF &r : AItem.CellRects)
    PaintOrderMoveRect(r, ADx, ADy);
  for (TRectF &r : AItem.TableRowRects)
    PaintOrderMoveRect(r, ADx, ADy);
  for (THtmlTextLayoutToken &t : AItem.TextTokens)
    PaintOrderMoveRect(t.Rect, ADx, ADy);
}

void ApplyBlockPositionOffset(THtmlPaintItem &AItem, const THtmlLayoutBlock &ABlock)
{
  // Left wins over right and top over bottom when both are given. A right offset of 10 alone moves
  // the item by -10.
  const float dx = ABlock.HasPositionLeft ? ABlock.PositionLeftPx
                                          : (ABlock.HasPositionRight ? -ABlock.PositionRightPx : 0.0f);
  const float dy = ABlock.HasPositionTop ? ABlock.PositionTopPx
                                         : (ABlock.HasPositionBottom ? -ABlock.PositionBottomPx : 0.0f);
  OffsetPaintItem(AItem, dx, dy);
  AItem.ZIndex = ABlock.ZIndex;
  AItem.PositionKind = ABlock.PositionKind;
}

// Each shift is the wanted edge minus the present one. In a container 300 wide, an item 50 wide at
// left 10 with right 20 moves by 300 - 20 - 50 - 10 = 220 and ends at 230 to 280. Centring goes
// before the edges, and an axis with neither keeps its present place.
void PlaceAbsolutePaintItem(THtmlPaintItem &AItem, const THtmlLayoutBlock &ABlock, float AContainerWidth,
                            float AContainerHeight)
{
  const float w = AItem.Rect.Width(), h = AItem.Rect.Height();
  float dx = 0, dy = 0;
  if (ABlock.PositionCenterX)
    dx = (AContainerWidth - w) / 2 - AItem.Rect.Left;
  else if (ABlock.HasPositionLeft)
    dx = ABlock.PositionLeftPx - AItem.Rect.Left;
  else if (ABlock.HasPositionRight)
    dx = AContainerWidth - ABlock.PositionRightPx - w - AItem.Rect.Left;
  if (ABlock.PositionCenterY)
    dy = (AContainerHeight - h) / 2 - AItem.Rect.Top;
  else if (ABlock.HasPositionTop)
    dy = ABlock.PositionTopPx - AItem.Rect.Top;
  else if (ABlock.HasPositionBottom)
    dy = AContainerHeight - ABlock.PositionBottomPx - h - AItem.Rect.Top;
  OffsetPaintItem(AItem, dx, dy);
  AItem.ZIndex = ABlock.ZIndex;
  AItem.PositionKind = ABlock.PositionKind;
}

// Centres an item over the only item in the list, provided it takes at most half of that item's
// width and height. An item 100 wide over one from 0 to 400 starts at 150. It must run before
// AItem is appended, or the list would no longer hold just the item to centre on. On false nothing
// has changed.
bool CenterPaintItemInSoleItem(THtmlPaintItem &AItem, const THtmlLayoutBlock &ABlock,
                               const THtmlScenePaintItemList &AList)
{
  if (AList.Items.size() != 1 || !(ABlock.PositionCenterX || ABlock.PositionCenterY))
    return false;
  const TRectF sole = AList.Items.first().Rect;
  if (AItem.Rect.Width() > sole.Width() / 2 || AItem.Rect.Height() > sole.Height() / 2)
    return false;
  const float dx =
      ABlock.PositionCenterX ? sole.Left + (sole.Width() - AItem.Rect.Width()) / 2 - AItem.Rect.Left : 0.0f;
  const float dy =
      ABlock.PositionCenterY ? sole.Top + (sole.Height() - AItem.Rect.Height()) / 2 - AItem.Rect.Top : 0.0f;
  OffsetPaintItem(AItem, dx, dy);
  AItem.ZIndex = ABlock.ZIndex;
  AItem.PositionKind = ABlock.PositionKind;
  return true;
}

void AppendScenePaintItem(const THtmlPaintItem &AItem, THtmlScenePaintItemList &AList)
{
  AList.Items.append(AItem);
  // The index doubles as the tie-breaker in the sort, so items of equal bucket and z-index paint
  // in the order they were appended.
  AList.Items.last().PaintOrder = int32_t(AList.Items.size() - 1);
}

void AppendScenePaintItemWithBlock(const THtmlPaintItem &AItem, const THtmlLayoutBlock &ABlock,
                                   THtmlScenePaintItemList &AList)
{
  // Blocks stand at the index of their item; items appended without a block leave a default one.
  while (AList.Blocks.size() < AList.Items.size())
    AList.Blocks.append(THtmlLayoutBlock());
  // Appended after the padding: the other way round, the loop would also fill this item's place
  // and ABlock would land one index too far.
  AppendScenePaintItem(AItem, AList);
  AList.Blocks.append(ABlock);
}

// Makes a control inside running text or a cell an item of its own. Position, z-index and opacity
// come as arguments because they belong to the item or to the cell, depending on the caller;
// ASource supplies just the block range.
void AppendFormControlPaintItem(const THtmlTextLayoutToken &AToken, bool AHidden, THtmlPositionKind AKind,
                                int32_t AZIndex, float AOpacity, const THtmlPaintItem &ASource,
                                THtmlScenePaintItemList &AList)
{
  const THtmlTextLayoutTokenEmbed &control = AToken.Embed();
  if (!PaintOrderIsFormControl(AToken.Kind, control.FormControlKind) || AToken.SourceNodeId == 0)
    return;
  // The token's rectangle includes the control's margins, and the item covers what is left without
  // them: 0 to 100 with margins 5 and 10 gives 5 to 90. Negative margins count as 0.
  TRectF r = AToken.Rect;
  r.Left += std::max(control.FormControlMarginLeft, 0.0f);
  r.Top += std::max(control.FormControlMarginTop, 0.0f);
  r.Right -= std::max(control.FormControlMarginRight, 0.0f);
  r.Bottom -= std::max(control.FormControlMarginBottom, 0.0f);
  // Written as a negation so that a NaN size is turned away as well.
  if (!(r.Width() > 0) || !(r.Height() > 0))
    return;
  THtmlPaintItem item;
  item.Kind = THtmlPaintItemKind::mpiText;
  item.SourceNodeId = AToken.SourceNodeId;
  item.SourceBlockIndex = ASource.SourceBlockIndex;
  item.SourceBlockCount = ASource.SourceBlockCount;
  item.FormControlKind = control.FormControlKind;
  item.FormControlKey = control.FormControlKey;
  item.Rect = r;
  item.FontSize = AToken.Style().FontSize;
  item.FontStyles = AToken.Style().FontStyles;
  item.FontFamily = AToken.Style().FontFamily;
  item.FontColor = AToken.Style().FontColor;
  item.FillColor = AToken.Style().BackgroundColor;
  item.StrokeColor = control.FormControlBorderColor;
  item.StrokeThickness = control.FormControlBorderWidth;
  if (control.FormControlBorderWidth > 0)
    item.StrokeEdges = HtmlAllBorderEdges;
  item.CornerRadius = control.FormControlBorderRadius;
  item.HasLinearGradient = control.FormControlHasLinearGradient;
  item.LinearGradientAngleDeg = control.FormControlLinearGradientAngleDeg;
  item.LinearGradientStops = control.FormControlLinearGradientStops;
  item.HasShadow = control.FormControlHasShadow;
  item.PaddingLeft = control.FormControlPaddingLeft;
  item.PaddingTop = control.FormControlPaddingTop;
  item.PaddingRight = control.FormControlPaddingRight;
  item.PaddingBottom = control.FormControlPaddingBottom;
  item.TextAlign = control.FormControlTextAlign;
  item.Opacity = AOpacity;
  item.VisibilityHidden = AHidden;
  item.PositionKind = AKind;
  item.ZIndex = AZIndex;
  AppendScenePaintItem(item, AList);
}

// Appends the item, then the controls found in its text tokens and visible cells. The rvalue
// overload repeats these conditions to see whether anything extra arises, so a new case here needs
// its counterpart there.
void AppendPaintItemWithFormControls(const THtmlPaintItem &AItem, THtmlScenePaintItemList &AList)
{
  if (AItem.Kind == THtmlPaintItemKind::mpiContainer && AItem.HasEscapingPositiveZIndex) {
    // Chrome in the container's own layer, content above it with the escaping z-index.
    THtmlPaintItem chrome = AItem;
    // The two halves divide the item: the chrome loses the nested markup, the content loses fill,
    // gradient, image, stroke and shadow, so nothing paints twice. With z-index 0 and an escaping
    // 3, the chrome sorts at 0 and the content at 3.
    chrome.NestedHtml.clear();
    chrome.NestedVisualHeight = 0;
    chrome.NestedContentOffsetY = 0;
    chrome.HasEscapingPositiveZIndex = false;
    chrome.EscapingPositiveZIndex = 0;
    AppendScenePaintItem(chrome, AList);
    THtmlPaintItem content = AItem;
    content.FillColor = 0;
    content.HasLinearGradient = false;
    content.LinearGradientStops.clear();
    content.BackgroundImageKey.clear();
    content.StrokeThickness = 0;
    content.HasShadow = false;
    AppendScenePaintItem(content, AList);
  } else
    AppendScenePaintItem(AItem, AList);
  // An item that is itself a control would otherwise yield a second item for the same control.
  if (AItem.FormControlKind != THtmlViewerFormControlKind::hfckNone)
    return;
  for (const THtmlTextLayoutToken &token : AItem.TextTokens)
    AppendFormControlPaintItem(token, AItem.VisibilityHidden, AItem.PositionKind, AItem.ZIndex, AItem.Opacity, AItem,
                               AList);
  if (AItem.Kind != THtmlPaintItemKind::mpiTableRow && AItem.Kind != THtmlPaintItemKind::mpiTableGroup)
    return;
  const qsizetype n = std::min(AItem.CellItems.size(), AItem.CellRects.size());
  THtmlTableCellRenderContextRef context;
  for (qsizetype i = 0; i < n; ++i) {
    const THtmlLayoutCell &cell = AItem.CellItems[i];
    if (cell.VisibilityHidden || !CellHasFormControls(cell))
      continue;
    // Created at the first cell that needs it and reused for the rest, so tables without controls
    // do not pay for it.
    if (!context)
      context = CreateTableCellRenderContext(AList.Viewer);
    float height = 0;
    const THtmlTextLayoutTokens tokens = context->BuildCellParagraphTokens(cell, AItem.CellRects[i], height);
    for (const THtmlTextLayoutToken &token : tokens)
      AppendFormControlPaintItem(token, cell.VisibilityHidden, cell.PositionKind, cell.ZIndex, cell.Opacity, AItem,
                                 AList);
  }
}

// Looks at the markup only, so a hidden input counts too. Such a hit merely costs a layout of the
// cell, as the tokens are tested again before an item is made.
bool HtmlHasFormControlTags(const QString &AHtml)
{
  for (const QStringView m : {u"<input", u"<select", u"<textarea", u"<button"})
    if (CountHtmlMarker(AHtml, m, 1) > 0)
      return true;
  return false;
}

void AppendPaintItemWithFormControls(THtmlPaintItem &&AItem, THtmlScenePaintItemList &AList)
{
  // Most items add nothing beside themselves: those move into the list whole.
  bool extras = AItem.Kind == THtmlPaintItemKind::mpiContainer && AItem.HasEscapingPositiveZIndex;
  // Read through a const view: the item's lists are often shared with a kept scene, and a
  // non-const read would copy them.
  const THtmlPaintItem &item = AItem;
  if (!extras && item.FormControlKind == THtmlViewerFormControlKind::hfckNone) {
    for (const THtmlTextLayoutToken &token : item.TextTokens)
      if (PaintOrderIsFormControl(token.Kind, token.Embed().FormControlKind)) {
        extras = true;
        break;
      }
    if (!extras &&
        (AItem.Kind == THtmlPaintItemKind::mpiTableRow || AItem.Kind == THtmlPaintItemKind::mpiTableGroup)) {
      const qsizetype n = std::min(item.CellItems.size(), item.CellRects.size());
      for (qsizetype i = 0; i < n && !extras; ++i)
        extras = !item.CellItems[i].VisibilityHidden && CellHasFormControls(item.CellItems[i]);
    }
  }
  if (extras) {
    // AItem has a name and is therefore an lvalue, so this reaches the copying overload and not
    // this one again.
    AppendPaintItemWithFormControls(std::as_const(AItem), AList);
    return;
  }
  // AItem is spent after the move; the order number is set on the stored item, just as
  // AppendScenePaintItem does.
  AList.Items.append(std::move(AItem));
  AList.Items.last().PaintOrder = int32_t(AList.Items.size() - 1);
}

// The runs are looked at before the two HTML texts, which need a search through the markup.
bool CellHasFormControls(const THtmlLayoutCell &ACell)
{
  for (const THtmlLayoutRun &run : ACell.Runs)
    if (PaintOrderIsFormControl(run.Kind, run.FormControlKind))
      return true;
  return HtmlHasFormControlTags(ACell.ContentHtml) || HtmlHasFormControlTags(ACell.NestedHtml);
}

} // namespace kivHtml
