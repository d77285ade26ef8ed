/*
 * Gives the editing commands their tests and small tree edits: where a caret can stand, which
 * block or marked element encloses a node, and whether a subtree holds content. The ancestor
 * searches climb Parent links starting at the given node itself, while the content tests go down
 * through ForEachNodePreorder. Nodes built here carry no ids and leave the document unmarked, so a
 * caller finishes with AssignMissingNodeIds and MarkModified, as EnsureEditableTextNode does.
 */
#include "html/dom/kivHtml.EditorBlocks.h"

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <algorithm>
#include <vector>

namespace kivHtml {

bool IsBlankText(QStringView AText)
{
  return TrimAscii(AText).isEmpty();
}

// Hands back the text node, not the span, since callers store it as the caret position. With three
// children, an AIndex of 7 inserts at 3 and -1 at 0.
THtmlNode *InsertCaretPlaceholder(THtmlNode *AElement, int AIndex)
{
  if (!AElement)
    return nullptr;
  auto *span = new THtmlNode(THtmlNodeKind::hnElement);
  span->TagName = QStringLiteral("span");
  span->Attributes.Append(QString::fromUtf16(KivEditorPlaceholderAttr), QStringLiteral("1"));
  span->Attributes.Append(QStringLiteral("style"), QStringLiteral("color:transparent"));
  span->SyntaxModified = true;
  auto *text = new THtmlNode(THtmlNodeKind::hnText);
  text->Text = QString(QChar(0x00A0));
  text->SyntaxModified = true;
  span->AppendChild(text);
  AElement->InsertChild(std::clamp(AIndex, 0, AElement->Children.Count()), span);
  return text;
}

THtmlNode *AppendCaretPlaceholder(THtmlNode *AElement)
{
  return AElement ? InsertCaretPlaceholder(AElement, AElement->Children.Count()) : nullptr;
}

bool IsCaretPlaceholder(const THtmlNode *ANode)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnElement &&
         ANode->Attributes.IndexOfName(KivEditorPlaceholderAttr) >= 0 &&
         SameTextAscii(ANode->Attributes.Value(KivEditorPlaceholderAttr), u"1");
}

bool IsEditorTabElement(const THtmlNode *ANode)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnElement && ANode->Attributes.IndexOfName(KivEditorTabAttr) >= 0 &&
         SameTextAscii(ANode->Attributes.Value(KivEditorTabAttr), u"1");
}

THtmlNode *FindCaretPlaceholder(THtmlNode *ANode)
{
  for (THtmlNode *n = ANode; n; n = n->Parent)
    if (IsCaretPlaceholder(n))
      return n;
  return nullptr;
}

THtmlNode *FindEditorTab(THtmlNode *ANode)
{
  for (THtmlNode *n = ANode; n; n = n->Parent)
    if (IsEditorTabElement(n))
      return n;
  return nullptr;
}

// The no-break space of a fresh placeholder counts as text here, because IsBlankText keeps U+00A0.
// A placeholder therefore goes only after its text was emptied or cut down to blanks, for example
// by a split at offset 0. ANode itself stays.
void RemoveEmptyCaretPlaceholders(THtmlNode *ANode)
{
  if (!ANode)
    return;
  std::vector<THtmlNode *> work{ANode};
  while (!work.empty()) {
    THtmlNode *n = work.back();
    work.pop_back();
    // Runs from the last child to the first, so that a deletion does not shift the children still
    // to be looked at.
    for (int i = n->Children.Count() - 1; i >= 0; --i) {
      THtmlNode *c = n->Children[i];
      if (IsCaretPlaceholder(c) && !HasVisibleText(c))
        n->Children.Delete(i);
      else
        work.push_back(c);
    }
  }
}

// Goes on to the root instead of stopping at the first hit, since the marked element may sit
// several levels above the edited text, such as a tbody around a new cell.
void ClearEditorScaffold(THtmlNode *ANode)
{
  for (THtmlNode *n = ANode; n; n = n->Parent) {
    if (n->Kind != THtmlNodeKind::hnElement)
      continue;
    const int i = n->Attributes.IndexOfName(KivEditorScaffoldAttr);
    if (i >= 0) {
      n->Attributes.Delete(i);
      n->SyntaxModified = true;
    }
  }
}

bool IsEditorBlockElement(const THtmlNode *ANode)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnElement &&
         FastMatchText(ANode->TagName,
                       {u"p", u"div", u"li", u"blockquote", u"pre", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"});
}

THtmlNode *FindEditorBlock(THtmlNode *ANode)
{
  for (THtmlNode *n = ANode; n; n = n->Parent)
    if (IsEditorBlockElement(n))
      return n;
  return nullptr;
}

THtmlNode *FindAncestorElement(THtmlNode *ANode, std::initializer_list<QStringView> ATags)
{
  for (THtmlNode *n = ANode; n; n = n->Parent)
    if (n->Kind == THtmlNodeKind::hnElement && FastMatchText(n->TagName, ATags))
      return n;
  return nullptr;
}

// Climbs from the descendant, so the cost is the depth and not the number of children. Gives null
// when ADescendant is ANode itself or lies outside it; SplitBlockAtCaret uses that as its
// containment test.
THtmlNode *FindChildOnPath(THtmlNode *ANode, THtmlNode *ADescendant)
{
  if (!ANode)
    return nullptr;
  for (THtmlNode *n = ADescendant; n; n = n->Parent)
    if (n->Parent == ANode)
      return n;
  return nullptr;
}

THtmlNode *CloneElementShallow(const THtmlNode *AElement)
{
  if (!AElement)
    return nullptr;
  auto *e = new THtmlNode(THtmlNodeKind::hnElement);
  e->TagName = AElement->TagName;
  for (const THtmlAttribute &a : AElement->Attributes)
    e->Attributes.Append(a.Name, a.Value);
  e->SyntaxModified = true;
  return e;
}

bool HasVisibleText(const QString &AText)
{
  // Every code unit up to U+0020 is blank already; only the no-break space needs mapping.
  for (const QChar c : AText)
    if (c.unicode() > 0x20 && c.unicode() != 0xA0)
      return true;
  return false;
}

// Unlike the string overload, this one counts a no-break space as visible, so a block holding just
// a fresh placeholder passes. Returning false from the callback does not end the walk, which is
// why found is tested on entry.
bool HasVisibleText(const THtmlNode *ANode)
{
  bool found = false;
  ForEachNodePreorder(const_cast<THtmlNode *>(ANode), [&found](THtmlNode *n) {
    if (found)
      return false;
    if (n->Kind == THtmlNodeKind::hnText && !IsBlankText(n->Text))
      found = true;
    return !found;
  });
  return found;
}

// Decides whether an li counts as empty when a paragraph break is asked for. Placeholders are
// skipped whole and no-break spaces read as blanks, so an item with only a caret in it is empty,
// whereas a nested list, a table or an atomic node fills it.
bool HasListItemContent(const THtmlNode *ANode)
{
  bool found = false;
  ForEachNodePreorder(const_cast<THtmlNode *>(ANode), [&found](THtmlNode *n) {
    if (found)
      return false;
    switch (n->Kind) {
    case THtmlNodeKind::hnElement:
      if (IsCaretPlaceholder(n))
        return false;
      if (IsEditorAtomicNode(n) || FastMatchText(n->TagName, {u"ul", u"ol", u"dl", u"table"})) {
        found = true;
        return false;
      }
      return true;
    case THtmlNodeKind::hnText: {
      QString t = n->Text;
      t.replace(QChar(0x00A0), QChar(u' '));
      found = !IsBlankText(t);
      return false;
    }
    case THtmlNodeKind::hnRawText:
      found = !n->Text.isEmpty();
      return false;
    case THtmlNodeKind::hnDocument: return true;
    default: return false;
    }
  });
  return found;
}

std::vector<THtmlNode *> CollectTextNodes(THtmlNode *ANode)
{
  std::vector<THtmlNode *> result;
  ForEachNodePreorder(ANode, [&result](THtmlNode *n) {
    if (n->Kind == THtmlNodeKind::hnText)
      result.push_back(n);
    return true;
  });
  return result;
}

// Numbers the li children in order; a value attribute replaces the running number and the next
// item goes on from there. A plain item, one with value 10 and another plain one give 1, 10, 11;
// three plain items under reversed give 3, 2, 1. False, with ANumber 0, when AList is no ol or
// AItem is not one of its li children.
bool OrderedListItemNumber(const THtmlNode *AList, const THtmlNode *AItem, int32_t &ANumber)
{
  ANumber = 0;
  if (!AList || !AItem || AList->Kind != THtmlNodeKind::hnElement || !SameTextAscii(AList->TagName, u"ol"))
    return false;
  auto isItem = [](const THtmlNode *c) {
    return c->Kind == THtmlNodeKind::hnElement && SameTextAscii(c->TagName, u"li");
  };
  int64_t count = 0;
  for (const THtmlNode *c : AList->Children)
    if (isItem(c))
      ++count;
  const bool reversed = AList->Attributes.IndexOfName(u"reversed") >= 0;
  const int64_t step = reversed ? -1 : 1;
  int32_t start = 0;
  int64_t current = TryParseHtmlInteger(AList->Attributes.Value(u"start"), start) ? start : (reversed ? count : 1);
  for (const THtmlNode *c : AList->Children) {
    if (!isItem(c))
      continue;
    int32_t v = 0;
    if (TryParseHtmlInteger(c->Attributes.Value(u"value"), v))
      current = v;
    if (c == AItem) {
      // A count past the 32-bit range wraps as the list's own arithmetic would.
      ANumber = int32_t(uint32_t(uint64_t(current)));
      return true;
    }
    current += step;
  }
  return false;
}

void SetListItemValue(THtmlNode *AItem, int32_t ANumber)
{
  if (!AItem || AItem->Kind != THtmlNodeKind::hnElement)
    return;
  const QString text = QString::number(ANumber);
  const int i = AItem->Attributes.IndexOfName(u"value");
  if (i >= 0 && SameTextAscii(AItem->Attributes.ValueFromIndex(i), text))
    return;
  AItem->Attributes.SetValue(QStringLiteral("value"), text);
  AItem->SyntaxModified = true;
}

bool IsBeforeInDocument(const THtmlNode *A, const THtmlNode *B)
{
  if (!A || !B || A == B)
    return false;
  std::vector<const THtmlNode *> pa, pb;
  for (const THtmlNode *n = A; n; n = n->Parent)
    pa.push_back(n);
  for (const THtmlNode *n = B; n; n = n->Parent)
    pb.push_back(n);
  auto ia = pa.rbegin(), ib = pb.rbegin();
  if (*ia != *ib)
    return false;  // different trees
  const THtmlNode *common = *ia;
  while (ia + 1 != pa.rend() && ib + 1 != pb.rend() && *(ia + 1) == *(ib + 1)) {
    ++ia;
    ++ib;
    common = *ia;
  }
  if (ia + 1 == pa.rend())
    return true;  // A is an ancestor of B
  if (ib + 1 == pb.rend())
    return false;  // B is an ancestor of A
  return common->Children.IndexOf(*(ia + 1)) < common->Children.IndexOf(*(ib + 1));
}

// The sibling index of each level is looked up here once, and Next only raises the stored numbers.
// Inserting or removing children along the path during the walk would make them point at the wrong
// node.
THtmlPreorderCursor::THtmlPreorderCursor(THtmlNode *AStart) : FCurrent(AStart)
{
  for (THtmlNode *n = AStart; n && n->Parent; n = n->Parent)
    FPath.emplace_back(n->Parent, n->Parent->Children.IndexOf(n));
  std::reverse(FPath.begin(), FPath.end());
}

bool THtmlPreorderCursor::Next(bool ADescend)
{
  if (!FCurrent)
    return false;
  if (ADescend && !FCurrent->Children.IsEmpty()) {
    FPath.emplace_back(FCurrent, 0);
    FCurrent = FCurrent->Children[0];
    return true;
  }
  // With no child to enter, climbs until some level has a next sibling. index is a reference into
  // FPath, so raising it also records the new position.
  while (!FPath.empty()) {
    auto &[parent, index] = FPath.back();
    if (index + 1 < parent->Children.Count()) {
      FCurrent = parent->Children[++index];
      return true;
    }
    FPath.pop_back();
  }
  FCurrent = nullptr;
  return false;
}

// A non-empty text is returned as it is, even if it holds only blanks. Otherwise the enclosing
// block is searched for its first usable text, and only a block without one gets a placeholder.
// Null when the node is not in this document or has no block around it.
THtmlNode *THtmlDomDocument::EnsureEditableTextNode(THtmlNode *AReferenceNode)
{
  if (!ContainsNode(AReferenceNode))
    return nullptr;
  if (AReferenceNode->Kind == THtmlNodeKind::hnText && !AReferenceNode->Text.isEmpty())
    return AReferenceNode;
  THtmlNode *block = FindEditorBlock(AReferenceNode);
  if (!block)
    return nullptr;
  for (THtmlNode *t : CollectTextNodes(block))
    if (!IsBlankText(t->Text) || FindCaretPlaceholder(t))
      return t;
  THtmlNode *text = AppendCaretPlaceholder(block);
  AssignMissingNodeIds(block);
  MarkModified();
  return text;
}

} // namespace kivHtml
