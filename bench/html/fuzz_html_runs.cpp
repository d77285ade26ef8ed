// libFuzzer entry for block start and inline runs. The input is split at its first NUL byte: an
// HTML document, then a script of operations; each operation byte picks a run operation (the
// walker's or a run array's), the next bytes a node of the document and changes to its resolved
// style (white space, line breaks, transform, font size, link). Checked after every operation:
// nothing crashes or hangs, every text run has text, every run with a text source lies inside its
// node's decoded text, breaks carry length 1, and no spacing run outgrows its cap.
#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Entities.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/dom/uHtmlViewerForms.h"
#include "html/layout/kivHtml.LayoutEmit.h"
#include "html/layout/kivHtml.LayoutRuns.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

using namespace kivHtml;

namespace {

struct TFuzzRunsInput {
  const uint8_t *At;
  const uint8_t *End;
  uint8_t Next() { return At < End ? *At++ : 0; }
  bool Done() const { return At >= End; }
};

// Every run of the list keeps the guarantees.
void FuzzRunsCheck(const THtmlLayoutRuns &ARuns, const std::unordered_map<uint64_t, int32_t> &ATextLengths)
{
  for (const THtmlLayoutRun &r : ARuns) {
    if (r.Kind != THtmlLayoutRunKind::mlrText)
      continue;
    if (r.Text.isEmpty())
      std::abort();
    if (r.IsStructuralBreak && r.SourceNodeId != 0 && r.SourceTextLength != 1)
      std::abort();
    if (r.SourceNodeId == 0 || r.IsStructuralBreak)
      continue;
    const auto it = ATextLengths.find(r.SourceNodeId);
    if (it == ATextLengths.end())
      continue; // an element's id (a soft break of a run array carries the br's)
    if (r.SourceTextOffset < 0 || r.SourceTextLength < 0 ||
        int64_t(r.SourceTextOffset) + r.SourceTextLength > int64_t(it->second))
      std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  const uint8_t *end = AData + ASize;
  const uint8_t *nul = static_cast<const uint8_t *>(std::memchr(AData, 0, ASize));
  const uint8_t *htmlEnd = nul ? nul : end;
  const QString html = QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(htmlEnd - AData));
  TFuzzRunsInput in{nul ? nul + 1 : end, end};

  auto root = ParseHtmlNodeTree(html);
  auto sheet = ParseHtmlStylesheet(html, 600);
  THtmlResolvedStyle base;
  InitDefaultResolvedStyle(base);

  // Every node with its own style (text nodes with their parent's), capped: fuzz inputs stay small.
  std::vector<std::pair<const THtmlNode *, THtmlSharedResolvedStyle>> nodes;
  std::unordered_map<uint64_t, int32_t> textLengths;
  std::vector<std::pair<const THtmlNode *, THtmlSharedResolvedStyle>> stack{
      {root.get(), std::make_shared<const THtmlResolvedStyle>(base)}};
  while (!stack.empty() && nodes.size() < 400) {
    auto [n, parent] = stack.back();
    stack.pop_back();
    THtmlSharedResolvedStyle own = parent;
    if (n->Kind == THtmlNodeKind::hnElement)
      own = ResolveHtmlNodeStyleShared(n, *parent, sheet.get());
    if (n->Kind == THtmlNodeKind::hnText) {
      const uint64_t id = GetLayoutSourceId(n);
      if (id != 0)
        textLengths[id] = int32_t(DecodeHtmlCharacterReferences(DecodeHtmlCharacterReferences(n->Text)).size());
    }
    nodes.emplace_back(n, own);
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.emplace_back(n->Children[i], own);
  }
  if (nodes.empty())
    return 0;

  THtmlLayoutBuildState state;
  state.Stylesheet = sheet.get();
  state.AvailableWidth = 600;
  ResetLayoutBlock(state);
  THtmlLayoutRuns array;
  int ops = 0;
  while (!in.Done() && ops++ < 256) {
    const uint8_t op = in.Next();
    const auto &[node, style] = nodes[size_t(in.Next()) % nodes.size()];
    THtmlResolvedStyle s = *style;
    const uint8_t flags = in.Next();
    s.PreserveWhitespace = flags & 1;
    s.PreserveLineBreaks = flags & 2;
    s.TextTransform = THtmlTextTransformKind((flags >> 2) & 3);
    if (flags & 16)
      s.FontSize = float(in.Next()) / 8.0f;
    if (flags & 32)
      s.LinkHref = QStringLiteral("https://example.test/a");
    const THtmlNode *maybeNode = (flags & 64) ? nullptr : node;
    const QString text = node->Kind == THtmlNodeKind::hnText ? node->Text : HtmlNodeTextContent(node);
    switch (op % 17) {
    case 0:
      BeginLayoutBlock(state, THtmlLayoutBlockKind(in.Next() % 10), in.Next(), s, node, THtmlLayoutSectionKind(in.Next() % 6));
      break;
    case 1:
      ApplyFirstTextStyle(state, s, maybeNode);
      break;
    case 2:
    case 3:
      AppendTextRun(state, text, s, maybeNode);
      break;
    case 4:
      AppendImageRun(state, node, s);
      break;
    case 5:
      AppendFormControlRun(state, node, s);
      break;
    case 6:
      AppendLineBreakRun(state, node, s);
      break;
    case 7:
      AppendSpaceRun(state, s);
      break;
    case 8: {
      float w = 0;
      const uint8_t kind = in.Next();
      w = kind < 16 ? 1e9f : float(kind) * float(in.Next()) / 16.0f;
      const qsizetype before = state.Runs.isEmpty() ? 0 : state.Runs.last().Text.size();
      AppendSpacingRun(state, s, w);
      if (!state.Runs.isEmpty() && state.Runs.last().Text.size() - before > qsizetype(KLayoutSpacingRunMaxWidthPx) + 8)
        std::abort();
      break;
    }
    case 9:
      (void)IsVisuallyEmpty(node, sheet.get());
      break;
    case 10:
    case 11:
      AppendTextRunTo(array, text, s, maybeNode);
      break;
    case 12:
      AppendImageRunTo(array, node, text, text, float(in.Next()), float(in.Next()), s);
      break;
    case 13:
      AppendFormControlRunTo(array, node, s);
      break;
    case 14:
      AppendLineBreakTo(array, s, flags & 128, maybeNode);
      break;
    case 15:
      AppendParagraphBreakTo(array, s);
      if (!EndsWithLineBreak(array))
        std::abort();
      break;
    case 16: {
      const QString t = NormalizeInlineText(text, s);
      if (!t.isEmpty() && (t.front().unicode() <= 0x20 || t.back().unicode() <= 0x20))
        std::abort();
      break;
    }
    }
    FuzzRunsCheck(state.Runs, textLengths);
    FuzzRunsCheck(array, textLengths);
    for (const THtmlLayoutBlock &b : state.Blocks)
      FuzzRunsCheck(b.Runs, textLengths);
  }
  return 0;
}
