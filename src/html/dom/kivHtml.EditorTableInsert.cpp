/*
 * Puts a new table of placeholder cells at a caret given by node id and text offset. The check
 * finds the nearest block or cell and decides between two ways: a list item or cell takes the
 * table as its own child, while another block is broken in two and the table goes between the
 * halves. The insertion repeats the check, splits the content at the caret, cleans up what the
 * split left empty, and only then builds and places the table. It ends by giving the new nodes ids
 * and returning the first cell's text as the caret.
 */
#include "html/dom/kivHtml.EditorTableInsert.h"

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorBreaks.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <algorithm>
#include <vector>

namespace kivHtml {

namespace {

bool EditorTableInsertIsElement(const THtmlNode *ANode, std::initializer_list<QStringView> ATags)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnElement && FastMatchText(ANode->TagName, ATags);
}

// The element is returned unattached; the caller has to append it to a parent.
THtmlNode *EditorTableInsertElement(const QString &ATag, const QString &AStyle = QString())
{
  auto *e = new THtmlNode(THtmlNodeKind::hnElement);
  e->TagName = ATag;
  if (!AStyle.isEmpty())
    e->Attributes.Append(QStringLiteral("style"), AStyle);
  e->SyntaxModified = true;
  return e;
}

// The table the editor writes; AFirstCell receives the first cell's placeholder text.
THtmlNode *EditorTableInsertBuild(int AColumns, int ARows, THtmlNode *&AFirstCell)
{
  THtmlNode *table = EditorTableInsertElement(QStringLiteral("table"), QStringLiteral("border-collapse:collapse;width:100%"));
  THtmlNode *body = EditorTableInsertElement(QStringLiteral("tbody"));
  table->AppendChild(body);
  AFirstCell = nullptr;
  for (int r = 0; r < ARows; ++r) {
    THtmlNode *row = EditorTableInsertElement(QStringLiteral("tr"));
    body->AppendChild(row);
    for (int c = 0; c < AColumns; ++c) {
      THtmlNode *cell = EditorTableInsertElement(QStringLiteral("td"), QStringLiteral("border:1px solid #b7b7b7;padding:4px"));
      row->AppendChild(cell);
      THtmlNode *text = AppendCaretPlaceholder(cell);
      // Cells are built row by row, so the first one made is the top left one, where the caret
      // will go.
      if (!AFirstCell)
        AFirstCell = text;
    }
  }
  return table;
}

} // namespace

bool IsFlowContainer(const THtmlNode *ANode)
{
  if (!ANode)
    return false;
  if (ANode->Kind == THtmlNodeKind::hnDocument)
    return true;
  return ANode->Kind == THtmlNodeKind::hnElement &&
         FastMatchText(ANode->TagName, KivFlowContainerTags.data(), int(KivFlowContainerTags.size()) - 1);
}

THtmlNode *FindBlockOrCell(THtmlNode *ANode)
{
  for (THtmlNode *n = ANode; n; n = n->Parent)
    if (IsEditorBlockElement(n) || EditorTableInsertIsElement(n, {u"td", u"th"}))
      return n;
  return nullptr;
}

// Returning false from the callback keeps the walk out of a node's children. After the first hit
// the callback returns false at once, so the rest of the tree is passed over quickly.
bool HasEditorContent(const THtmlNode *ANode)
{
  if (!ANode || FindCaretPlaceholder(const_cast<THtmlNode *>(ANode)))
    return false;
  bool found = false;
  ForEachNodePreorder(const_cast<THtmlNode *>(ANode), [&found](THtmlNode *n) {
    if (found)
      return false;
    if (n->Kind == THtmlNodeKind::hnText) {
      found = !n->Text.isEmpty();
      return false;
    }
    if (IsCaretPlaceholder(n))
      return false;
    if (IsEditorAtomicNode(n)) {
      found = true;
      return false;
    }
    return true;
  });
  return found;
}

// Example: with the caret after "cd" in b(ab, i(cdef), gh), the text is cut to "cd", a copy of i
// takes "ef", and a copy of b takes that i and "gh". The caller inserts the returned copy; it is
// not attached here.
THtmlNode *SplitInlineAtCaret(THtmlNode *AElement, THtmlNode *ACaretNode, int AOffset)
{
  if (!AElement || !ACaretNode || !FindChildOnPath(AElement, ACaretNode))
    return nullptr;
  // From the caret up, each level's copy takes the copy from below (when it has content) and
  // the followers of the child on the path; a copy without content is dropped.
  const int k = std::clamp(AOffset, 0, int(ACaretNode->Text.size()));
  auto *rest = new THtmlNode(THtmlNodeKind::hnText);
  rest->Text = ACaretNode->Text.mid(k);
  rest->SyntaxModified = true;
  if (k < ACaretNode->Text.size()) {
    ACaretNode->Text.truncate(k);
    ACaretNode->SyntaxModified = true;
  }
  THtmlNode *lower = rest;
  THtmlNode *child = ACaretNode;
  // The loop has no end test of its own: the path check on entry is what makes sure that level
  // reaches AElement.
  for (THtmlNode *level = ACaretNode->Parent;; level = level->Parent) {
    THtmlNode *copy = CloneElementShallow(level);
    if (lower)
      copy->AppendChild(lower);
    const int i = level->Children.IndexOf(child);
    // Each extraction moves the next follower down to i + 1, so the index stays the same.
    while (level->Children.Count() > i + 1)
      copy->AppendChild(level->Children.ExtractAt(i + 1));
    // With no content after the caret at this level, lower becomes null and the next level starts
    // from its own followers alone.
    if (!HasEditorContent(copy)) {
      delete copy;
      copy = nullptr;
    }
    if (level == AElement)
      return copy;
    lower = copy;
    child = level;
  }
}

bool THtmlDomDocument::CanInsertTableById(uint64_t AReferenceNodeId, int ATextOffset, int AColumns, int ARows)
{
  // The sides are tested before the product, so the multiplication cannot overflow. 63 by 63
  // passes the side test but fails the cell limit.
  if (AColumns < 1 || AColumns > KivTableInsertMaxSide || ARows < 1 || ARows > KivTableInsertMaxSide ||
      AColumns * ARows > KivTableInsertMaxCells)
    return false;
  THtmlNode *n = FindNodeById(AReferenceNodeId);
  if (!n || n->Kind != THtmlNodeKind::hnText || !ContainsNode(n) || ATextOffset < 0 || ATextOffset > n->Text.size())
    return false;
  THtmlNode *c = FindBlockOrCell(n);
  if (!c)
    return false;
  const bool into = EditorTableInsertIsElement(c, {u"li", u"td", u"th"});
  // The table will become a sibling of the block, so the block's parent must be able to hold it.
  if (!into && !IsFlowContainer(c->Parent))
    return false;
  // A table start tag ends an open p: a host inside a paragraph (a list item kept in a p) would
  // see the table move out of it when the mail is read again.
  return !FindAncestorElement(c->Parent, {u"p"});
}

bool THtmlDomDocument::InsertTableById(uint64_t AReferenceNodeId, int ATextOffset, int AColumns, int ARows,
                                       THtmlNode *&ACaretNode, int &ACaretOffset)
{
  ACaretNode = nullptr;
  ACaretOffset = 0;
  if (!CanInsertTableById(AReferenceNodeId, ATextOffset, AColumns, ARows))
    return false;
  THtmlNode *n = FindNodeById(AReferenceNodeId);
  // The offset is moved to a grapheme boundary so that the split does not cut a combined character
  // in two.
  const int k = GraphemeBoundary(n->Text, ATextOffset, false);
  THtmlNode *c = FindBlockOrCell(n);
  const bool into = EditorTableInsertIsElement(c, {u"li", u"td", u"th"});
  THtmlNode *host = nullptr;
  int b = 0;
  if (into) {
    host = c;
    THtmlNode *y = FindChildOnPath(c, n);
    const int i = y ? c->Children.IndexOf(y) : -1;
    if (i < 0)
      return false;
    // When the caret text is a direct child of the host, there is no inline element to copy, and
    // the text is split by hand.
    if (y == n) {
      auto *t = new THtmlNode(THtmlNodeKind::hnText);
      t->Text = n->Text.mid(k);
      t->SyntaxModified = true;
      if (k < n->Text.size()) {
        n->Text.truncate(k);
        n->SyntaxModified = true;
      }
      // "ab|cd" keeps "ab" and sets b behind it; "|cd" drops the emptied node and b takes its
      // place. After the drop n must not be used.
      if (!n->Text.isEmpty()) {
        b = i + 1;
      } else {
        c->Children.Delete(i);
        b = i;
      }
      if (!t->Text.isEmpty())
        c->InsertChild(b, t);
      else
        delete t;
    } else {
      THtmlNode *y2 = SplitInlineAtCaret(y, n, k);
      // The left part stays only if something with content precedes the caret, so no empty inline
      // element is left before the table.
      if (HasEditorContent(y)) {
        b = i + 1;
      } else {
        c->Children.Delete(i);
        b = i;
      }
      if (y2)
        c->InsertChild(b, y2);
    }
    // Placeholders removed before the insertion point would shift it: a marker holds the place.
    auto *marker = new THtmlNode(THtmlNodeKind::hnComment);
    c->InsertChild(b, marker);
    RemoveEmptyCaretPlaceholders(c);
    ClearEditorScaffold(c);
    // The cleanup may have removed children before the marker, so the index is read again instead
    // of using the old b.
    b = c->Children.IndexOf(marker);
    c->Children.Delete(b);
  } else {
    host = c->Parent;
    THtmlNode *caret = nullptr;
    int caretOffset = 0;
    if (!InsertParagraphBreakAt(n, k, caret, caretOffset))
      return false;
    THtmlNode *b2 = FindEditorBlockInCell(caret);
    if (!b2 || b2->Parent != host)
      return false;
    // The block that holds the caret after the break is the second half; inserting at its index
    // puts the table between the halves.
    b = host->Children.IndexOf(b2);
  }
  THtmlNode *firstCell = nullptr;
  THtmlNode *table = EditorTableInsertBuild(AColumns, ARows, firstCell);
  host->InsertChild(b, table);
  if (into) {
    bool after = false;
    for (int x = b + 1; x < host->Children.Count() && !after; ++x)
      after = HasEditorContent(host->Children[x]);
    // Without content after the table, an empty paragraph gives the caret a place behind it in the
    // item or cell.
    if (!after) {
      THtmlNode *p = EditorTableInsertElement(QStringLiteral("p"));
      AppendCaretPlaceholder(p);
      host->AppendChild(p);
    }
  } else if (c->Children.Count() == 1 && IsCaretPlaceholder(c->Children[0])) {
    // A first half that holds just a caret placeholder would stand as an empty paragraph above the
    // table.
    host->Children.Delete(host->Children.IndexOf(c));
  }
  host->SyntaxModified = true;
  // This must follow all insertions, because the commands find nodes by id.
  AssignMissingNodeIds(host);
  MarkModified();
  ACaretNode = firstCell;
  return true;
}

} // namespace kivHtml
