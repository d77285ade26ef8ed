/*
 * Checks what the script compiler accepts, which German message and source position it gives when
 * it refuses, and what names are bound to. The first test compares a table of small programs with
 * their expected errors, using a fresh runner with the same host registrations for each. Two tests
 * compile one larger program and walk its tree with unchecked casts, so the statement order in the
 * script text and the indexes in the checks must change together. The last test takes programs
 * that lie close to an error and expects none.
 */
#include "kpsScriptRunner.h"
#include "kpsTestHost.h"

#include <gtest/gtest.h>

using namespace kivPascalScript;

namespace {

struct TCompileCase {
  const char *Source;
  const char *Message;  // raw message
  int Line;
  int Col;
};

TkpsValue None(TkpsArgs) { return TkpsValue::Null(); }

void AddHost(TkpsRunner &R)
{
  // The runner gets a bare pointer, and a static object outlives the runners that the tests create
  // on the stack.
  static QObject form;
  R.Host.AddObject(QStringLiteral("Form"), &form);
  // A getter alone makes the variable read-only, so Nur := 2 is refused, while Rw below also has a
  // setter and takes Rw := 3.
  R.Host.AddVariable(QStringLiteral("Nur"), [] { return TkpsValue::FromInt(1); });
  R.Host.AddVariable(QStringLiteral("Rw"), [] { return TkpsValue::FromInt(1); }, [](const TkpsValue &) {});
  R.Host.AddConstant(QStringLiteral("MwSt"), TkpsValue::FromInt(19));
  R.Host.AddFunction(QStringLiteral("Zwei"), 2, 2, None);
  R.Host.AddClass<TTestItem>();
}

// The statement must be an assignment with a plain name on its right side. Neither static_cast
// checks this, so another kind of node would be read as the wrong type.
const TkpsIdentExpr *FirstIdentIn(const TkpsStmt *AStmt)
{
  const auto *assign = static_cast<const TkpsAssign *>(AStmt);
  return static_cast<const TkpsIdentExpr *>(assign->Value.get());
}

}  // namespace

TEST(ScriptCompiler, ErrorsCarryMessageAndPosition)
{
  // Columns often mark the token of the failing node rather than the start of the expression:
  // Zwei(1) is reported at its opening parenthesis, a[1] at its bracket, and (1 + 2) at the plus
  // in column 10, not at the parenthesis in column 7.
  const TCompileCase cases[] = {
      {"begin x := 1 end.", "Unbekannter Bezeichner \"x\".", 1, 7},
      {"var a: Integer; begin a := Trim end.", "Trim erwartet 1 Argument(e).", 1, 28},
      {"var s: String; begin s := Copy('abc') end.", "Copy erwartet 2 bis 3 Argumente, übergeben: 1.", 1, 31},
      {"var a: Integer; begin a := Zwei(1) end.", "Zwei erwartet 2 Argument(e), übergeben: 1.", 1, 32},
      {"begin Inc(1) end.", "Dieser Ausdruck ist als var-Parameter nicht möglich.", 1, 11},
      {"const K = 1; begin Inc(K) end.", "Der Konstanten K kann nichts zugewiesen werden.", 1, 24},
      {"begin Inc end.", "Inc braucht Argumente.", 1, 7},
      {"begin Inc(a, 1, 2) end.", "Unbekannter Bezeichner \"a\".", 1, 11},
      {"var a: Integer; begin Inc(a, 1, 2) end.", "Inc erwartet 1 bis 2 Argumente, übergeben: 3.", 1, 26},
      {"begin raise Exception('x') end.", "Exception.Create(...) verwenden.", 1, 22},
      {"begin raise Exception.Create('a', 'b') end.", "Exception.Create erwartet 1 Argument(e), übergeben: 2.", 1, 29},
      {"begin raise Exception.Foo('a') end.", "Exception.Create oder Exception.CreateFmt verwenden.", 1, 26},
      {"var a: Integer; begin a(1) end.", "a ist keine Routine.", 1, 24},
      {"begin Nur := 2 end.", "Nur ist nur lesbar.", 1, 7},
      {"begin Form := nil end.", "Form ist als Ziel einer Zuweisung nicht möglich.", 1, 7},
      {"begin (1 + 2) end.", "Ausdruck ohne Wirkung (Anweisung erwartet).", 1, 10},
      {"var a: Integer; begin a end.", "a ist keine Anweisung.", 1, 23},
      {"var a: array of Integer; begin a[1] end.", "Ausdruck ohne Wirkung (Anweisung erwartet).", 1, 33},
      {"var d: Double; begin for d := 1 to 2 do ; end.", "Schleifenvariable d muss ganzzahlig sein.", 1, 26},
      {"begin for MwSt := 1 to 2 do ; end.", "Schleifenvariable MwSt muss eine Variable sein.", 1, 11},
      {"begin break end.", "break/continue außerhalb einer Schleife.", 1, 7},
      {"procedure P; begin Exit(1) end; begin end.", "Exit(Wert) ist nur in Funktionen möglich.", 1, 20},
      {"var a, A: Integer; begin end.", "A ist doppelt deklariert.", 1, 8},
      {"const a = 1; var A: Integer; begin end.", "A ist bereits als Konstante deklariert.", 1, 18},
      {"function F(Result: Integer): Integer; begin end; begin end.", "Result ist doppelt deklariert.", 1, 1},
      {"procedure P(a: Integer); var A: String; begin end; begin end.", "A ist doppelt deklariert.", 1, 30},
      {"var b: Boolean; begin b := 1 is 2 end.", "Nach \"is\" muss ein Klassenname stehen.", 1, 30},
      {"var a: Integer; begin a := Integer end.", "Typ Integer an dieser Stelle nicht möglich.", 1, 28},
      {"var a: Integer; begin a := Integer(1, 2) end.", "Integer erwartet 1 Argument(e), übergeben: 2.", 1, 35},
      {"var a: Integer = b; b: Integer; begin end.", "Unbekannter Bezeichner \"b\".", 1, 18},
      {"procedure P; begin Result := 1 end; begin end.", "Unbekannter Bezeichner \"Result\".", 1, 20},
      {"procedure P(var x: Integer); begin end; begin P(1 + 1) end.",
       "Dieser Ausdruck ist als var-Parameter nicht möglich.", 1, 51},
      {"var a: Integer; begin a := TTestItem end.", "", 0, 0},  // a class used as value compiles (run time decides)
      {"begin WriteLn(Trim) end.", "Trim erwartet 1 Argument(e).", 1, 15},
  };
  for (const TCompileCase &c : cases) {
    TkpsRunner r;
    AddHost(r);
    const TkpsError e = r.ErrorOf(QString::fromUtf8(c.Source), true);
    SCOPED_TRACE(c.Source);
    // Success shows as an error with an empty class. The continue skips the checks below, which
    // demand EkpsCompileError.
    if (!*c.Message) {
      EXPECT_TRUE(e.Class.isEmpty()) << e.Message.toStdString();
      continue;
    }
    EXPECT_EQ(e.Class, QStringLiteral("EkpsCompileError"));
    // Raw, where filled, is the text without the position; otherwise Message itself has to be the
    // bare text.
    EXPECT_EQ(e.Raw.isEmpty() ? e.Message : e.Raw, QString::fromUtf8(c.Message));
    if (c.Line > 0) {
      EXPECT_EQ(e.Line, c.Line);
      EXPECT_EQ(e.Col, c.Col);
      // Message puts the position in front of the text, for example: Zeile 1, Spalte 7:
      // Unbekannter Bezeichner "x".
      EXPECT_EQ(e.Message, QStringLiteral("Zeile %1, Spalte %2: %3").arg(c.Line).arg(c.Col).arg(QString::fromUtf8(c.Message)));
    }
  }
}

TEST(ScriptCompiler, NamesResolveInScopeOrder)
{
  TkpsRunner r;
  AddHost(r);
  r.Host.AddFunction(QStringLiteral("Length"), 0, 0, None);  // hides the standard routine
  r.Compile(QStringLiteral(
      "var Form: Integer; g: String;\n"
      "function Trim(s: String): String; begin Result := s end;\n"
      "procedure P(x: Integer); var g: Integer; begin g := x; x := MwSt end;\n"
      "function F: Integer; begin F := 1; Result := 2 end;\n"
      "begin Form := 1; g := Trim('a'); g := Length; g := Now; g := IntToStr(1); g := Integer(2) end."));
  // Routines are stored in the order of their declaration: Trim is 0, P is 1 and F is 2.
  const TkpsProgram &p = *r.Program;
  // locals hide globals, a global hides the host object of that name
  const auto &pBody = p.Routines[1]->Body->Stmts;
  const auto *gLocal = static_cast<const TkpsIdentExpr *>(static_cast<const TkpsAssign *>(pBody[0].get())->Target.get());
  EXPECT_EQ(gLocal->Binding.Kind, TkpsBindingKind::bkLocal);
  EXPECT_EQ(gLocal->Binding.Index, 1);  // slot 0 is the parameter
  // The binding of a constant carries its value, here the 19 registered for MwSt.
  EXPECT_EQ(FirstIdentIn(pBody[1].get())->Binding.Kind, TkpsBindingKind::bkConst);
  EXPECT_EQ(FirstIdentIn(pBody[1].get())->Binding.Value.I, 19);
  const auto &main = p.Main->Stmts;
  EXPECT_EQ(static_cast<const TkpsIdentExpr *>(static_cast<const TkpsAssign *>(main[0].get())->Target.get())->Binding.Kind,
            TkpsBindingKind::bkGlobal);
  // Tells what the name on the right of main statement AStmt is bound to. A call node is replaced
  // by its callee first, so a bare name and IntToStr(1) are handled alike.
  auto calleeKind = [&](int AStmt) {
    const auto *value = static_cast<const TkpsAssign *>(main[AStmt].get())->Value.get();
    if (value->NodeClass == TkpsNodeClass::ncCallExpr)
      value = static_cast<const TkpsCallExpr *>(value)->Callee.get();
    return static_cast<const TkpsIdentExpr *>(value)->Binding.Kind;
  };
  EXPECT_EQ(calleeKind(1), TkpsBindingKind::bkRoutine);   // the script's Trim
  EXPECT_EQ(calleeKind(2), TkpsBindingKind::bkHostFunc);  // the host's Length
  EXPECT_EQ(calleeKind(3), TkpsBindingKind::bkStdFunc);   // Now without parentheses is a call
  EXPECT_EQ(calleeKind(4), TkpsBindingKind::bkStdFunc);
  EXPECT_EQ(calleeKind(5), TkpsBindingKind::bkType);

  // function name and Result share slot 0
  const auto &fBody = p.Routines[2]->Body->Stmts;
  // F := 1 and Result := 2 must both hit slot 0; with two slots the returned value would depend on
  // which name the script used.
  for (int i = 0; i < 2; ++i) {
    const auto *t = static_cast<const TkpsIdentExpr *>(static_cast<const TkpsAssign *>(fBody[i].get())->Target.get());
    EXPECT_EQ(t->Binding.Kind, TkpsBindingKind::bkLocal);
    EXPECT_EQ(t->Binding.Index, 0);
  }
}

TEST(ScriptCompiler, FramesAndHandlerSlots)
{
  TkpsRunner r;
  r.Compile(QStringLiteral(
      "var E: Integer;\n"
      "function F(a: Integer; const b: String = 'x'): Integer;\n"
      "var l: Double = a;\n"
      "begin\n"
      "  try except on E: Exception do E := nil end;\n"
      "  try except on E: Exception do ; end;\n"
      "  E := 1\n"
      "end;\n"
      "begin try except on X: Exception do X := nil end end."));
  const TkpsRoutine &f = *r.Program->Routines[0];
  // Slot 0 belongs to Result, so the parameters of a function start at 1. A procedure has no
  // Result and starts at 0, as P in the previous test shows.
  EXPECT_EQ(f.FirstParamSlot, 1);
  EXPECT_EQ(f.SlotCount, 6);  // Result, a, b, l and two handler variables
  EXPECT_EQ(f.LocalNames, (std::vector<QString>{"Result", "a", "b", "l", "E", "E"}));
  // Locals leaves out Result and the parameters, so its first entry is l, which follows a in slot
  // 1 and b in slot 2.
  EXPECT_EQ(f.Locals[0]->Slot, 3);
  const auto *try1 = static_cast<const TkpsTry *>(f.Body->Stmts[0].get());
  const auto *try2 = static_cast<const TkpsTry *>(f.Body->Stmts[1].get());
  // The two handlers are never active together, yet each gets a slot of its own.
  EXPECT_EQ(try1->OnVar.Index, 4);
  EXPECT_EQ(try2->OnVar.Index, 5);
  // after the handlers E is the global again
  const auto *after = static_cast<const TkpsIdentExpr *>(static_cast<const TkpsAssign *>(f.Body->Stmts[2].get())->Target.get());
  EXPECT_EQ(after->Binding.Kind, TkpsBindingKind::bkGlobal);
  // a handler variable of the main block is a new global
  EXPECT_EQ(r.Program->GlobalNames, (std::vector<QString>{"E", "X"}));
  const auto *mainTry = static_cast<const TkpsTry *>(r.Program->Main->Stmts[0].get());
  EXPECT_EQ(mainTry->OnVar.Kind, TkpsBindingKind::bkGlobal);
  EXPECT_EQ(mainTry->OnVar.Index, 1);
}

// These forms have refused neighbours: a Char or Variant may drive a for loop where a Double may
// not, a class unknown to the compiler may follow "is" where a number may not, and Exit(1) is fine
// in a function but not in a procedure.
TEST(ScriptCompiler, AcceptedForms)
{
  for (const char *source : {
           "var i: Integer; begin for i := 1 to 2 do begin try break finally end end end.",
           "var c: Char; v: Variant; begin for c := 'a' to 'b' do ; for v := 1 to 2 do ; end.",
           "var o: TObject; b: Boolean; begin b := o is TGibtEsNicht end.",
           "var x: Integer; begin x := TTestItem.Create.Count; TTestItem.Create(1, 2).Free end.",
           "begin raise Exception.CreateFmt('%d', [1]) end.",
           "function F: Integer; begin Exit(1) end; begin F end.",
           "procedure P(a: Integer = 1; b: Integer = 2); begin end; begin P; P(1); P(1, 2) end.",
           "var s: String; begin s := ExceptionMessage; Rw := 3 end.",
       }) {
    TkpsRunner r;
    AddHost(r);
    const TkpsError e = r.ErrorOf(QString::fromUtf8(source), true);
    EXPECT_TRUE(e.Class.isEmpty()) << source << ": " << e.Message.toStdString();
  }
}
