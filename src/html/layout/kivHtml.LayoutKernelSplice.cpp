// One block of a laid-out array split into one or two (Enter or Shift+Enter in a paragraph): the
// kernel of the array before the split is brought to the kernel the whole build gives for the array
// after it, with only the new blocks measured. Everything the split does to the rest follows from the
// kernel's own rules: the later siblings in the split block's container stand on its cursor, so they
// and all inside them move by what the new blocks end lower; the container and its ancestors grow to
// their children; indexes after the new fragments, blocks and spaces move on. Whatever those rules
// do not reduce to a move (a container sized by its content, a centred or top-placed box beside the
// moved ones, a table that continues across the split, a container that would shrink below what its
// own height was) declines, and the caller builds the kernel whole.
#include "html/layout/kivHtml.LayoutKernel.h"

#include "html/layout/kivHtml.LayoutLines.h"
#include "html/layout/kivHtml.LayoutSizing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivHtml {

namespace {

bool SpliceValid(const THtmlLayoutKernel &K, int32_t F) { return F >= 0 && F < K.Fragments.size(); }

bool Decline(THtmlKernelSplicePlan &APlan, const char *AReason)
{
  APlan.Reason = QString::fromLatin1(AReason);
  return false;
}

float SpliceShift(float AValue, double ADy) { return float(double(AValue) + ADy); }

// Whether a block takes part in margin collapsing at all, as the kernel asks it of both neighbours.
bool SpliceCollapses(const THtmlLayoutBlock &ABlock)
{
  THtmlKernelWork work;
  work.Blocks = {ABlock, ABlock};
  return CanCollapseAdjacentMargins(work, 0, 1);
}

// The fields that decide a flow block's width and left edge in its container (besides the container).
bool SpliceSamePlacement(const THtmlLayoutBlock &A, const THtmlLayoutBlock &B)
{
  return A.Kind == B.Kind && A.MarginLeft == B.MarginLeft && A.MarginRight == B.MarginRight &&
         A.MarginLeftAuto == B.MarginLeftAuto && A.MarginRightAuto == B.MarginRightAuto &&
         A.TableIsPresentation == B.TableIsPresentation && A.TextAlign == B.TextAlign && A.WidthPx == B.WidthPx &&
         A.WidthPercent == B.WidthPercent && A.MinWidthPx == B.MinWidthPx && A.MinWidthPercent == B.MinWidthPercent &&
         A.MaxWidthPx == B.MaxWidthPx && A.MaxWidthPercent == B.MaxWidthPercent &&
         A.EstablishesFormattingContext == B.EstablishesFormattingContext;
}

// A paragraph-like block of the flow whose width depends on nothing but its container.
bool SplicePlainFlowBlock(const THtmlLayoutBlock &B)
{
  return B.Kind < THtmlLayoutBlockKind::mlbTableRow && B.FloatKind == THtmlFloatKind::mfNone &&
         B.PositionKind != THtmlPositionKind::mpAbsolute && !B.IsFlexContainer && !B.IsGridContainer &&
         !B.IsInlineBlock && !IsIntrinsicSizeSet(B.WidthIntrinsicSize) && !IsIntrinsicSizeSet(B.MinWidthIntrinsicSize) &&
         !IsIntrinsicSizeSet(B.MaxWidthIntrinsicSize) && B.PaddingLeftPercent == 0 && B.PaddingTopPercent == 0 &&
         B.PaddingRightPercent == 0 && B.PaddingBottomPercent == 0;
}

QString SpliceParentPrefix(const QString &APath)
{
  const qsizetype cut = APath.lastIndexOf(u'/');
  return cut < 0 ? QString() : APath.left(cut);
}

bool SpliceAncestorKind(THtmlNgFragmentKind AKind)
{
  using F = THtmlNgFragmentKind;
  return AKind == F::mnfViewport || AKind == F::mnfBlock || AKind == F::mnfContainer ||
         AKind == F::mnfInlineFormattingRoot || AKind == F::mnfHeading || AKind == F::mnfListItem;
}

} // namespace

bool THtmlKernelSplicePlan::TryGetBorderBox(const THtmlLayoutKernel &AOldKernel, int32_t ANewBlock, TRectF &ABox) const
{
  ABox = TRectF();
  if (ANewBlock < 0)
    return false;
  const auto borderOf = [](const THtmlNgFragment &F, const TRectF &ABounds) {
    return (F.BorderBox.Width() > 0 || F.BorderBox.Height() > 0) ? F.BorderBox : ABounds;
  };
  if (ANewBlock >= Block && ANewBlock < Block + NewBlockCount) {
    const THtmlNgFragment &f = NewFragments.at(NewBlockFragments.at(ANewBlock - Block) - FirstFragment);
    ABox = borderOf(f, f.Bounds);
    return true;
  }
  const int32_t old = ANewBlock < Block ? ANewBlock : ANewBlock - (NewBlockCount - 1);
  if (old >= AOldKernel.BlockToFragmentIndexes.size())
    return false;
  const int32_t f = AOldKernel.BlockToFragmentIndexes.at(old);
  if (!SpliceValid(AOldKernel, f))
    return false;
  const THtmlNgFragment &fragment = AOldKernel.Fragments.at(f);
  if (size_t(f) < Moved.size() && Moved[size_t(f)]) {
    TRectF box = borderOf(fragment, fragment.Bounds);
    box.Top = SpliceShift(box.Top, Dy);
    box.Bottom = SpliceShift(box.Bottom, Dy);
    ABox = box;
    return true;
  }
  for (const TChainStep &step : Chain)
    if (step.Fragment == f) {
      TRectF bounds = fragment.Bounds;
      bounds.Bottom = step.BoundsBottom;
      ABox = borderOf(fragment, bounds);
      return true;
    }
  ABox = borderOf(fragment, fragment.Bounds);
  return true;
}

bool PlanHtmlLayoutKernelSplice(const THtmlLayoutKernel &AKernel, const THtmlLayoutBlocks &AOldBlocks, int32_t ABlock,
                                const THtmlLayoutBlocks &ANewBlocks, const std::function<QString(const QString &)> &AMapPath,
                                THtmlKernelSplicePlan &APlan)
{
  APlan = THtmlKernelSplicePlan();
  const THtmlLayoutKernel &k = AKernel;
  const int32_t r = ABlock;
  const int32_t n = int32_t(ANewBlocks.size());
  if (n < 1 || n > 2 || r < 0 || r >= AOldBlocks.size() || k.BlockToFragmentIndexes.size() != AOldBlocks.size() ||
      k.Fragments.isEmpty() || k.RootFragmentIndex != 0 || k.RootConstraintSpaceIndex != 0)
    return Decline(APlan, "arguments");

  // The split block: a leaf of the flow, its line boxes right behind it.
  const int32_t FP = k.BlockToFragmentIndexes.at(r);
  if (!SpliceValid(k, FP) || FP == 0)
    return Decline(APlan, "split-fragment");
  const THtmlNgFragment &P = k.Fragments.at(FP);
  if (P.BlockIndex != r || P.FlowKind != THtmlNgFragmentFlowKind::mnffInFlow || P.IsOutOfFlow)
    return Decline(APlan, "split-fragment");
  const int32_t L = int32_t(P.ChildIndexes.size());
  for (int32_t i = 0; i < L; ++i) {
    const int32_t c = P.ChildIndexes.at(i);
    if (c != FP + 1 + i || !SpliceValid(k, c) || k.Fragments.at(c).Kind != THtmlNgFragmentKind::mnfLineBox ||
        k.Fragments.at(c).BlockIndex != -1 || !k.Fragments.at(c).ChildIndexes.isEmpty())
      return Decline(APlan, "split-lines");
  }
  const int32_t lastOld = FP + L;
  THtmlLayoutBlock oldBlock = AOldBlocks.at(r);
  SanitizeKernelBlock(oldBlock);
  if (!SplicePlainFlowBlock(oldBlock))
    return Decline(APlan, "split-block");

  // Its container: a plain block (or the viewport) whose ancestors grow with their children alone.
  const int32_t C = P.ParentIndex;
  if (!SpliceValid(k, C) || C >= FP)
    return Decline(APlan, "container");
  {
    int32_t a = C, guard = 0;
    while (a != 0) {
      const THtmlNgFragment &f = k.Fragments.at(a);
      if (!SpliceAncestorKind(f.Kind) || f.IsOutOfFlow || !SpliceValid(k, f.ParentIndex) || f.ParentIndex >= a ||
          ++guard > 4096)
        return Decline(APlan, "ancestors");
      if (f.BlockIndex >= 0 && (f.BlockIndex >= AOldBlocks.size() || AOldBlocks.at(f.BlockIndex).IsFlexContainer ||
                                AOldBlocks.at(f.BlockIndex).IsGridContainer))
        return Decline(APlan, "ancestors-flex");
      a = f.ParentIndex;
    }
  }
  const THtmlNgFragment &container = k.Fragments.at(C);
  const TRectF CB = KernelChildLayoutBox(container.ContentBox, container.BlockIndex >= 0 &&
                                                                     container.BlockIndex < AOldBlocks.size()
                                                                 ? &AOldBlocks.at(container.BlockIndex)
                                                                 : nullptr);

  // The new blocks: placed as the split block was, found under the same parent.
  std::vector<THtmlLayoutBlock> fresh(static_cast<size_t>(n));
  for (int32_t h = 0; h < n; ++h) {
    THtmlLayoutBlock &b = fresh[size_t(h)];
    b = ANewBlocks.at(h);
    SanitizeKernelBlock(b);
    if (!SplicePlainFlowBlock(b) || !SpliceSamePlacement(oldBlock, b) || !IsTextBearingBlock(b))
      return Decline(APlan, "new-block-placement");
    if (b.ParentNodePath != oldBlock.ParentNodePath ||
        SpliceParentPrefix(b.SourceNodePath) != SpliceParentPrefix(oldBlock.SourceNodePath) ||
        (!oldBlock.ParentNodePath.isEmpty() && b.SourceNodePath == oldBlock.ParentNodePath))
      return Decline(APlan, "new-block-parent");
  }
  if (fresh[0].SourceNodePath != oldBlock.SourceNodePath || fresh[0].MarginTop != oldBlock.MarginTop ||
      SpliceCollapses(fresh[0]) != SpliceCollapses(oldBlock))
    return Decline(APlan, "new-block-margins");
  const THtmlLayoutBlock &last = fresh[size_t(n - 1)];
  if (last.MarginBottom != oldBlock.MarginBottom || SpliceCollapses(last) != SpliceCollapses(oldBlock))
    return Decline(APlan, "new-block-margins");
  // No later block may find its parent in a new block's path (the later paths as they are renamed).
  // Renaming changes only the digits of a step, so a path that does not begin as the new path does
  // up to its last step's bracket never meets it, renamed or not.
  for (int32_t h = 1; h < n; ++h) {
    const QString &path = fresh[size_t(h)].SourceNodePath;
    const QString below = path + u'/';
    const qsizetype bracket = path.lastIndexOf(u'[');
    const QStringView stem = QStringView(path).left(bracket < 0 ? path.size() : bracket + 1);
    for (qsizetype b = r + 1; b < AOldBlocks.size(); ++b) {
      const THtmlLayoutBlock &later = AOldBlocks.at(b);
      if (!later.SourceNodePath.startsWith(stem) && !later.ParentNodePath.startsWith(stem))
        continue;
      const QString source = AMapPath ? AMapPath(later.SourceNodePath) : later.SourceNodePath;
      const QString parent = AMapPath ? AMapPath(later.ParentNodePath) : later.ParentNodePath;
      if (parent == path || source == path || source.startsWith(below))
        return Decline(APlan, "later-parent");
    }
  }
  // A table whose rows stand on both sides of the split would continue across it.
  {
    const auto isRow = [&](qsizetype b) {
      return AOldBlocks.at(b).Kind == THtmlLayoutBlockKind::mlbTableRow && !AOldBlocks.at(b).TableKey.trimmed().isEmpty();
    };
    qsizetype before = r - 1, after = r + 1;
    while (before >= 0 && !isRow(before))
      --before;
    while (after < AOldBlocks.size() && !isRow(after))
      ++after;
    if (before >= 0 && after < AOldBlocks.size() &&
        AOldBlocks.at(before).TableKey.trimmed().compare(AOldBlocks.at(after).TableKey.trimmed(), Qt::CaseInsensitive) == 0)
      return Decline(APlan, "table-across");
  }

  const bool isRoot = oldBlock.EstablishesFormattingContext || C == 0;
  if (isRoot != P.IsFormattingContextRoot)
    return Decline(APlan, "formatting-root");
  const int32_t containerSpace = container.ConstraintSpaceIndex;
  const int32_t SP = P.ConstraintSpaceIndex;
  if (isRoot) {
    if (SP < 0 || SP >= k.ConstraintSpaces.size() || k.ConstraintSpaces.at(SP).OwnerBlockIndex != r)
      return Decline(APlan, "own-space");
  } else if (SP != containerSpace) {
    return Decline(APlan, "container-space");
  }
  for (int32_t i = FP + 1; i <= lastOld; ++i)
    if (k.Fragments.at(i).ConstraintSpaceIndex != SP)
      return Decline(APlan, "line-space");

  APlan.Block = r;
  APlan.NewBlockCount = n;
  APlan.FirstFragment = FP;
  APlan.OldFragmentCount = L + 1;
  APlan.Container = C;
  APlan.OwnSpaces = isRoot;
  APlan.FirstSpace = isRoot ? SP : -1;

  // Measured as the whole build measures them: the same width and left edge as the split block had
  // (same container, same placement fields), each block's own height and line boxes.
  const float W = P.InlineSize;
  const float x = P.BorderBox.Left;
  const float right = P.BorderBox.Right;
  double y = double(P.BorderBox.Top);
  int32_t next = FP;
  for (int32_t h = 0; h < n; ++h) {
    const THtmlLayoutBlock &b = fresh[size_t(h)];
    if (h > 0) {
      const THtmlLayoutBlock &above = fresh[size_t(h - 1)];
      const THtmlNgFragment &prev = APlan.NewFragments.at(APlan.NewBlockFragments.at(h - 1) - FP);
      const double cursor = double(above.MarginBottom) + double(prev.BorderBox.Bottom) - double(CB.Top);
      double m = double(b.MarginTop);
      if (SpliceCollapses(above) && SpliceCollapses(b)) {
        const double lastMargin = double(above.MarginBottom);
        m = double(CollapseKernelMargins(float(lastMargin), float(m))) - lastMargin;
      }
      y = double(CB.Top) + cursor + m;
    }
    THtmlLayoutBlock resolved = b;
    ResolveLayoutBlockPercentPadding(resolved, std::max(CB.Width(), 0.0f));
    const float H = MeasureBlockHeight(nullptr, -1, resolved, W);
    const TRectF R{x, float(y), right, float(y + H)};
    THtmlNgFragment f;
    f.ParentIndex = C;
    f.ConstraintSpaceIndex = isRoot ? SP + h : SP;
    f.BlockIndex = r + h;
    f.SourceNodePath = b.SourceNodePath;
    f.FormattingContextPath = b.FormattingContextPath;
    f.Kind = GetBlockFragmentKind(b);
    f.FlowKind = THtmlNgFragmentFlowKind::mnffInFlow;
    f.Bounds = f.BorderBox = R;
    f.ContentBox = InsetLayoutRect(R, double(resolved.PaddingLeft) + resolved.BorderWidth,
                                   double(resolved.PaddingTop) + resolved.BorderWidth,
                                   double(resolved.PaddingRight) + resolved.BorderWidth,
                                   double(resolved.PaddingBottom) + resolved.BorderWidth);
    f.InlineSize = W;
    f.BlockSize = H;
    f.IsFormattingContextRoot = isRoot;
    f.FragmentOffsetX = R.Left - CB.Left;
    f.FragmentOffsetY = R.Top - CB.Top;
    // The line boxes, made by the kernel's own routine on a scratch kernel holding this block alone.
    THtmlLayoutKernel scratch;
    THtmlKernelWork work;
    work.Kernel = &scratch;
    work.Blocks = {b};
    scratch.Fragments.append(f);
    work.Cursor.assign(1, 0);
    work.LastMargin.assign(1, 0);
    work.LastInFlow.assign(1, -1);
    AddBlockLineFragments(work, 0, 0);
    const int32_t blockIndex = next;
    THtmlNgFragment blockFragment = scratch.Fragments.at(0);
    blockFragment.ChildIndexes.clear();
    for (qsizetype i = 1; i < scratch.Fragments.size(); ++i)
      blockFragment.ChildIndexes.append(blockIndex + int32_t(i));
    if (!blockFragment.ChildIndexes.isEmpty())
      blockFragment.BlockSize = std::max(blockFragment.Bounds.Bottom - blockFragment.Bounds.Top, blockFragment.BlockSize);
    APlan.NewFragments.append(blockFragment);
    APlan.NewBlockFragments.append(blockIndex);
    for (qsizetype i = 1; i < scratch.Fragments.size(); ++i) {
      THtmlNgFragment line = scratch.Fragments.at(i);
      if (line.Bounds.Right > R.Right || line.Bounds.Bottom > blockFragment.ContentBox.Bottom)
        return Decline(APlan, "line-outside");
      line.ParentIndex = blockIndex;
      APlan.NewFragments.append(line);
    }
    next = FP + int32_t(APlan.NewFragments.size());
  }
  if (isRoot)
    for (int32_t h = 0; h < n; ++h) {
      THtmlNgConstraintSpace s = k.ConstraintSpaces.at(SP);
      s.OwnerBlockIndex = r + h;
      s.Kind = GetBlockConstraintSpaceKind(fresh[size_t(h)]);
      s.OwnerNodePath = fresh[size_t(h)].SourceNodePath;
      s.FormattingContextPath = fresh[size_t(h)].FormattingContextPath;
      APlan.NewSpaces.append(s);
    }

  // What the later siblings in the container move by: the cursor after the last new block against
  // the cursor after the split block (same bottom margin, same collapsing).
  const THtmlNgFragment &lastNew = APlan.NewFragments.at(APlan.NewBlockFragments.last() - FP);
  APlan.Dy = double(lastNew.BorderBox.Bottom) - double(P.BorderBox.Bottom);
  const double dy = APlan.Dy;

  // The later children of the container and everything inside them move.
  APlan.Moved.assign(size_t(k.Fragments.size()), 0);
  {
    std::vector<int32_t> stack;
    for (int32_t child : container.ChildIndexes) {
      if (child <= lastOld)
        continue;
      if (!SpliceValid(k, child) || k.Fragments.at(child).ParentIndex != C)
        return Decline(APlan, "later-child");
      const THtmlNgFragment &c = k.Fragments.at(child);
      if (c.IsOutOfFlow && c.BlockIndex >= 0 && c.BlockIndex < AOldBlocks.size()) {
        const THtmlLayoutBlock &cb = AOldBlocks.at(c.BlockIndex);
        if (cb.PositionKind == THtmlPositionKind::mpAbsolute && (cb.HasPositionTop || cb.PositionCenterY))
          return Decline(APlan, "later-positioned");
      }
      // A child that holds no block of its own comes after the split only by its blocks.
      int32_t firstBlock = -1;
      stack.assign(1, child);
      while (!stack.empty()) {
        const int32_t f = stack.back();
        stack.pop_back();
        if (!SpliceValid(k, f) || APlan.Moved[size_t(f)])
          return Decline(APlan, "later-tree");
        APlan.Moved[size_t(f)] = 1;
        const int32_t b = k.Fragments.at(f).BlockIndex;
        if (b >= 0 && (firstBlock < 0 || b < firstBlock))
          firstBlock = b;
        for (int32_t g : k.Fragments.at(f).ChildIndexes)
          stack.push_back(g);
      }
      if (firstBlock <= r)
        return Decline(APlan, "later-before-split");
    }
  }

  // The container and its ancestors grow to their children, the viewport to its flow as well.
  {
    int32_t changed = -1;
    float changedBottom = 0;
    int32_t a = C;
    while (true) {
      const THtmlNgFragment &A = k.Fragments.at(a);
      float oldMax = -std::numeric_limits<float>::infinity(), newMax = oldMax;
      bool any = false;
      for (int32_t child : A.ChildIndexes) {
        if (!SpliceValid(k, child))
          return Decline(APlan, "later-tree");
        const THtmlNgFragment &c = k.Fragments.at(child);
        if (c.IsOutOfFlow) {
          if (c.BlockIndex >= 0 && c.BlockIndex < AOldBlocks.size() && AOldBlocks.at(c.BlockIndex).PositionCenterY)
            return Decline(APlan, "positioned-centred");
          continue;
        }
        any = true;
        oldMax = std::max(oldMax, c.Bounds.Bottom);
        if (child == FP) {
          for (int32_t nf : APlan.NewBlockFragments)
            newMax = std::max(newMax, APlan.NewFragments.at(nf - FP).Bounds.Bottom);
        } else if (child == changed) {
          newMax = std::max(newMax, changedBottom);
        } else if (APlan.Moved[size_t(child)]) {
          newMax = std::max(newMax, SpliceShift(c.Bounds.Bottom, dy));
        } else {
          newMax = std::max(newMax, c.Bounds.Bottom);
        }
      }
      if (!any)
        return Decline(APlan, "no-children");
      THtmlKernelSplicePlan::TChainStep step;
      step.Fragment = a;
      if (a == 0) {
        // The viewport: its children's lowest bottom, or the flow's cursor when that lies lower.
        const float rootMaxOld = std::max(oldMax, 0.0f), rootMaxNew = std::max(newMax, 0.0f);
        const float heightOld = k.EstimatedContentHeight;
        double cursorNew;
        if (heightOld > rootMaxOld) {
          cursorNew = double(heightOld) + (C == 0 ? dy : 0.0);
        } else {
          // The cursor lay at or above the children: it stays there unless it moved with them.
          if (C == 0) {
            bool maxMoved = false;
            for (int32_t child : A.ChildIndexes) {
              const THtmlNgFragment &c = k.Fragments.at(child);
              if (!c.IsOutOfFlow && c.Bounds.Bottom == oldMax && (child == FP || APlan.Moved[size_t(child)]))
                maxMoved = true;
            }
            if (!maxMoved || dy < 0)
              return Decline(APlan, "root-cursor");
          } else if (rootMaxNew < rootMaxOld) {
            return Decline(APlan, "root-shrinks");
          }
          cursorNew = -std::numeric_limits<double>::infinity();
        }
        const float height = float(std::max(double(rootMaxNew), cursorNew));
        step.BoundsBottom = step.ContentBottom = height;
        step.BlockSize = height;
        APlan.Chain.push_back(step);
        APlan.Height = height;
        break;
      }
      const auto grown = [&](float AFinal, float &ANew) {
        if (newMax >= oldMax) {
          ANew = std::max(AFinal, newMax);
          return true;
        }
        if (AFinal > oldMax) {
          ANew = AFinal;
          return true;
        }
        return Decline(APlan, "shrinks");
      };
      if (!grown(A.Bounds.Bottom, step.BoundsBottom) || !grown(A.ContentBox.Bottom, step.ContentBottom))
        return false;
      const float oldSpan = A.Bounds.Bottom - A.Bounds.Top, newSpan = step.BoundsBottom - A.Bounds.Top;
      if (A.BlockSize > oldSpan)
        step.BlockSize = std::max(A.BlockSize, newSpan);
      else if (newSpan >= oldSpan)
        step.BlockSize = newSpan;
      else
        return Decline(APlan, "block-size");
      APlan.Chain.push_back(step);
      changed = a;
      changedBottom = step.BoundsBottom;
      a = A.ParentIndex;
    }
  }
  return true;
}

void ApplyHtmlLayoutKernelSplice(THtmlLayoutKernel &AKernel, const THtmlKernelSplicePlan &APlan,
                                 const std::function<QString(const QString &)> &AMapPath)
{
  THtmlLayoutKernel &k = AKernel;
  const int32_t FP = APlan.FirstFragment;
  const int32_t oldCount = APlan.OldFragmentCount;
  const int32_t newCount = int32_t(APlan.NewFragments.size());
  const int32_t df = newCount - oldCount;
  const int32_t lastOld = FP + oldCount - 1;
  const int32_t r = APlan.Block;
  const int32_t db = APlan.NewBlockCount - 1;
  const int32_t ownSpaces = APlan.OwnSpaces ? 1 : 0;
  const int32_t SP = APlan.FirstSpace;
  const int32_t ds = APlan.OwnSpaces ? APlan.NewBlockCount - 1 : 0;
  const double dy = APlan.Dy;
  const auto mapFragment = [&](int32_t v) { return v > lastOld ? v + df : v; };
  const auto mapSpace = [&](int32_t s) { return ownSpaces && s > SP ? s + ds : s; };
  const auto mapBlock = [&](int32_t b) { return b > r ? b + db : b; };

  // Spaces whose last user was a fragment of the split block take the last new user instead.
  std::vector<int32_t> ownerWasSplit;
  for (qsizetype s = 0; s < k.ConstraintSpaces.size(); ++s) {
    const int32_t owner = k.ConstraintSpaces.at(s).OwnerFragmentIndex;
    if (owner >= FP && owner <= lastOld && !(ownSpaces && s == SP))
      ownerWasSplit.push_back(int32_t(s));
  }

  // Later fragments: indexes moved on, the moved ones shifted, paths renamed.
  QString lastSourceIn, lastSourceOut, lastContextIn, lastContextOut;
  // The path of the last block fragment before and after its renaming. A block's line boxes are
  // named below it ("<block>/line[n]") and follow it: a renaming changes one step of a path, so a
  // path below a renamed one is renamed with it. Such a line's own string is then rewritten where it
  // stands when the block's new path is as long as its old one (most are), instead of a new string
  // being made for each of the tens of thousands of line boxes after a split.
  QString blockIn, blockOut;
  const qsizetype total = k.Fragments.size();
  for (qsizetype i = 0; i < total; ++i) {
    if (i >= FP && i <= lastOld)
      continue;
    THtmlNgFragment &f = k.Fragments[i];
    if (df != 0 && f.ParentIndex > lastOld)
      f.ParentIndex += df;
    if (df != 0) {
      bool later = false;
      for (int32_t c : std::as_const(f.ChildIndexes))
        later = later || c > lastOld;
      if (later)
        for (int32_t &c : f.ChildIndexes)
          c = mapFragment(c);
    }
    if (f.BlockIndex > r)
      f.BlockIndex += db;
    if (ds != 0 && f.ConstraintSpaceIndex > SP)
      f.ConstraintSpaceIndex += ds;
    if (size_t(i) < APlan.Moved.size() && APlan.Moved[size_t(i)]) {
      for (TRectF *rect : {&f.Bounds, &f.BorderBox, &f.ContentBox}) {
        rect->Top = SpliceShift(rect->Top, dy);
        rect->Bottom = SpliceShift(rect->Bottom, dy);
      }
    }
    if (i > lastOld && AMapPath) {
      // The line boxes of a block share its formatting context's path, and a block its path with
      // the block list: each string is renamed once for all its holders, and a holder whose string
      // stays keeps it untouched. The renaming is asked before the string is remembered here, so
      // that a string with no other holder (a line box's own path) is seen as such by it.
      const qsizetype stem = blockIn.size();
      if (f.BlockIndex < 0 && stem > 0 && blockOut.size() == stem && !blockOut.isSharedWith(blockIn) &&
          f.SourceNodePath.size() > stem && f.SourceNodePath.at(stem) == u'/' && f.SourceNodePath.isDetached() &&
          QStringView(f.SourceNodePath).startsWith(blockIn)) {
        std::copy(blockOut.cbegin(), blockOut.cend(), f.SourceNodePath.data());
      } else {
        if (!f.SourceNodePath.isSharedWith(lastSourceIn)) {
          QString renamed = AMapPath(f.SourceNodePath);
          lastSourceIn = f.SourceNodePath;
          lastSourceOut = std::move(renamed);
        }
        if (!f.SourceNodePath.isSharedWith(lastSourceOut))
          f.SourceNodePath = lastSourceOut;
        if (f.BlockIndex >= 0) {
          blockIn = lastSourceIn;
          blockOut = lastSourceOut;
        }
      }
      if (!f.FormattingContextPath.isSharedWith(lastContextIn)) {
        QString renamed = AMapPath(f.FormattingContextPath);
        lastContextIn = f.FormattingContextPath;
        lastContextOut = std::move(renamed);
      }
      if (!f.FormattingContextPath.isSharedWith(lastContextOut))
        f.FormattingContextPath = lastContextOut;
    }
  }
  // The container's child list takes the new blocks where the split one stood.
  {
    QList<int32_t> &children = k.Fragments[APlan.Container].ChildIndexes;
    const qsizetype at = children.indexOf(FP);
    if (at >= 0) {
      children.remove(at);
      for (qsizetype h = 0; h < APlan.NewBlockFragments.size(); ++h)
        children.insert(at + h, APlan.NewBlockFragments.at(h));
    }
  }
  // The fragments of the split block make room for the new ones.
  if (df > 0)
    k.Fragments.insert(lastOld + 1, df, THtmlNgFragment());
  else if (df < 0)
    k.Fragments.remove(FP + newCount, -df);
  for (int32_t i = 0; i < newCount; ++i)
    k.Fragments[FP + i] = APlan.NewFragments.at(i);
  // Offsets: later children of the container moved against it; the rest moved with their parents.
  for (qsizetype i = FP + newCount; i < k.Fragments.size(); ++i) {
    THtmlNgFragment &f = k.Fragments[i];
    if (f.ParentIndex == APlan.Container && size_t(i - df) < APlan.Moved.size() && APlan.Moved[size_t(i - df)])
      f.FragmentOffsetY = f.Bounds.Top - k.Fragments.at(APlan.Container).ContentBox.Top;
  }

  // Spaces.
  if (ownSpaces) {
    for (THtmlNgConstraintSpace &s : k.ConstraintSpaces) {
      if (ds != 0 && s.ParentIndex > SP)
        s.ParentIndex += ds;
    }
    if (ds > 0)
      k.ConstraintSpaces.insert(SP + 1, ds, THtmlNgConstraintSpace());
    for (qsizetype h = 0; h < APlan.NewSpaces.size(); ++h)
      k.ConstraintSpaces[SP + h] = APlan.NewSpaces.at(h);
    for (qsizetype h = 0; h < APlan.NewSpaces.size(); ++h) {
      int32_t owner = -1;
      for (int32_t i = 0; i < newCount; ++i)
        if (APlan.NewFragments.at(i).ConstraintSpaceIndex == SP + h)
          owner = FP + i;
      k.ConstraintSpaces[SP + h].OwnerFragmentIndex = owner;
    }
  }
  for (qsizetype s = 0; s < k.ConstraintSpaces.size(); ++s) {
    if (ownSpaces && s >= SP && s < SP + APlan.NewSpaces.size())
      continue;
    THtmlNgConstraintSpace &space = k.ConstraintSpaces[s];
    const int32_t oldOwner = space.OwnerFragmentIndex;
    if (space.OwnerBlockIndex > r)
      space.OwnerBlockIndex += db;
    if (oldOwner > lastOld)
      space.OwnerFragmentIndex = oldOwner + df;
    if (AMapPath && space.OwnerBlockIndex > r + db) {
      space.OwnerNodePath = AMapPath(space.OwnerNodePath);
      space.FormattingContextPath = AMapPath(space.FormattingContextPath);
    }
  }
  // A space's origin is where its owner was laid out: the container's content box for a block's
  // space, the table, section or cell itself for theirs. Moved with them, except a block's space
  // whose container is the split block's (which stays). Decided on the old block numbering, before
  // the block list below is renumbered.
  for (qsizetype s = 0; s < k.ConstraintSpaces.size(); ++s) {
    if (ownSpaces && s >= SP && s < SP + APlan.NewSpaces.size())
      continue;
    THtmlNgConstraintSpace &space = k.ConstraintSpaces[s];
    const int32_t ownerBlock = space.OwnerBlockIndex > r ? space.OwnerBlockIndex - db : space.OwnerBlockIndex;
    if (ownerBlock <= r || ownerBlock >= k.BlockToFragmentIndexes.size())
      continue;
    const int32_t bf = k.BlockToFragmentIndexes.at(ownerBlock);
    if (bf < 0 || size_t(bf) >= APlan.Moved.size() || !APlan.Moved[size_t(bf)])
      continue;
    using SK = THtmlNgConstraintSpaceKind;
    const bool ownBox = space.Kind == SK::mncsTableFormattingContext || space.Kind == SK::mncsTableSectionFormattingContext ||
                        space.Kind == SK::mncsTableCellFormattingContext;
    const bool inContainer = bf < k.Fragments.size() + df && k.Fragments.at(bf + df).ParentIndex == APlan.Container;
    if (ownBox || !inContainer)
      space.OriginY = SpliceShift(space.OriginY, dy);
  }
  for (int32_t s : ownerWasSplit) {
    int32_t owner = -1;
    for (int32_t i = 0; i < newCount; ++i)
      if (APlan.NewFragments.at(i).ConstraintSpaceIndex == mapSpace(s))
        owner = FP + i;
    k.ConstraintSpaces[mapSpace(s)].OwnerFragmentIndex = owner;
  }

  // Blocks.
  {
    QList<int32_t> &map = k.BlockToFragmentIndexes;
    for (qsizetype b = r + 1; b < map.size(); ++b)
      if (map[b] > lastOld)
        map[b] += df;
    if (db > 0)
      map.insert(r + 1, db, -1);
    for (qsizetype h = 0; h < APlan.NewBlockFragments.size(); ++h)
      map[r + h] = APlan.NewBlockFragments.at(h);
  }

  // The container and its ancestors, the viewport last.
  for (const THtmlKernelSplicePlan::TChainStep &step : APlan.Chain) {
    THtmlNgFragment &f = k.Fragments[step.Fragment];
    f.Bounds.Bottom = step.BoundsBottom;
    f.ContentBox.Bottom = step.ContentBottom;
    f.BlockSize = step.BlockSize;
    if (step.Fragment == 0) {
      f.BorderBox = f.ContentBox = f.Bounds;
      k.EstimatedContentHeight = APlan.Height;
    }
  }
  // Heights of the spaces whose owners changed.
  for (THtmlNgConstraintSpace &s : k.ConstraintSpaces) {
    const int32_t o = s.OwnerFragmentIndex;
    if (o < 0 || o >= k.Fragments.size())
      continue;
    bool touched = o >= FP && o < FP + newCount;
    for (const THtmlKernelSplicePlan::TChainStep &step : APlan.Chain)
      touched = touched || step.Fragment == o;
    if (touched)
      s.AvailableBlockSize = std::max(k.Fragments.at(o).ContentBox.Height(), 0.0f);
  }
}

} // namespace kivHtml
