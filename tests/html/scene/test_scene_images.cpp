// Image keys, natural sizes, the decoded-bitmap cache, back-off and layout impact.
#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneViewer.h"
#include "scene_build_test_util.h"

using namespace kivHtml;
using namespace kivSceneBuildTest;

namespace {

// These tests count from a fresh state: the first stored size must give revision 1 and the first
// raise generation 1, so nothing in the shared caches may carry over from one test to the next.
class SceneImages : public TSceneStateTest {};

// The default colour is opaque, so premultiplied storage leaves it unchanged and it can be
// compared exactly. A 1 x 1 image costs 4 bytes, which the byte counts below rely on.
QImage ImagesSolidImage(int AWidth, int AHeight, QRgb AColor = 0xFF336699u)
{
  QImage i(AWidth, AHeight, QImage::Format_ARGB32_Premultiplied);
  i.fill(AColor);
  return i;
}

} // namespace

TEST(SceneImageKeys, NormalisedKeysAndRemoteTest)
{
  // Blanks and a pair of quotes go from the ends, line breaks and tabs from inside, backslashes
  // become slashes, and extra slashes after the scheme shrink to two. A leading // gets https: in
  // front. Letter case stays, and a lone quote is no pair.
  struct TCase {
    const char *In;
    const char *Key;
    bool Remote;
  } cases[] = {
      {"  'https://example.com/a.png'  ", "https://example.com/a.png", true},
      {"\"http://x.test/b.gif\"", "http://x.test/b.gif", true},
      {"//cdn.test/c.png", "https://cdn.test/c.png", true},
      {" data:image/png;base64,AAAA ", "data:image/png;base64,AAAA", false},
      {"HTTP:\\\\host/p.png", "HTTP://host/p.png", true},
      {"https:////host/q", "https://host/q", true},
      {"http:\\/host/r", "http:///host/r", true},  // slashes first, then backslashes: the slash stays
      {"https://ho\r\nst/\tx", "https://host/x", true},
      {"cid:part1@mail", "cid:part1@mail", false},
      {"images/local.png", "images/local.png", false},
      {"'", "'", false},
      {"", "", false},
  };
  for (const TCase &c : cases) {
    const QString in = QString::fromUtf8(c.In);
    EXPECT_EQ(NormalizeImageUrlKey(in), QString::fromUtf8(c.Key)) << c.In;
    EXPECT_EQ(NormalizeImageUrl(in), NormalizeImageUrlKey(in));
    EXPECT_EQ(IsRemoteUrl(NormalizeImageUrlKey(in)), c.Remote) << c.In;
  }
  EXPECT_TRUE(IsRemoteUrl(QStringLiteral("  //cdn.test/c.png")));
  // The comparison ignores letter case in the whole URL although the keys keep it, so two URLs
  // that count as equal can still have different keys.
  EXPECT_TRUE(ImageUrlsEqual(QStringLiteral("'HTTPS://Example.com/A.png'"), QStringLiteral("https://example.com/a.png")));
  EXPECT_FALSE(ImageUrlsEqual(QStringLiteral("https://example.com/a.png"), QStringLiteral("https://example.com/b.png")));
  EXPECT_TRUE(HtmlMentionsUrl(QStringLiteral("<img SRC=\"HTTPS://A.test/x\">"), QStringLiteral(" https://a.test/X ")));
  // A blank URL trims to an empty string, which is contained in every text, so it needs its own
  // answer of false.
  EXPECT_FALSE(HtmlMentionsUrl(QStringLiteral("<p>x</p>"), QStringLiteral("  ")));
}

TEST_F(SceneImages, NaturalSizesChangeTheRevisionOnlyOnRealChanges)
{
  // The step to 100.005 is too small to count and keeps the revision, while 101 raises it to 2. A
  // side that is zero or negative is refused and leaves the stored 101 x 50 alone.
  struct TStep {
    double W, H;
    bool Changed;
    int64_t Revision;
  } steps[] = {{100, 50, true, 1}, {100, 50, false, 1}, {100.005, 50, false, 1}, {101, 50, true, 2},
               {0, 50, false, 2},  {101, -1, false, 2}};
  for (const TStep &s : steps) {
    bool changed = true;
    {
      // Functions that take a THtmlImageLock work under the caller's lock. The inner block
      // releases it before the functions without such an argument are called.
      THtmlImageLock lock;
      StoreImageNaturalSize(lock, QStringLiteral(" 'https://a.test/x.png' "), QSizeF(s.W, s.H), changed);
    }
    EXPECT_EQ(changed, s.Changed) << s.W << "x" << s.H;
    EXPECT_EQ(ImageNaturalSizeRevision(), s.Revision);
  }
  QSizeF size;
  ASSERT_TRUE(TryGetImageNaturalSize(QStringLiteral("https://a.test/x.png"), size));
  EXPECT_EQ(size, QSizeF(101, 50));
  EXPECT_FALSE(TryGetImageNaturalSize(QStringLiteral(""), size));
  // A failed lookup clears the output, so the earlier 101 x 50 cannot be mistaken for an answer.
  EXPECT_EQ(size, QSizeF(0, 0));
  bool changed = true;
  {
    THtmlImageLock lock;
    StoreImageNaturalSize(lock, QStringLiteral("   "), QSizeF(5, 5), changed);
  }
  EXPECT_FALSE(changed);
}

TEST_F(SceneImages, SnapshotCopiesHintSizesAndIsolatesTheBuild)
{
  bool changed = false;
  {
    THtmlImageLock lock;
    StoreImageNaturalSize(lock, QStringLiteral("https://r.test/a.png"), QSizeF(10, 20), changed);
    StoreImageNaturalSize(lock, QStringLiteral("local/b.png"), QSizeF(30, 40), changed);
  }
  const THtmlBrowserPreloadHints hints{{QStringLiteral("https://r.test/a.png"), THtmlBrowserPreloadKind::hbpkImage, {}, {}},
                                       {QStringLiteral("local/b.png"), THtmlBrowserPreloadKind::hbpkImage, {}, {}},
                                       {QStringLiteral("'local/b.png'"), THtmlBrowserPreloadKind::hbpkImage, {}, {}},
                                       {QStringLiteral("x.css"), THtmlBrowserPreloadKind::hbpkStylesheet, {}, {}}};
  THtmlImageNaturalSizeSnapshot blocked, allowed;
  // The result is 2 in both calls although blocked holds one entry: it matches the revision after
  // the two stores, not the number of entries.
  EXPECT_EQ(SnapshotImageNaturalSizes(hints, false, blocked), 2);
  EXPECT_EQ(blocked->size(), 1);
  EXPECT_EQ(SnapshotImageNaturalSizes(hints, true, allowed), 2);
  // Four hints give two entries: the quoted local/b.png normalises to a key already present, and
  // the stylesheet is no image.
  EXPECT_EQ(allowed->size(), 2);
  EXPECT_EQ(allowed->value(QStringLiteral("https://r.test/a.png")).Revision, 1);

  // A thread holding the snapshot answers from it alone, whatever is stored meanwhile.
  std::atomic<int> phase{0};
  // The reader thread writes these plain variables, so the main thread may look at them after join
  // and not earlier.
  QSizeF seenBefore, seenAfter, seenMissing;
  bool missingFound = true;
  std::thread reader([&] {
    // The snapshot applies to lookups made by this thread inside the scope; the main thread's
    // lookup at the end gets the new 300 x 400 from the shared store.
    THtmlSceneContextScope scope;
    scope.SetNaturalSizeSnapshot(allowed);
    TryGetImageNaturalSize(QStringLiteral("local/b.png"), seenBefore);
    phase = 1;
    // phase goes 0, 1, 2: the reader reports its first lookup with 1, and the main thread stores
    // the new sizes and lets it go on with 2. Without this order the second lookup could run
    // before the store and prove nothing.
    while (phase.load() != 2)
      std::this_thread::yield();
    TryGetImageNaturalSize(QStringLiteral("local/b.png"), seenAfter);
    missingFound = TryGetImageNaturalSize(QStringLiteral("new.png"), seenMissing);
  });
  while (phase.load() != 1)
    std::this_thread::yield();
  {
    THtmlImageLock lock;
    StoreImageNaturalSize(lock, QStringLiteral("local/b.png"), QSizeF(300, 400), changed);
    StoreImageNaturalSize(lock, QStringLiteral("new.png"), QSizeF(1, 1), changed);
  }
  phase = 2;
  reader.join();
  EXPECT_EQ(seenBefore, QSizeF(30, 40));
  EXPECT_EQ(seenAfter, QSizeF(30, 40));
  // The shared store has new.png by then, so a lookup that fell back to it would have found the
  // size.
  EXPECT_FALSE(missingFound);
  QSizeF shared;
  ASSERT_TRUE(TryGetImageNaturalSize(QStringLiteral("local/b.png"), shared));
  EXPECT_EQ(shared, QSizeF(300, 400));
}

TEST_F(SceneImages, BitmapCacheEvictsByCountAndKeepsHandedOutImages)
{
  QImage first;
  {
    THtmlImageLock lock;
    // There are 257 stores against a limit of 256, so the last one pushes out k0, the oldest. The
    // copy in first was taken while k0 was the sole entry and has to stay readable after the
    // eviction.
    for (int i = 0; i < 257; ++i) {
      StoreDecodedBitmap(lock, QStringLiteral("k%1").arg(i), ImagesSolidImage(1, 1), QSizeF());
      TrimDecodedBitmapCache(lock);
      if (i == 0)
        ASSERT_TRUE(TryGetDecodedBitmap(lock, QStringLiteral("k0"), first));
    }
    EXPECT_EQ(DecodedBitmapCount(lock), 256);
    QImage probe;
    EXPECT_FALSE(TryGetDecodedBitmap(lock, QStringLiteral("k0"), probe));
    EXPECT_TRUE(probe.isNull());
    EXPECT_EQ(first.pixel(0, 0), 0xFF336699u);
  }
  QImage k1;
  EXPECT_TRUE(TryGetViewerCachedBitmap(nullptr, QStringLiteral("k1"), k1));
  EXPECT_EQ(k1.format(), QImage::Format_ARGB32_Premultiplied);
}

TEST_F(SceneImages, TouchedBitmapsSurviveAndTwoDownscaledGiantsFit)
{
  QImage held;
  {
    THtmlImageLock lock;
    for (int i = 0; i < 256; ++i)
      StoreDecodedBitmap(lock, QStringLiteral("k%1").arg(i), ImagesSolidImage(1, 1), QSizeF());
    // Without the touch k0 would be the oldest entry and the next store would push it out; now k1
    // goes instead.
    TouchDecodedBitmap(lock, QStringLiteral("k0"));
    StoreDecodedBitmap(lock, QStringLiteral("k256"), ImagesSolidImage(1, 1), QSizeF());
    TrimDecodedBitmapCache(lock);
    QImage probe;
    EXPECT_TRUE(TryGetDecodedBitmap(lock, QStringLiteral("k0"), probe));
    EXPECT_FALSE(TryGetDecodedBitmap(lock, QStringLiteral("k1"), probe));
    ASSERT_TRUE(TryGetDecodedBitmap(lock, QStringLiteral("k5"), held));
  }
  // A 5000 x 5000 image becomes 2048 x 2048 (16 MiB); two of them stay within 192 MiB.
  for (int i = 0; i < 2; ++i) {
    QImage big = ImagesSolidImage(5000, 5000);
    DownscaleLargeBitmap(big);
    ASSERT_EQ(big.size(), QSize(2048, 2048));
    THtmlImageLock lock;
    StoreDecodedBitmap(lock, QStringLiteral("big%1").arg(i), big, QSizeF(5000, 5000));
    TrimDecodedBitmapCache(lock);
  }
  THtmlImageLock lock;
  QImage big0;
  ASSERT_TRUE(TryGetDecodedBitmap(lock, QStringLiteral("big0"), big0));
  EXPECT_TRUE(TryGetDecodedBitmap(lock, QStringLiteral("big1"), big0));
  EXPECT_EQ(DecodedBitmapCount(lock), 256);
  // Two images of 2048 x 2048 x 4 = 16,777,216 bytes and 254 small ones of 4 bytes make
  // 33,555,448. It is the count limit that drops two small entries here; the byte limit is far
  // off.
  EXPECT_EQ(DecodedBitmapBytes(lock), 2 * int64_t(2048) * 2048 * 4 + 254 * 4);
  // Evicted entries do not free the copies handed out.
  for (int i = 0; i < 300; ++i)
    StoreDecodedBitmap(lock, QStringLiteral("z%1").arg(i), ImagesSolidImage(1, 1), QSizeF());
  // The 300 new entries exceed the 256 the cache keeps, so the older ones have to go, k5 among
  // them, while held still owns its pixels.
  TrimDecodedBitmapCache(lock);
  EXPECT_FALSE(TryGetDecodedBitmap(lock, QStringLiteral("k5"), big0));
  EXPECT_EQ(held.pixel(0, 0), 0xFF336699u);
}

TEST_F(SceneImages, ByteLimitEvictsOldestAndNaturalSizeTravelsWithTheEntry)
{
  THtmlImageLock lock;
  // Each image takes 16 MiB, so 13 make 208 MiB against a limit of 192 MiB. Dropping the oldest is
  // enough: the remaining 12 are exactly at the limit, which is still allowed.
  for (int i = 0; i < 13; ++i)
    StoreDecodedBitmap(lock, QStringLiteral("b%1").arg(i), ImagesSolidImage(2048, 2048), QSizeF(4096, 4096));
  TrimDecodedBitmapCache(lock);
  EXPECT_EQ(DecodedBitmapCount(lock), 12);
  EXPECT_EQ(DecodedBitmapBytes(lock), KHtmlDecodedBitmapByteLimit);
  QImage b;
  EXPECT_FALSE(TryGetDecodedBitmap(lock, QStringLiteral("b0"), b));
  ASSERT_TRUE(TryGetDecodedBitmap(lock, QStringLiteral("b12"), b));
}

TEST_F(SceneImages, BitmapNaturalSizeFoundByImage)
{
  {
    THtmlImageLock lock;
    StoreDecodedBitmap(lock, QStringLiteral("n"), ImagesSolidImage(2048, 512), QSizeF(4096, 1024));
    // With an empty natural size the bitmap's own 7 x 3 is the answer.
    StoreDecodedBitmap(lock, QStringLiteral("plain"), ImagesSolidImage(7, 3), QSizeF());
  }
  QImage n, plain;
  ASSERT_TRUE(TryGetViewerCachedBitmap(nullptr, QStringLiteral("n"), n));
  ASSERT_TRUE(TryGetViewerCachedBitmap(nullptr, QStringLiteral("plain"), plain));
  QSizeF size;
  ASSERT_TRUE(TryGetBitmapNaturalSize(n, size));
  EXPECT_EQ(size, QSizeF(4096, 1024));
  ASSERT_TRUE(TryGetBitmapNaturalSize(plain, size));
  EXPECT_EQ(size, QSizeF(7, 3));
  // This image has the same size and pixels as the cached one but was built separately. The search
  // goes by the identity of the cached image, so there is no match and size is cleared.
  EXPECT_FALSE(TryGetBitmapNaturalSize(ImagesSolidImage(7, 3), size));
  EXPECT_EQ(size, QSizeF(0, 0));
  EXPECT_FALSE(TryGetBitmapNaturalSize(QImage(), size));
}

TEST(SceneImageDownscale, SizesRoundTiesToEven)
{
  // The longer side becomes 2048 and the other is scaled along, with ties going to the even
  // number: 1025 / 2 = 512.5 gives 512 and 1027 / 2 = 513.5 gives 514. For 1 x 5000 the width
  // would be 0.41, so it is held at 1.
  struct TCase {
    int W, H, EW, EH;
  } cases[] = {{4096, 1024, 2048, 512}, {3000, 1, 2048, 1}, {2048, 2048, 2048, 2048}, {1, 5000, 1, 2048},
               {2049, 2049, 2048, 2048}, {4100, 2050, 2048, 1024}, {4096, 1025, 2048, 512}, {4096, 1027, 2048, 514}};
  for (const TCase &c : cases) {
    QImage i(c.W, c.H, QImage::Format_ARGB32);
    i.fill(0xFF00FF00u);
    DownscaleLargeBitmap(i);
    EXPECT_EQ(i.size(), QSize(c.EW, c.EH)) << c.W << "x" << c.H;
    EXPECT_EQ(i.pixel(0, 0), 0xFF00FF00u);
  }
  QImage null;
  DownscaleLargeBitmap(null);
  EXPECT_TRUE(null.isNull());
}

TEST_F(SceneImages, BackoffUsesTheInjectedClockAndExpires)
{
  int64_t now = 1000;
  SetHtmlSceneClock([&now] { return now; });
  THtmlImageLock lock;
  EXPECT_FALSE(IsImageLoadBackoffActive(lock, QStringLiteral("k")));
  // The 1500 is a point in time on the injected clock, not a duration: at 1499 the key is still
  // held back, at 1500 it is free.
  SetImageLoadBackoff(lock, QStringLiteral("k"), 1500);
  EXPECT_TRUE(IsImageLoadBackoffActive(lock, QStringLiteral("k")));
  now = 1499;
  EXPECT_TRUE(IsImageLoadBackoffActive(lock, QStringLiteral("k")));
  now = 1500;
  EXPECT_FALSE(IsImageLoadBackoffActive(lock, QStringLiteral("k")));
  now = 0;  // the expired deadline was removed
  EXPECT_FALSE(IsImageLoadBackoffActive(lock, QStringLiteral("k")));
  // The clock lambda refers to the local variable now, so it has to be taken out before this test
  // returns.
  SetHtmlSceneClock(nullptr);
}

TEST_F(SceneImages, ImageGenerationOfViewerWarmBuildAndCache)
{
  EXPECT_EQ(RaiseImageCacheGeneration(), 1);
  EXPECT_EQ(RaiseImageCacheGeneration(), 2);
  THtmlFakeSceneViewer v;
  v.FActiveBuildImageGeneration = 7;
  v.FLastBuiltImageGeneration = 5;
  // An idle viewer reports the generation it last built with, a busy one that of the running
  // build.
  EXPECT_EQ(GetViewerImageGeneration(&v), 5);
  v.FBuildSceneBusy = true;
  EXPECT_EQ(GetViewerImageGeneration(&v), 7);
  EXPECT_EQ(GetActiveViewerImageGeneration(), 2);
  {
    THtmlSceneContextScope scope;
    scope.SetWarmBuild(true, 42);
    EXPECT_EQ(GetActiveViewerImageGeneration(), 42);
    // An active viewer goes before the warm build's 42. Without either, the cache generation 2
    // counts, as it does again once the scope has ended.
    scope.SetActiveViewer(&v);
    EXPECT_EQ(GetActiveViewerImageGeneration(), 7);
  }
  EXPECT_EQ(GetActiveViewerImageGeneration(), 2);
}

TEST(SceneImageImpact, LengthsAndDeclarations)
{
  // Units are dropped, not converted, so 1,5em is 1.5 and 50% is 50. A comma counts as a decimal
  // point, and a negative, keyword or malformed value gives 0.
  struct TCase {
    const char *In;
    float Px;
  } cases[] = {{"120px", 120}, {"1,5em", 1.5f}, {"-4px", 0}, {"auto", 0}, {" AUTO ", 0}, {"", 0},
               {"0", 0},       {"12.5", 12.5f}, {"1.2.3", 0}, {"px", 0},    {"50%", 50}, {"\xd9\xa3px", 0}};
  // Found by the fuzz target: a hundred digits read as a double beyond the float range.
  EXPECT_EQ(ImpactCssLengthPx(QString(100, u'1')), std::numeric_limits<float>::max());
  for (const TCase &c : cases)
    EXPECT_FLOAT_EQ(ImpactCssLengthPx(QString::fromUtf8(c.In)), c.Px) << c.In;
  // Names match regardless of case and the first declaration wins, so the later WIDTH:1px is not
  // used.
  EXPECT_EQ(ImpactStyleDeclarationValue(QStringLiteral("Width : 600px ; height:300px;WIDTH:1px"), QStringLiteral("width")),
            QStringLiteral("600px"));
  EXPECT_EQ(ImpactStyleDeclarationValue(QStringLiteral("color:red;background:url(a:b)"), QStringLiteral("background")),
            QStringLiteral("url(a:b)"));
  EXPECT_EQ(ImpactStyleDeclarationValue(QStringLiteral("nocolon;x"), QStringLiteral("x")), QString());
  // A blank before the equals sign means that the attribute is not found; a blank after it is
  // skipped, as the next case shows.
  EXPECT_EQ(SceneTagAttributeValue(QStringLiteral("<td BGCOLOR = \t'#FFF' x>"), QStringLiteral("bgcolor")), QString());
  EXPECT_EQ(SceneTagAttributeValue(QStringLiteral("<td BGCOLOR=\t'#FFF' x>"), QStringLiteral("bgcolor")),
            QStringLiteral("#FFF"));
  EXPECT_EQ(SceneTagAttributeValue(QStringLiteral("<td bgcolor=red>"), QStringLiteral("bgcolor")), QStringLiteral("red"));
  EXPECT_EQ(SceneTagAttributeValue(QStringLiteral("<td bgcolor=\"red"), QStringLiteral("bgcolor")), QStringLiteral("red"));
}

TEST(SceneImageImpact, HtmlLevels)
{
  const QString url = QStringLiteral("https://img.test/a.png");
  // Level 2 is an image without both sizes, 1 an image with width and height or a background, 0 no
  // use of the URL; the highest finding counts. An empty height is no size, and an img tag that is
  // never closed does not count.
  struct TCase {
    const char *Html;
    int Level;
  } cases[] = {
      {"<p>no image</p>", 0},
      {"<img src=\"https://img.test/a.png\" width=\"600\" height=\"\">", 2},
      {"<img src=\"https://img.test/a.png\" style=\"width:600px;height:300px\">", 1},
      {"<img src=\"https://img.test/a.png\" width=600 height=300>", 1},
      // Not the same URL, but the tag mentions it: it counts.
      {"<IMG SRC='https://img.test/a.png?x=1&amp;y=2'>", 2},
      {"<img src=\"https://img.test/a.png\">", 2},
      {"<img src=\"https://img.test/b.png\" alt=\"https://img.test/a.png\">", 2},
      {"<img src=\"https://img.test/b.png\"><img src=\"https://img.test/a.png\" width=1 height=1>", 1},
      {"<div style=\"background-image: url('https://img.test/a.png')\">x</div>", 1},
      {"<div style=\"background:#fff url(https://img.test/a.png) no-repeat\">x</div>", 1},
      {"<td background=\"https://img.test/a.png\">x</td>", 1},
      {"<td background=\"https://img.test/a.png\"><img src=\"https://img.test/a.png\"></td>", 2},
      {"<a href=\"https://img.test/a.png\">link</a>", 0},
      {"<img src=\"https://img.test/a.png\" width=\"10\" height=\"10\"", 0},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(GetHtmlImageLayoutImpact(QString::fromUtf8(c.Html), url), c.Level) << c.Html;
  EXPECT_EQ(GetHtmlImageLayoutImpact(QStringLiteral("<img src=\"https://img.test/a.png?x=1&amp;y=2\">"),
                                     QStringLiteral("https://img.test/a.png?x=1&y=2")),
            2);
  EXPECT_EQ(GetHtmlImageLayoutImpact(QStringLiteral("<img src=x>"), QStringLiteral("  ")), 0);
  EXPECT_EQ(MaxImageLayoutImpact(1, 2), 2);
  // The flag lowers 2 to 1 and leaves 1 alone. The cell test below expects the same cap for nested
  // HTML in a cell with hidden overflow.
  EXPECT_EQ(CapNestedImageImpact(2, true), 1);
  EXPECT_EQ(CapNestedImageImpact(2, false), 2);
  EXPECT_EQ(CapNestedImageImpact(1, true), 1);
}

TEST(SceneImageImpact, RunsAndCells)
{
  const QString url = QStringLiteral("https://img.test/a.png");
  THtmlLayoutRun run;
  run.Kind = THtmlLayoutRunKind::mlrImage;
  run.ImageUrl = QStringLiteral("'HTTPS://img.test/a.png'");
  EXPECT_EQ(GetRunImageLayoutImpact(run, url), 2);
  run.ImageWidth = 10;
  run.ImageHeight = 5;
  EXPECT_EQ(GetRunImageLayoutImpact(run, url), 1);
  run.Kind = THtmlLayoutRunKind::mlrText;
  EXPECT_EQ(GetRunImageLayoutImpact(run, url), 0);
  // Both URLs are empty here, and two empty strings must not count as a match.
  THtmlLayoutRun empty;
  empty.Kind = THtmlLayoutRunKind::mlrImage;
  EXPECT_EQ(GetRunImageLayoutImpact(empty, QString()), 0);

  THtmlLayoutCell cell;
  EXPECT_EQ(GetCellImageLayoutImpact(cell, url), 0);
  cell.BackgroundImageUrl = url;
  EXPECT_EQ(GetCellImageLayoutImpact(cell, url), 1);
  cell.NestedHtml = QStringLiteral("<img src=\"https://img.test/a.png\">");
  EXPECT_EQ(GetCellImageLayoutImpact(cell, url), 2);
  cell.OverflowHidden = true;
  EXPECT_EQ(GetCellImageLayoutImpact(cell, url), 1);
  THtmlLayoutCell image;
  image.ImageUrl = url;
  EXPECT_EQ(GetCellImageLayoutImpact(image, url), 2);
  image.ImageWidth = 4;
  image.ImageHeight = 4;
  EXPECT_EQ(GetCellImageLayoutImpact(image, url), 1);
  // The cell's own image has both sizes and gives 1; the added run has none and raises the whole
  // cell to 2.
  image.Runs.append(THtmlLayoutRun());
  image.Runs.back().Kind = THtmlLayoutRunKind::mlrImage;
  image.Runs.back().ImageUrl = url;
  EXPECT_EQ(GetCellImageLayoutImpact(image, url), 2);
}

// Eight threads store sizes, store, touch and trim bitmaps and use the measurement cache at once;
// the invariants hold afterwards (and ThreadSanitizer builds check the locking).
TEST_F(SceneImages, EightThreadsShareTheCaches)
{
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 400; ++i) {
        // Each thread walks through all 300 keys, shifted by 31 from its neighbour, so the threads
        // meet on the same entries. The 300 keys against 256 places force evictions.
        const QString key = QStringLiteral("https://t.test/%1.png").arg((t * 31 + i) % 300);
        bool changed = false;
        {
          // Storing and trimming stay under one lock, so no other thread finds the cache above its
          // limit, and the final count holds without another trim.
          THtmlImageLock lock;
          StoreImageNaturalSize(lock, key, QSizeF(10 + i % 7, 20), changed);
          StoreDecodedBitmap(lock, NormalizeImageUrlKey(key), ImagesSolidImage(1 + i % 3, 1), QSizeF());
          TouchDecodedBitmap(lock, NormalizeImageUrlKey(key));
          TrimDecodedBitmapCache(lock);
        }
        QImage b;
        TryGetViewerCachedBitmap(nullptr, key, b);
        QSizeF s;
        TryGetImageNaturalSize(key, s);
        TryGetBitmapNaturalSize(b, s);
        StoreTextMeasureValue(QStringLiteral("m%1").arg(i % 500), float(t));
        float v = 0;
        TryGetTextMeasureValue(QStringLiteral("m%1").arg(i % 500), v);
        HtmlHasIntrinsicMedia(QStringLiteral("<img src=%1>").arg(i % 50));
      }
    });
  for (std::thread &t : threads)
    t.join();
  THtmlImageLock lock;
  EXPECT_LE(DecodedBitmapCount(lock), KHtmlDecodedBitmapLimit);
  // The sum over all possible keys must equal the running total. Threads replace each other's
  // entries with widths from 1 to 3 px, so a replacement or eviction that did not subtract the old
  // cost would show here.
  int64_t sum = 0;
  for (int i = 0; i < 300; ++i) {
    QImage b;
    if (TryGetDecodedBitmap(lock, QStringLiteral("https://t.test/%1.png").arg(i), b))
      sum += BitmapByteCost(b);
  }
  EXPECT_EQ(sum, DecodedBitmapBytes(lock));
}
