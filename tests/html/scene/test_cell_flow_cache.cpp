// The process-wide cell-flow cache: size estimate and its clamps, recency and eviction by count
// and by bytes, first list kept, shared lists, and four threads storing and looking up
// overlapping keys under count and byte pressure.
#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "html/scene/kivHtml.CellFlow.h"
#include "test_cell_flow_fake.h"

using namespace kivHtml;
using kivCellFlowTest::TCellFlowCacheScope;

namespace {

THtmlCellFlowFragmentsRef CellFlowCacheTestList(std::initializer_list<int> ATextLengths, QChar AFill = u'x')
{
  auto list = std::make_shared<THtmlCellFlowFragments>();
  for (const int n : ATextLengths)
    list->push_back({THtmlCellFragmentKind::mcfText, QString(n, AFill), 10.0f});
  return list;
}

QString CellFlowCacheTestKey(int AIndex) { return QStringLiteral("cell-flow|test|%1").arg(AIndex); }

void ExpectCellFlowCacheConsistent()
{
  const THtmlCellFlowCacheStats s = CellFlowCacheStats();
  EXPECT_EQ(s.Entries, s.RecencyEntries);
  EXPECT_EQ(s.TotalBytes, s.SumOfSizes);
  EXPECT_LE(s.Entries, CellFlowCacheMaxEntries);
  EXPECT_LE(s.TotalBytes, CellFlowCacheMaxBytes);
}

}  // namespace

TEST(CellFlowCache, SizeEstimateAndItsClamps)
{
  struct TCase {
    int64_t Fragments, Characters, Expected;
  } cases[] = {
      {3, 30, 252},                       // 3 x 64 + 2 x 30
      {0, 0, 1},                          // an empty list counts as 1
      {-4, -100, 1},                      // nothing below 1
      {1, 1073741791, 2147483646},        // just below the ceiling
      {1, 1073741792, 2147483647},        // 64 + 2147483584 = 2147483648 is clamped
      {int64_t(1) << 40, int64_t(1) << 50, 2147483647},  // counts far beyond 32 bits do not overflow
      {INT64_MAX, INT64_MAX, 2147483647},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(EstimateCellFlowSizeFromCounts(c.Fragments, c.Characters), c.Expected)
        << c.Fragments << " fragments, " << c.Characters << " characters";
  EXPECT_EQ(EstimateCellFlowFragmentsSize(*CellFlowCacheTestList({10, 20, 0})), 252);
  EXPECT_EQ(EstimateCellFlowFragmentsSize(THtmlCellFlowFragments()), 1);
}

TEST(CellFlowCache, StoredListIsSharedAndAPresentKeyKeepsItsFirstList)
{
  TCellFlowCacheScope scope;
  const THtmlCellFlowFragmentsRef first = CellFlowCacheTestList({5});
  StoreCachedCellFlow(CellFlowCacheTestKey(1), first);
  StoreCachedCellFlow(CellFlowCacheTestKey(2), CellFlowCacheTestList({1}));
  // Storing key 1 again neither replaces nor refreshes it.
  StoreCachedCellFlow(CellFlowCacheTestKey(1), CellFlowCacheTestList({7, 7}));
  THtmlCellFlowFragmentsRef got;
  ASSERT_TRUE(TryGetCachedCellFlow(CellFlowCacheTestKey(1), got));
  EXPECT_EQ(got.get(), first.get());  // shared, not copied
  EXPECT_EQ(got->size(), 1u);
  EXPECT_EQ(CellFlowCacheStats().TotalBytes, (64 + 10) + (64 + 2));
  // The second store did not move key 1 to the end; the lookup did.
  StoreCachedCellFlow(CellFlowCacheTestKey(3), nullptr);  // a null list is stored empty
  ASSERT_TRUE(TryGetCachedCellFlow(CellFlowCacheTestKey(3), got));
  ASSERT_NE(got, nullptr);
  EXPECT_TRUE(got->empty());
  EXPECT_EQ(CellFlowCacheKeysByRecency(),
            (std::vector<QString>{CellFlowCacheTestKey(2), CellFlowCacheTestKey(1), CellFlowCacheTestKey(3)}));
  EXPECT_FALSE(TryGetCachedCellFlow(QStringLiteral("cell-flow|absent"), got));
  ExpectCellFlowCacheConsistent();
}

TEST(CellFlowCache, The1025thEntryEvictsTheLeastRecentlyUsedAndALookupRefreshes)
{
  TCellFlowCacheScope scope;
  for (int i = 0; i < CellFlowCacheMaxEntries; ++i)
    StoreCachedCellFlow(CellFlowCacheTestKey(i), CellFlowCacheTestList({1}));
  EXPECT_EQ(CellFlowCacheStats().Entries, 1024);
  THtmlCellFlowFragmentsRef got;
  ASSERT_TRUE(TryGetCachedCellFlow(CellFlowCacheTestKey(0), got));  // 0 becomes the most recent
  StoreCachedCellFlow(CellFlowCacheTestKey(1024), CellFlowCacheTestList({1}));
  EXPECT_EQ(CellFlowCacheStats().Entries, 1024);
  EXPECT_TRUE(TryGetCachedCellFlow(CellFlowCacheTestKey(0), got));
  EXPECT_FALSE(TryGetCachedCellFlow(CellFlowCacheTestKey(1), got));  // the least recent went
  EXPECT_TRUE(TryGetCachedCellFlow(CellFlowCacheTestKey(2), got));
  EXPECT_TRUE(TryGetCachedCellFlow(CellFlowCacheTestKey(1024), got));
  StoreCachedCellFlow(CellFlowCacheTestKey(1025), CellFlowCacheTestList({1}));
  EXPECT_FALSE(TryGetCachedCellFlow(CellFlowCacheTestKey(3), got));  // 2 was refreshed above
  ExpectCellFlowCacheConsistent();
}

TEST(CellFlowCache, BytesBoundEvictsAndAListOver64MiBIsNotStored)
{
  TCellFlowCacheScope scope;
  // Eight lists of 64 + 2 x 4,194,272 = 8,388,608 bytes fill 64 MiB exactly; the ninth evicts one.
  const QString big(4194272, u'b');
  const auto bigList = [&] {
    auto l = std::make_shared<THtmlCellFlowFragments>();
    l->push_back({THtmlCellFragmentKind::mcfNestedHtml, big, 1.0f});  // the text is shared, not copied
    return THtmlCellFlowFragmentsRef(l);
  };
  for (int i = 0; i < 8; ++i)
    StoreCachedCellFlow(CellFlowCacheTestKey(i), bigList());
  EXPECT_EQ(CellFlowCacheStats().TotalBytes, CellFlowCacheMaxBytes);
  EXPECT_EQ(CellFlowCacheStats().Entries, 8);
  StoreCachedCellFlow(CellFlowCacheTestKey(8), CellFlowCacheTestList({0}));
  THtmlCellFlowFragmentsRef got;
  EXPECT_FALSE(TryGetCachedCellFlow(CellFlowCacheTestKey(0), got));
  EXPECT_TRUE(TryGetCachedCellFlow(CellFlowCacheTestKey(1), got));
  EXPECT_EQ(CellFlowCacheStats().TotalBytes, 7 * 8388608 + 64);
  ExpectCellFlowCacheConsistent();

  // 64 + 2 x 33,554,432 is above 64 MiB: not stored, nothing evicted for it.
  auto huge = std::make_shared<THtmlCellFlowFragments>();
  huge->push_back({THtmlCellFragmentKind::mcfText, QString(33554432, u'h'), 1.0f});
  const int64_t entriesBefore = CellFlowCacheStats().Entries;
  StoreCachedCellFlow(QStringLiteral("cell-flow|huge"), huge);
  EXPECT_FALSE(TryGetCachedCellFlow(QStringLiteral("cell-flow|huge"), got));
  EXPECT_EQ(CellFlowCacheStats().Entries, entriesBefore);
  ExpectCellFlowCacheConsistent();
}

// Four threads store and look up overlapping keys; each list names its key, so a lookup that
// returned another key's list, or a list changed after storing, is seen. Keys beyond 1024 press
// on the count, every seventh list's large shared text on the bytes.
TEST(CellFlowCache, FourThreadsUnderCountAndBytePressureKeepTheTotalsRight)
{
  TCellFlowCacheScope scope;
  const QString large(3000000, u'L');  // 6 MB estimated each: about ten of them fill the bytes bound
  std::atomic<int> wrong{0};
  std::atomic<int> hits{0};
  const auto worker = [&](int AThread) {
    for (int i = 0; i < 6000; ++i) {
      const int k = (i * 13 + AThread * 577) % 2500;
      const QString key = CellFlowCacheTestKey(k);
      const auto check = [&](const THtmlCellFlowFragmentsRef &AGot) {
        ++hits;
        if (!AGot || AGot->size() != 2 || (*AGot)[0].Text != key ||
            (*AGot)[1].Text.size() != ((k % 7) == 0 ? large.size() : 1))
          ++wrong;
      };
      THtmlCellFlowFragmentsRef got;
      if (TryGetCachedCellFlow(key, got)) {
        check(got);  // stored by another thread, or by this one more than 2500 steps ago
      } else {
        auto list = std::make_shared<THtmlCellFlowFragments>();
        list->push_back({THtmlCellFragmentKind::mcfText, key, float(k)});
        list->push_back({THtmlCellFragmentKind::mcfNestedHtml, (k % 7) == 0 ? large : QStringLiteral("n"), 1.0f});
        StoreCachedCellFlow(key, list);
        // Right after its store the key is among the most recent, so this nearly always hits.
        if (TryGetCachedCellFlow(key, got))
          check(got);
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back(worker, t);
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(hits.load(), 0);
  const THtmlCellFlowCacheStats s = CellFlowCacheStats();
  EXPECT_GT(s.Entries, 0);
  ExpectCellFlowCacheConsistent();
  // Every entry still answers, and the total is the sum of their estimates.
  int64_t total = 0;
  for (const QString &key : CellFlowCacheKeysByRecency()) {
    THtmlCellFlowFragmentsRef got;
    ASSERT_TRUE(TryGetCachedCellFlow(key, got));
    total += EstimateCellFlowFragmentsSize(*got);
  }
  EXPECT_EQ(total, s.TotalBytes);
}
