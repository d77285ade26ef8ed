/*
 * Keeps finished nested scenes in one shared, mutex-guarded store, found either directly by entry
 * key or through an alias that maps a source key to an entry key. Hash tables give the lookup, and
 * two linked lists, one for entries and one for aliases, give the order of eviction. A store adds
 * the entry, its cost and its alias, then trims from the oldest end. Initialization has to come
 * first: until then lookups miss, stores are refused and counts are zero.
 */
#include "html/scene/kivHtml.SceneNestedCache.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <list>
#include <mutex>

#include "html/dom/kivHtml.Log.h"

namespace kivHtml {

namespace {

// Position points at this entry's own node in Recency. List iterators survive splices and changes
// to other nodes, so a hit can move the node without searching.
struct TNestedSlot {
  THtmlSceneCacheEntryPtr Entry;
  int Cost = 0;
  std::list<QString>::iterator Position;
};

// Holds a key, not the entry, so an alias can outlive an evicted entry and lead to it again if
// that key is stored anew.
struct TNestedAlias {
  QString EntryKey;
  std::list<QString>::iterator Position;
};

struct TNestedCache {
  std::mutex Lock;
  QHash<QString, TNestedSlot> Entries;
  std::list<QString> Recency;  // oldest first
  int64_t TotalCost = 0;
  QHash<QString, TNestedAlias> Aliases;
  std::list<QString> AliasRecency;  // oldest first
};

// The null check precedes locking because the mutex lives inside the object, so creating and
// deleting it must not overlap other calls.
TNestedCache *GNestedCache = nullptr;

void NestedCacheLog(const QString &AText) { MailComponentLog(QStringLiteral("MAILHTML"), AText); }

// Caller holds the lock.
void TouchNestedEntry(TNestedCache &C, TNestedSlot &ASlot) { C.Recency.splice(C.Recency.end(), C.Recency, ASlot.Position); }

// The caller holds the lock. An empty key on either side makes this a no-op, and the entry key is
// not checked against Entries.
void StoreNestedAliasLocked(TNestedCache &C, const QString &ASourceKey, const QString &AEntryKey)
{
  if (ASourceKey.isEmpty() || AEntryKey.isEmpty())
    return;
  const auto it = C.Aliases.find(ASourceKey);
  if (it != C.Aliases.end()) {
    it->EntryKey = AEntryKey;
    C.AliasRecency.splice(C.AliasRecency.end(), C.AliasRecency, it->Position);
  } else {
    C.AliasRecency.push_back(ASourceKey);
    C.Aliases.insert(ASourceKey, {AEntryKey, std::prev(C.AliasRecency.end())});
  }
  // The alias just written sits at the back, so the oldest others go first.
  while (C.AliasRecency.size() > size_t(KHtmlNestedSceneAliasLimit)) {
    C.Aliases.remove(C.AliasRecency.front());
    C.AliasRecency.pop_front();
  }
}

// The caller holds the lock. The loop ends because an empty cache has a total of 0. An entry
// costing more than the whole cost limit pushes out everything, itself included.
void TrimNestedLocked(TNestedCache &C)
{
  const bool log = MailComponentLogEnabled();
  while (C.Recency.size() > size_t(KHtmlNestedSceneCacheLimit) || C.TotalCost > KHtmlNestedSceneCostLimit) {
    // A copy, since pop_front destroys the node that holds the string.
    const QString key = C.Recency.front();
    C.Recency.pop_front();
    const auto it = C.Entries.find(key);
    if (it != C.Entries.end()) {
      C.TotalCost -= it->Cost;
      C.Entries.erase(it);
    }
    if (log)
      NestedCacheLog(QStringLiteral("nested-cache evict key=%1 entries=%2 total=%3")
                  .arg(key.left(12))
                  .arg(C.Entries.size())
                  .arg(C.TotalCost));
  }
}

// The floor of 1 makes every entry count towards the total; 3000000000 becomes 2147483647.
int ClampNestedCost(int64_t ACost)
{
  if (ACost <= 0)
    return 1;
  return int(std::min<int64_t>(ACost, std::numeric_limits<int32_t>::max()));
}

} // namespace

int EstimateNestedSceneCost(qsizetype ATextLength, const THtmlSceneCacheEntry &AEntry)
{
  // For 1000 characters, 10 items and 10 bounds: 2000 + 5120 + 160 = 7280. The terms are widened
  // first so the products do not overflow int.
  return ClampNestedCost(2 * int64_t(ATextLength) + 512 * int64_t(AEntry.Items.size()) +
                   16 * int64_t(AEntry.ItemVisualBounds.size()));
}

int EstimateNestedSceneCost(const QString &AText, const THtmlSceneCacheEntry &AEntry)
{
  return EstimateNestedSceneCost(AText.size(), AEntry);
}

int NestedSceneStoredCost(qsizetype ATextLength, const THtmlSceneCacheEntry &AEntry)
{
  const int64_t bytes = EstimateSceneCacheEntryBytes(AEntry) + 2 * int64_t(ATextLength);
  // With the 7280 above and 20000 estimated bytes, 22000 is recorded.
  return std::max(EstimateNestedSceneCost(ATextLength, AEntry), ClampNestedCost(bytes));
}

void InitializeNestedSceneCache()
{
  // A repeated call keeps the existing cache and its contents.
  if (!GNestedCache)
    GNestedCache = new TNestedCache();
}

void FinalizeNestedSceneCache()
{
  delete GNestedCache;
  GNestedCache = nullptr;
}

THtmlSceneCacheEntryPtr FindNestedSceneEntry(const QString &AEntryKey)
{
  // The empty source key means no alias is recorded.
  return FindNestedSceneEntryAndAlias(AEntryKey, QString());
}

THtmlSceneCacheEntryPtr FindNestedSceneEntryAndAlias(const QString &AEntryKey, const QString &ASourceKey)
{
  if (!GNestedCache)
    return nullptr;
  std::lock_guard<std::mutex> g(GNestedCache->Lock);
  const auto it = GNestedCache->Entries.find(AEntryKey);
  if (it == GNestedCache->Entries.end())
    return nullptr;
  TouchNestedEntry(*GNestedCache, *it);
  THtmlSceneCacheEntryPtr entry = it->Entry;
  StoreNestedAliasLocked(*GNestedCache, ASourceKey, AEntryKey);
  return entry;
}

THtmlSceneCacheEntryPtr FindNestedSceneAlias(const QString &ASourceKey)
{
  if (!GNestedCache || ASourceKey.isEmpty())
    return nullptr;
  std::lock_guard<std::mutex> g(GNestedCache->Lock);
  const auto alias = GNestedCache->Aliases.find(ASourceKey);
  if (alias == GNestedCache->Aliases.end())
    return nullptr;
  const auto it = GNestedCache->Entries.find(alias->EntryKey);
  if (it == GNestedCache->Entries.end()) {
    // The list node goes first, because its position is read from the alias that the next line
    // destroys.
    GNestedCache->AliasRecency.erase(alias->Position);
    GNestedCache->Aliases.erase(alias);
    return nullptr;
  }
  TouchNestedEntry(*GNestedCache, *it);
  GNestedCache->AliasRecency.splice(GNestedCache->AliasRecency.end(), GNestedCache->AliasRecency, alias->Position);
  return it->Entry;
}

bool StoreNestedSceneEntry(const QString &AEntryKey, qsizetype ATextLength, THtmlSceneCacheEntryPtr AEntry,
                           const QString &ASourceKey)
{
  if (!GNestedCache || AEntryKey.isEmpty() || !AEntry)
    return false;
  // The cost is computed before the lock: it walks the items.
  const int cost = NestedSceneStoredCost(ATextLength, *AEntry);
  std::lock_guard<std::mutex> g(GNestedCache->Lock);
  TNestedCache &C = *GNestedCache;
  // A duplicate leaves the cost, the recency and the aliases untouched.
  if (C.Entries.contains(AEntryKey))
    return false;
  // The key is pushed first so that the slot can record the position of its node.
  C.Recency.push_back(AEntryKey);
  C.Entries.insert(AEntryKey, {std::move(AEntry), cost, std::prev(C.Recency.end())});
  C.TotalCost += cost;
  StoreNestedAliasLocked(C, ASourceKey, AEntryKey);
  if (MailComponentLogEnabled())
    NestedCacheLog(QStringLiteral("nested-cache store key=%1 html=%2 cost=%3 entries=%4 total=%5")
                .arg(AEntryKey)
                .arg(ATextLength)
                .arg(cost)
                .arg(C.Entries.size())
                .arg(C.TotalCost));
  // Trimming may remove the new entry itself, so true means it was added, not that it is still
  // cached.
  TrimNestedLocked(C);
  return true;
}

void StoreNestedSource(const QString &ASourceKey, const QString &AEntryKey)
{
  if (!GNestedCache)
    return;
  std::lock_guard<std::mutex> g(GNestedCache->Lock);
  StoreNestedAliasLocked(*GNestedCache, ASourceKey, AEntryKey);
}

// Does not refresh recency or check that the entry still exists; the output key is empty on
// failure.
bool TryGetNestedSource(const QString &ASourceKey, QString &AEntryKey)
{
  AEntryKey.clear();
  if (!GNestedCache)
    return false;
  std::lock_guard<std::mutex> g(GNestedCache->Lock);
  const auto it = GNestedCache->Aliases.constFind(ASourceKey);
  if (it == GNestedCache->Aliases.constEnd())
    return false;
  AEntryKey = it->EntryKey;
  return true;
}

// Includes aliases whose entries have been evicted but not yet looked up.
int NestedSourceCount()
{
  if (!GNestedCache)
    return 0;
  std::lock_guard<std::mutex> g(GNestedCache->Lock);
  return int(GNestedCache->Aliases.size());
}

int NestedSceneCacheCount()
{
  if (!GNestedCache)
    return 0;
  std::lock_guard<std::mutex> g(GNestedCache->Lock);
  return int(GNestedCache->Entries.size());
}

int64_t NestedSceneCacheTotalCost()
{
  if (!GNestedCache)
    return 0;
  std::lock_guard<std::mutex> g(GNestedCache->Lock);
  return GNestedCache->TotalCost;
}

// Sums the costs recorded at store time, so a difference from TotalCost points to a missed
// adjustment.
int64_t NestedSceneCacheRecountCost()
{
  if (!GNestedCache)
    return 0;
  std::lock_guard<std::mutex> g(GNestedCache->Lock);
  int64_t total = 0;
  for (const TNestedSlot &s : std::as_const(GNestedCache->Entries))
    total += s.Cost;
  return total;
}

// Estimates each entry afresh while holding the lock, and leaves out the text bytes that the
// stored cost includes.
int64_t NestedSceneCacheEntryBytes()
{
  if (!GNestedCache)
    return 0;
  std::lock_guard<std::mutex> g(GNestedCache->Lock);
  int64_t total = 0;
  for (const TNestedSlot &s : std::as_const(GNestedCache->Entries))
    total += EstimateSceneCacheEntryBytes(*s.Entry);
  return total;
}

QStringList NestedSceneCacheKeysInOrder()
{
  QStringList keys;
  if (!GNestedCache)
    return keys;
  std::lock_guard<std::mutex> g(GNestedCache->Lock);
  for (const QString &k : GNestedCache->Recency)
    keys << k;
  return keys;
}

// Tables and lists must empty under one lock, since slots and aliases hold iterators into the
// lists.
void ClearNestedSceneCache()
{
  if (!GNestedCache)
    return;
  std::lock_guard<std::mutex> g(GNestedCache->Lock);
  GNestedCache->Entries.clear();
  GNestedCache->Recency.clear();
  GNestedCache->TotalCost = 0;
  GNestedCache->Aliases.clear();
  GNestedCache->AliasRecency.clear();
}

} // namespace kivHtml
