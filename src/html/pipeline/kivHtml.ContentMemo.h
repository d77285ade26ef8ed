#pragma once
// One render call's memo of the content heuristics. Their scores call each other and would
// recompute styles, statistics, signatures and pair scores at every call (quadratic in siblings,
// with repeated subtree walks); within one call every such result is fixed, so it is kept per
// node, pair or (node, style) and handed out again. The memo is installed for the calling thread
// by a scope; without one (or with the test switch off) every value is computed as before.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <memory>
#include <type_traits>
#include <vector>

#include "html/css/kivHtml.CssStylesheet.h"
#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/pipeline/kivHtml.ContentStats.h"

namespace kivHtml {

class THtmlNode;

// A key of a node or pair, with a style and an extra value where a result depends on them.
// Nodes (and the few other objects a key names) are numbered by the memo in the order it meets
// them, and a style by the memo's number for its digest (equal digests, equal numbers), so a key
// takes 16 bytes instead of a pointer pair and a 128-bit digest. A key whose A is 0 is one the
// memo could not make; it is never looked up.
struct TContentMemoKey {
  uint32_t A = 0; // numbers of the objects + 1, 0 for none
  uint32_t B = 0;
  uint32_t S = 0; // the style's number + 1, 0 without a style
  uint32_t X = 0;
  bool operator==(const TContentMemoKey &) const = default;
};
inline size_t qHash(const TContentMemoKey &AKey, size_t ASeed = 0) noexcept
{
  return ::qHash(uint64_t(AKey.A) << 32 | AKey.B, ASeed) ^
         size_t((uint64_t(AKey.S) << 32 | AKey.X) * 0xC2B2AE3D27D4EB4Full);
}

// A key of a node or pair with a style (its digest's number) and an extra value; an extra value
// beyond 32 bits gives a key that is never looked up.
TContentMemoKey ContentMemoKey(const void *A, const void *B, const THtmlResolvedStyle *AStyle = nullptr,
                               uint64_t AExtra = 0);
// An extra value that names a second style beside a kind under 16.
uint64_t ContentMemoStyleExtra(const THtmlResolvedStyle &AStyle, uint32_t AKind);

enum class TContentMemoSlot {
  Descriptor, Stats, StatsWithParent, Section, RoleSignature, StructuralPath, ContentPath, RolePath, LayoutPath,
  GroupContainer, RoleNeighbourhood, LayoutNeighbourhood, StructuralSimilarity, ContentSimilarity, LayoutSimilarity,
  RoleSimilarity, BlockSimilarity, SiblingAffinity, StrongAffinity, Relatedness, BestDescendant, ToPrimary, Boilerplate,
  ChildScore, SignatureMatches, TagRoleTokens, StoryWordMask, Count
};

// A pool number that says "not kept": a pool of 65,535 values keeps no more, and what it would
// have kept is computed again when asked.
constexpr uint16_t NoPairValue = 0xFFFF;

// The results kept for one node (keys of a node alone): one record per node instead of one hash
// entry per node and kind of result. Texts and lists are numbers into the memo's pools, which
// keep one copy of each value: signatures, paths and neighbourhoods repeat across the many nodes
// of a newsletter, and a string or list slot per result took most of a render call's memory.
struct TContentNodeMemo {
  uint32_t Kept = 0; // a bit per slot
  uint16_t Texts[2] = {0, 0};
  uint16_t Lists[7] = {0, 0, 0, 0, 0, 0, 0};
  uint16_t Numbers[3] = {0, 0, 0}; // numbers into the pool of scores
  const THtmlNode *Nodes[2] = {nullptr, nullptr};
  TContentStats Stats;
};

// The pair scores of one ordered pair of nodes, as numbers into the memo's pool of distinct
// scores (a newsletter's thousands of pairs share a few dozen values); NoPairValue where a score
// is not kept yet.

struct TContentPairMemo {
  uint16_t Values[8] = {NoPairValue, NoPairValue, NoPairValue, NoPairValue,
                        NoPairValue, NoPairValue, NoPairValue, NoPairValue};
};

namespace ContentMemoDetail {
// Where a slot keeps its values in the node record (-1: not a node slot).
constexpr int NodeField(TContentMemoSlot ASlot)
{
  switch (ASlot) {
    case TContentMemoSlot::Descriptor: return 0;
    case TContentMemoSlot::RoleSignature: return 1;
    case TContentMemoSlot::StructuralPath: return 0;
    case TContentMemoSlot::ContentPath: return 1;
    case TContentMemoSlot::RolePath: return 2;
    case TContentMemoSlot::LayoutPath: return 3;
    case TContentMemoSlot::RoleNeighbourhood: return 4;
    case TContentMemoSlot::LayoutNeighbourhood: return 5;
    case TContentMemoSlot::TagRoleTokens: return 6;
    case TContentMemoSlot::ToPrimary: return 0;
    case TContentMemoSlot::SignatureMatches: return 1;
    case TContentMemoSlot::StoryWordMask: return 2;
    case TContentMemoSlot::Section: return 0;
    case TContentMemoSlot::GroupContainer: return 1;
    case TContentMemoSlot::Stats: return 0;
    default: return -1;
  }
}
// Where a slot keeps its values in the pair record (-1: not a pair slot).
constexpr int PairField(TContentMemoSlot ASlot)
{
  switch (ASlot) {
    case TContentMemoSlot::StructuralSimilarity: return 0;
    case TContentMemoSlot::ContentSimilarity: return 1;
    case TContentMemoSlot::LayoutSimilarity: return 2;
    case TContentMemoSlot::RoleSimilarity: return 3;
    case TContentMemoSlot::BlockSimilarity: return 4;
    case TContentMemoSlot::SiblingAffinity: return 5;
    case TContentMemoSlot::StrongAffinity: return 6;
    case TContentMemoSlot::Relatedness: return 7;
    default: return -1;
  }
}
} // namespace ContentMemoDetail

struct TContentMemo {
  TContentMemo();

  // The objects' numbers + 1, and a record per numbered object (a deque: records stay where they
  // are while it grows), for keys of a node without a style or extra value.
  QHash<const void *, uint32_t> ObjectNumbers;
  std::deque<TContentNodeMemo> NodeResults;
  const void *LastObject = nullptr; // the last object numbered, asked for many times in a row
  uint32_t LastNumber = 0;
  // Pair results (the two numbers in one word), for keys of a pair without a style or extra value.
  QHash<uint64_t, TContentPairMemo> PairResults;
  // Everything keyed with a style or an extra value.
  QHash<TContentMemoKey, QString> Texts[int(TContentMemoSlot::Count)];
  QHash<TContentMemoKey, QStringList> Lists[int(TContentMemoSlot::Count)];
  QHash<TContentMemoKey, double> Values[int(TContentMemoSlot::Count)];
  QHash<TContentMemoKey, const THtmlNode *> Nodes[int(TContentMemoSlot::Count)];
  QHash<TContentMemoKey, TContentStats> Stats[int(TContentMemoSlot::Count)];
  // Resolved styles per (node, style sheet, parent style), as numbers into KeptStyles.
  QHash<TContentMemoKey, uint32_t> Styles;
  std::vector<THtmlSharedResolvedStyle> KeptStyles;
  // Each kept style's place in KeptStyles and its digest's number (KeptStyles holds them, so an
  // address is never reused while the memo lives); memo keys name a style at nearly every call.
  struct TKeptStyle {
    uint32_t Index = 0;
    uint32_t Number = 0;
  };
  QHash<const THtmlResolvedStyle *, TKeptStyle> KeptStyleInfo;
  QHash<THtmlResolvedStyleCacheKey, uint32_t> DigestNumbers;
  // The number of the zero-filled parent style (a static the heuristics name at many keys, so
  // its address always means the same style); UINT32_MAX until it is first asked.
  uint32_t ZeroStyleNumber = UINT32_MAX;
  // The kept styles by digest number, compared field by field before one is shared.
  QMultiHash<uint32_t, uint32_t> SameDigestStyles;
  // Larger results of one unit, kept behind a pointer of the unit's own type.
  QHash<TContentMemoKey, std::shared_ptr<const void>> Objects;
  // The pools of the node records' texts and lists (number 0: the null text, the empty list)
  // and of the pair scores.
  std::vector<QString> TextPool;
  QHash<QString, uint16_t> TextNumbers;
  uint16_t EmptyTextNumber = 0; // a non-null empty text, once one is kept
  std::vector<QStringList> ListPool;
  QHash<QStringList, uint16_t> ListNumbers;
  std::vector<double> PairValuePool;
  QHash<uint64_t, uint16_t> PairValueNumbers;

  // The object's number + 1 (0 for null), numbering it when it is new.
  uint32_t ObjectNumber(const void *AObject)
  {
    if (!AObject)
      return 0;
    if (AObject == LastObject)
      return LastNumber;
    auto it = ObjectNumbers.constFind(AObject);
    if (it == ObjectNumbers.cend()) {
      it = ObjectNumbers.insert(AObject, uint32_t(NodeResults.size()) + 1);
      NodeResults.emplace_back();
    }
    LastObject = AObject;
    LastNumber = *it;
    return LastNumber;
  }
  // Pool numbers, NoPairValue once a pool is full.
  uint16_t TextNumber(const QString &AText);
  uint16_t ListNumber(const QStringList &AList);
  // NoPairValue once the pool is full: the score is then handed out but not kept.
  uint16_t PairValueNumber(double AValue);
  // The number of the style's digest.
  uint32_t StyleNumber(const THtmlResolvedStyle &AStyle);
};

// The memo of the calling thread, null when none is installed.
TContentMemo *ActiveContentMemo();

// Installs a fresh memo for the thread unless one is installed already or the switch is off.
class TContentMemoScope {
public:
  TContentMemoScope();
  ~TContentMemoScope();
  TContentMemoScope(const TContentMemoScope &) = delete;
  TContentMemoScope &operator=(const TContentMemoScope &) = delete;

private:
  TContentMemo *FOwned = nullptr;
};

// The node's style resolved from AParent, kept in the memo when one is installed. Styles kept in
// the memo carry no link target (LinkHref empty): the heuristics never read it, and with it every
// link of a mail, and each element below one, kept a style record of its own.
THtmlSharedResolvedStyle ResolveContentStyle(const THtmlNode *ANode, const THtmlResolvedStyle &AParent,
                                             THtmlCssStylesheet *AStylesheet);

// Test switch: with false no scope installs a memo (every value computed each time).
void SetContentMemoEnabled(bool AEnabled);
bool ContentMemoEnabled();

namespace ContentMemoDetail {
template <typename V>
QHash<TContentMemoKey, V> *Map(TContentMemo *AMemo, TContentMemoSlot ASlot);
template <>
inline QHash<TContentMemoKey, QString> *Map(TContentMemo *M, TContentMemoSlot S) { return &M->Texts[int(S)]; }
template <>
inline QHash<TContentMemoKey, QStringList> *Map(TContentMemo *M, TContentMemoSlot S) { return &M->Lists[int(S)]; }
template <>
inline QHash<TContentMemoKey, double> *Map(TContentMemo *M, TContentMemoSlot S) { return &M->Values[int(S)]; }
template <>
inline QHash<TContentMemoKey, const THtmlNode *> *Map(TContentMemo *M, TContentMemoSlot S) { return &M->Nodes[int(S)]; }
template <>
inline QHash<TContentMemoKey, TContentStats> *Map(TContentMemo *M, TContentMemoSlot S) { return &M->Stats[int(S)]; }

// The node record's value of a slot.
template <typename V>
V NodeSlotValue(const TContentMemo &AMemo, const TContentNodeMemo &ARecord, int AField)
{
  if constexpr (std::is_same_v<V, const THtmlNode *>)
    return ARecord.Nodes[AField];
  else if constexpr (std::is_same_v<V, TContentStats>)
    return ARecord.Stats;
  else if constexpr (std::is_same_v<V, QString>)
    return AMemo.TextPool[ARecord.Texts[AField]];
  else if constexpr (std::is_same_v<V, QStringList>)
    return AMemo.ListPool[ARecord.Lists[AField]];
  else
    return V(AMemo.PairValuePool[ARecord.Numbers[AField]]);
}

// Keeps a slot's value in the node record, false when its pool is full; a kept text or list
// handed out becomes the pool's copy.
template <typename V>
bool KeepNodeSlotValue(TContentMemo &AMemo, TContentNodeMemo &ARecord, int AField, V &AValue)
{
  if constexpr (std::is_same_v<V, const THtmlNode *>)
    ARecord.Nodes[AField] = AValue;
  else if constexpr (std::is_same_v<V, TContentStats>)
    ARecord.Stats = AValue;
  else {
    uint16_t number;
    if constexpr (std::is_same_v<V, QString>)
      number = AMemo.TextNumber(AValue);
    else if constexpr (std::is_same_v<V, QStringList>)
      number = AMemo.ListNumber(AValue);
    else
      number = AMemo.PairValueNumber(double(AValue));
    if (number == NoPairValue)
      return false;
    if constexpr (std::is_same_v<V, QString>) {
      ARecord.Texts[AField] = number;
      AValue = AMemo.TextPool[number];
    } else if constexpr (std::is_same_v<V, QStringList>) {
      ARecord.Lists[AField] = number;
      AValue = AMemo.ListPool[number];
    } else {
      ARecord.Numbers[AField] = number;
    }
  }
  return true;
}

inline bool IsPlainKey(const TContentMemoKey &AKey)
{
  return AKey.S == 0 && AKey.X == 0;
}
} // namespace ContentMemoDetail

// The memoised value of AMake for the key, or AMake's value without a memo.
template <typename V, typename F>
V ContentMemoised(TContentMemoSlot ASlot, const TContentMemoKey &AKey, F &&AMake)
{
  TContentMemo *memo = ActiveContentMemo();
  if (!memo || !AKey.A)
    return AMake();
  using namespace ContentMemoDetail;
  if constexpr (std::is_same_v<V, double>) {
    if (const int field = PairField(ASlot); field >= 0 && IsPlainKey(AKey)) {
      const uint64_t key = uint64_t(AKey.A) << 32 | AKey.B;
      if (const auto it = memo->PairResults.constFind(key);
          it != memo->PairResults.cend() && it->Values[field] != NoPairValue)
        return memo->PairValuePool[it->Values[field]];
      const V value = AMake(); // may fill the memo further; looked up again to keep the value
      if (const uint16_t number = memo->PairValueNumber(value); number != NoPairValue)
        memo->PairResults[key].Values[field] = number;
      return value;
    }
  }
  const uint32_t bit = 1u << unsigned(ASlot);
  if (const int field = NodeField(ASlot); field >= 0 && AKey.B == 0 && IsPlainKey(AKey)) {
    if (const TContentNodeMemo &record = memo->NodeResults[AKey.A - 1]; record.Kept & bit)
      return NodeSlotValue<V>(*memo, record, field);
    V value = AMake();
    TContentNodeMemo &record = memo->NodeResults[AKey.A - 1];
    if (KeepNodeSlotValue<V>(*memo, record, field, value))
      record.Kept |= bit;
    return value;
  }
  if (const auto it = ContentMemoDetail::Map<V>(memo, ASlot)->constFind(AKey);
      it != ContentMemoDetail::Map<V>(memo, ASlot)->cend())
    return *it;
  V value = AMake(); // may fill the memo further; the map is looked up again to insert
  ContentMemoDetail::Map<V>(memo, ASlot)->insert(AKey, value);
  return value;
}

} // namespace kivHtml
