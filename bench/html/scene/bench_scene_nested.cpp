// Sections of nested scenes: 10,000 lookups each of cached fragments by their request (alias hit,
// over the newest 1,000, which the 1024 aliases keep), by request through their entry keys (over
// 4,000), by entry key (hit) and of unknown keys (miss), a hit under 2 us without copying items; DrawNestedHtml of a fragment three tables deep into a 1280 x 800 QImage through the
// scene's painters; and a nested cache filled past both limits with its entries, cost and the
// peak resident growth printed.
#include "bench_scene.h"

#include <QImage>
#include <QPainter>

#include <cstdio>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.CellRender.h"
#include "html/scene/kivHtml.SceneAdapters.h"
#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.SceneNestedDraw.h"
#include "html/scene/kivHtml.TextDraw.h"

#include "../../common/kivBenchSceneViewer.h"

using namespace kivHtml;

namespace {

QString NestedBenchStory(int AIndex, int ALevels)
{
  QString html = QStringLiteral("<table width=\"100%\" cellpadding=\"4\"><tr><td style=\"font-size:18px\">"
                                "<b>Story %1</b></td></tr><tr><td>Text of story %1, long enough to wrap "
                                "over two lines in a narrow column.</td></tr></table>")
                     .arg(AIndex);
  for (int l = 1; l < ALevels; ++l)
    html = QStringLiteral("<table width=\"100%\" cellpadding=\"6\" style=\"background:#f4f4f4\"><tr>"
                          "<td width=\"70%\">%1</td><td width=\"30%\">Note %2.%3</td></tr></table>")
               .arg(html, QString::number(AIndex), QString::number(l));
  return html;
}

bool NestedBenchRunLookups()
{
  THtmlSceneLifetime lifetime;
  bool ok = true;
  // 10,000 lookups of each kind over 4,000 distinct small fragments, as many as the 4096 entries
  // keep (the builds are not timed).
  const int n = 10000, distinct = 4000;
  QList<QString> fragments;
  for (int i = 0; i < distinct; ++i)
    fragments << QStringLiteral("<p>fragment %1</p>").arg(i);
  for (const QString &f : fragments)
    ok &= !GetNestedSceneEntry(f, nullptr, 300)->Items.isEmpty();
  ok &= NestedSceneCacheCount() == distinct;
  const QStringList keys = NestedSceneCacheKeysInOrder();
  // The alias map keeps 1024 requests: lookups over the newest 1,000 requests hit it, while
  // lookups over all 4,000 mostly go through the entry keys (prepare, normalise, hash).
  const QList<QString> recent = fragments.mid(distinct - 1000);
  const double alias = kivSceneBench::SceneBenchBestMs([&] {
    bool same = true;
    for (int i = 0; i < n; ++i)
      same &= GetNestedSceneEntry(recent[i % recent.size()], nullptr, 300)->Items.size() == 1;
    return same;
  });
  const double viaKeys = kivSceneBench::SceneBenchBestMs([&] {
    bool same = true;
    for (int i = 0; i < n; ++i)
      same &= GetNestedSceneEntry(fragments[i % distinct], nullptr, 300)->Items.size() == 1;
    return same;
  });
  const double hit = kivSceneBench::SceneBenchBestMs([&] {
    bool found = true;
    for (int i = 0; i < n; ++i)
      found &= FindNestedSceneEntry(keys[i % keys.size()]) != nullptr;
    return found;
  });
  const double miss = kivSceneBench::SceneBenchBestMs([&] {
    bool none = true;
    for (int i = 0; i < n; ++i)
      none &= FindNestedSceneEntry(QStringLiteral("nested|absent|%1").arg(i)) == nullptr;
    return none;
  });
  // Every lookup was answered from the cache: nothing was built again.
  ok &= NestedSceneCacheCount() == distinct;
  std::printf("%-60s %9.3f us per lookup (budget 2 us)\n", "nested: alias hit (GetNestedSceneEntry, 10,000)",
              alias * 1000 / n);
  std::printf("%-60s %9.3f us per lookup\n", "nested: request resolved by entry key (10,000)", viaKeys * 1000 / n);
  std::printf("%-60s %9.3f us per lookup (budget 2 us)\n", "nested: entry hit (10,000)", hit * 1000 / n);
  std::printf("%-60s %9.3f us per lookup\n", "nested: miss (10,000)", miss * 1000 / n);
  ok &= alias >= 0 && viaKeys >= 0 && hit >= 0 && miss >= 0;
  ok &= alias * 1000 / n <= 2 && hit * 1000 / n <= 2;
  return ok;
}

bool NestedBenchRunDraw()
{
  THtmlSceneLifetime lifetime;
  TKivBenchSceneViewer viewer(1280, 800, 1280);
  QString html;
  for (int i = 0; i < 4; ++i)
    html += NestedBenchStory(i, 3);
  QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
  bool ok = true;
  // The first draw builds and caches the scenes; the timed draws repaint from the cache.
  {
    image.fill(Qt::white);
    QPainter painter(&image);
    THtmlQtCanvas canvas(painter);
    DrawNestedHtml(&viewer, canvas, {0, 0, 1280, 800}, html);
  }
  ok &= NestedSceneCacheCount() >= 3;
  int ink = 0;
  for (int y = 0; y < 800; y += 2)
    for (int x = 0; x < 1280; x += 2)
      ink += qGray(image.pixel(x, y)) < 160 ? 1 : 0;
  ok &= ink > 200;
  const double ms = kivSceneBench::SceneBenchBestMs([&] {
    image.fill(Qt::white);
    QPainter painter(&image);
    THtmlQtCanvas canvas(painter);
    DrawNestedHtml(&viewer, canvas, {0, 0, 1280, 800}, html);
    return true;
  });
  ok &= kivSceneBench::SceneBenchReport("nested: DrawNestedHtml, three levels, 1280 x 800 (cached)", ms, 0);
  return ok;
}

bool NestedBenchRunFullCache()
{
  THtmlSceneLifetime lifetime;
  kivSceneBench::SceneBenchResetPeak();
  const long before = kivSceneBench::SceneBenchStatusKb("VmRSS:");
  bool ok = true;
  // Real scenes of nested newsletter cells under 100,000 distinct keys, texts of 200 to 20,000
  // characters: past the entry limit first, then past the cost limit.
  QList<THtmlSceneCacheEntryPtr> scenes;
  for (int i = 0; i < 16; ++i)
    scenes << GetNestedSceneEntry(NestedBenchStory(i, i % 3 + 1), nullptr, 280);
  const double start = kivSceneBench::SceneBenchThreadMs();
  for (int i = 0; i < 100000; ++i)
    StoreNestedSceneEntry(QStringLiteral("cell|%1").arg(i), i < 50000 ? 200 + i % 300 : 20000 + i % 9000,
                          scenes[i % scenes.size()], QStringLiteral("source|cell|%1").arg(i));
  const double ms = kivSceneBench::SceneBenchThreadMs() - start;
  const long grown = kivSceneBench::SceneBenchStatusKb("VmHWM:") - before;
  const int count = NestedSceneCacheCount();
  const int64_t cost = NestedSceneCacheTotalCost();
  std::printf("%-60s %9.2f ms\n", "nested: 100,000 stores of distinct cell fragments", ms);
  std::printf("%-60s %9d entries, cost %lld (limit %lld), %d aliases, %.2f MiB peak growth\n",
              "nested: the full cache", count, (long long)cost, (long long)KHtmlNestedSceneCostLimit,
              NestedSourceCount(), double(grown) / 1024.0);
  ok &= count <= KHtmlNestedSceneCacheLimit && cost <= KHtmlNestedSceneCostLimit;
  ok &= NestedSceneCacheEntryBytes() <= KHtmlNestedSceneCostLimit;
  return ok;
}

const kivSceneBench::TSceneBenchSection KSceneNestedLookups("scene-nested-lookups", NestedBenchRunLookups);
const kivSceneBench::TSceneBenchSection KSceneNestedDraw("scene-nested-draw", NestedBenchRunDraw);
const kivSceneBench::TSceneBenchSection KSceneNestedCache("scene-nested-cache", NestedBenchRunFullCache);

} // namespace
