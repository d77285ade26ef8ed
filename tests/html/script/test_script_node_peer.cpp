// The expression evaluator beside Node.js: the same expressions with the same bindings and event
// give the same kind and display text, except for the listed differences, each with its reason
// (and each checked to be a real difference).
#include "script_test_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace kivHtml;
using namespace kivHtmlScriptTest;

namespace {

// One variable that both evaluators get before an expression runs. Node receives it as a source
// line built from the three texts, and our side receives it through Declare with the matching
// binding kind.
struct TBinding {
  const char *Kind;  // "const", "let" or "var"
  const char *Name;
  const char *Expression;
};

// Expressions below refer to these names, so renaming or changing one alters the outcome of every
// expression that uses it. The order is also the order of declaration on both sides.
const TBinding KBindings[] = {
    {"const", "s", "new Set([1,2,3])"},
    {"const", "m", "new Map([[\"a\",1],[\"b\",2]])"},
    {"const", "arr", "[1,2,3]"},
    {"const", "holes", "[1,,3]"},
    {"const", "o", "{b:1,a:2,\"c d\":\"x\"}"},
    {"const", "str", "\"hello\""},
    {"let", "n", "5"},
    {"var", "f", "0.5"},
    {"const", "err", "new TypeError(\"bad\")"},
    {"const", "it", "[10,20].values()"},
    {"const", "empty", "new Set()"},
};

// Each entry is evaluated on both sides and compared by kind and display text, with "fail" as the
// outcome when it cannot be evaluated. An expression that also stands in KDifferences must appear
// here once: a second copy would be counted twice and break the final count in the test.
const char *const KExpressions[] = {
    // Precedence and arithmetic
    "1 + 2 * 3", "(1 + 2) * 3", "10 - 4 - 3", "12 / 4 / 3", "2 * -3", "- -3", "7 % -3", "-7 % 3", "5.5 % 2",
    "1 + 2 + \"a\"", "\"a\" + 1 + 2", "\"5\" * \"2\"", "\"5\" + 2", "\"5\" - 2", "null + 1", "true * 2", "n * f",
    "n / 2", "n % 2", "0.1 + 0.2", "1 / 3", "2 / 3", "100000 * 10", "123456789 * 1000", "1e21", "1e-6", "1.5e-7",
    "0.000001 * 2", "1e15", "1e16", "-0", "+\"42\"", "+\"\"", "+\" 7 \"", "-\"3.5\"", "+null", "+true",
    "1.50", "1.50 + 0", ".5 + .25", "5. + 1", "1 / 0", "n / 0", "0 / 0",
    // Strings and comparisons
    "\"b\" > \"a\"", "\"10\" < \"9\"", "\"10\" < 9", "\"B\" < \"a\"", "\"abc\" <= \"abd\"", "\"a\" >= \"a\"",
    "2 >= 3", "null < 1", "\"\" < 1", "\" 5\" > 4", "str + \"!\"", "str.length", "str[1]", "str[10]",
    "\"a\" + null", "\"a\" + undefined", "\"x\" + arr", "\"x\" + o", "\"x\" + s", "\"x\" + m", "\"x\" + err",
    "\"x\" + true", "`tpl`", "'sq' + \"dq\"", "\"a\\nb\"", "\"q\\\"q\"",
    // Equality
    "1 == 1", "1 === 1", "\"10\" == 10", "\"abc\" == 0", "null == undefined", "null === undefined",
    "1 == true", "0 == ''", "'1' == [1]", "arr == arr", "arr === arr", "[1] == [1]", "s === s",
    "s !== s", "\"a\" != \"b\"", "0 === -0", "undefined == 0", "null == 0", "\"\" == 0",
    // Logical and conditional
    "!0", "!!\"a\"", "!\"\"", "!arr", "!null", "1 && 0", "0 || \"x\"", "1 && \"x\"", "null || 0",
    "n > 3 ? \"big\" : \"small\"", "n ? n ? 1 : 2 : 3", "0 ? 1 : 0 ? 2 : 3", "holes[1] ? 1 : 2",
    // Arrays
    "arr.length", "holes.length", "arr[0]", "arr[1.0]", "arr[\"2\"]", "arr[-1]", "holes[1]", "arr.at(-1)",
    "arr.at(3)", "holes.at(1)", "arr.at(\"1\")", "Array.from(\"ab\")", "Array.from(arr)", "Array.from(holes)",
    "Array.from(s)", "Array.from(m)", "Array.from(\"\U0001F600\")", "arr.keys().next().value",
    "Array.from(arr.entries())", "Array.from(arr.values())", "Array.from(arr.keys())", "[[1,2]][0][1]",
    "[1].LENGTH",
    // Objects
    "o.a", "o.b", "o.z", "o[\"c d\"]", "o[\"A\"]", "o.hasOwnProperty(\"a\")", "o.hasOwnProperty(\"z\")",
    "Object.keys(o)", "Object.values(o)", "Object.entries(o)", "Object.keys({})", "Object.keys({1:1, 1.50:2})",
    "({a:1}).A", "({a:1, a:2}).a", "it.next().value", "it.next().done", "Object.keys({x: 1}).length",
    // Sets
    "s.size", "s.has(2)", "s.has(\"2\")", "s.add(4).size", "s.add(1).size", "empty.size",
    "new Set([1,1,2]).size", "Array.from(new Set([1,1,2]))", "new Set(\"aab\").size", "Array.from(s.values())",
    "Array.from(s.entries())", "s.values().next().value", "new Set()", "Array.from(new Set([\"a\",\"b\"]).keys())",
    "NEW Set()",
    // Maps
    "m.size", "m.get(\"a\")", "m.get(\"z\")", "m.has(\"b\")", "m.set(\"c\", 3).size", "m.set(\"a\", 9).get(\"a\")",
    "new Map([[1,\"a\"],[1,\"b\"]]).get(1)", "new Map([[1,\"a\"],[1,\"b\"]]).size", "Array.from(m.keys())",
    "Array.from(m.values())", "Array.from(m.entries())", "Array.from(m)", "new Map()",
    "m.entries().next().value", "new Map([[1,2]]).get(\"1\")",
    // Iterators
    "arr.values()", "s.keys()", "m.entries()", "arr.values().next().done", "[].values().next().done",
    "[].values().next().value",
    // Errors
    "err", "err.message", "err.name", "err.toString()", "new Error()", "new Error().message",
    "new Error(\"x\")", "RangeError(5).message", "TypeError(\"t\")", "new AggregateError([], \"m\").message",
    "new SyntaxError(\"s\").name", "err instanceof Error", "err instanceof TypeError", "err instanceof RangeError",
    "new URIError(\"u\") instanceof Error", "arr instanceof Error", "new Set() instanceof Set",
    "new EvalError(undefined).message", "new ReferenceError(\"r\").toString()",
    // Event object
    "event.type", "event.detail", "event.detail + 1", "event.bubbles", "event.cancelable", "event.composed",
    "event.isTrusted", "event.type.length", "event.type === \"click\"",
    // Built-in values
    "Object", "Array", "Set", "Map", "TypeError",
    // Outside the subset
    "window", "Math.max(1, 2)", "nope", "arr.push(4)", "\"a\".toUpperCase()", "new Date(0)", "1 +",
};

// One expression with a listed outcome. Expression must match its entry in KExpressions character
// for character, since the lookup compares whole strings.
struct TDifference {
  const char *Expression;
  // The outcome expected from our evaluator, as kind, colon and text, or "fail". It must not be
  // empty, because an empty result from NodeDifference means that the expression is not listed.
  const char *Ours;
  // This text is shown when a check fails, but it also steers the test: a reason starting with
  // "same" demands agreement with Node, and any other demands a difference.
  const char *Reason;
};

// Rows are searched from the top and the first match wins. Rows whose reason starts with "same"
// pin down our exact outcome for cases that might look like differences, such as holes[1] ? 1 : 2,
// and those must still agree with Node.
const TDifference KDifferences[] = {
    {"1 / 0", "fail", "division by zero fails; no Infinity"},
    {"n / 0", "fail", "division by zero fails; no Infinity"},
    {"0 / 0", "fail", "division by zero fails; no NaN"},
    {"1e21", "number:1E21", "number text in exponent form with E and no plus sign"},
    {"1e-6", "number:1E-6", "number text in exponent form (fixed only down to 1E-5)"},
    {"1.5e-7", "number:1.5E-7", "number text in exponent form with E"},
    {"0.000001 * 2", "number:2E-6", "number text in exponent form (fixed only down to 1E-5)"},
    {"1e16", "number:1E16", "fixed notation only up to 15 digits"},
    {"1e15", "number:1E15", "fixed notation only up to 15 digits"},
    {"0.1 + 0.2", "number:0.3", "15 significant digits"},
    {"2 / 3", "number:0.666666666666667", "15 significant digits"},
    {"1 / 3", "number:0.333333333333333", "15 significant digits"},
    {"1 == true", "boolean:false", "loose equality never converts Booleans"},
    {"0 == ''", "boolean:false", "loose equality of a number and an empty string"},
    {"\"\" == 0", "boolean:false", "loose equality of a number and an empty string"},
    {"'1' == [1]", "boolean:false", "loose equality never converts composites"},
    {"1 && 0", "boolean:false", "&& yields a Boolean"},
    {"0 || \"x\"", "boolean:true", "|| yields a Boolean"},
    {"1 && \"x\"", "boolean:true", "&& yields a Boolean"},
    {"null || 0", "boolean:false", "|| yields a Boolean"},
    {"holes[1] ? 1 : 2", "number:2", "same value; listed because ?: evaluates both branches (no side effect here)"},
    {"Array.from(\"\U0001F600\")", "array:[\"<D83D>\",\"<DE00>\"]",
     "a string is read per UTF-16 code unit, not per code point (lone surrogates shown as <XXXX>)"},
    {"NEW Set()", "set:[object Set]", "new is accepted in any case"},
    {"[1].LENGTH", "number:1", "member names match without regard to ASCII case"},
    {"new Set() instanceof Set", "boolean:false", "instanceof knows error classes only"},
    {"\"x\" + arr", "string:x[1,2,3]", "an array's display text is its literal text, brackets included"},
    {"Math.max(1, 2)", "fail", "Math is outside the subset (closed world)"},
    {"arr.push(4)", "fail", "push is not a member of the subset (collections are literal text)"},
    {"\"a\".toUpperCase()", "fail", "string methods other than length are not in the subset"},
    {"new Date(0)", "fail", "only error classes, Set and Map can be constructed"},
    {"\"\" < 1", "boolean:true", "same; relational converts the empty string to 0 as Node does"},
    {"arr.at(\"1\")", "number:2", "same"},
    {"\"x\" + o", "string:x[object Object]", "same"},
    {"-0", "number:0", "same"},
    {"Object.keys({1:1, 1.50:2})", "array:[\"1\",\"1.5\"]", "same; numeric keys come in source order here"},
};

// Returns our listed outcome for an expression, or an empty string if there is none. The reason is
// written only on a match, so the caller should pass in an empty string, and it may be left out
// altogether.
QString NodeDifference(const QString &AExpression, QString *AReason = nullptr)
{
  for (const auto &d : KDifferences)
    if (AExpression == QString::fromUtf8(d.Expression)) {
      if (AReason)
        *AReason = QString::fromUtf8(d.Reason);
      return QString::fromUtf8(d.Ours);
    }
  return {};
}

// Lone surrogates as <XXXX>, so a listed outcome can name them in UTF-8 source.
QString VisibleSurrogates(const QString &AText)
{
  // Works through the UTF-16 code units one by one. A pair such as D83D DE00 standing together is
  // copied unchanged, but once a quote and a comma separate the halves, each is written as <D83D>
  // and <DE00>. UTF-8 has no valid form for a lone half, so it could not be written in the
  // expected text.
  QString out;
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const QChar c = AText[i];
    // Each half looks at its direct neighbour: a high one at the next unit, a low one at the one
    // before. The index checks keep a half at either end of the text from reading outside it.
    const bool paired = (c.isHighSurrogate() && i + 1 < AText.size() && AText[i + 1].isLowSurrogate()) ||
                        (c.isLowSurrogate() && i > 0 && AText[i - 1].isHighSurrogate());
    if (c.isSurrogate() && !paired)
      out += QStringLiteral("<%1>").arg(c.unicode(), 4, 16, QChar(u'0')).toUpper();
    else
      out += c;
  }
  return out;
}

// Matches by prefix, so "same value; listed because ..." counts too. A reason for a real
// difference must therefore not begin with this word, or the test would demand agreement.
bool IsSameAsNode(const QString &AReason) { return AReason.startsWith(u"same"); }

} // namespace

// Sends all bindings, the event and the expressions to one Node process, then evaluates each
// expression here and compares the two outcomes by index. Unlisted expressions must agree, while
// listed ones must give the listed outcome and also be checked against Node.
TEST(HtmlScriptNodePeer, ExpressionsAgreeWithNode)
{
  // Turns each binding into a statement such as "const arr = [1,2,3];". The three texts are filled
  // in by one arg call, so a percent sign within an expression would not be taken for a
  // placeholder.
  QStringList prelude;
  for (const auto &b : KBindings)
    prelude << QStringLiteral("%1 %2 = %3;").arg(QString::fromUtf8(b.Kind), QString::fromUtf8(b.Name),
                                                 QString::fromUtf8(b.Expression));
  QJsonArray expressions;
  for (const char *e : KExpressions)
    expressions.append(QString::fromUtf8(e));
  // Guards against the table being cut down by mistake, which would let the test pass while
  // comparing very little.
  ASSERT_GE(expressions.size(), 150);
  // These values must stay in step with the event filled in further down, because expressions such
  // as event.detail + 1 are compared directly: 12.5 has to give 13.5 on both sides.
  const QJsonObject event{{"type", "click"}, {"detail", 12.5}, {"bubbles", true}, {"cancelable", false},
                          {"composed", false}, {"isTrusted", false}};
  const QJsonObject input{{"prelude", prelude.join(u'\n')}, {"event", event}, {"expressions", expressions}};

  QProcess node;
  node.start("node", {QString::fromUtf8(KIV_HTML_SCRIPT_TEST_DIR) + "/node_eval.mjs"});
  // Starting a process is asynchronous, so a missing program shows up here. The whole test is then
  // skipped, including the checks of our own listed outcomes, which would not need Node.
  if (!node.waitForStarted())
    GTEST_SKIP() << "node is not installed (scripts/install-deps)";
  node.write(QJsonDocument(input).toJson(QJsonDocument::Compact));
  // Closing the channel gives the script the end of its input. A script that reads its input to
  // the end would otherwise keep waiting until the time limit below.
  node.closeWriteChannel();
  // Waits up to 60 seconds for the whole batch, not for each expression.
  ASSERT_TRUE(node.waitForFinished(60000));
  const QJsonArray nodeOutcomes = QJsonDocument::fromJson(node.readAllStandardOutput()).array();
  // Output that is not valid JSON parses to an empty array, so this check also catches a script
  // that broke down. It must stop the test here, because the loop below reads the outcomes by
  // index. The error output of Node is added to explain the failure.
  ASSERT_EQ(nodeOutcomes.size(), expressions.size()) << node.readAllStandardError().toStdString();

  THtmlViewerDomEventResult ev;
  ev.EventType = "click";
  // The detail is held as text and the kind marks it as a number, so event.detail + 1 adds instead
  // of joining strings. Cancelable, composed and isTrusted are not set here, so their defaults
  // have to match the false values sent to Node.
  ev.DetailKind = THtmlViewerDomEventDetailKind::hdedNumber;
  ev.DetailText = "12.5";
  ev.Bubbles = true;
  int differences = 0;
  for (qsizetype i = 0; i < expressions.size(); ++i) {
    const QString expression = expressions[i].toString();
    // A new environment for each expression keeps changes apart. it.next() moves the iterator and
    // m.set("a", 9) changes the Map, so with a shared environment later results would depend on
    // the order of the table.
    TSimpleEventEnvironment env;
    // The kind is wrapped in QByteArray so that == compares the characters and not the two
    // pointers. Anything other than "const" or "let" is declared as var.
    for (const auto &b : KBindings)
      Declare(env, QString::fromUtf8(b.Name), QString::fromUtf8(b.Expression),
              QByteArray(b.Kind) == "const" ? TSimpleEventBindingKind::sebkConst
              : QByteArray(b.Kind) == "let" ? TSimpleEventBindingKind::sebkLet
                                            : TSimpleEventBindingKind::sebkVar);
    // Lone surrogates are made visible in our outcome alone, and the text from Node is compared as
    // received.
    const QString ours = VisibleSurrogates(Eval(expression, &env, ev));
    const QString theirs = nodeOutcomes[i].toString();
    QString reason;
    const QString listed = NodeDifference(expression, &reason);
    // An expression without a table row has to agree with Node exactly, both in kind and in text.
    if (listed.isEmpty()) {
      EXPECT_EQ(ours, theirs) << expression.toStdString();
      continue;
    }
    ++differences;
    EXPECT_EQ(ours, listed) << expression.toStdString() << " (" << reason.toStdString() << ")";
    // A real difference must still differ from Node. If our evaluator or Node changes so that the
    // two agree, the test fails and the row has to be removed or its reason changed.
    if (IsSameAsNode(reason))
      EXPECT_EQ(ours, theirs) << expression.toStdString();
    else
      EXPECT_NE(ours, theirs) << expression.toStdString() << ": listed as a difference but Node agrees";
  }
  // Catches rows that were never used. A row with a typing error matches no expression, so the
  // count stays below the table size; a listed expression that is tested twice pushes it above.
  EXPECT_EQ(differences, int(std::size(KDifferences))) << "every listed difference is among the expressions";
}
