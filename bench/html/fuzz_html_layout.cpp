// libFuzzer entry for the whole layout: the first 8 bytes give the layout width and the CSS
// viewport width (two floats, any bit pattern: NaN and infinities included), the rest is split at
// its first NUL byte into HTML and extra style markup. GetCachedHtmlLayout lays it out (twice: the
// second call must hand back the cached array), then the kernel. Checked: nothing crashes or
// hangs, every table row block has TableColumnCount grid slots with a column count of 1..96 and
// cells in columns 0..95, and the kernel maps every block.
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutTableGrid.h"
#include "html/text/kivHtml.TextMeasure.h"

#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/rtl/Exception.h"

using namespace kivHtml;

namespace {

void FuzzEntryCheck(bool AOk, const char *AWhat)
{
  if (!AOk) {
    std::fprintf(stderr, "layout check failed: %s\n", AWhat);
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  static const bool measurer = [] {
    SetHtmlRawTextMeasurer(std::make_shared<THtmlFakeTextMeasurer>());
    return true;
  }();
  (void)measurer;
  if (ASize < 8)
    return 0;
  float width = 0, viewport = 0;
  std::memcpy(&width, AData, 4);
  std::memcpy(&viewport, AData + 4, 4);
  const char *rest = reinterpret_cast<const char *>(AData + 8);
  const size_t restSize = ASize - 8;
  const void *nul = std::memchr(rest, 0, restSize);
  const size_t htmlSize = nul ? size_t(static_cast<const char *>(nul) - rest) : restSize;
  const QString html = QString::fromUtf8(rest, qsizetype(htmlSize));
  const QString extra = nul ? QString::fromUtf8(rest + htmlSize + 1, qsizetype(restSize - htmlSize - 1)) : QString();
  THtmlLayoutBlocks blocks;
  try {
    blocks = GetCachedHtmlLayout(html, extra, width, viewport);
  } catch (const Exception &) {
    return 0;  // a clear error for bad input is fine; a crash is not
  }
  const THtmlLayoutBlocks again = GetCachedHtmlLayout(html, extra, width, viewport);
  FuzzEntryCheck(again == blocks, "second call differs");
  for (const THtmlLayoutBlock &b : blocks) {
    if (b.Kind != THtmlLayoutBlockKind::mlbTableRow)
      continue;
    FuzzEntryCheck(b.TableColumnCount >= 1 && b.TableColumnCount <= KTableMaxColumns, "column count");
    FuzzEntryCheck(b.TableGridSlots.size() == b.TableColumnCount, "grid slots");
    for (const THtmlLayoutCell &c : b.CellItems)
      FuzzEntryCheck(c.ColumnIndex >= 0 && c.ColumnIndex < KTableMaxColumns, "cell column");
  }
  THtmlLayoutKernel k;
  BuildHtmlLayoutKernel(blocks, k, std::isfinite(width) ? width : 0.0f);
  FuzzEntryCheck(k.BlockToFragmentIndexes.size() == blocks.size(), "kernel block map");
  // Keep the cache from growing over a long run.
  if (HtmlLayoutCache().Count() > 64)
    HtmlLayoutCache().Clear();
  return 0;
}
