// The table model part of kiv_bench_html_text, one core, with a fake intrinsic context: the grid
// model and the column constraints of a 2,000-row x 8-column table with row and column spans
// (budget 20 ms for both together) and of a 200-row x 96-column table; at n and 4n rows (ratio at
// most 5); the memory a 10,000-row x 96-column model holds is printed. Every result is checked
// before its time counts; times are the thread's processor time (best of three).
#include <QString>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>

#include "html/text/kivHtml.TableConstraints.h"
#include "html/text/kivHtml.TableModel.h"

using namespace kivHtml;

namespace {

double BenchTableThreadMs()
{
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double BenchTableBestMs(const std::function<bool()> &ARun)
{
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    const double start = BenchTableThreadMs();
    if (!ARun())
      return -1;
    const double ms = BenchTableThreadMs() - start;
    best = best < 0 ? ms : std::min(best, ms);
  }
  return best;
}

// Text at 7 px per character; no images, structured HTML or compact cells.
class TBenchTableContext : public IHtmlTableIntrinsicContext {
public:
  void ResolveInlineImageDimensions(const QString &, float, float, float &AW, float &AH) override { AW = AH = 0; }
  float MeasureLongestTokenWidth(const QString &AText, float, uint8_t, const QString &, float) override
  {
    qsizetype longest = 0, run = 0;
    for (QChar ch : AText) {
      run = ch == QLatin1Char(' ') ? 0 : run + 1;
      longest = std::max(longest, run);
    }
    return float(longest) * 7.0f;
  }
  float MeasureTextWidth(const QString &AText, float, uint8_t, const QString &, float) override { return float(AText.size()) * 7.0f; }
  QString GetCellStructuredHtml(const THtmlLayoutCell &) override { return QString(); }
  bool ShouldPreferStructuredCellOnly(const THtmlLayoutCell &, const QString &) override { return false; }
  QString BuildCellInheritedNestedHtml(const THtmlLayoutCell &, const QString &AHtml) override { return AHtml; }
  QString PrepareNestedHtmlWithEmbeddedStyles(const QString &AHtml) override { return AHtml; }
  void ExtractNestedHtmlIntrinsicWidths(const QString &, float &AMin, float &APref) override { AMin = APref = 0; }
  bool HtmlHasComplexIntrinsicLayoutStructure(const QString &) override { return false; }
  void ExtractIntrinsicInlineHtmlMetrics(const QString &, QString &AText, float &AMin, float &APref) override
  {
    AText.clear();
    AMin = APref = 0;
  }
  bool HasMeaningfulWhitespaceNormalizedText(const QString &AText) override { return !AText.trimmed().isEmpty(); }
  QString BuildCellPlainText(const THtmlLayoutCell &ACell) override { return ACell.Text; }
  bool HasCompactActionLinkChrome(const THtmlLayoutCell &) override { return false; }
  bool ShouldPreserveCompactPreferredWidth(const THtmlLayoutCell &, const QString &) override { return false; }
  bool IsCompactActionCell(const THtmlLayoutCell &) override { return false; }
};

// Every seventh row starts a cell spanning two rows in column 0 (the next row continues it), and
// every fifth row joins its last two columns.
THtmlLayoutBlocks BenchTableRows(int ARows, int AColumns)
{
  THtmlLayoutBlocks rows;
  rows.reserve(ARows);
  const QString words[] = {QStringLiteral("Rechnung 2026"), QStringLiteral("12,50 EUR"), QStringLiteral("Lieferung frei Haus"),
                           QStringLiteral("Nr. 4711")};
  for (int r = 0; r < ARows; ++r) {
    THtmlLayoutBlock b;
    b.Kind = THtmlLayoutBlockKind::mlbTableRow;
    b.TableColumnCount = AColumns;
    for (int c = 0; c < AColumns; ++c) {
      THtmlLayoutCell cell;
      cell.ColumnIndex = c;
      cell.ColSpan = 1;
      cell.RowSpan = 1;
      cell.FontSize = 13;
      cell.Text = words[(r + c) % 4];
      if (c == 0 && r % 7 == 0) cell.RowSpan = 2;
      if (c == 0 && r % 7 == 1) cell.IsSpanContinuation = true;
      if (c == AColumns - 2 && r % 5 == 0) {
        cell.ColSpan = 2;
        b.CellItems.append(cell);
        b.Cells.append(cell.Text);
        break;
      }
      b.CellItems.append(cell);
      b.Cells.append(cell.Text);
    }
    rows.append(b);
  }
  return rows;
}

bool BenchTableModelAndConstraints(const THtmlLayoutBlocks &ARows, int AColumns)
{
  TBenchTableContext context;
  THtmlTableModel model;
  BuildHtmlTableModel(ARows, model);
  if (model.ColumnCount != AColumns || model.Rows.size() != ARows.size())
    return false;
  THtmlTableColumnConstraints constraints;
  BuildTableColumnConstraints(context, model, {}, 1200, 1000, false, false, {}, {}, {}, constraints);
  if (constraints.size() != AColumns)
    return false;
  for (const THtmlTableColumnConstraint &c : constraints)
    if (!std::isfinite(c.MinWidth) || c.MinWidth < 24 || c.MaxContentWidth < c.MinWidth)
      return false;
  return true;
}

} // namespace

bool BenchHtmlTableModel(double ARatioLimit)
{
  bool ok = true;
  auto report = [&](const char *AName, double AN, double A4N) {
    const double ratio = AN > 0 ? A4N / AN : 1e9;
    const bool good = AN >= 0 && A4N >= 0 && ratio <= ARatioLimit;
    ok = ok && good;
    std::printf("%-44s n %8.1f ms  4n %8.1f ms  ratio %.2f%s\n", AName, AN, A4N, ratio, good ? "" : "  (RATIO OVER 5)");
  };
  // A model of 8,000 rows holds tens of MB of cell records: as in the inline part, large blocks
  // come from the heap and stay there, so the 4n runs time the model, not the kernel's page faults.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  std::printf("table model and column constraints, one core\n");
  const THtmlLayoutBlocks rows2000 = BenchTableRows(2000, 8);
  const double ms2000 = BenchTableBestMs([&] { return BenchTableModelAndConstraints(rows2000, 8); });
  const bool inBudget = ms2000 >= 0 && ms2000 <= 20.0;
  ok = ok && inBudget;
  std::printf("%-44s %10.1f ms%s\n", "table model + constraints, 2,000 x 8", ms2000,
              ms2000 < 0 ? "  (WRONG RESULT)" : (inBudget ? "  (budget ok)" : "  (OVER BUDGET)"));
  const THtmlLayoutBlocks rows8000 = BenchTableRows(8000, 8);
  report("table model + constraints, 2,000 / 8,000 x 8", ms2000,
         BenchTableBestMs([&] { return BenchTableModelAndConstraints(rows8000, 8); }));
  const THtmlLayoutBlocks rows200 = BenchTableRows(200, 96), rows800 = BenchTableRows(800, 96);
  report("table model + constraints, 200 / 800 x 96", BenchTableBestMs([&] { return BenchTableModelAndConstraints(rows200, 96); }),
         BenchTableBestMs([&] { return BenchTableModelAndConstraints(rows800, 96); }));

  // Memory held by a 10,000 x 96 model (the blocks are built first and not counted).
  const THtmlLayoutBlocks rows10000 = BenchTableRows(10000, 96);
  malloc_trim(0);
  const size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
  {
    THtmlTableModel model;
    BuildHtmlTableModel(rows10000, model);
    const size_t held = mallinfo2().uordblks + mallinfo2().hblkhd - before;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-44s %10.1f MB held, process peak %.1f MB\n", "table model, 10,000 x 96", double(held) / (1024.0 * 1024.0),
                double(usage.ru_maxrss) / 1024.0);
    ok = ok && model.Slots.size() == qsizetype(10000) * 96;
  }
  return ok;
}
