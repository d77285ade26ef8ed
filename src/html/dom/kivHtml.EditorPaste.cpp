#include "html/dom/kivHtml.EditorPaste.h"

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.EditorReplace.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <QSet>

#include <memory>
#include <vector>

namespace kivHtml {

QString DecodeStyleForInspection(QStringView AStyle)
{
  QString out;
  out.reserve(AStyle.size());
  const qsizetype n = AStyle.size();
  auto isHex = [](char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
  };
  qsizetype i = 0;
  while (i < n) {
    const char16_t c = AStyle[i].unicode();
    if (c == u'/' && i + 1 < n && AStyle[i + 1] == u'*') {
      const qsizetype end = AStyle.indexOf(u"*/", i + 2);
      i = end < 0 ? n : end + 2;
      continue;
    }
    if (c == u'\\') {
      if (i + 1 >= n) {
        ++i;
        continue;
      }
      const char16_t d = AStyle[i + 1].unicode();
      if (isHex(d)) {
        uint32_t cp = 0;
        qsizetype j = i + 1;
        while (j < n && j < i + 7 && isHex(AStyle[j].unicode())) {
          const char16_t h = AStyle[j].unicode();
          cp = cp * 16 + uint32_t(h <= u'9' ? h - u'0' : (h | 0x20) - u'a' + 10);
          ++j;
        }
        if (cp >= 1 && cp <= 0xFFFF)
          out += QChar(char16_t(cp));
        if (j < n && AStyle[j].unicode() <= 0x20)
          ++j;
        i = j;
        continue;
      }
      if (d == u'\n' || d == u'\f' || d == u'\r') {
        i += 2;
        continue;
      }
      out += QChar(d);
      i += 2;
      continue;
    }
    if (c > 0x20)
      out += QChar(c);
    ++i;
  }
  return AsciiLower(out);
}

namespace {

// Elements that go with everything inside them: they run code, load documents or resources, or
// take input. The SVG animation elements can aim an href at a script URL past the attribute
// rules; an SVG foreignObject switches a real parser back to HTML inside the SVG, where markup
// this parser reads as harmless can become live elements in the recipient's mail program.
constexpr QStringView EditorPasteDeletedTags[] = {
    u"applet", u"base", u"button", u"embed", u"frame", u"frameset", u"head", u"iframe", u"input", u"link", u"meta",
    u"noscript", u"object", u"script", u"select", u"style", u"template", u"textarea", u"title",
    u"animate", u"set", u"animatemotion", u"animatetransform", u"foreignobject"};

bool EditorPasteAttributeUnsafe(const THtmlNode *AElement, int AIndex)
{
  const QString name = AsciiLower(TrimAscii(AElement->Attributes.Name(AIndex)));
  if (name.isEmpty() || FastStartsText(u"on", name))
    return true;
  if (FastMatchText(name, {u"action", u"background", u"contenteditable", u"formaction", u"formmethod", u"poster",
                           u"srcdoc", u"srcset", u"xlink:href", KivEditorPlaceholderAttr, KivEditorScaffoldAttr,
                           u"data-kiv-editor-list-source-tag"}))
    return true;
  const QString &value = AElement->Attributes.ValueFromIndex(AIndex);
  if (name == u"href")
    return !IsAllowedLinkHref(value);
  if (name == u"src") {
    // Clipboard content never names local files: file: is kept only for images the user picks.
    QString scheme;
    ExtractUrlScheme(TrimAscii(value), scheme);
    return !IsAllowedEditorImageSource(value) || scheme == u"file";
  }
  if (name == u"style") {
    const QString decoded = DecodeStyleForInspection(value);
    for (QStringView bad : {QStringView(u"expression"), QStringView(u"javascript:"), QStringView(u"vbscript:"),
                            QStringView(u"behavior:"), QStringView(u"-moz-binding"), QStringView(u"url("),
                            QStringView(u"image-set(")})
      if (decoded.contains(bad))
        return true;
  }
  return false;
}

} // namespace

void SanitizePastedHtml(THtmlNode *ANode)
{
  if (!ANode)
    return;
  std::vector<THtmlNode *> work{ANode};
  while (!work.empty()) {
    THtmlNode *n = work.back();
    work.pop_back();
    n->SyntaxModified = true;
    if (n->Kind != THtmlNodeKind::hnElement && n->Kind != THtmlNodeKind::hnDocument)
      continue;
    if (n->Kind == THtmlNodeKind::hnElement) {
      if (n->TagName.contains(u':'))
        n->TagName = QStringLiteral("span");
      for (int i = n->Attributes.Count() - 1; i >= 0; --i)
        if (EditorPasteAttributeUnsafe(n, i))
          n->Attributes.Delete(i);
    }
    if (n->Children.IsEmpty())
      continue;
    // Rebuilt in one pass: deleting one by one would be quadratic in long child lists.
    std::vector<THtmlNode *> keep;
    for (THtmlNode *c : n->Children.ExtractAll()) {
      const bool drop = c->Kind == THtmlNodeKind::hnComment || c->Kind == THtmlNodeKind::hnDoctype ||
                        c->Kind == THtmlNodeKind::hnRawText ||
                        (c->Kind == THtmlNodeKind::hnElement &&
                         FastMatchText(c->TagName, EditorPasteDeletedTags, int(std::size(EditorPasteDeletedTags)) - 1));
      if (drop)
        delete c;
      else
        keep.push_back(c);
    }
    for (THtmlNode *c : keep)
      n->Children.Add(c);
    for (auto it = keep.rbegin(); it != keep.rend(); ++it)
      work.push_back(*it);
  }
}

namespace {

bool EditorPasteIsBlock(const THtmlNode *ANode)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnElement &&
         FastMatchText(ANode->TagName, KivPasteBlockTags.data(), int(KivPasteBlockTags.size()) - 1);
}

// Inserts ANodes into AParent at AIndex in one rebuild of the child list.
void EditorPasteInsertAll(THtmlNode *AParent, int AIndex, const std::vector<THtmlNode *> &ANodes)
{
  std::vector<THtmlNode *> old = AParent->Children.ExtractAll();
  for (int i = 0; i < AIndex && i < int(old.size()); ++i)
    AParent->Children.Add(old[size_t(i)]);
  for (THtmlNode *n : ANodes)
    AParent->AppendChild(n);
  for (size_t i = size_t(std::max(AIndex, 0)); i < old.size(); ++i)
    AParent->Children.Add(old[i]);
}

// Elements that hold or order blocks without being one: a block met inside an inline element is
// lifted out, these never are.
bool EditorPasteIsTablePart(const THtmlNode *ANode)
{
  return FastMatchText(ANode->TagName,
                       {u"caption", u"col", u"colgroup", u"tbody", u"td", u"tfoot", u"th", u"thead", u"tr"});
}

bool EditorPasteIsInlineHost(const THtmlNode *ANode)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnElement && !EditorPasteIsBlock(ANode) &&
         !EditorPasteIsTablePart(ANode);
}

// How many inline elements around a block are carried into it. Deeper nesting keeps its text but
// not its formatting, so a hostile fragment of thousands of nested spans around many blocks
// cannot multiply into millions of copies.
constexpr int EditorPasteMaxCarriedFormats = 32;

// Rebuilds AInline, an inline element holding blocks, as a run of nodes in which no block sits
// inside an inline element: every block comes out to the level of AInline, and the inline
// elements that stood around it are copied around its content (into list items and table cells
// for lists and tables), as around the text before and after it. Nothing is dropped except the
// emptied inline elements themselves; only the first copy of an element keeps its id. Iterative:
// fragments nest arbitrarily.
std::vector<THtmlNode *> EditorPasteLiftBlocks(THtmlNode *AInline)
{
  // The inline elements with a block somewhere below them: preorder, then children before parents.
  std::vector<THtmlNode *> order;
  ForEachNodePreorder(AInline, [&order](THtmlNode *n) {
    order.push_back(n);
    return true;
  });
  QSet<const THtmlNode *> holdsBlock;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const THtmlNode *n = *it;
    if (n != AInline && n->Parent &&
        ((n->Kind == THtmlNodeKind::hnElement && !EditorPasteIsInlineHost(n)) || holdsBlock.contains(n)))
      holdsBlock.insert(n->Parent);
  }

  struct TContext {
    THtmlNode *Container;
    std::vector<const THtmlNode *> Formats;  // outermost first, at most the carried number
    int Depth = 0;                           // inline levels entered, also those not carried
    std::vector<THtmlNode *> Open;           // copies of Formats[0 .. Open.size() - 1], open now
  };
  struct TFrame {
    std::vector<THtmlNode *> Items;
    size_t Next = 0;
    bool Inline = false;
  };
  auto holder = std::make_unique<THtmlNode>(THtmlNodeKind::hnElement);
  holder->TagName = QStringLiteral("div");
  std::vector<TContext> contexts(1);
  contexts.back().Container = holder.get();
  std::vector<std::unique_ptr<THtmlNode>> emptied;  // the entered inline elements, freed at the end
  std::vector<TFrame> frames;
  QSet<const THtmlNode *> withId;
  const auto enterInline = [&](THtmlNode *AElement) {
    TContext &c = contexts.back();
    ++c.Depth;
    if (int(c.Formats.size()) < EditorPasteMaxCarriedFormats)
      c.Formats.push_back(AElement);
    frames.push_back({AElement->Children.ExtractAll(), 0, true});
  };
  const auto append = [&](THtmlNode *ANode) {
    TContext &c = contexts.back();
    const bool blank = ANode->Kind == THtmlNodeKind::hnText && IsBlankText(ANode->Text);
    // Blank text between blocks gets no formatting of its own.
    if (!blank || !c.Open.empty()) {
      while (c.Open.size() < c.Formats.size()) {
        const THtmlNode *format = c.Formats[c.Open.size()];
        THtmlNode *copy = CloneElementShallow(format);
        // The first copy keeps the element's id; an id may name one element only.
        if (!withId.contains(format))
          withId.insert(format);
        else
          for (int i = copy->Attributes.Count() - 1; i >= 0; --i)
            if (SameTextAscii(TrimAscii(copy->Attributes.Name(i)), u"id"))
              copy->Attributes.Delete(i);
        (c.Open.empty() ? c.Container : c.Open.back())->AppendChild(copy);
        c.Open.push_back(copy);
      }
    }
    (c.Open.empty() ? c.Container : c.Open.back())->AppendChild(ANode);
  };

  emptied.emplace_back(AInline);
  enterInline(AInline);
  while (!frames.empty()) {
    TFrame &f = frames.back();
    if (f.Next == f.Items.size()) {
      const bool wasInline = f.Inline;
      frames.pop_back();
      if (!wasInline) {
        contexts.pop_back();
        continue;
      }
      TContext &c = contexts.back();
      --c.Depth;
      if (int(c.Formats.size()) > c.Depth)
        c.Formats.pop_back();
      if (c.Open.size() > c.Formats.size())
        c.Open.pop_back();
      continue;
    }
    THtmlNode *n = f.Items[f.Next++];
    n->Parent = nullptr;
    if (n->Kind == THtmlNodeKind::hnElement && !EditorPasteIsInlineHost(n)) {
      // A block (or table part) closes the copies open around text and takes its own.
      TContext &c = contexts.back();
      c.Open.clear();
      c.Container->AppendChild(n);
      TContext inner;
      inner.Container = n;
      inner.Formats = c.Formats;
      inner.Depth = int(c.Formats.size());
      contexts.push_back(std::move(inner));
      frames.push_back({n->Children.ExtractAll(), 0, false});
    } else if (holdsBlock.contains(n)) {
      emptied.emplace_back(n);
      enterInline(n);
    } else {
      append(n);
    }
  }
  std::vector<THtmlNode *> out = holder->Children.ExtractAll();
  for (THtmlNode *n : out)
    n->Parent = nullptr;
  return out;
}

// No block of the fragment stays inside an inline element: written out inside a paragraph, the
// next reading would close the paragraph there and leave the text after it outside any block.
void EditorPasteLiftBlocksOutOfInlines(THtmlNode *ARoot)
{
  const auto holdsBlock = [](THtmlNode *AInline) {
    bool found = false;
    ForEachNodePreorder(AInline, [&found, AInline](THtmlNode *d) {
      if (!found && d != AInline && d->Kind == THtmlNodeKind::hnElement && !EditorPasteIsInlineHost(d))
        found = true;
      return !found;
    });
    return found;
  };
  std::vector<THtmlNode *> work{ARoot};
  while (!work.empty()) {
    THtmlNode *c = work.back();
    work.pop_back();
    QSet<const THtmlNode *> lift;
    for (THtmlNode *child : c->Children) {
      if (child->Kind == THtmlNodeKind::hnElement && !EditorPasteIsInlineHost(child))
        work.push_back(child);
      else if (EditorPasteIsInlineHost(child) && holdsBlock(child))
        lift.insert(child);
    }
    if (lift.isEmpty())
      continue;
    // Rebuilt in one pass; what comes out of a lifted element holds no inline block any more.
    std::vector<THtmlNode *> rebuilt;
    for (THtmlNode *child : c->Children.ExtractAll()) {
      if (lift.contains(child)) {
        child->Parent = nullptr;
        for (THtmlNode *n : EditorPasteLiftBlocks(child))
          rebuilt.push_back(n);
      } else {
        rebuilt.push_back(child);
      }
    }
    for (THtmlNode *n : rebuilt)
      c->AppendChild(n);
    c->SyntaxModified = true;
  }
}

THtmlNode *EditorPasteNewText(const QString &AText)
{
  auto *t = new THtmlNode(THtmlNodeKind::hnText);
  t->Text = AText;
  t->SyntaxModified = true;
  return t;
}

// The sanitised top-level nodes of the fragment, taken out of their own document and without
// ids (the edited document gives them fresh ones). False when nothing is left.
bool EditorPastePrepare(const QString &AHtmlFragment, std::vector<THtmlNode *> &ANodes)
{
  ANodes.clear();
  if (IsBlankText(AHtmlFragment))
    return false;
  std::unique_ptr<THtmlDomDocument> fragment = THtmlDomDocument::Parse(
      QStringLiteral("<html><body><div data-kiv-editor-clipboard-fragment-root=\"1\">") + AHtmlFragment +
      QStringLiteral("</div></body></html>"));
  THtmlNode *root = nullptr;
  ForEachNodePreorder(fragment->Root(), [&root](THtmlNode *n) {
    if (root)
      return false;
    if (n->Kind == THtmlNodeKind::hnElement &&
        n->Attributes.IndexOfName(u"data-kiv-editor-clipboard-fragment-root") >= 0 &&
        SameTextAscii(n->Attributes.Value(u"data-kiv-editor-clipboard-fragment-root"), u"1"))
      root = n;
    return !root;
  });
  if (!root)
    return false;
  SanitizePastedHtml(root);
  EditorPasteLiftBlocksOutOfInlines(root);
  const int i = root->Attributes.IndexOfName(u"data-kiv-editor-clipboard-fragment-root");
  if (i >= 0)
    root->Attributes.Delete(i);
  std::vector<THtmlNode *> nodes = root->Children.ExtractAll();
  size_t from = 0, to = nodes.size();
  while (from < to && nodes[from]->Kind == THtmlNodeKind::hnText && IsBlankText(nodes[from]->Text))
    ++from;
  while (to > from && nodes[to - 1]->Kind == THtmlNodeKind::hnText && IsBlankText(nodes[to - 1]->Text))
    --to;
  for (size_t k = 0; k < nodes.size(); ++k) {
    if (k >= from && k < to) {
      nodes[k]->Parent = nullptr;
      ANodes.push_back(nodes[k]);
    } else {
      delete nodes[k];
    }
  }
  // The fragment's ids came from its own source positions and would collide with the document's.
  for (THtmlNode *n : ANodes)
    ForEachNodePreorder(n, [](THtmlNode *d) {
      d->NodeId = 0;
      return true;
    });
  return !ANodes.empty();
}

void EditorPasteFree(std::vector<THtmlNode *> &ANodes)
{
  for (THtmlNode *n : ANodes)
    delete n;
  ANodes.clear();
}

} // namespace

bool THtmlDomDocument::ReplaceEditorRangeWithHtmlFragmentById(uint64_t AStartNodeId, int AStartOffset,
                                                              uint64_t AEndNodeId, int AEndOffset,
                                                              const QString &AHtmlFragment, THtmlNode *&ACaretNode,
                                                              int &ACaretOffset)
{
  ACaretNode = nullptr;
  ACaretOffset = 0;
  std::vector<THtmlNode *> nodes;
  if (!EditorPastePrepare(AHtmlFragment, nodes))
    return false;
  // Whatever is not inserted in the end is freed here.
  struct TFreeGuard {
    std::vector<THtmlNode *> &Nodes;
    ~TFreeGuard() { EditorPasteFree(Nodes); }
  } guard{nodes};

  bool block = false;
  for (THtmlNode *n : nodes)
    block = block || EditorPasteIsBlock(n);

  // Reaching a caret.
  uint64_t sid = 0, eid = 0;
  int so = 0, eo = 0;
  if (!NormalizeEditorRangeById(AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, sid, so, eid, eo))
    return false;
  THtmlNode *caret = nullptr;
  int offset = 0;
  if (sid == eid && so == eo) {
    caret = FindNodeById(sid);
    offset = so;
  } else if (!ReplaceEditorRangeById(sid, so, eid, eo, QString(), caret, offset)) {
    return false;
  }
  if (caret && IsEditorAtomicNode(caret)) {
    THtmlNode *parent = caret->Parent;
    const int index = parent ? parent->Children.IndexOf(caret) : -1;
    if (index < 0)
      return false;
    caret = InsertCaretPlaceholder(parent, offset == 1 ? index + 1 : index);
    offset = 0;
    AssignMissingNodeIds(parent);
    MarkModified();
  }
  if (!caret)
    return false;

  if (!block) {
    THtmlNode *parent = nullptr;
    int at = -1;
    QString rest;
    if (THtmlNode *ph = FindCaretPlaceholder(caret)) {
      parent = ph->Parent;
      at = parent ? parent->Children.IndexOf(ph) : -1;
      if (at < 0)
        return false;
      parent->Children.Delete(at);
    } else {
      if (caret->Kind != THtmlNodeKind::hnText || !caret->Parent)
        return false;
      parent = caret->Parent;
      at = parent->Children.IndexOf(caret);
      if (at < 0)
        return false;
      rest = caret->Text.mid(offset);
      SetNodeText(caret, caret->Text.left(offset));
      if (caret->Text.isEmpty())
        parent->Children.Delete(at);
      else
        ++at;
    }
    THtmlNode *last = nodes.back();
    const int after = at + int(nodes.size());
    EditorPasteInsertAll(parent, at, nodes);
    nodes.clear();
    if (!rest.isEmpty()) {
      ACaretNode = EditorPasteNewText(rest);
      parent->InsertChild(after, ACaretNode);
      ACaretOffset = 0;
    } else if (THtmlNode *t = LastNonBlankTextNode(last)) {
      ACaretNode = t;
      ACaretOffset = int(t->Text.size());
    } else {
      ACaretNode = InsertCaretPlaceholder(parent, after);
      ACaretOffset = 0;
    }
    parent->SyntaxModified = true;
    ClearEditorScaffold(parent);
    AssignMissingNodeIds(parent);
    MarkModified();
    return true;
  }

  // Block paste: the paragraph is broken at the caret and the blocks go between its halves.
  THtmlNode *b = FindEditorBlock(caret);
  if (!b)
    return false;
  const uint64_t bid = b->NodeId;
  THtmlNode *next = nullptr;
  int nextOffset = 0;
  if (caret->NodeId == 0 || !InsertParagraphBreakById(caret->NodeId, offset, caret->NodeId, offset, next, nextOffset))
    return false;
  b = FindNodeById(bid);
  THtmlNode *b2 = FindEditorBlock(next);
  if (!b || !b2 || b == b2 || !b->Parent || b->Parent != b2->Parent)
    return false;
  THtmlNode *parent = b->Parent;

  std::vector<THtmlNode *> blocks;
  THtmlNode *open = nullptr;
  for (THtmlNode *n : nodes) {
    if (EditorPasteIsBlock(n)) {
      open = nullptr;
      blocks.push_back(n);
    } else if (!open && n->Kind == THtmlNodeKind::hnText && IsBlankText(n->Text)) {
      delete n;
    } else {
      if (!open) {
        open = new THtmlNode(THtmlNodeKind::hnElement);
        open->TagName = QStringLiteral("p");
        open->SyntaxModified = true;
        blocks.push_back(open);
      }
      open->AppendChild(n);
    }
  }
  nodes.clear();
  const bool inList = parent->Kind == THtmlNodeKind::hnElement && FastMatchText(parent->TagName, {u"ul", u"ol"});
  if (inList && SameTextAscii(b2->TagName, u"li")) {
    for (THtmlNode *&blk : blocks) {
      if (SameTextAscii(blk->TagName, u"p")) {
        blk->TagName = QStringLiteral("li");
      } else if (!SameTextAscii(blk->TagName, u"li")) {
        auto *li = new THtmlNode(THtmlNodeKind::hnElement);
        li->TagName = QStringLiteral("li");
        li->SyntaxModified = true;
        li->AppendChild(blk);
        blk = li;
      }
    }
  } else {
    // A list item (or dd, dt) outside its list is closed by the next parse of the written HTML
    // together with the item around it: it comes in as a paragraph.
    const bool inDl = parent->Kind == THtmlNodeKind::hnElement && SameTextAscii(parent->TagName, u"dl");
    for (THtmlNode *blk : blocks)
      if ((!inList && SameTextAscii(blk->TagName, u"li")) || (!inDl && FastMatchText(blk->TagName, {u"dd", u"dt"})))
        blk->TagName = QStringLiteral("p");
  }
  THtmlNode *lastBlock = blocks.empty() ? nullptr : blocks.back();
  EditorPasteInsertAll(parent, parent->Children.IndexOf(b2), blocks);
  if (!HasListItemContent(b)) {
    parent->Children.Delete(parent->Children.IndexOf(b));
  }
  bool found = false;
  if (HasListItemContent(b2)) {
    for (THtmlNode *t : CollectTextNodes(b2))
      if (!t->Text.isEmpty()) {
        ACaretNode = t;
        ACaretOffset = 0;
        found = true;
        break;
      }
  } else {
    const int at = parent->Children.IndexOf(b2);
    parent->Children.Delete(at);
    if (THtmlNode *t = lastBlock ? LastNonBlankTextNode(lastBlock) : nullptr) {
      ACaretNode = t;
      ACaretOffset = int(t->Text.size());
    } else {
      auto *p = new THtmlNode(THtmlNodeKind::hnElement);
      p->TagName = QStringLiteral("p");
      p->SyntaxModified = true;
      ACaretNode = AppendCaretPlaceholder(p);
      ACaretOffset = 0;
      parent->InsertChild(lastBlock ? parent->Children.IndexOf(lastBlock) + 1 : at, p);
    }
    found = true;
  }
  parent->SyntaxModified = true;
  ClearEditorScaffold(parent);
  AssignMissingNodeIds(parent);
  MarkModified();
  return found;
}

} // namespace kivHtml
