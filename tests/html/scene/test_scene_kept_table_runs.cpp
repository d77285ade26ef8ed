// Table runs kept from an earlier build of the same block list: a repeat build takes them and
// gives the scene a fresh build gives; anything a solve reads that differs (the blocks, the width,
// the place, the image state, the text measurer, the scene context, a viewer, a nested level)
// solves the run again; two documents are kept and the scene's finalisation drops them.
#include <gtest/gtest.h>

#include <functional>

#include "html/scene/kivHtml.SceneBlocks.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneDump.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneTables.h"
#include "html/text/kivHtml.TextMeasure.h"
#include "scene_blocks_test_util.h"
#include "scene_build_test_util.h"

using namespace kivHtml;
using namespace kivSceneBlocksTest;

namespace {

class SceneKeptTableRuns : public kivSceneBuildTest::TSceneStateTest {
protected:
  void SetUp() override { ClearKeptTableRuns(); }
  void TearDown() override { ClearKeptTableRuns(); }

  static THtmlLayoutBlocks Document()
  {
    THtmlLayoutBlocks blocks{Paragraph(QStringLiteral("Vorspann mit etwas Text"), 0, 8)};
    // Percent paddings are resolved at the cell's width, a row span leaves a slot to the next row.
    THtmlLayoutBlocks t1 = Table(QStringLiteral("t1"), 3, 2);
    t1[0].CellItems[0].PaddingLeftPercent = 10;
    t1[0].CellItems[1].RowSpan = 2;
    t1[1].CellItems.removeLast();
    t1[1].Cells.removeLast();
    blocks << t1;
    blocks << Paragraph(QStringLiteral("Zwischen den Tabellen"), 8, 8);
    const THtmlLayoutCell image = ImageCell(QStringLiteral("https://bilder.example/a.png"));
    THtmlLayoutBlock picture = TableRow(QStringLiteral("t2"), {image, TextCell(QStringLiteral("Bildunterschrift"), 1)});
    blocks << picture;
    return blocks;
  }

  struct TBuild {
    std::string Dump;
    THtmlPaintItems Items;
  };
  static TBuild Build(const THtmlLayoutBlocks &ABlocks, float AWidth = 500, bool ATopLevel = true,
                      const THtmlLayoutKernel &AKernel = THtmlLayoutKernel())
  {
    THtmlSceneDumpLists lists;
    const float height = BuildSceneBlock(ABlocks, ATopLevel, nullptr, lists.Items, AKernel, AWidth);
    TBuild r;
    r.Dump = "height " + std::to_string(height) + "\n" + SceneDumpToText(lists);
    r.Items = lists.Items;
    return r;
  }
  // The same blocks built with nothing kept.
  static std::string Fresh(const THtmlLayoutBlocks &ABlocks, float AWidth = 500)
  {
    ClearKeptTableRuns();
    return Build(ABlocks, AWidth).Dump;
  }
  // The tables a build takes from the kept runs.
  static int Taken(const std::function<void()> &ABuild)
  {
    const int64_t before = KeptTableRunHits();
    ABuild();
    return int(KeptTableRunHits() - before);
  }
  static int Taken(const THtmlLayoutBlocks &ABlocks, float AWidth = 500, bool ATopLevel = true,
                   const THtmlLayoutKernel &AKernel = THtmlLayoutKernel())
  {
    return Taken([&] { Build(ABlocks, AWidth, ATopLevel, AKernel); });
  }
};

} // namespace

TEST_F(SceneKeptTableRuns, RepeatBuildTakesTheKeptRunsAndGivesTheFreshScene)
{
  const THtmlLayoutBlocks blocks = Document();
  const TBuild first = Build(blocks);
  EXPECT_EQ(KeptTableRunCount(), 2);
  TBuild again;
  EXPECT_EQ(Taken([&] { again = Build(blocks); }), 2);
  EXPECT_EQ(again.Dump, first.Dump);
  // A copy of the list shares its buffer: the same blocks.
  const THtmlLayoutBlocks copy = blocks;
  EXPECT_EQ(Taken(copy), 2);
  EXPECT_EQ(Fresh(blocks), first.Dump);
}

TEST_F(SceneKeptTableRuns, WhatTheSolveReadsChangedSolvesAgain)
{
  struct TCase {
    const char *Name;
    // Changes an input of the second build (blocks, width); the scene must be the one a build
    // with nothing kept gives under the same change.
    std::function<void(THtmlLayoutBlocks &, float &)> Change;
    bool SceneChanges = true; // else only the state the runs were solved under
  };
  const TCase cases[] = {
      {"a cell's text changed in place",
       [](THtmlLayoutBlocks &B, float &) { B[5].CellItems[1].Text = B[5].Cells[1] = QStringLiteral("anders"); }},
      {"another width", [](THtmlLayoutBlocks &, float &W) { W = 320; }},
      {"the table lower down",
       [](THtmlLayoutBlocks &B, float &) { B[0].MarginBottom = 40; }},
      {"the picture's natural size became known",
       [](THtmlLayoutBlocks &, float &) {
         bool changed = false;
         THtmlImageLock lock;
         StoreImageNaturalSize(lock, QStringLiteral("https://bilder.example/a.png"), QSizeF(200, 150), changed);
       }},
      {"the image cache's generation", [](THtmlLayoutBlocks &, float &) { RaiseImageCacheGeneration(); }, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    ClearKeptTableRuns();
    THtmlLayoutBlocks blocks = Document();
    const TBuild first = Build(blocks);
    float width = 500;
    c.Change(blocks, width);
    TBuild second;
    EXPECT_EQ(Taken([&] { second = Build(blocks, width); }), 0);
    if (c.SceneChanges)
      EXPECT_NE(second.Dump, first.Dump);
    EXPECT_EQ(second.Dump, Fresh(blocks, width));
  }
}

TEST_F(SceneKeptTableRuns, AnotherMeasurerOrContextSolvesAgain)
{
  const THtmlLayoutBlocks blocks = Document();
  Build(blocks);
  {
    const std::shared_ptr<IHtmlRawTextMeasurer> previous = SetHtmlRawTextMeasurer(std::make_shared<TWideTextMeasurer>());
    EXPECT_EQ(Taken(blocks), 0);
    SetHtmlRawTextMeasurer(previous);
  }
  {
    THtmlSceneContextScope scope;
    scope.SetEmbeddedStylesText(QStringLiteral("td { font-size: 30px }"));
    EXPECT_EQ(Taken(blocks), 0);
  }
  {
    THtmlSceneContextScope scope;
    scope.SetDocumentViewportWidth(800);
    EXPECT_EQ(Taken(blocks), 0);
  }
  // Each of those kept its runs under its own state: back under the first one, a build keeps
  // them again and the next takes them.
  EXPECT_EQ(Taken(blocks), 0);
  EXPECT_EQ(Taken(blocks), 2);
  // The kernel box of the first table moved right (the second table stays where it was).
  EXPECT_EQ(Taken(blocks, 500, true, KernelWith(1, TRectF{10, 0, 510, 50}, TRectF{10, 0, 510, 50})), 1);
}

TEST_F(SceneKeptTableRuns, OnlyTopLevelBuildsWithoutAViewerKeepRuns)
{
  const THtmlLayoutBlocks blocks = Document();
  Build(blocks, 500, false);
  EXPECT_EQ(KeptTableRunCount(), 0);
  EXPECT_EQ(Taken(blocks, 500, false), 0);
  THtmlPaintItems items;
  THtmlTableGroupMetricsMap metrics = BuildAutoTableMetrics(blocks, true, 500);
  ASSERT_FALSE(metrics.isEmpty());
  BuildSceneBlock(blocks, true, nullptr, items, THtmlLayoutKernel(), 500, &metrics);
  EXPECT_EQ(KeptTableRunCount(), 0);
  Build(blocks);
  EXPECT_EQ(KeptTableRunCount(), 2);
}

TEST_F(SceneKeptTableRuns, TwoDocumentsAreKept)
{
  const THtmlLayoutBlocks a = Document(), b = Document(), c = Table(QStringLiteral("t9"), 2, 2);
  Build(a);
  Build(b);
  EXPECT_EQ(KeptTableRunCount(), 4);
  EXPECT_EQ(Taken(a), 2);
  Build(c); // a was built last of a and b: b goes
  EXPECT_EQ(KeptTableRunCount(), 3);
  EXPECT_EQ(Taken(a), 2);
  EXPECT_EQ(Taken(b), 0);
}

TEST(SceneKeptTableRunsLifetime, TheScenesFinalisationDropsThem)
{
  const THtmlLayoutBlocks blocks = Table(QStringLiteral("t1"), 2, 2);
  {
    THtmlSceneLifetime lifetime;
    THtmlPaintItems items;
    BuildSceneBlock(blocks, true, nullptr, items, THtmlLayoutKernel(), 500);
    EXPECT_EQ(KeptTableRunCount(), 1);
  }
  EXPECT_EQ(KeptTableRunCount(), 0);
  // Without the scene's caches nothing is kept.
  THtmlPaintItems items;
  BuildSceneBlock(blocks, true, nullptr, items, THtmlLayoutKernel(), 500);
  EXPECT_EQ(KeptTableRunCount(), 0);
}
