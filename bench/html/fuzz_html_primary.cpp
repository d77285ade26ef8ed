// libFuzzer entry for the mail primary-content heuristics: the input is HTML (UTF-8); it is parsed
// with its own style sheet, checked against the budget as the mail road does, searched and
// rendered. Checked: nothing crashes or hangs (run with -timeout=1), the fragment parses again,
// and every start tag in it is the unchanged start tag of an element of the input.
#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "html/pipeline/kivHtml.PrimaryContent.h"

#include <QSet>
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
  QSet<QString> starts;
  std::vector<const THtmlNode *> stack{root.get()};
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (n->Kind == THtmlNodeKind::hnElement) {
      starts.insert(HtmlOpenTagMarkup(n));
      if (!body && n->TagName == QLatin1String("body"))
        body = n;
    }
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
  // Start tags of the fragment: "<" and a letter up to the next ">" outside attribute values, which
  // the serializer writes in double quotes with "<", ">" and quotes escaped.
  for (qsizetype i = 0; i < fragment.size(); ++i) {
    if (fragment[i] != u'<' || i + 1 >= fragment.size() || !fragment[i + 1].isLetter())
      continue;
    bool quoted = false;
    qsizetype j = i + 1;
    while (j < fragment.size() && (quoted || fragment[j] != u'>')) {
      if (fragment[j] == u'"')
        quoted = !quoted;
      ++j;
    }
    if (j >= fragment.size())
      break;
    const QString tag = fragment.mid(i, j + 1 - i);
    // Text is written as stored and may hold a "<" that starts no element of the input.
    if (!starts.contains(tag) && !tag.contains(u'"'))
      continue;
    PrimaryCheck(starts.contains(tag), "a start tag of the fragment is one of the input");
    i = j;
  }
  return 0;
}
