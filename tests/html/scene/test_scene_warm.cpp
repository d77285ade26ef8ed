// The background warm-up: the warm width and its key, a scene already cached, the scene equal to
// a direct build at that width, the private thread context during the build and the caller's
// context afterwards, natural sizes that change mid-build (nothing stored), failing builds, the
// oldest of 32 cached scenes dropped by the 33rd, and the warm-up thread: its 8 MiB stack and the
// result handed back on the receiver's thread (never to a receiver that is gone).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <pthread.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>

#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Log.h"
#include "html/scene/kivHtml.SceneBlocks.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneItems.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneTables.h"
#include "html/scene/kivHtml.SceneWarm.h"
#include "html/text/kivHtml.TextMeasure.h"
#include "platform/rtl/Exception.h"
#include "scene_blocks_test_util.h"
#include "scene_build_test_util.h"

using namespace kivHtml;
using namespace kivSceneBlocksTest;

namespace {

// Measures by the fake rule and calls a test's hook on every measurement (on the building thread).
class TWarmTestMeasurer final : public IHtmlRawTextMeasurer {
public:
  std::function<void(const QString &)> OnMeasure;
  float RawTextWidth(const QString &AText, uint8_t AStyles, const QString &AFamily, float ASizePx) override
  {
    if (OnMeasure)
      OnMeasure(AText);
    return FFake.RawTextWidth(AText, AStyles, AFamily, ASizePx);
  }

private:
  THtmlFakeTextMeasurer FFake;
};

class SceneWarm : public kivSceneBuildTest::TSceneStateTest {
protected:
  void SetUp() override
  {
    FMeasurer = std::make_shared<TWarmTestMeasurer>();
    FPrevious = SetHtmlRawTextMeasurer(FMeasurer);
  }
  void TearDown() override
  {
    SetHtmlRawTextMeasurer(FPrevious);
    SetMailComponentLogSink(nullptr);
  }

  static THtmlLayoutBlocks Blocks(const QString &AText)
  {
    return {Paragraph(AText, 4, 4), Paragraph(QStringLiteral("Zweiter Absatz mit etwas mehr Text"), 4, 12)};
  }
  static THtmlBrowserPreloadHints ImageHints()
  {
    return {{QStringLiteral("https://bilder.example/kopf.png"), THtmlBrowserPreloadKind::hbpkImage, {}, {}}};
  }
  static QString Key(const QString &AHtml, float AWidth, int64_t AGeneration = 0, bool ARemote = true)
  {
    return MakeSceneCacheKey(AHtml, ARemote, false, AWidth, AGeneration);
  }

  std::shared_ptr<TWarmTestMeasurer> FMeasurer;
  std::shared_ptr<IHtmlRawTextMeasurer> FPrevious;
};

const QString KWarmHtml = QStringLiteral("<style>p{color:red}</style><p>Hallo Welt</p>");

} // namespace

TEST_F(SceneWarm, WarmWidthAndItsKey)
{
  struct TCase {
    float Width;
    bool Expected;
    float KeyWidth;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const TCase cases[] = {{80, true, 120},   {1.5f, true, 120}, {119.5f, true, 120}, {120, true, 120},
                         {640, true, 640},  {1, false, 0},     {0, false, 0},       {-5, false, 0},
                         {nan, false, 0}};
  for (const TCase &c : cases) {
    DocumentSceneCache()->Clear();
    EXPECT_EQ(BuildWarmScene(KWarmHtml, Blocks(QStringLiteral("Hallo Welt")), {}, true, c.Width), c.Expected)
        << c.Width;
    EXPECT_EQ(DocumentSceneCache()->Count(), c.Expected ? 1 : 0) << c.Width;
    if (c.Expected)
      EXPECT_NE(DocumentSceneCache()->Find(Key(KWarmHtml, c.KeyWidth)), nullptr) << c.Width;
  }
  // Blank HTML or no blocks: nothing is built or stored.
  EXPECT_FALSE(BuildWarmScene(QStringLiteral(" \r\n\t"), Blocks(QStringLiteral("x")), {}, true, 600));
  EXPECT_FALSE(BuildWarmScene(KWarmHtml, {}, {}, true, 600));
  EXPECT_EQ(WarmSceneWidth(80), 120.0f);
  EXPECT_EQ(WarmSceneWidth(300), 300.0f);
}

TEST_F(SceneWarm, SceneEqualsADirectBuildAtTheWarmWidth)
{
  const THtmlLayoutBlocks blocks = Blocks(QStringLiteral("Ein Absatz, der bei 120 Pixeln mehrmals umbricht"));
  ASSERT_TRUE(BuildWarmScene(KWarmHtml, blocks, {}, true, 80));
  const THtmlSceneCacheEntryPtr entry = DocumentSceneCache()->Find(Key(KWarmHtml, 120));
  ASSERT_NE(entry, nullptr);

  THtmlLayoutKernel kernel;
  BuildHtmlLayoutKernel(blocks, kernel, 120);
  THtmlPaintItems items;
  float flow = 0;
  {
    THtmlSceneContextScope scope;
    scope.SetEmbeddedStylesText(BuildEmbeddedStylesMarkup(KWarmHtml));
    scope.SetDocumentViewportWidth(120);
    flow = BuildSceneBlock(blocks, true, nullptr, items, kernel, 120);
  }
  ASSERT_FALSE(items.isEmpty());
  EXPECT_TRUE(entry->Items == items);
  EXPECT_EQ(entry->ItemVisualBounds.size(), items.size());
  float bottom = 0;
  for (const THtmlPaintItem &item : items)
    bottom = std::max(bottom, item.Rect.Bottom);
  EXPECT_FLOAT_EQ(entry->Height, std::max(bottom + 8, flow));
  EXPECT_GT(entry->Height, 0);
}

TEST_F(SceneWarm, RepeatWarmUpOfTheSameBlocksTakesItsSolvedTables)
{
  THtmlLayoutBlocks blocks = Blocks(QStringLiteral("Vor der Tabelle"));
  blocks << Table(QStringLiteral("t1"), 2, 2) << Paragraph(QStringLiteral("Dazwischen"), 4, 4)
         << Table(QStringLiteral("t2"), 1, 3);
  ClearKeptTableRuns();
  // Each build gets a snapshot of its own; the second is equal to the first.
  const auto build = [&](int &ATaken) {
    DocumentSceneCache()->Clear();
    const int64_t before = KeptTableRunHits();
    EXPECT_TRUE(BuildWarmScene(KWarmHtml, blocks, ImageHints(), true, 500));
    ATaken = int(KeptTableRunHits() - before);
    const THtmlSceneCacheEntryPtr entry = DocumentSceneCache()->FindAndTouch(Key(KWarmHtml, 500));
    return entry ? entry->Items : THtmlPaintItems();
  };
  int taken = -1;
  const THtmlPaintItems first = build(taken);
  ASSERT_FALSE(first.isEmpty());
  EXPECT_EQ(taken, 0);
  EXPECT_TRUE(build(taken) == first);
  EXPECT_EQ(taken, 2);
  // A natural size arriving changes the snapshot's content: the tables are solved again.
  bool changed = false;
  {
    THtmlImageLock lock;
    StoreImageNaturalSize(lock, ImageHints()[0].Url, QSizeF(600, 200), changed);
  }
  ASSERT_TRUE(changed);
  THtmlImageNaturalSizeSnapshot snapshot;
  const int64_t generation = SnapshotImageNaturalSizes(ImageHints(), true, snapshot);
  DocumentSceneCache()->Clear();
  const int64_t before = KeptTableRunHits();
  ASSERT_TRUE(BuildWarmScene(KWarmHtml, blocks, ImageHints(), true, 500));
  EXPECT_EQ(KeptTableRunHits() - before, 0);
  const THtmlSceneCacheEntryPtr entry = DocumentSceneCache()->Find(Key(KWarmHtml, 500, generation));
  ASSERT_NE(entry, nullptr);
  // and equal to a build with nothing kept
  const THtmlPaintItems solved = entry->Items;
  ClearKeptTableRuns();
  DocumentSceneCache()->Clear();
  ASSERT_TRUE(BuildWarmScene(KWarmHtml, blocks, ImageHints(), true, 500));
  const THtmlSceneCacheEntryPtr fresh = DocumentSceneCache()->Find(Key(KWarmHtml, 500, generation));
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(fresh->Items == solved);
  ClearKeptTableRuns();
}

TEST_F(SceneWarm, BuildsOnAPrivateContextAndRestoresTheCallers)
{
  kivSceneBuildTest::THtmlFakeSceneViewer viewer;
  THtmlSceneContextScope outer;
  outer.SetActiveViewer(&viewer);
  outer.SetDocumentViewportWidth(777);
  outer.SetEmbeddedStylesText(QStringLiteral("<style>viewer</style>"));
  const THtmlSceneThreadContext before = SceneThreadContext();

  bool seen = false;
  THtmlSceneThreadContext during;
  FMeasurer->OnMeasure = [&](const QString &) {
    if (!seen)
      during = SceneThreadContext();
    seen = true;
  };
  ASSERT_TRUE(BuildWarmScene(KWarmHtml, Blocks(QStringLiteral("Hallo privater Kontext")), ImageHints(), true, 300));
  ASSERT_TRUE(seen);
  EXPECT_EQ(during.ActiveViewer, nullptr);
  EXPECT_EQ(during.DocumentViewportWidth, 300.0f);
  EXPECT_EQ(during.EmbeddedStylesText, BuildEmbeddedStylesMarkup(KWarmHtml));
  EXPECT_TRUE(during.WarmBuild);
  EXPECT_EQ(during.WarmBuildImageGeneration, 0);
  EXPECT_NE(during.NaturalSizeSnapshot, nullptr);
  EXPECT_TRUE(SceneThreadContext() == before);
}

TEST_F(SceneWarm, CachedSceneAnswersWithoutBuilding)
{
  bool changed = false;
  {
    THtmlImageLock lock;
    StoreImageNaturalSize(lock, ImageHints()[0].Url, QSizeF(600, 200), changed);
  }
  ASSERT_TRUE(changed);
  THtmlImageNaturalSizeSnapshot snapshot;
  const int64_t generation = SnapshotImageNaturalSizes(ImageHints(), true, snapshot);
  ASSERT_GT(generation, 0);
  auto sentinel = std::make_shared<THtmlSceneCacheEntry>();
  sentinel->Height = 12345;
  DocumentSceneCache()->Insert(Key(KWarmHtml, 500, generation), sentinel);
  // A build would fail here.
  FMeasurer->OnMeasure = [](const QString &) { throw EConvertError(QStringLiteral("gebaut")); };
  EXPECT_TRUE(BuildWarmScene(KWarmHtml, Blocks(QStringLiteral("Hallo aus dem Cache")), ImageHints(), true, 500));
  EXPECT_EQ(DocumentSceneCache()->Find(Key(KWarmHtml, 500, generation)), sentinel);
  EXPECT_EQ(DocumentSceneCache()->Count(), 1);
  // Without remote images the same hint does not count: another generation, another key.
  EXPECT_FALSE(BuildWarmScene(KWarmHtml, Blocks(QStringLiteral("Hallo ohne entfernte Bilder")), ImageHints(), false, 500));
}

TEST_F(SceneWarm, ImagesArrivingDuringTheBuildDiscardTheScene)
{
  struct TCase {
    const char *What;
    QSizeF Size;  // stored for the hint's image during the build; empty: nothing arrives
    bool Expected;
  };
  const TCase cases[] = {{"nothing arrives", QSizeF(), true},
                         {"the hint's image gets its size", QSizeF(320, 240), false}};
  for (const TCase &c : cases) {
    DocumentSceneCache()->Clear();
    bool stored = false;
    FMeasurer->OnMeasure = [&](const QString &) {
      if (stored || c.Size.isEmpty())
        return;
      stored = true;
      bool changed = false;
      THtmlImageLock lock;
      StoreImageNaturalSize(lock, ImageHints()[0].Url, c.Size, changed);
    };
    const int64_t revisionBefore = ImageNaturalSizeRevision();
    EXPECT_EQ(BuildWarmScene(QString::fromLatin1(c.What), Blocks(QStringLiteral("Bild: %1").arg(QLatin1String(c.What))),
                             ImageHints(), true, 400),
              c.Expected)
        << c.What;
    EXPECT_EQ(DocumentSceneCache()->Count(), c.Expected ? 1 : 0) << c.What;
    EXPECT_EQ(ImageNaturalSizeRevision() > revisionBefore, !c.Expected) << c.What;
  }
}

TEST_F(SceneWarm, FailingBuilds)
{
  QStringList log;
  SetMailComponentLogSink([&](const QString &AChannel, const QString &AText) { log << AChannel + QLatin1Char(' ') + AText; });
  const THtmlSceneThreadContext before = SceneThreadContext();
  FMeasurer->OnMeasure = [](const QString &) { throw EConvertError(QStringLiteral("kaputt")); };
  EXPECT_FALSE(BuildWarmScene(KWarmHtml, Blocks(QStringLiteral("Hallo Ausnahme")), {}, true, 400));
  EXPECT_EQ(log, QStringList{QStringLiteral("MAILHTML background scene warmup failed: EConvertError: kaputt")});
  EXPECT_EQ(DocumentSceneCache()->Count(), 0);
  EXPECT_TRUE(SceneThreadContext() == before);
  // Other exceptions reach the caller, with the context restored all the same.
  FMeasurer->OnMeasure = [](const QString &) { throw std::runtime_error("fremd"); };
  EXPECT_THROW(BuildWarmScene(KWarmHtml, Blocks(QStringLiteral("Hallo fremde Ausnahme")), {}, true, 400),
               std::runtime_error);
  EXPECT_TRUE(SceneThreadContext() == before);
  EXPECT_EQ(DocumentSceneCache()->Count(), 0);
}

// A scene above the shared cache's entry budget (a mail of a megabyte or more) is still warmed:
// it waits in the hand-off slot for the viewer's lookup instead of being built and thrown away.
TEST_F(SceneWarm, OversizedSceneWaitsForTheViewer)
{
  // 40 images sharing one alternative text of 512 Ki characters: 40 MiB by the cache's estimate.
  const QString alt(512 * 1024, u'a');
  THtmlLayoutBlocks blocks = Blocks(QStringLiteral("Vor den Bildern"));
  for (int i = 0; i < 40; ++i)
    blocks << ImageBlock(QStringLiteral("https://bilder.example/%1.png").arg(i), 40, 20, alt);
  const QString html = QStringLiteral("<p>Grosse Mail</p>");
  int measured = 0;
  FMeasurer->OnMeasure = [&](const QString &) { ++measured; };
  ASSERT_TRUE(BuildWarmScene(html, blocks, {}, true, 600));
  EXPECT_GT(measured, 0);
  EXPECT_EQ(DocumentSceneCache()->Count(), 0);
  EXPECT_EQ(DocumentSceneCache()->HandOffKey(), Key(html, 600));
  const THtmlSceneCacheEntryPtr found = DocumentSceneCache()->Find(Key(html, 600));
  ASSERT_NE(found, nullptr);
  EXPECT_GT(EstimateSceneCacheEntryBytes(*found), THtmlDocumentSceneCache::KMaxEntryBytes);
  EXPECT_EQ(found->Items.size(), blocks.size());
  // Warmed again before the viewer looked: found, nothing built.
  measured = 0;
  EXPECT_TRUE(BuildWarmScene(html, blocks, {}, true, 600));
  EXPECT_EQ(measured, 0);
  // The viewer's lookup takes it; afterwards the cache holds nothing of it.
  const THtmlSceneCacheEntryPtr taken = DocumentSceneCache()->FindAndTouch(Key(html, 600));
  EXPECT_EQ(taken, found);
  EXPECT_EQ(DocumentSceneCache()->Find(Key(html, 600)), nullptr);
  // Images that arrive during the build still discard it (the texts laid out anew, so that the
  // build measures and the image arrives while it runs).
  DocumentSceneCache()->Clear();
  ClearKeptBlockTexts();
  FMeasurer->OnMeasure = [&](const QString &) {
    if (measured++ != 0)
      return;
    bool changed = false;
    THtmlImageLock lock;
    StoreImageNaturalSize(lock, ImageHints()[0].Url, QSizeF(64, 32), changed);
  };
  EXPECT_FALSE(BuildWarmScene(html, blocks, ImageHints(), true, 600));
  EXPECT_TRUE(DocumentSceneCache()->HandOffKey().isEmpty());
}

TEST_F(SceneWarm, TheThirtyThirdSceneDropsTheOldest)
{
  auto html = [](int AIndex) { return QStringLiteral("<p>Dokument %1</p>").arg(AIndex); };
  for (int i = 1; i <= 33; ++i)
    ASSERT_TRUE(BuildWarmScene(html(i), Blocks(QStringLiteral("Dokument %1").arg(i)), {}, false, 600)) << i;
  EXPECT_EQ(DocumentSceneCache()->Count(), 32);
  EXPECT_EQ(DocumentSceneCache()->Find(Key(html(1), 600, 0, false)), nullptr);
  EXPECT_NE(DocumentSceneCache()->Find(Key(html(2), 600, 0, false)), nullptr);
  EXPECT_NE(DocumentSceneCache()->Find(Key(html(33), 600, 0, false)), nullptr);
  EXPECT_EQ(DocumentSceneCache()->KeysInOrder().last(), Key(html(33), 600, 0, false));
}

TEST_F(SceneWarm, WarmUpThreadHasTheStackAndReportsOnTheReceiversThread)
{
  size_t stack = 0;
  QThread *builder = nullptr;
  FMeasurer->OnMeasure = [&](const QString &) {
    builder = QThread::currentThread();
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
  };
  QObject receiver;
  int calls = 0;
  bool result = false;
  QThread *calledOn = nullptr;
  THtmlWarmSceneRequest request{KWarmHtml, Blocks(QStringLiteral("Hallo Stapel des Fadens")), {}, true, 500};
  QThread *thread = StartWarmSceneBuild(request, &receiver, [&](bool AResult) {
    ++calls;
    result = AResult;
    calledOn = QThread::currentThread();
  });
  ASSERT_NE(thread, nullptr);
  QElapsedTimer timer;
  timer.start();
  while (calls == 0 && timer.elapsed() < 30000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(calls, 1);
  EXPECT_TRUE(result);
  EXPECT_EQ(calledOn, QThread::currentThread());
  EXPECT_NE(builder, QThread::currentThread());
  EXPECT_GE(stack, KHtmlSceneThreadStackBytes);
  EXPECT_NE(DocumentSceneCache()->Find(Key(KWarmHtml, 500)), nullptr);

  // A receiver that is gone before the result arrives is not called.
  auto gone = std::make_unique<QObject>();
  int goneCalls = 0;
  QPointer<QThread> second = StartWarmSceneBuild({QStringLiteral("<p>zwei</p>"), Blocks(QStringLiteral("zwei")), {}, true, 500},
                                                 gone.get(), [&](bool) { ++goneCalls; });
  gone.reset();
  ASSERT_FALSE(second.isNull());
  EXPECT_TRUE(second->wait(30000));
  for (int i = 0; i < 10; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(goneCalls, 0);
}
