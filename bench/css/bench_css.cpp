// Style-sheet parse plus cascade (ParseHtmlStylesheet and THtmlComputedStyleMap::Build) of a
// generated 2,000-rule sheet (type, class, id, attribute, descendant, child, structural and
// @media rules) over a generated 10,000-element mail-like document. Every iteration empties the
// process-wide sheet and candidate caches first, so the parse and the candidate lists are paid
// each time; the per-sheet resolved cache starts empty with every parsed sheet. The resolved-cache
// hit rate is reported as a counter.
//
// Pathological sheets run beside it: long descendant chains over a deep tree, "* * * *", deep
// :not() nesting and a 50 MB sheet.
//
// Usage: kiv_bench_css [--write-fixtures DIR] [benchmark options]
//   --write-fixtures writes doc.html, selectors.txt (the rules of the parsed sheet, one a line)
//   and counts.txt (how many elements each selector matches here) into DIR and exits, so
//   compare.py can check lxml finds the same and time lxml on exactly these inputs.
#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssSelectors.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Parser.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <vector>

using namespace kivHtml;

namespace {

// Generates a sheet and a page by plain arithmetic, without random numbers, so that each run and
// the fixture files get the same text. The page carries its sheet in a style element. The cascade
// benchmarks build the node tree once, outside the timed loop, then in each iteration parse the
// sheet out of the HTML text and resolve styles over that tree. RunCascade does the same for
// shapes given as CSS and body. The fixture mode takes the same page and sheet but tests selectors
// one by one instead of timing them.
QString Declarations(int i)
{
  // Some templates hold only %2. QString::arg fills the lowest marker first and would put the
  // colour there, so the markers are replaced by name; a missing one is simply skipped.
  static const char *const KDecls[] = {
      "color: #%1; padding: 4px 8px", "font-size: %2px; line-height: 1.4", "margin: 0 auto; width: %2%",
      "background: #%1 url(bg%2.png) no-repeat", "border: 1px solid #%1; border-radius: 3px",
      "font-weight: bold; text-align: center", "display: block; max-width: 600px", "font: italic %2px/1.5 Arial, sans-serif"};
  // For the rule numbers 0 to 1999 the colour stays between 0x102030 and 0xFFFFFF, so it has six
  // digits. Rule 3 gives "background: #107cfd url(bg13.png) no-repeat".
  return QString::fromLatin1(KDecls[i % 8])
      .replace(QLatin1String("%1"), QString::number(0x102030 + i * 7919 % 0xEFEFEF, 16))
      .replace(QLatin1String("%2"), QString::number(10 + i % 20));
}

QString MakeSheet()
{
  QString css;
  // Counts the rules of all groups together, while i restarts in each loop. The bounds below are
  // therefore running totals: the class loop stops at 800 and adds 500 rules, not 800.
  int n = 0;
  auto rule = [&](const QString &ASel) { css += ASel + " { " + Declarations(n++) + " }\n"; };
  const char *const tags[] = {"p", "td", "h2", "span", "a", "li", "img", "div", "table", "b"};
  for (int i = 0; n < 300; ++i)
    rule(tags[i % 10]);
  // The page only uses c0 to c39, so the rules for .c40 to .c199 match nothing and measure how
  // cheaply a rule is passed over.
  for (int i = 0; n < 800; ++i)
    rule(QString(".c%1").arg(i % 200));
  // Ids run from #a0 to #a597 in steps of 3. The page has a0 to a475, so the last 41 of these 200
  // rules find no element.
  for (int i = 0; n < 1000; ++i)
    rule(QString("#a%1").arg(i * 3));
  for (int i = 0; n < 1200; ++i) {
    switch (i % 4) {
    case 0: rule(QString("[data-k='%1']").arg(i % 50)); break;
    case 1: rule("a[href^='https']"); break;
    case 2: rule("td[align=center]"); break;
    // i is odd here, so the endings are 1, 3, 5, 7 and 9; of the alt texts "Bild 0" to "Bild 2"
    // only "Bild 1" can match.
    default: rule(QString("img[alt$='%1']").arg(i % 10)); break;
    }
  }
  for (int i = 0; n < 1500; ++i) {
    switch (i % 3) {
    case 0: rule(QString(".c%1 span").arg(i % 40)); break;
    case 1: rule(QString("div.article .c%1").arg(i % 40)); break;
    default: rule("table td.cell"); break;
    }
  }
  for (int i = 0; n < 1700; ++i)
    rule(i % 2 ? QString("tr > td.c%1").arg(i % 40) : QStringLiteral("ul > li"));
  // Two of these are rare on purpose or by content: td:only-child fits the outer container cell
  // alone, and span:empty fits nothing, as each span holds text.
  const char *const structural[] = {"li:first-child", "td:nth-child(2)", "li:last-child", "li:nth-child(odd)",
                                    "p:first-of-type", "td:only-child", ".article:nth-child(even)", "span:empty"};
  for (int i = 0; n < 1850; ++i)
    rule(structural[i % 8]);
  while (n < 2000) {
    const bool small = n % 2;
    css += QString(small ? "@media (max-width: 600px) { .c%1 { %2 } }\n" : "@media screen and (min-width: 480px) { .c%1 > span { %2 } }\n")
               .arg(n % 40)
               .arg(Declarations(n));
    // These rules bypass the lambda, which otherwise advances n; without this step the loop would
    // not end.
    ++n;
  }
  return css;
}

QString MakeDocument(int AElements)
{
  QString html = "<html><head><style>\n" + MakeSheet() +
                 "</style></head><body><table class=\"wrapper\" width=\"100%\"><tr><td class=\"container\">\n";
  // A running tally, not a count of the parsed tree. From 6 in steps of 21 it stops at 10,002,
  // after 476 articles; the "elements" counter is taken from the real tree.
  int elements = 6, a = 0;
  while (elements < AElements) {
    const QString n = QString::number(a);
    // Reads a by reference, so it follows the current article: article 0 uses c0 to c8, article 1
    // c7 to c15. The pattern repeats after 40 articles.
    auto c = [&](int k) { return QString("c%1").arg((a * 7 + k) % 40); };
    html += "<div class=\"article " + c(0) + "\" id=\"a" + n + "\" data-k=\"" + QString::number(a % 50) + "\">" +
            "<h2 class=\"title " + c(1) + "\">Artikel " + n + "</h2>" +
            "<p class=\"text " + c(2) + "\" style=\"margin:0 0 8px\">Text <span class=\"" + c(3) + "\">hervor</span> und " +
            "<a class=\"link\" href=\"https://example.org/" + n + "\">Link</a> <b>fett</b></p>" +
            "<table class=\"grid\"><tr>";
    for (int k = 0; k < 3; ++k)
      html += "<td class=\"cell " + c(4 + k) + "\" align=\"" + (k == 1 ? "center" : "left") + "\"><img src=\"i" + n +
              ".png\" alt=\"Bild " + QString::number(k) + "\"><span class=\"price\">" + QString::number(k * 10) +
              " EUR</span></td>";
    html += "</tr></table><ul><li>eins</li><li class=\"" + c(8) + "\">zwei</li><li>drei</li></ul></div>\n";
    // One div, h2, p, span, a and b, the table with its row, three cells with an image and a span
    // each, and a list of three items: 6 + 2 + 9 + 4. Change this number together with the markup
    // above.
    elements += 21;
    ++a;
  }
  html += "</td></tr></table></body></html>\n";
  return html;
}

const QString &Document()
{
  // Built on the first call and kept, so callers may hold the reference; they fetch it before
  // their timed loops.
  static const QString doc = MakeDocument(10000);
  return doc;
}

int CountElements(THtmlNode *ARoot)
{
  int n = 0;
  ForEachNodePreorder(ARoot, [&](THtmlNode *x) {
    n += x->Kind == THtmlNodeKind::hnElement;
    return true;
  });
  return n;
}

void BM_CascadeMailDocument(benchmark::State &AState)
{
  const QString &html = Document();
  auto root = BuildHtmlNodeTree(html, false);
  int64_t hits = 0, misses = 0;
  for (auto _ : AState) {
    ClearStylesheetCache();
    ClearCandidateRuleCache();
    auto sheet = ParseHtmlStylesheet(html, 800);
    // Declared after the sheet, so it is destroyed first, while the sheet it was built from still
    // exists. Its destruction falls inside the iteration and counts in the time.
    THtmlComputedStyleMap map;
    map.Build(root.get(), THtmlResolvedStyle(), sheet.get());
    benchmark::DoNotOptimize(map.Count());
    hits += sheet->ResolvedCacheHits();
    misses += sheet->ResolvedCacheMisses();
  }
  AState.counters["elements"] = CountElements(root.get());
  // Summed over all iterations; without a single lookup the rate is 0 instead of a division by
  // zero.
  AState.counters["resolved_hit_rate"] = hits + misses > 0 ? double(hits) / double(hits + misses) : 0.0;
}
BENCHMARK(BM_CascadeMailDocument)->Unit(benchmark::kMillisecond);

void BM_ParseOnly(benchmark::State &AState)
{
  const QString &html = Document();
  for (auto _ : AState) {
    // The candidate cache is left alone, since no cascade runs here.
    ClearStylesheetCache();
    auto sheet = ParseHtmlStylesheet(html, 800);
    benchmark::DoNotOptimize(sheet->RuleCount());
  }
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

// Pathological shapes.
void RunCascade(benchmark::State &AState, const QString &ACss, const QString &ABody)
{
  const QString html = "<style>" + ACss + "</style>" + ABody;
  auto root = BuildHtmlNodeTree(html, false);
  for (auto _ : AState) {
    ClearStylesheetCache();
    ClearCandidateRuleCache();
    auto sheet = ParseHtmlStylesheet(html, 800);
    THtmlComputedStyleMap map;
    map.Build(root.get(), THtmlResolvedStyle(), sheet.get());
    benchmark::DoNotOptimize(map.Count());
  }
}

QString NestedDivs(int ADepth, bool AVaried)
{
  QString s;
  for (int i = 0; i < ADepth; ++i)
    s += AVaried ? QString("<div class=\"d%1\">").arg(i % 97) : QStringLiteral("<div>");
  // The divs are left open, so each lies in the one before and the span in the innermost.
  return s + "<span>x</span>";
}

void BM_LongDescendantChains(benchmark::State &AState)
{
  QString css;
  for (int r = 0; r < 200; ++r) {
    QString sel;
    // Rule r asks for 30 ancestors in order, d(r) to d(r+29) modulo 97. The divs cycle through the
    // same classes, so even at depth 1,000 each chain is found above the single span.
    for (int k = 0; k < 30; ++k)
      sel += QString("div.d%1 ").arg((r + k) % 97);
    css += sel + "span { color: red }\n";
  }
  RunCascade(AState, css, NestedDivs(int(AState.range(0)), true));
}
BENCHMARK(BM_LongDescendantChains)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_UniversalChain(benchmark::State &AState)
{
  // The first rule fits elements with at least three ancestors. The second needs two earlier
  // siblings, which the nested divs don't have, so its search comes to nothing.
  RunCascade(AState, "* * * * { color: red } * > * + * ~ * { margin: 1px }", NestedDivs(int(AState.range(0)), true));
}
BENCHMARK(BM_UniversalChain)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_DeepNotNesting(benchmark::State &AState)
{
  const int depth = int(AState.range(0));
  // Both depths are even, so logically the negations cancel out and the selector means plain p; an
  // odd depth would mean everything but p.
  const QString sel = QString(":not(").repeated(depth) + "p" + QString(")").repeated(depth);
  QString body;
  for (int i = 0; i < 2000; ++i)
    body += QString("<p class=\"x%1\">t</p>").arg(i);
  RunCascade(AState, sel + " { color: red }", body);
}
BENCHMARK(BM_DeepNotNesting)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_HugeSheet50MB(benchmark::State &AState)
{
  QString css;
  // The size counts UTF-16 characters, so the text takes about 100 MB in memory. The extra 1024
  // leave room for the last rule, which runs past the limit.
  css.reserve(50 * 1024 * 1024 + 1024);
  int i = 0;
  while (css.size() < 50 * 1024 * 1024) {
    css += QString(".k%1 > td.c%2, #i%1 { color: #%3; padding: %4px; background: url(x%1.png) }\n")
               .arg(i)
               .arg(i % 40)
               .arg(QString::number(0x100000 + i % 0xEFFFFF, 16))
               .arg(i % 30);
    ++i;
  }
  // One paragraph is enough, because only the parse is timed.
  const QString html = "<style>" + css + "</style><p class=\"k5\">x</p>";
  for (auto _ : AState) {
    ClearStylesheetCache();
    auto sheet = ParseHtmlStylesheet(html, 800);
    benchmark::DoNotOptimize(sheet->RuleCount());
    AState.counters["rules"] = sheet->RuleCount();
  }
}
BENCHMARK(BM_HugeSheet50MB)->Unit(benchmark::kMillisecond)->Iterations(1);

int WriteFixtures(const QString &ADir)
{
  QDir().mkpath(ADir);
  const QString &html = Document();
  QFile doc(ADir + "/doc.html");
  if (!doc.open(QIODevice::WriteOnly))
    return 1;
  doc.write(html.toUtf8());
  auto root = BuildHtmlNodeTree(html, false);
  // Plain pointers into the tree, valid only while root lives.
  std::vector<const THtmlNode *> elements;
  ForEachNodePreorder(root.get(), [&](THtmlNode *n) {
    if (n->Kind == THtmlNodeKind::hnElement)
      elements.push_back(n);
    return true;
  });
  auto sheet = ParseHtmlStylesheet(html, 800);
  QFile sel(ADir + "/selectors.txt"), counts(ADir + "/counts.txt");
  if (!sel.open(QIODevice::WriteOnly) || !counts.open(QIODevice::WriteOnly))
    return 1;
  for (int i = 0; i < sheet->RuleCount(); ++i) {
    const QString &s = sheet->Rule(i).Selector;
    // Tests each selector against each element directly, without the cascade's candidate lists, so
    // the counts are a reference independent of them.
    int c = 0;
    for (const THtmlNode *e : elements)
      c += MatchesCssSelector(s, e);
    // One line per rule in both files, in the same order: line i of the counts belongs to line i
    // of the selectors.
    sel.write((s + "\n").toUtf8());
    counts.write(QByteArray::number(c) + "\n");
  }
  std::printf("wrote %d selectors, %zu elements to %s\n", sheet->RuleCount(), elements.size(), qPrintable(ADir));
  return 0;
}

} // namespace

int main(int argc, char **argv)
{
  // Handled before the benchmark library sees the arguments. The flag needs a directory after it;
  // as the last argument it is ignored and the benchmarks run.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--write-fixtures") == 0)
      return WriteFixtures(QString::fromLocal8Bit(argv[i + 1]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
