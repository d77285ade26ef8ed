/*
 * Replaces whatever a selection covers, be it text, objects, several blocks or a table, and says
 * where the caret goes. ReplaceEditorRangeById first normalizes and orders the ends, settles the
 * simple cases, and decides from the blocks and cells around the ends whether the range is
 * allowed. Only then does it turn object ends into text positions, cut the content between them
 * and join the end block into the start block. A caret left in an empty text is moved by the
 * clean-up at the end. New nodes need ids before the caller can address them.
 */
#include "html/dom/kivHtml.EditorReplace.h"

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <algorithm>
#include <vector>

namespace kivHtml {

namespace {

// Gives null at once when FindCaretPlaceholder finds a placeholder for ANode. Otherwise it enters
// every other element, non-editable ones included, and the push order decides whether the first or
// the last text is met.
THtmlNode *EditorReplaceNonBlank(THtmlNode *ANode, bool AFirst)
{
  if (!ANode || FindCaretPlaceholder(ANode))
    return nullptr;
  std::vector<THtmlNode *> stack{ANode};
  while (!stack.empty()) {
    THtmlNode *n = stack.back();
    stack.pop_back();
    if (n->Kind == THtmlNodeKind::hnText) {
      if (!IsBlankText(n->Text))
        return n;
      continue;
    }
    if (IsCaretPlaceholder(n))
      continue;
    if (AFirst)
      for (int i = n->Children.Count() - 1; i >= 0; --i)
        stack.push_back(n->Children[i]);
    else
      for (int i = 0; i < n->Children.Count(); ++i)
        stack.push_back(n->Children[i]);
  }
  return nullptr;
}

bool EditorReplaceIsText(const THtmlNode *ANode)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnText;
}

bool EditorReplaceIsNonEmptyText(const THtmlNode *ANode)
{
  return EditorReplaceIsText(ANode) && !ANode->Text.isEmpty();
}

THtmlNode *EditorReplaceNewText(const QString &AText)
{
  auto *t = new THtmlNode(THtmlNodeKind::hnText);
  t->Text = AText;
  t->SyntaxModified = true;
  return t;
}

// SourceText must not outlive a change of Text, so it is cleared with it. The document is not
// marked here; callers do that.
void EditorReplaceSetText(THtmlNode *ANode, const QString &AText)
{
  ANode->Text = AText;
  ANode->SourceText.clear();
  ANode->SyntaxModified = true;
}

// The elements a join of blocks with different parents may reach through. Table, tr and inline
// elements are not among them, so such a join does not cross a table's structure.
bool EditorReplaceIsBlockContainer(const THtmlNode *ANode)
{
  if (!ANode)
    return false;
  if (ANode->Kind == THtmlNodeKind::hnDocument)
    return true;
  return ANode->Kind == THtmlNodeKind::hnElement &&
         FastMatchText(ANode->TagName,
                       {u"html", u"body", u"address", u"article", u"aside", u"blockquote", u"center", u"details",
                        u"div", u"fieldset", u"figcaption", u"figure", u"footer", u"form", u"header", u"main",
                        u"nav", u"section", u"summary", u"ul", u"ol", u"li", u"dl", u"dt", u"dd", u"td", u"th"});
}

THtmlNode *EditorReplaceCellOf(THtmlNode *ANode)
{
  return FindAncestorElement(ANode, {u"td", u"th"});
}

THtmlNode *EditorReplaceTableOfCell(THtmlNode *ACell)
{
  return ACell && ACell->Parent ? FindAncestorElement(ACell->Parent, {u"table"}) : nullptr;
}

// Compares the two paths from the root downwards; the last node they share is the answer. A node
// counts as its own ancestor, and nodes of different trees give null.
THtmlNode *EditorReplaceCommonAncestor(THtmlNode *A, THtmlNode *B)
{
  std::vector<THtmlNode *> pa, pb;
  for (THtmlNode *n = A; n; n = n->Parent)
    pa.push_back(n);
  for (THtmlNode *n = B; n; n = n->Parent)
    pb.push_back(n);
  THtmlNode *common = nullptr;
  for (auto ia = pa.rbegin(), ib = pb.rbegin(); ia != pa.rend() && ib != pb.rend() && *ia == *ib; ++ia, ++ib)
    common = *ia;
  return common;
}

// Removes, at every level from ANode up to (not including) ALimit, the siblings after (before)
// the path; each parent that lost a child is marked.
void EditorReplaceTrim(THtmlNode *ANode, THtmlNode *ALimit, bool AAfter)
{
  // ALimit must be ANode or lie above it, or the climb goes on to the root. ANode and its
  // ancestors stay. With children a, b, x, c and x on the path, trimming before removes a and b.
  for (THtmlNode *x = ANode; x && x != ALimit && x->Parent; x = x->Parent) {
    THtmlNode *p = x->Parent;
    const int i = p->Children.IndexOf(x);
    if (AAfter) {
      while (p->Children.Count() > i + 1) {
        p->Children.Delete(p->Children.Count() - 1);
        p->SyntaxModified = true;
      }
    } else {
      for (int k = 0; k < i; ++k) {
        p->Children.Delete(0);
        p->SyntaxModified = true;
      }
    }
  }
}

void EditorReplaceRemove(THtmlNode *ANode)
{
  if (THtmlNode *p = ANode ? ANode->Parent : nullptr) {
    const int i = p->Children.IndexOf(ANode);
    if (i >= 0) {
      p->Children.Delete(i);
      p->SyntaxModified = true;
    }
  }
}

// Block-level and table elements: an HTML parser closes a p (or a heading) before them or drops
// them outside a table, so they never go into such a block.
bool EditorReplaceIsFlowElement(const THtmlNode *ANode)
{
  return ANode->Kind == THtmlNodeKind::hnElement &&
         FastMatchText(ANode->TagName,
                       {u"address", u"article", u"aside", u"blockquote", u"center", u"details", u"dialog", u"dir",
                        u"div", u"dl", u"dd", u"dt", u"fieldset", u"figcaption", u"figure", u"footer", u"form",
                        u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"header", u"hgroup", u"hr", u"li", u"listing",
                        u"main", u"menu", u"nav", u"ol", u"p", u"plaintext", u"pre", u"search", u"section",
                        u"summary", u"table", u"ul", u"xmp", u"caption", u"col", u"colgroup", u"tbody", u"thead",
                        u"tfoot", u"tr", u"td", u"th", u"body", u"html", u"head"});
}

bool EditorReplaceHoldsFlow(THtmlNode *ANode)
{
  bool found = false;
  // ANode itself is tested too, so a span counts as soon as it wraps a div.
  ForEachNodePreorder(ANode, [&found](THtmlNode *n) {
    found = found || EditorReplaceIsFlowElement(n);
    return !found;
  });
  return found;
}

// Joins the end block into the start block. A p, heading or pre start block takes only the end
// block's leading inline content: moving a list, table or block into it would give markup that
// every HTML parser (and so every recipient) reads as a different tree. True when the end block
// has given all its children.
bool EditorReplaceJoin(THtmlNode *AStartBlock, THtmlNode *AEndBlock)
{
  const bool phrasingOnly =
      FastMatchText(AStartBlock->TagName, {u"p", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"pre"});
  // Each child is taken out before it is appended, so it has one owner at a time. If a p takes
  // over an li holding a text and a ul, the text moves, the ul stops the loop, and the li stays
  // with the ul in it.
  while (!AEndBlock->Children.IsEmpty()) {
    THtmlNode *c = AEndBlock->Children.First();
    if (phrasingOnly && EditorReplaceHoldsFlow(c))
      return false;
    AStartBlock->AppendChild(AEndBlock->Children.ExtractAt(0));
  }
  return true;
}

} // namespace

THtmlNode *FirstNonBlankTextNode(THtmlNode *ANode)
{
  return EditorReplaceNonBlank(ANode, true);
}

THtmlNode *LastNonBlankTextNode(THtmlNode *ANode)
{
  return EditorReplaceNonBlank(ANode, false);
}

void RemoveCaretPlaceholders(THtmlNode *ANode)
{
  if (!ANode)
    return;
  std::vector<THtmlNode *> work{ANode};
  while (!work.empty()) {
    THtmlNode *n = work.back();
    work.pop_back();
    // Runs backwards because a deletion shifts the children behind it. Deleted nodes are never put
    // on the work list; ANode itself is not removed, and nothing is marked as modified.
    for (int i = n->Children.Count() - 1; i >= 0; --i) {
      if (IsCaretPlaceholder(n->Children[i]))
        n->Children.Delete(i);
      else
        work.push_back(n->Children[i]);
    }
  }
}

// Offsets 0 and 1, in either order, cover the object, which is then replaced or deleted. Equal
// offsets insert the text before it (0) or after it (1), and an empty insertion is refused.
bool THtmlDomDocument::ReplaceObjectRangeById(uint64_t ANodeId, int AStartOffset, int AEndOffset,
                                              const QString &AReplacement, THtmlNode *&ACaretNode,
                                              int &ACaretOffset)
{
  ACaretNode = nullptr;
  ACaretOffset = 0;
  THtmlNode *object = FindNodeById(ANodeId);
  if (!ContainsNode(object) || !IsEditorAtomicNode(object))
    return false;
  const int a = std::min(AStartOffset, AEndOffset), b = std::max(AStartOffset, AEndOffset);
  if (a < 0 || b > 1)
    return false;
  const bool whole = a == 0 && b == 1;
  if (!whole && AReplacement.isEmpty())
    return false;
  THtmlNode *parent = object->Parent;
  if (!parent)
    return false;
  // The block and both neighbours are looked up while the object is still in the tree; after the
  // deletion it can no longer lead to them.
  THtmlNode *block = FindEditorBlock(object);
  int index = parent->Children.IndexOf(object);
  if (index < 0)
    return false;
  THtmlNode *previous = index > 0 ? parent->Children[index - 1] : nullptr;
  THtmlNode *next = index + 1 < parent->Children.Count() ? parent->Children[index + 1] : nullptr;
  // Deleting the object must leave a place for the caret; without one nothing is changed.
  if (whole && AReplacement.isEmpty() && !EditorReplaceIsNonEmptyText(previous) &&
      !EditorReplaceIsNonEmptyText(next) && !block)
    return false;
  if (whole)
    parent->Children.Delete(index);
  parent->SyntaxModified = true;
  if (!AReplacement.isEmpty()) {
    // Text joins a neighbouring text where there is one: "ab" before a br that is replaced by "X"
    // becomes "abX" with the caret at 3.
    if ((whole || a == 0) && EditorReplaceIsNonEmptyText(previous)) {
      EditorReplaceSetText(previous, previous->Text + AReplacement);
      ACaretNode = previous;
      ACaretOffset = int(previous->Text.size());
    } else if (!whole && a == 1 && EditorReplaceIsNonEmptyText(next)) {
      EditorReplaceSetText(next, AReplacement + next->Text);
      ACaretNode = next;
      ACaretOffset = int(AReplacement.size());
    } else {
      THtmlNode *t = EditorReplaceNewText(AReplacement);
      // After a deletion, index is the slot the object had; otherwise it is the place in front of
      // it.
      parent->InsertChild(!whole && a == 1 ? index + 1 : index, t);
      ACaretNode = t;
      ACaretOffset = int(AReplacement.size());
    }
  } else if (EditorReplaceIsNonEmptyText(previous)) {
    ACaretNode = previous;
    ACaretOffset = int(previous->Text.size());
  } else if (EditorReplaceIsNonEmptyText(next)) {
    ACaretNode = next;
    ACaretOffset = 0;
  } else if (block) {
    ACaretNode = AppendCaretPlaceholder(block);
    block->SyntaxModified = true;
  }
  if (!ACaretNode)
    return false;
  AssignMissingNodeIds(parent);
  // The placeholder is appended to the block, which may lie above the parent when the object sits
  // in an inline element.
  if (block && block != parent)
    AssignMissingNodeIds(block);
  MarkModified();
  return true;
}

namespace {

// An empty caret text node goes; the caret moves to a neighbouring text or into a placeholder.
void EditorReplaceCaretCleanUp(THtmlDomDocument &ADoc, THtmlNode *&ACaretNode, int &ACaretOffset)
{
  // Deleting all of a p's only text ends here: the empty text goes and a placeholder takes its
  // slot. Only direct siblings with text are taken as the caret's new home. A caret in a non-empty
  // text or at an object stays.
  THtmlNode *c = ACaretNode;
  if (!EditorReplaceIsText(c) || !c->Text.isEmpty() || !c->Parent)
    return;
  THtmlNode *p = c->Parent;
  const int i = p->Children.IndexOf(c);
  if (i < 0)
    return;
  // After the deletion the next sibling has moved to index i.
  p->Children.Delete(i);
  THtmlNode *previous = i > 0 ? p->Children[i - 1] : nullptr;
  THtmlNode *next = i < p->Children.Count() ? p->Children[i] : nullptr;
  if (EditorReplaceIsNonEmptyText(previous)) {
    ACaretNode = previous;
    ACaretOffset = int(previous->Text.size());
  } else if (EditorReplaceIsNonEmptyText(next)) {
    ACaretNode = next;
    ACaretOffset = 0;
  } else {
    ACaretNode = InsertCaretPlaceholder(p, i);
    ACaretOffset = 0;
  }
  p->SyntaxModified = true;
  ADoc.AssignMissingNodeIds(p);
  ADoc.MarkModified();
}

bool EditorReplaceIsPositionNode(const THtmlNode *ANode);

// The first (last) text node or atomic object of a subtree in document order, not looking into
// atomic objects.
THtmlNode *EditorReplacePositionIn(THtmlNode *ANode, bool AFirst)
{
  // Unlike FindCaretLeaf it also enters non-editable elements. Empty and blank texts count as
  // positions.
  std::vector<THtmlNode *> stack{ANode};
  while (!stack.empty()) {
    THtmlNode *n = stack.back();
    stack.pop_back();
    if (EditorReplaceIsPositionNode(n))
      return n;
    if (AFirst)
      for (int i = n->Children.Count() - 1; i >= 0; --i)
        stack.push_back(n->Children[i]);
    else
      for (int i = 0; i < n->Children.Count(); ++i)
        stack.push_back(n->Children[i]);
  }
  return nullptr;
}

// The nearest position node after (before) a node's subtree in document order.
THtmlNode *EditorReplacePositionBeside(THtmlNode *ANode, bool AAfter)
{
  // Climbs one level at a time and searches the nearest siblings first; ANode's own subtree is
  // never entered.
  for (THtmlNode *x = ANode; x->Parent; x = x->Parent) {
    THtmlNode *p = x->Parent;
    const int i = p->Children.IndexOf(x);
    if (AAfter) {
      for (int k = i + 1; k < p->Children.Count(); ++k)
        if (THtmlNode *n = EditorReplacePositionIn(p->Children[k], true))
          return n;
    } else {
      for (int k = i - 1; k >= 0; --k)
        if (THtmlNode *n = EditorReplacePositionIn(p->Children[k], false))
          return n;
    }
  }
  return nullptr;
}

// The text between two text positions (AStart before AEnd) as the document's text range
// replacement does it: the start keeps its text before the offset plus the replacement, the end
// its text after the offset, texts between are emptied and atomic objects between removed. Only
// the range is walked.
bool EditorReplaceBetween(THtmlDomDocument &ADoc, THtmlNode *AStart, int AStartOffset, THtmlNode *AEnd,
                          int AEndOffset, const QString &AReplacement)
{
  bool changed = false;
  std::vector<THtmlNode *> objects;
  // Both ends are different text nodes. From "abc", a bold "de", a br and "fgh", the range from 1
  // in the first to 2 in the last with "X" leaves "aX", an empty bold text and "h".
  THtmlPreorderCursor c(AStart);
  c.Next(false);
  while (c.Current() && c.Current() != AEnd) {
    THtmlNode *n = c.Current();
    if (IsEditorAtomicNode(n)) {
      // Removed only after the walk, so the cursor never stands on a deleted node. Texts inside an
      // object are passed over, since they go with it.
      objects.push_back(n);
      c.Next(false);
      continue;
    }
    if (n->Kind == THtmlNodeKind::hnText && !n->Text.isEmpty()) {
      EditorReplaceSetText(n, QString());
      changed = true;
    }
    c.Next(true);
  }
  if (!c.Current())
    return false;
  for (THtmlNode *o : objects)
    EditorReplaceRemove(o);
  changed = changed || !objects.empty();
  const QString head = AStart->Text.left(AStartOffset) + AReplacement;
  if (head != AStart->Text) {
    EditorReplaceSetText(AStart, head);
    changed = true;
  }
  const QString tail = AEnd->Text.mid(AEndOffset);
  if (tail != AEnd->Text) {
    EditorReplaceSetText(AEnd, tail);
    changed = true;
  }
  if (changed)
    ADoc.MarkModified();
  return changed;
}

int EditorReplacePositionLength(const THtmlNode *ANode)
{
  return ANode->Kind == THtmlNodeKind::hnText ? int(ANode->Text.size()) : 1;
}

bool EditorReplaceIsPositionNode(const THtmlNode *ANode)
{
  return ANode->Kind == THtmlNodeKind::hnText || IsEditorAtomicNode(ANode);
}

} // namespace

// Whenever this returns false, ACaretNode is null. The steps depend on their order: the range is
// sorted and checked before the tree is touched, and objects and texts between the ends go before
// blocks are joined.
bool THtmlDomDocument::ReplaceEditorRangeById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                              int AEndOffset, const QString &AReplacement, THtmlNode *&ACaretNode,
                                              int &ACaretOffset)
{
  ACaretNode = nullptr;
  ACaretOffset = 0;
  uint64_t sid = 0, eid = 0;
  int so = 0, eo = 0;
  if (!NormalizeEditorRangeById(AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, sid, so, eid, eo))
    return false;
  THtmlNode *s = FindNodeById(sid), *e = FindNodeById(eid);
  auto valid = [this](const THtmlNode *n, int o) {
    return ContainsNode(n) && EditorReplaceIsPositionNode(n) && o >= 0 && o <= EditorReplacePositionLength(n);
  };
  if (!valid(s, so) || !valid(e, eo))
    return false;

  if (s == e) {
    if (s->Kind != THtmlNodeKind::hnText)
      return ReplaceObjectRangeById(s->NodeId, so, eo, AReplacement, ACaretNode, ACaretOffset);
    // Normalizing keeps the caller's order, hence min and max. "hello" from 4 to 1 with "XY"
    // becomes "hXYo", caret at 3. That sum holds because both ends are already on cluster
    // boundaries, so ReplaceTextRange does not move them.
    const int a = std::min(so, eo), b = std::max(so, eo);
    if (!ReplaceTextRange(s, a, s, b, AReplacement))
      return false;
    ACaretNode = s;
    ACaretOffset = a + int(AReplacement.size());
    EditorReplaceCaretCleanUp(*this, ACaretNode, ACaretOffset);
    return true;
  }

  // Positions inside an atomic object (text in a picture) are no positions of the editor.
  auto insideObject = [](const THtmlNode *n) {
    for (const THtmlNode *p = n->Parent; p; p = p->Parent)
      if (IsEditorAtomicNode(p))
        return true;
    return false;
  };
  if (insideObject(s) || insideObject(e))
    return false;
  if (IsBeforeInDocument(e, s)) {
    std::swap(s, e);
    std::swap(so, eo);
  }

  // A selection of a whole table removes it.
  if (AReplacement.isEmpty()) {
    THtmlNode *table = FindAncestorElement(s, {u"table"});
    if (table && table->Parent && table == FindAncestorElement(e, {u"table"})) {
      THtmlNode *first = EditorReplacePositionIn(table, true), *last = EditorReplacePositionIn(table, false);
      // Both ends must be the table's outermost positions; one character less and only the content
      // of the cells is cut.
      if (s == first && so == 0 && e == last && eo == EditorReplacePositionLength(last)) {
        // Found before the deletion, while the table still has its place. Both lie outside it, so
        // they outlive it.
        THtmlNode *before = EditorReplacePositionBeside(table, false);
        THtmlNode *after = EditorReplacePositionBeside(table, true);
        THtmlNode *parent = table->Parent;
        const int index = parent->Children.IndexOf(table);
        parent->Children.Delete(index);
        parent->SyntaxModified = true;
        if (before) {
          ACaretNode = before;
          ACaretOffset = EditorReplacePositionLength(before);
        } else if (after) {
          ACaretNode = after;
          ACaretOffset = 0;
        } else {
          ACaretNode = InsertCaretPlaceholder(parent, index);
        }
        AssignMissingNodeIds(parent);
        MarkModified();
        return true;
      }
    }
  }

  // Classification.
  THtmlNode *sb = FindEditorBlock(s), *eb = FindEditorBlock(e);
  // Siblings are two blocks under one parent, cousins two blocks whose paths to the common
  // ancestor run through block containers only, cells two different cells of one table. The first
  // two kinds are joined; cells keep their borders.
  const bool sibling = sb && eb && sb != eb && sb->Parent && sb->Parent == eb->Parent &&
                       sb->Parent->Children.IndexOf(sb) < sb->Parent->Children.IndexOf(eb);
  bool cousin = false;
  THtmlNode *common = nullptr, *startTop = nullptr, *endTop = nullptr;
  if (!sibling && sb && eb && sb != eb && sb->Parent != eb->Parent) {
    common = EditorReplaceCommonAncestor(sb, eb);
    if (common) {
      bool containers = EditorReplaceIsBlockContainer(common);
      for (THtmlNode *n = sb->Parent; containers && n && n != common; n = n->Parent)
        containers = EditorReplaceIsBlockContainer(n);
      for (THtmlNode *n = eb->Parent; containers && n && n != common; n = n->Parent)
        containers = EditorReplaceIsBlockContainer(n);
      // The children of the common ancestor that hold each block. For an li in a ul and a p beside
      // that ul, these are the ul and the p itself.
      startTop = FindChildOnPath(common, sb);
      endTop = FindChildOnPath(common, eb);
      cousin = containers && startTop && endTop && startTop != endTop &&
               common->Children.IndexOf(startTop) < common->Children.IndexOf(endTop);
    }
  }
  THtmlNode *sc = EditorReplaceCellOf(s), *ec = EditorReplaceCellOf(e);
  THtmlNode *cellTable = EditorReplaceTableOfCell(sc);
  const bool cells = sc && ec && sc != ec && cellTable && cellTable == EditorReplaceTableOfCell(ec);
  // Refuses a range with one end in a cell and the other outside it, unless both lie in cells of
  // the same table.
  if (!(sc == ec || cells))
    return false;
  // With one block for both ends, or no block at one of them, the text is cut and nothing is
  // joined. Other pairs of blocks are refused, still before any change to the tree.
  if (!(!sb || !eb || sb == eb || sibling || cousin || cells))
    return false;

  // Ends at objects become text positions, so the objects lie inside the range.
  std::vector<std::pair<THtmlNode *, bool>> made;  // a made text and whether its parent was touched before
  // The texts made here get their ids at once: whatever part of the document the joins below
  // give new ids, these may lie outside it.
  auto toText = [this, &made](THtmlNode *&ANode, int &AOffset) {
    if (ANode->Kind == THtmlNodeKind::hnText)
      return;
    THtmlNode *p = ANode->Parent;
    const int i = p->Children.IndexOf(ANode);
    // Behind an object the position becomes the start of the next text, in front of it the end of
    // the previous one. An empty text is made where none stands there, so an img at the start of
    // its parent gets one before it.
    if (AOffset == 1) {
      THtmlNode *next = i + 1 < p->Children.Count() ? p->Children[i + 1] : nullptr;
      if (!EditorReplaceIsText(next)) {
        next = EditorReplaceNewText(QString());
        made.emplace_back(next, p->SyntaxModified);
        p->InsertChild(i + 1, next);
        p->SyntaxModified = true;
        AssignMissingNodeIds(next);
      }
      ANode = next;
      AOffset = 0;
    } else {
      THtmlNode *previous = i > 0 ? p->Children[i - 1] : nullptr;
      if (!EditorReplaceIsText(previous)) {
        previous = EditorReplaceNewText(QString());
        made.emplace_back(previous, p->SyntaxModified);
        p->InsertChild(i, previous);
        p->SyntaxModified = true;
        AssignMissingNodeIds(previous);
      }
      ANode = previous;
      AOffset = int(previous->Text.size());
    }
  };
  if (!s->Parent || !e->Parent)
    return false;
  toText(s, so);
  toText(e, eo);

  // Two object ends can meet in one text: from behind a br to the front of an img with "abc"
  // between them, both become that text, at 0 and 3.
  const bool changed = s != e ? EditorReplaceBetween(*this, s, so, e, eo, AReplacement)
                              : ReplaceTextRange(s, std::min(so, eo), s, std::max(so, eo), AReplacement);
  // Nothing changed and no blocks to join, so the made texts are taken out again. Backwards,
  // because with two in one parent the second saved the flag the first had already set; the first
  // one's value must be restored last. For siblings and cousins the join alone is an edit.
  if (!changed && !sibling && !cousin) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      THtmlNode *parent = it->first->Parent;
      parent->Children.Delete(parent->Children.IndexOf(it->first));
      parent->SyntaxModified = it->second;
    }
    return false;
  }

  if (sibling) {
    // Trimming comes before the join: afterwards the rest of the end block would stand behind s
    // and be cut as well.
    EditorReplaceTrim(s, sb, true);
    EditorReplaceTrim(e, eb, false);
    const bool whole = EditorReplaceJoin(sb, eb);
    THtmlNode *parent = sb->Parent;
    const int from = parent->Children.IndexOf(sb) + 1, to = parent->Children.IndexOf(eb);
    // Each deletion moves the next block to the same index. With sb at 2 and eb at 5, from is 3,
    // two blocks go, and eb is then at 3.
    for (int k = from; k < to; ++k)
      parent->Children.Delete(from);
    if (whole)
      parent->Children.Delete(from);
    else
      eb->SyntaxModified = true;
    sb->SyntaxModified = parent->SyntaxModified = true;
    AssignMissingNodeIds(sb);
    MarkModified();
  } else if (cousin) {
    // Trims up to the outer nodes, not just the blocks, so list items after the start item go too.
    EditorReplaceTrim(s, startTop, true);
    EditorReplaceTrim(e, endTop, false);
    const bool whole = EditorReplaceJoin(sb, eb);
    for (THtmlNode *n = sb; n && n != common; n = n->Parent)
      n->SyntaxModified = true;
    // Done while eb is still there; the removal below may delete it and its parents.
    for (THtmlNode *n = eb; n && n != common; n = n->Parent)
      n->SyntaxModified = true;
    const int from = common->Children.IndexOf(startTop) + 1, to = common->Children.IndexOf(endTop);
    for (int k = from; k < to; ++k)
      common->Children.Delete(from);
    THtmlNode *gone = whole ? eb : nullptr;
    // Climbs from the emptied end block and also removes parents left without children: a ul goes
    // with its last li.
    while (gone && gone != common) {
      THtmlNode *p = gone->Parent;
      EditorReplaceRemove(gone);
      gone = p && p != common && p->Children.IsEmpty() ? p : nullptr;
    }
    common->SyntaxModified = true;
    AssignMissingNodeIds(common);
    MarkModified();
  } else if (cells) {
    // The cells keep their own content and are not merged; only the paths up to the table are
    // marked.
    for (THtmlNode *n = sc; n && n != cellTable; n = n->Parent)
      n->SyntaxModified = true;
    for (THtmlNode *n = ec; n && n != cellTable; n = n->Parent)
      n->SyntaxModified = true;
    AssignMissingNodeIds(cellTable);
    MarkModified();
  }
  // The text s survives the trimming, which removes only siblings of its path, and now holds its
  // old start plus the replacement.
  ACaretNode = s;
  ACaretOffset = so + int(AReplacement.size());
  EditorReplaceCaretCleanUp(*this, ACaretNode, ACaretOffset);
  if (ACaretNode && ACaretNode->Parent)
    AssignMissingNodeIds(ACaretNode->Parent);
  return true;
}

} // namespace kivHtml
