// Paint order of large tables: 100,000 rows and 100,000 cells of mixed positioning and
// z-indexes sorted into paint order (the painter's fallback when a stored order does not match).
// A result is checked: a permutation in ascending (phase, z-index, index).
#include "bench_scene.h"

#include <QList>

#include <cstdio>
#include <random>
#include <vector>

#include "html/scene/kivHtml.TablePaintModel.h"

namespace {

using namespace kivHtml;

constexpr int BenchPaintOrderCount = 100000;
// A quadratic or otherwise degenerate sort of 100,000 entries takes seconds; one pass of
// n log n comparisons a few milliseconds.
constexpr double BenchPaintOrderBudgetMs = 100;

THtmlPositionKind BenchPaintOrderKind(std::mt19937 &ARng)
{
  const uint32_t r = ARng() % 10;  // mostly static, as in mail tables
  return r < 7 ? THtmlPositionKind::mpStatic : (r < 9 ? THtmlPositionKind::mpRelative : THtmlPositionKind::mpAbsolute);
}

template <typename TBoxes> bool BenchPaintOrderValid(const TBoxes &ABoxes, const QList<int32_t> &AOrder)
{
  if (AOrder.size() != ABoxes.size())
    return false;
  std::vector<bool> seen(size_t(ABoxes.size()), false);
  for (qsizetype k = 0; k < AOrder.size(); ++k) {
    const int32_t i = AOrder[k];
    if (i < 0 || i >= ABoxes.size() || seen[size_t(i)])
      return false;
    seen[size_t(i)] = true;
    if (k > 0) {
      const int32_t p = AOrder[k - 1];
      const auto &a = ABoxes[p];
      const auto &b = ABoxes[i];
      // The later entry must not precede the earlier one.
      if (PaintOrderPrecedes(PaintTableRowStackingPhase(a.PositionKind, a.ZIndex), a.ZIndex, p,
                             PaintTableRowStackingPhase(b.PositionKind, b.ZIndex), b.ZIndex, i))
        return false;
    }
  }
  return true;
}

bool BenchPaintOrderRows()
{
  std::mt19937 rng(4711);
  THtmlPaintTableRows rows;
  rows.reserve(BenchPaintOrderCount);
  for (int i = 0; i < BenchPaintOrderCount; ++i) {
    THtmlPaintTableRow r;
    r.PositionKind = BenchPaintOrderKind(rng);
    r.ZIndex = int32_t(rng() % 11) - 3;
    rows << r;
  }
  QList<int32_t> order;
  const double ms = kivSceneBench::SceneBenchBestMs([&] {
    order = PaintTableRowOrder(rows);
    return order.size() == rows.size();
  });
  const bool valid = BenchPaintOrderValid(rows, order);
  return kivSceneBench::SceneBenchReport("table paint order: sort 100,000 rows", valid ? ms : -1, BenchPaintOrderBudgetMs);
}

bool BenchPaintOrderCells()
{
  std::mt19937 rng(815);
  THtmlLayoutCells cells;
  cells.reserve(BenchPaintOrderCount);
  for (int i = 0; i < BenchPaintOrderCount; ++i) {
    THtmlLayoutCell c;
    c.PositionKind = BenchPaintOrderKind(rng);
    c.ZIndex = int32_t(rng() % 11) - 3;
    cells << c;
  }
  QList<int32_t> order;
  const double ms = kivSceneBench::SceneBenchBestMs([&] {
    order = PaintTableCellOrder(cells);
    return order.size() == cells.size();
  });
  const bool valid = BenchPaintOrderValid(cells, order);
  return kivSceneBench::SceneBenchReport("table paint order: sort 100,000 cells", valid ? ms : -1, BenchPaintOrderBudgetMs);
}

const kivSceneBench::TSceneBenchSection BenchPaintOrderRowsSection("table paint order rows", BenchPaintOrderRows);
const kivSceneBench::TSceneBenchSection BenchPaintOrderCellsSection("table paint order cells", BenchPaintOrderCells);

} // namespace
