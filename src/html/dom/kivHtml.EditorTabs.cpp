/*
 * Puts a tab into flowing text, or treats the Tab key as a structural command inside lists and
 * tables. Text tabs become marked spans holding a tab character, and the text node is split around
 * them. In a list item, Tab moves the item one level deeper or shallower; in a table it moves the
 * caret between cells and adds a row after the last one. The public methods take a text node id
 * and an offset, check both before changing the tree, and return the new caret through reference
 * parameters. After a change they assign ids to new nodes and mark the document modified.
 */
#include "html/dom/kivHtml.EditorTabs.h"

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kivHtml {

namespace {

// Accepts null, so callers can pass a Parent pointer without checking it first.
bool EditorTabsIsElement(const THtmlNode *ANode, std::initializer_list<QStringView> ATags)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnElement && FastMatchText(ANode->TagName, ATags);
}

// Builds a detached span that the caller must insert into a tree. The data attributes carry the
// tab settings, and the single text child holds the real tab character.
THtmlNode *EditorTabsElement(float APositionPx, THtmlEditorTabAlignment AAlignment, THtmlEditorTabLeader ALeader)
{
  auto *span = new THtmlNode(THtmlNodeKind::hnElement);
  span->TagName = QStringLiteral("span");
  span->SyntaxModified = true;
  span->Attributes.Append(QStringLiteral("data-kiv-editor-tab"), QStringLiteral("1"));
  span->Attributes.Append(QStringLiteral("data-kiv-tab-interval-px"), QStringLiteral("48"));
  // Positions below 8 write no attribute, which is how the 0 from InsertDefaultTabById yields a
  // tab without a position. Larger values are capped, so 250000 is written as 100000.
  if (APositionPx >= 8)  // false for NaN
    span->Attributes.Append(QStringLiteral("data-kiv-tab-position-px"),
                            FormatFloat(QStringLiteral("0.###"), std::min(double(APositionPx), 100000.0),
                                        InvariantFormatSettings()));
  static const char *const alignments[] = {nullptr, "center", "right", "decimal"};
  // The unsigned cast turns a negative enum value into a huge one, so a single comparison keeps
  // the index inside the array. A null entry means the attribute is left out.
  if (unsigned(AAlignment) <= unsigned(hetaDecimal) && alignments[AAlignment])
    span->Attributes.Append(QStringLiteral("data-kiv-tab-alignment"), QString::fromLatin1(alignments[AAlignment]));
  static const char *const leaders[] = {nullptr, "dots", "dashes", "underline", "middle-dot"};
  if (unsigned(ALeader) <= unsigned(hetlMiddleDot) && leaders[ALeader])
    span->Attributes.Append(QStringLiteral("data-kiv-tab-leader"), QString::fromLatin1(leaders[ALeader]));
  span->Attributes.Append(QStringLiteral("style"),
                          QStringLiteral("white-space:pre;tab-size:4;-moz-tab-size:4;mso-tab-count:1"));
  auto *tab = new THtmlNode(THtmlNodeKind::hnText);
  tab->Text = QStringLiteral("\t");
  tab->SyntaxModified = true;
  span->AppendChild(tab);
  return span;
}

// The caret at the start (end) of a cell: its first (last) non-blank text outside placeholders,
// else a new placeholder.
void EditorTabsCaretIntoCell(THtmlDomDocument &ADoc, THtmlNode *ACell, bool AAtEnd, THtmlNode *&ACaretNode,
                             int &ACaretOffset, bool &ADocumentChanged)
{
  const std::vector<THtmlNode *> texts = CollectTextNodes(ACell);
  THtmlNode *found = nullptr;
  // Without the break, later matches overwrite earlier ones, so AAtEnd ends with the last usable
  // text. For "a", blank, "b" the result is "b" at offset 1, or "a" at offset 0 when entering at
  // the start.
  for (THtmlNode *t : texts)
    if (!IsBlankText(t->Text) && !FindCaretPlaceholder(t)) {
      found = t;
      if (!AAtEnd)
        break;
    }
  if (found) {
    ACaretNode = found;
    ACaretOffset = AAtEnd ? int(found->Text.size()) : 0;
    return;
  }
  // Only this path alters the document. ADocumentChanged is set here but never cleared, so a true
  // value set earlier by the caller survives.
  ACaretNode = AppendCaretPlaceholder(ACell);
  ACaretOffset = 0;
  ACell->SyntaxModified = true;
  ADoc.AssignMissingNodeIds(ACell);
  ADoc.MarkModified();
  ADocumentChanged = true;
}

} // namespace

// Refuses text inside li, td or th, where HandleStructuralTabById gives Tab its meaning. An offset
// equal to the text length is valid and puts the tab at the end. On false the tree is untouched
// and the caret outputs are null and 0.
bool THtmlDomDocument::InsertTabById(uint64_t ANodeId, int ATextOffset, float APositionPx,
                                     THtmlEditorTabAlignment AAlignment, THtmlEditorTabLeader ALeader,
                                     THtmlNode *&ACaretNode, int &ACaretOffset)
{
  ACaretNode = nullptr;
  ACaretOffset = 0;
  THtmlNode *t = FindNodeById(ANodeId);
  if (!ContainsNode(t) || t->Kind != THtmlNodeKind::hnText || ATextOffset < 0 || ATextOffset > t->Text.size() ||
      !t->Parent || FindAncestorElement(t, {u"li", u"td", u"th"}))
    return false;
  // Keeps the split below from cutting through a user-visible character made of several code
  // units.
  ATextOffset = GraphemeBoundary(t->Text, ATextOffset, false);
  THtmlNode *e = nullptr;
  if (THtmlNode *placeholder = FindCaretPlaceholder(t); placeholder && placeholder->Parent) {
    // The tab takes the placeholder's index and a new placeholder follows it, so the caret lands
    // after the tab. The parent is saved first because t is not used again once the placeholder is
    // deleted.
    e = placeholder->Parent;
    const int i = e->Children.IndexOf(placeholder);
    e->Children.Delete(i);
    e->InsertChild(i, EditorTabsElement(APositionPx, AAlignment, ALeader));
    ACaretNode = InsertCaretPlaceholder(e, i + 1);
  } else {
    e = t->Parent;
    const int i = e->Children.IndexOf(t);
    auto *rest = new THtmlNode(THtmlNodeKind::hnText);
    // The tail must be copied before t is truncated. With "abcd" at child index i and offset 2, t
    // keeps "ab", the tab goes to i + 1 and "cd" to i + 2.
    rest->Text = t->Text.mid(ATextOffset);
    rest->SyntaxModified = true;
    t->Text.truncate(ATextOffset);
    t->SyntaxModified = true;
    e->InsertChild(i + 1, EditorTabsElement(APositionPx, AAlignment, ALeader));
    e->InsertChild(i + 2, rest);
    // A tab at the end of the text leaves rest empty, so the caret gets a placeholder behind it
    // instead.
    ACaretNode = rest->Text.isEmpty() ? InsertCaretPlaceholder(e, i + 3) : rest;
  }
  e->SyntaxModified = true;
  AssignMissingNodeIds(e);
  MarkModified();
  return true;
}

bool THtmlDomDocument::InsertTabById(uint64_t ANodeId, int ATextOffset, float APositionPx,
                                     THtmlEditorTabAlignment AAlignment, THtmlNode *&ACaretNode, int &ACaretOffset)
{
  return InsertTabById(ANodeId, ATextOffset, APositionPx, AAlignment, hetlNone, ACaretNode, ACaretOffset);
}

bool THtmlDomDocument::InsertDefaultTabById(uint64_t ANodeId, int ATextOffset, THtmlNode *&ACaretNode,
                                            int &ACaretOffset)
{
  return InsertTabById(ANodeId, ATextOffset, 0, hetaLeft, hetlNone, ACaretNode, ACaretOffset);
}

// True means the key was handled, even if only the caret moved; ADocumentChanged reports
// separately whether the tree changed. The list check comes first, so a cell inside a list item
// indents the item, and a list move that is impossible returns false without trying the table.
bool THtmlDomDocument::HandleStructuralTabById(uint64_t ANodeId, int ATextOffset, bool ABackwards,
                                               THtmlNode *&ACaretNode, int &ACaretOffset, bool &ADocumentChanged)
{
  ACaretNode = nullptr;
  ACaretOffset = 0;
  ADocumentChanged = false;
  THtmlNode *t = FindNodeById(ANodeId);
  if (!ContainsNode(t) || t->Kind != THtmlNodeKind::hnText || ATextOffset < 0 || ATextOffset > t->Text.size())
    return false;
  ATextOffset = GraphemeBoundary(t->Text, ATextOffset, false);

  if (THtmlNode *item = FindAncestorElement(t->Parent, {u"li"})) {
    THtmlNode *list = item->Parent;
    if (!EditorTabsIsElement(list, {u"ul", u"ol"}) || list->Children.IndexOf(item) < 0)
      return false;
    if (!ABackwards) {
      THtmlNode *previous = nullptr;
      // Walks back over whitespace text and other non-item children to the nearest earlier li. The
      // first item has none and cannot be indented.
      for (int i = list->Children.IndexOf(item) - 1; i >= 0 && !previous; --i)
        if (EditorTabsIsElement(list->Children[i], {u"li"}))
          previous = list->Children[i];
      if (!previous)
        return false;
      THtmlNode *nested = nullptr;
      // Reuses the last child list of the same type, so the item joins its end; a ul is not reused
      // for items coming from an ol.
      for (int i = previous->Children.Count() - 1; i >= 0 && !nested; --i) {
        THtmlNode *c = previous->Children[i];
        if (c->Kind == THtmlNodeKind::hnElement && SameTextAscii(c->TagName, list->TagName))
          nested = c;
      }
      if (!nested) {
        nested = new THtmlNode(THtmlNodeKind::hnElement);
        nested->TagName = list->TagName;
        previous->AppendChild(nested);
      }
      // The item must be detached from its old list before it gets a new parent. Extract keeps the
      // node alive, unlike Delete.
      list->Children.Extract(item);
      nested->AppendChild(item);
      list->SyntaxModified = previous->SyntaxModified = nested->SyntaxModified = true;
      AssignMissingNodeIds(nested);
    } else {
      THtmlNode *parentItem = list->Parent;
      // Outdenting needs a list nested directly in an li of another list; a top-level item returns
      // false.
      if (!EditorTabsIsElement(parentItem, {u"li"}) || !EditorTabsIsElement(parentItem->Parent, {u"ul", u"ol"}))
        return false;
      THtmlNode *outer = parentItem->Parent;
      const int at = outer->Children.IndexOf(parentItem);
      if (at < 0)
        return false;
      list->Children.Extract(item);
      outer->InsertChild(at + 1, item);
      // Removes the nested list once its last child has left, so no empty list stays behind.
      if (list->Children.IsEmpty())
        parentItem->Children.Delete(parentItem->Children.IndexOf(list));
      parentItem->SyntaxModified = outer->SyntaxModified = true;
    }
    item->SyntaxModified = true;
    MarkModified();
    ADocumentChanged = true;
    // The text node moved along with its item, so the same node and offset still describe the
    // caret.
    ACaretNode = t;
    ACaretOffset = ATextOffset;
    return true;
  }

  THtmlNode *cell = FindAncestorElement(t, {u"td", u"th"});
  THtmlNode *table = cell && cell->Parent ? FindAncestorElement(cell->Parent, {u"table"}) : nullptr;
  if (!table)
    return false;
  std::vector<THtmlNode *> cells;
  // Collects the cells in document order. Returning false stops the descent, so tables nested
  // inside a cell or elsewhere in this table add no cells of their own.
  ForEachNodePreorder(table, [&](THtmlNode *n) {
    if (n == table)
      return true;
    if (n->Kind != THtmlNodeKind::hnElement)
      return false;
    if (FastMatchText(n->TagName, {u"td", u"th"})) {
      cells.push_back(n);
      return false;
    }
    return !SameTextAscii(n->TagName, u"table");
  });
  const auto it = std::find(cells.begin(), cells.end(), cell);
  if (it == cells.end())
    return false;
  const size_t index = size_t(it - cells.begin());
  if (ABackwards) {
    if (index == 0)
      return false;
    // Moving backwards enters the previous cell at the end of its text, while moving forwards
    // enters the next one at the start.
    EditorTabsCaretIntoCell(*this, cells[index - 1], true, ACaretNode, ACaretOffset, ADocumentChanged);
    return true;
  }
  if (index + 1 < cells.size()) {
    EditorTabsCaretIntoCell(*this, cells[index + 1], false, ACaretNode, ACaretOffset, ADocumentChanged);
    return true;
  }
  THtmlNode *row = FindAncestorElement(cell->Parent, {u"tr"});
  if (!row || !row->Parent || row->Parent->Children.IndexOf(row) < 0)
    return false;
  // Tab in the last cell appends a row with one shallow clone per direct td or th child, so three
  // cells give three new ones without the old content.
  THtmlNode *newRow = CloneElementShallow(row);
  for (THtmlNode *c : row->Children)
    if (EditorTabsIsElement(c, {u"td", u"th"}))
      newRow->AppendChild(CloneElementShallow(c));
  // The row can lack direct cell children when the cell sits inside some other element; the
  // unattached clone is then freed by hand.
  if (newRow->Children.IsEmpty()) {
    delete newRow;
    return false;
  }
  THtmlNode *group = row->Parent;
  group->InsertChild(group->Children.IndexOf(row) + 1, newRow);
  AssignMissingNodeIds(newRow);
  group->SyntaxModified = true;
  MarkModified();
  ADocumentChanged = true;
  // The cloned cells hold no text, so this call adds a caret placeholder to the first one.
  EditorTabsCaretIntoCell(*this, newRow->Children[0], false, ACaretNode, ACaretOffset, ADocumentChanged);
  return true;
}

} // namespace kivHtml
