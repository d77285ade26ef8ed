/*
 * Computes the geometry of a document: a flat list of layout blocks becomes a tree of positioned
 * fragments and the constraint spaces they were laid out in. PrepareKernelWork makes the numbers
 * finite and links each block to an earlier one as its parent. KernelRun then places the blocks in
 * list order, leaving flex, grid, table and line work to their own modules, and finishes with
 * passes that need all fragments. Running state lives in THtmlKernelWork, whose Cursor, LastMargin
 * and LastInFlow are indexed by fragment, so fragments must be added through AddKernelFragment.
 * Fragment 0 and space 0 are the viewport.
 */
#include "html/layout/kivHtml.LayoutKernel.h"

#include "html/layout/kivHtml.LayoutFlex.h"
#include "html/layout/kivHtml.LayoutGrid.h"
#include "html/layout/kivHtml.LayoutLines.h"
#include "html/layout/kivHtml.LayoutSizing.h"
#include "html/layout/kivHtml.LayoutTables.h"

#include <QHash>
#include <QHashFunctions>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>

namespace kivHtml {

namespace {

// Lengths beyond this are not meaningful in a mail and would turn sums into infinities.
constexpr float KKernelMaxLength = 1.0e7f;

// An empty text counts as blank. A no-break space does not, so a box holding one keeps its line
// height.
bool KernelBlankAscii(const QString &AText)
{
  for (const QChar c : AText)
    if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r' && c != u'\f')
      return false;
  return true;
}

// A box that only carries margins: the layout walk gives an empty box with margins one space of
// no source text so that it stays a block. Such a box is 0 high and its margins collapse through
// it with its neighbours' (it was one line high, and both its margins were added).
bool KernelBlockOnlyCarriesMargins(const THtmlKernelWork &AWork, int32_t g, const THtmlLayoutBlock &B)
{
  using K = THtmlLayoutBlockKind;
  // Containers and the text kinds qualify, list items do not, and a box without runs is left to
  // the usual measuring.
  if (!(B.Kind <= K::mlbListItem || B.Kind == K::mlbContainer) || B.Runs.isEmpty() || AWork.HasChildren(g) ||
      B.PositionKind != THtmlPositionKind::mpStatic || B.FloatKind != THtmlFloatKind::mfNone ||
      B.ClearKind != THtmlClearKind::mcNone || B.Kind == K::mlbListItem)
    return false;
  // Anything that gives the box height or makes it visible separates its two margins, so they may
  // not collapse through it. A colour whose top byte is 0 counts as none.
  if (B.BorderWidth > 0 || B.PaddingTop > 0 || B.PaddingBottom > 0 || B.HeightPx > 0 || B.MinHeightPx > 0 ||
      B.OverflowHidden || (B.BackgroundColor >> 24) != 0 || !B.BackgroundImageUrl.isEmpty() || B.HasLinearGradient ||
      B.HasShadow || !B.MetaText.isEmpty() || !B.NestedHtml.isEmpty() || !B.CellItems.isEmpty() || !B.Cells.isEmpty() ||
      B.IsFlexContainer || B.IsGridContainer)
    return false;
  // The filler space has no source text, so it passes even where white space is preserved; a
  // preserved space that stands in the source is content.
  for (const THtmlLayoutRun &r : B.Runs)
    if (r.Kind != THtmlLayoutRunKind::mlrText || r.IsStructuralBreak || r.IsTabStop || r.IsEditorPlaceholder ||
        !KernelBlankAscii(r.Text) || (r.PreserveWhitespace && r.SourceTextLength > 0))
      return false;
  return true;
}

// NaN and infinities become 0, not the limit, so a broken value has no effect instead of a huge
// one.
void KernelSanitizeFloat(float &AValue)
{
  if (!std::isfinite(AValue))
    AValue = 0;
  else
    AValue = std::clamp(AValue, -KKernelMaxLength, KKernelMaxLength);
}

// Picks the repair by the field's type at compile time and leaves other types alone. It has to
// know the same types as KernelFieldClean; one known only there would be reported again and again
// without being mended.
template <typename T>
void KernelSanitizeField(T &AValue)
{
  if constexpr (std::is_same_v<T, float>)
    KernelSanitizeFloat(AValue);
  else if constexpr (std::is_same_v<T, THtmlFloatArray>) {
    for (float &v : AValue)
      KernelSanitizeFloat(v);
  } else if constexpr (std::is_same_v<T, THtmlIntrinsicSizeSpec>) {
    KernelSanitizeFloat(AValue.LimitPx);
    KernelSanitizeFloat(AValue.LimitPercent);
  }
}

// The reading half of the pair: it takes a const reference, so that looking at a shared array does
// not make a copy of it.
template <typename T>
bool KernelFieldClean(const T &AValue)
{
  if constexpr (std::is_same_v<T, float>) {
    return std::isfinite(AValue) && std::fabs(AValue) <= KKernelMaxLength;
  } else if constexpr (std::is_same_v<T, THtmlFloatArray>) {
    for (float v : AValue)
      if (!(std::isfinite(v) && std::fabs(v) <= KKernelMaxLength))
        return false;
    return true;
  } else if constexpr (std::is_same_v<T, THtmlIntrinsicSizeSpec>) {
    return KernelFieldClean(AValue.LimitPx) && KernelFieldClean(AValue.LimitPercent);
  } else {
    return true;
  }
}

// These two macros expect variables called clean, r and c where they are used. Once clean is
// false, the remaining fields are no longer examined.
#define KIV_KERNEL_CHECK_RUN(T, N, D) clean = clean && KernelFieldClean(r.N);
#define KIV_KERNEL_CHECK_CELL(T, N, D) clean = clean && KernelFieldClean(c.N);

// The field list expands to one call for each field, so a field added to the list is covered here
// without a change.
void KernelSanitizeRun(THtmlLayoutRun &ARun)
{
#define KIV_KERNEL_SANITIZE(T, N, D) KernelSanitizeField(ARun.N);
  KIV_HTML_LAYOUT_RUN_FIELDS(KIV_KERNEL_SANITIZE)
#undef KIV_KERNEL_SANITIZE
}

void KernelSanitizeCell(THtmlLayoutCell &ACell)
{
#define KIV_KERNEL_SANITIZE(T, N, D) KernelSanitizeField(ACell.N);
  KIV_HTML_LAYOUT_CELL_FIELDS(KIV_KERNEL_SANITIZE)
#undef KIV_KERNEL_SANITIZE
  for (THtmlLayoutRun &r : ACell.Runs)
    KernelSanitizeRun(r);
}

bool KernelRectFinite(const TRectF &R)
{
  return std::isfinite(R.Left) && std::isfinite(R.Top) && std::isfinite(R.Right) && std::isfinite(R.Bottom);
}

void KernelFiniteOrZero(float &AValue)
{
  if (!std::isfinite(AValue))
    AValue = 0;
}

// Only the broken edges become 0; finite ones stay as they are, and nothing is clamped.
void KernelFiniteRect(TRectF &R)
{
  if (!KernelRectFinite(R)) {
    KernelFiniteOrZero(R.Left);
    KernelFiniteOrZero(R.Top);
    KernelFiniteOrZero(R.Right);
    KernelFiniteOrZero(R.Bottom);
  }
}

// Whether resolving the block's paddings against its container (percentages folded in, negative
// paddings 0) would change it.
bool KernelPaddingNeedsResolving(const THtmlLayoutBlock &B)
{
  // A negative zero counts as well: resolving makes it a positive one.
  for (const float percent : {B.PaddingLeftPercent, B.PaddingTopPercent, B.PaddingRightPercent, B.PaddingBottomPercent})
    if (percent != 0 || std::signbit(percent))
      return true;
  for (const float padding : {B.PaddingLeft, B.PaddingTop, B.PaddingRight, B.PaddingBottom})
    if (std::signbit(padding))
      return true;
  return false;
}

// Also turns away -1, which stands for "no parent" on the viewport.
bool KernelValidFragment(const THtmlLayoutKernel &K, int32_t F)
{
  return F >= 0 && F < K.Fragments.size();
}

// Two fixed decimals keep dumps comparable when results differ only by rounding noise.
QString KernelNumber(double AValue)
{
  return QString::number(AValue, 'f', 2);
}

void KernelRun(const THtmlLayoutBlocks &ABlocks, THtmlLayoutKernel &AKernel, float AViewportWidth, bool AMemoize);

} // namespace

// Goes through the block, its runs, its cells and the runs inside the cells. SanitizeKernelBlock
// walks the same four levels, and the two have to stay alike.
bool KernelBlockIsFinite(const THtmlLayoutBlock &view)
{
  bool clean = true;
#define KIV_KERNEL_CHECK(T, N, D) clean = clean && KernelFieldClean(view.N);
  KIV_HTML_LAYOUT_BLOCK_FIELDS(KIV_KERNEL_CHECK)
  for (const THtmlLayoutRun &r : view.Runs) {
    KIV_HTML_LAYOUT_RUN_FIELDS(KIV_KERNEL_CHECK_RUN)
  }
  for (const THtmlLayoutCell &c : view.CellItems) {
    KIV_HTML_LAYOUT_CELL_FIELDS(KIV_KERNEL_CHECK_CELL)
    for (const THtmlLayoutRun &r : c.Runs) {
      KIV_HTML_LAYOUT_RUN_FIELDS(KIV_KERNEL_CHECK_RUN)
    }
  }
#undef KIV_KERNEL_CHECK
  return clean;
}

void SanitizeKernelBlock(THtmlLayoutBlock &ABlock)
{
  // Checked through const references first: a clean block (the usual case) keeps sharing its
  // runs and cells with the caller's array instead of copying them.
  if (KernelBlockIsFinite(ABlock))
    return;
#define KIV_KERNEL_SANITIZE(T, N, D) KernelSanitizeField(ABlock.N);
  KIV_HTML_LAYOUT_BLOCK_FIELDS(KIV_KERNEL_SANITIZE)
#undef KIV_KERNEL_SANITIZE
  for (THtmlLayoutRun &r : ABlock.Runs)
    KernelSanitizeRun(r);
  for (THtmlLayoutCell &c : ABlock.CellItems)
    KernelSanitizeCell(c);
}

// Sets up the work state for one run: finite blocks, parent links, child lists and empty memo
// tables. Nothing from an earlier run may remain, since the vectors and memos are indexed by this
// run's blocks.
void PrepareKernelWork(THtmlKernelWork &AWork, const THtmlLayoutBlocks &ABlocks)
{
  AWork.Blocks = ABlocks;
  AWork.PreferredFirstRow = -1;
  AWork.PreferredWidths.clear();
  // The array stays shared with the caller's unless a block has to be made finite.
  for (qsizetype g = 0; g < AWork.Blocks.size(); ++g)
    if (!KernelBlockIsFinite(AWork.Blocks[g]))
      SanitizeKernelBlock(AWork.Blocks.Writable(g));
  const size_t n = size_t(ABlocks.size());
  AWork.Parent.assign(n, -1);
  AWork.ChildOrdinal.assign(n, -1);
  AWork.Children.assign(n, {});
  AWork.FlexLines.assign(n, {});
  AWork.FlexMemo.clear();
  AWork.GridMemo.clear();
  AWork.ContainerDepth = 0;
  // Views of the blocks' own paths (the blocks outlive the map): an ancestor's path is looked up
  // as a part of the child's without making a string of it.
  struct TPathHash {
    size_t operator()(QStringView APath) const noexcept { return qHash(APath, size_t(0)); }
  };
  // Filled while the loop goes on, so only earlier blocks can be found. A parent's index is
  // therefore smaller than its child's, and KernelRun can rely on the parent's fragment being
  // there already.
  std::unordered_map<QStringView, int32_t, TPathHash> byPath;
  byPath.reserve(n);
  for (int32_t g = 0; g < int32_t(n); ++g) {
    const THtmlLayoutBlock &b = AWork.Blocks[g];
    int32_t parent = -1;
    if (!b.ParentNodePath.isEmpty()) {
      const auto it = byPath.find(QStringView(b.ParentNodePath));
      if (it != byPath.end())
        parent = it->second;
    }
    // Without a known parent path, the block's own path is cut step by step. For "a/b[0]/c" it
    // tries "a/b[0]", then "a", and takes the nearest ancestor that has a block.
    if (parent < 0) {
      QStringView path = b.SourceNodePath;
      for (;;) {
        const qsizetype cut = path.lastIndexOf(u'/');
        if (cut < 0)
          break;
        path = path.left(cut);
        const auto it = byPath.find(path);
        if (it != byPath.end()) {
          parent = it->second;
          break;
        }
      }
    }
    AWork.Parent[size_t(g)] = parent;
    // Entered only after the lookup, so a block cannot become its own parent. Where two blocks
    // share a path, later children belong to the later one.
    if (!b.SourceNodePath.isEmpty())
      byPath.insert_or_assign(QStringView(b.SourceNodePath), g);
  }
  // Ordinals count a parent's children from 0 in block order, so the third child gets 2. Blocks
  // without a parent keep -1.
  for (int32_t g = 0; g < int32_t(n); ++g) {
    const int32_t p = AWork.Parent[size_t(g)];
    if (p < 0)
      continue;
    AWork.ChildOrdinal[size_t(g)] = int32_t(AWork.Children[size_t(p)].size());
    AWork.Children[size_t(p)].push_back(g);
  }
}

// Hands out an index because appending may move the array; a reference held across this call could
// dangle.
int32_t AddKernelConstraintSpace(THtmlLayoutKernel &AKernel, const THtmlNgConstraintSpace &ASpace)
{
  AKernel.ConstraintSpaces.append(ASpace);
  return int32_t(AKernel.ConstraintSpaces.size() - 1);
}

// Appends a fragment under AParent and returns its index. Mind the order of the sizes: the block
// size (height) comes before the inline size (width). All three boxes start as ARect, and the
// caller narrows the content box afterwards.
int32_t AddKernelFragment(THtmlKernelWork &AWork, int32_t AParent, int32_t ASpace, bool AIsRoot, float ABlockSize,
                          float AInlineSize, const TRectF &ARect, THtmlNgFragmentKind AKind,
                          const QString &AFormattingContextPath, const QString &ASourcePath, int32_t ABlockIndex)
{
  THtmlLayoutKernel &k = *AWork.Kernel;
  THtmlNgFragment f;
  f.ParentIndex = AParent;
  f.ConstraintSpaceIndex = ASpace;
  f.BlockIndex = ABlockIndex;
  f.SourceNodePath = ASourcePath;
  f.FormattingContextPath = AFormattingContextPath;
  f.Kind = AKind;
  f.FlowKind = THtmlNgFragmentFlowKind::mnffInFlow;
  f.Bounds = f.BorderBox = f.ContentBox = ARect;
  f.InlineSize = AInlineSize;
  f.BlockSize = ABlockSize;
  f.IsFormattingContextRoot = AIsRoot;
  const int32_t index = int32_t(k.Fragments.size());
  // Offsets are measured from the parent's content box, so a block at x 30 in a parent whose
  // content starts at 20 gets 10.
  if (KernelValidFragment(k, AParent)) {
    const TRectF &pc = k.Fragments[AParent].ContentBox;
    f.FragmentOffsetX = ARect.Left - pc.Left;
    f.FragmentOffsetY = ARect.Top - pc.Top;
  }
  k.Fragments.append(std::move(f));
  if (KernelValidFragment(k, AParent))
    k.Fragments[AParent].ChildIndexes.append(index);
  if (ASpace >= 0 && ASpace < k.ConstraintSpaces.size())
    k.ConstraintSpaces[ASpace].OwnerFragmentIndex = index;
  // One entry for each fragment, in step with the fragment array: nothing placed yet, no margin to
  // meet, no block before.
  AWork.Cursor.push_back(0);
  AWork.LastMargin.push_back(0);
  AWork.LastInFlow.push_back(-1);
  return index;
}

// Negative insets count as 0. When the insets exceed the size, the left and top edges win: 10 px
// of width with 8 px on both sides gives left 8 and right 8, an empty box and not a reversed one.
TRectF InsetLayoutRect(const TRectF &ARect, double ALeft, double ATop, double ARight, double ABottom)
{
  TRectF r{float(double(ARect.Left) + std::max(ALeft, 0.0)), float(double(ARect.Top) + std::max(ATop, 0.0)),
           float(double(ARect.Right) - std::max(ARight, 0.0)), float(double(ARect.Bottom) - std::max(ABottom, 0.0))};
  if (r.Right < r.Left)
    r.Right = r.Left;
  if (r.Bottom < r.Top)
    r.Bottom = r.Top;
  return r;
}

// Checks the child's own parent link too, because the child lists can be out of date once
// fragments have been moved to another parent.
bool HasChildFragmentOfKind(const THtmlLayoutKernel &AKernel, int32_t AFragment, THtmlNgFragmentKind AKind)
{
  if (!KernelValidFragment(AKernel, AFragment))
    return false;
  for (int32_t c : AKernel.Fragments[AFragment].ChildIndexes)
    if (KernelValidFragment(AKernel, c) && AKernel.Fragments[c].ParentIndex == AFragment && AKernel.Fragments[c].Kind == AKind)
      return true;
  return false;
}

// Moves a fragment with everything below it. A move under 0.01 px in both directions is ignored.
void ShiftFragmentSubtree(THtmlLayoutKernel &AKernel, int32_t AFragment, double ADx, double ADy)
{
  if (!KernelValidFragment(AKernel, AFragment) || (std::fabs(ADx) < 0.01 && std::fabs(ADy) < 0.01))
    return;
  // Iterative: a subtree may be deep.
  std::vector<int32_t> stack{AFragment};
  while (!stack.empty()) {
    const int32_t i = stack.back();
    stack.pop_back();
    THtmlNgFragment &f = AKernel.Fragments[i];
    for (TRectF *r : {&f.Bounds, &f.BorderBox, &f.ContentBox}) {
      r->Left = float(double(r->Left) + ADx);
      r->Right = float(double(r->Right) + ADx);
      r->Top = float(double(r->Top) + ADy);
      r->Bottom = float(double(r->Bottom) + ADy);
    }
    // A space shared by several fragments moves only with its owner; otherwise its origin would be
    // shifted once for each of them.
    const int32_t s = f.ConstraintSpaceIndex;
    if (s >= 0 && s < AKernel.ConstraintSpaces.size() && AKernel.ConstraintSpaces[s].OwnerFragmentIndex == i) {
      AKernel.ConstraintSpaces[s].OriginX = float(double(AKernel.ConstraintSpaces[s].OriginX) + ADx);
      AKernel.ConstraintSpaces[s].OriginY = float(double(AKernel.ConstraintSpaces[s].OriginY) + ADy);
    }
    // Pushed backwards so that children are visited in order. A fragment listing itself as a child
    // is passed over, as it would keep the loop running for ever.
    for (auto it = f.ChildIndexes.crbegin(); it != f.ChildIndexes.crend(); ++it)
      if (KernelValidFragment(AKernel, *it) && *it != i)
        stack.push_back(*it);
  }
}

// Absolute positioning is asked before floating, so a block with both counts as out of flow and
// not as a float.
THtmlNgFragmentFlowKind GetBlockFlowKind(const THtmlLayoutBlock &B)
{
  if (B.PositionKind == THtmlPositionKind::mpAbsolute)
    return THtmlNgFragmentFlowKind::mnffOutOfFlow;
  if (B.FloatKind != THtmlFloatKind::mfNone)
    return THtmlNgFragmentFlowKind::mnffFloat;
  return THtmlNgFragmentFlowKind::mnffInFlow;
}

// The first match wins: an absolutely positioned flex container gets the out-of-flow kind, not the
// flex one.
THtmlNgConstraintSpaceKind GetBlockConstraintSpaceKind(const THtmlLayoutBlock &B)
{
  using K = THtmlNgConstraintSpaceKind;
  if (B.PositionKind == THtmlPositionKind::mpAbsolute)
    return K::mncsOutOfFlowFormattingContext;
  if (B.FloatKind != THtmlFloatKind::mfNone)
    return K::mncsFloatFormattingContext;
  if (B.IsFlexContainer)
    return K::mncsFlexFormattingContext;
  if (B.IsGridContainer)
    return K::mncsGridFormattingContext;
  if (B.Kind == THtmlLayoutBlockKind::mlbTableRow)
    return K::mncsTableRowFormattingContext;
  // Relies on the order of the enumeration: the kinds before mlbTableRow are those that hold lines
  // of text. KernelRun makes the same comparison before it adds line fragments.
  if (B.Kind < THtmlLayoutBlockKind::mlbTableRow)
    return K::mncsInlineFormattingContext;
  if (B.Kind == THtmlLayoutBlockKind::mlbContainer)
    return K::mncsIndependentFormattingContext;
  return K::mncsBlockFormattingContext;
}

// Kinds not listed here end as a plain block. A container flagged both flex and grid counts as
// flex, as it does in KernelRun.
THtmlNgFragmentKind GetBlockFragmentKind(const THtmlLayoutBlock &B)
{
  using F = THtmlNgFragmentKind;
  switch (B.Kind) {
  case THtmlLayoutBlockKind::mlbParagraph:
  case THtmlLayoutBlockKind::mlbQuote:
  case THtmlLayoutBlockKind::mlbPreformatted:
    return F::mnfInlineFormattingRoot;
  case THtmlLayoutBlockKind::mlbHeading:
    return F::mnfHeading;
  case THtmlLayoutBlockKind::mlbListItem:
    return F::mnfListItem;
  case THtmlLayoutBlockKind::mlbTableRow:
    return F::mnfTableRow;
  case THtmlLayoutBlockKind::mlbImage:
    return F::mnfImage;
  case THtmlLayoutBlockKind::mlbRule:
    return F::mnfRule;
  case THtmlLayoutBlockKind::mlbButton:
    return F::mnfButton;
  case THtmlLayoutBlockKind::mlbContainer:
    return B.IsFlexContainer ? F::mnfFlexContainer : (B.IsGridContainer ? F::mnfGridContainer : F::mnfContainer);
  }
  return F::mnfBlock;
}

// "a/b/c" gives "a/b" and a path of one step gives "#root". A path whose only slash comes first
// gives an empty text.
QString GetHtmlNodeParentPath(const QString &APath)
{
  const QString p = APath.trimmed();
  if (p.isEmpty())
    return QString();
  const qsizetype cut = p.lastIndexOf(u'/');
  if (cut < 0)
    return QStringLiteral("#root");
  return p.left(cut);
}

// Takes the last step without its index, in lower case: "body[0]/DIV[2]" gives "div".
QString GetHtmlNodePathTag(const QString &APath)
{
  QString p = APath.trimmed();
  const qsizetype cut = p.lastIndexOf(u'/');
  if (cut >= 0)
    p = p.mid(cut + 1);
  const qsizetype bracket = p.indexOf(u'[');
  if (bracket >= 0)
    p = p.left(bracket);
  return p.toLower();
}

// Rows outside a head or foot count as body rows.
QString GetTableSectionPathStep(THtmlLayoutTableSectionKind AKind)
{
  switch (AKind) {
  case THtmlLayoutTableSectionKind::mtsHead:
    return QStringLiteral("thead");
  case THtmlLayoutTableSectionKind::mtsFoot:
    return QStringLiteral("tfoot");
  default:
    return QStringLiteral("tbody");
  }
}

// The box in which a block's children are laid out. A marker inset wider than the item leaves a
// box of no width instead of a negative one, and without a block the content box is returned as it
// is.
TRectF KernelChildLayoutBox(const TRectF &AContentBox, const THtmlLayoutBlock *ABlock)
{
  TRectF box = AContentBox;
  // A nested list stands under the item's words, not under its marker.
  if (ABlock && ABlock->Kind == THtmlLayoutBlockKind::mlbListItem && std::isfinite(ABlock->ListContentInset) &&
      ABlock->ListContentInset > 0)
    box.Left = std::min(box.Left + ABlock->ListContentInset, std::max(box.Right, box.Left));
  return box;
}

// 20 and 12 give 20, -5 and -8 give -8, and 20 and -5 give 15.
float CollapseKernelMargins(float AMarginA, float AMarginB)
{
  if (AMarginA >= 0 && AMarginB >= 0)
    return std::max(AMarginA, AMarginB);
  if (AMarginA <= 0 && AMarginB <= 0)
    return std::min(AMarginA, AMarginB);
  return AMarginA + AMarginB;
}

// Without a previous block (index -1) the answer is False, so the first block in a container keeps
// its whole top margin.
bool CanCollapseAdjacentMargins(const THtmlKernelWork &AWork, int32_t APrevious, int32_t ACurrent)
{
  if (!AWork.ValidBlock(APrevious) || !AWork.ValidBlock(ACurrent))
    return false;
  const THtmlLayoutBlock &p = AWork.Blocks[APrevious];
  const THtmlLayoutBlock &c = AWork.Blocks[ACurrent];
  // Asked for every pair of neighbours: the paths are read in place (what GetHtmlNodePathTag and
  // GetHtmlNodeParentPath would say, without their strings).
  // Tables collapse their margins with their neighbours' as every block does.
  auto flowBlock = [](const THtmlLayoutBlock &B) {
    if (B.FloatKind != THtmlFloatKind::mfNone)
      return false;
    // Paragraphs written by office mail programs keep their own spacing. Only "p" and "P" lower
    // to "p" (and likewise "a"): no other text lower-cases to one of these letters.
    QStringView tag = QStringView(B.SourceNodePath).trimmed();
    // A path without a slash works too: -1 + 1 is 0, and the whole path is the last step.
    tag = tag.mid(tag.lastIndexOf(u'/') + 1);
    if (const qsizetype bracket = tag.indexOf(u'['); bracket >= 0)
      tag = tag.left(bracket);
    const bool paragraph = tag.size() == 1 && (tag[0] == u'p' || tag[0] == u'P' || tag[0] == u'a' || tag[0] == u'A');
    if (paragraph && !B.AllowAdjacentParagraphMarginCollapse)
      return false;
    return true;
  };
  if (!flowBlock(p) || !flowBlock(c))
    return false;
  // Both lie in the same container (the caller's): the elements between them that have no box of
  // their own (a list around its items) let the margins meet. A parent path is empty only for an
  // empty path or one whose last "/" comes first.
  const auto hasParent = [](const QString &APath) {
    const QStringView path = QStringView(APath).trimmed();
    return !path.isEmpty() && path.lastIndexOf(u'/') != 0;
  };
  return hasParent(p.SourceNodePath) && hasParent(c.SourceNodePath);
}

namespace {

// Places all blocks in one forward pass and then runs the passes that need finished boxes. That
// order matters: structure first, then child lists and offsets, then growth from the children,
// then centring, and last the heights of the viewport and the spaces.
void KernelRun(const THtmlLayoutBlocks &ABlocks, THtmlLayoutKernel &AKernel, float AViewportWidth, bool AMemoize)
{
  AKernel = THtmlLayoutKernel();
  THtmlKernelWork work;
  work.Kernel = &AKernel;
  work.MemoizeContainers = AMemoize;
  PrepareKernelWork(work, ABlocks);
  THtmlLayoutKernel &k = AKernel;
  // A viewport that is no finite number counts as 1 px, and the others are kept between 1 px and
  // the kernel's maximum length.
  const float viewport = std::isfinite(AViewportWidth) ? std::clamp(AViewportWidth, 1.0f, KKernelMaxLength) : 1.0f;
  k.ViewportWidth = viewport;
  k.RootFragmentIndex = 0;
  k.RootConstraintSpaceIndex = 0;
  k.BlockToFragmentIndexes.fill(-1, ABlocks.size());
  THtmlNgConstraintSpace root;
  root.ParentIndex = -1;
  root.OwnerBlockIndex = -1;
  root.OwnerFragmentIndex = 0;
  root.Kind = THtmlNgConstraintSpaceKind::mncsViewport;
  root.OwnerNodePath = root.FormattingContextPath = QStringLiteral("viewport");
  root.AvailableInlineSize = viewport;
  root.IsFormattingContextRoot = true;
  // The viewport's space and fragment have to be the first ones added, since the root indexes
  // above and C below take them to be 0.
  AddKernelConstraintSpace(k, root);
  AddKernelFragment(work, -1, 0, true, 0, viewport, TRectF{0, 0, viewport, 0}, THtmlNgFragmentKind::mnfViewport,
                    QStringLiteral("viewport"), QStringLiteral("viewport"), -1);
  ResetKernelTableState(work);

  const int32_t count = int32_t(work.Blocks.size());
  for (int32_t g = 0; g < count; ++g) {
    const THtmlLayoutBlock &given = work.Blocks[g];
    const int32_t parentBlock = work.Parent[size_t(g)];
    // C is the container's fragment: the parent block's, or the viewport where the block has no
    // parent.
    int32_t C = 0;
    if (parentBlock >= 0 && KernelValidFragment(k, k.BlockToFragmentIndexes[parentBlock]))
      C = k.BlockToFragmentIndexes[parentBlock];
    const int32_t K = k.Fragments[C].BlockIndex;
    // K is the container's block, or -1 for the viewport, whose content box is then used
    // unchanged.
    TRectF CB = KernelChildLayoutBox(k.Fragments[C].ContentBox, work.ValidBlock(K) ? &work.Blocks[K] : nullptr);
    bool flexItem = work.ValidBlock(K) && work.Blocks[K].IsFlexContainer;
    bool gridItem = !flexItem && work.ValidBlock(K) && work.Blocks[K].IsGridContainer;
    const bool inFlow = GetBlockFlowKind(given) == THtmlNgFragmentFlowKind::mnffInFlow;
    // A row without a table key, out of the flow or standing directly in a flex or grid container
    // goes the way of ordinary blocks.
    const bool tableRow = given.Kind == THtmlLayoutBlockKind::mlbTableRow && !given.TableKey.trimmed().isEmpty() &&
                          inFlow && !flexItem && !gridItem;
    // A table's top margin meets the bottom margin of the block before it as any block's does
    // (both were added, and the block after a table collapsed with the one before the table).
    const bool tableTopCollapses = tableRow && CanCollapseAdjacentMargins(work, work.LastInFlow[size_t(C)], g);
    // The block is copied only where the kernel changes it (percentage or negative paddings, a
    // table's collapsed top margin): most blocks are read where they stand.
    std::optional<THtmlLayoutBlock> adjusted;
    if (tableTopCollapses || KernelPaddingNeedsResolving(given)) {
      adjusted.emplace(given);
      // Percentage paddings refer to the container's width, the top and bottom ones as well, as
      // CSS defines them.
      ResolveLayoutBlockPercentPadding(*adjusted, std::max(CB.Width(), 0.0f));
      if (tableTopCollapses) {
        const double last = work.LastMargin[size_t(C)];
        // The cursor already includes the earlier margin, so only the excess is left: after a
        // margin of 10, a top margin of 16 becomes 6; after one of 20 it becomes 0.
        adjusted->MarginTop = float(std::max(double(CollapseKernelMargins(float(last), adjusted->MarginTop)) - last, 0.0));
      }
    }
    const THtmlLayoutBlock &B = adjusted ? *adjusted : given;
    if (tableRow) {
      KernelTableRowStep(work, g, B, C, CB);
      flexItem = gridItem = false;
    }
    const double mL = std::max(double(B.MarginLeft), 0.0), mR = std::max(double(B.MarginRight), 0.0);
    // Side margins narrow an ordinary block but not a table row, which is offered the full width.
    const double A = tableRow ? double(CB.Width()) : double(CB.Width()) - mL - mR;
    // In a flex row, an item with no width of its own takes the width of its contents instead of
    // filling the line.
    const bool shrink = flexItem && work.Blocks[K].FlexDirection == THtmlFlexDirectionKind::mfdRow && !HasWidthConstraint(B);
    float W = ResolveBlockInlineSize(B, shrink, float(A));
    const bool onlyMargins = inFlow && !flexItem && !gridItem && !tableRow && KernelBlockOnlyCarriesMargins(work, g, B);
    float H = onlyMargins ? 0.0f : MeasureBlockHeight(&work, g, B, W);
    const bool outOfFlow = !inFlow;
    // A block placed directly in the viewport counts as the root of a formatting context even
    // without its own flag, and so gets its own space.
    const bool isRoot = B.EstablishesFormattingContext || C == 0;
    int32_t S;
    if (outOfFlow || isRoot) {
      THtmlNgConstraintSpace space;
      space.ParentIndex = k.Fragments[C].ConstraintSpaceIndex;
      space.OwnerBlockIndex = g;
      space.Kind = GetBlockConstraintSpaceKind(B);
      space.OwnerNodePath = B.SourceNodePath;
      space.FormattingContextPath = B.FormattingContextPath;
      space.AvailableInlineSize = float(std::max(A, 0.0));
      space.OriginX = CB.Left;
      space.OriginY = CB.Top;
      space.IsFormattingContextRoot = isRoot;
      S = AddKernelConstraintSpace(k, space);
    } else {
      S = k.Fragments[C].ConstraintSpaceIndex;
    }
    // The bottom margin the next block meets (an empty box passes on the margins that meet in it).
    float marginBottom = B.MarginBottom;
    double x = 0, y = 0;
    TRectF lineRect{CB.Left, CB.Top, CB.Right, CB.Top};
    int32_t lineNumber = 0;
    // Counted from the top of the container's content box, not from the top of the page.
    const double cursor = work.Cursor[size_t(C)];
    double throughCursor = cursor;
    if (flexItem && inFlow) {
      float fy = 0, fx = 0;
      // fy and fx bring back the position; here and in the grid call the vertical value comes
      // before the horizontal one, and H before W.
      LayoutFlexItem(work, K, g, CB, lineRect, lineNumber, fy, fx, H, W);
      x = fx;
      y = fy;
    } else if (gridItem && inFlow) {
      float fy = 0, fx = 0;
      LayoutGridItem(work, K, g, CB, fy, fx, H, W);
      x = fx;
      y = fy;
    } else if (outOfFlow) {
      // Floats come through here as well as absolute boxes. Centring goes before a given left
      // offset, and that before a right float. The centred position is provisional, since the
      // container may still grow; a later pass corrects it.
      if (B.PositionCenterX)
        x = (double(CB.Width()) - W) * 0.5 + CB.Left;
      else if (B.HasPositionLeft)
        x = double(CB.Left) + B.PositionLeftPx;
      else if (B.FloatKind == THtmlFloatKind::mfRight)
        x = double(CB.Right) - mR - W;
      else
        x = mL + CB.Left;
      if (B.PositionCenterY)
        y = (double(CB.Height()) - H) * 0.5 + CB.Top;
      else if (B.HasPositionTop)
        y = double(CB.Top) + B.PositionTopPx;
      else  // the static position moved by the box's own top margin, a negative one too
        y = double(B.MarginTop) + CB.Top + cursor;
    } else if (tableRow) {
      y = double(CB.Top) + cursor;
      x = CB.Left;
    } else {
      // The cursor stands below the last block's bottom margin; a negative top margin pulls the
      // block up from there, and two adjoining margins that collapse give the larger positive
      // one plus the most negative one (clamped at 0, the kernel lost every negative margin and
      // a box placed at its static position after a pulled-up block stood too low).
      double m = double(B.MarginTop);
      // After a bottom margin of 10, a top margin of 30 gives m = 30 - 10 = 20, so the gap is 30
      // in all. After 20, a top margin of 12 gives 0 and one of -5 gives -5.
      const bool collapses = CanCollapseAdjacentMargins(work, work.LastInFlow[size_t(C)], g);
      if (collapses) {
        const double last = work.LastMargin[size_t(C)];
        m = double(CollapseKernelMargins(float(last), float(m))) - last;
      }
      if (onlyMargins) {
        // Its two margins meet each other and the one before it; the next block meets all of
        // them from where they start (step 13 below).
        const double last = collapses ? work.LastMargin[size_t(C)] : 0.0;
        // Say a block ends at 100 with margin 10, so the cursor is at 110, and the empty box has
        // margins 20 and 15. Then through is 20 and the cursor goes to 110 - 10 + 20 = 120. A next
        // block with top margin 5 also starts at 120.
        const double through = double(CollapseKernelMargins(
            collapses ? CollapseKernelMargins(float(last), B.MarginTop) : B.MarginTop, B.MarginBottom));
        throughCursor = cursor - last + through;
        marginBottom = float(through);
      }
      y = double(CB.Top) + cursor + m;
      // A block wider than its container starts at the left edge instead of sticking out on both
      // sides.
      const double centred = std::max((double(CB.Width()) - W) * 0.5, 0.0) + CB.Left;
      const double right = double(CB.Right) - mR - W;
      // A layout table with a width of its own follows the text alignment, but only where no
      // automatic margin decides first.
      const bool constrained = B.TableIsPresentation &&
                               (B.Kind == THtmlLayoutBlockKind::mlbTableRow || B.Kind == THtmlLayoutBlockKind::mlbContainer) &&
                               (B.WidthPx > 0 || B.WidthPercent > 0 || B.MinWidthPx > 0 || B.MinWidthPercent > 0 ||
                                B.MaxWidthPx > 0 || B.MaxWidthPercent > 0);
      if (B.MarginLeftAuto && B.MarginRightAuto)
        x = centred;
      else if (B.MarginLeftAuto)
        x = right;
      else if (constrained && B.TextAlign == THtmlTextAlign::mtaCenter)
        x = centred;
      else if (constrained && B.TextAlign == THtmlTextAlign::mtaRight)
        x = right;
      else
        x = mL + CB.Left;
    }
    const TRectF R{float(x), float(y), float(x + W), float(y + H)};
    // P is the fragment the block hangs under: the container itself, or the item fragment put
    // between the two for flex and grid.
    int32_t P = C;
    if (flexItem && inFlow) {
      const THtmlLayoutBlock &container = work.Blocks[K];
      const int32_t L = GetOrAddFlexLineFragment(work, K, C, lineRect, lineNumber);
      const int32_t ordinal = std::max(work.ChildOrdinal[size_t(g)], 0);
      P = AddKernelFragment(work, L, k.Fragments[C].ConstraintSpaceIndex, false, H, W, R, THtmlNgFragmentKind::mnfFlexItem,
                            container.FormattingContextPath,
                            B.SourceNodePath + QStringLiteral("/flex-item[") + QString::number(std::max(lineNumber, 0)) +
                                u'-' + QString::number(ordinal) + u']',
                            -1);
    } else if (gridItem && inFlow) {
      const THtmlLayoutBlock &container = work.Blocks[K];
      const int32_t ordinal = std::max(work.ChildOrdinal[size_t(g)], 0);
      P = AddKernelFragment(work, C, k.Fragments[C].ConstraintSpaceIndex, false, H, W, R, THtmlNgFragmentKind::mnfGridItem,
                            container.FormattingContextPath,
                            B.SourceNodePath + QStringLiteral("/grid-item[") + QString::number(ordinal) + u']', -1);
    }
    const int32_t F = AddKernelFragment(work, P, S, isRoot, H, W, R, GetBlockFragmentKind(B), B.FormattingContextPath,
                                        B.SourceNodePath, g);
    {
      // The reference is kept to this small scope, because the line and cell fragments added next
      // may move the array.
      THtmlNgFragment &f = k.Fragments[F];
      f.FlowKind = GetBlockFlowKind(B);
      f.ContentBox = InsetLayoutRect(R, double(B.PaddingLeft) + B.BorderWidth, double(B.PaddingTop) + B.BorderWidth,
                                     double(B.PaddingRight) + B.BorderWidth, double(B.PaddingBottom) + B.BorderWidth);
      f.IsOutOfFlow = outOfFlow;
    }
    // Has to be set before the next block is placed, as children find their container through it.
    k.BlockToFragmentIndexes[g] = F;
    if (B.Kind < THtmlLayoutBlockKind::mlbTableRow)
      AddBlockLineFragments(work, g, F);
    else if (tableRow)
      AddTableCellFragments(work, g, F);
    // Blocks out of the flow leave the cursor alone, so the next block stands as if they were not
    // there.
    if (inFlow) {
      if (tableRow) {
        work.Cursor[size_t(C)] = std::max(double(R.Bottom) - double(CB.Top), work.Cursor[size_t(C)]);
        KernelTableGrowth(work, B, F);
        const int32_t container = work.TableContainer;
        // The row's bottom margin is noted for the fragment in work.TableContainer, not for C, so
        // that the next block placed there can collapse with it.
        if (container >= 0 && size_t(container) < work.LastInFlow.size()) {
          work.LastMargin[size_t(container)] = std::max(double(B.MarginBottom), 0.0);
          work.LastInFlow[size_t(container)] = g;
        }
      } else {
        const double mB = double(marginBottom);
        // Blocks of the flow follow one another, so the cursor moves to this block's bottom and
        // margin even when a negative margin takes it back up; flex and grid items share lines
        // and cells, where the cursor only grows.
        if (flexItem || gridItem)
          work.Cursor[size_t(C)] = std::max(std::max(mB, 0.0) + double(R.Bottom) - double(CB.Top), work.Cursor[size_t(C)]);
        else if (onlyMargins)
          work.Cursor[size_t(C)] = throughCursor;
        else
          work.Cursor[size_t(C)] = mB + double(R.Bottom) - double(CB.Top);
        // Flex and grid items record no margin, since margins do not collapse between them.
        if (!flexItem && !gridItem) {
          work.LastMargin[size_t(C)] = mB;
          work.LastInFlow[size_t(C)] = g;
        }
      }
    }
  }

  // Both steps run before the fragments are counted and the child lists rebuilt, so that whatever
  // they add or move is included.
  BuildKernelTableStructure(work);
  AddMissingLineFragments(work);
  // Children again from the parent links (table rows moved under sections).
  const int32_t n = int32_t(k.Fragments.size());
  for (THtmlNgFragment &f : k.Fragments)
    f.ChildIndexes.clear();
  // The viewport at 0 has no parent and is left out. Offsets are taken again from the parent's
  // final left and top; the growth below moves only right and bottom edges, so they stay valid.
  for (int32_t i = 1; i < n; ++i) {
    THtmlNgFragment &f = k.Fragments[i];
    if (!KernelValidFragment(k, f.ParentIndex))
      continue;
    k.Fragments[f.ParentIndex].ChildIndexes.append(i);
    const TRectF &pc = k.Fragments[f.ParentIndex].ContentBox;
    f.FragmentOffsetX = f.Bounds.Left - pc.Left;
    f.FragmentOffsetY = f.Bounds.Top - pc.Top;
  }
  // Going from the last index down lets a child that stands after its parent widen it before the
  // parent is compared with its own parent. Content box and bounds both grow; fragments out of the
  // flow stretch nothing.
  for (int32_t i = n - 1; i >= 1; --i) {
    const THtmlNgFragment &f = k.Fragments[i];
    if (!KernelValidFragment(k, f.ParentIndex) || f.IsOutOfFlow)
      continue;
    const float right = f.Bounds.Right, bottom = f.Bounds.Bottom;
    THtmlNgFragment &p = k.Fragments[f.ParentIndex];
    p.ContentBox.Right = std::max(p.ContentBox.Right, right);
    p.ContentBox.Bottom = std::max(p.ContentBox.Bottom, bottom);
    p.Bounds.Right = std::max(p.Bounds.Right, right);
    p.Bounds.Bottom = std::max(p.Bounds.Bottom, bottom);
    p.BlockSize = std::max(p.Bounds.Bottom - p.Bounds.Top, p.BlockSize);
  }
  // Centres absolute boxes and floats once the containers have their final size: a box 100 wide at
  // the left edge of 400 moves by 150. Going forward, an outer box shifts its contents before an
  // inner one is centred in it.
  for (int32_t i = 1; i < n; ++i) {
    const THtmlNgFragment &f = k.Fragments[i];
    if (!f.IsOutOfFlow || !work.ValidBlock(f.BlockIndex) || !KernelValidFragment(k, f.ParentIndex))
      continue;
    const THtmlLayoutBlock &B = work.Blocks[f.BlockIndex];
    if (!B.PositionCenterX && !B.PositionCenterY)
      continue;
    const TRectF box = k.Fragments[f.ParentIndex].ContentBox;
    const double dx = B.PositionCenterX
                          ? (double(box.Width()) - double(f.Bounds.Width())) * 0.5 + double(box.Left) - double(f.Bounds.Left)
                          : 0.0;
    const double dy = B.PositionCenterY
                          ? (double(box.Height()) - double(f.Bounds.Height())) * 0.5 + double(box.Top) - double(f.Bounds.Top)
                          : 0.0;
    ShiftFragmentSubtree(k, i, dx, dy);
    // Only the moved fragment needs new offsets; those below it moved together with their parents.
    k.Fragments[i].FragmentOffsetX = k.Fragments[i].Bounds.Left - box.Left;
    k.Fragments[i].FragmentOffsetY = k.Fragments[i].Bounds.Top - box.Top;
  }
  // The cursor includes the last block's bottom margin, so that margin counts towards the height
  // of the content.
  const float height = float(std::max(double(k.Fragments[0].Bounds.Bottom), work.Cursor[0]));
  k.EstimatedContentHeight = height;
  k.Fragments[0].Bounds.Bottom = height;
  k.Fragments[0].BorderBox = k.Fragments[0].ContentBox = k.Fragments[0].Bounds;
  k.Fragments[0].BlockSize = height;
  // The height of a space follows from its owner's content box, which is settled only now.
  for (THtmlNgConstraintSpace &s : k.ConstraintSpaces)
    if (KernelValidFragment(k, s.OwnerFragmentIndex))
      s.AvailableBlockSize = std::max(k.Fragments[s.OwnerFragmentIndex].ContentBox.Height(), 0.0f);
  // Last guard: no field leaves the kernel as NaN or infinity.
  KernelFiniteOrZero(k.EstimatedContentHeight);
  for (THtmlNgFragment &f : k.Fragments) {
    KernelFiniteRect(f.Bounds);
    KernelFiniteRect(f.BorderBox);
    KernelFiniteRect(f.ContentBox);
    KernelFiniteOrZero(f.InlineSize);
    KernelFiniteOrZero(f.BlockSize);
    KernelFiniteOrZero(f.FragmentOffsetX);
    KernelFiniteOrZero(f.FragmentOffsetY);
  }
  for (THtmlNgConstraintSpace &s : k.ConstraintSpaces) {
    KernelFiniteOrZero(s.AvailableInlineSize);
    KernelFiniteOrZero(s.AvailableBlockSize);
    KernelFiniteOrZero(s.OriginX);
    KernelFiniteOrZero(s.OriginY);
  }
}

} // namespace

void BuildHtmlLayoutKernelCore(const THtmlLayoutBlocks &ABlocks, THtmlLayoutKernel &AKernel, float AViewportWidth)
{
  KernelRun(ABlocks, AKernel, AViewportWidth, true);
}

void BuildHtmlLayoutKernel(const THtmlLayoutBlocks &ABlocks, THtmlLayoutKernel &AKernel, float AViewportWidth)
{
  BuildHtmlLayoutKernelCore(ABlocks, AKernel, AViewportWidth);
}

// Runs the same passes with the memo for flex and grid containers switched off.
void BuildHtmlLayoutKernelPerItem(const THtmlLayoutBlocks &ABlocks, THtmlLayoutKernel &AKernel, float AViewportWidth)
{
  KernelRun(ABlocks, AKernel, AViewportWidth, false);
}

// Writes the viewport line, then one F line for each fragment and one S line for each space, ended
// by a line feed. Kinds appear as enumeration numbers, so reordering an enumeration changes the
// dump.
QString DumpHtmlLayoutKernel(const THtmlLayoutKernel &AKernel)
{
  QStringList lines;
  lines << QStringLiteral("viewport=%1 height=%2").arg(KernelNumber(AKernel.ViewportWidth), KernelNumber(AKernel.EstimatedContentHeight));
  for (qsizetype i = 0; i < AKernel.Fragments.size(); ++i) {
    const THtmlNgFragment &f = AKernel.Fragments[i];
    // The paths go in with the last arg call, which fills all its places at once, so a percent
    // sign in a path is not taken for a place marker.
    lines << QStringLiteral("F%1 p=%2 k=%3 b=%4 s=%5 [%6 %7 %8 %9] %10 | %11")
                 .arg(i)
                 .arg(f.ParentIndex)
                 .arg(int(f.Kind))
                 .arg(f.BlockIndex)
                 .arg(f.ConstraintSpaceIndex)
                 .arg(KernelNumber(f.Bounds.Left), KernelNumber(f.Bounds.Top), KernelNumber(f.Bounds.Right),
                      KernelNumber(f.Bounds.Bottom), f.SourceNodePath, f.FormattingContextPath);
  }
  for (qsizetype i = 0; i < AKernel.ConstraintSpaces.size(); ++i) {
    const THtmlNgConstraintSpace &s = AKernel.ConstraintSpaces[i];
    lines << QStringLiteral("S%1 p=%2 k=%3 b=%4 f=%5 %6 | %7")
                 .arg(i)
                 .arg(s.ParentIndex)
                 .arg(int(s.Kind))
                 .arg(s.OwnerBlockIndex)
                 .arg(s.OwnerFragmentIndex)
                 .arg(s.OwnerNodePath, s.FormattingContextPath);
  }
  return lines.join(u'\n') + u'\n';
}

} // namespace kivHtml
