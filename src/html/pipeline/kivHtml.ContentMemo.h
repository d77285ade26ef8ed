#pragma once
// One render call's memo of the content heuristics. Their scores call each other and would
// recompute styles, statistics, signatures and pair scores at every call (quadratic in siblings,
// with repeated subtree walks); within one call every such result is fixed, so it is kept per
// node, pair or (node, style) and handed out again. The memo is installed for the calling thread
// by a scope; without one (or with the test switch off) every value is computed as before.
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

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

struct TContentMemo {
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

// The memoised value of AMake for the key, or AMake's value without a memo.
template <typename V, typename F>
V ContentMemoised(TContentMemoSlot ASlot, const TContentMemoKey &AKey, F &&AMake)
{
  TContentMemo *memo = ActiveContentMemo();
  if (!memo)
    return AMake();
  if (const auto it = ContentMemoDetail::Map<V>(memo, ASlot)->constFind(AKey);
      it != ContentMemoDetail::Map<V>(memo, ASlot)->cend())
    return *it;
  V value = AMake(); // may fill the memo further; the map is looked up again to insert
  ContentMemoDetail::Map<V>(memo, ASlot)->insert(AKey, value);
  return value;
}

} // namespace kivHtml
