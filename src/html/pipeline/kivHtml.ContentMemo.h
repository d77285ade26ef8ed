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
#include <memory>
#include <type_traits>

#include "html/css/kivHtml.CssStylesheet.h"
#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/pipeline/kivHtml.ContentStats.h"

namespace kivHtml {

class THtmlNode;

struct TContentMemoKey {
  const void *A = nullptr;
  const void *B = nullptr;
  uint64_t C = 0;
  uint64_t D = 0;
  bool operator==(const TContentMemoKey &) const = default;
};
inline size_t qHash(const TContentMemoKey &AKey, size_t ASeed = 0) noexcept
{
  size_t h = ::qHash(quintptr(AKey.A), ASeed);
  h ^= ::qHash(quintptr(AKey.B), ASeed) * 0x9E3779B97F4A7C15ull;
  h ^= size_t(AKey.C * 0xC2B2AE3D27D4EB4Full) ^ size_t(AKey.D * 0x165667B19E3779F9ull);
  return h;
}

// The style's digest (ResolvedStyleDigest), taken from the memo for the styles it keeps.
THtmlResolvedStyleCacheKey ContentStyleDigest(const THtmlResolvedStyle &AStyle);

// A key of a node or pair with a style (the style's digest).
TContentMemoKey ContentMemoKey(const void *A, const void *B, const THtmlResolvedStyle *AStyle = nullptr,
                               uint64_t AExtra = 0);

enum class TContentMemoSlot {
  Descriptor, Stats, StatsWithParent, Section, RoleSignature, StructuralPath, ContentPath, RolePath, LayoutPath,
  GroupContainer, RoleNeighbourhood, LayoutNeighbourhood, StructuralSimilarity, ContentSimilarity, LayoutSimilarity,
  RoleSimilarity, BlockSimilarity, SiblingAffinity, StrongAffinity, Relatedness, BestDescendant, ToPrimary, Boilerplate,
  ChildScore, SignatureMatches, TagRoleTokens, StoryWordMask, Count
};

// The results kept for one node (keys of a node alone): one record per node instead of one hash
// entry per node and kind of result, which took most of a render call's memory.
struct TContentNodeMemo {
  uint32_t Kept = 0; // a bit per slot
  QString Texts[2];
  QStringList Lists[7];
  double Numbers[3] = {0, 0, 0};
  const THtmlNode *Nodes[2] = {nullptr, nullptr};
  TContentStats Stats;
};

// The pair scores of one ordered pair of nodes: every pair score asks for the same pairs, so
// they share one record.
struct TContentPairMemo {
  uint32_t Kept = 0; // a bit per pair slot
  double Numbers[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

struct TContentPairKey {
  const void *A = nullptr;
  const void *B = nullptr;
  bool operator==(const TContentPairKey &) const = default;
};
inline size_t qHash(const TContentPairKey &AKey, size_t ASeed = 0) noexcept
{
  return ::qHash(quintptr(AKey.A), ASeed) ^ (::qHash(quintptr(AKey.B), ASeed) * 0x9E3779B97F4A7C15ull);
}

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
  // Node and pair results, for keys of a node (or pair) without a style or extra value.
  QHash<const void *, TContentNodeMemo> NodeResults;
  QHash<TContentPairKey, TContentPairMemo> PairResults;
  // Everything keyed with a style or an extra value.
  QHash<TContentMemoKey, QString> Texts[int(TContentMemoSlot::Count)];
  QHash<TContentMemoKey, QStringList> Lists[int(TContentMemoSlot::Count)];
  QHash<TContentMemoKey, double> Numbers[int(TContentMemoSlot::Count)];
  QHash<TContentMemoKey, const THtmlNode *> Nodes[int(TContentMemoSlot::Count)];
  QHash<TContentMemoKey, TContentStats> Stats[int(TContentMemoSlot::Count)];
  QHash<TContentMemoKey, THtmlSharedResolvedStyle> Styles;
  // Digests of the styles the memo keeps (Styles holds them, so an address is never reused
  // while the memo lives); memo keys hash a style at nearly every call.
  QHash<const THtmlResolvedStyle *, THtmlResolvedStyleCacheKey> Digests;
  // Larger results of one unit, kept behind a pointer of the unit's own type.
  QHash<TContentMemoKey, std::shared_ptr<const void>> Objects;
  // One copy of each kept text and list: signatures, paths and neighbourhoods repeat across the
  // many nodes of a newsletter, and equal values then share their data.
  QSet<QString> InternedTexts;
  QSet<QStringList> InternedLists;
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

// The node's style resolved from AParent, kept in the memo when one is installed.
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
inline QHash<TContentMemoKey, double> *Map(TContentMemo *M, TContentMemoSlot S) { return &M->Numbers[int(S)]; }
template <>
inline QHash<TContentMemoKey, const THtmlNode *> *Map(TContentMemo *M, TContentMemoSlot S) { return &M->Nodes[int(S)]; }
template <>
inline QHash<TContentMemoKey, TContentStats> *Map(TContentMemo *M, TContentMemoSlot S) { return &M->Stats[int(S)]; }
} // namespace ContentMemoDetail

namespace ContentMemoDetail {
// The node record's place for a slot's value, or null.
template <typename V>
V *NodeSlotValue(TContentNodeMemo &ARecord, int AField)
{
  if constexpr (std::is_same_v<V, const THtmlNode *>)
    return &ARecord.Nodes[AField];
  else if constexpr (std::is_same_v<V, TContentStats>)
    return &ARecord.Stats;
  else if constexpr (std::is_same_v<V, QString>)
    return &ARecord.Texts[AField];
  else if constexpr (std::is_same_v<V, QStringList>)
    return &ARecord.Lists[AField];
  else
    return &ARecord.Numbers[AField];
}

// AValue replaced by the memo's equal copy, which it becomes when there is none yet.
template <typename V>
void Intern(TContentMemo &AMemo, V &AValue)
{
  if constexpr (std::is_same_v<V, QString> || std::is_same_v<V, QStringList>) {
    if (AValue.isEmpty())
      return;
    QSet<V> &pool = [&]() -> QSet<V> & {
      if constexpr (std::is_same_v<V, QString>)
        return AMemo.InternedTexts;
      else
        return AMemo.InternedLists;
    }();
    if (const auto it = pool.constFind(AValue); it != pool.cend()) {
      AValue = *it;
      return;
    }
    if constexpr (std::is_same_v<V, QStringList>)
      for (QString &text : AValue)
        Intern(AMemo, text);
    pool.insert(AValue);
  }
}

inline bool IsPlainKey(const TContentMemoKey &AKey)
{
  return AKey.C == 0 && AKey.D == 0;
}
} // namespace ContentMemoDetail

// The memoised value of AMake for the key, or AMake's value without a memo.
template <typename V, typename F>
V ContentMemoised(TContentMemoSlot ASlot, const TContentMemoKey &AKey, F &&AMake)
{
  TContentMemo *memo = ActiveContentMemo();
  if (!memo)
    return AMake();
  using namespace ContentMemoDetail;
  const uint32_t bit = 1u << unsigned(ASlot);
  if constexpr (std::is_same_v<V, double>) {
    if (const int field = PairField(ASlot); field >= 0 && IsPlainKey(AKey)) {
      const TContentPairKey key{AKey.A, AKey.B};
      if (const auto it = memo->PairResults.constFind(key); it != memo->PairResults.cend() && (it->Kept & bit))
        return V(it->Numbers[field]);
      const V value = AMake(); // may fill the memo further; looked up again to keep the value
      TContentPairMemo &record = memo->PairResults[key];
      record.Numbers[field] = double(value);
      record.Kept |= bit;
      return value;
    }
  }
  if (const int field = NodeField(ASlot); field >= 0 && AKey.B == nullptr && IsPlainKey(AKey)) {
    if (const auto it = memo->NodeResults.find(AKey.A); it != memo->NodeResults.end() && (it->Kept & bit))
      return *NodeSlotValue<V>(*it, field);
    V value = AMake();
    Intern(*memo, value);
    TContentNodeMemo &record = memo->NodeResults[AKey.A];
    *NodeSlotValue<V>(record, field) = value;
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
