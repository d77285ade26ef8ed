#pragma once
// The layout kernel: the finished block array and a viewport width become a fragment tree of
// placed rectangles (blocks, line boxes, flex lines and items, grid items, table wrappers,
// sections and cells) with the constraint spaces they were laid out in. A pure function of its
// arguments: no state survives a call and the blocks are never changed. The field order, the
// kind ordinals and the path strings are the format the scene dump writes.
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include "html/layout/kivHtml.LayoutRecords.h"

namespace kivHtml {

// Left, Top, Right, Bottom; y grows downwards.
struct TRectF {
  float Left = 0;
  float Top = 0;
  float Right = 0;
  float Bottom = 0;
  float Width() const { return Right - Left; }
  float Height() const { return Bottom - Top; }
  bool operator==(const TRectF &) const = default;
};

enum class THtmlNgConstraintSpaceKind : uint8_t {
  mncsViewport, mncsBlockFormattingContext, mncsInlineFormattingContext, mncsIndependentFormattingContext,
  mncsFlexFormattingContext, mncsGridFormattingContext, mncsTableFormattingContext,
  mncsTableSectionFormattingContext, mncsTableRowFormattingContext, mncsTableCellFormattingContext,
  mncsFloatFormattingContext, mncsOutOfFlowFormattingContext
};

enum class THtmlNgFragmentKind : uint8_t {
  mnfViewport, mnfBlock, mnfInlineFormattingRoot, mnfLineBox, mnfHeading, mnfListItem, mnfImage, mnfRule,
  mnfButton, mnfContainer, mnfFlexContainer, mnfFlexLine, mnfFlexItem, mnfGridContainer, mnfGridItem,
  mnfTableWrapper, mnfTableSection, mnfTableRow, mnfTableCell
};

enum class THtmlNgFragmentFlowKind : uint8_t { mnffInFlow, mnffFloat, mnffOutOfFlow };

struct THtmlNgConstraintSpace {
  int32_t ParentIndex = -1;
  int32_t OwnerBlockIndex = -1;
  int32_t OwnerFragmentIndex = -1;
  THtmlNgConstraintSpaceKind Kind = THtmlNgConstraintSpaceKind::mncsViewport;
  QString OwnerNodePath;
  QString FormattingContextPath;
  float AvailableInlineSize = 0;
  float AvailableBlockSize = 0;
  float OriginX = 0;
  float OriginY = 0;
  bool IsFormattingContextRoot = false;
  bool operator==(const THtmlNgConstraintSpace &) const = default;
};

struct THtmlNgFragment {
  int32_t ParentIndex = -1;
  int32_t ConstraintSpaceIndex = -1;
  int32_t BlockIndex = -1;
  QList<int32_t> ChildIndexes;
  QString SourceNodePath;
  QString FormattingContextPath;
  THtmlNgFragmentKind Kind = THtmlNgFragmentKind::mnfViewport;
  THtmlNgFragmentFlowKind FlowKind = THtmlNgFragmentFlowKind::mnffInFlow;
  TRectF Bounds;
  TRectF BorderBox;
  TRectF ContentBox;
  float InlineSize = 0;
  float BlockSize = 0;
  float FragmentOffsetX = 0;
  float FragmentOffsetY = 0;
  bool IsFormattingContextRoot = false;
  bool IsOutOfFlow = false;
  bool operator==(const THtmlNgFragment &) const = default;
};

struct THtmlLayoutKernel {
  float ViewportWidth = 0;
  float EstimatedContentHeight = 0;
  int32_t RootFragmentIndex = 0;
  int32_t RootConstraintSpaceIndex = 0;
  QList<THtmlNgConstraintSpace> ConstraintSpaces;
  QList<THtmlNgFragment> Fragments;
  QList<int32_t> BlockToFragmentIndexes;
  bool operator==(const THtmlLayoutKernel &) const = default;
};

// Geometry of one flex item as the flex layout of its container gives it.
struct THtmlFlexItemPlacement {
  bool Found = false;
  float X = 0, Y = 0, InlineSize = 0, BlockSize = 0;
  TRectF LineRect;
  int32_t LineNumber = 0;
};
struct THtmlGridItemPlacement {
  bool Found = false;
  float X = 0, Y = 0, InlineSize = 0, BlockSize = 0;
};

// Deepest nesting of flex or grid containers measured through their items; a container deeper
// than this is measured like any other container.
inline constexpr int KHtmlKernelMaxContainerDepth = 64;

// Working state of one kernel run (and of a sizing call outside the kernel): the blocks with
// their parents and children, the per-fragment cursors, the flex lines per container, the table
// being built, and the memo of container layouts.
// The blocks as the kernel reads them. They stay shared with the caller's array: only reads are
// offered, so that no access copies the array, and a block whose lengths need making finite is
// written through Writable (the array is copied then, the rare case).
class THtmlKernelBlocks {
public:
  THtmlKernelBlocks() = default;
  THtmlKernelBlocks(const THtmlLayoutBlocks &ABlocks) : FList(ABlocks) {}
  THtmlKernelBlocks(std::initializer_list<THtmlLayoutBlock> ABlocks) : FList(ABlocks) {}
  const THtmlLayoutBlock &operator[](qsizetype AIndex) const { return FList.at(AIndex); }
  qsizetype size() const { return FList.size(); }
  bool isEmpty() const { return FList.isEmpty(); }
  THtmlLayoutBlocks::const_iterator begin() const { return FList.cbegin(); }
  THtmlLayoutBlocks::const_iterator end() const { return FList.cend(); }
  operator const THtmlLayoutBlocks &() const { return FList; }
  THtmlLayoutBlock &Writable(qsizetype AIndex) { return FList[AIndex]; }

private:
  THtmlLayoutBlocks FList;
};

struct THtmlKernelWork {
  // Shared with the caller's array; the blocks whose lengths were not finite are copies made finite.
  THtmlKernelBlocks Blocks;
  std::vector<int32_t> Parent;
  std::vector<int32_t> ChildOrdinal;
  std::vector<std::vector<int32_t>> Children;
  THtmlLayoutKernel *Kernel = nullptr;
  // Per fragment.
  std::vector<double> Cursor;
  std::vector<double> LastMargin;
  std::vector<int32_t> LastInFlow;
  // Per block: flex-line fragments by line number.
  std::vector<std::vector<int32_t>> FlexLines;
  // The table being built.
  QString TableKey;
  int32_t TableContainer = -1;
  int32_t TableWrapper = -1;
  int32_t TableSpace = -1;
  TRectF TableContent;
  int32_t TableSection = -1;
  int32_t TableSectionSpace = -1;
  THtmlLayoutTableSectionKind TableSectionKind = THtmlLayoutTableSectionKind::mtsBody;
  double TableHeight = 0;
  int32_t TableFirstRow = -1;
  // The preferred column widths of the table starting at PreferredFirstRow, worked out once per
  // table rather than once per row (the blocks do not change while the kernel runs).
  int32_t PreferredFirstRow = -1;
  std::vector<double> PreferredWidths;
  // A flex or grid container is laid out once per content rectangle and the result reused for
  // every item and for the container's height. Off only to compare with the per-item form.
  bool MemoizeContainers = true;
  int32_t ContainerDepth = 0;
  struct TMemoKey {
    int32_t Block;
    uint32_t L, T, R, B;
    bool operator==(const TMemoKey &) const = default;
  };
  struct TMemoHash {
    size_t operator()(const TMemoKey &K) const noexcept;
  };
  std::unordered_map<TMemoKey, std::vector<THtmlFlexItemPlacement>, TMemoHash> FlexMemo;
  std::unordered_map<TMemoKey, std::vector<THtmlGridItemPlacement>, TMemoHash> GridMemo;

  bool ValidBlock(int32_t AIndex) const { return AIndex >= 0 && AIndex < Blocks.size(); }
  bool HasChildren(int32_t AIndex) const
  {
    return AIndex >= 0 && size_t(AIndex) < Children.size() && !Children[size_t(AIndex)].empty();
  }
};

// Prepares the working state of a block array: finite copies, parents, children and ordinals.
void PrepareKernelWork(THtmlKernelWork &AWork, const THtmlLayoutBlocks &ABlocks);
// Non-finite lengths become 0 and magnitudes stay within 1e7 px, in the block and its runs and cells.
void SanitizeKernelBlock(THtmlLayoutBlock &ABlock);
// Whether SanitizeKernelBlock would leave the block as it is.
bool KernelBlockIsFinite(const THtmlLayoutBlock &ABlock);

void BuildHtmlLayoutKernelCore(const THtmlLayoutBlocks &ABlocks, THtmlLayoutKernel &AKernel, float AViewportWidth);
// Forwards to BuildHtmlLayoutKernelCore (the entry scene building and painting use).
void BuildHtmlLayoutKernel(const THtmlLayoutBlocks &ABlocks, THtmlLayoutKernel &AKernel, float AViewportWidth);
// The same with the container layouts recomputed for every item (the literal form; tests compare).
void BuildHtmlLayoutKernelPerItem(const THtmlLayoutBlocks &ABlocks, THtmlLayoutKernel &AKernel, float AViewportWidth);

int32_t AddKernelFragment(THtmlKernelWork &AWork, int32_t AParent, int32_t ASpace, bool AIsRoot, float ABlockSize,
                          float AInlineSize, const TRectF &ARect, THtmlNgFragmentKind AKind,
                          const QString &AFormattingContextPath, const QString &ASourcePath, int32_t ABlockIndex);
int32_t AddKernelConstraintSpace(THtmlLayoutKernel &AKernel, const THtmlNgConstraintSpace &ASpace);
TRectF InsetLayoutRect(const TRectF &ARect, double ALeft, double ATop, double ARight, double ABottom);
bool HasChildFragmentOfKind(const THtmlLayoutKernel &AKernel, int32_t AFragment, THtmlNgFragmentKind AKind);
void ShiftFragmentSubtree(THtmlLayoutKernel &AKernel, int32_t AFragment, double ADx, double ADy);

THtmlNgFragmentFlowKind GetBlockFlowKind(const THtmlLayoutBlock &ABlock);
THtmlNgConstraintSpaceKind GetBlockConstraintSpaceKind(const THtmlLayoutBlock &ABlock);
THtmlNgFragmentKind GetBlockFragmentKind(const THtmlLayoutBlock &ABlock);
QString GetHtmlNodeParentPath(const QString &APath);
QString GetHtmlNodePathTag(const QString &APath);
QString GetTableSectionPathStep(THtmlLayoutTableSectionKind AKind);
bool CanCollapseAdjacentMargins(const THtmlKernelWork &AWork, int32_t APrevious, int32_t ACurrent);
// Two adjoining margins as one: the larger of two positive, the smaller of two negative, else
// their sum.
float CollapseKernelMargins(float AMarginA, float AMarginB);
// The box a block's children are laid out in: its content box, which for a list item starts at
// its list's inset, where the item's words stand (the marker hangs before them).
TRectF KernelChildLayoutBox(const TRectF &AContentBox, const THtmlLayoutBlock *ABlock);

// One block split into one or two (Enter or Shift+Enter in a paragraph) without building the kernel
// whole: the new blocks are measured, the later blocks of their container move, indexes move on.
// Planned first (nothing changed; false where the result could differ from the whole build on the
// array after the split, beyond the rounding of a moved position), applied after the caller's own
// checks. Blocks are numbered as after the split where a plan answers for them.
struct THtmlKernelSplicePlan {
  int32_t Block = -1;
  int32_t NewBlockCount = 0;
  int32_t FirstFragment = -1;
  int32_t OldFragmentCount = 0;
  int32_t Container = -1;
  bool OwnSpaces = false;
  int32_t FirstSpace = -1;
  double Dy = 0;
  float Height = 0;
  QList<THtmlNgFragment> NewFragments;
  QList<int32_t> NewBlockFragments;
  QList<THtmlNgConstraintSpace> NewSpaces;
  // Per fragment of the kernel before: moved with the later blocks.
  std::vector<uint8_t> Moved;
  struct TChainStep {
    int32_t Fragment = -1;
    float BoundsBottom = 0;
    float ContentBottom = 0;
    float BlockSize = 0;
  };
  // The container, its ancestors and the viewport, as they grow.
  std::vector<TChainStep> Chain;
  // Why the plan was declined (a short word for traces and tests).
  QString Reason;
  // The border box (as TryGetKernelFragmentBounds gives it) block ANewBlock will have.
  bool TryGetBorderBox(const THtmlLayoutKernel &AOldKernel, int32_t ANewBlock, TRectF &ABox) const;
};
// AOldBlocks: the array AKernel was built from; ANewBlocks: what block ABlock became. AMapPath (may
// be empty) renames the paths of what follows the split as the caller renames the later blocks'.
bool PlanHtmlLayoutKernelSplice(const THtmlLayoutKernel &AKernel, const THtmlLayoutBlocks &AOldBlocks, int32_t ABlock,
                                const THtmlLayoutBlocks &ANewBlocks, const std::function<QString(const QString &)> &AMapPath,
                                THtmlKernelSplicePlan &APlan);
void ApplyHtmlLayoutKernelSplice(THtmlLayoutKernel &AKernel, const THtmlKernelSplicePlan &APlan,
                                 const std::function<QString(const QString &)> &AMapPath);

// Compact text dump of a kernel: one line per fragment (index, parent, kind, block, space,
// bounds to 0.01, paths), then the constraint spaces. Tests keep golden dumps of it.
QString DumpHtmlLayoutKernel(const THtmlLayoutKernel &AKernel);

} // namespace kivHtml
