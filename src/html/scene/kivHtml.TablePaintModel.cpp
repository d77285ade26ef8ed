/*
 * Prepares table rows and cells for painting: it copies the paint properties of layout blocks into
 * row records, shifts the rectangles of relatively positioned boxes and works out the order in
 * which rows and cells are painted. Both orders come from one shared sort, which builds a key of
 * stacking phase, z-index and index for each entry. The results are lists of indexes, so the
 * records themselves stay in place and a row index also names the block it was made from.
 */
#include "html/scene/kivHtml.TablePaintModel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kivHtml {

namespace {

// An infinite or NaN offset becomes 0, so it cannot spoil the rectangle it would be added to.
float TablePaintFinite(float AValue) { return std::isfinite(AValue) ? AValue : 0.0f; }

// The sort key of one entry; the sort moves keys, not indexes into the large row records.
struct TTablePaintSortKey {
  int32_t Phase;
  int32_t ZIndex;
  int32_t Index;
};

// Sorts in place and keeps every entry, including duplicates. AGetKey is called only for indexes
// within ACount, so it may read its record without a check.
template <typename TGetKey> void TablePaintSortIndexes(QList<int32_t> &AIndexes, qsizetype ACount, TGetKey &&AGetKey)
{
  if (AIndexes.size() < 2)
    return;
  std::vector<TTablePaintSortKey> keys;
  keys.reserve(size_t(AIndexes.size()));
  for (int32_t i : AIndexes) {
    // An index out of range is sorted as a static entry with z-index 0 instead of being dropped,
    // so the list keeps its length.
    if (i >= 0 && i < ACount)
      keys.push_back(AGetKey(i));
    else
      keys.push_back({PaintTableRowStackingPhase(THtmlPositionKind::mpStatic, 0), 0, i});
  }
  // stable_sort with "B precedes A" as "A before B" reversed: equal keys stay in their order,
  // which is exactly the result of a stable top-down merge taking the right run only when it
  // strictly precedes.
  std::stable_sort(keys.begin(), keys.end(), [](const TTablePaintSortKey &A, const TTablePaintSortKey &B) {
    return PaintOrderPrecedes(B.Phase, B.ZIndex, B.Index, A.Phase, A.ZIndex, A.Index);
  });
  for (qsizetype k = 0; k < AIndexes.size(); ++k)
    AIndexes[k] = keys[size_t(k)].Index;
}

QList<int32_t> TablePaintIdentityOrder(qsizetype ACount)
{
  QList<int32_t> r;
  r.resize(ACount);
  for (qsizetype i = 0; i < ACount; ++i)
    r[i] = int32_t(i);
  return r;
}

} // namespace

THtmlPaintTableRow PaintTableRowFromBlock(const THtmlLayoutBlock &ABlock)
{
  THtmlPaintTableRow r;
  r.BackgroundColor = ABlock.BackgroundColor;
  r.BackgroundImageKey = ABlock.BackgroundImageUrl;
  r.BorderColor = ABlock.BorderColor;
  r.BorderWidth = ABlock.BorderWidth;
  r.BorderRadius = ABlock.BorderRadius;
  r.HasShadow = ABlock.HasShadow;
  r.PositionKind = ABlock.PositionKind;
  r.ZIndex = ABlock.ZIndex;
  r.SectionKind = ABlock.SectionKind;
  r.TableIsPresentation = ABlock.TableIsPresentation;
  r.BackgroundSize = ABlock.BackgroundSize;
  r.BackgroundRepeat = ABlock.BackgroundRepeat;
  r.BackgroundLayerSpansTable = ABlock.BackgroundLayerSpansTable;
  r.HasBackgroundWidthPercent = ABlock.HasBackgroundWidthPercent;
  r.HasBackgroundHeightPercent = ABlock.HasBackgroundHeightPercent;
  r.BackgroundWidthPercent = ABlock.BackgroundWidthPercent;
  r.BackgroundHeightPercent = ABlock.BackgroundHeightPercent;
  r.BackgroundWidthPx = ABlock.BackgroundWidthPx;
  r.BackgroundHeightPx = ABlock.BackgroundHeightPx;
  r.BackgroundPositionX = ABlock.BackgroundPositionX;
  r.BackgroundPositionY = ABlock.BackgroundPositionY;
  r.HasBackgroundPositionXPercent = ABlock.HasBackgroundPositionXPercent;
  r.HasBackgroundPositionYPercent = ABlock.HasBackgroundPositionYPercent;
  r.HasBackgroundPositionXPx = ABlock.HasBackgroundPositionXPx;
  r.HasBackgroundPositionYPx = ABlock.HasBackgroundPositionYPx;
  r.BackgroundPositionXPercent = ABlock.BackgroundPositionXPercent;
  r.BackgroundPositionYPercent = ABlock.BackgroundPositionYPercent;
  r.BackgroundPositionXPx = ABlock.BackgroundPositionXPx;
  r.BackgroundPositionYPx = ABlock.BackgroundPositionYPx;
  return r;
}

// Appends one row per block in the same order. Indexes from PaintTableRowOrder therefore fit the
// blocks as well.
void BuildPaintTableRows(const THtmlLayoutBlocks &Blocks, THtmlPaintTableRows &Rows)
{
  Rows.clear();
  Rows.reserve(Blocks.size());
  for (const THtmlLayoutBlock &b : Blocks)
    Rows.append(PaintTableRowFromBlock(b));
}

// Left wins over right and top over bottom when both are set. A right offset of 10 alone moves a
// box spanning 0 to 100 to -10 to 90; both edges shift, so the size is kept. Other position kinds
// return the rectangle as it is.
template <typename TBox> TRectF TablePaintOffsetRelative(const TRectF &ARect, const TBox &ABox)
{
  if (ABox.PositionKind != THtmlPositionKind::mpRelative)
    return ARect;
  float dx = 0;
  if (ABox.HasPositionLeft)
    dx = TablePaintFinite(ABox.PositionLeftPx);
  else if (ABox.HasPositionRight)
    dx = -TablePaintFinite(ABox.PositionRightPx);
  float dy = 0;
  if (ABox.HasPositionTop)
    dy = TablePaintFinite(ABox.PositionTopPx);
  else if (ABox.HasPositionBottom)
    dy = -TablePaintFinite(ABox.PositionBottomPx);
  TRectF r = ARect;
  r.Left += dx;
  r.Right += dx;
  r.Top += dy;
  r.Bottom += dy;
  return r;
}

TRectF OffsetRelativePaintRect(const TRectF &ARect, const THtmlLayoutBlock &ABlock) { return TablePaintOffsetRelative(ARect, ABlock); }

TRectF OffsetRelativePaintRect(const TRectF &ARect, const THtmlLayoutCell &ACell) { return TablePaintOffsetRelative(ARect, ACell); }

// Negative z-indexes come first whatever the position kind, then static entries, then positioned
// ones at 0, then positioned ones above 0. The negative test must stay ahead of the static one, or
// a static entry with a negative z-index would land in phase 1.
int32_t PaintTableRowStackingPhase(THtmlPositionKind APositionKind, int32_t AZIndex)
{
  if (AZIndex < 0)
    return 0;
  if (APositionKind == THtmlPositionKind::mpStatic)
    return 1;
  if (AZIndex == 0)
    return 2;
  return 3;
}

// Tells whether B comes before A, not A before B; callers must pass the arguments accordingly.
// Phase outranks z-index, so a static entry with z-index 5 (phase 1) precedes a positioned one
// with z-index 0 (phase 2). The index settles ties in source order.
bool PaintOrderPrecedes(int32_t APhaseA, int32_t AZIndexA, int32_t AIndexA, int32_t APhaseB, int32_t AZIndexB,
                        int32_t AIndexB)
{
  if (APhaseB != APhaseA)
    return APhaseB < APhaseA;
  if (AZIndexB != AZIndexA)
    return AZIndexB < AZIndexA;
  return AIndexB < AIndexA;
}

void SortPaintTableRowIndexes(const THtmlPaintTableRows &Rows, QList<int32_t> &Indexes)
{
  TablePaintSortIndexes(Indexes, Rows.size(), [&Rows](int32_t AIndex) {
    const THtmlPaintTableRow &r = Rows.at(AIndex);
    return TTablePaintSortKey{PaintTableRowStackingPhase(r.PositionKind, r.ZIndex), r.ZIndex, AIndex};
  });
}

void SortPaintTableCellIndexes(const THtmlLayoutCells &Cells, QList<int32_t> &Indexes)
{
  TablePaintSortIndexes(Indexes, Cells.size(), [&Cells](int32_t AIndex) {
    const THtmlLayoutCell &c = Cells.at(AIndex);
    return TTablePaintSortKey{PaintTableRowStackingPhase(c.PositionKind, c.ZIndex), c.ZIndex, AIndex};
  });
}

// For static, relative with z-index 2, static, and relative with z-index -1, the phases are 1, 3,
// 1 and 0, which gives the order 3, 0, 2, 1.
QList<int32_t> PaintTableRowOrder(const THtmlPaintTableRows &Rows)
{
  QList<int32_t> r = TablePaintIdentityOrder(Rows.size());
  SortPaintTableRowIndexes(Rows, r);
  return r;
}

// Cells follow the same phases as rows, but the order covers just the list passed in.
QList<int32_t> PaintTableCellOrder(const THtmlLayoutCells &Cells)
{
  QList<int32_t> r = TablePaintIdentityOrder(Cells.size());
  SortPaintTableCellIndexes(Cells, r);
  return r;
}

} // namespace kivHtml
