#pragma once
// Dense numbers for the nodes the layout's probes ask about, shared by every memo of one layout
// run. A tree is numbered in preorder the first time one of its nodes is asked, so the subtree of
// a node is the range [I, End(I)) of numbers, and a probe that answers a whole subtree at once
// fills a range of plain arrays: one hash lookup per question instead of one hash insert per
// node and kind, and the memos go with a handful of arrays when the run ends.
//
// The numbering holds while the tree keeps its shape; the layout changes no tree it walks. A tree
// freed during the run (a CSS-table fallback) is forgotten first, so a later node at the same
// address gets a number of its own. A node not numbered whose tree was numbered before (its tree
// changed shape) has its whole tree numbered anew; the old numbers are never answered again.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "html/layout/kivHtml.LayoutPages.h"

namespace kivHtml {

class THtmlNode;

class THtmlLayoutNodeIndex {
public:
  // The number of ANode (not null), numbering its tree on the first ask.
  int32_t IndexOf(const THtmlNode *ANode)
  {
    if (ANode == FLastNode)
      return FLastIndex;
    // A walk in document order asks the number after one asked shortly before (or the one after
    // a text node there), or the last one's parent, or a child or grandchild of such a node: a
    // node equal to the one kept at that number has that number (see FNodes).
    if (FLastIndex >= 0) {
      int32_t k = NearNumber(ANode);
      if (k < 0)
        k = NearChildNumber(ANode);
      if (k >= 0) {
        Answered(ANode, k);
        return k;
      }
    }
    // The walker asks a node, its parent and the node again: a few recent answers in a small
    // table (copies of the hash table's, dropped whenever that one changes) spare the lookup in a
    // table that no cache holds once a tree has a million nodes.
    TRecent &r = FRecent[RecentSlot(ANode)];
    int32_t i;
    if (r.Key == ANode) {
      i = r.Value;
    } else {
      i = Find(ANode);
      if (i < 0)
        i = NumberTreeOf(ANode);
      FRecent[RecentSlot(ANode)] = TRecent{ANode, i};
    }
    Answered(ANode, i);
    return i;
  }
  // The number of ANode, -1 when it has none.
  int32_t Find(const THtmlNode *ANode) const;
  // ANode's number when it lies next to the last answers, else -1 (no hash lookup).
  int32_t NearNumber(const THtmlNode *ANode) const
  {
    for (const int32_t h : FHistory) {
      if (h < 0)
        continue;
      const size_t next = size_t(h) + 1;
      if (next < FNodes.size() && FNodes[next] == ANode)
        return int32_t(next);
      if (next + 1 < FNodes.size() && FNodes[next + 1] == ANode)
        return int32_t(next + 1);
    }
    if (FLastIndex >= 0)
      if (const int32_t p = FParent[size_t(FLastIndex)]; p >= 0 && FNodes[size_t(p)] == ANode)
        return p;
    return -1;
  }
  // ANode's number when its parent or grandparent is one of the last answers or next to them:
  // among the first children there.
  int32_t NearChildNumber(const THtmlNode *ANode) const;

  const THtmlNode *Node(int32_t AIndex) const { return FNodes[size_t(AIndex)]; }
  // One past the last number of the node's subtree.
  int32_t End(int32_t AIndex) const { return FEnd[size_t(AIndex)]; }
  // The parent's number; -1 for the root of a numbered tree.
  int32_t Parent(int32_t AIndex) const { return FParent[size_t(AIndex)]; }
  // Numbers handed out so far (memo arrays grow to this size).
  size_t Size() const { return FNodes.size(); }
  // The tag of the node numbered AIndex as a small number, equal for names equal under A-Z
  // folding; 0 for a node that is no element. Taken when the tree is numbered, so a count over a
  // range compares numbers in one array instead of visiting a million scattered nodes.
  uint32_t Tag(int32_t AIndex) const { return FTags[size_t(AIndex)]; }
  // The tag number of ATag; cNoTag when no numbered element has that name (no Tag() equals it).
  uint32_t FindTag(QStringView ATag) const;
  static constexpr uint32_t cNoTag = 0xFFFFFFFFu;
  // Changes whenever FindTag may answer differently (a tag name is added, the index cleared);
  // never 0.
  uint32_t TagGeneration() const { return FTagGeneration; }
  // Which of style, class and id the element numbered AIndex carries (Attr not empty), read when
  // the tree is numbered like the tag: the counts and texts built from these attributes pass over
  // this array and visit only the elements that have one, instead of reading every node again
  // for every kind (at a million nodes each such pass missed the caches on every node).
  static constexpr uint8_t cAttrStyle = 1, cAttrClass = 2, cAttrId = 4;
  // Set for a text node (an element's tag is not 0).
  static constexpr uint8_t cText = 8;
  uint8_t Attributes(int32_t AIndex) const { return FAttrs[size_t(AIndex)]; }

  // Drops the numbers of ARoot's tree (as numbered) before the tree is freed.
  void Forget(const THtmlNode *ARoot);
  void Clear();

private:
  struct TSlot {
    const THtmlNode *Key = nullptr;
    int32_t Value = -1;
  };
  std::vector<TSlot> FSlots; // open addressing, linear probing, power-of-two size
  size_t FUsed = 0;
  // The node of each number; null where the number was dropped (its tree forgotten or numbered
  // anew, or the node numbered again elsewhere), so FNodes[k] == N exactly when Find(N) == k.
  std::vector<const THtmlNode *> FNodes;
  std::vector<int32_t> FEnd, FParent;
  std::vector<uint32_t> FTags;
  std::vector<uint8_t> FAttrs;
  const THtmlNode *FLastNode = nullptr;
  int32_t FLastIndex = -1;
  struct TRecent {
    const THtmlNode *Key = nullptr;
    int32_t Value = -1;
  };
  static constexpr size_t cRecentSlots = 64;
  TRecent FRecent[cRecentSlots];
  static size_t RecentSlot(const THtmlNode *AKey)
  {
    return size_t((uint64_t(reinterpret_cast<uintptr_t>(AKey)) >> 4) * 0x9E3779B97F4A7C15ull >> 58);
  }
  void ForgetRecent();
  // The last numbers answered, most recent first (-1 for none).
  int32_t FHistory[4] = {-1, -1, -1, -1};
  void Answered(const THtmlNode *ANode, int32_t AIndex)
  {
    FLastNode = ANode;
    FLastIndex = AIndex;
    if (FHistory[0] != AIndex) {
      FHistory[3] = FHistory[2];
      FHistory[2] = FHistory[1];
      FHistory[1] = FHistory[0];
      FHistory[0] = AIndex;
    }
  }
  // Tag names A-Z folded, by tag number - 1, found through an open table of their hashes.
  std::vector<QString> FTagNames;
  std::vector<uint32_t> FTagSlots; // tag number, 0 empty; power-of-two size
  uint32_t FTagGeneration = 1;
  uint32_t InternTag(QStringView ATag);

  int32_t NumberTreeOf(const THtmlNode *ANode);
  void ForgetRange(int32_t ARoot);
  size_t SlotOf(const THtmlNode *AKey) const;
  void Insert(const THtmlNode *AKey, int32_t AValue);
  void Erase(const THtmlNode *AKey);
  void Grow(size_t AFor);
  void InsertNumbered(size_t AFirst);
};

// Yes/no answers the probes keep per node, each kind in two bits of one word per node.
enum class THtmlProbeFlag : uint8_t {
  CompactText,
  CompactMultiColumnTable,
  SingleColumnTable,
  StyledRows,
  ColumnBuilderClass,
  ImageWithoutWidth,
  SpacerMarkup,
  BlankBlockContent,
  MediaElement,
  LayoutTable,
  // Known-only kinds: the answer lives in an array of its own.
  NodeText,
  JoinedText,
  ScopeAncestor,
  ContainerBackground,
  ClassIdText,
};

static_assert(int(THtmlProbeFlag::ClassIdText) < 16, "two bits per kind in one 32-bit word");

// The per-node memos of one layout run over the shared numbering.
class THtmlLayoutNodeMemo {
public:
  THtmlLayoutNodeIndex Index;

  // The node's number with the flag word in place.
  int32_t Number(const THtmlNode *ANode)
  {
    const int32_t i = Index.IndexOf(ANode);
    if (FFlags.size() < Index.Size())
      ResizeLayoutArray(FFlags, Index.Size(), 0u);
    return i;
  }
  // For a number from Number (or a number of a range filled after it).
  bool Known(THtmlProbeFlag AFlag, int32_t AIndex) const { return (FFlags[size_t(AIndex)] >> (2 * int(AFlag))) & 1u; }
  bool Answer(THtmlProbeFlag AFlag, int32_t AIndex) const { return (FFlags[size_t(AIndex)] >> (2 * int(AFlag) + 1)) & 1u; }
  void Set(THtmlProbeFlag AFlag, int32_t AIndex, bool AAnswer)
  {
    uint32_t &w = FFlags[size_t(AIndex)];
    w = (w & ~(3u << (2 * int(AFlag)))) | ((AAnswer ? 3u : 1u) << (2 * int(AFlag)));
  }
  // The numbers of the subtree at AIndex in document order, leaving out the nodes below any node
  // (other than AIndex itself) whose answer of that kind is already known: the nodes a
  // whole-subtree pass still has to visit, to be taken from the last to the first.
  std::vector<int32_t> PendingSubtree(THtmlProbeFlag AFlag, int32_t AIndex) const
  {
    std::vector<int32_t> order;
    for (int32_t j = AIndex, end = Index.End(AIndex); j < end;) {
      order.push_back(j);
      j = j != AIndex && Known(AFlag, j) ? Index.End(j) : j + 1;
    }
    return order;
  }
  // Whether the node has an answer of that kind (tests and diagnostics).
  bool KnownFor(THtmlProbeFlag AFlag, const THtmlNode *ANode) const
  {
    const int32_t i = Index.Find(ANode);
    return i >= 0 && size_t(i) < FFlags.size() && Known(AFlag, i);
  }
  // The number of nodes with an answer of that kind (tests and diagnostics).
  size_t KnownCount(THtmlProbeFlag AFlag) const;

  // An array of values per node, sized to the numbering when asked.
  template <typename T> T &Slot(std::vector<T> &AValues, int32_t AIndex)
  {
    if (AValues.size() < Index.Size())
      ResizeLayoutArray(AValues, Index.Size());
    return AValues[size_t(AIndex)];
  }

  void Forget(const THtmlNode *ARoot) { Index.Forget(ARoot); }
  void Clear()
  {
    Index.Clear();
    FFlags.clear();
  }

private:
  std::vector<uint32_t> FFlags;
};

} // namespace kivHtml
