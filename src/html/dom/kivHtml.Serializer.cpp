// Serialization: untouched nodes are written from the source tokens the parser kept, so an
// unchanged document, and every unchanged part of a changed one, comes back character for
// character; touched nodes and nodes without source tokens are rebuilt from their fields.
#include "html/dom/kivHtml.Dom.h"

#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/dom/kivHtml.Serializer.h"
#include "html/dom/kivHtml.TagStart.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <unordered_set>
#include <vector>

namespace kivHtml {

void AppendEscapedText(QString &AOut, QStringView AText, bool AAttribute)
{
  qsizetype copied = 0;
  const qsizetype n = AText.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = AText[i].unicode();
    const char16_t *rep = nullptr;
    switch (c) {
    case u'&': rep = u"&amp;"; break;
    case u'<': rep = u"&lt;"; break;
    case u'>': rep = u"&gt;"; break;
    case u'"': rep = AAttribute ? u"&quot;" : nullptr; break;
    default: break;
    }
    if (!rep)
      continue;
    AOut.append(AText.mid(copied, i - copied));
    AOut.append(QStringView(rep));
    copied = i + 1;
  }
  AOut.append(AText.mid(copied));
}

namespace {

bool IsExportHidden(const THtmlNode *ANode)
{
  return SameTextAscii(ANode->Attr(u"data-kiv-editor-placeholder"), u"1") ||
         SameTextAscii(ANode->Attr(u"data-kiv-editor-scaffold"), u"1");
}

// Inline elements that only format their content: with nothing left inside they show nothing.
// Anchors (id, name) and the editor's own elements (tabs and other data-kiv- markers) are kept.
bool IsExportFormattingElement(const THtmlNode *ANode)
{
  if (!FastMatchText(ANode->TagName, {u"b", u"big", u"del", u"em", u"font", u"i", u"ins", u"mark", u"s", u"small",
                                      u"span", u"strike", u"strong", u"sub", u"sup", u"u"}))
    return false;
  for (const THtmlAttribute &a : ANode->Attributes)
    if (SameTextAscii(a.Name, u"id") || SameTextAscii(a.Name, u"name") || FastStartsText(u"data-kiv-", a.Name))
      return false;
  return true;
}

// Formatting elements an edit emptied (typing over a whole bold word leaves its <b> behind, and
// the editor's node ids forbid taking it out of the tree): the record HTML should not keep them.
// One post-order pass; an element shows something when it holds non-empty text or any element
// that is not such an empty formatting element (a line break, an image, an anchor).
void CollectEmptyExportFormatting(const THtmlNode *ARoot, std::unordered_set<const THtmlNode *> &ADropped)
{
  struct TFrame {
    const THtmlNode *Node;
    int Next;
    bool Shows;
  };
  std::vector<TFrame> stack{{ARoot, 0, false}};
  while (!stack.empty()) {
    TFrame &f = stack.back();
    if (f.Next < f.Node->Children.Count()) {
      const THtmlNode *child = f.Node->Children[f.Next++];
      if (child->Kind == THtmlNodeKind::hnText) {
        if (!child->Text.isEmpty())
          f.Shows = true;
      } else if (child->Kind == THtmlNodeKind::hnElement && !IsExportHidden(child)) {
        stack.push_back({child, 0, false});
      }
      continue;
    }
    const THtmlNode *done = f.Node;
    bool shows = f.Shows;
    if (done->Kind == THtmlNodeKind::hnElement && !IsExportFormattingElement(done))
      shows = true;
    if (!shows && done->Kind == THtmlNodeKind::hnElement)
      ADropped.insert(done);
    stack.pop_back();
    if (shows && !stack.empty())
      stack.back().Shows = true;
  }
}

bool IsExportDroppedAttribute(const QString &AName)
{
  return SameTextAscii(AName, u"data-kiv-editor-list-source-tag") || FastStartsText(u"data-kiv-object-", AName);
}

// The editor's bookkeeping survives in source tokens once an edited text is parsed again, so an
// exported element with any of it is written from its fields.
bool HasExportDroppedAttribute(const THtmlNode *ANode)
{
  for (const THtmlAttribute &a : ANode->Attributes)
    if (IsExportDroppedAttribute(a.Name))
      return true;
  return false;
}

void AppendStartTag(QString &AOut, const THtmlNode *ANode, bool AExport)
{
  if (!ANode->SyntaxModified && !ANode->SourceText.isEmpty() && (!AExport || !HasExportDroppedAttribute(ANode))) {
    AOut.append(QStringView(ANode->SourceText));  // a view: AOut must not become the shared part
    return;
  }
  AOut.append(u'<');
  AOut.append(ANode->TagName);
  for (const THtmlAttribute &a : ANode->Attributes) {
    if (a.Name.isEmpty() || (AExport && IsExportDroppedAttribute(a.Name)))
      continue;
    AOut.append(u' ');
    AOut.append(a.Name);
    if (!a.Value.isEmpty()) {
      AOut.append(u"=\"");
      AppendEscapedText(AOut, a.Value, true);
      AOut.append(u'"');
    }
  }
  AOut.append(u'>');
}

// Whether an untouched text's source reads back as the same text wherever it is written. The
// parser leaves markup in a text only where no ">" follows it anywhere: a mail that ends in an
// unfinished tag ("<p>x <b", "<p>x <!x") or in "</" keeps it as text. Copied before the end tags
// the tree writes, it would open a tag ("<p>x <b</p>") or swallow the next one ("x </</p>"),
// and the text changes from one save to the next.
bool SourceTextStandsAlone(QStringView ASource)
{
  return !ASource.endsWith(u"</") && IndexOfHtmlTagStart(ASource, 0) < 0;
}

bool IsAsciiAlnumForReference(char16_t c)
{
  return IsAsciiLetterForTag(c) || (c >= u'0' && c <= u'9');
}

// Whether a text copied from ASource would read differently with ANext written right after it.
// Two texts meet without markup between them only after editing (or where the export leaves out
// an editor placeholder): a closing "<" the next text turns into a tag ("a <" + "b"), or an
// unfinished character reference the next text completes ("AT&am" + "p;T").
bool SourceJoinsWith(QStringView ASource, char16_t ANext)
{
  if (ASource.endsWith(u'<'))
    return IsAsciiLetterForTag(ANext) || ANext == u'/' || ANext == u'!' || ANext == u'?';
  if (!IsAsciiAlnumForReference(ANext) && ANext != u'#' && ANext != u';')
    return false;
  for (qsizetype i = ASource.size() - 1; i >= 0; --i) {
    const char16_t c = ASource[i].unicode();
    if (c == u'&')
      return true;
    if (!IsAsciiAlnumForReference(c) && c != u'#')
      return false;
  }
  return false;
}

// Writes one node that has no children to visit (everything but documents and elements); true
// when it was copied from its source.
bool AppendLeaf(QString &AOut, const THtmlNode *ANode)
{
  bool fromSource = !ANode->SyntaxModified && !ANode->SourceText.isEmpty();
  if (fromSource && ANode->Kind == THtmlNodeKind::hnText)
    fromSource = SourceTextStandsAlone(ANode->SourceText);
  // A comment the mail left open runs to its end; written before the tree's end tags, it would
  // take them in, one more with every save.
  if (fromSource && ANode->Kind == THtmlNodeKind::hnComment)
    fromSource = ANode->SourceText.size() >= 7 && ANode->SourceText.endsWith(u"-->");
  if (fromSource) {
    AOut.append(QStringView(ANode->SourceText));
    return true;
  }
  switch (ANode->Kind) {
  case THtmlNodeKind::hnText: AppendEscapedText(AOut, ANode->Text, false); break;
  case THtmlNodeKind::hnComment:
    AOut.append(u"<!--");
    AOut.append(ANode->Text);
    AOut.append(u"-->");
    break;
  case THtmlNodeKind::hnDoctype:
    AOut.append(u'<');
    AOut.append(ANode->Text);
    AOut.append(u'>');
    break;
  case THtmlNodeKind::hnRawText: AOut.append(ANode->Text); break;
  default: break;
  }
  return false;
}

} // namespace

// Iterative walk: an entry is visited on the way down (start tag) and again on the way up
// (end tag), so depth costs heap, not stack.
void SerializeHtmlNodeInto(QString &AOut, const THtmlNode *ANode, bool AExport, uint64_t AWatchTextId,
                           qsizetype *AWatchStart, qsizetype *AWatchLength)
{
  if (!ANode)
    return;
  struct TFrame {
    const THtmlNode *Node;
    bool Closing;
  };
  std::unordered_set<const THtmlNode *> emptyFormatting;
  if (AExport)
    CollectEmptyExportFormatting(ANode, emptyFormatting);
  std::vector<TFrame> stack{{ANode, false}};
  // The last text copied from its source, while nothing has been written after it.
  const THtmlNode *copied = nullptr;
  qsizetype copiedStart = 0;
  while (!stack.empty()) {
    const TFrame f = stack.back();
    stack.pop_back();
    const THtmlNode *n = f.Node;
    if (f.Closing) {
      if (n->SyntaxModified || n->SourceCloseToken.isEmpty()) {
        AOut.append(u"</");
        AOut.append(n->TagName);
        AOut.append(u'>');
      } else {
        AOut.append(QStringView(n->SourceCloseToken));
      }
      continue;
    }
    if (n->Kind == THtmlNodeKind::hnElement) {
      if (AExport && (IsExportHidden(n) || emptyFormatting.count(n) != 0))
        continue;
      AppendStartTag(AOut, n, AExport);
      if (IsHtmlVoidElement(n->TagName))
        continue;
      stack.push_back({n, true});
    } else if (n->Kind != THtmlNodeKind::hnDocument) {
      qsizetype before = AOut.size();
      const bool fromSource = AppendLeaf(AOut, n);
      const bool wrote = AOut.size() > before;
      if (wrote && copied && copiedStart + copied->SourceText.size() == before &&
          SourceJoinsWith(copied->SourceText, AOut[before].unicode())) {
        // The text before this one is written escaped after all.
        const QString next = AOut.mid(before);
        AOut.truncate(copiedStart);
        AppendEscapedText(AOut, copied->Text, false);
        if (AWatchTextId != 0 && *AWatchStart == copiedStart + 1 && copied->NodeId == AWatchTextId)
          *AWatchLength = AOut.size() - copiedStart;
        else if (AWatchTextId != 0 && *AWatchStart > copiedStart + 1)  // an empty text in between
          *AWatchStart = AOut.size() + 1;
        before = AOut.size();
        AOut.append(next);
      }
      if (wrote) {
        copied = fromSource && n->Kind == THtmlNodeKind::hnText ? n : nullptr;
        copiedStart = before;
      }
      if (AWatchTextId != 0 && n->Kind == THtmlNodeKind::hnText && n->NodeId == AWatchTextId) {
        *AWatchStart = before + 1;
        *AWatchLength = AOut.size() - before;
      }
      continue;
    }
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back({n->Children[i], false});
  }
}

QString SerializeHtmlNode(const THtmlNode *ANode, bool AExport)
{
  QString out;
  SerializeHtmlNodeInto(out, ANode, AExport, 0, nullptr, nullptr);
  return out;
}

QString THtmlDomDocument::ToHtml() const
{
  if (!FModified)
    return FOriginalHtml;
  QString out;
  out.reserve(FOriginalHtml.size() + FOriginalHtml.size() / 16);
  SerializeHtmlNodeInto(out, FRoot.get(), false, 0, nullptr, nullptr);
  return out;
}

QString THtmlDomDocument::ToHtmlForExport() const
{
  QString out;
  out.reserve(FOriginalHtml.size() + FOriginalHtml.size() / 16);
  SerializeHtmlNodeInto(out, FRoot.get(), true, 0, nullptr, nullptr);
  return out;
}

bool THtmlDomDocument::TryGetSerializedTextNodeSpan(uint64_t ANodeId, QString &AHtml, int &AStart, int &ALength)
{
  AHtml.clear();
  AStart = 0;
  ALength = 0;
  const THtmlNode *node = FindNodeById(ANodeId);
  if (!node || node->Kind != THtmlNodeKind::hnText)
    return false;
  qsizetype start = 0, length = 0;
  SerializeHtmlNodeInto(AHtml, FRoot.get(), false, ANodeId, &start, &length);
  AStart = int(start);
  ALength = int(length);
  return AStart > 0 && ALength >= 0 && AHtml.size() >= qsizetype(AStart) + ALength - 1;
}

namespace {

bool IsFragmentBlockElement(const THtmlNode *ANode)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnElement &&
         FastMatchText(ANode->TagName, {u"address", u"article", u"aside", u"blockquote", u"center", u"dd", u"div",
                                        u"dl", u"dt", u"fieldset", u"figcaption", u"figure", u"footer", u"form",
                                        u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"header", u"hr", u"li",
                                        u"main", u"nav", u"ol", u"p", u"pre", u"section", u"table", u"ul"});
}

THtmlNode *ShallowCopy(const THtmlNode *ANode)
{
  auto *c = new THtmlNode(ANode->Kind);
  c->TagName = ANode->TagName;
  c->Attributes = ANode->Attributes;
  c->SyntaxModified = true;
  return c;
}

// Deep copy of an atomic node's subtree: elements and text only.
THtmlNode *DeepCopyAtomic(const THtmlNode *ANode)
{
  THtmlNode *root = ShallowCopy(ANode);
  std::vector<std::pair<const THtmlNode *, THtmlNode *>> work{{ANode, root}};
  while (!work.empty()) {
    auto [src, dst] = work.back();
    work.pop_back();
    for (const THtmlNode *child : src->Children) {
      if (child->Kind == THtmlNodeKind::hnElement) {
        THtmlNode *c = ShallowCopy(child);
        dst->AppendChild(c);
        work.push_back({child, c});
      } else if (child->Kind == THtmlNodeKind::hnText) {
        auto *t = new THtmlNode(THtmlNodeKind::hnText);
        t->Text = child->Text;
        t->SourceText = child->SourceText;
        t->SyntaxModified = true;
        dst->AppendChild(t);
      }
    }
  }
  return root;
}

} // namespace

bool THtmlDomDocument::SerializeEditorRangeFragmentById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                                        int AEndOffset, QString &AHtmlFragment,
                                                        bool APreserveContainer)
{
  AHtmlFragment.clear();
  uint64_t sId = 0, eId = 0;
  int so = 0, eo = 0;
  if (!NormalizeEditorRangeById(AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, sId, so, eId, eo))
    return false;
  THtmlNode *sNode = FindNodeById(sId);
  THtmlNode *eNode = FindNodeById(eId);
  auto isLeaf = [](const THtmlNode *n) { return n && (n->Kind == THtmlNodeKind::hnText || IsEditorAtomicNode(n)); };
  if (!isLeaf(sNode) || !isLeaf(eNode))
    return false;

  QHash<const THtmlNode *, int> nodePos, leafPos;
  int nodeCount = 0, leafCount = 0;
  ForEachNodePreorder(FRoot.get(), [&](THtmlNode *n) {
    nodePos.insert(n, nodeCount++);
    const bool atomic = IsEditorAtomicNode(n);
    if (n->Kind == THtmlNodeKind::hnText || atomic)
      leafPos.insert(n, leafCount++);
    return !atomic;
  });
  auto caretLength = [](const THtmlNode *n) { return n->Kind == THtmlNodeKind::hnText ? int(n->Text.size()) : 1; };
  const int si = leafPos.value(sNode, -1), ei = leafPos.value(eNode, -1);
  if (si < 0 || ei < si || !(si < ei || so < eo) || so < 0 || so > caretLength(sNode) || eo < 0 ||
      eo > caretLength(eNode))
    return false;
  const int ni = nodePos.value(sNode, -1), nj = nodePos.value(eNode, -1);
  if (ni < 0 || nj < ni)
    return false;

  auto isAncestorOrSelf = [](const THtmlNode *a, const THtmlNode *n) {
    for (; n; n = n->Parent)
      if (n == a)
        return true;
    return false;
  };
  THtmlNode *container = sNode;
  while (container && !isAncestorOrSelf(container, eNode))
    container = container->Parent;
  if (!container)
    return false;
  if (container->Kind == THtmlNodeKind::hnText)
    while (container->Parent && container->Parent->Kind == THtmlNodeKind::hnElement &&
           !IsFragmentBlockElement(container->Parent))
      container = container->Parent;

  auto inRange = [&](const THtmlNode *n) {
    const int p = leafPos.value(n, -1);
    if (p < si || p > ei)
      return false;
    if (si == ei)
      return so < eo;
    if (p == si && so >= caretLength(n))
      return false;
    if (p == ei && eo <= 0)
      return false;
    return true;
  };

  // Clone restricted to the range, bottom-up with an explicit stack: a container's copy is
  // decided once all its children were copied.
  struct TFrame {
    const THtmlNode *Src;
    THtmlNode *Copy;
    int Next;
  };
  auto cloneLeafOrNull = [&](const THtmlNode *n) -> THtmlNode * {
    if (n->Kind == THtmlNodeKind::hnText) {
      if (!inRange(n))
        return nullptr;
      const int p = leafPos.value(n);
      int a = 0, b = int(n->Text.size());
      if (p == si)
        a = so;
      if (p == ei)
        b = eo;
      if (b <= a)
        return nullptr;
      auto *t = new THtmlNode(THtmlNodeKind::hnText);
      t->Text = n->Text.mid(a, b - a);
      t->SyntaxModified = true;
      return t;
    }
    if (IsEditorAtomicNode(n))
      return inRange(n) ? DeepCopyAtomic(n) : nullptr;
    return nullptr;
  };
  auto survives = [&](const THtmlNode *src, const THtmlNode *copy) {
    if (!copy->Children.IsEmpty())
      return true;
    const int p = nodePos.value(src, -1);
    return src->Kind == THtmlNodeKind::hnElement && p > ni && p < nj;
  };

  auto docCopy = std::make_unique<THtmlNode>(THtmlNodeKind::hnDocument);
  THtmlNode *rootClone = nullptr;
  if (container->Kind == THtmlNodeKind::hnText || IsEditorAtomicNode(container)) {
    rootClone = cloneLeafOrNull(container);
  } else {
    std::vector<TFrame> stack{{container, ShallowCopy(container), 0}};
    while (!stack.empty()) {
      TFrame &f = stack.back();
      if (f.Next < f.Src->Children.Count()) {
        const THtmlNode *child = f.Src->Children[f.Next++];
        if (child->Kind == THtmlNodeKind::hnElement && !IsEditorAtomicNode(child)) {
          stack.push_back({child, ShallowCopy(child), 0});
        } else if (THtmlNode *c = cloneLeafOrNull(child)) {
          f.Copy->AppendChild(c);
        }
        continue;
      }
      TFrame done = f;
      stack.pop_back();
      std::unique_ptr<THtmlNode> copy(done.Copy);
      const bool keep = survives(done.Src, copy.get());
      if (stack.empty()) {
        rootClone = keep ? copy.release() : nullptr;
      } else if (keep) {
        stack.back().Copy->AppendChild(copy.release());
      }
    }
  }
  if (!rootClone)
    return false;
  if (rootClone->Kind == THtmlNodeKind::hnDocument) {
    for (THtmlNode *c : rootClone->Children.ExtractAll())
      docCopy->AppendChild(c);
    delete rootClone;
  } else {
    docCopy->AppendChild(rootClone);
  }
  if (docCopy->Children.IsEmpty())
    return false;
  if (!APreserveContainer && docCopy->Children.Count() == 1 && IsFragmentBlockElement(docCopy->Children[0])) {
    THtmlNode *wrapper = docCopy->Children.ExtractAt(0);
    for (THtmlNode *c : wrapper->Children.ExtractAll())
      docCopy->AppendChild(c);
    delete wrapper;
  }
  AHtmlFragment = SerializeHtmlNode(docCopy.get(), false);
  return !AHtmlFragment.isEmpty();
}

} // namespace kivHtml
