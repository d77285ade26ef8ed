// Table paint rows and paint order: the row copy, the relative offsets, the four phases and the
// comparator as tables of cases, and the stable sort against a literal top-down merge sort.
#include <gtest/gtest.h>

#include <QList>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "html/scene/kivHtml.TablePaintModel.h"

using namespace kivHtml;

namespace {

// The merge sort as the paint order is defined: split at start + (end - start) / 2, sort both
// halves, merge taking the right element only when it strictly precedes the left one.
template <typename TKey>
void TablePaintTestMergeSort(QList<int32_t> &AIndexes, QList<int32_t> &ATemp, int AStart, int AEnd, const TKey &AKey)
{
  // Both bounds are inclusive, so a range of one entry ends the recursion here.
  if (AStart >= AEnd)
    return;
  // With an odd count the left half gets the extra entry: 0 to 4 splits into 0 to 2 and 3 to 4.
  const int mid = AStart + (AEnd - AStart) / 2;
  TablePaintTestMergeSort(AIndexes, ATemp, AStart, mid, AKey);
  TablePaintTestMergeSort(AIndexes, ATemp, mid + 1, AEnd, AKey);
  int l = AStart, r = mid + 1, k = AStart;
  while (l <= mid && r <= AEnd) {
    const auto [pl, zl] = AKey(AIndexes[l]);
    const auto [pr, zr] = AKey(AIndexes[r]);
    // The left entry is passed first, and true means the second one goes before it. On a tie, such
    // as the same index twice, the answer is false and the left entry is taken, which keeps the
    // sort stable.
    if (PaintOrderPrecedes(pl, zl, AIndexes[l], pr, zr, AIndexes[r]))
      ATemp[k++] = AIndexes[r++];
    else
      ATemp[k++] = AIndexes[l++];
  }
  // One half is used up by now, so only one of these two loops has anything to copy.
  while (l <= mid)
    ATemp[k++] = AIndexes[l++];
  while (r <= AEnd)
    ATemp[k++] = AIndexes[r++];
  // The level above merges from the index list, not from the scratch list, so the merged range has
  // to be copied back before returning.
  for (int i = AStart; i <= AEnd; ++i)
    AIndexes[i] = ATemp[i];
}

// The list is taken by value, so the caller can go on using its own unsorted copy.
template <typename TKey> QList<int32_t> TablePaintTestLiteralSort(QList<int32_t> AIndexes, const TKey &AKey)
{
  if (AIndexes.size() < 2)
    return AIndexes;
  // One scratch list serves all levels: each call writes only between its own bounds.
  QList<int32_t> temp(AIndexes.size());
  TablePaintTestMergeSort(AIndexes, temp, 0, int(AIndexes.size()) - 1, AKey);
  return AIndexes;
}

THtmlPaintTableRow TablePaintTestRow(THtmlPositionKind APosition, int32_t AZIndex)
{
  THtmlPaintTableRow r;
  r.PositionKind = APosition;
  r.ZIndex = AZIndex;
  return r;
}

constexpr THtmlPositionKind TablePaintStatic = THtmlPositionKind::mpStatic;
constexpr THtmlPositionKind TablePaintRelative = THtmlPositionKind::mpRelative;
constexpr THtmlPositionKind TablePaintAbsolute = THtmlPositionKind::mpAbsolute;

// A block whose row source field of the paint row's name can be written under that name.
struct TTablePaintTestBlock : THtmlLayoutBlock {
  // The field list calls this value BackgroundImageKey, while the block stores it as
  // BackgroundImageUrl. The reference lets the macro below use a single name for both. It is bound
  // to this object's own field, so a copy of the block would still write to the original's.
  QString &BackgroundImageKey = BackgroundImageUrl;
};

// Every branch has to produce a value different from the one passed in, otherwise a field that
// isn't copied would go unnoticed. Flags need their own branch, because adding 7 to true gives
// true again. Enums go from 0 to 2 and from anything else to 0.
template <typename T> void TablePaintTestMutate(T &AValue)
{
  if constexpr (std::is_same_v<T, bool>)
    AValue = !AValue;
  else if constexpr (std::is_enum_v<T>)
    AValue = T(int(AValue) == 0 ? 2 : 0);
  else if constexpr (std::is_same_v<T, QString>)
    AValue = QStringLiteral("https://example.org/bg.png");
  else
    AValue = T(AValue + 7);
}

} // namespace

TEST(TablePaintModel, PaintRowsCopyEveryFieldFromTheirBlock)
{
  // The defaults of block and row must agree, since the checks below compare each row with a
  // default one.
  EXPECT_EQ(PaintTableRowFromBlock(THtmlLayoutBlock()), THtmlPaintTableRow());
  const QStringList fresh = DumpSceneRecord(THtmlPaintTableRow());
  // The place of the current field in the list, which is also its line in the dump.
  int position = 0;
// For each field, one block is changed in that field alone and turned into a row. The dump must
// then differ from the default at exactly this position: for every line, being equal to the
// default has to match being some other field. This catches a value copied into the wrong field as
// well as one not copied, and it relies on the dump having one line per field in list order.
#define KIV_TABLE_PAINT_TEST_FIELD(T, N, D)                                                                          \
  {                                                                                                                 \
    TTablePaintTestBlock block;                                                                                     \
    TablePaintTestMutate(block.N);                                                                                  \
    const THtmlPaintTableRow row = PaintTableRowFromBlock(block);                                                   \
    EXPECT_EQ(row.N, block.N) << #N;                                                                                \
    const QStringList dump = DumpSceneRecord(row);                                                                  \
    for (qsizetype i = 0; i < dump.size(); ++i)                                                                     \
      EXPECT_EQ(dump[i] == fresh[i], i != position) << #N << " line " << i;                                          \
    ++position;                                                                                                     \
  }
  // A field added to the list is tested without further work here, as long as the block has a
  // member of the same name or an alias for it.
  KIV_HTML_PAINT_TABLE_ROW_FIELDS(KIV_TABLE_PAINT_TEST_FIELD)
#undef KIV_TABLE_PAINT_TEST_FIELD

  THtmlLayoutBlocks blocks(3);
  blocks[0].ZIndex = 4;
  blocks[2].BackgroundColor = 0xFF336699u;
  THtmlPaintTableRows rows{TablePaintTestRow(TablePaintAbsolute, 9)};  // replaced, not appended to
  BuildPaintTableRows(blocks, rows);
  // This one aborts on failure, because the lines below index into the rows.
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0].ZIndex, 4);
  // Block 1 was left at its defaults between two changed ones, so its row must show nothing of its
  // neighbours.
  EXPECT_EQ(rows[1], THtmlPaintTableRow());
  EXPECT_EQ(rows[2].BackgroundColor, 0xFF336699u);
}

TEST(TablePaintModel, RelativeOffsets)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Dx and Dy are the shift expected for the whole rectangle, positive to the right and downwards.
  struct TCase {
    const char *Name;
    THtmlPositionKind Position;
    bool HasLeft, HasTop, HasRight, HasBottom;
    float Left, Top, Right, Bottom;
    float Dx, Dy;
  };
  // Left is preferred to right and top to bottom, and right and bottom count with the opposite
  // sign. Each axis is decided by itself, and a value counts only when its flag is set. In the
  // last row the NaN and the infinity both have their flags set, yet the rectangle stays where it
  // is.
  const TCase cases[] = {
      {"left 10 wins over right 20", TablePaintRelative, true, false, true, false, 10, 0, 20, 0, 10, 0},
      {"right alone moves left", TablePaintRelative, false, false, true, false, 0, 0, 20, 0, -20, 0},
      {"bottom 5 alone moves up", TablePaintRelative, false, false, false, true, 0, 0, 0, 5, 0, -5},
      {"top wins over bottom", TablePaintRelative, false, true, false, true, 0, 8, 0, 5, 0, 8},
      {"values without their flag are ignored", TablePaintRelative, false, false, false, false, 10, 10, 10, 10, 0, 0},
      {"a static block does not move", TablePaintStatic, true, true, false, false, 10, 10, 0, 0, 0, 0},
      {"an absolute block does not move here", TablePaintAbsolute, true, true, false, false, 10, 10, 0, 0, 0, 0},
      {"non-finite offsets count as 0", TablePaintRelative, true, false, false, true, nan, 0, 0, inf, 0, 0},
  };
  const TRectF rect{100, 50, 160, 80};
  for (const TCase &c : cases) {
    THtmlLayoutBlock b;
    b.PositionKind = c.Position;
    b.HasPositionLeft = c.HasLeft;
    b.HasPositionTop = c.HasTop;
    b.HasPositionRight = c.HasRight;
    b.HasPositionBottom = c.HasBottom;
    b.PositionLeftPx = c.Left;
    b.PositionTopPx = c.Top;
    b.PositionRightPx = c.Right;
    b.PositionBottomPx = c.Bottom;
    // Opposite edges move by the same amount, so the size is kept: right 20 turns 100 to 160 into
    // 80 to 140.
    const TRectF expected{rect.Left + c.Dx, rect.Top + c.Dy, rect.Right + c.Dx, rect.Bottom + c.Dy};
    EXPECT_EQ(OffsetRelativePaintRect(rect, b), expected) << c.Name;
    // A relatively positioned cell moves by the same rules.
    THtmlLayoutCell cell;
    cell.PositionKind = b.PositionKind;
    cell.HasPositionLeft = b.HasPositionLeft;
    cell.HasPositionTop = b.HasPositionTop;
    cell.HasPositionRight = b.HasPositionRight;
    cell.HasPositionBottom = b.HasPositionBottom;
    cell.PositionLeftPx = b.PositionLeftPx;
    cell.PositionTopPx = b.PositionTopPx;
    cell.PositionRightPx = b.PositionRightPx;
    cell.PositionBottomPx = b.PositionBottomPx;
    EXPECT_EQ(OffsetRelativePaintRect(rect, cell), expected) << c.Name << " (cell)";
  }
}

TEST(TablePaintModel, PhasesAndPrecedence)
{
  struct TPhase {
    THtmlPositionKind Position;
    int32_t ZIndex;
    int32_t Phase;
  };
  // A negative z-index gives phase 0 whatever the position. From 0 upwards a static box is in
  // phase 1 at any z-index, even 7. Positioned boxes are in phase 2 at z-index 0 and in phase 3
  // above it.
  const TPhase phases[] = {
      {TablePaintStatic, -1, 0},   {TablePaintRelative, -5, 0}, {TablePaintAbsolute, -1, 0}, {TablePaintStatic, 0, 1},
      {TablePaintStatic, 7, 1},    {TablePaintRelative, 0, 2},  {TablePaintAbsolute, 0, 2},  {TablePaintRelative, 2, 3},
      {TablePaintAbsolute, 1, 3},
  };
  for (const TPhase &p : phases)
    EXPECT_EQ(PaintTableRowStackingPhase(p.Position, p.ZIndex), p.Phase) << int(p.Position) << " z " << p.ZIndex;

  // Phase, z-index and index of two entries; BFirst is the expected answer to whether the second
  // one is painted before the first.
  struct TPrecedes {
    int32_t PA, ZA, IA, PB, ZB, IB;
    bool BFirst;
  };
  // The keys are compared in turn, each deciding only when those before it are equal. Most pairs
  // appear in both directions, so a comparator that answers true both ways would fail.
  const TPrecedes precedes[] = {
      {1, 0, 0, 0, -1, 5, true},   // lower phase first, whatever the index
      {0, -1, 0, 1, 0, 5, false},
      {3, 5, 0, 3, 2, 9, true},    // same phase: lower z-index first
      {3, 2, 0, 3, 5, 1, false},
      {2, 0, 4, 2, 0, 3, true},    // same phase and z-index: lower index first
      {2, 0, 3, 2, 0, 4, false},
      {2, 0, 3, 2, 0, 3, false},   // an entry never precedes itself
  };
  for (const TPrecedes &p : precedes)
    EXPECT_EQ(PaintOrderPrecedes(p.PA, p.ZA, p.IA, p.PB, p.ZB, p.IB), p.BFirst)
        << p.PA << "," << p.ZA << "," << p.IA << " vs " << p.PB << "," << p.ZB << "," << p.IB;
}

TEST(TablePaintModel, RowAndCellOrders)
{
  struct TCase {
    const char *Name;
    QList<THtmlPaintTableRow> Rows;
    QList<int32_t> Order;
  };
  // The second case has the phases 3, 2, 1, 2. Row 2 comes first, rows 1 and 3 tie on phase and
  // z-index and keep their index order, and row 0 ends the list: 2, 1, 3, 0.
  const TCase cases[] = {
      {"a static row with z-index -1 comes first",
       {TablePaintTestRow(TablePaintRelative, 0), TablePaintTestRow(TablePaintStatic, 0), TablePaintTestRow(TablePaintStatic, -1)},
       {2, 1, 0}},
      {"relative z 0 rows keep source order, z 2 follows, static precedes",
       {TablePaintTestRow(TablePaintRelative, 2), TablePaintTestRow(TablePaintRelative, 0), TablePaintTestRow(TablePaintStatic, 0),
        TablePaintTestRow(TablePaintRelative, 0)},
       {2, 1, 3, 0}},
      {"negative z-indexes ascend before everything",
       {TablePaintTestRow(TablePaintRelative, -1), TablePaintTestRow(TablePaintRelative, -3), TablePaintTestRow(TablePaintStatic, 0)},
       {1, 0, 2}},
      {"positive z-indexes ascend after z 0", 
       {TablePaintTestRow(TablePaintAbsolute, 5), TablePaintTestRow(TablePaintRelative, 1), TablePaintTestRow(TablePaintRelative, 0)},
       {2, 1, 0}},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(PaintTableRowOrder(c.Rows), c.Order) << c.Name;
    // The cells sort by the same fields of the layout cell.
    THtmlLayoutCells cells;
    // The cells get the same positions and z-indexes as the rows, so the same expected order must
    // hold for both functions.
    for (const THtmlPaintTableRow &r : c.Rows) {
      THtmlLayoutCell cell;
      cell.PositionKind = r.PositionKind;
      cell.ZIndex = r.ZIndex;
      cells << cell;
    }
    EXPECT_EQ(PaintTableCellOrder(cells), c.Order) << c.Name;
  }
}

TEST(TablePaintModel, ShortAndStaleIndexArrays)
{
  // Row 0 is in phase 3 and row 1 in phase 0, so a full sort puts 1 before 0.
  const THtmlPaintTableRows rows{TablePaintTestRow(TablePaintRelative, 3), TablePaintTestRow(TablePaintStatic, -1)};
  QList<int32_t> none;
  SortPaintTableRowIndexes(rows, none);
  EXPECT_TRUE(none.isEmpty());
  QList<int32_t> one{1};
  SortPaintTableRowIndexes(rows, one);
  EXPECT_EQ(one, QList<int32_t>{1});
  // There are no cells at all, so index 42 names nothing; a list of one entry must come back
  // unchanged.
  QList<int32_t> strayOne{42};
  SortPaintTableCellIndexes(THtmlLayoutCells(), strayOne);
  EXPECT_EQ(strayOne, QList<int32_t>{42});
  // Entries naming no row sort as static boxes with z-index 0 (between the negative and the
  // positioned rows) instead of being read.
  QList<int32_t> stale{0, 7, 1, -4};
  SortPaintTableRowIndexes(rows, stale);
  // Row 1 leads with phase 0. The strays -4 and 7 share phase 1 and z-index 0, so their own values
  // order them, and row 0 follows in phase 3.
  EXPECT_EQ(stale, (QList<int32_t>{1, -4, 7, 0}));
}

TEST(TablePaintModel, StableSortEqualsTheLiteralMergeSort)
{
  // A fixed seed, so that a failing round can be repeated.
  std::mt19937 rng(97141);
  const THtmlPositionKind kinds[] = {TablePaintStatic, TablePaintRelative, TablePaintAbsolute};
  int compared = 0;
  for (int round = 0; round < 300; ++round) {
    // The first 20 rounds use the sizes 0 to 19, which covers the empty list and the single entry;
    // later ones have 2 to 401 entries.
    const int count = round < 20 ? round : int(rng() % 400) + 2;
    // Narrow z ranges make many equal keys; wide ones make them rare.
    const int zSpread = round % 3 == 0 ? 1 : (round % 3 == 1 ? 3 : 1000);
    THtmlPaintTableRows rows;
    THtmlLayoutCells cells;
    for (int i = 0; i < count; ++i) {
      THtmlPaintTableRow r;
      r.PositionKind = kinds[rng() % 3];
      // The remainder is made signed before the subtraction, so it can go below zero: a spread of
      // 1 gives -1, 0 or 1.
      r.ZIndex = int32_t(rng() % uint32_t(2 * zSpread + 1)) - zSpread;
      rows << r;
      THtmlLayoutCell c;
      c.PositionKind = kinds[rng() % 3];
      c.ZIndex = int32_t(rng() % uint32_t(2 * zSpread + 1)) - zSpread;
      cells << c;
    }
    // The caller's identity order, and shuffled orders with repeated entries, whose relative
    // order only a stable sort keeps.
    QList<int32_t> start(count);
    for (int i = 0; i < count; ++i)
      start[i] = i;
    if (round % 2 == 1 && count > 0) {
      std::shuffle(start.begin(), start.end(), rng);
      // Overwriting up to a quarter of the places repeats some indexes and drops others. The
      // length stays the same and every index still names a row, so the key functions below can
      // read without a range check.
      for (int i = 0; i < count / 4; ++i)
        start[int(rng() % uint32_t(count))] = start[int(rng() % uint32_t(count))];
    }
    // The key comes from the tested phase function itself, so this test compares the sorting
    // alone; the phases are checked by their own table above.
    const auto rowKey = [&rows](int32_t AIndex) {
      return std::pair<int32_t, int32_t>{PaintTableRowStackingPhase(rows[AIndex].PositionKind, rows[AIndex].ZIndex), rows[AIndex].ZIndex};
    };
    const auto cellKey = [&cells](int32_t AIndex) {
      return std::pair<int32_t, int32_t>{PaintTableRowStackingPhase(cells[AIndex].PositionKind, cells[AIndex].ZIndex), cells[AIndex].ZIndex};
    };
    QList<int32_t> ours = start;
    SortPaintTableRowIndexes(rows, ours);
    // Aborts at the first difference, with the round number in the message.
    ASSERT_EQ(ours, TablePaintTestLiteralSort(start, rowKey)) << "rows, round " << round;
    // The list was sorted by rows just now and has to start again from the same input for the
    // cells.
    ours = start;
    SortPaintTableCellIndexes(cells, ours);
    ASSERT_EQ(ours, TablePaintTestLiteralSort(start, cellKey)) << "cells, round " << round;
    ++compared;
  }
  EXPECT_EQ(compared, 300);
}
