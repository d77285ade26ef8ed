// State, ranges, the edit transaction and the history of the document model. The text-input,
// break and tab commands are in kivRichEditor.HtmlDocumentText.cpp, images, links, tables and
// formats in kivRichEditor.HtmlDocumentObjects.cpp.
#include "richedit/kivRichEditor.HtmlDocument.h"
#include "richedit/kivRichEditor.NumberedTexts.h"

#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.Serializer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kivRichEditor {

using namespace kivHtml;

// ---- tab stops -------------------------------------------------------------------------------

void TKivHtmlTabStopItem::SetPositionPx(float AValue)
{
  float v = AValue;
  if (!(v >= 8.0f))  // NaN clamps to the lower bound as well
    v = 8.0f;
  if (v > 100000.0f)
    v = 100000.0f;
  if (std::fabs(v - FPositionPx) < 0.001f)
    return;
  FPositionPx = v;
  Changed();
}

void TKivHtmlTabStopItem::SetAlignment(THtmlEditorTabAlignment AValue)
{
  if (AValue == FAlignment)
    return;
  FAlignment = AValue;
  Changed();
}

void TKivHtmlTabStopItem::SetLeader(THtmlEditorTabLeader AValue)
{
  if (AValue == FLeader)
    return;
  FLeader = AValue;
  Changed();
}

int TKivHtmlTabStopItem::Index() const
{
  for (size_t i = 0; i < FOwner->FItems.size(); ++i)
    if (FOwner->FItems[i].get() == this)
      return int(i);
  return -1;
}

void TKivHtmlTabStopItem::Changed()
{
  if (FOwner->OnChange)
    FOwner->OnChange(this);
}

TKivHtmlTabStopItem *TKivHtmlTabStops::Add()
{
  const float pos = 48.0f * float(FItems.size() + 1);
  FItems.push_back(std::unique_ptr<TKivHtmlTabStopItem>(new TKivHtmlTabStopItem(this, std::min(pos, 100000.0f))));
  TKivHtmlTabStopItem *item = FItems.back().get();
  if (OnChange)
    OnChange(item);
  return item;
}

TKivHtmlTabStopItem *TKivHtmlTabStops::GetItem(int AIndex) const
{
  if (AIndex < 0 || AIndex >= Count())
    return nullptr;
  return FItems[size_t(AIndex)].get();
}

void TKivHtmlTabStops::Clear()
{
  if (FItems.empty())
    return;
  FItems.clear();
  if (OnChange)
    OnChange(nullptr);
}

void TKivHtmlTabStops::Assign(const TKivHtmlTabStops &ASource)
{
  if (&ASource == this)
    return;
  FItems.clear();
  for (const auto &src : ASource.FItems) {
    auto item = std::unique_ptr<TKivHtmlTabStopItem>(new TKivHtmlTabStopItem(this, src->FPositionPx));
    item->FAlignment = src->FAlignment;
    item->FLeader = src->FLeader;
    FItems.push_back(std::move(item));
  }
  if (OnChange)
    OnChange(nullptr);
}

bool TKivHtmlTabStops::FindNextAfter(float APositionPx, TKivHtmlTabStopItem *&AItem) const
{
  AItem = nullptr;
  for (const auto &item : FItems)
    if (item->FPositionPx > APositionPx + 0.5f && (!AItem || item->FPositionPx < AItem->FPositionPx))
      AItem = item.get();
  return AItem != nullptr;
}

// ---- parsing ---------------------------------------------------------------------------------

namespace {

// A text whose source holds a bare "<" (one that starts no tag, or a tag cut off at the end) is
// written from its source until it is edited, and then with "&lt;": every id from it on would move
// by that "<" at the first typed key, while the tree keeps them. Written escaped from the start,
// the editing text keeps its ids when such a text is edited. True when a text was so marked.
bool WriteBareLessThanEscaped(THtmlNode *ARoot)
{
  bool marked = false;
  std::vector<THtmlNode *> stack{ARoot};
  while (!stack.empty()) {
    THtmlNode *node = stack.back();
    stack.pop_back();
    if (!node)
      continue;
    if (node->Kind == THtmlNodeKind::hnText && !node->SyntaxModified && node->SourceText.contains(u'<')) {
      node->SyntaxModified = true;
      marked = true;
    }
    for (THtmlNode *child : node->Children)
      stack.push_back(child);
  }
  return marked;
}

} // namespace

std::unique_ptr<THtmlDomDocument> ParseForEditing(const QString &AHtml)
{
  // Node ids follow the '<' of the text they were parsed from. Once edited, the document is
  // written from its tree, which spells out what the source left implied (a tbody, omitted end
  // tags) and adds caret anchors; every id after such a spot would then differ from a parse of
  // the editing HTML while typing keeps the tree. So the document is parsed again from its own
  // serialisation until that is stable (once for ordinary text, twice at most in practice).
  std::unique_ptr<THtmlDomDocument> doc = ParseHtmlDocument(AHtml);
  QString text = AHtml;
  for (int round = 0; doc && round < 4; ++round) {
    const bool anchored = doc->EnsureEditorCaretAnchors() != 0;
    WriteBareLessThanEscaped(doc->Root());
    // Reserved at about the source's length: grown step by step, the text would hold its old
    // and new buffers at once beside the whole tree, which set the load's peak.
    QString serialised;
    serialised.reserve(text.size() + text.size() / 16 + 64);
    SerializeHtmlNodeInto(serialised, doc->Root(), false);
    if (!anchored && serialised == text)
      break;
    text = std::move(serialised);
    doc.reset();  // one tree at a time: the peak stays at one parse
    text.squeeze(); // the parsed text stays as the document's source; no spare room with it
    doc = ParseHtmlDocument(text);
  }
  return doc;
}

// ---- state -----------------------------------------------------------------------------------

TKivHtmlDocumentModel::TKivHtmlDocumentModel(QObject *AOwner) : QObject(AOwner)
{
  FClock.start();
  FTick = [this] { return uint64_t(FClock.elapsed()); };
}

TKivHtmlDocumentModel::~TKivHtmlDocumentModel() = default;

void TKivHtmlDocumentModel::SetTickSource(TTickSource ATick)
{
  if (ATick)
    FTick = std::move(ATick);
  else
    FTick = [this] { return uint64_t(FClock.elapsed()); };
}

void TKivHtmlDocumentModel::SetTabStops(const TKivHtmlTabStops *ATabStops)
{
  if (ATabStops && ATabStops != &FTabStops)
    FTabStops.Assign(*ATabStops);
}

qint64 TKivHtmlDocumentModel::HistoryBytes() const
{
  qint64 n = 0;
  for (const QList<TKivHtmlHistoryEntry> *stack : {&FUndoStack, &FRedoStack})
    for (const TKivHtmlHistoryEntry &e : *stack)
      n += (e.BeforeHtml.size() + e.AfterHtml.size()) * qint64(sizeof(QChar));
  return n;
}

void TKivHtmlDocumentModel::ResetFastPath()
{
  FEditingHtmlCacheTextNodeId = 0;
  FEditingHtmlCacheTextStart = -1;
  FEditingHtmlCacheTextLength = 0;
  FEditingHtmlCacheTextOffset = 0;
  FEditingHtmlCacheEncodedOffset = 0;
}

const QString &TKivHtmlDocumentModel::EditingHtml()
{
  static const QString empty;
  if (!FDocument)
    return empty;
  if (FEditingHtmlCacheRevision != FRevision) {
    FEditingHtmlCache = FDocument->ToHtml();
    FEditingHtmlCacheRevision = FRevision;
    ResetFastPath();
  }
  return FEditingHtmlCache;
}

QString TKivHtmlDocumentModel::Html() const
{
  if (!FDocument)
    return QString();
  if (!FModified)
    return FOriginalHtml;
  return FDocument->ToHtmlForExport();
}

void TKivHtmlDocumentModel::LoadHtml(const QString &AHtml)
{
  FDocument = ParseForEditing(AHtml);
  ++FDocumentGeneration;
  FUnparsedBreak = false;
  FOriginalHtml = AHtml;
  FEditingHtmlCache.clear();
  ResetFastPath();
  FModified = false;
  FUndoStack.clear();
  FRedoStack.clear();
  ++FRevision;
}

void TKivHtmlDocumentModel::Clear()
{
  if (!FDocument && FOriginalHtml.isEmpty())
    return;
  FDocument.reset();
  ++FDocumentGeneration;
  FUnparsedBreak = false;
  FOriginalHtml.clear();
  FEditingHtmlCache.clear();
  ResetFastPath();
  FModified = false;
  FUndoStack.clear();
  FRedoStack.clear();
  ++FRevision;
}

THtmlNode *TKivHtmlDocumentModel::FindNodeById(uint64_t ANodeId) const
{
  return FDocument ? FDocument->FindNodeById(ANodeId) : nullptr;
}

bool TKivHtmlDocumentModel::NormalizeSourceRange(const THtmlTextSourceRange ARange,
                                                 THtmlTextSourceRange &ANormalizedRange) const
{
  ANormalizedRange = THtmlTextSourceRange();
  if (!FDocument)
    return false;
  THtmlTextSourceRange r;
  uint64_t s = 0, e = 0;
  int so = 0, eo = 0;
  if (!FDocument->NormalizeEditorRangeById(ARange.StartNodeId, ARange.StartTextOffset, ARange.EndNodeId,
                                           ARange.EndTextOffset, s, so, e, eo))
    return false;
  ANormalizedRange = {s, so, e, eo};
  return true;
}

int TKivHtmlDocumentModel::CaretTextNodeIndex(const THtmlTextSourceRange ARange) const
{
  if (!FDocument || !(ARange.StartNodeId == ARange.EndNodeId && ARange.StartTextOffset == ARange.EndTextOffset) ||
      ARange.StartNodeId == 0)
    return -1;
  if (FCaretNumber.NodeId == ARange.StartNodeId && FCaretNumber.Generation == FDocumentGeneration &&
      FCaretNumber.Revision == FRevision)
    return FCaretNumber.Number;
  return FDocument->EditableTextNodeLogicalIndex(ARange.StartNodeId);
}

int TKivHtmlDocumentModel::CaretTextNodeIndexByWalk(const THtmlTextSourceRange ARange) const
{
  if (!FDocument || !(ARange.StartNodeId == ARange.EndNodeId && ARange.StartTextOffset == ARange.EndTextOffset) ||
      ARange.StartNodeId == 0)
    return -1;
  THtmlNode *target = nullptr, *unused = nullptr;
  WalkNodesById(ARange.StartNodeId, 0, target, unused);
  if (!target || target->Kind != THtmlNodeKind::hnText || target->Text.isEmpty())
    return -1;
  // Numbered as EditableTextNodeLogicalIndex numbers them: non-empty texts below elements.
  int index = 0, result = -1;
  ForEachNodePreorder(FDocument->Root(), [&](THtmlNode *n) {
    if (result >= 0)
      return false;
    if (n->Kind == THtmlNodeKind::hnText && !n->Text.isEmpty()) {
      if (n == target)
        result = index;
      ++index;
    }
    return n->Kind == THtmlNodeKind::hnDocument || n->Kind == THtmlNodeKind::hnElement;
  });
  return result;
}

bool TKivHtmlDocumentModel::IsTextEndpoints(const THtmlTextSourceRange ARange) const
{
  const THtmlNode *s = FindNodeById(ARange.StartNodeId);
  const THtmlNode *e = FindNodeById(ARange.EndNodeId);
  return s && e && s->Kind == THtmlNodeKind::hnText && e->Kind == THtmlNodeKind::hnText;
}

bool TKivHtmlDocumentModel::IsObjectRange(const THtmlTextSourceRange ARange) const
{
  if (ARange.StartNodeId == 0 || ARange.StartNodeId != ARange.EndNodeId || ARange.StartTextOffset != 0 ||
      ARange.EndTextOffset != 1)
    return false;
  return IsEditorAtomicNode(FindNodeById(ARange.StartNodeId));
}

bool TKivHtmlDocumentModel::IsLiveNode(const THtmlNode *ANode) const
{
  if (!ANode || !FDocument)
    return false;
  bool found = false;
  ForEachNodePreorder(FDocument->Root(), [&](THtmlNode *n) {
    if (n == ANode)
      found = true;
    return !found;
  });
  return found;
}

void TKivHtmlDocumentModel::WalkNodesById(uint64_t AFirstId, uint64_t ASecondId, THtmlNode *&AFirst,
                                          THtmlNode *&ASecond) const
{
  AFirst = ASecond = nullptr;
  if (!FDocument)
    return;
  // The last node in preorder with an id, as the index keeps it; id 0 names no node.
  ForEachNodePreorder(FDocument->Root(), [&](THtmlNode *n) {
    if (n->NodeId != 0) {
      if (n->NodeId == AFirstId)
        AFirst = n;
      if (n->NodeId == ASecondId)
        ASecond = n;
    }
    return true;
  });
}

void TKivHtmlDocumentModel::MarkChanged()
{
  FModified = true;
  ++FRevision;
}

// ---- re-parsing and mapping ------------------------------------------------------------------

void TKivHtmlDocumentModel::ReparseDocument(bool AAnchorsAdded)
{
  FBreakSplice = TBreakSplice();
  if (!AAnchorsAdded)
    FDocument->EnsureEditorCaretAnchors();
  // Always serialise anew: anchors just added, or a DOM change since the cache was last filled
  // (between a break's fragment and the rebase), would otherwise leave the cache behind the tree.
  FEditingHtmlCache = FDocument->ToHtml();
  FEditingHtmlCacheRevision = FRevision;
  ResetFastPath();
  // The old tree goes first, so that only one tree is held at a time.
  FDocument.reset();
  FDocument = ParseHtmlDocument(FEditingHtmlCache);
  // The new tree may sit at the old one's address: the generation, not the pointer, tells them apart.
  ++FDocumentGeneration;
  FUnparsedBreak = false;
}

void TKivHtmlDocumentModel::ParseAfterIncrementalEdit()
{
  if (!FDocument || !FUnparsedBreak)
    return;
  const TUnparsedBreakHistory history = TakeUnparsedBreakHistory();
  ReparseDocument();
  SettleUnparsedBreakHistory(history, THtmlTextSourceRange(), false, THtmlTextSourceRange());
}

namespace {

// The editable text nodes with non-empty text, in document order.
QList<THtmlNode *> NumberedTextNodes(const THtmlDomDocument &ADoc)
{
  QList<THtmlNode *> nodes = ADoc.EditableTextNodes();
  QList<THtmlNode *> result;
  result.reserve(nodes.size());
  for (THtmlNode *n : nodes)
    if (!n->Text.isEmpty())
      result.append(n);
  return result;
}

// Pre-order list of the atomic img and picture elements.
QList<THtmlNode *> NumberedImages(THtmlNode *ARoot)
{
  QList<THtmlNode *> result;
  ForEachNodePreorder(ARoot, [&result](THtmlNode *n) {
    if (n->Kind == THtmlNodeKind::hnElement && IsEditorAtomicNode(n) &&
        (n->TagName.compare(u"img", Qt::CaseInsensitive) == 0 ||
         n->TagName.compare(u"picture", Qt::CaseInsensitive) == 0))
      result.append(n);
    return true;
  });
  return result;
}

} // namespace

namespace {

// Calls AVisit for each numbered text (an editable text node with text) in document order, the
// same order NumberedTextNodes lists them in; AVisit returns false to stop.
template <typename F> void ForEachNumberedText(const THtmlDomDocument &ADoc, F &&AVisit)
{
  bool going = true;
  ForEachNodePreorder(ADoc.Root(), [&](THtmlNode *n) {
    if (!going)
      return false;
    if (n->Kind == THtmlNodeKind::hnText) {
      if (!n->Text.isEmpty())
        going = AVisit(n);
      return false;
    }
    return n->Kind == THtmlNodeKind::hnDocument || n->Kind == THtmlNodeKind::hnElement;
  });
}

using TNumberedPlaces = TKivHtmlNumberedPlaces;

TNumberedPlaces FindNumberedPlaces(const THtmlDomDocument &ADoc, const THtmlNode *AStart, int AStartOffset,
                                   const THtmlNode *AEnd, int AEndOffset)
{
  TNumberedPlaces r;
  ForEachNumberedText(ADoc, [&](THtmlNode *n) {
    if (n == AStart && r.StartIndex < 0) {
      r.StartIndex = r.Count;
      r.StartRun = r.Length + AStartOffset;
    }
    if (n == AEnd && r.EndIndex < 0) {
      r.EndIndex = r.Count;
      r.EndRun = r.Length + AEndOffset;
    }
    ++r.Count;
    r.Length += n->Text.size();
    return true;
  });
  return r;
}

// One walk in document order for up to three ids (0: none): the last node with each id, as the
// document's id index keeps it, with its number among the numbered texts (-1 when it is not
// one) and the length of the numbered texts before it; and the count and length of them all.
using TIdPlaces = TNumberedTextPlaces<3>;

TIdPlaces FindIdPlaces(const THtmlDomDocument &ADoc, uint64_t AFirst, uint64_t ASecond, uint64_t AThird)
{
  TIdPlaces r;
  const uint64_t ids[3] = {AFirst, ASecond, AThird};
  ForEachNodePreorder(ADoc.Root(), [&](THtmlNode *n) {
    r.Visit(n, [&](int k) { return n->NodeId != 0 && n->NodeId == ids[k]; });
    return true;
  });
  return r;
}

// What the re-parsed document holds for a mapping: the texts with the old numbers, and the node
// and offset of each run position (the first text whose end reaches it).
struct TNumberedAfter {
  THtmlNode *AtStartIndex = nullptr, *AtEndIndex = nullptr;
  THtmlNode *AtStartRun = nullptr, *AtEndRun = nullptr;
  int StartRunOffset = 0, EndRunOffset = 0;
  qsizetype StartRunNumber = -1;  // AtStartRun's number
  qsizetype Count = 0, Length = 0;
};

TNumberedAfter FindNumberedAfter(const THtmlDomDocument &ADoc, const TNumberedPlaces &ABefore)
{
  TNumberedAfter r;
  ForEachNumberedText(ADoc, [&](THtmlNode *n) {
    if (r.Count == ABefore.StartIndex)
      r.AtStartIndex = n;
    if (r.Count == ABefore.EndIndex)
      r.AtEndIndex = n;
    const qsizetype end = r.Length + n->Text.size();
    if (!r.AtStartRun && ABefore.StartRun <= end) {
      r.AtStartRun = n;
      r.StartRunNumber = r.Count;
      r.StartRunOffset = int(ABefore.StartRun - r.Length);
    }
    if (!r.AtEndRun && ABefore.EndRun <= end) {
      r.AtEndRun = n;
      r.EndRunOffset = int(ABefore.EndRun - r.Length);
    }
    ++r.Count;
    r.Length = end;
    return true;
  });
  return r;
}

} // namespace

bool TKivHtmlDocumentModel::MapRangeAfterEdit(THtmlNode *AStartNode, int AStartOffset, THtmlNode *AEndNode,
                                              int AEndOffset, THtmlTextSourceRange &ARange)
{
  return MapRangeAfterEdit(AStartNode, AStartOffset, AEndNode, AEndOffset, ARange, nullptr);
}

bool TKivHtmlDocumentModel::MapRangeAfterEdit(THtmlNode *AStartNode, int AStartOffset, THtmlNode *AEndNode,
                                              int AEndOffset, THtmlTextSourceRange &ARange,
                                              const TKivHtmlNumberedPlaces *AKnownPlaces)
{
  ARange = THtmlTextSourceRange();
  if (!FDocument || !AStartNode || !AEndNode || AStartOffset < 0 || AEndOffset < 0)
    return false;
  const int anchors = FDocument->EnsureEditorCaretAnchors();
  // The nodes are found by address among the numbered texts before they are read: a DOM
  // command may hand back a node it has freed. Two walks that count and add up, one before the
  // re-parse and one after, instead of a list of every text node on each side. Places the
  // caller counted before the anchors hold while no anchor was added.
  const TNumberedPlaces before = AKnownPlaces && anchors == 0
                                     ? *AKnownPlaces
                                     : FindNumberedPlaces(*FDocument, AStartNode, AStartOffset, AEndNode, AEndOffset);
  if (before.StartIndex < 0 || before.EndIndex < 0 || AStartOffset > AStartNode->Text.size() ||
      AEndOffset > AEndNode->Text.size())
    return false;
  // Text nodes that an edit left side by side become one node in the re-parse, which shifts the
  // numbers after them; the same numbers then name other texts. Such ranges are mapped by their
  // place in the run of all texts instead, which the merge does not change.
  const QString startText = AStartNode->Text, endText = AEndNode->Text;
  ReparseDocument(true);
  if (!FDocument)
    return false;
  const TNumberedAfter after = FindNumberedAfter(*FDocument, before);
  THtmlNode *s = nullptr, *e = nullptr;
  int so = AStartOffset, eo = AEndOffset;
  qsizetype number = -1;
  if (after.Count == before.Count && after.AtStartIndex->Text == startText && after.AtEndIndex->Text == endText) {
    s = after.AtStartIndex;
    e = after.AtEndIndex;
    number = before.StartIndex;
  } else if (after.Length != before.Length || !after.AtStartRun || !after.AtEndRun) {
    return false;
  } else {
    s = after.AtStartRun;
    so = after.StartRunOffset;
    e = after.AtEndRun;
    eo = after.EndRunOffset;
    number = after.StartRunNumber;
  }
  if (so > s->Text.size() || eo > e->Text.size())
    return false;
  ARange = {s->NodeId, so, e->NodeId, eo};
  // The walk just counted the start's number in the fresh tree: the next command at a caret
  // there (Enter after typing) needs no walk of its own to number it for the history.
  FCaretNumber = {FDocumentGeneration, FRevision, s->NodeId, int(number)};
  return true;
}

bool TKivHtmlDocumentModel::MapRangeByIds(const THtmlTextSourceRange &ARange, uint64_t AAlsoNumberId,
                                          int &AAlsoNumber, THtmlTextSourceRange &AMapped)
{
  AMapped = THtmlTextSourceRange();
  AAlsoNumber = -1;
  if (!FDocument)
    return false;
  // One walk finds both ends by id, counts the places MapRangeAfterEdit counts and numbers a
  // third node, instead of a walk for each.
  const TIdPlaces p = FindIdPlaces(*FDocument, ARange.StartNodeId, ARange.EndNodeId, AAlsoNumberId);
  AAlsoNumber = AAlsoNumberId != 0 ? int(p.Index[2]) : -1;
  if (!p.Node[0] || !p.Node[1])
    return false;
  TNumberedPlaces places;
  places.StartIndex = p.Index[0];
  places.EndIndex = p.Index[1];
  places.StartRun = p.Run[0] + ARange.StartTextOffset;
  places.EndRun = p.Run[1] + ARange.EndTextOffset;
  places.Count = p.Count;
  places.Length = p.Length;
  return MapRangeAfterEdit(p.Node[0], ARange.StartTextOffset, p.Node[1], ARange.EndTextOffset, AMapped, &places);
}

bool TKivHtmlDocumentModel::CaretRangeAfterEdit(THtmlNode *ANode, int AOffset, THtmlTextSourceRange &ARange)
{
  return MapRangeAfterEdit(ANode, AOffset, ANode, AOffset, ARange);
}

bool TKivHtmlDocumentModel::ImageRangeAfterEdit(THtmlNode *AImage, THtmlTextSourceRange &ARange)
{
  ARange = THtmlTextSourceRange();
  if (!FDocument || !AImage)
    return false;
  const qsizetype index = NumberedImages(FDocument->Root()).indexOf(AImage);
  if (index < 0)
    return false;
  ReparseDocument();
  if (!FDocument)
    return false;
  const QList<THtmlNode *> after = NumberedImages(FDocument->Root());
  if (index >= after.size())
    return false;
  ARange = {after[index]->NodeId, 0, after[index]->NodeId, 1};
  return true;
}

// ---- history ---------------------------------------------------------------------------------

bool TKivHtmlDocumentModel::CanCoalesceTextInput(const THtmlTextSourceRange ARange, uint64_t ANow) const
{
  if (FUndoStack.isEmpty())
    return false;
  const TKivHtmlHistoryEntry &last = FUndoStack.last();
  // Unsigned difference: a clock that went back reads as a huge gap, never as a merge.
  return last.CoalescibleTextInput && ANow - last.TextInputTick <= KCoalesceWindowMs && ARange == last.AfterSelection;
}

void TKivHtmlDocumentModel::PushHistory(const QString &ABeforeHtml, const THtmlTextSourceRange ABeforeRange,
                                        bool ACoalescible, int ABeforeTextNodeIndex, bool ABeforeModified,
                                        const THtmlTextSourceRange AAfterRange, int AAfterTextNodeIndex)
{
  PushHistoryAt(Tick(), ABeforeHtml, ABeforeRange, ACoalescible, ABeforeTextNodeIndex, ABeforeModified,
                AAfterRange, AAfterTextNodeIndex);
}

void TKivHtmlDocumentModel::PushHistoryAt(uint64_t ANow, const QString &ABeforeHtml,
                                          const THtmlTextSourceRange ABeforeRange, bool ACoalescible,
                                          int ABeforeTextNodeIndex, bool ABeforeModified,
                                          const THtmlTextSourceRange AAfterRange, int AAfterTextNodeIndex)
{
  if (ACoalescible && CanCoalesceTextInput(ABeforeRange, ANow)) {
    TKivHtmlHistoryEntry &last = FUndoStack.last();
    last.AfterHtml.clear();
    last.AfterHtmlDeferred = true;
    last.AfterSelection = AAfterRange;
    last.AfterModified = FModified;
    last.TextInputTick = ANow;
    FRedoStack.clear();
    return;
  }
  TKivHtmlHistoryEntry e;
  e.BeforeHtml = ABeforeHtml;
  e.AfterHtmlDeferred = true;
  e.BeforeSelection = ABeforeRange;
  e.AfterSelection = AAfterRange;
  e.BeforeSelectionTextNodeIndex = ABeforeTextNodeIndex >= 0 ? ABeforeTextNodeIndex : CaretTextNodeIndex(ABeforeRange);
  e.AfterSelectionTextNodeIndex =
      ABeforeRange.StartNodeId == AAfterRange.StartNodeId && ABeforeRange.EndNodeId == AAfterRange.EndNodeId
          ? e.BeforeSelectionTextNodeIndex
          : (AAfterTextNodeIndex != KTextNodeIndexUnknown ? AAfterTextNodeIndex : CaretTextNodeIndexByWalk(AAfterRange));
  e.BeforeModified = ABeforeModified;
  e.AfterModified = FModified;
  e.CoalescibleTextInput = ACoalescible;
  e.TextInputTick = ANow;
  FUndoStack.append(std::move(e));
  while (FUndoStack.size() > KMaxUndoEntries)
    FUndoStack.removeFirst();
  FRedoStack.clear();
}

bool TKivHtmlDocumentModel::RestoreSnapshot(const QString &AHtml, const THtmlTextSourceRange ARange,
                                            int ATextNodeIndex, bool AModified, THtmlTextSourceRange &ACaretRange,
                                            bool AIndexExact)
{
  ACaretRange = THtmlTextSourceRange();
  std::unique_ptr<THtmlDomDocument> doc = ParseHtmlDocument(AHtml);
  if (!doc)
    return false;
  auto placed = [](THtmlNode *ANode, int AOffset) {
    if (!ANode || AOffset < 0)
      return false;
    if (ANode->Kind == THtmlNodeKind::hnText)
      return ANode->Text.size() >= AOffset;
    return IsEditorAtomicNode(ANode) && AOffset < 2;
  };
  THtmlNode *s = doc->FindNodeById(ARange.StartNodeId);
  THtmlNode *e = doc->FindNodeById(ARange.EndNodeId);
  bool valid = placed(s, ARange.StartTextOffset) && placed(e, ARange.EndTextOffset);
  bool numbered = valid && AIndexExact;
  if (!valid && ATextNodeIndex >= 0 && ARange.StartNodeId == ARange.EndNodeId &&
      ARange.StartTextOffset == ARange.EndTextOffset) {
    const QList<THtmlNode *> nodes = NumberedTextNodes(*doc);
    if (ATextNodeIndex < nodes.size() && nodes[ATextNodeIndex]->Text.size() >= ARange.StartTextOffset &&
        ARange.StartTextOffset >= 0) {
      s = e = nodes[ATextNodeIndex];
      valid = numbered = true;
    }
  }
  if (!valid)
    return false;
  FDocument = std::move(doc);
  ++FDocumentGeneration;
  FUnparsedBreak = false;
  FModified = AModified;
  ++FRevision;
  // An unmodified parse serialises to its source text, so the snapshot is the editing HTML.
  FEditingHtmlCache = AHtml;
  FEditingHtmlCacheRevision = FRevision;
  ResetFastPath();
  ACaretRange = {s->NodeId, ARange.StartTextOffset, e->NodeId, ARange.EndTextOffset};
  // A caret whose number is known keeps it, so that Enter right after Undo walks no tree for it.
  if (numbered && ATextNodeIndex >= 0 && IsCaretRange(ACaretRange) && s->Kind == THtmlNodeKind::hnText &&
      !s->Text.isEmpty())
    FCaretNumber = {FDocumentGeneration, FRevision, s->NodeId, ATextNodeIndex};
  return true;
}

bool TKivHtmlDocumentModel::Undo(THtmlTextSourceRange &ACaretRange)
{
  ACaretRange = THtmlTextSourceRange();
  if (FUndoStack.isEmpty() || !FDocument)
    return false;
  TKivHtmlHistoryEntry e = FUndoStack.last();
  if (e.AfterHtmlDeferred) {
    e.AfterHtml = EditingHtml();
    e.AfterHtmlDeferred = false;
  }
  if (!RestoreSnapshot(e.BeforeHtml, e.BeforeSelection, e.BeforeSelectionTextNodeIndex, e.BeforeModified,
                       ACaretRange, e.BeforeSelectionTextNodeIndexExact))
    return false;
  FUndoStack.removeLast();
  FRedoStack.append(std::move(e));
  return true;
}

bool TKivHtmlDocumentModel::Redo(THtmlTextSourceRange &ACaretRange)
{
  ACaretRange = THtmlTextSourceRange();
  if (FRedoStack.isEmpty() || !FDocument)
    return false;
  TKivHtmlHistoryEntry e = FRedoStack.last();
  if (!RestoreSnapshot(e.AfterHtml, e.AfterSelection, e.AfterSelectionTextNodeIndex, e.AfterModified, ACaretRange))
    return false;
  FRedoStack.removeLast();
  FUndoStack.append(std::move(e));
  return true;
}

// ---- transaction helpers ---------------------------------------------------------------------

void TKivHtmlDocumentModel::RestoreIfDomMoved(uint64_t ADomRevisionBefore, const QString &ABeforeHtml,
                                              const THtmlTextSourceRange ARange, int ATextNodeIndex,
                                              bool ABeforeModified)
{
  if (FDocument && FDocument->Revision() != ADomRevisionBefore) {
    THtmlTextSourceRange ignored;
    if (!RestoreSnapshot(ABeforeHtml, ARange, ATextNodeIndex, ABeforeModified, ignored)) {
      // The range no longer places (it always does in its own before-text); keep the text at least.
      FDocument = ParseHtmlDocument(ABeforeHtml);
      ++FDocumentGeneration;
      FUnparsedBreak = false;
      FModified = ABeforeModified;
      ++FRevision;
    }
  }
}

bool TKivHtmlDocumentModel::RunCaretCommand(const THtmlTextSourceRange &ANormalized,
                                            const std::function<bool(THtmlNode *&, int &)> &ACommand,
                                            THtmlTextSourceRange &AResult, int ABeforeTextNodeIndex)
{
  const QString before = EditingHtml();
  const bool beforeModified = FModified;
  const uint64_t domRevision = FDocument->Revision();
  THtmlNode *caret = nullptr;
  int offset = 0;
  if (!ACommand(caret, offset)) {
    RestoreIfDomMoved(domRevision, before, ANormalized, ABeforeTextNodeIndex, beforeModified);
    return false;
  }
  MarkChanged();
  THtmlTextSourceRange r;
  if (!CaretRangeAfterEdit(caret, offset, r)) {
    THtmlTextSourceRange ignored;
    RestoreSnapshot(before, ANormalized, ABeforeTextNodeIndex, beforeModified, ignored);
    return false;
  }
  PushHistory(before, ANormalized, false, ABeforeTextNodeIndex, beforeModified, r);
  AResult = r;
  return true;
}

bool TKivHtmlDocumentModel::RunRangeCommand(
    const THtmlTextSourceRange &ANormalized,
    const std::function<bool(THtmlNode *&, int &, THtmlNode *&, int &)> &ACommand, THtmlTextSourceRange &AResult)
{
  const QString before = EditingHtml();
  const bool beforeModified = FModified;
  const uint64_t domRevision = FDocument->Revision();
  THtmlNode *s = nullptr, *e = nullptr;
  int so = 0, eo = 0;
  if (!ACommand(s, so, e, eo)) {
    RestoreIfDomMoved(domRevision, before, ANormalized, -1, beforeModified);
    return false;
  }
  MarkChanged();
  THtmlTextSourceRange r;
  if (!MapRangeAfterEdit(s, so, e, eo, r)) {
    THtmlTextSourceRange ignored;
    RestoreSnapshot(before, ANormalized, -1, beforeModified, ignored);
    return false;
  }
  PushHistory(before, ANormalized, false, -1, beforeModified, r);
  AResult = r;
  return true;
}

bool TKivHtmlDocumentModel::RunMappedCommand(const THtmlTextSourceRange &ANormalized,
                                             const std::function<bool()> &ACommand, THtmlTextSourceRange &AResult)
{
  THtmlNode *s = FindNodeById(ANormalized.StartNodeId);
  THtmlNode *e = FindNodeById(ANormalized.EndNodeId);
  if (!s || !e)
    return false;
  return RunRangeCommand(
      ANormalized,
      [&](THtmlNode *&AS, int &ASO, THtmlNode *&AE, int &AEO) {
        if (!ACommand())
          return false;
        // The paragraph commands keep text nodes in place; the same positions are the result.
        AS = s;
        ASO = ANormalized.StartTextOffset;
        AE = e;
        AEO = ANormalized.EndTextOffset;
        return IsLiveNode(s) && IsLiveNode(e);
      },
      AResult);
}

bool TKivHtmlDocumentModel::RunImageCommand(const THtmlTextSourceRange &ANormalized, THtmlNode *AImage,
                                            const std::function<bool()> &ACommand, THtmlTextSourceRange &AResult)
{
  const QString before = EditingHtml();
  const bool beforeModified = FModified;
  const uint64_t domRevision = FDocument->Revision();
  if (!ACommand()) {
    RestoreIfDomMoved(domRevision, before, ANormalized, -1, beforeModified);
    return false;
  }
  MarkChanged();
  THtmlTextSourceRange r;
  if (!ImageRangeAfterEdit(AImage, r)) {
    THtmlTextSourceRange ignored;
    RestoreSnapshot(before, ANormalized, -1, beforeModified, ignored);
    return false;
  }
  PushHistory(before, ANormalized, false, -1, beforeModified, r);
  AResult = r;
  return true;
}

bool TKivHtmlDocumentModel::RunInsertCommand(const THtmlTextSourceRange &ANormalized,
                                             const std::function<bool(uint64_t, int, THtmlNode *&, int &)> &ACommand,
                                             THtmlTextSourceRange &AResult)
{
  const QString before = EditingHtml();
  const bool beforeModified = FModified;
  const uint64_t domRevision = FDocument->Revision();
  uint64_t node = ANormalized.StartNodeId;
  int offset = ANormalized.StartTextOffset;
  const bool caret = ANormalized.StartNodeId == ANormalized.EndNodeId &&
                     ANormalized.StartTextOffset == ANormalized.EndTextOffset;
  THtmlTextSourceRange ignored;
  if (!caret) {
    THtmlNode *c = nullptr;
    int co = 0;
    if (!FDocument->ReplaceEditorRangeById(ANormalized.StartNodeId, ANormalized.StartTextOffset,
                                           ANormalized.EndNodeId, ANormalized.EndTextOffset, QString(), c, co) ||
        !IsLiveNode(c)) {
      RestoreIfDomMoved(domRevision, before, ANormalized, -1, beforeModified);
      return false;
    }
    node = c->NodeId;
    offset = co;
  }
  THtmlNode *c = nullptr;
  int co = 0;
  if (!ACommand(node, offset, c, co)) {
    RestoreIfDomMoved(domRevision, before, ANormalized, -1, beforeModified);
    return false;
  }
  MarkChanged();
  THtmlTextSourceRange r;
  if (!CaretRangeAfterEdit(c, co, r)) {
    RestoreSnapshot(before, ANormalized, -1, beforeModified, ignored);
    return false;
  }
  PushHistory(before, ANormalized, false, -1, beforeModified, r);
  AResult = r;
  return true;
}

} // namespace kivRichEditor
