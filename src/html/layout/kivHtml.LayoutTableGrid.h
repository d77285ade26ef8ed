#pragma once
// Table grid metadata, the row-span rules of markup, and the layout cache with its key.
//
// BuildTableGridMetadata groups the row blocks of each table, fixes the column count (1 to 96)
// and places every cell into a slot array per row, carrying row spans down.
//
// The layout cache keeps whole block arrays: at most 2048 layouts and, because one 1 MB mail
// of 100,000 rows with a 96-column cell already holds 9.6 million grid slots, at most
// KLayoutCacheByteBudget bytes of estimated block size; least recently used first. A layout
// larger than the budget is handed back but not kept.
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <list>
#include <mutex>

#include "html/layout/kivHtml.LayoutRecords.h"

namespace kivHtml {

class THtmlNode;

inline constexpr int KLayoutCacheMaxEntries = 2048;
inline constexpr int64_t KLayoutCacheByteBudget = int64_t(256) * 1024 * 1024;
inline constexpr int KTableMaxColumns = 96;
inline constexpr int KTableMaxRowSpan = 128;

struct THtmlLayoutCacheEntry {
  THtmlLayoutBlocks Blocks;
};

// The span a cell casts down while a table is processed (one per grid column).
struct TActiveSpanRef {
  bool Active = false;
  int32_t RemainingRows = 0;
  int32_t OriginRowIndex = 0;
  int32_t OriginColumnIndex = 0;
  int32_t OriginCellIndex = 0;
};

void BuildTableGridMetadata(THtmlLayoutBlocks &ABlocks);
QString MakeLayoutCacheKey(const QString &AHtml, const QString &AExtraCss, float AWidth, float ACssViewportWidth);
// Rows of the cell's row group from its row on (1 .. 128); with a state the row's position
// comes from its memo.
int32_t RemainingTableRows(const THtmlNode *ACell, THtmlLayoutBuildState *AState = nullptr);
// The cell's rowspan attribute under the rules of markup (1 .. 128).
int32_t EffectiveRowSpan(const THtmlNode *ACell, THtmlLayoutBuildState *AState = nullptr);

// Map from key to layout with a recency list (least recently used first), one mutex for both.
// A hit moves its key to the end in constant time; an insertion happens only while the key is
// still absent and is followed by the trim.
class THtmlLayoutCache {
public:
  explicit THtmlLayoutCache(int AMaxEntries = KLayoutCacheMaxEntries, int64_t AByteBudget = KLayoutCacheByteBudget);
  THtmlLayoutCache(const THtmlLayoutCache &) = delete;
  THtmlLayoutCache &operator=(const THtmlLayoutCache &) = delete;

  bool TryGet(const QString &AKey, THtmlLayoutBlocks &ABlocks);
  // False when the key was present already or the layout alone exceeds the byte budget.
  bool Insert(const QString &AKey, const THtmlLayoutBlocks &ABlocks);
  void Clear();
  int Count() const;
  int64_t Bytes() const;
  bool Contains(const QString &AKey) const;
  // Keys least recently used first (tests and diagnostics).
  QStringList RecencyKeys() const;
  int RecencyCount() const;
  // Lookups answered and missed since the start or the last ResetCounters (work counters for
  // tests and benchmarks: a cache walked in a cycle longer than it is shows as misses only).
  int64_t HitCount() const;
  int64_t MissCount() const;
  void ResetCounters();

private:
  // Runs under FLock only.
  void TrimLayoutCache();

  struct TEntry {
    THtmlLayoutCacheEntry Entry;
    int64_t Bytes = 0;
    std::list<QString>::iterator Position;
  };
  mutable std::mutex FLock;
  QHash<QString, TEntry> FMap;
  std::list<QString> FRecency;
  int64_t FBytes = 0;
  int64_t FHits = 0;
  int64_t FMisses = 0;
  int FMaxEntries;
  int64_t FByteBudget;
};

// The process-wide layout cache.
THtmlLayoutCache &HtmlLayoutCache();
int64_t EstimateLayoutBytes(const THtmlLayoutBlocks &ABlocks);

} // namespace kivHtml
