// Section deep-painted-nesting: a pathological mail of painted boxes nested 100, 250 and 500 deep
// (each a background and paddings around the next and a paragraph), laid out, its kernel built
// and its top-level scene built at 600 px with empty caches, as a viewer opening it does; each
// level is a container whose markup is laid out again until nested scenes stop at their depth
// limit. Printed: best of three in ms, per level, the 500/250 ratio (2 when the cost grows
// linearly with the depth) and the peak resident growth of one 500-deep build.
#include "bench_scene.h"

#include <QString>

#include <cstdio>

#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/scene/kivHtml.SceneBlocks.h"
#include "html/scene/kivHtml.SceneImages.h"

using namespace kivHtml;
using namespace kivSceneBench;

namespace {

// Distinct text per run, so no cache of an earlier run answers.
QString DeepNestingMail(int ADepth, int ARun)
{
  QString html;
  html.reserve(ADepth * 80 + 200);
  html += QStringLiteral("<!doctype html><html><body>");
  for (int d = 0; d < ADepth; ++d)
    html += QStringLiteral("<div style=\"background:#%1;padding:2px\"><p>level %2</p>")
                .arg(d % 2 ? QStringLiteral("eeeeee") : QStringLiteral("dddddd"))
                .arg(d);
  html += QStringLiteral("<p>core of run %1</p>").arg(ARun);
  for (int d = 0; d < ADepth; ++d)
    html += QStringLiteral("</div>");
  return html + QStringLiteral("</body></html>");
}

int GDeepNestingRun = 0;

// One open: layout, kernel and top-level scene; answers the number of items (at least one).
qsizetype DeepNestingBuild(int ADepth)
{
  THtmlSceneLifetime lifetime;
  const QString html = DeepNestingMail(ADepth, ++GDeepNestingRun);
  const THtmlLayoutBlocks blocks = BuildHtmlLayout(html, QString(), 600, 600);
  THtmlLayoutKernel kernel;
  BuildHtmlLayoutKernel(blocks, kernel, 600);
  THtmlPaintItems items;
  BuildSceneBlock(blocks, true, nullptr, items, kernel, 600);
  return items.size();
}

bool DeepNestingSection()
{
  bool ok = true;
  double ms[3] = {-1, -1, -1};
  const int depths[3] = {100, 250, 500};
  for (int k = 0; k < 3; ++k) {
    ms[k] = SceneBenchBestMs([&] { return DeepNestingBuild(depths[k]) > 0; });
    char name[96];
    std::snprintf(name, sizeof name, "deep painted nesting: %d levels", depths[k]);
    ok &= SceneBenchReport(name, ms[k], 0);
    if (ms[k] > 0)
      std::printf("%-60s %9.1f us per level\n", "  per level", ms[k] * 1000 / depths[k]);
  }
  if (ms[1] > 0 && ms[2] > 0)
    std::printf("%-60s %9.2f (linear: 2)\n", "  500 / 250 levels", ms[2] / ms[1]);
  SceneBenchResetPeak();
  const long before = SceneBenchStatusKb("VmHWM:");
  ok &= DeepNestingBuild(500) > 0;
  const long after = SceneBenchStatusKb("VmHWM:");
  std::printf("%-60s %9.2f MB peak growth (peak resident %.1f MB)\n", "deep painted nesting: 500 levels memory",
              double(after - before) / 1024, double(after) / 1024);
  return ok;
}

const TSceneBenchSection GDeepNesting("deep-painted-nesting", DeepNestingSection);

} // namespace
