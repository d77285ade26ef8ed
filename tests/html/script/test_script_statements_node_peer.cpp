// Listener-body statements beside Node.js: each snippet runs in both, then the named variables
// must agree in kind and display text. Listed differences carry their reason.
#include "script_test_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include "html/script/kivHtml.ScriptStatements.h"

using namespace kivHtml;
using namespace kivHtmlScriptTest;

namespace {

// One case of the table: both engines run the same Body, and afterwards only the value of Variable
// is compared.
struct TStatementSnippet {
  const char *Body;
  // Read after Body has finished, at its outermost level, so a `let` inside an inner block cannot
  // be named here.
  const char *Variable;
};

// Each Body must be valid JavaScript that also works inside a function, since Node runs it that
// way. Several rows pin order or scope: `switch (9)` enters at `default` and falls through into
// `case 2`, giving "db"; the iterator row has already taken 1 through `next()`, so the later loop
// adds 2 + 3 and `rest` is 5.
const TStatementSnippet KStatementSnippets[] = {
    {"var n = 0; for (let i = 0; i < 10; i++) { n += i; }", "n"},
    {"var n = 0; var i = 0; while (i < 5) { i++; if (i == 3) { continue; } n += i; }", "n"},
    {"var n = 0; do { n += 2; } while (n < 7);", "n"},
    {"var n = 1; do n *= 3; while (n < 50)", "n"},
    {"var s = ''; for (const i in [10, , 30]) { s += i + ','; }", "s"},
    {"var s = ''; for (const v of [10, , 30]) { s += v + ','; }", "s"},
    {"var s = ''; for (const k in {b: 1, a: 2}) { s += k; }", "s"},
    {"var s = ''; for (const c of 'abc') { s = c + s; }", "s"},
    {"var s = ''; for (const k of Object.keys({x: 1, y: 2})) { s += k; }", "s"},
    {"var n = 0; for (const v of Object.values({x: 1, y: 2})) { n += v; }", "n"},
    {"var n = 0; for (const v of new Set([1, 2, 2, 3])) { n += v; }", "n"},
    {"var s = ''; for (const e of new Map([['a', 1], ['b', 2]])) { s += e; }", "s"},
    {"var r = ''; switch (2) { case 1: r += 'a'; case 2: r += 'b'; case 3: r += 'c'; break; default: r += 'd'; }", "r"},
    {"var r = ''; switch (9) { case 1: r += 'a'; default: r += 'd'; case 2: r += 'b'; }", "r"},
    {"var r = ''; switch ('x') { case 'y': r = 1; break; case 'x': r = 2; break; }", "r"},
    {"var r = 0; try { throw 5; } catch (e) { r = e; }", "r"},
    {"var r = 0; try { r = 1; } finally { r += 10; }", "r"},
    {"var r = ''; try { throw new TypeError('bad'); } catch (e) { r = e.message; } finally { r += '!'; }", "r"},
    {"var r = 0; try { try { throw 1; } finally { r = 5; } } catch (e) { r += e; }", "r"},
    {"var x = 1; { let x = 2; x++; } x += 10;", "x"},
    {"let a = 1; { let a = 5; } a = a * 3;", "a"},
    {"var t = 0; for (var i = 0; i < 3; i++) { t += i; } t += i;", "t"},
    {"var n = 0; for (let i = 0; i < 5; i++) { for (let j = 0; j < 5; j++) { if (j > i) { break; } n++; } }", "n"},
    {"var s = new Set(); for (let i = 0; i < 4; i++) { s.add(i % 2); } var z = s.size;", "z"},
    {"var m = new Map(); for (const w of ['a', 'b', 'a']) { m.set(w, (m.has(w) ? m.get(w) : 0) + 1); } var z = m.get('a');", "z"},
    {"var it = [1, 2, 3].values(); var first = it.next().value; var rest = 0; for (const v of it) { rest += v; }", "rest"},
    {"var q = 1; if (q > 0) { q = 'pos'; } else { q = 'neg'; }", "q"},
    {"var q = -1; if (q > 0) { q = 'pos'; } else if (q < 0) { q = 'neg'; } else { q = 'zero'; }", "q"},
    {"var n = 0; while (true) { n++; if (n > 2000) { break; } }", "n"},
    {"var r = 1 == true ? 'loose' : 'strict';", "r"},
};

// A snippet whose result is expected to differ from Node's, with the exact result expected here.
struct TStatementDifference {
  // Matched against the snippet table by its whole text, so an edit to a snippet must be repeated
  // here character for character.
  const char *Body;
  // Written as Eval returns it: the kind, a colon, then the display text, as in "number:1024".
  const char *Ours;
  const char *Reason;
};

// In the first row Node counts to 2001 before the `break`, while the loop budget stops the count
// here at 1024.
const TStatementDifference KStatementDifferences[] = {
    {"var n = 0; while (true) { n++; if (n > 2000) { break; } }", "number:1024",
     "the loop budget (1024 iterations per listener run) ends the run; Node finishes"},
    {"var r = 1 == true ? 'loose' : 'strict';", "string:strict", "loose equality never converts Booleans"},
    {"var s = ''; for (const e of new Map([['a', 1], ['b', 2]])) { s += e; }", "string:[\"a\",1][\"b\",2]",
     "an entry array displays as its literal text"},
    {"var s = new Set(); for (let i = 0; i < 4; i++) { s.add(i % 2); } var z = s.size;", "number:0",
     "a call statement is not run by the interpreter: it goes to the residual text with values inlined"},
    {"var m = new Map(); for (const w of ['a', 'b', 'a']) { m.set(w, (m.has(w) ? m.get(w) : 0) + 1); } var z = m.get('a');",
     "undefined:undefined", "a call statement is not run by the interpreter: it goes to the residual text"},
};

} // namespace

// Runs every snippet through the interpreter first, then sends them all to a single Node process
// and compares the two result lists by index.
TEST(HtmlScriptNodePeer, StatementsAgreeWithNode)
{
  QJsonArray requests;
  // ours, residuals and the Node results share the index of KStatementSnippets, so each pass must
  // add exactly one entry to each list.
  QList<QString> ours;
  QStringList residuals;
  for (const auto &s : KStatementSnippets) {
    // Environment, budget and flags are created anew for each snippet, so no variable or used-up
    // loop allowance carries over into the next one.
    TSimpleEventEnvironment env;
    const QString body = QString::fromUtf8(s.Body);
    EXPECT_TRUE(PredeclareScriptBindings(body, &env)) << s.Body;
    int budget = KScriptListenerLoopBudget;
    bool failed = false, returned = false, brk = false, cont = false, threw = false;
    TSimpleEventValue thrown;
    QString residual;
    ExecuteScriptBlock(body, "e", {}, &env, 0, false, budget, failed, returned, brk, cont, threw, thrown, residual);
    residuals << residual;
    ours << Eval(QString::fromUtf8(s.Variable), &env);
  }
  // Checked only after the interpreter loop, so the snippets are still executed and their
  // predeclaration checked on a machine without Node.
  if (QStandardPaths::findExecutable("node").isEmpty())
    GTEST_SKIP() << "node is not installed (scripts/install-deps)";
  // One node run: each snippet in a function of its own that returns the variable.
  QJsonArray expressions;
  // The newline before `return` ends a line comment at the close of a snippet, and the semicolon
  // ends an unfinished statement. Both texts go into one arg() call, so a placeholder-like
  // sequence inside a body is not replaced.
  for (const auto &s : KStatementSnippets)
    expressions.append(QStringLiteral("(() => { %1\n; return %2; })()").arg(QString::fromUtf8(s.Body),
                                                                           QString::fromUtf8(s.Variable)));
  QProcess node;
  node.start("node", {QString::fromUtf8(KIV_HTML_SCRIPT_TEST_DIR) + "/node_eval.mjs"});
  ASSERT_TRUE(node.waitForStarted());
  node.write(QJsonDocument(QJsonObject{{"prelude", ""}, {"event", QJsonObject{}}, {"expressions", expressions}})
                 .toJson(QJsonDocument::Compact));
  // Signals the end of input to the script, which could otherwise keep waiting for more.
  node.closeWriteChannel();
  ASSERT_TRUE(node.waitForFinished(60000));
  const QJsonArray theirs = QJsonDocument::fromJson(node.readAllStandardOutput()).array();
  // Output that is not a JSON array parses to an empty one and stops the test here, before the
  // loop indexes into it.
  ASSERT_EQ(theirs.size(), expressions.size());
  for (qsizetype i = 0; i < qsizetype(std::size(KStatementSnippets)); ++i) {
    const QString body = QString::fromUtf8(KStatementSnippets[i].Body);
    const TStatementDifference *listed = nullptr;
    for (const auto &d : KStatementDifferences)
      if (body == QString::fromUtf8(d.Body))
        listed = &d;
    // An unlisted snippet must match Node and also leave no residual text, which shows that the
    // interpreter ran every statement itself.
    if (!listed) {
      EXPECT_EQ(ours[i], theirs[i].toString()) << KStatementSnippets[i].Body;
      EXPECT_TRUE(residuals[i].isEmpty()) << KStatementSnippets[i].Body << " left " << residuals[i].toStdString();
      continue;
    }
    EXPECT_EQ(ours[i], QString::fromUtf8(listed->Ours)) << KStatementSnippets[i].Body << " (" << listed->Reason << ")";
    // A listed difference must remain one: once both results agree, this fails until the entry is
    // removed from KStatementDifferences.
    EXPECT_NE(ours[i], theirs[i].toString()) << KStatementSnippets[i].Body << ": listed as a difference but Node agrees";
  }
}
