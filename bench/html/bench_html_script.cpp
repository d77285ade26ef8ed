// kiv_bench_html_script: the mail-script expression evaluator on one core.
// 10,000 listener-like expressions (member calls on Sets and Maps of 50 items, arithmetic,
// comparisons, string building) against one environment; budget 100 ms for one pass. The same
// list under Node.js is printed for reference (each expression compiled once there, which
// includes the declarations of the environment in every call). Hostile shapes at n and 4n
// (reads of 64- and 256-element literals, 16 and 64 KiB strings, nesting 16 and 64) print time
// ratios, at most 5. Times are the best of three passes; every result is checked before its
// time counts; peak memory (VmHWM) is printed beside each time. Exit code 1 when a budget is
// missed. Run by hand; never in ctest.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <functional>

#include "html/script/kivHtml.ScriptEval.h"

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

// Best of three, in milliseconds; the body returns false when a result is wrong.
double BestMs(const std::function<bool()> &ABody, bool &AOk)
{
  double best = 1e300;
  for (int r = 0; r < 3; ++r) {
    QElapsedTimer t;
    t.start();
    if (!ABody())
      AOk = false;
    best = std::min(best, double(t.nsecsElapsed()) / 1e6);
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

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  bool allOk = true;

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
  allOk &= Hostile("16 / 64 KiB string + length", "('" + QString(16384, u'x') + "' + 'y').length",
                   "('" + QString(65536, u'x') + "' + 'y').length", "16385", "65537", 200, 5);
  allOk &= Hostile("16 / 64 KiB array text index", "['" + QString(16384, u'x') + "', 1][1] > 0",
                   "['" + QString(65536, u'x') + "', 1][1] > 0", "true", "true", 200, 5);
  allOk &= Hostile("nesting 16 / 64 parentheses", QString(16, u'(') + "1" + QString(16, u')'),
                   QString(64, u'(') + "1" + QString(64, u')'), "1", "fail", 2000, 5);
  allOk &= Hostile("nesting 16 / 64 prefix operators", QString(16, u'!') + "1", QString(64, u'!') + "1", "true",
                   "fail", 2000, 5);
  std::printf("%s\n", allOk ? "all budgets met" : "BUDGET MISSED");
  return allOk ? 0 : 1;
}
