// Text layouts kept from an earlier build of the same block list: a repeat build takes them and
// gives the scene a fresh build gives; anything the layout reads that differs (the blocks, the
// document width, the place, the text measurer, the scene context, the natural sizes, a viewer, a
// nested level) lays the text out again; the scene's finalisation drops them.
#include <gtest/gtest.h>

#include <functional>

#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/scene/kivHtml.SceneBlocks.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneDump.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneItems.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneTables.h"
#include "html/scene/kivHtml.SceneWarm.h"
#include "html/text/kivHtml.TextMeasure.h"
#include "scene_blocks_test_util.h"
#include "scene_build_test_util.h"

using namespace kivHtml;
using namespace kivSceneBlocksTest;

namespace {

class SceneKeptTexts : public kivSceneBuildTest::TSceneStateTest {
protected:
  void SetUp() override { ClearKeptBlockTexts(); }
  void TearDown() override { ClearKeptBlockTexts(); }

  // Plain text, a text cut at a fixed height, a text with percent paddings, a picture in the text
  // and a table between them.
  static THtmlLayoutBlocks Document()
  {
    THtmlLayoutBlocks blocks{Paragraph(QStringLiteral("Liebe Kundin, lieber Kunde, diese Woche haben wir besondere "
                                                      "Preise für Sie und noch etwas mehr Text zum Umbrechen"),
                                       0, 8)};
    THtmlLayoutBlock cut = Paragraph(QString(40, u'x').replace(QStringLiteral("xxxx"), QStringLiteral("Wort ")), 4, 4);
    cut.HeightPx = 20;
    blocks << cut;
    THtmlLayoutBlock padded = Paragraph(QStringLiteral("Mit Innenabstand in Prozent der Breite"), 4, 4);
    padded.PaddingLeftPercent = 10;
    padded.PaddingRightPercent = 5;
    blocks << padded;
    blocks << Table(QStringLiteral("t1"), 2, 2);
    THtmlLayoutBlock picture = Paragraph(QStringLiteral("Vor dem Bild"), 4, 4);
    THtmlLayoutRun image;
    image.Kind = THtmlLayoutRunKind::mlrImage;
    image.ImageUrl = QStringLiteral("https://bilder.example/a.png");
    picture.Runs << image << TextRun(QStringLiteral("nach dem Bild"));
    blocks << picture;
    return blocks;
  }

  static std::string Build(const THtmlLayoutBlocks &ABlocks, float AWidth = 500, bool ATopLevel = true,
                           const THtmlLayoutKernel &AKernel = THtmlLayoutKernel(), IHtmlSceneViewer *AViewer = nullptr)
  {
    THtmlSceneDumpLists lists;
    const float height = BuildSceneBlock(ABlocks, ATopLevel, AViewer, lists.Items, AKernel, AWidth);
    return "height " + std::to_string(height) + "\n" + SceneDumpToText(lists);
  }
  // The same blocks built with nothing kept.
  static std::string Fresh(const THtmlLayoutBlocks &ABlocks, float AWidth = 500,
                           const THtmlLayoutKernel &AKernel = THtmlLayoutKernel())
  {
    ClearKeptBlockTexts();
    return Build(ABlocks, AWidth, true, AKernel);
  }
  // The texts a build takes from the kept ones.
  static int Taken(const std::function<void()> &ABuild)
  {
    const int64_t before = KeptBlockTextHits();
    ABuild();
    return int(KeptBlockTextHits() - before);
  }
};

} // namespace

TEST_F(SceneKeptTexts, RepeatBuildTakesTheKeptTextsAndGivesTheFreshScene)
{
  const THtmlLayoutBlocks blocks = Document();
  const std::string first = Build(blocks);
  ASSERT_NE(first.find("Umbrechen"), std::string::npos);
  std::string again;
  EXPECT_EQ(Taken([&] { again = Build(blocks); }), 4);
  EXPECT_EQ(again, first);
  // A copy of the list shares its buffer: the same blocks.
  const THtmlLayoutBlocks copy = blocks;
  EXPECT_EQ(Taken([&] { again = Build(copy); }), 4);
  EXPECT_EQ(again, first);
  EXPECT_EQ(Fresh(blocks), first);
}

TEST_F(SceneKeptTexts, WhatTheLayoutReadsChangedLaysOutAgain)
{
  struct TCase {
    const char *Name;
    // Changes an input of the second build (blocks, width, kernel); the scene must be the one a
    // build with nothing kept gives under the same change.
    std::function<void(THtmlLayoutBlocks &, float &, THtmlLayoutKernel &)> Change;
    int Taken;
  };
  const TCase cases[] = {
      {"a text changed in place",
       [](THtmlLayoutBlocks &B, float &, THtmlLayoutKernel &) { B[0].Runs[0].Text = QStringLiteral("anders"); }, 0},
      {"another width", [](THtmlLayoutBlocks &, float &W, THtmlLayoutKernel &) { W = 320; }, 0},
      {"the first text lower down", [](THtmlLayoutBlocks &B, float &, THtmlLayoutKernel &) { B[0].MarginTop = 40; },
       0},
      // The kernel keeps the padded block's box; the document's width alone resolves its paddings.
      {"the document width under a kept box",
       [](THtmlLayoutBlocks &, float &W, THtmlLayoutKernel &K) {
         W = 600;
         K = KernelWith(2, TRectF{0, 80, 500, 120}, TRectF{0, 80, 500, 120});
       },
       0},
      {"the picture's natural size became known",
       [](THtmlLayoutBlocks &, float &, THtmlLayoutKernel &) {
         bool changed = false;
         THtmlImageLock lock;
         StoreImageNaturalSize(lock, QStringLiteral("https://bilder.example/a.png"), QSizeF(200, 150), changed);
       },
       0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    ClearKeptBlockTexts();
    THtmlLayoutBlocks blocks = Document();
    float width = 500;
    THtmlLayoutKernel kernel;
    if (std::string(c.Name) == "the document width under a kept box")
      kernel = KernelWith(2, TRectF{0, 80, 500, 120}, TRectF{0, 80, 500, 120});
    const std::string first = Build(blocks, width, true, kernel);
    c.Change(blocks, width, kernel);
    std::string second;
    EXPECT_EQ(Taken([&] { second = Build(blocks, width, true, kernel); }), c.Taken);
    EXPECT_NE(second, first);
    EXPECT_EQ(second, Fresh(blocks, width, kernel));
  }
}

TEST_F(SceneKeptTexts, AnotherMeasurerContextViewerOrLevelLaysOutAgain)
{
  const THtmlLayoutBlocks blocks = Document();
  const std::string first = Build(blocks);
  {
    const std::shared_ptr<IHtmlRawTextMeasurer> previous = SetHtmlRawTextMeasurer(std::make_shared<TWideTextMeasurer>());
    std::string wide;
    EXPECT_EQ(Taken([&] { wide = Build(blocks); }), 0);
    EXPECT_NE(wide, first);
    EXPECT_EQ(wide, Fresh(blocks));
    SetHtmlRawTextMeasurer(previous);
  }
  {
    THtmlSceneContextScope scope;
    scope.SetDocumentViewportWidth(800);
    EXPECT_EQ(Taken([&] { Build(blocks); }), 0);
  }
  kivSceneBuildTest::THtmlFakeSceneViewer viewer;
  EXPECT_EQ(Taken([&] { Build(blocks, 500, true, THtmlLayoutKernel(), &viewer); }), 0);
  EXPECT_EQ(Taken([&] { Build(blocks, 500, false); }), 0);
  // Back under the first state a build keeps them again, and the next takes them.
  EXPECT_EQ(Taken([&] { Build(blocks); }), 0);
  std::string again;
  EXPECT_EQ(Taken([&] { again = Build(blocks); }), 4);
  EXPECT_EQ(again, first);
  // Neither a viewer's build nor a nested one took or kept anything.
  EXPECT_EQ(Taken([&] { Build(blocks, 500, true, THtmlLayoutKernel(), &viewer); }), 0);
  EXPECT_EQ(Taken([&] { Build(blocks, 500, false); }), 0);
}

// A laid-out newsletter (headings, linked text, pictures, tables, a floated picture beside text)
// warmed twice: the second warm-up takes every text layout and table run and its scene equals,
// item for item, one built with nothing kept.
TEST_F(SceneKeptTexts, WarmedNewsletterEqualsAFreshBuild)
{
  QString body;
  for (int i = 0; i < 40; ++i)
    body += QStringLiteral("<div class=\"teaser\"><h2>Angebot der Woche %1</h2><p>Liebe Kundin, lieber Kunde, "
                           "diese Woche haben wir <b>besondere</b> Preise f&uuml;r Sie. <a href=\"https://shop.test/%1\">"
                           "Jetzt ansehen</a></p><img src=\"https://shop.test/%1.jpg\" width=\"160\" height=\"80\" "
                           "style=\"float:left\"><p style=\"padding-left:5%\">Neben dem Bild steht ein l&auml;ngerer "
                           "Text, der um das Bild herum flie&szlig;t und mehrere Zeilen braucht.</p>"
                           "<table width=\"100%\"><tr><td>Artikel %1</td><td align=\"right\">19,99 &euro;</td></tr>"
                           "</table></div>")
                .arg(i);
  const QString html = QStringLiteral("<html><head><style>h2{font-size:20px}.teaser{padding:8px}</style></head>"
                                      "<body style=\"width:600px\">") +
                       body + QStringLiteral("</body></html>");
  const THtmlLayoutBlocks blocks = GetCachedHtmlLayout(html, QString(), 600, 600);
  ASSERT_GT(blocks.size(), 200);
  const QString key = MakeSceneCacheKey(html, true, false, 600, 0);
  const auto warm = [&]() {
    DocumentSceneCache()->Clear();
    EXPECT_TRUE(BuildWarmScene(html, blocks, {}, true, 600));
    const THtmlSceneCacheEntryPtr entry = DocumentSceneCache()->FindAndTouch(key);
    return entry ? entry->Items : THtmlPaintItems();
  };
  const THtmlPaintItems first = warm();
  ASSERT_GT(first.size(), 200);
  const int64_t tables = KeptTableRunHits();
  THtmlPaintItems again;
  EXPECT_GE(Taken([&] { again = warm(); }), 80);
  EXPECT_GE(KeptTableRunHits() - tables, 40);
  ClearKeptBlockTexts();
  ClearKeptTableRuns();
  const THtmlPaintItems fresh = warm();
  ASSERT_EQ(again.size(), fresh.size());
  for (qsizetype i = 0; i < fresh.size(); ++i)
    ASSERT_TRUE(again[i] == fresh[i]) << i;
  EXPECT_TRUE(first == fresh);
  ClearKeptTableRuns();
}

TEST(SceneKeptTextsLifetime, TheScenesFinalisationDropsThem)
{
  const THtmlLayoutBlocks blocks{Paragraph(QStringLiteral("Hallo Welt"))};
  THtmlPaintItems items;
  {
    THtmlSceneLifetime lifetime;
    BuildSceneBlock(blocks, true, nullptr, items, THtmlLayoutKernel(), 500);
    const int64_t before = KeptBlockTextHits();
    BuildSceneBlock(blocks, true, nullptr, items, THtmlLayoutKernel(), 500);
    EXPECT_EQ(KeptBlockTextHits() - before, 1);
  }
  {
    THtmlSceneLifetime lifetime;
    const int64_t before = KeptBlockTextHits();
    BuildSceneBlock(blocks, true, nullptr, items, THtmlLayoutKernel(), 500);
    EXPECT_EQ(KeptBlockTextHits() - before, 0);
  }
  // Without the scene's caches nothing is kept.
  BuildSceneBlock(blocks, true, nullptr, items, THtmlLayoutKernel(), 500);
  const int64_t before = KeptBlockTextHits();
  BuildSceneBlock(blocks, true, nullptr, items, THtmlLayoutKernel(), 500);
  EXPECT_EQ(KeptBlockTextHits() - before, 0);
}
