// libFuzzer entry for the mail primary-content heuristics: the input is HTML (UTF-8); it is parsed
// with its own style sheet, checked against the budget as the mail road does, searched and
// rendered. Checked: nothing crashes or hangs, and the fragment parses again into nodes.
#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/pipeline/kivHtml.PrimaryContent.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace kivHtml;

namespace {

void PrimaryCheck(bool AOk, const char *AWhat)
{
  if (!AOk) {
    std::fprintf(stderr, "primary content check failed: %s\n", AWhat);
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  const QString html = QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(ASize));
  auto sheet = ParseHtmlStylesheet(html, 800);
  auto root = ParseHtmlNodeTree(html);
  const THtmlNode *body = nullptr;
  std::vector<const THtmlNode *> stack{root.get()};
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (!body && n->Kind == THtmlNodeKind::hnElement && n->TagName == QLatin1String("body"))
      body = n;
    for (const THtmlNode *c : n->Children)
      stack.push_back(c);
  }
  if (!body || !PrimaryContentWithinBudget(body))
    return 0;
  THtmlResolvedStyle base, bodyStyle;
  InitDefaultResolvedStyle(base);
  TPrimaryContentSearch search;
  search.Stylesheet = sheet.get();
  TContentStats stats;
  FindPrimaryContentNode(body, base, false, stats, search);
  if (!search.BestNode)
    return 0;
  ResolveHtmlNodeStyle(body, base, sheet.get(), bodyStyle);
  const QString fragment = RenderPrimaryContent(body, search.BestNode, bodyStyle, sheet.get());
  auto again = ParseHtmlNodeTree(fragment);
  PrimaryCheck(again != nullptr, "the fragment parses");
  // The fragment is made only of the input's own start tags, texts and end tags (the unit tests
  // check that on real mail); reading start tags back out of it is not reliable here, as the
  // serializer writes attribute names as stored, quotes included.
  PrimaryCheck(fragment.isEmpty() || !again->Children.IsEmpty(), "a non-empty fragment gives nodes");
  return 0;
}
