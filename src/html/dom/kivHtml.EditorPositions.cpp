/*
 * Turns pairs of node id and offset into places where a caret can stand, and edits the text
 * between two of them. ResolvePosition leads a pair to a text or atomic leaf;
 * NormalizeEditorRangeById does so for both ends and then moves them out of any character they
 * cut. OrderTextRange and ReplaceTextRange work on text nodes already found. SnapRangeEnds decides
 * which way an end moves and is given the boundary function, so code points and clusters share one
 * rule. The URL checks stand apart and keep no state.
 */
#include "html/dom/kivHtml.EditorPositions.h"

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <QSet>

#include <vector>

namespace kivHtml {

bool IsEditorAtomicNode(const THtmlNode *ANode)
{
  if (!ANode || ANode->Kind != THtmlNodeKind::hnElement)
    return false;
  if (FastMatchText(ANode->TagName, {u"br", u"hr", u"picture"}))
    return true;
  // An img inside a picture is no leaf of its own: the picture already counts as one character,
  // and one object would get two places.
  return SameTextAscii(ANode->TagName, u"img") &&
         !(ANode->Parent && ANode->Parent->Kind == THtmlNodeKind::hnElement &&
           SameTextAscii(ANode->Parent->TagName, u"picture"));
}

// Looks at the element alone, not at its ancestors. Searches from above still keep out of a whole
// subtree, because they stop at the element that is reported here.
bool IsNonEditableElement(const THtmlNode *ANode)
{
  if (!ANode || ANode->Kind != THtmlNodeKind::hnElement)
    return false;
  return FastMatchText(ANode->TagName,
                       {u"head", u"style", u"script", u"title", u"meta", u"link", u"base", u"template"}) ||
         SameTextAscii(ANode->Attr(u"contenteditable"), u"false");
}

namespace {

enum class TLeafTest { Leaf, Skip, Descend };

TLeafTest ClassifyForCaret(const THtmlNode *ANode)
{
  switch (ANode->Kind) {
  case THtmlNodeKind::hnText: return TLeafTest::Leaf;
  case THtmlNodeKind::hnComment:
  case THtmlNodeKind::hnDoctype:
  case THtmlNodeKind::hnRawText: return TLeafTest::Skip;
  case THtmlNodeKind::hnDocument: return TLeafTest::Descend;
  case THtmlNodeKind::hnElement:
    // The atomic test comes first, so an img with contenteditable="false" is still a place for the
    // caret; in the other order it would be skipped.
    if (IsEditorAtomicNode(ANode))
      return TLeafTest::Leaf;
    return IsNonEditableElement(ANode) ? TLeafTest::Skip : TLeafTest::Descend;
  }
  return TLeafTest::Skip;
}

THtmlNode *FindCaretLeaf(THtmlNode *ANode, bool AFirst)
{
  if (!ANode)
    return nullptr;
  std::vector<THtmlNode *> stack{ANode};
  while (!stack.empty()) {
    THtmlNode *n = stack.back();
    stack.pop_back();
    switch (ClassifyForCaret(n)) {
    case TLeafTest::Leaf: return n;
    case TLeafTest::Skip: break;
    case TLeafTest::Descend:
      // The stack returns the last push first. To meet the first leaf of children A, B, C they are
      // pushed as C, B, A, so that A is looked at next; for the last leaf the order is reversed.
      if (AFirst)
        for (int i = n->Children.Count() - 1; i >= 0; --i)
          stack.push_back(n->Children[i]);
      else
        for (int i = 0; i < n->Children.Count(); ++i)
          stack.push_back(n->Children[i]);
      break;
    }
  }
  return nullptr;
}

int CaretLength(const THtmlNode *ALeaf)
{
  return ALeaf->Kind == THtmlNodeKind::hnText ? int(ALeaf->Text.size()) : 1;
}

} // namespace

THtmlNode *FirstCaretLeaf(THtmlNode *ANode)
{
  return FindCaretLeaf(ANode, true);
}

THtmlNode *LastCaretLeaf(THtmlNode *ANode)
{
  return FindCaretLeaf(ANode, false);
}

// True with an empty scheme means a relative reference; false means the URL must be refused. The
// characters of the scheme are not checked, so callers compare it with a list of known names.
bool ExtractUrlScheme(const QString &AUrl, QString &AScheme)
{
  AScheme.clear();
  // URL parsers drop tabs and line breaks, so a scheme split by one would look unknown here and
  // still work there. Callers trim the ends first.
  for (QChar c : AUrl)
    if (c.unicode() < 0x21)
      return false;
  const qsizetype colon = AUrl.indexOf(u':');
  if (colon < 0)
    return true;
  // A colon after a slash, question mark or hash is not a scheme's: "page?t=10:30" is relative,
  // while "tel:123" has the scheme "tel".
  for (qsizetype i = 0; i < colon; ++i)
    if (AUrl[i] == u'/' || AUrl[i] == u'?' || AUrl[i] == u'#')
      return true;
  AScheme = AsciiLower(AUrl.left(colon));
  // A colon at the very start, as in ":x", leaves an empty scheme, which must not pass for a
  // relative reference.
  return !AScheme.isEmpty();
}

bool IsAllowedLinkHref(const QString &AHref)
{
  const QString href = TrimAscii(AHref);
  QString scheme;
  if (href.isEmpty() || !ExtractUrlScheme(href, scheme))
    return false;
  return scheme.isEmpty() || FastMatchText(scheme, {u"http", u"https", u"mailto", u"tel", u"ftp", u"sms"});
}

bool IsAllowedEditorImageSource(const QString &ASource)
{
  const QString source = TrimAscii(ASource);
  QString scheme;
  if (source.isEmpty() || !ExtractUrlScheme(source, scheme))
    return false;
  if (scheme.isEmpty() || FastMatchText(scheme, {u"http", u"https", u"cid", u"file"}))
    return true;
  if (scheme != u"data")
    return false;
  // The prefix must run straight on to ";base64,": a data URL with a parameter in between, or with
  // an unlisted type such as image/svg+xml, is refused.
  const QString lower = AsciiLower(source);
  for (QStringView prefix :
       {QStringView(u"data:image/png;base64,"), QStringView(u"data:image/jpeg;base64,"),
        QStringView(u"data:image/jpg;base64,"), QStringView(u"data:image/gif;base64,"),
        QStringView(u"data:image/bmp;base64,"), QStringView(u"data:image/webp;base64,"),
        QStringView(u"data:image/x-icon;base64,"), QStringView(u"data:image/vnd.microsoft.icon;base64,")})
    if (lower.startsWith(prefix))
      return true;
  return false;
}

int CodePointBoundary(const QString &AText, int AOffset, bool AForward)
{
  if (AOffset <= 0 || AOffset >= AText.size() || !AText.at(AOffset - 1).isHighSurrogate() ||
      !AText.at(AOffset).isLowSurrogate())
    return AOffset;
  // For "a" followed by an emoji in units 1 and 2, offset 2 cuts the pair and becomes 3 forward or
  // 1 back.
  return AForward ? AOffset + 1 : AOffset - 1;
}

namespace {

// The earlier end moves back and the later one forward to a boundary; a collapsed caret moves
// back to the start of the character it stands in.
void SnapRangeEnds(const THtmlNode *AStartNode, int &AStartOffset, const THtmlNode *AEndNode, int &AEndOffset,
                   bool AStartFirst, int (*ABoundary)(const QString &, int, bool))
{
  auto snap = [ABoundary](const THtmlNode *n, int &o, bool forward) {
    if (n && n->Kind == THtmlNodeKind::hnText && o >= 0 && o <= n->Text.size())
      o = ABoundary(n->Text, o, forward);
  };
  if (AStartNode == AEndNode) {
    // A caret is snapped once and copied. Moving its two ends in opposite directions would make it
    // a selection of the whole character.
    if (AStartOffset == AEndOffset) {
      snap(AStartNode, AStartOffset, false);
      AEndOffset = AStartOffset;
      return;
    }
    AStartFirst = AStartOffset < AEndOffset;
  }
  // For a selection made backwards (AStartFirst false) the start moves forward and the end back,
  // so the range still covers the characters it cuts.
  snap(AStartNode, AStartOffset, !AStartFirst);
  snap(AEndNode, AEndOffset, AStartFirst);
}

} // namespace

void SnapRangeToCodePoints(const THtmlNode *AStartNode, int &AStartOffset, const THtmlNode *AEndNode,
                           int &AEndOffset, bool AStartFirst)
{
  SnapRangeEnds(AStartNode, AStartOffset, AEndNode, AEndOffset, AStartFirst, &CodePointBoundary);
}

namespace {

// Characters between which every cluster ends and across which no break rule looks: no extender,
// spacing mark, joiner, prepended mark, regional indicator, Hangul jamo, control or pictograph is
// among them. Printable ASCII, the Latin letters up to U+024F (U+00A9 and U+00AE, pictographs, and
// the soft hyphen, a control, lie below U+00C0), kana without their sound marks, CJK ideographs.
bool EditorPlainCharacter(char16_t C)
{
  return (C >= 0x20 && C < 0x7F) || (C >= 0xC0 && C <= 0x24F) || (C >= 0x3041 && C <= 0x3096) ||
         (C >= 0x30A1 && C <= 0x30FA) || (C >= 0x4E00 && C <= 0x9FFF);
}

// A quick yes without the segmentation rules. False means only that the rules must decide, not
// that there is no boundary.
bool EditorPlainBoundary(const QString &AText, qsizetype AAt)
{
  return AAt <= 0 || AAt >= AText.size() ||
         (EditorPlainCharacter(AText.at(AAt - 1).unicode()) && EditorPlainCharacter(AText.at(AAt).unicode()));
}

// AAt must lie inside the text. A lone surrogate comes back as its own value, which
// EditorClusterControl counts as a control, so clusters end on both sides of it.
char32_t EditorCodePointAt(const QString &AText, qsizetype AAt)
{
  const QChar c = AText.at(AAt);
  if (c.isHighSurrogate() && AAt + 1 < AText.size() && AText.at(AAt + 1).isLowSurrogate())
    return QChar::surrogateToUcs4(c, AText.at(AAt + 1));
  return c.unicode();
}

char32_t EditorCodePointBefore(const QString &AText, qsizetype AAt)
{
  const QChar c = AText.at(AAt - 1);
  if (c.isLowSurrogate() && AAt >= 2 && AText.at(AAt - 2).isHighSurrogate())
    return QChar::surrogateToUcs4(AText.at(AAt - 2), c);
  return c.unicode();
}

// Grapheme_Cluster_Break=Prepend (Unicode 15): marks written before the letter they belong to.
bool EditorClusterPrepend(char32_t C)
{
  return (C >= 0x0600 && C <= 0x0605) || C == 0x06DD || C == 0x070F || C == 0x0890 || C == 0x0891 || C == 0x08E2 ||
         C == 0x0D4E || C == 0x110BD || C == 0x110CD || C == 0x111C2 || C == 0x111C3 || C == 0x1193F ||
         C == 0x11941 || C == 0x11A3A || (C >= 0x11A84 && C <= 0x11A89) || C == 0x11D46 || C == 0x11F02;
}

// Grapheme_Cluster_Break=Control, CR or LF: line and paragraph separators, other controls, and
// format characters that neither extend, join nor prepend.
bool EditorClusterControl(char32_t C)
{
  switch (QChar::category(C)) {
  case QChar::Other_Control:
  case QChar::Separator_Line:
  case QChar::Separator_Paragraph:
  case QChar::Other_Surrogate:
    return true;
  case QChar::Other_Format:
    return C != 0x200C && C != 0x200D && !IsGraphemeExtender(C) && !EditorClusterPrepend(C);
  default:
    return false;
  }
}

// Whether an extended grapheme cluster ends at AAt, 0 < AAt < length and not inside a surrogate
// pair, by the rules of Unicode's text segmentation (UAX #29, as of Unicode 15). Only the joined
// emoji and indicator rules look further back than one character. Qt's QTextBoundaryFinder is not
// used: it is wrong in places (Qt 6.4 puts a boundary between CR and LF after an emoji, before a
// spacing mark after a blank or a mark, after a prepended mark before an Indic letter, between
// emoji joined by U+200D after a skin tone, and indicators after a joined emoji paired one off).
bool EditorClusterBoundary(const QString &AText, qsizetype AAt)
{
  const char32_t before = EditorCodePointBefore(AText, AAt), after = EditorCodePointAt(AText, AAt);
  // Must stand before the control test: CR and LF are both controls and would be separated by it.
  if (before == u'\r' && after == u'\n')
    return false;  // GB3
  if (EditorClusterControl(before) || EditorClusterControl(after))
    return true;  // GB4, GB5
  if (HangulSyllableJoins(before, after))
    return false;  // GB6 to GB8
  // Must stand after the control test: a prepended mark does not join a line break that follows
  // it.
  if (after == 0x200D || IsGraphemeExtender(after) || EditorClusterPrepend(before))
    return false;  // GB9, GB9a, GB9b
  if (before == 0x200D && IsExtendedPictographic(after)) {
    // GB11: a pictograph, extenders (no spacing marks), the joiner, a pictograph.
    qsizetype i = AAt - 1;
    // Walks back from the joiner. A woman, a skin tone, the joiner and a laptop start at 0, 2, 4
    // and 5: AAt is 5, i starts at 4, the tone takes it to 2, and the woman before that place
    // means no boundary. A letter instead would end the walk.
    while (i > 0) {
      const char32_t c = EditorCodePointBefore(AText, i);
      if (IsExtendedPictographic(c))
        return false;
      if (!IsGraphemeExtender(c) || IsGraphemeSpacingMark(c))
        break;
      i -= c > 0xFFFF ? 2 : 1;
    }
    return true;
  }
  if (IsRegionalIndicator(before) && IsRegionalIndicator(after)) {
    // GB12, GB13: a boundary where an even number of indicators runs up to the place.
    int count = 0;
    // An indicator takes two code units. With three in a row at 0, 2 and 4, place 2 has one before
    // it and is no boundary; place 4 has two, a full flag, and is one.
    for (qsizetype i = AAt; i >= 2 && IsRegionalIndicator(EditorCodePointBefore(AText, i)); i -= 2)
      ++count;
    return count % 2 == 0;
  }
  return true;  // GB999
}

} // namespace

int GraphemeBoundary(const QString &AText, int AOffset, bool AForward)
{
  if (AOffset <= 0 || AOffset >= AText.size() || EditorPlainBoundary(AText, AOffset))
    return AOffset;
  const auto boundary = [&](qsizetype AAt) {
    if (AAt <= 0 || AAt >= AText.size())
      return true;
    // EditorClusterBoundary must not be asked about the inside of a surrogate pair, which the loop
    // below can reach by moving single code units.
    if (AText.at(AAt).isLowSurrogate() && AText.at(AAt - 1).isHighSurrogate())
      return false;
    return EditorClusterBoundary(AText, AAt);
  };
  qsizetype p = AOffset;
  // Stops at the latest at 0 or the text's length. In "e", U+0301, "x" the offset 1 becomes 0 back
  // or 2 forward.
  while (!boundary(p))
    p += AForward ? 1 : -1;
  return int(p);
}

void SnapRangeToGraphemes(const THtmlNode *AStartNode, int &AStartOffset, const THtmlNode *AEndNode,
                          int &AEndOffset, bool AStartFirst)
{
  SnapRangeEnds(AStartNode, AStartOffset, AEndNode, AEndOffset, AStartFirst, &GraphemeBoundary);
}

// --- document operations ----------------------------------------------------------------------

bool THtmlDomDocument::ResolvePosition(uint64_t AId, int AOffset, THtmlNode *&ALeaf, int &ALeafOffset)
{
  ALeaf = nullptr;
  ALeafOffset = 0;
  THtmlNode *node = FindNodeById(AId);
  if (!ContainsNode(node) || AOffset < 0)
    return false;
  if (node->Kind == THtmlNodeKind::hnText) {
    if (AOffset > node->Text.size())
      return false;
    ALeaf = node;
    ALeafOffset = AOffset;
    return true;
  }
  // Asked before the child index below: a picture may have children, yet its offsets mean before
  // and after it.
  if (IsEditorAtomicNode(node)) {
    if (AOffset >= 2)
      return false;
    ALeaf = node;
    ALeafOffset = AOffset;
    return true;
  }
  if (node->Kind != THtmlNodeKind::hnDocument && node->Kind != THtmlNodeKind::hnElement)
    return false;
  if (AOffset > node->Children.Count())
    return false;
  THtmlNode *container = node;
  int index = AOffset;
  // Looks for a leaf at or after the index, then for one before it, then tries one level up. In a
  // p holding the text "ab", index 0 gives offset 0 of the text; index 1 finds nothing after it
  // and gives offset 2.
  for (;;) {
    for (int i = index; i < container->Children.Count(); ++i)
      if (THtmlNode *leaf = FirstCaretLeaf(container->Children[i])) {
        ALeaf = leaf;
        ALeafOffset = 0;
        return true;
      }
    for (int i = std::min(index, container->Children.Count()) - 1; i >= 0; --i)
      if (THtmlNode *leaf = LastCaretLeaf(container->Children[i])) {
        ALeaf = leaf;
        ALeafOffset = CaretLength(leaf);
        return true;
      }
    THtmlNode *parent = container->Parent;
    if (!parent)
      return false;
    int i = parent->Children.IndexOf(container);
    if (i < 0)
      return false;
    // A position behind the last child goes on behind the container in its parent. In an empty
    // container it stays in front of it.
    if (index == container->Children.Count() && container->Children.Count() > 0)
      ++i;
    // Reached from inside a picture, for instance from its img. The place becomes one beside the
    // picture: an img at child index 1 gives offset 1, an empty first child 0.
    if (IsEditorAtomicNode(parent)) {
      ALeaf = parent;
      ALeafOffset = i > 0 ? 1 : 0;
      return true;
    }
    container = parent;
    index = i;
  }
}

// Keeps the caller's order: the start may lie after the end in the document, and whoever cuts has
// to sort them. On failure all four results are 0.
bool THtmlDomDocument::NormalizeEditorRangeById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                                int AEndOffset, uint64_t &ANormalizedStartNodeId,
                                                int &ANormalizedStartOffset, uint64_t &ANormalizedEndNodeId,
                                                int &ANormalizedEndOffset)
{
  ANormalizedStartNodeId = ANormalizedEndNodeId = 0;
  ANormalizedStartOffset = ANormalizedEndOffset = 0;
  THtmlNode *s = nullptr, *e = nullptr;
  int so = 0, eo = 0;
  if (!ResolvePosition(AStartNodeId, AStartOffset, s, so))
    return false;
  if (AEndNodeId == AStartNodeId && AEndOffset == AStartOffset) {
    e = s;
    eo = so;
  } else if (!ResolvePosition(AEndNodeId, AEndOffset, e, eo)) {
    return false;
  }
  // The order of two different nodes is looked up only when an end lies inside a character.
  auto inside = [](const THtmlNode *n, int o) {
    // Moving back changes the offset exactly when it lies inside a cluster.
    return n->Kind == THtmlNodeKind::hnText && GraphemeBoundary(n->Text, o, false) != o;
  };
  if (inside(s, so) || inside(e, eo))
    SnapRangeToGraphemes(s, so, e, eo, s == e || IsBeforeInDocument(s, e));
  ANormalizedStartNodeId = s->NodeId;
  ANormalizedStartOffset = so;
  ANormalizedEndNodeId = e->NodeId;
  ANormalizedEndOffset = eo;
  return true;
}

// Mind the parameters: the end offset comes before the end node here, unlike in ReplaceTextRange.
// Nothing is swapped until both ends have passed the checks.
bool THtmlDomDocument::OrderTextRange(THtmlNode *&AStartNode, int &AStartOffset, int &AEndOffset,
                                      THtmlNode *&AEndNode) const
{
  auto valid = [this](const THtmlNode *n, int o) {
    return n && n->Kind == THtmlNodeKind::hnText && ContainsNode(n) && o >= 0 && o <= n->Text.size();
  };
  if (!valid(AStartNode, AStartOffset) || !valid(AEndNode, AEndOffset))
    return false;
  if (AStartNode == AEndNode) {
    if (AEndOffset < AStartOffset)
      std::swap(AStartOffset, AEndOffset);
    SnapRangeToGraphemes(AStartNode, AStartOffset, AEndNode, AEndOffset, true);
    return true;
  }
  const QList<THtmlNode *> texts = EditableTextNodes();
  // Places in this list give the document order; a text that is not in it gives -1 and the range
  // is refused.
  const qsizetype si = texts.indexOf(AStartNode), ei = texts.indexOf(AEndNode);
  if (si < 0 || ei < 0)
    return false;
  if (ei < si) {
    std::swap(AStartNode, AEndNode);
    std::swap(AStartOffset, AEndOffset);
  }
  SnapRangeToGraphemes(AStartNode, AStartOffset, AEndNode, AEndOffset, true);
  return true;
}

// Takes the ends in either order and cuts at code points, not clusters, so callers that must keep
// clusters whole normalize first. True means that something changed. In "abcd", offsets 3 and 1
// with "X" give "aXd".
bool THtmlDomDocument::ReplaceTextRange(THtmlNode *AStartNode, int AStartOffset, THtmlNode *AEndNode, int AEndOffset,
                                        const QString &AReplacement)
{
  auto valid = [this](const THtmlNode *n, int o) {
    return n && n->Kind == THtmlNodeKind::hnText && ContainsNode(n) && o >= 0 && o <= n->Text.size();
  };
  if (!valid(AStartNode, AStartOffset) || !valid(AEndNode, AEndOffset))
    return false;
  if (AStartNode == AEndNode) {
    int a = std::min(AStartOffset, AEndOffset), b = std::max(AStartOffset, AEndOffset);
    SnapRangeToCodePoints(AStartNode, a, AStartNode, b, true);
    const QString text = AStartNode->Text.left(a) + AReplacement + AStartNode->Text.mid(b);
    if (text == AStartNode->Text)
      return false;
    SetNodeText(AStartNode, text);
    return true;
  }
  THtmlNode *s = AStartNode, *e = AEndNode;
  int a = AStartOffset, b = AEndOffset;
  {
    const QList<THtmlNode *> texts = EditableTextNodes();
    const qsizetype si = texts.indexOf(s), ei = texts.indexOf(e);
    if (si < 0 || ei < 0)
      return false;
    if (ei < si) {
      std::swap(s, e);
      std::swap(a, b);
    }
  }
  SnapRangeToCodePoints(s, a, e, b, true);
  bool changed = false;

  // Atomic nodes strictly between the two ends go; one inside another that goes is freed with it.
  std::vector<THtmlNode *> between;
  bool inside = false;
  // The flag is set after s and cleared at e, so neither end is collected.
  ForEachNodePreorder(FRoot.get(), [&](THtmlNode *n) {
    if (n == e)
      inside = false;
    else if (inside && IsEditorAtomicNode(n))
      between.push_back(n);
    if (n == s)
      inside = true;
    return true;
  });
  if (!between.empty()) {
    const QSet<THtmlNode *> doomed(between.begin(), between.end());
    for (THtmlNode *n : between) {
      bool nested = false;
      for (THtmlNode *p = n->Parent; p && !nested; p = p->Parent)
        nested = doomed.contains(p);
      if (nested || !n->Parent)
        continue;
      THtmlNode *parent = n->Parent;
      parent->Children.Delete(parent->Children.IndexOf(n));
      parent->SyntaxModified = true;
    }
    MarkModified();
    changed = true;
  }

  const QString head = s->Text.left(a) + AReplacement;
  if (head != s->Text) {
    SetNodeText(s, head);
    changed = true;
  }
  // Taken anew: texts inside the removed objects would be dangling pointers in a list made before
  // the removal.
  const QList<THtmlNode *> texts = EditableTextNodes();
  const qsizetype si = texts.indexOf(s), ei = texts.indexOf(e);
  for (qsizetype k = si + 1; k < ei; ++k)
    if (!texts[k]->Text.isEmpty()) {
      // Texts between are emptied, not removed, so the elements around them stay in the tree.
      SetNodeText(texts[k], QString());
      changed = true;
    }
  const QString tail = e->Text.mid(b);
  if (tail != e->Text) {
    SetNodeText(e, tail);
    changed = true;
  }
  return changed;
}

bool THtmlDomDocument::ReplaceTextRangeById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                            int AEndOffset, const QString &AReplacement)
{
  return ReplaceTextRange(FindNodeById(AStartNodeId), AStartOffset, FindNodeById(AEndNodeId), AEndOffset,
                          AReplacement);
}

} // namespace kivHtml
