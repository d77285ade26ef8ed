/*
 * Splits content at the caret for paragraph and line breaks, and gives empty places an anchor
 * where a caret can stand. InsertParagraphBreakById first removes the selected range, then
 * InsertParagraphBreakAt chooses between a cell without blocks, an empty list item and an ordinary
 * block. SplitBlockAtCaret returns the second half detached; the caller inserts it, cleans up
 * placeholders, fills empty halves and only then assigns ids and marks the document modified.
 * EnsureEditorCaretAnchors is a separate pass from the root that adds elements or placeholders
 * where no caret could stand.
 */
#include "html/dom/kivHtml.EditorBreaks.h"

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.EditorTables.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <algorithm>
#include <vector>

namespace kivHtml {

namespace {

bool EditorBreaksIsElement(const THtmlNode *ANode, std::initializer_list<QStringView> ATags)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnElement && FastMatchText(ANode->TagName, ATags);
}

THtmlNode *EditorBreaksNewElement(const QString &ATag)
{
  auto *e = new THtmlNode(THtmlNodeKind::hnElement);
  e->TagName = ATag;
  e->SyntaxModified = true;
  return e;
}

// The index of a child, searched from both ends at once: a paste inserts thousands of
// paragraphs in front of the same tail of siblings, and the block it splits next is always the
// one it inserted last.
int EditorBreaksIndexOf(const THtmlNode *AParent, const THtmlNode *AChild)
{
  for (int i = 0, j = AParent->Children.Count() - 1; i <= j; ++i, --j) {
    if (AParent->Children[j] == AChild)
      return j;
    if (AParent->Children[i] == AChild)
      return i;
  }
  return -1;
}

// Whether a block-level element lies anywhere below ANode: wrapped into a p, it would end the
// paragraph when the text is read again (a div inside an inline element of a cell, an empty p
// inside a list item).
bool EditorBreaksHoldsBlock(const THtmlNode *ANode)
{
  bool found = false;
  ForEachNodePreorder(const_cast<THtmlNode *>(ANode), [&found, ANode](THtmlNode *n) {
    if (found)
      return false;
    // The set above plus the other start tags that close an open p.
    if (n != ANode && n->Kind == THtmlNodeKind::hnElement &&
        (FastMatchText(n->TagName, KivInlineOnlyCellBreakers.data(), int(KivInlineOnlyCellBreakers.size()) - 1) ||
         FastMatchText(n->TagName, {u"li", u"details", u"dialog", u"figcaption", u"hgroup", u"menu", u"summary",
                                    u"search", u"listing", u"xmp", u"plaintext"})))
      found = true;
    return !found;
  });
  return found;
}

// Whether removing the empty placeholders below ALimit frees ACaret: it goes with the first
// placeholder without visible text on its way up.
bool EditorBreaksCaretDoomed(const THtmlNode *ACaret, const THtmlNode *ALimit)
{
  for (const THtmlNode *n = ACaret; n && n != ALimit; n = n->Parent)
    if (IsCaretPlaceholder(n) && !HasVisibleText(n))
      return true;
  return false;
}

// Empty placeholders of both halves go; a caret that went with them moves to the first text of
// its half.
void EditorBreaksRemoveEmptyPlaceholders(THtmlNode *AFirst, THtmlNode *ASecond, THtmlNode *&ACaret)
{
  // Asked before anything is removed, because afterwards the caret's node may be gone and its
  // parents could not be read.
  const bool doomed = ACaret && EditorBreaksCaretDoomed(ACaret, ASecond);
  RemoveEmptyCaretPlaceholders(AFirst);
  RemoveEmptyCaretPlaceholders(ASecond);
  if (doomed) {
    const std::vector<THtmlNode *> texts = CollectTextNodes(ASecond);
    ACaret = texts.empty() ? nullptr : texts.front();
  }
}

// An empty caret text gives way to a placeholder, which then holds the caret.
void EditorBreaksEmptyCaretText(THtmlNode *&ACaret)
{
  if (!ACaret || ACaret->Kind != THtmlNodeKind::hnText || !ACaret->Text.isEmpty() || !ACaret->Parent)
    return;
  THtmlNode *parent = ACaret->Parent;
  const int i = parent->Children.IndexOf(ACaret);
  if (i < 0)
    return;
  // The placeholder goes in at i and pushes the empty text to i + 1, where the next line deletes
  // it. ACaret is then redirected, since it pointed at the deleted node.
  THtmlNode *text = InsertCaretPlaceholder(parent, i);
  parent->Children.Delete(i + 1);
  parent->SyntaxModified = true;
  ACaret = text;
}

} // namespace

bool IsCaretBlockElement(const THtmlNode *ANode)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnElement &&
         FastMatchText(ANode->TagName, KivCaretBlockTags.data(), int(KivCaretBlockTags.size()) - 1);
}

// Stops at the first td or th, so text directly in a cell is not assigned to a div that surrounds
// the whole table. InsertParagraphBreakAt needs that null to take its cell branch.
THtmlNode *FindEditorBlockInCell(THtmlNode *ANode)
{
  for (THtmlNode *n = ANode; n; n = n->Parent) {
    if (IsEditorBlockElement(n))
      return n;
    if (EditorBreaksIsElement(n, {u"td", u"th"}))
      return nullptr;
  }
  return nullptr;
}

// The counterpart of FindEditorBlockInCell: whichever of block and cell comes first on the way up
// decides, so a cell is returned only when no block lies between it and ANode.
THtmlNode *FindEnclosingCell(THtmlNode *ANode)
{
  for (THtmlNode *n = ANode; n; n = n->Parent) {
    if (EditorBreaksIsElement(n, {u"td", u"th"}))
      return n;
    if (IsEditorBlockElement(n))
      return nullptr;
  }
  return nullptr;
}

bool IsInlineOnlyCell(const THtmlNode *ACell)
{
  return EditorBreaksIsElement(ACell, {u"td", u"th"}) && !EditorBreaksHoldsBlock(ACell);
}

// Differs from HasListItemContent in that a placeholder counts, since it already carries a caret,
// and so does a no-break space. Non-editable elements are passed over with everything in them.
bool HasCaretContent(const THtmlNode *ANode)
{
  bool found = false;
  ForEachNodePreorder(const_cast<THtmlNode *>(ANode), [&found](THtmlNode *n) {
    if (found)
      return false;
    switch (n->Kind) {
    case THtmlNodeKind::hnText: found = !IsBlankText(n->Text); return false;
    case THtmlNodeKind::hnElement:
      if (IsNonEditableElement(n))
        return false;
      if (IsEditorAtomicNode(n) || IsCaretPlaceholder(n)) {
        found = true;
        return false;
      }
      return true;
    case THtmlNodeKind::hnDocument: return true;
    default: return false;
    }
  });
  return found;
}

void MoveChildren(THtmlNode *AFrom, THtmlNode *ATo)
{
  if (!AFrom || !ATo || AFrom == ATo)
    return;
  for (THtmlNode *c : AFrom->Children.ExtractAll())
    ATo->AppendChild(c);
}

// Divides the container in two along the path to the caret. For a p holding ab, an em with cdef
// and then gh, a caret after cd leaves ab and the em with cd in place, and returns a new p with an
// em holding ef, followed by gh. The result is detached and belongs to the caller. If the caret is
// not below AContainer, the result is an empty copy and ANewCaret stays null.
THtmlNode *SplitBlockAtCaret(THtmlNode *AContainer, THtmlNode *ACaretNode, int AOffset, THtmlNode *&ANewCaret)
{
  ANewCaret = nullptr;
  if (!AContainer)
    return nullptr;
  THtmlNode *result = CloneElementShallow(AContainer);
  if (!FindChildOnPath(AContainer, ACaretNode))
    return result;
  // From the caret up: each level's copy takes the copy from below, then the followers of the
  // child on the path.
  const int k = std::clamp(AOffset, 0, int(ACaretNode->Text.size()));
  auto *rest = new THtmlNode(THtmlNodeKind::hnText);
  rest->Text = ACaretNode->Text.mid(k);
  rest->SyntaxModified = true;
  if (k < ACaretNode->Text.size()) {
    ACaretNode->Text.truncate(k);
    ACaretNode->SyntaxModified = true;
  }
  ANewCaret = rest;
  THtmlNode *lower = rest;
  THtmlNode *child = ACaretNode;
  // The containment test above guarantees that the climb meets AContainer, so the loop needs no
  // null check.
  for (THtmlNode *level = ACaretNode->Parent;; level = level->Parent) {
    THtmlNode *copy = level == AContainer ? result : CloneElementShallow(level);
    copy->AppendChild(lower);
    const int i = level->Children.IndexOf(child);
    while (level->Children.Count() > i + 1)
      copy->AppendChild(level->Children.ExtractAt(i + 1));
    if (level == AContainer)
      break;
    lower = copy;
    child = level;
  }
  return result;
}

// With a selection, the break goes where ReplaceEditorRangeById leaves the caret, not at the old
// start. An empty range skips the replace and breaks at the normalized start.
bool THtmlDomDocument::InsertParagraphBreakById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                                int AEndOffset, THtmlNode *&ACaretNode, int &ACaretOffset)
{
  ACaretNode = nullptr;
  ACaretOffset = 0;
  uint64_t sid = 0, eid = 0;
  int so = 0, eo = 0;
  if (!NormalizeEditorRangeById(AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, sid, so, eid, eo))
    return false;
  THtmlNode *s = FindNodeById(sid), *e = FindNodeById(eid);
  if (!OrderTextRange(s, so, eo, e))
    return false;
  THtmlNode *caret = s;
  int offset = so;
  if (s != e || so != eo) {
    if (!ReplaceEditorRangeById(s->NodeId, so, e->NodeId, eo, QString(), caret, offset))
      return false;
  }
  return InsertParagraphBreakAt(caret, offset, ACaretNode, ACaretOffset);
}

// Refuses a node that is not a text of this document, or an offset outside its text, before the
// tree is touched. After a split ACaretOffset stays 0, because the caret begins the new half; only
// the list item branch can report another offset.
bool THtmlDomDocument::InsertParagraphBreakAt(THtmlNode *ANode, int AOffset, THtmlNode *&ACaretNode,
                                              int &ACaretOffset)
{
  ACaretNode = nullptr;
  ACaretOffset = 0;
  if (!ANode || ANode->Kind != THtmlNodeKind::hnText || !ContainsNode(ANode) || AOffset < 0 ||
      AOffset > ANode->Text.size())
    return false;
  THtmlNode *n = ANode;
  const int k = GraphemeBoundary(ANode->Text, AOffset, false);
  THtmlNode *block = FindEditorBlockInCell(n);

  if (!block) {
    THtmlNode *cell = FindEnclosingCell(n);
    if (!IsInlineOnlyCell(cell))
      return false;
    THtmlNode *caret = nullptr;
    // The split copies the cell itself, yet the row must not gain a cell: tail only carries the
    // second half until p2 takes its children, and then the shell is deleted.
    THtmlNode *tail = SplitBlockAtCaret(cell, n, k, caret);
    if (!caret) {
      delete tail;
      return false;
    }
    auto *p1 = EditorBreaksNewElement(QStringLiteral("p"));
    MoveChildren(cell, p1);
    auto *p2 = EditorBreaksNewElement(QStringLiteral("p"));
    MoveChildren(tail, p2);
    delete tail;
    cell->AppendChild(p1);
    cell->AppendChild(p2);
    cell->SyntaxModified = true;
    // Called once p1 sits in the cell, so the climb also clears a marker on the cell, row or
    // section above it.
    ClearEditorScaffold(p1);
    ClearEditorScaffold(p2);
    EditorBreaksRemoveEmptyPlaceholders(p1, p2, caret);
    EditorBreaksEmptyCaretText(caret);
    if (!HasVisibleText(p1))
      AppendCaretPlaceholder(p1);
    if (!HasVisibleText(p2) || !caret)
      caret = AppendCaretPlaceholder(p2);
    AssignMissingNodeIds(cell);
    MarkModified();
    ACaretNode = caret;
    return true;
  }

  if (!block->Parent)
    return false;

  // A break in an empty item leaves the list instead of adding another item. In a nested list
  // HandleStructuralTabById does the work, and the break succeeds only if that changed something.
  if (SameTextAscii(block->TagName, u"li") && !HasListItemContent(block)) {
    THtmlNode *list = block->Parent;
    if (EditorBreaksIsElement(list, {u"ul", u"ol"}) && EditorBreaksIsElement(list->Parent, {u"li"})) {
      bool changed = false;
      const bool r = HandleStructuralTabById(n->NodeId, k, true, ACaretNode, ACaretOffset, changed);
      return r && changed;
    }
    THtmlNode *grand = list->Parent;
    const int i = list->Children.IndexOf(block);
    // A list directly under the document node has nowhere to put the paragraph; a list kept
    // inside a p would get a block inside the paragraph, which ends it when read again.
    if (!grand || i < 0 || FindAncestorElement(grand, {u"p"}))
      return false;
    // Without an li in front, the first part of the list would have no item left, so it is
    // dissolved further down instead of kept.
    bool hasItemBefore = false;
    for (int x = 0; x < i && !hasItemBefore; ++x)
      hasItemBefore = EditorBreaksIsElement(list->Children[x], {u"li"});
    THtmlNode *firstFollower = nullptr;
    for (int x = i + 1; x < list->Children.Count() && !firstFollower; ++x)
      if (EditorBreaksIsElement(list->Children[x], {u"li"}))
        firstFollower = list->Children[x];
    // Read while the list is still whole, because the number depends on the items in front. In 1,
    // 2, an empty 3 and 4, the follower gets value 4; without it the second list would count from
    // its own start again.
    int32_t number = 0;
    const bool numbered = firstFollower && OrderedListItemNumber(list, firstFollower, number);
    std::vector<THtmlNode *> followers;
    while (list->Children.Count() > i + 1)
      followers.push_back(list->Children.ExtractAt(i + 1));
    list->Children.ExtractAt(i);
    THtmlNode *list2 = nullptr;
    if (firstFollower) {
      list2 = CloneElementShallow(list);
      for (THtmlNode *f : followers)
        list2->AppendChild(f);
      followers.clear();
      if (numbered)
        SetListItemValue(firstFollower, number);
    }
    int j = grand->Children.IndexOf(list);
    int at = j + 1;
    if (hasItemBefore) {
      list->SyntaxModified = true;
    } else {
      // The list's place is taken by its remaining nodes, and at moves past each, so the paragraph
      // lands behind them. ExtractAll empties the list before it is deleted.
      grand->Children.ExtractAt(j);
      at = j;
      for (THtmlNode *c : list->Children.ExtractAll())
        grand->InsertChild(at++, c);
      delete list;
    }
    // A paragraph cannot hold a block; an item that holds one becomes a div.
    block->TagName = EditorBreaksHoldsBlock(block) ? QStringLiteral("div") : QStringLiteral("p");
    block->SyntaxModified = true;
    // An li added by EnsureEditorCaretAnchorsIn carries this marker, which must not pass on to the
    // paragraph.
    const int scaffold = block->Attributes.IndexOfName(KivEditorScaffoldAttr);
    if (scaffold >= 0)
      block->Attributes.Delete(scaffold);
    grand->InsertChild(at++, block);
    if (list2)
      grand->InsertChild(at++, list2);
    for (THtmlNode *f : followers)
      grand->InsertChild(at++, f);
    grand->SyntaxModified = true;
    AssignMissingNodeIds(grand);
    MarkModified();
    // The item was moved and renamed, not copied, so the text node that held the caret is still
    // the right one.
    ACaretNode = n;
    ACaretOffset = std::min(k, int(n->Text.size()));
    return true;
  }

  THtmlNode *parent = block->Parent;
  THtmlNode *caret = nullptr;
  THtmlNode *tail = SplitBlockAtCaret(block, n, k, caret);
  if (!caret) {
    delete tail;
    return false;
  }
  parent->InsertChild(EditorBreaksIndexOf(parent, block) + 1, tail);
  parent->SyntaxModified = true;
  // The tail was cloned with the block's attributes, so it may carry a marker too and needs a call
  // of its own.
  ClearEditorScaffold(block);
  ClearEditorScaffold(tail);
  EditorBreaksRemoveEmptyPlaceholders(block, tail, caret);
  // Plain spaces at the start of a block normally collapse when shown, so the whole run becomes
  // one no-break space: two spaces and def turn into a no-break space and def. EditorLeadingSpace
  // records the exchange on the node.
  if (caret && caret->Text.startsWith(u' ')) {
    qsizetype spaces = 0;
    while (spaces < caret->Text.size() && caret->Text[spaces] == u' ')
      ++spaces;
    caret->Text = QString(QChar(0x00A0)) + caret->Text.mid(spaces);
    caret->SyntaxModified = true;
    caret->EditorLeadingSpace = true;
  }
  EditorBreaksEmptyCaretText(caret);
  if (!HasVisibleText(block))
    AppendCaretPlaceholder(block);
  if (!HasVisibleText(tail) || !caret)
    caret = AppendCaretPlaceholder(tail);
  AssignMissingNodeIds(tail);
  AssignMissingNodeIds(block);
  MarkModified();
  ACaretNode = caret;
  return true;
}

// Cuts the text in place and puts a br and the rest behind it in the same parent, so the block is
// not split: abcd with the caret after ab becomes ab, br, cd. ACaretOffset stays 0, the start of
// the new line.
bool THtmlDomDocument::InsertLineBreakById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                           int AEndOffset, THtmlNode *&ACaretNode, int &ACaretOffset)
{
  ACaretNode = nullptr;
  ACaretOffset = 0;
  THtmlNode *s = FindNodeById(AStartNodeId), *e = FindNodeById(AEndNodeId);
  int so = AStartOffset, eo = AEndOffset;
  if (!OrderTextRange(s, so, eo, e))
    return false;
  THtmlNode *n = s;
  int k = so;
  if (s != e || so != eo) {
    if (!ReplaceEditorRangeById(s->NodeId, so, e->NodeId, eo, QString(), n, k))
      return false;
  }
  THtmlNode *parent = n ? n->Parent : nullptr;
  if (!parent || n->Kind != THtmlNodeKind::hnText)
    return false;
  const int i = parent->Children.IndexOf(n);
  if (i < 0)
    return false;
  k = std::clamp(k, 0, int(n->Text.size()));
  auto *rest = new THtmlNode(THtmlNodeKind::hnText);
  rest->Text = n->Text.mid(k);
  rest->SyntaxModified = true;
  if (k < n->Text.size()) {
    n->Text.truncate(k);
    n->SyntaxModified = true;
  }
  parent->InsertChild(i + 1, EditorBreaksNewElement(QStringLiteral("br")));
  parent->InsertChild(i + 2, rest);
  parent->SyntaxModified = true;
  // With nothing after the caret, the empty rest at i + 2 gives the new line nothing to show, so a
  // placeholder at i + 3 does and takes the caret.
  ACaretNode = rest->Text.isEmpty() ? InsertCaretPlaceholder(parent, i + 3) : rest;
  AssignMissingNodeIds(parent);
  MarkModified();
  return true;
}

int THtmlDomDocument::EnsureEditorCaretAnchors()
{
  bool content = false;
  return EnsureEditorCaretAnchorsIn(FRoot.get(), content);
}

// An element without caret content gets a placeholder if it is a caret block, or the missing child
// elements if it is a container such as a table; others just report themselves empty to their
// parent. The result counts the anchors added, and AHasContent tells whether ATop has caret
// content afterwards.
int THtmlDomDocument::EnsureEditorCaretAnchorsIn(THtmlNode *ATop, bool &AHasContent)
{
  AHasContent = false;
  if (!ATop)
    return 0;
  // One post-order pass: each node's caret content is known once its children are done, so no
  // subtree is asked twice.
  int count = 0;
  struct TFrame {
    THtmlNode *Node;
    int Next;
    int Count;  // the children present before the walk; anchors are added after them
    bool Content;
  };
  auto anchorFor = [this, &count](THtmlNode *x) {
    auto hasChildTag = [x](QStringView tag) {
      for (const THtmlNode *c : x->Children)
        if (c->Kind == THtmlNodeKind::hnElement && SameTextAscii(c->TagName, tag))
          return true;
      return false;
    };
    // Missing elements from the outside in: an empty table gets tbody, tr and td, with the
    // placeholder in the td. An empty chain leaves x as it is.
    QStringList chain;
    if (x->Kind == THtmlNodeKind::hnDocument) {
      if (!hasChildTag(u"html"))
        chain = {QStringLiteral("p")};
    } else if (EditorBreaksIsElement(x, {u"ul", u"ol"})) {
      chain = {QStringLiteral("li")};
    } else if (EditorBreaksIsElement(x, {u"dl"})) {
      chain = {QStringLiteral("dd")};
    } else if (EditorBreaksIsElement(x, {u"table"})) {
      chain = {QStringLiteral("tbody"), QStringLiteral("tr"), QStringLiteral("td")};
    } else if (EditorBreaksIsElement(x, {u"thead"})) {
      chain = {QStringLiteral("tr"), QStringLiteral("th")};
    } else if (EditorBreaksIsElement(x, {u"tbody", u"tfoot"})) {
      chain = {QStringLiteral("tr"), QStringLiteral("td")};
    } else if (EditorBreaksIsElement(x, {u"tr"})) {
      bool ownCell = false;
      for (const THtmlNode *c : x->Children)
        ownCell = ownCell || EditorBreaksIsElement(c, {u"td", u"th"});
      // A row without cells that is reported as covered by spans has its columns taken already,
      // and a td added there would widen the table.
      if (ownCell || !IsTableRowCoveredBySpans(x))
        chain = {QStringLiteral("td")};
    } else if (EditorBreaksIsElement(x, {u"body"})) {
      chain = {QStringLiteral("p")};
    } else if (EditorBreaksIsElement(x, {u"html"})) {
      if (!hasChildTag(u"body"))
        chain = {QStringLiteral("body"), QStringLiteral("p")};
    }
    if (chain.isEmpty())
      return false;
    THtmlNode *at = x;
    for (qsizetype i = 0; i < chain.size(); ++i) {
      THtmlNode *e = EditorBreaksNewElement(chain[i]);
      // Marking the outermost element is enough, as ClearEditorScaffold climbs from the edited
      // text and meets it.
      if (i == 0)
        e->Attributes.Append(QString::fromUtf16(KivEditorScaffoldAttr), QStringLiteral("1"));
      at->AppendChild(e);
      at = e;
    }
    AppendCaretPlaceholder(at);
    ++count;
    return true;
  };
  std::vector<TFrame> stack;
  const bool topSettled = ATop->Kind == THtmlNodeKind::hnElement && (IsEditorAtomicNode(ATop) || IsCaretPlaceholder(ATop));
  stack.push_back({ATop, 0, ATop->Children.Count(), topSettled});
  while (!stack.empty()) {
    TFrame &f = stack.back();
    // f is a reference into stack, and push_back may move the frames. Nothing touches f after the
    // push; the loop fetches the top frame anew.
    if (f.Next < f.Count) {
      THtmlNode *c = f.Node->Children[f.Next++];
      switch (c->Kind) {
      case THtmlNodeKind::hnText:
        f.Content = f.Content || !IsBlankText(c->Text);
        break;
      case THtmlNodeKind::hnElement:
        if (IsNonEditableElement(c))
          break;
        if (IsEditorAtomicNode(c) || IsCaretPlaceholder(c))
          f.Content = true;  // its children are still visited, its content is settled
        stack.push_back({c, 0, c->Children.Count(), IsEditorAtomicNode(c) || IsCaretPlaceholder(c)});
        break;
      default: break;
      }
      continue;
    }
    // Node and content are copied out because pop_back below ends the life of f.
    THtmlNode *x = f.Node;
    bool content = f.Content;
    if (!content) {
      if (IsCaretBlockElement(x)) {
        AppendCaretPlaceholder(x);
        ++count;
        content = true;
      } else {
        content = anchorFor(x);
      }
    }
    stack.pop_back();
    // An anchor counts as content for the parent, so a table whose empty cell was just filled gets
    // no second anchor.
    if (!stack.empty() && content)
      stack.back().Content = true;
    else if (stack.empty())
      AHasContent = content;
  }
  if (count > 0) {
    AssignMissingNodeIds(ATop);
    MarkModified();
  }
  return count;
}

} // namespace kivHtml
