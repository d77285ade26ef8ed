// The viewer seam's services: displayed image sizes, rendered sizes from bitmaps and stored
// natural sizes, the bitmap lookup, the disk-cache hooks and the document scene cache.
#include <gtest/gtest.h>

#include <functional>

#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneViewer.h"
#include "scene_build_test_util.h"

using namespace kivHtml;
using namespace kivSceneBuildTest;

namespace {

class SceneViewer : public TSceneStateTest {};

THtmlSceneCacheEntryPtr ViewerEntryWithText(int AChars)
{
  auto e = std::make_shared<THtmlSceneCacheEntry>();
  THtmlPaintItem item;
  item.Text = QString(AChars, u'x');
  e->Items.append(item);
  return e;
}

} // namespace

TEST(SceneViewerSizes, DisplaySizeRules)
{
  struct TCase {
    bool Fit;
    float NW, NH, RW, RH, AW, EW, EH;
  } cases[] = {
      {false, 0, 0, 0, 0, 500, 28, 28},     {false, 0, 0, 0, 0, 100, 24, 24},  {true, 600, 400, 300, 0, 800, 300, 200},
      {true, 600, 400, 0, 100, 800, 150, 100}, {true, 600, 400, 0, 0, 300, 300, 200}, {false, 600, 400, 0, 0, 300, 600, 400},
      {true, 0, 0, 50, 0, 800, 50, 34},     {false, 0, 0, 0, 40, 800, 28, 40}, {true, 10, 5, 0, 0, 800, 10, 5},
      {false, 100000, 10, 0, 0, 0, 32768, 3.2768f}, {true, 100, 50, 200, 0, 150, 150, 75},
      // A stated width only, nothing known of the picture: room for the placeholder's glyph and
      // text line, square when narrower; fitted first to the room there is.
      {true, 0, 0, 600, 0, 800, 600, 34},   {true, 0, 0, 600, 0, 250, 250, 34}, {false, 0, 0, 20, 0, 800, 20, 20},
      {true, 0, 0, 1, 0, 800, 1, 1},        {true, 600, 300, 600, 0, 800, 600, 300}};
  for (const TCase &c : cases) {
    float w = -1, h = -1;
    ComputeImageDisplaySize(c.Fit, w, h, c.NW, c.NH, c.RW, c.RH, c.AW);
    EXPECT_NEAR(w, c.EW, 1e-3) << c.NW << "x" << c.NH << " req " << c.RW << "x" << c.RH << " in " << c.AW;
    EXPECT_NEAR(h, c.EH, 1e-3) << c.NW << "x" << c.NH << " req " << c.RW << "x" << c.RH << " in " << c.AW;
  }
}

TEST_F(SceneViewer, RenderedSizesUseNaturalSizesOfBitmapsAndUrls)
{
  QImage small(2048, 1024, QImage::Format_ARGB32_Premultiplied);
  small.fill(0xFF000000u);
  bool changed = false;
  {
    THtmlImageLock lock;
    StoreDecodedBitmap(lock, QStringLiteral("https://a.test/big.png"), small, QSizeF(4096, 2048));
    StoreImageNaturalSize(lock, QStringLiteral("https://a.test/pending.png"), QSizeF(600, 400), changed);
  }
  QImage bitmap;
  ASSERT_TRUE(TryGetViewerCachedBitmap(nullptr, QStringLiteral(" 'https://a.test/big.png' "), bitmap));
  float w = 0, h = 0;
  ComputeRenderedImageDimensions(bitmap, 0, 0, 10000, false, w, h);
  EXPECT_EQ(w, 4096);
  EXPECT_EQ(h, 2048);
  ComputeImageDimensionsForUrl(QStringLiteral("https://a.test/pending.png"), QImage(), true, h, w, 300, 0, 0);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 200);
  EXPECT_EQ(ComputeRenderedImageHeight(QStringLiteral("https://a.test/pending.png"), QImage(), 0, 0, 300, true), 200);
  EXPECT_EQ(ComputeRenderedImageHeight(QStringLiteral("https://a.test/unknown.png"), QImage(), 0, 0, 100, true), 24);
  EXPECT_FALSE(TryGetViewerCachedBitmap(nullptr, QStringLiteral("  "), bitmap));
  EXPECT_TRUE(bitmap.isNull());
}

TEST_F(SceneViewer, DiskCacheHooksMiss)
{
  QByteArray bytes("x");
  QString finalUrl = QStringLiteral("y"), type = QStringLiteral("z");
  EXPECT_FALSE(TryLoadPersistentImage(QStringLiteral("https://a.test/x"), bytes, finalUrl, type));
  EXPECT_TRUE(bytes.isEmpty() && finalUrl.isEmpty() && type.isEmpty());
  EXPECT_FALSE(StorePersistentImage(QStringLiteral("https://a.test/x"), QString(), QString(), QByteArray("1")));
  EXPECT_FALSE(RemovePersistentImage(QStringLiteral("https://a.test/x")));
}

TEST_F(SceneViewer, DocumentSceneCacheKeepsInsertionOrderAndBudget)
{
  THtmlDocumentSceneCache *cache = DocumentSceneCache();
  ASSERT_NE(cache, nullptr);
  for (int i = 0; i < 33; ++i)
    cache->Insert(QStringLiteral("k%1").arg(i), ViewerEntryWithText(10));
  EXPECT_EQ(cache->Count(), 32);
  EXPECT_EQ(cache->Find(QStringLiteral("k0")), nullptr);
  ASSERT_NE(cache->Find(QStringLiteral("k1")), nullptr);
  // A hit does not refresh; a replaced key moves to the end.
  cache->Insert(QStringLiteral("k1"), ViewerEntryWithText(20));
  EXPECT_EQ(cache->KeysInOrder().back(), QStringLiteral("k1"));
  cache->Insert(QStringLiteral("k33"), ViewerEntryWithText(10));
  EXPECT_EQ(cache->Find(QStringLiteral("k2")), nullptr);
  // Large scenes: the byte budget holds, oldest out; a viewer keeps the scene it holds.
  const THtmlSceneCacheEntryPtr held = cache->Find(QStringLiteral("k33"));
  for (int i = 0; i < 4; ++i)
    cache->Insert(QStringLiteral("big%1").arg(i), ViewerEntryWithText(12 << 20));  // 24 MiB of text each
  EXPECT_LE(cache->Bytes(), THtmlDocumentSceneCache::KMaxBytes);
  EXPECT_EQ(cache->Find(QStringLiteral("k33")), nullptr);
  EXPECT_EQ(cache->Find(QStringLiteral("big0")), nullptr);
  EXPECT_NE(cache->Find(QStringLiteral("big3")), nullptr);
  EXPECT_EQ(held->Items[0].Text.size(), 10);
  // A scene above half the budget is not kept and pushes nothing out, whichever way it comes in.
  cache->Insert(QStringLiteral("half"), ViewerEntryWithText(17 << 20)); // 34 MiB of text
  EXPECT_EQ(cache->Find(QStringLiteral("half")), nullptr);
  EXPECT_FALSE(cache->InsertIfAbsent(QStringLiteral("half"), ViewerEntryWithText(17 << 20)));
  EXPECT_EQ(cache->Find(QStringLiteral("half")), nullptr);
  EXPECT_NE(cache->Find(QStringLiteral("big3")), nullptr);
  EXPECT_NE(cache->Find(QStringLiteral("big2")), nullptr);
  cache->Insert(QStringLiteral("huge"), ViewerEntryWithText(40 << 20));
  EXPECT_EQ(cache->Find(QStringLiteral("huge")), nullptr);
  StoreNestedSource(QStringLiteral("source|a"), QStringLiteral("nested|a"));
  ClearSharedSceneCaches();
  EXPECT_EQ(cache->Count(), 0);
  EXPECT_EQ(cache->Bytes(), 0);
  EXPECT_EQ(NestedSourceCount(), 0);
}

// A warm-up's scene above the entry budget waits for its viewer in the hand-off slot: found, taken
// out by the viewer's lookup, and otherwise dropped by whatever the cache does next.
TEST_F(SceneViewer, OversizedWarmSceneIsHandedOffOnce)
{
  THtmlDocumentSceneCache *cache = DocumentSceneCache();
  ASSERT_NE(cache, nullptr);
  const QString big = QStringLiteral("big");
  // 34 MiB of text each, made once: the cases hand the same scenes in again.
  const THtmlSceneCacheEntryPtr bigScene = ViewerEntryWithText(17 << 20);
  const THtmlSceneCacheEntryPtr otherBig = ViewerEntryWithText(17 << 20);
  struct TCase {
    const char *What;
    std::function<void()> Then;
    bool Kept;
    const char *SlotAfter = ""; // the hand-off slot's key after Then (besides "big" when kept)
  };
  const TCase cases[] = {
      {"nothing else happens", [] {}, true},
      {"another scene is stored", [&] { cache->InsertIfAbsent(QStringLiteral("small2"), ViewerEntryWithText(10)); },
       false},
      {"a scene is replaced", [&] { cache->Insert(QStringLiteral("small"), ViewerEntryWithText(12)); }, false},
      {"another oversized scene is refused", [&] { cache->InsertIfAbsent(QStringLiteral("big2"), otherBig); },
       false},
      {"another hand-off", [&] { cache->InsertOrHandOff(QStringLiteral("big2"), otherBig); }, false,
       "big2"},
      {"the cache is cleared", [&] { cache->Clear(); }, false},
      {"a plain lookup", [&] { cache->Find(big); }, true},
      {"another key is taken", [&] { cache->FindAndTouch(QStringLiteral("small")); }, true},
  };
  for (const TCase &c : cases) {
    cache->Clear();
    cache->Insert(QStringLiteral("small"), ViewerEntryWithText(10));
    const int64_t bytes = cache->Bytes();
    const THtmlSceneCacheEntry *raw = bigScene.get();
    ASSERT_TRUE(cache->InsertOrHandOff(big, bigScene)) << c.What;
    // Held apart: the budgeted scenes and their figures stay as they were.
    EXPECT_EQ(cache->HandOffKey(), big) << c.What;
    EXPECT_EQ(cache->Count(), 1) << c.What;
    EXPECT_EQ(cache->Bytes(), bytes) << c.What;
    EXPECT_NE(cache->Find(QStringLiteral("small")), nullptr) << c.What;
    // A second store under the key finds it there.
    EXPECT_TRUE(cache->InsertOrHandOff(big, otherBig)) << c.What;
    EXPECT_TRUE(cache->InsertIfAbsent(big, ViewerEntryWithText(10))) << c.What;
    EXPECT_EQ(cache->Find(big).get(), raw) << c.What;
    c.Then();
    EXPECT_EQ(cache->HandOffKey(), c.Kept ? big : QString::fromLatin1(c.SlotAfter)) << c.What;
    const THtmlSceneCacheEntryPtr taken = cache->FindAndTouch(big);
    EXPECT_EQ(taken.get(), c.Kept ? raw : nullptr) << c.What;
    // Taken once: the cache holds no reference any more, the slot is free.
    EXPECT_EQ(cache->Find(big), nullptr) << c.What;
    EXPECT_EQ(cache->FindAndTouch(big), nullptr) << c.What;
    EXPECT_EQ(bigScene.use_count(), c.Kept ? 2 : 1) << c.What;
  }
  // A viewer that drops the scene it was handed before looking it up frees it.
  cache->Clear();
  ASSERT_TRUE(cache->InsertOrHandOff(big, ViewerEntryWithText(17 << 20)));
  const THtmlSceneCacheEntryPtr held = cache->Find(big);
  EXPECT_FALSE(cache->RemoveUnshared(bigScene));
  EXPECT_TRUE(cache->RemoveUnshared(held));
  EXPECT_EQ(cache->Find(big), nullptr);
  EXPECT_TRUE(cache->HandOffKey().isEmpty());
  // A scene within the budget goes in as before.
  EXPECT_TRUE(cache->InsertOrHandOff(QStringLiteral("fits"), ViewerEntryWithText(10)));
  EXPECT_EQ(cache->Count(), 1);
  EXPECT_TRUE(cache->HandOffKey().isEmpty());
}

TEST_F(SceneViewer, NestedSourcesKeepTheNewest1024)
{
  for (int i = 0; i < 1030; ++i)
    StoreNestedSource(QStringLiteral("s%1").arg(i), QStringLiteral("e%1").arg(i));
  StoreNestedSource(QStringLiteral("s6"), QStringLiteral("again"));
  StoreNestedSource(QString(), QStringLiteral("x"));
  EXPECT_EQ(NestedSourceCount(), 1024);
  QString entry;
  EXPECT_FALSE(TryGetNestedSource(QStringLiteral("s5"), entry));
  ASSERT_TRUE(TryGetNestedSource(QStringLiteral("s6"), entry));
  EXPECT_EQ(entry, QStringLiteral("again"));
  // Storing s6 again made it the newest: s7 is the next one out.
  StoreNestedSource(QStringLiteral("s2000"), QStringLiteral("e"));
  EXPECT_FALSE(TryGetNestedSource(QStringLiteral("s7"), entry));
  EXPECT_TRUE(TryGetNestedSource(QStringLiteral("s6"), entry));
}
