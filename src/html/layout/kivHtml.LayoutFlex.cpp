/*
 * Turns a flex container's child blocks into placed rectangles inside its content rectangle. One
 * pass over the container sorts the items, gives each a starting size, breaks them into lines,
 * grows or shrinks them along the main axis, then measures heights and writes positions.
 * Single-item queries run that pass, or reuse its stored result when memoizing is on, and copy out
 * one placement. Line fragments are kept apart from this in a per-container list of indices, so
 * that a later rectangle for the same line enlarges the fragment already made.
 */
#include "html/layout/kivHtml.LayoutFlex.h"

#include "html/layout/kivHtml.LayoutSizing.h"

#include <algorithm>
#include <cstring>

namespace kivHtml {

namespace {

// Main means width in a row and height in a column, and cross is the other axis. The Outer values
// include the margins, the others do not. Base and OuterMain come before flexing, FinalMain and
// FinalOuterMain after it.
struct TFlexItem {
  int32_t Block = -1;
  int32_t Position = 0; // in the children list
  double Base = 0, OuterMain = 0, OuterCross = 0, FinalMain = 0, FinalOuterMain = 0;
  // The content-based minimum of an item started from a stated basis of 0 (CSS's automatic
  // minimum size): a share of the row never leaves it narrower than its longest word, nor a
  // column's item lower than its content. 0 where none applies.
  double AutoMin = 0;
  double ML = 0, MR = 0, MT = 0, MB = 0;
};

struct TFlexLine {
  size_t First = 0, Last = 0; // [First, Last)
  // Offset runs from the container's top to the line's top; Baseline runs from the line's top and
  // includes the item's top margin.
  double Cross = 1, Baseline = 0, Offset = 0;
};

// Rectangle edges enter the memo key as bit patterns, so matching is exact: 0.0 and -0.0 give
// different keys, and the slightest change in an edge means a new layout.
uint32_t FlexFloatBits(float AValue)
{
  uint32_t bits = 0;
  std::memcpy(&bits, &AValue, sizeof bits);
  return bits;
}

THtmlFlexAlignItemsKind FlexItemAlignment(const THtmlLayoutBlock &AContainer, const THtmlLayoutBlock &AItem)
{
  return AItem.HasFlexAlignSelf ? AItem.FlexAlignSelf : AContainer.FlexAlignItems;
}

} // namespace

size_t THtmlKernelWork::TMemoHash::operator()(const TMemoKey &K) const noexcept
{
  // The cast to 32 bits comes first so that a negative index is not sign-extended into the upper
  // half.
  uint64_t h = uint64_t(uint32_t(K.Block)) * 0x9E3779B97F4A7C15ull;
  for (uint32_t v : {K.L, K.T, K.R, K.B})
    h = (h ^ v) * 0x100000001B3ull;
  return size_t(h);
}

// Placements are indexed by a child's place in the children list, whatever its visual order. A
// container without children leaves the list empty.
void ComputeFlexContainerLayout(THtmlKernelWork &AWork, int32_t K, const TRectF &R,
                                std::vector<THtmlFlexItemPlacement> &APlacements)
{
  APlacements.clear();
  if (!AWork.HasChildren(K))
    return;
  const THtmlLayoutBlock &C = AWork.Blocks[K];
  const std::vector<int32_t> &children = AWork.Children[size_t(K)];
  APlacements.resize(children.size());
  std::vector<TFlexItem> items(children.size());
  for (size_t i = 0; i < children.size(); ++i) {
    items[i].Block = children[i];
    items[i].Position = int32_t(i);
  }
  // The sort must be stable, because items of equal order keep their document order: orders 1, 0,
  // 0 for A, B, C lay out as B, C, A. Position leads each back to its own slot.
  std::stable_sort(items.begin(), items.end(), [&](const TFlexItem &a, const TFlexItem &b) {
    return AWork.Blocks[a.Block].FlexOrder < AWork.Blocks[b.Block].FlexOrder;
  });
  const bool row = C.FlexDirection == THtmlFlexDirectionKind::mfdRow;
  const double width = double(R.Right) - double(R.Left);
  const double height = double(R.Bottom) - double(R.Top);
  // At 0 or below the main size counts as unknown: nothing grows, shrinks or is justified, so a
  // column in a rectangle without height simply stacks its items.
  const double Lm = row ? width : std::max(height, 0.0);
  const double gap = std::max(double(C.FlexGap), 0.0);
  const float rowAvail = float(std::max(width, 24.0));
  for (TFlexItem &it : items) {
    const THtmlLayoutBlock &B = AWork.Blocks[it.Block];
    it.ML = std::max(double(B.MarginLeft), 0.0);
    it.MR = std::max(double(B.MarginRight), 0.0);
    it.MT = std::max(double(B.MarginTop), 0.0);
    it.MB = std::max(double(B.MarginBottom), 0.0);
    if (row) {
      double main;
      // The first basis that applies wins: intrinsic keyword, pixels, percentage, stated zero,
      // then the item's own width. A 25% basis in a 400 wide row gives 100.
      if (IsIntrinsicSizeSet(B.FlexBasisIntrinsicSize))
        main = ResolveIntrinsicInlineSize(B, B.FlexBasisIntrinsicSize, rowAvail);
      else if (B.FlexBasisPx > 0)
        main = B.FlexBasisPx;
      else if (B.FlexBasisPercent > 0)
        main = std::max(width * double(B.FlexBasisPercent) * 0.01, 1.0);
      else if (B.FlexBasisStated) {
        main = 0;
        // Hidden overflow gives up the content minimum. Otherwise a stated width caps it: a
        // longest word of 80 with a width of 50 gives a minimum of 50.
        if (!B.OverflowHidden) {
          it.AutoMin = EstimateBlockMinContentWidth(B, rowAvail);
          if (B.WidthPx > 0)
            it.AutoMin = std::min(it.AutoMin, double(B.WidthPx));
        }
      } else
        main = ResolveBlockInlineSize(B, !HasWidthConstraint(B), rowAvail);
      it.Base = main;
      const double hypothetical = std::max(main, it.AutoMin);
      // The cross size is measured once the item's width is final (below); text measured at
      // a basis of 0 would stand a word a line.
      if (!B.FlexBasisStated || main > 0)
        it.OuterCross = it.MT + MeasureBlockHeight(&AWork, it.Block, B, float(hypothetical)) + it.MB;
      it.OuterMain = it.ML + hypothetical + it.MR;
    } else {
      const double cross = ResolveBlockInlineSize(B, !HasWidthConstraint(B), rowAvail);
      // Basis sizes in a column resolve against its height, held to at least 24 for intrinsic
      // keywords and 1 for percentages.
      const double colAvail = std::max(std::max(height, 1.0), 24.0);
      double main;
      if (IsIntrinsicSizeSet(B.FlexBasisIntrinsicSize))
        main = ResolveIntrinsicInlineSize(B, B.FlexBasisIntrinsicSize, float(colAvail));
      else if (B.FlexBasisPx > 0)
        main = B.FlexBasisPx;
      else if (B.FlexBasisPercent > 0)
        main = std::max(std::max(height, 1.0) * double(B.FlexBasisPercent) * 0.01, 1.0);
      else if (B.FlexBasisStated) {
        main = 0;
        if (!B.OverflowHidden) {
          // An item's height depends on its width, so the minimum is measured at the cross size
          // resolved above.
          it.AutoMin = MeasureBlockHeight(&AWork, it.Block, B, float(cross));
          if (B.HeightPx > 0)
            it.AutoMin = std::min(it.AutoMin, double(B.HeightPx));
        }
      } else
        main = MeasureBlockHeight(&AWork, it.Block, B, float(cross));
      it.Base = main;
      it.OuterMain = it.MT + std::max(main, it.AutoMin) + it.MB;
      it.OuterCross = it.ML + cross + it.MR;
    }
    // These values stand for every item that the grow and shrink passes below leave alone.
    it.FinalMain = std::max(it.Base, it.AutoMin);
    it.FinalOuterMain = it.OuterMain;
  }
  // Lines.
  std::vector<TFlexLine> lines;
  {
    TFlexLine line;
    double used = 0;
    size_t count = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      const TFlexItem &it = items[i];
      // The test on count lets an item wider than the row have a line of its own instead of
      // leaving an empty one. With width 300, gap 10 and three items of 140, two use 290 and the
      // third would need 440, so it wraps. Columns stay on one line.
      if (row && C.FlexWrap == THtmlFlexWrapKind::mfwWrap && count > 0 && width > 0 && width < used + gap + it.OuterMain) {
        line.Last = i;
        lines.push_back(line);
        line = TFlexLine();
        line.First = i;
        used = 0;
        count = 0;
      }
      used += (count > 0 ? gap : 0.0) + it.OuterMain;
      ++count;
    }
    line.Last = items.size();
    lines.push_back(line);
  }
  // The main sizes of each line's items: free space shared by the grow factors (an item that
  // would fall below its content-based minimum keeps that and the rest is shared again), or
  // taken back by the shrink factors.
  for (const TFlexLine &line : lines) {
    double used = 0, shrink = 0;
    for (size_t i = line.First; i < line.Last; ++i) {
      const THtmlLayoutBlock &B = AWork.Blocks[items[i].Block];
      used += (i > line.First ? gap : 0.0) + items[i].OuterMain;
      // Shrinking is weighted by base size, so a wide item gives up more than a narrow one with
      // the same factor.
      shrink += std::max(double(B.FlexShrink) * items[i].Base, 0.0);
    }
    const double freeSpace = Lm > 0 ? Lm - used : 0.0;
    if (freeSpace > 0) {
      // Items without a grow factor start frozen: they keep their size and only reduce what the
      // others share.
      std::vector<char> frozen(line.Last - line.First, 0);
      for (size_t i = line.First; i < line.Last; ++i)
        frozen[i - line.First] = !(AWork.Blocks[items[i].Block].FlexGrow > 0);
      // Each repeated round has frozen at least one more item, so the count of items plus one is
      // enough. Example: 300 to share, two items with base 0 and grow 1, minimums 200 and 20.
      // Round one gives 150 each, so the first is frozen at 200; round two gives the second the
      // remaining 100.
      for (size_t round = 0; round <= line.Last - line.First; ++round) {
        double rest = Lm, grow = 0;
        for (size_t i = line.First; i < line.Last; ++i) {
          const TFlexItem &it = items[i];
          const double margins = row ? it.ML + it.MR : it.MT + it.MB;
          // Unfrozen items count with their base, not with the last round's result, since their
          // share is worked out afresh each time.
          rest -= (i > line.First ? gap : 0.0) + margins + (frozen[i - line.First] ? it.FinalMain : it.Base);
          if (!frozen[i - line.First])
            grow += std::max(double(AWork.Blocks[it.Block].FlexGrow), 0.0);
        }
        // Stops when every item is frozen, which also keeps the division below away from zero.
        if (!(grow > 0))
          break;
        rest = std::max(rest, 0.0);
        bool violated = false;
        for (size_t i = line.First; i < line.Last; ++i) {
          TFlexItem &it = items[i];
          if (frozen[i - line.First])
            continue;
          it.FinalMain = it.Base + std::max(double(AWork.Blocks[it.Block].FlexGrow), 0.0) * rest / grow;
          if (it.FinalMain < it.AutoMin) {
            it.FinalMain = it.AutoMin;
            frozen[i - line.First] = 1;
            violated = true;
          }
        }
        if (!violated)
          break;
      }
    } else if (freeSpace < 0 && shrink > 0) {
      for (size_t i = line.First; i < line.Last; ++i) {
        TFlexItem &it = items[i];
        const THtmlLayoutBlock &B = AWork.Blocks[it.Block];
        // Free space is negative here. Two items of base 200 with shrink 1 in a 300 wide row: 200
        // + 200 * -100 / 400 = 150 each. No result goes below 12.
        it.FinalMain = std::max(it.Base + std::max(double(B.FlexShrink) * it.Base, 0.0) * freeSpace / shrink, 12.0);
      }
    }
    for (size_t i = line.First; i < line.Last; ++i) {
      TFlexItem &it = items[i];
      it.FinalOuterMain = (row ? it.ML + it.MR : it.MT + it.MB) + it.FinalMain;
    }
  }
  // Cross sizes: an item started from a stated basis of 0 is measured at its final width.
  for (TFlexLine &line : lines) {
    double cross = 0, baseline = 0;
    for (size_t i = line.First; i < line.Last; ++i) {
      TFlexItem &it = items[i];
      const THtmlLayoutBlock &B = AWork.Blocks[it.Block];
      if (row && B.FlexBasisStated && !(it.Base > 0))
        it.OuterCross = it.MT + MeasureBlockHeight(&AWork, it.Block, B, float(std::max(it.FinalMain, 1.0))) + it.MB;
      cross = std::max(cross, it.OuterCross);
      // The line's baseline is the lowest one among its items; baseline-aligned items are later
      // moved down to meet it.
      if (row)
        baseline = std::max(baseline, double(EstimateFirstBaseline(B, float(std::max(it.OuterCross - it.MT - it.MB, 1.0)))) +
                                          it.MT);
    }
    line.Cross = std::max(cross, 1.0);
    line.Baseline = std::max(baseline, 0.0);
  }
  // Needs the final cross size of each line, since every line starts below the previous one plus
  // the gap.
  double offset = 0;
  for (TFlexLine &line : lines) {
    line.Offset = offset;
    offset += line.Cross + gap;
  }
  for (size_t k = 0; k < lines.size(); ++k) {
    TFlexLine &line = lines[k];
    // Summed again after flexing: space taken up by growing items is no longer there for
    // justification.
    double finalUsed = 0;
    for (size_t i = line.First; i < line.Last; ++i)
      finalUsed += (i > line.First ? gap : 0.0) + items[i].FinalOuterMain;
    const double freeSpace = Lm > 0 ? std::max(Lm - finalUsed, 0.0) : 0.0;
    const double n = double(line.Last - line.First);
    double leading = 0, spacing = gap;
    // With three items, 60 free and no gap, space-between puts 30 between items, space-around 20
    // with 10 in front, and space-evenly 15 in both places. A lone item under space-between stays
    // at the start.
    switch (C.FlexJustify) {
    case THtmlFlexJustifyKind::mfjStart:
      break;
    case THtmlFlexJustifyKind::mfjCenter:
      leading = freeSpace * 0.5;
      break;
    case THtmlFlexJustifyKind::mfjEnd:
      leading = freeSpace;
      break;
    case THtmlFlexJustifyKind::mfjSpaceBetween:
      if (n > 1)
        spacing = gap + freeSpace / (n - 1);
      break;
    case THtmlFlexJustifyKind::mfjSpaceAround:
      spacing = gap + freeSpace / std::max(n, 1.0);
      leading = spacing * 0.5;
      break;
    case THtmlFlexJustifyKind::mfjSpaceEvenly:
      spacing = gap + freeSpace / (n + 1);
      leading = spacing;
      break;
    }
    double p = leading;
    for (size_t i = line.First; i < line.Last; ++i) {
      const TFlexItem &it = items[i];
      const THtmlLayoutBlock &B = AWork.Blocks[it.Block];
      THtmlFlexItemPlacement &out = APlacements[size_t(it.Position)];
      out.Found = true;
      out.LineNumber = int32_t(k);
      const THtmlFlexAlignItemsKind a = FlexItemAlignment(C, B);
      const double O = line.Offset;
      const double X = line.Cross;
      if (row) {
        double blockSize = std::max(it.OuterCross - it.MT - it.MB, 1.0);
        double y = double(R.Top) + O + it.MT;
        if (a == THtmlFlexAlignItemsKind::mfaCenter)
          y += std::max((X - it.OuterCross) * 0.5, 0.0);
        else if (a == THtmlFlexAlignItemsKind::mfaEnd)
          y += std::max(X - it.OuterCross, 0.0);
        else if (a == THtmlFlexAlignItemsKind::mfaBaseline)
          y += std::max(line.Baseline - (double(EstimateFirstBaseline(B, float(blockSize))) + it.MT), 0.0);
        else if (a == THtmlFlexAlignItemsKind::mfaStretch && !HasHeightConstraint(B))
          blockSize = std::max(X - it.MT - it.MB, 1.0);
        out.InlineSize = float(it.FinalMain);
        out.BlockSize = float(blockSize);
        out.Y = float(y);
        out.X = float(double(R.Left) + it.ML + p);
        out.LineRect = TRectF{R.Left, float(double(R.Top) + O), float(double(R.Left) + std::max(width, 1.0)),
                              float(double(R.Top) + O + X)};
      } else {
        double inlineSize = std::max(it.OuterCross - it.ML - it.MR, 1.0);
        // A column stretches to the container's width, not to its widest item, and a width
        // constraint on the item prevents it.
        if (a == THtmlFlexAlignItemsKind::mfaStretch && !HasWidthConstraint(B) && width > 0)
          inlineSize = std::max(width - it.ML - it.MR, 1.0);
        double x = double(R.Left) + it.ML;
        if (a == THtmlFlexAlignItemsKind::mfaCenter)
          x += std::max((width - it.OuterCross) * 0.5, 0.0);
        else if (a == THtmlFlexAlignItemsKind::mfaEnd)
          x = double(R.Right) - it.OuterCross + it.ML;
        out.BlockSize = float(it.FinalMain);
        out.InlineSize = float(inlineSize);
        out.Y = float(double(R.Top) + it.MT + p);
        out.X = float(x);
        // A column has a single line, so its rectangle is the whole container, at least 1 high.
        out.LineRect = TRectF{R.Left, R.Top, R.Right, float(double(R.Top) + std::max(height, 1.0))};
      }
      // The step covers both margins, because the leading margin was added to the written position
      // but not to p.
      p += it.FinalOuterMain + spacing;
    }
  }
}

// Asks for the layout of the whole container and picks out one child, so any item can be queried
// first.
bool LayoutFlexItem(THtmlKernelWork &AWork, int32_t K, int32_t g, const TRectF &AR, TRectF &ALineRect,
                    int32_t &ALineNumber, float &AY, float &AX, float &ABlockSize, float &AInlineSize)
{
  ALineRect = TRectF{AR.Left, AR.Top, AR.Right, AR.Top};
  ALineNumber = 0;
  if (!AWork.ValidBlock(K) || !AWork.ValidBlock(g) || !AWork.HasChildren(K) || AWork.Parent[size_t(g)] != K)
    return false;
  const int32_t position = AWork.ChildOrdinal[size_t(g)];
  const std::vector<THtmlFlexItemPlacement> *placements;
  std::vector<THtmlFlexItemPlacement> fresh;
  if (AWork.MemoizeContainers) {
    // The key holds only the container and the rectangle, so a stored layout stays right only
    // while the blocks and their styles do not change.
    const THtmlKernelWork::TMemoKey key{K, FlexFloatBits(AR.Left), FlexFloatBits(AR.Top), FlexFloatBits(AR.Right),
                                        FlexFloatBits(AR.Bottom)};
    auto it = AWork.FlexMemo.find(key);
    if (it == AWork.FlexMemo.end()) {
      ComputeFlexContainerLayout(AWork, K, AR, fresh);
      // The local vector has been moved from at this point, so the result must be read through the
      // map entry.
      it = AWork.FlexMemo.emplace(key, std::move(fresh)).first;
    }
    placements = &it->second;
  } else {
    ComputeFlexContainerLayout(AWork, K, AR, fresh);
    placements = &fresh;
  }
  if (position < 0 || size_t(position) >= placements->size() || !(*placements)[size_t(position)].Found)
    return false;
  const THtmlFlexItemPlacement &p = (*placements)[size_t(position)];
  ALineRect = p.LineRect;
  ALineNumber = p.LineNumber;
  AY = p.Y;
  AX = p.X;
  ABlockSize = p.BlockSize;
  AInlineSize = p.InlineSize;
  return true;
}

int32_t GetOrAddFlexLineFragment(THtmlKernelWork &AWork, int32_t K, int32_t C, const TRectF &ARect, int32_t AK)
{
  if (!AWork.ValidBlock(K) || AK < 0)
    return -1;
  THtmlLayoutKernel &k = *AWork.Kernel;
  std::vector<int32_t> &lines = AWork.FlexLines[size_t(K)];
  if (lines.size() < size_t(AK) + 1)
    lines.resize(size_t(AK) + 1, -1);
  const int32_t existing = lines[size_t(AK)];
  if (existing >= 0 && existing < k.Fragments.size()) {
    THtmlNgFragment &f = k.Fragments[existing];
    auto valid = [](const TRectF &r) { return r.Left <= r.Right && r.Top <= r.Bottom; };
    TRectF u;
    const bool a = valid(f.Bounds), b = valid(ARect);
    if (a && b)
      u = TRectF{std::min(f.Bounds.Left, ARect.Left), std::min(f.Bounds.Top, ARect.Top),
                 std::max(f.Bounds.Right, ARect.Right), std::max(f.Bounds.Bottom, ARect.Bottom)};
    else if (a)
      u = f.Bounds;
    else if (b)
      u = ARect;
    if (!(u.Width() > 0 && u.Height() > 0))
      u = TRectF{};
    // The three boxes and both sizes must change together, as they describe the same rectangle.
    f.Bounds = f.BorderBox = f.ContentBox = u;
    f.InlineSize = u.Width();
    f.BlockSize = u.Height();
    return existing;
  }
  const THtmlLayoutBlock &B = AWork.Blocks[K];
  // The line shares its parent fragment's constraint space, or has -1 when the parent index is out
  // of range.
  const int32_t space = (C >= 0 && C < k.Fragments.size()) ? k.Fragments[C].ConstraintSpaceIndex : -1;
  const int32_t f = AddKernelFragment(AWork, C, space, false, ARect.Height(), ARect.Width(), ARect,
                                      THtmlNgFragmentKind::mnfFlexLine, B.FormattingContextPath,
                                      B.SourceNodePath + QStringLiteral("/flex-line[") + QString::number(AK) + u']', -1);
  // Storing the index is what makes the next call for this line grow the fragment instead of
  // adding a second one.
  lines[size_t(AK)] = f;
  return f;
}

} // namespace kivHtml

