// libFuzzer target of the script event runtime: the input is an HTML document with script
// blocks (UTF-8); the last 20 bytes (when there are that many) choose ten dispatches, each a
// type from a short list or made of the bytes and a target among the document's node ids, the
// window id or an id outside the document. Checked: no crash, no stack overflow, the document
// never changed, every stored listener body within the inlining cap (or its own size), a
// dispatch answers True exactly for targets of a loaded document and for window, and the evaluator's nesting
// counter back at zero.
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "html/dom/kivHtml.Dom.h"
#include "html/script/kivHtml.ScriptEval.h"
#include "html/script/kivHtml.ScriptEvents.h"
#include "html/script/kivHtml.ScriptHelperInline.h"

using namespace kivHtml;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  if (ASize > 200000)
    return 0;
  const size_t tail = ASize >= 20 ? 20 : 0;
  const QString html = QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(ASize - tail));
  const auto document = ParseHtmlDocument(html);
  const uint64_t revision = document->Revision();
  THtmlViewerJavaScriptEventRuntime runtime;
  runtime.LoadDocument(html, document->Root());
  for (const auto &l : runtime.Listeners())
    if (l->BodyText.size() > KScriptInlinedBodyMaxLength && l->BodyText.size() > html.size())
      std::abort();
  std::vector<uint64_t> ids;
  ForEachNodePreorder(document->Root(), [&](THtmlNode *n) {
    ids.push_back(n->NodeId);
    return true;
  });
  static const char *const types[] = {"click", "submit", "input", "change", "ready", "keydown", "invalid", "x"};
  const uint8_t *choice = AData + (ASize - tail);
  for (size_t k = 0; k + 1 < tail; k += 2) {
    const uint8_t a = choice[k], b = choice[k + 1];
    QString type = QString::fromLatin1(types[a & 7]);
    if (a & 0x80)
      type = QString(QChar(u'a' + (b % 26))) + type;
    uint64_t target;
    bool inside = true;
    if (b == 255) {
      target = KScriptWindowNodeId;
    } else if (b == 254) {
      target = 0x7fff'ffff'ffffULL;
      inside = false;
    } else {
      target = ids[b % ids.size()];
      inside = runtime.DocumentNodeId() != 0;  // a blank text loads nothing
    }
    THtmlViewerDomEventResult r;
    const bool ok = runtime.DispatchEvent(type, target, (a & 8) != 0, (a & 16) != 0, r);
    if (ok != inside)
      std::abort();
  }
  if (document->Revision() != revision || document->Modified() || TScriptNestingGuard::CurrentDepth() != 0)
    std::abort();
  return 0;
}
