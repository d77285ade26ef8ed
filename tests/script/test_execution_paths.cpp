// The interpreter's quick ways (the flat integer form of expressions, frames reused by call
// depth, integer arguments read in place) must give exactly what the general evaluation gives,
// including when an operand turns out not to be an integer halfway through.
#include "kpsScriptRunner.h"

#include <gtest/gtest.h>

using namespace kivPascalScript;

namespace {

// Runs "R := <expression>" with the given declarations and statements before it and returns R
// as text, or the error as "error: <raw message>".
QString ResultOf(const QString &ADecls, const QString &ASetup, const QString &AExpr)
{
  TkpsRunner r;
  const QString source = QStringLiteral("var R: Variant;\n%1\nbegin\n%2\nR := %3;\nend.").arg(ADecls, ASetup, AExpr);
  const TkpsError e = r.ErrorOf(source);
  if (!e.Class.isEmpty())
    return QStringLiteral("error: ") + e.Raw;
  return r.Global(QStringLiteral("R")).Describe();
}

}  // namespace

TEST(ScriptExecutionPaths, IntegerExpressionsAgreeWithTheGeneralEvaluation)
{
  const QString ints = QStringLiteral("var a, b, c: Integer; v, w: Variant; arr: array of Integer;");
  const QString setup = QStringLiteral("a := 7; b := -3; c := 1000; SetLength(arr, 3); arr[0] := 5; arr[1] := 6; arr[2] := 7;");
  struct TCase {
    const char *Setup;
    const char *Expr;
    const char *Expected;
  };
  const TCase cases[] = {
      {"", "(a * 31 + b * 17 + c) mod 65521", "1166"},
      {"", "a div b + a mod b", "-1"},
      {"", "-a + not b", "-5"},
      {"", "c - (a * b) - (c div (a - 5))", "521"},
      {"", "(a shl 3) or (c shr 2) xor 5", "255"},
      {"", "arr[1] * arr[a - 5] + arr[0]", "47"},
      {"", "a < b", "False"},
      {"", "a * 2 >= c div 100 + 4", "True"},
      {"c := 9223372036854775807;", "c + 1 = -c - 1", "True"},
      // a Variant that holds another kind in the middle of an integer expression
      {"v := 1.5;", "a * v + 1", "11.5"},
      {"v := 'x'; w := 'y';", "v < w", "True"},
      {"v := 2; w := 4;", "(v + w) * a", "42"},
      {"v := 2.5;", "arr[1] + v", "8.5"},
      // a zero divisor and an index outside the array are reported by the general evaluation
      {"b := 0;", "a div b", "error: Division durch null."},
      {"b := 0;", "a mod (b * 2)", "error: Division durch null."},
      {"", "arr[a] + 1", "error: Arrayindex 7 außerhalb des Bereichs 0..2."},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Expr);
    EXPECT_EQ(ResultOf(ints, setup + QString::fromUtf8(c.Setup), QString::fromUtf8(c.Expr)), QString::fromUtf8(c.Expected));
  }
}

TEST(ScriptExecutionPaths, DeepAndAliasedIntegerExpressions)
{
  // deeper than the flat form's stack: the tree walk takes it and still counts right
  QString deep = QStringLiteral("1");
  for (int i = 0; i < 60; ++i)
    deep = QStringLiteral("(1 + %1)").arg(deep);
  EXPECT_EQ(ResultOf(QString(), QString(), deep), QStringLiteral("61"));

  // var parameters, also on an array element, are read through their alias
  TkpsRunner r;
  r.Run(QStringLiteral(R"(
const K = 3;
var g, x, y: Integer; a: array of Integer;
procedure Verdopple(var z: Integer);
begin
  z := z * 2 + K + g;
end;
begin
  g := 100;
  x := 5;
  SetLength(a, 2);
  a[1] := 10;
  Verdopple(x);
  Verdopple(a[1]);
  y := a[1] - x;
end.
)"));
  EXPECT_EQ(r.Global(QStringLiteral("x")).AsInt(), 113);
  EXPECT_EQ(r.Global(QStringLiteral("y")).AsInt(), 123 - 113);
}

TEST(ScriptExecutionPaths, FramesReusedByDepthStartClean)
{
  TkpsRunner r;
  r.Run(QStringLiteral(R"(
var n1, n2, n3, tiefe: Integer; s1, s2: String; d: Double;
function Laenge: Integer;
var t: String; a: array of Integer;
begin
  t := 'alter Text';
  SetLength(a, 5);
  Result := Length(t) + Length(a);
end;
function Leer: String;
var t: String;
begin
  Result := '[' + t + ']';
end;
function Zahl: Double;
var f: Double; i: Integer;
begin
  Result := f + i;
end;
function Summe(a, b: Integer): Integer;
begin
  Result := a + b;
end;
function Tief(n: Integer): Integer;
begin
  if n = 0 then Result := 0 else Result := 1 + Tief(n - 1);
end;
begin
  n1 := Laenge;
  s1 := Leer;
  d := Zahl;
  // calls among the arguments take the frames above the one being filled
  n2 := Summe(Summe(1, 2), Summe(Summe(3, 4), 5));
  n3 := Summe(Laenge, Length(Leer));
  tiefe := Tief(150);
  s2 := Leer;
end.
)"));
  EXPECT_EQ(r.Global(QStringLiteral("n1")).AsInt(), 15);
  EXPECT_EQ(r.Global(QStringLiteral("s1")).AsString(), QStringLiteral("[]"));
  EXPECT_EQ(r.Global(QStringLiteral("d")).AsFloat(), 0.0);
  EXPECT_EQ(r.Global(QStringLiteral("n2")).AsInt(), 15);
  EXPECT_EQ(r.Global(QStringLiteral("n3")).AsInt(), 17);
  EXPECT_EQ(r.Global(QStringLiteral("tiefe")).AsInt(), 150);
  EXPECT_EQ(r.Global(QStringLiteral("s2")).AsString(), QStringLiteral("[]"));
}

TEST(ScriptExecutionPaths, ErrorsInsideCallsLeaveTheStackSound)
{
  // a call that fails while the arguments of another call are evaluated: the outer routine was
  // never entered and is not in the call stack
  TkpsRunner r;
  const TkpsError e = r.ErrorOf(QStringLiteral(R"(
var x: Integer;
function Teile(a, b: Integer): Integer;
begin
  Result := a div b;
end;
function Aussen(a: Integer): Integer;
begin
  Result := a;
end;
begin
  x := Aussen(Teile(1, 0));
end.
)"));
  EXPECT_EQ(e.Raw, QStringLiteral("Division durch null."));
  EXPECT_EQ(e.Line, 5);
  EXPECT_TRUE(e.CallStack.startsWith(QStringLiteral("Teile (Zeile 5) <- Hauptprogramm")));
  EXPECT_FALSE(e.CallStack.contains(QStringLiteral("Aussen")));

  // failures caught inside deep calls, again and again: every frame is given back, and
  // recursion afterwards reaches the same depth as before
  TkpsRunner s;
  s.Run(QStringLiteral(R"(
var gefangen, tiefe, i: Integer; text: String;
function Wirf(n: Integer): Integer;
var t: String;
begin
  t := 'x';
  if n = 0 then raise Exception.Create('aus') else Result := Wirf(n - 1);
end;
function Tief(n: Integer): Integer;
var t: String;
begin
  Result := Length(t);
  if n > 0 then Result := Result + 1 + Tief(n - 1);
end;
begin
  for i := 1 to 200 do
    try
      Wirf(i mod 40);
    except
      gefangen := gefangen + 1;
    end;
  tiefe := Tief(190);
end.
)"));
  EXPECT_EQ(s.Global(QStringLiteral("gefangen")).AsInt(), 200);
  EXPECT_EQ(s.Global(QStringLiteral("tiefe")).AsInt(), 190);
}
