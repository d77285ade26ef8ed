// libFuzzer entry for the layout's preparation steps. The input is split at its first two NUL
// bytes: HTML, then CSS (placed in a style element before the HTML), then bytes that decode to
// table row blocks (four bytes per cell: new row flag and key bit, column index, column span,
// row span, all signed). Run: the viewing parse, both serializers and anchor repair, the
// inline-block rewrite at widths 0, 320 and 800, the source-id round trip (serialize, reparse,
// serialize again: the same ids in the same order once the markup is a fixed point), and BuildTableGridMetadata on the decoded
// rows. Checked: nothing crashes or hangs, every row of a table gets exactly TableColumnCount
// grid slots within 1 .. 96, and ids survive the round trip.
#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/layout/kivHtml.LayoutInlineBlock.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "html/layout/kivHtml.LayoutTableGrid.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace kivHtml;

namespace {

std::vector<uint64_t> FuzzLayoutIds(const THtmlNode *ARoot)
{
  std::vector<uint64_t> r;
  std::vector<std::pair<const THtmlNode *, const THtmlNode *>> stack{{ARoot, nullptr}};
  while (!stack.empty()) {
    auto [n, prev] = stack.back();
    stack.pop_back();
    if (n->Kind == THtmlNodeKind::hnText)
      r.push_back(GetLayoutSourceIdWithPrevious(n, prev));
    else if (IsEditorAtomicNode(n))
      r.push_back(GetLayoutSourceId(n));
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back({n->Children[i], i > 0 ? n->Children[i - 1] : nullptr});
  }
  return r;
}

THtmlLayoutBlocks FuzzLayoutRows(const uint8_t *AData, size_t ASize)
{
  THtmlLayoutBlocks blocks;
  for (size_t i = 0; i + 4 <= ASize && blocks.size() < 512; i += 4) {
    const uint8_t flags = AData[i];
    if (blocks.isEmpty() || (flags & 1)) {
      THtmlLayoutBlock b;
      b.Kind = (flags & 4) ? THtmlLayoutBlockKind::mlbParagraph : THtmlLayoutBlockKind::mlbTableRow;
      b.TableKey = (flags & 2) ? QStringLiteral("a") : QStringLiteral("A");
      b.TableColumnCount = int8_t(flags) >> 3;
      blocks << b;
    }
    THtmlLayoutCell c;
    c.ColumnIndex = int8_t(AData[i + 1]);
    c.ColSpan = int8_t(AData[i + 2]);
    c.RowSpan = int8_t(AData[i + 3]);
    c.IsSpanContinuation = (flags & 0x80) != 0;
    blocks.last().CellItems << c;
  }
  return blocks;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  const uint8_t *end = AData + ASize;
  const uint8_t *nul1 = static_cast<const uint8_t *>(std::memchr(AData, 0, ASize));
  const uint8_t *htmlEnd = nul1 ? nul1 : end;
  const uint8_t *cssStart = nul1 ? nul1 + 1 : end;
  const uint8_t *nul2 = static_cast<const uint8_t *>(std::memchr(cssStart, 0, size_t(end - cssStart)));
  const uint8_t *cssEnd = nul2 ? nul2 : end;
  const uint8_t *rowsStart = nul2 ? nul2 + 1 : end;

  const QString html = QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(htmlEnd - AData));
  const QString css = QString::fromUtf8(reinterpret_cast<const char *>(cssStart), qsizetype(cssEnd - cssStart));
  const QString extra = css.isEmpty() ? QString() : QStringLiteral("<style>") + css + QStringLiteral("</style>");

  auto root = ParseHtmlNodeTree(html);
  auto sheet = ParseHtmlStylesheet(extra + html, 600);
  THtmlResolvedStyle base;
  InitDefaultResolvedStyle(base);
  const QString withIds = SerializeHtmlWithSourceIds(root.get());
  (void)SerializeHtmlWithComputedStyles(root.get(), base, sheet.get(), 600);
  (void)SerializeHtmlChildrenWithComputedStyles(root.get(), base, sheet.get());
  (void)SerializeChildrenWithAnchorRepair(root.get(), base, sheet.get());
  for (float width : {0.0f, 320.0f, 800.0f}) {
    QString result;
    const bool found = RewriteInlineBlockFallbackHtml(html, result, extra, width);
    if (!found && !result.isEmpty())
      std::abort();
  }

  // Round trip: once the id serialization reparses to the same markup, the reparse reports the
  // same ids in the same order. (Tag names are written as stored, so markup whose tag names hold
  // quotes or "<" need not reach such a fixed point; then only the absence of faults is checked.)
  auto again = ParseHtmlNodeTree(withIds);
  const QString withIds2 = SerializeHtmlWithSourceIds(again.get());
  auto third = ParseHtmlNodeTree(withIds2);
  if (SerializeHtmlWithSourceIds(third.get()) == withIds2 && FuzzLayoutIds(again.get()) != FuzzLayoutIds(third.get()))
    std::abort();

  THtmlLayoutBlocks rows = FuzzLayoutRows(rowsStart, size_t(end - rowsStart));
  BuildTableGridMetadata(rows);
  for (const THtmlLayoutBlock &b : rows) {
    if (b.Kind != THtmlLayoutBlockKind::mlbTableRow)
      continue;
    if (b.TableColumnCount < 1 || b.TableColumnCount > 96 || b.TableGridSlots.size() != b.TableColumnCount)
      std::abort();
    if (b.TableRowIndex < 0 || b.TableRowIndex >= b.TableRowCount)
      std::abort();
  }
  return 0;
}
