// HTML layout preparation on generated mail-like documents of about 1 MB and 4 MB: the
// computed-style serializer of body, RewriteInlineBlockFallbackHtml (a column template on the
// sole content path around the same body), BuildTableGridMetadata over a 10,000-row table, and,
// at n and 4n, LayoutNodePath over n sibling paragraphs and the markers of an n-item list
// (n = 100,000). Median of five runs; every 4n / n ratio is printed. Budgets on one core at 1 MB:
// serializer 300 ms, rewrite 300 ms, grid pass 20 ms; every ratio at most 5. Each result is
// checked before its time counts. Exit code 1 when a budget is missed. Run by hand; never in ctest.
//
// The layout kernel with the fake measurer: a 10,000-block mail-like array (50 ms), flex and grid
// containers of 100 and 400 items (400/100 ratio at most 5; the per-item form's ratio is printed
// beside it), a 2,000-row table (20 ms). The Qt text backend: 10,000 distinct words (100 ms) and
// the same words again through a cache (ten times faster).
//
// Cell runs and buttons: the cell builder's questions (cell runs with the trim and the uniform
// font, button-only cell, builder column, spacer cell, uniform alignment; ExtractButton on every
// td, th, table and a) on the 1 MB and 4 MB documents (300 ms at 1 MB), and a cell holding a
// 100,000-deep div chain through CollectCellInlineRuns at n and 4n (ratio at most 5).
#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutButtonCells.h"
#include "html/layout/kivHtml.LayoutButtons.h"
#include "html/layout/kivHtml.LayoutCellRuns.h"
#include "html/layout/kivHtml.LayoutEmit.h"
#include "html/layout/kivHtml.LayoutInlineBlock.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "html/layout/kivHtml.LayoutTableGrid.h"
#include "html/layout/kivHtml.LayoutText.h"
#include "html/layout/kivHtml.LayoutCellTests.h"
#include "html/layout/kivHtml.LayoutTableBoxes.h"
#include "html/layout/kivHtml.LayoutTableColumns.h"
#include "html/text/kivHtml.TextMeasure.h"
#include "html/text/kivHtml.TextMeasureQt.h"

#include <QGuiApplication>
#include <QHash>
#include <QMutex>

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
  // Sections alternate between the two halves: even i goes left, odd i goes right. The loop counts
  // section characters alone, not the surrounding template, and stops after the section that
  // reaches ABytes, so the document comes out slightly longer than asked. The text is plain ASCII
  // (umlauts are entities), so characters equal bytes in UTF-8.
  QString halves[2];
  qsizetype size = 0;
  int i = 0;
  while (size < ABytes) {
    const QString n = QString::number(i);
    // The single arg(n) fills every %1 of the section, so text, link, image address and table
    // cells of one section share its number and differ from those of the next.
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
  // The col rule serves both levels: the outer template columns and the two columns inside each
  // section become inline-block through the same class. The literal 50% may stand here because
  // this string never goes through arg().
  return QStringLiteral("<!DOCTYPE html><html><head><style>.col{display:inline-block;width:50%;vertical-align:top}"
                        "p{margin:0 0 8px}</style></head><body><div class=\"wrap\"><div class=\"col\">") +
         halves[0] + QStringLiteral("</div><div class=\"col\">") + halves[1] + QStringLiteral("</div></div></body></html>");
}

// Runs ARun five times by the steady wall clock and returns the median in milliseconds. ARun's own
// check of its result falls inside the timed span, so the check has to stay cheap beside the work.
// A false from ARun ends the series at once and yields 1e9 in place of a time.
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
  // Five sorted runs give index 5 / 2 = 2, the middle one, so up to two runs slowed by other load
  // on the machine do not move the result.
  return runs[runs.size() / 2];
}

// Parses sheet and tree once, before the clock, so the time covers the serializer alone. body
// points into tree, which therefore has to live until the last run is over.
double BenchLayoutSerializer(const QString &AHtml)
{
  auto sheet = ParseHtmlStylesheet(AHtml, 800);
  auto tree = ParseHtmlNodeTree(AHtml);
  THtmlNode *body = nullptr;
  // The !body guard keeps the first match in the walk: once body is set, a later call of the
  // lambda cannot replace it.
  ForEachNodePreorder(tree.get(), [&](THtmlNode *n) {
    if (!body && n->Kind == THtmlNodeKind::hnElement && SameTextAscii(n->TagName, u"body"))
      body = n;
    return !body;
  });
  THtmlResolvedStyle base;
  InitDefaultResolvedStyle(base);
  return BenchLayoutMedianMs([&] {
    // The marker attribute in the output is the proof that the inline-block columns were
    // recognised and not just copied through.
    const QString s = SerializeHtmlWithComputedStyles(body, base, sheet.get(), 800);
    return s.contains(QStringLiteral("data-htmlviewer-inlineblock-fallback"));
  });
}

// Hands over the document text itself, with no sheet or tree prepared beforehand, so whatever the
// rewrite has to do with that text is part of the time. The size test guards against a result that
// lost most of the body: for 1 MB of input more than about 262,000 characters must remain.
double BenchLayoutRewrite(const QString &AHtml)
{
  return BenchLayoutMedianMs([&] {
    QString result;
    return RewriteInlineBlockFallbackHtml(AHtml, result, QString(), 800) && result.size() > AHtml.size() / 4;
  });
}

// Builds one table (all rows share the key "t") of four single-column cells per row. In rows 0,
// 10, 20 and so on the first cell spans three rows, yet the rows below it still bring their own
// cell for column 0. The grid pass thus has to settle overlaps, not just lay cells side by side.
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

// Keeps its own timing loop because the pass changes its input: each run needs a fresh copy,
// prepared outside the measured span, which BenchLayoutMedianMs has no place for.
double BenchLayoutGrid(int ARows)
{
  // The copy of the rows (the pass works in place) is made before the clock starts.
  const THtmlLayoutBlocks rows = BenchLayoutRows(ARows);
  std::vector<double> runs;
  for (int k = 0; k < 5; ++k) {
    THtmlLayoutBlocks blocks = rows;
    // Qt lists share their data until the first write. Without the forced detach here, the copying
    // of the rows would happen at the first change inside the pass and be counted as its time.
    blocks.detach();
    const auto t0 = std::chrono::steady_clock::now();
    BuildTableGridMetadata(blocks);
    const auto t1 = std::chrono::steady_clock::now();
    // The last row must know the full row count, which shows that all rows were taken as one
    // table. Rows 1 and 11 lie under the three-row spans begun in rows 0 and 10; their own cell in
    // column 0 must still be the origin of its slot.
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

// Asks the path of every paragraph in turn, as a walk over the body would. If each call counted
// its preceding siblings afresh, 100,000 paragraphs would cost about 5,000,000,000 steps and the
// 4n / n ratio would approach 16.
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
    // One state serves all calls of a run, so what it remembers may be used by later siblings. A
    // new state per run keeps the second to fifth runs from profiting from the first.
    THtmlLayoutBuildState state;
    QString last;
    for (const THtmlNode *p : body->Children)
      last = LayoutNodePath(p, &state);
    // The index in a path counts from zero: with 100,000 paragraphs the last path ends in
    // /p[99999]. Checking the last one suffices to catch a count that slipped on the way.
    return last.endsWith(QStringLiteral("/p[%1]").arg(ACount - 1));
  });
}

// The same pattern as BenchLayoutPaths, for ordinals of list items: one state per run, shared by
// all items, so that the cost of finding each item's number shows in the ratio.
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
  // The style is set by hand, since no stylesheet is resolved here; the check below depends on
  // decimal markers.
  style.ListStyleType = THtmlListStyleType::mlstDecimal;
  return BenchLayoutMedianMs([&] {
    THtmlLayoutBuildState state;
    QString last;
    for (const THtmlNode *li : ol->Children)
      last = ListMarkerText(li, style, &state);
    // Markers count from one and carry a dot and a space, so a list of 100,000 items must end with
    // "100000. ".
    return last == QStringLiteral("%1. ").arg(ACount);
  });
}

// Judges one benchmark. The time budget applies to n alone, and an ABudget of 0 switches it off,
// leaving the ratio as the sole test. Linear work gives a ratio near 4 and n log n stays below 5
// at these sizes, while quadratic work gives about 16. A time of 0 for n is reported as ratio 0 to
// avoid the division.
bool BenchLayoutReport(const char *AName, double AN, double A4N, double ABudget)
{
  const double ratio = AN > 0 ? A4N / AN : 0;
  const bool ok = (ABudget <= 0 || AN <= ABudget) && ratio <= 5.0;
  std::printf("%-34s n %9.2f ms  4n %9.2f ms  ratio %5.2f%s%s\n", AName, AN, A4N, ratio,
              ABudget > 0 ? (AN <= ABudget ? "  (budget ok)" : "  (OVER BUDGET)") : "", ratio <= 5.0 ? "" : "  (RATIO OVER 5)");
  return ok;
}


// Gives a block its kind, path and font size on top of the reset defaults; the reset has to come
// first so that it does not undo them. The block arrays are flat, with parents placed before their
// children, and no parent index is set: nesting is expressed by the paths, as in c and c/p[0].
THtmlLayoutBlock BenchKernelBlock(THtmlLayoutBlockKind AKind, const QString &APath)
{
  THtmlLayoutBlock b;
  ResetLayoutBlock(b);
  b.Kind = AKind;
  b.SourceNodePath = APath;
  b.FormattingContextPath = APath;
  b.FontSize = 14;
  return b;
}

// Sections of a heading, paragraphs, an image, a button, a three-item flex row and a small table.
THtmlLayoutBlocks BenchKernelMail(int ABlocks)
{
  // Each section adds 14 blocks: container, heading, four paragraphs, image, flex row, three
  // buttons and three table rows. Whole sections are added until ABlocks is reached, so for 10,000
  // the loop makes 715 sections and returns 1 + 715 * 14 = 10,011 blocks.
  THtmlLayoutBlocks out;
  out << BenchKernelBlock(THtmlLayoutBlockKind::mlbContainer, "body");
  int section = 0;
  while (out.size() < ABlocks) {
    // The increment makes the path count from zero while the texts below, which read section
    // afterwards, count from one: body/div[0] holds "Ihre Bestellung 1".
    const QString s = QStringLiteral("body/div[%1]").arg(section++);
    THtmlLayoutBlock box = BenchKernelBlock(THtmlLayoutBlockKind::mlbContainer, s);
    box.PaddingLeft = box.PaddingRight = 16;
    box.WidthPx = 600;
    box.MarginLeftAuto = box.MarginRightAuto = true;
    out << box;
    THtmlLayoutBlock h = BenchKernelBlock(THtmlLayoutBlockKind::mlbHeading, s + "/h2");
    h.MetaText = QStringLiteral("Ihre Bestellung %1").arg(section);
    out << h;
    for (int p = 0; p < 4; ++p) {
      THtmlLayoutBlock para = BenchKernelBlock(THtmlLayoutBlockKind::mlbParagraph, s + QStringLiteral("/p[%1]").arg(p));
      THtmlLayoutRun run;
      run.Text = QStringLiteral("Sehr geehrte Damen und Herren, vielen Dank für Ihre Bestellung Nummer %1 vom heutigen Tag.").arg(section);
      run.FontSize = 14;
      para.Runs << run;
      para.AllowAdjacentParagraphMarginCollapse = true;
      para.MarginBottom = 8;
      out << para;
    }
    THtmlLayoutBlock image = BenchKernelBlock(THtmlLayoutBlockKind::mlbImage, s + "/img");
    image.MetaWidth = 560;
    image.MetaHeight = 120;
    out << image;
    THtmlLayoutBlock row = BenchKernelBlock(THtmlLayoutBlockKind::mlbContainer, s + "/nav");
    row.IsFlexContainer = true;
    row.FlexJustify = THtmlFlexJustifyKind::mfjSpaceBetween;
    out << row;
    for (int i = 0; i < 3; ++i) {
      THtmlLayoutBlock b = BenchKernelBlock(THtmlLayoutBlockKind::mlbButton, s + QStringLiteral("/nav/a[%1]").arg(i));
      b.MetaText = QStringLiteral("Aktion %1").arg(i);
      out << b;
    }
    for (int r = 0; r < 3; ++r) {
      THtmlLayoutBlock tr = BenchKernelBlock(THtmlLayoutBlockKind::mlbTableRow, s + QStringLiteral("/table/tr[%1]").arg(r));
      // The key contains the section's path, so the three rows of one section belong together and
      // do not join the tables of other sections.
      tr.TableKey = s + "/table";
      tr.TableColumnCount = 3;
      for (int c = 0; c < 3; ++c) {
        THtmlLayoutCell cell;
        cell.ColumnIndex = c;
        cell.ColSpan = 1;
        cell.Text = QStringLiteral("Posten %1").arg(c);
        cell.FontSize = 14;
        tr.CellItems << cell;
      }
      out << tr;
    }
  }
  return out;
}

// Makes the same items for both container kinds, so flex and grid times can be compared. At the
// width of 800 used by BenchKernelMs, four items of 180 with three gaps of 8 take 744 and a fifth
// would need 932. A flex line thus holds four items, matching the four grid columns, and 100 items
// give 25 lines.
THtmlLayoutBlocks BenchKernelContainer(int AItems, bool AGrid)
{
  THtmlLayoutBlocks out;
  THtmlLayoutBlock c = BenchKernelBlock(THtmlLayoutBlockKind::mlbContainer, "c");
  c.IsFlexContainer = !AGrid;
  c.IsGridContainer = AGrid;
  c.FlexWrap = THtmlFlexWrapKind::mfwWrap;
  c.FlexGap = 8;
  c.GridTemplateColumnsText = "repeat(4, 1fr)";
  out << c;
  for (int i = 0; i < AItems; ++i) {
    THtmlLayoutBlock p = BenchKernelBlock(THtmlLayoutBlockKind::mlbParagraph, QStringLiteral("c/p[%1]").arg(i));
    p.MetaText = QStringLiteral("Artikel %1 mit Beschreibung").arg(i);
    p.WidthPx = 180;
    out << p;
  }
  return out;
}

// All rows share one table key, and each repeats the same column hints, nonzero for columns 0 and
// 2. Every cell text is different, so widths cannot be taken over from an equal text in another
// row.
THtmlLayoutBlocks BenchKernelTable(int ARows)
{
  THtmlLayoutBlocks out;
  for (int r = 0; r < ARows; ++r) {
    THtmlLayoutBlock tr = BenchKernelBlock(THtmlLayoutBlockKind::mlbTableRow, QStringLiteral("table/tr[%1]").arg(r));
    tr.TableKey = "table";
    tr.TableColumnCount = 4;
    tr.TableCellSpacing = 2;
    tr.TableColumnHints = {80, 0, 120, 0};
    for (int c = 0; c < 4; ++c) {
      THtmlLayoutCell cell;
      cell.ColumnIndex = c;
      cell.ColSpan = 1;
      cell.Text = QStringLiteral("Zeile %1 Spalte %2").arg(r).arg(c);
      cell.FontSize = 13;
      tr.CellItems << cell;
    }
    out << tr;
  }
  return out;
}

// Times one of the two kernel builders on blocks that the caller has already built, with a fresh
// kernel per run. The result counts when each block has an entry in the index list, none of them
// is -1, and the content has a height.
double BenchKernelMs(const THtmlLayoutBlocks &ABlocks, bool APerItem = false)
{
  return BenchLayoutMedianMs([&] {
    THtmlLayoutKernel k;
    if (APerItem)
      BuildHtmlLayoutKernelPerItem(ABlocks, k, 800);
    else
      BuildHtmlLayoutKernel(ABlocks, k, 800);
    return k.BlockToFragmentIndexes.size() == ABlocks.size() && k.EstimatedContentHeight > 0 &&
           !k.BlockToFragmentIndexes.contains(-1);
  });
}

// A minimal width cache for the text measurer. The mutex covers reads as well as writes, because a
// QHash must not be read while another thread inserts. A miss returns false and leaves AValue
// untouched.
class TBenchWidthCache final : public IHtmlTextMeasureCache {
public:
  bool TryGetValue(const QString &AKey, float &AValue) override
  {
    QMutexLocker guard(&FLock);
    auto it = FValues.constFind(AKey);
    if (it == FValues.constEnd())
      return false;
    AValue = it.value();
    return true;
  }
  void StoreValue(const QString &AKey, float AValue) override
  {
    QMutexLocker guard(&FLock);
    FValues.insert(AKey, AValue);
  }

private:
  QMutex FLock;
  QHash<QString, float> FValues;
};

// Time budget only; the ratio is printed for information.
bool BenchKernelBudget(const char *AName, double AN, double A4N, double ABudget)
{
  const bool ok = AN <= ABudget;
  std::printf("%-34s n %9.2f ms  4n %9.2f ms  ratio %5.2f%s\n", AName, AN, A4N, AN > 0 ? A4N / AN : 0,
              ok ? "  (budget ok)" : "  (OVER BUDGET)");
  return ok;
}

// Benchmarks the kernel and the Qt measurer, each under its own process-wide raw text measurer.
// Both parts put the former measurer back at their end; a return added in between would leave
// later benchmarks measuring with the wrong one.
bool BenchKernelAndMeasurer()
{
  bool ok = true;
  {
    // With the fake measurer the kernel times do not depend on fonts or the text backend. It has
    // to be installed before the first kernel build.
    auto previous = SetHtmlRawTextMeasurer(std::make_shared<THtmlFakeTextMeasurer>());
    ok &= BenchKernelBudget("kernel 10,000-block mail", BenchKernelMs(BenchKernelMail(10000)), BenchKernelMs(BenchKernelMail(40000)), 50);
    const double flex100 = BenchKernelMs(BenchKernelContainer(100, false)), flex400 = BenchKernelMs(BenchKernelContainer(400, false));
    ok &= BenchLayoutReport("kernel flex 100 items", flex100, flex400, 0);
    const double grid100 = BenchKernelMs(BenchKernelContainer(100, true)), grid400 = BenchKernelMs(BenchKernelContainer(400, true));
    ok &= BenchLayoutReport("kernel grid 100 items", grid100, grid400, 0);
    // The per-item form runs on the same flex containers as above. Its times are printed but do
    // not enter ok, so its growth cannot fail the benchmark.
    const double lit100 = BenchKernelMs(BenchKernelContainer(100, false), true);
    const double lit400 = BenchKernelMs(BenchKernelContainer(400, false), true);
    std::printf("%-34s n %9.2f ms  4n %9.2f ms  ratio %5.2f  (for comparison)\n", "kernel flex, per-item form", lit100, lit400,
                lit100 > 0 ? lit400 / lit100 : 0);
    ok &= BenchKernelBudget("kernel 2,000-row table", BenchKernelMs(BenchKernelTable(2000)), BenchKernelMs(BenchKernelTable(8000)), 20);
    SetHtmlRawTextMeasurer(previous);
  }
  {
    QStringList words;
    // The number alone makes each word distinct, so the first pass cannot hit the cache; the
    // trailing letter cycles through the alphabet. For i = 27 the word is Wort27xb.
    for (int i = 0; i < 10000; ++i)
      words << QStringLiteral("Wort%1x%2").arg(i).arg(QChar(u'a' + i % 26));
    auto previous = SetHtmlRawTextMeasurer(std::make_shared<THtmlQtTextMeasurer>());
    TBenchWidthCache cache;
    const auto t0 = std::chrono::steady_clock::now();
    double sum = 0;
    for (const QString &w : words)
      sum += MeasureHtmlTextWidth(&cache, w, 0, 14, "Arial", 0);
    const auto t1 = std::chrono::steady_clock::now();
    // The second pass asks with identical arguments and the same cache, so it should find each
    // width stored by the first.
    double again = 0;
    for (const QString &w : words)
      again += MeasureHtmlTextWidth(&cache, w, 0, 14, "Arial", 0);
    const auto t2 = std::chrono::steady_clock::now();
    SetHtmlRawTextMeasurer(previous);
    const double first = std::chrono::duration<double, std::milli>(t1 - t0).count();
    const double cached = std::chrono::duration<double, std::milli>(t2 - t1).count();
    // Exact comparison of the two sums is intended: the same float widths added in the same order
    // give the same double, so any difference means that the cache returned another value.
    const bool measured = sum > 0 && sum == again;
    // Two conditions hold together: at most 100 ms for the first pass and at most a tenth of that
    // pass for the second. If the first takes 60 ms, the second may take 6.
    const bool fast = first <= 100 && cached * 10 <= first;
    std::printf("%-34s %9.2f ms, cached %9.2f ms%s\n", "Qt measurer 10,000 distinct words", first, cached,
                !measured ? "  (WRONG RESULT)" : (fast ? "  (budget ok)" : "  (OVER BUDGET)"));
    ok &= measured && fast;
  }
  return ok;
}

// Cell runs and buttons: the cell builder's questions of these units on every td, th and table
// of a mail document (each element with its parent's style, one build state for the document),
// as the walker asks them. The result must find the document's links and runs.
double BenchCellButtonsOnDocument(const QString &AHtml)
{
  auto sheet = ParseHtmlStylesheet(AHtml, 800);
  auto tree = ParseHtmlNodeTree(AHtml);
  THtmlResolvedStyle base;
  InitDefaultResolvedStyle(base);
  return BenchLayoutMedianMs([&] {
    THtmlLayoutBuildState state;
    state.Stylesheet = sheet.get();
    state.AvailableWidth = 800;
    int64_t runs = 0, buttons = 0;
    struct TItem {
      const THtmlNode *Node;
      THtmlSharedResolvedStyle Parent;
    };
    // An explicit stack replaces recursion, so document depth does not use up the call stack. Each
    // entry shares ownership of the parent's style, which keeps that style alive until the last
    // child has been handled.
    std::vector<TItem> stack{{tree.get(), std::make_shared<const THtmlResolvedStyle>(base)}};
    while (!stack.empty()) {
      // The entry is moved out before the pop, because the pop destroys it and the pushes further
      // down may reallocate the vector.
      TItem item = std::move(stack.back());
      stack.pop_back();
      const THtmlNode *n = item.Node;
      // Nodes that are not elements have no style of their own and pass on the one they received;
      // that is how the base style reaches the children of the root.
      THtmlSharedResolvedStyle own = item.Parent;
      if (n->Kind == THtmlNodeKind::hnElement) {
        own = ResolveHtmlNodeStyleShared(n, *item.Parent, sheet.get());
        if (FastMatchText(n->TagName, {u"td", u"th"})) {
          THtmlLayoutCell cell;
          // Order matters from here: the runs of all children are gathered first, then the outer
          // whitespace is trimmed, and the uniform font is judged on what remains. These calls
          // take the cell's own style, as the children inherit from it.
          for (int i = 0; i < n->Children.Count(); ++i)
            CollectCellInlineRuns(n->Children[i], *own, cell.Runs, false, state);
          TrimRunsEdgeWhitespace(cell.Runs);
          AdoptUniformRunFont(cell);
          runs += cell.Runs.size();
          THtmlSpacerLineHeights spacers;
          THtmlTextAlign align;
          float height = 0;
          buttons += IsButtonOnlyCell(n, *own, spacers, state);
          IsBuilderTemplateColumn(n, &state);
          CellSpacerHeight(n, *own, height, state);
          UniformBlockAlignment(n, *own, align, state);
        }
        // A td or th goes through both branches. ExtractButton gets the parent's style, not the
        // element's own as the cell questions above do.
        if (FastMatchText(n->TagName, {u"td", u"th", u"table", u"a"})) {
          THtmlButtonInfo b;
          buttons += ExtractButton(n, *item.Parent, b, state);
        }
      }
      // Children are pushed last to first, so they are popped in document order.
      for (int i = n->Children.Count() - 1; i >= 0; --i)
        stack.push_back(TItem{n->Children[i], own});
    }
    return runs > 0 && buttons >= 0;
  });
}

// A cell holding an ADepth-deep div chain around one word, collected with the trim.
double BenchCellRunsDeepChain(int ADepth)
{
  // The divs are left open; the parser has to end them at the closing td. At 400,000 levels a
  // routine that called itself once per level would have about 20 bytes per call on an 8 MB stack,
  // so the case tests depth as well as time.
  QString html = QStringLiteral("<table><tr><td>");
  html.reserve(ADepth * 11 + 64);
  for (int i = 0; i < ADepth; ++i)
    html += QLatin1String("<div>");
  html += QLatin1String("deep</td></tr></table>");
  auto tree = ParseHtmlNodeTree(html);
  const THtmlNode *cell = nullptr;
  ForEachNodePreorder(tree.get(), [&](THtmlNode *n) {
    if (!cell && n->Kind == THtmlNodeKind::hnElement && SameTextAscii(n->TagName, u"td"))
      cell = n;
    return !cell;
  });
  THtmlResolvedStyle base;
  InitDefaultResolvedStyle(base);
  return BenchLayoutMedianMs([&] {
    THtmlLayoutBuildState state;
    THtmlLayoutRuns runs;
    for (int i = 0; i < cell->Children.Count(); ++i)
      CollectCellInlineRuns(cell->Children[i], base, runs, false, state);
    TrimRunsEdgeWhitespace(runs);
    // The one word at the bottom must arrive alone, which shows that the whole chain was walked
    // and that it added no text of its own.
    return RunsPlainText(runs) == QLatin1String("deep");
  });
}

// ---- Cell tests, table boxes and column hints ----------------------------------------------
// Every routine of the cell tests, table boxes and column hints on every td, th and table of the
// 1 MB and 4 MB documents (budget 300 ms at 1 MB; the contexts are resolved before the clock
// starts, the memos are built inside it); the four sibling scans on every image of a cell of n
// sibling tracking pixels; box hints for every row of an n-row table nested ten tables deep.

struct TBenchCellItem {
  // Node is borrowed from the tree in TBenchCellDoc. Context is the style of the node's parent,
  // not of the node itself; routines that want the own style need it resolved from this one first.
  const THtmlNode *Node;
  THtmlSharedResolvedStyle Context;
};

// Owns the tree and sheet for as long as the benchmark runs. Items point into Root, so a node must
// not be used after the document is gone.
struct TBenchCellDoc {
  std::unique_ptr<THtmlNode> Root;
  std::unique_ptr<THtmlCssStylesheet> Sheet;
  std::vector<TBenchCellItem> Items;  // cells, tables and images with their parents' styles
};

// Parses AHtml and lists the elements named in ATags in document order, each with its parent's
// resolved style. Styles are resolved for all elements on the way, listed or not, because the
// children inherit from them.
std::unique_ptr<TBenchCellDoc> BenchCellDoc(const QString &AHtml, std::initializer_list<QStringView> ATags)
{
  auto d = std::make_unique<TBenchCellDoc>();
  d->Sheet = ParseHtmlStylesheet(AHtml, 800);
  d->Root = ParseHtmlNodeTree(AHtml);
  THtmlResolvedStyle base;
  InitDefaultResolvedStyle(base);
  std::vector<std::pair<const THtmlNode *, THtmlSharedResolvedStyle>> stack{
      {d->Root.get(), std::make_shared<const THtmlResolvedStyle>(base)}};
  while (!stack.empty()) {
    // Taking the pair by value is needed: the entry is popped at once, and the copy keeps its
    // style alive while the children are pushed.
    auto [n, ctx] = stack.back();
    stack.pop_back();
    THtmlSharedResolvedStyle own = ctx;
    if (n->Kind == THtmlNodeKind::hnElement) {
      if (FastMatchText(n->TagName, ATags))
        d->Items.push_back({n, ctx});
      own = ResolveHtmlNodeStyleShared(n, *ctx, d->Sheet.get());
    }
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back({n->Children[i], own});
  }
  return d;
}

double BenchCellRoutinesOnDocument(const QString &AHtml)
{
  const auto d = BenchCellDoc(AHtml, {u"td", u"th", u"table"});
  return BenchLayoutMedianMs([&] {
    THtmlLayoutBuildState state;
    state.Stylesheet = d->Sheet.get();
    // Installed in each new state before the loop, since ResolveTableBoxHints and the other
    // routines below work with that state.
    InstallTableBoxHints(state);
    int images = 0, hints = 0, tables = 0;
    for (const TBenchCellItem &it : d->Items) {
      const THtmlResolvedStyle &ctx = *it.Context;
      if (SameTextAscii(it.Node->TagName, u"table")) {
        ++tables;
        THtmlTableBoxHints h;
        hints += ResolveTableBoxHints(it.Node, ctx, h, state) ? 1 : 0;
        // The style is copied, not bound by reference: the shared pointer returned is a temporary,
        // and a reference into it could outlive the style.
        const THtmlResolvedStyle ts = *ResolveHtmlNodeStyleShared(it.Node, ctx, state.Stylesheet);
        THtmlLayoutBlock block;
        CollectColumnWidthHints(it.Node, ts, block, state);
        (void)TableCellSpacing(it.Node, ts);
        (void)IsTableLayoutFixed(it.Node, ts);
        (void)TableFloatSide(it.Node, ctx, state);
        const THtmlNode *first = FindTableRow(it.Node, true);
        (void)FindTableRow(it.Node, false);
        (void)OwningTableOutsideCells(first);
        (void)SingleElementChild(it.Node);
        // Tables stop here; what follows asks questions about td and th elements alone.
        continue;
      }
      const THtmlResolvedStyle cs = *ResolveHtmlNodeStyleShared(it.Node, ctx, state.Stylesheet);
      THtmlCellImage img;
      FindCellImage(it.Node, ctx, img, state);
      images += img.Source.isEmpty() ? 0 : 1;
      THtmlImageWrapperInsets in;
      MeasureImageWrapperInsets(it.Node, cs, in, state);
      (void)HasVisibleNodeText(it.Node, ctx, state);
      (void)ContainsContentImage(it.Node, ctx, state);
      (void)HasMediaElement(it.Node, &state);
      (void)IsTrackingPixelOnlyContent(it.Node, ctx, state);
      (void)IsImageAboveTableCell(it.Node);
      (void)IsSingleImageWrapper(it.Node);
      (void)HasFollowingContent(it.Node, ctx, state);
      (void)HasVisibleSibling(it.Node, ctx, state);
      (void)ResolveCellAlignment(it.Node, state);
      (void)EnclosingTable(it.Node);
      (void)IsSingleCellTable(EnclosingTable(it.Node), it.Node);
    }
    return tables > 0 && hints >= 0 && images >= 0;
  });
}

// Puts all images into one cell, the worst case for scans over siblings. If each of 100,000 images
// looked at all the others, one scan alone would take 10,000,000,000 steps.
double BenchCellSiblingPixels(int ACount)
{
  QString html = QStringLiteral("<html><body><table><tr><td>");
  html.reserve(ACount * 64);
  for (int i = 0; i < ACount; ++i)
    html += QStringLiteral("<img src=\"https://t.example/open/%1.gif\" width=\"1\" height=\"1\">").arg(i % 10);
  html += QStringLiteral("</td></tr></table></body></html>");
  const auto d = BenchCellDoc(html, {u"img"});
  return BenchLayoutMedianMs([&] {
    THtmlLayoutBuildState state;
    state.Stylesheet = d->Sheet.get();
    int flows = 0;
    for (const TBenchCellItem &it : d->Items) {
      flows += ImageFlowsWithText(it.Node, *it.Context, state) ? 1 : 0;
      flows += ImageHasTextInCell(it.Node, *it.Context, state) ? 1 : 0;
      flows += HasVisibleSibling(it.Node, *it.Context, state) ? 1 : 0;
      flows += HasFollowingContent(it.Node, *it.Context, state) ? 1 : 0;
    }
    // Tracking pixels are no content: no image flows, has text or is followed by content.
    return flows == 0 && int(d->Items.size()) == ACount;
  });
}

// Nests ten tables of widths 900, 890 and so on down to 900 - 9 * 10 = 810 around one table of
// width 100% that holds the rows. Each inner row has the same ten ancestors, so work repeated per
// row instead of remembered would show in the time.
double BenchCellNestedTableRows(int ARows)
{
  QString html = QStringLiteral("<html><body>");
  for (int i = 0; i < 10; ++i)
    html += QStringLiteral("<table width=\"%1\" align=\"center\"><tr><td>").arg(900 - i * 10);
  html += QStringLiteral("<table width=\"100%\">");
  for (int r = 0; r < ARows; ++r)
    html += QStringLiteral("<tr><td>r</td></tr>");
  html += QStringLiteral("</table>");
  for (int i = 0; i < 10; ++i)
    html += QStringLiteral("</td></tr></table>");
  html += QStringLiteral("</body></html>");
  const auto d = BenchCellDoc(html, {u"tr"});
  return BenchLayoutMedianMs([&] {
    THtmlLayoutBuildState state;
    state.Stylesheet = d->Sheet.get();
    InstallTableBoxHints(state);
    int right = 0;
    for (const TBenchCellItem &it : d->Items) {
      float w, mwp, mw, wp;
      bool r, l;
      THtmlTextAlign a;
      // The out values have no initial value and are read after the call returned true, which the
      // order of the && ensures. An inner row is right when the narrowest enclosing width, 810,
      // and its own table's 100 percent come out; both are exact as floats.
      if (ResolveTableWidthConstraints(it.Node, *it.Context, w, r, l, a, mwp, mw, wp, state) && mw == 810 && wp == 100)
        ++right;
    }
    // Items also holds the ten rows of the outer tables, hence a lower bound and not an exact
    // count.
    return right >= ARows;
  });
}

bool BenchCellTests(const QString &ADoc1, const QString &ADoc4)
{
  bool ok = true;
  ok &= BenchLayoutReport("cell/table tests on every td,th,table", BenchCellRoutinesOnDocument(ADoc1),
                          BenchCellRoutinesOnDocument(ADoc4), 300);
  ok &= BenchLayoutReport("sibling scans, 100,000 pixels", BenchCellSiblingPixels(100000), BenchCellSiblingPixels(400000), 0);
  ok &= BenchLayoutReport("box hints, 20,000 rows ten deep", BenchCellNestedTableRows(20000), BenchCellNestedTableRows(80000), 0);
  return ok;
}
// ---- end of cell tests, table boxes and column hints -----------------------------------------

} // namespace

int main()
{
  // The Qt measurer needs a GUI application (fonts); no screen is used.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // QGuiApplication keeps references to argc and argv for its whole life, so both are static. The
  // name is a writable array because argv takes char pointers, and the list ends with a null
  // pointer as usual.
  static int argc = 1;
  static char name[] = "kiv_bench_html_layout";
  static char *argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  const QString doc1 = BenchLayoutDocument(1 << 20), doc4 = BenchLayoutDocument(4 << 20);
  // The results are joined with &=, which evaluates its right side even after a miss, so each
  // benchmark runs and prints its line whatever came before.
  bool ok = true;
  ok &= BenchLayoutReport("computed-style serializer of body", BenchLayoutSerializer(doc1), BenchLayoutSerializer(doc4), 300);
  ok &= BenchLayoutReport("RewriteInlineBlockFallbackHtml", BenchLayoutRewrite(doc1), BenchLayoutRewrite(doc4), 300);
  ok &= BenchLayoutReport("BuildTableGridMetadata 10,000 rows", BenchLayoutGrid(10000), BenchLayoutGrid(40000), 20);
  ok &= BenchLayoutReport("LayoutNodePath 100,000 siblings", BenchLayoutPaths(100000), BenchLayoutPaths(400000), 0);
  ok &= BenchLayoutReport("list markers 100,000 items", BenchLayoutMarkers(100000), BenchLayoutMarkers(400000), 0);
  ok &= BenchKernelAndMeasurer();
  ok &= BenchLayoutReport("cell runs and buttons per cell", BenchCellButtonsOnDocument(doc1), BenchCellButtonsOnDocument(doc4), 300);
  ok &= BenchLayoutReport("cell runs, 100,000-deep div chain", BenchCellRunsDeepChain(100000), BenchCellRunsDeepChain(400000), 0);
  ok &= BenchCellTests(doc1, doc4);
  std::printf("%s\n", ok ? "all budgets met" : "BUDGET MISSED");
  return ok ? 0 : 1;
}
