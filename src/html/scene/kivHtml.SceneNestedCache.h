#pragma once
// The process-wide cache of nested scenes. Entries are immutable and shared: a hit hands out the
// entry itself, so a lookup copies no items under the lock, and a caller that wants to change
// items copies them first. Entries, their recency, their costs and the aliases (requested
// fragment -> entry key) sit behind one mutex; every operation on them is O(1). Limits: 4096
// entries and a total cost of 100663296, least recently used out first; 1024 aliases, the least
// recently used out first. Nothing expires by time.
#include <QString>
#include <QStringList>

#include <cstdint>

#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneViewer.h"

namespace kivHtml {

constexpr int KHtmlNestedSceneCacheLimit = 4096;
constexpr int64_t KHtmlNestedSceneCostLimit = 100663296;
constexpr int KHtmlNestedSceneAliasLimit = KHtmlNestedSourceLimit;

// 2 x length + 512 x items + 16 x visual bounds, within 1 .. 2147483647.
int EstimateNestedSceneCost(const QString &AText, const THtmlSceneCacheEntry &AEntry);
int EstimateNestedSceneCost(qsizetype ATextLength, const THtmlSceneCacheEntry &AEntry);
// The cost the cache records for an entry: the estimate above, or the entry's estimated bytes
// plus two bytes per character of its text when those are more, so that the cost limit bounds
// the memory the cached scenes hold.
int NestedSceneStoredCost(qsizetype ATextLength, const THtmlSceneCacheEntry &AEntry);

// The entry of the key (made most recent); null when absent.
THtmlSceneCacheEntryPtr FindNestedSceneEntry(const QString &AEntryKey);
// Adds the entry when the key is absent (the first store wins), records its cost, stores the
// alias when both keys are set, then evicts while over a limit. False when the key was present
// (or before InitializeHtmlScene).
bool StoreNestedSceneEntry(const QString &AEntryKey, qsizetype ATextLength, THtmlSceneCacheEntryPtr AEntry,
                           const QString &ASourceKey);
// A hit of the entry key also remembers the source key as its alias.
THtmlSceneCacheEntryPtr FindNestedSceneEntryAndAlias(const QString &AEntryKey, const QString &ASourceKey);
// The entry an alias leads to (entry and alias made most recent); null when the alias is unknown,
// and an alias whose entry is gone is dropped.
THtmlSceneCacheEntryPtr FindNestedSceneAlias(const QString &ASourceKey);

int NestedSceneCacheCount();
int64_t NestedSceneCacheTotalCost();
// The sum of the recorded costs recomputed from the entries (equals the total while the books
// are right) and the sum of EstimateSceneCacheEntryBytes over the entries, for the memory checks.
int64_t NestedSceneCacheRecountCost();
int64_t NestedSceneCacheEntryBytes();
// The entry keys from the least to the most recently used.
QStringList NestedSceneCacheKeysInOrder();
// Empties entries, recency, costs, total and aliases together.
void ClearNestedSceneCache();

void InitializeNestedSceneCache();
void FinalizeNestedSceneCache();

} // namespace kivHtml
