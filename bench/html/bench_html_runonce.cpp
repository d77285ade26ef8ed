// RunHtmlViewerJavaScript, the run-once script simulation of the preparation road, on one core:
// a 500 KB newsletter with 20 script blocks and 200 recognised statements (target: under 50 ms),
// printed beside the parse of the same document alone, with the growth of the peak resident
// memory per MB of input (target: at most 20 MB per MB; the parse alone takes about 12).
// Hostile shapes at n and 4n print their time ratio (target: at most 5): 1,024 statements each
// querying a document of 10,000 elements; a forEach loop over 10,000 matches; 64 script blocks
// of microtasks (4n: 256). Each case is checked for the change count it must report before its
// time is printed. Best of three runs (KIV_BENCH_ROUNDS); a first argument runs only the cases
// whose name contains it. Run by hand; never in ctest.
#include "html/dom/kivHtml.Dom.h"
#include "html/script/kivHtml.ScriptRunOnce.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "../common/kivBenchMass.h"
#include <sys/resource.h>
#include <time.h>

using namespace kivHtml;

namespace {

double BestCpuMs(const std::function<void()> &AWork)
{
  double best = 1e300;
  for (int i = 0; i < Rounds(); ++i) {
    const double c0 = ThreadCpuMs();
    AWork();
    best = std::min(best, ThreadCpuMs() - c0);
  }
  return best;
}

THtmlViewerPrepareOptions EngineOn()
{
  THtmlViewerPrepareOptions o;
  InitHtmlViewerPrepareOptions(o, 800);
  o.EnableJavaScriptEngine = true;
  return o;
}

// Runs the document and checks the reported counts; a wrong result ends the benchmark.
void RunChecked(const char *AName, const QString &AHtml, const QString &AExpectedDiagnostic)
{
  THtmlViewerJavaScriptResult r;
  RunHtmlViewerJavaScript(AHtml, EngineOn(), r);
  if (r.DiagnosticText != AExpectedDiagnostic) {
    std::fprintf(stderr, "%s: expected \"%s\", got \"%s\"\n", AName, qPrintable(AExpectedDiagnostic),
                 qPrintable(r.DiagnosticText));
    std::exit(1);
  }
}

QString Applied(int AMutations, int ATasks)
{
  return QStringLiteral("Internal JS runtime applied %1 mutation(s), %2 startup task(s)").arg(AMutations).arg(ATasks);
}

// About 500 KB of table newsletter with 20 script blocks of ten statements each: four through
// variables, four direct, one forEach over the block's cells, one timer.
QString Newsletter(int &AMutations, int &ATasks)
{
  QString html = "<!DOCTYPE html><html><head><title>News</title><style>td{padding:4px}</style></head><body>";
  int block = 0;
  AMutations = 0;
  ATasks = 0;
  while (html.size() < 500 * 1024) {
    html += QStringLiteral("<table id=t%1 class=story width=600><tr><td class='cell c%1'><h2 id=h%1>Headline %1</h2>"
                           "<p id=p%1 style='color: #333; font-family: Arial'>")
                .arg(block);
    for (int w = 0; w < 120; ++w)
      html += QStringLiteral("word%1 ").arg(w);
    html += QStringLiteral("</p><a id=a%1 href='https://example.com/%1'>Read more</a></td>"
                           "<td class='cell c%1'><img id=i%1 src='cid:img%1' alt=''></td></tr></table>")
                .arg(block);
    if (block < 20) {
      html += QStringLiteral(
                  "<script>const h%1 = document.getElementById('h%1'); h%1.textContent = 'Story %1'; "
                  "h%1.classList.add('shown'); const p%1 = document.getElementById('p%1'); p%1.style.color = 'red'; "
                  "document.getElementById('a%1').setAttribute('title', 'Open %1'); "
                  "document.getElementById('i%1').alt = 'Image %1'; document.querySelector('#t%1').dataset.block = 'b%1'; "
                  "document.getElementById('a%1').classList.add('link'); "
                  "document.querySelectorAll('.c%1').forEach(function (td) { td.setAttribute('valign', 'top'); }); "
                  "setTimeout(function () { document.getElementById('h%1').lang = 'en'; }, 100);</script>")
                  .arg(block);
      // 3 variable changes, 4 direct ones, the loop's 2 cells and the timer's one.
      AMutations += 10;
      ATasks += 1;
    }
    ++block;
  }
  html += "</body></html>";
  return html;
}

QString QueryShape(int AElements)
{
  // Every query walks the whole document: the one element it finds is the last.
  QString html = "<html><body>";
  for (int i = 0; i < AElements; ++i)
    html += QStringLiteral("<p class=c%1>x</p>").arg(i % 100);
  html += "<i id=target class=last></i><script>";
  // 1,023 variable statements and one direct one: the variable pass takes 1,024 at most.
  for (int i = 0; i < 1023; ++i)
    html += QStringLiteral("var v%1 = document.querySelector('.last');").arg(i);
  html += "document.getElementById('target').title = 'done';</script></body></html>";
  return html;
}

QString ForEachShape(int AMatches)
{
  return "<html><body>" + QString("<i class=k></i>").repeated(AMatches) +
         "<script>document.querySelectorAll('.k').forEach(function (el) { el.classList.add('seen'); });</script>"
         "</body></html>";
}

QString MicrotaskShape(int ABlocks)
{
  QString html = "<html><body><p id=log></p>";
  for (int i = 0; i < ABlocks; ++i)
    html += QStringLiteral("<script>queueMicrotask(function () { document.getElementById('log').append('%1'); }); "
                           "queueMicrotask(function () { document.getElementById('log').append('.'); });</script>")
                .arg(i);
  return html + "</body></html>";
}

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  auto wanted = [&](const char *AName) { return only.isEmpty() || QString::fromUtf8(AName).contains(only); };

  if (wanted("newsletter")) {
    int mutations = 0, tasks = 0;
    const QString html = Newsletter(mutations, tasks);
    const double inputMb = double(html.toUtf8().size()) / (1024.0 * 1024.0);
    // Peak growth first (the peak only rises): the parse alone, then a whole run, which parses too.
    const double before = PeakMb();
    (void)ParseHtmlDocument(html);
    const double parsePeak = PeakMb() - before;
    RunChecked("newsletter", html, Applied(mutations, tasks));
    const double peak = PeakMb() - before;
    const double parseMs = BestCpuMs([&] { (void)ParseHtmlDocument(html); });
    const double runMs = BestCpuMs([&] {
      THtmlViewerJavaScriptResult r;
      RunHtmlViewerJavaScript(html, EngineOn(), r);
    });
    std::printf("newsletter %6.1f KB, 20 blocks, 200 statements: run %7.2f ms (target < 50; parse alone %6.2f ms)  "
                "peak +%6.1f MB (%5.1f MB/MB, target <= 20; parse alone %5.1f MB/MB)\n",
                inputMb * 1024.0, runMs, parseMs, peak, peak / inputMb, parsePeak / inputMb);
  }

  struct TShape {
    const char *Name;
    std::function<QString(int)> Make;
    int N;
    std::function<QString(int)> Expected;
  };
  const TShape shapes[] = {
      {"queries: 1,024 statements over n elements", QueryShape, 10000, [](int) { return Applied(1, 0); }},
      {"forEach over n matches", ForEachShape, 10000, [](int n) { return Applied(n, 0); }},
      {"microtask blocks", MicrotaskShape, 64, [](int n) { return Applied(2 * n, 2 * n); }},
  };
  for (const TShape &s : shapes) {
    if (!wanted(s.Name))
      continue;
    const QString a = s.Make(s.N), b = s.Make(4 * s.N);
    RunChecked(s.Name, a, s.Expected(s.N));
    RunChecked(s.Name, b, s.Expected(4 * s.N));
    const double before = PeakMb();
    const double ta = BestCpuMs([&] {
      THtmlViewerJavaScriptResult r;
      RunHtmlViewerJavaScript(a, EngineOn(), r);
    });
    const double tb = BestCpuMs([&] {
      THtmlViewerJavaScriptResult r;
      RunHtmlViewerJavaScript(b, EngineOn(), r);
    });
    std::printf("%-44s n=%6d %9.2f ms  4n %9.2f ms  ratio %4.2f (target <= 5)  peak +%6.1f MB\n", s.Name, s.N, ta, tb,
                ta > 0 ? tb / ta : 0.0, PeakMb() - before);
  }
  return 0;
}
