// Cell flow sections of kiv_bench_html_scene, with a fake flow context whose answers cost
// little, so the flow's own work is what is timed:
// - cell-flow-measure: MeasureCellFlowHeight of 10,000 distinct cells (text, image with
//   caption, structured HTML, an image in a link) cold (flow cache and measure cache empty;
//   budget 50 ms) and warm (the context's measure cache filled by the cold pass). Both passes
//   must give the same heights.
// - cell-flow-cache: 100,000 and 400,000 operations on the cell-flow cache (a store of a new
//   key, then lookups of recent keys that move them to the end), far beyond its 1024 entries
//   so every store evicts; the ratio of the two times must stay at most 5 (a recency move or
//   eviction that is not O(1) shows as a larger ratio). The hit counts are checked.
#include "bench_scene.h"

#include <QImage>
#include <QString>

#include <cmath>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <vector>

#include "html/scene/kivHtml.CellFlow.h"

namespace {

using namespace kivHtml;

struct TCellFlowBenchKeyHash {
  size_t operator()(const QString &AKey) const noexcept { return size_t(qHash(AKey)); }
};

class TCellFlowBenchContext : public IHtmlTableCellFlowContext {
public:
  std::unordered_map<QString, float, TCellFlowBenchKeyHash> MeasureCache;

  QString MakeCellHeightKey(const THtmlLayoutCell &ACell, float AWidth) override
  {
    return ACell.Text + u'|' + ACell.ImageUrl + u'|' + QString::number(qRound(AWidth * 100)) +
           (ACell.TableIsPresentation ? QStringLiteral("|p") : QStringLiteral("|c"));
  }
  QString MakeCellHeightWithBitmapKey(const THtmlLayoutCell &ACell, float AWidth, const QImage &) override
  {
    return MakeCellHeightKey(ACell, AWidth) + QStringLiteral("|bmp");
  }
  bool TryGetMeasureCacheValue(const QString &AKey, float &AValue) override
  {
    const auto it = MeasureCache.find(AKey);
    if (it == MeasureCache.end())
      return false;
    AValue = it->second;
    return true;
  }
  void StoreMeasureCacheValue(const QString &AKey, float AValue) override { MeasureCache[AKey] = AValue; }
  bool IsExplicitSpacerCell(const THtmlLayoutCell &) override { return false; }
  QString GetCellStructuredHtml(const THtmlLayoutCell &ACell) override { return ACell.NestedHtml; }
  bool ShouldPreferStructuredCellOnly(const THtmlLayoutCell &, const QString &) override { return false; }
  int CountHtmlMarker(const QString &AHtml, const QString &AMarker, int AStopAfter) override
  {
    int n = 0;
    // The generated markup is lower-case.
    for (qsizetype at = AHtml.indexOf(AMarker); at >= 0 && n <= AStopAfter; at = AHtml.indexOf(AMarker, at + AMarker.size()))
      ++n;
    return n;
  }
  float ResolveCellImageWidthHint(const THtmlLayoutCell &ACell, float) override { return ACell.ImageWidth; }
  float ResolveCellImageContentWidth(const THtmlLayoutCell &, float AContentWidth) override { return AContentWidth; }
  float ComputeRenderedImageHeight(const QString &, const QImage &, float AKnownWidth, float AKnownHeight,
                                   float AContentWidth, bool) override
  {
    return AKnownWidth > AContentWidth && AKnownWidth > 0 ? AKnownHeight * AContentWidth / AKnownWidth : AKnownHeight;
  }
  bool HasMeaningfulWhitespaceNormalizedText(const QString &AText) override { return !AText.trimmed().isEmpty(); }
  bool HasMeaningfulCellRuns(const THtmlLayoutRuns &ARuns) override { return !ARuns.isEmpty(); }
  float MeasureCellParagraphsHeight(const THtmlLayoutCell &ACell, float AWidth) override
  {
    qsizetype chars = ACell.Text.size();
    for (const THtmlLayoutRun &r : ACell.Runs)
      chars += r.Text.size();
    return 18.0f * std::ceil(float(chars) * 7.0f / std::max(AWidth, 1.0f));
  }
  THtmlLayoutRun BuildPlainCellTextRun(const THtmlLayoutCell &, const QString &AText) override
  {
    THtmlLayoutRun r;
    r.Text = AText;
    return r;
  }
  QString BuildCellInheritedNestedHtml(const THtmlLayoutCell &, const QString &AHtml) override { return AHtml; }
  float MeasureNestedHtmlLayoutHeight(const QString &AHtml, float AWidth) override
  {
    return 20.0f * std::ceil(float(AHtml.size()) * 6.0f / std::max(AWidth, 1.0f));
  }
};

std::vector<THtmlLayoutCell> CellFlowBenchCells(int ACount)
{
  std::vector<THtmlLayoutCell> cells;
  cells.reserve(size_t(ACount));
  for (int i = 0; i < ACount; ++i) {
    THtmlLayoutCell c;
    c.Text = QStringLiteral("Cell %1 with a little text to wrap in its column").arg(i);
    c.FontSize = 14;
    c.PaddingTop = c.PaddingBottom = 4;
    c.PaddingLeft = c.PaddingRight = 6;
    c.TableIsPresentation = (i % 3) == 0;
    switch (i % 4) {
      case 1:  // image with caption
        c.ImageUrl = QStringLiteral("https://img.example/%1.png").arg(i);
        c.ImageWidth = 300;
        c.ImageHeight = 150;
        break;
      case 2:  // structured HTML
        c.NestedHtml = QStringLiteral("<table style=\"height:40px\"><tr><td><p>Offer %1</p></td></tr></table>").arg(i);
        break;
      case 3: {  // an image in a link, given as structured HTML too
        c.ImageUrl = QStringLiteral("https://img.example/l%1.png").arg(i);
        c.ImageWidth = 120;
        c.ImageHeight = 40;
        c.NestedHtml = QStringLiteral("<a href=\"https://x\"><img src=\"%1\"></a>").arg(c.ImageUrl);
        c.Text.clear();
        break;
      }
      default: {
        THtmlLayoutRun r;
        r.Text = c.Text;
        c.Runs << r;
        break;
      }
    }
    cells.push_back(std::move(c));
  }
  return cells;
}

bool CellFlowBenchMeasure()
{
  const std::vector<THtmlLayoutCell> cells = CellFlowBenchCells(10000);
  TCellFlowBenchContext ctx;
  ctx.MeasureCache.reserve(2 * cells.size());
  std::vector<float> reference;
  double coldBest = -1;
  double warmBest = -1;
  bool same = true;
  for (int rep = 0; rep < 3; ++rep) {
    ClearCellFlowCache();
    ctx.MeasureCache.clear();
    std::vector<float> cold(cells.size());
    double t0 = kivSceneBench::SceneBenchThreadMs();
    for (size_t i = 0; i < cells.size(); ++i)
      cold[i] = MeasureCellFlowHeight(ctx, cells[i], 180.0f + float(i % 5) * 40.0f);
    const double coldMs = kivSceneBench::SceneBenchThreadMs() - t0;
    std::vector<float> warm(cells.size());
    t0 = kivSceneBench::SceneBenchThreadMs();
    for (size_t i = 0; i < cells.size(); ++i)
      warm[i] = MeasureCellFlowHeight(ctx, cells[i], 180.0f + float(i % 5) * 40.0f);
    const double warmMs = kivSceneBench::SceneBenchThreadMs() - t0;
    if (reference.empty())
      reference = cold;
    same = same && cold == reference && warm == reference;
    coldBest = coldBest < 0 ? coldMs : std::min(coldBest, coldMs);
    warmBest = warmBest < 0 ? warmMs : std::min(warmBest, warmMs);
  }
  ClearCellFlowCache();
  double sum = 0;
  for (const float h : reference) {
    if (!(h > 0) || !std::isfinite(h))
      same = false;
    sum += h;
  }
  std::printf("10,000 cells, heights summed: %.1f px\n", sum);
  if (!same) {
    std::printf("cold and warm heights differ or a height is not positive\n");
    return false;
  }
  const bool cold = kivSceneBench::SceneBenchReport("MeasureCellFlowHeight, 10,000 distinct cells, cold", coldBest, 50);
  kivSceneBench::SceneBenchReport("MeasureCellFlowHeight, 10,000 distinct cells, warm", warmBest, 0);
  return cold;
}

// One store of a new key, then a lookup of the key stored 10 operations earlier (a hit that
// moves it to the end) and of one evicted long ago (a miss); returns the hits.
int64_t CellFlowBenchCacheRun(const std::vector<QString> &AKeys, const THtmlCellFlowFragmentsRef &AList)
{
  int64_t hits = 0;
  THtmlCellFlowFragmentsRef got;
  for (size_t i = 0; i < AKeys.size(); ++i) {
    StoreCachedCellFlow(AKeys[i], AList);
    if (i >= 10 && TryGetCachedCellFlow(AKeys[i - 10], got))
      ++hits;
    if (i >= 5000 && TryGetCachedCellFlow(AKeys[i - 5000], got))
      ++hits;
  }
  return hits;
}

bool CellFlowBenchCache()
{
  auto list = std::make_shared<THtmlCellFlowFragments>();
  list->push_back({THtmlCellFragmentKind::mcfText, QStringLiteral("Caption text"), 18.0f});
  list->push_back({THtmlCellFragmentKind::mcfImage, QString(), 120.0f});
  const THtmlCellFlowFragmentsRef shared = list;
  double ms[2] = {0, 0};
  const int sizes[2] = {100000, 400000};
  for (int s = 0; s < 2; ++s) {
    std::vector<QString> keys;
    keys.reserve(size_t(sizes[s]));
    for (int i = 0; i < sizes[s]; ++i)
      keys.push_back(QStringLiteral("cell-flow|bench|%1|display=0123456789abcdef0123456789abcdef").arg(i));
    bool right = true;
    ms[s] = kivSceneBench::SceneBenchBestMs([&] {
      ClearCellFlowCache();
      const int64_t hits = CellFlowBenchCacheRun(keys, shared);
      const THtmlCellFlowCacheStats st = CellFlowCacheStats();
      // Every recent lookup hits, every old one misses; the cache ends full.
      right = hits == int64_t(keys.size()) - 10 && st.Entries == CellFlowCacheMaxEntries &&
              st.TotalBytes == st.SumOfSizes;
      return right;
    });
    ClearCellFlowCache();
    std::printf("%d stores and %d lookups: %s\n", sizes[s], 2 * sizes[s] - 5010, right ? "hits as expected" : "WRONG");
  }
  kivSceneBench::SceneBenchReport("cell-flow cache, 100,000 operations (n)", ms[0], 0);
  kivSceneBench::SceneBenchReport("cell-flow cache, 400,000 operations (4n)", ms[1], 0);
  if (ms[0] <= 0 || ms[1] < 0)
    return false;
  const double ratio = ms[1] / ms[0];
  std::printf("%-60s %9.2f (at most 5)%s\n", "ratio 4n / n", ratio, ratio <= 5 ? "" : "  OVER BUDGET");
  return ratio <= 5;
}

kivSceneBench::TSceneBenchSection GCellFlowBenchMeasureSection("cell-flow-measure", CellFlowBenchMeasure);
kivSceneBench::TSceneBenchSection GCellFlowBenchCacheSection("cell-flow-cache", CellFlowBenchCache);

}  // namespace
