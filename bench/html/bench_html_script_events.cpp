// kiv_bench_html_script_events: the script event runtime on one core.
// - LoadHtml of a 5,000-element document with 50 script blocks and 500 listeners (budget 30 ms);
// - a click dispatched through a 30-deep path with 20 matching listeners (budget 1 ms; it runs
//   on every click and keystroke);
// - peak resident growth of LoadHtml per MB of document (at most 16 MB/MB; the parse alone
//   takes about 12);
// - helper inlining with fan-out 4 wide and 8 deep (budget 50 ms, body within its cap);
// - shapes at n and 4n whose time ratio must stay at most 5: helper fan-out in one listener
//   and the number of listeners of a document.
// Times are processor time of the thread, best of three passes; every result is checked before
// its time counts; peak memory (VmHWM) is printed beside each time. Exit code 1 when a budget
// is missed. Run by hand; never in ctest.
#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>
#include <ctime>
#include <functional>

#include "html/dom/kivHtml.Dom.h"
#include "html/script/kivHtml.ScriptEvents.h"
#include "html/script/kivHtml.ScriptHelperInline.h"

#include "../common/kivBenchMass.h"
#include "../common/kivBenchStatus.h"

using namespace kivHtml;

namespace {

// Best of three passes of AWork (each returns false when its result is wrong).
double BestMs(const std::function<bool()> &AWork, bool &AOk)
{
  double best = 1e300;
  for (int pass = 0; pass < 3; ++pass) {
    const double t0 = ThreadCpuMs();
    const bool ok = AWork();
    const double t = ThreadCpuMs() - t0;
    AOk = AOk && ok;
    best = std::min(best, t);
  }
  return best;
}

// 5,000 elements in 50 sections, each section followed by a script block with ten listeners
// (every second one calls a helper of its block).
QString LoadDocumentText(int ASections, int AElementsPerSection, int AListenersPerBlock)
{
  QString html = QStringLiteral("<!doctype html><html><head><title>t</title></head><body>");
  for (int s = 0; s < ASections; ++s) {
    html += QStringLiteral("<div id=sec%1 class=section>").arg(s);
    for (int e = 1; e < AElementsPerSection; e += 2)
      html += QStringLiteral("<p id=p%1_%2 class=row><span id=x%1_%2>Zeile %2</span></p>").arg(s).arg(e / 2);
    html += QStringLiteral("</div><script>\nfunction check%1(ev, limit = 3) { if (ev.bubbles && limit > 2) { "
                           "ev.preventDefault(); } }\n")
                .arg(s);
    for (int l = 0; l < AListenersPerBlock; ++l) {
      if (l % 2)
        html += QStringLiteral("document.getElementById('p%1_%2').addEventListener('click', function (e) { check%1(e); });\n")
                    .arg(s)
                    .arg(l);
      else
        html += QStringLiteral("document.getElementById('x%1_%2').addEventListener('input', function (e) { const n = %2; "
                               "if (n > 1) { e.stopPropagation(); } });\n")
                    .arg(s)
                    .arg(l);
    }
    html += QStringLiteral("</script>");
  }
  html += QStringLiteral("</body></html>");
  return html;
}

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  // "kiv_bench_html_script_events load" repeats the load alone (for a profiler).
  if (argc > 1 && QByteArray(argv[1]) == "load") {
    const QString html = LoadDocumentText(50, 100, 10);
    THtmlViewerJavaScriptEventRuntime runtime;
    for (int i = 0; i < 30; ++i)
      runtime.LoadHtml(html);
    return runtime.ListenerCount() == 500 ? 0 : 1;
  }
  // "kiv_bench_html_script_events memory [parse]" runs the memory measurement's load (or its
  // parse alone) once, for a heap profiler.
  if (argc > 1 && QByteArray(argv[1]) == "memory") {
    const QString html = LoadDocumentText(400, 500, 10);
    if (argc > 2 && QByteArray(argv[2]) == "parse")
      return ParseHtmlDocument(html)->Root() ? 0 : 1;
    THtmlViewerJavaScriptEventRuntime runtime;
    runtime.LoadHtml(html);
    return runtime.ListenerCount() == 4000 ? 0 : 1;
  }
  bool allOk = true;
  bool budgets = true;

  // 1. Load.
  {
    const QString html = LoadDocumentText(50, 100, 10);
    THtmlViewerJavaScriptEventRuntime runtime;
    bool ok = true;
    const double ms = BestMs(
        [&] {
          runtime.LoadHtml(html);
          return runtime.ListenerCount() == 500;
        },
        ok);
    allOk = allOk && ok;
    budgets = budgets && ms < 30;
    std::printf("LoadHtml, 5,000 elements, 50 script blocks, 500 listeners: %8.3f ms (budget 30)  %s  peak %6.1f MB\n",
                ms, ok ? "checked" : "WRONG", ProcPeakMb());
    bool parsed = true;
    const double parseMs = BestMs([&] { return ParseHtmlDocument(html)->Root() != nullptr; }, parsed);
    std::printf("  of which the document parse alone:                     %8.3f ms\n", parseMs);
  }

  // 2. Click through a 30-deep path with 20 matching listeners.
  {
    QString html = QStringLiteral("<html><body>");
    for (int d = 0; d < 28; ++d)
      html += QStringLiteral("<div id=d%1>").arg(d);
    html += QStringLiteral("<button id=target>x</button>");
    for (int d = 0; d < 28; ++d)
      html += QStringLiteral("</div>");
    html += QStringLiteral("<script>\n");
    for (int k = 0; k < 20; ++k)
      html += QStringLiteral("document.getElementById('d%1').addEventListener('click', function (e) { const depth = %1; "
                             "if (depth > 100) { e.stopPropagation(); } }%2);\n")
                  .arg(k)
                  .arg(k % 3 == 0 ? QStringLiteral(", true") : QString());
    html += QStringLiteral("</script></body></html>");
    const auto document = ParseHtmlDocument(html);
    THtmlViewerJavaScriptEventRuntime runtime;
    runtime.LoadDocument(html, document->Root());
    uint64_t target = 0;
    runtime.TryFindElementNodeId(QStringLiteral("target"), target);
    bool ok = runtime.ListenerCount() == 20;
    const int clicks = 200;
    const double ms = BestMs(
        [&] {
          bool good = true;
          for (int i = 0; i < clicks; ++i) {
            THtmlViewerDomEventResult r;
            good = good && runtime.DispatchEvent(QStringLiteral("click"), target, true, true, r) && r.Invocations.size() == 20 &&
                   !r.PropagationStopped;
          }
          return good;
        },
        ok) / clicks;
    allOk = allOk && ok;
    budgets = budgets && ms < 1;
    std::printf("click, 30-deep path, 20 listeners:                       %8.3f ms (budget 1)   %s  peak %6.1f MB\n", ms,
                ok ? "checked" : "WRONG", ProcPeakMb());
  }

  // 3. Peak resident growth per MB of document, each measurement in a fresh child process (freed
  // memory that the allocator keeps would hide the growth of a second measurement).
  {
    const QString html = LoadDocumentText(400, 500, 10);
    const double mb = double(html.toUtf8().size()) / (1024.0 * 1024.0);
    const auto measure = [&](bool AParseOnly) {
      std::fflush(stdout);
      const pid_t child = fork();
      if (child == 0) {
        const double before = ProcStatusMb("VmRSS:");
        const bool reset = ResetProcPeak();
        bool ok = true;
        if (AParseOnly) {
          const auto parsed = ParseHtmlDocument(html);
          ok = parsed->Root() != nullptr;
        } else {
          THtmlViewerJavaScriptEventRuntime runtime;
          runtime.LoadHtml(html);
          ok = runtime.ListenerCount() == 4000;
        }
        const double growth = ProcPeakMb() - before;
        std::printf("%s peak growth: %.1f MB for a %.2f MB document = %.1f MB/MB%s%s  %s\n",
                    AParseOnly ? "  the document parse alone," : "LoadHtml", growth, mb, growth / mb,
                    AParseOnly ? "" : " (at most 16)", reset ? "" : " [peak not reset]", ok ? "checked" : "WRONG");
        std::fflush(stdout);
        _exit(!ok ? 2 : (!AParseOnly && (!reset || growth / mb > 16)) ? 1 : 0);
      }
      int status = 0;
      waitpid(child, &status, 0);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
    };
    const int load = measure(false);
    measure(true);
    allOk = allOk && load != 2;
    budgets = budgets && load == 0;
  }

  // 4. Inlining fan-out 4 wide and 8 deep: within the body cap and 50 ms.
  {
    TScriptCallbackDefinitions definitions;
    for (int k = 0; k <= 7; ++k) {
      TSimpleEventCallbackDefinition d;
      d.Identity = QStringLiteral("function:1:%1").arg(k);
      d.ParameterText = d.EventObjectName = QStringLiteral("ev");
      d.DirectlyCallable = true;
      d.BodyText = k == 7 ? QStringLiteral("ev.preventDefault();")
                          : QStringLiteral("h%1(ev); h%1(ev); h%1(ev); h%1(ev);").arg(k + 1);
      definitions.insert(QStringLiteral("h%1").arg(k), d);
    }
    bool ok = true;
    qsizetype length = 0;
    const double ms = BestMs(
        [&] {
          const QString body = InlineListenerHelperCalls(definitions, QStringLiteral("h0(e);"), QStringLiteral("e"),
                                                         QStringLiteral("inline:1:1"));
          length = body.size();
          return length <= KScriptInlinedBodyMaxLength && body.contains(QStringLiteral("e.preventDefault();"));
        },
        ok);
    allOk = allOk && ok;
    budgets = budgets && ms < 50;
    std::printf("inlining fan-out 4 wide, 8 deep:                         %8.3f ms (budget 50)  %s  %lld chars  peak %6.1f MB\n",
                ms, ok ? "checked" : "WRONG", static_cast<long long>(length), ProcPeakMb());
  }

  // 5. Shapes at n and 4n.
  const auto ratio = [&](const char *AName, const std::function<double(int, bool &)> &AShape, int AN) {
    bool ok = true;
    const double a = AShape(AN, ok);
    const double b = AShape(4 * AN, ok);
    allOk = allOk && ok;
    const double r = b / std::max(a, 1e-6);
    budgets = budgets && r <= 5;
    std::printf("%-40s n=%5d: %8.3f ms  4n: %8.3f ms  ratio %.2f (at most 5)  %s  peak %6.1f MB\n", AName, AN, a, b, r,
                ok ? "checked" : "WRONG", ProcPeakMb());
  };
  ratio(
      "helper fan-out in one listener",
      [](int AN, bool &AOk) {
        QString calls;
        for (int i = 0; i < AN; ++i)
          calls += QStringLiteral("mark(e, 'm%1'); ").arg(i);
        const QString html = QStringLiteral("<input id=i><script>function mark(ev, text) { ev.target.setCustomValidity(text); }\n"
                                            "document.getElementById('i').addEventListener('invalid', function (e) { %1});"
                                            "</script>")
                                 .arg(calls);
        THtmlViewerJavaScriptEventRuntime runtime;
        return BestMs(
            [&] {
              runtime.LoadHtml(html);
              return runtime.ListenerCount() == 1 && !runtime.Listeners().front()->BodyText.contains(QStringLiteral("mark("));
            },
            AOk);
      },
      100);
  ratio(
      "listeners in one document",
      [](int AN, bool &AOk) {
        const QString html = LoadDocumentText(AN / 10, 40, 10);
        THtmlViewerJavaScriptEventRuntime runtime;
        return BestMs(
            [&] {
              runtime.LoadHtml(html);
              return runtime.ListenerCount() == AN;
            },
            AOk);
      },
      250);

  if (!allOk)
    std::printf("A RESULT WAS WRONG\n");
  if (!budgets)
    std::printf("A BUDGET WAS MISSED\n");
  return allOk && budgets ? 0 : 1;
}
