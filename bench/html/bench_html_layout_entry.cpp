// The whole layout entry, BuildHtmlLayout (the layout cache bypassed), on one core: the generated
// mail-like documents of about 1 MB and 4 MB (budget 800 ms at 1 MB), and at n and 4n a
// 100,000-deep div chain, 100,000 sibling paragraphs, a 20,000-row table with row spans and
// 10,000 nested hero wrappers with backgrounds. Median of three runs; every 4n / n ratio is
// printed and must be at most 5; peak memory (maximum resident set) is printed at the end.
// Each layout is checked (non-empty, grid slots per row) before its time counts. Exit code 1 when
// a budget is missed. Run by hand; never in ctest.
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutTableGrid.h"

#include <QCoreApplication>
#include <QString>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <sys/resource.h>

using namespace kivHtml;

namespace {

QString BenchEntryMail(qsizetype ABytes)
{
  QString body;
  for (int i = 0; body.size() < ABytes; ++i)
    body += QStringLiteral("<div class=\"section\"><p style=\"line-height:1.4\">Absatz %1: Sehr geehrte Damen und "
                           "Herren, vielen Dank f&uuml;r Ihre Bestellung. <b>Wichtig</b> <a href=\"https://example.test/%1\">"
                           "Details</a></p><img src=\"https://example.test/%1.png\" width=\"120\" height=\"40\" alt=\"Bild\">"
                           "<table><tr><td>a%1</td><td rowspan=\"2\">b%1</td></tr><tr><td>c%1</td></tr></table>"
                           "<ul><li>Eins</li><li>Zwei</li></ul></div>")
                .arg(i);
  return QStringLiteral("<!DOCTYPE html><html><head><style>p{margin:0 0 8px}.section{padding:4px}</style></head>"
                        "<body style=\"margin:0 auto;width:600px\">") +
         body + QStringLiteral("</body></html>");
}

QString BenchEntryDeepChain(int ADepth)
{
  return QStringLiteral("<body>") + QStringLiteral("<div>").repeated(ADepth) + QStringLiteral("Tief") +
         QStringLiteral("</div>").repeated(ADepth) + QStringLiteral("</body>");
}

QString BenchEntrySiblings(int ACount)
{
  QString s = QStringLiteral("<body>");
  for (int i = 0; i < ACount; ++i)
    s += QStringLiteral("<p>Absatz %1</p>").arg(i);
  return s + QStringLiteral("</body>");
}

QString BenchEntryRowSpanTable(int ARows)
{
  QString s = QStringLiteral("<body><table border=\"1\">");
  for (int i = 0; i < ARows; ++i)
    s += i % 2 == 0 ? QStringLiteral("<tr><td rowspan=\"2\">%1</td><td>x</td><td>y</td></tr>").arg(i)
                    : QStringLiteral("<tr><td>x</td><td>y</td></tr>");
  return s + QStringLiteral("</table></body>");
}

QString BenchEntryHeroWrappers(int ACount)
{
  QString open, close;
  for (int i = 0; i < ACount; ++i) {
    open += QStringLiteral("<div class=\"hero\" style=\"background:#%1;padding:2px\">").arg(0x112233 + i % 4096, 6, 16, QLatin1Char('0'));
    close += QStringLiteral("</div>");
  }
  return QStringLiteral("<body>") + open + QStringLiteral("<p>Held</p>") + close + QStringLiteral("</body>");
}

bool BenchEntryCheck(const THtmlLayoutBlocks &ABlocks)
{
  if (ABlocks.isEmpty())
    return false;
  for (const THtmlLayoutBlock &b : ABlocks)
    if (b.Kind == THtmlLayoutBlockKind::mlbTableRow && b.TableGridSlots.size() != b.TableColumnCount)
      return false;
  return true;
}

double BenchEntryMs(const QString &AHtml)
{
  std::vector<double> runs;
  for (int k = 0; k < 3; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    const THtmlLayoutBlocks blocks = BuildHtmlLayout(AHtml, QString(), 1000, 0);
    const auto t1 = std::chrono::steady_clock::now();
    if (!BenchEntryCheck(blocks)) {
      std::fprintf(stderr, "wrong result\n");
      return 1e9;
    }
    runs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

// A first argument runs only the cases whose name contains it.
QString GBenchEntryFilter;

bool BenchEntryReport(const char *AName, const std::function<QString(int)> &AMake, int AN, double ABudget)
{
  if (!GBenchEntryFilter.isEmpty() && !QString::fromUtf8(AName).contains(GBenchEntryFilter))
    return true;
  const double n = BenchEntryMs(AMake(AN)), n4 = BenchEntryMs(AMake(4 * AN));
  const double ratio = n > 0 ? n4 / n : 0;
  const bool ok = (ABudget <= 0 || n <= ABudget) && ratio <= 5.0;
  std::printf("%-40s n %9.2f ms  4n %9.2f ms  ratio %5.2f%s%s\n", AName, n, n4, ratio,
              ABudget > 0 ? (n <= ABudget ? "  (budget ok)" : "  (OVER BUDGET)") : "", ratio <= 5.0 ? "" : "  (RATIO OVER 5)");
  std::fflush(stdout);
  return ok;
}

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  if (argc > 1)
    GBenchEntryFilter = QString::fromLocal8Bit(argv[1]);
  // One core: the style sheet task of a large mail gets no second thread to overlap with.
  QThreadPool::globalInstance()->setMaxThreadCount(1);
  bool ok = true;
  ok &= BenchEntryReport("BuildHtmlLayout mail 1 MB / 4 MB", [](int n) { return BenchEntryMail(qsizetype(n) << 20); }, 1, 800);
  ok &= BenchEntryReport("BuildHtmlLayout 100,000-deep div chain", BenchEntryDeepChain, 100000, 0);
  ok &= BenchEntryReport("BuildHtmlLayout 100,000 sibling paragraphs", BenchEntrySiblings, 100000, 0);
  ok &= BenchEntryReport("BuildHtmlLayout 20,000-row table, row spans", BenchEntryRowSpanTable, 20000, 0);
  ok &= BenchEntryReport("BuildHtmlLayout 10,000 nested hero wrappers", BenchEntryHeroWrappers, 10000, 0);
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak memory %.1f MB\n", double(usage.ru_maxrss) / 1024.0);
  std::printf("%s\n", ok ? "all budgets met" : "BUDGET MISSED");
  return ok ? 0 : 1;
}
