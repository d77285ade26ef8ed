/*
 * Queries, sets and removes links over a caret position or a text range. Each command first brings
 * the two ends into document order and collects the non-empty pieces of text between them, then
 * judges the range by the a elements around those pieces. Setting updates the links already there
 * when they all agree; otherwise it inserts the target as linked text at a caret, or wraps each
 * piece in a link of its own. Checks come before the first change to the tree, and missing node
 * ids are assigned after the last one.
 */
#include "html/dom/kivHtml.EditorLinks.h"

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <QSet>

#include <vector>

namespace kivHtml {

// Makes href and title match the arguments and tells whether anything differed; marking the
// document modified is left to the caller. Without AUseTitle an existing title is deleted, even an
// empty one.
bool UpdateLinkElement(THtmlNode *ALink, const QString &AHref, bool AUseTitle, const QString &ATitle)
{
  if (!ALink || ALink->Kind != THtmlNodeKind::hnElement)
    return false;
  bool changed = false;
  const int h = ALink->Attributes.IndexOfName(u"href");
  // A missing href equals an empty AHref, so nothing is written for it. The same holds for the
  // title below.
  if (h < 0 ? !AHref.isEmpty() : ALink->Attributes.ValueFromIndex(h) != AHref) {
    ALink->Attributes.SetValue(QStringLiteral("href"), AHref);
    changed = true;
  }
  // Looked up only after href has been written, so the index fits the list as it now stands.
  const int t = ALink->Attributes.IndexOfName(u"title");
  if (AUseTitle) {
    if (t < 0 ? !ATitle.isEmpty() : ALink->Attributes.ValueFromIndex(t) != ATitle) {
      ALink->Attributes.SetValue(QStringLiteral("title"), ATitle);
      changed = true;
    }
  } else if (t >= 0) {
    ALink->Attributes.Delete(t);
    changed = true;
  }
  if (changed)
    ALink->SyntaxModified = true;
  return changed;
}

namespace {

// The piece of one text node from Start up to, but not including, End.
struct TEditorLinksSegment {
  THtmlNode *Text;
  int Start;
  int End;
};

// The checked, ordered range and its non-empty text segments.
struct TEditorLinksRange {
  THtmlNode *StartNode = nullptr;
  int StartOffset = 0;
  THtmlNode *EndNode = nullptr;
  int EndOffset = 0;
  // When set, both ends are the same position and Segments stays empty, so users of the range must
  // handle this case first.
  bool Collapsed = false;
  std::vector<TEditorLinksSegment> Segments;
};

THtmlNode *EditorLinksOf(THtmlNode *ANode)
{
  return FindAncestorElement(ANode, {u"a"});
}

// Goes by presence, not content: an empty title attribute still counts as a title.
bool EditorLinksHasTitle(const THtmlNode *ALink)
{
  return ALink->Attributes.IndexOfName(u"title") >= 0;
}

// Same target, a title on both or on neither, and then the same title.
bool EditorLinksAgree(const THtmlNode *AFirst, const THtmlNode *AOther)
{
  if (AFirst->Attr(u"href") != AOther->Attr(u"href"))
    return false;
  if (EditorLinksHasTitle(AFirst) != EditorLinksHasTitle(AOther))
    return false;
  return !EditorLinksHasTitle(AFirst) || AFirst->Attributes.Value(u"title") == AOther->Attributes.Value(u"title");
}

// A collapsed range is a success without segments. A longer one may also end up without any, when
// it covers no characters; the callers deal with that.
bool EditorLinksResolve(THtmlDomDocument &ADoc, uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                        int AEndOffset, TEditorLinksRange &ARange)
{
  ARange = TEditorLinksRange();
  ARange.StartNode = ADoc.FindNodeById(AStartNodeId);
  ARange.EndNode = ADoc.FindNodeById(AEndNodeId);
  ARange.StartOffset = AStartOffset;
  ARange.EndOffset = AEndOffset;
  if (!ADoc.OrderTextRange(ARange.StartNode, ARange.StartOffset, ARange.EndOffset, ARange.EndNode))
    return false;
  ARange.Collapsed = ARange.StartNode == ARange.EndNode && ARange.StartOffset == ARange.EndOffset;
  if (ARange.Collapsed)
    return true;
  if (ARange.StartNode == ARange.EndNode) {
    ARange.Segments.push_back({ARange.StartNode, ARange.StartOffset, ARange.EndOffset});
    return true;
  }
  // Text nodes in document order from the start node on, without a walk over the whole document.
  THtmlPreorderCursor cursor(ARange.StartNode);
  // A continue in a do-while loop jumps to the condition, so nodes that are not text still advance
  // the cursor.
  do {
    THtmlNode *n = cursor.Current();
    if (n->Kind != THtmlNodeKind::hnText)
      continue;
    // Only the two end nodes are cut. From offset 2 in "Hello" to offset 3 in a following "World"
    // the pieces are 2 to 5 and 0 to 3.
    const int s = n == ARange.StartNode ? ARange.StartOffset : 0;
    const int e = n == ARange.EndNode ? ARange.EndOffset : int(n->Text.size());
    // Drops empty pieces, for example when the range starts at the end of a node. That node's
    // link, or lack of one, then has no say in the result.
    if (e > s)
      ARange.Segments.push_back({n, s, e});
    if (n == ARange.EndNode)
      break;
  } while (cursor.Next());
  return true;
}

// Reading step: the first link's values, every later link agreeing. ALinks gets the distinct
// links in document order.
bool EditorLinksQuery(const TEditorLinksRange &ARange, QString &AHref, QString &ATitle, bool &ATitleExplicit,
                      std::vector<THtmlNode *> *ALinks)
{
  // The first link fills the outputs before the later ones are compared, so after a false result
  // the values and ALinks may be partly filled and must not be used.
  AHref.clear();
  ATitle.clear();
  ATitleExplicit = false;
  auto fill = [&](THtmlNode *a) {
    AHref = a->Attr(u"href");
    ATitleExplicit = EditorLinksHasTitle(a);
    ATitle = a->Attributes.Value(u"title");
  };
  if (ARange.Collapsed) {
    THtmlNode *a = EditorLinksOf(ARange.StartNode);
    // An a element without a target, such as a plain anchor, does not count as a link here.
    if (!a || a->Attr(u"href").isEmpty())
      return false;
    fill(a);
    if (ALinks)
      ALinks->push_back(a);
    return true;
  }
  THtmlNode *first = nullptr;
  QSet<THtmlNode *> seen;
  for (const TEditorLinksSegment &s : ARange.Segments) {
    THtmlNode *a = EditorLinksOf(s.Text);
    if (!a || a->Attr(u"href").isEmpty())
      return false;
    if (!first) {
      first = a;
      fill(a);
    } else if (!EditorLinksAgree(first, a)) {
      return false;
    }
    // One link can hold several text nodes, for instance when part of it is bold. Listing it once
    // matters to RemoveLinkById, which deletes each listed element.
    if (ALinks && !seen.contains(a)) {
      seen.insert(a);
      ALinks->push_back(a);
    }
  }
  return first != nullptr;
}

// A range can take a link when its text is wholly unlinked or wholly inside agreeing links; a
// mixture is refused. At a caret it is enough that the text node has a parent.
bool EditorLinksCanSet(const TEditorLinksRange &ARange)
{
  if (ARange.Collapsed)
    return ARange.StartNode->Parent != nullptr;
  THtmlNode *first = nullptr;
  bool plain = false, linked = false;
  for (const TEditorLinksSegment &s : ARange.Segments) {
    THtmlNode *a = EditorLinksOf(s.Text);
    if (!a) {
      plain = true;
    } else {
      linked = true;
      if (!first) {
        first = a;
        // Testing the first link for a target is enough, since every later one must have the same
        // href.
        if (a->Attr(u"href").isEmpty())
          return false;
      } else if (!EditorLinksAgree(first, a)) {
        return false;
      }
    }
    if (plain && linked)
      return false;
  }
  // A range that covers no characters has nothing to link.
  return !ARange.Segments.empty();
}

THtmlNode *EditorLinksNewText(const QString &AText)
{
  auto *t = new THtmlNode(THtmlNodeKind::hnText);
  t->Text = AText;
  t->SyntaxModified = true;
  return t;
}

THtmlNode *EditorLinksNewLink(const QString &AHref, bool AUseTitle, const QString &ATitle)
{
  auto *a = new THtmlNode(THtmlNodeKind::hnElement);
  a->TagName = QStringLiteral("a");
  UpdateLinkElement(a, AHref, AUseTitle, ATitle);
  // Set here as well, because UpdateLinkElement marks the element only when it wrote an attribute.
  a->SyntaxModified = true;
  return a;
}

} // namespace

bool THtmlDomDocument::QueryLinkById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                                     QString &AHref, QString &ATitle, bool &ATitleExplicit)
{
  AHref.clear();
  ATitle.clear();
  ATitleExplicit = false;
  TEditorLinksRange range;
  if (!EditorLinksResolve(*this, AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, range))
    return false;
  return EditorLinksQuery(range, AHref, ATitle, ATitleExplicit, nullptr);
}

bool THtmlDomDocument::CanSetLinkById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset)
{
  TEditorLinksRange range;
  return EditorLinksResolve(*this, AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, range) &&
         EditorLinksCanSet(range);
}

// Takes one of three routes: update existing links, insert at a caret, or wrap the selected text.
// The linked outputs give the range to select afterwards. False also means that existing links
// already had these values.
bool THtmlDomDocument::SetLinkById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                                   const QString &AHref, const QString &ATitle, bool AUseTitle,
                                   THtmlNode *&ALinkedStartNode, int &ALinkedStartOffset, THtmlNode *&ALinkedEndNode,
                                   int &ALinkedEndOffset)
{
  ALinkedStartNode = ALinkedEndNode = nullptr;
  ALinkedStartOffset = ALinkedEndOffset = 0;
  const QString target = TrimAscii(AHref);
  TEditorLinksRange range;
  if (!IsAllowedLinkHref(target) ||
      !EditorLinksResolve(*this, AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, range) ||
      !EditorLinksCanSet(range))
    return false;

  QString href, title;
  bool titleExplicit = false;
  std::vector<THtmlNode *> links;
  // Existing links are changed as whole elements, even if the range covers only a few of their
  // letters. The text is not split, so the range stays valid and is returned as resolved.
  if (EditorLinksQuery(range, href, title, titleExplicit, &links)) {
    bool changed = false;
    for (THtmlNode *a : links)
      changed |= UpdateLinkElement(a, target, AUseTitle, ATitle);
    if (!changed)
      return false;
    ALinkedStartNode = range.StartNode;
    ALinkedStartOffset = range.StartOffset;
    ALinkedEndNode = range.EndNode;
    ALinkedEndOffset = range.EndOffset;
    AssignMissingNodeIds(Root());
    MarkModified();
    return true;
  }

  if (range.Collapsed) {
    THtmlNode *n = range.StartNode;
    THtmlNode *parent = nullptr;
    int index = -1;
    QString before, after;
    // A placeholder gives way to the link entirely, leaving no text before or after it.
    if (THtmlNode *ph = FindCaretPlaceholder(n)) {
      parent = ph->Parent;
      index = parent ? parent->Children.IndexOf(ph) : -1;
      if (index < 0)
        return false;
      parent->Children.Delete(index);
    } else {
      parent = n->Parent;
      index = parent ? parent->Children.IndexOf(n) : -1;
      if (index < 0)
        return false;
      // Both halves are copied before the node is removed. "Hello" at offset 2 becomes "He", the
      // link and "llo"; index++ places the link behind the first half.
      before = n->Text.left(range.StartOffset);
      after = n->Text.mid(range.StartOffset);
      parent->Children.Delete(index);
      if (!before.isEmpty())
        parent->InsertChild(index++, EditorLinksNewText(before));
    }
    THtmlNode *a = EditorLinksNewLink(target, AUseTitle, ATitle);
    // With no selected text to show, the target itself becomes the visible text of the link.
    THtmlNode *text = EditorLinksNewText(target);
    a->AppendChild(text);
    parent->InsertChild(index, a);
    if (!after.isEmpty())
      parent->InsertChild(index + 1, EditorLinksNewText(after));
    parent->SyntaxModified = true;
    ClearEditorScaffold(parent);
    AssignMissingNodeIds(Root());
    MarkModified();
    // Both outputs name the end of the new link text, so the result is again a caret.
    ALinkedStartNode = ALinkedEndNode = text;
    ALinkedStartOffset = ALinkedEndOffset = int(text->Text.size());
    return true;
  }

  // Every segment's place is checked before the first change, so a refusal changes nothing.
  for (const TEditorLinksSegment &s : range.Segments)
    if (!s.Text->Parent || s.Text->Parent->Children.IndexOf(s.Text) < 0)
      return false;
  for (const TEditorLinksSegment &s : range.Segments) {
    THtmlNode *t = s.Text;
    THtmlNode *parent = t->Parent;
    // Looked up per segment, because splitting an earlier piece may have shifted the siblings of
    // this one.
    int u = parent->Children.IndexOf(t);
    const QString before = t->Text.left(s.Start);
    const QString middle = t->Text.mid(s.Start, s.End - s.Start);
    const QString after = t->Text.mid(s.End);
    // Extracted, not deleted, because the same node returns inside the link holding the middle
    // part. With a piece from 2 to 4, "Hello" becomes "He", a link around "ll", and "o".
    parent->Children.ExtractAt(u);
    if (!before.isEmpty())
      parent->InsertChild(u++, EditorLinksNewText(before));
    // Each piece gets its own link, so a selection that runs into bold text yields several a
    // elements. They carry equal values and therefore agree when the range is queried again.
    THtmlNode *a = EditorLinksNewLink(target, AUseTitle, ATitle);
    parent->InsertChild(u, a);
    t->Text = middle;
    t->SyntaxModified = true;
    a->AppendChild(t);
    if (!after.isEmpty())
      parent->InsertChild(u + 1, EditorLinksNewText(after));
    parent->SyntaxModified = true;
    // The start is taken from the first piece only, while the end is overwritten on each turn and
    // finishes at the last piece. The offsets count within the shortened text, hence 0 and the
    // length of the middle.
    if (!ALinkedStartNode) {
      ALinkedStartNode = t;
      ALinkedStartOffset = 0;
    }
    ALinkedEndNode = t;
    ALinkedEndOffset = int(middle.size());
  }
  if (!ALinkedStartNode || !ALinkedEndNode)
    return false;
  AssignMissingNodeIds(Root());
  MarkModified();
  return true;
}

// Unwraps every link the range touches, each one completely, even where only part of its text was
// selected. A range with any unlinked text or with differing links is refused.
bool THtmlDomDocument::RemoveLinkById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                                      THtmlNode *&AUnlinkedStartNode, int &AUnlinkedStartOffset,
                                      THtmlNode *&AUnlinkedEndNode, int &AUnlinkedEndOffset)
{
  AUnlinkedStartNode = AUnlinkedEndNode = nullptr;
  AUnlinkedStartOffset = AUnlinkedEndOffset = 0;
  TEditorLinksRange range;
  QString href, title;
  bool titleExplicit = false;
  std::vector<THtmlNode *> links;
  if (!EditorLinksResolve(*this, AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, range) ||
      !EditorLinksQuery(range, href, title, titleExplicit, &links))
    return false;
  // Every link's place is checked before the first change (a link inside another that goes
  // first keeps its parent), so a refusal changes nothing.
  for (THtmlNode *a : links)
    if (!a->Parent || a->Parent->Children.IndexOf(a) < 0)
      return false;
  for (THtmlNode *a : links) {
    THtmlNode *parent = a->Parent;
    int j = parent->Children.IndexOf(a);
    parent->Children.ExtractAt(j);
    // The children leave the link before it is deleted and so survive it. j advances with each
    // one, which keeps their order at the link's former place.
    for (THtmlNode *c : a->Children.ExtractAll())
      parent->InsertChild(j++, c);
    delete a;
    parent->SyntaxModified = true;
  }
  // The text nodes were moved but neither split nor replaced, so the nodes and offsets resolved at
  // the start still hold.
  AUnlinkedStartNode = range.StartNode;
  AUnlinkedStartOffset = range.StartOffset;
  AUnlinkedEndNode = range.EndNode;
  AUnlinkedEndOffset = range.EndOffset;
  AssignMissingNodeIds(Root());
  MarkModified();
  return true;
}

} // namespace kivHtml
