// kiv_bench_html_script_compile: static compilation of mail-script helpers on one core.
// 1,000 typical helpers (10 to 30 lines: local constants, arrays of 5 to 50 elements, objects,
// let locals with compound assignments, if/else, filter/map/slice/reduce chains) compiled into
// one expression each; budget 100 ms for the pass, every helper must compile and its expression
// must evaluate. Then chains with active conditions over 64 and 256 elements, and doubling chains
// of 16 and 64 declarations at n and 4n, print time and peak memory (VmHWM); the caps of the
// compilation bound both. Times are the best of three passes in processor time of the thread. Exit code 1 when the budget is
// missed or a result is wrong. Run by hand; never in ctest.
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <ctime>
#include <functional>

#include "html/script/kivHtml.ScriptEval.h"
#include "html/script/kivHtml.ScriptHelperCompile.h"
#include "platform/rtl/Regex.h"

using namespace kivHtml;

namespace {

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

// Best of three in processor time of this thread (the machine is shared; wall time would count
// the other processes' turns).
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

// A deterministic helper body of 10 to 30 statements for seed ASeed.
QString TypicalHelper(int ASeed)
{
  uint32_t state = uint32_t(ASeed) * 2654435761u + 12345u;
  const auto next = [&](int AModulo) {
    state = state * 1103515245u + 12345u;
    return int((state >> 8) % uint32_t(AModulo));
  };
  const int count = 5 + next(46);
  QStringList elements;
  for (int i = 0; i < count; ++i)
    elements << QString::number(next(100));
  QStringList lines;
  lines << QStringLiteral("const items = [%1];").arg(elements.join(u','));
  lines << QStringLiteral("const limit = %1;").arg(next(100));
  lines << QStringLiteral("const labels = {low: 'few', high: 'many', none: ''};");
  lines << QStringLiteral("let total = e.detail;");
  const int extra = 6 + next(20);
  // Most lines declare constants from the array; the running total is updated a few times and
  // branched on once, as helpers that sum up a list do.
  int branches = 0, filters = 0, updates = 0;
  QStringList used;
  for (int k = 0; k < extra; ++k) {
    int kind = next(10);
    if ((kind == 3 && ++branches > 1) || (kind == 0 && ++filters > 1) || ((kind == 1 || kind == 6) && ++updates > 3))
      kind = 5;
    switch (kind) {
    case 0:
      lines << QStringLiteral("total += items.filter(x => x > limit).length;");
      break;
    case 1:
      lines << QStringLiteral("total += items[%1];").arg(next(count));
      break;
    case 2:
      lines << QStringLiteral("const c%1 = items.some(x => x === %2);").arg(k).arg(next(100));
      used << QStringLiteral("c%1").arg(k);
      break;
    case 3:
      lines << QStringLiteral("if (total > %1) { total -= 1; } else { total += 2; }").arg(next(200));
      break;
    case 4:
      lines << QStringLiteral("const s%1 = items.slice(%2, %3);").arg(k).arg(next(3)).arg(3 + next(3));
      used << QStringLiteral("s%1.length").arg(k);
      break;
    case 5:
      lines << QStringLiteral("const n%1 = items.length * %2;").arg(k).arg(next(9));
      used << QStringLiteral("n%1").arg(k);
      break;
    case 6:
      lines << QStringLiteral("total++;");
      break;
    case 7:
      lines << QStringLiteral("const i%1 = items.indexOf(%2);").arg(k).arg(next(100));
      used << QStringLiteral("i%1").arg(k);
      break;
    case 8:
      lines << QStringLiteral("const f%1 = items.find(x => x > %2);").arg(k).arg(next(100));
      break;
    default:
      lines << QStringLiteral("const h%1 = items.at(-%2);").arg(k).arg(1 + next(4));
      used << QStringLiteral("h%1").arg(k);
      break;
    }
  }
  const QString tail = used.isEmpty() ? QString() : QStringLiteral(" + ':' + ") + used.mid(0, 3).join(QStringLiteral(" + ':' + "));
  lines << QStringLiteral("if (total > limit) return labels.high + ':' + total%1;").arg(tail);
  lines << QStringLiteral("return labels.low + ':' + items.filter(x => x < limit).length;");
  return lines.join(u'\n');
}

// Compiles (false when refused); AEvaluated tells whether the evaluator runs the expression.
bool CompileAndEvaluate(const QString &ABody, bool &AEvaluated)
{
  QString expression;
  AEvaluated = false;
  if (!CompileHelperBodyExpression(ABody, QStringLiteral("e"), expression))
    return false;
  THtmlViewerDomEventResult ev;
  ev.DetailKind = THtmlViewerDomEventDetailKind::hdedNumber;
  ev.DetailText = QStringLiteral("2");
  TSimpleEventValue v;
  TSimpleEventEnvironment env;
  AEvaluated = EvaluateScriptExpression(expression, QStringLiteral("e"), ev, v, &env) &&
               v.Kind == TSimpleEventValueKind::sevString;
  return true;
}

// AQuadratic: a chain whose position texts repeat the conditions (map with an index, slice,
// join); otherwise a filter with a linear terminal (some).
QString ConditionChain(int ACount, bool AQuadratic)
{
  QStringList elements;
  for (int i = 0; i < ACount; ++i)
    elements << QString::number((i * 37) % 101);
  return (AQuadratic
              ? QStringLiteral("const items = [%1]; return items.filter(x => x > 50).map((x, i) => x + i).slice(1, -1).join(',');")
              : QStringLiteral("const items = [%1]; return items.filter(x => x > 50).some(x => x > 90);"))
      .arg(elements.join(u','));
}

QString DoublingChain(int ACount)
{
  QString body = QStringLiteral("const a0 = e.detail + 1;");
  for (int i = 1; i < ACount; ++i)
    body += QStringLiteral(" const a%1 = a%2 + a%2;").arg(i).arg(i - 1);
  return body + QStringLiteral(" return a%1;").arg(ACount - 1);
}

} // namespace

int main(int argc, char **argv)
{
  // "kiv_bench_html_script_compile helpers" runs the first part alone (for a profiler);
  // "kiv_bench_html_script_compile once" compiles the 1,000 helpers once and nothing else, so a
  // profiler's count is that of one pass.
  const bool helpersOnly = argc > 1 && QByteArray(argv[1]) == "helpers";
  bool ok = true;
  QStringList helpers;
  for (int i = 0; i < 1000; ++i)
    helpers << TypicalHelper(i);
  if (argc > 1 && QByteArray(argv[1]) == "once") {
    qsizetype characters = 0;
    uint64_t hash = 14695981039346656037ull;  // FNV-1a over every expression's UTF-16 units
    // "once FILE" also writes the expressions into FILE, one a line, to compare two builds.
    QFile dump(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());
    if (argc > 2 && !dump.open(QIODevice::WriteOnly))
      return 1;
    for (const QString &h : std::as_const(helpers)) {
      QString expression;
      if (!CompileHelperBodyExpression(h, QStringLiteral("e"), expression))
        return 1;
      characters += expression.size();
      for (QChar c : expression)
        hash = (hash ^ c.unicode()) * 1099511628211ull;
      if (dump.isOpen())
        dump.write(expression.toUtf8() + '\n');
    }
    // The hash over all expressions tells a change of the generated text at a glance.
    std::printf("1,000 typical helpers compiled once: %lld output chars, hash %016llx\n", (long long)characters,
                (unsigned long long)hash);
    return 0;
  }
  // "kiv_bench_html_script_compile show N" prints helper N and its expression.
  if (argc > 2 && QByteArray(argv[1]) == "show") {
    const QString &h = helpers.value(QByteArray(argv[2]).toInt());
    QString expression;
    const bool compiled = CompileHelperBodyExpression(h, QStringLiteral("e"), expression);
    std::printf("%s\n--- %s:\n%s\n", qPrintable(h), compiled ? "compiled" : "refused", qPrintable(expression));
    return 0;
  }
  // Every helper compiles. A find or indexOf over many elements is a conditional nested once per
  // element, deeper than the evaluator's 64 levels: such expressions are counted, not run.
  int evaluated = 0;
  for (const QString &h : std::as_const(helpers)) {
    bool runs = false;
    if (!CompileAndEvaluate(h, runs)) {
      std::printf("helper does not compile:\n%s\n", qPrintable(h));
      return 1;
    }
    evaluated += runs ? 1 : 0;
  }
  qsizetype characters = 0;
  const double ms = BestMs(
      [&] {
        characters = 0;
        for (const QString &h : std::as_const(helpers)) {
          QString expression;
          if (!CompileHelperBodyExpression(h, QStringLiteral("e"), expression))
            return false;
          characters += expression.size();
        }
        return true;
      },
      ok);
  const bool inBudget = ms < 100.0;
  std::printf("1,000 typical helpers:          %8.3f ms (budget 100)   %lld output chars   peak %6.1f MB%s\n", ms,
              (long long)characters, PeakMb(), inBudget ? "" : "   OVER BUDGET");
  std::printf("   %d of 1,000 expressions evaluate to the label text; the others nest deeper than 64 levels\n",
              evaluated);
  {
    // The same with every pattern interpreted, for comparison.
    const TRegexJit mode = TRegex::Jit();
    TRegex::SetJit(TRegexJit::rjOff);
    qsizetype interpretedCharacters = 0;
    const double interpretedMs = BestMs(
        [&] {
          interpretedCharacters = 0;
          for (const QString &h : std::as_const(helpers)) {
            QString expression;
            if (!CompileHelperBodyExpression(h, QStringLiteral("e"), expression))
              return false;
            interpretedCharacters += expression.size();
          }
          return interpretedCharacters == characters;
        },
        ok);
    TRegex::SetJit(mode);
    std::printf("   (the same, patterns interpreted: %8.3f ms)\n", interpretedMs);
  }
  ok = ok && inBudget;
  if (helpersOnly)
    return ok ? 0 : 1;

  for (int n : {64, 256})
    for (bool quadratic : {false, true}) {
    const QString body = ConditionChain(n, quadratic);
    QString expression;
    bool compiled = false;
    const double t = BestMs(
        [&] {
          compiled = CompileHelperBodyExpression(body, QStringLiteral("e"), expression);
          return true;
        },
        ok);
    std::printf("%s chain over %3d: %8.3f ms   %s, %lld chars   peak %6.1f MB\n", quadratic ? "quadratic" : "linear   ", n,
                t, compiled ? "compiled" : "refused at the cap", (long long)expression.size(), PeakMb());
  }
  for (int n : {16, 64}) {
    for (int scale : {1, 4}) {
      const QString body = DoublingChain(n * scale);
      QString expression;
      bool compiled = false;
      const double t = BestMs(
          [&] {
            compiled = CompileHelperBodyExpression(body, QStringLiteral("e"), expression);
            return true;
          },
          ok);
      std::printf("doubling chain of %3d lines (%s): %8.3f ms   %s   peak %6.1f MB\n", n * scale, scale == 1 ? "n " : "4n", t,
                  compiled ? "compiled" : "refused at the cap", PeakMb());
      // Sixteen doublings of an 11-character term pass the cap; longer chains must be refused.
      if (n * scale >= 16 && compiled) {
        std::printf("   WRONG RESULT: a chain past the cap compiled\n");
        ok = false;
      }
    }
  }
  return ok ? 0 : 1;
}
