#include "html/dom/kivHtml.EditorDelete.h"

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorBreaks.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.EditorReplace.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <algorithm>
#include <vector>

namespace kivHtml {

namespace {

bool EditorDeleteIsAsciiPrintable(QChar c)
{
  return c.unicode() >= 0x20 && c.unicode() <= 0x7E;
}

bool EditorDeleteIsElement(const THtmlNode *ANode, std::initializer_list<QStringView> ATags)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnElement && FastMatchText(ANode->TagName, ATags);
}

// Removes a tab element; the texts on both sides join and the caret sits where the tab was.
bool EditorDeleteRemoveTab(THtmlDomDocument &ADoc, THtmlNode *ATab, THtmlNode *ABlock, THtmlNode *&ACaretNode,
                           int &ACaretOffset, bool AKeepCaret)
{
  THtmlNode *parent = ATab->Parent;
  const int i = parent->Children.IndexOf(ATab);
  if (i < 0)
    return false;
  THtmlNode *left = i > 0 && parent->Children[i - 1]->Kind == THtmlNodeKind::hnText ? parent->Children[i - 1] : nullptr;
  THtmlNode *right = i + 1 < parent->Children.Count() && parent->Children[i + 1]->Kind == THtmlNodeKind::hnText
                         ? parent->Children[i + 1]
                         : nullptr;
  // Inside means anywhere below the tab, also below a tab nested in it: a caret there is freed
  // with the tab and must be placed anew.
  bool caretInside = false;
  for (const THtmlNode *n = ACaretNode; n && !caretInside; n = n->Parent)
    caretInside = n == ATab;
  parent->Children.Delete(i);
  if (left && right) {
    ACaretOffset = int(left->Text.size());
    left->Text += right->Text;
    left->SyntaxModified = true;
    parent->Children.Delete(parent->Children.IndexOf(right));
    ACaretNode = left;
  } else if (AKeepCaret && ACaretNode && !caretInside) {
    // the caret stays where it was
  } else if (left) {
    ACaretNode = left;
    ACaretOffset = int(left->Text.size());
  } else if (right) {
    ACaretNode = right;
    ACaretOffset = 0;
  } else {
    ACaretNode = AppendCaretPlaceholder(ABlock);
    ACaretOffset = 0;
  }
  parent->SyntaxModified = true;
  ADoc.AssignMissingNodeIds(ABlock);
  ADoc.MarkModified();
  return true;
}

} // namespace

bool FindGraphemeCluster(const QString &AText, int AOffset, bool ABackwards, int &AStart, int &AEnd)
{
  AStart = AEnd = 0;
  if ((ABackwards && AOffset <= 0) || (!ABackwards && AOffset >= AText.size()) || AOffset < 0 ||
      AOffset > AText.size())
    return false;
  // Between two printable ASCII characters every cluster ends, so the walk may begin at the
  // nearest such place before the caret instead of at the start of a long text.
  int from = ABackwards ? AOffset - 1 : AOffset;
  while (from > 0 && !(EditorDeleteIsAsciiPrintable(AText[from]) && EditorDeleteIsAsciiPrintable(AText[from - 1])))
    --from;
  int index = from + 1;
  QString cluster;
  while (index <= AText.size()) {
    const int start = index - 1;
    NextGraphemeCluster(AText, index, cluster);
    if (cluster.isEmpty())
      return false;
    const int end = index - 1;
    if (ABackwards ? (start < AOffset && AOffset <= end) : (start <= AOffset && AOffset < end)) {
      AStart = start;
      AEnd = end;
      return true;
    }
  }
  return false;
}

bool IsEmptyEditorBlock(const THtmlNode *ANode)
{
  if (!ANode)
    return true;
  bool empty = true;
  ForEachNodePreorder(const_cast<THtmlNode *>(ANode), [&empty](THtmlNode *n) {
    if (!empty)
      return false;
    switch (n->Kind) {
    case THtmlNodeKind::hnText:
      // Blank with U+00A0 counted as a space; stops at the first visible character, so a long
      // text costs nothing here.
      empty = std::all_of(n->Text.cbegin(), n->Text.cend(), [](QChar c) {
        return c.unicode() <= 0x20 || c.unicode() == 0x00A0;
      });
      return false;
    case THtmlNodeKind::hnElement:
      if (IsEditorAtomicNode(n)) {
        empty = SameTextAscii(n->TagName, u"br");
        return false;
      }
      return true;
    case THtmlNodeKind::hnDocument: return true;
    default: return false;
    }
  });
  return empty;
}

bool THtmlDomDocument::DeleteAtById(uint64_t ANodeId, int ATextOffset, bool ABackwards, THtmlNode *&ACaretNode,
                                    int &ACaretOffset)
{
  ACaretNode = nullptr;
  ACaretOffset = 0;
  THtmlNode *n = FindNodeById(ANodeId);
  if (!n || n->Kind != THtmlNodeKind::hnText || !ContainsNode(n) || ATextOffset < 0 || ATextOffset > n->Text.size())
    return false;
  THtmlNode *block = FindEditorBlockInCell(n);
  if (!block) {
    THtmlNode *cell = n->Parent;
    if (!EditorDeleteIsElement(cell, {u"td", u"th"}) || !IsEmptyEditorBlock(n))
      return false;
    cell->Children.Delete(cell->Children.IndexOf(n));
    ACaretNode = ABackwards ? LastNonBlankTextNode(cell) : FirstNonBlankTextNode(cell);
    ACaretOffset = ACaretNode && ABackwards ? int(ACaretNode->Text.size()) : 0;
    if (!ACaretNode)
      ACaretNode = AppendCaretPlaceholder(cell);
    cell->SyntaxModified = true;
    AssignMissingNodeIds(cell);
    MarkModified();
    return true;
  }
  THtmlNode *placeholder = FindCaretPlaceholder(n);

  // An empty paragraph goes when a paragraph lies on the side of the deletion.
  if (block->Parent && IsEmptyEditorBlock(block)) {
    THtmlNode *parent = block->Parent;
    const int i = parent->Children.IndexOf(block);
    THtmlNode *sibling = nullptr;
    if (ABackwards) {
      for (int x = i - 1; x >= 0 && !sibling; --x)
        if (IsEditorBlockElement(parent->Children[x]))
          sibling = parent->Children[x];
    } else {
      for (int x = i + 1; x < parent->Children.Count() && !sibling; ++x)
        if (IsEditorBlockElement(parent->Children[x]))
          sibling = parent->Children[x];
    }
    if (sibling && i >= 0) {
      parent->Children.Delete(i);
      ACaretNode = ABackwards ? LastNonBlankTextNode(sibling) : FirstNonBlankTextNode(sibling);
      ACaretOffset = ACaretNode && ABackwards ? int(ACaretNode->Text.size()) : 0;
      if (!ACaretNode) {
        ACaretNode = AppendCaretPlaceholder(sibling);
        sibling->SyntaxModified = true;
      }
      parent->SyntaxModified = true;
      AssignMissingNodeIds(parent);
      MarkModified();
      return true;
    }
  }

  THtmlNode *tab = FindEditorTab(n);
  if (tab && tab->Parent && (ABackwards ? ATextOffset > 0 : ATextOffset < n->Text.size()))
    return EditorDeleteRemoveTab(*this, tab, block, ACaretNode, ACaretOffset, false);

  int start = 0, end = 0;
  if (!placeholder && FindGraphemeCluster(n->Text, ATextOffset, ABackwards, start, end)) {
    // In place: a copy of a long text per keystroke would cost its whole length.
    // The source form is no longer written once the text changes; dropping it first keeps the
    // text from being copied when the two share their characters.
    n->SourceText.clear();
    n->Text.remove(start, end - start);
    n->SyntaxModified = true;
    MarkTextModified();
    ACaretNode = EnsureEditableTextNode(n);
    ACaretOffset = ACaretNode == n ? start : 0;
    return ACaretNode != nullptr;
  }

  // A line break next to the caret, at any level up to the block.
  for (THtmlNode *cur = n; cur && cur != block && cur->Parent; cur = cur->Parent) {
    THtmlNode *p = cur->Parent;
    const int i = p->Children.IndexOf(cur) + (ABackwards ? -1 : 1);
    if (i < 0 || i >= p->Children.Count())
      continue;
    THtmlNode *br = p->Children[i];
    if (!EditorDeleteIsElement(br, {u"br"}))
      continue;
    const bool emptyText = !placeholder && n->Text.isEmpty();
    p->Children.Delete(i);
    p->SyntaxModified = true;
    if (placeholder)
      RemoveCaretPlaceholders(block);  // the caret text goes with it
    if (ABackwards) {
      if (placeholder || emptyText) {
        ACaretNode = LastNonBlankTextNode(block);
        ACaretOffset = ACaretNode ? int(ACaretNode->Text.size()) : 0;
      } else {
        ACaretNode = n;
        ACaretOffset = 0;
      }
    } else if (!placeholder && !emptyText) {
      ACaretNode = n;
      ACaretOffset = ATextOffset;
    } else {
      ACaretNode = FirstNonBlankTextNode(block);
      ACaretOffset = 0;
    }
    if (!ACaretNode) {
      ACaretNode = AppendCaretPlaceholder(block);
      ACaretOffset = 0;
    }
    block->SyntaxModified = true;
    AssignMissingNodeIds(block);
    MarkModified();
    return true;
  }

  // An object between the caret and the next text of the block.
  {
    THtmlNode *object = nullptr;
    if (ABackwards) {
      // Preorder backwards from the caret: the nearest earlier node within the block.
      for (THtmlNode *x = n; x && x != block && !object;) {
        THtmlNode *p = x->Parent;
        const int i = p->Children.IndexOf(x);
        if (i > 0) {
          x = p->Children[i - 1];
          // descend to the last node of that subtree, stopping at an object
          while (!IsEditorAtomicNode(x) && x->Kind != THtmlNodeKind::hnText && !x->Children.IsEmpty())
            x = x->Children.Last();
          if (IsEditorAtomicNode(x))
            object = x;
          else if (x->Kind == THtmlNodeKind::hnText)
            break;
          else
            continue;  // an empty element: keep going backwards from it
        } else {
          x = p;  // leaving a parent backwards passes its start tag only
          if (IsEditorAtomicNode(x))
            object = x;
        }
      }
    } else {
      THtmlPreorderCursor c(n);
      c.Next(false);
      for (; c.Current(); c.Next(!IsEditorAtomicNode(c.Current()))) {
        THtmlNode *x = c.Current();
        if (!FindChildOnPath(block, x))
          break;
        if (IsEditorAtomicNode(x)) {
          object = x;
          break;
        }
        if (x->Kind == THtmlNodeKind::hnText)
          break;
      }
    }
    if (object)
      return ReplaceObjectRangeById(object->NodeId, 0, 1, QString(), ACaretNode, ACaretOffset);
  }

  // The nearest text with content in the direction of the deletion.
  THtmlNode *other = nullptr;
  {
    THtmlNode *x = n;
    auto qualifies = [](THtmlNode *t) {
      return t->Kind == THtmlNodeKind::hnText &&
             (!IsBlankText(t->Text) || FindCaretPlaceholder(t) || FindEditorTab(t));
    };
    if (ABackwards) {
      // Document order backwards over every text node of the tree.
      while (x && !other) {
        THtmlNode *p = x->Parent;
        if (!p)
          break;
        const int i = p->Children.IndexOf(x);
        if (i > 0) {
          x = p->Children[i - 1];
          while (!x->Children.IsEmpty())
            x = x->Children.Last();
        } else {
          x = p;
        }
        if (qualifies(x))
          other = x;
      }
    } else {
      THtmlPreorderCursor c(n);
      while (c.Next(true))
        if (qualifies(c.Current())) {
          other = c.Current();
          break;
        }
    }
  }
  if (!other)
    return false;
  THtmlNode *otherBlock = FindEditorBlockInCell(other);
  if (otherBlock == block) {
    if (THtmlNode *otherTab = FindEditorTab(other); otherTab && otherTab->Parent) {
      ACaretNode = n;
      ACaretOffset = placeholder ? 0 : ATextOffset;
      return EditorDeleteRemoveTab(*this, otherTab, block, ACaretNode, ACaretOffset, true);
    }
    if (ABackwards) {
      if (!FindGraphemeCluster(other->Text, int(other->Text.size()), true, start, end) ||
          !ReplaceTextRange(other, start, other, end, QString()))
        return false;
      ACaretNode = EnsureEditableTextNode(other);
      ACaretOffset = ACaretNode == other ? start : 0;
    } else {
      if (!FindGraphemeCluster(other->Text, 0, false, start, end) ||
          !ReplaceTextRange(other, start, other, end, QString()))
        return false;
      ACaretNode = EnsureEditableTextNode(n);
      ACaretOffset = ACaretNode == n ? ATextOffset : 0;
    }
    return ACaretNode != nullptr;
  }
  if (!otherBlock || otherBlock->Parent != block->Parent || !block->Parent)
    return false;
  THtmlNode *parent = block->Parent;
  const int bi = parent->Children.IndexOf(block), oi = parent->Children.IndexOf(otherBlock);
  if (ABackwards ? oi > bi : oi < bi)
    return false;
  THtmlNode *keep = ABackwards ? otherBlock : block;
  THtmlNode *gone = ABackwards ? block : otherBlock;
  RemoveCaretPlaceholders(keep);
  RemoveCaretPlaceholders(gone);
  if (ABackwards) {
    ACaretNode = LastNonBlankTextNode(keep);
    ACaretOffset = ACaretNode ? int(ACaretNode->Text.size()) : 0;
  } else if (!placeholder && !n->Text.isEmpty()) {
    ACaretNode = n;
    ACaretOffset = ATextOffset;
  }
  MoveChildren(gone, keep);
  if (!ACaretNode) {
    ACaretNode = FirstNonBlankTextNode(keep);
    ACaretOffset = 0;
  }
  parent->Children.Delete(parent->Children.IndexOf(gone));
  if (!ACaretNode)
    ACaretNode = AppendCaretPlaceholder(keep);
  keep->SyntaxModified = parent->SyntaxModified = true;
  AssignMissingNodeIds(keep);
  MarkModified();
  return true;
}

} // namespace kivHtml
