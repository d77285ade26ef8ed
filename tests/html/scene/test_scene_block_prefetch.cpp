// A warm build's helpers build nested scenes and table runs ahead of its walk: the scene must be
// the one the walk builds alone, item for item, and the helpers must really have built ahead.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/scene/kivHtml.SceneBlocks.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneDump.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneItems.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.SceneTables.h"
#include "html/scene/kivHtml.SceneWarm.h"
#include "scene_nested_test_util.h"

using namespace kivHtml;

namespace {

// Sections as mail builders write them: a box around a table whose cells hold whole tables (two
// levels deep), a box of its own markup, a floated picture beside text, a plain paragraph.
QString PrefetchNewsletter(int ASections)
{
  QString body;
  for (int i = 0; i < ASections; ++i)
    body += QStringLiteral("<div style=\"max-width:600px;margin:0 auto;padding:6px\">"
                           "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\"><tr>"
                           "<td width=\"50%\" valign=\"top\">%1</td><td width=\"50%\" valign=\"top\">%2</td>"
                           "</tr></table></div>"
                           "<div style=\"display:inline-block;width:280px;padding:4px;border:1px solid #ccc\">"
                           "<h3>Angebot %3</h3><p>Nur diese Woche: <b>%3 %</b> auf alles.</p></div>"
                           "<p><img src=\"https://shop.test/%3.png\" width=\"90\" height=\"60\" style=\"float:left\">"
                           "Neben dem Bild steht Text, der mehrere Zeilen braucht, damit er das Bild umflie&szlig;t.</p>")
                .arg(kivSceneNestedTest::NewsletterCell(2 * i, 2), kivSceneNestedTest::NewsletterCell(2 * i + 1, 1),
                     QString::number(i));
  return QStringLiteral("<!doctype html><html><head><style>body{margin:0;font-family:'DejaVu Sans'}"
                        "h3{font-size:18px}</style></head><body>") +
         body + QStringLiteral("</body></html>");
}

// The compiled newsletters of the pipeline's fixtures (heroes, columns, buttons, social rows,
// invoices), each body ATimes over, under the first one's head: the viewer road's kind of mail.
QString FixtureNewsletters(int ATimes)
{
  const QDir dir(QString::fromUtf8(KIV_HTML_SCENE_DIR) + QStringLiteral("/../pipeline/fixtures/newsletters"));
  QString head, bodies;
  for (const QString &name : dir.entryList({QStringLiteral("??-*.html")}, QDir::Files, QDir::Name)) {
    if (name.contains(QLatin1String(".primary.")))
      continue;
    QFile f(dir.filePath(name));
    const QString text = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    const qsizetype b = text.indexOf(QLatin1String("<body")), e = text.lastIndexOf(QLatin1String("</body>"));
    if (b < 0 || e < b)
      continue;
    const qsizetype open = text.indexOf(u'>', b) + 1;
    if (head.isEmpty())
      head = text.left(open);
    bodies += text.mid(open, e - open);
  }
  return head.isEmpty() ? QString() : head + bodies.repeated(ATimes) + QStringLiteral("</body></html>");
}

struct TPrefetchRun {
  THtmlPaintItems Items;
  float Height = 0;
  int64_t Ahead = 0;
};

// One warm-up with every scene cache new, the helpers set to AThreads.
TPrefetchRun WarmWith(const QString &AHtml, const THtmlLayoutBlocks &ABlocks, int AThreads)
{
  THtmlSceneLifetime lifetime;
  SetSceneBlockPrefetchThreads(AThreads);
  ResetSceneBlockPrefetchCount();
  TPrefetchRun run;
  EXPECT_TRUE(BuildWarmScene(AHtml, ABlocks, {}, false, 600));
  run.Ahead = SceneBlockPrefetchCount();
  SetSceneBlockPrefetchThreads(-1);
  const THtmlSceneCacheEntryPtr entry =
      DocumentSceneCache()->FindAndTouch(MakeSceneCacheKey(AHtml, false, false, WarmSceneWidth(600), 0));
  EXPECT_TRUE(entry);
  if (entry) {
    run.Items = entry->Items;
    run.Height = entry->Height;
  }
  return run;
}

// Several runs each, as the helpers and the walk meet at other blocks from run to run.
void ExpectHelpedWarmUpsEqualTheWalkAlone(const QString &AHtml, int ARounds)
{
  const THtmlLayoutBlocks blocks = GetCachedHtmlLayout(AHtml, QString(), 600, 600);
  int containers = 0, tables = 0;
  for (const THtmlLayoutBlock &b : blocks) {
    containers += b.Kind == THtmlLayoutBlockKind::mlbContainer && !b.NestedHtml.isEmpty();
    tables += b.Kind == THtmlLayoutBlockKind::mlbTableRow && !b.CellItems.isEmpty();
  }
  ASSERT_GE(blocks.size(), 128) << "the helpers start from 128 blocks";
  ASSERT_GE(containers + tables, 60) << containers << " containers, " << tables << " table rows";

  const TPrefetchRun alone = WarmWith(AHtml, blocks, 0);
  EXPECT_EQ(alone.Ahead, 0);
  ASSERT_GT(alone.Items.size(), 100);
  // How far the helpers get depends on the processors they find (they run below the walk), so
  // only their sum over the rounds is asked to be more than none.
  int64_t ahead = 0;
  for (int round = 0; round < ARounds; ++round) {
    const TPrefetchRun helped = WarmWith(AHtml, blocks, 3);
    ahead += helped.Ahead;
    EXPECT_EQ(helped.Height, alone.Height) << round;
    ASSERT_EQ(helped.Items.size(), alone.Items.size()) << round;
    for (qsizetype i = 0; i < alone.Items.size(); ++i)
      ASSERT_TRUE(helped.Items[i] == alone.Items[i]) << "round " << round << ", item " << i;
    THtmlSceneDumpLists a, b;
    a.Items = alone.Items;
    b.Items = helped.Items;
    EXPECT_EQ(SceneDumpToText(b), SceneDumpToText(a)) << round;
  }
  EXPECT_GT(ahead, 0);
}

} // namespace

TEST(SceneBlockPrefetch, HelpersBuildAheadAndTheSceneIsTheWalksOwn)
{
  ExpectHelpedWarmUpsEqualTheWalkAlone(PrefetchNewsletter(60), 3);
}

TEST(SceneBlockPrefetch, CompiledNewslettersWarmTheSameWithHelpers)
{
  const QString html = FixtureNewsletters(8);
  ASSERT_FALSE(html.isEmpty());
  ExpectHelpedWarmUpsEqualTheWalkAlone(html, 2);
}

TEST(SceneBlockPrefetch, ShortListsViewersAndNestedBuildsWalkAlone)
{
  THtmlSceneLifetime lifetime;
  SetSceneBlockPrefetchThreads(3);
  ResetSceneBlockPrefetchCount();
  // A short warm-up.
  const QString small = PrefetchNewsletter(4);
  const THtmlLayoutBlocks smallBlocks = GetCachedHtmlLayout(small, QString(), 600, 600);
  ASSERT_LT(smallBlocks.size(), 128);
  EXPECT_TRUE(BuildWarmScene(small, smallBlocks, {}, false, 600));
  EXPECT_EQ(SceneBlockPrefetchCount(), 0);
  // A long list built outside a warm-up (as a viewer's own build on its thread is).
  const QString html = PrefetchNewsletter(60);
  const THtmlLayoutBlocks blocks = GetCachedHtmlLayout(html, QString(), 600, 600);
  THtmlPaintItems items;
  BuildSceneBlock(blocks, true, nullptr, items, THtmlLayoutKernel(), 600);
  EXPECT_EQ(SceneBlockPrefetchCount(), 0);
  SetSceneBlockPrefetchThreads(-1);
}

// A warm build with a keep (as the viewer's exact scene thread has) builds the same scene; built
// again after the shared caches let everything go, the keep answers every nested scene the
// build asks for, and the scene is still the same, item for item.
TEST(SceneBlockPrefetch, AKeptBuildIsTheSameAndTheKeepAnswersWhatTheCachesLetGo)
{
  const QString html = FixtureNewsletters(4);
  ASSERT_FALSE(html.isEmpty());
  const THtmlLayoutBlocks blocks = GetCachedHtmlLayout(html, QString(), 600, 600);
  const TPrefetchRun alone = WarmWith(html, blocks, 3);
  ASSERT_GT(alone.Items.size(), 50);

  const auto expectSame = [&](const TPrefetchRun &ARun, const char *AWhat) {
    EXPECT_EQ(ARun.Height, alone.Height) << AWhat;
    ASSERT_EQ(ARun.Items.size(), alone.Items.size()) << AWhat;
    for (qsizetype i = 0; i < alone.Items.size(); ++i)
      ASSERT_TRUE(ARun.Items[i] == alone.Items[i]) << AWhat << ", item " << i;
    THtmlSceneDumpLists a, b;
    a.Items = alone.Items;
    b.Items = ARun.Items;
    EXPECT_EQ(SceneDumpToText(b), SceneDumpToText(a)) << AWhat;
  };
  // Every nested scene built for a warm-up from new caches, without a keep.
  THtmlNestedSceneCounters c0 = NestedSceneCounters();
  WarmWith(html, blocks, 0);
  const int64_t built = NestedSceneCounters().Builds - c0.Builds;
  ASSERT_GT(built, 20);

  THtmlNestedSceneKeep keep;
  THtmlSceneContextScope scope;
  scope.SetNestedSceneKeep(&keep);
  expectSame(WarmWith(html, blocks, 3), "kept");
  EXPECT_GT(keep.Count(), 20);
  // WarmWith starts each run from new caches: this run finds nothing there, all in the keep.
  c0 = NestedSceneCounters();
  expectSame(WarmWith(html, blocks, 0), "from the keep");
  const THtmlNestedSceneCounters c1 = NestedSceneCounters();
  EXPECT_EQ(c1.Builds - c0.Builds, 0) << "of " << built << " without the keep";
  EXPECT_GT(c1.KeepHits - c0.KeepHits, 20);
}
