// libFuzzer entry for the HTML paste. The input is a document (UTF-8 up to the first 0 byte), a
// clipboard fragment (up to the next 0 byte) and position bytes. The document is sanitised and
// written out first, so that afterwards the whole tree must keep the paste's guarantees: the
// fragment is pasted twice at positions drawn from the bytes, and after every paste no attribute
// is named on*, every href and src passes its rule, none of the elements deleted with their
// content is left, and every node has a unique id under which it is found.
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorPaste.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <QHash>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace kivHtml;

namespace {

void FuzzPasteFail(const char *ACheck, const THtmlNode *ANode, const QString &AHtml)
{
  if (std::getenv("KIV_FUZZ_PASTE_TRACE"))
    std::fprintf(stderr, "%s at <%s> id %llu\n%s\n", ACheck, qPrintable(ANode->TagName),
                 (unsigned long long)ANode->NodeId, qPrintable(AHtml));
  std::abort();
}

// The first guarantee a node breaks, or null.
const char *FuzzPasteBroken(const THtmlNode *ANode)
{
  if (ANode->Kind != THtmlNodeKind::hnElement)
    return nullptr;
  if (FastMatchText(ANode->TagName, {u"applet", u"base", u"button", u"embed", u"frame", u"frameset", u"head",
                                     u"iframe", u"input", u"link", u"meta", u"noscript", u"object", u"script",
                                     u"select", u"style", u"template", u"textarea", u"title", u"animate", u"set",
                                     u"animatemotion", u"animatetransform", u"foreignobject"}))
    return "deleted element left";
  for (const THtmlAttribute &a : ANode->Attributes) {
    const QString name = AsciiLower(TrimAscii(a.Name));
    if (FastStartsText(u"on", name))
      return "event handler left";
    if (name == u"href" && !IsAllowedLinkHref(a.Value))
      return "href failing its rule";
    if (name == u"src" && !IsAllowedEditorImageSource(a.Value))
      return "src failing its rule";
  }
  return nullptr;
}

// False when the tree breaks a guarantee (AAbort: abort instead).
bool FuzzPasteCheck(THtmlDomDocument &ADoc, bool AAbort)
{
  std::vector<THtmlNode *> all;
  ForEachNodePreorder(ADoc.Root(), [&all](THtmlNode *n) {
    all.push_back(n);
    return true;
  });
  QHash<uint64_t, THtmlNode *> seen;
  for (THtmlNode *n : all) {
    if (const char *broken = FuzzPasteBroken(n)) {
      if (!AAbort)
        return false;
      FuzzPasteFail(broken, n, ADoc.ToHtml());
    }
    if (n->NodeId == 0 || seen.contains(n->NodeId) || ADoc.FindNodeById(n->NodeId) != n)
      FuzzPasteFail("id not unique or not found", n, ADoc.ToHtml());
    seen.insert(n->NodeId, n);
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  const uint8_t *end = AData + ASize;
  auto take = [&](const uint8_t *&AFrom) {
    const void *sep = std::memchr(AFrom, 0, size_t(end - AFrom));
    const uint8_t *stop = sep ? static_cast<const uint8_t *>(sep) : end;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(AFrom), qsizetype(stop - AFrom));
    AFrom = stop < end ? stop + 1 : end;
    return text;
  };
  const uint8_t *at = AData;
  const QString html = take(at);
  const QString fragment = take(at);

  // The document as the paste would leave it, written and read again.
  QString clean;
  {
    auto d = THtmlDomDocument::Parse(html);
    SanitizePastedHtml(d->Root());
    d->MarkModified();
    clean = d->ToHtml();
  }
  auto doc = THtmlDomDocument::Parse(clean);
  if (!FuzzPasteCheck(*doc, false))
    return 0;  // writing and reading back changed the tree: the parser's concern (kiv_fuzz_html)

  for (int round = 0; round < 2; ++round) {
    std::vector<THtmlNode *> nodes;
    ForEachNodePreorder(doc->Root(), [&nodes](THtmlNode *n) {
      nodes.push_back(n);
      return true;
    });
    auto byte = [&]() -> uint8_t { return at < end ? *at++ : 0; };
    auto pick = [&]() { return nodes[(size_t(byte()) * 256 + byte()) % nodes.size()]; };
    auto offset = [&](const THtmlNode *n) {
      const int len = n->Kind == THtmlNodeKind::hnText ? int(n->Text.size())
                      : IsEditorAtomicNode(n)          ? 1
                                                       : n->Children.Count();
      return int(byte()) % (len + 1);
    };
    THtmlNode *s = pick();
    const int so = offset(s);
    THtmlNode *e = (byte() & 1) ? s : pick();
    const int eo = e == s ? so : offset(e);
    THtmlNode *caret = nullptr;
    int co = 0;
    const bool ok = doc->ReplaceEditorRangeWithHtmlFragmentById(s->NodeId, so, e->NodeId, eo, fragment, caret, co);
    if (ok && (!caret || !doc->ContainsNode(caret)))
      FuzzPasteFail("caret outside the document", doc->Root(), doc->ToHtml());
    FuzzPasteCheck(*doc, true);
  }
  return 0;
}
