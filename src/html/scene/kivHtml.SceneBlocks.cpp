#include "html/scene/kivHtml.SceneBlocks.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/layout/kivHtml.LayoutPages.h"
#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.SceneAdapters.h"
#include "html/scene/kivHtml.SceneAutoTables.h"
#include "html/scene/kivHtml.SceneBlockBox.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneFlow.h"
#include "html/scene/kivHtml.SceneIntrinsic.h"
#include "html/scene/kivHtml.SceneItems.h"
#include "html/scene/kivHtml.ScenePaintOrder.h"
#include "html/scene/kivHtml.SceneProbes.h"
#include "html/scene/kivHtml.SceneTables.h"
#include "html/scene/kivHtml.SceneWarm.h"

namespace kivHtml {

using K = THtmlLayoutBlockKind;

namespace {

constexpr float L = KHtmlSceneCoordinateLimit;

inline bool LengthNeedsFix(float AValue) { return !std::isfinite(AValue) || std::fabs(AValue) > L; }
inline float FixLength(float AValue) { return std::isfinite(AValue) ? std::clamp(AValue, -L, L) : 0.0f; }

template <typename T> inline bool NeedsFix(const T &) { return false; }
inline bool NeedsFix(const float &AValue) { return LengthNeedsFix(AValue); }
inline bool NeedsFix(const THtmlFloatArray &AValues)
{
  return std::any_of(AValues.begin(), AValues.end(), LengthNeedsFix);
}
inline bool NeedsFix(const THtmlBorderSideWidths &AValues)
{
  return std::any_of(AValues.begin(), AValues.end(), LengthNeedsFix);
}
inline bool NeedsFix(const THtmlIntrinsicSizeSpec &ASpec)
{
  return LengthNeedsFix(ASpec.LimitPx) || LengthNeedsFix(ASpec.LimitPercent);
}

template <typename T> inline void Fix(T &) {}
inline void Fix(float &AValue) { AValue = FixLength(AValue); }
inline void Fix(THtmlFloatArray &AValues)
{
  for (float &v : AValues)
    v = FixLength(v);
}
inline void Fix(THtmlBorderSideWidths &AValues)
{
  for (float &v : AValues)
    v = FixLength(v);
}
inline void Fix(THtmlIntrinsicSizeSpec &ASpec)
{
  ASpec.LimitPx = FixLength(ASpec.LimitPx);
  ASpec.LimitPercent = FixLength(ASpec.LimitPercent);
}

bool CellNeedsFix(const THtmlLayoutCell &C)
{
#define KIV_SCENE_CHECK(T, N, D) \
  if (NeedsFix(C.N)) \
    return true;
  KIV_HTML_LAYOUT_CELL_FIELDS(KIV_SCENE_CHECK)
#undef KIV_SCENE_CHECK
  return false;
}

void FixCell(THtmlLayoutCell &C)
{
#define KIV_SCENE_FIX(T, N, D) Fix(C.N);
  KIV_HTML_LAYOUT_CELL_FIELDS(KIV_SCENE_FIX)
#undef KIV_SCENE_FIX
}

bool BlockNeedsFix(const THtmlLayoutBlock &B)
{
#define KIV_SCENE_CHECK(T, N, D) \
  if (NeedsFix(B.N)) \
    return true;
  KIV_HTML_LAYOUT_BLOCK_FIELDS(KIV_SCENE_CHECK)
#undef KIV_SCENE_CHECK
  return std::any_of(B.CellItems.begin(), B.CellItems.end(), CellNeedsFix);
}

void FixBlock(THtmlLayoutBlock &B)
{
#define KIV_SCENE_FIX(T, N, D) Fix(B.N);
  KIV_HTML_LAYOUT_BLOCK_FIELDS(KIV_SCENE_FIX)
#undef KIV_SCENE_FIX
  for (qsizetype i = 0; i < B.CellItems.size(); ++i)
    if (CellNeedsFix(B.CellItems.at(i)))
      FixCell(B.CellItems[i]);
}

void ClampRect(TRectF &ARect)
{
  ARect.Left = FixLength(ARect.Left);
  ARect.Top = FixLength(ARect.Top);
  ARect.Right = FixLength(ARect.Right);
  ARect.Bottom = FixLength(ARect.Bottom);
}

bool RectNeedsClamp(const TRectF &ARect)
{
  return LengthNeedsFix(ARect.Left) || LengthNeedsFix(ARect.Top) || LengthNeedsFix(ARect.Right) ||
         LengthNeedsFix(ARect.Bottom);
}

void ClampRects(THtmlRectFList &ARects)
{
  for (qsizetype i = 0; i < ARects.size(); ++i)
    if (RectNeedsClamp(ARects.at(i)))
      ClampRect(ARects[i]);
}

bool Diagnostics(bool ATopLevel) { return ATopLevel && MailComponentLogEnabled(); }

void Log(const QString &AText) { MailComponentLog(QStringLiteral("MAILHTML"), AText); }

bool ItemRetained(const THtmlPaintItem &AItem) { return !AItem.TextTokens.isEmpty() || AItem.Rect.Height() > 0; }

float AppendItem(THtmlPaintItem &&AItem, THtmlScenePaintItemList &AList)
{
  const qsizetype before = AList.Items.size();
  AppendPaintItemWithFormControls(std::move(AItem), AList);
  float bottom = 0;
  for (qsizetype k = before; k < AList.Items.size(); ++k) {
    ClampPaintItemGeometry(AList.Items[k]);
    bottom = std::max(bottom, AList.Items.at(k).Rect.Bottom);
  }
  return bottom;
}

// A row of blocks in a flex box: the kernel lays the row out (widths from the basis, the width
// and the grow factors, the gap, the lines of a wrapping row), and the scene puts the row where
// the flow stands. Each item's line and cross-axis place are taken again from the real heights of
// the items built, as the kernel only estimates text. Without this the items were stacked one
// under the other, each at its kernel left.
struct TSceneFlexRun {
  int Container = -1;
  int End = -1;  // last block of the container's subtree
  int ContainerFragment = -1;
  qsizetype FirstItem = 0;
  float Top = 0;  // the container's border top in the scene
  float Dy = 0;   // scene minus kernel, for every block of the row
  bool Active() const { return Container >= 0; }
  bool Contains(int AIndex) const { return Active() && AIndex > Container && AIndex <= End; }
};

bool FragmentWithin(const THtmlLayoutKernel &AKernel, int AFragment, int AAncestor)
{
  for (int f = AFragment, guard = 0; f >= 0 && f < AKernel.Fragments.size() && guard < 4096; ++guard) {
    if (f == AAncestor)
      return true;
    f = AKernel.Fragments.at(f).ParentIndex;
  }
  return false;
}

int BlockFragment(const THtmlLayoutKernel &AKernel, int ABlock)
{
  if (ABlock < 0 || ABlock >= AKernel.BlockToFragmentIndexes.size())
    return -1;
  const int f = AKernel.BlockToFragmentIndexes.at(ABlock);
  return f >= 0 && f < AKernel.Fragments.size() ? f : -1;
}

// The last block after AIndex whose fragment lies inside the container's, or -1 when the block
// is no row or column of blocks the scene lays out this way (no kernel box, a float, a placed
// box, or markup of its own).
int SceneFlexRunEnd(const THtmlLayoutBlocks &ABlocks, int AIndex, const THtmlLayoutKernel &AKernel)
{
  const THtmlLayoutBlock &b = ABlocks.at(AIndex);
  if (!b.IsFlexContainer || b.Kind != K::mlbContainer || !IsBlankText(b.NestedHtml) || b.FloatKind != THtmlFloatKind::mfNone ||
      b.PositionKind == THtmlPositionKind::mpAbsolute)
    return -1;
  const int container = BlockFragment(AKernel, AIndex);
  if (container < 0 || AKernel.Fragments.at(container).Kind != THtmlNgFragmentKind::mnfFlexContainer)
    return -1;
  int end = -1;
  for (int j = AIndex + 1; j < ABlocks.size(); ++j) {
    const int f = BlockFragment(AKernel, j);
    if (f < 0 || !FragmentWithin(AKernel, f, container))
      break;
    end = j;
  }
  return end;
}

// The flex-item fragment a block of the row lies in (the item itself or one of its descendants).
int SceneFlexItemFragment(const THtmlLayoutKernel &AKernel, int AFragment, int AContainer)
{
  for (int f = AFragment, guard = 0; f >= 0 && f < AKernel.Fragments.size() && guard < 4096; ++guard) {
    const THtmlNgFragment &frag = AKernel.Fragments.at(f);
    if (frag.Kind == THtmlNgFragmentKind::mnfFlexItem) {
      const int line = frag.ParentIndex;
      if (line >= 0 && line < AKernel.Fragments.size() && AKernel.Fragments.at(line).ParentIndex == AContainer)
        return f;
    }
    f = frag.ParentIndex;
  }
  return -1;
}

// Where a flex container's border box ends: the kernel's box when its height is stated, else its
// content's end with its bottom padding and border, at least its minimum height. The container's
// own items reach down to it.
float EndSceneFlexContainer(const TSceneFlexRun &ARun, const THtmlLayoutBlock &ABox, const THtmlNgFragment &AContainer,
                            bool ADefinite, float AContentBottom, THtmlPaintItems &AItems)
{
  float bottom = ARun.Top + AContainer.BorderBox.Height();
  if (!ADefinite) {
    const float bottomChrome =
        ABox.PaddingBottom +
        HtmlBorderEdgeWidth(ABox.BorderWidth, ABox.BorderEdges, ABox.BorderSideWidths, THtmlBorderEdge::hbeBottom);
    bottom = std::max(AContentBottom + bottomChrome, ARun.Top + (ABox.MinHeightPx > 0 ? ABox.MinHeightPx : 0.0f));
  }
  for (qsizetype k = ARun.FirstItem; k < AItems.size(); ++k)
    if (AItems.at(k).SourceBlockIndex == ARun.Container && AItems.at(k).Kind != THtmlPaintItemKind::mpiTableRow) {
      THtmlPaintItem &own = AItems[k];
      own.Rect.Bottom = std::max(bottom, own.Rect.Top);
    }
  return bottom;
}

// A column: the items stand one under the other by their real heights (the kernel only
// estimates text), no margins collapsing between them, the gap between each two; a box of a
// stated height shares what is left by the grow factors and then places the items by
// justify-content. Across, each item keeps the kernel's place (stretched, centred, at the end).
// Returns where the container's border box ends.
float FinishSceneFlexColumn(const TSceneFlexRun &ARun, const THtmlLayoutBlocks &ABlocks,
                            const THtmlLayoutKernel &AKernel, THtmlPaintItems &AItems)
{
  const THtmlLayoutBlock &box = ABlocks.at(ARun.Container);
  const THtmlNgFragment &container = AKernel.Fragments.at(ARun.ContainerFragment);
  // The kernel's flex items in their order down the column.
  struct TColumnItem {
    int Fragment = -1;
    int Block = -1;
    float Top = 0, Height = 0, Final = 0, Dy = 0;
    qsizetype Built = -1;  // the item's own paint item, if it has one
    float BuiltTop = 0, BuiltBottom = 0;  // the extent of what was built for it
    bool HasBuilt = false;
  };
  std::vector<TColumnItem> columnItems;
  for (const int32_t line : container.ChildIndexes) {
    if (line < 0 || line >= AKernel.Fragments.size() ||
        AKernel.Fragments.at(line).Kind != THtmlNgFragmentKind::mnfFlexLine)
      continue;
    for (const int32_t f : AKernel.Fragments.at(line).ChildIndexes)
      if (f >= 0 && f < AKernel.Fragments.size() && AKernel.Fragments.at(f).Kind == THtmlNgFragmentKind::mnfFlexItem) {
        TColumnItem ci;
        ci.Fragment = f;
        const THtmlNgFragment &frag = AKernel.Fragments.at(f);
        ci.Top = frag.Bounds.Top;
        ci.Height = frag.Bounds.Height();
        for (const int32_t c : frag.ChildIndexes)
          if (c >= 0 && c < AKernel.Fragments.size() && AKernel.Fragments.at(c).BlockIndex >= 0) {
            ci.Block = AKernel.Fragments.at(c).BlockIndex;
            break;
          }
        columnItems.push_back(ci);
      }
  }
  std::stable_sort(columnItems.begin(), columnItems.end(),
                   [](const TColumnItem &A, const TColumnItem &B) { return A.Top < B.Top; });
  const auto findItem = [&](int AFragment) -> TColumnItem * {
    for (TColumnItem &ci : columnItems)
      if (ci.Fragment == AFragment)
        return &ci;
    return nullptr;
  };
  // What was built for each item: its own item, and the extent of everything inside it.
  std::vector<std::pair<qsizetype, TColumnItem *>> members;
  for (qsizetype k = ARun.FirstItem; k < AItems.size(); ++k) {
    const int b = AItems.at(k).SourceBlockIndex;
    const int f = BlockFragment(AKernel, b);
    if (f < 0 || b <= ARun.Container || b > ARun.End)
      continue;
    TColumnItem *ci = findItem(SceneFlexItemFragment(AKernel, f, ARun.ContainerFragment));
    if (ci == nullptr)
      continue;
    members.emplace_back(k, ci);
    const TRectF &r = AItems.at(k).Rect;
    if (AKernel.Fragments.at(f).ParentIndex == ci->Fragment && ci->Built < 0)
      ci->Built = k;
    ci->BuiltTop = ci->HasBuilt ? std::min(ci->BuiltTop, r.Top) : r.Top;
    ci->BuiltBottom = ci->HasBuilt ? std::max(ci->BuiltBottom, r.Bottom) : r.Bottom;
    ci->HasBuilt = true;
  }
  const float gap = std::max(box.FlexGap, 0.0f);
  const float contentTop = container.ContentBox.Top + ARun.Dy;
  const bool definite = box.HeightPx > 0;
  const float available = std::max(container.ContentBox.Height(), 0.0f);
  // Real heights: an item's own paint item (or the extent of what it holds); the kernel's
  // height for an item that builds nothing (already grown there, so nothing is left to share).
  float used = 0, grow = 0;
  for (size_t n = 0; n < columnItems.size(); ++n) {
    TColumnItem &ci = columnItems[n];
    const THtmlLayoutBlock *ib = ci.Block >= 0 && ci.Block < ABlocks.size() ? &ABlocks.at(ci.Block) : nullptr;
    float h = ci.Height;
    if (ci.Built >= 0)
      h = std::max(AItems.at(ci.Built).Rect.Height(), ci.HasBuilt ? ci.BuiltBottom - AItems.at(ci.Built).Rect.Top : 0.0f);
    else if (ci.HasBuilt)
      h = ci.BuiltBottom - ci.BuiltTop;
    ci.Height = std::max(h, 0.0f);
    ci.Final = ci.Height;
    const float margins = ib != nullptr ? std::max(ib->MarginTop, 0.0f) + std::max(ib->MarginBottom, 0.0f) : 0.0f;
    used += (n > 0 ? gap : 0.0f) + margins + ci.Height;
    if (ib != nullptr && ib->FlexGrow > 0)
      grow += ib->FlexGrow;
  }
  float freeSpace = definite ? available - used : 0.0f;
  if (freeSpace > 0 && grow > 0) {
    for (TColumnItem &ci : columnItems)
      if (ci.Block >= 0 && ci.Block < ABlocks.size() && ABlocks.at(ci.Block).FlexGrow > 0)
        ci.Final = ci.Height + ABlocks.at(ci.Block).FlexGrow * freeSpace / grow;
    freeSpace = 0;
  }
  freeSpace = std::max(freeSpace, 0.0f);
  const float count = float(columnItems.size());
  float leading = 0, spacing = gap;
  switch (box.FlexJustify) {
  case THtmlFlexJustifyKind::mfjStart: break;
  case THtmlFlexJustifyKind::mfjCenter: leading = freeSpace * 0.5f; break;
  case THtmlFlexJustifyKind::mfjEnd: leading = freeSpace; break;
  case THtmlFlexJustifyKind::mfjSpaceBetween:
    if (count > 1)
      spacing = gap + freeSpace / (count - 1);
    break;
  case THtmlFlexJustifyKind::mfjSpaceAround:
    spacing = gap + freeSpace / std::max(count, 1.0f);
    leading = spacing * 0.5f;
    break;
  case THtmlFlexJustifyKind::mfjSpaceEvenly:
    spacing = gap + freeSpace / (count + 1);
    leading = spacing;
    break;
  }
  float y = contentTop + leading;
  for (TColumnItem &ci : columnItems) {
    const THtmlLayoutBlock *ib = ci.Block >= 0 && ci.Block < ABlocks.size() ? &ABlocks.at(ci.Block) : nullptr;
    const float mt = ib != nullptr ? std::max(ib->MarginTop, 0.0f) : 0.0f;
    const float mb = ib != nullptr ? std::max(ib->MarginBottom, 0.0f) : 0.0f;
    const float top = y + mt;
    const float was = ci.Built >= 0 ? AItems.at(ci.Built).Rect.Top : ci.HasBuilt ? ci.BuiltTop : top;
    ci.Dy = top - was;
    y = top + ci.Final + mb + spacing;
  }
  for (const auto &[k, ci] : members)
    OffsetPaintItem(AItems[k], 0, ci->Dy);
  // A grown item, or one its content outgrew, spans its final height.
  for (const TColumnItem &ci : columnItems)
    if (ci.Built >= 0) {
      THtmlPaintItem &item = AItems[ci.Built];
      item.Rect.Bottom = std::max(item.Rect.Bottom, item.Rect.Top + ci.Final);
    }
  const float contentBottom = columnItems.empty() ? contentTop : y - spacing;
  return EndSceneFlexContainer(ARun, box, container, definite, contentBottom, AItems);
}

// Puts the lines of the row under one another by the real heights of their items and each item
// at its cross-axis place in its line; returns where the container's border box ends.
float FinishSceneFlexRun(const TSceneFlexRun &ARun, const THtmlLayoutBlocks &ABlocks, const THtmlLayoutKernel &AKernel,
                         THtmlPaintItems &AItems)
{
  const THtmlLayoutBlock &box = ABlocks.at(ARun.Container);
  if (box.FlexDirection == THtmlFlexDirectionKind::mfdColumn)
    return FinishSceneFlexColumn(ARun, ABlocks, AKernel, AItems);
  const THtmlNgFragment &container = AKernel.Fragments.at(ARun.ContainerFragment);
  struct TLine {
    int Fragment;
    float RealHeight = 0;
    float Top = 0;
  };
  std::vector<TLine> lines;
  for (const int32_t c : container.ChildIndexes)
    if (c >= 0 && c < AKernel.Fragments.size() && AKernel.Fragments.at(c).Kind == THtmlNgFragmentKind::mnfFlexLine)
      lines.push_back(TLine{c});
  std::sort(lines.begin(), lines.end(), [&](const TLine &A, const TLine &B) {
    return AKernel.Fragments.at(A.Fragment).Bounds.Top < AKernel.Fragments.at(B.Fragment).Bounds.Top;
  });
  const auto lineOf = [&](int AItemFragment) -> int {
    const int line = AKernel.Fragments.at(AItemFragment).ParentIndex;
    for (size_t k = 0; k < lines.size(); ++k)
      if (lines[k].Fragment == line)
        return int(k);
    return -1;
  };
  // The items themselves (a block whose fragment sits right in its flex-item fragment) give their
  // lines' heights.
  struct TEntry {
    qsizetype Item;
    int Block, ItemFragment, Line;
    bool Direct;
  };
  std::vector<TEntry> entries;
  for (qsizetype k = ARun.FirstItem; k < AItems.size(); ++k) {
    const int b = AItems.at(k).SourceBlockIndex;
    const int f = BlockFragment(AKernel, b);
    if (f < 0 || b <= ARun.Container || b > ARun.End)
      continue;
    const int itemFragment = SceneFlexItemFragment(AKernel, f, ARun.ContainerFragment);
    if (itemFragment < 0)
      continue;
    const int line = lineOf(itemFragment);
    if (line < 0)
      continue;
    const bool direct = AKernel.Fragments.at(f).ParentIndex == itemFragment;
    entries.push_back(TEntry{k, b, itemFragment, line, direct});
    if (direct) {
      const THtmlLayoutBlock &ib = ABlocks.at(b);
      const float outer = AItems.at(k).Rect.Height() + ib.MarginTop + ib.MarginBottom;
      lines[size_t(line)].RealHeight = std::max(lines[size_t(line)].RealHeight, outer);
    }
  }
  if (lines.empty())
    return ARun.Top + container.Bounds.Height();
  // A single line of a box with a stated height spans the box's content height.
  const bool single = lines.size() == 1;
  for (TLine &l : lines) {
    const float kernelHeight = AKernel.Fragments.at(l.Fragment).Bounds.Height();
    if (single && box.HeightPx > 0)
      l.RealHeight = kernelHeight;
    else if (single && box.MinHeightPx > 0)
      l.RealHeight = std::max(l.RealHeight, kernelHeight);
  }
  lines[0].Top = AKernel.Fragments.at(lines[0].Fragment).Bounds.Top + ARun.Dy;
  for (size_t k = 1; k < lines.size(); ++k) {
    const float gap = AKernel.Fragments.at(lines[k].Fragment).Bounds.Top -
                      AKernel.Fragments.at(lines[k - 1].Fragment).Bounds.Bottom;
    lines[k].Top = lines[k - 1].Top + lines[k - 1].RealHeight + std::max(gap, 0.0f);
  }
  // Where each flex item stands now, by its own kernel offset in its line unless it is built.
  std::unordered_map<int, float> itemShift;
  for (const TEntry &e : entries) {
    if (!e.Direct)
      continue;
    const THtmlLayoutBlock &ib = ABlocks.at(e.Block);
    THtmlPaintItem &item = AItems[e.Item];
    const TLine &line = lines[size_t(e.Line)];
    const THtmlFlexAlignItemsKind align = ib.HasFlexAlignSelf ? ib.FlexAlignSelf : box.FlexAlignItems;
    const float h = item.Rect.Height();
    const float outer = h + ib.MarginTop + ib.MarginBottom;
    float top = line.Top + ib.MarginTop;
    if (align == THtmlFlexAlignItemsKind::mfaCenter)
      top += (line.RealHeight - outer) * 0.5f;
    else if (align == THtmlFlexAlignItemsKind::mfaEnd)
      top += line.RealHeight - outer;
    const float dy = top - item.Rect.Top;
    OffsetPaintItem(item, 0, dy);
    itemShift.emplace(e.ItemFragment, dy);
    if (align == THtmlFlexAlignItemsKind::mfaStretch && !(ib.HeightPx > 0) && !(ib.MaxHeightPx > 0))
      item.Rect.Bottom = std::max(item.Rect.Bottom, line.Top + line.RealHeight - ib.MarginBottom);
  }
  for (const TEntry &e : entries) {
    if (e.Direct)
      continue;
    const auto it = itemShift.find(e.ItemFragment);
    float dy = 0;
    if (it != itemShift.end())
      dy = it->second;
    else
      dy = lines[size_t(e.Line)].Top - (AKernel.Fragments.at(lines[size_t(e.Line)].Fragment).Bounds.Top + ARun.Dy);
    OffsetPaintItem(AItems[e.Item], 0, dy);
  }
  const bool definite = box.HeightPx > 0;
  const float contentBottom = definite ? 0.0f : lines.back().Top + lines.back().RealHeight;
  return EndSceneFlexContainer(ARun, box, container, definite, contentBottom, AItems);
}

} // namespace

// The item list of a long document was grown append by append, each growth a new block whose
// pages the kernel then handed out one by one as the items (about a kilobyte each) were written:
// a 4 MB mail's 73,000 items took some 22,000 page faults a build, more than half its time. Room for
// an item per block is reserved at once (table rows share one item, so the blocks bound the items
// of a document like the mail's; more items simply grow the list) and the block asks for huge
// pages where the system grants them on request, so the same build takes a few hundred faults.
// The unused tail is given back when the build ends (ShrinkRelocatableList); pages never written
// are never resident. Short lists (under 4 MiB, some 4,000 blocks) are left as they were; the
// room reserved stops at 256 MiB (a mail of some 14 MB), as a long table run makes one item of
// many blocks and the address space asked for should stay near what the items can use.
namespace {

constexpr size_t KSceneItemsReserveBytes = size_t(4) << 20;
constexpr size_t KSceneItemsReserveLimit = size_t(256) << 20;

void ReserveScenePaintItems(THtmlPaintItems &AItems, qsizetype ABlocks)
{
  if (ABlocks <= 0 || size_t(ABlocks) * sizeof(THtmlPaintItem) < KSceneItemsReserveBytes)
    return;
  AItems.reserve(std::min(ABlocks, qsizetype(KSceneItemsReserveLimit / sizeof(THtmlPaintItem))));
  AdviseLayoutHugePages(AItems.constData(), size_t(AItems.capacity()) * sizeof(THtmlPaintItem));
}

} // namespace

THtmlLayoutBlocks SanitizeSceneBlocks(const THtmlLayoutBlocks &ABlocks)
{
  THtmlLayoutBlocks blocks = ABlocks;
  for (qsizetype i = 0; i < blocks.size(); ++i)
    if (BlockNeedsFix(blocks.at(i)))
      FixBlock(blocks[i]);
  return blocks;
}

void ClampPaintItemGeometry(THtmlPaintItem &AItem)
{
  if (RectNeedsClamp(AItem.Rect))
    ClampRect(AItem.Rect);
  if (RectNeedsClamp(AItem.LocalClipRect))
    ClampRect(AItem.LocalClipRect);
  ClampRects(AItem.TableRowRects);
  ClampRects(AItem.CellRects);
  for (qsizetype i = 0; i < AItem.TableCells.size(); ++i)
    if (RectNeedsClamp(AItem.TableCells.at(i).Rect))
      ClampRect(AItem.TableCells[i].Rect);
  for (qsizetype i = 0; i < AItem.TextTokens.size(); ++i)
    if (RectNeedsClamp(AItem.TextTokens.at(i).Rect))
      ClampRect(AItem.TextTokens[i].Rect);
}

namespace {

// The block's paragraphs laid out into AItem's tokens in ARect (cut at AFixed when above 0).
void LayoutBlockTextTokens(const THtmlLayoutBlock &B, const THtmlTextFlowExclusions &AExclusions, THtmlPaintItem &AItem,
                           const TRectF &rect, float fontSize, float fixed, float &height)
{
  THtmlParagraphs paragraphs;
  BuildBlockParagraphs(B, paragraphs);
  height = 0;
  if (!paragraphs.isEmpty()) {
    if (fixed > 0) {
      bool truncated = false;
      THtmlTextLayoutBreakToken breakToken;
      LayoutHtmlParagraphsCore(GetSharedTextLayoutMetrics(), paragraphs, rect, fontSize, B.FontFamily, B.FontColor,
                               B.TextAlign, B.TextIndent, AExclusions, height, B.LineHeight, AItem.TextTokens,
                               truncated, breakToken, fixed, false, THtmlTextLayoutStart());
      AItem.HasTextBreakToken = truncated;
      if (truncated)
        AItem.TextBreakToken = breakToken;
    } else {
      LayoutHtmlParagraphs(GetSharedTextLayoutMetrics(), paragraphs, rect, fontSize, B.FontFamily, B.FontColor,
                           B.TextAlign, B.TextIndent, AExclusions, height, B.LineHeight, AItem.TextTokens);
    }
  }
  // Tokens are the scene's largest holder (about 150 bytes each); the list grew by doubling, and
  // its unused tail would stay with the item for the scene's life. Tokens move as bytes, so
  // giving the tail back is a shrinking reallocation.
  ShrinkRelocatableList(AItem.TextTokens);
}

// AKeptBlocks: the block list B was made from (at AIndex, in a document ADocumentWidth wide),
// whose text layouts are kept across builds (KeepsBlockTexts); null: laid out anew.
void LayoutBlockTextItemsOf(const THtmlLayoutBlock &B, const THtmlTextFlowExclusions &AExclusions,
                            THtmlPaintItem &AItem, float AWidth, float ATop, float AX,
                            const THtmlLayoutBlocks *AKeptBlocks, int AIndex, float ADocumentWidth)
{
  const float fontSize = BlockFontSizeOrDefault(B);
  // The text stands inside the border where the border stands: a border on the left alone moves
  // the text right by its width and adds nothing above or below it.
  const auto edge = [&B](THtmlBorderEdge AEdge) {
    return HtmlBorderEdgeWidth(B.BorderWidth, B.BorderEdges, B.BorderSideWidths, AEdge);
  };
  const float borderTop = edge(THtmlBorderEdge::hbeTop), borderBottom = edge(THtmlBorderEdge::hbeBottom);
  const TRectF rect{AX + edge(THtmlBorderEdge::hbeLeft) + B.PaddingLeft, ATop + borderTop + B.PaddingTop,
                    AX + AWidth - edge(THtmlBorderEdge::hbeRight) - B.PaddingRight, ATop + 10000};
  AItem = THtmlPaintItem();
  AItem.Kind = THtmlPaintItemKind::mpiText;
  AItem.Opacity = 1;
  AItem.FormControlKind = B.FormControlKind;
  const bool formControl = B.FormControlKind != THtmlViewerFormControlKind::hfckNone;
  if (formControl)
    AItem.SourceNodeId = B.SourceNodeId;
  float fixed = 0;
  if (formControl && B.HeightPx > 0)
    fixed = B.HeightPx;
  else if (B.HeightPx > 0)
    fixed = std::max(B.HeightPx - B.PaddingTop - B.PaddingBottom, 0.0f);
  else if (B.HasMaxHeightPx && B.MaxHeightPx > 0)
    fixed = std::max(B.MaxHeightPx - B.PaddingTop - B.PaddingBottom, 0.0f);
  float height = 0;
  THtmlKeptBlockText kept;
  if (AKeptBlocks && FindKeptBlockText(*AKeptBlocks, AIndex, ADocumentWidth, AExclusions, AWidth, ATop, AX, kept)) {
    AItem.TextTokens = std::move(kept.Tokens);
    height = kept.Height;
    AItem.HasTextBreakToken = kept.Truncated;
    if (kept.Truncated)
      AItem.TextBreakToken = kept.BreakToken;
  } else {
    LayoutBlockTextTokens(B, AExclusions, AItem, rect, fontSize, fixed, height);
    if (AKeptBlocks) {
      kept.Tokens = AItem.TextTokens;
      kept.Height = height;
      kept.Truncated = AItem.HasTextBreakToken;
      kept.BreakToken = AItem.TextBreakToken;
      KeepBlockText(*AKeptBlocks, AIndex, ADocumentWidth, AExclusions, AWidth, ATop, AX, kept);
    }
  }
  AItem.Rect = TRectF{AX, ATop, AX + AWidth, ATop + borderTop + height + B.PaddingTop + B.PaddingBottom + borderBottom};
  if (B.HeightPx > 0)
    AItem.Rect.Bottom = std::max(AItem.Rect.Bottom, ATop + B.HeightPx);
  AItem.FontSize = B.FontSize;
  AItem.FontStyles = KHtmlFontStylesNone;
  AItem.FontFamily = B.FontFamily;
  AItem.FontColor = B.FontColor;
  AItem.StrikeThrough = B.StrikeThrough;
  AItem.FillColor = B.BackgroundColor;
  AItem.HasLinearGradient = B.HasLinearGradient;
  AItem.LinearGradientAngleDeg = B.LinearGradientAngleDeg;
  AItem.LinearGradientStops = B.LinearGradientStops;
  AItem.BackgroundImageKey = B.BackgroundImageUrl;
  if (B.BorderWidth > 0) {
    AItem.StrokeColor = B.BorderColor;
    AItem.StrokeThickness = B.BorderWidth;
    AItem.StrokeDashed = B.BorderDashed;
    AItem.StrokeEdges = B.BorderEdges;
    AItem.StrokeSideWidths = B.BorderSideWidths;
    AItem.StrokeSideColors = B.BorderSideColors;
  }
  AItem.TextAlign = B.TextAlign;
  AItem.CornerRadius = B.BorderRadius;
  AItem.HasShadow = B.HasShadow || B.SectionKind == THtmlLayoutSectionKind::mlsCard;
  AItem.TextIndent = B.TextIndent;
  AItem.OverflowHidden = B.OverflowHidden;
  AItem.VisibilityHidden = B.VisibilityHidden;
  AItem.Opacity = B.Opacity;
  CopyBlockEffectFields(AItem, B);
  CopyBlockBackgroundFields(AItem, B);
  AItem.FloatKind = B.FloatKind;
  AItem.HasEscapingPositiveZIndex = B.HasEscapingPositiveZIndex;
  AItem.EscapingPositiveZIndex = B.EscapingPositiveZIndex;
  ApplyClipPathInset(AItem, B);
}

// ---------------------------------------------------------------------------------------------
// Helpers that build ahead of a warm build's walk

std::atomic<int> GPrefetchThreads{-1};
std::atomic<int64_t> GPrefetchCount{0};

// Blocks below this count are walked alone: starting threads would cost more than they save.
constexpr int KPrefetchMinBlocks = 128;
// How far the helpers may run ahead of the walk, in blocks. What they build waits in the shared
// nested-scene cache (4096 scenes, a few per block of a newsletter, shared with every other build
// of the process) until the walk takes it, so the distance stays well inside what it holds.
constexpr int KPrefetchWindow = 48;
constexpr int KPrefetchThreadsMax = 3;
constexpr int KPrefetchNice = 10;

int PrefetchThreadCount()
{
  const int set = GPrefetchThreads.load(std::memory_order_relaxed);
  if (set >= 0)
    return std::min(set, KPrefetchThreadsMax);
  // Half the processors beside the walk's own, as the ink threads take.
  return std::clamp(QThread::idealThreadCount() / 2 - 1, 0, KPrefetchThreadsMax);
}

// Whether a block's item costs enough to build ahead: a container's nested markup, the first row
// of a table run (the walk builds the run from it).
bool PrefetchWorthIt(const THtmlLayoutBlocks &ABlocks, int AIndex)
{
  const THtmlLayoutBlock &b = ABlocks.at(AIndex);
  if (b.Kind == K::mlbContainer)
    return !b.NestedHtml.isEmpty();
  if (b.Kind != K::mlbTableRow || b.CellItems.isEmpty())
    return false;
  if (AIndex == 0 || IsBlankText(b.TableKey))
    return true;
  const THtmlLayoutBlock &prev = ABlocks.at(AIndex - 1);
  return !(prev.Kind == K::mlbTableRow && SameTextAscii(prev.TableKey, b.TableKey));
}

class TSceneBlockPrefetch {
public:
  TSceneBlockPrefetch(const THtmlLayoutBlocks &ABlocks, const THtmlLayoutKernel &AKernel,
                      const THtmlTableGroupMetricsMap &AMetrics, float AWidth, int AThreads)
      : FBlocks(ABlocks), FKernel(AKernel), FMetrics(AMetrics), FWidth(AWidth), FContext(SceneThreadContext())
  {
    for (int t = 0; t < AThreads; ++t) {
      QThread *thread = QThread::create([this]() { Run(); });
      // Builds recurse through layout, scene and painting, as on every scene build thread.
      thread->setStackSize(uint(KHtmlSceneThreadStackBytes));
      thread->start();
      FThreads.emplace_back(thread);
    }
  }
  ~TSceneBlockPrefetch()
  {
    FStop.store(true);
    FWake.notify_all();
    for (const auto &thread : FThreads)
      thread->wait();
  }
  TSceneBlockPrefetch(const TSceneBlockPrefetch &) = delete;
  TSceneBlockPrefetch &operator=(const TSceneBlockPrefetch &) = delete;

  // The walk is at block AIndex: helpers skip what it has passed and may run on.
  void Reached(int AIndex)
  {
    FWalk.store(AIndex, std::memory_order_relaxed);
    FWake.notify_all();
  }

private:
  void Run()
  {
#ifdef Q_OS_LINUX
    // Below the walk: where no processor is free the walk, which places every block, goes first,
    // and the helpers take what is left over (on Linux a thread has a nice value of its own).
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), KPrefetchNice);
#endif
    try {
      THtmlSceneContextScope scope;
      scope.SetActiveViewer(nullptr);
      scope.SetDocumentViewportWidth(FContext.DocumentViewportWidth);
      scope.SetEmbeddedStylesText(FContext.EmbeddedStylesText);
      scope.SetNaturalSizeSnapshot(FContext.NaturalSizeSnapshot);
      scope.SetWarmBuild(FContext.WarmBuild, FContext.WarmBuildImageGeneration);
      scope.SetNestedScenePins(nullptr);
      scope.SetNestedSceneKeep(FContext.NestedSceneKeep);
      const THtmlInlineMeasureScope measureScope(GetSharedTextLayoutMetrics().get());
      const int count = int(std::min<qsizetype>(FBlocks.size(), std::numeric_limits<int>::max()));
      for (int i = FNext++; i < count && !FStop.load(std::memory_order_relaxed); i = FNext++) {
        if (!PrefetchWorthIt(FBlocks, i))
          continue;
        {
          std::unique_lock<std::mutex> lock(FWaitLock);
          while (!FStop.load() && i > FWalk.load(std::memory_order_relaxed) + KPrefetchWindow)
            FWake.wait_for(lock, std::chrono::milliseconds(2));
        }
        if (FStop.load() || i <= FWalk.load(std::memory_order_relaxed))
          continue;
        try {
          BuildAhead(i);
          GPrefetchCount.fetch_add(1, std::memory_order_relaxed);
        } catch (...) {
          // The walk builds the block itself and meets what went wrong there.
        }
      }
    } catch (...) {
    }
  }

  // The block's item at the place the kernel gives it (where the walk puts every block outside
  // floats and flex rows); the item itself is dropped, the caches keep what it was built from.
  void BuildAhead(int AIndex)
  {
    const float W = FixLength(FWidth);
    THtmlLayoutBlock block = FBlocks.at(AIndex);
    ResolveLayoutBlockPercentPadding(block, std::max(W, 0.0f));
    CollapseNestedLeadingMargin(block, nullptr, W);
    TRectF border, content;
    const bool hasFragment = TryGetKernelFragmentBounds(FKernel, AIndex, border, content);
    float x = 0, aw = W;
    const float top = hasFragment ? border.Top : 0.0f;
    if (hasFragment && !IsFloatedBlock(block)) {
      x = border.Left;
      aw = std::max(border.Width(), 1.0f);
    }
    THtmlPaintItem item;
    float flowBottom = 0;
    int last = AIndex;
    const THtmlBlockItemArgs args{true, nullptr, AIndex, &FKernel, aw, x, top};
    if (!BuildKernelBlockItems(block, args, flowBottom, item))
      BuildTableBlockItems(FBlocks, AIndex, FMetrics, last, flowBottom, item, FKernel, nullptr, W, aw, x, top, false);
  }

  const THtmlLayoutBlocks &FBlocks;
  const THtmlLayoutKernel &FKernel;
  const THtmlTableGroupMetricsMap &FMetrics;
  const float FWidth;
  const THtmlSceneThreadContext FContext;
  std::atomic<int> FNext{0};
  std::atomic<int> FWalk{-1};
  std::atomic<bool> FStop{false};
  std::mutex FWaitLock;
  std::condition_variable FWake;
  std::vector<std::unique_ptr<QThread>> FThreads;
};

// Helpers for a top-level warm build of enough blocks; none for viewers (they answer the builders
// on their own thread) or inside nested builds.
bool PrefetchesBlocks(const THtmlLayoutBlocks &ABlocks, bool ATopLevel, IHtmlSceneViewer *AViewer)
{
  const THtmlSceneThreadContext &c = SceneThreadContext();
  return ATopLevel && AViewer == nullptr && c.WarmBuild && c.ActiveViewer == nullptr && c.NestedSceneDepth == 0 &&
         c.NestedScenePins == nullptr && c.NestedBuildGuard.isEmpty() && ABlocks.size() >= KPrefetchMinBlocks;
}

} // namespace

void SetSceneBlockPrefetchThreads(int AThreads) { GPrefetchThreads.store(AThreads < 0 ? -1 : AThreads); }

int SceneBlockPrefetchThreads() { return PrefetchThreadCount(); }

int64_t SceneBlockPrefetchCount() { return GPrefetchCount.load(); }

void ResetSceneBlockPrefetchCount() { GPrefetchCount.store(0); }

void LayoutBlockTextItems(const THtmlLayoutBlock &B, const THtmlTextFlowExclusions &AExclusions, THtmlPaintItem &AItem,
                          float AWidth, float ATop, float AX)
{
  LayoutBlockTextItemsOf(B, AExclusions, AItem, AWidth, ATop, AX, nullptr, -1, 0);
}

bool BuildTableBlockItems(const THtmlLayoutBlocks &ABlocks, int AStartIndex, const THtmlTableGroupMetricsMap &AMetrics,
                          int &ALastIndex, float &AFlowBottom, THtmlPaintItem &AItem, const THtmlLayoutKernel &AKernel,
                          IHtmlSceneViewer *AViewer, float AWidth, float AAvailableWidth, float AX, float ATop,
                          bool AKeepRuns)
{
  ALastIndex = AStartIndex;
  AFlowBottom = ATop;
  if (AStartIndex < 0 || AStartIndex >= ABlocks.size() || ABlocks.at(AStartIndex).Kind != K::mlbTableRow)
    return false;
  const bool keep = AKeepRuns && AViewer == nullptr && AMetrics.isEmpty();
  bool keptItem = false;
  const THtmlLayoutBlock &first = ABlocks.at(AStartIndex);
  THtmlKeptTableRunPlace place;
  int last = AStartIndex;
  if (keep) {
    place = KeptTableRunPlace(AKernel, AStartIndex, AWidth, AAvailableWidth, AX, ATop);
    keptItem = FindKeptTableRun(ABlocks, place, last, AItem);
  }
  if (!keptItem) {
    if (!IsBlankText(first.TableKey))
      while (last + 1 < ABlocks.size() && ABlocks.at(last + 1).Kind == K::mlbTableRow &&
             SameTextAscii(ABlocks.at(last + 1).TableKey, first.TableKey))
        ++last;
    const THtmlLayoutBlocks rows =
        AStartIndex == 0 && last == ABlocks.size() - 1 ? ABlocks : ABlocks.mid(AStartIndex, last - AStartIndex + 1);
    THtmlSolvedTableLayout solved;
    SolveTableBlockLayout(rows, AMetrics, AViewer, solved, AStartIndex, AKernel, AWidth, AWidth, AAvailableWidth, ATop,
                          AX);
    AItem = THtmlPaintItem();
    AItem.Kind = rows.size() >= 2 ? THtmlPaintItemKind::mpiTableGroup : THtmlPaintItemKind::mpiTableRow;
    ApplySolvedTableToPaintItem(AItem, solved);
    if (keep)
      KeepTableRun(ABlocks, place, last, AItem);
  }
  AItem.FillColor = first.TableBackgroundColor;
  AItem.CornerRadius = first.TableBorderRadius;
  AItem.Opacity = std::isfinite(first.Opacity) ? std::clamp(first.Opacity, 0.0f, 1.0f) : 1.0f;
  CopyBlockEffectFields(AItem, first);
  ApplyClipPathInset(AItem, first);
  AFlowBottom = AItem.Rect.Bottom;
  ALastIndex = last;
  return true;
}

float BuildSceneBlock(const THtmlLayoutBlocks &ABlocks, bool ATopLevel, IHtmlSceneViewer *AViewer,
                      THtmlPaintItems &AItems, const THtmlLayoutKernel &AKernel, float AWidth,
                      const THtmlTableGroupMetricsMap *ATableMetrics, float *AFlowEnd)
{
  AItems.clear();
  // The words of all paragraphs and cells of this build are measured once (opened by the outermost call).
  const THtmlInlineMeasureScope measureScope(GetSharedTextLayoutMetrics().get());
  const THtmlLayoutBlocks blocks = SanitizeSceneBlocks(ABlocks);
  // A repeat build of the same blocks takes the text layouts an earlier one kept (SceneItems).
  const THtmlLayoutBlocks *const keptTexts = KeepsBlockTexts(ATopLevel, AViewer) ? &blocks : nullptr;
  const float W = FixLength(AWidth);
  THtmlTableGroupMetricsMap metrics = ATableMetrics != nullptr ? *ATableMetrics : THtmlTableGroupMetricsMap();
  THtmlScenePaintItemList list;
  list.Viewer = AViewer;
  ReserveScenePaintItems(list.Items, blocks.size());
  THtmlScenePaintItemList absolute;
  absolute.Viewer = AViewer;
  // Declared after the blocks, metrics and kernel it reads: its threads are joined before they go.
  std::optional<TSceneBlockPrefetch> prefetch;
  if (PrefetchesBlocks(blocks, ATopLevel, AViewer))
    if (const int threads = PrefetchThreadCount(); threads > 0)
      prefetch.emplace(blocks, AKernel, metrics, AWidth, threads);
  THtmlBlockFlowContext ctx;
  InitBlockFlowContext(ctx);
  float maxBottom = 0;
  const THtmlTextFlowExclusions noExclusions;
  QElapsedTimer timer;
  const int count = int(std::min<qsizetype>(blocks.size(), std::numeric_limits<int>::max()));
  TSceneFlexRun run;
  const auto finishRun = [&]() {
    const float bottom = FinishSceneFlexRun(run, blocks, AKernel, list.Items);
    for (qsizetype k = run.FirstItem; k < list.Items.size(); ++k)
      if (ATopLevel || list.Items.at(k).PositionKind != THtmlPositionKind::mpRelative)
        maxBottom = std::max(maxBottom, list.Items.at(k).Rect.Bottom);
    ctx.TopPos = bottom;
    ctx.PendingBottomMargin = blocks.at(run.Container).MarginBottom;
    ctx.PreviousCollapsible = true;
    run = TSceneFlexRun();
  };
  for (int i = 0; i < count; ++i) {
    if (prefetch)
      prefetch->Reached(i);
    if (run.Active() && i > run.End)
      finishRun();
    THtmlLayoutBlock block = blocks.at(i);
    ResolveLayoutBlockPercentPadding(block, std::max(W, 0.0f));
    // A block of a flex row (the row's box or one of its blocks) is placed by the row.
    bool inRun = run.Contains(i);
    if (!inRun && !run.Active()) {
      const int end = SceneFlexRunEnd(blocks, i, AKernel);
      if (end > i) {
        // The row's box: its margins meet the flow's as any block's; its items follow in the row.
        if (ctx.PreviousCollapsible && ctx.FloatBandTop < 0)
          ctx.TopPos += CollapseMargins(block.MarginTop, ctx.PendingBottomMargin);
        else
          ctx.TopPos += ctx.PendingBottomMargin + block.MarginTop;
        ctx.PendingBottomMargin = 0;
        ApplyClear(block.ClearKind, ctx.TopPos, ctx.FloatBandTop, ctx.RightFloatRects, ctx.LeftFloatRects,
                   ctx.FloatBandBottom);
        run.Container = i;
        run.End = end;
        run.ContainerFragment = BlockFragment(AKernel, i);
        run.FirstItem = list.Items.size();
        run.Top = ctx.TopPos;
        run.Dy = ctx.TopPos - AKernel.Fragments.at(run.ContainerFragment).Bounds.Top;
        // The box itself paints (an effect, a background) where it has something to paint; its
        // height is the row's (FinishSceneFlexRun).
        inRun = true;
      }
    }
    if (!inRun)
      CollapseNestedLeadingMargin(block, AViewer, W);
    if (inRun && IsEmptyFlowBlock(block))
      continue;
    if (IsEmptyFlowBlock(block)) {
      if (ctx.PreviousCollapsible && ctx.FloatBandTop < 0) {
        ctx.PendingBottomMargin =
            CollapseMargins(block.MarginBottom, CollapseMargins(block.MarginTop, ctx.PendingBottomMargin));
      } else {
        ctx.TopPos += ctx.PendingBottomMargin;
        ctx.PendingBottomMargin = CollapseMargins(block.MarginBottom, block.MarginTop);
      }
      ctx.PreviousCollapsible = true;
      if (Diagnostics(ATopLevel))
        Log(QString::asprintf("scene-block idx=%d empty-margin-collapse pending=%.1f", i,
                              double(ctx.PendingBottomMargin)));
      continue;
    }
    TRectF border, contentRect;
    const bool hasFragment = TryGetKernelFragmentBounds(AKernel, i, border, contentRect);
    const bool diagnostics = Diagnostics(ATopLevel);
    if (ATopLevel)
      timer.start();
    if (diagnostics)
      Log(QString::asprintf("scene-block idx=%d kind=%d rows=%d cells=%d nestedLen=%d tableKey=%s start", i,
                            int(block.Kind), int(block.TableRowIndex), int(block.CellItems.size()),
                            int(block.NestedHtml.size()), qUtf8Printable(block.TableKey.left(40))));
    const auto done = [&](const QString &AWhat) {
      if (diagnostics)
        Log(QString::asprintf("scene-block idx=%d kind=%d rows=%d cells=%d nestedLen=%d tableKey=%s", i,
                              int(block.Kind), int(block.TableRowIndex), int(block.CellItems.size()),
                              int(block.NestedHtml.size()), qUtf8Printable(block.TableKey.left(40))) +
            QString::asprintf(" done ms=%d ", int(timer.elapsed())) + AWhat);
    };
    const bool floated = IsFloatedBlock(block);
    if (IsAbsolutelyPositionedBlock(block)) {
      float x, aw, top;
      if (hasFragment) {
        x = border.Left;
        aw = std::max(border.Width(), 1.0f);
        top = border.Top;
      } else {
        x = block.HasPositionLeft ? block.PositionLeftPx : 0.0f;
        aw = std::max(W - x, 80.0f);
        if (block.HasPositionRight)
          aw = std::max(aw - block.PositionRightPx, 80.0f);
        aw = ShrinkToFitBlockWidth(block, aw);
        top = 0;
      }
      THtmlPaintItem item;
      float flowBottom = 0;
      int last = i;
      const THtmlBlockItemArgs args{ATopLevel, AViewer, i, &AKernel, aw, x, top};
      if (BuildKernelBlockItems(block, args, flowBottom, item)) {
        item.SourceBlockIndex = i;
        item.SourceBlockCount = 1;
        AppendScenePaintItemWithBlock(item, block, absolute);
        done(QStringLiteral("abs-item"));
      } else if (BuildTableBlockItems(blocks, i, metrics, last, flowBottom, item, AKernel, AViewer, W, aw, x, top,
                                      ATopLevel)) {
        item.ZIndex = block.ZIndex;
        item.PositionKind = block.PositionKind;
        item.SourceBlockIndex = i;
        item.SourceBlockCount = last - i + 1;
        AppendScenePaintItemWithBlock(item, block, absolute);
        done(QStringLiteral("abs-table next=%1").arg(last + 1));
        i = last;
      } else {
        float content = 0, box = 0, left = 0;
        ResolveBlockBox(block, AKernel, i, content, box, left, aw, x);
        LayoutBlockTextItemsOf(block, noExclusions, item, box, hasFragment ? border.Top : 0.0f, left, keptTexts, i, W);
        if (ItemRetained(item)) {
          item.SourceBlockIndex = i;
          item.SourceBlockCount = 1;
          AppendScenePaintItemWithBlock(item, block, absolute);
        }
        done(QStringLiteral("abs-text"));
      }
      continue;
    }
    // A block of a flex row stands where the kernel has it, moved with the row, and leaves the
    // flow to the row (FinishSceneFlexRun).
    const bool avoid = inRun || BlockAvoidsFloats(block);
    const bool collapsible = IsMarginCollapsibleBlock(block);
    THtmlTextFlowExclusions exclusions;
    float top = ctx.TopPos, x = 0, aw = W;
    if (inRun) {
      top = border.Top + run.Dy;
      if (hasFragment) {
        x = border.Left;
        aw = std::max(border.Width(), 1.0f);
      }
    } else {
      // Adjoining margins collapse as in CSS: the larger of two positive ones, and a negative one
      // pulls the block up (a plain maximum lost it and left the block below its predecessor).
      if (ctx.PreviousCollapsible && collapsible && ctx.FloatBandTop < 0)
        ctx.TopPos += CollapseMargins(block.MarginTop, ctx.PendingBottomMargin);
      else
        ctx.TopPos += ctx.PendingBottomMargin + block.MarginTop;
      ctx.PendingBottomMargin = 0;
      ApplyClear(block.ClearKind, ctx.TopPos, ctx.FloatBandTop, ctx.RightFloatRects, ctx.LeftFloatRects,
                 ctx.FloatBandBottom);
      RefreshFloatBand(ctx);
      BuildTextFlowExclusions(ctx.LeftFloatRects, ctx.RightFloatRects, exclusions, ctx.FloatBandTop);
      top = ctx.TopPos;
      // Without floats the band is the start values; the estimates are not needed then.
      if ((avoid || floated) && (!ctx.LeftFloatRects.isEmpty() || !ctx.RightFloatRects.isEmpty()))
        FindFloatFreeBand(ctx, top, aw, x, EstimateBlockMinWidth(block, metrics, AKernel, i, W),
                          EstimateBlockHeight(block, AViewer, metrics, i, AKernel, W), W);
    }
    if (!inRun && hasFragment && !floated &&
        (avoid || (block.Kind >= K::mlbTableRow && block.Kind <= K::mlbContainer))) {
      const bool alignedImage = block.Kind == K::mlbImage && !block.ReplacedIsBlock &&
                                block.PositionKind == THtmlPositionKind::mpStatic &&
                                (block.TextAlign == THtmlTextAlign::mtaCenter ||
                                 block.TextAlign == THtmlTextAlign::mtaRight) &&
                                border.Width() < W - 0.01f;
      if (alignedImage) {
        x = 0;
        aw = W;
      } else if (!(block.Kind == K::mlbTableRow && IsFitContentTable(block))) {
        x = border.Left;
        aw = std::max(border.Width(), 1.0f);
        if (!ATopLevel && W < 80)
          aw = std::min(std::max(W - std::max(x, 0.0f), 1.0f), border.Width());
      }
    }
    THtmlPaintItem item;
    float flowBottom = 0;
    int last = i;
    const THtmlBlockItemArgs args{ATopLevel, AViewer, i, &AKernel, aw, x, top};
    const auto place = [&](THtmlPaintItem &AItem) {
      const TRectF beforeOffset = AItem.Rect;
      const bool relative = block.PositionKind == THtmlPositionKind::mpRelative;
      if (relative)
        ApplyBlockPositionOffset(AItem, block);
      const float bottom = AppendItem(std::move(AItem), list);
      // A relative offset moves the box's paint, not the flow: markup laid out for a box or a
      // cell keeps its height (a box moved down grew its table); a document still scrolls to it.
      maxBottom = std::max(maxBottom, relative && !ATopLevel ? beforeOffset.Bottom : bottom);
      if (floated)
        AddFloat(block.FloatKind, beforeOffset, ctx.FloatBandTop, ctx.RightFloatRects, ctx.LeftFloatRects,
                 ctx.FloatBandBottom);
    };
    if (BuildKernelBlockItems(block, args, flowBottom, item)) {
      item.SourceBlockIndex = i;
      item.SourceBlockCount = 1;
      // Without a kernel box the builders place a right float at its box's left; it belongs at
      // the right edge, as a floated text block does.
      if (block.FloatKind == THtmlFloatKind::mfRight && !hasFragment) {
        const float dx = W - block.MarginRight - item.Rect.Width() - item.Rect.Left;
        OffsetPaintItem(item, dx, 0);
        ApplyClipPathInset(item, block);
        flowBottom = std::max(flowBottom, item.Rect.Bottom);
      }
      if (inRun) {
        // A flex item holds its content's margins (it starts a formatting context of its own);
        // the row places it and moves the flow on (FinishSceneFlexRun).
        item.Rect.Bottom = std::max(item.Rect.Bottom, flowBottom);
      } else if (floated) {
        ctx.TopPos = top;
        ctx.PendingBottomMargin = 0;
        ctx.PreviousCollapsible = false;
      } else {
        ctx.TopPos = item.Rect.Bottom;
        ctx.PendingBottomMargin = std::max(flowBottom - item.Rect.Bottom, 0.0f) + block.MarginBottom;
        ctx.PreviousCollapsible = collapsible;
      }
      place(item);
      done(QStringLiteral("block-item"));
      continue;
    }
    if (BuildTableBlockItems(blocks, i, metrics, last, flowBottom, item, AKernel, AViewer, W, aw, x, top, ATopLevel)) {
      item.ZIndex = block.ZIndex;
      item.PositionKind = block.PositionKind;
      item.SourceBlockIndex = i;
      item.SourceBlockCount = last - i + 1;
      if (inRun) {
        // the row places it and moves the flow on (FinishSceneFlexRun)
      } else if (floated) {
        ctx.TopPos = top;
        ctx.PendingBottomMargin = 0;
        ctx.PreviousCollapsible = false;
      } else {
        // The table's bottom margin is its last row's.
        ctx.TopPos = item.Rect.Bottom;
        ctx.PendingBottomMargin = std::max(flowBottom - item.Rect.Bottom, 0.0f) + blocks.at(last).MarginBottom;
        ctx.PreviousCollapsible = collapsible;
      }
      place(item);
      done(QStringLiteral("table next=%1").arg(last + 1));
      i = last;
      continue;
    }
    float content = 0, box = 0, left = 0;
    const THtmlTextFlowExclusions *textExclusions = &exclusions;
    if (avoid) {
      ResolveBlockBox(block, AKernel, i, content, box, left, aw, x);
      textExclusions = &noExclusions;
    } else {
      ResolveBlockBox(block, AKernel, i, content, box, left, W, 0);
    }
    if (floated) {
      box = std::min(box, std::max(0.48f * W, 180.0f));
      left = block.FloatKind == THtmlFloatKind::mfLeft
                 ? std::max(float(block.Level - 1) * 14, 0.0f) + block.MarginLeft
                 : W - block.MarginRight - box;
    }
    LayoutBlockTextItemsOf(block, *textExclusions, item, box, top, left, keptTexts, i, W);
    // An empty item of a row that paints is kept: the row stretches it across its line.
    if (ItemRetained(item) || (inRun && ((item.FillColor >> 24) != 0 || item.StrokeThickness > 0))) {
      item.SourceBlockIndex = i;
      item.SourceBlockCount = 1;
      if (inRun) {
        // the row places it and moves the flow on (FinishSceneFlexRun)
      } else if (floated) {
        ctx.TopPos = top;
        ctx.PendingBottomMargin = 0;
        ctx.PreviousCollapsible = false;
      } else {
        ctx.TopPos = item.Rect.Bottom;
        ctx.PendingBottomMargin = block.MarginBottom;
        ctx.PreviousCollapsible = collapsible;
      }
      place(item);
    }
    if (!inRun && ctx.PendingBottomMargin <= 0)
      ctx.PendingBottomMargin = block.MarginBottom;
    done(QStringLiteral("text-fallback"));
  }
  prefetch.reset();
  if (run.Active())
    finishRun();
  const float flowEnd = FixLength(ctx.TopPos + ctx.PendingBottomMargin);
  if (AFlowEnd != nullptr)
    *AFlowEnd = flowEnd;
  // Placed against the in-flow items alone, then appended in the order collected.
  THtmlPaintItems placed;
  placed.reserve(absolute.Items.size());
  for (qsizetype k = 0; k < absolute.Items.size(); ++k) {
    THtmlPaintItem item = absolute.Items.at(k);
    const THtmlLayoutBlock &block = absolute.Blocks.at(k);
    TRectF border, contentRect;
    const bool hasFragment = TryGetKernelFragmentBounds(AKernel, item.SourceBlockIndex, border, contentRect);
    if (Diagnostics(ATopLevel))
      Log(QString::asprintf("absolute-final mode=%d block=%d parent=%s center=%s/%s rect=%.0f,%.0f %.0fx%.0f "
                            "flowItems=%d kernel=%s",
                            int(block.PositionKind), int(item.SourceBlockIndex),
                            qUtf8Printable(block.ParentNodePath.left(120)), block.PositionCenterX ? "1" : "0",
                            block.PositionCenterY ? "1" : "0", double(item.Rect.Left), double(item.Rect.Top),
                            double(item.Rect.Width()), double(item.Rect.Height()), int(list.Items.size()),
                            hasFragment ? "1" : "0"));
    if (CenterPaintItemInSoleItem(item, block, list)) {
      if (Diagnostics(ATopLevel)) {
        const TRectF &flow = list.Items.first().Rect;
        Log(QString::asprintf("absolute-final centered-over-flow rect=%.0f,%.0f %.0fx%.0f flow=%.0f,%.0f %.0fx%.0f",
                              double(item.Rect.Left), double(item.Rect.Top), double(item.Rect.Width()),
                              double(item.Rect.Height()), double(flow.Left), double(flow.Top), double(flow.Width()),
                              double(flow.Height())));
      }
    } else if (!hasFragment) {
      PlaceAbsolutePaintItem(item, block, W, flowEnd);
    }
    placed.append(std::move(item));
  }
  for (THtmlPaintItem &item : placed)
    maxBottom = std::max(maxBottom, AppendItem(std::move(item), list));
  AItems = std::move(list.Items);
  ShrinkRelocatableList(AItems);
  return FixLength(std::max(maxBottom, flowEnd));
}

} // namespace kivHtml
