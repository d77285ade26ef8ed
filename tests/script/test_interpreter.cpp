/*
 * Runs short Pascal sources through a test runner and checks what the interpreter makes of them.
 * The first tests reduce an expression to one line of text, either kind and value or an error
 * message, and compare it with a table. The others compile a script once and then drive the
 * interpreter object directly with limits, callbacks, breakpoints, calls by name and access to
 * globals. The order is compile first, then set limits and hooks, then run or call. Steps and
 * globals live in the interpreter and carry over from one host call to the next.
 */
#include "kpsScriptRunner.h"
#include "kpsTestHost.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <thread>

using namespace kivPascalScript;

namespace {

// Expr is pasted behind "r := ", so it must be a single expression and may use the variables r, x
// and s that Outcome declares.
struct TExprCase {
  const char *Expr;
  const char *Result;  // "Kind:Describe" of the value, or "!" + the raw error message
};

// Each call builds its own runner, so no entry sees values left by another. The table counts on
// the unassigned start values: x is 0, s is empty and r is nil, which is why "s[1]" reports the
// range 1..0 and "r.Foo" an access over nil.
QString Outcome(const QString &AExpr, const QString &ADecls = QString())
{
  TkpsRunner r;
  // Both texts go into one arg call, which replaces the placeholders in a single pass, so a
  // percent sign inside the declarations is not taken for a placeholder.
  const QString source = QStringLiteral("var r: Variant; x: Integer; s: String; %1\nbegin\n  r := %2\nend.").arg(ADecls, AExpr);
  const TkpsError e = r.ErrorOf(source);
  // An empty Class means that the script ran without an error. Raw is preferred because the table
  // holds messages without a position.
  if (!e.Class.isEmpty())
    return u'!' + (e.Raw.isEmpty() ? e.Message : e.Raw);
  const TkpsValue v = r.Global(QStringLiteral("r"));
  // The kind is part of the text because Describe alone cannot tell "Integer:2" from "Double:2".
  return v.KindName() + u':' + v.Describe();
}

}  // namespace

TEST(ScriptOperators, TableOfRulesAndMessages)
{
  // Division truncates toward zero and mod takes the sign of the dividend: -7 div 2 is -3, and -7
  // - (-3 * 2) leaves -1. Shift counts wrap at 64, so "1 shl 64" shifts by 0; shr fills with
  // zeros, so 64 one bits shifted by 60 leave four, which is 15. Integer overflow wraps (2^62 * 4
  // gives 0), whereas Currency overflow is an error. The smallest integer div or mod -1 needs its
  // own handling, since the plain C++ operation is undefined there. 0.1 + 0.2 differs from 0.3 as
  // a double, so "=" cannot be an exact comparison.
  const TExprCase cases[] = {
      {"7 / 2", "Double:3.5"},
      {"7 div 2", "Integer:3"},
      {"-7 div 2", "Integer:-3"},
      {"-7 mod 2", "Integer:-1"},
      {"1 shl 64", "Integer:1"},
      {"-1 shr 60", "Integer:15"},
      {"True + 1", "Integer:2"},
      {"True + True", "Integer:2"},
      {"'a' + 1", "!Operator + passt nicht zu String und Integer (Zahl mit IntToStr/FloatToStr umwandeln)."},
      {"'a' - 'b'", "!Operator - passt nicht zu String und String."},
      {"'a' + 'b'", "String:'ab'"},
      {"1 + 2.5", "Double:3.5"},
      {"Currency(1.5) * 3", "Currency:4.5"},
      {"Currency(0.0001) * Currency(0.5)", "Currency:0"},      // 0.00005 to even
      {"Currency(0.0003) * Currency(0.5)", "Currency:0.0002"}, // 0.00015 to even
      {"Currency(10) / 3", "Currency:3.3333"},
      {"Currency(1) / 0", "!Division durch null."},
      {"1 / 0", "!Division durch null."},
      {"1.5 div 1", "!Operator div passt nicht zu Double und Integer."},
      {"5 mod 0", "!Division durch null."},
      {"9223372036854775807 + 1", "Integer:-9223372036854775808"},
      {"-9223372036854775807 - 1 - 1", "Integer:9223372036854775807"},
      {"(-9223372036854775807 - 1) div -1", "Integer:-9223372036854775808"},
      {"(-9223372036854775807 - 1) mod -1", "Integer:0"},
      {"4611686018427387904 * 4", "Integer:0"},
      {"Currency(922337203685477) * 100", "!Currency-Überlauf."},
      {"Integer(1E300)", "!1E300 lässt sich nicht in eine Ganzzahl umwandeln."},
      {"Integer(0/0)", "!Division durch null."},
      {"Integer(3.9)", "Integer:3"},
      {"Integer(-3.9)", "Integer:-3"},
      {"Integer('A')", "Integer:65"},
      {"Integer('42')", "Integer:42"},
      {"Char(66)", "String:'B'"},
      {"Char(70000)", "!70000 ist kein gültiger Zeichencode."},
      {"Char('ab')", "!'ab' ist kein einzelnes Zeichen."},
      {"Double(2)", "Double:2"},
      {"not 0", "Integer:-1"},
      {"not True", "Boolean:False"},
      {"not ''", "Boolean:True"},
      {"-'a'", "!Vorzeichen bei String nicht möglich."},
      {"+True", "!Vorzeichen bei Boolean nicht möglich."},
      {"-(-9223372036854775807 - 1)", "Integer:-9223372036854775808"},
      {"6 and 3", "Integer:2"},
      {"6 or 3", "Integer:7"},
      {"6 xor 3", "Integer:5"},
      {"True xor 1", "Boolean:False"},
      {"(x <> 0) and (10 div x > 1)", "Boolean:False"},
      {"(x = 0) or (10 div x > 1)", "Boolean:True"},
      {"'b' in 'abc'", "Boolean:True"},
      {"'' in 'abc'", "Boolean:False"},
      {"3 in [1..5]", "Boolean:True"},
      {"7 in [1, 2, 5..6]", "Boolean:False"},
      {"2 in [1, 2, 3] + [4]", "Boolean:True"},
      {"1 in 5", "!Operator in passt nicht zu Integer und Integer."},
      {"1 = 1.0", "Boolean:True"},
      {"'1' = 1", "Boolean:False"},
      {"'B' < 'a'", "Boolean:True"},
      {"0.1 + 0.2 = 0.3", "Boolean:True"},
      {"[1] < 1", "!Array und Integer lassen sich nicht vergleichen."},
      {"nil = nil", "Boolean:True"},
      {"Length([0..100000])", "Integer:100001"},
      {"[0..100001]", "!Bereich im Array-Literal zu groß."},
      {"[5..1]", "Array:(Array, 0 Elemente)"},
      {"s[1]", "!Stringindex 1 außerhalb von 1..0."},
      {"'abc'[2]", "String:'b'"},
      {"x[1]", "!Integer kann nicht indiziert werden."},
      {"x.Foo", "!Integer hat kein Element Foo."},
      {"r.Foo", "!Zugriff auf Foo über nil."},
      {"Exception.Message", "String:''"},
      {"Exception.Create('x')", "String:'x'"},
      {"ExceptionMessage", "String:''"},
      {"TTestItem", "!Unbekannter Bezeichner \"TTestItem\"."},
  };
  // The expression is appended to a failure because the loop gives each entry the same source
  // line.
  for (const TExprCase &c : cases)
    EXPECT_EQ(Outcome(QString::fromUtf8(c.Expr)), QString::fromUtf8(c.Result)) << c.Expr;
}

TEST(ScriptOperators, ShortCircuitSkipsTheRightOperand)
{
  TkpsRunner r;
  int calls = 0;
  // The counter is captured by reference, so the side effect of the host function shows how often
  // the script really evaluated the operand.
  r.Host.AddFunction(QStringLiteral("Zaehle"), 0, 0, [&](TkpsArgs) {
    ++calls;
    return TkpsValue::FromBool(true);
  });
  // The left operands settle the first two assignments, so Zaehle is not called. "0 and Zaehle"
  // calls it although the result is 0 in any case, and "True and Zaehle" needs it for the result:
  // 0 + 0 + 1 + 1 = 2.
  r.Run(QStringLiteral("var b: Boolean; i: Integer; begin b := False and Zaehle; b := True or Zaehle; "
                       "i := 0 and Zaehle; b := True and Zaehle end."));
  EXPECT_EQ(calls, 2);  // the integer 'and' evaluates both sides, the Boolean ones only when needed
}

TEST(ScriptInterpreter, StepLimitStopAndBreakpoints)
{
  {
    TkpsRunner r;
    r.Compile(QStringLiteral("begin\n  while True do ;\nend."));
    r.Interp->SetMaxSteps(100);
    try {
      r.Interp->RunMain();
      FAIL() << "no step limit";
    } catch (const EkpsAbort &e) {
      EXPECT_EQ(e.RawMessage(), QStringLiteral("Schrittlimit von 100 überschritten (Endlosschleife?)."));
      EXPECT_EQ(e.Line(), 2);
      // A step is counted before it is compared with the limit, so the refused one is included:
      // 100 allowed plus 1.
      EXPECT_EQ(r.Interp->Steps(), 101);
    }
  }
  {
    // without a limit only a stop request ends the loop, also from another thread
    TkpsRunner r;
    r.Compile(QStringLiteral("begin\n  while True do ;\nend."));
    r.Interp->SetMaxSteps(0);
    // Atomic because the callback writes it on this thread while the stopper thread polls it.
    std::atomic<bool> started{false};
    r.Interp->SetOnStep([&](TkpsInterpreter *, int) { started = true; });
    std::thread stopper([&] {
      // Waiting for the first step makes sure that Stop hits a loop that is already running.
      while (!started)
        std::this_thread::yield();
      r.Interp->Stop();
    });
    try {
      r.Interp->RunMain();
      // ADD_FAILURE goes on, whereas FAIL would return here and skip the join below; destroying a
      // std::thread that is still joinable ends the process.
      ADD_FAILURE() << "not stopped";
    } catch (const EkpsAbort &e) {
      EXPECT_EQ(e.RawMessage(), QStringLiteral("Ausführung abgebrochen."));
    }
    // The thread holds references to r and started, so it must have finished before this block
    // destroys them.
    stopper.join();
  }
  {
    TkpsRunner r;
    r.Compile(QStringLiteral("var i, n: Integer;\nbegin\n  for i := 1 to 3 do\n    n := n + i;\n  n := 0\nend."));
    QList<int> steps, breaks;
    r.Interp->SetOnStep([&](TkpsInterpreter *, int ALine) { steps << ALine; });
    r.Interp->SetOnBreak([&](TkpsInterpreter *, int ALine) { breaks << ALine; });
    r.Interp->Breakpoints() << 4;
    r.Interp->RunMain();
    EXPECT_EQ(steps, (QList<int>{3, 4, 3, 4, 3, 4, 3, 5}));
    EXPECT_EQ(breaks, (QList<int>{4, 4, 4}));
    // The last executed line stays readable after the run has ended.
    EXPECT_EQ(r.Interp->CurrentLine(), 5);
  }
}

TEST(ScriptInterpreter, StepsAccumulateOverHostCalls)
{
  TkpsRunner r;
  // One call costs about 4000 steps, as the empty body adds none of its own. Two calls stay below
  // the limit of 10000 and the third, at about 12000, crosses it.
  r.Compile(QStringLiteral("procedure P; var i: Integer; begin for i := 1 to 4000 do ; end;"));
  r.Interp->SetMaxSteps(10000);
  r.Interp->Call(QStringLiteral("P"), {});
  // The lower-case name finds the same routine, and its steps go onto the same count.
  r.Interp->Call(QStringLiteral("p"), {});
  EXPECT_THROW(r.Interp->Call(QStringLiteral("P"), {}), EkpsAbort);
  r.Interp->Initialize();  // only a fresh start resets the count
  EXPECT_NO_THROW(r.Interp->Call(QStringLiteral("P"), {}));
}

TEST(ScriptInterpreter, DepthLimitBeforeTheNativeStackRunsOut)
{
  // F never returns, so it hits whatever limit applies. G(n) takes n + 1 activations, counting the
  // one for 0, so 199 needs exactly 200 and 200 needs 201.
  const QString source = QStringLiteral("function F(n: Integer): Integer;\nbegin\n  Result := F(n + 1)\nend;\n"
                                        "function G(n: Integer): Integer;\nbegin\n  if n = 0 then Result := 0 else Result := G(n - 1) + 1\nend;");
  TkpsRunner r;
  r.Compile(source);
  try {
    r.Interp->Call(QStringLiteral("F"), std::vector<TkpsValue>{TkpsValue::FromInt(0)});
    FAIL();
  } catch (const EkpsAbort &e) {
    EXPECT_EQ(e.RawMessage(), QStringLiteral("Aufruftiefe 200 überschritten (Rekursion ohne Ende?)."));
    EXPECT_EQ(e.CallStack().count(QStringLiteral("F (Zeile 3)")), 200);  // 200 frames when the 201st is refused
  }
  // exactly at the limit: 200 nested activations are fine
  EXPECT_EQ(r.Interp->Call(QStringLiteral("G"), std::vector<TkpsValue>{TkpsValue::FromInt(199)}).I, 199);
  EXPECT_THROW(r.Interp->Call(QStringLiteral("G"), std::vector<TkpsValue>{TkpsValue::FromInt(200)}), EkpsAbort);

  // a host that lifts the limit far beyond the machine stack gets the same error, not a crash
  r.Interp->SetMaxDepth(100000000);
  try {
    r.Interp->Call(QStringLiteral("F"), std::vector<TkpsValue>{TkpsValue::FromInt(0)});
    FAIL();
  } catch (const EkpsAbort &e) {
    // Only the start of the message is compared, because the depth reached here depends on the
    // size of the machine stack.
    EXPECT_TRUE(e.RawMessage().startsWith(QStringLiteral("Aufruftiefe "))) << e.Message().toStdString();
  }
  // and the interpreter is usable afterwards
  EXPECT_EQ(r.Interp->Call(QStringLiteral("G"), std::vector<TkpsValue>{TkpsValue::FromInt(3)}).I, 3);

  // the same on a worker thread with a small stack
  QString message;
  // A QThread is used because std::thread offers no way to choose the stack size. The error is
  // caught inside the lambda, as an exception must not leave the thread function.
  std::unique_ptr<QThread> worker(QThread::create([&] {
    try {
      r.Interp->Call(QStringLiteral("F"), std::vector<TkpsValue>{TkpsValue::FromInt(0)});
    } catch (const EkpsAbort &e) {
      message = e.RawMessage();
    }
  }));
  // The stack size has to be set before start; it has no effect on a running thread.
  worker->setStackSize(1024 * 1024);
  worker->start();
  // The wait makes it valid to read message here and to destroy the thread object afterwards. If
  // nothing was thrown, message is still empty and the check below fails.
  worker->wait();
  EXPECT_TRUE(message.startsWith(QStringLiteral("Aufruftiefe "))) << message.toStdString();
}

TEST(ScriptInterpreter, HostEntryPointsAndGlobals)
{
  TkpsRunner r;
  r.Compile(QStringLiteral("var g: Integer = 5; s: String;\n"
                           "function Add(a: Integer; b: Integer = 10): Integer; begin Result := a + b + g end;\n"
                           "procedure SetS(var x: String); begin x := 'neu'; s := x end;"));
  EXPECT_TRUE(r.Interp->HasRoutine(QStringLiteral("ADD")));
  // The string '1' is converted to the declared Integer, b takes its default and g is still 5: 1 +
  // 10 + 5 = 16.
  EXPECT_EQ(r.Interp->Call(QStringLiteral("add"), std::vector<TkpsValue>{TkpsValue::FromString(QStringLiteral("1"))}).I, 16);
  try {
    r.Interp->Call(QStringLiteral("Nope"), {});
    FAIL();
  } catch (const EkpsRuntimeError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Das Skript enthält keine Routine Nope."));
  }
  try {
    r.Interp->Call(QStringLiteral("Add"), {});
    FAIL();
  } catch (const EkpsRuntimeError &e) {
    // The message names the full parameter count of 2, although one argument would do because b
    // has a default.
    EXPECT_EQ(e.Message(), QStringLiteral("Add erwartet 2 Argument(e), übergeben: 0."));
  }
  // a var parameter called from the host gets the value, the host's value stays
  const TkpsValue arg = TkpsValue::FromString(QStringLiteral("alt"));
  r.Interp->Call(QStringLiteral("SetS"), TkpsArgs(&arg, 1));
  EXPECT_EQ(arg.S, QStringLiteral("alt"));
  // The global s received the new text through x, which proves that the assignment to the
  // parameter took effect inside the routine.
  EXPECT_EQ(r.Global(QStringLiteral("S")).S, QStringLiteral("neu"));
  // SetGlobal converts to the declared type, so the string '7' is stored as the integer 7.
  EXPECT_TRUE(r.Interp->SetGlobal(QStringLiteral("G"), TkpsValue::FromString(QStringLiteral("7"))));
  EXPECT_EQ(r.Global(QStringLiteral("g")).Kind, TkpsKind::nkInt);
  EXPECT_EQ(r.Global(QStringLiteral("g")).I, 7);
  // An unknown name is reported by a false result and not by an exception, unlike Call with an
  // unknown routine.
  EXPECT_FALSE(r.Interp->SetGlobal(QStringLiteral("nope"), TkpsValue::Null()));
  TkpsValue v;
  EXPECT_FALSE(r.Interp->GetGlobal(QStringLiteral("nope"), v));
  EXPECT_EQ(r.Interp->CurrentVariables(), (QStringList{QStringLiteral("g=7"), QStringLiteral("s='neu'")}));
}

TEST(ScriptInterpreter, CurrentVariablesInsideARoutine)
{
  TkpsRunner r;
  QStringList seen;
  r.Host.AddFunction(QStringLiteral("Zeige"), 0, 0, [&](TkpsArgs) {
    // The snapshot has to be taken inside the host function, while P is still active; after Run
    // its local i would be gone.
    seen = r.Interp->CurrentVariables();
    return TkpsValue::Null();
  });
  r.Run(QStringLiteral("var s: String = 'x'; procedure P; var i: Integer; begin i := 3; Zeige end; begin P end."));
  // Locals of the active routine come before the globals.
  EXPECT_EQ(seen, (QStringList{QStringLiteral("i=3"), QStringLiteral("s='x'")}));
}
