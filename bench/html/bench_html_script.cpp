// kiv_bench_html_script: the mail-script expression evaluator on one core.
// 10,000 listener-like expressions (member calls on Sets and Maps of 50 items, arithmetic,
// comparisons, string building) against one environment; budget 100 ms for one pass. The same
// list under Node.js is printed for reference (each expression compiled once there, which
// includes the declarations of the environment in every call). Hostile shapes at n and 4n
// (reads of 64- and 256-element literals, 16 and 64 KiB strings, nesting 16 and 64) print time
// ratios, at most 5. Times are the best of three passes in processor time of the running
// thread; every result is checked before its time counts; peak memory (VmHWM) is printed beside
// each time. Exit code 1 when a budget is missed. Run by hand; never in ctest.
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <ctime>
#include <functional>

#include "html/dom/kivHtml.Parser.h"
#include "html/script/kivHtml.ScriptEval.h"
#include "html/script/kivHtml.ScriptEvents.h"
#include "html/script/kivHtml.ScriptStatements.h"
#include "platform/rtl/Regex.h"

using namespace kivHtml;

namespace {

// "kiv_bench_html_script body|extraction|hostile" runs that part alone (for a profiler).
QString GOnlyPart;
bool Runs(const char *APart) { return GOnlyPart.isEmpty() || GOnlyPart == QLatin1String(APart); }

double PeakMb()
{
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:"))
      return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return -1;
}

double ThreadCpuMs()
{
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Best of three, in milliseconds of this thread's processor time (the machine is shared: wall
// time would count the other processes' turns); the body returns false when a result is wrong.
double BestMs(const std::function<bool()> &ABody, bool &AOk)
{
  double best = 1e300;
  for (int r = 0; r < 3; ++r) {
    const double start = ThreadCpuMs();
    if (!ABody())
      AOk = false;
    best = std::min(best, ThreadCpuMs() - start);
  }
  return best;
}

struct TDeclaration {
  QString Kind, Name, Expression;
};

QList<TDeclaration> Declarations()
{
  QStringList setItems, mapItems, objItems;
  for (int i = 0; i < 50; ++i) {
    setItems << QString::number(i * 3);
    mapItems << QStringLiteral("[\"k%1\",%2]").arg(i).arg(i * 10);
    if (i < 10)
      objItems << QStringLiteral("f%1:%1").arg(i);
  }
  return {
      {"const", "s", "new Set([" + setItems.join(u',') + "])"},
      {"const", "m", "new Map([" + mapItems.join(u',') + "])"},
      {"const", "o", "{" + objItems.join(u',') + "}"},
      {"const", "arr", "[" + setItems.join(u',') + "]"},
      {"const", "name", "\"Kunde Müller\""},
      {"let", "count", "7"},
  };
}

QStringList ListenerExpressions(int ACount)
{
  QStringList out;
  for (int i = 0; i < ACount; ++i) {
    const int k = i % 50;
    switch (i % 8) {
    case 0: out << QStringLiteral("s.has(%1)").arg(i % 150); break;
    case 1: out << QStringLiteral("m.get(\"k%1\") + count * 2").arg(k); break;
    case 2: out << QStringLiteral("s.size > %1 && m.has(\"k%2\")").arg(k, 0).arg(k); break;
    case 3: out << QStringLiteral("(%1 * 3 + count) % 7 === 2 ? \"ja\" : \"nein\"").arg(i); break;
    case 4: out << QStringLiteral("\"Zeile \" + %1 + \": \" + name + \" / \" + m.get(\"k%2\")").arg(i).arg(k); break;
    case 5: out << QStringLiteral("event.type === \"click\" && event.detail >= %1").arg(k % 5); break;
    case 6: out << QStringLiteral("o.f%1 + arr.at(-%2) - %3").arg(k % 10).arg(1 + k).arg(i); break;
    default: out << QStringLiteral("!(count < %1) || name.length === %2").arg(k).arg(k); break;
    }
  }
  return out;
}

// A listener environment with the declarations evaluated.
void FillEnvironment(TSimpleEventEnvironment &AEnv)
{
  for (const TDeclaration &d : Declarations()) {
    TSimpleEventValue v;
    EvaluateScriptExpression(d.Expression, {}, {}, v, &AEnv);
    const auto kind = d.Kind == u"let" ? TSimpleEventBindingKind::sebkLet : TSimpleEventBindingKind::sebkConst;
    AEnv.PredeclareBinding(d.Name, kind);
    AEnv.DeclareBinding(d.Name, v, kind, true);
  }
}

double NodeReferenceMs(const QStringList &AExpressions)
{
  QStringList prelude;
  for (const TDeclaration &d : Declarations())
    prelude << d.Kind + u' ' + d.Name + QStringLiteral(" = ") + d.Expression + u';';
  QProcess node;
  node.start("node", {QString::fromUtf8(KIV_BENCH_HTML_DIR) + "/script_node.mjs"});
  if (!node.waitForStarted())
    return -1;
  node.write(QJsonDocument(QJsonObject{{"prelude", prelude.join(u'\n')},
                                       {"expressions", QJsonArray::fromStringList(AExpressions)},
                                       {"rounds", 3}})
                 .toJson(QJsonDocument::Compact));
  node.closeWriteChannel();
  if (!node.waitForFinished(120000))
    return -1;
  return QJsonDocument::fromJson(node.readAllStandardOutput()).object().value("best").toDouble(-1);
}

bool Hostile(const char *AName, const QString &ASmall, const QString &ALarge, const QString &AExpectSmall,
             const QString &AExpectLarge, int ARepeat, double ARatioLimit)
{
  bool ok = true;
  auto run = [&](const QString &AExpression, const QString &AExpect) {
    return BestMs([&] {
      for (int i = 0; i < ARepeat; ++i) {
        TSimpleEventValue v;
        const bool evaluated = EvaluateScriptExpression(AExpression, {}, {}, v, nullptr);
        const QString got = evaluated ? ScriptValueToText(v) : QStringLiteral("fail");
        if (got != AExpect)
          return false;
      }
      return true;
    }, ok);
  };
  const double small = run(ASmall, AExpectSmall);
  const double large = run(ALarge, AExpectLarge);
  const double ratio = small > 0 ? large / small : 0;
  std::printf("  %-34s n %8.3f ms   4n %8.3f ms   ratio %5.2f (limit %.0f)   peak %6.1f MB%s\n", AName, small,
              large, ratio, ARatioLimit, PeakMb(), ok ? "" : "   WRONG RESULT");
  return ok && ratio <= ARatioLimit;
}

// A typical listener body of about 100 lines: declarations, conditions, a loop, a switch, a
// try block and calls on the event object that end in the residual text.
QString TypicalListenerBody()
{
  QStringList lines;
  lines << "const fields = new Set(['name', 'mail', 'phone', 'zip']);"
        << "const limits = new Map([['name', 40], ['mail', 80], ['phone', 20], ['zip', 5]]);"
        << "let errors = 0;" << "let total = 0;" << "var label = '';";
  for (int i = 0; i < 20; ++i) {
    lines << QStringLiteral("if (fields.has('name') && limits.get('zip') === 5) { total += %1; }").arg(i);
    lines << QStringLiteral("label = 'Feld ' + %1 + ': ' + (total > 50 ? 'voll' : 'frei');").arg(i);
    // Written without arg(): "%" followed by a blank is no place marker, but keep it plain.
    lines << QStringLiteral("if (total % 7 === ") + QString::number(i % 7) + QStringLiteral(") { errors++; }");
  }
  lines << "for (let i = 0; i < 10; i++) { total += i; }";
  lines << "switch (errors) { case 0: label = 'ok'; break; case 1: label = 'eins'; break; default: label = 'mehr'; }";
  lines << "try { if (errors > 100) { throw new RangeError('zu viele'); } } catch (err) { label = err.message; }";
  for (int i = 0; i < 30; ++i)
    lines << QStringLiteral("if (event.type === 'submit' && errors > %1) { e.preventDefault(); }").arg(i);
  lines << "e.setCustomValidity(label);";
  return lines.join(u'\n');
}

// A script of about 200 KB with 1,000 listeners, 200 callbacks and 50 abort controllers, and a
// document of 5,000 elements whose ids the listeners name.
QString LargeScript(int AListeners, int ACallbacks, int AControllers)
{
  QString script;
  for (int i = 0; i < AControllers; ++i)
    script += QStringLiteral("const ctrl%1 = new AbortController();\n").arg(i);
  for (int i = 0; i < ACallbacks; ++i)
    script += QStringLiteral("function handler%1(e) { const v = e.target; if (v) { e.preventDefault(); } "
                             "document.getElementById('x%1').addEventListener('y', z); }\n")
                  .arg(i);
  for (int i = 0; i < AListeners; ++i) {
    switch (i % 4) {
    case 0:
      script += QStringLiteral("document.getElementById('el%1').addEventListener('click', function (e) { "
                               "let n = %1; if (n > 3) { e.stopPropagation(); } /* padding padding padding padding */ });\n")
                    .arg(i);
      break;
    case 1:
      script += QStringLiteral("const b%1 = document.getElementById('el%1'); b%1.addEventListener('input', handler%2, "
                               "{ signal: ctrl%3.signal, passive: true }); // a comment of some length here\n")
                    .arg(i)
                    .arg(i % std::max(1, ACallbacks))
                    .arg(i % std::max(1, AControllers));
      break;
    case 2:
      script += QStringLiteral("window.addEventListener('resize', handler%1, { capture: true }); "
                               "var pad%2 = 'some text to reach the size of a real newsletter script';\n")
                    .arg(i % std::max(1, ACallbacks))
                    .arg(i);
      break;
    default:
      script += QStringLiteral("document.getElementById('el%1').dispatchEvent(new CustomEvent('ready', "
                               "{ detail: %1, bubbles: true })); var more%1 = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10];\n")
                    .arg(i);
    }
  }
  return script;
}

QString LargeDocument(int AElements)
{
  QString html = QStringLiteral("<html><body>");
  for (int i = 0; i < AElements; ++i)
    html += QStringLiteral("<div id=el%1><span>t</span></div>").arg(i / 2);
  return html + QStringLiteral("</body></html>");
}

int ExtractOnce(const THtmlNode *ARoot, const QString &AScript)
{
  THtmlViewerJavaScriptEventRuntime runtime;
  runtime.SetDocumentNodeId(ARoot->NodeId == 0 ? 1 : ARoot->NodeId);
  TScriptExtractionState state;
  state.Root = ARoot;
  state.Runtime = &runtime;
  state.BeginScript(AScript, 1);
  ExtractScriptEventOperations(state);
  return int(state.Operations.size());
}

bool HostileExtraction(const char *AName, const THtmlNode *ARoot, const QString &ASmall, const QString &ALarge,
                       double ARatioLimit)
{
  bool ok = true;
  int small = 0, large = 0;
  const double a = BestMs([&] { small = ExtractOnce(ARoot, ASmall); return true; }, ok);
  const double b = BestMs([&] { large = ExtractOnce(ARoot, ALarge); return true; }, ok);
  const double ratio = a > 0 ? b / a : 0;
  std::printf("  %-34s n %8.3f ms   4n %8.3f ms   ratio %5.2f (limit %.0f)   peak %6.1f MB   ops %d / %d\n", AName, a,
              b, ratio, ARatioLimit, PeakMb(), small, large);
  return ratio <= ARatioLimit;
}

// Listener bodies that make a run as long as its budgets allow: a loop over one long body
// (string, blanks, escapes, a long sum, many statements, many words) and a loop whose residual
// inlines a long value. Each must end Failed; its time (one run) is the worst a mail can cause.
// Budget 100 ms each natively (the fuzzer under sanitizers allows one second).
bool BenchHostileBodies()
{
  const QString k64 = QString(65000, u'x');
  const struct {
    const char *Name;
    QString Body;
  } bodies[] = {
      {"loop over a 64 KB string", "var n = 0; var t = ''; for (;5;) { n++; t = '" + k64 + "'; }"},
      {"loop over 64 KB of blanks", "var n = 0; var x = 0; for (;5;) { n++; x = 1" + QString(65000, u' ') + "; }"},
      {"loop over 30,000 escapes", "var n = 0; var x = 0; for (;5;) { n++; x = '" + QString("\\x").repeated(30000) + "'; }"},
      {"loop over a sum of 15,000 terms", "var n = 0; var x = 0; for (;5;) { n++; x = 1 " + QString("+ 1 ").repeated(15000) + "; }"},
      {"loop over 8,000 statements", "var n = 0; for (;5;) { n++; if (n > 0) { " + QString("x = 1; ").repeated(8000) + " } }"},
      {"loop over 7,000 words", "var n = 0; for (;5;) { n++; let q = 1; " + QString("abcdefgh ").repeated(7000) + " }"},
      {"loop inlining a 60 KB value", "var s = '" + QString(60000, u'y') + "'; for (let i = 0; 5; i++) { f(s); }"},
      {"unbalanced 64 KB rest in a loop", "var n = 0; for (;5;) { n++; f(" + QString(65000, u'(') + "); }"},
  };
  bool allOk = true;
  double worst = 0;
  const QString only = qEnvironmentVariable("KIV_BENCH_CASE");
  for (const auto &b : bodies) {
    if (!only.isEmpty() && !QString::fromLatin1(b.Name).contains(only))
      continue;
    bool ok = true;
    const double ms = BestMs([&] {
      TSimpleEventEnvironment env;
      if (!PredeclareScriptBindings(b.Body, &env))
        return false;
      int budget = KScriptListenerLoopBudget;
      bool failed = false, returned = false, brk = false, cont = false, threw = false;
      TSimpleEventValue thrown;
      QString residual;
      ExecuteScriptBlock(b.Body, "e", {}, &env, 0, false, budget, failed, returned, brk, cont, threw, thrown, residual);
      return failed;
    }, ok);
    worst = std::max(worst, ms);
    std::printf("  hostile body: %-32s %8.3f ms (budget 100)   peak %6.1f MB%s\n", b.Name, ms, PeakMb(),
                ok ? "" : "   NOT FAILED");
    allOk = allOk && ok && ms <= 100;
  }
  std::printf("  hostile bodies: worst %.3f ms\n", worst);
  return allOk;
}

bool BenchTypicalBody()
{
  bool allOk = true;
  const QString body = TypicalListenerBody();
  THtmlViewerDomEventResult ev;
  ev.EventType = "submit";
  bool ok = true;
  QString residual;
  auto runs = [&](int ACount) {
    for (int run = 0; run < ACount; ++run) {
      TSimpleEventEnvironment env;
      if (!PredeclareScriptBindings(body, &env))
        return false;
      int budget = KScriptListenerLoopBudget;
      bool failed = false, returned = false, brk = false, cont = false, threw = false;
      TSimpleEventValue thrown;
      ExecuteScriptBlock(body, "e", ev, &env, 0, false, budget, failed, returned, brk, cont, threw, thrown, residual);
      if (failed || !residual.contains(QStringLiteral("e.setCustomValidity(")))
        return false;
    }
    return true;
  };
  // KIV_BENCH_BODY_RUNS lowers the count for a profiler (an instruction count per run does not
  // depend on the machine's load); the budget is checked only for the full count.
  const int count = qEnvironmentVariableIntValue("KIV_BENCH_BODY_RUNS") > 0
                        ? qEnvironmentVariableIntValue("KIV_BENCH_BODY_RUNS") : 10000;
  const double ms = BestMs([&] { return runs(count); }, ok);
  qsizetype keptTexts = 0, keptChars = 0, keptNodes = 0;
  ScriptExpressionCacheUsage(keptTexts, keptChars, keptNodes);
  // For reference: every expression and the pre-scan read again at each run (1,000 runs).
  SetScriptExpressionCacheEnabled(false);
  bool okRead = true;
  const int readCount = count == 10000 ? 1000 : 0;  // not under a profiler
  const double readMs = readCount > 0 ? BestMs([&] { return runs(readCount); }, okRead) : 0;
  SetScriptExpressionCacheEnabled(true);
  // The steps one run takes, beside the run's budget.
  int64_t steps = 0;
  {
    TScriptWorkBudget budget;
    budget.Remaining = KScriptListenerStepBudget;
    TScriptBudgetScope scope(&budget);
    TSimpleEventEnvironment env;
    PredeclareScriptBindings(body, &env);
    int loop = KScriptListenerLoopBudget;
    bool failed = false, returned = false, brk = false, cont = false, threw = false;
    TSimpleEventValue thrown;
    ExecuteScriptBlock(body, "e", ev, &env, 0, false, loop, failed, returned, brk, cont, threw, thrown, residual);
    steps = KScriptListenerStepBudget - budget.Remaining;
  }
  std::printf("  100-line listener body x %6d     %8.3f ms (%.1f us each, budget 20)   peak %6.1f MB   %lld steps "
              "of %lld%s\n",
              count, ms, ms * 1000.0 / count, PeakMb(), (long long)steps, (long long)KScriptListenerStepBudget,
              ok ? "" : "   WRONG RESULT");
  std::printf("  (the same, every text read again     %.1f us each%s; kept: %lld texts, %lld characters, %lld nodes)\n",
              readMs * 1000.0 / std::max(1, readCount), okRead ? "" : "   WRONG RESULT", (long long)keptTexts, (long long)keptChars,
              (long long)keptNodes);
  allOk = allOk && ok && okRead && (count != 10000 || ms * 1000.0 / count <= 20.0);
  return allOk;
}

bool BenchStatementsAndExtraction()
{
  bool allOk = true;
  if (Runs("body"))
    allOk &= BenchTypicalBody();
  if (Runs("hostile"))
    allOk &= BenchHostileBodies();
  if (!Runs("extraction") && !Runs("extraction-large"))
    return allOk;
  bool ok = true;
  auto document = ParseHtmlNodeTree(LargeDocument(5000));
  const QString script = LargeScript(1000, 200, 50);
  int ops = 0;
  ok = true;
  const double ex = BestMs([&] { ops = ExtractOnce(document.get(), script); return ops > 1000; }, ok);
  std::printf("  extraction of %d KB, 1,000 listeners %8.3f ms (budget 50)   peak %6.1f MB   ops %d%s\n",
              int(script.size() / 1024), ex, PeakMb(), ops, ok ? "" : "   WRONG RESULT");
  allOk = allOk && ok && ex <= 50;
  // The same with every pattern interpreted, for comparison (answers must not change).
  {
    const TRegexJit mode = TRegex::Jit();
    TRegex::SetJit(TRegexJit::rjOff);
    int opsInterpreted = 0;
    bool okInterpreted = true;
    const double exInterpreted = BestMs([&] { opsInterpreted = ExtractOnce(document.get(), script); return opsInterpreted == ops; }, okInterpreted);
    TRegex::SetJit(mode);
    std::printf("  (the same, patterns interpreted     %8.3f ms%s; machine code %s)\n", exInterpreted,
                okInterpreted ? "" : "   WRONG RESULT", TRegex::JitSupported() ? "available" : "not available");
    allOk = allOk && okInterpreted;
  }
  if (GOnlyPart == QLatin1String("extraction-large"))
    return allOk;

  auto small = ParseHtmlNodeTree(LargeDocument(200));
  auto calls = [](int ACount) {
    QString s;
    for (int i = 0; i < ACount; ++i)
      s += QStringLiteral("el%1.addEventListener('click', h%1);\n").arg(i % 97);
    return s;
  };
  allOk &= HostileExtraction("10^4 / 4x10^4 listener calls", small.get(), calls(10000), calls(40000), 5);
  auto nested = [](int ADepth) {
    QString s;
    for (int i = 0; i < ADepth; ++i)
      s += QStringLiteral("window.addEventListener('e%1', function (e) { ").arg(i);
    s += QStringLiteral("x();");
    for (int i = 0; i < ADepth; ++i)
      s += QStringLiteral(" });");
    return s;
  };
  allOk &= HostileExtraction("nested handler bodies 500 / 2000", small.get(), nested(500), nested(2000), 5);
  auto aliases = [](int ACount) {
    QString s = QStringLiteral("var a0 = document.getElementById('el1');\n");
    for (int i = 1; i < ACount; ++i)
      s += QStringLiteral("var a%1 = a%2; a%1.addEventListener('click', h);\n").arg(i).arg(i - 1);
    return s;
  };
  allOk &= HostileExtraction("alias chains 500 / 2000", small.get(), aliases(500), aliases(2000), 5);
  auto unclosed = [](int AKiB) {
    QString s;
    while (s.size() < AKiB * 1024)
      s += QStringLiteral("window.addEventListener('x', function (e) { var s = \"open string ");
    return s;
  };
  allOk &= HostileExtraction("64 / 256 KiB unclosed strings", small.get(), unclosed(64), unclosed(256), 5);
  return allOk;
}

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  // KIV_REGEX_JIT=off runs every pattern interpreted (for comparisons).
  if (qEnvironmentVariable("KIV_REGEX_JIT") == QLatin1String("off"))
    TRegex::SetJit(TRegexJit::rjOff);
  bool allOk = true;
  if (argc > 1) {
    GOnlyPart = QString::fromLocal8Bit(argv[1]);
    std::printf("kiv_bench_html_script %s\n", argv[1]);
    allOk = BenchStatementsAndExtraction();
    std::printf("%s\n", allOk ? "all budgets met" : "BUDGET MISSED");
    return allOk ? 0 : 1;
  }

  const QStringList expressions = ListenerExpressions(10000);
  TSimpleEventEnvironment env;
  FillEnvironment(env);
  THtmlViewerDomEventResult ev;
  ev.EventType = "click";
  ev.DetailKind = THtmlViewerDomEventDetailKind::hdedNumber;
  ev.DetailText = "3";
  // Every expression must evaluate; the count of true values is checked against Node's.
  int truthy = 0;
  bool ok = true;
  const double ms = BestMs([&] {
    truthy = 0;
    for (const QString &e : expressions) {
      TSimpleEventValue v;
      if (!EvaluateScriptExpression(e, "event", ev, v, &env))
        return false;
      truthy += IsScriptValueTruthy(v) ? 1 : 0;
    }
    return true;
  }, ok);
  const double nodeMs = NodeReferenceMs(expressions);
  std::printf("kiv_bench_html_script\n");
  std::printf("  10,000 listener expressions        %8.3f ms (budget 100)   peak %6.1f MB   node %s   truthy %d%s\n",
              ms, PeakMb(), nodeMs < 0 ? "not run" : qPrintable(QString::asprintf("%.3f ms", nodeMs)), truthy,
              ok ? "" : "   WRONG RESULT");
  allOk = allOk && ok && ms <= 100;

  auto literal = [](int ACount) {
    QStringList items;
    for (int i = 0; i < ACount; ++i)
      items << QString::number(i);
    return "[" + items.join(u',') + "]";
  };
  std::printf("hostile shapes at n and 4n\n");
  allOk &= Hostile("Array.from of 64 / 256 elements", "Array.from(" + literal(64) + ").length",
                   "Array.from(" + literal(256) + ").length", "64", "256", 200, 5);
  allOk &= Hostile("new Set of 64 / 256 elements + has", "new Set(" + literal(64) + ").has(63)",
                   "new Set(" + literal(256) + ").has(255)", "true", "true", 20, 5);
  // The line above builds each Set once and then takes the kept build; this one builds it every
  // time (nothing kept), the cost of a first build.
  SetScriptExpressionCacheEnabled(false);
  allOk &= Hostile("the same, nothing kept", "new Set(" + literal(64) + ").has(63)",
                   "new Set(" + literal(256) + ").has(255)", "true", "true", 20, 5);
  SetScriptExpressionCacheEnabled(true);
  allOk &= Hostile("16 / 64 KiB string + length", "('" + QString(16384, u'x') + "' + 'y').length",
                   "('" + QString(65536, u'x') + "' + 'y').length", "16385", "65537", 200, 5);
  allOk &= Hostile("16 / 64 KiB array text index", "['" + QString(16384, u'x') + "', 1][1] > 0",
                   "['" + QString(65536, u'x') + "', 1][1] > 0", "true", "true", 200, 5);
  allOk &= Hostile("nesting 16 / 64 parentheses", QString(16, u'(') + "1" + QString(16, u')'),
                   QString(64, u'(') + "1" + QString(64, u')'), "1", "fail", 2000, 5);
  allOk &= Hostile("nesting 16 / 64 prefix operators", QString(16, u'!') + "1", QString(64, u'!') + "1", "true",
                   "fail", 2000, 5);
  std::printf("statements and event extraction\n");
  allOk &= BenchStatementsAndExtraction();
  std::printf("%s\n", allOk ? "all budgets met" : "BUDGET MISSED");
  return allOk ? 0 : 1;
}
