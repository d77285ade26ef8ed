// Table grid metadata, row spans of markup, the layout cache key and the layout cache.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QSet>

#include <atomic>
#include <thread>
#include <vector>

#include "html/css/kivHtml.CssLengths.h"
#include "html/layout/kivHtml.LayoutTableGrid.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

// The column is stored as given, negative or far too large, so that the tests can see how the grid
// itself clamps it.
THtmlLayoutCell GridTestCell(int32_t AColumn, int32_t AColSpan = 1, int32_t ARowSpan = 1)
{
  THtmlLayoutCell c;
  c.ColumnIndex = AColumn;
  c.ColSpan = AColSpan;
  c.RowSpan = ARowSpan;
  return c;
}

// The position of a cell in ACells is what the grid later reports as OriginCellIndex. It need not
// match the cell's column.
THtmlLayoutBlock GridTestRow(const QString &AKey, int32_t AColumns, QList<THtmlLayoutCell> ACells)
{
  THtmlLayoutBlock b;
  b.Kind = THtmlLayoutBlockKind::mlbTableRow;
  b.TableKey = AKey;
  b.TableColumnCount = AColumns;
  b.CellItems = std::move(ACells);
  return b;
}

} // namespace

TEST(LayoutTableGrid, TablesAreRunsOfEqualKeys)
{
  THtmlLayoutBlocks blocks;
  // Keys are compared without regard to case, so these two rows form one table with row indexes 0
  // and 1.
  blocks << GridTestRow("t1", 1, {GridTestCell(0)}) << GridTestRow("T1", 1, {GridTestCell(0)});
  THtmlLayoutBlock para;
  // The paragraph ends the run. The row after it has the same key, yet starts a new table with one
  // row and index 0.
  blocks << para << GridTestRow("t1", 1, {GridTestCell(0)}) << GridTestRow(" ", 3, {GridTestCell(0)});
  BuildTableGridMetadata(blocks);
  EXPECT_EQ(blocks[0].TableRowCount, 2);
  EXPECT_EQ(blocks[1].TableRowIndex, 1);
  EXPECT_EQ(blocks[3].TableRowCount, 1);
  EXPECT_EQ(blocks[3].TableRowIndex, 0);
  EXPECT_TRUE(blocks[4].TableGridSlots.isEmpty());  // blank key: no table
}

TEST(LayoutTableGrid, ColumnsSpansAndClamps)
{
  THtmlLayoutBlocks blocks;
  // The second cell starts at column 2 and spans 3, so the table needs 2 + 3 = 5 columns, more
  // than the 2 declared. The short second row gets the same 5 slots.
  blocks << GridTestRow("t", 2, {GridTestCell(0), GridTestCell(2, 3)}) << GridTestRow("t", 2, {GridTestCell(0)});
  BuildTableGridMetadata(blocks);
  for (const THtmlLayoutBlock &b : blocks) {
    EXPECT_EQ(b.TableColumnCount, 5);
    EXPECT_EQ(b.TableGridSlots.size(), 5);
  }
  EXPECT_TRUE(blocks[0].TableGridSlots[2].IsOrigin);
  EXPECT_TRUE(blocks[0].TableGridSlots[4].Occupied);
  EXPECT_FALSE(blocks[0].TableGridSlots[4].IsOrigin);
  EXPECT_EQ(blocks[0].TableGridSlots[4].OriginColumnIndex, 2);
  // Slot 4 points back to column 2 but to cell 1: the gap at column 1 has no cell, so columns and
  // cell indexes drift apart.
  EXPECT_EQ(blocks[0].TableGridSlots[4].OriginCellIndex, 1);
  EXPECT_FALSE(blocks[0].TableGridSlots[1].Occupied);

  THtmlLayoutBlocks clamp;
  clamp << GridTestRow("c", 4, {GridTestCell(200), GridTestCell(-5)});
  BuildTableGridMetadata(clamp);
  EXPECT_EQ(clamp[0].TableColumnCount, 96);  // a column index of 200 widens the table to the cap
  THtmlLayoutBlocks four;
  // A negative column is moved to 0, where the cell becomes the origin of the first slot.
  four << GridTestRow("f", 4, {GridTestCell(-5)});
  BuildTableGridMetadata(four);
  EXPECT_TRUE(four[0].TableGridSlots[0].IsOrigin);
  THtmlLayoutBlocks wide;
  // The declared 500 columns are cut to 96. The cell would reach from 90 to 139, so its span is
  // cut as well and ends in slot 95.
  wide << GridTestRow("w", 500, {GridTestCell(90, 50)});
  BuildTableGridMetadata(wide);
  EXPECT_EQ(wide[0].TableColumnCount, 96);
  EXPECT_EQ(wide[0].TableGridSlots.size(), 96);
  EXPECT_TRUE(wide[0].TableGridSlots[95].Occupied);
}

TEST(LayoutTableGrid, RowSpansCarryDown)
{
  THtmlLayoutBlocks blocks;
  // The second cell covers column 1 in rows 0 to 2. The lower rows have no cell there, and their
  // slots point back to row 0, with the cell index counted in that row.
  blocks << GridTestRow("t", 3, {GridTestCell(0), GridTestCell(1, 1, 3)}) << GridTestRow("t", 3, {GridTestCell(0)})
         << GridTestRow("t", 3, {GridTestCell(0)});
  BuildTableGridMetadata(blocks);
  for (int r = 1; r <= 2; ++r) {
    const THtmlLayoutTableGridSlot &s = blocks[r].TableGridSlots[1];
    EXPECT_TRUE(s.Occupied);
    EXPECT_FALSE(s.IsOrigin);
    EXPECT_EQ(s.OriginRowIndex, 0);
    EXPECT_EQ(s.OriginColumnIndex, 1);
    EXPECT_EQ(s.OriginCellIndex, 1);
  }
  // A cell of row 1 on a column the span covers overwrites the slot; the span still counts down.
  THtmlLayoutBlocks over;
  THtmlLayoutCell cont = GridTestCell(0);
  // A continuation cell does not claim the slot. The real cell after it does, and its index 1
  // shows that the continuation cell is still counted.
  cont.IsSpanContinuation = true;
  // The span of 3 covers rows 0 to 2. Row 1 puts its own cell there, row 2 belongs to the origin
  // in row 0 again, and row 3 is free.
  over << GridTestRow("o", 2, {GridTestCell(0, 1, 3)}) << GridTestRow("o", 2, {cont, GridTestCell(0)})
       << GridTestRow("o", 2, {}) << GridTestRow("o", 2, {});
  BuildTableGridMetadata(over);
  EXPECT_TRUE(over[1].TableGridSlots[0].IsOrigin);
  EXPECT_EQ(over[1].TableGridSlots[0].OriginRowIndex, 1);
  EXPECT_EQ(over[1].TableGridSlots[0].OriginCellIndex, 1);
  EXPECT_TRUE(over[2].TableGridSlots[0].Occupied);
  EXPECT_EQ(over[2].TableGridSlots[0].OriginRowIndex, 0);
  EXPECT_FALSE(over[3].TableGridSlots[0].Occupied);
}

TEST(LayoutTableGrid, RowSpanAttributes)
{
  kivLayoutTest::TViewDoc doc(QStringLiteral(
      "<table><tr><td>a</td></tr><tr><td rowspan=\"0\">b</td><td rowspan=\"9\">c</td><td rowspan=\"-1\">d</td>"
      "<td rowspan=\"x\">e</td><td rowspan=\"\">f</td><td rowspan=\" 2 \">g</td><td rowspan=\"1\">h</td></tr>"
      "<tr><td>i</td></tr><tr><td>j</td></tr><tr><td>k</td></tr></table><div><span rowspan=\"3\">s</span></div>"));
  // Four rows remain from the second row on, itself included. So 0 means all 4 and 9 is cut to 4,
  // while -1, letters and an empty value give 1, and " 2 " is read after trimming.
  const int32_t want[] = {4, 4, 1, 1, 1, 2, 1};
  THtmlLayoutBuildState state;
  for (int i = 0; i < 7; ++i) {
    // The td at index 0 belongs to the first row, so the seven cells under test start at 1.
    const THtmlNode *td = doc.Find("td", 1 + i);
    EXPECT_EQ(EffectiveRowSpan(td), want[i]) << i;
    // The one state serves the whole loop, and the answers with it must equal those without it.
    EXPECT_EQ(EffectiveRowSpan(td, &state), want[i]) << i;
  }
  EXPECT_EQ(RemainingTableRows(doc.Find("td", 0)), 5);
  // Outside a table the attribute has no effect: the span asks for 3 rows and gets 1.
  EXPECT_EQ(EffectiveRowSpan(doc.Find("span")), 1);
  EXPECT_EQ(RemainingTableRows(doc.Find("span")), 1);
}

TEST(LayoutTableGrid, CacheKey)
{
  // The screen size is shared by the whole process. Without one, the dev part of the key is made
  // from the layout width, so a size left over from elsewhere would change the expected keys.
  ClearCssScreenSize();
  // The letter ä shows that the markup is hashed as UTF-8. The width 600.5 becomes 600 and 601.5
  // becomes 602, so halves round to the even number.
  const QString k = MakeLayoutCacheKey(QStringLiteral("<p>ä</p>"), QString(), 600.5f, 600.5f);
  EXPECT_EQ(k, QString::fromLatin1(QCryptographicHash::hash(QStringLiteral("<p>ä</p>").toUtf8(), QCryptographicHash::Md5).toHex()) +
                   "|style=d41d8cd98f00b204e9800998ecf8427e|600|600|dev=600x0");
  EXPECT_TRUE(MakeLayoutCacheKey(QString(), QString(), 601.5f, 601.5f).endsWith("|602|602|dev=602x0"));
  // A negative width is rounded and keeps its sign in the width parts, but the dev part does not
  // go below 0.
  EXPECT_TRUE(MakeLayoutCacheKey(QString(), QString(), -3.7f, -3.7f).endsWith("|-4|-4|dev=0x0"));
  SetCssScreenSize(1920, 1080);
  EXPECT_TRUE(MakeLayoutCacheKey(QString(), QString(), 800, 800).endsWith("|800|800|dev=1920x1080"));
  // The size is cleared again so that it does not reach tests that run later in the same process.
  ClearCssScreenSize();
}

namespace {

// AMark is stored in Level so that a test can recognise the blocks it gets back. ASlots only adds
// weight for the byte estimate.
THtmlLayoutBlocks CacheTestBlocks(int AMark, int ASlots = 0)
{
  THtmlLayoutBlock b;
  b.Level = AMark;
  for (int i = 0; i < ASlots; ++i)
    b.TableGridSlots << THtmlLayoutTableGridSlot{};
  return {b};
}

} // namespace

TEST(LayoutTableGrid, CacheEvictsLeastRecentlyUsed)
{
  THtmlLayoutCache cache;
  // This fills the cache to its default limit of 2048 entries, so the next new key must push one
  // out.
  for (int i = 0; i < 2048; ++i)
    ASSERT_TRUE(cache.Insert(QString::number(i), CacheTestBlocks(i)));
  EXPECT_FALSE(cache.Insert(QStringLiteral("5"), CacheTestBlocks(-1)));  // present already: kept as it was
  THtmlLayoutBlocks got;
  ASSERT_TRUE(cache.TryGet(QStringLiteral("0"), got));  // 0 becomes the most recent
  EXPECT_EQ(got[0].Level, 0);
  // Level is still 5 and not -1, so the refused insert did not replace the blocks. The lookup also
  // moves 5 towards the recent end.
  ASSERT_TRUE(cache.TryGet(QStringLiteral("5"), got));
  EXPECT_EQ(got[0].Level, 5);
  ASSERT_TRUE(cache.Insert(QStringLiteral("new"), CacheTestBlocks(9)));
  EXPECT_EQ(cache.Count(), 2048);
  EXPECT_EQ(cache.RecencyCount(), 2048);
  // With 0 moved to the recent end by its lookup, 1 was the oldest entry and had to go. That
  // leaves 2 in front and "new" at the back.
  EXPECT_FALSE(cache.Contains(QStringLiteral("1")));
  EXPECT_FALSE(cache.RecencyKeys().contains(QStringLiteral("1")));
  EXPECT_TRUE(cache.Contains(QStringLiteral("0")));
  EXPECT_EQ(cache.RecencyKeys().last(), QStringLiteral("new"));
  EXPECT_EQ(cache.RecencyKeys().first(), QStringLiteral("2"));
}

TEST(LayoutTableGrid, CacheByteBudget)
{
  const int64_t one = EstimateLayoutBytes(CacheTestBlocks(0, 1000));
  // The budget holds three and a half entries, so the fourth and fifth inserts each push out the
  // oldest one and 2, 3 and 4 remain. The limit of 2048 entries plays no part.
  THtmlLayoutCache cache(2048, one * 3 + one / 2);
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(cache.Insert(QString::number(i), CacheTestBlocks(i, 1000)));
  EXPECT_EQ(cache.Count(), 3);
  EXPECT_LE(cache.Bytes(), one * 3 + one / 2);
  EXPECT_FALSE(cache.Contains(QStringLiteral("0")));
  EXPECT_TRUE(cache.Contains(QStringLiteral("4")));
  // Larger than the whole budget: handed back to the caller, not kept, nothing evicted.
  EXPECT_FALSE(cache.Insert(QStringLiteral("huge"), CacheTestBlocks(0, 5000)));
  EXPECT_EQ(cache.Count(), 3);
  // The process-wide cache has the stated budget.
  EXPECT_GT(EstimateLayoutBytes(CacheTestBlocks(0, 9600000)), KLayoutCacheByteBudget / 2);
}

TEST(LayoutTableGrid, CacheFromFourThreads)
{
  // The threads use 100 keys for 64 places, so entries keep being evicted while other threads look
  // them up.
  THtmlLayoutCache cache(64);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5000; ++i) {
        // As 7 and 100 have no common factor, each thread visits all 100 keys in every 100 steps,
        // shifted by its own number.
        const int k = (i * 7 + t) % 100;
        THtmlLayoutBlocks got;
        if (cache.TryGet(QString::number(k), got)) {
          if (got.size() != 1 || got[0].Level != k)
            ++wrong;
        } else {
          // The result is ignored on purpose: another thread may have inserted the same key since
          // the lookup, and its blocks carry the same mark.
          cache.Insert(QString::number(k), CacheTestBlocks(k));
        }
      }
    });
  // All threads must be joined before the counts are read, and a std::thread destroyed while still
  // joinable would end the program.
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(cache.Count(), 64);
  EXPECT_EQ(cache.RecencyCount(), 64);
  const QStringList keys = cache.RecencyKeys();
  // The set drops duplicates, so a size of 64 shows that no key stands twice in the recency list.
  EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 64);
}

TEST(LayoutTableGrid, WidthConstraintsAnswerThroughTheState)
{
  THtmlLayoutBuildState state;
  THtmlResolvedStyle s;
  // The outputs start with values that differ from the expected ones, so the checks show that they
  // are reset even when no handler is set and the answer is false.
  float w = 7, mxp = 7, mx = 7, wp = 7;
  bool r = true, l = true;
  THtmlTextAlign a = THtmlTextAlign::mtaCenter;
  EXPECT_FALSE(ResolveTableWidthConstraints(nullptr, s, w, r, l, a, mxp, mx, wp, state));
  EXPECT_EQ(w + mxp + mx + wp, 0);
  EXPECT_FALSE(r || l);
  EXPECT_EQ(a, THtmlTextAlign::mtaAuto);
  // Once a handler is set, its return value and the width it writes come back to the caller
  // unchanged. It ignores the node, so null will do.
  state.ResolveTableWidthConstraintsHandler = [](const THtmlNode *, const THtmlResolvedStyle &, float &AWidth, bool &, bool &,
                                                  THtmlTextAlign &, float &, float &, float &, THtmlLayoutBuildState &) {
    AWidth = 600;
    return true;
  };
  EXPECT_TRUE(ResolveTableWidthConstraints(nullptr, s, w, r, l, a, mxp, mx, wp, state));
  EXPECT_EQ(w, 600);
}
