/*
 * Lays table row blocks out on a column grid, reads row spans from markup, and caches finished
 * layouts. The grid pass works in place on runs of neighbouring rows with the same TableKey.
 * EffectiveRowSpan limits a span by what RemainingTableRows counts. The cache keeps a map, a
 * recency list and a byte total that must change together, so its methods take one mutex and the
 * trim runs with it already held.
 */
#include "html/layout/kivHtml.LayoutTableGrid.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <vector>

#include "html/css/kivHtml.CssLengths.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/text/kivHtml.TextMeasure.h"

namespace kivHtml {

namespace {

// Compares in 64 bits and narrows last, so a large sum is cut to the bounds before it could wrap.
// The bounds must be ordered and fit 32 bits.
int32_t TableGridClamp(int64_t v, int64_t lo, int64_t hi) { return int32_t(std::clamp(v, lo, hi)); }

// Nearest integer, halves to even, written with its sign.
QString TableGridRounded(double AValue)
{
  if (!std::isfinite(AValue))
    return QStringLiteral("0");
  const double r = std::nearbyint(AValue);
  // Values this large could overflow int64_t, so they are printed as doubles. The integer path
  // also turns a rounded -0.4 into "0" instead of "-0".
  if (r >= 9.2e18 || r <= -9.2e18)
    return QString::number(r, 'f', 0);
  return QString::number(int64_t(r));
}

bool TableGridIsRow(const THtmlLayoutBlock &B) { return B.Kind == THtmlLayoutBlockKind::mlbTableRow; }

} // namespace

// Rows with a blank TableKey are left untouched. Another kind of block between two rows ends the
// run, and rows after it start a new grid at row 0, even with the same key.
void BuildTableGridMetadata(THtmlLayoutBlocks &ABlocks)
{
  const qsizetype total = ABlocks.size();
  qsizetype i = 0;
  while (i < total) {
    const THtmlLayoutBlock &first = ABlocks.at(i);
    if (!TableGridIsRow(first) || TrimAscii(first.TableKey).isEmpty()) {
      ++i;
      continue;
    }
    const QString key = first.TableKey;
    qsizetype end = i + 1;
    while (end < total && TableGridIsRow(ABlocks.at(end)) && SameTextAscii(ABlocks.at(end).TableKey, key))
      ++end;
    const int32_t R = int32_t(end - i);
    int32_t n = 0;
    for (qsizetype r = i; r < end; ++r) {
      const THtmlLayoutBlock &row = ABlocks.at(r);
      n = TableGridClamp(std::max<int64_t>(n, row.TableColumnCount), 1, KTableMaxColumns);
      for (const THtmlLayoutCell &c : row.CellItems) {
        // A cell at column 2 with ColSpan 3 needs 5 columns. A negative index counts as 0, and the
        // end is capped at the column limit.
        const int64_t cellEnd = std::min<int64_t>(
            int64_t(TableGridClamp(c.ColSpan, 1, KTableMaxColumns)) + std::max<int64_t>(c.ColumnIndex, 0), KTableMaxColumns);
        n = TableGridClamp(std::max<int64_t>(n, cellEnd), 1, KTableMaxColumns);
      }
    }
    // Lives across the rows of one table, one entry per column; carried and next are reset for
    // each row.
    std::vector<TActiveSpanRef> spans;
    spans.resize(size_t(n));
    // Per-row scratch, allocated once per table: rows of a long table cost no allocation but their slots.
    std::vector<uint8_t> carried;
    std::vector<TActiveSpanRef> next;
    for (int32_t r = 0; r < R; ++r) {
      THtmlLayoutBlock &row = ABlocks[i + r];
      THtmlLayoutTableGridSlots rowSlots;
      rowSlots.resize(n);
      carried.assign(size_t(n), 0);
      next.assign(size_t(n), TActiveSpanRef());
      // Spans from rows above claim their slots first. The row's own cells are written afterwards
      // and win where both want a slot.
      for (int32_t c = 0; c < n; ++c) {
        const TActiveSpanRef &s = spans[size_t(c)];
        if (s.Active && s.RemainingRows > 0) {
          THtmlLayoutTableGridSlot &slot = rowSlots[c];
          slot.Occupied = true;
          slot.IsOrigin = false;
          slot.OriginRowIndex = s.OriginRowIndex;
          slot.OriginColumnIndex = s.OriginColumnIndex;
          slot.OriginCellIndex = s.OriginCellIndex;
          carried[size_t(c)] = 1;
        }
      }
      for (qsizetype k = 0; k < row.CellItems.size(); ++k) {
        const THtmlLayoutCell &cell = row.CellItems.at(k);
        // Continuation cells get no slots of their own here, otherwise they would show up as new
        // origins in place of the cell above.
        if (cell.IsSpanContinuation)
          continue;
        const int32_t c0 = TableGridClamp(cell.ColumnIndex, 0, n - 1);
        const int32_t span = TableGridClamp(cell.ColSpan, 1, KTableMaxColumns);
        for (int32_t m = 0; m < span && c0 + m < n; ++m) {
          THtmlLayoutTableGridSlot &slot = rowSlots[c0 + m];
          slot.Occupied = true;
          // Only the first column is the origin; the others point back to it. A cell at column 2
          // with ColSpan 2 marks slots 2 and 3, both with origin column 2.
          slot.IsOrigin = m == 0;
          slot.OriginRowIndex = r;
          slot.OriginColumnIndex = c0;
          slot.OriginCellIndex = int32_t(k);
          // Parked in next, not written to spans, because the ageing step below would otherwise
          // charge this row to the new span.
          if (cell.RowSpan > 1)
            next[size_t(c0 + m)] = {true, cell.RowSpan - 1, r, c0, int32_t(k)};
        }
      }
      row.TableRowIndex = r;
      row.TableRowCount = R;
      row.TableColumnCount = TableGridClamp(std::max<int64_t>(row.TableColumnCount, n), 1, KTableMaxColumns);
      row.TableGridSlots = std::move(rowSlots);
      // Ages the carried spans, then lets new ones replace them. RowSpan 3 in row 0 starts with 2
      // remaining, drops to 1 after row 1 and to 0 after row 2, so row 3 is free.
      for (int32_t c = 0; c < n; ++c) {
        TActiveSpanRef &s = spans[size_t(c)];
        if (carried[size_t(c)]) {
          --s.RemainingRows;
          if (s.RemainingRows < 1)
            s.Active = false;
        }
        if (next[size_t(c)].Active)
          s = next[size_t(c)];
      }
    }
    i = end;
  }
}

// Whatever changes the layout has to be part of the key, or a lookup returns a layout made for
// other input. Widths are rounded, so 600.2 and 600.4 share one entry.
QString MakeLayoutCacheKey(const QString &AHtml, const QString &AExtraCss, float AWidth, float ACssViewportWidth)
{
  return HtmlMd5Hex(AHtml) + QLatin1String("|style=") + HtmlMd5Hex(AExtraCss) + QLatin1Char('|') +
         TableGridRounded(AWidth) + QLatin1Char('|') + TableGridRounded(ACssViewportWidth) + QLatin1String("|dev=") +
         TableGridRounded(CssDeviceWidth(ACssViewportWidth)) + QLatin1Char('x') + TableGridRounded(CssDeviceHeight(0));
}

// Counts only tr siblings under the row's own parent, so a span cannot run from one section into
// the next. A cell outside such a row gets 1.
int32_t RemainingTableRows(const THtmlNode *ACell, THtmlLayoutBuildState *AState)
{
  if (!ACell)
    return 1;
  const THtmlNode *row = ACell->Parent;
  if (!row || row->Kind != THtmlNodeKind::hnElement || !SameTextAscii(row->TagName, u"tr") || !row->Parent)
    return 1;
  const THtmlNode *group = row->Parent;
  const int from = AState ? AState->ChildIndexes.IndexOf(row) : group->Children.IndexOf(row);
  if (from < 0)
    return 1;
  int32_t count = 0;
  for (int i = from; i < group->Children.Count() && count < KTableMaxRowSpan; ++i) {
    const THtmlNode *c = group->Children[i];
    if (c->Kind == THtmlNodeKind::hnElement && SameTextAscii(c->TagName, u"tr"))
      ++count;
  }
  return std::clamp<int32_t>(count, 1, KTableMaxRowSpan);
}

// A missing, unreadable or negative value means 1, and 0 means down to the end of the row group. A
// rowspan of 5 with 3 rows left gives 3.
int32_t EffectiveRowSpan(const THtmlNode *ACell, THtmlLayoutBuildState *AState)
{
  if (!ACell)
    return 1;
  int32_t v = 0;
  if (!TryParseHtmlInteger(ACell->Attr(u"rowspan"), v) || v < 0)
    return 1;
  if (v == 0)
    return RemainingTableRows(ACell, AState);
  // A span of one row needs no count of the rows below.
  if (v == 1)
    return 1;
  return std::min(std::clamp<int32_t>(v, 1, KTableMaxRowSpan), RemainingTableRows(ACell, AState));
}

int64_t EstimateLayoutBytes(const THtmlLayoutBlocks &ABlocks)
{
  int64_t n = 0;
  for (const THtmlLayoutBlock &b : ABlocks)
    n += EstimateLayoutBlockBytes(b);
  return n;
}

THtmlLayoutCache::THtmlLayoutCache(int AMaxEntries, int64_t AByteBudget)
    : FMaxEntries(std::max(AMaxEntries, 1)), FByteBudget(std::max<int64_t>(AByteBudget, 0))
{
}

// On a miss ABlocks stays as the caller passed it.
bool THtmlLayoutCache::TryGet(const QString &AKey, THtmlLayoutBlocks &ABlocks)
{
  std::lock_guard<std::mutex> lock(FLock);
  auto it = FMap.find(AKey);
  if (it == FMap.end()) {
    ++FMisses;
    return false;
  }
  ++FHits;
  // Splicing relinks the list node without copying the key, so the stored Position stays valid.
  FRecency.splice(FRecency.end(), FRecency, it->Position);
  ABlocks = it->Entry.Blocks;
  return true;
}

bool THtmlLayoutCache::Insert(const QString &AKey, const THtmlLayoutBlocks &ABlocks)
{
  // Measured outside the lock: the estimate walks every block.
  const int64_t bytes = EstimateLayoutBytes(ABlocks);
  // Refused up front: the trim would otherwise throw out every other layout and then this one too.
  if (bytes > FByteBudget)
    return false;
  std::lock_guard<std::mutex> lock(FLock);
  // Two threads can miss the same key and both build it; the first one in is kept. A second list
  // node for the key would break the pairing with the map.
  if (FMap.contains(AKey))
    return false;
  // The key enters the list first because the entry stores an iterator to its node.
  FRecency.push_back(AKey);
  TEntry e;
  e.Entry.Blocks = ABlocks;
  e.Bytes = bytes;
  e.Position = std::prev(FRecency.end());
  FMap.insert(AKey, std::move(e));
  FBytes += bytes;
  // The new key is last in the list and fits both limits alone, so the trim never evicts it.
  TrimLayoutCache();
  return true;
}

// With a budget of 100 and layouts of 60, 30 and a new 40, the total of 130 drops to 70 once the
// oldest goes. The key is copied before its node is destroyed.
void THtmlLayoutCache::TrimLayoutCache()
{
  while (!FRecency.empty() && (int64_t(FRecency.size()) > FMaxEntries || FBytes > FByteBudget)) {
    const QString key = FRecency.front();
    FRecency.pop_front();
    auto it = FMap.find(key);
    if (it != FMap.end()) {
      FBytes -= it->Bytes;
      FMap.erase(it);
    }
  }
}

// The hit and miss counters keep their values; ResetCounters clears those and leaves the layouts.
void THtmlLayoutCache::Clear()
{
  std::lock_guard<std::mutex> lock(FLock);
  FMap.clear();
  FRecency.clear();
  FBytes = 0;
}

int THtmlLayoutCache::Count() const
{
  std::lock_guard<std::mutex> lock(FLock);
  return int(FMap.size());
}

int64_t THtmlLayoutCache::Bytes() const
{
  std::lock_guard<std::mutex> lock(FLock);
  return FBytes;
}

// Unlike TryGet, this neither refreshes the key's recency nor counts as a hit or miss.
bool THtmlLayoutCache::Contains(const QString &AKey) const
{
  std::lock_guard<std::mutex> lock(FLock);
  return FMap.contains(AKey);
}

QStringList THtmlLayoutCache::RecencyKeys() const
{
  std::lock_guard<std::mutex> lock(FLock);
  return QStringList(FRecency.begin(), FRecency.end());
}

// Equals Count() as long as each map entry has exactly one list node.
int THtmlLayoutCache::RecencyCount() const
{
  std::lock_guard<std::mutex> lock(FLock);
  return int(FRecency.size());
}

int64_t THtmlLayoutCache::HitCount() const
{
  std::lock_guard<std::mutex> lock(FLock);
  return FHits;
}

int64_t THtmlLayoutCache::MissCount() const
{
  std::lock_guard<std::mutex> lock(FLock);
  return FMisses;
}

void THtmlLayoutCache::ResetCounters()
{
  std::lock_guard<std::mutex> lock(FLock);
  FHits = FMisses = 0;
}

// Built on the first call, and C++ guarantees that concurrent first calls construct it once.
THtmlLayoutCache &HtmlLayoutCache()
{
  static THtmlLayoutCache cache;
  return cache;
}

} // namespace kivHtml
