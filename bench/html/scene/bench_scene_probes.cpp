// Sections of the cell heuristics, probes, floats and paint order: the inline text probe over
// 10,000 distinct cell fragments of a generated newsletter (400 ms; a second pass with the width
// cache warm), GetCellStructuredHtml over the same cells, CountHtmlMarker over a 2 MB fragment
// (no resident growth) and GetCellStructuredHtml of large cells (at most 20 MB of peak growth per
// MB of fragment), FindFloatFreeBand with 2,500 and 10,000 floats and SortSceneByPaintOrder with
// 25,000 and 100,000 items (the larger at most 5 times the smaller).
#include "bench_scene.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "html/scene/kivHtml.SceneCells.h"
#include "html/scene/kivHtml.SceneFlow.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.ScenePaintOrder.h"
#include "html/scene/kivHtml.SceneProbes.h"

using namespace kivHtml;

namespace {

const char *const KProbesBenchWords[] = {"Angebot", "Sommer", "jetzt", "kaufen", "Rabatt", "Versand", "kostenlos",
                                          "Newsletter", "Ihre", "Bestellung", "Produkt", "Details", "mehr", "lesen"};

QString ProbesBenchWords(std::mt19937 &ARng, int ACount)
{
  QString r;
  for (int i = 0; i < ACount; ++i) {
    if (i)
      r += u' ';
    r += QString::fromLatin1(KProbesBenchWords[ARng() % (sizeof(KProbesBenchWords) / sizeof(*KProbesBenchWords))]);
  }
  return r;
}

// Cell fragments as a newsletter template writes them: styled paragraphs, links, bold runs, a
// hidden preheader now and then, a number that makes every fragment distinct.
QStringList ProbesBenchFragments(int ACount)
{
  std::mt19937 rng(129);
  QStringList r;
  r.reserve(ACount);
  for (int i = 0; i < ACount; ++i) {
    QString f = QStringLiteral("<p style=\"font-size:%1px;font-family:Arial\">%2 <b>%3</b> Nr.&nbsp;%4</p>")
                    .arg(12 + int(rng() % 6))
                    .arg(ProbesBenchWords(rng, 3 + int(rng() % 6)))
                    .arg(ProbesBenchWords(rng, 1 + int(rng() % 2)))
                    .arg(i);
    if (i % 3 == 0)
      f += QStringLiteral("<a href=\"https://shop.example/p/%1\" style=\"color:#0055aa\">%2</a>")
               .arg(i)
               .arg(ProbesBenchWords(rng, 2));
    if (i % 7 == 0)
      f += QStringLiteral("<div style=\"display:none\">%1</div>").arg(ProbesBenchWords(rng, 5));
    r << f;
  }
  return r;
}

bool ProbesBenchIntrinsic()
{
  THtmlSceneLifetime lifetime;
  const QStringList fragments = ProbesBenchFragments(10000);
  double total = 0;
  const auto pass = [&fragments, &total]() {
    const double start = kivSceneBench::SceneBenchThreadMs();
    double sum = 0;
    for (const QString &f : fragments) {
      QString text;
      float mn = 0, pr = 0;
      ExtractIntrinsicInlineHtmlMetrics(f, text, mn, pr);
      if (text.isEmpty() || !(pr >= mn) || !(mn > 0))
        return -1.0;
      sum += pr;
    }
    total = sum;
    return kivSceneBench::SceneBenchThreadMs() - start;
  };
  kivSceneBench::SceneBenchResetPeak();
  const long before = kivSceneBench::SceneBenchStatusKb("VmRSS:");
  const double cold = pass();
  const long coldPeak = kivSceneBench::SceneBenchStatusKb("VmHWM:");
  const double warm = pass();
  bool ok = kivSceneBench::SceneBenchReport("ExtractIntrinsicInlineHtmlMetrics, 10,000 fragments", cold, 400);
  kivSceneBench::SceneBenchReport("  the same again (width cache warm)", warm, 0);
  if (warm > 0)
    std::printf("  cold/warm %.2f (sum of preferred widths %.0f px)\n", cold / warm, total);
  std::printf("  peak resident %.1f MB, growth over the cold pass %.1f MB\n", double(coldPeak) / 1024.0,
              double(coldPeak - before) / 1024.0);

  // The same cells through the content choice: content and nested HTML, every fourth one with
  // rows enough to reach the text probe.
  THtmlLayoutCells cells;
  for (int i = 0; i < fragments.size(); ++i) {
    THtmlLayoutCell c;
    c.ContentHtml = fragments[i];
    if (i % 4 == 0)
      c.ContentHtml = QStringLiteral("<table><tr><td>a</td></tr><tr><td>b</td></tr><tr><td>c</td></tr><tr><td>") +
                      fragments[i] + QStringLiteral("</td></tr></table>");
    c.NestedHtml = QStringLiteral("<table><tr><td>") + fragments[i] + QStringLiteral("</td></tr></table>");
    cells << c;
  }
  const double structured = kivSceneBench::SceneBenchBestMs([&cells]() {
    for (const THtmlLayoutCell &c : cells)
      if (GetCellStructuredHtml(c).isEmpty())
        return false;
    return true;
  });
  ok = kivSceneBench::SceneBenchReport("GetCellStructuredHtml, the same 10,000 cells", structured, 0) && ok;
  return ok;
}

bool ProbesBenchMarkers()
{
  THtmlSceneLifetime lifetime;
  QString big;
  while (big.size() < 2 * 1024 * 1024)
    big += QStringLiteral("<tr><td style=\"padding:4px\"><P>Zeile mit Text</P><div>x</div></td></tr>\n");
  const double mb = double(big.size()) * 2 / (1024.0 * 1024.0);
  kivSceneBench::SceneBenchResetPeak();
  const long before = kivSceneBench::SceneBenchStatusKb("VmRSS:");
  int found = 0;
  const double count = kivSceneBench::SceneBenchBestMs([&big, &found]() {
    found = CountHtmlMarker(big, u"<p", 1 << 30);
    return found > 0;
  });
  const long growth = kivSceneBench::SceneBenchStatusKb("VmHWM:") - before;
  std::printf("  %d markers in %.1f MB, peak resident growth %ld KiB\n", found, mb, growth);
  bool ok = kivSceneBench::SceneBenchReport("CountHtmlMarker over a 2 MB fragment", count, 0);
  ok = growth <= 256 && ok;

  // A large cell that reaches the text probe: both texts are parsed and styled.
  for (const int kb : {256, 1024}) {
    QString content = QStringLiteral("<table>");
    while (content.size() < kb * 512)
      content += QStringLiteral("<tr><td style=\"color:#333\"><p>Zeile <b>mit</b> Text</p></td></tr>\n");
    content += QStringLiteral("</table>");
    THtmlLayoutCell cell;
    cell.ContentHtml = content;
    cell.NestedHtml = QStringLiteral("<table><tr><td>kurz</td></tr></table>");
    const double cellMb = double(content.size()) * 2 / (1024.0 * 1024.0);
    kivSceneBench::SceneBenchResetPeak();
    const long start = kivSceneBench::SceneBenchStatusKb("VmRSS:");
    const double t0 = kivSceneBench::SceneBenchThreadMs();
    const QString r = GetCellStructuredHtml(cell);
    const double ms = kivSceneBench::SceneBenchThreadMs() - t0;
    const double perMb = double(kivSceneBench::SceneBenchStatusKb("VmHWM:") - start) / 1024.0 / cellMb;
    std::printf("  GetCellStructuredHtml of a %.2f MB cell: %.1f ms, peak growth %.1f MB per MB (budget 20)%s\n",
                cellMb, ms, perMb, perMb <= 20 ? "" : "  OVER BUDGET");
    ok = !r.isEmpty() && perMb <= 20 && ok;
  }
  return ok;
}

// A column of left floats, each followed by a block too wide to sit beside it, as a long list of
// floated images with captions lays out.
double ProbesBenchFloats(int ACount)
{
  return kivSceneBench::SceneBenchBestMs([ACount]() {
    THtmlBlockFlowContext ctx;
    InitBlockFlowContext(ctx);
    for (int i = 0; i < ACount; ++i) {
      const TRectF f{0, ctx.TopPos, 250, ctx.TopPos + 40};
      AddFloat(THtmlFloatKind::mfLeft, f, ctx.FloatBandTop, ctx.RightFloatRects, ctx.LeftFloatRects,
               ctx.FloatBandBottom);
      float top = ctx.TopPos, width = 0, left = 0;
      FindFloatFreeBand(ctx, top, width, left, 150, 20, 500);  // beside the float
      if (left != 250)
        return false;
      top += 20;
      FindFloatFreeBand(ctx, top, width, left, 300, 20, 500);  // below it
      if (left != 0 || top < f.Bottom)
        return false;
      ctx.TopPos = top + 20;
      RefreshFloatBand(ctx);
    }
    return true;
  });
}

bool ProbesBenchFloatsSection()
{
  const double small = ProbesBenchFloats(2500), large = ProbesBenchFloats(10000);
  bool ok = kivSceneBench::SceneBenchReport("FindFloatFreeBand, 2,500 floats", small, 0);
  ok = kivSceneBench::SceneBenchReport("FindFloatFreeBand, 10,000 floats", large, 0) && ok;
  const double ratio = small > 0 ? large / small : 0;
  std::printf("  4n/n %.2f (at most 5)%s\n", ratio, ratio <= 5 ? "" : "  OVER BUDGET");
  return ok && ratio <= 5;
}

double ProbesBenchSort(int ACount)
{
  std::mt19937 rng(7);
  THtmlSceneCacheEntry base;
  base.Items.reserve(ACount);
  for (int i = 0; i < ACount; ++i) {
    THtmlPaintItem item;
    item.PaintOrder = i;
    item.Rect = {0, float(i), 10, float(i + 1)};
    const unsigned r = rng() % 20;
    if (r == 0) {
      item.PositionKind = THtmlPositionKind::mpRelative;
      item.ZIndex = int32_t(rng() % 7) - 3;
    } else if (r == 1) {
      item.PositionKind = THtmlPositionKind::mpAbsolute;
      item.ZIndex = int32_t(rng() % 5);
    }
    base.Items.append(item);
  }
  // The copy of the scene is not timed, only the sort and the table orders.
  double best = -1;
  for (int round = 0; round < 3; ++round) {
    THtmlSceneCacheEntry e = base;
    e.Items.detach();
    const double start = kivSceneBench::SceneBenchThreadMs();
    SortSceneByPaintOrder(e);
    const double ms = kivSceneBench::SceneBenchThreadMs() - start;
    for (qsizetype i = 1; i < e.Items.size(); ++i)
      if (PaintItemPrecedes(e.Items[i - 1], e.Items[i]))
        return -1;
    best = best < 0 ? ms : std::min(best, ms);
  }
  return best;
}

bool ProbesBenchSortSection()
{
  const double small = ProbesBenchSort(25000), large = ProbesBenchSort(100000);
  bool ok = kivSceneBench::SceneBenchReport("SortSceneByPaintOrder, 25,000 items", small, 0);
  ok = kivSceneBench::SceneBenchReport("SortSceneByPaintOrder, 100,000 items", large, 0) && ok;
  const double ratio = small > 0 ? large / small : 0;
  std::printf("  4n/n %.2f (at most 5)%s\n", ratio, ratio <= 5 ? "" : "  OVER BUDGET");
  return ok && ratio <= 5;
}

} // namespace

const kivSceneBench::TSceneBenchSection KProbesBenchIntrinsic("scene-probes-intrinsic", ProbesBenchIntrinsic);
const kivSceneBench::TSceneBenchSection KProbesBenchMarkers("scene-probes-markers", ProbesBenchMarkers);
const kivSceneBench::TSceneBenchSection KProbesBenchFloats("scene-flow-floats", ProbesBenchFloatsSection);
const kivSceneBench::TSceneBenchSection KProbesBenchSort("scene-paint-order-sort", ProbesBenchSortSection);
