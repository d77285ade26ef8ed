// libFuzzer entry for the layout kernel. The input decodes to a block array (see FuzzKernelBlocks:
// kinds, parent choices and paths, sizes, margins and paddings, flex and grid fields, track and
// area texts, table keys, hints and cells, floats and positions, including NaN and infinities)
// and a viewport width. Checked: nothing crashes, every fragment field is finite, ChildIndexes
// agrees with ParentIndex, every index is in range and every block has its own fragment. Run with
// -timeout=1: each input must finish within a second.
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/text/kivHtml.TextMeasure.h"

#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace kivHtml;

namespace {

// Decodes the input strictly left to right through one reader passed by reference: the viewport
// width first, then a block count, then each block field by field. The order of the reads is
// therefore the input format, and adding or moving one changes what a saved input means. The
// decoded array goes to BuildHtmlLayoutKernel, and the result is checked from sizes to indexes to
// links, because later checks index with values that earlier ones have bounded. A failed check
// ends the process.
struct TFuzzKernelReader {
  const uint8_t *Data;
  size_t Size;
  size_t At = 0;
  bool More() const { return At < Size; }
  // Past the end this gives 0 without moving At, so a block cut short is still filled in: its
  // remaining Float fields become -40 and its Int fields -8.
  uint8_t Byte() { return At < Size ? Data[At++] : 0; }
  // The top two bits of the first byte choose the range: -8..55, -200..820 in steps of 4 (from a
  // second byte), 0..6300000 in steps of 100000, or an int32 limit. For example, 0x45 followed by
  // 100 gives 100 * 4 - 200 = 200.
  int32_t Int()
  {
    const uint8_t b = Byte();
    switch (b >> 6) {
    case 0: return int32_t(b & 63) - 8;
    case 1: return int32_t(Byte()) * 4 - 200;
    case 2: return int32_t(b & 63) * 100000;
    default: return (b & 1) ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
    }
  }
  // Bytes 0..249 map to -40..209 in whole steps, so small negative sizes are common. The top six
  // values are special cases, and only 255 reads a second byte, reaching 255 * 37.5 = 9562.5.
  float Float()
  {
    const uint8_t b = Byte();
    switch (b) {
    case 250: return std::numeric_limits<float>::quiet_NaN();
    case 251: return std::numeric_limits<float>::infinity();
    case 252: return -std::numeric_limits<float>::infinity();
    // Still finite, but close enough to the float limit that doubling it overflows to infinity.
    case 253: return 3.0e38f;
    case 254: return -1.0e6f;
    case 255: return float(Byte()) * 37.5f;
    default: return float(b) - 40.0f;
    }
  }
  // The length byte gives at most AMax characters, fewer if the input ends first. Each character
  // is one byte, so the text covers U+0000..U+00FF, NUL and control characters included.
  QString Text(int AMax)
  {
    const int n = Byte() % (AMax + 1);
    QString s;
    for (int i = 0; i < n && More(); ++i)
      s += QChar(char16_t(Byte()));
    return s;
  }
};

QString FuzzKernelTrackText(TFuzzKernelReader &R)
{
  static const char *const pieces[] = {"1fr", "2fr", "auto", "100px", "50%", "minmax(100px, 1fr)", "min-content",
                                       "max-content", "fit-content(80px)", "repeat(3, 1fr)", "repeat(auto-fill, minmax(60px, 1fr))",
                                       "repeat(", ")", ",", " ", "repeat(1000000, 1px)", "12pt", "x"};
  QString s;
  const int n = R.Byte() % 6;
  for (int i = 0; i < n; ++i) {
    // Below 200 the byte picks a ready piece, followed by a space; otherwise up to 6 raw
    // characters are added without one. Loose pieces such as "repeat(" and ")" let valid,
    // unbalanced and nested track lists arise.
    const uint8_t p = R.Byte();
    s += p < 200 ? QString::fromLatin1(pieces[p % (sizeof pieces / sizeof *pieces)]) + u' ' : R.Text(6);
  }
  return s;
}

THtmlLayoutBlocks FuzzKernelBlocks(TFuzzKernelReader &R)
{
  THtmlLayoutBlocks blocks;
  const int count = 1 + R.Byte() % 64;
  // The count is only an upper limit of 1..64: the loop also stops when the bytes run out, so an
  // empty input gives an empty array.
  for (int g = 0; g < count && R.More(); ++g) {
    THtmlLayoutBlock b;
    ResetLayoutBlock(b);
    const uint8_t kind = R.Byte();
    b.Kind = THtmlLayoutBlockKind(kind % 10);
    // The parent: none, an earlier block by path, or an earlier block by ParentNodePath.
    const uint8_t parent = R.Byte();
    QString parentPath;
    // The test for g > 0 also guards the modulo by g. With g = 5, parent = 6 takes block 6 % 5 = 1
    // and yields that block's path plus "/n[5]".
    if (g > 0 && parent % 4 != 0)
      parentPath = blocks[parent % g].SourceNodePath;
    b.SourceNodePath = (parentPath.isEmpty() ? QStringLiteral("body") : parentPath) + QStringLiteral("/n[%1]").arg(g);
    // Here the own path no longer starts with the parent's, so ParentNodePath alone carries the
    // link. With g = 5, parent = 7 names block 2 as parent and sets the own path to "x5".
    if (parent % 4 == 3) {
      b.ParentNodePath = parentPath;
      b.SourceNodePath = QStringLiteral("x%1").arg(g);
    }
    // This overrides the path chosen above but leaves ParentNodePath as it is. With g = 5, parent
    // = 0x83 copies the path of block 32 % 5 = 2.
    if (parent & 0x80)
      b.SourceNodePath = g > 0 ? blocks[(parent >> 2) % g].SourceNodePath : QString();  // a duplicate or empty path
    // Must follow the path overrides above, so that both paths stay equal.
    b.FormattingContextPath = b.SourceNodePath;
    const uint8_t flags = R.Byte();
    b.IsFlexContainer = flags & 1;
    b.IsGridContainer = flags & 2;
    // The shift keeps the higher flag bits too, so the float kind depends on them: flags = 16
    // gives 4 % 3 = 1, a float value of 1 together with absolute position.
    b.FloatKind = THtmlFloatKind((flags >> 2) % 3);
    b.PositionKind = (flags & 16) ? THtmlPositionKind::mpAbsolute : THtmlPositionKind::mpStatic;
    b.PositionCenterX = flags & 32;
    b.PositionCenterY = flags & 64;
    b.EstablishesFormattingContext = flags & 128;
    b.HasPositionLeft = b.HasPositionTop = R.Byte() & 1;
    b.PositionLeftPx = R.Float();
    b.PositionTopPx = R.Float();
    b.WidthPx = R.Float();
    b.HeightPx = R.Float();
    b.MinWidthPx = R.Float();
    b.MaxWidthPx = R.Float();
    b.WidthPercent = R.Float();
    b.MaxWidthPercent = R.Float();
    b.HasMaxHeightPx = R.Byte() & 1;
    b.MaxHeightPx = R.Float();
    b.MarginTop = R.Float();
    b.MarginBottom = R.Float();
    b.MarginLeft = R.Float();
    b.MarginRight = R.Float();
    b.MarginLeftAuto = b.MarginRightAuto = R.Byte() & 1;
    b.PaddingLeft = R.Float();
    b.PaddingTop = R.Float();
    b.PaddingLeftPercent = R.Float();
    b.BorderWidth = R.Float();
    b.FontSize = R.Float();
    b.LineHeight = R.Float();
    b.LetterSpacing = R.Float();
    b.TextIndent = R.Float();
    b.MetaText = R.Text(24);
    b.MetaWidth = R.Float();
    b.MetaHeight = R.Float();
    b.HasAspectRatio = R.Byte() & 1;
    b.AspectRatioWidth = R.Float();
    b.AspectRatioHeight = R.Float();
    b.AllowAdjacentParagraphMarginCollapse = R.Byte() & 1;
    const uint8_t intrinsic = R.Byte();
    b.WidthIntrinsicSize.Kind = THtmlIntrinsicSizeKind(intrinsic % 4);
    b.FlexBasisIntrinsicSize.Kind = THtmlIntrinsicSizeKind((intrinsic >> 2) % 4);
    b.WidthIntrinsicSize.LimitPx = R.Float();
    b.FlexDirection = THtmlFlexDirectionKind(R.Byte() % 2);
    b.FlexWrap = THtmlFlexWrapKind(R.Byte() % 2);
    b.FlexGap = R.Float();
    b.FlexJustify = THtmlFlexJustifyKind(R.Byte() % 6);
    b.FlexAlignItems = THtmlFlexAlignItemsKind(R.Byte() % 5);
    b.FlexGrow = R.Float();
    b.FlexShrink = R.Float();
    b.FlexBasisPx = R.Float();
    b.FlexBasisPercent = R.Float();
    b.FlexOrder = R.Int();
    b.HasFlexAlignSelf = R.Byte() & 1;
    b.FlexAlignSelf = THtmlFlexAlignItemsKind(R.Byte() % 5);
    // These bytes are read only for grid containers, so flipping that one flag bit shifts the
    // meaning of everything after it.
    if (b.IsGridContainer) {
      b.GridTemplateColumnsText = FuzzKernelTrackText(R);
      b.GridTemplateRowsText = FuzzKernelTrackText(R);
      b.GridAutoColumnsText = FuzzKernelTrackText(R);
      b.GridAutoRowsText = FuzzKernelTrackText(R);
      if (R.Byte() & 1)
        b.GridTemplateAreasText = QStringLiteral("\"a a b\" 'c . d' \"") + R.Text(12);
      b.GridAutoFlow = THtmlGridAutoFlowKind(R.Byte() % 2);
      b.GridAutoFlowDense = R.Byte() & 1;
      b.GridColumnGap = R.Float();
      b.GridRowGap = R.Float();
      b.GridAlignContent = THtmlFlexJustifyKind(R.Byte() % 6);
    }
    // "B" differs from the template's b only in case, and "zz" is not in the fixed template rows.
    static const char *const areas[] = {"", "a", "B", "c", "d", "zz"};
    b.GridAreaName = QString::fromLatin1(areas[R.Byte() % 6]);
    // Lines and spans are drawn independently, so an end may precede its start, and a plain int32
    // sum of a start and a span can overflow.
    b.GridColumnStart = R.Int();
    b.GridColumnEnd = R.Int();
    b.GridColumnEndIsSpan = R.Byte() & 1;
    b.GridColumnSpan = R.Int();
    b.GridRowStart = R.Int();
    b.GridRowEnd = R.Int();
    b.GridRowSpan = R.Int();
    if (b.Kind == THtmlLayoutBlockKind::mlbTableRow) {
      const uint8_t key = R.Byte();
      // Keys with the same low two bits differ only in case and outer spaces: 0x01 gives "t1" and
      // 0x81 gives " T1 ".
      b.TableKey = key & 0x80 ? QStringLiteral(" T%1 ").arg(key & 3) : QStringLiteral("t%1").arg(key & 3);
      b.TableSectionKind = THtmlLayoutTableSectionKind(R.Byte() % 3);
      b.TableColumnCount = R.Int();
      b.TableCellSpacing = R.Float();
      b.TableBorderCollapse = R.Byte() & 1;
      // Each pass adds one entry to all three hint lists, so they stay equally long (0..7), while
      // TableColumnCount is drawn separately and need not match them.
      for (int h = R.Byte() % 8; h > 0; --h) {
        b.TableColumnHints << R.Float();
        b.TableColumnPercentHints << R.Float();
        b.TableColumnMinHints << R.Float();
      }
      for (int c = R.Byte() % 8; c > 0; --c) {
        THtmlLayoutCell cell;
        cell.ColumnIndex = R.Int();
        cell.ColSpan = R.Int();
        cell.RowSpan = R.Int();
        cell.IsSpanContinuation = R.Byte() % 5 == 0;
        cell.Text = R.Text(16);
        if (R.Byte() % 4 == 0)
          cell.NestedHtml = QStringLiteral("<table width=\"%1\" style=\"x;width:%2px\">").arg(R.Byte()).arg(R.Int());
        cell.FontSize = R.Float();
        cell.ImageWidth = R.Float();
        cell.ImageHeight = R.Float();
        cell.PaddingLeft = R.Float();
        cell.PaddingLeftPercent = R.Float();
        cell.BorderWidth = R.Float();
        b.CellItems << cell;
      }
    }
    // Runs are added to blocks of every kind, table rows included.
    for (int r = R.Byte() % 4; r > 0; --r) {
      THtmlLayoutRun run;
      run.Kind = THtmlLayoutRunKind(R.Byte() % 3);
      run.Text = R.Text(40);
      run.FontSize = R.Float();
      run.LineHeight = R.Float();
      run.ImageWidth = R.Float();
      run.ImageHeight = R.Float();
      run.ImageWidthPercent = R.Float();
      run.ImageMaxHeightPx = R.Float();
      run.FormControlWidth = R.Float();
      run.FormControlHeight = R.Float();
      run.PreserveLineBreaks = R.Byte() & 1;
      run.WordBreakKind = THtmlWordBreakKind(R.Byte() % 3);
      b.Runs << run;
    }
    blocks << b;
  }
  return blocks;
}

bool FuzzKernelFinite(const TRectF &R)
{
  return std::isfinite(R.Left) && std::isfinite(R.Top) && std::isfinite(R.Right) && std::isfinite(R.Bottom);
}

// Aborts explicitly rather than through assert, so the checks also work in builds that define
// NDEBUG.
void FuzzKernelCheck(bool AOk, const char *AWhat)
{
  if (!AOk) {
    std::fprintf(stderr, "kernel invariant broken: %s\n", AWhat);
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  // A static initialiser runs once per process, so the measurer is in place before the first
  // layout and later inputs reuse it.
  static const bool measurer = [] {
    SetHtmlRawTextMeasurer(std::make_shared<THtmlFakeTextMeasurer>());
    return true;
  }();
  (void)measurer;
  TFuzzKernelReader reader{AData, ASize};
  // Byte 140 gives (140 - 40) * 8 = 800. NaN and infinities pass through, and 3.0e38 * 8 overflows
  // to infinity, yet the kernel must still report a finite ViewportWidth.
  const float viewport = reader.Float() * 8;
  const THtmlLayoutBlocks blocks = FuzzKernelBlocks(reader);
  const THtmlLayoutBlocks copy = blocks;
  THtmlLayoutKernel k;
  BuildHtmlLayoutKernel(blocks, k, viewport);
  FuzzKernelCheck(blocks.size() == copy.size(), "input changed");
  const qsizetype n = k.Fragments.size();
  // Holds even for an empty block array: a root fragment and one constraint space must exist.
  FuzzKernelCheck(n >= 1 && k.ConstraintSpaces.size() >= 1, "no viewport");
  FuzzKernelCheck(k.BlockToFragmentIndexes.size() == blocks.size(), "block map size");
  FuzzKernelCheck(std::isfinite(k.EstimatedContentHeight) && std::isfinite(k.ViewportWidth), "kernel NaN");
  for (qsizetype i = 0; i < n; ++i) {
    const THtmlNgFragment &f = k.Fragments[i];
    // Fragment 0 is the only root. The range is checked before the next check indexes Fragments
    // with ParentIndex.
    FuzzKernelCheck(i == 0 ? f.ParentIndex == -1 : (f.ParentIndex >= 0 && f.ParentIndex < n), "parent index");
    if (i > 0)
      FuzzKernelCheck(k.Fragments[f.ParentIndex].ChildIndexes.contains(int32_t(i)), "child missing");
    for (int32_t c : f.ChildIndexes)
      FuzzKernelCheck(c > 0 && c < n && k.Fragments[c].ParentIndex == i, "child index");
    FuzzKernelCheck(f.ConstraintSpaceIndex >= 0 && f.ConstraintSpaceIndex < k.ConstraintSpaces.size(), "space index");
    // -1 is allowed for a fragment that belongs to no block.
    FuzzKernelCheck(f.BlockIndex >= -1 && f.BlockIndex < blocks.size(), "block index");
    FuzzKernelCheck(FuzzKernelFinite(f.Bounds) && FuzzKernelFinite(f.BorderBox) && FuzzKernelFinite(f.ContentBox), "NaN bounds");
    FuzzKernelCheck(std::isfinite(f.InlineSize) && std::isfinite(f.BlockSize) && std::isfinite(f.FragmentOffsetX) &&
                        std::isfinite(f.FragmentOffsetY),
                    "NaN size");
  }
  for (qsizetype g = 0; g < blocks.size(); ++g) {
    const int32_t f = k.BlockToFragmentIndexes[g];
    // Going from block to fragment and back rules out sharing: if blocks 2 and 5 both mapped to
    // fragment 3, its BlockIndex could match only one of them. This must hold for duplicate and
    // empty paths too.
    FuzzKernelCheck(f > 0 && f < n && k.Fragments[f].BlockIndex == g, "block fragment");
  }
  for (const THtmlNgConstraintSpace &s : k.ConstraintSpaces) {
    // -1 is accepted for a space without a parent, and below for one without an owner.
    FuzzKernelCheck(s.ParentIndex >= -1 && s.ParentIndex < k.ConstraintSpaces.size(), "space parent");
    FuzzKernelCheck(s.OwnerFragmentIndex >= -1 && s.OwnerFragmentIndex < n, "space owner");
    FuzzKernelCheck(std::isfinite(s.AvailableInlineSize) && std::isfinite(s.AvailableBlockSize) && std::isfinite(s.OriginX) &&
                        std::isfinite(s.OriginY),
                    "space NaN");
  }
  return 0;
}
