// Inline runs and fallback markup as the layout walker uses them: AppendTextRun over the n text
// nodes of one paragraph (n = 100,000 and 400,000; once with source ids, one run per node, once
// without, all merging into one run), the flex fallback of n flex containers (n = 10,000 and
// 40,000), and the run and fallback probes the walker asks of every element (visual emptiness,
// the flex, flex-children and display-table fallbacks, which first test their element) on every
// element of mail-like documents of about 1 MB and 4 MB. The content-width estimate, which the
// walker asks of flex items only, is timed on every element of the 1 MB document for information.
// Best of five runs (KIV_BENCH_ROUNDS=N for N; KIV_BENCH_CLOCK=cpu times the thread's processor
// time instead of the wall clock), n before 4n, each round building its output anew; every 4n / n
// ratio is printed with the page faults of a round at both sizes. Budget on one core:
// 500 ms at 1 MB; every ratio at most 5. Exit code 1 when a budget is missed. Run by hand; never
// in ctest. For callgrind, `kiv_bench_html_runs sources|merging|flex|probes` runs that part alone
// (KIV_BENCH_SIZE=n or 4n for one size; then no ratio and no verdict). `collapsed` times the same
// paragraph with doubled blanks and indented line breaks in every text (pieces kept mapped).
#include "../common/kivBenchUhr.h"
#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/layout/kivHtml.LayoutEmit.h"
#include "html/layout/kivHtml.LayoutFallback.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/layout/kivHtml.LayoutRuns.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <functional>
#include <memory>
#include <vector>

using namespace kivHtml;

namespace {

int BenchRunsRounds()
{
  const char *v = std::getenv("KIV_BENCH_ROUNDS");
  const int n = v ? std::atoi(v) : 5;
  return n > 0 ? n : 5;
}

// Best of the rounds; AFaults gets the page faults of a round on average (each round builds its
// output anew, so every round at either size takes its memory fresh from the system: the faults
// grow with the size, and the best round is as fair at n as at 4n).
double BenchRunsBestMs(const std::function<int64_t()> &AWork, int64_t &ASink, double *AFaults = nullptr)
{
  double best = 0;
  const long faults = BenchMinorFaults();
  const int n = BenchRunsRounds();
  for (int i = 0; i < n; ++i) {
    const double a = BenchNowMs();
    ASink += AWork();
    const double t = BenchNowMs() - a;
    best = i == 0 ? t : std::min(best, t);
  }
  if (AFaults)
    *AFaults = double(BenchMinorFaults() - faults) / n;
  return best;
}

struct TBenchRunsDoc {
  std::unique_ptr<THtmlCssStylesheet> Sheet;
  std::unique_ptr<THtmlNode> Root;
  std::vector<std::pair<THtmlNode *, THtmlSharedResolvedStyle>> Elements; // with their own styles
  explicit TBenchRunsDoc(const QString &AHtml)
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
        own = ResolveHtmlNodeStyleShared(n, *parent, Sheet.get());
        Elements.emplace_back(n, own);
      }
      for (int i = n->Children.Count() - 1; i >= 0; --i)
        stack.emplace_back(n->Children[i], own);
    }
  }
};

QString BenchRunsParagraph(int ACount)
{
  QString html = QStringLiteral("<body><p>");
  html.reserve(qsizetype(ACount) * 12 + 32);
  for (int i = 0; i < ACount; ++i)
    html += QStringLiteral("Wort <i></i>");
  return html + QStringLiteral("</p></body>");
}

// Texts whose doubled blanks and indented line breaks collapse, as in hand-written and
// pretty-printed markup: each is laid out in pieces that keep their place in the node.
QString BenchRunsCollapsedParagraph(int ACount)
{
  QString html = QStringLiteral("<body><p>");
  html.reserve(qsizetype(ACount) * 28 + 32);
  for (int i = 0; i < ACount; ++i)
    html += QStringLiteral("Wort  eins\n    zwei<i></i>");
  return html + QStringLiteral("</p></body>");
}

QString BenchRunsFlexDoc(int ACount)
{
  QString html = QStringLiteral("<body>");
  for (int i = 0; i < ACount; ++i)
    html += QStringLiteral("<section style=\"display:flex;gap:8px;justify-content:space-between\"><div style=\"width:"
                           "120px\">Eins</div><img src=\"a.png\" width=\"80\"><div>Zwei &amp; drei</div></section>");
  return html + QStringLiteral("</body>");
}

QString BenchRunsMailDoc(qsizetype ABytes)
{
  QString body;
  int i = 0;
  while (body.size() < ABytes) {
    const QString n = QString::number(i++);
    body += QStringLiteral(
                "<table role=\"presentation\" width=\"600\" align=\"center\" style=\"background-color:#f4f4f4\"><tr>"
                "<td style=\"padding:12px\"><div style=\"display:flex;gap:10px\"><div style=\"width:280px\"><img "
                "src=\"https://example.test/%1.png\" width=\"280\"></div><div><p>Angebot %1: Sehr geehrte Damen und "
                "Herren, vielen Dank f&uuml;r Ihre Bestellung.</p><a href=\"https://example.test/%1\">Ansehen</a></div>"
                "</div><div style=\"display:table;width:100%\"><div style=\"display:table-cell\">Links %1</div><div "
                "style=\"display:table-cell\">Rechts</div></div><p><br><span style=\"display:none\">x</span></p></td>"
                "</tr></table>")
                .arg(n);
  }
  return QStringLiteral("<!DOCTYPE html><html><body>") + body + QStringLiteral("</body></html>");
}

int64_t BenchRunsAppend(TBenchRunsDoc &ADoc, bool AWithSources)
{
  THtmlLayoutBuildState state;
  state.Stylesheet = ADoc.Sheet.get();
  ResetLayoutBlock(state);
  const THtmlNode *p = nullptr;
  THtmlSharedResolvedStyle style;
  for (auto &[e, s] : ADoc.Elements)
    if (e->TagName == QLatin1String("p")) {
      p = e;
      style = s;
      break;
    }
  for (const THtmlNode *c : p->Children)
    if (c->Kind == THtmlNodeKind::hnText)
      AppendTextRun(state, c->Text, *style, AWithSources ? c : nullptr);
  return state.Runs.size();
}

int64_t BenchRunsFlex(TBenchRunsDoc &ADoc)
{
  THtmlLayoutBuildState state;
  state.Stylesheet = ADoc.Sheet.get();
  state.AvailableWidth = 600;
  int64_t sum = 0;
  for (auto &[e, s] : ADoc.Elements)
    if (s->IsFlexContainer)
      sum += BuildFlexFallbackTableHtml(e, *s, state).size();
  return sum;
}

// Probe AOnly (0 to 4) or all that the walker asks of every element (-1) on every element.
int64_t BenchRunsProbes(TBenchRunsDoc &ADoc, int AOnly = -1)
{
  THtmlLayoutBuildState state;
  state.Stylesheet = ADoc.Sheet.get();
  state.AvailableWidth = 600;
  int64_t sum = 0;
  const auto on = [&](int AProbe) { return AOnly < 0 || AOnly == AProbe; };
  for (auto &[e, s] : ADoc.Elements) {
    if (e->TagName == QLatin1String("html") || e->TagName == QLatin1String("body"))
      continue; // the walker asks these of the boxes inside the document, not of the document
    if (on(0))
      sum += IsVisuallyEmpty(e, ADoc.Sheet.get());
    if (AOnly == 1) // the walker asks it of flex items only (inside the flex fallback); shown on its own
      sum += int64_t(EstimateContentWidth(e, *s, state));
    if (on(2))
      sum += BuildFlexFallbackTableHtml(e, *s, state).size();
    if (on(3))
      sum += BuildFlexChildrenFallbackHtml(e, *s, state).size();
    if (on(4))
      sum += BuildDisplayTableFallbackHtml(e, *s, state).size();
  }
  return sum;
}

} // namespace

int main(int argc, char **argv)
{
  int64_t sink = 0;
  bool ok = true;
  const char *only = argc > 1 ? argv[1] : nullptr;
  const char *sizeEnv = std::getenv("KIV_BENCH_SIZE");
  const bool small = !sizeEnv || std::strcmp(sizeEnv, "4n") != 0;
  const bool large = !sizeEnv || std::strcmp(sizeEnv, "n") != 0;
  const bool both = small && large;
  const auto part = [&](const char *AName) { return !only || std::strcmp(only, AName) == 0; };
  // One size alone (KIV_BENCH_SIZE) times that size and prints no ratio. The page faults of a
  // round at each size are printed beside the times.
  // Each part times n first, then 4n (ASize 0 and 1).
  double faults[2] = {0, 0};
  const auto time = [&](const std::function<int64_t()> &AWork, int ASize) {
    if (!(ASize == 0 ? small : large))
      return 0.0;
    return BenchRunsBestMs(AWork, sink, &faults[ASize]);
  };
  const auto ratio = [&](const char *AName, double A, double B) {
    if (!both) {
      std::printf("%-40s %9.1f ms   (%.0f page faults a round)\n", AName, small ? A : B, faults[small ? 0 : 1]);
      return;
    }
    const double r = B / std::max(A, 0.01);
    std::printf("%-40s n %9.1f ms   4n %9.1f ms   ratio %.2f   (page faults a round: %.0f and %.0f)\n", AName, A, B,
                r, faults[0], faults[1]);
    if (r > 5)
      ok = false;
  };
  if (part("sources") || part("merging")) {
    std::unique_ptr<TBenchRunsDoc> a, b;
    if (small)
      a = std::make_unique<TBenchRunsDoc>(BenchRunsParagraph(100000));
    if (large)
      b = std::make_unique<TBenchRunsDoc>(BenchRunsParagraph(400000));
    if (part("sources")) {
      const double ta = time([&] { return BenchRunsAppend(*a, true); }, 0);
      const double tb = time([&] { return BenchRunsAppend(*b, true); }, 1);
      ratio("AppendTextRun, sources (100k/400k)", ta, tb);
    }
    if (part("merging")) {
      const double ta = time([&] { return BenchRunsAppend(*a, false); }, 0);
      const double tb = time([&] { return BenchRunsAppend(*b, false); }, 1);
      ratio("AppendTextRun, merging (100k/400k)", ta, tb);
    }
  }
  if (part("collapsed")) {
    std::unique_ptr<TBenchRunsDoc> a, b;
    if (small)
      a = std::make_unique<TBenchRunsDoc>(BenchRunsCollapsedParagraph(100000));
    if (large)
      b = std::make_unique<TBenchRunsDoc>(BenchRunsCollapsedParagraph(400000));
    int64_t runs = 0;
    const double ta = time([&] { return runs = BenchRunsAppend(*a, true); }, 0);
    const double tb = time([&] { return BenchRunsAppend(*b, true); }, 1);
    ratio("AppendTextRun, collapsed blanks (100k/400k)", ta, tb);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("  %lld runs at n (three pieces a node); peak resident %.1f MB\n", static_cast<long long>(runs),
                double(usage.ru_maxrss) / 1024.0);
  }
  if (part("flex")) {
    std::unique_ptr<TBenchRunsDoc> a, b;
    if (small)
      a = std::make_unique<TBenchRunsDoc>(BenchRunsFlexDoc(10000));
    if (large)
      b = std::make_unique<TBenchRunsDoc>(BenchRunsFlexDoc(40000));
    const double ta = time([&] { return BenchRunsFlex(*a); }, 0);
    const double tb = time([&] { return BenchRunsFlex(*b); }, 1);
    ratio("flex fallback (10k/40k containers)", ta, tb);
  }
  if (part("probes")) {
    std::unique_ptr<TBenchRunsDoc> a, b;
    if (small)
      a = std::make_unique<TBenchRunsDoc>(BenchRunsMailDoc(1 << 20));
    if (large)
      b = std::make_unique<TBenchRunsDoc>(BenchRunsMailDoc(4 << 20));
    const double ta = time([&] { return BenchRunsProbes(*a); }, 0);
    const double tb = time([&] { return BenchRunsProbes(*b); }, 1);
    ratio("run and fallback probes (1 MB/4 MB)", ta, tb);
    if (small) {
      const char *names[] = {"IsVisuallyEmpty", "EstimateContentWidth", "BuildFlexFallbackTableHtml",
                             "BuildFlexChildrenFallbackHtml", "BuildDisplayTableFallbackHtml"};
      for (int k = 0; k < 5; ++k)
        std::printf("  %-38s 1 MB %9.1f ms\n", names[k], BenchRunsBestMs([&] { return BenchRunsProbes(*a, k); }, sink));
      std::printf("budget 500 ms at 1 MB: %s\n", ta <= 500 ? "kept" : "MISSED");
      if (ta > 500)
        ok = false;
    }
  }
  std::printf("(sink %lld)\n", static_cast<long long>(sink));
  return ok ? 0 : 1;
}
