// The table part of kiv_bench_html_text, one core, with a fake intrinsic context and a fake
// height measure answering from the cell texts: grid model, column constraints, width metrics,
// layout widths and row heights of a 2,000-row x 8-column table with column and row spans
// (budget 20 ms) and of a 200-row x 96-column table; the same at n and 4n rows (ratio at most 5);
// the peak memory of a 10,000-row x 96-column model printed. Every result is checked before its
// time counts; times are the thread's processor time (best of three).
#include <QString>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "html/text/kivHtml.TableConstraints.h"
#include "html/text/kivHtml.TableModel.h"
#include "html/text/kivHtml.TableRowHeights.h"
#include "html/text/kivHtml.TableWidthMetrics.h"

using namespace kivHtml;

namespace {

double BenchSolveThreadMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double BenchSolveBestMs(const std::function<bool()> &ARun) {
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    const double start = BenchSolveThreadMs();
    if (!ARun()) return -1;
    const double ms = BenchSolveThreadMs() - start;
    best = best < 0 ? ms : std::min(best, ms);
  }
  return best;
}

// 7 px per character, no images, no nested HTML.
class TBenchSolveContext : public IHtmlTableIntrinsicContext {
public:
  void ResolveInlineImageDimensions(const QString &, float AW, float AH, float &ARW, float &ARH) override {
    ARW = AW;
    ARH = AH;
  }
  float MeasureLongestTokenWidth(const QString &AText, float, uint8_t, const QString &, float) override {
    qsizetype longest = 0, run = 0;
    for (QChar c : AText) {
      run = c == QLatin1Char(' ') ? 0 : run + 1;
      longest = std::max(longest, run);
    }
    return 7.0f * float(longest);
  }
  float MeasureTextWidth(const QString &AText, float, uint8_t, const QString &, float) override {
    return 7.0f * float(AText.size());
  }
  QString GetCellStructuredHtml(const THtmlLayoutCell &) override { return QString(); }
  bool ShouldPreferStructuredCellOnly(const THtmlLayoutCell &, const QString &) override { return false; }
  QString BuildCellInheritedNestedHtml(const THtmlLayoutCell &, const QString &AHtml) override { return AHtml; }
  QString PrepareNestedHtmlWithEmbeddedStyles(const QString &AHtml) override { return AHtml; }
  void ExtractNestedHtmlIntrinsicWidths(const QString &, float &AMin, float &APref) override { AMin = APref = 0; }
  bool HtmlHasComplexIntrinsicLayoutStructure(const QString &) override { return false; }
  void ExtractIntrinsicInlineHtmlMetrics(const QString &, QString &AText, float &AMin, float &APref) override {
    AText.clear();
    AMin = APref = 0;
  }
  bool HasMeaningfulWhitespaceNormalizedText(const QString &AText) override { return !AText.trimmed().isEmpty(); }
  QString BuildCellPlainText(const THtmlLayoutCell &ACell) override { return ACell.Text; }
  bool HasCompactActionLinkChrome(const THtmlLayoutCell &) override { return false; }
  bool ShouldPreserveCompactPreferredWidth(const THtmlLayoutCell &, const QString &) override { return false; }
  bool IsCompactActionCell(const THtmlLayoutCell &) override { return false; }
};

// 18 px per started line of 7 px characters.
class TBenchTableMeasure : public IHtmlTableCellHeightMeasure {
public:
  float MeasureCellHeight(const THtmlLayoutCell &ACell, float AWidth) override {
    const double chars = std::max(1.0, std::floor(AWidth / 7.0));
    return 18.0f * float(std::ceil(std::max<qsizetype>(ACell.Text.size(), 1) / chars));
  }
};

// Rows of the given column count; every 5th row starts a cell spanning two columns, every 7th a
// cell spanning three rows in the first column (its continuations follow in the rows below).
THtmlLayoutBlocks BenchSolveRows(int ARows, int AColumns) {
  THtmlLayoutBlocks rows;
  rows.reserve(ARows);
  int pending = 0;
  for (int r = 0; r < ARows; ++r) {
    THtmlLayoutBlock b;
    b.Kind = THtmlLayoutBlockKind::mlbTableRow;
    b.TableColumnCount = AColumns;
    b.TableRowIndex = r;
    b.TableRowCount = ARows;
    for (int c = 0; c < AColumns;) {
      THtmlLayoutCell cell;
      cell.ColumnIndex = c;
      cell.ColSpan = (r % 5 == 0 && c == 2) ? 2 : 1;
      cell.RowSpan = 1;
      cell.FontSize = 13;
      if (c == 0 && pending > 0) {
        cell.IsSpanContinuation = true;
      } else if (c == 0 && r % 7 == 0) {
        cell.RowSpan = 3;
        pending = 3;
      }
      cell.Text = QStringLiteral("Rechnung %1 Betrag %2").arg(r).arg(c * 37 + r % 11).repeated(1 + (r + c) % 3);
      b.CellItems.push_back(cell);
      b.Cells.push_back(cell.Text);
      c += cell.ColSpan;
    }
    if (pending > 0) --pending;
    rows.push_back(b);
  }
  return rows;
}

// The processor time of the steps of the last run: model, metrics, layout widths, row heights.
double GBenchTableSteps[4] = {0, 0, 0, 0};

// Model, constraints and metrics, layout widths and row heights; true when every result is sound.
bool BenchTableSolveAll(const THtmlLayoutBlocks &ARows, int AColumns) {
  auto context = std::make_shared<TBenchSolveContext>();
  auto measure = std::make_shared<TBenchTableMeasure>();
  double at = BenchSolveThreadMs();
  auto step = [&](int AIndex) {
    const double now = BenchSolveThreadMs();
    GBenchTableSteps[AIndex] = now - at;
    at = now;
  };
  THtmlTableModel model;
  BuildHtmlTableModel(ARows, model);
  step(0);
  if (model.ColumnCount != AColumns || model.Rows.size() != ARows.size()) return false;
  const THtmlLayoutBlock &table = ARows.front();
  // The metrics and the widths of one table share its cells' measures, as the scene builder does.
  auto measures = std::make_shared<THtmlTableCellMeasures>();
  THtmlTableWidthMetrics metrics;
  SolveTableColumnWidths(context, model, table, metrics, 1200, 1000, measures);
  step(1);
  if (!(metrics.UsedWidth > 0)) return false;
  THtmlTableWidths widths;
  SolveTableLayoutWidths(context, model, AColumns, widths, 1200, false, false, 2, {}, metrics.UsedWidth, measures);
  step(2);
  if (widths.size() != AColumns) return false;
  THtmlTableWidths heights;
  THtmlPaintTableRowSpanAdjustments adjustments;
  SolveTableRowHeights(measure, ARows, widths, 2, heights, adjustments);
  step(3);
  if (heights.size() != ARows.size()) return false;
  for (float h : heights)
    if (!(h > 0) || !std::isfinite(h)) return false;
  return true;
}

// Writes and reads 64 MB, twice the last-level cache, so a run that follows finds none of its
// data in the caches.
void BenchTableFlushCaches() {
  static std::vector<uint64_t> sweep(size_t(64) << 17);
  uint64_t sum = 0;
  for (uint64_t &v : sweep) v += 1;
  for (uint64_t v : sweep) sum += v;
  static volatile uint64_t sink;
  sink = sum;
}

long BenchTablePeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

} // namespace

bool BenchHtmlTable(double ARatioLimit) {
  // As in the inline and the table model parts (which the whole run passes first): large blocks
  // come from the heap and stay there, so the 4n runs time the solving, not the kernel's page
  // faults for memory given back after each round.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // KIV_BENCH_TABLE_ROWS=R[xC] runs the whole pipeline on R rows of C columns (default 8) and
  // nothing else: once, so callgrind counts the instructions of one size, or with
  // KIV_BENCH_TABLE_ROUNDS=N N times, printing the fastest round.
  if (const char *one = std::getenv("KIV_BENCH_TABLE_ROWS")) {
    int rowCount = 0, columnCount = 8;
    if (std::sscanf(one, "%dx%d", &rowCount, &columnCount) < 1 || rowCount < 1 || columnCount < 1) return false;
    const char *roundsText = std::getenv("KIV_BENCH_TABLE_ROUNDS");
    const int rounds = std::max(roundsText ? std::atoi(roundsText) : 1, 1);
    const THtmlLayoutBlocks rows = BenchSolveRows(rowCount, columnCount);
    double best = -1, bestSteps[4] = {0, 0, 0, 0};
    const bool flush = std::getenv("KIV_BENCH_TABLE_FLUSH") != nullptr;
    for (int round = 0; round < rounds; ++round) {
      if (flush) BenchTableFlushCaches();
      const double start = BenchSolveThreadMs();
      if (!BenchTableSolveAll(rows, columnCount)) {
        std::printf("table %d x %d: WRONG RESULT\n", rowCount, columnCount);
        return false;
      }
      const double ms = BenchSolveThreadMs() - start;
      if (best < 0 || ms < best) {
        best = ms;
        std::copy(std::begin(GBenchTableSteps), std::end(GBenchTableSteps), bestSteps);
      }
    }
    std::printf("table %d x %d, best of %d: %.2f ms (model %.2f, metrics %.2f, layout widths %.2f, row heights %.2f)\n",
                rowCount, columnCount, rounds, best, bestSteps[0], bestSteps[1], bestSteps[2], bestSteps[3]);
    return true;
  }
  bool ok = true;
  auto budget = [&](const char *AName, double AMs, double ABudget) {
    const bool good = AMs >= 0 && AMs <= ABudget;
    ok = ok && good;
    std::printf("%-44s %10.1f ms%s\n", AName, AMs,
                AMs < 0 ? "  (WRONG RESULT)" : (good ? "  (budget ok)" : "  (OVER BUDGET)"));
  };
  auto ratio = [&](const char *AName, double AN, double A4N) {
    const double r = AN > 0 ? A4N / AN : 1e9;
    const bool good = AN >= 0 && A4N >= 0 && r <= ARatioLimit;
    ok = ok && good;
    std::printf("%-44s n %8.1f ms  4n %8.1f ms  ratio %.2f%s\n", AName, AN, A4N, r, good ? "" : "  (RATIO OVER 5)");
  };
  const THtmlLayoutBlocks rows2000 = BenchSolveRows(2000, 8);
  budget("table 2,000 x 8 with spans, all steps", BenchSolveBestMs([&] { return BenchTableSolveAll(rows2000, 8); }),
         20);
  std::printf("%-44s model %.1f, metrics %.1f, layout widths %.1f, row heights %.1f ms\n", "  (steps of the last run)",
              GBenchTableSteps[0], GBenchTableSteps[1], GBenchTableSteps[2], GBenchTableSteps[3]);
  const THtmlLayoutBlocks rows200 = BenchSolveRows(200, 96);
  const double wide = BenchSolveBestMs([&] { return BenchTableSolveAll(rows200, 96); });
  std::printf("%-44s %10.1f ms%s\n", "table 200 x 96 with spans, all steps", wide, wide < 0 ? "  (WRONG RESULT)" : "");
  ok = ok && wide >= 0;
  const THtmlLayoutBlocks rows500 = BenchSolveRows(500, 8);
  ratio("table 500 / 2,000 rows x 8", BenchSolveBestMs([&] { return BenchTableSolveAll(rows500, 8); }),
        BenchSolveBestMs([&] { return BenchTableSolveAll(rows2000, 8); }));
  const THtmlLayoutBlocks rows800 = BenchSolveRows(800, 96);
  ratio("table 200 / 800 rows x 96", wide, BenchSolveBestMs([&] { return BenchTableSolveAll(rows800, 96); }));
  {
    const long before = BenchTablePeakKb();
    const THtmlLayoutBlocks big = BenchSolveRows(10000, 96);
    const long blocks = BenchTablePeakKb();
    THtmlTableModel model;
    BuildHtmlTableModel(big, model);
    const long after = BenchTablePeakKb();
    std::printf("%-44s blocks %ld KB, model %ld KB more (peak %ld KB)\n", "table model 10,000 x 96, peak memory",
                blocks - before, after - blocks, after);
    ok = ok && model.Slots.size() == qsizetype(10000) * 96;
  }
  return ok;
}
