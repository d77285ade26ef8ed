/*
 * Turns a text range of the editor into list edits: it reports and toggles bullet and numbered
 * lists, and reads or writes their marker style and start number. The commands first resolve the
 * range to blocks through EditorListsRangeBlocks and give up when that fails. ToggleListById
 * checks those blocks, then retags, splits or dissolves the lists already there, and last wraps
 * the remaining blocks in new lists. A block that becomes an item carries its former tag in an
 * attribute, which EditorListsItemToParagraph reads when the list is toggled off. Changes end in
 * MarkModified, and SetListStyleById compares Revision() to learn whether its inner toggle already
 * changed the document.
 */
#include "html/dom/kivHtml.EditorLists.h"

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorStyle.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

namespace kivHtml {

namespace {

// A null node or a text node just fails the test, so callers can pass a Parent pointer without
// checking it first.
bool EditorListsIsTag(const THtmlNode *ANode, std::initializer_list<QStringView> ATags)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnElement && FastMatchText(ANode->TagName, ATags);
}

bool EditorListsIsList(const THtmlNode *ANode)
{
  return EditorListsIsTag(ANode, {u"ul", u"ol"});
}

// These elements hold a paragraph's text directly but cannot be turned into an li themselves, so a
// toggle puts the list inside them.
bool EditorListsIsCellBlock(const THtmlNode *ANode)
{
  return EditorListsIsTag(ANode, {u"td", u"th", u"dd", u"dt"});
}

// An li directly inside a ul or ol.
bool EditorListsIsListItem(const THtmlNode *ANode)
{
  return EditorListsIsTag(ANode, {u"li"}) && EditorListsIsList(ANode->Parent);
}

// Looks at the direct parent only, so an item of a nested list reports the kind of the inner list.
// An li outside a ul or ol counts as helkNone.
THtmlEditorListKind EditorListsKindOf(const THtmlNode *ABlock)
{
  if (!EditorListsIsListItem(ABlock))
    return helkNone;
  // EditorListsIsListItem has already proved that the parent is a ul or an ol, so anything but ul
  // means numbered.
  return SameTextAscii(ABlock->Parent->TagName, u"ul") ? helkBullet : helkNumbered;
}

// A type attribute as it counts for the list element AList.
bool EditorListsTypeStyle(const THtmlNode *AElement, const THtmlNode *AList, THtmlEditorListStyle &AStyle)
{
  const QString type = AElement->Attr(u"type");
  if (type.isEmpty())
    return false;
  // The words disc, circle and square count only under a ul; an ol, or a null AList for an li
  // outside a list, goes on to the letter rules below.
  if (AList && SameTextAscii(AList->TagName, u"ul")) {
    if (SameTextAscii(type, u"disc"))
      AStyle = helsDisc;
    else if (SameTextAscii(type, u"circle"))
      AStyle = helsCircle;
    else if (SameTextAscii(type, u"square"))
      AStyle = helsSquare;
    else
      return false;
    return true;
  }
  // Only the first character decides and its case matters: "a" gives helsLowerAlpha and "A" gives
  // helsUpperAlpha. The index is valid because an empty type returned above.
  switch (type[0].unicode()) {
  case u'1': AStyle = helsDecimal; return true;
  case u'a': AStyle = helsLowerAlpha; return true;
  case u'A': AStyle = helsUpperAlpha; return true;
  case u'i': AStyle = helsLowerRoman; return true;
  case u'I': AStyle = helsUpperRoman; return true;
  default: return false;
  }
}

// AStyle is written only on success. ListItemStyle relies on this when it tries several sources in
// a row with the same variable.
bool EditorListsDeclaredStyle(const THtmlNode *AElement, THtmlEditorListStyle &AStyle)
{
  QString value;
  return GetStyleDeclaration(AElement->Attributes.Value(u"style"), u"list-style-type", value) &&
         TryParseListStyleKeyword(value, AStyle);
}

} // namespace

bool TryParseListStyleKeyword(QStringView AValue, THtmlEditorListStyle &AStyle)
{
  // Trimming and lowering first makes " Disc " match the lower-case names in the table.
  const QString v = AsciiLower(TrimAscii(AValue).toString());
  // Two names may share a style, so reading and writing are not symmetric: "lower-latin" reads as
  // helsLowerAlpha, which ListStyleKeyword writes as "lower-alpha".
  static const std::pair<QStringView, THtmlEditorListStyle> table[] = {
      {u"disc", helsDisc},
      {u"circle", helsCircle},
      {u"square", helsSquare},
      {u"decimal", helsDecimal},
      {u"decimal-leading-zero", helsDecimalLeadingZero},
      {u"lower-alpha", helsLowerAlpha},
      {u"lower-latin", helsLowerAlpha},
      {u"upper-alpha", helsUpperAlpha},
      {u"upper-latin", helsUpperAlpha},
      {u"lower-roman", helsLowerRoman},
      {u"upper-roman", helsUpperRoman},
      {u"none", helsNone}};
  for (const auto &[name, style] : table)
    if (v == name) {
      AStyle = style;
      return true;
    }
  return false;
}

// For helsAutomatic, SetListStyleById passes the empty result on to SetStyleDeclaration as the new
// value.
QString ListStyleKeyword(THtmlEditorListStyle AStyle)
{
  switch (AStyle) {
  case helsDisc: return QStringLiteral("disc");
  case helsCircle: return QStringLiteral("circle");
  case helsSquare: return QStringLiteral("square");
  case helsDecimal: return QStringLiteral("decimal");
  case helsDecimalLeadingZero: return QStringLiteral("decimal-leading-zero");
  case helsLowerAlpha: return QStringLiteral("lower-alpha");
  case helsUpperAlpha: return QStringLiteral("upper-alpha");
  case helsLowerRoman: return QStringLiteral("lower-roman");
  case helsUpperRoman: return QStringLiteral("upper-roman");
  case helsNone: return QStringLiteral("none");
  default: return QString();
  }
}

THtmlEditorListStyle ListItemStyle(const THtmlNode *AItem)
{
  if (!AItem)
    return helsAutomatic;
  // An li outside a ul or ol gets a null list: its own style and type are still read, but there is
  // no list to fall back on.
  const THtmlNode *list = EditorListsIsList(AItem->Parent) ? AItem->Parent : nullptr;
  THtmlEditorListStyle s = helsAutomatic;
  // The item's own settings come first, so even a type attribute on the li beats a list-style-type
  // declared on the list. The || stops at the first source that yields a style.
  if (EditorListsDeclaredStyle(AItem, s) || EditorListsTypeStyle(AItem, list, s))
    return s;
  if (list && (EditorListsDeclaredStyle(list, s) || EditorListsTypeStyle(list, list, s)))
    return s;
  return helsAutomatic;
}

namespace {

// The blocks of the range, each once in first-seen order; False when there are none or one
// holds another.
bool EditorListsRangeBlocks(THtmlDomDocument &ADoc, uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                            int AEndOffset, std::vector<THtmlNode *> &ABlocks)
{
  // Emptied before any check, so a failed call never leaves blocks of an earlier range behind.
  ABlocks.clear();
  uint64_t s = 0, e = 0;
  int so = 0, eo = 0;
  if (!ADoc.NormalizeEditorRangeById(AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, s, so, e, eo))
    return false;
  THtmlNode *sn = ADoc.FindNodeById(s), *en = ADoc.FindNodeById(e);
  if (!sn || !en || sn->Kind != THtmlNodeKind::hnText || en->Kind != THtmlNodeKind::hnText)
    return false;
  // The cursor below only moves forward and must therefore start at the earlier node. The offsets
  // are not needed any more, because whole blocks are collected.
  if (sn != en && IsBeforeInDocument(en, sn))
    std::swap(sn, en);
  QSet<THtmlNode *> seen;
  THtmlPreorderCursor cursor(sn);
  do {
    THtmlNode *n = cursor.Current();
    // In a do-while loop, continue still evaluates cursor.Next(), so skipped nodes do not stall
    // the walk.
    if (n->Kind != THtmlNodeKind::hnText)
      continue;
    // Blank text inside the range (the line breaks of written HTML between paragraphs, also
    // inside a wrapping div) names no block: it would make the wrapper a block holding the
    // paragraphs, or a text outside every block.
    if (n != sn && n != en && IsBlankText(n->Text)) {
      continue;
    }
    // An li wins over any block nearer to the text: in <li><p>text</p></li> the block is the li,
    // not the p. Without an li around it, the nearest editor block or cell is taken.
    THtmlNode *block = FindAncestorElement(n, {u"li"});
    if (!block)
      for (THtmlNode *a = n; a && !block; a = a->Parent)
        if (IsEditorBlockElement(a) || EditorListsIsCellBlock(a))
          block = a;
    // One text outside every block fails the whole range, so no command works on just a part of
    // the selection.
    if (!block)
      return false;
    if (!seen.contains(block)) {
      seen.insert(block);
      ABlocks.push_back(block);
    }
    if (n == en)
      break;
  } while (cursor.Next());
  // Refuses blocks that hold one another, for example an outer li with text of its own together
  // with an li of the list nested in it. Moving or retagging the outer block would carry the inner
  // one along.
  for (THtmlNode *b : ABlocks)
    for (THtmlNode *a = b->Parent; a; a = a->Parent)
      if (seen.contains(a))
        return false;
  return !ABlocks.empty();
}

// The caller has to put the node into the tree. ToggleListById gives ids to such nodes in one pass
// at its end.
THtmlNode *EditorListsNewElement(const QString &ATag)
{
  auto *e = new THtmlNode(THtmlNodeKind::hnElement);
  e->TagName = ATag;
  e->SyntaxModified = true;
  return e;
}

// An li leaving its list: its source tag again, else div around block content, else p. An item
// that was made from a whole cell's content (its source tag names the cell AUnwrapCell, which
// held nothing but that list) gives the content back to the cell instead: AUnwrap.
void EditorListsItemToParagraph(THtmlNode *AItem, const QString &AUnwrapCell, bool &AUnwrap)
{
  const QString source = AsciiLower(AItem->Attr(KivEditorListSourceTagAttr));
  // With AUnwrapCell "td", an item whose source tag is "td" is unwrapped. With AUnwrapCell empty,
  // the same item goes on below and becomes a div or a p.
  AUnwrap = !AUnwrapCell.isEmpty() && source == AUnwrapCell;
  // The attribute has served its purpose once the item leaves the list; a later toggle records the
  // tag anew.
  const int i = AItem->Attributes.IndexOfName(KivEditorListSourceTagAttr);
  if (i >= 0)
    AItem->Attributes.Delete(i);
  AItem->SyntaxModified = true;
  // The attribute comes from the document and could hold any text, so only these tags are
  // restored. A cell tag such as "td" or an empty source falls through to the look at the content.
  if (FastMatchText(source, {u"p", u"div", u"blockquote", u"pre", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"})) {
    AItem->TagName = source;
    return;
  }
  // A p cannot hold block content in HTML, since a parser would close it there; one such direct
  // child is enough to choose div.
  for (const THtmlNode *c : AItem->Children)
    if (EditorListsIsTag(c, {u"address", u"article", u"aside", u"blockquote", u"div", u"dl", u"fieldset", u"figure",
                             u"footer", u"form", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"header", u"main", u"nav",
                             u"ol", u"p", u"pre", u"section", u"table", u"ul"})) {
      AItem->TagName = QStringLiteral("div");
      return;
    }
  AItem->TagName = QStringLiteral("p");
}

// Inserts ANodes into AParent from AIndex on; the selected items among them become paragraphs
// (or give their content back to the cell). Returns the index after the last inserted node.
int EditorListsInsertAsParagraphs(THtmlNode *AParent, int AIndex, const std::vector<THtmlNode *> &ANodes,
                                  const QSet<THtmlNode *> &ASelected, const QString &AUnwrapCell)
{
  std::vector<THtmlNode *> out;
  for (THtmlNode *n : ANodes) {
    bool unwrap = false;
    if (ASelected.contains(n))
      EditorListsItemToParagraph(n, AUnwrapCell, unwrap);
    if (unwrap) {
      // The children are taken out before the item is deleted, so they outlive it and stand in its
      // place in the output.
      for (THtmlNode *c : n->Children.ExtractAll())
        out.push_back(c);
      delete n;
    } else {
      out.push_back(n);
    }
  }
  // One rebuild of the parent's children, however many items leave the list.
  std::vector<THtmlNode *> siblings = AParent->Children.ExtractAll();
  // The old siblings go back around the new nodes in their former order. With siblings A and B,
  // index 1 and new nodes x and y, the parent ends as A x y B and the result is 3.
  const size_t at = size_t(std::clamp(AIndex, 0, int(siblings.size())));
  for (size_t i = 0; i < at; ++i)
    AParent->Children.Add(siblings[i]);
  for (THtmlNode *n : out)
    AParent->AppendChild(n);
  for (size_t i = at; i < siblings.size(); ++i)
    AParent->Children.Add(siblings[i]);
  return int(at + out.size());
}

} // namespace

// True with helkNone means the range has blocks but the first and all others are outside lists,
// while False means the range could not be resolved. Blocks of different kinds, also an item next
// to a plain paragraph, give helkMixed.
bool THtmlDomDocument::QueryListKindById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                                         THtmlEditorListKind &AListKind)
{
  AListKind = helkNone;
  std::vector<THtmlNode *> blocks;
  if (!EditorListsRangeBlocks(*this, AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, blocks))
    return false;
  AListKind = EditorListsKindOf(blocks.front());
  for (THtmlNode *b : blocks)
    if (EditorListsKindOf(b) != AListKind) {
      AListKind = helkMixed;
      break;
    }
  return true;
}

// Takes the list away only when every block is an item of a list of the asked kind; otherwise it
// brings all blocks to that kind. For a p and an item of a ul with helkBullet, the ul stays as it
// is and the p gets a new ul of its own, which is not merged with its neighbour.
bool THtmlDomDocument::ToggleListById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                                      THtmlEditorListKind AListKind)
{
  if (AListKind != helkBullet && AListKind != helkNumbered)
    return false;
  const QString tag = AListKind == helkBullet ? QStringLiteral("ul") : QStringLiteral("ol");
  std::vector<THtmlNode *> blocks;
  if (!EditorListsRangeBlocks(*this, AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, blocks))
    return false;

  // Every check runs before the first change.
  std::vector<THtmlNode *> lists, toWrap;
  // The vector lists keeps each parent list once in document order, and listSet only answers
  // whether it is in there already. The set selected holds the items to move.
  QSet<THtmlNode *> listSet, selected;
  bool allItems = true;
  for (THtmlNode *b : blocks) {
    if (SameTextAscii(b->TagName, u"li")) {
      // An li outside a ul or ol has no list to change and cannot be wrapped as an ordinary block
      // either.
      if (!EditorListsIsList(b->Parent))
        return false;
      selected.insert(b);
      if (!listSet.contains(b->Parent)) {
        listSet.insert(b->Parent);
        lists.push_back(b->Parent);
      }
    } else {
      allItems = false;
      // A plain block directly inside a ul or ol is refused, since wrapping it would put a list
      // straight into another list. A cell is exempt because its list goes inside it.
      if (!b->Parent || (!EditorListsIsCellBlock(b) && EditorListsIsList(b->Parent)))
        return false;
      // An li astray inside the block (not in a ul or ol) would close the new item around it
      // when the written HTML is read again.
      bool stray = false;
      // The callback's result says whether to go deeper. Lists nested in the block are not
      // entered: an li within one cannot close an item outside that list when the HTML is parsed.
      ForEachNodePreorder(b, [&stray, b](THtmlNode *n) {
        if (n != b && EditorListsIsTag(n, {u"li"}) && !EditorListsIsList(n->Parent))
          stray = true;
        return !stray && !(n != b && EditorListsIsList(n));
      });
      if (stray)
        return false;
      toWrap.push_back(b);
    }
  }
  // When removal stays true, every block was an item, so toWrap is empty and only the list loop
  // has work to do.
  bool removal = allItems;
  for (THtmlNode *l : lists)
    if (!SameTextAscii(l->TagName, tag))
      removal = false;
  // The selected items of a list must form one unbroken run, because the list is split into at
  // most head, middle and tail. Items 2 and 3 of 4 pass; items 1 and 3 without 2 are refused,
  // which happens when item 2 holds no text.
  for (THtmlNode *l : lists) {
    int state = 0;  // 0 before the run, 1 inside, 2 after
    for (THtmlNode *c : l->Children) {
      if (!EditorListsIsTag(c, {u"li"}))
        continue;
      const bool sel = selected.contains(c);
      if (sel && state == 2)
        return false;
      if (sel)
        state = 1;
      else if (state == 1)
        state = 2;
    }
  }

  bool changed = false;
  for (THtmlNode *list : lists) {
    // Without removal, a list that already has the wanted tag needs nothing; it was in the range
    // together with blocks or lists that do.
    if (!removal && SameTextAscii(list->TagName, tag))
      continue;
    THtmlNode *parent = list->Parent;
    if (!parent)
      continue;
    int first = -1, last = -1;
    bool head = false, tail = false;
    // The indexes first and last count all children, including blank text between the items. The
    // run check above guarantees that an unselected li seen after first lies behind the whole run,
    // so it belongs to the tail.
    for (int i = 0; i < list->Children.Count(); ++i) {
      THtmlNode *c = list->Children[i];
      if (!EditorListsIsTag(c, {u"li"}))
        continue;
      if (selected.contains(c)) {
        if (first < 0)
          first = i;
        last = i;
      } else if (first < 0) {
        head = true;
      } else {
        tail = true;
      }
    }
    if (first < 0)
      continue;
    const int listIndex = parent->Children.IndexOf(list);
    if (listIndex < 0)
      continue;
    // The whole list is selected, so nothing has to be split: it is dissolved in place or merely
    // retagged.
    if (!head && !tail) {
      if (removal) {
        // A list the cell command made: the only child of the cell, holding one item.
        const bool cellList = EditorListsIsCellBlock(parent) && parent->Children.Count() == 1 &&
                              list->Children.Count() == 1;
        // The list leaves the parent first, so its content lands at the very index it had.
        // ExtractAll empties it before it is deleted.
        parent->Children.ExtractAt(listIndex);
        EditorListsInsertAsParagraphs(parent, listIndex, list->Children.ExtractAll(), selected,
                                      cellList ? AsciiLower(parent->TagName) : QString());
        delete list;
      } else {
        // Changing the tag keeps the list's items and attributes where they are.
        list->TagName = tag;
        list->SyntaxModified = true;
      }
      parent->SyntaxModified = true;
      changed = true;
      continue;
    }
    // Split into head, middle and tail.
    THtmlNode *firstTail = nullptr;
    // Only an li makes a tail list worthwhile; blank text or comments behind the run do not.
    for (int i = last + 1; i < list->Children.Count() && !firstTail; ++i)
      if (EditorListsIsTag(list->Children[i], {u"li"}))
        firstTail = list->Children[i];
    // The number must be read while all items are still in the list. In a list of 1 to 5 with
    // items 2 and 3 selected, the first tail item has number 4 here and gets it as its value
    // below, so the split does not renumber it.
    int32_t tailNumber = 0;
    const bool numberTail = firstTail && OrderedListItemNumber(list, firstTail, tailNumber);
    std::vector<THtmlNode *> tailGroup, middleGroup;
    while (list->Children.Count() > last + 1)
      tailGroup.push_back(list->Children.ExtractAt(last + 1));
    // With a head, whatever stands before the first selected item stays with it. Without one,
    // leading blank text joins the middle group, so the old list ends up empty.
    const int middleFrom = head ? first : 0;
    // Takes nodes from the end and puts each at the front of the group, which keeps document
    // order.
    while (list->Children.Count() > middleFrom)
      middleGroup.insert(middleGroup.begin(), list->Children.ExtractAt(list->Children.Count() - 1));
    int at = listIndex + 1;
    // Without a head the old list gives up its place to the middle group. The node itself must
    // live on, because CloneElementShallow still copies from it below.
    if (!head) {
      parent->Children.ExtractAt(listIndex);
      at = listIndex;
    }
    if (removal) {
      // No cell name is passed: a list that is being split has further items, so no item can be
      // the whole content of a cell.
      at = EditorListsInsertAsParagraphs(parent, at, middleGroup, selected, QString());
    } else {
      THtmlNode *middle = CloneElementShallow(list);
      middle->TagName = tag;
      for (THtmlNode *n : middleGroup)
        middle->AppendChild(n);
      parent->InsertChild(at++, middle);
    }
    if (firstTail) {
      THtmlNode *tailList = CloneElementShallow(list);
      for (THtmlNode *n : tailGroup)
        tailList->AppendChild(n);
      if (numberTail)
        SetListItemValue(firstTail, tailNumber);
      parent->InsertChild(at++, tailList);
    } else {
      // Only blank text, comments or other non-items are left, and they go to the parent instead
      // of into a list without items.
      for (THtmlNode *n : tailGroup)
        parent->InsertChild(at++, n);
    }
    // Without a head, all children have moved to the middle or the tail, so the detached list is
    // empty and can be deleted.
    if (!head)
      delete list;
    else
      list->SyntaxModified = true;
    parent->SyntaxModified = true;
    changed = true;
  }

  if (!removal) {
    // Wrapping one block may take the following ones into the same list. They leave pending then,
    // and the loop over toWrap passes over them.
    QSet<THtmlNode *> pending(toWrap.begin(), toWrap.end());
    for (THtmlNode *b : toWrap) {
      if (!pending.contains(b))
        continue;
      pending.remove(b);
      THtmlNode *parent = b->Parent;
      // A cell keeps its tag and place in the table or definition list; its whole content moves
      // into a single item of a new list inside it.
      if (EditorListsIsCellBlock(b)) {
        THtmlNode *list = EditorListsNewElement(tag);
        THtmlNode *item = EditorListsNewElement(QStringLiteral("li"));
        // The cell's tag lets the item give the content back when the list is toggled off.
        item->Attributes.Append(QString::fromUtf16(KivEditorListSourceTagAttr), AsciiLower(b->TagName));
        for (THtmlNode *c : b->Children.ExtractAll())
          item->AppendChild(c);
        list->AppendChild(item);
        b->AppendChild(list);
        b->SyntaxModified = true;
        changed = true;
        continue;
      }
      const int from = parent->Children.IndexOf(b);
      if (from < 0)
        continue;
      // Finds the last sibling of the run. For p, line break, p, line break, table with both p
      // selected, from is 0 and to is 2: the break between them moves into the list and the one
      // after them stays outside.
      int to = from;
      for (int i = from + 1; i < parent->Children.Count(); ++i) {
        THtmlNode *c = parent->Children[i];
        if (pending.contains(c) && !EditorListsIsCellBlock(c)) {
          to = i;
          continue;
        }
        // Blank text and comments do not end the run, but they do not move its end either. Any
        // other node ends it.
        if (c->Kind == THtmlNodeKind::hnComment || (c->Kind == THtmlNodeKind::hnText && IsBlankText(c->Text)))
          continue;
        break;
      }
      // The run moves in one rebuild of the parent's children: a run over thousands of
      // paragraphs must not shift the sibling list once per paragraph.
      THtmlNode *list = EditorListsNewElement(tag);
      std::vector<THtmlNode *> siblings = parent->Children.ExtractAll();
      for (int i = 0; i < int(siblings.size()); ++i) {
        THtmlNode *c = siblings[size_t(i)];
        if (i < from || i > to) {
          parent->Children.Add(c);
          continue;
        }
        // The list takes the place of the first block of the run, before the blocks themselves are
        // moved into it.
        if (i == from)
          parent->AppendChild(list);
        if (c == b || (pending.contains(c) && !EditorListsIsCellBlock(c))) {
          pending.remove(c);
          // Must be stored before TagName is overwritten in the next statement, or the original
          // tag would be lost.
          c->Attributes.SetValue(QString::fromUtf16(KivEditorListSourceTagAttr), AsciiLower(c->TagName));
          c->TagName = QStringLiteral("li");
          c->SyntaxModified = true;
        }
        list->AppendChild(c);
      }
      parent->SyntaxModified = true;
      changed = true;
    }
  }
  if (!changed)
    return false;
  // New lists, new items and cloned lists need ids before a later command can address them.
  AssignMissingNodeIds(Root());
  MarkModified();
  return true;
}

bool THtmlDomDocument::QueryListStyleById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                          int AEndOffset, THtmlEditorListStyle &AListStyle)
{
  AListStyle = helsAutomatic;
  std::vector<THtmlNode *> blocks;
  if (!EditorListsRangeBlocks(*this, AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, blocks) ||
      !EditorListsIsListItem(blocks.front()))
    return false;
  // Compares the styles that count in the end, not where they are set: an item declaring circle
  // itself and one that takes circle from its list are equal.
  AListStyle = ListItemStyle(blocks.front());
  for (size_t i = 1; i < blocks.size(); ++i) {
    if (!EditorListsIsListItem(blocks[i]))
      return false;
    if (ListItemStyle(blocks[i]) != AListStyle) {
      AListStyle = helsMixed;
      break;
    }
  }
  return true;
}

// Makes the range a list of the fitting kind if needed, then writes list-style-type on each item.
// It returns True also when only the toggle changed something.
bool THtmlDomDocument::SetListStyleById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                                        THtmlEditorListStyle AListStyle)
{
  if (AListStyle == helsMixed || AListStyle > helsMixed)
    return false;
  // These comparisons depend on the order of THtmlEditorListStyle: disc to square need a ul,
  // decimal to upper roman an ol. helsAutomatic and helsNone demand no kind and therefore require
  // a list that is already wholly bullet or wholly numbered.
  THtmlEditorListKind demanded = helkNone;
  if (AListStyle >= helsDisc && AListStyle <= helsSquare)
    demanded = helkBullet;
  else if (AListStyle >= helsDecimal && AListStyle <= helsUpperRoman)
    demanded = helkNumbered;
  const uint64_t revision = Revision();
  THtmlEditorListKind kind = helkNone;
  if (!QueryListKindById(AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, kind))
    return false;
  if (demanded != helkNone) {
    // The toggle runs only if the kind differs, so it can never act as a removal here.
    if (kind != demanded && !ToggleListById(AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, demanded))
      return false;
  } else if (kind != helkBullet && kind != helkNumbered) {
    return false;
  }
  // The blocks are collected again because the toggle may have changed them: for text directly in
  // a td, the block was the td and is now the li inside it.
  std::vector<THtmlNode *> blocks;
  if (!EditorListsRangeBlocks(*this, AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, blocks))
    return Revision() != revision;
  for (THtmlNode *b : blocks)
    if (!EditorListsIsListItem(b))
      return Revision() != revision;
  bool itemChanged = false;
  const QString keyword = ListStyleKeyword(AListStyle);
  for (THtmlNode *item : blocks) {
    bool changed = false;
    const QString oldStyle = item->Attributes.Value(u"style");
    const QString style = SetStyleDeclaration(oldStyle, QStringLiteral("list-style-type"), keyword);
    if (style != oldStyle) {
      item->Attributes.SetValue(QStringLiteral("style"), style);
      changed = true;
    }
    // A type attribute left on the item would still decide its style in ListItemStyle. The list's
    // own settings are not touched and may apply from now on.
    if (AListStyle == helsAutomatic) {
      const int t = item->Attributes.IndexOfName(u"type");
      if (t >= 0) {
        item->Attributes.Delete(t);
        changed = true;
      }
    }
    if (changed) {
      item->SyntaxModified = true;
      itemChanged = true;
    }
  }
  // If the toggle has already moved the revision, it is not marked again, so one command counts as
  // one change.
  if (itemChanged && Revision() == revision)
    MarkModified();
  return itemChanged || Revision() != revision;
}

namespace {

// The ol all range blocks are items of; null when there is none.
THtmlNode *EditorListsCommonOrderedList(const std::vector<THtmlNode *> &ABlocks)
{
  // A start number belongs to a single ol, so items of two lists, or an item together with a plain
  // paragraph, give null.
  if (ABlocks.empty() || !EditorListsIsListItem(ABlocks.front()) ||
      !SameTextAscii(ABlocks.front()->Parent->TagName, u"ol"))
    return nullptr;
  THtmlNode *list = ABlocks.front()->Parent;
  for (THtmlNode *b : ABlocks)
    if (!EditorListsIsTag(b, {u"li"}) || b->Parent != list)
      return nullptr;
  return list;
}

} // namespace

bool THtmlDomDocument::QueryOrderedListStartById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                                 int AEndOffset, int32_t &AStart, bool &AExplicit, bool &AReversed)
{
  AStart = 1;
  AExplicit = AReversed = false;
  std::vector<THtmlNode *> blocks;
  if (!EditorListsRangeBlocks(*this, AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, blocks))
    return false;
  THtmlNode *list = EditorListsCommonOrderedList(blocks);
  if (!list)
    return false;
  // The mere presence of the attribute counts, whatever its value.
  AReversed = list->Attributes.IndexOfName(u"reversed") >= 0;
  int32_t start = 0;
  if (TryParseHtmlInteger(list->Attributes.Value(u"start"), start)) {
    AStart = start;
    AExplicit = true;
  } else if (AReversed) {
    // A reversed list counts down to 1, so without a start it begins at its number of items: three
    // li children give 3. Items of nested lists are not counted.
    int32_t count = 0;
    for (const THtmlNode *c : list->Children)
      if (EditorListsIsTag(c, {u"li"}))
        ++count;
    AStart = count;
  }
  return true;
}

bool THtmlDomDocument::SetOrderedListStartById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                               int AEndOffset, int32_t AStart)
{
  if (AStart < -1000000 || AStart > 1000000)
    return false;
  std::vector<THtmlNode *> blocks;
  if (!EditorListsRangeBlocks(*this, AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, blocks))
    return false;
  THtmlNode *list = EditorListsCommonOrderedList(blocks);
  if (!list)
    return false;
  const QString text = QString::number(AStart);
  const int i = list->Attributes.IndexOfName(u"start");
  // Compares the texts, not the numbers: start="05" is rewritten to "5". An ol without the
  // attribute gets start="1" even though 1 is the default.
  if (i >= 0 && SameTextAscii(list->Attributes.ValueFromIndex(i), text))
    return false;
  list->Attributes.SetValue(QStringLiteral("start"), text);
  list->SyntaxModified = true;
  MarkModified();
  return true;
}

} // namespace kivHtml
