// Nested scenes and their cache: widths and keys, storing and eviction by count and cost, the
// collapsible margins, the depth limit and the guard against a fragment that contains itself, the
// memory bound for a mail of 100,000 distinct cell fragments, and four threads building at once.
// Real layouts with the fake measurer (0.5 x size per character).
#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>

#include "html/dom/kivHtml.Log.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/text/kivHtml.TextMeasure.h"
#include "scene_blocks_test_util.h"
#include "scene_build_test_util.h"
#include "scene_nested_test_util.h"

using namespace kivHtml;
using namespace kivSceneBuildTest;
using namespace kivSceneNestedTest;

namespace {

class SceneNested : public TSceneStateTest {};

// Paragraphs only: a table's cells would add nested scenes of their own.
const QString KNestedParagraphs = QStringLiteral(
    "<p style=\"margin:12px 0 7px\">Nested paragraph</p><p>middle words</p>"
    "<p style=\"margin:4px 0 9px\">closing words</p>");

THtmlSceneCacheEntryPtr NestedEntryOf(const QString &AHtml, float AWidth, IHtmlSceneViewer *AViewer = nullptr)
{
  return GetNestedSceneEntry(AHtml, AViewer, AWidth);
}

THtmlSceneCacheEntryPtr NestedEntryWithItems(int AItems)
{
  auto e = std::make_shared<THtmlSceneCacheEntry>();
  e->Items.resize(AItems);
  e->ItemVisualBounds.resize(AItems);
  return e;
}

} // namespace

TEST_F(SceneNested, BuildsAFragmentOnceAndSharesTheEntry)
{
  THtmlFakeSceneViewer viewer;
  const THtmlSceneCacheEntryPtr first = NestedEntryOf(KNestedParagraphs, 300, &viewer);
  ASSERT_GE(first->Items.size(), 3);
  EXPECT_EQ(first->ItemVisualBounds.size(), first->Items.size());
  EXPECT_TRUE(first->Kernel.Fragments.isEmpty());
  for (qsizetype i = 0; i < first->Items.size(); ++i)
    EXPECT_LE(first->Items[i].Rect.Bottom, first->Height) << i;
  EXPECT_TRUE(first->HasLeadingCollapsibleMargin);
  EXPECT_FLOAT_EQ(first->LeadingCollapsibleMargin, 12);
  EXPECT_TRUE(first->HasTrailingCollapsibleMargin);
  EXPECT_FLOAT_EQ(first->TrailingCollapsibleMargin, 9);
  EXPECT_EQ(NestedSceneCacheCount(), 1);
  EXPECT_EQ(NestedSourceCount(), 1);
  // A hit hands out the stored entry itself (no copy of its items) through the alias and through
  // the entry key alike.
  EXPECT_EQ(NestedEntryOf(KNestedParagraphs, 300, &viewer).get(), first.get());
  const QStringList keys = NestedSceneCacheKeysInOrder();
  ASSERT_EQ(keys.size(), 1);
  EXPECT_EQ(FindNestedSceneEntry(keys[0]).get(), first.get());
  // The copying form gives the same scene.
  THtmlSceneCacheEntry copy;
  GetNestedSceneEntry(KNestedParagraphs, &viewer, copy, 300);
  EXPECT_EQ(copy.Items, first->Items);
  EXPECT_EQ(copy.Height, first->Height);
}

TEST_F(SceneNested, WidthsDecideTheEntries)
{
  const QString long3000 = QStringLiteral("<div>") + QString(2990, u'x') + QStringLiteral("</div>");
  struct TCase {
    const char *Name;
    QString Html;
    float First, Second;
    int Entries;
    float BuiltWidthProbe;  // a width whose request shares the entry (0: none checked)
  } cases[] = {
      {"300 and 301 differ", KNestedParagraphs, 300, 301, 2, 0},
      {"10 and 20 are both 24", KNestedParagraphs, 10, 20, 1, 24},
      {"a long fragment at 30 is built at 40", long3000, 30, 35, 1, 40},
      {"a short fragment at 30 stays at 30", KNestedParagraphs, 30, 35, 2, 0},
      {"NaN counts as the minimum", KNestedParagraphs, std::nanf(""), 24, 1, 0},
  };
  // The viewer's document width is the CSS width of every request (without one the CSS width is
  // the requested width, which would make two entries of any two widths).
  THtmlFakeSceneViewer viewer;
  for (const TCase &c : cases) {
    ClearSharedSceneCaches();
    NestedEntryOf(c.Html, c.First, &viewer);
    NestedEntryOf(c.Html, c.Second, &viewer);
    EXPECT_EQ(NestedSceneCacheCount(), c.Entries) << c.Name;
    if (c.BuiltWidthProbe > 0) {
      NestedEntryOf(c.Html, c.BuiltWidthProbe, &viewer);
      EXPECT_EQ(NestedSceneCacheCount(), c.Entries) << c.Name;
    }
  }
}

TEST_F(SceneNested, BlankFragmentsAreEmptyAndTouchNothing)
{
  for (const QString &html : {QString(), QStringLiteral(" \r\n\t "), QString(QChar(0x1F))}) {
    const THtmlSceneCacheEntryPtr e = NestedEntryOf(html, 300);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->Items.isEmpty());
    EXPECT_EQ(e->Height, 0);
  }
  EXPECT_EQ(NestedSceneCacheCount(), 0);
  EXPECT_EQ(NestedSourceCount(), 0);
}

TEST_F(SceneNested, EvictsTheLeastRecentlyUsedByCountAndByCost)
{
  struct TCase {
    const char *Name;
    bool TouchFirst;
  } cases[] = {{"untouched", false}, {"looked up before the last store", true}};
  for (const TCase &c : cases) {
    ClearSharedSceneCaches();
    const THtmlSceneCacheEntryPtr e = NestedEntryWithItems(1);
    for (int i = 0; i < KHtmlNestedSceneCacheLimit; ++i) {
      if (c.TouchFirst && i == KHtmlNestedSceneCacheLimit - 1)
        ASSERT_TRUE(FindNestedSceneEntry(QStringLiteral("k0")));
      ASSERT_TRUE(StoreNestedSceneEntry(QStringLiteral("k%1").arg(i), 10, e, QString()));
    }
    ASSERT_TRUE(StoreNestedSceneEntry(QStringLiteral("k4096"), 10, e, QString()));
    EXPECT_EQ(NestedSceneCacheCount(), KHtmlNestedSceneCacheLimit) << c.Name;
    EXPECT_EQ(FindNestedSceneEntry(QStringLiteral("k0")) != nullptr, c.TouchFirst) << c.Name;
    EXPECT_EQ(FindNestedSceneEntry(QStringLiteral("k1")) != nullptr, !c.TouchFirst) << c.Name;
    EXPECT_TRUE(FindNestedSceneEntry(QStringLiteral("k2"))) << c.Name;
    EXPECT_TRUE(FindNestedSceneEntry(QStringLiteral("k4096"))) << c.Name;
  }
  // The first store of a key wins.
  const THtmlSceneCacheEntryPtr other = NestedEntryWithItems(2);
  EXPECT_FALSE(StoreNestedSceneEntry(QStringLiteral("k2"), 10, other, QString()));
  EXPECT_EQ(FindNestedSceneEntry(QStringLiteral("k2"))->Items.size(), 1);

  // An entry whose cost alone is over the limit empties the whole cache, itself included; its
  // alias leads nowhere afterwards and is dropped on the lookup.
  ClearSharedSceneCaches();
  for (int i = 0; i < 5; ++i)
    StoreNestedSceneEntry(QStringLiteral("s%1").arg(i), 1000, NestedEntryWithItems(3), QStringLiteral("a%1").arg(i));
  EXPECT_EQ(NestedSceneCacheCount(), 5);
  StoreNestedSceneEntry(QStringLiteral("giant"), KHtmlNestedSceneCostLimit / 2 + 1, NestedEntryWithItems(1),
                        QStringLiteral("a-giant"));
  EXPECT_EQ(NestedSceneCacheCount(), 0);
  EXPECT_EQ(NestedSceneCacheTotalCost(), 0);
  EXPECT_EQ(FindNestedSceneAlias(QStringLiteral("a-giant")), nullptr);
  QString target;
  EXPECT_FALSE(TryGetNestedSource(QStringLiteral("a-giant"), target));
}

TEST_F(SceneNested, CostsFollowTheEstimate)
{
  struct TCase {
    qsizetype Length;
    int Items;
    int Bounds;
    int Expected;
  } cases[] = {
      {0, 0, 0, 1},
      {10, 0, 0, 20},
      {100, 2, 2, 200 + 1024 + 32},
      {qsizetype(1) << 30, 0, 0, 2147483647},
  };
  for (const TCase &c : cases) {
    THtmlSceneCacheEntry e;
    e.Items.resize(c.Items);
    e.ItemVisualBounds.resize(c.Bounds);
    EXPECT_EQ(EstimateNestedSceneCost(c.Length, e), c.Expected) << c.Length;
    // The recorded cost never falls below the estimate and covers the entry's bytes.
    EXPECT_GE(NestedSceneStoredCost(c.Length, e), c.Expected);
    EXPECT_GE(int64_t(NestedSceneStoredCost(c.Length, e)),
              std::min<int64_t>(EstimateSceneCacheEntryBytes(e), 2147483647));
  }
}

TEST_F(SceneNested, ClearingEmptiesEverythingTogether)
{
  NestedEntryOf(KNestedParagraphs, 300);
  NestedEntryOf(KNestedParagraphs, 400);
  ASSERT_EQ(NestedSceneCacheCount(), 2);
  ASSERT_GT(NestedSceneCacheTotalCost(), 0);
  ClearSharedSceneCaches();
  EXPECT_EQ(NestedSceneCacheCount(), 0);
  EXPECT_EQ(NestedSceneCacheTotalCost(), 0);
  EXPECT_EQ(NestedSourceCount(), 0);
  EXPECT_TRUE(NestedSceneCacheKeysInOrder().isEmpty());
}

// A mail of 100,000 distinct cell fragments: real scenes stored under distinct keys first past the
// entry limit with small fragments, then past the cost limit with long ones; the books stay right
// and the bytes the cached scenes hold stay within the cost limit.
TEST_F(SceneNested, HundredThousandCellFragmentsStayWithinBothLimits)
{
  QList<THtmlSceneCacheEntryPtr> scenes;
  for (int i = 0; i < 8; ++i)
    scenes << NestedEntryOf(NewsletterCell(i, i % 3 + 1), 280);
  for (const THtmlSceneCacheEntryPtr &s : scenes)
    ASSERT_FALSE(s->Items.isEmpty());
  int64_t peakBytes = 0;
  bool countBound = false, costBound = false;
  for (int i = 0; i < 100000; ++i) {
    const bool small = i < 50000;
    const qsizetype length = small ? 200 + i % 300 : 20000 + i % 9000;
    StoreNestedSceneEntry(QStringLiteral("cell|%1").arg(i), length, scenes[i % scenes.size()],
                          QStringLiteral("source|cell|%1").arg(i));
    if (i % 997 == 0 || i == 99999) {
      const int count = NestedSceneCacheCount();
      const int64_t total = NestedSceneCacheTotalCost();
      ASSERT_LE(count, KHtmlNestedSceneCacheLimit);
      ASSERT_LE(total, KHtmlNestedSceneCostLimit);
      ASSERT_EQ(total, NestedSceneCacheRecountCost());
      countBound = countBound || count == KHtmlNestedSceneCacheLimit;
      costBound = costBound || (!small && count < KHtmlNestedSceneCacheLimit && total > KHtmlNestedSceneCostLimit / 2);
      peakBytes = std::max(peakBytes, NestedSceneCacheEntryBytes());
    }
  }
  EXPECT_TRUE(countBound);
  EXPECT_TRUE(costBound);
  EXPECT_LE(peakBytes, KHtmlNestedSceneCostLimit);
  EXPECT_LE(NestedSourceCount(), KHtmlNestedSceneAliasLimit);
  EXPECT_TRUE(FindNestedSceneEntry(QStringLiteral("cell|99999")));
  EXPECT_FALSE(FindNestedSceneEntry(QStringLiteral("cell|49999")));
}

TEST_F(SceneNested, CollapsibleMarginsComeFromTheEdgeBlocksInFlow)
{
  using namespace kivSceneBlocksTest;
  THtmlLayoutBlock hidden = Paragraph(QStringLiteral("h"), 50, 50);
  hidden.VisibilityHidden = true;
  THtmlLayoutBlock floated = Paragraph(QStringLiteral("f"), 40, 40);
  floated.FloatKind = THtmlFloatKind::mfLeft;
  THtmlLayoutBlock absolute = Paragraph(QStringLiteral("a"), 30, 30);
  absolute.PositionKind = THtmlPositionKind::mpAbsolute;
  THtmlLayoutBlock clearing = Paragraph(QStringLiteral("c"), 20, 20);
  clearing.ClearKind = THtmlClearKind::mcBoth;
  const THtmlLayoutBlock row = Table(QStringLiteral("t"), 1, 1)[0];
  struct TCase {
    const char *Name;
    THtmlLayoutBlocks Blocks;
    bool HasLeading;
    float Leading;
    bool HasTrailing;
    float Trailing;
  } cases[] = {
      {"plain", {Paragraph(QStringLiteral("p"), 8, 5), Paragraph(QStringLiteral("q"), 3, 11)}, true, 8, true, 11},
      {"skips hidden, floated and absolute",
       {hidden, floated, absolute, Paragraph(QStringLiteral("p"), 6, 2), absolute, hidden},
       true,
       6,
       true,
       2},
      {"a table row at the edges", {row, Paragraph(QStringLiteral("p"), 6, 2), row}, false, 0, false, 0},
      {"a clearing block at the edges", {clearing}, false, 0, false, 0},
      {"nothing in flow", {hidden, floated}, false, 0, false, 0},
  };
  for (const TCase &c : cases) {
    float m = -1;
    EXPECT_EQ(ComputeLeadingCollapsibleMargin(c.Blocks, m), c.HasLeading) << c.Name;
    EXPECT_EQ(m, c.Leading) << c.Name;
    EXPECT_EQ(ComputeTrailingCollapsibleMargin(c.Blocks, m), c.HasTrailing) << c.Name;
    EXPECT_EQ(m, c.Trailing) << c.Name;
  }
}

// A measurer that runs a hook for texts with a marker while the fragment is being built, on the
// building thread: the hook can ask for nested scenes from inside a build.
TEST_F(SceneNested, AFragmentReachedAgainWhileBuildingIsEmpty)
{
  const QString self = QStringLiteral("<div><p>SELF marker text</p><p>after it</p></div>");
  THtmlSceneCacheEntryPtr inner;
  int depthInside = 0;
  THookMeasurerScope hook([&](const QString &AText) {
    if (AText.contains(QStringLiteral("SELF")) && !inner) {
      depthInside = SceneThreadContext().NestedSceneDepth;
      inner = GetNestedSceneEntry(self, nullptr, 300);
    }
  });
  const THtmlSceneCacheEntryPtr outer = NestedEntryOf(self, 300);
  ASSERT_TRUE(inner);
  EXPECT_EQ(depthInside, 1);
  EXPECT_TRUE(inner->Items.isEmpty());
  EXPECT_FALSE(outer->Items.isEmpty());
  const THtmlSceneThreadContext &after = SceneThreadContext();
  EXPECT_EQ(after.NestedSceneDepth, 0);
  EXPECT_TRUE(after.NestedBuildGuard.isEmpty());
}

TEST_F(SceneNested, FragmentsBeyondDepthFortyAreBuiltAsText)
{
  TLogCapture log;
  int deepest = 0;
  THookMeasurerScope hook([&](const QString &AText) {
    // "LEVELn" asks for level n + 1 from inside its own build, 45 levels down (one word: texts
    // are measured word by word).
    static const QRegularExpression level(QStringLiteral("LEVEL(\\d+)"));
    const QRegularExpressionMatch m = level.match(AText);
    if (!m.hasMatch())
      return;
    const int n = m.captured(1).toInt();
    deepest = std::max(deepest, SceneThreadContext().NestedSceneDepth);
    if (n < 45)
      GetNestedSceneEntry(QStringLiteral("<p style=\"color:#c00000\">LEVEL%1</p>").arg(n + 1), nullptr, 200);
  });
  const THtmlSceneCacheEntryPtr top = NestedEntryOf(QStringLiteral("<p style=\"color:#c00000\">LEVEL1</p>"), 200);
  EXPECT_FALSE(top->Items.isEmpty());
  EXPECT_EQ(deepest, 45);
  EXPECT_TRUE(log.Contains(QStringLiteral("nested-scene depth limit hit depth=41 ")));
  EXPECT_FALSE(log.Contains(QStringLiteral("nested-scene depth limit hit depth=40 ")));
  EXPECT_EQ(SceneThreadContext().NestedSceneDepth, 0);
}

TEST_F(SceneNested, FailuresOfTheBuildGiveAnEmptyEntryAndRestoreTheContext)
{
  struct TCase {
    const char *Name;
    bool Platform;
    const char *Marker;
  } cases[] = {{"platform exception", true, "BOOMONE"}, {"other exception", false, "BOOMTWO"}};
  for (const TCase &c : cases) {
    ClearSharedSceneCaches();
    THookMeasurerScope hook([&](const QString &AText) {
      if (AText.contains(QString::fromLatin1(c.Marker))) {
        if (c.Platform)
          throw EConvertError(QStringLiteral("measure failed"));
        throw std::runtime_error("measure failed");
      }
    });
    const QString html = QStringLiteral("<p>%1</p>").arg(QString::fromLatin1(c.Marker));
    if (c.Platform) {
      EXPECT_TRUE(NestedEntryOf(html, 200)->Items.isEmpty()) << c.Name;
    } else {
      EXPECT_THROW(NestedEntryOf(html, 200), std::runtime_error) << c.Name;
    }
    EXPECT_EQ(NestedSceneCacheCount(), 0) << c.Name;
    EXPECT_EQ(SceneThreadContext(), THtmlSceneThreadContext()) << c.Name;
  }
}

TEST_F(SceneNested, TheOutermostViewerCallSetsTheContextInnerFragmentsInherit)
{
  THtmlFakeSceneViewer viewer;
  viewer.FEmbeddedStylesText = QStringLiteral("<style>.x{color:red}</style>");
  viewer.FDocumentWidth = 640;
  THtmlSceneThreadContext seen;
  THookMeasurerScope hook([&](const QString &AText) {
    if (AText.contains(QStringLiteral("CTX")))
      seen = SceneThreadContext();
  });
  NestedEntryOf(QStringLiteral("<p>CTX</p>"), 200, &viewer);
  EXPECT_EQ(seen.ActiveViewer, &viewer);
  EXPECT_EQ(seen.DocumentViewportWidth, 640);
  EXPECT_EQ(seen.EmbeddedStylesText, viewer.FEmbeddedStylesText);
  EXPECT_EQ(SceneThreadContext(), THtmlSceneThreadContext());
  // A different document width is a different entry (the CSS width is in the key).
  viewer.FDocumentWidth = 500;
  NestedEntryOf(QStringLiteral("<p>CTX</p>"), 200, &viewer);
  EXPECT_EQ(NestedSceneCacheCount(), 2);
}

// Four threads (with the scene stack) build the same and different nested fragments at once; each
// gets the scene a single thread builds.
TEST_F(SceneNested, FourThreadsBuildTheSameAndDifferentFragments)
{
  QList<QString> fragments;
  for (int i = 0; i < 6; ++i)
    fragments << NewsletterCell(i, i % 3 + 1);
  QList<float> expected;
  for (const QString &f : fragments)
    expected << NestedEntryOf(f, 260)->Height;
  ClearSharedSceneCaches();
  std::atomic<int> mismatches{0};
  std::atomic<int> empties{0};
  // QThread::wait joins inside Qt, which ThreadSanitizer does not see; the release of each
  // thread's last step and its acquire below tell it that the work ended before the locals go.
  std::atomic<int> finished{0};
  QList<QThread *> threads;
  for (int t = 0; t < 4; ++t) {
    threads << RunOnSceneThread([&, t] {
      for (int round = 0; round < 3; ++round)
        for (int i = 0; i < fragments.size(); ++i) {
          // Threads 0 and 1 walk the same order, 2 and 3 start elsewhere.
          const int k = (i + (t >= 2 ? t : 0)) % fragments.size();
          const THtmlSceneCacheEntryPtr e = GetNestedSceneEntry(fragments[k], nullptr, 260);
          if (e->Items.isEmpty())
            ++empties;
          if (e->Height != expected[k])
            ++mismatches;
        }
      finished.fetch_add(1, std::memory_order_release);
    });
  }
  for (QThread *th : threads) {
    th->wait();
    delete th;
  }
  ASSERT_EQ(finished.load(std::memory_order_acquire), 4);
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(empties.load(), 0);
  EXPECT_EQ(NestedSceneCacheCount(), fragments.size());
  EXPECT_EQ(NestedSceneCacheTotalCost(), NestedSceneCacheRecountCost());
}
