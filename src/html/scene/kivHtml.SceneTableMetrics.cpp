/*
 * Names a run of table rows by content and width and keeps the metrics measured for it in one
 * process-wide map. The signature joins the first row's table-wide values with every row and its
 * cells; its MD5, the width and, for tables with media, the image generation form the key for both
 * lookup and store. One mutex guards the map and the queue that decides which entry goes. Two
 * helpers bound column counts.
 */
#include "html/scene/kivHtml.SceneTableMetrics.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.SceneCells.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/text/kivHtml.TableSolver.h"
#include "html/text/kivHtml.TextMeasure.h"

namespace kivHtml {

namespace {

// Order lists the keys of Entries, once each, as they were stored. A lookup does not move its key,
// so the oldest entry goes first even if it is used often.
struct TTableMetricsCache {
  std::mutex Lock;
  QHash<QString, THtmlTableGroupMetrics> Entries;
  std::deque<QString> Order;
};

// Lives for the process, like the other scene caches; the lock is held for one map operation.
TTableMetricsCache &MetricsCache()
{
  static TTableMetricsCache cache;
  return cache;
}

void AppendHundredths(QString &AText, float AValue) { AText += QString::number(SceneKeyHundredths(AValue)); }

void AppendHundredthsList(QString &AText, const THtmlFloatArray &AValues)
{
  // The comma keeps neighbouring numbers apart: without it, 12 and 3 would read the same as 1 and
  // 23.
  for (qsizetype i = 0; i < AValues.size(); ++i) {
    if (i > 0)
      AText += QLatin1Char(',');
    AppendHundredths(AText, AValues[i]);
  }
}

inline QLatin1StringView Flag(bool AValue) { return AValue ? QLatin1StringView("1") : QLatin1StringView("0"); }

} // namespace

QString MakeTableMetricsSignatureText(const THtmlLayoutBlocks &ARows)
{
  if (ARows.isEmpty())
    return QString();
  // Table-wide values are read from the first row alone, so a later row that differs in them does
  // not change the text. A value that influences the metrics but is left out here would let two
  // different tables share one entry.
  const THtmlLayoutBlock &F = ARows.first();
  QString s;
  s.reserve(256 + ARows.size() * 64);
  s += QLatin1StringView("key=") + TrimAscii(F.TableKey) + QLatin1StringView("|rows=") + QString::number(ARows.size());
  s += QLatin1StringView("|spacing=");
  AppendHundredths(s, F.TableCellSpacing);
  s += QLatin1StringView("|tablepad=");
  AppendHundredths(s, F.TablePaddingLeft);
  s += QLatin1Char('/');
  AppendHundredths(s, F.TablePaddingTop);
  s += QLatin1Char('/');
  AppendHundredths(s, F.TablePaddingRight);
  s += QLatin1Char('/');
  AppendHundredths(s, F.TablePaddingBottom);
  s += QLatin1StringView("|height=");
  AppendHundredths(s, F.TableHeightPx);
  s += QLatin1StringView("|minheight=");
  AppendHundredths(s, F.TableMinHeightPx);
  s += QLatin1StringView("|fixed=") + Flag(F.TableLayoutFixed) + QLatin1StringView("|present=") +
       Flag(F.TableIsPresentation) + QLatin1StringView("|collapse=") + Flag(F.TableBorderCollapse);
  s += QLatin1StringView("|mins=");
  AppendHundredthsList(s, F.TableColumnMinHints);
  s += QLatin1StringView("|minpct=");
  AppendHundredthsList(s, F.TableColumnMinPercentHints);
  s += QLatin1StringView("|hints=");
  AppendHundredthsList(s, F.TableColumnHints);
  s += QLatin1StringView("|hintpct=");
  AppendHundredthsList(s, F.TableColumnPercentHints);
  for (qsizetype i = 0; i < ARows.size(); ++i) {
    const THtmlLayoutBlock &row = ARows[i];
    s += QLatin1StringView("|r") + QString::number(i) + QLatin1Char(':') + QString::number(row.TableColumnCount) +
         QLatin1Char(':') + QString::number(row.TableRowIndex) + QLatin1Char(':') +
         QString::number(int(row.TableSectionKind));
    for (qsizetype j = 0; j < row.CellItems.size(); ++j) {
      s += QLatin1StringView("|c");
      s += MakeCellContentKey(row.CellItems[j], j < row.Cells.size() ? row.Cells[j] : QString());
    }
  }
  return s;
}

QString MakeTableMetricsSignature(const THtmlLayoutBlocks &ARows)
{
  if (ARows.isEmpty())
    return QString();
  return HtmlMd5Hex(MakeTableMetricsSignatureText(ARows));
}

QString MakeTableMetricsKey(const THtmlLayoutBlocks &ARows, float AWidth)
{
  QString key = QLatin1StringView("table-metrics|") + MakeTableMetricsSignature(ARows) + QLatin1StringView("|w=") +
                QString::number(SceneKeyHundredths(AWidth));
  // A picture that arrives later can change the sizes, so the generation makes older keys miss.
  // Tables without media leave it out and keep their entries when images change.
  if (BlocksHaveMedia(ARows))
    key += QLatin1StringView("|img=") + QString::number(GetActiveViewerImageGeneration());
  return key;
}

bool TryGetCachedTableMetrics(const QString &AKey, THtmlTableGroupMetrics &AMetrics)
{
  TTableMetricsCache &c = MetricsCache();
  std::lock_guard<std::mutex> lock(c.Lock);
  const auto it = c.Entries.constFind(AKey);
  if (it == c.Entries.constEnd())
    return false;
  AMetrics = it.value();
  return true;
}

void StoreTableMetrics(const QString &AKey, const THtmlTableGroupMetrics &AMetrics)
{
  TTableMetricsCache &c = MetricsCache();
  std::lock_guard<std::mutex> lock(c.Lock);
  // Pushing a key that is already there would list it twice in Order, and dropping the older copy
  // would then remove an entry the queue still names.
  if (c.Entries.contains(AKey))
    return;
  c.Entries.insert(AKey, AMetrics);
  c.Order.push_back(AKey);
  while (c.Order.size() > size_t(KHtmlTableMetricsCacheLimit)) {
    c.Entries.remove(c.Order.front());
    c.Order.pop_front();
  }
}

int TableMetricsCacheCount()
{
  TTableMetricsCache &c = MetricsCache();
  std::lock_guard<std::mutex> lock(c.Lock);
  return int(c.Entries.size());
}

void ClearTableMetricsCache()
{
  TTableMetricsCache &c = MetricsCache();
  std::lock_guard<std::mutex> lock(c.Lock);
  c.Entries.clear();
  c.Order.clear();
}

int ClampColumnCount(int AN) { return ClampTableColumnCount(AN); }

int CellColumnExtent(const THtmlLayoutCells &ACells, int ACount)
{
  int a = ACount;
  for (const THtmlLayoutCell &cell : ACells) {
    // One past the last column the cell covers, in 64 bits so that a huge index plus span cannot
    // overflow: column 1 with span 3 gives 4, which raises a count of 2 to 4. A negative index
    // counts as 0, a span below 1 as 1.
    const int64_t e = int64_t(std::max(cell.ColumnIndex, 0)) + (cell.ColSpan > 0 ? cell.ColSpan : 1);
    a = int(std::min<int64_t>(std::max<int64_t>(a, e), KHtmlTableMaxColumnSpan));
  }
  return ClampColumnCount(std::max(ACount, a));
}

} // namespace kivHtml
