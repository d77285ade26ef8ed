// The engine component as hosts use it: a small host with a QObject (properties, methods, an
// indexed property), registrations, compile / run / call, variables, output, limits, events
// and the error information.
#include "script/kivPascalScript.Engine.h"
#include "common/kivTestPrint.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

using namespace kivPascalScript;

namespace {

// The expected texts contain umlauts, so the literals are decoded as UTF-8 explicitly.
QString UEngine(const char *AText) { return QString::fromUtf8(AText); }

}  // namespace

// The host's object: a customer with properties, methods and the indexed property Notiz[i].
class TEngineKunde : public QObject, public IkpsIndexedProperties {
  Q_OBJECT
  Q_PROPERTY(QString Name READ Name WRITE SetName)
  Q_PROPERTY(double Umsatz READ Umsatz)
  Q_PROPERTY(int Count READ Count)

public:
  // Both arguments have defaults, because a script creates a customer with a bare
  // TEngineKunde.Create.
  explicit TEngineKunde(const QString &AName = QString(), double AUmsatz = 0)
      : FName(AName), FUmsatz(AUmsatz)
  {
    ++Alive;
  }
  ~TEngineKunde() override { --Alive; }

  QString Name() const { return FName; }
  void SetName(const QString &AValue) { FName = AValue; }
  double Umsatz() const { return FUmsatz; }
  int Count() const { return FNotizen.size(); }

  // Q_INVOKABLE lists the method in Qt's meta-object, where it can be found by name at run time.
  // With FName "Meier", Gruss('Hallo') gives "Hallo Meier".
  Q_INVOKABLE QString Gruss(const QString &AAnrede) const { return AAnrede + u' ' + FName; }
  Q_INVOKABLE void Notiere(const QString &AText) { FNotizen << AText; }

  // Declares a single property with one int index and string values. As the default property it is
  // reached as Kunde[1], without its name. As the only one it lets the read and write methods
  // below ignore their first argument.
  QList<TkpsIndexedPropertyInfo> KpsIndexedProperties() const override
  {
    TkpsIndexedPropertyInfo notiz;
    notiz.Name = QStringLiteral("Notiz");
    notiz.IsDefault = true;
    notiz.IndexTypes = {QMetaType::fromType<int>()};
    notiz.ValueType = QMetaType::fromType<QString>();
    notiz.Writable = true;
    return {notiz};
  }
  // QStringList::value gives an empty string for an index outside the list, so reading past the
  // end does not fail, while writing does.
  QVariant KpsReadIndexed(int, const QVariantList &AIndexes) override { return FNotizen.value(AIndexes.at(0).toInt()); }
  void KpsWriteIndexed(int, const QVariantList &AIndexes, const QVariant &AValue) override
  {
    const int i = AIndexes.at(0).toInt();
    // An index equal to the size is refused as well: writing replaces an existing note, and
    // appending is left to Notiere.
    if (i < 0 || i >= FNotizen.size())
      throw EArgumentOutOfRangeException(QStringLiteral("Notiz %1 gibt es nicht.").arg(i));
    FNotizen[i] = AValue.toString();
  }

  QString FName;
  double FUmsatz = 0;
  QStringList FNotizen;
  // Number of instances now alive, kept by the constructor and destructor. The fixture's own Kunde
  // accounts for 1, so a test reads 2 while one customer created by a script exists.
  static int Alive;
};

int TEngineKunde::Alive = 0;

namespace {

// GoogleTest builds a new fixture for each test, so each one starts with an engine without a
// script and with the customer Meier.
class ScriptEngine : public ::testing::Test {
protected:
  TkivPascalScript E;
  TEngineKunde Kunde{QStringLiteral("Meier"), 1250.5};

  void SetSource(const char *ASource) { E.SetScriptText(QString::fromUtf8(ASource)); }

  // GetVariable raises for an unknown name, so a misspelt variable fails the test instead of
  // reading as null.
  TkpsValue Global(const char *AName) { return E.GetVariable(QString::fromUtf8(AName)); }
};

TEST_F(ScriptEngine, HostSequenceReachesEveryKindOfRegistration)
{
  int gesetzt = 0;
  E.RegisterFunction(QStringLiteral("Doppelt"), 1, 1, [](TkpsArgs A) { return TkpsValue::FromInt(A[0].AsInt() * 2); });
  E.RegisterProcedure(QStringLiteral("Merke"), 1, 1, [&](TkpsArgs A) {
    gesetzt = static_cast<int>(A[0].AsInt());
    return TkpsValue::Null();
  });
  int zaehler = 7;
  // Both accessors capture zaehler by reference: the script's Zaehler := Zaehler + 1 reads 7 and
  // writes 8 into the C++ variable, which must therefore outlive the runs below.
  E.RegisterVariable(QStringLiteral("Zaehler"), [&] { return TkpsValue::FromInt(zaehler); },
                     [&](const TkpsValue &V) { zaehler = static_cast<int>(V.AsInt()); });
  E.RegisterVariable(QStringLiteral("Nur"), [] { return TkpsValue::FromString(QStringLiteral("fest")); });
  E.RegisterObject(QStringLiteral("Kunde"), &Kunde);
  E.RegisterConstant(QStringLiteral("MwSt"), TkpsValue::FromInt(19));
  E.RegisterClass<TEngineKunde>();
  Kunde.FNotizen = {QStringLiteral("eins"), QStringLiteral("zwei")};
  // The checks depend on the order of these statements: Gruss runs before the rename and still
  // says Meier, the loop runs after note 1 became ZWEI but before drei is added, and Count is read
  // after that.
  SetSource(R"(var d, n: Integer; g, alle, erste, neu: String; k: TEngineKunde;
begin
  d := Doppelt(21);
  Merke(d + MwSt);
  Zaehler := Zaehler + 1;
  g := Kunde.Gruss('Hallo') + '/' + Nur;
  Kunde.Name := 'Schulz';
  Kunde[1] := 'ZWEI';
  for erste in Kunde do alle := alle + erste + ',';
  Kunde.Notiere('drei');
  n := Kunde.Count;
  k := TEngineKunde.Create;
  k.Name := 'neu';
  neu := k.ClassName + ':' + k.Name;
  WriteLn(FloatToStr(Kunde.Umsatz));
end.)");
  ASSERT_TRUE(E.Run()) << E.LastError().FullMessage.toStdString();
  EXPECT_EQ(Global("d").AsInt(), 42);
  // Doppelt(21) gives 42, and MwSt adds 19.
  EXPECT_EQ(gesetzt, 61);
  EXPECT_EQ(zaehler, 8);
  EXPECT_EQ(Global("g").AsString(), UEngine("Hallo Meier/fest"));
  EXPECT_EQ(Kunde.FName, UEngine("Schulz"));
  EXPECT_EQ(Global("alle").AsString(), UEngine("eins,ZWEI,"));
  EXPECT_EQ(Global("n").AsInt(), 3);
  EXPECT_EQ(Global("neu").AsString(), UEngine("TEngineKunde:neu"));
  // the standard library formats with the German settings the engine starts with
  EXPECT_EQ(E.Output(), QStringList{UEngine("1250,5")});
  // an object the script created lives until the next run; the registered one is never freed
  EXPECT_EQ(TEngineKunde::Alive, 2);
  // The second run frees the k of the first and creates another, so the count stays at 2 instead
  // of rising to 3. Reset frees without creating and leaves the fixture's Kunde alone.
  ASSERT_TRUE(E.Run());
  EXPECT_EQ(TEngineKunde::Alive, 2);
  E.Reset();
  EXPECT_EQ(TEngineKunde::Alive, 1);
}

TEST_F(ScriptEngine, OwnerFreesEngineAndTheObjectsItsScriptCreated)
{
  auto owner = std::make_unique<QObject>();
  // A QPointer turns null when its object is destroyed, which lets the test ask about the engine
  // after the owner has deleted it.
  QPointer<TkivPascalScript> engine = new TkivPascalScript(owner.get());
  engine->RegisterClass<TEngineKunde>();
  engine->SetScriptText(QStringLiteral("var k: TEngineKunde;\nbegin k := TEngineKunde.Create; end."));
  ASSERT_TRUE(engine->Run());
  EXPECT_EQ(TEngineKunde::Alive, 2);
  // Qt deletes the engine as a child of the owner, and the engine takes the script's customer with
  // it, from 2 instances down to 1.
  owner.reset();
  EXPECT_TRUE(engine.isNull());
  EXPECT_EQ(TEngineKunde::Alive, 1);
}

TEST_F(ScriptEngine, CompileErrorIsReportedWithPositionAndRaisedByCall)
{
  EXPECT_FALSE(E.Compiled());
  SetSource("procedure P;\nbegin\nend;\n\nbegin\n  x := 1;\nend.");
  // Run compiles an unloaded script first. A compile error makes it return false and is recorded,
  // not raised.
  EXPECT_FALSE(E.Run());
  const TkpsErrorInfo &e = E.LastError();
  EXPECT_TRUE(e.IsCompileError);
  EXPECT_EQ(e.Line, 6);
  EXPECT_EQ(e.Col, 3);
  EXPECT_EQ(e.Message, UEngine("Unbekannter Bezeichner \"x\"."));
  EXPECT_EQ(e.FullMessage, UEngine("Zeile 6, Spalte 3: Unbekannter Bezeichner \"x\"."));
  EXPECT_TRUE(e.CallStack.isEmpty());
  EXPECT_FALSE(E.Compiled());
  EXPECT_FALSE(E.Compile());
  // P on its own would compile, but a program is loaded as a whole or not at all, so no routine is
  // listed.
  EXPECT_TRUE(E.Routines().isEmpty());
  EXPECT_FALSE(E.RoutineExists(QStringLiteral("P")));
  // Call raises what Run merely records, and the text of the exception is the one with the
  // position in front.
  try {
    E.Call(QStringLiteral("P"));
    FAIL() << "Call after a failed compilation must raise";
  } catch (const EkpsCompileError &x) {
    EXPECT_EQ(x.Message(), UEngine("Zeile 6, Spalte 3: Unbekannter Bezeichner \"x\"."));
    EXPECT_EQ(x.Line(), 6);
  }
  // Reading reports an unknown variable even though the script failed to compile. Writing, further
  // down, prepares the program first and so raises the compile error instead.
  try {
    E.GetVariable(QStringLiteral("x"));
    FAIL();
  } catch (const EkpsError &x) {
    EXPECT_EQ(x.Message(), UEngine("Globale Variable x gibt es nicht."));
  }
  try {
    E.SetVariable(QStringLiteral("x"), TkpsValue::FromInt(1));
    FAIL();
  } catch (const EkpsError &x) {
    EXPECT_EQ(x.Message(), UEngine("Zeile 6, Spalte 3: Unbekannter Bezeichner \"x\"."));
  }
  // a lexer error arrives the same way
  SetSource("begin\n  WriteLn('offen);\nend.");
  // The string is still open at the end of the second script line, and that is the line reported.
  EXPECT_FALSE(E.Compile());
  EXPECT_TRUE(E.LastError().IsCompileError);
  EXPECT_EQ(E.LastError().Line, 2);
  // a successful compilation clears the error
  SetSource("begin end.");
  EXPECT_TRUE(E.Compile());
  EXPECT_TRUE(E.LastError().FullMessage.isEmpty());
  EXPECT_FALSE(E.LastError().IsCompileError);
}

TEST_F(ScriptEngine, RuntimeErrorsCarryPositionAndCallStackAndKeepGlobals)
{
  E.RegisterFunction(QStringLiteral("HostFehler"), 0, 0, [](TkpsArgs) -> TkpsValue {
    throw EConvertError(QStringLiteral("Host sagt nein."));
  });
  // Throws an int, which a handler for an exception class cannot catch; the engine must still end
  // the run with an error.
  E.RegisterFunction(QStringLiteral("Fremd"), 0, 0, [](TkpsArgs) -> TkpsValue { throw 42; });
  // Pruefe sets n to 5 and then divides by n - 5, so the run fails in the fifth line of the
  // script, in a call made from the ninth.
  SetSource(R"(var n, z: Integer;
procedure Pruefe;
begin
  n := 5;
  z := 10 div (n - 5);
end;
begin
  n := 1;
  Pruefe;
end.)");
  EXPECT_FALSE(E.Run());
  // Taken as a copy, so the checks stay on this failure whatever later calls do to the engine's
  // error.
  TkpsErrorInfo e = E.LastError();
  EXPECT_FALSE(e.IsCompileError);
  EXPECT_EQ(e.Line, 5);
  EXPECT_EQ(e.Message, UEngine("Division durch null."));
  EXPECT_TRUE(e.FullMessage.startsWith(UEngine("Zeile 5, Spalte ")));
  // The stack reads from the innermost routine outwards, each entry with the line it had reached.
  EXPECT_EQ(e.CallStack, UEngine("Pruefe (Zeile 5) <- Hauptprogramm (Zeile 9)"));
  EXPECT_EQ(Global("n").AsInt(), 5);  // as at the failure
  // a successful run does not clear the error; only Compile does
  SetSource("begin end.");
  ASSERT_TRUE(E.Compile());
  ASSERT_TRUE(E.Run());
  EXPECT_TRUE(E.LastError().Message.isEmpty());

  SetSource("var s: String;\nbegin\n  s := 'x';\n  HostFehler;\nend.");
  EXPECT_FALSE(E.Run());
  EXPECT_EQ(E.LastError().Message, UEngine("Host sagt nein."));
  // The host's exception knows nothing of script lines; the engine adds the line of the statement
  // that made the call.
  EXPECT_EQ(E.LastError().Line, 4);
  EXPECT_EQ(E.LastError().CallStack, UEngine("Hauptprogramm (Zeile 4)"));
  // something that is not an exception class at all still fails in order
  SetSource("begin\n  Fremd;\nend.");
  EXPECT_FALSE(E.Run());
  EXPECT_EQ(E.LastError().Message, UEngine("Unbekannter Fehler."));
  EXPECT_EQ(E.LastError().FullMessage, UEngine("Unbekannter Fehler."));
  // For a foreign throw no position is recorded, so the line is 0 and FullMessage has no prefix.
  EXPECT_EQ(E.LastError().Line, 0);
  EXPECT_FALSE(E.LastError().IsCompileError);
  // Starts as 1, so that the check for null proves that a failed TryCall overwrites the result.
  TkpsValue r = TkpsValue::FromInt(1);
  SetSource("procedure P; begin Fremd end; begin end.");
  EXPECT_FALSE(E.TryCall(QStringLiteral("P"), {}, r));
  EXPECT_TRUE(r.IsNull());
  EXPECT_EQ(E.LastError().Message, UEngine("Unbekannter Fehler."));
}

TEST_F(ScriptEngine, CallAndTryCallKeepGlobalsWhileRunStartsFresh)
{
  SetSource(R"(var n: Integer = 10; log: String;
function Add(a: Integer; b: Integer = 1): Integer;
begin
  n := n + a + b;
  Result := n;
end;
procedure Nichts; begin end;
begin
  n := n + 1;
end.)");
  ASSERT_TRUE(E.Compile());
  TkpsValue v;
  EXPECT_FALSE(E.TryGetVariable(QStringLiteral("n"), v));  // no globals before the first run
  EXPECT_TRUE(v.IsNull());
  ASSERT_TRUE(E.Run());
  // The initialiser gives 10 and the main block raises it to 11. "N" finds n because names ignore
  // case.
  ASSERT_TRUE(E.TryGetVariable(QStringLiteral("N"), v));
  EXPECT_EQ(v.AsInt(), 11);
  ASSERT_TRUE(E.Run());
  EXPECT_EQ(Global("n").AsInt(), 11);  // fresh globals again
  // b falls back to its default: 11 + 5 + 1 = 17. The next call goes on from there and converts
  // the text "2" to an Integer: 17 + 1 + 2 = 20.
  EXPECT_EQ(E.Call(QStringLiteral("add"), {TkpsValue::FromInt(5)}).AsInt(), 17);
  EXPECT_EQ(E.Call(QStringLiteral("Add"), {TkpsValue::FromInt(1), TkpsValue::FromString(QStringLiteral("2"))}).AsInt(), 20);
  EXPECT_TRUE(E.Call(QStringLiteral("Nichts")).IsNull());
  EXPECT_FALSE(E.TryGetVariable(QStringLiteral("gibtsnicht"), v));

  struct TCase {
    const char *Name;
    std::vector<TkpsValue> Args;
    const char *Message;
  };
  // The message names the length of the full parameter list, so Add is said to expect 2 arguments
  // although b has a default.
  const TCase cases[] = {
      {"Fehlt", {}, "Das Skript enthält keine Routine Fehlt."},
      {"Add", {}, "Add erwartet 2 Argument(e), übergeben: 0."},
      {"Add", {TkpsValue::FromInt(1), TkpsValue::FromInt(2), TkpsValue::FromInt(3)}, "Add erwartet 2 Argument(e), übergeben: 3."},
  };
  for (const TCase &c : cases) {
    // Any value but null would do here: it shows that the failed call resets the result.
    v = TkpsValue::FromInt(99);
    EXPECT_FALSE(E.TryCall(UEngine(c.Name), TkpsArgs(c.Args.data(), c.Args.size()), v)) << c.Message;
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(E.LastError().Message, UEngine(c.Message));
    EXPECT_FALSE(E.LastError().IsCompileError);
    EXPECT_THROW(E.Call(UEngine(c.Name), TkpsArgs(c.Args.data(), c.Args.size())), EkpsRuntimeError);
  }
  // The refused calls did not reach the body of Add, so n is still 20 and this one gives 20 + 0 +
  // 1 = 21.
  ASSERT_TRUE(E.TryCall(QStringLiteral("Add"), {TkpsValue::FromInt(0)}, v));
  EXPECT_EQ(v.AsInt(), 21);
  // Call compiles on demand and keeps the initialised globals' values from their initialisers
  SetSource("var n: Integer = 3;\nfunction Get: Integer; begin Result := n; n := n * 2 end;\nbegin end.");
  EXPECT_FALSE(E.Compiled());
  // The first call compiles the script, finds n at its initial 3 and doubles it afterwards, which
  // leaves 6 for the second call.
  EXPECT_EQ(E.Call(QStringLiteral("Get")).AsInt(), 3);
  EXPECT_TRUE(E.Compiled());
  EXPECT_EQ(E.Call(QStringLiteral("Get")).AsInt(), 6);
}

TEST_F(ScriptEngine, VariablesAreConvertedAndUnknownNamesRefused)
{
  SetSource("var n: Integer; s: String; f: Double;\nbegin n := n + 1; end.");
  // SetVariable before any run initialises the globals first
  E.SetVariable(QStringLiteral("S"), TkpsValue::FromInt(12));
  // A value is converted to the declared type of the variable: the text 41 becomes an Integer, the
  // number 12 a String and the 2 a Double.
  E.SetVariable(QStringLiteral("n"), TkpsValue::FromString(QStringLiteral("41")));
  E.SetVariable(QStringLiteral("f"), TkpsValue::FromInt(2));
  EXPECT_EQ(Global("s").Kind, TkpsKind::nkString);
  EXPECT_EQ(Global("s").AsString(), UEngine("12"));
  EXPECT_EQ(Global("n").Kind, TkpsKind::nkInt);
  // Still 41 and not 42, because preparing the globals does not run the main block with its n := n
  // + 1.
  EXPECT_EQ(Global("n").AsInt(), 41);
  EXPECT_EQ(Global("f").Kind, TkpsKind::nkFloat);
  try {
    E.GetVariable(QStringLiteral("Fehlt"));
    FAIL();
  } catch (const EkpsError &x) {
    EXPECT_EQ(x.Message(), UEngine("Globale Variable Fehlt gibt es nicht."));
    EXPECT_EQ(x.Line(), 0);
  }
  // an unknown name initialises the interpreter, then fails
  try {
    E.SetVariable(QStringLiteral("Fehlt"), TkpsValue::FromInt(1));
    FAIL();
  } catch (const EkpsError &x) {
    EXPECT_EQ(x.Message(), UEngine("Globale Variable Fehlt gibt es nicht."));
  }
  // The refused assignment has set the globals back to their starting values, so the 41 from
  // before is gone.
  EXPECT_EQ(Global("n").AsInt(), 0);
  const QStringList vars = E.CurrentVariables();
  // One name=value entry per global in the order of declaration. Strings stand in quotes, which
  // keeps an empty one visible.
  EXPECT_EQ(vars, (QStringList{UEngine("n=0"), UEngine("s=''"), UEngine("f=0")}));
}

TEST_F(ScriptEngine, RegistrationsUnloadButSetObjectOfAKnownNameDoesNot)
{
  TEngineKunde andere(QStringLiteral("Huber"));
  E.RegisterObject(QStringLiteral("Kunde"), &Kunde);
  SetSource("function Wer: String; begin Result := Kunde.Name end;\nbegin end.");
  ASSERT_TRUE(E.Compile());
  // For a known name, matched without regard to case, the object behind it is swapped. The
  // compiled program stays loaded and reaches the new customer in the next call.
  E.SetObject(QStringLiteral("KUNDE"), &andere);
  EXPECT_TRUE(E.Compiled());
  EXPECT_EQ(E.Call(QStringLiteral("Wer")).AsString(), UEngine("Huber"));
  E.SetObject(QStringLiteral("Zweiter"), &Kunde);  // new name: unloads
  EXPECT_FALSE(E.Compiled());
  ASSERT_TRUE(E.Compile());

  // every other registration unloads, and the next compilation sees it
  SetSource("function F: Integer; begin Result := Neu(1) end;\nbegin end.");
  // Neu is still unknown here, which makes the successful call further down proof that the
  // registration was seen.
  EXPECT_FALSE(E.Compile());
  E.RegisterFunction(QStringLiteral("Neu"), 1, 1, [](TkpsArgs A) { return TkpsValue::FromInt(A[0].AsInt() + 100); });
  EXPECT_FALSE(E.Compiled());
  // Call compiles the unloaded script by itself, and Neu(1) gives 1 + 100.
  EXPECT_EQ(E.Call(QStringLiteral("F")).AsInt(), 101);
  E.RegisterConstant(QStringLiteral("K"), TkpsValue::FromInt(1));
  EXPECT_FALSE(E.Compiled());
  // The program has to be loaded again at this point; otherwise the check after the failed
  // registration could not show that it was unloaded.
  ASSERT_TRUE(E.Compile());
  // a registration error reaches the host; the program is unloaded all the same
  try {
    // Variables and functions of the host share one set of names that ignores case, so "neu"
    // collides with the function Neu.
    E.RegisterVariable(QStringLiteral("neu"), [] { return TkpsValue(); });
    FAIL();
  } catch (const EkpsError &x) {
    EXPECT_EQ(x.Message(), UEngine("\"neu\" ist bereits als Funktion registriert."));
  }
  EXPECT_FALSE(E.Compiled());
  EXPECT_THROW(E.RegisterFunction(QStringLiteral("1x"), 0, 0, nullptr), EkpsError);
  // host names may shadow the standard library; ClearRegistrations keeps the standard library
  E.RegisterFunction(QStringLiteral("IntToStr"), 1, 1, [](TkpsArgs) { return TkpsValue::FromString(QStringLiteral("host")); });
  SetSource("var s: String;\nbegin s := IntToStr(5) end.");
  ASSERT_TRUE(E.Run());
  EXPECT_EQ(Global("s").AsString(), UEngine("host"));
  E.ClearRegistrations();
  EXPECT_FALSE(E.Compiled());
  EXPECT_EQ(E.HostRegistry().FunctionCount(), 0);
  // The script text survives ClearRegistrations. Run compiles it anew, and IntToStr now binds to
  // the standard routine.
  ASSERT_TRUE(E.Run());
  EXPECT_EQ(Global("s").AsString(), UEngine("5"));
}

TEST_F(ScriptEngine, WhileRunningTheEngineRefusesWhatWouldPullTheProgramAway)
{
  QString refused;
  // The refusal is caught inside the callback, so the script goes on running and the message can
  // be checked after the run.
  E.RegisterProcedure(QStringLiteral("Registriere"), 0, 0, [&](TkpsArgs) {
    try {
      E.RegisterFunction(QStringLiteral("Spaet"), 0, 0, [](TkpsArgs) { return TkpsValue(); });
    } catch (const EkpsError &x) {
      refused = x.Message();
    }
    return TkpsValue();
  });
  QStringList log;
  E.RegisterProcedure(QStringLiteral("Zurueck"), 0, 0, [&](TkpsArgs) {
    // Calling back into the running program is allowed. Hilfe(2) returns 2 * 21 = 42, and the
    // globals are shared, so n then reads as the 7 set just before.
    log << E.Call(QStringLiteral("Hilfe"), {TkpsValue::FromInt(2)}).AsString();
    TkpsValue v;
    log << (E.TryGetVariable(QStringLiteral("n"), v) ? v.AsString() : QStringLiteral("-"));
    E.SetVariable(QStringLiteral("n"), TkpsValue::FromInt(100));  // existing global: allowed
    log << (E.Running() ? QStringLiteral("laeuft") : QStringLiteral("steht"));
    // A nested Run returns false and records its message, whereas Reset and Compile below raise
    // theirs.
    log << (E.Run() ? QStringLiteral("run") : E.LastError().Message);
    try {
      E.Reset();
    } catch (const EkpsError &x) {
      log << x.Message();
    }
    try {
      // Outside a run, an unknown name sets the globals back before it fails. Here they must stay
      // as they are, which the final value of n confirms.
      E.SetVariable(QStringLiteral("fehlt"), TkpsValue::FromInt(1));
    } catch (const EkpsError &x) {
      log << x.Message();
    }
    try {
      E.Compile();
    } catch (const EkpsError &x) {
      log << x.Message();
    }
    E.SetScriptText(QStringLiteral("begin end."));  // ignored while running
    log << (E.Compiled() ? QStringLiteral("kompiliert") : QStringLiteral("entladen"));
    return TkpsValue();
  });
  SetSource(R"(var n: Integer;
function Hilfe(x: Integer): Integer; begin Result := x * 21 end;
begin
  n := 7;
  Registriere;
  Zurueck;
  n := n + 1;
end.)");
  ASSERT_TRUE(E.Run()) << E.LastError().FullMessage.toStdString();
  EXPECT_FALSE(E.Running());
  EXPECT_EQ(refused, UEngine("Das Skript läuft noch."));
  // An index of -1 means not found: the refused function has left no entry behind.
  EXPECT_EQ(E.HostRegistry().FindFunction(QStringLiteral("Spaet")), -1);
  EXPECT_EQ(log, (QStringList{UEngine("42"), UEngine("7"), UEngine("laeuft"), UEngine("Das Skript läuft noch."), UEngine("Das Skript läuft noch."),
                              UEngine("Globale Variable fehlt gibt es nicht."), UEngine("Das Skript läuft noch."), UEngine("kompiliert")}));
  // The 100 written by the callback, plus the script's own n := n + 1 after it.
  EXPECT_EQ(Global("n").AsInt(), 101);
  // the old program is still compiled after the run; the ignored text is the engine's script now
  EXPECT_TRUE(E.Compiled());
  EXPECT_TRUE(E.RoutineExists(QStringLiteral("hilfe")));
  EXPECT_EQ(E.ScriptText(), UEngine("begin end."));
  // the refused nested Run recorded its error, the outer run succeeded all the same
  EXPECT_EQ(E.LastError().Message, UEngine("Das Skript läuft noch."));
}

TEST_F(ScriptEngine, OutputCollectsCompletedLinesAndKeepsThePendingText)
{
  QStringList seen;
  QObject *sender = nullptr;
  // Called with each completed line and with the engine as sender. Text from Write waits until a
  // WriteLn completes it.
  E.OnOutput = [&](QObject *ASender, const QString &AText) {
    sender = ASender;
    seen << AText;
  };
  // The a waits until WriteLn('b') completes "ab", the bare WriteLn completes an empty line, and
  // Write('c', 1) joins its arguments without a separator and stays pending.
  SetSource("begin\n  Write('a');\n  WriteLn('b');\n  WriteLn;\n  Write('c', 1);\nend.");
  ASSERT_TRUE(E.Run());
  EXPECT_EQ(E.Output(), (QStringList{UEngine("ab"), QString()}));
  EXPECT_EQ(seen, E.Output());
  EXPECT_EQ(sender, &E);
  EXPECT_EQ(E.PendingOutput(), UEngine("c1"));
  // output is not cleared by a run; the pending text is completed by the next WriteLn
  SetSource("begin WriteLn('d') end.");
  ASSERT_TRUE(E.Run());
  EXPECT_EQ(E.Output(), (QStringList{UEngine("ab"), QString(), UEngine("c1d")}));
  E.Reset();
  EXPECT_TRUE(E.Output().isEmpty());
  EXPECT_TRUE(E.PendingOutput().isEmpty());
}

TEST_F(ScriptEngine, CheckLeavesTheCompiledProgramAndLastErrorAlone)
{
  SetSource("var s: String;\nbegin s := 'x' end.");
  ASSERT_TRUE(E.Compile());
  TkpsErrorInfo err;
  // A leftover value, which shows that a successful Check resets the structure it is given.
  err.Line = 99;
  EXPECT_TRUE(E.Check(QStringLiteral("begin WriteLn(IntToStr(1)) end."), err));
  EXPECT_EQ(err.Line, 0);
  EXPECT_TRUE(err.Message.isEmpty());
  EXPECT_FALSE(E.Check(QStringLiteral("begin\n  Unbekannt(1);\nend."), err));
  EXPECT_TRUE(err.IsCompileError);
  EXPECT_EQ(err.Line, 2);
  EXPECT_EQ(err.Col, 3);
  EXPECT_EQ(err.FullMessage, UEngine("Zeile 2, Spalte 3: ") + err.Message);
  EXPECT_TRUE(E.Compiled());
  EXPECT_TRUE(E.LastError().Message.isEmpty());
  // Check binds against the host's registrations too
  E.RegisterFunction(QStringLiteral("Unbekannt"), 1, 1, [](TkpsArgs) { return TkpsValue(); });
  // This is the same text that failed above; the registration in between makes the difference.
  EXPECT_TRUE(E.Check(QStringLiteral("begin\n  Unbekannt(1);\nend."), err));
}

TEST_F(ScriptEngine, RoutinesAreListedAsDeclared)
{
  SetSource(R"(var x: Integer;
procedure FormBeforeSave;
begin
end;

function Pruefe(a: Integer; b: String = 'x'): Boolean;
begin
  Result := True;
end;
begin end.)");
  EXPECT_FALSE(E.Compiled());
  // Asking for the routines compiles the script on demand, as the later check of Compiled
  // confirms.
  const QList<TkpsRoutineInfo> r = E.Routines();
  // An ASSERT and not an EXPECT, because the accesses to r[0] and r[1] below need both entries to
  // exist.
  ASSERT_EQ(r.size(), 2);
  EXPECT_EQ(r[0].Name, UEngine("FormBeforeSave"));
  EXPECT_FALSE(r[0].IsFunction);
  EXPECT_EQ(r[0].ParamCount, 0);
  EXPECT_EQ(r[0].Line, 2);
  EXPECT_EQ(r[1].Name, UEngine("Pruefe"));
  EXPECT_TRUE(r[1].IsFunction);
  // The count includes b, although it has a default value.
  EXPECT_EQ(r[1].ParamCount, 2);
  EXPECT_EQ(r[1].Line, 6);
  EXPECT_TRUE(E.Compiled());
  EXPECT_TRUE(E.RoutineExists(QStringLiteral("PRUEFE")));
  EXPECT_FALSE(E.RoutineExists(QStringLiteral("x")));
}

// A sixty-character script that doubles a text 27 times once took hundreds of megabytes: with a
// string limit each way of growing a text stops before the text is built, with the same message.
TEST_F(ScriptEngine, StringLimitStopsGrowingTexts)
{
  // Without a setting the limit is 0, which means none.
  EXPECT_EQ(E.MaxStringLength(), 0);
  E.SetMaxStringLength(1000);
  // Doubling 'ab' 27 times would give 2 * 2^27 = 268435456 characters. With a limit of 1000 the
  // loop gets as far as 512 and stops at the step to 1024. The other two scripts ask for their
  // full length at once.
  const char *faelle[] = {
      "var s: String; i: Integer;\nbegin\n  s := 'ab';\n  for i := 1 to 27 do s := s + s;\nend.",
      "var s: String;\nbegin\n  SetLength(s, 2000000000);\nend.",
      "var s: String;\nbegin\n  s := StringOfChar('a', 2000000000);\nend.",
  };
  for (const char *f : faelle) {
    SetSource(f);
    EXPECT_FALSE(E.Run()) << f;
    EXPECT_EQ(E.LastError().Message, UEngine("Zeichenkette zu lang (höchstens 1000 Zeichen).")) << f;
  }
  // Within the limit, and without one, the same growth runs.
  SetSource("var s: String; i: Integer;\nbegin\n  s := 'ab';\n  for i := 1 to 8 do s := s + s;\nend.");
  // Eight doublings give 2 * 2^8 = 512 characters, the largest size in this series that fits below
  // 1000.
  EXPECT_TRUE(E.Run()) << E.LastError().Message.toStdString();
  E.SetMaxStringLength(0);
  SetSource("var s: String;\nbegin\n  SetLength(s, 5000);\nend.");
  EXPECT_TRUE(E.Run());
  // The limit holds for the run only.
  EXPECT_EQ(KpsMaxStringLength(), 0);
}

TEST_F(ScriptEngine, LimitsStopAndEvents)
{
  EXPECT_EQ(E.MaxSteps(), 10000000);
  EXPECT_EQ(E.MaxDepth(), 200);
  EXPECT_EQ(E.Steps(), 0);
  EXPECT_EQ(E.CurrentLine(), 0);
  SetSource("begin\n  while True do;\nend.");
  E.SetMaxSteps(100);
  EXPECT_FALSE(E.Run());
  EXPECT_EQ(E.LastError().Message, UEngine("Schrittlimit von 100 überschritten (Endlosschleife?)."));
  EXPECT_EQ(E.LastError().Line, 2);
  // The step that breaks the limit is still counted, hence 101 and not 100.
  EXPECT_EQ(E.Steps(), 101);
  EXPECT_EQ(E.CurrentLine(), 2);

  // no limit: runs until the step event stops it
  E.SetMaxSteps(0);
  int steps = 0;
  QObject *sender = nullptr;
  E.OnStep = [&](QObject *ASender, int) {
    sender = ASender;
    if (++steps == 5000)
      E.Stop();
  };
  EXPECT_FALSE(E.Run());
  EXPECT_EQ(E.LastError().Message, UEngine("Ausführung abgebrochen."));
  // Stop takes effect before a further step is reported, so the counter ends exactly where the
  // handler called it.
  EXPECT_EQ(steps, 5000);
  EXPECT_EQ(sender, &E);
  // a script's try-except does not catch the stop
  SetSource("var n: Integer;\nbegin\n  try\n    while True do n := n + 1;\n  except\n    n := -1;\n  end;\nend.");
  // The handler compares for equality, so the counter has to go back to 0. Left at 5000 it would
  // not match during this run, and with the step limit off the loop would go on.
  steps = 0;
  EXPECT_FALSE(E.Run());
  EXPECT_EQ(E.LastError().Message, UEngine("Ausführung abgebrochen."));
  // The except branch would have left -1, so a positive n proves that it did not run.
  EXPECT_GT(Global("n").AsInt(), 0);
  E.OnStep = nullptr;

  SetSource("procedure R(n: Integer); begin R(n + 1) end;\nbegin R(0) end.");
  // The step limit is still off here, so it is the depth limit that ends the recursion.
  E.SetMaxDepth(10);
  EXPECT_FALSE(E.Run());
  EXPECT_EQ(E.LastError().Message, UEngine("Aufruftiefe 10 überschritten (Rekursion ohne Ende?)."));

  // break points: the host edits the list, OnBreak sees the lines
  SetSource("var i, n: Integer;\nbegin\n  for i := 1 to 3 do\n    n := n + i;\n  n := n * 2;\nend.");
  QList<int> hits;
  E.OnBreak = [&](QObject *ASender, int ALine) {
    EXPECT_EQ(ASender, &E);
    hits << ALine;
  };
  // Breakpoints() gives access to the engine's own list. The loop body in the fourth script line
  // hits three times and the statement after it once; n ends as (1 + 2 + 3) * 2 = 12.
  E.Breakpoints() << 4 << 5;
  ASSERT_TRUE(E.Run());
  EXPECT_EQ(hits, (QList<int>{4, 4, 4, 5}));
  EXPECT_EQ(Global("n").AsInt(), 12);
  E.Breakpoints().clear();
  hits.clear();
  ASSERT_TRUE(E.Run());
  EXPECT_TRUE(hits.isEmpty());
}

TEST_F(ScriptEngine, StepsAccumulateOverCallsUntilTheNextRun)
{
  SetSource("var n: Integer;\nprocedure Arbeit; var i: Integer; begin for i := 1 to 30 do n := n + 1 end;\nbegin end.");
  // The limit leaves room for one call of Arbeit with its 30 rounds but not for two: the steps of
  // the first call still count during the second, until Run starts from zero.
  E.SetMaxSteps(100);
  ASSERT_TRUE(E.Run());
  TkpsValue r;
  EXPECT_TRUE(E.TryCall(QStringLiteral("Arbeit"), {}, r));
  EXPECT_FALSE(E.TryCall(QStringLiteral("Arbeit"), {}, r));
  EXPECT_EQ(E.LastError().Message, UEngine("Schrittlimit von 100 überschritten (Endlosschleife?)."));
  ASSERT_TRUE(E.Run());
  EXPECT_TRUE(E.TryCall(QStringLiteral("Arbeit"), {}, r));
}

TEST_F(ScriptEngine, FormatSettingsChangesApplyToLaterCalls)
{
  SetSource("var s: String;\nbegin s := FloatToStr(1.5) + ' ' + DateToStr(EncodeDate(2024, 3, 9)) end.");
  ASSERT_TRUE(E.Run());
  EXPECT_EQ(Global("s").AsString(), UEngine("1,5 09.03.2024"));
  // FormatSettings() hands out the engine's own settings, so this changes them in place. The copy
  // taken next already holds the point and adds the date format to it.
  E.FormatSettings().DecimalSeparator = u'.';
  TFormatSettings iso = E.FormatSettings();
  iso.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
  iso.DateSeparator = u'-';
  E.SetFormatSettings(iso);
  // The settings are consulted while the script runs and are not bound at compile time, so the
  // program can stay loaded.
  EXPECT_TRUE(E.Compiled());
  ASSERT_TRUE(E.Run());
  EXPECT_EQ(Global("s").AsString(), UEngine("1.5 2024-03-09"));
}

TEST_F(ScriptEngine, ScriptTextSplitsAtEveryKindOfLineBreak)
{
  E.SetScriptText(QStringLiteral("var a: Integer;\r\nbegin\r  a := 1;\n  b := 2;\nend.\n"));
  // The pair \r\n counts as one break, a lone \r or \n as one each, and the break at the very end
  // adds no sixth line.
  EXPECT_EQ(E.Script().size(), 5);
  EXPECT_FALSE(E.Compile());
  // The unknown b comes after one break of each kind, so miscounting any of them would shift this
  // line.
  EXPECT_EQ(E.LastError().Line, 4);
  E.SetScript({QStringLiteral("var a: Integer;"), QStringLiteral("begin a := 3 end.")});
  ASSERT_TRUE(E.Run());
  EXPECT_EQ(Global("a").AsInt(), 3);
  E.SetScriptText(QString());
  EXPECT_TRUE(E.Script().isEmpty());
}

// Integer arithmetic and conditions take a fast lane; whatever it cannot handle must come out
// exactly as the general evaluation gives it, errors and their positions included.
TEST_F(ScriptEngine, ArithmeticAndConditionsKeepTheirMeaningOnEveryPath)
{
  // For c the steps are (49 - 3) div 2 mod 5 = 3, then 3 - 6 + 15 + 6 + 28 + 1 - 8 = 39. In the
  // condition for w the right side would divide by a - 7 = 0, so evaluating it would end the run
  // with an error.
  SetSource(R"(var a, b, c, m: Integer; f: Double; v: Variant; s: String; t, u, w: Boolean;
  arr: array of Integer; flags: array of Boolean;
begin
  a := 7; b := -3; v := 2.5; s := 'x';
  SetLength(arr, 3); arr[0] := 5; arr[1] := 6; arr[2] := 7;
  SetLength(flags, 2); flags[1] := True;
  c := (a * a + b) div 2 mod 5 - (a and 6) + (a or 8) + (a xor 1) + (a shl 2) + (-b shr 1) + not a;
  m := 9223372036854775807 + a;   // wraps
  f := a + v;                      // float operand: general path
  t := (a > 1) and (s = 'x');      // mixed operands
  u := not (arr[1] = 6) or flags[1];
  w := (a < 0) and (10 div (a - 7) = 1);  // decided by the left side, the right never runs
  if (a >= 7) and not (b > 0) and flags[1] then a := a + arr[2];
  while (a > 0) and (arr[0] <> 0) do a := a - arr[0];
end.)");
  ASSERT_TRUE(E.Run()) << E.LastError().FullMessage.toStdString();
  EXPECT_EQ(Global("c").AsInt(), (7 * 7 - 3) / 2 % 5 - (7 & 6) + (7 | 8) + (7 ^ 1) + (7 << 2) + (3 >> 1) + ~int64_t(7));
  // The first 1 of the 7 wraps the largest value round to INT64_MIN, and the other 6 are added to
  // that.
  EXPECT_EQ(Global("m").AsInt(), INT64_MIN + 6);
  EXPECT_EQ(Global("f").Kind, TkpsKind::nkFloat);
  EXPECT_DOUBLE_EQ(Global("f").AsFloat(), 9.5);
  EXPECT_TRUE(Global("t").AsBool());
  EXPECT_TRUE(Global("u").AsBool());
  EXPECT_FALSE(Global("w").AsBool());
  EXPECT_EQ(Global("a").AsInt(), -1);  // 14, 9, 4, -1

  struct TCase {
    const char *Source;
    int Line;
    int Col;
    const char *Message;
  };
  // The position must name the operator or bracket at fault, even deep inside an expression: in
  // the first case column 14 is the div, while the right side starts at column 8.
  const TCase cases[] = {
      {"var a, b: Integer;\nbegin\n  a := 4;\n  b := 1 + a div (a - 4);\nend.", 4, 14, "Division durch null."},
      {"var a: Integer; arr: array of Integer;\nbegin\n  SetLength(arr, 2);\n  if arr[a + 2] > 0 then a := 1;\nend.", 4, 9,
       "Arrayindex 2 außerhalb des Bereichs 0..1."},
      {"var a: Integer;\nbegin\n  while a mod (a - a) = 0 do a := 1;\nend.", 3, 11, "Division durch null."},
  };
  for (const TCase &c : cases) {
    SetSource(c.Source);
    EXPECT_FALSE(E.Run()) << c.Source;
    EXPECT_EQ(E.LastError().Message, UEngine(c.Message)) << c.Source;
    EXPECT_EQ(E.LastError().Line, c.Line) << c.Source;
    EXPECT_EQ(E.LastError().Col, c.Col) << c.Source;
  }
}

TEST_F(ScriptEngine, LongArraysGrowShrinkAndKeepElementAliases)
{
  // The reference x has to follow its element when the array grows: the 42 must end up in a[17] of
  // the enlarged array, not in storage the array has given up.
  SetSource(R"(var a: array of Integer; s: array of String; i, sum, n: Integer;
procedure Setze(var x: Integer);
begin
  SetLength(a, 20000);   // grows while x refers into it
  x := 42;
end;
begin
  SetLength(a, 5000);
  for i := 0 to 4999 do a[i] := i;
  Setze(a[17]);
  for i := 0 to High(a) do sum := sum + a[i];
  SetLength(a, 10);
  SetLength(a, 40);        // new elements start from zero again
  n := a[9] + a[39];
  SetLength(s, 3); s[2] := 'z';
  SetLength(s, 1000);
end.)");
  ASSERT_TRUE(E.Run()) << E.LastError().FullMessage.toStdString();
  // The numbers 0 to 4999 add up to 12497500. a[17] holds 42 instead of 17 and the 15000 new
  // elements add 0, which gives 12497525.
  EXPECT_EQ(Global("sum").AsInt(), 4999 * 5000 / 2 - 17 + 42);
  // a[9] keeps its 9 through the shrinking, while a[39] reads 0 and not the 39 it held before.
  EXPECT_EQ(Global("n").AsInt(), 9);
  TkpsValue s = Global("s");
  ASSERT_EQ(s.Kind, TkpsKind::nkArray);
  EXPECT_EQ(s.ArrayData()->GetCount(), 1000);
  EXPECT_EQ(s.ArrayData()->ItemPtr(2)->AsString(), UEngine("z"));
  // Elements added by growing have the kind of the declared element type from the start and are
  // not null.
  EXPECT_EQ(s.ArrayData()->ItemPtr(999)->Kind, TkpsKind::nkString);
  // The last valid index is 999; asking for the count itself raises an error.
  EXPECT_THROW(s.ArrayData()->ItemPtr(1000), EkpsRuntimeError);
}

// Storage of an ended long array is handed to the next long arrays: what the first array held
// (texts, nested arrays, numbers) must never show through in a new array of another type.
TEST_F(ScriptEngine, LongArraysStartCleanWhenStorageIsReused)
{
  // Fuelle gives every element of its arrays a value other than the default and lets them end.
  // Pruefe then creates arrays of the same length, mostly of other types, and counts the elements
  // that hold their default. In the second round the arrays of the first Pruefe have ended as
  // well, so more storage is there to be reused.
  SetSource(R"(var n, zeros, empties, nulls, i: Integer; ok: Boolean;
procedure Fuelle;
var t: array of String; z: array of Integer; d: array of array of Integer;
begin
  SetLength(t, 70000); SetLength(z, 70000); SetLength(d, 70000);
  for i := 0 to 69999 do begin t[i] := 'alt' + IntToStr(i); z[i] := i + 1; SetLength(d[i], 1); end;
end;
procedure Pruefe;
var b: array of Boolean; s: array of String; f: array of Double; x: array of Integer;
begin
  SetLength(b, 70000); SetLength(s, 70000); SetLength(f, 70000); SetLength(x, 70000);
  for i := 0 to 69999 do
  begin
    if (x[i] = 0) and not b[i] then zeros := zeros + 1;
    if s[i] = '' then empties := empties + 1;
    if f[i] = 0 then nulls := nulls + 1;
  end;
end;
begin
  for n := 1 to 2 do begin Fuelle; Pruefe; end;
end.)");
  ASSERT_TRUE(E.Run()) << E.LastError().FullMessage.toStdString();
  // Each of the 70000 elements has to count in both rounds, 140000 in all, so a single leftover
  // value would lower one of these sums.
  EXPECT_EQ(Global("zeros").AsInt(), 2 * 70000);
  EXPECT_EQ(Global("empties").AsInt(), 2 * 70000);
  EXPECT_EQ(Global("nulls").AsInt(), 2 * 70000);
}

}  // namespace

#include "test_engine.moc"
