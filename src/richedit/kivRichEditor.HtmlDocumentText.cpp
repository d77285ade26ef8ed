// Text input, HTML fragments, breaks with their layout fragments, delete and the Tab key.
//
// The typing fast path: a character typed at a caret inside a text node changes that node's
// text in the DOM and splices the same text, escaped exactly as the serializer escapes it, into
// the cached editing HTML. The span of the node in the cache and the escaped length before the
// caret carry over from keystroke to keystroke, so a keystroke neither serialises nor parses the
// document and the caret keeps its node id.
#include "richedit/kivRichEditor.HtmlDocument.h"
#include "richedit/kivRichEditor.NumberedTexts.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/dom/kivHtml.Serializer.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"

namespace kivRichEditor {

using namespace kivHtml;

namespace {

bool IsMultiLine(const QString &AText)
{
  for (QChar c : AText)
    if (c == u'\r' || c == u'\n' || c == QChar(0x2028) || c == QChar(0x2029))
      return true;
  return false;
}

bool IsTag(const THtmlNode *ANode, QStringView ATag)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnElement && ANode->TagName.compare(ATag, Qt::CaseInsensitive) == 0;
}

bool IsAnyTag(const THtmlNode *ANode, std::initializer_list<QStringView> ATags)
{
  for (QStringView t : ATags)
    if (IsTag(ANode, t))
      return true;
  return false;
}

bool IsMarked(const THtmlNode *ANode, QStringView AAttribute)
{
  return ANode->Kind == THtmlNodeKind::hnElement &&
         ANode->Attributes.Value(AAttribute).compare(u"1", Qt::CaseInsensitive) == 0;
}

int EscapedLength(QStringView AText)
{
  int n = int(AText.size());
  for (QChar c : AText) {
    if (c == u'&')
      n += 4;
    else if (c == u'<' || c == u'>')
      n += 3;
  }
  return n;
}

// The block a break works on (see BuildLayoutFragmentHtml).
THtmlNode *EditorBlockOf(THtmlNode *ANode)
{
  for (THtmlNode *n = ANode; n; n = n->Parent) {
    if (n->Kind != THtmlNodeKind::hnElement)
      continue;
    if (IsAnyTag(n, {u"p", u"div", u"blockquote", u"pre", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"})) {
      const THtmlNode *p = n->Parent;
      if (p && (p->Kind == THtmlNodeKind::hnDocument || IsAnyTag(p, {u"body", u"td", u"th"})))
        return n;
    }
    if (IsTag(n, u"li") && IsAnyTag(n->Parent, {u"ul", u"ol"}))
      return n;
    if (IsAnyTag(n, {u"td", u"th"}))
      return n;
  }
  return nullptr;
}

THtmlNode *CellOf(THtmlNode *ANode)
{
  for (THtmlNode *n = ANode; n; n = n->Parent) {
    if (IsAnyTag(n, {u"td", u"th"}))
      return n;
    if (IsTag(n, u"table"))
      return nullptr;
  }
  return nullptr;
}

THtmlNode *TableOf(THtmlNode *ANode)
{
  for (THtmlNode *n = ANode; n; n = n->Parent)
    if (IsTag(n, u"table"))
      return n;
  return nullptr;
}

THtmlNode *PreviousSibling(const THtmlNode *ANode)
{
  if (!ANode || !ANode->Parent)
    return nullptr;
  const int i = ANode->Parent->Children.IndexOf(ANode);
  return i > 0 ? ANode->Parent->Children[i - 1] : nullptr;
}

QString WrapFragment(QString AFragment, const THtmlNode *AParent)
{
  const THtmlNode *p = AParent;
  if (IsAnyTag(p, {u"ul", u"ol"})) {
    AFragment = HtmlOpenTagMarkup(p) + AFragment + HtmlCloseTagMarkup(p);
    p = p->Parent;
  }
  if (IsTag(p, u"body")) {
    AFragment = HtmlOpenTagMarkup(p) + AFragment + HtmlCloseTagMarkup(p);
    if (IsTag(p->Parent, u"html"))
      AFragment = HtmlOpenTagMarkup(p->Parent) + AFragment + HtmlCloseTagMarkup(p->Parent);
  }
  return AFragment;
}

// A text the history numbers: a text node with text below elements, as the document's
// EditableTextNodeLogicalIndex counts them.
bool IsNumberedText(const THtmlNode *ANode)
{
  return TNumberedTextPlaces<1>::IsNumbered(ANode);
}

// Visits the subtrees of AContainer's children AFirst ... ALast - 1 in document order, going
// below elements only (the numbering's rule); AVisit returns false to stop there. True when
// stopped.
template <typename F> bool WalkChildrenFrom(THtmlNode *AContainer, int AFirst, int ALast, F &&AVisit)
{
  auto descends = [](const THtmlNode *n) {
    return n->Kind == THtmlNodeKind::hnDocument || n->Kind == THtmlNodeKind::hnElement;
  };
  std::vector<std::pair<THtmlNode *, int>> stack;
  ALast = std::min(ALast, AContainer->Children.Count());
  for (int i = std::max(AFirst, 0); i < ALast; ++i) {
    THtmlNode *top = AContainer->Children[i];
    if (!AVisit(top))
      return true;
    if (!descends(top))
      continue;
    stack.push_back({top, 0});
    while (!stack.empty()) {
      THtmlNode *node = stack.back().first;
      const int next = stack.back().second++;
      if (next >= node->Children.Count()) {
        stack.pop_back();
        continue;
      }
      THtmlNode *c = node->Children[next];
      if (!AVisit(c))
        return true;
      if (descends(c))
        stack.push_back({c, 0});
    }
  }
  return false;
}

// A caret's surroundings before a break. A break changes the tree only around its block (the
// block, its parent's children after it, a list it leaves, a cell it splits), so the caret it
// hands back, the node it started in and the caret's number among the texts are found near the
// start node afterwards instead of by walks of the whole tree, which on a large document cost
// more than the break itself. Each level is an ancestor of the start node, the nearest first,
// with the sibling a search there starts from (the one before the child on the path, else that
// child) and the count of numbered texts before that sibling: the break leaves everything
// before it alone at the level that holds its changes.
struct TBreakSurroundings {
  struct TLevel {
    int Depth;        // in Chain
    THtmlNode *From;  // the first child searched
    int TextsBefore;  // numbered texts before From in document order
  };
  std::vector<THtmlNode *> Chain;  // the root ... the start node
  std::vector<int> ChainIndex;     // Chain[k]'s index among Chain[k - 1]'s children
  std::vector<TLevel> Levels;
};

// How many children of a level's container a search looks through: the sibling before, the
// block, the new block and what a list or cell break moves beside them.
constexpr int KBreakSearchChildren = 8;

// AStartIndex: the start node's number among the texts (-1 when it has none: then nothing is
// captured and the callers walk the tree).
TBreakSurroundings CaptureBreakSurroundings(THtmlNode *AStart, int AStartIndex)
{
  TBreakSurroundings s;
  if (!AStart || AStartIndex < 0)
    return s;
  for (THtmlNode *x = AStart; x; x = x->Parent)
    s.Chain.push_back(x);
  std::reverse(s.Chain.begin(), s.Chain.end());
  s.ChainIndex.assign(s.Chain.size(), -1);
  for (size_t k = 1; k < s.Chain.size(); ++k) {
    s.ChainIndex[k] = s.Chain[k - 1]->Children.IndexOf(s.Chain[k]);
    if (s.ChainIndex[k] < 0)
      return {};
  }
  const int depth = int(s.Chain.size()) - 1;
  for (int k = depth - 1; k >= 0 && k >= depth - 5; --k) {
    THtmlNode *c = s.Chain[size_t(k)];
    // Below the html element (or a root that holds it) one child holds the whole document: no
    // nearby search there. A root without one holds the blocks themselves.
    if (IsTag(c, u"html") || IsTag(s.Chain[size_t(k) + 1], u"html") ||
        (c->Kind != THtmlNodeKind::hnElement && c->Kind != THtmlNodeKind::hnDocument))
      break;
    const int i = s.ChainIndex[size_t(k) + 1];
    const int from = std::max(0, i - 1);
    int count = 0;
    const bool found = WalkChildrenFrom(c, from, i + 1, [&](THtmlNode *n) {
      if (n == AStart)
        return false;
      if (IsNumberedText(n))
        ++count;
      return true;
    });
    if (!found)
      break;
    s.Levels.push_back({k, c->Children[from], AStartIndex - count});
  }
  return s;
}

struct TBreakFound {
  bool Found = false;          // the caret lies in the tree
  int TextIndex = -1;          // its number among the texts (-1 when it has no text)
  THtmlNode *OldNode = nullptr; // the node with the start node's id, when the search met it
};

// After the break: the caret and the start node's id searched near the edit. Nothing handed
// back by the DOM is read before it is met inside a subtree known to be in the tree: the chain
// is checked from the root down by address. Not found means: ask the whole tree.
TBreakFound LocateAfterBreak(const TBreakSurroundings &ASurroundings, THtmlNode *ARoot, const THtmlNode *ACaret,
                             uint64_t AOldNodeId)
{
  TBreakFound r;
  const TBreakSurroundings &s = ASurroundings;
  if (s.Levels.empty() || s.Chain.front() != ARoot || !ACaret)
    return r;
  std::vector<char> live(s.Chain.size(), 0);
  live[0] = 1;
  for (size_t k = 1; k < s.Chain.size(); ++k) {
    const THtmlNode *p = s.Chain[k - 1];
    const int i = s.ChainIndex[k];
    live[k] = (i < p->Children.Count() && p->Children[i] == s.Chain[k]) || p->Children.IndexOf(s.Chain[k]) >= 0;
    if (!live[k])
      break;
  }
  for (const TBreakSurroundings::TLevel &level : s.Levels) {
    if (!live[size_t(level.Depth)])
      continue;
    THtmlNode *c = s.Chain[size_t(level.Depth)];
    const int from = c->Children.IndexOf(level.From);
    if (from < 0)
      continue;
    int count = 0;
    THtmlNode *old = nullptr;
    const bool found = WalkChildrenFrom(c, from, from + KBreakSearchChildren, [&](THtmlNode *n) {
      if (AOldNodeId != 0 && n->NodeId == AOldNodeId)
        old = n;
      if (n == ACaret)
        return false;
      if (IsNumberedText(n))
        ++count;
      return true;
    });
    if (!found)
      continue;
    r.Found = true;
    r.TextIndex = IsNumberedText(ACaret) ? level.TextsBefore + count : -1;
    r.OldNode = old;
    return r;
  }
  return r;
}

// ---- the splice of a break's region ---------------------------------------------------------

qsizetype CountLt(QStringView AText)
{
  qsizetype n = 0;
  for (const QChar c : AText)
    n += c == u'<';
  return n;
}

// The index of the ANth "<" (1-based) in AText, -1 when it holds fewer. Counted in blocks that
// the compiler can vectorise; only the block that holds it is searched character by character.
qsizetype IndexOfNthLt(QStringView AText, qsizetype AN)
{
  const char16_t *p = AText.utf16();
  const qsizetype len = AText.size();
  constexpr qsizetype KBlock = 2048;
  qsizetype seen = 0, i = 0;
  for (; i + KBlock <= len; i += KBlock) {
    qsizetype c = 0;
    for (qsizetype k = 0; k < KBlock; ++k)
      c += p[i + k] == u'<';
    if (seen + c >= AN)
      break;
    seen += c;
  }
  for (; i < len; ++i)
    if (p[i] == u'<' && ++seen == AN)
      return i;
  return -1;
}

// The numbered texts of a run of a container's children: up to three nodes found by id (0:
// none) and one by address, each with its number among those texts (-1: not one) and the length
// of the texts before it; and the count and length of them all.
using TRegionTexts = TNumberedTextPlaces<4>;

TRegionTexts FindRegionTexts(THtmlNode *AContainer, int AFirst, int ALast, const uint64_t (&AIds)[3],
                             const THtmlNode *ANode)
{
  TRegionTexts r;
  WalkChildrenFrom(AContainer, AFirst, ALast, [&](THtmlNode *n) {
    r.Visit(n, [&](int k) { return k < 3 ? (AIds[k] != 0 && n->NodeId == AIds[k]) : n == ANode; });
    return true;
  });
  return r;
}

// Moves the ids of the subtrees of AContainer's children AFirst ... ALast - 1 (-1: to the last);
// one stack for all.
void ShiftIds(THtmlNode *AContainer, int AFirst, int ALast, int64_t ADelta, std::vector<THtmlNode *> &AStack)
{
  const int last = ALast < 0 ? AContainer->Children.Count() : ALast;
  for (int i = AFirst; i < last; ++i) {
    AStack.assign(1, AContainer->Children[i]);
    while (!AStack.empty()) {
      THtmlNode *n = AStack.back();
      AStack.pop_back();
      if (n->NodeId != 0)
        n->NodeId = uint64_t(int64_t(n->NodeId) + ADelta);
      for (int k = n->Children.Count(); k-- > 0;)
        AStack.push_back(n->Children[k]);
    }
  }
}

// Whether AText holds the marker that has the parser parse the whole text as inherited, found as
// the parser finds it (ASCII letters in either case). A Horspool search reads about one character
// in the marker's length; a search that stops at every "d" costed more than the rest of the splice.
bool HoldsInheritMarker(QStringView AText)
{
  static constexpr char16_t KMarker[] = u"data-htmlviewer-inherit=\"1\"";
  constexpr qsizetype m = qsizetype(std::size(KMarker)) - 1;
  const qsizetype n = AText.size();
  if (n < m)
    return false;
  std::array<uint8_t, 128> skip;
  skip.fill(uint8_t(m));
  for (qsizetype k = 0; k + 1 < m; ++k)
    skip[KMarker[k]] = uint8_t(m - 1 - k);
  const char16_t *p = AText.utf16();
  for (qsizetype i = 0; i + m <= n;) {
    const char16_t last = AsciiLowerChar(p[i + m - 1]);
    if (last == KMarker[m - 1]) {
      qsizetype k = 0;
      while (k < m - 1 && AsciiLowerChar(p[i + k]) == KMarker[k])
        ++k;
      if (k == m - 1)
        return true;
    }
    i += last < 128 ? skip[last] : m;
  }
  return false;
}

} // namespace

// ---- typed text ------------------------------------------------------------------------------

QString TKivHtmlDocumentModel::PrepareTextReplacement(const THtmlTextSourceRange ARange,
                                                      const QString &AReplacement) const
{
  if (AReplacement.size() != 1 || AReplacement[0] != u' ')
    return AReplacement;
  THtmlTextSourceRange r;
  if (!NormalizeSourceRange(ARange, r) || !IsCaretRange(r))
    return AReplacement;
  const THtmlNode *node = FindNodeById(r.StartNodeId);
  if (!node || node->Kind != THtmlNodeKind::hnText)
    return AReplacement;
  if (r.StartTextOffset == 0 || node->Text.at(r.StartTextOffset - 1) == u' ')
    return QString(QChar(0x00A0));
  return AReplacement;
}

bool TKivHtmlDocumentModel::ReplaceTextRange(const THtmlTextSourceRange ARange, const QString &AReplacement)
{
  THtmlTextSourceRange ignored;
  return ReplaceTextRange(ARange, AReplacement, ignored);
}

bool TKivHtmlDocumentModel::ReplaceTextRange(const THtmlTextSourceRange ARange, const QString &AReplacement,
                                             THtmlTextSourceRange &ACaretRange)
{
  return ReplaceTextRangeCore(ARange, AReplacement, false, THtmlEditorCharacterStyle(), ACaretRange);
}

bool TKivHtmlDocumentModel::ReplaceTextRange(const THtmlTextSourceRange ARange, const QString &AReplacement,
                                             THtmlEditorInlineFormats ADefinedFormats,
                                             THtmlEditorInlineFormats AEnabledFormats,
                                             THtmlTextSourceRange &ACaretRange)
{
  THtmlEditorCharacterStyle style;
  style.DefinedFormats = ADefinedFormats;
  style.EnabledFormats = AEnabledFormats;
  return ReplaceTextRangeCore(ARange, AReplacement, false, style, ACaretRange);
}

bool TKivHtmlDocumentModel::ReplaceTextRange(const THtmlTextSourceRange ARange, const QString &AReplacement,
                                             const THtmlEditorCharacterStyle &AStyle,
                                             THtmlTextSourceRange &ACaretRange)
{
  return ReplaceTextRangeCore(ARange, AReplacement, false, AStyle, ACaretRange);
}

bool TKivHtmlDocumentModel::ReplaceTextInputRange(const THtmlTextSourceRange ARange, const QString &AReplacement,
                                                  const THtmlEditorCharacterStyle &AStyle,
                                                  THtmlTextSourceRange &ACaretRange)
{
  return ReplaceTextRangeCore(ARange, AReplacement, true, AStyle, ACaretRange);
}

bool TKivHtmlDocumentModel::ReplaceTextRangeCore(const THtmlTextSourceRange ARange, const QString &AReplacement,
                                                 bool AInput, const THtmlEditorCharacterStyle &AStyle,
                                                 THtmlTextSourceRange &ACaretRange)
{
  ACaretRange = THtmlTextSourceRange();
  FLastTextEditNormalizedLeadingSpace = false;
  THtmlTextSourceRange range;
  if (!NormalizeSourceRange(ARange, range))
    return false;
  const THtmlTextSourceRange beforeRange = range;
  const bool beforeModified = FModified;
  QString text = PrepareTextReplacement(range, AReplacement);
  // A blank typed with a style of its own starts a text node of its own. As a plain space that
  // node would be collapsed white space at the end of its line: the view has no caret position in
  // it, the caret fell back before it and the next letters went in front of the blank, still in
  // the old format. Like a blank typed at the start of a node it is written as a no-break space.
  if (!IsEmptyCharacterStyle(AStyle) && text == QLatin1String(" "))
    text = QString(QChar(0x00A0));
  THtmlTextSourceRange ignored;

  if (IsMultiLine(text)) {
    const QString before = EditingHtml();
    const uint64_t domRevision = FDocument->Revision();
    THtmlNode *caret = nullptr;
    int offset = 0;
    if (!FDocument->ReplaceEditorRangeWithPlainTextById(range.StartNodeId, range.StartTextOffset, range.EndNodeId,
                                                         range.EndTextOffset, text, AStyle, caret, offset)) {
      RestoreIfDomMoved(domRevision, before, beforeRange, -1, beforeModified);
      return false;
    }
    MarkChanged();
    THtmlTextSourceRange r;
    if (!CaretRangeAfterEdit(caret, offset, r)) {
      RestoreSnapshot(before, beforeRange, -1, beforeModified, ignored);
      return false;
    }
    PushHistory(before, beforeRange, false, -1, beforeModified, r);
    ACaretRange = r;
    return true;
  }

  THtmlNode *node = FindNodeById(range.StartNodeId);
  if (!node)
    return false;
  const bool caretInText = IsCaretRange(range) && node->Kind == THtmlNodeKind::hnText;
  const bool simpleTyping = caretInText && !text.isEmpty() && IsEmptyCharacterStyle(AStyle);
  THtmlNode *placeholder = nullptr;
  if (caretInText) {
    for (THtmlNode *p = node->Parent; p; p = p->Parent)
      if (IsMarked(p, u"data-kiv-editor-placeholder")) {
        placeholder = p;
        break;
      }
    if (placeholder)
      range = {node->NodeId, 0, node->NodeId, int(node->Text.size())};
  }
  bool fastPath = simpleTyping && !placeholder;

  // Snapshot; on the fast path the cache must describe the node.
  QString before;
  bool incremental = false;
  if (fastPath) {
    const bool usable = FEditingHtmlCacheRevision == FRevision && FEditingHtmlCacheTextNodeId == node->NodeId &&
                        FEditingHtmlCacheTextStart >= 0 && FEditingHtmlCacheTextLength >= 0 &&
                        FEditingHtmlCache.size() >= qsizetype(FEditingHtmlCacheTextStart) + FEditingHtmlCacheTextLength;
    if (usable) {
      before = FEditingHtmlCache;
      incremental = node->SyntaxModified && FEditingHtmlCacheTextOffset == range.StartTextOffset &&
                    FEditingHtmlCacheEncodedOffset >= 0 && FEditingHtmlCacheEncodedOffset <= FEditingHtmlCacheTextLength;
    } else {
      QString html;
      int start = 0, length = 0;
      // The span comes from the tree's own serialisation. Where that differs from the text the
      // tree was parsed from (an end tag the parser implied, spelled out), the ids already
      // disagree with the text once it is written from the tree: this edit re-parses instead.
      if (FDocument->TryGetSerializedTextNodeSpan(node->NodeId, html, start, length) &&
          (FDocument->Modified() || html == FDocument->OriginalHtml())) {
        // The DOM counts from 1; the cache keeps 0-based positions.
        FEditingHtmlCache = html;
        FEditingHtmlCacheRevision = FRevision;
        FEditingHtmlCacheTextNodeId = node->NodeId;
        FEditingHtmlCacheTextStart = start - 1;
        FEditingHtmlCacheTextLength = length;
        FEditingHtmlCacheTextOffset = 0;
        FEditingHtmlCacheEncodedOffset = 0;
        before = FEditingHtmlCache;
      } else {
        fastPath = false;
        before = EditingHtml();
      }
    }
  } else {
    before = EditingHtml();
  }
  // A text whose source spelled a '<' as itself (a '<' that starts no tag) is written back as
  // "&lt;"; the '<' that the ids of every later node count would be gone, so this edit re-parses.
  if (fastPath && !incremental &&
      QStringView(FEditingHtmlCache).mid(FEditingHtmlCacheTextStart, FEditingHtmlCacheTextLength).contains(u'<'))
    fastPath = false;
  const uint64_t domRevision = FDocument->Revision();
  // Whether the texts keep their numbers: the node typed into had text and, below, still has it,
  // in the same place among as many siblings.
  const THtmlNode *parentBefore = node ? node->Parent : nullptr;
  const int siblingsBefore = parentBefore ? parentBefore->Children.Count() : -1;
  const bool numberedBefore = node && node->Kind == THtmlNodeKind::hnText && !node->Text.isEmpty();

  THtmlNode *caret = nullptr;
  int caretOffset = 0;
  if (!FDocument->ReplaceEditorRangeById(range.StartNodeId, range.StartTextOffset, range.EndNodeId,
                                         range.EndTextOffset, text, caret, caretOffset)) {
    RestoreIfDomMoved(domRevision, before, beforeRange, -1, beforeModified);
    return false;
  }
  // On the fast path the caret is the node typed into (a text that only grew); any other caret is
  // checked to be in the tree before it is read.
  if (!caret || (!(fastPath && caret == node) && !IsLiveNode(caret))) {
    RestoreSnapshot(before, beforeRange, -1, beforeModified, ignored);
    return false;
  }

  if (!text.isEmpty() && caret->EditorLeadingSpace && caretOffset < caret->Text.size() &&
      caret->Text.at(caretOffset) == QChar(0x00A0)) {
    caret->Text[caretOffset] = u' ';
    caret->SyntaxModified = true;
    caret->EditorLeadingSpace = false;
    FDocument->MarkTextModified();
    FLastTextEditNormalizedLeadingSpace = true;
    fastPath = false;
  }

  if (placeholder && IsLiveNode(placeholder)) {
    FDocument->RemoveAttribute(placeholder, QStringLiteral("data-kiv-editor-placeholder"));
    FDocument->RemoveAttribute(placeholder, QStringLiteral("style"));
    for (THtmlNode *p = placeholder->Parent; p; p = p->Parent)
      if (IsMarked(p, u"data-kiv-editor-scaffold"))
        FDocument->RemoveAttribute(p, QStringLiteral("data-kiv-editor-scaffold"));
  }

  if (!text.isEmpty() && !IsEmptyCharacterStyle(AStyle)) {
    THtmlNode *fs = nullptr, *fe = nullptr;
    int fso = 0, feo = 0;
    if (caretOffset < text.size() ||
        !FDocument->ApplyCharacterStyleById(caret->NodeId, caretOffset - int(text.size()), caret->NodeId,
                                            caretOffset, AStyle, fs, fso, fe, feo) ||
        !fe) {
      RestoreSnapshot(before, beforeRange, -1, beforeModified, ignored);
      return false;
    }
    caret = fe;
    caretOffset = feo;
  }

  // Typed text can join the text after it into one character (a joiner or a regional indicator
  // typed before an emoji or a flag): the caret goes past that character, never into it, where
  // the next keystroke would be moved back before it.
  if (!text.isEmpty() && caret->Kind == THtmlNodeKind::hnText)
    caretOffset = GraphemeBoundary(caret->Text, caretOffset, true);

  // Decide the history step before the splice: a merged keystroke needs no before-text, and
  // dropping the shared copy keeps the splice from copying the whole cache.
  const uint64_t now = Tick();
  const bool coalescible = AInput && AReplacement.size() == 1 && IsCaretRange(beforeRange);
  const bool merges = coalescible && CanCoalesceTextInput(beforeRange, now);

  const uint64_t revisionBefore = FRevision;
  MarkChanged();

  const bool spliceable = fastPath && caret == node && caret->NodeId != 0 && !caret->Text.isEmpty();
  if (spliceable && numberedBefore && caret->Parent == parentBefore && parentBefore &&
      parentBefore->Children.Count() == siblingsBefore && FCaretNumber.Revision == revisionBefore &&
      FCaretNumber.Generation == FDocumentGeneration)
    FCaretNumber.Revision = FRevision;
  if (spliceable) {
    if (merges)
      before.clear();
    const int start = FEditingHtmlCacheTextStart;
    // Room to grow in one buffer of its own: a shared or full cache would otherwise be copied
    // (or its contents moved within the buffer) on every keystroke.
    const qsizetype need = FEditingHtmlCache.size() + caret->Text.size() * 5 + 16;
    if (!FEditingHtmlCache.isDetached() || FEditingHtmlCache.capacity() < need)
      FEditingHtmlCache.reserve(need + need / 8 + 4096);
    // The carried escaped length counts up to the caret: it holds only while the caret is the end
    // of the typed text.
    if (incremental && caretOffset == range.StartTextOffset + int(text.size())) {
      QString escaped;
      AppendEscapedText(escaped, text, false);
      FEditingHtmlCache.insert(start + FEditingHtmlCacheEncodedOffset, escaped);
      FEditingHtmlCacheTextLength += int(escaped.size());
      FEditingHtmlCacheEncodedOffset += int(escaped.size());
    } else {
      QString escaped;
      AppendEscapedText(escaped, caret->Text, false);
      FEditingHtmlCache.replace(start, FEditingHtmlCacheTextLength, escaped);
      FEditingHtmlCacheTextLength = int(escaped.size());
      FEditingHtmlCacheEncodedOffset = EscapedLength(QStringView(caret->Text).left(caretOffset));
    }
    FEditingHtmlCacheRevision = FRevision;
    FEditingHtmlCacheTextNodeId = caret->NodeId;
    FEditingHtmlCacheTextOffset = caretOffset;
  }

  THtmlTextSourceRange r;
  bool placed;
  if (simpleTyping && caret == node && caret->NodeId != 0 && !caret->Text.isEmpty() && spliceable) {
    r = {caret->NodeId, caretOffset, caret->NodeId, caretOffset};
    placed = true;
  } else {
    placed = CaretRangeAfterEdit(caret, caretOffset, r);
  }
  if (!placed) {
    RestoreSnapshot(before, beforeRange, -1, beforeModified, ignored);
    return false;
  }
  PushHistoryAt(now, before, beforeRange, coalescible, -1, beforeModified, r);
  ACaretRange = r;
  return true;
}

// ---- several ranges --------------------------------------------------------------------------

int TKivHtmlDocumentModel::ReplaceTextRanges(const QList<THtmlTextSourceRange> &ARanges, const QString &AReplacement,
                                             const THtmlTextSourceRange ABeforeSelection,
                                             THtmlTextSourceRange &ACaretRange)
{
  ACaretRange = THtmlTextSourceRange();
  if (!FDocument || ARanges.isEmpty())
    return 0;
  struct TPending {
    THtmlNode *StartNode;
    int StartOffset;
    THtmlNode *EndNode;
    int EndOffset;
    int StartNodeIndex;
    int EndNodeIndex;
    uint64_t StartNodeId;
    uint64_t EndNodeId;
  };
  // A replace-all hands in thousands of ranges: each finds its nodes' places in one lookup
  // instead of a search of the whole list.
  QHash<const THtmlNode *, int> textIndex;
  {
    const QList<THtmlNode *> textNodes = FDocument->EditableTextNodes();
    textIndex.reserve(textNodes.size());
    for (qsizetype k = 0; k < textNodes.size(); ++k)
      textIndex.insert(textNodes[k], int(k));
  }
  QList<TPending> pending;
  pending.reserve(ARanges.size());
  for (const THtmlTextSourceRange &given : ARanges) {
    THtmlTextSourceRange r;
    if (!NormalizeSourceRange(given, r))
      return 0;
    THtmlNode *s = FindNodeById(r.StartNodeId);
    THtmlNode *e = FindNodeById(r.EndNodeId);
    if (!s || !e || s->Kind != THtmlNodeKind::hnText || e->Kind != THtmlNodeKind::hnText)
      return 0;
    TPending p{s, r.StartTextOffset, e, r.EndTextOffset, textIndex.value(s, -1), textIndex.value(e, -1),
               s->NodeId, e->NodeId};
    if (p.StartNodeIndex < 0 || p.EndNodeIndex < p.StartNodeIndex)
      return 0;
    if (p.StartNodeIndex == p.EndNodeIndex && p.EndOffset <= p.StartOffset)
      return 0;
    if (!pending.isEmpty()) {
      const TPending &prev = pending.last();
      if (p.StartNodeIndex < prev.EndNodeIndex ||
          (p.StartNodeIndex == prev.EndNodeIndex && p.StartOffset < prev.EndOffset))
        return 0;
    }
    pending.append(p);
  }
  THtmlTextSourceRange beforeRange;
  if (!NormalizeSourceRange(ABeforeSelection, beforeRange))
    beforeRange = ARanges.first();
  const int beforeIndex = CaretTextNodeIndex(beforeRange);
  const QString before = EditingHtml();
  const bool beforeModified = FModified;
  THtmlTextSourceRange ignored;
  auto refuse = [&]() {
    RestoreSnapshot(before, beforeRange, beforeIndex, beforeModified, ignored);
    return 0;
  };
  // A replacement may merge or drop the nodes of an earlier range. A dropped node is no longer
  // found under its id; its memory may be gone, so the pointer is compared, never read.
  auto current = [this](const THtmlNode *ANode, uint64_t AId) { return FDocument->FindNodeById(AId) == ANode; };
  THtmlNode *caret = nullptr;
  int caretOffset = 0;
  qsizetype i = pending.size() - 1;
  while (i >= 0) {
    const TPending &p = pending[i];
    if (!current(p.StartNode, p.StartNodeId) || !current(p.EndNode, p.EndNodeId))
      return refuse();
    // Ranges inside one text node, back to back: all but the first are spliced into the node's
    // text in one pass (one copy of the text, not one per match). The first goes through the
    // DOM's command like any other range: it gives the caret and clears away a node left empty;
    // the others cannot empty the node, since the first range's text stays before them.
    qsizetype first = i;
    if (p.StartNode == p.EndNode)
      while (first > 0 && pending[first - 1].StartNode == p.StartNode && pending[first - 1].EndNode == p.StartNode)
        --first;
    if (first < i) {
      THtmlNode *node = p.StartNode;
      const QStringView old(node->Text);
      if (pending[i].EndOffset > old.size())
        return refuse();
      QString text;
      text.reserve(old.size() + (i - first) * AReplacement.size());
      int at = 0;
      for (qsizetype k = first + 1; k <= i; ++k) {
        const TPending &q = pending[k];
        // As the DOM's command, a replacement that changes nothing is refused.
        if (old.mid(q.StartOffset, q.EndOffset - q.StartOffset) == AReplacement)
          return refuse();
        text += old.mid(at, q.StartOffset - at);
        text += AReplacement;
        at = q.EndOffset;
      }
      text += old.mid(at);
      FDocument->SetNodeText(node, text);
    }
    const TPending &f = pending[first];
    if (!FDocument->ReplaceEditorRangeById(f.StartNodeId, f.StartOffset, f.EndNodeId, f.EndOffset, AReplacement,
                                           caret, caretOffset))
      return refuse();
    i = first - 1;
  }
  MarkChanged();
  THtmlTextSourceRange r;
  if (!CaretRangeAfterEdit(caret, caretOffset, r))
    return refuse();
  PushHistory(before, beforeRange, false, beforeIndex, beforeModified, r);
  ACaretRange = r;
  return int(pending.size());
}

// ---- HTML fragments --------------------------------------------------------------------------

bool TKivHtmlDocumentModel::ReplaceHtmlFragment(const THtmlTextSourceRange ARange, const QString &AHtmlFragment,
                                                THtmlTextSourceRange &ACaretRange)
{
  ACaretRange = THtmlTextSourceRange();
  if (AHtmlFragment.trimmed().isEmpty() || !FDocument)
    return false;
  THtmlTextSourceRange range;
  if (!NormalizeSourceRange(ARange, range))
    return false;
  const int index = CaretTextNodeIndex(range);
  return RunCaretCommand(
      range,
      [&](THtmlNode *&ACaret, int &AOffset) {
        return FDocument->ReplaceEditorRangeWithHtmlFragmentById(range.StartNodeId, range.StartTextOffset,
                                                                 range.EndNodeId, range.EndTextOffset, AHtmlFragment,
                                                                 ACaret, AOffset);
      },
      ACaretRange, index);
}

bool TKivHtmlDocumentModel::SerializeHtmlFragment(const THtmlTextSourceRange ARange, QString &AHtmlFragment)
{
  AHtmlFragment.clear();
  THtmlTextSourceRange range;
  if (!NormalizeSourceRange(ARange, range))
    return false;
  return FDocument->SerializeEditorRangeFragmentById(range.StartNodeId, range.StartTextOffset, range.EndNodeId,
                                                     range.EndTextOffset, AHtmlFragment, false);
}

// ---- breaks ----------------------------------------------------------------------------------

QString TKivHtmlDocumentModel::BuildLayoutFragmentHtml(THtmlNode *ANewNode, TKivHtmlBreakKind AKind,
                                                       uint64_t AOldNodeId) const
{
  if (!FDocument || !ANewNode || ANewNode->NodeId == 0)
    return QString();
  THtmlNode *oldNode = nullptr, *unused = nullptr;
  WalkNodesById(AOldNodeId, 0, oldNode, unused);
  return BuildLayoutFragmentHtmlAt(ANewNode, AKind, oldNode);
}

namespace {

// Whether two texts with something to show stand side by side under one parent (with at most
// empty texts between them). A break can leave them so (the empty element that parted them goes),
// while a parse of the editing text joins them into one text, which lays out as one word where the
// two texts are two pieces: the view of such a tree is not the one a full load gives.
bool HoldsNeighbouringTexts(const THtmlNode *ARoot)
{
  std::vector<const THtmlNode *> stack{ARoot};
  while (!stack.empty()) {
    const THtmlNode *node = stack.back();
    stack.pop_back();
    if (!node)
      continue;
    bool textBefore = false;
    for (const THtmlNode *child : node->Children) {
      if (child->Kind != THtmlNodeKind::hnText) {
        textBefore = false;
        stack.push_back(child);
        continue;
      }
      if (child->Text.isEmpty())
        continue;
      if (textBefore)
        return true;
      textBefore = true;
    }
  }
  return false;
}

} // namespace

QString TKivHtmlDocumentModel::BuildLayoutFragmentHtmlAt(THtmlNode *ANewNode, TKivHtmlBreakKind AKind,
                                                         THtmlNode *AOldNode) const
{
  if (!FDocument || !ANewNode || ANewNode->NodeId == 0)
    return QString();
  const bool paragraph = AKind == TKivHtmlBreakKind::Paragraph;
  THtmlNode *oldNode = AOldNode;
  THtmlNode *oldBlock = oldNode ? EditorBlockOf(oldNode) : nullptr;
  THtmlNode *newBlock = EditorBlockOf(ANewNode);
  if (!newBlock)
    return QString();
  THtmlNode *oldCell = oldNode ? CellOf(oldNode) : nullptr;
  THtmlNode *newCell = CellOf(ANewNode);
  if (paragraph && !oldBlock && newCell) {
    if (THtmlNode *prev = PreviousSibling(newBlock); prev && newBlock->Parent == newCell) {
      oldBlock = EditorBlockOf(prev);
      if (oldBlock && oldBlock->Parent == newCell)
        oldCell = newCell;
    }
  }
  if (oldCell || newCell) {
    if (oldCell != newCell || !oldBlock)
      return QString();
    if (paragraph) {
      if (oldBlock == newBlock || oldBlock->Parent != newCell || newBlock->Parent != newCell ||
          PreviousSibling(newBlock) != oldBlock)
        return QString();
    } else if (oldBlock != newBlock) {
      return QString();
    }
    THtmlNode *table = TableOf(newCell);
    if (!table || HoldsNeighbouringTexts(newCell))
      return QString();
    return WrapFragment(SerializeHtmlWithSourceIds(table), table->Parent);
  }
  if (!newBlock->Parent || newBlock->Parent->Children.IndexOf(newBlock) < 0)
    return QString();
  if (paragraph) {
    if (!oldBlock && newBlock->Parent->Children.IndexOf(newBlock) > 0)
      oldBlock = EditorBlockOf(PreviousSibling(newBlock));
    if (!oldBlock || oldBlock == newBlock || oldBlock->Parent != newBlock->Parent ||
        PreviousSibling(newBlock) != oldBlock || HoldsNeighbouringTexts(oldBlock) || HoldsNeighbouringTexts(newBlock))
      return QString();
    return WrapFragment(SerializeHtmlWithSourceIds(oldBlock) + SerializeHtmlWithSourceIds(newBlock),
                        newBlock->Parent);
  }
  if (oldBlock != newBlock || HoldsNeighbouringTexts(newBlock))
    return QString();
  return WrapFragment(SerializeHtmlWithSourceIds(newBlock), newBlock->Parent);
}

bool TKivHtmlDocumentModel::InsertBreak(const THtmlTextSourceRange ARange, TKivHtmlBreakKind AKind,
                                        THtmlTextSourceRange &ACaretRange, QString &ALayoutFragmentHtml)
{
  ACaretRange = THtmlTextSourceRange();
  ALayoutFragmentHtml.clear();
  THtmlTextSourceRange range;
  if (!NormalizeSourceRange(ARange, range))
    return false;
  const int index = CaretTextNodeIndex(range);
  const QString before = EditingHtml();
  const bool beforeModified = FModified;
  const uint64_t domRevision = FDocument->Revision();
  const TBreakSurroundings around =
      IsCaretRange(range) ? CaptureBreakSurroundings(FindNodeById(range.StartNodeId), index) : TBreakSurroundings();
  const bool wasUnparsed = FUnparsedBreak;
  FBreakSplice = TBreakSplice();
  if (IsCaretRange(range) && !wasUnparsed)
    CaptureBreakSplice(FindNodeById(range.StartNodeId), before, around.Chain, around.ChainIndex);
  THtmlNode *caret = nullptr;
  int offset = 0;
  const bool ok = AKind == TKivHtmlBreakKind::Paragraph
                      ? FDocument->InsertParagraphBreakById(range.StartNodeId, range.StartTextOffset,
                                                            range.EndNodeId, range.EndTextOffset, caret, offset)
                      : FDocument->InsertLineBreakById(range.StartNodeId, range.StartTextOffset, range.EndNodeId,
                                                       range.EndTextOffset, caret, offset);
  if (!ok) {
    FBreakSplice = TBreakSplice();
    RestoreIfDomMoved(domRevision, before, range, index, beforeModified);
    return false;
  }
  MarkChanged();
  THtmlTextSourceRange r;
  bool placed = false;
  int afterIndex = KTextNodeIndexUnknown;
  if (IsCaretRange(range)) {
    const TBreakFound near = LocateAfterBreak(around, FDocument->Root(), caret, range.StartNodeId);
    if (near.Found || IsLiveNode(caret)) {
      // Ids are unique in the tree (a parse gives each node its own, the DOM hands out fresh
      // ones), so the node met near the edit is the one a walk by id would give.
      ALayoutFragmentHtml = near.OldNode ? BuildLayoutFragmentHtmlAt(caret, AKind, near.OldNode)
                                         : BuildLayoutFragmentHtml(caret, AKind, range.StartNodeId);
      if (!ALayoutFragmentHtml.isEmpty()) {
        r = {caret->NodeId, offset, caret->NodeId, offset};
        placed = true;
        if (near.Found)
          afterIndex = near.TextIndex;
        FBreakSplice.Caret = caret;
        FBreakSplice.CaretNumber = near.Found ? near.TextIndex : -1;
      }
    }
  }
  if (!placed)
    placed = CaretRangeAfterEdit(caret, offset, r);
  if (!placed) {
    FBreakSplice = TBreakSplice();
    ALayoutFragmentHtml.clear();
    THtmlTextSourceRange ignored;
    RestoreSnapshot(before, range, index, beforeModified, ignored);
    return false;
  }
  PushHistory(before, range, false, index, beforeModified, r, afterIndex);
  // The caret's number was counted in the tree the before-text parses to (no break pending).
  FUndoStack.last().BeforeSelectionTextNodeIndexExact = index >= 0 && !wasUnparsed;
  // Without a re-parse here the tree keeps the ids the fragment carries.
  if (!ALayoutFragmentHtml.isEmpty()) {
    FUnparsedBreak = true;
    FUnparsedBreakHistoryDepth = FUndoStack.size();
    FBreakSplice.Generation = FDocumentGeneration;
    FBreakSplice.Revision = FRevision;
  } else {
    FBreakSplice = TBreakSplice();
  }
  ACaretRange = r;
  return true;
}

bool TKivHtmlDocumentModel::InsertParagraphBreak(const THtmlTextSourceRange ARange, THtmlTextSourceRange &ACaretRange,
                                                 QString &ALayoutFragmentHtml)
{
  return InsertBreak(ARange, TKivHtmlBreakKind::Paragraph, ACaretRange, ALayoutFragmentHtml);
}

bool TKivHtmlDocumentModel::InsertLineBreak(const THtmlTextSourceRange ARange, THtmlTextSourceRange &ACaretRange,
                                            QString &ALayoutFragmentHtml)
{
  return InsertBreak(ARange, TKivHtmlBreakKind::Line, ACaretRange, ALayoutFragmentHtml);
}

bool TKivHtmlDocumentModel::InsertParagraphBreak(const THtmlTextSourceRange ARange, THtmlTextSourceRange &ACaretRange)
{
  QString fragment;
  if (!InsertParagraphBreak(ARange, ACaretRange, fragment))
    return false;
  if (!fragment.isEmpty()) {
    THtmlTextSourceRange rebased;
    RebaseSelectionAfterIncrementalEdit(ACaretRange, rebased);
    ACaretRange = rebased;
  }
  return true;
}

bool TKivHtmlDocumentModel::InsertLineBreak(const THtmlTextSourceRange ARange, THtmlTextSourceRange &ACaretRange)
{
  QString fragment;
  if (!InsertLineBreak(ARange, ACaretRange, fragment))
    return false;
  if (!fragment.isEmpty()) {
    THtmlTextSourceRange rebased;
    RebaseSelectionAfterIncrementalEdit(ACaretRange, rebased);
    ACaretRange = rebased;
  }
  return true;
}

bool TKivHtmlDocumentModel::RebaseSelectionAfterIncrementalEdit(const THtmlTextSourceRange ARange,
                                                                THtmlTextSourceRange &ARebasedRange)
{
  ARebasedRange = THtmlTextSourceRange();
  if (!FDocument)
    return false;
  TUnparsedBreakHistory history = TakeUnparsedBreakHistory(false);
  // The history's caret is numbered as CaretTextNodeIndexByWalk numbers it (a caret with an id),
  // in the same walk that finds the range's ends.
  const THtmlTextSourceRange *after = history.Entry ? &history.Entry->AfterSelection : nullptr;
  const uint64_t afterId = after && IsCaretRange(*after) ? after->StartNodeId : 0;
  int afterIndex = -1;
  bool mapped = false;
  if (!SpliceAfterBreak(ARange, afterId, afterIndex, ARebasedRange, mapped))
    mapped = MapRangeByIds(ARange, afterId, afterIndex, ARebasedRange);
  history.AfterIndex = afterIndex;
  // A refused mapping may stop before its re-parse; the tree must not stay on the live ids.
  if (FUnparsedBreak && FDocument)
    ReparseDocument();
  SettleUnparsedBreakHistory(history, ARange, mapped, ARebasedRange);
  return mapped;
}

void TKivHtmlDocumentModel::CaptureBreakSplice(THtmlNode *AStart, const QString &ABeforeHtml,
                                              const std::vector<THtmlNode *> &AKnownChain,
                                              const std::vector<int> &AKnownIndex)
{
  FBreakSplice = TBreakSplice();
  if (!AStart || !FDocument)
    return;
  // Node ids follow the text only in a tree as parsed: no node but the root without a source
  // position (those are numbered after the text's end), and nothing edited since but typing.
  if (FDocument->NextNodeId() != (uint64_t(FDocument->OriginalHtml().size()) + 1) * 8 + 8)
    return;
  THtmlNode *top = CellOf(AStart) ? TableOf(AStart) : EditorBlockOf(AStart);
  if (!top || top->Kind != THtmlNodeKind::hnElement || top->NodeId == 0 || !top->Parent || IsNonEditableElement(top))
    return;
  TBreakSplice &sp = FBreakSplice;
  for (THtmlNode *x = top->Parent; x; x = x->Parent)
    sp.Chain.push_back(x);
  std::reverse(sp.Chain.begin(), sp.Chain.end());
  if (sp.Chain.front() != FDocument->Root()) {
    FBreakSplice = TBreakSplice();
    return;
  }
  // The caller's chain holds the same path down to AStart: its indices are taken over.
  const bool known = AKnownChain.size() > sp.Chain.size() && AKnownIndex.size() == AKnownChain.size() &&
                     AKnownChain.back() == AStart && AKnownChain[sp.Chain.size()] == top;
  sp.ChainIndex.assign(sp.Chain.size(), -1);
  for (size_t k = 1; k < sp.Chain.size(); ++k) {
    sp.ChainIndex[k] = known && AKnownChain[k] == sp.Chain[k] ? AKnownIndex[k] : sp.Chain[k - 1]->Children.IndexOf(sp.Chain[k]);
    // The anchors of the whole tree never reach below an element that is not editable.
    if (sp.ChainIndex[k] < 0 || sp.Chain[k]->Kind != THtmlNodeKind::hnElement || IsNonEditableElement(sp.Chain[k])) {
      FBreakSplice = TBreakSplice();
      return;
    }
  }
  THtmlNode *parent = top->Parent;
  sp.TopIndex = known ? AKnownIndex[sp.Chain.size()] : parent->Children.IndexOf(top);
  sp.ParentCount = parent->Children.Count();
  sp.Prev = sp.TopIndex > 0 ? parent->Children[sp.TopIndex - 1] : nullptr;
  sp.Next = sp.TopIndex + 1 < sp.ParentCount ? parent->Children[sp.TopIndex + 1] : nullptr;
  sp.TopId = top->NodeId;
  sp.Text = ABeforeHtml;
  SerializeHtmlNodeInto(sp.TopHtml, top, false);
  sp.Valid = sp.TopIndex >= 0;
}

bool TKivHtmlDocumentModel::SpliceAfterBreak(const THtmlTextSourceRange &ARange, uint64_t AAlsoNumberId,
                                             int &AAlsoNumber, THtmlTextSourceRange &AMapped, bool &AMappedOk)
{
  AMappedOk = false;
  const TBreakSplice sp = std::move(FBreakSplice);
  FBreakSplice = TBreakSplice();
  if (!sp.Valid || !FDocument || !FUnparsedBreak || sp.Generation != FDocumentGeneration || sp.Revision != FRevision ||
      sp.Chain.empty() || sp.Chain.front() != FDocument->Root())
    return false;
  // The path down to the region's parent is as it was, checked by address from the root.
  for (size_t k = 1; k < sp.Chain.size(); ++k) {
    const THtmlNode *p = sp.Chain[k - 1];
    if (sp.ChainIndex[k] >= p->Children.Count() || p->Children[sp.ChainIndex[k]] != sp.Chain[k])
      return false;
  }
  // The region: the parent's children between the siblings that were around it, who kept their
  // places before it and their number after it.
  THtmlNode *parent = sp.Chain.back();
  const int count = parent->Children.Count();
  const int first = sp.TopIndex;
  const int last = count - (sp.ParentCount - first - 1);
  if (first > count || last <= first || (first > 0 && parent->Children[first - 1] != sp.Prev) ||
      (sp.Next && parent->Children[last] != sp.Next))
    return false;
  for (const int k : {first, last - 1})
    if (parent->Children[k]->Kind != THtmlNodeKind::hnElement || IsNonEditableElement(parent->Children[k]))
      return false;
  // The range's ends, the history's caret and the break's caret in the region, numbered before
  // the anchors as the whole-tree walk numbers them.
  const uint64_t ids[3] = {ARange.StartNodeId, ARange.EndNodeId, AAlsoNumberId};
  const TRegionTexts live = FindRegionTexts(parent, first, last, ids, sp.Caret);
  if (!live.Node[0] || !live.Node[1] || (AAlsoNumberId != 0 && !live.Node[2]))
    return false;
  const qsizetype textsBefore = sp.CaretNumber >= 0 && live.Index[3] >= 0 ? sp.CaretNumber - live.Index[3] : -1;
  if (AAlsoNumberId != 0 && textsBefore < 0)
    return false;
  // The region's text before the break, found by its first node's id: the count of "<" up to it.
  const qsizetype topLt = qsizetype((sp.TopId - 1) / 8);
  const qsizetype start = IndexOfNthLt(sp.Text, topLt);
  if (start < 0 || QStringView(sp.Text).mid(start, sp.TopHtml.size()) != sp.TopHtml)
    return false;
  // A text that asks for inherited parsing is parsed differently as a whole.
  if (HoldsInheritMarker(sp.Text))
    return false;

  bool content = false;
  int anchors = 0;
  for (int k = first; k < last; ++k) {
    bool c = false;
    anchors += FDocument->EnsureEditorCaretAnchorsIn(parent->Children[k], c);
    content = content || c;
  }
  // Without content in the region, the anchors its ancestors need are the whole tree's matter.
  if (!content)
    return false;
  const TRegionTexts before = anchors == 0 ? live : FindRegionTexts(parent, first, last, ids, nullptr);
  if (before.Index[0] < 0 || before.Index[1] < 0 || ARange.StartTextOffset < 0 || ARange.EndTextOffset < 0 ||
      ARange.StartTextOffset > before.Node[0]->Text.size() || ARange.EndTextOffset > before.Node[1]->Text.size())
    return false;
  QString region;
  for (int k = first; k < last; ++k)
    SerializeHtmlNodeInto(region, parent->Children[k], false);
  if (HoldsInheritMarker(region))
    return false;

  // The region parsed in its place: inside the open tags of its ancestors, so that the parser
  // sees the same open elements as in the whole text.
  QString wrapped;
  qsizetype wrapperLt = 0;
  for (size_t k = 1; k < sp.Chain.size(); ++k) {
    wrapped += u'<' + sp.Chain[k]->TagName + u'>';
    wrapperLt += 1 + CountLt(sp.Chain[k]->TagName);
  }
  wrapped += region;
  for (size_t k = sp.Chain.size(); k-- > 1;)
    wrapped += QStringLiteral("</") + sp.Chain[k]->TagName + u'>';
  std::unique_ptr<THtmlNode> tree = BuildHtmlNodeTree(wrapped, true);
  THtmlNode *at = tree.get();
  for (size_t k = 1; k < sp.Chain.size() && at; ++k) {
    THtmlNode *c = at->Children.Last();
    at = c && c->Kind == THtmlNodeKind::hnElement && c->TagName.compare(sp.Chain[k]->TagName, Qt::CaseInsensitive) == 0
             ? c
             : nullptr;
  }
  if (!at)
    return false;
  QString parsed;
  bool positioned = true;
  for (const THtmlNode *c : at->Children) {
    SerializeHtmlNodeInto(parsed, c, false);
    ForEachNodePreorder(const_cast<THtmlNode *>(c), [&positioned](THtmlNode *n) {
      positioned = positioned && n->NodeId != 0;
      return positioned;
    });
  }
  // The parse must give the region back as its text, every node with a source position.
  if (!positioned || parsed != region || at->Children.IsEmpty() ||
      at->Children.First()->Kind != THtmlNodeKind::hnElement || at->Children.Last()->Kind != THtmlNodeKind::hnElement)
    return false;

  // The mapping of MapRangeAfterEdit, within the region: by number while the texts kept their
  // count and the ends their text, else by place in the run of the texts.
  const uint64_t none[3] = {0, 0, 0};
  const TRegionTexts fresh = FindRegionTexts(at, 0, at->Children.Count(), none, nullptr);
  THtmlNode *s = nullptr, *e = nullptr;
  int so = ARange.StartTextOffset, eo = ARange.EndTextOffset;
  qsizetype startNumber = -1;
  const qsizetype startRun = before.Run[0] + ARange.StartTextOffset, endRun = before.Run[1] + ARange.EndTextOffset;
  {
    qsizetype index = 0, length = 0;
    THtmlNode *atStart = nullptr, *atEnd = nullptr, *runStart = nullptr, *runEnd = nullptr;
    int runStartOffset = 0, runEndOffset = 0;
    qsizetype runStartNumber = -1;
    WalkChildrenFrom(at, 0, at->Children.Count(), [&](THtmlNode *n) {
      if (!IsNumberedText(n))
        return true;
      if (index == before.Index[0])
        atStart = n;
      if (index == before.Index[1])
        atEnd = n;
      const qsizetype end = length + n->Text.size();
      if (!runStart && startRun <= end) {
        runStart = n;
        runStartOffset = int(startRun - length);
        runStartNumber = index;
      }
      if (!runEnd && endRun <= end) {
        runEnd = n;
        runEndOffset = int(endRun - length);
      }
      ++index;
      length = end;
      return true;
    });
    if (fresh.Count == before.Count && atStart && atEnd && atStart->Text == before.Node[0]->Text &&
        atEnd->Text == before.Node[1]->Text) {
      s = atStart;
      e = atEnd;
      startNumber = before.Index[0];
    } else if (fresh.Length == before.Length && runStart && runEnd && startRun > 0 && endRun > 0) {
      // (A place at the region's very start belongs to the text before the region in the
      // whole-tree mapping; that case is left to it.)
      s = runStart;
      so = runStartOffset;
      e = runEnd;
      eo = runEndOffset;
      startNumber = runStartNumber;
    }
  }
  if (!s || !e || so > s->Text.size() || eo > e->Text.size())
    return false;

  // The splice. The region's new nodes take the ids their place in the whole text gives, and
  // every node after the region moves by the "<" the region gained or lost.
  const qsizetype regionLt = CountLt(region);
  const int64_t inRegion = 8 * (int64_t(topLt - 1) - int64_t(wrapperLt));
  const int64_t after = 8 * (int64_t(regionLt) - int64_t(CountLt(sp.TopHtml)));
  QString text;
  text.reserve(sp.Text.size() - sp.TopHtml.size() + region.size());
  text.append(QStringView(sp.Text).left(start));
  text.append(region);
  text.append(QStringView(sp.Text).mid(start + sp.TopHtml.size()));
  std::vector<THtmlNode *> fresher = at->Children.ExtractAll();
  for (int k = last; k-- > first;)
    parent->Children.Delete(k);
  std::vector<THtmlNode *> stack;
  for (size_t k = 0; k < fresher.size(); ++k)
    parent->InsertChild(first + int(k), fresher[k]);
  const int afterRegion = first + int(fresher.size());
  ShiftIds(parent, first, afterRegion, inRegion, stack);
  if (after != 0) {
    ShiftIds(parent, afterRegion, -1, after, stack);
    for (size_t level = sp.Chain.size(); level-- > 1;)
      ShiftIds(sp.Chain[level - 1], sp.ChainIndex[level] + 1, -1, after, stack);
  }
  FDocument->AdoptParsedSource(text);
  FEditingHtmlCache = std::move(text);
  FEditingHtmlCacheRevision = FRevision;
  ResetFastPath();
  ++FDocumentGeneration;
  FUnparsedBreak = false;

  ++FSplicedRebases;
  AMapped = {s->NodeId, so, e->NodeId, eo};
  AMappedOk = true;
  AAlsoNumber = AAlsoNumberId != 0 && live.Index[2] >= 0 ? int(textsBefore + live.Index[2]) : -1;
  if (textsBefore >= 0)
    FCaretNumber = {FDocumentGeneration, FRevision, s->NodeId, int(textsBefore + startNumber)};
  return true;
}

TKivHtmlDocumentModel::TUnparsedBreakHistory TKivHtmlDocumentModel::TakeUnparsedBreakHistory(bool AWithIndex)
{
  TUnparsedBreakHistory h;
  if (!FUnparsedBreak || FUndoStack.isEmpty() || FUndoStack.size() != FUnparsedBreakHistoryDepth)
    return h;
  h.Entry = &FUndoStack.last();
  if (AWithIndex)
    h.AfterIndex = CaretTextNodeIndexByWalk(h.Entry->AfterSelection);
  return h;
}

void TKivHtmlDocumentModel::SettleUnparsedBreakHistory(const TUnparsedBreakHistory &AHistory,
                                                       const THtmlTextSourceRange &AMappedFrom, bool AMapped,
                                                       const THtmlTextSourceRange &AMappedTo)
{
  FUnparsedBreakHistoryDepth = -1;
  if (!AHistory.Entry)
    return;
  THtmlTextSourceRange &after = AHistory.Entry->AfterSelection;
  if (AMapped && after == AMappedFrom) {
    after = AMappedTo;
    return;
  }
  // No id: the snapshot's restore places the caret by its text's place instead.
  after = {0, after.EndTextOffset, 0, after.EndTextOffset};
  AHistory.Entry->AfterSelectionTextNodeIndex = AHistory.AfterIndex;
}

// ---- delete and tabs -------------------------------------------------------------------------

bool TKivHtmlDocumentModel::DeleteAt(const THtmlTextSourceRange ARange, bool ABackwards,
                                     THtmlTextSourceRange &ACaretRange)
{
  ACaretRange = THtmlTextSourceRange();
  THtmlTextSourceRange range;
  if (!NormalizeSourceRange(ARange, range) || !IsCaretRange(range))
    return false;
  const THtmlNode *node = FindNodeById(range.StartNodeId);
  const bool object = IsEditorAtomicNode(node) && ((ABackwards && range.StartTextOffset == 1) ||
                                                   (!ABackwards && range.StartTextOffset == 0));
  return RunCaretCommand(
      range,
      [&](THtmlNode *&ACaret, int &AOffset) {
        if (object)
          return FDocument->ReplaceObjectRangeById(range.StartNodeId, 0, 1, QString(), ACaret, AOffset);
        return FDocument->DeleteAtById(range.StartNodeId, range.StartTextOffset, ABackwards, ACaret, AOffset);
      },
      ACaretRange);
}

bool TKivHtmlDocumentModel::HandleTab(const THtmlTextSourceRange ARange, bool ABackwards,
                                      THtmlTextSourceRange &ACaretRange)
{
  return HandleTabAtPosition(ARange, ABackwards, -1, ACaretRange);
}

bool TKivHtmlDocumentModel::HandleTabAtPosition(const THtmlTextSourceRange ARange, bool ABackwards,
                                                float ACurrentLinePositionPx, THtmlTextSourceRange &ACaretRange)
{
  ACaretRange = THtmlTextSourceRange();
  THtmlTextSourceRange range;
  if (!NormalizeSourceRange(ARange, range) || !IsCaretRange(range))
    return false;
  const QString before = EditingHtml();
  const QString beforeExport = FDocument->ToHtmlForExport();
  const bool beforeModified = FModified;
  const uint64_t domRevision = FDocument->Revision();
  THtmlNode *caret = nullptr;
  int offset = 0;
  bool changed = false;
  const bool handled = FDocument->HandleStructuralTabById(range.StartNodeId, range.StartTextOffset, ABackwards, caret,
                                                          offset, changed);
  if (!handled) {
    if (ABackwards) {
      RestoreIfDomMoved(domRevision, before, range, -1, beforeModified);
      return false;
    }
    TKivHtmlTabStopItem *stop = nullptr;
    bool ok;
    if (ACurrentLinePositionPx >= 0 && FTabStops.FindNextAfter(ACurrentLinePositionPx, stop))
      ok = FDocument->InsertTabById(range.StartNodeId, range.StartTextOffset, stop->PositionPx(), stop->Alignment(),
                                    stop->Leader(), caret, offset);
    else
      ok = FDocument->InsertDefaultTabById(range.StartNodeId, range.StartTextOffset, caret, offset);
    if (!ok) {
      RestoreIfDomMoved(domRevision, before, range, -1, beforeModified);
      return false;
    }
    changed = true;
  }
  if (!changed) {
    if (!IsLiveNode(caret))
      return false;
    ACaretRange = {caret->NodeId, offset, caret->NodeId, offset};
    return true;
  }
  const bool differs = FDocument->ToHtmlForExport() != beforeExport;
  if (differs)
    FModified = true;
  ++FRevision;
  THtmlTextSourceRange r;
  if (!CaretRangeAfterEdit(caret, offset, r)) {
    THtmlTextSourceRange ignored;
    RestoreSnapshot(before, range, -1, beforeModified, ignored);
    return false;
  }
  if (differs)
    PushHistory(before, range, false, -1, beforeModified, r);
  ACaretRange = r;
  return true;
}

bool TKivHtmlDocumentModel::InsertTabStop(const THtmlTextSourceRange ARange, float APositionPx,
                                          THtmlEditorTabAlignment AAlignment, THtmlTextSourceRange &ACaretRange)
{
  return InsertTabStop(ARange, APositionPx, AAlignment, hetlNone, ACaretRange);
}

bool TKivHtmlDocumentModel::InsertTabStop(const THtmlTextSourceRange ARange, float APositionPx,
                                          THtmlEditorTabAlignment AAlignment, THtmlEditorTabLeader ALeader,
                                          THtmlTextSourceRange &ACaretRange)
{
  ACaretRange = THtmlTextSourceRange();
  THtmlTextSourceRange range;
  if (!NormalizeSourceRange(ARange, range) || !IsCaretRange(range))
    return false;
  return RunCaretCommand(
      range,
      [&](THtmlNode *&ACaret, int &AOffset) {
        return FDocument->InsertTabById(range.StartNodeId, range.StartTextOffset, APositionPx, AAlignment, ALeader,
                                        ACaret, AOffset);
      },
      ACaretRange);
}

} // namespace kivRichEditor
