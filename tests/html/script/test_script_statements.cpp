// Statement scanning, the declaration pre-scans, the simple statements and the statement
// interpreter with its budgets.
#include "script_test_util.h"

#include "html/script/kivHtml.ScriptStatements.h"
#include "html/dom/kivHtml.RegEx.h"

#include <functional>
#include <random>

using namespace kivHtml;
using namespace kivHtmlScriptTest;

namespace {

struct TRun {
  bool Failed = false, Returned = false, Break = false, Continue = false, Threw = false;
  TSimpleEventValue Thrown;
  QString Residual;
  int BudgetLeft = 0;

  QString Flags() const
  {
    QStringList f;
    if (Failed)
      f << "failed";
    if (Returned)
      f << "returned";
    if (Break)
      f << "break";
    if (Continue)
      f << "continue";
    if (Threw)
      f << "threw:" + ScriptValueToText(Thrown);
    return f.join(u',');
  }
};

// Runs a listener body as the event runtime does: comments stripped, bindings pre-declared.
TRun RunBody(const QString &ABody, TSimpleEventEnvironment &AEnv, int ABudget = KScriptListenerLoopBudget)
{
  TRun r;
  const QString body = StripScriptComments(ABody);
  if (!PredeclareScriptBindings(body, &AEnv)) {
    r.Failed = true;
    r.Residual = "<early error>";
    return r;
  }
  int budget = ABudget;
  ExecuteScriptBlock(body, "e", {}, &AEnv, 0, false, budget, r.Failed, r.Returned, r.Break, r.Continue, r.Threw,
                     r.Thrown, r.Residual);
  r.BudgetLeft = budget;
  return r;
}

QString Var(TSimpleEventEnvironment &AEnv, const QString &AName)
{
  TSimpleEventValue v;
  return AEnv.TryGetValue(AName, v) ? Outcome(true, v) : QStringLiteral("none");
}

} // namespace

// Scopes are searched directly while they hold few names and through an index beyond that:
// around the switch, every name keeps its own value, inner let/const shadow and come back, a
// redeclaration is refused and an assignment without declaration lands in the function scope.
TEST(HtmlScriptStatements, ScopesOfManyNames)
{
  for (int count : {1, 7, 8, 9, 10, 17, 40}) {
    QString body;
    for (int i = 0; i < count; ++i)
      body += QStringLiteral("let v%1 = %1; var w%1 = 'w%1';\n").arg(i);
    for (int i = 0; i < count; ++i)
      body += QStringLiteral("v%1 = v%1 * 2;\n").arg(i);
    // A block shadowing every other name, with as many names of its own.
    body += u'{';
    for (int i = 0; i < count; i += 2)
      body += QStringLiteral(" const v%1 = -1; typeof_x = v%1;").arg(i);
    for (int i = 0; i < count; ++i)
      body += QStringLiteral(" let b%1 = v%1;").arg(i);
    body += QStringLiteral(" inner = b%1; }\n").arg(count - 1);
    body += QStringLiteral("last = v%1 + w%1;").arg(count - 1);
    TSimpleEventEnvironment env;
    const TRun r = RunBody(body, env);
    ASSERT_EQ(r.Flags(), QString()) << count << " " << r.Residual.toStdString();
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(Var(env, QStringLiteral("v%1").arg(i)), QStringLiteral("number:%1").arg(2 * i)) << count << " v" << i;
      EXPECT_EQ(Var(env, QStringLiteral("w%1").arg(i)), QStringLiteral("string:w%1").arg(i)) << count;
      EXPECT_EQ(Var(env, QStringLiteral("b%1").arg(i)), QStringLiteral("none")) << count;
    }
    EXPECT_EQ(Var(env, "typeof_x"), QStringLiteral("number:-1")) << count;
    EXPECT_EQ(Var(env, "inner"), count - 1 == 0 || (count - 1) % 2 == 0 ? QStringLiteral("number:-1")
                                                                         : QStringLiteral("number:%1").arg(2 * (count - 1)))
        << count;
    EXPECT_EQ(Var(env, "last"), QStringLiteral("string:%1w%2").arg(2 * (count - 1)).arg(count - 1)) << count;
    TSimpleEventEnvironment again;
    EXPECT_TRUE(RunBody(body + QStringLiteral("\nlet v0 = 5;"), again).Failed) << count << ": redeclared let";
  }
}

TEST(HtmlScriptStatements, ReadNextStatement)
{
  const struct {
    const char *Body;
    bool Ok;
    const char *Statement;
  } cases[] = {
      {"  a = \"x;y\"; b = 1;", true, "a = \"x;y\";"},
      {"{ a(); b(); } c();", true, " a(); b(); "},
      {"if (x) { a(); }", true, "if (x) { a();"},
      {"a = 1", false, ""},
      {"for (i = 0; i < 3; i++) x;", true, "for (i = 0; i < 3; i++) x;"},
      {"a = '//;'; // ;\n b;", true, "a = '//;';"},
      {"/* ; */ a;", true, "/* ; */ a;"},
      {"   ", false, ""},
      {"{ a(); ", false, ""},
  };
  for (const auto &c : cases) {
    QString statement;
    int next = 0;
    EXPECT_EQ(ReadNextScriptStatement(QString::fromUtf8(c.Body), 1, statement, next), c.Ok) << c.Body;
    EXPECT_EQ(statement, QString::fromUtf8(c.Statement)) << c.Body;
  }
}

TEST(HtmlScriptStatements, DeclarationPrescans)
{
  for (const char *rejected : {"let a = 1; let a = 2;", "let a; var a;", "{ var a; } let a = 1;", "const c;", "}",
                               "var a; let a;", "let a; { var a; }", "{", "'open", "x = 1; }"}) {
    TSimpleEventEnvironment env;
    EXPECT_FALSE(PredeclareScriptBindings(QString::fromUtf8(rejected), &env)) << rejected;
  }
  for (const char *accepted : {"var a; var a;", "for (let i = 0; i < 3; i++) {}", "o.let = 1;", "let {a} = o;",
                               "{ let a = 1; } { let a = 2; }", "LET x = 1;", "s = 'let a; let a;';"}) {
    TSimpleEventEnvironment env;
    EXPECT_TRUE(PredeclareScriptBindings(QString::fromUtf8(accepted), &env)) << accepted;
  }
  EXPECT_FALSE(PredeclareScriptBindings("var a;", nullptr));
  TSimpleEventEnvironment env;
  ASSERT_TRUE(PredeclareScriptBindings("let x = 1; { let y = 2; } var z;", &env));
  TSimpleEventValue v;
  EXPECT_FALSE(env.TryGetValue("x", v));
  EXPECT_TRUE(env.HadUninitializedAccess());
  EXPECT_TRUE(env.TryGetValue("z", v));
  EXPECT_EQ(v.Kind, TSimpleEventValueKind::sevUndefined);
  env.ClearAccessError();
  EXPECT_FALSE(env.TryGetValue("y", v));
  EXPECT_FALSE(env.HadUninitializedAccess());

  EXPECT_TRUE(IsInsideScriptForHeader("for (let i", 6));
  EXPECT_TRUE(IsInsideScriptForHeader("FOR( let i", 6));
  EXPECT_FALSE(IsInsideScriptForHeader("if (let", 5));
  EXPECT_FALSE(IsInsideScriptForHeader("xfor (let", 7));
}

TEST(HtmlScriptStatements, SimpleStatements)
{
  TSimpleEventEnvironment env;
  ASSERT_TRUE(env.Assign("x", MakeScriptNumber(1), true));
  Declare(env, "k", "5");
  const struct {
    const char *Statement;
    bool Handled;
    bool Failed;
  } cases[] = {
      {"x++;", true, false},
      {"++x", true, false},
      {"x--;", true, false},
      {"++x++", true, true},
      {"k++", true, true},
      {"nope++;", true, true},
      {"const q = ;", true, true},
      {"let a = 1, b = 2;", true, true},
      {"y = 5;", true, false},
      {"k += 1", true, true},
      {"x == 1;", true, true},
      {"x *= 3;", true, false},
      {"x %= 0;", true, true},
      {"x;", false, false},
      {"x.y = 1;", false, false},
      {"f(x);", false, false},
      {"var v;", true, false},
      {"const w = 'a' + x;", true, true},  // const w was never pre-declared
  };
  for (const auto &c : cases) {
    bool failed = !c.Failed;
    EXPECT_EQ(ExecuteSimpleScriptStatement(QString::fromUtf8(c.Statement), {}, {}, failed, &env), c.Handled)
        << c.Statement;
    EXPECT_EQ(failed, c.Failed) << c.Statement;
  }
  EXPECT_EQ(Var(env, "x"), "number:6");  // 1 +1 +1 -1 then *3
  EXPECT_EQ(Var(env, "y"), "number:5");
  bool failed = false;
  EXPECT_FALSE(ExecuteSimpleScriptStatement("x++", {}, {}, failed, nullptr));
}

TEST(HtmlScriptStatements, HeadersInliningAndComments)
{
  QString a, b, c;
  EXPECT_TRUE(SplitScriptForHeader("let i = 0; i < n; i++", a, b, c));
  EXPECT_EQ(QStringList({a, b, c}), QStringList({"let i = 0", "i < n", "i++"}));
  EXPECT_TRUE(SplitScriptForHeader(";;", a, b, c));
  EXPECT_EQ(QStringList({a, b, c}), QStringList({"", "", ""}));
  EXPECT_TRUE(SplitScriptForHeader("a; f(b; c); d", a, b, c));
  EXPECT_EQ(QStringList({a, b, c}), QStringList({"a", "f(b; c)", "d"}));
  EXPECT_FALSE(SplitScriptForHeader("a; b; c; d", a, b, c));
  EXPECT_FALSE(SplitScriptForHeader("a; b", a, b, c));
  EXPECT_FALSE(SplitScriptForHeader("a; ';'; b)", a, b, c));
  EXPECT_TRUE(SplitScriptForInOfHeader("const k in obj", a, b, c));
  EXPECT_EQ(QStringList({a, b, c}), QStringList({"const k", "in", "obj"}));
  EXPECT_FALSE(SplitScriptForInOfHeader("x of", a, b, c));
  EXPECT_TRUE(SplitScriptForInOfHeader("v OF f(a in b)", a, b, c));
  EXPECT_EQ(QStringList({a, b, c}), QStringList({"v", "of", "f(a in b)"}));
  EXPECT_FALSE(SplitScriptForInOfHeader("a in b in c", a, b, c));
  EXPECT_FALSE(SplitScriptForInOfHeader("let i = 0; i < 3; i++", a, b, c));
  EXPECT_TRUE(SplitScriptForInOfHeader("x of offsets", a, b, c));
  EXPECT_EQ(c, "offsets");

  TSimpleEventEnvironment env;
  Declare(env, "a", "'q'");
  EXPECT_EQ(InlineScriptVariableValues("a + o.a + \"a\" + o . a", &env), "\"q\" + o.a + \"a\" + o . a");
  EXPECT_EQ(InlineScriptVariableValues("a", nullptr), "a");
  ASSERT_TRUE(env.PredeclareBinding("t", TSimpleEventBindingKind::sebkLet));
  EXPECT_EQ(InlineScriptVariableValues("f(t)", &env), "f(t)");
  EXPECT_TRUE(env.HadUninitializedAccess());

  EXPECT_EQ(StripScriptComments("a = 1; // c\r\nb = '//x'; /* y */c /* open"), "a = 1; \r\nb = '//x'; c ");
}

TEST(HtmlScriptStatements, Interpreter)
{
  const struct {
    const char *Body;
    const char *Flags;
    const char *Residual;
    const char *Probe;  // "name=outcome" checked after the run, or empty
  } cases[] = {
      {"let flag = true; if (flag) { e.preventDefault(); }", "", "e.preventDefault();", ""},
      {"let flag = false; if (flag) { e.preventDefault(); }", "", "", ""},
      {"let n = 2; if (flag) { e.preventDefault(n); }", "", "if (flag) { e.preventDefault(2); }", ""},
      {"if (x > 3) { e.preventDefault(); } let x = 5;", "failed", "", ""},
      {"let x = 1; x++;", "", "", "x=number:2"},
      {"let n = 0; try { throw 5; } catch (err) { n = err; }", "", "", "n=number:5"},
      {"try { throw 1; } finally { }", "threw:1", "", ""},
      {"try { } finally { return; }", "returned", "", ""},
      {"try { a(); }", "failed", "", ""},
      {"try { throw 1; } catch (a b) { }", "failed", "", ""},
      {"let r = 0; try { throw new TypeError('x'); } catch { r = 1; } finally { r = r + 1; }", "", "", "r=number:2"},
      {"let a = 0, b = 0; switch (2) { case 1: a = 1; case 2: b = 2; case 3: c = 3; break; default: d = 4; }", "failed", "", ""},
      {"var a = 0, b = 0;", "failed", "", ""},
      {"let b = 0, c = 0, d = 0; switch (2) { case 1: b = 1; case 2: b = 2; case 3: c = 3; break; default: d = 4; }",
       "failed", "", ""},
      {"var b = 0; var c = 0; var d = 0; switch (2) { case 1: b = 1; case 2: b = 2; case 3: c = 3; break; default: d = 4; }",
       "", "", "d=number:0"},
      {"var b = 0; var d = 0; switch (9) { case 1: b = 1; default: d = 4; case 2: b = 2; }", "", "", "b=number:2"},
      {"var n = ''; for (const k in {a: 1, b: 2}) { n += k; }", "", "", "n=string:ab"},
      {"for (const v of {a: 1}) { }", "failed", "", ""},
      {"var n = ''; for (const i in [10, , 30]) { n += i; }", "", "", "n=string:02"},
      {"var n = ''; for (const c of 'ab') { n += c; }", "", "", "n=string:ab"},
      {"var n = 0; for (const v of new Set([1,2,3])) n += v;", "", "", "n=number:6"},
      {"var n = 0; for (let i = 0; i < 5; i++) { if (i == 3) { break; } n += i; }", "", "", "n=number:3"},
      {"var n = 0; for (let i = 0; i < 5; i++) { if (i % 2 == 0) { continue; } n += i; }", "", "", "n=number:4"},
      {"var n = 0; while (n < 7) n++;", "", "", "n=number:7"},
      {"var n = 0; do { n++; } while (n < 3);", "", "", "n=number:3"},
      {"var n = 0; do n += 2; while (n < 5)", "", "", "n=number:6"},
      {"break;", "break", "", ""},
      {"continue", "continue", "", ""},
      {"return 1 + ;", "failed", "", ""},
      {"return x", "failed", "", ""},
      {"throw\n5;", "failed", "", ""},
      {"throw 'a'", "threw:a", "", ""},
      {"throw 'a'; b();", "threw:a", "", ""},
      {"a(); b()", "", "a();b()", ""},
      {"let v = 3; e.setCustomValidity('n' + v);", "", "e.setCustomValidity('n' + 3);", ""},
      {"var t = 1; if (t == 1) { a(); } else if (t == 2) { b(); } else { c(); }", "", "a();", ""},
      {"var t = 2; if (t == 1) { a(); } else if (t == 2) { b(); } else { c(); }", "", "b();", ""},
      {"var t = 3; if (t == 1) { a(); } else if (t == 2) { b(); } else { c(); }", "", "c();", ""},
      {"while (true) {}", "failed", "", ""},
      {"for (;;) {}", "failed", "", ""},
      {"for (let i = 0, j = 0; i < 3; i++) {}", "failed", "", ""},
      {"for (i.x of [1]) {}", "failed", "", ""},
      {"do { } until (x);", "failed", "", ""},
      {"switch (1) { case 1 a(); }", "failed", "", ""},
      {"switch (1) { default: a(); default: b(); }", "failed", "", ""},
  };
  for (const auto &c : cases) {
    TSimpleEventEnvironment env;
    const TRun r = RunBody(QString::fromUtf8(c.Body), env);
    EXPECT_EQ(r.Flags(), QString::fromUtf8(c.Flags)) << c.Body;
    EXPECT_EQ(r.Residual, QString::fromUtf8(c.Residual)) << c.Body;
    if (*c.Probe) {
      const QString probe = QString::fromUtf8(c.Probe);
      const qsizetype eq = probe.indexOf(u'=');
      EXPECT_EQ(Var(env, probe.left(eq)), probe.mid(eq + 1)) << c.Body;
    }
    EXPECT_EQ(env.ScopeCount(), 1) << c.Body << ": every scope is left";
  }
}

// Unbalanced brackets of an if or a block are no failure: the rest of the text is residual.
TEST(HtmlScriptStatements, UnbalancedRestIsResidual)
{
  for (const auto &[body, residual] : {std::pair{"b(); if (x) { a();", "b();if (x) { a();"},
                                       std::pair{"b(); { a();", "b();{ a();"}}) {
    TSimpleEventEnvironment env;
    TRun r;
    int budget = KScriptListenerLoopBudget;
    ExecuteScriptBlock(QString::fromUtf8(body), "e", {}, &env, 0, false, budget, r.Failed, r.Returned, r.Break,
                       r.Continue, r.Threw, r.Thrown, r.Residual);
    EXPECT_EQ(r.Flags(), "") << body;
    EXPECT_EQ(r.Residual, QString::fromUtf8(residual)) << body;
  }
}

TEST(HtmlScriptStatements, BudgetsAndDepth)
{
  // 30 + 30 x 40 units: fails at 1024, passes with more.
  const QString nested = "var n = 0; for (let i = 0; i < 30; i++) { for (let j = 0; j < 40; j++) { n++; } }";
  {
    TSimpleEventEnvironment env;
    EXPECT_EQ(RunBody(nested, env).Flags(), "failed");
  }
  {
    TSimpleEventEnvironment env;
    const TRun r = RunBody(nested, env, 30 + 30 * 40);
    EXPECT_EQ(r.Flags(), "");
    EXPECT_EQ(r.BudgetLeft, 0);
    EXPECT_EQ(Var(env, "n"), "number:1200");
  }
  // 32 nested braces: the innermost block is not run, its text goes to the residual.
  {
    TSimpleEventEnvironment env;
    const QString body = "var n = 1; " + QString(32, u'{') + " n = 2; a(n); " + QString(32, u'}');
    const TRun r = RunBody(body, env);
    EXPECT_EQ(r.Flags(), "");
    EXPECT_EQ(r.Residual, " 1 = 2; a(1); ");  // every known name is inlined
    EXPECT_EQ(Var(env, "n"), "number:1");
  }
  {
    TSimpleEventEnvironment env;
    const QString body = "var n = 1; " + QString(31, u'{') + " n = 2; " + QString(31, u'}');
    EXPECT_EQ(RunBody(body, env).Flags(), "");
    EXPECT_EQ(Var(env, "n"), "number:2");
  }
  // The residual text is capped: inlining a 64 KiB literal in a loop would grow it without end.
  {
    TSimpleEventEnvironment env;
    const QString body = "var s = '" + QString(65000, u'x') + "'; for (let i = 0; i < 100; i++) { f(s); }";
    const TRun r = RunBody(body, env);
    EXPECT_EQ(r.Flags(), "failed");
    EXPECT_LE(r.Residual.size(), KScriptMaxResidualLength + 70000);
  }
  // The evaluator's step budget ends a run whose loops are cheap in units but costly inside.
  {
    TSimpleEventEnvironment env;
    QStringList items;
    for (int i = 0; i < 250; ++i)
      items << QString::number(i);
    const QString body = "var s = new Set([" + items.join(u',') + "]); var n = 0; "
                         "for (let i = 0; i < 1000; i++) { if (s.has(i) && s.has(i + 1) && s.has(i + 2) && s.has(i + 3) && s.has(i)) { n++; } }";
    const TRun r = RunBody(body, env);
    EXPECT_EQ(r.Flags(), "failed");
  }
  // Text read again costs steps by its length: a loop whose body is one long statement (cheap in
  // units and evaluator steps) or an unbalanced rest for the residual stops long before its 1024
  // units, after about budget / (length / chars per step) iterations.
  {
    const QString literal = QString(65000, u'x');
    const struct {
      QString Body;
      const char *Flags;
    } cases[] = {
        {"var n = 0; var t = ''; for (;5;) { n++; t = '" + literal + "'; }", "failed"},
        {"var n = 0; for (;5;) { n++; f(" + QString(65000, u'(') + "); }", "failed"},
        // a short body still runs its 1024 units
        {"var n = 0; for (;5;) { n++; t = 'abc'; }", "failed"},
    };
    for (const auto &c : cases) {
      TSimpleEventEnvironment env;
      const TRun r = RunBody(c.Body, env);
      EXPECT_EQ(r.Flags(), c.Flags) << c.Body.left(60).toStdString();
      TSimpleEventValue n;
      ASSERT_TRUE(env.TryGetValue("n", n));
      const qsizetype perIteration = c.Body.size() / KScriptCharsPerStep;
      if (perIteration > 1000)
        EXPECT_LE(n.NumberValue, double(KScriptListenerStepBudget / perIteration + 1)) << c.Body.left(60).toStdString();
      else
        EXPECT_EQ(n.NumberValue, double(KScriptListenerLoopBudget)) << c.Body.left(60).toStdString();
    }
  }
}

// The hand readers of the simple statements give the answers and captures of the patterns they
// replace, on a table of shapes and on random statements over the characters that matter.
TEST(HtmlScriptStatements, SimpleStatementReadersAgreeWithPatterns)
{
  const QString name = QStringLiteral("[A-Za-z_$][A-Za-z0-9_$]*");
  const QString increment = "(?is)^\\s*(?:(\\+\\+|--)\\s*)?(" + name + ")\\s*(?:(\\+\\+|--))?\\s*;?\\s*$";
  const QString declaration = "(?is)^\\s*(let|const|var)\\s+(" + name + ")\\s*(?:=\\s*(.*?))?\\s*;?\\s*$";
  const QString assignment = "(?is)^\\s*(" + name + ")\\s*(\\+=|-=|\\*=|/=|%=|=)\\s*(.*?)\\s*;?\\s*$";
  auto viaPatterns = [&](const QString &AText) {
    QStringList out;
    if (const TRegexMatch m = RegExMatch(AText, increment); m.Success())
      out << "inc|" + m.Captured(1) + "|" + m.Captured(2) + "|" + m.Captured(3);
    else
      out << "inc-";
    if (const TRegexMatch m = RegExMatch(AText, declaration); m.Success())
      out << "decl|" + m.Captured(1) + "|" + m.Captured(2) + "|" + (m.Group(3).Matched() ? "=" + m.Captured(3) : "");
    else
      out << "decl-";
    if (const TRegexMatch m = RegExMatch(AText, assignment); m.Success())
      out << "asg|" + m.Captured(1) + "|" + m.Captured(2) + "|" + m.Captured(3);
    else
      out << "asg-";
    return out.join(u' ');
  };
  auto viaReaders = [](const QString &AText) {
    QStringList out;
    TScriptSimpleStatementParts p;
    if (MatchScriptIncrement(AText, p))
      out << "inc|" + p.Prefix + "|" + p.Name + "|" + p.Operator;
    else
      out << "inc-";
    if (MatchScriptDeclaration(AText, p))
      out << "decl|" + p.Keyword + "|" + p.Name + "|" + (p.HasValue ? "=" + p.Value : "");
    else
      out << "decl-";
    if (MatchScriptAssignment(AText, p))
      out << "asg|" + p.Name + "|" + p.Operator + "|" + p.Value;
    else
      out << "asg-";
    return out.join(u' ');
  };
  const char *const shapes[] = {
      "x++", " ++x ;", "--x--", "x ++ ;\n", "x+++", "x;", "x", "LET a = 1;", "let a", "let a;", "leta = 1",
      "const $b=  [1, 2] ; ", "var x =", "var x = ;", "let x\t=\n'a;b' ;\n\n", "x += 2", "x = = 1;", "x == 1",
      "x %= 3;;", "x=1;\v", "\fx -= -1", "x *=", "a.b = 1", "x = y = 2;", "let x = 1; let y = 2;", "",
      "  ;", "x ; ", "_ = ';'", "x = 'a' ;  ; ", "let\nx\n=\n1", "Var x = 2", "x =\u00a01",
  };
  for (const char *shape : shapes) {
    const QString text = QString::fromUtf8(shape);
    EXPECT_EQ(viaReaders(text), viaPatterns(text)) << shape;
  }
  std::mt19937 random(20261216);
  const char16_t alphabet[] = u" \t\n\r;;==+-*/%xylet varconst$_1'\\\u00a0";
  const int letters = int(std::size(alphabet)) - 1;
  for (int i = 0; i < 20000; ++i) {
    QString text;
    const int length = int(random() % 14);
    for (int k = 0; k < length; ++k)
      text += QChar(alphabet[random() % letters]);
    if (i % 3 == 0)
      text.prepend(i % 2 ? QStringLiteral("let x") : QStringLiteral("x "));
    ASSERT_EQ(viaReaders(text), viaPatterns(text)) << text.toStdString();
  }
}

// Bodies run with kept parses (expressions and pre-scans) and with every text read again: the
// same flags, residual text, loop units, steps and variables, also on the second run from the
// kept forms and with a budget that runs out part way.
TEST(HtmlScriptStatements, KeptParsesAgreeWithReading)
{
  const char *const bodies[] = {
      "let total = 0; const items = [3, 1, 4, 1, 5]; for (const x of items) { if (x > 2) total = total + x; "
      "else continue; } window.log(total);",
      "var s = new Set(); for (let i = 0; i < 5; i++) { s.add(i % 3); } let m = new Map([['a', 1]]); "
      "m.set('b', s.size); if (m.get('b') === 3) { el.classList.add('three'); } else { el.remove(); }",
      "let k = e.type; switch (k) { case 'x': a = 1; default: a = 2; case 'click': a = 3; break; } out(a);",
      "try { throw new TypeError('bad'); } catch (err) { msg = err.message + '!'; } finally { done = true; }",
      "let n = 0; while (n < 40) { n = n + 1; if (n % 7 === 0) { seen = n; } } do { n = n - 3; } while (n > 30);",
      "const o = {a: 1, b: [2, 3]}; for (const key in o) { last = key; } value = o.b[1] + o['a'];",
      "let a = 1; let a = 2;",
      "const c;",
      "let x = 1; { let y = x + 1; inner(y); } var z = x; return z * 2;",
      "let q = 'a\\'b'; if (q.length > 2 && !false) { r = q + `t`; } else r = 0; unknownCall(r);",
      "for (let i = 0; i < 30; i++) { for (let j = 0; j < 30; j++) { if (j > i) break; count = i * j; } }",
  };
  auto run = [](const QString &ABody, int64_t ASteps) {
    TSimpleEventEnvironment env;
    TScriptWorkBudget budget;
    budget.Remaining = ASteps;
    TScriptBudgetScope scope(&budget);
    const TRun r = RunBody(ABody, env);
    QString effects = r.Flags() + u'|' + r.Residual + u'|' + QString::number(r.BudgetLeft) + u'|' +
                      QString::number(budget.Remaining) + u'|' + QString::number(env.ScopeCount());
    for (const char *name : {"total", "items", "s", "m", "k", "a", "msg", "done", "n", "seen", "key", "last", "value",
                             "x", "z", "q", "r", "count"})
      effects += u' ' + Var(env, QString::fromLatin1(name));
    return effects;
  };
  for (const char *body : bodies) {
    for (int64_t steps : {int64_t(KScriptListenerStepBudget), int64_t(50), int64_t(400)}) {
      SetScriptExpressionCacheEnabled(false);
      const QString read = run(QString::fromUtf8(body), steps);
      SetScriptExpressionCacheEnabled(true);
      EXPECT_EQ(run(QString::fromUtf8(body), steps), read) << body << " steps " << steps;
      EXPECT_EQ(run(QString::fromUtf8(body), steps), read) << body << " steps " << steps;
      // Third and later runs reach kept parses through their statements and residual texts
      // through their pieces.
      EXPECT_EQ(run(QString::fromUtf8(body), steps), read) << body << " steps " << steps;
      EXPECT_EQ(run(QString::fromUtf8(body), steps), read) << body << " steps " << steps;
    }
  }
  // A binding the environment already holds fails the pre-declaration both ways.
  for (bool kept : {false, true}) {
    SetScriptExpressionCacheEnabled(kept);
    TSimpleEventEnvironment env;
    Declare(env, "x", "1");
    EXPECT_FALSE(PredeclareScriptBindings("let y = 1; let x = 2;", &env));
  }
  SetScriptExpressionCacheEnabled(true);
}

// A kept switch follows its discriminant from run to run: the clause chosen, fall-through,
// default in the middle and the let names of all clauses, as when the body is read afresh.
TEST(HtmlScriptStatements, KeptSwitchFollowsItsDiscriminant)
{
  const QString body = QStringLiteral(
      "let out = ''; switch (k) { case 1: out += 'one'; case 2: out += 'two'; break; default: out += 'other'; "
      "case 'x': let t = 5; out += t; } done(out);");
  auto run = [&](const char *AK) {
    TSimpleEventEnvironment env;
    Declare(env, "k", QString::fromLatin1(AK), TSimpleEventBindingKind::sebkVar);
    const TRun r = RunBody(body, env);
    return r.Flags() + u'|' + r.Residual + u'|' + QString::number(r.BudgetLeft) + u' ' + Var(env, "out");
  };
  const char *const keys[] = {"1", "2", "3", "'x'", "2", "1", "'y'", "1"};
  QStringList read;
  SetScriptExpressionCacheEnabled(false);
  for (const char *k : keys)
    read << run(k);
  SetScriptExpressionCacheEnabled(true);
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < std::size(keys); ++i)
      EXPECT_EQ(run(keys[i]), read[qsizetype(i)]) << keys[i];
  EXPECT_TRUE(read[0].contains(u"done(\"onetwo\")")) << read[0].toStdString();
  EXPECT_TRUE(read[2].contains(u"done(\"other5\")")) << read[2].toStdString();
  EXPECT_TRUE(read[3].contains(u"done(\"5\")")) << read[3].toStdString();
}

// Names read through kept trees and plans are found by the slot of their layout: the same body
// runs in environments whose names stand in other places (other names declared before, a name
// shadowed, caught, or added to the function scope from inside a block) and reads every name
// as a search by name does. Each sequence runs with nothing kept, then kept, twice over, so
// slots filled in one layout meet the others.
TEST(HtmlScriptStatements, NameSlotsFollowTheLayout)
{
  struct TCase {
    const char *Name;
    const char *Body;
    // Per run: names declared before the body ("name=expression", blank-separated).
    std::vector<const char *> Outer;
    const char *Read;  // the variables compared, blank-separated
  };
  const TCase cases[] = {
      {"outer names before", "r = x * 10; s = a + x;", {"x=1 a=5", "a=7 x=2", "x=3", "b=0 a=1 x=4", "x=5 a=6"}, "r s"},
      {"shadowing in blocks and a loop",
       "let x = 1; let r = ''; for (let i = 0; i < 3; i++) { if (i === k) { let x = 10 + i; r += x; } r += x; } "
       "{ let x = 'in'; r += x; } r += x;",
       {"k=1", "k=0", "k=2", "k=5"}, "r x"},
      {"caught name", "var x = 'outer'; try { if (k > 0) { throw 'caught'; } } catch (x) { r = x; } r2 = x;",
       {"k=1", "k=0", "k=1"}, "r r2"},
      // The function scope grows inside a block: after the exit the layout is not the one before
      // the entry, so a slot filled when u stood where w stands now must not answer for w.
      {"name added from inside a block", "if (flag) { w = 1; } else { u = 2; } { let t = 0; q = w; } q2 = u;",
       {"flag=true", "flag=false", "flag=true", "flag=false"}, "q q2 w u"},
      {"name added two blocks deep", "if (flag) { { let t = 1; { w = t + 1; } } } else { { u = 3; } } v = w; v2 = u;",
       {"flag=false", "flag=true", "flag=false", "flag=true"}, "v v2"},
  };
  for (const TCase &c : cases) {
    bool followed = true;
    auto run = [&](const char *AOuter) {
      TSimpleEventEnvironment env;
      for (const QString &d : QString::fromLatin1(AOuter).split(u' ', Qt::SkipEmptyParts))
        Declare(env, d.section(u'=', 0, 0), d.section(u'=', 1), TSimpleEventBindingKind::sebkVar);
      const TRun r = RunBody(QString::fromLatin1(c.Body), env);
      QString out = r.Flags() + u'|' + r.Residual;
      for (const QString &name : QString::fromLatin1(c.Read).split(u' '))
        out += u' ' + name + u'=' + Var(env, name);
      followed = followed && env.FollowsLayout();
      return out;
    };
    QStringList read;
    SetScriptExpressionCacheEnabled(false);
    for (const char *outer : c.Outer)
      read << run(outer);
    SetScriptExpressionCacheEnabled(true);
    for (int round = 0; round < 3; ++round) {
      // The slots are in use (a restart of the layouts, made by the tests before, may fall into
      // the first round).
      followed = true;
      for (size_t i = 0; i < c.Outer.size(); ++i)
        EXPECT_EQ(run(c.Outer[i]), read[qsizetype(i)]) << c.Name << " / " << c.Outer[i] << " round " << round;
      if (round > 0)
        EXPECT_TRUE(followed) << c.Name << " round " << round;
    }
  }
  // The answers themselves (the reference above is the search by name).
  TSimpleEventEnvironment env;
  Declare(env, "a", "7", TSimpleEventBindingKind::sebkVar);
  Declare(env, "x", "2", TSimpleEventBindingKind::sebkVar);
  for (int i = 0; i < 3; ++i)
    RunBody(QStringLiteral("r = x * 10; s = a + x;"), env);
  EXPECT_EQ(Var(env, "r"), "number:20");
  EXPECT_EQ(Var(env, "s"), "number:9");
  TSimpleEventEnvironment shadow;
  Declare(shadow, "k", "1", TSimpleEventBindingKind::sebkVar);
  RunBody(QString::fromLatin1(cases[1].Body), shadow);
  EXPECT_EQ(Var(shadow, "r"), "string:11111in1");
  // Without w the run stops at its read (an unknown name fails); with it, q holds its value.
  for (const bool flag : {false, true}) {
    TSimpleEventEnvironment grown;
    Declare(grown, "flag", flag ? "true" : "false", TSimpleEventBindingKind::sebkVar);
    const TRun r = RunBody(QString::fromLatin1(cases[3].Body), grown);
    EXPECT_EQ(Var(grown, "q"), flag ? "number:1" : "none") << flag;
    EXPECT_EQ(r.Failed, true) << flag;  // u or w is missing either way
  }
}

// The layout registry is bounded: an environment that outgrows it stops following layouts
// and still reads every name; the next environment follows again.
TEST(HtmlScriptStatements, NameSlotsSurviveARegistryRestart)
{
  TSimpleEventEnvironment big;
  EXPECT_TRUE(big.FollowsLayout());
  const int names = int(KScriptMaxLayouts) + 10;
  for (int i = 0; i < names; ++i)
    ASSERT_TRUE(big.PredeclareBinding(QStringLiteral("n%1").arg(i), TSimpleEventBindingKind::sebkVar));
  EXPECT_FALSE(big.FollowsLayout());
  for (int round = 0; round < 3; ++round) {
    RunBody(QStringLiteral("n5 = 4 + %1; n65545 = 3; m = n5 * n65545;").arg(round), big);
    EXPECT_EQ(Var(big, "m"), QStringLiteral("number:%1").arg((4 + round) * 3));
  }
  // Environments of unrelated bodies, each starting with a name of its own: the layouts they
  // lead to stay few per layout, every read still finds its name, and a body run again follows.
  for (int i = 0; i < 100; ++i) {
    TSimpleEventEnvironment one;
    Declare(one, QStringLiteral("first%1").arg(i), QString::number(i), TSimpleEventBindingKind::sebkVar);
    RunBody(QStringLiteral("second = first%1 + 1;").arg(i), one);
    EXPECT_EQ(Var(one, "second"), QStringLiteral("number:%1").arg(i + 1));
  }
  TSimpleEventEnvironment fresh;
  EXPECT_TRUE(fresh.FollowsLayout());
  Declare(fresh, "n5", "40", TSimpleEventBindingKind::sebkVar);
  for (int round = 0; round < 3; ++round)
    RunBody(QStringLiteral("m = n5 + 2;"), fresh);
  EXPECT_EQ(Var(fresh, "m"), "number:42");
  EXPECT_TRUE(fresh.FollowsLayout());
}

// Bodies put together at random from the statement forms (nested, with stray brackets, quotes
// and keywords in between) run the same from kept statement plans as from plans read afresh:
// flags, residual text, loop units, steps, scopes and variables.
TEST(HtmlScriptStatements, KeptPlansAgreeOnRandomBodies)
{
  std::mt19937 random(120);
  const char *const simple[] = {"x = x + 1;", "y += 2;", "s = s + 'a;b';", "x++;", "--y;", "e.preventDefault();",
                                "call(x, \"}\")", "var w = [1, , 3];", "o = {a: x, b: [y]};", "k = `t{`;",
                                "arr.push(x);", "break;", "continue;", "return x;", "throw 'boom';",
                                "throw new Error('m' + x);", "y = y > 3 ? 'big' : y;", "o = x < 2 && y;"};
  // Stray pieces that leave a form incomplete or fail a pre-scan.
  const char *const junk[] = {"if (", "}", "{", "else", ";", "(", "'open", "case 1:", "x = ;", "let x = 0;",
                              "const c;", "let q = x * 2;"};
  std::function<QString(int)> statement = [&](int ADepth) -> QString {
    const int form = ADepth > 2 ? 0 : int(random() % 11);
    auto block = [&] {
      QString b = QStringLiteral("{ ");
      const int n = int(random() % 4);
      for (int i = 0; i < n; ++i)
        b += statement(ADepth + 1) + u' ';
      return b + u'}';
    };
    switch (form) {
    case 1: return block();
    case 2: return QStringLiteral("if (x > %1) ").arg(random() % 5) + block() + (random() % 2 ? QStringLiteral(" else ") + statement(ADepth + 1) : QString());
    case 3: return QStringLiteral("for (let i = 0; i < %1; i++) ").arg(random() % 6) + block();
    case 4: return QStringLiteral("while (y < %1) ").arg(random() % 8) + block();
    case 5: return QStringLiteral("do ") + block() + QStringLiteral(" while (x < %1);").arg(random() % 6);
    case 6: return QStringLiteral("for (const v of [1, 2, 3]) ") + block();
    case 7: return QStringLiteral("for (var key in {a: 1, b: 2}) ") + statement(ADepth + 1);
    case 8: return QStringLiteral("switch (x %% 3) { case 0: ") + statement(ADepth + 1) +
                   QStringLiteral(" default: ") + statement(ADepth + 1) + QStringLiteral(" case 2: y = 9; }");
    case 9: return QStringLiteral("try ") + block() + (random() % 2 ? QStringLiteral(" catch (err) ") + block() : QString()) +
                   (random() % 2 ? QStringLiteral(" finally ") + block() : QString());
    case 10: return QStringLiteral("label: ") + statement(ADepth + 1);
    default:
      return QString::fromUtf8(random() % 12 ? simple[random() % std::size(simple)] : junk[random() % std::size(junk)]);
    }
  };
  auto run = [](const QString &ABody, int64_t ASteps) {
    TSimpleEventEnvironment env;
    Declare(env, "x", "1", TSimpleEventBindingKind::sebkVar);
    Declare(env, "y", "0", TSimpleEventBindingKind::sebkVar);
    Declare(env, "s", "''", TSimpleEventBindingKind::sebkVar);
    Declare(env, "arr", "[]", TSimpleEventBindingKind::sebkVar);
    TScriptWorkBudget budget;
    budget.Remaining = ASteps;
    TScriptBudgetScope scope(&budget);
    const TRun r = RunBody(ABody, env);
    QString effects = r.Flags() + u'|' + r.Residual + u'|' + QString::number(r.BudgetLeft) + u'|' +
                      QString::number(budget.Remaining) + u'|' + QString::number(env.ScopeCount());
    for (const char *name : {"x", "y", "s", "arr", "o", "k", "w", "key"})
      effects += u' ' + Var(env, QString::fromLatin1(name));
    return effects;
  };
  int ran = 0;
  for (int round = 0; round < 1500; ++round) {
    QString body;
    const int count = 1 + int(random() % 6);
    for (int i = 0; i < count; ++i)
      body += statement(0) + (random() % 3 ? QStringLiteral("\n") : QStringLiteral(" "));
    const int64_t steps = random() % 3 == 0 ? int64_t(random() % 400) : int64_t(KScriptListenerStepBudget);
    SetScriptExpressionCacheEnabled(false);
    const QString read = run(body, steps);
    SetScriptExpressionCacheEnabled(true);
    EXPECT_EQ(run(body, steps), read) << body.toStdString();
    EXPECT_EQ(run(body, steps), read) << body.toStdString();
    EXPECT_EQ(run(body, steps), read) << body.toStdString();  // kept parses and residual pieces
    ran += !read.startsWith(u"failed");
  }
  EXPECT_GT(ran, 300) << "enough of the bodies run to their end";
}

TEST(HtmlScriptStatements, KeptPlansAreBounded)
{
  SetScriptExpressionCacheEnabled(false);
  SetScriptExpressionCacheEnabled(true);
  qsizetype entries = 0, chars = 0;
  // Bodies short and long, each with nested blocks that get plans of their own.
  const QString padding(KScriptStatementPlanMaxTextLength / 2, u' ');
  for (int i = 0; i < 3 * KScriptStatementPlanMaxEntries; ++i) {
    TSimpleEventEnvironment env;
    const QString body = QStringLiteral("var n = %1; if (n > 0) { for (let i = 0; i < 2; i++) { n++; } }").arg(i + 1) +
                         (i % 2 ? padding : QString());
    const TRun r = RunBody(body, env);
    ASSERT_FALSE(r.Failed) << i;
    ASSERT_EQ(Var(env, "n"), QStringLiteral("number:%1").arg(i + 3));
    ScriptStatementPlanUsage(entries, chars);
    ASSERT_LE(entries, KScriptStatementPlanMaxEntries);
    ASSERT_LE(chars, KScriptStatementPlanMaxChars + KScriptStatementPlanMaxTextLength * 4);
  }
  EXPECT_GT(entries, 0);
  // A body over the length limit is not kept; switching the cache off empties it.
  const qsizetype before = entries;
  TSimpleEventEnvironment env;
  EXPECT_FALSE(RunBody(QStringLiteral("var z = 1;") + QString(KScriptStatementPlanMaxTextLength, u' '), env).Failed);
  ScriptStatementPlanUsage(entries, chars);
  EXPECT_EQ(entries, before);
  SetScriptExpressionCacheEnabled(false);
  EXPECT_FALSE(RunBody(QStringLiteral("var z = 2;"), env).Failed);
  ScriptStatementPlanUsage(entries, chars);
  EXPECT_EQ(entries, 0);
  EXPECT_EQ(chars, 0);
  SetScriptExpressionCacheEnabled(true);
}
