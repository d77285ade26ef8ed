#include "html/layout/kivHtml.LayoutProbes.h"

#include <QVarLengthArray>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "html/css/kivHtml.CssCascade.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Entities.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutRecords.h"

namespace kivHtml {

namespace {

bool ProbesIsElement(const THtmlNode *ANode) { return ANode && ANode->Kind == THtmlNodeKind::hnElement; }

bool ProbesTagIn(const THtmlNode *ANode, std::initializer_list<QStringView> ATags)
{
  return ProbesIsElement(ANode) && FastMatchText(ANode->TagName, ATags);
}

// style and script never count as content, whatever a style sheet says of them.
bool ProbesSkippedForElements(const THtmlNode *ANode) { return ProbesTagIn(ANode, {u"style", u"script"}); }
bool ProbesSkippedForContent(const THtmlNode *ANode)
{
  return ProbesTagIn(ANode, {u"style", u"script", u"meta", u"link"});
}

bool ProbesVisible(const THtmlNode *AChild, const THtmlResolvedStyle &AParentStyle, THtmlCssStylesheet *AStylesheet)
{
  // The shared form answers from the walker's published computed styles when there are some.
  return ResolveHtmlNodeStyleShared(AChild, AParentStyle, AStylesheet)->Display != THtmlDisplayKind::mdHidden;
}

bool ProbesIsScopeMarkerValue(const QString &AValue) { return SameTextAscii(TrimAscii(AValue), u"1"); }

// The capped count: element descendants of ANode in preorder for which APredicate holds; the walk
// stops once the count reaches ALimit (the remainder handed to each child's walk in the recursive
// form is the same as this one counter).
template <typename F> int ProbesCappedCount(const THtmlNode *ANode, int ALimit, F &&APredicate)
{
  if (!ANode || ALimit <= 0)
    return 0;
  int count = 0;
  std::vector<const THtmlNode *> stack;
  for (int i = ANode->Children.Count() - 1; i >= 0; --i)
    stack.push_back(ANode->Children[i]);
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (!ProbesIsElement(n))
      continue;
    if (APredicate(n) && ++count >= ALimit)
      return count;
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back(n->Children[i]);
  }
  return count;
}

QString ProbesTextNodeText(const THtmlNode *ANode)
{
  QString t = DecodeHtmlCharacterReferences(DecodeHtmlCharacterReferences(ANode->Text));
  t.replace(QChar(0xA0), QChar(u' '));
  return t;
}

// A node's text from its children's parts in order: a single part that is already trimmed (an
// element's text) is shared instead of copied, so a deep chain of wrappers around one text keeps
// one string.
struct TProbesTextJoin {
  int Parts = 0;
  bool SingleTrimmed = false;
  QString Acc;
  void Add(const QString &AText, bool ATrimmed)
  {
    if (++Parts == 1 && ATrimmed) {
      Acc = AText;
      SingleTrimmed = true;
      return;
    }
    if (SingleTrimmed) {
      Acc.prepend(QChar(u' '));
      SingleTrimmed = false;
    }
    Acc += QChar(u' ');
    Acc += AText;
  }
  QString Text() const { return SingleTrimmed ? Acc : TrimAscii(Acc); }
};

// Without a state: post-order with one frame per open node.
QString ProbesNodeTextPlain(const THtmlNode *ANode)
{
  struct TFrame {
    TFrame(const THtmlNode *ANode) : Node(ANode) {}
    const THtmlNode *Node;
    int Next = 0;
    TProbesTextJoin Join;
  };
  std::vector<TFrame> stack;
  stack.emplace_back(ANode);
  QString result;
  while (!stack.empty()) {
    TFrame &f = stack.back();
    if (f.Next < f.Node->Children.Count()) {
      const THtmlNode *c = f.Node->Children[f.Next++];
      if (c->Kind == THtmlNodeKind::hnText) {
        f.Join.Add(ProbesTextNodeText(c), false);
        continue;
      }
      stack.emplace_back(c); // f is not used past this point
      continue;
    }
    QString text = f.Join.Text();
    stack.pop_back();
    if (stack.empty())
      result = text;
    else
      stack.back().Join.Add(text, true);
  }
  return result;
}

// With a state every element's text is kept by node number. The subtree's numbers are listed in
// preorder (a subtree already answered stands as one entry) and taken from the last to the
// first: a node's children are then the finished parts on top of a small stack, first child on
// top, so no frame per open node is needed (a million-deep chain keeps one part, not a million
// frames of fresh memory).
QString ProbesNodeText(const THtmlNode *ANode, THtmlLayoutBuildState *AState)
{
  if (!ANode)
    return {};
  if (ANode->Kind == THtmlNodeKind::hnText)
    return ProbesTextNodeText(ANode);
  if (!AState)
    return ProbesNodeTextPlain(ANode);
  THtmlLayoutNodeMemo &memo = AState->ProbeNodes;
  const int32_t at = memo.Number(ANode);
  if (memo.Known(THtmlProbeFlag::NodeText, at))
    return memo.Slot(AState->NodeTexts, at);
  memo.Slot(AState->NodeTexts, at); // sizes the array to the numbering
  const THtmlLayoutNodeIndex &index = memo.Index;
  const std::vector<int32_t> order = memo.PendingSubtree(THtmlProbeFlag::NodeText, at);
  struct TPart {
    int32_t Parent;
    bool Trimmed;
    QString Text;
  };
  std::vector<TPart> done;
  QString result;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const int32_t j = *it;
    const THtmlNode *n = index.Node(j);
    QString text;
    bool trimmed = true;
    if (n->Kind == THtmlNodeKind::hnText) {
      text = ProbesTextNodeText(n);
      trimmed = false;
    } else if (j != at && memo.Known(THtmlProbeFlag::NodeText, j)) {
      text = AState->NodeTexts[size_t(j)];
    } else {
      TProbesTextJoin join;
      while (!done.empty() && done.back().Parent == j) {
        join.Add(done.back().Text, done.back().Trimmed);
        done.pop_back();
      }
      text = join.Text();
      AState->NodeTexts[size_t(j)] = text;
      memo.Set(THtmlProbeFlag::NodeText, j, true);
    }
    if (j == at)
      result = std::move(text);
    else
      done.push_back(TPart{index.Parent(j), trimmed, std::move(text)});
  }
  return result;
}

} // namespace

const QString &HtmlClassIdTextKept(const THtmlNode *AElement, int32_t ANumber, THtmlLayoutBuildState &AState)
{
  // Most elements have neither class nor id: their text is the one blank, kept as the flag's
  // answer "not blank" false and no string, so a count over a million wrappers builds none.
  static const QString blank = QStringLiteral(" ");
  THtmlLayoutNodeMemo &memo = AState.ProbeNodes;
  if (memo.Known(THtmlProbeFlag::ClassIdText, ANumber))
    return memo.Answer(THtmlProbeFlag::ClassIdText, ANumber) ? AState.ClassIdTexts[size_t(ANumber)] : blank;
  if (memo.Index.Attributes(ANumber) & (THtmlLayoutNodeIndex::cAttrClass | THtmlLayoutNodeIndex::cAttrId)) {
    QString &text = memo.Slot(AState.ClassIdTexts, ANumber);
    text = HtmlClassIdText(AElement);
    memo.Set(THtmlProbeFlag::ClassIdText, ANumber, true);
    return text;
  }
  memo.Set(THtmlProbeFlag::ClassIdText, ANumber, false);
  return blank;
}

QString HtmlClassIdText(const THtmlNode *AElement)
{
  if (!ProbesIsElement(AElement))
    return QStringLiteral(" ");
  return AsciiLower(TrimAscii(AElement->Attr(u"class"))) + QChar(u' ') + AsciiLower(TrimAscii(AElement->Attr(u"id")));
}

bool IsHtmlElementTag(const THtmlNode *ANode, QStringView ATag)
{
  return ProbesIsElement(ANode) && SameTextAscii(ANode->TagName, ATag);
}

bool IsNonBlankHtmlText(const THtmlNode *ANode)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnText && !TrimAscii(QStringView(ANode->Text)).isEmpty();
}

bool HasScopeMarker(const THtmlNode *ANode)
{
  return ProbesIsElement(ANode) && (ProbesIsScopeMarkerValue(ANode->Attr(u"data-htmlviewer-inherit")) ||
                                    ProbesIsScopeMarkerValue(ANode->Attr(u"data-htmlviewer-scope")));
}

THtmlNode *FindScopeAncestor(THtmlNode *ANode, THtmlLayoutBuildState *AState)
{
  // The nodes walked until an answer is found all share it (each would walk the same way on).
  THtmlLayoutNodeMemo *memo = AState && ANode ? &AState->ProbeNodes : nullptr;
  std::vector<int32_t> walked;
  THtmlNode *answer = nullptr;
  for (THtmlNode *n = ANode; n; n = n->Parent) {
    if (memo) {
      const int32_t i = memo->Number(n);
      if (memo->Known(THtmlProbeFlag::ScopeAncestor, i)) {
        answer = memo->Slot(AState->ScopeAncestors, i);
        break;
      }
      walked.push_back(i);
    }
    if (!ProbesIsElement(n))
      continue;
    if (HasScopeMarker(n)) {
      answer = n;
      break;
    }
    if (ProbesTagIn(n, {u"body", u"html"}))
      break;
  }
  for (const int32_t i : walked) {
    memo->Slot(AState->ScopeAncestors, i) = answer;
    memo->Set(THtmlProbeFlag::ScopeAncestor, i, true);
  }
  return answer;
}

bool HasScopeAncestor(const THtmlNode *ANode, THtmlLayoutBuildState *AState)
{
  return ANode && FindScopeAncestor(ANode->Parent, AState) != nullptr;
}

int CountVisibleContentChildren(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                                THtmlCssStylesheet *AStylesheet)
{
  if (!ANode)
    return 0;
  int count = 0;
  for (const THtmlNode *c : ANode->Children) {
    if (IsNonBlankHtmlText(c))
      return INT_MAX;
    if (!ProbesIsElement(c) || ProbesSkippedForContent(c))
      continue;
    if (ProbesVisible(c, AParentStyle, AStylesheet) && ++count > 1)
      break;
  }
  return count;
}

int CountVisibleElementChildren(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                                THtmlCssStylesheet *AStylesheet)
{
  if (!ANode)
    return 0;
  int count = 0;
  for (const THtmlNode *c : ANode->Children)
    if (ProbesIsElement(c) && !ProbesSkippedForElements(c) && ProbesVisible(c, AParentStyle, AStylesheet))
      ++count;
  return count;
}

bool HasSingleVisibleTableChild(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                                THtmlCssStylesheet *AStylesheet)
{
  if (!ANode)
    return false;
  const THtmlNode *only = nullptr;
  for (const THtmlNode *c : ANode->Children) {
    if (!ProbesIsElement(c) || ProbesSkippedForElements(c) || !ProbesVisible(c, AParentStyle, AStylesheet))
      continue;
    if (only)
      return false;
    only = c;
  }
  return IsHtmlElementTag(only, u"table");
}

bool HasSingleVisibleTableContent(const THtmlNode *ANode, const THtmlResolvedStyle &ANodeStyle,
                                  THtmlCssStylesheet *AStylesheet)
{
  if (!ANode)
    return false;
  const THtmlNode *only = nullptr;
  for (const THtmlNode *c : ANode->Children) {
    if (IsNonBlankHtmlText(c))
      return false;
    if (!ProbesIsElement(c) || ProbesSkippedForContent(c) || !ProbesVisible(c, ANodeStyle, AStylesheet))
      continue;
    if (only)
      return false;
    only = c;
  }
  return IsHtmlElementTag(only, u"table");
}

int CountContentChildren(const THtmlNode *ANode)
{
  if (!ANode)
    return 0;
  int count = 0;
  for (const THtmlNode *c : ANode->Children) {
    if (IsNonBlankHtmlText(c) || (ProbesIsElement(c) && !ProbesSkippedForContent(c)))
      ++count;
    if (count > 1)
      break;
  }
  return count;
}

int CountElementChildren(const THtmlNode *ANode)
{
  if (!ANode)
    return 0;
  int count = 0;
  for (const THtmlNode *c : ANode->Children)
    if (ProbesIsElement(c) && !ProbesSkippedForElements(c))
      ++count;
  return count;
}

namespace {

struct TProbesCount {
  int64_t Count = 0;
  TProbesCount &operator+=(const TProbesCount &A)
  {
    Count += A.Count;
    return *this;
  }
};

bool ProbesHasClassOrId(const THtmlNode *ANode)
{
  return !ANode->Attr(u"class").isEmpty() || !ANode->Attr(u"id").isEmpty();
}

// The kinds of count; tags compare with A-Z folding, class fragments exactly.
enum TProbesKind : uint8_t { pkTag = 1, pkClassId, pkElements, pkStyle, pkClassOrId };

// The kept counts of a kind, by node number, found in the state's open table of kinds.
std::vector<int32_t> &ProbesKindCountsByName(THtmlLayoutBuildState &AState, TProbesKind AKind, QStringView AName);

std::vector<int32_t> &ProbesKindCounts(THtmlLayoutBuildState &AState, TProbesKind AKind, QStringView AName)
{
  auto &recent = AState.DescendantCountRecent;
  if (recent.empty())
    recent.resize(256);
  const uint64_t key = (uint64_t(reinterpret_cast<uintptr_t>(AName.data())) ^ (uint64_t(AName.size()) << 3) ^ AKind) *
                       0x9E3779B97F4A7C15ull;
  auto &slot = recent[size_t(key >> 56)];
  if (slot.Number >= 0 && slot.Data == AName.data() && slot.Kind == AKind && QStringView(slot.Name) == AName)
    return AState.DescendantCounts[size_t(slot.Number)];
  std::vector<int32_t> &counts = ProbesKindCountsByName(AState, AKind, AName);
  slot.Data = AName.data();
  slot.Kind = AKind;
  slot.Number = int32_t(&counts - AState.DescendantCounts.data());
  slot.Name = AName.toString();
  return counts;
}

std::vector<int32_t> &ProbesKindCountsByName(THtmlLayoutBuildState &AState, TProbesKind AKind, QStringView AName)
{
  const bool fold = AKind == pkTag;
  auto unit = [fold](QChar c) {
    char16_t u = c.unicode();
    return fold && u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
  };
  uint32_t hash = 2166136261u ^ AKind;
  for (QChar c : AName)
    hash = (hash ^ unit(c)) * 16777619u;
  auto &table = AState.DescendantCountKinds;
  auto same = [&](const THtmlLayoutBuildState::TProbeKindEntry &E) {
    if (E.Hash != hash || E.Kind != AKind || E.Name.size() != AName.size())
      return false;
    for (qsizetype k = 0; k < AName.size(); ++k)
      if (E.Name[k].unicode() != unit(AName[k]))
        return false;
    return true;
  };
  if (!table.empty()) {
    const size_t mask = table.size() - 1;
    for (size_t i = hash & mask; table[i].Kind; i = (i + 1) & mask)
      if (same(table[i]))
        return AState.DescendantCounts[size_t(table[i].Number)];
  }
  // A new kind: the table stays at most half full.
  if (size_t(AState.DescendantCountKindsUsed + 1) * 2 > table.size()) {
    std::vector<THtmlLayoutBuildState::TProbeKindEntry> old;
    old.swap(table);
    table.resize(old.empty() ? 64 : old.size() * 2);
    const size_t mask = table.size() - 1;
    for (auto &e : old)
      if (e.Kind) {
        size_t i = e.Hash & mask;
        while (table[i].Kind)
          i = (i + 1) & mask;
        table[i] = std::move(e);
      }
  }
  const size_t mask = table.size() - 1;
  size_t i = hash & mask;
  while (table[i].Kind)
    i = (i + 1) & mask;
  auto &e = table[i];
  e.Hash = hash;
  e.Kind = AKind;
  e.Number = int32_t(AState.DescendantCounts.size());
  e.Name.resize(AName.size());
  for (qsizetype k = 0; k < AName.size(); ++k)
    e.Name[k] = QChar(unit(AName[k]));
  ++AState.DescendantCountKindsUsed;
  AState.DescendantCounts.emplace_back();
  return AState.DescendantCounts.back();
}

// The capped count through the state's kept counts of AKey, filling them for ANode's subtree on
// the first ask: one pass over the subtree's numbers from the last to the first adds each node's
// count and own match to its parent's, so every node of the subtree is answered. Tags and
// whether a node is an element come from the numbering's arrays; only the kinds that look at
// attributes visit the nodes.
template <typename F>
int ProbesKeptCount(const THtmlNode *ANode, int ALimit, THtmlLayoutBuildState *AState, TProbesKind AKind,
                    QStringView AName, F &&APredicate)
{
  if (!ANode || ALimit <= 0)
    return 0;
  if constexpr (!std::is_invocable_v<F &, const THtmlNode *, int32_t>)
    if (!AState)
      return ProbesCappedCount(ANode, ALimit, APredicate);
  THtmlLayoutNodeMemo &memo = AState->ProbeNodes;
  std::vector<int32_t> &counts = ProbesKindCounts(*AState, AKind, AName);
  const int32_t at = memo.Number(ANode);
  // A tag that no numbered element has counts 0 everywhere: no array and no pass (the section
  // probes ask some thirty tags, most of which a template lacks). The tag's number is kept with
  // the kind until the numbering learns another tag name.
  uint32_t tag = 0;
  if (AKind == pkTag) {
    const size_t kind = size_t(&counts - AState->DescendantCounts.data());
    auto &tags = AState->DescendantCountTags;
    if (tags.size() <= kind)
      tags.resize(kind + 1);
    if (tags[kind].Names != memo.Index.TagGeneration())
      tags[kind] = {memo.Index.FindTag(AName), memo.Index.TagGeneration()};
    tag = tags[kind].Tag;
    if (tag == THtmlLayoutNodeIndex::cNoTag)
      return 0;
  }
  if (counts.size() < memo.Index.Size())
    ResizeLayoutArray(counts, memo.Index.Size(), -1);
  if (counts[size_t(at)] < 0) {
    const THtmlLayoutNodeIndex &index = memo.Index;
    const int32_t end = index.End(at);
    int32_t *c = counts.data();
    // From the last number to the first; a finished node's count with its own match waits on a
    // small stack until its parent is reached (its children are the entries on top then), so
    // every count is written once and a chain keeps one entry.
    struct TDone {
      int32_t Parent, Count;
    };
    std::vector<TDone> done;
    auto pass = [&](auto &&AMatch) {
      for (int32_t j = end - 1; j >= at; --j) {
        int32_t below = 0;
        while (!done.empty() && done.back().Parent == j) {
          below += done.back().Count;
          done.pop_back();
        }
        c[j] = below;
        if (j > at)
          done.push_back(TDone{index.Parent(j), below + int32_t(AMatch(j))});
      }
    };
    if (AKind == pkTag) {
      pass([&](int32_t j) { return index.Tag(j) == tag; });
    } else if (AKind == pkElements) {
      pass([&](int32_t j) { return index.Tag(j) != 0; });
    } else if (AKind == pkStyle) {
      pass([&](int32_t j) { return (index.Attributes(j) & THtmlLayoutNodeIndex::cAttrStyle) != 0; });
    } else if (AKind == pkClassOrId) {
      pass([&](int32_t j) {
        return (index.Attributes(j) & (THtmlLayoutNodeIndex::cAttrClass | THtmlLayoutNodeIndex::cAttrId)) != 0;
      });
    } else {
      pass([&](int32_t j) {
        if (index.Tag(j) == 0)
          return false;
        const THtmlNode *n = index.Node(j);
        if constexpr (std::is_invocable_v<F &, const THtmlNode *, int32_t>)
          return bool(APredicate(n, j));
        else
          return bool(APredicate(n));
      });
    }
  }
  return std::min(ALimit, int(counts[size_t(at)]));
}

} // namespace

int CountDescendantTag(const THtmlNode *ANode, QStringView ATag, int ALimit, THtmlLayoutBuildState *AState)
{
  if (!ANode || ALimit <= 0)
    return 0;
  return ProbesKeptCount(ANode, ALimit, AState, pkTag, ATag,
                         [&](const THtmlNode *n) { return SameTextAscii(n->TagName, ATag); });
}

int CountDescendantElements(const THtmlNode *ANode, int ALimit, THtmlLayoutBuildState *AState)
{
  return ProbesKeptCount(ANode, ALimit, AState, pkElements, {}, [](const THtmlNode *) { return true; });
}

int CountWithStyleAttribute(const THtmlNode *ANode, int ALimit, THtmlLayoutBuildState *AState)
{
  return ProbesKeptCount(ANode, ALimit, AState, pkStyle, {}, [](const THtmlNode *n) { return !n->Attr(u"style").isEmpty(); });
}

int CountClassIdContaining(const THtmlNode *ANode, const QString &AFragment, int ALimit, THtmlLayoutBuildState *AState)
{
  if (!ANode || ALimit <= 0)
    return 0;
  if (!AState)
    return ProbesCappedCount(ANode, ALimit, [&](const THtmlNode *n) { return HtmlClassIdText(n).contains(AFragment); });
  // Each element's class id text is built once for every fragment counted; an element known to
  // have the blank text is answered from its flag without a visit.
  THtmlLayoutNodeMemo &memo = AState->ProbeNodes;
  const bool blankMatches = QStringView(u" ").contains(AFragment);
  // Below a node without any class or id only the blank text could match: one kept count of
  // such elements answers every fragment there, and a fragment's own counts are filled only
  // where classes are.
  if (!blankMatches && ProbesKeptCount(ANode, 1, AState, pkClassOrId, {}, ProbesHasClassOrId) == 0)
    return 0;
  return ProbesKeptCount(ANode, ALimit, AState, pkClassId, AFragment, [&](const THtmlNode *n, int32_t j) {
    if (!(memo.Index.Attributes(j) & (THtmlLayoutNodeIndex::cAttrClass | THtmlLayoutNodeIndex::cAttrId)))
      return blankMatches;
    return HtmlClassIdTextKept(n, j, *AState).contains(AFragment);
  });
}

int CountWithClassOrId(const THtmlNode *ANode, int ALimit, THtmlLayoutBuildState *AState)
{
  const auto has = ProbesHasClassOrId;
  int own = 0;
  if (ProbesIsElement(ANode) && has(ANode)) {
    own = 1;
    if (ALimit < 2)
      return 1;
  }
  return own + ProbesKeptCount(ANode, ALimit - own, AState, pkClassOrId, {}, has);
}

bool IsOrContainsTable(const THtmlNode *ANode)
{
  if (!ANode)
    return false;
  if (IsHtmlElementTag(ANode, u"table"))
    return true;
  return ProbesCappedCount(ANode, 1, [](const THtmlNode *n) { return SameTextAscii(n->TagName, u"table"); }) > 0;
}

QString GetNodeText(const THtmlNode *ANode) { return ProbesNodeText(ANode, nullptr); }

QString GetNodeText(const THtmlNode *ANode, THtmlLayoutBuildState *AState) { return ProbesNodeText(ANode, AState); }

int NodeTextLength(const THtmlNode *ANode, THtmlLayoutBuildState *AState)
{
  // Element texts are trimmed already and U+00A0 became U+0020 in every text node.
  const QString text = GetNodeText(ANode, AState);
  return int(ANode && ANode->Kind == THtmlNodeKind::hnText ? TrimAscii(QStringView(text)).size() : text.size());
}

QString CollectTextSample(const THtmlNode *ANode, int ADepth, int &ABudget)
{
  // The trimmed texts in document order, joined by one space, until the budget is spent; the
  // contents of style, script, meta, link and head elements, and of tables below the first level,
  // left out. Written into one buffer: every element of a document asks for its sample. (Each
  // piece starts with a visible character, so joining the pieces of a subtree and trimming the
  // end gives what joining the subtrees' trimmed samples gives.)
  if (!ANode || ABudget <= 0)
    return QString();
  auto takeText = [&](const THtmlNode *AText) -> QStringView {
    QStringView t = TrimAscii(QStringView(AText->Text));
    if (t.size() > ABudget)
      t.truncate(ABudget);
    ABudget -= int(t.size());
    return t;
  };
  // -1: the element's content is left out; else the depth its children are asked at.
  auto childDepthOf = [](const THtmlNode *AElement, int ADepthOf) -> int {
    const QStringView tag = TrimAscii(QStringView(AElement->TagName));
    if (FastMatchText(tag, {u"style", u"script", u"meta", u"link", u"head"}) ||
        (ADepthOf > 0 && SameTextAscii(tag, u"table")))
      return -1;
    return ADepthOf + 1;
  };
  if (ANode->Kind == THtmlNodeKind::hnText)
    return takeText(ANode).toString();
  int rootDepth = ADepth;
  if (ANode->Kind == THtmlNodeKind::hnElement && (rootDepth = childDepthOf(ANode, ADepth)) < 0)
    return QString();
  QVarLengthArray<char16_t, 512> out;
  struct TFrame {
    const THtmlNode *Node;
    int ChildDepth;
    int Next;
  };
  QVarLengthArray<TFrame, 32> stack;  // on the call's stack: every element asks, most subtrees are shallow
  stack.push_back({ANode, rootDepth, 0});
  while (!stack.empty() && ABudget > 0) {
    TFrame &f = stack.back();
    if (f.Next >= f.Node->Children.Count()) {
      stack.pop_back();
      continue;
    }
    const THtmlNode *c = f.Node->Children[f.Next++];
    const int depth = f.ChildDepth;
    if (c->Kind == THtmlNodeKind::hnText) {
      const QStringView t = takeText(c);
      if (!t.isEmpty()) {
        if (!out.isEmpty())
          out.append(u' ');
        out.append(reinterpret_cast<const char16_t *>(t.utf16()), t.size());
      }
      continue;
    }
    int childDepth = depth;
    if (c->Kind == THtmlNodeKind::hnElement && (childDepth = childDepthOf(c, depth)) < 0)
      continue;
    stack.push_back({c, childDepth, 0});  // f is not used past this point
  }
  qsizetype n = out.size();
  while (n > 0 && out[n - 1] <= 0x20)
    --n;
  return QString(reinterpret_cast<const QChar *>(out.constData()), n);
}

} // namespace kivHtml
