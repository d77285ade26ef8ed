// libFuzzer entry: the input (UTF-8, invalid bytes replaced) is parsed in both modes, serialized
// and parsed again. Checked: an unmodified document gives its text back unchanged; every node of
// the viewing tree has the same id, kind and tag in the editing tree, except where viewing mode
// skips head, script and style by a different rule than editing mode tokenizes them.
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <QHash>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kivHtml;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  const QString html = QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(ASize));
  auto doc = THtmlDomDocument::Parse(html);
  if (doc->ToHtml() != html)
    std::abort();

  auto view = ParseHtmlNodeTree(html);
  const bool comparable = IndexOfAscii(html, u"head") < 0 && IndexOfAscii(html, u"script") < 0 &&
                          IndexOfAscii(html, u"style") < 0;
  if (comparable) {
    QHash<uint64_t, const THtmlNode *> editing;
    ForEachNodePreorder(doc->Root(), [&](THtmlNode *n) {
      editing.insert(n->NodeId, n);
      return true;
    });
    ForEachNodePreorder(view.get(), [&](THtmlNode *n) {
      if (n->NodeId != 0) {
        const THtmlNode *e = editing.value(n->NodeId);
        if (!e || e->Kind != n->Kind || e->TagName != n->TagName)
          std::abort();
      }
      return true;
    });
  }

  // Serialized trees parse again, and the export path runs over the same tree.
  const QString rebuilt = SerializeHtmlNode(doc->Root(), false);
  auto again = THtmlDomDocument::Parse(rebuilt);
  (void)again->ToHtmlForExport();
  (void)doc->ToHtmlForExport();
  return 0;
}
