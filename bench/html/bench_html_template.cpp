// The mail-template probes as the layout walker asks them: every probe on every element (table
// predicates on every table) of generated mail-like documents of about 1 MB and 4 MB, and of a
// chain of n nested div and one-cell table wrappers around one text (n = 100,000 and 400,000).
// The section, card and wrapper probes run apart on the same documents and chains.
// One build state per run, as one layout run has. Best and median of five runs after one
// untimed run (KIV_BENCH_ROUNDS=N, KIV_BENCH_WARMUP=N for other counts); the 4 MB / 1 MB and
// 4n / n ratios of the best and of the median runs are printed, with the page faults of the
// median run. Budget on one core: 500 ms at 1 MB; every ratio at most 5. Exit code 1 when a
// budget is missed. Run by hand; never in ctest. KIV_BENCH_VERBOSE=1 prints every run.
// For callgrind: KIV_BENCH_PART=probes-docs, probes-chain, sections-docs or sections-chain runs
// the parts whose name contains it, KIV_BENCH_SIZE=n or 4n one of the two sizes alone (with
// KIV_BENCH_ROUNDS=1 KIV_BENCH_WARMUP=0 one run).
#include "../common/kivBenchUhr.h"
#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutContainers.h"
#include "html/layout/kivHtml.LayoutProbes.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/layout/kivHtml.LayoutRestructure.h"
#include "html/layout/kivHtml.LayoutStyleProbes.h"
#include "html/layout/kivHtml.LayoutTableClass.h"
#include "html/layout/kivHtml.LayoutCards.h"
#include "html/layout/kivHtml.LayoutSections.h"
#include "html/layout/kivHtml.LayoutWrappers.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>
#include <unordered_map>
#include <vector>

#include <malloc.h>
#include <time.h>
#include <sys/resource.h>

using namespace kivHtml;

namespace {

// Builder-like sections: a coloured wrapper table with a two-column row of card tables, text,
// buttons and spacer rows, and a small data table. About ABytes characters.
QString BenchTemplateDocument(qsizetype ABytes)
{
  QString body;
  int i = 0;
  while (body.size() < ABytes) {
    const QString n = QString::number(i++);
    body += QStringLiteral(
                "<table role=\"presentation\" width=\"600\" align=\"center\" style=\"background-color:#f4f4f4\" "
                "class=\"wrapper\"><tr><td style=\"padding:12px\"><div class=\"mj-column-per-50\"><table width=\"100%\">"
                "<tr><td><img src=\"https://example.test/%1.png\" width=\"280\"></td></tr><tr><td><p>Angebot %1: "
                "Sehr geehrte Damen und Herren, vielen Dank f&uuml;r Ihre Bestellung.</p><a class=\"buttonwrapper\" "
                "href=\"https://example.test/%1\" style=\"display:inline-block;padding:8px\">Ansehen</a></td></tr>"
                "</table></div><div class=\"mj-column-per-50\"><p>Zweite Spalte %1 mit Text &amp; mehr.</p></div></td>"
                "</tr><tr><td height=\"2\" bgcolor=\"#cccccc\"></td></tr><tr><td><table><tr><th>Artikel</th><th>Menge"
                "</th></tr><tr><td>A-%1</td><td>3</td></tr></table></td></tr></table>")
                .arg(n);
  }
  return QStringLiteral("<!DOCTYPE html><html><head><style>p{margin:0 0 8px} .hidden{display:none}</style></head>"
                        "<body>") +
         body + QStringLiteral("</body></html>");
}

QString BenchTemplateChain(int ADepth)
{
  QString html;
  html.reserve(qsizetype(ADepth) * 44 + 64);
  html += QStringLiteral("<body>");
  for (int i = 0; i < ADepth; ++i)
    html += (i % 2) ? QStringLiteral("<table><tr><td>") : QStringLiteral("<div>");
  html += QStringLiteral("Text ganz unten");
  return html;
}

struct TBenchTemplateDoc {
  std::unique_ptr<THtmlCssStylesheet> Sheet;
  std::unique_ptr<THtmlNode> Root;
  // The computed styles the walker publishes while it lays a tree out.
  THtmlComputedStyleMap Styles;
  // Every element with its parent's style, in document order.
  std::vector<std::pair<THtmlNode *, THtmlSharedResolvedStyle>> Elements;

  explicit TBenchTemplateDoc(const QString &AHtml)
  {
    Sheet = ParseHtmlStylesheet(AHtml, 600);
    Root = ParseHtmlNodeTree(AHtml);
    THtmlResolvedStyle base;
    InitDefaultResolvedStyle(base);
    std::vector<std::pair<THtmlNode *, THtmlSharedResolvedStyle>> stack{
        {Root.get(), std::make_shared<const THtmlResolvedStyle>(base)}};
    while (!stack.empty()) {
      auto [n, parent] = stack.back();
      stack.pop_back();
      THtmlSharedResolvedStyle own = parent;
      if (n->Kind == THtmlNodeKind::hnElement) {
        Elements.emplace_back(n, parent);
        own = ResolveHtmlNodeStyleShared(n, *parent, Sheet.get());
      }
      for (int i = n->Children.Count() - 1; i >= 0; --i)
        stack.emplace_back(n->Children[i], own);
    }
    Styles.Build(Root.get(), base, Sheet.get());
  }
};

// Every probe on every element; the sum of the answers keeps the calls from being dropped.
int64_t BenchTemplateProbeAll(TBenchTemplateDoc &ADoc)
{
  THtmlLayoutBuildState state;
  state.Stylesheet = ADoc.Sheet.get();
  state.AvailableWidth = 600;
  int64_t sum = 0;
  SetThreadComputedStyleMap(&ADoc.Styles);
  for (auto &[e, parent] : ADoc.Elements) {
    const THtmlResolvedStyle &own = *ResolveHtmlNodeStyleShared(e, *parent, ADoc.Sheet.get());
    sum += FindScopeAncestor(e, &state) != nullptr;
    sum += HasScopeAncestor(e, &state);
    sum += std::min(CountVisibleContentChildren(e, own, ADoc.Sheet.get()), 2);
    sum += CountVisibleElementChildren(e, own, ADoc.Sheet.get());
    sum += HasSingleVisibleTableChild(e, own, ADoc.Sheet.get());
    sum += HasSingleVisibleTableContent(e, own, ADoc.Sheet.get());
    sum += CountContentChildren(e) + CountElementChildren(e);
    sum += CountDescendantTag(e, u"table", 10, &state) + CountDescendantTag(e, u"tr", 40, &state) +
           CountDescendantElements(e, 260, &state);
    sum += CountWithStyleAttribute(e, 96, &state) + CountWithClassOrId(e, 96, &state);
    sum += CountClassIdContaining(e, QStringLiteral("u-row "), 12, &state) +
           CountClassIdContaining(e, QStringLiteral("mj-column-per-"), 24, &state);
    sum += IsOrContainsTable(e);
    sum += NodeTextLength(e, &state);
    int budget = 256;
    sum += CollectTextSample(e, 0, budget).size();
    QString value;
    sum += MatchStyleDeclaration(e->Attr(u"style"), QStringLiteral("background-color"), value);
    TAlphaColor colour = 0;
    sum += ParseSimpleCssColor(value, colour);
    sum += DeclaresVisibleStyleValue(e, QStringLiteral("background"));
    sum += IsLayoutTable(e) + HasColumnBuilderClass(e, &state);
    sum += IsCompactTextContent(e, &state) + HasCompactMultiColumnTable(e, &state);
    sum += IsStyledContainerCandidate(e) + IsDecoratedBox(e, own, &state);
    sum += ContainsTable(e, &state) + ContainsImage(e, &state) + HasTableStructureChild(e) + HasImageWithoutWidth(e, &state);
    sum += IsImageOnlyContent(e, own, state);
    sum += HasVisibleContent(e, own, state) + HasVisibleNonImageContent(e, own, state);
    sum += IsBlankSpacerNode(e, &state);
    if (SameTextAscii(e->TagName, u"table")) {
      const THtmlNode *cell = nullptr;
      sum += FindSingleTableCell(e, cell) + IsStructuralLayoutTable(e) + HasBuilderBlockClass(e);
      sum += IsSingleColumnTable(e, &state) + HasStyledRows(e, &state) + IsArticleTable(e, &state) + IsSoleContentChain(e);
      sum += IsPlainDataTable(e) + IsPlainSingleColumnTable(e) + IsSingleImageTable(e, &state);
    } else if (SameTextAscii(e->TagName, u"tr") || SameTextAscii(e->TagName, u"td")) {
      float h = 0;
      sum += ExplicitRowHeight(e, h) + IsStyledRowOrCell(e) + IsSeparatorRowOrCell(e);
    }
  }
  SetThreadComputedStyleMap(nullptr);
  return sum;
}

struct TBenchTemplateTimes {
  double Best = 0, Median = 0;
  // Minor page faults of the median round: fresh memory the round touched.
  long Faults = 0;
};

// One untimed round first: both sizes are then timed on rounds that follow a round of their own,
// so neither pays for the first touch of the document's nodes and styles. Every round builds a
// fresh state, as a layout run does, and starts with the freed memory handed back to the system
// (malloc_trim): otherwise glibc kept the small size's freed arrays for its next round (no page
// faults) but gave back the large size's (blocks of 32 MB and more are always unmapped, and a
// large free heap top is trimmed), so only the large size paid fresh memory in every round.
// KIV_BENCH_TRIM=0 leaves the allocator alone.
template <typename F> TBenchTemplateTimes BenchTemplateTimes(TBenchTemplateDoc &ADoc, int ARuns, F &&ARun)
{
  static const bool verbose = qEnvironmentVariableIntValue("KIV_BENCH_VERBOSE") > 0;
  const int warmups = qEnvironmentVariableIsSet("KIV_BENCH_WARMUP") ? qEnvironmentVariableIntValue("KIV_BENCH_WARMUP") : 1;
  std::vector<std::pair<double, long>> runs;
  int64_t first = -1;
  static const bool trim = !qEnvironmentVariableIsSet("KIV_BENCH_TRIM") || qEnvironmentVariableIntValue("KIV_BENCH_TRIM") != 0;
  for (int k = -std::max(0, warmups); k < ARuns; ++k) {
    if (trim)
      malloc_trim(0);
    const long f0 = BenchMinorFaults();
    const double t0 = BenchNowMs();
    const int64_t sum = ARun(ADoc);
    const double t1 = BenchNowMs();
    const long faults = BenchMinorFaults() - f0;
    if (first >= 0 && sum != first) {
      std::fprintf(stderr, "answers differ between runs\n");
      return {1e9, 1e9, 0};
    }
    first = sum;
    const double ms = t1 - t0;
    if (verbose)
      std::fprintf(stderr, "  %s %.1f ms, %ld page faults\n", k < 0 ? "warm-up" : "round", ms, faults);
    if (k >= 0)
      runs.emplace_back(ms, faults);
  }
  std::sort(runs.begin(), runs.end());
  const auto &median = runs[runs.size() / 2];
  return {runs.front().first, median.first, median.second};
}

bool BenchTemplateReport(const char *AName, const TBenchTemplateTimes &AN, const TBenchTemplateTimes &A4N, double ABudget,
                         size_t AElements, size_t AElements4)
{
  if (AElements4 == 0 || AElements == 0) {
    // One size alone: no ratio.
    const TBenchTemplateTimes &t = AElements ? AN : A4N;
    std::printf("%-36s best %9.1f ms  median %9.1f ms  (%zu elements, %ld page faults)\n", AName, t.Best, t.Median,
                AElements ? AElements : AElements4, t.Faults);
    return true;
  }
  const double ratio = AN.Best > 0 ? A4N.Best / AN.Best : 0;
  const bool ok = (ABudget <= 0 || AN.Best <= ABudget) && ratio <= 5.0;
  std::printf("%-36s n %9.1f ms  4n %9.1f ms  ratio %5.2f  (medians %.1f and %.1f ms, %.2f; %zu and %zu elements; "
              "page faults %ld and %ld)%s%s\n",
              AName, AN.Best, A4N.Best, ratio, AN.Median, A4N.Median, AN.Median > 0 ? A4N.Median / AN.Median : 0,
              AElements, AElements4, AN.Faults, A4N.Faults,
              ABudget > 0 ? (AN.Best <= ABudget ? "  (budget ok)" : "  (OVER BUDGET)") : "",
              ratio <= 5.0 ? "" : "  (RATIO OVER 5)");
  return ok;
}

// Every section, card and wrapper probe on every element, one build state per run.
int64_t BenchTemplateSectionsAll(TBenchTemplateDoc &ADoc)
{
  THtmlLayoutBuildState state;
  state.Stylesheet = ADoc.Sheet.get();
  state.AvailableWidth = 600;
  int64_t sum = 0;
  SetThreadComputedStyleMap(&ADoc.Styles);
  for (auto &[e, parent] : ADoc.Elements) {
    const THtmlResolvedStyle &own = *ResolveHtmlNodeStyleShared(e, *parent, ADoc.Sheet.get());
    sum += int(ClassifySectionKind(e, own, &state));
    sum += HasTextStructure(e, &state) + CountTextBlockChildren(e, &state) + HasBlockLinkGroup(e, &state);
    sum += IsPlainParagraphGroup(e, &state) + IsImageWithCaption(e, &state) + IsImageArticle(e, &state);
    sum += IsIconLinkStrip(e, &state) + IsBuilderContentBlock(e, &state) + IsSingleImageBlock(e, &state);
    sum += IsBareTableWrapperCell(e, &state) + IsPromotedContainerSource(e, &state);
    sum += IsMailSectionContainer(e, own, &state) + HasStructuredContent(e, &state);
    sum += IsBoxedContentContainer(e, own, &state) + IsTransparentTableWrapper(e, own, &state);
    sum += GetInheritedContainerBackground(e, &state) != 0;
    if (SameTextAscii(e->TagName, u"table")) {
      sum += IsSingleImageCellTable(e, &state) + AreNestedTablesImageCells(e, &state) + IsCenteredButtonTable(e, &state);
      sum += IsDecoratedCardTable(e, &state) + IsScopedCardTable(e, &state) + IsWrappedCardTable(e, &state);
      sum += IsCenteredCardTable(e, own, &state) + IsLayoutWrapperTable(e, own, &state);
      const THtmlNode *cell = nullptr;
      THtmlResolvedStyle cellStyle, merged;
      sum += MatchSingleCellWrapperTable(e, own, cell, cellStyle, &state);
      if (MatchCollapsibleSingleCellTable(e, own, cell, merged, &state))
        sum += 1 + int(merged.TextAlign);
    }
  }
  SetThreadComputedStyleMap(nullptr);
  return sum;
}

} // namespace

int main(int argc, char **argv)
{
  // kiv_bench_html_template [chain depth] [document bytes]
  const int depth = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
  const qsizetype bytes = argc > 2 ? std::max(1024, std::atoi(argv[2])) : (1 << 20);
  const int rounds = std::max(1, qEnvironmentVariableIntValue("KIV_BENCH_ROUNDS") > 0
                                     ? qEnvironmentVariableIntValue("KIV_BENCH_ROUNDS")
                                     : 5);
  const QString part = qEnvironmentVariable("KIV_BENCH_PART");
  const QString size = qEnvironmentVariable("KIV_BENCH_SIZE");
  const bool small = size.isEmpty() || size == QLatin1String("n");
  const bool large = size.isEmpty() || size == QLatin1String("4n");
  bool ok = true;
  auto run = [&](const char *AName, const char *APart, const QString &ASmall, const QString &ALarge, double ABudget,
                 auto &&AProbes) {
    if (!part.isEmpty() && !QLatin1String(APart).contains(part))
      return;
    TBenchTemplateTimes n, n4;
    size_t elements = 0, elements4 = 0;
    if (small) {
      TBenchTemplateDoc doc(ASmall);
      n = BenchTemplateTimes(doc, rounds, AProbes);
      elements = doc.Elements.size();
    }
    if (large) {
      TBenchTemplateDoc doc(ALarge);
      n4 = BenchTemplateTimes(doc, rounds, AProbes);
      elements4 = doc.Elements.size();
    }
    ok &= BenchTemplateReport(AName, n, n4, ABudget, elements, elements4);
  };
  const QString doc1 = BenchTemplateDocument(bytes), doc4 = BenchTemplateDocument(bytes * 4);
  const QString chain1 = BenchTemplateChain(depth), chain4 = BenchTemplateChain(depth * 4);
  run("every probe, mail documents 1/4 MB", "probes-docs", doc1, doc4, 500, BenchTemplateProbeAll);
  run("every probe, wrapper chain n/4n", "probes-chain", chain1, chain4, 0, BenchTemplateProbeAll);
  run("section/wrapper probes, docs 1/4 MB", "sections-docs", doc1, doc4, 500, BenchTemplateSectionsAll);
  run("section/wrapper probes, chain n/4n", "sections-chain", chain1, chain4, 0, BenchTemplateSectionsAll);
  std::printf("%s\n", ok ? "all budgets met" : "BUDGET MISSED");
  return ok ? 0 : 1;
}
