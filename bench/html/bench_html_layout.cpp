// HTML layout preparation on generated mail-like documents of about 1 MB and 4 MB: the
// computed-style serializer of body, RewriteInlineBlockFallbackHtml (a column template on the
// sole content path around the same body), BuildTableGridMetadata over a 10,000-row table, and,
// at n and 4n, LayoutNodePath over n sibling paragraphs and the markers of an n-item list
// (n = 100,000). Median of five runs; every 4n / n ratio is printed. Budgets on one core at 1 MB:
// serializer 300 ms, rewrite 300 ms, grid pass 20 ms; every ratio at most 5. Each result is
// checked before its time counts. Exit code 1 when a budget is missed. Run by hand; never in ctest.
#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutEmit.h"
#include "html/layout/kivHtml.LayoutInlineBlock.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "html/layout/kivHtml.LayoutTableGrid.h"
#include "html/layout/kivHtml.LayoutText.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace kivHtml;

namespace {

// A two-column template around the whole body (so the rewrite finds it on the sole content
// path); each column holds sections of two inline-block columns with paragraphs, links, images
// and a small table. About ABytes characters.
QString BenchLayoutDocument(qsizetype ABytes)
{
  QString halves[2];
  qsizetype size = 0;
  int i = 0;
  while (size < ABytes) {
    const QString n = QString::number(i);
    const QString section =
        QStringLiteral("<div class=\"section\"><div class=\"col\"><p style=\"line-height:1.4\">Spalte %1: Sehr geehrte "
                       "Damen und Herren, vielen Dank f&uuml;r Ihre Bestellung. <b>Wichtig</b> "
                       "<a href=\"https://example.test/%1\">Details</a></p><img src=\"https://example.test/%1.png\" "
                       "width=\"120\" height=\"40\" alt=\"Bild\"><table><tr><td>a%1</td><td>b%1</td></tr></table></div>"
                       "<div class=\"col\"><p>Zweite Spalte %1 mit Text &amp; mehr.</p></div></div>")
            .arg(n);
    halves[i % 2] += section;
    size += section.size();
    ++i;
  }
  return QStringLiteral("<!DOCTYPE html><html><head><style>.col{display:inline-block;width:50%;vertical-align:top}"
                        "p{margin:0 0 8px}</style></head><body><div class=\"wrap\"><div class=\"col\">") +
         halves[0] + QStringLiteral("</div><div class=\"col\">") + halves[1] + QStringLiteral("</div></div></body></html>");
}

double BenchLayoutMedianMs(const std::function<bool()> &ARun)
{
  std::vector<double> runs;
  for (int k = 0; k < 5; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = ARun();
    const auto t1 = std::chrono::steady_clock::now();
    if (!ok) {
      std::fprintf(stderr, "wrong result\n");
      return 1e9;
    }
    runs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

double BenchLayoutSerializer(const QString &AHtml)
{
  auto sheet = ParseHtmlStylesheet(AHtml, 800);
  auto tree = ParseHtmlNodeTree(AHtml);
  THtmlNode *body = nullptr;
  ForEachNodePreorder(tree.get(), [&](THtmlNode *n) {
    if (!body && n->Kind == THtmlNodeKind::hnElement && SameTextAscii(n->TagName, u"body"))
      body = n;
    return !body;
  });
  THtmlResolvedStyle base;
  InitDefaultResolvedStyle(base);
  return BenchLayoutMedianMs([&] {
    const QString s = SerializeHtmlWithComputedStyles(body, base, sheet.get(), 800);
    return s.contains(QStringLiteral("data-htmlviewer-inlineblock-fallback"));
  });
}

double BenchLayoutRewrite(const QString &AHtml)
{
  return BenchLayoutMedianMs([&] {
    QString result;
    return RewriteInlineBlockFallbackHtml(AHtml, result, QString(), 800) && result.size() > AHtml.size() / 4;
  });
}

THtmlLayoutBlocks BenchLayoutRows(int ARows)
{
  THtmlLayoutBlocks blocks;
  blocks.reserve(ARows);
  for (int r = 0; r < ARows; ++r) {
    THtmlLayoutBlock b;
    b.Kind = THtmlLayoutBlockKind::mlbTableRow;
    b.TableKey = QStringLiteral("t");
    b.TableColumnCount = 4;
    for (int c = 0; c < 4; ++c) {
      THtmlLayoutCell cell;
      cell.ColumnIndex = c;
      cell.ColSpan = 1;
      cell.RowSpan = (r % 10 == 0 && c == 0) ? 3 : 1;
      b.CellItems << cell;
    }
    blocks << b;
  }
  return blocks;
}

double BenchLayoutGrid(int ARows)
{
  // The copy of the rows (the pass works in place) is made before the clock starts.
  const THtmlLayoutBlocks rows = BenchLayoutRows(ARows);
  std::vector<double> runs;
  for (int k = 0; k < 5; ++k) {
    THtmlLayoutBlocks blocks = rows;
    blocks.detach();
    const auto t0 = std::chrono::steady_clock::now();
    BuildTableGridMetadata(blocks);
    const auto t1 = std::chrono::steady_clock::now();
    if (!(blocks.last().TableRowCount == ARows && blocks.last().TableGridSlots.size() == 4 &&
          blocks[1].TableGridSlots[0].IsOrigin && blocks[11].TableGridSlots[0].IsOrigin)) {
      std::fprintf(stderr, "wrong result\n");
      return 1e9;
    }
    runs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

double BenchLayoutPaths(int ACount)
{
  QString html = QStringLiteral("<body>");
  for (int i = 0; i < ACount; ++i)
    html += QStringLiteral("<p>x</p>");
  auto tree = ParseHtmlNodeTree(html);
  THtmlNode *body = nullptr;
  ForEachNodePreorder(tree.get(), [&](THtmlNode *n) {
    if (!body && n->Kind == THtmlNodeKind::hnElement && SameTextAscii(n->TagName, u"body"))
      body = n;
    return !body;
  });
  return BenchLayoutMedianMs([&] {
    THtmlLayoutBuildState state;
    QString last;
    for (const THtmlNode *p : body->Children)
      last = LayoutNodePath(p, &state);
    return last.endsWith(QStringLiteral("/p[%1]").arg(ACount - 1));
  });
}

double BenchLayoutMarkers(int ACount)
{
  QString html = QStringLiteral("<ol>");
  for (int i = 0; i < ACount; ++i)
    html += QStringLiteral("<li>x</li>");
  html += QStringLiteral("</ol>");
  auto tree = ParseHtmlNodeTree(html);
  THtmlNode *ol = nullptr;
  ForEachNodePreorder(tree.get(), [&](THtmlNode *n) {
    if (!ol && n->Kind == THtmlNodeKind::hnElement && SameTextAscii(n->TagName, u"ol"))
      ol = n;
    return !ol;
  });
  THtmlResolvedStyle style;
  InitDefaultResolvedStyle(style);
  style.ListStyleType = THtmlListStyleType::mlstDecimal;
  return BenchLayoutMedianMs([&] {
    THtmlLayoutBuildState state;
    QString last;
    for (const THtmlNode *li : ol->Children)
      last = ListMarkerText(li, style, &state);
    return last == QStringLiteral("%1. ").arg(ACount);
  });
}

bool BenchLayoutReport(const char *AName, double AN, double A4N, double ABudget)
{
  const double ratio = AN > 0 ? A4N / AN : 0;
  const bool ok = (ABudget <= 0 || AN <= ABudget) && ratio <= 5.0;
  std::printf("%-34s n %9.2f ms  4n %9.2f ms  ratio %5.2f%s%s\n", AName, AN, A4N, ratio,
              ABudget > 0 ? (AN <= ABudget ? "  (budget ok)" : "  (OVER BUDGET)") : "", ratio <= 5.0 ? "" : "  (RATIO OVER 5)");
  return ok;
}

} // namespace

int main()
{
  const QString doc1 = BenchLayoutDocument(1 << 20), doc4 = BenchLayoutDocument(4 << 20);
  bool ok = true;
  ok &= BenchLayoutReport("computed-style serializer of body", BenchLayoutSerializer(doc1), BenchLayoutSerializer(doc4), 300);
  ok &= BenchLayoutReport("RewriteInlineBlockFallbackHtml", BenchLayoutRewrite(doc1), BenchLayoutRewrite(doc4), 300);
  ok &= BenchLayoutReport("BuildTableGridMetadata 10,000 rows", BenchLayoutGrid(10000), BenchLayoutGrid(40000), 20);
  ok &= BenchLayoutReport("LayoutNodePath 100,000 siblings", BenchLayoutPaths(100000), BenchLayoutPaths(400000), 0);
  ok &= BenchLayoutReport("list markers 100,000 items", BenchLayoutMarkers(100000), BenchLayoutMarkers(400000), 0);
  std::printf("%s\n", ok ? "all budgets met" : "BUDGET MISSED");
  return ok ? 0 : 1;
}
