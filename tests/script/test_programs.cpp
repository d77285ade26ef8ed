/*
 * Runs short Pascal scripts and compares the globals they leave behind, or the error they end
 * with, against expected values. In most tests a TkpsRunner does the work: functions, objects and
 * classes go into its Host first, then Run executes a script, or Compile leaves Interp ready for
 * RunMain and Call. Global reads results by name afterwards, and they are read before the runner
 * gets its next script. ErrorOf takes a script that has to fail and returns the error, whose Raw
 * text is compared where the position does not matter. The standard library test wires parser,
 * compiler and interpreter together by hand instead.
 */
#include "kpsScriptRunner.h"
#include "kpsTestHost.h"
#include "script/kivPascalScript.StdLib.h"

#include <gtest/gtest.h>

using namespace kivPascalScript;

namespace {

// Reads a script global as text through AsString, so values other than strings work too: an array
// of three elements comes back as "(Array, 3 Elemente)". The name is decoded as UTF-8.
QString Text(const TkpsRunner &R, const char *AName) { return R.Global(QString::fromUtf8(AName)).AsString(); }

}  // namespace

// One script covers value and reference behaviour together; the expectations below then pick its
// globals apart. Records copy on assignment while arrays are shared, and several expected numbers
// only come out right if both rules hold at once.
TEST(ScriptPrograms, RoutinesParametersRecordsAndArrays)
{
  TkpsRunner r;
  // Low(st) is swapped for the literal 1 before the script is run, so the loop that fills log
  // really reads "for i := 1 to 3".
  r.Run(QStringLiteral(R"(
type
  TPunkt = record x, y: Integer; end;
  TLinie = record a, b: TPunkt; tags: array of String; end;
var
  p, q: TPunkt; l1, l2: TLinie; a, b: array of Integer; st: array[1..3] of Integer;
  i, n, fak, o: Integer; s, t, log: String;

function Fakultaet(n: Integer): Integer;
begin
  if n <= 1 then Exit(1);
  Result := n * Fakultaet(n - 1)
end;

procedure Tausche(var x, y: Integer);
var h: Integer;
begin
  h := x; x := y; y := h
end;

procedure Setze(out v: Integer; w: Integer = 42);
begin
  v := v + w   // out starts from the default value
end;

procedure Verschiebe(var pt: TPunkt; d: Integer);
begin
  pt.x := pt.x + d
end;

procedure Kopie(pt: TPunkt);
begin
  pt.x := 999
end;

begin
  fak := Fakultaet(10);
  SetLength(a, 3);
  a[0] := 1; a[1] := 2; a[2] := 3;
  Tausche(a[0], a[2]);
  b := a; b[1] := 20;                  // arrays are shared
  p.x := 1; q := p; q.x := 5;          // records are copied
  Verschiebe(p, 10); Kopie(p);
  o := 7; Setze(o); Setze(n, 1);
  SetLength(l1.tags, 1); l1.tags[0] := 'a'; l1.a.x := 3;
  l2 := l1; l2.a.x := 4; l2.tags[0] := 'b';   // nested record copied, nested array shared
  st[3] := 9;
  for i := Low(st) to 3 do log := log + IntToStr(st[i]) + ',';
  s := 'abc'; s[2] := 'X'; t := s;
  Inc(i); Dec(i, 3);
  for s in ['x', 'y'] do t := t + s;
end.)").replace(QStringLiteral("Low(st)"), QStringLiteral("1")));
  EXPECT_EQ(r.Global(QStringLiteral("fak")).I, 3628800);
  EXPECT_EQ(Text(r, "a"), QStringLiteral("(Array, 3 Elemente)"));
  const TkpsValue a = r.Global(QStringLiteral("a"));
  // Tausche turns 1, 2, 3 into 3, 2, 1 through its var parameters. The write b[1] := 20 then shows
  // up in a as well, because b := a shares the array, which gives 3, 20, 1.
  EXPECT_EQ(a.ArrayData()->ItemPtr(0)->I, 3);
  EXPECT_EQ(a.ArrayData()->ItemPtr(1)->I, 20);
  EXPECT_EQ(a.ArrayData()->ItemPtr(2)->I, 1);
  const TkpsValue p = r.Global(QStringLiteral("p"));
  // p.x starts at 1 and Verschiebe adds 10 through the var parameter. Setting q.x to 5 and the 999
  // in Kopie both hit copies, so 11 remains.
  EXPECT_EQ(p.RecordData()->FieldPtr(0)->I, 11);
  EXPECT_EQ(r.Global(QStringLiteral("q")).RecordData()->FieldPtr(0)->I, 5);
  // The 7 in o is dropped when it is passed as an out parameter, so Setze computes 0 + 42 with the
  // default for w. A result of 49 would mean the old value leaked in. For n it is 0 + 1.
  EXPECT_EQ(r.Global(QStringLiteral("o")).I, 42);
  EXPECT_EQ(r.Global(QStringLiteral("n")).I, 1);
  const TkpsValue l1 = r.Global(QStringLiteral("l1"));
  // l1.a.x stays 3 although l2.a.x was set to 4, since the nested record was copied along with the
  // outer one. The tags array, field 2 after a and b, is shared, so l1 sees the 'b' written
  // through l2.
  const TkpsValue la = *l1.RecordData()->FieldPtr(0);
  EXPECT_EQ(la.RecordData()->FieldPtr(0)->I, 3);
  EXPECT_EQ(l1.RecordData()->FieldPtr(2)->ArrayData()->ItemPtr(0)->S, QStringLiteral("b"));
  // Elements 1 and 2 of the static array were not assigned and read as 0; only st[3] was set to 9.
  EXPECT_EQ(Text(r, "log"), QStringLiteral("0,0,9,"));
  // t takes 'aXc' from s before the for-in loop reuses s as its loop variable, and the loop then
  // appends 'x' and 'y'.
  EXPECT_EQ(Text(r, "t"), QStringLiteral("aXcxy"));
  EXPECT_EQ(r.Global(QStringLiteral("i")).I, 1);  // the loop left 3, then +1 -3
}

// Script errors are checked from both sides: what handlers inside the script see, and what reaches
// the host when nothing catches them. Line numbers count from the start of the source text.
TEST(ScriptPrograms, ExceptionsTryFinallyAndCallStacks)
{
  TkpsRunner r;
  r.Run(QStringLiteral(R"(
var s, log, cls, re: String; zeile, n, i: Integer;
function Teile(a, b: Integer): Integer;
begin
  Result := a div b
end;
begin
  try
    n := Teile(1, 0);
  except
    on E: Exception do begin s := E.Message; cls := E.ExceptionClass; zeile := E.Line end;
  end;
  try
    try
      raise Exception.CreateFmt('%d Fehler', [3]);
    finally
      log := log + 'F';
    end;
  except
    log := log + ExceptionMessage;
  end;
  try
    try
      raise Exception.Create('innen');
    except
      on X: EGibtsNicht do raise;
    end;
  except
    on Y: Exception do re := Y.ExceptionClass + ':' + Y.Message;
  end;
  try
    try
      i := Integer('xy');
    except
      on E: Exception do raise E;
    end;
  except
    re := re + '/' + ExceptionMessage;
  end;
  for i := 1 to 3 do
    try
      if i = 2 then break;
    finally
      log := log + IntToStr(i);
    end;
end.)"));
  EXPECT_EQ(Text(r, "s"), QStringLiteral("Division durch null."));
  EXPECT_EQ(Text(r, "cls"), QStringLiteral("EkpsRuntimeError"));
  EXPECT_EQ(r.Global(QStringLiteral("zeile")).I, 5);
  // 'F' comes from the finally block, which runs before the outer except block adds '3 Fehler'. In
  // the loop, finally appends 1 on the normal pass and 2 on the pass that breaks; 3 is missing
  // because the loop has ended.
  EXPECT_EQ(Text(r, "log"), QStringLiteral("F3 Fehler12"));
  // The handler for EGibtsNicht does not match, so 'innen' travels on to the outer block with its
  // class and message unchanged. In the second half "raise E" passes on the conversion error with
  // its own message, and ExceptionMessage reads it in an except block that has no "on" clause.
  EXPECT_EQ(Text(r, "re"), QStringLiteral("Exception:innen/\"xy\" ist keine Ganzzahl."));

  // an exception keeps going after a finally block that calls Exit; the call stack names
  // every frame with the line where the error arose
  const TkpsError e = r.ErrorOf(QStringLiteral(
      "procedure Pruefe;\nbegin\n  try\n    raise Exception.Create('weg');\n  finally\n    Exit;\n  end;\nend;\n"
      "procedure Aussen;\nbegin\n  Pruefe\nend;\nbegin\n  Aussen\nend."));
  EXPECT_EQ(e.Class, QStringLiteral("EkpsScriptException"));
  EXPECT_EQ(e.Message, QStringLiteral("Zeile 4, Spalte 5: weg"));
  EXPECT_EQ(e.CallStack, QStringLiteral("Pruefe (Zeile 4) <- Aussen (Zeile 11) <- Hauptprogramm (Zeile 14)"));

  // without an exception Exit in the finally block replaces a pending break
  r.Run(QStringLiteral("var n: Integer;\nfunction F: Integer;\nvar i: Integer;\nbegin\n  Result := 1;\n"
                       "  for i := 1 to 5 do\n    try\n      Result := i; break;\n    finally\n      Exit;\n    end;\n"
                       "  Result := 100\nend;\nbegin n := F end."));
  // On the first pass Result becomes 1 and break is pending, but Exit in the finally block leaves
  // the whole function. Had the break won, the line after the loop would have made it 100.
  EXPECT_EQ(r.Global(QStringLiteral("n")).I, 1);

  const TkpsError bare = r.ErrorOf(QStringLiteral("begin\n  raise\nend."));
  EXPECT_EQ(bare.Raw, QStringLiteral("raise ohne Ausdruck ist nur in einem except-Block möglich."));
  EXPECT_EQ(bare.Line, 2);
  const TkpsError init = r.ErrorOf(QStringLiteral("var a: Integer;\n  b: Integer = 1 div a;\nbegin end."));
  EXPECT_EQ(init.Raw, QStringLiteral("Division durch null."));
  EXPECT_EQ(init.Line, 2);
  EXPECT_EQ(init.Col, 3);
}

// A script must not be able to swallow a step limit or a host abort with its own try/except, or
// the host could not stop it.
TEST(ScriptPrograms, LimitsAreNotCaughtByTheScript)
{
  TkpsRunner r;
  r.Compile(QStringLiteral("var n: Integer; begin try while True do Inc(n) except n := -1 end end."));
  // The loop has no way out of its own, so the limit is what ends it. It is set after Compile,
  // which provides the interpreter, and before RunMain.
  r.Interp->SetMaxSteps(50);
  EXPECT_THROW(r.Interp->RunMain(), EkpsAbort);
  // The except block would have set n to -1, so a positive value also proves that it did not run.
  EXPECT_GT(r.Global(QStringLiteral("n")).I, 0);  // globals keep their values at the failure
  // the host's silent abort passes too
  TkpsRunner s;
  // The host function throws EAbort straight through the interpreter. If the script's except block
  // caught it, RunMain would return normally and the check below would fail.
  s.Host.AddFunction(QStringLiteral("Still"), 0, 0, [](TkpsArgs) -> TkpsValue { throw EAbort(QStringLiteral("still")); });
  s.Compile(QStringLiteral("var n: Integer; begin try Still except n := 1 end end."));
  EXPECT_THROW(s.Interp->RunMain(), EAbort);
}

// Covers loop bounds, for-in with continue and break, an early Exit from a loop, and case labels
// with ranges.
TEST(ScriptPrograms, LoopsAndCase)
{
  TkpsRunner r;
  r.Run(QStringLiteral(R"(
var c: Char; i: Integer; s, t: String; a: array of Integer; n: Integer;
function Erste(a: array of Integer): Integer;
var x: Integer;
begin
  Result := -1;
  for x in a do
    if x > 2 then begin Result := x; Exit end;
end;
begin
  for c := 'a' to 'c' do s := s + c;
  for i := 5 to 1 do s := s + '!';
  for i := 3 downto 1 do s := s + IntToStr(i);
  a := [1, 2, 3, 4];
  for i in a do begin if i = 2 then continue; if i = 4 then break; t := t + IntToStr(i) end;
  n := Erste(a);
  for i := 9223372036854775806 to 9223372036854775807 do t := t + '.';
  case n of 1, 2: s := s + 'x'; 3..5: s := s + 'y'; else s := s + 'z' end;
  case 'q' of 'a'..'m': t := t + 'A'; else t := t + 'B' end;
end.)"));
  // The upward loop from 5 to 1 makes no pass, so no '!' appears between "abc" and "321". Erste
  // returns 3, the first element above 2, which falls into the range 3..5 and adds 'y'.
  EXPECT_EQ(Text(r, "s"), QStringLiteral("abc321y"));
  // The for-in loop adds 1, skips 2, adds 3 and stops at 4. The two dots come from a loop that
  // ends at the largest 64-bit integer: it has to stop after the last pass without counting
  // further, otherwise it would overflow or run on. 'q' lies outside 'a'..'m', so else adds 'B'.
  EXPECT_EQ(Text(r, "t"), QStringLiteral("13..B"));
  EXPECT_EQ(r.Global(QStringLiteral("n")).I, 3);
  // After a completed loop the variable keeps the last value it was used with, not the one after
  // it.
  EXPECT_EQ(Text(r, "c"), QStringLiteral("c"));

  // An empty string is not a character, so it cannot serve as a bound of a character loop.
  EXPECT_EQ(r.ErrorOf(QStringLiteral("var c: Char; begin for c := '' to 'b' do ; end.")).Raw,
            QStringLiteral("Eine Zeichen-Schleife braucht ein Zeichen als Start und als Ende."));
  EXPECT_EQ(r.ErrorOf(QStringLiteral("var x: Variant; begin for x in 5 do ; end.")).Raw,
            QStringLiteral("for-in über Integer ist nicht möglich."));
}

// Strings are changed in place by index, Inc, SetLength, Insert and Delete. Positions count from
// 1, and the first script checks how values beyond the ends are handled.
TEST(ScriptPrograms, BuiltinsAndStringTargets)
{
  TkpsRunner r;
  r.Run(QStringLiteral(R"(
var s, t, u, d: String; c: Char; v: Variant;
begin
  s := 'abc'; s[2] := 'X';
  c := 'a'; Inc(c); Inc(c, 2);
  t := 'abc'; SetLength(t, -1);
  u := 'ab'; SetLength(u, 4);
  d := 'Hallo Welt'; Delete(d, 6, 100); Insert('!', d, 99); Insert('>', d, 0); Delete(d, 0, 1);
  Inc(v, 5);
end.)"));
  EXPECT_EQ(Text(r, "s"), QStringLiteral("aXc"));
  // From 'a', Inc moves to 'b', and Inc by 2 then reaches 'd'.
  EXPECT_EQ(Text(r, "c"), QStringLiteral("d"));
  // A negative length counts as 0 and empties the string.
  EXPECT_EQ(Text(r, "t"), QString());
  // Growing a string pads it with spaces, two of them here.
  EXPECT_EQ(Text(r, "u"), QStringLiteral("ab  "));
  // Delete cuts from position 6 to the end although 100 characters were asked for, leaving
  // "Hallo". Insert at 99 appends and Insert at 0 prepends, giving ">Hallo!". The last Delete
  // starts at 0, before the first character, and changes nothing.
  EXPECT_EQ(Text(r, "d"), QStringLiteral(">Hallo!"));
  // An unassigned Variant counts as 0 for Inc.
  EXPECT_EQ(r.Global(QStringLiteral("v")).I, 5);

  EXPECT_EQ(r.ErrorOf(QStringLiteral("var s: String; begin s := 'abc'; s[4] := 'X' end.")).Raw,
            QStringLiteral("Stringindex 4 außerhalb von 1..3."));
  EXPECT_EQ(r.ErrorOf(QStringLiteral("var s: String; begin s := 'abc'; s[2] := 'XY' end.")).Raw,
            QStringLiteral("Einem String-Element kann nur ein Zeichen zugewiesen werden."));
  // Inc on a string works for a single character only; 'ab' has two.
  EXPECT_EQ(r.ErrorOf(QStringLiteral("var s: String; begin s := 'ab'; Inc(s) end.")).Raw,
            QStringLiteral("Inc/Dec: Ganzzahl oder Zeichen erwartet."));
  EXPECT_EQ(r.ErrorOf(QStringLiteral("var f: Double; begin Inc(f) end.")).Raw, QStringLiteral("Inc/Dec: Ganzzahl erwartet."));
  EXPECT_EQ(r.ErrorOf(QStringLiteral("var f: Double; begin SetLength(f, 1) end.")).Raw,
            QStringLiteral("SetLength: Array oder String erwartet."));
  EXPECT_EQ(r.ErrorOf(QStringLiteral("var s: String; begin s := 'ab'; s[1, 1] := 'x' end.")).Raw,
            QStringLiteral("Zu viele Indizes für einen String."));
  // F returns a temporary record, so a write to its field would be lost; it is reported as an
  // error instead.
  EXPECT_EQ(r.ErrorOf(QStringLiteral("type R = record x: Integer; end; function F: R; begin end; begin F.x := 1 end.")).Raw,
            QStringLiteral("Feld x eines Zwischenergebnisses kann nicht geändert werden."));
  EXPECT_EQ(r.ErrorOf(QStringLiteral("type R = record x: Integer; end; var v: R; begin v.y := 1 end.")).Raw,
            QStringLiteral("Record R hat kein Feld y."));
}

// A var parameter bound to an array element acts as array plus index rather than as a raw pointer.
// That is why it can survive growth and reallocation, and why an index that no longer exists gives
// a script error.
TEST(ScriptPrograms, VarParameterOnAnArrayElementNeverDangles)
{
  TkpsRunner r;
  // the element is looked up at every access: after shrinking the array it is gone
  const TkpsError e = r.ErrorOf(QStringLiteral(
      "var a: array of Integer;\nprocedure P(var x: Integer);\nbegin\n  SetLength(a, 0);\n  x := 5\nend;\n"
      "begin\n  SetLength(a, 3);\n  P(a[2])\nend."));
  EXPECT_EQ(e.Raw, QStringLiteral("Arrayindex 2 außerhalb des Bereichs 0..-1."));
  EXPECT_EQ(e.Line, 5);
  // also when the alias was passed on, and when host code shrinks the array
  r.Host.AddFunction(QStringLiteral("Leere"), 1, 1, [](TkpsArgs AArgs) {
    // The argument shares its data with the script's array, so setting the count here empties the
    // global a itself.
    AArgs[0].ArrayData()->SetCount(0);
    return TkpsValue::Null();
  });
  const TkpsError passed = r.ErrorOf(QStringLiteral(
      "var a: array of Integer;\nprocedure Q(var y: Integer);\nbegin\n  Leere(a);\n  y := 1\nend;\n"
      "procedure P(var x: Integer);\nbegin\n  Q(x)\nend;\nbegin\n  SetLength(a, 3);\n  P(a[1])\nend."));
  // Q received the alias from P, yet the message still names index 1 of the original array, and
  // the line is that of the write in Q.
  EXPECT_EQ(passed.Raw, QStringLiteral("Arrayindex 1 außerhalb des Bereichs 0..-1."));
  EXPECT_EQ(passed.Line, 5);
  // shrunk and grown again, the write reaches the element at that position
  r.Run(QStringLiteral("var a: array of Integer;\nprocedure P(var x: Integer);\nbegin\n  SetLength(a, 0); SetLength(a, 3);\n"
                       "  x := 5\nend;\nbegin\n  SetLength(a, 3);\n  P(a[2])\nend."));
  EXPECT_EQ(r.Global(QStringLiteral("a")).ArrayData()->ItemPtr(2)->I, 5);
  // growing it, or replacing the whole array or record, keeps the alias valid
  r.Run(QStringLiteral(R"(
type R = record a: array of Integer; end;
var a, keep: array of Integer; rec: R;
procedure Wachse(var x: Integer);
begin
  SetLength(a, 1000); x := 5
end;
procedure Ersetze(var x: Integer);
begin
  a := nil; x := 6
end;
procedure ErsetzeRecord(var x: Integer);
var leer: R;
begin
  rec := leer; x := 7
end;
begin
  SetLength(a, 3); Wachse(a[2]);
  keep := a; Ersetze(a[1]);
  SetLength(rec.a, 2); ErsetzeRecord(rec.a[0]);
end.)"));
  const TkpsValue keep = r.Global(QStringLiteral("keep"));
  // keep was assigned after Wachse had grown the array to 1000 elements, and it still holds that
  // array after Ersetze sets a to nil.
  EXPECT_EQ(keep.ArrayData()->GetCount(), 1000);
  EXPECT_EQ(keep.ArrayData()->ItemPtr(2)->I, 5);
  EXPECT_EQ(keep.ArrayData()->ItemPtr(1)->I, 6);  // the write reached the array the caller passed
  // Assigning nil leaves a with no elements, while the alias went on writing into the old array
  // that keep holds.
  EXPECT_EQ(r.Global(QStringLiteral("a")).ArrayData()->GetCount(), 0);
  // A single character inside a string cannot be bound to a var parameter, unlike an array
  // element.
  EXPECT_EQ(r.ErrorOf(QStringLiteral("procedure P(var x: Integer); begin end; var s: String; begin s := 'ab'; P(s[1]) end.")).Raw,
            QStringLiteral("P: Argument 1 kann nicht als var-Parameter übergeben werden."));
}

// Follows host objects through property access, method calls, creation and release. Objects
// registered by the host stay with the host; those made by Create in a script belong to the
// interpreter, which destroys them at the latest when it goes away.
TEST(ScriptPrograms, HostObjectsCallsAndOwnership)
{
  TkpsRunner r;
  // A stack object owned by this test: a script that managed to free it would break the program,
  // so Form.Free has to be refused further down.
  TTestItem form(QStringLiteral("Maske"), 2);
  r.Host.AddObject(QStringLiteral("Form"), &form);
  r.Host.AddClass<TTestItem>();
  r.Host.AddClass<TTestPlain>();
  int hostValue = 1;
  // Getter and setter both capture hostValue by reference, so "Zahl := Zahl + 41" reads the 1 and
  // writes 42 into the C++ variable.
  r.Host.AddVariable(QStringLiteral("Zahl"), [&] { return TkpsValue::FromInt(hostValue); },
                     [&](const TkpsValue &AValue) { hostValue = static_cast<int>(AValue.AsInt()); });
  // Taken after form was built, so form is part of the baseline and only objects created by
  // scripts can shift the count.
  const int aliveBefore = TTestItem::Alive;
  r.Run(QStringLiteral(R"(
var L, M: TTestItem; s, k: String; n, c: Integer; b1, b2, nilNach: Boolean; p: TObject;
begin
  Form.Name := Form.Name + '!';
  Form.Items[1] := 'eins';
  Form[0] := 'null';
  s := Form.Items[0] + Form[1] + IntToStr(Form.Cell[2, 3]);
  n := Form.Add(2, 3) + Form.Count;
  Zahl := Zahl + 41;
  L := TTestItem.Create('Liste', 3);
  M := L;
  for k in L do c := c + 1;
  b1 := L is TTestItem; b2 := Form is TTestPlain;
  p := TTestPlain.Create;
  L.Free;
  nilNach := (M = nil) and not (L is TObject);
  Form.Farbe := 'fBlau';
  Form.Append('x');
end.)"));
  EXPECT_EQ(form.FName, QStringLiteral("Maske!"));
  // Each element is written one way and read the other: Form[0] is read as Items[0], and Items[1]
  // as Form[1], which shows that the default property and Items reach the same data. The Cell
  // access with 2 and 3 adds 23.
  EXPECT_EQ(Text(r, "s"), QStringLiteral("nulleins23"));
  // Add returns 5, and Count is still 2 because Append runs later in the script.
  EXPECT_EQ(r.Global(QStringLiteral("n")).I, 7);
  EXPECT_EQ(hostValue, 42);
  EXPECT_EQ(r.Global(QStringLiteral("c")).I, 3);
  EXPECT_TRUE(r.Global(QStringLiteral("b1")).AsBool());
  EXPECT_FALSE(r.Global(QStringLiteral("b2")).AsBool());
  EXPECT_TRUE(r.Global(QStringLiteral("nilNach")).AsBool());  // a freed object reads as nil everywhere
  EXPECT_TRUE(r.Global(QStringLiteral("M")).IsNull());
  // The script assigned the enumerator by its name as a string.
  EXPECT_EQ(form.FFarbe, TTestItem::fBlau);
  EXPECT_EQ(form.Count(), 3);
  // L was released and no longer counts, although the interpreter may destroy such objects later.
  EXPECT_EQ(r.Interp->CreatedCount(), 1);  // the TTestPlain
  r.Interp->Initialize();                  // frees what the script created
  EXPECT_EQ(r.Interp->CreatedCount(), 0);
  EXPECT_EQ(TTestItem::Alive, aliveBefore);

  // host-owned objects are never freed by a script, nor can a freed object be reached
  const TkpsError e = r.ErrorOf(QStringLiteral("begin\n  Form.Free\nend."));
  EXPECT_EQ(e.Raw, QStringLiteral("TTestItem wurde nicht vom Skript erzeugt und kann nicht freigegeben werden."));
  EXPECT_EQ(e.Line, 2);
  EXPECT_EQ(TTestItem::Alive, aliveBefore);
  // Calling a method or setting a property on a released object reports nil, also through a second
  // variable that pointed to the same object.
  EXPECT_EQ(r.ErrorOf(QStringLiteral("var L: TTestItem; begin L := TTestItem.Create; L.Free; L.Append('x') end.")).Raw,
            QStringLiteral("Aufruf von Append über nil."));
  EXPECT_EQ(r.ErrorOf(QStringLiteral("var L, M: TTestItem; begin L := TTestItem.Create; M := L; L.Free; M.Name := 'x' end.")).Raw,
            QStringLiteral("Zugriff auf Name über nil."));

  // messages of the object paths
  const struct {
    const char *Source;
    const char *Message;
  } cases[] = {
      {"begin Form.Count := 1 end.", "TTestItem.Count ist nur lesbar."},
      {"begin Form.Nix := 1 end.", "TTestItem hat keine Eigenschaft Nix."},
      {"var x: Variant; begin x := Form.Nix end.", "TTestItem hat kein Element Nix."},
      {"begin Form.Fail end.", "Host sagt nein."},
      {"begin Form.Cell[1, 2] := 3 end.", "TTestItem hat keine beschreibbare indizierte Eigenschaft Cell."},
      {"var x: Variant; begin x := TTestPlain.Create; x := x[1] end.", "TTestPlain hat keine Standardeigenschaft mit Index."},
      {"begin Form.Zeilen[0] := 'a' end.", "Element einer Host-Eigenschaft kann nicht direkt geändert werden."},
      {"var x: Variant; begin x := TTestItem end.", "Klasse TTestItem: TTestItem.Create verwenden."},
      {"begin TTestItem.Destroy() end.", "TTestItem.Destroy: nur Create ist möglich."},
      {"begin TTestItem.Destroy end.", "Klasse TTestItem: TTestItem.Create verwenden."},
      {"var x: Variant; begin x := TTestItem.Create(1, 2, 3) end.", "TTestItem.Create mit 3 Argument(en) gibt es nicht."},
      {"var x: Integer; begin x.Foo(1) end.", "Integer ist kein Objekt (Aufruf von Foo)."},
      {"var x: Variant; begin x := Form.Items[5] end.", "Index 5 gibt es nicht."},
      {"var x: Variant; begin for x in TTestPlain.Create do ; end.", "for-in über TTestPlain ist nicht möglich."},
  };
  // The runner keeps its registered host between scripts, so Form and the classes are known to
  // each case. Destroy appears with and without parentheses because the two take different paths:
  // one is a call on the class, the other uses the class name as a value. A failing case prints
  // its source.
  for (const auto &c : cases)
    EXPECT_EQ(r.ErrorOf(QString::fromUtf8(c.Source)).Raw, QString::fromUtf8(c.Message)) << c.Source;
  EXPECT_EQ(r.ErrorOf(QStringLiteral("procedure P(var x: Variant); begin end; begin P(Form.Name) end.")).Raw,
            QStringLiteral("P: Argument 1 kann nicht als var-Parameter übergeben werden."));
  // a freed object handed back to the host is nil as well
  r.Compile(QStringLiteral("function Gib: TTestItem; begin Result := TTestItem.Create; Result.Free end;"));
  // The function frees its own Result before returning, so the host must receive null and not a
  // pointer to a released object.
  EXPECT_TRUE(r.Interp->Call(QStringLiteral("Gib"), {}).IsNull());
  // Destroying the interpreter has to release what the error scripts left behind, since many of
  // them stopped halfway. form is still alive here and is part of the baseline.
  r.Interp.reset();
  EXPECT_EQ(TTestItem::Alive, aliveBefore);
}

// Freed objects may linger for a while so that variables pointing to them can read as nil, but
// they must not pile up over many host calls.
TEST(ScriptPrograms, ManyFreedObjectsAreReclaimed)
{
  TkpsRunner r;
  r.Host.AddClass<TTestItem>();
  const int aliveBefore = TTestItem::Alive;
  r.Compile(QStringLiteral("var keep: TTestItem;\nprocedure Runde; var L: TTestItem; begin L := TTestItem.Create; L.Free end;\n"
                           "procedure Merke; begin keep := TTestItem.Create; keep.Free end;"));
  // Runs before the loop so that keep refers to a released object during all 200 calls. Reclaiming
  // the others must not turn it into a dangling reference.
  r.Interp->Call(QStringLiteral("Merke"), {});
  for (int i = 0; i < 200; ++i)
    r.Interp->Call(QStringLiteral("Runde"), {});
  // released objects that no global holds are destroyed as the host calls go on
  EXPECT_LT(TTestItem::Alive - aliveBefore, 130);
  EXPECT_TRUE(r.Global(QStringLiteral("keep")).IsNull());
  r.Interp.reset();
  EXPECT_EQ(TTestItem::Alive, aliveBefore);
}

// Assignments go through chains of array elements, record fields, object properties and string
// characters, and each must change the original place rather than a copy along the way.
TEST(ScriptPrograms, NestedTargets)
{
  TkpsRunner r;
  r.Host.AddClass<TTestItem>();
  r.Run(QStringLiteral(R"(
type
  TPunkt = record x, y: Integer; end;
  THalter = record o: TTestItem; p: TPunkt; end;
var
  pts: array[1..3] of TPunkt; m: array of array of Integer; h: THalter; objs: array of TTestItem;
  s, t: String; i: Integer; words: array of String;
begin
  pts[2].x := 5; pts[2].y := pts[2].x * 2;
  SetLength(m, 2); SetLength(m[1], 3); m[1][2] := 7; m[1, 1] := 6; Inc(m[1][2]);
  h.o := TTestItem.Create('h', 0); h.o.Name := 'halter'; h.p.y := 3;
  SetLength(objs, 1); objs[0] := TTestItem.Create('x', 2); objs[0].Name := 'erstes'; objs[0][1] := 'B';
  s := h.o.Name + ',' + objs[0].Name + ',' + objs[0].Items[1] + ',' + TTestItem.Create('neu', 0).Name;
  words := ['ab', 'cd']; words[1][2] := 'X'; t := words[1];
  i := pts[2].y + m[1][2] + m[1, 1] + h.p.y;
end.)"));
  // objs[0][1] writes through the default property and Items[1] reads it back. The last name comes
  // from an object created within the expression and held by no variable.
  EXPECT_EQ(r.Global(QStringLiteral("s")).S, QStringLiteral("halter,erstes,B,neu"));
  // A character is replaced inside a string that is itself an array element: 'cd' becomes 'cX'.
  EXPECT_EQ(r.Global(QStringLiteral("t")).S, QStringLiteral("cX"));
  // The terms are pts[2].y as 5 * 2, m[1][2] as 7 raised by Inc, m[1, 1], which means the same as
  // m[1][1], and h.p.y.
  EXPECT_EQ(r.Global(QStringLiteral("i")).I, 10 + 8 + 6 + 3);
  EXPECT_EQ(r.ErrorOf(QStringLiteral("var st: array[1..3] of Integer; begin st[4] := 1 end.")).Raw,
            QStringLiteral("Arrayindex 4 außerhalb des Bereichs 1..3."));
  // m[0] is an Integer, so the second index has nothing to select from.
  EXPECT_EQ(r.ErrorOf(QStringLiteral("var m: array of Integer; begin SetLength(m, 1); m[0][1] := 1 end.")).Raw,
            QStringLiteral("Integer kann nicht indiziert werden."));
}

TEST(ScriptPrograms, WithTheStandardLibrary)
{
  // the real library in place of the runner's small one
  static const TFormatSettings format = KpsGermanFormatSettings();
  // Two separate registries: a name may exist in both, and the one passed first, host, takes
  // precedence over std.
  TkpsHostRegistry host, std;
  QStringList output;
  // Text is recorded only when a line ends, so the single expected entry shows that WriteLn hands
  // over all its arguments joined in one call.
  KpsRegisterStandardLibrary(std, format, [&](const QString &AText, bool ANewLine) {
    if (ANewLine)
      output << AText;
  });
  // Deliberately shares its name with a library function and returns a fixed text, so the output
  // tells which of the two was called.
  host.AddFunction(QStringLiteral("Trim"), 1, 1, [](TkpsArgs) { return TkpsValue::FromString(QStringLiteral("host")); });
  TkpsParser parser(QStringLiteral(R"(
var s, msg: String; a: array of Integer; n: Integer;
begin
  SetLength(a, 3);
  n := Length(a) + High(a);
  s := Trim('  x  ') + UpperCase('ä') + IntToStr(n);
  try
    raise Exception.CreateFmt('%d Fehler in %s', [3, 'Zeile']);
  except
    on E: Exception do msg := E.Message;
  end;
  WriteLn(s, ' ', msg);
end.)"));
  std::unique_ptr<TkpsProgram> program = parser.Parse();
  // Compile has to come before the interpreter runs, and both get the same program and the same
  // registries in the same order. They take the program as a plain pointer, so the unique_ptr must
  // stay alive until RunMain is done.
  TkpsCompiler(program.get(), &host, &std).Compile();
  TkpsInterpreter interp(program.get(), &host, &std);
  interp.RunMain();
  // "host" proves that the host's Trim won over the library's. 'Ä' shows that UpperCase handles
  // umlauts, and 5 is Length 3 plus High 2.
  EXPECT_EQ(output, (QStringList{QStringLiteral("hostÄ5 3 Fehler in Zeile")}));
}
