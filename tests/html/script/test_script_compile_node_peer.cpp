// Helper functions compiled into one expression beside Node.js: each helper runs under Node with
// concrete arguments; here its parameters are flattened with the same arguments, its body is
// compiled and the expression evaluated. Both give the same kind and display text, except for the
// listed differences (each checked to be a real difference).
#include "script_test_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "html/script/kivHtml.ScriptHelperCompile.h"
#include "html/script/kivHtml.ScriptStatements.h"

using namespace kivHtml;
using namespace kivHtmlScriptTest;

namespace {

// Both strings hold JavaScript source text, not values: the test sends them to Node as they are,
// and HelperRunCompiled takes the same text apart for the compiled run. One row therefore drives
// both sides, and neither can drift from the other.
struct HelperTHelperCase {
  // A complete function declaration whose first parameter receives the event. HelperSplitHelper
  // relies on this shape: a parenthesised parameter list followed by a braced body.
  const char *Helper;
  // Comma-separated source text, exactly as it would stand in a call. An empty string means the
  // helper is called with the event alone, so its other parameters are undefined or take their
  // defaults.
  const char *Args;  // after the event argument
};

// Row order matters in two ways. Node's results are matched to rows by position, and
// HelperKDifferences points at the last two rows by counting back from the end. Add new rows above
// those two; a row appended at the bottom would shift the differences onto the wrong helpers.
const HelperTHelperCase HelperKCases[] = {
    // Plain returns, locals and branches
    {"function f(e) { return e.detail * 2; }", ""},
    {"function f(e, a) { const n = 2; return n + a; }", "3"},
    {"function f(e, c) { let s = 'a'; if (c) s = 'b'; return s; }", "true"},
    {"function f(e, c) { let s = 'a'; if (c) s = 'b'; return s; }", "false"},
    {"function f(e, x) { if (x > 1) return 'big'; return 'small'; }", "5"},
    {"function f(e, x) { if (x > 1) return 'big'; return 'small'; }", "0"},
    {"function f(e, x) { if (x > 1) { return 1; } else { return 2; } }", "1"},
    {"function f(e, x) { let a = 1; if (x) { a = 2; } else { a = 3; } return a * 10; }", "0"},
    {"function f(e, x) { let a = 1; if (x) { let t = 5; a = t + 1; } return a; }", "1"},
    {"function f(e) { let a = 1; a += 2; a++; return a; }", ""},
    {"function f(e) { let a = 10; a -= 4; a *= 3; a /= 2; a %= 5; return a; }", ""},
    {"function f(e) { let a = 1; --a; return a; }", ""},
    {"function f(e, s) { let t = s; t += '!'; return t; }", "'hi'"},
    {"function f(e) { const a = 2, b = a * 3; return a + b; }", ""},
    {"function f(e) { var v = e.detail; return v + 1; }", ""},
    {"function f(e, a, b) { return a === b ? 'same' : 'different'; }", "1, 1"},
    {"function f(e, a = 4) { return a * 2; }", ""},
    {"function f(e, a = 4) { return a * 2; }", "3"},
    {"function f(e, a, b) { let m = a; if (b > a) m = b; return m; }", "3, 8"},
    {"function f(e, a, b) { let m = a; if (b > a) m = b; return m; }", "9, 8"},
    // Array literals: index, length, at, join
    {"function f(e) { const items = [1, 2, 3]; return items[1]; }", ""},
    {"function f(e) { const items = [1, 2, 3]; return items[5]; }", ""},
    {"function f(e) { const items = [1, 2, 3]; return items.length; }", ""},
    {"function f(e) { const items = [1, 2, 3]; return items.at(-1); }", ""},
    {"function f(e) { const items = [1, 2, 3]; return items.at(-4); }", ""},
    {"function f(e) { const items = [1, 2]; return items.join(); }", ""},
    {"function f(e) { const items = ['a', 'b', 'c']; return items.join(' - '); }", ""},
    {"function f(e, x) { const items = [x, x + 1]; return items[1] * items[0]; }", "4"},
    // Callback methods
    {"function f(e) { const items = [1, 5]; return items.some(x => x > 3); }", ""},
    {"function f(e) { const items = [1, 5]; return items.every(x => x > 3); }", ""},
    {"function f(e) { const items = [1, 5]; return items.every(x => x > 0); }", ""},
    {"function f(e) { const items = [1, 5]; return items.findIndex((x, i) => i > 0); }", ""},
    {"function f(e) { const items = [1, 5, 7]; return items.find(x => x > 4); }", ""},
    {"function f(e) { const items = [1, 5, 7]; return items.find(x => x > 9); }", ""},
    {"function f(e) { const items = [1, 5, 7]; return items.findIndex(x => x > 9); }", ""},
    {"function f(e) { const items = [1, 5]; return items.reduce((a, x) => a + x, 0); }", ""},
    {"function f(e) { const items = ['a', 'b', 'c']; return items.reduce((a, x) => a + x, ''); }", ""},
    {"function f(e) { const items = ['a', 'b', 'c']; return items.reduceRight((a, x) => a + x, ''); }", ""},
    {"function f(e) { const items = [3, 4]; return items.reduce((a, x, i) => a + x * i, 1); }", ""},
    {"function f(e) { const items = [3, 4]; return items.reduce(function (a, x) { return a * x; }, 2); }", ""},
    {"function f(e) { const items = [1, 2]; return items.some(function (x) { return x === 2; }); }", ""},
    {"function f(e) { const items = [1, 'a', 3]; return items.includes('a'); }", ""},
    {"function f(e) { const items = [1, 'a', 3]; return items.includes(2); }", ""},
    {"function f(e) { const items = [1, 3, 1]; return items.indexOf(1); }", ""},
    {"function f(e) { const items = [1, 3, 1]; return items.lastIndexOf(1); }", ""},
    {"function f(e) { const items = [1, 3, 1]; return items.indexOf(9); }", ""},
    {"function f(e) { const items = []; return items.some(x => x); }", ""},
    {"function f(e) { const items = []; return items.every(x => x); }", ""},
    {"function f(e) { const items = []; return items.reduce((a, x) => a + x, 7); }", ""},
    // Pipelines
    {"function f(e) { const items = [1, 2, 3]; return items.filter(x => x > 1).length; }", ""},
    {"function f(e) { const items = [1, 2, 3]; return items.map(x => x * 2).at(-1); }", ""},
    {"function f(e) { const items = [1, 2, 3]; return items.map(x => x * 2).join(); }", ""},
    {"function f(e) { const items = [1, 0, 3]; return items.filter(v => v).join(); }", ""},
    {"function f(e) { const items = [0, 2, 0, 4]; return items.filter(v => v).join('+'); }", ""},
    {"function f(e) { const items = [1, 2, 3, 4]; return items.filter(x => x % 2 === 0)[1]; }", ""},
    {"function f(e) { const items = [1, 2, 3, 4]; return items.filter(x => x % 2 === 0)[2]; }", ""},
    {"function f(e) { const items = [1, 2, 3, 4]; return items.filter(x => x > 1).at(-1); }", ""},
    {"function f(e) { const items = [1, 2, 3, 4]; return items.filter(x => x > 1).at(-3); }", ""},
    {"function f(e) { const items = [1, 2, 3, 4]; return items.filter(x => x > 1).indexOf(4); }", ""},
    {"function f(e) { const items = [4, 2, 4, 1]; return items.filter(x => x > 1).lastIndexOf(4); }", ""},
    {"function f(e) { const items = [4, 2, 4, 1]; return items.filter(x => x > 2).includes(2); }", ""},
    {"function f(e) { const items = [1, 2, 3]; return items.filter(x => x > 1).some(x => x > 2); }", ""},
    {"function f(e) { const items = [1, 2, 3]; return items.filter(x => x > 1).every(x => x > 2); }", ""},
    {"function f(e) { const items = [1, 2, 3]; return items.filter(x => x > 1).find(x => x > 2); }", ""},
    {"function f(e) { const items = [1, 2, 3]; return items.filter(x => x > 1).findIndex(x => x > 2); }", ""},
    {"function f(e) { const items = [1, 2, 3]; return items.filter(x => x > 1).reduce((a, x) => a + x, 0); }", ""},
    {"function f(e) { const items = [1, 2, 3]; return items.map(x => x + 1).reduce((a, x) => a * x, 1); }", ""},
    {"function f(e) { const items = [1, 2, 3]; return items.map(x => x * 10).reduceRight((a, x) => a + '/' + x, ''); }", ""},
    {"function f(e) { const items = [5, 6, 7]; return items.map((x, i) => x * i).join(); }", ""},
    {"function f(e) { const items = [5, 6, 7, 8]; return items.filter(x => x > 5).map((x, i) => i).join(); }", ""},
    {"function f(e) { const items = [1, 2, 3, 4, 5]; return items.map(x => x).slice(1).length; }", ""},
    {"function f(e) { const items = [1, 2, 3, 4, 5]; return items.map(x => x).slice(-2).join(); }", ""},
    {"function f(e) { const items = [1, 2, 3, 4, 5]; return items.map(x => x).slice(1, -1).join(); }", ""},
    {"function f(e) { const items = [1, 2, 3, 4, 5]; return items.filter(x => x > 1).slice(1, 3).join(); }", ""},
    {"function f(e) { const items = [1, 2, 3, 4, 5]; return items.filter(x => x % 2).slice(-2).join(); }", ""},
    {"function f(e) { const items = [1, 2, 3, 4, 5]; return items.filter(x => x > 1).slice(5).length; }", ""},
    {"function f(e) { const items = [1, 2, 3, 4, 5]; return items.slice(1).map(x => x * 2).join(); }", ""},
    {"function f(e) { const items = [1, 2, 3, 4, 5]; return items.map(x => x * 2).filter(x => x > 4).length; }", ""},
    {"function f(e) { const items = [1, 2, 3, 4, 5]; return items.filter(x => x > 1).filter(x => x < 5).join(); }", ""},
    {"function f(e) { const items = [1, 2, 3, 4, 5]; return items.filter(x => x > 1).slice(0, 2).some(x => x === 4); }", ""},
    {"function f(e) { const items = [1, 2, 3]; const d = items.map(v => v * 2); return d.join('|'); }", ""},
    {"function f(e) { const items = [1, 2, 3]; const big = items.filter(v => v > 1); return big.length; }", ""},
    // Derived collections
    {"function f(e) { const a = [1, 2]; const b = a.concat([3], 4); return b.join(); }", ""},
    {"function f(e) { const a = [1, 2]; const b = [...a, ...a, 9]; return b.length + b[4]; }", ""},
    {"function f(e) { const list = [1, 2, 3, 4, 5]; const s = list.slice(-2); return s.join(); }", ""},
    {"function f(e) { const list = [1, 2, 3, 4, 5]; const s = list.slice(1).slice(1, -1); return s.join(); }", ""},
    {"function f(e) { const a = [1, 2]; const b = a; return b.length; }", ""},
    // Objects
    {"function f(e) { const o = {a: 1, b: 'x'}; return o.a + o.b; }", ""},
    {"function f(e) { const o = {a: 1}; return o.z; }", ""},
    {"function f(e) { const o = {a: 1}; return o['a']; }", ""},
    {"function f(e) { const o = {a: 1}; return o.hasOwnProperty('a'); }", ""},
    {"function f(e) { const o = {a: 1, b: 2}; return Object.keys(o).join(); }", ""},
    {"function f(e) { const o = {a: 1, b: 2}; return Object.keys(o).length; }", ""},
    {"function f(e) { const o = {a: 1, b: 2}; return Object.keys(o).find(k => k === 'b'); }", ""},
    {"function f(e) { const o = {a: 1, b: 2}; return Object.keys(o).includes('c'); }", ""},
    {"function f(e) { const o = {a: 1, b: 2}; return Object.keys(o).indexOf('b'); }", ""},
    {"function f(e) { const o = {a: 1, b: 2}; return Object.values(o).join('-'); }", ""},
    {"function f(e) { const o = {a: 1, b: 2}; return Object.values(o).includes(2); }", ""},
    {"function f(e) { const o = {a: 1, b: 2}; return Object.values(o).reduce((s, v) => s + v, 0); }", ""},
    {"function f(e) { const o = {a: 1, b: 2}; return Object.values(o).some(v => v > 1); }", ""},
    {"function f(e) { const o = {a: 1, b: 2}; return Object.keys(o).map(k => k + '!').join(); }", ""},
    {"function f(e) { const o = {a: 1, b: 5}; return Object.values(o).filter(v => v > 1).length; }", ""},
    {"function f(e) { const o = {a: 1, b: 5}; return Object.values(o)[1]; }", ""},
    // Destructuring in declarations
    {"function f(e) { const [a, , b = 5] = [1, 2]; return a + b; }", ""},
    {"function f(e) { const list = [1, 2, 3]; const [x, ...rest] = list; return x + rest.length; }", ""},
    {"function f(e) { const list = [1, 2, 3]; const [x, y = 9, z = 7, w = 8] = list; return x + y + z + w; }", ""},
    {"function f(e) { const {p, q: r = 0, ...others} = {p: 1, s: 2}; return p + r + others.s; }", ""},
    {"function f(e) { const o = {a: 1, b: 2}; const {a, ...rest} = o; return a + Object.keys(rest).join(); }", ""},
    // Parameter destructuring
    {"function f(e, [a, , c]) { return a + c; }", "[1, 2, 3]"},
    {"function f(e, [a, b]) { return b; }", "[1, ]"},
    {"function f(e, [{x, y: z = 5}]) { return x + z; }", "[{x: 1}]"},
    {"function f(e, p, [a, [b, , c]], q) { return p + a + b + c + q; }", "0, [1, [2, 3, 4]], 5"},
    {"function f(e, [{k: [m, n]}]) { return m * n; }", "[{k: [6, 7]}]"},
    {"function f(e, [a, b = 3]) { return a * b; }", "[2, undefined]"},
    {"function f(e, [a, ...rest]) { return a + rest.length; }", "[1, 2, 3]"},
    {"function f(e, [a, ...rest]) { return rest.reduce((s, v) => s + v, a); }", "[1, 2, 3]"},
    // Listed differences (the last two cases)
    {"function f(e, a, b) { const both = a && b; return both; }", "1, 'x'"},
    {"function f(e) { const items = [0.1, 0.2]; return items.reduce((a, x) => a + x, 0); }", ""},
};

// Marks a row where the compiled result is meant to differ from Node's, and pins the exact text
// expected instead.
struct HelperTDifference {
  int Index;  // into HelperKCases
  // Written in the form that Outcome produces, the kind, a colon and the display text, because it
  // is compared with that string directly.
  const char *Ours;
  // Explains the entry to the reader, but the test also reads it: the exact text "same" switches
  // off the check that the two results differ.
  const char *Reason;
};

// For 1 && 'x' JavaScript returns the second operand, the string x, while the compiled form gives
// the Boolean true. For 0.1 + 0.2 JavaScript shows 0.30000000000000004, which becomes 0.3 when
// rounded to 15 significant digits.
const HelperTDifference HelperKDifferences[] = {
    {int(std::size(HelperKCases)) - 2, "boolean:true", "&& yields a Boolean"},
    {int(std::size(HelperKCases)) - 1, "number:0.3", "15 significant digits"},
};

// function name(params) { body }
bool HelperSplitHelper(const QString &AHelper, QString &AParameters, QString &ABody)
{
  // The first parenthesis opens the parameter list, because only the keyword and the function name
  // come before it.
  const qsizetype open = AHelper.indexOf(u'(');
  int close = 0;
  // The search starts just inside the bracket, and close ends up one past the matching
  // parenthesis. A nested parenthesis, as in a default value, thus does not end the list early.
  if (open < 0 || !FindMatchingScriptBracket(AHelper, int(open + 1), u'(', close, u')'))
    return false;
  // The 2 removes both brackets from the length. For "function f(e) {", open is 10 and close is
  // 13, so one character is taken from position 11, which is "e".
  AParameters = AHelper.mid(open + 1, close - open - 2);
  // Looking only from close onwards skips braces inside the parameter list. In f(e, [{x, y: z =
  // 5}]) the first brace belongs to a pattern, not to the body.
  const qsizetype brace = AHelper.indexOf(u'{', close);
  int braceClose = 0;
  if (brace < 0 || !FindMatchingScriptBracket(AHelper, int(brace + 1), u'{', braceClose, u'}'))
    return false;
  // The outer braces are dropped, leaving a bare statement list, so that HelperRunCompiled can put
  // a declaration in front of it.
  ABody = AHelper.mid(brace + 1, braceClose - brace - 2);
  return true;
}

// Flattens, binds the plain parameters as variables (a rest parameter becomes a local array of
// the body), compiles the body and evaluates the expression.
QString HelperRunCompiled(const HelperTHelperCase &ACase, const THtmlViewerDomEventResult &AEvent, QString &ADiagnostic)
{
  QString parameters, body, flatParameters, flatTail;
  // Each stage that can fail returns its own short text. The test compares that text with Node's
  // result like any other outcome, so a failed comparison also names the stage that stopped.
  if (!HelperSplitHelper(QString::fromUtf8(ACase.Helper), parameters, body))
    return QStringLiteral("bad case");
  const QString args = QString::fromUtf8(ACase.Args);
  // The tail carries its own leading comma, as if cut from a call right after the event argument:
  // "3" becomes ", 3", and no arguments give an empty tail rather than a lone comma.
  const QString tail = args.isEmpty() ? QString() : QStringLiteral(", ") + args;
  // Parameters and arguments are flattened in one call because a pattern and the literal it takes
  // apart must stay in step. The loop below depends on this: it pairs names and arguments purely
  // by position.
  if (!FlattenDestructuredParameters(parameters, tail, flatParameters, flatTail))
    return QStringLiteral("not flattened");
  QStringList names, defaults, arguments;
  // Index of the rest parameter within names. It stays -1 when there is none, which the loop's
  // index, starting at 1, can never equal.
  int rest = -1;
  if (!ParseScriptParameterList(flatParameters, names, defaults, rest) || !ParseTrailingArguments(flatTail, arguments))
    return QStringLiteral("parameters not read");
  // A new environment for each call keeps variables bound for one case from being visible to the
  // next.
  TSimpleEventEnvironment env;
  // The event parameter is not bound as a variable; its name is passed to the compiler and the
  // evaluator next to the event itself. Using value(0) gives an empty name instead of an
  // out-of-range access if the list is empty.
  const QString eventName = names.value(0);
  // Starts at 1 because names[0] is the event, which has no entry in arguments. The argument for
  // names[i] is therefore arguments[i - 1].
  for (int i = 1; i < names.size(); ++i) {
    if (i == rest) {
      // Gathers all remaining arguments into an array literal. With names e, a, rest and arguments
      // 1, 2, 3, rest has index 2, so mid(1) yields 2 and 3 and the body begins with "const rest =
      // [2,3]; ". With nothing left over, the literal is an empty array.
      body = QStringLiteral("const %1 = [%2]; ").arg(names[i], arguments.mid(i - 1).join(u',')) + body;
      continue;
    }
    TSimpleEventValue v;
    // A call with too few arguments leaves the remaining parameters undefined in JavaScript.
    // Evaluating the word undefined gives the same value and lets the default below apply.
    const QString text = i - 1 < arguments.size() ? arguments[i - 1] : QStringLiteral("undefined");
    if (!EvaluateScriptExpression(text, eventName, AEvent, v, &env))
      return QStringLiteral("argument failed");
    // As in JavaScript, a default replaces only undefined, not null, 0 or an empty string. The
    // last condition does the work: it overwrites v with the default's value, and the branch is
    // entered only if that evaluation fails. For f(e, a = 4) without arguments, v goes from
    // undefined to 4 and the helper returns 8.
    if (v.Kind == TSimpleEventValueKind::sevUndefined && !defaults[i].isEmpty() &&
        !EvaluateScriptExpression(defaults[i], eventName, AEvent, v, &env))
      return QStringLiteral("default failed");
    // Binding happens inside the loop, after the default is settled, so a later parameter's
    // default can refer to an earlier parameter.
    env.Assign(names[i], v, true);
  }
  QString expression;
  // The compiler receives the body and the event name but not the parameter values. Plain
  // parameters stay as names in the expression and get their values from env when it is evaluated.
  if (!CompileHelperBodyExpression(body, eventName, expression))
    return QStringLiteral("not compiled");
  // Stored before evaluation, so the failure message can show the expression even when evaluating
  // it is what fails. It remains empty if an earlier stage stopped.
  ADiagnostic = expression;
  TSimpleEventValue v;
  return Outcome(EvaluateScriptExpression(expression, eventName, AEvent, v, &env), v);
}

} // namespace

// All rows go to a single Node process as one JSON document, and the results are compared
// afterwards. The setup uses ASSERT because nothing can be compared without it; the loop uses
// EXPECT so that one wrong row does not hide the others.
TEST(HtmlScriptNodePeer, HelpersCompileAsNodeRunsThem)
{
  QJsonArray cases;
  for (const auto &c : HelperKCases)
    cases.append(QJsonObject{{"helper", QString::fromUtf8(c.Helper)}, {"args", QString::fromUtf8(c.Args)}});
  // Guards against the table being cut down by accident, which would otherwise let the test pass
  // while covering little.
  ASSERT_GE(cases.size(), 100);
  // This must describe the same event as ev below. Helpers such as e.detail * 2 read it, and a
  // change on one side only would look like a compiler error.
  const QJsonObject event{{"type", "probe"}, {"detail", 2}};
  const QJsonObject input{{"event", event}, {"cases", cases}};

  QProcess node;
  node.start("node", {QString::fromUtf8(KIV_HTML_SCRIPT_TEST_DIR) + "/node_helpers.mjs"});
  // A missing Node executable skips the test instead of failing it, so the suite still runs on
  // machines without it.
  if (!node.waitForStarted())
    GTEST_SKIP() << "node is not installed (scripts/install-deps)";
  node.write(QJsonDocument(input).toJson(QJsonDocument::Compact));
  // Closing the channel signals end of input once the pending data is written. Without it, a
  // script that reads its input to the end would wait until the timeout below.
  node.closeWriteChannel();
  // Allows 60 seconds for the whole batch. QProcess buffers the output meanwhile, so it can be
  // read in one piece afterwards.
  ASSERT_TRUE(node.waitForFinished(60000));
  const QJsonArray nodeOutcomes = QJsonDocument::fromJson(node.readAllStandardOutput()).array();
  // Output that is not valid JSON parses to an empty array, so a crashed script is caught here,
  // with its error output in the message. Equal sizes also make the indexing by i in the loop
  // valid.
  ASSERT_EQ(nodeOutcomes.size(), cases.size()) << node.readAllStandardError().toStdString();

  // The counterpart of the JSON event sent to Node: the detail 2 is held as text together with a
  // kind that marks it as a number.
  THtmlViewerDomEventResult ev;
  ev.EventType = "probe";
  ev.DetailKind = THtmlViewerDomEventDetailKind::hdedNumber;
  ev.DetailText = "2";
  for (int i = 0; i < int(std::size(HelperKCases)); ++i) {
    QString diagnostic;
    const QString ours = HelperRunCompiled(HelperKCases[i], ev, diagnostic);
    // An entry that is not a string becomes an empty string here, which then shows up as a
    // mismatch.
    const QString theirs = nodeOutcomes[i].toString();
    // Stays null for an ordinary row, which must then match Node exactly.
    const HelperTDifference *listed = nullptr;
    for (const auto &d : HelperKDifferences)
      if (d.Index == i)
        listed = &d;
    if (listed) {
      // A listed row is still held to one exact result, so being on the list does not exempt it
      // from checking.
      EXPECT_EQ(ours, QString::fromUtf8(listed->Ours)) << HelperKCases[i].Helper;
      // Wrapping the text in QByteArray compares the characters; comparing two plain char pointers
      // would compare addresses.
      if (QByteArray(listed->Reason) != "same") {
        // Fails once both sides agree, so an entry that no longer describes a real difference
        // cannot stay in the list unnoticed.
        EXPECT_NE(ours, theirs) << "listed difference is none: " << HelperKCases[i].Helper;
      }
      // Skips the equality check below, which a listed row is expected to fail.
      continue;
    }
    EXPECT_EQ(ours, theirs) << i << ": " << HelperKCases[i].Helper << " (" << HelperKCases[i].Args << ")\n  compiled: "
                            << diagnostic.toStdString();
  }
}
